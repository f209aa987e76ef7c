/*
 * Tests the glyph outlines, glyph sets, measuring, drawing and glyph cache built on TrueType
 * faces, using the Liberation and DejaVu test fonts. Glyph sets come from the shared GlyphCache
 * through the fixture's Sans helper, and TearDown clears that cache so each test starts with no
 * sets. Outlines are checked against FreeType's own numbers for the face, or against hand-built
 * TGlyphOutline records. Drawing goes through a TRecordingAdapter, installed by
 * TqdGDIAdapterGuard, that keeps every point. The last test draws on a real bitmap through the
 * screen adapter.
 */
#include "fonts/TTF.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/qdFunction_flatten.h"
#include "foundation/qdFunction_geometry.h"
#include "platform/Graphics.h"
#include "platform/Numbers.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"

using namespace qd;

namespace {

// Read directly with FreeType only by the first test, to get the face's own font-unit numbers
// independently of the glyph code.
constexpr const char* SansFile = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Test fonts are switched on once per suite. Clearing GlyphCache after each test lets the cache
// tests expect counts of 1 and 2 and lets each test see a freshly loaded set.
class TTFTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void TearDown() override { GlyphCache.Clear(); }

  // Finds the cached set for this face and style, or creates it; later calls with the same face
  // and style get the same pointer.
  static TqdTextGlyph* Sans(TrkFontStyles Style = 0) {
    return GlyphCache.FindOrAddGlyphSet("Liberation Sans", Style, DEFAULT_CHARSET);
  }
  // A font at GlyphReferenceHeight, so its integer character advances are in the same units as
  // glyph coordinates; the Hello test compares them without any scaling.
  static TFontHandle ReferenceSans() {
    TLogFont LF;
    LF.lfHeight = GlyphReferenceHeight;
    LF.lfWeight = FW_NORMAL;
    LF.lfFaceName = "Liberation Sans";
    return CreateFontIndirect(LF);
  }
};

// An adapter that records every call.
class TRecordingAdapter : public TqdGDIAdapter {
public:
  // Points are copied, so a call's record stays valid after the drawing code frees its buffers;
  // Counts holds one entry per polygon or polyline.
  struct TCall {
    char Kind;  // 'L' polyline, 'G' poly-polygon, 'P' poly-polyline
    std::vector<TPoint> Points;
    std::vector<int32_t> Counts;
  };
  std::vector<TCall> Calls;
  std::vector<TPolyFillMode> Modes;

  void Polyline(const TPoint* Points, int32_t Count) override {
    // A single polyline is stored with its point count as the only entry in Counts, so decorations
    // look like a one-piece call.
    Calls.push_back({'L', std::vector<TPoint>(Points, Points + Count), {Count}});
  }
  void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t N) override { Record('G', Points, Counts, N); }
  void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t N) override { Record('P', Points, Counts, N); }
  void SetPolyFillMode(TPolyFillMode Mode) override { Modes.push_back(Mode); }

private:
  // The number of points to copy is the sum of all counts, for example counts {13, 5} copy 18
  // points; N of 0 records a call with no points and no counts, which is how a space shows up.
  void Record(char Kind, const TPoint* Points, const int32_t* Counts, int32_t N) {
    TCall C{Kind, {}, std::vector<int32_t>(Counts, Counts + N)};
    int64_t Total = 0;
    for (int32_t I = 0; I < N; ++I) Total += Counts[I];
    C.Points.assign(Points, Points + Total);
    Calls.push_back(std::move(C));
  }
};

// Rows 0 and 1 hold the linear part and row 3 the offset, so a glyph point (x, y) maps to (XX*x +
// YX*y + DX, XY*x + YY*y + DY); row 2 keeps the identity's value, and DZ becomes the Z of 3D
// outline points.
TFMatrix MakeMatrix(double XX, double XY, double YX, double YY, double DX, double DY, double DZ = 0.0) {
  TFMatrix M = IdentityMatrix;
  M.M[0] = {XX, XY, 0};
  M.M[1] = {YX, YY, 0};
  M.M[3] = {DX, DY, DZ};
  return M;
}

// ---------------------------------------------------------------------------
// One glyph's outline

TEST_F(TTFTest, OutlineOfHMatchesTheFaceAtTheReferenceHeight) {
  // FreeType's own numbers of the face, in font units.
  FT_Library Lib;
  // FreeType is loaded with FT_LOAD_NO_SCALE, so the box and advance below stay in font units, and
  // K converts them to the set's glyph units.
  ASSERT_EQ(FT_Init_FreeType(&Lib), 0);
  FT_Face Face;
  ASSERT_EQ(FT_New_Face(Lib, SansFile, 0, &Face), 0);
  ASSERT_EQ(FT_Load_Char(Face, 'H', FT_LOAD_NO_SCALE), 0);
  FT_BBox Box;
  FT_Outline_Get_CBox(&Face->glyph->outline, &Box);
  const double AdvanceUnits = static_cast<double>(Face->glyph->advance.x);
  const auto* OS2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
  ASSERT_NE(OS2, nullptr);
  // The reference height is a cell height: the face's Windows ascent plus descent.
  const double K = GlyphReferenceHeight / static_cast<double>(OS2->usWinAscent + OS2->usWinDescent);
  // Descender is made positive because sTypoDescender is negative below the baseline, while the
  // set reports descent as a positive distance.
  const double Ascender = OS2->sTypoAscender * K, Descender = -OS2->sTypoDescender * K;
  FT_Done_Face(Face);
  FT_Done_FreeType(Lib);

  TqdTextGlyph* Set = Sans();
  ASSERT_NE(Set, nullptr);
  Set->LoadFont("H", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  const TqdGlyph* H = Set->GetGlyph(U'H');
  ASSERT_NE(H, nullptr);
  EXPECT_NEAR(H->GetTop(), Box.yMax * K, 0.01);
  EXPECT_NEAR(H->GetBottom(), Box.yMin * K, 0.01);
  EXPECT_NEAR(H->GetInkLeft(), Box.xMin * K, 0.01);
  EXPECT_NEAR(H->GetInkRight(), Box.xMax * K, 0.01);
  EXPECT_EQ(H->GetLeft(), 0.0f);
  EXPECT_NEAR(H->GetRight(), AdvanceUnits * K, 0.5);  // whole units
  // Only the advance is rounded to whole units; the ink box keeps fractional values within 0.01.
  EXPECT_EQ(H->GetRight(), std::round(H->GetRight()));
  // 'H' is one closed contour of twelve corners.
  ASSERT_EQ(H->GetContourCount(), 1);
  const TqdGlyphContour& C = H->GetContours()[0];
  // Thirteen points, because the closing point repeats the first corner, as the two following
  // checks confirm.
  ASSERT_EQ(C.size(), 13u);
  EXPECT_EQ(C.front().X, C.back().X);
  EXPECT_EQ(C.front().Y, C.back().Y);
  EXPECT_NEAR(Set->GetAscent(), Ascender, 1.0);
  EXPECT_NEAR(Set->GetDescent(), Descender, 1.0);
}

// The spline record (0,1100) (1000,1100) (1000,100) has the implied on-curve point (500,1100)
// between its two control points, and the checks below find that point and the end point by
// searching the flattened contour.
TEST_F(TTFTest, QuadraticRecordsSplitAtImpliedPointsAndContoursClose) {
  // Start S, then a line to L, then a spline record P0 P1 P2: the pieces
  // (L, P0, mid(P0, P1)) and (mid(P0, P1), P1, P2).
  TGlyphOutline O;
  O.Metrics.CellIncX = 700;
  TGlyphContour C;
  C.Start = {0, 0};
  C.Records = {{TOutlineRecordKind::Line, 1}, {TOutlineRecordKind::QSpline, 3}, {TOutlineRecordKind::QSpline, 1}};
  C.Points = {{0, 100}, {0, 1100}, {1000, 1100}, {1000, 100}, {555, 555}};
  O.Contours.push_back(C);
  TqdGeneratorShapeEdge Gen;
  Gen.SetQuality(4);
  TqdGlyph G;
  // LoadOutline flattens the curves with the generator at quality 4, and the generator is left
  // with no output of its own afterwards.
  G.LoadOutline(O, Gen);
  EXPECT_FALSE(Gen.HasOutput());
  ASSERT_EQ(G.GetContourCount(), 1);
  const TqdGlyphContour& P = G.GetContours()[0];
  auto IndexOf = [&](float X, float Y, size_t From) {
    for (size_t I = From; I < P.size(); ++I)
      if (P[I].X == X && P[I].Y == Y) return I;
    return P.size();
  };
  ASSERT_GE(P.size(), 8u);
  EXPECT_EQ(P[0].X, 0.0f);
  EXPECT_EQ(P[0].Y, 0.0f);
  EXPECT_EQ(P[1].Y, 100.0f);  // the line's point
  EXPECT_EQ(P[2].Y, 100.0f);  // repeated as the first piece's start
  const size_t Mid = IndexOf(500, 1100, 3);
  ASSERT_LT(Mid, P.size());
  EXPECT_EQ(P[Mid + 1].X, 500.0f);  // repeated as the second piece's start
  const size_t End = IndexOf(1000, 100, Mid + 2);
  ASSERT_LT(End, P.size());
  // The one-point spline record adds nothing; the contour closes at S.
  EXPECT_EQ(End + 2, P.size());
  EXPECT_EQ(P.back().X, 0.0f);
  EXPECT_EQ(P.back().Y, 0.0f);
  // Inner points of the first piece (0,100) (0,1100) (500,1100) lie on its
  // curve x(t) = 500 t^2, y(t) = 100 + 2000 t - 1000 t^2.
  for (size_t I = 3; I < Mid; ++I) {
    // Inverts x(t) = 500 t^2 to get t from a point's X; for example X = 125 gives t = 0.5 and an
    // expected Y of 100 + 1000 - 250 = 850.
    const double T = std::sqrt(P[I].X / 500.0);
    EXPECT_NEAR(P[I].Y, 100 + 2000 * T - 1000 * T * T, 1.0) << I;
  }
  EXPECT_GT(Mid, 4u);  // the curve was flattened into several points
  // The box comes from the flattened points, while GetRight is CellIncX (700) and not the ink's
  // right edge (1000).
  EXPECT_EQ(G.GetTop(), 1100.0f);
  EXPECT_EQ(G.GetBottom(), 0.0f);
  EXPECT_EQ(G.GetInkRight(), 1000.0f);
  EXPECT_EQ(G.GetRight(), 700.0f);
}

// The Line record of 40 asks for more points than remain, and the record of -3 has a negative
// count; neither adds a point, so (20,20) is never used and the contour is only the start, the
// first line point and the closing start.
TEST_F(TTFTest, MalformedRecordCountsStopAtThePointsThereAre) {
  TGlyphOutline O;
  TGlyphContour C;
  C.Start = {5, 5};
  C.Records = {{TOutlineRecordKind::Line, 1}, {TOutlineRecordKind::Line, 40}, {TOutlineRecordKind::Line, -3}};
  C.Points = {{10, 10}, {20, 20}};
  O.Contours.push_back(C);
  TqdGeneratorShapeEdge Gen;
  TqdGlyph G;
  G.LoadOutline(O, Gen);
  ASSERT_EQ(G.GetContourCount(), 1);
  EXPECT_EQ(G.GetContours()[0].size(), 3u);  // S, (10,10), S
}

// A space is loaded as a glyph with an advance but no outline, so its box collapses to zero
// height.
TEST_F(TTFTest, SpaceHasNoContoursButAdvances) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont(" ", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  const TqdGlyph* Space = Set->GetGlyph(U' ');
  ASSERT_NE(Space, nullptr);
  EXPECT_EQ(Space->GetContourCount(), 0);
  EXPECT_GT(Space->GetAdvance(), 0.0f);
  EXPECT_EQ(Space->GetTop(), 0.0f);
  EXPECT_EQ(Space->GetBottom(), 0.0f);
}

// ---------------------------------------------------------------------------
// Sets: loading, scale, measurement

TEST_F(TTFTest, LoadingMakesQAndYFirstAndWideCodesInOrder) {
  // A new set already holds 'Q' and 'y' before any text is loaded; the decoration test takes the
  // strike-out and underline heights from those two glyphs. 'A' is loaded only when text asks for
  // it.
  TqdTextGlyph* Set = Sans();
  EXPECT_NE(Set->GetGlyph(U'Q'), nullptr);
  EXPECT_NE(Set->GetGlyph(U'y'), nullptr);
  EXPECT_EQ(Set->GetGlyph(U'A'), nullptr);
  // The narrow text is decoded as UTF-8, so the bytes give the three code points 0x41, 0xE9 and
  // 0x20AC.
  Set->LoadFont("A\xC3\xA9\xE2\x82\xAC", {}, DEFAULT_CHARSET, 0, "Liberation Sans");  // A, e-acute, euro
  EXPECT_NE(Set->GetGlyph(U'A'), nullptr);
  EXPECT_NE(Set->GetGlyph(0xE9), nullptr);
  ASSERT_NE(Set->GetGlyph(0x20AC), nullptr);
  Set->LoadFont({}, u"\u03A9\u20AC", DEFAULT_CHARSET, 0, "Liberation Sans");  // the wide string wins
  // The expected list puts the euro sign, loaded by the earlier call, ahead of Omega, which this
  // call added, and holds neither 'A' nor e-acute.
  EXPECT_EQ(Set->GetWideCodes(), (std::vector<char32_t>{0x20AC, 0x03A9}));
  EXPECT_NE(Set->GetGlyph(0x03A9)->GetContourCount(), 0);
  EXPECT_GT(Set->GetScale(), 0.0);
}

TEST_F(TTFTest, ScaleMakesTheReferenceCharacterTheTextHeight) {
  TqdTextGlyph* Set = Sans();
  const TPanose& P = Set->GetReferenceFont()->GetOutlineTextMetrics().otmPanoseNumber;
  ASSERT_EQ(P.bFamilyType, 2);  // Latin text
  // GlyphScaleReference returns a char; casting through unsigned char keeps codes above 127 from
  // turning into negative char32_t values.
  const char32_t Ref = static_cast<unsigned char>(GlyphScaleReference(P));
  ASSERT_TRUE(Ref == U'Q' || Ref == U'W');
  const TqdGlyph* G = Set->EnsureGlyph(Ref);
  // Height * Scale / 5472 makes the reference character Height tall
  // (the black box is whole units, so within a unit).
  EXPECT_NEAR((G->GetTop() - G->GetBottom()) * Set->GetScale(), GlyphReferenceHeight, Set->GetScale() * 1.0);
}

// Each row gives a PANOSE family type, arm style and x-height and the character expected back. For
// family 2 the x-height decides (1 gives 'Q', 4 gives 'W'), for families 3 to 5 the arm style
// decides, and families 0 and 9 give 'W'.
TEST_F(TTFTest, ScaleReferenceByClassification) {
  struct Case {
    uint8_t Family, ArmStyle, XHeight;
    char Ref;
  } Cases[] = {
      {2, 0, 1, 'Q'}, {2, 0, 4, 'W'}, {3, 6, 0, 'H'}, {3, 5, 0, 'W'}, {4, 7, 0, 'X'},
      {4, 2, 0, 'h'}, {5, 1, 0, '\0'}, {5, 2, 0, 'h'}, {0, 1, 1, 'W'}, {9, 7, 1, 'W'},
  };
  for (const Case& C : Cases) {
    TPanose P;
    P.bFamilyType = C.Family;
    P.bArmStyle = C.ArmStyle;
    P.bXHeight = C.XHeight;
    EXPECT_EQ(GlyphScaleReference(P), C.Ref) << int(C.Family) << " " << int(C.ArmStyle) << " " << int(C.XHeight);
  }
}

TEST_F(TTFTest, WidthOfHelloIsTheSumOfTheAdvances) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont("Hello", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  TFontHandle F = ReferenceSans();
  ASSERT_NE(F, nullptr);
  int32_t Sum = 0;
  for (char C : std::string("Hello")) Sum += F->GetCharAdvance(static_cast<unsigned char>(C));
  TFRect Box;
  TqdTextMetrics M;
  // With the identity matrix the box is in glyph units: it starts at the origin, its width is the
  // sum of the advances and its top is the highest ink of the letters.
  Set->MeasureText("Hello", {}, Box, &M, IdentityMatrix);
  EXPECT_DOUBLE_EQ(Box.Left(), 0.0);
  EXPECT_DOUBLE_EQ(Box.Right(), Sum);
  EXPECT_DOUBLE_EQ(Box.Top(), std::max(Set->GetGlyph(U'H')->GetTop(), Set->GetGlyph(U'l')->GetTop()));
  EXPECT_LE(Box.Bottom(), 0.0);
  EXPECT_DOUBLE_EQ(M.Ascent, Set->GetAscent());
  EXPECT_DOUBLE_EQ(M.Descent, Set->GetDescent());
  // MeasureText leaves Width at 0 in these metrics even though the box has a width.
  EXPECT_EQ(M.Width, 0.0);

  // Through a text matrix: height 10 at the set's scale, width factor 0.5,
  // rotated by 90 degrees, moved to (100, 200).
  const double S = 10 * Set->GetScale() / GlyphReferenceHeight;
  TFRect Turned;
  // With this matrix a glyph point (x, y) goes to (100 - S*y, 200 + 0.5*S*x). The text then runs
  // up from y = 200 and is Sum*0.5*S long, and the lowest ink, at Box.Bottom() <= 0, gives the
  // largest X.
  Set->MeasureText("Hello", {}, Turned, &M, MakeMatrix(0, 0.5 * S, -S, 0, 100, 200));
  EXPECT_NEAR(Turned.Bottom(), 200, 1e-9);
  EXPECT_NEAR(Turned.Top() - Turned.Bottom(), 0.5 * S * Sum, 1e-9);
  EXPECT_NEAR(Turned.Right(), 100 - S * Box.Bottom(), 1e-9);
  // Metrics run along the glyph X axis.
  EXPECT_NEAR(M.Ascent, 0.5 * S * Set->GetAscent(), 1e-9);
}

TEST_F(TTFTest, EmptyAndUnloadedTextsMeasureAsNothing) {
  TqdTextGlyph* Set = Sans();
  const TFMatrix M = MakeMatrix(2, 0, 0, 2, 7, 9);
  TqdTextMetrics Metrics;
  Metrics.Width = 5;
  TFRect Box;
  // For empty text the box is the matrix offset (7, 9) in all four edges, and every metric is
  // zeroed, including the Width of 5 set above.
  Set->MeasureText("", {}, Box, &Metrics, M);
  EXPECT_EQ(Box.Left(), 7.0);
  EXPECT_EQ(Box.Right(), 7.0);
  EXPECT_EQ(Box.Top(), 9.0);
  EXPECT_EQ(Box.Bottom(), 9.0);
  EXPECT_EQ(std::memcmp(&Metrics, &TTFZeroMetrics, sizeof Metrics), 0);
  // A character never loaded is skipped.
  Set->MeasureText("\xE4\xB8\x80", {}, Box, nullptr, M);
  EXPECT_EQ(Box.Left(), 7.0);
  EXPECT_EQ(Box.Right(), 7.0);
}

TEST_F(TTFTest, LongTextsAndDegenerateMatricesStaySafe) {
  TqdTextGlyph* Set = Sans();
  const std::string Long(200000, 'W');
  Set->LoadFont(Long, {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  TFRect Box;
  Set->MeasureText(Long, {}, Box, nullptr, IdentityMatrix);
  // The width is an exact product, so 200000 advances add up without any drift.
  EXPECT_DOUBLE_EQ(Box.Right(), 200000.0 * Set->GetGlyph(U'W')->GetAdvance());
  // A zero scale collapses everything onto the offset; huge scales are
  // pinned to the device range.
  TRecordingAdapter Rec;
  TqdGDIAdapterGuard Guard(&Rec);
  // A zero linear part maps every glyph and underline point to the offset (3, 4).
  Set->DrawText(nullptr, rkFontStyles(fmUnderline), MakeMatrix(0, 0, 0, 0, 3, 4), {}, "WW");
  for (const auto& C : Rec.Calls)
    for (const TPoint& P : C.Points) EXPECT_TRUE(P.X == 3 && P.Y == 4);
  Rec.Calls.clear();
  // With a scale of 1e300, device coordinates are clamped to the int32 limits, and glyph
  // coordinates of exactly 0 stay 0. Without decorations a single 'W' is exactly one call.
  Set->DrawText(nullptr, 0, MakeMatrix(1e300, 0, 0, 1e300, 0, 0), {}, "W");
  ASSERT_EQ(Rec.Calls.size(), 1u);
  for (const TPoint& P : Rec.Calls[0].Points)
    for (int32_t V : {P.X, P.Y}) EXPECT_TRUE(V == INT32_MAX || V == INT32_MIN || V == 0) << V;
}

// ---------------------------------------------------------------------------
// Drawing through the adapter

TEST_F(TTFTest, DrawingTransformsEveryPointThroughTheMatrix) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont("Hi", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  const TqdGlyph& H = *Set->GetGlyph(U'H');
  const TqdGlyph& I = *Set->GetGlyph(U'i');
  const double Adv = H.GetAdvance();
  // Tan15 is passed to every formula but used only by the oblique case, where it slants X by Y
  // times tan 15 degrees.
  const double Tan15 = std::tan(15 * 3.14159265358979323846 / 180);
  struct Case {
    const char* Name;
    TFMatrix M;
    // The device point expected for glyph point (X, Y), written out per case.
    double (*Fx)(double X, double Y, double T);
    double (*Fy)(double X, double Y, double T);
  } Cases[] = {
      {"scale 0.01 and move", MakeMatrix(0.01, 0, 0, 0.01, 100, 200),
       [](double X, double, double) { return X / 100 + 100; }, [](double, double Y, double) { return Y / 100 + 200; }},
      {"rotate 90", MakeMatrix(0, 0.01, -0.01, 0, 500, 0),
       [](double, double Y, double) { return 500 - Y / 100; }, [](double X, double, double) { return X / 100; }},
      {"screen: flip Y", MakeMatrix(0.02, 0, 0, -0.02, 10, 300),
       [](double X, double, double) { return 10 + X / 50; }, [](double, double Y, double) { return 300 - Y / 50; }},
      {"mirror X", MakeMatrix(-0.01, 0, 0, 0.01, 0, 0),
       [](double X, double, double) { return -X / 100; }, [](double, double Y, double) { return Y / 100; }},
      {"oblique 15, width 0.5", MakeMatrix(0.005, 0, 0.01 * Tan15, 0.01, 0, 0),
       [](double X, double Y, double T) { return X / 200 + Y * T / 100; },
       [](double, double Y, double) { return Y / 100; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordingAdapter Rec;
    TqdGDIAdapterGuard Guard(&Rec);
    // An unfilled set draws outlines as poly-polylines, which the checks expect as kind 'P'.
    // Filling is switched back on right after the call because other tests expect filled output.
    Set->SetFilled(false);
    Set->DrawText(nullptr, 0, C.M, {}, "Hi");
    Set->SetFilled(true);
    // Drawing sets the fill mode once, to Winding, before any shape.
    ASSERT_EQ(Rec.Modes, std::vector<TPolyFillMode>{TPolyFillMode::Winding});
    ASSERT_EQ(Rec.Calls.size(), 2u);  // one per character
    EXPECT_EQ(Rec.Calls[0].Kind, 'P');
    ASSERT_EQ(Rec.Calls[0].Counts.size(), 1u);
    const TqdGlyphContour& HC = H.GetContours()[0];
    ASSERT_EQ(Rec.Calls[0].Points.size(), HC.size());
    for (size_t K = 0; K < HC.size(); ++K) {
      // Each recorded point must equal the case's formula, rounded with Round, for the glyph point
      // at the same index. The device points therefore keep the contour's order and count and drop
      // no duplicates.
      EXPECT_EQ(Rec.Calls[0].Points[K].X, Round(C.Fx(HC[K].X, HC[K].Y, Tan15))) << K;
      EXPECT_EQ(Rec.Calls[0].Points[K].Y, Round(C.Fy(HC[K].X, HC[K].Y, Tan15))) << K;
    }
    // The second character moved by the first one's advance.
    ASSERT_EQ(Rec.Calls[1].Counts.size(), static_cast<size_t>(I.GetContourCount()));
    const TqdGlyphPoint P = I.GetContours()[0][0];
    // The second character is offset by the first one's advance in glyph space, before the matrix,
    // so rotated and mirrored cases shift along the transformed X axis.
    EXPECT_EQ(Rec.Calls[1].Points[0].X, Round(C.Fx(P.X + Adv, P.Y, Tan15)));
    EXPECT_EQ(Rec.Calls[1].Points[0].Y, Round(C.Fy(P.X + Adv, P.Y, Tan15)));
  }
  // Each guard put the screen adapter back when it left the loop body.
  EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
}

TEST_F(TTFTest, DecorationsAndSpacesGoThroughTheAdapter) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont("a b", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  TRecordingAdapter Rec;
  TqdGDIAdapterGuard Guard(&Rec);
  Set->DrawText(nullptr, rkFontStyles(fmUnderline, fmStrikeOut), IdentityMatrix, {}, "a b");
  // Five calls in order: 'a', the space as an empty poly-polygon, 'b', then the underline and the
  // strike-out as two-point polylines.
  ASSERT_EQ(Rec.Calls.size(), 5u);
  EXPECT_EQ(Rec.Calls[0].Kind, 'G');
  EXPECT_EQ(Rec.Calls[1].Kind, 'G');  // the space: a call without polygons
  EXPECT_TRUE(Rec.Calls[1].Counts.empty());
  const float Total = Set->GetGlyph(U'a')->GetAdvance() + Set->GetGlyph(U' ')->GetAdvance() +
                      Set->GetGlyph(U'b')->GetAdvance();
  const float YBottom = Set->GetGlyph(U'y')->GetBottom();
  // The strike-out sits halfway between the top of 'Q' and the bottom of 'y', and the underline at
  // the bottom of 'y'. Both run from x = 0 to the rounded sum of the three advances.
  const float Strike = (Set->GetGlyph(U'Q')->GetTop() + YBottom) / 2;
  EXPECT_LT(YBottom, 0.0f);
  const TRecordingAdapter::TCall& U = Rec.Calls[3];
  const TRecordingAdapter::TCall& S = Rec.Calls[4];
  ASSERT_EQ(U.Kind, 'L');
  ASSERT_EQ(U.Points.size(), 2u);
  EXPECT_EQ(U.Points[0].X, 0);
  EXPECT_EQ(U.Points[1].X, Round(Total));
  EXPECT_EQ(U.Points[0].Y, Round(YBottom));
  EXPECT_EQ(U.Points[1].Y, Round(YBottom));
  ASSERT_EQ(S.Kind, 'L');
  EXPECT_EQ(S.Points[0].Y, Round(Strike));
}

TEST_F(TTFTest, AdapterGuardRestoresAlsoOnException) {
  TRecordingAdapter A, B;
  {
    TqdGDIAdapterGuard G1(&A);
    EXPECT_EQ(CurrentGDIAdapter, &A);
    try {
      TqdGDIAdapterGuard G2(&B);
      // GetCurrentGDIAdapter and CurrentGDIAdapter name the same adapter here; the reference form
      // is also used for the nullptr case below.
      EXPECT_EQ(&GetCurrentGDIAdapter(), &B);
      throw std::runtime_error("export failed");
    } catch (const std::runtime_error&) {
    }
    // G2's destructor ran during stack unwinding and restored A, the adapter that G1 had
    // installed.
    EXPECT_EQ(CurrentGDIAdapter, &A);
    TqdGDIAdapterGuard G3(nullptr);  // nullptr counts as the screen adapter
    EXPECT_EQ(&GetCurrentGDIAdapter(), &ScreenGDIAdapter);
  }
  EXPECT_EQ(CurrentGDIAdapter, &ScreenGDIAdapter);
}

TEST_F(TTFTest, OutlinesAsPolylines) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont("oH", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  const TqdGlyph& O = *Set->GetGlyph(U'o');
  const TFMatrix M = MakeMatrix(0.01, 0, 0, 0.01, 1, 2, 3);
  TqdGlyphPolylines Lines;
  const int32_t N = Set->GetTextOutlines("oH", {}, nullptr, Lines, M, rkFontStyles(fmUnderline));
  // N counts the glyph contours only, the contours of 'o' plus the single contour of 'H'; the
  // underline is appended as one more polyline that N does not count.
  ASSERT_EQ(N, O.GetContourCount() + 1);
  ASSERT_EQ(Lines.size(), static_cast<size_t>(N) + 1);
  EXPECT_EQ(Lines[0].size(), O.GetContours()[0].size());
  const TqdGlyphPoint P = Set->GetGlyph(U'H')->GetContours()[0][0];
  // The first point of 'H' is shifted by the advance of 'o' before the 1/100 scale and the offset
  // (1, 2); every point also takes DZ = 3 as its Z.
  EXPECT_NEAR(Lines[2][0].X, 1 + (double(P.X) + O.GetAdvance()) / 100, 1e-9);
  EXPECT_NEAR(Lines[2][0].Y, 2 + P.Y / 100.0, 1e-9);
  EXPECT_EQ(Lines[2][0].Z, 3.0);
  ASSERT_EQ(Lines.back().size(), 2u);  // the underline
  EXPECT_NEAR(Lines.back()[1].X, 1 + (double(O.GetAdvance()) + Set->GetGlyph(U'H')->GetAdvance()) / 100, 1e-9);
  // With a tolerance, points that repeat the point before them go.
  TqdGlyphPolylines Thin;
  const TFPoint Tol{0.05, 0.05, 0.05};
  // With a tolerance, a point is dropped when it lies within 0.05 of the point before it in both X
  // and Y. No decorations are asked for, so only the contours of 'o' come back.
  Set->GetTextOutlines("o", {}, &Tol, Thin, M, 0);
  ASSERT_EQ(Thin.size(), static_cast<size_t>(O.GetContourCount()));
  EXPECT_LT(Thin[0].size(), Lines[0].size());
  for (size_t K = 1; K < Thin[0].size(); ++K)
    EXPECT_FALSE(std::fabs(Thin[0][K].X - Thin[0][K - 1].X) < 0.05 && std::fabs(Thin[0][K].Y - Thin[0][K - 1].Y) < 0.05);
}

TEST_F(TTFTest, OwnGlyphsOfAFace) {
  TrkFont F;
  F.SetName("Liberation Sans");
  EXPECT_TRUE(GlyphInFont(F, U'A'));
  // GlyphInFont leaves F at GlyphReferenceHeight, as this check after the first call shows.
  EXPECT_EQ(F.GetHeight(), GlyphReferenceHeight);
  EXPECT_TRUE(GlyphInFont(F, 0x20AC));
  EXPECT_FALSE(GlyphInFont(F, 0x4E00));  // no CJK in this face
  EXPECT_FALSE(GlyphInFont(F, 0x2205));  // drawings fall back to U+00D8 then
}

// ---------------------------------------------------------------------------
// The cache

TEST_F(TTFTest, CacheSharesOneSetPerFaceAndStyle) {
  // The key is the face name followed by the style value in decimal, so bold (style 1) gives
  // "Arial1".
  EXPECT_EQ(TqdContainerOfTextGlyphs::GlyphSetKey("Arial", 0), "Arial0");
  EXPECT_EQ(TqdContainerOfTextGlyphs::GlyphSetKey("Arial", rkFontStyles(fmBold)), "Arial1");
  TqdTextGlyph* Plain = Sans();
  // Lookup ignores the case of the name and the charset, so this call returns the set created by
  // Sans() and the count stays 1.
  EXPECT_EQ(GlyphCache.FindOrAddGlyphSet("LIBERATION SANS", 0, ANSI_CHARSET), Plain);
  EXPECT_EQ(GlyphCache.GetCount(), 1);
  TqdTextGlyph* Bold = Sans(rkFontStyles(fmBold));
  EXPECT_NE(Bold, Plain);
  EXPECT_EQ(GlyphCache.GetCount(), 2);
  EXPECT_EQ(GlyphCache.GetGlyphSet(GlyphCache.IndexOfFont("liberation sans", 1)), Bold);
  EXPECT_EQ(GlyphCache.IndexOfFont("Liberation Serif", 0), -1);
  // Indexes past the end or below 0 give nullptr instead of failing.
  EXPECT_EQ(GlyphCache.GetGlyphSet(2), nullptr);
  EXPECT_EQ(GlyphCache.GetGlyphSet(-1), nullptr);
  // The bold set's outlines come from the bold face.
  EXPECT_EQ(Bold->GetReferenceFont()->GetOutlineTextMetrics().otmpFullName, "Liberation Sans Bold");
  EXPECT_EQ(Plain->GetReferenceFont()->GetOutlineTextMetrics().otmpFullName, "Liberation Sans");
  // AddFont from a font with extra styles keys by the whole style byte.
  TrkFont F;
  F.SetName("DejaVu Sans");
  F.SetStyle(rkFontStyles(fmItalic, fmUnderline));
  // AddFont keys by the font's whole style value; italic with underline comes out as 6 here, so
  // lookups with either form find the same set.
  TqdTextGlyph* D = GlyphCache.AddFont(F);
  EXPECT_EQ(GlyphCache.IndexOfFont("DejaVu Sans", rkFontStyles(fmItalic, fmUnderline)),
            GlyphCache.IndexOfFont("dejavu sans", 6));
  EXPECT_EQ(D->GetFaceName(), "DejaVu Sans");
}

TEST_F(TTFTest, CacheEmptiesAfterTheLastUser) {
  // Each TqdGlyphCacheUser adds one user while it lives; the cache keeps its sets until the count
  // of users drops back to zero.
  ASSERT_EQ(GlyphCache.GetUserCount(), 0);
  {
    TqdGlyphCacheUser First;
    {
      TqdGlyphCacheUser Second;
      Sans();
      EXPECT_EQ(GlyphCache.GetUserCount(), 2);
    }
    EXPECT_EQ(GlyphCache.GetCount(), 1);  // one user left
  }
  EXPECT_EQ(GlyphCache.GetUserCount(), 0);
  EXPECT_EQ(GlyphCache.GetCount(), 0);
  // Removing a user that is not there keeps the count at 0 and clears.
  Sans();
  // With no users, RemoveUser keeps the count at 0 and still clears the sets.
  GlyphCache.RemoveUser();
  EXPECT_EQ(GlyphCache.GetUserCount(), 0);
  EXPECT_EQ(GlyphCache.GetCount(), 0);
}

// ---------------------------------------------------------------------------
// The default adapter on a bitmap

TEST_F(TTFTest, HelloOnABitmapThroughTheScreenAdapter) {
  TqdTextGlyph* Set = Sans();
  Set->LoadFont("Hello", {}, DEFAULT_CHARSET, 0, "Liberation Sans");
  TBitmap Bmp(240, 80);
  TDeviceContext& DC = Bmp.GetCanvas();
  DC.FillRect(TRect{0, 0, 240, 80}, MakeSolidBrush(0xFFFFFF));
  DC.SelectPen(MakePen(TPenStyle::Null, 0, 0));
  DC.SelectBrush(MakeSolidBrush(0x000000));
  // Text 40 pixels high (the reference character's height), baseline at
  // y = 60, x from 10; screen Y grows downwards.
  const double S = 40 * Set->GetScale() / GlyphReferenceHeight;
  const TFMatrix M = MakeMatrix(S, 0, 0, -S, 10, 60);
  Set->DrawText(&DC, 0, M, {}, "Hello");
  EXPECT_EQ(DC.GetPolyFillMode(), TPolyFillMode::Winding);
  TFRect Box;
  Set->MeasureText("Hello", {}, Box, nullptr, M);
  int32_t Ink = 0, Outside = 0;
  for (int32_t Y = 0; Y < 80; ++Y)
    for (int32_t X = 0; X < 240; ++X) {
      // Only pure black pixels count as ink; anti-aliased grey edges would be skipped, and the
      // bound of 400 leaves room for that.
      if ((DC.GetPixel(X, Y) & 0xFFFFFF) != 0) continue;
      ++Ink;
      // Ink may stray at most one pixel outside the measured box. With the flipped matrix,
      // Box.Bottom() is the smaller screen Y.
      if (X < Box.Left() - 1 || X > Box.Right() + 1 || Y < Box.Bottom() - 1 || Y > Box.Top() + 1) ++Outside;
    }
  EXPECT_GT(Ink, 400);
  EXPECT_EQ(Outside, 0);
  // Inside the left stem of 'H' is ink, left of it is not.
  const double StemX = 10 + Set->GetGlyph(U'H')->GetInkLeft() * S;
  // Row 45 lies between the baseline at 60 and the top of 'H' about 40 pixels above it, so two
  // pixels either side of the stem's left edge fall inside and outside the stem.
  EXPECT_EQ(DC.GetPixel(static_cast<int32_t>(StemX + 2), 45) & 0xFFFFFF, 0u);
  EXPECT_EQ(DC.GetPixel(static_cast<int32_t>(StemX - 2), 45) & 0xFFFFFF, 0xFFFFFFu);
  const std::filesystem::path& Dir = test::ProcessTempFolder();
  TPngImage Png;
  Png.Assign(&Bmp);
  Png.SaveToFile((Dir / "hello.png").string());
  EXPECT_GT(std::filesystem::file_size(Dir / "hello.png"), 100u);
}

}  // namespace
