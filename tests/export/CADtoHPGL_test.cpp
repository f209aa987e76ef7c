// The HP-GL/2 writer: the job frame and its pages, the fit of each page into
// the plot area, the commands of each primitive, filled rectangles, PCL
// raster blocks, and the checks of hp2xx beside our own reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoHPGL.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"
#include "support/CGMTestSupport.h"
#include "support/DXFFillKinds.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PageWriterTestSupport.h"
#include "support/PlotFileTestSupport.h"
#include "support/RingFills.h"

namespace qd {
namespace {

const std::string ESC = "\x1B";

using test::AddLine;
using test::P;
using TTestHPGL = test::TPageWriter<TqdCADtoHPGL>;

// The text lines of the file between its head and its job end.
std::vector<std::string> BodyLines(const std::string& Bytes) {
  std::vector<std::string> Lines;
  std::size_t Pos = Bytes.find("SC;\r\n");
  if (Pos == std::string::npos) return Lines;
  Pos += 5;
  const std::size_t End = Bytes.rfind(ESC + "%-12345X\r\n");
  while (Pos < End) {
    const std::size_t Next = Bytes.find("\r\n", Pos);
    Lines.push_back(Bytes.substr(Pos, Next - Pos));
    Pos = Next + 2;
  }
  return Lines;
}

// A bitmap of W x H pixels: the left half red, the right half blue.
std::unique_ptr<TBitmap> HalvedBitmap(int32_t W, int32_t H) {
  TDib Dib(W, H, 24);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) Dib.SetPixel(X, Y, X < W / 2 ? 0xFFFF0000 : 0xFF0000FF);
  auto B = std::make_unique<TBitmap>();
  B->SetDib(std::move(Dib));
  return B;
}

class HPGLExport : public testing::Test {
protected:
  void SetUp() override {
    HasTool = test::RunTool("command -v hp2xx").Status == 0;
    Image = test::NewImage();
    Doc = Image->GetConverter();
  }
  std::string Path(const std::string& Name) const { return test::OutputFolder() + "/hpgl_" + Name; }
  // Saves to memory; our reader must find no fault, and hp2xx (when
  // installed) must render each page without an unexpected event.
  test::THPGLFile Save(TqdLarkspan& E, const std::string& Name, std::string* Bytes = nullptr) {
    const std::string Saved = test::SavePDF(E);
    test::THPGLFile F = test::ReadHPGL(Saved);
    EXPECT_EQ(F.Problems, "") << Name;
    if (HasTool)
      EXPECT_EQ(test::HPGLProblems(Path(Name) + ".plt", Saved, int32_t(F.Pages.size()), Path(Name)), "") << Name;
    else
      test::WriteFile(Path(Name) + ".plt", Saved);
    if (Bytes != nullptr) *Bytes = Saved;
    return F;
  }
  // Pixels that are not white in hp2xx's render of page N.
  int64_t Inked(const std::string& Name, int32_t N = 1) {
    const TDib Dib = test::ReadPngFile(Path(Name) + "-" + std::to_string(N) + ".png");
    return Dib.GetWidth() * int64_t(Dib.GetHeight()) - test::CountPixels(Dib, test::IsWhite);
  }

  bool HasTool = false;
  std::unique_ptr<TqdCADImage> Image;
  TqdDXFConverter* Doc = nullptr;
};

// ---------------------------------------------------------------- frame and pages

// The PJL head, one "PG;" between two pages and none at the end, and the
// universal exit that ends the job.
TEST_F(HPGLExport, JobFrameAndPages) {
  AddLine(*Image, P(0, 0), P(300, 200), 0x0000FF);
  TqdDXFLayout* Sheet = test::AddLayout(*Image, "Sheet");
  AddLine(*Image, P(0, 0), P(50, 50), 0xFF0000, Sheet);
  Image->RecalcExtents();
  TqdCADtoHPGL E(Image.get());
  std::string Bytes;
  const test::THPGLFile F = Save(E, "pages", &Bytes);
  const std::string Head = ESC + "%-12345X@PJL SET RESOLUTION = 300\r\n@PJL SET ORIENTATION = LANDSCAPE\r\n" +
                           "@PJL ENTER LANGUAGE = HPGL2\r\n" + ESC + "%1B\r\n" +
                           "BP5,1;IN;SP1;IW;PS9600,7100;TR0;IP0,0,9600,7100;SC;\r\n";
  EXPECT_EQ(Bytes.substr(0, Head.size()), Head);
  EXPECT_EQ(Bytes.substr(Bytes.size() - 11), ESC + "%-12345X\r\n");
  const std::vector<std::string> Lines = BodyLines(Bytes);
  EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "PG;"), 1);
  ASSERT_FALSE(Lines.empty());
  EXPECT_NE(Lines.back(), "PG;");
  ASSERT_EQ(F.Pages.size(), 2u);
  // Pen 1 red on the first page, blue on the second.
  EXPECT_EQ(F.PenColors, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
  if (HasTool) {
    EXPECT_GT(Inked("pages", 1), 300);
    EXPECT_GT(Inked("pages", 2), 300);
  }
}

// Each page fits the plot area keeping its aspect: the page (the drawing
// with its border on each side) fills one side of 9600 x 7100 units and no
// point leaves the area, from half a unit to a 50 m plan in millimetres.
TEST_F(HPGLExport, EachPageFitsThePlotArea) {
  struct TCase {
    const char* Name;
    double W, H;
  };
  const TCase Cases[] = {{"a3", 420, 297}, {"plan", 50000, 30000}, {"tall", 10, 100}, {"small", 0.5, 0.2},
                         {"plot_aspect", 9600, 7100}};
  for (const TCase& C : Cases) {
    auto Drawing = test::NewImage();
    AddLine(*Drawing, P(0, 0), P(C.W, 0));
    AddLine(*Drawing, P(C.W, 0), P(C.W, C.H));
    AddLine(*Drawing, P(C.W, C.H), P(0, C.H));
    AddLine(*Drawing, P(0, C.H), P(0, 0));
    Drawing->RecalcExtents();
    TqdCADtoHPGL E(Drawing.get());
    const test::THPGLFile F = Save(E, std::string("fit_") + C.Name);
    ASSERT_EQ(F.Pages.size(), 1u) << C.Name;
    const test::THPGLPage& Pg = F.Pages[0];
    EXPECT_GE(Pg.MinX, 0) << C.Name;
    EXPECT_GE(Pg.MinY, 0) << C.Name;
    EXPECT_LE(Pg.MaxX, 9600) << C.Name;
    EXPECT_LE(Pg.MaxY, 7100) << C.Name;
    const double Share = 1 / (1 + 2 * E.GetImage()->GetBorderSize());
    const double SpanX = double(Pg.MaxX - Pg.MinX), SpanY = double(Pg.MaxY - Pg.MinY);
    EXPECT_NEAR(std::max(SpanX / 9600, SpanY / 7100), Share, 0.002) << C.Name;
    EXPECT_NEAR(SpanY / SpanX, C.H / C.W, 0.01) << C.Name;
  }
}

// A page is drawn to its right edge after the input window goes back to
// the plot area ("IW;" after the fill's state): the frame's right side
// and the line at 90 % of its width are in the right quarter of hp2xx's
// picture.  With the scaling points' X and Y swapped, the window reset
// cut every line that reached beyond X = 7100 (74 % of the width).
TEST_F(HPGLExport, PagesReachTheirRightEdgeAfterAWindowReset) {
  auto Fill = std::make_unique<TqdCADPolyPolygon>();
  TF2DPointList* B = Fill->AddBoundary();
  for (const TF2DPoint& V : {TF2DPoint{2, 2}, TF2DPoint{20, 2}, TF2DPoint{10, 20}}) B->Add(V);
  test::Place(*Image, std::move(Fill));
  const TFPoint Corners[] = {P(0, 0), P(100, 0), P(100, 70), P(0, 70)};
  for (int I = 0; I < 4; ++I) AddLine(*Image, Corners[I], Corners[(I + 1) % 4]);
  AddLine(*Image, P(90, 10), P(90, 60));
  Image->RecalcExtents();
  TqdCADtoHPGL E(Image.get());
  std::string Bytes;
  Save(E, "right_edge", &Bytes);
  const std::vector<std::string> Lines = BodyLines(Bytes);
  ASSERT_NE(std::find(Lines.begin(), Lines.end(), "IW;"), Lines.end());
  if (!HasTool) GTEST_SKIP() << "hp2xx is not installed";
  const TDib Page = test::ReadPngFile(Path("right_edge") + "-1.png");
  ASSERT_GT(Page.GetWidth(), 0);
  int64_t Right = 0;
  for (int32_t Y = 0; Y < Page.GetHeight(); ++Y)
    for (int32_t X = Page.GetWidth() * 3 / 4; X < Page.GetWidth(); ++X) Right += !test::IsWhite(Page.GetPixel(X, Y));
  // Two vertical lines and the ends of the two horizontal ones.
  EXPECT_GT(Right, Page.GetHeight() / 2);
}

// ---------------------------------------------------------------- commands

// The commands of each primitive: one PC1 for lines of one colour, the
// polygon mode sequence, filled rectangles as PU and RA in the fill
// colour, the input window kept by save and restore, and the cut at the
// edges of the plot area.
TEST_F(HPGLExport, CommandsOfEachPrimitive) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  const TPoint Two[] = {{10, 20}, {30, 40}};
  const TPoint Three[] = {{1, 2}, {3, 4}, {5, 6}};
  const int32_t Counts[] = {2, 0, 1};
  struct TCase {
    const char* Name;
    std::function<void(TTestHPGL&)> Draw;
    std::vector<std::string> Expected;  // the page's last lines
  };
  const TCase Cases[] = {
      {"two_polylines", [&](TTestHPGL& E) { E.DrawPolyline(Two, 2); E.DrawPolyline(Three, 2); },
       {"PC1,0,0,255;", "PU10,20;", "PD30,40;", "PU1,2;", "PD3,4;"}},
      {"polygon", [&](TTestHPGL& E) { E.DrawPolygon(Three, 3); },
       {"PC1,0,255,0;", "PU1,2;", "PM0;", "PU1,2;", "PD3,4;", "PD5,6;", "PM1;PM2;FP;"}},
      {"polypolygon", [&](TTestHPGL& E) { E.DrawPolyPolygon(Three, Counts, 3); },
       {"PC1,0,255,0;", "PU1,2;", "PM0;", "PU1,2;", "PD3,4;", "PD1,2;", "PM1;", "PM2;FP;", "PU5,6;", "PM0;", "PU5,6;",
        "PM1;", "PM2;FP;"}},
      // Rings whose X ranges overlap (an island) share one polygon.
      {"polypolygon_island", [&](TTestHPGL& E) {
         const TPoint Ring[] = {{0, 0}, {90, 0}, {90, 90}, {30, 30}, {60, 30}, {60, 60}};
         const int32_t Two[] = {3, 3};
         E.DrawPolyPolygon(Ring, Two, 2);
       },
       {"PC1,0,255,0;", "PU0,0;", "PM0;", "PU0,0;", "PD90,0;", "PD90,90;", "PD0,0;", "PM1;", "PU30,30;", "PD60,30;",
        "PD60,60;", "PD30,30;", "PM1;", "PM2;FP;"}},
      // A single point is a dot one unit long.
      {"polypolyline", [&](TTestHPGL& E) { E.DrawPolyPolyline(Three, Counts, 3); },
       {"PC1,0,0,255;", "PU1,2;", "PD3,4;", "PU5,6;", "PD6,6;"}},
      {"points", [&](TTestHPGL& E) {
         const TPoint Edge[] = {{9600, 50}};
         const TPoint Off[] = {{9700, 50}};
         E.DrawPolyline(Edge, 1);
         E.DrawPolyline(Off, 1);  // off the plot area: nothing
       },
       {"PC1,0,0,255;", "PU9600,50;", "PD9599,50;"}},
      {"empty", [&](TTestHPGL& E) { E.DrawPolygon(Three, 0); E.DrawPolyline(Three, 0); }, {}},
      {"rects", [&](TTestHPGL& E) {
         const TRect R[] = {{10, 20, 300, 400}, {0, 0, 5, 1}};
         E.FillRects(R, 2);
       },
       {"PC1,0,255,0;", "PU10,20;", "RA300,400;", "PU0,0;", "RA5,1;"}},
      {"window", [&](TTestHPGL& E) {
         E.RestoreState();  // nothing to restore: nothing written
         E.SaveState();
         const TRect R[] = {{10, 20, 30, 40}, {0, 30, 20, 50}};
         E.ClipRects(R, 2);
         E.SaveState();
         E.ClipRects(R, 1);
         E.RestoreState();
         E.RestoreState();
       },
       {"IW0,20,30,50;", "IW10,20,30,40;", "IW0,20,30,50;", "IW;"}},
      // What lies beyond the plot area is cut off at its edges.
      {"clipped_line", [&](TTestHPGL& E) {
         const TPoint L[] = {{-100, 100}, {200, 100}, {200, 8000}, {300, 8000}, {300, 7000}};
         E.DrawPolyline(L, 5);
       },
       {"PC1,0,0,255;", "PU0,100;", "PD200,100;", "PD200,7100;", "PU300,7100;", "PD300,7000;"}},
      {"clipped_polygon", [&](TTestHPGL& E) {
         const TPoint T[] = {{-100, 0}, {100, 0}, {100, 200}};
         E.DrawPolygon(T, 3);
       },
       {"PC1,0,255,0;", "PU0,100;", "PM0;", "PU0,100;", "PD0,0;", "PD100,0;", "PD100,200;", "PM1;PM2;FP;"}},
      // Past the left and the bottom edge: the cut keeps the triangle's
      // long edge, which leaves through the bottom at (5111, 7100).
      {"clipped_polygon_two_edges", [&](TTestHPGL& E) {
         const TPoint T[] = {{8000, 1000}, {-1000, 20000}, {8000, 20000}};
         E.DrawPolygon(T, 3);
       },
       {"PC1,0,255,0;", "PU8000,7100;", "PM0;", "PU8000,7100;", "PD8000,1000;", "PD5111,7100;", "PM1;PM2;FP;"}},
      {"clipped_rects", [&](TTestHPGL& E) {
         const TRect R[] = {{9700, 0, 9800, 10}, {-50, 7000, 100, 7200}};
         E.FillRects(R, 2);
         const TRect W[] = {{-10, -10, 20000, 20}};
         E.ClipRects(W, 1);
       },
       {"PC1,0,255,0;", "PU0,7000;", "RA100,7100;", "IW0,0,9600,20;"}},
  };
  for (const TCase& C : Cases) {
    TTestHPGL E(Image.get());
    E.OnPage = [&](TTestHPGL& W) {
      W.Stroke(0xFF0000);
      W.Fill(0x00FF00);
      C.Draw(W);
    };
    std::string Bytes;
    Save(E, std::string("commands_") + C.Name, &Bytes);
    const std::vector<std::string> Lines = BodyLines(Bytes);
    ASSERT_GE(Lines.size(), C.Expected.size());
    const std::vector<std::string> Tail(Lines.end() - std::ptrdiff_t(C.Expected.size()), Lines.end());
    EXPECT_EQ(Tail, C.Expected) << C.Name;
    if (C.Expected.empty()) {
      EXPECT_EQ(Lines.back().rfind("PD", 0), 0u) << Lines.back();  // the drawing's line
    }
  }
}

// Solid fills, hatches with islands, wipeouts and images of a drawing with
// every fill kind reach the file: filled rectangles as RA, polygons as FP,
// and hp2xx draws them (far more ink than the outlines alone).
TEST_F(HPGLExport, FillsOfADrawingAreDrawn) {
  test::BuildFillKinds(*Image, false);
  Image->RecalcExtents();
  TqdCADtoHPGL E(Image.get());
  const test::THPGLFile F = Save(E, "fills");
  ASSERT_EQ(F.Pages.size(), 1u);
  const test::THPGLPage& Pg = F.Pages[0];
  EXPECT_GT(Pg.Rectangles, 0);
  EXPECT_GT(Pg.Polygons, 0);
  EXPECT_GE(Pg.MinX, 0);
  EXPECT_GE(Pg.MinY, 0);
  EXPECT_LE(Pg.MaxX, 9600);
  EXPECT_LE(Pg.MaxY, 7100);
  if (!HasTool) GTEST_SKIP() << "hp2xx is not installed";
  // The same page without its filled rectangles shows less ink.
  struct TNoRects : TqdCADtoHPGL {
    using TqdCADtoHPGL::TqdCADtoHPGL;
    void FillRects(const TRect*, int32_t) override {}
  } Outlines(Image.get());
  Save(Outlines, "fills_without_rects");
  EXPECT_GT(Inked("fills"), Inked("fills_without_rects") + 1000);
}

// Texts are drawn whatever the drawing's unit: at 100,000 drawing units to
// the unit, hp2xx draws the page it draws at one (the texts, the
// attribute and the text of an insert scaled (3256, -1843) of
// BuildLabelledFrame).  Glyph points were once dropped by a length in
// drawing units: one point a glyph, and no text at all.
TEST_F(HPGLExport, TextsAreDrawnWhateverTheDrawingUnit) {
  test::UseTestFonts();
  if (!HasTool) GTEST_SKIP() << "hp2xx is not installed";
  TDib Pages[2];
  const double Units[] = {1, 100000};
  for (int I = 0; I < 2; ++I) {
    auto Drawing = test::NewImage();
    test::BuildLabelledFrame(*Drawing, Units[I]);
    TqdCADtoHPGL E(Drawing.get());
    const std::string Name = "labels_" + std::to_string(int(Units[I]));
    Save(E, Name);
    Pages[I] = test::ReadPngFile(Path(Name) + "-1.png");
    ASSERT_GT(Pages[I].GetWidth(), 0);
  }
  ASSERT_EQ(Pages[0].GetWidth(), Pages[1].GetWidth());
  ASSERT_EQ(Pages[0].GetHeight(), Pages[1].GetHeight());
  const test::TPictureDiff D = test::ComparePictures(
      Pages[0].GetWidth(), Pages[0].GetHeight(), [&](int32_t X, int32_t Y) { return Pages[0].GetPixel(X, Y); },
      [&](int32_t X, int32_t Y) { return Pages[1].GetPixel(X, Y); }, [](uint32_t C) { return !test::IsWhite(C); });
  // The frame alone is about 1,100 pixels; the texts add more.
  EXPECT_GT(D.Marked, 2000);
  EXPECT_LT(D.Differ, D.Marked / 100) << D.Marked;
}

// Single points are drawn: hp2xx inks the page with them more than without
// them.  A one-point polyline was once a pen-up move alone.
TEST_F(HPGLExport, SinglePointsAreDots) {
  AddLine(*Image, P(0, 0), P(100, 0));
  AddLine(*Image, P(0, 70), P(100, 70));
  Image->RecalcExtents();
  if (!HasTool) GTEST_SKIP() << "hp2xx is not installed";
  int64_t Ink[2];
  for (int With = 0; With < 2; ++With) {
    TTestHPGL E(Image.get());
    E.OnPage = [&](TTestHPGL& W) {
      if (With == 0) return;
      const TPoint Dots[] = {{3000, 3000}, {6000, 3000}, {3000, 5000}};
      const int32_t Ones[] = {1, 1};
      W.DrawPolyline(Dots, 1);
      W.DrawPolyPolyline(Dots + 1, Ones, 2);
    };
    const std::string Name = With ? "dots" : "no_dots";
    Save(E, Name);
    Ink[With] = Inked(Name);
  }
  EXPECT_GE(Ink[1], Ink[0] + 3);
}

// ---------------------------------------------------------------- large fills

using test::TRings;

// The points a polygon (PM0 to PM2) may hold: hp2xx 3.4.4 fails from
// about 11,000.
constexpr int64_t PolygonBound = 8000;

// The writer with a page of fills alone (the drawing's lines left out),
// keeping the rings of every poly-polygon it is given: the fill the page
// draws, in plotter units.
class TFillsOnly : public TqdCADtoHPGL {
public:
  using TqdCADtoHPGL::TqdCADtoHPGL;
  std::vector<TRings> Given;
  void DrawPolyline(const TPoint*, int32_t) override {}
  void DrawPolyPolyline(const TPoint*, const int32_t*, int32_t) override {}
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override {
    Given.push_back(test::RingsOf(Points, Counts, Count));
    TqdCADtoHPGL::DrawPolyPolygon(Points, Counts, Count);
  }
  void DrawPolygon(const TPoint* Points, int32_t Count) override {
    Given.push_back({std::vector<TPoint>(Points, Points + std::max(Count, 0))});
    TqdCADtoHPGL::DrawPolygon(Points, Count);
  }
};

// hp2xx's picture of a page as ink over the plot area: it fits the plot
// area (240 x 177.5 mm) into its 200 mm square at 75 dots an inch, 16.256
// plotter units a pixel, with the plot area's origin at the lower left
// corner of pixel (1, Height - 2).  Pixel (I, J) of the grid is pixel
// (I, Height - 1 - J) of the picture.
test::TInkGrid Hp2xxInk(const TDib& Png) {
  const double UnitsPerPixel = (25.4 / 75) / (0.025 * 200 / 240);
  test::TInkGrid Ink(Png.GetWidth(), Png.GetHeight(), UnitsPerPixel, TPoint{-16, -16});
  for (int32_t J = 0; J < Png.GetHeight(); ++J)
    for (int32_t I = 0; I < Png.GetWidth(); ++I)
      Ink.Ink[std::size_t(J) * std::size_t(Png.GetWidth()) + std::size_t(I)] =
          !test::IsWhite(Png.GetPixel(I, Png.GetHeight() - 1 - J));
  return Ink;
}

// A ring of N points round a flower of seven petals in the middle of the
// page (drawing units; the page also holds a LINE (0,0) to (160,90)).
test::TFRings Flower(int32_t N) {
  std::vector<TF2DPoint> Ring;
  for (int32_t I = 0; I < N; ++I) {
    const double A = 2 * M_PI * I / N;
    const double R = 40 * (0.7 + 0.25 * std::sin(7 * A));
    Ring.push_back(TF2DPoint{80 + R * std::cos(A), 45 + R * std::sin(A)});
  }
  return {Ring};
}

// Solid fills of more points than a polygon may hold go out as polygons
// of at most 8,000 points (our own reading of the file), pieces of the
// fill, and hp2xx converts the file (it crashed, exit 139, from about
// 11,000 points in one polygon): the fills' fixtures (1,635 copies of one
// self-crossing ring, in one polygon of 21,255 points before; a star of
// 1,751 points reaching 4e9 units with a bow-tie, within the bound), a
// ring of 60,000 points round a flower and a band of 59,000 points wound
// twelve times round (fills that cut cheaply: pieces, not the one polygon
// a fill whose pieces cost more goes out as).  Our reading inks the rings'
// even-odd fill apart from what lies within 0.6 units of an edge, and so
// does hp2xx's picture, apart from the fill's one-pixel border and what
// lies within 1.5 pixels of an edge (hp2xx inks a pixel past a fill's
// right and upper edges), within the share of the CGM comparison of a
// reader's picture.  hp2xx misreads even-odd fills where many edges cross
// one scan line (it fills the star's whole disc, as it did before; 30
// nested rectangles get stray bars, and so do the band's windings), so
// the star's and the band's pictures are not compared.
TEST_F(HPGLExport, LargeFillsArePolygonsHp2xxReads) {
  struct TCase {
    const char* Name;
    test::TFRings Rings;
    bool Picture;  // hp2xx's picture is compared
  };
  const auto Fixture = [](const char* Name) {
    return test::ReadRingsFile(std::string(QD_TESTDATA_DIR) + "/fills/" + Name + ".rings");
  };
  const TCase Cases[] = {
      {"copies-of-one-ring", Fixture("copies-of-one-ring"), true},
      {"star-and-bowtie", Fixture("star-and-bowtie"), false},
      {"flower_60000", Flower(60000), true},
      {"spiral_59000", test::Spiral(59000, 12, 160), false},
  };
  for (const TCase& C : Cases) {
    auto Drawing = test::NewImage();
    test::AddRingFill(*Drawing, C.Rings, 0xFF0000);
    TFillsOnly E(Drawing.get());
    std::string Bytes;
    const std::string Name = std::string("large_fill_") + C.Name;
    const test::THPGLFile F = Save(E, Name, &Bytes);
    ASSERT_EQ(F.Pages.size(), 1u) << C.Name;
    ASSERT_EQ(E.Given.size(), 1u) << C.Name;
    const TRings& Drawn = E.Given[0];
    // No polygon over the bound.
    const std::vector<int64_t>& Sizes = F.Pages[0].PolygonPoints;
    ASSERT_FALSE(Sizes.empty()) << C.Name;
    EXPECT_LE(*std::max_element(Sizes.begin(), Sizes.end()), PolygonBound) << C.Name;
    EXPECT_EQ(F.Pages[0].Rectangles, 0) << C.Name;

    // Our reading: the fills' union against the rings' fill, about 1000
    // pixels across the rings' box.
    std::vector<TPoint> All;
    for (const auto& R : Drawn) All.insert(All.end(), R.begin(), R.end());
    TRect Box = PointBounds(All.data(), All.size());
    Box = TRect{std::max(Box.Left, 0), std::max(Box.Top, 0), std::min(Box.Right, TqdCADtoHPGL::PlotWidth),
                std::min(Box.Bottom, TqdCADtoHPGL::PlotHeight)};
    const double Unit = std::max(1.0, std::ceil((Box.Right - Box.Left) / 1000.0));
    const TPoint Origin{Box.Left - 2, Box.Top - 2};
    const int32_t W = int32_t((Box.Right - Box.Left) / Unit) + 5, H = int32_t((Box.Bottom - Box.Top) / Unit) + 5;
    test::TInkGrid Want(W, H, Unit, Origin);
    Want.FillEvenOdd(Drawn);
    test::TInkGrid Got(W, H, Unit, Origin);
    std::string FillProblems;
    for (const TRings& Fill : test::HPGLFills(Bytes, &FillProblems)) Got.FillEvenOdd(Fill);
    EXPECT_EQ(FillProblems, "") << C.Name;
    std::vector<TPoint> Where;
    int64_t Differ = test::InkDifferences(Want, Got, Drawn, 0.6, &Where);
    EXPECT_GT(Want.Count(), int64_t(W) * H / 50) << C.Name;
    EXPECT_EQ(Differ, 0) << C.Name << ": " << Want.Count() << " pixels inked, " << Got.Count()
                         << " written; the first at " << (Differ > 0 ? Where[0].X : 0) << ","
                         << (Differ > 0 ? Where[0].Y : 0);

    if (!HasTool || !C.Picture) continue;
    // hp2xx's picture against the rings' fill over the plot area.
    const TDib Png = test::ReadPngFile(Path(Name) + "-1.png");
    if (Png.GetWidth() != 593 || Png.GetHeight() != 439) {
      ADD_FAILURE() << C.Name << ": no picture of 593 x 439 pixels from hp2xx";
      continue;
    }
    const test::TInkGrid Picture = Hp2xxInk(Png);
    test::TInkGrid Fill(Picture.Width, Picture.Height, Picture.Unit, Picture.Origin);
    Fill.FillEvenOdd(Drawn);
    // hp2xx draws stray bars of its own across a fill where a scan line
    // meets vertices (a 6,000-point ring whole shows them too): the
    // pixels that differ stay within the share of the CGM comparison of a
    // reader's picture, 5 % of the rings' box, and so does the share of ink
    // in the box.
    Differ = test::InkDifferences(Fill, Picture, Drawn, 1.5 * Picture.Unit, &Where);
    const TRect Pixels{int32_t((Box.Left - Picture.Origin.X) / Picture.Unit),
                       int32_t((Box.Top - Picture.Origin.Y) / Picture.Unit),
                       int32_t((Box.Right - Picture.Origin.X) / Picture.Unit),
                       int32_t((Box.Bottom - Picture.Origin.Y) / Picture.Unit)};
    const int64_t BoxPixels = int64_t(Pixels.Right - Pixels.Left + 1) * (Pixels.Bottom - Pixels.Top + 1);
    int64_t FillInBox = 0, InkInBox = 0;
    for (int32_t J = std::max(Pixels.Top, 0); J <= std::min(Pixels.Bottom, Picture.Height - 1); ++J)
      for (int32_t I = std::max(Pixels.Left, 0); I <= std::min(Pixels.Right, Picture.Width - 1); ++I) {
        FillInBox += Fill.At(I, J);
        InkInBox += Picture.At(I, J);
      }
    EXPECT_GT(FillInBox, BoxPixels / 10) << C.Name;
    EXPECT_LE(double(Differ), 0.05 * double(BoxPixels))
        << C.Name << ": " << Fill.Count() << " pixels of the fill, " << Picture.Count()
        << " inked by hp2xx; the first of " << Differ << " that differ at " << (Differ > 0 ? Where[0].X : 0) << ","
        << (Differ > 0 ? Where[0].Y : 0);
    EXPECT_NEAR(double(InkInBox) / double(BoxPixels), double(FillInBox) / double(BoxPixels), 0.05) << C.Name;
  }
}

// The bytes of Rings as one polygon, the form of the build before the
// bound and of a fill whose pieces would cost more: "PUx,y;" and "PM0;",
// each ring's points, its move back to its start and "PM1;", then
// "PM2;FP;", each a line.
int64_t OnePolygonBytes(const TRings& Rings) {
  auto Digits = [](int32_t V) { return int64_t(std::to_string(V).size()); };
  auto Point = [&](const TPoint& Q) { return 2 + Digits(Q.X) + 1 + Digits(Q.Y) + 1 + 2; };
  int64_t Bytes = 0;
  for (const auto& R : Rings) {
    if (R.empty()) continue;
    if (Bytes == 0) Bytes = Point(R[0]) + 6 + 9;
    for (const TPoint& Q : R) Bytes += Point(Q);
    if (R.back() != R.front()) Bytes += Point(R.front());
    Bytes += 6;
  }
  return Bytes;
}

// A ring as the file holds it, without the move back to its start.
std::vector<TPoint> Open(std::vector<TPoint> R) {
  if (R.size() > 1 && R.back() == R.front()) R.pop_back();
  return R;
}

// Fills whose rings cross one another densely, where pieces that each
// fill even-odd alone grow with the crossings (as the square of the
// points): the writer's bytes stay within three times the fill as one
// polygon and the splitter's counted steps within a constant times the
// points, and such a fill goes out as that one polygon, every ring of it
// point for point (the form of the build before the bound, which readers
// with a small polygon buffer cannot read).  The shared fixture (2,064
// rings, 91,000 points reaching the 32-bit limits) and fills from a seed
// over a square of 5,000 or 7,000 drawing units that the page fits: a
// random ring, three random rings over one square, random triangles and a
// random set of tangles of up to 4,000 points.  A set of small tangles (up
// to 40 points, each within 50 to 300 units) parts cheaply and goes out as
// pieces of at most 8,000 points that ink the rings' even-odd fill.  The build
// that brought the bound wrote 111 MB for the fixture, 198 MB for the
// random ring and 127 MB for the triangles (against 1.25, 0.83 and 1.23 MB
// as one polygon), taking seconds each and a gigabyte and more of memory
// for larger fills.
TEST_F(HPGLExport, DenselyCrossingFillsCostAFewTimesTheirPolygon) {
  struct TCase {
    const char* Name;
    test::TFRings Rings;
    bool Whole;  // goes out as one polygon
  };
  const TCase Cases[] = {
      {"dense-crossing-rings",
       test::ReadRingsFile(std::string(QD_TESTDATA_DIR) + "/fills/dense-crossing-rings.rings"), true},
      {"random_ring_60000", test::RandomRings(1, {60000}, 7000), true},
      {"three_random_rings_30000", test::RandomRings(2, {30000, 30000, 30000}, 7000), true},
      {"random_triangles_20000", test::RandomTriangles(3, 20000, 5000), true},
      {"random_ring_set_80000", test::RandomRingSet(4, 80000, 7000, 4000, 700, 7000), true},
      {"small_tangles_40000", test::RandomRingSet(5, 40000, 7000, 40, 50, 300), false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Drawing = test::NewImage();
    test::AddRingFill(*Drawing, C.Rings, 0xFF0000);
    TFillsOnly E(Drawing.get());
    const std::string Bytes = test::SavePDF(E);
    const test::THPGLFile F = test::ReadHPGL(Bytes);
    EXPECT_EQ(F.Problems, "");
    ASSERT_EQ(F.Pages.size(), 1u);
    ASSERT_EQ(E.Given.size(), 1u);
    // (The page fits the plot area: the writer cuts nothing off.)
    int64_t Points = 0;
    for (const auto& R : E.Given[0]) {
      Points += int64_t(R.size());
      for (const TPoint& Q : R)
        ASSERT_TRUE(Q.X >= 0 && Q.X <= TqdCADtoHPGL::PlotWidth && Q.Y >= 0 && Q.Y <= TqdCADtoHPGL::PlotHeight);
    }
    // The file: its head, the page's line and the fill.
    const int64_t Whole = OnePolygonBytes(E.Given[0]);
    EXPECT_LE(int64_t(Bytes.size()), 3 * Whole + 1000) << Bytes.size() << " bytes, one polygon " << Whole;
    EXPECT_LE(E.GetCutSteps(), 320 * (Points + PolygonBound)) << Points << " points";
    EXPECT_GT(E.GetCutSteps(), 0);
    const std::vector<int64_t>& Sizes = F.Pages[0].PolygonPoints;
    ASSERT_FALSE(Sizes.empty());
    std::string FillProblems;
    const std::vector<TRings> Fills = test::HPGLFills(Bytes, &FillProblems);
    EXPECT_EQ(FillProblems, "");
    if (C.Whole) {
      // One polygon of every ring as drawn.
      ASSERT_EQ(Fills.size(), 1u);
      EXPECT_EQ(F.Pages[0].Rectangles, 0);
      EXPECT_GT(Sizes[0], PolygonBound);
      // (in the order of their left ends)
      TRings Written, Given;
      for (const auto& R : Fills[0]) Written.push_back(Open(R));
      for (const auto& R : E.Given[0]) Given.push_back(Open(R));
      const auto Less = [](const std::vector<TPoint>& A, const std::vector<TPoint>& B) {
        return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](TPoint P, TPoint Q) {
          return P.X != Q.X ? P.X < Q.X : P.Y < Q.Y;
        });
      };
      std::sort(Written.begin(), Written.end(), Less);
      std::sort(Given.begin(), Given.end(), Less);
      EXPECT_TRUE(Written == Given);
      continue;
    }
    EXPECT_LE(*std::max_element(Sizes.begin(), Sizes.end()), PolygonBound);
    EXPECT_GT(Sizes.size(), 2u);
    // The pieces' union inks the rings' even-odd fill (a grid of about
    // 700 pixels across the plot area).
    const double Unit = 14;
    const TPoint Origin{-28, -28};
    const int32_t W = int32_t(TqdCADtoHPGL::PlotWidth / Unit) + 5, H = int32_t(TqdCADtoHPGL::PlotHeight / Unit) + 5;
    test::TInkGrid Want(W, H, Unit, Origin);
    Want.FillEvenOdd(E.Given[0]);
    test::TInkGrid Got(W, H, Unit, Origin);
    for (const TRings& Fill : Fills) Got.FillEvenOdd(Fill);
    std::vector<TPoint> Where;
    const int64_t Differ = test::InkDifferences(Want, Got, E.Given[0], 0.6, &Where);
    EXPECT_GT(Want.Count(), int64_t(W) * H / 50);
    EXPECT_EQ(Differ, 0) << Want.Count() << " pixels inked, " << Got.Count() << " written; the first at "
                         << (Differ > 0 ? Where[0].X : 0) << "," << (Differ > 0 ? Where[0].Y : 0);
  }
}

// What the splitter has not parted when its work is used up goes out as
// rectangles (RA) of whole plotter units, so still no polygon holds more
// than 8,000 points: 2100 different triangles over one 40-unit square,
// with no work allowed (the whole set left over).  hp2xx converts the
// file, and our reading inks the triangles' even-odd fill (the unit
// squares whose middle lies inside).
TEST_F(HPGLExport, WhatTheSplitterLeavesGoesOutInRectangles) {
  AddLine(*Image, P(0, 0), P(160, 90));
  Image->RecalcExtents();
  TRings Set;
  std::vector<TPoint> All;
  for (int32_t I = 0; I < 2100; ++I) {
    Set.push_back({{1000, 1000 + I % 41}, {1040, 1000 + I / 41 % 41}, {1000 + I / 1681, 1040}});
    All.insert(All.end(), Set.back().begin(), Set.back().end());
  }
  const std::vector<int32_t> Counts(Set.size(), 3);
  TTestHPGL E(Image.get());
  E.SetCutStepsPerPoint(0);
  E.OnPage = [&](TTestHPGL& W) {
    W.Fill(0x0000FF);
    W.DrawPolyPolygon(All.data(), Counts.data(), int32_t(Counts.size()));
  };
  std::string Bytes;
  const test::THPGLFile F = Save(E, "leftover", &Bytes);
  ASSERT_EQ(F.Pages.size(), 1u);
  EXPECT_GT(F.Pages[0].Rectangles, 10);
  for (const int64_t Size : F.Pages[0].PolygonPoints) EXPECT_LE(Size, PolygonBound);
  const TPoint Origin{990, 990};
  test::TInkGrid Want(60, 60, 1, Origin);
  Want.FillEvenOdd(Set);
  test::TInkGrid Got(60, 60, 1, Origin);
  for (const TRings& Fill : test::HPGLFills(Bytes)) Got.FillEvenOdd(Fill);
  std::vector<TPoint> Where;
  const int64_t Differ = test::InkDifferences(Want, Got, Set, 0.6, &Where);
  EXPECT_GT(Want.Count(), 100);
  EXPECT_EQ(Differ, 0) << Want.Count() << " pixels inked, " << Got.Count() << " written; the first at "
                       << (Differ > 0 ? Where[0].X : 0) << "," << (Differ > 0 ? Where[0].Y : 0);
  EXPECT_NEAR(double(Got.Count()), double(Want.Count()), 0.05 * double(Want.Count()));
}

// ---------------------------------------------------------------- raster images

// An upright image placed by its rectangle turns a quarter and goes out
// with width and height exchanged; each row carries 4 bytes a pixel and the
// rows equal the height; one turned by 45 degrees is left out; lines drawn
// after a raster block are still drawn.
TEST_F(HPGLExport, RasterBlocks) {
  AddLine(*Image, P(0, 0), P(100, 100));
  Image->RecalcExtents();
  const auto Bitmap = HalvedBitmap(30, 12);
  const TPoint After[] = {{0, 7000}, {9000, 7000}};
  TTestHPGL E(Image.get());
  E.OnPage = [&](TTestHPGL& W) {
    W.DrawImage(TRect{1000, 1000, 4000, 2200}, Bitmap.get());
    W.DrawImageCorners({5000, 1000}, {5707, 1707}, {5000, 2414}, {4293, 1707}, Bitmap.get());  // 45 degrees
    W.Stroke(0x0000FF);
    W.Fill(0x0000FF);
    W.DrawPolyline(After, 2);
  };
  std::string Bytes;
  const test::THPGLFile F = Save(E, "raster", &Bytes);
  ASSERT_EQ(F.Pages.size(), 1u);
  ASSERT_EQ(F.Pages[0].Rasters.size(), 1u);
  const test::THPGLRaster& R = F.Pages[0].Rasters[0];
  EXPECT_EQ(R.Width, 12);
  EXPECT_EQ(R.Height, 30);
  EXPECT_EQ(R.Rows, 30);
  EXPECT_EQ(R.BadRows, 0);
  EXPECT_EQ(F.Pages[0].StrokesAfterRaster, 1);
  // Destination size: the image's page size less its share 1 / 3.39.
  EXPECT_NE(Bytes.find("PU;PA1000,1000;" + ESC + "%1A" + ESC + "*v1N"), std::string::npos);
  EXPECT_NE(Bytes.find(ESC + "*t846H" + ESC + "*t2115V" + ESC + "*r3A" + ESC + "*b10M"), std::string::npos);
  EXPECT_NE(Bytes.find(ESC + "*rC" + ESC + "%1B" + "PU;\r\n"), std::string::npos);
  if (HasTool) {
    EXPECT_GT(Inked("raster"), 300);  // the line after the block
  }
}

// Image entities of the drawing, upright and turned by a quarter, go out
// as raster blocks; the 4-byte pixels hold half the 24-bit colour value.
TEST_F(HPGLExport, ImageEntitiesOfTheDrawing) {
  const auto Bitmap = HalvedBitmap(16, 8);
  for (double Angle : {0.0, 90.0}) {
    auto E = std::make_unique<TqdDXFImageEnt>();
    E->SetPictureGraphic(Bitmap.get());
    const double A = Angle * M_PI / 180;
    E->SetPoint(P(Angle * 2, 0));
    E->SetUVector(P(std::cos(A) * 5, std::sin(A) * 5));
    E->SetVVector(P(-std::sin(A) * 5, std::cos(A) * 5));
    E->SetImageSize(TFPoint{16, 8, 1});
    test::Place(*Image, std::move(E));
  }
  Image->RecalcExtents();
  TqdCADtoHPGL E(Image.get());
  std::string Bytes;
  const test::THPGLFile F = Save(E, "image_entities", &Bytes);
  ASSERT_EQ(F.Pages.size(), 1u);
  ASSERT_EQ(F.Pages[0].Rasters.size(), 2u);
  for (const test::THPGLRaster& R : F.Pages[0].Rasters) {
    EXPECT_EQ(int64_t(R.Width) * R.Height, 16 * 8);
    EXPECT_EQ(R.Rows, R.Height);
    EXPECT_EQ(R.BadRows, 0);
  }
  // Red $FF0000 / 2 = $7F8000, blue $0000FF / 2 = $00007F.
  EXPECT_NE(Bytes.find(std::string("\x00\x7F\x80\x00", 4)), std::string::npos);
  EXPECT_NE(Bytes.find(std::string("\x00\x00\x00\x7F", 4)), std::string::npos);
}

// ---------------------------------------------------------------- the save

// A failing pass writes nothing and the file it was to replace stays; two
// saves by one writer give equal bytes.
TEST_F(HPGLExport, FailedSaveWritesNothingAndSavesRepeat) {
  for (int I = 0; I < 10; ++I) AddLine(*Image, P(I, 0), P(I, 10), I + 1);
  Image->RecalcExtents();
  TTestHPGL E(Image.get());
  E.RaiseInPolyline = true;
  TMemoryStream Stream;
  EXPECT_THROW(E.SaveToStream(Stream), Exception);
  EXPECT_EQ(Stream.GetSize(), 0);
  const std::string Target = Path("failed.plt");
  test::WriteFile(Target, "kept");
  EXPECT_THROW(E.SaveToFile(Target), Exception);
  EXPECT_EQ(test::ReadFile(Target), "kept");
  EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
  E.RaiseInPolyline = false;
  std::string First;
  Save(E, "again", &First);
  EXPECT_EQ(test::SavePDF(E), First);
  EXPECT_EQ(test::ReadHPGL(First).PenColors.size(), 10u);
}

}  // namespace
}  // namespace qd
