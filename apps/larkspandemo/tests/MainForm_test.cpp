// The window under Qt's offscreen platform: the picture buttons, the image
// area and the save flow with its dialog driven from a timer.

#include "MainForm.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_layout.h"
#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_image.h"
#include "export/support/CGMTestSupport.h"
#include "export/support/PDFTestSupport.h"
#include "export/support/PlotFileTestSupport.h"
#include "platform/Numbers.h"
#include "platform/SafeSave.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/LibreCADCheck.h"

namespace qd::demo {
namespace {

using qd::test::FolderEntries;
using qd::test::ReadFile;

// Handles the modal windows that a handler opens, one step per window, in
// order, from a timer (a modal window runs its own event loop).
class ModalScript {
public:
  using Step = std::function<void(QWidget* Modal)>;
  explicit ModalScript(std::deque<Step> ASteps) : Steps(std::move(ASteps)) {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      QWidget* Modal = QApplication::activeModalWidget();
      if (Modal == nullptr) return;
      // A new window may reuse a closed one's address: mark what was handled.
      // A window handled already (a dialog whose question was just answered
      // and that is closing) is left to its step.
      const bool Handled = Modal->property("qdHandled").toBool();
      if (++Ticks > 1000 || (Steps.empty() && !Handled)) {
        // A window the script does not expect: close it rather than hang.
        Unexpected = true;
        Modal->close();
        return;
      }
      if (Handled) return;
      Modal->setProperty("qdHandled", true);
      // Run outside this timer's call: a step that opens another modal
      // window waits in its event loop, where this timer must fire again.
      auto S = std::make_shared<Step>(std::move(Steps.front()));
      Steps.pop_front();
      QPointer<QWidget> Target(Modal);
      QTimer::singleShot(0, [S, Target] {
        if (Target) (*S)(Target);
      });
    });
    Timer.start(10);
  }
  bool Done() const { return Steps.empty() && !Unexpected; }

private:
  std::deque<Step> Steps;
  QTimer Timer;
  int Ticks = 0;
  bool Unexpected = false;
};

QFileDialog* AsDialog(QWidget* W) { return qobject_cast<QFileDialog*>(W); }

// Closes a message box, keeping its caption and text.
ModalScript::Step CloseBox(std::string& Caption, std::string& Text) {
  return [&Caption, &Text](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    if (Box == nullptr) {
      Caption = "not a message box";
      W->close();
      return;
    }
    Caption = Box->windowTitle().toStdString();
    Text = Box->text().toStdString();
    Box->done(0);
  };
}

// Answers a message box's question with Button, keeping its text.  After
// "No" the window under it (the save dialog, still open) is handled again
// by the next step.
ModalScript::Step Answer(QMessageBox::StandardButton Button, std::string& Text) {
  return [Button, &Text](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    if (Box == nullptr) {
      Text = "not a message box";
      W->close();
      return;
    }
    Text = Box->text().toStdString();
    if (Button == QMessageBox::No && Box->parentWidget() != nullptr)
      Box->parentWidget()->setProperty("qdHandled", false);
    QAbstractButton* B = Box->button(Button);
    if (B == nullptr) {
      Text = "no such button: " + Text;
      Box->done(0);
      return;
    }
    B->click();
  };
}

class Form : public ::testing::Test {
protected:
  void SetUp() override {
    char Tmpl[] = "/tmp/qd_demo_XXXXXX";
    ASSERT_NE(::mkdtemp(Tmpl), nullptr);
    Folder = Tmpl;
    F.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    for (const std::string& N : FolderEntries(Folder)) ::unlink((Folder + "/" + N).c_str());
    ::rmdir(Folder.c_str());
  }
  // Presses the button and keeps a screenshot of the window for people to
  // look at (test-output/larkspandemo/<button>.png).
  void Click(const char* Name) {
    auto* B = F.findChild<QPushButton*>(Name);
    ASSERT_NE(B, nullptr) << Name;
    B->click();
    QApplication::processEvents();
    const QString Out = QString::fromUtf8(QD_TEST_OUTPUT_DIR) + "/larkspandemo";
    QDir().mkpath(Out);
    F.grab().save(Out + "/" + Name + ".png");
  }
  // Pixels of the grabbed window with exactly that colour.
  int CountColour(const QImage& Shot, QRgb Colour) {
    int N = 0;
    for (int Y = 0; Y < Shot.height(); ++Y)
      for (int X = 0; X < Shot.width(); ++X) N += (Shot.pixel(X, Y) & 0xFFFFFF) == (Colour & 0xFFFFFF);
    return N;
  }
  // Runs the save handler with Steps handling its modal windows.
  void Save(std::deque<ModalScript::Step> Steps) {
    ModalScript Script(std::move(Steps));
    F.btSaveClick();
    QApplication::processEvents();
    EXPECT_TRUE(Script.Done()) << "the modal windows were not those the test expected";
  }

  TForm1 F;
  std::string Folder;
};

TEST_F(Form, PictureButtonsFillTheImageAreaWithTheirColours) {
  struct Case {
    const char* Button;
    QRgb First, Second;  // colours of two entities of the picture
  };
  const Case Cases[] = {
      {"btPicture1", qRgb(128, 0, 0), qRgb(0, 0, 128)},  // maroon polyline, navy LW polyline
      {"btPicture3", qRgb(0, 0, 255), qRgb(0, 128, 0)},  // blue line, green arc
  };
  for (const Case& C : Cases) {
    Click(C.Button);
    ASSERT_TRUE(F.Samples.Image) << C.Button;
    const QImage& Picture = F.PaintBox()->GetPicture();
    EXPECT_EQ(Picture.width(), Round(F.Samples.Image->GetExtentsWidth())) << C.Button;
    EXPECT_EQ(Picture.height(), Round(F.Samples.Image->GetExtentsHeight())) << C.Button;
    const QImage Shot = F.grab().toImage();
    EXPECT_GT(CountColour(Shot, C.First), 100) << C.Button;
    EXPECT_GT(CountColour(Shot, C.Second), 100) << C.Button;
  }
  // Every other button shows a picture of its drawing's size too.
  for (const char* B : {"btPicture2", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(B);
    const QImage& Picture = F.PaintBox()->GetPicture();
    EXPECT_FALSE(Picture.isNull()) << B;
    EXPECT_EQ(Picture.width(), Round(F.Samples.Image->GetExtentsWidth())) << B;
    EXPECT_EQ(Picture.height(), Round(F.Samples.Image->GetExtentsHeight())) << B;
  }
}

TEST_F(Form, SaveWithoutPictureWarns) {
  std::string Caption, Text;
  Save({CloseBox(Caption, Text)});
  EXPECT_EQ(Caption, "Warning");
  EXPECT_EQ(Text, "Image don't exists, press another button.");
  EXPECT_TRUE(FolderEntries(Folder).empty());
}

TEST_F(Form, CancelledDialogCreatesNothing) {
  Click("btPicture1");
  Save({[&](QWidget* W) {
    QFileDialog* D = AsDialog(W);
    ASSERT_NE(D, nullptr);
    D->setDirectory(QString::fromStdString(Folder));
    D->findChild<QLineEdit*>("fileNameEdit")->setText("cancelled.dxf");
    D->reject();
  }});
  EXPECT_TRUE(FolderEntries(Folder).empty());
}

// Types the name into the dialog, picks the filter and presses its Save
// button, as a user would.
ModalScript::Step SaveAs(const std::string& Folder, const QString& Filter, const QString& Name,
                         QString* Preselected = nullptr, QString* Suffix = nullptr) {
  return [=](QWidget* W) {
    QFileDialog* D = AsDialog(W);
    ASSERT_NE(D, nullptr);
    if (Preselected != nullptr) *Preselected = D->selectedNameFilter();
    if (Suffix != nullptr) *Suffix = D->defaultSuffix();
    D->selectNameFilter(Filter);
    D->setDirectory(QString::fromStdString(Folder));
    auto* Edit = D->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Edit, nullptr);
    Edit->setText(Name);
    auto* Buttons = D->findChild<QDialogButtonBox*>();
    ASSERT_NE(Buttons, nullptr);
    QPushButton* SaveButton = Buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(SaveButton, nullptr);
    SaveButton->click();
  };
}

TEST_F(Form, DialogOpensOnDXFAndTheFilterPicksTheExporter) {
  Click("btPicture3");
  const QStringList Filters = SaveFilters();
  ASSERT_EQ(Filters.size(), 6);
  EXPECT_EQ(Filters[0], QString::fromUtf8("AutoCAD\xC2\xAE DXF (*.dxf)"));
  const std::string Target = Folder + "/drawing.svg";
  {
    std::ofstream Existing(Target, std::ios::binary);
    Existing << "kept";
  }
  // Each opening starts on the DXF entry, also after another was used; the
  // DWG entry writes an R2000 drawing under the name given (a name with an
  // extension keeps it), once the user agreed to replace the file.
  for (int Index : {1, 1}) {
    QString Preselected, Suffix;
    std::string Question;
    Save({SaveAs(Folder, Filters[Index], "drawing.svg", &Preselected, &Suffix), Answer(QMessageBox::Yes, Question)});
    EXPECT_EQ(Preselected, Filters[0]) << Index;
    EXPECT_EQ(Suffix, "dxf");
    EXPECT_NE(Question.find("drawing.svg"), std::string::npos) << Question;
    EXPECT_EQ(ReadFile(Target).substr(0, 6), "AC1015") << Index;
    EXPECT_EQ(FolderEntries(Folder), std::set<std::string>{"drawing.svg"});
  }
  // The DXF entry writes the file, whatever its name says.
  QString Preselected;
  std::string Question;
  Save({SaveAs(Folder, Filters[0], "drawing.svg", &Preselected), Answer(QMessageBox::Yes, Question)});
  EXPECT_EQ(Preselected, Filters[0]);
  const std::string Written = ReadFile(Target);
  EXPECT_EQ(Written.rfind("999\r\n", 0), 0u);
  EXPECT_NE(Written.find("$ACADVER\r\n  1\r\nAC1015\r\n"), std::string::npos);
  EXPECT_EQ(Written.substr(Written.size() - 10), "  0\r\nEOF\r\n");
  EXPECT_EQ(FolderEntries(Folder), std::set<std::string>{"drawing.svg"});
}

// Picks the filter Index in the dialog's file-type list with the arrow
// keys, as a user would (the keys move the list one entry at a time),
// going through Via first.  Returns, for every entry passed, the extension
// of the entry and the dialog's default suffix then.
std::vector<std::pair<QString, QString>> ChooseFilter(QFileDialog* D, std::initializer_list<int> Via) {
  std::vector<std::pair<QString, QString>> Passed;
  auto* Combo = D->findChild<QComboBox*>("fileTypeCombo");
  if (Combo == nullptr) return Passed;
  for (int Index : Via) {
    for (int Step = 0; Step < 12 && Combo->currentIndex() != Index; ++Step) {
      QKeyEvent Press(QEvent::KeyPress, Combo->currentIndex() < Index ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
      QApplication::sendEvent(Combo, &Press);
      Passed.emplace_back(FilterSuffix(Combo->currentText()), D->defaultSuffix());
    }
  }
  return Passed;
}

// Types Name into the dialog's name field (which has the focus, as when a
// user types: the dialog then selects in its list the file the name
// stands for, and only that one) and presses its Save button.
void TypeAndSave(QFileDialog* D, const std::string& Folder, const QString& Name) {
  D->setDirectory(QString::fromStdString(Folder));
  auto* Edit = D->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(Edit, nullptr);
  D->activateWindow();
  Edit->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
  EXPECT_TRUE(Edit->hasFocus());
  Edit->setText(Name);
  D->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
}

// A name without extension, saved through each entry, becomes a file with
// the entry's extension holding that format: the dialog's default suffix
// follows the entry as the user moves through the list.  A file of the
// bare name is left alone, and no question is asked (no file of the final
// name exists).
TEST_F(Form, BareNamesTakeTheExtensionOfTheChosenEntry) {
  Click("btPicture3");
  {
    std::ofstream Bare(Folder + "/plan", std::ios::binary);
    Bare << "kept";
  }
  struct Case {
    int Index;
    const char* Extension;
    std::string Head;  // the format's first bytes
  };
  const Case Cases[] = {
      {0, "dxf", "999\r\n"},                    // DXF: the comment line first
      {1, "dwg", "AC1015"},                     // DWG R2000
      {2, "plt", "\x1b%-12345X"},               // HP-GL/2: our PJL job
      {3, "pdf", "%PDF-"},                      // PDF
      {4, "cgm", std::string("\x00\x20", 2)},   // CGM: BEGIN METAFILE (class 0, id 1), its length in the low bits
      {5, "svg", "<?xml"},                      // SVG
  };
  std::set<std::string> Expected{"plan"};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Extension);
    std::vector<std::pair<QString, QString>> Passed;
    // Down to the last entry and back up to the one of the case (the DXF
    // entry is where the dialog opens: up from the last one to it).
    Save({[&](QWidget* W) {
      QFileDialog* D = AsDialog(W);
      ASSERT_NE(D, nullptr);
      Passed = ChooseFilter(D, {5, C.Index});
      ASSERT_EQ(D->selectedNameFilter(), SaveFilters()[C.Index]);
      TypeAndSave(D, Folder, "plan");
    }});
    EXPECT_FALSE(Passed.empty());
    for (const auto& [Extension, Suffix] : Passed) EXPECT_EQ(Suffix.toStdString(), Extension.toStdString());
    const std::string Name = std::string("plan.") + C.Extension;
    Expected.insert(Name);
    EXPECT_EQ(FolderEntries(Folder), Expected);
    const std::string Bytes = ReadFile(Folder + "/" + Name);
    ASSERT_GT(Bytes.size(), C.Head.size());
    if (C.Index == 4) {
      // The length field (five low bits) is the file's own.
      EXPECT_EQ(Bytes[0], '\0');
      EXPECT_EQ(uint8_t(Bytes[1]) & 0xE0, 0x20);
    } else {
      EXPECT_EQ(Bytes.substr(0, C.Head.size()), C.Head);
    }
  }
  EXPECT_EQ(ReadFile(Folder + "/plan"), "kept");
  // The DXF file is a whole drawing, not only its comment.
  EXPECT_NE(ReadFile(Folder + "/plan.dxf").find("  0\r\nSECTION\r\n  2\r\nHEADER\r\n"), std::string::npos);
  // An entry chosen without the list (the dialog's own selectNameFilter,
  // which signals nothing) gives its extension too.
  Save({SaveAs(Folder, SaveFilters()[5], "chart")});
  EXPECT_EQ(ReadFile(Folder + "/chart.svg").substr(0, 5), "<?xml");
  EXPECT_EQ(FolderEntries(Folder).count("chart"), 0u);
}

// An existing file is replaced only once the user agrees, and the question
// names the file with the extension the bare name gets: "No" keeps the
// file and the dialog stays open for another name; "Yes" replaces it.
TEST_F(Form, ReplacingAFileAsksFirst) {
  Click("btPicture1");
  const QStringList Filters = SaveFilters();
  const std::string Target = Folder + "/plan.pdf";
  {
    std::ofstream Existing(Target, std::ios::binary);
    Existing << "kept";
  }
  std::string Question;
  bool Reopened = false;
  Save({[&](QWidget* W) {
          QFileDialog* D = AsDialog(W);
          ASSERT_NE(D, nullptr);
          ChooseFilter(D, {3});
          TypeAndSave(D, Folder, "plan");
        },
        Answer(QMessageBox::No, Question),
        [&](QWidget* W) {
          QFileDialog* D = AsDialog(W);
          ASSERT_NE(D, nullptr);
          Reopened = true;
          EXPECT_EQ(D->selectedNameFilter(), Filters[3]);
          TypeAndSave(D, Folder, "plan 2");
        }});
  EXPECT_EQ(Question, "plan.pdf already exists.\nDo you want to replace it?");
  EXPECT_TRUE(Reopened);
  EXPECT_EQ(ReadFile(Target), "kept");
  EXPECT_EQ(ReadFile(Folder + "/plan 2.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(FolderEntries(Folder), (std::set<std::string>{"plan.pdf", "plan 2.pdf"}));

  Question.clear();
  Save({[&](QWidget* W) {
          QFileDialog* D = AsDialog(W);
          ASSERT_NE(D, nullptr);
          ChooseFilter(D, {3});
          TypeAndSave(D, Folder, "plan");
        },
        Answer(QMessageBox::Yes, Question)});
  EXPECT_NE(Question.find("plan.pdf"), std::string::npos) << Question;
  EXPECT_EQ(ReadFile(Target).substr(0, 5), "%PDF-");
  EXPECT_EQ(FolderEntries(Folder), (std::set<std::string>{"plan.pdf", "plan 2.pdf"}));
}

// Under a file-size limit the program, which ignores SIGXFSZ as it starts,
// sees its write fail: the message says so, the old file stays and no new
// file is left beside it.  The signal is at its default before the call, so
// without it the limit would end this test program.
TEST_F(Form, ASavePastTheFileSizeLimitSaysSoAndKeepsTheOldFile) {
  Click("btnCreateDXFDirectly");
  const std::string Target = Folder + "/full.svg";
  std::ofstream(Target, std::ios::binary) << "kept";
  struct sigaction Before {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &Before), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  qd::IgnoreFileSizeSignal();
  rlimit Limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Limit), 0);
  rlimit Small = Limit;
  Small.rlim_cur = 20000;
  if (Limit.rlim_max != RLIM_INFINITY && Small.rlim_cur > Limit.rlim_max) Small.rlim_cur = Limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  std::string Question, Caption, Text;
  Save({SaveAs(Folder, SaveFilters()[5], "full.svg"), Answer(QMessageBox::Yes, Question), CloseBox(Caption, Text)});
  ::setrlimit(RLIMIT_FSIZE, &Limit);
  ::sigaction(SIGXFSZ, &Before, nullptr);
  EXPECT_NE(Question.find("full.svg"), std::string::npos) << Question;
  EXPECT_EQ(Caption, F.windowTitle().toStdString());
  EXPECT_NE(Text.find("File too large"), std::string::npos) << Text;
  EXPECT_EQ(ReadFile(Target), "kept");
  EXPECT_EQ(FolderEntries(Folder), (std::set<std::string>{"full.svg"}));
}

// Every picture saved through the DXF entry reads in ezdxf without a
// problem; the full picture's file is kept for people to look at.
TEST_F(Form, SampleDrawingsSavedAsDXFPassTheEzdxfCheck) {
  const QStringList Filters = SaveFilters();
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    const std::string Name = std::string(Button) + ".dxf";
    Save({SaveAs(Folder, Filters[0], QString::fromStdString(Name))});
    const std::string Path = Folder + "/" + Name;
    ASSERT_EQ(FolderEntries(Folder).count(Name), 1u) << Button;
    if (std::string(Button) == "btnCreateDXFDirectly") {
      QDir().mkpath(QString::fromUtf8(QD_TEST_OUTPUT_DIR) + "/larkspandemo");
      std::ofstream(std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo/full_picture.dxf", std::ios::binary) << ReadFile(Path);
    }
    int Status = 0;
    const auto Out = test::RunPython(test::EzdxfScript(R"PY(
from ezdxf import recover
doc, auditor = recover.readfile(')PY" + Path + R"PY(')
report = doc.audit()
problems = list(auditor.errors) + list(auditor.fixes) + list(report.errors) + list(report.fixes)
for e in problems:
    print(e.code, e.message)
print('problems', len(problems), 'entities', len(doc.modelspace()))
)PY"),
                                     &Status);
    if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
    ASSERT_EQ(Status, 0) << *Out;
    EXPECT_NE(Out->find("problems 0 "), std::string::npos) << Button << "\n" << *Out;
    EXPECT_EQ(Out->find("entities 0\n"), std::string::npos) << Button << "\n" << *Out;
  }
}

// Every picture saved through the PDF entry passes qpdf's check and renders
// through Ghostscript, MuPDF and poppler without a message; one page per
// layout.  The pages go to test-output/larkspandemo/<button>_pdf-<page>.png
// for people to look at beside the window's screenshots.
TEST_F(Form, SampleDrawingsSavedAsPDFPassEveryReader) {
  const QStringList Filters = SaveFilters();
  const std::string Missing = test::MissingPDFTools();
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo";
  QDir().mkpath(QString::fromStdString(Out));
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    const std::string Name = std::string(Button) + ".pdf";
    Save({SaveAs(Folder, Filters[3], QString::fromStdString(Name))});
    const std::string Path = Folder + "/" + Name;
    const std::string Bytes = ReadFile(Path);
    ASSERT_FALSE(Bytes.empty()) << Button;
    EXPECT_EQ(test::PDFProblems(Out + "/" + Name, Bytes), "") << Button;
    const int32_t Layouts = F.Samples.Image->GetConverter()->GetLayoutCount();
    EXPECT_EQ(test::PDFInfo(Path)["Pages"], std::to_string(Layouts)) << Button;
    test::RunTool("pdftoppm -r 50 -png '" + Path + "' '" + Out + "/" + Button + "_pdf'");
  }
}

// Every picture saved through the CGM entry passes our element walker
// (one picture: the writer draws the current layout) and LibreOffice opens
// it (one call for the five files); its renders go to
// test-output/larkspandemo/cgm/<button>.png for people to look at beside
// the window's screenshots.
TEST_F(Form, SampleDrawingsSavedAsCGMOpenInLibreOffice) {
  const QStringList Filters = SaveFilters();
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo/cgm";
  QDir().mkpath(QString::fromStdString(Out));
  const char* Buttons[] = {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"};
  for (const char* Button : Buttons) {
    Click(Button);
    const std::string Name = std::string(Button) + ".cgm";
    Save({SaveAs(Folder, Filters[4], QString::fromStdString(Name))});
    const std::string Bytes = ReadFile(Folder + "/" + Name);
    ASSERT_FALSE(Bytes.empty()) << Button;
    const test::TCgmFile F = test::WalkCGM(Bytes);
    EXPECT_EQ(F.Problems, "") << Button;
    EXPECT_EQ(F.Extents.size(), 1u) << Button;
    EXPECT_GT(F.Count(test::cgm::Primitive, test::cgm::Polyline) + F.Count(test::cgm::Primitive, test::cgm::Polygon), 0)
        << Button;
    std::ofstream(Out + "/" + Name, std::ios::binary) << Bytes;
  }
  if (!test::HasLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  const std::string Run = test::ConvertWithLibreOffice(Out, false);
  EXPECT_EQ(Run.find("could not be loaded"), std::string::npos) << Run;
  for (const char* Button : Buttons) {
    const std::string Png = ReadFile(Out + "/" + Button + ".png");
    EXPECT_GT(Png.size(), 1000u) << Button << "\n" << Run;
  }
}

// The bytes a writer of the entry Index gives for the current picture.
std::string SaveThrough(TForm1& F, int Index) {
  std::unique_ptr<TqdLarkspan> Exporter = ExporterClasses()[std::size_t(Index)].Create(F.Samples.Image.get());
  return test::SavePDF(*Exporter);
}

// Every picture saved through the DWG entry reads back through our reader
// with as many model-space entities as the picture has (none lost).
TEST_F(Form, SampleDrawingsSavedAsDWGReadBack) {
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    const std::string Bytes = SaveThrough(F, 1);
    ASSERT_GT(Bytes.size(), 97u) << Button;
    EXPECT_EQ(Bytes.substr(0, 6), "AC1015") << Button;
    TMemoryStream S;
    S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    S.SetPosition(0);
    TqdDWGImage Back;
    Back.LoadFromStream(S);
    const TqdDXFLayout* Model = Back.GetConverter()->GetLayout(0);
    ASSERT_NE(Model, nullptr) << Button;
    ASSERT_NE(Model->GetBlockIfAny(), nullptr) << Button;
    const TqdDXFBlock* Source = F.Samples.Image->GetConverter()->GetLayout(0)->GetBlockIfAny();
    ASSERT_NE(Source, nullptr) << Button;
    EXPECT_GE(Model->GetBlockIfAny()->GetCount(), Source->GetCount()) << Button;
    EXPECT_GT(Model->GetBlockIfAny()->GetCount(), 0) << Button;
  }
}

// Every picture saved through the DWG entry opens in LibreCAD whole: its
// trace parses every entity record and no error box opens (see
// tools/librecad_open.sh).  The screenshots, zoomed to the drawing, go to
// test-output/larkspandemo/<button>_librecad.png beside the window's own.
TEST_F(Form, SampleDrawingsSavedAsDWGOpenInLibreCAD) {
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo";
  QDir().mkpath(QString::fromStdString(Out));
  std::vector<std::string> Files;
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    Files.push_back(Out + "/" + Button + ".dwg");
    std::ofstream(Files.back(), std::ios::binary) << SaveThrough(F, 1);
  }
  const test::TLibreCADResult R = test::OpenInLibreCAD(Files, Out);
  if (!R.Ran) GTEST_SKIP() << R.Output;
  EXPECT_TRUE(R.Failures.empty()) << R.Output;
}

// Every picture saved through the SVG entry is a document that xmllint
// accepts and rsvg-convert renders without a message, with something
// drawn; a second save gives the same file bar its date.  The renders go
// to test-output/larkspandemo/<button>_svg.png for people to look at
// beside the window's screenshots.
TEST_F(Form, SampleDrawingsSavedAsSVGPassXmllintAndRender) {
  const QStringList Filters = SaveFilters();
  const std::string Missing = test::MissingSVGTools();
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo";
  QDir().mkpath(QString::fromStdString(Out));
  const std::regex Date("  <desc>[^<]*</desc>");
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    const std::string Name = std::string(Button) + ".svg";
    Save({SaveAs(Folder, Filters[5], QString::fromStdString(Name))});
    const std::string Bytes = ReadFile(Folder + "/" + Name);
    ASSERT_FALSE(Bytes.empty()) << Button;
    const std::string Png = Out + "/" + Button + "_svg.png";
    EXPECT_EQ(test::SVGProblems(Out + "/" + Name, Bytes, Png), "") << Button;
    const TDib Render = test::ReadPngFile(Png);
    ASSERT_EQ(Render.GetWidth(), 1000) << Button;
    EXPECT_GT(test::CountPixels(Render, [](uint32_t C) { return !test::IsWhite(C); }), 500) << Button;
    EXPECT_EQ(std::regex_replace(SaveThrough(F, 5), Date, ""), std::regex_replace(Bytes, Date, "")) << Button;
  }
}

// Every picture saved through the HP-GL/2 entry passes our reader (one
// page per layout, every point inside the plot area, each page filling
// one side of it with its border) and hp2xx renders each page without an
// unexpected event; a second save gives the same bytes.  The renders go
// to test-output/larkspandemo/<button>_plt-<page>.png.
TEST_F(Form, SampleDrawingsSavedAsHPGLPassHp2xxAndOurReader) {
  const QStringList Filters = SaveFilters();
  if (test::RunTool("command -v hp2xx").Status != 0) GTEST_SKIP() << "missing: hp2xx";
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo";
  QDir().mkpath(QString::fromStdString(Out));
  for (const char* Button : {"btPicture1", "btPicture2", "btPicture3", "btPicture4", "btnCreateDXFDirectly"}) {
    Click(Button);
    const std::string Name = std::string(Button) + ".plt";
    Save({SaveAs(Folder, Filters[2], QString::fromStdString(Name))});
    const std::string Bytes = ReadFile(Folder + "/" + Name);
    const test::THPGLFile File = test::ReadHPGL(Bytes);
    EXPECT_EQ(File.Problems, "") << Button;
    const int32_t Layouts = F.Samples.Image->GetConverter()->GetLayoutCount();
    ASSERT_EQ(int32_t(File.Pages.size()), Layouts) << Button;
    EXPECT_EQ(test::HPGLProblems(Out + "/" + Name, Bytes, Layouts, Out + "/" + Button + "_plt"), "") << Button;
    for (const test::THPGLPage& Page : File.Pages) {
      if (Page.Points == 0) continue;
      EXPECT_GE(Page.MinX, 0) << Button;
      EXPECT_GE(Page.MinY, 0) << Button;
      EXPECT_LE(Page.MaxX, 9600) << Button;
      EXPECT_LE(Page.MaxY, 7100) << Button;
      const double Filled = std::max((Page.MaxX - Page.MinX) / 9600.0, (Page.MaxY - Page.MinY) / 7100.0);
      EXPECT_GT(Filled, 0.7) << Button;
    }
    EXPECT_EQ(SaveThrough(F, 2), Bytes) << Button;
  }
}

}  // namespace
}  // namespace qd::demo
