// Vectors, object coordinate systems and matrices.

#include <cmath>
#include <memory>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdLists.h"

namespace qd {

// ---------------------------------------------------------------- vector arithmetic

TFPoint InvertFPoint(const TFPoint& V) noexcept {
  // Only an exact 0.0 maps to 0; a tiny non-zero component such as 1e-300 still inverts to a huge
  // value.
  auto inv = [](double x) { return x == 0.0 ? 0.0 : 1.0 / x; };
  return {inv(V.X), inv(V.Y), inv(V.Z)};
}

TFPoint NormalizeFPoint(const TFPoint& V) noexcept {
  // VectorLength reports 0 for a squared length of at most 1e-9, so any vector shorter than about
  // 3.16e-5 comes back unscaled, not as a unit vector.
  double len = VectorLength(V);
  if (len == 0.0) return V;
  return {V.X / len, V.Y / len, V.Z / len};
}

double DistanceFPoint2D(const TFPoint& A, const TFPoint& B) noexcept {
  double s = SqrDistanceFPoint2D(A, B);
  // With the 1e-9 threshold on the square, XY distances below about 3.16e-5 read as exactly 0.
  return s <= 1e-9 ? 0.0 : std::sqrt(s);
}

// Example: A = (0, 0), B = (3, 4) gives s = 25 and the result 5.
double DistancePoint(const TPoint& A, const TPoint& B) noexcept {
  // In doubles: the integer differences may not fit 32 bits.
  double dx = double(A.X) - double(B.X), dy = double(A.Y) - double(B.Y);
  double s = dx * dx + dy * dy;
  return s <= 1e-9 ? 0.0 : std::sqrt(s);
}

TFPoint GetDirection(const TFPoint& A, const TFPoint& B) noexcept {
  TFPoint d = SubFPoint(B, A);
  // Unlike NormalizeFPoint there is no 1e-9 threshold here: only exactly equal points give the
  // zero vector, and a tiny difference still yields a unit vector.
  double len = std::sqrt(SumOfSquares3(d.X, d.Y, d.Z));
  if (len == 0.0) return ZeroFPoint;
  return {d.X / len, d.Y / len, d.Z / len};
}

// D may exceed |B - A| or be negative, which extrapolates past B or behind A. Example: A = (0, 0,
// 0), B = (10, 0, 0), D = 4 gives k = 0.4 and (4, 0, 0).
TFPoint PointAtDistance(const TFPoint& A, const TFPoint& B, double D) noexcept {
  double s = SqrDistanceFPoint(A, B);
  if (s <= 1e-9) return A;
  double k = D / std::sqrt(s);
  return {A.X + (B.X - A.X) * k, A.Y + (B.Y - A.Y) * k, A.Z + (B.Z - A.Z) * k};
}

// Example: A = (0, 0), B = (3, 4), D = 2.5 gives k = 0.5 and the exact (1.5, 2.0), which rounds up
// to (2, 2).
TPoint PointAtDistanceInt(const TPoint& A, const TPoint& B, double D) noexcept {
  double dx = double(B.X) - double(A.X), dy = double(B.Y) - double(A.Y);
  double s = dx * dx + dy * dy;
  if (s <= 1e-9) return A;
  double k = D / std::sqrt(s);
  return {Clamp32(Ceil(A.X + dx * k)), Clamp32(Ceil(A.Y + dy * k))};
}

// The three-axis case is tested first and the pairs before the single axes, so each combination
// gets exactly one code.
int32_t NonZeroAxesCode(const TFPoint& V, double Eps) noexcept {
  bool x = !IsZeroEps(V.X, Eps), y = !IsZeroEps(V.Y, Eps), z = !IsZeroEps(V.Z, Eps);
  if (x && y && z) return 7;
  if (x && y) return 4;
  if (x && z) return 5;
  if (y && z) return 6;
  if (x) return 1;
  if (y) return 2;
  if (z) return 3;
  return 0;
}

TFPoint* AddNewFPoint(std::vector<TFPoint*>& List, const TFPoint& P) {
  // The unique_ptr owns the copy until push_back has succeeded; if the push throws, the copy is
  // freed instead of leaking.
  auto copy = std::make_unique<TFPoint>(P);
  List.push_back(copy.get());
  return copy.release();
}

TF2DPoint* AddNewF2DPoint(std::vector<TF2DPoint*>& List, const TF2DPoint& P) {
  auto copy = std::make_unique<TF2DPoint>(P);
  List.push_back(copy.get());
  return copy.release();
}

// Indexes the array from GetList directly for GetCount elements, so it writes nothing when the
// list is empty.
void ScaleFPointList(TFPointList& List, const TFPoint& S) {
  TFPoint* p = List.GetList();
  for (int32_t i = 0, n = List.GetCount(); i < n; ++i) p[i] = MulFPoint(p[i], S);
}

// ---------------------------------------------------------------- object coordinate system

void BuildArbitraryAxes(const TFPoint& N, TFPoint& AX, TFPoint& AY, TFPoint& AZ) noexcept {
  TFPoint z = NormalizeFPoint(N);
  // A normal shorter than about 3.16e-5 counts as zero here because VectorLength applies the same
  // 1e-9 threshold.
  if (VectorLength(N) == 0.0) {
    AX = AxisXFPoint;
    AY = AxisYFPoint;
    AZ = AxisZFPoint;
    return;
  }
  // 1/64 = 0.015625. Example: N = (0, 0, 1) takes the Y branch: Y x N = (1, 0, 0), then N x AX =
  // (0, 1, 0), which are the world axes.
  constexpr double Limit = 1.0 / 64.0;
  // The cross products take N itself, not its normalised copy.
  TFPoint x = (std::fabs(z.X) < Limit && std::fabs(z.Y) < Limit) ? CrossFPoint(AxisYFPoint, N)
                                                                    : CrossFPoint(AxisZFPoint, N);
  // AX must be normalised before AY is built, because N x AX is only a unit vector when AX is one
  // and AX is perpendicular to N.
  x = NormalizeFPoint(x);
  TFPoint y = NormalizeFPoint(CrossFPoint(N, x));
  AX = x;
  AY = y;
  AZ = z;
}

void PointWCSToOCS(TFPoint& P, const TFPoint& N) noexcept {
  TFPoint ax, ay, az;
  BuildArbitraryAxes(N, ax, ay, az);
  // Dotting with the axes inverts PointOCSToWCS because the three axes are orthonormal. Each call
  // rebuilds the axes from N.
  P = {DotFPoint(P, ax), DotFPoint(P, ay), DotFPoint(P, az)};
}

void PointOCSToWCS(TFPoint& P, const TFPoint& N) noexcept {
  TFPoint ax, ay, az;
  BuildArbitraryAxes(N, ax, ay, az);
  P = {P.X * ax.X + P.Y * ay.X + P.Z * az.X, P.X * ax.Y + P.Y * ay.Y + P.Z * az.Y,
       P.X * ax.Z + P.Y * ay.Z + P.Z * az.Z};
}

void OCSToWCSCopy(const TFPoint& P, const TFPoint& N, TFPoint& R) noexcept {
  TFPoint r = P;
  PointOCSToWCS(r, N);
  R = r;
}

void BuildExtrusionMatrix(const TFPoint& N, TFMatrix& M) noexcept {
  TFMatrix r;
  // Writing the axes as rows means a row-vector transform yields P.X*AX + P.Y*AY + P.Z*AZ, the
  // same mapping as PointOCSToWCS.
  BuildArbitraryAxes(N, r.M[0], r.M[1], r.M[2]);
  r.M[3] = ZeroFPoint;
  M = r;
}

void BuildRotExtrusionMatrix(const TFPoint& N, TFMatrix& M, double Angle) noexcept {
  TFMatrix rot, ext;
  MakeRotateMatrixZ(rot, Angle);
  BuildExtrusionMatrix(N, ext);
  // Because transforms are row-vector, the rotation about the OCS Z axis acts first and the
  // extrusion afterwards.
  MultiplyMatrix(rot, ext, M);
}

void BuildOCSRotInverseMatrix(const TFPoint& N, TFMatrix& M, double Angle) noexcept {
  TFMatrix r;
  BuildArbitraryAxes(N, r.M[0], r.M[1], r.M[2]);
  double a = DegToRadian(-Angle);
  // Both axes are rotated about AZ, which stays fixed. The transposed orthonormal rows then form
  // the inverse rotation, which carries world points into the turned OCS.
  RotateFPointAroundAxis(r.M[0], r.M[2], r.M[0], a);
  RotateFPointAroundAxis(r.M[1], r.M[2], r.M[1], a);
  r.M[3] = ZeroFPoint;
  // TransposeMatrix negates the offset row, which turns the zero offset into -0.
  TransposeMatrix(r, r);
  r.M[3] = ZeroFPoint;  // a plain zero offset, not the negated -0
  M = r;
}

void BuildInsertMatrix(const TFPoint& InsPoint, const TFPoint& Scale, const TFPoint& N, const TFPoint& BaseOffset,
                       double Angle, const TFMatrix& Start, TFMatrix& M) noexcept {
  // Each MultiplyMatrix(r, step, r) appends step as the next transform to apply. The order base
  // offset, scale, rotation, extrusion, insertion point therefore runs from block space out to
  // world space.
  TFMatrix r = Start, step;
  MakeTranslateMatrix(BaseOffset, step);
  MultiplyMatrix(r, step, r);
  MakeScaleMatrix(step, Scale.X, Scale.Y, Scale.Z);
  MultiplyMatrix(r, step, r);
  MakeRotateMatrixZ(step, Angle);
  MultiplyMatrix(r, step, r);
  BuildExtrusionMatrix(N, step);
  MultiplyMatrix(r, step, r);
  TFPoint ins = InsPoint;
  // The translation comes after the extrusion, so it must be expressed in world coordinates; the
  // OCS insertion point is therefore converted first.
  PointOCSToWCS(ins, N);
  MakeTranslateMatrix(ins, step);
  MultiplyMatrix(r, step, r);
  M = r;
}

// ---------------------------------------------------------------- matrices

TFMatrix MultiplyMatrix(const TFMatrix& A, const TFMatrix& B) noexcept {
  TFMatrix c;
  // Each of A's linear rows is carried through B's linear part, and A's offset through all of B,
  // which gives (P*A)*B for every P.
  for (int i = 0; i < 3; ++i) c.M[i] = TransformVector(A.M[i], B);
  c.M[3] = TransformFPoint(A.M[3], B);
  return c;
}

void MultiplyMatrix(const TFMatrix& A, const TFMatrix& B, TFMatrix& C) noexcept { C = MultiplyMatrix(A, B); }

void MultiplyMatrix2D(const TFMatrix& A, const TFMatrix& B, TFMatrix& C) noexcept {
  TFMatrix c = IdentityMatrix;
  // Only A's XY linear part is used, and B's rows are pushed through it. Row 2 and every Z
  // component stay as in the identity.
  auto xy = [&A](const TFPoint& v, TFPoint& out) {
    out.X = v.X * A.M[0].X + v.Y * A.M[1].X;
    out.Y = v.X * A.M[0].Y + v.Y * A.M[1].Y;
  };
  xy(B.M[0], c.M[0]);
  xy(B.M[1], c.M[1]);
  xy(B.M[3], c.M[3]);
  // Adding A's offset after the XY transform completes applying B first and then A.
  c.M[3].X += A.M[3].X;
  c.M[3].Y += A.M[3].Y;
  C = c;
}

namespace {
// Element (row, column) of the 3x3 part; indexes are 0..2.
double& Element(TFMatrix& M, int32_t Row, int32_t Col) noexcept {
  TFPoint& r = M.M[Row];
  // Any Col other than 0 or 1 selects Z; the only callers pass indexes already checked to lie in
  // 0..2.
  return Col == 0 ? r.X : (Col == 1 ? r.Y : r.Z);
}
}  // namespace

void SetRotationElements(int32_t I, int32_t J, TFMatrix& M, const TqdRotationParams& Params) noexcept {
  if (I < 0 || I > 2 || J < 0 || J > 2) return;
  constexpr double Quarter = 1.57079632679489661923;  // pi/2
  // q is the angle in quarter turns. trunc rounds towards zero, so f keeps the sign of the angle.
  double q = Params.Angle / Quarter;
  double i = std::trunc(q);
  double f = q - i;
  bool snapped = false;
  double k = 0.0;
  if (std::fabs(f) < Params.Eps) {
    snapped = true;
    k = i;
  } else if (std::fabs(1.0 - std::fabs(f)) < Params.Eps) {
    snapped = true;
    k = i + (f > 0 ? 1.0 : -1.0);
  }
  double c, s;
  if (snapped) {
    // k mod 4, negative k counted from the end; fmod keeps huge k exact.
    double m = std::fmod(k, 4.0);
    // Example: Angle = -pi/2 gives k = -1, and fmod gives -1, which becomes 3: cos 0, sin -1.
    if (m < 0) m += 4.0;
    static constexpr double Cos[4] = {1, 0, -1, 0};
    static constexpr double Sin[4] = {0, 1, 0, -1};
    int idx = static_cast<int>(m);
    c = Cos[idx];
    s = Sin[idx];
  } else {
    c = std::cos(Params.Angle);
    s = std::sin(Params.Angle);
  }
  // For the Y axis the pair (0, 2) is ordered so that the unnegated sign would turn the opposite
  // way; negating s keeps the right-hand rule.
  if (Params.Axis == 1) s = -s;
  Element(M, I, I) = c;
  Element(M, J, J) = c;
  Element(M, I, J) = s;
  // For Z (I = 0, J = 1) a row vector gives X' = x*c - y*s and Y' = x*s + y*c, a counter-clockwise
  // turn.
  Element(M, J, I) = -s;
}

void MakeAxisRotationMatrix(int32_t Axis, TFMatrix& M, double Eps, double Angle) noexcept {
  M = IdentityMatrix;
  TqdRotationParams p{Axis, Eps, Angle};
  switch (Axis) {
    case 0: SetRotationElements(1, 2, M, p); break;
    case 1: SetRotationElements(0, 2, M, p); break;
    case 2: SetRotationElements(0, 1, M, p); break;
    default: break;
  }
}

void MakeRotateMatrixZ(TFMatrix& M, double Angle) noexcept {
  // Eps 1e-9 is in quarter turns. Example: 90 degrees gives exactly cos 0 and sin 1, with no 6e-17
  // residue.
  MakeAxisRotationMatrix(2, M, 1e-9, DegToRadian(Angle));
}

void MakeUniformScaleMatrix(TFMatrix& M, double S) noexcept { MakeScaleMatrix(M, S, S, S); }

void MakeScaleMatrix(TFMatrix& M, double SX, double SY, double SZ) noexcept {
  M = IdentityMatrix;
  M.M[0].X = SX;
  M.M[1].Y = SY;
  M.M[2].Z = SZ;
}

void MakeTranslateMatrix(const TFPoint& V, TFMatrix& M) noexcept {
  TFPoint v = V;
  M = IdentityMatrix;
  M.M[3] = v;
}

void MakeTranslateMatrixXYZ(TFMatrix& M, double X, double Y, double Z) noexcept {
  MakeTranslateMatrix(MakeFPoint(X, Y, Z), M);
}

void MakeScaleOffsetMatrix(const TFPoint& S, const TFPoint& Offset, TFMatrix& M) noexcept {
  TFMatrix r{};
  r.M[0].X = S.X;
  r.M[1].Y = S.Y;
  r.M[2].Z = S.Z;
  r.M[3] = Offset;
  M = r;
}

void ScaleMatrix(const TFMatrix& M, const TFPoint& S, TFMatrix& R) noexcept {
  TFMatrix r;
  // The offset row is scaled too, so the scale also applies to the translation already in M, as M
  // * Scale(S) requires.
  for (int i = 0; i < 4; ++i) r.M[i] = MulFPoint(M.M[i], S);
  R = r;
}

void TranslateMatrix(const TFMatrix& M, const TFPoint& V, TFMatrix& R) noexcept {
  TFMatrix r = M;
  // A translation leaves the linear part unchanged, so only the offset row moves.
  r.M[3] = AddFPoint(r.M[3], V);
  R = r;
}

void TransposeMatrix(const TFMatrix& M, TFMatrix& R) noexcept {
  TFMatrix r;
  r.M[0] = {M.M[0].X, M.M[1].X, M.M[2].X};
  r.M[1] = {M.M[0].Y, M.M[1].Y, M.M[2].Y};
  r.M[2] = {M.M[0].Z, M.M[1].Z, M.M[2].Z};
  // The negated offset inverts the transform only when the offset is zero. A non-zero offset would
  // need the transposed part applied to it as well.
  r.M[3] = NegateFPoint(M.M[3]);
  R = r;
}

namespace {
// Round (halves to even) of a device coordinate.  Below MaxIntCoordinate in
// magnitude the truncating conversion is exact, so floor and the parity of
// the result come from integers: the same result as Round, without its
// library calls, on the hottest path of the renderer.
int32_t ToIntCoordinate(double v) noexcept {
  if (std::isnan(v)) return 0;
  // Both signs reach the positive bound, which also covers infinities.
  if (std::fabs(v) >= double(MaxIntCoordinate)) return MaxIntCoordinate;
  // Branch-free: device coordinates round in long runs of random fractions.
  int64_t i = static_cast<int64_t>(v);                  // towards zero
  // Subtracts 1 only for negative non-integers. Example: v = -2.5 truncates to -2; since -2.5 <
  // -2, i becomes -3.
  i -= static_cast<int64_t>(v < static_cast<double>(i));  // floor
  double d = v - static_cast<double>(i);
  // Adds 1 above the half, or at exactly 0.5 when i is odd. Examples: 2.5 gives 2, -2.5 gives -2
  // (-3 is odd), 3.7 gives 4.
  i += static_cast<int64_t>(d > 0.5) | (static_cast<int64_t>(d == 0.5) & (i & 1));
  return static_cast<int32_t>(i);
}
}  // namespace

void TransformToPoint(const TFPoint& P, const TFMatrix& M, TPoint& Pt) noexcept {
  TFPoint r = TransformFPoint(P, M);
  // Z of the transformed point is dropped.
  Pt = {ToIntCoordinate(r.X), ToIntCoordinate(r.Y)};
}

void TransformRect(TFRect& Box, const TFMatrix& M) noexcept {
  TFPoint h{(Box.Right() - Box.Left()) / 2, (Box.Top() - Box.Bottom()) / 2, (Box.Z2() - Box.Z1()) / 2};
  TFPoint c{Box.Left() + h.X, Box.Top() - h.Y, Box.Z1() + h.Z};
  TFPoint cc = TransformFPoint(c, M);
  // The other four corners are these diagonals negated, and the extents use absolute values, so
  // these four cover all eight corners.
  const TFPoint diag[4] = {{h.X, h.Y, h.Z}, {-h.X, h.Y, h.Z}, {h.X, -h.Y, h.Z}, {-h.X, -h.Y, h.Z}};
  TFPoint e{0, 0, 0};
  for (const TFPoint& d : diag) {
    TFPoint v = TransformVector(d, M);
    e.X = std::fmax(e.X, std::fabs(v.X));
    e.Y = std::fmax(e.Y, std::fabs(v.Y));
    e.Z = std::fmax(e.Z, std::fabs(v.Z));
  }
  // Boxes keep Y upwards: TopLeft holds the larger Y.
  Box.TopLeft = {cc.X - e.X, cc.Y + e.Y, cc.Z - e.Z};
  Box.BottomRight = {cc.X + e.X, cc.Y - e.Y, cc.Z + e.Z};
}

void TransformBox(const TFRect& Box, const TFMatrix& M, TFRect& R) noexcept {
  TFRect r = Box;
  TransformRect(r, M);
  R = r;
}

void GetMatrixScale(const TFMatrix& M, TFPoint& S, double Eps) noexcept {
  TFPoint o = M.M[3];
  // Measuring against the image of the origin cancels the offset, so only the linear part
  // contributes.
  TFPoint s{DistanceFPointEps(TransformFPoint(AxisXFPoint, M), o, Eps),
            DistanceFPointEps(TransformFPoint(AxisYFPoint, M), o, Eps),
            DistanceFPointEps(TransformFPoint(AxisZFPoint, M), o, Eps)};
  switch (NonZeroAxesCode(s, Eps)) {
    // Example: measured scales (2, 4, 0) give code 4 and Z = 3; scales (2, 0, 0) give code 1 and
    // (2, 2, 2).
    case 0: s = {10 * Eps, 10 * Eps, 10 * Eps}; break;
    case 1: s.Y = s.Z = s.X; break;
    case 2: s.X = s.Z = s.Y; break;
    case 3: s.X = s.Y = s.Z; break;
    case 4: s.Z = (s.X + s.Y) / 2; break;
    case 5: s.Y = (s.X + s.Z) / 2; break;
    case 6: s.X = (s.Y + s.Z) / 2; break;
    default: break;
  }
  S = s;
}

double MatrixScaledValue(const TFMatrix& M, double Value) noexcept {
  // Example: Scale(2, 2, 2) has column sums 2, so a Value of 10 becomes 5.
  double m = std::fabs(M.M[0].X + M.M[1].X + M.M[2].X);
  m = std::fmax(m, std::fabs(M.M[0].Y + M.M[1].Y + M.M[2].Y));
  m = std::fmax(m, std::fabs(M.M[0].Z + M.M[1].Z + M.M[2].Z));
  if (m == 0.0) return std::fabs(Value);
  return std::fabs(Value / m);
}

bool MatrixHasRotation(const TFMatrix& M, bool CheckScale) noexcept {
  constexpr double E = 1e-6;
  if (CheckScale) {
    // A non-positive X scale or a non-negative Y scale already rules out the Y-mirrored screen
    // form.
    if (M.M[0].X <= E || M.M[1].Y >= E) return true;
    if (std::fabs(M.M[1].Y) > E) {
      // Example: M[0].X = 1 and M[1].Y = -1.2 give a ratio of 0.833, which is 0.167 away from 1
      // and beyond 0.15.
      if (std::fabs(std::fabs(M.M[0].X / M.M[1].Y) - 1.0) > 0.15) return true;
    } else if (std::fabs(M.M[0].X) > E) {
      return true;
    }
  }
  return std::fabs(M.M[0].Y) > E || std::fabs(M.M[0].Z) > E || std::fabs(M.M[1].X) > E || std::fabs(M.M[1].Z) > E ||
         std::fabs(M.M[2].X) > E || std::fabs(M.M[2].Y) > E;
}

bool DecomposeMatrix2D(const TFMatrix& M, TFPoint& Offset, TFPoint& Scale, double& Rotation) noexcept {
  TFMatrix m = M;
  // Clearing the Z column, setting Z to 1 and clearing the Z offset leaves a pure XY map, so the Z
  // parts of M cannot disturb the axis images.
  m.M[0].Z = 0;
  m.M[1].Z = 0;
  m.M[2].Z = 1;
  m.M[3].Z = 0;
  TFPoint o = TransformFPoint(ZeroFPoint, m);
  TFPoint x = TransformFPoint(AxisXFPoint, m);
  TFPoint y = TransformFPoint(AxisYFPoint, m);
  bool result = IsEqualEps(AngleBetweenVectors2D(SubFPoint(x, o), SubFPoint(y, o), false), 90.0, 1e-9);
  // The rotation is taken from the direction of the image of the X axis.
  double rotation = GetAngleByPoints(o, x, 0, 1e-9, 1, 1);
  TFPoint offset{m.M[3].X, m.M[3].Y, 0.0};
  TFPoint scale{DistanceFPointEps(x, o, 1e-9), DistanceFPointEps(y, o, 1e-9), 1.0};
  // Rebuild from the unsigned factors; an axis whose rebuilt image points
  // away from the original is mirrored.
  TFMatrix r, step;
  MakeScaleOffsetMatrix(scale, ZeroFPoint, r);
  MakeRotateMatrixZ(step, rotation);
  MultiplyMatrix(r, step, r);
  MakeTranslateMatrix(offset, step);
  MultiplyMatrix(r, step, r);
  // Rebuilt as Scale, then Rotate, then Translate, the order in which row vectors apply them. A
  // mismatched axis image reveals a mirror the unsigned distances could not show.
  if (!IsSameDirection2D(TransformFPoint(AxisXFPoint, r), x, o)) scale.X = -scale.X;
  if (!IsSameDirection2D(TransformFPoint(AxisYFPoint, r), y, o)) scale.Y = -scale.Y;
  Offset = offset;
  Scale = scale;
  Rotation = rotation;
  return result;
}

void BuildParallelogramMatrix(const TFPoint& Origin, const TFPoint& YEdge, const TFPoint& XEdge, double Width,
                              double Height, TFMatrix& M) noexcept {
  auto edgeRow = [](const TFPoint& edge, double size) {
    // Dividing by the size maps Width units along X onto the whole edge. Example: Width = 4 and
    // XEdge = (8, 0) give the row (2, 0, 0).
    if (size != 0.0) return MakeFPoint(edge.X / size, edge.Y / size, 0.0);
    double len = std::hypot(edge.X, edge.Y);
    return len == 0.0 ? ZeroFPoint : MakeFPoint(edge.X / len, edge.Y / len, 0.0);
  };
  TFMatrix r = IdentityMatrix;
  r.M[0] = edgeRow(XEdge, Width);
  r.M[1] = edgeRow(YEdge, Height);
  r.M[3] = {Origin.X, Origin.Y, 0.0};
  M = r;
}

void BuildFitMatrix(const TFMatrix& M, const TFPoint& Anchor, const TFRect& Box, double Left, double Top,
                    double Right, double Bottom, bool Stretch, bool FlipY, TFMatrix& R) noexcept {
  double w = Right - Left, h = Bottom - Top;
  // The negated test also replaces a NaN size with 1.
  if (!(w > 0)) w = 1;
  if (!(h > 0)) h = 1;
  double bw = Box.Right() - Box.Left(), bh = Box.Top() - Box.Bottom();
  double sx = bw == 0.0 ? 1.0 : w / bw;
  double sy = bh == 0.0 ? 1.0 : h / bh;
  auto smaller = [](double a, double b) { return std::fabs(b) < std::fabs(a) ? b : a; };
  // Without Stretch, the factor of smaller magnitude keeps the whole box inside the target.
  // Example: a 200 x 100 target and a 400 x 100 box give 0.5 on both axes.
  if (!Stretch) sx = sy = smaller(sx, sy);
  double sz = smaller(sx, sy);
  if (FlipY) sy = -sy;
  TFMatrix r;
  ScaleMatrix(M, MakeFPoint(sx, sy, sz), r);
  // The offset is replaced, not composed: only the linear part of M counts.
  r.M[3] = ZeroFPoint;
  // The anchor is transformed without an offset, so the new offset moves its image exactly onto
  // the target centre.
  TFPoint a = TransformFPoint(Anchor, r);
  r.M[3] = {(Left + Right) / 2 - a.X, (Top + Bottom) / 2 - a.Y, 0.0 - a.Z};
  R = r;
}

void RotateFPointAroundAxis(const TFPoint& P, const TFPoint& Axis, TFPoint& R, double Angle) noexcept {
  if (std::fabs(Angle) < 1e-6) {
    R = P;
    return;
  }
  TFPoint k = Axis;
  double l2 = SumOfSquares3(k.X, k.Y, k.Z);
  if (l2 == 0.0) {
    R = P;
    return;
  }
  // The square root is skipped for an exactly unit axis.
  if (l2 != 1.0) k = ScaleFPoint(k, 1.0 / std::sqrt(l2));
  double c = std::cos(Angle), s = std::sin(Angle), t = 1.0 - c;
  // Rotation matrix of the unit axis k (right-hand rule), applied to P.
  double x = P.X, y = P.Y, z = P.Z;
  TFPoint r{(t * k.X * k.X + c) * x + (t * k.X * k.Y - s * k.Z) * y + (t * k.X * k.Z + s * k.Y) * z,
            (t * k.X * k.Y + s * k.Z) * x + (t * k.Y * k.Y + c) * y + (t * k.Y * k.Z - s * k.X) * z,
            (t * k.X * k.Z - s * k.Y) * x + (t * k.Y * k.Z + s * k.X) * y + (t * k.Z * k.Z + c) * z};
  R = r;
}

void RotateFPointZ(const TFPoint& P, TFPoint& R, double Angle) noexcept {
  double a = DegToRadian(Angle);
  // Not snapped like MakeRotateMatrixZ, so 90 degrees can leave a residue near 1e-16 instead of an
  // exact 0.
  double c = std::cos(a), s = std::sin(a);
  R = {P.X * c - P.Y * s, P.X * s + P.Y * c, P.Z};
}

void RotateFPointAround(const TFPoint& P, const TFPoint& Center, bool Absolute, double Angle, TFPoint& R) noexcept {
  double s = SqrDistanceFPoint2D(P, Center);
  // Points within about 3.16e-5 of Center in XY are left in place.
  if (s <= 1e-9) {
    R = P;
    return;
  }
  double d = std::sqrt(s);
  double a = Absolute ? Angle : GetAngleByPoints(Center, P, 1, 1e-9, 1, 1) + Angle;
  // The radius is the XY distance only, so rotating a point through a whole turn keeps that
  // distance and the Z of P.
  R = {Center.X + d * std::cos(a), Center.Y + d * std::sin(a), P.Z};
}

}  // namespace qd
