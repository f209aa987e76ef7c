/*
 * Lets QPainter draw onto our device context. TqdPaintDevice reports a fixed size at 96 pixels per
 * inch and hands out its single TqdPaintEngine. The engine caches pen, brush, font and transform
 * in updateState, and each draw call maps its points through the transform, selects a matching pen
 * and brush on the context, and emits polylines, polygons, blended surfaces or text. begin and end
 * bracket the whole painting with a saved and restored context state.
 */
#include "Main_paintengine.h"

#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Surface.h"
#include "platform/TextOut.h"

namespace qd {

namespace {

TColor ColorOf(const QColor& C) {
  const QRgb V = C.rgb();
  // Alpha is dropped and red goes in the low byte: QColor(255, 0, 0) becomes 0x0000FF.
  return static_cast<TColor>(qRed(V) | (qGreen(V) << 8) | (qBlue(V) << 16));
}

int32_t Rounded(double V) {
  // Clamps to plus or minus 1e9 before converting. NaN fails both comparisons and becomes
  // -1000000000.
  if (!(V > -1e9)) return -1000000000;
  if (!(V < 1e9)) return 1000000000;
  return static_cast<int32_t>(std::lround(V));
}

}  // namespace

TqdPaintEngine::TqdPaintEngine(TDeviceContext& ADC) : QPaintEngine(QPaintEngine::AllFeatures), DC(ADC) {}

bool TqdPaintEngine::begin(QPaintDevice*) {
  // Saves the context state so end's RestoreDC(-1) undoes every pen, brush and mode set while
  // painting.
  DC.SaveDC();
  // Transparent background mode keeps text from painting a box behind its glyphs.
  DC.SetBkMode(TBkMode::Transparent);
  return true;
}

bool TqdPaintEngine::end() {
  DC.RestoreDC(-1);
  return true;
}

void TqdPaintEngine::updateState(const QPaintEngineState& State) {
  const DirtyFlags Flags = State.state();
  // State is only cached here; pens and brushes reach the context when something is drawn.
  if (Flags & DirtyPen) CurrentPen = State.pen();
  if (Flags & DirtyBrush) CurrentBrush = State.brush();
  if (Flags & DirtyFont) CurrentFont = State.font();
  if (Flags & DirtyTransform) Transform = State.transform();
}

TPoint TqdPaintEngine::Map(const QPointF& P) const {
  const QPointF M = Transform.map(P);
  return {Rounded(M.x()), Rounded(M.y())};
}

void TqdPaintEngine::SelectPen() {
  // A pen with no brush draws nothing, so it also becomes a null pen.
  if (CurrentPen.style() == Qt::NoPen || CurrentPen.brush().style() == Qt::NoBrush) {
    DC.SelectPen(MakePen(TPenStyle::Null, 0, 0));
    return;
  }
  TPenStyle Style = TPenStyle::Solid;
  switch (CurrentPen.style()) {
    case Qt::DashLine: Style = TPenStyle::Dash; break;
    case Qt::DotLine: Style = TPenStyle::Dot; break;
    case Qt::DashDotLine: Style = TPenStyle::DashDot; break;
    case Qt::DashDotDotLine: Style = TPenStyle::DashDotDot; break;
    default: break;
  }
  // The width scales by the square root of the transform's area factor: scale 2 on both axes gives
  // determinant 4 and factor 2, so width 1.5 becomes 3. Widths of 1 or less become 0.
  const double Width = CurrentPen.widthF() * std::sqrt(std::fabs(Transform.determinant()));
  DC.SelectPen(MakePen(Style, Width <= 1 ? 0 : Rounded(Width), ColorOf(CurrentPen.color())));
}

void TqdPaintEngine::SelectBrush(bool Fill) {
  const Qt::BrushStyle S = CurrentBrush.style();
  // Outlines pass Fill false and get a null brush, so they are never filled.
  if (!Fill || S == Qt::NoBrush) {
    DC.SelectBrush(TBrush{TBrushStyle::Null, 0, THatchStyle::Horizontal});
    return;
  }
  QColor C = CurrentBrush.color();
  // A gradient is reduced to the colour of its first stop.
  if (const QGradient* G = CurrentBrush.gradient(); G != nullptr && !G->stops().isEmpty()) C = G->stops().first().second;
  DC.SelectBrush(TBrush{TBrushStyle::Solid, ColorOf(C), THatchStyle::Horizontal});
}

void TqdPaintEngine::drawRects(const QRectF* Rects, int Count) {
  // QPolygonF built from a rectangle repeats its first corner as a fifth point, so only 4 are
  // passed.
  for (int i = 0; i < Count; ++i) drawPolygon(QPolygonF(Rects[i]).constData(), 4, OddEvenMode);
}

void TqdPaintEngine::drawLines(const QLineF* Lines, int Count) {
  SelectPen();
  for (int i = 0; i < Count; ++i) {
    const TPoint A = Map(Lines[i].p1()), B = Map(Lines[i].p2());
    DC.MoveTo(A.X, A.Y);
    DC.LineTo(B.X, B.Y);
  }
}

void TqdPaintEngine::drawEllipse(const QRectF& Rect) {
  QPainterPath P;
  P.addEllipse(Rect);
  drawPath(P);
}

void TqdPaintEngine::Polygons(const QList<QPolygonF>& Polys, bool Fill) {
  std::vector<TPoint> Points;
  std::vector<int32_t> Counts;
  for (const QPolygonF& Poly : Polys) {
    // Subpolygons with fewer than 2 points are dropped; when none remain nothing is selected or
    // drawn.
    if (Poly.size() < 2) continue;
    for (const QPointF& P : Poly) Points.push_back(Map(P));
    Counts.push_back(static_cast<int32_t>(Poly.size()));
  }
  if (Counts.empty()) return;
  SelectPen();
  SelectBrush(Fill);
  // All subpolygons go out in one call, with Counts giving each one's point count.
  if (Fill) DC.PolyPolygon(Points.data(), Counts.data(), static_cast<int32_t>(Counts.size()));
  else DC.PolyPolyline(Points.data(), Counts.data(), static_cast<int32_t>(Counts.size()));
}

void TqdPaintEngine::drawPath(const QPainterPath& Path) {
  // A path counts as closed when its last element sits on its first; it is also filled whenever a
  // brush is set, otherwise it becomes polylines.
  const bool Closed = !Path.isEmpty() && Path.elementAt(Path.elementCount() - 1).x == Path.elementAt(0).x &&
                      Path.elementAt(Path.elementCount() - 1).y == Path.elementAt(0).y;
  Polygons(Path.toSubpathPolygons(), Closed || CurrentBrush.style() != Qt::NoBrush);
}

void TqdPaintEngine::drawPolygon(const QPointF* Points, int Count, PolygonDrawMode Mode) {
  QPolygonF Poly;
  for (int i = 0; i < Count; ++i) Poly << Points[i];
  // Only PolylineMode stays unfilled; the odd-even and winding modes are both filled.
  Polygons({Poly}, Mode != PolylineMode);
}

void TqdPaintEngine::drawPixmap(const QRectF& Target, const QPixmap& Pixmap, const QRectF& Source) {
  drawImage(Target, Pixmap.toImage(), Source, Qt::AutoColor);
}

void TqdPaintEngine::drawImage(const QRectF& Target, const QImage& Image, const QRectF& Source,
                               Qt::ImageConversionFlags) {
  // Every image is brought to 4 bytes per pixel, then copied row by row because the image and the
  // surface may pad their rows differently.
  const QImage Pixels = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (Pixels.isNull()) return;
  TSurface S(Pixels.width(), Pixels.height());
  for (int Y = 0; Y < Pixels.height(); ++Y)
    std::memcpy(S.Row(Y), Pixels.constScanLine(Y), static_cast<size_t>(Pixels.width()) * 4);
  // Mapping both corners lets a scaling transform stretch the image; the source rectangle is
  // rounded to whole pixels.
  const TPoint A = Map(Target.topLeft()), B = Map(Target.bottomRight());
  DC.AlphaBlendSurface(A.X, A.Y, B.X - A.X, B.Y - A.Y, S, Rounded(Source.x()), Rounded(Source.y()),
                       Rounded(Source.width()), Rounded(Source.height()));
}

void TqdPaintEngine::drawTextItem(const QPointF& Origin, const QTextItem& Item) {
  const QFont F = Item.font();
  TLogFont LF;
  // A pixel size is used when set; otherwise points convert at 96 dpi: 9 points give 12 pixels.
  const double Pixels = F.pixelSize() > 0 ? F.pixelSize() : F.pointSizeF() * 96.0 / 72.0;
  // Negative, the height is the em height, scaled like pen widths by the transform.
  LF.lfHeight = -Rounded(Pixels * std::sqrt(std::fabs(Transform.determinant())));
  LF.lfWeight = F.weight() >= QFont::Bold ? 700 : 400;
  LF.lfItalic = F.italic();
  LF.lfUnderline = F.underline();
  LF.lfFaceName = F.family().toStdString();
  const TFontHandle Font = CreateFontIndirect(LF);
  if (!Font) return;
  const TPoint P = Map(Origin);
  DC.SetTextColor(ColorOf(CurrentPen.color()));
  // Qt hands text with its origin on the baseline, so the context aligns to the baseline as well.
  DC.SetTextAlign(taLeft | taBaseline);
  const QByteArray Utf8 = Item.text().toUtf8();
  ExtTextOut(DC, *Font, P.X, P.Y, 0, nullptr, std::string_view(Utf8.constData(), static_cast<size_t>(Utf8.size())));
}

TqdPaintDevice::TqdPaintDevice(TDeviceContext& DC, int Width, int Height) : Engine(DC), W(Width), H(Height) {}

TqdPaintDevice::~TqdPaintDevice() = default;

QPaintEngine* TqdPaintDevice::paintEngine() const { return &Engine; }

int TqdPaintDevice::metric(PaintDeviceMetric Metric) const {
  switch (Metric) {
    case PdmWidth: return W;
    case PdmHeight: return H;
    // 96 pixels an inch: W * 25.4 / 96 millimetres, so 960 pixels give 254.
    case PdmWidthMM: return W * 254 / 960;
    case PdmHeightMM: return H * 254 / 960;
    case PdmNumColors: return 0x7FFFFFFF;
    case PdmDepth: return 32;
    case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    // The scaled ratio is the scale factor times the ratio of 1 reported above.
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
  }
}

}  // namespace qd
