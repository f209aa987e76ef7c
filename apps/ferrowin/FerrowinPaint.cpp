/*
 * Paints the demonstration drawing on whatever device context it is given. PaintFerrowinDrawing
 * draws the lines, the Bezier curve, the poly-line and the arcs itself, then calls Shapes and
 * Labels in that order. Pen and Line are small helpers that select a fresh pen, or move and draw
 * one segment, on the same context.
 */
#include "FerrowinPaint.h"

#include "platform/Fonts.h"
#include "platform/TextOut.h"

namespace qd {

namespace {

void Pen(TDeviceContext& DC, int32_t Width, TColor Color, TPenStyle Style = TPenStyle::Solid) {
  DC.SelectPen(MakePen(Style, Width, Color));
}

void Line(TDeviceContext& DC, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  DC.MoveTo(X1, Y1);
  DC.LineTo(X2, Y2);
}

// The shape controls: a rectangle or an ellipse in the control's box, with
// a one-pixel black pen and a white brush unless the control sets others.
// A circle shape is the largest circle centred in the box.
void Shapes(TDeviceContext& DC) {
  const TBrush White{TBrushStyle::Solid, 0xFFFFFF, THatchStyle::Horizontal};
  auto Rect = [&](int32_t L, int32_t T, int32_t W, int32_t H, int32_t PenWidth) {
    // The pen lies inside the box, as a shape control draws it.
    const int32_t In = PenWidth / 2;
    // The box shrinks by half the pen width on every side so the wide pen's outer edge stays on
    // the box: pen 10 gives In 5, so 236..301 becomes 241..296.
    DC.Rectangle(L + In, T + In, L + W - In, T + H - In);
  };
  DC.SelectBrush(White);
  Pen(DC, 10, 0);
  Rect(236, 24, 65, 65, 10);
  Pen(DC, 1, 0x008000);
  Rect(316, 24, 65, 65, 1);
  DC.SelectBrush(TBrush{TBrushStyle::Solid, 0xFF00FF, THatchStyle::Horizontal});
  Pen(DC, 1, 0, TPenStyle::DashDot);
  Rect(396, 24, 65, 65, 1);
  DC.SelectBrush(White);
  Pen(DC, 1, 0);
  DC.Ellipse(480, 24, 480 + 153, 24 + 65);
  // A 105-wide box holding a 65-high circle: the circle starts (105 - 65) / 2 = 20 pixels in, at
  // 500, and ends at 565.
  DC.Ellipse(480 + (105 - 65) / 2, 96, 480 + (105 - 65) / 2 + 65, 96 + 65);
  DC.Ellipse(592, 88, 592 + 49, 88 + 97);
}

void Labels(TDeviceContext& DC) {
  DC.SetBkMode(TBkMode::Transparent);
  DC.SetTextColor(0);
  DC.SetTextAlign(taLeft | taTop);
  for (const TFerrowinLabel& L : FerrowinLabels) {
    TLogFont LF;
    LF.lfHeight = L.Height;
    LF.lfUnderline = L.Underline;
    LF.lfCharSet = L.Charset;
    LF.lfWeight = 400;
    LF.lfFaceName = L.Face;
    const TFontHandle Font = CreateFontIndirect(LF);
    // A font that cannot be created skips its label rather than drawing with the context's current
    // font.
    if (Font) ExtTextOut(DC, *Font, L.Left, L.Top, 0, nullptr, std::string_view(L.Text));
  }
}

}  // namespace

void PaintFerrowinDrawing(TDeviceContext& DC) {
  // The guard keeps the pens and brushes selected below from staying selected in the caller's
  // context.
  TDCStateGuard Guard(DC);
  DC.SelectBrush(TBrush{TBrushStyle::Null, 0, THatchStyle::Horizontal});
  Pen(DC, 1, 0);
  Line(DC, 180, 34, 400, 34);
  Line(DC, 200, 200, 250, 250);
  Pen(DC, 20, 0);
  // LineTo continues from (250, 250), where the previous Line left the current position, so these
  // two calls close a triangle with wide and thin sides.
  DC.LineTo(150, 250);
  Pen(DC, 0, 0);
  DC.LineTo(200, 200);

  TPoint Bezier[13];
  // 13 points are one start point followed by four cubic segments of three points each.
  for (int i = 0; i < 13; ++i) Bezier[i] = {FerrowinBezier[i][0], FerrowinBezier[i][1]};
  Pen(DC, 5, 149 | (122 << 8) | (165 << 16));
  DC.PolyBezier(Bezier, 13);

  static constexpr TPoint Poly[12] = {{300, 200}, {290, 280}, {380, 300}, {410, 280}, {440, 260}, {490, 240},
                                      {455, 195}, {430, 210}, {405, 225}, {515, 225}, {540, 210}, {580, 190}};
  Pen(DC, 0, 0xBD8D7E);
  DC.Polyline(Poly, 12);

  // Five arcs around (380, 160).
  Pen(DC, 1, 0x8181);
  const int32_t X = 380, Y = 160;
  DC.Arc(X, Y, X + 60, Y + 40, X + 60, Y + 20, X, Y + 20);
  DC.Arc(X + 10, Y + 5, X + 50, Y + 35, X + 30, Y + 35, X + 50, Y + 20);
  DC.Arc(X - 40, Y - 20, X, Y + 20, X - 20, Y - 20, X - 40, Y);
  DC.Arc(X + 70, Y - 10, X + 110, Y + 30, X + 110, Y + 10, X + 90, Y - 10);
  DC.Arc(X + 120, Y, X + 180, Y + 30, X + 150, Y + 30, X + 180, Y + 15);

  Shapes(DC);
  Labels(DC);
}

}  // namespace qd
