#pragma once
// Paper-space viewports.  A viewport is a rectangle on a paper layout's
// sheet through which the model is shown with its own view.  This first
// form holds the definition fields (placement on the sheet, view centre and
// height, view direction, target and twist, status, identifier, frame);
// the derived boxes, the view matrix and the walk of the model through the
// viewport are not built yet, so GetBox is the empty box.

#include <cstdint>

#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFViewport : public TqdDXFPenEntity {
  QD_CLASS(TqdDXFViewport)
  TqdEntType GetEntType() const override { return ceViewport; }
  // Inherited, then the definition fields of another viewport.
  void AssignEntity(const TqdDXFEntity* Source) override;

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
  double GetViewHeight() const noexcept { return ViewHeight; }
  void SetViewHeight(double Value) noexcept { ViewHeight = Value; }
  const TFPoint& GetViewDirection() const noexcept { return ViewDirection; }
  void SetViewDirection(const TFPoint& V) noexcept { ViewDirection = V; }
  const TFPoint& GetViewTarget() const noexcept { return ViewTarget; }
  void SetViewTarget(const TFPoint& P) noexcept { ViewTarget = P; }
  // Degrees.
  double GetTwistAngle() const noexcept { return TwistAngle; }
  void SetTwistAngle(double Value) noexcept { TwistAngle = static_cast<float>(Value); }
  // 1 after creation; 0 off, -1 on.
  int32_t GetStatus() const noexcept { return Status; }
  void SetStatus(int32_t Value) noexcept { Status = Value; }
  // 1 after creation.
  int32_t GetID() const noexcept { return ID; }
  void SetID(int32_t Value) noexcept { ID = Value; }
  // 1 after creation: the frame is outlined.
  uint8_t GetDrawFrame() const noexcept { return DrawFrame; }
  void SetDrawFrameFlag(uint8_t Value) noexcept { DrawFrame = Value; }

private:
  TFPoint ViewCenter{0, 0, 0};
  double ViewHeight = 0.0;
  TFPoint Center{0, 0, 0};
  double Height = 0.0;
  double Width = 0.0;
  int32_t Status = 1;
  int32_t ID = 1;
  TFPoint ViewDirection{0, 0, 1};
  TFPoint ViewTarget{0, 0, 0};
  float TwistAngle = 0.0f;
  uint8_t DrawFrame = 1;
};

}  // namespace qd
