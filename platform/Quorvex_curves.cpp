// Vector helpers, the chord rule and the flattening of edge curves for the
// mesh stand-in.
//
// An edge is flattened from its own record alone, in its own sense, and its
// end points are its vertices exactly: two faces that share the edge get the
// same points along it, bit for bit, whichever way their coedges run.

#include <algorithm>
#include <cmath>

#include "platform/Quorvex_mesh.h"

namespace qd::quorvex {

bool Unit(const TqdMeshPoint& A, TqdMeshPoint& R) noexcept {
  if (!IsFinite(A)) return false;
  const double M = MaxAbs(A);
  if (!(M > 1e-300)) return false;
  const TqdMeshPoint S = A * (1.0 / M);  // scaled first: no overflow in the square
  const double L = Length(S);
  R = S * (1.0 / L);
  return IsFinite(R);
}

bool NearPoint(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  const double Size = std::fmax(1.0, std::fmax(MaxAbs(A), MaxAbs(B)));
  return MaxAbs(A - B) <= 1e-12 * Size;
}

double WrapAngle(double A) noexcept { return A - TwoPi * std::nearbyint(A / TwoPi); }

TChordRule MakeChordRule(double Tolerance) noexcept {
  if (!(Tolerance > 0) || !std::isfinite(Tolerance)) Tolerance = 0.001;
  Tolerance = std::clamp(Tolerance, 1e-7, 0.25);
  // A chord of angle a leaves its arc by R (1 - cos(a / 2)).
  const double A = 2.0 * std::acos(1.0 - Tolerance);
  double N = std::ceil(TwoPi / A - 1e-9);
  N = std::clamp(N, 8.0, double(QuorvexMaxTurnSteps));
  auto Steps = int32_t(N);
  Steps = std::min((Steps + 3) / 4 * 4, QuorvexMaxTurnSteps);
  TChordRule R;
  R.TurnSteps = Steps;
  R.Step = TwoPi / Steps;
  return R;
}

int32_t StepsOfSweep(const TChordRule& Rule, double Sweep) noexcept {
  const double N = std::ceil(std::fabs(Sweep) / Rule.Step - 1e-9);
  if (!(N >= 1)) return 1;
  return int32_t(std::min(N, double(QuorvexMaxEdgePoints - 1)));
}

namespace {

bool PartOk(const TqdEdgePart& P) noexcept { return IsFinite(P.StartPoint) && IsFinite(P.EndPoint); }

// The ellipse Centre + MajorAxis cos t + Minor sin t with Minor along
// Normal x MajorAxis, Ratio times as long.
struct TEllipse {
  TqdMeshPoint Centre, Major, Minor;
  bool Make(const TqdMeshPoint& C, const TqdMeshPoint& N, const TqdMeshPoint& M, double Ratio) noexcept {
    TqdMeshPoint Mu, Nu;
    if (!IsFinite(C) || !(Ratio > 0) || !std::isfinite(Ratio) || Ratio > 1e6) return false;
    if (!Unit(M, Mu) || !Unit(N, Nu)) return false;
    // The normal made square to the major axis.
    TqdMeshPoint Np;
    if (!Unit(Nu - Mu * Dot(Nu, Mu), Np)) return false;
    const double A = Length(M);
    if (!(A > 0) || !std::isfinite(A)) return false;
    Centre = C;
    Major = M;
    Minor = Cross(Np, Mu) * (A * Ratio);
    return IsFinite(Minor);
  }
  TqdMeshPoint At(double T) const noexcept { return Centre + Major * std::cos(T) + Minor * std::sin(T); }
  double ParamOf(const TqdMeshPoint& P) const noexcept {
    const TqdMeshPoint D = P - Centre;
    return std::atan2(Dot(D, Minor) / Dot(Minor, Minor), Dot(D, Major) / Dot(Major, Major));
  }
};

// Points of an arc of E from T0 turning by Sweep; the ends are Start and End.
void AppendArc(const TEllipse& E, double T0, double Sweep, const TqdMeshPoint& Start, const TqdMeshPoint& End,
               const TChordRule& Rule, std::vector<TqdMeshPoint>& Points) {
  const int32_t N = StepsOfSweep(Rule, Sweep);
  Points.push_back(Start);
  for (int32_t K = 1; K < N; ++K) Points.push_back(E.At(T0 + Sweep * K / N));
  Points.push_back(End);
}

}  // namespace

bool FlattenStraight(const TqdStraightData& D, std::vector<TqdMeshPoint>& Points) {
  if (!PartOk(D.Part)) return false;
  Points.push_back(D.Part.StartPoint);
  Points.push_back(D.Part.EndPoint);
  return true;
}

bool FlattenLine(const TqdLineData& D, std::vector<TqdMeshPoint>& Points) {
  if (!IsFinite(D.P1) || !IsFinite(D.P2)) return false;
  Points.push_back(D.P1);
  Points.push_back(D.P2);
  return true;
}

bool FlattenEllipse(const TqdEllipseData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points) {
  TEllipse E;
  if (!PartOk(D.Part) || !E.Make(D.Centre, D.Normal, D.MajorAxis, D.Ratio)) return false;
  const double T0 = E.ParamOf(D.Part.StartPoint);
  const double T1 = E.ParamOf(D.Part.EndPoint);
  // The turn from the start vertex to the end vertex in the edge's sense; a
  // closed edge turns fully.
  double Sweep = T1 - T0;
  if (NearPoint(D.Part.StartPoint, D.Part.EndPoint)) {
    Sweep = TwoPi;
  } else {
    Sweep = std::fmod(Sweep, TwoPi);
    if (Sweep <= 0) Sweep += TwoPi;
  }
  if (D.Part.EdgeReversed != 0) Sweep -= TwoPi;
  if (Sweep == 0) Sweep = D.Part.EdgeReversed != 0 ? -TwoPi : TwoPi;
  AppendArc(E, T0, Sweep, D.Part.StartPoint, D.Part.EndPoint, Rule, Points);
  return true;
}

bool FlattenArc(const TqdArcData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points) {
  if (!IsFinite(D.Start) || !std::isfinite(D.Sweep) || D.Sweep == 0 || std::fabs(D.Sweep) > 64 * TwoPi)
    return false;
  TEllipse E;
  const TqdMeshPoint R = D.Start - D.Centre;
  if (!E.Make(D.Centre, D.Normal, R, 1.0)) return false;
  const TqdMeshPoint End = E.At(D.Sweep);
  AppendArc(E, 0.0, D.Sweep, D.Start, End, Rule, Points);
  return true;
}

namespace {

// A checked view of a record array of Size-byte elements.
template <class T>
bool ArrayOf(const TqdArrayRef& A, int32_t Size, const T*& Data, int32_t& Count) noexcept {
  if (A.Count < 0 || A.Count > QuorvexMaxArray || A.ElementSize != Size) return false;
  if (A.Count > 0 && A.Data == nullptr) return false;
  Data = static_cast<const T*>(A.Data);
  Count = A.Count;
  return true;
}

// A B-spline curve with its full knot vector (the end knots once more than
// the record lists them).
struct TSpline {
  int32_t Degree = 0;
  std::vector<double> Knots;
  std::vector<TqdMeshPoint> Points;
  std::vector<double> Weights;  // empty: not rational

  bool Make(const TqdBSplineData& D) {
    const TqdMeshPoint* Cp = nullptr;
    const double* W = nullptr;
    const double* K = nullptr;
    const int32_t* M = nullptr;
    int32_t Nc = 0, Nw = 0, Nk = 0, Nm = 0;
    if (!ArrayOf(D.ControlPoints, 24, Cp, Nc) || !ArrayOf(D.Weights, 8, W, Nw) || !ArrayOf(D.Knots, 8, K, Nk) ||
        !ArrayOf(D.Multiplicities, 4, M, Nm))
      return false;
    Degree = D.Degree;
    if (Degree < 1 || Degree > QuorvexMaxDegree || Nk < 2 || Nm != Nk) return false;
    int64_t Sum = 0;
    for (int32_t I = 0; I < Nk; ++I) {
      if (M[I] < 1 || M[I] > Degree + 1 || !std::isfinite(K[I])) return false;
      if (I > 0 && !(K[I] > K[I - 1])) return false;
      Sum += M[I];
    }
    if (Sum - Degree + 1 != Nc || Nc < Degree + 1) return false;
    if (Nw != 0 && Nw != Nc) return false;
    Knots.clear();
    Knots.reserve(std::size_t(Sum + 2));
    Knots.push_back(K[0]);
    for (int32_t I = 0; I < Nk; ++I) Knots.insert(Knots.end(), std::size_t(M[I]), K[I]);
    Knots.push_back(K[Nk - 1]);
    Points.assign(Cp, Cp + Nc);
    for (const TqdMeshPoint& P : Points)
      if (!IsFinite(P)) return false;
    Weights.assign(W, W + Nw);
    for (double X : Weights)
      if (!(X > 0) || !std::isfinite(X)) return false;
    return true;
  }
  double First() const noexcept { return Knots[std::size_t(Degree)]; }
  double Last() const noexcept { return Knots[Points.size()]; }
  // The span I with Knots[I] <= T < Knots[I + 1], Degree <= I < point count.
  std::size_t Span(double T) const noexcept {
    const std::size_t Lo = std::size_t(Degree), Hi = Points.size() - 1;
    if (T >= Knots[Hi + 1]) return Hi;
    if (T <= Knots[Lo]) return Lo;
    const auto It = std::upper_bound(Knots.begin() + std::ptrdiff_t(Lo), Knots.begin() + std::ptrdiff_t(Hi + 1), T);
    return std::size_t(It - Knots.begin()) - 1;
  }
  // De Boor's algorithm in homogeneous coordinates.
  TqdMeshPoint At(double T, std::vector<std::array<double, 4>>& Work) const {
    const std::size_t K = Span(T);
    const auto P = std::size_t(Degree);
    Work.resize(P + 1);
    for (std::size_t J = 0; J <= P; ++J) {
      const TqdMeshPoint& C = Points[K - P + J];
      const double W = Weights.empty() ? 1.0 : Weights[K - P + J];
      Work[J] = {C.X * W, C.Y * W, C.Z * W, W};
    }
    for (std::size_t R = 1; R <= P; ++R)
      for (std::size_t J = P; J >= R; --J) {
        const double Lo = Knots[K + J - P], Hi = Knots[K + 1 + J - R];
        const double A = Hi > Lo ? (T - Lo) / (Hi - Lo) : 0.0;
        for (std::size_t C = 0; C < 4; ++C) Work[J][C] = (1 - A) * Work[J - 1][C] + A * Work[J][C];
      }
    const double W = Work[P][3];
    return Vec(Work[P][0] / W, Work[P][1] / W, Work[P][2] / W);
  }
};

// The angle between two vectors, 0 when either has no length.
double TurnBetween(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  TqdMeshPoint Ua, Ub;
  if (!Unit(A, Ua) || !Unit(B, Ub)) return 0.0;
  return std::acos(std::clamp(Dot(Ua, Ub), -1.0, 1.0));
}

}  // namespace

bool FlattenBSpline(const TqdBSplineData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points) {
  if (!PartOk(D.Part)) return false;
  TSpline S;
  if (!S.Make(D)) return false;
  std::vector<std::array<double, 4>> Work;
  // The stretch of the curve that the edge covers: its parameters as the
  // record gives them, as a reversed edge gives them, or the whole curve;
  // whichever meets the vertices best, in the sense that starts at the
  // start vertex.
  const double Lo0 = S.First(), Hi0 = S.Last();
  const double Slack = 1e-9 * std::fmax(1.0, std::fmax(std::fabs(Lo0), std::fabs(Hi0)));
  struct TRange {
    double Lo, Hi;
  };
  std::vector<TRange> Ranges{{Lo0, Hi0}};
  auto Offer = [&](double Lo, double Hi) {
    if (std::isfinite(Lo) && std::isfinite(Hi) && Lo < Hi && Lo >= Lo0 - Slack && Hi <= Hi0 + Slack)
      Ranges.push_back({std::max(Lo, Lo0), std::min(Hi, Hi0)});
  };
  Offer(D.Part.StartParam, D.Part.EndParam);
  Offer(-D.Part.EndParam, -D.Part.StartParam);
  const bool Closed = NearPoint(D.Part.StartPoint, D.Part.EndPoint);
  double Best = INFINITY;
  double From = Lo0, To = Hi0;
  for (const TRange& R : Ranges) {
    const TqdMeshPoint A = S.At(R.Lo, Work), B = S.At(R.Hi, Work);
    const double Fwd = Length(A - D.Part.StartPoint) + Length(B - D.Part.EndPoint);
    const double Rev = Length(B - D.Part.StartPoint) + Length(A - D.Part.EndPoint);
    // A closed curve meets both ways alike: the edge's sense decides.
    const bool Backward = Closed ? D.Part.EdgeReversed != 0 : Rev < Fwd;
    const double Miss = Backward ? Rev : Fwd;
    if (Miss < Best * (1 - 1e-12)) {
      Best = Miss;
      From = Backward ? R.Hi : R.Lo;
      To = Backward ? R.Lo : R.Hi;
    }
  }
  // Steps per span from the turn of the control polygon over the span.
  const double Lo = std::min(From, To), Hi = std::max(From, To);
  std::vector<double> Params;
  const std::size_t N = S.Points.size();
  int64_t Total = 0;
  std::vector<std::pair<double, int32_t>> Spans;
  for (std::size_t K = std::size_t(S.Degree); K < N; ++K) {
    const double A = std::max(S.Knots[K], Lo), B = std::min(S.Knots[K + 1], Hi);
    if (!(B > A)) continue;
    double Turn = 0;
    for (std::size_t J = K - std::size_t(S.Degree) + 1; J + 1 <= K; ++J)
      Turn += TurnBetween(S.Points[J] - S.Points[J - 1], S.Points[J + 1] - S.Points[J]);
    const double Share = (B - A) / (S.Knots[K + 1] - S.Knots[K]);
    const int32_t Steps = std::max(S.Degree > 1 ? 2 : 1, StepsOfSweep(Rule, Turn * Share));
    Spans.push_back({A, Steps});
    Total += Steps;
  }
  // Too many points for one edge: every span gets fewer.
  const double Thin = Total > QuorvexMaxEdgePoints - 2 ? double(QuorvexMaxEdgePoints - 2) / double(Total) : 1.0;
  for (std::size_t I = 0; I < Spans.size(); ++I) {
    const double A = Spans[I].first;
    const double B = I + 1 < Spans.size() ? Spans[I + 1].first : Hi;
    const int32_t Steps = std::max(1, int32_t(Spans[I].second * Thin));
    for (int32_t J = 0; J < Steps; ++J) Params.push_back(A + (B - A) * J / Steps);
  }
  Params.push_back(Hi);
  if (From > To) std::reverse(Params.begin(), Params.end());
  std::vector<TqdMeshPoint> Out;
  Out.reserve(Params.size());
  Out.push_back(D.Part.StartPoint);
  for (std::size_t I = 1; I + 1 < Params.size(); ++I) {
    const TqdMeshPoint P = S.At(Params[I], Work);
    if (!IsFinite(P)) return false;
    Out.push_back(P);
  }
  Out.push_back(D.Part.EndPoint);
  Points.insert(Points.end(), Out.begin(), Out.end());
  return true;
}

}  // namespace qd::quorvex
