// Circles, arcs, ellipses, splines and helices.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// Default tolerance for the hand-computed coordinates below; tests on long or rebuilt curves pass
// their own, looser one.
constexpr double Eps = 1e-9;

// Checks each axis on its own, so a point may be off by up to Tol in X, Y and Z at once and still
// pass.
void ExpectPointNear(const TFPoint& A, const TFPoint& B, double Tol = Eps) {
  EXPECT_NEAR(A.X, B.X, Tol);
  EXPECT_NEAR(A.Y, B.Y, Tol);
  EXPECT_NEAR(A.Z, B.Z, Tol);
}

// Min goes to Left, Bottom and Z1 and Max to Right, Top and Z2, so in these boxes Bottom is the
// smaller Y and Top the larger.
void ExpectBoxNear(const TFRect& Box, const TFPoint& Min, const TFPoint& Max, double Tol = Eps) {
  EXPECT_NEAR(Box.Left(), Min.X, Tol);
  EXPECT_NEAR(Box.Bottom(), Min.Y, Tol);
  EXPECT_NEAR(Box.Z1(), Min.Z, Tol);
  EXPECT_NEAR(Box.Right(), Max.X, Tol);
  EXPECT_NEAR(Box.Top(), Max.Y, Tol);
  EXPECT_NEAR(Box.Z2(), Max.Z, Tol);
}

// Reads the points one by one through GetPointByIndex up to GetPointCount, so a test sees what
// index-based readers see, whatever list the curve holds them in.
std::vector<TFPoint> PointsOf(const TqdCADBasePolyline& E) {
  std::vector<TFPoint> R;
  for (int32_t I = 0; I < E.GetPointCount(); ++I) R.push_back(E.GetPointByIndex(I));
  return R;
}

// Each test gets a new converter, so part counts set with SetCircleParts or SetSplineParts in one
// test never reach another.
class Curves : public ::testing::Test {
protected:
  TqdConverterRef Doc = TqdConverterRef::Create();
};

// ---------------------------------------------------------------- circles

TEST_F(Curves, ACircleIsFlattenedByTheDocumentsCirclePartsAndClosesOnItsFirstPoint) {
  TqdDXFCircle C;
  C.SetPoint(TFPoint{1, 1, 3});
  C.SetRadius(2.0);
  C.Loaded(Doc.Get());
  const std::vector<TFPoint> P = PointsOf(C);
  // 49 points are the document's 48 default parts plus a closing point equal to the first, so
  // front and back are both at angle 0: (1 + 2, 1, 3).
  ASSERT_EQ(P.size(), 49u);
  ExpectPointNear(P.front(), TFPoint{3, 1, 3});
  ExpectPointNear(P.back(), TFPoint{3, 1, 3});
  // 12 of 48 parts is 90 degrees, so the point is the centre moved up by the radius: (1, 1 + 2,
  // 3).
  ExpectPointNear(P[12], TFPoint{1, 3, 3});  // a quarter turn
  for (const TFPoint& Q : P) EXPECT_NEAR(std::hypot(Q.X - 1, Q.Y - 1), 2.0, Eps);
  EXPECT_TRUE(C.IsClosed());
  C.SetClosed(false);
  // A circle stays closed whatever SetClosed is given.
  EXPECT_TRUE(C.IsClosed());
  EXPECT_EQ(C.GetEntType(), ceCircle);
  // Box by hand: the centre +- the radius, at the centre's Z.
  ExpectBoxNear(C.GetBox(), TFPoint{-1, -1, 3}, TFPoint{3, 3, 3});

  // With 8 parts the count becomes 9, but only once Loaded runs again: the part count is read at
  // load.
  Doc->SetCircleParts(8);
  C.Loaded(Doc.Get());
  EXPECT_EQ(C.GetPointCount(), 9);
}

TEST_F(Curves, SetRadiusIgnoresRadiiThatAreNotPositive) {
  struct Case {
    double Value;
    double Expected;
  } Cases[] = {{0.0, 5.0}, {1e-9, 5.0}, {-3.0, 5.0}, {2e-9, 2e-9}, {7.5, 7.5}};
  for (const Case& K : Cases) {
    TqdDXFCircle C;
    C.SetRadius(5.0);
    C.SetRadius(K.Value);
    EXPECT_EQ(C.GetRadius(), K.Expected) << K.Value;
  }
}

TEST_F(Curves, ACircleWithAnExtrusionGivesWorldPoints) {
  TqdDXFCircle C;
  C.SetExtrusion(TFPoint{0, 0, -1});  // the object X axis is world -X
  C.SetPoint(TFPoint{2, 0, 0});
  C.SetRadius(1.0);
  C.Loaded(Doc.Get());
  // The centre (2, 0, 0) maps to (-2, 0, 0); the first point lies at angle 0 along the object X
  // axis, which is world -X, so it is (-2 - 1, 0, 0).
  ExpectPointNear(C.GetPointByIndex(0), TFPoint{-3, 0, 0});
  ExpectBoxNear(C.GetBox(), TFPoint{-3, -1, 0}, TFPoint{-1, 1, 0});
}

TEST_F(Curves, AThickCircleAddsItsRaisedCopyAndGrowsItsBox) {
  TqdDXFCircle C;
  C.SetRadius(1.0);
  C.SetThickness(2.0);
  C.Loaded(Doc.Get());
  // 98 is twice 49: the flat circle followed by a copy raised by the thickness, which begins at
  // index 49 with (1, 0, 2).
  ASSERT_EQ(C.GetPointCount(), 98);
  ExpectPointNear(C.GetPointByIndex(49), TFPoint{1, 0, 2});
  ExpectBoxNear(C.GetBox(), TFPoint{-1, -1, 0}, TFPoint{1, 1, 2});
  // Loaded again starts from the definition, not from the last points.
  C.Loaded(Doc.Get());
  // Still 98, not 196: the raised copy is not added a second time.
  EXPECT_EQ(C.GetPointCount(), 98);
}

// ---------------------------------------------------------------- arcs

TEST_F(Curves, ArcParametersRunCounterClockwiseFromStartToEnd) {
  // Start and End are the parameters GetArcParams should give for the angles set; 350..10 lowers
  // the start to -10, 30..20 raises the end to 380, 720..10 brings the start to 0, and a span of
  // exactly 360 such as 90..450 is closed.
  struct Case {
    double StartAngle, EndAngle;
    double Start, End;
    bool Closed;
  } Cases[] = {
      {350, 10, -10, 10, false}, {30, 20, 30, 380, false}, {0, 360, 0, 360, true},
      {10, 90, 10, 90, false},   {720, 10, 0, 10, false},  {-90, 90, -90, 90, false},
      {90, 450, 90, 450, true},
  };
  for (const Case& K : Cases) {
    TqdDXFArc A;
    A.SetRadius(2.0);
    A.SetStartAngle(K.StartAngle);
    A.SetEndAngle(K.EndAngle);
    double R1, R2, S, E, SinR, CosR;
    // Works without Loaded: the parameters come straight from the definition.
    A.GetArcParams(R1, R2, S, E, SinR, CosR);
    EXPECT_EQ(R1, 2.0);
    EXPECT_EQ(R2, 2.0);
    EXPECT_NEAR(S, K.Start, Eps) << K.StartAngle << ".." << K.EndAngle;
    EXPECT_NEAR(E, K.End, Eps) << K.StartAngle << ".." << K.EndAngle;
    // An arc has no turned axis, so the rotation is always sine 0 and cosine 1, and both radii
    // equal the radius.
    EXPECT_EQ(SinR, 0.0);
    EXPECT_EQ(CosR, 1.0);
    EXPECT_EQ(A.IsClosed(), K.Closed) << K.StartAngle << ".." << K.EndAngle;
  }
}

TEST_F(Curves, AnArcFrom350To10IsFlattenedFromMinus10To10) {
  TqdDXFArc A;
  A.SetRadius(1.0);
  A.SetStartAngle(350);
  A.SetEndAngle(10);
  A.Loaded(Doc.Get());
  const std::vector<TFPoint> P = PointsOf(A);
  // The 49 points cover only the 20 degrees from -10 to 10, so the middle one, index 24, sits at
  // angle 0 on (1, 0, 0).
  ASSERT_EQ(P.size(), 49u);
  // Ten degrees in radians, the distance of each end from the X axis.
  const double R = std::numbers::pi / 18;
  ExpectPointNear(P.front(), TFPoint{std::cos(R), -std::sin(R), 0});
  ExpectPointNear(P[24], TFPoint{1, 0, 0});
  ExpectPointNear(P.back(), TFPoint{std::cos(R), std::sin(R), 0});
  // The short arc: its box stays right of the centre.
  ExpectBoxNear(A.GetBox(), TFPoint{std::cos(R), -std::sin(R), 0}, TFPoint{1, std::sin(R), 0});
  EXPECT_EQ(A.GetEntType(), ceArc);
}

// Without angles set an arc runs 0..360 and counts as closed even before Loaded.
TEST_F(Curves, ADefaultArcIsAFullCircle) {
  TqdDXFArc A;
  A.SetRadius(1.0);
  EXPECT_EQ(A.GetStartAngle(), 0.0);
  EXPECT_EQ(A.GetEndAngle(), 360.0);
  EXPECT_TRUE(A.IsClosed());
  A.Loaded(Doc.Get());
  ExpectBoxNear(A.GetBox(), TFPoint{-1, -1, 0}, TFPoint{1, 1, 0});
}

// Centre (1, 2) and radius 2 over 0..90 give a box from the centre to the centre plus (2, 2), and
// start and end at angle 0 and 90.
TEST_F(Curves, AQuarterArcHasTheHandComputedBoxHeightAndEnds) {
  TqdDXFArc A;
  A.SetPoint(TFPoint{1, 2, 0});
  A.SetRadius(2.0);
  A.SetStartAngle(0);
  A.SetEndAngle(90);
  A.Loaded(Doc.Get());
  ExpectBoxNear(A.GetBox(), TFPoint{1, 2, 0}, TFPoint{3, 4, 0});
  // Chord midpoint (2, 3), arc midpoint centre + 2 (cos 45, sin 45).
  EXPECT_NEAR(A.GetHeight(), 2.0 - std::sqrt(2.0), Eps);
  ExpectPointNear(A.GetStartPoint(), TFPoint{3, 2, 0});
  ExpectPointNear(A.GetEndPoint(), TFPoint{1, 4, 0});

  TqdDXFArc H;
  H.SetRadius(1.0);
  H.SetStartAngle(0);
  H.SetEndAngle(180);
  // Over 0..180 the chord passes through the centre, so the height is the radius, 1.
  EXPECT_NEAR(H.GetHeight(), 1.0, Eps);
  H.SetExtrusion(TFPoint{0, 0, -1});
  // Read without Loaded: the start point already applies the extrusion, turning (1, 0, 0) into
  // (-1, 0, 0).
  ExpectPointNear(H.GetStartPoint(), TFPoint{-1, 0, 0});
}

// ---------------------------------------------------------------- ellipses

TEST_F(Curves, EllipseParametersComeFromTheMajorAxisAndRatio) {
  // Inputs on the left, the expected GetArcParams results on the right; the loop also checks that
  // every generated point is finite, including for the zero axis and zero ratio cases.
  struct Case {
    TFPoint RadPt;
    double Ratio, StartAngle, EndAngle;
    double R1, R2, Start, End, SinR, CosR;
  } Cases[] = {
      {{0, 0, 0}, 0.5, 0, 360, 0, 0, 0, 360, 1, 0},       // no major axis
      {{2, 0, 0}, 0.5, 0, 360, 2, 1, 0, 360, 0, 1},
      {{0, 3, 0}, 0.5, 0, 360, 3, 1.5, 0, 360, 1, 0},
      {{3, 4, 0}, 0.2, 0, 360, 5, 1, 0, 360, 0.8, 0.6},
      {{2, 0, 0}, 0.5, 10, 400, 2, 1, 10, 370, 0, 1},    // limited to one turn
      {{2, 0, 0}, 0.5, 10, 365, 2, 1, 10, 365, 0, 1},
      {{2, 0, 0}, 0.5, 350, 10, 2, 1, -10, 10, 0, 1},    // the arc's rule
      {{2, 0, 0}, 0.0, 0, 360, 2, 0, 0, 360, 0, 1},      // a flat ellipse
  };
  for (const Case& K : Cases) {
    TqdDXFEllipse E;
    E.SetRadPt(K.RadPt);
    E.SetRatio(K.Ratio);
    E.SetStartAngle(K.StartAngle);
    E.SetEndAngle(K.EndAngle);
    E.Loaded(Doc.Get());
    double R1, R2, S, En, SinR, CosR;
    E.GetArcParams(R1, R2, S, En, SinR, CosR);
    EXPECT_NEAR(R1, K.R1, Eps);
    EXPECT_NEAR(R2, K.R2, Eps);
    EXPECT_NEAR(S, K.Start, Eps);
    EXPECT_NEAR(En, K.End, Eps);
    EXPECT_NEAR(SinR, K.SinR, Eps);
    EXPECT_NEAR(CosR, K.CosR, Eps);
    for (int32_t I = 0; I < E.GetPointCount(); ++I) {
      const TFPoint P = E.GetPointByIndex(I);
      EXPECT_TRUE(std::isfinite(P.X) && std::isfinite(P.Y)) << I;
    }
  }
}

// The major axis (0, 2) gives radius 2 at angle pi/2 and the minor radius 2 × 0.5 = 1.
TEST_F(Curves, AnEllipseIsFlattenedAlongItsTurnedAxesAndHasTheHandComputedBox) {
  TqdDXFEllipse E;
  E.SetPoint(TFPoint{1, 1, 0});
  E.SetRadPt(TFPoint{0, 2, 0});  // major axis along Y
  E.SetRatio(0.5);
  E.Loaded(Doc.Get());
  EXPECT_NEAR(E.GetRadius(), 2.0, Eps);
  EXPECT_NEAR(E.GetMajorAngle(), std::numbers::pi / 2, Eps);
  EXPECT_EQ(E.GetPointCount(), 49);
  // The first point is the centre plus RadPt: (1, 1 + 2, 0).
  ExpectPointNear(E.GetPointByIndex(0), TFPoint{1, 3, 0});
  ExpectPointNear(E.GetPointByIndex(12), TFPoint{0, 1, 0});  // the minor axis, a quarter on
  // X spans the minor radius, 1 ± 1, and Y the major one, 1 ± 2.
  ExpectBoxNear(E.GetBox(), TFPoint{0, -1, 0}, TFPoint{2, 3, 0});
  EXPECT_EQ(E.GetEntType(), ceEllipse);
}

TEST_F(Curves, AnEllipseConvertsItsWorldInputToObjectCoordinatesOnce) {
  TqdDXFEllipse E;
  // A new ellipse expects world input; Loaded converts it and clears the flag.
  EXPECT_EQ(E.GetWCSInput(), 1);
  E.SetExtrusion(TFPoint{0, 0, -1});  // object axes: X = -X, Y = Y, Z = -Z
  E.SetPoint(TFPoint{2, 3, 4});
  E.SetRadPt(TFPoint{1, 0, 0});
  E.SetRatio(0.5);
  E.Loaded(Doc.Get());
  EXPECT_EQ(E.GetWCSInput(), 0);
  // With extrusion (0, 0, -1), X and Z change sign: (2, 3, 4) becomes (-2, 3, -4) and RadPt (1, 0,
  // 0) becomes (-1, 0, 0), an axis angle of pi.
  ExpectPointNear(E.GetPoint(), TFPoint{-2, 3, -4});
  ExpectPointNear(E.GetRadPt(), TFPoint{-1, 0, 0});
  EXPECT_NEAR(E.GetMajorAngle(), std::numbers::pi, Eps);
  // The first generated point is back in world coordinates: centre + RadPt.
  ExpectPointNear(E.GetPointByIndex(0), TFPoint{3, 3, 4});
  // A second Loaded does not convert again.
  E.Loaded(Doc.Get());
  ExpectPointNear(E.GetPoint(), TFPoint{-2, 3, -4});
  ExpectPointNear(E.GetPointByIndex(0), TFPoint{3, 3, 4});
  // In world coordinates the major axis of length 1 runs along X from centre 2 and the minor of
  // 0.5 along Y from centre 3: X 1..3, Y 2.5..3.5, Z 4.
  ExpectBoxNear(E.GetBox(), TFPoint{1, 2.5, 4}, TFPoint{3, 3.5, 4});

  // Without an extrusion the input is kept as it is.
  TqdDXFEllipse F;
  F.SetPoint(TFPoint{2, 3, 4});
  F.SetRadPt(TFPoint{1, 0, 0});
  F.Loaded(Doc.Get());
  // With no extrusion there is nothing to convert, so the flag stays 1.
  EXPECT_EQ(F.GetWCSInput(), 1);
  ExpectPointNear(F.GetPoint(), TFPoint{2, 3, 4});
}

TEST_F(Curves, ACopyTakesTheDefinitionOfItsKind) {
  TqdDXFEllipse E;
  E.SetPoint(TFPoint{1, 2, 3});
  E.SetRadPt(TFPoint{0, 4, 0});
  E.SetRatio(0.25);
  E.SetStartAngle(15);
  E.SetEndAngle(75);
  // Cleared by hand so that Loaded does not convert; the copy must carry this flag over.
  E.SetWCSInput(0);
  E.Loaded(Doc.Get());
  TqdDXFEllipse Copy;
  Copy.AssignEntity(&E);
  ExpectPointNear(Copy.GetPoint(), TFPoint{1, 2, 3});
  ExpectPointNear(Copy.GetRadPt(), TFPoint{0, 4, 0});
  EXPECT_EQ(Copy.GetRatio(), 0.25);
  EXPECT_EQ(Copy.GetStartAngle(), 15.0);
  EXPECT_EQ(Copy.GetEndAngle(), 75.0);
  EXPECT_EQ(Copy.GetWCSInput(), 0);
  EXPECT_EQ(Copy.GetMajorAngle(), E.GetMajorAngle());
  // The copied radius is the length of RadPt (0, 4, 0).
  EXPECT_EQ(Copy.GetRadius(), 4.0);

  // A circle takes only what a circle has from an arc.
  TqdDXFCircle C;
  // From an ellipse a circle takes the radius, 4, the length of its major axis.
  C.AssignEntity(&E);
  EXPECT_EQ(C.GetRadius(), 4.0);
  TqdDXFArc A;
  A.SetStartAngle(5);
  TqdDXFCircle Src;
  Src.SetRadius(3);
  A.AssignEntity(&Src);
  EXPECT_EQ(A.GetRadius(), 3.0);
  // The arc keeps its own start angle: a circle has none to give.
  EXPECT_EQ(A.GetStartAngle(), 5.0);

  TqdCADHelix H;
  H.SetStart(TFPoint{1, 0, 0});
  H.SetRadius(2);
  H.SetTurns(3);
  H.SetTurnHeight(0.5);
  H.SetClockwise(1);
  H.GetFitPoints().Add(TFPoint{9, 9, 9});
  H.AddKnot(0.5);
  TqdCADHelix HC;
  HC.AssignEntity(&H);
  ExpectPointNear(HC.GetStart(), TFPoint{1, 0, 0});
  EXPECT_EQ(HC.GetRadius(), 2.0);
  EXPECT_EQ(HC.GetTurns(), 3.0);
  EXPECT_EQ(HC.GetTurnHeight(), 0.5);
  EXPECT_EQ(HC.GetClockwise(), 1);
  EXPECT_EQ(HC.GetFitCount(), 1);
  EXPECT_EQ(HC.GetKnot(0), 0.5);
  // The lists are copies, not shared.
  H.GetFitPoints().Clear();
  EXPECT_EQ(HC.GetFitCount(), 1);
}

// ---------------------------------------------------------------- properties

template <class T>
T* FindExactly(TqdListAutoDeleted* L) {
  for (TqdObject* O : *L)
    if (O->IsClass(T::StaticClassInfo())) return static_cast<T*>(O);
  return nullptr;
}

// Radius 2 gives a circumference 2 × pi × 2 = 4 pi and an area pi × 2 × 2 = 4 pi, which is why
// both expect the same value.
TEST_F(Curves, PropertiesListWhatEachKindHas) {
  TqdDXFCircle C;
  C.SetRadius(2.0);
  TqdListAutoDeleted* L = C.GetProperties();
  ASSERT_NE(FindExactly<TqdRadius>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdRadius>(L)->GetValue(), 2.0);
  ASSERT_NE(FindExactly<TqdCircleLength>(L), nullptr);
  EXPECT_NEAR(FindExactly<TqdCircleLength>(L)->GetValue(), 4 * std::numbers::pi, Eps);
  ASSERT_NE(FindExactly<TqdArea>(L), nullptr);
  EXPECT_NEAR(FindExactly<TqdArea>(L)->GetValue(), 4 * std::numbers::pi, Eps);
  EXPECT_NE(FindExactly<TqdBasePoint>(L), nullptr);

  TqdDXFArc A;
  A.SetRadius(2.0);
  A.SetStartAngle(0);
  A.SetEndAngle(90);
  L = A.GetProperties();
  EXPECT_EQ(FindExactly<TqdCircleLength>(L), nullptr);
  ASSERT_NE(FindExactly<TqdLength>(L), nullptr);
  // The arc's length is a quarter of 4 pi, namely pi, and replaces the circle's circumference.
  EXPECT_NEAR(FindExactly<TqdLength>(L)->GetValue(), std::numbers::pi, Eps);
  ASSERT_NE(FindExactly<TqdHeight>(L), nullptr);
  EXPECT_NEAR(FindExactly<TqdHeight>(L)->GetValue(), 2.0 - std::sqrt(2.0), Eps);
  EXPECT_EQ(FindExactly<TqdEndAngle>(L)->GetValue(), 90.0);
  EXPECT_EQ(FindExactly<TqdStartAngle>(L)->GetValue(), 0.0);

  TqdDXFEllipse E;
  E.SetRadPt(TFPoint{3, 0, 0});
  E.SetRatio(0.5);
  L = E.GetProperties();
  // An ellipse lists RadPt and Ratio in place of radius, start angle and area, but keeps the base
  // point.
  EXPECT_EQ(FindExactly<TqdRadius>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdStartAngle>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdArea>(L), nullptr);
  EXPECT_NE(FindExactly<TqdBasePoint>(L), nullptr);
  ASSERT_NE(FindExactly<TqdRadPt>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdRadPt>(L)->GetPoint().X, 3.0);
  EXPECT_EQ(FindExactly<TqdRatio>(L)->GetValue(), 0.5);

  TqdDXFSpline S;
  L = S.GetProperties();
  EXPECT_EQ(FindExactly<TqdBasePoint>(L), nullptr);
  ASSERT_NE(FindExactly<TqdFitPoints>(L), nullptr);
  // The fit points property wraps the spline's own list, not a copy of it, and a new spline
  // reports degree 3.
  EXPECT_EQ(FindExactly<TqdFitPoints>(L)->GetList(), &S.GetFitPoints());
  EXPECT_EQ(FindExactly<TqdDegree>(L)->GetValue(), 3);
  EXPECT_NE(FindExactly<TqdKnots>(L), nullptr);
  EXPECT_NE(FindExactly<TqdEndTangentVector>(L), nullptr);

  TqdCADHelix H;
  H.SetTurns(2);
  L = H.GetProperties();
  // A helix is built as a spline yet lists neither fit points, degree nor base point, only its own
  // values such as turns and direction.
  EXPECT_EQ(FindExactly<TqdFitPoints>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdDegree>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdBasePoint>(L), nullptr);
  EXPECT_EQ(FindExactly<TqdTurns>(L)->GetValue(), 2.0);
  EXPECT_NE(FindExactly<TqdClockwise>(L), nullptr);
}

TEST_F(Curves, SetPropertyWritesTheDefinition) {
  TqdDXFArc A;
  A.SetRadius(1);
  EXPECT_TRUE(A.SetProperty(TqdRadius::CreateValue(4.0).get()));
  EXPECT_TRUE(A.SetProperty(TqdStartAngle::CreateValue(30.0).get()));
  EXPECT_TRUE(A.SetProperty(TqdEndAngle::CreateValue(60.0).get()));
  EXPECT_EQ(A.GetRadius(), 4.0);
  EXPECT_EQ(A.GetStartAngle(), 30.0);
  EXPECT_EQ(A.GetEndAngle(), 60.0);
  // Length is derived, so setting it is refused and returns false.
  EXPECT_FALSE(A.SetProperty(TqdLength::CreateValue(1.0).get()));
  // A zero radius is accepted as a property, but SetRadius's rule of ignoring radii not above 1e-9
  // keeps 4.0.
  EXPECT_TRUE(A.SetProperty(TqdRadius::CreateValue(0.0).get()));  // accepted, ignored
  EXPECT_EQ(A.GetRadius(), 4.0);

  TqdDXFEllipse E;
  E.SetRadPt(TFPoint{1, 2, 3});
  TqdRadPt Y;
  Y.Y = 7;
  // Only Y is flagged, so X and Z of RadPt stay 1 and 3.
  Y.Flags = TqdValidateData::FlagY;
  EXPECT_TRUE(E.SetProperty(&Y));
  ExpectPointNear(E.GetRadPt(), TFPoint{1, 7, 3});
  EXPECT_TRUE(E.SetProperty(TqdRatio::CreateValue(0.3).get()));
  EXPECT_EQ(E.GetRatio(), 0.3);

  TqdDXFSpline S;
  TFPointList Other;
  Other.AppendOpenArray({{0, 0, 0}, {1, 1, 0}});
  EXPECT_TRUE(S.SetProperty(TqdControlPoints::CreateList(&Other).get()));
  EXPECT_EQ(S.GetControlCount(), 2);
  EXPECT_EQ(Other.GetCount(), 2);  // the content is copied, the other list kept
  TqdSingleList Knots;
  Knots.Add(1.5f);
  EXPECT_TRUE(S.SetProperty(TqdKnots::CreateList(&Knots).get()));
  // A knot list of floats is widened; reading past the end or before the start gives 0.
  EXPECT_EQ(S.GetKnot(0), 1.5);
  EXPECT_EQ(S.GetKnot(1), 0.0);
  EXPECT_EQ(S.GetKnot(-1), 0.0);
  // A property wrapping the spline's own list changes nothing.
  EXPECT_TRUE(S.SetProperty(TqdControlPoints::CreateList(&S.GetControlPoints()).get()));
  EXPECT_EQ(S.GetControlCount(), 2);
  EXPECT_TRUE(S.SetProperty(TqdStartTangentVector::CreateValue(TFPoint{0, 1, 0}).get()));
  ExpectPointNear(S.GetStartTangent(), TFPoint{0, 1, 0});
  // A degree change is refused and the degree stays 3.
  EXPECT_FALSE(S.SetProperty(TqdDegree::CreateValue(5).get()));
  EXPECT_EQ(S.GetDegree(), 3);

  TqdCADHelix H;
  EXPECT_TRUE(H.SetProperty(TqdTurns::CreateValue(1.5).get()));
  EXPECT_TRUE(H.SetProperty(TqdTurnHeight::CreateValue(2.0).get()));
  EXPECT_TRUE(H.SetProperty(TqdRadius::CreateValue(3.0).get()));
  EXPECT_TRUE(H.SetProperty(TqdClockwise::CreateValue(true).get()));
  EXPECT_TRUE(H.SetProperty(TqdStart::CreateValue(TFPoint{1, 2, 3}).get()));
  EXPECT_EQ(H.GetTurns(), 1.5);
  EXPECT_EQ(H.GetTurnHeight(), 2.0);
  EXPECT_EQ(H.GetRadius(), 3.0);
  EXPECT_EQ(H.GetClockwise(), 1);
  ExpectPointNear(H.GetStart(), TFPoint{1, 2, 3});
}

// ---------------------------------------------------------------- splines

TEST_F(Curves, AFitSplineDropsADuplicateFitPointAndFollowsAStraightSegment) {
  TqdDXFSpline S;
  // The repeated (0, 0, 0) is dropped at Loaded, leaving two fit points one apart.
  S.GetFitPoints().AppendOpenArray({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}});
  ASSERT_TRUE(S.IsFitSpline());
  S.Loaded(Doc.Get());
  EXPECT_EQ(S.GetFitCount(), 2);
  EXPECT_NEAR(S.GetFitLength(), 1.0, Eps);
  const std::vector<TFPoint> P = PointsOf(S);
  ASSERT_EQ(P.size(), 24u);
  for (std::size_t I = 0; I + 1 < P.size(); ++I) {
    EXPECT_NEAR(P[I].Y, 0.0, Eps);
    // The last point is checked on its own below: 24 points cover the one segment, so they are not
    // all at i/24 steps up to 1.
    EXPECT_NEAR(P[I].X, double(I) / 24.0, Eps) << I;  // free ends on a line: even steps
  }
  ExpectPointNear(P.back(), TFPoint{1, 0, 0});
  ExpectBoxNear(S.GetBox(), TFPoint{0, 0, 0}, TFPoint{1, 0, 0});
  EXPECT_EQ(S.GetEntType(), ceSpline);
}

TEST_F(Curves, AFitSplinePassesThroughEveryFitPoint) {
  TqdDXFSpline S;
  const std::vector<TFPoint> Fit{{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 1}};
  for (const TFPoint& F : Fit) S.GetFitPoints().Add(F);
  // Ten parts per fit segment: three segments give 30 points, fit point K at index 10 K, and the
  // last fit point at the last index, 29.
  Doc->SetSplineParts(10);
  S.Loaded(Doc.Get());
  ASSERT_EQ(S.GetPointCount(), 30);
  for (std::size_t K = 0; K + 1 < Fit.size(); ++K) ExpectPointNear(S.GetPointByIndex(int32_t(K) * 10), Fit[K]);
  ExpectPointNear(S.GetPointByIndex(29), Fit.back());
  // Symmetric data, free ends: the curve rises above the middle chord.
  EXPECT_GT(S.GetPointByIndex(15).Y, 2.0);
}

TEST_F(Curves, TangentsOutsideTheUnitRangeCountAsFree) {
  // With 500 parts the first chord is short enough that its slope shows the start tangent.
  Doc->SetSplineParts(500);  // fine steps: the first chord follows the tangent
  auto Build = [this](const TFPoint& T0) {
    TqdDXFSpline S;
    S.GetFitPoints().AppendOpenArray({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
    S.SetStartTangent(T0);
    S.Loaded(Doc.Get());
    return PointsOf(S);
  };
  const std::vector<TFPoint> Free = Build(TFPoint{0, 0, 0});
  const std::vector<TFPoint> Big = Build(TFPoint{2, 0, 0});
  ASSERT_EQ(Free.size(), Big.size());
  // A tangent of length 2 gives exactly the points of no tangent at all.
  for (std::size_t I = 0; I < Free.size(); ++I) ExpectPointNear(Big[I], Free[I]);
  // A given tangent changes the start: along +X the curve leaves flat.
  const std::vector<TFPoint> Given = Build(TFPoint{1, 0, 0});
  const TFPoint D{Given[1].X - Given[0].X, Given[1].Y - Given[0].Y, 0};
  EXPECT_GT(D.X, 0.0);
  // With tangent (1, 0, 0) the first chord is nearly flat, while without one the curve starts
  // upward.
  EXPECT_NEAR(D.Y / D.X, 0.0, 1e-2);
  EXPECT_GT(Free[1].Y - Free[0].Y, 0.0);
}

TEST_F(Curves, AFitSplineWithOneDistinctPointShowsThatPoint) {
  TqdDXFSpline S;
  S.GetFitPoints().AppendOpenArray({{2, 3, 5}, {2, 3, 5}});
  S.Loaded(Doc.Get());
  // Both fit points are equal, so one remains and the curve is that single point.
  EXPECT_EQ(S.GetFitCount(), 1);
  ASSERT_EQ(S.GetPointCount(), 1);
  // The reported point has Z 0, not the fit point's 5.
  ExpectPointNear(S.GetPointByIndex(0), TFPoint{2, 3, 0});
}

TEST_F(Curves, AFitSplineBeyondThePointLimitShowsItsFitPoints) {
  // A part count this large gives up on the curve and shows the fit points, with Z reported as 0
  // as above.
  Doc->SetSplineParts(1 << 24);
  TqdDXFSpline S;
  S.GetFitPoints().AppendOpenArray({{0, 0, 1}, {1, 1, 1}, {2, 0, 1}});
  S.Loaded(Doc.Get());
  ASSERT_EQ(S.GetPointCount(), 3);
  ExpectPointNear(S.GetPointByIndex(1), TFPoint{1, 1, 0});
  ExpectBoxNear(S.GetBox(), TFPoint{0, 0, 0}, TFPoint{2, 1, 0});
}

TEST_F(Curves, ASplineIsBuiltInWorldCoordinatesAndDropsItsExtrusion) {
  TqdDXFSpline S;
  S.SetExtrusion(TFPoint{0, 0, -1});
  ASSERT_TRUE(S.HasExtrusion());
  S.GetControlPoints().AppendOpenArray({{1, 0, 0}, {2, 1, 0}});
  S.Loaded(Doc.Get());
  // Loaded builds the spline in world coordinates and then drops the extrusion.
  EXPECT_FALSE(S.HasExtrusion());
  // Without knots the control points themselves.
  ASSERT_EQ(S.GetPointCount(), 2);
  ExpectPointNear(S.GetPointByIndex(0), TFPoint{1, 0, 0});
  ExpectPointNear(S.GetPointByIndex(1), TFPoint{2, 1, 0});
  ExpectBoxNear(S.GetBox(), TFPoint{1, 0, 0}, TFPoint{2, 1, 0});
}

// A clamped spline over four control points with knots 0 0 0 0 1 1 1 1
// (cubic) or the quadratic knots 0 0 0 1 2 2 2.
void SetClampedSpline(TqdDXFSpline& S, uint8_t Degree) {
  S.SetDegree(Degree);
  S.GetControlPoints().AppendOpenArray({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}});
  const std::vector<double> Cubic{0, 0, 0, 0, 1, 1, 1, 1};
  const std::vector<double> Quadratic{0, 0, 0, 1, 2, 2, 2};
  for (double K : (Degree == 2 ? Quadratic : Cubic)) S.AddKnot(K);
}

TEST_F(Curves, ControlPointSplinesWithKnotsAreFlattenedByDegree) {
  Doc->SetSplineParts(8);
  TqdDXFSpline Cubic;
  SetClampedSpline(Cubic, 3);
  Cubic.Loaded(Doc.Get());
  ASSERT_GT(Cubic.GetPointCount(), 2);
  ExpectPointNear(Cubic.GetPointByIndex(0), TFPoint{0, 0, 0});
  ExpectPointNear(Cubic.GetPointByIndex(Cubic.GetPointCount() - 1), TFPoint{4, 0, 0});
  EXPECT_EQ(Cubic.GetKnotCount(), 8);
  // The knots the spline saves are not padded by the build, even when the
  // build needs more than it has.
  TqdDXFSpline Short;
  Short.GetControlPoints().AppendOpenArray({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}});
  for (double K : {0.0, 0.0, 0.0, 0.0, 1.0}) Short.AddKnot(K);
  Short.Loaded(Doc.Get());
  EXPECT_GT(Short.GetPointCount(), 0);
  // Five knots are fewer than the cubic build needs, yet points are still made and the knot count
  // stays 5.
  EXPECT_EQ(Short.GetKnotCount(), 5);
  // The Bezier midpoint of this control polygon is (2, 1.5).
  bool Mid = false;
  for (int32_t I = 0; I < Cubic.GetPointCount(); ++I)
    if (IsEqualFPoint(Cubic.GetPointByIndex(I), TFPoint{2, 1.5, 0}, 1e-6)) Mid = true;
  EXPECT_TRUE(Mid);
  // The curve lies inside the hull of its control points.
  const TFRect B = Cubic.GetBox();
  EXPECT_GE(B.Left(), -Eps);
  EXPECT_LE(B.Right(), 4 + Eps);
  EXPECT_LE(B.Top(), 2 + Eps);
  EXPECT_NEAR(B.Bottom(), 0.0, Eps);

  // Degree 10 falls back to the cubic build: the same points.
  TqdDXFSpline Ten;
  SetClampedSpline(Ten, 10);
  Ten.Loaded(Doc.Get());
  // Degree 10 is given the cubic knots and must give the cubic's points one for one.
  ASSERT_EQ(Ten.GetPointCount(), Cubic.GetPointCount());
  for (int32_t I = 0; I < Ten.GetPointCount(); ++I) ExpectPointNear(Ten.GetPointByIndex(I), Cubic.GetPointByIndex(I));

  // A quadratic one goes through the NURBS build: clamped ends, 2 spans of
  // 8 + 1 evaluations.
  TqdDXFSpline Quad;
  SetClampedSpline(Quad, 2);
  Quad.Loaded(Doc.Get());
  // 18 points are 2 spans of 8 parts each plus 1 point per span.
  EXPECT_EQ(Quad.GetPointCount(), 18);
  ExpectPointNear(Quad.GetPointByIndex(0), TFPoint{0, 0, 0});
  ExpectPointNear(Quad.GetPointByIndex(Quad.GetPointCount() - 1), TFPoint{4, 0, 0});
  // The knot at 1 joins the spans at (2, 2): the middle of control points 1 and 2.
  ExpectPointNear(Quad.GetPointByIndex(8), TFPoint{2, 2, 0});
}

TEST_F(Curves, GetFitOrMidPointWrapsOnClosedSplines) {
  TqdDXFSpline S;
  S.GetFitPoints().AppendOpenArray({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  ExpectPointNear(S.GetFitOrMidPoint(1), TFPoint{1, 0, 0});
  // Open, index 3 is past the three fit points and throws; closed, it wraps to index 0.
  EXPECT_THROW(S.GetFitOrMidPoint(3), Exception);
  S.SetClosed(true);
  ExpectPointNear(S.GetFitOrMidPoint(3), TFPoint{0, 0, 0});
}

TEST_F(Curves, RationalFlagAndCounts) {
  TqdDXFSpline S;
  EXPECT_FALSE(S.IsRational());
  EXPECT_EQ(S.GetDegree(), 3);
  S.AddWeight(0.5);
  S.AddWeight(2.0);
  EXPECT_EQ(S.GetWeightCount(), 2);
  EXPECT_EQ(S.GetWeight(1), 2.0);
  // Past the last weight the value is 0.
  EXPECT_EQ(S.GetWeight(2), 0.0);
  S.SetFlags(TqdDXFSpline::FlagRational);
  // Weights alone do not make a spline rational: only the flag does.
  EXPECT_TRUE(S.IsRational());
}

// ---------------------------------------------------------------- helices

TEST_F(Curves, AHelixOfTwoAndAHalfTurnsHas41FitPoints) {
  TqdCADHelix H;
  H.SetPoint(TFPoint{1, 1, 0});
  // Relative to centre (1, 1, 0), the start lies 2 along +X at height 2; the radius grows from 2
  // to 4 over the turns.
  H.SetStart(TFPoint{3, 1, 2});  // radius 2 at angle 0
  H.SetRadius(4.0);
  H.SetTurns(2.5);
  H.SetTurnHeight(2.0);
  H.Loaded(Doc.Get());
  // 41 fit points are 2.5 turns at 16 steps per turn, plus the start.
  ASSERT_EQ(H.GetFitCount(), 41);
  ExpectPointNear(H.GetFitPoints().GetPoint(0), TFPoint{3, 1, 2});
  // After 40 steps: 2.5 turns (angle pi), radius 4, 5 higher.
  ExpectPointNear(H.GetFitPoints().GetPoint(40), TFPoint{-3, 1, 7}, 1e-9);
  // A quarter turn on (step 4): radius 2.2, angle 90.
  ExpectPointNear(H.GetFitPoints().GetPoint(4), TFPoint{1, 3.2, 2.5}, 1e-9);
  // 24 points per fit segment: 40 × 24 = 960.
  EXPECT_EQ(H.GetPointCount(), 40 * 24);
  ExpectPointNear(H.GetPointByIndex(H.GetPointCount() - 1), TFPoint{-3, 1, 7});
  EXPECT_EQ(H.GetEntType(), ceHelix);
  const TFRect B = H.GetBox();
  EXPECT_NEAR(B.Z1(), 2.0, 1e-6);
  EXPECT_NEAR(B.Z2(), 7.0, 1e-6);
  // The flattened curve may bulge past the fit points, so X gets 0.1 beyond centre ± the end
  // radius 4.
  EXPECT_LE(B.Right(), 1 + 4 + 0.1);
  EXPECT_GE(B.Left(), 1 - 4 - 0.1);

  // Loaded again rebuilds the same fit points (they are derived).
  H.Loaded(Doc.Get());
  // The fit points are rebuilt, not appended, so the count stays 41.
  EXPECT_EQ(H.GetFitCount(), 41);

  // Clockwise turns the other way.
  H.SetClockwise(1);
  H.Loaded(Doc.Get());
  // Clockwise, the quarter-turn point is mirrored across the centre's Y: 1 - 2.2 = -1.2.
  ExpectPointNear(H.GetFitPoints().GetPoint(4), TFPoint{1, -1.2, 2.5}, 1e-9);
}

TEST_F(Curves, AHelixWithoutTurnsHasNoPoints) {
  // Zero, negative, NaN, infinite and very large turn counts all give an empty helix.
  const double Cases[] = {0.0, -1.0, -0.01, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 1e12};
  for (double Turns : Cases) {
    TqdCADHelix H;
    H.SetStart(TFPoint{1, 0, 0});
    H.SetRadius(1.0);
    H.SetTurnHeight(1.0);
    H.SetTurns(Turns);
    H.GetControlPoints().Add(TFPoint{5, 5, 5});  // emptied by Loaded
    H.Loaded(Doc.Get());
    EXPECT_EQ(H.GetFitCount(), 0) << Turns;
    EXPECT_EQ(H.GetControlCount(), 0) << Turns;
    EXPECT_EQ(H.GetPointCount(), 0) << Turns;
  }
  // A small positive count still makes one segment.
  TqdCADHelix H;
  H.SetStart(TFPoint{1, 0, 0});
  H.SetRadius(1.0);
  H.SetTurns(0.01);
  H.Loaded(Doc.Get());
  // 0.01 turns still give two fit points, the start and the end.
  EXPECT_EQ(H.GetFitCount(), 2);
}

// ---------------------------------------------------------------- document

TEST_F(Curves, CurvesLoadThroughTheDocumentAndAreFoundByClass) {
  TqdDXFBlock* B = Doc->GetCurrentBlock();
  auto* C = new TqdDXFCircle();
  C->SetRadius(1.0);
  B->AddEntity(C);
  // Loads gives the entity a nonzero handle and its converter and generates its points, 49 at the
  // default part count.
  Doc->Loads(C);
  EXPECT_NE(C->GetHandle(), 0u);
  EXPECT_EQ(C->GetConverter(), Doc.Get());
  EXPECT_EQ(C->GetPointCount(), 49);
  const std::unique_ptr<TqdDXFEntity> H = CreateEntityOfClass(TqdCADHelix::StaticClassInfo());
  // A helix created from its class info is a spline.
  EXPECT_TRUE(H->Is<TqdDXFSpline>());
  EXPECT_EQ(H->GetDescription(), "HELIX");
  EXPECT_EQ(C->GetDescription(), "CIRCLE");

  // The lookup below finds classes by name in either case, as "circle" and "ARC" show.
  InitializeDocumentClasses();
  const struct {
    const char* Name;
    const TClassInfo* Info;
  } Names[] = {{"circle", &TqdDXFCircle::StaticClassInfo()},
               {"ARC", &TqdDXFArc::StaticClassInfo()},
               {"ellipse", &TqdDXFEllipse::StaticClassInfo()},
               {"spline", &TqdDXFSpline::StaticClassInfo()},
               {"helix", &TqdCADHelix::StaticClassInfo()}};
  for (const auto& N : Names) EXPECT_EQ(FindEntityClass(N.Name), N.Info) << N.Name;
}

}  // namespace
}  // namespace qd
