/*
 * Tests the font classes against the test font set. Covered are the style sets that carry writing
 * directions and condensed beside the platform's four styles, how a description fills a logical
 * font, the condensed width worked out from face metrics, the extended font's own width, weight,
 * escapement, orientation and slant, the sharing of handles under a lock, and the bitmap and
 * metafile helpers. The fixture installs the test fonts once per suite, so every face lookup below
 * resolves the same way. TCountingFont replaces face enumeration with fixed sums, so tests can see
 * when, and how often, the condensed width is measured.
 */
#include "fonts/RKFont.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Metafile.h"
#include "platform/support/FontTestSupport.h"

using namespace qd;

namespace {

class RKFontTest : public testing::Test {
protected:
  // Runs once before the first test of the suite; the metric and width expectations depend on the
  // installed test faces, so it must come before any handle or width is asked for.
  static void SetUpTestSuite() { test::UseTestFonts(); }
};

// A font whose face "enumerates" with given sums, counting the enumerations.
template <class TBase>
class TCountingFont : public TBase {
public:
  // With these sums and a height of -30 the condensed width is (30 * 13 * 2 + 48) div 96 = 828 div
  // 96 = 8, the value the tests expect.
  int64_t WidthSum = 13, HeightSum = 32;
  // Mutable because the const SumFaceMetrics override counts the calls; width filling reaches it
  // through the const FillLogFont.
  mutable int32_t Enumerations = 0;

protected:
  void SumFaceMetrics(int64_t& W, int64_t& H) const override {
    ++Enumerations;
    W = WidthSum;
    H = HeightSum;
  }
};

// The face name and quality are set to junk first, so the checks show that FillLogFont overwrites
// them (quality comes back 0, the name is the font's own).
TLogFont FilledLogFont(const TrkFont& F) {
  TLogFont L;
  L.lfFaceName = "garbage";
  L.lfQuality = 5;
  F.FillLogFont(L);
  return L;
}

// ---------------------------------------------------------------------------
// Styles

TEST_F(RKFontTest, StyleSetDropsConflictingWritingDirections) {
  // Before is set first, then Set; After is what the font keeps. Upward and downward asked for
  // together are both dropped, and either one alone replaces the other; 0xFF sets every bit yet
  // keeps neither direction.
  struct Case {
    TrkFontStyles Before, Set, After;
  } Cases[] = {
      {rkFontStyles(fmUpward), rkFontStyles(fmUpward, fmDownward), rkFontStyles(fmDownward)},
      {rkFontStyles(fmDownward), rkFontStyles(fmUpward, fmDownward), rkFontStyles(fmUpward)},
      {0, rkFontStyles(fmUpward, fmDownward), 0},
      {rkFontStyles(fmBold), rkFontStyles(fmBold, fmUpward, fmDownward, fmCondensed), rkFontStyles(fmBold, fmCondensed)},
      {rkFontStyles(fmUpward, fmItalic), rkFontStyles(fmDownward, fmUnderline), rkFontStyles(fmDownward, fmUnderline)},
      {rkFontStyles(fmStrikeOut), 0xFF, rkFontStyles(fmBold, fmItalic, fmUnderline, fmStrikeOut, fmCondensed)},
  };
  for (const Case& C : Cases) {
    TrkFont F;
    F.SetStyle(C.Before);
    // Each Before holds at most one direction, so it must be kept unchanged for the second step to
    // test anything.
    ASSERT_EQ(F.GetStyle(), C.Before);
    F.SetStyle(C.Set);
    EXPECT_EQ(F.GetStyle(), C.After) << int(C.Before) << " + " << int(C.Set);
  }
}

TEST_F(RKFontTest, ExtraStylesArePartOfTheDescription) {
  TrkFont F;
  int32_t Changes = 0;
  // Counts change notifications; each must name the font itself as Sender.
  F.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &F);
    ++Changes;
  };
  F.SetStyle(rkFontStyles(fmBold, fmCondensed));
  EXPECT_EQ(Changes, 1);
  // Setting the same set again must not notify: the count stays 1.
  F.SetStyle(rkFontStyles(fmBold, fmCondensed));  // unchanged
  EXPECT_EQ(Changes, 1);
  // The platform's own view shows its four styles only.
  EXPECT_EQ(static_cast<TFont&>(F).GetStyle(), FontStyles(fsBold));
  // The full set, condensed included, lives in the shared description even though the platform
  // view above reports bold only.
  EXPECT_EQ(F.GetData().Style, rkFontStyles(fmBold, fmCondensed));

  TrkFont Plain;
  Plain.SetStyle(rkFontStyles(fmBold));
  // A different style set gives a different description object.
  EXPECT_NE(&Plain.GetData(), &F.GetData());
  // The platform's style setter replaces the whole set.
  static_cast<TFont&>(F).SetStyle(FontStyles(fsItalic));
  // Both bold and condensed are gone, not just the platform's bold bit.
  EXPECT_EQ(F.GetStyle(), rkFontStyles(fmItalic));
}

// ---------------------------------------------------------------------------
// Logical fonts

TEST_F(RKFontTest, FillLogFontMapsTheDescription) {
  // Escapement is in tenths of a degree: upward maps to 900, downward to 2700, and lfOrientation
  // must equal it; bold maps to weight 700, all else 400.
  struct Case {
    TrkFontStyles Style;
    TFontPitch Pitch;
    int32_t Escapement, Weight;
    bool Italic, Underline, StrikeOut;
    uint8_t PitchAndFamily;
  } Cases[] = {
      {0, fpDefault, 0, 400, false, false, false, DEFAULT_PITCH},
      {rkFontStyles(fmBold, fmUpward), fpVariable, 900, 700, false, false, false, VARIABLE_PITCH},
      {rkFontStyles(fmItalic, fmDownward), fpFixed, 2700, 400, true, false, false, FIXED_PITCH},
      {rkFontStyles(fmUnderline, fmStrikeOut), fpDefault, 0, 400, false, true, true, DEFAULT_PITCH},
  };
  // Longer than 31 characters, to show that the face name is not cut to a fixed field.
  const std::string LongName = "A Face Name Longer Than Thirty-One Characters";
  for (const Case& C : Cases) {
    TrkFont F;
    F.SetName(LongName);
    F.SetHeight(-25);
    F.SetCharset(RUSSIAN_CHARSET);
    F.SetPitch(C.Pitch);
    F.SetStyle(C.Style);
    const TLogFont L = FilledLogFont(F);
    EXPECT_EQ(L.lfHeight, -25);
    EXPECT_EQ(L.lfWidth, 0);
    EXPECT_EQ(L.lfEscapement, C.Escapement) << int(C.Style);
    EXPECT_EQ(L.lfOrientation, C.Escapement);
    EXPECT_EQ(L.lfWeight, C.Weight);
    EXPECT_EQ(L.lfItalic, C.Italic);
    EXPECT_EQ(L.lfUnderline, C.Underline);
    EXPECT_EQ(L.lfStrikeOut, C.StrikeOut);
    EXPECT_EQ(L.lfCharSet, RUSSIAN_CHARSET);
    // FilledLogFont seeded quality 5; the fill must reset it to 0.
    EXPECT_EQ(L.lfQuality, 0);
    EXPECT_EQ(L.lfPitchAndFamily, C.PitchAndFamily);
    EXPECT_EQ(L.lfFaceName, LongName);  // kept whole
  }
}

// ---------------------------------------------------------------------------
// Condensed width

TEST_F(RKFontTest, CondensedWidthRounding) {
  // The cases fit rounding |Height| * WidthSum * 2 / (3 * HeightSum) to nearest, halves up, and
  // giving 0 when either sum or the height is 0. The last case would overflow 32 bits and is
  // pinned to INT32_MAX.
  struct Case {
    int32_t Height;
    int64_t WidthSum, HeightSum;
    int32_t Expected;
  } Cases[] = {
      {-30, 13, 32, 8},     // (30 * 13 * 2 + 48) div 96
      {30, 13, 32, 8},      // the size of the height counts
      {-9, 1, 2, 3},        // 18 + 3 = 21 div 6: 3.5 rounded up
      {-10, 1, 3, 2},       // (20 + 4) div 9
      {-30, 13, 0, 0},      // nothing enumerated
      {-30, 0, 32, 0},
      {0, 13, 32, 0},
      {INT32_MIN, 1000000000, 1, INT32_MAX},  // pinned, not wrapped
  };
  for (const Case& C : Cases)
    EXPECT_EQ(RoundCondensedWidth(C.Height, C.WidthSum, C.HeightSum), C.Expected)
        << C.Height << " " << C.WidthSum << " " << C.HeightSum;
}

TEST_F(RKFontTest, CondensedFontsEnumerateTheFaceOnlyWithoutAWidthOfTheirOwn) {
  // A plain font must not enumerate the face; turning condensed on makes exactly one enumeration,
  // giving width 8 from the counting sums.
  TCountingFont<TrkFont> F;
  F.SetHeight(-30);
  EXPECT_EQ(FilledLogFont(F).lfWidth, 0);
  EXPECT_EQ(F.Enumerations, 0);
  F.SetStyle(rkFontStyles(fmCondensed));
  EXPECT_EQ(FilledLogFont(F).lfWidth, 8);
  EXPECT_EQ(F.Enumerations, 1);

  // The extended font measures the same way until it has a width of its own; from then on its
  // width wins and the count stays at the 1 from before.
  TCountingFont<TrkExtFont> E;
  E.SetName("Liberation Sans");
  E.SetHeight(-30);
  E.SetStyle(rkFontStyles(fmCondensed, fmBold));
  EXPECT_EQ(FilledLogFont(E).lfWidth, 8);
  EXPECT_EQ(E.Enumerations, 1);
  E.SetWidth(12);
  const TLogFont L = FilledLogFont(E);
  EXPECT_EQ(L.lfWidth, 12);
  EXPECT_EQ(L.lfWeight, 700);
  EXPECT_EQ(E.Enumerations, 1);  // no enumeration with a width of its own
  EXPECT_EQ(E.GetStyle(), rkFontStyles(fmCondensed, fmBold));  // the style is untouched
}

TEST_F(RKFontTest, CondensedWidthFromTheFaceMetrics) {
  // Widths and cell heights (OS/2 xAvgCharWidth, usWinAscent + usWinDescent,
  // 2048 units per em) of the installed test faces:
  //   Liberation Sans Regular 1187, Italic 1185, Bold 1248, Bold Italic 1249;
  //   cell 1854 + 434 = 2288 each: (30 * 4869 * 2 + 13728) div 27456 = 11.
  //   DejaVu Sans (Regular and Bold only in the test set) 1038 and 1173;
  //   cell 1901 + 483 = 2384 each: (30 * 2211 * 2 + 7152) div 14304 = 9.
  struct Case {
    const char* Name;
    int32_t Height;
    int32_t Expected;
  } Cases[] = {
      {"Liberation Sans", -30, 11},
      {"liberation sans", 30, 11},
      {"Arial", -30, 11},  // drawn with Liberation Sans: measured on it
      {"DejaVu Sans", -30, 9},
      {"Verdana", -300, 93},  // (300 * 2211 * 2 + 7152) div 14304
  };
  // The sums run over every style of the face in the test set: Liberation 1187 + 1185 + 1248 +
  // 1249 = 4869 against 4 * 2288; DejaVu two styles. Verdana at -300: 1333752 div 14304 = 93.
  for (const Case& C : Cases) {
    TrkFont F;
    F.SetName(C.Name);
    F.SetHeight(C.Height);
    EXPECT_EQ(F.GetCondensedWidth(), C.Expected) << C.Name;
  }
}

// ---------------------------------------------------------------------------
// Extended font values

TEST_F(RKFontTest, ExtFontNameKeepsTheWholeFaceAndResetsTheValues) {
  // The extended values are set here only so the later rename can be shown to reset them all to 0.
  TrkExtFont F;
  F.SetName("Liberation Sans");
  F.SetWidth(10);
  F.SetWeight(300);
  F.SetEscapement(450);
  F.SetOrientation(100);
  ASSERT_EQ(F.GetWidth(), 10);
  // Thirty characters, kept whole by SetName.
  const std::string Thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  F.SetName(Thirty);
  EXPECT_EQ(F.GetName(), Thirty);
  EXPECT_EQ(F.GetWidth(), 0);
  EXPECT_EQ(F.GetWeight(), 0);
  EXPECT_EQ(F.GetEscapement(), 0);
  EXPECT_EQ(F.GetOrientation(), 0);
  F.SetWidth(7);
  // An empty name, or one that starts with a NUL, is ignored: the name stays and the width of 7 is
  // not reset.
  F.SetName("");  // ignored
  F.SetName(std::string("\0Arial", 6));
  EXPECT_EQ(F.GetName(), Thirty);
  EXPECT_EQ(F.GetWidth(), 7);
  // A name from a fixed-size field ends at its first NUL; the bytes after it are dropped.
  F.SetName(std::string("Arial\0\0\0\x05\0", 10));  // a fixed-size field
  EXPECT_EQ(F.GetName(), "Arial");
  EXPECT_EQ(FilledLogFont(F).lfFaceName, "Arial");
  // The extra words are indexed 0 to 3 (read in the Assign test); 5 and -1 both throw.
  EXPECT_THROW(F.GetExtraWord(5), EArgumentError);
  EXPECT_THROW(F.SetExtraWord(-1, 1), EArgumentError);
  // The slant reaches the logical font, pinned to 85 degrees either way.
  F.SetSlant(150);
  EXPECT_EQ(FilledLogFont(F).lfSlant, 150);
  F.SetSlant(-2000);
  // -2000 tenths is pinned to -850, that is 85 degrees the other way.
  EXPECT_EQ(F.GetSlant(), -850);
}

// Stored is the remainder of 3600 keeping the sign (-3700 gives -100); the logical font adds 3600
// to a negative value, so -100 gives 3500 and -3599 gives 1.
TEST_F(RKFontTest, EscapementIsReducedAndOrientationFollowsIt) {
  struct Case {
    int16_t Set, Stored, InLogFont;
  } Cases[] = {
      {3700, 100, 100}, {-3700, -100, 3500}, {3600, 0, 0},        {3599, 3599, 3599},
      {-3599, -3599, 1}, {7300, 100, 100},   {-32768, -368, 3232}, {32767, 367, 367},
  };
  for (const Case& C : Cases) {
    TrkExtFont F;
    F.SetName("Liberation Sans");
    F.SetEscapement(C.Set);
    EXPECT_EQ(F.GetEscapement(), C.Stored) << C.Set;
    EXPECT_EQ(F.GetOrientation(), C.Stored) << C.Set;  // followed
    // While the orientation only follows the escapement it is not stored.
    EXPECT_FALSE(F.IsOrientationStored());
    const TLogFont L = FilledLogFont(F);
    EXPECT_EQ(L.lfEscapement, C.InLogFont) << C.Set;
    EXPECT_EQ(L.lfOrientation, C.InLogFont) << C.Set;
  }
}

TEST_F(RKFontTest, OrientationOfItsOwnStaysWhenEscapementChanges) {
  TrkExtFont F;
  F.SetName("Liberation Sans");
  F.SetEscapement(300);
  // -4000 reduces to -400; it differs from the escapement 300, so it is stored.
  F.SetOrientation(-4000);  // reduced to -400
  EXPECT_EQ(F.GetOrientation(), -400);
  EXPECT_TRUE(F.IsOrientationStored());
  F.SetEscapement(600);
  EXPECT_EQ(F.GetEscapement(), 600);
  EXPECT_EQ(F.GetOrientation(), -400);
  const TLogFont L = FilledLogFont(F);
  EXPECT_EQ(L.lfEscapement, 600);
  // The stored -400 reaches the logical font as -400 + 3600 = 3200.
  EXPECT_EQ(L.lfOrientation, 3200);
  // Equal again: from now on the orientation follows.
  F.SetOrientation(600);
  // Equal to the escapement again, so the stored flag clears.
  EXPECT_FALSE(F.IsOrientationStored());
  F.SetEscapement(-50);
  EXPECT_EQ(F.GetOrientation(), -50);
}

TEST_F(RKFontTest, ExtFontValuesOverrideTheStyles) {
  TrkExtFont F;
  F.SetName("Liberation Serif");
  F.SetHeight(-40);
  // Bold gives weight 700 and upward gives escapement 900 while no values of its own are set.
  F.SetStyle(rkFontStyles(fmBold, fmUpward, fmItalic));
  TLogFont L = FilledLogFont(F);
  EXPECT_EQ(L.lfWeight, 700);
  EXPECT_EQ(L.lfEscapement, 900);
  EXPECT_EQ(L.lfWidth, 0);
  F.SetWeight(250);
  F.SetEscapement(150);
  F.SetWidth(9);
  L = FilledLogFont(F);
  EXPECT_EQ(L.lfWeight, 250);
  EXPECT_EQ(L.lfEscapement, 150);
  EXPECT_EQ(L.lfOrientation, 150);
  EXPECT_EQ(L.lfWidth, 9);
  // The own values replace weight, escapement and width only; italic still comes from the style.
  EXPECT_TRUE(L.lfItalic);
  EXPECT_EQ(L.lfFaceName, "Liberation Serif");

  int32_t Changes = 0;
  F.OnChange = [&](TObject*) { ++Changes; };
  F.SetWeight(250);  // unchanged
  // 3750 reduces to 150, the escapement already held, so no notification.
  F.SetEscapement(3750);  // reduces to the value it has
  EXPECT_EQ(Changes, 0);
  // A weight of 0 means no weight of its own: the change notifies and the style's 700 is used
  // again.
  F.SetWeight(0);  // not set again: the style's weight
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(FilledLogFont(F).lfWeight, 700);
}

TEST_F(RKFontTest, AssignCopiesTheWholeDescription) {
  TrkExtFont Source;
  Source.SetName("DejaVu Sans");
  Source.SetWidth(11);
  Source.SetEscapement(-200);
  Source.SetStyle(rkFontStyles(fmCondensed));
  Source.SetColor(0x123456);

  TrkExtFont Copy;
  Copy.Assign(&Source);
  EXPECT_EQ(Copy.GetName(), "DejaVu Sans");
  EXPECT_EQ(Copy.GetWidth(), 11);
  EXPECT_EQ(Copy.GetEscapement(), -200);
  EXPECT_EQ(Copy.GetStyle(), rkFontStyles(fmCondensed));
  EXPECT_EQ(Copy.GetColor(), 0x123456u);
  // The copy has an equal description, so it gets the source's handle.
  EXPECT_EQ(Copy.GetHandle(), Source.GetHandle());

  // A plain font carries no values: all read 0.
  TFont Plain;
  Plain.SetName("Liberation Mono");
  // From a plain font the name comes across; the style and all four extra words read 0.
  Copy.Assign(&Plain);
  EXPECT_EQ(Copy.GetName(), "Liberation Mono");
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(Copy.GetExtraWord(I), 0) << I;
  EXPECT_EQ(Copy.GetStyle(), 0);

  TBitmap NotAFont;
  // Assign accepts fonts only; another object or null throws EConvertError.
  EXPECT_THROW(Copy.Assign(&NotAFont), EConvertError);
  EXPECT_THROW(Copy.Assign(nullptr), EConvertError);
}

// ---------------------------------------------------------------------------
// Handles

TEST_F(RKFontTest, HandlesAreSharedByEqualDescriptionsOnly) {
  TrkExtFont A, B;
  for (TrkExtFont* F : {&A, &B}) {
    F->SetName("Liberation Sans");
    F->SetHeight(-31);
    F->SetEscapement(450);
  }
  const TFontHandle HA = A.GetHandle();
  ASSERT_NE(HA, nullptr);
  // Asking A for its handle also gives B one, as both have one description.
  EXPECT_TRUE(B.HandleAllocated());  // made once for both
  EXPECT_EQ(B.GetHandle(), HA);
  EXPECT_EQ(HA->GetLogFont().lfEscapement, 450);

  // Differing in a value alone: another description, another handle.
  B.SetWidth(5);
  // A width of its own makes another description, so B drops the shared handle.
  EXPECT_FALSE(B.HandleAllocated());
  const TFontHandle HB = B.GetHandle();
  EXPECT_NE(HB, HA);
  // The new handle is made with the width: its average character width is 5.
  EXPECT_EQ(HB->GetTextMetrics().tmAveCharWidth, 5);
  // Back to the first description: its resource, and its handle.
  B.SetWidth(0);
  // The first description is still held by A, so B gets the very same handle back.
  EXPECT_EQ(B.GetHandle(), HA);

  // A font that differs only in an extra style does not share the handle.
  TrkFont C, D;
  for (TrkFont* F : {&C, &D}) {
    F->SetName("Liberation Sans");
    F->SetHeight(-31);
  }
  D.SetStyle(rkFontStyles(fmUpward));
  // The upward style is part of the description, so D gets its own handle with escapement 900.
  EXPECT_NE(C.GetHandle(), D.GetHandle());
  EXPECT_EQ(D.GetHandle()->GetLogFont().lfEscapement, 900);
  // The font object is the platform's for the same logical font.
  TLogFont L;
  D.FillLogFont(L);
  // The handle is the one the platform returns for the same logical font.
  EXPECT_EQ(CreateFontIndirect(L), D.GetHandle());
}

TEST_F(RKFontTest, HandlesAreMadeUnderTheFontHandleLock) {
  TrkFont F;
  // No owner lock until a handle is made; then the default FontHandleLock is recorded.
  EXPECT_EQ(F.GetOwnerLock(), nullptr);
  F.SetHeight(-17);
  ASSERT_NE(F.GetHandle(), nullptr);
  EXPECT_EQ(F.GetOwnerLock(), &FontHandleLock);

  std::recursive_mutex Own;
  TrkFont G;
  G.SetOwnerLock(&Own);
  G.SetHeight(-19);
  ASSERT_NE(G.GetHandle(), nullptr);
  // A lock given with SetOwnerLock is kept, not replaced by the default.
  EXPECT_EQ(G.GetOwnerLock(), &Own);

  // Creation waits for the lock.
  TrkExtFont H;
  H.SetName("Liberation Serif");
  H.SetHeight(-23);
  H.SetWeight(900);
  std::atomic<bool> Done{false};
  std::thread T;
  {
    // The main thread holds the default lock, so the worker's GetHandle must block; after 50 ms it
    // is still not done. Releasing the lock at the end of the block lets it finish before join.
    std::lock_guard<std::recursive_mutex> Held(FontHandleLock);
    T = std::thread([&] {
      EXPECT_NE(H.GetHandle(), nullptr);
      Done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Done.load());
  }
  T.join();
  EXPECT_TRUE(Done.load());
}

TEST_F(RKFontTest, EqualFontsOnManyThreadsGetOneHandle) {
  // Eight fonts with one description: every thread must get the same handle, however the calls
  // interleave.
  constexpr int32_t Threads = 8;
  // One font per thread, all with one description (so one shared resource),
  // asked for their handle at the same moment.
  std::vector<std::unique_ptr<TrkExtFont>> Fonts;
  for (int32_t I = 0; I < Threads; ++I) {
    Fonts.push_back(std::make_unique<TrkExtFont>());
    Fonts.back()->SetName("DejaVu Serif");
    Fonts.back()->SetHeight(-27);
    Fonts.back()->SetEscapement(1234);
  }
  std::vector<TFontHandle> Handles(Threads);
  std::atomic<int32_t> Ready{0};
  std::vector<std::thread> Workers;
  for (int32_t I = 0; I < Threads; ++I)
    Workers.emplace_back([&, I] {
      ++Ready;
      while (Ready.load() < Threads) std::this_thread::yield();
      Handles[static_cast<size_t>(I)] = Fonts[static_cast<size_t>(I)]->GetHandle();
    });
  for (std::thread& W : Workers) W.join();
  ASSERT_NE(Handles[0], nullptr);
  EXPECT_EQ(Handles[0]->GetFamilyName(), "DejaVu Serif");
  EXPECT_EQ(Handles[0]->GetLogFont().lfEscapement, 1234);
  for (const TFontHandle& H : Handles) EXPECT_EQ(H, Handles[0]);
}

// A positive height is the cell height: 34 * 2048 / 2288 = 30.43 em, so ascent 1854 * 30.43 / 2048
// = 27.55 gives 28 and width 1187 * 30.43 / 2048 = 17.64 gives 18. Condensed gives width 11, the
// condensed width of the face at 30.
TEST_F(RKFontTest, MetricsOfThePinnedLiberationSans) {
  // Liberation Sans: 2048 units per em, Windows ascent 1854, descent 434,
  // average width 1187 (Regular), 1248 (Bold).  At an em of 30 pixels:
  // ascent 27.16 -> 27, cell 33.52 -> 34, average 17.39 -> 17 (Bold 18.28 -> 18).
  struct Case {
    TrkFontStyles Style;
    int32_t Height;
    int32_t Ascent, CellHeight, AveWidth, Weight;
  } Cases[] = {
      {0, -30, 27, 34, 17, 400},
      {rkFontStyles(fmBold), -30, 27, 34, 18, 700},
      {0, 34, 28, 34, 18, 400},  // a cell height of 34: em 30.43
      {rkFontStyles(fmCondensed), -30, 27, 34, 11, 400},
  };
  for (const Case& C : Cases) {
    TrkFont F;
    F.SetName("Arial");
    F.SetStyle(C.Style);
    F.SetHeight(C.Height);
    const TFontHandle H = F.GetHandle();
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(H->GetFamilyName(), "Liberation Sans");
    const TTextMetric& TM = H->GetTextMetrics();
    EXPECT_EQ(TM.tmAscent, C.Ascent) << int(C.Style) << " " << C.Height;
    EXPECT_EQ(TM.tmHeight, C.CellHeight) << int(C.Style) << " " << C.Height;
    EXPECT_EQ(TM.tmAveCharWidth, C.AveWidth) << int(C.Style) << " " << C.Height;
    EXPECT_EQ(TM.tmWeight, C.Weight);
  }
}

// ---------------------------------------------------------------------------
// Small routines

TEST(RKFontRoutines, ExpandRectMovesSidesOutwardsOnly) {
  // A point on the right or bottom edge counts as inside: (10, 10) leaves the rectangle as it is.
  struct Case {
    TPoint P;
    TRect Expected;
  } Cases[] = {
      {{5, 5}, {0, 0, 10, 10}},      // inside
      {{-3, 4}, {-3, 0, 10, 10}},    // left
      {{12, -7}, {0, -7, 12, 10}},   // right and top
      {{10, 10}, {0, 0, 10, 10}},    // on the corner
      {{-1, 20}, {-1, 0, 10, 20}},   // left and bottom
  };
  for (const Case& C : Cases) {
    TRect R{0, 0, 10, 10};
    ExpandRect(R, C.P);
    EXPECT_EQ(R, C.Expected) << C.P.X << "," << C.P.Y;
  }
}

TEST(RKFontRoutines, ReduceTenthsOfDegree) {
  const std::pair<int16_t, int16_t> Cases[] = {{0, 0},       {3599, 3599},  {3600, 0},    {-3600, 0},
                                              {3700, 100},  {-3700, -100}, {7201, 1},    {-3599, -3599},
                                              {32767, 367}, {-32768, -368}};
  // Each case is the remainder of 3600 with the sign of the input, so 7201 gives 1 and -32768
  // gives -368.
  for (auto [In, Out] : Cases) {
    int16_t A = In;
    ReduceTenthsOfDegree(A);
    EXPECT_EQ(A, Out) << In;
  }
}

TBitmap* MakeBitmap(TBitmap& B, int32_t W, int32_t H) {
  // Sized only when a side is positive, so 0 by 0 leaves the default empty bitmap.
  if (W > 0 || H > 0) B.SetSize(W, H);
  return &B;
}

TEST(RKFontRoutines, SizeBitmapForGraphicFollowsTheAspectRatio) {
  // A target side of 0 is worked out from the graphic's aspect ratio, for example 200 by 100 with
  // height 30 gives width 60. Both 0 gives the graphic's own size, and both set keeps the target
  // as it is. True only when the graphic is empty and the target has been emptied.
  struct Case {
    int32_t GraphicW, GraphicH, TargetW, TargetH;
    bool Result;
    int32_t W, H;
  } Cases[] = {
      {200, 100, 50, 0, false, 50, 25},   {200, 100, 0, 30, false, 60, 30},
      {200, 100, 0, 0, false, 200, 100},  {200, 100, 7, 9, false, 7, 9},
      {3, 2, 0, 5, false, 8, 5},          // 7.5 rounded away from zero
      {0, 0, 40, 40, true, 0, 0},         // nothing to draw: the target is emptied
  };
  for (const Case& C : Cases) {
    TBitmap G;
    MakeBitmap(G, C.GraphicW, C.GraphicH);
    TBitmap T;
    MakeBitmap(T, C.TargetW, C.TargetH);
    EXPECT_EQ(SizeBitmapForGraphic(G, T), C.Result) << C.GraphicW << "x" << C.GraphicH;
    EXPECT_EQ(T.GetWidth(), C.W) << C.GraphicW << "x" << C.GraphicH << " -> " << C.TargetW << "x" << C.TargetH;
    EXPECT_EQ(T.GetHeight(), C.H) << C.GraphicW << "x" << C.GraphicH << " -> " << C.TargetW << "x" << C.TargetH;
  }
  TBitmap Tall(1, 60000);
  TBitmap Wide;
  Wide.SetWidth(60000);
  // The missing height is 60000 * 60000 / 1 = 3.6e9, beyond INT32_MAX, so the call throws.
  EXPECT_THROW(SizeBitmapForGraphic(Tall, Wide), EArgumentError);  // a side beyond 32 bits
}

TEST(RKFontRoutines, DrawGraphicToBitmapStretchesThePicture) {
  // Compared with the alpha byte forced on, since a 24-bit bitmap keeps no alpha.
  const uint32_t Red = 0xFFFF0000, Blue = 0xFF0000FF;
  TBitmap Source(2, 1, pf24bit);
  TDib D = Source.GetDib();
  D.SetPixel(0, 0, Red);
  D.SetPixel(1, 0, Blue);
  Source.SetDib(D);

  TBitmap Target;
  // Width 4 with height 0: the 2 by 1 aspect gives height 2, and each source pixel becomes a 2 by
  // 2 block.
  Target.SetWidth(4);
  DrawGraphicToBitmap(Source, Target);
  ASSERT_EQ(Target.GetWidth(), 4);
  ASSERT_EQ(Target.GetHeight(), 2);
  TRect R;
  GetBitmapRect(Target, R);
  EXPECT_EQ(R, MakeRect(0, 0, 4, 2));
  for (int32_t Y = 0; Y < 2; ++Y)
    for (int32_t X = 0; X < 4; ++X)
      EXPECT_EQ(Target.GetDib().GetPixel(X, Y) | 0xFF000000u, X < 2 ? Red : Blue) << X << "," << Y;

  // An empty graphic empties the bitmap.
  TBitmap Empty;
  DrawGraphicToBitmap(Empty, Target);
  EXPECT_TRUE(Target.GetEmpty());
  EXPECT_EQ(Target.GetWidth(), 0);
  // Onto itself: unchanged.
  DrawGraphicToBitmap(Source, Source);
  EXPECT_EQ(Source.GetDib().GetPixel(1, 0) | 0xFF000000u, Blue);
}

TEST(RKFontRoutines, DrawGraphicToMetafileRecordsThePicture) {
  TMetafile M;
  // A size is set first, so the check below shows that an empty graphic clears it.
  M.SetMMWidth(1000);
  TBitmap Empty;
  DrawGraphicToMetafile(Empty, M);
  EXPECT_TRUE(M.GetEmpty());
  EXPECT_EQ(M.GetMMWidth(), 0);  // emptied

  // A 10 x 6 bitmap of distinct pixels: the metafile has its size, and
  // played onto a bitmap of that size gives every pixel back.
  TBitmap Picture(10, 6, pf24bit);
  TDib D = Picture.GetDib();
  for (int32_t Y = 0; Y < 6; ++Y)
    for (int32_t X = 0; X < 10; ++X) D.SetPixel(X, Y, 0xFF000000u | uint32_t(X * 25) << 16 | uint32_t(Y * 40) << 8 | 7);
  Picture.SetDib(D);
  DrawGraphicToMetafile(Picture, M);
  ASSERT_FALSE(M.GetEmpty());
  EXPECT_EQ(M.GetWidth(), 10);
  EXPECT_EQ(M.GetHeight(), 6);
  TBitmap Back(10, 6, pf24bit);
  M.Draw(Back.GetCanvas(), MakeRect(0, 0, 10, 6));
  EXPECT_EQ(Back.GetDib(), Picture.GetDib());

  // A metafile recorded from a metafile plays the same.
  TMetafile Copy;
  DrawGraphicToMetafile(M, Copy);
  TBitmap Again(10, 6, pf24bit);
  Copy.Draw(Again.GetCanvas(), MakeRect(0, 0, 10, 6));
  EXPECT_EQ(Again.GetDib(), Picture.GetDib());

  // A target with one side set keeps the aspect ratio.
  TMetafile Half;
  Half.SetWidth(5);
  DrawGraphicToMetafile(Picture, Half);
  EXPECT_EQ(Half.GetWidth(), 5);
  // Width 5 of a 10 by 6 picture gives height 6 * 5 / 10 = 3.
  EXPECT_EQ(Half.GetHeight(), 3);
  DrawGraphicToMetafile(Half, Half);  // onto itself: unchanged
  EXPECT_EQ(Half.GetWidth(), 5);
}

}  // namespace
