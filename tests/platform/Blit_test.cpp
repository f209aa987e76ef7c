/*
 * Tests the raster operations of TDeviceContext on TSurface: ApplyRop3, BitBlt, PatBlt,
 * StretchBlt, StretchSurface and AlphaBlendSurface. Pixels are 0xAARRGGBB words. A new surface
 * without a fill colour starts white, which the tests use to tell drawn pixels from untouched
 * ones. Numbered and Num encode each pixel's coordinates in its value, so every destination pixel
 * shows which source pixel it came from. The cases cover the source-copy origins, clipping,
 * overlap, mirroring, stretch modes, brush patterns and alpha composition.
 */
#include "platform/Blit.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/DeviceContext.h"

namespace qd {
namespace {

constexpr uint32_t PWhite = 0xFFFFFFFFu;
constexpr uint32_t PBlack = 0xFF000000u;

// A surface whose pixel (x, y) holds a value made of its coordinates.
TSurface Numbered(int32_t W, int32_t H) {
  TSurface S(W, H);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) S.SetPixel(X, Y, 0xFF000000u | uint32_t(X) << 8 | uint32_t(Y));
  return S;
}
uint32_t Num(int32_t X, int32_t Y) { return 0xFF000000u | uint32_t(X) << 8 | uint32_t(Y); }

TEST(Blit, ApplyRop3MatchesItsTruthTableForEveryCode) {
  // Per-bit evaluation of the truth table, against the word-wide one.
  const uint32_t P = 0x00F0F0F0u ^ 0x00123456u, S = 0x00CCCCCCu ^ 0x00654321u, D = 0x00AAAAAAu ^ 0x000F0F0Fu;
  for (int Code = 0; Code < 256; ++Code) {
    uint32_t Expected = 0;
    for (int Bit = 0; Bit < 24; ++Bit) {
      // Each bit of P, S and D forms a three-bit index, P << 2 | S << 1 | D, into the eight-bit
      // code. For example, code 0xCC has bits 2, 3, 6 and 7 set, exactly the indices where S is 1,
      // so it yields S.
      const int Index = int((P >> Bit) & 1u) << 2 | int((S >> Bit) & 1u) << 1 | int((D >> Bit) & 1u);
      Expected |= uint32_t((Code >> Index) & 1) << Bit;
    }
    // Only the low 24 bits follow the table; the alpha byte always comes out as 0xFF.
    EXPECT_EQ(ApplyRop3(uint8_t(Code), P, S, D), Expected | 0xFF000000u) << Code;
  }
}

TEST(Blit, RasterOperationsOnPixels) {
  struct TCase {
    const char* Name;
    uint32_t Rop;
    uint32_t Expected;  // for source 0x336699, destination 0x0F0F0F, pattern 0xC0C0C0
  };
  // The expected values are worked from the inputs: SRCAND gives 0x336699 & 0x0F0F0F = 0x030609,
  // SRCINVERT gives 0x336699 ^ 0x0F0F0F = 0x3C6996, and NOTSRCCOPY gives ~0x336699 = 0xCC9966.
  const std::vector<TCase> Cases = {
      {"SRCCOPY", SRCCOPY, 0xFF336699u},   {"SRCAND", SRCAND, 0xFF030609u},
      {"SRCPAINT", SRCPAINT, 0xFF3F6F9Fu}, {"SRCINVERT", SRCINVERT, 0xFF3C6996u},
      {"BLACKNESS", BLACKNESS, PBlack},    {"WHITENESS", WHITENESS, PWhite},
      {"PATCOPY", PATCOPY, 0xFFC0C0C0u},   {"DSTINVERT", DSTINVERT, 0xFFF0F0F0u},
      {"NOTSRCCOPY", NOTSRCCOPY, 0xFFCC9966u},
  };
  for (const auto& C : Cases) {
    TSurface Src(4, 4, 0xFF336699u), Dst(4, 4, 0xFF0F0F0Fu);
    TDeviceContext SDC(&Src), DDC(&Dst);
    DDC.SelectBrush(MakeSolidBrush(0xC0C0C0));
    ASSERT_TRUE(DDC.BitBlt(1, 1, 2, 2, &SDC, 0, 0, C.Rop)) << C.Name;
    EXPECT_EQ(Dst.GetPixel(1, 1), C.Expected) << C.Name;
    EXPECT_EQ(Dst.GetPixel(2, 2), C.Expected) << C.Name;
    // The corner pixels lie outside the 2 x 2 target at (1, 1), so they must keep the destination
    // colour.
    EXPECT_EQ(Dst.GetPixel(0, 0), 0xFF0F0F0Fu) << C.Name;
    EXPECT_EQ(Dst.GetPixel(3, 3), 0xFF0F0F0Fu) << C.Name;
  }
}

TEST(Blit, SourceRopsNeedASourceAndPatternRopsABrush) {
  TSurface Dst(4, 4);
  TDeviceContext DDC(&Dst);
  // SRCAND reads the source, so PatBlt, which has none, refuses it. A device context without a
  // surface is also rejected as a source.
  EXPECT_FALSE(DDC.BitBlt(0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(DDC.PatBlt(0, 0, 2, 2, SRCAND));
  TDeviceContext NoSurface;
  EXPECT_FALSE(DDC.BitBlt(0, 0, 2, 2, &NoSurface, 0, 0, SRCCOPY));
  // Operations without a source work with none.
  EXPECT_TRUE(DDC.BitBlt(0, 0, 2, 2, nullptr, 0, 0, BLACKNESS));
  EXPECT_EQ(Dst.GetPixel(1, 1), PBlack);
  // A null brush: pattern operations draw nothing.
  DDC.SelectBrush(MakeNullBrush());
  EXPECT_TRUE(DDC.PatBlt(0, 0, 4, 4, PATCOPY));
  // The call reports success, but the surface keeps its initial white.
  EXPECT_EQ(Dst.GetPixel(3, 3), PWhite);
}

TEST(Blit, CopiesRespectOriginsAndClip) {
  TSurface Src = Numbered(20, 20), Dst(20, 20);
  TDeviceContext SDC(&Src), DDC(&Dst);
  SDC.SetWindowOrg(100, 100);  // logical 100 = device 0 in the source
  DDC.SetViewportOrg(2, 3);    // logical 0 = device (2, 3) in the destination
  TRegion Clip(MakeRect(0, 0, 20, 20));
  Clip.CombineWith(TRegion(MakeRect(5, 5, 8, 8)), TRegionOp::Diff);
  DDC.SelectClipRgn(&Clip);
  ASSERT_TRUE(DDC.BitBlt(0, 0, 10, 10, &SDC, 104, 105, SRCCOPY));
  for (int32_t Y = 0; Y < 20; ++Y)
    for (int32_t X = 0; X < 20; ++X) {
      const bool InRect = X >= 2 && X < 12 && Y >= 3 && Y < 13;
      const bool Clipped = X >= 5 && X < 8 && Y >= 5 && Y < 8;
      // Logical source (104, 105) minus the window origin is device (4, 5), and logical
      // destination 0 plus the viewport origin is device (2, 3). The clip hole is checked at
      // device 5..7 unchanged, so the clip region is expected in device coordinates.
      EXPECT_EQ(Dst.GetPixel(X, Y), InRect && !Clipped ? Num(X - 2 + 4, Y - 3 + 5) : PWhite) << X << "," << Y;
    }
}

TEST(Blit, SourceOutsideItsSurfaceLeavesTheDestinationAlone) {
  TSurface Src = Numbered(4, 4), Dst(8, 8, 0xFF111111u);
  TDeviceContext SDC(&Src), DDC(&Dst);
  ASSERT_TRUE(DDC.BitBlt(0, 0, 8, 8, &SDC, -2, -2, SRCCOPY));
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) {
      const bool Has = X >= 2 && X < 6 && Y >= 2 && Y < 6;
      // Only the part of the source inside its 4 x 4 surface is copied, landing at destination
      // 2..5; the rest keeps 0xFF111111 rather than being filled.
      EXPECT_EQ(Dst.GetPixel(X, Y), Has ? Num(X - 2, Y - 2) : 0xFF111111u) << X << "," << Y;
    }
}

TEST(Blit, OverlappingCopiesWithinOneSurfaceReadTheOriginal) {
  TSurface S = Numbered(10, 1);
  TDeviceContext DC(&S);
  // Copying left to right in place would read already-written pixels and spread Num(0, 0) along
  // the whole row; the expectations require the original values.
  ASSERT_TRUE(DC.BitBlt(1, 0, 9, 1, &DC, 0, 0, SRCCOPY));  // scroll right by one
  EXPECT_EQ(S.GetPixel(0, 0), Num(0, 0));
  for (int32_t X = 1; X < 10; ++X) EXPECT_EQ(S.GetPixel(X, 0), Num(X - 1, 0)) << X;
}

TEST(Blit, NearestNeighbourStretchAndMirror) {
  TSurface Src = Numbered(4, 2);
  struct TCase {
    int32_t W, H, SW;
    std::vector<int32_t> Columns;  // source column of each destination column in row 0
  };
  const std::vector<TCase> Cases = {
      {8, 2, 4, {0, 0, 1, 1, 2, 2, 3, 3}},  // enlarge
      {2, 2, 4, {1, 3}},                    // floor((i + 0.5) * 4 / 2)
      {3, 2, 4, {0, 2, 3}},                 // floor(0.5*4/3)=0, floor(1.5*4/3)=2, floor(2.5*4/3)=3
      {-4, 2, 4, {3, 2, 1, 0}},             // mirrored
  };
  for (const auto& C : Cases) {
    TSurface Dst(10, 2);
    TDeviceContext DDC(&Dst), SDC(&Src);
    DDC.SetStretchBltMode(TStretchMode::ColorOnColor);
    const int32_t X = C.W < 0 ? -C.W : 0;
    ASSERT_TRUE(DDC.StretchBlt(X, 0, C.W, C.H, &SDC, 0, 0, C.SW, 2, SRCCOPY));
    for (size_t I = 0; I < C.Columns.size(); ++I)
      EXPECT_EQ(Dst.GetPixel(int32_t(I), 0), Num(C.Columns[I], 0)) << "width " << C.W << " column " << I;
    // The column just past the stretched area must stay white, which shows nothing was written
    // beyond the target width.
    EXPECT_EQ(Dst.GetPixel(int32_t(C.Columns.size()), 0), PWhite);
  }
  // A mirrored source with a mirrored destination is not mirrored.
  TSurface Dst(4, 2);
  TDeviceContext DDC(&Dst), SDC(&Src);
  // Both origins sit at the far corner, so the two negative extents cancel and the copy is the
  // identity.
  DDC.StretchBlt(4, 2, -4, -2, &SDC, 4, 2, -4, -2, SRCCOPY);
  EXPECT_EQ(Dst.GetPixel(0, 0), Num(0, 0));
  EXPECT_EQ(Dst.GetPixel(3, 1), Num(3, 1));
  // Vertical mirror only.
  DDC.StretchBlt(0, 0, 4, 2, &SDC, 0, 2, 4, -2, SRCCOPY);
  EXPECT_EQ(Dst.GetPixel(1, 0), Num(1, 1));
  EXPECT_EQ(Dst.GetPixel(1, 1), Num(1, 0));
}

TEST(Blit, HalftoneAveragesByArea) {
  // A black and white checkerboard shrunk 2:1 becomes mid grey.
  TSurface Src(8, 8);
  for (int32_t Y = 0; Y < 8; ++Y)
    for (int32_t X = 0; X < 8; ++X) Src.SetPixel(X, Y, (X + Y) % 2 ? PWhite : PBlack);
  TSurface Dst(4, 4);
  TDeviceContext DDC(&Dst);
  DDC.SetStretchBltMode(TStretchMode::Halftone);
  ASSERT_TRUE(DDC.StretchSurface(0, 0, 4, 4, Src, 0, 0, 8, 8, SRCCOPY));
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 4; ++X) EXPECT_EQ(Dst.GetPixel(X, Y), 0xFF808080u) << X << "," << Y;
  // 3 pixels into 2: the middle source pixel is shared half and half.
  TSurface Row(3, 1);
  Row.SetPixel(0, 0, 0xFF000000u);
  Row.SetPixel(1, 0, 0xFF0000FFu);
  Row.SetPixel(2, 0, 0xFF0000FFu);
  TSurface Two(2, 1);
  TDeviceContext TDC(&Two);
  TDC.SetStretchBltMode(TStretchMode::Halftone);
  TDC.StretchSurface(0, 0, 2, 1, Row, 0, 0, 3, 1, SRCCOPY);
  EXPECT_EQ(Two.GetPixel(0, 0), 0xFF000055u);  // (2 * 0 + 1 * 255) / 3
  // The second destination pixel covers the second half of source 1 and all of source 2, both
  // blue.
  EXPECT_EQ(Two.GetPixel(1, 0), 0xFF0000FFu);
  // Enlarging keeps flat areas flat and blends only across source edges.
  TSurface Big(6, 1);
  TDeviceContext BDC(&Big);
  BDC.SetStretchBltMode(TStretchMode::Halftone);
  BDC.StretchSurface(0, 0, 6, 1, Row, 0, 0, 3, 1, SRCCOPY);
  EXPECT_EQ(Big.GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(Big.GetPixel(1, 0), 0xFF000000u);
  EXPECT_EQ(Big.GetPixel(2, 0), 0xFF0000FFu);
  EXPECT_EQ(Big.GetPixel(5, 0), 0xFF0000FFu);
  // Transparent pixels average in premultiplied form.
  TSurface Alpha(2, 1);
  Alpha.SetPixel(0, 0, 0x00000000u);
  Alpha.SetPixel(1, 0, 0xFF00FF00u);
  TSurface One(1, 1);
  TDeviceContext ODC(&One);
  ODC.SetStretchBltMode(TStretchMode::Halftone);
  ODC.StretchSurface(0, 0, 1, 1, Alpha, 0, 0, 2, 1, SRCCOPY);
  // Averaging premultiplied values gives alpha 0x80 and green (0 + 255) / 2 = 0x80.
  EXPECT_EQ(One.GetPixel(0, 0), 0x80008000u);
}

TEST(Blit, AndOrModesKeepThinLinesWhenShrinking) {
  // A one-pixel black line on white survives a 4:1 shrink with AND, and a
  // white line on black with OR; nearest-neighbour may drop either.
  TSurface BlackLine(8, 8), WhiteLine(8, 8, PBlack);
  for (int32_t X = 0; X < 8; ++X) {
    BlackLine.SetPixel(X, 1, PBlack);
    WhiteLine.SetPixel(X, 1, PWhite);
  }
  struct TCase {
    TStretchMode Mode;
    const TSurface* Src;
    uint32_t Row0;
  };
  const std::vector<TCase> Cases = {
      {TStretchMode::BlackOnWhite, &BlackLine, PBlack},
      {TStretchMode::WhiteOnBlack, &WhiteLine, PWhite},
      {TStretchMode::ColorOnColor, &BlackLine, PWhite},  // samples rows 2 and 6
  };
  for (const auto& C : Cases) {
    TSurface Dst(2, 2, 0xFF123456u);
    TDeviceContext DDC(&Dst);
    DDC.SetStretchBltMode(C.Mode);
    ASSERT_TRUE(DDC.StretchSurface(0, 0, 2, 2, *C.Src, 0, 0, 8, 8, SRCCOPY));
    EXPECT_EQ(Dst.GetPixel(0, 0), C.Row0) << static_cast<int>(C.Mode);
    EXPECT_EQ(Dst.GetPixel(1, 0), C.Row0) << static_cast<int>(C.Mode);
    // Row 1 covers source rows 4 to 7, which hold no line, so it matches the background.
    EXPECT_EQ(Dst.GetPixel(0, 1), C.Src->GetPixel(0, 7)) << static_cast<int>(C.Mode);
  }
}

TEST(Blit, PatternOperationsUseTheBrushTiles) {
  TSurface Dst(16, 16, 0xFF0000FFu);
  TDeviceContext DDC(&Dst);
  DDC.SelectBrush(MakeHatchBrush(THatchStyle::Horizontal, 0x00FF00));
  DDC.SetBkColor(0x000000);
  ASSERT_TRUE(DDC.PatBlt(0, 0, 16, 16, PATCOPY));
  // Rows 3 and 11 are hatch lines in the foreground green; row 4 gets the background colour set by
  // SetBkColor.
  EXPECT_EQ(Dst.GetPixel(5, 3), 0xFF00FF00u);
  EXPECT_EQ(Dst.GetPixel(5, 11), 0xFF00FF00u);
  EXPECT_EQ(Dst.GetPixel(5, 4), PBlack);
  ASSERT_TRUE(DDC.PatBlt(0, 0, 16, 16, PATINVERT));
  // PATINVERT XORs the pattern onto the destination: green over green gives black, and black over
  // black stays black.
  EXPECT_EQ(Dst.GetPixel(5, 3), PBlack);
  EXPECT_EQ(Dst.GetPixel(5, 4), PBlack);
  ASSERT_TRUE(DDC.PatBlt(0, 0, 16, 16, DSTINVERT));
  EXPECT_EQ(Dst.GetPixel(5, 4), PWhite);
}

TEST(Blit, AlphaBlendComposesOverTheDestination) {
  TSurface Src(2, 1);
  Src.SetPixel(0, 0, 0x80800000u);  // red at half alpha, premultiplied
  Src.SetPixel(1, 0, 0x00000000u);  // transparent
  TSurface Dst(2, 1, 0xFF0000FFu);  // blue
  TDeviceContext DDC(&Dst);
  ASSERT_TRUE(DDC.AlphaBlendSurface(0, 0, 2, 1, Src, 0, 0, 2, 1));
  // The source is premultiplied, so each channel is src + dst * (1 - 128/255): red stays 0x80 and
  // blue becomes 255 * 127/255 = 0x7F.
  EXPECT_EQ(Dst.GetPixel(0, 0), 0xFF80007Fu);
  EXPECT_EQ(Dst.GetPixel(1, 0), 0xFF0000FFu);
}

TEST(Blit, HugeRectanglesOnlyWorkOnTheVisiblePart) {
  TSurface Src(2, 2, 0xFF00FF00u), Dst(50, 50);
  TDeviceContext DDC(&Dst);
  DDC.SetStretchBltMode(TStretchMode::Halftone);
  // A width of 2000000000 times the source width of 2 is already beyond the int32 range. The test
  // only requires the 50 x 50 visible part to be filled, and the call to succeed.
  ASSERT_TRUE(DDC.StretchSurface(-1000000000, -1000000000, 2000000000, 2000000000, Src, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(Dst.GetPixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(Dst.GetPixel(49, 49), 0xFF00FF00u);
  TSurface Big(3000, 3000, 0xFF00FF00u), Small(4, 4);
  TDeviceContext SDC(&Small);
  SDC.SetStretchBltMode(TStretchMode::Halftone);
  // The reverse case: a 3000 x 3000 source area averaged down into only 16 destination pixels must
  // still give the flat source colour.
  ASSERT_TRUE(SDC.StretchSurface(0, 0, 4, 4, Big, 0, 0, 3000, 3000, SRCCOPY));
  EXPECT_EQ(Small.GetPixel(3, 3), 0xFF00FF00u);
}

}  // namespace
}  // namespace qd
