/*
 * Tests GraphicToQdBitmap and SetBitmapSizeOf with two home-made graphics. TPlainGraphic fills
 * whatever rectangle it is given with one colour, or throws when asked to fail. TFlakyBitmap
 * throws on its first Draw only. PixelOf reads a result back by copying it into a TBitmap. The
 * cases check the result's class, its 24-bit pixel format, its size and one probed colour.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/qdFunction.h"
#include "platform/Graphics.h"
#include "rendering/qdBitmap.h"

namespace qd {
namespace {

// A graphic of any size that paints itself in one colour, or raises.
class TPlainGraphic : public TGraphic {
public:
  TPlainGraphic(int32_t W, int32_t H, TColor C, bool Fails = false) : W(W), H(H), Color(C), Fails(Fails) {}
  void Draw(TDeviceContext& DC, const TRect& R) const override {
    // Fails lets a test reach the path where drawing throws.
    if (Fails) throw Exception("cannot draw");
    DC.FillRect(R, MakeSolidBrush(Color));
  }
  // The graphic is empty when either side is zero.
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
    // Draws counts every call, the failing one included, and is mutable because Draw is const.
    if (++Draws == 1) throw Exception("first draw fails");
    TBitmap::Draw(DC, R);
  }
  mutable int Draws = 0;
};

TColor PixelOf(const TGraphic& G, int32_t X, int32_t Y) {
  TBitmap out;
  // A TqdBitmap is copied out through AssignTo, and any other graphic goes through
  // TBitmap::Assign.
  if (const auto* q = dynamic_cast<const TqdBitmap*>(&G)) q->AssignTo(out);
  else out.Assign(&G);
  // Only the low 24 bits are compared, so the expected values carry no high byte.
  return out.GetCanvas().GetPixel(X, Y) & 0xFFFFFF;
}

TEST(GraphicToQdBitmap, BitmapsAndOtherGraphics) {
  // An 8-bit source shows that the result is widened to pf24bit.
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
  EXPECT_EQ(GraphicToQdBitmap(nullptr, false), nullptr);
  TPlainGraphic failing(10, 10, 0, true);
  // A graphic whose Draw throws gives nullptr in both modes; the exception does not reach the
  // caller.
  EXPECT_EQ(GraphicToQdBitmap(&failing, false), nullptr);
  EXPECT_EQ(GraphicToQdBitmap(&failing, true), nullptr);

  // A bitmap that cannot be widened directly is drawn a second time.
  TFlakyBitmap flaky(4, 4, pf8bit);
  flaky.GetCanvas().FillRect(MakeRect(0, 0, 4, 4), MakeSolidBrush(0x0000FF));
  std::unique_ptr<TGraphic> r = GraphicToQdBitmap(&flaky, false);
  ASSERT_NE(r, nullptr);
  // Two draws mean the first attempt failed and the second one produced the copy.
  EXPECT_EQ(flaky.Draws, 2);
  EXPECT_EQ(PixelOf(*r, 1, 1), 0x0000FFu);
}

TEST(GraphicToQdBitmap, SetBitmapSizeOf) {
  TqdBitmap q;
  q.SetPixelFormat(pf24bit);
  q.SetWidth(13);
  q.SetHeight(7);
  TBitmap b(2, 2, pf24bit);
  // The 2 x 2 bitmap takes the 13 x 7 size of q.
  SetBitmapSizeOf(b, q);
  EXPECT_EQ(b.GetWidth(), 13);
  EXPECT_EQ(b.GetHeight(), 7);
}

}  // namespace
}  // namespace qd
