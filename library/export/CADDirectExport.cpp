/*
 * Provides the shared base of the writers that serialise the drawing document: the output version,
 * the walk over blocks and paper layouts, handles for objects that lack them, the summary lists,
 * and the limits, viewports and OLE frames a file needs. A save enters through SaveToStreamCustom,
 * which empties the per-save handle map, calls the subclass's ResetImages and WriteFormat, and
 * then restores the document's handle seed on the way out. Objects without a handle get one
 * through FreshHandleOf, which caches it per object for that save so every reference agrees.
 * Pictures become OLE2FRAME entities: ConvertPictureToOle splits them into tiles, MakeOleTile
 * builds each frame and hands it to the caller's callback, and FillOleHeader lays out the header
 * written in front of a frame's data.
 */
#include "export/CADDirectExport.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction.h"
#include "foundation/qdFunction_dwg.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_strings.h"
#include "graphics/qdBitmap.h"
#include "graphics/qdFunction_pictures.h"
#include "graphics/qdOle.h"
#include "platform/Blit.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"

namespace qd {

QD_CLASS_INFO(TqdCADDirectExport, TqdLarkspan)
QD_CLASS_INFO_CREATABLE(TqdDWGExportDataClass, TObject)

std::string UpperAscii(std::string S) {
  // Only bytes 'a' to 'z' change, so bytes outside ASCII pass through untouched; S is taken by
  // value and returned changed.
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

// ---------------------------------------------------------------- DWG writer records

TqdDWGEntityContext MakeDWGEntityContext(int64_t OwnerHandle, uint8_t EntMode, int64_t HandleA, int64_t HandleB,
                                         uint16_t WordA, TqdDXFEntity* Subject, uint16_t WordB) {
  // Flag starts at 0, so the entity's own record type is used unless a caller sets it later.
  return TqdDWGEntityContext{OwnerHandle, EntMode, HandleA, HandleB, WordA, Subject, WordB, 0};
}

// EntMode 2 is model space, so a default carrier describes a model-space entity with no owner or
// neighbours.
TqdDWGExportDataClass::TqdDWGExportDataClass() : Context(MakeDWGEntityContext(0, 2, 0, 0, 0, nullptr, 0)) {}

TqdDWGExportDataClass::TqdDWGExportDataClass(TqdDWGBits* ABits, const TqdDWGEntityContext& AContext,
                                             TqdDXFEntity* A, TqdDXFEntity* B)
    : Bits(ABits), Context(AContext), Entity1(B), Entity2(A) {}

// ---------------------------------------------------------------- construction

TqdCADDirectExport::TqdCADDirectExport(TqdCADImage* AImage) : TqdLarkspan(AImage), Image(AImage) {
  InitDefaults();
}

TqdCADDirectExport::~TqdCADDirectExport() = default;

void TqdCADDirectExport::ApplyParams(const TqdExportParams& Params) {
  // The base applies its parameters first; the version and summary fields are then set on top of
  // them.
  TqdLarkspan::ApplyParams(Params);
  SetVersion(Params.Version);
  SetTitle(Params.Title);
  SetAuthor(Params.Author);
  SetKeywords(Params.Keywords);
  SetSubject(Params.Subject);
}

TqdDXFConverter* TqdCADDirectExport::GetConverter() const {
  return Image != nullptr ? Image->GetConverter() : nullptr;
}

void TqdCADDirectExport::InitDefaults() { SetDefaultSummary(); }

void TqdCADDirectExport::SetDefaultSummary() {
  // Both lists are emptied first, so the defaults replace every earlier entry, including custom
  // properties.
  Summary.Clear();
  CustomProperties.Clear();
  SetTitle("Tallowmere");
  // Key 6 is the entry GetComments reads, so the comments field carries the producer line.
  SetSummaryValue(6, sCreatedBy);
  // Key 8 is what GetLastSavedBy reads; it is set only when an image is attached.
  if (Image != nullptr) SetSummaryValue(8, Image->GetComment());
}

std::string TqdCADDirectExport::SummaryValue(int32_t Key) const { return Summary.GetValue(std::to_string(Key)); }

void TqdCADDirectExport::SetSummaryValue(int32_t Key, const std::string& Value) {
  // Summary keys are stored as decimal strings, so key 2 is the name "2" in the list.
  Summary.SetValue(std::to_string(Key), Value);
}

void TqdCADDirectExport::AddCustomProperty(const std::string& Name, const std::string& Value) {
  // With ten present nothing changes, not even the value of one of them.
  if (Name.empty() || Value.empty() || CustomProperties.GetCount() >= 10) return;
  CustomProperties.SetValue(Name, Value);
}

void TqdCADDirectExport::DeleteCustomProperty(const std::string& Name) {
  const int32_t I = CustomProperties.IndexOfName(Name);
  // A name that is not present leaves the list unchanged.
  if (I >= 0) CustomProperties.Delete(I);
}

int32_t TqdCADDirectExport::ConvertLineWeight(bool AsIndex, double Weight) {
  (void)AsIndex;
  (void)Weight;
  return 5;
}

// ---------------------------------------------------------------- handles

uint64_t TqdCADDirectExport::NextHandle() {
  // With no converter the result is 0; otherwise it is whatever the converter's CheckHandle leaves
  // in H.
  uint64_t H = 0;
  if (TqdDXFConverter* Doc = GetConverter()) Doc->CheckHandle(H);
  return H;
}

uint64_t TqdCADDirectExport::FreshHandleOf(const void* Object) {
  // try_emplace inserts only on the first request for Object, so NextHandle runs once per object
  // per save and later calls return the cached value.
  auto [It, Added] = FreshHandles.try_emplace(Object, 0);
  if (Added) It->second = NextHandle();
  return It->second;
}

uint64_t TqdCADDirectExport::HandleOrFresh(const TqdDXFEntity* Entity) {
  // A null entity gets a new handle on every call, because there is no object to cache it against.
  if (Entity == nullptr) return NextHandle();
  const uint64_t H = Entity->GetHandle();
  return H != 0 ? H : FreshHandleOf(Entity);
}

void TqdCADDirectExport::SaveToStreamCustom(TStream& Stream) {
  TqdDXFConverter* Doc = GetConverter();
  const uint64_t Seed = Doc != nullptr ? Doc->GetHandleSeed() : 0;
  // Emptying the map before the body keeps handles given in an earlier save from being reused
  // against a document whose seed has since moved.
  FreshHandles.clear();
  struct TRestore {
    TqdCADDirectExport* Self;
    TqdDXFConverter* Doc;
    uint64_t Seed;
    // The destructor runs on normal return and during stack unwinding alike, so the seed is
    // restored and the map emptied even when WriteFormat throws.
    ~TRestore() {
      if (Doc != nullptr) Doc->SetHandleSeed(Seed);
      Self->FreshHandles.clear();
    }
  } Restore{this, Doc, Seed};
  ResetImages();
  WriteFormat(Stream);
}

// ---------------------------------------------------------------- names

void TqdCADDirectExport::MapBlockName(const std::string& Name, std::string& Result) {
  const auto P = Name.find("qdDim");
  if (P == std::string::npos) {
    Result = Name;
    return;
  }
  // Everything before "qdDim" is dropped. For example, "ABqdDim12" has P = 2 and the tail "12", so
  // it becomes "qdDim012".
  Result = "qdDim0" + Name.substr(P + 5);
}

void TqdCADDirectExport::GetModelSpaceName(std::string& Name) const {
  // The R13 structure (AC1012 on) names the layout blocks with "*".
  Name = Version < acR13 ? "$MODEL_SPACE" : std::string(sModelSpace);
}

void TqdCADDirectExport::GetPaperSpaceName(std::string& Name) const {
  // Files older than R13 use the "$" spelling; later ones use the library's paper-space constant.
  Name = Version < acR13 ? "$PAPER_SPACE" : std::string(sPaperSpace);
}

void TqdCADDirectExport::SanitizeName(const std::string& Name, std::string& Result) const {
  Result = Name;
  for (char& C : Result) {
    // '?' is replaced for every version, but '#' and space only up to R14. For example, "A #?"
    // becomes "A___" for R14 and "A #_" for later versions.
    if (C == '?' || (Version <= acR14 && (C == '#' || C == ' '))) C = '_';
  }
}

bool TqdCADDirectExport::IsRedline(const std::string& Name) { return UpperAscii(Name) == "REDLINE"; }

TqdDXFLayout* TqdCADDirectExport::GetPaperLayout() const {
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr) return nullptr;
  // Image is not null here, because a converter is only obtained through Image.
  TqdDXFLayout* Current = Image->GetCurrentLayout();
  // The current layout wins unless it is the model (layout 0); otherwise layout 1 is used when it
  // exists.
  if (Current != nullptr && Current != Doc->GetLayout(0)) return Current;
  return Doc->GetLayoutCount() >= 2 ? Doc->GetLayout(1) : nullptr;
}

TqdDXFBlock* TqdCADDirectExport::LayoutBlockOf(const TqdDXFLayout* Layout) {
  return Layout != nullptr ? Layout->GetBlockIfAny() : nullptr;
}

void TqdCADDirectExport::EnumBlocks(int32_t Extra, const TqdBlockProc& Proc) {
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr) return;
  std::string Model, Paper, Mapped;
  GetModelSpaceName(Model);
  GetPaperSpaceName(Paper);
  if (TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks)) {
    for (TqdDXFEntity* E : Blocks->GetItems()) {
      auto* Block = dynamic_cast<TqdDXFBlock*>(E);
      // Layout blocks are skipped here because paper layouts are reported by the loop below under
      // their own names.
      if (Block == nullptr || Block->IsLayoutBlock()) continue;
      MapBlockName(Block->GetName(), Mapped);
      // Names are compared in upper case, and the upper-cased name is also the one passed to Proc.
      Mapped = UpperAscii(Mapped);
      if (Mapped == Model || Mapped == Paper || IsRedline(Mapped)) continue;
      // A block whose mapped name is empty is named by its handle in decimal, using a fresh handle
      // when it has none.
      if (Mapped.empty()) Mapped = std::to_string(HandleOrFresh(Block));
      Proc(Block, Mapped, -1, Extra);
    }
  }
  const TqdDXFLayout* PaperLayout = GetPaperLayout();
  // Layout 0 is the model and is never reported; the paper layout chosen by GetPaperLayout is left
  // out too. Each other layout is named sPaperSpace followed by its index, and its block may be
  // null.
  for (int32_t N = 1; N < Doc->GetLayoutCount(); ++N) {
    TqdDXFLayout* Layout = Doc->GetLayout(N);
    if (Layout == PaperLayout) continue;
    Proc(LayoutBlockOf(Layout), std::string(sPaperSpace) + std::to_string(N), N, Extra);
  }
}

// ---------------------------------------------------------------- helpers

void TqdCADDirectExport::GetLineTypeDescription(const TqdDXFLineType* LineType, double& PatternLength,
                                                std::string& Text) {
  PatternLength = 0.0;
  Text.clear();
  const TqdLines* Lines = LineType != nullptr ? LineType->GetLines() : nullptr;
  if (Lines == nullptr) return;
  for (const auto& E : Lines->GetElements()) {
    // A positive length is a dash '_', a negative one a gap ' ' and zero a dot '.'. For example,
    // 0.5, -0.25, 0 gives "_ ." with a pattern length of 0.75.
    Text += E->Length > 0 ? '_' : E->Length < 0 ? ' ' : '.';
    PatternLength += std::fabs(E->Length);
  }
}

void TqdCADDirectExport::GetTextValue(const TqdDXFEntity* Entity, std::string& Text) {
  Text.clear();
  if (Entity == nullptr) return;
  switch (Entity->GetEntType()) {
    case ceMText:
      Text = static_cast<const TqdDXFMText*>(Entity)->GetText();
      break;
    case ceText:
      Text = static_cast<const TqdDXFText*>(Entity)->GetText();
      break;
    case ceAttdef:
    case ceAttrib:
      // Attributes are read through the attribute-definition type, the same way as definitions.
      Text = static_cast<const TqdDXFAttdef*>(Entity)->GetValue();
      break;
    default:
      break;
  }
}

void TqdCADDirectExport::GetLayoutCorner(const TqdDXFLayout* Layout, bool Max, TFPoint& P, bool UseBox) {
  (void)UseBox;
  P = TFPoint{0, 0, 0};
  if (Layout == nullptr) return;
  const TFRect B = Layout->GetBox();
  // An inverted box marks a layout with no contents, and such a layout reports the origin for both
  // corners.
  if (B.Left() > B.Right() || B.Bottom() > B.Top()) return;  // an empty layout has no corners
  P = Max ? TFPoint{B.Right(), B.Top(), B.Z2()} : TFPoint{B.Left(), B.Bottom(), B.Z1()};
}

namespace {

// Limits a writer can use: finite corners, the second right of and above
// the first (readers fit pages to them; an empty pair prints as a dot).
bool BoundsAnArea(const TF2DPoint& Min, const TF2DPoint& Max) noexcept {
  return std::isfinite(Min.X) && std::isfinite(Min.Y) && std::isfinite(Max.X) && std::isfinite(Max.Y) &&
         Max.X > Min.X && Max.Y > Min.Y;
}

}  // namespace

bool TqdCADDirectExport::HoldsPaperLimits(const TqdDXFLayout* Layout) const {
  const TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr) return false;
  if (Layout == nullptr) {
    TF2DPoint Min, Max;
    return HeaderPaperLimitsOfMadeLayout(Min, Max);
  }
  // The model never holds paper limits, and neither does a drawing with fewer than two layouts.
  if (Doc->GetLayoutCount() < 2 || Layout == Doc->GetLayout(0)) return false;
  if (Layout->HasLimits() && BoundsAnArea(Layout->GetLimMin(), Layout->GetLimMax())) return true;
  const TqdHeadVarStruct* H = Doc->GetHeadVars();
  // Header paper limits count only for layout 1 and only when they enclose an area.
  return Layout == Doc->GetLayout(1) && H->HasPaperLimits && BoundsAnArea(H->PLIMMIN, H->PLIMMAX);
}

bool TqdCADDirectExport::HeaderPaperLimitsOfMadeLayout(TF2DPoint& Min, TF2DPoint& Max) const {
  const TqdDXFConverter* Doc = GetConverter();
  // A paper layout that exists holds its own limits, so header limits stand for a writer-made
  // paper space only when there is none.
  if (Doc == nullptr || GetPaperLayout() != nullptr) return false;
  const TqdHeadVarStruct* H = Doc->GetHeadVars();
  if (!H->HasPaperLimits || !BoundsAnArea(H->PLIMMIN, H->PLIMMAX)) return false;
  Min = H->PLIMMIN;
  Max = H->PLIMMAX;
  return true;
}

void TqdCADDirectExport::GetLayoutLimits(const TqdDXFLayout* Layout, TF2DPoint& Min, TF2DPoint& Max) const {
  if (Layout == nullptr && HeaderPaperLimitsOfMadeLayout(Min, Max)) return;
  const auto Take = [&Min, &Max](const TF2DPoint& A, const TF2DPoint& B) {
    // Take rejects a pair without area, so a source with, say, (0,0)-(0,5) is skipped and the next
    // source is tried.
    if (!BoundsAnArea(A, B)) return false;
    Min = A;
    Max = B;
    return true;
  };
  const TqdDXFConverter* Doc = GetConverter();
  if (Layout != nullptr && Doc != nullptr && Doc->GetLayoutCount() > 0) {
    const TqdHeadVarStruct* H = Doc->GetHeadVars();
    // The header's model limits are those the drawing's user sets.
    if (Layout == Doc->GetLayout(0) && H->HasLimits && Take(H->LIMMIN, H->LIMMAX)) return;
    if (Layout->HasLimits() && Take(Layout->GetLimMin(), Layout->GetLimMax())) return;
    // The header's paper limits belong to the file's paper space, layout 1.
    if (Doc->GetLayoutCount() > 1 && Layout == Doc->GetLayout(1) && H->HasPaperLimits && Take(H->PLIMMIN, H->PLIMMAX))
      return;
  }
  if (Layout != nullptr) {
    const TFRect B = Layout->GetBox();
    if (IsBadBox(B) == 0 && Take(TF2DPoint{B.Left(), B.Bottom()}, TF2DPoint{B.Right(), B.Top()})) return;
  }
  // This is the last fallback, reached for a null layout without header limits or a layout whose
  // sources all failed.
  Min = DefaultHeadVars.PLIMMIN;
  Max = DefaultHeadVars.PLIMMAX;
}

std::unique_ptr<TqdDXFViewport> TqdCADDirectExport::MakeModelViewport(uint64_t Handle) {
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetHandle(Handle);
  TqdDXFConverter* Doc = GetConverter();
  const TqdDXFLayout* Model = Doc != nullptr ? Doc->GetLayout(0) : nullptr;
  const TFMatrix M = Model != nullptr ? Model->GetLayoutMatrix() : IdentityMatrix;
  TFRect B = Model != nullptr ? Model->GetBox() : EmptyBox;
  // An empty model has no extents: its view is the unit square at the origin.
  if (B.Left() > B.Right() || B.Bottom() > B.Top()) B = TFRect{{0, 0, 0}, {0, 0, 0}};
  TFRect T;
  TransformBox(B, M, T);
  double Width = T.Right() - T.Left();
  double Height = T.Top() - T.Bottom();
  // The centre is taken from the untransformed box and then mapped through M, so it agrees with
  // CM.
  const TFPoint C{(B.Left() + B.Right()) / 2, (B.Top() + B.Bottom()) / 2, (B.Z1() + B.Z2()) / 2};
  if (Height == 0.0) Height = 1.0;
  if (Width == 0.0) Width = 1.0;
  const TFPoint CM = TransformFPoint(C, M);
  V->SetCenter(CM);
  V->SetViewCenter(CM);
  V->SetViewTarget(TFPoint{0, 0, 0});
  // The view direction is the third column of the layout matrix.
  const TFPoint D{M[0].Z, M[1].Z, M[2].Z};
  V->SetViewDirection(D);
  TFMatrix A = IdentityMatrix;
  BuildArbitraryAxes(D, A[0], A[1], A[2]);
  const TFMatrix R = MultiplyMatrix(A, M);
  const double Cos = R[0].X;
  double Twist;
  // When |Cos| reaches 1, rounding would push acos outside its domain, so the angle snaps to 0 or
  // pi. Otherwise the sign of R[0].Y picks the side; for example, R[0] = (0, 1) gives +90 degrees.
  if (std::fabs(Cos) >= 1.0)
    Twist = Cos >= 0 ? 0.0 : std::numbers::pi;
  else
    Twist = R[0].Y < 0 ? -std::acos(Cos) : std::acos(Cos);
  V->SetTwistAngle(Twist * 180.0 / std::numbers::pi);
  V->SetFrontClip(0);
  V->SetBackClip(0);
  V->SetWidth(Width);
  V->SetHeight(Height);
  V->SetViewHeight(Height);
  return V;
}

std::unique_ptr<TqdDXFViewport> TqdCADDirectExport::MakeLayoutViewport(const TqdDXFLayout* Layout, uint64_t Handle) {
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetHandle(Handle);
  // An empty layout yields the origin for both corners, so its viewport has zero width and height
  // at the origin.
  const TFPoint Lo = GetLayoutMinCorner(Layout);
  const TFPoint Hi = GetLayoutMaxCorner(Layout);
  const TFPoint C{(Lo.X + Hi.X) / 2, (Lo.Y + Hi.Y) / 2, 0};
  V->SetCenter(C);
  V->SetViewCenter(C);
  V->SetWidth(Hi.X - Lo.X);
  V->SetHeight(Hi.Y - Lo.Y);
  V->SetViewHeight(Hi.Y - Lo.Y);
  V->SetID(1);
  V->SetStatus(1);
  V->SetViewDirection(TFPoint{0, 0, 1});
  V->SetViewTarget(TFPoint{0, 0, 0});
  V->SetStatusFlags(32800);
  V->SetFrontClip(0);
  V->SetBackClip(0);
  V->SetTwistAngle(0);
  return V;
}

// ---------------------------------------------------------------- pictures as OLE frames

namespace {

// The angle of V in degrees, 0 to 360.
double AngleOf(const TFPoint& V) {
  double A = std::atan2(V.Y, V.X) * 180.0 / std::numbers::pi;
  if (A < 0) A += 360.0;
  return A;
}

double LengthOf(const TFPoint& V) { return std::sqrt(V.X * V.X + V.Y * V.Y + V.Z * V.Z); }

TFPoint Minus(const TFPoint& A, const TFPoint& B) { return TFPoint{A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }

}  // namespace

int32_t TqdCADDirectExport::MakeOleTile(const TOleTiling& T, int32_t I, int32_t J, int32_t W, int32_t H,
                                        const TGraphic& Tile) {
  auto* Carrier = dynamic_cast<TqdDWGExportDataClass*>(T.Data);
  auto Frame = std::make_unique<TqdDXFOle2Frame>();
  Frame->AssignEntity(T.ImageEnt);
  if (T.SetHandles) {
    // Index counts the frames made so far through this carrier, so the n-th tile takes the handle
    // of the n-th entity in the image's internal group. Without such an entity it falls back to
    // the image's own handle.
    const int32_t Index = Carrier != nullptr ? Carrier->OleFrameCount : 0;
    const TqdDXFGroup* Group = T.ImageEnt->GetInternalGroup();
    const TqdDXFEntity* Item = T.ImageEnt->UsesInternalGroup() && Group != nullptr ? Group->GetEntity(Index) : nullptr;
    Frame->SetHandle(Item != nullptr ? Item->GetHandle() : T.ImageEnt->GetHandle());
  }
  Frame->SetDrawAspect(1);
  std::string OleData;
  MakeOleStaticData(Tile, T.Format, OleData);
  Frame->SetOleData(std::move(OleData));
  // Origin is the top-left corner and rows run downward, so P is the tile's lower-left corner. For
  // example, with Origin (10,100), 100-pixel tiles, PX = PY = 0.1, I = 1, J = 0 and a 50x40 tile,
  // P = (20,96) and Point1 = (25,100).
  const TFPoint P{T.Origin.X + I * T.TileW * T.PX, T.Origin.Y - (J * T.TileH + H) * T.PY, T.Origin.Z};
  Frame->SetPoint(P);
  Frame->SetPoint1(TFPoint{P.X + W * T.PX, P.Y + H * T.PY, T.Origin.Z});
  int32_t Result = 0;
  // Frame is destroyed on return, so the callback must write it during the call. Without a
  // callback the result stays 0.
  if (T.Proc != nullptr && *T.Proc) Result = (*T.Proc)(T.CallbackData, *Frame, T.Data);
  // The counter advances after the callback, so the callback still sees this frame's index.
  if (Carrier != nullptr) ++Carrier->OleFrameCount;
  return Result;
}

int32_t TqdCADDirectExport::ConvertPictureToOle(TqdDXFImageEnt* ImageEnt, TObject* Data, bool SetHandles,
                                                const TqdOleFrameProc& Proc, void* CallbackData) {
  const TPicture* Picture = ImageEnt != nullptr ? ImageEnt->GetPicture() : nullptr;
  const TGraphic* Graphic = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  if (Graphic == nullptr || Graphic->GetWidth() <= 0 || Graphic->GetHeight() <= 0) return 0;
  const TFPoint Corners[4] = {ImageEnt->GetPoint(), ImageEnt->GetCornerU(), ImageEnt->GetCornerV(),
                              ImageEnt->GetCornerUV()};
  TOleTiling T{ImageEnt, Data, SetHandles, &Proc, CallbackData, {}, 0, 0, 0, 0, 0};
  T.Origin = TFPoint{Corners[0].X, Corners[0].Y, Corners[0].Z};
  // The origin takes the least X and the greatest Y over all four corners, which is the top-left
  // of the picture's axis-aligned box.
  for (const TFPoint& C : Corners) {
    T.Origin.X = std::min(T.Origin.X, C.X);
    T.Origin.Y = std::max(T.Origin.Y, C.Y);
  }
  const TFPoint U = Minus(Corners[1], Corners[0]);
  const TFPoint V = Minus(Corners[2], Corners[0]);
  double UAngle = AngleOf(U), VAngle = AngleOf(V);
  // Angles within 1e-9 of an axis are snapped so the upright test below compares exact values.
  if (std::fabs(UAngle) < 1e-9 || std::fabs(UAngle - 360.0) < 1e-9) UAngle = 0;
  if (std::fabs(VAngle - 90.0) < 1e-9) VAngle = 90;
  T.PX = LengthOf(U) / Graphic->GetWidth();
  T.PY = LengthOf(V) / Graphic->GetHeight();

  const auto* Emf = dynamic_cast<const TMetafile*>(Graphic);
  if (Emf != nullptr) {
    T.Format = 14;
    // A small metafile goes out as a single frame holding the whole picture, without any bitmap
    // conversion or tiling.
    if (IsMetafileSmall(*Emf)) {
      T.TileW = Graphic->GetWidth();
      T.TileH = Graphic->GetHeight();
      return MakeOleTile(T, 0, 0, T.TileW, T.TileH, *Graphic);
    }
  } else {
    T.Format = dynamic_cast<const TBitmap*>(Graphic) != nullptr || dynamic_cast<const TqdBitmap*>(Graphic) != nullptr
                   ? 2
                   : 3;
  }
  std::unique_ptr<TGraphic> Copy = GraphicToQdBitmap(Graphic, false);
  auto* Bitmap = dynamic_cast<TqdBitmap*>(Copy.get());
  if (Bitmap == nullptr || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) return 0;
  // A picture turned by whole quarter turns is stored upright.
  const double Quarters = UAngle / 90.0;
  bool Turned = false;
  // The picture turns only when U lies on an axis and the image is not already upright (U at 0
  // with V at 90). Turn = 360 - 90*q, so U at 90 degrees (q = 1) rotates by 270; q = 0 with V not
  // at 90, or q = 4, gives 360 and no turn.
  if (std::fabs(Quarters - std::round(Quarters)) < 1e-9 && !(UAngle == 0 && VAngle == 90)) {
    const int32_t Turn = 360 - 90 * static_cast<int32_t>(std::round(Quarters) >= 4 ? 0 : std::round(Quarters));
    if (Turn != 0 && Turn != 360) {
      Bitmap->Rotate(Turn);
      Turned = true;
    }
  }
  TBitmap Plain;
  Bitmap->AssignTo(Plain);
  if (Turned) {
    // The turned picture stands upright in the image's box: its pixels
    // take the box's extents (a quarter turn swaps the sides).
    double MaxX = Corners[0].X, MinY = Corners[0].Y;
    for (const TFPoint& C : Corners) {
      MaxX = std::max(MaxX, C.X);
      MinY = std::min(MinY, C.Y);
    }
    // After a turn the pixel sides may be swapped, so the scale comes from the box extents rather
    // than from U and V.
    T.PX = (MaxX - T.Origin.X) / Plain.GetWidth();
    T.PY = (T.Origin.Y - MinY) / Plain.GetHeight();
  } else if (T.Format != 2) {
    T.PX = LengthOf(U) / Plain.GetWidth();
    T.PY = LengthOf(V) / Plain.GetHeight();
  }
  SetOleFrameVariable(0);
  TPoint TileSize{}, Last{};
  CalcTileGrid(Plain.GetWidth(), Plain.GetHeight(), Plain.GetPixelFormat(), TileSize, Last);
  T.TileW = TileSize.X;
  T.TileH = TileSize.Y;
  int32_t Result = 0;
  for (int32_t I = 0; I <= Last.X; ++I) {
    for (int32_t J = 0; J <= Last.Y; ++J) {
      const int32_t X = I * T.TileW, Y = J * T.TileH;
      // Edge tiles are clipped to the pixels that remain, and a tile left with nothing is skipped.
      const int32_t W = std::min(T.TileW, Plain.GetWidth() - X), H = std::min(T.TileH, Plain.GetHeight() - Y);
      if (W <= 0 || H <= 0) continue;
      TBitmap Tile(W, H, Plain.GetPixelFormat());
      Tile.GetCanvas().BitBlt(0, 0, W, H, &Plain.GetCanvas(), X, Y, SRCCOPY);
      if (T.Format == 2) {
        Result = MakeOleTile(T, I, J, W, H, Tile);
        continue;
      }
      TMetafile Meta;
      Meta.SetWidth(W);
      Meta.SetHeight(H);
      {
        TMetafileCanvas Canvas(Meta);
        Canvas.BitBlt(0, 0, W, H, &Tile.GetCanvas(), 0, 0, SRCCOPY);
        Canvas.Close();
      }
      Result = MakeOleTile(T, I, J, W, H, Meta);
    }
  }
  // Only the last callback answer is returned, and 0 when no tile was made.
  return Result;
}

namespace {

template <class T>
void PutLE(uint8_t* P, T V) {
  std::memcpy(P, &V, sizeof V);  // the library runs on little-endian machines only
}

void PutPoint(uint8_t* P, double X, double Y) {
  PutLE(P, X);
  PutLE(P + 8, Y);
  // Each point takes 24 bytes: X, then Y, then a zero Z.
  PutLE(P + 16, 0.0);
}

}  // namespace

void TqdCADDirectExport::FillOleHeader(const TqdDXFOle2Frame& Frame, uint32_t Unique,
                                       std::array<uint8_t, 128>* Header) {
  if (Header == nullptr) return;
  uint8_t* H = Header->data();
  // Zeroing first leaves every byte the calls below skip at zero.
  Header->fill(0);
  const TFPoint P = Frame.GetPoint();
  const TFPoint P1 = Frame.GetPoint1();
  PutLE<uint16_t>(H, 0x5580);
  // The four corners go at offsets 2, 26, 50 and 74 in the order (P), (P1.X, P.Y), (P1), (P.X,
  // P1.Y), walking the frame's rectangle from P.
  PutPoint(H + 2, P.X, P.Y);
  PutPoint(H + 26, P1.X, P.Y);
  PutPoint(H + 50, P1.X, P1.Y);
  PutPoint(H + 74, P.X, P1.Y);
  PutLE<uint32_t>(H + 98, Unique);
  PutLE<uint32_t>(H + 102, static_cast<uint32_t>(Frame.GetReserved()) ^ 1u);
  PutLE<uint32_t>(H + 106, 256);
  PutLE<uint32_t>(H + 110, 2);
  PutLE<uint16_t>(H + 114, 1);
  PutLE<uint32_t>(H + 116, 0);
  PutLE<uint32_t>(H + 120, Frame.GetDrawAspect());
  // The last field holds the byte length of the OLE data that follows the header, and it ends
  // exactly at byte 127.
  PutLE<uint32_t>(H + 124, static_cast<uint32_t>(Frame.GetOleData().size()));
}

}  // namespace qd
