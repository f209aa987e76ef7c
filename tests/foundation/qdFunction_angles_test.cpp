#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdLists.h"
#include "platform/Exception.h"

using namespace qd;

namespace {

constexpr double Pi = 3.14159265358979323846;
const double NaN = std::numeric_limits<double>::quiet_NaN();

// A ring of points as the point-in-polygon test reads it.
class TRing : public IqdCollectionPoints {
public:
  TRing(std::initializer_list<TFPoint> Points) : Points_(Points) {}
  void GetPoint(int32_t Index, TFPoint& P) const override { P = Points_.at(static_cast<size_t>(Index)); }
  int32_t GetPointCount() const override { return static_cast<int32_t>(Points_.size()); }

private:
  std::vector<TFPoint> Points_;
};

TRing Square(double X0, double Y0, double X1, double Y1) {
  return TRing{{X0, Y0, 0}, {X1, Y0, 0}, {X1, Y1, 0}, {X0, Y1, 0}};
}

::testing::AssertionResult PointNear(const TFPoint& A, const TFPoint& B, double Tol = 1e-12) {
  if (std::fabs(A.X - B.X) <= Tol && std::fabs(A.Y - B.Y) <= Tol && std::fabs(A.Z - B.Z) <= Tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") vs (" << B.X << ", " << B.Y
                                       << ", " << B.Z << ")";
}

}  // namespace

// ---------------------------------------------------------------- angles

TEST(Angles, Conversions) {
  EXPECT_DOUBLE_EQ(DegToRadian(180), Pi);
  EXPECT_DOUBLE_EQ(RadToDegree(Pi / 2), 90);
  EXPECT_DOUBLE_EQ(MulTwoPi(0.5), Pi);
  EXPECT_DOUBLE_EQ(ArcLength(2, 350, 10), 2 * 340 * Pi / 180);
  EXPECT_DOUBLE_EQ(ArcLength(2, 10, 350), 2 * 340 * Pi / 180);
  EXPECT_DOUBLE_EQ(CircleArea(2), 4 * Pi);
  EXPECT_DOUBLE_EQ(SafeArcSin(1.0000001), Pi / 2);
  EXPECT_DOUBLE_EQ(SafeArcSin(-7), -Pi / 2);
  EXPECT_DOUBLE_EQ(SafeArcSin(0.5), Pi / 6);
  EXPECT_EQ(TruncFloat(-2.7), -2);
  EXPECT_EQ(TruncFloat(1e300), 1e300);  // no integer overflow
  EXPECT_EQ(SafeSqrt(4), 2);
  EXPECT_EQ(SafeSqrt(1e-9), 0);
  EXPECT_EQ(SafeSqrt(-1), 0);
}

TEST(Angles, FloatModKeepsTheSignOfX) {
  struct Case {
    double X, Y, R;
  } cases[] = {
      {370, 360, 10}, {-90, 360, -90}, {720, 360, 0}, {-730, 360, -10}, {7.5, -2, 1.5},
      {5, 0, 5},  // no divisor: nothing taken away
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(FloatMod(c.X, c.Y), c.R) << c.X << " mod " << c.Y;
}

TEST(Angles, AnglesEqualModuloFullTurns) {
  struct Case {
    double A1, A2;
    bool Equal;
  } cases[] = {
      {10, 370, true}, {10, 730, true}, {10, -350, true}, {10, 10, true}, {10, 11, false}, {0, 180, false},
      {10, 10 + 5e-10, true}, {10, 10 + 2e-9, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAnglesEqual(c.A1, c.A2), c.Equal) << c.A1 << " " << c.A2;
}

TEST(Angles, DirectionOfAVector) {
  struct Case {
    double X, Y, Angle;
  } cases[] = {
      {1, 0, 0}, {1, 1, 45}, {0, 1, 90}, {-1, 1, 135}, {-1, 0, 180}, {-1, -1, 225},
      {0, -1, 270}, {1, -1, 315}, {0, 0, 90}, {1e-10, -5, 270}, {-1e-10, 5, 90},
  };
  for (const auto& c : cases) EXPECT_NEAR(GetAngleByXY(c.X, c.Y), c.Angle, 1e-12) << c.X << "," << c.Y;
  // A vector just below the X axis is nearly a full turn, not 0.
  double a = GetAngleByXY(1, -1e-12);
  EXPECT_LT(a, 360);
  EXPECT_GT(a, 359.999);
}

TEST(Angles, DirectionByQuadrant) {
  struct Case {
    TFPoint P1, P2;
    int32_t Units;
    double Eps;
    int32_t SignX, SignY;
    double Angle;
  } cases[] = {
      {{0, 0, 0}, {1, -1e-15, 0}, 0, 1e-9, 1, 1, 0},  // within 1e-9 of the full turn: 0
      {{1, 1, 0}, {2, 2, 0}, 0, 1e-9, 1, 1, 45},
      {{1, 1, 0}, {0, 2, 0}, 0, 1e-9, 1, 1, 135},
      {{1, 1, 0}, {0, 0, 0}, 0, 1e-9, 1, 1, 225},
      {{1, 1, 0}, {2, 0, 0}, 0, 1e-9, 1, 1, 315},
      {{0, 0, 0}, {1, 1, 0}, 0, 1e-9, 1, -1, 315},   // Y mirrored (screen)
      {{0, 0, 0}, {1, 1, 0}, 0, 1e-9, -1, 1, 135},   // X mirrored
      {{0, 0, 0}, {0.5, 3, 0}, 0, 1, 1, 1, 90},      // abs(dX) <= Eps: a quarter turn
      {{0, 0, 0}, {0.5, -3, 0}, 0, 1, 1, 1, 270},
      {{0, 0, 0}, {-1, 0, 0}, 1, 1e-9, 1, 1, Pi},    // radians
      {{0, 0, 0}, {0, -2, 0}, 1, 1e-9, 1, 1, 3 * Pi / 2},
      {{0, 0, 0}, {1, -1, 0}, 1, 1e-9, 1, 1, 7 * Pi / 4},
      {{0, 0, 0}, {-1, 0, 0}, 7, 1e-9, 1, 1, 180},   // unknown units: degrees
  };
  int i = 0;
  for (const auto& c : cases) {
    EXPECT_NEAR(AngleByQuadrant(c.P1, c.P2, c.Units, c.Eps, c.SignX, c.SignY), c.Angle, 1e-12) << "case " << i;
    EXPECT_EQ(GetAngleByPoints(c.P1, c.P2, c.Units, c.Eps, c.SignX, c.SignY),
              AngleByQuadrant(c.P1, c.P2, c.Units, c.Eps, c.SignX, c.SignY));
    ++i;
  }
  EXPECT_EQ(GetAngleByPoints({0, 0, 0}, {1, -1e-15, 0}), 0);
}

TEST(Angles, NormalizeArcAngles) {
  struct Case {
    double Start, End, NStart, NEnd;
  } cases[] = {
      {-90, 270, 270, 630},  // equal after reduction: a full turn
      {370, 20, 10, 20},
      {0, 360, 0, 360},
      {10, 10, 10, 370},
      {30, 200, 30, 200},
      {-400, 30, 320, 30},  // below -360 still lands in [0, 360)
  };
  for (const auto& c : cases) {
    double s = c.Start, e = c.End;
    NormalizeArcAngles(s, e);
    EXPECT_DOUBLE_EQ(s, c.NStart) << c.Start << " " << c.End;
    EXPECT_DOUBLE_EQ(e, c.NEnd) << c.Start << " " << c.End;
  }
}

TEST(Angles, MiddleAngleRunsCounterClockwise) {
  struct Case {
    double Start, End, Middle;
  } cases[] = {
      {350, 10, 0},    // one whole turn removed from Start: mean of -10 and 10
      {10, 90, 50},
      {170, 10, 270},  // Start keeps its value, End gains a turn
      {190, 10, 280},  // Start becomes -170; the mean -80 is 280
      {300, 60, 0},
      {0, 360, 180},
      {90, 90, 90},
      {350, 370, 0},   // the mean 360 is 0
  };
  for (const auto& c : cases) {
    double m = MiddleAngle(c.Start, c.End);
    EXPECT_NEAR(m, c.Middle, 1e-12) << c.Start << " " << c.End;
    EXPECT_GE(m, 0);
    EXPECT_LT(m, 360);
  }
}

TEST(Angles, AngleInArc) {
  struct Case {
    double Angle, Start, End;
    bool Inside;
  } cases[] = {
      {10, 350, 20, true},  {180, 350, 20, false}, {360, 350, 20, true}, {0, 350, 20, true},
      {350, 350, 20, true}, {20, 350, 20, true},   {21, 350, 20, false}, {5, 5, 5, true},
      {6, 5, 5, false},     {45, 10, 90, true},    {100, 10, 90, false}, {5, 10, 90, false},
      {90 + 1e-8, 10, 90, true},  // IsEqualEps is relative: 90 * 1e-9 allows 9e-8
      {90 + 1e-6, 10, 90, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsAngleInArc(c.Angle, c.Start, c.End), c.Inside) << c.Angle << " in " << c.Start << ".." << c.End;
}

TEST(Angles, BetweenVectorsAndAtVertices) {
  EXPECT_DOUBLE_EQ(CosAngle2D({1, 0, 5}, {0, 3, -5}), 0);  // Z ignored
  EXPECT_DOUBLE_EQ(CosAngle2D({1, 1, 0}, {-2, -2, 0}), -1);
  EXPECT_DOUBLE_EQ(CosAngle2D({1, 1, 0}, {2, 2, 0}), 1);
  EXPECT_EQ(CosAngle2D({0, 0, 0}, {1, 0, 0}), 1);  // degenerate vector
  EXPECT_EQ(CosAngle2D({1e-3, 0, 0}, {-1e-2, 0, 1}), 1);  // squared lengths' product 1e-10
  EXPECT_DOUBLE_EQ(AngleBetweenVectors2D({1, 0, 0}, {0, 1, 0}, false), 90);
  EXPECT_DOUBLE_EQ(AngleBetweenVectors2D({1, 0, 0}, {-1, 0, 0}, true), Pi);
  EXPECT_NEAR(AngleBetweenVectors2D({1, 0, 0}, {1, 1, 0}, false), 45, 1e-12);

  struct Case {
    TFPoint P1, P2;
    bool Same;
  } dirs[] = {{{3, 1, 0}, {3, -1, 0}, true},
              {{2, 0, 0}, {0, 2, 0}, false},
              {{2, 0, 0}, {1, 1, 0}, false}};  // exactly 90 degrees is not the same direction
  for (const auto& c : dirs) EXPECT_EQ(IsSameDirection2D(c.P1, c.P2, {1, 0, 0}), c.Same) << c.P2.X;

  struct Vertex {
    TFPoint V, P1, P2;
    double Angle;
  } vertices[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, 90},
      {{0, 0, 0}, {1, 0, 0}, {-3, 0, 0}, 180},
      {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0},
      {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}, 60},
      {{1, 1, 0}, {1, 1, 0}, {5, 5, 0}, 90},  // degenerate ray
  };
  for (const auto& c : vertices) EXPECT_NEAR(GetAngleAtVertex(c.V, c.P1, c.P2), c.Angle, 1e-9) << c.Angle;
}

TEST(Angles, EllipseParameter) {
  const double r2 = std::sqrt(2.0) / 2;
  struct Case {
    TFPoint Center, Major, P;
    double Ratio;
    bool Relative;
    double Angle;
  } cases[] = {
      {{5, 5, 0}, {1, 0, 0}, {5, 6, 0}, 1, true, 90},
      {{0, 0, 0}, {2, 0, 0}, {2 * r2, r2, 0}, 0.5, true, 45},        // (a cos t, b sin t)
      {{0, 0, 0}, {2, 0, 0}, {-2 * r2, -r2, 0}, 0.5, true, 225},
      {{0, 0, 0}, {0, 2, 0}, {0, 2, 0}, 0.5, true, 0},               // major axis along Y
      {{0, 0, 0}, {0, 2, 0}, {-1, 0, 0}, 0.5, true, 90},
      {{9, 9, 0}, {1, 0, 0}, {0, -1, 0}, 1, false, 270},             // P taken as it is
      {{0, 0, 0}, {1e-4, 0, 0}, {0.5e-4, 0.5e-4 * std::sqrt(3.0), 0}, 1, true, 60},  // small ellipse
      {{0, 0, 0}, {1e-5, 0, 0}, {0, 1e-5, 0}, 1, true, 90},          // squared axis 1e-10: degenerate
      {{0, 0, 0}, {0, 0, 3}, {1, 0, 0}, 1, true, 90},                // no major axis in XY
      {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, 0, true, 90},                // no minor axis
  };
  for (const auto& c : cases)
    EXPECT_NEAR(GetEllipseAngle(c.Center, c.Major, c.P, c.Ratio, c.Relative), c.Angle, 1e-9) << c.Angle;
  // The coordinates are scaled by 1024 before the 1e-9 test of GetAngleByXY:
  // a point 5e-10 of the axis off the minor axis keeps its angle.
  double a = GetEllipseAngle({0, 0, 0}, {1, 0, 0}, {5e-10, 1, 0}, 1, true);
  EXPECT_NE(a, 90);
  EXPECT_NEAR(a, 90 - 5e-10 * 180 / Pi, 1e-12);
}

TEST(Angles, PolarAndOffsetPoints) {
  TFPoint p;
  PolarPoint({1, 2, 3}, p, 2, 90);
  EXPECT_TRUE(PointNear(p, {1, 4, 3}));
  PolarPoint({1, 2, 3}, p, 2, 210);
  EXPECT_TRUE(PointNear(p, {1 - std::sqrt(3.0), 1, 3}));
  TFPoint c{1, 2, 3};
  PolarPoint(c, c, 1, 0);  // aliased
  EXPECT_TRUE(PointNear(c, {2, 2, 3}));

  struct IntCase {
    TPoint Center;
    double Radius, Angle;
    TPoint R;
  } ints[] = {
      {{0, 0}, 2.5, 0, {2, 0}},    // halves to even
      {{0, 0}, 3.5, 0, {4, 0}},
      {{10, 10}, 5, 90, {10, 15}},
      {{10, 10}, 5, 180, {5, 10}},
      {{0, 0}, 1e12, 0, {INT32_MAX, 0}},  // pinned
  };
  for (const auto& c2 : ints) {
    TPoint r;
    PolarPointInt(c2.Center, r, c2.Radius, c2.Angle);
    EXPECT_EQ(r, c2.R) << c2.Radius << " at " << c2.Angle;
  }

  RotatedOffsetPoint({1, 1, 7}, p, 1, 1, 0, 2, 90);  // DX 2 turned a quarter
  EXPECT_TRUE(PointNear(p, {1, 3, 7}));
  // Cosine terms scaled by KC = 2, sine terms by KS = 3, at 30 degrees.
  const double cs = std::sqrt(3.0) / 2, sn = 0.5;
  RotatedOffsetPoint({0, 0, 0}, p, 2, 3, 5, 4, 30);
  EXPECT_TRUE(PointNear(p, {4 * cs * 2 - 5 * sn * 3, 5 * cs * 2 + 4 * sn * 3, 0}));
}

// ---------------------------------------------------------------- boxes

TEST(Boxes, ExpandFromTheEmptyBox) {
  TFRect box = EmptyBox;
  ExpandBox(box, {1, 2, 3});
  EXPECT_TRUE(PointNear(box.TopLeft, {1, 2, 3}, 0));
  EXPECT_TRUE(PointNear(box.BottomRight, {1, 2, 3}, 0));
  ExpandBox(box, {-1, 5, 0});
  ExpandBox(box, {4, -2, 9});
  EXPECT_TRUE(PointNear(box.TopLeft, {-1, 5, 0}, 0));
  EXPECT_TRUE(PointNear(box.BottomRight, {4, -2, 9}, 0));

  TFRect flat = EmptyBox;
  ExpandBox2D(flat, {1, 2});
  ExpandBox2D(flat, {-3, 4});
  EXPECT_TRUE(PointNear(flat.TopLeft, {-3, 4, EmptyBox.Z1()}, 0));
  EXPECT_TRUE(PointNear(flat.BottomRight, {1, 2, EmptyBox.Z2()}, 0));

  TF2DRect r2{1e20, -1e20, -1e20, 1e20};
  ExpandBox2DByPoint(r2, {1, 2});
  ExpandBox2DByPoint(r2, {3, -4});
  EXPECT_EQ(r2.Left, 1);
  EXPECT_EQ(r2.Top, 2);
  EXPECT_EQ(r2.Right, 3);
  EXPECT_EQ(r2.Bottom, -4);

  TRect ir{INT32_MAX, INT32_MAX, -INT32_MAX, -INT32_MAX};
  ExpandIntRect(ir, {5, 7});
  ExpandIntRect(ir, {-1, 9});
  EXPECT_EQ(ir, (TRect{-1, 7, 5, 9}));  // screen orientation: Top is the smaller Y
}

TEST(Boxes, Inflate) {
  TFRect box = MakeFRect(0, 10, 0, 20, 0, 5);
  InflateBox(box, 1, 2, 3);
  EXPECT_TRUE(PointNear(box.TopLeft, {-1, 12, -3}, 0));
  EXPECT_TRUE(PointNear(box.BottomRight, {21, -2, 8}, 0));
}

TEST(Boxes, BadBoxes) {
  TFRect nanLeft = MakeFRect(NaN, 1, 0, 1, 0, 0);
  TFRect nanZ2 = MakeFRect(0, 1, 0, 1, 0, NaN);
  struct Case {
    TFRect Box;
    int32_t Bad;
  } cases[] = {
      {EmptyBox, 1},
      {nanLeft, 1},
      {nanZ2, 1},
      {MakeFRect(2, 2, 2, 2, 2, 2), 0},  // a point box
      {MakeFRect(0, 1, 0, 1, 0, 0), 0},
      {MakeFRect(1, 1, 0, 0, 0, 0), 1},  // Right < Left
      {MakeFRect(0, 0, 0, 1, 1, 0), 1},  // Top < Bottom
      {MakeFRect(0, 1, 1, 1, 0, 0), 1},  // Z2 < Z1
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(IsBadBox(c.Box), c.Bad) << "case " << i++;
}

TEST(Boxes, Relation) {
  const TFRect a = MakeFRect2D(0, 10, 10, 0);
  struct Case {
    TFRect B;
    int32_t Relation;
  } cases[] = {
      {MakeFRect2D(11, 5, 12, 4), -1},         // right of A
      {MakeFRect2D(2, -1, 3, -2), -1},         // below A
      {MakeFRect2D(2, 8, 3, 7), 1},            // inside
      {a, 1},                                  // equal
      {MakeFRect2D(0, 10, 10 + 5e-10, 0), 1},  // inside within the tolerance
      {MakeFRect2D(5, 5, 15, 2), 0},           // overlaps
      {MakeFRect2D(10, 5, 15, 2), 0},          // touches
      {MakeFRect2D(10 + 5e-10, 5, 15, 2), 0},  // touches within the tolerance
      {MakeFRect2D(-5, 15, 15, -5), 0},        // contains A
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(BoxRelation(a, c.B), c.Relation) << "case " << i++;
}

TEST(Boxes, PointInBoxWithTolerance) {
  const TFRect box = MakeFRect2D(0, 1, 2, 0);
  struct Case {
    TFPoint P;
    bool Inside;
  } cases[] = {
      {{1, 0.5, 99}, true}, {{0, 0, 0}, true}, {{2, 1, 0}, true}, {{2 + 5e-10, 1, 0}, true},
      {{2 + 2e-9, 1, 0}, false}, {{1, -2e-9, 0}, false}, {{NaN, 0.5, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPointInBox2D(box, c.P), c.Inside) << c.P.X << "," << c.P.Y;
}

TEST(Boxes, AlignmentPoints) {
  const TFRect box = MakeFRect(0, 10, 3, 20, 4, 9);  // Left 0, Top 10, Right 20, Bottom 4, Z1 3
  struct Case {
    int32_t Code;
    TFPoint P;
  } cases[] = {
      {1, {0, 10, 3}}, {2, {10, 10, 3}}, {3, {20, 10, 3}}, {4, {0, 7, 3}}, {5, {10, 7, 3}},
      {6, {20, 7, 3}}, {7, {0, 4, 3}},   {8, {10, 4, 3}},  {9, {20, 4, 3}}, {10, {0, 6, 3}},  // (10 + 4 - 2) / 2
      {0, {0, 10, 3}}, {11, {0, 10, 3}}, {-5, {0, 10, 3}},
  };
  for (const auto& c : cases) {
    TFPoint p;
    GetAlignmentPoint(c.Code, box, p, 2);
    EXPECT_TRUE(PointNear(p, c.P, 0)) << "code " << c.Code;
  }
}

// ---------------------------------------------------------------- tolerant tests

TEST(TolerantTests, StrictAndNonStrictBounds) {
  // Exactly Eps apart: IsEqualF2DPoint is strict, IsEqualFPoint is not.
  EXPECT_FALSE(IsEqualF2DPoint({0, 0}, {0.5, 0}, 0.5));
  EXPECT_TRUE(IsEqualFPoint({0, 0, 0}, {0.5, 0, 0}, 0.5));
  EXPECT_TRUE(IsEqualF2DPoint({0, 0}, {0.49, -0.49}, 0.5));
  // Eps 0 means 1e-9.
  EXPECT_TRUE(IsEqualF2DPoint({1, 1}, {1 + 5e-10, 1}, 0));
  EXPECT_FALSE(IsEqualF2DPoint({1, 1}, {1 + 2e-9, 1}, 0));
  EXPECT_TRUE(IsEqualFPoint({0, 0, 0}, {0, 0, 1e-9}, 0));
  EXPECT_FALSE(IsEqualFPoint({0, 0, 0}, {0, 0, 2e-9}, 0));
  // Per axis, strict.
  EXPECT_TRUE(IsEqualFPointAxes({0, 0, 0}, {0.9, 1.9, 2.9}, {1, 2, 3}));
  EXPECT_FALSE(IsEqualFPointAxes({0, 0, 0}, {0.9, 2, 2.9}, {1, 2, 3}));
  EXPECT_FALSE(IsEqualFPointAxes({0, 0, 0}, {0.9, 1.9, -3}, {1, 2, 3}));

  EXPECT_TRUE(IsZeroStrict(9.9e-10));
  EXPECT_FALSE(IsZeroStrict(1e-9));
  EXPECT_TRUE(IsLessEps(-0.49, 0.5));
  EXPECT_FALSE(IsLessEps(0.5, 0.5));
  EXPECT_EQ(RelativeEpsilon(0.5), 1e-9);
  EXPECT_EQ(RelativeEpsilon(-5), 1e-9);
  EXPECT_EQ(RelativeEpsilon(5000), 5000 * 1e-9);
  EXPECT_TRUE(IsPointsEqual({1, 2}, {1, 2}));
  EXPECT_FALSE(IsPointsEqual({1, 2}, {2, 1}));
}

TEST(TolerantTests, ValueBetween) {
  struct Case {
    double X, A, B, Eps;
    bool Between;
  } cases[] = {
      {5, 0, 10, 0, true},   {5, 10, 0, 0, true},     {0, 0, 10, 0, true},  {10, 10, 0, 0, true},
      {-0.4, 0, 10, 0.5, true}, {-0.5, 0, 10, 0.5, false},  // beyond by less than Eps, strictly
      {10.4, 10, 0, 0.5, true}, {10.5, 0, 10, 0.5, false},  {NaN, 0, 10, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValueBetween(c.X, c.A, c.B, c.Eps), c.Between) << c.X;
}

TEST(ScalarHelpers, MinMaxSwapAndSignBits) {
  EXPECT_EQ(MaxFloat(-1, 2), 2);
  EXPECT_EQ(MinFloat(-1, 2), -1);
  EXPECT_EQ(MaxInt2(-7, -3), -3);
  double a = 1, b = 2;
  SwapDouble(a, b);
  EXPECT_EQ(a, 2);
  SwapDoubles(a, b);
  EXPECT_EQ(a, 1);
  TFPoint p{1, 2, 3}, q{4, 5, 6};
  SwapFPoints(p, q);
  EXPECT_EQ(p.Z, 6);
  TF2DPoint p2{1, 2}, q2{3, 4};
  SwapF2DPoints(p2, q2);
  EXPECT_EQ(p2.X, 3);
  int32_t i = 1, j = 2;
  SwapIntegers(i, j);
  EXPECT_EQ(i, 2);

  struct Case {
    double X, Cleared, Set, Flipped;
  } cases[] = {{3, 3, -3, -3}, {-3, 3, -3, 3}, {0.0, 0.0, -0.0, -0.0}, {-0.0, 0.0, -0.0, 0.0}};
  for (const auto& c : cases) {
    double x = c.X, y = c.X, z = c.X;
    ClearSignBit(x);
    SetSignBit(y);
    FlipSignBit(z);
    EXPECT_EQ(x, c.Cleared);
    EXPECT_FALSE(std::signbit(x));
    EXPECT_EQ(y, c.Set);
    EXPECT_TRUE(std::signbit(y));
    EXPECT_EQ(z, c.Flipped);
    EXPECT_NE(std::signbit(z), std::signbit(c.X));
  }
  double n = NaN;
  SetSignBit(n);
  EXPECT_TRUE(std::isnan(n) && std::signbit(n));
  FlipSignBit(n);
  EXPECT_TRUE(std::isnan(n) && !std::signbit(n));
}

// ---------------------------------------------------------------- 2-D intersections

TEST(Intersections, PointSegmentPosition) {
  const TF2DPoint a{1, 1}, b{5, 3};  // direction (2, 1)
  struct Case {
    TF2DPoint P;
    double Eps;
    int32_t Position;
  } cases[] = {
      {{3, 5}, 0, 0},       {{3, -1}, 0, 1},      {{-1, 0}, 0, 3},      {{7, 4}, 0, 2},
      {{1, 1}, 0, 5},       {{5, 3}, 0, 6},       {{3, 2}, 0, 4},
      // With a tolerance: slightly off the line still counts as on it.
      {{3, 2 + 1e-7}, 1e-6, 4}, {{3, 2 + 1e-3}, 1e-6, 0},
      {{1 + 4e-7, 1 + 2e-7}, 1e-6, 5},      // near A
      {{5 - 4e-7, 3 - 2e-7}, 1e-6, 6},      // near B
      {{5 + 4e-7, 3 + 2e-7}, 1e-6, 6},      // beyond B by less than Eps: still B
      {{5 + 4e-6, 3 + 2e-6}, 1e-6, 2},      // beyond B by more than Eps
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointSegmentPosition2D(c.P, a, b, c.Eps), c.Position) << c.P.X << "," << c.P.Y << " eps " << c.Eps;
    EXPECT_EQ(PointSegmentPosition(c.P.X, c.P.Y, a.X, a.Y, b.X, b.Y, c.Eps), c.Position);
  }
  // A point on a segment of no length.
  EXPECT_EQ(PointSegmentPosition(2, 2, 2, 2, 2, 2, 0), 5);
  EXPECT_EQ(PointSegmentPosition(3, 2, 2, 2, 2, 2, 0), 2);
}

TEST(Intersections, PointOnLineAndSegment) {
  const TFPoint a{0, 0, 0}, b{4, 2, 0};
  EXPECT_TRUE(IsPointOnLine2D({2, 1, 7}, a, b, 0));
  EXPECT_TRUE(IsPointOnLine2D({8, 4, 0}, a, b, 0));  // on the line, past B
  EXPECT_FALSE(IsPointOnLine2D({2, 1.1, 0}, a, b, 0));
  EXPECT_TRUE(IsPointOnSegment2D(a, b, {2, 1, 0}, 1e-9));
  EXPECT_TRUE(IsPointOnSegment2D(a, b, b, 1e-9));
  EXPECT_FALSE(IsPointOnSegment2D(a, b, {8, 4, 0}, 1e-9));  // collinear but outside
  EXPECT_FALSE(IsPointOnSegment2D(a, b, {2, 1.1, 0}, 1e-9));
}

TEST(Intersections, LinesAndSegments) {
  struct Case {
    TFPoint A, B, C, D;
    int32_t Result;
    TFPoint P;
  } cases[] = {
      {{0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 2, {1, 1, 0}},      // crossing segments
      {{0, 0, 0}, {1, 1, 0}, {0, 4, 0}, {4, 0, 0}, 1, {2, 2, 0}},      // lines meet past AB
      {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 5, 0}, 2, {1, 0, 0}},      // T junction at C
      {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, {0, 0, 0}},      // parallel
      {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, 0, {0, 0, 0}},      // collinear
      {{0, 0, 5}, {2, 2, 5}, {0, 2, 5}, {2, 0, 5}, 2, {1, 1, 0}},      // Z of the result is 0
  };
  int i = 0;
  for (const auto& c : cases) {
    TFPoint p{-9, -9, -9};
    int32_t r = LinesIntersection2D(&p, c.A.X, c.A.Y, c.B.X, c.B.Y, c.C.X, c.C.Y, c.D.X, c.D.Y, 1e-9);
    EXPECT_EQ(r, c.Result) << "case " << i;
    if (r > 0) {
      EXPECT_TRUE(PointNear(p, c.P)) << "case " << i;
    } else {
      EXPECT_TRUE(PointNear(p, {-9, -9, -9}, 0)) << "parallel lines leave P alone";
    }
    EXPECT_EQ(LinesIntersection2D(nullptr, c.A.X, c.A.Y, c.B.X, c.B.Y, c.C.X, c.C.Y, c.D.X, c.D.Y, 1e-9), r);
    TFPoint q;
    EXPECT_EQ(IsSegmentsIntersect2D(c.A, c.B, c.C, c.D, q), r == 2) << "case " << i;
    EXPECT_EQ(GetLinesIntersection2D(c.A, c.B, c.C, c.D, q, 1e-9), r > 0) << "case " << i;
    ++i;
  }
  // The segment parameters tolerate Eps: an end just short of the other segment still meets it.
  EXPECT_EQ(LinesIntersection2D(nullptr, 0, 0, 2, 0, 1, 1e-7, 1, 5, 1e-6), 2);
  EXPECT_EQ(LinesIntersection2D(nullptr, 0, 0, 2, 0, 1, 1e-5, 1, 5, 1e-6), 1);
}

TEST(Intersections, Parallels) {
  EXPECT_TRUE(IsParallel2D(0, 0, 1, 1, 5, 0, 7, 2, 1e-9));
  EXPECT_TRUE(IsParallel2D(0, 0, 1, 1, 5, 0, 3, -2, 1e-9));  // opposite directions
  EXPECT_FALSE(IsParallel2D(0, 0, 1, 1, 5, 0, 7, 2.1, 1e-9));
  EXPECT_TRUE(IsParallel2D(0, 0, 1, 1, 5, 0, 7, 2.1, 0.2));  // cross 0.1 <= Eps
  EXPECT_TRUE(IsSegmentsParallel2D({TFPoint{0, 0, 0}, TFPoint{2, 0, 0}}, {TFPoint{0, 1, 9}, TFPoint{-3, 1, 0}}, 1e-9));
  EXPECT_FALSE(IsSegmentsParallel2D({TFPoint{0, 0, 0}, TFPoint{2, 0, 0}}, {TFPoint{0, 1, 0}, TFPoint{3, 2, 0}}, 1e-9));
  EXPECT_TRUE(IsLinesParallel2D({0, 0}, {0, 1}, {4, 4}, {4, -4}, 1e-9));
  EXPECT_FALSE(IsLinesParallel2D({0, 0}, {0, 1}, {4, 4}, {5, -4}, 1e-9));
}

TEST(Intersections, EdgeCrossing) {
  const TFPoint p{0, 0, 0};
  struct Case {
    TFPoint A, B;
    int32_t Result;
  } cases[] = {
      {{1, -1, 0}, {1, 1, 0}, 1},    // upward edge right of P
      {{1, 1, 0}, {1, -1, 0}, 1},    // downward edge right of P
      {{-1, -1, 0}, {-1, 1, 0}, 2},  // edge left of P
      {{1, 0, 0}, {1, 2, 0}, 2},     // lower end on the ray: excluded
      {{1, -2, 0}, {1, 0, 0}, 1},    // upper end on the ray: included
      {{1, 0, 0}, {1, -2, 0}, 1},    // downward, upper end on the ray
      {{-1, -1, 0}, {1, 1, 0}, 0},   // through P
      {{0, 0, 0}, {3, 3, 0}, 0},     // starts at P
      {{2, 0, 0}, {5, 0, 0}, 2},     // horizontal along the ray
      {{1, 1, 0}, {2, 3, 0}, 2},     // above P
  };
  int i = 0;
  for (const auto& c : cases) EXPECT_EQ(EdgeCrossing2D(p, {c.A, c.B}, 0), c.Result) << "case " << i++;
}

TEST(PointInPolygon, SquareAndConcaveRing) {
  TRing square = Square(0, 0, 1, 1);
  struct Case {
    TFPoint P;
    int32_t Result;
  } squareCases[] = {
      {{0.5, 0.5, 0}, 1}, {{1, 0.5, 0}, 2}, {{2, 0.5, 0}, 0}, {{0.5, 0, 0}, 2},
      {{0, 0, 0}, 2},     {{-0.5, 0.5, 0}, 0}, {{0.5, 1.5, 0}, 0}, {{0.999, 0.001, 0}, 1},
  };
  for (const auto& c : squareCases) EXPECT_EQ(PointInPolygon2D(square, c.P, nullptr, 0), c.Result) << c.P.X << "," << c.P.Y;

  // A notch at the top: its reflex vertex (2, 2) lies on the ray from (1, 2).
  TRing notch{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 2, 0}, {0, 4, 0}};
  struct Case2 {
    TFPoint P;
    int32_t Result;
  } notchCases[] = {
      {{1, 2, 0}, 1}, {{2, 3, 0}, 0}, {{3, 1, 0}, 1}, {{2, 2, 0}, 2}, {{1, 3.5, 0}, 0}, {{0.5, 2, 0}, 1},
  };
  for (const auto& c : notchCases) EXPECT_EQ(PointInPolygon2D(notch, c.P, nullptr, 0), c.Result) << c.P.X << "," << c.P.Y;

  // A ring that repeats its first point at the end answers the same.
  TRing closed{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  for (const auto& c : squareCases) EXPECT_EQ(PointInPolygon2D(closed, c.P, nullptr, 0), c.Result);
}

TEST(PointInPolygon, BoxesAndDegenerateRings) {
  TRing square = Square(0, 0, 1, 1);
  // A given box is trusted: a point outside it is outside.
  const TFRect small = MakeFRect2D(0, 0.25, 0.25, 0);
  EXPECT_EQ(PointInPolygon2D(square, {0.5, 0.5, 0}, &small, 0), 0);
  EXPECT_EQ(PointInPolygon2D(square, {0.1, 0.1, 0}, &small, 0), 1);
  EXPECT_EQ(PointInPolygon2D(TRing{}, {0, 0, 0}, nullptr, 0), 0);
  EXPECT_EQ(PointInPolygon2D(TRing{{0, 0, 0}}, {0, 0, 0}, nullptr, 0), 0);
  // Two points: a segment there and back; its points are on the boundary.
  TRing seg{{0, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(PointInPolygon2D(seg, {1, 0, 0}, nullptr, 0), 2);
  EXPECT_EQ(PointInPolygon2D(seg, {1, 1e-3, 0}, nullptr, 0), 0);
  // Z plays no part.
  TRing high{{0, 0, 50}, {1, 0, 50}, {1, 1, 50}, {0, 1, 50}};
  EXPECT_EQ(PointInPolygon2D(high, {0.5, 0.5, -3}, nullptr, 0), 1);
}

TEST(PointInPolygon, EvenOddOverContours) {
  TRing outer = Square(0, 0, 10, 10), inner = Square(3, 3, 7, 7), tiny{{20, 20, 0}, {21, 21, 0}};
  const std::vector<const IqdCollectionPoints*> contours{&outer, &inner, &tiny, nullptr};
  struct Case {
    TFPoint P;
    bool Inside;
  } cases[] = {
      {{1, 1, 0}, true},     // between the squares: count 1
      {{5, 5, 0}, false},    // in both: count 2
      {{11, 5, 0}, false},   // in neither
      {{3, 5, 0}, true},     // on the inner boundary: that contour does not count
      {{0, 5, 0}, false},    // on the outer boundary
      {{20.5, 20.5, 0}, false},  // the two-point contour is skipped
  };
  std::vector<TFRect> boxes{MakeFRect2D(0, 10, 10, 0), MakeFRect2D(3, 7, 7, 3), MakeFRect2D(20, 21, 21, 20),
                            EmptyBox};
  for (const auto& c : cases) {
    EXPECT_EQ(PointInPolygons2D(contours, c.P, nullptr, 0), c.Inside) << c.P.X << "," << c.P.Y;
    EXPECT_EQ(PointInPolygons2D(contours, c.P, &boxes, 0), c.Inside) << c.P.X << "," << c.P.Y;
  }
  // Boxes are used per contour: a box away from P hides its contour.
  boxes[1] = MakeFRect2D(100, 101, 101, 100);
  EXPECT_TRUE(PointInPolygons2D(contours, {5, 5, 0}, &boxes, 0));
  EXPECT_FALSE(PointInPolygons2D({}, {5, 5, 0}, nullptr, 0));
  // Boxes that do not pair with the contours are refused, not read past their end.
  std::vector<TFRect> tooFew{MakeFRect2D(0, 10, 10, 0)};
  EXPECT_THROW(PointInPolygons2D(contours, {1, 1, 0}, &tooFew, 0), EArgumentError);
}

TEST(PointInPolygon, ReadsTheLibraryPointLists) {
  // Contours as the fill builder keeps them: 2-D point lists beside a 3-D one.
  TF2DPointList outer, inner;
  for (TF2DPoint p : {TF2DPoint{0, 0}, TF2DPoint{10, 0}, TF2DPoint{10, 10}, TF2DPoint{0, 10}}) outer.Add(p);
  for (TF2DPoint p : {TF2DPoint{3, 3}, TF2DPoint{7, 3}, TF2DPoint{7, 7}, TF2DPoint{3, 7}}) inner.Add(p);
  TFPointList island;
  island.AppendOpenArray({{4, 4, 9}, {6, 4, 9}, {6, 6, 9}, {4, 6, 9}});
  EXPECT_EQ(PointInPolygon2D(outer, {1, 1, 0}, nullptr, 0), 1);
  EXPECT_EQ(PointInPolygon2D(inner, {7, 5, 0}, nullptr, 0), 2);
  const std::vector<const IqdCollectionPoints*> contours{&outer, &inner, &island};
  EXPECT_TRUE(PointInPolygons2D(contours, {1, 1, 0}, nullptr, 1e-15));
  EXPECT_FALSE(PointInPolygons2D(contours, {3.5, 5, 0}, nullptr, 1e-15));
  EXPECT_TRUE(PointInPolygons2D(contours, {5, 5, 0}, nullptr, 1e-15));  // the island: count 3
}
