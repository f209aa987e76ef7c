#include "document/DXFConv_viewport.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFViewport, TqdDXFPenEntity)

void TqdDXFViewport::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenEntity::AssignEntity(Source);
  const auto* V = dynamic_cast<const TqdDXFViewport*>(Source);
  if (V == nullptr) return;
  ViewCenter = V->ViewCenter;
  ViewHeight = V->ViewHeight;
  Center = V->Center;
  Height = V->Height;
  Width = V->Width;
  Status = V->Status;
  ID = V->ID;
  ViewDirection = V->ViewDirection;
  ViewTarget = V->ViewTarget;
  TwistAngle = V->TwistAngle;
  DrawFrame = V->DrawFrame;
}

}  // namespace qd
