#include "platform/DeviceContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Raster.h"

namespace qd {
namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0x000000;
constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

// A white surface with a context on it.
struct TCanvasFixture {
  explicit TCanvasFixture(int32_t W = 64, int32_t H = 64) : Surface(W, H), DC(&Surface) {}
  TColor At(int32_t X, int32_t Y) const { return PixelToColor(Surface.GetPixel(X, Y)); }
  // The device pixels that are not white.
  std::set<std::pair<int32_t, int32_t>> Painted() const {
    std::set<std::pair<int32_t, int32_t>> S;
    for (int32_t Y = 0; Y < Surface.GetHeight(); ++Y)
      for (int32_t X = 0; X < Surface.GetWidth(); ++X)
        if (At(X, Y) != White) S.insert({X, Y});
    return S;
  }
  TSurface Surface;
  TDeviceContext DC;
};

using TPixels = std::set<std::pair<int32_t, int32_t>>;

TEST(DeviceContext, OnePixelPolylineLeavesOutItsLastPixel) {
  TCanvasFixture F;
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  const TPoint P[2] = {{0, 0}, {10, 0}};
  ASSERT_TRUE(F.DC.Polyline(P, 2));
  TPixels Expected;
  for (int32_t X = 0; X <= 9; ++X) Expected.insert({X, 0});
  EXPECT_EQ(F.Painted(), Expected);
}

TEST(DeviceContext, ThinLinesCoverTheSamePixelsInBothDirections) {
  struct TCase {
    TPoint A, B;
  };
  const std::vector<TCase> Cases = {
      {{0, 0}, {10, 0}}, {{3, 2}, {3, 20}}, {{1, 1}, {21, 11}}, {{2, 30}, {12, 5}}, {{0, 0}, {7, 7}}, {{5, 5}, {30, 6}},
  };
  for (const auto& C : Cases) {
    TCanvasFixture Fwd, Back;
    const TPoint P[2] = {C.A, C.B}, Q[2] = {C.B, C.A};
    Fwd.DC.Polyline(P, 2);
    Back.DC.Polyline(Q, 2);
    TPixels F = Fwd.Painted(), B = Back.Painted();
    // The forward line leaves out B, the reverse one A.
    EXPECT_TRUE(F.count({C.A.X, C.A.Y}) && !F.count({C.B.X, C.B.Y}));
    EXPECT_TRUE(B.count({C.B.X, C.B.Y}) && !B.count({C.A.X, C.A.Y}));
    F.insert({C.B.X, C.B.Y});
    B.insert({C.A.X, C.A.Y});
    EXPECT_EQ(F, B);
    // One pixel per step along the longer axis, connected.
    const int32_t Steps = std::max(std::abs(C.B.X - C.A.X), std::abs(C.B.Y - C.A.Y));
    EXPECT_EQ(static_cast<int32_t>(F.size()), Steps + 1);
  }
}

TEST(DeviceContext, LineToDrawsFromTheCurrentPositionAndMovesIt) {
  TCanvasFixture F;
  F.DC.MoveTo(2, 2);
  F.DC.LineTo(2, 6);
  F.DC.LineTo(6, 6);
  EXPECT_EQ(F.DC.GetCurrentPosition(), MakePoint(6, 6));
  TPixels Expected;
  for (int32_t Y = 2; Y <= 6; ++Y) Expected.insert({2, Y});
  for (int32_t X = 3; X <= 5; ++X) Expected.insert({X, 6});
  EXPECT_EQ(F.Painted(), Expected);
}

std::vector<TPoint> Star() { return {{50, 0}, {79, 90}, {2, 34}, {98, 34}, {21, 90}}; }

TEST(DeviceContext, StarFillDependsOnFillModeAndMatchesItsRegion) {
  for (TPolyFillMode Mode : {TPolyFillMode::Alternate, TPolyFillMode::Winding}) {
    TCanvasFixture F(100, 100);
    F.DC.SelectPen(MakePen(TPenStyle::Null, 0, Black));
    F.DC.SelectBrush(MakeSolidBrush(Red));
    F.DC.SetPolyFillMode(Mode);
    const std::vector<TPoint> S = Star();
    ASSERT_TRUE(F.DC.Polygon(S.data(), 5));
    EXPECT_EQ(F.At(50, 50), Mode == TPolyFillMode::Winding ? Red : White);
    EXPECT_EQ(F.At(50, 10), Red);
    // The fill covers exactly the pixels of the polygon region.
    const TRegion R = TRegion::FromPolygon(S.data(), 5, Mode);
    int32_t Mismatches = 0;
    for (int32_t Y = 0; Y < 100; ++Y)
      for (int32_t X = 0; X < 100; ++X)
        if ((F.At(X, Y) == Red) != R.ContainsPoint(X, Y)) ++Mismatches;
    EXPECT_EQ(Mismatches, 0);
  }
}

TEST(DeviceContext, FillsExcludeRightAndBottom) {
  TCanvasFixture F;
  // FillRect, a null-pen rectangle and a null-pen polygon of one box cover
  // the same pixels.
  auto Box = [](int32_t L, int32_t T, int32_t R, int32_t B) {
    TPixels S;
    for (int32_t Y = T; Y < B; ++Y)
      for (int32_t X = L; X < R; ++X) S.insert({X, Y});
    return S;
  };
  ASSERT_TRUE(F.DC.FillRect(MakeRect(2, 3, 7, 9), MakeSolidBrush(Red)));
  EXPECT_EQ(F.Painted(), Box(2, 3, 7, 9));

  TCanvasFixture G;
  G.DC.SelectPen(MakePen(TPenStyle::Null, 1, Black));
  G.DC.SelectBrush(MakeSolidBrush(Red));
  G.DC.Rectangle(2, 3, 7, 9);
  EXPECT_EQ(G.Painted(), Box(2, 3, 7, 9));

  TCanvasFixture H;
  H.DC.SelectPen(MakePen(TPenStyle::Null, 1, Black));
  H.DC.SelectBrush(MakeSolidBrush(Red));
  const TPoint P[4] = {{2, 3}, {7, 3}, {7, 9}, {2, 9}};
  H.DC.Polygon(P, 4);
  EXPECT_EQ(H.Painted(), Box(2, 3, 7, 9));
}

TEST(DeviceContext, OutlinedShapesStayInsideOrOnTheirOutline) {
  // Rectangle: outline on the outer pixels of the box, fill inside.
  TCanvasFixture F;
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 1, Black));
  F.DC.SelectBrush(MakeSolidBrush(Red));
  F.DC.Rectangle(2, 2, 8, 6);
  for (int32_t Y = 0; Y < 10; ++Y)
    for (int32_t X = 0; X < 10; ++X) {
      const bool In = X >= 2 && X < 8 && Y >= 2 && Y < 6;
      const bool Edge = In && (X == 2 || X == 7 || Y == 2 || Y == 5);
      EXPECT_EQ(F.At(X, Y), !In ? White : Edge ? Black : Red) << X << "," << Y;
    }
  // Polygon with a pen: the outline adds the pixels of its right and bottom
  // sides to the fill.
  TCanvasFixture G;
  G.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  G.DC.SelectBrush(MakeSolidBrush(Red));
  const TPoint P[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  G.DC.Polygon(P, 4);
  EXPECT_EQ(G.At(10, 10), Black);
  EXPECT_EQ(G.At(10, 0), Black);
  EXPECT_EQ(G.At(5, 5), Red);
  EXPECT_EQ(G.At(11, 5), White);
  EXPECT_EQ(G.Painted().size(), 121u);
}

TEST(DeviceContext, EllipseIsSymmetricAndTouchesItsBox) {
  for (TPenStyle Pen : {TPenStyle::Solid, TPenStyle::Null}) {
    TCanvasFixture F;
    F.DC.SelectPen(MakePen(Pen, 1, Black));
    F.DC.SelectBrush(MakeSolidBrush(Red));
    F.DC.Ellipse(10, 20, 41, 35);  // 31 x 15 pixels
    const TPixels P = F.Painted();
    int32_t MinX = 99, MaxX = -1, MinY = 99, MaxY = -1;
    for (auto [X, Y] : P) {
      MinX = std::min(MinX, X);
      MaxX = std::max(MaxX, X);
      MinY = std::min(MinY, Y);
      MaxY = std::max(MaxY, Y);
      EXPECT_TRUE(P.count({10 + 40 - X, Y})) << "mirror in x of " << X << "," << Y;
      EXPECT_TRUE(P.count({X, 20 + 34 - Y})) << "mirror in y of " << X << "," << Y;
    }
    EXPECT_EQ(MinX, 10);
    EXPECT_EQ(MaxX, 40);
    EXPECT_EQ(MinY, 20);
    EXPECT_EQ(MaxY, 34);
    EXPECT_EQ(F.At(25, 27), Red);
    if (Pen == TPenStyle::Solid) {
      EXPECT_EQ(F.At(10, 27), Black);
      EXPECT_EQ(F.At(25, 20), Black);
    }
  }
}

TEST(DeviceContext, ArcFromZeroToNinetyDegreesTouchesItsEndPoints) {
  TCanvasFixture F(120, 120);
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  // Circle in the box 0..100, centre (50, 50): from the ray to (100, 50)
  // counter-clockwise to the ray to (50, 0).
  ASSERT_TRUE(F.DC.Arc(0, 0, 101, 101, 100, 50, 50, 0));
  EXPECT_EQ(F.At(100, 50), Black);
  EXPECT_EQ(F.At(50, 0), Black);
  // Only the upper right quarter is drawn, as one connected run.
  for (auto [X, Y] : F.Painted()) {
    EXPECT_GE(X, 50);
    EXPECT_LE(Y, 50);
  }
  EXPECT_EQ(F.At(0, 50), White);
  EXPECT_EQ(F.At(50, 100), White);
  // Every pixel lies on the circle (within a pixel), and the pixels form one
  // 8-connected run from end to end.
  const TPixels Arc = F.Painted();
  for (auto [X, Y] : Arc) EXPECT_NEAR(std::hypot(X - 50.0, Y - 50.0), 50.0, 0.75) << X << "," << Y;
  TPixels Reached = {{100, 50}}, Todo = {{100, 50}};
  while (!Todo.empty()) {
    auto [X, Y] = *Todo.begin();
    Todo.erase(Todo.begin());
    for (int32_t DY = -1; DY <= 1; ++DY)
      for (int32_t DX = -1; DX <= 1; ++DX)
        if (Arc.count({X + DX, Y + DY}) && Reached.insert({X + DX, Y + DY}).second) Todo.insert({X + DX, Y + DY});
  }
  EXPECT_EQ(Reached, Arc);
  EXPECT_GT(Arc.size(), 60u);  // a quarter of a radius-50 circle: about 71 pixels
  // The other way round draws the other three quarters.
  TCanvasFixture G(120, 120);
  G.DC.Arc(0, 0, 101, 101, 50, 0, 100, 50);
  EXPECT_EQ(G.At(0, 50), Black);
  EXPECT_EQ(G.At(50, 100), Black);
  for (auto [X, Y] : G.Painted()) EXPECT_FALSE(X > 50 && Y < 50) << X << "," << Y;
  EXPECT_EQ(G.At(100, 50), Black);
  EXPECT_EQ(G.At(50, 0), Black);
  // Rays through points off the curve use their direction only.
  TCanvasFixture H(120, 120);
  H.DC.Arc(0, 0, 101, 101, 1000, 50, 50, -1000);
  EXPECT_EQ(H.Painted(), F.Painted());
}

TEST(DeviceContext, HatchBrushRepeatsEveryEightPixelsFromTheDeviceOrigin) {
  for (int32_t H = 0; H <= 5; ++H) {
    TCanvasFixture A(40, 40), B(40, 40);
    A.DC.SetBkMode(TBkMode::Transparent);
    B.DC.SetBkMode(TBkMode::Transparent);
    const TBrush Br = MakeHatchBrush(static_cast<THatchStyle>(H), Blue);
    A.DC.FillRect(MakeRect(0, 0, 40, 40), Br);
    // B draws with a logical origin 3, 5 away: the tiles stay on device
    // pixels.
    B.DC.SetWindowOrg(3, 5);
    B.DC.FillRect(MakeRect(3, 5, 43, 45), Br);
    int32_t Set = 0;
    for (int32_t Y = 0; Y < 32; ++Y)
      for (int32_t X = 0; X < 32; ++X) {
        EXPECT_EQ(A.At(X, Y), A.At(X + 8, Y));
        EXPECT_EQ(A.At(X, Y), A.At(X, Y + 8));
        EXPECT_EQ(A.At(X, Y), B.At(X, Y));
        if (A.At(X, Y) == Blue) ++Set;
      }
    // Each hatch paints some but not all pixels of a tile.
    EXPECT_GT(Set, 0) << H;
    EXPECT_LT(Set, 32 * 32 / 2) << H;
  }
  // The two plain hatches: one row and one column per tile.
  TCanvasFixture F(16, 16);
  F.DC.FillRect(MakeRect(0, 0, 16, 16), MakeHatchBrush(THatchStyle::Horizontal, Blue));
  for (int32_t X = 0; X < 16; ++X) {
    EXPECT_EQ(F.At(X, 3), Blue);
    EXPECT_EQ(F.At(X, 11), Blue);
    EXPECT_EQ(F.At(X, 4), White);
  }
}

TEST(DeviceContext, BrushOriginShiftsTheHatchTiles) {
  TCanvasFixture A(24, 24), B(24, 24);
  const TBrush Br = MakeHatchBrush(THatchStyle::DiagCross, Blue);
  A.DC.FillRect(MakeRect(0, 0, 24, 24), Br);
  EXPECT_EQ(B.DC.SetBrushOrg(3, 2), MakePoint(0, 0));
  B.DC.FillRect(MakeRect(0, 0, 24, 24), Br);
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) EXPECT_EQ(B.At(X + 3, Y + 2), A.At(X, Y)) << X << "," << Y;
  // Extreme origins are taken modulo the tile.
  TCanvasFixture C(24, 24);
  C.DC.SetBrushOrg(INT32_MIN, INT32_MAX);  // = (0, 7) modulo 8
  C.DC.FillRect(MakeRect(0, 0, 24, 24), Br);
  C.DC.SelectBrush(Br);
  C.DC.PatBlt(0, 0, 24, 24, PATCOPY);  // the blit pattern agrees
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X) EXPECT_EQ(C.At(X, Y + 7), A.At(X, Y)) << X << "," << Y;
}

TEST(DeviceContext, HatchGapsFollowTheBackgroundMode) {
  TCanvasFixture F(8, 8);
  F.DC.FillRect(MakeRect(0, 0, 8, 8), MakeSolidBrush(Red));
  F.DC.SetBkColor(0x00FF00);
  F.DC.SetBkMode(TBkMode::Transparent);
  F.DC.FillRect(MakeRect(0, 0, 8, 4), MakeHatchBrush(THatchStyle::Vertical, Blue));
  F.DC.SetBkMode(TBkMode::Opaque);
  F.DC.FillRect(MakeRect(0, 4, 8, 8), MakeHatchBrush(THatchStyle::Vertical, Blue));
  EXPECT_EQ(F.At(3, 0), Blue);
  EXPECT_EQ(F.At(0, 0), Red);       // transparent: left alone
  EXPECT_EQ(F.At(3, 5), Blue);
  EXPECT_EQ(F.At(0, 5), 0x00FF00u);  // opaque: background colour
}

TEST(DeviceContext, ClipToARingKeepsDrawingOutOfTheHole) {
  TCanvasFixture F(20, 20);
  TRegion Ring;
  Ring.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Xor);
  EXPECT_EQ(F.DC.SelectClipRgn(&Ring), TRegionKind::Complex);
  F.DC.SelectBrush(MakeSolidBrush(Red));
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  F.DC.FillRect(MakeRect(0, 0, 20, 20), MakeSolidBrush(Red));
  const TPoint Diag[2] = {{0, 0}, {19, 19}};
  F.DC.Polyline(Diag, 2);
  F.DC.SetPixel(5, 5, Black);
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X) {
      const bool InRing = Ring.ContainsPoint(X, Y);
      if (!InRing) {
        EXPECT_EQ(F.At(X, Y), White) << X << "," << Y;
      } else {
        EXPECT_NE(F.At(X, Y), White) << X << "," << Y;
      }
    }
  EXPECT_EQ(F.At(2, 2), Black);  // the line inside the ring
  EXPECT_EQ(F.DC.GetPixel(5, 5), InvalidColor);
  EXPECT_EQ(F.DC.SetPixel(5, 5, Black), InvalidColor);
  EXPECT_FALSE(F.DC.PtVisible(5, 5));
  EXPECT_TRUE(F.DC.PtVisible(1, 5));
  EXPECT_FALSE(F.DC.RectVisible(MakeRect(3, 3, 7, 7)));
  EXPECT_TRUE(F.DC.RectVisible(MakeRect(6, 6, 8, 8)));
}

TEST(DeviceContext, SaveAndRestoreBringBackClipToolsAndOrigins) {
  TCanvasFixture F(20, 20);
  TRegion Ring;
  Ring.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Xor);
  F.DC.SelectClipRgn(&Ring);
  F.DC.SelectPen(MakePen(TPenStyle::Dash, 0, Red));
  F.DC.SelectBrush(MakeHatchBrush(THatchStyle::Cross, Blue));
  F.DC.SetPolyFillMode(TPolyFillMode::Winding);
  F.DC.SetBkColor(0x123456);
  F.DC.SetBkMode(TBkMode::Transparent);
  F.DC.SetTextAlign(taBaseline | taCenter);
  F.DC.SetStretchBltMode(TStretchMode::Halftone);
  F.DC.SetGraphicsMode(TGraphicsMode::Advanced);
  F.DC.SetWindowOrg(4, 5);
  F.DC.SetViewportOrg(1, 2);
  F.DC.MoveTo(7, 8);
  EXPECT_EQ(F.DC.SaveDC(), 1);

  F.DC.SetWindowOrg(0, 0);
  F.DC.SetViewportOrg(0, 0);
  F.DC.SelectClipRgn(nullptr);
  F.DC.IntersectClipRect(0, 0, 2, 2);
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 3, Black));
  F.DC.SelectBrush(MakeNullBrush());
  F.DC.SetPolyFillMode(TPolyFillMode::Alternate);
  F.DC.SetBkColor(0);
  F.DC.SetBkMode(TBkMode::Opaque);
  F.DC.SetTextAlign(taLeft);
  F.DC.SetStretchBltMode(TStretchMode::ColorOnColor);
  F.DC.SetGraphicsMode(TGraphicsMode::Compatible);
  F.DC.MoveTo(0, 0);
  EXPECT_EQ(F.DC.SaveDC(), 2);
  F.DC.SelectClipRgn(nullptr);

  EXPECT_TRUE(F.DC.RestoreDC(-1));  // the second state
  TRegion Clip;
  ASSERT_TRUE(F.DC.GetClipRgn(Clip));
  EXPECT_EQ(Clip, TRegion(MakeRect(0, 0, 2, 2)));
  EXPECT_TRUE(F.DC.RestoreDC(1));
  EXPECT_EQ(F.DC.GetSaveDepth(), 0);
  ASSERT_TRUE(F.DC.GetClipRgn(Clip));
  EXPECT_EQ(Clip, Ring);
  EXPECT_EQ(F.DC.GetPen().Style, TPenStyle::Dash);
  EXPECT_EQ(F.DC.GetPen().Color, Red);
  EXPECT_EQ(F.DC.GetBrush().Style, TBrushStyle::Hatched);
  EXPECT_EQ(F.DC.GetBrush().Hatch, THatchStyle::Cross);
  EXPECT_EQ(F.DC.GetPolyFillMode(), TPolyFillMode::Winding);
  EXPECT_EQ(F.DC.GetBkColor(), 0x123456u);
  EXPECT_EQ(F.DC.GetBkMode(), TBkMode::Transparent);
  EXPECT_EQ(F.DC.GetTextAlign(), taBaseline | taCenter);
  EXPECT_EQ(F.DC.GetStretchBltMode(), TStretchMode::Halftone);
  EXPECT_EQ(F.DC.GetGraphicsMode(), TGraphicsMode::Advanced);
  EXPECT_EQ(F.DC.GetWindowOrg(), MakePoint(4, 5));
  EXPECT_EQ(F.DC.GetViewportOrg(), MakePoint(1, 2));
  EXPECT_EQ(F.DC.GetCurrentPosition(), MakePoint(7, 8));
  // Levels that do not exist change nothing.
  EXPECT_FALSE(F.DC.RestoreDC(1));
  EXPECT_FALSE(F.DC.RestoreDC(-1));
  EXPECT_FALSE(F.DC.RestoreDC(0));
  {
    TDCStateGuard Guard(F.DC);
    F.DC.SelectClipRgn(nullptr);
    EXPECT_FALSE(F.DC.HasClipRgn());
  }
  EXPECT_TRUE(F.DC.HasClipRgn());
  // The restored clip also governs drawing again.
  F.DC.SetWindowOrg(0, 0);
  F.DC.SetViewportOrg(0, 0);
  F.DC.FillRect(MakeRect(0, 0, 20, 20), MakeSolidBrush(Red));
  EXPECT_EQ(F.At(5, 5), White);
  EXPECT_EQ(F.At(1, 1), Red);
}

TEST(DeviceContext, ClipRectanglesAreExactAndLogical) {
  TCanvasFixture F(40, 40);
  TRect Box;
  EXPECT_EQ(F.DC.GetClipBox(Box), TRegionKind::Simple);
  EXPECT_EQ(Box, MakeRect(0, 0, 40, 40));
  F.DC.SetWindowOrg(10, 0);  // logical x = device x + 10
  F.DC.IntersectClipRect(12, 2, 30, 20);
  F.DC.ExcludeClipRect(15, 5, 20, 10);
  TRegion Clip;
  ASSERT_TRUE(F.DC.GetClipRgn(Clip));
  TRegion Expected;
  Expected.Combine(TRegion(MakeRect(2, 2, 20, 20)), TRegion(MakeRect(5, 5, 10, 10)), TRegionOp::Diff);
  EXPECT_EQ(Clip, Expected);  // device coordinates
  EXPECT_EQ(F.DC.GetClipBox(Box), TRegionKind::Complex);
  EXPECT_EQ(Box, MakeRect(12, 2, 30, 20));  // logical coordinates
  F.DC.FillRect(MakeRect(0, 0, 60, 60), MakeSolidBrush(Red));
  for (int32_t Y = 0; Y < 40; ++Y)
    for (int32_t X = 0; X < 40; ++X) EXPECT_EQ(F.At(X, Y) == Red, Expected.ContainsPoint(X, Y)) << X << "," << Y;
  // Without a clip, exclusion takes the surface as the starting clip; the
  // clip box never reaches beyond the surface.
  TCanvasFixture G(40, 40);
  G.DC.ExcludeClipRect(0, 0, 40, 20);
  EXPECT_EQ(G.DC.GetClipBox(Box), TRegionKind::Simple);
  EXPECT_EQ(Box, MakeRect(0, 20, 40, 40));
  TRegion Big(MakeRect(-100, -100, 100, 100));
  G.DC.SelectClipRgn(&Big);
  G.DC.GetClipBox(Box);
  EXPECT_EQ(Box, MakeRect(0, 0, 40, 40));
  // An empty clip draws nothing.
  G.DC.IntersectClipRect(50, 50, 60, 60);
  EXPECT_EQ(G.DC.GetClipBox(Box), TRegionKind::Null);
  G.DC.FillRect(MakeRect(0, 0, 40, 40), MakeSolidBrush(Red));
  EXPECT_TRUE(G.Painted().empty());
  EXPECT_EQ(G.DC.ExtSelectClipRgn(nullptr, TRegionOp::And), TRegionKind::Error);
  EXPECT_EQ(G.DC.ExtSelectClipRgn(nullptr, TRegionOp::Copy), TRegionKind::Simple);
  EXPECT_FALSE(G.DC.HasClipRgn());
}

TEST(DeviceContext, LogicalOriginMovesAllOutput) {
  TCanvasFixture A, B;
  B.DC.SetWindowOrg(10, 20);
  B.DC.SetViewportOrg(3, 4);  // device = logical - (10, 20) + (3, 4)
  EXPECT_EQ(B.DC.LPtoDP(MakePoint(10, 20)), MakePoint(3, 4));
  EXPECT_EQ(B.DC.DPtoLP(MakePoint(3, 4)), MakePoint(10, 20));
  const int32_t DX = 7, DY = 16;  // logical - device
  auto Draw = [](TDeviceContext& DC, int32_t OX, int32_t OY) {
    DC.SelectPen(MakePen(TPenStyle::Solid, 1, Black));
    DC.SelectBrush(MakeSolidBrush(Red));
    const TPoint Tri[3] = {{5 + OX, 5 + OY}, {25 + OX, 8 + OY}, {12 + OX, 30 + OY}};
    DC.Polygon(Tri, 3);
    DC.Ellipse(30 + OX, 30 + OY, 50 + OX, 45 + OY);
    DC.Rectangle(40 + OX, 2 + OY, 60 + OX, 12 + OY);
    DC.SetPixel(1 + OX, 60 + OY, Blue);
    DC.MoveTo(2 + OX, 50 + OY);
    DC.LineTo(20 + OX, 58 + OY);
    TRegion R(MakeRect(50 + OX, 50 + OY, 55 + OX, 60 + OY));
    DC.FillRgn(R, MakeSolidBrush(Blue));
  };
  Draw(A.DC, 0, 0);
  Draw(B.DC, DX, DY);
  for (int32_t Y = 0; Y < 64; ++Y)
    for (int32_t X = 0; X < 64; ++X) ASSERT_EQ(A.At(X, Y), B.At(X, Y)) << X << "," << Y;
  EXPECT_EQ(B.DC.GetPixel(1 + DX, 60 + DY), Blue);
}

TEST(DeviceContext, WidePensDrawRoundShapesAroundThePath) {
  struct TCase {
    int32_t Width;
    int32_t RowsAbove, RowsBelow;  // rows covered around y = 20 in the middle of the line
  };
  const std::vector<TCase> Cases = {{2, 1, 0}, {3, 1, 1}, {4, 2, 1}, {5, 2, 2}, {9, 4, 4}};
  for (const auto& C : Cases) {
    TCanvasFixture F;
    F.DC.SelectPen(MakePen(TPenStyle::Solid, C.Width, Black));
    const TPoint P[2] = {{10, 20}, {40, 20}};
    F.DC.Polyline(P, 2);
    for (int32_t Y = 10; Y < 30; ++Y) {
      const bool In = Y >= 20 - C.RowsAbove && Y <= 20 + C.RowsBelow;
      EXPECT_EQ(F.At(25, Y), In ? Black : White) << "width " << C.Width << " row " << Y;
    }
    // Round ends reach past both end points by about half the width, the
    // same on both sides (the last point is drawn by a wide pen).
    int32_t Left = 99, Right = -1;
    for (auto [X, Y] : F.Painted()) {
      Left = std::min(Left, X);
      Right = std::max(Right, X);
    }
    EXPECT_EQ(10 - Left, Right - 40) << "width " << C.Width;
    EXPECT_GE(10 - Left, (C.Width - 1) / 2) << "width " << C.Width;
    EXPECT_LE(10 - Left, C.Width / 2) << "width " << C.Width;
  }
  // A wide outline of a rectangle is centred on its outer pixels; an
  // inside-frame pen stays within the box.
  TCanvasFixture G, H;
  G.DC.SelectPen(MakePen(TPenStyle::Solid, 5, Black));
  G.DC.SelectBrush(MakeNullBrush());
  G.DC.Rectangle(10, 10, 30, 30);
  EXPECT_EQ(G.At(8, 20), Black);
  EXPECT_EQ(G.At(7, 20), White);
  EXPECT_EQ(G.At(12, 20), Black);
  EXPECT_EQ(G.At(13, 20), White);
  H.DC.SelectPen(MakePen(TPenStyle::InsideFrame, 5, Black));
  H.DC.SelectBrush(MakeNullBrush());
  H.DC.Rectangle(10, 10, 30, 30);
  EXPECT_EQ(H.At(9, 20), White);
  EXPECT_EQ(H.At(10, 20), Black);
  EXPECT_EQ(H.At(14, 20), Black);
  EXPECT_EQ(H.At(15, 20), White);
  EXPECT_EQ(H.At(29, 20), Black);
  EXPECT_EQ(H.At(30, 20), White);
}

TEST(DeviceContext, DashedPensFollowTheirPatterns) {
  struct TCase {
    TPenStyle Style;
    std::string Pattern;  // one period: '#' drawn, '.' gap
  };
  auto Runs = [](std::initializer_list<std::pair<char, int>> R) {
    std::string S;
    for (auto [C, N] : R) S.append(size_t(N), C);
    return S;
  };
  const std::vector<TCase> Cases = {
      {TPenStyle::Dash, Runs({{'#', 18}, {'.', 6}})},
      {TPenStyle::Dot, Runs({{'#', 3}, {'.', 3}})},
      {TPenStyle::DashDot, Runs({{'#', 9}, {'.', 6}, {'#', 3}, {'.', 6}})},
      {TPenStyle::DashDotDot, Runs({{'#', 9}, {'.', 3}, {'#', 3}, {'.', 3}, {'#', 3}, {'.', 3}})},
  };
  for (const auto& C : Cases) {
    for (TBkMode Mode : {TBkMode::Opaque, TBkMode::Transparent}) {
      TCanvasFixture F(120, 40);
      F.DC.FillRect(MakeRect(0, 0, 120, 40), MakeSolidBrush(Blue));
      F.DC.SetBkMode(Mode);
      F.DC.SetBkColor(0x00FF00);
      F.DC.SelectPen(MakePen(C.Style, 1, Black));
      // The pattern runs on from the first segment into the second.
      const TPoint P[3] = {{0, 5}, {50, 5}, {50, 30}};
      F.DC.Polyline(P, 3);
      const TColor Gap = Mode == TBkMode::Opaque ? 0x00FF00u : Blue;
      for (int32_t N = 0; N < 75; ++N) {
        const TPoint At = N < 50 ? MakePoint(N, 5) : MakePoint(50, 5 + (N - 50));
        const bool On = C.Pattern[size_t(N) % C.Pattern.size()] == '#';
        EXPECT_EQ(F.At(At.X, At.Y), On ? Black : Gap) << static_cast<int>(C.Style) << " pixel " << N;
      }
      EXPECT_EQ(F.At(50, 30), Blue);  // last pixel left out
    }
  }
  // A null pen draws nothing; a dashed wide pen draws solid.
  TCanvasFixture G;
  G.DC.SelectPen(MakePen(TPenStyle::Null, 1, Black));
  const TPoint P[2] = {{0, 5}, {50, 5}};
  G.DC.Polyline(P, 2);
  EXPECT_TRUE(G.Painted().empty());
  G.DC.SelectPen(MakePen(TPenStyle::Dash, 3, Black));
  G.DC.Polyline(P, 2);
  for (int32_t X = 0; X <= 50; ++X) EXPECT_EQ(G.At(X, 5), Black) << X;
}

TEST(DeviceContext, ClosedOutlinesDrawEveryPixelOnce) {
  // A closed path figure has no missing corner; the open polyline leaves
  // out its last pixel.
  TCanvasFixture F;
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  const TPoint Sq[5] = {{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}};
  ASSERT_TRUE(F.DC.BeginPath());
  F.DC.Polyline(Sq, 4);
  F.DC.CloseFigure();
  ASSERT_TRUE(F.DC.EndPath());
  EXPECT_TRUE(F.Painted().empty());  // nothing drawn while the path is recorded
  ASSERT_TRUE(F.DC.StrokePath());
  EXPECT_EQ(F.Painted().size(), 40u);
  TCanvasFixture G;
  G.DC.Polyline(Sq, 5);
  EXPECT_EQ(G.Painted(), F.Painted());  // the closing point completes the square
  TCanvasFixture H;
  H.DC.Polyline(Sq, 4);
  EXPECT_EQ(H.Painted().size(), 30u);
  EXPECT_EQ(H.At(5, 15), White);
  // Fill of a path matches the polygon fill.
  TCanvasFixture PF, PG;
  for (TCanvasFixture* C : {&PF, &PG}) {
    C->DC.SelectBrush(MakeSolidBrush(Red));
    C->DC.SelectPen(MakePen(TPenStyle::Null, 0, Black));
  }
  const std::vector<TPoint> S = {{3, 1}, {40, 9}, {30, 40}, {9, 22}};
  PF.DC.BeginPath();
  PF.DC.MoveTo(S[0].X, S[0].Y);
  for (size_t I = 1; I < S.size(); ++I) PF.DC.LineTo(S[I].X, S[I].Y);
  PF.DC.EndPath();
  ASSERT_TRUE(PF.DC.FillPath());
  PG.DC.Polygon(S.data(), 4);
  EXPECT_EQ(PF.Painted(), PG.Painted());
  EXPECT_FALSE(PF.DC.FillPath());  // the path is gone
  EXPECT_FALSE(PF.DC.EndPath());
}

TEST(DeviceContext, StrokeAndFillPathDoesBoth) {
  TCanvasFixture F;
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  F.DC.SelectBrush(MakeSolidBrush(Red));
  F.DC.BeginPath();
  F.DC.Rectangle(2, 2, 12, 8);
  F.DC.EndPath();
  ASSERT_TRUE(F.DC.StrokeAndFillPath());
  TCanvasFixture G;
  G.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  G.DC.SelectBrush(MakeSolidBrush(Red));
  G.DC.Rectangle(2, 2, 12, 8);
  EXPECT_EQ(F.Painted(), G.Painted());
  EXPECT_EQ(F.At(5, 5), Red);
  EXPECT_EQ(F.At(11, 7), Black);
}

TEST(DeviceContext, RegionsAndInversion) {
  TCanvasFixture F;
  TRegion Ring;
  Ring.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Xor);
  F.DC.SelectBrush(MakeSolidBrush(Blue));
  ASSERT_TRUE(F.DC.PaintRgn(Ring));
  for (int32_t Y = 0; Y < 12; ++Y)
    for (int32_t X = 0; X < 12; ++X) EXPECT_EQ(F.At(X, Y), Ring.ContainsPoint(X, Y) ? Blue : White);
  F.DC.InvertRect(MakeRect(0, 0, 5, 5));
  EXPECT_EQ(F.At(0, 0), Blue ^ 0xFFFFFFu);
  EXPECT_EQ(F.At(4, 4), Black);
  F.DC.InvertRect(MakeRect(0, 0, 5, 5));
  EXPECT_EQ(F.At(0, 0), Blue);
  EXPECT_EQ(F.At(4, 4), White);
  // A null brush paints nothing.
  F.DC.FillRgn(TRegion(MakeRect(20, 20, 30, 30)), MakeNullBrush());
  EXPECT_EQ(F.At(25, 25), White);
}

TEST(DeviceContext, BadArgumentsFailWithoutDrawing) {
  TCanvasFixture F;
  const TPoint P[2] = {{0, 0}, {5, 5}};
  const int32_t Bad[2] = {2, 1};
  const int32_t Neg = -2;
  EXPECT_FALSE(F.DC.Polyline(P, 1));
  EXPECT_FALSE(F.DC.Polyline(nullptr, 2));
  EXPECT_FALSE(F.DC.Polygon(P, -1));
  EXPECT_FALSE(F.DC.PolyPolyline(P, Bad, 2));
  EXPECT_FALSE(F.DC.PolyPolygon(P, &Neg, 1));
  EXPECT_FALSE(F.DC.PolyPolygon(P, nullptr, 1));
  EXPECT_FALSE(F.DC.FillPolyPolygonF(nullptr, &Neg, 1));
  EXPECT_TRUE(F.Painted().empty());
  EXPECT_FALSE(F.DC.StrokePath());
  EXPECT_FALSE(F.DC.CloseFigure());
  // A context without a surface keeps state and draws nothing.
  TDeviceContext None;
  EXPECT_TRUE(None.Polyline(P, 2));
  EXPECT_EQ(None.GetPixel(0, 0), InvalidColor);
  None.SelectPen(MakePen(TPenStyle::Dot, 0, Red));
  EXPECT_EQ(None.GetPen().Style, TPenStyle::Dot);
}

// Draw's scan conversion, row fills and line tracing, counted, on a
// 100 x 100 surface: a few hundred edges, scan lines and steps at most
// (about the surface's rows and columns per outline), where a walk along
// the whole of a shape that reaches millions of pixels beyond the surface
// would count millions.
void ExpectWorkOfTheSurfaceOnly(const std::function<void()>& Draw) {
  const TRasterWork Before = RasterWork;
  Draw();
  EXPECT_LE(RasterWork.Edges - Before.Edges, 1000u);
  EXPECT_LE(RasterWork.ScanLines - Before.ScanLines, 1000u);
  EXPECT_LE(RasterWork.TraceSteps - Before.TraceSteps, 1000u);
}

TEST(DeviceContext, HugeCoordinatesAreClippedQuickly) {
  // Each shape reaches two billion pixels beyond a 100 x 100 surface.
  TCanvasFixture F(100, 100);
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Black));
  F.DC.SelectBrush(MakeSolidBrush(Red));
  const struct {
    const char* Name;
    std::function<void()> Draw;
  } Cases[] = {
      {"steep line",
       [&] {
         const TPoint Steep[2] = {{-1000000000, -2000000000}, {1000000000, 2000000000}};
         F.DC.Polyline(Steep, 2);
       }},
      {"triangle",
       [&] {
         const TPoint Tri[3] = {{-2000000000, -2000000000}, {2000000000, 0}, {-2000000000, 2000000000}};
         F.DC.Polygon(Tri, 3);
       }},
      {"ellipse", [&] { F.DC.Ellipse(-2000000000, -2000000000, 2000000000, 2000000000); }},
      {"fractional outline of huge and missing values",
       [&] {
         const TPointF TriF[3] = {{-1e300, 0}, {1e300, 1e300}, {std::nan(""), 5}};
         const int32_t Three = 3;
         F.DC.FillPolyPolygonF(TriF, &Three, 1);
       }},
      {"horizontal line",
       [&] {
         const TPoint Line[2] = {{-2000000000, 50}, {2000000000, 50}};
         F.DC.Polyline(Line, 2);
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectWorkOfTheSurfaceOnly(C.Draw);
  }
  EXPECT_EQ(F.At(50, 50), Black);  // the horizontal line through the middle
}

TEST(DeviceContext, FractionalOutlinesUseTheCentreRule) {
  TCanvasFixture F;
  F.DC.SelectBrush(MakeSolidBrush(Red));
  // A box from 1.5 to 4.5: centres 1.5, 2.5, 3.5 are in, 4.5 is on the
  // right/bottom edge and out.
  const TPointF Box[4] = {{1.5, 1.5}, {4.5, 1.5}, {4.5, 4.5}, {1.5, 4.5}};
  const int32_t Four = 4;
  ASSERT_TRUE(F.DC.FillPolyPolygonF(Box, &Four, 1));
  TPixels Expected;
  for (int32_t Y = 1; Y <= 3; ++Y)
    for (int32_t X = 1; X <= 3; ++X) Expected.insert({X, Y});
  EXPECT_EQ(F.Painted(), Expected);
}

TEST(DeviceContext, CapabilitiesDescribeTheVirtualScreen) {
  const int32_t OldPpi = ScreenPixelsPerInch;
  TScreenDeviceContext Screen;
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::LogPixelsX), 96);
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::HorzRes), ScreenWidthPixels);
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::HorzSize), 508);  // 1920 px at 96 per inch
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::VertSize), 286);  // 1080 px: 285.75 mm
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::BitsPixel), 32);
  EXPECT_NE(Screen.GetSurface(), nullptr);
  EXPECT_TRUE(Screen.SetPixelV(1, 1, Red));
  ScreenPixelsPerInch = 192;
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::LogPixelsY), 192);
  EXPECT_EQ(Screen.GetDeviceCaps(TDeviceCap::HorzSize), 254);
  ScreenPixelsPerInch = OldPpi;
  // A context can report other capabilities (a printer, a page).
  TCanvasFixture F;
  TDeviceCaps Caps;
  Caps.HorzRes = 4960;
  Caps.HorzSize = 210;
  Caps.LogPixelsX = 600;
  F.DC.SetDeviceCaps(Caps);
  EXPECT_EQ(F.DC.GetDeviceCaps(TDeviceCap::HorzRes), 4960);
  EXPECT_EQ(F.DC.GetDeviceCaps(TDeviceCap::HorzSize), 210);
}

TEST(DeviceContext, PalettesAreKeptButChangeNoPixel) {
  TCanvasFixture F;
  TPalette Pal;
  Pal.Entries.push_back({255, 0, 0, 0});
  EXPECT_EQ(F.DC.SelectPalette(&Pal, true), nullptr);
  EXPECT_EQ(F.DC.RealizePalette(), 0u);
  F.DC.SetPixel(3, 3, 0x123456);
  EXPECT_EQ(F.DC.GetPixel(3, 3), 0x123456u);
  EXPECT_EQ(F.DC.SelectPalette(nullptr, false), &Pal);
}

// A derived output (as a recorder would be) that logs the virtual calls it
// receives and then lets the base context draw.
class TLoggingContext : public TDeviceContext {
public:
  using TDeviceContext::TDeviceContext;
  std::vector<std::string> Log;
  bool Polyline(const TPoint* P, int32_t N) override { return Note("Polyline", TDeviceContext::Polyline(P, N)); }
  bool PolyPolyline(const TPoint* P, const int32_t* C, int32_t N) override {
    return Note("PolyPolyline", TDeviceContext::PolyPolyline(P, C, N));
  }
  bool Polygon(const TPoint* P, int32_t N) override { return Note("Polygon", TDeviceContext::Polygon(P, N)); }
  bool PolyPolygon(const TPoint* P, const int32_t* C, int32_t N) override {
    return Note("PolyPolygon", TDeviceContext::PolyPolygon(P, C, N));
  }
  bool FillRgn(const TRegion& R, const TBrush& B) override { return Note("FillRgn", TDeviceContext::FillRgn(R, B)); }
  bool PaintRgn(const TRegion& R) override { return Note("PaintRgn", TDeviceContext::PaintRgn(R)); }
  bool BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, const TDeviceContext* S, int32_t SX, int32_t SY,
              uint32_t Rop) override {
    return Note("BitBlt", TDeviceContext::BitBlt(X, Y, W, H, S, SX, SY, Rop));
  }
  bool StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, const TDeviceContext* S, int32_t SX, int32_t SY,
                  int32_t SW, int32_t SH, uint32_t Rop) override {
    return Note("StretchBlt", TDeviceContext::StretchBlt(X, Y, W, H, S, SX, SY, SW, SH, Rop));
  }
  bool PatBlt(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop) override {
    return Note("PatBlt", TDeviceContext::PatBlt(X, Y, W, H, Rop));
  }
  bool StretchSurface(int32_t X, int32_t Y, int32_t W, int32_t H, const TSurface& S, int32_t SX, int32_t SY,
                      int32_t SW, int32_t SH, uint32_t Rop) override {
    return Note("StretchSurface", TDeviceContext::StretchSurface(X, Y, W, H, S, SX, SY, SW, SH, Rop));
  }
  TRegionKind SelectClipRgn(const TRegion* R) override {
    Log.push_back("SelectClipRgn");
    return TDeviceContext::SelectClipRgn(R);
  }
  TRegionKind ExtSelectClipRgn(const TRegion* R, TRegionOp Op) override {
    Log.push_back("ExtSelectClipRgn");
    return TDeviceContext::ExtSelectClipRgn(R, Op);
  }
  TRegionKind IntersectClipRect(int32_t L, int32_t T, int32_t R, int32_t B) override {
    Log.push_back("IntersectClipRect");
    return TDeviceContext::IntersectClipRect(L, T, R, B);
  }
  bool StrokePath() override { return Note("StrokePath", TDeviceContext::StrokePath()); }
  bool FillPath() override { return Note("FillPath", TDeviceContext::FillPath()); }
  bool StrokeAndFillPath() override { return Note("StrokeAndFillPath", TDeviceContext::StrokeAndFillPath()); }

private:
  bool Note(const char* Name, bool Result) {
    Log.push_back(Name);
    return Result;
  }
};

TEST(DeviceContext, DerivedOutputsSeeEachCallOnce) {
  TSurface S(16, 16);
  TLoggingContext DC(&S);
  TDeviceContext Src(&S);
  const TPoint P[3] = {{0, 0}, {5, 5}, {0, 5}};
  const int32_t Three = 3;
  const TRegion R(MakeRect(0, 0, 4, 4));
  struct TCase {
    const char* Name;
    std::function<void()> Call;
  };
  const std::vector<TCase> Cases = {
      {"Polyline", [&] { DC.Polyline(P, 3); }},
      {"PolyPolyline", [&] { DC.PolyPolyline(P, &Three, 1); }},
      {"Polygon", [&] { DC.Polygon(P, 3); }},
      {"PolyPolygon", [&] { DC.PolyPolygon(P, &Three, 1); }},
      {"FillRgn", [&] { DC.FillRgn(R, MakeSolidBrush(0)); }},
      {"PaintRgn", [&] { DC.PaintRgn(R); }},
      {"BitBlt", [&] { DC.BitBlt(0, 0, 4, 4, &Src, 4, 4, SRCCOPY); }},
      {"BitBlt", [&] { DC.BitBlt(0, 0, 4, 4, nullptr, 0, 0, PATCOPY); }},
      {"StretchBlt", [&] { DC.StretchBlt(0, 0, 4, 4, &Src, 4, 4, 8, 8, SRCCOPY); }},
      {"PatBlt", [&] { DC.PatBlt(0, 0, 4, 4, DSTINVERT); }},
      {"StretchSurface", [&] { DC.StretchSurface(0, 0, 4, 4, S, 4, 4, 2, 2, SRCCOPY); }},
      {"SelectClipRgn", [&] { DC.SelectClipRgn(&R); }},
      {"ExtSelectClipRgn", [&] { DC.ExtSelectClipRgn(nullptr, TRegionOp::Copy); }},
      {"IntersectClipRect", [&] { DC.IntersectClipRect(0, 0, 8, 8); }},
      {"StrokeAndFillPath",
       [&] {
         DC.BeginPath();
         DC.MoveTo(0, 0);
         DC.LineTo(4, 4);
         DC.LineTo(0, 4);
         DC.EndPath();
         DC.StrokeAndFillPath();
       }},
  };
  for (const auto& C : Cases) {
    DC.Log.clear();
    C.Call();
    EXPECT_EQ(DC.Log, std::vector<std::string>({C.Name}));
  }
}

TEST(DeviceContext, MixModesJoinPenAndBrushWithThePixelsThere) {
  // One pen pixel of colour P over a pixel of colour D, mode by mode.
  constexpr TColor P = 0x00F0F0, D = 0x0F33CC;
  struct TCase {
    TRop2 Mode;
    TColor Expected;
  };
  const TCase Cases[] = {
      {TRop2::Black, 0x000000},         {TRop2::NotMergePen, ~(P | D) & 0xFFFFFF},
      {TRop2::MaskNotPen, ~P & D},      {TRop2::NotCopyPen, ~P & 0xFFFFFF},
      {TRop2::MaskPenNot, P & ~D},      {TRop2::Not, ~D & 0xFFFFFF},
      {TRop2::XorPen, P ^ D},           {TRop2::NotMaskPen, ~(P & D) & 0xFFFFFF},
      {TRop2::MaskPen, P & D},          {TRop2::NotXorPen, ~(P ^ D) & 0xFFFFFF},
      {TRop2::Nop, D},                  {TRop2::MergeNotPen, (~P | D) & 0xFFFFFF},
      {TRop2::CopyPen, P},              {TRop2::MergePenNot, (P | ~D) & 0xFFFFFF},
      {TRop2::MergePen, P | D},         {TRop2::White, 0xFFFFFF},
  };
  for (const TCase& C : Cases) {
    TCanvasFixture F(8, 8);
    F.DC.FillRect(MakeRect(0, 0, 8, 8), MakeSolidBrush(D));
    EXPECT_EQ(F.DC.SetROP2(C.Mode), TRop2::CopyPen);
    // A thin pen, a wide pen and a brush all mix.
    F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, P));
    const TPoint Thin[2] = {{0, 1}, {8, 1}};
    F.DC.Polyline(Thin, 2);
    F.DC.SelectPen(MakePen(TPenStyle::Solid, 3, P));
    const TPoint Wide[2] = {{1, 4}, {6, 4}};
    F.DC.Polyline(Wide, 2);
    F.DC.SelectPen(MakePen(TPenStyle::Null, 0, 0));
    F.DC.SelectBrush(MakeSolidBrush(P));
    F.DC.Rectangle(0, 6, 8, 8);
    EXPECT_EQ(F.At(3, 1), C.Expected) << int(C.Mode);
    EXPECT_EQ(F.At(3, 4), C.Expected) << int(C.Mode);
    EXPECT_EQ(F.At(3, 7), C.Expected) << int(C.Mode);
    EXPECT_EQ(F.At(3, 0), D);  // untouched
    // FillRect and pixels copy whatever the mode.
    F.DC.FillRect(MakeRect(0, 0, 1, 1), MakeSolidBrush(P));
    EXPECT_EQ(F.At(0, 0), P);
  }
  // Drawn twice in XOR, a shape leaves nothing; the mode is saved and
  // restored with the state, and unknown modes are refused.
  TCanvasFixture F(16, 16);
  F.DC.SetROP2(TRop2::XorPen);
  F.DC.SelectBrush(MakeSolidBrush(Red));
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 0, Blue));
  F.DC.Ellipse(2, 2, 14, 14);
  EXPECT_EQ(F.At(8, 8), 0xFFFF00u);  // white xor red: cyan
  F.DC.Ellipse(2, 2, 14, 14);
  EXPECT_TRUE(F.Painted().empty());
  const int32_t Level = F.DC.SaveDC();
  F.DC.SetROP2(TRop2::Black);
  EXPECT_EQ(F.DC.SetROP2(static_cast<TRop2>(17)), TRop2::Black);
  EXPECT_EQ(F.DC.GetROP2(), TRop2::Black);
  F.DC.RestoreDC(Level);
  EXPECT_EQ(F.DC.GetROP2(), TRop2::XorPen);
}

TEST(DeviceContext, GradientFillShadesRectanglesAndTriangles) {
  TCanvasFixture F(100, 100);
  TTriVertex V[4];
  V[0] = {10, 0, 0xFF00, 0, 0, 0};       // red on the left
  V[1] = {90, 10, 0, 0, 0xFF00, 0};      // blue on the right
  V[2] = {0, 99, 0, 0xFF00, 0, 0};
  V[3] = {99, 99, 0xFF00, 0xFF00, 0xFF00, 0};
  const uint32_t Rect[2] = {1, 0};  // corners in any order
  ASSERT_TRUE(F.DC.GradientFill(V, 4, Rect, 1, TGradientMode::RectH));
  EXPECT_EQ(F.At(10, 5), 0x0000FFu);
  EXPECT_EQ(F.At(89, 5), 0xFB0003u);  // one column before the blue end: 79/80 blue
  EXPECT_EQ(F.At(50, 5), 0x7F007Fu);
  EXPECT_EQ(F.At(9, 5), White);
  EXPECT_EQ(F.At(90, 5), White);
  EXPECT_EQ(F.At(50, 10), White);
  // Vertically: from the top vertex's colour down.
  TTriVertex T[2] = {{0, 20, 0, 0, 0, 0}, {10, 30, 0xFF00, 0xFF00, 0xFF00, 0}};
  const uint32_t Pair[2] = {0, 1};
  ASSERT_TRUE(F.DC.GradientFill(T, 2, Pair, 1, TGradientMode::RectV));
  EXPECT_EQ(F.At(5, 20), Black);
  EXPECT_EQ(F.At(5, 25), 0x7F7F7Fu);
  // A triangle: corners in their vertex colours, the middle mixed.
  TTriVertex Tri[3] = {{0, 40, 0xFF00, 0, 0, 0}, {60, 40, 0, 0xFF00, 0, 0}, {0, 100, 0, 0, 0xFF00, 0}};
  const uint32_t Three[3] = {0, 1, 2};
  ASSERT_TRUE(F.DC.GradientFill(Tri, 3, Three, 1, TGradientMode::Triangle));
  EXPECT_EQ(F.At(0, 40), 0x0202FAu);             // nearly all red (the pixel's centre)
  EXPECT_EQ(F.At(20, 60), 0x575750u);            // about a third of each
  EXPECT_EQ(F.At(40, 70), White);                // outside the hypotenuse
  // Bad arguments draw nothing.
  TCanvasFixture G(16, 16);
  const uint32_t Outside[2] = {0, 4};
  EXPECT_FALSE(G.DC.GradientFill(V, 4, Outside, 1, TGradientMode::RectH));
  EXPECT_FALSE(G.DC.GradientFill(V, 4, Rect, 1, static_cast<TGradientMode>(3)));
  EXPECT_FALSE(G.DC.GradientFill(nullptr, 4, Rect, 1, TGradientMode::RectH));
  EXPECT_TRUE(G.Painted().empty());
  // Gradients copy whatever the mix mode, and stay inside the clip.
  G.DC.SetROP2(TRop2::Nop);
  G.DC.IntersectClipRect(0, 0, 8, 16);
  TTriVertex Grey[2] = {{0, 0, 0x8000, 0x8000, 0x8000, 0}, {16, 16, 0x8000, 0x8000, 0x8000, 0}};
  ASSERT_TRUE(G.DC.GradientFill(Grey, 2, Pair, 1, TGradientMode::RectH));
  EXPECT_EQ(G.At(3, 3), 0x808080u);
  EXPECT_EQ(G.At(12, 3), White);
}

TEST(DeviceContext, ShapesFarLargerThanTheSurfaceCostOnlyTheirVisiblePart) {
  // A circle of radius 100,000,000 whose top edge crosses a 100 x 100
  // surface at row 50, outlined with a 9-pixel pen and filled; and a wide
  // polyline of many far-away vertices.  Traced whole they take seconds
  // and hundreds of megabytes.
  TCanvasFixture F(100, 100);
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 9, Blue));
  F.DC.SelectBrush(MakeSolidBrush(Red));
  constexpr int32_t R = 100000000;
  {
    SCOPED_TRACE("circle");
    ExpectWorkOfTheSurfaceOnly([&] { F.DC.Ellipse(50 - R, 50, 50 + R, 50 + 2 * R); });
  }
  {
    SCOPED_TRACE("arc");  // the upper right quarter
    ExpectWorkOfTheSurfaceOnly([&] { F.DC.Arc(50 - R, 50, 50 + R, 50 + 2 * R, 50 + R, 50 + R, 50, 50); });
  }
  std::vector<TPoint> Far;
  for (int32_t I = 0; I < 200000; ++I) Far.push_back({I % 2 == 0 ? -5000000 : 5000000, -1000 - I});
  Far.push_back({50, -1000000});
  Far.push_back({50, 95});
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 40, Blue));
  {
    SCOPED_TRACE("wide polyline");
    ExpectWorkOfTheSurfaceOnly([&] { F.DC.Polyline(Far.data(), static_cast<int32_t>(Far.size())); });
  }
  F.DC.SelectPen(MakePen(TPenStyle::Solid, 9, Blue));
  // The outline runs along row 50 (4 pixels either side), the fill below.
  EXPECT_EQ(F.At(10, 50), Blue);
  EXPECT_EQ(F.At(90, 46), Blue);
  EXPECT_EQ(F.At(90, 45), White);
  EXPECT_EQ(F.At(10, 70), Red);
  EXPECT_EQ(F.At(10, 40), White);
  EXPECT_EQ(F.At(50, 94), Blue);  // the wide polyline's last piece (20 pixels around it)
  EXPECT_EQ(F.At(72, 94), Red);
  // The same circle seen whole at a small scale keeps its shape.
  TCanvasFixture G(100, 100);
  G.DC.SelectPen(MakePen(TPenStyle::Solid, 5, Blue));
  G.DC.SelectBrush(MakeSolidBrush(Red));
  G.DC.Ellipse(-60, 10, 160, 230);  // reaches beyond three sides
  EXPECT_EQ(G.At(50, 12), Blue);
  EXPECT_EQ(G.At(50, 5), White);
  EXPECT_EQ(G.At(50, 60), Red);
  EXPECT_EQ(G.At(0, 12), White);  // outside the circle in the corner
}

TEST(DeviceContext, GlyphFillsOfNoRealHeightAtTheTopEdgeDrawNothing) {
  // A line of text squashed to a height of a subnormal number of pixels
  // (or the least normal one), its baseline on the surface's top edge:
  // letters of slanted strokes over the row boundary y = 0, whose slopes
  // overflow.  Every glyph fill, by either fill mode, draws nothing; and
  // the same strokes as the slanted base of a triangle five pixels high
  // fill what the triangle with a level base fills.
  const std::vector<double> Heights = {std::numeric_limits<double>::denorm_min(), 1e-310, 2.2e-308};
  using TFill = bool (TDeviceContext::*)(const TPointF*, const int32_t*, int32_t);
  const std::vector<std::pair<std::string, TFill>> Fills = {
      {"area rule", &TDeviceContext::FillPolyPolygonF},
      {"dropout control", &TDeviceContext::FillGlyphPolyPolygonF},
      {"tiny text", &TDeviceContext::FillTinyGlyphPolyPolygonF},
  };
  for (const double H : Heights)
    for (const auto& [Name, Fill] : Fills)
      for (const TPolyFillMode Mode : {TPolyFillMode::Winding, TPolyFillMode::Alternate}) {
        SCOPED_TRACE(Name + (Mode == TPolyFillMode::Winding ? ", winding, height " : ", even-odd, height ") +
                     std::to_string(H));
        // "VN": strokes down and up across y = 0, eight pixels apart.
        std::vector<TPointF> Text;
        std::vector<int32_t> Counts;
        for (int32_t K = 0; K < 6; ++K) {
          const double X = 4.0 + 8.0 * K, Up = K % 2 == 0 ? -H / 2 : H / 2;
          Text.insert(Text.end(), {{X, Up}, {X + 9.0, -Up}, {X + 10.5, -Up}, {X + 1.5, Up}});
          Counts.push_back(4);
        }
        TCanvasFixture F;
        F.DC.SetPolyFillMode(Mode);
        F.DC.SelectBrush(MakeSolidBrush(Black));
        ASSERT_TRUE((F.DC.*Fill)(Text.data(), Counts.data(), static_cast<int32_t>(Counts.size())));
        EXPECT_TRUE(F.Painted().empty());
        // The slanted base under a triangle.
        const int32_t Three = 3;
        const TPointF Slanted[3] = {{0.0, -H / 2}, {1000.0, H / 2}, {0.0, 5.0}};
        const TPointF Level[3] = {{0.0, 0.0}, {1000.0, 0.0}, {0.0, 5.0}};
        TCanvasFixture A, B;
        for (TCanvasFixture* C : {&A, &B}) {
          C->DC.SetPolyFillMode(Mode);
          C->DC.SelectBrush(MakeSolidBrush(Black));
        }
        ASSERT_TRUE((A.DC.*Fill)(Slanted, &Three, 1));
        ASSERT_TRUE((B.DC.*Fill)(Level, &Three, 1));
        EXPECT_FALSE(A.Painted().empty());
        EXPECT_EQ(A.Painted(), B.Painted());
      }
}

TEST(DeviceContext, PensWiderThanAnySurfaceCoverItWhole) {
  // Pens of 2^29 pixels and of the widest width a pen takes, drawing lines
  // on a 64 x 48 surface, through it, from far off and to its corner, and
  // a dot: the pen reaches over the whole surface from anywhere in the
  // device coordinates.
  struct TCase {
    std::string Name;
    TPoint From, To;
  };
  const std::vector<TCase> Cases = {
      {"across the surface", {5, 7}, {50, 30}},
      {"a dot", {20, 20}, {20, 20}},
      {"far off", {-100000000, -100000000}, {-90000000, -100000000}},
      {"from the device limit to a corner", {INT32_MIN, INT32_MAX}, {63, 47}},
      {"along the device limit", {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}},
  };
  TPixels All;
  for (int32_t Y = 0; Y < 48; ++Y)
    for (int32_t X = 0; X < 64; ++X) All.insert({X, Y});
  for (const int32_t Width : {1 << 29, INT32_MAX})
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.Name + ", width " + std::to_string(Width));
      TCanvasFixture F(64, 48);
      F.DC.SelectPen(MakePen(TPenStyle::Solid, Width, Black));
      F.DC.MoveTo(C.From.X, C.From.Y);
      ASSERT_TRUE(F.DC.LineTo(C.To.X, C.To.Y));
      EXPECT_EQ(F.Painted(), All);
    }
}

TEST(DeviceContext, WideEllipsesAndArcsCostWhatCanShow) {
  // The raster work a drawing counts: edges, scan lines, line steps and
  // the steps of keeping crossings in order.
  auto WorkSince = [](const TRasterWork& B) {
    return (RasterWork.Edges - B.Edges) + (RasterWork.ScanLines - B.ScanLines) +
           (RasterWork.TraceSteps - B.TraceSteps) + (RasterWork.ReorderSteps - B.ReorderSteps);
  };
  struct TShape {
    std::string Name;
    bool IsArc;  // else an ellipse
    int32_t Left, Top, Right, Bottom;
  };
  // A quarter arc from the right of the box to its top.
  auto Draw = [](TDeviceContext& DC, const TShape& S) {
    const int32_t CX = S.Left / 2 + S.Right / 2, CY = S.Top / 2 + S.Bottom / 2;
    return S.IsArc ? DC.Arc(S.Left, S.Top, S.Right, S.Bottom, S.Right, CY, CX, S.Top)
                   : DC.Ellipse(S.Left, S.Top, S.Right, S.Bottom);
  };

  // A pen of 100 pixels around shapes partly off a 64 x 48 window of a
  // larger surface (and near enough to it to be drawn whole, not as the
  // pieces of a large ellipse): the pixels in the window are those of the
  // same shapes drawn with no clip.
  for (const TShape& S : std::vector<TShape>{{"ellipse", false, 60, 60, 210, 195},
                                             {"arc", true, 60, 60, 210, 195},
                                             {"arc past a corner", true, 120, 120, 210, 195}}) {
    SCOPED_TRACE(S.Name + " with a pen of 100, partly off the window");
    TCanvasFixture Whole(300, 300), Window(300, 300);
    for (TCanvasFixture* F : {&Whole, &Window}) {
      F->DC.SelectPen(MakePen(TPenStyle::Solid, 100, Black));
      F->DC.SelectBrush(MakeNullBrush());
    }
    Window.DC.IntersectClipRect(100, 100, 164, 148);
    ASSERT_TRUE(Draw(Whole.DC, S));
    ASSERT_TRUE(Draw(Window.DC, S));
    TPixels Expected, Outside;
    for (const auto& [X, Y] : Whole.Painted())
      if (X >= 100 && X < 164 && Y >= 100 && Y < 148) Expected.insert({X, Y});
      else Outside.insert({X, Y});
    EXPECT_FALSE(Expected.empty());
    EXPECT_FALSE(Outside.empty());
    EXPECT_LT(Expected.size(), 64u * 48u);
    EXPECT_EQ(Window.Painted(), Expected);
  }

  // Pens of 2^28 pixels and of the widest width a pen takes around
  // ellipses and arcs 1,000 pixels across and 2^28 (the widest the device
  // coordinates hold) about a 64 x 48 surface: every pixel painted, for no
  // more work than a few small ordinary strokes.  (Where every point of the
  // outline builds its round end whole, the work is millions of edges and
  // minutes; a case over the bound ends the test.)
  TCanvasFixture Small(64, 48);
  Small.DC.SelectPen(MakePen(TPenStyle::Solid, 5, Black));
  Small.DC.SelectBrush(MakeNullBrush());
  const TRasterWork BeforeSmall = RasterWork;
  ASSERT_TRUE(Small.DC.Ellipse(10, 10, 30, 26));
  const uint64_t Ordinary = WorkSince(BeforeSmall);
  EXPECT_FALSE(Small.Painted().empty());
  TPixels All;
  for (int32_t Y = 0; Y < 48; ++Y)
    for (int32_t X = 0; X < 64; ++X) All.insert({X, Y});
  constexpr int32_t Half = 1 << 27;
  const std::vector<TShape> Huge = {
      {"arc of 1,000", true, -468, -476, 532, 524},
      {"ellipse of 1,000", false, -468, -476, 532, 524},
      {"arc of 2^28", true, -Half, -Half, Half, Half},
      {"ellipse of 2^28", false, -Half, -Half, Half, Half},
  };
  for (const TShape& S : Huge)
    for (const int32_t Width : {1 << 28, INT32_MAX}) {
      SCOPED_TRACE(S.Name + ", width " + std::to_string(Width));
      TCanvasFixture F(64, 48);
      F.DC.SelectPen(MakePen(TPenStyle::Solid, Width, Black));
      F.DC.SelectBrush(MakeNullBrush());
      const TRasterWork Before = RasterWork;
      ASSERT_TRUE(Draw(F.DC, S));
      EXPECT_LE(WorkSince(Before), 4 * Ordinary);
      EXPECT_EQ(F.Painted(), All);
      if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace qd
