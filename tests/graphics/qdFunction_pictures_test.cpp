/*
 * Tests for the routines that turn a graphic into a 24-bit bitmap, either a TBitmap or a
 * TqdBitmap, and for the small metafile helpers. TPlainGraphic and TFlakyBitmap are test graphics
 * that either paint one colour or throw, so that both successful and failing conversions can be
 * checked. PixelOf reads a pixel back from either kind of result, which lets the same case tables
 * cover both output types. Icons are built in memory by TestIcon, and metafiles of any byte size
 * by MetafileOfSize; one metafile is loaded from the test data directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/qdFunction.h"
#include "platform/Graphics.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "graphics/qdBitmap.h"
#include "graphics/qdFunction_pictures.h"

namespace qd {
namespace {

// A graphic of any size that paints itself in one colour, or raises.
class TPlainGraphic : public TGraphic {
public:
  TPlainGraphic(int32_t W, int32_t H, TColor C, bool Fails = false) : W(W), H(H), Color(C), Fails(Fails) {}
  void Draw(TDeviceContext& DC, const TRect& R) const override {
    // Throwing here lets the failure tests check that an exception raised while drawing becomes a
    // null result rather than escaping.
    if (Fails) throw Exception("cannot draw");
    DC.FillRect(R, MakeSolidBrush(Color));
  }
  // A zero width or zero height counts as empty; negative sizes do not.
  bool GetEmpty() const override { return W == 0 || H == 0; }
  int32_t GetWidth() const override { return W; }
  int32_t GetHeight() const override { return H; }
  void SetWidth(int32_t Value) override { W = Value; }
  void SetHeight(int32_t Value) override { H = Value; }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) const override {}

private:
  int32_t W, H;
  TColor Color;
  bool Fails;
};

// A bitmap whose first drawing fails.
class TFlakyBitmap : public TBitmap {
public:
  using TBitmap::TBitmap;
  void Draw(TDeviceContext& DC, const TRect& R) const override {
    // Draws is mutable because Draw is const; it counts every call, so only the very first one
    // throws and later calls draw normally.
    if (++Draws == 1) throw Exception("first draw fails");
    TBitmap::Draw(DC, R);
  }
  mutable int Draws = 0;
};

// A TqdBitmap is copied out through AssignTo, and any other graphic through Assign. The mask drops
// the top byte so that comparisons look only at the three colour bytes, where red is the low byte
// (0x0000FF).
TColor PixelOf(const TGraphic& G, int32_t X, int32_t Y) {
  TBitmap out;
  if (const auto* q = dynamic_cast<const TqdBitmap*>(&G)) q->AssignTo(out);
  else out.Assign(&G);
  return out.GetCanvas().GetPixel(X, Y) & 0xFFFFFF;
}

TEST(GraphicToQdBitmap, BitmapsAndOtherGraphics) {
  TBitmap eightBit(8, 6, pf8bit);
  eightBit.GetCanvas().FillRect(MakeRect(0, 0, 8, 6), MakeSolidBrush(0xFFFFFF));
  eightBit.GetCanvas().SetPixel(3, 2, 0x000000);
  TPlainGraphic plain(5000, 2500, 0x00FF00);

  struct Case {
    const TGraphic* Source;
    bool AsTBitmap;
    int32_t W, H;
    TPoint Probe;
    TColor Color;
  };
  const Case cases[] = {
      {&eightBit, true, 8, 6, {3, 2}, 0x000000},
      {&eightBit, false, 8, 6, {3, 2}, 0x000000},
      {&plain, true, 4096, 2048, {100, 100}, 0x00FF00},  // larger side limited
      {&plain, false, 4096, 2048, {4000, 2000}, 0x00FF00},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TGraphic> r = GraphicToQdBitmap(c.Source, c.AsTBitmap);
    ASSERT_NE(r, nullptr);
    if (c.AsTBitmap) {
      auto* b = dynamic_cast<TBitmap*>(r.get());
      ASSERT_NE(b, nullptr);
      // An 8-bit source still comes back as 24-bit, so the conversion widens the pixel format.
      EXPECT_EQ(b->GetPixelFormat(), pf24bit);
    } else {
      auto* q = dynamic_cast<TqdBitmap*>(r.get());
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(q->GetPixelFormat(), pf24bit);
    }
    EXPECT_EQ(r->GetWidth(), c.W);
    EXPECT_EQ(r->GetHeight(), c.H);
    EXPECT_EQ(PixelOf(*r, c.Probe.X, c.Probe.Y), c.Color);
  }
}

TEST(GraphicToQdBitmap, FailuresGiveNullptr) {
  // A null source is reported as nullptr rather than as an exception.
  EXPECT_EQ(GraphicToQdBitmap(nullptr, false), nullptr);
  TPlainGraphic failing(10, 10, 0, true);
  EXPECT_EQ(GraphicToQdBitmap(&failing, false), nullptr);
  EXPECT_EQ(GraphicToQdBitmap(&failing, true), nullptr);

  // A bitmap that cannot be widened directly is drawn a second time.
  TFlakyBitmap flaky(4, 4, pf8bit);
  flaky.GetCanvas().FillRect(MakeRect(0, 0, 4, 4), MakeSolidBrush(0x0000FF));
  std::unique_ptr<TGraphic> r = GraphicToQdBitmap(&flaky, false);
  ASSERT_NE(r, nullptr);
  // Two draws mean that the converter retried after the first draw threw, and the second result is
  // the one kept.
  EXPECT_EQ(flaky.Draws, 2);
  EXPECT_EQ(PixelOf(*r, 1, 1), 0x0000FFu);
}

TEST(GraphicToQdBitmap, SetBitmapSizeOf) {
  TqdBitmap q;
  q.SetPixelFormat(pf24bit);
  q.SetWidth(13);
  q.SetHeight(7);
  TBitmap b(2, 2, pf24bit);
  // Only the width and height are compared; the contents of b afterwards are not checked.
  SetBitmapSizeOf(b, q);
  EXPECT_EQ(b.GetWidth(), 13);
  EXPECT_EQ(b.GetHeight(), 7);
}

// A 4 x 3 icon, red, with blue at (1, 1) and (3, 2) transparent: by the
// mask, or (with Alpha) by alpha 0, and then (2, 0) half transparent.
std::unique_ptr<TIcon> TestIcon(bool Alpha) {
  // Without Alpha the image is 24-bit and transparency comes only from the mask. With Alpha it is
  // 32-bit with Masks8888 and pixel values read as 0xAARRGGBB, so 0xFFFF0000 is opaque red.
  TDib image(4, 3, Alpha ? 32 : 24);
  if (Alpha) image.SetMasks(Masks8888);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) image.SetPixel(x, y, 0xFFFF0000);
  image.SetPixel(1, 1, 0xFF0000FF);
  TDib mask(4, 3, 1);
  if (Alpha) {
    image.SetPixel(3, 2, 0x00000000);
    image.SetPixel(2, 0, 0x80FF0000);
  } else {
    // A set mask bit marks the pixel as transparent, so it shows the white background after
    // conversion.
    mask.SetRawPixel(3, 2, 1);
  }
  auto icon = std::make_unique<TIcon>();
  icon->SetImage(image, mask);
  return icon;
}

TEST(IconToBitmap, DrawsTheIconOverWhiteThroughItsMask) {
  for (bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "alpha" : "mask");
    const auto icon = TestIcon(alpha);
    std::unique_ptr<TBitmap> b = IconToBitmap(*icon);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 4);
    EXPECT_EQ(b->GetHeight(), 3);
    EXPECT_EQ(b->GetPixelFormat(), pf24bit);
    EXPECT_EQ(PixelOf(*b, 0, 0), 0x0000FFu);  // red
    EXPECT_EQ(PixelOf(*b, 1, 1), 0xFF0000u);  // blue
    EXPECT_EQ(PixelOf(*b, 3, 2), 0xFFFFFFu);  // transparent: white
    if (alpha) {
      // Half red over white.
      const TColor half = PixelOf(*b, 2, 0);
      // Alpha 0x80 over white keeps red at 0xFF and leaves green and blue near 255 * (1 - 128/255)
      // = 127. The tolerance of 2 allows for rounding.
      EXPECT_EQ(GetRValue(half), 0xFF);
      EXPECT_NEAR(int(GetGValue(half)), 0x7F, 2);
      EXPECT_NEAR(int(GetBValue(half)), 0x7F, 2);
    }
  }
  // An empty icon yields an empty bitmap, not nullptr.
  TIcon empty;
  std::unique_ptr<TBitmap> b = IconToBitmap(empty);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->GetEmpty());
}

TEST(GraphicToQdBitmap, IconsAndMetafiles) {
  const auto icon = TestIcon(false);
  for (bool asTBitmap : {true, false}) {
    SCOPED_TRACE(asTBitmap);
    std::unique_ptr<TGraphic> r = GraphicToQdBitmap(icon.get(), asTBitmap);
    ASSERT_NE(r, nullptr);
    // Exactly one of the two casts succeeds, depending on which output type was requested.
    EXPECT_EQ(dynamic_cast<TBitmap*>(r.get()) != nullptr, asTBitmap);
    EXPECT_EQ(dynamic_cast<TqdBitmap*>(r.get()) != nullptr, !asTBitmap);
    EXPECT_EQ(r->GetWidth(), 4);
    EXPECT_EQ(r->GetHeight(), 3);
    EXPECT_EQ(PixelOf(*r, 0, 0), 0x0000FFu);
    EXPECT_EQ(PixelOf(*r, 1, 1), 0xFF0000u);
    EXPECT_EQ(PixelOf(*r, 3, 2), 0xFFFFFFu);
  }
  // A metafile is not played yet: a white bitmap of its size.
  TMetafile emf;
  emf.LoadFromFile(std::string(QD_TESTDATA_DIR) + "/emf/libemf2svg-test-001.emf");
  std::unique_ptr<TGraphic> r = GraphicToQdBitmap(&emf, false);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetWidth(), 563);
  EXPECT_EQ(r->GetHeight(), 422);
  // The size 563 x 422 is the one given by the test file, and the centre pixel is white because
  // nothing is played.
  EXPECT_EQ(PixelOf(*r, 300, 200), 0xFFFFFFu);
}

// A metafile of Bytes bytes: header, one comment record filling the middle,
// end record.
std::unique_ptr<TMetafile> MetafileOfSize(uint32_t Bytes) {
  // Bytes must be at least 108: the 88-byte header plus the 20-byte EOF record. The comment
  // record's size field is Bytes - 108 (20 for 128 bytes), so the records fill the buffer exactly.
  std::vector<uint8_t> b(Bytes, 0);
  auto put = [&](std::size_t At, uint32_t V) { std::memcpy(b.data() + At, &V, 4); };
  put(0, EMR_HEADER);
  put(4, 88);
  put(24 + 8, 1000);
  put(24 + 12, 1000);
  put(40, ENHMETA_SIGNATURE);
  put(44, ENHMETA_VERSION);
  // The total written here equals the buffer length, which the test checks through GetSizeInBytes
  // before relying on it.
  put(48, Bytes);
  put(52, 3);
  put(56, 1);
  put(72, 100);
  put(76, 100);
  put(80, 10);
  put(84, 10);
  put(88, 70);  // a comment
  put(92, Bytes - 88 - 20);
  put(Bytes - 20, EMR_EOF);
  put(Bytes - 16, 20);
  put(Bytes - 8, 16);
  put(Bytes - 4, 20);
  auto m = std::make_unique<TMetafile>();
  m->SetData(b.data(), b.size());
  return m;
}

TEST(MetafileRoutines, IsMetafileSmallReadsTheHeaderSize) {
  struct Case {
    uint32_t Bytes;
    bool Small;
  };
  // The boundary is strict: 0x700000 - 4 bytes is small, and 0x700000 bytes is not.
  const Case cases[] = {{128, true}, {0x700000 - 4, true}, {0x700000, false}, {0x700000 + 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const auto m = MetafileOfSize(c.Bytes);
    ASSERT_EQ(m->GetSizeInBytes(), c.Bytes);
    EXPECT_EQ(IsMetafileSmall(*m), c.Small);
  }
  TMetafile empty;
  // A metafile with no data counts as small.
  EXPECT_TRUE(IsMetafileSmall(empty));
}

TEST(MetafileRoutines, ValueStubReturnsTheValue) {
  const auto m = MetafileOfSize(128);
  for (double v : {0.0, -2.5, 1e300, std::numeric_limits<double>::infinity()})
    EXPECT_EQ(MetafileValueStub(*m, 7, v), v);
  // NaN is checked with isnan because EXPECT_EQ fails for NaN even against itself.
  EXPECT_TRUE(std::isnan(MetafileValueStub(*m, -1, std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace qd
