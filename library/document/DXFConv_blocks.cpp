// Blocks.

#include "document/DXFConv_blocks.h"

#include <algorithm>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_xref.h"
#include "platform/Paths.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_dimstyle.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFBlock, TqdDXFGroup)

TqdDXFBlock::TqdDXFBlock()
    : BlockRecord(new TqdDXFBlockRecord(TqdDXFBlockRecord::TFromBlock{}, this)) {}

TqdDXFBlock::~TqdDXFBlock() {
  // Referrers are detached while the record and children still exist, so no insert is left
  // pointing at this block once freeing starts.
  DetachReferences(nullptr);
  TqdDXFBlockRecord* R = BlockRecord;
  // The member is cleared before the record is deleted, so the block no longer holds the pointer
  // while the record is destroyed.
  BlockRecord = nullptr;
  delete R;
  // The external-reference child goes with the children; the document's
  // list of external references must not keep it.
  ForgetXref();
}

TqdList* TqdDXFBlock::GetReferences() {
  if (References == nullptr) {
    References = std::make_unique<TqdList>();
    // With duplicates ignored, adding the same entity twice keeps a single entry.
    References->SetDuplicates(dupIgnore);
    References->SetSorted(true);
  }
  return References.get();
}

void TqdDXFBlock::AddReference(TqdDXFEntity* Entity) {
  if (Entity != nullptr) GetReferences()->Add(Entity);
}

void TqdDXFBlock::RemoveReference(const TqdDXFEntity* Entity) {
  if (References != nullptr && Entity != nullptr) References->Remove(const_cast<TqdDXFEntity*>(Entity));
}

void TqdDXFBlock::PassReferencesTo(TqdDXFBlock* Other) {
  // Passing the references to the block itself is skipped, so its list stays as it is.
  if (Other != this) DetachReferences(Other);
}

void TqdDXFBlock::DetachReferences(TqdDXFBlock* Other) {
  // An insert's SetBlock takes it out of the list, so the list is taken
  // over and walked as it was.
  std::unique_ptr<TqdList> Refs = std::move(References);
  if (!Refs) return;
  for (int32_t I = Refs->GetCount() - 1; I >= 0; --I) {
    auto* E = static_cast<TqdDXFEntity*>(Refs->GetItem(I));
    if (E == nullptr) continue;
    if (E->Is<TqdDXFInsert>()) {
      // Only an insert that still shows this block is switched; one already pointing elsewhere is
      // left alone.
      if (static_cast<TqdDXFInsert*>(E)->GetBlock() == this) static_cast<TqdDXFInsert*>(E)->SetBlock(Other);
    } else if (E->Is<TqdDXFDimensionStyle>()) {
      auto* Style = static_cast<TqdDXFDimensionStyle*>(E);
      // A nullptr Other empties the style's slots holding this block instead of replacing them.
      if (Other != nullptr)
        Style->ReplaceArrowBlock(this, Other);
      else
        Style->ForgetArrowBlock(this);
    }
  }
}

void TqdDXFBlock::UpdateHasAttributes() {
  bool Any = false, AnyConstant = false;
  for (const TqdDXFEntity* E : Items) {
    // Both the type code and the class are checked before the cast.
    if (E->GetEntType() != ceAttdef || !E->Is<TqdDXFAttdef>()) continue;
    Any = true;
    if (static_cast<const TqdDXFAttdef*>(E)->IsConstant()) AnyConstant = true;
  }
  // Example: two definitions, one constant, clear the flag; a single non-constant definition sets
  // it; no definitions clear it.
  if (Any && !AnyConstant)
    Flags |= FlagHasAttributes;
  else
    Flags = uint8_t(Flags & ~FlagHasAttributes);
}

void TqdDXFBlock::ForgetXref() {
  TqdDXFEntity* X = Xref;
  // The member is cleared before the list is edited; without a document only the member is
  // cleared.
  Xref = nullptr;
  if (X == nullptr || Converter == nullptr) return;
  std::vector<TqdDXFEntity*>& L = Converter->GetXrefs();
  // Erase-remove drops every occurrence of the child from the document's list.
  L.erase(std::remove(L.begin(), L.end(), X), L.end());
}

void TqdDXFBlock::FreeXref() {
  TqdDXFEntity* X = Xref;
  if (X == nullptr) return;
  // The child leaves the document's list before it is taken from the children and deleted.
  ForgetXref();
  RemoveEntity(X);
  delete X;
}

void TqdDXFBlock::LoadXref(TqdDXFConverter* AConverter) {
  // The old child and the base point go before the file is tried, so this happens whether or not
  // LoadFile succeeds.
  FreeXref();
  BasePoint = TFPoint{0, 0, 0};
  auto X = std::make_unique<TqdDXFXref>();
  X->SetBlock(this);
  X->SetLayer(GetLayer());
  if (!X->LoadFile(AConverter, XrefPath, AConverter != nullptr ? AConverter->GetXrefSearchPaths() : nullptr))
    return;
  // All children are freed only after a successful load; Clear also clears the loaded mark, so the
  // new child is accepted.
  Clear(true);
  LoadEntity(X.get(), AConverter);
  TqdDXFXref* Made = X.get();
  // Xref is set only when AddEntity accepts the child.
  if (AddEntity(std::move(X)) >= 0) Xref = Made;
}

TqdListAutoDeleted* TqdDXFBlock::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFGroup::GetProperties();
  L->Add(TqdName::CreateValue(GetName()));
  return L;
}

void TqdDXFBlock::Loaded(TqdDXFConverter* AConverter) {
  if (IsLoaded()) return;
  // Whether the file is the document itself or open further out in the
  // chain is decided by LoadFile on the resolved path.
  if (!XrefPath.empty() && IsXref() && AConverter != nullptr &&
      ((Flags & FlagOverlay) == 0 || !AConverter->GetIsXrefDocument()))
    LoadXref(AConverter);
  // The has-attributes flag is brought up to date before the group's Loaded runs.
  UpdateHasAttributes();
  TqdDXFGroup::Loaded(AConverter);
  // The mark is set only after the external-reference child has been added, since InsertEntity
  // refuses children once it is set.
  State |= StateLoaded;
  LoadEntity(BlockRecord, AConverter);
}

void TqdDXFBlock::SetName(const std::string& S) {
  if (S == Name) return;
  TqdDXFTable* Blocks = nullptr;
  if (Converter != nullptr) Blocks = dynamic_cast<TqdDXFTable*>(Converter->GetTable(tiBlocks));
  // Only a block that is filed in the index is filed again under its new
  // name: an entry for a block that BLOCKS does not hold would outlive the
  // block.
  const int32_t Filed = Blocks != nullptr ? Blocks->RemoveFromNameIndex(this) : -1;
  Name = S;
  std::string Check = S;
  // Only the checked copy is changed: "$MODEL_SPACE" is tested as "*MODEL_SPACE" while Name keeps
  // "$". A rename never clears the layout mark.
  if (!Check.empty() && Check[0] == '$') Check[0] = '*';
  if (Check == sModelSpace || Check == sPaperSpace) State |= StateLayoutBlock;
  if (Filed >= 0) Blocks->AddToNameIndex(this);
}

void TqdDXFBlock::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFGroup::AssignEntity(Source);
  // Assigning a block to itself stops after the group's copy.
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFBlock>()) return;
  const auto* S = static_cast<const TqdDXFBlock*>(Source);
  FreeXref();
  Flags = S->Flags;
  // The loaded mark is dropped so that the copy still accepts children.
  State = uint8_t(S->State & ~StateLoaded);
  Name = S->GetName();
  BasePoint = S->BasePoint;
  XrefPath = S->XrefPath;
  BlockRecord->AssignEntity(S->BlockRecord);
}

void TqdDXFBlock::Clear(bool FreeItems) {
  TqdDXFGroup::Clear(FreeItems);
  State = uint8_t(State & ~(StateLoaded | StateLibraryArrow));
  Box = EmptyBox;
  ForgetXref();
  Flags = uint8_t(Flags & ~FlagHasAttributes);
}

bool TqdDXFBlock::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr) return false;
  // Sequencing runs before the checks below, so even a refused entity is numbered.
  AddSequenced(Entity, false);
  if (IsLoaded() || Entity->GetEntType() == ceSeqend) return false;
  if (!TqdDXFGroup::InsertEntity(Index, Entity)) return false;
  if (Entity->GetEntType() == ceAttdef && Entity->Is<TqdDXFAttdef>()) {
    if (static_cast<const TqdDXFAttdef*>(Entity)->IsConstant())
      Flags = uint8_t(Flags & ~FlagHasAttributes);
    else
      Flags |= FlagHasAttributes;
  }
  return true;
}

TqdDXFEntity* TqdDXFBlock::DeleteEntity(int32_t Index) {
  TqdDXFEntity* E = TqdDXFGroup::DeleteEntity(Index);
  // Removing the external-reference child also clears Xref and takes it out of the document's
  // list; it is not freed here.
  if (E != nullptr && E == Xref) ForgetXref();
  if (E != nullptr && E->GetEntType() == ceAttdef) UpdateHasAttributes();
  return E;
}

std::string TqdDXFBlock::GetDescription() const {
  return Name.empty() ? TqdDXFGroup::GetDescription() : Name;
}

void TqdDXFBlock::UpdateBox() {
  Box = EmptyBox;
  for (const TqdDXFEntity* E : Items) {
    if (!E->GetVisible()) continue;
    if (E->GetEntType() == ceAttdef && E->Is<TqdDXFAttdef>()) {
      const auto* D = static_cast<const TqdDXFAttdef*>(E);
      // A definition with flags 0, the invisible bit or an empty value adds nothing to the box,
      // matching the definitions hidden inside inserts.
      if (D->GetFlags() == 0 || D->IsInvisible() || D->GetValue().empty()) continue;
    }
    UnionBox(Box, E->GetBox());
  }
}

void TqdDXFBlock::SetLoaded(bool Value) noexcept {
  State = Value ? uint8_t(State | StateLoaded) : uint8_t(State & ~StateLoaded);
}

void TqdDXFBlock::SetLibraryArrow(bool Value) noexcept {
  State = Value ? uint8_t(State | StateLibraryArrow) : uint8_t(State & ~StateLibraryArrow);
}

void TqdDXFBlock::SetLayoutBlock(bool Value) noexcept {
  State = Value ? uint8_t(State | StateLayoutBlock) : uint8_t(State & ~StateLayoutBlock);
}

}  // namespace qd
