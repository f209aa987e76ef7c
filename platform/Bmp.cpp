/*
 * Reads and writes Windows BMP files through a TStream, starting at the stream's current position.
 * ReadBmp goes through the file header, the information header (core, 40, 52, 56, V4 or V5 sizes),
 * any bit-field masks that follow a 40-byte header and the colour table, checking each against the
 * format and size limits before it builds a TDib and reads the pixel rows from the declared
 * offset. Every malformed or truncated input ends in an EReadError. WriteBmp picks a 40, 52 or
 * 108-byte header from the bitmap's compression and alpha, then writes the headers, the colour
 * table and the pixel bits in that order.
 */
#include "platform/Bmp.h"
#include "platform/ByteOrder.h"

#include <cstring>
#include <string>

namespace qd {

namespace {

constexpr uint16_t BmpSignature = 0x4D42;  // "BM"
// Compression codes of the BMP format that are not among the BI_ constants used here: alpha bit
// fields, embedded JPEG and embedded PNG.
constexpr uint32_t BiAlphaBitfields = 6;
constexpr uint32_t BiJpeg = 4;
constexpr uint32_t BiPng = 5;
constexpr uint32_t ColorSpaceSRGB = 0x73524742;  // 'sRGB'

[[noreturn]] void Fail(const std::string& What) {
  throw EReadError("Invalid BMP file: " + What);
}

uint32_t Get32(const uint8_t* p) noexcept { return GetLE32(p); }
uint16_t Get16(const uint8_t* p) noexcept { return GetLE16(p); }

// Reads exactly Count bytes or reports a truncated file.
void ReadExact(TStream& S, void* Buffer, int64_t Count, const char* What) {
  if (Count <= 0) return;
  if (S.Read(Buffer, Count) != Count) Fail(std::string("file truncated in the ") + What);
}

}  // namespace

bool IsBmpSignature(const void* Data, std::size_t Size) noexcept {
  const auto* p = static_cast<const uint8_t*>(Data);
  return Size >= 2 && p[0] == 'B' && p[1] == 'M';
}

TDib ReadBmp(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  // The bytes available from the BMP's start to the end of the stream; every offset in the file is
  // measured from base.
  const int64_t fileSize = Stream.GetSize() - base;

  uint8_t fh[14];
  ReadExact(Stream, fh, 14, "file header");
  if (Get16(fh) != BmpSignature) throw EReadError("Not a BMP file: the signature \"BM\" is missing");
  const uint32_t offBits = Get32(fh + 10);

  // Sized for the largest accepted header (124 bytes) and zero-filled, so fields a shorter header
  // lacks read as 0.
  uint8_t hdr[124] = {};
  ReadExact(Stream, hdr, 4, "information header");
  const uint32_t hdrSize = Get32(hdr);
  if (hdrSize != 12 && hdrSize != 40 && hdrSize != 52 && hdrSize != 56 && hdrSize != 108 && hdrSize != 124)
    Fail("unsupported information header size " + std::to_string(hdrSize));
  // The first 4 bytes are already in hdr; this reads the rest of the declared header.
  ReadExact(Stream, hdr + 4, hdrSize - 4, "information header");

  int64_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression = BI_RGB, clrUsed = 0;
  int32_t xppm = 0, yppm = 0;
  TDibMasks masks;
  bool haveMasks = false;
  if (hdrSize == 12) {
    // The 12-byte core header stores width and height as unsigned 16-bit values, so they are never
    // negative.
    width = Get16(hdr + 4);
    height = Get16(hdr + 6);  // the core header has no top-down form
    planes = Get16(hdr + 8);
    bitCount = Get16(hdr + 10);
  } else {
    // Larger headers store signed 32-bit dimensions; a negative height marks a top-down picture.
    width = static_cast<int32_t>(Get32(hdr + 4));
    height = static_cast<int32_t>(Get32(hdr + 8));
    planes = Get16(hdr + 12);
    bitCount = Get16(hdr + 14);
    compression = Get32(hdr + 16);
    xppm = static_cast<int32_t>(Get32(hdr + 24));
    yppm = static_cast<int32_t>(Get32(hdr + 28));
    clrUsed = Get32(hdr + 32);
    if (hdrSize >= 52) {
      masks.Red = Get32(hdr + 40);
      masks.Green = Get32(hdr + 44);
      masks.Blue = Get32(hdr + 48);
      haveMasks = true;
    }
    if (hdrSize >= 56) masks.Alpha = Get32(hdr + 52);
  }

  if (planes != 1) Fail("plane count " + std::to_string(planes) + " (must be 1)");
  // The core header allows only 1, 4, 8 and 24 bits per pixel.
  if (!IsValidDibBitCount(bitCount) || (hdrSize == 12 && (bitCount == 16 || bitCount == 32)))
    Fail("unsupported bit count " + std::to_string(bitCount));
  if (compression == BI_RLE8 || compression == BI_RLE4)
    throw EReadError("Run-length compressed BMP files are not supported");
  if (compression == BiJpeg || compression == BiPng)
    throw EReadError("BMP files holding JPEG or PNG data are not supported");
  if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BiAlphaBitfields)
    Fail("unknown compression " + std::to_string(compression));
  const bool bitfields = compression == BI_BITFIELDS || compression == BiAlphaBitfields;
  if (bitfields && bitCount != 16 && bitCount != 32)
    Fail("bit-field masks with " + std::to_string(bitCount) + " bits per pixel");

  if (width <= 0) Fail("width " + std::to_string(width) + " (must be positive)");
  // INT32_MIN is refused because its magnitude does not fit the int32_t dimensions passed to TDib.
  if (height == 0 || height == INT32_MIN) Fail("height " + std::to_string(height));
  const bool topDown = height < 0;
  if (topDown) height = -height;

  const int64_t rowSize = DibRowSize(width, bitCount);  // below 2^34
  // Division keeps the check free of overflow. For example, 100 pixels at 24 bits give a 300-byte
  // row, and any height above 0xFFFFFFFF / 300 fails.
  if (rowSize > 0xFFFFFFFFll / height)
    Fail("a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels exceeds the 32-bit size of the format");
  const int64_t pixelBytes = rowSize * height;  // at most 0xFFFFFFFF
  if (pixelBytes > MaxImageBytes)
    throw EReadError("BMP picture of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is larger than the allowed " + std::to_string(MaxImageBytes) + " bytes");

  // Masks of a 40-byte header follow it.
  if (bitfields && hdrSize == 40) {
    uint8_t m[16] = {};
    // A 40-byte header is followed by 12 bytes of red, green and blue masks, or 16 with the
    // alpha-bit-fields code. With 12, Alpha stays 0 because m is zero-filled.
    int64_t n = compression == BiAlphaBitfields ? 16 : 12;
    ReadExact(Stream, m, n, "bit-field masks");
    masks.Red = Get32(m);
    masks.Green = Get32(m + 4);
    masks.Blue = Get32(m + 8);
    masks.Alpha = Get32(m + 12);
    haveMasks = true;
  }

  // Colour table.
  std::vector<uint32_t> colors;
  if (bitCount <= 8) {
    const uint32_t maxColors = 1u << bitCount;
    if (clrUsed > maxColors)
      Fail(std::to_string(clrUsed) + " colour-table entries for " + std::to_string(bitCount) + " bits per pixel");
    // A clrUsed of 0 means the full table. For example, 8 bits per pixel reads 256 entries.
    const uint32_t n = clrUsed ? clrUsed : maxColors;
    // Core headers store 3-byte entries and the others 4-byte entries; both hold blue, green and
    // red in that order.
    const int entry = hdrSize == 12 ? 3 : 4;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * entry);
    ReadExact(Stream, raw.data(), static_cast<int64_t>(raw.size()), "colour table");
    // The table always has 2^bitCount entries; any entry beyond the file's clrUsed stays 0.
    colors.resize(maxColors, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = raw.data() + static_cast<size_t>(i) * entry;
      // The blue, green and red bytes become 0x00RRGGBB, and any reserved byte is dropped.
      colors[i] = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
  }

  const int64_t headerEnd = Stream.GetPosition() - base;
  int64_t pixelOffset = offBits;
  // A zero offset is taken to mean that the pixels start right after the headers and colour table.
  if (pixelOffset == 0) pixelOffset = headerEnd;  // some writers leave it 0
  if (pixelOffset < headerEnd)
    Fail("pixel offset " + std::to_string(pixelOffset) + " lies inside the headers");
  // The offset is checked first so that fileSize - pixelOffset cannot go negative and overflow the
  // second test.
  if (pixelOffset > fileSize || pixelBytes > fileSize - pixelOffset)
    Fail("file truncated in the pixel data (" + std::to_string(pixelBytes) + " bytes needed at offset " +
         std::to_string(pixelOffset) + ", file has " + std::to_string(fileSize) + ")");

  TDib dib(static_cast<int32_t>(width), static_cast<int32_t>(height), bitCount);
  dib.XPelsPerMeter = xppm;
  dib.YPelsPerMeter = yppm;
  if (bitCount <= 8) dib.SetColors(colors.data(), colors.size());
  // These are the default masks of the TDib as built; they are replaced only by the file's bit
  // fields or by the 8888 case below.
  TDibMasks use = dib.GetMasks();
  if (bitfields) {
    use = masks;
  } else if (bitCount == 32 && haveMasks && masks.Alpha == 0xFF000000u && masks.Red == Masks888.Red &&
             masks.Green == Masks888.Green && masks.Blue == Masks888.Blue) {
    use = Masks8888;  // a version 4 or 5 header that declares the fourth byte as alpha
  }
  if (bitCount == 16 || bitCount == 32) {
    try {
      // Masks that TDib rejects with EArgumentError are reported as a read error of the file.
      dib.SetMasks(use);
    } catch (const EArgumentError&) {
      Fail("invalid bit-field masks");
    }
  }

  // The seek skips any gap between the headers and the pixel offset.
  Stream.SetPosition(base + pixelOffset);
  if (!topDown) {
    ReadExact(Stream, dib.GetBits(), pixelBytes, "pixel data");
  } else {
    // In a top-down file the first row read goes into ScanLine(0); the bottom-up block is read
    // whole into GetBits.
    for (int32_t r = 0; r < static_cast<int32_t>(height); ++r)
      ReadExact(Stream, dib.ScanLine(r), rowSize, "pixel data");
  }
  // Padding bits of the last byte and padding bytes of every row are kept as
  // read; they carry no pixels.
  return dib;
}

void WriteBmp(const TDib& Dib, TStream& Stream) {
  if (Dib.Empty()) throw EArgumentError("Cannot write an empty bitmap as a BMP file");
  const uint32_t compression = Dib.GetCompression();
  const bool alpha = Dib.HasAlpha();
  // The 108-byte header is the only one of the three that carries an alpha mask, so any alpha
  // forces it. Without alpha, bit fields need the 52-byte form for the RGB masks, and all other
  // bitmaps use the plain 40-byte header.
  uint32_t infoSize = 40;
  if (alpha) infoSize = 108;
  else if (compression == BI_BITFIELDS) infoSize = 52;
  // Each colour-table entry is written as 4 bytes.
  const uint32_t colorBytes = static_cast<uint32_t>(Dib.Colors().size() * 4);
  const uint32_t offBits = 14 + infoSize + colorBytes;
  const uint64_t pixelBytes = Dib.GetBitsSize();
  const uint64_t fileSize = offBits + pixelBytes;
  // The file-size field of the BMP header is 32 bits wide.
  if (fileSize > 0xFFFFFFFFull) throw EArgumentError("Bitmap too large for a BMP file");

  TBitmapFileHeader fh{};
  fh.bfType = BmpSignature;
  fh.bfSize = static_cast<uint32_t>(fileSize);
  fh.bfOffBits = offBits;
  Stream.WriteBuffer(&fh, sizeof fh);

  uint8_t info[108] = {};
  TBitmapInfoHeader ih{};
  ih.biSize = infoSize;
  ih.biWidth = Dib.GetWidth();
  ih.biHeight = Dib.GetHeight();
  ih.biPlanes = 1;
  ih.biBitCount = Dib.GetBitCount();
  // Alpha is written as BI_BITFIELDS with an alpha mask, so readers of the 108-byte header see all
  // four masks.
  ih.biCompression = (alpha || compression == BI_BITFIELDS) ? BI_BITFIELDS : BI_RGB;
  ih.biSizeImage = static_cast<uint32_t>(pixelBytes);
  ih.biXPelsPerMeter = Dib.XPelsPerMeter;
  ih.biYPelsPerMeter = Dib.YPelsPerMeter;
  std::memcpy(info, &ih, sizeof ih);
  // The red, green and blue masks sit right after the 40 base bytes in both the 52 and 108-byte
  // headers.
  if (infoSize > 40) {
    const TDibMasks& m = Dib.GetMasks();
    std::memcpy(info + 40, &m.Red, 4);
    std::memcpy(info + 44, &m.Green, 4);
    std::memcpy(info + 48, &m.Blue, 4);
  }
  if (infoSize == 108) {
    const TDibMasks& m = Dib.GetMasks();
    std::memcpy(info + 52, &m.Alpha, 4);
    // The alpha mask and the colour-space type 'sRGB' follow; the rest of the 108-byte header
    // stays zero.
    std::memcpy(info + 56, &ColorSpaceSRGB, 4);
  }
  Stream.WriteBuffer(info, infoSize);
  if (colorBytes) Stream.WriteBuffer(Dib.Colors().data(), colorBytes);
  Stream.WriteBuffer(Dib.GetBits(), static_cast<int64_t>(pixelBytes));
}

}  // namespace qd
