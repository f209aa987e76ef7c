#pragma once
// An ARGB32 pixel buffer: the target of device contexts and the exchange
// form between bitmaps, image files and the programs' windows.
// Pixels are 0xAARRGGBB in native byte order, premultiplied by alpha (the
// layout Cairo and pixman use for CAIRO_FORMAT_ARGB32); rows run top-down,
// Stride is in bytes and a multiple of 4.

#include <cstdint>
#include <vector>

#include "platform/Exception.h"

namespace qd {

class TSurface {
public:
  TSurface() = default;
  // Raises EArgumentError for negative sizes or a buffer over 2^31 bytes.
  TSurface(int32_t Width, int32_t Height, uint32_t Fill = 0xFFFFFFFFu) { Resize(Width, Height, Fill); }

  void Resize(int32_t NewWidth, int32_t NewHeight, uint32_t Fill = 0xFFFFFFFFu) {
    if (NewWidth < 0 || NewHeight < 0) throw EArgumentError("Surface size must not be negative");
    if (static_cast<uint64_t>(NewWidth) * static_cast<uint64_t>(NewHeight) * 4u > 0x7FFFFFFFull)
      throw EArgumentError("Surface too large");
    Width = NewWidth;
    Height = NewHeight;
    Stride = Width * 4;
    Pixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), Fill);
  }

  int32_t GetWidth() const noexcept { return Width; }
  int32_t GetHeight() const noexcept { return Height; }
  int32_t GetStride() const noexcept { return Stride; }
  uint32_t* Data() noexcept { return Pixels.data(); }
  const uint32_t* Data() const noexcept { return Pixels.data(); }
  uint32_t* Row(int32_t Y) noexcept { return Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Width); }
  const uint32_t* Row(int32_t Y) const noexcept {
    return Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Width);
  }
  bool Contains(int32_t X, int32_t Y) const noexcept { return X >= 0 && Y >= 0 && X < Width && Y < Height; }
  // Pixel read and write; coordinates outside the surface read 0 and write nothing.
  uint32_t GetPixel(int32_t X, int32_t Y) const noexcept { return Contains(X, Y) ? Row(Y)[X] : 0u; }
  void SetPixel(int32_t X, int32_t Y, uint32_t V) noexcept {
    if (Contains(X, Y)) Row(Y)[X] = V;
  }

private:
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;
  std::vector<uint32_t> Pixels;
};

// Converts between a colour value (0x00BBGGRR) and an opaque ARGB32 pixel.
inline constexpr uint32_t ColorToPixel(uint32_t C) noexcept {
  return 0xFF000000u | ((C & 0xFFu) << 16) | (C & 0xFF00u) | ((C >> 16) & 0xFFu);
}
inline constexpr uint32_t PixelToColor(uint32_t P) noexcept {
  return ((P >> 16) & 0xFFu) | (P & 0xFF00u) | ((P & 0xFFu) << 16);
}

}  // namespace qd
