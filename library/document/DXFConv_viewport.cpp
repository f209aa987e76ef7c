#include "document/DXFConv_viewport.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_routines.h"
#include "foundation/qdFunction.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFViewport, TqdDXFPenEntity)

namespace {

// Sets the ViewportFrozen flag of every layer of Doc's LAYER table whose
// handle is listed, and puts each flag back to what it was when the guard
// goes.  Restoring the former value (rather than clearing it) keeps the
// flags of an enclosing viewport's walk intact.
class TFrozenLayersGuard {
public:
  TFrozenLayersGuard(TqdDXFConverter* Doc, const TqdInt64List* Handles) {
    if (Doc == nullptr || Handles == nullptr || Handles->GetCount() == 0) return;
    const TqdDXFGroup* Layers = Doc->GetTable(tiLayers);
    if (Layers == nullptr) return;
    for (TqdDXFEntity* E : Layers->GetItems()) {
      auto* L = dynamic_cast<TqdDXFLayer*>(E);
      if (L == nullptr || Handles->IndexOf(static_cast<int64_t>(L->GetHandle())) < 0) continue;
      Saved.emplace_back(L, L->GetViewportFrozen());
      L->SetViewportFrozen(1);
    }
  }
  ~TFrozenLayersGuard() {
    for (auto It = Saved.rbegin(); It != Saved.rend(); ++It) It->first->SetViewportFrozen(It->second);
  }
  TFrozenLayersGuard(const TFrozenLayersGuard&) = delete;
  TFrozenLayersGuard& operator=(const TFrozenLayersGuard&) = delete;

private:
  std::vector<std::pair<TqdDXFLayer*, uint8_t>> Saved;
};

// Marks a viewport as walking for the guard's lifetime.
class TWalkMark {
public:
  explicit TWalkMark(uint8_t& Mark) noexcept : Mark(Mark) { Mark = 1; }
  ~TWalkMark() { Mark = 0; }
  TWalkMark(const TWalkMark&) = delete;
  TWalkMark& operator=(const TWalkMark&) = delete;

private:
  uint8_t& Mark;
};

bool IsFinitePoint(const TFPoint& P) noexcept {
  return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z);
}

}  // namespace

TqdDXFViewport::TqdDXFViewport()
    : Box(EmptyBox), FrozenLayers(std::make_unique<TqdInt64List>()), PaperBox(EmptyBox) {}

TqdDXFViewport::~TqdDXFViewport() = default;

// ---------------------------------------------------------------- state

namespace {

const TqdDXFGroup* ModelBlockOf(const TqdDXFConverter* Doc) {
  if (Doc == nullptr || Doc->GetLayoutCount() == 0) return nullptr;
  const TqdDXFLayout* Model = Doc->GetModelLayout();
  return Model != nullptr ? Model->GetBlockIfAny() : nullptr;
}

}  // namespace

bool TqdDXFViewport::IsInModelOf(const TqdDXFConverter* Doc) const {
  const TqdDXFGroup* ModelBlock = ModelBlockOf(Doc);
  if (ModelBlock == nullptr) return false;
  if (OwnerBlock != nullptr) return OwnerBlock == ModelBlock;
  // Blocks number the viewports they receive without telling them who they
  // are: a viewport without owner is in the model when the model's block
  // holds it.
  return ModelBlock->IndexOfEntity(this) >= 0;
}

bool TqdDXFViewport::IsInModelSpace() const {
  const TqdDXFGroup* ModelBlock = ModelBlockOf(Converter);
  if (ModelBlock == nullptr) return false;
  if (OwnerBlock != nullptr) return OwnerBlock == ModelBlock;
  return HeldByModel != 0;
}

bool TqdDXFViewport::IsOff() const { return (StatusFlags & StatusOff) != 0 || IsInModelSpace(); }

void TqdDXFViewport::SetOff(bool Value) {
  const bool Off = Value || IsInModelSpace();
  if (Off)
    StatusFlags |= StatusOff;
  else
    StatusFlags &= ~StatusOff;
  Status = Off ? 0 : -1;
}

bool TqdDXFViewport::SetDrawFrame(bool Value) {
  const bool InModel = IsInModelSpace();
  DrawFrame = Value && !InModel ? 1 : 0;
  return InModel;
}

bool TqdDXFViewport::IsShown() const { return DrawFrame != 0 || !IsOff(); }

bool TqdDXFViewport::ShowsModel() const {
  if (IsOff()) return false;
  if (OwnerBlock != nullptr) return Sequence > 0;
  // Status -1 is "on" (SetOff(false) and the default viewport give it), so
  // only 0 keeps the model hidden here; the sheet itself (ID 1, first in
  // its block) never shows it.
  return Status != 0 && !(ID == 1 && Sequence <= 0);
}

void TqdDXFViewport::OffsetViewCenter(const TFPoint& V) noexcept {
  ViewCenter.X += V.X;
  ViewCenter.Y += V.Y;
}

// ---------------------------------------------------------------- clip boundary

void TqdDXFViewport::SetClipEntity(TqdDXFEntity* E) {
  ClipEntity = E;
  StatusFlags |= StatusClippedByEntity;
}

TqdDXFEntity* TqdDXFViewport::GetClipEntity(TqdDXFConverter* AConverter) {
  if (ClipEntity != nullptr) return ClipEntity;
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  if (Doc == nullptr || ClipHandle == 0) return nullptr;
  if (OwnerBlock != nullptr) {
    TqdDXFEntity* E = OwnerBlock->FindEntByHandle(ClipHandle);
    if (E != nullptr) {
      ClipEntity = E;
      ClipHandle = 0;
    }
    return E;
  }
  const TqdDXFBlock* Current = Doc->GetCurrentBlock();
  return Current != nullptr ? Current->FindEntByHandle(ClipHandle) : nullptr;
}

TqdDXFEntity* TqdDXFViewport::GetClipBoundary(TqdDXFConverter* AConverter) {
  TqdDXFEntity* E = GetClipEntity(AConverter);
  if (E == nullptr) return nullptr;
  if (const auto* P = dynamic_cast<const TqdCADBasePolyline*>(E)) return P->GetPointCount() > 2 ? E : nullptr;
  // Regions are solid entities (a library of their own); their kind code
  // identifies them here.
  if (E->GetEntType() == ceRegion && E->GetCount() > 0) return E;
  return nullptr;
}

// ---------------------------------------------------------------- derived data

void TqdDXFViewport::CalcViewMatrix() {
  // Paper height S over view height H; a zero (or unusable) paper height
  // counts as 1 and a zero view height as the paper height, so a viewport
  // without view height shows the model at scale 1.  Signs are dropped: a
  // negative height would mirror the view.
  double S = std::fabs(Height);
  if (!std::isfinite(S) || S == 0.0) S = 1.0;
  double H = std::fabs(ViewHeight);
  if (!std::isfinite(H) || H == 0.0) H = S;
  double K = S / H;
  if (!std::isfinite(K) || K == 0.0) K = 1.0;
  // A direction without length (or with a component that is not a number)
  // looks straight down, and the stored field says so.
  if (!IsFinitePoint(ViewDirection) || (ViewDirection.X == 0.0 && ViewDirection.Y == 0.0 && ViewDirection.Z == 0.0))
    ViewDirection = TFPoint{0, 0, 1};
  const double Twist = std::isfinite(TwistAngle) ? static_cast<double>(TwistAngle) : 0.0;
  TFMatrix M;
  BuildOCSRotInverseMatrix(ViewDirection, M, Twist);
  const TFPoint T = TransformFPoint(ViewTarget, M);
  TFMatrix ScaleOffset;
  MakeScaleOffsetMatrix(TFPoint{K, K, K},
                        TFPoint{Center.X - (T.X + ViewCenter.X) * K, Center.Y - (T.Y + ViewCenter.Y) * K,
                                Center.Z - T.Z * K},
                        ScaleOffset);
  ViewMatrix = MultiplyMatrix(M, ScaleOffset);
}

void TqdDXFViewport::Loaded(TqdDXFConverter* AConverter) {
  // The inherited part first: it gives the viewport its document, which
  // tells whether the viewport lies in the model layout.
  TqdDXFPenEntity::Loaded(AConverter);
  HeldByModel = 0;
  if (OwnerBlock == nullptr) {
    const TqdDXFGroup* ModelBlock = ModelBlockOf(Converter);
    HeldByModel = ModelBlock != nullptr && ModelBlock->IndexOfEntity(this) >= 0 ? 1 : 0;
  }
  const double HalfW = std::fabs(Width) / 2.0;
  const double HalfH = std::fabs(Height) / 2.0;
  Box = MakeFRect(Center.X - HalfW, Center.Y + HalfH, 0.0, Center.X + HalfW, Center.Y - HalfH, 0.0);
  PaperBox = Box;
  CalcViewMatrix();
  if (IsInModelSpace()) {
    SetOff(true);
    SetDrawFrame(false);
    Box = EmptyBox;
  }
}

TFRect TqdDXFViewport::GetBox() const {
  if (ShowsModel() || Status == 0) return Box;
  return EmptyBox;
}

// ---------------------------------------------------------------- extended data

bool TqdDXFViewport::BeginExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr) return false;
  WriteExtDataHeader(Data, "MVIEW");
  return true;
}

void TqdDXFViewport::EndExtData(TqdCADExtendedData* Data) { WriteExtDataEnd(Data); }

bool TqdDXFViewport::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr) return false;
  BeginExtData(Data);
  Data->AddSmallInt(1070, 16);
  Data->AddFPoint(1010, ViewTarget);
  Data->AddFPoint(1010, ViewDirection);
  Data->AddDouble(1040, TwistAngle);
  Data->AddDouble(1040, ViewHeight);
  Data->AddDouble(1040, ViewCenter.X);
  Data->AddDouble(1040, ViewCenter.Y);
  Data->AddDouble(1040, 50.0);  // lens length
  Data->AddDouble(1040, FrontClip);
  Data->AddDouble(1040, BackClip);
  EndExtData(Data);
  return Data->GetCount() > 0;
}

// ---------------------------------------------------------------- copying

void TqdDXFViewport::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenEntity::AssignEntity(Source);
  const auto* V = dynamic_cast<const TqdDXFViewport*>(Source);
  if (V == nullptr || V == this) return;
  BackClip = V->BackClip;
  ClipEntity = V->ClipEntity;
  ClipHandle = V->ClipHandle;
  StatusFlags = V->StatusFlags;
  FrontClip = V->FrontClip;
  FrozenLayers->Clear();
  for (int32_t I = 0; I < V->FrozenLayers->GetCount(); ++I) FrozenLayers->Add(V->FrozenLayers->GetItem(I));
  ViewMatrix = V->ViewMatrix;
  ViewCenter = V->ViewCenter;
  ViewHeight = V->ViewHeight;
  Center = V->Center;
  Height = V->Height;
  Width = V->Width;
  Status = V->Status;
  ID = V->ID;
  ViewDirection = V->ViewDirection;
  ViewTarget = V->ViewTarget;
  TwistAngle = V->TwistAngle;
  DrawFrame = V->DrawFrame;
}

// ---------------------------------------------------------------- walking

int32_t TqdDXFViewport::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                                const TqdEntityProc& FinishProc) {
  // Reached again inside its own walk (the model holds it, directly or
  // through a block): nothing the second time.
  if (InWalk != 0) return 0;
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  // A viewport that lies in the model of the walked document would show
  // the model inside itself: it is treated as off there.
  if (ShowsModel() && !IsInModelOf(Doc)) {
    // The model is walked whatever the callback answers for the viewport.
    const int32_t Answer = TqdDXFPenEntity::Iterate(AConverter, EntityProc, FinishProc);
    WalkModel(Doc, AConverter, EntityProc, FinishProc);
    if (FinishProc) FinishProc(this);
    return Answer;
  }
  if (Status != 0) return 0;
  const int32_t Answer = TqdDXFPenEntity::Iterate(AConverter, EntityProc, FinishProc);
  if (FinishProc) FinishProc(this);
  return Answer;
}

void TqdDXFViewport::WalkModel(TqdDXFConverter* Doc, TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                               const TqdEntityProc& FinishProc) {
  TqdDXFLayout* Model = Doc != nullptr ? Doc->GetModelLayout() : nullptr;
  if (Model == nullptr) return;
  // Each guard puts its piece of shared state back, in the reverse order of
  // taking it, also when an exception passes.
  // 1. The root document's InsertMatrix carries the view for the walk.
  std::optional<TqdInsertMatrixGuard> RootGuard;
  if (Converter != nullptr) {
    TFMatrix Chain = IdentityMatrix;
    if (TqdDXFConverter* Root = Converter->GetXrefChainMatrix(Chain)) {
      RootGuard.emplace(Root);
      Root->SetDrawMatrix(MultiplyMatrix(ViewMatrix, Root->GetDrawMatrix()));
    }
  }
  // 2. The clip box: the viewport's rectangle where the drawing state puts
  // it (the box of all four transformed corners, so that a turning draw
  // matrix still gives the whole rectangle).
  TqdClipGuard ClipGuard(Doc);
  TqdDrawStateGuard StateGuard(Doc);
  TqdDrawState* S = StateGuard.GetState();
  TFRect Clip = Box;
  // A viewport that was never loaded has no rectangle yet: its clip box
  // stays empty rather than turning into the whole plane.
  if (Clip.Left() <= Clip.Right() && Clip.Bottom() <= Clip.Top()) {
    if (S != nullptr) TransformRect(Clip, S->DrawMatrix);
    NormalizeBox2D(Clip);
  }
  Doc->SetClipActive(true);
  Doc->SetClipBox(Clip);
  // 3. The layers frozen in this viewport.
  TFrozenLayersGuard Frozen(Doc, FrozenLayers.get());
  // 4. The drawing state of the model seen through the viewport.
  if (S != nullptr) {
    S->DrawMatrix = MultiplyMatrix(ViewMatrix, S->DrawMatrix);
    S->DrawMatrixBackup = MultiplyMatrix(ViewMatrix, S->DrawMatrixBackup);
    S->NotPlainMatrix = MatrixHasRotation(S->DrawMatrix, false) ? 1 : 0;
    S->CurrentInsert = nullptr;
    S->BlockTransform = IdentityMatrix;
    S->XScale = 0.0f;
    S->YScale = 0.0f;
    S->BlockLines = DefaultLines();
  }
  TWalkMark Mark(InWalk);
  Model->Iterate(AConverter, EntityProc, FinishProc);
}

}  // namespace qd
