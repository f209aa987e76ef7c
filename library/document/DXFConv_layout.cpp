// Layouts and viewport table entries.

#include "document/DXFConv_layout.h"

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_routines.h"
#include "document/CADImage_drawstate.h"

namespace qd {

// Registers the layout and viewport classes and implements layouts as a view onto a borrowed
// block. Every child operation forwards to that block, and the adding, inserting and deleting ones
// first make the block through GetBlock when the layout has a document. Loading takes the block
// record, takes plot settings from a named page setup in OBJECTS, then recomputes the extents,
// which filter entities through the layer helpers in the anonymous namespace. Iterate resets the
// document's drawing state under a guard before walking the block, and viewport entries re-file
// their name through RenameIndexed.
QD_CLASS_INFO_CREATABLE(TqdDXFLayout, TqdDXFObjectEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFVport, TqdDXFObjectEntity)

// ---------------------------------------------------------------- TqdDXFLayout

namespace {

// A layer that shows its entities: on, not frozen, not frozen for the
// viewport being drawn.
bool LayerShows(const TqdDXFLayer* L) {
  // All three must hold; a null layer does not show here, unlike in CountsOnItsLayer, where a null
  // layer counts.
  return L != nullptr && L->GetVisibility() && !IsLayerFrozen(L) && L->GetViewportFrozen() == 0;
}

// Whether an entity counts for the extents by its layer: entities on a
// layer that is off or frozen do not, except an insert on a layer that is
// off (not frozen) whose block has a child on a layer that shows.
bool CountsOnItsLayer(const TqdDXFEntity* E) {
  const TqdDXFLayer* L = E->GetLayer();
  // The viewport-frozen mark is not checked at this step, only on and frozen.
  if (L == nullptr || (L->GetVisibility() && !IsLayerFrozen(L))) return true;
  // Frozen wins over every exception, inserts included.
  if (IsLayerFrozen(L)) return false;
  // What remains is a layer that is off but not frozen: only an insert with a block may still
  // count, through one direct child whose layer shows, e.g. children on layers A (off) and B (on)
  // make it count.
  const auto* Insert = dynamic_cast<const TqdDXFInsert*>(E);
  const TqdDXFBlock* B = Insert != nullptr ? Insert->GetBlock() : nullptr;
  if (B == nullptr) return false;
  for (const TqdDXFEntity* Child : B->GetItems())
    if (LayerShows(Child->GetLayer())) return true;
  return false;
}

}  // namespace

// The box starts empty so that the first UnionBox in UpdateExtents sets it; Loaded reads the plot
// settings directly.
TqdDXFLayout::TqdDXFLayout() : Box(EmptyBox), PlotSettings(std::make_unique<TqdDXFPlotSettings>()) {}

TqdDXFLayout::~TqdDXFLayout() = default;

TqdDXFBlock* TqdDXFLayout::GetBlock() {
  // An existing block is returned as is; without a document none can be found or made, so Block
  // stays nullptr.
  if (Block != nullptr || Converter == nullptr) return Block;
  auto* Blocks = Converter->GetTable(tiBlocks);
  if (Blocks == nullptr) return nullptr;
  // The block is looked up by GetBlockName among the BLOCKS children and added when missing;
  // renaming the layout later does not rename the block.
  auto* B = dynamic_cast<TqdDXFBlock*>(
      Converter->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), GetBlockName()));
  if (B == nullptr) return nullptr;
  // SetBlock marks the block as a layout block; the block and its record are then registered with
  // the document.
  SetBlock(B);
  Converter->RegisterEntity(B);
  Converter->RegisterEntity(B->GetBlockRecord());
  return Block;
}

void TqdDXFLayout::SetBlock(TqdDXFBlock* ABlock) {
  // The mark is cleared only on a different old block, so setting the same block again keeps it
  // marked.
  if (Block != nullptr && Block != ABlock) Block->SetLayoutBlock(false);
  Block = ABlock;
  if (Block != nullptr) Block->SetLayoutBlock(true);
}

// The read-only forwarders use the block as set and never make it, so a layout without a block has
// no children.
int32_t TqdDXFLayout::GetCount() const { return Block != nullptr ? Block->GetCount() : 0; }

TqdDXFEntity* TqdDXFLayout::GetEntity(int32_t Index) const {
  return Block != nullptr ? Block->GetEntity(Index) : nullptr;
}

// The mutating forwarders make the block on demand and answer -1, false or nullptr when there is
// none to make.
int32_t TqdDXFLayout::AddEntity(TqdDXFEntity* Entity) {
  TqdDXFBlock* B = GetBlock();
  return B != nullptr ? B->AddEntity(Entity) : -1;
}

bool TqdDXFLayout::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  TqdDXFBlock* B = GetBlock();
  return B != nullptr && B->InsertEntity(Index, Entity);
}

TqdDXFEntity* TqdDXFLayout::DeleteEntity(int32_t Index) {
  TqdDXFBlock* B = GetBlock();
  return B != nullptr ? B->DeleteEntity(Index) : nullptr;
}

int32_t TqdDXFLayout::IndexOfEntity(const TqdDXFEntity* Entity) const {
  return Block != nullptr ? Block->IndexOfEntity(Entity) : -1;
}

int32_t TqdDXFLayout::IndexOfName(const std::string& AName) const {
  return Block != nullptr ? Block->IndexOfName(AName) : -1;
}

void TqdDXFLayout::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Block != nullptr) Block->SetEntity(Index, Entity);
}

void TqdDXFLayout::Clear(bool FreeItems) {
  if (Block != nullptr) Block->Clear(FreeItems);
}

std::string TqdDXFLayout::GetDescription() const {
  return Name.empty() ? TqdDXFObjectEntity::GetDescription() : Name;
}

void TqdDXFLayout::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntity::AssignEntity(Source);
  // A non-layout source copies only the base fields; the block, space flag and layout matrix are
  // not copied from any source.
  if (Source == nullptr || !Source->Is<TqdDXFLayout>()) return;
  const auto* S = static_cast<const TqdDXFLayout*>(Source);
  Name = S->Name;
  LimitsGiven = S->LimitsGiven;
  LimMin = S->LimMin;
  LimMax = S->LimMax;
  // The values go into this layout's own plot-settings object, which stays separate from the
  // source's.
  if (S->PlotSettings) PlotSettings->AssignEntity(S->PlotSettings.get());
}

void TqdDXFLayout::Loaded(TqdDXFConverter* AConverter) {
  // Only a block already set has its record loaded; Loaded does not make one.
  if (Block != nullptr) LoadEntity(Block->GetBlockRecord(), AConverter);
  // Plot settings that name a page setup take the object of that name.
  const std::string& PageSetup = PlotSettings->GetData()->PageSetupName;
  // The passed document wins over the layout's own, here as in Iterate and UpdateExtents.
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  if (!PageSetup.empty() && Doc != nullptr) {
    if (TqdDXFSection* Objects = Doc->GetObjectsSection()) {
      TqdDXFEntity* Named = Objects->FindEntByName(PageSetup);
      // Skipping the layout's own plot-settings object avoids assigning it to itself.
      if (Named != nullptr && Named != PlotSettings.get()) PlotSettings->AssignEntity(Named);
    }
  }
  UpdateExtents(AConverter);
  TqdDXFObjectEntity::Loaded(AConverter);
}

int32_t TqdDXFLayout::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                              const TqdEntityProc& FinishProc) {
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  // The guard puts back the state found here when the walk ends or an exception passes.
  TqdDrawStateGuard Guard(Doc);
  if (TqdDrawState* S = Guard.GetState()) {
    S->CurrentInsert = nullptr;
    S->BlockTransform = IdentityMatrix;
    S->CurrentColor = static_cast<int32_t>(ColorCodeByLayer);
    // Zero scales mark them as still to be computed.
    S->XScale = 0.0f;
    S->YScale = 0.0f;
    S->BlockLines = DefaultLines();
  }
  // Unlike Loaded this may make the block, so walking a new layout with a document adds its block
  // to BLOCKS.
  if (TqdDXFBlock* B = GetBlock()) B->IterateItems(AConverter, EntityProc, FinishProc);
  return 0;
}

void TqdDXFLayout::UpdateExtents(TqdDXFConverter* AConverter) {
  if (Block != nullptr) Block->SetLoaded(false);
  Box = EmptyBox;
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  // A layout without a document uses mode 0, so its points count.
  const int32_t PointMode = Doc != nullptr ? Doc->GetPointDisplayMode() : 0;
  const int32_t N = GetCount();
  for (int32_t I = 0; I < N; ++I) {
    const TqdDXFEntity* E = GetEntity(I);
    const TqdEntType Kind = E->GetEntType();
    // Left out: objects that draw nothing, points while they are drawn as
    // shapes of their own, invisible entities, and entities on layers that
    // are off or frozen; a viewport always counts.
    if (Kind == ceNone || (Kind == cePoint && PointMode != 0) || !E->GetVisible()) continue;
    // A viewport counts whatever its layer, e.g. one on a frozen layer still widens Box.
    if (Kind != ceViewport && !CountsOnItsLayer(E)) continue;
    // With no counting child Box stays EmptyBox.
    UnionBox(Box, E->GetBox());
  }
}

bool TqdDXFLayout::HasPaperSize() const {
  if (!PlotSettings) return false;
  const TqdPlotSettingsData* D = PlotSettings->GetData();
  // A zero side makes the product 0, e.g. 210 by 0 gives false.
  return D->PaperWidth * D->PaperHeight != 0.0;
}

TFPoint TqdDXFLayout::GetBoxTopLeft(const TqdDXFEntity* Entity) {
  return Entity != nullptr ? Entity->GetBox().TopLeft : TFPoint{0, 0, 0};
}

TFPoint TqdDXFLayout::GetBoxBottomRight(const TqdDXFEntity* Entity) {
  return Entity != nullptr ? Entity->GetBox().BottomRight : TFPoint{0, 0, 0};
}

bool TqdDXFLayout::IsModel(const TqdDXFEntity* Entity) {
  if (Entity == nullptr) return false;
  TqdDXFConverter* Doc = Entity->GetConverter();
  // An entity without a document counts as the model layout whatever it is.
  return Doc == nullptr || Doc->GetModelLayout() == Entity;
}

// ---------------------------------------------------------------- TqdDXFVport

std::string TqdDXFVport::GetDescription() const {
  return Name.empty() ? TqdDXFObjectEntity::GetDescription() : Name;
}

void TqdDXFVport::SetName(const std::string& S) {
  if (S == Name) return;
  // An unchanged name returns early; otherwise the assignment runs inside RenameIndexed, so the
  // indexing table can file the entry under the new name.
  RenameIndexed(this, [&] { Name = S; });
}

void TqdDXFVport::SetViewDirection(const TFPoint& V) noexcept {
  // Only an exact zero vector is replaced; a tiny non-zero one is kept as given.
  ViewDirection = (V.X == 0.0 && V.Y == 0.0 && V.Z == 0.0) ? TFPoint{0, 0, 1} : V;
}

}  // namespace qd
