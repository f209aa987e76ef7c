#pragma once
// Table entities, their cells, cell styles and table styles.
//
// A table (TqdDXFAcadTable) is a grid of rows and columns whose cells carry
// a text, a field's value or a block, with per-row heights, per-column
// widths and merged cells.  Like an insert it is drawn through a block: the
// block "*TqdTbl<n>" is generated from the grid (fills, texts, border lines)
// by TqdAcadTableGenerator (DXFConv_field.h) whenever the table is loaded
// outside the document's loading phase.  Rows and columns are 0-based; rows
// grow downwards, so the grid lies below and right of the insertion point.
//
// Formatting comes either from the cell's own style or from the table style
// the table follows (StyleRef, an item of the document's TABLESTYLE table):
// a cell property is the cell's own where the cell's style sets it
// (PropertyMask; OverrideFlags for the text height and the borders) or where
// the table follows no style, else the table style's for the cell's row
// type (row 0 title, row 1 header, other rows data).
//
// Border indexes 0-5: 5 top, 1 right, 2 bottom, 4 left; 0 and 3 are the
// inside horizontal and vertical borders, which a cell never overrides.
//
// References that can outlive what they name are listed with it: a table
// style keeps the tables that follow it, a field the cells that show it
// (TqdUserList).  When the style or field is freed, each user drops its
// pointer and keeps what it holds itself (the table its own style copy, the
// cell its text), as a table without a style or a cell without a field.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_insert.h"
#include "document/DXFConv_tables.h"

namespace qd {

class TqdAcadTableCell;
class TqdDXFAcadTable;
class TqdDXFAcadTableStyle;
class TqdDXFField;
class TqdDXFStyle;

// The users of one referenced object, in the way a dimension style keeps
// its dimensions: each user records its slot here (a private int32_t
// UserSlot, -1 when unlisted, with this template as friend), so joining and
// leaving cost no search.  A user is listed by one object at a time.  The
// referenced object calls Release from its destructor, so no user keeps a
// pointer to it.
template <class TUser>
class TqdUserList {
public:
  TqdUserList() = default;
  TqdUserList(const TqdUserList&) = delete;
  TqdUserList& operator=(const TqdUserList&) = delete;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(Users.size()); }
  bool Has(const TUser* User) const noexcept {
    if (User == nullptr) return false;
    const int32_t Slot = User->UserSlot;
    return Slot >= 0 && size_t(Slot) < Users.size() && Users[size_t(Slot)] == User;
  }
  // Nothing when User is listed already.
  void Add(TUser* User) {
    if (User == nullptr || Has(User)) return;
    User->UserSlot = GetCount();
    Users.push_back(User);
  }
  // Nothing when User is not listed here; the last user moves into its slot.
  void Remove(TUser* User) noexcept {
    if (!Has(User)) return;
    TUser* Last = Users.back();
    Users[size_t(User->UserSlot)] = Last;
    Last->UserSlot = User->UserSlot;
    Users.pop_back();
    User->UserSlot = -1;
  }
  // The list empties; Forget(User) tells each former user.
  template <class TForget>
  void Release(TForget Forget) {
    std::vector<TUser*> Leaving;
    Leaving.swap(Users);
    for (TUser* U : Leaving) U->UserSlot = -1;
    for (TUser* U : Leaving) Forget(U);
  }

private:
  std::vector<TUser*> Users;  // borrowed
};

// One border of a cell or cell style.
struct TqdCellBorderParam {
  TqdColorCAD Color;
  double LineWeight;  // millimetres; -2 by block
  bool Visible;
};

// Row types of cell styles.
inline constexpr uint8_t rtData = 0;
inline constexpr uint8_t rtTitle = 1;
inline constexpr uint8_t rtHeader = 2;

// Property numbers of PropertyMask and of the effective-style rule.
inline constexpr int32_t cpAlignment = 0;
inline constexpr int32_t cpFillEnabled = 1;
inline constexpr int32_t cpTextStyle = 2;
inline constexpr int32_t cpTextColor = 3;
inline constexpr int32_t cpFillColor = 5;

// Border indexes.
inline constexpr int32_t cbInsideHorizontal = 0;
inline constexpr int32_t cbRight = 1;
inline constexpr int32_t cbBottom = 2;
inline constexpr int32_t cbInsideVertical = 3;
inline constexpr int32_t cbLeft = 4;
inline constexpr int32_t cbTop = 5;

// Border property kinds of the override mask.
inline constexpr int32_t bkColor = 0;
inline constexpr int32_t bkLineWeight = 1;
inline constexpr int32_t bkVisibility = 2;

// The formatting of one row type of a table style, or of one cell.
class TqdAcadTableCellStyle {
public:
  // Six visible borders by block, fill off in colour 7, top-centre
  // alignment, text by block with the default header's text height.
  TqdAcadTableCellStyle(TqdDXFAcadTableStyle* AOwner, uint8_t ARowType);
  TqdAcadTableCellStyle(const TqdAcadTableCellStyle&) = delete;
  TqdAcadTableCellStyle& operator=(const TqdAcadTableCellStyle&) = delete;

  // Owner, fill flag, borders, alignment, fill colour, property mask, text
  // style, text colour and height (not the row type).
  void Assign(const TqdAcadTableCellStyle& Source);

  static constexpr int32_t GetBorderCount() noexcept { return 6; }
  // Border getters answer the by-block visible border for an index outside
  // 0..5; the setters ignore such an index.
  void GetBorderColor(int32_t Border, TqdColorCAD& Color) const noexcept;
  double GetBorderLineWeight(int32_t Border) const noexcept;
  bool GetBorderVisible(int32_t Border) const noexcept;
  void SetBorderColor(int32_t Border, const TqdColorCAD& Color) noexcept;
  void SetBorderLineWeight(int32_t Border, double Value) noexcept;
  void SetBorderVisible(int32_t Border, bool Value) noexcept;
  // False above 7.
  bool IsPropertySet(int32_t Prop) const noexcept { return Prop >= 0 && Prop <= 7 && (PropertyMask >> Prop) & 1; }
  // Prop joins (or leaves) the properties this style sets itself.
  void SetPropertySet(int32_t Prop, bool Value) noexcept;

  TqdDXFAcadTableStyle* GetOwner() const noexcept { return Owner; }
  void SetOwner(TqdDXFAcadTableStyle* Value) noexcept { Owner = Value; }
  bool GetFillEnabled() const noexcept { return FillEnabled; }
  void SetFillEnabled(bool Value) noexcept { FillEnabled = Value; }
  int32_t GetAlignment() const noexcept { return Alignment; }
  void SetAlignment(int32_t Value) noexcept { Alignment = Value; }
  uint8_t GetRowType() const noexcept { return RowType; }
  const TqdColorCAD& GetFillColor() const noexcept { return FillColor; }
  void SetFillColor(const TqdColorCAD& Value) noexcept { FillColor = Value; }
  uint8_t GetPropertyMask() const noexcept { return PropertyMask; }
  void SetPropertyMask(uint8_t Value) noexcept { PropertyMask = Value; }
  const TqdColorCAD& GetTextColor() const noexcept { return TextColor; }
  void SetTextColor(const TqdColorCAD& Value) noexcept { TextColor = Value; }
  double GetTextHeight() const noexcept { return TextHeight; }
  void SetTextHeight(double Value) noexcept { TextHeight = Value; }
  TqdDXFStyle* GetTextStyle() const noexcept { return TextStyle; }
  void SetTextStyle(TqdDXFStyle* Value) noexcept { TextStyle = Value; }

private:
  TqdDXFAcadTableStyle* Owner;  // borrowed
  bool FillEnabled = false;
  std::array<TqdCellBorderParam, 6> Borders;
  int32_t Alignment = 2;
  uint8_t RowType;
  TqdColorCAD FillColor;
  uint8_t PropertyMask = 0;
  TqdColorCAD TextColor;
  double TextHeight;
  TqdDXFStyle* TextStyle = nullptr;  // borrowed from STYLE
};

// An item of the TABLESTYLE table: three cell styles (data, title, header)
// and the cell margins.
class TqdDXFAcadTableStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFAcadTableStyle)
  TqdDXFAcadTableStyle();
  // Every table following this style forgets it.
  ~TqdDXFAcadTableStyle() override;

  // Inherited; every cell style without a text style gets the document's
  // "STANDARD" text style.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another table style its cell styles, description,
  // flow direction, suppression flags and margins.
  void AssignEntity(const TqdDXFEntity* Source) override;

  // The cell style of RowType (0 data, 1 title, 2 header); the data style
  // for any other value.
  TqdAcadTableCellStyle* GetCellStyle(uint8_t RowType) const noexcept;
  void AssignCellStyle(uint8_t RowType, const TqdAcadTableCellStyle& Source);

  const std::string& GetDescriptionText() const noexcept { return Description; }
  void SetDescription(const std::string& Value) { Description = Value; }
  int32_t GetFlowDirection() const noexcept { return FlowDirection; }
  void SetFlowDirection(int32_t Value) noexcept { FlowDirection = Value; }
  uint8_t GetSuppressHeader() const noexcept { return SuppressHeader; }
  void SetSuppressHeader(uint8_t Value) noexcept { SuppressHeader = Value; }
  double GetHorzCellMargin() const noexcept { return HorzCellMargin; }
  void SetHorzCellMargin(double Value) noexcept { HorzCellMargin = Value; }
  uint8_t GetSuppressTitle() const noexcept { return SuppressTitle; }
  void SetSuppressTitle(uint8_t Value) noexcept { SuppressTitle = Value; }
  double GetVertCellMargin() const noexcept { return VertCellMargin; }
  void SetVertCellMargin(double Value) noexcept { VertCellMargin = Value; }
  // The tables whose StyleRef is this style (they join through SetStyleRef).
  const TqdUserList<TqdDXFAcadTable>& GetUsers() const noexcept { return Users; }

private:
  friend class TqdDXFAcadTable;
  TqdUserList<TqdDXFAcadTable> Users;
  std::array<std::unique_ptr<TqdAcadTableCellStyle>, 3> CellStyles;
  std::string Description;
  int32_t FlowDirection = 0;
  uint8_t SuppressHeader = 0;
  double HorzCellMargin = 0.06;
  uint8_t SuppressTitle = 0;
  double VertCellMargin = 0.06;
};

// One cell of a table.  Made by the table (GetCell); owned by it.
class TqdAcadTableCell {
public:
  // Text cell at (ACol, ARow), a main cell spanning itself, with an own
  // style of the row type of ARow owned by the table's own style copy.
  TqdAcadTableCell(TqdDXFAcadTable* ATable, int32_t ACol, int32_t ARow);
  TqdAcadTableCell(const TqdAcadTableCell&) = delete;
  TqdAcadTableCell& operator=(const TqdAcadTableCell&) = delete;
  // Leaves its field's users.
  ~TqdAcadTableCell();

  // Every value (own style assigned, field included), then the border
  // flags brought up to date.  Table, column and row stay.
  void Assign(const TqdAcadTableCell& Source);

  // ---- merging
  bool IsMainCell() const noexcept { return Merged == 0; }
  void SetMainCell(bool Value) noexcept { Merged = Value ? 0 : 1; }
  bool HasMergeOffset() const noexcept { return ColOffset > 0 || RowOffset > 0; }
  // The cell itself for a main cell; a covered cell searches its table for
  // the main cell whose merge covers it (nullptr when there is none).
  TqdAcadTableCell* GetMainCell();
  int32_t GetRowSpan() const noexcept { return RowSpan; }
  void SetRowSpan(int32_t Value) noexcept { RowSpan = Value; }
  int32_t GetColSpan() const noexcept { return ColSpan; }
  void SetColSpan(int32_t Value) noexcept { ColSpan = Value; }
  int32_t GetColOffset() const noexcept { return ColOffset; }
  int32_t GetRowOffset() const noexcept { return RowOffset; }
  void SetMergeOffsets(int32_t ACol, int32_t ARow) noexcept {
    ColOffset = ACol;
    RowOffset = ARow;
  }
  // The cell's place in its table; the table renumbers its cells when rows
  // or columns are inserted or deleted.
  void SetPosition(int32_t ACol, int32_t ARow) noexcept {
    Column = ACol;
    Row = ARow;
  }

  // ---- geometry (table coordinates: X right from 0, Y down from 0)
  // Left = sum of the widths before the column, Right = Left + width;
  // Top = -(sum of the heights before the row), Bottom = Top - height.
  void GetCellRect(TFRect& Rect) const;
  // A main cell's rectangle extended over ColSpan columns and RowSpan rows.
  void GetMergedRect(TFRect& Rect) const;

  // ---- effective formatting
  bool HasTableStyle() const noexcept;
  // Row 0: 1 (title); row 1: 2 (header); other rows: 0 (data).
  uint8_t GetRowType() const noexcept;
  // The table style's cell style of the row type; nullptr without style.
  TqdAcadTableCellStyle* GetTableCellStyle() const noexcept;
  bool IsPropertyOverridden(int32_t Prop) const noexcept { return Style->IsPropertySet(Prop); }
  // The own style when it sets Prop or the table follows no style, else the
  // table style's cell style.
  const TqdAcadTableCellStyle& GetEffectiveStyle(int32_t Prop) const noexcept;
  int32_t GetAlignment() const noexcept { return GetEffectiveStyle(cpAlignment).GetAlignment(); }
  bool IsFillEnabled() const noexcept { return GetEffectiveStyle(cpFillEnabled).GetFillEnabled(); }
  TqdDXFStyle* GetTextStyle() const noexcept { return GetEffectiveStyle(cpTextStyle).GetTextStyle(); }
  TqdColorCAD GetTextColor() const noexcept { return GetEffectiveStyle(cpTextColor).GetTextColor(); }
  TqdColorCAD GetFillColor() const noexcept { return GetEffectiveStyle(cpFillColor).GetFillColor(); }
  // The own style's with OverrideFlags bit 32 or without a table style.
  double GetTextHeight() const noexcept;

  // The OverrideFlags bit of Kind (0 colour, 1 line weight, 2 visibility)
  // for Border: 64 << (Kind * 4) << Shift(Border), Shift 0 top, 1 right,
  // 2 bottom, 3 left; 0 for the inside borders and any other index.
  static int32_t BorderOverrideMask(int32_t Kind, int32_t Border) noexcept;
  // The FlagValue bit of Border: top 1, right 2, bottom 4, left 8; 0 else.
  static int32_t GetBorderFlagBit(int32_t Border) noexcept;
  // The mask bit is set, or Border is an inside border.
  bool IsBorderPropertyOverridden(int32_t Kind, int32_t Border) const noexcept;
  bool IsBorderColorOverridden(int32_t Border) const noexcept { return IsBorderPropertyOverridden(bkColor, Border); }
  bool IsBorderLineWeightOverridden(int32_t Border) const noexcept {
    return IsBorderPropertyOverridden(bkLineWeight, Border);
  }
  bool IsBorderVisibilityOverridden(int32_t Border) const noexcept {
    return IsBorderPropertyOverridden(bkVisibility, Border);
  }
  // From the own style where that kind is overridden for Border or the
  // table follows no style, else from the table style's cell style.
  void GetBorderColor(int32_t Border, TqdColorCAD& Color) const noexcept;
  double GetBorderLineWeight(int32_t Border) const noexcept;
  bool GetBorderVisible(int32_t Border) const noexcept;
  // Equal visibility, colour record and line weight (exactly).
  bool SameBorder(int32_t Border, const TqdAcadTableCell& Other, int32_t OtherBorder) const noexcept;
  // Sets Border's FlagValue bit when any of its kinds is overridden, else
  // clears it.
  void UpdateBorderFlag(int32_t Border) noexcept;

  // ---- values
  TqdDXFAcadTable* GetTable() const noexcept { return Table; }
  TqdAcadTableCellStyle* GetStyle() const noexcept { return Style.get(); }
  int32_t GetColumn() const noexcept { return Column; }
  int32_t GetRow() const noexcept { return Row; }
  int32_t GetAutofit() const noexcept { return Autofit; }
  void SetAutofit(int32_t Value) noexcept { Autofit = Value; }
  TqdDXFField* GetField() const noexcept { return Field; }
  // The cell moves from the old field's users to Value's.
  void SetField(TqdDXFField* Value);
  int32_t GetFlagValue() const noexcept { return FlagValue; }
  void SetFlagValue(int32_t Value) noexcept { FlagValue = Value; }
  uint8_t GetCellType() const noexcept { return CellType; }
  void SetCellType(uint8_t Value) noexcept { CellType = Value; }
  int32_t GetOverrideFlags() const noexcept { return OverrideFlags; }
  void SetOverrideFlags(int32_t Value) noexcept { OverrideFlags = Value; }
  float GetRotation() const noexcept { return Rotation; }
  void SetRotation(float Value) noexcept { Rotation = Value; }
  const std::string& GetText() const noexcept { return Text; }
  void SetText(const std::string& Value) { Text = Value; }
  int32_t GetVirtualEdge() const noexcept { return VirtualEdge; }
  void SetVirtualEdge(int32_t Value) noexcept { VirtualEdge = Value; }

private:
  friend class TqdDXFAcadTable;
  friend class TqdDXFField;  // a freed field clears Field
  template <class>
  friend class TqdUserList;
  int32_t UserSlot = -1;   // in Field's users
  TqdDXFAcadTable* Table;  // the owner
  int32_t Autofit = 0;
  std::unique_ptr<TqdAcadTableCellStyle> Style;
  int32_t Column;
  TqdDXFField* Field = nullptr;  // borrowed from the document's fields; listed there
  int32_t FlagValue = 0;
  uint8_t CellType = 1;
  int32_t RowSpan = 1;
  uint8_t Merged = 0;
  int32_t ColSpan = 1;
  int32_t OverrideFlags = 0;
  float Rotation = 0.0f;
  int32_t Row;
  int32_t ColOffset = 0;
  int32_t RowOffset = 0;
  std::string Text;
  int32_t VirtualEdge = 0;
};

// Callback of ForEachCellInRect: false stops the walk.
using TqdTableCellProc = std::function<bool(void* Arg, int32_t Col, int32_t Row, void* Data)>;

class TqdDXFAcadTable : public TqdDXFInsert {
  QD_CLASS(TqdDXFAcadTable)
  static constexpr std::string_view BlockPrefix = "*TqdTbl";

  TqdDXFAcadTable();
  // Leaves its style's users.
  ~TqdDXFAcadTable() override;

  TqdEntType GetEntType() const override { return ceAcadTable; }
  // Scale 1 and rotation 0; merges rebuilt from the main cells' spans;
  // every cell made and its border flags brought up to date; outside the
  // document's loading phase a table with its own kind of block gets it
  // generated; then the insert's load.
  void Loaded(TqdDXFConverter* AConverter) override;
  // The insert's copy; from another table its style reference (this table
  // joins the style's users), own style, size, heights, widths and cells.  A generated block stays this table's
  // (also when the copy fails part-way), so copies never share one.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Widths, heights and rows go, the cells with them when FreeItems (the
  // table owns its cells: they always go).
  void Clear(bool FreeItems) override;
  virtual void SetTableFlags(int32_t Value) { TableFlags = Value; }
  int32_t GetTableFlags() const noexcept { return TableFlags; }

  // ---- grid
  int32_t GetRowCount() const noexcept { return static_cast<int32_t>(RowHeights.size()); }
  int32_t GetColumnCount() const noexcept { return static_cast<int32_t>(ColumnWidths.size()); }
  // The stored height; past the end the last one, or with no rows the
  // document's TEXTSIZE + 0.12; 0 for a negative row.
  double GetRowHeight(int32_t ARow) const noexcept;
  // As GetRowHeight, with 10 x (TEXTSIZE + 0.12) as the default.
  double GetColumnWidth(int32_t Col) const noexcept;
  double GetRowHeightOrColumnWidth(bool IsRow, int32_t Index) const noexcept {
    return IsRow ? GetRowHeight(Index) : GetColumnWidth(Index);
  }
  // Raise EListError for an index outside the table.
  void SetRowHeight(int32_t ARow, double H);
  void SetColumnWidth(int32_t Col, double W);
  // The cell at (Col, Row), made on first use.  An index outside the table
  // raises EListError (so a write never lands in another cell).
  TqdAcadTableCell* GetCell(int32_t Col, int32_t ARow);
  // The cell, or nullptr for an index outside the table; never makes one.
  TqdAcadTableCell* FindCell(int32_t Col, int32_t ARow) const noexcept;
  // The cell at (Col, Row) takes Source's values.
  void AssignCell(int32_t Col, int32_t ARow, const TqdAcadTableCell& Source);
  void InsertColumn(int32_t Col);
  void InsertRow(int32_t ARow);
  int32_t AddColumn();
  int32_t AddRow();
  void DeleteColumn(int32_t Col);
  void DeleteRow(int32_t ARow);
  void DeleteColumns(int32_t First, int32_t Last);
  void DeleteRows(int32_t First, int32_t Last);
  // Rows first, then columns: surplus ones go from the end, missing ones
  // are appended.  Negative counts count as 0.
  void SetSize(int32_t Cols, int32_t Rows);
  // Marks the rectangle (Col, Row)-(Col + ExtraCols, Row + ExtraRows),
  // clipped to the table: its top-left cell becomes the main cell with the
  // spans, the others covered; every cell of it gets its distance to the
  // last column and row.
  void MergeCells(int32_t Col, int32_t ARow, int32_t ExtraCols, int32_t ExtraRows);
  // Proc(Arg, Col, Row, Data) row by row over Rect (Left..Right columns,
  // Top..Bottom rows) until it answers false; true when all answered true
  // or Proc is empty.
  bool ForEachCellInRect(const TRect& Rect, void* Data, const TqdTableCellProc& Proc, void* Arg);
  bool ForEachCell(void* Data, const TqdTableCellProc& Proc, void* Arg);

  // ---- styles
  TqdDXFAcadTableStyle* GetStyle() const noexcept { return Style.get(); }
  void AssignStyle(const TqdDXFAcadTableStyle* AStyle);
  TqdDXFAcadTableStyle* GetStyleRef() const noexcept { return StyleRef; }
  // The table moves from the old style's users to Value's.
  void SetStyleRef(TqdDXFAcadTableStyle* Value);

  // ---- the block
  // "*TqdTbl" and the document's table-block counter, incremented first and
  // again while BLOCKS already has a block of that name.
  static void NewBlockName(TqdDXFEntity* Entity, TqdDXFConverter* AConverter, std::string& Name);
  // A new block, named by NewBlockName, added to BLOCKS and made Entity's
  // block.  Nothing without a document or BLOCKS.
  static void CreateBlock(TqdDXFAcadTable* Entity, TqdDXFConverter* AConverter);
  // No block, or a block whose name starts with "*TqdTbl".
  bool HasOwnBlock() const;

private:
  friend class TqdDXFAcadTableStyle;  // a freed style clears StyleRef
  template <class>
  friend class TqdUserList;
  int32_t UserSlot = -1;  // in StyleRef's users
  std::vector<double> ColumnWidths;
  int32_t TableFlags = 0;
  std::unique_ptr<TqdDXFAcadTableStyle> Style;  // the table's own copy
  std::vector<double> RowHeights;
  std::vector<std::vector<std::unique_ptr<TqdAcadTableCell>>> Rows;
  TqdDXFAcadTableStyle* StyleRef = nullptr;  // borrowed from TABLESTYLE; listed there
};

}  // namespace qd
