#pragma once
// Angles, boxes, tolerant equality tests, 2-D intersections and the
// point-in-polygon test.
//
// Angles are in degrees unless a routine names radians; direction results
// lie in [0, 360).  A routine that takes Eps uses it as an absolute
// tolerance; where no Eps is taken, 1e-9 applies.  Whether a test is strict
// (<) or not (<=) is stated with each routine.

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/qdCollections.h"
#include "foundation/qdComparer.h"
#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"
#include "platform/Types.h"

namespace qd {

// ---------------------------------------------------------------- angles

inline double DegToRadian(double X) noexcept { return static_cast<double>(X * DegToRadFactor); }
inline double RadToDegree(double X) noexcept { return static_cast<double>(X * RadToDegFactor); }
double MulTwoPi(double X) noexcept;
// Radius * abs(Angle2 - Angle1) in radians.
inline double ArcLength(double Radius, double Angle1, double Angle2) noexcept {
  return static_cast<double>(Radius * std::fabs(Angle2 - Angle1) * DegToRadFactor);
}
double CircleArea(double R) noexcept;
// pi/2 for X >= 1, -pi/2 for X <= -1, else arcsin X.
double SafeArcSin(double X) noexcept;
// X - Y * Trunc(X / Y): the remainder with the sign of X.  Y = 0 gives X
// (nothing is taken away) instead of a division by zero.
double FloatMod(double X, double Y) noexcept;
// Truncation towards 0 (as a double: no integer overflow).
inline double TruncFloat(double X) noexcept { return std::trunc(X); }
// sqrt X; 0 when X <= 1e-9.
inline double SafeSqrt(double X) noexcept { return X <= 1e-9 ? 0.0 : std::sqrt(X); }
// Direction of the vector (X, Y) in degrees, [0, 360); a vector with
// abs(X) < 1e-9 points at 90 (Y >= 0) or 270.
double GetAngleByXY(double X, double Y) noexcept;
// Direction of P2 - P1 (see AngleByQuadrant).
double GetAngleByPoints(const TFPoint& P1, const TFPoint& P2, int32_t Units = 0, double Eps = 1e-9,
                        int32_t SignX = 1, int32_t SignY = 1) noexcept;
// FloatMod(abs(A2 - A1), 360) < 1e-9.
bool IsAnglesEqual(double A1, double A2) noexcept;
// Brings an arc's angles into [0, 360): a negative angle gets 360 added,
// then both are reduced with FloatMod; when they become exactly equal the
// arc is a full turn: End := Start + 360.  An angle below -360 would still
// be negative after those steps; it gets one more 360, so the result always
// lies in [0, 360).
void NormalizeArcAngles(double& Start, double& End) noexcept;
// The angle halfway from Start to End counter-clockwise: when Start > End,
// Start loses 360 times the rounded number of whole turns in it; when End is
// still below Start, End + 360 is used; the mean is then brought into
// [0, 360) as NormalizeArcAngles does.  (Reducing only a mean above 360
// would let a negative mean, as of the arc -100..-50, or a mean of exactly
// 360 through, which IsAngleInArc and the other angle tests do not expect.)
double MiddleAngle(double Start, double End) noexcept;
// True when Angle lies on the counter-clockwise arc from Start to End (an arc
// with Start > End passes 0); the ends count, compared with IsEqualEps 1e-9.
bool IsAngleInArc(double Angle, double Start, double End) noexcept;
// Cosine of the angle between two vectors in XY, clamped to [-1, 1]; 1 when
// the product of their squared lengths is at most 1e-9.
double CosAngle2D(const TFPoint& A, const TFPoint& B) noexcept;
double AngleBetweenVectors2D(const TFPoint& A, const TFPoint& B, bool InRadians) noexcept;
// CosAngle2D(P1 - Base, P2 - Base) > 0: an angle below 90 degrees.
bool IsSameDirection2D(const TFPoint& P1, const TFPoint& P2, const TFPoint& Base) noexcept;
// Angle at Vertex between the rays to P1 and P2 in degrees (law of cosines
// in XY); 90 for a degenerate ray.
double GetAngleAtVertex(const TFPoint& Vertex, const TFPoint& P1, const TFPoint& P2) noexcept;
// Parametric angle in degrees of P on the ellipse with MajorAxis and Ratio
// (minor/major); P is taken relative to Center when Relative.  90 for a
// degenerate ellipse.
double GetEllipseAngle(const TFPoint& Center, const TFPoint& MajorAxis, const TFPoint& P, double Ratio,
                       bool Relative) noexcept;
// Center + Radius * (cos A, sin A) in XY, Z of Center; A in degrees.
void PolarPoint(const TFPoint& Center, TFPoint& P, double Radius, double Angle) noexcept;
// The same on integer points, coordinates rounded (halves to even) and pinned
// to the 32-bit range.
void PolarPointInt(const TPoint& Center, TPoint& P, double Radius, double Angle) noexcept;
// P := Base + (DX*cos(A)*KC - DY*sin(A)*KS, DY*cos(A)*KC + DX*sin(A)*KS) in
// XY, Z of Base; A in degrees.
void RotatedOffsetPoint(const TFPoint& Base, TFPoint& P, double KC, double KS, double DY, double DX,
                        double Angle) noexcept;

// ---------------------------------------------------------------- boxes

// Widens Box to contain P; from EmptyBox the first point sets all six.
void ExpandBox(TFRect& Box, const TFPoint& P) noexcept;
// The same on the XY part of a TFRect (Z untouched).
void ExpandBox2D(TFRect& Box, const TF2DPoint& P) noexcept;
void ExpandBox2DByPoint(TF2DRect& Box, const TF2DPoint& P) noexcept;
// Screen rectangle (Top < Bottom): Left, Top := min; Right, Bottom := max.
void ExpandIntRect(TRect& R, const TPoint& P) noexcept;
void InflateBox(TFRect& Box, double DX, double DY, double DZ) noexcept;
// 1 when any coordinate is NaN or the box is inverted (the empty box is
// bad), else 0.
int32_t IsBadBox(const TFRect& Box) noexcept;
// -1 when B does not overlap A in X or in Y; 1 when B lies inside A in X and
// Y; else 0.  Comparisons tolerate 1e-9.
int32_t BoxRelation(const TFRect& A, const TFRect& B) noexcept;
// P inside Box in XY within 1e-9.
bool IsPointInBox2D(const TFRect& Box, const TFPoint& P) noexcept;
// Anchor of a box for an attachment code 1..9 (rows top, middle, bottom;
// columns left, centre, right); code 10: X = 0, Y = (Top + Bottom -
// Height) / 2; any other code gives TopLeft.  Z from TopLeft.
void GetAlignmentPoint(int32_t Code, const TFRect& Box, TFPoint& P, double Height) noexcept;

// ---------------------------------------------------------------- tolerant tests

// Every abs(difference) <= Eps; Eps 0 means 1e-9.
inline bool IsEqualFPoint(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  return IsEqualFPointEps(A, B, Eps);
}
// abs(dX) < Eps and abs(dY) < Eps (strict); Eps 0 means 1e-9.
bool IsEqualF2DPoint(const TF2DPoint& A, const TF2DPoint& B, double Eps) noexcept;
// abs(difference) < Eps.X, Eps.Y, Eps.Z per axis (strict).
bool IsEqualFPointAxes(const TFPoint& A, const TFPoint& B, const TFPoint& Eps) noexcept;
inline bool IsZeroStrict(double X) noexcept { return std::fabs(X) < 1e-9; }
inline bool IsLessEps(double V, double Eps) noexcept { return std::fabs(V) < Eps; }
// min(A, B) <= X <= max(A, B), or X beyond a bound by less than Eps.
bool IsValueBetween(double X, double A, double B, double Eps) noexcept;
// max(1e-9, X * 1e-9).
inline double RelativeEpsilon(double X) noexcept { return std::fmax(1e-9, X * 1e-9); }
inline bool IsPointsEqual(const TPoint& A, const TPoint& B) noexcept { return A.X == B.X && A.Y == B.Y; }

// ---------------------------------------------------------------- scalar helpers

inline double MaxFloat(double A, double B) noexcept { return A > B ? A : B; }
inline double MinFloat(double A, double B) noexcept { return A < B ? A : B; }
inline int32_t MaxInt2(int32_t A, int32_t B) noexcept { return A > B ? A : B; }
inline void SwapDouble(double& A, double& B) noexcept { std::swap(A, B); }
inline void SwapDoubles(double& A, double& B) noexcept { std::swap(A, B); }
inline void SwapFPoints(TFPoint& A, TFPoint& B) noexcept { std::swap(A, B); }
inline void SwapF2DPoints(TF2DPoint& A, TF2DPoint& B) noexcept { std::swap(A, B); }
inline void SwapIntegers(int32_t& A, int32_t& B) noexcept { std::swap(A, B); }
// Sign-bit edits: non-negative, non-positive, negated (NaN and zeros
// included; nothing but the sign bit changes).
inline void ClearSignBit(double& X) noexcept { X = std::copysign(X, 1.0); }
inline void SetSignBit(double& X) noexcept { X = std::copysign(X, -1.0); }
inline void FlipSignBit(double& X) noexcept { X = -X; }

// ---------------------------------------------------------------- 2-D intersections

// Position of P relative to the segment AB (XY), with tolerance Eps (0: a
// tolerance relative to the segment length):
//   0 left of AB, 1 right of AB; on the line: 3 before A, 2 beyond B,
//   5 at A, 6 at B, 4 strictly between A and B.
int32_t PointSegmentPosition(double PX, double PY, double AX, double AY, double BX, double BY, double Eps) noexcept;
int32_t PointSegmentPosition2D(const TF2DPoint& P, const TF2DPoint& A, const TF2DPoint& B, double Eps) noexcept;
// P lies on the line AB within the tolerance (PointSegmentPosition > 1).
bool IsPointOnLine2D(const TFPoint& P, const TFPoint& A, const TFPoint& B, double Eps) noexcept;
// P lies within the bounding box of A and B (1e-9) and the three points are
// collinear.
bool IsPointOnSegment2D(const TFPoint& A, const TFPoint& B, const TFPoint& P, double Eps) noexcept;
// Intersection of the lines AB and CD: 0 parallel (abs(cross) < Eps), 2 the
// segments meet (parameters within [0, 1] up to Eps), 1 the lines meet
// outside a segment.  P (may be nullptr) gets the intersection point, Z 0,
// when the lines are not parallel.
int32_t LinesIntersection2D(TFPoint* P, double AX, double AY, double BX, double BY, double CX, double CY, double DX,
                            double DY, double Eps) noexcept;
// The segments AB and CD meet (LinesIntersection2D with 1e-9 gives 2).
bool IsSegmentsIntersect2D(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D,
                           TFPoint& P) noexcept;
// The lines AB and CD are not parallel; P gets their intersection.
bool GetLinesIntersection2D(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D, TFPoint& P,
                            double Eps) noexcept;
// abs(cross(A2 - A1, B2 - B1)) <= Eps.
bool IsParallel2D(double A1X, double A1Y, double A2X, double A2Y, double B1X, double B1Y, double B2X, double B2Y,
                  double Eps) noexcept;
// Two segments, each (start, end).
bool IsSegmentsParallel2D(const std::array<TFPoint, 2>& S1, const std::array<TFPoint, 2>& S2, double Eps) noexcept;
bool IsLinesParallel2D(const TF2DPoint& A1, const TF2DPoint& A2, const TF2DPoint& B1, const TF2DPoint& B2,
                       double Eps) noexcept;
// One step of the ray-casting test for the edge (start, end): 0 P lies on
// the edge, 1 the edge crosses the ray from P towards +X (lower end
// excluded, upper end included), 2 no crossing.
int32_t EdgeCrossing2D(const TFPoint& P, const std::array<TFPoint, 2>& Edge, double Eps) noexcept;
// 0 outside, 1 inside, 2 on the boundary of the closed ring Points.  Box
// (nullptr: the XY box of the points) rejects far points early.  Fewer than
// 2 points: 0.
int32_t PointInPolygon2D(const IqdCollectionPoints& Points, const TFPoint& P, const TFRect* Box, double Eps);
// Even-odd test over several contours: True when P lies inside (not on the
// boundary of) an odd number of the contours with more than 2 points.
// Boxes, when given, holds one box per contour; nullptr contours are skipped.
// Raises EArgumentError when Boxes is given with another count than Contours.
bool PointInPolygons2D(const std::vector<const IqdCollectionPoints*>& Contours, const TFPoint& P,
                       const std::vector<TFRect>* Boxes, double Eps);

}  // namespace qd
