#include "platform/Region.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Exception.h"
#include "platform/Raster.h"

namespace qd {
namespace {

// Reference for the polygon pixel rule, computed per pixel by casting a ray
// from the pixel centre to the left: an edge counts when the centre's row
// lies in [top, bottom) of the edge and the crossing is at or left of the
// centre.  Exact integer arithmetic on doubled coordinates.
int32_t CrossingsLeft(const std::vector<TPoint>& P, int32_t X, int32_t Y, bool Winding) {
  const int64_t XC2 = 2 * int64_t(X) + 1, YC2 = 2 * int64_t(Y) + 1;
  int32_t Sum = 0;
  for (size_t I = 0; I < P.size(); ++I) {
    TPoint A = P[I], B = P[(I + 1) % P.size()];
    int32_t Dir = 1;
    if (A.Y == B.Y) continue;
    if (A.Y > B.Y) {
      std::swap(A, B);
      Dir = -1;
    }
    if (YC2 < 2 * int64_t(A.Y) || YC2 >= 2 * int64_t(B.Y)) continue;
    const int64_t H = B.Y - A.Y;
    // crossing <= centre  <=>  2*A.X*H + (YC2 - 2*A.Y)*(B.X - A.X) <= XC2*H
    if (2 * int64_t(A.X) * H + (YC2 - 2 * int64_t(A.Y)) * (int64_t(B.X) - A.X) <= XC2 * H) Sum += Winding ? Dir : 1;
  }
  return Sum;
}

bool InsideByRule(const std::vector<TPoint>& P, int32_t X, int32_t Y, TPolyFillMode Mode) {
  const int32_t C = CrossingsLeft(P, X, Y, Mode == TPolyFillMode::Winding);
  return Mode == TPolyFillMode::Winding ? C != 0 : (C % 2) != 0;
}

std::vector<TPoint> Star() {
  // A five-point star drawn in one stroke: its centre pentagon is crossed
  // twice (winding number 2).
  return {{50, 0}, {79, 90}, {2, 34}, {98, 34}, {21, 90}};
}

struct TPolygonCase {
  const char* Name;
  std::vector<TPoint> Points;
};

TEST(Region, PolygonRegionsFollowThePixelCentreRule) {
  const std::vector<TPolygonCase> Cases = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"square reversed", {{0, 10}, {10, 10}, {10, 0}, {0, 0}}},
      {"thin triangle", {{0, 0}, {37, 5}, {3, 11}}},
      {"slopes through centres", {{0, 0}, {8, 8}, {0, 16}}},
      {"concave", {{0, 0}, {20, 0}, {20, 20}, {10, 5}, {0, 20}}},
      {"star", Star()},
      {"bow tie", {{0, 0}, {20, 20}, {20, 0}, {0, 20}}},
      {"spike and collinear points", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}, {0, 10}}},
      {"negative coordinates", {{-15, -7}, {4, -12}, {9, 6}, {-3, 13}}},
  };
  for (const auto& C : Cases) {
    for (TPolyFillMode Mode : {TPolyFillMode::Alternate, TPolyFillMode::Winding}) {
      const TRegion R = TRegion::FromPolygon(C.Points.data(), static_cast<int32_t>(C.Points.size()), Mode);
      int32_t Mismatches = 0;
      for (int32_t Y = -20; Y < 110; ++Y)
        for (int32_t X = -20; X < 110; ++X)
          if (R.ContainsPoint(X, Y) != InsideByRule(C.Points, X, Y, Mode)) ++Mismatches;
      EXPECT_EQ(Mismatches, 0) << C.Name << " mode " << static_cast<int>(Mode);
    }
  }
}

TEST(Region, RectanglePolygonIsExactlyItsRectangle) {
  const std::vector<TPoint> P = {{2, 3}, {12, 3}, {12, 9}, {2, 9}};
  const TRegion R = TRegion::FromPolygon(P.data(), 4, TPolyFillMode::Alternate);
  EXPECT_EQ(R.GetRects(), std::vector<TRect>({{2, 3, 12, 9}}));
  EXPECT_EQ(R, TRegion(MakeRect(2, 3, 12, 9)));
  EXPECT_EQ(R.GetKind(), TRegionKind::Simple);
}

TEST(Region, StarCentreDependsOnFillMode) {
  const std::vector<TPoint> S = Star();
  const TRegion Alt = TRegion::FromPolygon(S.data(), 5, TPolyFillMode::Alternate);
  const TRegion Win = TRegion::FromPolygon(S.data(), 5, TPolyFillMode::Winding);
  EXPECT_FALSE(Alt.ContainsPoint(50, 50));
  EXPECT_TRUE(Win.ContainsPoint(50, 50));
  // The points of the star are in both.
  EXPECT_TRUE(Alt.ContainsPoint(50, 10));
  EXPECT_TRUE(Win.ContainsPoint(50, 10));
}

TEST(Region, XorOfNestedSquaresIsTheBandedRing) {
  TRegion Ring;
  EXPECT_EQ(Ring.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Xor),
            TRegionKind::Complex);
  const std::vector<TRect> Expected = {{0, 0, 10, 3}, {0, 3, 3, 7}, {7, 3, 10, 7}, {0, 7, 10, 10}};
  EXPECT_EQ(Ring.GetRects(), Expected);
  EXPECT_EQ(Ring.GetRectCount(), 4);
  // The same ring from two polygons in alternate mode, and from a
  // difference, is the same region.
  const std::vector<TPoint> Pts = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {7, 3}, {7, 7}, {3, 7}};
  const int32_t Counts[2] = {4, 4};
  EXPECT_EQ(TRegion::FromPolyPolygon(Pts.data(), Counts, 2, TPolyFillMode::Alternate), Ring);
  TRegion Diff;
  Diff.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Diff);
  EXPECT_EQ(Diff, Ring);
  // In winding mode with both squares turning the same way the hole fills.
  EXPECT_EQ(TRegion::FromPolyPolygon(Pts.data(), Counts, 2, TPolyFillMode::Winding), TRegion(MakeRect(0, 0, 10, 10)));
}

TEST(Region, CombineOperations) {
  const TRegion A(MakeRect(0, 0, 4, 4));
  const TRegion B(MakeRect(2, 2, 6, 6));
  struct TCase {
    TRegionOp Op;
    TRegionKind Kind;
    std::vector<TRect> Rects;
  };
  const std::vector<TCase> Cases = {
      {TRegionOp::And, TRegionKind::Simple, {{2, 2, 4, 4}}},
      {TRegionOp::Or, TRegionKind::Complex, {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {TRegionOp::Xor, TRegionKind::Complex, {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
      {TRegionOp::Diff, TRegionKind::Complex, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
      {TRegionOp::Copy, TRegionKind::Simple, {{0, 0, 4, 4}}},
  };
  for (const auto& C : Cases) {
    TRegion R;
    EXPECT_EQ(R.Combine(A, B, C.Op), C.Kind) << static_cast<int>(C.Op);
    EXPECT_EQ(R.GetRects(), C.Rects) << static_cast<int>(C.Op);
  }
  // A region combined with itself in place.
  TRegion Self = A;
  EXPECT_EQ(Self.CombineWith(Self, TRegionOp::Xor), TRegionKind::Null);
  EXPECT_TRUE(Self.IsEmpty());
  TRegion Bad;
  EXPECT_EQ(Bad.Combine(A, B, static_cast<TRegionOp>(9)), TRegionKind::Error);
}

TEST(Region, QueriesAreExactAtTheEdges) {
  TRegion R;
  R.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Diff);
  EXPECT_EQ(R.GetBox(), MakeRect(0, 0, 10, 10));
  EXPECT_TRUE(R.ContainsPoint(0, 0));
  EXPECT_TRUE(R.ContainsPoint(9, 9));
  EXPECT_FALSE(R.ContainsPoint(10, 9));
  EXPECT_FALSE(R.ContainsPoint(9, 10));
  EXPECT_FALSE(R.ContainsPoint(3, 3));
  EXPECT_TRUE(R.ContainsPoint(2, 3));
  EXPECT_FALSE(R.IntersectsRect(MakeRect(3, 3, 7, 7)));   // the hole
  EXPECT_TRUE(R.IntersectsRect(MakeRect(6, 6, 8, 8)));
  EXPECT_FALSE(R.IntersectsRect(MakeRect(10, 0, 12, 5)));  // touching the right edge only
  EXPECT_TRUE(R.ContainsRect(MakeRect(0, 0, 10, 3)));
  EXPECT_FALSE(R.ContainsRect(MakeRect(0, 0, 10, 4)));
  EXPECT_FALSE(R.ContainsRect(MakeRect(5, 5, 5, 5)));  // empty
  EXPECT_EQ(TRegion().GetBox(), MakeRect(0, 0, 0, 0));
  EXPECT_EQ(TRegion().GetKind(), TRegionKind::Null);
}

TEST(Region, OffsetMovesEveryRectangle) {
  TRegion R;
  R.Combine(TRegion(MakeRect(0, 0, 10, 10)), TRegion(MakeRect(3, 3, 7, 7)), TRegionOp::Xor);
  EXPECT_EQ(R.Offset(-5, 100), TRegionKind::Complex);
  const std::vector<TRect> Expected = {{-5, 100, 5, 103}, {-5, 103, -2, 107}, {2, 103, 5, 107}, {-5, 107, 5, 110}};
  EXPECT_EQ(R.GetRects(), Expected);
  // Offsets past the coordinate range pin instead of wrapping around.
  TRegion Far(MakeRect(0, 0, 10, 10));
  Far.Offset(DeviceCoordLimit - 5, 0);
  EXPECT_EQ(Far.GetBox(), MakeRect(DeviceCoordLimit - 5, 0, DeviceCoordLimit, 10));
  TRegion Empty;
  EXPECT_EQ(Empty.Offset(3, 3), TRegionKind::Null);
}

TEST(Region, RectanglesInAnyOrderGiveTheBandedUnion) {
  const std::vector<TRect> In = {{5, 5, 8, 8}, {0, 0, 3, 3}, {2, 2, 6, 6}, {9, 9, 9, 12}, {12, 0, 10, 4}};
  const TRegion R = TRegion::FromRects(In.data(), static_cast<int32_t>(In.size()));
  const std::vector<TRect> Expected = {{0, 0, 3, 2}, {0, 2, 6, 3}, {2, 3, 6, 5}, {2, 5, 8, 6}, {5, 6, 8, 8}};
  EXPECT_EQ(R.GetRects(), Expected);
  // Reversed rectangles are put in order by the rectangle constructor.
  EXPECT_EQ(TRegion(MakeRect(10, 8, 2, 4)).GetRects(), std::vector<TRect>({{2, 4, 10, 8}}));
}

TEST(Region, EqualityComparesPixelsNotConstruction) {
  const TRect Halves[2] = {{0, 0, 5, 10}, {5, 0, 10, 10}};
  EXPECT_EQ(TRegion::FromRects(Halves, 2), TRegion(MakeRect(0, 0, 10, 10)));
  EXPECT_FALSE(TRegion(MakeRect(0, 0, 10, 10)) == TRegion(MakeRect(0, 0, 10, 11)));
  EXPECT_EQ(TRegion(), TRegion(MakeRect(4, 4, 4, 9)));
}

TEST(Region, CopiesAndMovesAreIndependent) {
  TRegion A(MakeRect(0, 0, 4, 4));
  TRegion B = A;
  B.Offset(1, 1);
  EXPECT_EQ(A.GetBox(), MakeRect(0, 0, 4, 4));
  TRegion C = std::move(B);
  EXPECT_EQ(C.GetBox(), MakeRect(1, 1, 5, 5));
  EXPECT_TRUE(B.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved-from region is empty and usable
  B = C;
  EXPECT_EQ(B, C);
  A = std::move(C);
  EXPECT_EQ(A.GetBox(), MakeRect(1, 1, 5, 5));
}

TEST(Region, BadPolygonInputIsRejectedOrEmpty) {
  const std::vector<TPoint> P = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_THROW(TRegion::FromPolygon(P.data(), -1, TPolyFillMode::Alternate), EArgumentError);
  const int32_t Neg[2] = {3, -3};
  EXPECT_THROW(TRegion::FromPolyPolygon(P.data(), Neg, 2, TPolyFillMode::Alternate), EArgumentError);
  EXPECT_THROW(TRegion::FromPolyPolygon(P.data(), Neg, -1, TPolyFillMode::Alternate), EArgumentError);
  const int32_t Three = 3;
  EXPECT_THROW(TRegion::FromPolyPolygon(nullptr, &Three, 1, TPolyFillMode::Alternate), EArgumentError);
  EXPECT_TRUE(TRegion::FromPolygon(P.data(), 2, TPolyFillMode::Alternate).IsEmpty());
  EXPECT_TRUE(TRegion::FromPolygon(nullptr, 0, TPolyFillMode::Winding).IsEmpty());
  // A degenerate (zero area) polygon covers nothing.
  const std::vector<TPoint> Line = {{0, 0}, {10, 10}, {20, 20}};
  EXPECT_TRUE(TRegion::FromPolygon(Line.data(), 3, TPolyFillMode::Winding).IsEmpty());
}

TEST(Region, HugeCoordinatesArePinnedAndCheap) {
  // A rectangle far larger than the coordinate range: pinned, and built
  // without walking its rows one by one.
  const std::vector<TPoint> P = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000},
                                 {-2000000000, 2000000000}};
  const TRasterWork Before = RasterWork;
  const TRegion R = TRegion::FromPolygon(P.data(), 4, TPolyFillMode::Alternate);
  EXPECT_EQ(R.GetRects(),
            std::vector<TRect>({{-DeviceCoordLimit, -DeviceCoordLimit, DeviceCoordLimit, DeviceCoordLimit}}));
  // Its 268 million rows share their spans: one scan line.
  EXPECT_EQ(RasterWork.ScanLines - Before.ScanLines, 1u);
  EXPECT_EQ(TRegion(MakeRect(INT32_MIN, 0, INT32_MAX, 1)).GetBox(), MakeRect(-DeviceCoordLimit, 0, DeviceCoordLimit, 1));
}

// Several rings, crossing themselves and each other on most rows (so the
// region scan reorders its edges as they cross), follow the pixel rule
// of the rings together: the crossings left of each pixel centre summed
// over the rings.
TEST(Region, PolyPolygonsOfCrossingRingsFollowThePixelCentreRule) {
  uint64_t State = 7;
  auto Next = [&State](int32_t Range) {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int32_t((State >> 33) % uint64_t(Range));
  };
  for (int32_t Trial = 0; Trial < 7; ++Trial) {
    std::vector<std::vector<TPoint>> Rings(size_t(2 + Trial % 3));
    std::vector<TPoint> All;
    std::vector<int32_t> Counts;
    for (auto& R : Rings) {
      const int32_t N = 3 + Next(12);
      for (int32_t I = 0; I < N; ++I) R.push_back(TPoint{Next(90) - 5, Next(90) - 5});
      All.insert(All.end(), R.begin(), R.end());
      Counts.push_back(N);
    }
    // A copy of the first ring cancels it under the even-odd rule; forty
    // more copies cross each other's edges by the hundred on one row.
    for (int32_t Copy = 0; Copy < (Trial == 5 ? 1 : Trial == 6 ? 40 : 0); ++Copy) {
      Rings.push_back(Rings[0]);
      All.insert(All.end(), Rings[0].begin(), Rings[0].end());
      Counts.push_back(Counts[0]);
    }
    for (TPolyFillMode Mode : {TPolyFillMode::Alternate, TPolyFillMode::Winding}) {
      const bool Winding = Mode == TPolyFillMode::Winding;
      const TRegion Region = TRegion::FromPolyPolygon(All.data(), Counts.data(), int32_t(Counts.size()), Mode);
      int32_t Mismatches = 0, Inside = 0;
      for (int32_t Y = -10; Y < 95; ++Y)
        for (int32_t X = -10; X < 95; ++X) {
          int32_t Sum = 0;
          for (const auto& R : Rings) Sum += CrossingsLeft(R, X, Y, Winding);
          const bool In = Winding ? Sum != 0 : (Sum % 2) != 0;
          Inside += In;
          if (Region.ContainsPoint(X, Y) != In) ++Mismatches;
        }
      EXPECT_GT(Inside, 0) << "trial " << Trial;
      EXPECT_EQ(Mismatches, 0) << "trial " << Trial << " mode " << static_cast<int>(Mode);
    }
  }
}

// The region scan keeps its edges in the order of their crossings as it
// goes down the rows: it moves an edge only where two change places, not
// for every row.  Forty parallel slanted strips are reordered only as
// they are taken in, however many rows they span; forty strips leaning
// either way, each edge crossing those of the other way once, take at
// most two steps for each pair of edges (as they are taken in, where they
// cross), over 1,000 rows as over 8,000.
TEST(Region, TheRegionScanMovesEdgesOnlyWhereTheyCross) {
  auto Strips = [](int32_t Height, bool Crossed) {
    std::vector<TPoint> All;
    std::vector<int32_t> Counts;
    for (int32_t I = 0; I < 40; ++I) {
      const bool Left = Crossed && I % 2 == 1;
      const int32_t X0 = 30 * I, Lean = Left ? -600 : 600;
      const int32_t Top = Left ? X0 + 600 : X0;
      for (const TPoint P : {TPoint{Top, 0}, TPoint{Top + 20, 0}, TPoint{Top + 20 + Lean, Height},
                             TPoint{Top + Lean, Height}})
        All.push_back(P);
      Counts.push_back(4);
    }
    const TRasterWork Before = RasterWork;
    const TRegion R = TRegion::FromPolyPolygon(All.data(), Counts.data(), 40, TPolyFillMode::Alternate);
    EXPECT_FALSE(R.IsEmpty());
    return RasterWork.Reorders - Before.Reorders;
  };
  const uint64_t Short = Strips(1000, false), Tall = Strips(8000, false);
  EXPECT_EQ(Short, Tall);
  EXPECT_LE(Tall, 80u * 79u / 2);
  for (const int32_t Height : {1000, 8000}) {
    const uint64_t Crossed = Strips(Height, true);
    EXPECT_GT(Crossed, Tall) << Height;
    EXPECT_LE(Crossed, 80u * 79u) << Height;
  }
}

TEST(Region, PolygonRegionsBeyondTheRectangleLimitRaise) {
  // A slanted edge makes one rectangle per row: 2000 rows exceed a limit of
  // 1000, 500 rows do not.
  const int32_t Old = RegionRectLimit;
  RegionRectLimit = 1000;
  const std::vector<TPoint> Tall = {{0, 0}, {2000, 2000}, {0, 2000}};
  EXPECT_THROW(TRegion::FromPolygon(Tall.data(), 3, TPolyFillMode::Alternate), Exception);
  const std::vector<TPoint> Short = {{0, 0}, {500, 500}, {0, 500}};
  EXPECT_NO_THROW(TRegion::FromPolygon(Short.data(), 3, TPolyFillMode::Alternate));
  RegionRectLimit = Old;
}

TEST(Region, PolygonsMadeWithinALimitAreTheirPartInsideIt) {
  // A slanted triangle: with a limit the region is exactly the part of the
  // whole one inside the limit.
  const TPoint Tri[3] = {{-50, -20}, {130, 40}, {10, 150}};
  const TRect Limit = MakeRect(0, 0, 100, 100);
  TRegion Clipped = TRegion::FromPolygon(Tri, 3, TPolyFillMode::Alternate);
  Clipped.CombineWith(TRegion(Limit), TRegionOp::And);
  EXPECT_TRUE(TRegion::FromPolygon(Tri, 3, TPolyFillMode::Alternate, &Limit) == Clipped);
  const TRect Outside = MakeRect(500, 500, 600, 600);
  EXPECT_TRUE(TRegion::FromPolygon(Tri, 3, TPolyFillMode::Alternate, &Outside).IsEmpty());
  // A polygon a hundred million rows tall costs only the rows asked for
  // (whole, it would exceed the rectangle limit).
  const TPoint Tall[3] = {{0, -100000000}, {100, 100000000}, {-100, 100000000}};
  const TRegion Part = TRegion::FromPolygon(Tall, 3, TPolyFillMode::Winding, &Limit);
  EXPECT_TRUE(Part.ContainsPoint(10, 50));
  EXPECT_FALSE(Part.ContainsPoint(99, 50));
}

}  // namespace
}  // namespace qd
