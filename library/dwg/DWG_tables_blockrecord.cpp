// The reader of BLOCK entities (see DWG_tables.h).

#include <cstdio>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "dwg/DWG_tables.h"

namespace qd {

namespace {

std::string HexHandle(uint64_t Handle) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "%llX", static_cast<unsigned long long>(Handle));
  return Buf;
}

TqdDXFGroup* BlocksOf(const TdwgReader* Reader) {
  TqdDXFConverter* Conv = Reader != nullptr ? Reader->GetConverter() : nullptr;
  return Conv != nullptr ? Conv->GetTable(tiBlocks) : nullptr;
}

bool IsPending(const TdwgReader* Reader, const TqdDXFBlock* Block) {
  if (Reader == nullptr || !Reader->PendingBlockRecords) return false;
  for (const auto& [Handle, B] : Reader->PendingBlockRecords->Blocks)
    if (B == Block) return true;
  return false;
}

}  // namespace

TqdDXFEntity* TdwgBlockRecord::NewItem(TdwgReader* /*Reader*/, TdwgObject* Owner) {
  if (Owner != nullptr)
    if (auto* Block = dynamic_cast<TqdDXFBlock*>(Owner->Item)) return Block->GetBlockRecord();
  return (new TqdDXFBlock())->GetBlockRecord();
}

void NameDWGBlock(const TdwgReader* Reader, TqdDXFBlockRecord& Record, std::string Name, uint64_t Handle) {
  if (Name.empty()) {
    Name = "*U$" + HexHandle(Handle);
  } else if (TqdDXFGroup* Blocks = BlocksOf(Reader)) {
    TqdDXFEntity* Same = Blocks->FindEntByName(Name);
    auto* Stock = dynamic_cast<TqdDXFBlock*>(Same);
    if (Stock != nullptr && Stock != Record.GetBlock() && Stock->IsLibraryArrow() && Record.GetBlock() != nullptr) {
      // An arrow block the library built before the file's block came (a
      // dimension style named it): the file's block takes its place, under
      // its own name, for every style and insert that used it.
      Stock->PassReferencesTo(Record.GetBlock());
      Blocks->RemoveEntity(Stock);
      delete Stock;
    } else if (Same != nullptr && Same != Record.GetBlock()) {
      Name += "$" + HexHandle(Handle);
    }
  }
  Record.SetName(Name);
}

void TdwgBlockRecord::ReadEntityData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  std::string Name;
  BlockEntityFields(f, Name);
  if (auto* Record = ItemAs<TqdDXFBlockRecord>()) NameDWGBlock(Reader, *Record, std::move(Name), Handle);
}

void TdwgBlockRecord::Link() {
  TdwgEntity::Link();
  auto* Record = ItemAs<TqdDXFBlockRecord>();
  if (Record == nullptr || Reader == nullptr) return;
  if (OwnerHandle != 0) Reader->ObjectByHandleAs<TqdDXFBlock>(this, OwnerHandle);
  // A block header that asked for this record places the block itself.
  if (dynamic_cast<TdwgBlock*>(Owner) != nullptr) return;
  // Not asked for by a block header (read in map order, or asked for by
  // another object, such as a layout naming this record's handle): unless
  // the owner just placed the block, it waits (owned by the list) for a
  // header to claim it, and is freed with the list when none does.
  TqdDXFBlock* Block = Record->GetBlock();
  const TqdDXFGroup* Blocks = BlocksOf(Reader);
  if (Block == nullptr || (Blocks != nullptr && Blocks->IndexOfEntity(Block) >= 0) || IsPending(Reader, Block)) return;
  if (!Reader->PendingBlockRecords)
    Reader->PendingBlockRecords = std::unique_ptr<TdwgPendingBlockRecords, void (*)(TdwgPendingBlockRecords*)>(
        new TdwgPendingBlockRecords(), [](TdwgPendingBlockRecords* P) { delete P; });
  Reader->PendingBlockRecords->Add(Handle, Block);
}

TqdDXFEntity* TdwgBlockRecord::GetOwner() {
  TqdDXFConverter* Conv = Reader != nullptr ? Reader->GetConverter() : nullptr;
  return Conv != nullptr ? Conv->GetTable(tiBlockRecords) : nullptr;
}

void TdwgBlockRecord::FreeItem() {
  auto* Record = ItemAs<TqdDXFBlockRecord>();
  TqdDXFBlock* Block = Record != nullptr ? Record->GetBlock() : nullptr;
  Item = nullptr;
  if (Block == nullptr) return;
  const TqdDXFGroup* Blocks = BlocksOf(Reader);
  if ((Blocks != nullptr && Blocks->IndexOfEntity(Block) >= 0) || IsPending(Reader, Block)) return;
  delete Block;
}

}  // namespace qd
