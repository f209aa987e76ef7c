#include "platform/Raster.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(ScanConverterCoverage, SetsTheWholePixelsOfTheAreaCovered) {
  // Outlines on the sixteenth-pixel grid, whose area the 16 x 16 points of
  // each pixel count exactly: as many pixels come as the area has whole
  // pixels, each within the outlines' box.
  struct TCase {
    std::string Name;
    std::vector<TOutline> Outlines;
    TPolyFillMode Mode;
    int64_t Pixels;  // the whole part of the area covered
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
      {"less than a pixel", Specks(10.0, 10.0, 3, 5), TPolyFillMode::Winding, 0, {10, 10, 12, 14}},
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

}  // namespace
}  // namespace qd
