#pragma once
// The demonstration drawing of Ferrowin's window, painted on any of our
// device contexts: on the screen through a surface, and on the metafile
// canvases the conversions paint into.  One routine serves all of them, so
// what the window shows is what the conversions get: lines and wide lines,
// a Bezier curve, a poly-line, arcs, the shapes and the labels (texts).

#include <cstdint>
#include <string>

#include "platform/DeviceContext.h"

namespace qd {

// A label of the form: its text, font and top-left corner.
struct TFerrowinLabel {
  const char* Name;
  const char* Text;
  const char* Face;
  int32_t Height;  // logical font height (negative: em height)
  bool Underline;
  uint8_t Charset;
  int32_t Left, Top;
};

inline constexpr TFerrowinLabel FerrowinLabels[4] = {
    {"lblText16", "New text", "Times New Roman", -21, true, 204, 228, 96},
    {"lblTextAr", "Arial", "Arial", -21, false, 204, 332, 96},
    {"lblSimple", "Simple lablel", "MS Sans Serif", -16, false, 0, 396, 96},
    {"lblTextTimesBig", "Times New Roman", "Times New Roman", -35, true, 204, 205, 136},
};

// The 13 control points of the demonstration Bezier.
inline constexpr int32_t FerrowinBezier[13][2] = {{200, 230}, {190, 310}, {280, 330}, {310, 310}, {340, 290},
                                                  {390, 270}, {355, 225}, {330, 240}, {305, 255}, {415, 255},
                                                  {440, 240}, {480, 220}, {430, 200}};

// The form's background colour (the button face).
inline constexpr TColor FerrowinFaceColor = 0xF0F0F0;

// Paints the drawing, the shapes and the labels at the form's client
// coordinates; the context's pen, brush, font and modes are put back.
void PaintFerrowinDrawing(TDeviceContext& DC);

}  // namespace qd
