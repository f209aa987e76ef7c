#include <gtest/gtest.h>

#include <string>

#include "foundation/qdFunction_colors.h"
#include "platform/Graphics.h"  // EConvertError

using namespace qd;

namespace {

// The first palette index holding the same colour as index I.
int32_t FirstIndexOfColour(int32_t I) {
  for (int32_t J = 1; J <= 255; ++J)
    if (ACIPalette[std::size_t(J)] == ACIPalette[std::size_t(I)]) return J;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- nearest index

TEST(ColorToACI, CodesAndNearestEntries) {
  struct Case {
    TColor Color;
    bool SkipBlack;
    int32_t Index;
  } cases[] = {
      {ColorCodeDefault, false, 7},
      {ColorCodeByLayer, false, 256},
      {ColorCodeByBlock, false, 0},
      {0x000000FF, false, 1},   // pure red: index 1 wins over index 10 (same colour)
      {0x00FFFFFF, false, 7},
      {0x00808080, false, 8},
      {0x00C0C0C0, false, 9},
      {0x00333333, false, 250},
      {0x00FE0101, false, 5},   // almost pure blue
      {0x01FF0000, false, 5},   // the high byte is not part of the colour
      // Black is nearest to index 18 (76, 0, 0), never BYBLOCK (0), with or
      // without SkipBlack.
      {0x00000000, false, 18},
      {0x00000000, true, 18},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorToACI(c.Color, c.SkipBlack, nullptr), c.Index) << std::hex << c.Color;
}

TEST(ColorToACI, ResultIsARealColourForEveryPaletteEntryAndCustomPalettes) {
  // Every palette colour maps back to the first index holding that colour.
  for (int32_t I = 1; I <= 255; ++I) {
    const int32_t J = ColorToACI(ACIPalette[std::size_t(I)]);
    EXPECT_EQ(J, FirstIndexOfColour(I)) << I;
  }
  // A palette whose entry 0 matches exactly still answers a real index.
  TqdPalette P;
  P.fill(0x00FFFFFF);
  P[0] = 0x00123456;
  P[42] = 0x00123457;
  EXPECT_EQ(ColorToACI(0x00123456, false, &P), 42);
  EXPECT_EQ(ColorToACI(0x00FFFFFF, false, &P), 1);  // first of the equal entries
}

// ---------------------------------------------------------------- index to colour and back

TEST(ACIToColor, CodesPaletteAndPassThrough) {
  struct Case {
    int32_t Index;
    int32_t Color;
  } cases[] = {
      {7, int32_t(ColorCodeDefault)}, {0, int32_t(ColorCodeByBlock)}, {256, int32_t(ColorCodeByLayer)},
      {300, int32_t(ColorCodeByLayer)}, {-5, -5}, {1, 0x000000FF}, {5, 0x00FF0000}, {8, 0x00808080},
      {255, 0x00FFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ACIToColor(c.Index, nullptr), c.Color) << c.Index;
  TqdPalette P{};
  P[3] = 0x00ABCDEF;
  EXPECT_EQ(ACIToColor(3, &P), 0x00ABCDEF);
  EXPECT_EQ(ACIToColor(7, &P), int32_t(ColorCodeDefault));  // 7 is the foreground code whatever the palette
}

TEST(ColorToColorCAD, KindsAndNamesKept) {
  struct Case {
    TColor Color;
    uint8_t Kind;
    int32_t Value;
  } cases[] = {
      {0x000000FF, 0, 1},
      {0x00010203, 1, 0x00010203},
      {0x00000000, 1, 0},  // true black is an RGB value, not BYBLOCK
      {ColorCodeDefault, 0, 7},
      {ColorCodeByLayer, 0, 256},
      {ColorCodeByBlock, 0, 0},
      {0x00FFFFFF, 0, 7},
      {0x00808080, 0, 8},
      {0x01FF0000, 1, 0x01FF0000},  // a high byte never matches a palette entry
  };
  for (const auto& c : cases) {
    TqdColorCAD C{9, 99, "BOOK"};
    ColorToColorCAD(c.Color, nullptr, C);
    EXPECT_EQ(C.Active, c.Kind) << std::hex << c.Color;
    EXPECT_EQ(C.Color, c.Value) << std::hex << c.Color;
    EXPECT_EQ(C.AlbumString, "BOOK");
  }
}

TEST(ColorToColorCAD, IndexFromTheColourIndexPaletteCheckedInTheGivenOne) {
  // A palette that swaps red and blue and holds an odd colour at 42.
  TqdPalette P = ACIPalette;
  P[1] = 0x00FF0000;
  P[5] = 0x000000FF;
  P[42] = 0x00123456;
  struct Case {
    TColor Color;
    uint8_t Kind;
    int32_t Value;
  } cases[] = {
      // Red is index 1 in the colour-index palette, but P[1] is blue: RGB.
      {0x000000FF, 1, 0x000000FF},
      // Blue is index 5 there, and P[5] is red: RGB as well.
      {0x00FF0000, 1, 0x00FF0000},
      // Only P holds this colour; the search does not look at P: RGB.
      {0x00123456, 1, 0x00123456},
      // Entries P shares with the colour-index palette stay indexed.
      {0x00808080, 0, 8},
      {0x00FFFFFF, 0, 7},
      {ColorCodeByLayer, 0, 256},
  };
  for (const auto& c : cases) {
    TqdColorCAD C{0, 0, {}};
    ColorToColorCAD(c.Color, &P, C);
    EXPECT_EQ(C.Active, c.Kind) << std::hex << c.Color;
    EXPECT_EQ(C.Color, c.Value) << std::hex << c.Color;
    // An indexed answer always stands for the colour in P.
    if (C.Active == 0 && c.Color < 0x01000000u) {
      EXPECT_EQ(P[std::size_t(C.Color)], c.Color);
    }
  }
}

TEST(ColorToColorCAD, EveryIndexRoundTripsThroughItsColour) {
  for (int32_t I = 1; I <= 255; ++I) {
    const TColor RGB = ColorCADToColor({0, I, {}});
    TqdColorCAD Back{};
    ColorToColorCAD(RGB, nullptr, Back);
    ASSERT_EQ(Back.Active, 0) << I;
    if (I == 7) {
      EXPECT_EQ(RGB, ColorCodeDefault);
      EXPECT_EQ(Back.Color, 7);
      continue;
    }
    // Indexes sharing a colour (1 and 10 are both red) come back as the
    // first of them; white (255) comes back as 7, the foreground index.
    EXPECT_EQ(RGB, ACIPalette[std::size_t(I)]) << I;
    EXPECT_EQ(Back.Color, FirstIndexOfColour(I)) << I;
    EXPECT_EQ(ColorCADToACI(Back), Back.Color);
    EXPECT_TRUE(IsColorCADEqual(Back, {1, int32_t(RGB), {}})) << I;
    EXPECT_TRUE(IsColorCADEqual({0, I, {}}, {1, int32_t(RGB), {}})) << I;
  }
}

TEST(ColorCADToACI, IndexedAndRGBRecords) {
  EXPECT_EQ(ColorCADToACI({0, 256, {}}), 256);
  EXPECT_EQ(ColorCADToACI({0, 0, {}}), 0);  // an indexed BYBLOCK stays BYBLOCK
  EXPECT_EQ(ColorCADToACI({1, 0x00FF0000, {}}), 5);
  EXPECT_EQ(ColorCADToACI({1, 0, {}}), 18);
  EXPECT_EQ(ColorCADToColor({1, 0x00010203, {}}), 0x00010203u);
  EXPECT_EQ(ColorCADToColor({0, 0, {}}), ColorCodeByBlock);
}

// ---------------------------------------------------------------- equality

TEST(ColorCADEquality, SameAndEqualByPalette) {
  struct Case {
    TqdColorCAD A, B;
    bool Same, Equal;
  } cases[] = {
      {{0, 1, {}}, {1, 0x000000FF, {}}, false, true},
      {{1, 0x000000FF, {}}, {0, 1, {}}, false, true},
      {{0, 10, {}}, {1, 0x000000FF, {}}, false, true},
      {{0, 7, {}}, {1, 0x00FFFFFF, {}}, false, true},
      {{0, 1, "A"}, {0, 1, "B"}, true, true},        // names are ignored
      {{0, 1, {}}, {0, 10, {}}, false, false},        // same kind compares values only
      {{0, 0, {}}, {1, 0, {}}, false, false},         // BYBLOCK is not black
      {{0, 256, {}}, {1, 0, {}}, false, false},       // BYLAYER is no colour
      {{0, -3, {}}, {1, 0, {}}, false, false},
      {{0, 2, {}}, {1, 0x000000FF, {}}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSameColorCAD(c.A, c.B), c.Same) << ColorCADToStr(c.A) << " " << ColorCADToStr(c.B);
    EXPECT_EQ(IsColorCADEqual(c.A, c.B, nullptr), c.Equal) << ColorCADToStr(c.A) << " " << ColorCADToStr(c.B);
  }
  TqdPalette P{};
  P[1] = 0x00000001;
  EXPECT_TRUE(IsColorCADEqual({0, 1, {}}, {1, 1, {}}, &P));
  EXPECT_FALSE(IsColorCADEqual({0, 1, {}}, {1, 0x000000FF, {}}, &P));
}

TEST(MakeColorCAD, KeepsTheName) {
  TqdColorCAD C{0, 5, "BOOK"};
  MakeColorCAD(1, 0x00112233, C);
  EXPECT_EQ(C, (TqdColorCAD{1, 0x00112233, "BOOK"}));
}

// ---------------------------------------------------------------- text form

TEST(ColorCADText, WritesAndReadsBack) {
  struct Case {
    TqdColorCAD C;
    const char* Text;
  } cases[] = {
      {{1, 0x00FF8000, ""}, "1;$FF8000;"},
      {{0, 256, "BOOK"}, "0;256;BOOK"},
      {{0, -5, ""}, "0;-5;"},
      {{1, 0, ""}, "1;$0;"},
      {{1, int32_t(0xFF000000u), ""}, "1;$FF000000;"},
      {{0, 7, "PANTONE;123"}, "0;7;PANTONE;123"},  // a name holding the separator reads back whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorCADToStr(c.C), c.Text);
    TqdColorCAD Back{9, 9, "old"};
    StrToColorCAD(c.Text, Back);
    EXPECT_EQ(Back, c.C) << c.Text;
  }
}

TEST(ColorCADText, ReadingRules) {
  struct Case {
    const char* Text;
    TqdColorCAD C;
  } cases[] = {
      {"5;3", {1, 3, ""}},          // kinds above 1 become 1
      {"-1;3", {1, 3, ""}},         // so does any other non-zero kind
      {"0; 12;N", {0, 12, "N"}},    // leading blanks before a number
      {"1;0x10;", {1, 16, ""}},
      {"1;$ff;", {1, 255, ""}},
      {"7", DefaultColorCAD},       // fewer than two fields: the default
      {"7;", DefaultColorCAD},
      {"", DefaultColorCAD},
  };
  for (const auto& c : cases) {
    TqdColorCAD C{9, 9, "old"};
    StrToColorCAD(c.Text, C);
    EXPECT_EQ(C, c.C) << c.Text;
  }
}

TEST(ColorCADText, BadNumbersRaiseAndLeaveTheRecord) {
  for (const char* Text : {"x;1", "1;$GG", "1;;N", "0;12 ;N", "0;99999999999;", "0;$123456789;"}) {
    TqdColorCAD C{1, 77, "keep"};
    EXPECT_THROW(StrToColorCAD(Text, C), EConvertError) << Text;
    EXPECT_EQ(C, (TqdColorCAD{1, 77, "keep"})) << Text;
  }
}

TEST(TextToInt, AcceptedAndRejectedForms) {
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Value;
  } cases[] = {
      {"0", true, 0},
      {"  42", true, 42},
      {"+7", true, 7},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$FFFFFFFF", true, -1},
      {"$0000000000FF", true, 255},  // leading zeros do not count as digits
      {"$100000000", false, 0},
      {"0x7f", true, 127},
      {"-$10", true, -16},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12a", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    int32_t V = 1234;
    EXPECT_EQ(TryTextToInt(c.Text, V), c.Ok) << c.Text;
    EXPECT_EQ(V, c.Ok ? c.Value : 1234) << c.Text;
    if (c.Ok)
      EXPECT_EQ(TextToInt(c.Text), c.Value);
    else
      EXPECT_THROW(TextToInt(c.Text), EConvertError) << c.Text;
  }
}

// ---------------------------------------------------------------- RGB helpers

TEST(ColorToGray, BlackIsWhiteOthersWeighted) {
  struct Case {
    TColor Color;
    uint8_t Grey;
  } cases[] = {
      {0x00000000, 255},
      {0x0000FF00, 128},  // 255 * 0.7152 * 0.7 = 127.66
      {0x000000FF, 38},   // 255 * 0.2126 * 0.7 = 37.95
      {0x00FF0000, 13},   // 255 * 0.0722 * 0.7 = 12.89
      {0x00010101, 1},    // 0.7
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToGray(c.Color), RGBColor(c.Grey, c.Grey, c.Grey)) << std::hex << c.Color;
}

TEST(RGBHelpers, SplitMakeAndSwap) {
  uint8_t R = 0, G = 0, B = 0;
  SplitRGB(0xAA332211, R, G, B);
  EXPECT_EQ(R, 0x11);
  EXPECT_EQ(G, 0x22);
  EXPECT_EQ(B, 0x33);
  EXPECT_EQ(MakeRGBA(0x11, 0x22, 0x33, 0x44), 0x44332211u);
  EXPECT_EQ(SwapRGBToBGR(0xAA332211), 0x00112233u);
  EXPECT_EQ(SwapRGBToBGR(SwapRGBToBGR(0x00ABCDEF)), 0x00ABCDEFu);
}
