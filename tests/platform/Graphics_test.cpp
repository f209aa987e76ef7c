/*
 * Tests the graphics layer: class information and pixel formats of bitmaps, conversions between
 * formats, the canvas and scan-line views of the same pixels, stream and file round trips for BMP,
 * JPEG and PNG, the picture's file-format registry, and saves that fail part-way. Two helper types
 * supply a minimal graphic with a two-byte file and a bitmap built from literal rows of pixels.
 * The registry test registers the minimal class and unregisters it again before it ends. Most
 * tests write into the gtest temporary folder and remove their files, while the last test makes
 * and removes a folder of its own.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "platform/Bmp.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "platform/support/FileTestSupport.h"

namespace qd {

// A graphic of its own for the file-format registry: its file holds a
// width byte and a height byte.
class TTinyGraphic : public TGraphic {
  QD_CLASS(TTinyGraphic)
public:
  // Fills the whole target rectangle with one solid brush whatever W and H hold, so even an empty
  // tiny graphic paints.
  void Draw(TDeviceContext& DC, const TRect& R) const override { DC.FillRect(R, MakeSolidBrush(0x00FF00)); }
  // Empty when either side is zero, so 0 by 5 counts as empty just as 0 by 0 does.
  bool GetEmpty() const override { return W == 0 || H == 0; }
  int32_t GetWidth() const override { return W; }
  int32_t GetHeight() const override { return H; }
  void SetWidth(int32_t V) override { W = V; }
  void SetHeight(int32_t V) override { H = V; }
  // Reads exactly two bytes, width then height, so only sides from 0 to 255 come back.
  void LoadFromStream(TStream& S) override {
    W = S.ReadValue<uint8_t>();
    H = S.ReadValue<uint8_t>();
  }
  // Each side is cut to one byte: a width of 300 is written as 44 (300 - 256) and loads back as
  // 44.
  void SaveToStream(TStream& S) const override {
    S.WriteValue<uint8_t>(uint8_t(W));
    S.WriteValue<uint8_t>(uint8_t(H));
  }
  // Public so the registry test can set the sides directly before saving.
  int32_t W = 0, H = 0;
};
// Registered with a factory, which the file-format registry needs; TAbstractGraphic below has none
// and registering it raises EArgumentError.
QD_CLASS_INFO_CREATABLE(TTinyGraphic, TGraphic)

// The same without a factory: it cannot be registered.
class TAbstractGraphic : public TTinyGraphic {
  QD_CLASS(TAbstractGraphic)
};
QD_CLASS_INFO(TAbstractGraphic, TTinyGraphic)

namespace {

// ARGB values with a full alpha byte, the form in which TDib::GetPixel results are compared.
const uint32_t Red = 0xFFFF0000, Green = 0xFF00FF00, Blue = 0xFF0000FF, White = 0xFFFFFFFF, Black = 0xFF000000;

std::string TempFile(const std::string& Name) {
  // Prefixes the name, so "b.bmp" becomes graphics_test_b.bmp in the gtest temporary folder.
  return (std::filesystem::path(testing::TempDir()) / ("graphics_test_" + Name)).string();
}

// A bitmap of the format holding the given pixels, row by row.
class TTestBitmap : public TBitmap {
public:
  // Width comes from the first row and height from the row count, so at least one row must be
  // given. Pixels are written at 24 bits and only then converted by SetPixelFormat(F), so a
  // paletted F maps true-colour values into its table.
  TTestBitmap(std::initializer_list<std::initializer_list<uint32_t>> Rows, TPixelFormat F = pf24bit)
      : TBitmap(static_cast<int32_t>(Rows.begin()->size()), static_cast<int32_t>(Rows.size()), pf24bit) {
    // GetDib is taken by value, so the edits only reach the bitmap through the SetDib call below.
    TDib d = GetDib();
    int32_t y = 0;
    for (const auto& row : Rows) {
      int32_t x = 0;
      for (uint32_t p : row) d.SetPixel(x++, y, p);
      ++y;
    }
    SetDib(d);
    SetPixelFormat(F);
  }
};

TEST(Graphics, ClassTree) {
  TBitmap b;
  EXPECT_TRUE(b.IsClass(TBitmap::StaticClassInfo()));
  EXPECT_TRUE(b.Is<TGraphic>());
  EXPECT_FALSE(b.Is<TJpegImage>());
  EXPECT_STREQ(b.ClassName(), "TBitmap");
  std::unique_ptr<TObject> made(TPngImage::StaticClassInfo().Create());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsClass(TPngImage::StaticClassInfo()));
  // The abstract base has no factory, so Create returns null instead of an object.
  EXPECT_EQ(TGraphic::StaticClassInfo().Create(), nullptr);  // abstract
}

TEST(Graphics, PixelFormatBitCounts) {
  // Indexed by the format's enum value from 0 through pfCustom, so the entries must follow the
  // enum order; the last (pfCustom) has no bit count.
  const uint16_t expected[] = {0, 1, 4, 8, 16, 16, 24, 32, 0};
  for (int f = 0; f <= pfCustom; ++f) EXPECT_EQ(PixelFormatBitCount(TPixelFormat(f)), expected[f]) << f;
}

TEST(Bitmap, NewBitmapsAndPixelFormats) {
  TBitmap empty;
  EXPECT_TRUE(empty.GetEmpty());
  EXPECT_EQ(empty.GetPixelFormat(), pfDevice);
  EXPECT_EQ(empty.GetHandleType(), bmDDB);

  // For each format: the bit count its DIB must have and, for the 16- and 32-bit depths, the
  // channel masks it must carry.
  struct Case {
    TPixelFormat Format;
    uint16_t Bits;
    TDibMasks Masks;
  } cases[] = {
      {pf1bit, 1, {}},          {pf4bit, 4, {}},   {pf8bit, 8, {}},           {pf15bit, 16, Masks555},
      {pf16bit, 16, Masks565},  {pf24bit, 24, {}}, {pf32bit, 32, Masks888},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    // Set on a bitmap with pixels: colours the format can hold survive.
    TTestBitmap b({{Black, White}, {White, Black}});
    b.SetPixelFormat(c.Format);
    EXPECT_EQ(b.GetPixelFormat(), c.Format);
    EXPECT_EQ(b.GetHandleType(), bmDIB);
    EXPECT_EQ(b.GetDib().GetBitCount(), c.Bits);
    // Masks are only compared for bit-field depths; the other cases leave Masks empty.
    if (c.Bits == 16 || c.Bits == 32) {
      EXPECT_TRUE(b.GetDib().GetMasks() == c.Masks);
    }
    // Black and white must survive every format, including the two-colour one.
    EXPECT_EQ(b.GetDib().GetPixel(0, 0), Black);
    EXPECT_EQ(b.GetDib().GetPixel(1, 0), White);
    EXPECT_EQ(b.GetDib().GetPixel(0, 1), White);
    // Made with the format.
    TBitmap n(3, 2, c.Format);
    EXPECT_EQ(n.GetPixelFormat(), c.Format);
    EXPECT_EQ(n.GetWidth(), 3);
    EXPECT_EQ(n.GetHeight(), 2);
  }
  // A bitmap made without a format is device-dependent: pfCustom cannot be chosen, pfDevice is a
  // DDB over a 32-bit DIB, and switching the handle to DIB then reports pf32bit.
  TBitmap b(2, 2);
  EXPECT_THROW(b.SetPixelFormat(pfCustom), EInvalidGraphic);
  b.SetPixelFormat(pfDevice);
  EXPECT_EQ(b.GetPixelFormat(), pfDevice);
  EXPECT_EQ(b.GetHandleType(), bmDDB);
  EXPECT_EQ(b.GetDib().GetBitCount(), 32);
  b.SetHandleType(bmDIB);
  EXPECT_EQ(b.GetPixelFormat(), pf32bit);
  // Unusual masks report a custom format.
  TDib odd(1, 1, 16);
  // Four bits per channel at 16 bits matches neither the 555 nor the 565 masks, so the bitmap can
  // only report pfCustom.
  odd.SetMasks({0x0F00, 0x00F0, 0x000F, 0});
  b.SetDib(odd);
  EXPECT_EQ(b.GetPixelFormat(), pfCustom);
}

TEST(Bitmap, MonochromeBitmaps) {
  TTestBitmap b({{Red, White}});
  EXPECT_FALSE(b.GetMonochrome());
  // Going monochrome converts to pf1bit; white survives, while leaving monochrome returns to
  // pf24bit.
  b.SetMonochrome(true);
  EXPECT_TRUE(b.GetMonochrome());
  EXPECT_EQ(b.GetPixelFormat(), pf1bit);
  EXPECT_EQ(b.GetDib().GetPixel(1, 0), White);
  b.SetMonochrome(false);
  EXPECT_FALSE(b.GetMonochrome());
  EXPECT_EQ(b.GetPixelFormat(), pf24bit);
}

TEST(Bitmap, ResizingKeepsTheCommonPartAndFillsWhite) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(f));
    TTestBitmap b({{Black, White, Black}, {White, Black, White}}, f);
    // At one bit per pixel the old three-pixel rows used only 3 of the 8 bits of their first byte,
    // so the 5 spare bits must now read back white.
    b.SetSize(11, 3);  // grows inside the first byte of 1- and 4-bit rows
    const TDib& d = b.GetDib();
    EXPECT_EQ(d.GetPixel(0, 0), Black);
    EXPECT_EQ(d.GetPixel(1, 0), White);
    EXPECT_EQ(d.GetPixel(2, 0), Black);
    EXPECT_EQ(d.GetPixel(1, 1), Black);
    EXPECT_EQ(d.GetPixel(3, 0), White);  // new pixels
    EXPECT_EQ(d.GetPixel(10, 2), White);
    EXPECT_EQ(d.GetPixel(0, 2), White);
    // Shrinking to one column keeps column 0, where row 1 held White.
    b.SetWidth(1);
    EXPECT_EQ(b.GetDib().GetPixel(0, 1), White);
    EXPECT_EQ(b.GetPixelFormat(), f);
  }
  TBitmap b;
  // A negative width raises before anything changes.
  EXPECT_THROW(b.SetWidth(-1), EArgumentError);
}

TEST(Bitmap, CanvasAndScanLinesSeeEachOther) {
  TBitmap b(4, 3, pf24bit);
  b.GetCanvas().FillRect(MakeRect(0, 0, 2, 3), MakeSolidBrush(RGBColor(255, 0, 0)));
  // Drawing reaches the rows.
  const uint8_t* row = b.GetScanLine(1);
  // A 24-bit scan line stores blue, green, red per pixel, 3 bytes each, so pixel x starts at byte
  // x * 3.
  EXPECT_EQ(row[0], 0);    // blue
  EXPECT_EQ(row[2], 255);  // red
  EXPECT_EQ(row[2 * 3 + 0], 255);  // third pixel still white
  // Row writes reach the canvas.
  uint8_t* top = b.GetScanLine(0);
  // Pixel 3 of the top row gets blue 255, green 0, red 0, which reads back through the canvas as
  // RGBColor(0, 0, 255).
  top[3 * 3 + 0] = 255;
  top[3 * 3 + 1] = 0;
  top[3 * 3 + 2] = 0;
  EXPECT_EQ(b.GetCanvas().GetPixel(3, 0), RGBColor(0, 0, 255));
  EXPECT_EQ(b.GetCanvas().GetPixel(0, 2), RGBColor(255, 0, 0));
  // A context kept across a resize draws on the new pixels.
  TDeviceContext& dc = b.GetCanvas();
  b.SetSize(6, 6);
  dc.FillRect(MakeRect(5, 5, 6, 6), MakeSolidBrush(RGBColor(0, 255, 0)));
  EXPECT_EQ(b.GetDib().GetPixel(5, 5), Green);
  // The red fill from before the resize is kept in the common part.
  EXPECT_EQ(b.GetDib().GetPixel(0, 0), Red);
  // Out-of-range rows raise.
  EXPECT_THROW(b.GetScanLine(6), EArgumentError);
  EXPECT_THROW(b.GetScanLine(-1), EArgumentError);
}

TEST(Bitmap, PalettedCanvasDrawingMapsToTheTable) {
  TBitmap b(2, 1, pf8bit);
  // An 8-bit bitmap cannot hold blue 254, so the fill is stored as its nearest palette entry,
  // which reads back as pure blue.
  b.GetCanvas().FillRect(MakeRect(0, 0, 1, 1), MakeSolidBrush(RGBColor(0, 0, 254)));
  const TDib& d = b.GetDib();
  EXPECT_EQ(d.GetPixel(0, 0), Blue);  // nearest table entry
  EXPECT_EQ(d.GetPixel(1, 0), White);
}

TEST(Bitmap, StreamsAndFiles) {
  TTestBitmap b({{Red, Green, Blue}, {White, Black, Red}}, pf8bit);
  TMemoryStream s;
  b.SaveToStream(s);
  s.SetPosition(0);
  TBitmap c;
  // The loaded bitmap takes its pixel format from the file: 8-bit here.
  c.LoadFromStream(s);
  EXPECT_EQ(c.GetPixelFormat(), pf8bit);
  EXPECT_TRUE(c.GetDib() == b.GetDib());

  const std::string file = TempFile("b.bmp");
  b.SaveToFile(file);
  TBitmap d;
  d.LoadFromFile(file);
  EXPECT_TRUE(d.GetDib() == b.GetDib());
  std::filesystem::remove(file);

  // An empty bitmap writes nothing and an empty stream loads as empty.
  TMemoryStream e;
  TBitmap().SaveToStream(e);
  EXPECT_EQ(e.GetSize(), 0);
  d.LoadFromStream(e);
  EXPECT_TRUE(d.GetEmpty());
  // A damaged file raises and leaves the bitmap as it was.
  std::vector<uint8_t> bytes = s.Bytes();
  // Overwrites the first byte of the saved BMP, part of its "BM" signature, so loading must reject
  // it.
  bytes[0] = 'X';
  TMemoryStream bad(bytes);
  EXPECT_THROW(c.LoadFromStream(bad), EReadError);
  // The failed load leaves c holding the pixels it had before.
  EXPECT_TRUE(c.GetDib() == b.GetDib());
  // A file that does not exist raises from the stream family, not a graphic error.
  EXPECT_THROW(d.LoadFromFile(TempFile("missing.bmp")), EStreamError);
}

TEST(Bitmap, DrawStretchesIntoTheRectangle) {
  TTestBitmap b({{Red, Green}, {Blue, White}});
  TSurface target(6, 6, Black);
  TDeviceContext dc(&target);
  // The 2 by 2 bitmap stretches into the 4 by 4 rectangle at (1, 1), so each source pixel becomes
  // a 2 by 2 block: red at (1,1) to (2,2), green from x 3, blue from y 3, white at (4,4).
  b.Draw(dc, MakeRect(1, 1, 5, 5));
  EXPECT_EQ(target.GetPixel(0, 0), Black);
  EXPECT_EQ(target.GetPixel(1, 1), Red);
  EXPECT_EQ(target.GetPixel(2, 2), Red);
  EXPECT_EQ(target.GetPixel(3, 1), Green);
  EXPECT_EQ(target.GetPixel(1, 4), Blue);
  EXPECT_EQ(target.GetPixel(4, 4), White);
  EXPECT_EQ(target.GetPixel(5, 5), Black);
  // The context's stretch mode is put back.
  EXPECT_EQ(dc.GetStretchBltMode(), TStretchMode::BlackOnWhite);
  // Nothing for an empty rectangle or an empty bitmap.
  TSurface untouched(3, 3, Black);
  TDeviceContext dc2(&untouched);
  // A rectangle of zero width, so nothing may be drawn.
  b.Draw(dc2, MakeRect(1, 1, 1, 3));
  TBitmap().Draw(dc2, MakeRect(0, 0, 3, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(untouched.GetPixel(x, y), Black);
}

TEST(Bitmap, TransparentAndAlphaBitmapsLetTheBackgroundThrough) {
  // Auto mode: the bottom-left pixel's colour (white here) is transparent.
  TTestBitmap b({{Red, White}, {White, Blue}});
  EXPECT_EQ(b.GetTransparentColor(), RGBColor(255, 255, 255));
  b.SetTransparent(true);
  TSurface target(2, 2, Black);
  TDeviceContext dc(&target);
  b.Draw(dc, MakeRect(0, 0, 2, 2));
  EXPECT_EQ(target.GetPixel(0, 0), Red);
  EXPECT_EQ(target.GetPixel(1, 0), Black);
  EXPECT_EQ(target.GetPixel(1, 1), Blue);
  // Choosing a colour switches the mode to fixed: now red drops out and white is drawn.
  b.SetTransparentColor(RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetTransparentMode(), tmFixed);
  TSurface t2(2, 2, Black);
  TDeviceContext dc2(&t2);
  b.Draw(dc2, MakeRect(0, 0, 2, 2));
  EXPECT_EQ(t2.GetPixel(0, 0), Black);
  EXPECT_EQ(t2.GetPixel(1, 0), White);

  // A 32-bit DIB with an alpha mask; an alpha of 0 must leave the target's green showing.
  TDib alpha(1, 1, 32);
  alpha.SetMasks(Masks8888);
  alpha.SetPixel(0, 0, 0x00FF0000);  // fully transparent
  TBitmap a;
  a.SetDib(alpha);
  TSurface t3(1, 1, Green);
  TDeviceContext dc3(&t3);
  a.Draw(dc3, MakeRect(0, 0, 1, 1));
  EXPECT_EQ(t3.GetPixel(0, 0), Green);
}

TEST(Bitmap, AssignCopiesAndRaisesForUnsupportedSources) {
  TTestBitmap a({{Red, Green}});
  a.SetTransparent(true);
  TBitmap b;
  b.Assign(&a);
  EXPECT_TRUE(b.GetDib() == a.GetDib());
  EXPECT_TRUE(b.GetTransparent());
  // Painting b black must leave a red, which shows that Assign copied the pixels.
  b.GetCanvas().FillRect(MakeRect(0, 0, 2, 1), MakeSolidBrush(0));
  EXPECT_EQ(a.GetDib().GetPixel(0, 0), Red);  // a copy, not shared

  TPicture pic;
  try {
    b.Assign(&pic);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message names the source class and then the target class.
    EXPECT_STREQ(e.what(), "Cannot assign a TPicture to a TBitmap");
  }
  TTinyGraphic tiny;
  // Neither the bitmap nor the tiny graphic knows the other, so assigning either way raises.
  EXPECT_THROW(b.Assign(&tiny), EConvertError);
  EXPECT_THROW(tiny.Assign(&b), EConvertError);
  // Assigning null empties the bitmap instead of raising.
  b.Assign(nullptr);
  EXPECT_TRUE(b.GetEmpty());
  uint16_t f;
  uint64_t h, p;
  // Clipboard formats are not supported by the bitmap, and both directions raise.
  EXPECT_THROW(b.SaveToClipboardFormat(f, h, p), Exception);
  EXPECT_THROW(b.LoadFromClipboardFormat(1, 0, 0), Exception);
}

TEST(Bitmap, ChangeEvents) {
  TBitmap b(2, 2);
  int changes = 0;
  // Sender must be the bitmap itself; the counter shows how many calls really changed something.
  b.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &b);
    ++changes;
  };
  EXPECT_FALSE(b.GetModified());
  b.SetSize(3, 3);
  EXPECT_EQ(changes, 1);
  b.SetSize(3, 3);  // no change
  EXPECT_EQ(changes, 1);
  b.SetPixelFormat(pf8bit);
  b.SetTransparent(true);
  b.SetTransparent(true);
  // SetSize, SetPixelFormat and the first SetTransparent each fired once; the repeated calls
  // changed nothing.
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(b.GetModified());
  // The modified flag can be cleared without touching the pixels or firing an event.
  b.SetModified(false);
  EXPECT_FALSE(b.GetModified());
}

TEST(Bitmap, ColourTables) {
  TBitmap b(2, 1, pf1bit);
  uint32_t t[4] = {};
  // A 1-bit bitmap has two entries however large the buffer; entries come as 0x00RRGGBB with no
  // alpha byte.
  EXPECT_EQ(b.GetColorTable(t, 4), 2);
  EXPECT_EQ(t[1], 0xFFFFFFu);
  const uint32_t mine[2] = {0x0000FF, 0x00FF00};
  EXPECT_EQ(b.SetColorTable(mine, 2), 2);
  EXPECT_EQ(b.GetDib().GetPixel(0, 0), Green);  // a new bitmap is white: index 1, now green
  TBitmap c(1, 1, pf24bit);
  // A 24-bit bitmap has no table: both calls return 0 and copy nothing.
  EXPECT_EQ(c.GetColorTable(t, 4), 0);
  EXPECT_EQ(c.SetColorTable(mine, 2), 0);
}

TEST(StretchDIBits, SourceRowsCountFromTheBottom) {
  TDib d(2, 3, 24);
  const uint32_t rows[3] = {Red, Green, Blue};  // top to bottom
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) d.SetPixel(x, y, rows[y]);
  TSurface s(2, 2, Black);
  TDeviceContext dc(&s);
  // Source row 0 is the bottom (blue) row: one row into two.
  EXPECT_TRUE(StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 1, d, SRCCOPY));
  EXPECT_EQ(s.GetPixel(0, 0), Blue);
  EXPECT_EQ(s.GetPixel(1, 1), Blue);
  // The two upper rows keep their order.
  EXPECT_TRUE(StretchDIBits(dc, 0, 0, 2, 2, 0, 1, 2, 2, d, SRCCOPY));
  EXPECT_EQ(s.GetPixel(0, 0), Red);
  EXPECT_EQ(s.GetPixel(0, 1), Green);
  // A negative source height turns the picture upside down.
  EXPECT_TRUE(StretchDIBits(dc, 0, 0, 2, 2, 0, 3, 2, -2, d, SRCCOPY));
  EXPECT_EQ(s.GetPixel(0, 0), Green);
  EXPECT_EQ(s.GetPixel(0, 1), Red);
  // A source partly outside leaves those destination pixels alone.
  TSurface t(2, 2, Black);
  TDeviceContext dc2(&t);
  // Source columns 1 and 2 exceed the 2-wide DIB, so target column 0 gets column 1 and target
  // column 1 stays black; the bottom target row shows blue.
  EXPECT_TRUE(StretchDIBits(dc2, 0, 0, 2, 2, 1, 0, 2, 2, d, SRCCOPY));
  EXPECT_EQ(t.GetPixel(0, 1), Blue);
  EXPECT_EQ(t.GetPixel(1, 1), Black);
  // A zero source width draws nothing and returns false.
  EXPECT_FALSE(StretchDIBits(dc2, 0, 0, 2, 2, 0, 0, 0, 2, d, SRCCOPY));
}

TEST(JpegImage, RoundTripThroughStreamsAndBitmaps) {
  TBitmap src(16, 8, pf24bit);
  src.GetCanvas().FillRect(MakeRect(0, 0, 8, 8), MakeSolidBrush(RGBColor(200, 30, 30)));
  src.GetCanvas().FillRect(MakeRect(8, 0, 16, 8), MakeSolidBrush(RGBColor(30, 30, 200)));
  TJpegImage j;
  EXPECT_TRUE(j.GetEmpty());
  j.Assign(&src);
  // JPEG is lossy, so the colours below are checked to within 6 per channel even at quality 95.
  j.SetCompressionQuality(95);
  TMemoryStream s;
  j.SaveToStream(s);
  EXPECT_GT(s.GetSize(), 100);
  s.SetPosition(0);
  TJpegImage k;
  k.LoadFromStream(s);
  EXPECT_EQ(k.GetWidth(), 16);
  EXPECT_EQ(k.GetHeight(), 8);
  TBitmap out;
  out.Assign(&k);  // through TJpegImage::AssignTo
  const uint32_t left = out.GetDib().GetPixel(2, 4), right = out.GetDib().GetPixel(13, 4);
  // In ARGB the red channel is bits 16 to 23 and blue is the low byte.
  EXPECT_NEAR(int((left >> 16) & 0xFF), 200, 6);
  EXPECT_NEAR(int(left & 0xFF), 30, 6);
  EXPECT_NEAR(int(right & 0xFF), 200, 6);
  // A damaged file leaves the image unchanged.
  std::vector<uint8_t> bytes = s.Bytes();
  // Half a JPEG cannot be decoded, so the load must raise and keep the previous 16 by 8 image.
  bytes.resize(bytes.size() / 2);
  TMemoryStream bad(bytes);
  EXPECT_THROW(k.LoadFromStream(bad), EReadError);
  EXPECT_EQ(k.GetWidth(), 16);
  TJpegImage copy;
  copy.Assign(&k);
  // Assign copies the compressed bytes unchanged instead of encoding the image again.
  EXPECT_EQ(copy.GetData(), k.GetData());
}

TEST(PngImage, ExactRoundTripThroughAFile) {
  TDib d(3, 2, 32);
  d.SetMasks(Masks8888);
  // Alpha 0x80 is half-transparent; PNG is lossless and must return it exactly.
  d.SetPixel(0, 0, 0x80FF8000);
  d.SetPixel(2, 1, 0xFF123456);
  TBitmap b;
  b.SetDib(d);
  TPngImage png;
  png.Assign(&b);
  const std::string file = TempFile("p.png");
  png.SaveToFile(file);
  TPicture pic;
  // TPicture picks the graphic class from the .png extension.
  pic.LoadFromFile(file);
  ASSERT_NE(pic.GetGraphic(), nullptr);
  EXPECT_TRUE(pic.GetGraphic()->IsClass(TPngImage::StaticClassInfo()));
  TBitmap back;
  back.Assign(pic.GetGraphic());
  EXPECT_EQ(back.GetDib().GetPixel(0, 0), 0x80FF8000u);
  EXPECT_EQ(back.GetDib().GetPixel(2, 1), 0xFF123456u);
  // Pixels never set in a new 32-bit DIB are 0, transparent black, and survive the round trip too.
  EXPECT_EQ(back.GetDib().GetPixel(1, 1), 0u);
  std::filesystem::remove(file);
}

TEST(Picture, FileFormatRegistry) {
  EXPECT_EQ(TPicture::FindGraphicClass("BMP"), &TBitmap::StaticClassInfo());
  // Lookup ignores a leading dot and the case of the letters.
  EXPECT_EQ(TPicture::FindGraphicClass(".Jpeg"), &TJpegImage::StaticClassInfo());
  EXPECT_EQ(TPicture::FindGraphicClass("png"), &TPngImage::StaticClassInfo());
  EXPECT_EQ(TPicture::FindGraphicClass("tiny"), nullptr);
  // The filter starts with an "All" entry followed by one entry per format; a class with no
  // registered format yields an empty string.
  EXPECT_EQ(TPicture::GraphicFilter(TPngImage::StaticClassInfo()),
            "All (*.png)|*.png|Portable Network Graphics (*.png)|*.png");
  EXPECT_EQ(TPicture::GraphicFilter(TTinyGraphic::StaticClassInfo()), "");

  TPicture pic;
  const std::string file = TempFile("x.TINY");
  {
    TTinyGraphic t;
    t.W = 7;
    t.H = 9;
    t.SaveToFile(file);
  }
  // The extension is not yet registered, so the picture cannot choose a class for the file.
  EXPECT_THROW(pic.LoadFromFile(file), EInvalidGraphic);
  // Registered as ".tiny", which the file "x.TINY" matches, since the lookup ignores case.
  TPicture::RegisterFileFormat(".tiny", "Tiny pictures", TTinyGraphic::StaticClassInfo());
  EXPECT_NE(TPicture::GraphicFilter(TGraphic::StaticClassInfo()).find("|Tiny pictures (*.tiny)|*.tiny"),
            std::string::npos);
  pic.LoadFromFile(file);
  ASSERT_TRUE(pic.GetGraphic() && pic.GetGraphic()->IsClass(TTinyGraphic::StaticClassInfo()));
  EXPECT_EQ(pic.GetWidth(), 7);
  EXPECT_EQ(pic.GetHeight(), 9);
  // Unregistering removes only this class's entries; BMP is still found.
  TPicture::UnregisterGraphicClass(TTinyGraphic::StaticClassInfo());
  EXPECT_EQ(TPicture::FindGraphicClass("tiny"), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass("bmp"), &TBitmap::StaticClassInfo());
  // Registration rejects a class without a factory, a class not derived from TGraphic, and an
  // empty extension.
  EXPECT_THROW(TPicture::RegisterFileFormat("abs", "x", TAbstractGraphic::StaticClassInfo()), EArgumentError);
  EXPECT_THROW(TPicture::RegisterFileFormat("pic", "x", TPicture::StaticClassInfo()), EArgumentError);
  EXPECT_THROW(TPicture::RegisterFileFormat("", "x", TBitmap::StaticClassInfo()), EArgumentError);
  std::filesystem::remove(file);
}

TEST(Picture, HoldsCopiesAndReportsChanges) {
  TPicture pic;
  int changes = 0;
  pic.OnChange = [&](TObject*) { ++changes; };
  TTestBitmap b({{Red}});
  pic.Assign(&b);
  EXPECT_EQ(changes, 1);
  ASSERT_NE(pic.GetGraphic(), &b);  // a copy
  EXPECT_EQ(pic.GetWidth(), 1);
  // GetBitmap returns the held bitmap, so resizing it fires the picture's OnChange while b keeps
  // its width.
  pic.GetBitmap().SetWidth(4);  // a change of the held graphic reaches the picture
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(b.GetWidth(), 1);
  TPicture other;
  other.Assign(&pic);
  EXPECT_EQ(other.GetWidth(), 4);
  // GetBitmap replaces a graphic of another class.
  TJpegImage j;
  other.Assign(&j);
  EXPECT_TRUE(other.GetGraphic()->IsClass(TJpegImage::StaticClassInfo()));
  EXPECT_TRUE(other.GetBitmap().GetEmpty());
  EXPECT_TRUE(other.GetGraphic()->IsClass(TBitmap::StaticClassInfo()));
  other.Assign(nullptr);
  EXPECT_EQ(other.GetGraphic(), nullptr);
  // A dot in a folder name is not an extension; the result is lower-cased text after the last dot.
  EXPECT_EQ(ExtractFileExtension("/a.b/c"), "");
  EXPECT_EQ(ExtractFileExtension("C:\\x\\Y.PnG"), "png");
}

// ---------------------------------------------------------------- saving over a file

// A picture of noise, so that no format packs it small.
std::unique_ptr<TBitmap> NoiseBitmap(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>(W, H, pf24bit);
  TDib d = b->GetDib();
  // A fixed seed makes every run produce the same noise; each linear congruential step gives 24
  // bits of colour (State >> 8) under an opaque alpha byte.
  uint32_t State = 12345;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      State = State * 1664525u + 1013904223u;
      d.SetPixel(x, y, 0xFF000000u | (State >> 8));
    }
  b->SetDib(d);
  return b;
}

// A save that fails half-way (here: the file size limit, as a full disk
// does) raises and leaves the file it was to replace as it was, with no
// new file beside it; the same save without the limit replaces the file
// whole and keeps its permission bits.
TEST(GraphicSaveToFile, AFailedSaveLeavesTheFileItReplacesAsItWas) {
  // QD_TESTDATA_DIR comes from the build; both EMF files used here are read from it.
  const std::string EmfDir = std::string(QD_TESTDATA_DIR) + "/emf/";
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TGraphic>()> Make;
  };
  // One case per format; each Make builds a fresh graphic whose saved output is checked below to
  // exceed twice the limit.
  const TCase Cases[] = {
      {"picture.emf",
       [&] {
         auto M = std::make_unique<TMetafile>();
         M->LoadFromFile(EmfDir + "libemf2svg-test-020.emf");
         return std::unique_ptr<TGraphic>(std::move(M));
       }},
      {"picture.bmp", [] { return std::unique_ptr<TGraphic>(NoiseBitmap(120, 90)); }},
      {"picture.png",
       [] {
         auto P = std::make_unique<TPngImage>();
         P->Assign(NoiseBitmap(120, 90).get());
         return std::unique_ptr<TGraphic>(std::move(P));
       }},
      {"picture.jpg",
       [] {
         auto J = std::make_unique<TJpegImage>();
         J->SetCompressionQuality(100);
         J->Assign(NoiseBitmap(120, 90).get());
         return std::unique_ptr<TGraphic>(std::move(J));
       }},
      {"picture.ico",
       [] {
         auto I = std::make_unique<TIcon>();
         // The icon is made by encoding a 96 by 96 noise DIB with an empty mask and loading the
         // result back.
         TMemoryStream File(EncodeIcon(NoiseBitmap(96, 96)->GetDib(), TDib()));
         I->LoadFromStream(File);
         return std::unique_ptr<TGraphic>(std::move(I));
       }},
  };
  constexpr uint64_t Limit = 8192;
  const std::string Old = test::ReadFile(EmfDir + "libemf2svg-test-004.emf");
  // The old content is larger than the 8192-byte limit, so the test needs it to survive writes
  // that go past the limit.
  ASSERT_GT(Old.size(), Limit);

  char Tmpl[] = "/tmp/qd_graphic_save_XXXXXX";
  // mkdtemp replaces the XXXXXX with unique characters and creates the folder, returning null on
  // failure.
  ASSERT_NE(::mkdtemp(Tmpl), nullptr);
  const std::string Folder = Tmpl;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Target = Folder + "/" + C.Name;
    {
      std::ofstream F(Target, std::ios::binary);
      F << Old;
    }
    // Distinct permission bits, checked after the successful save below to show they were kept.
    ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
    const std::unique_ptr<TGraphic> G = C.Make();
    TMemoryStream Expected;
    G->SaveToStream(Expected);
    // The output must exceed twice the limit, so the limited save has to fail part-way through.
    ASSERT_GT(uint64_t(Expected.GetSize()), 2 * Limit);

    // The result is compared with the exception's class and message, so it carries that text when
    // the save throws, and "saved" when it does not.
    const std::string Result = test::RunWithFileSizeLimit(Limit, [&] {
      G->SaveToFile(Target);
      return std::string("saved");
    });
    // The message ends in the system text for EFBIG, the error raised when a write exceeds the
    // file size limit.
    EXPECT_EQ(Result, "EWriteError: Cannot write file \"" + Target + "\". " + std::strerror(EFBIG));
    EXPECT_TRUE(test::ReadFile(Target) == Old) << "the old file was changed";
    // Only the target remains in the folder: no partial file is left beside it.
    EXPECT_EQ(test::FolderEntries(Folder), std::set<std::string>{C.Name});

    // The same through the picture that holds it.
    TPicture Pic;
    Pic.SetGraphic(G.get());
    // rfind from position 0 is a prefix test: only the class of the error is checked here.
    EXPECT_EQ(test::RunWithFileSizeLimit(Limit,
                                         [&] {
                                           Pic.SaveToFile(Target);
                                           return std::string("saved");
                                         })
                  .rfind("EWriteError: ", 0),
              0u);
    EXPECT_TRUE(test::ReadFile(Target) == Old) << "the old file was changed";

    // Without the limit the save succeeds, and the file must match the stream output byte for
    // byte.
    G->SaveToFile(Target);
    const std::string Saved = test::ReadFile(Target);
    EXPECT_TRUE(Saved.size() == Expected.Bytes().size() &&
                std::memcmp(Saved.data(), Expected.Memory(), Saved.size()) == 0);
    struct stat St {};
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    // Masking with 07777 keeps only the permission and special bits of st_mode.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(test::FolderEntries(Folder), std::set<std::string>{C.Name});
    ::unlink(Target.c_str());

    // A folder that is not there: the save's own error, and nothing made.
    try {
      // The parent folder does not exist, so the save must raise EFCreateError naming the full
      // path; any other exception is a failure.
      G->SaveToFile(Folder + "/missing/" + C.Name);
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& X) {
      EXPECT_EQ(std::string(X.what()).rfind("Cannot create file \"" + Folder + "/missing/" + C.Name + "\". ", 0), 0u)
          << X.what();
    } catch (const std::exception& X) {
      ADD_FAILURE() << "not the save's error: " << X.what();
    }
    // The target was unlinked and nothing new may appear, so the folder must now be empty.
    EXPECT_TRUE(test::FolderEntries(Folder).empty());
  }
  ::rmdir(Folder.c_str());
}

}  // namespace
}  // namespace qd
