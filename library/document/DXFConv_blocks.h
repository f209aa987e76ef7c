#pragma once
// Blocks: named containers of entities with a base point.  Every layout's
// entities live in a block; inserts place blocks.
//
// A block is built (children added while its loaded mark is clear), then
// Loaded sets the mark; from then on it refuses new children until Clear or
// SetLoaded(false).  This keeps its cached box valid.
//
// A block knows the entities that refer to it (References: inserts and
// their descendants, dimension styles).  A block that goes detaches them
// first, so no insert keeps a pointer to a freed block.
//
// External references: a block with an XrefPath and the external-reference
// flags loads the drawing of that file into an external-reference child
// (Xref, a TqdDXFXref: DXFConv_xref.h) when it is loaded; a file that is not
// found, cannot be read or is open in the chain already leaves the block's
// content as it was.

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_tables.h"
#include "foundation/qdLists.h"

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
  // Built by the library (BuildArrowBlock), not read from a file.
  static constexpr uint8_t StateLibraryArrow = 4;

  // Makes the block's record, which the block owns.
  TqdDXFBlock();
  // Detaches every referring insert (SetBlock(nullptr)) and empties the
  // arrow slots of referring dimension styles, then frees the References
  // list, the record and the children.
  ~TqdDXFBlock() override;

  TqdListAutoDeleted* GetProperties() override;
  int32_t GetChildKind() const override { return 1; }
  bool IsContainer() const override { return true; }
  std::string GetName() const override { return Name; }
  // Once (nothing while the loaded mark is set): the external reference is
  // loaded when the block names one (an overlay not inside a nested
  // drawing), the
  // has-attributes flag is brought up to date, the children's box is
  // cached, the loaded mark is set and the record is loaded.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Renames the block and keeps the document's BLOCKS name index in step; a
  // name that reads "*MODEL_SPACE" or "*PAPER_SPACE" (a leading "$" taken
  // as "*") marks a layout block.
  void SetName(const std::string& S) override;
  // Inherited; an own external-reference child goes (freed); from another
  // block its flags, state (without the loaded mark), name, base point and
  // external-reference path, and the record copies the other record.
  // Children are not copied (TqdDXFGroup::AddCopiesOf does that).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The group's Clear, then: loaded mark and library-arrow mark clear,
  // empty box, no external reference, flag 2 clear.
  void Clear(bool FreeItems) override;
  // A paper-space viewport is numbered first.  Refused while the loaded mark
  // is set and always for a sequence end.  An attribute definition sets
  // flag 2 when it is not constant and clears it when it is.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // The group's removal; removing an attribute definition brings flag 2 up
  // to date.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  std::string GetDescription() const override;
  // The box of the visible children, without the attribute definitions that
  // show nothing (flags 0, invisible, or an empty value).
  void UpdateBox() override;

  // The entities that refer to the block, sorted, each once; made on first
  // use.
  TqdList* GetReferences();
  bool HasReferences() const noexcept { return References != nullptr && References->GetCount() > 0; }
  // Adds Entity to References (once).
  void AddReference(TqdDXFEntity* Entity);
  // Takes Entity out of References; nothing when it is not there.
  void RemoveReference(const TqdDXFEntity* Entity);
  // Every referrer turns to Other: inserts show Other, dimension styles
  // hold Other in the arrow slots that held this block.  References is
  // empty afterwards.
  void PassReferencesTo(TqdDXFBlock* Other);
  // Flag 2 := the block holds at least one attribute definition and none of
  // them is constant.
  void UpdateHasAttributes();
  // Loads the external drawing of XrefPath into a new external-reference
  // child (TqdDXFXref::LoadFile with the document's XrefSearchPaths), which
  // then is the block's only child.  The former child goes first and the
  // base point becomes the origin; a load that fails leaves the content
  // unchanged.
  void LoadXref(TqdDXFConverter* AConverter);
  // The external-reference child holding the loaded drawing, or nullptr.
  TqdDXFEntity* GetXref() const noexcept { return Xref; }
  const std::string& GetXrefPath() const noexcept { return XrefPath; }
  void SetXrefPath(const std::string& Value) { XrefPath = Value; }
  // Set while an insert walks the block's entities.
  bool IsWalking() const noexcept { return Walking; }
  void SetWalking(bool Value) noexcept { Walking = Value; }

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
  // An arrow block the library built for a dimension style, a dimension or
  // a leader that named it: a block of that name read from a file takes
  // its place.
  bool IsLibraryArrow() const noexcept { return (State & StateLibraryArrow) != 0; }
  void SetLibraryArrow(bool Value) noexcept;

private:
  // Every referrer turns to Other (nullptr: inserts show no block, arrow
  // slots are emptied without touching this block).
  void DetachReferences(TqdDXFBlock* Other);
  // The external-reference child leaves the children and the document's
  // list of external references and is freed.
  void FreeXref();
  // Xref := nullptr; the former child leaves the document's list of
  // external references (it is not freed here).
  void ForgetXref();

  TqdDXFBlockRecord* BlockRecord;  // owned
  uint8_t Flags = 0;
  uint8_t State = 0;
  std::string Name;
  TFPoint BasePoint{0, 0, 0};
  std::unique_ptr<TqdList> References;  // the referring entities (borrowed)
  TqdDXFEntity* Xref = nullptr;         // one of the children
  std::string XrefPath;
  bool Walking = false;
};

}  // namespace qd
