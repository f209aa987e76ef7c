#include "graphics/qdBitmap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "platform/Bmp.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {

// A graphic that a TBitmap cannot assign but that draws itself: a green
// left half and a red right half.
class THalvesGraphic : public TGraphic {
  QD_CLASS(THalvesGraphic)
public:
  void Draw(TDeviceContext& DC, const TRect& R) const override {
    const int32_t mid = R.Left + R.Width() / 2;
    DC.FillRect(MakeRect(R.Left, R.Top, mid, R.Bottom), MakeSolidBrush(RGBColor(0, 255, 0)));
    DC.FillRect(MakeRect(mid, R.Top, R.Right, R.Bottom), MakeSolidBrush(RGBColor(255, 0, 0)));
  }
  bool GetEmpty() const override { return false; }
  int32_t GetWidth() const override { return 8; }
  int32_t GetHeight() const override { return 2; }
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) const override {}
};
QD_CLASS_INFO_CREATABLE(THalvesGraphic, TGraphic)

// A class derived from TqdBitmap (not "exactly" one).
class TDerivedBitmap : public TqdBitmap {
  QD_CLASS(TDerivedBitmap)
};
QD_CLASS_INFO_CREATABLE(TDerivedBitmap, TqdBitmap)

namespace {

const TPixelFormat Rotatable[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

uint32_t RawMask(TPixelFormat F) {
  const uint16_t bits = PixelFormatBitCount(F);
  return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

// Writes raw pixel values into a bitmap of the format.
void Fill(TqdBitmap& B, TPixelFormat F, int32_t W, int32_t H, uint32_t Seed) {
  B.SetPixelFormat(F);
  B.SetWidth(W);
  B.SetHeight(H);
  TDib d = B.GetDib();
  uint32_t x = Seed * 2654435761u + 1u;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t c = 0; c < W; ++c) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      d.SetRawPixel(c, y, x & RawMask(F));
    }
  // Through the scan lines, as writers fill a bitmap.
  for (int32_t y = 0; y < H; ++y) std::memcpy(B.GetScanLine(y), d.ScanLine(y), d.GetRowSize());
}

uint32_t Raw(const TqdBitmap& B, int32_t X, int32_t Y) {
  return B.GetDib().GetRawPixel(X, Y);
}

TEST(qdBitmap, RotatingTwoPixelsInEveryFormat) {
  for (TPixelFormat f : Rotatable) {
    SCOPED_TRACE(int(f));
    const uint32_t A = f == pf1bit ? 1u : (0x5A5A5A5Au & RawMask(f));
    const uint32_t B = (A ^ RawMask(f)) & RawMask(f);
    ASSERT_NE(A, B);
    auto make = [&](TqdBitmap& bm) {
      bm.SetPixelFormat(f);
      bm.SetWidth(2);
      bm.SetHeight(1);
      TDib d = bm.GetDib();
      d.SetRawPixel(0, 0, A);
      d.SetRawPixel(1, 0, B);
      std::memcpy(bm.GetScanLine(0), d.ScanLine(0), d.GetRowSize());
    };
    TqdBitmap r90, r270, r180, rminus90;
    make(r90);
    make(r270);
    make(r180);
    make(rminus90);
    r90.Rotate(90);
    ASSERT_EQ(r90.GetWidth(), 1);
    ASSERT_EQ(r90.GetHeight(), 2);
    EXPECT_EQ(Raw(r90, 0, 0), A);  // A on top
    EXPECT_EQ(Raw(r90, 0, 1), B);
    rminus90.Rotate(-90);
    ASSERT_EQ(rminus90.GetHeight(), 2);
    EXPECT_EQ(Raw(rminus90, 0, 0), B);  // B on top
    EXPECT_EQ(Raw(rminus90, 0, 1), A);
    r270.Rotate(270);
    EXPECT_TRUE(r270.GetDib() == rminus90.GetDib());
    r180.Rotate(180);
    ASSERT_EQ(r180.GetWidth(), 2);
    EXPECT_EQ(Raw(r180, 0, 0), B);
    EXPECT_EQ(Raw(r180, 1, 0), A);
    for (int angle : {0, 360, 45, -45, 89}) {
      TqdBitmap same;
      make(same);
      const TDib before = same.GetDib();
      same.Rotate(angle);
      EXPECT_TRUE(same.GetDib() == before) << angle;
      EXPECT_EQ(same.GetWidth(), 2) << angle;
    }
  }
}

TEST(qdBitmap, RotationMapsEveryPixel) {
  // Odd sizes so that rows of the 1- and 4-bit formats end inside a byte.
  const int32_t W = 11, H = 5;
  for (TPixelFormat f : Rotatable) {
    SCOPED_TRACE(int(f));
    TqdBitmap src;
    Fill(src, f, W, H, 3 + f);
    struct Turn {
      int Angle;
      int32_t NW, NH;
      // Source pixel of output pixel (x, y).
      int32_t (*SX)(int32_t x, int32_t y);
      int32_t (*SY)(int32_t x, int32_t y);
    } turns[] = {
        {90, H, W, [](int32_t, int32_t y) { return y; }, [](int32_t x, int32_t) { return H - 1 - x; }},
        {180, W, H, [](int32_t x, int32_t) { return W - 1 - x; }, [](int32_t, int32_t y) { return H - 1 - y; }},
        {-90, H, W, [](int32_t, int32_t y) { return W - 1 - y; }, [](int32_t x, int32_t) { return x; }},
    };
    for (const Turn& t : turns) {
      SCOPED_TRACE(t.Angle);
      TqdBitmap r;
      r.Assign(&src);
      r.Rotate(t.Angle);
      ASSERT_EQ(r.GetWidth(), t.NW);
      ASSERT_EQ(r.GetHeight(), t.NH);
      EXPECT_EQ(r.GetDib().GetWidth(), t.NW);
      for (int32_t y = 0; y < t.NH; ++y)
        for (int32_t x = 0; x < t.NW; ++x) ASSERT_EQ(Raw(r, x, y), Raw(src, t.SX(x, y), t.SY(x, y))) << x << "," << y;
      // The padding of the output rows stays clear.
      TDib clean(t.NW, t.NH, r.GetDib().GetBitCount());
      TDib copy = r.GetDib();
      for (int32_t y = 0; y < t.NH; ++y)
        for (int32_t x = 0; x < t.NW; ++x) clean.SetRawPixel(x, y, copy.GetRawPixel(x, y));
      EXPECT_EQ(0, std::memcmp(clean.GetBits(), copy.GetBits(), copy.GetBitsSize()));
    }
    // Four quarter turns give the picture back; the source was not touched
    // by the turns of its copies.
    TqdBitmap round;
    round.Assign(&src);
    for (int i = 0; i < 4; ++i) round.Rotate(90);
    EXPECT_TRUE(round.GetDib() == src.GetDib());
    EXPECT_EQ(src.GetWidth(), W);
  }
}

TEST(qdBitmap, DeviceAndCustomFormatsDoNotTurn) {
  TqdBitmap custom;
  custom.SetPixelFormat(pfCustom);
  custom.SetWidth(3);
  custom.SetHeight(2);
  EXPECT_FALSE(custom.GetEmpty());
  EXPECT_EQ(custom.GetScanLine(0), nullptr);  // a header but no pixels
  custom.Rotate(90);
  EXPECT_EQ(custom.GetWidth(), 3);
  TqdBitmap device;
  device.SetWidth(3);
  device.SetHeight(2);
  EXPECT_TRUE(device.GetEmpty());
  device.Rotate(90);
  EXPECT_EQ(device.GetWidth(), 3);
}

TEST(qdBitmap, SizesOfRowsAndHeaders) {
  struct Case {
    TPixelFormat Format;
    int32_t Width;
    int32_t RowSize, HeaderSize, InfoSize;
  } cases[] = {
      {pf1bit, 9, 4, 48, 48},        {pf4bit, 9, 8, 104, 104},  {pf8bit, 5, 8, 1064, 1064},
      {pf15bit, 3, 8, 40, 40},       {pf16bit, 3, 8, 52, 52},   {pf24bit, 5, 16, 40, 40},
      {pf32bit, 3, 12, 40, 40},      {pfCustom, 3, 0, 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TqdBitmap b;
    b.SetPixelFormat(c.Format);
    b.SetWidth(c.Width);
    b.SetHeight(2);
    EXPECT_EQ(b.GetRowSize(), c.RowSize);
    EXPECT_EQ(b.GetHeaderSize(), c.HeaderSize);
    EXPECT_EQ(b.GetInfoSize(), c.InfoSize);
  }
}

TEST(qdBitmap, BmpFilesForEveryFormat) {
  for (TPixelFormat f : Rotatable) {
    SCOPED_TRACE(int(f));
    TqdBitmap b;
    Fill(b, f, 9, 3, 11);
    if (f <= pf8bit) {
      uint32_t table[256];
      for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010203u & 0xFFFFFF;
      b.SetColorTable(table);
    }
    TMemoryStream s;
    b.SaveToStream(s);
    const auto& bytes = s.Bytes();
    uint32_t offset, fileSize;
    std::memcpy(&fileSize, bytes.data() + 2, 4);
    std::memcpy(&offset, bytes.data() + 10, 4);
    EXPECT_EQ(offset, 14u + uint32_t(b.GetInfoSize()));
    EXPECT_EQ(fileSize, bytes.size());
    EXPECT_EQ(bytes.size(), offset + uint32_t(b.GetRowSize()) * 3u);
    // Read back by the BMP reader and by TqdBitmap itself.
    s.SetPosition(0);
    TDib read = ReadBmp(s);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(read.GetPixel(x, y), b.GetDib().GetPixel(x, y));
    s.SetPosition(0);
    TqdBitmap back;
    back.LoadFromStream(s);
    EXPECT_EQ(back.GetPixelFormat(), f);
    EXPECT_TRUE(back.GetDib().Colors() == b.GetDib().Colors());
    EXPECT_EQ(0, std::memcmp(back.GetDib().GetBits(), b.GetDib().GetBits(), b.GetDib().GetBitsSize()));
  }
}

TEST(qdBitmap, OneBitWidthNineWritesPixelsAtOffset62) {
  TqdBitmap b;
  b.SetPixelFormat(pf1bit);
  b.SetWidth(9);
  b.SetHeight(2);
  EXPECT_EQ(b.GetRowSize(), 4);
  TMemoryStream s;
  b.SaveToStream(s);
  uint32_t offset;
  std::memcpy(&offset, s.Memory() + 10, 4);
  EXPECT_EQ(offset, 62u);
  EXPECT_EQ(s.GetSize(), 62 + 8);
}

TEST(qdBitmap, EmptyBitmapWritesOnlyAFileHeader) {
  TqdBitmap b;
  TMemoryStream s;
  b.SaveToStream(s);
  ASSERT_EQ(s.GetSize(), 14);
  uint32_t size, offset;
  std::memcpy(&size, s.Memory() + 2, 4);
  std::memcpy(&offset, s.Memory() + 10, 4);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(offset, 14u);
}

TEST(qdBitmap, AssignSharesUntilOneChanges) {
  TqdBitmap a;
  Fill(a, pf24bit, 4, 3, 5);
  a.SetCopyMode(SRCPAINT);
  a.SetTransparent(true);
  const TDib original = a.GetDib();
  TqdBitmap b;
  b.Assign(&a);
  EXPECT_TRUE(b.SharesImageWith(a));
  EXPECT_EQ(a.GetImageUseCount(), 2);
  EXPECT_EQ(b.GetCopyMode(), SRCPAINT);
  EXPECT_TRUE(b.GetTransparent());
  EXPECT_EQ(b.GetScanLine(1), a.GetScanLine(1));  // the same memory
  b.SetWidth(7);
  EXPECT_FALSE(b.SharesImageWith(a));
  EXPECT_EQ(a.GetImageUseCount(), 1);
  EXPECT_TRUE(a.GetDib() == original);
  EXPECT_EQ(a.GetWidth(), 4);
  // Unshare gives an equal image of its own.
  TqdBitmap c;
  c.Assign(&a);
  c.Unshare();
  EXPECT_FALSE(c.SharesImageWith(a));
  EXPECT_TRUE(c.GetDib() == original);
  // A colour table change never reaches the copies.
  TqdBitmap p, q;
  Fill(p, pf8bit, 2, 2, 1);
  q.Assign(&p);
  uint32_t table[256] = {0x123456};
  q.SetColorTable(table);
  uint32_t read[256];
  EXPECT_EQ(p.GetColorTable(read), 256);
  EXPECT_EQ(read[0], 0u);
  EXPECT_EQ(q.GetColorTable(read), 256);
  EXPECT_EQ(read[0], 0x123456u);
}

TEST(qdBitmap, SizesAbove16BitsAndOutOfRangeRowsRaise) {
  TqdBitmap b;
  b.SetPixelFormat(pf1bit);
  b.SetWidth(10);
  b.SetHeight(4);
  for (int32_t v : {65536, 70000, -1}) {
    EXPECT_THROW(b.SetWidth(v), EArgumentError) << v;
    EXPECT_THROW(b.SetHeight(v), EArgumentError) << v;
  }
  EXPECT_EQ(b.GetWidth(), 10);
  EXPECT_EQ(b.GetHeight(), 4);
  EXPECT_NO_THROW(b.SetWidth(65535));
  // A BMP file wider than 65535 pixels raises instead of being cut.
  TDib wide(70000, 1, 1);
  TMemoryStream s;
  WriteBmp(wide, s);
  s.SetPosition(0);
  TqdBitmap c;
  try {
    c.LoadFromStream(s);
    FAIL() << "no exception";
  } catch (const EArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("70000"), std::string::npos);
  }
  EXPECT_TRUE(c.GetEmpty());
  // Scan lines.
  TqdBitmap d;
  Fill(d, pf8bit, 3, 4, 2);
  EXPECT_NE(d.GetScanLine(0), nullptr);
  EXPECT_EQ(d.GetScanLine(3), d.GetDib().GetBits());  // bottom-up
  EXPECT_THROW(d.GetScanLine(4), EArgumentError);
  EXPECT_THROW(d.GetScanLine(-1), EArgumentError);
  EXPECT_EQ(TqdBitmap().GetScanLine(0), nullptr);
}

TEST(qdBitmap, PicturesBeyondTheMemoryBoundAreRefused) {
  const int64_t saved = MaxImageBytes;
  MaxImageBytes = 1 << 20;
  TqdBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetWidth(1000);
  EXPECT_THROW(b.SetHeight(1000), EArgumentError);  // 4 MB
  EXPECT_EQ(b.GetHeight(), 0);
  MaxImageBytes = saved;
}

TEST(qdBitmap, ClipboardIsNotImplemented) {
  TqdBitmap b;
  uint16_t f;
  uint64_t d, p;
  try {
    b.SaveToClipboardFormat(f, d, p);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Not implemented");
  }
  EXPECT_THROW(b.LoadFromClipboardFormat(1, 0, 0), Exception);
}

TEST(qdBitmap, AssignFromAndToOtherGraphics) {
  TBitmap src(3, 2, pf8bit);
  src.GetCanvas().FillRect(MakeRect(0, 0, 1, 2), MakeSolidBrush(RGBColor(255, 0, 0)));
  TqdBitmap b;
  b.Assign(&src);
  EXPECT_EQ(b.GetPixelFormat(), pf8bit);
  EXPECT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(b.GetDib().GetPixel(0, 1), 0xFFFF0000u);
  EXPECT_TRUE(b.GetDib().Colors() == src.GetDib().Colors());
  // Back into a TBitmap.
  TBitmap out;
  out.Assign(&b);
  EXPECT_EQ(out.GetPixelFormat(), pf8bit);
  EXPECT_TRUE(out.GetDib() == src.GetDib());
  // A 32-bit picture with alpha comes over as plain 32 bits.
  TDib alpha(2, 1, 32);
  alpha.SetMasks(Masks8888);
  TBitmap withAlpha;
  withAlpha.SetDib(alpha);
  b.Assign(&withAlpha);
  EXPECT_EQ(b.GetPixelFormat(), pf32bit);
  EXPECT_FALSE(b.GetDib().HasAlpha());
  // Custom masks are kept as 32 bits.
  TDib odd(2, 1, 16);
  odd.SetMasks({0x0F00, 0x00F0, 0x000F, 0});
  odd.SetPixel(1, 0, 0xFF00FF00);
  TBitmap custom;
  custom.SetDib(odd);
  b.Assign(&custom);
  EXPECT_EQ(b.GetPixelFormat(), pf32bit);
  EXPECT_EQ(b.GetDib().GetPixel(1, 0), 0xFF00FF00u);
  // Another graphic is drawn.
  THalvesGraphic halves;
  b.Assign(&halves);
  EXPECT_EQ(b.GetPixelFormat(), pf24bit);
  EXPECT_EQ(b.GetWidth(), 8);
  EXPECT_EQ(b.GetDib().GetPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(b.GetDib().GetPixel(7, 1), 0xFFFF0000u);
  // Unsupported sources and destinations.
  TPicture pic;
  EXPECT_THROW(b.Assign(&pic), EConvertError);
  EXPECT_THROW(b.Assign(nullptr), EConvertError);
  TJpegImage jpeg;
  EXPECT_THROW(jpeg.Assign(&b), EConvertError);
  // An empty bitmap empties the TBitmap it is assigned to.
  TqdBitmap empty;
  out.Assign(&empty);
  EXPECT_TRUE(out.GetEmpty());
}

// Draws B into R on a surface of the given size (white background).
TSurface DrawOnSurface(const TqdBitmap& B, const TRect& R, int32_t W, int32_t H, const TRect* Clip = nullptr) {
  TSurface s(W, H, 0xFFFFFFFF);
  TDeviceContext dc(&s);
  dc.SetStretchBltMode(TStretchMode::ColorOnColor);
  if (Clip) dc.IntersectClipRect(Clip->Left, Clip->Top, Clip->Right, Clip->Bottom);
  B.Draw(dc, R);
  return s;
}

TEST(qdBitmap, DrawingShowsThePicture) {
  TqdBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetWidth(2);
  b.SetHeight(2);
  TDib d = b.GetDib();
  d.SetPixel(0, 0, 0xFFFF0000);
  d.SetPixel(1, 0, 0xFF00FF00);
  d.SetPixel(0, 1, 0xFF0000FF);
  d.SetPixel(1, 1, 0xFF000000);
  for (int32_t y = 0; y < 2; ++y) std::memcpy(b.GetScanLine(y), d.ScanLine(y), d.GetRowSize());
  TSurface s = DrawOnSurface(b, MakeRect(1, 1, 5, 5), 6, 6);
  EXPECT_EQ(s.GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(s.GetPixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(s.GetPixel(4, 2), 0xFF00FF00u);
  EXPECT_EQ(s.GetPixel(2, 4), 0xFF0000FFu);
  EXPECT_EQ(s.GetPixel(4, 4), 0xFF000000u);
  EXPECT_EQ(s.GetPixel(5, 5), 0xFFFFFFFFu);
  // Nothing for an empty rectangle or an empty bitmap.
  for (const TRect& r : {MakeRect(1, 1, 1, 5), MakeRect(1, 3, 5, 3)}) {
    TSurface e = DrawOnSurface(b, r, 6, 6);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x) ASSERT_EQ(e.GetPixel(x, y), 0xFFFFFFFFu);
  }
  TSurface e = DrawOnSurface(TqdBitmap(), MakeRect(0, 0, 6, 6), 6, 6);
  EXPECT_EQ(e.GetPixel(3, 3), 0xFFFFFFFFu);
  // Transparent: SRCAND lets white show what is below and keeps the rest.
  b.SetTransparent(true);
  TSurface t(2, 2, 0xFF00FFFF);
  TDeviceContext dc(&t);
  b.Draw(dc, MakeRect(0, 0, 2, 2));
  EXPECT_EQ(t.GetPixel(0, 0), 0xFF000000u);  // red AND cyan
  EXPECT_EQ(t.GetPixel(1, 0), 0xFF00FF00u);  // green AND cyan
  EXPECT_EQ(b.GetCopyMode(), SRCCOPY);      // unchanged by drawing
  EXPECT_EQ(dc.GetBrush().Color, TBrush().Color);  // brush restored
}

TEST(qdBitmap, DrawingOnlyTheVisiblePartGivesTheSamePixels) {
  TqdBitmap b;
  Fill(b, pf24bit, 7, 5, 9);
  struct Case {
    TRect R, Clip;
  } cases[] = {
      {MakeRect(10, 10, 31, 25), MakeRect(14, 13, 20, 19)},  // 3 x scale, inner clip
      {MakeRect(-30, -20, 40, 30), MakeRect(0, 0, 12, 9)},   // 10 x, picture larger than the surface
      {MakeRect(2, 3, 9, 8), MakeRect(0, 0, 40, 40)},        // 1:1, clip beyond the picture
  };
  for (const Case& c : cases) {
    TSurface whole = DrawOnSurface(b, c.R, 40, 40);
    TSurface part = DrawOnSurface(b, c.R, 40, 40, &c.Clip);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool inside = x >= c.Clip.Left && x < c.Clip.Right && y >= c.Clip.Top && y < c.Clip.Bottom;
        ASSERT_EQ(part.GetPixel(x, y), inside ? whole.GetPixel(x, y) : 0xFFFFFFFFu) << x << "," << y;
      }
  }
  // A clip that misses the picture draws nothing.
  const TRect away = MakeRect(35, 35, 40, 40);
  TSurface none = DrawOnSurface(b, MakeRect(0, 0, 7, 5), 40, 40, &away);
  EXPECT_EQ(none.GetPixel(1, 1), 0xFFFFFFFFu);
}

// ------------------------------------------------------------------ adapter

TEST(qdBMAdapter, NewAdapterPresentsAnEmptyBitmap) {
  TqdBMAdapter a;
  EXPECT_TRUE(a.GetEmpty());
  TGraphic* g = a.GetGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->IsClass(TqdBitmap::StaticClassInfo()));
  EXPECT_TRUE(g->GetEmpty());
  EXPECT_TRUE(a.IsDIBBitmap());
  EXPECT_FALSE(a.IsBitmap());
  EXPECT_EQ(a.GetDIBBitmap(), g);
  EXPECT_EQ(a.GetBitmap(), nullptr);
  EXPECT_EQ(a.GetCopyMode(), SRCCOPY);
  EXPECT_EQ(a.GetPixelFormat(), pfDevice);
}

TEST(qdBMAdapter, CopyModeChoosesTheBitmapClass) {
  TqdBitmap q;
  Fill(q, pf8bit, 3, 2, 4);
  for (uint32_t mode : {SRCCOPY, SRCAND}) {
    SCOPED_TRACE(mode);
    q.SetCopyMode(mode);
    TqdBMAdapter a;
    a.Assign(&q);
    EXPECT_EQ(a.GetGraphic(), &q);  // held, not copied
    a.SetCopyMode(SRCCOPY);
    ASSERT_TRUE(a.IsBitmap());
    EXPECT_EQ(a.GetPixelFormat(), pf8bit);
    EXPECT_TRUE(a.GetBitmap()->GetDib() == q.GetDib());
    EXPECT_EQ(a.GetCopyMode(), SRCCOPY);
  }
  // Any other mode makes it a TqdBitmap holding the mode.
  TBitmap b(2, 2, pf24bit);
  TqdBMAdapter a;
  a.Assign(&b);
  EXPECT_EQ(a.GetBitmap(), &b);
  a.SetCopyMode(SRCINVERT);
  ASSERT_TRUE(a.IsDIBBitmap());
  EXPECT_EQ(a.GetDIBBitmap()->GetCopyMode(), SRCINVERT);
  EXPECT_EQ(a.GetCopyMode(), SRCINVERT);
  EXPECT_EQ(b.GetWidth(), 2);  // the caller's bitmap is untouched
}

TEST(qdBMAdapter, OwnershipOfHeldGraphics) {
  auto owned = std::make_unique<TBitmap>(4, 4);
  TBitmap* raw = owned.get();
  TBitmap mine(2, 2);
  {
    TqdBMAdapter a;
    a.SetOwnedGraphic(std::move(owned));
    EXPECT_EQ(a.GetGraphic(), raw);
    a.SetGraphic(&mine);  // frees the owned one
    EXPECT_EQ(a.GetGraphic(), &mine);
    a.SetGraphic(&mine);
    EXPECT_TRUE(a.EnsureBitmap());
    EXPECT_FALSE(a.EnsureDIBBitmap());  // an owned converted copy
    EXPECT_NE(a.GetGraphic(), &mine);
    EXPECT_EQ(a.GetWidth(), 2);
  }
  EXPECT_EQ(mine.GetWidth(), 2);  // the caller's graphic outlives the adapter
}

TEST(qdBMAdapter, PixelFormatsScanLinesAndColourTables) {
  TqdBMAdapter a;
  a.SetPixelFormat(pf4bit);  // the empty TqdBitmap changes its own format
  EXPECT_TRUE(a.IsDIBBitmap());
  EXPECT_EQ(a.GetPixelFormat(), pf4bit);
  a.SetWidth(3);
  a.SetHeight(2);
  uint32_t t[256];
  EXPECT_EQ(a.GetColorTable(t), 16);
  EXPECT_EQ(a.GetScanLine(1), a.GetDIBBitmap()->GetScanLine(1));
  a.SetPixelFormat(pf24bit);  // not empty: becomes a TBitmap
  EXPECT_TRUE(a.IsBitmap());
  EXPECT_EQ(a.GetPixelFormat(), pf24bit);
  EXPECT_EQ(a.GetColorTable(t), 0);
  EXPECT_EQ(a.GetScanLine(0), a.GetBitmap()->GetScanLine(0));
  a.SetHandleType(bmDDB);
  EXPECT_EQ(a.GetPixelFormat(), pfDevice);
  // A TBitmap with other 16-bit masks reports the fifteen-bit format.
  TDib odd(1, 1, 16);
  odd.SetMasks({0x0F00, 0x00F0, 0x000F, 0});
  TBitmap custom;
  custom.SetDib(odd);
  EXPECT_EQ(custom.GetPixelFormat(), pfCustom);
  a.Assign(&custom);
  EXPECT_EQ(a.GetPixelFormat(), pf15bit);
}

TEST(qdBMAdapter, ConversionsOfOtherGraphics) {
  // A graphic a TBitmap can assign.
  TBitmap src(4, 3, pf24bit);
  src.GetCanvas().FillRect(MakeRect(0, 0, 4, 3), MakeSolidBrush(RGBColor(0, 0, 255)));
  TPngImage png;
  png.Assign(&src);
  TqdBMAdapter a;
  a.Assign(&png);
  ASSERT_TRUE(a.IsBitmap());
  EXPECT_EQ(a.GetBitmap()->GetDib().GetPixel(2, 2), 0xFF0000FFu);
  // One it cannot: drawn onto the bitmap, which keeps its size.
  THalvesGraphic halves;
  a.Assign(&halves);
  ASSERT_TRUE(a.IsBitmap());
  EXPECT_EQ(a.GetWidth(), 4);
  EXPECT_EQ(a.GetBitmap()->GetDib().GetPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(a.GetBitmap()->GetDib().GetPixel(3, 2), 0xFFFF0000u);
  TPicture pic;
  EXPECT_THROW(a.Assign(&pic), EConvertError);
  // Copies: exactly a TqdBitmap goes through its AssignTo, a derived class
  // through the scratch bitmap's Assign; both give the picture.
  for (bool derived : {false, true}) {
    std::unique_ptr<TqdBitmap> q = derived ? std::make_unique<TDerivedBitmap>() : std::make_unique<TqdBitmap>();
    Fill(*q, pf8bit, 2, 2, 8);
    TqdBMAdapter b;
    b.Assign(q.get());
    TBitmap& copy = b.GetBitmapCopy();
    EXPECT_TRUE(copy.GetDib() == q->GetDib());
    EXPECT_EQ(&b.GetBitmapCopy(), &copy);  // the adapter's own scratch bitmap
  }
  // AssignTo copies the presented graphic.
  TqdBMAdapter c;
  c.Assign(&src);
  TBitmap dest;
  c.AssignTo(dest);
  EXPECT_TRUE(dest.GetDib() == src.GetDib());
  // Streams go to the presented graphic.
  TMemoryStream s;
  c.SaveToStream(s);
  s.SetPosition(0);
  TqdBMAdapter d;
  d.LoadFromStream(s);
  ASSERT_TRUE(d.IsDIBBitmap());
  EXPECT_EQ(d.GetWidth(), 4);
  EXPECT_EQ(d.GetDIBBitmap()->GetDib().GetPixel(1, 1), 0xFF0000FFu);
  // Drawing stretches the graphic.
  TSurface t(8, 6, 0xFFFFFFFF);
  TDeviceContext dc(&t);
  d.Draw(dc, MakeRect(0, 0, 8, 6));
  EXPECT_EQ(t.GetPixel(7, 5), 0xFF0000FFu);
  uint16_t f;
  uint64_t h, p;
  EXPECT_THROW(d.SaveToClipboardFormat(f, h, p), Exception);
}

// A BMP save over a file that fails half-way (the file size limit, as a
// full disk) raises and leaves the old file as it was, with nothing new
// beside it; so does the adapter's, which saves the bitmap it holds.
TEST(qdBitmap, AFailedFileSaveLeavesTheOldFile) {
  char Tmpl[] = "/tmp/qd_qdbitmap_save_XXXXXX";
  ASSERT_NE(::mkdtemp(Tmpl), nullptr);
  const std::string Folder = Tmpl, Target = Folder + "/picture.bmp";
  const std::string Old(20000, 'o');
  constexpr uint64_t Limit = 4096;
  TqdBitmap B;
  Fill(B, pf24bit, 100, 60, 7);
  TqdBMAdapter A;
  A.Assign(&B);
  TMemoryStream Expected;
  B.SaveToStream(Expected);
  ASSERT_GT(uint64_t(Expected.GetSize()), 2 * Limit);
  for (const TGraphic* G : {static_cast<const TGraphic*>(&B), static_cast<const TGraphic*>(&A)}) {
    std::ofstream(Target, std::ios::binary) << Old;
    const std::string Result = test::RunWithFileSizeLimit(Limit, [&] {
      G->SaveToFile(Target);
      return std::string("saved");
    });
    EXPECT_EQ(Result, "EWriteError: Cannot write file \"" + Target + "\". " + std::strerror(EFBIG));
    EXPECT_TRUE(test::ReadFile(Target) == Old) << "the old file was changed";
    EXPECT_EQ(test::FolderEntries(Folder), std::set<std::string>{"picture.bmp"});
    G->SaveToFile(Target);
    const std::string Saved = test::ReadFile(Target);
    EXPECT_TRUE(Saved.size() == Expected.Bytes().size() &&
                std::memcmp(Saved.data(), Expected.Memory(), Saved.size()) == 0);
  }
  ::unlink(Target.c_str());
  ::rmdir(Folder.c_str());
}

}  // namespace
}  // namespace qd
