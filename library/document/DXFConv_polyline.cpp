// Polylines: the base polyline, DXF polylines and their variants.

#include "document/DXFConv_polyline.h"
#include "document/DXFConv_children.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <climits>
#include <cmath>
#include <new>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_segments.h"
#include "foundation/qdFunction.h"
#include "foundation/qdFunction_flatten.h"
#include "document/qdLines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdCADBasePolyline, TqdDXFPenLine)
QD_CLASS_INFO_CREATABLE(TqdDXFPolyline, TqdCADBasePolyline)
QD_CLASS_INFO_CREATABLE(TqdDXFLWPolyline, TqdDXFPolyline)
QD_CLASS_INFO_CREATABLE(TqdDWGPolyline, TqdDXFPolyline)

namespace {

// True when some coordinate differs by 1e-6 or more.
bool PointsDiffer(const TFPoint& A, const TFPoint& B) noexcept {
  return !(IsLessEps(A.X - B.X, 1e-6) && IsLessEps(A.Y - B.Y, 1e-6) && IsLessEps(A.Z - B.Z, 1e-6));
}

// Puts a pattern's scale back when it goes, also when an exception passes.
class TLinesScaleGuard {
public:
  // With null Lines the destructor restores nothing; Saved is then 1.0 and is seen only through
  // GetSaved.
  explicit TLinesScaleGuard(TqdLines* Lines) noexcept
      : Lines(Lines), Saved(Lines != nullptr ? Lines->GetScale() : 1.0) {}
  ~TLinesScaleGuard() {
    if (Lines != nullptr) Lines->SetScale(Saved);
  }
  TLinesScaleGuard(const TLinesScaleGuard&) = delete;
  TLinesScaleGuard& operator=(const TLinesScaleGuard&) = delete;
  double GetSaved() const noexcept { return Saved; }

private:
  TqdLines* Lines;
  double Saved;
};

}  // namespace

// ---------------------------------------------------------------- TqdCADBasePolyline

TqdCADBasePolyline::TqdCADBasePolyline() = default;
TqdCADBasePolyline::~TqdCADBasePolyline() = default;

void TqdCADBasePolyline::Loaded(TqdDXFConverter* AConverter) {
  // The object layers' part of loading (document, default line type); the
  // pen line's move of Point is not for curves: their Point stays in the
  // object coordinates of the extrusion.
  TqdDXFObjectEntityLineType::Loaded(AConverter);
  // The box is reset before either path, so a box from an earlier load never survives.
  Box = EmptyBox;
  // An entity without a layer is put on the converter's layer "0".
  if (Layer == nullptr && AConverter != nullptr) Layer = AConverter->LayerByName("0");
  // The flag is cleared here because ApplyLineType sets it again only when this build actually
  // bakes the pattern into the points.
  Flags &= ~FlagLineTypeApplied;
  // The state is set to kept before building, so the build below works on Points itself and not on
  // a pending generated list.
  PointsState = PointsKept;
  if (CanDeferPoints()) {
    // Nothing of the pattern or the thickness applies: the points are the
    // definition's alone, generated when asked for.
    Points.Clear(true);
    Box = PrepareDeferredPoints();
    PointsState = PointsPending;
    return;
  }
  TqdLines* Lines = GetLines();
  // The guard restores the pattern's scale when Loaded returns or throws, so the product never
  // compounds across reloads. Example: saved 2, LTScale 0.5 and entity scale 3 give 3 during the
  // build and 2 afterwards.
  TLinesScaleGuard Guard(Lines);
  if (Lines != nullptr) {
    const double LTScale = AConverter != nullptr ? AConverter->GetLTScale() : 1.0;
    Lines->SetScale(LTScale * Guard.GetSaved() * GetLineTypeScale());
  }
  BuildPoints();
  // Thickness points are added after BuildPoints has applied any pattern, so the raised copy
  // repeats the patterned points. UpdateBox comes last so that it covers both copies.
  AddThicknessPoints();
  UpdateBox();
}

void TqdCADBasePolyline::FillDeferredPoints() const {
  // A few locks shared by every curve, picked by address: first use is
  // rare against reading, so contention does not matter, and no curve
  // carries a lock of its own.
  static std::array<std::mutex, 64> Locks;
  // Shifting out the low six address bits spreads curves over the 64 locks. Curves that share a
  // lock only wait for each other.
  const std::lock_guard<std::mutex> Lock(Locks[(reinterpret_cast<std::uintptr_t>(this) >> 6) % Locks.size()]);
  // The state is checked again under the lock because another thread may have generated the points
  // while this one waited.
  if (PointsState.load(std::memory_order_relaxed) != PointsPending) return;
  Points.Clear(true);
  Points.SetCapacity(DeferredPointCount());
  GenerateDeferredPoints(Points);
  // The release store publishes the filled list: a reader that sees PointsGenerated through an
  // acquire load also sees the points.
  PointsState.store(PointsGenerated, std::memory_order_release);
}

// A non-deferred polyline returns its own Points. Otherwise the points are generated into the
// cleared Buffer, leaving Points and the state untouched, so the result lives only as long as
// Buffer.
const TFPointList& TqdCADBasePolyline::GetPointsInto(TFPointList& Buffer) const {
  if (!ArePointsDeferred()) return Points;
  Buffer.Clear();
  const int32_t Count = DeferredPointCount();
  if (Buffer.GetCapacity() < Count) Buffer.SetCapacity(Count);
  GenerateDeferredPoints(Buffer);
  return Buffer;
}

void TqdCADBasePolyline::InvalidatePoints() noexcept {
  // Only generated points are dropped, and they regenerate from the vertices on demand. Kept
  // points, which may carry a pattern or thickness, stay; pending points stay pending.
  if (PointsState != PointsGenerated) return;
  Points.Clear(true);
  PointsState = PointsPending;
}

void TqdCADBasePolyline::SetExtrusion(const TFPoint& V) {
  TqdDXFPenLine::SetExtrusion(V);
  // The extrusion decides where generated points land in world coordinates, so generated points
  // are dropped.
  InvalidatePoints();
}

void TqdCADBasePolyline::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenLine::AssignEntity(Source);
  InvalidatePoints();
  // The flags are copied only from another base polyline; other sources keep this polyline's
  // flags.
  if (Source != nullptr && Source->Is<TqdCADBasePolyline>())
    Flags = static_cast<const TqdCADBasePolyline*>(Source)->Flags;
}

bool TqdCADBasePolyline::EnumPoints(bool All, TqdFPointMethod Proc) {
  // Fast path: with All, a valid box and at most eight points, the points go straight to Proc and
  // the result is true. Otherwise the inherited enumeration runs and the result is false.
  if (All && IsBadBox(Box) == 0 && GetPointCount() <= 8) {
    if (Proc.IsAssigned()) {
      // Points not kept are generated into a scratch list and stay unkept:
      // the walk of a drawing leaves its curves as small as loading did.
      thread_local TFPointList Scratch;
      const TFPointList& L = GetPointsInto(Scratch);
      TFPoint Own[8];
      const int32_t Count = std::min(L.GetCount(), 8);
      // The points are copied out first, so a Proc that re-enters on the same thread and refills
      // Scratch cannot change the points being walked.
      for (int32_t I = 0; I < Count; ++I) Own[I] = L.GetPoint(I);
      for (int32_t I = 0; I < Count; ++I) Proc(Own[I]);
    }
    return true;
  }
  TqdDXFPenLine::EnumPoints(All, Proc);
  return false;
}

void TqdCADBasePolyline::SetClosed(bool Value) {
  // Closing or opening changes the last vertex's piece, so generated points are dropped.
  // SetContinuousLineType, by contrast, leaves them.
  Flags = Value ? (Flags | FlagClosed) : (Flags & ~FlagClosed);
  InvalidatePoints();
}

void TqdCADBasePolyline::SetContinuousLineType(bool Value) {
  Flags = Value ? (Flags | FlagContinuousLineType) : (Flags & ~FlagContinuousLineType);
}

void TqdCADBasePolyline::UpdateBox() {
  Box = EmptyBox;
  const TFPointList& L = GetPoints();
  const TFPoint* P = L.GetList();
  for (int32_t I = 0; I < L.GetCount(); ++I) ExpandBox(Box, P[I]);
}

// The points are materialised and then marked kept, so that InvalidatePoints no longer discards
// them. Every step that edits Points in place calls this first.
void TqdCADBasePolyline::KeepPoints() {
  GetPoints();
  PointsState = PointsKept;
}

// The base polyline builds an empty list; subclasses fill it.
void TqdCADBasePolyline::BuildPoints() { Points.Clear(); }

void TqdCADBasePolyline::TransformPoints() {
  // Without an extrusion the object coordinates are already world coordinates, so nothing is
  // transformed.
  if (!HasExtrusion()) return;
  KeepPoints();
  const TFPoint N = GetExtrusion();
  TFPoint* P = Points.GetList();
  for (int32_t I = 0; I < Points.GetCount(); ++I) PointOCSToWCS(P[I], N);
}

void TqdCADBasePolyline::AddThicknessPoints() {
  // Meshes and flat curves get no second copy. Otherwise every point gains a copy raised by
  // Thickness along the extrusion. Example: 4 points become 8, base first and top last.
  if (Thickness == 0.0 || IsMesh()) return;
  KeepPoints();
  TFPoint V{0, 0, Thickness};
  if (HasExtrusion()) PointOCSToWCS(V, GetExtrusion());
  const int32_t Count = Points.GetCount();
  Points.SetCapacity(2 * Count);
  for (int32_t I = 0; I < Count; ++I) Points.Add(AddFPoint(Points.GetPoint(I), V));
}

void TqdCADBasePolyline::ApplyLineType(const std::vector<int32_t>* PartCounts) {
  // Only thick curves have the pattern baked into their points; every other curve returns here
  // unchanged.
  if (Thickness == 0.0) return;
  const TqdLines* Lines = GetLines();
  if (Lines == nullptr || Lines->IsSolid()) return;
  KeepPoints();
  const bool Closed = IsClosed() || GetClosedInN();
  // Patterns on thick curves are capped at an eighth of the usual number of
  // periods: a run that would need more stays as it is (drawn plain).
  const double Period = Lines->GetPatternLength() * Lines->GetScale();
  double Length = 0.0;
  const TFPoint* P = Points.GetList();
  for (int32_t I = 1; I < Points.GetCount(); ++I) Length += DistanceFPointEps(P[I - 1], P[I], 1e-9);
  if (Closed && Points.GetCount() > 1) Length += DistanceFPointEps(P[Points.GetCount() - 1], P[0], 1e-9);
  // The curve stays plain when the period is not positive or is NaN, when the length is infinite,
  // or when the length divided by the period exceeds LineTypePointLimit / 8.
  if (!(Period > 0.0) || !std::isfinite(Length) || Length / Period > LineTypePointLimit / 8) return;
  TFPointList Result;
  if (PartCounts != nullptr) {
    // With part counts the pattern follows the points each vertex contributed; without them the
    // whole list is treated as one curve.
    Lines->ApplyToPolyline(Points, std::span<const int32_t>(PartCounts->data(), PartCounts->size()), Closed, Result);
  } else {
    Lines->ApplyToCurve(Points, Result, Closed);
  }
  Points.Assign(&Result);
  Flags |= FlagLineTypeApplied;
}

// ---------------------------------------------------------------- TqdDXFPolyline

TqdDXFPolyline::TqdDXFPolyline() = default;

// The polyline owns its vertices and frees them here.
TqdDXFPolyline::~TqdDXFPolyline() { FreeListObjects(Vertices, true); }

TqdListAutoDeleted* TqdDXFPolyline::GetProperties() {
  TqdListAutoDeleted* L = TqdCADBasePolyline::GetProperties();
  TqdObject::DeleteByClass(*L, TqdBasePoint::StaticClassInfo());
  return L;
}

// The caller gets a new vector of the vertex pointers; the vertices themselves stay owned by the
// polyline.
std::unique_ptr<std::vector<void*>> TqdDXFPolyline::GetChildren() {
  auto L = std::make_unique<std::vector<void*>>();
  L->reserve(Vertices.size());
  for (TqdDXFVertex* V : Vertices) L->push_back(V);
  return L;
}

TqdDXFEntity* TqdDXFPolyline::GetEntity(int32_t Index) const { return GetVertex(Index); }

TqdDXFVertex* TqdDXFPolyline::GetVertex(int32_t Index) const {
  if (Index < 0 || std::size_t(Index) >= Vertices.size()) return nullptr;
  return Vertices[std::size_t(Index)];
}

void TqdDXFPolyline::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  // Out-of-range indexes and entities that are not vertices are ignored. The old pointer in the
  // slot is replaced without being freed here.
  if (Index < 0 || std::size_t(Index) >= Vertices.size()) return;
  if (Entity == nullptr || !Entity->IsClass(TqdDXFVertex::StaticClassInfo())) return;
  Vertices[std::size_t(Index)] = static_cast<TqdDXFVertex*>(Entity);
  InvalidatePoints();
}

void TqdDXFPolyline::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADBasePolyline::AssignEntity(Source);
  // Self-assignment stops after the inherited copy, since clearing this polyline's vertices would
  // destroy the source.
  if (Source == nullptr || !Source->Is<TqdDXFPolyline>() || Source == this) return;
  const auto* S = static_cast<const TqdDXFPolyline*>(Source);
  Outline.reset();
  OutlineLines = nullptr;
  FreeListObjects(Vertices, false);
  // The capacity reserved here keeps push_back from reallocating, so each released copy is stored
  // without a throw in between.
  Vertices.reserve(S->Vertices.size());
  for (const TqdDXFVertex* V : S->Vertices) {
    auto Copy = std::make_unique<TqdDXFVertex>();
    Copy->AssignEntity(V);
    Vertices.push_back(Copy.release());
  }
  M = S->M;
  N = S->N;
  StartWidth = S->StartWidth;
  EndWidth = S->EndWidth;
  ConstantWidth = S->ConstantWidth;
}

void TqdDXFPolyline::Clear(bool FreeItems) {
  TqdCADBasePolyline::Clear(FreeItems);
  // FreeItems decides whether the vertices are deleted or only forgotten.
  if (FreeItems) {
    FreeListObjects(Vertices, true);
  } else {
    Vertices.clear();
  }
  InvalidatePoints();
}

TqdDXFEntity* TqdDXFPolyline::DeleteEntity(int32_t Index) {
  // The removed vertex is returned to the caller and not freed here.
  TqdDXFVertex* V = TakeChildAt(Vertices, Index);
  InvalidatePoints();
  return V;
}

int32_t TqdDXFPolyline::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Vertices, Entity); }

bool TqdDXFPolyline::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || !Entity->IsClass(TqdDXFVertex::StaticClassInfo())) return false;
  // An index equal to the count appends. On success the polyline owns the vertex; on failure the
  // caller still does.
  if (Index < 0 || std::size_t(Index) > Vertices.size()) return false;
  Vertices.insert(Vertices.begin() + Index, static_cast<TqdDXFVertex*>(Entity));
  InvalidatePoints();
  return true;
}

TqdDXFVertex* TqdDXFPolyline::AddVertex(const TFPoint& P, double Bulge) {
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetPoint(P);
  V->SetBulge(Bulge);
  TqdDXFVertex* Result = V.get();
  // Appending goes through the virtual InsertEntity, so subclass rules such as the DWG elevation
  // apply. A refused vertex is freed by the unique_ptr.
  if (!InsertEntity(GetCount(), V.get())) return nullptr;
  V.release();
  return Result;
}

bool TqdDXFPolyline::HasExtrusion() const {
  // 3D polylines and meshes hold world coordinates, so their extrusion is ignored.
  if ((Flags & (Flag3DPolyline | Flag3DMesh)) != 0) return false;
  return TqdCADBasePolyline::HasExtrusion();
}

bool TqdDXFPolyline::IsMesh() const {
  // Example: M = 3 and N = 4 count as a mesh only with exactly 12 points. The 64-bit product keeps
  // large M * N from overflowing.
  return M > 1 && N > 1 && int64_t(M) * int64_t(N) == int64_t(GetPointCount());
}

void TqdDXFPolyline::UpdateBox() {
  TqdCADBasePolyline::UpdateBox();
  // The width outline lies outside the centre line, so its points widen the box.
  if (!Outline) return;
  const TFPoint* P = Outline->GetList();
  for (int32_t I = 0; I < Outline->GetCount(); ++I) ExpandBox(Box, P[I]);
}

void TqdDXFPolyline::BuildPoints() {
  Points.Clear();
  // The faces are reset so that face records come only from this pass. The points are then
  // tessellated, patterned per vertex, and finally given a width outline.
  Faces.reset();
  if (Vertices.empty()) return;
  Tessellate();
  ApplyLineType(&PartCounts);
  BuildWidthOutline(nullptr, nullptr);
}

bool TqdDXFPolyline::HasWidth() const {
  // Any non-zero width, whether global or per vertex, counts.
  if (ConstantWidth != 0.0 || StartWidth != 0.0 || EndWidth != 0.0) return true;
  for (const TqdDXFVertex* V : Vertices)
    if (V->GetStartWidth() != 0.0 || V->GetEndWidth() != 0.0) return true;
  return false;
}

// Polylines have no parts to iterate, so the procedures are never called.
void TqdDXFPolyline::IterateParts(TqdDXFConverter*, const TqdEntityProc&, const TqdEntityProc&) {}

void TqdDXFPolyline::SetIs3D(bool Value) noexcept {
  Flags = Value ? (Flags | Flag3DPolyline) : (Flags & ~Flag3DPolyline);
  InvalidatePoints();
}

bool TqdDXFPolyline::IsPolyFaceMesh() const noexcept {
  // The flags must be exactly FlagPolyFaceMesh, and at least one face record must have been read.
  if (!Faces || Flags != FlagPolyFaceMesh) return false;
  return (M > 1 && N > 0) || Faces->size() > 1;
}

// The pieces the vertices generate: a spline frame control point or a face
// record (no points), one point (Place: into world coordinates with the
// extrusion), or the bulge arc from P to Q.  Mesh-sized vertex lists give
// their points as they are.
template <class TSink>
void TqdDXFPolyline::WalkTessellation(int32_t Parts, TSink& Sink) const {
  // Every pass visits the same pieces in the same order, so a count pass and the write pass that
  // follows it agree.
  const std::size_t Count = Vertices.size();
  auto TakeSpecial = [&](const TqdDXFVertex* V) {
    if (V->IsSplineFrameControlPoint()) {
      Sink.Frame();
      return true;
    }
    if (V->IsFaceRecord()) {
      Sink.Face(V);
      return true;
    }
    return false;
  };
  // When the vertex count equals M * N, every point is passed raw: bulges are ignored and nothing
  // is placed by the extrusion. This also holds when M or N is 1 and the other equals the count.
  if (int64_t(M) * int64_t(N) == int64_t(Count)) {
    for (const TqdDXFVertex* V : Vertices) {
      if (TakeSpecial(V)) continue;
      Sink.Point(V->GetPoint(), false);
    }
    return;
  }
  // A closed polyline's last vertex arcs back to the first.
  const bool Closed = IsClosed() || GetClosedInN();
  for (std::size_t I = 0; I < Count; ++I) {
    const TqdDXFVertex* V = Vertices[I];
    if (TakeSpecial(V)) continue;
    const TFPoint P = V->GetPoint();
    const double B = V->GetBulge();
    TFPoint Q;
    if (I + 1 < Count) {
      Q = Vertices[I + 1]->GetPoint();
    } else if (Closed) {
      Q = Vertices[0]->GetPoint();
    } else {
      // The last vertex of an open polyline contributes only its own point; its bulge is ignored.
      Sink.Point(P, true);
      continue;
    }
    // Coincident endpoints or a zero bulge give only the start point, because the end comes from
    // the next vertex's piece. Example: three open vertices without bulges give P0, P1, P2.
    if (PointsDiffer(P, Q) && B != 0.0) {
      Sink.Arc(P, Q, B, Parts);
    } else {
      Sink.Point(P, true);
    }
  }
}

namespace {

// The number of points the pieces give.
struct TCountSink {
  int64_t Count = 0;
  void Frame() noexcept {}
  void Face(const TqdDXFVertex*) noexcept {}
  void Point(const TFPoint&, bool) noexcept { ++Count; }
  void Arc(const TFPoint&, const TFPoint&, double B, int32_t Parts) noexcept {
    // This count must equal what WriteArc writes, because Tessellate sizes the list exactly from
    // it. A finite bulge gives the clamped part count plus one points, and any other bulge gives
    // two.
    Count += std::isfinite(B) ? TqdGeneratorShapeEdge::ClampPartCount(Parts) + 1 : 2;
  }
};

// Writes the points of the pieces one after another from Out on.
struct TWriteSink {
  TFPoint* Out;
  bool Extruded;
  TFPoint Normal;
  void Frame() noexcept {}
  void Face(const TqdDXFVertex*) noexcept {}
  void Point(TFPoint P, bool Place) noexcept {
    if (Place && Extruded) PointOCSToWCS(P, Normal);
    *Out++ = P;
  }
  // Returns the number of points written.
  int32_t WriteArc(const TFPoint& P, const TFPoint& Q, double B, int32_t Parts) noexcept {
    TqdBulgeArcPoints A;
    MakeBulgeArcPoints(P, Q, B, Parts, A);
    A.Write(Out);
    const int32_t Count = A.GetCount();
    // The arc is flattened in object coordinates and only then placed by the extrusion.
    if (Extruded)
      for (int32_t K = 0; K < Count; ++K) PointOCSToWCS(Out[K], Normal);
    Out += Count;
    return Count;
  }
  void Arc(const TFPoint& P, const TFPoint& Q, double B, int32_t Parts) noexcept { WriteArc(P, Q, B, Parts); }
};

// What Tessellate derives besides the points: the points each vertex
// contributes and the face records.
struct TPartsSink {
  std::vector<int32_t>& PartCounts;
  std::unique_ptr<std::vector<int32_t>>& Faces;
  // -1 marks a spline frame control point, which contributes no points.
  void Frame() { PartCounts.push_back(-1); }
  void Face(const TqdDXFVertex* V) {
    if (!Faces) Faces = std::make_unique<std::vector<int32_t>>();
    // Faces keeps four indices per face record, and the record's part count is 4.
    Faces->insert(Faces->end(), {V->GetFaceIndex1(), V->GetFaceIndex2(), V->GetFaceIndex3(), V->GetFaceIndex4()});
    PartCounts.push_back(4);
  }
};

}  // namespace

void TqdDXFPolyline::Tessellate() {
  KeepPoints();
  PartCounts.clear();
  PartCounts.reserve(Vertices.size());
  // A loaded polyline takes the converter's circle parts; otherwise it uses its own count.
  const int32_t Parts = Converter != nullptr ? Converter->GetCircleParts() : GetCirclePartCount();
  TCountSink Counter;
  WalkTessellation(Parts, Counter);
  const int32_t First = Points.GetCount();
  // A total past INT32_MAX throws bad_alloc instead of wrapping around.
  if (Counter.Count > int64_t(INT32_MAX) - First) throw std::bad_alloc();
  // The counting pass sizes the list once, and the second pass writes in place after any existing
  // points.
  Points.SetCount(First + int32_t(Counter.Count));
  struct TSink : TPartsSink {
    TWriteSink Writer;
    void Point(const TFPoint& P, bool Place) {
      Writer.Point(P, Place);
      PartCounts.push_back(1);
    }
    void Arc(const TFPoint& P, const TFPoint& Q, double B, int32_t N) {
      PartCounts.push_back(Writer.WriteArc(P, Q, B, N));
    }
  } Sink{{PartCounts, Faces}, {Points.GetList() + First, HasExtrusion(), GetExtrusion()}};
  WalkTessellation(Parts, Sink);
}

bool TqdDXFPolyline::CanDeferPoints() const {
  // Points are deferred only when nothing besides plain tessellation changes them: there must be
  // vertices, no thickness, no width, and a vertex count that is not M * N.
  return Thickness == 0.0 && !Vertices.empty() && int64_t(M) * int64_t(N) != int64_t(Vertices.size()) && !HasWidth();
}

TFRect TqdDXFPolyline::PrepareDeferredPoints() {
  Faces.reset();
  Outline.reset();
  OutlineLines = nullptr;
  // The circle parts are fixed here, so later generation gives the same points that the box was
  // built from.
  DeferredParts = Converter != nullptr ? Converter->GetCircleParts() : GetCirclePartCount();
  PartCounts.clear();
  PartCounts.reserve(Vertices.size());
  // The part counts and faces, and the box of the points: a point's box is
  // its own, an arc's the exact box of its flattened points.
  struct TSink : TPartsSink {
    bool Extruded;
    TFPoint Normal;
    TFRect Box = EmptyBox;
    void Point(TFPoint P, bool Place) {
      if (Place && Extruded) PointOCSToWCS(P, Normal);
      ExpandBox(Box, P);
      PartCounts.push_back(1);
    }
    void Arc(const TFPoint& P, const TFPoint& Q, double B, int32_t N) {
      TqdBulgeArcPoints A;
      MakeBulgeArcPoints(P, Q, B, N, A);
      PartCounts.push_back(A.GetCount());
      if (!Extruded) {
        // Without an extrusion the arc's own box is used. With one, each point is placed first,
        // because the box of placed points differs from a placed box.
        A.ExpandBoxBy(Box);
        return;
      }
      for (int32_t K = 0; K < A.GetCount(); ++K) {
        TFPoint Pt = A.GetPoint(K);
        PointOCSToWCS(Pt, Normal);
        ExpandBox(Box, Pt);
      }
    }
  } Sink{{PartCounts, Faces}, HasExtrusion(), GetExtrusion()};
  WalkTessellation(DeferredParts, Sink);
  return Sink.Box;
}

void TqdDXFPolyline::GenerateDeferredPoints(TFPointList& Out) const {
  TCountSink Counter;
  WalkTessellation(DeferredParts, Counter);
  // New points are appended after whatever Out holds; GetPointsInto clears its buffer before
  // calling this.
  const int32_t First = Out.GetCount();
  if (Counter.Count > int64_t(INT32_MAX) - First) throw std::bad_alloc();
  Out.SetCount(First + int32_t(Counter.Count));
  TWriteSink Sink{Out.GetList() + First, HasExtrusion(), GetExtrusion()};
  WalkTessellation(DeferredParts, Sink);
}

int32_t TqdDXFPolyline::DeferredPointCount() const {
  TCountSink Counter;
  WalkTessellation(DeferredParts, Counter);
  // The count is clamped only for sizing capacity; generation itself throws when the total is too
  // large.
  return int32_t(std::min<int64_t>(Counter.Count, INT32_MAX));
}

void TqdDXFPolyline::BuildWidthOutline(TqdLines* Lines, const TFMatrix* Matrix) {
  // The old outline goes first, so a polyline that has lost all its widths keeps none.
  Outline.reset();
  OutlineLines = nullptr;
  if (!HasWidth()) return;
  TqdCreatorSegments Creator(this, Matrix, Lines);
  Creator.Build(false);
}

// ---------------------------------------------------------------- TqdDWGPolyline

bool TqdDWGPolyline::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (!TqdDXFPolyline::InsertEntity(Index, Entity)) return false;
  auto* V = static_cast<TqdDXFVertex*>(Entity);
  TFPoint P = V->GetPoint();
  // Only a successfully inserted vertex with Z 0 takes the polyline's elevation; a vertex with any
  // other Z keeps it.
  if (P.Z == 0.0) {
    P.Z = GetElevation();
    V->SetPoint(P);
  }
  return true;
}

}  // namespace qd
