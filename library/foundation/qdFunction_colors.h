#pragma once
// Colour routines: conversions between the colour record TqdColorCAD (a
// colour index or an RGB value, with a colour-book name), the 32-bit colour
// codes (ColorCodeDefault, ColorCodeByLayer, ColorCodeByBlock or an RGB
// value 0x00BBGGRR) and plain TColor values; the nearest palette index; the
// text form of the colour record; small RGB helpers.
//
// Colour indexes: 0 is BYBLOCK, 1..255 are real colours, 256 is BYLAYER.
// Index 0 is never the answer of a colour search: an RGB value always maps
// to a real colour (1..255) or stays an RGB value, so black never turns into
// BYBLOCK.
//
// Every routine taking a palette takes a pointer to 256 entries; nullptr
// means ACIPalette.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qdConsts.h"
#include "platform/Types.h"

namespace qd {

// A colour-index palette: 256 colours 0x00BBGGRR, indexed by colour index.
using TqdPalette = std::array<TColor, 256>;

// ---------------------------------------------------------------- indexes and colour values

// The colour codes give 7 (ColorCodeDefault), 256 (ColorCodeByLayer) and 0
// (ColorCodeByBlock).  Any other value is taken as RGB (red in the low byte,
// the high byte ignored) and gives the index 1..255 of the palette entry with
// the least squared RGB distance, the first such index on a tie.  SkipBlack
// is kept for callers that pass it: index 0 is never searched, so it no
// longer changes the result.
int32_t ColorToACI(TColor Color, bool SkipBlack = false, const TqdPalette* Palette = nullptr) noexcept;

// A negative Index is returned unchanged; 0 gives ColorCodeByBlock, 7
// ColorCodeDefault, 1..6 and 8..255 the palette entry, 256 and above
// ColorCodeByLayer.
int32_t ACIToColor(int32_t Index, const TqdPalette* Palette = nullptr) noexcept;

// An indexed record (Active 0) gives its index; an RGB record gives
// ColorToACI of its value.
int32_t ColorCADToACIEx(const TqdColorCAD& C, bool SkipBlack, const TqdPalette* Palette) noexcept;
inline int32_t ColorCADToACI(const TqdColorCAD& C) noexcept { return ColorCADToACIEx(C, false, nullptr); }

// An RGB record gives its value; an indexed record ACIToColor of its index
// (a colour code for 0, 7 and 256).
TColor ColorCADToColor(const TqdColorCAD& C, const TqdPalette* Palette = nullptr) noexcept;

// The colour codes give an indexed record with 7, 256 or 0.  Any other value
// gives I := ColorToACI(Color) searched in ACIPalette, whatever Palette is;
// when Palette[I] equals the colour exactly the record is indexed with I,
// otherwise it is the RGB value itself.  So an indexed result always stands
// for the colour in Palette.  Black is RGB 0, not BYBLOCK.  The record's
// name is left as it was.
void ColorToColorCAD(TColor Color, const TqdPalette* Palette, TqdColorCAD& C) noexcept;

// Sets Active and Color; the name is not touched.
inline void MakeColorCAD(uint8_t Kind, int32_t Value, TqdColorCAD& C) noexcept {
  C.Active = Kind;
  C.Color = Value;
}

// Same kind and same value (no palette look-up; names ignored).
inline bool IsSameColorCAD(const TqdColorCAD& A, const TqdColorCAD& B) noexcept {
  return A.Active == B.Active && A.Color == B.Color;
}

// Same kind: the values are equal.  An indexed record and an RGB record: the
// index is a real colour (1..255) whose palette entry equals the RGB value;
// BYBLOCK (0), BYLAYER (256 and above) and negative indexes never equal an
// RGB value.  Names are ignored.
bool IsColorCADEqual(const TqdColorCAD& A, const TqdColorCAD& B, const TqdPalette* Palette = nullptr) noexcept;

// ---------------------------------------------------------------- text form

// "kind;value;name": the kind in decimal, the value in decimal for an indexed
// record and as "$" with upper-case hexadecimal digits (no leading zeros)
// for an RGB record, then the colour-book name.  The separator is
// ColorCADSeparator.  "1;$FF8000;", "0;256;BOOK".
std::string ColorCADToStr(const TqdColorCAD& C);

// C starts as DefaultColorCAD.  With at least two fields (text after the
// first separator): the kind is the first field as an integer (anything but
// 0 becomes 1), the value the second field as an integer ("$" or "0x"
// hexadecimal accepted), and the name everything after the second separator
// (so a name holding the separator reads back whole).  With fewer fields C
// stays the default.  A numeric field that is not a number raises
// EConvertError (platform/Exception.h) and leaves C unchanged.
void StrToColorCAD(std::string_view S, TqdColorCAD& C);

// ---------------------------------------------------------------- integer text

// S read as a 32-bit integer the way the colour and property text forms read
// numbers: leading blanks, an optional sign, then decimal digits or "$",
// "0x" or "0X" followed by hexadecimal digits (at most eight; values above
// 0x7FFFFFFF wrap into the sign, "$FFFFFFFF" is -1).  Nothing may follow.
// False (V unchanged) for anything else and for a decimal value outside the
// 32-bit range.
bool TryTextToInt(std::string_view S, int32_t& V) noexcept;
// The same, raising EConvertError with the text in the message on failure.
int32_t TextToInt(std::string_view S);

// ---------------------------------------------------------------- RGB helpers

// 0 gives white; any other colour the grey (g, g, g) with
// g = Round((R * 0.2126 + G * 0.7152 + B * 0.0722) * 0.7), halves to even.
TColor ColorToGray(TColor Color) noexcept;

// The low three bytes: R the lowest.
inline void SplitRGB(TColor Color, uint8_t& R, uint8_t& G, uint8_t& B) noexcept {
  R = GetRValue(Color);
  G = GetGValue(Color);
  B = GetBValue(Color);
}

// R | G << 8 | B << 16 | A << 24.
inline constexpr uint32_t MakeRGBA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) noexcept {
  return uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16) | (uint32_t(A) << 24);
}

// Reverses the order of the low three bytes; the high byte becomes 0.
inline constexpr uint32_t SwapRGBToBGR(uint32_t X) noexcept {
  return ((X & 0xFFu) << 16) | (X & 0xFF00u) | ((X >> 16) & 0xFFu);
}

}  // namespace qd
