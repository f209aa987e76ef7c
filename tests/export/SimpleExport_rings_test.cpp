// Solid fills of several boundaries on the page writers: the rings of the
// shared fixtures (fills/*.rings: many copies of one self-crossing ring; a
// self-crossing star reaching 4e9 units with a degenerate ring) go to
// every writer as one poly-polygon, which each fills by the even-odd rule
// itself, with no region made of them; what each file inks is the fill
// the page draws, and each file stays within a small multiple of the
// rings' own size.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "export/CADtoCGM.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "foundation/qdFunction_geometry.h"
#include "platform/Raster.h"
#include "platform/Region.h"
#include "support/CGMTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PlotFileTestSupport.h"
#include "support/RingFills.h"

namespace qd {
namespace {

using test::TRings;

std::string FixturePath(const std::string& Name) { return std::string(QD_TESTDATA_DIR) + "/fills/" + Name + ".rings"; }

// A writer that keeps the rings of every poly-polygon it is given and, at
// the end of each page, the fixture's rings as that page maps them: the
// fill the page draws.
template <class TWriter>
class TRingTap : public TWriter {
public:
  TRingTap(TqdCADImage* Image, const test::TFRings& Source) : TWriter(Image), Source(Source) {}
  std::vector<TRings> Given;
  TRings Drawn;
  int64_t Rects = 0;  // rectangles filled in the fill's colour
  // When above 0: the rings the writer gets are the ones given, enlarged
  // Zoom times about the middle of their box and pinned to the integer
  // range (as a view far into the fill has them); the writer's page stays
  // where the rings were given (Window).
  double Zoom = 0;
  TRings Zoomed;
  TRect Window{};
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override {
    Given.push_back(test::RingsOf(Points, Counts, Count));
    if (Zoom <= 0) return TWriter::DrawPolyPolygon(Points, Counts, Count);
    std::vector<TPoint> All;
    for (const auto& R : Given.back()) All.insert(All.end(), R.begin(), R.end());
    Window = PointBounds(All.data(), All.size());
    const double CX = (double(Window.Left) + Window.Right) / 2, CY = (double(Window.Top) + Window.Bottom) / 2;
    auto Pin = [](double V) { return int32_t(std::clamp(std::round(V), -double(MaxIntCoordinate), double(MaxIntCoordinate))); };
    for (TPoint& Q : All) Q = TPoint{Pin(CX + (Q.X - CX) * Zoom), Pin(CY + (Q.Y - CY) * Zoom)};
    Zoomed = test::RingsOf(All.data(), Counts, Count);
    TWriter::DrawPolyPolygon(All.data(), Counts, Count);
  }
  void FillRects(const TRect* Rects_, int32_t Count) override {
    if ((this->GetFillColor() & 0xFFFFFF) != 0xFFFFFF) Rects += Count;
    TWriter::FillRects(Rects_, Count);
  }
  void EndPage(int32_t Index) override {
    Drawn.clear();
    for (const auto& Ring : Source) {
      Drawn.emplace_back();
      for (const TF2DPoint& Q : Ring) {
        TPoint P;
        this->GetImage()->WorldToScreen(TFPoint{Q.X, Q.Y, 0}, P);
        Drawn.back().push_back(P);
      }
    }
    TWriter::EndPage(Index);
  }

private:
  const test::TFRings& Source;
};

// ---------------------------------------------------------------- reading the fills back
//
// Each format's filled areas, in the page units the writer was given, as
// elements whose rings fill by the even-odd rule (a rectangle a ring of
// four points); what is filled in white (a page's background) is left out.

bool IsWhiteFill(uint32_t Rgb) { return (Rgb & 0xFFFFFF) == 0xFFFFFF; }

std::vector<TRings> CgmFills(const std::string& Bytes) {
  std::vector<TRings> Out;
  const test::TCgmFile F = test::WalkCGM(Bytes);
  EXPECT_EQ(F.Problems, "");
  for (const test::TCgmElement& E : F.Elements) {
    if (E.Is(test::cgm::Primitive, test::cgm::Polygon) || E.Is(test::cgm::Primitive, test::cgm::PolygonSet))
      Out.push_back(test::ElementRings(E));
    else if (E.Is(test::cgm::Primitive, test::cgm::Rectangle))
      Out.push_back({{{E.Word(0), E.Word(1)}, {E.Word(2), E.Word(1)}, {E.Word(2), E.Word(3)}, {E.Word(0), E.Word(3)}}});
  }
  return Out;
}

// The integers of Text (separated by anything else but '-').
std::vector<int64_t> Integers(const std::string& Text) {
  std::vector<int64_t> Out;
  const char* P = Text.data();
  const char* End = P + Text.size();
  while (P < End) {
    if (*P == '-' || (*P >= '0' && *P <= '9')) {
      int64_t V = 0;
      const auto R = std::from_chars(P, End, V);
      if (R.ec == std::errc()) {
        Out.push_back(V);
        P = R.ptr;
        continue;
      }
    }
    ++P;
  }
  return Out;
}

// The value of attribute Name in the element text Element.
std::string Attribute(const std::string& Element, const std::string& Name) {
  const std::size_t At = Element.find(" " + Name + "=\"");
  if (At == std::string::npos) return std::string();
  const std::size_t From = At + Name.size() + 3;
  return Element.substr(From, Element.find('"', From) - From);
}

std::vector<TRings> SvgFills(const std::string& Bytes) {
  std::vector<TRings> Out;
  std::size_t Pos = 0;
  while ((Pos = Bytes.find('<', Pos)) != std::string::npos) {
    const std::size_t End = Bytes.find('>', Pos);
    if (End == std::string::npos) break;
    const std::string E = Bytes.substr(Pos, End - Pos);
    Pos = End;
    const std::string Style = Attribute(E, "style");
    const std::size_t Fill = Style.find("fill:#");
    if (Fill == std::string::npos) continue;
    if (IsWhiteFill(uint32_t(std::stoul(Style.substr(Fill + 6, 6), nullptr, 16)))) continue;
    if (E.rfind("<path", 0) == 0) {
      EXPECT_NE(Style.find("fill-rule:evenodd"), std::string::npos) << "a path of several rings fills even-odd";
      TRings Rings;
      const std::string D = Attribute(E, "d");
      std::size_t I = 0;
      while (I < D.size()) {
        const std::size_t Next = D.find_first_of("ML", I + 1);
        const std::vector<int64_t> V = Integers(D.substr(I + 1, Next == std::string::npos ? std::string::npos : Next - I - 1));
        if (D[I] == 'M') Rings.emplace_back();
        if (V.size() == 2 && !Rings.empty()) Rings.back().push_back(TPoint{int32_t(V[0]), int32_t(V[1])});
        I = Next == std::string::npos ? D.size() : Next;
      }
      Out.push_back(std::move(Rings));
    } else if (E.rfind("<polyline", 0) == 0) {
      const std::vector<int64_t> V = Integers(Attribute(E, "points"));
      std::vector<TPoint> Ring;
      for (std::size_t K = 0; K + 1 < V.size(); K += 2) Ring.push_back(TPoint{int32_t(V[K]), int32_t(V[K + 1])});
      Out.push_back({Ring});
    } else if (E.rfind("<rect", 0) == 0) {
      const int32_t X = std::stoi(Attribute(E, "x")), Y = std::stoi(Attribute(E, "y"));
      const int32_t W = std::stoi(Attribute(E, "width")), H = std::stoi(Attribute(E, "height"));
      Out.push_back({{{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}}});
    }
  }
  return Out;
}

// The page's content operators (qpdf uncompresses them) read as paths:
// numbers are points times the writer's unit.
std::vector<TRings> PdfFills(const std::string& Path, double Unit) {
  std::vector<TRings> Out;
  const auto Pages = test::PageContents(Path);
  EXPECT_EQ(Pages.size(), 1u);
  if (Pages.empty()) return Out;
  std::vector<double> Stack;
  TRings Rings;
  bool White = false;
  std::vector<bool> Saved;
  auto Pt = [&](std::size_t I) {
    return TPoint{int32_t(std::lround(Stack[I] / Unit)), int32_t(std::lround(Stack[I + 1] / Unit))};
  };
  for (const std::string& Line : Pages[0]) {
    std::istringstream In(Line);
    std::string T;
    while (In >> T) {
      double V = 0;
      const auto R = std::from_chars(T.data(), T.data() + T.size(), V);
      if (R.ec == std::errc() && R.ptr == T.data() + T.size()) {
        Stack.push_back(V);
        continue;
      }
      if (T == "m" && Stack.size() >= 2) Rings.push_back({Pt(Stack.size() - 2)});
      else if (T == "l" && Stack.size() >= 2 && !Rings.empty()) Rings.back().push_back(Pt(Stack.size() - 2));
      else if (T == "re" && Stack.size() >= 4) {
        const TPoint A = Pt(Stack.size() - 4);
        const TPoint S{int32_t(std::lround(Stack[Stack.size() - 2] / Unit)),
                       int32_t(std::lround(Stack.back() / Unit))};
        Rings.push_back({A, {A.X + S.X, A.Y}, {A.X + S.X, A.Y + S.Y}, {A.X, A.Y + S.Y}});
      } else if (T == "rg" && Stack.size() >= 3) {
        White = Stack[Stack.size() - 3] == 1 && Stack[Stack.size() - 2] == 1 && Stack.back() == 1;
      } else if (T == "q") {
        Saved.push_back(White);
      } else if (T == "Q" && !Saved.empty()) {
        White = Saved.back();
        Saved.pop_back();
      } else if (T == "f" || T == "f*") {
        if (!White) Out.push_back(Rings);
        Rings.clear();
      } else if (T == "S" || T == "n" || T == "B" || T == "b") {
        Rings.clear();
      }
      Stack.clear();
    }
  }
  return Out;
}

// The fills of a file of the HP-GL/2 writer (our own reading), which
// must all be even-odd.
std::vector<TRings> HpglFills(const std::string& Bytes) {
  std::string Problems;
  std::vector<TRings> Out = test::HPGLFills(Bytes, &Problems);
  EXPECT_EQ(Problems, "");
  return Out;
}

// ---------------------------------------------------------------- the tests

class SimpleExportRingFills : public testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    Rings = test::ReadRingsFile(FixturePath(GetParam()));
    RingBytes = test::RingsFileBytes(FixturePath(GetParam()));
    Image = test::NewImage();
    test::AddRingFill(*Image, Rings, 0xFF0000);
  }
  std::string OutPath(const std::string& Extension) const {
    return test::OutputFolder() + "/ringfill_" + GetParam() + Extension;
  }

  // Saves through Writer with the region limit lowered (a region of the
  // rings would raise), counts the raster work of the save, keeps the file
  // and checks what the writer was given and the file's size.
  template <class TWriter>
  std::string Save(TRingTap<TWriter>& Writer, const std::string& Extension) {
    struct TLimit {
      int32_t Old = RegionRectLimit;
      TLimit() { RegionRectLimit = 200000; }
      ~TLimit() { RegionRectLimit = Old; }
    } Limit;
    const TRasterWork Before = RasterWork;
    std::string Bytes;
    EXPECT_NO_THROW(Bytes = test::SavePDF(Writer));
    test::WriteFile(OutPath(Extension), Bytes);
    // No region is made of the fill: no edge is taken in, no row scanned.
    EXPECT_EQ(RasterWork.Edges - Before.Edges, 0u);
    EXPECT_EQ(RasterWork.ScanLines - Before.ScanLines, 0u);
    EXPECT_EQ(Writer.Rects, 0);
    // The writer is given the rings, point for point, in one call.
    EXPECT_EQ(Writer.Given.size(), 1u);
    // (each ring as the fill's boundary holds it: repeated points once,
    // closed by its first point again)
    auto Plain = [](TRings Rings) {
      for (auto& R : Rings) {
        R.erase(std::unique(R.begin(), R.end()), R.end());
        if (R.size() > 1 && R.front() == R.back()) R.pop_back();
      }
      return Rings;
    };
    if (!Writer.Given.empty()) {
      EXPECT_TRUE(Plain(Writer.Given[0]) == Plain(Writer.Drawn));
    }
    // The file holds the rings once, in about the room their text takes.
    EXPECT_LT(int64_t(Bytes.size()), 3 * RingBytes + 20000) << Bytes.size() << " bytes for " << RingBytes;
    return Bytes;
  }

  // What the file's fills ink against the even-odd fill of the drawn
  // rings, on a grid of about 500 pixels across the rings' box (or
  // across Window when given).
  void CompareInk(const TRings& Drawn, const std::vector<TRings>& Written, double Near, const TRect* Window = nullptr) {
    ASSERT_FALSE(Written.empty());
    TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& R : Drawn)
      for (const TPoint& P : R) {
        Box.Left = std::min(Box.Left, P.X);
        Box.Top = std::min(Box.Top, P.Y);
        Box.Right = std::max(Box.Right, P.X);
        Box.Bottom = std::max(Box.Bottom, P.Y);
      }
    if (Window != nullptr) Box = *Window;
    const double Unit = std::max(1.0, std::ceil(std::max(Box.Right - Box.Left, Box.Bottom - Box.Top) / 500.0));
    const TPoint Origin{Box.Left - int32_t(2 * Unit), Box.Top - int32_t(2 * Unit)};
    const int32_t W = int32_t((Box.Right - Box.Left) / Unit) + 5, H = int32_t((Box.Bottom - Box.Top) / Unit) + 5;
    test::TInkGrid Want(W, H, Unit, Origin);
    Want.FillEvenOdd(Drawn);
    test::TInkGrid Got(W, H, Unit, Origin);
    for (const TRings& E : Written) Got.FillEvenOdd(E);
    std::vector<TPoint> Where;
    const int64_t Differ = test::InkDifferences(Want, Got, Drawn, Near, &Where);
    EXPECT_GT(Want.Count(), int64_t(W) * H / 50);
    EXPECT_EQ(Differ, 0) << Want.Count() << " pixels inked, " << Got.Count() << " written; the first at "
                         << (Differ > 0 ? Where[0].X : 0) << "," << (Differ > 0 ? Where[0].Y : 0);
    EXPECT_NEAR(double(Got.Count()), double(Want.Count()), 0.02 * double(Want.Count()));
  }

  test::TFRings Rings;
  int64_t RingBytes = 0;
  std::unique_ptr<TqdCADImage> Image;
};

TEST_P(SimpleExportRingFills, CGM) {
  TRingTap<TqdCADtoCGM> W(Image.get(), Rings);
  const std::string Bytes = Save(W, ".cgm");
  CompareInk(W.Drawn, CgmFills(Bytes), 0.6);
}

TEST_P(SimpleExportRingFills, SVG) {
  TRingTap<TqdCADtoSVG> W(Image.get(), Rings);
  const std::string Bytes = Save(W, ".svg");
  CompareInk(W.Drawn, SvgFills(Bytes), 0.6);
  // Programs we did not write read the file (the star was refused before).
  if (!test::MissingSVGTools().empty()) GTEST_SKIP() << "not installed: " << test::MissingSVGTools();
  EXPECT_EQ(test::SVGProblems(OutPath(".svg"), Bytes, OutPath(".png")), "");
}

TEST_P(SimpleExportRingFills, PDF) {
  TRingTap<TqdPDFExport> W(Image.get(), Rings);
  const std::string Bytes = Save(W, ".pdf");
  if (!test::MissingPDFTools().empty()) GTEST_SKIP() << "not installed: " << test::MissingPDFTools();
  EXPECT_EQ(test::PDFProblems(OutPath(".pdf"), Bytes), "");
  CompareInk(W.Drawn, PdfFills(OutPath(".pdf"), W.GetUnit()), 0.6);
}

TEST_P(SimpleExportRingFills, HPGL) {
  TRingTap<TqdCADtoHPGL> W(Image.get(), Rings);
  const std::string Bytes = Save(W, ".plt");
  CompareInk(W.Drawn, HpglFills(Bytes), 0.6);
}

// The rings far beyond the page, up to the ends of the integer range (a
// view far into the fill): every writer keeps the fill's inside of the
// page, the even-odd fill of the rings there, with no arithmetic overflow
// (the sanitizers watch), the CGM and HP-GL/2 writers cutting the rings
// at the page's edges.
TEST_P(SimpleExportRingFills, RingsFarBeyondThePage) {
  const double Zoom = 1e6;
  auto Check = [&](auto& W, const std::string& Extension, const std::vector<TRings>& Written) {
    ASSERT_FALSE(W.Zoomed.empty());
    int64_t Far = 0;
    for (const auto& R : W.Zoomed)
      for (const TPoint& P : R) Far = std::max<int64_t>(Far, std::abs(int64_t(P.X)));
    EXPECT_GT(Far, 1000000000) << Extension;
    const TRect Window = W.Window;
    CompareInk(W.Zoomed, Written, 0.6, &Window);
  };
  TRingTap<TqdCADtoCGM> Cgm(Image.get(), Rings);
  Cgm.Zoom = Zoom;
  Check(Cgm, ".cgm", CgmFills(test::SavePDF(Cgm)));
  TRingTap<TqdCADtoHPGL> Hpgl(Image.get(), Rings);
  Hpgl.Zoom = Zoom;
  Check(Hpgl, ".plt", HpglFills(test::SavePDF(Hpgl)));
  TRingTap<TqdCADtoSVG> Svg(Image.get(), Rings);
  Svg.Zoom = Zoom;
  const std::string SvgBytes = test::SavePDF(Svg);
  Check(Svg, ".svg", SvgFills(SvgBytes));
  TRingTap<TqdPDFExport> Pdf(Image.get(), Rings);
  Pdf.Zoom = Zoom;
  const std::string PdfBytes = test::SavePDF(Pdf);
  if (!test::MissingPDFTools().empty()) GTEST_SKIP() << "not installed: " << test::MissingPDFTools();
  test::WriteFile(OutPath("_far.pdf"), PdfBytes);
  EXPECT_EQ(test::PDFProblems(OutPath("_far.pdf"), PdfBytes), "");
  Check(Pdf, ".pdf", PdfFills(OutPath("_far.pdf"), Pdf.GetUnit()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SimpleExportRingFills, testing::Values("copies-of-one-ring", "star-and-bowtie"),
                         [](const testing::TestParamInfo<const char*>& I) {
                           std::string N = I.param;
                           std::replace(N.begin(), N.end(), '-', '_');
                           return N;
                         });

}  // namespace
}  // namespace qd
