/*
 * Tests for the generator that turns bulge arcs, quadratic Beziers, cubic B-splines and NURBS into
 * sequences of points. Each test builds a TqdGeneratorShapeEdge and points its output at a list or
 * at a callback pair. It then calls a Generate method and checks the emitted points against
 * reference values from the local Bezier and distance helpers. Part counts and quality must be set
 * before generating, because they fix the point counts and the flatness limits. The lock test
 * shares one generator between threads and relies on each generating call holding the lock for its
 * whole run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction.h"
#include "foundation/qdLists.h"

using namespace qd;

namespace {

// Used both to wrap angle differences into [-Pi, Pi] and to convert sweeps between radians and
// degrees.
constexpr double Pi = 3.14159265358979323846;
// NaN and Inf feed the cases where a non-finite bulge, step or control point must still end the
// call.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A sequence of control points as the spline routines read it.
class TPoints : public IqdCollectionPoints {
public:
  // The initializer-list form serves literal point sets; the vector form also accepts an empty or
  // generated list.
  TPoints(std::initializer_list<TFPoint> Points) : Points_(Points) {}
  explicit TPoints(std::vector<TFPoint> Points) : Points_(std::move(Points)) {}
  // at() throws std::out_of_range for a bad index, so a generator that asks for a control point
  // beyond the list fails the test instead of reading past the vector.
  void GetPoint(int32_t Index, TFPoint& P) const override { P = Points_.at(static_cast<size_t>(Index)); }
  int32_t GetPointCount() const override { return static_cast<int32_t>(Points_.size()); }

private:
  // The points are held by value, so the collection stays valid for the whole generating call.
  std::vector<TFPoint> Points_;
};

::testing::AssertionResult PointNear(const TFPoint& A, const TFPoint& B, double Tol = 1e-9) {
  // Each coordinate is compared on its own against Tol, inclusively, so Tol 0 demands exact
  // equality and any NaN coordinate fails.
  if (std::fabs(A.X - B.X) <= Tol && std::fabs(A.Y - B.Y) <= Tol && std::fabs(A.Z - B.Z) <= Tol)
    return ::testing::AssertionSuccess();
  // Both points are printed so a failing comparison shows the full coordinates.
  return ::testing::AssertionFailure() << "(" << A.X << ", " << A.Y << ", " << A.Z << ") vs (" << B.X << ", " << B.Y
                                       << ", " << B.Z << ")";
}

// Values are appended as floats, so knots and weights are held in single precision; the
// quarter-circle test loosens its tolerance to 1e-7 for that reason.
void Fill(TqdSingleList& L, std::initializer_list<float> Values) {
  for (float v : Values) L.Add(v);
}

// Copies the list into a vector so tests can use front, back and plain indexing.
std::vector<TFPoint> Items(const TFPointList& L) {
  std::vector<TFPoint> r;
  for (int32_t i = 0; i < L.GetCount(); ++i) r.push_back(L.GetPoint(i));
  return r;
}

// Bernstein form of the quadratic with weights (1-T)^2, 2T(1-T) and T^2. At T = 0.5 these are 1/4,
// 1/2 and 1/4. Z is 0 because the generator emits quadratic points with Z 0.
TFPoint QuadBezier(const TFPoint& P0, const TFPoint& P1, const TFPoint& P2, double T) {
  const double a = (1 - T) * (1 - T), b = 2 * T * (1 - T), c = T * T;
  return {a * P0.X + b * P1.X + c * P2.X, a * P0.Y + b * P1.Y + c * P2.Y, 0.0};
}

// Degree-3 Bernstein form in all three coordinates; P needs four points. At T = 0.5 it gives (P0 +
// 3 P1 + 3 P2 + P3) / 8.
TFPoint CubicBezier(const std::vector<TFPoint>& P, double T) {
  const double s = 1 - T;
  const double b0 = s * s * s, b1 = 3 * T * s * s, b2 = 3 * T * T * s, b3 = T * T * T;
  return {b0 * P[0].X + b1 * P[1].X + b2 * P[2].X + b3 * P[3].X, b0 * P[0].Y + b1 * P[1].Y + b2 * P[2].Y + b3 * P[3].Y,
          b0 * P[0].Z + b1 * P[1].Z + b2 * P[2].Z + b3 * P[3].Z};
}

// Projects P onto AB in the XY plane, clamps the parameter to [0, 1] and measures to that foot. A
// zero-length segment uses t = 0, which is the distance to A. Example: P (1, 1), A (0, 0), B (2,
// 0) gives t 0.5, foot (1, 0), distance 1.
double DistToSegment(const TFPoint& P, const TFPoint& A, const TFPoint& B) {
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((P.X - A.X) * dx + (P.Y - A.Y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(P.X - (A.X + t * dx), P.Y - (A.Y + t * dy));
}

}  // namespace

// ---------------------------------------------------------------- settings

TEST(GeneratorSettings, DefaultsAfterCreate) {
  TqdGeneratorShapeEdge g;
  EXPECT_EQ(g.GetNumberCirclePart(), 48);
  EXPECT_EQ(g.GetNumberSplinePart(), 24);
  EXPECT_EQ(g.GetQuality(), 0);
  EXPECT_EQ(g.GetMaxDepth(), 16);
  EXPECT_EQ(g.GetOutputKind(), 0);
  EXPECT_EQ(g.GetOutputTarget(), nullptr);
  EXPECT_FALSE(g.HasOutput());
  // Creating through the class info must yield an object of this exact class; the unique_ptr owns
  // it and deletes it.
  std::unique_ptr<TObject> made(TqdGeneratorShapeEdge::StaticClassInfo().Create());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Is<TqdGeneratorShapeEdge>());
}

TEST(GeneratorSettings, PartCountsAreClamped) {
  struct Case {
    int32_t In, Out;
  };
  // Counts below 3 become 3 and counts above 255 become 255. Negative inputs land on 255, not 3,
  // as the -1 and -1000 cases expect.
  const Case cases[] = {{2, 3}, {0, 3}, {3, 3}, {4, 4}, {48, 48}, {255, 255}, {256, 255}, {1000, 255}, {-1, 255},
                        {-1000, 255}};
  for (const Case& c : cases) {
    TqdGeneratorShapeEdge g;
    g.SetNumberCirclePart(c.In);
    g.SetNumberSplinePart(c.In);
    EXPECT_EQ(g.GetNumberCirclePart(), c.Out) << c.In;
    EXPECT_EQ(g.GetNumberSplinePart(), c.Out) << c.In;
    // The static ClampPartCount must agree with both setters, so either can serve as the
    // reference.
    EXPECT_EQ(TqdGeneratorShapeEdge::ClampPartCount(c.In), c.Out) << c.In;
  }
}

TEST(GeneratorSettings, QualityGivesFlatnessLimits) {
  struct Case {
    int32_t In;
    uint8_t Quality;
    double Q;
  };
  // Inputs above 6 and negative inputs both settle at quality 6. Qualities 0 and 4 share the
  // factor Q 1.0.
  const Case cases[] = {{0, 0, 1.0}, {1, 1, 1e-6}, {2, 2, 0.005}, {3, 3, 0.1}, {4, 4, 1.0},
                        {5, 5, 5.0}, {6, 6, 10.0}, {9, 6, 10.0},  {-1, 6, 10.0}};
  for (const Case& c : cases) {
    TqdGeneratorShapeEdge g;
    g.SetQuality(c.In);
    EXPECT_EQ(g.GetQuality(), c.Quality) << c.In;
    // Both limits come from Q. For quality 2, Q 0.005 gives a distance factor of 0.5 / 0.000025 =
    // 20000 and a collinear tolerance of 4 / 0.005 = 800.
    EXPECT_DOUBLE_EQ(g.GetDistanceToleranceFactor(), 0.5 / (c.Q * c.Q)) << c.In;
    EXPECT_DOUBLE_EQ(g.GetCollinearTolerance(), 4.0 / c.Q) << c.In;
    // Quality never changes the recursion depth limit.
    EXPECT_EQ(g.GetMaxDepth(), 16);
  }
}

// ---------------------------------------------------------------- output targets

namespace {

// Add procedure for the pointer-vector output: it pushes a heap copy, which FreePoints later
// deletes.
void PushCopy(void* Target, const TFPoint& P) { static_cast<std::vector<void*>*>(Target)->push_back(new TFPoint(P)); }

// Scales by 10 so a test can tell a point made by this create callback from one copied by
// PushCopy.
void* MakeRawPoint(double X, double Y, double Z) { return new TFPoint{X * 10, Y * 10, Z * 10}; }

// Deletes each entry as a TFPoint and clears the vector so the next case starts empty.
void FreePoints(std::vector<void*>& V) {
  for (void* p : V) delete static_cast<TFPoint*>(p);
  V.clear();
}

}  // namespace

// Output kinds by target type: 2 for a 3D point list, 3 for a 2D point list, 4 for a double list,
// 5 for another list type and 0 for null.
TEST(GeneratorOutput, EachKindStoresThePoint) {
  const TFPoint p{1.5, -2.5, 3.25};
  TqdGeneratorShapeEdge g;

  TFPointList points;
  g.SetOutputList(&points);
  EXPECT_EQ(g.GetOutputKind(), 2);
  EXPECT_TRUE(g.HasOutput());
  g.AddPoint(p);
  ASSERT_EQ(points.GetCount(), 1);
  EXPECT_TRUE(PointNear(points.GetPoint(0), p, 0));

  TF2DPointList points2;
  g.SetOutputList(&points2);
  EXPECT_EQ(g.GetOutputKind(), 3);
  g.AddPoint(p);
  ASSERT_EQ(points2.GetCount(), 1);
  // The 2D list keeps X and Y only; Z 3.25 is dropped.
  EXPECT_EQ(points2.GetPoint(0).X, 1.5);
  EXPECT_EQ(points2.GetPoint(0).Y, -2.5);

  TqdDoubleList doubles;
  g.SetOutputList(&doubles);
  EXPECT_EQ(g.GetOutputKind(), 4);
  g.AddPoint(p);
  // A double list gets three values per point, in X, Y, Z order.
  ASSERT_EQ(doubles.GetCount(), 3);
  EXPECT_EQ(doubles.GetItem(0), 1.5);
  EXPECT_EQ(doubles.GetItem(1), -2.5);
  EXPECT_EQ(doubles.GetItem(2), 3.25);

  // A list of another type is a target that receives nothing.
  TqdSingleList singles;
  g.SetOutputList(&singles);
  EXPECT_EQ(g.GetOutputKind(), 5);
  EXPECT_FALSE(g.HasOutput());
  g.AddPoint(p);
  EXPECT_EQ(singles.GetCount(), 0);

  g.SetOutputList(nullptr);
  EXPECT_EQ(g.GetOutputKind(), 0);
  EXPECT_FALSE(g.HasOutput());
  g.AddPoint(p);  // nowhere to go, no crash
}

// Kind 1 is a plain pointer vector filled through callbacks.
TEST(GeneratorOutput, PointerVectorThroughCallbacks) {
  const TFPoint p{1, 2, 3};
  TqdGeneratorShapeEdge g;
  std::vector<void*> v;

  // The create callback wins over the add procedure.
  g.SetOutputTList(&v, &PushCopy, &MakeRawPoint);
  EXPECT_EQ(g.GetOutputKind(), 1);
  EXPECT_TRUE(g.HasOutput());
  g.AddPoint(p);
  ASSERT_EQ(v.size(), 1u);
  // The stored point is the 10x one and there is only one entry, so when both callbacks are given
  // only the create callback ran, and its pointer landed in the vector.
  EXPECT_TRUE(PointNear(*static_cast<TFPoint*>(v[0]), {10, 20, 30}, 0));
  FreePoints(v);

  // NewFPoint serves as a create callback as it is.
  g.SetOutputTList(&v, nullptr, &NewFPoint);
  g.AddPoint(p);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(PointNear(*static_cast<TFPoint*>(v[0]), p, 0));
  FreePoints(v);

  // The cast picks the create-callback overload with a null create function, leaving only
  // PushCopy.
  g.SetOutputTList(&v, &PushCopy, static_cast<TqdCreatePointFunc>(nullptr));
  EXPECT_TRUE(g.HasOutput());
  g.AddPoint(p);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(PointNear(*static_cast<TFPoint*>(v[0]), p, 0));
  FreePoints(v);

  // Neither callback: no output, and adding does nothing.
  g.SetOutputTList(&v, nullptr, static_cast<TqdCreatePointFunc>(nullptr));
  // The kind stays 1 with a target but no callbacks, yet HasOutput is false.
  EXPECT_EQ(g.GetOutputKind(), 1);
  EXPECT_FALSE(g.HasOutput());
  g.AddPoint(p);
  EXPECT_TRUE(v.empty());

  // A null target resets the kind to 0 even when both callbacks are given.
  g.SetOutputTList(nullptr, &PushCopy, &MakeRawPoint);
  EXPECT_EQ(g.GetOutputKind(), 0);
  EXPECT_FALSE(g.HasOutput());

  // Setting a list afterwards clears the callbacks.
  g.SetOutputTList(&v, &PushCopy, &MakeRawPoint);
  TFPointList points;
  g.SetOutputList(&points);
  g.AddPoint(p);
  // The earlier callbacks no longer fire: nothing reaches the vector after the switch to a list.
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(points.GetCount(), 1);
}

// ---------------------------------------------------------------- bulge arcs

TEST(BulgeArc, ArcRecordOfKnownSegments) {
  // A bulge is tan of a quarter of the included angle, so tan(Pi/8) gives 90 degrees, 1 gives 180
  // and -1/q gives -270.
  const double q = std::tan(Pi / 8);  // a quarter circle
  struct Case {
    TFPoint P1, P2;
    double Bulge;
    bool Normalize;
    TFPoint Center;
    double Radius, Start, End;
  };
  // A clockwise arc is recorded counter-clockwise from P2 to P1. In the -1 case P2 sits at -180
  // degrees and P1 at 0. Normalizing moves -180 to 180. In the last case the centre (-1, 0) sees
  // P2 at 45 and P1 at 315.
  const Case cases[] = {
      {{1, 0, 0}, {-1, 0, 0}, 1, false, {0, 0, 0}, 1, 0, 180},       // counter-clockwise half circle
      {{1, 0, 0}, {-1, 0, 0}, 1, true, {0, 0, 0}, 1, 0, 180},
      {{1, 0, 0}, {-1, 0, 0}, -1, false, {0, 0, 0}, 1, -180, 0},     // clockwise: the lower half
      {{1, 0, 0}, {-1, 0, 0}, -1, true, {0, 0, 0}, 1, 180, 0},       // into [0, 360): 180 to 0 passes 270
      {{1, 0, 5}, {0, 1, 9}, q, false, {0, 0, 5}, 1, 0, 90},         // centre takes P1.Z
      {{0, 1, 0}, {1, 0, 0}, -q, false, {0, 0, 0}, 1, 0, 90},
      {{3, 2, 0}, {1, 4, 0}, q, false, {1, 2, 0}, 2, 0, 90},
      {{0, -1, 0}, {0, 1, 0}, -1.0 / q, false, {-1, 0, 0}, std::sqrt(2.0), 45, 315},  // clockwise 270 degrees
  };
  for (const Case& c : cases) {
    // The record starts zeroed so stale fields cannot pass the checks.
    TqdBulgeArc arc{};
    BulgeToArc(c.P1, c.P2, c.Normalize, c.Bulge, arc);
    SCOPED_TRACE(::testing::Message() << "bulge " << c.Bulge << " normalize " << c.Normalize);
    EXPECT_TRUE(PointNear(arc.Center, c.Center));
    EXPECT_NEAR(arc.Radius, c.Radius, 1e-12);
    EXPECT_NEAR(arc.StartAngle, c.Start, 1e-9);
    EXPECT_NEAR(arc.EndAngle, c.End, 1e-9);
    TFPoint center;
    // BulgeCenter alone must find the same centre as the full arc record.
    BulgeCenter(c.P1, c.P2, center, c.Bulge);
    EXPECT_TRUE(PointNear(center, c.Center));
  }
}

TEST(BulgeArc, EmitsPartsPlusOnePointsOnTheCircle) {
  struct Case {
    TFPoint P1, P2;
    double Bulge;
    int32_t Parts;
  };
  // The cases include a nearly full circle from bulge 50 on a 1e-3 chord, and a clockwise sweep of
  // about 286 degrees from bulge -3 split into 255 parts.
  const Case cases[] = {
      {{1, 0, 0}, {-1, 0, 0}, 1, 48},   {{1, 0, 0}, {-1, 0, 0}, -1, 48}, {{2, 1, 0}, {5, 3, 0}, 0.1, 3},
      {{2, 1, 0}, {5, 3, 0}, -3, 255},  {{-4, 7, 0}, {6, -2, 0}, 0.7, 17}, {{0, 0, 0}, {1e-3, 0, 0}, 50, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bulge " << c.Bulge << " parts " << c.Parts);
    TqdGeneratorShapeEdge g;
    g.SetNumberCirclePart(c.Parts);
    TFPointList out;
    g.SetOutputList(&out);
    TqdBulgeArc arc{};
    g.GenerateBulgeArc(c.P1, c.P2, c.Bulge, arc);
    const auto pts = Items(out);
    ASSERT_EQ(static_cast<int32_t>(pts.size()), c.Parts + 1);
    // The end points are emitted exactly, not recomputed from the circle.
    EXPECT_TRUE(PointNear(pts.front(), c.P1, 0));
    EXPECT_TRUE(PointNear(pts.back(), c.P2, 0));
    // Every point on the circle, equal angular steps with the bulge's sense.
    const double sweep = 4 * std::atan(c.Bulge);  // signed included angle
    // The tolerance grows with the radius, since absolute rounding error on a large circle grows
    // with it.
    const double tol = 1e-9 * std::max(1.0, arc.Radius);
    for (size_t k = 0; k < pts.size(); ++k) {
      EXPECT_NEAR(std::hypot(pts[k].X - arc.Center.X, pts[k].Y - arc.Center.Y), arc.Radius, tol) << k;
      if (k == 0) continue;
      const double a0 = std::atan2(pts[k - 1].Y - arc.Center.Y, pts[k - 1].X - arc.Center.X);
      const double a1 = std::atan2(pts[k].Y - arc.Center.Y, pts[k].X - arc.Center.X);
      // atan2 jumps at +-Pi, so the raw difference is wrapped into [-Pi, Pi] before comparing.
      double d = a1 - a0;
      while (d > Pi) d -= 2 * Pi;
      while (d < -Pi) d += 2 * Pi;
      // remainder wraps the expected step the same way, for sweeps whose single step would pass
      // Pi.
      const double expected = std::remainder(sweep / c.Parts, 2 * Pi);
      EXPECT_NEAR(d, expected, 1e-7) << k;
    }
    // The record's sweep is the bulge's included angle.
    EXPECT_NEAR(arc.EndAngle - arc.StartAngle, std::fabs(sweep) * 180 / Pi, 1e-7);
  }
}

TEST(BulgeArc, DirectionFollowsTheBulgeSign) {
  // With bulge +-1 the arc is a half circle from (1, 0) to (-1, 0), so its middle is (0, 1) or (0,
  // -1).
  TqdGeneratorShapeEdge g;  // 48 parts: point 24 is the arc's middle
  for (double bulge : {1.0, -1.0}) {
    TFPointList out;
    g.SetOutputList(&out);
    TqdBulgeArc arc{};
    g.GenerateBulgeArc({1, 0, 0}, {-1, 0, 0}, bulge, arc);
    ASSERT_EQ(out.GetCount(), 49);
    EXPECT_TRUE(PointNear(out.GetPoint(24), {0, bulge, 0}, 1e-12)) << bulge;
    // The first step after P1 shows the turning sense: above the X axis for a positive bulge,
    // below for a negative one.
    EXPECT_EQ(out.GetPoint(1).Y > 0, bulge > 0) << bulge;
  }
}

TEST(BulgeArc, ZRunsLinearlyOverTheParts) {
  struct Case {
    double Z1, Z2;
    int32_t Parts;
  };
  // Z may rise, fall or stay flat, and part counts run from 3 to 255.
  const Case cases[] = {{0, 48, 48}, {0, 15, 48}, {10, -5, 3}, {-2, 2, 255}, {7, 7, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Z1 << " -> " << c.Z2 << " over " << c.Parts);
    TqdGeneratorShapeEdge g;
    g.SetNumberCirclePart(c.Parts);
    TFPointList out;
    g.SetOutputList(&out);
    TqdBulgeArc arc{};
    g.GenerateBulgeArc({1, 0, c.Z1}, {0, 1, c.Z2}, 0.4, arc);
    ASSERT_EQ(out.GetCount(), c.Parts + 1);
    const double lo = std::min(c.Z1, c.Z2), hi = std::max(c.Z1, c.Z2);
    for (int32_t k = 0; k <= c.Parts; ++k) {
      const double z = out.GetPoint(k).Z;
      // Z of point k is Z1 + (Z2 - Z1) k / Parts; for 0 to 15 over 48 parts, point 16 has Z 5.
      EXPECT_NEAR(z, c.Z1 + (c.Z2 - c.Z1) * k / c.Parts, 1e-12) << k;
      EXPECT_GE(z, lo - 1e-12);
      EXPECT_LE(z, hi + 1e-12);
    }
    EXPECT_EQ(out.GetLast().Z, c.Z2);
    // The centre takes P1's Z, not a mean of the two ends.
    EXPECT_EQ(arc.Center.Z, c.Z1);
  }
  // With 48 parts from 0 to 48 the k-th point has Z k exactly.
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  TqdBulgeArc arc{};
  g.GenerateBulgeArc({1, 0, 0}, {-1, 0, 48}, 1, arc);
  // From 0 to 48 over 48 parts, each step adds exactly 1, so the values need no tolerance.
  for (int32_t k = 0; k <= 48; ++k) EXPECT_EQ(out.GetPoint(k).Z, k);
}

TEST(BulgeArc, WithoutOutputOnlyTheRecord) {
  TqdGeneratorShapeEdge g;
  TqdBulgeArc arc{};
  // With no output set, only the record is filled.
  g.GenerateBulgeArc({1, 0, 0}, {-1, 0, 0}, 1, arc);
  EXPECT_NEAR(arc.Radius, 1, 1e-12);
  // A list type that takes no points stays empty too.
  TqdSingleList singles;
  g.SetOutputList(&singles);
  g.GenerateBulgeArc({1, 0, 0}, {-1, 0, 0}, 1, arc);
  EXPECT_EQ(singles.GetCount(), 0);
}

// Negative zero must count as zero as well.
TEST(BulgeArc, NoArcForAZeroOrNonFiniteBulge) {
  for (double bulge : {0.0, -0.0, NaN, Inf, -Inf}) {
    SCOPED_TRACE(bulge);
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    // The record is preset to 9s to show that the call overwrites it with zeros.
    TqdBulgeArc arc{{9, 9, 9}, 9, 9, 9};
    g.GenerateBulgeArc({1, 2, 3}, {4, 6, 8}, bulge, arc);
    EXPECT_TRUE(PointNear(arc.Center, {0, 0, 0}, 0));
    EXPECT_EQ(arc.Radius, 0);
    EXPECT_EQ(arc.StartAngle, 0);
    EXPECT_EQ(arc.EndAngle, 0);
    // The segment falls back to a straight line, emitting just its two end points.
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_TRUE(PointNear(out.GetPoint(0), {1, 2, 3}, 0));
    EXPECT_TRUE(PointNear(out.GetPoint(1), {4, 6, 8}, 0));
    TFPoint c;
    BulgeCenter({1, 2, 3}, {4, 6, 8}, c, bulge);
    // The fallback centre is the chord midpoint in XY, ((1+4)/2, (2+6)/2), with Z taken from P1,
    // not the midpoint Z 5.5.
    EXPECT_TRUE(PointNear(c, {2.5, 4, 3}, 0));
  }
}

// ---------------------------------------------------------------- quadratic Bezier

TEST(QuadBezier, CollinearControlPointGivesTheMidpoint) {
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  // Control point on the chord (a = 0); g = (P1-P0)+(P1-P2) is within 4.
  g.GenerateQuadBezier({0, 0, 5}, {4, 0, 5}, {10, 0, 5});
  ASSERT_EQ(out.GetCount(), 1);
  // Only interior points are emitted; the end points are left to the caller. Here the one point is
  // the curve at t 0.5: 0.25*0 + 0.5*4 + 0.25*10 = 4.5.
  EXPECT_TRUE(PointNear(out.GetPoint(0), {4.5, 0, 0}, 0));  // Z of emitted points is 0
}

TEST(QuadBezier, CoarsestQualityGivesOnePoint) {
  TqdGeneratorShapeEdge g;
  // Quality 1 has Q 1e-6, so its distance factor 0.5e12 accepts the curve at the first split and
  // leaves only the midpoint, (50, 50).
  g.SetQuality(1);
  TFPointList out;
  g.SetOutputList(&out);
  const TFPoint p0{0, 0, 0}, p1{50, 100, 0}, p2{100, 0, 0};
  g.GenerateQuadBezier(p0, p1, p2);
  ASSERT_EQ(out.GetCount(), 1);
  EXPECT_TRUE(PointNear(out.GetPoint(0), QuadBezier(p0, p1, p2, 0.5), 0));
}

TEST(QuadBezier, PolylineStaysWithinTheQualityBound) {
  const TFPoint p0{0, 0, 0}, p1{30, 80, 0}, p2{100, 10, 0};
  int32_t previousCount = 0;
  // In Q order these qualities are 0.005, 0.1, 1.0, 5.0 and 10.0, so each must emit at least as
  // many points as the one before.
  for (int32_t quality : {2, 3, 0, 5, 6}) {  // coarse to fine
    SCOPED_TRACE(quality);
    TqdGeneratorShapeEdge g;
    g.SetQuality(quality);
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateQuadBezier(p0, p1, p2);
    // The end points are added here because the generator emits only interior points.
    std::vector<TFPoint> poly{p0};
    for (const TFPoint& p : Items(out)) poly.push_back(p);
    poly.push_back(p2);
    EXPECT_GE(out.GetCount(), previousCount);
    previousCount = out.GetCount();

    // Every emitted point lies on the curve, in curve order.
    double lastT = 0;
    for (size_t i = 1; i + 1 < poly.size(); ++i) {
      double bestT = 0, best = 1e300;
      // A brute-force search over 65537 parameter values finds each point's nearest curve
      // parameter. A distance under 1e-9 puts the point on the curve, and a rising parameter puts
      // it in curve order.
      for (int s = 0; s <= 65536; ++s) {
        const double t = s / 65536.0;
        const TFPoint c = QuadBezier(p0, p1, p2, t);
        const double d = std::hypot(c.X - poly[i].X, c.Y - poly[i].Y);
        if (d < best) best = d, bestT = t;
      }
      EXPECT_LT(best, 1e-9) << i;
      EXPECT_GT(bestT, lastT) << i;
      lastT = bestT;
    }
    // The curve never strays from the polyline by more than sqrt(0.5)/q.
    const double q = BezierQualityTable[quality];
    double worst = 0;
    for (int s = 0; s <= 2000; ++s) {
      const TFPoint c = QuadBezier(p0, p1, p2, s / 2000.0);
      double d = 1e300;
      // Each of 2001 curve samples is measured against every polyline segment, and the worst
      // nearest distance is kept.
      for (size_t i = 0; i + 1 < poly.size(); ++i) d = std::min(d, DistToSegment(c, poly[i], poly[i + 1]));
      worst = std::max(worst, d);
    }
    EXPECT_LE(worst, std::sqrt(0.5) / q);
  }
  EXPECT_GT(previousCount, 16);  // the finest quality really subdivides
}

TEST(QuadBezier, RecursionIsBoundedAndNeedsOutput) {
  TqdGeneratorShapeEdge g;
  g.SetQuality(6);
  // Without output nothing happens.
  g.GenerateQuadBezier({0, 0, 0}, {1e12, 1e12, 0}, {2e12, 0, 0});
  TFPointList out;
  g.SetOutputList(&out);
  // So large that pieces stay curved at the depth limit: those are dropped,
  // and the count stays within 2^16.
  g.GenerateQuadBezier({0, 0, 0}, {1e12, 1e12, 0}, {2e12, 0, 0});
  // The depth limit of 16 bounds the splits, so at most 2^16 points can come out.
  EXPECT_LE(out.GetCount(), 1 << 16);
  // Non-finite input ends too.
  g.GenerateQuadBezier({0, 0, 0}, {NaN, 1, 0}, {2, 0, 0});
  EXPECT_LE(out.GetCount(), 1 << 16);
}

// ---------------------------------------------------------------- cubic B-spline

TEST(CubicBSpline, ClampedSingleSpanIsTheBezier) {
  const std::vector<TFPoint> cp{{0, 0, 0}, {1, 3, 1}, {4, 3, 2}, {5, 0, 3}};
  TPoints points(cp);
  TqdSingleList knots;
  // Eight clamped knots for four control points give one span, which equals the cubic Bezier on
  // those points.
  Fill(knots, {0, 0, 0, 0, 1, 1, 1, 1});
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateCubicBSpline(points, knots, 0.25);
  const auto pts = Items(out);
  // The output is the first control point, evaluations at u 0, 0.25, 0.5 and 0.75, then the last
  // control point: six points. u = 1 is not stepped to; the end comes from the control point.
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_TRUE(PointNear(pts[0], cp[0], 0));
  const double us[] = {0, 0.25, 0.5, 0.75};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(PointNear(pts[1 + i], CubicBezier(cp, us[i]), 1e-12)) << us[i];
  EXPECT_TRUE(PointNear(pts[5], cp[3], 0));
  EXPECT_EQ(knots.GetCount(), 8);  // already long enough: unchanged
}

TEST(CubicBSpline, UniformKnotsGiveTheKnotPoints) {
  // Uniform knots 0..8 and 5 control points: spans 3 and 4; at a knot the
  // curve point is (P[a-3] + 4 P[a-2] + P[a-1]) / 6.
  std::vector<TFPoint> cp{{0, 0, 0}, {2, 6, 0}, {5, -1, 3}, {8, 4, 0}, {12, 0, 6}};
  TPoints points(cp);
  TqdSingleList knots;
  // Five control points need n + 4 = 9 knots; with uniform knots only the intervals [3, 4) and [4,
  // 5) are spans.
  Fill(knots, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateCubicBSpline(points, knots, 0.5);
  const auto pts = Items(out);
  // Step 0.5 gives two evaluations in each of the two spans, plus the start and end control
  // points.
  ASSERT_EQ(pts.size(), 1u + 2 * 2 + 1u);
  auto knotPoint = [&](int a) {
    // The uniform cubic weights at a knot are 1/6, 4/6 and 1/6. For a = 3, X is (0 + 8 + 5) / 6 =
    // 13/6.
    return TFPoint{(cp[a - 3].X + 4 * cp[a - 2].X + cp[a - 1].X) / 6, (cp[a - 3].Y + 4 * cp[a - 2].Y + cp[a - 1].Y) / 6,
                   (cp[a - 3].Z + 4 * cp[a - 2].Z + cp[a - 1].Z) / 6};
  };
  // pts[1] is u = 3 and pts[3] is u = 4, each the first evaluation of its span.
  EXPECT_TRUE(PointNear(pts[1], knotPoint(3), 1e-12));
  EXPECT_TRUE(PointNear(pts[3], knotPoint(4), 1e-12));
  EXPECT_TRUE(PointNear(pts.back(), cp.back(), 0));
}

TEST(CubicBSpline, FewerThanFourPointsGiveTheEnds) {
  TPoints points{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
  TqdSingleList knots;
  // Three points skip the spline entirely, but the knot list is still padded to n + 4 by repeating
  // its last knot.
  Fill(knots, {0, 0, 0, 1, 1, 1});
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateCubicBSpline(points, knots, 0.1);
  ASSERT_EQ(out.GetCount(), 2);
  EXPECT_TRUE(PointNear(out.GetPoint(0), {0, 0, 0}, 0));
  EXPECT_TRUE(PointNear(out.GetPoint(1), {2, 0, 1}, 0));
  EXPECT_EQ(knots.GetCount(), 7);  // grown to n + 4
  EXPECT_EQ(knots.GetLast(), 1.0f);
}

TEST(CubicBSpline, ShortKnotListsGrowByTheLastKnot) {
  struct Case {
    std::vector<float> Knots;
    int32_t Points;
    std::vector<float> Grown;
  };
  // An empty list grows with zeros, so a lone point gets five 0 knots; {0, 2} for five points gets
  // seven more 2s.
  const Case cases[] = {
      {{0, 0, 0, 0, 1, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {{0, 2}, 5, {0, 2, 2, 2, 2, 2, 2, 2, 2}},
      {{}, 1, {0, 0, 0, 0, 0}},
      {{0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},  // longer stays as it is
  };
  for (const Case& c : cases) {
    std::vector<TFPoint> cp;
    for (int32_t i = 0; i < c.Points; ++i) cp.push_back({double(i), double(i * i), 0});
    TPoints points(cp);
    TqdSingleList knots;
    for (float k : c.Knots) knots.Add(k);
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateCubicBSpline(points, knots, 0.25);
    ASSERT_EQ(knots.GetCount(), static_cast<int32_t>(c.Grown.size()));
    for (int32_t i = 0; i < knots.GetCount(); ++i) EXPECT_EQ(knots.GetItem(i), c.Grown[i]) << i;
    // Whatever the knots, the output starts and ends on the first and last control points.
    EXPECT_TRUE(PointNear(out.GetFirst(), cp.front(), 0));
    EXPECT_TRUE(PointNear(out.GetLast(), cp.back(), 0));
  }
}

TEST(CubicBSpline, BadInputEndsWithoutIntermediatePoints) {
  std::vector<TFPoint> cp{{0, 0, 0}, {1, 3, 0}, {4, 3, 0}, {5, 0, 0}};
  TPoints points(cp);
  // Zero, negative and non-finite steps cannot advance u, so the span loop must be left without
  // evaluating.
  for (double step : {0.0, -0.25, NaN, -Inf}) {
    SCOPED_TRACE(step);
    TqdSingleList knots;
  Fill(knots, {0, 0, 0, 0, 1, 1, 1, 1});
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateCubicBSpline(points, knots, step);  // must return
    ASSERT_EQ(out.GetCount(), 2);
    EXPECT_TRUE(PointNear(out.GetPoint(0), cp[0], 0));
    EXPECT_TRUE(PointNear(out.GetPoint(1), cp[3], 0));
  }
  // A step too small to move u past a large knot value stops the span.
  {
    TqdSingleList knots;
  // Near 1e7 a double has a spacing of about 1.9e-9, so adding 1e-12 leaves u unchanged. The loop
  // must notice this and stop after its first evaluation.
  Fill(knots, {1e7f, 1e7f, 1e7f, 1e7f, 1e7f + 1, 1e7f + 1, 1e7f + 1, 1e7f + 1});
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateCubicBSpline(points, knots, 1e-12);
    EXPECT_EQ(out.GetCount(), 3);  // start, the one point at the span's start, end
  }
  // An empty collection emits nothing and leaves the knots alone.
  {
    // An empty collection has no first point to emit, so nothing at all comes out.
    TPoints none(std::vector<TFPoint>{});
    TqdSingleList knots;
  Fill(knots, {0, 1});
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateCubicBSpline(none, knots, 0.25);
    EXPECT_EQ(out.GetCount(), 0);
    EXPECT_EQ(knots.GetCount(), 2);
  }
  // A knot list that refuses duplicates cannot grow: no hang, no read past
  // it, and the curve still ends at the last control point.
  {
    TqdSingleList knots;
  Fill(knots, {0, 0, 0, 0, 1});
    // With duplicates refused, the padding appends of the last knot 1 are dropped, so the list
    // stays at five entries, one short of n + 4 = 8.
    knots.SetDuplicates(dupIgnore);
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateCubicBSpline(points, knots, 0.25);
    EXPECT_EQ(knots.GetCount(), 5);
    ASSERT_GE(out.GetCount(), 2);
    EXPECT_TRUE(PointNear(out.GetLast(), cp[3], 0));
  }
}

// ---------------------------------------------------------------- NURBS

TEST(NURBS, DegreeSelection) {
  struct Case {
    int32_t Degree;
    bool Nurbs;
  };
  // Only degrees 1, 2 and 4 to 9 count as NURBS degrees; 3, zero, negatives and 10 or more do not.
  const Case cases[] = {{-1, false}, {0, false}, {1, true},  {2, true},  {3, false}, {4, true},
                        {5, true},   {8, true},  {9, true},  {10, false}, {11, false}, {1000, false}};
  for (const Case& c : cases) EXPECT_EQ(IsNURBSDegree(c.Degree), c.Nurbs) << c.Degree;

  // Degree 3 and degrees beyond the table draw nothing through GenerateSpline.
  std::vector<TFPoint> cp;
  for (int i = 0; i < 12; ++i) cp.push_back({double(i), double(i % 3), 0});
  TPoints points(cp);
  TqdSingleList knots;
  for (int i = 0; i < 24; ++i) knots.Add(static_cast<float>(i));
  for (int32_t degree : {3, 10, 11, -2}) {
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateSpline(points, knots, nullptr, degree);
    EXPECT_EQ(out.GetCount(), 0) << degree;
    // Degree 3 is replaced by 10 here, so the NURBS call only ever gets degrees outside the table.
    g.GenerateNURBS(points, knots, nullptr, degree == 3 ? 10 : degree);
    EXPECT_EQ(out.GetCount(), 0) << degree;
  }
}

TEST(NURBS, ClampedQuadraticHitsItsKnots) {
  // Degree 2, four control points, one inner knot at 0.5.
  const std::vector<TFPoint> cp{{0, 0, 0}, {1, 2, 1}, {3, 2, 1}, {4, 0, 0}};
  TPoints points(cp);
  TqdSingleList knots;
  // n + p + 1 = 4 + 2 + 1 = 7 knots; the inner knot splits the range into [0, 0.5] and [0.5, 1].
  Fill(knots, {0, 0, 0, 0.5f, 1, 1, 1});
  TqdGeneratorShapeEdge g;
  // Four parts per interval give five evaluations, both ends included, so the shared knot 0.5
  // appears twice.
  g.SetNumberSplinePart(4);
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateSpline(points, knots, nullptr, 2);
  const auto pts = Items(out);
  // Two intervals of non-zero length, five evaluations each.
  ASSERT_EQ(pts.size(), 10u);
  EXPECT_TRUE(PointNear(pts[0], cp[0], 1e-12));
  // At the inner knot a clamped quadratic passes through the midpoint of P1 and P2, here (2, 2,
  // 1).
  const TFPoint inner{(cp[1].X + cp[2].X) / 2, (cp[1].Y + cp[2].Y) / 2, (cp[1].Z + cp[2].Z) / 2};
  EXPECT_TRUE(PointNear(pts[4], inner, 1e-12));  // end of the first interval
  EXPECT_TRUE(PointNear(pts[5], inner, 1e-12));  // start of the second
  EXPECT_TRUE(PointNear(pts[9], cp[3], 1e-12));
}

TEST(NURBS, RationalQuarterCircle) {
  const double w = std::sqrt(0.5);
  // With middle weight sqrt(0.5), which is cos 45 degrees, these three points trace an exact
  // quarter of the unit circle.
  TPoints points{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  TqdSingleList knots;
  Fill(knots, {0, 0, 0, 1, 1, 1});
  TqdSingleList weights;
  Fill(weights, {1, static_cast<float>(w), 1});
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateSpline(points, knots, &weights, 2);
  // The default 24 spline parts give 25 evaluations over the single interval.
  ASSERT_EQ(out.GetCount(), 25);
  for (int32_t i = 0; i < out.GetCount(); ++i) {
    const TFPoint p = out.GetPoint(i);
    EXPECT_NEAR(std::hypot(p.X, p.Y), 1.0, 1e-7) << i;  // weights are Singles
  }
  EXPECT_TRUE(PointNear(out.GetFirst(), {1, 0, 0}, 1e-12));
  EXPECT_TRUE(PointNear(out.GetLast(), {0, 1, 0}, 1e-12));
  // Without weights the same control points give the parabola, off the circle.
  TFPoint mid;
  ASSERT_TRUE(g.EvalNURBSPoint(points, knots, nullptr, 2, 0.5, mid));
  // Unweighted, the basis at 0.5 is (1/4, 1/2, 1/4), giving (0.25 + 0.5, 0.5 + 0.25) = (0.75,
  // 0.75); that is at distance about 1.06 from the origin.
  EXPECT_TRUE(PointNear(mid, {0.75, 0.75, 0}, 1e-12));
  // A weight list shorter than the control points weighs only those it has.
  TqdSingleList shortWeights;
  Fill(shortWeights, {2});
  TFPoint p;
  ASSERT_TRUE(g.EvalNURBSPoint(points, knots, &shortWeights, 2, 0.5, p));
  // N = (1/4, 1/2, 1/4): P = (2*1/4*(1,0) + 1/2*(1,1) + 1/4*(0,1)) / (2*1/4)
  EXPECT_TRUE(PointNear(p, {2.0, 1.5, 0}, 1e-12));
}

TEST(NURBS, FailedEvaluationsEndWithTheLastControlPoint) {
  // Degree 1 with two control points but knots for three: the second
  // interval needs a control point beyond the list.
  TPoints points{{0, 0, 0}, {10, 0, 0}};
  TqdSingleList knots;
  // Degree 1 with knots 0, 0, 1, 2 gives two intervals, [0, 1] and [1, 2].
  Fill(knots, {0, 0, 1, 2});
  TqdGeneratorShapeEdge g;
  g.SetNumberSplinePart(4);
  TFPointList out;
  g.SetOutputList(&out);
  g.GenerateSpline(points, knots, nullptr, 1);
  const auto pts = Items(out);
  // u = 1 already belongs to the span that needs the missing point, so the
  // first interval gives four points, the second none, then the last
  // control point comes once.
  ASSERT_EQ(pts.size(), 5u);
  // The first interval gives u = 0, 0.25, 0.5 and 0.75, which are X = 0, 2.5, 5 and 7.5 along the
  // segment.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(PointNear(pts[i], {2.5 * i, 0, 0}, 1e-12)) << i;
  EXPECT_TRUE(PointNear(pts[4], {10, 0, 0}, 0));

  TFPoint p;
  // The evaluation reports failure rather than reading a third control point.
  EXPECT_FALSE(g.EvalNURBSPoint(points, knots, nullptr, 1, 1.5, p));
}

TEST(NURBS, TooFewKnotsOrPointsFailSafely) {
  struct Case {
    std::vector<TFPoint> Points;
    std::vector<float> Knots;
    int32_t Degree;
    int32_t Emitted;
  };
  // The expected counts show that failed evaluations add nothing. The final control point comes
  // only when intervals exist and there are at least two points.
  const Case cases[] = {
      {{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1}, 2, 1},  // span + degree beyond the knots: only the last point
      {{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {}, 2, 0},      // no intervals at all
      {{}, {0, 0, 1, 1}, 1, 0},                          // no control points
      {{{5, 5, 5}}, {0, 0, 1, 1}, 1, 0},                 // one point: failures add nothing
      {{{0, 0, 0}, {1, 1, 0}}, {0, 0, 1, 1}, 9, 1},      // degree far above what the knots carry
  };
  for (const Case& c : cases) {
    TPoints points(c.Points);
    TqdSingleList knots;
    for (float k : c.Knots) knots.Add(k);
    TqdGeneratorShapeEdge g;
    TFPointList out;
    g.SetOutputList(&out);
    g.GenerateNURBS(points, knots, nullptr, c.Degree);
    EXPECT_EQ(out.GetCount(), c.Emitted) << c.Degree << " " << c.Points.size() << " " << c.Knots.size();
  }
}

TEST(NURBS, BasisFunctionsSumToOne) {
  TqdSingleList knots;
  // Twelve clamped knots at degree 4 belong to seven control points; the non-zero intervals are
  // [0, 1], [1, 2] and [2, 3].
  Fill(knots, {0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3});  // degree 4, clamped
  TqdBasisValues n;
  for (double u : {0.0, 0.3, 1.0, 1.7, 2.5, 2.99}) {
    // Knot index 4 is the last 0, so span = 4 + floor(u): u 0.3 uses span 4, u 2.99 uses span 6.
    int32_t span = 4 + static_cast<int32_t>(std::floor(u));
    TqdGeneratorShapeEdge::CalcBasisFunctions(knots, 4, span, u, n);
    double sum = 0;
    for (int i = 0; i <= 4; ++i) {
      // Basis values are never negative beyond rounding, and entries past the degree stay 0.
      EXPECT_GE(n[i], -1e-15) << u;
      sum += n[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << u;
    for (int i = 5; i < 10; ++i) EXPECT_EQ(n[i], 0.0);
  }
  // Degree 1 is the linear hat: at 0.25 in [0, 1] the weights are 3/4, 1/4.
  TqdSingleList linear;
  Fill(linear, {0, 0, 1, 1});
  // On knots 0, 0, 1, 1 span 1 covers [0, 1], where the two hat functions are 1 - u and u.
  TqdGeneratorShapeEdge::CalcBasisFunctions(linear, 1, 1, 0.25, n);
  EXPECT_DOUBLE_EQ(n[0], 0.75);
  EXPECT_DOUBLE_EQ(n[1], 0.25);
  // Outside the table or the knot list: all zero.
  n.fill(7);
  TqdGeneratorShapeEdge::CalcBasisFunctions(linear, 10, 10, 0.5, n);
  for (double v : n) EXPECT_EQ(v, 0.0);
  n.fill(7);
  // Span 3 at degree 2 needs knot index 5 in a four-knot list, so the call gives all zeros.
  TqdGeneratorShapeEdge::CalcBasisFunctions(linear, 2, 3, 0.5, n);
  for (double v : n) EXPECT_EQ(v, 0.0);
}

// ---------------------------------------------------------------- the lock

TEST(GeneratorLock, ReentrantAndSharedAcrossThreads) {
  TqdGeneratorShapeEdge g;
  TFPointList out;
  g.SetOutputList(&out);
  // Held by the caller, the generator still takes it again.
  g.Lock();
  TqdBulgeArc arc{};
  g.GenerateBulgeArc({1, 0, 0}, {-1, 0, 0}, 1, arc);
  g.Unlock();
  ASSERT_EQ(out.GetCount(), 49);

  // Several threads feeding one generator: every arc arrives whole, in one
  // piece, because each generating call holds the lock for its whole run.
  out.Clear();
  g.SetNumberCirclePart(255);
  // 255 parts give 256 points per arc, so the list must end with 4 * 150 * 256 = 153600 points.
  constexpr int Threads = 4, Arcs = 150, PerArc = 256;
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([&g, &ready, t] {
      // The counter is a start barrier: no thread generates until all four are running, which
      // raises the chance of interleaving.
      ready.fetch_add(1);
      while (ready.load() < Threads) std::this_thread::yield();
      for (int i = 0; i < Arcs; ++i) {
        TqdBulgeArc a{};
        // Each thread uses its own Z, so a run of 256 points with one Z shows that an arc was
        // emitted without interruption.
        g.GenerateBulgeArc({1, 0, double(t)}, {-1, 0, double(t)}, 1, a);
      }
    });
  for (auto& w : workers) w.join();
  ASSERT_EQ(out.GetCount(), Threads * Arcs * PerArc);
  // Points are checked in blocks of 256 from the start of the list, because the arcs must sit back
  // to back.
  for (int32_t arcStart = 0; arcStart < out.GetCount(); arcStart += PerArc) {
    const double z = out.GetPoint(arcStart).Z;
    for (int32_t k = 0; k < PerArc; ++k) ASSERT_EQ(out.GetPoint(arcStart + k).Z, z) << arcStart + k;
  }
}
