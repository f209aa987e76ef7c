// The entry points of the solid-mesh stand-in: contexts, the shape being
// built, the finished mesh and the reporting of its edges.
//
// A context's state holds the parameters last given (qdInitParser), the
// shape under construction (placement, surface, loops) and the finished mesh
// of the last shape.  qdEndMakeShape meshes the shape (Quorvex_faces.cpp),
// places the points, turns the triangles for a mirroring placement, and
// orders the face's boundary edges into chains once; every report then
// walks that order and the face's lines.  No entry point lets an exception
// out: each answers -1 instead.

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/Quorvex.h"
#include "platform/Quorvex_mesh.h"

namespace qd {

namespace {

using namespace quorvex;

constexpr uint32_t StateMagic = 0x51564D53u;

struct TShape {
  TqdShapeStart Placement{};
  bool Mirror = false;
  bool PlacementOk = false;
  bool HasSurface = false;
  TSurface Surface;
  std::vector<std::vector<TqdMeshPoint>> Loops;
  bool InWire = false;
  bool Failed = false;
};

// A finished mesh: placed points and triangles; the face's boundary (the
// edges of one triangle each) in chain order; and the lines shown on a
// curved face, placed (LinePoints, LineCounts points each).
struct TMesh {
  std::vector<TqdMeshPoint> Vertices;
  std::vector<uint32_t> Triangles;
  struct TSegment {
    uint32_t A, B;
  };
  std::vector<TSegment> Segments;
  std::vector<TqdMeshPoint> LinePoints;
  std::vector<uint32_t> LineCounts;
};

struct TState {
  uint32_t Magic = StateMagic;
  TqdMeshParams Params{};
  bool HasParams = false;
  std::unique_ptr<TShape> Shape;
  std::unique_ptr<TMesh> Mesh;
};

TState* StateOf(const TqdQuorvexContext* Ctx) noexcept {
  if (Ctx == nullptr || Ctx->Initialized == 0 || Ctx->State == nullptr) return nullptr;
  auto* S = static_cast<TState*>(Ctx->State);
  return S->Magic == StateMagic ? S : nullptr;
}

TChordRule RuleOf(const TState& S) noexcept { return MakeChordRule(S.HasParams ? S.Params.Tolerance : 0.0); }

// Runs F, answering -1 for an exception.
template <class F>
int32_t Guarded(F&& Body) noexcept {
  try {
    return Body();
  } catch (...) {
    return -1;
  }
}

double Det3(const TqdMeshPoint& X, const TqdMeshPoint& Y, const TqdMeshPoint& Z) noexcept {
  return Dot(X, Cross(Y, Z));
}

TqdMeshPoint Place(const TqdShapeStart& M, const TqdMeshPoint& P) noexcept {
  return (M.AxisX * P.X + M.AxisY * P.Y + M.AxisZ * P.Z) * M.Scale + M.Offset;
}

// The working lists of OrderEdges, kept per thread between faces.
struct TEdgeScratch {
  std::vector<uint32_t> First, Other;  // triangle edges by their lower vertex: offsets, higher vertices
  struct TEdge {
    uint32_t A, B;
  };
  std::vector<TEdge> Edges;
  std::vector<uint32_t> Start, Adj, Fill, Next, Left;
  std::vector<uint8_t> Used;
  std::vector<uint32_t> Count, Once;  // uses of each higher vertex from one lower vertex (0 between vertices)
};

TEdgeScratch& EdgeScratch() {
  static thread_local TEdgeScratch Scratch;
  return Scratch;
}

// The boundary edges of the triangles (those of one triangle), each once,
// in chains: a walk from a vertex along unused edges until none is left
// there, starting at vertices of odd degree first so that the chains are
// few.  Edges inside the face are the triangulation's and are not shown.
// The edges are found in the order of their (lower, higher) vertex pairs:
// bucketed by the lower vertex, each bucket's uses counted per higher
// vertex, and the few used once sorted.
void OrderEdges(TMesh& M) {
  TEdgeScratch& W = EdgeScratch();
  const std::size_t Nv = M.Vertices.size();
  W.First.assign(Nv + 1, 0);
  for (std::size_t T = 0; T + 2 < M.Triangles.size(); T += 3)
    for (int K = 0; K < 3; ++K) {
      const uint32_t A = M.Triangles[T + std::size_t(K)], B = M.Triangles[T + std::size_t((K + 1) % 3)];
      ++W.First[std::size_t(std::min(A, B)) + 1];
    }
  for (std::size_t V = 0; V < Nv; ++V) W.First[V + 1] += W.First[V];
  W.Other.resize(W.First[Nv]);
  W.Fill.assign(W.First.begin(), W.First.end() - 1);
  for (std::size_t T = 0; T + 2 < M.Triangles.size(); T += 3)
    for (int K = 0; K < 3; ++K) {
      const uint32_t A = M.Triangles[T + std::size_t(K)], B = M.Triangles[T + std::size_t((K + 1) % 3)];
      W.Other[W.Fill[std::min(A, B)]++] = std::max(A, B);
    }
  std::vector<TEdgeScratch::TEdge>& Edges = W.Edges;
  Edges.clear();
  std::vector<uint32_t>& Count = W.Count;
  if (Count.size() < Nv) Count.resize(Nv, 0);
  for (uint32_t V = 0; V < Nv; ++V) {
    const uint32_t* B = W.Other.data() + W.First[V];
    const uint32_t* E = W.Other.data() + W.First[V + 1];
    for (const uint32_t* I = B; I != E; ++I) ++Count[*I];
    W.Once.clear();
    for (const uint32_t* I = B; I != E; ++I) {
      if (Count[*I] == 1) W.Once.push_back(*I);
      Count[*I] = 0;
    }
    std::sort(W.Once.begin(), W.Once.end());
    for (const uint32_t O : W.Once) Edges.push_back({V, O});
  }
  std::vector<uint32_t>& Start = W.Start;
  Start.assign(Nv + 1, 0);
  for (const auto& E : Edges) {
    ++Start[E.A + 1];
    ++Start[E.B + 1];
  }
  for (std::size_t V = 0; V < Nv; ++V) Start[V + 1] += Start[V];
  std::vector<uint32_t>& Adj = W.Adj;
  Adj.resize(Start[Nv]);
  W.Fill.assign(Start.begin(), Start.end() - 1);
  for (std::size_t E = 0; E < Edges.size(); ++E) {
    Adj[W.Fill[Edges[E].A]++] = uint32_t(E);
    Adj[W.Fill[Edges[E].B]++] = uint32_t(E);
  }
  std::vector<uint8_t>& Used = W.Used;
  Used.assign(Edges.size(), 0);
  std::vector<uint32_t>& Next = W.Next;
  Next.assign(Start.begin(), Start.end() - 1);
  std::vector<uint32_t>& Left = W.Left;
  Left.resize(Nv);
  for (std::size_t V = 0; V < Nv; ++V) Left[V] = Start[V + 1] - Start[V];
  M.Segments.clear();
  M.Segments.reserve(Edges.size());
  auto Walk = [&](uint32_t V) {
    for (;;) {
      while (Next[V] < Start[V + 1] && Used[Adj[Next[V]]] != 0) ++Next[V];
      if (Next[V] == Start[V + 1]) return;
      const uint32_t E = Adj[Next[V]];
      Used[E] = 1;
      const uint32_t To = Edges[E].A == V ? Edges[E].B : Edges[E].A;
      --Left[V];
      --Left[To];
      M.Segments.push_back({V, To});
      V = To;
    }
  };
  for (uint32_t V = 0; V < Nv; ++V)
    if (Left[V] % 2 == 1) Walk(V);
  for (uint32_t V = 0; V < Nv; ++V)
    if (Left[V] > 0) Walk(V);
}

bool IsAbandon(const TqdShapeFinish* F) noexcept {
  return F == nullptr ||
         (F->Mode == 0 && F->Word9 == nullptr && F->Word10 == 0 && F->Word12 == 0 && F->Word13 == 0);
}

void Report(const TState& S, const TMesh& M) {
  if (!S.HasParams) return;
  const TqdSegmentCallback Cb = S.Params.SegmentCallback1 != nullptr ? S.Params.SegmentCallback1
                                                                      : S.Params.SegmentCallback2;
  if (Cb == nullptr) return;
  TqdSegmentOutput Out{};
  Out.UserData2 = S.Params.UserData2;
  Out.Kind = 1;
  for (const TMesh::TSegment& Sg : M.Segments) {
    Out.P1 = M.Vertices[Sg.A];
    Out.P2 = M.Vertices[Sg.B];
    Cb(&Out);
  }
  Out.Kind = 0;
  std::size_t At = 0;
  for (const uint32_t N : M.LineCounts) {
    for (std::size_t K = 1; K < N; ++K) {
      Out.P1 = M.LinePoints[At + K - 1];
      Out.P2 = M.LinePoints[At + K];
      Cb(&Out);
    }
    At += N;
  }
}

// Meshes the shape into a finished mesh; nullptr when it cannot.
std::unique_ptr<TMesh> Finish(const TState& S, const TShape& Sh) {
  if (!Sh.PlacementOk || !Sh.HasSurface || Sh.Failed || Sh.InWire) return nullptr;
  TFaceMesh F;
  if (!MeshFace(Sh.Surface, Sh.Loops, RuleOf(S), F)) return nullptr;
  auto M = std::make_unique<TMesh>();
  // The points placed; false for one that the placement takes out of range.
  auto PlaceAll = [&](const std::vector<TqdMeshPoint>& From, std::vector<TqdMeshPoint>& To) {
    To.reserve(From.size());
    for (const TqdMeshPoint& P : From) {
      const TqdMeshPoint Q = Place(Sh.Placement, P);
      if (!IsFinite(Q)) return false;
      To.push_back(Q);
    }
    return true;
  };
  if (!PlaceAll(F.Vertices, M->Vertices)) return nullptr;
  M->Triangles = std::move(F.Triangles);
  if (!PlaceAll(F.LinePoints, M->LinePoints)) return nullptr;
  M->LineCounts = std::move(F.LineCounts);
  if (Sh.Mirror)
    for (std::size_t T = 0; T + 2 < M->Triangles.size(); T += 3) std::swap(M->Triangles[T + 1], M->Triangles[T + 2]);
  OrderEdges(*M);
  return M;
}

// The shape that takes a surface: begun, placed, without surface yet.
TShape* OpenShape(TqdQuorvexContext* Ctx) noexcept {
  TState* S = StateOf(Ctx);
  if (S == nullptr || !S->Shape || !S->Shape->PlacementOk || S->Shape->HasSurface) return nullptr;
  return S->Shape.get();
}

template <class D, class M>
int32_t AddSurface(TqdQuorvexContext* Ctx, const D* Data, M Make) noexcept {
  return Guarded([&] {
    TShape* Sh = OpenShape(Ctx);
    if (Sh == nullptr || Data == nullptr || !Make(*Data, Sh->Surface)) return -1;
    Sh->HasSurface = true;
    return 0;
  });
}

// Appends a piece of the current wire: its points in the edge's sense,
// turned for a reversed coedge, the point shared with the piece before
// taken once.  A piece that cannot be flattened fails the shape.
template <class F>
int32_t AddPiece(TqdQuorvexContext* Ctx, bool CoEdgeReversed, F&& Flatten) noexcept {
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr || !S->Shape || !S->Shape->InWire) return -1;
    TShape& Sh = *S->Shape;
    std::vector<TqdMeshPoint> Points;
    if (!Flatten(RuleOf(*S), Points)) {
      Sh.Failed = true;
      return -1;
    }
    if (CoEdgeReversed) std::reverse(Points.begin(), Points.end());
    std::vector<TqdMeshPoint>& Loop = Sh.Loops.back();
    std::size_t From = 0;
    if (!Loop.empty() && NearPoint(Loop.back(), Points.front())) From = 1;
    if (Loop.size() + Points.size() > std::size_t(QuorvexMaxFacePoints)) {
      Sh.Failed = true;
      return -1;
    }
    Loop.insert(Loop.end(), Points.begin() + std::ptrdiff_t(From), Points.end());
    return 0;
  });
}

}  // namespace

extern "C" {

int32_t qdInitContext(TqdQuorvexContext* Ctx) {
  return Guarded([&] {
    if (Ctx == nullptr) return -1;
    if (TState* Old = StateOf(Ctx)) delete Old;
    Ctx->State = new TState();
    Ctx->Initialized = 1;
    return 0;
  });
}

int32_t qdFreeContext(TqdQuorvexContext* Ctx) {
  if (Ctx == nullptr) return -1;
  delete StateOf(Ctx);
  Ctx->State = nullptr;
  Ctx->Initialized = 0;
  return 0;
}

int32_t qdInitParser(TqdQuorvexContext* Ctx, const TqdMeshParams* Params) {
  TState* S = StateOf(Ctx);
  if (S == nullptr || Params == nullptr) return -1;
  S->Params = *Params;
  S->HasParams = true;
  return 0;
}

int32_t qdBeginMakeShape(TqdQuorvexContext* Ctx, const TqdShapeStart* Start) {
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr || Start == nullptr) return -1;
    auto Sh = std::make_unique<TShape>();
    Sh->Placement = *Start;
    const TqdShapeStart& P = *Start;
    const double Det = Det3(P.AxisX, P.AxisY, P.AxisZ);
    const double Size = Length(P.AxisX) * Length(P.AxisY) * Length(P.AxisZ);
    Sh->PlacementOk = IsFinite(P.AxisX) && IsFinite(P.AxisY) && IsFinite(P.AxisZ) && IsFinite(P.Offset) &&
                      std::isfinite(P.Scale) && P.Scale != 0 && std::isfinite(Det) && std::isfinite(Size) &&
                      std::fabs(Det) > 1e-12 * Size;
    Sh->Mirror = (Det < 0) != (P.Scale < 0);
    S->Shape = std::move(Sh);
    return S->Shape->PlacementOk ? 0 : -1;
  });
}

int32_t qdFailureMakeShape(TqdQuorvexContext* Ctx) {
  TState* S = StateOf(Ctx);
  if (S == nullptr) return -1;
  S->Shape.reset();
  return 0;
}

int32_t qdEndMakeShape(TqdQuorvexContext* Ctx, const TqdShapeFinish* End) {
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr) return -1;
    if (IsAbandon(End)) {
      S->Shape.reset();
      return 0;
    }
    if (S->Shape) {
      const std::unique_ptr<TShape> Sh = std::move(S->Shape);
      S->Mesh = Finish(*S, *Sh);
    }
    if (!S->Mesh) return -1;
    Report(*S, *S->Mesh);
    return 0;
  });
}

int32_t qdFile3DVectFile(TqdQuorvexContext* Ctx, const TqdFile3DVectSource* Source, const TqdShapeFinish* End) {
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr || Source == nullptr || IsAbandon(End) || !S->Mesh) return -1;
    Report(*S, *S->Mesh);
    return 0;
  });
}

int32_t qdInvertMatrix(const TqdShapeStart* Placement, TqdShapeStart* Inverse) {
  if (Placement == nullptr || Inverse == nullptr) return -1;
  const TqdShapeStart& P = *Placement;
  const TqdMeshPoint X = P.AxisX * P.Scale, Y = P.AxisY * P.Scale, Z = P.AxisZ * P.Scale;
  const double Det = Det3(X, Y, Z);
  const double Size = Length(X) * Length(Y) * Length(Z);
  if (!std::isfinite(Det) || !IsFinite(P.Offset) || !(std::fabs(Det) > 1e-12 * Size)) return -1;
  // Rows of the inverse of the matrix whose rows are X, Y, Z: the columns
  // of the cross products divided by the determinant.
  const TqdMeshPoint C0 = Cross(Y, Z) * (1 / Det), C1 = Cross(Z, X) * (1 / Det), C2 = Cross(X, Y) * (1 / Det);
  TqdShapeStart R{};
  R.AxisX = Vec(C0.X, C1.X, C2.X);
  R.AxisY = Vec(C0.Y, C1.Y, C2.Y);
  R.AxisZ = Vec(C0.Z, C1.Z, C2.Z);
  R.Scale = 1;
  R.Offset = (R.AxisX * P.Offset.X + R.AxisY * P.Offset.Y + R.AxisZ * P.Offset.Z) * -1.0;
  R.ManyLoops = P.ManyLoops;
  *Inverse = R;
  return 0;
}

int32_t qdBeginWire(TqdQuorvexContext* Ctx) {
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr || !S->Shape || !S->Shape->HasSurface || S->Shape->InWire) return -1;
    S->Shape->Loops.emplace_back();
    S->Shape->InWire = true;
    return 0;
  });
}

int32_t qdEndWire(TqdQuorvexContext* Ctx, const TqdWireEnd* End) {
  (void)End;  // the senses are in every piece already
  return Guarded([&] {
    TState* S = StateOf(Ctx);
    if (S == nullptr || !S->Shape || !S->Shape->InWire) return -1;
    TShape& Sh = *S->Shape;
    Sh.InWire = false;
    std::vector<TqdMeshPoint>& Loop = Sh.Loops.back();
    // A closed loop meets its first point again; a loop whose edges were not
    // all sent closes over the gap.  A loop of nothing leaves the face
    // unbounded.
    if (Loop.size() > 1 && NearPoint(Loop.front(), Loop.back())) Loop.pop_back();
    if (Loop.size() < 3) {
      Sh.Failed = true;
      return -1;
    }
    return 0;
  });
}

int32_t qdAddConeSurface(TqdQuorvexContext* Ctx, const TqdConeData* Data) { return AddSurface(Ctx, Data, MakeCone); }
int32_t qdAddPlaneSurface(TqdQuorvexContext* Ctx, const TqdPlaneData* Data) {
  return AddSurface(Ctx, Data, MakePlane);
}
int32_t qdAddTorusSurface(TqdQuorvexContext* Ctx, const TqdTorusData* Data) {
  return AddSurface(Ctx, Data, MakeTorus);
}
int32_t qdAddSphereSurface(TqdQuorvexContext* Ctx, const TqdSphereData* Data) {
  return AddSurface(Ctx, Data, MakeSphere);
}
int32_t qdAddSplineSurface(TqdQuorvexContext* Ctx, const TqdSplineSurfaceData* Data) {
  (void)Ctx;
  (void)Data;
  return -1;  // spline surfaces are not meshed
}

int32_t qdAddEllipse(TqdQuorvexContext* Ctx, const TqdEllipseData* Data) {
  if (Data == nullptr) return -1;
  return AddPiece(Ctx, Data->Part.CoEdgeReversed != 0,
                  [&](const TChordRule& R, std::vector<TqdMeshPoint>& P) { return FlattenEllipse(*Data, R, P); });
}
int32_t qdAddStraight(TqdQuorvexContext* Ctx, const TqdStraightData* Data) {
  if (Data == nullptr) return -1;
  return AddPiece(Ctx, Data->Part.CoEdgeReversed != 0,
                  [&](const TChordRule&, std::vector<TqdMeshPoint>& P) { return FlattenStraight(*Data, P); });
}
int32_t qdAddBSpline(TqdQuorvexContext* Ctx, const TqdBSplineData* Data) {
  if (Data == nullptr) return -1;
  return AddPiece(Ctx, Data->Part.CoEdgeReversed != 0,
                  [&](const TChordRule& R, std::vector<TqdMeshPoint>& P) { return FlattenBSpline(*Data, R, P); });
}
int32_t qdAddArc(TqdQuorvexContext* Ctx, const TqdArcData* Data) {
  if (Data == nullptr) return -1;
  return AddPiece(Ctx, false,
                  [&](const TChordRule& R, std::vector<TqdMeshPoint>& P) { return FlattenArc(*Data, R, P); });
}
int32_t qdAddLine(TqdQuorvexContext* Ctx, const TqdLineData* Data) {
  if (Data == nullptr) return -1;
  return AddPiece(Ctx, false, [&](const TChordRule&, std::vector<TqdMeshPoint>& P) { return FlattenLine(*Data, P); });
}

}  // extern "C"

TqdQuorvexProc QuorvexProcAddress(const char* Name) noexcept {
  if (Name == nullptr) return nullptr;
  struct TEntry {
    const char* Name;
    TqdQuorvexProc Proc;
  };
  static const TEntry Entries[] = {
      {"qdInitContext", reinterpret_cast<TqdQuorvexProc>(&qdInitContext)},
      {"qdFreeContext", reinterpret_cast<TqdQuorvexProc>(&qdFreeContext)},
      {"qdEndMakeShape", reinterpret_cast<TqdQuorvexProc>(&qdEndMakeShape)},
      {"qdFailureMakeShape", reinterpret_cast<TqdQuorvexProc>(&qdFailureMakeShape)},
      {"qdFile3DVectFile", reinterpret_cast<TqdQuorvexProc>(&qdFile3DVectFile)},
      {"qdBeginMakeShape", reinterpret_cast<TqdQuorvexProc>(&qdBeginMakeShape)},
      {"qdInvertMatrix", reinterpret_cast<TqdQuorvexProc>(&qdInvertMatrix)},
      {"qdEndWire", reinterpret_cast<TqdQuorvexProc>(&qdEndWire)},
      {"qdBeginWire", reinterpret_cast<TqdQuorvexProc>(&qdBeginWire)},
      {"qdAddConeSurface", reinterpret_cast<TqdQuorvexProc>(&qdAddConeSurface)},
      {"qdAddPlaneSurface", reinterpret_cast<TqdQuorvexProc>(&qdAddPlaneSurface)},
      {"qdAddTorusSurface", reinterpret_cast<TqdQuorvexProc>(&qdAddTorusSurface)},
      {"qdAddSphereSurface", reinterpret_cast<TqdQuorvexProc>(&qdAddSphereSurface)},
      {"qdAddSplineSurface", reinterpret_cast<TqdQuorvexProc>(&qdAddSplineSurface)},
      {"qdAddEllipse", reinterpret_cast<TqdQuorvexProc>(&qdAddEllipse)},
      {"qdAddArc", reinterpret_cast<TqdQuorvexProc>(&qdAddArc)},
      {"qdAddLine", reinterpret_cast<TqdQuorvexProc>(&qdAddLine)},
      {"qdAddStraight", reinterpret_cast<TqdQuorvexProc>(&qdAddStraight)},
      {"qdAddBSpline", reinterpret_cast<TqdQuorvexProc>(&qdAddBSpline)},
      {"qdInitParser", reinterpret_cast<TqdQuorvexProc>(&qdInitParser)},
  };
  for (const TEntry& E : Entries)
    if (std::strcmp(E.Name, Name) == 0) return E.Proc;
  return nullptr;
}

bool QuorvexMeshTriangles(const TqdQuorvexContext* Ctx, std::vector<TqdMeshPoint>& Vertices,
                          std::vector<uint32_t>& Triangles) {
  Vertices.clear();
  Triangles.clear();
  const TState* S = StateOf(Ctx);
  if (S == nullptr || !S->Mesh) return false;
  Vertices = S->Mesh->Vertices;
  Triangles = S->Mesh->Triangles;
  return true;
}

}  // namespace qd
