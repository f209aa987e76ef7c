// Angles, boxes, tolerant tests, 2-D intersections and point in polygon.

#include <cmath>
#include <string>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "platform/Exception.h"
#include "platform/Numbers.h"

namespace qd {

namespace {
// Extended-precision pi, so MulTwoPi and CircleArea multiply in long double and round to double
// only once at the end.
constexpr long double PiExt = 3.14159265358979323846264338327950288L;
// Returned by SafeArcSin at the clamped ends instead of calling asin.
constexpr double HalfPi = 1.57079632679489661923;

// An angle in degrees brought into [0, 360): a negative angle gets 360 added
// once and the result is reduced with FloatMod; what is still negative (an
// input below -360) gets 360 more.
double ReduceAngle360(double A) noexcept {
  if (A < 0) A += 360.0;
  A = FloatMod(A, 360.0);
  // Example -400: adding 360 gives -40, FloatMod keeps the sign of its argument and leaves -40, so
  // this branch adds 360 again and returns 320.
  if (A < 0) {
    A += 360.0;
    if (A >= 360.0) A = 0.0;  // -tiny + 360 rounds to 360
  }
  return A;
}
}  // namespace

// ---------------------------------------------------------------- angles

double MulTwoPi(double X) noexcept { return static_cast<double>(X * 2.0L * PiExt); }
double CircleArea(double R) noexcept { return static_cast<double>(PiExt * R * R); }

// Clamping keeps inputs pushed just past 1 or -1 by rounding from making asin return NaN.
double SafeArcSin(double X) noexcept {
  if (X >= 1.0) return HalfPi;
  if (X <= -1.0) return -HalfPi;
  return std::asin(X);
}

double FloatMod(double X, double Y) noexcept {
  if (Y == 0.0) return X;
  // Example FloatMod(-370, 360): trunc(-1.03) is -1, so the result is -370 + 360 = -10, with the
  // sign of X.
  return X - Y * std::trunc(X / Y);
}

double GetAngleByXY(double X, double Y) noexcept {
  if (std::fabs(X) < 1e-9) return Y >= 0 ? 90.0 : 270.0;
  // atan of the absolute ratio gives the reference angle in [0, 90]; the signs of X and Y then
  // pick the quadrant, so (-1, 1) gives 180 - 45 = 135 and (1, -1) gives 360 - 45 = 315.
  double a = RadToDegree(std::atan(std::fabs(Y) / std::fabs(X)));
  if (X >= 0) return Y >= 0 ? a : 360.0 - a;
  return Y >= 0 ? 180.0 - a : 180.0 + a;
}

double GetAngleByPoints(const TFPoint& P1, const TFPoint& P2, int32_t Units, double Eps, int32_t SignX,
                        int32_t SignY) noexcept {
  return AngleByQuadrant(P1, P2, Units, Eps, SignX, SignY);
}

// Differences that are whole turns count as equal: A1 = 10 and A2 = 370 differ by 360, which
// FloatMod reduces to 0.
bool IsAnglesEqual(double A1, double A2) noexcept { return FloatMod(std::fabs(A2 - A1), 360.0) < 1e-9; }

void NormalizeArcAngles(double& Start, double& End) noexcept {
  double s = ReduceAngle360(Start), e = ReduceAngle360(End);
  // Equal reduced angles, as from Start = -90 and End = 270 (both 270), become the full turn
  // 270..630 rather than an empty arc.
  if (s == e) e = s + 360.0;
  Start = s;
  End = e;
}

double MiddleAngle(double Start, double End) noexcept {
  // Example Start = 350, End = 10: Round(0.97) is 1, so Start becomes -10 and the mean 0 is
  // returned.
  if (Start > End) Start -= 360.0 * static_cast<double>(Round(Start / 360.0));
  // Example Start = 100, End = 50: no whole turn is removed from Start, End becomes 410, and the
  // mean is 255.
  if (End < Start) End += 360.0;
  return ReduceAngle360((Start + End) / 2);
}

bool IsAngleInArc(double Angle, double Start, double End) noexcept {
  auto eq = [](double a, double b) { return IsEqualEps(a, b, 1e-9); };
  // A zero-length arc contains only its own angle; it is not treated as a full turn here, unlike
  // in NormalizeArcAngles.
  if (eq(Start, End)) return eq(Angle, Start);
  if (eq(Angle, Start) || eq(Angle, End)) return true;
  if (Start < End) return Start <= Angle && Angle <= End;
  // The arc wraps through 0, so it is split into Start..360 and 0..End; with Start 300 and End 30,
  // 350 and 10 are inside and 100 is not. The last two terms accept angles within 1e-9 outside [0,
  // 360].
  return (Start <= Angle && Angle <= 360.0) || (0.0 <= Angle && Angle <= End) || eq(Angle, 0.0) ||
         eq(Angle, 360.0);
}

double CosAngle2D(const TFPoint& A, const TFPoint& B) noexcept {
  // The product of the squared lengths needs only one sqrt to give the product of the lengths.
  double d = (A.X * A.X + A.Y * A.Y) * (B.X * B.X + B.Y * B.Y);
  if (d <= 1e-9) return 1.0;
  double c = (A.X * B.X + A.Y * B.Y) / std::sqrt(d);
  // Rounding can push the quotient slightly past 1 or -1; without the clamp, acos in
  // AngleBetweenVectors2D would return NaN.
  if (c > 1.0) return 1.0;
  if (c < -1.0) return -1.0;
  return c;
}

double AngleBetweenVectors2D(const TFPoint& A, const TFPoint& B, bool InRadians) noexcept {
  double a = std::acos(CosAngle2D(A, B));
  return InRadians ? a : RadToDegree(a);
}

bool IsSameDirection2D(const TFPoint& P1, const TFPoint& P2, const TFPoint& Base) noexcept {
  // The test is strict, so perpendicular rays give false; a ray of zero length gives a cosine of 1
  // and so true.
  return CosAngle2D(SubFPoint2D(P1, Base), SubFPoint2D(P2, Base)) > 0;
}

double GetAngleAtVertex(const TFPoint& Vertex, const TFPoint& P1, const TFPoint& P2) noexcept {
  double d1 = SqrDistanceFPoint2D(Vertex, P1), d2 = SqrDistanceFPoint2D(Vertex, P2);
  double d3 = SqrDistanceFPoint2D(P1, P2);
  double den = 2.0 * std::sqrt(d1 * d2);
  if (den <= 1e-9) return 90.0;
  // Law of cosines. Example: Vertex (0,0), P1 (1,0), P2 (0,1) give d1 = d2 = 1 and d3 = 2, so c =
  // 0 and the result is 90.
  double c = (d1 + d2 - d3) / den;
  if (c >= 1.0) return 0.0;
  if (c <= -1.0) return 180.0;
  return RadToDegree(std::acos(c));
}

double GetEllipseAngle(const TFPoint& Center, const TFPoint& MajorAxis, const TFPoint& P, double Ratio,
                       bool Relative) noexcept {
  double a2 = MajorAxis.X * MajorAxis.X + MajorAxis.Y * MajorAxis.Y;
  // The early return comes before any division by a or by Ratio * a.
  if (a2 <= 1e-9 || IsZeroEps(Ratio, 0)) return 90.0;
  double a = std::sqrt(a2);
  double u = P.X, v = P.Y;
  if (Relative) {
    u -= Center.X;
    v -= Center.Y;
  }
  // c and s form the unit direction of the major axis. The first argument below is P projected on
  // that axis; the second is P projected on the perpendicular axis. Dividing by a and Ratio * a
  // maps the ellipse onto a circle. Example: MajorAxis (2,0), Ratio 0.5 and P (0,1) give
  // GetAngleByXY(0, 1024), which is 90.
  double c = MajorAxis.X / a, s = MajorAxis.Y / a;
  // The factor 1024 scales both coordinates before the 1e-9 test of
  // GetAngleByXY, so that small ellipses keep their angles.
  return GetAngleByXY((c * u + s * v) * 1024.0 / a, (c * v - s * u) * 1024.0 / (Ratio * a));
}

void PolarPoint(const TFPoint& Center, TFPoint& P, double Radius, double Angle) noexcept {
  double a = DegToRadian(Angle);
  P = {Center.X + Radius * std::cos(a), Center.Y + Radius * std::sin(a), Center.Z};
}

void PolarPointInt(const TPoint& Center, TPoint& P, double Radius, double Angle) noexcept {
  double a = DegToRadian(Angle);
  P = {Clamp32(Round(Center.X + Radius * std::cos(a))), Clamp32(Round(Center.Y + Radius * std::sin(a)))};
}

void RotatedOffsetPoint(const TFPoint& Base, TFPoint& P, double KC, double KS, double DY, double DX,
                        double Angle) noexcept {
  double a = DegToRadian(Angle);
  double c = std::cos(a), s = std::sin(a);
  // DY comes before DX in the parameters. Example: Angle 90, KC = KS = 1, DX = 1, DY = 0 moves P
  // about one unit along +Y from Base.
  P = {Base.X + DX * c * KC - DY * s * KS, Base.Y + DY * c * KC + DX * s * KS, Base.Z};
}

// ---------------------------------------------------------------- boxes

void ExpandBox(TFRect& Box, const TFPoint& P) noexcept {
  // TopLeft holds the minimum X and Z but the maximum Y; BottomRight holds the opposite.
  if (P.X < Box.TopLeft.X) Box.TopLeft.X = P.X;
  if (P.Y > Box.TopLeft.Y) Box.TopLeft.Y = P.Y;
  if (P.Z < Box.TopLeft.Z) Box.TopLeft.Z = P.Z;
  if (P.X > Box.BottomRight.X) Box.BottomRight.X = P.X;
  if (P.Y < Box.BottomRight.Y) Box.BottomRight.Y = P.Y;
  if (P.Z > Box.BottomRight.Z) Box.BottomRight.Z = P.Z;
}

void ExpandBox2D(TFRect& Box, const TF2DPoint& P) noexcept {
  if (P.X < Box.TopLeft.X) Box.TopLeft.X = P.X;
  if (P.Y > Box.TopLeft.Y) Box.TopLeft.Y = P.Y;
  if (P.X > Box.BottomRight.X) Box.BottomRight.X = P.X;
  if (P.Y < Box.BottomRight.Y) Box.BottomRight.Y = P.Y;
}

void ExpandBox2DByPoint(TF2DRect& Box, const TF2DPoint& P) noexcept {
  if (P.X < Box.Left) Box.Left = P.X;
  if (P.Y > Box.Top) Box.Top = P.Y;
  if (P.X > Box.Right) Box.Right = P.X;
  if (P.Y < Box.Bottom) Box.Bottom = P.Y;
}

void ExpandIntRect(TRect& R, const TPoint& P) noexcept {
  if (P.X < R.Left) R.Left = P.X;
  if (P.Y < R.Top) R.Top = P.Y;
  if (P.X > R.Right) R.Right = P.X;
  if (P.Y > R.Bottom) R.Bottom = P.Y;
}

void InflateBox(TFRect& Box, double DX, double DY, double DZ) noexcept {
  // The Y signs are reversed because TopLeft.Y is the larger value. Negative deltas shrink the box
  // and can invert it, which IsBadBox then reports as 1.
  Box.TopLeft.X -= DX;
  Box.BottomRight.X += DX;
  Box.TopLeft.Y += DY;
  Box.BottomRight.Y -= DY;
  Box.TopLeft.Z -= DZ;
  Box.BottomRight.Z += DZ;
}

int32_t IsBadBox(const TFRect& Box) noexcept {
  const double v[6] = {Box.Left(), Box.Top(), Box.Z1(), Box.Right(), Box.Bottom(), Box.Z2()};
  for (double x : v)
    if (std::isnan(x)) return 1;
  // Top below Bottom counts as inverted, because Top is the larger Y.
  if (Box.Right() < Box.Left() || Box.Top() < Box.Bottom() || Box.Z2() < Box.Z1()) return 1;
  return 0;
}

int32_t BoxRelation(const TFRect& A, const TFRect& B) noexcept {
  auto cmp = TqdTypeComparer::CmpDouble;
  // Disjointness is tested first with strict comparisons, so boxes that only touch along an edge
  // overlap. Z is never compared.
  if (cmp(B.Right(), A.Left()) < 0 || cmp(B.Left(), A.Right()) > 0 || cmp(B.Top(), A.Bottom()) < 0 ||
      cmp(B.Bottom(), A.Top()) > 0)
    return -1;
  // Containment is reached only for overlapping boxes; equal boxes give 1.
  if (cmp(B.Left(), A.Left()) >= 0 && cmp(B.Right(), A.Right()) <= 0 && cmp(B.Bottom(), A.Bottom()) >= 0 &&
      cmp(B.Top(), A.Top()) <= 0)
    return 1;
  return 0;
}

bool IsPointInBox2D(const TFRect& Box, const TFPoint& P) noexcept {
  // IsValueBetween orders its bounds itself, so the Y order of Top and Bottom does not matter
  // here.
  return IsValueBetween(P.X, Box.Left(), Box.Right(), 1e-9) && IsValueBetween(P.Y, Box.Top(), Box.Bottom(), 1e-9);
}

void GetAlignmentPoint(int32_t Code, const TFRect& Box, TFPoint& P, double Height) noexcept {
  if (Code == 10) {
    P = {0.0, (Box.Top() + Box.Bottom() - Height) / 2, Box.Z1()};
    return;
  }
  if (Code < 1 || Code > 9) {
    P = Box.TopLeft;
    return;
  }
  // Example: Code 6 gives col 2 (right) and row 1 (middle), so the result is the midpoint of the
  // right edge.
  int32_t col = (Code - 1) % 3, row = (Code - 1) / 3;
  double x = col == 0 ? Box.Left() : (col == 1 ? (Box.Left() + Box.Right()) / 2 : Box.Right());
  double y = row == 0 ? Box.Top() : (row == 1 ? (Box.Top() + Box.Bottom()) / 2 : Box.Bottom());
  P = {x, y, Box.Z1()};
}

// ---------------------------------------------------------------- tolerant tests

bool IsEqualF2DPoint(const TF2DPoint& A, const TF2DPoint& B, double Eps) noexcept {
  if (Eps == 0.0) Eps = 1e-9;
  return std::fabs(A.X - B.X) < Eps && std::fabs(A.Y - B.Y) < Eps;
}

bool IsEqualFPointAxes(const TFPoint& A, const TFPoint& B, const TFPoint& Eps) noexcept {
  return std::fabs(A.X - B.X) < Eps.X && std::fabs(A.Y - B.Y) < Eps.Y && std::fabs(A.Z - B.Z) < Eps.Z;
}

bool IsValueBetween(double X, double A, double B, double Eps) noexcept {
  double lo = A < B ? A : B, hi = A < B ? B : A;
  if (lo <= X && X <= hi) return true;
  // Values outside the range pass only by less than Eps; with Eps 1e-9, X = 1 + 5e-10 lies between
  // 0 and 1.
  if (X < lo) return lo - X < Eps;
  if (X > hi) return X - hi < Eps;
  return false;  // a NaN is nowhere
}

// ---------------------------------------------------------------- 2-D intersections

int32_t PointSegmentPosition(double PX, double PY, double AX, double AY, double BX, double BY, double Eps) noexcept {
  double bx = BX - AX, by = BY - AY, px = PX - AX, py = PY - AY;
  double h = Hypot2(bx, by);
  // With Eps 0 the tolerance on the cross product grows with the segment: length 1e6 gives 1e-3.
  // Lengths below 1e6 keep 1e-9.
  double t = Eps == 0.0 ? RelativeEpsilon(h) : Eps;
  // Cross product of AB and AP: positive puts P on the left of AB when Y points up.
  double m = bx * py - by * px;
  if (m > t) return 0;
  if (m < -t) return 1;
  // P is on the line here; a component of AP opposite to AB means P lies behind A. Example: A
  // (0,0), B (2,0), P (-1,0) gives bx * px = -2, so 3.
  if (bx * px < 0 || by * py < 0) return 3;
  double d = Hypot2(px, py);
  if (Eps != 0.0) {
    // "Beyond B" requires d to exceed h by at least Eps, so a P at B falls through to the end
    // tests and gets 6.
    if (h - d <= 0 && !IsLessEps(h - d, Eps)) return 2;
    if (std::fabs(px) < Eps && std::fabs(py) < Eps) return 5;
    if (std::fabs(BX - PX) < Eps && std::fabs(BY - PY) < Eps) return 6;
  } else {
    // Exact comparisons: with A (0,0) and B (2,0), P (3,0) gives 2 and P (1,0) reaches 4.
    if (d > h) return 2;
    if (PX == AX && PY == AY) return 5;
    if (PX == BX && PY == BY) return 6;
  }
  return 4;
}

int32_t PointSegmentPosition2D(const TF2DPoint& P, const TF2DPoint& A, const TF2DPoint& B, double Eps) noexcept {
  return PointSegmentPosition(P.X, P.Y, A.X, A.Y, B.X, B.Y, Eps);
}

bool IsPointOnLine2D(const TFPoint& P, const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  // Codes 2 and 3 count too, so this tests the infinite line and not the segment.
  return PointSegmentPosition(P.X, P.Y, A.X, A.Y, B.X, B.Y, Eps) > 1;
}

bool IsPointOnSegment2D(const TFPoint& A, const TFPoint& B, const TFPoint& P, double Eps) noexcept {
  TFRect box = EmptyBox;
  ExpandBox2D(box, FPointToF2DPoint(A));
  ExpandBox2D(box, FPointToF2DPoint(B));
  // Collinearity of the three points, tested from A along the line B-P.
  return IsPointInBox2D(box, P) && IsPointOnLine2D(A, B, P, Eps);
}

int32_t LinesIntersection2D(TFPoint* P, double AX, double AY, double BX, double BY, double CX, double CY, double DX,
                            double DY, double Eps) noexcept {
  double t = (BX - AX) * (DY - CY) - (BY - AY) * (DX - CX);
  // Eps is compared with the raw cross product of the direction vectors, which grows with the
  // product of their lengths. The same Eps later bounds the segment parameters.
  if (std::fabs(t) < Eps) return 0;
  // ua is the parameter along AB and ub the parameter along CD. Example: A (0,0), B (2,0), C
  // (1,-1), D (1,1) give t = 4 and ua = ub = 0.5, so P is (1,0) and the result is 2.
  double ua = ((DX - CX) * (AY - CY) - (DY - CY) * (AX - CX)) / t;
  double ub = ((BX - AX) * (AY - CY) - (BY - AY) * (AX - CX)) / t;
  if (P) *P = {AX + (BX - AX) * ua, AY + (BY - AY) * ua, 0.0};
  return (IsValueBetween(ua, 0, 1, Eps) && IsValueBetween(ub, 0, 1, Eps)) ? 2 : 1;
}

bool IsSegmentsIntersect2D(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D,
                           TFPoint& P) noexcept {
  return LinesIntersection2D(&P, A.X, A.Y, B.X, B.Y, C.X, C.Y, D.X, D.Y, 1e-9) == 2;
}

bool GetLinesIntersection2D(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D, TFPoint& P,
                            double Eps) noexcept {
  // Code 1 counts as well, so lines meeting outside both segments still return true.
  return LinesIntersection2D(&P, A.X, A.Y, B.X, B.Y, C.X, C.Y, D.X, D.Y, Eps) > 0;
}

bool IsParallel2D(double A1X, double A1Y, double A2X, double A2Y, double B1X, double B1Y, double B2X, double B2Y,
                  double Eps) noexcept {
  return std::fabs(Determinant2D(A2X - A1X, A2Y - A1Y, B2X - B1X, B2Y - B1Y)) <= Eps;
}

bool IsSegmentsParallel2D(const std::array<TFPoint, 2>& S1, const std::array<TFPoint, 2>& S2, double Eps) noexcept {
  return IsParallel2D(S1[0].X, S1[0].Y, S1[1].X, S1[1].Y, S2[0].X, S2[0].Y, S2[1].X, S2[1].Y, Eps);
}

bool IsLinesParallel2D(const TF2DPoint& A1, const TF2DPoint& A2, const TF2DPoint& B1, const TF2DPoint& B2,
                       double Eps) noexcept {
  return IsParallel2D(A1.X, A1.Y, A2.X, A2.Y, B1.X, B1.Y, B2.X, B2.Y, Eps);
}

int32_t EdgeCrossing2D(const TFPoint& P, const std::array<TFPoint, 2>& Edge, double Eps) noexcept {
  const TFPoint& A = Edge[0];
  const TFPoint& B = Edge[1];
  int32_t pos = PointSegmentPosition(P.X, P.Y, A.X, A.Y, B.X, B.Y, Eps);
  // Codes 4 to 6 put P on the closed edge, its ends included. Collinear points outside the edge
  // (2, 3) fall through to 2.
  if (pos >= 4) return 0;
  // An upward edge with P on its left, or a downward edge with P on its right, crosses the +X ray.
  // The half-open Y range counts a vertex shared by two edges once.
  if (pos == 0 && A.Y < P.Y && P.Y <= B.Y) return 1;
  if (pos == 1 && B.Y < P.Y && P.Y <= A.Y) return 1;
  return 2;
}

int32_t PointInPolygon2D(const IqdCollectionPoints& Points, const TFPoint& P, const TFRect* Box, double Eps) {
  int32_t count = Points.GetPointCount();
  if (count < 2) return 0;
  TFRect box;
  if (Box) {
    box = *Box;
  } else {
    box = EmptyBox;
    TFPoint q;
    for (int32_t i = 0; i < count; ++i) {
      Points.GetPoint(i, q);
      ExpandBox2D(box, FPointToF2DPoint(q));
    }
    box.TopLeft.Z = 0;
    box.BottomRight.Z = 0;
  }
  // A supplied Box is used as given; a wrong box can reject points that are inside.
  if (!IsPointInBox2D(box, P)) return 0;
  std::array<TFPoint, 2> edge;
  // edge[1] is seeded with point 0, so the first edge is P0-P1 and the last wraps from the final
  // point back to P0.
  Points.GetPoint(0, edge[1]);
  bool odd = false;
  for (int32_t i = 0; i < count; ++i) {
    edge[0] = edge[1];
    Points.GetPoint(i + 1 < count ? i + 1 : 0, edge[1]);
    switch (EdgeCrossing2D(P, edge, Eps)) {
      // A boundary hit ends the scan at once, whatever the parity so far.
      case 0: return 2;
      case 1: odd = !odd; break;
      default: break;
    }
  }
  return odd ? 1 : 0;
}

bool PointInPolygons2D(const std::vector<const IqdCollectionPoints*>& Contours, const TFPoint& P,
                       const std::vector<TFRect>* Boxes, double Eps) {
  // The count mismatch is raised before any contour is tested.
  if (Boxes && Boxes->size() != Contours.size())
    throw EArgumentError("PointInPolygons2D: " + std::to_string(Boxes->size()) + " boxes for " +
                         std::to_string(Contours.size()) + " contours");
  int32_t inside = 0;
  for (size_t i = 0; i < Contours.size(); ++i) {
    const IqdCollectionPoints* c = Contours[i];
    // Contours of exactly 2 points are skipped here, although PointInPolygon2D would test them.
    if (!c || c->GetPointCount() <= 2) continue;
    if (PointInPolygon2D(*c, P, Boxes ? &(*Boxes)[i] : nullptr, Eps) == 1) ++inside;
  }
  // A boundary result (2) adds nothing. P inside an outer contour and inside a hole counts 2, so
  // the result is false.
  return (inside & 1) != 0;
}

}  // namespace qd
