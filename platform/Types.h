#pragma once
// Integer screen geometry of the drawing layer: device points and rectangles
// (Y grows downwards, Right and Bottom exclusive as device rectangles are).

#include <cstddef>
#include <cstdint>

namespace qd {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const noexcept { return Right - Left; }
  int32_t Height() const noexcept { return Bottom - Top; }
  bool IsEmpty() const noexcept { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint MakePoint(int32_t X, int32_t Y) noexcept { return {X, Y}; }
inline TRect MakeRect(int32_t L, int32_t T, int32_t R, int32_t B) noexcept { return {L, T, R, B}; }

// The smallest rectangle whose edges hold the Count (at least one) points:
// Right and Bottom are the largest coordinates themselves.
inline TRect PointBounds(const TPoint* Points, std::size_t Count) noexcept {
  TRect R{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
  for (std::size_t I = 1; I < Count; ++I) {
    const TPoint& P = Points[I];
    if (P.X < R.Left) R.Left = P.X;
    if (P.Y < R.Top) R.Top = P.Y;
    if (P.X > R.Right) R.Right = P.X;
    if (P.Y > R.Bottom) R.Bottom = P.Y;
  }
  return R;
}

// A colour value: 0x00BBGGRR (red in the low byte).  The library's colour
// codes (0x1FFFFFFF and the like) travel in the same 32 bits.
using TColor = uint32_t;

inline constexpr TColor RGBColor(uint8_t R, uint8_t G, uint8_t B) noexcept {
  return uint32_t(R) | (uint32_t(G) << 8) | (uint32_t(B) << 16);
}
inline constexpr uint8_t GetRValue(TColor C) noexcept { return uint8_t(C & 0xFF); }
inline constexpr uint8_t GetGValue(TColor C) noexcept { return uint8_t((C >> 8) & 0xFF); }
inline constexpr uint8_t GetBValue(TColor C) noexcept { return uint8_t((C >> 16) & 0xFF); }

}  // namespace qd
