// Hatch patterns: line families stepped across the boundary box, clipping
// against the boundary polygons, dashes, the work budget, and the hatch and
// multi-polygon entities built on them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_hatch.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// A segment with its ends ordered, so that sets of segments compare
// whatever the direction or order they were produced in.
struct Seg {
  double X1, Y1, X2, Y2;
};

Seg MakeSeg(double X1, double Y1, double X2, double Y2) {
  if (X2 < X1 || (X2 == X1 && Y2 < Y1)) return Seg{X2, Y2, X1, Y1};
  return Seg{X1, Y1, X2, Y2};
}

std::vector<Seg> Sorted(std::vector<Seg> S) {
  std::sort(S.begin(), S.end(), [](const Seg& A, const Seg& B) {
    if (std::fabs(A.X1 - B.X1) > 1e-7) return A.X1 < B.X1;
    if (std::fabs(A.Y1 - B.Y1) > 1e-7) return A.Y1 < B.Y1;
    if (std::fabs(A.X2 - B.X2) > 1e-7) return A.X2 < B.X2;
    return A.Y2 < B.Y2;
  });
  return S;
}

std::vector<Seg> SegmentsOf(const TFPointList& L) {
  std::vector<Seg> R;
  for (int32_t i = 0; i + 1 < L.GetCount(); i += 2) {
    const TFPoint A = L.GetPoint(i), B = L.GetPoint(i + 1);
    EXPECT_EQ(A.Z, 0.0);
    EXPECT_EQ(B.Z, 0.0);
    R.push_back(MakeSeg(A.X, A.Y, B.X, B.Y));
  }
  return R;
}

void ExpectSameSegments(std::vector<Seg> Actual, std::vector<Seg> Expected, double Tol = 1e-9) {
  Actual = Sorted(std::move(Actual));
  Expected = Sorted(std::move(Expected));
  ASSERT_EQ(Actual.size(), Expected.size());
  for (std::size_t i = 0; i < Actual.size(); ++i) {
    EXPECT_NEAR(Actual[i].X1, Expected[i].X1, Tol) << "segment " << i;
    EXPECT_NEAR(Actual[i].Y1, Expected[i].Y1, Tol) << "segment " << i;
    EXPECT_NEAR(Actual[i].X2, Expected[i].X2, Tol) << "segment " << i;
    EXPECT_NEAR(Actual[i].Y2, Expected[i].Y2, Tol) << "segment " << i;
  }
}

std::unique_ptr<TF2DPointList> Polygon(std::initializer_list<TF2DPoint> Pts, bool Close = true) {
  auto L = std::make_unique<TF2DPointList>();
  for (const TF2DPoint& P : Pts) L->Add(P);
  if (Close && L->GetCount() > 0) L->Add(L->GetFirst());
  return L;
}

std::unique_ptr<TF2DPointList> Square(double X1, double Y1, double X2, double Y2) {
  return Polygon({{X1, Y1}, {X2, Y1}, {X2, Y2}, {X1, Y2}});
}

std::unique_ptr<TqdHatchPatternLine> Family(double Angle, TFPoint Base, TFPoint Offset,
                                            std::vector<double> Dashes = {}) {
  auto R = std::make_unique<TqdHatchPatternLine>();
  R->Angle = Angle;
  R->BasePoint = Base;
  R->Offset = Offset;
  if (!Dashes.empty()) {
    R->Dashes = std::make_unique<TqdDoubleList>();
    for (double D : Dashes) R->Dashes->Add(D);
    R->DashCount = static_cast<int32_t>(Dashes.size());
    R->HasDashes = 1;
  }
  return R;
}

// The polygons, their box and a pattern, run through the generator.
struct Region {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;

  std::vector<const TF2DPointList*> View() const {
    std::vector<const TF2DPointList*> V;
    for (const auto& P : Polys) V.push_back(P.get());
    return V;
  }
  TFRect Box() const {
    TFRect B = EmptyBox;
    for (const auto& P : Polys)
      for (int32_t i = 0; i < P->GetCount(); ++i) ExpandBox(B, P->GetFPoint(i));
    return B;
  }
  // Returns the work charged to the run's budget.
  int64_t Generate(TFPointList& Out) const {
    const std::vector<const TF2DPointList*> V = View();
    return GenerateHatchLines(Pattern, V, Box(), Out);
  }
};

// ---------------------------------------------------------------- line families

// Expected segments of the three families in the square (0, 0)-(10, 10),
// optionally with the hole (3, 3)-(7, 7), worked out by hand: the lines on
// the boundary (y = 0, x = 10 ...) and the lines that only touch a corner
// give nothing; a line through a corner of the hole is not split there.
std::vector<Seg> ExpectedHorizontal(bool Hole) {
  std::vector<Seg> R;
  for (int Y = 1; Y <= 9; ++Y) {
    if (Hole && Y >= 3 && Y <= 7) {
      R.push_back(MakeSeg(0, Y, 3, Y));
      R.push_back(MakeSeg(7, Y, 10, Y));
    } else {
      R.push_back(MakeSeg(0, Y, 10, Y));
    }
  }
  return R;
}

std::vector<Seg> ExpectedVertical(bool Hole) {
  std::vector<Seg> R;
  for (const Seg& S : ExpectedHorizontal(Hole)) R.push_back(MakeSeg(S.Y1, S.X1, S.Y2, S.X2));
  return R;
}

std::vector<Seg> ExpectedDiagonal(bool Hole) {
  // Lines y = x + c for c = -8, -6, ..., 8.
  if (!Hole) {
    std::vector<Seg> R;
    for (int C = -8; C <= 8; C += 2) {
      if (C >= 0)
        R.push_back(MakeSeg(0, C, 10 - C, 10));
      else
        R.push_back(MakeSeg(-C, 0, 10, 10 + C));
    }
    return R;
  }
  return {MakeSeg(0, 8, 2, 10),  MakeSeg(0, 6, 4, 10),  MakeSeg(0, 4, 6, 10),  // c = 4 touches (3, 7)
          MakeSeg(0, 2, 3, 5),   MakeSeg(5, 7, 8, 10),                          // c = 2 crosses the hole
          MakeSeg(0, 0, 3, 3),   MakeSeg(7, 7, 10, 10),                         // c = 0 runs through two corners
          MakeSeg(2, 0, 5, 3),   MakeSeg(7, 5, 10, 8),                          // c = -2
          MakeSeg(4, 0, 10, 6),                                                 // c = -4 touches (7, 3)
          MakeSeg(6, 0, 10, 4),  MakeSeg(8, 0, 10, 2)};
}

struct FamilyCase {
  const char* Name;
  double Angle;
  TFPoint Base, Offset;
  bool Hole;
  std::vector<Seg> (*Expected)(bool);
};

TEST(HatchLines, FamiliesInSquareAndSquareWithHole) {
  const FamilyCase Cases[] = {
      {"0 degrees", 0, {0, 0, 0}, {0, 1, 0}, false, ExpectedHorizontal},
      {"0 degrees, hole", 0, {0, 0, 0}, {0, 1, 0}, true, ExpectedHorizontal},
      // The offset's component along the lines changes nothing for solid
      // lines.
      {"0 degrees, slanted offset", 0, {0.5, 0, 0}, {0.3, 1, 0}, true, ExpectedHorizontal},
      {"90 degrees", 90, {0, 0, 0}, {1, 0, 0}, false, ExpectedVertical},
      {"90 degrees, hole", 90, {0, 0, 0}, {-1, 0, 0}, true, ExpectedVertical},
      {"45 degrees", 45, {0, 0, 0}, {-1, 1, 0}, false, ExpectedDiagonal},
      {"45 degrees, hole", 45, {0, 0, 0}, {-1, 1, 0}, true, ExpectedDiagonal},
      // The same family from a base point far away and the opposite offset.
      {"45 degrees, far base", 45, {100, 80, 0}, {1, -1, 0}, true, ExpectedDiagonal},
      // 225 degrees is the same set of lines.
      {"225 degrees", 225, {0, 0, 0}, {-1, 1, 0}, true, ExpectedDiagonal},
  };
  for (const FamilyCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Region R;
    R.Polys.push_back(Square(0, 0, 10, 10));
    if (C.Hole) R.Polys.push_back(Square(3, 3, 7, 7));
    R.Pattern.push_back(Family(C.Angle, C.Base, C.Offset));
    TFPointList Out;
    R.Generate(Out);
    ExpectSameSegments(SegmentsOf(Out), C.Expected(C.Hole));
  }
}

TEST(HatchLines, TriangleAtFortyFiveDegreesEndsOnEdges) {
  // One family at 45 degrees with offset (-0.1, 0.1) over a triangle: every
  // segment ends on the triangle's edges and neighbouring lines lie
  // 0.1 * sqrt(2) apart.
  Region R;
  R.Polys.push_back(Polygon({{0, 0}, {10, 0}, {10, 10}}));
  R.Pattern.push_back(Family(45, {0, 0, 0}, {-0.1, 0.1, 0}));
  TFPointList Out;
  R.Generate(Out);
  const std::vector<Seg> S = SegmentsOf(Out);
  ASSERT_GT(S.size(), 40u);
  std::vector<double> Intercepts;
  for (const Seg& G : S) {
    // Left end on the bottom edge, right end on the right edge.
    EXPECT_NEAR(G.Y1, 0.0, 1e-9);
    EXPECT_NEAR(G.X2, 10.0, 1e-9);
    EXPECT_NEAR(G.Y2 - G.X2, G.Y1 - G.X1, 1e-9);  // slope 1
    Intercepts.push_back(G.Y1 - G.X1);
  }
  std::sort(Intercepts.begin(), Intercepts.end());
  for (std::size_t i = 1; i < Intercepts.size(); ++i)
    EXPECT_NEAR((Intercepts[i] - Intercepts[i - 1]) / std::sqrt(2.0), 0.1 * std::sqrt(2.0), 1e-9);
}

TEST(HatchLines, FamiliesThatDoNotSeparateGiveNoLines) {
  struct Case {
    const char* Name;
    double Angle;
    TFPoint Offset;
  } Cases[] = {
      {"offset along horizontal lines", 0, {2, 0, 0}},
      {"offset along slanted lines", 30, {std::cos(std::numbers::pi / 6), std::sin(std::numbers::pi / 6), 0}},
      {"zero offset", 45, {0, 0, 0}},
      {"vertical lines, vertical offset", 90, {0, 3, 0}},
      {"offset not finite", 0, {0, std::numeric_limits<double>::quiet_NaN(), 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdHatchLineGenerator G(TFRect{{0, 10, 0}, {10, 0, 0}});
    std::vector<TqdHatchLine> Lines;
    G.GenerateLineFamily(TFPoint{0, 0, 0}, C.Offset, nullptr, C.Angle * std::numbers::pi / 180, Lines);
    EXPECT_TRUE(Lines.empty());
    EXPECT_EQ(G.GetEstimate(), 0);
  }
  // Boxes without area or with coordinates that are not finite.
  const double Inf = std::numeric_limits<double>::infinity();
  for (const TFRect& Box : {TFRect{{0, 5, 0}, {10, 5, 0}}, TFRect{{3, 0, 0}, {3, 10, 0}},
                            TFRect{{0, Inf, 0}, {10, 0, 0}}}) {
    TqdHatchLineGenerator G(Box);
    std::vector<TqdHatchLine> Lines;
    G.GenerateLineFamily(TFPoint{0, 0, 0}, TFPoint{1, 1, 0}, nullptr, 0.3, Lines);
    EXPECT_TRUE(Lines.empty());
  }
  // No polygons at all: the empty box.
  Region None;
  None.Pattern.push_back(Family(45, {0, 0, 0}, {-1, 1, 0}));
  TFPointList Out;
  None.Generate(Out);
  EXPECT_EQ(Out.GetCount(), 0);
}

TEST(HatchLines, GeneratedLinesCarryTheirOwnBasePoint) {
  // Every line's P lies on the line and differs from the family's base
  // point by a whole number of offsets (or by a shift along the line).
  TqdHatchLineGenerator G(TFRect{{-3, 7, 0}, {12, -2, 0}});
  std::vector<TqdHatchLine> Lines;
  const TFPoint O{0.4, 1.1, 0};
  const double T = 30 * std::numbers::pi / 180;
  G.GenerateLineFamily(TFPoint{1, 2, 0}, O, nullptr, T, Lines);
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(G.GetEstimate(), HatchLineCost * static_cast<int64_t>(Lines.size()));
  const double NX = -std::sin(T), NY = std::cos(T);
  const double Spacing = O.X * NX + O.Y * NY;
  for (const TqdHatchLine& L : Lines) {
    const double VA = L.A.X * NX + L.A.Y * NY, VC = L.C.X * NX + L.C.Y * NY, VP = L.P.X * NX + L.P.Y * NY;
    EXPECT_NEAR(VA, VP, 1e-9);
    EXPECT_NEAR(VC, VP, 1e-9);
    const double K = (VP - (1 * NX + 2 * NY)) / Spacing;
    EXPECT_NEAR(K, std::round(K), 1e-9);
  }
}

// ---------------------------------------------------------------- clipping

TEST(HatchClip, VertexTouchAndEdgeRunGiveNoStrayParts) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Polygon({{0, 0}, {10, 0}, {5, 5}}));  // apex at (5, 5)
  const std::vector<const TF2DPointList*> V{Polys[0].get()};
  struct Case {
    const char* Name;
    TFPoint A, C;
    std::vector<TF2DPoint> Expected;
  } Cases[] = {
      {"through the apex only", {-1, 5, 0}, {11, 5, 0}, {{5, 5}}},
      {"along the base edge", {-1, 0, 0}, {11, 0, 0}, {{10, 0}}},
      {"across the middle", {-1, 2, 0}, {11, 2, 0}, {{2, 2}, {8, 2}}},
      {"through the apex and a base corner", {0, 0, 0}, {10, 10, 0}, {{5, 5}}},
      {"outside", {-1, 7, 0}, {11, 7, 0}, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<TF2DPoint> Points{{99, 99}};  // earlier content stays
    ClipHatchLine(V, C.A, C.C, Points);
    ASSERT_EQ(Points.size(), C.Expected.size() + 1);
    EXPECT_EQ(Points[0].X, 99);
    for (std::size_t i = 0; i < C.Expected.size(); ++i) {
      EXPECT_NEAR(Points[i + 1].X, C.Expected[i].X, 1e-9);
      EXPECT_NEAR(Points[i + 1].Y, C.Expected[i].Y, 1e-9);
    }
  }
  // No polygons, a missing polygon, an empty one.
  std::vector<TF2DPoint> Points;
  ClipHatchLine({}, TFPoint{-1, 2, 0}, TFPoint{11, 2, 0}, Points);
  TF2DPointList Empty;
  const std::vector<const TF2DPointList*> Odd{nullptr, &Empty};
  ClipHatchLine(Odd, TFPoint{-1, 2, 0}, TFPoint{11, 2, 0}, Points);
  EXPECT_TRUE(Points.empty());
}

TEST(HatchClip, OverlappingPolygonsFillByEvenOdd) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Square(0, 0, 6, 6));
  Polys.push_back(Square(4, 0, 10, 6));
  const std::vector<const TF2DPointList*> V{Polys[0].get(), Polys[1].get()};
  std::vector<TF2DPoint> Points;
  ClipHatchLine(V, TFPoint{-1, 3, 0}, TFPoint{11, 3, 0}, Points);
  ASSERT_EQ(Points.size(), 4u);
  const double Xs[] = {0, 4, 6, 10};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(Points[i].X, Xs[i], 1e-12);
}

// A star-shaped polygon with many edges and a hole; the family clip (which
// looks only at the edges near each line) must give exactly what clipping
// every line against all edges gives.
TEST(HatchClip, FamilyClipMatchesLineByLineClip) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  auto Star = std::make_unique<TF2DPointList>();
  const int N = 400;
  for (int i = 0; i < N; ++i) {
    const double A = 2 * std::numbers::pi * i / N, R = (i % 2 == 0) ? 100 : 60 + (i % 7);
    Star->Add(TF2DPoint{R * std::cos(A), R * std::sin(A)});
  }
  Star->Add(Star->GetFirst());
  Polys.push_back(std::move(Star));
  Polys.push_back(Square(-20, -20, 20, 20));
  const std::vector<const TF2DPointList*> V{Polys[0].get(), Polys[1].get()};
  for (double Deg : {0.0, 30.0, 90.0, 135.0}) {
    SCOPED_TRACE(Deg);
    const double T = Deg * std::numbers::pi / 180;
    TqdHatchLineGenerator G(TFRect{{-100, 100, 0}, {100, -100, 0}});
    std::vector<TqdHatchLine> Lines;
    G.GenerateLineFamily(TFPoint{0, 0, 0}, TFPoint{-std::sin(T) * 0.7, std::cos(T) * 0.7, 0}, nullptr, T, Lines);
    ASSERT_GT(Lines.size(), 200u);
    TqdParserLineHatch Parser(V);
    std::vector<TF2DPoint> Family;
    std::vector<int32_t> Starts;
    Parser.ClipFamily(Lines, T, Family, Starts);
    ASSERT_EQ(Starts.size(), Lines.size() + 1);
    std::size_t Inside = 0;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
      std::vector<TF2DPoint> One;
      Parser.Clip(Lines[i].A, Lines[i].C, One);
      ASSERT_EQ(static_cast<int32_t>(One.size()), Starts[i + 1] - Starts[i]) << "line " << i;
      for (std::size_t k = 0; k < One.size(); ++k) {
        EXPECT_EQ(One[k].X, Family[Starts[i] + k].X);
        EXPECT_EQ(One[k].Y, Family[Starts[i] + k].Y);
      }
      Inside += One.size();
    }
    EXPECT_GT(Inside, 4 * Lines.size());
  }
}

// ---------------------------------------------------------------- dashes

struct DashCase {
  const char* Name;
  std::vector<double> Dashes;
  TF2DPoint S, E, B;
  std::vector<double> Expected;  // positions along the X (or Y) axis
  bool AlongY = false;
};

TEST(HatchDashes, SegmentsCutIntoDashes) {
  const DashCase Cases[] = {
      {"from the base point", {0.5, -0.25}, {0, 0}, {2, 0}, {0, 0}, {0, 0.5, 0.75, 1.25, 1.5, 2.0}},
      {"ends given the other way round", {0.5, -0.25}, {2, 0}, {0, 0}, {0, 0}, {0, 0.5, 0.75, 1.25, 1.5, 2.0}},
      {"a third dash is ignored", {0.5, -0.25, 9}, {0, 0}, {2, 0}, {0, 0}, {0, 0.5, 0.75, 1.25, 1.5, 2.0}},
      {"base point before the segment", {0.5, -0.25}, {0, 0}, {2, 0}, {-1, 0}, {0, 0.25, 0.5, 1.0, 1.25, 1.75}},
      {"base point beyond the segment", {0.5, -0.25}, {0, 0}, {2, 0}, {3, 0}, {0, 0.5, 0.75, 1.25, 1.5, 2.0}},
      {"vertical", {0.5, -0.25}, {0, 0}, {0, 2}, {0, 0}, {0, 0.5, 0.75, 1.25, 1.5, 2.0}, true},
      {"starting in a gap", {-0.25, 0.5}, {0, 0}, {2, 0}, {0, 0}, {0.25, 0.75, 1.0, 1.5, 1.75, 2.0}},
      {"dots", {0, -0.5}, {0, 0}, {1, 0}, {0, 0}, {0, 0, 0.5, 0.5}},
      {"dashes of one sign merge", {0.5, 0.5}, {0, 0}, {2, 0}, {0, 0}, {0, 2}},
      {"one dash: solid", {0.5}, {0, 0}, {2, 0}, {0, 0}, {0, 2}},
      {"only gaps: nothing", {-0.5, -0.25}, {0, 0}, {2, 0}, {0, 0}, {}},
      {"shorter than 1e-4: solid", {0.5, -0.25}, {0, 0}, {5e-5, 0}, {0, 0}, {0, 5e-5}},
      {"more than 8000 periods: solid", {0.001, -0.001}, {0, 0}, {100, 0}, {0, 0}, {0, 100}},
      {"no length: solid", {0, 0}, {0, 0}, {2, 0}, {0, 0}, {0, 2}},
      {"length not finite: solid", {std::numeric_limits<double>::infinity(), -1}, {0, 0}, {2, 0}, {0, 0}, {0, 2}},
  };
  for (const DashCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<TF2DPoint> Points;
    ApplyDashes(C.Dashes, C.S, C.E, C.B, Points);
    ASSERT_EQ(Points.size(), C.Expected.size());
    for (std::size_t i = 0; i < Points.size(); ++i) {
      EXPECT_NEAR(C.AlongY ? Points[i].Y : Points[i].X, C.Expected[i], 1e-9) << "point " << i;
      EXPECT_NEAR(C.AlongY ? Points[i].X : Points[i].Y, 0.0, 1e-9) << "point " << i;
    }
  }
}

TEST(HatchDashes, DashedFamilyKeepsPhaseAcrossTheHole) {
  // Horizontal lines through (0, 0) with dashes 1.5, -0.5 over the square
  // with the hole: on y = 5 the parts (0, 3) and (7, 10) are dashed with the
  // phase of the whole line, so (7, 10) starts in the middle of a dash.
  Region R;
  R.Polys.push_back(Square(0, 0, 10, 10));
  R.Polys.push_back(Square(3, 3, 7, 7));
  R.Pattern.push_back(Family(0, {0, 0, 0}, {0, 1, 0}, {1.5, -0.5}));
  TFPointList Out;
  R.Generate(Out);
  std::vector<Seg> Row5;
  for (const Seg& S : SegmentsOf(Out))
    if (std::fabs(S.Y1 - 5) < 1e-9) Row5.push_back(S);
  ExpectSameSegments(Row5, {MakeSeg(0, 5, 1.5, 5), MakeSeg(2, 5, 3, 5), MakeSeg(7, 5, 7.5, 5), MakeSeg(8, 5, 9.5, 5)});
  // Nine rows of 10 units with five dashes each, except rows 3 to 7 which
  // the hole splits into two parts of two dashes.
  EXPECT_EQ(SegmentsOf(Out).size(), 4u * 5 + 5u * 4);
}

TEST(HatchDashes, LongDashListsCostByThePointsTheyMake) {
  // 65,533 tiny dashes and one gap, as a file may give them: each period is
  // one drawn run of 0.065533 and a gap of 0.5; lines y = 1 .. 99 over 100
  // units hold 177 runs each.
  std::vector<double> Dashes(65533, 1e-6);
  Dashes.push_back(-0.5);
  Region R;
  R.Polys.push_back(Square(0, 0, 100, 100));
  R.Pattern.push_back(Family(0, {0, 0, 0}, {0, 1, 0}, Dashes));
  TFPointList Out;
  R.Generate(Out);
  ASSERT_EQ(Out.GetCount(), 2 * 177 * 99);
  EXPECT_NEAR(Out.GetPoint(1).X - Out.GetPoint(0).X, 0.065533, 1e-9);
  // A period is walked in two steps, one run and one gap, not in 65,534.
  EXPECT_EQ(TqdHatchDashes(Dashes).GetRunCount(), 2u);
}

TEST(HatchDashes, FamiliesPointingLeftWalkTheDashesReversed) {
  // At 180 degrees the dash list is walked backwards: dashes 2, -1 become
  // -1, 2 measured from the base point.
  Region R;
  R.Polys.push_back(Square(0, 0, 6, 2));
  R.Pattern.push_back(Family(180, {0, 0, 0}, {0, 1, 0}, {2, -1}));
  TFPointList Out;
  R.Generate(Out);
  ExpectSameSegments(SegmentsOf(Out), {MakeSeg(1, 1, 3, 1), MakeSeg(4, 1, 6, 1)});
}

// ---------------------------------------------------------------- budget

TEST(HatchBudget, TooDensePatternsLeaveNoLinesAndReturnNormally) {
  // The work each run does before it gives up is counted by its budget:
  // none where the estimate of the lines alone passes the limit, the whole
  // budget where the walk or the dashes run into it.
  struct Case {
    const char* Name;
    double Origin, Size;
    TFPoint Offset;
    std::vector<double> Dashes;
    bool EndedAtOnce;
  } Cases[] = {
      // 1,000,000 lines: the line estimate passes the limit.
      {"tiny offset", 0, 1000, {0, 0.001, 0}, {}, true},
      {"tiny offset, slanted lines", 0, 1000, {-0.0001, 0.0001, 0}, {}, true},
      // Far from the origin a step of 1e-5 does not change a coordinate:
      // the walk cannot advance and the budget ends it.
      {"offset below the precision of the coordinates", 1e15, 4, {0, 1e-5, 0}, {}, false},
      // 999 lines with 5,000 dots each: the dash points pass the limit.
      {"dense dashes", 0, 1000, {0, 1, 0}, {0, -0.2}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Region R;
    R.Polys.push_back(Square(C.Origin, C.Origin, C.Origin + C.Size, C.Origin + C.Size));
    R.Pattern.push_back(Family(C.Offset.X == 0 ? 0 : 45, {0, 0, 0}, C.Offset, C.Dashes));
    TFPointList Out;
    Out.Add(TFPoint{1, 2, 3});
    const int64_t Work = R.Generate(Out);
    EXPECT_EQ(Out.GetCount(), 0);
    if (C.EndedAtOnce)
      EXPECT_EQ(Work, 0);
    else
      EXPECT_GT(Work, HatchMemoryLimit);
  }
}

TEST(HatchBudget, HostileFamiliesEndWithWholeSegmentsInsideTheBox) {
  // Values as a damaged file may give them: every run ends after little
  // work, leaves whole pairs of finite points, and every point lies in the
  // region's box.
  const double Inf = std::numeric_limits<double>::infinity(), NaN = std::numeric_limits<double>::quiet_NaN();
  const double Angles[] = {0, 1e-7, 89.9999999, 90, 270, -45, 1e300, NaN};
  const TFPoint Offsets[] = {{1e-300, 1e-300, 0}, {1e300, 1, 0}, {0, 1.01e-6, 0}, {3, -7, 0}, {Inf, 1, 0},
                             {0.7, 0.7, 0}};
  const std::vector<double> DashLists[] = {{}, {1e-300, -1e-300}, {5, -1e300}, {NaN, 1}};
  Region R;
  R.Polys.push_back(Polygon({{0, 0}, {40, 0}, {40, 30}, {20, 10}, {0, 30}}));
  const TFRect Box = R.Box();
  R.Pattern.resize(1);
  for (double A : Angles)
    for (const TFPoint& O : Offsets)
      for (const std::vector<double>& D : DashLists) {
        R.Pattern[0] = Family(A, {1e9, -3, 0}, O, D);
        TFPointList Out;
        // The work counted is that of the few dozen lines that cross the
        // box, not a walk into the budget.
        EXPECT_LT(R.Generate(Out), 100000);
        ASSERT_EQ(Out.GetCount() % 2, 0);
        for (int32_t i = 0; i < Out.GetCount(); ++i) {
          const TFPoint P = Out.GetPoint(i);
          ASSERT_TRUE(std::isfinite(P.X) && std::isfinite(P.Y));
          ASSERT_GE(P.X, Box.Left() - 1e-6);
          ASSERT_LE(P.X, Box.Right() + 1e-6);
          ASSERT_GE(P.Y, Box.Bottom() - 1e-6);
          ASSERT_LE(P.Y, Box.Top() + 1e-6);
        }
      }
}

TEST(HatchBudget, EstimateCoversTheWholeRun) {
  // One family of about 100,000 lines stays within the budget; three such
  // families together do not, although each alone would.
  Region R;
  R.Polys.push_back(Square(0, 0, 1000, 1000));
  R.Pattern.push_back(Family(0, {0, 0, 0}, {0, 0.01, 0}));
  TFPointList Out;
  R.Generate(Out);
  EXPECT_GT(Out.GetCount(), 2 * 99990);
  EXPECT_LT(Out.GetCount(), 2 * 100010);
  R.Pattern.push_back(Family(0, {0, 0.003, 0}, {0, 0.01, 0}));
  R.Pattern.push_back(Family(0, {0, 0.006, 0}, {0, 0.01, 0}));
  R.Generate(Out);
  EXPECT_EQ(Out.GetCount(), 0);
}

TEST(HatchBudget, LargeBoxAtFortyFiveDegreesWalksOnlyTheLinesThatReachIt) {
  Region R;
  R.Polys.push_back(Square(0, 0, 1000, 1000));
  R.Pattern.push_back(Family(45, {0, 0, 0}, {-1, 1, 0}));
  TFPointList Out;
  R.Generate(Out);
  // Lines y = x + c for even c from -998 to 998.
  EXPECT_EQ(Out.GetCount(), 2 * 999);
  // The walk makes only the lines that reach the box (the last ones may
  // touch a corner).
  TqdHatchLineGenerator Generator(R.Box());
  std::vector<TqdHatchLine> Lines;
  Generator.GenerateLineFamily({0, 0, 0}, {-1, 1, 0}, nullptr, std::numbers::pi / 4, Lines);
  EXPECT_GE(Lines.size(), 999u);
  EXPECT_LE(Lines.size(), 1001u);
}

// ---------------------------------------------------------------- hatch entities

void AddSquarePath(TqdCADCurvePolygon& H, double X1, double Y1, double X2, double Y2) {
  Tqd2DBoundaryList* Path = H.AddBoundaryList(2);
  auto Poly = std::make_unique<Tqd2DPolyline>();
  Poly->AddVertex(TF2DPoint{X1, Y1});
  Poly->AddVertex(TF2DPoint{X2, Y1});
  Poly->AddVertex(TF2DPoint{X2, Y2});
  Poly->AddVertex(TF2DPoint{X1, Y2});
  Poly->SetClosed(true);
  Path->Add(std::move(Poly));
}

void AddSquareWithHole(TqdCADCurvePolygon& H) {
  AddSquarePath(H, 0, 0, 10, 10);
  AddSquarePath(H, 3, 3, 7, 7);
}

TEST(HatchEntity, LoadedFillsTheBoundaryPathsWithThePattern) {
  TqdCADHatch H;
  AddSquareWithHole(H);
  H.AddPatternLine(Family(45, {0, 0, 0}, {-1, 1, 0}));
  H.Loaded(nullptr);
  ExpectSameSegments(SegmentsOf(H.GetFillLines()), ExpectedDiagonal(true));

  // Style 6 replaces the pattern by a 0 and a 90 degree family, which draw
  // no lines until the style is 8 again; switching back keeps them.
  H.ChangeFillStyle(6);
  H.Loaded(nullptr);
  EXPECT_EQ(H.GetFillLines().GetCount(), 0);
  H.ChangeFillStyle(8);
  ASSERT_EQ(H.GetPatternLineCount(), 2);
  H.Loaded(nullptr);
  std::vector<Seg> Grid = ExpectedHorizontal(true);
  for (const Seg& S : ExpectedVertical(true)) Grid.push_back(S);
  ExpectSameSegments(SegmentsOf(H.GetFillLines()), Grid);

  // Boundaries that come out empty leave no lines of the earlier run.
  H.ClearBoundaryData();
  H.Loaded(nullptr);
  EXPECT_EQ(H.GetFillLines().GetCount(), 0);
}

TEST(HatchEntity, SolidFillsGenerateNoLines) {
  struct Case {
    const char* Name;
    std::unique_ptr<TqdCADHatch> Entity;
    bool Lines;
  };
  std::vector<Case> Cases;
  Cases.push_back({"pattern hatch", std::make_unique<TqdCADHatch>(), true});
  Cases.push_back({"hatch of fill style 1", std::make_unique<TqdCADHatch>(), false});
  Cases.back().Entity->SetFillStyle(1);
  Cases.push_back({"hatch of fill style 0", std::make_unique<TqdCADHatch>(), false});
  Cases.back().Entity->SetFillStyle(0);
  Cases.push_back({"solid multi-polygon", std::make_unique<TqdCADMPolygon>(), false});
  Cases.push_back({"patterned multi-polygon", std::make_unique<TqdCADMPolygon>(), true});
  Cases.back().Entity->SetSolidFill(false);
  for (Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    AddSquareWithHole(*C.Entity);
    C.Entity->AddPatternLine(Family(0, {0, 0, 0}, {0, 1, 0}));
    C.Entity->Loaded(nullptr);
    EXPECT_EQ(C.Entity->GetBoundaryCount(), 2);
    if (C.Lines)
      ExpectSameSegments(SegmentsOf(C.Entity->GetFillLines()), ExpectedHorizontal(true));
    else
      EXPECT_EQ(C.Entity->GetFillLines().GetCount(), 0);
  }
}

TEST(HatchEntity, FillStylesSetTheirBuiltInFamilies) {
  struct Family_ {
    double Angle, OX, OY;
  };
  struct Case {
    uint8_t Style;
    std::vector<Family_> Expected;
  } Cases[] = {
      {0, {}},
      {1, {}},
      {2, {{0, 1, 1}}},
      {3, {{90, 1, 1}}},
      {4, {{-45, 1, 1}}},
      {5, {{45, 1, -1}}},
      {6, {{0, 1, 1}, {90, 1, 1}}},
      {7, {{45, 1, -1}, {-45, 1, 1}}},
      {9, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Style));
    TqdCADHatch H;
    H.AddPatternLine(Family(30, {0, 0, 0}, {0, 1, 0}));
    H.ChangeFillStyle(C.Style);
    EXPECT_EQ(H.GetFillStyle(), C.Style);
    ASSERT_EQ(H.GetPatternLineCount(), static_cast<int32_t>(C.Expected.size()));
    for (std::size_t i = 0; i < C.Expected.size(); ++i) {
      const TqdHatchPatternLine* L = H.GetPatternLine(static_cast<int32_t>(i));
      EXPECT_EQ(L->Angle, C.Expected[i].Angle);
      EXPECT_EQ(L->Offset.X, C.Expected[i].OX);
      EXPECT_EQ(L->Offset.Y, C.Expected[i].OY);
      EXPECT_FALSE(L->Dashes);
    }
  }
  // The same style again changes nothing; style 8 keeps the lines.
  TqdCADHatch H;
  H.AddPatternLine(Family(30, {0, 0, 0}, {0, 1, 0}));
  H.ChangeFillStyle(8);
  H.SetBrushPattern(8, TFPoint{5, 5, 0});
  EXPECT_EQ(H.GetPatternLineCount(), 1);
  // The fill style is bits 8-14 of the style word.
  H.SetStyle(0x12345);
  H.SetFillStyle(0xFF);
  EXPECT_EQ(H.GetStyle(), 0x7F45);
  EXPECT_EQ(H.GetFillStyle(), 0x7F);
}

TEST(HatchEntity, PatternAngleAndScaleAreRelativeToTheLastSetting) {
  TqdCADHatch H;
  H.ChangeFillStyle(6);  // 0 and 90 degrees, offsets (1, 1)
  H.GetPatternLine(0)->BasePoint = TFPoint{1, 0, 0};
  auto* Dashed = H.GetPatternLine(1);
  Dashed->Dashes = std::make_unique<TqdDoubleList>();
  Dashed->Dashes->Add(0.5);
  Dashed->Dashes->Add(-0.25);
  Dashed->HasDashes = 1;

  H.SetPatternAngle(10);
  EXPECT_EQ(H.GetFillStyle(), 8);  // switched, families kept
  ASSERT_EQ(H.GetPatternLineCount(), 2);
  H.SetPatternAngle(30);  // turns by 20 more
  EXPECT_EQ(H.GetPatternAngle(), 30);
  const TqdHatchPatternLine* L = H.GetPatternLine(0);
  EXPECT_NEAR(L->Angle, 30, 1e-12);
  EXPECT_NEAR(L->BasePoint.X, std::cos(std::numbers::pi / 6), 1e-12);
  EXPECT_NEAR(L->BasePoint.Y, std::sin(std::numbers::pi / 6), 1e-12);
  EXPECT_NEAR(H.GetPatternLine(1)->Angle, 120, 1e-12);

  H.SetPatternScale(0.5);  // from no scale: by 0.5
  H.SetPatternScale(2);    // by 4
  EXPECT_EQ(H.GetPatternScale(), 2);
  EXPECT_NEAR(L->BasePoint.X, 2 * std::cos(std::numbers::pi / 6), 1e-12);
  EXPECT_NEAR(Dashed->Dashes->GetItem(0), 1.0, 1e-12);
  EXPECT_NEAR(Dashed->Dashes->GetItem(1), -0.5, 1e-12);
  const double OffsetX = L->Offset.X;
  H.SetPatternScale(0);  // ignored
  EXPECT_EQ(H.GetPatternScale(), 2);
  EXPECT_EQ(L->Offset.X, OffsetX);
  EXPECT_FALSE(H.RotatePattern(1e-7));
  EXPECT_FALSE(H.ScalePattern(1 + 1e-7));
}

TEST(HatchEntity, AssignEntityCopiesThePattern) {
  TqdCADHatch Source;
  AddSquarePath(Source, 0, 0, 4, 4);
  Source.SetPatternName("ANSI31");
  Source.AddPatternLine(Family(45, {0, 0, 0}, {-0.5, 0.5, 0}, {1, -0.5}));
  Source.SetPatternScale(3);  // 0 -> 3: the pattern is scaled by 3

  TqdCADHatch Target;
  AddSquarePath(Target, 0, 0, 10, 10);
  Target.AddPatternLine(Family(0, {0, 0, 0}, {0, 1, 0}));
  Target.Loaded(nullptr);
  ASSERT_GT(Target.GetFillLines().GetCount(), 0);

  Target.AssignEntity(&Source);
  EXPECT_EQ(Target.GetFillLines().GetCount(), 0);
  EXPECT_EQ(Target.GetPatternName(), "ANSI31");
  EXPECT_EQ(Target.GetPatternScale(), 3);
  ASSERT_EQ(Target.GetPatternLineCount(), 1);
  const TqdHatchPatternLine* L = Target.GetPatternLine(0);
  EXPECT_EQ(L->Angle, 45);
  ASSERT_TRUE(L->Dashes);
  EXPECT_NE(L->Dashes.get(), Source.GetPatternLine(0)->Dashes.get());
  EXPECT_EQ(L->Dashes->GetItem(0), 3);
  EXPECT_EQ(L->Offset.X, -1.5);

  // Names fall back to the inherited ones.
  TqdCADHatch Plain;
  EXPECT_EQ(Plain.GetPatternName(), "SOLID");
  Plain.SetGradientName("LINEAR");
  EXPECT_EQ(Plain.GetPatternName(), "GRADIENT");
}

TEST(HatchEntity, PropertiesSetNameAngleAndScale) {
  TqdCADHatch H;
  H.AddPatternLine(TFPoint{1, 0, 0}, 1, 0);
  auto Name = TqdName::CreateValue(std::string("NET"));
  auto Angle = TqdAngle::CreateValue(90.0);
  auto Scale = TqdPatternScale::CreateValue(2.0);
  EXPECT_TRUE(H.SetProperty(Name.get()));
  EXPECT_TRUE(H.SetProperty(Angle.get()));
  EXPECT_TRUE(H.SetProperty(Scale.get()));
  EXPECT_EQ(H.GetPatternName(), "NET");
  EXPECT_EQ(H.GetPatternAngle(), 90);
  EXPECT_EQ(H.GetPatternScale(), 2);
  EXPECT_NEAR(H.GetPatternLine(0)->BasePoint.Y, 2, 1e-12);
  bool SawAngle = false, SawScale = false;
  TqdListAutoDeleted* L = H.GetProperties();
  for (int32_t i = 0; i < L->GetCount(); ++i) {
    auto* O = static_cast<TqdObject*>(L->GetItem(i));
    if (O->IsClass(TqdAngle::StaticClassInfo())) SawAngle = static_cast<TqdAngle*>(O)->GetValue() == 90;
    if (O->IsClass(TqdPatternScale::StaticClassInfo())) SawScale = static_cast<TqdPatternScale*>(O)->GetValue() == 2;
  }
  EXPECT_TRUE(SawAngle);
  EXPECT_TRUE(SawScale);
}

TEST(MPolygon, FillColourOffsetAndSolidSwitch) {
  TqdColorCAD Red, Blue;
  MakeColorCAD(0, 1, Red);
  MakeColorCAD(0, 5, Blue);

  TqdCADMPolygon M;
  EXPECT_EQ(M.GetEntType(), ceMPolygon);
  EXPECT_TRUE(M.IsSolidFill());
  EXPECT_EQ(M.GetObjectFlags() & 1, 1);
  TqdColorCAD Fill;
  M.GetFillColor(Fill);
  EXPECT_EQ(Fill, M.GetColorCAD());  // the entity colour at construction
  M.SetColorCAD(Red);
  M.GetFillColor(Fill);
  EXPECT_NE(Fill, Red);  // kept apart from the entity colour afterwards
  M.SetFillColor(Blue);
  M.GetFillColor(Fill);
  EXPECT_EQ(Fill, Blue);
  EXPECT_EQ(M.GetColorCAD(), Red);

  // The switch is bit 0 of the object flags; the other bits stay.
  M.SetVisible(false);
  M.SetSolidFill(false);
  EXPECT_FALSE(M.IsSolidFill());
  EXPECT_FALSE(M.GetVisible());
  M.SetSolidFill(true);
  EXPECT_TRUE(M.IsSolidFill());
  EXPECT_FALSE(M.GetVisible());

  // The offset is planar and moves the region.
  M.SetOffset(TFPoint{5, 2, 9});
  TFPoint V;
  M.GetOffset(V);
  EXPECT_EQ(V.X, 5);
  EXPECT_EQ(V.Y, 2);
  EXPECT_EQ(V.Z, 0);
  EXPECT_TRUE(M.HasTransform());
  AddSquarePath(M, 0, 0, 10, 10);
  M.Loaded(nullptr);
  const TFRect Box = M.GetBox();
  EXPECT_NEAR(Box.Left(), 5, 1e-12);
  EXPECT_NEAR(Box.Bottom(), 2, 1e-12);
  EXPECT_NEAR(Box.Right(), 15, 1e-12);
  EXPECT_NEAR(Box.Top(), 12, 1e-12);

  // A plain hatch has no fill colour or offset of its own.
  TqdCADHatch H;
  EXPECT_EQ(H.GetEntType(), ceHatch);
  EXPECT_FALSE(H.IsSolidFill());
  H.SetFillColor(Blue);
  H.SetColorCAD(Red);
  H.GetFillColor(Fill);
  EXPECT_EQ(Fill, Red);
  H.SetOffset(TFPoint{5, 2, 0});
  H.GetOffset(V);
  EXPECT_EQ(V.X, 0);

  // Copies take the colour, offset, switch and pattern.
  TqdCADMPolygon Copy;
  M.SetSolidFill(false);
  M.AddPatternLine(TFPoint{0, 0, 0}, 1, 0);
  Copy.AssignEntity(&M);
  Copy.GetFillColor(Fill);
  EXPECT_EQ(Fill, Blue);
  Copy.GetOffset(V);
  EXPECT_EQ(V.X, 5);
  EXPECT_EQ(V.Y, 2);
  EXPECT_FALSE(Copy.IsSolidFill());
  EXPECT_EQ(Copy.GetPatternLineCount(), 1);
}

TEST(HatchEntity, ClassesAreRegisteredByName) {
  InitializeDocumentClasses();
  EXPECT_EQ(FindEntityClass("HATCH"), &TqdCADHatch::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("mpolygon"), &TqdCADMPolygon::StaticClassInfo());
  std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(TqdCADMPolygon::StaticClassInfo());
  ASSERT_TRUE(E);
  EXPECT_TRUE(E->Is<TqdCADHatch>());
  EXPECT_EQ(E->GetEntType(), ceMPolygon);
}

}  // namespace
}  // namespace qd
