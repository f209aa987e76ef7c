#pragma once
// Inner parts of the solid-mesh stand-in (Quorvex.h): vector helpers, the
// chord rule, edge flattening, surfaces and their parameters, the meshing of
// one face and the constrained triangulation it rests on.  Used only by the
// Quorvex*.cpp files.

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Quorvex.h"

namespace qd::quorvex {

inline constexpr double Pi = 3.14159265358979323846;
inline constexpr double TwoPi = 2.0 * Pi;

// ---------------------------------------------------------------- vectors

inline TqdMeshPoint Vec(double X, double Y, double Z) noexcept { return {X, Y, Z}; }
inline TqdMeshPoint operator+(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  return {A.X + B.X, A.Y + B.Y, A.Z + B.Z};
}
inline TqdMeshPoint operator-(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}
inline TqdMeshPoint operator*(const TqdMeshPoint& A, double K) noexcept { return {A.X * K, A.Y * K, A.Z * K}; }
inline double Dot(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
inline TqdMeshPoint Cross(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
inline double Length(const TqdMeshPoint& A) noexcept { return std::sqrt(Dot(A, A)); }
inline bool IsFinite(double V) noexcept { return std::isfinite(V); }
inline bool IsFinite(const TqdMeshPoint& A) noexcept {
  return std::isfinite(A.X) && std::isfinite(A.Y) && std::isfinite(A.Z);
}
inline bool SamePoint(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept {
  return A.X == B.X && A.Y == B.Y && A.Z == B.Z;
}
// The largest magnitude of the three coordinates.
inline double MaxAbs(const TqdMeshPoint& A) noexcept {
  return std::fmax(std::fabs(A.X), std::fmax(std::fabs(A.Y), std::fabs(A.Z)));
}
// A unit vector along A; False for a vector too short (or not finite) to
// give a direction.
bool Unit(const TqdMeshPoint& A, TqdMeshPoint& R) noexcept;
// Points closer than this share their place: a millionth of a millionth of
// their size.
bool NearPoint(const TqdMeshPoint& A, const TqdMeshPoint& B) noexcept;
// A - 2 pi round(A / 2 pi): the representative of A in [-pi, pi].
double WrapAngle(double A) noexcept;
// X as an integer, pinned to +-2^53, NaN as 0: a double that does not fit
// is never converted.
inline int64_t ToInt(double X) noexcept {
  constexpr double Limit = 9007199254740992.0;
  if (!(X == X)) return 0;
  return int64_t(X < -Limit ? -Limit : (X > Limit ? Limit : X));
}

// ---------------------------------------------------------------- chord rule

// Steps of a full turn: the count whose chord leaves the arc by at most
// Tolerance times the radius, rounded up to a multiple of 4 (a quarter turn
// then ends on a step) and kept within [8, QuorvexMaxTurnSteps].
struct TChordRule {
  int32_t TurnSteps = 72;
  double Step = TwoPi / 72;  // radians per step
};
TChordRule MakeChordRule(double Tolerance) noexcept;
// Steps for a sweep of Sweep radians, at least 1, at most TurnSteps per turn.
int32_t StepsOfSweep(const TChordRule& Rule, double Sweep) noexcept;

// ---------------------------------------------------------------- edges

// Each appends the points of its piece to Points, from the piece's start to
// its end in the edge's own sense, the first and the last exactly the
// record's vertices (a curve's own ends for qdAddArc and qdAddLine).  False,
// with Points unchanged, for data that cannot describe the piece.
bool FlattenStraight(const TqdStraightData& D, std::vector<TqdMeshPoint>& Points);
bool FlattenEllipse(const TqdEllipseData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points);
bool FlattenBSpline(const TqdBSplineData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points);
bool FlattenLine(const TqdLineData& D, std::vector<TqdMeshPoint>& Points);
bool FlattenArc(const TqdArcData& D, const TChordRule& Rule, std::vector<TqdMeshPoint>& Points);

// ---------------------------------------------------------------- surfaces

enum class TSurfaceKind : uint8_t { Plane, Cone, Sphere, Torus };

// A surface in a right-handed frame AxisU, AxisW, AxisN at Origin, with
// parameters (U, V) whose normal dS/dU x dS/dV points outwards (away from
// the cone's axis, out of the sphere and torus; along the plane's normal):
//   plane  S = O + U AxisU + V AxisW
//   cone   S = O + V AxisN + (1 + V Slope / Radius) (Radius cos U AxisU + Radius Ratio sin U AxisW)
//   sphere S = O + Radius (cos V (cos U AxisU + sin U AxisW) + sin V AxisN)
//   torus  S = O + (Radius + Minor cos V)(cos U AxisU + sin U AxisW) + Minor sin V AxisN
// Inward: the surface's own normal points the other way.
struct TSurface {
  TSurfaceKind Kind = TSurfaceKind::Plane;
  TqdMeshPoint Origin{0, 0, 0};
  TqdMeshPoint AxisU{1, 0, 0};
  TqdMeshPoint AxisW{0, 1, 0};
  TqdMeshPoint AxisN{0, 0, 1};
  double Radius = 0;
  double Minor = 0;
  double Ratio = 1;
  double Slope = 0;
  bool Inward = false;
  bool FaceReversed = false;
};

// Each fills S from its record; False for data that cannot describe the
// surface (the spline surface is never taken).
bool MakePlane(const TqdPlaneData& D, TSurface& S) noexcept;
bool MakeCone(const TqdConeData& D, TSurface& S) noexcept;
bool MakeSphere(const TqdSphereData& D, TSurface& S) noexcept;
bool MakeTorus(const TqdTorusData& D, TSurface& S) noexcept;

TqdMeshPoint Evaluate(const TSurface& S, double U, double V) noexcept;
// An angle's cosine and sine, taken once for a grid row or column.
struct TAngle {
  double Cos = 1, Sin = 0;
  TAngle() = default;
  explicit TAngle(double A) noexcept : Cos(std::cos(A)), Sin(std::sin(A)) {}
};
// The same point from the cosines and sines of U and V (a plane uses
// neither, a cone only U's): exactly Evaluate's result.
TqdMeshPoint Evaluate(const TSurface& S, double U, double V, const TAngle& Au, const TAngle& Av) noexcept;
// The parameters of P (taken to lie on S); Singular for a point where U is
// undefined (a sphere's pole, a cone's apex), U is then 0.
void Project(const TSurface& S, const TqdMeshPoint& P, double& U, double& V, bool& Singular) noexcept;

// ---------------------------------------------------------------- faces

// A face's mesh in the model's coordinates: points and counter-clockwise
// (seen against the face's normal) triangles; and the lines that show a
// curved face besides its boundary, as polylines on the surface (their
// points LinePoints, LineCounts points each).
struct TFaceMesh {
  std::vector<TqdMeshPoint> Vertices;
  std::vector<uint32_t> Triangles;
  std::vector<TqdMeshPoint> LinePoints;
  std::vector<uint32_t> LineCounts;
};

// Meshes the face of surface S bounded by Loops (each closed, its first
// point not repeated at its end; none for a whole sphere or torus).  False
// when the loops do not bound a region the mesher can take.
bool MeshFace(const TSurface& S, const std::vector<std::vector<TqdMeshPoint>>& Loops, const TChordRule& Rule,
              TFaceMesh& Mesh);

// ---------------------------------------------------------------- triangulation

struct TPoint2 {
  double X, Y;
};

// The constrained Delaunay triangulation of points in the plane: every
// point is inserted (coincident points share one vertex), every segment is
// made an edge, and the triangles inside the segments (by the even-odd rule)
// are answered.
class TTriangulation {
public:
  // False for a segment that cannot be made an edge (it runs through another
  // point or crosses another segment) or a point set without extent.
  bool Build(const std::vector<TPoint2>& Points, const std::vector<std::array<int32_t, 2>>& Segments);
  // Three input indices per triangle, counter-clockwise; of coincident
  // points the one inserted first stands for all.
  void InsideTriangles(std::vector<uint32_t>& Out) const;
  // The input index that stands for input point I.
  int32_t Representative(int32_t I) const { return Rep[std::size_t(I)]; }

private:
  struct TTri {
    std::array<int32_t, 3> V;  // counter-clockwise
    std::array<int32_t, 3> N;  // N[i]: across the edge opposite V[i], -1 none
    uint8_t Constrained;       // bit i: the edge opposite V[i]
  };
  double Orient(int32_t A, int32_t B, int32_t C) const noexcept;
  double OrientEps(int32_t A, int32_t B, int32_t C) const noexcept;
  bool InCircle(const TTri& T, int32_t D) const noexcept;
  int32_t Locate(const TPoint2& Q, int32_t& Edge, int32_t& Same);
  bool Insert(int32_t I);
  void SplitTriangle(int32_t T, int32_t P);
  // False (the point left out) when the neighbour across E does not point back.
  bool SplitEdge(int32_t T, int32_t E, int32_t P);
  void Legalize(std::vector<std::array<int32_t, 2>>& Stack);
  void Flip(int32_t T, int32_t E);
  int32_t EdgeIndex(int32_t T, int32_t Neighbour) const noexcept;
  void Link(int32_t T, int32_t Old, int32_t New) noexcept;
  bool FindEdge(int32_t A, int32_t B, int32_t& T, int32_t& E) const;
  bool Recover(int32_t A, int32_t B);
  void SetConstrained(int32_t T, int32_t E);

  std::vector<TPoint2> P;       // input points, then the three far corners
  std::vector<TTri> T;
  std::vector<int32_t> VT;      // a triangle at each vertex
  std::vector<int32_t> Rep;     // input index standing for each input point
  int32_t Last = 0;             // where the next search starts
  int32_t InputCount = 0;
  double Scale = 1;             // the size of the point set
  int64_t WorkLeft = 0;         // bounds the flips of segment recovery
  std::vector<std::array<int32_t, 2>> Stack;  // edges to legalize, kept between insertions
  std::vector<std::array<uint64_t, 2>> Order;  // insertion order: curve position, point
  mutable std::vector<int32_t> Depth;          // InsideTriangles' search
  mutable std::deque<int32_t> Queue;
};

}  // namespace qd::quorvex
