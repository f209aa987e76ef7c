// Ferrowin's window under Qt's offscreen platform: the layout at 96 dpi,
// the option readers, and each handler run with file names given through
// a replaced dialog interface, its DXF files read back by ezdxf.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "FerrowinTestSupport.h"
#include "Main.h"
#include "platform/Metafile.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

// Answers the window's questions with what the test set, and keeps the
// messages it was shown.
class TScriptedDialogs : public TFerrowinDialogs {
public:
  // This is what OpenMetafiles returns; left empty, it acts as a cancelled dialog.
  QStringList Open;
  // Left empty, as they start, these stand for a cancelled save dialog, which
  // CancelledDialogsDoNothing relies on.
  QString Dxf, Emf;
  bool LastMultiple = false;
  std::vector<std::pair<QString, QString>> Warnings;
  std::vector<QString> Errors;
  QStringList OpenMetafiles(QWidget*, bool Multiple) override {
    LastMultiple = Multiple;
    return Open;
  }
  QString SaveDxf(QWidget*) override { return Dxf; }
  QString SaveEmf(QWidget*) override { return Emf; }
  // Holds the owner of each warning, at the same index as in Warnings.
  std::vector<QWidget*> WarningOwners;
  void Warning(QWidget* Owner, const QString& Caption, const QString& Text) override {
    Warnings.emplace_back(Caption, Text);
    WarningOwners.push_back(Owner);
  }
  void Error(QWidget*, const QString& Text) override { Errors.push_back(Text); }
  // Information messages are not kept.
  void Information(QWidget*, const QString&, const QString&) override {}
};

struct TFormFixture : ::testing::Test {
  TScriptedDialogs* Dialogs = nullptr;
  std::unique_ptr<TfmFerrowin> Form;
  std::string Dir;
  void SetUp() override {
    auto D = std::make_unique<TScriptedDialogs>();
    // The form takes ownership of the dialogs, so this raw pointer stays valid only while Form
    // lives; that matters once a test resets Form.
    Dialogs = D.get();
    Form = std::make_unique<TfmFerrowin>(std::move(D));
    Form->show();
    // Each test gets its own folder, emptied first so files from an earlier run cannot satisfy the
    // exists and is_empty checks.
    Dir = test::OutputDir() + "/form/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  // GlobalOffsetY is shared global state; putting it back keeps a failing test from shifting the
  // next one.
  void TearDown() override { GlobalOffsetY = 0; }
  QString Path(const std::string& Name) const { return QString::fromStdString(Dir + "/" + Name); }
  // Runs the ezdxf body on the file as "doc"; returns what it printed.
  static std::string Ezdxf(const QString& File, const std::string& Body) {
    // The file path is spliced into a Python raw string literal. Without python3 the result is "no
    // python3", which callers do not skip on; exit status 3 becomes "SKIP", which callers read as
    // ezdxf missing.
    int Status = 0;
    const auto Out =
        test::RunPython(test::EzdxfScript("doc = ezdxf.readfile(r'" + File.toStdString() + "')\n" + Body), &Status);
    if (!Out) return "no python3";
    if (Status == 3) return "SKIP";
    EXPECT_EQ(Status, 0) << *Out;
    return *Out;
  }
};

TEST_F(TFormFixture, ControlsSitWhereTheLayoutPutsThem) {
  struct TCase {
    const char* Name;
    int L, T, W, H;
    const char* Text;
  };
  // Each case gives the object name, the expected left, top, width and height, and the shown text.
  const TCase Cases[] = {
      {"cbAutoCADVer", 4, 0, 160, 17, "AutoCAD DXF Version R14"},
      {"cbUseMetafileRatio", 4, 62, 117, 17, "UseMetafileRatio"},
      {"cbAlternativeBlack", 4, 102, 177, 17, "Alternative for BLACK (in #250)"},
      {"edtPenWidthRatio", 85, 141, 65, 21, "-1.0"},
      {"edtDefaultLTypeScale", 85, 190, 65, 21, "1.0"},
      {"edtUnitSize", 85, 216, 65, 21, "1.0"},
      {"btnEmf2dxf", 4, 243, 153, 25, "EMF(WMF) convert to DXF..."},
      {"btnEmfs2DXF", 4, 297, 153, 25, "EMF(WMF)s - Layers..."},
      {"btnPaintTo", 4, 324, 153, 25, "Form.paintto DXF..."},
      {"btnSaveAsEMF", 4, 405, 153, 25, "Save As EMF..."},
  };
  for (const TCase& C : Cases) {
    auto* W = Form->findChild<QWidget*>(C.Name);
    ASSERT_NE(W, nullptr) << C.Name;
    EXPECT_EQ(W->geometry(), QRect(C.L, C.T, C.W, C.H)) << C.Name;
    QString Text;
    // Buttons and check boxes share QAbstractButton, and line edits give their own text; any other
    // widget leaves the text empty.
    if (auto* B = qobject_cast<QAbstractButton*>(W)) Text = B->text();
    if (auto* E = qobject_cast<QLineEdit*>(W)) Text = E->text();
    EXPECT_EQ(Text.toStdString(), C.Text) << C.Name;
  }
  EXPECT_EQ(Form->findChild<QLabel*>("lblUnitSize")->pos(), QPoint(4, 219));
  EXPECT_EQ(Form->windowTitle().toStdString(), "Ferrowin demo");
  // The information frame: 10 pixels right of btnPaintTo, level with it.
  EXPECT_EQ(Form->frameInfo->pos(), QPoint(4 + 153 + 10, 324));
}

TEST_F(TFormFixture, OptionTextsAreReadAndCheckedAsTheWindowPromises) {
  struct TCase {
    const char* Text;
    double Value;
    bool Warned;
    const char* EditAfter;
  };
  // Numbers not above 0 warn and reset the edit to 1.0. Text that does not start with a number is
  // ignored without a warning, and the value stays 1. A leading number is taken, so 2.5xyz gives
  // 2.5 without a warning.
  const TCase Cases[] = {
      {"0", 1, true, "1.0"},          {"-2.5", 1, true, "1.0"}, {"abc", 1, false, "abc"},
      {"2.5xyz", 2.5, false, "2.5xyz"}, {"3", 3, false, "3"},     {"", 1, false, ""},
  };
  for (const TCase& C : Cases) {
    Dialogs->Warnings.clear();
    Form->edtUnitSize->setText(C.Text);
    TqdPyxmore E;
    Form->ApplyOptions(E);
    EXPECT_DOUBLE_EQ(E.UnitSize, C.Value) << C.Text;
    EXPECT_EQ(Form->edtUnitSize->text().toStdString(), C.EditAfter) << C.Text;
    // ASSERT stops the test before Warnings[0] is read when the count is wrong.
    ASSERT_EQ(Dialogs->Warnings.size(), C.Warned ? 1u : 0u) << C.Text;
    if (C.Warned) {
      EXPECT_EQ(Dialogs->Warnings[0].first.toStdString(), "Warning");
      // The message breaks its line with a bare \r.
      EXPECT_EQ(Dialogs->Warnings[0].second.toStdString(), std::string("Value \"") + C.Text +
                                                               "\" is discarded.\rThe UnitSize value must be more "
                                                               "than 0.");
    }
  }
  // The pen width ratio takes any number; the check boxes reach the options.
  for (const char* Text : {"0", "-3.5", "x"}) {
    Form->edtPenWidthRatio->setText(Text);
    Form->cbAutoCADVer->setChecked(true);
    Form->cbUse01MM->setChecked(true);
    TqdPyxmore E;
    Form->ApplyOptions(E);
    // Zero and negative values are kept as typed; text that is not a number leaves −1.
    EXPECT_DOUBLE_EQ(E.PenWidthRatio, std::string(Text) == "x" ? -1 : std::stod(Text));
    EXPECT_EQ(E.Version, 0);
    EXPECT_TRUE(E.Use01MM);
  }
  Form->edtDefaultHatchPatternScale->setText("-1");
  Dialogs->Warnings.clear();
  TqdPyxmore E;
  Form->ApplyOptions(E);
  // The unit size edit is still empty and the pen ratio still "x" from the loops above, and
  // neither warns, so the one warning comes from the hatch scale.
  ASSERT_EQ(Dialogs->Warnings.size(), 1u);
  EXPECT_NE(Dialogs->Warnings[0].second.toStdString().find("The HatchScale value must be more than 0."),
            std::string::npos);
}

TEST_F(TFormFixture, MakeDxfDirectlyWritesTheSampleWithItsSixLayers) {
  Dialogs->Dxf = Path("sample.dxf");
  Form->btnFormShapes->click();
  // GoogleTest builds the message only on failure, so front() is read only when Errors holds
  // something.
  ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front().toStdString();
  const std::string Out = Ezdxf(Dialogs->Dxf, R"(
print('ERRORS', len(doc.audit().errors))
print('LAYERS', ' '.join(sorted(l.dxf.name for l in doc.layers)))
)");
  if (Out == "SKIP") GTEST_SKIP() << "ezdxf is not installed";
  EXPECT_NE(Out.find("ERRORS 0"), std::string::npos) << Out;
  // The six of the drawing, and the dimensions' "Defpoints".
  EXPECT_NE(Out.find("LAYERS 0 Bezier Blocks Defpoints Dimensions Hatch Hatch_with_pattern_data\n"), std::string::npos)
      << Out;
}

// The window's painting through both routes: its lines, wide lines, the
// Bezier, the poly-line, arcs and the labels' texts.
TEST_F(TFormFixture, BothFormConversionsCarryTheDrawing) {
  struct TCase {
    const char* Name;
    QPushButton* TfmFerrowin::*Button;
    const char* Version;  // the painting ignores the options, the metafile route takes them
  };
  Form->cbAutoCADVer->setChecked(true);
  // The button is a pointer to member, so one loop drives both routes. With R14 checked, the
  // painting route still writes AC1015 and the metafile route writes AC1014.
  for (const TCase C : {TCase{"paintto.dxf", &TfmFerrowin::btnPaintTo, "AC1015"},
                        TCase{"formemf.dxf", &TfmFerrowin::btnFormEmfDxf, "AC1014"}}) {
    SCOPED_TRACE(C.Name);
    Dialogs->Dxf = Path(C.Name);
    (Form.get()->*C.Button)->click();
    ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front().toStdString();
    EXPECT_EQ(GlobalOffsetY, 0) << "the offset is put back";
    const std::string Out = Ezdxf(Dialogs->Dxf, R"(
import collections
msp = doc.modelspace()
print('ERRORS', len(doc.audit().errors))
c = collections.Counter(e.dxftype() for e in msp)
for k in ('LINE', 'LWPOLYLINE', 'SPLINE', 'ARC', 'ELLIPSE'):
    print('COUNT', k, c[k])
texts = [e.dxf.text for e in msp.query('TEXT')] + [e.plain_text() for e in msp.query('MTEXT')]
print('TEXTS', '|'.join(texts))
ys = [v[1] for e in msp.query('LINE') for v in (e.dxf.start, e.dxf.end)]
print('MINY', min(ys))
)");
    if (Out == "SKIP") GTEST_SKIP() << "ezdxf is not installed";
    EXPECT_NE(Out.find("ERRORS 0"), std::string::npos) << Out;
    {
      // ezdxf reads R14 as R2000: the header of the file itself tells.
      std::ifstream In(Dialogs->Dxf.toStdString());
      // The raw header is searched: the version follows the $ACADVER name pair, with code 1
      // written right-aligned as "  1".
      const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
      EXPECT_NE(Text.find(std::string("$ACADVER\r\n  1\r\n") + C.Version), std::string::npos);
    }
    for (const char* K : {"LINE", "LWPOLYLINE", "SPLINE"})
      EXPECT_EQ(Out.find(std::string("COUNT ") + K + " 0\n"), std::string::npos) << K << "\n" << Out;
    // Arcs may come out as ARC or ELLIPSE, so at least one of the two counts must be non-zero.
    EXPECT_TRUE(Out.find("COUNT ARC 0\n") == std::string::npos || Out.find("COUNT ELLIPSE 0\n") == std::string::npos)
        << Out;
    // These are the window's own texts, spelled as it shows them, including "Simple lablel" and a
    // button caption.
    for (const char* Label : {"New text", "Arial", "Simple lablel", "Times New Roman", "Make DXF directly..."})
      EXPECT_NE(Out.find(Label), std::string::npos) << Label << "\n" << Out;
  }
}

TEST_F(TFormFixture, PaintToPutsTheOffsetBackWhenTheSaveFails) {
  Dialogs->Dxf = Path("no-such-folder/x.dxf");
  Form->btnPaintTo->click();
  EXPECT_EQ(Dialogs->Errors.size(), 1u);
  EXPECT_EQ(GlobalOffsetY, 0);
}

TEST_F(TFormFixture, SaveAsEmfWritesAMetafileOfTheClientArea) {
  Dialogs->Emf = Path("form.emf");
  Form->btnSaveAsEMF->click();
  ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front().toStdString();
  TMetafile M;
  M.LoadFromFile(Dialogs->Emf.toStdString());
  // Width and height are compared with the client widget's pixel size.
  EXPECT_EQ(M.GetWidth(), Form->Client()->width());
  EXPECT_EQ(M.GetHeight(), Form->Client()->height());
  // Another reader of enhanced metafiles takes it, texts and all.
  if (std::system("command -v emf2svg-conv >/dev/null 2>&1") != 0) GTEST_SKIP() << "emf2svg-conv is not installed";
  const std::string Svg = Dir + "/form.svg";
  // Paths go to the shell inside single quotes, and a non-zero status fails the test.
  ASSERT_EQ(std::system(("emf2svg-conv -i '" + Dialogs->Emf.toStdString() + "' -o '" + Svg + "'").c_str()), 0);
  std::ifstream In(Svg);
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  for (const char* Label : {"New text", "Simple lablel", "Times New Roman", "Save As EMF..."})
    EXPECT_NE(Text.find(Label), std::string::npos) << Label;
  // Besides the texts, the SVG must hold at least one path element.
  EXPECT_NE(Text.find("<path"), std::string::npos);
}

// A save that fails shows what failed, in one message of the window, and
// leaves the file it was to replace as it was, with nothing new beside it.
TEST_F(TFormFixture, AFailedSaveAsEmfSaysWhatFailedAndKeepsTheOldFile) {
  // A folder that is not there.
  Dialogs->Emf = Path("no-such-folder/form.emf");
  Form->btnSaveAsEMF->click();
  ASSERT_EQ(Dialogs->Errors.size(), 1u);
  // std::strerror supplies the C library's text for a missing folder, placed after the quoted
  // path.
  EXPECT_EQ(Dialogs->Errors[0].toStdString(),
            "Cannot create file \"" + Dialogs->Emf.toStdString() + "\". " + std::strerror(ENOENT));
  // Nothing may be left in the test folder, not even a partial or temporary file.
  EXPECT_TRUE(fs::is_empty(Dir));
  Dialogs->Errors.clear();

  // A metafile there before, and a write that fails half-way (the file
  // size limit, as a full disk).
  const std::string Target = Dir + "/form.emf";
  // A metafile from the test data stands as the file to be replaced.
  fs::copy_file(std::string(QD_TESTDATA_DIR) + "/emf/libemf2svg-test-020.emf", Target);
  const std::string Old = test::ReadFile(Target);
  Dialogs->Emf = QString::fromStdString(Target);
  // The click runs under a 4096-byte file size limit, so the new metafile cannot be written whole.
  // The lambda gathers the shown errors into one string, which RunWithFileSizeLimit hands back.
  const std::string Shown = test::RunWithFileSizeLimit(4096, [&] {
    Form->btnSaveAsEMF->click();
    std::string Messages;
    for (const QString& E : Dialogs->Errors) Messages += E.toStdString() + "\n";
    return Messages;
  });
  // Writing past the limit fails with EFBIG, which the message reports after the quoted path.
  EXPECT_EQ(Shown, "Cannot write file \"" + Target + "\". " + std::strerror(EFBIG) + "\n");
  EXPECT_TRUE(test::ReadFile(Target) == Old) << "the old file was changed";
  // Only the original name remains, so no temporary file from the failed write is left beside it.
  EXPECT_EQ(test::FolderEntries(Dir), std::set<std::string>{"form.emf"});
}

TEST_F(TFormFixture, TheWindowShowsTheExportersWarningWhileItLives) {
  // A save that dropped inserts of undefined blocks warns through the
  // window's dialogs, with no owner, while the window is open.
  const auto SaveWithUndefinedInsert = [&] {
    TqdPyxmore E;
    TPyxmoreData I;
    I.Name = "Nowhere";
    E.AddInsert(I);
    // The insert names a block that is never defined, which the save drops and reports through the
    // warning hook while the window holds it.
    E.SaveToFile(Path("undefined.dxf").toStdString());
  };
  SaveWithUndefinedInsert();
  ASSERT_EQ(Dialogs->Warnings.size(), 1u);
  EXPECT_EQ(Dialogs->Warnings[0].first, "WARNING");
  // \r breaks lines in this message, and the name ends with \n before the status line.
  EXPECT_EQ(Dialogs->Warnings[0].second, "Undefined insert names:\r\rNowhere\n\rStatus: deleted.");
  EXPECT_EQ(Dialogs->WarningOwners[0], nullptr);
  // Closed, the window takes its hook away again.
  Form.reset();
  EXPECT_FALSE(PyxmoreWarningHook);
  // Dialogs now points at a destroyed object, and this save must not reach it.
  SaveWithUndefinedInsert();
}

TEST_F(TFormFixture, CancelledDialogsDoNothing) {
  // Every scripted answer is empty, which each handler takes as a cancel.
  for (QPushButton* B : {Form->btnEmf2dxf, Form->btnMultiEmf2dxf, Form->btnEmfs2DXF, Form->btnPaintTo,
                         Form->btnFormEmfDxf, Form->btnFormShapes, Form->btnSaveAsEMF})
    B->click();
  EXPECT_TRUE(Dialogs->Errors.empty());
  EXPECT_TRUE(fs::is_empty(Dir));
}

TEST_F(TFormFixture, OneAndSeveralFilesConvertBesideThemselves) {
  const std::string Src = std::string(QD_TESTDATA_DIR);
  // The sources are copied into the test folder, so the results land beside them there.
  for (const char* F : {"emf/test_mm_text_ref.emf", "wmf/arrow01.wmf"})
    fs::copy_file(Src + "/" + F, Dir + "/" + fs::path(F).filename().string());
  Dialogs->Open = {Path("test_mm_text_ref.emf")};
  Form->btnEmf2dxf->click();
  // The single-file button asks for one file, and the batch button asks for several.
  EXPECT_FALSE(Dialogs->LastMultiple);
  EXPECT_TRUE(fs::exists(Dir + "/test_mm_text_ref.dxf"));
  // The first result is removed so the batch run must write it again.
  fs::remove(Dir + "/test_mm_text_ref.dxf");
  Dialogs->Open = {Path("test_mm_text_ref.emf"), Path("arrow01.wmf")};
  Form->btnMultiEmf2dxf->click();
  EXPECT_TRUE(Dialogs->LastMultiple);
  ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front().toStdString();
  EXPECT_TRUE(fs::exists(Dir + "/test_mm_text_ref.dxf"));
  EXPECT_TRUE(fs::exists(Dir + "/arrow01.dxf"));
}

// A batch stops at the first file that cannot be converted (a metafile of
// bad bytes, or one that is not there): the one message names that file,
// gives the reader's reason and counts the files left unconverted, that
// one and those after it; the files before it are converted, none after.
TEST_F(TFormFixture, ABatchStopsAtTheFileThatFailsAndSaysHowManyAreLeft) {
  struct TCase {
    std::vector<const char*> Files;  // "bad.emf" holds bad bytes; "missing.wmf" is not there
    std::size_t Failing;
    const char* Left;
  };
  // Failing is the index of the file expected to fail. The files before it must convert, and the
  // message counts the failing file and every one after it, in singular or plural wording.
  const TCase Cases[] = {
      {{"test_mm_text_ref.emf", "bad.emf", "arrow01.wmf", "ant.wmf"},
       1,
       "3 of 4 files were left unconverted: this one and the 2 files after it."},
      {{"missing.wmf", "arrow01.wmf"}, 0, "2 of 2 files were left unconverted: this one and the file after it."},
      {{"arrow01.wmf", "ant.wmf", "bad.emf"}, 2, "1 of 3 files was left unconverted: this one."},
      {{"bad.emf"}, 0, "1 of 1 file was left unconverted: this one."},
  };
  const std::string Src = std::string(QD_TESTDATA_DIR);
  for (const char* F : {"emf/test_mm_text_ref.emf", "wmf/arrow01.wmf", "wmf/ant.wmf"})
    fs::copy_file(Src + "/" + F, Dir + "/" + fs::path(F).filename().string());
  {
    std::ofstream Bad(Dir + "/bad.emf", std::ios::binary);
    // Writes 200 bytes of one repeated value, which the reader rejects, as the Reason check below
    // requires.
    Bad << std::string(200, '\x5A');
  }
  for (const TCase& C : Cases) {
    const std::string Failing = C.Files[C.Failing];
    SCOPED_TRACE(Failing);
    for (const char* Stem : {"test_mm_text_ref", "arrow01", "ant", "bad", "missing"})
      fs::remove(Dir + "/" + Stem + ".dxf");
    // The reason the exporter gives for the file, alone.
    std::string Reason;
    // The reason is taken from the exporter itself, so the expected message follows whatever the
    // reader reports.
    try {
      TqdPyxmore E;
      E.LoadFromFile(Dir + "/" + Failing);
    } catch (const std::exception& X) {
      Reason = X.what();
    }
    ASSERT_FALSE(Reason.empty());
    Dialogs->Open.clear();
    for (const char* F : C.Files) Dialogs->Open << Path(F);
    Dialogs->Errors.clear();
    Form->btnMultiEmf2dxf->click();
    ASSERT_EQ(Dialogs->Errors.size(), 1u);
    EXPECT_EQ(Dialogs->Errors[0].toStdString(),
              "Cannot convert file \"" + Dir + "/" + Failing + "\". " + Reason + "\n" + C.Left);
    // A .dxf must exist for each file before the failing index and for none at or after it.
    for (std::size_t I = 0; I < C.Files.size(); ++I)
      EXPECT_EQ(fs::exists(Dir + "/" + fs::path(C.Files[I]).stem().string() + ".dxf"), I < C.Failing) << C.Files[I];
  }
}

TEST_F(TFormFixture, LayersGivesOneLayerPerWmfFile) {
  QStringList Files;
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(std::string(QD_TESTDATA_DIR) + "/wmf")) {
    fs::copy_file(Entry.path(), Dir + "/" + Entry.path().filename().string());
    Files << Path(Entry.path().filename().string());
    Names.push_back(Entry.path().stem().string());
  }
  // The test data holds 18 WMF files, and any other count fails here.
  ASSERT_EQ(Files.size(), 18);
  Dialogs->Open = Files;
  Form->btnEmfs2DXF->click();
  ASSERT_TRUE(Dialogs->Errors.empty()) << Dialogs->Errors.front().toStdString();
  const QString Out = Path("WMFs-LAYERS.dxf");
  ASSERT_TRUE(fs::exists(Out.toStdString()));
  const std::string Printed = Ezdxf(Out, R"(
import collections
print('ERRORS', len(doc.audit().errors))
used = collections.Counter(e.dxf.layer for e in doc.modelspace())
for l in doc.layers:
    print('LAYER', l.dxf.name, used[l.dxf.name])
)");
  if (Printed == "SKIP") GTEST_SKIP() << "ezdxf is not installed";
  EXPECT_NE(Printed.find("ERRORS 0"), std::string::npos) << Printed;
  for (const std::string& N : Names) {
    // The trailing space keeps one name from matching a longer name it is a prefix of.
    const size_t At = Printed.find("LAYER " + N + " ");
    ASSERT_NE(At, std::string::npos) << N << "\n" << Printed;
    // The offset skips "LAYER " (6 characters), the name and one space to reach the count: for
    // "LAYER ant 12\n", At + 7 + 3 lands on "12". A count of "0\n" means no entities are on that
    // layer.
    EXPECT_NE(Printed.substr(At + 7 + N.size(), 2), "0\n") << N << " has no entities";
  }
}

}  // namespace
}  // namespace qd
