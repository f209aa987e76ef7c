#pragma once
// The base of the writers that draw a drawing through a private image copy
// (PDF, CGM, SVG, HP-GL/2).  Declared here is the side that the glyph-outline
// sink (TqdExportAdapter) calls; the drawing pipeline fills the rest.

#include <cstdint>

#include "export/Larkspan.h"

namespace qd {

class TqdSimpleExport : public TqdLarkspan {
  QD_CLASS(TqdSimpleExport)
public:
  using TqdLarkspan::TqdLarkspan;
  ~TqdSimpleExport() override = default;

  virtual void SetFillColor(int32_t Color) = 0;
  virtual int32_t GetFillColor() const = 0;
  // Points are device points of the page being drawn; Counts the number of
  // points of each of the Count polygons (polylines).
  virtual void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) = 0;
  virtual void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) = 0;
};

}  // namespace qd
