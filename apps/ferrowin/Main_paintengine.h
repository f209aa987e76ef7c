#pragma once
// A Qt paint device whose paint engine draws on one of our device contexts:
// Qt's widgets rendered onto it reach a metafile canvas (or a surface) as
// our own lines, polygons, rectangles, ellipses, bitmaps and texts.
//
// The engine takes every feature, so QPainter hands it untransformed
// primitives with the painter's state; it applies the transform itself.
// Pens and brushes become our pens and solid brushes (a gradient brush
// becomes its first colour), paths and ellipses become polygons, pixmaps
// and images are stretched onto the context, texts go through our text
// output with the face and pixel size of the Qt font on the baseline.  The
// painter's clip is not passed on: widgets paint inside their own box.

#include <QPaintDevice>
#include <QPaintEngine>

#include "platform/DeviceContext.h"

namespace qd {

class TqdPaintEngine : public QPaintEngine {
public:
  explicit TqdPaintEngine(TDeviceContext& ADC);
  bool begin(QPaintDevice* Device) override;
  bool end() override;
  void updateState(const QPaintEngineState& State) override;
  void drawRects(const QRectF* Rects, int Count) override;
  void drawLines(const QLineF* Lines, int Count) override;
  void drawEllipse(const QRectF& Rect) override;
  void drawPath(const QPainterPath& Path) override;
  void drawPolygon(const QPointF* Points, int Count, PolygonDrawMode Mode) override;
  void drawPixmap(const QRectF& Target, const QPixmap& Pixmap, const QRectF& Source) override;
  void drawImage(const QRectF& Target, const QImage& Image, const QRectF& Source,
                 Qt::ImageConversionFlags Flags) override;
  void drawTextItem(const QPointF& Origin, const QTextItem& Item) override;
  Type type() const override { return QPaintEngine::User; }

private:
  TPoint Map(const QPointF& P) const;
  void SelectPen();
  void SelectBrush(bool Fill);
  void Polygons(const QList<QPolygonF>& Polys, bool Fill);
  TDeviceContext& DC;
  QPen CurrentPen;
  QBrush CurrentBrush;
  QFont CurrentFont;
  QTransform Transform;
};

// The device: Width x Height pixels at 96 pixels per inch.
class TqdPaintDevice : public QPaintDevice {
public:
  TqdPaintDevice(TDeviceContext& DC, int Width, int Height);
  ~TqdPaintDevice() override;
  QPaintEngine* paintEngine() const override;

protected:
  int metric(PaintDeviceMetric Metric) const override;

private:
  mutable TqdPaintEngine Engine;
  int W, H;
};

}  // namespace qd
