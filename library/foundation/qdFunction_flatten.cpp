#include "foundation/qdFunction_flatten.h"

#include <cmath>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdGeneratorShapeEdge, TObject)

namespace {

constexpr double TwoPi = 6.28318530717958647692;

using TLockGuard = std::lock_guard<std::recursive_mutex>;

// Direction of (X, Y) in radians, [0, 2pi).
double DirectionRad(double X, double Y) noexcept {
  double a = std::atan2(Y, X);
  if (a < 0) a += TwoPi;
  return a;
}

}  // namespace

// ---------------------------------------------------------------- settings

TqdGeneratorShapeEdge::TqdGeneratorShapeEdge() {
  SetNumberCirclePart(48);
  SetNumberSplinePart(24);
  SetQuality(0);
}

int32_t TqdGeneratorShapeEdge::ClampPartCount(int32_t N) noexcept {
  uint32_t u = static_cast<uint32_t>(N);
  if (u < 3) return 3;
  if (u > 255) return 255;
  return static_cast<int32_t>(u);
}

void TqdGeneratorShapeEdge::SetQuality(int32_t Q) noexcept {
  uint32_t u = static_cast<uint32_t>(Q);
  FQuality = static_cast<uint8_t>(u > 6 ? 6 : u);
  UpdateQualityFactors();
}

void TqdGeneratorShapeEdge::UpdateQualityFactors() noexcept {
  FMaxDepth = 16;
  double q = BezierQualityTable[FQuality <= 6 ? FQuality : 6];
  FDistanceToleranceFactor = 0.5 / (q * q);
  FCollinearTolerance = 4.0 / q;
}

// ---------------------------------------------------------------- output

void TqdGeneratorShapeEdge::SetOutputList(TqdBaseList* List) noexcept {
  TLockGuard guard(FLock);
  FTarget = List;
  FAddProc = nullptr;
  FCreateFunc = nullptr;
  FCreateFPointFunc = nullptr;
  int32_t type = List ? List->GetListType() : 0;
  FOutputKind = (type >= 0 && type <= 255) ? static_cast<uint8_t>(type) : 0;
  // A pointer list of type 1 is not a callback target: only kind 1 set
  // through SetOutputTList carries the callbacks.
  if (FOutputKind == 1) FOutputKind = 0;
}

void TqdGeneratorShapeEdge::SetOutputTList(std::vector<void*>* List, TqdAddPointProc AddProc,
                                           TqdCreatePointFunc CreateFunc) noexcept {
  TLockGuard guard(FLock);
  FTarget = List;
  FAddProc = AddProc;
  FCreateFunc = CreateFunc;
  FCreateFPointFunc = nullptr;
  FOutputKind = List ? 1 : 0;
}

void TqdGeneratorShapeEdge::SetOutputTList(std::vector<void*>* List, TqdAddPointProc AddProc,
                                           TqdCreateFPointFunc CreateFunc) noexcept {
  TLockGuard guard(FLock);
  FTarget = List;
  FAddProc = AddProc;
  FCreateFunc = nullptr;
  FCreateFPointFunc = CreateFunc;
  FOutputKind = List ? 1 : 0;
}

bool TqdGeneratorShapeEdge::HasOutput() const noexcept {
  if (FTarget == nullptr) return false;
  switch (FOutputKind) {
    case 1:
      return FAddProc != nullptr || FCreateFunc != nullptr || FCreateFPointFunc != nullptr;
    case 2:
    case 3:
    case 4:
      return true;
    default:
      return false;
  }
}

void TqdGeneratorShapeEdge::AddPoint(const TFPoint& P) {
  TLockGuard guard(FLock);
  if (FTarget == nullptr) return;
  switch (FOutputKind) {
    case 1: {
      auto* list = static_cast<std::vector<void*>*>(FTarget);
      if (FCreateFunc != nullptr) {
        list->push_back(FCreateFunc(P.X, P.Y, P.Z));
      } else if (FCreateFPointFunc != nullptr) {
        list->push_back(FCreateFPointFunc(P.X, P.Y, P.Z));
      } else if (FAddProc != nullptr) {
        FAddProc(FTarget, P);
      }
      break;
    }
    case 2:
      // The list's item size follows its type, so the untyped Add stores a
      // whole TFPoint (and honours the list's sorting and duplicates).
      static_cast<TqdBaseList*>(FTarget)->Add(&P);
      break;
    case 3: {
      TF2DPoint p2{P.X, P.Y};
      static_cast<TqdBaseList*>(FTarget)->Add(&p2);
      break;
    }
    case 4: {
      auto* list = static_cast<TqdBaseList*>(FTarget);
      list->Add(&P.X);
      list->Add(&P.Y);
      list->Add(&P.Z);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------- bulge arcs

void TqdGeneratorShapeEdge::GenerateBulgeArc(const TFPoint& P1, const TFPoint& P2, double Bulge, TqdBulgeArc& Arc) {
  TLockGuard guard(FLock);
  Arc = TqdBulgeArc{};
  if (Bulge == 0.0 || !std::isfinite(Bulge)) {
    // No arc: the segment is straight.
    if (FOutputKind != 0) {
      AddPoint(P1);
      AddPoint(P2);
    }
    return;
  }
  const double mx = (P1.X + P2.X) / 2, my = (P1.Y + P2.Y) / 2;
  const double f = P1.X - mx, h = P1.Y - my;
  const double sx = mx - Bulge * h, sy = my + Bulge * f;
  const double u = (1 - Bulge * Bulge) / 2 / Bulge;
  const double cx = mx + h * u, cy = my - f * u;
  const double radius = std::hypot(sx - cx, sy - cy);

  double a1 = DirectionRad(P1.X - cx, P1.Y - cy);
  double a2 = DirectionRad(P2.X - cx, P2.Y - cy);
  if (Bulge > 0 && a1 > a2) a1 -= TwoPi;
  if (Bulge < 0 && a1 < a2) a2 -= TwoPi;

  Arc.Center = TFPoint{cx, cy, P1.Z};
  Arc.Radius = radius;
  Arc.StartAngle = RadToDegree(a2);
  Arc.EndAngle = RadToDegree(a1);
  if (Arc.StartAngle > Arc.EndAngle) std::swap(Arc.StartAngle, Arc.EndAngle);

  if (FOutputKind == 0) return;
  const int32_t parts = FNumberCirclePart;
  const double step = (a1 - a2) / parts;
  const double dz = (P2.Z - P1.Z) / parts;
  AddPoint(P1);
  for (int32_t k = 1; k < parts; ++k) {
    const double a = a1 - k * step;
    AddPoint(TFPoint{cx + radius * std::cos(a), cy + radius * std::sin(a), P1.Z + k * dz});
  }
  AddPoint(P2);
}

bool IsNURBSDegree(int32_t Degree) noexcept { return Degree == 1 || Degree == 2 || (Degree >= 4 && Degree <= 9); }

void BulgeToArc(const TFPoint& P1, const TFPoint& P2, bool Normalize, double Bulge, TqdBulgeArc& Arc) {
  TqdGeneratorShapeEdge gen;
  gen.SetNumberCirclePart(GetCirclePartCount());
  gen.GenerateBulgeArc(P1, P2, Bulge, Arc);
  if (Normalize) NormalizeArcAngles(Arc.StartAngle, Arc.EndAngle);
}

void BulgeCenter(const TFPoint& P1, const TFPoint& P2, TFPoint& C, double Bulge) noexcept {
  const double mx = (P1.X + P2.X) / 2, my = (P1.Y + P2.Y) / 2;
  if (Bulge == 0.0 || !std::isfinite(Bulge)) {
    C = TFPoint{mx, my, P1.Z};
    return;
  }
  const double u = (1 - Bulge * Bulge) / (2 * Bulge);
  C = TFPoint{mx + u * (P1.Y - my), my - u * (P1.X - mx), P1.Z};
}

// ---------------------------------------------------------------- quadratic Bezier

void TqdGeneratorShapeEdge::GenerateQuadBezier(const TFPoint& P0, const TFPoint& P1, const TFPoint& P2) {
  TLockGuard guard(FLock);
  if (!HasOutput()) return;
  SubdivideQuadBezier(P0, P1, P2, 0);
}

void TqdGeneratorShapeEdge::SubdivideQuadBezier(const TFPoint& P0, const TFPoint& P1, const TFPoint& P2,
                                                int32_t Depth) {
  TLockGuard guard(FLock);
  const TFPoint m01{(P0.X + P1.X) / 2, (P0.Y + P1.Y) / 2, 0.0};
  const TFPoint m12{(P1.X + P2.X) / 2, (P1.Y + P2.Y) / 2, 0.0};
  const TFPoint m{(m01.X + m12.X) / 2, (m01.Y + m12.Y) / 2, 0.0};

  const double dx = P2.X - P0.X, dy = P2.Y - P0.Y;
  const double ex = P1.X - P2.X, ey = P1.Y - P2.Y;
  const double a = std::fabs(ex * dy - ey * dx);
  bool flat;
  if (a <= 1e-30) {
    const double gx = (P1.X - P0.X) + (P1.X - P2.X);
    const double gy = (P1.Y - P0.Y) + (P1.Y - P2.Y);
    flat = std::fabs(gx) + std::fabs(gy) <= FCollinearTolerance;
  } else {
    flat = (dx * dx + dy * dy) * FDistanceToleranceFactor >= a * a;
  }
  if (flat) {
    AddPoint(m);
  } else if (Depth + 1 <= FMaxDepth) {
    SubdivideQuadBezier(P0, m01, m, Depth + 1);
    SubdivideQuadBezier(m, m12, P2, Depth + 1);
  }
}

// ---------------------------------------------------------------- cubic B-spline

namespace {

// N(P, J)(U) of the recursive Cox-de Boor definition; a term with a zero
// knot difference counts 0.  The caller makes sure J + P + 1 is a knot.
double CoxDeBoor(const std::vector<double>& K, int32_t P, int32_t J, double U) noexcept {
  if (P == 0) return (K[J] <= U && U < K[J + 1]) ? 1.0 : 0.0;
  double r = 0.0;
  const double d1 = K[J + P] - K[J];
  if (d1 != 0.0) r += (U - K[J]) / d1 * CoxDeBoor(K, P - 1, J, U);
  const double d2 = K[J + P + 1] - K[J + 1];
  if (d2 != 0.0) r += (K[J + P + 1] - U) / d2 * CoxDeBoor(K, P - 1, J + 1, U);
  return r;
}

}  // namespace

TFPoint TqdGeneratorShapeEdge::CubicBSplinePoint(const IqdCollectionPoints& Points, const std::vector<double>& Knots,
                                                 int32_t A, double U) {
  TFPoint r{0, 0, 0};
  for (int32_t i = 0; i <= 3; ++i) {
    const int32_t j = A - 3 + i;
    const double n = CoxDeBoor(Knots, 3, j, U);
    if (n == 0.0) continue;
    TFPoint p;
    Points.GetPoint(j, p);
    r.X += n * p.X;
    r.Y += n * p.Y;
    r.Z += n * p.Z;
  }
  return r;
}

void TqdGeneratorShapeEdge::GenerateCubicBSpline(const IqdCollectionPoints& Points, TqdSingleList& Knots,
                                                 double Step) {
  TLockGuard guard(FLock);
  const int32_t n = Points.GetPointCount();
  if (n <= 0) return;

  // Grow the caller's knot list by repeating its last knot.  A list that
  // refuses the duplicate (duplicates ignored or an error) stops growing;
  // the evaluation then reads a padded copy, so no knot is read past the
  // list.
  while (Knots.GetCount() - n < 4) {
    const int32_t before = Knots.GetCount();
    Knots.Add(before > 0 ? Knots.GetLast() : 0.0f);
    if (Knots.GetCount() == before) break;
  }
  std::vector<double> k(static_cast<size_t>(Knots.GetCount()));
  const float* raw = Knots.GetList();
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<double>(raw[i]);
  const double last = k.empty() ? 0.0 : k.back();
  while (k.size() < static_cast<size_t>(n) + 4) k.push_back(last);

  TFPoint p;
  Points.GetPoint(0, p);
  AddPoint(p);
  if (n >= 4 && Step > 0.0 && std::isfinite(Step)) {
    for (int32_t a = 3; a <= n - 1; ++a) {
      const double u0 = k[a], u1 = k[a + 1];
      const double du = std::fabs(u1 - u0) * Step;
      double u = u0;
      while (u < u1) {
        AddPoint(CubicBSplinePoint(Points, k, a, u));
        const double next = u + du;
        if (!(next > u)) break;  // the step no longer advances u
        u = next;
      }
    }
  }
  Points.GetPoint(n - 1, p);
  AddPoint(p);
}

// ---------------------------------------------------------------- NURBS

void TqdGeneratorShapeEdge::GenerateSpline(const IqdCollectionPoints& Points, const TqdSingleList& Knots,
                                           const TqdSingleList* Weights, int32_t Degree) {
  TLockGuard guard(FLock);
  if (Degree != 3 && Degree >= 0 && Degree <= MaxNURBSDegree) GenerateNURBS(Points, Knots, Weights, Degree);
}

void TqdGeneratorShapeEdge::GenerateNURBS(const IqdCollectionPoints& Points, const TqdSingleList& Knots,
                                          const TqdSingleList* Weights, int32_t Degree) {
  TLockGuard guard(FLock);
  if (Degree < 0 || Degree > MaxNURBSDegree) return;
  const int32_t count = Knots.GetCount();
  const float* knots = Knots.GetList();
  const int32_t parts = FNumberSplinePart;
  bool failed = false;
  for (int32_t k = 0; k <= count - 2; ++k) {
    const double u0 = knots[k], u1 = knots[k + 1];
    const double du = (u1 - u0) / parts;
    if (du == 0.0 || !std::isfinite(du)) continue;
    for (int32_t e = 0; e <= parts; ++e) {
      TFPoint p;
      if (EvalNURBSPoint(Points, Knots, Weights, Degree, u0 + e * du, p))
        AddPoint(p);
      else
        failed = true;
    }
  }
  const int32_t n = Points.GetPointCount();
  if (failed && n > 1) {
    TFPoint p;
    Points.GetPoint(n - 1, p);
    AddPoint(p);
  }
}

bool TqdGeneratorShapeEdge::EvalNURBSPoint(const IqdCollectionPoints& Points, const TqdSingleList& Knots,
                                           const TqdSingleList* Weights, int32_t Degree, double U,
                                           TFPoint& P) const {
  P = TFPoint{0, 0, 0};
  if (Degree < 0 || Degree > MaxNURBSDegree) return false;
  const int32_t count = Knots.GetCount();
  const float* knots = Knots.GetList();
  int32_t span = 0;
  for (int32_t n = count - 2; n >= 1; --n) {
    const double kn = knots[n], kn1 = knots[n + 1];
    if (kn < kn1 && kn <= U && U <= kn1) {
      span = n;
      break;
    }
  }
  if (span < Degree) span = Degree;
  // Control points span - Degree .. span, knots span + 1 - Degree .. span +
  // Degree must exist.
  if (span >= Points.GetPointCount()) return false;
  if (span + Degree >= count || span + 1 - Degree < 0) return false;

  TqdBasisValues N;
  CalcBasisFunctions(Knots, Degree, span, U, N);
  const int32_t wcount = Weights ? Weights->GetCount() : 0;
  const float* w = Weights ? Weights->GetList() : nullptr;
  double W = 0.0;
  for (int32_t i = 0; i <= Degree; ++i) {
    const int32_t idx = span - Degree + i;
    TFPoint c;
    Points.GetPoint(idx, c);
    if (idx < wcount) {
      const double wi = w[idx];
      c = TFPoint{c.X * wi, c.Y * wi, c.Z * wi};
      W += wi * N[i];
    }
    P.X += N[i] * c.X;
    P.Y += N[i] * c.Y;
    P.Z += N[i] * c.Z;
  }
  if (Weights != nullptr && !IsZeroStrict(W)) P = TFPoint{P.X / W, P.Y / W, P.Z / W};
  return true;
}

void TqdGeneratorShapeEdge::CalcBasisFunctions(const TqdSingleList& Knots, int32_t Degree, int32_t Span, double U,
                                               TqdBasisValues& N) noexcept {
  N.fill(0.0);
  if (Degree < 0 || Degree > MaxNURBSDegree) return;
  if (Span + 1 - Degree < 0 || Span + Degree >= Knots.GetCount()) return;
  const float* k = Knots.GetList();
  // ndu[j][r]: the basis functions of degree j below the diagonal and the
  // knot differences above it.
  double ndu[MaxNURBSDegree + 1][MaxNURBSDegree + 1] = {};
  double left[MaxNURBSDegree + 1] = {}, right[MaxNURBSDegree + 1] = {};
  ndu[0][0] = 1.0;
  for (int32_t j = 1; j <= Degree; ++j) {
    left[j] = U - k[Span + 1 - j];
    right[j] = k[Span + j] - U;
    double saved = 0.0;
    for (int32_t r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[j][r] != 0.0 ? ndu[r][j - 1] / ndu[j][r] : 0.0;
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int32_t j = 0; j <= Degree; ++j) N[j] = ndu[j][Degree];
}

}  // namespace qd
