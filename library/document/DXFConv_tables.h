#pragma once
// The classes between the entity base and the concrete drawing objects: the
// pen entity, named table items, the line-type reference of drawable
// entities, line types and layers, groups that own ordered children, tables
// with their case-insensitive name index, sections, block records and the
// BLOCK_RECORD table (a view of BLOCKS), the sequence end and the raster
// variables object.
//
// Every table of the document is one of these containers; every layer,
// line type, text style, dimension style and multiline style is one of
// these items.  Containers own their children (see DXFConv_entity.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_entity.h"
#include "foundation/qdFunction_strings.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFGroup;
class TqdDXFTable;
class TqdLines;

// ---------------------------------------------------------------- links

// The link of an item to the table whose name index files it.  Items of
// the classes that carry one are filed again under their new name when
// they are renamed, so the index stays true without the table having to
// look at its items.  The table sets and clears the link.
class TqdNameIndexLink {
public:
  TqdDXFTable* GetNameIndexOwner() const noexcept { return NameIndexOwner; }

protected:
  TqdNameIndexLink() = default;
  ~TqdNameIndexLink() = default;
  // Runs Store (which changes the name) between taking the item out of its
  // table's index and filing it again.
  template <class F>
  void RenameIndexed(TqdDXFEntity* Self, F&& Store);

private:
  friend class TqdDXFTable;
  TqdDXFTable* NameIndexOwner = nullptr;
};

// What a group needs of a paper-space viewport to number it: its sequence
// number and owner block.  The viewport entity implements it.
class IqdSequencedViewport {
public:
  virtual ~IqdSequencedViewport() = default;
  virtual int32_t GetSequence() const = 0;
  virtual void SetSequence(int32_t Value) = 0;
  virtual void SetOwnerBlock(TqdDXFGroup* Owner) = 0;
};

// ---------------------------------------------------------------- pen entity and items

// An object entity with a line-type scale.
class TqdDXFPenEntity : public TqdDXFObjectEntityColor {
  QD_CLASS(TqdDXFPenEntity)
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  double GetLineTypeScale() const override { return LineTypeScale; }
  void SetLineTypeScale(double Value) override { LineTypeScale = Value; }
  void AssignEntity(const TqdDXFEntity* Source) override;
  // True when there is no pattern or the pattern draws plain.
  bool IsSolidDrawable() const override;

protected:
  double LineTypeScale = 1.0;
};

// A named table item (layer, line type, text style, dimension style ...).
class TqdDXFPenTableItem : public TqdDXFPenEntity, public TqdNameIndexLink {
  QD_CLASS(TqdDXFPenTableItem)
  std::string GetName() const override { return Name; }
  void GetValueText(std::string& S) const override { S = Name; }
  // The name; the base text when it is empty.
  std::string GetDescription() const override;
  // Stores the name; the table that indexes the item files it again.
  void SetName(const std::string& S) override;
  // Inherited, then the name and item flags of another table item.
  void AssignEntity(const TqdDXFEntity* Source) override;

  uint8_t GetItemFlags() const noexcept { return ItemFlags; }
  void SetItemFlags(uint8_t Value) noexcept { ItemFlags = Value; }

protected:
  uint8_t ItemFlags = 0;  // meaning per class: for layers bit 0 frozen, bit 2 locked
  std::string Name;
};

// The base of every entity drawn with a line type.
class TqdDXFObjectEntityLineType : public TqdDXFPenEntity {
  QD_CLASS(TqdDXFObjectEntityLineType)
  // Plus the line type itself (by reference: LTYPE keeps owning it).
  TqdListAutoDeleted* GetProperties() override;
  // A line-type object sets the line type.
  bool SetProperty(TqdObject* P) override;
  TqdDXFLineType* GetLineType() const override { return LineType; }
  void SetLineType(TqdDXFLineType* ALineType) override { LineType = ALineType; }
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Inherited, then a missing line type becomes the document's "BYLAYER".
  void Loaded(TqdDXFConverter* AConverter) override;
  // The line type's pattern unless the line type is "BYLAYER" (exactly) or
  // missing: then the layer's pattern, and without layer the shared
  // continuous pattern.
  TqdLines* GetLines() const override;

protected:
  TqdDXFLineType* LineType = nullptr;  // borrowed from LTYPE
};

// A line type: a named item that owns its pattern.
class TqdDXFLineType : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFLineType)
  TqdDXFLineType();
  ~TqdDXFLineType() override;

  TqdLines* GetLines() const override { return Lines.get(); }
  // Stores the scale and hands it to the pattern.
  void SetLineTypeScale(double Value) override;
  // "BYLAYER", "CONTINUOUS" and "BYBLOCK" in any case are stored written
  // exactly so.
  void SetName(const std::string& S) override;
  // Inherited, then a copy of another line type's pattern.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Prepares the pattern; "CONTINUOUS" always draws plain.
  void Loaded(TqdDXFConverter* AConverter) override;

private:
  std::unique_ptr<TqdLines> Lines;
};

// A layer.
class TqdDXFLayer : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFLayer)
  // ItemFlags bits.
  static constexpr uint8_t FlagFrozen = 1;
  static constexpr uint8_t FlagLocked = 4;

  // On, plottable, colour index 7, line weight -3 (default), no line type.
  TqdDXFLayer();

  // Plus TqdLayerVisible and TqdLayerLocked.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  // Switched on.
  bool GetVisibility() const override { return IsOn != 0; }
  void SetVisibility(bool Value) override { IsOn = Value ? 1 : 0; }
  TqdDXFLineType* GetLineType() const override { return LineType; }
  void SetLineType(TqdDXFLineType* ALineType) override { LineType = ALineType; }
  double GetLineWeight() const override { return LineWeight; }
  void SetLineWeight(double Value) override { LineWeight = Value; }
  // The line type's pattern; the shared continuous one without line type.
  TqdLines* GetLines() const override;
  // Inherited (name and flags); from another layer also its switch,
  // viewport freeze and extra flag, and Plottable := IsLayerPlottable(Source).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // A negative colour index switches the layer off and becomes positive; a
  // "BYLAYER" or "BYBLOCK" line type becomes "CONTINUOUS".
  void Loaded(TqdDXFConverter* AConverter) override;

  void SetFrozen(bool Value) noexcept;
  bool GetLocked() const noexcept { return (ItemFlags & FlagLocked) != 0; }
  void SetLocked(bool Value) noexcept;
  uint8_t GetPlottable() const noexcept { return Plottable; }
  void SetPlottable(uint8_t Value) noexcept { Plottable = Value; }
  uint8_t GetViewportFrozen() const noexcept { return ViewportFrozen; }
  void SetViewportFrozen(uint8_t Value) noexcept { ViewportFrozen = Value; }
  uint8_t GetExtraFlag() const noexcept { return ExtraFlag; }
  void SetExtraFlag(uint8_t Value) noexcept { ExtraFlag = Value; }

private:
  TqdDXFLineType* LineType = nullptr;  // borrowed from LTYPE
  double LineWeight = LineWeightDefault;
  uint8_t Plottable = 1;
  uint8_t ViewportFrozen = 0;  // set while a viewport that freezes the layer draws
  uint8_t ExtraFlag = 0;       // copied by AssignEntity only
  uint8_t IsOn = 1;
};

// Bit 0 of the layer's item flags; False for nullptr.
bool IsLayerFrozen(const TqdDXFLayer* Layer) noexcept;
// Plottable and not named "DEFPOINTS" (in any case); False for nullptr.
bool IsLayerPlottable(const TqdDXFLayer* Layer);

// ---------------------------------------------------------------- groups

// An object entity holding an ordered list of children that it owns.
class TqdDXFGroup : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFGroup)
  TqdDXFGroup();
  // Clears with freeing.
  ~TqdDXFGroup() override;

  int32_t GetCount() const override { return static_cast<int32_t>(Items.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // Replaces without freeing; nothing for nullptr or outside the children.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Inserts at Index (0..GetCount); False for nullptr or another index.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes and returns; never frees.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  // Removes the children from the last to the first, freeing each when
  // FreeItems.
  void Clear(bool FreeItems) override;
  // The last child whose description equals Name without regard to case.
  int32_t IndexOfName(const std::string& Name) const override;
  TFRect GetBox() const override { return Box; }
  // Inherited, then UpdateBox.
  void Loaded(TqdDXFConverter* AConverter) override;
  void GetValueText(std::string& S) const override { S = GetDescription(); }
  std::unique_ptr<std::vector<void*>> GetChildren() override;
  int32_t GetChildKind() const override { return 1; }

  // New operations.
  // Box := the union of the boxes of the visible children.
  virtual void UpdateBox();
  // Iterate of every child in order with the same arguments.
  virtual void IterateItems(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                            const TqdEntityProc& FinishProc);

  // Numbers a paper-space viewport added to the group (nothing for other
  // entities): it gets the next sequence number (the first gets 0) and,
  // with SetOwner, this group as its owner block.  The viewport with the
  // smallest handle (unsigned) always carries number 0: it becomes the lead
  // viewport and exchanges numbers with the former lead.
  void AddSequenced(TqdDXFEntity* Entity, bool SetOwner);

  // For each child of Source a new object of the child's class takes the
  // child's definition (AssignEntity) and is added here; it is then loaded
  // into AConverter, or into this group's document when AConverter is
  // nullptr and the group has one.  A copy the group refuses is freed.
  // Raises EArgumentError for a child whose class cannot be made from its
  // class record.
  void AddCopiesOf(const TqdDXFEntity* Source, TqdDXFConverter* AConverter);

  int32_t GetSequenceCounter() const noexcept { return SequenceCounter; }
  void SetSequenceCounter(int32_t Value) noexcept { SequenceCounter = Value; }
  TqdDXFEntity* GetLeadViewport() const noexcept { return LeadViewport; }
  void SetLeadViewport(TqdDXFEntity* Value) noexcept { LeadViewport = Value; }

  // The children; read-only view for walks and writers.
  const std::vector<TqdDXFEntity*>& GetItems() const noexcept { return Items; }
  // Orders the children by Compare (negative: A before B); equal children
  // keep their order.
  void SortChildren(int32_t (*Compare)(const TqdDXFEntity* A, const TqdDXFEntity* B));
  // The children for reordering in place (draw-order tables).
  std::vector<TqdDXFEntity*>& GetItemList() noexcept { return Items; }

protected:
  // The lead viewport left the group: the remaining viewport with the
  // smallest handle takes its place (nullptr when none is left).
  void LeadViewportRemoved();

  TFRect Box;                        // cached extents
  std::vector<TqdDXFEntity*> Items;  // owned children
  int32_t SequenceCounter = -1;      // numbers paper-space viewports
  TqdDXFEntity* LeadViewport = nullptr;
};

// Sorts the children by ascending unsigned handle (equal handles keep their
// order).
void SortEntitiesByHandle(TqdDXFGroup* Group);

// A group with a name.
class TqdDXFGroupName : public TqdDXFGroup, public TqdNameIndexLink {
  QD_CLASS(TqdDXFGroupName)
  // Stores the name; the table that indexes the group files it again.
  void SetName(const std::string& S) override;
  std::string GetDescription() const override;
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Plus a TqdName.
  TqdListAutoDeleted* GetProperties() override;

protected:
  std::string Name;
};

// A table: a named group with a sorted case-insensitive index of its items'
// names.  The index is kept true under every change: items present when the
// index is made are filed, renamed items are filed again (through their
// link, see TqdNameIndexLink), and an entry found stale at a lookup makes
// the index be rebuilt from the items.
class TqdTableNameIndex;

class TqdDXFTable : public TqdDXFGroupName {
  QD_CLASS(TqdDXFTable)
  TqdDXFTable();
  ~TqdDXFTable() override;

  // Stores the name; a table named anything but "", "ENTITIES" or "HEADER"
  // keeps a name index (made from the items it holds), others none.
  void SetName(const std::string& S) override;
  // Refuses a sequence end; numbers a viewport (AddSequenced without
  // owner); indexes the name, then inserts.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  void Clear(bool FreeItems) override;
  // By the index (among equal names the one added last); without index the
  // backward scan of the group.
  TqdDXFEntity* FindEntByName(const std::string& Name) const override;
  bool IsContainer() const override { return true; }
  // A table keeps the empty box.
  void UpdateBox() override {}
  // Inherited, then the name of another table (the index is not touched).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // True without index; else adds (Item's name, Item) and answers whether
  // the index grew.
  bool AddToNameIndex(TqdDXFEntity* Item);
  // Removes the entry of Item: 0, or -1 without index or when absent.
  int32_t RemoveFromNameIndex(const TqdDXFEntity* Item);
  bool HasNameIndex() const noexcept { return NameIndex != nullptr; }
  // Empties the name index (the items stay).
  void ClearNameIndex();
  // Files every item again under its present name.
  void RebuildNameIndex();

private:
  friend class TqdNameIndexLink;
  // Makes the index when there is none.
  void MakeNameIndex();
  // Unlinks every item of the index and frees it.
  void DropNameIndex();
  std::unique_ptr<TqdTableNameIndex> NameIndex;
};

// A section: a table that gives no handles.  It accepts a layout or a
// draw-order table without keeping it (layouts live in LAYOUTS, draw-order
// tables in the document's list of them).
class TqdDXFSection : public TqdDXFTable {
  QD_CLASS(TqdDXFSection)
  void RegisterInConverter(TqdDXFConverter* AConverter) override;
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
};

// ---------------------------------------------------------------- block records

// The record of a block.  Only its block makes one (TqdDXFBlock); made
// directly, it raises.
class TqdDXFBlockRecord : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFBlockRecord)
  // Raises Exception "Cannot create TqdDXFBlockRecord directly".
  TqdDXFBlockRecord();
  ~TqdDXFBlockRecord() override;

  // The block's name; empty without block.
  std::string GetName() const override;
  // Renames the block; nothing without block.
  void SetName(const std::string& S) override;
  std::string GetDescription() const override;

  TqdDXFBlock* GetBlock() const noexcept { return Block; }

private:
  friend class TqdDXFBlock;
  struct TFromBlock {};
  TqdDXFBlockRecord(TFromBlock, TqdDXFBlock* Owner) noexcept;
  TqdDXFBlock* Block = nullptr;
};

// The BLOCK_RECORD table: it keeps no items of its own but shows the record
// of every block of the document's BLOCKS section.  Without a document (or
// without BLOCKS) it is empty and changes nothing.
class TqdDXFBlockRecords : public TqdDXFTable {
  QD_CLASS(TqdDXFBlockRecords)
  TqdDXFBlockRecords();

  int32_t GetCount() const override;
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  TqdDXFEntity* FindEntByName(const std::string& Name) const override;
  int32_t IndexOfName(const std::string& Name) const override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // BLOCKS.AddEntity of the record's block; -1 without block.
  using TqdDXFEntity::AddEntity;
  int32_t AddEntity(TqdDXFEntity* Entity) override;
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes block Index from BLOCKS and returns its record (neither freed).
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  void Clear(bool) override {}

private:
  TqdDXFTable* GetBlocks() const;
};

// The layer of the root drawing that stands for Layer when Layer's document
// was loaded as an external reference: found in the root document's LAYER
// table under "0" for the layer "0", else under "<block>|<layer>" when the
// block of the external-reference entity that loaded the document is known,
// else under the layer's own name.  nullptr when Layer has no document, the
// document is no external reference or the root has no such layer.
TqdDXFLayer* GetXrefLayer(const TqdDXFLayer* Layer);

// ---------------------------------------------------------------- small objects

// The end of a sequence of vertices or attributes; blocks and tables refuse
// it as a child.
class TqdDXFSeqend : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFSeqend)
  TqdEntType GetEntType() const override { return ceSeqend; }
};

// The raster variables object of the OBJECTS section.
class TqdCADRasterVariables : public TqdDXFObjectEntity {
  QD_CLASS(TqdCADRasterVariables)
  std::string GetName() const override { return "RASTERVARIABLES"; }
  std::string GetDescription() const override { return GetName(); }
  uint8_t GetFrameVisible() const noexcept { return FrameVisible; }
  void SetFrameVisible(uint8_t Value) noexcept { FrameVisible = Value; }

private:
  uint8_t FrameVisible = 0;  // set by the DWG reader
};

// ---------------------------------------------------------------- inline

template <class F>
void TqdNameIndexLink::RenameIndexed(TqdDXFEntity* Self, F&& Store) {
  TqdDXFTable* Owner = NameIndexOwner;
  const int32_t Filed = Owner != nullptr ? Owner->RemoveFromNameIndex(Self) : -1;
  Store();
  if (Filed >= 0) Owner->AddToNameIndex(Self);
}

}  // namespace qd
