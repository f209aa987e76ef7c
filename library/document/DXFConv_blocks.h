#pragma once
// Blocks: named containers of entities with a base point.  Every layout's
// entities live in a block; inserts place blocks.
//
// A block is built (children added while its loaded mark is clear), then
// Loaded sets the mark; from then on it refuses new children until Clear or
// SetLoaded(false).  This keeps its cached box valid.
//
// This first version carries what the document needs of blocks: the record,
// flags, name, base point, the loaded and layout-block marks and the child
// rules.  References, external references and attribute definitions come
// with the block and insert entities.

#include <cstdint>
#include <string>

#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFBlock : public TqdDXFGroup {
  QD_CLASS(TqdDXFBlock)
  // Flags bits (the DXF block flags).
  static constexpr uint8_t FlagHasAttributes = 2;
  static constexpr uint8_t FlagXref = 4;
  static constexpr uint8_t FlagOverlay = 8;
  static constexpr uint8_t FlagResolvedXref = 32;
  // State bits.
  static constexpr uint8_t StateLoaded = 1;
  static constexpr uint8_t StateLayoutBlock = 2;

  // Makes the block's record, which the block owns.
  TqdDXFBlock();
  ~TqdDXFBlock() override;

  TqdListAutoDeleted* GetProperties() override;
  int32_t GetChildKind() const override { return 1; }
  bool IsContainer() const override { return true; }
  std::string GetName() const override { return Name; }
  // Children and box (once: nothing while the loaded mark is set), then the
  // loaded mark, then the record is loaded.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Renames the block and keeps the document's BLOCKS name index in step; a
  // name that reads "*MODEL_SPACE" or "*PAPER_SPACE" (a leading "$" taken
  // as "*") marks a layout block.
  void SetName(const std::string& S) override;
  // Inherited; from another block its flags, state (without the loaded
  // mark), name and base point, and the record copies the other record.
  // Children are not copied (TqdDXFGroup::AddCopiesOf does that).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The group's Clear, then: loaded mark clear, empty box, flag 2 clear.
  void Clear(bool FreeItems) override;
  // Refused while the loaded mark is set and always for a sequence end.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  std::string GetDescription() const override;
  // The box of the visible children.
  void UpdateBox() override;

  TqdDXFBlockRecord* GetBlockRecord() const noexcept { return BlockRecord; }
  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  const TFPoint& GetBasePoint() const noexcept { return BasePoint; }
  void SetBasePoint(const TFPoint& P) noexcept { BasePoint = P; }
  bool IsXref() const noexcept { return (Flags & (FlagXref | FlagResolvedXref)) != 0; }
  bool IsLoaded() const noexcept { return (State & StateLoaded) != 0; }
  void SetLoaded(bool Value) noexcept;
  bool IsLayoutBlock() const noexcept { return (State & StateLayoutBlock) != 0; }
  void SetLayoutBlock(bool Value) noexcept;

private:
  TqdDXFBlockRecord* BlockRecord;  // owned
  uint8_t Flags = 0;
  uint8_t State = 0;
  std::string Name;
  TFPoint BasePoint{0, 0, 0};
};

}  // namespace qd
