#pragma once
// Vector arithmetic, the object coordinate system (OCS) of entities and the
// 4x3 affine matrices with which inserts, dimensions, viewports, texts and
// the image compose their transformations.
//
// All routines are free functions without state.  Out-parameters may be the
// same variable as an input: every routine computes into locals first.
//
// Matrices are row-vector transforms (see TFMatrix): P' = P * M.  "A * B"
// below means: apply A, then B.
//
// Tolerances: distance and length routines treat a squared length of at most
// 1e-9 as the length 0.

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"
#include "platform/Numbers.h"
#include "platform/Types.h"

namespace qd {

class TFPointList;

// Largest integer device coordinate; TransformToPoint pins larger magnitudes
// to it.
inline constexpr int32_t MaxIntCoordinate = 2147483647;

// ---------------------------------------------------------------- vector arithmetic

inline TFPoint AddFPoint(const TFPoint& A, const TFPoint& B) noexcept { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
inline TFPoint SubFPoint(const TFPoint& A, const TFPoint& B) noexcept { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
// Component-wise product.
inline TFPoint MulFPoint(const TFPoint& A, const TFPoint& B) noexcept { return {A.X * B.X, A.Y * B.Y, A.Z * B.Z}; }
inline TFPoint MiddleFPoint(const TFPoint& A, const TFPoint& B) noexcept {
  return {(A.X + B.X) / 2, (A.Y + B.Y) / 2, (A.Z + B.Z) / 2};
}
inline void AddFPoint(const TFPoint& A, const TFPoint& B, TFPoint& R) noexcept { R = AddFPoint(A, B); }
inline void SubFPoint(const TFPoint& A, const TFPoint& B, TFPoint& R) noexcept { R = SubFPoint(A, B); }
inline void MiddleFPoint(const TFPoint& A, const TFPoint& B, TFPoint& R) noexcept { R = MiddleFPoint(A, B); }

// The same in XY; Z of the result is 0.
inline TFPoint AddFPoint2D(const TFPoint& A, const TFPoint& B) noexcept { return {A.X + B.X, A.Y + B.Y, 0.0}; }
inline TFPoint SubFPoint2D(const TFPoint& A, const TFPoint& B) noexcept { return {A.X - B.X, A.Y - B.Y, 0.0}; }
inline TFPoint MiddleFPoint2D(const TFPoint& A, const TFPoint& B) noexcept {
  return {(A.X + B.X) / 2, (A.Y + B.Y) / 2, 0.0};
}

inline TF2DPoint AddF2DPoint(const TF2DPoint& A, const TF2DPoint& B) noexcept { return {A.X + B.X, A.Y + B.Y}; }
inline TF2DPoint ScaleF2DPoint(const TF2DPoint& A, double K) noexcept { return {A.X * K, A.Y * K}; }

// Integer points; coordinates wrap around at 32 bits as integer arithmetic does.
inline TPoint AddPoint(const TPoint& A, const TPoint& B) noexcept {
  return {WrapAdd32(A.X, B.X), WrapAdd32(A.Y, B.Y)};
}
inline TPoint SubPoint(const TPoint& A, const TPoint& B) noexcept {
  return {WrapSub32(A.X, B.X), WrapSub32(A.Y, B.Y)};
}

inline TFPoint ScaleFPoint(const TFPoint& V, double K) noexcept { return {V.X * K, V.Y * K, V.Z * K}; }
inline TFPoint NegateFPoint(const TFPoint& V) noexcept { return {-V.X, -V.Y, -V.Z}; }
// (1/X, 1/Y, 1/Z).  A zero component has no inverse and gives 0 (the
// component stays collapsed), never an infinity.
TFPoint InvertFPoint(const TFPoint& V) noexcept;

inline double Determinant2D(double A, double B, double C, double D) noexcept { return A * D - B * C; }
inline TFPoint CrossFPoint(const TFPoint& A, const TFPoint& B) noexcept {
  return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
inline void CrossFPoint(const TFPoint& A, const TFPoint& B, TFPoint& C) noexcept { C = CrossFPoint(A, B); }
// A.X*B.Y - A.Y*B.X.
inline double CrossFPoint2D(const TFPoint& A, const TFPoint& B) noexcept { return Determinant2D(A.X, A.Y, B.X, B.Y); }
inline double CrossFPoint2D(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  return Determinant2D(A.X, A.Y, B.X, B.Y);
}
inline double DotFPoint(const TFPoint& A, const TFPoint& B) noexcept { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
inline double DotProduct2D(double X1, double Y1, double X2, double Y2) noexcept { return X1 * X2 + Y1 * Y2; }

inline double SumOfSquares3(double X, double Y, double Z) noexcept { return X * X + Y * Y + Z * Z; }
// sqrt(abs(X*X + Y*Y)).
inline double Hypot2(double X, double Y) noexcept { return std::sqrt(std::fabs(X * X + Y * Y)); }
// sqrt(X*X + Y*Y + Z*Z); 0 when the sum is at most 1e-9.
inline double SafeHypot3(double X, double Y, double Z) noexcept {
  double s = SumOfSquares3(X, Y, Z);
  return s <= 1e-9 ? 0.0 : std::sqrt(s);
}
inline double VectorLength(const TFPoint& V) noexcept { return SafeHypot3(V.X, V.Y, V.Z); }
// V / VectorLength(V); a vector of length 0 (see VectorLength) is returned
// unchanged.
TFPoint NormalizeFPoint(const TFPoint& V) noexcept;

inline double SqrDistanceFPoint(const TFPoint& A, const TFPoint& B) noexcept {
  return SumOfSquares3(A.X - B.X, A.Y - B.Y, A.Z - B.Z);
}
inline double SqrDistanceFPoint2D(const TFPoint& A, const TFPoint& B) noexcept {
  double dx = A.X - B.X, dy = A.Y - B.Y;
  return dx * dx + dy * dy;
}
inline double SqrDistanceF2DPoint(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  double dx = A.X - B.X, dy = A.Y - B.Y;
  return dx * dx + dy * dy;
}
// XY distance; 0 when the squared distance is at most 1e-9.
double DistanceFPoint2D(const TFPoint& A, const TFPoint& B) noexcept;
// Distance of two integer points; 0 when the squared distance is at most 1e-9.
double DistancePoint(const TPoint& A, const TPoint& B) noexcept;

// Unit vector from A to B; (0, 0, 0) when A = B.
TFPoint GetDirection(const TFPoint& A, const TFPoint& B) noexcept;
// A + (B - A) * D / |B - A|; A itself when the squared distance is at most 1e-9.
TFPoint PointAtDistance(const TFPoint& A, const TFPoint& B, double D) noexcept;
// The same on integer points, coordinates rounded up (ceiling) and pinned to
// the 32-bit range.
TPoint PointAtDistanceInt(const TPoint& A, const TPoint& B, double D) noexcept;
// (X, Y) := (Y, -X); Z kept.
inline void SwapNegate2D(TFPoint& P) noexcept {
  double x = P.X;
  P.X = P.Y;
  P.Y = -x;
}
// Which components are non-zero (IsZeroEps with Eps): 0 none, 1 X only,
// 2 Y only, 3 Z only, 4 X and Y, 5 X and Z, 6 Y and Z, 7 all.
int32_t NonZeroAxesCode(const TFPoint& V, double Eps) noexcept;
// True when S differs from (1, 1, 1) in any component (exact).
inline bool IsNotUnitScale(const TFPoint& S) noexcept { return S.X != 1.0 || S.Y != 1.0 || S.Z != 1.0; }

// Allocates a copy of P, appends its address to List and returns it.  The
// list's owner deletes the copies.
TFPoint* AddNewFPoint(std::vector<TFPoint*>& List, const TFPoint& P);
TF2DPoint* AddNewF2DPoint(std::vector<TF2DPoint*>& List, const TF2DPoint& P);
// Multiplies every point of List component-wise by S, in place (a sorted
// list is not re-sorted).
void ScaleFPointList(TFPointList& List, const TFPoint& S);

// ---------------------------------------------------------------- object coordinate system

// The arbitrary-axis algorithm of the DXF format: AZ is N normalised; AX is
// world Y x N when both |AZ.X| and |AZ.Y| are below 1/64, else world Z x N,
// normalised; AY is N x AX normalised.  A normal of length 0 (see
// VectorLength) has no plane; it gives the world axes, as the default
// extrusion does, instead of three zero axes that would collapse every point.
void BuildArbitraryAxes(const TFPoint& N, TFPoint& AX, TFPoint& AY, TFPoint& AZ) noexcept;
// World point to the OCS of N: P := (P.AX, P.AY, P.AZ).
void PointWCSToOCS(TFPoint& P, const TFPoint& N) noexcept;
// OCS point of N to world coordinates: P := P.X*AX + P.Y*AY + P.Z*AZ.
void PointOCSToWCS(TFPoint& P, const TFPoint& N) noexcept;
void OCSToWCSCopy(const TFPoint& P, const TFPoint& N, TFPoint& R) noexcept;
// True when N differs from (0, 0, 1) in any component (exact comparison).
inline bool IsExtruded(const TFPoint& N) noexcept { return N.X != 0.0 || N.Y != 0.0 || N.Z != 1.0; }
// Rows AX, AY, AZ of N, offset 0: maps OCS to WCS.
void BuildExtrusionMatrix(const TFPoint& N, TFMatrix& M) noexcept;
// MakeRotateMatrixZ(Angle degrees) * BuildExtrusionMatrix(N).
void BuildRotExtrusionMatrix(const TFPoint& N, TFMatrix& M, double Angle) noexcept;
// The matrix from WCS into the OCS of N turned by Angle degrees about its Z
// axis (viewports and the document's view): the axes AX and AY rotated about
// AZ by -Angle, transposed; offset 0.
void BuildOCSRotInverseMatrix(const TFPoint& N, TFMatrix& M, double Angle) noexcept;
// The transformation of a block reference:
// M := Start * Translate(BaseOffset) * Scale(Scale) * RotZ(Angle degrees)
//      * Extrusion(N) * Translate(InsPoint converted from the OCS of N).
void BuildInsertMatrix(const TFPoint& InsPoint, const TFPoint& Scale, const TFPoint& N, const TFPoint& BaseOffset,
                       double Angle, const TFMatrix& Start, TFMatrix& M) noexcept;

// ---------------------------------------------------------------- matrices

// C := A * B (A applied first): C[i] = A[i] * linear(B) for i = 0..2,
// C[3] = A[3] * linear(B) + B[3].
void MultiplyMatrix(const TFMatrix& A, const TFMatrix& B, TFMatrix& C) noexcept;
TFMatrix MultiplyMatrix(const TFMatrix& A, const TFMatrix& B) noexcept;
// XY only, the OPPOSITE order: B is applied first, then A.  C starts as the
// identity; rows 0 and 1 and the offset get their X and Y.
void MultiplyMatrix2D(const TFMatrix& A, const TFMatrix& B, TFMatrix& C) noexcept;

// Parameters of SetRotationElements: the axis (0 X, 1 Y, 2 Z), the snapping
// tolerance in quarter turns and the angle in radians.
struct TqdRotationParams {
  int32_t Axis;
  double Eps;
  double Angle;
};
// Writes cos and sin of Params.Angle into M: M[I][I] = M[J][J] = cos,
// M[I][J] = sin, M[J][I] = -sin (sin negated for the Y axis).  Angles within
// Params.Eps of a whole number of quarter turns give exact 0 and +-1.
// Indexes outside 0..2 leave M unchanged.
void SetRotationElements(int32_t I, int32_t J, TFMatrix& M, const TqdRotationParams& Params) noexcept;
// Identity with a rotation about Axis (0 X, 1 Y, 2 Z) by Angle radians;
// another Axis gives the identity.
void MakeAxisRotationMatrix(int32_t Axis, TFMatrix& M, double Eps, double Angle) noexcept;
// Rotation about Z by Angle DEGREES, snapped to exact quarter turns within 1e-9.
void MakeRotateMatrixZ(TFMatrix& M, double Angle) noexcept;
void MakeUniformScaleMatrix(TFMatrix& M, double S) noexcept;
void MakeScaleMatrix(TFMatrix& M, double SX, double SY, double SZ) noexcept;
void MakeTranslateMatrix(const TFPoint& V, TFMatrix& M) noexcept;
void MakeTranslateMatrixXYZ(TFMatrix& M, double X, double Y, double Z) noexcept;
// All zero but the diagonal S.X, S.Y, S.Z and the offset row Offset.
void MakeScaleOffsetMatrix(const TFPoint& S, const TFPoint& Offset, TFMatrix& M) noexcept;
inline void SetMatrixOffset(TFMatrix& M, const TFPoint& V) noexcept { M.M[3] = V; }
// R := M * Scale(S): columns X, Y, Z of all four rows multiplied by S.
void ScaleMatrix(const TFMatrix& M, const TFPoint& S, TFMatrix& R) noexcept;
// R := M * Translate(V).
void TranslateMatrix(const TFMatrix& M, const TFPoint& V, TFMatrix& R) noexcept;
// 3x3 part transposed, R[3] := -M[3]: the inverse of a pure rotation
// without offset.
void TransposeMatrix(const TFMatrix& M, TFMatrix& R) noexcept;

// R := P.X*M[0] + P.Y*M[1] + P.Z*M[2] + M[3].
inline TFPoint TransformFPoint(const TFPoint& P, const TFMatrix& M) noexcept {
  return {P.X * M.M[0].X + P.Y * M.M[1].X + P.Z * M.M[2].X + M.M[3].X,
          P.X * M.M[0].Y + P.Y * M.M[1].Y + P.Z * M.M[2].Y + M.M[3].Y,
          P.X * M.M[0].Z + P.Y * M.M[1].Z + P.Z * M.M[2].Z + M.M[3].Z};
}
inline void TransformFPoint(const TFPoint& P, const TFMatrix& M, TFPoint& R) noexcept { R = TransformFPoint(P, M); }
// The linear part only (no offset).
inline TFPoint TransformVector(const TFPoint& V, const TFMatrix& M) noexcept {
  return {V.X * M.M[0].X + V.Y * M.M[1].X + V.Z * M.M[2].X, V.X * M.M[0].Y + V.Y * M.M[1].Y + V.Z * M.M[2].Y,
          V.X * M.M[0].Z + V.Y * M.M[1].Z + V.Z * M.M[2].Z};
}
inline void TransformVector(const TFPoint& V, const TFMatrix& M, TFPoint& R) noexcept { R = TransformVector(V, M); }
// X and Y of TransformFPoint rounded (halves to even); a value whose
// magnitude reaches MaxIntCoordinate becomes MaxIntCoordinate, positive
// whatever its sign; NaN gives 0.
void TransformToPoint(const TFPoint& P, const TFMatrix& M, TPoint& Pt) noexcept;
// Box := the axis-aligned box of the transformed box (exact for affine maps).
// The empty box is not special: transform only boxes that hold something.
void TransformRect(TFRect& Box, const TFMatrix& M) noexcept;
void TransformBox(const TFRect& Box, const TFMatrix& M, TFRect& R) noexcept;
// Per-axis scale of M: the distances (DistanceFPointEps with Eps) from the
// image of the origin to the images of the unit points.  Zero axes are
// filled in: none non-zero gives 10*Eps on every axis, one is copied to the
// other two, two give the third their mean.
void GetMatrixScale(const TFMatrix& M, TFPoint& S, double Eps) noexcept;
// abs(Value / m), m the largest magnitude of the column sums of the 3x3
// part; abs(Value) when m is 0.
double MatrixScaledValue(const TFMatrix& M, double Value) noexcept;
// True when M rotates or skews (an off-diagonal element beyond 1e-6).  With
// CheckScale also True when M is not a plain, nearly uniform (within 15%),
// Y-mirrored screen mapping.
bool MatrixHasRotation(const TFMatrix& M, bool CheckScale) noexcept;
// Splits the XY part of M into Offset, Scale (Z 1) and Rotation (degrees);
// a mirrored axis gets a negative scale.  True when the images of the X and
// Y axes stay perpendicular.
bool DecomposeMatrix2D(const TFMatrix& M, TFPoint& Offset, TFPoint& Scale, double& Rotation) noexcept;
// XY only: maps the Width x Height rectangle onto the parallelogram at
// Origin with edges XEdge (image of the width side) and YEdge (image of the
// height side).  A zero Width (Height) has no scale: the unit X (Y)
// direction then maps onto the unit direction of XEdge (YEdge).
void BuildParallelogramMatrix(const TFPoint& Origin, const TFPoint& YEdge, const TFPoint& XEdge, double Width,
                              double Height, TFMatrix& M) noexcept;
// Maps the drawing box Box, as seen through M, into the target rectangle
// (Left, Top, Right, Bottom) in screen orientation (Bottom > Top): scale
// factors from the target and box sizes (a zero box size counts as factor 1,
// a non-positive target size as 1), equal unless Stretch, Y negated with
// FlipY; R := M * Scale with its offset replaced so that Anchor maps to the
// centre of the target (Z 0).
void BuildFitMatrix(const TFMatrix& M, const TFPoint& Anchor, const TFRect& Box, double Left, double Top,
                    double Right, double Bottom, bool Stretch, bool FlipY, TFMatrix& R) noexcept;
// Rotation of P about an axis through the origin by Angle radians (right-hand
// rule).  R := P when abs(Angle) < 1e-6 or the axis is zero.
void RotateFPointAroundAxis(const TFPoint& P, const TFPoint& Axis, TFPoint& R, double Angle) noexcept;
// Rotation in XY about the origin by Angle degrees counter-clockwise; Z kept.
void RotateFPointZ(const TFPoint& P, TFPoint& R, double Angle) noexcept;
// Rotation in XY about Center; Angle in radians.  Absolute: the result lies
// at the angle Angle seen from Center; otherwise P turns by Angle.  P within
// sqrt(1e-9) of Center is returned unchanged; Z of P kept.
void RotateFPointAround(const TFPoint& P, const TFPoint& Center, bool Absolute, double Angle, TFPoint& R) noexcept;

}  // namespace qd
