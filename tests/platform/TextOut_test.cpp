#include "platform/TextOut.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dib.h"
#include "platform/FontOutline.h"
#include "platform/Png.h"
#include "platform/support/FontTestSupport.h"

namespace qd {
namespace {

constexpr TColor White = 0xFFFFFF;
constexpr TColor Black = 0x000000;
constexpr TColor Red = 0x0000FF;
constexpr TColor Blue = 0xFF0000;

using TPixels = std::set<std::pair<int32_t, int32_t>>;

struct TCanvas {
  explicit TCanvas(int32_t W = 240, int32_t H = 120) : Surface(W, H), DC(&Surface) {
    DC.SetBkMode(TBkMode::Transparent);
  }
  TColor At(int32_t X, int32_t Y) const { return PixelToColor(Surface.GetPixel(X, Y)); }
  TPixels Painted() const {
    TPixels S;
    for (int32_t Y = 0; Y < Surface.GetHeight(); ++Y)
      for (int32_t X = 0; X < Surface.GetWidth(); ++X)
        if (At(X, Y) != White) S.insert({X, Y});
    return S;
  }
  TSurface Surface;
  TDeviceContext DC;
};

TPixels Shifted(const TPixels& P, int32_t DX, int32_t DY) {
  TPixels S;
  for (const auto& [X, Y] : P) S.insert({X + DX, Y + DY});
  return S;
}

TRect Bounds(const TPixels& P) {
  TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& [X, Y] : P) {
    R.Left = std::min(R.Left, X);
    R.Top = std::min(R.Top, Y);
    R.Right = std::max(R.Right, X + 1);
    R.Bottom = std::max(R.Bottom, Y + 1);
  }
  return R;
}

class TextOutput : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }

  static TFontHandle Font(const std::string& Face = "Arial", int32_t Height = -40, int32_t Escapement = 0,
                          bool Underline = false, bool StrikeOut = false) {
    TLogFont LF;
    LF.lfFaceName = Face;
    LF.lfHeight = Height;
    LF.lfEscapement = Escapement;
    LF.lfUnderline = Underline;
    LF.lfStrikeOut = StrikeOut;
    TFontHandle F = CreateFontIndirect(LF);
    EXPECT_NE(F, nullptr);
    return F;
  }

  // The pixels a text paints on a fresh canvas with the given alignment.
  static TPixels Draw(const TFontObject& F, int32_t X, int32_t Y, std::u16string_view Text, uint32_t Align = 0,
                      std::span<const int32_t> Dx = {}) {
    TCanvas C;
    C.DC.SetTextAlign(Align);
    EXPECT_TRUE(ExtTextOut(C.DC, F, X, Y, 0, nullptr, Text, Dx));
    return C.Painted();
  }
};

TEST_F(TextOutput, DrawsInsideTheCellBoxInTheTextColour) {
  const TFontHandle F = Font();
  const TTextMetric& TM = F->GetTextMetrics();
  const std::u16string Text = u"Hg";
  const int32_t W = F->GetTextExtent(Text).Width;
  TCanvas C;
  C.DC.SetTextColor(Blue);
  ASSERT_TRUE(TextOut(C.DC, *F, 20, 10, Text));
  const TPixels P = C.Painted();
  ASSERT_FALSE(P.empty());
  const TRect B = Bounds(P);
  EXPECT_GE(B.Left, 20);
  EXPECT_LE(B.Right, 20 + W);
  EXPECT_GE(B.Top, 10);
  EXPECT_LE(B.Bottom, 10 + TM.tmHeight);
  // The H reaches about the cap height above the baseline, the g its
  // descender below it.
  const int32_t Baseline = 10 + TM.tmAscent;
  EXPECT_LT(B.Top, Baseline - TM.tmAscent / 2);
  EXPECT_GT(B.Bottom, Baseline + TM.tmDescent / 2);
  // Aliased: every pixel is the text colour or untouched.
  for (const auto& [X, Y] : P) EXPECT_EQ(C.At(X, Y), Blue);
  // The context's tools are put back.
  EXPECT_EQ(C.DC.GetBrush().Style, TBrushStyle::Solid);
  EXPECT_EQ(C.DC.GetBrush().Color, White);
  EXPECT_EQ(C.DC.GetPolyFillMode(), TPolyFillMode::Alternate);
  EXPECT_EQ(C.DC.GetSaveDepth(), 0);
}

TEST_F(TextOutput, NothingIsDrawnOutsideTheClip) {
  const TFontHandle F = Font();
  struct TCase {
    const char* Name;
    std::vector<TRect> Clip;
  };
  const std::vector<TCase> Cases = {
      {"left part", {{0, 0, 45, 120}}},
      {"a band", {{0, 20, 240, 35}}},
      {"two boxes", {{10, 0, 30, 60}, {60, 30, 90, 120}}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    TCanvas C;
    const TRegion Clip = TRegion::FromRects(K.Clip.data(), int32_t(K.Clip.size()));
    C.DC.SelectClipRgn(&Clip);
    C.DC.SetBkMode(TBkMode::Opaque);
    C.DC.SetBkColor(Red);
    ASSERT_TRUE(TextOut(C.DC, *F, 5, 5, std::u16string_view(u"Clipped text")));
    const TPixels P = C.Painted();
    EXPECT_FALSE(P.empty());
    for (const auto& [X, Y] : P) EXPECT_TRUE(Clip.ContainsPoint(X, Y)) << X << "," << Y;
  }
}

TEST_F(TextOutput, AlignmentMovesTheTextByItsWidthAndMetrics) {
  const TFontHandle F = Font("Times New Roman", -30);
  const TTextMetric& TM = F->GetTextMetrics();
  const std::u16string Text = u"Align";
  const int32_t W = F->GetTextExtent(Text).Width;
  const TPixels Reference = Draw(*F, 100, 40, Text, taLeft | taTop);
  ASSERT_FALSE(Reference.empty());
  struct TCase {
    uint32_t Align;
    int32_t DX, DY;  // how far the text moves against left-top alignment
  };
  const std::vector<TCase> Cases = {
      {taCenter | taTop, -(W / 2), 0},
      {taRight | taTop, -W, 0},
      {taLeft | taBaseline, 0, -TM.tmAscent},
      {taLeft | taBottom, 0, -TM.tmHeight},
      {taRight | taBottom, -W, -TM.tmHeight},
      {taCenter | taBaseline, -(W / 2), -TM.tmAscent},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Align);
    EXPECT_EQ(Draw(*F, 100, 40, Text, C.Align), Shifted(Reference, C.DX, C.DY));
  }
  // The cell corners follow the same placement.
  TCanvas C;
  C.DC.SetTextAlign(taRight | taBaseline);
  TPointF Corners[4];
  GetTextCellCorners(C.DC, *F, 100, 40, Text, {}, Corners);
  EXPECT_EQ(Corners[0].X, 100 - W);
  EXPECT_EQ(Corners[0].Y, 40 - TM.tmAscent);
  EXPECT_EQ(Corners[2].X, 100);
  EXPECT_EQ(Corners[2].Y, 40 + TM.tmDescent);
}

TEST_F(TextOutput, OpaqueBackgroundFillsTheCellBoxExactly) {
  const TFontHandle F = Font("Courier New", -24);
  const std::u16string Text = u"Box";
  const TTextExtent E = F->GetTextExtent(Text);
  TCanvas C;
  C.DC.SetBkMode(TBkMode::Opaque);
  C.DC.SetBkColor(Red);
  C.DC.SetTextColor(Black);
  ASSERT_TRUE(TextOut(C.DC, *F, 30, 20, Text));
  TPixels Box;
  for (int32_t Y = 20; Y < 20 + E.Height; ++Y)
    for (int32_t X = 30; X < 30 + E.Width; ++X) Box.insert({X, Y});
  EXPECT_EQ(C.Painted(), Box);
  size_t Ink = 0;
  for (const auto& [X, Y] : Box) {
    const TColor V = C.At(X, Y);
    EXPECT_TRUE(V == Red || V == Black);
    Ink += V == Black;
  }
  EXPECT_GT(Ink, 0u);
  EXPECT_LT(Ink, Box.size() / 2);
  // In transparent mode the background stays.
  TCanvas T;
  ASSERT_TRUE(TextOut(T.DC, *F, 30, 20, Text));
  EXPECT_EQ(T.Painted().size(), Ink);
}

TEST_F(TextOutput, OptionsFillAndClipToTheRectangle) {
  const TFontHandle F = Font();
  const TRect R{20, 10, 70, 40};
  TCanvas C;
  C.DC.SetBkColor(Red);
  ASSERT_TRUE(ExtTextOut(C.DC, *F, 25, 15, etoOpaque | etoClipped, &R, std::u16string_view(u"Wide text")));
  const TPixels P = C.Painted();
  for (const auto& [X, Y] : P) {
    EXPECT_TRUE(X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom) << X << "," << Y;
  }
  size_t Filled = 0, Ink = 0;
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
    for (int32_t X = R.Left; X < R.Right; ++X) {
      Filled += C.At(X, Y) == Red;
      Ink += C.At(X, Y) == Black;
    }
  EXPECT_EQ(Filled + Ink, size_t(R.Width() * R.Height()));  // the opaque option fills in transparent mode too
  EXPECT_GT(Ink, 0u);
  EXPECT_FALSE(C.DC.HasClipRgn());  // the clip is put back
  // Without the options the rectangle is ignored.
  TCanvas D;
  ASSERT_TRUE(ExtTextOut(D.DC, *F, 25, 15, 0, &R, std::u16string_view(u"Wide text")));
  EXPECT_GT(Bounds(D.Painted()).Right, R.Right);
}

TEST_F(TextOutput, AdvancesFromDxPlaceEachCharacter) {
  const TFontHandle F = Font("Liberation Serif", -30);
  const int32_t Dx[] = {40, 25, 33};
  TPixels Expected;
  int32_t X = 10;
  const std::u16string Text = u"AbCd";
  for (size_t I = 0; I < Text.size(); ++I) {
    const TPixels One = Draw(*F, X, 20, Text.substr(I, 1));
    Expected.insert(One.begin(), One.end());
    X += I < 3 ? Dx[I] : 0;
  }
  // The character past the end of Dx sits after the last given advance.
  EXPECT_EQ(Draw(*F, 10, 20, Text, 0, Dx), Expected);
  // Without Dx the characters take their own advances.
  TPixels Own;
  X = 10;
  for (size_t I = 0; I < Text.size(); ++I) {
    const TPixels One = Draw(*F, X, 20, Text.substr(I, 1));
    Own.insert(One.begin(), One.end());
    X += F->GetCharAdvance(Text[I]);
  }
  EXPECT_EQ(Draw(*F, 10, 20, Text), Own);
  // Right alignment measures the Dx advances.
  const int32_t Sum = 40 + 25 + 33 + F->GetCharAdvance(U'd');
  EXPECT_EQ(Draw(*F, 10 + Sum, 20, Text, taRight, Dx), Expected);
}

TEST_F(TextOutput, UpdatingTheCurrentPositionContinuesTheText) {
  const TFontHandle F = Font("Arial", -28);
  TCanvas C;
  C.DC.SetTextAlign(taUpdateCP | taBaseline);
  C.DC.MoveTo(15, 50);
  ASSERT_TRUE(TextOut(C.DC, *F, 999, 999, std::u16string_view(u"con")));
  EXPECT_EQ(C.DC.GetCurrentPosition(), (TPoint{15 + F->GetTextExtent(std::u16string_view(u"con")).Width, 50}));
  ASSERT_TRUE(TextOut(C.DC, *F, 999, 999, std::u16string_view(u"tinued")));
  EXPECT_EQ(C.DC.GetCurrentPosition(), (TPoint{15 + F->GetTextExtent(std::u16string_view(u"continued")).Width, 50}));
  EXPECT_EQ(C.Painted(), Draw(*F, 15, 50, u"continued", taBaseline));
  // Right alignment moves the position back by the width; centre keeps it.
  TCanvas R;
  R.DC.SetTextAlign(taUpdateCP | taRight);
  R.DC.MoveTo(200, 10);
  TextOut(R.DC, *F, 0, 0, std::u16string_view(u"ab"));
  EXPECT_EQ(R.DC.GetCurrentPosition(), (TPoint{200 - F->GetTextExtent(std::u16string_view(u"ab")).Width, 10}));
  R.DC.SetTextAlign(taUpdateCP | taCenter);
  const TPoint Before = R.DC.GetCurrentPosition();
  TextOut(R.DC, *F, 0, 0, std::u16string_view(u"ab"));
  EXPECT_EQ(R.DC.GetCurrentPosition(), Before);
}

TEST_F(TextOutput, EscapementTurnsTheText) {
  const std::u16string Text = u"Turned";
  const TFontHandle Flat = Font("Arial", -30);
  const int32_t W = Flat->GetTextExtent(Text).Width;
  const TTextMetric& TM = Flat->GetTextMetrics();
  struct TCase {
    int32_t Escapement;
    TRect Cell;  // the turned cell box of text at (120, 120), baseline alignment
  };
  const std::vector<TCase> Cases = {
      {900, {120 - TM.tmAscent, 120 - W, 120 + TM.tmDescent, 120}},    // upwards, tops to the left
      {-900, {120 - TM.tmDescent, 120, 120 + TM.tmAscent, 120 + W}},   // downwards (same as 2700)
      {1800, {120 - W, 120 - TM.tmDescent, 120, 120 + TM.tmAscent}},   // upside down, leftwards
      {3600 + 1800, {120 - W, 120 - TM.tmDescent, 120, 120 + TM.tmAscent}},
  };
  const TRect FlatBox = Bounds(Draw(*Flat, 60, 60, Text, taBaseline));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Escapement);
    TCanvas K(240, 240);
    K.DC.SetTextAlign(taBaseline);
    ASSERT_TRUE(TextOut(K.DC, *Font("Arial", -30, C.Escapement), 120, 120, Text));
    const TPixels P = K.Painted();
    ASSERT_FALSE(P.empty());
    const TRect B = Bounds(P);
    EXPECT_GE(B.Left, C.Cell.Left);
    EXPECT_LE(B.Right, C.Cell.Right);
    EXPECT_GE(B.Top, C.Cell.Top);
    EXPECT_LE(B.Bottom, C.Cell.Bottom);
    // The ink keeps its size, turned.
    const bool Quarter = C.Escapement % 1800 != 0;
    EXPECT_NEAR(B.Width(), Quarter ? FlatBox.Height() : FlatBox.Width(), 1);
    EXPECT_NEAR(B.Height(), Quarter ? FlatBox.Width() : FlatBox.Height(), 1);
  }
  // At 45 degrees the text climbs to the right.
  TCanvas K(240, 240);
  K.DC.SetTextAlign(taBaseline);
  ASSERT_TRUE(TextOut(K.DC, *Font("Arial", -30, 450), 40, 200, Text));
  const TRect B = Bounds(K.Painted());
  EXPECT_GT(B.Right - 40, W / 2);
  EXPECT_GT(200 - B.Top, W / 2);
}

TEST_F(TextOutput, UnderlineAndStrikeOutSpanTheText) {
  const std::u16string Text = u"a  b";  // the blanks leave a gap only the lines cross
  const TFontHandle Plain = Font("Arial", -40);
  const TFontHandle Lined = Font("Arial", -40, 0, true, true);
  const int32_t W = Plain->GetTextExtent(Text).Width;
  const TPixels A = Draw(*Plain, 10, 10, Text);
  const TPixels B = Draw(*Lined, 10, 10, Text);
  EXPECT_TRUE(std::includes(B.begin(), B.end(), A.begin(), A.end()));
  // Rows painted across the whole width: one below the baseline, one above.
  const int32_t Baseline = 10 + Plain->GetTextMetrics().tmAscent;
  std::vector<int32_t> FullRows;
  for (int32_t Y = 10; Y < 10 + Plain->GetTextMetrics().tmHeight; ++Y) {
    bool Full = true;
    for (int32_t X = 10; X < 10 + W && Full; ++X) Full = B.count({X, Y}) != 0;
    if (Full) FullRows.push_back(Y);
  }
  ASSERT_FALSE(FullRows.empty());
  EXPECT_TRUE(std::any_of(FullRows.begin(), FullRows.end(), [&](int32_t Y) { return Y >= Baseline; }));
  EXPECT_TRUE(std::any_of(FullRows.begin(), FullRows.end(), [&](int32_t Y) { return Y < Baseline - 5; }));
  for (const auto& [X, Y] : B) EXPECT_TRUE(X >= 10 && X < 10 + W) << X;
}

TEST_F(TextOutput, FollowsTheLogicalOrigin) {
  const TFontHandle F = Font("DejaVu Sans", -20);
  TCanvas C;
  C.DC.SetWindowOrg(-30, 10);
  ASSERT_TRUE(TextOut(C.DC, *F, 5, 25, std::u16string_view(u"Origin")));
  EXPECT_EQ(C.Painted(), Draw(*F, 35, 15, u"Origin"));
}

TEST_F(TextOutput, Utf8AndUtf16DrawTheSame) {
  const TFontHandle F = Font("DejaVu Sans", -24);
  TCanvas A, B;
  ASSERT_TRUE(TextOut(A.DC, *F, 5, 5, std::string_view("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC")));
  ASSERT_TRUE(TextOut(B.DC, *F, 5, 5, std::u16string_view(u"Gr\u00F6\u00DFe \u20AC")));
  EXPECT_FALSE(A.Painted().empty());
  EXPECT_EQ(A.Painted(), B.Painted());
}

// ---------------------------------------------------------------- small text

// One glyph's coverage as FreeType renders it (antialiased, unhinted), and
// ours, over the same pixels: Ref[y][x] 0 .. 255, Ours[y][x] 0 or 1; and
// FreeType's monochrome rendering of it (its bi-level rasterizer, with its
// own dropout control), Mono[y][x] 0 or 1.
// FreeType's own face of the file our font object reads, opened directly
// (not through our font layer) so that its renderings are a reference.
struct TFreeTypeFace {
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  explicit TFreeTypeFace(const TFontObject& F) {
    EXPECT_EQ(FT_Init_FreeType(&Lib), 0);
    if (Lib != nullptr) {
      EXPECT_EQ(FT_New_Face(Lib, F.GetFilePath().c_str(), F.GetFaceIndex(), &Face), 0) << F.GetFilePath();
    }
  }
  ~TFreeTypeFace() {
    if (Face != nullptr) FT_Done_Face(Face);
    if (Lib != nullptr) FT_Done_FreeType(Lib);
  }
  TFreeTypeFace(const TFreeTypeFace&) = delete;
  TFreeTypeFace& operator=(const TFreeTypeFace&) = delete;
};

struct TGlyphCompare {
  char32_t Code = 0;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // the FreeType bitmap's place
  std::vector<std::vector<int32_t>> Ref, Ours, Mono;
};

// Draws Text with the face at Em pixels (and lfWidth Width) through
// ExtTextOut and renders the same glyphs at the same size and pen positions
// with FreeType itself (antialiased, unhinted: the outlines as they are).
std::vector<TGlyphCompare> CompareWithFreeType(const std::string& Face, int32_t Em, std::u16string_view Text,
                                               int32_t Width = 0) {
  std::vector<TGlyphCompare> Out;
  TLogFont LF;
  LF.lfFaceName = Face;
  LF.lfHeight = -Em;
  LF.lfWidth = Width;
  const TFontHandle F = CreateFontIndirect(LF);
  EXPECT_NE(F, nullptr);
  if (!F) return Out;
  // Each character advances 3 pixels more than its own advance, so that no
  // glyph's pixels reach into the box of the next one.
  constexpr int32_t X0 = 4, Baseline = 20, Gap = 3;
  std::vector<int32_t> Dx;
  for (char16_t Ch : Text) Dx.push_back(F->GetCharAdvance(Ch) + Gap);
  TCanvas C(160, 40);
  C.DC.SetTextAlign(taBaseline);
  EXPECT_TRUE(ExtTextOut(C.DC, *F, X0, Baseline, 0, nullptr, Text, Dx));

  const TFreeTypeFace Reference(*F);
  const FT_Face FTFace = Reference.Face;
  if (FTFace == nullptr) return Out;
  // The em our font object scales to, in 26.6 pixels.
  const double EmPixels = F->GetScaleY() * FTFace->units_per_EM;
  EXPECT_NEAR(EmPixels, Em, 0.01);
  // A narrowed font: FreeType scales these faces to whole pixels to the em,
  // so the glyphs are loaded as wide as the whole width above ours and
  // narrowed to ours.
  const double WidthEm = Width == 0 ? EmPixels : F->GetScaleX() * FTFace->units_per_EM;
  const double WholeWidthEm = Width == 0 ? EmPixels : std::ceil(WidthEm - 1e-9);
  EXPECT_EQ(FT_Set_Char_Size(FTFace, static_cast<FT_F26Dot6>(std::lround(WholeWidthEm * 64)),
                             static_cast<FT_F26Dot6>(std::lround(EmPixels * 64)), 72, 72),
            0);
  FT_Matrix Narrow;
  Narrow.xx = static_cast<FT_Fixed>(std::lround(WidthEm / WholeWidthEm * 65536.0));
  Narrow.yy = 0x10000;
  Narrow.xy = Narrow.yx = 0;
  FT_Set_Transform(FTFace, &Narrow, nullptr);
  int32_t Pen = X0;
  for (char16_t Ch : Text) {
    TGlyphCompare G;
    G.Code = Ch;
    EXPECT_EQ(FT_Load_Char(FTFace, Ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(FT_Render_Glyph(FTFace->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& B = FTFace->glyph->bitmap;
    G.Left = Pen + FTFace->glyph->bitmap_left;
    G.Top = Baseline - FTFace->glyph->bitmap_top;
    G.Width = static_cast<int32_t>(B.width);
    G.Height = static_cast<int32_t>(B.rows);
    G.Ref.assign(size_t(G.Height), std::vector<int32_t>(size_t(G.Width), 0));
    G.Ours = G.Ref;
    for (int32_t Y = 0; Y < G.Height; ++Y)
      for (int32_t X = 0; X < G.Width; ++X) {
        G.Ref[size_t(Y)][size_t(X)] = B.buffer[Y * B.pitch + X];
        G.Ours[size_t(Y)][size_t(X)] = C.At(G.Left + X, G.Top + Y) != White ? 1 : 0;
      }
    G.Mono.assign(size_t(G.Height), std::vector<int32_t>(size_t(G.Width), 0));
    EXPECT_EQ(FT_Load_Char(FTFace, Ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(FT_Render_Glyph(FTFace->glyph, FT_RENDER_MODE_MONO), 0);
    {
      const FT_Bitmap& M = FTFace->glyph->bitmap;
      const int32_t DX = Pen + FTFace->glyph->bitmap_left - G.Left, DY = Baseline - FTFace->glyph->bitmap_top - G.Top;
      for (int32_t Y = 0; Y < int32_t(M.rows); ++Y)
        for (int32_t X = 0; X < int32_t(M.width); ++X)
          if ((M.buffer[Y * M.pitch + X / 8] >> (7 - X % 8)) & 1) {
            const int32_t GX = X + DX, GY = Y + DY;
            if (GX >= 0 && GY >= 0 && GX < G.Width && GY < G.Height) G.Mono[size_t(GY)][size_t(GX)] = 1;
          }
    }
    Out.push_back(std::move(G));
    Pen += F->GetCharAdvance(Ch) + Gap;
  }
  return Out;
}

std::string Picture(const TGlyphCompare& G) {
  std::string S;
  for (int32_t Y = 0; Y < G.Height; ++Y) {
    for (int32_t X = 0; X < G.Width; ++X) S += " .:-=+*#%@"[G.Ref[size_t(Y)][size_t(X)] * 9 / 255];
    S += "   ";
    for (int32_t X = 0; X < G.Width; ++X) S += G.Ours[size_t(Y)][size_t(X)] ? '#' : '.';
    S += '\n';
  }
  return S;
}

// The pieces of ink (8-connected) and the holes in it (4-connected blank
// areas that do not reach the box's edge) of a glyph box.
std::pair<int32_t, int32_t> PiecesAndHoles(const std::vector<std::vector<int32_t>>& Ink) {
  const int32_t H = static_cast<int32_t>(Ink.size()), W = H > 0 ? static_cast<int32_t>(Ink[0].size()) : 0;
  std::vector<std::vector<int32_t>> Seen(size_t(H), std::vector<int32_t>(size_t(W), 0));
  int32_t Pieces = 0, Holes = 0;
  for (int32_t Y0 = 0; Y0 < H; ++Y0)
    for (int32_t X0 = 0; X0 < W; ++X0) {
      if (Seen[size_t(Y0)][size_t(X0)]) continue;
      const bool On = Ink[size_t(Y0)][size_t(X0)] != 0;
      bool Edge = false;
      std::vector<std::pair<int32_t, int32_t>> Stack{{X0, Y0}};
      Seen[size_t(Y0)][size_t(X0)] = 1;
      while (!Stack.empty()) {
        const auto [X, Y] = Stack.back();
        Stack.pop_back();
        Edge = Edge || X == 0 || Y == 0 || X == W - 1 || Y == H - 1;
        for (int32_t DY = -1; DY <= 1; ++DY)
          for (int32_t DX = -1; DX <= 1; ++DX) {
            if (!On && DX != 0 && DY != 0) continue;
            const int32_t NX = X + DX, NY = Y + DY;
            if (NX < 0 || NY < 0 || NX >= W || NY >= H || Seen[size_t(NY)][size_t(NX)]) continue;
            if ((Ink[size_t(NY)][size_t(NX)] != 0) != On) continue;
            Seen[size_t(NY)][size_t(NX)] = 1;
            Stack.push_back({NX, NY});
          }
      }
      if (On) ++Pieces;
      else if (!Edge) ++Holes;
    }
  return {Pieces, Holes};
}

TEST_F(TextOutput, SmallTextKeepsTheStrokesFreeTypeDraws) {
  // At 8 to 12 pixels to the em the bars and bowls of "e" and "c" are
  // thinner than a pixel.  Where FreeType covers a pixel by a quarter or
  // more, its glyph is drawn: ours is in no more pieces than that, closes a
  // counter where that has one (the bar of the "e"), and we ink no pixel
  // the glyph does not touch.  And we ink about as many pixels as
  // FreeType's own bi-level rendering, within a third of them: not every
  // pixel the glyph touches (about twice as many), nor only those it
  // covers whole.
  constexpr int32_t Quarter = 64;
  for (const char* Face : {"Arial", "DejaVu Sans", "Times New Roman"})
    for (int32_t Em : {8, 9, 10, 11, 12}) {
      SCOPED_TRACE(std::string(Face) + " at " + std::to_string(Em) + " px");
      for (const TGlyphCompare& G : CompareWithFreeType(Face, Em, u"ece")) {
        SCOPED_TRACE(std::string("FreeType | ours:\n") + Picture(G));
        std::vector<std::vector<int32_t>> RefInk = G.Ref;
        int32_t Ours = 0;
        for (int32_t Y = 0; Y < G.Height; ++Y)
          for (int32_t X = 0; X < G.Width; ++X) {
            int32_t& R = RefInk[size_t(Y)][size_t(X)];
            if (G.Ours[size_t(Y)][size_t(X)] != 0) {
              ++Ours;
              EXPECT_GT(R, 0) << "ink at " << X << "," << Y << " off the glyph";
            }
            R = R >= Quarter ? 1 : 0;
          }
        const auto [RefPieces, RefHoles] = PiecesAndHoles(RefInk);
        const auto [OurPieces, OurHoles] = PiecesAndHoles(G.Ours);
        EXPECT_GT(Ours, 0);
        int32_t Mono = 0;
        for (const std::vector<int32_t>& Row : G.Mono) Mono += int32_t(std::count(Row.begin(), Row.end(), 1));
        EXPECT_GT(Mono, 0);
        EXPECT_LE(std::abs(Ours - Mono), std::max(2, Mono / 3)) << Ours << " pixels inked, FreeType's monochrome "
                                                                << Mono;
        EXPECT_LE(OurPieces, RefPieces);
        if (RefHoles > 0) {
          EXPECT_GT(OurHoles, 0) << "the counter is open";
        }
      }
    }
}

// A context that fills the glyphs of every size up to 64 pixels to the em
// with dropout control, as text was filled before glyphs too small to read
// were filled by coverage.
class TDropoutContext : public TDeviceContext {
public:
  using TDeviceContext::TDeviceContext;
  bool FillTinyGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) override {
    return FillGlyphPolyPolygonF(Points, Counts, PolyCount);
  }
};

TEST_F(TextOutput, CondensedTextKeepsItsStrokes) {
  // Text 6 to 12 pixels high narrowed to 0.4 or 0.6 of its width (a width
  // factor, or a small lfWidth as metafiles pass it on) has stems far
  // thinner than a pixel in letters tall enough to read.  It keeps its
  // strokes by dropout control, as text of its height does: the same
  // pixels as a context filling every glyph that way and, glyph by glyph
  // against FreeType's renderings as in the test above, at most one piece
  // more than FreeType's, its counters closed, and about as many pixels as
  // FreeType's monochrome rendering.  Filled by coverage, its strokes
  // would break into dots.
  struct TCase {
    const char* Face;
    int32_t Em;
    double Narrow;  // of the face's own average width; 0: lfWidth Width
    int32_t Width;
  };
  std::vector<TCase> Cases = {{"Arial", 12, 0.0, 2}};
  for (const char* Face : {"Arial", "DejaVu Sans", "Times New Roman"})
    for (int32_t Em : {6, 8, 10, 12})
      for (double Narrow : {0.4, 0.6}) Cases.push_back({Face, Em, Narrow, 0});
  constexpr int32_t Quarter = 64;
  for (const TCase& K : Cases) {
    int32_t Width = K.Width;
    if (K.Narrow > 0)
      Width = std::max(1, int32_t(std::lround(K.Narrow * Font(K.Face, -K.Em)->GetTextMetrics().tmAveCharWidth)));
    SCOPED_TRACE(std::string(K.Face) + " at " + std::to_string(K.Em) + " px, lfWidth " + std::to_string(Width));
    const TFontHandle F = [&] {
      TLogFont LF;
      LF.lfFaceName = K.Face;
      LF.lfHeight = -K.Em;
      LF.lfWidth = Width;
      return CreateFontIndirect(LF);
    }();
    ASSERT_NE(F, nullptr);
    const std::u16string_view Text = u"Condensed NOTES 1:50, see detail B";
    TCanvas Ours(480, 40);
    TSurface Surface(480, 40);
    TDropoutContext Dropouts(&Surface);
    Dropouts.SetBkMode(TBkMode::Transparent);
    ASSERT_TRUE(ExtTextOut(Ours.DC, *F, 2, 30, 0, nullptr, Text));
    ASSERT_TRUE(ExtTextOut(Dropouts, *F, 2, 30, 0, nullptr, Text));
    EXPECT_FALSE(Ours.Painted().empty());
    bool Same = true;
    for (int32_t Y = 0; Y < Surface.GetHeight(); ++Y)
      for (int32_t X = 0; X < Surface.GetWidth(); ++X)
        Same = Same && Ours.Surface.GetPixel(X, Y) == Surface.GetPixel(X, Y);
    EXPECT_TRUE(Same) << "not the pixels of dropout control";

    for (const TGlyphCompare& G : CompareWithFreeType(K.Face, K.Em, u"ece", Width)) {
      SCOPED_TRACE(std::string("FreeType | ours:\n") + Picture(G));
      std::vector<std::vector<int32_t>> RefInk = G.Ref;
      for (int32_t Y = 0; Y < G.Height; ++Y)
        for (int32_t X = 0; X < G.Width; ++X) {
          int32_t& R = RefInk[size_t(Y)][size_t(X)];
          if (G.Ours[size_t(Y)][size_t(X)] != 0) {
            EXPECT_GT(R, 0) << "ink at " << X << "," << Y << " off the glyph";
          }
          R = R >= Quarter ? 1 : 0;
        }
      const auto [RefPieces, RefHoles] = PiecesAndHoles(RefInk);
      const auto [OurPieces, OurHoles] = PiecesAndHoles(G.Ours);
      EXPECT_LE(OurPieces, RefPieces + 1);
      if (RefHoles > 0) {
        EXPECT_GT(OurHoles, 0) << "the counter is open";
      }
      int32_t OurInk = 0, Mono = 0;
      for (int32_t Y = 0; Y < G.Height; ++Y) {
        OurInk += int32_t(std::count(G.Ours[size_t(Y)].begin(), G.Ours[size_t(Y)].end(), 1));
        Mono += int32_t(std::count(G.Mono[size_t(Y)].begin(), G.Mono[size_t(Y)].end(), 1));
      }
      EXPECT_LE(std::abs(OurInk - Mono), std::max(2, Mono / 3))
          << OurInk << " pixels inked, FreeType's monochrome " << Mono;
    }
  }
}

// ---------------------------------------------------------------- tiny text

// A block of lines of text drawn twice over the same pixels: through
// ExtTextOut, and by FreeType's anti-aliased rendering of the same glyphs
// (unhinted, the outlines as they are) at the same pen positions, the
// glyphs' coverages added up to full in each pixel (as a renderer's glyph
// mask holds them; never less than the area the glyphs cover there).  The
// glyphs of a line stand at their exact advances summed and rounded to
// whole pixels, as the drawing layer places them.
struct TTextBlock {
  int32_t Width = 0, Height = 0;
  double Em = 0.0;            // pixels to the em
  int32_t Pitch = 0;          // pixels from one baseline to the next: the cell
  std::vector<int32_t> Ours;  // 0 or 1, rows top-down
  std::vector<double> Ref;    // 0 .. 1
  double OurInk() const {
    double S = 0;
    for (int32_t V : Ours) S += V;
    return S;
  }
  double RefInk() const {
    double S = 0;
    for (double V : Ref) S += V;
    return S;
  }
};

TTextBlock DrawTextBlock(const std::string& Face, int32_t LfHeight, const std::vector<std::u16string>& Lines) {
  TTextBlock B;
  TLogFont LF;
  LF.lfFaceName = Face;
  LF.lfHeight = LfHeight;
  const TFontHandle F = CreateFontIndirect(LF);
  EXPECT_NE(F, nullptr);
  if (!F) return B;
  const TTextMetric& TM = F->GetTextMetrics();
  B.Pitch = std::max(1, TM.tmHeight);
  constexpr int32_t Margin = 4;
  std::vector<std::vector<int32_t>> Pens(Lines.size());
  int32_t Widest = 0;
  for (size_t L = 0; L < Lines.size(); ++L) {
    double X = 0.0;
    for (char16_t Ch : Lines[L]) {
      Pens[L].push_back(static_cast<int32_t>(std::lround(X)));
      X += F->GetCharAdvanceF(Ch);
    }
    Pens[L].push_back(static_cast<int32_t>(std::lround(X)));
    Widest = std::max(Widest, Pens[L].back());
  }
  B.Width = Widest + 2 * Margin + TM.tmMaxCharWidth;
  B.Height = B.Pitch * static_cast<int32_t>(Lines.size()) + 2 * Margin + TM.tmHeight;
  TCanvas C(B.Width, B.Height);
  C.DC.SetTextAlign(taBaseline);
  auto Baseline = [&](size_t L) { return Margin + TM.tmAscent + static_cast<int32_t>(L) * B.Pitch; };
  for (size_t L = 0; L < Lines.size(); ++L) {
    std::vector<int32_t> Dx;
    for (size_t I = 0; I + 1 < Pens[L].size(); ++I) Dx.push_back(Pens[L][I + 1] - Pens[L][I]);
    EXPECT_TRUE(ExtTextOut(C.DC, *F, Margin, Baseline(L), 0, nullptr, std::u16string_view(Lines[L]), Dx));
  }
  B.Ours.assign(size_t(B.Width) * size_t(B.Height), 0);
  for (int32_t Y = 0; Y < B.Height; ++Y)
    for (int32_t X = 0; X < B.Width; ++X) B.Ours[size_t(Y) * size_t(B.Width) + size_t(X)] = C.At(X, Y) != White;

  B.Ref.assign(B.Ours.size(), 0.0);
  const TFreeTypeFace Reference(*F);
  const FT_Face FTFace = Reference.Face;
  if (FTFace == nullptr) return B;
  // FreeType scales these faces to whole pixels to the em: the glyphs are
  // loaded at the whole size above ours and scaled down to ours.
  B.Em = F->GetScaleY() * FTFace->units_per_EM;
  const double WholeEm = std::ceil(B.Em);
  EXPECT_EQ(FT_Set_Char_Size(FTFace, 0, static_cast<FT_F26Dot6>(WholeEm * 64), 72, 72), 0);
  FT_Matrix Scale;
  Scale.xx = Scale.yy = static_cast<FT_Fixed>(std::lround(B.Em / WholeEm * 65536.0));
  Scale.xy = Scale.yx = 0;
  FT_Set_Transform(FTFace, &Scale, nullptr);
  for (size_t L = 0; L < Lines.size(); ++L)
    for (size_t I = 0; I < Lines[L].size(); ++I) {
      EXPECT_EQ(FT_Load_Char(FTFace, Lines[L][I], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      EXPECT_EQ(FT_Render_Glyph(FTFace->glyph, FT_RENDER_MODE_NORMAL), 0);
      const FT_Bitmap& G = FTFace->glyph->bitmap;
      const int32_t Left = Margin + Pens[L][I] + FTFace->glyph->bitmap_left;
      const int32_t Top = Baseline(L) - FTFace->glyph->bitmap_top;
      for (int32_t Y = 0; Y < int32_t(G.rows); ++Y)
        for (int32_t X = 0; X < int32_t(G.width); ++X) {
          const int32_t PX = Left + X, PY = Top + Y;
          if (PX < 0 || PY < 0 || PX >= B.Width || PY >= B.Height) continue;
          double& R = B.Ref[size_t(PY) * size_t(B.Width) + size_t(PX)];
          R = std::min(1.0, R + G.buffer[Y * G.pitch + X] / 255.0);
        }
    }
  return B;
}

// Writes the blocks one under the other, ours in black on the left and
// FreeType's in grey on the right, Zoom times enlarged, to
// <build>/test-output/pictures/<Name>.png for people to look at.
void SavePicture(const std::vector<TTextBlock>& Blocks, const std::string& Name, int32_t Zoom) {
  constexpr int32_t Gap = 8;
  int32_t W = 0, H = 0;
  for (const TTextBlock& B : Blocks) {
    W = std::max(W, 2 * B.Width + Gap);
    H += B.Height;
  }
  TSurface S(W * Zoom, H * Zoom);
  int32_t Top = 0;
  for (const TTextBlock& B : Blocks) {
    for (int32_t Y = 0; Y < B.Height; ++Y)
      for (int32_t X = 0; X < B.Width; ++X) {
        const size_t I = size_t(Y) * size_t(B.Width) + size_t(X);
        const uint32_t Grey = 255u - static_cast<uint32_t>(std::lround(B.Ref[I] * 255.0));
        const uint32_t Ours = B.Ours[I] != 0 ? 0xFF000000u : 0xFFFFFFFFu;
        const uint32_t Ref = 0xFF000000u | Grey << 16 | Grey << 8 | Grey;
        for (int32_t ZY = 0; ZY < Zoom; ++ZY)
          for (int32_t ZX = 0; ZX < Zoom; ++ZX) {
            S.SetPixel(X * Zoom + ZX, (Top + Y) * Zoom + ZY, Ours);
            S.SetPixel((B.Width + Gap + X) * Zoom + ZX, (Top + Y) * Zoom + ZY, Ref);
          }
      }
    Top += B.Height;
  }
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "pictures";
  std::filesystem::create_directories(Dir);
  const std::vector<uint8_t> Bytes = EncodePng(TDib::FromSurface(S, 24));
  std::ofstream Out(Dir / (Name + ".png"), std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  EXPECT_TRUE(Out.good());
}

// The area a text's glyphs cover, in square pixels: the sum of the signed
// areas of their outlines flattened within a thousandth of a pixel (glyph
// contours wind one way round their ink and the other way round their
// counters, and do not overlap).
double InkArea(const TFontObject& F, std::u16string_view Text) {
  const TOutlineTransform T = F.GetGlyphTransform();
  double Area = 0.0;
  for (char16_t Ch : Text) {
    std::vector<TPointF> Points;
    std::vector<int32_t> Counts;
    FlattenGlyphContours(F.GetGlyphShapeByIndex(F.GetGlyphIndex(Ch))->Contours, T, 0.001, Points, Counts);
    size_t Off = 0;
    for (int32_t N : Counts) {
      for (int32_t I = 0; I < N; ++I) {
        const TPointF& A = Points[Off + size_t(I)];
        const TPointF& B = Points[Off + size_t((I + 1) % N)];
        Area += (A.X * B.Y - B.X * A.Y) / 2.0;
      }
      Off += size_t(N);
    }
  }
  return std::fabs(Area);
}

TEST_F(TextOutput, TinyTextIsNoDarkerThanItsInk) {
  // Lines of text one to three pixels high (the cell, lfHeight > 0, or the
  // em, lfHeight < 0; a cell of one pixel is the smallest font), stacked a
  // cell apart: the letters cannot be told apart at these sizes.  The block
  // comes out no darker than the glyphs' area, but for the rounding of each
  // line to whole pixels, nor than FreeType's anti-aliased rendering of
  // them (whose coverages, cut to whole 255ths, come a few hundredths
  // short of the area), and keeps at least half of its ink (the text does
  // not vanish).
  const std::vector<std::u16string> Lines = {
      u"The quick brown fox jumps over the lazy dog 0123456789",
      u"Pack my box with five dozen liquor jugs, said Zoe (2.5 mm)",
      u"SECTION A-A: WELD ALL ROUND, BREAK SHARP EDGES 0.2x45",
      u"sphinx of black quartz, judge my vow; 17 x M8 bolts",
      u"How vexingly quick daft zebras jump! 3/4\" NPT thread",
      u"GENERAL NOTES: DIMENSIONS IN MILLIMETRES UNLESS STATED",
  };
  std::vector<TTextBlock> Blocks;
  for (const char* Face : {"Arial", "DejaVu Sans", "Times New Roman"})
    for (int32_t Height : {1, -1, 2, -2, 3, -3}) {
      TTextBlock B = DrawTextBlock(Face, Height, Lines);
      const double Area = double(B.Width) * double(B.Height);
      SCOPED_TRACE(std::string(Face) + ", lfHeight " + std::to_string(Height) + " (" + std::to_string(B.Em) +
                   " px to the em): ink share " + std::to_string(B.OurInk() / Area) + ", FreeType's " +
                   std::to_string(B.RefInk() / Area));
      EXPECT_GT(B.RefInk(), 10.0);
      double Ink = 0.0;
      for (const std::u16string& L : Lines) Ink += InkArea(*Font(Face, Height), L);
      const double Rounding = 0.5 * double(Lines.size());
      EXPECT_LE(B.OurInk(), Ink + Rounding) << "the glyphs' area " << Ink;
      EXPECT_LE(B.OurInk(), 1.05 * B.RefInk() + Rounding);
      EXPECT_GE(B.OurInk(), 0.5 * B.RefInk());
      Blocks.push_back(std::move(B));
    }
  SavePicture(Blocks, "tiny_text", 3);
}

TEST_F(TextOutput, ShortTinyTextsKeepTheirInk) {
  // Single words and short strings one to three pixels high, each drawn in
  // its own call, as labels on a drawing seen whole are: most cover less
  // than a pixel in each row and a pixel or a few in all.  Each inks its
  // glyphs' area rounded to whole pixels (a string of half a pixel's ink
  // or more does not vanish), and what FreeType's anti-aliased rendering
  // of it inks within a factor of two and half a pixel.
  const std::vector<std::u16string> Texts = {u"NOTE", u"A-A", u"Typ.", u"2x M8", u"Scale 1:50", u"Detail B",
                                             u"see", u"Rev. C", u"i", u"mm"};
  std::vector<TTextBlock> Blocks;
  for (const char* Face : {"Arial", "DejaVu Sans", "Times New Roman"})
    for (int32_t Height : {1, -1, 2, -2, 3, -3})
      for (const std::u16string& Text : Texts) {
        TTextBlock B = DrawTextBlock(Face, Height, {Text});
        const double Ref = B.RefInk(), Ours = B.OurInk(), Area = InkArea(*Font(Face, Height), Text);
        SCOPED_TRACE(std::string(Face) + ", lfHeight " + std::to_string(Height) + " (" + std::to_string(B.Em) +
                     " px to the em), text " + std::to_string(&Text - Texts.data()) + ": " + std::to_string(Ours) +
                     " pixels inked, the glyphs' area " + std::to_string(Area) + ", FreeType's ink " +
                     std::to_string(Ref));
        // The glyphs are filled flattened within three hundredths of a
        // pixel, which takes a little of their area.
        EXPECT_NEAR(Ours, Area, 0.5 + 0.03 * Area);
        if (Area >= 0.52) {
          EXPECT_GT(Ours, 0.0) << "the text vanished";
        }
        EXPECT_LE(Ours, 2.0 * Ref + 0.5);
        EXPECT_GE(Ours, 0.5 * Ref - 0.5);
        Blocks.push_back(std::move(B));
      }
  SavePicture(Blocks, "tiny_words", 4);
}

TEST_F(TextOutput, DegenerateCallsDrawNothingAndSucceed) {
  const TFontHandle F = Font();
  TCanvas C;
  C.DC.SetBkMode(TBkMode::Opaque);
  EXPECT_TRUE(TextOut(C.DC, *F, 10, 10, std::u16string_view()));
  EXPECT_TRUE(TextOut(C.DC, *F, -100000, 50, std::u16string_view(u"far away")));
  EXPECT_TRUE(TextOut(C.DC, *F, INT32_MAX, INT32_MIN, std::u16string_view(u"far away")));
  EXPECT_TRUE(C.Painted().empty());
  // A context without a surface keeps its state and draws nothing.
  TDeviceContext Bare;
  EXPECT_TRUE(TextOut(Bare, *F, 10, 10, std::u16string_view(u"nowhere")));
  // Huge fonts are clipped to the surface like everything else.
  TCanvas H(64, 64);
  ASSERT_TRUE(TextOut(H.DC, *Font("Arial", -100000), 0, 0, std::u16string_view(u"W")));
}

}  // namespace
}  // namespace qd
