// Boundary edges and boundary paths: point generation of arcs, elliptic
// arcs, bulged polylines and splines, reversal, equality, copies, property
// objects and the ownership rules of the path's list operations.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "foundation/qdFunction_flatten.h"

namespace qd {
namespace {

// Turns degrees into radians; the cases give their angles in degrees.
constexpr double Deg = std::numbers::pi / 180.0;

// X and Y are each checked within Tol, 1e-9 unless given.
void ExpectPoint(const TF2DPoint& Actual, double X, double Y, double Tol = 1e-9) {
  EXPECT_NEAR(Actual.X, X, Tol);
  EXPECT_NEAR(Actual.Y, Y, Tol);
}

// Reads the points by index up to GetPointCount, so the vector has whatever count the curve
// reports.
std::vector<TF2DPoint> PointsOf(const Tqd2DCurve& C) {
  std::vector<TF2DPoint> R;
  for (int32_t I = 0; I < C.GetPointCount(); ++I) {
    TF2DPoint P;
    C.GetPoint(I, P);
    R.push_back(P);
  }
  return R;
}

// Puts the drawing-wide circle part count back when a test changed it.
struct CirclePartsGuard {
  // Takes the global value when the guard is made, and the destructor puts it back even when a
  // failed assertion ends the test early.
  int32_t Saved = DefaultCirclePartCount;
  ~CirclePartsGuard() { DefaultCirclePartCount = Saved; }
};

// ---------------------------------------------------------------- arcs

struct ArcCase {
  const char* Name;
  bool CCW;
  // Stored parameters in degrees, as given to the arc.
  double Start, End;
  double FirstAngle, LastAngle;  // degrees on the circle
};

TEST(BoundaryArc, PointsRunFromStartToEndInTheDirectionOfTravel) {
  // Equal parameters make a full turn (30 to 390), counter-clockwise across zero runs 350 to 370,
  // and clockwise runs from -start to -end: start 30 and end 90 give -30 down to -90, and 45 to 45
  // gives 315 down to -45.
  const ArcCase Cases[] = {
      {"quarter ccw", true, 0, 90, 0, 90},
      {"ten degrees ccw", true, 0, 10, 0, 10},
      {"equal params are a full turn", true, 30, 30, 30, 390},
      {"ccw across zero", true, 350, 10, 350, 370},
      {"clockwise runs from -start down to -end", false, 30, 90, -30, -90},
      {"clockwise full turn", false, 45, 45, 315, -45},
  };
  // Every arc has one point more than the circle part count, whatever its sweep, so ten degrees
  // gets as many points as a full turn.
  const int32_t N = GetCirclePartCount() + 1;
  for (const ArcCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Tqd2DArc A;
    A.Center = {2, -1};
    A.Radius = 3;
    A.StartParam = C.Start;
    A.EndParam = C.End;
    A.SetCounterClockwise(C.CCW);
    EXPECT_EQ(A.GetPointCount(), N);
    A.GeneratePoints();
    const auto Pts = PointsOf(A);
    ASSERT_EQ(static_cast<int32_t>(Pts.size()), N);
    ExpectPoint(Pts.front(), 2 + 3 * std::cos(C.FirstAngle * Deg), -1 + 3 * std::sin(C.FirstAngle * Deg));
    ExpectPoint(Pts.back(), 2 + 3 * std::cos(C.LastAngle * Deg), -1 + 3 * std::sin(C.LastAngle * Deg));
    // Evenly spaced along the sweep, each on the circle.
    const double Step = (C.LastAngle - C.FirstAngle) / (N - 1);
    for (int32_t I = 0; I < N; I += 7) {
      const double T = (C.FirstAngle + I * Step) * Deg;
      ExpectPoint(Pts[static_cast<std::size_t>(I)], 2 + 3 * std::cos(T), -1 + 3 * std::sin(T));
    }
    TF2DPoint S, E;
    // The start and end points are the first and last generated points.
    A.GetStartPoint(S);
    A.GetEndPoint(E);
    ExpectPoint(S, Pts.front().X, Pts.front().Y);
    ExpectPoint(E, Pts.back().X, Pts.back().Y);
  }
}

TEST(BoundaryArc, ReverseTurnsDirectionAndGivesThePointsBackwards) {
  Tqd2DArc A;
  A.Center = {1, 1};
  A.Radius = 2;
  A.StartParam = 30;
  A.EndParam = 90;
  A.SetCounterClockwise(true);
  A.GeneratePoints();
  const auto Before = PointsOf(A);

  // Reverse(true) flips the direction and maps the parameters to 360 minus the old ones, swapped:
  // 30 and 90 become 270 and 330 clockwise. The points are regenerated, so they come out in
  // reverse order.
  A.Reverse(true);
  EXPECT_FALSE(A.GetCounterClockwise());
  EXPECT_DOUBLE_EQ(A.StartParam, 270);
  EXPECT_DOUBLE_EQ(A.EndParam, 330);
  const auto After = PointsOf(A);
  ASSERT_EQ(After.size(), Before.size());
  for (std::size_t I = 0; I < Before.size(); ++I) {
    const TF2DPoint& B = Before[Before.size() - 1 - I];
    ExpectPoint(After[I], B.X, B.Y);
  }

  // Without regeneration the old points stay until asked again.
  A.Reverse(false);
  // Reverse(false) flips the direction back; the start point read next is still the one from the
  // last generation.
  EXPECT_TRUE(A.GetCounterClockwise());
  TF2DPoint S;
  A.GetStartPoint(S);
  ExpectPoint(S, After.front().X, After.front().Y);
}

TEST(BoundaryArc, HugeCirclePartCountIsCapped) {
  CirclePartsGuard Guard;
  // INT_MAX would overflow the part count plus one; the guard restores the default afterwards.
  DefaultCirclePartCount = INT_MAX;
  Tqd2DArc A;
  A.Radius = 1;
  A.SetCounterClockwise(true);
  // The part count is capped at MaxArcParts, so an arc has MaxArcParts + 1 points.
  EXPECT_EQ(A.GetPointCount(), Tqd2DArc::MaxArcParts + 1);
  A.GeneratePoints();
  EXPECT_EQ(A.GetGeneratedCount(), Tqd2DArc::MaxArcParts + 1);
}

TEST(BoundaryArc, PointsOutsideTheGeneratedOnesAreTheOrigin) {
  Tqd2DArc A;
  A.Center = {5, 5};
  A.Radius = 1;
  // P starts at (9, 9), so a write of the origin can be seen.
  TF2DPoint P{9, 9};
  // An index with no generated point, whether before generation, past the end or negative, writes
  // the origin into P.
  A.GetPoint(0, P);  // nothing generated yet
  ExpectPoint(P, 0, 0);
  A.GeneratePoints();
  A.GetPoint(A.GetGeneratedCount(), P);
  ExpectPoint(P, 0, 0);
  A.GetPoint(-1, P);
  ExpectPoint(P, 0, 0);
  // ClearPoints drops the generated points, after which the end point is the origin too.
  A.ClearPoints();
  EXPECT_EQ(A.GetGeneratedCount(), 0);
  A.GetEndPoint(P);
  ExpectPoint(P, 0, 0);
}

// ---------------------------------------------------------------- elliptic arcs

TEST(BoundaryEllipse, AngleToParam) {
  struct Case {
    const char* Name;
    bool Polar;
    double Ratio, Angle, Param;
  };
  // With ratio 0.5, the parameter for a polar angle of 45 degrees is atan(tan 45 / 0.5) = atan 2,
  // about 63.43 degrees.
  const double A63 = std::atan2(2.0, 1.0) / Deg;  // about 63.43
  // Polar angles map through atan(tan(angle) / ratio) and stay in the angle's quadrant: 135 gives
  // 180 - 63.43, 225 gives 180 + 63.43, and -45 stays negative. 90 and 270 are kept, a zero ratio
  // keeps the angle, and angles that are not polar pass through unchanged.
  const Case Cases[] = {
      {"polar 45 ratio 0.5", true, 0.5, 45, A63},
      {"polar 90 stays", true, 0.5, 90, 90},
      {"polar 270 stays", true, 0.5, 270, 270},
      {"polar 135 lands in the second quadrant", true, 0.5, 135, 180 - A63},
      {"polar 225 lands in the third quadrant", true, 0.5, 225, 180 + A63},
      {"polar -45 stays negative", true, 0.5, -45, -A63},
      {"parameters are taken as they are", false, 0.5, 45, 45},
      {"flat ellipse keeps the angle", true, 0.0, 45, 45},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Tqd2DEllipse E;
    E.SetPolarAngles(C.Polar);
    E.Radius = C.Ratio;
    EXPECT_NEAR(E.AngleToParam(C.Angle), C.Param, 1e-9);
  }
}

TEST(BoundaryEllipse, PointsFollowTheRotatedAxes) {
  Tqd2DEllipse E;
  EXPECT_TRUE(E.GetPolarAngles());  // a new elliptic edge uses polar angles
  E.SetPolarAngles(false);
  E.Center = {1, 2};
  E.MajorPoint = {0, 2};  // major axis along +Y, length 2
  E.Radius = 0.5;         // minor semi-axis 1
  E.StartParam = 0;
  E.EndParam = 90;
  E.SetCounterClockwise(true);
  double RX, RY, SinA, CosA;
  // The major semi-axis is the length of MajorPoint and the minor one is that times Radius; the
  // sine and cosine give the major axis's direction, here 90 degrees.
  E.GetAxes(RX, RY, SinA, CosA);
  EXPECT_DOUBLE_EQ(RX, 2);
  EXPECT_DOUBLE_EQ(RY, 1);
  EXPECT_NEAR(SinA, 1, 1e-12);
  EXPECT_NEAR(CosA, 0, 1e-12);
  // Parameter 0 is the center plus the major point, (1, 4); parameter 90 is the center plus the
  // minor axis a quarter turn counter-clockwise from the major one, (0, 2).
  E.GeneratePoints();
  const auto Pts = PointsOf(E);
  ASSERT_EQ(static_cast<int32_t>(Pts.size()), GetCirclePartCount() + 1);
  ExpectPoint(Pts.front(), 1, 4);  // end of the major axis
  ExpectPoint(Pts.back(), 0, 2);   // end of the minor axis, a quarter on
  // Reversal leaves an elliptic edge as it is.
  E.Reverse(true);
  // The direction and the parameters stay as they were.
  EXPECT_TRUE(E.GetCounterClockwise());
  EXPECT_DOUBLE_EQ(E.StartParam, 0);
}

TEST(BoundaryEllipse, PropertiesListCenterRatioAndMajorPoint) {
  Tqd2DEllipse E;
  E.Center = {1, 2};
  E.Radius = 0.25;
  E.MajorPoint = {3, 0};
  // An ellipse lists its center, its major point and its ratio as a radius, but not its start and
  // end parameters, which an arc does list.
  EXPECT_NE(E.FindProperty<TqdCenterPoint>(), nullptr);
  EXPECT_NE(E.FindProperty<TqdMajorPoint>(), nullptr);
  EXPECT_EQ(E.FindProperty<TqdStartParam>(), nullptr);
  EXPECT_EQ(E.FindProperty<TqdEndParam>(), nullptr);
  ASSERT_NE(E.FindProperty<TqdRadius>(), nullptr);
  EXPECT_DOUBLE_EQ(E.FindProperty<TqdRadius>()->GetValue(), 0.25);

  Tqd2DArc A;
  A.StartParam = 10;
  ASSERT_NE(A.FindProperty<TqdStartParam>(), nullptr);
  EXPECT_DOUBLE_EQ(A.FindProperty<TqdStartParam>()->GetValue(), 10);
  EXPECT_NE(A.FindProperty<TqdEndParam>(), nullptr);
}

// ---------------------------------------------------------------- polylines

TEST(BoundaryPolyline, AddBulgePadsToTheLastVertex) {
  Tqd2DPolyline P;
  // There is no bulge list until the first AddBulge.
  EXPECT_EQ(P.GetBulges(), nullptr);
  P.AddVertex({0, 0});
  P.AddVertex({1, 0});
  // AddVertex returns the index of the new vertex.
  EXPECT_EQ(P.AddVertex({1, 1}), 2);
  // AddBulge pads with zeros up to the last vertex, so a bulge after three vertices gives 0, 0,
  // 0.5.
  P.AddBulge(0.5f);
  ASSERT_EQ(P.GetBulgeCount(), 3);
  EXPECT_EQ(P.GetBulge(0), 0.0);
  EXPECT_EQ(P.GetBulge(1), 0.0);
  EXPECT_EQ(P.GetBulge(2), 0.5);
  // Out of range, a bulge reads as 0 and a vertex as the origin.
  EXPECT_EQ(P.GetBulge(3), 0.0);
  EXPECT_EQ(P.GetBulge(-1), 0.0);
  TF2DPoint V{7, 7};
  P.GetVertex(3, V);
  ExpectPoint(V, 0, 0);
  P.GetVertex(2, V);
  ExpectPoint(V, 1, 1);
}

TEST(BoundaryPolyline, BulgeOnTheLastVertexClosesWithAnArc) {
  Tqd2DPolyline P;
  P.AddVertex({0, 0});
  P.AddVertex({2, 0});
  P.AddBulge(1.0f);  // a half circle from (2, 0) back to (0, 0), counter-clockwise
  // The closed flag is not set, yet the bulge on the last vertex adds the closing arc.
  EXPECT_FALSE(P.GetClosed());
  P.GeneratePoints();
  const auto Pts = PointsOf(P);
  const int32_t Parts = GetCirclePartCount();
  // The first vertex, then the arc's Parts + 1 points starting at the bulged vertex (2, 0) and
  // ending back at (0, 0), passing the top of the circle, (1, 1), halfway.
  ASSERT_EQ(static_cast<int32_t>(Pts.size()), 1 + Parts + 1);
  ExpectPoint(Pts[0], 0, 0);
  ExpectPoint(Pts[1], 2, 0);
  ExpectPoint(Pts[static_cast<std::size_t>(1 + Parts / 2)], 1, 1);
  ExpectPoint(Pts.back(), 0, 0);
  // Each point, the two vertices included, lies on the unit circle around (1, 0).
  for (const TF2DPoint& Q : Pts) EXPECT_NEAR(std::hypot(Q.X - 1, Q.Y), 1.0, 1e-9);
  // The end point is the last vertex, the start the first generated point.
  TF2DPoint E, S;
  P.GetEndPoint(E);
  P.GetStartPoint(S);
  ExpectPoint(E, 2, 0);
  ExpectPoint(S, 0, 0);
}

TEST(BoundaryPolyline, CopyKeepsBulgesOnlyWhenTheSourceHasThem) {
  Tqd2DPolyline Plain;
  Plain.AddVertex({0, 0});
  Plain.AddVertex({3, 4});
  Plain.SetClosed(true);
  Tqd2DPolyline Bulged;
  Bulged.AddVertex({0, 0});
  // The bulge comes after the first vertex, so the list holds a single entry.
  Bulged.AddBulge(0.25f);
  Bulged.AddVertex({1, 0});

  Tqd2DPolyline Copy;
  Copy.AssignCurve(&Bulged);
  EXPECT_EQ(Copy.GetBulgeCount(), 1);
  // A source without bulges leaves the copy with no bulge list, not with the old one.
  Copy.AssignCurve(&Plain);
  EXPECT_EQ(Copy.GetBulges(), nullptr);
  EXPECT_TRUE(Copy.GetClosed());
  ASSERT_EQ(Copy.GetVertexCount(), 2);
  TF2DPoint V;
  Copy.GetVertex(1, V);
  ExpectPoint(V, 3, 4);
}

// ---------------------------------------------------------------- splines

TEST(BoundarySpline, DegreeChoosesTheFlattening) {
  // Degree 2: a NURBS curve; its middle (u = 0.5) is (1, 0.5).
  Tqd2DSpline Q;
  Q.SetDegree(2);
  for (TF2DPoint P : {TF2DPoint{0, 0}, TF2DPoint{1, 1}, TF2DPoint{2, 0}}) Q.AddControlPoint(P);
  // Clamped knots: three zeros and three ones for degree 2 with three control points.
  for (float K : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) Q.AddKnot(K);
  Q.GeneratePoints();
  {
    // Builds the expected points with the generator the spline should pick, so the check is on the
    // choice of method, not the numbers.
    TqdGeneratorShapeEdge Gen;
    TF2DPointList Expected;
    Gen.SetOutputList(&Expected);
    Gen.SetNumberSplinePart(GetSplinePartCount());
    Gen.GenerateNURBS(Q.GetControlPoints(), Q.GetKnots(), nullptr, 2);
    ASSERT_GT(Expected.GetCount(), 2);
    EXPECT_TRUE(Q.GetGeneratedPoints()->IsEqual(&Expected));
  }
  const auto QP = PointsOf(Q);
  ExpectPoint(QP.front(), 0, 0);
  ExpectPoint(QP.back(), 2, 0);
  // The quadratic's middle is 0.25 P0 + 0.5 P1 + 0.25 P2 = (1, 0.5).
  ExpectPoint(QP[QP.size() / 2], 1, 0.5);

  // Degree 3: a cubic B-spline by knot steps, on a copy of the knots (the
  // short knot list is padded for the evaluation, not in the edge).
  Tqd2DSpline C;
  C.SetDegree(3);
  for (TF2DPoint P : {TF2DPoint{0, 0}, TF2DPoint{1, 2}, TF2DPoint{3, 2}, TF2DPoint{4, 0}}) C.AddControlPoint(P);
  // Seven knots, one short of the eight a clamped cubic with four control points has (4 + 3 + 1).
  for (float K : {0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) C.AddKnot(K);
  C.GeneratePoints();
  // Generation leaves the edge's own seven knots as they were.
  EXPECT_EQ(C.GetKnotCount(), 7);
  {
    TqdGeneratorShapeEdge Gen;
    TF2DPointList Expected;
    TqdSingleList Knots;
    Knots.Assign(&C.GetKnots());
    Gen.SetOutputList(&Expected);
    // The step in the knot parameter is one over the spline part count.
    Gen.GenerateCubicBSpline(C.GetControlPoints(), Knots, 1.0 / GetSplinePartCount());
    EXPECT_TRUE(C.GetGeneratedPoints()->IsEqual(&Expected));
  }
  const auto CP = PointsOf(C);
  ExpectPoint(CP.front(), 0, 0);
  ExpectPoint(CP.back(), 4, 0);
  // The clamped cubic's middle: (2, 1.5).
  bool Found = false;
  // The middle is (P0 + 3 P1 + 3 P2 + P3) / 8 = (2, 1.5); the points are searched, not indexed,
  // since the knot steps need not put it at the middle index.
  for (const TF2DPoint& P : CP) Found = Found || (std::fabs(P.X - 2) < 1e-6 && std::fabs(P.Y - 1.5) < 1e-6);
  EXPECT_TRUE(Found);
}

TEST(BoundarySpline, WeightsCountOnlyForARationalSpline) {
  auto Make = [](bool Rational) {
    auto S = std::make_unique<Tqd2DSpline>();
    S->SetDegree(2);
    S->SetRational(Rational);
    for (TF2DPoint P : {TF2DPoint{0, 0}, TF2DPoint{1, 1}, TF2DPoint{2, 0}}) S->AddControlPoint(P);
    for (float K : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) S->AddKnot(K);
    // Both splines hold the weights 1, 10 and 1; the rational flag decides whether they are used.
    for (float W : {1.f, 10.f, 1.f}) S->AddWeight(W);
    S->GeneratePoints();
    return S;
  };
  const auto Plain = Make(false);
  const auto Rational = Make(true);
  EXPECT_EQ(Plain->GetWeightCount(), 3);
  EXPECT_DOUBLE_EQ(Plain->GetWeight(1), 10);
  EXPECT_EQ(Plain->GetWeight(3), 0.0);
  const auto PP = PointsOf(*Plain);
  const auto RP = PointsOf(*Rational);
  // Without the rational flag the weights are ignored, and the middle is the plain quadratic's (1,
  // 0.5).
  ExpectPoint(PP[PP.size() / 2], 1, 0.5);
  // Weighted middle: the basis 0.25, 0.5, 0.25 times the weights 1, 10, 1 gives 0.25, 5, 0.25,
  // summing to 5.5; X = (5 + 0.5) / 5.5 = 1 and Y = 5 / 5.5.
  ExpectPoint(RP[RP.size() / 2], 1, 5.0 / 5.5);
}

TEST(BoundarySpline, AccessorsOutsideTheListsGiveZero) {
  Tqd2DSpline S;
  S.SetDegree(5);
  S.SetRational(true);
  S.SetPeriodic(true);
  // The degree sits in the flags beside the rational and periodic bits; the next SetDegree
  // replaces only the degree.
  EXPECT_EQ(S.GetFlags(), 5 | Tqd2DSpline::FlagRational | Tqd2DSpline::FlagPeriodic);
  S.SetDegree(3);
  EXPECT_EQ(S.GetDegree(), 3);
  EXPECT_TRUE(S.GetRational());
  // The weight list stays null until the first AddWeight.
  EXPECT_EQ(S.GetWeights(), nullptr);
  S.AddKnot(2.5f);
  EXPECT_EQ(S.GetKnot(0), 2.5);
  // Past the knot list a knot reads as 0, and a missing control point as the origin.
  EXPECT_EQ(S.GetKnot(1), 0.0);
  TF2DPoint P{1, 1};
  S.GetControlPoint(0, P);
  ExpectPoint(P, 0, 0);
  // No control points: generation yields nothing and does not fail.
  S.GeneratePoints();
  EXPECT_EQ(S.GetGeneratedCount(), 0);
}

// ---------------------------------------------------------------- lines and properties

TEST(BoundaryLine, PointPropertiesSetOnlyTheirOwnPoint) {
  struct Case {
    const char* Name;
    bool Start;
    TF2DPoint ExpectStart, ExpectEnd;
  };
  const Case Cases[] = {
      {"end point", false, {1, 2}, {9, 8}},
      {"start point", true, {9, 8}, {3, 4}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Tqd2DLine L;
    L.SetStartPoint({1, 2});
    L.SetEndPoint({3, 4});
    bool Taken = false;
    if (C.Start) {
      TqdStartPoint P(TF2DPoint{9, 8});
      // SetProperty returns true for the line's own point types and changes only the point that
      // property names.
      Taken = L.SetProperty(&P);
    } else {
      TqdEndPoint P(TF2DPoint{9, 8});
      Taken = L.SetProperty(&P);
    }
    EXPECT_TRUE(Taken);
    ExpectPoint(L.StartPoint, C.ExpectStart.X, C.ExpectStart.Y);
    ExpectPoint(L.EndPoint, C.ExpectEnd.X, C.ExpectEnd.Y);
  }
  Tqd2DLine L;
  TqdCenterPoint Other(TF2DPoint{5, 5});
  // A center point is not a line property, so it is refused.
  EXPECT_FALSE(L.SetProperty(&Other));
  ASSERT_NE(L.FindProperty<TqdEndPoint>(), nullptr);
  // FindProperty shows a later setter call, so it gives the current end point.
  L.SetEndPoint({6, 7});
  ASSERT_NE(L.FindProperty<TqdEndPoint>(), nullptr);
  EXPECT_DOUBLE_EQ(L.FindProperty<TqdEndPoint>()->Y, 7);
}

TEST(BoundaryLine, PointsAndReverse) {
  Tqd2DLine L;
  L.SetStartPoint({1, 2});
  L.SetEndPoint({3, 4});
  // A line always has its two points.
  EXPECT_EQ(L.GetPointCount(), 2);
  TF2DPoint P;
  L.GetPoint(0, P);
  ExpectPoint(P, 1, 2);
  // Index 5 gives the end point, not the origin.
  L.GetPoint(5, P);
  ExpectPoint(P, 3, 4);
  // Reverse swaps the start and end points.
  L.Reverse(false);
  L.GetStartPoint(P);
  ExpectPoint(P, 3, 4);
  L.GetEndPoint(P);
  ExpectPoint(P, 1, 2);
}

// ---------------------------------------------------------------- equality and copies

TEST(BoundaryCurve, IsEqual) {
  Tqd2DLine L1, L2, L3;
  L1.SetEndPoint({1, 1});
  L2.SetEndPoint({1, 1});
  // A difference of 1e-8 already makes the lines unequal.
  L3.SetEndPoint({1, 1 + 1e-8});
  Tqd2DArc A1, A2;
  A1.Radius = A2.Radius = 2;
  A1.EndParam = A2.EndParam = 90;
  Tqd2DArc A3;
  A3.AssignCurve(&A1);
  // A3 copies A1, then only its direction changes.
  A3.SetCounterClockwise(true);
  Tqd2DEllipse E1, E2, E3;
  E1.MajorPoint = E2.MajorPoint = {1, 0};
  E3.MajorPoint = {1, 1e-6};
  Tqd2DPolyline P1, P2;
  for (Tqd2DPolyline* P : {&P1, &P2}) {
    P->AddVertex({0, 0});
    P->AddVertex({1, 0});
  }
  Tqd2DSpline S1, S2;
  for (Tqd2DSpline* S : {&S1, &S2}) {
    S->AddControlPoint({0, 0});
    S->AddKnot(1.f);
  }
  S2.SetDegree(3);  // the degree is not compared
  struct Case {
    const char* Name;
    const Tqd2DCurve* A;
    const Tqd2DCurve* B;
    bool Equal;
  };
  // Polylines compare by generated points: unequal before generation, equal after, and unequal
  // once one of them has a bulge list and the other does not.
  const Case Cases[] = {
      {"same lines", &L1, &L2, true},
      {"lines apart by 1e-8", &L1, &L3, false},
      {"same arcs", &A1, &A2, true},
      {"arcs of other direction", &A1, &A3, false},
      {"arc and ellipse", &A1, &E1, false},
      {"same ellipses", &E1, &E2, true},
      {"ellipses of other major point", &E1, &E3, false},
      {"polylines without generated points", &P1, &P2, false},
      {"splines of other degree", &S1, &S2, true},
      {"line and nothing", &L1, nullptr, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.A->IsEqual(C.B), C.Equal);
  }
  P1.GeneratePoints();
  P2.GeneratePoints();
  EXPECT_TRUE(P1.IsEqual(&P2));
  P2.AddBulge(0.f);  // a bulge list against none
  EXPECT_FALSE(P1.IsEqual(&P2));
}

TEST(BoundaryCurve, AssignCurveCopiesOnlyFromItsOwnClass) {
  Tqd2DEllipse E;
  E.Center = {1, 2};
  E.Radius = 0.5;
  E.MajorPoint = {4, 0};
  E.StartParam = 10;
  // An arc takes the arc part of an elliptic edge.
  Tqd2DArc A;
  A.GeneratePoints();
  A.AssignCurve(&E);
  // Assigning drops the arc's generated points and takes the elliptic edge's start parameter and
  // flags.
  EXPECT_EQ(A.GetGeneratedCount(), 0);
  EXPECT_DOUBLE_EQ(A.StartParam, 10);
  EXPECT_EQ(A.Flags, E.Flags);
  // A line takes nothing from an arc, an arc nothing from a line.
  Tqd2DLine L;
  L.SetEndPoint({5, 5});
  // A line keeps its end point when given an arc; an arc given a line keeps its radius of 7 but
  // still drops its generated points.
  L.AssignCurve(&A);
  ExpectPoint(L.EndPoint, 5, 5);
  Tqd2DArc B;
  B.Radius = 7;
  B.GeneratePoints();
  B.AssignCurve(&L);
  EXPECT_DOUBLE_EQ(B.Radius, 7);
  EXPECT_EQ(B.GetGeneratedCount(), 0);

  // CreateSameClass gives a new elliptic edge, which equals the source once assigned.
  const auto Copy = E.CreateSameClass();
  ASSERT_NE(Copy, nullptr);
  EXPECT_TRUE(Copy->IsClass(Tqd2DEllipse::StaticClassInfo()));
  Copy->AssignCurve(&E);
  EXPECT_TRUE(Copy->IsEqual(&E));
}

// ---------------------------------------------------------------- boundary paths

TEST(BoundaryList, AssignListFromPathsAndPlainLists) {
  Tqd2DBoundaryList Source;
  // A new path starts with flags 1.
  EXPECT_EQ(Source.GetFlags(), 1);
  Source.SetFlags(7);
  auto* L = new Tqd2DLine;
  L->SetEndPoint({2, 0});
  // Add takes the heap edges; the path frees them.
  Source.Add(L);
  auto* A = new Tqd2DArc;
  A->Radius = 3;
  Source.Add(A);

  Tqd2DBoundaryList Copy;
  // From another path, the flags are copied and each edge is a new one of the same class with
  // equal contents.
  Copy.AssignList(&Source);
  EXPECT_EQ(Copy.GetFlags(), 7);
  ASSERT_EQ(Copy.GetCount(), 2);
  EXPECT_NE(Copy.GetCurve(0), L);
  EXPECT_TRUE(Copy.GetCurve(0)->IsClass(Tqd2DLine::StaticClassInfo()));
  EXPECT_TRUE(Copy.GetCurve(1)->IsClass(Tqd2DArc::StaticClassInfo()));
  EXPECT_TRUE(Copy.GetCurve(0)->IsEqual(L));
  EXPECT_TRUE(Copy.GetCurve(1)->IsEqual(A));

  // A plain pointer list of edges gives Flags 0; items that are not edges
  // are passed over.
  Tqd2DLine Loose;
  Loose.SetStartPoint({1, 1});
  TqdSingleList NotAnEdge;
  TqdList Plain;
  Plain.Add(static_cast<TObject*>(&Loose));
  Plain.Add(static_cast<TObject*>(&NotAnEdge));
  Plain.Add(nullptr);
  // From a plain list, only the edge is copied; the other item and the null entry are passed over,
  // and the flags become 0.
  Copy.AssignList(&Plain);
  EXPECT_EQ(Copy.GetFlags(), 0);
  ASSERT_EQ(Copy.GetCount(), 1);
  EXPECT_TRUE(Copy.GetCurve(0)->IsEqual(&Loose));

  // Anything else leaves the path empty.
  Copy.AssignList(&NotAnEdge);
  EXPECT_EQ(Copy.GetCount(), 0);
  // A null source also leaves the path empty.
  Copy.AssignList(nullptr);
  EXPECT_EQ(Copy.GetCount(), 0);
  // A path assigned to itself keeps its edges.
  Source.AssignList(&Source);
  EXPECT_EQ(Source.GetCount(), 2);
}

TEST(BoundaryList, ListOperationsMoveReferencesWithoutFreeing) {
  auto Path = std::make_unique<Tqd2DBoundaryList>();
  std::vector<Tqd2DCurve*> Edges;
  for (int I = 0; I < 4; ++I) {
    auto* L = new Tqd2DLine;
    L->SetStartPoint({double(I), 0});
    Edges.push_back(L);
    // Add returns the index of the new edge.
    EXPECT_EQ(Path->Add(L), I);
  }
  // The children list the path's edges in order, as the same pointers.
  auto Children = Path->GetChildren();
  ASSERT_EQ(Children->size(), 4u);
  EXPECT_EQ(static_cast<TObject*>((*Children)[2]), Edges[2]);

  // Split the last two off into another path, as the builder does.
  Tqd2DBoundaryList Rest;
  Rest.Add(new Tqd2DLine);  // dropped by CopyRange without being freed ...
  Tqd2DCurve* Dropped = Rest.GetCurve(0);
  Rest.CopyRange(Path.get(), 2, 5);  // clipped to the edges there are
  delete Dropped;                    // ... so the test frees it
  // SetCount(2) cuts off the last two without freeing them, since Rest now holds them.
  Path->SetCount(2);
  ASSERT_EQ(Rest.GetCount(), 2);
  EXPECT_EQ(Rest.GetCurve(0), Edges[2]);
  EXPECT_EQ(Rest.GetCurve(1), Edges[3]);
  EXPECT_EQ(Path->GetCount(), 2);

  // Delete and Insert move a reference.
  Tqd2DCurve* First = Path->GetCurve(0);
  // Delete takes out the reference without freeing it; Insert past the end appends it, so the
  // first edge moves to the back.
  Path->Delete(0);
  Path->Insert(5, First);  // clipped to the end
  EXPECT_EQ(Path->GetCurve(1), Edges[0]);
  // An index out of range does nothing on Delete or SetCurve and reads as null on GetCurve.
  Path->Delete(9);  // nothing
  EXPECT_EQ(Path->GetCurve(9), nullptr);
  Path->SetCurve(9, nullptr);  // nothing
  EXPECT_EQ(Path->GetCount(), 2);
  // Each edge has one owner here; both paths free theirs.
}

}  // namespace
}  // namespace qd
