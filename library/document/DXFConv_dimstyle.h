#pragma once
// Dimension styles (the items of the DIMSTYLE table) and the per-entity
// overrides of dimensions, leaders and tolerances.
//
// Every variable is read and written through GetValueHolder: a style holds
// all its variables itself, while an override object (TqdDXFDimensionProperties)
// holds the variables it overrides and reads the others live from its parent
// style.  Writing a variable on an override object marks it overridden.
//
// Arrow blocks: a style keeps four block slots (DIMBLK, DIMBLK1, DIMBLK2,
// DIMLDRBLK, numbered 1 to 4) next to their kind bytes in the variables
// record.  A style that holds a block is listed, once, in that block's
// references; it leaves that list when its last slot holding the block
// changes and when it is freed, so no block keeps a pointer to a freed style.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/DXFConv_tables.h"
#include "document/DXFConv_dimvars.h"

namespace qd {

class TqdCADExtendedData;
class TqdDXFBlock;
class TqdDXFDimensionProperties;
class TqdDXFDimensionStyle;
class TqdDXFStyle;
struct TqdHeadVarStruct;

// The opening 1001 "ACAD", 1000 "DSTYLE", 1002 "{" and the closing 1002 "}"
// around a dimension's or leader's own overrides in its extended data (each
// item with the second code 1000).  Nothing for nullptr.
void WriteDStyleOpening(TqdCADExtendedData* Data);
void WriteDStyleClosing(TqdCADExtendedData* Data);

// An entity that refers to a dimension style (dimensions, leaders).  The
// style keeps its users in a list (each user knows its slot there, so
// joining and leaving cost no search) and tells each of them when it is
// freed, so no user keeps a pointer to a freed style.
class TqdDimStyleUser {
public:
  // Style is being freed: forget it.  Called once per user, while the style
  // is still whole.
  virtual void DimStyleFreed(TqdDXFDimensionStyle* Style) = 0;

protected:
  TqdDimStyleUser() = default;
  TqdDimStyleUser(const TqdDimStyleUser&) noexcept {}
  TqdDimStyleUser& operator=(const TqdDimStyleUser&) noexcept { return *this; }
  ~TqdDimStyleUser() = default;

  // The user's style field and override object (nullptr when not made) are
  // handed in, so one set of rules serves every kind of user.
  // Style := New: the user moves from the old style's list to the new one's;
  // Props takes New as its parent, which drops its overrides.
  void ChangeDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props, TqdDXFDimensionStyle* New);
  // Style := the document's "STANDARD" style when there is none, joined
  // without dropping Props' overrides (Props follows it when it has no
  // parent yet).
  void TakeDefaultDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props, TqdDXFConverter* Doc);
  // Gone is being freed: Style forgets it; Props keeps the values it read.
  static void ForgetDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props,
                             const TqdDXFDimensionStyle* Gone);

private:
  friend class TqdDXFDimensionStyle;
  int32_t DimStyleSlot = -1;  // index in the style's user list, -1 when none
};

class TqdDXFDimensionStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFDimensionStyle)
  // Name "STANDARD", the variables of the default header, no text style.
  TqdDXFDimensionStyle();
  // The text style goes and every arrow slot is cleared (the blocks drop
  // the style from their references); the document reference is cleared.
  ~TqdDXFDimensionStyle() override;

  // ---- the value holder
  // The object whose field holds variable Index.  A style returns itself.
  virtual TqdDXFDimensionStyle* GetValueHolder(TqdDimensionVar Index, bool ForWrite);
  // Nothing for a style; an override object takes Style as its parent.
  virtual void SetParentStyle(TqdDXFDimensionStyle* Style);

  // ---- life cycle and copying
  // Vars := the header's variables (the default header's for nullptr);
  // TextStyle := nullptr.  The arrow blocks are not touched.
  void LoadFromHeader(const TqdHeadVarStruct* Header);
  // Inherited, then, with a document, each arrow slot without a block gets
  // the block of its stored kind (made in BLOCKS when missing).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another dimension style its arrow blocks, variables and
  // text style.
  void AssignEntity(const TqdDXFEntity* Source) override;

  // The whole record, own fields (not through the value holder).  Readers
  // and writers use it for the fields without accessors.
  const TqdDimStyle& GetVars() const noexcept { return Vars; }
  TqdDimStyle& GetVars() noexcept { return Vars; }

  // ---- getters (through the value holder)
  double GetArrowSize() const;
  // The block of slot Index (1..4) of the holder, no fallback; nullptr for
  // an index outside 1..4.
  TqdDXFBlock* GetArrowBlockOf(int32_t Index) const;
  // The own DIMBLK slot.
  TqdDXFBlock* GetArrowBlock() const noexcept { return ArrowBlocks[0]; }
  // Slots 2, 3, 4; an empty slot falls back to GetArrowBlock.
  TqdDXFBlock* GetArrowBlock1() const;
  TqdDXFBlock* GetArrowBlock2() const;
  TqdDXFBlock* GetLeaderArrowBlock() const;
  TqdColorCAD GetDimLineColor() const;
  TqdColorCAD GetExtLineColor() const;
  TqdColorCAD GetTextColor() const;
  int32_t GetDecimals() const;
  bool GetSeparateArrows() const;
  bool GetSuppressDimLine1() const;
  bool GetSuppressDimLine2() const;
  bool GetSuppressExtLine1() const;
  bool GetSuppressExtLine2() const;
  bool GetTextInsideHorizontal() const;
  bool GetTextOutsideHorizontal() const;
  double GetExtLineExtension() const;
  double GetExtLineOffset() const;
  double GetLinearScale() const;
  double GetDimLineWeight() const;
  double GetExtLineWeight() const;
  double GetScale() const;
  double GetCenterMark() const;
  double GetTextHeight() const;
  double GetTextGap() const;
  // The low byte of DIMTAD.
  uint8_t GetTextAbove() const;
  // DIMTXSTY: a text style of the STYLE table (borrowed), or nullptr.
  TqdDXFStyle* GetTextStyle() const;
  int32_t GetTextInsideExt() const;

  // ---- derived getters (the kind bytes of the holders)
  // DIMBLK's kind; "not set" reads as 0.
  TqdArrowKind GetArrowKind() const noexcept;
  // DIMBLK1, DIMBLK2, DIMLDRBLK; "not set" reads as GetArrowKind.
  TqdArrowKind GetArrowKind1() const noexcept;
  TqdArrowKind GetArrowKind2() const noexcept;
  TqdArrowKind GetLeaderArrowKind() const noexcept;
  // GetArrowKind1 / GetArrowKind2 with separate arrows, else GetArrowKind.
  TqdArrowKind GetFirstArrowKind() const;
  TqdArrowKind GetSecondArrowKind() const;
  // 0 with DIMTIH, else 2 with DIMTOH, else 1.
  int32_t GetTextHorizontalMode() const;
  // 0 for nullptr, else the kind of the block's name (19 for a user block).
  static TqdArrowKind ArrowKindOfBlock(const TqdDXFBlock* Block);

  // ---- setters (into the holder for writing)
  void SetArrowSize(double Value);
  void SetDimLineColor(const TqdColorCAD& Value);
  void SetExtLineColor(const TqdColorCAD& Value);
  void SetTextColor(const TqdColorCAD& Value);
  void SetDecimals(int32_t Value);
  void SetSeparateArrows(bool Value);
  void SetSuppressDimLine1(bool Value);
  void SetSuppressDimLine2(bool Value);
  void SetSuppressExtLine1(bool Value);
  void SetSuppressExtLine2(bool Value);
  void SetTextInsideHorizontal(bool Value);
  void SetTextOutsideHorizontal(bool Value);
  void SetExtLineExtension(double Value);
  void SetExtLineOffset(double Value);
  void SetLinearScale(double Value);
  void SetDimLineWeight(double Value);
  void SetExtLineWeight(double Value);
  void SetScale(double Value);
  void SetCenterMark(double Value);
  void SetTextHeight(double Value);
  void SetTextGap(double Value);
  void SetTextAbove(uint8_t Value);
  void SetTextStyle(TqdDXFStyle* Value);
  void SetTextInsideExt(int32_t Value);

  // ---- arrow setters
  // Slot Index (1..4; other indexes do nothing) of the holder for writing
  // takes Block; the reference lists of the old and new block follow; the
  // slot's kind byte becomes ArrowKindOfBlock of the slot's block.
  void SetArrowBlockOf(int32_t Index, TqdDXFBlock* Block);
  void SetArrowBlock(TqdDXFBlock* Block) { SetArrowBlockOf(1, Block); }
  void SetArrowBlock1(TqdDXFBlock* Block) { SetArrowBlockOf(2, Block); }
  void SetArrowBlock2(TqdDXFBlock* Block) { SetArrowBlockOf(3, Block); }
  void SetLeaderArrowBlock(TqdDXFBlock* Block) { SetArrowBlockOf(4, Block); }
  // Kinds -1 and 19 only store the kind byte; any other kind sets the arrow
  // block of that kind's name (SetArrowBlockNameOf).  A kind outside -1..20
  // counts as 0.
  void SetArrowKindOf(int32_t Kind, int32_t Index);
  void SetArrowKind(int32_t Kind) { SetArrowKindOf(Kind, 1); }
  void SetArrowKind1(int32_t Kind) { SetArrowKindOf(Kind, 2); }
  void SetArrowKind2(int32_t Kind) { SetArrowKindOf(Kind, 3); }
  void SetLeaderArrowKind(int32_t Kind) { SetArrowKindOf(Kind, 4); }
  // DIMBLK := CheckArrowIndex(Kind).
  void SetCheckedArrowKind(uint8_t Kind) { SetArrowKindOf(CheckArrowIndex(Kind), 1); }
  // An empty Name takes the name of Kind (unless Kind is -1).  With a
  // document and a name: the block of that name in BLOCKS, made there (an
  // arrow head of Kind, or of the name's kind for Kind -1) when missing,
  // becomes slot Index.  Without a document nothing changes.
  void SetArrowBlockNameOf(const std::string& Name, int32_t Index, int32_t Kind);
  // Gives the style the document, then SetArrowBlockNameOf(Name, Index, -1).
  void SetArrowBlockNameIn(int32_t Index, const std::string& Name, TqdDXFConverter* AConverter);
  // Every own slot holding Old takes New; true when any did.
  bool ReplaceArrowBlock(TqdDXFBlock* Old, TqdDXFBlock* New);
  // Called by a block that is being freed: every own slot holding Block
  // is emptied without touching the block or the kind bytes.
  void ForgetArrowBlock(const TqdDXFBlock* Block) noexcept;

  // ---- users (dimensions and leaders that refer to this style)
  // User joins the list (nothing when it is listed already).  A user is
  // listed by one style at a time: it leaves its former style first.
  void AddUser(TqdDimStyleUser* User);
  // User leaves the list; nothing when it is not listed here.
  void RemoveUser(TqdDimStyleUser* User) noexcept;
  int32_t GetUserCount() const noexcept { return static_cast<int32_t>(Users.size()); }
  TqdDimStyleUser* GetUser(int32_t Index) const noexcept {
    return Index >= 0 && Index < GetUserCount() ? Users[size_t(Index)] : nullptr;
  }

protected:
  // Slot Index (1..4) of this object takes Block: the old block loses this
  // object from its references unless another own slot still holds it, the
  // new one gets it; the kind byte follows the slot's block.
  void SetOwnArrowSlot(int32_t Index, TqdDXFBlock* Block);
  // The holder for reading.  Reading never changes the override set, so
  // the const getters may ask the (non-const) virtual holder.
  const TqdDXFDimensionStyle* ReadHolder(TqdDimensionVar Index) const {
    return const_cast<TqdDXFDimensionStyle*>(this)->GetValueHolder(Index, false);
  }
  TqdDimStyle& WriteVars(TqdDimensionVar Index) { return GetValueHolder(Index, true)->Vars; }
  // The kind byte of arrow slot Index (1..4) in its holder.
  TqdArrowKind OwnKindByte(int32_t Index) const noexcept;

  std::array<TqdDXFBlock*, 4> ArrowBlocks{};  // borrowed from BLOCKS
  TqdDimStyle Vars;
  TqdDXFStyle* TextStyle = nullptr;  // borrowed from STYLE
  std::vector<TqdDimStyleUser*> Users;  // borrowed; each knows its slot
};

// The dimension variables one dimension, leader or tolerance overrides.
// Variables outside Overrides are read live from ParentStyle.  Never added
// to a table: its owner makes it on demand and frees it.
class TqdDXFDimensionProperties : public TqdDXFDimensionStyle {
  QD_CLASS(TqdDXFDimensionProperties)
  TqdDXFDimensionProperties() = default;
  ~TqdDXFDimensionProperties() override;

  // ForWrite marks Index overridden.  A variable not overridden is read
  // from the parent (when there is one); otherwise from this object.
  TqdDXFDimensionStyle* GetValueHolder(TqdDimensionVar Index, bool ForWrite) override;
  // Drops every override and the parent; with a Style, all of Style is
  // copied in and Style becomes the parent.
  void SetParentStyle(TqdDXFDimensionStyle* Style) override;
  // The style copy, then no overrides and no parent; from another override
  // object its parent and overrides are taken over.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // With Data and any override: one 1070 item with the DXF group number and
  // one value item for each overridden variable that has a group number;
  // true then.
  bool GetExtData(TqdCADExtendedData* Data) override;

  TqdDXFDimensionStyle* GetParentStyle() const noexcept { return ParentStyle; }
  TqdDimensionVars GetOverrides() const noexcept { return Overrides; }
  bool IsOverridden(TqdDimensionVar V) const noexcept { return (Overrides & DimVarBit(V)) != 0; }
  // Style becomes the parent while the overrides and their values stay:
  // an override object made before its owner had a style follows that
  // style from now on in every variable it does not override.
  void AdoptParent(TqdDXFDimensionStyle* Style) noexcept {
    if (Style != this) ParentStyle = Style;
  }
  // The parent goes but the values stay: every variable not overridden
  // takes the parent's current value into this object; the overrides are
  // kept.  Nothing without a parent.
  void ReleaseParent();
  // Reads the overrides of an "ACAD" "DSTYLE" list as GetExtData writes
  // them (an entity's whole extended data may be given: the list is found
  // in it; other applications' items are passed over).  Each known number
  // with a value item of a fitting kind sets its variable as an override;
  // unknown numbers and ill-typed values are skipped.  Handles (text style,
  // arrow blocks) are resolved in the document, where one is set; a handle
  // that names nothing of the right kind is skipped.  The number of
  // variables set.
  int32_t ReadExtData(const TqdCADExtendedData& Data);

private:
  TqdDXFDimensionStyle* ParentStyle = nullptr;  // borrowed
  TqdDimensionVars Overrides = 0;
};

}  // namespace qd
