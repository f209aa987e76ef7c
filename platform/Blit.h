#pragma once
// Pixel transfers between surfaces: raster operations and stretching.
//
// A raster operation's truth table is byte 2 of its code (bits 16 to 23):
// result bit = table bit number (P << 2 | S << 1 | D) for pattern P, source S
// and destination D, applied to every colour bit.  SRCCOPY copies source
// pixels whole (alpha included); every other operation gives opaque pixels.
//
// Stretching maps the destination rectangle onto the source rectangle
// (a negative width or height on one side only mirrors that axis):
// - ColorOnColor: destination pixel i takes source pixel
//   floor((i + 0.5) * SourceSize / DestSize) (its centre's nearest);
// - BlackOnWhite / WhiteOnBlack: when shrinking, the source pixels that fall
//   on one destination pixel (source pixel k falls on floor(k * DestSize /
//   SourceSize)) are ANDed / ORed; when enlarging, as ColorOnColor;
// - Halftone: every destination pixel is the area-weighted average of the
//   source pixels its footprint covers (premultiplied channels), shrinking
//   and enlarging alike.
// Source pixels outside the source surface do not count; a destination pixel
// whose footprint lies wholly outside is left alone.

#include <cstdint>

#include "platform/Surface.h"
#include "platform/Types.h"

namespace qd {

// Raster operations by name; the values are the ones stored data carries.
inline constexpr uint32_t SRCCOPY = 0x00CC0020u;
inline constexpr uint32_t SRCPAINT = 0x00EE0086u;
inline constexpr uint32_t SRCAND = 0x008800C6u;
inline constexpr uint32_t SRCINVERT = 0x00660046u;
inline constexpr uint32_t SRCERASE = 0x00440328u;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008u;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6u;
inline constexpr uint32_t MERGECOPY = 0x00C000CAu;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226u;
inline constexpr uint32_t PATCOPY = 0x00F00021u;
inline constexpr uint32_t PATPAINT = 0x00FB0A09u;
inline constexpr uint32_t PATINVERT = 0x005A0049u;
inline constexpr uint32_t DSTINVERT = 0x00550009u;
inline constexpr uint32_t BLACKNESS = 0x00000042u;
inline constexpr uint32_t WHITENESS = 0x00FF0062u;

enum class TStretchMode : int32_t { BlackOnWhite = 1, WhiteOnBlack = 2, ColorOnColor = 3, Halftone = 4 };

// The pattern (brush) of a raster operation, in device pixels.
struct TBlitPattern {
  bool Present = false;      // false: a null brush; operations that read it draw nothing
  uint32_t Fore = 0xFF000000u;  // pixels where the tile bit is set
  uint32_t Back = 0xFFFFFFFFu;  // the others
  uint8_t Rows[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // bit 0x80 >> x of row y
  int32_t OrgX = 0;          // the tile's origin
  int32_t OrgY = 0;
};

inline constexpr uint8_t RopCode(uint32_t Rop) noexcept { return static_cast<uint8_t>((Rop >> 16) & 0xFFu); }
inline constexpr bool RopUsesSource(uint32_t Rop) noexcept {
  const uint8_t T = RopCode(Rop);
  return ((T >> 2) ^ T) & 0x33u;
}
inline constexpr bool RopUsesPattern(uint32_t Rop) noexcept {
  const uint8_t T = RopCode(Rop);
  return ((T >> 4) ^ T) & 0x0Fu;
}
inline constexpr bool RopUsesDest(uint32_t Rop) noexcept {
  const uint8_t T = RopCode(Rop);
  return ((T >> 1) ^ T) & 0x55u;
}
// The raster operation Code on the colour bits of P, S and D; the result
// is opaque.
uint32_t ApplyRop3(uint8_t Code, uint32_t P, uint32_t S, uint32_t D) noexcept;

// One blit in device pixels: destination rectangle (X, Y, W, H) of Dest,
// drawn only inside ClipRects (rectangles within Dest), from the rectangle
// (SX, SY, SW, SH) of Src.  Src may be nullptr (and is ignored) when the
// operation reads no source; it may be Dest itself.  With Blend, the source
// is composed over the destination by its alpha and Rop is ignored.
// Returns false for a missing source or a zero source size.
bool StretchPixels(TSurface& Dest, const TRect* ClipRects, int32_t ClipCount, int32_t X, int32_t Y, int32_t W,
                   int32_t H, const TSurface* Src, int32_t SX, int32_t SY, int32_t SW, int32_t SH, uint32_t Rop,
                   TStretchMode Mode, const TBlitPattern& Pattern, bool Blend = false);

}  // namespace qd
