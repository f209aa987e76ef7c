/*
 * Tests the font layer against the pinned Liberation and DejaVu faces. It covers face enumeration,
 * matching, and substitution of Windows face names, with text metrics checked against numbers read
 * from the same face files through FreeType. It also covers sharing and caching of font objects by
 * description, thread-safe creation, advances and extents of UTF-8 and UTF-16 text, and glyph
 * outlines with their scaling and slant. Finally it tests the helpers that build native contour
 * records from raw points, convert cubics to quadratics, and flatten contours. Make builds handles
 * through CreateFontIndirect, and TFreeTypeFace supplies the independent reference values.
 */
#include "platform/Fonts.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/support/FontTestSupport.h"

namespace qd {
namespace {

// Prefixes that every enumerated file path must start with; they are also used to open face files
// directly for reference numbers.
const std::string LiberationDir = "/usr/share/fonts/truetype/liberation2/";
const std::string DejaVuDir = "/usr/share/fonts/truetype/dejavu/";

// The font layer reads fontconfig's configuration once per process, so the
// test fonts are pinned as the program starts, before the first test of
// any suite looks a font up (this suite sets nothing itself).
TEST(TestFontsPinned, BeforeTheFirstTestOfTheProgram) {
  // The test stops here if the variable is unset, since a null pointer cannot be compared as a
  // string.
  const char* File = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(std::string(File), std::string(QD_SOURCE_DIR) + "/tests/fonts/fonts.conf");
}

class Fonts : public ::testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }

  // Only the face, height, weight, italic flag and pitch-and-family are set; every other TLogFont
  // field keeps its default. A failed creation is reported with the face name but still returns
  // null, so callers assert before use.
  static TFontHandle Make(const std::string& Face, int32_t Height, int32_t Weight = 0, bool Italic = false,
                          uint8_t PitchAndFamily = 0) {
    TLogFont LF;
    LF.lfFaceName = Face;
    LF.lfHeight = Height;
    LF.lfWeight = Weight;
    LF.lfItalic = Italic;
    LF.lfPitchAndFamily = PitchAndFamily;
    TFontHandle F = CreateFontIndirect(LF);
    EXPECT_NE(F, nullptr) << Face;
    return F;
  }
};

// With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string FileName(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

// The face file read with FreeType directly, for the numbers the font layer
// must agree with.
class TFreeTypeFace {
public:
  // Each instance opens its own FreeType library and face. Failures are only reported, so callers
  // check Face before reading from it.
  explicit TFreeTypeFace(const std::string& Path) {
    EXPECT_EQ(FT_Init_FreeType(&Library), 0);
    EXPECT_EQ(FT_New_Face(Library, Path.c_str(), 0, &Face), 0) << Path;
  }
  ~TFreeTypeFace() {
    // The face is released before the library it was opened from.
    if (Face) FT_Done_Face(Face);
    FT_Done_FreeType(Library);
  }
  // Each accessor returns the face's table, or null when the face has none; callers assert before
  // dereferencing.
  TT_OS2* OS2() const { return static_cast<TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2)); }
  TT_HoriHeader* HHea() const { return static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(Face, FT_SFNT_HHEA)); }
  FT_Face Face = nullptr;

private:
  FT_Library Library = nullptr;
};

// Rounded to nearest, halves to even (the default floating-point mode).
int32_t RoundEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// ---------------------------------------------------------------------------
// Installed faces and matching

TEST_F(Fonts, TheTestConfigurationShowsOnlyThePinnedFaces) {
  // With no family argument, every face of the configuration is listed.
  const std::vector<TFontFaceInfo> All = EnumFontFaces();
  std::set<std::string> Families, DejaVuFiles;
  for (const TFontFaceInfo& I : All) {
    // rfind with a start position of 0 only matches at the front, so this is a starts-with test.
    const bool InLiberation = I.FilePath.rfind(LiberationDir, 0) == 0;
    const bool InDejaVu = I.FilePath.rfind(DejaVuDir, 0) == 0;
    EXPECT_TRUE(InLiberation || InDejaVu) << I.FilePath;
    if (InDejaVu) DejaVuFiles.insert(FileName(I.FilePath));
    Families.insert(I.Family);
    EXPECT_TRUE(I.Scalable) << I.FullName;
    EXPECT_EQ(I.Format, TFontFormat::TrueType) << I.FullName;
    // Fixed pitch must hold exactly for the families whose name contains "Mono", and for no
    // others.
    EXPECT_EQ(I.FixedPitch, I.Family.find("Mono") != std::string::npos) << I.FullName;
  }
  EXPECT_EQ(Families, (std::set<std::string>{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Liberation Mono",
                                              "Liberation Sans", "Liberation Serif"}));
  EXPECT_EQ(DejaVuFiles, (std::set<std::string>{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                                 "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf"}));
  // The list is ordered by family, then by style name.
  EXPECT_TRUE(std::is_sorted(All.begin(), All.end(), [](const TFontFaceInfo& A, const TFontFaceInfo& B) {
    return std::tie(A.Family, A.Style) < std::tie(B.Family, B.Style);
  }));
}

TEST_F(Fonts, EnumeratesTheStylesOfOneFamily) {
  // Family names compare without regard to case or blanks.
  const std::vector<TFontFaceInfo> Sans = EnumFontFaces("liberation  SANS");
  // The four files of the family come back, in the style order checked by the previous test.
  ASSERT_EQ(Sans.size(), 4u);
  struct TExpect {
    std::string Style, FullName, File;
    int32_t Weight;
    bool Italic;
  };
  const std::vector<TExpect> Expected = {
      {"Bold", "Liberation Sans Bold", "LiberationSans-Bold.ttf", 700, false},
      {"Bold Italic", "Liberation Sans Bold Italic", "LiberationSans-BoldItalic.ttf", 700, true},
      {"Italic", "Liberation Sans Italic", "LiberationSans-Italic.ttf", 400, true},
      {"Regular", "Liberation Sans", "LiberationSans-Regular.ttf", 400, false},
  };
  for (size_t I = 0; I < Expected.size(); ++I) {
    EXPECT_EQ(Sans[I].Family, "Liberation Sans");
    EXPECT_EQ(Sans[I].Style, Expected[I].Style);
    EXPECT_EQ(Sans[I].FullName, Expected[I].FullName);
    EXPECT_EQ(FileName(Sans[I].FilePath), Expected[I].File);
    EXPECT_EQ(Sans[I].Weight, Expected[I].Weight) << Expected[I].Style;
    EXPECT_EQ(Sans[I].Italic, Expected[I].Italic) << Expected[I].Style;
    EXPECT_EQ(Sans[I].FaceIndex, 0);
  }
  // An unknown family yields an empty list rather than an error.
  EXPECT_TRUE(EnumFontFaces("No Such Family").empty());
}

TEST_F(Fonts, MatchesFacesAndSubstitutesTheWindowsOnes) {
  // Substituted tells whether the requested name was replaced by another family; SimulatedItalic
  // tells whether italic is produced by slanting an upright file.
  struct TCase {
    std::string Face;
    int32_t Weight;
    bool Italic;
    uint8_t PitchAndFamily;
    std::string File;  // the face file chosen
    bool Substituted, SimulatedItalic;
  };
  // The pinned DejaVu files include no italic or oblique ones, so an italic request that lands on
  // DejaVu, such as Verdana or DejaVu Serif bold italic, keeps the upright file and simulates the
  // slant.
  const std::vector<TCase> Cases = {
      {"Arial", 0, false, 0, "LiberationSans-Regular.ttf", true, false},
      {"ARIAL", 400, false, 0, "LiberationSans-Regular.ttf", true, false},
      {"Arial", 700, false, 0, "LiberationSans-Bold.ttf", true, false},
      {"Arial", 700, true, 0, "LiberationSans-BoldItalic.ttf", true, false},
      {"Helvetica", 0, true, 0, "LiberationSans-Italic.ttf", true, false},
      {"Calibri", 0, false, 0, "LiberationSans-Regular.ttf", true, false},
      {"Arial Narrow", 0, false, 0, "LiberationSans-Regular.ttf", true, false},
      {"Times New Roman", 0, false, 0, "LiberationSerif-Regular.ttf", true, false},
      {"Times New Roman", 900, false, 0, "LiberationSerif-Bold.ttf", true, false},
      {"Cambria", 0, false, 0, "LiberationSerif-Regular.ttf", true, false},
      {"Courier New", 0, false, 0, "LiberationMono-Regular.ttf", true, false},
      {"Courier", 0, false, 0, "LiberationMono-Regular.ttf", true, false},
      {"Consolas", 700, false, 0, "LiberationMono-Bold.ttf", true, false},
      {"Tahoma", 0, false, 0, "DejaVuSans.ttf", true, false},
      {"Verdana", 0, true, 0, "DejaVuSans.ttf", true, true},
      {"Symbol", 0, false, 0, "DejaVuSans.ttf", true, false},
      {"Wingdings", 0, false, 0, "DejaVuSans.ttf", true, false},
      {"SimSun", 0, false, 0, "DejaVuSans.ttf", true, false},
      {"MS Gothic", 0, false, 0, "DejaVuSans.ttf", true, false},
      // Unknown faces take the default of their pitch and family.
      {"No Such Face", 0, false, 0, "LiberationSans-Regular.ttf", true, false},
      {"No Such Face", 0, false, FIXED_PITCH | FF_DONTCARE, "LiberationMono-Regular.ttf", true, false},
      {"No Such Face", 0, false, VARIABLE_PITCH | FF_MODERN, "LiberationMono-Regular.ttf", true, false},
      {"No Such Face", 0, false, VARIABLE_PITCH | FF_ROMAN, "LiberationSerif-Regular.ttf", true, false},
      {"", 0, false, 0, "LiberationSans-Regular.ttf", true, false},
      // Installed faces are used as they are, by family or by full name.
      {"Liberation Serif", 0, true, 0, "LiberationSerif-Italic.ttf", false, false},
      {"dejavu sans mono", 700, false, 0, "DejaVuSansMono-Bold.ttf", false, false},
      {"DejaVu Serif", 700, true, 0, "DejaVuSerif-Bold.ttf", false, true},
      {"Liberation Sans Bold", 0, false, 0, "LiberationSans-Bold.ttf", false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Face + " weight " + std::to_string(C.Weight) + (C.Italic ? " italic" : ""));
    // Height -20 is an em height of 20 pixels; the size plays no part in which file is chosen.
    const TFontHandle F = Make(C.Face, -20, C.Weight, C.Italic, C.PitchAndFamily);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(FileName(F->GetFilePath()), C.File);
    EXPECT_EQ(F->IsSubstituted(), C.Substituted);
    EXPECT_EQ(F->SimulatesItalic(), C.SimulatedItalic);
    EXPECT_FALSE(F->SimulatesBold());  // every pinned family has a bold face
    // tmItalic follows the request, whether the italic comes from a file or is simulated.
    EXPECT_EQ(F->GetTextMetrics().tmItalic, C.Italic);
  }
}

TEST_F(Fonts, SubstituteListsFollowTheTableAndThePitch) {
  using TList = std::vector<std::string>;
  // A table entry lists its own substitutes first and then a fallback family, with the face name
  // compared without case or blanks.
  EXPECT_EQ(GetFaceSubstitutes("courier  NEW", 0), (TList{"Liberation Mono", "DejaVu Sans Mono"}));
  EXPECT_EQ(GetFaceSubstitutes("Arial Narrow", 0), (TList{"Liberation Sans Narrow", "Liberation Sans", "DejaVu Sans"}));
  EXPECT_EQ(GetFaceSubstitutes("Tahoma", 0), (TList{"DejaVu Sans", "Liberation Sans"}));
  // A face of the table keeps its substitutes whatever the pitch and family.
  EXPECT_EQ(GetFaceSubstitutes("Arial", FIXED_PITCH | FF_ROMAN), (TList{"Liberation Sans", "DejaVu Sans"}));
  // An unknown face falls back by pitch and family: FIXED_PITCH picks the monospaced pair and
  // FF_ROMAN the serif pair.
  EXPECT_EQ(GetFaceSubstitutes("Unknown", FIXED_PITCH), (TList{"Liberation Mono", "DejaVu Sans Mono"}));
  EXPECT_EQ(GetFaceSubstitutes("Unknown", VARIABLE_PITCH | FF_ROMAN), (TList{"Liberation Serif", "DejaVu Serif"}));
  // An empty name takes the sans pair, as an unknown face of default pitch does.
  EXPECT_EQ(GetFaceSubstitutes("", 0), (TList{"Liberation Sans", "DejaVu Sans"}));
}

TEST_F(Fonts, NarrowSubstituteIsCondensedUnlessAWidthIsGiven) {
  const TFontHandle Arial = Make("Arial", -100);
  const TFontHandle Narrow = Make("Arial Narrow", -100);
  // Arial Narrow maps to Liberation Sans condensed horizontally: X scales by 0.82 of the vertical
  // scale, and the vertical scale matches plain Arial.
  EXPECT_DOUBLE_EQ(Narrow->GetScaleX(), 0.82 * Narrow->GetScaleY());
  EXPECT_DOUBLE_EQ(Narrow->GetScaleY(), Arial->GetScaleY());
  // The average width is Arial's scaled by 0.82 and rounded half to even.
  EXPECT_EQ(Narrow->GetTextMetrics().tmAveCharWidth, RoundEven(Arial->GetTextMetrics().tmAveCharWidth * 0.82));
  EXPECT_LT(Narrow->GetTextExtent(std::string_view("Narrow text")).Width,
            Arial->GetTextExtent(std::string_view("Narrow text")).Width);
  // An explicit average width is met whatever the face.
  for (const char* Face : {"Arial", "Arial Narrow", "Courier New"}) {
    TLogFont LF;
    LF.lfFaceName = Face;
    LF.lfHeight = -100;
    LF.lfWidth = 30;
    const TFontHandle F = CreateFontIndirect(LF);
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->GetTextMetrics().tmAveCharWidth, 30) << Face;
    EXPECT_EQ(F->GetTextMetrics().tmHeight - F->GetTextMetrics().tmInternalLeading, 100) << Face;
  }
}

// ---------------------------------------------------------------------------
// Metrics

TEST_F(Fonts, MetricsOfLiberationSansAgreeWithTheFaceFile) {
  // The same file that the layer substitutes for Liberation Sans is read through FreeType for the
  // reference tables.
  const TFreeTypeFace FT(LiberationDir + "LiberationSans-Regular.ttf");
  ASSERT_NE(FT.Face, nullptr);
  const TT_OS2* OS2 = FT.OS2();
  const TT_HoriHeader* HHea = FT.HHea();
  ASSERT_NE(OS2, nullptr);
  ASSERT_NE(HHea, nullptr);
  const double Units = FT.Face->units_per_EM;
  const double WinA = OS2->usWinAscent, WinD = OS2->usWinDescent;
  // The heights cover negative em heights and positive cell heights, from a single pixel up to
  // 5472.
  for (const int32_t Height : {-2048, -100, -13, -1, 1, 37, 100, 5472}) {
    SCOPED_TRACE("height " + std::to_string(Height));
    const TFontHandle F = Make("Liberation Sans", Height);
    ASSERT_NE(F, nullptr);
    const TTextMetric& TM = F->GetTextMetrics();
    const TOutlineTextMetric& OTM = F->GetOutlineTextMetrics();
    // A negative height fixes the em, so S = -Height / unitsPerEm; a positive height fixes the
    // cell, so S = Height / (winAscent + winDescent). For example, -100 on a 2048-unit em gives S
    // = 100 / 2048.
    const double S = Height < 0 ? -Height / Units : Height / (WinA + WinD);
    EXPECT_DOUBLE_EQ(F->GetScaleY(), S);
    EXPECT_EQ(TM.tmAscent + TM.tmDescent, TM.tmHeight);
    if (Height > 0) {
      // A cell height must come out exactly, so tmHeight equals the request with no rounding
      // drift.
      EXPECT_EQ(TM.tmHeight, Height);
    } else {
      EXPECT_EQ(TM.tmHeight - TM.tmInternalLeading, -Height);  // the em height
    }
    EXPECT_EQ(TM.tmHeight - TM.tmInternalLeading, RoundEven(Units * S));
    // Ascent uses the Windows ascent of the OS/2 table, scaled and rounded half to even.
    EXPECT_EQ(TM.tmAscent, RoundEven(WinA * S));
    EXPECT_EQ(TM.tmAveCharWidth, RoundEven(OS2->xAvgCharWidth * S));
    EXPECT_EQ(TM.tmMaxCharWidth, RoundEven(HHea->advance_Width_Max * S));
    // The external leading is the hhea line gap less the amount by which the Windows ascent plus
    // descent exceeds the hhea ascender minus descender. It is then scaled, rounded and clamped at
    // zero.
    EXPECT_EQ(TM.tmExternalLeading,
              std::max(0, RoundEven((HHea->Line_Gap - ((WinA + WinD) - (HHea->Ascender - HHea->Descender))) * S)));
    EXPECT_EQ(OTM.otmEMSquare, FT.Face->units_per_EM);
    // The outline metrics keep the typographic values of the OS/2 table apart from the Mac ones of
    // the hhea table.
    EXPECT_EQ(OTM.otmAscent, RoundEven(OS2->sTypoAscender * S));
    EXPECT_EQ(OTM.otmDescent, RoundEven(OS2->sTypoDescender * S));
    EXPECT_EQ(OTM.otmMacAscent, RoundEven(HHea->Ascender * S));
    EXPECT_EQ(OTM.otmMacDescent, RoundEven(HHea->Descender * S));
  }
}

TEST_F(Fonts, MetricsAtTheEmSizeAreTheFaceUnits) {
  // Liberation Sans shares Arial's metrics: at an em of 2048 units every
  // value is in font units.
  const TFontHandle F = Make("Arial", -2048);
  const TTextMetric& TM = F->GetTextMetrics();
  // The height is 1854 + 434 = 2288; of that, 2288 - 2048 = 240 lies above the em as internal
  // leading.
  EXPECT_EQ(TM.tmAscent, 1854);
  EXPECT_EQ(TM.tmDescent, 434);
  EXPECT_EQ(TM.tmHeight, 2288);
  EXPECT_EQ(TM.tmInternalLeading, 240);
  EXPECT_EQ(TM.tmExternalLeading, 67);
  EXPECT_EQ(F->GetCharAdvance(U'A'), 1366);
  EXPECT_EQ(F->GetCharAdvance(U' '), 569);
  EXPECT_EQ(F->GetOutlineTextMetrics().otmpFullName, "Liberation Sans");
  EXPECT_EQ(F->GetOutlineTextMetrics().otmpFamilyName, "Liberation Sans");
  EXPECT_EQ(F->GetOutlineTextMetrics().otmPanoseNumber.bFamilyType, 2);
  // The underscore lies below the baseline and the strikeout above it.
  EXPECT_LT(F->GetOutlineTextMetrics().otmsUnderscorePosition, 0);
  EXPECT_GT(F->GetOutlineTextMetrics().otmsStrikeoutPosition, 0);
}

TEST_F(Fonts, DescribesWeightPitchFamilyAndCharacters) {
  struct TCase {
    std::string Face;
    int32_t Weight;
    int32_t tmWeight;
    uint8_t PitchAndFamily;
  };
  // TMPF_FIXED_PITCH is set for proportional faces and clear for monospaced ones, following GDI's
  // TEXTMETRIC convention. All the faces here are TrueType vector faces, with a family taken from
  // the face.
  const std::vector<TCase> Cases = {
      {"Liberation Sans", 0, 400, TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS},
      {"Liberation Sans", 700, 700, TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_SWISS},
      {"Liberation Serif", 0, 400, TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_ROMAN},
      {"Liberation Mono", 0, 400, TMPF_VECTOR | TMPF_TRUETYPE | FF_MODERN},
      {"DejaVu Sans Mono", 700, 700, TMPF_VECTOR | TMPF_TRUETYPE | FF_MODERN},
      {"DejaVu Serif", 0, 400, TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE | FF_ROMAN},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Face);
    const TTextMetric& TM = Make(C.Face, -20, C.Weight)->GetTextMetrics();
    EXPECT_EQ(TM.tmWeight, C.tmWeight);
    EXPECT_EQ(TM.tmPitchAndFamily, C.PitchAndFamily);
    EXPECT_LE(TM.tmFirstChar, uint32_t(' '));
    EXPECT_GE(TM.tmLastChar, uint32_t(0x20AC));  // the euro sign is in every pinned face
    EXPECT_EQ(TM.tmBreakChar, uint32_t(' '));
    // With no charset requested, the metrics report ANSI_CHARSET.
    EXPECT_EQ(TM.tmCharSet, ANSI_CHARSET);
    EXPECT_FALSE(TM.tmUnderlined);
    EXPECT_FALSE(TM.tmStruckOut);
  }
  TLogFont LF;
  LF.lfFaceName = "Arial";
  // A zero height asks for the default em height, which is checked below against
  // DefaultFontEmHeight.
  LF.lfHeight = 0;  // the default size
  LF.lfUnderline = LF.lfStrikeOut = true;
  // The requested charset is reported back as it is, and so are the underline and strikeout flags.
  LF.lfCharSet = SHIFTJIS_CHARSET;
  const TFontHandle F = CreateFontIndirect(LF);
  ASSERT_NE(F, nullptr);
  const TTextMetric& TM = F->GetTextMetrics();
  EXPECT_EQ(TM.tmHeight - TM.tmInternalLeading, DefaultFontEmHeight);
  EXPECT_TRUE(TM.tmUnderlined);
  EXPECT_TRUE(TM.tmStruckOut);
  EXPECT_EQ(TM.tmCharSet, SHIFTJIS_CHARSET);
}

TEST_F(Fonts, ExtremeSizesGiveSaneMetrics) {
  // Heights and widths are pushed to the int32 limits, with extreme escapement and weight as well.
  // The metrics must stay non-negative and consistent, and the glyph 'O' must still give its two
  // contours.
  for (const int32_t Height : {INT_MIN, INT_MAX, -1000000000, 1}) {
    for (const int32_t Width : {0, INT_MIN, INT_MAX}) {
      SCOPED_TRACE(std::to_string(Height) + " x " + std::to_string(Width));
      TLogFont LF;
      LF.lfFaceName = "Arial";
      LF.lfHeight = Height;
      LF.lfWidth = Width;
      LF.lfEscapement = INT_MIN;
      LF.lfWeight = INT_MAX;
      const TFontHandle F = CreateFontIndirect(LF);
      ASSERT_NE(F, nullptr);
      const TTextMetric& TM = F->GetTextMetrics();
      EXPECT_GE(TM.tmHeight, 0);
      EXPECT_GE(TM.tmAscent, 0);
      EXPECT_GE(TM.tmDescent, 0);
      EXPECT_EQ(TM.tmAscent + TM.tmDescent, TM.tmHeight);
      EXPECT_GE(TM.tmAveCharWidth, 0);
      EXPECT_GE(F->GetCharAdvance(U'W'), 0);
      EXPECT_GE(F->GetTextExtent(std::string_view("WWWW")).Width, 0);
      TGlyphOutline G;
      F->GetGlyphOutline(U'O', G);
      EXPECT_EQ(G.Contours.size(), 2u);
    }
  }
}

// ---------------------------------------------------------------------------
// Sharing

TEST_F(Fonts, FaceNamesAreKeptWhole) {
  // The name carries UTF-8 umlauts and is longer than the 31 characters of a classic face-name
  // field.
  const std::string Long = "A Face Name Far Longer Than Thirty-One Characters, With Umlauts \xC3\xA4\xC3\xB6";
  const TFontHandle F = Make(Long, -12);
  // The stored face name is the full string, not a cut to a fixed length.
  EXPECT_EQ(F->GetLogFont().lfFaceName, Long);
  EXPECT_NE(Make(Long + "2", -12), F);  // names differing past 31 characters are different fonts
}

TEST_F(Fonts, EqualDescriptionsShareOneObject) {
  const TFontHandle A = Make("Arial", -24);
  EXPECT_EQ(Make("Arial", -24), A);
  EXPECT_EQ(Make("arial", -24), A);  // face names compare without case or blanks
  // Blanks inside the name are dropped before comparing, so " A rial" describes the same font as
  // "Arial".
  EXPECT_EQ(Make(" A rial", -24), A);
  EXPECT_NE(Make("Arial", -25), A);
  // A positive 24 is a cell height, a different description from the em height -24.
  EXPECT_NE(Make("Arial", 24), A);
  EXPECT_NE(Make("Arial", -24, 700), A);
  EXPECT_NE(Make("Arial", -24, 0, true), A);
  EXPECT_NE(Make("Helvetica", -24), A);  // same face file, another description
  EXPECT_EQ(Make("Helvetica", -24)->GetFilePath(), A->GetFilePath());
  // Weight 0 is the normal weight.
  EXPECT_EQ(Make("Arial", -24, FW_NORMAL), A);
  TLogFont LF = A->GetLogFont();
  // An escapement of 900 tenths of a degree makes a distinct description, and asking for it again
  // returns the same object.
  LF.lfEscapement = 900;
  const TFontHandle Turned = CreateFontIndirect(LF);
  EXPECT_NE(Turned, A);
  EXPECT_EQ(CreateFontIndirect(LF), Turned);
}

TEST_F(Fonts, TheCacheDropsOnlyFontsNobodyHolds) {
  // FontCacheLimit is a process-wide setting, so it is saved and restored around the test.
  const size_t SavedLimit = FontCacheLimit;
  FontCacheLimit = 16;
  const TFontHandle Held = Make("Liberation Serif", -33);
  // Each of the 200 handles is dropped at the end of its statement, so the cache may evict those
  // fonts.
  for (int32_t H = 1; H <= 200; ++H) Make("Liberation Serif", 1000 + H);
  // The bound is the limit of 16 plus the one font still held.
  EXPECT_LE(GetFontCacheCount(), 17u);
  // The held font survives the evictions, and an equal request returns the very same object.
  EXPECT_EQ(Make("Liberation Serif", -33), Held);
  FontCacheLimit = SavedLimit;
}

TEST_F(Fonts, CreationAndMeasurementAreThreadSafe) {
  // Eight threads each create 40 fonts, alternating two substituted faces with em heights from 10
  // to 49. Each thread records the objects it got and one measured width per font.
  const int32_t Threads = 8, Rounds = 40;
  std::vector<std::vector<const TFontObject*>> Seen(Threads);
  std::vector<std::vector<int32_t>> Widths(Threads);
  std::vector<std::thread> Pool;
  for (int32_t T = 0; T < Threads; ++T) {
    Pool.emplace_back([&, T] {
      for (int32_t R = 0; R < Rounds; ++R) {
        TLogFont LF;
        LF.lfFaceName = R % 2 ? "Times New Roman" : "Courier New";
        LF.lfHeight = -(10 + R);
        const TFontHandle F = CreateFontIndirect(LF);
        // Each thread writes only to its own slot of Seen and Widths, so the vectors need no lock;
        // the join below orders the reads after the writes.
        Seen[size_t(T)].push_back(F.get());
        Widths[size_t(T)].push_back(F->GetTextExtent(std::u16string_view(u"Threads share fonts")).Width);
        TGlyphOutline G;
        F->GetGlyphOutline(U'A' + char32_t(R % 26), G);
      }
    });
  }
  for (std::thread& T : Pool) T.join();
  for (int32_t T = 1; T < Threads; ++T) {
    // Equal object pointers in the same order show that concurrent requests for one description
    // return one shared object.
    EXPECT_EQ(Seen[size_t(T)], Seen[0]);
    EXPECT_EQ(Widths[size_t(T)], Widths[0]);
  }
}

// ---------------------------------------------------------------------------
// Advances and extents

TEST_F(Fonts, TextExtentGrowsWithTheStringAndSumsTheAdvances) {
  const TFontHandle F = Make("Arial", -30);
  int32_t Previous = 0;
  const std::u16string Text = u"Width of text";
  // Each prefix of the text is measured by its extent and by its per-character advances.
  for (size_t N = 1; N <= Text.size(); ++N) {
    const std::u16string_view Part(Text.data(), N);
    const TTextExtent E = F->GetTextExtent(Part);
    std::vector<int32_t> A;
    F->GetCharAdvances(Part, A);
    ASSERT_EQ(A.size(), N);
    int32_t Sum = 0;
    for (int32_t V : A) Sum += V;
    // The extent's width is exactly the sum of the rounded advances.
    EXPECT_EQ(E.Width, Sum);
    // Every character of this text, the space included, has a positive advance, so each longer
    // prefix is strictly wider.
    EXPECT_GT(E.Width, Previous) << N;
    EXPECT_EQ(E.Height, F->GetTextMetrics().tmHeight);
    Previous = E.Width;
  }
  // An empty string has zero width but still the full line height.
  EXPECT_EQ(F->GetTextExtent(std::u16string_view()), (TTextExtent{0, F->GetTextMetrics().tmHeight}));
}

TEST_F(Fonts, Utf8AndUtf16MeasureTheSameCharacters) {
  const TFontHandle F = Make("DejaVu Sans", -40);
  // The literal is split after \x9F so that the hex escape does not swallow the following 'e'.
  const std::string Utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80!";  // Größe € 😀!
  const std::u16string Utf16 = u"Gr\u00F6\u00DFe \u20AC \U0001F600!";
  std::vector<int32_t> A8, A16;
  F->GetCharAdvances(Utf8, A8);
  F->GetCharAdvances(Utf16, A16);
  // The ten characters are G, r, ö, ß, e, space, €, space, the emoji and '!'. The euro sign is
  // index 6.
  EXPECT_EQ(A8.size(), 10u);  // the surrogate pair is one character
  EXPECT_EQ(A8, A16);
  EXPECT_EQ(F->GetTextExtent(Utf8), F->GetTextExtent(Utf16));
  EXPECT_EQ(A8[0], F->GetCharAdvance(U'G'));
  EXPECT_EQ(A8[6], F->GetCharAdvance(U'\u20AC'));
}

TEST_F(Fonts, AdvancesScaleWithTheFontAndAgreeWithTheFaceFile) {
  // Courier New is substituted by Liberation Mono, so that file supplies the reference advance.
  const TFreeTypeFace FT(LiberationDir + "LiberationMono-Regular.ttf");
  ASSERT_NE(FT.Face, nullptr);
  FT_Fixed Units = 0;
  // FT_LOAD_NO_SCALE gives the advance in font units, before any scaling.
  ASSERT_EQ(FT_Get_Advance(FT.Face, FT_Get_Char_Index(FT.Face, 'M'), FT_LOAD_NO_SCALE, &Units), 0);
  for (const int32_t Em : {10, 64, 100, 2048, 5472}) {
    const TFontHandle F = Make("Courier New", -Em);
    // The exact advance is the font-unit advance times the em height over the units per em.
    // GetCharAdvanceF returns it unrounded, and GetCharAdvance returns it rounded half to even.
    const double Exact = double(Units) * Em / FT.Face->units_per_EM;
    EXPECT_DOUBLE_EQ(F->GetCharAdvanceF(U'M'), Exact) << Em;
    EXPECT_EQ(F->GetCharAdvance(U'M'), RoundEven(Exact)) << Em;
    // A fixed-pitch face: every character advances the same.
    for (char32_t C : {U'i', U'W', U' ', U'.', U'\u00E9'}) EXPECT_EQ(F->GetCharAdvance(C), F->GetCharAdvance(U'M'));
    TGlyphOutline G;
    F->GetGlyphOutline(U'M', G);
    EXPECT_DOUBLE_EQ(G.Metrics.AdvanceX, Exact);
    // CellIncX is the rounded cell advance, and AdvanceX is the exact one.
    EXPECT_EQ(G.Metrics.CellIncX, F->GetCharAdvance(U'M'));
  }
}

TEST_F(Fonts, MissingCharactersUseTheMissingGlyphSymbol) {
  const TFontHandle F = Make("Liberation Sans", -100);
  EXPECT_TRUE(F->HasGlyph(U'A'));
  EXPECT_TRUE(F->HasGlyph(U'\u20AC'));
  // The face has no CJK ideographs.
  EXPECT_FALSE(F->HasGlyph(U'\u4E2D'));    // no CJK ideographs in the face
  EXPECT_FALSE(F->HasGlyph(U'\U0001F600'));
  TGlyphOutline A, B;
  // Two different missing characters must give the same outline, namely the face's missing-glyph
  // symbol, with the same advance.
  F->GetGlyphOutline(U'\u4E2D', A);
  F->GetGlyphOutline(U'\u4E2E', B);
  EXPECT_FALSE(A.Contours.empty());
  EXPECT_EQ(A.Contours.size(), B.Contours.size());
  EXPECT_EQ(A.Metrics.AdvanceX, B.Metrics.AdvanceX);
  // The advance of a missing character is the symbol's rounded cell advance.
  EXPECT_EQ(F->GetCharAdvance(U'\u4E2D'), A.Metrics.CellIncX);
}

TEST_F(Fonts, DecodesMalformedTextIntoReplacementCharacters) {
  struct TCase {
    std::string Utf8;
    std::u32string Expected;
  };
  // In every malformed case here, each byte of the bad sequence becomes its own U+FFFD, and
  // decoding resumes at the next byte. For example, C0 80 followed by 'a' gives two replacements
  // and then 'a'; the encoded surrogate gives three.
  const std::vector<TCase> Cases = {
      {"abc", U"abc"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xC0\x80" "a", U"\uFFFD\uFFFDa"},          // overlong
      {"\x80" "b", U"\uFFFDb"},                    // stray continuation byte
      {"\xE2\x82", U"\uFFFD\uFFFD"},               // cut short
      {"\xE2\x82" "c", U"\uFFFD\uFFFDc"},          // cut short before a character
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},     // an encoded surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const TCase& C : Cases) {
    std::vector<char32_t> Out;
    DecodeCodePoints(std::string_view(C.Utf8), Out);
    EXPECT_EQ(std::u32string(Out.begin(), Out.end()), C.Expected) << C.Utf8;
  }
  struct TCase16 {
    std::u16string Utf16;
    std::u32string Expected;
  };
  // A lone surrogate of either kind becomes one U+FFFD. A low surrogate followed by a high one is
  // not a pair, so it gives two replacements.
  const std::vector<TCase16> Cases16 = {
      {u"\xD83D\xDE00", U"\U0001F600"},
      {std::u16string(1, char16_t(0xD83D)) + u"x", U"\uFFFDx"},  // high surrogate alone
      {std::u16string(1, char16_t(0xDE00)), U"\uFFFD"},          // low surrogate alone
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, U"\uFFFD\uFFFD"},
  };
  for (const TCase16& C : Cases16) {
    std::vector<char32_t> Out;
    DecodeCodePoints(std::u16string_view(C.Utf16), Out);
    EXPECT_EQ(std::u32string(Out.begin(), Out.end()), C.Expected);
  }
}

// ---------------------------------------------------------------------------
// Glyph outlines of the faces

double SignedArea(const std::vector<TPointF>& P, size_t First, size_t Count) {
  // Shoelace formula over a closed polygon: the index wraps so the last point joins the first. The
  // result is positive for counterclockwise order with y up; the square (0,0), (1,0), (1,1), (0,1)
  // gives +1.
  double A = 0;
  for (size_t I = 0; I < Count; ++I) {
    const TPointF& U = P[First + I];
    const TPointF& V = P[First + (I + 1) % Count];
    A += U.X * V.Y - V.X * U.Y;
  }
  return A / 2;
}

TEST_F(Fonts, GlyphOutlinesHaveTheContoursOfTheirLetters) {
  struct TCase {
    char32_t Code;
    size_t Contours;
  };
  // O is an outer ring and a hole; B and 8 have an outer ring and two holes; % has two rings plus
  // a slash; the space has no outline at all.
  const std::vector<TCase> Cases = {{U'O', 2}, {U'l', 1}, {U'i', 2}, {U'B', 3}, {U'8', 3}, {U'%', 5}, {U' ', 0}};
  const TFontHandle F = Make("Arial", -2048);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(uint32_t(C.Code)));
    TGlyphOutline G;
    F->GetGlyphOutline(C.Code, G);
    EXPECT_EQ(G.Contours.size(), C.Contours);
    // Even the space, with no contours, has a positive advance.
    EXPECT_GT(G.Metrics.AdvanceX, 0);
    for (const TGlyphContour& K : G.Contours) {
      // The records of a contour lay out its Points in order, so their counts sum to the number of
      // points.
      int32_t Sum = 0;
      for (const TOutlineRecord& R : K.Records) {
        // A spline record is at least one control point and its end.
        EXPECT_GE(R.Count, R.Kind == TOutlineRecordKind::QSpline ? 2 : 1);
        Sum += R.Count;
      }
      EXPECT_EQ(size_t(Sum), K.Points.size());
    }
    if (C.Contours == 0) {
      EXPECT_EQ(G.Metrics.BlackBoxX, 0);
      EXPECT_EQ(G.Metrics.BlackBoxY, 0);
      continue;
    }
    // The black box holds the outline's points in whole units.
    EXPECT_EQ(G.Metrics.GlyphOrigin.X, int32_t(std::floor(G.Metrics.InkLeft)));
    EXPECT_EQ(G.Metrics.GlyphOrigin.Y, int32_t(std::ceil(G.Metrics.InkTop)));
    EXPECT_EQ(G.Metrics.BlackBoxX, int32_t(std::ceil(G.Metrics.InkRight)) - G.Metrics.GlyphOrigin.X);
    EXPECT_EQ(G.Metrics.BlackBoxY, G.Metrics.GlyphOrigin.Y - int32_t(std::floor(G.Metrics.InkBottom)));
  }
}

TEST_F(Fonts, GlyphOutlinesAreTheFaceOutlinesInFontUnitsYUp) {
  // Arial is substituted by Liberation Sans, so that file is read unscaled and unhinted for
  // reference.
  const TFreeTypeFace FT(LiberationDir + "LiberationSans-Regular.ttf");
  ASSERT_NE(FT.Face, nullptr);
  const TFontHandle F = Make("Arial", -2048);  // one logical unit per font unit
  for (char32_t C : {U'O', U'l', U'p', U'g', U'Q', U'&'}) {
    SCOPED_TRACE(std::to_string(uint32_t(C)));
    ASSERT_EQ(FT_Load_Char(FT.Face, C, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_BBox Box;
    // The control box bounds every outline point, off-curve ones included. The ink extents must
    // equal it exactly, so they come from the points rather than from the curves between them.
    FT_Outline_Get_CBox(&FT.Face->glyph->outline, &Box);
    TGlyphOutline G;
    F->GetGlyphOutline(C, G);
    EXPECT_EQ(G.Metrics.InkLeft, double(Box.xMin));
    EXPECT_EQ(G.Metrics.InkRight, double(Box.xMax));
    EXPECT_EQ(G.Metrics.InkBottom, double(Box.yMin));
    EXPECT_EQ(G.Metrics.InkTop, double(Box.yMax));
    EXPECT_EQ(G.Metrics.AdvanceX, double(FT.Face->glyph->advance.x));
    // Each FreeType contour becomes one glyph contour.
    EXPECT_EQ(G.Contours.size(), size_t(FT.Face->glyph->outline.n_contours));
  }
  TGlyphOutline P;
  F->GetGlyphOutline(U'p', P);
  EXPECT_LT(P.Metrics.InkBottom, 0);  // the descender lies below the baseline
}

TEST_F(Fonts, GlyphOutlinesScaleWithTheHeight) {
  TGlyphOutline Small, Large;
  // The heights differ by a factor of 5, so every start point, every record point and the advance
  // scale by exactly 5, within rounding of doubles.
  Make("Times New Roman", -1000)->GetGlyphOutline(U'S', Small);
  Make("Times New Roman", -5000)->GetGlyphOutline(U'S', Large);
  ASSERT_EQ(Small.Contours.size(), Large.Contours.size());
  for (size_t C = 0; C < Small.Contours.size(); ++C) {
    const TGlyphContour &A = Small.Contours[C], &B = Large.Contours[C];
    EXPECT_NEAR(B.Start.X, 5 * A.Start.X, 1e-9);
    EXPECT_NEAR(B.Start.Y, 5 * A.Start.Y, 1e-9);
    ASSERT_EQ(A.Points.size(), B.Points.size());
    for (size_t I = 0; I < A.Points.size(); ++I) {
      EXPECT_NEAR(B.Points[I].X, 5 * A.Points[I].X, 1e-9);
      EXPECT_NEAR(B.Points[I].Y, 5 * A.Points[I].Y, 1e-9);
    }
  }
  EXPECT_NEAR(Large.Metrics.AdvanceX, 5 * Small.Metrics.AdvanceX, 1e-9);
}

TEST_F(Fonts, TheInnerContourOfORunsAgainstTheOuter) {
  TGlyphOutline G;
  // The contours are flattened with the identity transform and a tolerance of 0.01. P receives all
  // points, and N the point count of each contour in turn.
  Make("Arial", -200)->GetGlyphOutline(U'O', G);
  std::vector<TPointF> P;
  std::vector<int32_t> N;
  FlattenGlyphContours(G.Contours, TOutlineTransform{}, 0.01, P, N);
  ASSERT_EQ(N.size(), 2u);
  const double Outer = SignedArea(P, 0, size_t(N[0]));
  const double Inner = SignedArea(P, size_t(N[0]), size_t(N[1]));
  // Opposite signs of the two areas mean that the rings wind in opposite directions.
  EXPECT_LT(Outer * Inner, 0);
  EXPECT_GT(std::fabs(Outer), std::fabs(Inner));
  // The ring's area lies between the black box's and none.
  const double Ring = std::fabs(Outer) - std::fabs(Inner);
  // The ring covers between 10% and 90% of the black box area.
  EXPECT_GT(Ring, 0.1 * G.Metrics.BlackBoxX * G.Metrics.BlackBoxY);
  EXPECT_LT(Ring, 0.9 * G.Metrics.BlackBoxX * G.Metrics.BlackBoxY);
}

TEST_F(Fonts, SimulatedItalicSlantsTheOutline) {
  // The pinned DejaVu Sans has no oblique face: italic is simulated.
  const TFontHandle Upright = Make("DejaVu Sans", -1000);
  const TFontHandle Slanted = Make("DejaVu Sans", -1000, 0, true);
  ASSERT_TRUE(Slanted->SimulatesItalic());
  EXPECT_EQ(Slanted->GetFilePath(), Upright->GetFilePath());
  TGlyphOutline U, S;
  Upright->GetGlyphOutline(U'l', U);
  Slanted->GetGlyphOutline(U'l', S);
  ASSERT_EQ(U.Contours.size(), S.Contours.size());
  for (size_t C = 0; C < U.Contours.size(); ++C) {
    for (size_t I = 0; I < U.Contours[C].Points.size(); ++I) {
      const TPointF &A = U.Contours[C].Points[I], &B = S.Contours[C].Points[I];
      // The simulated slant shears x by 0.2 of y and leaves y alone; a point at (100, 500) moves
      // to (200, 500).
      EXPECT_NEAR(B.X, A.X + 0.2 * A.Y, 1e-9);
      EXPECT_NEAR(B.Y, A.Y, 1e-9);
    }
  }
  // The shear does not change the advance.
  EXPECT_EQ(S.Metrics.AdvanceX, U.Metrics.AdvanceX);
  // A slant to the right is reported as a negative italic angle.
  EXPECT_LT(Slanted->GetOutlineTextMetrics().otmItalicAngle, 0);
}

TEST_F(Fonts, ASlantLeansTheOutlineByItsAngle) {
  // lfSlant (tenths of a degree) leans the glyphs, on top of a simulated
  // italic, pinned to 85 degrees; the advances stay.
  struct TCase {
    int32_t Slant;
    bool Italic;
    double Shear;
  };
  // The shear is the tangent of the slant angle, and a simulated italic adds its 0.2 on top. The
  // 2000 tenths (200 degrees) are clamped to 85 degrees. For example, 300 gives tan 30° ≈ 0.577,
  // so a point 700 units up moves about 404 to the right.
  const TCase Cases[] = {{300, false, std::tan(30 * M_PI / 180)},
                         {-150, false, std::tan(-15 * M_PI / 180)},
                         {100, true, 0.2 + std::tan(10 * M_PI / 180)},
                         {2000, false, std::tan(85 * M_PI / 180)}};
  const TFontHandle Upright = Make("DejaVu Sans", -1000);
  TGlyphOutline U;
  Upright->GetGlyphOutline(U'l', U);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Slant);
    TLogFont LF;
    LF.lfFaceName = "DejaVu Sans";
    LF.lfHeight = -1000;
    LF.lfItalic = C.Italic;
    LF.lfSlant = C.Slant;
    const TFontHandle F = CreateFontIndirect(LF);
    ASSERT_NE(F, nullptr);
    EXPECT_NE(F, Upright);  // another description, another object
    TGlyphOutline S;
    F->GetGlyphOutline(U'l', S);
    ASSERT_EQ(U.Contours.size(), S.Contours.size());
    double Top = 0;
    for (size_t K = 0; K < U.Contours.size(); ++K) {
      for (size_t I = 0; I < U.Contours[K].Points.size(); ++I) {
        const TPointF &A = U.Contours[K].Points[I], &B = S.Contours[K].Points[I];
        // The wider tolerance allows for the tangent, which is not exact in doubles.
        EXPECT_NEAR(B.X, A.X + C.Shear * A.Y, 1e-6);
        EXPECT_NEAR(B.Y, A.Y, 1e-9);
        Top = std::max(Top, A.Y);
      }
    }
    EXPECT_GT(Top, 500);  // the letter's top leans, not just its foot
    EXPECT_EQ(S.Metrics.AdvanceX, U.Metrics.AdvanceX);
  }
}

// ---------------------------------------------------------------------------
// Native outlines from raw points

using TTag = TOutlinePointTag;

// Raw points with per-point tags, where Ends holds the index of each contour's last point. Build
// passes a cubic tolerance of 0.01 to BuildGlyphContours.
struct TRawOutline {
  std::vector<TPointF> Points;
  std::vector<TTag> Tags;
  std::vector<int32_t> Ends;
  std::vector<TGlyphContour> Build() const {
    std::vector<TGlyphContour> Out;
    BuildGlyphContours(Points.data(), Tags.data(), int32_t(Points.size()), Ends.data(), int32_t(Ends.size()), 0.01,
                       Out);
    return Out;
  }
};

// Exact equality, since the expected points are integers or midpoints of integers.
bool Same(TPointF A, TPointF B) { return A.X == B.X && A.Y == B.Y; }

struct TRecordExpect {
  TOutlineRecordKind Kind;
  std::vector<TPointF> Points;
};

// Walks the expected records in order and consumes the contour's Points one by one. It checks each
// kind, count and point, then checks that no point is left over.
void ExpectContour(const TGlyphContour& C, TPointF Start, const std::vector<TRecordExpect>& Records) {
  EXPECT_TRUE(Same(C.Start, Start)) << C.Start.X << "," << C.Start.Y;
  ASSERT_EQ(C.Records.size(), Records.size());
  size_t Next = 0;
  for (size_t R = 0; R < Records.size(); ++R) {
    EXPECT_EQ(C.Records[R].Kind, Records[R].Kind) << R;
    ASSERT_EQ(size_t(C.Records[R].Count), Records[R].Points.size()) << R;
    for (const TPointF& P : Records[R].Points) {
      ASSERT_LT(Next, C.Points.size());
      EXPECT_TRUE(Same(C.Points[Next], P)) << "record " << R << ": " << C.Points[Next].X << "," << C.Points[Next].Y;
      ++Next;
    }
  }
  EXPECT_EQ(Next, C.Points.size());
}

constexpr auto Line = TOutlineRecordKind::Line;
constexpr auto QSpline = TOutlineRecordKind::QSpline;

TEST(GlyphContours, BuildsTheNativeRecordsOfQuadraticContours) {
  struct TCase {
    const char* Name;
    TRawOutline Raw;
    TPointF Start;
    std::vector<TRecordExpect> Records;
  };
  // A contour closes back to its start implicitly, so no record returns to it unless it ends on a
  // curve. Two off-curve controls imply an on-curve midpoint, such as (5,10) between (0,10) and
  // (10,10), and stay in one QSpline run. With only off-curve points, the start is the midpoint of
  // the last and first, (0,5), and the run ends there.
  const std::vector<TCase> Cases = {
      {"square of on-curve points",
       {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {TTag::On, TTag::On, TTag::On, TTag::On}, {3}},
       {0, 0},
       {{Line, {{0, 10}, {10, 10}, {10, 0}}}}},
      {"one quadratic piece, then lines",
       {{{0, 0}, {5, 10}, {10, 0}, {5, -5}}, {TTag::On, TTag::Conic, TTag::On, TTag::On}, {3}},
       {0, 0},
       {{QSpline, {{5, 10}, {10, 0}}}, {Line, {{5, -5}}}}},
      {"two off-curve points imply the midpoint",
       {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}, {TTag::On, TTag::Conic, TTag::Conic, TTag::On}, {3}},
       {0, 0},
       {{QSpline, {{0, 10}, {10, 10}, {10, 0}}}}},
      {"starts off the curve: the last point is the start",
       {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {TTag::Conic, TTag::On, TTag::On, TTag::On}, {3}},
       {0, 0},
       {{QSpline, {{0, 10}, {10, 10}}}, {Line, {{10, 0}}}}},
      {"ends off the curve: the last piece returns to the start",
       {{{0, 0}, {10, 0}, {10, 10}}, {TTag::On, TTag::On, TTag::Conic}, {2}},
       {0, 0},
       {{Line, {{10, 0}}}, {QSpline, {{10, 10}, {0, 0}}}}},
      {"off-curve points only: a closed run from the implied start",
       {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {TTag::Conic, TTag::Conic, TTag::Conic, TTag::Conic}, {3}},
       {0, 5},
       {{QSpline, {{0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 5}}}}},
      {"a single point",
       {{{7, 8}}, {TTag::On}, {0}},
       {7, 8},
       {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::vector<TGlyphContour> Out = C.Raw.Build();
    ASSERT_EQ(Out.size(), 1u);
    ExpectContour(Out[0], C.Start, C.Records);
  }
}

TEST(GlyphContours, SplitsContoursAtTheirEnds) {
  // Ends {2, 5} make points 0 to 2 the first contour and points 3 to 5 the second.
  const TRawOutline Raw{{{0, 0}, {4, 0}, {4, 4}, {1, 1}, {2, 1}, {2, 2}},
                        {TTag::On, TTag::On, TTag::On, TTag::On, TTag::Conic, TTag::On},
                        {2, 5}};
  const std::vector<TGlyphContour> Out = Raw.Build();
  ASSERT_EQ(Out.size(), 2u);
  ExpectContour(Out[0], {0, 0}, {{Line, {{4, 0}, {4, 4}}}});
  ExpectContour(Out[1], {1, 1}, {{QSpline, {{2, 1}, {2, 2}}}});
}

TEST(GlyphContours, ConvertsCubicPiecesToQuadratics) {
  // At tolerance 0.01 this arch needs several quadratic pieces. Each piece is a QSpline of one
  // control and its end, and the last end is the cubic's end (100,0).
  const TRawOutline Raw{{{0, 0}, {0, 100}, {100, 100}, {100, 0}}, {TTag::On, TTag::Cubic, TTag::Cubic, TTag::On}, {3}};
  const std::vector<TGlyphContour> Out = Raw.Build();
  ASSERT_EQ(Out.size(), 1u);
  const TGlyphContour& C = Out[0];
  ASSERT_GT(C.Records.size(), 1u);
  for (const TOutlineRecord& R : C.Records) {
    EXPECT_EQ(R.Kind, QSpline);
    EXPECT_EQ(R.Count, 2);
  }
  EXPECT_TRUE(Same(C.Points.back(), {100, 0}));
  // A cubic run that closes the contour ends at the start.
  const TRawOutline Closing{{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {TTag::On, TTag::On, TTag::Cubic, TTag::Cubic},
                            {3}};
  const std::vector<TGlyphContour> Closed = Closing.Build();
  ASSERT_EQ(Closed.size(), 1u);
  EXPECT_EQ(Closed[0].Records[0].Kind, Line);
  EXPECT_TRUE(Same(Closed[0].Points.back(), {0, 0}));
}

TEST(GlyphContours, RejectsMalformedOutlines) {
  // Each raw outline here is malformed in a different way, and every one must throw EFontError.
  // The fifth has three cubic controls in a row.
  const std::vector<TRawOutline> Bad = {
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag::On, TTag::On}, {1, 1}},      // ends not increasing
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag::On, TTag::On}, {3}},         // end past the points
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag::On, TTag::On}, {-1}},        // negative end
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag::Cubic, TTag::On}, {2}},      // a lone cubic control
      {{{0, 0}, {1, 1}, {2, 0}, {3, 3}}, {TTag::On, TTag::Cubic, TTag::Cubic, TTag::Cubic}, {3}},
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::Cubic, TTag::Cubic, TTag::Cubic}, {2}},  // no on-curve point
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag::Conic, TTag::Cubic}, {2}},     // quadratic into cubic
      {{{0, 0}, {1, 1}, {2, 0}}, {TTag::On, TTag(7), TTag::On}, {2}},           // unknown tag
  };
  for (size_t I = 0; I < Bad.size(); ++I) EXPECT_THROW(Bad[I].Build(), EFontError) << I;
  std::vector<TGlyphContour> Out;
  // A negative point count, and a contour count with no points, are refused before any array is
  // read.
  EXPECT_THROW(BuildGlyphContours(nullptr, nullptr, -1, nullptr, 0, 1.0, Out), EFontError);
  EXPECT_THROW(BuildGlyphContours(nullptr, nullptr, 0, nullptr, 1, 1.0, Out), EFontError);
}

// ---------------------------------------------------------------------------
// Cubic conversion and flattening

TPointF CubicAt(const TPointF P[4], double T) {
  // Bernstein form of the cubic at parameter T.
  const double U = 1 - T;
  return {U * U * U * P[0].X + 3 * U * U * T * P[1].X + 3 * U * T * T * P[2].X + T * T * T * P[3].X,
          U * U * U * P[0].Y + 3 * U * U * T * P[1].Y + 3 * U * T * T * P[2].Y + T * T * T * P[3].Y};
}

// Bernstein form of the quadratic from A through control C to B.
TPointF QuadAt(TPointF A, TPointF C, TPointF B, double T) {
  const double U = 1 - T;
  return {U * U * A.X + 2 * U * T * C.X + T * T * B.X, U * U * A.Y + 2 * U * T * C.Y + T * T * B.Y};
}

// The largest distance from points of the quadratic chain to the cubic
// (nearest of a dense sampling of the cubic).
double ChainDeviation(const TPointF P[4], const std::vector<TPointF>& Chain) {
  // The cubic is sampled densely at 4001 parameters. Each quadratic piece is sampled 21 times, and
  // each sample is measured to its nearest cubic sample. The first piece starts at the cubic's
  // start, and each later piece starts where the previous one ended.
  std::vector<TPointF> Dense;
  for (int32_t I = 0; I <= 4000; ++I) Dense.push_back(CubicAt(P, I / 4000.0));
  double Worst = 0;
  TPointF From = P[0];
  for (size_t I = 0; I + 1 < Chain.size(); I += 2) {
    for (int32_t K = 0; K <= 20; ++K) {
      const TPointF Q = QuadAt(From, Chain[I], Chain[I + 1], K / 20.0);
      double Best = 1e300;
      for (const TPointF& D : Dense) Best = std::min(Best, std::hypot(D.X - Q.X, D.Y - Q.Y));
      Worst = std::max(Worst, Best);
    }
    From = Chain[I + 1];
  }
  return Worst;
}

TEST(GlyphContours, CubicToQuadraticsStaysWithinTheTolerance) {
  const TPointF Cubics[][4] = {
      {{0, 0}, {0, 100}, {100, 100}, {100, 0}},
      {{0, 0}, {300, 50}, {-200, 50}, {100, 0}},  // a loop-like S
      {{0, 0}, {10, 0}, {20, 0}, {30, 0}},        // a straight line
      {{5, 5}, {5, 5}, {90, 40}, {90, 40}},
  };
  for (const auto& P : Cubics) {
    size_t Previous = 0;
    for (const double Tolerance : {1.0, 0.1, 0.01}) {
      std::vector<TPointF> Chain;
      // The chain is control and end pairs, so its size is even and it ends at the cubic's end.
      CubicToQuadratics(P[0], P[1], P[2], P[3], Tolerance, Chain);
      ASSERT_GE(Chain.size(), 2u);
      EXPECT_EQ(Chain.size() % 2, 0u);
      EXPECT_TRUE(Same(Chain.back(), P[3]));
      // The 5% slack covers the gap between the dense sampling and the true curve.
      EXPECT_LE(ChainDeviation(P, Chain), Tolerance * 1.05 + 1e-9) << Tolerance;
      EXPECT_GE(Chain.size(), Previous);  // a finer tolerance never takes fewer pieces
      Previous = Chain.size();
    }
  }
  // A cubic that is a quadratic in disguise is one piece with that control.
  const TPointF A{0, 0}, Q{50, 80}, B{100, 0};
  std::vector<TPointF> Chain;
  // A quadratic A, Q, B raised to a cubic has controls A + 2/3 (Q - A) and B + 2/3 (Q - B), here
  // about (33.3, 53.3) and (66.7, 53.3). Conversion must then give one piece with Q = (50, 80) as
  // its control.
  CubicToQuadratics(A, {A.X + 2.0 / 3 * (Q.X - A.X), A.Y + 2.0 / 3 * (Q.Y - A.Y)},
                    {B.X + 2.0 / 3 * (Q.X - B.X), B.Y + 2.0 / 3 * (Q.Y - B.Y)}, B, 0.001, Chain);
  ASSERT_EQ(Chain.size(), 2u);
  EXPECT_NEAR(Chain[0].X, Q.X, 1e-9);
  EXPECT_NEAR(Chain[0].Y, Q.Y, 1e-9);
}

TEST(GlyphContours, FlatteningKeepsChordsWithinTheTolerance) {
  // A circle of radius 100 from four off-curve points (each piece a quadratic).
  const TRawOutline Raw{{{-100, 100}, {100, 100}, {100, -100}, {-100, -100}},
                        {TTag::Conic, TTag::Conic, TTag::Conic, TTag::Conic},
                        {3}};
  const std::vector<TGlyphContour> C = Raw.Build();
  for (const double Tolerance : {2.0, 0.5, 0.05}) {
    std::vector<TPointF> P;
    std::vector<int32_t> N;
    FlattenGlyphContours(C, TOutlineTransform{}, Tolerance, P, N);
    ASSERT_EQ(N.size(), 1u);
    // One contour, so its count is every flattened point.
    ASSERT_EQ(size_t(N[0]), P.size());
    // The implied start is the midpoint of the last point (-100,-100) and the first point
    // (-100,100).
    EXPECT_TRUE(Same(P[0], {-100, 0}));  // the implied start
    // Every chord's midpoint lies within the tolerance of the curve: the
    // pieces stay inside the circle through the controls' midpoints, so
    // compare with the exact quadratic at the middle parameter of the chord.
    const std::vector<std::array<TPointF, 3>> Pieces = {{{{-100, 0}, {-100, 100}, {0, 100}}},
                                                        {{{0, 100}, {100, 100}, {100, 0}}},
                                                        {{{100, 0}, {100, -100}, {0, -100}}},
                                                        {{{0, -100}, {-100, -100}, {-100, 0}}}};
    // Each of the four pieces gives the same number of points, and each chord is compared with the
    // quadratic at the middle of its parameter step.
    const size_t PerPiece = P.size() / 4;
    ASSERT_EQ(P.size() % 4, 0u);
    for (size_t K = 0; K < 4; ++K)
      for (size_t J = 0; J < PerPiece; ++J) {
        // The index wraps so the last chord closes back to the start.
        const TPointF A = P[K * PerPiece + J], B = P[(K * PerPiece + J + 1) % P.size()];
        const TPointF Mid{(A.X + B.X) / 2, (A.Y + B.Y) / 2};
        const auto& Q = Pieces[K];
        const TPointF OnCurve = QuadAt(Q[0], Q[1], Q[2], (J + 0.5) / PerPiece);
        EXPECT_LE(std::hypot(Mid.X - OnCurve.X, Mid.Y - OnCurve.Y), Tolerance + 1e-9);
      }
  }
  // A transform applies to every point.
  std::vector<TPointF> P;
  std::vector<int32_t> N;
  TOutlineTransform T;
  // The transform maps x to 2x + 10 and y to -y + 20, so the start (-100,0) becomes (-190,20).
  T.M11 = 2, T.M22 = -1, T.DX = 10, T.DY = 20;
  FlattenGlyphContours(C, T, 0.5, P, N);
  EXPECT_TRUE(Same(P[0], {-190, 20}));
}

}  // namespace
}  // namespace qd
