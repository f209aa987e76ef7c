/*
 * Tests TDib, a device-independent bitmap whose rows are padded to four bytes and stored
 * bottom-up. Pixels are written and read back in each supported bit depth, with masks for 16 and
 * 32 bits and a colour table for up to 8 bits. Range and argument checks must raise
 * EArgumentError. Conversion to a TSurface premultiplies by alpha, and conversion back from one
 * restores the colours and maps them to the colour table. MaxImageBytes is a shared global, so the
 * test that lowers it restores it afterwards.
 */
#include "platform/Dib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qd {
namespace {

TEST(Dib, RowSizeAndStorageFollowTheBitCount) {
  // Rows round up to whole four-byte words: 9 pixels at 1 bit need 2 bytes, padded to 4; 33 at 1
  // bit need 5, padded to 8; 3 at 24 bits need 9, padded to 12.
  struct Case {
    int32_t Width, Height;
    uint16_t Bits;
    uint32_t RowSize;
  } cases[] = {
      {9, 3, 1, 4},  {32, 2, 1, 4},  {33, 2, 1, 8},  {5, 1, 4, 4},  {9, 2, 4, 8},  {3, 3, 8, 4},
      {5, 2, 8, 8},  {1, 1, 16, 4},  {3, 2, 16, 8},  {1, 4, 24, 4}, {3, 1, 24, 12}, {5, 2, 24, 16},
      {1, 1, 32, 4}, {7, 2, 32, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << "@" << c.Bits);
    TDib d(c.Width, c.Height, c.Bits);
    EXPECT_EQ(d.GetRowSize(), c.RowSize);
    EXPECT_EQ(d.GetBitsSize(), size_t(c.RowSize) * c.Height);
    // A colour table has 2^Bits entries at 8 bits or fewer, and none above.
    EXPECT_EQ(d.Colors().size(), c.Bits <= 8 ? size_t(1) << c.Bits : 0u);
    // Bottom-up: the top row is the last one in memory.
    EXPECT_EQ(d.ScanLine(0), d.GetBits() + size_t(c.Height - 1) * c.RowSize);
    EXPECT_EQ(d.ScanLine(c.Height - 1), d.GetBits());
  }
}

TEST(Dib, CreateRefusesBadArguments) {
  TDib d;
  EXPECT_THROW(d.Create(4, 4, 2), EArgumentError);
  EXPECT_THROW(d.Create(4, 4, 0), EArgumentError);
  EXPECT_THROW(d.Create(-1, 4, 24), EArgumentError);
  EXPECT_THROW(d.Create(4, -1, 24), EArgumentError);
  // 70000 x 70000 x 4 bytes exceeds the 32-bit size and the memory bound.
  EXPECT_THROW(d.Create(70000, 70000, 32), EArgumentError);
  EXPECT_THROW(d.Create(0x7FFFFFFF, 0x7FFFFFFF, 32), EArgumentError);  // the product overflows 64 bits
  // MaxImageBytes is global state that other tests share, so its value is restored after the
  // lowered bound has been checked.
  int64_t saved = MaxImageBytes;
  MaxImageBytes = 1000;
  // At 8 bits, 100 rows of 100 bytes make 10000 bytes, above the bound of 1000, while 10 rows of
  // 12 padded bytes make 120, below it.
  EXPECT_THROW(d.Create(100, 100, 8), EArgumentError);
  EXPECT_NO_THROW(d.Create(10, 10, 8));
  MaxImageBytes = saved;
  EXPECT_TRUE(TDib().Empty());
  // A zero width still constructs, but the bitmap counts as empty.
  EXPECT_TRUE(TDib(0, 5, 24).Empty());
}

TEST(Dib, ScanLineAndPixelsCheckTheirRange) {
  TDib d(3, 2, 24);
  EXPECT_THROW(d.ScanLine(-1), EArgumentError);
  EXPECT_THROW(d.ScanLine(2), EArgumentError);
  EXPECT_THROW(d.GetPixel(3, 0), EArgumentError);
  EXPECT_THROW(d.SetPixel(0, -1, 0), EArgumentError);
  // The error text must name the rejected row, here 7.
  try {
    d.ScanLine(7);
    FAIL() << "no exception";
  } catch (const EArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("7"), std::string::npos);
  }
}

TEST(Dib, PixelsRoundTripInEveryFormat) {
  struct Case {
    uint16_t Bits;
    TDibMasks Masks;
    uint32_t Colors[4];  // 0xAARRGGBB, all exactly representable
  } cases[] = {
      {1, {}, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}},
      {4, {}, {0xFF800000, 0xFF00FF00, 0xFFC0C0C0, 0xFF0000FF}},
      {8, {}, {0xFF336699, 0xFFFFCC00, 0xFF000000, 0xFF99FF33}},
      {16, Masks555, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF8C8C8C}},  // 0x8C = 17 in five bits
      {16, Masks565, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF108208}},  // 0x82 = 32 in six bits
      {24, {}, {0xFF123456, 0xFFABCDEF, 0xFF000001, 0xFFFFFFFE}},
      {32, Masks888, {0xFF123456, 0xFFABCDEF, 0xFF000001, 0xFFFFFFFE}},
      {32, Masks8888, {0x80123456, 0x00000000, 0xFFABCDEF, 0x01FFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.Bits << " red mask " << c.Masks.Red);
    TDib d(4, 3, c.Bits);
    // Only 16- and 32-bit bitmaps take masks; a 24-bit one refuses them.
    if (c.Bits >= 16 && c.Bits != 24) d.SetMasks(c.Masks);
    for (int i = 0; i < 4; ++i) d.SetPixel(i, 1, c.Colors[i]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.GetPixel(i, 1), c.Colors[i]) << "pixel " << i;
    // Neighbouring rows stay untouched (black, opaque unless alpha).
    EXPECT_EQ(d.GetPixel(1, 0) & 0x00FFFFFF, 0u);
    EXPECT_EQ(d.GetPixel(2, 2) & 0x00FFFFFF, 0u);
  }
}

// The leftmost pixel takes the highest bits. At 1 bit, pixels 0 and 8 each set the top bit of
// their byte. At 4 bits, A then 5 pack into 0xA5, and the third pixel F into 0xF0.
TEST(Dib, SubBytePixelsUseTheHighBitsFirst) {
  TDib one(9, 1, 1);
  one.SetRawPixel(0, 0, 1);
  one.SetRawPixel(8, 0, 1);
  EXPECT_EQ(one.ScanLine(0)[0], 0x80);
  EXPECT_EQ(one.ScanLine(0)[1], 0x80);
  TDib four(3, 1, 4);
  four.SetRawPixel(0, 0, 0xA);
  four.SetRawPixel(1, 0, 0x5);
  four.SetRawPixel(2, 0, 0xF);
  EXPECT_EQ(four.ScanLine(0)[0], 0xA5);
  EXPECT_EQ(four.ScanLine(0)[1], 0xF0);
  EXPECT_EQ(four.GetRawPixel(1, 0), 0x5u);
}

TEST(Dib, MasksAreValidated) {
  TDib d16(1, 1, 16);
  // A 16-bit bitmap starts as BI_RGB, and setting masks switches it to BI_BITFIELDS.
  EXPECT_EQ(d16.GetCompression(), BI_RGB);
  d16.SetMasks(Masks565);
  EXPECT_EQ(d16.GetCompression(), BI_BITFIELDS);
  const TDibMasks bad16[] = {
      {0xF000, 0x0F00, 0x0000, 0},         // blue missing
      {0xF0F0, 0x0F00, 0x000F, 0},         // not contiguous
      {0xFF00, 0x0FF0, 0x000F, 0},         // overlapping
      {0xF0000, 0x0F00, 0x000F, 0},        // wider than the pixel
      {0xF000, 0x0F00, 0x00F0, 0x0F0F},    // alpha not contiguous
  };
  for (const TDibMasks& m : bad16) EXPECT_THROW(d16.SetMasks(m), EArgumentError) << m.Red;
  TDib d24(1, 1, 24);
  EXPECT_THROW(d24.SetMasks(Masks888), EArgumentError);
  TDib d32(1, 1, 32);
  EXPECT_THROW(d32.SetMasks({0xFFFFFFFF, 0, 0, 0}), EArgumentError);
  // MaskShiftBits returns the lowest set bit as the shift and the run length as the bits. It
  // returns false when the set bits are not one run, as in 0x80000001.
  int shift = -1, bits = -1;
  EXPECT_TRUE(MaskShiftBits(0xFFFFFFFFu, shift, bits));
  EXPECT_EQ(shift, 0);
  EXPECT_EQ(bits, 32);
  EXPECT_TRUE(MaskShiftBits(0x80000000u, shift, bits));
  EXPECT_EQ(shift, 31);
  EXPECT_FALSE(MaskShiftBits(0x80000001u, shift, bits));
  EXPECT_EQ(d32.GetCompression(), BI_RGB);
  d32.SetMasks(Masks8888);
  EXPECT_TRUE(d32.HasAlpha());
  EXPECT_EQ(d32.GetCompression(), BI_BITFIELDS);
}

TEST(Dib, SurfaceConversionPremultipliesAndRestores) {
  TDib d(2, 2, 32);
  d.SetMasks(Masks8888);
  // Premultiplying scales each channel by alpha, so 0xFF red at alpha 0x80 becomes 0x80.
  // Converting back divides by alpha and gives 0xFF again.
  d.SetPixel(0, 0, 0x80FF0000);  // half-transparent red
  d.SetPixel(1, 0, 0xFF00FF00);
  d.SetPixel(0, 1, 0x00000000);
  d.SetPixel(1, 1, 0xFF0000FF);
  TSurface s = d.ToSurface();
  ASSERT_EQ(s.GetWidth(), 2);
  EXPECT_EQ(s.GetPixel(0, 0), 0x80800000u);
  EXPECT_EQ(s.GetPixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(s.GetPixel(1, 1), 0xFF0000FFu);
  TDib back(2, 2, 32);
  back.SetMasks(Masks8888);
  back.FromSurface(s);
  EXPECT_EQ(back.GetPixel(0, 0), 0x80FF0000u);
  EXPECT_EQ(back.GetPixel(1, 1), 0xFF0000FFu);
  // A part of the bitmap, clipped to it.
  TSurface part = d.ToSurface(MakeRect(1, -5, 9, 1));
  ASSERT_EQ(part.GetWidth(), 1);
  ASSERT_EQ(part.GetHeight(), 1);
  EXPECT_EQ(part.GetPixel(0, 0), 0xFF00FF00u);
  // A rectangle wholly outside the bitmap yields an empty surface.
  EXPECT_EQ(d.ToSurface(MakeRect(5, 5, 9, 9)).GetWidth(), 0);
  // FromSurface requires the surface to match the bitmap's size; 3x2 against 2x2 throws.
  EXPECT_THROW(back.FromSurface(TSurface(3, 2)), EArgumentError);
}

TEST(Dib, FromSurfaceMapsToTheColourTableAndKeepsUnchangedIndexes) {
  TDib d(3, 1, 8);
  std::vector<uint32_t> table(256, 0);
  table[0] = 0x000000;
  table[1] = 0xFF0000;
  table[2] = 0xFF0000;  // the same red twice
  table[3] = 0x00FF00;
  d.SetColors(table.data(), table.size());
  // Pixel 0 uses the second of two equal reds. After the round trip it must keep index 2 rather
  // than being re-mapped to index 1, because its colour did not change.
  d.SetRawPixel(0, 0, 2);
  d.SetRawPixel(1, 0, 0);
  d.SetRawPixel(2, 0, 0);
  TSurface s = d.ToSurface();
  s.SetPixel(1, 0, 0xFF00FE01);  // near green
  d.FromSurface(s);
  EXPECT_EQ(d.GetRawPixel(0, 0), 2u);  // not re-mapped to the first red
  EXPECT_EQ(d.GetRawPixel(1, 0), 3u);
  EXPECT_EQ(d.GetRawPixel(2, 0), 0u);
  // The static FromSurface at 24 bits has no colour table, so the near-green colour survives
  // exactly.
  TDib fromSurface = TDib::FromSurface(s, 24);
  EXPECT_EQ(fromSurface.GetPixel(1, 0), 0xFF00FE01u);
}

TEST(Dib, DefaultColourTables) {
  EXPECT_EQ(DefaultColorTable(1), (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
  auto t4 = DefaultColorTable(4);
  ASSERT_EQ(t4.size(), 16u);
  EXPECT_EQ(t4[15], 0xFFFFFFu);
  auto t8 = DefaultColorTable(8);
  ASSERT_EQ(t8.size(), 256u);
  EXPECT_EQ(t8[215], 0xFFFFFFu);  // last of the colour cube
  EXPECT_EQ(t8[0], 0u);
  EXPECT_TRUE(DefaultColorTable(24).empty());
}

}  // namespace
}  // namespace qd
