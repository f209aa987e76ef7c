// The window under Qt's offscreen platform: the picture buttons, the image
// area and the save flow with its dialog driven from a timer.

#include "MainForm.h"

#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "document/support/DocumentTestSupport.h"
#include "export/support/PDFTestSupport.h"
#include "platform/Numbers.h"
#include "platform/support/FileTestSupport.h"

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
      if (++Ticks > 1000 || Steps.empty()) {
        // A window the script does not expect: close it rather than hang.
        Unexpected = true;
        Modal->close();
        return;
      }
      // A new window may reuse a closed one's address: mark what was handled.
      if (Modal->property("qdHandled").toBool()) return;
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
    const QString Out = QStringLiteral(QD_TEST_OUTPUT_DIR "/larkspandemo");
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
  const char* Expected[] = {"", "The DWG writer is not available yet.", "The HP-GL/2 writer is not available yet.",
                            "", "The CGM writer is not available yet.",
                            "The SVG writer is not available yet."};
  // Each opening starts on the DXF entry, also after another was used.
  for (int Index : {5, 2}) {
    QString Preselected, Suffix;
    std::string Caption, Text;
    Save({SaveAs(Folder, Filters[Index], "drawing.svg", &Preselected, &Suffix), CloseBox(Caption, Text)});
    EXPECT_EQ(Preselected, Filters[0]) << Index;
    EXPECT_EQ(Suffix, "dxf");
    EXPECT_EQ(Text, Expected[Index]) << Index;
    EXPECT_EQ(ReadFile(Target), "kept");
    EXPECT_EQ(FolderEntries(Folder), std::set<std::string>{"drawing.svg"});
  }
  // The DXF entry writes the file, whatever its name says.
  QString Preselected;
  Save({SaveAs(Folder, Filters[0], "drawing.svg", &Preselected)});
  EXPECT_EQ(Preselected, Filters[0]);
  const std::string Written = ReadFile(Target);
  EXPECT_EQ(Written.rfind("999\r\n", 0), 0u);
  EXPECT_NE(Written.find("$ACADVER\r\n  1\r\nAC1015\r\n"), std::string::npos);
  EXPECT_EQ(Written.substr(Written.size() - 10), "  0\r\nEOF\r\n");
  EXPECT_EQ(FolderEntries(Folder), std::set<std::string>{"drawing.svg"});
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
      QDir().mkpath(QStringLiteral(QD_TEST_OUTPUT_DIR "/larkspandemo"));
      std::ofstream(QD_TEST_OUTPUT_DIR "/larkspandemo/full_picture.dxf", std::ios::binary) << ReadFile(Path);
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
  const std::string Out = QD_TEST_OUTPUT_DIR "/larkspandemo";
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

}  // namespace
}  // namespace qd::demo
