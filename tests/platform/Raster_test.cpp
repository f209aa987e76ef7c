#include "platform/Raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qd {
namespace {

using TPixels = std::set<std::pair<int32_t, int32_t>>;  // (x, y)

// What a run emits: every pixel, and whether one came twice or the spans
// broke the order the sink is promised (rows top-down, spans apart and
// left to right).
struct TCollected {
  TPixels Pixels;
  bool Repeated = false;
  bool OutOfOrder = false;
  int32_t LastTop = INT32_MIN, LastBottom = INT32_MIN, LastX1 = INT32_MIN;
};

void Collect(void* Context, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1) {
  auto* C = static_cast<TCollected*>(Context);
  const bool SameRows = YTop == C->LastTop && YBottom == C->LastBottom;
  if (SameRows ? X0 <= C->LastX1 : YTop < C->LastBottom) C->OutOfOrder = true;
  C->LastTop = YTop;
  C->LastBottom = YBottom;
  C->LastX1 = X1;
  for (int32_t Y = YTop; Y < YBottom; ++Y)
    for (int32_t X = X0; X < X1; ++X)
      if (!C->Pixels.insert({X, Y}).second) C->Repeated = true;
}

using TOutline = std::vector<TPointF>;

TCollected Fill(const std::vector<TOutline>& Outlines, bool Dropouts, const TRect& Limit = {0, 0, 64, 64},
                TPolyFillMode Mode = TPolyFillMode::Winding) {
  TScanConverter Conv;
  for (const TOutline& O : Outlines) Conv.AddPolygonF(O.data(), static_cast<int32_t>(O.size()));
  TCollected C;
  if (Dropouts) Conv.RunWithDropouts(Mode, Limit, &Collect, &C);
  else Conv.Run(Mode, Limit, &Collect, &C);
  EXPECT_FALSE(C.Repeated);
  EXPECT_FALSE(C.OutOfOrder);
  return C;
}

TOutline Box(double L, double T, double R, double B) { return {{L, T}, {R, T}, {R, B}, {L, B}}; }

TOutline Disc(double CX, double CY, double R, bool Clockwise = true) {
  TOutline O;
  for (int32_t I = 0; I < 96; ++I) {
    const double A = 2.0 * std::numbers::pi * I / 96 * (Clockwise ? 1.0 : -1.0);
    O.push_back({CX + R * std::cos(A), CY + R * std::sin(A)});
  }
  return O;
}

TPixels Row(int32_t Y, int32_t X0, int32_t X1) {
  TPixels P;
  for (int32_t X = X0; X < X1; ++X) P.insert({X, Y});
  return P;
}

TPixels Column(int32_t X, int32_t Y0, int32_t Y1) {
  TPixels P;
  for (int32_t Y = Y0; Y < Y1; ++Y) P.insert({X, Y});
  return P;
}

TEST(ScanConverterDropouts, StrokesBetweenPixelCentresKeepOneLineOfPixels) {
  struct TCase {
    std::string Name;
    std::vector<TOutline> Outlines;
    TPixels Expected;
  };
  const std::vector<TCase> Cases = {
      // Between the centres of rows 2 and 3, nearer row 2's: the columns
      // whose centres it spans (1 .. 8), ends included.
      {"horizontal bar", {Box(1.0, 2.6, 9.0, 3.3)}, Row(2, 1, 9)},
      // The middle of the bar below row 3's centre: row 3.
      {"horizontal bar nearer the lower row", {Box(1.0, 3.05, 9.0, 3.45)}, Row(3, 1, 9)},
      {"vertical bar", {Box(4.6, 1.0, 5.2, 7.0)}, Column(4, 1, 7)},
      // The bar of an "e": a thin bar joining two thick stems goes across.
      {"bar between stems",
       {Box(2.0, 2.0, 4.0, 12.0), Box(3.0, 6.6, 11.0, 7.2), Box(10.0, 2.0, 12.0, 12.0)},
       [] {
         TPixels P = Row(6, 4, 10);
         for (int32_t Y = 2; Y < 12; ++Y)
           for (int32_t X : {2, 3, 10, 11}) P.insert({X, Y});
         return P;
       }()},
      // A bar whose corner lies on the centre of pixel (1, 9): the rows
      // leave that pixel out (the edge from the corner is a right edge), so
      // the columns must not count it as covered.
      {"corner on a pixel centre", {{{0.4, 9.0}, {1.5, 9.5}, {3.2, 9.6}, {3.2, 10.0}, {0.4, 10.0}}}, Row(9, 0, 3)},
      // A speck that crosses one row centre and no column centre.
      {"speck", {Box(5.6, 5.2, 6.3, 5.9)}, {{5, 5}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Fill(C.Outlines, true).Pixels, C.Expected);
  }
  // The area rule alone loses the bars (the stems of the "e" case stay).
  EXPECT_TRUE(Fill({Box(1.0, 2.6, 9.0, 3.3)}, false).Pixels.empty());
  EXPECT_TRUE(Fill({Box(4.6, 1.0, 5.2, 7.0)}, false).Pixels.empty());
  EXPECT_EQ(Fill(Cases[3].Outlines, false).Pixels.count({6, 6}), 0u);
}

TEST(ScanConverterDropouts, ThinDiagonalStrokesStayConnected) {
  // A stroke 0.4 pixel wide from (2, 3) to (30, 17): every column it
  // passes has a pixel, each within a pixel of its centre line.
  const double DX = 28, DY = 14, L = std::hypot(DX, DY), NX = -DY / L * 0.2, NY = DX / L * 0.2;
  const TOutline Stroke = {{2 + NX, 3 + NY}, {30 + NX, 17 + NY}, {30 - NX, 17 - NY}, {2 - NX, 3 - NY}};
  const TPixels P = Fill({Stroke}, true).Pixels;
  for (int32_t X = 3; X < 29; ++X) {
    SCOPED_TRACE(X);
    const double Y = 3 + (X + 0.5 - 2) * DY / DX;
    int32_t Count = 0;
    for (const auto& [PX, PY] : P)
      if (PX == X) {
        ++Count;
        EXPECT_LT(std::fabs(PY + 0.5 - Y), 1.0);
      }
    EXPECT_GE(Count, 1);
  }
}

TEST(ScanConverterDropouts, WideShapesComeOutAsTheAreaRuleHasThem) {
  // Nothing here is thinner than a pixel, and the points of the triangle,
  // the ends of the ring's curves and the box's corners fall between pixel
  // centres: dropout control adds nothing to any of them.
  const std::vector<std::pair<std::string, std::vector<TOutline>>> Cases = {
      {"box", {Box(1.3, 2.7, 20.2, 9.9)}},
      {"blunt triangle", {{{10.2, 3.3}, {20.0, 13.0}, {0.0, 13.0}}}},
      {"disc", {Disc(20.37, 21.81, 12.6)}},
      {"ring", {Disc(30.2, 30.6, 20.1), Disc(30.2, 30.6, 16.7, false)}},
      {"overlapping contours", {Box(2.2, 2.2, 12.7, 12.7), Box(8.1, 8.1, 30.9, 14.4)}},
  };
  for (const auto& [Name, Outlines] : Cases) {
    SCOPED_TRACE(Name);
    const TPixels Plain = Fill(Outlines, false).Pixels;
    EXPECT_FALSE(Plain.empty());
    EXPECT_EQ(Fill(Outlines, true).Pixels, Plain);
  }
}

TEST(ScanConverterDropouts, TheFillRuleDecidesWhatIsInside) {
  // Two thin bars on top of each other: inside by the winding rule, a hole
  // by the even-odd rule, which keeps nothing of them.
  const std::vector<TOutline> Twice = {Box(1.0, 2.6, 9.0, 3.3), Box(1.0, 2.6, 9.0, 3.3)};
  EXPECT_EQ(Fill(Twice, true, {0, 0, 64, 64}, TPolyFillMode::Winding).Pixels, Row(2, 1, 9));
  EXPECT_TRUE(Fill(Twice, true, {0, 0, 64, 64}, TPolyFillMode::Alternate).Pixels.empty());
}

TEST(ScanConverterDropouts, PixelsStayInsideTheLimitAndComeOnce) {
  // A thin cross: the row of the bar and the column of the stem both add
  // pixel (4, 2); it comes once (Fill checks).
  TPixels Cross = Row(2, 1, 9);
  Cross.merge(Column(4, 0, 6));
  EXPECT_EQ(Fill({Box(1.0, 2.6, 9.0, 3.3), Box(4.6, 0.0, 5.2, 6.0)}, true).Pixels, Cross);
  // The limit cuts the bars; nothing outside it comes.
  const TRect Limit{3, 0, 6, 3};
  const TPixels Cut = Fill({Box(1.0, 2.6, 9.0, 3.3), Box(4.6, 1.0, 5.2, 7.0)}, true, Limit).Pixels;
  TPixels Expected = Row(2, 3, 6);
  Expected.insert({4, 1});
  EXPECT_EQ(Cut, Expected);
  // Far away from the limit: nothing, and quickly.
  EXPECT_TRUE(Fill({Box(1e7, 1e7, 1e7 + 3.0, 1e7 + 0.3)}, true).Pixels.empty());
  EXPECT_TRUE(Fill({}, true).Pixels.empty());
}

// ---------------------------------------------------------------- coverage

TCollected FillByCoverage(const std::vector<TOutline>& Outlines, const TRect& Limit = {0, 0, 64, 64},
                          TPolyFillMode Mode = TPolyFillMode::Winding) {
  TScanConverter Conv;
  for (const TOutline& O : Outlines) Conv.AddPolygonF(O.data(), static_cast<int32_t>(O.size()));
  TCollected C;
  Conv.RunByCoverage(Mode, Limit, &Collect, &C);
  EXPECT_FALSE(C.Repeated);
  EXPECT_FALSE(C.OutOfOrder);
  return C;
}

// Squares of a quarter pixel (a sixteenth of a pixel's area each), Columns
// by Rows of them, three quarters of a pixel apart, from (X, Y).
std::vector<TOutline> Specks(double X, double Y, int32_t Columns, int32_t Rows) {
  std::vector<TOutline> Out;
  for (int32_t J = 0; J < Rows; ++J)
    for (int32_t I = 0; I < Columns; ++I) {
      const double L = X + 0.75 * I, T = Y + 0.75 * J;
      Out.push_back(Box(L, T, L + 0.25, T + 0.25));
    }
  return Out;
}

// Strips a sixteenth of a pixel high and Length long, rising Slope pixels
// per pixel, Gap apart, from (X, Y): each covers Length / 16 of a pixel.
std::vector<TOutline> Hairlines(double X, double Y, double Length, double Slope, double Gap, int32_t Count) {
  std::vector<TOutline> Out;
  for (int32_t K = 0; K < Count; ++K) {
    const double T = Y + Gap * K;
    Out.push_back({{X, T}, {X + Length, T - Slope * Length}, {X + Length, T - Slope * Length + 0.0625},
                   {X, T + 0.0625}});
  }
  return Out;
}

TEST(ScanConverterCoverage, SetsTheAreaCoveredRoundedToWholePixels) {
  // Outlines on the sixteenth-pixel grid, whose area the 16 x 16 points of
  // each pixel count exactly: as many pixels come as the area rounded to
  // whole pixels (half a pixel or more of specks spread over several rows
  // and columns sets one), each within the outlines' box.
  struct TCase {
    std::string Name;
    std::vector<TOutline> Outlines;
    TPolyFillMode Mode;
    int64_t Pixels;  // the area covered, rounded
    TRect Box;       // the pixels the outlines touch
  };
  const std::vector<TCase> Cases = {
      {"specks", Specks(2.25, 3.5, 40, 8), TPolyFillMode::Winding, 20, {2, 3, 32, 9}},
      {"level hairlines", Hairlines(1.0, 2.1875, 40.0, 0.0, 0.5, 10), TPolyFillMode::Winding, 25, {1, 2, 41, 7}},
      {"slanted hairlines", Hairlines(3.0, 30.25, 32.0, 0.375, 1.25, 10), TPolyFillMode::Winding, 20, {3, 18, 35, 42}},
      {"a solid box", {Box(5.0, 6.0, 15.0, 16.0)}, TPolyFillMode::Winding, 100, {5, 6, 15, 16}},
      {"overlapping bars, winding", {Box(1.0, 4.0, 21.0, 4.5), Box(1.0, 4.25, 21.0, 4.75)}, TPolyFillMode::Winding,
       15, {1, 4, 21, 5}},
      {"overlapping bars, even-odd", {Box(1.0, 4.0, 21.0, 4.5), Box(1.0, 4.25, 21.0, 4.75)},
       TPolyFillMode::Alternate, 10, {1, 4, 21, 5}},
      {"less than a pixel", Specks(10.0, 10.0, 3, 5), TPolyFillMode::Winding, 1, {10, 10, 12, 14}},
      {"half a pixel", Specks(10.0, 10.0, 4, 2), TPolyFillMode::Winding, 1, {10, 10, 13, 11}},
      {"less than half a pixel", Specks(10.0, 10.0, 7, 1), TPolyFillMode::Winding, 0, {10, 10, 15, 11}},
      {"a pixel and a half", Specks(10.0, 10.0, 8, 3), TPolyFillMode::Winding, 2, {10, 10, 16, 12}},
      {"hairlines of half a pixel each", Hairlines(2.0, 20.0, 8.0, 0.0, 1.0, 4), TPolyFillMode::Winding, 2,
       {2, 20, 10, 24}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TPixels P = FillByCoverage(C.Outlines, {0, 0, 64, 64}, C.Mode).Pixels;
    EXPECT_EQ(int64_t(P.size()), C.Pixels);
    for (const auto& [X, Y] : P) {
      EXPECT_TRUE(X >= C.Box.Left && X < C.Box.Right && Y >= C.Box.Top && Y < C.Box.Bottom) << X << "," << Y;
    }
  }
  // Pixels the outline covers whole are all set, as the area rule has them.
  const std::vector<TOutline> Solid = {Box(5.0, 6.0, 15.0, 16.0)};
  EXPECT_EQ(FillByCoverage(Solid).Pixels, Fill(Solid, false).Pixels);
}

TEST(ScanConverterCoverage, CountsOnlyWhatLiesInsideTheLimit) {
  // The limit keeps the first 20 of the 40 columns of specks (10 pixels'
  // worth of area), and pixels only inside it.
  const TRect Limit{0, 0, 17, 64};
  const TPixels P = FillByCoverage(Specks(2.25, 3.5, 40, 8), Limit).Pixels;
  EXPECT_EQ(P.size(), 10u);
  for (const auto& [X, Y] : P) {
    EXPECT_LT(X, Limit.Right);
  }
  EXPECT_TRUE(FillByCoverage(Specks(1e7, 1e7, 40, 8)).Pixels.empty());
  EXPECT_TRUE(FillByCoverage({}).Pixels.empty());
}

// ---------------------------------------------------------------- exact area coverage

TCollected FillByArea(const std::vector<TOutline>& Outlines, const TRect& Limit = {0, 0, 64, 64}) {
  TAreaCoverage Conv;
  for (const TOutline& O : Outlines) Conv.AddPolygonF(O.data(), static_cast<int32_t>(O.size()));
  TCollected C;
  Conv.Run(Limit, &Collect, &C);
  EXPECT_FALSE(C.Repeated);
  EXPECT_FALSE(C.OutOfOrder);
  return C;
}

TEST(AreaCoverage, SetsTheExactAreaRoundedToWholePixels) {
  // Outlines off the sixteenth-pixel grid, thinner than a sixteenth of a
  // pixel, slanted and curved: as many pixels come as their exact area
  // rounded, each within the outlines' box.
  std::vector<TOutline> Dust;  // 60 squares of 0.1 x 0.1 pixel: 0.6
  for (int32_t K = 0; K < 60; ++K) Dust.push_back(Box(2.03 + 0.57 * K, 5.41, 2.13 + 0.57 * K, 5.51));
  std::vector<TOutline> Threads;  // 9 strips 0.01 high and 31.3 long, slanted: 2.817
  for (int32_t K = 0; K < 9; ++K)
    Threads.push_back({{1.1, 10.2 + 1.7 * K}, {32.4, 10.9 + 1.7 * K}, {32.4, 10.91 + 1.7 * K}, {1.1, 10.21 + 1.7 * K}});
  struct TCase {
    std::string Name;
    std::vector<TOutline> Outlines;
    int64_t Pixels;  // the area, rounded
    TRect Box;       // the pixels the outlines touch
  };
  const std::vector<TCase> Cases = {
      {"dust of 0.6 pixel", Dust, 1, {2, 5, 36, 6}},
      {"dust of 0.3 pixel", std::vector<TOutline>(Dust.begin(), Dust.begin() + 30), 0, {2, 5, 19, 6}},
      {"threads", Threads, 3, {1, 10, 33, 25}},
      {"a triangle of 0.6 pixel", {{{20.2, 30.3}, {21.4, 30.3}, {20.2, 31.3}}}, 1, {20, 30, 22, 32}},
      {"a thin box", {Box(2.3, 40.45, 9.7, 40.65)}, 1, {2, 40, 10, 41}},
      {"a box of 5.4 pixels", {Box(2.3, 44.0, 7.7, 45.0)}, 5, {2, 44, 8, 45}},
      {"a disc of radius 3", {Disc(40.5, 40.5, 3.0)}, 28, {37, 37, 44, 44}},
      {"a disc with a hole", {Disc(50.0, 12.0, 4.0), Disc(50.0, 12.0, 2.0, false)}, 38, {46, 8, 54, 16}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TPixels P = FillByArea(C.Outlines).Pixels;
    EXPECT_EQ(int64_t(P.size()), C.Pixels);
    for (const auto& [X, Y] : P) {
      EXPECT_TRUE(X >= C.Box.Left && X < C.Box.Right && Y >= C.Box.Top && Y < C.Box.Bottom) << X << "," << Y;
    }
  }
  // Pixels the outline covers whole are all set, as the area rule has them.
  const std::vector<TOutline> Solid = {Box(5.0, 6.0, 15.0, 16.0)};
  EXPECT_EQ(FillByArea(Solid).Pixels, Fill(Solid, false).Pixels);
}

TEST(AreaCoverage, OverlapsAddUpToAWholePixel) {
  // Two bars half a pixel high on top of each other: their windings add
  // up, so the row is set whole.  Three bars in one pixel row, the lower
  // two on top of each other, cover one and a half pixels' worth of each
  // pixel: the row is set whole and no more goes on to a thin bar of two
  // pixels' area in the row below.
  EXPECT_EQ(FillByArea({Box(1.0, 4.0, 21.0, 4.5), Box(1.0, 4.0, 21.0, 4.5)}).Pixels, Row(4, 1, 21));
  const TPixels P = FillByArea({Box(1.0, 8.0, 21.0, 8.5), Box(1.0, 8.5, 21.0, 9.0), Box(1.0, 8.5, 21.0, 9.0),
                                Box(1.0, 9.0, 21.0, 9.1)})
                        .Pixels;
  TPixels Expected = Row(8, 1, 21);
  for (const auto& [X, Y] : P) {
    if (Y == 9) Expected.insert({X, Y});
  }
  EXPECT_EQ(P, Expected);
  EXPECT_EQ(P.size(), 22u);
}

TEST(AreaCoverage, CountsOnlyWhatLiesInsideTheLimit) {
  // A box of 40 x 0.25 pixels cut by the limit after 17 of its columns:
  // about 4 pixels of area inside.  Edges left of the limit still count.
  const TRect Limit{3, 0, 20, 64};
  const TPixels P = FillByArea({Box(-20.0, 3.5, 20.0, 3.75)}, Limit).Pixels;
  EXPECT_EQ(P.size(), 4u);
  for (const auto& [X, Y] : P) {
    EXPECT_TRUE(X >= Limit.Left && X < Limit.Right && Y == 3) << X << "," << Y;
  }
  EXPECT_EQ(FillByArea({Box(-20.0, 3.0, 60.0, 5.0)}, Limit).Pixels.size(), 34u);
  EXPECT_TRUE(FillByArea({Box(1e7, 1e7, 1e7 + 3.0, 1e7 + 0.3)}).Pixels.empty());
  EXPECT_TRUE(FillByArea({}).Pixels.empty());
}

// ---------------------------------------------------------------- extreme coordinates

TEST(ScanConversion, OutlinesOfExtremeCoordinatesFillAsTheirLimits) {
  // Triangles over the rows 0 to 5, whose first edge crosses the row
  // boundary y = 0 with a height so small (subnormal, or barely normal
  // over a long run) that its slope overflows; and triangles with an
  // infinite or NaN coordinate.  Every converter fills each as the
  // triangle it stands for: the edge level on y = 0, infinity pinned to
  // the device coordinate limit, NaN taken as 0.  The limit cuts the
  // 1000-pixel base to 100 pixels: 475 pixels of area inside.
  constexpr double Tiny = std::numeric_limits<double>::denorm_min();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Far = double(DeviceCoordLimit);
  const TOutline Level = {{0.0, 0.0}, {1000.0, 0.0}, {0.0, 5.0}};
  struct TCase {
    std::string Name;
    TOutline Outline, Means;
  };
  const std::vector<TCase> Cases = {
      {"a base of the least subnormal height", {{0.0, -Tiny}, {1000.0, Tiny}, {0.0, 5.0}}, Level},
      {"a base 1e-310 high", {{0.0, -0.5e-310}, {1000.0, 0.5e-310}, {0.0, 5.0}}, Level},
      {"a base 2.2e-308 high", {{0.0, -1.1e-308}, {1000.0, 1.1e-308}, {0.0, 5.0}}, Level},
      {"a base 1e-301 high across the limits",
       {{-Far, -0.5e-301}, {Far, 0.5e-301}, {0.0, 5.0}},
       {{-Far, 0.0}, {Far, 0.0}, {0.0, 5.0}}},
      {"the base falling the other way", {{0.0, Tiny}, {1000.0, -Tiny}, {0.0, 5.0}}, Level},
      {"an infinite corner", {{0.0, 0.0}, {Inf, 0.0}, {0.0, 5.0}}, {{0.0, 0.0}, {Far, 0.0}, {0.0, 5.0}}},
      {"a corner at infinity on both axes", {{0.0, -Tiny}, {Inf, Inf}, {0.0, 5.0}},
       {{0.0, 0.0}, {Far, Far}, {0.0, 5.0}}},
      {"a NaN corner", {{NaN, NaN}, {1000.0, 0.0}, {0.0, 5.0}}, Level},
  };
  const TRect Limit{0, 0, 100, 100};
  using TConverter = std::function<TCollected(const TOutline&)>;
  const std::vector<std::pair<std::string, TConverter>> Converters = {
      {"area rule", [&](const TOutline& O) { return Fill({O}, false, Limit); }},
      {"area rule, even-odd", [&](const TOutline& O) { return Fill({O}, false, Limit, TPolyFillMode::Alternate); }},
      {"dropout control", [&](const TOutline& O) { return Fill({O}, true, Limit); }},
      {"coverage", [&](const TOutline& O) { return FillByCoverage({O}, Limit); }},
      {"coverage, even-odd", [&](const TOutline& O) { return FillByCoverage({O}, Limit, TPolyFillMode::Alternate); }},
      {"exact area", [&](const TOutline& O) { return FillByArea({O}, Limit); }},
  };
  EXPECT_EQ(FillByArea({Level}, Limit).Pixels.size(), 475u);
  for (const auto& [ConverterName, Convert] : Converters)
    for (const TCase& C : Cases) {
      SCOPED_TRACE(ConverterName + ": " + C.Name);
      const TPixels P = Convert(C.Outline).Pixels;
      EXPECT_FALSE(P.empty());
      EXPECT_EQ(P, Convert(C.Means).Pixels);
      for (const auto& [X, Y] : P) {
        EXPECT_TRUE(X >= Limit.Left && X < Limit.Right && Y >= Limit.Top && Y < Limit.Bottom) << X << "," << Y;
      }
    }
}

TEST(ScanConversion, WidePensOfAnyWidthHaveRoundEnds) {
  // The round end of a pen however wide (up to the widths the drawing
  // layer allows, and past them) is the polygon of as many sides as a pen
  // of 1,000 pixels has: one edge taken in for each side.
  auto EdgesOfAnEnd = [](double Width) {
    TScanConverter Conv;
    const TPointF At{20.0, 20.0};
    const uint64_t Before = RasterWork.Edges;
    AddWideStroke(Conv, &At, 1, false, Width);
    return RasterWork.Edges - Before;
  };
  const uint64_t Sides = EdgesOfAnEnd(1000.0);
  EXPECT_GE(Sides, 256u);
  for (const double Width : {double(1 << 29), double(INT32_MAX), 1e18, std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(Width);
    EXPECT_EQ(EdgesOfAnEnd(Width), Sides);
  }
}

TEST(ScanConversion, WideStrokesBuildOnlyWhatReachesTheLimit) {
  // Wide strokes seen through a 64 x 48 limit: the pixels there are those
  // of the whole outline, while a round end whose centre lies outside the
  // limit builds at most the half of its sides that faces it (and a few),
  // and a pen that covers the limit from one of its ends or straight pieces
  // builds the limit's rectangle alone, whatever it is drawn around.
  const TRect Limit{0, 0, 64, 48};
  auto Ring = [](double CX, double CY, double RX, double RY, int32_t N) {
    TOutline P;
    for (int32_t I = 0; I < N; ++I) {
      const double T = 2.0 * std::numbers::pi * I / N;
      P.push_back({CX + RX * std::cos(T), CY - RY * std::sin(T)});
    }
    return P;
  };
  auto Stroke = [&](const TOutline& P, bool Closed, double Width, const TRect* Lim, uint64_t& Edges) {
    TScanConverter Conv;
    const uint64_t Before = RasterWork.Edges;
    AddWideStroke(Conv, P.data(), static_cast<int32_t>(P.size()), Closed, Width, Lim);
    Edges = RasterWork.Edges - Before;
    TCollected C;
    Conv.Run(TPolyFillMode::Winding, Limit, &Collect, &C);
    EXPECT_FALSE(C.Repeated);
    EXPECT_FALSE(C.OutOfOrder);
    return C.Pixels;
  };
  auto SidesOfAnEnd = [&](double Width) {
    const TOutline Dot{{20.0, 20.0}};
    uint64_t Edges = 0;
    Stroke(Dot, false, Width, nullptr, Edges);
    return Edges;
  };
  TPixels All;
  for (int32_t Y = Limit.Top; Y < Limit.Bottom; ++Y)
    for (int32_t X = Limit.Left; X < Limit.Right; ++X) All.insert({X, Y});
  TOutline Zigzag;
  for (int32_t I = 0; I < 10; ++I) Zigzag.push_back({-60.0 + 25.0 * I, I % 2 == 0 ? -45.0 : 95.0});

  struct TCase {
    std::string Name;
    TOutline Path;
    bool Closed;
    double Width;
  };
  const std::vector<TCase> Partly = {
      {"a pen of 100 around a circle half off the limit", Ring(70.0, 30.0, 60.0, 60.0, 250), true, 100.0},
      {"a pen of 100 around the limit", Ring(32.0, 24.0, 80.0, 70.0, 350), true, 100.0},
      {"a pen of 37 around a corner", Ring(-20.0, 60.0, 40.0, 30.0, 170), true, 37.0},
      {"a pen of 20 on a zigzag through the limit", Zigzag, false, 20.0},
      {"a pen of 300 around the limit", Ring(32.0, 24.0, 170.0, 160.0, 1200), true, 300.0},
  };
  for (const TCase& C : Partly) {
    SCOPED_TRACE(C.Name);
    uint64_t Whole = 0, Seen = 0;
    const TPixels Expected = Stroke(C.Path, C.Closed, C.Width, nullptr, Whole);
    EXPECT_FALSE(Expected.empty());
    EXPECT_NE(Expected, All);
    EXPECT_EQ(Stroke(C.Path, C.Closed, C.Width, &Limit, Seen), Expected);
    // Every end in full where it lies within a pixel of the limit, half of
    // one and a few elsewhere; four edges for each straight piece.
    const uint64_t Sides = SidesOfAnEnd(C.Width);
    uint64_t Bound = 0;
    for (const TPointF& P : C.Path) {
      const bool Near = P.X > Limit.Left - 1.5 && P.X < Limit.Right + 0.5 && P.Y > Limit.Top - 1.5 &&
                        P.Y < Limit.Bottom + 0.5;
      Bound += (Near ? Sides : Sides / 2 + 8) + 4;
    }
    EXPECT_LE(Seen, Bound);
  }

  // Pens that cover the limit: around a ring of 1,000 pixels on it, rings
  // of 2^28 about its corner (the widest ellipse the device coordinates
  // hold, as the drawing layer places it: about the corner of the first
  // pixel) and an open ring 2 * 10^8 across that passes its corner.  Where
  // every end is built whole, these take millions of edges (minutes): a
  // failure so far ends the test.
  if (::testing::Test::HasFailure()) return;
  const TOutline Wide = Ring(-0.5, -0.5, double(1 << 27), double(1 << 27), 65536);
  const std::vector<TCase> Covering = {
      {"2^28 around a ring of 1,000", Ring(32.0, 24.0, 500.0, 500.0, 2000), true, double(1 << 28)},
      {"2^31 - 1 around a ring of 1,000", Ring(32.0, 24.0, 500.0, 500.0, 2000), true, double(INT32_MAX)},
      {"2^28 around a ring of 2^28", Wide, true, double(1 << 28)},
      {"2^31 - 1 around a ring of 2^28", Wide, true, double(INT32_MAX)},
      {"2^31 - 1 along an open ring passing by", Ring(1e8, 0.0, 1e8, 1e8, 4000), false, double(INT32_MAX)},
  };
  for (const TCase& C : Covering) {
    SCOPED_TRACE(C.Name);
    uint64_t Edges = 0;
    EXPECT_EQ(Stroke(C.Path, C.Closed, C.Width, &Limit, Edges), All);
    EXPECT_LE(Edges, 4u);
  }
}

TEST(ScanConversion, EllipseOutlinesOfANaNRadiusFillNothing) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  for (const auto& [RX, RY] : std::vector<std::pair<double, double>>{{NaN, 10.0}, {10.0, NaN}, {NaN, NaN}}) {
    SCOPED_TRACE(std::to_string(RX) + " x " + std::to_string(RY));
    TOutline O;
    AddEllipseOutline(O, 32.0, 24.0, RX, RY);
    EXPECT_EQ(O.size(), 8u);
    EXPECT_TRUE(Fill({O}, false).Pixels.empty());
    EXPECT_TRUE(Fill({O}, false, {0, 0, 64, 64}, TPolyFillMode::Alternate).Pixels.empty());
  }
}

TEST(ScanConversion, ThinLinesAcrossTheWholeCoordinateRangeKeepTheirPixels) {
  // Lines from one end of the 32-bit range to the other, seen through a
  // 64 x 48 limit: the pixels there are the exact positions rounded (on
  // the minor axis, halves towards the smaller coordinate), counted from
  // the start far outside.
  struct TCase {
    TPoint A, B;
  };
  const std::vector<TCase> Cases = {
      {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}},
      {{INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}},
      {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN + 100}},
      {{INT32_MIN, 7}, {INT32_MAX, 40}},
      {{20, INT32_MIN}, {-3, INT32_MAX}},
  };
  const TRect Limit{0, 0, 64, 48};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.A.X) + "," + std::to_string(C.A.Y) + " to " + std::to_string(C.B.X) + "," +
                 std::to_string(C.B.Y));
    TPixels Got;
    std::set<int64_t> Steps;
    TraceLine(C.A, C.B, true, Limit, [&](int32_t X, int32_t Y, int64_t N) {
      Got.insert({X, Y});
      Steps.insert(N);
    });
    // The expected pixels, one for each major coordinate in the limit.
    const __int128 DX = __int128(C.B.X) - C.A.X, DY = __int128(C.B.Y) - C.A.Y;
    const bool XMajor = (DX < 0 ? -DX : DX) >= (DY < 0 ? -DY : DY);
    const __int128 DMajor = XMajor ? DX : DY, DMinor = XMajor ? DY : DX;
    const __int128 D = DMajor < 0 ? -DMajor : DMajor;
    TPixels Expected;
    std::set<int64_t> ExpectedSteps;
    for (int64_t M = 0; M < (XMajor ? Limit.Right : Limit.Bottom); ++M) {
      const __int128 I = DMajor < 0 ? __int128(XMajor ? C.A.X : C.A.Y) - M : M - __int128(XMajor ? C.A.X : C.A.Y);
      // ceil((2 I DMinor - D) / (2 D))
      const __int128 Num = 2 * I * DMinor - D, Den = 2 * D;
      const __int128 Q = Num / Den + ((Num % Den) > 0 ? 1 : 0);
      const __int128 Minor = __int128(XMajor ? C.A.Y : C.A.X) + Q;
      const __int128 X = XMajor ? M : Minor, Y = XMajor ? Minor : M;
      if (X >= Limit.Left && X < Limit.Right && Y >= Limit.Top && Y < Limit.Bottom) {
        Expected.insert({int32_t(X), int32_t(Y)});
        ExpectedSteps.insert(int64_t(I));
      }
    }
    EXPECT_FALSE(Expected.empty());
    EXPECT_EQ(Got, Expected);
    EXPECT_EQ(Steps, ExpectedSteps);
  }
}

// ---------------------------------------------------------------- the reorder of the region scan

// The spans of one row: [X0, X1) pairs, left to right, apart.
using TRowSpans = std::vector<std::pair<int64_t, int64_t>>;

void CollectRows(void* Context, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1) {
  auto& Rows = *static_cast<std::vector<TRowSpans>*>(Context);
  for (int32_t Y = YTop; Y < YBottom; ++Y) Rows[size_t(Y)].push_back({X0, X1});
}

// Integer rings filled one row at a time on their own, by the pixel
// centre rule: each edge's crossing of the row's centre line worked out
// exactly, and each pixel of [0, Width) inside where the crossings at or
// left of its centre add up (in number, or in their directions) to an odd
// number, or to one not 0; the spans are the runs of inside pixels.  Also
// the number of edges crossing each row.  Rows Top <= y < Bottom.
std::vector<TRowSpans> RowsByRule(const std::vector<std::vector<TPoint>>& Rings, int32_t Width, int32_t Top,
                                  int32_t Bottom, TPolyFillMode Mode, std::vector<int64_t>& Crossed) {
  std::vector<TRowSpans> Rows(static_cast<size_t>(Bottom));
  Crossed.assign(static_cast<size_t>(Bottom), 0);
  // What the crossings of each first pixel at or right of them add, the
  // pixels left of the row gathered in slot 0.
  std::vector<int32_t> Adds(static_cast<size_t>(Width) + 1);
  for (int32_t Y = Top; Y < Bottom; ++Y) {
    std::fill(Adds.begin(), Adds.end(), 0);
    const int64_t YC2 = 2 * int64_t(Y) + 1;
    for (const auto& R : Rings)
      for (size_t I = 0; I < R.size(); ++I) {
        TPoint A = R[I], B = R[(I + 1) % R.size()];
        int32_t Dir = 1;
        if (A.Y > B.Y) {
          std::swap(A, B);
          Dir = -1;
        }
        if (YC2 < 2 * int64_t(A.Y) || YC2 >= 2 * int64_t(B.Y)) continue;
        ++Crossed[size_t(Y)];
        // The first pixel whose centre is at or right of the crossing:
        // ceil(crossing - 1/2), over the denominator 2 H.
        const int64_t H = int64_t(B.Y) - A.Y;
        const int64_t Num = 2 * int64_t(A.X) * H + (YC2 - 2 * int64_t(A.Y)) * (int64_t(B.X) - A.X) - H;
        const int64_t PX = Num / (2 * H) + ((Num % (2 * H)) > 0 ? 1 : 0);
        if (PX < Width) Adds[size_t(std::max<int64_t>(PX, 0))] += Mode == TPolyFillMode::Winding ? Dir : 1;
      }
    TRowSpans& Out = Rows[size_t(Y)];
    int32_t Sum = 0;
    for (int32_t X = 0; X < Width; ++X) {
      Sum += Adds[size_t(X)];
      if (Mode == TPolyFillMode::Winding ? Sum == 0 : Sum % 2 == 0) continue;
      if (!Out.empty() && Out.back().second == X) ++Out.back().second;
      else Out.push_back({X, X + 1});
    }
  }
  return Rows;
}

// The region scan keeps its edges in the order of their crossings from
// row to row and puts a row whose edges change places by the thousand
// back in order at the cost of a sort at most: its steps (comparisons, or
// crossings counted out by column) stay within n log2 n for each row of n
// crossing edges, summed.  Rings whose edges cross each other all over
// (random points), and edges that all pass one point, whose order turns
// round there; each also with a ring far to the right, whose columns make
// the rows too wide to count out.  The pixels are those of each row
// filled on its own.
TEST(ScanConverter, RowsOfManyCrossingEdgesAreReorderedWithinTheStepsOfASort) {
  constexpr int32_t Size = 2000;
  uint64_t State = 5;
  auto Next = [&State](int32_t Range) {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int32_t((State >> 33) % uint64_t(Range));
  };
  std::vector<std::vector<TPoint>> Random(4);
  for (auto& R : Random)
    for (int32_t I = 0; I < 5000; ++I) R.push_back(TPoint{Next(Size), Next(Size)});
  // Thin triangles from the top edge to the bottom one, each leaning the
  // other way through the middle of the square.
  std::vector<std::vector<TPoint>> Pencil;
  for (int32_t K = 0; K < 1000; ++K)
    Pencil.push_back({TPoint{2 * K, 0}, TPoint{Size - 2 * K, Size}, TPoint{Size - 2 * K - 1, Size}});
  auto WithFarRing = [](std::vector<std::vector<TPoint>> Rings) {
    Rings.push_back({TPoint{10000000, -10}, TPoint{10000001, Size + 10}, TPoint{10000002, -10}});
    return Rings;
  };
  struct TCase {
    std::string Name;
    std::vector<std::vector<TPoint>> Rings;
    int32_t Top, Bottom;  // the rows scanned
  };
  const std::vector<TCase> Cases = {
      {"20,000 random points in 4 rings", Random, 0, Size},
      {"20,000 random points in 4 rings and a far ring", WithFarRing(Random), Size / 4, Size / 2},
      {"2,000 edges through one point", Pencil, Size / 2 - 8, Size / 2 + 8},
      {"2,000 edges through one point and a far ring", WithFarRing(Pencil), Size / 2 - 8, Size / 2 + 8},
  };
  for (const TCase& C : Cases)
    for (const TPolyFillMode Mode : {TPolyFillMode::Alternate, TPolyFillMode::Winding}) {
      SCOPED_TRACE(C.Name + (Mode == TPolyFillMode::Winding ? ", winding" : ", even-odd"));
      std::vector<int64_t> Crossed;
      const std::vector<TRowSpans> Expected = RowsByRule(C.Rings, Size, C.Top, C.Bottom, Mode, Crossed);
      TScanConverter Conv;
      for (const auto& R : C.Rings) Conv.AddPolygon(R.data(), int32_t(R.size()));
      std::vector<TRowSpans> Got(static_cast<size_t>(Size));
      const uint64_t Before = RasterWork.ReorderSteps;
      Conv.Run(Mode, TRect{0, C.Top, Size, C.Bottom}, &CollectRows, &Got);
      const uint64_t Steps = RasterWork.ReorderSteps - Before;
      double Sort = 0.0;
      for (int32_t Y = C.Top; Y < C.Bottom; ++Y) {
        const double N = double(Crossed[size_t(Y)]);
        if (N > 1) Sort += N * std::log2(N);
      }
      EXPECT_GT(Sort, 1e5);
      EXPECT_LE(double(Steps), Sort);
      int32_t Wrong = 0;
      for (int32_t Y = C.Top; Y < C.Bottom; ++Y)
        if (Got[size_t(Y)] != Expected[size_t(Y)] && ++Wrong <= 3) ADD_FAILURE() << "row " << Y;
      EXPECT_EQ(Wrong, 0);
    }
}

}  // namespace
}  // namespace qd
