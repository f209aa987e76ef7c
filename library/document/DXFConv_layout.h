#pragma once
// Layouts and viewport table entries.
//
// A drawing has one model layout and any number of paper layouts.  A layout
// refers to the block that holds its entities (BLOCKS owns the block), owns
// its plot settings and keeps the extents of its visible entities; walking
// a layout is the start of every drawing or export walk.  The VPORT entry
// "*ACTIVE" gives the document its view direction, height and twist.

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_plot.h"
#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFBlock;

class TqdDXFLayout : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFLayout)
  // SpaceFlag values.
  static constexpr uint8_t ModelSpace = 1;
  static constexpr uint8_t PaperSpace = 2;

  // Named "Model", model space, identity matrix, empty box, no block, new
  // plot settings.
  TqdDXFLayout();
  // Frees the plot settings, never the block.
  ~TqdDXFLayout() override;

  // The layout's block; made on demand (see GetBlock).
  TqdDXFBlock* GetBlock();
  TqdDXFBlock* GetBlockIfAny() const noexcept { return Block; }
  // The block's layout-block mark moves from the old block to the new one.
  void SetBlock(TqdDXFBlock* ABlock);
  // "*[" + name + "]": the name of a block made for the layout.
  std::string GetBlockName() const { return "*[" + Name + "]"; }

  // Child operations reach the block.  Adding makes the block when the
  // layout has a document; without block and document nothing is added.
  int32_t GetCount() const override;
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  using TqdDXFEntity::AddEntity;
  int32_t AddEntity(TqdDXFEntity* Entity) override;
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  int32_t IndexOfName(const std::string& AName) const override;
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  void Clear(bool FreeItems) override;

  TFRect GetBox() const override { return Box; }
  std::string GetDescription() const override;
  std::string GetName() const override { return Name; }
  // Stores the name; the block keeps its own.
  void SetName(const std::string& S) override { Name = S; }
  // Inherited; from another layout its name, its limits and a copy of its
  // plot settings.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The block's record is loaded; plot settings named by a page setup are
  // taken from the object of that name in OBJECTS (when it is another
  // object); the extents are computed; then the document is set.
  void Loaded(TqdDXFConverter* AConverter) override;
  // The start of a walk: the document's drawing state is reset (no insert,
  // identity block transform, colour BYLAYER, scales to be computed, the
  // continuous block pattern), then the block's children are walked.  The
  // drawing state the walk found is put back when it ends, also when an
  // exception passes.  Returns 0.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;

  // Box := the union of the boxes of the entities that count, in order.
  // Left out are objects of kind 0, points while the document's PDMODE is
  // not 0, invisible entities, and entities on a layer that is off or
  // frozen (a viewport always counts), except an insert on a layer that is
  // switched off but not frozen whose block has a child on a layer that is
  // on, not frozen and not frozen for the current viewport.  The block's
  // loaded mark is cleared so that entities can be added again.
  void UpdateExtents(TqdDXFConverter* AConverter);
  bool IsEmpty() const { return GetCount() == 0; }
  // True when the entity has no document or is the document's model layout.
  static bool IsModel(const TqdDXFEntity* Entity);
  const TFMatrix& GetLayoutMatrix() const noexcept { return LayoutMatrix; }
  void SetLayoutMatrix(const TFMatrix& M) noexcept { LayoutMatrix = M; }
  uint8_t GetSpaceFlag() const noexcept { return SpaceFlag; }
  void SetSpaceFlag(uint8_t Value) noexcept { SpaceFlag = Value; }
  TqdDXFPlotSettings* GetPlotSettings() const noexcept { return PlotSettings.get(); }
  // True when the plot settings give a paper of non-zero area.
  bool HasPaperSize() const;
  // The layout's limits (its drawing area on the sheet) as a read file
  // holds them; a layout built in code has none until SetLimits.  The
  // values are kept as given, an empty or inverted pair included: the
  // writers decide what they can use.
  bool HasLimits() const noexcept { return LimitsGiven; }
  const TF2DPoint& GetLimMin() const noexcept { return LimMin; }
  const TF2DPoint& GetLimMax() const noexcept { return LimMax; }
  void SetLimits(const TF2DPoint& Min, const TF2DPoint& Max) noexcept {
    LimMin = Min;
    LimMax = Max;
    LimitsGiven = true;
  }
  // The first and second corner of the entity's box (the origin for
  // nullptr).
  static TFPoint GetBoxTopLeft(const TqdDXFEntity* Entity);
  static TFPoint GetBoxBottomRight(const TqdDXFEntity* Entity);
  static TFPoint GetLayoutTopLeft(const TqdDXFLayout* Layout) { return GetBoxTopLeft(Layout); }
  static TFPoint GetLayoutBottomRight(const TqdDXFLayout* Layout) { return GetBoxBottomRight(Layout); }

private:
  TFRect Box;
  uint8_t SpaceFlag = ModelSpace;
  std::string Name = "Model";
  TqdDXFBlock* Block = nullptr;  // borrowed: BLOCKS owns it
  std::unique_ptr<TqdDXFPlotSettings> PlotSettings;
  TFMatrix LayoutMatrix = IdentityMatrix;
  bool LimitsGiven = false;
  TF2DPoint LimMin{0, 0};
  TF2DPoint LimMax{0, 0};
};

// A VPORT table entry.
class TqdDXFVport : public TqdDXFObjectEntity, public TqdNameIndexLink {
  QD_CLASS(TqdDXFVport)
  std::string GetDescription() const override;
  std::string GetName() const override { return Name; }
  // Stores the name; the table that indexes the entry files it again.
  void SetName(const std::string& S) override;

  const TFPoint& GetViewDirection() const noexcept { return ViewDirection; }
  // An exactly zero vector becomes (0, 0, 1).
  void SetViewDirection(const TFPoint& V) noexcept;
  double GetViewHeight() const noexcept { return ViewHeight; }
  void SetViewHeight(double Value) noexcept { ViewHeight = Value; }
  // Degrees.
  double GetTwistAngle() const noexcept { return TwistAngle; }
  void SetTwistAngle(double Value) noexcept { TwistAngle = Value; }
  const TFPoint& GetViewCenter() const noexcept { return ViewCenter; }
  void SetViewCenter(const TFPoint& P) noexcept { ViewCenter = P; }
  const TFPoint& GetViewTarget() const noexcept { return ViewTarget; }
  void SetViewTarget(const TFPoint& P) noexcept { ViewTarget = P; }
  double GetAspectRatio() const noexcept { return AspectRatio; }
  void SetAspectRatio(double Value) noexcept { AspectRatio = Value; }
  int32_t GetCircleZoomPercent() const noexcept { return CircleZoomPercent; }
  void SetCircleZoomPercent(int32_t Value) noexcept { CircleZoomPercent = Value; }
  // The entry's user coordinate system as the file gives it (R2000 and
  // later): its origin, X axis and Y axis; (0,0,1), (1,0,0) and (0,1,0)
  // until a reader fills them.
  const TFPoint& GetUCSOrigin() const noexcept { return UCSOrigin; }
  void SetUCSOrigin(const TFPoint& V) noexcept { UCSOrigin = V; }
  const TFPoint& GetUCSYAxis() const noexcept { return UCSYAxis; }
  void SetUCSYAxis(const TFPoint& V) noexcept { UCSYAxis = V; }
  const TFPoint& GetUCSXAxis() const noexcept { return UCSXAxis; }
  void SetUCSXAxis(const TFPoint& V) noexcept { UCSXAxis = V; }

private:
  int32_t CircleZoomPercent = 100;
  std::string Name;
  double AspectRatio = 1.0;
  TFPoint ViewCenter{0, 0, 0};
  TFPoint ViewDirection{0, 0, 1};
  double ViewHeight = 0.0;
  TFPoint ViewTarget{0, 0, 0};
  double TwistAngle = 0.0;
  TFPoint UCSOrigin{0, 0, 1};
  TFPoint UCSYAxis{0, 1, 0};
  TFPoint UCSXAxis{1, 0, 0};
};

}  // namespace qd
