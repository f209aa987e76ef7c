/*
 * Tests the BMP, JPEG and PNG readers and writers on TDib pictures held in memory streams. MakeDib
 * fills each depth and mask layout of AllFormats with repeatable pseudo-random pixels and colour
 * tables. The round-trip tests write and read these back, while the layout tests inspect header
 * bytes at fixed offsets. Other files are built or patched by hand through Put16 and Put32 to
 * cover top-down rows, short colour tables, core and version-5 headers. Tables of damaged files
 * change a good file one way each and require the reader to throw EReadError instead of returning.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/Bmp.h"
#include "platform/Jpeg.h"
#include "platform/Png.h"

#include <zlib.h>

namespace qd {
namespace {

// One bit depth together with the channel masks used at 16 and 32 bits; MakeDib applies the masks
// only at those depths.
struct TFormat {
  uint16_t Bits;
  TDibMasks Masks;
  const char* Name;
};

// Tests pick formats by index (2 is 8 bits, 4 is 5-6-5, 5 is 24 bits, 7 is 32 bits with alpha), so
// the order must stay as it is.
const TFormat AllFormats[] = {
    {1, {}, "1 bit"},          {4, {}, "4 bits"},         {8, {}, "8 bits"},
    {16, Masks555, "16 bits 5-5-5"}, {16, Masks565, "16 bits 5-6-5"}, {24, {}, "24 bits"},
    {32, Masks888, "32 bits"}, {32, Masks8888, "32 bits with alpha"},
};

// A bitmap of the format with pseudo-random raw pixels and colour table.
TDib MakeDib(const TFormat& F, int32_t W, int32_t H, uint32_t Seed = 1) {
  TDib d(W, H, F.Bits);
  if (F.Bits == 16 || F.Bits == 32) d.SetMasks(F.Masks);
  // Seed starts a xorshift generator, so different seeds give different but repeatable pictures.
  uint32_t x = Seed * 2654435761u + 12345u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (uint32_t& c : d.Colors()) c = next() & 0xFFFFFF;
  // Every raw bit of the depth is random. 1u << 32 would be undefined, so 32 bits takes the full
  // word, while 24 bits gives 0xFFFFFF and 4 bits 0xF.
  const uint32_t mask = F.Bits == 32 ? 0xFFFFFFFFu : (1u << F.Bits) - 1u;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t xx = 0; xx < W; ++xx) d.SetRawPixel(xx, y, next() & mask);
  d.XPelsPerMeter = 3780;
  d.YPelsPerMeter = 2835;
  return d;
}

// Writes D as a complete BMP file and returns its bytes.
std::vector<uint8_t> BmpBytes(const TDib& D) {
  TMemoryStream s;
  WriteBmp(D, s);
  return s.Bytes();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// Le32, Put32 and Put16 copy in host byte order; BMP fields are little-endian.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
// Removes the last Count bytes.
void DropTail(std::vector<uint8_t>& b, size_t Count) {
  // Count is clamped to the size, so dropping more than the file holds leaves it empty.
  b.erase(b.end() - static_cast<std::ptrdiff_t>(std::min(Count, b.size())), b.end());
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

TDib ReadBmpBytes(const std::vector<uint8_t>& b) {
  TMemoryStream s(b);
  return ReadBmp(s);
}

// ------------------------------------------------------------------ BMP

TEST(Bmp, EveryFormatRoundTripsExactly) {
  // Writing and reading back must keep the depth and masks and give an equal bitmap for every
  // format.
  for (const TFormat& f : AllFormats) {
    SCOPED_TRACE(f.Name);
    TDib d = MakeDib(f, 13, 7);
    TDib back = ReadBmpBytes(BmpBytes(d));
    EXPECT_EQ(back.GetBitCount(), d.GetBitCount());
    EXPECT_EQ(back.GetMasks(), d.GetMasks());
    EXPECT_TRUE(back == d);
  }
}

// The pixel offset is the 14-byte file header plus the info header plus 4 bytes per table entry,
// e.g. 1 bit gives 14 + 40 + 2 * 4 = 62. 5-5-5 and 8-8-8 are the plain BI_RGB layouts. 5-6-5 needs
// a 52-byte header holding three masks (14 + 52 = 66), and alpha needs a 108-byte one.
TEST(Bmp, HeaderLayout) {
  struct Case {
    TFormat Format;
    int32_t Width;
    uint32_t PixelOffset, Compression, InfoSize;
  } cases[] = {
      {AllFormats[0], 9, 62, BI_RGB, 40},           // 14 + 40 + 2 colours
      {AllFormats[1], 3, 14 + 40 + 64, BI_RGB, 40},
      {AllFormats[2], 3, 14 + 40 + 1024, BI_RGB, 40},
      {AllFormats[3], 3, 54, BI_RGB, 40},
      {AllFormats[4], 3, 66, BI_BITFIELDS, 52},    // the three masks follow the header
      {AllFormats[5], 3, 54, BI_RGB, 40},
      {AllFormats[6], 3, 54, BI_RGB, 40},
      {AllFormats[7], 3, 14 + 108, BI_BITFIELDS, 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format.Name);
    TDib d = MakeDib(c.Format, c.Width, 2);
    std::vector<uint8_t> b = BmpBytes(d);
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), c.PixelOffset);
    EXPECT_EQ(Le32(b, 14), c.InfoSize);
    EXPECT_EQ(Le32(b, 30), c.Compression);
    // The pixels end the file: nothing follows them, and they are copied byte for byte.
    EXPECT_EQ(b.size(), c.PixelOffset + d.GetBitsSize());
    EXPECT_EQ(0, std::memcmp(b.data() + c.PixelOffset, d.GetBits(), d.GetBitsSize()));
  }
}

// Offset 22 is the height; a negative height means the rows are stored top first, so row r of the
// new file is row 3 - r of the bottom-up one.
TEST(Bmp, TopDownFilesAreReadIntoTheSamePicture) {
  TDib d = MakeDib(AllFormats[5], 5, 4);
  std::vector<uint8_t> b = BmpBytes(d);
  // Make it top-down: negative height and the rows in reverse order.
  std::vector<uint8_t> td = b;
  Put32(td, 22, static_cast<uint32_t>(-4));
  const size_t off = Le32(b, 10), row = d.GetRowSize();
  for (size_t r = 0; r < 4; ++r) std::memcpy(td.data() + off + r * row, b.data() + off + (3 - r) * row, row);
  EXPECT_TRUE(ReadBmpBytes(td) == d);
}

TEST(Bmp, ShortColourTablesAndCoreHeaders) {
  // An 8-bit file whose table holds only the 3 colours it uses.
  TDib d(4, 2, 8);
  d.Colors()[0] = 0x112233;
  d.Colors()[1] = 0x445566;
  d.Colors()[2] = 0x778899;
  for (int x = 0; x < 4; ++x) {
    d.SetRawPixel(x, 0, x % 3);
    d.SetRawPixel(x, 1, (x + 1) % 3);
  }
  std::vector<uint8_t> full = BmpBytes(d);
  // Keeps the 54 header bytes, sets biClrUsed at 46 to 3, and appends only the first 3 four-byte
  // entries (12 bytes) before the pixels. The pixel offset at 10 and the file size at 2 are fixed
  // afterwards.
  std::vector<uint8_t> shortTable(full.begin(), full.begin() + 54);
  Put32(shortTable, 46, 3);  // biClrUsed
  shortTable.insert(shortTable.end(), full.begin() + 54, full.begin() + 54 + 12);
  shortTable.insert(shortTable.end(), full.begin() + Le32(full, 10), full.end());
  Put32(shortTable, 10, 54 + 12);
  Put32(shortTable, 2, static_cast<uint32_t>(shortTable.size()));
  TDib a = ReadBmpBytes(shortTable);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(a.GetPixel(x, 0), d.GetPixel(x, 0));

  // The same picture with the 12-byte core header and 3-byte colour entries.
  std::vector<uint8_t> core(14 + 12, 0);
  core[0] = 'B';
  core[1] = 'M';
  Put32(core, 14, 12);
  Put16(core, 18, 4);
  Put16(core, 20, 2);
  Put16(core, 22, 1);
  Put16(core, 24, 8);
  for (int i = 0; i < 256; ++i) {
    uint32_t c = d.Colors()[i];
    core.push_back(uint8_t(c));
    core.push_back(uint8_t(c >> 8));
    core.push_back(uint8_t(c >> 16));
  }
  // The pixels start right after the table, at 26 + 256 * 3 = 794.
  Put32(core, 10, static_cast<uint32_t>(core.size()));
  core.insert(core.end(), d.GetBits(), d.GetBits() + d.GetBitsSize());
  TDib c = ReadBmpBytes(core);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(c.GetPixel(x, 1), d.GetPixel(x, 1));
}

// Masks written after a 40-byte header must read back as 5-6-5. The second file has a 124-byte
// header whose mask fields at 54 to 66 include alpha while compression stays 0, and the reader has
// to honour that alpha.
TEST(Bmp, BitfieldMasksAfterA40ByteHeaderAndAlphaInVersion5Headers) {
  // 5-6-5 masks stored after a 40-byte header.
  TDib d = MakeDib(AllFormats[4], 3, 3);
  EXPECT_TRUE(ReadBmpBytes(BmpBytes(d)).GetMasks() == Masks565);
  // A 124-byte header that declares 32-bit BI_RGB pixels with an alpha mask.
  TDib a = MakeDib(AllFormats[7], 2, 2);
  std::vector<uint8_t> b(14 + 124, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, 124);
  Put32(b, 18, 2);
  Put32(b, 22, 2);
  Put16(b, 26, 1);
  Put16(b, 28, 32);
  Put32(b, 54, 0x00FF0000);
  Put32(b, 58, 0x0000FF00);
  Put32(b, 62, 0x000000FF);
  Put32(b, 66, 0xFF000000);
  Put32(b, 10, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), a.GetBits(), a.GetBits() + a.GetBitsSize());
  TDib r = ReadBmpBytes(b);
  EXPECT_TRUE(r.HasAlpha());
  EXPECT_EQ(r.GetPixel(1, 1), a.GetPixel(1, 1));
}

// The 6-byte prefix is skipped by position; after reading, exactly the 4 bytes of the tail remain.
TEST(Bmp, ReadsFromTheMiddleOfAStreamAndStopsAfterThePixels) {
  TDib d = MakeDib(AllFormats[2], 3, 3);
  TMemoryStream s;
  s.WriteString("prefix");
  WriteBmp(d, s);
  s.WriteString("tail");
  s.SetPosition(6);
  EXPECT_TRUE(ReadBmp(s) == d);
  EXPECT_EQ(s.Remaining(), 4);
}

// good is an 8-bit 6 x 5 file, and good32 the 5-6-5 file used by the mask cases through Use16. Its
// fields: pixel offset 10, header size 14, width 18, height 22, planes 26, bit count 28,
// compression 30, colour count 46, masks from 54.
TEST(Bmp, MalformedFilesRaiseReadErrors) {
  const std::vector<uint8_t> good = BmpBytes(MakeDib(AllFormats[2], 6, 5));
  const std::vector<uint8_t> good32 = BmpBytes(MakeDib(AllFormats[4], 6, 5));
  // 0x7FFFFFFF squared overflows 32 bits. 40000 x 40000 at 8 bits is 1.6e9 bytes, within 32 bits
  // but above the bound. 0x80000000 has no positive counterpart, and 0x80000001 is a top-down
  // height of 0x7FFFFFFF.
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    const char* MessagePart;
    bool Use16 = false;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "truncated"},
      {"cut in the file header", [](auto& b) { b.resize(10); }, "truncated"},
      {"cut in the info header", [](auto& b) { b.resize(30); }, "truncated"},
      {"cut in the colour table", [](auto& b) { b.resize(54 + 100); }, "truncated"},
      {"cut in the pixels", [](auto& b) { DropTail(b, 1); }, "truncated"},
      {"wrong signature", [](auto& b) { b[0] = 'P'; }, "signature"},
      {"negative width", [](auto& b) { Put32(b, 18, static_cast<uint32_t>(-6)); }, "width"},
      {"zero width", [](auto& b) { Put32(b, 18, 0); }, "width"},
      {"zero height", [](auto& b) { Put32(b, 22, 0); }, "height"},
      {"most negative height", [](auto& b) { Put32(b, 22, 0x80000000u); }, "height"},
      {"beyond 32-bit size", [](auto& b) { Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 0x7FFFFFFF); }, "32-bit"},
      {"beyond the memory bound", [](auto& b) { Put32(b, 18, 40000); Put32(b, 22, 40000); }, "larger"},
      {"header size", [](auto& b) { Put32(b, 14, 41); }, "header size"},
      {"planes", [](auto& b) { Put16(b, 26, 0); }, "plane"},
      {"bit count", [](auto& b) { Put16(b, 28, 2); }, "bit count"},
      {"run-length", [](auto& b) { Put32(b, 30, BI_RLE8); }, "Run-length"},
      {"unknown compression", [](auto& b) { Put32(b, 30, 77); }, "compression"},
      {"bit fields at 8 bits", [](auto& b) { Put32(b, 30, BI_BITFIELDS); }, "bit-field"},
      {"colour count", [](auto& b) { Put32(b, 46, 257); }, "colour-table"},
      {"pixel offset in the header", [](auto& b) { Put32(b, 10, 20); }, "offset"},
      {"pixel offset beyond the end", [](auto& b) { Put32(b, 10, 0x7FFFFFF0); }, "truncated"},
      {"overlapping masks", [](auto& b) { Put32(b, 54, 0xFFFF); }, "masks", true},
      {"zero mask", [](auto& b) { Put32(b, 58, 0); }, "masks", true},
      {"all-ones mask", [](auto& b) { Put32(b, 54, 0xFFFFFFFF); }, "masks", true},
      {"largest sides at 32 bits",
       [](auto& b) { Put16(b, 28, 32); Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 0x7FFFFFFF); }, "32-bit", true},
      {"largest top-down sides at 32 bits",
       [](auto& b) { Put16(b, 28, 32); Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 0x80000001); }, "32-bit", true},
  };
  // Each case starts from a fresh copy and must end in an EReadError whose message contains
  // MessagePart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> b = c.Use16 ? good32 : good;
    c.Damage(b);
    try {
      ReadBmpBytes(b);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.MessagePart), std::string::npos) << e.what();
    }
  }
}

// The refused write must leave the stream empty.
TEST(Bmp, WritingAnEmptyBitmapIsRefused) {
  TMemoryStream s;
  EXPECT_THROW(WriteBmp(TDib(), s), EArgumentError);
  EXPECT_EQ(s.GetSize(), 0);
}

// ------------------------------------------------------------------ JPEG

TDib Gradient(int32_t W, int32_t H) {
  // Red rises with x from 0 towards 255, green with y, and blue stays 0x60; for W = 16 the last
  // column has red 15 * 255 / 16 = 239.
  TDib d(W, H, 24);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      d.SetPixel(x, y, 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y * 255 / H) << 8 | 0x60u);
  return d;
}

// The largest difference in any of the low three bytes over all of A's pixels; B must be at least
// as large as A.
int MaxChannelDifference(const TDib& A, const TDib& B) {
  int worst = 0;
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    for (int32_t x = 0; x < A.GetWidth(); ++x) {
      uint32_t p = A.GetPixel(x, y), q = B.GetPixel(x, y);
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
    }
  return worst;
}

TEST(Jpeg, RoundTripStaysWithinTolerance) {
  TDib d = Gradient(40, 24);
  TMemoryStream s;
  // At quality 95 every channel stays within 8 of the source; the 5 bytes of "after" check where
  // the reader stops.
  WriteJpeg(d, s, 95);
  ASSERT_TRUE(IsJpegSignature(s.Memory(), static_cast<size_t>(s.GetSize())));
  s.WriteString("after");
  s.SetPosition(0);
  TDib back = ReadJpeg(s);
  EXPECT_EQ(s.Remaining(), 5);  // stops after the end-of-image marker
  ASSERT_EQ(back.GetWidth(), 40);
  ASSERT_EQ(back.GetHeight(), 24);
  EXPECT_EQ(back.GetBitCount(), 24);
  EXPECT_LE(MaxChannelDifference(d, back), 8);
  // Lower quality, larger error but still the same picture.
  std::vector<uint8_t> low = EncodeJpeg(d, 20);
  TDib rough = DecodeJpeg(low.data(), low.size());
  EXPECT_LE(MaxChannelDifference(d, rough), 40);
}

TEST(Jpeg, GreyPicturesDecodeTo8BitsWithAGreyTable) {
  TDib d = Gradient(16, 16);
  // The third argument asks for a grey file, which decodes to 8 bits with a table mapping index i
  // to grey i, e.g. 200 to 0xC8C8C8.
  std::vector<uint8_t> bytes = EncodeJpeg(d, 90, true);
  TDib grey = DecodeJpeg(bytes.data(), bytes.size());
  ASSERT_EQ(grey.GetBitCount(), 8);
  EXPECT_EQ(grey.Colors()[200], 0xC8C8C8u);
  uint32_t p = grey.GetPixel(15, 15);
  EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);
  // Luminance of the last pixel: 0.299 * 239 + 0.587 * 239 + 0.114 * 96.
  EXPECT_NEAR(int(p & 0xFF), 223, 6);
}

// Offset of the frame header's height field (the SOF0 marker + 5).
size_t FrameSizeOffset(const std::vector<uint8_t>& b) {
  // Scans past the start marker for the frame marker FF C0. After the marker's 2 bytes, length 2
  // and precision 1, the height sits at +5, the width at +7 and the component count at +9. 0 means
  // not found, which cannot clash since offset 0 holds the start marker.
  for (size_t i = 2; i + 8 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) return i + 5;
  return 0;
}

TEST(Jpeg, MalformedFilesRaiseReadErrors) {
  // Cases patch at sof: height at sof, width at sof + 2 and component count at sof + 4. FD E8 in
  // both sizes gives 65000 x 65000.
  const std::vector<uint8_t> good = EncodeJpeg(Gradient(32, 32), 80);
  const size_t sof = FrameSizeOffset(good);
  ASSERT_NE(sof, 0u);
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"wrong signature", [](auto& b) { b[0] = 'B'; }},
      {"truncated in the header", [](auto& b) { b.resize(40); }},
      {"truncated in the scan", [](auto& b) { b.resize(b.size() / 2 + 200); }},
      {"missing end marker", [](auto& b) { DropTail(b, 2); }},
      {"zero size", [sof](auto& b) { b[sof] = b[sof + 1] = b[sof + 2] = b[sof + 3] = 0; }},
      {"oversized", [sof](auto& b) { b[sof] = b[sof + 2] = 0xFD; b[sof + 1] = b[sof + 3] = 0xE8; }},
      {"bad component count", [sof](auto& b) { b[sof + 4] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> b = good;
    c.Damage(b);
    TMemoryStream s(b);
    try {
      ReadJpeg(s);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      // Only a message longer than 10 characters is required; its wording is not pinned.
      EXPECT_GT(std::strlen(e.what()), 10u);
    }
  }
}

TEST(Jpeg, EncodingAnEmptyBitmapIsRefused) {
  EXPECT_THROW(EncodeJpeg(TDib()), EArgumentError);
}

// ------------------------------------------------------------------ PNG

TEST(Png, RoundTripIsExact) {
  // Every format must read back with the same size, alpha flag and pixels, and the reader must
  // consume the whole stream.
  for (const TFormat& f : AllFormats) {
    SCOPED_TRACE(f.Name);
    TDib d = MakeDib(f, 11, 6, 7);
    TMemoryStream s;
    WritePng(d, s);
    s.SetPosition(0);
    TDib back = ReadPng(s);
    EXPECT_EQ(s.Remaining(), 0);
    ASSERT_EQ(back.GetWidth(), 11);
    ASSERT_EQ(back.GetHeight(), 6);
    EXPECT_EQ(back.HasAlpha(), d.HasAlpha());
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 11; ++x) ASSERT_EQ(back.GetPixel(x, y), d.GetPixel(x, y)) << x << "," << y;
  }
}

// Writes a valid checksum for the header chunk after the test changed it.
void FixHeaderCrc(std::vector<uint8_t>& b) {
  // The CRC covers the 4-byte type and 13 data bytes of the header chunk (offsets 12 to 28) and is
  // stored big-endian at 29.
  uint32_t crc = static_cast<uint32_t>(crc32(0, b.data() + 12, 17));
  for (int i = 0; i < 4; ++i) b[29 + i] = uint8_t(crc >> (24 - 8 * i));
}

TEST(Png, MalformedFilesRaiseReadErrors) {
  // A 24-bit 20 x 20 file whose header chunk holds the big-endian width at 16 and height at 20.
  // Setting bytes 17 and 21 to 0x7F makes each side 0x007F0014, about 8.3 million. Dropping 12
  // bytes removes the end chunk.
  const std::vector<uint8_t> good = EncodePng(MakeDib(AllFormats[5], 20, 20));
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"wrong signature", [](auto& b) { b[1] = 'Q'; }},
      {"truncated", [](auto& b) { b.resize(b.size() / 2); }},
      {"header checksum", [](auto& b) { b[29] ^= 0xFF; }},
      {"zero width", [](auto& b) { Put32(b, 16, 0); FixHeaderCrc(b); }},
      {"oversized", [](auto& b) { b[17] = 0x7F; b[21] = 0x7F; FixHeaderCrc(b); }},
      {"cut after the pixels", [](auto& b) { DropTail(b, 12); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> b = good;
    c.Damage(b);
    TMemoryStream s(b);
    try {
      ReadPng(s);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_GT(std::strlen(e.what()), 10u);
    }
  }
}

}  // namespace
}  // namespace qd
