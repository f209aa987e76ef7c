#pragma once
// Leaders: a path of vertices, straight or a spline, with an arrow head at
// the first vertex.
//
// The vertices are the spline's control points.  The arrow is an insert of
// the arrow block, owned by the leader and never added to a block: the
// leader's iteration walks it after the path.  Arrow size, scale and arrow
// block come from the dimension style through the per-leader override
// object (DimProperties), made on first use with DimStyle as parent.
// DimStyle is borrowed from the DIMSTYLE table; the style lists the leader
// among its users, so a style that goes leaves no leader pointing at it.

#include <cstdint>
#include <memory>

#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimstyle.h"

namespace qd {

class TqdDXFInsert;

class TqdDXFLeader : public TqdDXFSpline, public TqdDimStyleUser {
  QD_CLASS(TqdDXFLeader)
  // Arrow head on, a new arrow insert.
  TqdDXFLeader();
  ~TqdDXFLeader() override;

  // The spline's list without its curve definition (degree, lists,
  // tangents, point), plus TqdArrowSize (DIMASZ through the overrides).
  TqdListAutoDeleted* GetProperties() override;
  // The spline's, then TqdArrowSize through SetArrowSize.
  bool SetProperty(TqdObject* P) override;
  // 1001 "ACAD", 1000 "DSTYLE", 1002 "{"; true.
  bool BeginExtData(TqdCADExtendedData* Data) override;
  // 1002 "}".
  void EndExtData(TqdCADExtendedData* Data) override;
  TqdEntType GetEntType() const override { return ceLeader; }
  // The path as a spline entity; then, when the leader and its arrow are
  // visible, the arrow insert, expanded directly (the document's
  // ExpandInsertsDirectly set for that call).  The answer is the arrow's.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Style, first and last point, arrow direction, the knots of a spline
  // path, the spline's load, then the arrow (see the source).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Also the arrow's colour.
  void SetColorCAD(const TqdColorCAD& Color) override;
  // Also the arrow's visibility.
  void SetVisible(bool Value) override;
  // The spline's copy; from another leader its arrow flag, style, path kind
  // and overrides (the arrow drops its block and takes it again on load).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Between BeginExtData and EndExtData: 40 DIMSCALE and 41 DIMASZ (through
  // the overrides) and, with a document and an arrow block, 341 and the
  // handle of that block's record.  True when Data holds any item.
  bool GetExtData(TqdCADExtendedData* Data) override;
  // The style went: no style any more; overrides keep the values they read.
  void DimStyleFreed(TqdDXFDimensionStyle* Style) override;

  // ---- definition
  uint8_t GetArrowHeadFlag() const noexcept { return ArrowHeadFlag; }
  void SetArrowHeadFlag(uint8_t Value) noexcept { ArrowHeadFlag = Value; }
  uint8_t GetSplinePath() const noexcept { return SplinePath; }
  void SetSplinePath(uint8_t Value) noexcept { SplinePath = Value; }
  TFPoint GetFirstPoint() const noexcept { return FirstPoint; }
  TFPoint GetLastPoint() const noexcept { return LastPoint; }
  TqdDXFInsert* GetArrowInsert() const noexcept { return ArrowInsert.get(); }
  void AddVertex(const TFPoint& P) { ControlPoints.Add(P); }

  TqdDXFDimensionStyle* GetDimStyle() const noexcept { return DimStyle; }
  // Stores the style; an existing override object is re-parented (which
  // drops its overrides).
  void SetDimStyle(TqdDXFDimensionStyle* Style);
  // Made on first use with DimStyle as parent.
  TqdDXFDimensionProperties* GetDimProperties();
  bool HasDimProperties() const noexcept { return static_cast<bool>(DimProperties); }

  // ---- variables through the override object
  double GetArrowSize() { return GetDimProperties()->GetArrowSize(); }
  double GetScale() { return GetDimProperties()->GetScale(); }
  TqdArrowKind GetLeaderArrowKind() { return GetDimProperties()->GetLeaderArrowKind(); }
  TqdDXFBlock* GetArrowBlock1() { return GetDimProperties()->GetArrowBlock1(); }
  void SetScale(double Value) { GetDimProperties()->SetScale(Value); }
  // DIMASZ, and DIMSCALE 1 as well (both overrides).
  void SetArrowSize(double Value);
  // DIMLDRBLK by kind; the arrow drops its block as with SetLeaderArrowBlock.
  void SetLeaderArrowKind(int32_t Kind);
  void SetArrowBlock(TqdDXFBlock* Block) { GetDimProperties()->SetArrowBlock(Block); }
  void SetArrowBlock1(TqdDXFBlock* Block) { GetDimProperties()->SetArrowBlock1(Block); }
  void SetArrowBlock2(TqdDXFBlock* Block) { GetDimProperties()->SetArrowBlock2(Block); }
  // DIMLDRBLK; the arrow drops its block, so the next load takes the new one.
  void SetLeaderArrowBlock(TqdDXFBlock* Block);
  void SetTextStyle(TqdDXFStyle* Style) { GetDimProperties()->SetTextStyle(Style); }

  // Completes the path from a reader's leader data: without NoExtension the
  // last vertex is repeated and the one before it moves by the arrow length
  // along Direction (negated unless HookDirection is 1); with HookFlag 1 or
  // more a hook runs back by TextHeight + TextWidth along that direction.
  void AddHookLine(bool NoExtension, int32_t HookDirection, double TextHeight, double TextWidth,
                   int32_t HookFlag, const TFPoint& Direction);

private:
  // The arrow insert's layer, visibility, block, rotation, scale, colour and
  // position; its box joins the leader's.
  void UpdateArrow(TqdDXFConverter* AConverter, int32_t ArrowIndex, double Rotation);

  uint8_t ArrowHeadFlag = 1;
  TFPoint FirstPoint{0, 0, 0};
  TqdDXFDimensionStyle* DimStyle = nullptr;  // borrowed from DIMSTYLE
  std::unique_ptr<TqdDXFInsert> ArrowInsert;
  uint8_t SplinePath = 0;
  std::unique_ptr<TqdDXFDimensionProperties> DimProperties;
  TFPoint LastPoint{0, 0, 0};
};

}  // namespace qd
