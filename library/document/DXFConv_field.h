#pragma once
// Fields, dictionaries and the table generator.
//
// - TqdDXFOwneredItem: a table item that remembers its owner object and an
//   index on the owner's side.
// - TqdDXFDictionary and TqdDXFFieldList: named dictionary objects; the
//   field list is the dictionary of a drawing's fields and owns them.
// - TqdDXFField: the source of an automatically computed text (evaluator,
//   expression, format, child fields, cached values in extended data: group
//   code 301 holds the cached value text) with its field code.
// - TqdAcadTableGenerator: builds the anonymous block of a table entity
//   (DXFConv_table.h) from its grid: a solid for every filled cell, a
//   multiline text for every cell text (field cells take the value cached in
//   a child field) and border lines merged along the grid lines.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_table.h"
#include "document/DXFConv_tables.h"
#include "foundation/ExtData.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFMText;
class TqdDXFSolid;

class TqdDXFOwneredItem : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFOwneredItem)
  TqdDXFOwneredItem() = default;
  // Owner index 0 and no owner first.
  ~TqdDXFOwneredItem() override;

  // Inherited, then the owner and owner index.
  void AssignEntity(const TqdDXFEntity* Source) override;
  virtual TObject* GetOwner() const { return Owner; }
  virtual void SetOwner(TObject* AOwner) { Owner = AOwner; }
  int32_t GetOwnerIndex() const noexcept { return OwnerIndex; }
  void SetOwnerIndex(int32_t Value) noexcept { OwnerIndex = Value; }

private:
  TObject* Owner = nullptr;  // borrowed
  int32_t OwnerIndex = 0;
};

class TqdDXFDictionary : public TqdDXFGroup {
  QD_CLASS(TqdDXFDictionary)
  TqdDXFDictionary() = default;

  std::string GetName() const override { return Name; }
  // Leaves its owner's children, takes the name and joins them again, so
  // the owner's name order stays right.
  void SetName(const std::string& S) override;
  // The name; the inherited description when it is empty.
  std::string GetDescription() const override;
  // Inherited; the source's name through SetName.
  void AssignEntity(const TqdDXFEntity* Source) override;

  TqdDXFEntity* GetOwner() const noexcept { return Owner; }
  void SetOwner(TqdDXFEntity* Value) noexcept { Owner = Value; }

private:
  TqdDXFEntity* Owner = nullptr;  // the container that holds the dictionary
  std::string Name;
};

class TqdDXFFieldList : public TqdDXFDictionary {
  QD_CLASS(TqdDXFFieldList)
  TqdDXFFieldList() = default;
  // The field at Index leaves the list and every remaining field's child
  // list; its child fields, which the list owns, leave the list as well and
  // are freed (with their own children).  The field itself is returned to
  // the caller, not freed.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
};

class TqdDXFField : public TqdDXFOwneredItem {
  QD_CLASS(TqdDXFField)
  TqdDXFField();
  // Every cell showing this field forgets it.
  ~TqdDXFField() override;

  // Inherited; with an empty field code the code is built from the parts,
  // else the parts are read back from the code (see the source).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another field its data, a copy of each child field
  // (added to the source's owner when it has one, else kept by this field),
  // evaluator, expression, code, format flag, references and format.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // FieldCode, a blank, the inherited description.
  std::string GetDescription() const override;

  // FieldCode := "\" + Evaluator for an evaluator starting with "Ac", then
  // "(" + Expression + ")" for "AcExpr" or the expression, then " \f" with
  // HasFormat and the quoted Format when there is one.
  void BuildFieldCode();

  TqdCADExtendedData& GetValues() noexcept { return *Values; }
  const TqdCADExtendedData& GetValues() const noexcept { return *Values; }
  TqdCADExtendedData& GetData() noexcept { return *Data; }
  // Child fields (borrowed: they belong to the field list).
  std::vector<TqdDXFField*>& GetChildFields() noexcept { return Children; }
  const std::vector<TqdDXFField*>& GetChildFields() const noexcept { return Children; }
  std::vector<TObject*>& GetReferences() noexcept { return References; }
  const std::string& GetEvaluator() const noexcept { return Evaluator; }
  void SetEvaluator(const std::string& Value) { Evaluator = Value; }
  const std::string& GetExpression() const noexcept { return Expression; }
  void SetExpression(const std::string& Value) { Expression = Value; }
  const std::string& GetFieldCode() const noexcept { return FieldCode; }
  void SetFieldCode(const std::string& Value) { FieldCode = Value; }
  uint8_t GetHasFormat() const noexcept { return HasFormat; }
  void SetHasFormat(uint8_t Value) noexcept { HasFormat = Value; }
  const std::string& GetFormat() const noexcept { return Format; }
  void SetFormat(const std::string& Value) { Format = Value; }
  // The cells whose field this is (they join through SetField).
  const TqdUserList<TqdAcadTableCell>& GetUsers() const noexcept { return Users; }

private:
  friend class TqdAcadTableCell;
  TqdUserList<TqdAcadTableCell> Users;
  std::unique_ptr<TqdCADExtendedData> Values;
  std::vector<TqdDXFField*> Children;
  std::unique_ptr<TqdCADExtendedData> Data;
  std::string Evaluator;
  std::string Expression;
  std::string FieldCode;
  uint8_t HasFormat = 0;
  std::vector<TObject*> References;  // borrowed
  std::string Format;
  // Child copies that no owner took (a copied field without owner).
  std::vector<std::unique_ptr<TqdDXFField>> OwnedChildren;
};

// Builds the block of one table.  Used by TqdDXFAcadTable::Loaded.
class TqdAcadTableGenerator {
public:
  TqdAcadTableGenerator(TqdDXFConverter* AConverter, TqdDXFAcadTable* ATable);
  ~TqdAcadTableGenerator();
  TqdAcadTableGenerator(const TqdAcadTableGenerator&) = delete;
  TqdAcadTableGenerator& operator=(const TqdAcadTableGenerator&) = delete;

  // The table's own kind of block filled anew (made when missing); nullptr
  // for a table whose block was made elsewhere or without a document.
  TqdDXFBlock* Generate();
  // The text of Cell placed in its merged rectangle by the cell's alignment,
  // within the table style's margins.  Loaded once to lay it out; announced
  // to the document with Notify and loaded again with Load.
  std::unique_ptr<TqdDXFMText> MakeCellText(const TqdAcadTableCell& Cell, bool Notify, bool Load);
  // The border lines of the horizontal grid lines (Rows) or of the vertical
  // ones, appended to List: one line per run of equal visible borders; an
  // invisible border gives a line on layer "DEFPOINTS" in colour 8; no line
  // runs inside a merged cell.
  void AddBorderLines(std::vector<std::unique_ptr<TqdDXFEntity>>& List, bool Rows);
  // A solid in the cell's fill colour over R.
  static std::unique_ptr<TqdDXFSolid> AddCellFill(const TqdAcadTableCell& Cell, const TFRect& R);

private:
  // One cell edge along a grid line.
  struct TSegment {
    int32_t Id;                    // run number: 0 not drawn, -1 invisible
    const TqdAcadTableCell* Cell;  // whose border it shows
    int32_t Border;
    int32_t Inside;  // remaining merge distance: 1 or more inside a merge
  };
  // The text of a field cell: the cached value of the child field its code
  // names; false when the field names none that exists.
  static bool FieldCellText(const TqdAcadTableCell& Cell, std::string& Text);
  // The cell's merged rectangle from the running sums of the widths and
  // heights (Cell.GetMergedRect adds them up for every call).
  TFRect MergedRect(const TqdAcadTableCell& Cell) const;

  TqdDXFConverter* Doc;
  TqdDXFAcadTable* Table;
  std::vector<TSegment> Grid;  // reused from one grid line to the next
  // Left edge of each column and top edge of each row (minus the sums of
  // the heights before it), plus the far edge; filled by Generate.
  std::vector<double> ColumnX, RowY;
};

}  // namespace qd
