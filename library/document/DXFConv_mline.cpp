// Multilines and multiline styles.

#include "document/DXFConv_mline.h"
#include "document/DXFConv_children.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_polyline.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction.h"

namespace qd {

// Registers the multiline classes and implements a style as an owned list of element entries with
// offsets, a vertex holding one parameter list per element, and the multiline as an insert of a
// private block it owns. GenerateVertices turns points into vertices whose first parameter per
// element is the offset along the miter. Loaded rebuilds the private block from the vertices and
// the style, as one polyline per element run plus an optional fill, then places it through the
// insert's loading. Loaded does nothing without a style, and GenerateVertices then creates
// vertices without parameters.
QD_CLASS_INFO_CREATABLE(TqdMLineEntry, TqdDXFEntity)
QD_CLASS_INFO_CREATABLE(TqdMLineStyle, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdMVertex, TqdDXFEntity)
QD_CLASS_INFO_CREATABLE(TqdCADMLine, TqdDXFInsert)

namespace {

bool IsFiniteVector(const TFPoint& V) noexcept {
  return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// A vector that can serve as a direction: finite and not exactly zero.
bool IsUsableVector(const TFPoint& V) noexcept {
  return IsFiniteVector(V) && (V.X != 0.0 || V.Y != 0.0 || V.Z != 0.0);
}

// The unit vector square to Direction in the plane of Normal, on its left
// side looking along Normal; (0, 0, 0) when there is none.
TFPoint SquareMiter(const TFPoint& Normal, const TFPoint& Direction) noexcept {
  // Example: Normal (0, 0, 1) and Direction (1, 0, 0) give (0, 1, 0); parallel vectors give a zero
  // cross product and so the zero vector.
  const TFPoint M = CrossFPoint(Normal, Direction);
  return VectorLength(M) == 0.0 ? TFPoint{0, 0, 0} : NormalizeFPoint(M);
}

}  // namespace

// ---------------------------------------------------------------- TqdMLineEntry

TqdMLineEntry::TqdMLineEntry() : Color(DefaultColorCAD) {}

// ---------------------------------------------------------------- TqdMLineStyle

TqdMLineStyle::TqdMLineStyle() = default;

// The style owns its entries and deletes them when it goes.
TqdMLineStyle::~TqdMLineStyle() { FreeEntries(); }

void TqdMLineStyle::FreeEntries() {
  // Each entry is popped before it is deleted, so the list never holds a freed pointer.
  while (!Entries.empty()) {
    TqdMLineEntry* E = Entries.back();
    Entries.pop_back();
    delete E;
  }
}

TqdMLineEntry* TqdMLineStyle::GetEntry(int32_t Index) const {
  // Out-of-range indices give nullptr rather than failing.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Entries[static_cast<std::size_t>(Index)];
}

// The style takes the entry into its list; the returned pointer lets the caller set further
// fields, as AssignEntity does with the line type index.
TqdMLineEntry* TqdMLineStyle::AddEntry(const TqdColorCAD& Color, TqdDXFLineType* LineType, double Offset) {
  auto E = std::make_unique<TqdMLineEntry>();
  E->SetOffset(Offset);
  E->SetColorCAD(Color);
  E->SetLineType(LineType);
  TqdMLineEntry* Result = E.get();
  Entries.push_back(E.release());
  return Result;
}

bool TqdMLineStyle::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || !Entity->Is<TqdMLineEntry>()) return false;
  // Index may equal the count, which appends; any other non-vertex entity or bad index leaves the
  // list unchanged.
  if (Index < 0 || Index > GetCount()) return false;
  Entries.insert(Entries.begin() + Index, static_cast<TqdMLineEntry*>(Entity));
  return true;
}

TqdDXFEntity* TqdMLineStyle::DeleteEntity(int32_t Index) { return TakeChildAt(Entries, Index); }

int32_t TqdMLineStyle::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Entries, Entity); }

void TqdMLineStyle::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  // Copying from itself returns early, since FreeEntries would otherwise delete the entries before
  // they are read.
  if (Source == nullptr || Source == this || !Source->Is<TqdMLineStyle>()) return;
  const auto* S = static_cast<const TqdMLineStyle*>(Source);
  Flags = S->Flags;
  FreeEntries();
  // Each entry is rebuilt as a new TqdMLineEntry of this style; the line type is carried over as
  // the same pointer.
  for (const TqdMLineEntry* E : S->Entries)
    AddEntry(E->GetColorCAD(), E->GetLineType(), E->GetOffset())->SetLineTypeIndex(E->GetLineTypeIndex());
}

double TqdMLineStyle::GetMaxOffset() const noexcept {
  if (Entries.empty()) return 0.0;
  // Starting from the first offset rather than 0 lets all-negative offsets give a negative
  // maximum; offsets 0.5 and -0.5 give a maximum of 0.5 and a minimum of -0.5.
  double R = Entries.front()->GetOffset();
  for (const TqdMLineEntry* E : Entries) R = std::max(R, E->GetOffset());
  return R;
}

double TqdMLineStyle::GetMinOffset() const noexcept {
  if (Entries.empty()) return 0.0;
  double R = Entries.front()->GetOffset();
  for (const TqdMLineEntry* E : Entries) R = std::min(R, E->GetOffset());
  return R;
}

// ---------------------------------------------------------------- TqdMVertex

TqdMVertex::TqdMVertex() = default;

void TqdMVertex::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFEntity::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdMVertex>()) return;
  const auto* S = static_cast<const TqdMVertex*>(Source);
  Position = S->Position;
  Direction = S->Direction;
  Miter = S->Miter;
  Params = S->Params;
}

int32_t TqdMVertex::GetParamCount(int32_t Element) const noexcept {
  if (Element < 0 || Element >= GetElementCount()) return 0;
  return static_cast<int32_t>(Params[static_cast<std::size_t>(Element)].size());
}

double TqdMVertex::GetParam(int32_t Element, int32_t Index) const noexcept {
  // A bad element makes GetParamCount 0, so any index then reads as 0.0.
  if (Index < 0 || Index >= GetParamCount(Element)) return 0.0;
  return Params[static_cast<std::size_t>(Element)][static_cast<std::size_t>(Index)];
}

std::span<const float> TqdMVertex::GetParams(int32_t Element) const noexcept {
  if (Element < 0 || Element >= GetElementCount()) return {};
  return Params[static_cast<std::size_t>(Element)];
}

void TqdMVertex::NewElement() {
  // The previous list is padded first, so every finished element holds at least two parameters.
  PadLastElement();
  Params.emplace_back();
}

void TqdMVertex::AddParam(float Value) {
  // A parameter added before any NewElement opens the first list by itself.
  if (Params.empty()) Params.emplace_back();
  Params.back().push_back(Value);
}

void TqdMVertex::PadLastElement() {
  if (Params.empty()) return;
  std::vector<float>& L = Params.back();
  // Shorter lists are padded with zeros to two entries; longer lists are left as they are.
  if (L.size() < 2) L.resize(2, 0.0f);
}

// ---------------------------------------------------------------- TqdCADMLine

TqdCADMLine::TqdCADMLine() : PrivateBlock(std::make_unique<TqdDXFBlock>()) { SetBlock(PrivateBlock.get()); }

TqdCADMLine::~TqdCADMLine() {
  ClearVertices();
  // The insert must not refer to the block once it is gone.
  SetBlock(nullptr);
}

void TqdCADMLine::ClearVertices() {
  while (!Vertices.empty()) {
    TqdMVertex* V = Vertices.back();
    Vertices.pop_back();
    delete V;
  }
}

// The insert's block name, angle and scale are removed and the justification added, matching what
// SetProperty accepts.
TqdListAutoDeleted* TqdCADMLine::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFInsert::GetProperties();
  TqdObject::DeleteByClass(*L, TqdBlockName::StaticClassInfo());
  TqdObject::DeleteByClass(*L, TqdAngle::StaticClassInfo());
  TqdObject::DeleteByClass(*L, TqdScale::StaticClassInfo());
  L->Add(TqdJustification::CreateValue(int32_t(Justification)));
  return L;
}

bool TqdCADMLine::SetProperty(TqdObject* P) {
  if (P == nullptr) return false;
  if (P->IsClass(TqdJustification::StaticClassInfo())) {
    const int32_t V = static_cast<TqdJustification*>(P)->GetValue();
    // A value outside JustTop..JustBottom changes nothing but is still reported as handled.
    if (V >= JustTop && V <= JustBottom) Justification = static_cast<uint8_t>(V);
    return true;
  }
  // The block is the multiline's own, and the multiline is placed by its
  // vertices alone.
  if (P->IsClass(TqdBlockName::StaticClassInfo()) || P->IsClass(TqdAngle::StaticClassInfo()) ||
      P->IsClass(TqdScale::StaticClassInfo()))
    return false;
  return TqdDXFInsert::SetProperty(P);
}

TqdMVertex* TqdCADMLine::GetVertex(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Vertices[static_cast<std::size_t>(Index)];
}

void TqdCADMLine::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  // A bad index, a null entity or a non-vertex entity leaves the list unchanged.
  if (Index < 0 || Index >= GetCount() || Entity == nullptr || !Entity->Is<TqdMVertex>()) return;
  Vertices[static_cast<std::size_t>(Index)] = static_cast<TqdMVertex*>(Entity);
}

bool TqdCADMLine::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || !Entity->Is<TqdMVertex>()) return false;
  if (Index < 0 || Index > GetCount()) return false;
  Vertices.insert(Vertices.begin() + Index, static_cast<TqdMVertex*>(Entity));
  return true;
}

TqdDXFEntity* TqdCADMLine::DeleteEntity(int32_t Index) { return TakeChildAt(Vertices, Index); }

int32_t TqdCADMLine::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Vertices, Entity); }

// The description comes from TqdDXFCustomVertex, skipping the insert's own.
std::string TqdCADMLine::GetDescription() const { return TqdDXFCustomVertex::GetDescription(); }

void TqdCADMLine::SetClosed(bool Value) noexcept {
  // Only the FlagClosed bit changes; every other bit of Flags is kept.
  Flags = Value ? uint8_t(Flags | FlagClosed) : uint8_t(Flags & ~FlagClosed);
}

void TqdCADMLine::AssignEntity(const TqdDXFEntity* Source) {
  // Copying from itself must stop here, or ClearVertices below would delete the very vertices the
  // copy loop reads.
  if (Source == this) return;
  {
    // The insert's copy would refer to the source's block: the own private
    // block is attached again afterwards, also when the copy raises.
    struct TReattach {
      TqdCADMLine* Self;
      ~TReattach() { Self->SetBlock(Self->PrivateBlock.get()); }
    } Reattach{this};
    SetBlock(nullptr);
    TqdDXFInsert::AssignEntity(Source);
  }
  if (Source == nullptr || !Source->Is<TqdCADMLine>()) return;
  const auto* S = static_cast<const TqdCADMLine*>(Source);
  // The qualified calls read and write the insert's own scale directly.
  TqdDXFInsert::SetScale(S->TqdDXFInsert::GetScale());
  Style = S->Style;
  Flags = S->Flags;
  Justification = S->Justification;
  MLineScale = S->MLineScale;
  StartPoint = S->StartPoint;
  ClearVertices();
  Vertices.reserve(S->Vertices.size());
  // Each vertex is a new TqdMVertex filled by its own AssignEntity, so the two multilines never
  // share vertices.
  for (const TqdMVertex* SV : S->Vertices) {
    auto V = std::make_unique<TqdMVertex>();
    V->AssignEntity(SV);
    AddEntity(std::move(V));
  }
}

TFPoint TqdCADMLine::EffectiveDirection(std::size_t Index) const {
  // Fallback order: the stored direction, then toward the next vertex, then from the previous one,
  // then zero; a last vertex with no stored direction takes the direction from the vertex before
  // it.
  const TFPoint D = Vertices[Index]->GetDirection();
  if (IsUsableVector(D)) return D;
  const TFPoint P = Vertices[Index]->GetPosition();
  if (Index + 1 < Vertices.size()) {
    const TFPoint R = GetDirection(P, Vertices[Index + 1]->GetPosition());
    if (IsUsableVector(R)) return R;
  }
  if (Index > 0) {
    const TFPoint R = GetDirection(Vertices[Index - 1]->GetPosition(), P);
    if (IsUsableVector(R)) return R;
  }
  return TFPoint{0, 0, 0};
}

TFPoint TqdCADMLine::EffectiveMiter(std::size_t Index) const {
  const TFPoint M = Vertices[Index]->GetMiter();
  if (IsUsableVector(M)) return M;
  // A miter without length would put every element onto the vertex: the
  // square miter of the segment stands in for it.
  return SquareMiter(NormalizeFPoint(GetExtrusion()), EffectiveDirection(Index));
}

void TqdCADMLine::GetFillOutline(std::vector<TF2DPoint>& Outline) const {
  // The upper edge runs forward through the vertices at their largest first parameter, and the
  // lower edge at the smallest is appended in reverse to close the loop. Example: one element with
  // offsets 0.5 and -0.5 at (0, 0) and (10, 0), miter (0, 1), gives (0, 0.5), (10, 0.5), (10,
  // -0.5), (0, -0.5). Only X and Y are used.
  Outline.clear();
  std::vector<TF2DPoint> Low;
  const int32_t Elements = Style != nullptr ? Style->GetCount() : 0;
  for (std::size_t K = 0; K < Vertices.size(); ++K) {
    const TqdMVertex* V = Vertices[K];
    double Hi = -1e30, Lo = 1e30;
    bool Any = false;
    // Only elements present in both the style and this vertex take part; a vertex with none adds
    // no outline point.
    for (int32_t E = 0; E < std::min(Elements, V->GetElementCount()); ++E) {
      const std::span<const float> P = V->GetParams(E);
      if (P.empty()) continue;
      Hi = std::max(Hi, double(P[0]));
      Lo = std::min(Lo, double(P[0]));
      Any = true;
    }
    if (!Any) continue;
    const TFPoint M = EffectiveMiter(K);
    const TFPoint Pos = V->GetPosition();
    Outline.push_back(TF2DPoint{Pos.X + Hi * M.X, Pos.Y + Hi * M.Y});
    Low.push_back(TF2DPoint{Pos.X + Lo * M.X, Pos.Y + Lo * M.Y});
  }
  Outline.insert(Outline.end(), Low.rbegin(), Low.rend());
}

void TqdCADMLine::BuildBlockContent(TqdDXFConverter* AConverter) {
  TqdDXFBlock* B = PrivateBlock.get();
  // Style must be set, which Loaded checks; clearing the block first makes each build replace the
  // old content.
  B->Clear(true);
  const int32_t Elements = Style->GetCount();
  for (int32_t E = 0; E < Elements; ++E) {
    const TqdMLineEntry* Entry = Style->GetEntry(E);
    // A new run polyline of this element, appended to the block.
    auto StartRun = [&]() -> TqdDXFPolyline* {
      auto Run = std::make_unique<TqdDXFPolyline>();
      Run->SetColorCAD(Entry->GetColorCAD());
      Run->SetLineType(Entry->GetLineType());
      Run->SetLayer(Layer);
      Run->SetExtrusion(GetExtrusion());
      Run->SetLineTypeScale(GetLineTypeScale());
      Run->SetLineWeight(GetLineWeight());
      Run->SetClosed(IsClosed());
      Run->SetContinuousLineType(true);
      Run->SetIs3D(true);
      TqdDXFPolyline* Added = Run.get();
      // A failed AddEntity yields nullptr, which stops the whole build.
      return B->AddEntity(std::move(Run)) >= 0 ? Added : nullptr;
    };
    TqdDXFPolyline* Run = StartRun();
    if (Run == nullptr) return;
    for (std::size_t K = 0; K < Vertices.size(); ++K) {
      // A vertex read with fewer element lists than the style has elements
      // contributes nothing to the elements it lacks.
      const std::span<const float> P = Vertices[K]->GetParams(E);
      if (P.empty()) continue;
      const TFPoint Miter = EffectiveMiter(K);
      const TFPoint Dir = EffectiveDirection(K);
      // Base is the vertex moved along the miter by the first parameter, the element's offset.
      const TFPoint Base = AddFPoint(Vertices[K]->GetPosition(), ScaleFPoint(Miter, P[0]));
      // The remaining parameters are distances along the direction taken in pairs; after each pair
      // except the last the run is loaded and a new one begun. Example: (offset, 0, 2, 3, 5) puts
      // points at 0 and 2, breaks, then 3 and 5.
      const std::size_t N = P.size() - 1;
      for (std::size_t I = 1; I <= N; ++I) {
        Run->AddVertex(AddFPoint(Base, ScaleFPoint(Dir, P[I])));
        if (I % 2 == 0 && I < N) {
          LoadEntity(Run, AConverter);
          Run = StartRun();
          if (Run == nullptr) return;
        }
      }
    }
    // The last run of each element is loaded only after every vertex, so a two-parameter element
    // becomes one polyline through all vertices.
    LoadEntity(Run, AConverter);
  }
  if (Style->IsFilled()) {
    // The fill goes first, below the element lines.
    std::vector<TF2DPoint> Outline;
    GetFillOutline(Outline);
    auto Fill = std::make_unique<TqdCADPolyPolygon>();
    Fill->SetColorCAD(Style->GetColorCAD());
    TF2DPointList* L = Fill->AddBoundary();
    for (const TF2DPoint& P : Outline) L->Add(P);
    // Release happens only after a successful insert, so on failure the unique_ptr still deletes
    // the fill.
    if (!B->InsertEntity(0, Fill.get())) return;
    LoadEntity(Fill.release(), AConverter);
  }
}

void TqdCADMLine::Loaded(TqdDXFConverter* AConverter) {
  if (Style == nullptr) return;
  if (AConverter != nullptr)
    SetLineType(dynamic_cast<TqdDXFLineType*>(AConverter->FindOrAddTableItem(std::string(sByBlock), tiLTypes)));
  SetColorCAD(ColorCADByBlock);
  BuildBlockContent(AConverter);
  // The vertices are world points: the block is placed without the
  // extrusion, which stays stored for the writers.
  struct TExtrusionRestore {
    TqdCADMLine* Self;
    TFPoint Saved;
    // The destructor puts the stored extrusion back after TqdDXFInsert::Loaded, also when it
    // raises.
    ~TExtrusionRestore() { Self->Extrusion = Saved; }
  } Restore{this, Extrusion};
  Extrusion = TFPoint{0, 0, 1};
  TqdDXFInsert::Loaded(AConverter);
}

void TqdCADMLine::GenerateVertices(std::span<const TFPoint> Points) {
  // Example: (0, 0), (0, 0), (10, 0) gives two vertices; when closed, a last point within 1e-9
  // squared distance of the first is dropped as well.
  ClearVertices();
  // The points without repeats (zero-length segments).
  std::vector<TFPoint> Run;
  Run.reserve(Points.size());
  for (const TFPoint& P : Points)
    if (Run.empty() || SqrDistanceFPoint(Run.back(), P) > 1e-9) Run.push_back(P);
  const bool Closed = IsClosed();
  if (Closed && Run.size() > 1 && SqrDistanceFPoint(Run.back(), Run.front()) <= 1e-9) Run.pop_back();
  if (Run.empty()) return;
  StartPoint = Run.front();

  const TFPoint Normal = NormalizeFPoint(GetExtrusion());
  const std::size_t N = Run.size();
  // Segment K leaves point K; a closed run has a segment back to the first.
  const std::size_t Segments = Closed ? N : N - 1;
  std::vector<TFPoint> Dirs(Segments);
  for (std::size_t K = 0; K < Segments; ++K) Dirs[K] = GetDirection(Run[K], Run[(K + 1) % N]);

  // Top or bottom justification subtracts the largest or smallest offset, so that element lies on
  // the points; any other value keeps a shift of 0.
  double Shift = 0.0;
  if (Style != nullptr) {
    if (Justification == JustTop)
      Shift = Style->GetMaxOffset();
    else if (Justification == JustBottom)
      Shift = Style->GetMinOffset();
  }
  for (std::size_t K = 0; K < N; ++K) {
    TFPoint DirOut, DirIn;
    bool Joint;
    if (Segments == 0) {
      // A single point has no segment, so it gets direction (1, 0, 0) and a square miter.
      DirOut = DirIn = TFPoint{1, 0, 0};
      Joint = false;
    } else if (Closed) {
      DirOut = Dirs[K];
      DirIn = Dirs[(K + Segments - 1) % Segments];
      Joint = true;
    } else {
      // An open run's last vertex reuses the last segment's direction; its two ends are not joints
      // and keep the square miter.
      DirOut = K < Segments ? Dirs[K] : Dirs[Segments - 1];
      DirIn = K > 0 ? Dirs[K - 1] : DirOut;
      Joint = K > 0 && K < Segments;
    }
    const TFPoint NOut = SquareMiter(Normal, DirOut);
    TFPoint Miter = NOut;
    double Cos = 1.0;
    if (Joint) {
      const TFPoint Sum = AddFPoint(SquareMiter(Normal, DirIn), NOut);
      // A joint that turns back on itself has no miter: the square one of
      // the leaving segment stands in.
      if (VectorLength(Sum) != 0.0) {
        Miter = NormalizeFPoint(Sum);
        // Cos is the cosine of half the turn; dividing by it keeps each element at its offset from
        // both segments. A 90-degree turn gives Cos ≈ 0.707, so offset 1 becomes about 1.414 along
        // the miter.
        Cos = DotFPoint(Miter, NOut);
      }
    }
    auto V = std::make_unique<TqdMVertex>();
    V->SetPosition(Run[K]);
    V->SetDirection(DirOut);
    V->SetMiter(Miter);
    const int32_t Elements = Style != nullptr ? Style->GetCount() : 0;
    for (int32_t E = 0; E < Elements; ++E) {
      V->NewElement();
      // Each element gets its shifted, scaled offset and a zero distance, so BuildBlockContent
      // draws one continuous run per element; offset 0.5 with shift 0, MLineScale 2 and Cos 1
      // gives 1.0.
      V->AddParam(static_cast<float>((Style->GetEntry(E)->GetOffset() - Shift) * MLineScale / Cos));
      V->AddParam(0.0f);
    }
    AddEntity(std::move(V));
  }
}

}  // namespace qd
