#include "foundation/qdFunction_flatten.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

void MakeBulgeArcPoints(const TFPoint& P1, const TFPoint& P2, double Bulge, int32_t Parts, TqdBulgeArcPoints& A,
                        TqdBulgeArc* Arc) noexcept {
  A = TqdBulgeArcPoints{};
  A.P1 = P1;
  A.P2 = P2;
  if (Arc != nullptr) *Arc = TqdBulgeArc{};
  if (Bulge == 0.0 || !std::isfinite(Bulge)) return;  // straight: P1 and P2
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

  if (Arc != nullptr) {
    Arc->Center = TFPoint{cx, cy, P1.Z};
    Arc->Radius = radius;
    Arc->StartAngle = RadToDegree(a2);
    Arc->EndAngle = RadToDegree(a1);
    if (Arc->StartAngle > Arc->EndAngle) std::swap(Arc->StartAngle, Arc->EndAngle);
  }
  A.CX = cx;
  A.CY = cy;
  A.Radius = radius;
  A.A1 = a1;
  A.A2 = a2;
  A.Parts = TqdGeneratorShapeEdge::ClampPartCount(Parts);
  A.Step = (a1 - a2) / A.Parts;
  A.DZ = (P2.Z - P1.Z) / A.Parts;
}

TFPoint TqdBulgeArcPoints::GetPoint(int32_t K) const noexcept {
  if (K <= 0) return P1;
  if (Parts == 0 || K >= Parts) return P2;
  const double a = A1 - K * Step;
  return TFPoint{CX + Radius * std::cos(a), CY + Radius * std::sin(a), P1.Z + K * DZ};
}

void TqdBulgeArcPoints::Write(TFPoint* Out) const noexcept {
  const int32_t Count = GetCount();
  for (int32_t K = 0; K < Count; ++K) Out[K] = GetPoint(K);
}

void TqdBulgeArcPoints::ExpandBoxBy(TFRect& Box) const noexcept {
  ExpandBox(Box, P1);
  ExpandBox(Box, P2);
  if (Parts == 0) return;
  // The inner points 1 .. Parts - 1 lie at the angles A1 - K Step; Z runs
  // monotonically between the ends, so the ends of the run hold its extremes.
  const TqdSinusoid Coords[2] = {{CX, Radius, 0.0}, {CY, 0.0, Radius}};
  const double AngleError = 4 * std::numeric_limits<double>::epsilon() * (std::fabs(A1) + std::fabs(A2) + 1.0);
  int32_t Samples[96];
  const int32_t N = ArcExtremeSamples(1, Parts - 1, A1, -Step, AngleError, Coords, 2, Samples, 96);
  if (N < 0) {
    for (int32_t K = 1; K < Parts; ++K) ExpandBox(Box, GetPoint(K));
    return;
  }
  for (int32_t I = 0; I < N; ++I) ExpandBox(Box, GetPoint(Samples[I]));
}

int32_t ArcExtremeSamples(int32_t First, int32_t Last, double T0, double Step, double AngleError,
                          const TqdSinusoid* Coords, int32_t NCoords, int32_t* Out, int32_t Capacity) noexcept {
  if (Last < First) return 0;
  const int64_t Count = int64_t(Last) - First + 1;
  if (Count <= 12 || Capacity < 2 || !std::isfinite(T0) || !std::isfinite(Step) || Step == 0.0 ||
      !std::isfinite(AngleError))
    return -1;
  const double Pi = TwoPi / 2;
  const double Eps = std::numeric_limits<double>::epsilon();
  const double AStep = std::fabs(Step);
  const double TFirst = T0 + First * Step, TLast = T0 + Last * Step;
  const double TLow = std::min(TFirst, TLast), THigh = std::max(TFirst, TLast);
  int32_t N = 0;
  // The ends always: they hold the extremes of a monotonic run (Z) and the
  // largest values of a run that lies round the other extreme.
  Out[N++] = First;
  Out[N++] = Last;
  for (int32_t C = 0; C < NCoords; ++C) {
    const TqdSinusoid& S = Coords[C];
    if (!std::isfinite(S.Offset) || !std::isfinite(S.A) || !std::isfinite(S.B)) return -1;
    if (S.A == 0.0 && S.B == 0.0) continue;  // exactly constant: the ends hold it
    // Amplitude and the angle of the largest value (the smallest is half a
    // turn on); exact for the axis-aligned cases of arcs and circles.
    double Amp, Phase;
    if (S.B == 0.0) {
      Amp = std::fabs(S.A);
      Phase = S.A > 0 ? 0.0 : Pi;
    } else if (S.A == 0.0) {
      Amp = std::fabs(S.B);
      Phase = S.B > 0 ? Pi / 2 : -Pi / 2;
    } else {
      Amp = std::hypot(S.A, S.B);
      Phase = std::atan2(S.B, S.A);
    }
    // Every computed value is within E of the true one (a few roundings of
    // the terms and the sum, and the angle's own error): only samples whose
    // true values lie within Rho x Amp = 2E of the best can come out on top.
    const double E = 16 * Eps * (std::fabs(S.Offset) + std::fabs(S.A) + std::fabs(S.B)) + Amp * AngleError;
    const double Rho = 2 * E / Amp;
    // Beyond W of the extreme angle the curve has fallen by more than that
    // (1 - cos W >= 0.45 W^2 for W <= 0.5).
    const double W = std::sqrt(4.5 * Rho);
    if (!(W <= 0.5)) return -1;
    const double HalfD = 1 + std::floor((W + 4 * AngleError) / AStep);
    if (!(HalfD < 32)) return -1;
    const int64_t Half = int64_t(HalfD);
    const double Reach = W + 2 * AStep;
    const double MLow = std::ceil((TLow - Reach - Phase) / Pi), MHigh = std::floor((THigh + Reach - Phase) / Pi);
    if (!(MHigh - MLow <= 8)) return -1;
    for (double M = MLow; M <= MHigh; M += 1) {
      const double Extreme = Phase + M * Pi;
      const double KD = std::round((Extreme - T0) / Step);
      const int64_t K0 = int64_t(std::clamp(KD, double(First), double(Last)));
      const int64_t Lo = std::max<int64_t>(First, K0 - Half), Hi = std::min<int64_t>(Last, K0 + Half);
      double DMin = std::numeric_limits<double>::infinity();
      for (int64_t K = Lo; K <= Hi; ++K) DMin = std::min(DMin, std::fabs(T0 + K * Step - Extreme));
      for (int64_t K = Lo; K <= Hi; ++K) {
        // A sample X further from the extreme than the nearest one has a
        // true value lower by cos DMin - cos(DMin + X) >= 0.6 (DMin + X / 2)
        // X (for DMin + X <= 1.2 and X <= 0.5); skip it when that is more
        // than the rounding can make up.
        const double D = std::fabs(T0 + K * Step - Extreme);
        const double X = std::max(0.0, D - DMin - 2 * AngleError);
        const bool Provable = D <= 1.2 && X <= 0.5;
        if (Provable && 0.6 * (std::max(0.0, DMin - AngleError) + X / 2) * X > 1.5 * Rho) continue;
        if (N >= Capacity) return -1;
        Out[N++] = int32_t(K);
      }
    }
  }
  std::sort(Out, Out + N);
  return int32_t(std::unique(Out, Out + N) - Out);
}

void TqdGeneratorShapeEdge::GenerateBulgeArc(const TFPoint& P1, const TFPoint& P2, double Bulge, TqdBulgeArc& Arc) {
  TLockGuard guard(FLock);
  TqdBulgeArcPoints A;
  MakeBulgeArcPoints(P1, P2, Bulge, FNumberCirclePart, A, &Arc);
  if (FOutputKind == 0) return;
  const int32_t Count = A.GetCount();
  auto* List = static_cast<TqdBaseList*>(FTarget);
  if (FOutputKind == 2 && List != nullptr && !List->GetSorted() && List->GetDuplicates() != dupIgnore) {
    // A plain point list takes the whole run at once.
    TFPoint Run[256];
    A.Write(Run);
    List->AppendArray(Run, Count);
    return;
  }
  for (int32_t K = 0; K < Count; ++K) AddPoint(A.GetPoint(K));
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
