/*
 * Stores uncompressed bitmap pixels bottom-up in a byte block and converts them to and from
 * straight 0xAARRGGBB colours and premultiplied surfaces. RawAt and PutRaw pack and unpack one
 * pixel of any bit count without bounds checks. DecodeRaw and EncodeRaw map between raw values and
 * colours through the colour table or the channel masks. The public pixel accessors validate
 * coordinates with CheckPoint and ScanLine first. ToSurface and FromSurface walk whole rows and
 * add premultiplication only when the masks carry alpha.
 */
#include "platform/Dib.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace qd {

namespace {

// Expands a channel value of Bits bits to 8 bits, rounded.
inline uint32_t ExpandChannel(uint32_t V, int Bits) noexcept {
  // Widths above 8 keep only the top 8 bits; narrower widths are scaled so the largest value maps
  // to 255. For example, 5-bit 16 becomes (16 * 255 + 15) / 31 = 132.
  if (Bits == 8) return V;
  if (Bits > 8) return V >> (Bits - 8);
  uint32_t max = (1u << Bits) - 1u;
  return (V * 255u + max / 2u) / max;
}

// Reduces an 8-bit channel value to Bits bits, rounded.
inline uint32_t ReduceChannel(uint32_t V, int Bits) noexcept {
  if (Bits == 8) return V;
  // Widths above 8 repeat the top bits in the low bits so 255 fills the field: for 10 bits, (255
  // << 2) | (255 >> 6) = 1023.
  if (Bits > 8) return (V << (Bits - 8)) | (V >> (16 - Bits));
  uint32_t max = (1u << Bits) - 1u;
  // Continuing the example, 132 to 5 bits gives (132 * 31 + 127) / 255 = 16, so a 5-bit value
  // survives a round trip.
  return (V * max + 127u) / 255u;
}

uint32_t ReadMasked(uint32_t Raw, uint32_t Mask) noexcept {
  int shift = 0, bits = 0;
  // A zero or non-contiguous mask reads as 0 instead of producing a shifted garbage value.
  if (!MaskShiftBits(Mask, shift, bits)) return 0;
  return ExpandChannel((Raw & Mask) >> shift, bits);
}

uint32_t WriteMasked(uint32_t V, uint32_t Mask) noexcept {
  int shift = 0, bits = 0;
  if (!MaskShiftBits(Mask, shift, bits)) return 0;
  // The final & Mask keeps a reduced value from spilling into neighbouring channels.
  return (ReduceChannel(V, bits) << shift) & Mask;
}

void CheckPoint(const TDib& D, int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= D.GetWidth() || Y >= D.GetHeight())
    throw EArgumentError("Pixel (" + std::to_string(X) + ", " + std::to_string(Y) +
                         ") is outside the bitmap of " + std::to_string(D.GetWidth()) + " x " +
                         std::to_string(D.GetHeight()));
}

}  // namespace

bool MaskShiftBits(uint32_t Mask, int& Shift, int& Bits) noexcept {
  if (Mask == 0) return false;
  // The number of trailing zeros gives the shift; the run of ones above it gives the width. For
  // 0x07E0 that is shift 5, m = 0x3F, 6 bits, and nothing left above, so the mask is accepted;
  // 0x0F0F leaves 0xF0 above its run and is refused.
  Shift = std::countr_zero(Mask);
  uint32_t m = Mask >> Shift;
  Bits = std::countr_one(m);
  // Bits == 32 is tested first because shifting a 32-bit value by 32 is undefined.
  return Bits == 32 || (m >> Bits) == 0;
}

uint32_t PremultiplyPixel(uint32_t ARGB) noexcept {
  uint32_t a = ARGB >> 24;
  if (a == 255) return ARGB;
  if (a == 0) return 0;
  // Rounded multiply: a = 128 on channel 255 gives (32640 + 127) / 255 = 128.
  auto mul = [a](uint32_t c) { return (c * a + 127u) / 255u; };
  return (a << 24) | (mul((ARGB >> 16) & 0xFF) << 16) | (mul((ARGB >> 8) & 0xFF) << 8) | mul(ARGB & 0xFF);
}

uint32_t UnpremultiplyPixel(uint32_t Pixel) noexcept {
  uint32_t a = Pixel >> 24;
  if (a == 255) return Pixel;
  if (a == 0) return 0;
  // Rounded divide, clamped to 255 for channels above the alpha: channel 128 with a = 128 gives
  // (32640 + 64) / 128 = 255.
  auto div = [a](uint32_t c) { return std::min<uint32_t>(255u, (c * 255u + a / 2u) / a); };
  return (a << 24) | (div((Pixel >> 16) & 0xFF) << 16) | (div((Pixel >> 8) & 0xFF) << 8) | div(Pixel & 0xFF);
}

// Other bit counts get an empty table, which is what 16-, 24- and 32-bit bitmaps keep.
std::vector<uint32_t> DefaultColorTable(int BitCount) {
  std::vector<uint32_t> t;
  if (BitCount == 1) {
    t = {0x000000u, 0xFFFFFFu};
  } else if (BitCount == 4) {
    t = {0x000000u, 0x800000u, 0x008000u, 0x808000u, 0x000080u, 0x800080u, 0x008080u, 0xC0C0C0u,
         0x808080u, 0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu, 0xFF00FFu, 0x00FFFFu, 0xFFFFFFu};
  } else if (BitCount == 8) {
    t.reserve(256);
    // 216 cube entries with levels 0, 51, ..., 255 per channel; the 40 greys below bring the table
    // to 256.
    for (uint32_t r = 0; r < 6; ++r)
      for (uint32_t g = 0; g < 6; ++g)
        for (uint32_t b = 0; b < 6; ++b) t.push_back((r * 51u) << 16 | (g * 51u) << 8 | (b * 51u));
    // 40 grey levels between the cube's own greys.
    for (uint32_t i = 0; i < 40; ++i) {
      // Greys run from 255 / 41 = 6 up to 40 * 255 / 41 = 248, so none repeats the cube's black or
      // white.
      uint32_t v = (i + 1) * 255u / 41u;
      t.push_back(v << 16 | v << 8 | v);
    }
  }
  return t;
}

void TDib::Create(int32_t NewWidth, int32_t NewHeight, uint16_t NewBitCount) {
  // Every check comes before any member is assigned, so a failed Create leaves the bitmap as it
  // was.
  if (!IsValidDibBitCount(NewBitCount))
    throw EArgumentError("Unsupported bitmap bit count " + std::to_string(NewBitCount));
  if (NewWidth < 0 || NewHeight < 0) throw EArgumentError("Bitmap size must not be negative");
  const int64_t row = DibRowSize(NewWidth, NewBitCount);
  // row < 2^34 and NewHeight < 2^31: the product is checked before it is made.
  const int64_t limit = std::min<int64_t>(0xFFFFFFFFll, MaxImageBytes);
  // For example, 10000 pixels at 32 bits makes 40000-byte rows; with the default limit of 2^30,
  // 30000 rows allow at most 35791 bytes per row, so that size is refused. A height of 0 skips the
  // check.
  if (NewHeight > 0 && row > limit / NewHeight)
    throw EArgumentError("Bitmap of " + std::to_string(NewWidth) + " x " + std::to_string(NewHeight) +
                         " pixels at " + std::to_string(NewBitCount) + " bits is too large");
  Width = NewWidth;
  Height = NewHeight;
  BitCount = NewBitCount;
  RowSize = static_cast<uint32_t>(row);
  Bits.assign(static_cast<size_t>(row * NewHeight), 0);
  ColorTable = DefaultColorTable(BitCount);
  // 24-bit and colour-table formats get all-zero masks, so HasAlpha is false for them.
  Masks = BitCount == 16 ? Masks555 : BitCount == 32 ? Masks888 : TDibMasks{};
}

void TDib::Clear() {
  *this = TDib();
}

uint8_t* TDib::ScanLine(int32_t Row) {
  if (Row < 0 || Row >= Height)
    throw EArgumentError("Scan line " + std::to_string(Row) + " is outside the bitmap of height " +
                         std::to_string(Height));
  // Rows are stored last-first, so picture row 0 lies at the end of the block: with height 3 it
  // starts at offset 2 * RowSize.
  return Bits.data() + static_cast<size_t>(Height - 1 - Row) * RowSize;
}

const uint8_t* TDib::ScanLine(int32_t Row) const {
  // Sharing the non-const version keeps one bounds check; the pixel block is only read here.
  return const_cast<TDib*>(this)->ScanLine(Row);
}

void TDib::SetColors(const uint32_t* Source, std::size_t Count) {
  Count = std::min(Count, ColorTable.size());
  // The top byte is cleared because table entries are 0x00RRGGBB; a format without a table copies
  // nothing.
  for (std::size_t i = 0; i < Count; ++i) ColorTable[i] = Source[i] & 0x00FFFFFFu;
}

void TDib::SetMasks(const TDibMasks& Value) {
  if (BitCount != 16 && BitCount != 32) throw EArgumentError("Only 16- and 32-bit bitmaps have masks");
  uint32_t limit = BitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  uint32_t seen = 0;
  int shift = 0, bits = 0;
  const uint32_t all[4] = {Value.Red, Value.Green, Value.Blue, Value.Alpha};
  for (int i = 0; i < 4; ++i) {
    uint32_t m = all[i];
    // Only the alpha mask may be zero; red, green and blue must each be a valid run.
    if (i == 3 && m == 0) continue;  // no alpha channel
    // seen collects the bits of earlier masks so any overlap is refused, and limit refuses 16-bit
    // masks above bit 15.
    if (!MaskShiftBits(m, shift, bits) || (m & ~limit) != 0 || (m & seen) != 0)
      throw EArgumentError("Invalid bit-field masks");
    seen |= m;
  }
  // Masks is assigned only after all four pass, so a refused set leaves the old masks in place.
  Masks = Value;
}

uint32_t TDib::GetCompression() const noexcept {
  // A 5-6-5 16-bit bitmap, for instance, reports BI_BITFIELDS; 24-bit and colour-table bitmaps
  // always report BI_RGB.
  if (BitCount == 16 && Masks != Masks555) return BI_BITFIELDS;
  if (BitCount == 32 && Masks != Masks888) return BI_BITFIELDS;
  return BI_RGB;
}

uint32_t TDib::GetRawPixel(int32_t X, int32_t Y) const {
  CheckPoint(*this, X, Y);
  return RawAt(ScanLine(Y), X);
}

void TDib::SetRawPixel(int32_t X, int32_t Y, uint32_t Value) {
  CheckPoint(*this, X, Y);
  PutRaw(ScanLine(Y), X, Value);
}

uint32_t TDib::RawAt(const uint8_t* row, int32_t X) const noexcept {
  switch (BitCount) {
    // Pixels are packed most significant bit first: X = 10 is byte 1, bit 5.
    case 1: return (row[X >> 3] >> (7 - (X & 7))) & 1u;
    // An even X is the high nibble of its byte.
    case 4: return (X & 1) ? (row[X >> 1] & 0x0Fu) : (row[X >> 1] >> 4);
    case 8: return row[X];
    case 16: return uint32_t(row[2 * X]) | uint32_t(row[2 * X + 1]) << 8;
    case 24: return uint32_t(row[3 * X]) | uint32_t(row[3 * X + 1]) << 8 | uint32_t(row[3 * X + 2]) << 16;
    default: {
      uint32_t v;
      // memcpy reads the 4 bytes without assuming the row is aligned for uint32_t.
      std::memcpy(&v, row + 4 * static_cast<size_t>(X), 4);
      return v;
    }
  }
}

// Like RawAt, X is not checked here; callers pass validated coordinates. Bits beyond the format's
// width are dropped.
void TDib::PutRaw(uint8_t* row, int32_t X, uint32_t Value) const noexcept {
  switch (BitCount) {
    case 1: {
      uint8_t bit = uint8_t(0x80u >> (X & 7));
      // Sub-byte formats read and rewrite the byte so neighbouring pixels keep their bits.
      row[X >> 3] = (Value & 1u) ? uint8_t(row[X >> 3] | bit) : uint8_t(row[X >> 3] & ~bit);
      break;
    }
    case 4:
      if (X & 1) row[X >> 1] = uint8_t((row[X >> 1] & 0xF0u) | (Value & 0x0Fu));
      else row[X >> 1] = uint8_t((row[X >> 1] & 0x0Fu) | ((Value & 0x0Fu) << 4));
      break;
    case 8: row[X] = uint8_t(Value); break;
    case 16:
      row[2 * X] = uint8_t(Value);
      row[2 * X + 1] = uint8_t(Value >> 8);
      break;
    case 24:
      row[3 * X] = uint8_t(Value);
      row[3 * X + 1] = uint8_t(Value >> 8);
      row[3 * X + 2] = uint8_t(Value >> 16);
      break;
    default: std::memcpy(row + 4 * static_cast<size_t>(X), &Value, 4); break;
  }
}

uint32_t TDib::DecodeRaw(uint32_t Raw) const noexcept {
  switch (BitCount) {
    case 1:
    case 4:
    // An index past the end of the table decodes as opaque black.
    case 8: return 0xFF000000u | (Raw < ColorTable.size() ? ColorTable[Raw] : 0u);
    case 24: return 0xFF000000u | Raw;
    default: {
      // The top byte of an 8-8-8 pixel is ignored and the colour is made opaque.
      if (BitCount == 32 && Masks == Masks888) return 0xFF000000u | (Raw & 0x00FFFFFFu);
      if (BitCount == 32 && Masks == Masks8888) return Raw;
      uint32_t a = Masks.Alpha ? ReadMasked(Raw, Masks.Alpha) : 255u;
      // Example for 5-5-5: raw 0x7FFF reads 31 in each channel, which expands to 255, giving
      // 0xFFFFFFFF.
      return a << 24 | ReadMasked(Raw, Masks.Red) << 16 | ReadMasked(Raw, Masks.Green) << 8 |
             ReadMasked(Raw, Masks.Blue);
    }
  }
}

uint32_t TDib::EncodeRaw(uint32_t ARGB) const noexcept {
  switch (BitCount) {
    case 1:
    case 4:
    // Alpha is dropped for colour-table formats; the index comes from a linear search of the
    // table.
    case 8: return NearestColorIndex(ARGB & 0x00FFFFFFu);
    case 24: return ARGB & 0x00FFFFFFu;
    default: {
      if (BitCount == 32 && Masks == Masks888) return ARGB & 0x00FFFFFFu;
      if (BitCount == 32 && Masks == Masks8888) return ARGB;
      uint32_t v = WriteMasked((ARGB >> 16) & 0xFF, Masks.Red) | WriteMasked((ARGB >> 8) & 0xFF, Masks.Green) |
                   WriteMasked(ARGB & 0xFF, Masks.Blue);
      // Without an alpha mask the source alpha is discarded.
      if (Masks.Alpha) v |= WriteMasked(ARGB >> 24, Masks.Alpha);
      return v;
    }
  }
}

uint32_t TDib::NearestColorIndex(uint32_t RGB) const noexcept {
  uint32_t best = 0;
  int64_t bestDist = -1;
  for (uint32_t i = 0; i < ColorTable.size(); ++i) {
    uint32_t c = ColorTable[i];
    int64_t dr = int64_t((c >> 16) & 0xFF) - int64_t((RGB >> 16) & 0xFF);
    int64_t dg = int64_t((c >> 8) & 0xFF) - int64_t((RGB >> 8) & 0xFF);
    int64_t db = int64_t(c & 0xFF) - int64_t(RGB & 0xFF);
    // Weighted by the eye's sensitivity to the three primaries.
    int64_t d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
      // An exact match cannot be beaten, so the search stops there.
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t TDib::GetPixel(int32_t X, int32_t Y) const {
  // The bounds check happens inside GetRawPixel, before decoding.
  return DecodeRaw(GetRawPixel(X, Y));
}

void TDib::SetPixel(int32_t X, int32_t Y, uint32_t ARGB) {
  SetRawPixel(X, Y, EncodeRaw(ARGB));
}

TSurface TDib::ToSurface() const {
  return ToSurface(TRect{0, 0, Width, Height});
}

TSurface TDib::ToSurface(const TRect& Source) const {
  TRect r{std::max(Source.Left, 0), std::max(Source.Top, 0), std::min(Source.Right, Width),
          std::min(Source.Bottom, Height)};
  // A source that lies entirely outside the bitmap, or is inverted, gives an empty surface.
  if (r.IsEmpty()) return TSurface();
  TSurface s(r.Width(), r.Height(), 0);
  bool alpha = HasAlpha();
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint32_t* out = s.Row(y - r.Top);
    const uint8_t* row = ScanLine(y);
    // The common layouts without a per-pixel decode.
    if (BitCount == 24) {
      const uint8_t* p = row + size_t(r.Left) * 3;
      for (int32_t x = 0; x < r.Width(); ++x, p += 3)
        out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      continue;
    }
    if (BitCount == 32 && Masks == Masks888) {
      const uint8_t* p = row + size_t(r.Left) * 4;
      for (int32_t x = 0; x < r.Width(); ++x, p += 4)
        out[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      continue;
    }
    for (int32_t x = r.Left; x < r.Right; ++x) {
      uint32_t v = DecodeRaw(RawAt(row, x));
      // Only formats with an alpha mask are premultiplied; the others are already opaque.
      out[x - r.Left] = alpha ? PremultiplyPixel(v) : v;
    }
  }
  return s;
}

void TDib::FromSurface(const TSurface& Surface) {
  if (Surface.GetWidth() != Width || Surface.GetHeight() != Height)
    throw EArgumentError("Surface and bitmap differ in size");
  bool alpha = HasAlpha();
  bool indexed = BitCount <= 8;
  std::unordered_map<uint32_t, uint32_t> cache;
  for (int32_t y = 0; y < Height; ++y) {
    const uint32_t* in = Surface.Row(y);
    uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < Width; ++x) {
      uint32_t p = in[x];
      // Without alpha, the stored colour bits are taken as they are with alpha forced to 255,
      // which is the surface composited over black.
      uint32_t argb = alpha ? UnpremultiplyPixel(p) : (0xFF000000u | (p & 0x00FFFFFFu));
      uint32_t old = RawAt(row, x);
      // Skipping pixels that already decode to the target keeps a duplicate palette index, and in
      // alpha formats avoids rounding the value again.
      if (DecodeRaw(old) == argb) continue;  // unchanged: keep the stored value
      uint32_t raw;
      if (indexed) {
        // The cache spares repeated nearest-colour searches for colours that occur many times.
        auto it = cache.find(argb);
        if (it != cache.end()) {
          raw = it->second;
        } else {
          raw = EncodeRaw(argb);
          cache.emplace(argb, raw);
        }
      } else {
        raw = EncodeRaw(argb);
      }
      PutRaw(row, x, raw);
    }
  }
}

TDib TDib::FromSurface(const TSurface& Surface, uint16_t BitCount) {
  // The constructor validates the bit count and the size before any pixels are copied.
  TDib d(Surface.GetWidth(), Surface.GetHeight(), BitCount);
  d.FromSurface(Surface);
  return d;
}

}  // namespace qd
