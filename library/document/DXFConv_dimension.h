#pragma once
// Dimensions: inserts of an anonymous block that holds the dimension's
// visible parts (extension lines, dimension-line halves, arrow heads, the
// measurement text and two definition points).  Drawing and export see only
// that block.
//
// The library builds the block itself for linear dimensions (rotated and
// aligned) whose block is missing or was built by the library earlier (its
// name contains "qdDim"); a dimension read with a block made elsewhere keeps
// that block.  The block holds drawing coordinates: the dimension's
// insertion point is the origin.
//
// Variables come from the dimension style through the per-dimension
// override object (DimProperties), made on first use with Style as parent.
// Style is borrowed from the DIMSTYLE table.

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_insert.h"
#include "document/DXFConv_dimstyle.h"

namespace qd {

class TqdDXFStyle;

class TqdDXFDimension : public TqdDXFInsert, public TqdDimStyleUser {
  QD_CLASS(TqdDXFDimension)
  // Bit 7 of DimType: the text position was chosen by the user.
  static constexpr uint8_t UserTextPosition = 128;

  TqdDXFDimension() = default;
  // Leaves its style's user list.
  ~TqdDXFDimension() override;

  // 1001 "ACAD", 1000 "DSTYLE", 1002 "{"; true.
  bool BeginExtData(TqdCADExtendedData* Data) override;
  // 1002 "}".
  void EndExtData(TqdCADExtendedData* Data) override;
  TqdEntType GetEntType() const override { return ceDimension; }
  // Without style the document's "STANDARD" dimension style; outside
  // document loading a dimension with its own block rebuilds it; then the
  // insert's load.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another dimension its points (not ArcDefPoint and
  // RadDefPoint), style, kind, text override, text rotation and overrides.
  // A library-made block (and its pending name) stays this dimension's, so
  // two dimensions never share one.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The dimension's own overrides (those of its override object) between
  // BeginExtData and EndExtData; nothing and false without overrides.
  bool GetExtData(TqdCADExtendedData* Data) override;
  // Reads overrides written by GetExtData back into the override object
  // (see TqdDXFDimensionProperties::ReadExtData); the number of variables
  // set.
  int32_t ReadExtData(const TqdCADExtendedData& Data);
  // The style went: no style any more; the override object keeps the
  // values it read from it.
  void DimStyleFreed(TqdDXFDimensionStyle* AStyle) override;
  // The block of a dimension holds drawing coordinates: always the origin.
  TFPoint GetBlockBasePoint() const override { return TFPoint{0, 0, 0}; }

  // ---- definition
  TFPoint GetArcDefPoint() const noexcept { return ArcDefPoint; }
  void SetArcDefPoint(const TFPoint& P) noexcept { ArcDefPoint = P; }
  TFPoint GetDefPoint() const noexcept { return DefPoint; }
  void SetDefPoint(const TFPoint& P) noexcept { DefPoint = P; }
  TFPoint GetLinDefPoint1() const noexcept { return LinDefPoint1; }
  void SetLinDefPoint1(const TFPoint& P) noexcept { LinDefPoint1 = P; }
  TFPoint GetLinDefPoint2() const noexcept { return LinDefPoint2; }
  void SetLinDefPoint2(const TFPoint& P) noexcept { LinDefPoint2 = P; }
  TFPoint GetMiddlePoint() const noexcept { return MiddlePoint; }
  void SetMiddlePoint(const TFPoint& P) noexcept { MiddlePoint = P; }
  TFPoint GetRadDefPoint() const noexcept { return RadDefPoint; }
  void SetRadDefPoint(const TFPoint& P) noexcept { RadDefPoint = P; }
  uint8_t GetDimType() const noexcept { return DimType; }
  void SetDimType(uint8_t Value) noexcept { DimType = Value; }
  const std::string& GetTextOverride() const noexcept { return TextOverride; }
  void SetTextOverride(const std::string& S) { TextOverride = S; }
  double GetTextRotation() const noexcept { return TextRotation; }
  void SetTextRotation(double Value) noexcept { TextRotation = Value; }
  TqdDXFDimensionStyle* GetStyle() const noexcept { return Style; }
  // Stores the style; an existing override object is re-parented (which
  // drops its overrides).
  void SetStyle(TqdDXFDimensionStyle* AStyle);
  // Made on first use with Style as parent.
  TqdDXFDimensionProperties* GetDimProperties();
  bool HasDimProperties() const noexcept { return static_cast<bool>(DimProperties); }

  // ---- variables through the override object
  double GetArrowSize() { return GetDimProperties()->GetArrowSize(); }
  TqdArrowKind GetFirstArrowKind() { return GetDimProperties()->GetFirstArrowKind(); }
  TqdArrowKind GetSecondArrowKind() { return GetDimProperties()->GetSecondArrowKind(); }
  TqdColorCAD GetDimLineColor() { return GetDimProperties()->GetDimLineColor(); }
  TqdColorCAD GetExtLineColor() { return GetDimProperties()->GetExtLineColor(); }
  TqdColorCAD GetTextColor() { return GetDimProperties()->GetTextColor(); }
  double GetDimLineWeight() { return GetDimProperties()->GetDimLineWeight(); }
  double GetExtLineWeight() { return GetDimProperties()->GetExtLineWeight(); }
  bool GetSuppressDimLine1() { return GetDimProperties()->GetSuppressDimLine1(); }
  bool GetSuppressDimLine2() { return GetDimProperties()->GetSuppressDimLine2(); }
  bool GetSuppressExtLine1() { return GetDimProperties()->GetSuppressExtLine1(); }
  bool GetSuppressExtLine2() { return GetDimProperties()->GetSuppressExtLine2(); }
  double GetExtLineExtension() { return GetDimProperties()->GetExtLineExtension(); }
  double GetExtLineOffset() { return GetDimProperties()->GetExtLineOffset(); }
  double GetLinearScale() { return GetDimProperties()->GetLinearScale(); }
  int32_t GetDecimals() { return GetDimProperties()->GetDecimals(); }
  int32_t GetTextHorizontalMode() { return GetDimProperties()->GetTextHorizontalMode(); }
  double GetTextHeight() { return GetDimProperties()->GetTextHeight(); }
  double GetTextGap() { return GetDimProperties()->GetTextGap(); }
  uint8_t GetTextAbove() { return GetDimProperties()->GetTextAbove(); }
  TqdDXFStyle* GetTextStyle() { return GetDimProperties()->GetTextStyle(); }
  // DIMGAP as an override.
  void SetTextGap(double Value) { GetDimProperties()->SetTextGap(Value); }

  // ---- the block
  // No block, or a block whose name contains "qdDim".
  bool HasOwnBlock() const;
  // "*qdDim" and the document's dimension-block counter; the counter grows
  // after each try until the name is free in BLOCKS.
  static void NewBlockName(TqdDXFConverter* AConverter, std::string& Name);
  // (Re)builds the block; TqdDimensionBlockBuilder (DXFConv_dimblock.h)
  // builds its content step by step.  Nothing
  // without document or BLOCKS, when MiddlePoint equals DefPoint in X and Y,
  // or for a non-linear dimension whose block was made elsewhere.  A block
  // the library built keeps its name; a pending name is used when it names
  // no block yet, else it adopts that block.
  void BuildBlock(TqdDXFConverter* AConverter);

private:
  TFPoint ArcDefPoint{0, 0, 0};
  TFPoint DefPoint{0, 0, 0};
  TqdDXFDimensionStyle* Style = nullptr;  // borrowed from DIMSTYLE
  uint8_t DimType = 0;
  TFPoint LinDefPoint1{0, 0, 0};
  TFPoint LinDefPoint2{0, 0, 0};
  TFPoint MiddlePoint{0, 0, 0};
  TFPoint RadDefPoint{0, 0, 0};
  std::string TextOverride;
  double TextRotation = 0.0;
  std::unique_ptr<TqdDXFDimensionProperties> DimProperties;
};

}  // namespace qd
