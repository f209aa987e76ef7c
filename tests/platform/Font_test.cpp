/*
 * Exercises TFont, the logical font object: its defaults, how style, pitch, height and charset map
 * into a TLogFont, and how size and height convert at a pixels-per-inch. It also covers how fonts
 * with equal descriptions share one resource and handle, and how OnChange, Assign and an owner
 * lock behave. The test fonts are pinned once for the suite before any face is looked up.
 */
#include "platform/Font.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/support/FontTestSupport.h"

using namespace qd;

namespace {

class FontTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
};

TEST_F(FontTest, NewFontAndLogicalFont) {
  TFont F;
  EXPECT_EQ(F.GetName(), "MS Sans Serif");
  // A negative height is an em height in pixels: size 8 at 96 pixels per inch gives 8 * 96 / 72 =
  // 10.67, rounded to 11 and negated.
  EXPECT_EQ(F.GetHeight(), -11);
  EXPECT_EQ(F.GetSize(), 8);
  EXPECT_EQ(F.GetStyle(), 0);
  EXPECT_EQ(F.GetCharset(), DEFAULT_CHARSET);
  EXPECT_EQ(F.GetPitch(), fpDefault);
  EXPECT_EQ(F.GetPixelsPerInch(), ScreenPixelsPerInch);

  struct Case {
    TFontStyles Style;
    TFontPitch Pitch;
    int32_t Weight;
    bool Italic, Underline, StrikeOut;
    uint8_t PitchAndFamily;
  } Cases[] = {
      {0, fpDefault, FW_NORMAL, false, false, false, DEFAULT_PITCH},
      {FontStyles(fsBold, fsItalic), fpVariable, FW_BOLD, true, false, false, VARIABLE_PITCH},
      {FontStyles(fsUnderline, fsStrikeOut), fpFixed, FW_NORMAL, false, true, true, FIXED_PITCH},
  };
  // Bold alone raises the weight to FW_BOLD, and each pitch maps to its PITCH constant; the height
  // and charset set in the loop pass through unchanged.
  for (const Case& C : Cases) {
    F.SetStyle(C.Style);
    F.SetPitch(C.Pitch);
    F.SetHeight(-20);
    F.SetCharset(GREEK_CHARSET);
    const TLogFont L = F.GetLogFont();
    EXPECT_EQ(L.lfHeight, -20);
    EXPECT_EQ(L.lfWidth, 0);
    EXPECT_EQ(L.lfEscapement, 0);
    EXPECT_EQ(L.lfWeight, C.Weight) << int(C.Style);
    EXPECT_EQ(L.lfItalic, C.Italic);
    EXPECT_EQ(L.lfUnderline, C.Underline);
    EXPECT_EQ(L.lfStrikeOut, C.StrikeOut);
    EXPECT_EQ(L.lfCharSet, GREEK_CHARSET);
    EXPECT_EQ(L.lfPitchAndFamily, C.PitchAndFamily);
    EXPECT_EQ(L.lfFaceName, "MS Sans Serif");
  }
  // Only the four styles of the class are kept.
  F.SetStyle(0xFF);
  EXPECT_EQ(F.GetData().Style, 0x0F);
}

TEST_F(FontTest, SizeAndHeightAtThePixelsPerInch) {
  struct Case {
    int32_t PixelsPerInch, Size, Height, SizeBack;
  } Cases[] = {
      {96, 8, -11, 8},   // 10.67 rounded
      {96, 12, -16, 12},
      {72, 10, -10, 10},
      {300, 9, -38, 9},  // 37.5 rounded away from zero
  };
  for (const Case& C : Cases) {
    TFont F;
    F.SetPixelsPerInch(C.PixelsPerInch);
    F.SetSize(C.Size);
    EXPECT_EQ(F.GetHeight(), C.Height) << C.PixelsPerInch << " " << C.Size;
    EXPECT_EQ(F.GetSize(), C.SizeBack);
  }
  TFont F;
  EXPECT_THROW(F.SetPixelsPerInch(0), EArgumentError);
  // 30 * 72 / 96 = 22.5 rounds away from zero to 23, and the sign is flipped for a cell height.
  F.SetHeight(30);  // a cell height: a negative size
  EXPECT_EQ(F.GetSize(), -23);
}

TEST_F(FontTest, EqualFontsShareOneResourceAndHandle) {
  const size_t Before = GetFontResourceCount();
  auto A = std::make_unique<TFont>();
  auto B = std::make_unique<TFont>();
  A->SetName("Liberation Mono");
  B->SetName("Liberation Mono");
  A->SetHeight(-13);
  EXPECT_EQ(GetFontResourceCount(), Before + 2);  // "Liberation Mono" at -11 and at -13
  B->SetHeight(-13);
  // B joins A's resource at -13, and the -11 resource it leaves is released because no font holds
  // it any longer.
  EXPECT_EQ(GetFontResourceCount(), Before + 1);
  EXPECT_EQ(&A->GetData(), &B->GetData());
  const TFontHandle H = A->GetHandle();
  ASSERT_NE(H, nullptr);
  // The handle lives on the shared resource, so creating it through A allocates it for B as well.
  EXPECT_TRUE(B->HandleAllocated());
  EXPECT_EQ(B->GetHandle(), H);
  EXPECT_EQ(H->GetFamilyName(), "Liberation Mono");
  EXPECT_EQ(H->GetLogFont(), A->GetLogFont());

  // A change moves only the changed font; the handle stays with the other.
  A->SetStyle(FontStyles(fsBold));
  // A's new description gets a fresh resource, which has no handle until one is asked for.
  EXPECT_FALSE(A->HandleAllocated());
  EXPECT_EQ(B->GetResourceHandle(), H);
  EXPECT_EQ(A->GetHandle()->GetTextMetrics().tmWeight, 700);
  // The resources go with their last font.
  A.reset();
  B.reset();
  EXPECT_EQ(GetFontResourceCount(), Before);
}

TEST_F(FontTest, ChangesAssignAndNames) {
  TFont F;
  int32_t Changes = 0;
  F.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &F);
    ++Changes;
  };
  F.SetName("");  // ignored
  F.SetName("MS Sans Serif");  // unchanged
  F.SetHeight(-11);
  F.SetColor(0);
  // Empty names are ignored, and a value equal to the current one fires no OnChange.
  EXPECT_EQ(Changes, 0);
  F.SetName("A Face Name Of More Than Thirty-One Characters");
  EXPECT_EQ(F.GetName(), "A Face Name Of More Than Thirty-One Characters");
  F.SetColor(0x0000FF);
  EXPECT_EQ(Changes, 2);

  TFont G;
  G.Assign(&F);
  EXPECT_EQ(G.GetName(), F.GetName());
  EXPECT_EQ(G.GetColor(), 0x0000FFu);
  EXPECT_EQ(&G.GetData(), &F.GetData());
  TBitmap NotAFont;
  EXPECT_THROW(G.Assign(&NotAFont), EConvertError);

  // Handles are made under the owner lock when there is one.
  std::recursive_mutex Lock;
  G.SetOwnerLock(&Lock);
  {
    TFontLockGuard Held(G);
    // GetHandle takes the owner lock again while the guard holds it, and a recursive mutex lets
    // the same thread do that.
    EXPECT_NE(G.GetHandle(), nullptr);  // the lock is recursive
  }
  EXPECT_TRUE(Lock.try_lock());
  Lock.unlock();
}

}  // namespace
