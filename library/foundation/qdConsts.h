#pragma once
// The lowest layer of the library: records, makers, small helpers, constant
// tables, process-wide options and message texts.

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/qdTypes.h"

namespace qd {

// ---------------------------------------------------------------- makers

inline TFPoint MakeFPoint(double X, double Y, double Z = 0.0) noexcept { return {X, Y, Z}; }
inline TF2DPoint MakeF2DPoint(double X, double Y) noexcept { return {X, Y}; }
inline TFRect MakeFRect(double Left, double Top, double Z1, double Right, double Bottom, double Z2) noexcept {
  return {{Left, Top, Z1}, {Right, Bottom, Z2}};
}
inline TFRect MakeFRect2D(double Left, double Top, double Right, double Bottom) noexcept {
  return {{Left, Top, 0.0}, {Right, Bottom, 0.0}};
}
inline TFRect MakeFRectFromPoints(const TFPoint& TopLeft, const TFPoint& BottomRight) noexcept {
  return {TopLeft, BottomRight};
}
inline TF2DRect MakeF2DRect(double Left, double Top, double Right, double Bottom) noexcept {
  return {Left, Top, Right, Bottom};
}
inline TF2DPoint FPointToF2DPoint(const TFPoint& P) noexcept { return {P.X, P.Y}; }
inline TFPoint F2DPointToFPoint(const TF2DPoint& P) noexcept { return {P.X, P.Y, 0.0}; }
inline TF2DPoint PointToF2DPoint(const TPoint& P) noexcept { return {double(P.X), double(P.Y)}; }
inline TFPoint PointToFPoint(const TPoint& P) noexcept { return {double(P.X), double(P.Y), 0.0}; }

// ---------------------------------------------------------------- geometry constants

inline constexpr TFMatrix IdentityMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
inline constexpr TFRect EmptyBox{{1e20, -1e20, 1e20}, {-1e20, 1e20, -1e20}};
inline constexpr TFPoint ZeroFPoint{0, 0, 0};
inline constexpr TFPoint UnitScaleFPoint{1, 1, 1};
inline constexpr TFPoint AxisXFPoint{1, 0, 0};
inline constexpr TFPoint AxisYFPoint{0, 1, 0};
inline constexpr TFPoint AxisZFPoint{0, 0, 1};
inline constexpr TFPoint DefaultExtrusion{0, 0, 1};
inline constexpr TF2DPoint ZeroF2DPoint{0, 0};
inline constexpr TF2DPoint DefaultF2DPoint{0, 0};
inline constexpr long double RadToDegFactor = 180.0L / 3.14159265358979323846264338327950288L;
inline constexpr long double DegToRadFactor = 3.14159265358979323846264338327950288L / 180.0L;

inline TFRect GetEmptyBox() noexcept { return EmptyBox; }

// ---------------------------------------------------------------- tolerant helpers

// True when |Value| <= Eps; an Eps of exactly 0 means 1e-9.
inline bool IsZeroEps(double Value, double Eps) noexcept {
  if (Eps == 0.0) Eps = 1e-9;
  return std::fabs(Value) <= Eps;
}
// IsZeroEps of the X, Y and Z differences, in that order.
inline bool IsEqualFPointEps(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  return IsZeroEps(A.X - B.X, Eps) && IsZeroEps(A.Y - B.Y, Eps) && IsZeroEps(A.Z - B.Z, Eps);
}
// Relative tolerance scaled by the smaller magnitude, never tighter than Eps.
inline bool IsEqualEps(double A, double B, double Eps) noexcept {
  double m = std::fmin(std::fabs(A), std::fabs(B)) * Eps;
  return std::fabs(A - B) <= std::fmax(m, Eps);
}
inline bool IsEqualEpsExt(long double A, long double B, long double Eps) noexcept {
  long double m = std::fmin(std::fabs(A), std::fabs(B)) * Eps;
  return std::fabs(A - B) <= std::fmax(m, Eps);
}
// Distance of two points; 0 when the SQUARED distance is not above Eps.
inline double DistanceFPointEps(const TFPoint& A, const TFPoint& B, double Eps) noexcept {
  double dx = A.X - B.X, dy = A.Y - B.Y, dz = A.Z - B.Z;
  double s = dx * dx + dy * dy + dz * dz;
  return s <= Eps ? 0.0 : std::sqrt(s);
}

}  // namespace qd
