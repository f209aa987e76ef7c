// The PDF writer: the file's structure, the page geometry and information,
// the chosen pages, the content operators, and the checks of programs we
// did not write (qpdf, poppler, MuPDF, Ghostscript).

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <functional>
#include <regex>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoPDF.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PageWriterTestSupport.h"

namespace qd {
namespace {

using test::AddLine;
using test::P;

int Count(const std::vector<std::string>& Lines, const std::string& S) {
  return int(std::count(Lines.begin(), Lines.end(), S));
}

// A PDF writer that draws extra primitives on each page, after the
// drawing (tests of the content operators without a drawing to make them).
class TPrimitivePDF : public TqdPDFExport {
public:
  using TqdPDFExport::TqdPDFExport;
  std::function<void(TPrimitivePDF&)> OnPage;
  bool RaiseInPolyline = false;
  void EndPage(int32_t Index) override {
    if (OnPage) OnPage(*this);
    TqdPDFExport::EndPage(Index);
  }
  void DrawPolyline(const TPoint* Points, int32_t Count) override {
    if (RaiseInPolyline) throw Exception("primitive failed");
    TqdPDFExport::DrawPolyline(Points, Count);
  }
  void Width(double W) { PenWidth = W; }
};

class PDFExport : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    Missing = test::MissingPDFTools();
    Image = test::NewImage();
    Doc = Image->GetConverter();
  }
  std::string Path(const std::string& Name) const { return test::OutputFolder() + "/pdf_" + Name + ".pdf"; }
  // Saves with Exporter, runs every check on the file and returns the
  // bytes.
  std::string SaveChecked(TqdLarkspan& Exporter, const std::string& Name) {
    std::string Bytes = test::SavePDF(Exporter);
    if (Missing.empty()) {
      EXPECT_EQ(test::PDFProblems(Path(Name), Bytes), "") << Name;
    } else {
      test::WriteFile(Path(Name), Bytes);
      EXPECT_EQ(test::XrefProblems(Bytes), "") << Name;
    }
    return Bytes;
  }
  // The content lines of the file's pages (qpdf needed).
  std::vector<std::vector<std::string>> Contents(const std::string& Name) { return test::PageContents(Path(Name)); }

  std::string Missing;
  std::unique_ptr<TqdCADImage> Image;
  TqdDXFConverter* Doc = nullptr;
};

// ---------------------------------------------------------------- file structure

// One page without images: catalog, page tree, information, page, contents
// and resources in this order; seven cross-reference entries; CR LF after
// every line but the final "%%EOF".
TEST_F(PDFExport, OnePageHasSixObjectsInOrderAndEndsInEOF) {
  AddLine(*Image, P(0, 0), P(100, 50), 0x0000FF);
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  const std::string Bytes = SaveChecked(E, "one_page");
  EXPECT_EQ(Bytes.rfind("%PDF-1.4\r\n", 0), 0u);
  std::size_t Last = 0;
  for (int N = 1; N <= 6; ++N) {
    const std::size_t At = Bytes.find("\r\n" + std::to_string(N) + " 0 obj\r\n");
    ASSERT_NE(At, std::string::npos) << N;
    EXPECT_GT(At, Last) << N;
    Last = At;
  }
  EXPECT_EQ(Bytes.find("7 0 obj"), std::string::npos);
  EXPECT_NE(Bytes.find("\r\nxref\r\n0 7\r\n0000000000 65535 f\r\n"), std::string::npos);
  EXPECT_NE(Bytes.find("<< /Size 7\r\n/Root 1 0 R\r\n/Info 3 0 R\r\n>>\r\nstartxref\r\n"), std::string::npos);
  EXPECT_NE(Bytes.find("/Subject()\r\n/Keywords()\r\n"), std::string::npos);
  EXPECT_NE(Bytes.find("/Parent 2 0 R\r\n/MediaBox [0 0 595.28 841.89]\r\n/Contents 5 0 R\r\n"), std::string::npos);
  EXPECT_EQ(Bytes.substr(Bytes.size() - 7), "\r\n%%EOF");
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  auto Info = test::PDFInfo(Path("one_page"));
  EXPECT_EQ(Info["Pages"], "1");
  EXPECT_EQ(Info["Page size"].rfind("595.28 x 841.89 pts", 0), 0u) << Info["Page size"];
  EXPECT_EQ(Info["Author"], "the Larkspan CAD library");
  EXPECT_EQ(Info["Creator"], "PDF writer of the Larkspan CAD library");
  EXPECT_EQ(Info["Producer"], "PDF writer of the Larkspan CAD library");
  EXPECT_EQ(Info["Title"], "Layout");
}

// Information strings: ASCII ones as literals with "\", "(" and ")"
// escaped (the offsets count the extra bytes), others as UTF-16BE hex with
// the byte-order mark; pdfinfo prints each exactly.
TEST_F(PDFExport, InformationStringsReadBackExactly) {
  AddLine(*Image, P(0, 0), P(10, 10));
  Image->RecalcExtents();
  struct TCase {
    const char* Name;
    std::string Title;
    const char* Written;
  };
  const TCase Cases[] = {
      {"paren", "Plan (a) \\ b)", "/Title(Plan \\(a\\) \\\\ b\\))"},
      {"unicode", "Pl\xC3\xA4ne \xE5\xA4\xA7", "/Title<FEFF0050006C00E4006E006500205927>"},
      {"empty", "", "/Title()"},
  };
  for (const TCase& C : Cases) {
    TqdPDFExport E(Image.get());
    TqdExportParams Params = DefaultExportParams;
    Params.Title = C.Title;
    Params.Author = "Ann (Ed.)";
    Params.Subject = "S\xC3\xBC";
    Params.Keywords = "k1, k2";
    E.ApplyParams(Params);
    const std::string Bytes = SaveChecked(E, std::string("info_") + C.Name);
    EXPECT_NE(Bytes.find(std::string(C.Written) + "\r\n"), std::string::npos) << C.Name;
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    auto Info = test::PDFInfo(Path(std::string("info_") + C.Name));
    if (!C.Title.empty()) {
      EXPECT_EQ(Info["Title"], C.Title) << C.Name;
    }
    EXPECT_EQ(Info["Author"], "Ann (Ed.)");
    EXPECT_EQ(Info["Subject"], "S\xC3\xBC");
    EXPECT_EQ(Info["Keywords"], "k1, k2");
  }
}

TEST(PDFTextString, AsciiLiteralsAndUtf16Hex) {
  EXPECT_EQ(TqdPDFExport::TextString("a(b)\\c"), "(a\\(b\\)\\\\c)");
  EXPECT_EQ(TqdPDFExport::TextString("x\r\ny"), "(x\\r\\ny)");
  EXPECT_EQ(TqdPDFExport::TextString("\xC3\xA4"), "<FEFF00E4>");
  // Outside the basic plane: a surrogate pair.
  EXPECT_EQ(TqdPDFExport::TextString("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>");
}

// ---------------------------------------------------------------- chosen layouts

// Pages equal the chosen layouts.  A choice of no layout raises an error
// naming the mode and the name, and the file being replaced stays.
TEST_F(PDFExport, PagesAreTheChosenLayouts) {
  AddLine(*Image, P(0, 0), P(100, 50), 0x0000FF);
  TqdDXFLayout* A = test::AddLayout(*Image, "Sheet A");
  TqdDXFLayout* B = test::AddLayout(*Image, "Sheet B");
  TqdDXFLayout* Twin = test::AddLayout(*Image, "sheet a");
  AddLine(*Image, P(0, 0), P(50, 50), 1, A);
  AddLine(*Image, P(0, 0), P(50, 20), 1, B);
  AddLine(*Image, P(0, 0), P(20, 50), 1, Twin);
  Image->RecalcExtents();
  struct TCase {
    const char* Name;
    uint8_t Mode;
    std::string Layout;
    bool Clip;
    int Pages;  // 0: the save raises
  };
  const TCase Cases[] = {
      {"model", 0, "", false, 1},        {"paper", 1, "", false, 3},          {"named", 2, "SHEET B", false, 1},
      {"all", 3, "", false, 4},          {"current", 4, "", false, 1},        {"twice", 2, "Sheet A", false, 2},
      {"unknown", 2, "Nowhere", false, 0}, {"mode5", 5, "", false, 0},       {"clip", 3, "", true, 1},
  };
  for (const TCase& C : Cases) {
    TqdPDFExport E(Image.get());
    E.SetLayoutMode(C.Mode);
    E.SetLayoutName(C.Layout);
    const TFRect Box{{10, 40, 0}, {60, 5, 0}};
    if (C.Clip) E.GetImage()->SetClippingRect(&Box);
    const std::string Target = Path(std::string("modes_") + C.Name);
    if (C.Pages == 0) {
      test::WriteFile(Target, "kept");
      try {
        E.SaveToFile(Target);
        ADD_FAILURE() << C.Name << ": no error";
      } catch (const Exception& X) {
        const std::string Message = X.what();
        EXPECT_NE(Message.find("layout mode " + std::to_string(C.Mode)), std::string::npos) << Message;
        EXPECT_NE(Message.find("\"" + C.Layout + "\""), std::string::npos) << Message;
      }
      EXPECT_EQ(test::ReadFile(Target), "kept");
      continue;
    }
    SaveChecked(E, std::string("modes_") + C.Name);
    EXPECT_EQ(E.GetImage()->GetClippingRect() != nullptr, C.Clip);
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    EXPECT_EQ(test::PDFInfo(Target)["Pages"], std::to_string(C.Pages)) << C.Name;
    EXPECT_EQ(int(Contents(std::string("modes_") + C.Name).size()), C.Pages) << C.Name;
  }
}

// A clipping rectangle (measured from the extents' top-left corner, Y
// negative downwards) shows its part only, the right way up.
TEST_F(PDFExport, ClippingRectangleShowsItsPartOnly) {
  AddLine(*Image, P(0, 0), P(10, 10), 0x0000FF);        // red, bottom left
  AddLine(*Image, P(100, 100), P(110, 110), 0xFF0000);  // blue, top right
  Image->RecalcExtents();
  const double H = Image->GetExtentsTop() - Image->GetExtentsBottom();
  const double W = Image->GetExtentsRight() - Image->GetExtentsLeft();
  struct TCase {
    const char* Name;
    TFRect Box;
    bool Red, Blue;
  };
  const TCase Cases[] = {
      {"bottom_left", {{0, -(H - 30), 0}, {30, -H, 0}}, true, false},
      {"top_right", {{W - 30, 0, 0}, {W, -30, 0}}, false, true},
  };
  for (const TCase& C : Cases) {
    TqdPDFExport E(Image.get());
    E.GetImage()->SetClippingRect(&C.Box);
    const std::string Name = std::string("clip_") + C.Name;
    SaveChecked(E, Name);
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    const auto Pages = Contents(Name);
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Count(Pages[0], "1.00 0.00 0.00 RG"), C.Red ? 1 : 0) << C.Name;
    EXPECT_EQ(Count(Pages[0], "0.00 0.00 1.00 RG"), C.Blue ? 1 : 0) << C.Name;
    // Rendered, the one line fills the page's middle: a long diagonal.
    const test::TRendered R = test::RenderPage(Path(Name), 1, 20);
    ASSERT_GT(R.Width, 0);
    EXPECT_GT(test::CountPixels(R, C.Red ? test::IsReddish : test::IsBluish), R.Width / 4) << C.Name;
  }
}

// A primitive that raises leaves through the save: the target file stays,
// the copy and the process are as before, and the next save works.
TEST_F(PDFExport, APrimitiveThatRaisesKeepsTheTarget) {
  AddLine(*Image, P(0, 0), P(100, 50));
  Image->RecalcExtents();
  TPrimitivePDF E(Image.get());
  E.RaiseInPolyline = true;
  const std::string Target = Path("raised");
  test::WriteFile(Target, "kept");
  EXPECT_THROW(E.SaveToFile(Target), Exception);
  EXPECT_EQ(test::ReadFile(Target), "kept");
  EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
  EXPECT_EQ(Doc->GetDrawState(), nullptr);
  E.RaiseInPolyline = false;
  SaveChecked(E, "raised");
}

// ---------------------------------------------------------------- saving again, progress

TEST_F(PDFExport, ASecondSaveGivesEqualBytesAndCountsNothing) {
  for (int I = 0; I < 10; ++I) AddLine(*Image, P(I, 0), P(I, 10), I + 1);
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  std::vector<int> Percents;
  E.OnProgress = [&](TObject*, TProgressStage, uint8_t Percent, bool, const TRect&, const std::string&) {
    Percents.push_back(Percent);
  };
  const std::string First = SaveChecked(E, "again");
  EXPECT_EQ(Percents, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100}));
  const int64_t Total = E.GetEntityTotal();
  const std::string Second = test::SavePDF(E);
  EXPECT_EQ(E.GetEntityTotal(), Total);
  EXPECT_EQ(First, Second);
}

// ---------------------------------------------------------------- content

// A colour-7 line after a red one strokes black; a 0.50 mm line weight is
// 1.42 points; TrueType text fills with f* and its "o" keeps its hole.
TEST_F(PDFExport, ColoursWidthsAndTextOutlines) {
  AddLine(*Image, P(0, 0), P(100, 0))->SetColorCAD(TqdColorCAD{0, 1, {}});
  TqdDXFLine* Heavy = AddLine(*Image, P(0, 10), P(100, 10), 0);
  Heavy->SetLineWeight(0.5);
  Heavy->SetColorCAD(TqdColorCAD{0, 7, {}});
  TqdDXFStyle* Style = Doc->StyleByName("TT");
  Style->SetFaceName("Liberation Sans");
  Doc->Loads(Style);
  auto T = std::make_unique<TqdDXFText>();
  T->SetText("o");
  T->SetPoint(P(0, 20));
  T->SetHeight(20);
  T->SetStyle(Style);
  T->SetColorCAD(TqdColorCAD{0, 5, {}});
  test::Place(*Image, std::move(T));
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  SaveChecked(E, "content");
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  const auto Pages = Contents("content");
  ASSERT_EQ(Pages.size(), 1u);
  const auto& L = Pages[0];
  const auto Red = std::find(L.begin(), L.end(), "1.00 0.00 0.00 RG");
  ASSERT_NE(Red, L.end());
  EXPECT_NE(std::find(Red, L.end(), "0.00 0.00 0.00 RG"), L.end());
  EXPECT_EQ(Count(L, "1.00 1.00 1.00 RG"), 0);
  const auto Wide = std::find(L.begin(), L.end(), "1.42 w");
  ASSERT_NE(Wide, L.end());
  // The text: blue fill, two closed contours, one even-odd fill.
  const auto Blue = std::find(L.begin(), L.end(), "0.00 0.00 1.00 rg");
  ASSERT_NE(Blue, L.end());
  const auto Fill = std::find(Blue, L.end(), "f*");
  ASSERT_NE(Fill, L.end());
  EXPECT_EQ(std::count(Blue, Fill, std::string("h")), 2);
  // Rendered, the hole of the "o" is white and its ring blue.
  const test::TRendered R = test::RenderPage(Path("content"), 1, 40, Path("content_page"));
  ASSERT_GT(R.Width, 0);
  int32_t MinX = R.Width, MaxX = -1, MinY = R.Height, MaxY = -1;
  for (int32_t Y = 0; Y < R.Height; ++Y)
    for (int32_t X = 0; X < R.Width; ++X)
      if (R.At(X, Y) == 0x0000FF) {
        MinX = std::min(MinX, X), MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y), MaxY = std::max(MaxY, Y);
      }
  ASSERT_GT(MaxX, MinX + 6);
  EXPECT_EQ(R.At((MinX + MaxX) / 2, (MinY + MaxY) / 2), 0xFFFFFFu);
}

// Text outlines are kept for their size on the page: a drawing of 100,000
// drawing units to the unit, its texts and the attribute and text of an
// insert scaled (3256, -1843) included, gives the page it gives at one
// unit to the unit.  Points of an outline were once dropped by a length
// in drawing units measured against page units: letters of a few
// polygons ("v" a triangle).
TEST_F(PDFExport, TextOutlinesDoNotDependOnTheDrawingUnit) {
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  test::TRendered Pages[2];
  const double Units[] = {1, 100000};
  for (int I = 0; I < 2; ++I) {
    auto Drawing = test::NewImage();
    test::BuildLabelledFrame(*Drawing, Units[I]);
    TqdPDFExport E(Drawing.get());
    const std::string Name = "labels_" + std::to_string(int(Units[I]));
    SaveChecked(E, Name);
    Pages[I] = test::RenderPage(Path(Name), 1, 150, Path(Name + "_page"));
    ASSERT_GT(Pages[I].Width, 0);
  }
  ASSERT_EQ(Pages[0].Width, Pages[1].Width);
  ASSERT_EQ(Pages[0].Height, Pages[1].Height);
  const test::TPictureDiff D = test::ComparePictures(
      Pages[0].Width, Pages[0].Height, [&](int32_t X, int32_t Y) { return Pages[0].At(X, Y); },
      [&](int32_t X, int32_t Y) { return Pages[1].At(X, Y); }, [](uint32_t C) { return test::IsBluish(C); });
  EXPECT_GT(D.Marked, 2000);
  EXPECT_LT(D.Differ, D.Marked / 100) << D.Marked;
}

// Number text ignores the C locale: a save under de_DE.UTF-8 gives the same
// bytes, and every number has ".".
TEST_F(PDFExport, NumbersIgnoreTheLocale) {
  for (int I = 0; I < 5; ++I) AddLine(*Image, P(I * 1.37, 0), P(I * 2.71, 10.5), I + 1)->SetLineWeight(0.35);
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  const std::string Plain = test::SavePDF(E);
  const std::string Saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  TqdPDFExport F(Image.get());
  const std::string German = SaveChecked(F, "locale");
  std::setlocale(LC_ALL, Saved.c_str());
  EXPECT_EQ(German, Plain);
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  const std::regex Comma("[0-9],[0-9]");
  for (const auto& Page : Contents("locale"))
    for (const std::string& L : Page) EXPECT_FALSE(std::regex_search(L, Comma)) << L;
}

// The edge cases of the path operators, each on a page of its own.
TEST_F(PDFExport, PathOperators) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  struct TCase {
    const char* Name;
    std::function<void(TPrimitivePDF&)> Draw;
    std::vector<std::string> Expected;  // the page's last lines
  };
  const TPoint Closed[] = {{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}};
  const TPoint Repeated[] = {{0, 0}, {400, 0}, {400, 0}, {400, 400}};
  const TPoint Same[] = {{40, 40}, {40, 40}};
  const TPoint Ring[] = {{0, 0}, {800, 0}, {800, 800}, {0, 800}, {200, 200}, {200, 600}, {600, 600}, {600, 200}};
  const int32_t RingCounts[] = {4, 4};
  const TCase Cases[] = {
      {"closed", [&](TPrimitivePDF& E) { E.Width(0); E.DrawPolyline(Closed, 5); },
       {"0.00 0.00 m", "10.00 0.00 l", "10.00 10.00 l", "0.00 10.00 l", "0.00 0.00 l", "S"}},
      {"repeated", [&](TPrimitivePDF& E) { E.Width(0); E.DrawPolyline(Repeated, 4); },
       {"0.00 0.00 m", "10.00 0.00 l", "10.00 10.00 l", "S"}},
      {"two_equal", [&](TPrimitivePDF& E) { E.Width(0); E.DrawPolyline(Same, 2); },
       {"1.00 1.00 m", "1.00 1.00 l", "S"}},
      // The width goes out when it changes, and only then.
      {"width_twice", [&](TPrimitivePDF& E) {
         E.Width(2);
         E.DrawPolyline(Same, 2);
         E.DrawPolyline(Same, 2);
         E.Width(0.5);
         E.DrawPolyline(Same, 2);
       },
       {"2.00 w", "1.00 1.00 m", "1.00 1.00 l", "S", "1.00 1.00 m", "1.00 1.00 l", "S", "0.50 w", "1.00 1.00 m",
        "1.00 1.00 l", "S"}},
      {"hole", [&](TPrimitivePDF& E) { E.Width(0); E.DrawPolyPolygon(Ring, RingCounts, 2); },
       {"0.00 0.00 m", "20.00 0.00 l", "20.00 20.00 l", "0.00 20.00 l", "h", "5.00 5.00 m", "5.00 15.00 l",
        "15.00 15.00 l", "15.00 5.00 l", "h", "f*"}},
      {"rects", [&](TPrimitivePDF& E) {
         const TRect R[] = {{0, 0, 40, 80}, {40, 40, 120, 80}};
         E.FillRects(R, 2);
         E.ClipRects(R, 1);
       },
       {"0.00 0.00 1.00 2.00 re", "1.00 1.00 2.00 1.00 re", "f", "0.00 0.00 1.00 2.00 re", "W n"}},
  };
  for (const TCase& C : Cases) {
    TPrimitivePDF E(Image.get());
    E.OnPage = C.Draw;
    SaveChecked(E, std::string("path_") + C.Name);
    if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
    const auto Pages = Contents(std::string("path_") + C.Name);
    ASSERT_EQ(Pages.size(), 1u);
    ASSERT_GE(Pages[0].size(), C.Expected.size());
    const std::vector<std::string> Tail(Pages[0].end() - std::ptrdiff_t(C.Expected.size()), Pages[0].end());
    EXPECT_EQ(Tail, C.Expected) << C.Name;
  }
}

// A background other than white paints the whole page first.
TEST_F(PDFExport, BackgroundPaintsThePageFirst) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  E.SetBackgroundColor(0x336699);
  SaveChecked(E, "background");
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  const auto Pages = Contents("background");
  ASSERT_EQ(Pages.size(), 1u);
  ASSERT_GE(Pages[0].size(), 3u);
  EXPECT_EQ(Pages[0][0], "0.60 0.40 0.20 rg");
  // The page in whole page units of 1/40 point.
  EXPECT_EQ(Pages[0][1], "0.00 0.00 595.27 841.90 re");
  EXPECT_EQ(Pages[0][2], "f");
}

// Page geometry: plot settings give the page the layout's paper (turned
// by its rotation); without them the drawing is centred on the page.
TEST_F(PDFExport, PageSizeFromPlotSettingsAndCentring) {
  AddLine(*Image, P(0, 0), P(100, 50));
  TqdDXFLayout* Sheet = test::AddLayout(*Image, "Sheet");
  AddLine(*Image, P(0, 0), P(100, 50), 1, Sheet);
  ASSERT_NE(Sheet->GetPlotSettings(), nullptr);
  TqdPlotSettingsData Data = A4PlotSettings;  // 210 x 297, turned a quarter
  Sheet->GetPlotSettings()->SetData(&Data);
  Image->RecalcExtents();
  TqdPDFExport E(Image.get());
  E.SetLayoutMode(1);
  E.SetUsePlotSettings(true);
  SaveChecked(E, "plot");
  if (!Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  EXPECT_EQ(test::PDFInfo(Path("plot"))["Page size"].rfind("841.89 x 595.28 pts", 0), 0u);

  TqdPDFExport F(Image.get());
  F.SetLayoutMode(0);
  F.SetMargins(10, 10, 10, 10);
  SaveChecked(F, "centred");
  const test::TRendered R = test::RenderPage(Path("centred"), 1, 36);
  ASSERT_GT(R.Width, 0);
  int32_t MinX = R.Width, MaxX = -1, MinY = R.Height, MaxY = -1;
  for (int32_t Y = 0; Y < R.Height; ++Y)
    for (int32_t X = 0; X < R.Width; ++X)
      if (R.At(X, Y) != 0xFFFFFF) {
        MinX = std::min(MinX, X), MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y), MaxY = std::max(MaxY, Y);
      }
  ASSERT_GE(MaxX, 0);
  // Centred within two pixels; the width fills the page less its margins
  // (the line with its border).
  EXPECT_NEAR(MinX + MaxX, R.Width - 1, 3);
  EXPECT_NEAR(MinY + MaxY, R.Height - 1, 3);
  EXPECT_GT(MaxX - MinX, R.Width / 2);
}

}  // namespace
}  // namespace qd
