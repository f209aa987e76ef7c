/*
 * Exercises the icon graphic's reader, writer and drawing on icon files built byte by byte in
 * memory. BitmapEntry and IconFile assemble a directory followed by bitmap or PNG images made from
 * TDib pictures. Load feeds such bytes to a fresh TIcon through a memory stream, and DrawnOverGrey
 * renders the result over grey so that transparency shows as 0x808080. Pictures carry a marker
 * colour at (0, 0), so a test can tell which entry the reader kept. Damaged files are made by
 * patching fields of a good file at fixed offsets, then checking the EReadError message and that
 * the icon keeps its earlier picture.
 */
#include "platform/Icon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Png.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;

// Pixel values are 0xAARRGGBB with full alpha, while Grey is a canvas colour and reads the same in
// either channel order.
constexpr uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;
constexpr TColor Grey = 0x808080;

// Writes V in host byte order at offset At of a buffer that already holds those bytes; the icon
// fields patched this way are little-endian.
void Put16(TBytes& B, std::size_t At, uint16_t V) { std::memcpy(B.data() + At, &V, 2); }
void Put32(TBytes& B, std::size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }
// Appends N raw bytes, so structures and colour entries land exactly as they sit in memory.
void Append(TBytes& B, const void* P, std::size_t N) {
  const auto* p = static_cast<const uint8_t*>(P);
  B.insert(B.end(), p, p + N);
}

// One image of an icon file as a bitmap entry: information header (height
// doubled), colour table, colour pixels, then the mask (zeros when Mask is
// empty, left out when WithMask is false).
TBytes BitmapEntry(const TDib& Image, const TDib& Mask, bool WithMask = true) {
  // Zero-initialised, so compression, image size, resolution and colour count stay 0; a colour
  // count of 0 means a full table for paletted depths, as the truncated-table case relies on.
  TBitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = Image.GetWidth();
  // Icon bitmap headers count the colour picture and the mask together, so the stored height is
  // twice the picture's; the reader rejects odd heights.
  h.biHeight = 2 * Image.GetHeight();
  h.biPlanes = 1;
  h.biBitCount = Image.GetBitCount();
  TBytes b;
  Append(b, &h, sizeof h);
  for (uint32_t c : Image.Colors()) Append(b, &c, 4);
  Append(b, Image.GetBits(), Image.GetBitsSize());
  if (WithMask) {
    // The mask is 1 bit per pixel at the picture's width whatever the colour depth; for 2 x 2 it
    // takes 8 bytes, as the size check in the malformed-file test expects.
    const std::size_t maskBytes = std::size_t(DibRowSize(Image.GetWidth(), 1)) * Image.GetHeight();
    if (Mask.Empty()) b.resize(b.size() + maskBytes, 0);
    else Append(b, Mask.GetBits(), maskBytes);
  }
  return b;
}

// One directory record plus its image bytes; the directory fields can be set apart from the image
// to show that the reader ignores them.
struct TEntry {
  TBytes Bytes;
  uint8_t Width = 0;  // directory values (the reader relies on the images)
  uint8_t Height = 0;
  uint16_t Bits = 0;
};

// An icon file of the entries, images stored one after the other behind
// the directory.
TBytes IconFile(const std::vector<TEntry>& Entries) {
  // A 6-byte header (reserved, type, count) followed by one 16-byte directory record per entry,
  // all zero until filled.
  TBytes f(6 + 16 * Entries.size(), 0);
  Put16(f, 2, 1);
  Put16(f, 4, static_cast<uint16_t>(Entries.size()));
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    const std::size_t e = 6 + 16 * i;
    f[e] = Entries[i].Width;
    f[e + 1] = Entries[i].Height;
    // Planes 1 at +4 and the bit count at +6; the colour count and reserved bytes at +2 and +3
    // stay 0.
    Put16(f, e + 4, 1);
    Put16(f, e + 6, Entries[i].Bits);
    Put32(f, e + 8, static_cast<uint32_t>(Entries[i].Bytes.size()));
    // The image offset is the current file length because each image is appended right after the
    // previous one; for a single entry it is 22.
    Put32(f, e + 12, static_cast<uint32_t>(f.size()));
    f.insert(f.end(), Entries[i].Bytes.begin(), Entries[i].Bytes.end());
  }
  return f;
}

// A W x H picture of the bit count, blue, with Marker at (0, 0) (colour 1
// of the table for paletted pictures).
TDib Picture(int32_t W, int32_t H, uint16_t Bits, uint32_t Marker) {
  // Paletted pictures get colour 0 blue and colour 1 the marker; raw pixels left unset stay at
  // index 0, so only (0, 0) shows the marker.
  TDib d(W, H, Bits);
  if (Bits <= 8) {
    d.Colors()[0] = Blue & 0xFFFFFF;
    d.Colors()[1] = Marker & 0xFFFFFF;
    d.SetRawPixel(0, 0, 1);
  } else {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) d.SetPixel(x, y, x == 0 && y == 0 ? Marker : Blue);
  }
  return d;
}

// A 1-bit mask with 1 at the listed points, the value the reader reports for transparent pixels;
// every other pixel stays 0 and draws opaque.
TDib MaskWith(int32_t W, int32_t H, std::initializer_list<TPoint> Transparent) {
  TDib m(W, H, 1);
  for (TPoint p : Transparent) m.SetRawPixel(p.X, p.Y, 1);
  return m;
}

std::unique_ptr<TIcon> Load(const TBytes& File) {
  auto icon = std::make_unique<TIcon>();
  TMemoryStream s(File);
  icon->LoadFromStream(s);
  return icon;
}

// The icon drawn at its size over a grey bitmap.
std::unique_ptr<TBitmap> DrawnOverGrey(const TIcon& Icon, int32_t Scale = 1) {
  // Scale enlarges the target so Draw has to stretch, and the grey fill makes any transparent or
  // partly transparent pixel visibly mixed with 0x808080.
  auto b = std::make_unique<TBitmap>(Icon.GetWidth() * Scale, Icon.GetHeight() * Scale, pf24bit);
  b->GetCanvas().FillRect(MakeRect(0, 0, b->GetWidth(), b->GetHeight()), MakeSolidBrush(Grey));
  Icon.Draw(b->GetCanvas(), MakeRect(0, 0, b->GetWidth(), b->GetHeight()));
  return b;
}

TColor At(const std::unique_ptr<TBitmap>& B, int32_t X, int32_t Y) {
  // Keeps only the three colour bytes, so a high byte in the canvas value cannot affect
  // comparisons.
  return B->GetCanvas().GetPixel(X, Y) & 0xFFFFFF;
}

// For every depth the same picture and mask go through a one-entry file, and both the stored data
// and the drawn output are checked.
TEST(Icon, ReadsBitmapEntriesOfEveryDepthAndDrawsThroughTheMask) {
  // 4 x 3 pictures: red at (0, 0), blue elsewhere, (3, 2) transparent by the
  // mask.
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const TDib image = Picture(4, 3, bits, Red);
    const auto icon = Load(IconFile({{BitmapEntry(image, MaskWith(4, 3, {{3, 2}})), 4, 3, bits}}));
    EXPECT_EQ(icon->GetWidth(), 4);
    EXPECT_EQ(icon->GetHeight(), 3);
    EXPECT_EQ(icon->GetImage().GetBitCount(), bits);
    EXPECT_FALSE(icon->GetImage().HasAlpha());  // 32 bits with fourth bytes 0 use the mask
    EXPECT_EQ(icon->GetImage().GetPixel(0, 0), Red);
    EXPECT_EQ(icon->GetMask().GetRawPixel(3, 2), 1u);
    EXPECT_EQ(icon->GetMask().GetRawPixel(2, 2), 0u);

    auto out = DrawnOverGrey(*icon);
    // Canvas colours hold red in the low byte, as GetRValue reads it, so the pixel 0xFFFF0000
    // appears as 0x0000FF.
    EXPECT_EQ(At(out, 0, 0), 0x0000FFu);  // red as a colour value
    EXPECT_EQ(At(out, 1, 0), 0xFF0000u);  // blue
    EXPECT_EQ(At(out, 2, 2), 0xFF0000u);
    EXPECT_EQ(At(out, 3, 2), Grey);       // the destination shows through
  }
}

// With alpha present the reader has to ignore the AND mask: (0, 0) is masked yet draws red, while
// alpha 0 at (2, 1) lets the grey through.
TEST(Icon, ThirtyTwoBitEntriesDrawByAlphaNotMask) {
  TDib image(3, 2, 32);
  image.SetMasks(Masks8888);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) image.SetPixel(x, y, Red);
  image.SetPixel(1, 0, 0x8000FF00);  // half-transparent green
  image.SetPixel(2, 1, 0x00000000);  // transparent
  // The mask marks (0, 0) transparent; with alpha present it is ignored.
  const auto icon = Load(IconFile({{BitmapEntry(image, MaskWith(3, 2, {{0, 0}})), 3, 2, 32}}));
  ASSERT_TRUE(icon->GetImage().HasAlpha());
  auto out = DrawnOverGrey(*icon);
  EXPECT_EQ(At(out, 0, 0), 0x0000FFu);
  EXPECT_EQ(At(out, 2, 1), Grey);
  const TColor half = At(out, 1, 0);
  // Green at alpha 0x80 over grey gives G = 0xFF * 0x80 / 0xFF + 0x80 * 0x7F / 0xFF = 128 + 63 =
  // 191 and R = B = 63; the tolerance of 2 allows rounding either way.
  EXPECT_NEAR(int(GetGValue(half)), 0x80 + (0x80 * 0x7F) / 0xFF, 2);
  EXPECT_NEAR(int(GetRValue(half)), (0x80 * 0x7F) / 0xFF, 2);
  EXPECT_NEAR(int(GetBValue(half)), (0x80 * 0x7F) / 0xFF, 2);
}

// The entry carries no mask bytes at all, so the reader must not demand them for 32-bit images;
// (1, 1) was never set, has alpha 0 and draws grey.
TEST(Icon, ThirtyTwoBitEntryWithoutMaskIsAccepted) {
  TDib image(2, 2, 32);
  image.SetMasks(Masks8888);
  image.SetPixel(0, 0, Red);
  const auto icon = Load(IconFile({{BitmapEntry(image, TDib(), false), 2, 2, 32}}));
  EXPECT_EQ(icon->GetImage().GetPixel(0, 0), Red);
  auto out = DrawnOverGrey(*icon);
  EXPECT_EQ(At(out, 0, 0), 0x0000FFu);
  EXPECT_EQ(At(out, 1, 1), Grey);  // alpha 0
}

// A PNG image stored as an entry keeps its alpha, and the reader derives a mask from it: the
// alpha-0 pixel (4, 3) becomes mask 1.
TEST(Icon, PngEntriesKeepAlphaAndGetAMask) {
  TDib rgba(5, 4, 32);
  rgba.SetMasks(Masks8888);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) rgba.SetPixel(x, y, Green);
  rgba.SetPixel(4, 3, 0);
  const auto icon = Load(IconFile({{EncodePng(rgba), 5, 4, 32}}));
  EXPECT_EQ(icon->GetWidth(), 5);
  EXPECT_EQ(icon->GetHeight(), 4);
  EXPECT_EQ(icon->GetMask().GetRawPixel(4, 3), 1u);
  EXPECT_EQ(icon->GetMask().GetRawPixel(0, 0), 0u);
  // At scale 2 the 10 x 8 output maps (9, 7) back to (4, 3), the transparent pixel, and (7, 7)
  // back to (3, 3), which is still green.
  auto out = DrawnOverGrey(*icon, 2);  // stretched to twice the size
  EXPECT_EQ(out->GetWidth(), 10);
  EXPECT_EQ(At(out, 1, 1), 0x00FF00u);
  EXPECT_EQ(At(out, 9, 7), Grey);
  EXPECT_EQ(At(out, 7, 7), 0x00FF00u);
}

// Markers differ only in the low byte, so the pixel at (0, 0) tells which entry the reader chose:
// the largest picture first, then most bits, and the first one on a tie.
TEST(Icon, KeepsTheLargestPictureWithTheMostColours) {
  auto bmp = [](int32_t W, int32_t H, uint16_t Bits, uint32_t Marker) {
    return TEntry{BitmapEntry(Picture(W, H, Bits, Marker), TDib()), uint8_t(W), uint8_t(H), Bits};
  };
  auto png = [](int32_t W, int32_t H, uint32_t Marker) {
    TDib d(W, H, 32);
    d.SetMasks(Masks8888);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) d.SetPixel(x, y, Blue);
    d.SetPixel(0, 0, Marker);
    return TEntry{EncodePng(d), uint8_t(W), uint8_t(H), 32};
  };
  const TEntry small32 = bmp(16, 16, 32, 0xFF000001), big4 = bmp(32, 32, 4, 0xFF000002),
               big8 = bmp(32, 32, 8, 0xFF000003), mid32 = bmp(24, 24, 32, 0xFF000004),
               big8b = bmp(32, 32, 8, 0xFF000005), png32 = png(32, 32, 0xFF000006), png20 = png(20, 20, 0xFF000007);
  // A directory that lies about sizes changes nothing: the images count.
  TEntry liar = bmp(8, 8, 24, 0xFF000008);
  // A directory size byte of 0 means 256, so this entry claims to be the largest although its
  // image is 8 x 8; the 9 x 9 entry must still win.
  liar.Width = liar.Height = 0;  // "256"

  struct Case {
    const char* Name;
    std::vector<TEntry> Entries;
    uint32_t Marker;
  };
  const Case cases[] = {
      {"largest, then most bits", {small32, big4, big8, mid32}, 0xFF000003},
      {"order does not matter", {big8, big4}, 0xFF000003},
      {"size before bits", {small32, mid32}, 0xFF000004},
      {"equal pictures: the first", {big8, big8b}, 0xFF000003},
      {"PNG with more bits wins", {big8, png32}, 0xFF000006},
      {"larger PNG wins", {small32, png20}, 0xFF000007},
      {"directory sizes ignored", {liar, bmp(9, 9, 24, 0xFF000009)}, 0xFF000009},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto icon = Load(IconFile(c.Entries));
    EXPECT_EQ(icon->GetImage().GetPixel(0, 0), c.Marker);
  }
}

// Entries that fail to read are skipped instead of failing the load: a larger 48 x 48 entry with
// bit count 3 and a 32 x 32 PNG cut off in its data both lose to the 16 x 16 red entry, in either
// position.
TEST(Icon, UnreadableEntriesArePassedOver) {
  const TEntry good{BitmapEntry(Picture(16, 16, 24, Red), TDib()), 16, 16, 24};
  TEntry badBits = {BitmapEntry(Picture(48, 48, 24, Green), TDib()), 48, 48, 24};
  // Offset 14 of a bitmap entry is the header's bit-count field, after size 4, width 4, height 4
  // and planes 2.
  Put16(badBits.Bytes, 14, 3);  // bit count 3
  // A larger PNG picture that fails to decode after its header.
  TDib d(32, 32, 24);
  TEntry brokenPng{EncodePng(d), 32, 32, 24};
  // 60 bytes keep the 8-byte signature and the 25-byte header chunk, so the size is known but the
  // pixel data is missing.
  brokenPng.Bytes.resize(60);
  for (const auto& entries : {std::vector<TEntry>{badBits, good}, std::vector<TEntry>{good, brokenPng}}) {
    const auto icon = Load(IconFile(entries));
    EXPECT_EQ(icon->GetWidth(), 16);
    EXPECT_EQ(icon->GetImage().GetPixel(0, 0), Red);
  }
}

// Each case damages a good file and loads it into an icon already holding the good picture. The
// load has to raise an EReadError naming the problem and leave the icon unchanged.
TEST(Icon, MalformedFilesRaiseAndLeaveTheIconAsItWas) {
  // A valid 2 x 2 24-bit icon: directory entry at 6, bitmap header at 22.
  const TBytes good = IconFile({{BitmapEntry(Picture(2, 2, 24, Red), TDib()), 2, 2, 24}});
  // 86 bytes: header 6, directory 16, bitmap header 40, two pixel rows of 6 bytes padded to 8, and
  // two mask rows of 4 bytes.
  ASSERT_EQ(good.size(), 6u + 16u + 40u + 16u + 8u);
  TDib bigPng(2, 2, 24);
  const TBytes pngFile = IconFile({{EncodePng(bigPng), 2, 2, 24}});

  // Message is part of the expected error text. In the PNG cases the picture's header chunk type
  // sits at 22 + 12 and its big-endian width at 22 + 16, so 0x00100000 written in host order reads
  // as 4096.
  struct Case {
    const char* Name;
    TBytes File;
    const char* Message;
  };
  // Copies Base and applies Change, so every case starts from the untouched file.
  auto with = [&](auto Change, const TBytes& Base) {
    TBytes b = Base;
    Change(b);
    return b;
  };
  // In the good file the directory byte count is at 14 and the image offset at 18. The bitmap
  // header sits at 22, with width at 26, doubled height at 30, bit count at 36, compression at 38
  // and colour count at 54. A height of 2000 thus means a 1000 x 1000 picture.
  const Case cases[] = {
      {"empty", {}, "shorter than its header"},
      {"reserved word", with([](TBytes& b) { Put16(b, 0, 1); }, good), "Not an icon file"},
      {"cursor", with([](TBytes& b) { Put16(b, 2, 2); }, good), "Cursor files"},
      {"unknown type", with([](TBytes& b) { Put16(b, 2, 7); }, good), "Not an icon file"},
      {"no images", with([](TBytes& b) { Put16(b, 4, 0); }, good), "no images"},
      {"directory truncated", with([](TBytes& b) { Put16(b, 4, 6); }, good), "6 entries truncated"},
      {"image past the end", with([](TBytes& b) { Put32(b, 14, 1000); }, good), "lies outside"},
      {"offset past the end", with([](TBytes& b) { Put32(b, 18, 0xFFFFFFF0u); }, good), "lies outside"},
      {"offset inside the directory", with([](TBytes& b) { Put32(b, 18, 10); }, good), "lies outside"},
      {"no bytes", with([](TBytes& b) { Put32(b, 14, 0); }, good), "has no bytes"},
      {"header size too small", with([](TBytes& b) { Put32(b, 22, 12); }, good), "bitmap header size 12"},
      {"header size too large", with([](TBytes& b) { Put32(b, 22, 4000); }, good), "bitmap header size 4000"},
      {"width 0", with([](TBytes& b) { Put32(b, 26, 0); }, good), "width 0"},
      {"negative width", with([](TBytes& b) { Put32(b, 26, uint32_t(-5)); }, good), "width -5"},
      {"width above the limit", with([](TBytes& b) { Put32(b, 26, 5000); }, good), "width 5000"},
      {"odd height", with([](TBytes& b) { Put32(b, 30, 3); }, good), "bitmap height 3"},
      {"negative height", with([](TBytes& b) { Put32(b, 30, uint32_t(-4)); }, good), "bitmap height -4"},
      {"bit count", with([](TBytes& b) { Put16(b, 36, 3); }, good), "unsupported bit count 3"},
      {"compressed", with([](TBytes& b) { Put32(b, 38, BI_RLE8); }, good), "compressed"},
      {"too many colours", with([](TBytes& b) { Put16(b, 36, 8); Put32(b, 54, 300); }, good),
       "300 colour-table entries"},
      {"colour table truncated", with([](TBytes& b) { Put16(b, 36, 8); }, good), "colour table of 256 entries"},
      {"large picture, few bytes", with([](TBytes& b) { Put32(b, 26, 1000); Put32(b, 30, 2000); }, good),
       "colour pixels truncated"},
      {"mask truncated",
       with([](TBytes& b) { b.resize(b.size() - 4); Put32(b, 14, 60); }, good), "mask truncated"},
      {"pixels truncated",
       with([](TBytes& b) { b.resize(6 + 16 + 40 + 10); Put32(b, 14, 50); }, good), "colour pixels truncated"},
      {"PNG without a header", with([](TBytes& b) { std::memcpy(b.data() + 22 + 12, "IHDX", 4); }, pngFile),
       "PNG picture without its header"},
      {"PNG too large", with([](TBytes& b) { Put32(b, 22 + 16, 0x00100000); }, pngFile),
       "PNG picture of 4096 x 2"},
      {"PNG data broken", with([](TBytes& b) { b[b.size() - 20] ^= 0x55; }, pngFile), "no image can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh icon with the good picture each time, so a failed load can be checked for leaving
    // width 2 and the red marker in place.
    auto icon = Load(good);
    try {
      TMemoryStream s(c.File);
      icon->LoadFromStream(s);
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(icon->GetWidth(), 2);
    EXPECT_EQ(icon->GetImage().GetPixel(0, 0), Red);
  }
}

TEST(Icon, OversizedFilesAreRefusedBeforeReading) {
  // The limit is a global; TRestore puts it back when the test's scope ends, so later tests read
  // with the usual limit.
  const int64_t saved = MaxImageBytes;
  struct TRestore {
    int64_t V;
    ~TRestore() { MaxImageBytes = V; }
  } restore{saved};
  // 64 bytes is below the 86-byte file, so the load has to fail on the size check.
  MaxImageBytes = 64;
  TMemoryStream s(IconFile({{BitmapEntry(Picture(2, 2, 24, Red), TDib()), 2, 2, 24}}));
  TIcon icon;
  EXPECT_THROW(icon.LoadFromStream(s), EReadError);
}

// The icon starts behind three other bytes at position 3. Loading has to begin there and leave the
// position just past the image, before the 4 trailing bytes.
TEST(Icon, ReadsFromTheStreamPositionAndStopsAfterTheImages) {
  const TBytes file = IconFile({{BitmapEntry(Picture(3, 3, 8, Red), TDib()), 3, 3, 8}});
  TBytes stream = {'x', 'y', 'z'};
  stream.insert(stream.end(), file.begin(), file.end());
  stream.insert(stream.end(), {'t', 'a', 'i', 'l'});
  TMemoryStream s(stream);
  s.SetPosition(3);
  TIcon icon;
  icon.LoadFromStream(s);
  EXPECT_EQ(icon.GetWidth(), 3);
  EXPECT_EQ(s.GetPosition(), int64_t(3 + file.size()));
}

// Saving writes one directory entry at 6 and the image at 22, with pictures wider than 256 stored
// as PNG. Every case has to load back with the same size, pixels, mask and drawn output.
TEST(Icon, SaveWritesOneEntryThatReadsBackTheSame) {
  struct Case {
    const char* Name;
    TDib Image;
    TDib Mask;
  };
  TDib alpha(6, 5, 32);
  alpha.SetMasks(Masks8888);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) alpha.SetPixel(x, y, uint32_t(x * 40) << 24 | 0x00FF8040);
  TDib mask565(4, 4, 16);
  mask565.SetMasks(Masks565);  // written as 24 bits
  mask565.SetPixel(1, 1, Red);
  const Case cases[] = {
      {"1 bit", Picture(7, 3, 1, Red), MaskWith(7, 3, {{6, 2}, {0, 1}})},
      {"4 bits", Picture(5, 5, 4, Green), MaskWith(5, 5, {{4, 4}})},
      {"8 bits", Picture(33, 2, 8, Red), MaskWith(33, 2, {{32, 1}})},
      {"16 bits", Picture(3, 3, 16, Red), MaskWith(3, 3, {{1, 1}})},
      {"24 bits", Picture(9, 4, 24, Green), MaskWith(9, 4, {{8, 3}})},
      {"32 bits, no alpha", Picture(4, 4, 32, Red), MaskWith(4, 4, {{0, 3}})},
      {"32 bits with alpha", alpha, TDib()},
      {"5-6-5 becomes 24 bits", mask565, TDib()},
      {"above 256 pixels: PNG", Picture(300, 260, 24, Red), MaskWith(300, 260, {{299, 259}, {5, 5}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIcon icon;
    icon.SetImage(c.Image, c.Mask);
    TMemoryStream s;
    icon.SaveToStream(s);
    const TBytes& b = s.Bytes();
    ASSERT_GE(b.size(), 22u);
    uint16_t type, count;
    uint32_t bytes, offset;
    std::memcpy(&type, b.data() + 2, 2);
    std::memcpy(&count, b.data() + 4, 2);
    std::memcpy(&bytes, b.data() + 14, 4);
    std::memcpy(&offset, b.data() + 18, 4);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(offset, 22u);
    EXPECT_EQ(bytes, b.size() - 22);
    // Sides of 256 or more are stored as 0 in the directory byte.
    EXPECT_EQ(b[6], c.Image.GetWidth() >= 256 ? 0 : c.Image.GetWidth());
    EXPECT_EQ(b[7], c.Image.GetHeight() >= 256 ? 0 : c.Image.GetHeight());
    EXPECT_EQ(IsPngSignature(b.data() + 22, b.size() - 22), c.Image.GetWidth() > 256);

    s.SetPosition(0);
    TIcon back;
    back.LoadFromStream(s);
    ASSERT_EQ(back.GetWidth(), c.Image.GetWidth());
    ASSERT_EQ(back.GetHeight(), c.Image.GetHeight());
    // Raw data is compared only for pictures up to 256 wide; the PNG case is checked by the
    // drawing below.
    if (c.Image.GetWidth() <= 256) {
      // Compared with the saved icon's own picture, so a form that SetImage changed, such as 5-6-5
      // turned into 24 bits, counts as kept.
      EXPECT_EQ(back.GetImage().GetBitCount(), icon.GetImage().GetBitCount());
      for (int32_t y = 0; y < c.Image.GetHeight(); ++y)
        for (int32_t x = 0; x < c.Image.GetWidth(); ++x) {
          ASSERT_EQ(back.GetImage().GetPixel(x, y), icon.GetImage().GetPixel(x, y)) << x << "," << y;
          ASSERT_EQ(back.GetMask().GetRawPixel(x, y), icon.GetMask().GetRawPixel(x, y)) << x << "," << y;
        }
    }
    // Whatever the form, both draw the same.
    EXPECT_EQ(DrawnOverGrey(icon)->GetDib(), DrawnOverGrey(back)->GetDib());
  }
}

// Covers the empty icon, refused size changes and mismatched masks, Assign with its change event
// and foreign graphics, and loading through the picture system by file extension.
TEST(Icon, SizeAssignAndPictureSlots) {
  TIcon icon;
  EXPECT_TRUE(icon.GetEmpty());
  EXPECT_TRUE(icon.GetTransparent());
  TMemoryStream empty;
  icon.SaveToStream(empty);
  // An empty icon writes nothing at all.
  EXPECT_EQ(empty.GetSize(), 0);

  icon.SetImage(Picture(4, 3, 24, Red), MaskWith(4, 3, {{1, 1}}));
  EXPECT_THROW(icon.SetWidth(5), EInvalidGraphic);
  EXPECT_THROW(icon.SetHeight(2), EInvalidGraphic);
  // Setting the current size is allowed; only a different size throws.
  icon.SetSize(4, 3);  // no change: accepted
  icon.SetTransparent(false);
  // The icon stays transparent whatever the setter is given.
  EXPECT_TRUE(icon.GetTransparent());
  // Masks must match the picture's size and be 1 bit per pixel, and no side may exceed
  // MaxIconSide.
  EXPECT_THROW(icon.SetImage(Picture(4, 3, 24, Red), MaskWith(3, 3, {})), EArgumentError);
  EXPECT_THROW(icon.SetImage(Picture(4, 3, 24, Red), Picture(4, 3, 8, Red)), EArgumentError);
  EXPECT_THROW(icon.SetImage(TDib(MaxIconSide + 1, 1, 24), TDib()), EArgumentError);

  TIcon copy;
  int changes = 0;
  copy.OnChange = [&](TObject*) { ++changes; };
  copy.Assign(&icon);
  // Assign fires OnChange exactly once and copies both picture and mask.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(copy.GetImage(), icon.GetImage());
  EXPECT_EQ(copy.GetMask(), icon.GetMask());
  TBitmap bitmap(2, 2);
  EXPECT_THROW(copy.Assign(&bitmap), EConvertError);
  EXPECT_THROW(bitmap.Assign(&copy), EConvertError);
  // Assigning null empties the icon, back to width 0.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.GetEmpty());
  EXPECT_EQ(copy.GetWidth(), 0);

  // The picture system knows the format by extension.
  EXPECT_EQ(TPicture::FindGraphicClass(".ICO"), &TIcon::StaticClassInfo());
  const std::string file = (std::filesystem::path(testing::TempDir()) / "icon_test_picture.ico").string();
  icon.SaveToFile(file);
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(picture.GetGraphic(), nullptr);
  ASSERT_TRUE(picture.GetGraphic()->Is<TIcon>());
  EXPECT_EQ(picture.GetWidth(), 4);
  EXPECT_EQ(static_cast<const TIcon*>(picture.GetGraphic())->GetMask().GetRawPixel(1, 1), 1u);
  std::filesystem::remove(file);
}

// The check needs at least the 6-byte header, type 1 and a non-zero image count; cursor type 2 is
// refused.
TEST(Icon, SignatureCheck) {
  const TBytes good = IconFile({{BitmapEntry(Picture(2, 2, 24, Red), TDib()), 2, 2, 24}});
  EXPECT_TRUE(IsIconSignature(good.data(), good.size()));
  EXPECT_FALSE(IsIconSignature(good.data(), 5));
  TBytes cursor = good;
  Put16(cursor, 2, 2);
  EXPECT_FALSE(IsIconSignature(cursor.data(), cursor.size()));
  TBytes none = good;
  Put16(none, 4, 0);
  EXPECT_FALSE(IsIconSignature(none.data(), none.size()));
}

}  // namespace
}  // namespace qd
