/*
 * Unit tests for DXF text and shape entities, in two parts. The first tests work on bare
 * TqdDXFText objects: special-code substitution, escape decoding, flags, copying and the alignment
 * arithmetic. The fixture tests build a document with default tables, load a style and then a text
 * through Doc->Loads, and check the glyph matrix, bounding box and chosen font. Loading the style
 * before the text matters, because the text takes its font from the loaded style. SHX and shape
 * fixtures derive from TextLayout so they share its font search path, cache resets and document.
 */
#include "document/DXFConv_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document/DXFConv.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "platform/CodePages.h"
#include "platform/support/FontTestSupport.h"
#include "document/DXFConv_style.h"
#include "fonts/SHX.h"
#include "fonts/TTF.h"

using namespace qd;

namespace {

const std::string ShxDir = std::string(QD_TESTDATA_DIR) + "/shx";
constexpr double Tol = 1e-6;

// Converts to UTF-8 so that failing 16-bit comparisons print readable text.
std::string U8(std::u16string_view W) { return UTF16ToUTF8(W); }

// ---------------------------------------------------------------- strings

TEST(TextCodes, SetTextSubstitutesSpecialCodes) {
  // Expected substitutions: %%d and %%p are matched in either case. %%c becomes a \U+2205 escape
  // for the later decoding step. A lone percent sign is left as it is.
  const std::pair<const char*, const char*> Cases[] = {
      {"90%%d", "90\u00B0"},
      {"%%P0.5", "\u00B10.5"},
      {"%%c10", "\\U+2205" "10"},
      {"%%D%%p%%C", "\u00B0\u00B1\\U+2205"},
      {"100%", "100%"},
      {"%%u", "%%u"},  // decoration codes stay for the layout
  };
  for (const auto& [In, Out] : Cases) {
    TqdDXFText T;
    T.SetText(In);
    EXPECT_EQ(T.GetText(), Out) << In;
  }
}

// The special-code list is global: names match without regard to case, and an entry without '='
// must not disturb the lookup.
TEST(TextCodes, SpecialCodeListEntriesReplaceTheirNames) {
  TStringList& L = SpecialCodeList();
  L.Add("<PROJECT>=Bridge");
  L.Add("no separator");
  TqdDXFText T;
  T.SetText("name: <project>");
  // Clearing before the check shows that substitution happens inside SetText; it also keeps the
  // entries from reaching other tests.
  L.Clear();
  EXPECT_EQ(T.GetText(), "name: Bridge");
}

TEST(TextCodes, ObliqueAngleIsKeptInHalfATurn) {
  // The angle is reduced modulo 180, e.g. -30 gives 150 and 200 gives 20; results of 90 and
  // multiples of 180 come out as 0.
  const std::pair<double, double> Cases[] = {{200, 20}, {-30, 150}, {90, 0}, {270, 0}, {45, 45}, {180, 0}};
  for (const auto& [In, Out] : Cases) {
    TqdDXFText T;
    T.SetObliqueAngle(In);
    EXPECT_NEAR(T.GetObliqueAngle(), Out, 1e-5) << In;
  }
}

TEST(TextCodes, EscapesDecodeIntoSixteenBitText) {
  struct Case {
    const char* In;
    bool Raw;
    std::u16string Out;
  };
  // DecodeTextEscapes returns empty text when nothing was decoded. %%nnn takes at most three
  // decimal digits ("%%1234" reads 123, then the literal 4). \U+ and \M+ need their full digit
  // count, or the rest is copied unchanged.
  const Case Cases[] = {
      {"A\\U+0041B", false, u"AAB"},
      {"plain text", false, u""},
      {"x%%176y", false, u"x\u00B0y"},
      {"x%%y", false, u"xy"},
      {"%%%", false, u"%"},
      {"a%%1234", false, u"a{4"},  // at most three digits
      {"\\u+2205", false, u"\u2205"},
      {"\\U+zz41", false, u"A"},          // a pair that is not hexadecimal counts as 0
      {"a%%65\\U+00", false, u"aA\\U+00"},  // too short: the scan ends there
      {"\\U+00", false, u""},
      {"\\M+182A0", false, u"\u3042"},  // code page digit 1: Shift-JIS
      {"\\M+182A0", true, u"\u82A0"},   // raw pair for SHX big fonts
      {"%%0x", false, u"x"},            // no NUL in the text
      {"\u00E9\\U+00E9", false, u"\u00E9\u00E9"},
  };
  for (const Case& C : Cases) EXPECT_EQ(U8(DecodeTextEscapes(C.In, C.Raw)), U8(C.Out)) << C.In;
}

// A fresh text is TrueType with Arial. Flag index 2 sets bit value 4, which with the 1 already
// present gives 0x05.
TEST(TextFlags, TextFlagBitsAndGenerationFlags) {
  TqdDXFText T;
  EXPECT_TRUE(T.IsTrueTypeFont());
  EXPECT_EQ(T.GetFont().GetName(), "Arial");
  T.SetTextFlag(2, true);
  T.SetTextFlag(9, true);  // ignored
  EXPECT_TRUE(T.IsFontSubstituted());
  EXPECT_EQ(T.GetTextFlags(), 0x05);
  // Generation flags 6 = 2 (backward) + 4 (upside down).
  T.SetGenerationFlags(6);
  EXPECT_TRUE(T.IsBackward());
  EXPECT_TRUE(T.IsUpsideDown());
  EXPECT_EQ(T.GetGenerationFlags(), 6);

  // With both mirrorings set the rotation turns half a turn modulo 360: 30 gives 210 and 200 gives
  // 20.
  const std::pair<double, double> Turns[] = {{30, 210}, {200, 20}};
  for (const auto& [In, Out] : Turns) {
    T.SetRotation(In);
    T.AdjustMirroredRotation();
    EXPECT_NEAR(T.GetRotation(), Out, 1e-4);
  }
  T.SetGenerationFlags(2);  // backward only: no turn
  T.SetRotation(30);
  T.AdjustMirroredRotation();
  EXPECT_NEAR(T.GetRotation(), 30, 1e-6);
}

TEST(TextFlags, FontFilesChooseTheEngine) {
  struct Case {
    const char* Name;
    bool TrueType;
    const char* FontName;
  };
  // A .shx extension in any case selects SHX and is cut from the name. An unknown name without
  // that extension is not TrueType either. An installed face name selects TrueType.
  const Case Cases[] = {
      {"romans.shx", false, "romans"},
      {"ROMANS.SHX", false, "ROMANS"},
      {"nosuchface", false, "nosuchface"},  // neither a file kind nor a face here
      {"Liberation Sans", true, "Liberation Sans"},
  };
  test::UseTestFonts();
  for (const Case& C : Cases) {
    TqdDXFText T;
    T.SetFontFile(C.Name);
    EXPECT_FALSE(T.IsFontFromStyle()) << C.Name;
    EXPECT_EQ(T.IsTrueTypeFont(), C.TrueType) << C.Name;
    EXPECT_EQ(T.GetFontNameField(), C.FontName) << C.Name;
    EXPECT_EQ(T.GetFont().GetName(), C.FontName) << C.Name;
  }
  TqdDXFText T;
  // An empty file name hands the font choice back to the style.
  T.SetFontFile("");
  EXPECT_TRUE(T.IsFontFromStyle());
}

// AssignEntity copies the defining fields; the box stays invalid because layout has not run on the
// copy.
TEST(TextCopy, AssignCopiesTheDefinitionNotTheResults) {
  TqdDXFText S;
  S.SetText("abc");
  S.SetHeight(3);
  S.SetRotation(10);
  S.SetWidthFactor(0.5);
  S.SetObliqueAngle(20);
  S.SetHAlign(2);
  S.SetVAlign(1);
  S.SetPoint2({1, 2, 0});
  S.SetGenerationFlags(2);
  S.SetPoint({4, 5, 6});
  S.SetExtrusion({0, 0, -1});
  TqdDXFText C;
  C.AssignEntity(&S);
  EXPECT_EQ(C.GetText(), "abc");
  EXPECT_DOUBLE_EQ(C.GetHeight(), 3);
  EXPECT_FLOAT_EQ(C.GetRotation(), 10);
  EXPECT_DOUBLE_EQ(C.GetWidthFactor(), 0.5);
  EXPECT_FLOAT_EQ(C.GetObliqueAngle(), 20);
  EXPECT_EQ(C.GetHAlign(), 2);
  EXPECT_EQ(C.GetVAlign(), 1);
  EXPECT_DOUBLE_EQ(C.GetPoint2().Y, 2);
  EXPECT_TRUE(C.IsBackward());
  EXPECT_DOUBLE_EQ(C.GetPoint().Z, 6);
  EXPECT_DOUBLE_EQ(C.GetExtrusion().Z, -1);
  EXPECT_EQ(IsBadBox(C.GetBox()), 1);
  EXPECT_EQ(C.GetDescription().substr(0, 4), "abc ");
}

// Blank text counts as empty, and a width factor of 0 makes text not solid-drawable.
TEST(TextCopy, EmptinessAndSolidDrawing) {
  TqdDXFText T;
  EXPECT_TRUE(T.IsEmpty());
  EXPECT_FALSE(T.IsSolidDrawable());
  T.SetText("   ");
  EXPECT_TRUE(T.IsEmpty());
  T.SetText("a");
  EXPECT_FALSE(T.IsEmpty());
  EXPECT_TRUE(T.IsSolidDrawable());
  T.SetWidthFactor(0);
  EXPECT_FALSE(T.IsSolidDrawable());
  T.SetLineWeight(0);
  // Defaults are given in hundredths: 35 becomes 0.35, but only while the entity's own weight is
  // 0.
  T.SetDefaultLineWeight(35);
  EXPECT_DOUBLE_EQ(T.GetLineWeight(), 0.35);
  T.SetDefaultLineWeight(50);  // only an unset weight takes the default
  EXPECT_DOUBLE_EQ(T.GetLineWeight(), 0.35);
}

TEST(TextAlignment, AlignmentPointAndOffsetsForARunOfGivenSize) {
  struct Case {
    uint8_t H, V;
    double OffsetX, OffsetY;  // for width 10 and ascent 4; 99 = untouched
    double WidthFactor;
  };
  // The points lie 30 apart and the run is 10 wide. Fit (H=5) therefore widens by 30/10 = 3, and
  // aligned (H=3) triples the fitted height from 2 to 6 and the offset 3.2 to 9.6.
  const Case Cases[] = {
      {0, 0, 99, 3.2, 1}, {1, 0, -5, 3.2, 1}, {2, 1, -10, 4, 1},  {0, 2, 99, 2, 1},
      {0, 3, 99, 99, 1},  {4, 0, -5, 2, 1},   {5, 0, 99, 3.2, 3}, {3, 0, 99, 3.2 * 3, 3},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.H) + "/" + std::to_string(C.V));
    TqdDXFText T;
    T.SetPoint({1, 1, 0});
    T.SetPoint2({31, 1, 0});
    T.SetHeight(2);
    T.SetHAlign(C.H);
    T.SetVAlign(C.V);
    TFPoint P;
    double OX = 99, OY = 99;
    T.GetAlignmentPoint(P, OX, OY, 4, 10);
    // Left-baseline, aligned and fit keep the insertion point at X 1; the other alignments use
    // Point2 at X 31.
    EXPECT_DOUBLE_EQ(P.X, C.H == 0 && C.V == 0 ? 1 : (C.H == 3 || C.H == 5 ? 1 : 31));
    EXPECT_NEAR(OX, C.OffsetX, 1e-12);
    EXPECT_NEAR(OY, C.OffsetY, 1e-12);
    EXPECT_NEAR(T.GetWidthFactor(), C.WidthFactor, 1e-6);
    // Aligned scales the height it is drawn with; the given one stays.
    EXPECT_NEAR(T.GetFittedHeight(), C.H == 3 ? 6 : 2, 1e-12);
    EXPECT_DOUBLE_EQ(T.GetHeight(), 2);
  }
}

// ---------------------------------------------------------------- layout

class TextLayout : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    // SHX lookup uses a global search path and caches; these are redirected to the test data and
    // cleared so that each test loads its fonts anew.
    SavedPath = SHXSearchPath;
    SHXSearchPath = ShxDir;
    ClearSHXFileCaches();
    Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
  }
  void TearDown() override {
    SHXSearchPath = SavedPath;
    // Glyph sets are cached globally, so they are dropped after each test.
    GlyphCache.Clear();
  }
  // A text with the given string and height, using STANDARD unless a style is passed; it still has
  // to be loaded through Doc->Loads.
  std::unique_ptr<TqdDXFText> MakeText(const std::string& S, double Height, TqdDXFStyle* Style = nullptr) {
    auto T = std::make_unique<TqdDXFText>();
    T->SetText(S);
    T->SetHeight(Height);
    T->SetStyle(Style != nullptr ? Style : Doc->StyleByName("STANDARD"));
    return T;
  }
  // Loads must follow SetFontFile so the style resolves its font before texts refer to it.
  TqdDXFStyle* SHXStyle(const std::string& Name, const std::string& File) {
    TqdDXFStyle* S = Doc->StyleByName(Name);
    S->SetFontFile(File);
    Doc->Loads(S);
    return S;
  }
  static double Width(const TFRect& B) { return B.Right() - B.Left(); }

  std::string SavedPath;
  TqdConverterRef Doc;
};

TEST_F(TextLayout, SHXStyleWithoutTheSwitchUsesTheSubstituteFace) {
  // The document is not set to raw double-byte text here, so the SHX style falls back to the
  // substitute TrueType face.
  auto T = MakeText("HELLO", 10, SHXStyle("S", "iso3098.shx"));
  Doc->Loads(T.get());
  EXPECT_FALSE(T->IsTrueTypeFont());
  EXPECT_TRUE(T->IsFontSubstituted());
  EXPECT_EQ(T->GetFont().GetName(), "Arial");
  EXPECT_EQ(U8(T->GetWideText()), "HELLO");
  EXPECT_EQ(IsBadBox(T->GetBox()), 0);
  EXPECT_NE(T->GetLayer(), nullptr);
}

TEST_F(TextLayout, ASystemFaceWithAnInstalledStandInIsDrawnAsThatFace) {
  // "SimSun" is no installed font, but the font substitution table names
  // installed faces for it: the text keeps the face (the device draws the
  // stand-in); a face nobody knows still takes the document's substitute.
  struct TCase {
    const char* File;
    bool Substituted;
    const char* FontName;
  };
  const TCase Cases[] = {{"SimSun", false, "SimSun"}, {"No Such Face", true, "Arial"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TqdDXFStyle* S = Doc->StyleByName(std::string("S_") + C.File);
    S->SetFontFile(C.File);
    Doc->Loads(S);
    auto T = MakeText("Chinese: \xe7\x9d\xb7", 10, S);
    Doc->Loads(T.get());
    EXPECT_EQ(T->IsFontSubstituted(), C.Substituted);
    EXPECT_EQ(T->GetFont().GetName(), C.FontName);
  }
}

TEST_F(TextLayout, TrueTypeGlyphMatrixMapsGlyphUnitsToDrawingPoints) {
  TqdDXFStyle* S = Doc->StyleByName("TT");
  S->SetFontFile("LiberationSerif-Regular.ttf");
  Doc->Loads(S);
  auto T = MakeText("HELLO", 10, S);
  T->SetPoint({5, 7, 0});
  Doc->Loads(T.get());
  EXPECT_TRUE(T->IsTrueTypeFont());
  EXPECT_FALSE(T->IsFontSubstituted());
  EXPECT_EQ(T->GetFont().GetName(), "Liberation Serif");
  // The glyph set gives the scale from font units; the reference height divided by it should map
  // to one text height.
  const int32_t Index = GlyphCache.IndexOfFont("Liberation Serif", 0);
  ASSERT_GE(Index, 0);
  const double Scale = GlyphCache.GetGlyphSet(Index)->GetScale();
  ASSERT_GT(Scale, 0);
  // The height of the reference character is the text height.
  const TFPoint Top = TransformFPoint({0, GlyphReferenceHeight / Scale, 0}, T->GetMatrix());
  // The insertion point is (5, 7) and the height is 10, so the top of the reference character
  // lands at (5, 17).
  EXPECT_NEAR(Top.X, 5, Tol);
  EXPECT_NEAR(Top.Y, 17, Tol);
  const TFRect& B = T->GetBox();
  EXPECT_NEAR(B.Left(), 5, Tol);
  EXPECT_NEAR(B.Top(), 17, 0.3);  // capitals reach the height
  EXPECT_NEAR(B.Bottom(), 7, 0.3);
  EXPECT_GT(Width(B), 30);
}

TEST_F(TextLayout, AlignmentsPlaceTheGlyphOrigin) {
  auto Ref = MakeText("HELLO", 10);
  Doc->Loads(Ref.get());
  // The width of the left-aligned run is the reference for the alignment shifts below.
  const double W = Width(Ref->GetBox());
  ASSERT_GT(W, 10);
  struct Case {
    const char* Name;
    uint8_t H, V;
    double Rotation;
    double DX, DY;  // expected AlignOffset - Point2 before rotation
  };
  // Offsets are in the text's own frame relative to Point2: a middle alignment moves down half the
  // height (5), top moves down the full 10, and bottom moves up 10/3.
  const Case Cases[] = {
      {"centre", 1, 0, 0, -W / 2, 0},
      {"right", 2, 0, 0, -W, 0},
      {"middle", 4, 0, 0, -W / 2, -5},
      {"bottom", 0, 1, 0, 0, 10.0 / 3},
      {"v-middle", 0, 2, 0, 0, -5},
      {"top", 0, 3, 0, 0, -10},
      {"right, turned 90", 2, 0, 90, -W, 0},
      {"centre top, turned 30", 1, 3, 30, -W / 2, -10},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto T = MakeText("HELLO", 10);
    T->SetPoint({1, 1, 0});
    T->SetPoint2({100, 50, 0});
    T->SetHAlign(C.H);
    T->SetVAlign(C.V);
    T->SetRotation(C.Rotation);
    Doc->Loads(T.get());
    // The expected offset rotates (DX, DY) by the text angle. At 90 degrees right alignment gives
    // (100, 50 - W).
    const double A = C.Rotation * M_PI / 180;
    const TFPoint O = T->GetAlignOffset();
    EXPECT_NEAR(O.X, 100 + C.DX * std::cos(A) - C.DY * std::sin(A), 1e-4);
    EXPECT_NEAR(O.Y, 50 + C.DX * std::sin(A) + C.DY * std::cos(A), 1e-4);
    // The glyph origin is where the matrix puts (0, 0).
    const TFPoint P = TransformFPoint({0, 0, 0}, T->GetMatrix());
    EXPECT_NEAR(P.X, O.X, 1e-9);
    EXPECT_NEAR(P.Y, O.Y, 1e-9);
  }
  // Without a second point the alignment is dropped.
  auto T = MakeText("HELLO", 10);
  T->SetPoint({3, 4, 0});
  T->SetPoint2(UnsetPoint);
  T->SetHAlign(2);
  Doc->Loads(T.get());
  EXPECT_EQ(T->GetHAlign(), 0);
  EXPECT_NEAR(T->GetAlignOffset().X, 3, 1e-9);
}

TEST_F(TextLayout, AlignedAndFitTextsSpanTheirPoints) {
  auto Ref = MakeText("HELLO", 10);
  Doc->Loads(Ref.get());
  const double W = Width(Ref->GetBox());
  struct Case {
    uint8_t H;
    TFPoint P2;
    double Height, WidthFactor, Rotation;
  };
  // Aligned scales the height by 20/W and keeps the width factor; fit keeps the height and sets
  // the width factor to 20/W. The rotation follows the direction from the default insertion point
  // to Point2: (0, 20) gives 90, (-20, 0) gives 180.
  const Case Cases[] = {
      {3, {20, 0, 0}, 10 * 20 / W, 1, 0},
      {5, {20, 0, 0}, 10, 20 / W, 0},
      {5, {0, 20, 0}, 10, 20 / W, 90},
      {5, {-20, 0, 0}, 10, 20 / W, 180},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.H));
    auto T = MakeText("HELLO", 10);
    T->SetPoint2(C.P2);
    T->SetHAlign(C.H);
    Doc->Loads(T.get());
    EXPECT_NEAR(T->GetFittedHeight(), C.Height, 1e-6);
    EXPECT_DOUBLE_EQ(T->GetHeight(), 10);
    EXPECT_NEAR(T->GetWidthFactor(), C.WidthFactor, 1e-6);
    EXPECT_NEAR(T->GetRotation(), C.Rotation, 1e-4);
    // The text runs from Point to Point2.
    const TFRect& B = T->GetBox();
    // Rotated boxes are checked only for reaching the span, since the extent across also counts.
    const double Span = std::max(Width(B), B.Top() - B.Bottom());
    if (C.Rotation == 0) {
      EXPECT_NEAR(Width(B), 20, 1e-6);
    } else {
      EXPECT_GT(Span, 19.9);
    }
  }
}

TEST_F(TextLayout, ObliqueWidthAndMirroringShapeTheMatrix) {
  auto Plain = MakeText("HELLO", 10);
  Plain->SetPoint({10, 10, 0});
  Doc->Loads(Plain.get());
  const TFMatrix& M0 = Plain->GetMatrix();
  // M[1].Y is the vertical scale from glyph units; the other matrix entries are compared as
  // multiples of it.
  const double S = M0.M[1].Y;
  ASSERT_GT(S, 0);

  auto Oblique = MakeText("HELLO", 10);
  Oblique->SetObliqueAngle(30);
  Oblique->SetWidthFactor(2);
  Doc->Loads(Oblique.get());
  // Oblique 30 puts a shear of tan 30 into the Y column, and width factor 2 doubles the X scale.
  EXPECT_NEAR(Oblique->GetMatrix().M[1].X / S, std::tan(M_PI / 6), 1e-9);
  EXPECT_NEAR(Oblique->GetMatrix().M[0].X / S, 2, 1e-9);

  auto Backward = MakeText("HELLO", 10);
  Backward->SetPoint({10, 10, 0});
  Backward->SetGenerationFlags(2);
  Doc->Loads(Backward.get());
  // Backward negates the X scale, so the run ends at the insertion point and keeps its width.
  EXPECT_NEAR(Backward->GetMatrix().M[0].X, -S, 1e-9);
  EXPECT_NEAR(Backward->GetBox().Right(), 10, 0.5);  // runs to the left
  EXPECT_NEAR(Width(Backward->GetBox()), Width(Plain->GetBox()), 1e-6);

  auto Upside = MakeText("HELLO", 10);
  Upside->SetPoint({10, 10, 0});
  Upside->SetGenerationFlags(4);
  Doc->Loads(Upside.get());
  // Upside down negates the Y scale, so the text hangs below the point.
  EXPECT_NEAR(Upside->GetMatrix().M[1].Y, -S, 1e-9);
  EXPECT_NEAR(Upside->GetBox().Top(), 10, 0.3);  // hangs below the point

  // A document with Y down mirrors the glyphs.
  Doc->SetYAxisUp(false);
  auto Down = MakeText("HELLO", 10);
  Doc->Loads(Down.get());
  EXPECT_NEAR(Down->GetMatrix().M[1].Y, -S, 1e-9);
}

TEST_F(TextLayout, DegenerateDefinitionsLoadSafely) {
  auto Ref = MakeText("HELLO", 10);
  Doc->Loads(Ref.get());
  // A width factor of 0 is taken as 1.
  auto Zero = MakeText("HELLO", 10);
  // A width factor of 0 is replaced by 1 during loading, giving the same width as the reference.
  Zero->SetWidthFactor(0);
  Doc->Loads(Zero.get());
  EXPECT_DOUBLE_EQ(Zero->GetWidthFactor(), 1);
  EXPECT_NEAR(Width(Zero->GetBox()), Width(Ref->GetBox()), 1e-9);
  // Height 0: a box of no size at the point.
  auto Flat = MakeText("HELLO", 0);
  Flat->SetPoint({2, 3, 0});
  Doc->Loads(Flat.get());
  EXPECT_NEAR(Width(Flat->GetBox()), 0, 1e-9);
  EXPECT_NEAR(Flat->GetBox().Left(), 2, 1e-9);
  // Empty and blank texts lay out nothing.
  for (const char* S : {"", "   "}) {
    auto E = MakeText(S, 10);
    Doc->Loads(E.get());
    EXPECT_EQ(IsBadBox(E->GetBox()), 1) << '"' << S << '"';
  }
  // Decoration codes are not shown as letters: a multiline text draws the
  // string with its line (see DXFConv_mtext_test.cpp).
  auto U = MakeText("%%uAB%%u", 10);
  Doc->Loads(U.get());
  EXPECT_TRUE(U->GetWideText().empty());
  ASSERT_NE(U->GetDecorationMText(), nullptr);
  EXPECT_EQ(U->GetDecorationMText()->GetText(), "\\LAB\\l");
}

TEST_F(TextLayout, EscapesReachTheGlyphs) {
  // %%c and %%176 are both decoded before the glyphs are looked up.
  auto T = MakeText("%%c20 x%%176", 2);
  Doc->Loads(T.get());
  // The test faces have no empty-set sign: the slashed O stands in.
  EXPECT_EQ(U8(T->GetUnicodeText()), "\u00D820 x\u00B0");
  EXPECT_EQ(T->GetWideText(), T->GetUnicodeText());
}

// ---------------------------------------------------------------- SHX

class SHXTextLayout : public TextLayout {
protected:
  void SetUp() override {
    TextLayout::SetUp();
    // Must be set before the style is loaded so that SHX fonts are used directly rather than
    // replaced by a TrueType face.
    Doc->SetRawDoubleByteText(true);
    Style = SHXStyle("ISO", "iso3098.shx");
  }
  // String metrics of the ISO style in shape units, with no extra options; a failed lookup is
  // reported through the test.
  TqdSHXStringMetrics Measure(const std::string& S) {
    TqdSHXStringMetrics M;
    EXPECT_TRUE(Doc->GetSHXFonts()->GetMetricsByStyle(*Style->GetTextStyleRec(), std::string_view(S), {}, 0, M));
    return M;
  }
  TqdDXFStyle* Style = nullptr;
};

TEST_F(SHXTextLayout, BoxAndMatrixFollowTheShapeMetrics) {
  const TqdSHXStringMetrics M = Measure("AB");
  ASSERT_GT(M.Above, 0);
  // K converts shape units to drawing units so that the ascent above the baseline equals the text
  // height 5.
  const double K = 5 / M.Above;
  struct Case {
    const char* Name;
    uint8_t H, V;
    double Rotation;
    double ExpectedX, ExpectedY;  // the glyph origin
  };
  // Left keeps the insertion point (10, 20). The other alignments start from Point2 (50, 0):
  // centre moves back half the scaled width, right the full width, and top moves down the height
  // 5.
  const Case Cases[] = {
      {"left", 0, 0, 0, 10, 20},
      {"centre", 1, 0, 0, 50 - M.Width * K / 2, 0},
      {"right", 2, 0, 0, 50 - M.Width * K, 0},
      {"top", 0, 3, 0, 50, -5},
      {"right, turned 90", 2, 0, 90, 50, -M.Width * K},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto T = MakeText("AB", 5, Style);
    T->SetPoint({10, 20, 0});
    T->SetPoint2({50, 0, 0});
    T->SetHAlign(C.H);
    T->SetVAlign(C.V);
    T->SetRotation(C.Rotation);
    Doc->Loads(T.get());
    EXPECT_FALSE(T->IsTrueTypeFont());
    EXPECT_FALSE(T->IsFontSubstituted());
    // The sample font is a unicode font: the string goes as 16-bit text.
    EXPECT_EQ(T->GetSHXText(), "");
    EXPECT_EQ(U8(T->GetWideText()), "AB");
    EXPECT_NEAR(T->GetAlignOffset().X, C.ExpectedX, 1e-6);
    EXPECT_NEAR(T->GetAlignOffset().Y, C.ExpectedY, 1e-6);
    if (C.Rotation == 0) {
      const TFRect& B = T->GetBox();
      // Without rotation the box is the glyph origin plus each metric edge times K.
      EXPECT_NEAR(B.Left(), C.ExpectedX + M.Left * K, 1e-6);
      EXPECT_NEAR(B.Right(), C.ExpectedX + M.Right * K, 1e-6);
      EXPECT_NEAR(B.Top(), C.ExpectedY + M.Top * K, 1e-6);
    }
  }
}

TEST_F(SHXTextLayout, OutlinesLieInTheBoxInBothModes) {
  auto T = MakeText("AB", 5, Style);
  T->SetPoint({10, 20, 0});
  T->SetObliqueAngle(15);
  Doc->Loads(T.get());
  TFRect B = T->GetBox();
  // The box is widened by 1e-6 so that outline points on its edge still pass after rounding.
  InflateBox(B, 1e-6, 1e-6, 1e-6);
  TqdGlyphPolylines Lists;
  T->GetSHXOutlines(Doc->GetSHXFonts(), &Lists, 0, nullptr, nullptr, nullptr);
  ASSERT_FALSE(Lists.empty());
  for (const auto& L : Lists) {
    EXPECT_GE(L.size(), 2u);
    for (const TFPoint& P : L) {
      EXPECT_GE(P.X, B.Left());
      EXPECT_LE(P.X, B.Right());
      EXPECT_GE(P.Y, B.Bottom());
      EXPECT_LE(P.Y, B.Top());
    }
  }
  std::vector<int32_t> Points, Counts;
  TFMatrix Twice;
  MakeUniformScaleMatrix(Twice, 2);
  // In the second mode the outlines come as integer X,Y pairs with one count per polyline, after
  // the scale-2 matrix; hence twice the point total, and the first value is the first X doubled
  // and rounded.
  T->GetSHXOutlines(Doc->GetSHXFonts(), nullptr, 0, &Points, &Counts, &Twice);
  ASSERT_EQ(Counts.size(), Lists.size());
  int32_t Sum = 0;
  for (int32_t C : Counts) Sum += C;
  EXPECT_EQ(static_cast<int32_t>(Points.size()), 2 * Sum);
  EXPECT_EQ(Points[0], static_cast<int32_t>(std::lround(Lists[0][0].X * 2)));
}

TEST_F(SHXTextLayout, VerticalStylesStackTheCharacters) {
  TqdDXFStyle* V = Doc->StyleByName("VERT");
  V->SetFontFile("iso3098.shx");
  // The vertical style flag makes the characters stack downward instead of running across.
  V->SetItemFlags(TqdDXFStyle::FlagVertical);
  Doc->Loads(V);
  auto Across = MakeText("ABCD", 5, Style);
  Doc->Loads(Across.get());
  auto Down = MakeText("ABCD", 5, V);
  Doc->Loads(Down.get());
  ASSERT_EQ(IsBadBox(Down->GetBox()), 0);
  const TFRect A = Across->GetBox(), D = Down->GetBox();
  EXPECT_GT(Width(A), A.Top() - A.Bottom());
  EXPECT_GT(D.Top() - D.Bottom(), Width(D));
  // The top of the column stays at or below 5, the height above the insertion point at the origin.
  EXPECT_LE(D.Top(), 5 + 1e-9);  // the column hangs from the insertion point
}

TEST_F(SHXTextLayout, AMissingSHXFontFallsBackToTrueType) {
  // A missing SHX file still yields a valid box and the text, drawn with a substituted face.
  auto T = MakeText("AB", 5, SHXStyle("LOST", "nosuch.shx"));
  Doc->Loads(T.get());
  EXPECT_EQ(IsBadBox(T->GetBox()), 0);
  EXPECT_TRUE(T->IsFontSubstituted());
  EXPECT_EQ(U8(T->GetWideText()), "AB");
}

TEST_F(SHXTextLayout, BigFontTextsReachTheFontInTheDocumentCodePage) {
  // With code page 1252 and a big font, %%d reaches the SHX font as a single byte in that code
  // page.
  Doc->SetCodePage(1252);
  TqdDXFStyle* Big = Doc->StyleByName("BIG");
  Big->SetFontFile("iso3098.shx");
  Big->SetBigFontFile("kst32b.shx");
  Doc->Loads(Big);
  auto T = MakeText("90%%d", 5, Big);
  Doc->Loads(T.get());
  EXPECT_EQ(T->GetSHXText(), "90\xB0");
  EXPECT_EQ(IsBadBox(T->GetBox()), 0);
  // With escapes the decoded 16-bit text is handed on.
  auto E = MakeText("\\U+00e9", 5, Big);
  Doc->Loads(E.get());
  EXPECT_EQ(U8(E->GetWideText()), "\u00E9");
}

}  // namespace

namespace {

// ---------------------------------------------------------------- shapes

class ShapeLayout : public TextLayout {
protected:
  // A style flagged as a shape file serves shapes from the test shape font.
  void SetUp() override {
    TextLayout::SetUp();
    ShapeStyle = Doc->StyleByName("SHAPES");
    ShapeStyle->SetFontFile("test_shape.shx");
    ShapeStyle->SetItemFlags(TqdDXFStyle::FlagShapeFile);
    Doc->Loads(ShapeStyle);
  }
  // A shape needs a name or a number, a height and the shape style; it is laid out by Doc->Loads
  // like a text.
  std::unique_ptr<TqdDXFShape> MakeShape(const std::string& Name, int16_t Number, double Height) {
    auto S = std::make_unique<TqdDXFShape>();
    S->SetShapeName(Name);
    S->SetShapeNumber(Number);
    S->SetHeight(Height);
    S->SetStyleRef(ShapeStyle);
    return S;
  }
  TqdDXFStyle* ShapeStyle = nullptr;
};

TEST_F(ShapeLayout, ShapesAreFoundByNameOrNumber) {
  struct Case {
    const char* Name;
    int16_t Number;
    bool Found;
  };
  // Shape 1 can be found by its name or its number. Number 0 with no name, or an unknown name,
  // finds nothing; the text then stays empty and the box invalid.
  const Case Cases[] = {{"my-shape", 0, true}, {"", 1, true}, {"", 0, false}, {"nosuch", 0, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + "/" + std::to_string(C.Number));
    auto S = MakeShape(C.Name, C.Number, 1);
    Doc->Loads(S.get());
    EXPECT_FALSE(S->IsTrueTypeFont());
    if (C.Found) {
      EXPECT_EQ(S->GetShapeNumber(), 1);
      // A name given is kept as given; a number fills in the file's name.
      EXPECT_EQ(S->GetShapeName(), *C.Name != 0 ? C.Name : "MY-SHAPE");
      // A found shape's text is the single character whose code is the shape number.
      EXPECT_EQ(S->GetText(), "\x01");
      EXPECT_EQ(S->GetFontNameField(), "test_shape");
      EXPECT_EQ(IsBadBox(S->GetBox()), 0);
    } else {
      EXPECT_EQ(S->GetText(), "");
      EXPECT_EQ(IsBadBox(S->GetBox()), 1);
    }
  }
}

// The shape height scales its size: height 2 doubles both the width and the offsets from the
// insertion point (100, 100).
TEST_F(ShapeLayout, OneShapeUnitIsTheHeight) {
  auto One = MakeShape("MY-SHAPE", 0, 1);
  One->SetPoint({100, 100, 0});
  Doc->Loads(One.get());
  auto Two = MakeShape("MY-SHAPE", 0, 2);
  Two->SetPoint({100, 100, 0});
  Doc->Loads(Two.get());
  const TFRect A = One->GetBox(), B = Two->GetBox();
  ASSERT_GT(Width(A), 0);
  EXPECT_NEAR(Width(B), 2 * Width(A), 1e-9);
  EXPECT_NEAR(B.Left() - 100, 2 * (A.Left() - 100), 1e-9);
  EXPECT_NEAR(B.Top() - 100, 2 * (A.Top() - 100), 1e-9);
  // Turned a quarter: the width becomes the height.
  auto Turned = MakeShape("MY-SHAPE", 0, 1);
  Turned->SetRotation(90);
  Doc->Loads(Turned.get());
  EXPECT_NEAR(Turned->GetBox().Top() - Turned->GetBox().Bottom(), Width(A), 1e-9);
  // At 90 degrees and height 1 the X axis of the matrix points straight up.
  EXPECT_NEAR(Turned->GetMatrix().M[0].Y, 1, 1e-12);
}

TEST(ShapeClass, IsRegisteredByName) {
  // The class registry must be filled before lookup by the name "shape".
  InitializeDocumentClasses();
  EXPECT_EQ(FindEntityClass("shape"), &TqdDXFShape::StaticClassInfo());
  TqdDXFShape S;
  EXPECT_EQ(S.GetEntType(), ceShape);
  EXPECT_FALSE(S.IsTrueTypeFont());
  // Without a style the font name field of a shape is empty.
  EXPECT_EQ(S.GetFontNameField(), "");
  S.SetShapeName("A");
  S.SetShapeNumber(7);
  TqdDXFShape C;
  C.AssignEntity(&S);
  EXPECT_EQ(C.GetShapeName(), "A");
  EXPECT_EQ(C.GetShapeNumber(), 7);
}

}  // namespace
