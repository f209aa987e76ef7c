// Filled regions: poly-polygons, gradient polygons and curve polygons with
// their boundary builder.

#include "document/DXFConv_fills.h"

#include <algorithm>
#include <utility>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_routines.h"
#include "foundation/qdFunction.h"
#include "document/CADImage_drawstate.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdCADPolyPolygon, TqdDXFObjectEntityLineType)
QD_CLASS_INFO_CREATABLE(TqdCADGradientPolygon, TqdCADPolyPolygon)
QD_CLASS_INFO_CREATABLE(TqdCADCurvePolygon, TqdCADGradientPolygon)

namespace {

// Squared distances avoid a square root. Callers compare them against squared tolerances.
double SquaredDistance(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  const double DX = A.X - B.X, DY = A.Y - B.Y;
  return DX * DX + DY * DY;
}

TObject* EntryObject(void* Entry) noexcept { return static_cast<TObject*>(Entry); }

// The entry as a boundary path, or nullptr.
Tqd2DBoundaryList* EntryPath(void* Entry) noexcept {
  TObject* Obj = EntryObject(Entry);
  // Entries that are not boundary paths (plain pointer lists, for instance) answer nullptr.
  return Obj != nullptr && Obj->Is<Tqd2DBoundaryList>() ? static_cast<Tqd2DBoundaryList*>(Obj) : nullptr;
}

// Offers point P to Polygon: it becomes the last point offered and is
// appended unless it repeats the polygon's last point.
void OfferPoint(TF2DPointList& Polygon, const TF2DPoint& P, TF2DPoint& Last) {
  Last = P;
  // Repeats are judged with a tolerance of 1e-9, so edges that share an end point do not double it
  // in the polygon. Last moves even when the point is dropped.
  if (Polygon.GetCount() == 0 || !IsEqualF2DPoint(Polygon.GetLast(), P, 1e-9)) Polygon.Add(P);
}

}  // namespace

// ---------------------------------------------------------------- TqdCADPolyPolygon

TqdCADPolyPolygon::TqdCADPolyPolygon() = default;
TqdCADPolyPolygon::~TqdCADPolyPolygon() = default;

TqdListAutoDeleted* TqdCADPolyPolygon::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFObjectEntityLineType::GetProperties();
  // The pattern name and the solid flag come from virtual getters, so the gradient and curve
  // classes report their own values.
  L->Add(TqdHatchName::CreateValue(GetPatternName()));
  L->Add(TqdSolidFill::CreateValue(IsSolidFill()));
  return L;
}

TFRect TqdCADPolyPolygon::GetBox() const {
  TFRect R;
  // TransformBox is virtual: the base copies Box unchanged, while the curve polygon maps it
  // through its OCS.
  TransformBox(Converter, Box, R);
  return R;
}

void TqdCADPolyPolygon::Loaded(TqdDXFConverter* AConverter) {
  // The OCS is built before the inherited Loaded and before the boundaries, so the box and the
  // drawing walk use the current extrusion and elevation. An entity without a layer is put on
  // layer "0" of its document.
  BuildOCSMatrix();
  if (Layer == nullptr && AConverter != nullptr) Layer = AConverter->LayerByName("0");
  TqdDXFObjectEntityLineType::Loaded(AConverter);
  BuildBoundaries();
  CloseBoundaries();
  // The box is rebuilt in object coordinates from every boundary point, with Z set to 0.
  Box = EmptyBox;
  for (const auto& Polygon : Boundaries) {
    if (Polygon == nullptr) continue;
    for (int32_t I = 0; I < Polygon->GetCount(); ++I) {
      const TF2DPoint P = Polygon->GetPoint(I);
      ExpandBox(Box, TFPoint{P.X, P.Y, 0.0});
    }
  }
  // The bottom-right Y still equals the empty box's only when no boundary had a point. In that
  // case no fill is generated.
  if (Box.BottomRight.Y != EmptyBox.BottomRight.Y) {
    NormalizeBox2D(Box);
    GenerateFill();
  }
}

void TqdCADPolyPolygon::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntityLineType::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdCADPolyPolygon>()) return;
  const auto* S = static_cast<const TqdCADPolyPolygon*>(Source);
  // Null or empty source polygons are skipped, and each of the others is copied into a new list
  // that this entity owns.
  ClearBoundaries();
  for (const auto& Polygon : S->Boundaries) {
    if (Polygon == nullptr || Polygon->GetCount() == 0) continue;
    auto Copy = std::make_unique<TF2DPointList>();
    Copy->Assign(Polygon.get());
    Boundaries.push_back(std::move(Copy));
  }
}

bool TqdCADPolyPolygon::RotatePattern(double) { return false; }
bool TqdCADPolyPolygon::ScalePattern(double) { return false; }

void TqdCADPolyPolygon::CloseBoundaries() {
  // A polygon whose last point differs from its first by more than 1e-9 gets its first point
  // appended. A triangle (0,0),(2,0),(2,1) thus becomes (0,0),(2,0),(2,1),(0,0).
  for (const auto& Polygon : Boundaries) {
    if (Polygon == nullptr || Polygon->GetCount() == 0) continue;
    const TF2DPoint First = Polygon->GetFirst();
    if (!IsEqualF2DPoint(Polygon->GetLast(), First, 1e-9)) Polygon->Add(First);
  }
}

void TqdCADPolyPolygon::TransformBox(TqdDXFConverter*, const TFRect& ABox, TFRect& Result) const { Result = ABox; }

std::string TqdCADPolyPolygon::GetPatternName() const { return "SOLID"; }
void TqdCADPolyPolygon::SetPatternName(const std::string&) {}
void TqdCADPolyPolygon::SetSolidFill(bool) {}

TF2DPointList* TqdCADPolyPolygon::GetBoundary(int32_t Index) const noexcept {
  // Out-of-range indexes, negative ones included, answer nullptr.
  if (Index < 0 || Index >= GetBoundaryCount()) return nullptr;
  return Boundaries[static_cast<std::size_t>(Index)].get();
}

TF2DPointList* TqdCADPolyPolygon::AddBoundary(std::unique_ptr<TF2DPointList> Polygon) {
  TF2DPointList* P = Polygon.get();
  Boundaries.push_back(std::move(Polygon));
  return P;
}

// ---------------------------------------------------------------- TqdCADGradientPolygon

TqdCADGradientPolygon::TqdCADGradientPolygon()
    : GradientColors{TqdColorCAD{1, static_cast<int32_t>(RGBColor(0, 0, 255)), {}},
                     TqdColorCAD{1, static_cast<int32_t>(RGBColor(255, 255, 255)), {}}} {}

void TqdCADGradientPolygon::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADPolyPolygon::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdCADGradientPolygon>()) return;
  const auto* S = static_cast<const TqdCADGradientPolygon*>(Source);
  GradientColors = S->GradientColors;
  GradientType = S->GradientType;
  GradientAngle = S->GradientAngle;
  Centered = S->Centered;
}

std::string TqdCADGradientPolygon::GetPatternName() const {
  // Any non-zero gradient type, GradientUnknown included, reports "GRADIENT". Type 0 falls back to
  // "SOLID".
  if (GradientType != 0) return "GRADIENT";
  return TqdCADPolyPolygon::GetPatternName();
}

void TqdCADGradientPolygon::GetGradientColorCAD(int32_t Index, TqdColorCAD& Color) const {
  // Only indexes 0 and 1 hold colours. Any other index answers index colour 7 (method 0).
  if (Index == 0 || Index == 1)
    Color = GradientColors[static_cast<std::size_t>(Index)];
  else
    Color = TqdColorCAD{0, 7, {}};
}

TColor TqdCADGradientPolygon::GetGradientColor(int32_t Index) const {
  TqdColorCAD C;
  GetGradientColorCAD(Index, C);
  return ColorCADToColor(C);
}

void TqdCADGradientPolygon::SetGradientColorCAD(int32_t Index, const TqdColorCAD& Color) {
  // Negative indexes are refused as well as those above 1.
  if (Index == 0 || Index == 1) GradientColors[static_cast<std::size_t>(Index)] = Color;
}

std::string TqdCADGradientPolygon::GetGradientName() const {
  // Types 1 to the number of names map to GradientNames[type - 1], GradientUnknown maps to
  // "UNKNOWN", and anything else to an empty name.
  if (GradientType >= 1 && std::size_t(GradientType) <= GradientNames.size())
    return std::string(GradientNames[GradientType - 1u]);
  if (GradientType == GradientUnknown) return "UNKNOWN";
  return std::string();
}

void TqdCADGradientPolygon::SetGradientName(std::string_view Name) {
  while (!Name.empty() && Name.back() == '\0') Name.remove_suffix(1);
  if (Name.empty()) {
    GradientType = 0;
    return;
  }
  const std::string Upper = UpperCaseName(Name);
  for (std::size_t I = 0; I < GradientNames.size(); ++I) {
    if (Upper == GradientNames[I]) {
      GradientType = static_cast<uint8_t>(I + 1);
      return;
    }
  }
  GradientType = GradientUnknown;
}

// ---------------------------------------------------------------- TqdCADCurvePolygon

TqdCADCurvePolygon::TqdCADCurvePolygon() = default;

// Each boundary entry is an object this entity owns, so the destructor frees them all.
TqdCADCurvePolygon::~TqdCADCurvePolygon() { ClearBoundaryData(); }

TqdListAutoDeleted* TqdCADCurvePolygon::GetProperties() {
  TqdListAutoDeleted* L = TqdCADGradientPolygon::GetProperties();
  // The offset is computed by GetOffset at the moment the list is built, not stored.
  L->Add(TqdElevation::CreateValue(Elevation));
  L->Add(TqdExtrusion::CreateValue(Extrusion));
  TFPoint Offset;
  GetOffset(Offset);
  L->Add(TqdOffset::CreateValue(Offset));
  return L;
}

std::unique_ptr<std::vector<void*>> TqdCADCurvePolygon::GetChildren() {
  // The wrapper is created on the first call and reused afterwards. Each call returns a new
  // one-element list that points at it.
  if (FBoundaryWrapper == nullptr) FBoundaryWrapper = std::make_unique<TqdBoundaryData>(&BoundaryData);
  auto L = std::make_unique<std::vector<void*>>();
  L->push_back(static_cast<TObject*>(FBoundaryWrapper.get()));
  return L;
}

int32_t TqdCADCurvePolygon::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                                    const TqdEntityProc& FinishProc) {
  // Without extrusion or elevation, the walk is the inherited one. Otherwise the OCS is combined
  // with the draw state's matrix, so the content is drawn in world space.
  if (!HasTransform()) return TqdCADGradientPolygon::Iterate(AConverter, EntityProc, FinishProc);
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  TqdDrawStateGuard Guard(Doc);
  if (TqdDrawState* S = Guard.GetState()) {
    // The cached scales are zeroed so that they are worked out again from the combined matrix.
    S->DrawMatrix = MultiplyMatrix(OCS, S->DrawMatrix);
    // The cached axis lengths belong to the former matrix.
    S->XScale = 0.0f;
    S->YScale = 0.0f;
  }
  return TqdCADGradientPolygon::Iterate(AConverter, EntityProc, FinishProc);
}

void TqdCADCurvePolygon::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADGradientPolygon::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdCADCurvePolygon>()) return;
  const auto* S = static_cast<const TqdCADCurvePolygon*>(Source);
  // The boundary entries are deep-copied; OCS is copied as well, so no BuildOCSMatrix is needed
  // until the next Loaded.
  AssignBoundaryData(S->BoundaryData);
  Elevation = S->Elevation;
  Extrusion = S->Extrusion;
  OCS = S->OCS;
}

bool TqdCADCurvePolygon::EnumPoints(bool All, TqdFPointMethod Proc) {
  // The stored box in object coordinates, not the world box of GetBox.
  EnumBoxCorners(Box, All, Proc);
  return false;
}

// A transform exists when the extrusion differs from the default or the elevation is a non-zero
// vector.
bool TqdCADCurvePolygon::HasTransform() const { return IsExtruded(Extrusion) || IsNonZeroVector(Elevation); }

void TqdCADCurvePolygon::BuildOCSMatrix() {
  if (!HasTransform()) {
    OCS = IdentityMatrix;
    return;
  }
  TFMatrix Translate;
  // The OCS is a translation by the elevation followed by the rotation derived from the extrusion.
  MakeScaleOffsetMatrix(TFPoint{1.0, 1.0, 1.0}, Elevation, Translate);
  TFMatrix Rotate;
  BuildRotExtrusionMatrix(Extrusion, Rotate, 0.0);
  OCS = MultiplyMatrix(Translate, Rotate);
}

void TqdCADCurvePolygon::ClearBoundaryData() {
  // Emptied first, so that nothing freed below can see a listed entry.
  std::vector<void*> Old;
  // The list is swapped out before anything is deleted, so a destructor that looks back at this
  // entity sees an empty list.
  Old.swap(BoundaryData);
  for (void* Entry : Old) delete EntryObject(Entry);
}

void TqdCADCurvePolygon::TransformBox(TqdDXFConverter*, const TFRect& ABox, TFRect& Result) const {
  Result = ABox;
  // A bad box is left untransformed, because mapping its sentinel corners would give meaningless
  // extents.
  if (HasTransform() && IsBadBox(Box) == 0) TransformRect(Result, OCS);
}

Tqd2DBoundaryList* TqdCADCurvePolygon::AddBoundaryList(uint8_t Flags) {
  auto Path = std::make_unique<Tqd2DBoundaryList>();
  Path->SetFlags(Flags);
  // The list entry takes ownership. The returned pointer is borrowed and is freed by
  // ClearBoundaryData.
  BoundaryData.push_back(static_cast<TObject*>(Path.get()));
  return Path.release();
}

Tqd2DBoundaryList* TqdCADCurvePolygon::GetBoundaryList(int32_t Index) const noexcept {
  if (Index < 0 || Index >= GetBoundaryListCount()) return nullptr;
  return EntryPath(BoundaryData[static_cast<std::size_t>(Index)]);
}

void TqdCADCurvePolygon::AssignBoundaryData(const std::vector<void*>& Source) {
  // Self-assignment returns at once, since clearing first would destroy the source.
  if (&Source == &BoundaryData) return;
  ClearBoundaryData();
  for (void* Entry : Source) {
    const TObject* Obj = EntryObject(Entry);
    if (Obj == nullptr) continue;
    // Only non-empty boundary paths and non-empty plain pointer lists are copied, each into a new
    // path. A copy that turns out empty is dropped.
    const bool IsPath = Obj->Is<Tqd2DBoundaryList>() && static_cast<const Tqd2DBoundaryList*>(Obj)->GetCount() > 0;
    const bool IsPlain = Obj->Is<TqdPointerList>() && static_cast<const TqdPointerList*>(Obj)->GetCount() > 0;
    if (!IsPath && !IsPlain) continue;
    auto Path = std::make_unique<Tqd2DBoundaryList>();
    Path->AssignList(Obj);
    if (Path->GetCount() == 0) continue;
    BoundaryData.push_back(static_cast<TObject*>(Path.release()));
  }
}

bool TqdCADCurvePolygon::IsPathUsed(const Tqd2DBoundaryList* Path) const {
  if (Path == nullptr || Path->GetCount() == 0) return false;
  const uint8_t F = Path->GetFlags();
  if ((F & Tqd2DBoundaryList::FlagExcluded) != 0) return false;
  // Flag values above 31 mark paths that a solid fill skips, unless the path also carries
  // FlagDerived. Excluded paths are never used.
  if (F > 31 && (F & Tqd2DBoundaryList::FlagDerived) == 0 && IsSolidFill()) return false;
  return true;
}

int32_t TqdCADCurvePolygon::FindNextEdge(const Tqd2DBoundaryList* Path, const TF2DPoint& P, bool& Flag,
                                         double Tolerance, int32_t From) {
  if (Path == nullptr) return -1;
  int32_t Best = -1;
  // Only edges after From are searched. An edge wins when its nearer end lies strictly closer to P
  // than the best so far, and the tolerance is compared squared. For example, with P = (1,0) and a
  // tolerance of 0.01, an edge starting at (1,0.005) gives 0.000025 < 0.0001 and is chosen with
  // Flag true.
  double BestDist = Tolerance * Tolerance;
  bool BestAtStart = false;
  for (int32_t J = std::max(From + 1, 0); J < Path->GetCount(); ++J) {
    const Tqd2DCurve* C = Path->GetCurve(J);
    if (C == nullptr) continue;
    TF2DPoint S, E;
    C->GetStartPoint(S);
    C->GetEndPoint(E);
    const double DS = SquaredDistance(P, S);
    const double DE = SquaredDistance(P, E);
    const bool AtStart = DS <= DE;
    const double D = AtStart ? DS : DE;
    if (D < BestDist) {
      Best = J;
      BestDist = D;
      BestAtStart = AtStart;
    }
  }
  // Flag is written only on a hit. True means the edge's start touches P, so the chain goes on
  // from its end.
  if (Best >= 0) Flag = BestAtStart;
  return Best;
}

void TqdCADCurvePolygon::ChainPath(int32_t Index) {
  Tqd2DBoundaryList* Path = EntryPath(BoundaryData[static_cast<std::size_t>(Index)]);
  if (Path == nullptr) return;
  // Count is the edge count at entry. Swaps and moves inside the path keep that count until the
  // leftover edges are split off.
  const int32_t Count = Path->GetCount();
  bool UseEnd = true;
  int32_t I = 0;
  while (I < Path->GetCount() - 1) {
    TF2DPoint P;
    if (UseEnd)
      Path->GetCurve(I)->GetEndPoint(P);
    else
      Path->GetCurve(I)->GetStartPoint(P);
    // The edge whose end meets the current one is swapped into slot I + 1, and the chain grows
    // forward one edge at a time.
    const int32_t B = FindNextEdge(Path, P, UseEnd, BoundaryChainTolerance, I);
    if (B >= 0) {
      Tqd2DCurve* Next = Path->GetCurve(B);
      Path->SetCurve(B, Path->GetCurve(I + 1));
      Path->SetCurve(I + 1, Next);
      ++I;
      continue;
    }
    // The chain ends here: it is extended backwards from its front.
    bool Front = false;
    // Starting from edge 0's start, each edge that meets the chain's front is moved to slot 0.
    // Front then tells which end of the new first edge is free.
    for (;;) {
      if (Front)
        Path->GetCurve(0)->GetEndPoint(P);
      else
        Path->GetCurve(0)->GetStartPoint(P);
      const int32_t F = FindNextEdge(Path, P, Front, BoundaryChainTolerance, I);
      if (F < 0) break;
      Tqd2DCurve* C = Path->GetCurve(F);
      Path->Delete(F);
      Path->Insert(0, C);
      ++I;
    }
    if (I < Count - 1) {
      // The edges left over form further chains: they move to a path of
      // their own right after this one, processed next.
      auto Rest = std::make_unique<Tqd2DBoundaryList>();
      Rest->SetFlags(Path->GetFlags());
      // Slots I + 1 to Count - 1 hold the edges that no chain reached. They move to a new path
      // inserted right after this one, which the BuildBoundaries walk reaches next.
      Rest->CopyRange(Path, I + 1, Count - 1 - I);
      Path->SetCount(I + 1);
      BoundaryData.insert(BoundaryData.begin() + Index + 1, static_cast<TObject*>(Rest.release()));
    }
    break;
  }
}

void TqdCADCurvePolygon::FlattenPath(Tqd2DBoundaryList* Path, TF2DPointList& Polygon) {
  TF2DPoint Last = DefaultF2DPoint;
  const int32_t N = Path->GetCount();
  for (int32_t K = 0; K < N; ++K) {
    Tqd2DCurve* C = Path->GetCurve(K);
    if (C == nullptr) continue;
    TF2DPoint S, E;
    C->GetStartPoint(S);
    C->GetEndPoint(E);
    bool Forward;
    if (K == 0) {
      // The first edge runs towards the second one.  An edge that the chain
      // reached backwards may be stored the other way round; taken as
      // stored it would leave a jump across the polygon.
      Forward = true;
      // When the first edge's start lies closer to the second edge than its end does, the first
      // edge is walked backwards. A single edge is always walked forward.
      if (const Tqd2DCurve* Second = N > 1 ? Path->GetCurve(1) : nullptr) {
        TF2DPoint S2, E2;
        Second->GetStartPoint(S2);
        Second->GetEndPoint(E2);
        const double FromStart = std::min(SquaredDistance(S, S2), SquaredDistance(S, E2));
        const double FromEnd = std::min(SquaredDistance(E, S2), SquaredDistance(E, E2));
        Forward = !(FromStart < FromEnd);
      }
    } else {
      // A later edge runs forward when its start lies closer to the last point offered. On a tie
      // it runs backwards.
      Forward = SquaredDistance(E, Last) > SquaredDistance(S, Last);
    }
    const int32_t Count = C->GetPointCount();
    TF2DPoint P;
    if (Forward) {
      for (int32_t J = 0; J < Count; ++J) {
        C->GetPoint(J, P);
        OfferPoint(Polygon, P, Last);
      }
    } else {
      for (int32_t J = Count - 1; J >= 0; --J) {
        C->GetPoint(J, P);
        OfferPoint(Polygon, P, Last);
      }
      // A reversed edge is also stored reversed, so the path keeps its edges in drawing order.
      // Each edge's points are dropped once they have been copied.
      C->Reverse(false);
    }
    C->ClearPoints();
  }
}

void TqdCADCurvePolygon::BuildBoundaries() {
  ClearBoundaries();
  // Preparation: every entry becomes a boundary path (or nullptr) without
  // missing edges, and every edge generates its points.
  for (void*& Entry : BoundaryData) {
    TObject* Obj = EntryObject(Entry);
    if (Obj == nullptr) continue;
    if (!Obj->Is<Tqd2DBoundaryList>()) {
      Tqd2DBoundaryList* Path = nullptr;
      if (Obj->Is<TqdPointerList>()) {
        auto New = std::make_unique<Tqd2DBoundaryList>();
        New->AssignList(Obj);
        Path = New.release();
        // The entity was handed the plain list with its edges; the path
        // holds copies, so the originals go with the list.
        static_cast<TqdPointerList*>(Obj)->ClearItems(TqdPointerList::FreeModeObject);
      }
      delete Obj;
      Entry = Path != nullptr ? static_cast<TObject*>(Path) : nullptr;
      if (Path == nullptr) continue;
    }
    Tqd2DBoundaryList* Path = EntryPath(Entry);
    for (int32_t I = Path->GetCount() - 1; I >= 0; --I)
      if (Path->GetCurve(I) == nullptr) Path->Delete(I);
    for (int32_t I = 0; I < Path->GetCount(); ++I) Path->GetCurve(I)->GeneratePoints();
  }
  // The walk: up to the end or the first missing entry.
  for (std::size_t Index = 0; Index < BoundaryData.size(); ++Index) {
    Tqd2DBoundaryList* Path = EntryPath(BoundaryData[Index]);
    if (Path == nullptr) break;
    if (!IsPathUsed(Path)) continue;
    // The polygon is added before chaining, so each path used gets exactly one polygon, even an
    // empty one.
    TF2DPointList* Polygon = AddBoundary();
    ChainPath(static_cast<int32_t>(Index));
    FlattenPath(Path, *Polygon);
  }
  // Paths that gave no polygon drop their points as well.
  for (void* Entry : BoundaryData)
    if (Tqd2DBoundaryList* Path = EntryPath(Entry))
      for (Tqd2DCurve* C : Path->GetCurves())
        if (C != nullptr) C->ClearPoints();
}

}  // namespace qd
