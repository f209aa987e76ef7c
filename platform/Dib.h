#pragma once
// A device-independent bitmap: pixels of 1, 4, 8, 16, 24 or 32 bits in rows
// padded to 32 bits and stored bottom-up (the last image row first), as BMP
// files keep them, with a colour table for the 1-, 4- and 8-bit formats and
// bit-field masks for the 16- and 32-bit formats.
//
// It is the pixel store of the bitmap graphics and the exchange form of the
// image-file readers and writers.  Pixels go to and from a TSurface (ARGB32,
// premultiplied) for drawing.

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/Exception.h"
#include "platform/Surface.h"
#include "platform/Types.h"

namespace qd {

static_assert(std::endian::native == std::endian::little,
              "The bitmap records are laid out for little-endian hosts");

// Compression codes of the information header.
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_RLE8 = 1;
inline constexpr uint32_t BI_RLE4 = 2;
inline constexpr uint32_t BI_BITFIELDS = 3;
// The pixels are a JPEG or PNG file (bitmaps in metafile records).
inline constexpr uint32_t BI_JPEG = 4;
inline constexpr uint32_t BI_PNG = 5;

#pragma pack(push, 1)
// The 14-byte header at the start of a BMP file.
struct TBitmapFileHeader {
  uint16_t bfType;       // "BM"
  uint32_t bfSize;       // size of the whole file
  uint16_t bfReserved1;
  uint16_t bfReserved2;
  uint32_t bfOffBits;    // offset of the pixels from the start of this header
};

// The 40-byte information header of a device-independent bitmap.
struct TBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;      // positive: bottom-up rows; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapFileHeader) == 14);
static_assert(sizeof(TBitmapInfoHeader) == 40);

// The largest pixel block a bitmap may have, in bytes.  Readers refuse files
// that describe more, so that a small hostile file cannot ask for gigabytes.
// A process-wide option; the 32-bit size fields of BMP files cap it at
// 0xFFFFFFFF whatever its value.
inline int64_t MaxImageBytes = int64_t(1) << 30;

// Channel masks of 16- and 32-bit pixels.  Alpha 0 means "no alpha channel".
struct TDibMasks {
  uint32_t Red = 0;
  uint32_t Green = 0;
  uint32_t Blue = 0;
  uint32_t Alpha = 0;
  friend bool operator==(const TDibMasks&, const TDibMasks&) = default;
};

inline constexpr TDibMasks Masks555{0x7C00u, 0x03E0u, 0x001Fu, 0u};
inline constexpr TDibMasks Masks565{0xF800u, 0x07E0u, 0x001Fu, 0u};
inline constexpr TDibMasks Masks888{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u};
inline constexpr TDibMasks Masks8888{0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};

// Bytes of one row of Width pixels of BitCount bits, padded to 32 bits;
// -1 when Width is negative or BitCount is 0.
inline constexpr int64_t DibRowSize(int64_t Width, int BitCount) noexcept {
  if (Width < 0 || BitCount <= 0) return -1;
  return ((Width * BitCount + 31) / 32) * 4;
}

// True for the bit counts a bitmap can have: 1, 4, 8, 16, 24, 32.
inline constexpr bool IsValidDibBitCount(int BitCount) noexcept {
  return BitCount == 1 || BitCount == 4 || BitCount == 8 || BitCount == 16 || BitCount == 24 ||
         BitCount == 32;
}

class TDib {
public:
  TDib() = default;
  TDib(int32_t Width, int32_t Height, uint16_t BitCount) { Create(Width, Height, BitCount); }

  // Makes a bitmap of the given size with zeroed pixels.  The 1-, 4- and
  // 8-bit formats get the default colour table (black and white; the 16
  // standard colours; a 6x6x6 colour cube followed by 40 grey levels), the
  // 16-bit format the 5-5-5 masks, the 32-bit format 8-8-8 without alpha.
  // Raises EArgumentError for a bit count other than 1, 4, 8, 16, 24, 32, a
  // negative size, or a pixel block over MaxImageBytes or 0xFFFFFFFF bytes.
  void Create(int32_t Width, int32_t Height, uint16_t BitCount);
  // Back to the empty state (no size, no pixels, no colour table).
  void Clear();

  bool Empty() const noexcept { return BitCount == 0 || Width == 0 || Height == 0; }
  int32_t GetWidth() const noexcept { return Width; }
  int32_t GetHeight() const noexcept { return Height; }
  uint16_t GetBitCount() const noexcept { return BitCount; }
  // Bytes per row, padded to 32 bits.
  uint32_t GetRowSize() const noexcept { return RowSize; }
  // The pixel block: GetHeight() rows of GetRowSize() bytes, last row first.
  uint8_t* GetBits() noexcept { return Bits.data(); }
  const uint8_t* GetBits() const noexcept { return Bits.data(); }
  std::size_t GetBitsSize() const noexcept { return Bits.size(); }
  // Row Row of the picture as shown (row 0 is the top).  Raises
  // EArgumentError when Row is outside 0 .. Height - 1.
  uint8_t* ScanLine(int32_t Row);
  const uint8_t* ScanLine(int32_t Row) const;

  // Colour table of the 1-, 4- and 8-bit formats, 2^BitCount entries of
  // 0x00RRGGBB (the byte order of a BMP colour entry: blue, green, red, 0).
  // Empty for the other formats.
  std::vector<uint32_t>& Colors() noexcept { return ColorTable; }
  const std::vector<uint32_t>& Colors() const noexcept { return ColorTable; }
  // Copies Count entries into the colour table (at most its size).
  void SetColors(const uint32_t* Source, std::size_t Count);

  // Channel masks of the 16- and 32-bit formats.  SetMasks raises
  // EArgumentError for other formats and for masks that are zero, not one
  // run of set bits, wider than the pixel, or overlapping.
  const TDibMasks& GetMasks() const noexcept { return Masks; }
  void SetMasks(const TDibMasks& Value);
  // BI_BITFIELDS when the masks differ from the plain layout of the format
  // (5-5-5 for 16 bits, 8-8-8 for 32 bits), else BI_RGB.
  uint32_t GetCompression() const noexcept;
  bool HasAlpha() const noexcept { return Masks.Alpha != 0; }

  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;

  // The pixel at (X, Y) (Y = 0 is the top) as 0xAARRGGBB, not
  // premultiplied; opaque unless the format has an alpha mask.  The raw
  // value is the colour-table index or the packed pixel.  Coordinates
  // outside the bitmap raise EArgumentError.
  uint32_t GetPixel(int32_t X, int32_t Y) const;
  void SetPixel(int32_t X, int32_t Y, uint32_t ARGB);
  uint32_t GetRawPixel(int32_t X, int32_t Y) const;
  void SetRawPixel(int32_t X, int32_t Y, uint32_t Value);

  // The whole bitmap as a new surface (premultiplied).
  TSurface ToSurface() const;
  // Copies the part Source of this bitmap (in picture coordinates, Y = 0 at
  // the top, clipped to the bitmap) into a new surface of that part's size.
  TSurface ToSurface(const TRect& Source) const;
  // Stores a surface of this bitmap's size into its pixels, in its format:
  // colour-table formats take the nearest table entry (an unchanged pixel
  // keeps its index even when the table has the colour twice); formats
  // without alpha take the premultiplied colour (the surface over black).
  // Raises EArgumentError when the sizes differ.
  void FromSurface(const TSurface& Surface);
  // A bitmap of the given bit count made from a surface.
  static TDib FromSurface(const TSurface& Surface, uint16_t BitCount);

  // Index of the colour-table entry nearest to an 0x00RRGGBB colour.
  uint32_t NearestColorIndex(uint32_t RGB) const noexcept;

  friend bool operator==(const TDib&, const TDib&) = default;

private:
  uint32_t DecodeRaw(uint32_t Raw) const noexcept;
  uint32_t RawAt(const uint8_t* Row, int32_t X) const noexcept;
  void PutRaw(uint8_t* Row, int32_t X, uint32_t Value) const noexcept;
  uint32_t EncodeRaw(uint32_t ARGB) const noexcept;

  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t BitCount = 0;
  uint32_t RowSize = 0;
  TDibMasks Masks;
  std::vector<uint32_t> ColorTable;
  std::vector<uint8_t> Bits;
};

// The default colour table of a 1-, 4- or 8-bit bitmap (see TDib::Create).
std::vector<uint32_t> DefaultColorTable(int BitCount);

// Position and width of a contiguous mask: Shift is the lowest set bit, Bits
// the number of set bits.  False when the mask is 0 or not one run of bits.
bool MaskShiftBits(uint32_t Mask, int& Shift, int& Bits) noexcept;

// Premultiplies a straight 0xAARRGGBB value, and the reverse.
uint32_t PremultiplyPixel(uint32_t ARGB) noexcept;
uint32_t UnpremultiplyPixel(uint32_t Pixel) noexcept;

}  // namespace qd
