// Surfaces and the meshing of one face for the mesh stand-in.
//
// A face is meshed in its surface's parameter plane.  Its loops are taken
// there point by point, periodic parameters unwrapped along each loop, and
// joined into closed rings:
// - loops that close in the plane bound the face directly (outer loops
//   counter-clockwise, holes clockwise, seen against the face's normal);
// - two loops that wind once round a periodic parameter in opposite senses
//   bound a band, joined by a cut along which the band is opened;
// - one winding loop on a sphere or cone bounds a cap that reaches the pole
//   or apex, which becomes a ring side whose points all stand for that one
//   point;
// - a sphere or torus face whose loops are only holes (or that has none) is
//   the whole surface: its ring is one period of the parameters, with cuts
//   and poles as sides.
// Points of the same place (the two sides of a cut, a pole's side) share one
// vertex.  Inner points on a grid of the chord rule's step (aligned to the
// periods, kept clear of the rings) and the ring points are triangulated with
// the ring sides as constrained edges.  Boundary points are the loops'
// points themselves, so neighbouring faces share them exactly.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/Quorvex_mesh.h"

namespace qd::quorvex {

// ---------------------------------------------------------------- surfaces

namespace {

bool Frame(const TqdMeshPoint& N, const TqdMeshPoint& UHint, TSurface& S) noexcept {
  TqdMeshPoint Nu, Uu;
  if (!Unit(N, Nu) || !IsFinite(UHint)) return false;
  if (!Unit(UHint - Nu * Dot(UHint, Nu), Uu)) {
    const TqdMeshPoint Alt = std::fabs(Nu.X) < 0.9 ? Vec(1, 0, 0) : Vec(0, 1, 0);
    if (!Unit(Alt - Nu * Dot(Alt, Nu), Uu)) return false;
  }
  S.AxisN = Nu;
  S.AxisU = Uu;
  S.AxisW = Cross(Nu, Uu);
  return true;
}

bool Usable(double V, double Max = 1e12) noexcept { return std::isfinite(V) && std::fabs(V) <= Max; }

}  // namespace

namespace {

// A new surface of the kind at Origin with its frame from N and U.
bool Begin(TSurface& S, TSurfaceKind Kind, const TqdMeshPoint& Origin, const TqdMeshPoint& N, const TqdMeshPoint& U,
           int32_t FaceReversed) noexcept {
  S = TSurface{};
  S.Kind = Kind;
  S.Origin = Origin;
  S.FaceReversed = FaceReversed != 0;
  return IsFinite(Origin) && Frame(N, U, S);
}

// A length usable as a radius at Centre: finite and not lost beside it.
bool Radius(double R, const TqdMeshPoint& Centre) noexcept {
  return Usable(R) && std::fabs(R) > 1e-12 * std::fmax(1.0, MaxAbs(Centre));
}

}  // namespace

bool MakePlane(const TqdPlaneData& D, TSurface& S) noexcept {
  return Begin(S, TSurfaceKind::Plane, D.RootPoint, D.Normal, D.UDirection, D.FaceReversed);
}

bool MakeCone(const TqdConeData& D, TSurface& S) noexcept {
  if (!Begin(S, TSurfaceKind::Cone, D.Centre, D.Normal, D.MajorAxis, D.FaceReversed)) return false;
  const double A = Length(D.MajorAxis - S.AxisN * Dot(D.MajorAxis, S.AxisN));
  const double Sin = D.SineAngle, Cos = D.CosineAngle;
  if (!Radius(A, D.Centre) || !Usable(D.Ratio, 1e6) || !(D.Ratio > 1e-9) || !Usable(Sin) || !Usable(Cos)) return false;
  if (!(std::fabs(Cos) > 1e-9 * std::hypot(Sin, Cos))) return false;  // a plane, not a cone
  S.Radius = A;
  S.Ratio = D.Ratio;
  S.Slope = Sin / Cos;
  S.Inward = Cos < 0;
  return Usable(S.Slope, 1e9);
}

bool MakeSphere(const TqdSphereData& D, TSurface& S) noexcept {
  if (!Begin(S, TSurfaceKind::Sphere, D.Centre, D.PoleDirection, D.UDirection, D.FaceReversed)) return false;
  S.Radius = std::fabs(D.Radius);
  S.Inward = D.Radius < 0;
  return Radius(D.Radius, D.Centre);
}

bool MakeTorus(const TqdTorusData& D, TSurface& S) noexcept {
  if (!Begin(S, TSurfaceKind::Torus, D.Centre, D.Normal, D.UDirection, D.FaceReversed)) return false;
  S.Radius = D.MajorRadius;
  S.Minor = std::fabs(D.MinorRadius);
  S.Inward = D.MinorRadius < 0;
  return Radius(D.MinorRadius, D.Centre) && Radius(D.MajorRadius, D.Centre) && D.MajorRadius > 0;
}

TqdMeshPoint Evaluate(const TSurface& S, double U, double V) noexcept {
  if (S.Kind == TSurfaceKind::Plane) return Evaluate(S, U, V, TAngle(), TAngle());
  return Evaluate(S, U, V, TAngle(U), S.Kind == TSurfaceKind::Cone ? TAngle() : TAngle(V));
}

TqdMeshPoint Evaluate(const TSurface& S, double U, double V, const TAngle& Au, const TAngle& Av) noexcept {
  switch (S.Kind) {
    case TSurfaceKind::Plane:
      return S.Origin + S.AxisU * U + S.AxisW * V;
    case TSurfaceKind::Cone: {
      const double K = 1.0 + V * S.Slope / S.Radius;
      return S.Origin + S.AxisN * V + (S.AxisU * (S.Radius * Au.Cos) + S.AxisW * (S.Radius * S.Ratio * Au.Sin)) * K;
    }
    case TSurfaceKind::Sphere:
      return S.Origin + (S.AxisU * Au.Cos + S.AxisW * Au.Sin) * (S.Radius * Av.Cos) + S.AxisN * (S.Radius * Av.Sin);
    case TSurfaceKind::Torus:
      return S.Origin + (S.AxisU * Au.Cos + S.AxisW * Au.Sin) * (S.Radius + S.Minor * Av.Cos) +
             S.AxisN * (S.Minor * Av.Sin);
  }
  return S.Origin;
}

void Project(const TSurface& S, const TqdMeshPoint& P, double& U, double& V, bool& Singular) noexcept {
  const TqdMeshPoint D = P - S.Origin;
  const double X = Dot(D, S.AxisU), Y = Dot(D, S.AxisW), Z = Dot(D, S.AxisN);
  Singular = false;
  switch (S.Kind) {
    case TSurfaceKind::Plane:
      U = X;
      V = Y;
      return;
    case TSurfaceKind::Cone: {
      V = Z;
      const double K = 1.0 + V * S.Slope / S.Radius;
      const double Cx = X / S.Radius, Cy = Y / (S.Radius * S.Ratio);
      Singular = std::hypot(Cx, Cy) <= 1e-9;
      U = Singular ? 0.0 : (K >= 0 ? std::atan2(Cy, Cx) : std::atan2(-Cy, -Cx));
      return;
    }
    case TSurfaceKind::Sphere: {
      const double R = std::hypot(X, Y);
      Singular = R <= 1e-9 * S.Radius;
      V = std::atan2(Z, R);
      if (Singular) V = Z >= 0 ? Pi / 2 : -Pi / 2;
      U = Singular ? 0.0 : std::atan2(Y, X);
      return;
    }
    case TSurfaceKind::Torus: {
      const double R = std::hypot(X, Y);
      Singular = R <= 1e-12 * S.Radius;
      U = Singular ? 0.0 : std::atan2(Y, X);
      V = std::atan2(Z, R - S.Radius);
      return;
    }
  }
  U = V = 0;
}

// ---------------------------------------------------------------- faces

namespace {

struct TRingPoint {
  double U, V;
  uint32_t Id;
};
using TRing = std::vector<TRingPoint>;

// The parameter plane of a face, possibly with its two parameters exchanged
// (Swapped): periods, grid steps, scales that make distances roughly those
// of the surface, and the poles.
struct TPlane {
  const TSurface* S = nullptr;
  bool Swapped = false;
  double Period[2] = {0, 0};  // 0: not periodic
  double Step[2] = {0, 0};    // grid steps; 0: no inner points
  double Scale[2] = {1, 1};
  bool HasPole = false;       // a sphere's poles or a cone's apex
  TqdMeshPoint At(double A, double B) const noexcept { return Swapped ? Evaluate(*S, B, A) : Evaluate(*S, A, B); }
  TqdMeshPoint At(double A, double B, const TAngle& Aa, const TAngle& Ab) const noexcept {
    return Swapped ? Evaluate(*S, B, A, Ab, Aa) : Evaluate(*S, A, B, Aa, Ab);
  }
};

struct TPointKey {
  uint64_t X, Y, Z;
  bool operator==(const TPointKey& O) const noexcept { return X == O.X && Y == O.Y && Z == O.Z; }
};
struct TPointKeyHash {
  std::size_t operator()(const TPointKey& K) const noexcept {
    uint64_t H = K.X * 0x9E3779B97F4A7C15ull;
    H ^= K.Y + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
    H ^= K.Z + 0x9E3779B97F4A7C15ull + (H << 6) + (H >> 2);
    return std::size_t(H);
  }
};

class TFaceBuilder {
public:
  TFaceBuilder(const TSurface& S, const TChordRule& R, TFaceMesh& M) : Surf(S), Rule(R), Mesh(M) {}
  bool Build(const std::vector<std::vector<TqdMeshPoint>>& Loops);

private:
  uint32_t PointId(const TqdMeshPoint& P);
  uint32_t NewId(const TqdMeshPoint& P) {
    Mesh.Vertices.push_back(P);
    return uint32_t(Mesh.Vertices.size() - 1);
  }
  bool LoopRing(const std::vector<TqdMeshPoint>& Loop, bool Reversed, TRing& R);
  void Windings(const TRing& R, int32_t& Ku, int32_t& Kv, double& Area) const;
  void SetSteps(int32_t TurnSteps);
  // Points strictly between A and B along axis Axis at multiples of its
  // step (A and B differ only on that axis).
  void AlignedBetween(const TRingPoint& A, const TRingPoint& B, int Axis, std::vector<TRingPoint>& Out) const;
  // Evenly spaced points strictly between A and B, about a grid step apart.
  void EvenBetween(const TRingPoint& A, const TRingPoint& B, std::vector<TRingPoint>& Out) const;
  void GiveIds(std::vector<TRingPoint>& Points);
  bool Band(const TRing& A, const TRing& B, TRing& Out);
  bool Cap(const TRing& A, int32_t Dir, TRing& Out);
  bool Domain(const std::vector<TRing>& Holes, TRing& Out);
  bool ShiftInto(TRing& Hole, const std::vector<TRing>& Outers) const;
  bool Triangulate(const std::vector<TRing>& Rings, bool Turn);
  int64_t DirectCells(int32_t Ring, int64_t I0, int64_t J0, int64_t Ni, int64_t Nj, bool Turn);
  bool Delaunay(const std::vector<TPoint2>& Points, const std::vector<uint32_t>& Ids,
                const std::vector<std::array<int32_t, 2>>& Segments, bool Turn, const std::vector<uint32_t>& Direct);
  void Lines(const std::vector<TRing>& Rings);

  const TSurface& Surf;
  const TChordRule& Rule;
  TFaceMesh& Mesh;
  TPlane Pl;
  std::unordered_map<TPointKey, uint32_t, TPointKeyHash> Ids;
  double PoleV[2] = {0, 0};  // low and high pole (a cone has one)
  double ConeScale = 1;      // a cone's mean radius over its base radius
  double ConeStretch = 4;    // a cone's rows apart over its columns apart
  bool Pole[2] = {false, false};
};

uint32_t TFaceBuilder::PointId(const TqdMeshPoint& P) {
  TPointKey K;
  std::memcpy(&K.X, &P.X, 8);
  std::memcpy(&K.Y, &P.Y, 8);
  std::memcpy(&K.Z, &P.Z, 8);
  const auto [It, New] = Ids.try_emplace(K, uint32_t(Mesh.Vertices.size()));
  if (New) Mesh.Vertices.push_back(P);
  return It->second;
}

// The loop's points in the parameter plane, unwrapped along the loop; a
// point at a pole becomes two points on the pole's side, at the parameters
// of its two neighbours, joined the way that keeps the face on the left.
bool TFaceBuilder::LoopRing(const std::vector<TqdMeshPoint>& Loop, bool Reversed, TRing& R) {
  const std::size_t N = Loop.size();
  if (N < 3) return false;
  struct TRaw {
    double U, V;
    bool Singular;
  };
  std::vector<TRaw> Raw(N);
  std::size_t First = N;
  for (std::size_t I = 0; I < N; ++I) {
    Project(Surf, Loop[I], Raw[I].U, Raw[I].V, Raw[I].Singular);
    if (!std::isfinite(Raw[I].U) || !std::isfinite(Raw[I].V)) return false;
    if (!Raw[I].Singular && First == N) First = I;
  }
  if (First == N) return false;
  const bool Pu = Surf.Kind != TSurfaceKind::Plane, Pv = Surf.Kind == TSurfaceKind::Torus;
  R.clear();
  R.reserve(N + 8);
  double Up = 0, Vp = 0;
  for (std::size_t K = 0; K < N; ++K) {
    const std::size_t I = (First + K) % N;
    const uint32_t Id = PointId(Loop[I]);
    if (!Raw[I].Singular) {
      double U = Raw[I].U, V = Raw[I].V;
      if (K > 0) {
        if (Pu) U = Up + WrapAngle(U - Up);
        if (Pv) V = Vp + WrapAngle(V - Vp);
      }
      R.push_back({U, V, Id});
      Up = U;
      Vp = V;
      continue;
    }
    if (!R.empty() && R.back().Id == Id) continue;  // the pole met twice in a row
    std::size_t M = (I + 1) % N;
    while (Raw[M].Singular) M = (M + 1) % N;
    // Along the pole's side the face lies on the left: a side below the
    // face runs towards larger U, one above it towards smaller (the other
    // way round for a loop that is turned round afterwards).
    const bool Below = Surf.Kind == TSurfaceKind::Sphere ? Raw[I].V < 0 : Raw[M].V > Raw[I].V;
    double Turn = std::fmod(Raw[M].U - Up, TwoPi);
    if (Turn < 0) Turn += TwoPi;
    if (Below == Reversed) Turn = Turn > 1e-12 ? Turn - TwoPi : 0.0;
    const double Un = Up + Turn;
    R.push_back({Up, Raw[I].V, Id});
    if (std::fabs(Un - Up) > 1e-12) R.push_back({Un, Raw[I].V, Id});
    Up = Un;
    Vp = Raw[I].V;
  }
  return R.size() >= 3;
}

void TFaceBuilder::Windings(const TRing& R, int32_t& Ku, int32_t& Kv, double& Area) const {
  const std::size_t N = R.size();
  double Du = 0, Dv = 0;
  Area = 0;
  for (std::size_t I = 0; I < N; ++I) {
    const TRingPoint& A = R[I];
    const TRingPoint& B = R[(I + 1) % N];
    double Su = B.U - A.U, Sv = B.V - A.V;
    if (I + 1 == N) {  // the closing step, within one period
      if (Pl.Period[0] > 0) Su = Pl.Period[0] / TwoPi * WrapAngle(Su * TwoPi / Pl.Period[0]);
      if (Pl.Period[1] > 0) Sv = Pl.Period[1] / TwoPi * WrapAngle(Sv * TwoPi / Pl.Period[1]);
    }
    Du += Su;
    Dv += Sv;
    Area += A.U * B.V - B.U * A.V;
  }
  Area *= 0.5;
  auto Turns = [](double D, double P) { return P > 0 ? int32_t(std::clamp<int64_t>(ToInt(std::nearbyint(D / P)), -9, 9)) : 0; };
  Ku = Turns(Du, Pl.Period[0]);
  Kv = Turns(Dv, Pl.Period[1]);
}

void TFaceBuilder::SetSteps(int32_t TurnSteps) {
  const double Step = TwoPi / TurnSteps;
  double Su = 1, Sv = 1, Du = 0, Dv = 0;
  switch (Surf.Kind) {
    case TSurfaceKind::Plane:
      break;  // flat: no inner points
    case TSurfaceKind::Cone:
      // Straight along V: rows there only give the triangles their shape,
      // so they stand ConeStretch times further apart than the columns and
      // V's scale shrinks with them, which keeps the cells square for the
      // triangulation.
      Su = Surf.Radius * 0.5 * (1 + Surf.Ratio) * ConeScale;
      Sv = std::sqrt(1 + Surf.Slope * Surf.Slope) / ConeStretch;
      Du = Step;
      Dv = Step * Su / Sv;
      break;
    case TSurfaceKind::Sphere:
      Su = Sv = Surf.Radius;
      Du = Dv = Step;
      break;
    case TSurfaceKind::Torus:
      Su = Surf.Radius;
      Sv = Surf.Minor;
      Du = Dv = Step;
      break;
  }
  const int A = Pl.Swapped ? 1 : 0, B = 1 - A;
  Pl.Step[A] = Du;
  Pl.Step[B] = Dv;
  Pl.Scale[A] = Su;
  Pl.Scale[B] = Sv;
}

void TFaceBuilder::AlignedBetween(const TRingPoint& A, const TRingPoint& B, int Axis,
                                  std::vector<TRingPoint>& Out) const {
  const double Step = Pl.Step[Axis];
  const double Va = Axis == 0 ? A.U : A.V, Vb = Axis == 0 ? B.U : B.V;
  if (!(Step > 0)) return;
  const double Lo = std::min(Va, Vb), Hi = std::max(Va, Vb);
  auto I0 = ToInt(std::floor(Lo / Step)) + 1, I1 = ToInt(std::ceil(Hi / Step)) - 1;
  I1 = std::min(I1, I0 + QuorvexMaxTurnSteps * 8);
  const std::size_t Start = Out.size();
  for (int64_t I = I0; I <= I1; ++I) {
    const double X = double(I) * Step;
    if (X - Lo < 1e-9 * Step || Hi - X < 1e-9 * Step) continue;
    Out.push_back(Axis == 0 ? TRingPoint{X, A.V, 0} : TRingPoint{A.U, X, 0});
  }
  if (Va > Vb) std::reverse(Out.begin() + std::ptrdiff_t(Start), Out.end());
}

void TFaceBuilder::EvenBetween(const TRingPoint& A, const TRingPoint& B, std::vector<TRingPoint>& Out) const {
  const double Du = (B.U - A.U) * Pl.Scale[0], Dv = (B.V - A.V) * Pl.Scale[1];
  double Step = 0;
  for (int I = 0; I < 2; ++I)
    if (Pl.Step[I] > 0) {
      const double S = Pl.Step[I] * Pl.Scale[I];
      Step = Step > 0 ? std::min(Step, S) : S;
    }
  if (!(Step > 0)) return;
  const double Pieces = std::ceil(std::hypot(Du, Dv) / Step);
  if (!(Pieces >= 2)) return;
  const double N = std::min(Pieces, 4096.0);
  for (int32_t K = 1; K < int32_t(N); ++K)
    Out.push_back({A.U + (B.U - A.U) * K / N, A.V + (B.V - A.V) * K / N, 0});
}

void TFaceBuilder::GiveIds(std::vector<TRingPoint>& Points) {
  for (TRingPoint& P : Points) P.Id = NewId(Pl.At(P.U, P.V));
}

// A moved copy of the points, in reverse order, keeping their ids.
std::vector<TRingPoint> Translated(const std::vector<TRingPoint>& Points, double Du, double Dv) {
  std::vector<TRingPoint> R;
  R.reserve(Points.size());
  for (auto It = Points.rbegin(); It != Points.rend(); ++It) R.push_back({It->U + Du, It->V + Dv, It->Id});
  return R;
}

bool PointInRing(const TRing& R, double U, double V) {
  bool In = false;
  for (std::size_t I = 0, J = R.size() - 1; I < R.size(); J = I++) {
    const TRingPoint& A = R[I];
    const TRingPoint& B = R[J];
    if ((A.V > V) != (B.V > V) && U < (B.U - A.U) * (V - A.V) / (B.V - A.V) + A.U) In = !In;
  }
  return In;
}

// The band between A (winding forwards) and B (winding backwards), opened
// along a cut from A's first point to the nearest point of B.
bool TFaceBuilder::Band(const TRing& A, const TRing& B0, TRing& Out) {
  const double P0 = Pl.Period[0];
  TRing B = B0;
  auto Mean = [](const TRing& R) {
    double S = 0;
    for (const TRingPoint& P : R) S += P.V;
    return S / double(R.size());
  };
  const double Ma = Mean(A), Mb = Mean(B);
  if (Pl.Period[1] > 0) {
    const double P1 = Pl.Period[1];
    const double Shift = P1 * std::ceil((Ma - Mb) / P1 + 1e-12);  // B above A, within a period
    for (TRingPoint& P : B) P.V += Shift;
  } else if (!(Mb > Ma)) {
    return false;
  }
  const TRingPoint A0 = A[0];
  const TRingPoint A1{A0.U + P0, A0.V, A0.Id};
  std::size_t J = 0;
  double Best = INFINITY;
  for (std::size_t I = 0; I < B.size(); ++I) {
    const double D = std::fabs(P0 / TwoPi * WrapAngle((B[I].U - A1.U) * TwoPi / P0));
    if (D < Best) {
      Best = D;
      J = I;
    }
  }
  const double Q = P0 * std::nearbyint((A1.U - B[J].U) / P0);
  for (TRingPoint& P : B) P.U += Q;
  const std::size_t Nb = B.size();
  std::vector<TRingPoint> Cut;
  EvenBetween(A1, B[J], Cut);
  GiveIds(Cut);
  Out.assign(A.begin(), A.end());
  Out.push_back(A1);
  Out.insert(Out.end(), Cut.begin(), Cut.end());
  for (std::size_t K = 0; K < Nb; ++K) {
    const std::size_t I = (J + K) % Nb;
    Out.push_back({B[I].U - (I < J ? P0 : 0.0), B[I].V, B[I].Id});
  }
  Out.push_back({B[J].U - P0, B[J].V, B[J].Id});
  const std::vector<TRingPoint> Back = Translated(Cut, -P0, 0);
  Out.insert(Out.end(), Back.begin(), Back.end());
  return true;
}

// The cap between A (winding in sense Dir) and the pole on its left.
bool TFaceBuilder::Cap(const TRing& A, int32_t Dir, TRing& Out) {
  if (!Pl.HasPole || Pl.Swapped) return false;
  double Vmin = INFINITY, Vmax = -INFINITY;
  for (const TRingPoint& P : A) {
    Vmin = std::min(Vmin, P.V);
    Vmax = std::max(Vmax, P.V);
  }
  // Forwards the face lies above the loop, backwards below.
  double Vp = 0;
  if (Dir > 0 && Pole[1] && PoleV[1] > Vmax)
    Vp = PoleV[1];
  else if (Dir < 0 && Pole[0] && PoleV[0] < Vmin)
    Vp = PoleV[0];
  else
    return false;
  const double P0 = Pl.Period[0] * Dir;
  const TRingPoint A0 = A[0];
  const TRingPoint A1{A0.U + P0, A0.V, A0.Id};
  const uint32_t PoleId = NewId(Pl.At(0, Vp));
  const TRingPoint Top1{A1.U, Vp, PoleId}, Top0{A0.U, Vp, PoleId};
  std::vector<TRingPoint> Cut;
  AlignedBetween(A1, Top1, 1, Cut);
  GiveIds(Cut);
  Out.assign(A.begin(), A.end());
  Out.push_back(A1);
  Out.insert(Out.end(), Cut.begin(), Cut.end());
  Out.push_back(Top1);
  std::vector<TRingPoint> Side;
  AlignedBetween(Top1, Top0, 0, Side);
  for (TRingPoint& P : Side) P.Id = PoleId;
  Out.insert(Out.end(), Side.begin(), Side.end());
  Out.push_back(Top0);
  const std::vector<TRingPoint> Back = Translated(Cut, -P0, 0);
  Out.insert(Out.end(), Back.begin(), Back.end());
  return true;
}

// One period of a closed surface's parameters, placed where no hole
// crosses its sides; the holes are moved into it.
bool TFaceBuilder::Domain(const std::vector<TRing>& Holes, TRing& Out) {
  const bool Torus = Surf.Kind == TSurfaceKind::Torus;
  if (!Torus && Surf.Kind != TSurfaceKind::Sphere) return false;
  // A start on the grid that no hole's extent covers, per periodic axis.
  double Start[2] = {0, 0};
  for (int Axis = 0; Axis < (Torus ? 2 : 1); ++Axis) {
    const double P = Pl.Period[Axis], Step = Pl.Step[Axis];
    const double Margin = 0.25 * Step;
    const auto N = int32_t(std::lround(P / Step));
    bool Found = Holes.empty();
    for (int32_t I = 0; I < N && !Found; ++I) {
      const double C = I * Step;
      bool Covered = false;
      for (const TRing& H : Holes) {
        double Lo = INFINITY, Hi = -INFINITY;
        for (const TRingPoint& Q : H) {
          const double X = Axis == 0 ? Q.U : Q.V;
          Lo = std::min(Lo, X);
          Hi = std::max(Hi, X);
        }
        const double T = std::fmod(C - Lo + Margin, P);
        if ((T < 0 ? T + P : T) <= Hi - Lo + 2 * Margin) Covered = true;
      }
      if (!Covered) {
        Start[Axis] = C;
        Found = true;
      }
    }
    if (!Found) return false;
  }
  const double U0 = Start[0], U1 = U0 + Pl.Period[0];
  std::vector<TRingPoint> Bottom, Left;
  if (Torus) {
    const double V0 = Start[1], V1 = V0 + Pl.Period[1];
    const uint32_t Corner = NewId(Pl.At(U0, V0));
    AlignedBetween({U0, V0, 0}, {U1, V0, 0}, 0, Bottom);
    AlignedBetween({U0, V0, 0}, {U0, V1, 0}, 1, Left);
    GiveIds(Bottom);
    GiveIds(Left);
    Out.clear();
    Out.push_back({U0, V0, Corner});
    Out.insert(Out.end(), Bottom.begin(), Bottom.end());
    Out.push_back({U1, V0, Corner});
    for (const TRingPoint& P : Left) Out.push_back({U1, P.V, P.Id});
    Out.push_back({U1, V1, Corner});
    const std::vector<TRingPoint> Top = Translated(Bottom, 0, Pl.Period[1]);
    Out.insert(Out.end(), Top.begin(), Top.end());
    Out.push_back({U0, V1, Corner});
    const std::vector<TRingPoint> Back = Translated(Left, 0, 0);
    Out.insert(Out.end(), Back.begin(), Back.end());
  } else {
    const double V0 = -Pi / 2, V1 = Pi / 2;
    const uint32_t South = NewId(Pl.At(0, V0)), North = NewId(Pl.At(0, V1));
    AlignedBetween({U0, V0, 0}, {U1, V0, 0}, 0, Bottom);
    AlignedBetween({U1, V0, 0}, {U1, V1, 0}, 1, Left);
    GiveIds(Left);
    Out.clear();
    Out.push_back({U0, V0, South});
    for (const TRingPoint& P : Bottom) Out.push_back({P.U, V0, South});
    Out.push_back({U1, V0, South});
    Out.insert(Out.end(), Left.begin(), Left.end());
    Out.push_back({U1, V1, North});
    for (auto It = Bottom.rbegin(); It != Bottom.rend(); ++It) Out.push_back({It->U, V1, North});
    Out.push_back({U0, V1, North});
    const std::vector<TRingPoint> Back = Translated(Left, -Pl.Period[0], 0);
    Out.insert(Out.end(), Back.begin(), Back.end());
  }
  return true;
}

// Moves a hole by whole periods into one of the outer rings.
bool TFaceBuilder::ShiftInto(TRing& Hole, const std::vector<TRing>& Outers) const {
  const int32_t Ru = Pl.Period[0] > 0 ? 2 : 0, Rv = Pl.Period[1] > 0 ? 2 : 0;
  for (int32_t Dv = 0; Dv <= 2 * Rv; ++Dv)
    for (int32_t Du = 0; Du <= 2 * Ru; ++Du) {
      // 0, 1, -1, 2, -2 periods
      const int32_t Ku = (Du + 1) / 2 * (Du % 2 == 1 ? 1 : -1), Kv = (Dv + 1) / 2 * (Dv % 2 == 1 ? 1 : -1);
      const double Su = Ku * Pl.Period[0], Sv = Kv * Pl.Period[1];
      for (const TRing& O : Outers)
        if (PointInRing(O, Hole[0].U + Su, Hole[0].V + Sv)) {
          for (TRingPoint& P : Hole) {
            P.U += Su;
            P.V += Sv;
          }
          return true;
        }
    }
  return false;
}

// A ring side in the face's parameters.
struct TSideParams {
  double Ua, Va, Ub, Vb;
};

// The working lists of one face's triangulation, kept per thread between
// faces so that meshing a drawing's faces allocates them once.
struct TTriangulateScratch {
  TTriangulation Tri;
  std::vector<TPoint2> Points;
  std::vector<uint32_t> PointIds;
  std::vector<std::array<int32_t, 2>> Segments;
  std::vector<int32_t> CellStart, CellSides;  // ring sides by cell, as offsets and items
  std::vector<double> Cross;
  std::vector<uint32_t> Out;
  std::vector<TSideParams> Sides;
  std::vector<int32_t> RowStart, RowSides, Fill;  // ring sides by the grid rows they cross
  std::vector<TAngle> Columns;   // cosine and sine of each grid column
  std::vector<int64_t> ColumnCells;  // the margin test's cell column of each grid column
  std::vector<uint8_t> Near;     // per margin-test cell: a side in it or a neighbour
  std::vector<int32_t> Node;     // the point of each grid node, -1 none
  std::vector<uint8_t> CellKind;  // per grid cell: touched by a side, taken directly
  std::vector<int32_t> Remap;    // per grid node: its index in the reduced lists
  std::vector<uint32_t> DirectTriangles;  // of the cells taken, as mesh vertices
  std::vector<TPoint2> Reduced;  // what the triangulation takes when cells are taken directly
  std::vector<uint32_t> ReducedIds;
  std::vector<std::array<int32_t, 2>> ReducedSegments;
};

TTriangulateScratch& TriangulateScratch() {
  static thread_local TTriangulateScratch Scratch;
  return Scratch;
}

bool TFaceBuilder::Triangulate(const std::vector<TRing>& Rings, bool Turn) {
  TTriangulateScratch& W = TriangulateScratch();
  std::vector<TPoint2>& Points = W.Points;
  std::vector<uint32_t>& PointIds = W.PointIds;
  std::vector<std::array<int32_t, 2>>& Segments = W.Segments;
  Points.clear();
  PointIds.clear();
  Segments.clear();
  double MinU = INFINITY, MaxU = -INFINITY, MinV = INFINITY, MaxV = -INFINITY;
  for (const TRing& R : Rings) {
    const auto First = int32_t(Points.size());
    for (std::size_t I = 0; I < R.size(); ++I) {
      const TRingPoint& P = R[I];
      Points.push_back({P.U * Pl.Scale[0], P.V * Pl.Scale[1]});
      PointIds.push_back(P.Id);
      MinU = std::min(MinU, P.U);
      MaxU = std::max(MaxU, P.U);
      MinV = std::min(MinV, P.V);
      MaxV = std::max(MaxV, P.V);
      const auto Cur = int32_t(Points.size() - 1);
      Segments.push_back({Cur, I + 1 < R.size() ? Cur + 1 : First});
    }
  }
  if (Points.size() > std::size_t(QuorvexMaxFacePoints) + 16 * QuorvexMaxTurnSteps) return false;
  const auto Ring = int32_t(Points.size());  // ring points and sides come first
  const std::size_t Before = Mesh.Triangles.size();
  int64_t Direct = 0;                        // grid cells triangulated directly
  // Inner points: the grid rows and columns strictly inside the rings, kept
  // a margin away from every ring side.
  if (Pl.Step[0] > 0 && Pl.Step[1] > 0) {
    const double Su = Pl.Step[0], Sv = Pl.Step[1];
    const auto I0 = ToInt(std::floor(MinU / Su)) + 1, I1 = ToInt(std::ceil(MaxU / Su)) - 1;
    const auto J0 = ToInt(std::floor(MinV / Sv)) + 1, J1 = ToInt(std::ceil(MaxV / Sv)) - 1;
    if (I1 >= I0 && J1 >= J0) {
      if (double(I1 - I0 + 1) * double(J1 - J0 + 1) > double(QuorvexMaxGridPoints)) return false;
      const double Cell = std::max(Su * Pl.Scale[0], Sv * Pl.Scale[1]);
      const double Margin = 0.3 * std::min(Su * Pl.Scale[0], Sv * Pl.Scale[1]);
      // Ring sides by the cells they touch, for the margin test.
      const double X0 = MinU * Pl.Scale[0], Y0 = MinV * Pl.Scale[1];
      const auto Nx = ToInt(std::floor((MaxU * Pl.Scale[0] - X0) / Cell)) + 1;
      const auto Ny = ToInt(std::floor((MaxV * Pl.Scale[1] - Y0) / Cell)) + 1;
      if (double(Nx) * double(Ny) > 4.0 * QuorvexMaxGridPoints + 64) return false;
      // Cell C's sides are CellSides[CellStart[C] .. CellStart[C + 1]),
      // counted first, then filled in the order of the sides.
      std::vector<int32_t>& CellStart = W.CellStart;
      std::vector<int32_t>& CellSides = W.CellSides;
      CellStart.assign(std::size_t(Nx * Ny) + 1, 0);
      auto CellX = [&](double X) { return std::clamp(ToInt(std::floor((X - X0) / Cell)), int64_t(0), Nx - 1); };
      auto CellY = [&](double Y) { return std::clamp(ToInt(std::floor((Y - Y0) / Cell)), int64_t(0), Ny - 1); };
      auto CellOf = [&](double X, double Y, int64_t& Cx, int64_t& Cy) {
        Cx = CellX(X);
        Cy = CellY(Y);
      };
      auto SideCells = [&](std::size_t S, int64_t& Ax, int64_t& Ay, int64_t& Bx, int64_t& By) {
        const TPoint2& A = Points[std::size_t(Segments[S][0])];
        const TPoint2& B = Points[std::size_t(Segments[S][1])];
        CellOf(std::min(A.X, B.X), std::min(A.Y, B.Y), Ax, Ay);
        CellOf(std::max(A.X, B.X), std::max(A.Y, B.Y), Bx, By);
      };
      int64_t Entries = 0;
      for (std::size_t S = 0; S < Segments.size(); ++S) {
        int64_t Ax, Ay, Bx, By;
        SideCells(S, Ax, Ay, Bx, By);
        Entries += (Bx - Ax + 1) * (By - Ay + 1);
        if (Entries > 64 * int64_t(QuorvexMaxGridPoints)) return false;
        for (int64_t Y = Ay; Y <= By; ++Y)
          for (int64_t X = Ax; X <= Bx; ++X) ++CellStart[std::size_t(Y * Nx + X) + 1];
      }
      for (std::size_t C = 1; C < CellStart.size(); ++C) CellStart[C] += CellStart[C - 1];
      CellSides.resize(std::size_t(Entries));
      for (std::size_t S = 0; S < Segments.size(); ++S) {
        int64_t Ax, Ay, Bx, By;
        SideCells(S, Ax, Ay, Bx, By);
        for (int64_t Y = Ay; Y <= By; ++Y)
          for (int64_t X = Ax; X <= Bx; ++X) CellSides[std::size_t(CellStart[std::size_t(Y * Nx + X)]++)] = int32_t(S);
      }
      // The fill moved each start to the next cell's: back by one cell.
      for (std::size_t C = CellStart.size() - 1; C > 0; --C) CellStart[C] = CellStart[C - 1];
      CellStart[0] = 0;
      const double Far2 = Margin * Margin * (1 + 1e-9), Near2 = Margin * Margin * (1 - 1e-9);
      // Cells with a side in them or in a neighbour: only points there
      // need the distance test.
      std::vector<uint8_t>& Near = W.Near;
      Near.assign(std::size_t(Nx * Ny), 0);
      for (int64_t Y = 0; Y < Ny; ++Y)
        for (int64_t X = 0; X < Nx; ++X)
          if (CellStart[std::size_t(Y * Nx + X) + 1] > CellStart[std::size_t(Y * Nx + X)])
            for (int64_t Yc = std::max<int64_t>(0, Y - 1); Yc <= std::min(Ny - 1, Y + 1); ++Yc)
              for (int64_t Xc = std::max<int64_t>(0, X - 1); Xc <= std::min(Nx - 1, X + 1); ++Xc)
                Near[std::size_t(Yc * Nx + Xc)] = 1;
      // Whether the point X, Y of cell Cx, Cy keeps the margin from every side.
      auto Clear = [&](double X, double Y, int64_t Cx, int64_t Cy) {
        if (Near[std::size_t(Cy * Nx + Cx)] == 0) return true;
        for (int64_t Yc = std::max<int64_t>(0, Cy - 1); Yc <= std::min(Ny - 1, Cy + 1); ++Yc)
          for (int64_t Xc = std::max<int64_t>(0, Cx - 1); Xc <= std::min(Nx - 1, Cx + 1); ++Xc)
            for (int32_t K = CellStart[std::size_t(Yc * Nx + Xc)], KEnd = CellStart[std::size_t(Yc * Nx + Xc) + 1];
                 K < KEnd; ++K) {
              const int32_t S = CellSides[std::size_t(K)];
              const TPoint2& A = Points[std::size_t(Segments[std::size_t(S)][0])];
              const TPoint2& B = Points[std::size_t(Segments[std::size_t(S)][1])];
              const double Dx = B.X - A.X, Dy = B.Y - A.Y, L2 = Dx * Dx + Dy * Dy;
              double T = L2 > 0 ? ((X - A.X) * Dx + (Y - A.Y) * Dy) / L2 : 0;
              T = std::clamp(T, 0.0, 1.0);
              // The squared distance decides unless it is within rounding
              // of the margin's square; there hypot does, as it always did.
              const double Ex = A.X + T * Dx - X, Ey = A.Y + T * Dy - Y, D2 = Ex * Ex + Ey * Ey;
              if (D2 > Far2) continue;
              if (D2 < Near2 || std::hypot(Ex, Ey) < Margin) return false;
            }
        return true;
      };
      // Room for every grid point of the rings' extent at once (at most
      // the grid cap), so that the lists do not grow point by point.
      const auto GridPoints = std::size_t((I1 - I0 + 1) * (J1 - J0 + 1));
      Points.reserve(Points.size() + GridPoints);
      PointIds.reserve(PointIds.size() + GridPoints);
      Mesh.Vertices.reserve(Mesh.Vertices.size() + GridPoints);
      // The point of each grid node, for the cells triangulated directly.
      const int64_t Ni = I1 - I0 + 1, Nj = J1 - J0 + 1;
      std::vector<int32_t>& Node = W.Node;
      Node.assign(std::size_t(Ni * Nj), -1);
      // The columns' cosines and sines, taken once.
      std::vector<TAngle>& Columns = W.Columns;
      Columns.clear();
      std::vector<int64_t>& ColumnCells = W.ColumnCells;
      ColumnCells.clear();
      for (int64_t I = I0; I <= I1; ++I) {
        Columns.emplace_back(double(I) * Su);
        ColumnCells.push_back(CellX(double(I) * Su * Pl.Scale[0]));
      }
      // The ring sides in parameters, and the rows each crosses (Va <= V <
      // Vb or Vb <= V < Va): row J's are RowSides[RowStart[J - J0] ..
      // RowStart[J - J0 + 1]), in the order of the sides.
      std::vector<TSideParams>& Sides = W.Sides;
      Sides.clear();
      for (const auto& S : Segments) {
        const TPoint2& A = Points[std::size_t(S[0])];
        const TPoint2& B = Points[std::size_t(S[1])];
        Sides.push_back({A.X / Pl.Scale[0], A.Y / Pl.Scale[1], B.X / Pl.Scale[0], B.Y / Pl.Scale[1]});
      }
      auto Crosses = [&](const TSideParams& S, int64_t J) {
        const double V = double(J) * Sv;
        return (S.Va <= V) != (S.Vb <= V);
      };
      auto RowsOf = [&](const TSideParams& S, int64_t& Ja, int64_t& Jb) {
        // A row more each way than the division says; Crosses decides.
        Ja = std::max(J0, ToInt(std::ceil(std::min(S.Va, S.Vb) / Sv)) - 1);
        Jb = std::min(J1, ToInt(std::ceil(std::max(S.Va, S.Vb) / Sv)));
      };
      // Rings whose sides cross rows more often than the lists may hold
      // (sides running to and fro across the whole face) have every side
      // tested on every row instead.
      std::vector<int32_t>& RowStart = W.RowStart;
      std::vector<int32_t>& RowSides = W.RowSides;
      RowStart.assign(std::size_t(Nj) + 1, 0);
      int64_t Listed = 0;
      for (const TSideParams& S : Sides) {
        int64_t Ja, Jb;
        RowsOf(S, Ja, Jb);
        for (int64_t J = Ja; J <= Jb; ++J)
          if (Crosses(S, J)) ++RowStart[std::size_t(J - J0) + 1];
        Listed += std::max<int64_t>(0, Jb - Ja + 1);
        if (Listed > 64 * int64_t(QuorvexMaxGridPoints)) break;
      }
      const bool EveryRow = Listed > 64 * int64_t(QuorvexMaxGridPoints);
      if (!EveryRow) {
        for (std::size_t R = 1; R < RowStart.size(); ++R) RowStart[R] += RowStart[R - 1];
        RowSides.resize(std::size_t(RowStart.back()));
        W.Fill.assign(RowStart.begin(), RowStart.end() - 1);
        for (std::size_t K = 0; K < Sides.size(); ++K) {
          int64_t Ja, Jb;
          RowsOf(Sides[K], Ja, Jb);
          for (int64_t J = Ja; J <= Jb; ++J)
            if (Crosses(Sides[K], J)) RowSides[std::size_t(W.Fill[std::size_t(J - J0)]++)] = int32_t(K);
        }
      }
      // Inside by the even-odd rule along each row.
      std::vector<double>& Cross = W.Cross;
      for (int64_t J = J0; J <= J1; ++J) {
        const double V = double(J) * Sv;
        const TAngle Row(V);
        const int64_t RowCell = CellY(V * Pl.Scale[1]);
        Cross.clear();
        auto Cut = [&](const TSideParams& S) { Cross.push_back(S.Ua + (V - S.Va) * (S.Ub - S.Ua) / (S.Vb - S.Va)); };
        if (EveryRow) {
          for (const TSideParams& S : Sides)
            if (Crosses(S, J)) Cut(S);
        } else {
          for (int32_t K = RowStart[std::size_t(J - J0)]; K < RowStart[std::size_t(J - J0) + 1]; ++K)
            Cut(Sides[std::size_t(RowSides[std::size_t(K)])]);
        }
        std::sort(Cross.begin(), Cross.end());
        for (std::size_t K = 0; K + 1 < Cross.size(); K += 2)
          for (auto I = std::max(I0, ToInt(std::ceil(Cross[K] / Su))); I <= I1 && double(I) * Su < Cross[K + 1];
               ++I) {
            const double U = double(I) * Su;
            const double X = U * Pl.Scale[0], Y = V * Pl.Scale[1];
            if (!Clear(X, Y, ColumnCells[std::size_t(I - I0)], RowCell)) continue;
            Node[std::size_t((J - J0) * Ni + (I - I0))] = int32_t(Points.size());
            Points.push_back({X, Y});
            PointIds.push_back(NewId(Pl.At(U, V, Columns[std::size_t(I - I0)], Row)));
          }
      }
      Direct = DirectCells(Ring, I0, J0, Ni, Nj, Turn);
    }
  }
  if (Direct > 0) {
    if (Delaunay(W.Reduced, W.ReducedIds, W.ReducedSegments, Turn, W.DirectTriangles)) return true;
    // Not expected: the smaller triangulation has the same rings and
    // segments along cells no ring side touches.  The whole one is the
    // safe answer if it ever fails.
    Mesh.Triangles.resize(Before);
  }
  W.DirectTriangles.clear();
  return Delaunay(Points, PointIds, Segments, Turn, W.DirectTriangles);
}

// The grid cells whose four corners are inner points and that no ring side
// touches get their two triangles (W.DirectTriangles), without the triangulation; the
// reduced lists (W.Reduced*) then hold the ring points, the inner points
// not surrounded by such cells, the ring sides and the border of the cells
// taken, as segments: the triangulation's even-odd rule counts the cells
// taken as outside.  Points keep their order.  Answers the cells taken.
int64_t TFaceBuilder::DirectCells(int32_t Ring, int64_t I0, int64_t J0, int64_t Ni, int64_t Nj, bool Turn) {
  TTriangulateScratch& W = TriangulateScratch();
  const int64_t Ci = Ni - 1, Cj = Nj - 1;
  if (Ci <= 0 || Cj <= 0) return 0;
  constexpr uint8_t Touched = 1, Taken = 2;
  std::vector<uint8_t>& Kind = W.CellKind;
  Kind.assign(std::size_t(Ci * Cj), 0);
  // Cells a ring side's box meets (closed, a billionth of a cell wider).
  const double Wu = Pl.Step[0] * Pl.Scale[0], Wv = Pl.Step[1] * Pl.Scale[1];
  int64_t Budget = 16 * int64_t(QuorvexMaxGridPoints);
  for (int32_t S = 0; S < Ring; ++S) {
    const TPoint2& A = W.Points[std::size_t(W.Segments[std::size_t(S)][0])];
    const TPoint2& B = W.Points[std::size_t(W.Segments[std::size_t(S)][1])];
    const int64_t Xa = std::max<int64_t>(ToInt(std::ceil(std::min(A.X, B.X) / Wu - 1 - 1e-9)) - I0, 0);
    const int64_t Xb = std::min<int64_t>(ToInt(std::floor(std::max(A.X, B.X) / Wu + 1e-9)) - I0, Ci - 1);
    const int64_t Ya = std::max<int64_t>(ToInt(std::ceil(std::min(A.Y, B.Y) / Wv - 1 - 1e-9)) - J0, 0);
    const int64_t Yb = std::min<int64_t>(ToInt(std::floor(std::max(A.Y, B.Y) / Wv + 1e-9)) - J0, Cj - 1);
    if (Xa > Xb || Ya > Yb) continue;
    Budget -= (Xb - Xa + 1) * (Yb - Ya + 1);
    if (Budget < 0) return 0;
    for (int64_t Y = Ya; Y <= Yb; ++Y)
      for (int64_t X = Xa; X <= Xb; ++X) Kind[std::size_t(Y * Ci + X)] = Touched;
  }
  const std::vector<int32_t>& Node = W.Node;
  auto At = [&](int64_t X, int64_t Y) { return Node[std::size_t(Y * Ni + X)]; };
  int64_t Count = 0;
  for (int64_t Y = 0; Y < Cj; ++Y)
    for (int64_t X = 0; X < Ci; ++X) {
      uint8_t& K = Kind[std::size_t(Y * Ci + X)];
      if (K == Touched || At(X, Y) < 0 || At(X + 1, Y) < 0 || At(X, Y + 1) < 0 || At(X + 1, Y + 1) < 0) continue;
      K = Taken;
      ++Count;
    }
  if (Count == 0) return 0;
  auto IsTaken = [&](int64_t X, int64_t Y) {
    return X >= 0 && Y >= 0 && X < Ci && Y < Cj && Kind[std::size_t(Y * Ci + X)] == Taken;
  };
  // Two triangles per cell taken, counter-clockwise in the plane, kept
  // aside until the triangulation's count is known (the mesh's list then
  // grows once).
  std::vector<uint32_t>& Direct = W.DirectTriangles;
  Direct.clear();
  Direct.reserve(std::size_t(Count) * 6);
  auto Emit = [&](uint32_t A, uint32_t B, uint32_t C) {
    Direct.push_back(A);
    Direct.push_back(Turn ? C : B);
    Direct.push_back(Turn ? B : C);
  };
  for (int64_t Y = 0; Y < Cj; ++Y)
    for (int64_t X = 0; X < Ci; ++X) {
      if (!IsTaken(X, Y)) continue;
      const uint32_t A = W.PointIds[std::size_t(At(X, Y))], B = W.PointIds[std::size_t(At(X + 1, Y))];
      const uint32_t C = W.PointIds[std::size_t(At(X + 1, Y + 1))], D = W.PointIds[std::size_t(At(X, Y + 1))];
      Emit(A, B, C);
      Emit(A, C, D);
    }
  // The reduced lists: ring points and sides as they are, then the inner
  // points in their order (row by row, as they were made) unless all four
  // cells round them are taken.
  std::vector<TPoint2>& Points = W.Reduced;
  std::vector<uint32_t>& Ids = W.ReducedIds;
  std::vector<std::array<int32_t, 2>>& Segments = W.ReducedSegments;
  Points.assign(W.Points.begin(), W.Points.begin() + Ring);
  Ids.assign(W.PointIds.begin(), W.PointIds.begin() + Ring);
  Segments.assign(W.Segments.begin(), W.Segments.end());
  std::vector<int32_t>& Remap = W.Remap;
  Remap.assign(Node.size(), -1);
  for (int64_t Y = 0; Y < Nj; ++Y)
    for (int64_t X = 0; X < Ni; ++X) {
      const int32_t I = At(X, Y);
      if (I < 0 || (IsTaken(X - 1, Y - 1) && IsTaken(X, Y - 1) && IsTaken(X - 1, Y) && IsTaken(X, Y))) continue;
      Remap[std::size_t(Y * Ni + X)] = int32_t(Points.size());
      Points.push_back(W.Points[std::size_t(I)]);
      Ids.push_back(W.PointIds[std::size_t(I)]);
    }
  auto New = [&](int64_t X, int64_t Y) { return Remap[std::size_t(Y * Ni + X)]; };
  for (int64_t Y = 0; Y < Cj; ++Y)
    for (int64_t X = 0; X < Ci; ++X) {
      if (!IsTaken(X, Y)) continue;
      if (!IsTaken(X, Y - 1)) Segments.push_back({New(X, Y), New(X + 1, Y)});
      if (!IsTaken(X + 1, Y)) Segments.push_back({New(X + 1, Y), New(X + 1, Y + 1)});
      if (!IsTaken(X, Y + 1)) Segments.push_back({New(X + 1, Y + 1), New(X, Y + 1)});
      if (!IsTaken(X - 1, Y)) Segments.push_back({New(X, Y + 1), New(X, Y)});
    }
  return Count;
}

// The constrained triangulation of Points with Segments; the triangles
// taken directly (Direct, as mesh vertices), then its triangles inside the
// segments, as the points' Ids, go to the mesh.
bool TFaceBuilder::Delaunay(const std::vector<TPoint2>& Points, const std::vector<uint32_t>& Ids,
                            const std::vector<std::array<int32_t, 2>>& Segments, bool Turn,
                            const std::vector<uint32_t>& Direct) {
  TTriangulateScratch& W = TriangulateScratch();
  TTriangulation& Tri = W.Tri;
  if (!Tri.Build(Points, Segments)) return false;
  for (std::size_t I = 0; I < Points.size(); ++I)
    if (Ids[std::size_t(Tri.Representative(int32_t(I)))] != Ids[I]) return false;
  std::vector<uint32_t>& Out = W.Out;
  Tri.InsideTriangles(Out);
  Mesh.Triangles.reserve(Mesh.Triangles.size() + Direct.size() + Out.size());
  Mesh.Triangles.insert(Mesh.Triangles.end(), Direct.begin(), Direct.end());
  for (std::size_t K = 0; K + 2 < Out.size(); K += 3) {
    const uint32_t A = Ids[Out[K]], B = Ids[Out[K + 1]], C = Ids[Out[K + 2]];
    if (A == B || B == C || A == C) continue;  // a pole's side
    Mesh.Triangles.push_back(A);
    Mesh.Triangles.push_back(Turn ? C : B);
    Mesh.Triangles.push_back(Turn ? B : C);
  }
  return !Mesh.Triangles.empty();
}

// The lines that show a curved face besides its boundary, as a CAD program
// draws a solid's curved faces: the parameter lines at the quarters of
// each periodic parameter (a cone's straight lines, a sphere's meridians,
// the two families of a torus's circles) and a sphere's equator, each cut
// to the face in the parameter plane (the even-odd rule over the rings) and
// evaluated on the surface, a point per grid step along a curved line and
// the two ends of a straight one.  A line is taken at each of its places
// in the plane (a periodic value and its shifts by whole periods) just
// beside them, so that a line on a ring's side, such as a cut between the
// two copies of a seam, is found on one side of it only; a piece whose other
// side lies outside the face (at any shift) runs along the face's boundary,
// which is drawn already, and is left out.
void TFaceBuilder::Lines(const std::vector<TRing>& Rings) {
  struct TWanted {
    int Axis;  // the plane coordinate the line holds constant
    double Value;
  };
  std::vector<TWanted> Wanted;
  for (int Axis = 0; Axis < 2; ++Axis)
    if (Pl.Period[Axis] > 0)
      for (int Q = 0; Q < 4; ++Q) Wanted.push_back({Axis, Q * Pl.Period[Axis] / 4});
  if (Surf.Kind == TSurfaceKind::Sphere) Wanted.push_back({1, 0.0});  // the equator
  double Lo[2] = {INFINITY, INFINITY}, Hi[2] = {-INFINITY, -INFINITY};
  for (const TRing& R : Rings)
    for (const TRingPoint& P : R) {
      Lo[0] = std::min(Lo[0], P.U);
      Hi[0] = std::max(Hi[0], P.U);
      Lo[1] = std::min(Lo[1], P.V);
      Hi[1] = std::max(Hi[1], P.V);
    }
  std::vector<double> Cross;
  for (const TWanted& W : Wanted) {
    const int A = W.Axis, B = 1 - A;
    const double Period = Pl.Period[A];
    const double Beside = 1e-9 * (Period > 0 ? Period : 1.0);
    int64_t K0 = 0, K1 = 0;
    if (Period > 0) {
      K0 = ToInt(std::floor((Lo[A] - W.Value) / Period));
      K1 = ToInt(std::ceil((Hi[A] - W.Value) / Period));
    }
    // A cone's lines of constant U are straight.
    const bool Straight = Surf.Kind == TSurfaceKind::Cone && A == (Pl.Swapped ? 1 : 0);
    const double Step = Pl.Step[B];
    for (int64_t K = K0; K <= K1; ++K) {
      const double C = W.Value + double(K) * Period;
      const double T = C + Beside;
      if (T <= Lo[A] || T >= Hi[A]) continue;
      Cross.clear();
      for (const TRing& R : Rings)
        for (std::size_t I = 0; I < R.size(); ++I) {
          const TRingPoint& P = R[I];
          const TRingPoint& Q = R[I + 1 < R.size() ? I + 1 : 0];
          const double Pa = A == 0 ? P.U : P.V, Qa = A == 0 ? Q.U : Q.V;
          if ((Pa > T) == (Qa > T)) continue;
          const double Pb = A == 0 ? P.V : P.U, Qb = A == 0 ? Q.V : Q.U;
          Cross.push_back(Pb + (T - Pa) * (Qb - Pb) / (Qa - Pa));
        }
      if (Cross.size() % 2 != 0) continue;
      std::sort(Cross.begin(), Cross.end());
      for (std::size_t I = 0; I + 1 < Cross.size(); I += 2) {
        const double B0 = Cross[I], B1 = Cross[I + 1];
        if (!(B1 - B0 > 1e-9 * (Hi[B] - Lo[B]))) continue;
        const double Mid = 0.5 * (B0 + B1);
        bool Inside = false;
        for (int Shift = -1; Shift <= 1 && !Inside; ++Shift) {
          if (Shift != 0 && !(Period > 0)) continue;
          const double X = C - Beside + Shift * Period;
          int32_t Crossings = 0;
          for (const TRing& R : Rings)
            if (PointInRing(R, A == 0 ? X : Mid, A == 0 ? Mid : X)) ++Crossings;
          Inside = Crossings % 2 == 1;
        }
        if (!Inside) continue;
        const std::size_t First = Mesh.LinePoints.size();
        auto Add = [&](double X) { Mesh.LinePoints.push_back(A == 0 ? Pl.At(C, X) : Pl.At(X, C)); };
        Add(B0);
        if (!Straight && Step > 0) {
          const int64_t J1 = ToInt(std::ceil(B1 / Step)) - 1;
          for (int64_t J = ToInt(std::floor(B0 / Step)) + 1; J <= J1; ++J) {
            const double X = double(J) * Step;
            if (X - B0 > 1e-9 * Step && B1 - X > 1e-9 * Step) Add(X);
            if (Mesh.LinePoints.size() > std::size_t(QuorvexMaxGridPoints)) break;
          }
        }
        Add(B1);
        Mesh.LineCounts.push_back(uint32_t(Mesh.LinePoints.size() - First));
        if (Mesh.LinePoints.size() > std::size_t(QuorvexMaxGridPoints)) return;
      }
    }
  }
}

bool TFaceBuilder::Build(const std::vector<std::vector<TqdMeshPoint>>& Loops) {
  Pl.S = &Surf;
  const bool Periodic = Surf.Kind != TSurfaceKind::Plane;
  Pl.Period[0] = Periodic ? TwoPi : 0;
  Pl.Period[1] = Surf.Kind == TSurfaceKind::Torus ? TwoPi : 0;
  if (Surf.Kind == TSurfaceKind::Sphere) {
    Pole[0] = Pole[1] = true;
    PoleV[0] = -Pi / 2;
    PoleV[1] = Pi / 2;
  } else if (Surf.Kind == TSurfaceKind::Cone && Surf.Slope != 0) {
    const double Apex = -Surf.Radius / Surf.Slope;
    Pole[0] = Pole[1] = true;
    PoleV[0] = PoleV[1] = Apex;
  }
  Pl.HasPole = Pole[0] || Pole[1];

  // The face lies left of its loops when its normal is the parameters'
  // normal; otherwise every loop is turned round so that it does.
  const bool Flip = Surf.Inward != Surf.FaceReversed;
  std::size_t Total = 0;
  std::vector<TRing> Rings(Loops.size());
  double SumK = 0;
  for (std::size_t I = 0; I < Loops.size(); ++I) {
    Total += Loops[I].size();
    if (Total > std::size_t(QuorvexMaxFacePoints)) return false;
    if (!LoopRing(Loops[I], Flip, Rings[I])) return false;
    for (const TRingPoint& P : Rings[I]) SumK += std::fabs(1.0 + P.V * Surf.Slope / Surf.Radius);
  }
  // A cone's scale across its lines is its radius where the face lies.
  if (Surf.Kind == TSurfaceKind::Cone && Total > 0) ConeScale = std::max(SumK / double(Total), 1e-3);
  SetSteps(Rule.TurnSteps);
  if (Flip)
    for (TRing& R : Rings) std::reverse(R.begin(), R.end());
  // A plane needs no classing: the even-odd rule bounds the face.
  if (!Periodic) return Triangulate(Rings, Flip);

  std::vector<int32_t> Ku(Rings.size()), Kv(Rings.size());
  std::vector<double> Area(Rings.size());
  for (std::size_t I = 0; I < Rings.size(); ++I) Windings(Rings[I], Ku[I], Kv[I], Area[I]);
  bool AnyU = false, AnyV = false;
  for (std::size_t I = 0; I < Rings.size(); ++I) {
    AnyU = AnyU || Ku[I] != 0;
    AnyV = AnyV || Kv[I] != 0;
  }
  if (AnyU && AnyV) return false;
  if (AnyV) {
    // Loops round the torus's tube: the parameters exchanged (which turns
    // the plane over, so the loops turn round again).
    Pl.Swapped = true;
    std::swap(Pl.Period[0], Pl.Period[1]);
    SetSteps(Rule.TurnSteps);
    for (TRing& R : Rings) {
      for (TRingPoint& P : R) std::swap(P.U, P.V);
      std::reverse(R.begin(), R.end());
    }
    for (std::size_t I = 0; I < Rings.size(); ++I) Windings(Rings[I], Ku[I], Kv[I], Area[I]);
  }
  const bool Turn = Flip != Pl.Swapped;
  std::vector<TRing> Winding, Outer, Hole;
  std::vector<int32_t> Sense;
  for (std::size_t I = 0; I < Rings.size(); ++I) {
    if (Ku[I] != 0) {
      if (std::abs(Ku[I]) != 1 || Kv[I] != 0) return false;
      Winding.push_back(Rings[I]);
      Sense.push_back(Ku[I]);
    } else if (Area[I] > 0) {
      Outer.push_back(Rings[I]);
    } else if (Area[I] < 0) {
      Hole.push_back(Rings[I]);
    } else {
      return false;
    }
  }
  // The grid of a face too large for the caps gets coarser: first along a
  // cone's straight lines, then both ways.
  for (int32_t Round = 0;; ++Round) {
    std::vector<TRing> Final;
    const std::size_t Keep = Mesh.Vertices.size();
    TRing Main;
    if (!Winding.empty()) {
      if (!Outer.empty()) return false;
      if (Winding.size() == 2 && Sense[0] != Sense[1]) {
        if (!Band(Sense[0] > 0 ? Winding[0] : Winding[1], Sense[0] > 0 ? Winding[1] : Winding[0], Main)) return false;
      } else if (Winding.size() == 1) {
        if (!Cap(Winding[0], Sense[0], Main)) return false;
      } else {
        return false;
      }
      Final.push_back(Main);
    } else if (Outer.empty()) {
      if (!Domain(Hole, Main)) return false;
      Final.push_back(Main);
    } else {
      Final = Outer;
    }
    const std::vector<TRing> Outers = Final;
    for (TRing H : Hole) {
      if (!ShiftInto(H, Outers)) return false;
      Final.push_back(std::move(H));
    }
    // Grid size of the rings' extent.
    double MinU = INFINITY, MaxU = -INFINITY, MinV = INFINITY, MaxV = -INFINITY;
    for (const TRing& R : Final)
      for (const TRingPoint& P : R) {
        MinU = std::min(MinU, P.U);
        MaxU = std::max(MaxU, P.U);
        MinV = std::min(MinV, P.V);
        MaxV = std::max(MaxV, P.V);
      }
    const double Cols = (MaxU - MinU) / Pl.Step[0] + 1, Rows = (MaxV - MinV) / Pl.Step[1] + 1;
    if (Cols * Rows <= double(QuorvexMaxGridPoints) || Round >= 3) {
      const std::size_t Before = Mesh.Triangles.size();
      if (Triangulate(Final, Turn)) {
        Lines(Final);
        return true;
      }
      Mesh.Triangles.resize(Before);
      return false;
    }
    // Coarser, keeping the steps whole fractions of a turn.
    Mesh.Vertices.resize(Keep);
    const double Factor = Cols * Rows / double(QuorvexMaxGridPoints);
    if (Surf.Kind == TSurfaceKind::Cone) {
      ConeStretch *= Factor * 1.01;
      SetSteps(Rule.TurnSteps);
    } else {
      int32_t N = int32_t(double(Rule.TurnSteps) / std::sqrt(Factor * 1.01)) / 4 * 4;
      SetSteps(std::max(N, 8));
    }
    if (Round >= 2) {
      ConeStretch = 1e6;
      SetSteps(8);
    }
  }
}

}  // namespace

bool MeshFace(const TSurface& S, const std::vector<std::vector<TqdMeshPoint>>& Loops, const TChordRule& Rule,
              TFaceMesh& Mesh) {
  Mesh = TFaceMesh{};
  TFaceBuilder B(S, Rule, Mesh);
  if (B.Build(Loops)) return true;
  Mesh = TFaceMesh{};
  return false;
}

}  // namespace qd::quorvex
