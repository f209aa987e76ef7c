/*
 * Tests for vector arithmetic, length and distance helpers, object-coordinate axes and
 * conversions, 4x4 affine matrices and rotations. The local helpers build translate, scale and
 * Z-rotation matrices through the library's Make functions, so expected results can be composed
 * from known pieces; SomeAffine adds a shear for a general case. Matrices act on row vectors with
 * the offset in row 3, so TransformFPoint(p, MultiplyMatrix(a, b)) applies a first, then b. Many
 * tests also pass the same variable as input and output, to check that the functions read their
 * inputs before writing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdLists.h"

using namespace qd;

namespace {

constexpr double Pi = 3.14159265358979323846;

::testing::AssertionResult PointNear(const TFPoint& A, const TFPoint& B, double Tol = 1e-12) {
  // Same check as in the flatten tests, but with a default tolerance of 1e-12.
  if (std::fabs(A.X - B.X) <= Tol && std::fabs(A.Y - B.Y) <= Tol && std::fabs(A.Z - B.Z) <= Tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") vs (" << B.X << ", " << B.Y
                                       << ", " << B.Z << ")";
}

::testing::AssertionResult MatrixNear(const TFMatrix& A, const TFMatrix& B, double Tol = 1e-12) {
  // Rows are compared one at a time; row 3 holds the offset, and the first row that differs is
  // reported.
  for (int i = 0; i < 4; ++i) {
    auto r = PointNear(A[i], B[i], Tol);
    if (!r) return r << " in row " << i;
  }
  return ::testing::AssertionSuccess();
}

TFMatrix Translate(double X, double Y, double Z) {
  TFMatrix m;
  MakeTranslateMatrixXYZ(m, X, Y, Z);
  return m;
}
TFMatrix Scale(double X, double Y, double Z) {
  TFMatrix m;
  MakeScaleMatrix(m, X, Y, Z);
  return m;
}
TFMatrix RotZ(double Degrees) {
  TFMatrix m;
  MakeRotateMatrixZ(m, Degrees);
  return m;
}
// A general affine map with rotation, non-uniform scale, shear in Z and an offset.
TFMatrix SomeAffine() {
  // Scale comes first, then the 33-degree turn, then the offset. Row 2's X entry then adds 0.25
  // times Z to X: the point (0, 0, 4) gains 1 in X.
  TFMatrix m = MultiplyMatrix(MultiplyMatrix(Scale(2, -3, 0.5), RotZ(33)), Translate(4, -5, 6));
  m[2].X = 0.25;  // Z leans into X
  return m;
}

}  // namespace

// ---------------------------------------------------------------- vector arithmetic

TEST(VectorArithmetic, ComponentOperationsAndTwoDimensionalVariants) {
  TFPoint a{1, 2, 3}, b{4, -5, 6};
  EXPECT_TRUE(PointNear(AddFPoint(a, b), {5, -3, 9}));
  EXPECT_TRUE(PointNear(SubFPoint(a, b), {-3, 7, -3}));
  EXPECT_TRUE(PointNear(MulFPoint(a, b), {4, -10, 18}));
  EXPECT_TRUE(PointNear(MiddleFPoint(a, b), {2.5, -1.5, 4.5}));
  // The 2D variants drop Z entirely.
  EXPECT_TRUE(PointNear(AddFPoint2D(a, b), {5, -3, 0}));
  EXPECT_TRUE(PointNear(SubFPoint2D(a, b), {-3, 7, 0}));
  EXPECT_TRUE(PointNear(MiddleFPoint2D(a, b), {2.5, -1.5, 0}));
  EXPECT_TRUE(PointNear(ScaleFPoint(a, -2), {-2, -4, -6}));
  EXPECT_TRUE(PointNear(NegateFPoint(a), {-1, -2, -3}));
  TF2DPoint s = ScaleF2DPoint(AddF2DPoint({1, 2}, {3, 4}), 0.5);
  EXPECT_EQ(s.X, 2);
  EXPECT_EQ(s.Y, 3);
}

// Each call writes into one of its own inputs; the expected values equal the unaliased results.
TEST(VectorArithmetic, OutParametersMayAliasInputs) {
  TFPoint a{1, 2, 3}, b{4, -5, 6};
  SubFPoint(a, b, a);
  EXPECT_TRUE(PointNear(a, {-3, 7, -3}));
  TFPoint x{1, 0, 0}, y{0, 1, 0};
  CrossFPoint(x, y, x);  // x := x cross y, reading x before writing it
  EXPECT_TRUE(PointNear(x, {0, 0, 1}));
  TFPoint m{2, 2, 2};
  MiddleFPoint(m, {4, 0, 2}, m);
  EXPECT_TRUE(PointNear(m, {3, 1, 2}));
}

TEST(VectorArithmetic, ProductsAreRightHanded) {
  EXPECT_TRUE(PointNear(CrossFPoint(AxisXFPoint, AxisYFPoint), AxisZFPoint));
  EXPECT_TRUE(PointNear(CrossFPoint(AxisYFPoint, AxisZFPoint), AxisXFPoint));
  EXPECT_TRUE(PointNear(CrossFPoint(AxisZFPoint, AxisXFPoint), AxisYFPoint));
  EXPECT_TRUE(PointNear(CrossFPoint({1, 2, 3}, {4, 5, 6}), {-3, 6, -3}));
  // Z is ignored: 1*4 - 2*3 = -2.
  EXPECT_EQ(CrossFPoint2D(TFPoint{1, 2, 9}, TFPoint{3, 4, -9}), -2);
  EXPECT_EQ(Determinant2D(1, 2, 3, 4), -2);
  EXPECT_EQ(DotFPoint({1, 2, 3}, {4, 5, 6}), 32);
  // Arguments are two X, Y pairs: 1*3 + 2*4 = 11.
  EXPECT_EQ(DotProduct2D(1, 2, 3, 4), 11);
}

TEST(VectorArithmetic, IntegerPointsWrapAt32Bits) {
  EXPECT_EQ(AddPoint({1, 2}, {3, -4}), (TPoint{4, -2}));
  EXPECT_EQ(SubPoint({1, 2}, {3, -4}), (TPoint{-2, 6}));
  // The sum wraps in two's complement rather than saturating.
  EXPECT_EQ(AddPoint({INT32_MAX, 0}, {1, 0}).X, INT32_MIN);
}

// A squared length of 1e-9 or less counts as length 0.
TEST(VectorLengths, TinySquaredLengthsCountAsZero) {
  struct Case {
    TFPoint V;
    double Length;
  } cases[] = {
      {{3, 4, 0}, 5},
      {{0, 0, -2}, 2},
      {{1e-5, 0, 0}, 0},                                   // squared 1e-10
      {{0, 3e-5, 0}, 0},                                   // squared 9e-10, still <= 1e-9
      {{3.1e-5, 3.1e-5, 0}, std::sqrt(2 * 3.1e-5 * 3.1e-5)},  // squared 1.9e-9: a length
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(VectorLength(c.V), c.Length, 1e-15) << c.V.X << "," << c.V.Y << "," << c.V.Z;
    // VectorLength and SafeHypot3 must agree bit for bit, so the cut-off lives in both.
    EXPECT_EQ(VectorLength(c.V), SafeHypot3(c.V.X, c.V.Y, c.V.Z));
  }
  EXPECT_EQ(SumOfSquares3(1, 2, 3), 14);
  EXPECT_EQ(Hypot2(-3, 4), 5);
}

TEST(VectorLengths, DistancesIgnoreZInTwoDimensionsAndTinyValues) {
  EXPECT_EQ(DistanceFPoint2D({0, 0, 0}, {3, 4, 100}), 5);
  EXPECT_EQ(DistanceFPoint2D({0, 0, 0}, {1e-5, 0, 0}), 0);  // squared distance 1e-10
  EXPECT_EQ(SqrDistanceFPoint({1, 1, 1}, {2, 3, 4}), 14);
  EXPECT_EQ(SqrDistanceFPoint2D({1, 1, 1}, {2, 3, 4}), 5);
  EXPECT_EQ(SqrDistanceF2DPoint({1, 1}, {2, 3}), 5);
  EXPECT_EQ(DistancePoint({0, 0}, {3, 4}), 5);
  EXPECT_EQ(DistancePoint({5, 5}, {5, 5}), 0);
  // The integer difference does not fit 32 bits; the distance is still right.
  EXPECT_DOUBLE_EQ(DistancePoint({INT32_MIN, 0}, {INT32_MAX, 0}), 4294967295.0);
}

TEST(VectorLengths, NormalizeAndDirection) {
  EXPECT_TRUE(PointNear(NormalizeFPoint({3, 0, 4}), {0.6, 0, 0.8}));
  EXPECT_TRUE(PointNear(NormalizeFPoint(ZeroFPoint), ZeroFPoint));
  TFPoint tiny{1e-6, 0, 0};  // length 0 by the distance convention: unchanged
  // A 1e-6 vector has a squared length of 1e-12, under the cut-off, so it counts as zero length
  // and is returned unchanged, not scaled up.
  EXPECT_TRUE(PointNear(NormalizeFPoint(tiny), tiny, 0));
  EXPECT_TRUE(PointNear(GetDirection({1, 1, 1}, {1, 1, 1}), ZeroFPoint, 0));
  EXPECT_TRUE(PointNear(GetDirection({1, 1, 1}, {1, 4, 5}), {0, 0.6, 0.8}));
  // Close but distinct points still give a unit vector.
  EXPECT_TRUE(PointNear(GetDirection({0, 0, 0}, {0, -1e-7, 0}), {0, -1, 0}));
}

TEST(VectorLengths, PointAtDistance) {
  // The direction from (1, 1, 1) to (4, 5, 1) is (0.6, 0.8, 0); 10 along it lands on (7, 9, 1). A
  // negative distance goes the other way.
  EXPECT_TRUE(PointNear(PointAtDistance({1, 1, 1}, {4, 5, 1}, 10), {7, 9, 1}));
  EXPECT_TRUE(PointNear(PointAtDistance({1, 1, 1}, {4, 5, 1}, -5), {-2, -3, 1}));
  // A separation of 1e-5 squares to 1e-10, under the cut-off, so the result is A itself.
  EXPECT_TRUE(PointNear(PointAtDistance({1, 1, 1}, {1, 1, 1 + 1e-5}, 10), {1, 1, 1}, 0));  // too close: A
  struct Case {
    TPoint A, B;
    double D;
    TPoint R;
  } cases[] = {
      {{0, 0}, {10, 0}, 2.5, {3, 0}},    // ceiling, not rounding
      {{0, 0}, {-10, 0}, 2.5, {-2, 0}},  // ceiling towards +infinity
      {{0, 0}, {3, 4}, 5, {3, 4}},
      {{7, 7}, {7, 7}, 100, {7, 7}},
      {{0, 0}, {1, 0}, 1e12, {INT32_MAX, 0}},  // pinned, not wrapped
  };
  // The integer form takes the ceiling: 2.5 gives 3 and -2.5 gives -2. Values beyond int32 are
  // pinned at INT32_MAX.
  for (const auto& c : cases) EXPECT_EQ(PointAtDistanceInt(c.A, c.B, c.D), c.R) << c.D;
}

TEST(VectorArithmetic, InvertGivesZeroForACollapsedAxis) {
  // Components are inverted one by one: 0.5 becomes 2.
  EXPECT_TRUE(PointNear(InvertFPoint({2, -4, 0.5}), {0.5, -0.25, 2}));
  // A zero component, positive or negative, inverts to 0 rather than to infinity.
  TFPoint r = InvertFPoint({0, 4, -0.0});
  EXPECT_EQ(r.X, 0);
  EXPECT_EQ(r.Y, 0.25);
  EXPECT_EQ(r.Z, 0);
  EXPECT_TRUE(std::isfinite(r.X) && std::isfinite(r.Z));
}

TEST(VectorArithmetic, NonZeroAxesCodes) {
  struct Case {
    TFPoint V;
    double Eps;
    int32_t Code;
  } cases[] = {
      {{0, 0, 0}, 1e-9, 0}, {{1, 0, 0}, 1e-9, 1}, {{0, 1, 0}, 1e-9, 2}, {{0, 0, 1}, 1e-9, 3},
      {{1, 1, 0}, 1e-9, 4}, {{1, 0, 1}, 1e-9, 5}, {{0, 1, 1}, 1e-9, 6}, {{1, 1, 1}, 1e-9, 7},
      {{5e-10, 0, 2e-9}, 0, 3},    // Eps 0 means 1e-9
      {{0.5, 0.5, 2}, 0.5, 3},     // <= Eps is zero
  };
  for (const auto& c : cases) EXPECT_EQ(NonZeroAxesCode(c.V, c.Eps), c.Code) << c.V.X << "," << c.V.Y << "," << c.V.Z;
}

TEST(VectorArithmetic, SmallHelpers) {
  EXPECT_FALSE(IsNotUnitScale({1, 1, 1}));
  // The unit test is exact: 1e-15 away from 1 already counts as not unit.
  EXPECT_TRUE(IsNotUnitScale({1, 1, 1 + 1e-15}));
  EXPECT_TRUE(IsNotUnitScale({-1, 1, 1}));
  TFPoint p{2, 3, 4};
  // (x, y) becomes (y, -x), a clockwise quarter turn; Z is kept.
  SwapNegate2D(p);
  EXPECT_TRUE(PointNear(p, {3, -2, 4}, 0));
}

TEST(VectorArithmetic, AddNewPointsAppendsIndependentCopies) {
  std::vector<TFPoint*> list;
  TFPoint p{1, 2, 3};
  // The function returns the pointer it appended, and the point is a copy, so the later change to
  // p does not reach it.
  TFPoint* a = AddNewFPoint(list, p);
  p.X = 99;
  TFPoint* b = AddNewFPoint(list, p);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(a->X, 1);
  EXPECT_EQ(b->X, 99);
  std::vector<TF2DPoint*> list2;
  TF2DPoint* c = AddNewF2DPoint(list2, {5, 6});
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(c->Y, 6);
  for (auto* q : list) delete q;  // the owner frees the copies (LeakSanitizer checks)
  for (auto* q : list2) delete q;
}

TEST(VectorArithmetic, ScaleFPointListScalesEveryPointInPlace) {
  TFPointList list;
  // Scaling is per component: X by 2, Y by -1, Z by 0.5.
  list.AppendOpenArray({{1, 2, 3}, {-4, 5, -6}, {0, 0, 0}});
  ScaleFPointList(list, {2, -1, 0.5});
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(PointNear(list.GetPoint(0), {2, -2, 1.5}, 0));
  EXPECT_TRUE(PointNear(list.GetPoint(1), {-8, -5, -3}, 0));
  EXPECT_TRUE(PointNear(list.GetPoint(2), {0, 0, 0}, 0));
  // Scaling back by the inverse restores the points (the dash-pattern round trip).
  ScaleFPointList(list, InvertFPoint({2, -1, 0.5}));
  EXPECT_TRUE(PointNear(list.GetPoint(1), {-4, 5, -6}, 0));
  TFPointList empty;
  ScaleFPointList(empty, {2, 2, 2});
  EXPECT_EQ(empty.GetCount(), 0);
}

// ---------------------------------------------------------------- object coordinate system

TEST(ArbitraryAxes, ChoosesTheWorldAxisByTheOneSixtyFourthRule) {
  struct Case {
    TFPoint N, AX, AY;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{0, 0, 7}, {1, 0, 0}, {0, 1, 0}},  // length of N does not matter
      // 0.01 < 1/64: AX from world Y x N = (1, 0, -0.01).
      {{0.01, 0, 1}, NormalizeFPoint({1, 0, -0.01}), NormalizeFPoint(CrossFPoint({0.01, 0, 1}, {1, 0, -0.01}))},
      // 0.02 >= 1/64: AX from world Z x N = (0, 0.02, 0).
      {{0.02, 0, 1}, {0, 1, 0}, NormalizeFPoint(CrossFPoint({0.02, 0, 1}, {0, 1, 0}))},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    TFPoint ax, ay, az;
    BuildArbitraryAxes(c.N, ax, ay, az);
    EXPECT_TRUE(PointNear(ax, c.AX)) << c.N.X << "," << c.N.Z;
    EXPECT_TRUE(PointNear(ay, c.AY)) << c.N.X << "," << c.N.Z;
    EXPECT_TRUE(PointNear(az, NormalizeFPoint(c.N))) << c.N.X << "," << c.N.Z;
    // A right-handed orthonormal frame.
    EXPECT_TRUE(PointNear(CrossFPoint(ax, ay), az, 1e-12));
  }
}

TEST(ArbitraryAxes, ZeroNormalGivesTheWorldAxes) {
  // The second normal squares to 2e-12, under the length cut-off, so it behaves like a zero
  // normal.
  for (TFPoint n : {TFPoint{0, 0, 0}, TFPoint{1e-6, 0, 1e-6}}) {
    TFPoint ax, ay, az;
    BuildArbitraryAxes(n, ax, ay, az);
    EXPECT_TRUE(PointNear(ax, AxisXFPoint, 0));
    EXPECT_TRUE(PointNear(ay, AxisYFPoint, 0));
    EXPECT_TRUE(PointNear(az, AxisZFPoint, 0));
    TFPoint p{3, 4, 5};
    PointOCSToWCS(p, n);
    EXPECT_TRUE(PointNear(p, {3, 4, 5}, 0)) << "points keep their place";
  }
}

TEST(ObjectCoordinates, ConversionsRoundTripAndMatchTheAxes) {
  const TFPoint normals[] = {{0, 0, 1}, {0, 0, -1}, {0.3, -0.4, 0.866}, {0.01, 0.005, 1}, {1, 1, 1}};
  for (const TFPoint& n : normals) {
    TFPoint ax, ay, az;
    BuildArbitraryAxes(n, ax, ay, az);
    TFPoint ocs{1.5, -2, 3};
    TFPoint w = ocs;
    PointOCSToWCS(w, n);
    // OCS coordinates are weights on the axes: x AX + y AY + z AZ.
    EXPECT_TRUE(PointNear(w, AddFPoint(AddFPoint(ScaleFPoint(ax, 1.5), ScaleFPoint(ay, -2)), ScaleFPoint(az, 3))));
    TFPoint back = w;
    PointWCSToOCS(back, n);
    EXPECT_TRUE(PointNear(back, ocs, 1e-12));
    TFPoint copy;
    OCSToWCSCopy(ocs, n, copy);
    EXPECT_TRUE(PointNear(copy, w, 0));
    OCSToWCSCopy(ocs, n, ocs);  // aliased
    EXPECT_TRUE(PointNear(ocs, w, 0));
    TFMatrix m;
    BuildExtrusionMatrix(n, m);
    EXPECT_TRUE(PointNear(TransformFPoint({1.5, -2, 3}, m), w, 1e-12));
    // The extrusion matrix's offset row must hold +0, not -0, in each entry.
    EXPECT_FALSE(std::signbit(m[3].X) || std::signbit(m[3].Y) || std::signbit(m[3].Z));
  }
}

TEST(ObjectCoordinates, IsExtrudedComparesExactly) {
  // Only exactly (0, 0, 1) counts as unextruded; a reversed or slightly changed normal counts as
  // extruded.
  EXPECT_FALSE(IsExtruded({0, 0, 1}));
  EXPECT_TRUE(IsExtruded({0, 0, 1.0000000001}));
  EXPECT_TRUE(IsExtruded({0, 0, -1}));
  EXPECT_TRUE(IsExtruded({1e-300, 0, 1}));
}

TEST(ObjectCoordinates, RotationThenExtrusion) {
  const TFPoint n{0, 0, -1};
  TFMatrix m;
  // The 90-degree turn is applied in the OCS first; the flipped normal then maps it to the world.
  BuildRotExtrusionMatrix(n, m, 90);
  // (1, 0) turns to (0, 1) in the OCS; under the flipped normal AY is world Y.
  EXPECT_TRUE(PointNear(TransformFPoint({1, 0, 0}, m), {0, 1, 0}));
  // (0, 1) turns to (-1, 0) in the OCS; AX is world -X.
  EXPECT_TRUE(PointNear(TransformFPoint({0, 1, 0}, m), {1, 0, 0}));
}

TEST(ObjectCoordinates, RotatedInverseMapsTheTurnedAxesOntoXY) {
  struct Case {
    TFPoint N;
    double Angle;
  } cases[] = {{{0, 0, 1}, 30}, {{0, 0, 1}, -120}, {{0.3, -0.4, 0.866}, 45}, {{0, 0, -1}, 90}};
  for (const auto& c : cases) {
    TFMatrix m;
    // The matrix takes the axes turned by -Angle about AZ onto world X and Y, and AZ onto Z, with
    // no offset.
    BuildOCSRotInverseMatrix(c.N, m, c.Angle);
    TFPoint ax, ay, az;
    BuildArbitraryAxes(c.N, ax, ay, az);
    TFPoint tx, ty;
    RotateFPointAroundAxis(ax, az, tx, -c.Angle * Pi / 180);
    RotateFPointAroundAxis(ay, az, ty, -c.Angle * Pi / 180);
    EXPECT_TRUE(PointNear(TransformFPoint(tx, m), {1, 0, 0}, 1e-12)) << c.Angle;
    EXPECT_TRUE(PointNear(TransformFPoint(ty, m), {0, 1, 0}, 1e-12)) << c.Angle;
    EXPECT_TRUE(PointNear(TransformFPoint(az, m), {0, 0, 1}, 1e-12)) << c.Angle;
    EXPECT_TRUE(PointNear(m[3], ZeroFPoint, 0));
  }
  // Default normal: the world direction at -Angle becomes the X axis.
  TFMatrix m;
  BuildOCSRotInverseMatrix({0, 0, 1}, m, 30);
  EXPECT_TRUE(PointNear(TransformFPoint({std::cos(-Pi / 6), std::sin(-Pi / 6), 0}, m), {1, 0, 0}, 1e-12));
}

TEST(ObjectCoordinates, InsertMatrixComposesInTheDocumentedOrder) {
  struct Case {
    TFPoint N;
    TFMatrix Start;
    TFPoint Block, World;
  } cases[] = {
      // Base point (1, 1), scale (2, 3), 90 degrees, inserted at (10, 20).
      {{0, 0, 1}, IdentityMatrix, {1, 1, 0}, {10, 20, 0}},
      {{0, 0, 1}, IdentityMatrix, {2, 1, 0}, {10, 22, 0}},
      {{0, 0, 1}, IdentityMatrix, {1, 2, 0}, {7, 20, 0}},
      {{0, 0, 1}, IdentityMatrix, {1, 1, 1}, {10, 20, 5}},
      // Start is applied first.
      {{0, 0, 1}, Translate(1, 0, 0), {1, 1, 0}, {10, 22, 0}},
      // Flipped normal: the insertion point (10, 20) in the OCS is (-10, 20) in the world.
      {{0, 0, -1}, IdentityMatrix, {1, 1, 0}, {-10, 20, 0}},
      {{0, 0, -1}, IdentityMatrix, {2, 1, 0}, {-10, 22, 0}},
      {{0, 0, -1}, IdentityMatrix, {1, 2, 0}, {-7, 20, 0}},
  };
  for (const auto& c : cases) {
    TFMatrix m;
    BuildInsertMatrix({10, 20, 0}, {2, 3, 5}, c.N, {-1, -1, 0}, 90, c.Start, m);
    EXPECT_TRUE(PointNear(TransformFPoint(c.Block, m), c.World, 1e-12)) << c.Block.X << "," << c.Block.Y;
  }
}

// ---------------------------------------------------------------- matrices

TEST(Matrices, MultiplyAppliesTheFirstMatrixFirst) {
  TFMatrix t = Translate(1, 0, 0), s = Scale(2, 2, 2);
  // t then s: the origin goes to (1, 0, 0), then doubles to (2, 0, 0).
  EXPECT_TRUE(PointNear(TransformFPoint(ZeroFPoint, MultiplyMatrix(t, s)), {2, 0, 0}));
  EXPECT_TRUE(PointNear(TransformFPoint(ZeroFPoint, MultiplyMatrix(s, t)), {1, 0, 0}));
  // MultiplyMatrix2D has the opposite order: B first, then A.
  TFMatrix c;
  MultiplyMatrix2D(t, s, c);
  EXPECT_TRUE(PointNear(TransformFPoint(ZeroFPoint, c), {1, 0, 0}));
  MultiplyMatrix2D(s, t, c);
  EXPECT_TRUE(PointNear(TransformFPoint(ZeroFPoint, c), {2, 0, 0}));
}

TEST(Matrices, ProductsMatchSuccessiveTransformsAndMayAlias) {
  TFMatrix a = SomeAffine(), b = MultiplyMatrix(RotZ(-71), Translate(-2, 8, 1));
  // Row 0's Z entry makes X feed into Z, so b is not a plain planar map.
  b[0].Z = -0.5;
  const TFPoint pts[] = {{0, 0, 0}, {1, 2, 3}, {-7.5, 0.25, 11}};
  TFMatrix c;
  MultiplyMatrix(a, b, c);
  for (const TFPoint& p : pts)
    EXPECT_TRUE(PointNear(TransformFPoint(p, c), TransformFPoint(TransformFPoint(p, a), b), 1e-12));
  TFMatrix aa = a;
  MultiplyMatrix(aa, b, aa);
  EXPECT_TRUE(MatrixNear(aa, c, 0));
  TFMatrix bb = b;
  MultiplyMatrix(a, bb, bb);
  EXPECT_TRUE(MatrixNear(bb, c, 0));
  // 2D: XY of (P * B) * A; Z rows stay the identity.
  TFMatrix c2;
  MultiplyMatrix2D(a, b, c2);
  for (const TFPoint& p : pts) {
    TFPoint q{p.X, p.Y, 0};
    TFPoint viaB = TransformFPoint(q, b);
    viaB.Z = 0;
    TFPoint expect = TransformFPoint(viaB, a);
    TFPoint got = TransformFPoint(q, c2);
    EXPECT_NEAR(got.X, expect.X, 1e-12);
    EXPECT_NEAR(got.Y, expect.Y, 1e-12);
  }
  EXPECT_TRUE(PointNear(c2[2], AxisZFPoint, 0));
  EXPECT_EQ(c2[0].Z, 0);
  EXPECT_EQ(c2[3].Z, 0);
  MultiplyMatrix2D(a, b, a);  // aliased output
  EXPECT_TRUE(MatrixNear(a, c2, 0));
}

TEST(Matrices, RotationSnapsToExactQuarterTurns) {
  struct Case {
    // Angles within the snapping tolerance of a quarter turn give exact 0 and +-1 entries. A 1e-11
    // deviation snaps; 90.001 degrees does not.
    double Degrees, Cos, Sin;
  } snapped[] = {
      {0, 1, 0}, {90, 0, 1}, {89.99999999999, 0, 1}, {90.00000000001, 0, 1}, {180, -1, 0},
      {270, 0, -1}, {-90, 0, -1}, {-180, -1, 0}, {450, 0, 1}, {-450, 0, -1}, {3600, 1, 0},
  };
  for (const auto& c : snapped) {
    TFMatrix m = RotZ(c.Degrees);
    // Row 0 is (cos, sin) and row 1 is (-sin, cos), so under row vectors (1, 0) turns
    // counter-clockwise.
    EXPECT_EQ(m[0].X, c.Cos) << c.Degrees;
    EXPECT_EQ(m[0].Y, c.Sin) << c.Degrees;
    EXPECT_EQ(m[1].X, -c.Sin) << c.Degrees;
    EXPECT_EQ(m[1].Y, c.Cos) << c.Degrees;
    EXPECT_TRUE(PointNear(m[2], AxisZFPoint, 0));
    EXPECT_TRUE(PointNear(m[3], ZeroFPoint, 0));
  }
  TFMatrix m = RotZ(45);
  EXPECT_NEAR(m[0].X, 0.70710678118654752, 1e-15);
  EXPECT_NEAR(m[0].Y, 0.70710678118654752, 1e-15);
  m = RotZ(90.001);  // not within the tolerance: a true cosine
  EXPECT_NE(m[0].X, 0);
  EXPECT_NEAR(m[0].X, std::cos(90.001 * Pi / 180), 1e-15);
}

TEST(Matrices, AxisRotationsAreRightHanded) {
  struct Case {
    // Axis 0 is X, 1 is Y and 2 is Z. A quarter turn about X takes Y to Z, so each rotation is
    // right-handed.
    int32_t Axis;
    TFPoint From, To;
  } cases[] = {
      {0, AxisYFPoint, AxisZFPoint}, {0, AxisZFPoint, NegateFPoint(AxisYFPoint)},
      {1, AxisZFPoint, AxisXFPoint}, {1, AxisXFPoint, NegateFPoint(AxisZFPoint)},
      {2, AxisXFPoint, AxisYFPoint}, {2, AxisYFPoint, NegateFPoint(AxisXFPoint)},
  };
  for (const auto& c : cases) {
    TFMatrix m;
    MakeAxisRotationMatrix(c.Axis, m, 1e-9, Pi / 2);
    EXPECT_TRUE(PointNear(TransformFPoint(c.From, m), c.To, 0)) << "axis " << c.Axis;
    // The same through the general formula about the unit axis.
    TFPoint axis = c.Axis == 0 ? AxisXFPoint : (c.Axis == 1 ? AxisYFPoint : AxisZFPoint);
    TFPoint r;
    RotateFPointAroundAxis(c.From, axis, r, Pi / 2);
    EXPECT_TRUE(PointNear(r, c.To, 1e-15)) << "axis " << c.Axis;
  }
  TFMatrix m;
  MakeAxisRotationMatrix(3, m, 1e-9, 1.0);  // no such axis
  // An axis index other than 0 to 2 leaves an identity matrix.
  EXPECT_TRUE(MatrixNear(m, IdentityMatrix, 0));
  m = IdentityMatrix;
  SetRotationElements(0, 5, m, {2, 1e-9, 1.0});  // index out of range: unchanged
  EXPECT_TRUE(MatrixNear(m, IdentityMatrix, 0));
}

TEST(Matrices, ScaleTranslateAndTranspose) {
  TFMatrix m;
  MakeUniformScaleMatrix(m, 3);
  EXPECT_TRUE(PointNear(TransformFPoint({1, 2, 3}, m), {3, 6, 9}, 0));
  MakeTranslateMatrix({1, 2, 3}, m);
  EXPECT_TRUE(PointNear(TransformFPoint({1, 1, 1}, m), {2, 3, 4}, 0));
  EXPECT_TRUE(PointNear(TransformVector({1, 1, 1}, m), {1, 1, 1}, 0));  // vectors ignore the offset
  MakeScaleOffsetMatrix({2, 3, 4}, {5, 6, 7}, m);
  // A point is scaled, then offset: (1, 1, 1) becomes (2, 3, 4) + (5, 6, 7) = (7, 9, 11).
  EXPECT_TRUE(PointNear(TransformFPoint({1, 1, 1}, m), {7, 9, 11}, 0));
  SetMatrixOffset(m, {0, 0, 0});
  EXPECT_TRUE(PointNear(TransformFPoint({1, 1, 1}, m), {2, 3, 4}, 0));

  const TFMatrix a = SomeAffine();
  const TFPoint p{1.5, -2, 0.75};
  TFMatrix r;
  // ScaleMatrix appends the scale after a, so it equals a * Scale(2, -1, 3).
  ScaleMatrix(a, {2, -1, 3}, r);
  EXPECT_TRUE(PointNear(TransformFPoint(p, r), TransformFPoint(p, MultiplyMatrix(a, Scale(2, -1, 3))), 1e-12));
  TranslateMatrix(a, {1, 2, 3}, r);
  EXPECT_TRUE(PointNear(TransformFPoint(p, r), TransformFPoint(p, MultiplyMatrix(a, Translate(1, 2, 3))), 1e-12));
  TFMatrix aa = a;
  ScaleMatrix(aa, {2, -1, 3}, aa);
  TFMatrix expect;
  ScaleMatrix(a, {2, -1, 3}, expect);
  EXPECT_TRUE(MatrixNear(aa, expect, 0));

  // The transpose of a pure rotation is its inverse.
  TFMatrix rot;
  MakeAxisRotationMatrix(0, rot, 1e-9, 0.3);
  rot = MultiplyMatrix(rot, RotZ(40));
  TFMatrix inv;
  // Rows of a pure rotation are orthonormal, so the transpose undoes it.
  TransposeMatrix(rot, inv);
  EXPECT_TRUE(MatrixNear(MultiplyMatrix(rot, inv), IdentityMatrix, 1e-15));
  TFMatrix t = Translate(1, 2, 3);
  TransposeMatrix(t, t);  // aliased; the offset is negated
  EXPECT_TRUE(PointNear(t[3], {-1, -2, -3}, 0));
}

TEST(Matrices, TransformToPointRoundsHalvesToEvenAndPinsLargeValues) {
  struct Case {
    double X;
    int32_t R;
  } cases[] = {
      {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-1.4, -1}, {3e9, 2147483647}, {-3e9, 2147483647},
      {2147483647.0, 2147483647}, {-2147483646.6, -2147483647}, {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    TPoint pt;
    TransformToPoint({c.X, c.X, 0}, IdentityMatrix, pt);
    EXPECT_EQ(pt.X, c.R) << c.X;
    EXPECT_EQ(pt.Y, c.R) << c.X;
  }
  TPoint pt;
  // (1.6, 1.4) rounds to (2, 1).
  TransformToPoint({1, 2, 0}, Translate(0.6, -0.6, 0), pt);
  EXPECT_EQ(pt, (TPoint{2, 1}));
  // The same as the general rounding everywhere below the pinning limit.
  for (double base : {0.0, -7.0, 1e6, -2147483600.0, 2147483600.0})
    for (double frac : {-0.75, -0.5, -0.25, 0.0, 0.25, 0.4999999999, 0.5, 0.5000000001, 0.75, 1.5, 2.5}) {
      double v = base + frac;
      TransformToPoint({v, -v, 0}, IdentityMatrix, pt);
      EXPECT_EQ(pt.X, Round(v)) << v;
      EXPECT_EQ(pt.Y, Round(-v)) << v;
    }
}

TEST(Matrices, TransformRectGivesTheBoxOfTheTransformedCorners) {
  // The arguments are left, top, right, bottom, with Y up. The 2 by 1 box turned 90 degrees spans
  // X from -1 to 0 and Y from 0 to 2.
  TFRect box = MakeFRect2D(0, 1, 2, 0);
  TransformRect(box, RotZ(90));
  EXPECT_EQ(box.Left(), -1);
  EXPECT_EQ(box.Right(), 0);
  EXPECT_EQ(box.Top(), 2);
  EXPECT_EQ(box.Bottom(), 0);

  const TFRect src = MakeFRect(-1, 4, 2, 3, 1, 5);
  const TFMatrix m = SomeAffine();
  // TopLeft keeps the smallest X, largest Y and smallest Z of the eight transformed corners, and
  // BottomRight the opposite extremes.
  TFRect expect = EmptyBox;
  for (double x : {src.Left(), src.Right()})
    for (double y : {src.Bottom(), src.Top()})
      for (double z : {src.Z1(), src.Z2()}) {
        TFPoint q = TransformFPoint({x, y, z}, m);
        if (q.X < expect.TopLeft.X) expect.TopLeft.X = q.X;
        if (q.Y > expect.TopLeft.Y) expect.TopLeft.Y = q.Y;
        if (q.Z < expect.TopLeft.Z) expect.TopLeft.Z = q.Z;
        if (q.X > expect.BottomRight.X) expect.BottomRight.X = q.X;
        if (q.Y < expect.BottomRight.Y) expect.BottomRight.Y = q.Y;
        if (q.Z > expect.BottomRight.Z) expect.BottomRight.Z = q.Z;
      }
  TFRect r;
  // TransformBox writes to a separate output, unlike TransformRect, which changes its argument.
  TransformBox(src, m, r);
  EXPECT_TRUE(PointNear(r.TopLeft, expect.TopLeft, 1e-12));
  EXPECT_TRUE(PointNear(r.BottomRight, expect.BottomRight, 1e-12));
  EXPECT_EQ(src.Left(), -1) << "TransformBox leaves its input alone";
}

TEST(Matrices, MatrixScaleFillsMissingAxes) {
  struct Case {
    TFMatrix M;
    double Eps;
    TFPoint S;
  } cases[] = {
      {Scale(2, 0, 0), 1e-9, {2, 2, 2}},
      {Scale(0, 0, 0), 1e-9, {1e-8, 1e-8, 1e-8}},
      {Scale(0, -3, 0), 1e-9, {3, 3, 3}},
      {Scale(2, 4, 0), 1e-9, {2, 4, 3}},
      {Scale(2, 0, 6), 1e-9, {2, 4, 6}},
      {Scale(0, 4, 6), 1e-9, {5, 4, 6}},
      {MultiplyMatrix(MultiplyMatrix(Scale(2, -3, 4), RotZ(30)), Translate(5, 5, 5)), 1e-9, {2, 3, 4}},
      // A tiny scale is kept with a tiny tolerance and dropped with a coarse one.
      {Scale(1e-6, 1, 1), 1e-100, {1e-6, 1, 1}},
      {Scale(1e-6, 1, 1), 1e-9, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    TFPoint s;
    GetMatrixScale(c.M, s, c.Eps);
    EXPECT_TRUE(PointNear(s, c.S, 1e-12)) << c.S.X << "," << c.S.Y << "," << c.S.Z;
  }
}

TEST(Matrices, MatrixScaledValue) {
  // The expected values match |Value| divided by the larger absolute column sum: Scale(2, -4, 1)
  // has sums 2 and -4, so 8 gives 2. An all-zero matrix leaves 8.
  EXPECT_DOUBLE_EQ(MatrixScaledValue(Scale(2, -4, 1), 8), 2);
  EXPECT_DOUBLE_EQ(MatrixScaledValue(Scale(2, -4, 1), -8), 2);
  EXPECT_DOUBLE_EQ(MatrixScaledValue(Scale(0, 0, 0), -8), 8);
  // Column sums of a rotation: cos - sin, sin + cos.
  EXPECT_NEAR(MatrixScaledValue(RotZ(45), 1), 1 / std::sqrt(2.0), 1e-15);
}

TEST(Matrices, MatrixHasRotation) {
  struct Case {
    TFMatrix M;
    // With CheckScale, only a mirrored Y with a near-uniform size counts as rotation-free: 2
    // against -2.2 is within 15%, 2 against -3 is not.
    bool CheckScale, Result;
  } cases[] = {
      {IdentityMatrix, false, false},
      {Scale(3, 7, 1), false, false},
      {RotZ(30), false, true},
      {RotZ(180), false, false},  // a half turn is a diagonal matrix
      {IdentityMatrix, true, true},  // Y not mirrored: not a screen mapping
      {Scale(2, -2, 1), true, false},
      {Scale(2, -2.2, 1), true, false},  // within 15%
      {Scale(2, -3, 1), true, true},
      {Scale(-1, -1, 1), true, true},
      {MultiplyMatrix(Scale(2, -2, 1), RotZ(1)), true, true},
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(MatrixHasRotation(c.M, c.CheckScale), c.Result) << "case " << i++;
}

TEST(Matrices, DecomposeMatrix2D) {
  struct Case {
    TFMatrix M;
    bool Result;
    TFPoint Offset, Scale;
    double Rotation;
  } cases[] = {
      {Scale(-1, 1, 1), true, {0, 0, 0}, {1, -1, 1}, 180},
      {MultiplyMatrix(MultiplyMatrix(Scale(2, 3, 7), RotZ(30)), Translate(5, 6, 9)), true, {5, 6, 0}, {2, 3, 1}, 30},
      {MultiplyMatrix(Scale(1, -1, 1), RotZ(30)), true, {0, 0, 0}, {1, -1, 1}, 30},
      {IdentityMatrix, true, {0, 0, 0}, {1, 1, 1}, 0},
  };
  for (const auto& c : cases) {
    TFPoint off, sc;
    double rot = -1;
    EXPECT_EQ(DecomposeMatrix2D(c.M, off, sc, rot), c.Result);
    EXPECT_TRUE(PointNear(off, c.Offset, 1e-12));
    EXPECT_TRUE(PointNear(sc, c.Scale, 1e-12));
    EXPECT_NEAR(rot, c.Rotation, 1e-9);
    // Scale * RotZ * Translate rebuilds the XY part.
    TFMatrix r = MultiplyMatrix(MultiplyMatrix(Scale(sc.X, sc.Y, 1), RotZ(rot)), Translate(off.X, off.Y, 0));
    for (TFPoint p : {TFPoint{1, 0, 0}, TFPoint{0, 1, 0}, TFPoint{2, -3, 0}}) {
      TFPoint a = TransformFPoint(p, r), b = TransformFPoint(p, c.M);
      EXPECT_NEAR(a.X, b.X, 1e-12);
      EXPECT_NEAR(a.Y, b.Y, 1e-12);
    }
  }
  // A skewed matrix: the axes do not stay perpendicular.
  TFMatrix skew = IdentityMatrix;
  // Row 1 leans into X, so the images of the axes are not perpendicular and no scale-rotate-offset
  // split exists.
  skew[1].X = 0.5;
  TFPoint off, sc;
  double rot;
  EXPECT_FALSE(DecomposeMatrix2D(skew, off, sc, rot));
}

TEST(Matrices, ParallelogramMatrix) {
  TFMatrix m;
  // The 2 x 1 rectangle onto the parallelogram at (10, 20) with edges (3, 4) and (-2, 1).
  BuildParallelogramMatrix({10, 20, 7}, {-2, 1, 0}, {3, 4, 0}, 2, 1, m);
  EXPECT_TRUE(PointNear(TransformFPoint({0, 0, 0}, m), {10, 20, 0}));
  EXPECT_TRUE(PointNear(TransformFPoint({2, 0, 0}, m), {13, 24, 0}));
  EXPECT_TRUE(PointNear(TransformFPoint({0, 1, 0}, m), {8, 21, 0}));
  EXPECT_TRUE(PointNear(TransformFPoint({2, 1, 0}, m), {11, 25, 0}));
  EXPECT_TRUE(PointNear(TransformFPoint({1, 0.5, 0}, m), {10.5, 22.5, 0}));
  // A zero width: the X axis maps onto the unit direction of the edge, nothing infinite.
  BuildParallelogramMatrix({0, 0, 0}, {0, 2, 0}, {3, 4, 0}, 0, 1, m);
  EXPECT_TRUE(PointNear(m[0], {0.6, 0.8, 0}));
  EXPECT_TRUE(PointNear(m[1], {0, 2, 0}));
}

TEST(Matrices, FitMatrixMapsTheBoxIntoTheTarget) {
  // The anchor is mapped to the target centre. Without stretching both axes take min(100/10,
  // 100/5) = 10; with stretching X gets 10 and Y gets 20.
  const TFRect box = MakeFRect2D(0, 5, 10, 0);  // 10 x 5
  const TFPoint centre{5, 2.5, 0};
  struct Case {
    bool Stretch, FlipY;
    TFPoint TopLeftImage, BottomRightImage;
  } cases[] = {
      {false, true, {0, 25, 0}, {100, 75, 0}},   // uniform 10, Y down
      {true, true, {0, 0, 0}, {100, 100, 0}},    // 10 x 20, fills the target
      {false, false, {0, 75, 0}, {100, 25, 0}},  // Y up
  };
  for (const auto& c : cases) {
    TFMatrix r;
    // The four numbers are opposite corners of the target, here (0, 0) and (100, 100).
    BuildFitMatrix(IdentityMatrix, centre, box, 0, 0, 100, 100, c.Stretch, c.FlipY, r);
    EXPECT_TRUE(PointNear(TransformFPoint(centre, r), {50, 50, 0}, 1e-12));
    EXPECT_TRUE(PointNear(TransformFPoint(box.TopLeft, r), c.TopLeftImage, 1e-12));
    EXPECT_TRUE(PointNear(TransformFPoint(box.BottomRight, r), c.BottomRightImage, 1e-12));
  }
  // Z takes the smaller factor.
  TFMatrix r;
  BuildFitMatrix(IdentityMatrix, ZeroFPoint, box, 0, 0, 100, 100, true, false, r);
  EXPECT_DOUBLE_EQ(r[2].Z, 10);
  // The offset of M is replaced: the anchor still lands on the target centre.
  BuildFitMatrix(MultiplyMatrix(RotZ(90), Translate(1000, -1000, 3)), {1, 2, 0}, box, 10, 20, 30, 60, false, true,
                 r);
  // With corners (10, 20) and (30, 60) the centre is (20, 40).
  EXPECT_TRUE(PointNear(TransformFPoint({1, 2, 0}, r), {20, 40, 0}, 1e-12));
  // A box without width and a target without size: factors 1, nothing infinite.
  BuildFitMatrix(IdentityMatrix, ZeroFPoint, MakeFRect2D(3, 3, 3, 3), 50, 50, 40, 40, false, false, r);
  EXPECT_TRUE(MatrixNear(r, Translate(45, 45, 0), 0));
}

TEST(Rotations, AroundAnAxis) {
  struct Case {
    TFPoint P, Axis;
    double Angle;
    TFPoint R;
  } cases[] = {
      {{1, 0, 5}, {0, 0, 1}, Pi / 2, {0, 1, 5}},
      {{1, 0, 5}, {0, 0, 2}, Pi / 2, {0, 1, 5}},           // axis normalised
      {{1, 0, 0}, {1, 1, 1}, 2 * Pi / 3, {0, 1, 0}},       // cyclic permutation
      {{1, 2, 3}, {0, 0, 0}, 1.0, {1, 2, 3}},              // no axis: unchanged
      {{1, 2, 3}, {0, 0, 1}, 9e-7, {1, 2, 3}},             // below 1e-6: unchanged
      {{1, 2, 3}, {0, 1, 0}, -Pi / 2, {-3, 2, 1}},
  };
  for (const auto& c : cases) {
    TFPoint r;
    RotateFPointAroundAxis(c.P, c.Axis, r, c.Angle);
    EXPECT_TRUE(PointNear(r, c.R, 1e-14)) << c.Angle;
    TFPoint p = c.P;
    // Calling with p as both input and output must give the same result.
    RotateFPointAroundAxis(p, c.Axis, p, c.Angle);  // aliased
    EXPECT_TRUE(PointNear(p, r, 0));
  }
}

TEST(Rotations, InThePlane) {
  TFPoint r;
  // RotateFPointZ takes degrees, while RotateFPointAround takes radians.
  RotateFPointZ({1, 0, 3}, r, 90);
  EXPECT_TRUE(PointNear(r, {0, 1, 3}, 1e-15));
  RotateFPointZ({2, 1, 0}, r, -90);
  EXPECT_TRUE(PointNear(r, {1, -2, 0}, 1e-15));

  const TFPoint centre{1, 1, 9};
  // Relative: turn P by the angle about the centre; Z of P kept.
  RotateFPointAround({3, 1, 4}, centre, false, Pi / 2, r);
  EXPECT_TRUE(PointNear(r, {1, 3, 4}, 1e-15));
  // Absolute: place P at the angle, keeping its distance.
  RotateFPointAround({1, 4, 4}, centre, true, Pi, r);
  EXPECT_TRUE(PointNear(r, {-2, 1, 4}, 1e-15));
  // At the centre (within sqrt(1e-9)): unchanged.
  RotateFPointAround({1 + 3e-5, 1, 4}, centre, false, 1, r);
  EXPECT_TRUE(PointNear(r, {1 + 3e-5, 1, 4}, 0));
}
