#pragma once
// Paper-space viewports.  A viewport is a rectangle on a paper layout's
// sheet through which the model layout is shown with a view of its own
// (direction, target, twist, centre and height), clipped to the rectangle
// and with its own set of frozen layers.
//
// Definition and derived data
// - The definition fields (placement on the sheet, view, status, frozen
//   layers, clip entity) are set by their writers; Loaded then builds Box,
//   PaperBox and ViewMatrix.  ViewMatrix carries model coordinates to paper
//   coordinates: the model point whose view coordinates are ViewTarget +
//   ViewCenter lands on Center, scaled by Height / ViewHeight.
// - Sequence and OwnerBlock describe the viewport's place in the block that
//   holds it; the group numbers viewports as they are inserted (the first
//   one of a paper layout, number 0, is the sheet itself and shows no
//   model).
// - A viewport that lies in the model layout's block is off, draws no frame
//   and has an empty Box: the model is never shown inside itself.
//
// Walking
// - Iterate reports the viewport and then walks the model layout through
//   it, whatever the entity callback answers.  For the length of that walk
//   it changes the document's drawing state, ClipBox and ClipActive, the
//   ViewportFrozen flags of the layers it freezes and the root document's
//   InsertMatrix; each is put back to what it was when the walk ends, also
//   when an exception passes.  A viewport reached again inside its own walk
//   draws nothing.
//
// Ownership: FrozenLayers is owned; ClipEntity and OwnerBlock are borrowed.

#include <cstdint>
#include <memory>

#include "document/DXFConv_tables.h"
#include "foundation/qdLists.h"

namespace qd {

class TqdDXFViewport : public TqdDXFPenEntity, public IqdSequencedViewport {
  QD_CLASS(TqdDXFViewport)
  // StatusFlags bits.
  static constexpr int32_t StatusClippedByEntity = 65536;
  static constexpr int32_t StatusOff = 131072;

  // Empty boxes, no frozen layers, Sequence -1, Status 1, ID 1, no clip
  // handle, frame drawn, view direction (0, 0, 1).
  TqdDXFViewport();
  ~TqdDXFViewport() override;

  // ---- entity protocol
  TqdEntType GetEntType() const override { return ceViewport; }
  // The empty box, or Box when the viewport shows the model or is set off
  // (Status 0).
  TFRect GetBox() const override;
  // 1001 "ACAD", 1000 "MVIEW", 1002 "{"; True.  Nothing for nullptr.
  bool BeginExtData(TqdCADExtendedData* Data) override;
  // 1002 "}".
  void EndExtData(TqdCADExtendedData* Data) override;
  // The view the writers store: 1070 16, 1010 target, 1010 direction,
  // 1040 twist, view height, view centre X and Y, lens length 50, front and
  // back clip, between BeginExtData and EndExtData.  True when Data holds
  // any item.
  bool GetExtData(TqdCADExtendedData* Data) override;
  // See the class comment: the viewport, then the model layout through it.
  // Returns the entity callback's answer for the viewport.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited, then Box and PaperBox from Center, Width and Height, the
  // view matrix, and, in the model layout, off without frame or box.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited, then the definition of another viewport (its frozen layers
  // item by item).  Not copied: the boxes and the view matrix (Loaded
  // builds them), the walk mark, and the place in a block (Sequence and
  // OwnerBlock belong to the block that holds this viewport).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // ---- numbering by the owner block
  int32_t GetSequence() const override { return Sequence; }
  void SetSequence(int32_t Value) override { Sequence = Value; }
  void SetOwnerBlock(TqdDXFGroup* Owner) override { OwnerBlock = Owner; }
  TqdDXFGroup* GetOwnerBlock() const noexcept { return OwnerBlock; }

  // ---- state
  // The viewport lies in the model layout of its document: its owner block
  // is the block of layout 0, or, without owner block, that block held it
  // when the viewport was last loaded.
  bool IsInModelSpace() const;
  // Switched off (StatusOff) or in the model layout.
  bool IsOff() const;
  // Off := Value or IsInModelSpace; StatusOff follows; Status 0 when off,
  // -1 when on.
  void SetOff(bool Value);
  // DrawFrame := Value, never in the model layout; returns IsInModelSpace.
  bool SetDrawFrame(bool Value);
  // Something to draw: the frame, or the contents.
  bool IsShown() const;
  // The model is walked through this viewport.  With an owner block: not
  // off and Sequence > 0.  Without: not off, Status > 0, and not the sheet
  // (ID 1 with Sequence 0 or less).
  bool ShowsModel() const;

  // ---- clip boundary
  // Stores E (also nullptr) and sets StatusClippedByEntity.
  void SetClipEntity(TqdDXFEntity* E);
  // The clip entity; while only its handle is known, it is looked up among
  // the children of the owner block (and kept) or, without owner block,
  // among those of the current layout's block (not kept).  nullptr when
  // there is none.
  TqdDXFEntity* GetClipEntity(TqdDXFConverter* AConverter);
  // GetClipEntity when it can bound the viewport: a polyline-based curve
  // with more than two points, or a region with at least one child.
  TqdDXFEntity* GetClipBoundary(TqdDXFConverter* AConverter);
  uint64_t GetClipHandle() const noexcept { return ClipHandle; }
  void SetClipHandle(uint64_t Value) noexcept { ClipHandle = Value; }

  // ---- derived data
  // ViewMatrix from the definition (see the class comment).  A zero
  // direction becomes (0, 0, 1) in the stored field.
  void CalcViewMatrix();
  const TFMatrix& GetViewMatrix() const noexcept { return ViewMatrix; }
  // The rectangle on the sheet as Loaded built it (kept in the model
  // layout, where Box is emptied).
  const TFRect& GetPaperBox() const noexcept { return PaperBox; }
  // The handles of the layers frozen in this viewport (owned).
  TqdInt64List* GetFrozenLayers() const noexcept { return FrozenLayers.get(); }
  // Set while the viewport walks the model.
  bool IsInWalk() const noexcept { return InWalk != 0; }

  // ---- definition fields
  // Centre, width and height on the sheet, in paper coordinates.
  const TFPoint& GetCenter() const noexcept { return Center; }
  void SetCenter(const TFPoint& P) noexcept { Center = P; }
  double GetWidth() const noexcept { return Width; }
  void SetWidth(double Value) noexcept { Width = Value; }
  double GetHeight() const noexcept { return Height; }
  void SetHeight(double Value) noexcept { Height = Value; }
  // The view centre in view coordinates and the view height in model units.
  const TFPoint& GetViewCenter() const noexcept { return ViewCenter; }
  void SetViewCenter(const TFPoint& P) noexcept { ViewCenter = P; }
  // Adds V's X and Y to the view centre.
  void OffsetViewCenter(const TFPoint& V) noexcept;
  double GetViewHeight() const noexcept { return ViewHeight; }
  void SetViewHeight(double Value) noexcept { ViewHeight = Value; }
  const TFPoint& GetViewDirection() const noexcept { return ViewDirection; }
  void SetViewDirection(const TFPoint& V) noexcept { ViewDirection = V; }
  const TFPoint& GetViewTarget() const noexcept { return ViewTarget; }
  void SetViewTarget(const TFPoint& P) noexcept { ViewTarget = P; }
  // Degrees.
  double GetTwistAngle() const noexcept { return TwistAngle; }
  void SetTwistAngle(double Value) noexcept { TwistAngle = static_cast<float>(Value); }
  double GetFrontClip() const noexcept { return FrontClip; }
  void SetFrontClip(double Value) noexcept { FrontClip = static_cast<float>(Value); }
  double GetBackClip() const noexcept { return BackClip; }
  void SetBackClip(double Value) noexcept { BackClip = static_cast<float>(Value); }
  // 1 after creation; 0 off, -1 on.
  int32_t GetStatus() const noexcept { return Status; }
  void SetStatus(int32_t Value) noexcept { Status = Value; }
  // The DXF status bits (StatusClippedByEntity, StatusOff, ...).
  int32_t GetStatusFlags() const noexcept { return StatusFlags; }
  void SetStatusFlags(int32_t Value) noexcept { StatusFlags = Value; }
  // 1 after creation.
  int32_t GetID() const noexcept { return ID; }
  void SetID(int32_t Value) noexcept { ID = Value; }
  // 1 after creation: the frame is outlined.
  uint8_t GetDrawFrame() const noexcept { return DrawFrame; }

private:
  // The viewport lies in the model layout of Doc.
  bool IsInModelOf(const TqdDXFConverter* Doc) const;
  // The model walk of Iterate, between the report and FinishProc.
  void WalkModel(TqdDXFConverter* Doc, TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                 const TqdEntityProc& FinishProc);

  float BackClip = 0.0f;
  TFRect Box;
  TqdDXFEntity* ClipEntity = nullptr;  // borrowed
  uint64_t ClipHandle = 0;
  int32_t StatusFlags = 0;
  float FrontClip = 0.0f;
  std::unique_ptr<TqdInt64List> FrozenLayers;
  TFMatrix ViewMatrix = IdentityMatrix;
  TFPoint ViewCenter{0, 0, 0};
  double ViewHeight = 0.0;
  int32_t Sequence = -1;
  TqdDXFGroup* OwnerBlock = nullptr;  // borrowed
  TFPoint Center{0, 0, 0};
  double Height = 0.0;
  double Width = 0.0;
  TFRect PaperBox;
  int32_t Status = 1;
  int32_t ID = 1;
  TFPoint ViewDirection{0, 0, 1};
  TFPoint ViewTarget{0, 0, 0};
  float TwistAngle = 0.0f;
  uint8_t DrawFrame = 1;
  uint8_t InWalk = 0;
  // Set by Loaded when the model layout's block holds the viewport (for a
  // viewport without owner block).
  uint8_t HeldByModel = 0;
};

}  // namespace qd
