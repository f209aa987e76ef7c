#pragma once
// Text output onto a device context.
//
// A text is drawn from the glyph outlines of a font object, filled by the
// non-zero winding rule in the context's text colour with the context's area
// rule (pixel centres, platform/Raster.h) and, up to 64 pixels to the em
// across or up, dropout control (a stroke thinner than a pixel that passes
// between pixel centres keeps the pixel nearest its middle, so the bar of a
// small "e" and the stems of a condensed text stay).  Text under 4 pixels
// high to the em (whatever its width), where letters cannot be told apart,
// is filled in proportion to the area its glyphs cover instead: a grey of
// its ink, the text's whole area rounded to whole pixels, so a word of half
// a pixel's ink sets one.  Output is aliased and the same on every machine
// for the same font files.  Glyphs, underline and strike-out go through the
// context's FillGlyphPolyPolygonF (FillTinyGlyphPolyPolygonF under 4 pixels
// high, FillPolyPolygonF above 64 pixels both ways), the opaque background
// through FillPolyPolygonF and FillRect, so the clip, the logical origin
// and the surface are the context's own; the context's pen, brush and fill
// mode are put back afterwards.
//
// Placement.  The reference point (X, Y), or the current position when the
// alignment has taUpdateCP, is placed by the context's text alignment:
// horizontally taLeft (the text starts there), taCenter (half the text's
// width lies on either side, the half rounded towards the start) or taRight
// (the text ends there); vertically taTop (the top of the cell: ascent above
// the baseline), taBaseline or taBottom (the bottom of the cell: descent
// below the baseline).  The text runs along its baseline at the font's
// lfEscapement (tenths of a degree counter-clockwise), and the glyphs turn
// with it (lfOrientation is not used).  Characters advance by their whole-unit
// advances (TFontObject::GetCharAdvance) or, when Dx is given, by Dx[i]
// logical units for the i-th character (code point); characters past the end
// of Dx take their own advance.  With taUpdateCP the current position then
// moves to the end of the text for taLeft, by the text's width the other way
// for taRight, and stays for taCenter.
//
// Background.  In opaque background mode the text's cell box (its advances
// wide and tmHeight high, turned with the text) is first filled in the
// background colour.  With etoOpaque the rectangle Rect is filled in the
// background colour whatever the mode; with etoClipped nothing is drawn
// outside Rect.  Underline and strike-out, when the font asks for them, run
// the whole width of the text at the face's positions and thicknesses.
//
// Text is not recorded into an open path, and characters the face lacks
// draw its missing-glyph symbol.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/DeviceContext.h"
#include "platform/Fonts.h"

namespace qd {

inline constexpr uint32_t etoOpaque = 2;
inline constexpr uint32_t etoClipped = 4;

// Draws a text (UTF-16 or UTF-8) with the font.  Rect is used only with
// etoOpaque or etoClipped (nullptr: those options are ignored).  Dx values
// may be any integer (negative ones step backwards).  The result is false
// only when the context rejects one of the fills; drawing that the clip
// removes counts as success.
bool ExtTextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                const TRect* Rect, std::u16string_view Text, std::span<const int32_t> Dx = {});
bool ExtTextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                const TRect* Rect, std::string_view Utf8, std::span<const int32_t> Dx = {});

// The same with the face's own glyph numbers instead of characters (what
// glyph-index text in metafiles carries; TFontObject::GetGlyphIndex gives
// them); numbers beyond the face's glyphs draw its missing-glyph symbol.
bool ExtTextOutGlyphs(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                      const TRect* Rect, std::span<const uint32_t> Glyphs, std::span<const int32_t> Dx = {});

inline bool TextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, std::u16string_view Text) {
  return ExtTextOut(DC, Font, X, Y, 0, nullptr, Text);
}
inline bool TextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, std::string_view Utf8) {
  return ExtTextOut(DC, Font, X, Y, 0, nullptr, Utf8);
}

// The four corners of the cell box a text would cover (logical coordinates,
// in the order start-top, end-top, end-bottom, start-bottom along the text),
// placed as ExtTextOut places it.
void GetTextCellCorners(const TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y,
                        std::u16string_view Text, std::span<const int32_t> Dx, TPointF Corners[4]);

}  // namespace qd
