// Blocks.

#include "document/DXFConv_blocks.h"

#include "document/DXFConv_converter.h"
#include "document/DXFConv_routines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFBlock, TqdDXFGroup)

TqdDXFBlock::TqdDXFBlock()
    : BlockRecord(new TqdDXFBlockRecord(TqdDXFBlockRecord::TFromBlock{}, this)) {}

TqdDXFBlock::~TqdDXFBlock() {
  TqdDXFBlockRecord* R = BlockRecord;
  BlockRecord = nullptr;
  delete R;
}

TqdListAutoDeleted* TqdDXFBlock::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFGroup::GetProperties();
  L->Add(TqdName::CreateValue(GetName()));
  return L;
}

void TqdDXFBlock::Loaded(TqdDXFConverter* AConverter) {
  if (IsLoaded()) return;
  TqdDXFGroup::Loaded(AConverter);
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
  if (!Check.empty() && Check[0] == '$') Check[0] = '*';
  if (Check == sModelSpace || Check == sPaperSpace) State |= StateLayoutBlock;
  if (Filed >= 0) Blocks->AddToNameIndex(this);
}

void TqdDXFBlock::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFGroup::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFBlock>()) return;
  const auto* S = static_cast<const TqdDXFBlock*>(Source);
  Flags = S->Flags;
  State = uint8_t(S->State & ~StateLoaded);
  Name = S->GetName();
  BasePoint = S->BasePoint;
  BlockRecord->AssignEntity(S->BlockRecord);
}

void TqdDXFBlock::Clear(bool FreeItems) {
  TqdDXFGroup::Clear(FreeItems);
  State = uint8_t(State & ~StateLoaded);
  Box = EmptyBox;
  Flags = uint8_t(Flags & ~FlagHasAttributes);
}

bool TqdDXFBlock::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || IsLoaded() || Entity->GetEntType() == ceSeqend) return false;
  return TqdDXFGroup::InsertEntity(Index, Entity);
}

std::string TqdDXFBlock::GetDescription() const {
  return Name.empty() ? TqdDXFGroup::GetDescription() : Name;
}

void TqdDXFBlock::UpdateBox() {
  Box = EmptyBox;
  for (const TqdDXFEntity* E : Items)
    if (E->GetVisible()) UnionBox(Box, E->GetBox());
}

void TqdDXFBlock::SetLoaded(bool Value) noexcept {
  State = Value ? uint8_t(State | StateLoaded) : uint8_t(State & ~StateLoaded);
}

void TqdDXFBlock::SetLayoutBlock(bool Value) noexcept {
  State = Value ? uint8_t(State | StateLayoutBlock) : uint8_t(State & ~StateLayoutBlock);
}

}  // namespace qd
