// The drawing of fills, gradients, hatches, pattern fills, multi-polygons,
// wipeouts, raster images and OLE frames, on screen (pixels, with GDI+ and
// without) and in export mode (events); the drawing into metafiles.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "document/support/DocumentTestSupport.h"
#include "drawing/support/DrawingTestSupport.h"
#include "graphics/GDIPLUS.h"
#include "graphics/qdBitmap.h"
#include "graphics/qdOle.h"
#include "platform/support/OleTestSupport.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Raster.h"

namespace qd {
namespace {

using test::AddRectanglePath;
using test::AddToModel;
using test::NewImage;
using test::Render;
using test::Rgb;
using test::TEventRecorder;

// Surface colours (0x00RRGGBB).
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Black = 0x000000;
constexpr uint32_t Red = 0xFF0000;
constexpr uint32_t Green = 0x00FF00;
constexpr uint32_t Blue = 0x0000FF;

// GDI+ on or off for the length of a scope (images made in it see it).
class TGdiPlusSwitch {
public:
  explicit TGdiPlusSwitch(bool On) : Old(GdiPlusAvailable) { GdiPlusAvailable = On; }
  ~TGdiPlusSwitch() { GdiPlusAvailable = Old; }

private:
  bool Old;
};

// An image showing exactly the box (0, 0)-(100, 100) of drawing units.
std::unique_ptr<TqdCADImage> FramedImage() {
  auto Image = NewImage();
  Image->SetWithoutBorder(true);
  return Image;
}
void ShowBox(TqdCADImage& Image, double X1, double Y1, double X2, double Y2) {
  Image.RecalcExtents();
  Image.SetFixedExtents(TFRect{{X1, Y2, 0}, {X2, Y1, 0}});
}
// The surface pixel of drawing point (X, Y) when (0, 0)-(100, 100) is drawn
// onto Size x Size pixels.
uint32_t At(const TSurface& S, double X, double Y, int32_t Size = 100) {
  const double K = Size / 100.0;
  return Rgb(S, int32_t(std::floor(X * K)), int32_t(std::floor((100.0 - Y) * K)));
}

void AddSquare(TF2DPointList& L, double X0, double Y0, double X1, double Y1) {
  L.Add({X0, Y0});
  L.Add({X1, Y0});
  L.Add({X1, Y1});
  L.Add({X0, Y1});
}

TqdCADPolyPolygon* AddRegion(TqdCADImage& Image, std::vector<std::array<double, 4>> Squares, int32_t Color = 1) {
  auto P = std::make_unique<TqdCADPolyPolygon>();
  for (const auto& Q : Squares) AddSquare(*P->AddBoundary(), Q[0], Q[1], Q[2], Q[3]);
  P->SetColor(int32_t(Color == 1 ? 0x0000FF : Color));
  return AddToModel(Image, std::move(P));
}

// ---------------------------------------------------------------- filled regions

TEST(FilledRegions, NestedBoundariesLeaveARingAndOneBoundaryIsAPolygon) {
  for (const bool GdiPlus : {true, false}) {
    TGdiPlusSwitch Switch(GdiPlus);
    auto Image = FramedImage();
    AddRegion(*Image, {{10, 10, 90, 90}, {30, 30, 70, 70}});
    AddRegion(*Image, {{92, 2, 98, 8}});
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 100, 100);
    EXPECT_EQ(At(S, 20, 50), Red) << GdiPlus;   // in the ring
    EXPECT_EQ(At(S, 50, 50), White) << GdiPlus;  // the hole
    EXPECT_EQ(At(S, 95, 5), Red) << GdiPlus;
    EXPECT_EQ(At(S, 5, 5), White) << GdiPlus;
  }
  // Exported: the ring as its two boundaries in one poly-polygon (the
  // writers fill it by the even-odd rule), the single square as one
  // polygon, each after the brush colour; to an exporter that takes no
  // poly-polygons, the ring as region rectangles.
  for (const bool Rings : {true, false}) {
    SCOPED_TRACE(Rings ? "poly-polygon" : "no poly-polygon event");
    auto Image = FramedImage();
    AddRegion(*Image, {{10, 10, 90, 90}, {30, 30, 70, 70}});
    AddRegion(*Image, {{92, 2, 98, 8}});
    ShowBox(*Image, 0, 0, 100, 100);
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    if (!Rings) Rec.Unbind("PolyPolygon");
    const TRasterWork Before = RasterWork;
    Image->DrawForExport(TRect{0, 0, 100, 100});
    const auto Fills = Rec.Named("FillRects");
    const auto RingSets = Rec.Named("PolyPolygon");
    const auto Polygons = Rec.Named("Polygon");
    ASSERT_EQ(Polygons.size(), 1u);
    EXPECT_EQ(Polygons[0]->Points.size(), 5u);  // closed: the first point again
    if (Rings) {
      EXPECT_EQ(Fills.size(), 0u);
      ASSERT_EQ(RingSets.size(), 1u);
      EXPECT_EQ(RingSets[0]->Counts, std::vector<int32_t>({5, 5}));
      // Each boundary is its square, in whichever direction the page's Y
      // runs.
      const TPoint* P = RingSets[0]->Points.data();
      for (const auto& [Lo, Hi] : {std::pair{10, 90}, std::pair{30, 70}}) {
        EXPECT_EQ(PointBounds(P, 5), TRect({Lo, Lo, Hi, Hi}));
        P += 5;
      }
      // No region is made of it.
      EXPECT_EQ(RasterWork.Edges - Before.Edges, 0u);
    } else {
      EXPECT_EQ(RingSets.size(), 0u);
      ASSERT_EQ(Fills.size(), 1u);
      // The ring: the rectangles cover 80 x 80 minus 40 x 40.
      int64_t Area = 0;
      for (const TRect& R : Fills[0]->Rects) Area += int64_t(R.Right - R.Left) * (R.Bottom - R.Top);
      EXPECT_EQ(Area, 80 * 80 - 40 * 40);
    }
    int32_t BrushColours = 0;
    for (const auto* E : Rec.Named("SetColor")) BrushColours += E->Values[0] == 0x0000FF && E->Values[1] == ckBrush;
    EXPECT_EQ(BrushColours, 2);
  }
}

TEST(FilledRegions, RegionsFarLargerThanTheTargetAreMadeOnlyWhereTheyShow) {
  // Regions a hundred million pixels wide in a 100 x 100 target: a square,
  // and one whose right side slants, so that none of its rows share their
  // spans.  Made whole, the slanted one takes a hundred million scan lines;
  // made where it shows, about the target's hundred.
  for (const bool GdiPlus : {true, false}) {
    for (const double Slant : {0.0, 1.0}) {
      SCOPED_TRACE(std::string(GdiPlus ? "GDI+" : "no GDI+") + (Slant != 0 ? ", slanted" : ", square"));
      TGdiPlusSwitch Switch(GdiPlus);
      auto Image = FramedImage();
      auto P = std::make_unique<TqdCADPolyPolygon>();
      TF2DPointList& B = *P->AddBoundary();
      for (const TF2DPoint Q : {TF2DPoint{-1e8, -1e8}, TF2DPoint{1e8 + 1e6 * Slant, -1e8}, TF2DPoint{1e8, 50},
                                TF2DPoint{-1e8, 50}})
        B.Add(Q);
      P->SetColor(0x0000FF);
      AddToModel(*Image, std::move(P));
      ShowBox(*Image, 0, 0, 100, 100);
      const TRasterWork Before = RasterWork;
      const TSurface S = Render(*Image, 100, 100);
      EXPECT_LE(RasterWork.ScanLines - Before.ScanLines, 1000u);
      EXPECT_LE(RasterWork.Edges - Before.Edges, 100u);
      EXPECT_EQ(At(S, 50, 25), Red);
      EXPECT_EQ(At(S, 50, 75), White);
    }
  }
}

// A solid fill of one boundary goes out as its polygon, and then no
// region of it is made: a ring of 2,000 random points, which crosses
// itself on every row (its region holds hundreds of spans a row), costs no
// raster work exported or recorded into a metafile, and on a canvas
// without GDI+ only the canvas's own fill of its edges.
TEST(FilledRegions, AOneBoundaryFillDrawnAsItsPolygonMakesNoRegion) {
  constexpr int32_t N = 2000;
  // (Images see the GDI+ switch of when they are made.)
  auto MakeImage = [] {
    auto Image = FramedImage();
    auto P = std::make_unique<TqdCADPolyPolygon>();
    TF2DPointList& B = *P->AddBoundary();
    uint64_t State = 5;
    auto Next = [&State] {
      State = State * 6364136223846793005ULL + 1442695040888963407ULL;
      return double((State >> 33) % 8001) / 100.0;
    };
    for (int32_t I = 0; I < N; ++I) {
      const double X = 10 + Next();
      B.Add({X, 10 + Next()});
    }
    P->SetColor(0x0000FF);
    AddToModel(*Image, std::move(P));
    ShowBox(*Image, 0, 0, 100, 100);
    return Image;
  };
  {
    SCOPED_TRACE("exported");
    auto Image = MakeImage();
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    const TRasterWork Before = RasterWork;
    Image->DrawForExport(TRect{0, 0, 100, 100});
    EXPECT_EQ(RasterWork.Edges - Before.Edges, 0u);
    EXPECT_EQ(RasterWork.ScanLines - Before.ScanLines, 0u);
    const auto Polygons = Rec.Named("Polygon");
    ASSERT_EQ(Polygons.size(), 1u);
    EXPECT_EQ(Polygons[0]->Points.size(), std::size_t(N + 1));  // closed
    EXPECT_EQ(Rec.Count("FillRects"), 0);
  }
  {
    SCOPED_TRACE("into a metafile");
    TGdiPlusSwitch Switch(true);
    auto Image = MakeImage();
    const TRasterWork Before = RasterWork;
    const std::unique_ptr<TMetafile> Picture = Image->DrawToMetafile(100, 100);
    ASSERT_NE(Picture, nullptr);
    EXPECT_EQ(RasterWork.Edges - Before.Edges, 0u);
  }
  {
    SCOPED_TRACE("on a canvas without GDI+");
    TGdiPlusSwitch Switch(false);
    auto Image = MakeImage();
    const TRasterWork Before = RasterWork;
    const TSurface S = Render(*Image, 100, 100);
    EXPECT_LE(RasterWork.Edges - Before.Edges, uint64_t(N + 1));
    EXPECT_GT(test::CountInk(S), 1000);
  }
}

// ---------------------------------------------------------------- hatches

TqdCADHatch* AddHatch(TqdCADImage& Image, uint8_t Style) {
  auto H = std::make_unique<TqdCADHatch>();
  AddRectanglePath(*H, 10, 10, 90, 90);
  // ANSI31: lines at 45 degrees, 3.175 apart.
  auto L = std::make_unique<TqdHatchPatternLine>();
  L->Angle = 45;
  L->Offset = {-3.175 * std::sin(std::numbers::pi / 4), 3.175 * std::cos(std::numbers::pi / 4), 0};
  H->AddPatternLine(std::move(L));
  H->SetFillStyle(Style);
  H->SetColor(0x0000FF);
  return AddToModel(Image, std::move(H));
}

TEST(Hatches, FillStylesDrawNothingABrushOrThePatternLines) {
  struct TCase {
    uint8_t Style;
    const char* Name;
  };
  for (const TCase& C : {TCase{1, "not filled"}, TCase{5, "brush 5"}, TCase{8, "pattern lines"}}) {
    auto Image = FramedImage();
    AddHatch(*Image, C.Style);
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 100, 100);
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    if (C.Style == 1) {
      EXPECT_TRUE(Rec.Geometry().empty()) << C.Name;
      EXPECT_EQ(test::CountInk(S), 0) << C.Name;
    } else if (C.Style == 5) {
      // The brush colour, then its style (5, brush), then the region.
      std::vector<std::string> Order;
      for (const auto& E : Rec.Events)
        if ((E.Name == "SetColor" && E.Values[1] == ckBrush && E.Values[0] == 0x0000FF) ||
            (E.Name == "SetStyle") || E.Name == "FillRects")
          Order.push_back(E.Name);
      EXPECT_EQ(Order, (std::vector<std::string>{"SetColor", "SetStyle", "FillRects"})) << C.Name;
      ASSERT_EQ(Rec.Count("SetStyle"), 1);
      EXPECT_EQ(Rec.Named("SetStyle")[0]->Values, (std::vector<int32_t>{5, ckBrush}));
      // On screen a hatch brush: some pixels of the square, not all.
      const int64_t Ink = test::CountInk(S);
      EXPECT_GT(Ink, 500) << C.Name;
      EXPECT_LT(Ink, 80 * 80 / 2) << C.Name;
    } else {
      // Pattern lines: one two-point polyline per piece inside the square.
      const auto Lines = Rec.Named("Polyline");
      EXPECT_GT(Lines.size(), 30u);
      for (const auto* L : Lines) {
        ASSERT_EQ(L->Points.size(), 2u);
        for (const TPoint& P : L->Points) {
          EXPECT_GE(P.X, 9);
          EXPECT_LE(P.X, 91);
        }
      }
      EXPECT_EQ(At(S, 5, 50), White);
      EXPECT_GT(test::CountInk(S), 1000);
    }
  }
}

// ---------------------------------------------------------------- gradients

TqdCADGradientPolygon* AddGradient(TqdCADImage& Image, uint8_t Type, double Angle = 0) {
  auto G = std::make_unique<TqdCADGradientPolygon>();
  AddSquare(*G->AddBoundary(), 10, 10, 90, 90);
  G->SetGradientType(Type);
  G->SetGradientAngle(Angle);
  G->SetGradientColorCAD(0, TqdColorCAD{1, 0x0000FF, ""});   // red
  G->SetGradientColorCAD(1, TqdColorCAD{1, 0xFF0000, ""});   // blue
  return AddToModel(Image, std::move(G));
}

// A gradient over (10, 10)-(90, 90) drawn onto 100 x 100 pixels, with GDI+
// or without.
TSurface RenderGradient(bool GdiPlus, uint8_t Type, double Angle = 0) {
  TGdiPlusSwitch Switch(GdiPlus);
  auto Image = FramedImage();
  AddGradient(*Image, Type, Angle);
  ShowBox(*Image, 0, 0, 100, 100);
  return Render(*Image, 100, 100);
}

TEST(Gradients, GdiPlusTheGradientFillAndItsFallback) {
  auto Red50 = [](uint32_t C) { return (C >> 16) > 0xC0 && (C & 0xFF) < 0x40; };
  auto Blue50 = [](uint32_t C) { return (C & 0xFF) > 0xC0 && (C >> 16) < 0x40; };
  {
    // GDI+: a linear gradient from left to right.
    const TSurface S = RenderGradient(true, 4);
    EXPECT_TRUE(Red50(At(S, 12, 50))) << std::hex << At(S, 12, 50);
    EXPECT_TRUE(Blue50(At(S, 88, 50))) << std::hex << At(S, 88, 50);
    EXPECT_EQ(At(S, 5, 50), White);
  }
  {
    // Without GDI+: the gradient fill shades top to bottom; its fallback
    // paints the first colour.
    const TSurface S = RenderGradient(false, 4);
    EXPECT_TRUE(Red50(At(S, 50, 88))) << std::hex << At(S, 50, 88);
    EXPECT_TRUE(Blue50(At(S, 50, 12))) << std::hex << At(S, 50, 12);
    const TqdGradientFillProc Bound = GradientFillEntry;
    GradientFillEntry = &GradientFillFallback;
    const TSurface F = RenderGradient(false, 4);
    GradientFillEntry = Bound;
    EXPECT_EQ(At(F, 50, 88), Red);
    EXPECT_EQ(At(F, 50, 12), Red);
    EXPECT_EQ(At(F, 5, 50), White);
  }
  {
    // Exported: the first colour as the brush, then the polygon.
    auto Image = FramedImage();
    AddGradient(*Image, 4);
    ShowBox(*Image, 0, 0, 100, 100);
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    ASSERT_EQ(Rec.Count("Polygon"), 1);
    const test::TRecordedEvent* LastBrush = nullptr;
    for (const auto& E : Rec.Events) {
      if (E.Name == "Polygon") break;
      if (E.Name == "SetColor" && E.Values[1] == ckBrush) LastBrush = &E;
    }
    ASSERT_NE(LastBrush, nullptr);
    EXPECT_EQ(LastBrush->Values[0], 0x0000FF);
  }
}

TEST(Gradients, GdiPlusColoursFollowTheDrawModeAndResolveColourCodes) {
  auto Image = NewImage();
  struct TCase {
    uint8_t DrawMode;
    int32_t Background;
    int32_t Default;
    int32_t Color;
    uint32_t Expected;
  };
  const TCase Cases[] = {
      {0, 0xFFFFFF, 0, 0x0000FF, 0xFFFF0000u},                // opaque red
      {2, 0xFFFFFF, 0, 0x123456, 0xFF808080u},                // grey mode
      {1, 0x000000, 0, 0x123456, 0xFFFFFFFFu},                // on black: white
      {1, 0x000000, 0, 0x000000, 0xFF000000u},
      {1, 0xFFFFFF, 0, 0x123456, 0xFF000000u},                // on white: black
      {1, 0x808080, 0x00FF00, 0x123456, 0xFF00FF00u},         // else the default colour
      {0, 0xFFFFFF, 0x0000FF, int32_t(ColorCodeByLayer), 0xFFFF0000u},  // codes: opaque
      {0, 0xFFFFFF, 0x0000FF, int32_t(ColorCodeByBlock), 0xFFFF0000u},
      {0, 0xFFFFFF, 0x0000FF, int32_t(ColorCodeDefault), 0xFFFF0000u},
  };
  for (const TCase& C : Cases) {
    Image->SetDrawMode(C.DrawMode);
    Image->SetBackgroundColor(C.Background);
    Image->SetDefaultColor(C.Default);
    EXPECT_EQ(Image->GdiPlusColor(C.Color), C.Expected) << std::hex << C.Color;
  }

  // A gradient whose colour is BYLAYER shows its layer's colour, opaque.
  TGdiPlusSwitch On(true);
  auto Layered = FramedImage();
  Layered->GetConverter()->LayerByName("0")->SetColor(0x00FF00);
  TqdCADGradientPolygon* G = AddGradient(*Layered, 4);
  G->SetGradientColorCAD(0, DefaultColorCAD);  // index 256: BYLAYER
  G->SetGradientColorCAD(1, DefaultColorCAD);
  ShowBox(*Layered, 0, 0, 100, 100);
  const TSurface S = Render(*Layered, 100, 100);
  EXPECT_EQ(At(S, 50, 50), Green);
}

TEST(Gradients, EveryKindIsDrawnInsideItsRegion) {
  for (uint8_t Type = 1; Type <= 9; ++Type) {
    const TSurface S = RenderGradient(true, Type, 30);
    EXPECT_EQ(At(S, 5, 5), White) << int(Type);
    EXPECT_EQ(At(S, 95, 95), White) << int(Type);
    EXPECT_NE(At(S, 50, 50), White) << int(Type);
    // Both colours show somewhere.
    bool SeenRed = false, SeenBlue = false;
    for (int32_t Y = 12; Y < 88; Y += 2)
      for (int32_t X = 12; X < 88; X += 2) {
        const uint32_t C = Rgb(S, X, Y);
        SeenRed = SeenRed || ((C >> 16) > 0xB0 && (C & 0xFF) < 0x50);
        SeenBlue = SeenBlue || ((C & 0xFF) > 0xB0 && (C >> 16) < 0x50);
      }
    EXPECT_TRUE(SeenRed && SeenBlue) << int(Type);
  }
}

// ---------------------------------------------------------------- pattern fills

TEST(PatternFills, AlignDown) {
  struct TCase {
    double Value, Start, Step, Expected;
  };
  const TCase Cases[] = {
      {100, 100, 30, 100}, {100, 0, 30, 90}, {-10, 0, 30, -30}, {0, 0, 30, 0},
      {29.999, 0, 30, 0},  {5, 10, 2.5, 5},  {7, 10, -3, 7},    {1, 1, 0, 1},
  };
  for (const TCase& C : Cases)
    EXPECT_DOUBLE_EQ(AlignDown(C.Value, C.Start, C.Step), C.Expected) << C.Value << " " << C.Start << " " << C.Step;
}

// A definition whose pattern box (100, 100)-(110, 110) holds a solid over
// its lower left quarter.
std::unique_ptr<TqdFillDefinition> QuarterDefinition(uint8_t Flags, TF2DPoint Origin, TF2DPoint Tile) {
  auto Def = std::make_unique<TqdFillDefinition>();
  Def->SetFlags(Flags);
  Def->SetStartPoint(Origin);
  Def->SetEndPoint(Tile);
  Def->SetPatternBox(TFRect{{100, 110, 0}, {110, 100, 0}});
  auto S = std::make_unique<TqdDXFSolid>();
  S->SetPoint({100, 100, 0});
  S->SetPoint1({105, 100, 0});
  S->SetPoint2({100, 105, 0});
  S->SetPoint3({105, 105, 0});
  S->Loaded(nullptr);
  Def->AddPatternEntity(std::move(S));
  return Def;
}

TqdCADFill* AddFill(TqdCADImage& Image, TqdFillDefinition* Def, double X0, double Y0, double X1, double Y1) {
  auto F = std::make_unique<TqdCADFill>();
  AddRectanglePath(*F, X0, Y0, X1, Y1);
  F->SetDefinition(Def);
  return AddToModel(Image, std::move(F));
}

TEST(PatternFills, TheBitmapWayAndTheEntityWayPlaceTheSameTiles) {
  // Tiles of 30 x 30 from the origin (5, 5); the quarter in each covers
  // (5 + 30 i .. 20 + 30 i) x (5 + 30 j .. 20 + 30 j).
  const std::unique_ptr<TqdFillDefinition> Def = QuarterDefinition(0, {5, 5}, {30, 30});
  // A fill reaching far to the left is too wide for one tiled bitmap: its
  // tiles are placed one by one.
  struct TCase {
    const char* Name;
    bool GdiPlus;
    double Left;
  };
  for (const TCase& C : {TCase{"tiled-bitmap", true, 0}, TCase{"tile-bitmaps", true, -5000},
                         TCase{"entities", false, 0}}) {
    TGdiPlusSwitch Switch(C.GdiPlus);
    auto Image = FramedImage();
    AddFill(*Image, Def.get(), C.Left, 0, 100, 100);
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 200, 200);
    test::SavePng(S, std::string("patternfill-") + C.Name);
    for (const auto& P : {std::array<double, 2>{12, 12}, {42, 42}, {72, 12}, {12, 72}, {97, 97}})
      EXPECT_NE(At(S, P[0], P[1], 200), White) << C.Name << " at " << P[0] << ", " << P[1];
    for (const auto& P : {std::array<double, 2>{27, 12}, {12, 27}, {27, 27}, {57, 57}, {2, 2}})
      EXPECT_EQ(At(S, P[0], P[1], 200), White) << C.Name << " at " << P[0] << ", " << P[1];
  }
}

TEST(PatternFills, RelativeTilesEmptyTilesAndTheTileLimit) {
  TGdiPlusSwitch Off(false);
  {
    // 25 x 50 percent of a 400 x 200 box: tiles of 100 x 100.
    const std::unique_ptr<TqdFillDefinition> Def =
        QuarterDefinition(TqdFillDefinition::FlagRelative, {0, 0}, {25, 50});
    auto Image = FramedImage();
    AddFill(*Image, Def.get(), 0, 0, 400, 200);
    Image->RecalcExtents();
    Image->SetFixedExtents(TFRect{{0, 200, 0}, {400, 0, 0}});
    const TSurface S = Render(*Image, 400, 200);
    EXPECT_NE(Rgb(S, 25, 175), White);   // (25, 25)
    EXPECT_NE(Rgb(S, 325, 75), White);   // (325, 125)
    EXPECT_EQ(Rgb(S, 75, 125), White);   // (75, 75)
    EXPECT_EQ(Rgb(S, 175, 25), White);   // (175, 175)
  }
  // A tile of no size draws nothing (no division by zero, no endless
  // loop); a tile so small that a fill would take too many of them draws
  // nothing either, also in export mode: no tile is drawn.
  for (const TF2DPoint Tile : {TF2DPoint{0, 0}, TF2DPoint{0, 10}, TF2DPoint{1e-3, 1e-3}}) {
    const std::unique_ptr<TqdFillDefinition> Def = QuarterDefinition(0, {0, 0}, Tile);
    auto Image = FramedImage();
    AddFill(*Image, Def.get(), 0, 0, 1000, 1000);
    ShowBox(*Image, 0, 0, 1000, 1000);
    EXPECT_EQ(test::CountInk(Render(*Image, 100, 100)), 0);
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 1000, 1000});
    EXPECT_EQ(Rec.Count("Polygon"), 0);
  }
  // Zoomed in, only the tiles near the view are drawn: a million tiles in
  // the fill, a handful in the export.
  const std::unique_ptr<TqdFillDefinition> Def = QuarterDefinition(0, {0, 0}, {1, 1});
  auto Image = FramedImage();
  AddFill(*Image, Def.get(), 0, 0, 1000, 1000);
  Image->RecalcExtents();
  Image->SetFixedExtents(TFRect{{500, 504, 0}, {504, 500, 0}});
  Image->SetIsExporting(true);
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 400, 400});
  EXPECT_GE(Rec.Count("Polygon"), 16);
  EXPECT_LE(Rec.Count("Polygon"), 100);
}

TEST(PatternFills, AFillBecomesAnImageEntityWhosePictureHoldsItsTiles) {
  auto Image = NewImage();  // the drawing layer is started
  TqdDXFConverter* Doc = Image->GetConverter();
  const std::unique_ptr<TqdFillDefinition> Def = QuarterDefinition(0, {0, 0}, {20, 20});
  auto Fill = std::make_unique<TqdCADFill>();
  AddRectanglePath(*Fill, 0, 0, 100, 50);
  Fill->SetDefinition(Def.get());
  Fill->Loaded(Doc);
  const std::unique_ptr<TqdDXFImageEnt> Ent = Fill->MakeImageEnt(Doc);
  ASSERT_NE(Ent, nullptr);
  const TGraphic* G = Ent->GetPicture()->GetGraphic();
  ASSERT_TRUE(G->Is<TMetafile>());
  // The picture played at 200 x 100 pixels (2 a drawing unit): the
  // quarters of the tiles in black, the rest untouched.
  TSurface S(200, 100);
  TDeviceContext DC(&S);
  G->Draw(DC, TRect{0, 0, 200, 100});
  test::SavePng(S, "patternfill-image-entity");
  auto Unit = [&](double X, double Y) { return Rgb(S, int32_t(X * 2), int32_t((50 - Y) * 2)); };
  EXPECT_EQ(Unit(5, 5), Black);
  EXPECT_EQ(Unit(45, 25), Black);
  EXPECT_EQ(Unit(85, 45), Black);
  EXPECT_EQ(Unit(15, 5), White);
  EXPECT_EQ(Unit(5, 15), White);
  EXPECT_TRUE(Fill->CanTile());
}

// The records of a type in a metafile.
int32_t CountRecords(const TMetafile& M, uint32_t RecordType) {
  int32_t N = 0;
  const std::vector<uint8_t>& Bytes = M.GetData();
  for (size_t Off = 0; Off + 8 <= Bytes.size();) {
    uint32_t Type, Size;
    std::memcpy(&Type, Bytes.data() + Off, 4);
    std::memcpy(&Size, Bytes.data() + Off + 4, 4);
    N += Type == RecordType;
    if (Size == 0) break;
    Off += Size;
  }
  return N;
}

TEST(Metafiles, DrawToMetafileCapsItsSizeAndKeepsItsProportions) {
  auto Image = FramedImage();
  AddRegion(*Image, {{10, 10, 90, 40}});
  ShowBox(*Image, 0, 0, 100, 50);
  const TDeviceCaps Screen = GetScreenCaps();
  const double MM = std::min(double(Screen.HorzSize) / Screen.HorzRes, double(Screen.VertSize) / Screen.VertRes);
  const int32_t Cap = int32_t(std::lround(MM * 3276500));
  bool Called = false;
  Image->OnAfterMetafileDraw = [&](TMetafileCanvas&, const TRect& R) {
    Called = true;
    EXPECT_GT(R.Right, 30000);
  };
  const std::unique_ptr<TMetafile> Big = Image->DrawToMetafile(100000000, 50000000);
  EXPECT_TRUE(Called);
  EXPECT_FALSE(Image->OnAfterMetafileDraw) << "serves one drawing";
  EXPECT_EQ(Big->GetMMWidth(), Cap);
  EXPECT_EQ(Big->GetMMHeight(), int32_t(std::lround(Cap / 2.0)));
  EXPECT_FALSE(Image->GetMetafileMode());
  const std::unique_ptr<TMetafile> Tall = Image->DrawToMetafile(1000, 90000000);
  EXPECT_EQ(Tall->GetMMHeight(), Cap);
  // A small one keeps its size and holds the drawing, the region as a
  // record of its own (not as blended pixels).
  const std::unique_ptr<TMetafile> Small = Image->DrawToMetafile(2000, 1000);
  EXPECT_EQ(Small->GetMMWidth(), 2000);
  EXPECT_EQ(CountRecords(*Small, EMR_ALPHABLEND), 0);
  EXPECT_EQ(CountRecords(*Small, EMR_POLYGON16) + CountRecords(*Small, EMR_POLYGON), 1);
  TSurface S(100, 50);
  TDeviceContext DC(&S);
  Small->Draw(DC, TRect{0, 0, 100, 50});
  EXPECT_EQ(Rgb(S, 50, 25), Red);
  EXPECT_EQ(Rgb(S, 5, 25), White);
}

// ---------------------------------------------------------------- raster images

// A picture of 40 x 20 pixels: its left half red, its right half blue.
std::unique_ptr<TBitmap> HalfAndHalf() {
  auto B = std::make_unique<TBitmap>(40, 20, pf24bit);
  B->GetCanvas().FillRect(MakeRect(0, 0, 20, 20), MakeSolidBrush(0x0000FF));
  B->GetCanvas().FillRect(MakeRect(20, 0, 40, 20), MakeSolidBrush(0xFF0000));
  return B;
}

// The picture with its insertion corner at (30, 30), one drawing unit a
// pixel, turned by Angle degrees.
TqdDXFImageEnt* AddPicture(TqdCADImage& Image, const TGraphic& Picture, double Angle) {
  auto E = std::make_unique<TqdDXFImageEnt>();
  E->SetPictureGraphic(&Picture);
  const double A = Angle * std::numbers::pi / 180.0;
  E->SetPoint({30, 30, 0});
  E->SetUVector({std::cos(A), std::sin(A), 0});
  E->SetVVector({-std::sin(A), std::cos(A), 0});
  E->SetImageSize({double(Picture.GetWidth()), double(Picture.GetHeight()), 0});
  return AddToModel(Image, std::move(E));
}

TEST(RasterImages, TurnedPicturesWithAndWithoutGdiPlus) {
  const std::unique_ptr<TBitmap> Picture = HalfAndHalf();
  struct TCase {
    double Angle;
    bool GdiPlus;
    // Drawing points and the colours expected there.
    std::vector<std::pair<std::array<double, 2>, uint32_t>> Expected;
  };
  const double C = std::cos(std::numbers::pi / 4), Sn = std::sin(std::numbers::pi / 4);
  auto Turned = [&](double U, double V) { return std::array<double, 2>{30 + U * C - V * Sn, 30 + U * Sn + V * C}; };
  const TCase Cases[] = {
      {0, true, {{{40, 40}, Red}, {{60, 40}, Blue}, {{20, 40}, White}}},
      {0, false, {{{40, 40}, Red}, {{60, 40}, Blue}, {{20, 40}, White}}},
      // Upright the picture's u runs up: (15, 40) is u 10, (15, 60) u 30.
      {90, true, {{{15, 40}, Red}, {{15, 60}, Blue}, {{35, 40}, White}}},
      // Without GDI+ it is stretched unturned into its box (10..30, 30..70).
      {90, false, {{{15, 40}, Red}, {{15, 60}, Red}, {{25, 60}, Blue}}},
      {45, true, {{Turned(10, 10), Red}, {Turned(30, 10), Blue}, {Turned(-5, 5), White}}},
      // Without GDI+ only the frame: the inside stays white.
      {45, false, {{Turned(10, 10), White}, {Turned(30, 10), White}}},
  };
  for (const TCase& Case : Cases) {
    TGdiPlusSwitch Switch(Case.GdiPlus);
    auto Image = FramedImage();
    AddPicture(*Image, *Picture, Case.Angle);
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 200, 200);
    if (Case.Angle == 45)
      test::SavePng(S, std::string("image-45-") + (Case.GdiPlus ? "gdiplus" : "frame"));
    for (const auto& [P, Colour] : Case.Expected)
      EXPECT_EQ(At(S, P[0], P[1], 200), Colour)
          << Case.Angle << (Case.GdiPlus ? " GDI+" : "") << " at " << P[0] << ", " << P[1];
    if (Case.Angle == 45 && !Case.GdiPlus) {
      EXPECT_GT(test::CountInk(S), 100);  // the frame
    }
  }
  // Exported, a turned picture goes out with its corners.
  TGdiPlusSwitch On(true);
  auto Image = FramedImage();
  AddPicture(*Image, *Picture, 45);
  ShowBox(*Image, 0, 0, 100, 100);
  Image->SetIsExporting(true);
  TEventRecorder Rec(*Image);
  Image->DrawForExport(TRect{0, 0, 100, 100});
  ASSERT_EQ(Rec.Count("DrawImageCorners"), 1);
  const auto& Corners = Rec.Named("DrawImageCorners")[0]->Points;
  EXPECT_EQ(Corners[0], (TPoint{30, 30}));  // insertion corner, Y up
  EXPECT_EQ(Corners[1], (TPoint{58, 58}));  // end of the width side
}

TEST(RasterImages, AGdiPlusImageThatReplacesThePicturesGraphicIsDrawnFromTheNewOne) {
  // Making the GDI+ image converts the picture's graphic to our bitmap (and
  // a bitmap of the device or custom format to 24 bits), which frees the
  // graphic the picture held before. Drawn turned, transparent or not
  // upright, such pictures go the GDI+ way.
  const std::unique_ptr<TBitmap> Picture = HalfAndHalf();
  TBitmap Device(40, 20, pfDevice);
  Device.GetCanvas().FillRect(MakeRect(0, 0, 20, 20), MakeSolidBrush(0x0000FF));
  Device.GetCanvas().FillRect(MakeRect(20, 0, 40, 20), MakeSolidBrush(0xFF0000));
  TqdBitmap Custom;
  Custom.SetWidth(40);
  Custom.SetHeight(20);
  Custom.SetPixelFormat(pfCustom);
  struct TCase {
    const char* Name;
    const TGraphic* Graphic;
    uint8_t RasterReduction;
    double Angle;
    bool Transparent;
    bool Painted;  // the picture has pixels to look at
  };
  const TCase Cases[] = {
      {"bitmap, turned, no reduction", Picture.get(), 0, 45, false, true},
      {"bitmap, upright, transparent, no reduction", Picture.get(), 0, 0, true, true},
      {"device bitmap, turned, no reduction", &Device, 0, 90, false, true},
      {"custom-format bitmap, turned", &Custom, 1, 45, false, false},
  };
  TGdiPlusSwitch On(true);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Image = FramedImage();
    Image->SetRasterReduction(Case.RasterReduction);
    TqdDXFImageEnt* E = AddPicture(*Image, *Case.Graphic, Case.Angle);
    E->SetTransparent(Case.Transparent);
    E->Loaded(Image->GetConverter());
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 200, 200);
    // The picture now holds our 24-bit or indexed bitmap, and GDI+ drew it.
    const TGraphic* Now = E->GetPicture()->GetGraphic();
    ASSERT_TRUE(Now != nullptr && Now->Is<TqdBitmap>());
    EXPECT_NE(static_cast<const TqdBitmap*>(Now)->GetPixelFormat(), pfCustom);
    ASSERT_NE(E->GetGDIPlusImage(), nullptr);
    if (!Case.Painted) continue;
    // A point (u, v) pixels into the picture, turned with it.
    const double A = Case.Angle * std::numbers::pi / 180.0, Ca = std::cos(A), Sa = std::sin(A);
    auto Inside = [&](double U, double V) { return std::array<double, 2>{30 + U * Ca - V * Sa, 30 + U * Sa + V * Ca}; };
    const auto L = Inside(10, 10), R = Inside(30, 10);
    EXPECT_EQ(At(S, L[0], L[1], 200), Red);
    EXPECT_EQ(At(S, R[0], R[1], 200), Blue);
  }
}

TEST(RasterImages, PicturesTooLargeForGdiPlusAtOnceAreDrawnInTiles) {
  // A metafile canvas takes at most 2^24 pixels a drawing from GDI+: a
  // transparent picture stretched over 4200 x 4200 pixels is refused whole
  // and goes in four tiles of 300 x 300 source pixels.
  TBitmap Picture(600, 600, pf24bit);
  Picture.GetCanvas().FillRect(MakeRect(0, 0, 300, 600), MakeSolidBrush(0x0000FF));
  Picture.GetCanvas().FillRect(MakeRect(300, 0, 600, 600), MakeSolidBrush(0xFF0000));
  Picture.GetCanvas().FillRect(MakeRect(0, 500, 600, 600), MakeSolidBrush(0xFFFFFF));  // the key colour
  TGdiPlusSwitch On(true);
  auto Image = FramedImage();
  TqdDXFImageEnt* E = AddPicture(*Image, Picture, 0);
  E->SetTransparent(true);
  E->Loaded(Image->GetConverter());
  Image->RecalcExtents();
  Image->SetFixedExtents(TFRect{{30, 630, 0}, {630, 30, 0}});
  TMetafile M;
  M.SetWidth(4200);
  M.SetHeight(4200);
  {
    TMetafileCanvas Canvas(M);
    Image->Draw(Canvas, TRect{0, 0, 4200, 4200});
  }
  // Four pieces of blended pixels, one a tile.
  EXPECT_EQ(CountRecords(M, EMR_ALPHABLEND), 4);
  TSurface S(100, 100);
  TDeviceContext DC(&S);
  M.Draw(DC, TRect{0, 0, 100, 100});
  test::SavePng(S, "image-in-tiles");
  EXPECT_EQ(Rgb(S, 25, 40), Red);
  EXPECT_EQ(Rgb(S, 75, 40), Blue);
  EXPECT_EQ(Rgb(S, 25, 95), White);  // transparent: the background shows
}

TEST(RasterImages, AMonochromePictureOnABlackBackgroundIsInverted) {
  // A 1-bit picture: black on its left half, white on its right.
  TBitmap Mono(40, 20, pf1bit);
  Mono.GetCanvas().FillRect(MakeRect(0, 0, 20, 20), MakeSolidBrush(0));
  for (const int32_t Background : {0xFFFFFF, 0x000000}) {
    auto Image = FramedImage();
    Image->SetBackgroundColor(Background);
    TqdDXFImageEnt* E = AddPicture(*Image, Mono, 0);
    ASSERT_TRUE(E->GetMonochrome());
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 100, 100);
    const bool Inverted = Background == 0;
    EXPECT_EQ(At(S, 40, 40), Inverted ? White : Black);
    EXPECT_EQ(At(S, 60, 40), Inverted ? Black : White);
  }
}

TEST(RasterImages, AClippedPictureShowsOnlyInsideItsBoundary) {
  const std::unique_ptr<TBitmap> Picture = HalfAndHalf();
  for (const bool HideFrames : {false, true}) {
    auto Image = FramedImage();
    TqdDXFImageEnt* E = AddPicture(*Image, *Picture, 0);
    // The left half of the picture: pixels (0, 0) to (19, 19).
    E->SetClipBoundaryType(TqdCADWipeout::ClipRectangle);
    E->AddClipPoint(0, 0);
    E->AddClipPoint(19, 19);
    E->Loaded(Image->GetConverter());
    Image->GetConverter()->SetHideWipeoutFrames(HideFrames);
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 200, 200);
    EXPECT_EQ(At(S, 40, 40, 200), Red);
    EXPECT_EQ(At(S, 60, 40, 200), White);  // outside the boundary
    // Exported: clipped inside a saved state, then the frame unless hidden.
    // (Export coordinates grow upwards, so the picture goes out with its
    // corners.)
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    std::vector<std::string> Order;
    for (const auto& Ev : Rec.Events)
      if (Ev.Name == "SaveState" || Ev.Name == "ClipRects" || Ev.Name == "DrawImageCorners" ||
          Ev.Name == "RestoreState" || Ev.Name == "Polyline")
        Order.push_back(Ev.Name);
    std::vector<std::string> Expected{"SaveState", "ClipRects", "DrawImageCorners", "RestoreState"};
    if (!HideFrames) Expected.push_back("Polyline");
    EXPECT_EQ(Order, Expected);
  }
}

// ---------------------------------------------------------------- wipeouts, multi-polygons, OLE frames

TEST(Wipeouts, FillInTheBackgroundWithAFrameUnlessFramesAreHidden) {
  for (const bool Hide : {false, true}) {
    auto Image = FramedImage();
    AddRegion(*Image, {{0, 0, 100, 100}});
    auto W = std::make_unique<TqdCADWipeout>();
    W->SetPoint({20, 20, 0});
    W->SetImageSize({60, 60, 1});
    W->SetClipBoundaryType(TqdCADWipeout::ClipRectangle);
    W->AddClipPoint(0, 0);
    W->AddClipPoint(59, 59);
    AddToModel(*Image, std::move(W));
    Image->GetConverter()->SetHideWipeoutFrames(Hide);
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 100, 100);
    EXPECT_EQ(At(S, 50, 50), White) << Hide;
    EXPECT_EQ(At(S, 10, 10), Red) << Hide;
    // The frame runs through the centres of the outer pixels (20.5).
    EXPECT_EQ(At(S, 20.5, 50), Hide ? White : Black) << Hide;
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    EXPECT_EQ(Rec.Count("FillRects"), 1);
    EXPECT_EQ(Rec.Count("Polyline"), Hide ? 0 : 1);
  }
}

TEST(MultiPolygons, FilledInTheFillColourAndOutlinedInTheirOwn) {
  auto Image = FramedImage();
  auto M = std::make_unique<TqdCADMPolygon>();
  AddRectanglePath(*M, 20, 20, 80, 80);
  M->SetColor(0x0000FF);
  M->SetFillColor(TqdColorCAD{1, 0x00FF00, ""});
  AddToModel(*Image, std::move(M));
  ShowBox(*Image, 0, 0, 100, 100);
  const TSurface S = Render(*Image, 100, 100);
  EXPECT_EQ(At(S, 50, 50), Green);
  EXPECT_EQ(Rgb(S, 50, 20), Red);  // the top edge, y = 80
  EXPECT_EQ(At(S, 10, 50), White);
}

// The object's picture fills its frame: a static bitmap, a paint
// program's "Bitmap Image" (its native BMP) and a Windows metafile
// presentation; a frame whose data shows nothing is drawn as its outline
// in the entity's colour, on screen and in export (it once drew nothing).
TEST(OleFrames, TheObjectsPresentationFillsItsFrame) {
  TBitmap Picture(8, 8, pf24bit);
  Picture.GetCanvas().FillRect(MakeRect(0, 0, 8, 8), MakeSolidBrush(0x00FF00));
  std::string Static;
  MakeOleStaticData(Picture, 2, Static);
  const std::string Paint = test::PaintObjectData(Picture.GetDib());
  // Green on both halves, so that the frame is green all over.
  const std::string Metafile = test::MetafileObjectData(test::HalvesWindowsMetafile(0x00FF00, 0x00FF00), 0, 0);
  const std::pair<const char*, std::string> Cases[] = {
      {"static", Static}, {"paint", Paint}, {"metafile", Metafile}, {"nothing", std::string("no object")}};
  for (const auto& [Name, Data] : Cases) {
    const bool Shown = Data != "no object";
    auto Image = FramedImage();
    auto F = std::make_unique<TqdDXFOle2Frame>();
    F->SetPoint({20, 80, 0});
    F->SetPoint1({60, 40, 0});
    F->SetOleData(Data);
    F->SetColor(0x0000FF);
    F->SetLayer(Image->GetConverter()->LayerByName("0"));
    AddToModel(*Image, std::move(F));
    ShowBox(*Image, 0, 0, 100, 100);
    const TSurface S = Render(*Image, 100, 100);
    EXPECT_EQ(At(S, 40, 60), Shown ? Green : White) << Name;
    EXPECT_EQ(At(S, 70, 60), White) << Name;
    if (!Shown) {
      EXPECT_EQ(At(S, 20, 60), Red) << Name;  // the frame's left side
      EXPECT_EQ(At(S, 40, 40), Red) << Name;  // and its bottom
    }
    Image->SetIsExporting(true);
    TEventRecorder Rec(*Image);
    Image->DrawForExport(TRect{0, 0, 100, 100});
    ASSERT_EQ(Rec.Count("DrawImage"), Shown ? 1 : 0) << Name;
    if (Shown) {
      EXPECT_EQ(Rec.Named("DrawImage")[0]->Rects[0], (TRect{20, 40, 60, 80})) << Name;
    } else {
      ASSERT_EQ(Rec.Count("Polyline"), 1) << Name;
      EXPECT_EQ(Rec.Named("Polyline")[0]->Points.size(), 5u) << Name;
    }
  }
}

// ---------------------------------------------------------------- a sample of every kind

// Every fill kind and a picture in one drawing of 400 x 300 units, drawn
// with and without GDI+ to PNG files for people to look at.
void BuildFillSample(TqdCADImage& Image, const TqdFillDefinition* Def, const TGraphic& Picture,
                     const std::string& OleData) {
  auto Region = [&](TqdCADPolyPolygon* P, double X, double Y, double W, double H) {
    AddSquare(*P->AddBoundary(), X, Y, X + W, Y + H);
    return P;
  };
  // Row 1: a ring, then the nine gradients.
  {
    auto P = std::make_unique<TqdCADPolyPolygon>();
    Region(P.get(), 10, 240, 30, 50);
    AddSquare(*P->AddBoundary(), 18, 250, 32, 280);
    P->SetColor(0x0000FF);
    AddToModel(Image, std::move(P));
  }
  for (uint8_t T = 1; T <= 9; ++T) {
    auto G = std::make_unique<TqdCADGradientPolygon>();
    Region(G.get(), 50 + (T - 1) * 38, 240, 32, 50);
    G->SetGradientType(T);
    G->SetGradientAngle(T % 2 == 0 ? 30 : 0);
    G->SetGradientColorCAD(0, TqdColorCAD{1, 0x0000FF, ""});
    G->SetGradientColorCAD(1, TqdColorCAD{1, 0xFFFF00, ""});
    AddToModel(Image, std::move(G));
  }
  // Row 2: hatches of the brush styles and of a pattern, a multi-polygon.
  for (uint8_t Style = 2; Style <= 8; ++Style) {
    auto H = std::make_unique<TqdCADHatch>();
    const double X = 10 + (Style - 2) * 45;
    AddRectanglePath(*H, X, 150, X + 38, 220);
    auto L = std::make_unique<TqdHatchPatternLine>();
    L->Angle = 45;
    L->Offset = {-3.175 * std::sin(std::numbers::pi / 4), 3.175 * std::cos(std::numbers::pi / 4), 0};
    H->AddPatternLine(std::move(L));
    H->SetFillStyle(Style);
    H->SetColor(0x008000);
    AddToModel(Image, std::move(H));
  }
  {
    auto M = std::make_unique<TqdCADMPolygon>();
    AddRectanglePath(*M, 330, 150, 390, 220);
    AddRectanglePath(*M, 345, 165, 375, 205);
    M->SetColor(0x0000FF);
    M->SetFillColor(TqdColorCAD{1, 0xFF8000, ""});
    AddToModel(Image, std::move(M));
  }
  // Row 3: a pattern fill, a wipeout over a region, a turned picture, an
  // OLE frame.
  auto F = std::make_unique<TqdCADFill>();
  AddRectanglePath(*F, 10, 20, 110, 120);
  F->SetDefinition(const_cast<TqdFillDefinition*>(Def));
  AddToModel(Image, std::move(F));
  {
    auto P = std::make_unique<TqdCADPolyPolygon>();
    Region(P.get(), 130, 20, 80, 100);
    P->SetColor(0xFF0000);
    AddToModel(Image, std::move(P));
    auto W = std::make_unique<TqdCADWipeout>();
    W->SetPoint({150, 45, 0});
    W->SetImageSize({40, 50, 1});
    W->SetClipBoundaryType(TqdCADWipeout::ClipRectangle);
    W->AddClipPoint(0, 0);
    W->AddClipPoint(39, 49);
    AddToModel(Image, std::move(W));
  }
  {
    auto E = std::make_unique<TqdDXFImageEnt>();
    E->SetPictureGraphic(&Picture);
    const double A = 30 * std::numbers::pi / 180.0, K = 1.5;
    E->SetPoint({250, 30, 0});
    E->SetUVector({K * std::cos(A), K * std::sin(A), 0});
    E->SetVVector({-K * std::sin(A), K * std::cos(A), 0});
    E->SetImageSize({double(Picture.GetWidth()), double(Picture.GetHeight()), 0});
    AddToModel(Image, std::move(E));
  }
  {
    auto O = std::make_unique<TqdDXFOle2Frame>();
    O->SetPoint({330, 110, 0});
    O->SetPoint1({390, 40, 0});
    O->SetOleData(OleData);
    AddToModel(Image, std::move(O));
  }
}

TEST(Samples, EveryFillKindAndAPicture) {
  const std::unique_ptr<TqdFillDefinition> Def = QuarterDefinition(0, {0, 0}, {20, 20});
  const std::unique_ptr<TBitmap> Picture = HalfAndHalf();
  TBitmap OlePicture(8, 8, pf24bit);
  OlePicture.GetCanvas().FillRect(MakeRect(0, 0, 8, 8), MakeSolidBrush(0x00C000));
  std::string OleData;
  MakeOleStaticData(OlePicture, 2, OleData);
  for (const bool GdiPlus : {true, false}) {
    TGdiPlusSwitch Switch(GdiPlus);
    auto Image = FramedImage();
    BuildFillSample(*Image, Def.get(), *Picture, OleData);
    Image->RecalcExtents();
    Image->SetFixedExtents(TFRect{{0, 300, 0}, {400, 0, 0}});
    const TSurface S = Render(*Image, 800, 600);
    test::SavePng(S, GdiPlus ? "fills-gdiplus" : "fills-without-gdiplus");
    // Two pixels a unit, Y down from 300.
    auto P = [&](double X, double Y) { return Rgb(S, int32_t(X * 2), int32_t((300 - Y) * 2)); };
    EXPECT_EQ(P(12, 265), Red);                   // the ring
    EXPECT_EQ(P(25, 265), White);                 // its hole
    EXPECT_EQ(P(25, 25), Black);                  // a quarter of the pattern fill
    EXPECT_EQ(P(35, 35), White);
    EXPECT_EQ(P(140, 30), Blue);                  // the region under the wipeout
    EXPECT_EQ(P(170, 70), White);                 // the wipeout
    EXPECT_EQ(P(360, 75), 0x00C000u);             // the OLE frame's picture
    EXPECT_EQ(P(335, 155), 0x0080FFu);            // the multi-polygon's fill
    EXPECT_EQ(P(360, 185), White);                // and its hole
    // The horizontal brush hatch: one row in eight inked.
    int32_t Rows = 0;
    for (int32_t Y = int32_t((300 - 215) * 2); Y < int32_t((300 - 155) * 2); ++Y) Rows += Rgb(S, 60, Y) != White;
    EXPECT_GE(Rows, 13);
    EXPECT_LE(Rows, 16);
  }
}

}  // namespace
}  // namespace qd
