#pragma once
// Inserts: block references placed with a position, scale, rotation and
// extrusion, carrying the attributes that fill the block's attribute
// definitions; and multiple inserts, which repeat the block on a grid.
//
// The insert's Matrix carries block coordinates to the coordinates of the
// insert's owner (the layout or the enclosing block):
//   q -> ((q - base point) scaled, rotated about Z by Angle) in the object
//        coordinate system of the extrusion, plus the world image of Point.
// Dimensions, multiline texts, tables and multilines derive from the insert
// and reuse this composition.
//
// Lifecycle
// - Box and Matrix are derived geometry: valid after Loaded.  Changing
//   Point, Angle, Scale, Extrusion or the block needs Loaded again.  The
//   setters SetPoint, SetAngle and SetScale keep the attributes in step with
//   the insert, not the matrix.
// - An insert owns its attributes and frees them; it does not own its
//   block.  It is listed in its block's References while it refers to it, so
//   a block that goes detaches its inserts first.
// - Iterate changes the document's drawing state and the root document's
//   InsertMatrix only for the length of the walk; both are put back also
//   when an exception passes.  DrawParent keeps the insert that was current
//   in the drawing state when this insert was last walked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_lines.h"
#include "document/CADImage_drawstate.h"

namespace qd {

class TqdDXFAttrib;
class TqdDXFBlock;
class TqdDXFLayer;

class TqdDXFInsert : public TqdDXFCustomVertex {
  QD_CLASS(TqdDXFInsert)
  // Inserts nested deeper than this are drawn without their block's
  // entities: a drawing whose blocks refer to each other in a ring, or nest
  // without end, would otherwise exhaust the stack.
  static constexpr int32_t MaxNesting = 128;

  TqdDXFInsert();
  // Frees the attributes and leaves the block's References.
  ~TqdDXFInsert() override;

  // Plus TqdBlockName, TqdExtrusion, TqdAngle and TqdScale.
  TqdListAutoDeleted* GetProperties() override;
  // A new list of the attributes (the caller frees the list, not the items).
  std::unique_ptr<std::vector<void*>> GetChildren() override;
  int32_t GetChildKind() const override { return 3; }
  // After the inherited: TqdAngle through SetAngle; TqdBlockName looks the
  // block up (FindBlockByName) and refers to it when found; TqdExtrusion and
  // TqdScale go to the fields directly (attributes are not moved).
  bool SetProperty(TqdObject* P) override;
  // The world box built by Loaded.
  TFRect GetBox() const override { return Box; }
  // The attributes are the children.
  int32_t GetCount() const override { return static_cast<int32_t>(Attribs.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  TqdEntType GetEntType() const override { return ceInsert; }
  TFPoint GetExtrusion() const override { return Extrusion; }
  double GetLineWeight() const override { return LineWeight; }
  // The block's name; empty without block.
  std::string GetName() const override;
  // The steps are in the class comment and TqdDXFInsert::Iterate
  // (DXFConv_insert.cpp): the entity callback
  // (or ExpandInsertsDirectly) decides; an answer of 1 walks the block's
  // entities and then the attributes, any other non-zero answer only the
  // attributes; FinishProc follows when the walk completes.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; then, when the block can be loaded and shows something, the
  // matrix and the world box (block box through the matrix, plus the boxes
  // of the visible attributes) and layer "0" for an insert without layer.
  void Loaded(TqdDXFConverter* AConverter) override;
  // An exact (0, 0, 0) becomes (0, 0, 1).
  void SetExtrusion(const TFPoint& V) override;
  // Replaces attribute Index without freeing the old one; anything but an
  // attribute, or an index outside the attributes, is ignored.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  void SetLineWeight(double Value) override { LineWeight = Value; }
  // Inherited (Point); from another insert its angle, copies of its
  // attributes, block, extrusion, line type, matrix, pending block name,
  // draw parent and scale.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Accepts only attributes (kind 20), at Index (0..GetCount).
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes and returns attribute Index (not freed); nullptr when none.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // The base description, a blank and the block's name (with a block).
  std::string GetDescription() const override;
  bool IsBlockReference() const override { return true; }
  bool IsSolidDrawable() const override { return false; }
  // Moves the attributes by V - Point, then Point := V.
  void SetPoint(const TFPoint& V) override;

  // ---- new virtual operations
  // Target->AssignEntity(Source).
  virtual void AssignAttrib(TqdDXFAttrib* Target, const TqdDXFAttrib* Source);
  virtual double GetAngle() const { return Angle; }
  // The block's base point (the origin without block); for a block showing
  // a loaded external drawing plus that drawing's insertion base (INSBASE).
  virtual TFPoint GetBlockBasePoint() const;
  // Matrix := identity.
  virtual void ResetMatrix() { Matrix = IdentityMatrix; }
  // Turns the attributes about the insertion point by the change of angle.
  virtual void SetAngle(double Value);
  // Scales the attributes about the insertion point by the change of scale.
  // While a component of the old scale is 0 the change has no ratio; the
  // attributes then stay as they are.
  virtual void SetScale(const TFPoint& Value);

  // ---- non-virtual operations
  TFMatrix GetMatrix() const noexcept { return Matrix; }
  const TFPoint& GetScale() const noexcept { return Scale; }
  bool HasAttribs() const noexcept { return !Attribs.empty(); }
  TqdDXFAttrib* GetAttrib(int32_t Index) const;
  TqdDXFBlock* GetBlock() const noexcept { return Block; }
  // Leaves the old block's References, refers to Block and joins its
  // References.  Nothing when Block is the current one.
  void SetBlock(TqdDXFBlock* ABlock);
  // The document's block Name; when found the pending name is cleared, when
  // absent Name becomes the pending name (unless one is pending already).
  TqdDXFBlock* FindBlockByName(TqdDXFConverter* AConverter, const std::string& Name);
  // The resolution pass after reading: a pending name is looked up again;
  // a block found is loaded; then the insert's own Loaded.
  void ResolveAndReload(TqdDXFConverter* AConverter);
  const std::string& GetPendingBlockName() const noexcept { return PendingBlockName; }
  void SetPendingBlockName(const std::string& Name) { PendingBlockName = Name; }
  // Matrix := BuildInsertMatrix of the insert's placement (see the class
  // comment).
  void CalcMatrix();
  // The XY part of Matrix as insertion point, rotation (degrees) and signed
  // scale, as the writers emit it; True when the axes stay perpendicular.
  bool DecomposeMatrix(TFPoint& Offset, TFPoint& AScale, double& Rotation) const noexcept;
  // The layer that governs this insert's BYLAYER properties: its own layer
  // (mapped onto the root drawing's layer for external-reference drawings),
  // or, when there is none or it is layer "0", that of DrawParent, and so on
  // outwards.
  TqdDXFLayer* GetInheritedLayer() const;
  TqdDXFInsert* GetDrawParent() const noexcept { return DrawParent; }
  void SetDrawParent(TqdDXFInsert* Value) noexcept { DrawParent = Value; }

protected:
  // The drawing state of the block's entities: current insert := this, the
  // insert's colour, scales to be computed, and the insert's line pattern
  // (kept from the enclosing level when the insert's line type is BYBLOCK).
  void SubstituteByBlock(TqdDrawState& State) const;
  // Loads the block when it is not loaded; True when there is a block that
  // has entities or the insert has attributes.
  bool LoadBlock(TqdDXFConverter* AConverter);
  // Every attribute's point (and second alignment point) moves by Delta.
  void MoveAttribs(const TFPoint& Delta);
  // Frees every attribute.
  void FreeAttribs();

  std::vector<TqdDXFAttrib*> Attribs;  // owned
  TqdDXFBlock* Block = nullptr;        // borrowed: BLOCKS owns it
  TFPoint Extrusion{0, 0, 1};
  double LineWeight = LineWeightByLayer;
  TqdDXFInsert* DrawParent = nullptr;  // borrowed
  float Angle = 0.0f;                  // degrees
  TFRect Box;
  std::string PendingBlockName;
  TFMatrix Matrix = IdentityMatrix;
  TFPoint Scale{1, 1, 1};
};

// A multiple insert: the block repeated on a grid of RowCount rows of
// ColCount cells, ColSpacing and RowSpacing apart in the insert's object
// coordinates (the grid is not turned by Angle).
class TqdCADMInsert : public TqdDXFInsert {
  QD_CLASS(TqdCADMInsert)
  TqdCADMInsert() = default;

  // Plus TqdColumnCount, TqdRowCount, TqdColSpacing and TqdRowSpacing.
  TqdListAutoDeleted* GetProperties() override;
  // The counts take the low 16 bits of the value (no range test), the
  // spacings the value.
  bool SetProperty(TqdObject* P) override;
  // The insert's box, unless bad, extended by its corners moved by the grid's
  // extent in world X and Y.
  TFRect GetBox() const override;
  // The insert's walk once per cell, row by row, each cell with the insert
  // moved there; the point, the attributes and the matrix are put back when
  // the walk ends, also when an exception passes.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; from another multiple insert its counts (through the
  // setters) and spacings.
  void AssignEntity(const TqdDXFEntity* Source) override;

  uint16_t GetColCount() const noexcept { return ColCount; }
  uint16_t GetRowCount() const noexcept { return RowCount; }
  double GetColSpacing() const noexcept { return ColSpacing; }
  double GetRowSpacing() const noexcept { return RowSpacing; }
  // 1 to 65535; other values are ignored.
  void SetColCount(int32_t Value) noexcept;
  void SetRowCount(int32_t Value) noexcept;
  void SetColSpacing(double Value) noexcept { ColSpacing = Value; }
  void SetRowSpacing(double Value) noexcept { RowSpacing = Value; }

private:
  uint16_t ColCount = 1;
  uint16_t RowCount = 1;
  double ColSpacing = 0.0;
  double RowSpacing = 0.0;
};

}  // namespace qd
