/*
 * Tests of TqdMTextParser that feed texts with format codes to one shared MText entity and check
 * the text runs it writes into a shared block. Parse collects the runs, counts the other children,
 * and numbers lines from the run records, which exist only when KeepRunRecords is set. Each
 * TRunExpect names what one run should be, and the table test compares every field of it, skipping
 * the optional ones left at -1 or nullptr. The later tests check codes of other kinds, blank
 * texts, paragraph spacing, tolerance field marks, and a parse that keeps no records.
 */
#include "document/DXFConv_mtextparser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "fonts/TTF.h"
#include "platform/support/FontTestSupport.h"

using namespace qd;

namespace {

// The height every run keeps unless a code changes it; Parse also takes twice this value as the
// frame height.
constexpr double BaseHeight = 2.5;

// What one run of a parsed text is expected to be; -1 (or nullptr) leaves a
// field unchecked.
struct TRunExpect {
  std::string Text;
  // Compared with the run record's StackKind, so the default 0 is what every run outside a stack
  // must carry.
  int Kind = 0;
  double Height = BaseHeight;
  // Every case also expects the colour's Active flag to be 0, so this is only ever checked as an
  // index.
  int Color = 256;        // colour index; the text's own colour is BYLAYER
  int Style = 0;          // TrkFontStyles bits, checked exactly
  const char* Font = nullptr;
  int TrueType = -1;
  int Line = 0;           // line number, counted by the runs that start lines
  int Tabs = 0;
  // The checks run only for values of 0 or more, so -1 here and in Width means the run's oblique
  // angle or width factor is not looked at.
  double Oblique = -1;
  double Width = -1;
};

struct TParsed {
  bool Result = false;
  std::vector<TqdDXFText*> Runs;
  // One entry per run, in the same order as Runs, holding that run's line number.
  std::vector<int> Lines;
  int32_t Others = 0;  // children that are not runs (slashes)
};

class MTextParserTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  // The MText is loaded once with the base height before any test sets its text, so every parse
  // starts from that height.
  void SetUp() override {
    Doc = test::NewDocument();
    MText.SetHeight(BaseHeight);
    Doc->Loads(&MText);
  }
  void TearDown() override {
    Block.Clear(true);
    GlyphCache.Clear();
  }
  // Parses S into Block keeping the runs' records.
  TParsed Parse(const std::string& S, TqdMTextFrames* Frames = nullptr) {
    MText.SetText(S);
    TqdMTextParser P(Doc.Get());
    P.KeepRunRecords = true;
    P.Frames = Frames;
    // Frames only matter for tolerance texts; without them the %%v marks stay as text.
    P.FrameHeight = 2 * BaseHeight;
    TParsed R;
    R.Result = P.Parse(&MText, &Block);
    // Starting at -1 lets the first run that starts a line bring the count to 0. Runs before any
    // such run are clamped to 0 by the max. For "abc\\Pdef" the second run starts a line, so the
    // lines come out 0 and 1.
    int Line = -1;
    for (int32_t I = 0; I < Block.GetCount(); ++I) {
      auto* T = dynamic_cast<TqdDXFText*>(Block.GetEntity(I));
      if (T == nullptr) {
        ++R.Others;
        continue;
      }
      // The record is null when the parser keeps none, so the check guards the dereference.
      if (T->GetRunInfo() != nullptr && T->GetRunInfo()->LineStart) ++Line;
      R.Runs.push_back(T);
      R.Lines.push_back(std::max(Line, 0));
    }
    return R;
  }
  static const TqdMTextRunInfo& Info(const TqdDXFText* T) { return *T->GetRunInfo(); }

  TqdConverterRef Doc;
  TqdDXFMText MText;
  TqdDXFBlock Block;
};

TEST_F(MTextParserTest, FormatCodesSplitTheTextIntoRuns) {
  struct TCase {
    const char* Name;
    std::string Input;
    std::vector<TRunExpect> Runs;
  };
  const std::vector<TCase> Cases = {
      {"a semicolon outside a code is dropped", "abc;def", {{.Text = "abcdef"}}},
      {"unknown codes show as written, \\\\ as one backslash", "\\K\\X\\\\", {{.Text = "\\K"}, {.Text = "\\X\\"}}},
      {"a group's colour ends with the group", "{\\C1;red}blue", {{.Text = "red", .Color = 1}, {.Text = "blue"}}},
      {"a run inherits the format before it", "\\C1;abc\\H2;def",
       {{.Text = "abc", .Color = 1}, {.Text = "def", .Height = 2, .Color = 1}}},
      {"nested groups", "a{\\C1;b{\\H2;c}d}e",
       {{.Text = "a"}, {.Text = "b", .Color = 1}, {.Text = "c", .Height = 2, .Color = 1}, {.Text = "d", .Color = 1},
        {.Text = "e"}}},
      {"a TrueType face with bold on and italic off", "\\fArial|b1|i0;x",
       {{.Text = "x", .Style = rkFontStyles(fmBold), .Font = "Arial", .TrueType = 1}}},
      {"|c after a face sets the charset, not the colour", "\\fArial|c0;x", {{.Text = "x", .Font = "Arial"}}},
      {"\\F names an SHX file", "\\Fromans;x", {{.Text = "x", .Font = "romans", .TrueType = 0}}},
      {"\\f with an .shx name is SHX too", "\\fromans.shx;x", {{.Text = "x", .Font = "romans", .TrueType = 0}}},
      {"a height factor", "\\H2x;a", {{.Text = "a", .Height = 5}}},
      {"a height", "\\H0.5;a", {{.Text = "a", .Height = 0.5}}},
      {"a height that ends the text changes nothing (its last digit is text)", "a\\H2",
       {{.Text = "a"}, {.Text = "2"}}},
      {"a height that is not a number keeps the height", "\\H1,5;a", {{.Text = "a"}}},
      {"a width factor", "\\W0.8;a", {{.Text = "a", .Width = 0.8}}},
      {"a tracking value is read and ignored; the next code keeps its backslash", "\\T1.5\\W2;a",
       {{.Text = "a", .Width = 2}}},
      {"an oblique angle beyond 85 degrees is reduced by whole turns", "\\Q-400;a", {{.Text = "a", .Oblique = 140}}},
      {"an oblique angle", "\\Q100;a", {{.Text = "a", .Oblique = 100}}},
      {"underline and overline switch on and off", "\\La\\lb\\Oc",
       {{.Text = "a", .Style = rkFontStyles(fmUnderline)},
        {.Text = "b"},
        {.Text = "c", .Style = rkFontStyles(fmStrikeOut)}}},
      {"an italic SHX run leans by 15 degrees", "\\I1;a", {{.Text = "a", .Style = rkFontStyles(fmItalic), .Oblique = 15}}},
      {"a fraction: upper part underlined above its lower part", "\\S1/2;",
       {{.Text = "1", .Kind = skFractionUpper, .Style = rkFontStyles(fmUnderline)}, {.Text = "2", .Kind = skLower}}},
      {"a tolerance stack", "\\S1^2;", {{.Text = "1", .Kind = skStackUpper}, {.Text = "2", .Kind = skLower}}},
      {"a diagonal fraction", "\\S1#2;",
       {{.Text = "1", .Kind = skDiagonalUpper}, {.Text = "2", .Kind = skDiagonalLower}}},
      {"an empty upper part keeps its lower part (a subscript)", "\\S^2;", {{.Text = "2", .Kind = skLower}}},
      {"a blank upper part gives a lone lower part", "\\S ^2;", {{.Text = "2", .Kind = skLower}}},
      {"an empty lower part", "\\S2^;", {{.Text = "2", .Kind = skUpperAlone}}},
      {"a stacked text starting with / is plain", "\\S/2;", {{.Text = "2", .Kind = skSlashText}}},
      {"a longer lower part centres the upper one", "\\S1/2345;",
       {{.Text = "  1  ", .Kind = skFractionUpper, .Style = rkFontStyles(fmUnderline)}, {.Text = "2345", .Kind = skLower}}},
      {"a little longer lower part leaves both", "\\S1/234;",
       {{.Text = "1", .Kind = skFractionUpper, .Style = rkFontStyles(fmUnderline)}, {.Text = "234", .Kind = skLower}}},
      {"an unterminated stack shows its characters", "\\S1/2", {{.Text = "\\S1/2"}}},
      {"a paragraph starts a line", "abc\\Pdef", {{.Text = "abc"}, {.Text = "def", .Line = 1}}},
      {"a line feed starts a line", "a^Jb", {{.Text = "a"}, {.Text = "b", .Line = 1}}},
      {"a tab", "a^Ib", {{.Text = "a"}, {.Text = "b", .Tabs = 1}}},
      {"Unicode escapes end their run", "\\U+0041\\U+00B0x", {{.Text = "A\u00B0"}, {.Text = "x"}}},
      {"a surrogate pair of escapes is one character", "\\U+D83D\\U+DE00", {{.Text = "\U0001F600"}}},
      {"a non-breaking space is a run of its own", "a\\~b", {{.Text = "a"}, {.Text = " "}, {.Text = "b"}}},
      {"%%v outside a tolerance is text", "a%%vb", {{.Text = "a%%vb"}}},
      {"a code cut short by the end", "x\\C", {{.Text = "x"}}},
      {"a font code cut short by the end", "x\\F", {{.Text = "x"}}},
      {"a stray closing brace and a trailing caret", "a}b^", {{.Text = "a"}, {.Text = "b"}}},
      {"|P is no paragraph", "a|Pb", {{.Text = "a"}, {.Text = "b"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TParsed P = Parse(C.Input);
    EXPECT_TRUE(P.Result);
    // An ASSERT failing here returns from the whole test, so the cases after this one are not
    // checked.
    ASSERT_EQ(P.Runs.size(), C.Runs.size());
    for (std::size_t I = 0; I < C.Runs.size(); ++I) {
      SCOPED_TRACE("run " + std::to_string(I));
      const TRunExpect& E = C.Runs[I];
      const TqdDXFText* T = P.Runs[I];
      EXPECT_EQ(T->GetText(), E.Text);
      EXPECT_EQ(Info(T).StackKind, E.Kind);
      EXPECT_DOUBLE_EQ(T->GetHeight(), E.Height);
      // A colour given by \\C is stored as an index, with Active left at 0; \\c sets a true colour
      // instead (see the next test).
      EXPECT_EQ(T->GetColorCAD().Active, 0);
      EXPECT_EQ(T->GetColorCAD().Color, E.Color);
      EXPECT_EQ(T->GetFont().GetStyle(), E.Style);
      if (E.Font != nullptr) {
        EXPECT_EQ(T->GetFontNameField(), E.Font);
      }
      if (E.TrueType >= 0) {
        EXPECT_EQ(T->IsTrueTypeFont(), E.TrueType == 1);
      }
      EXPECT_EQ(P.Lines[I], E.Line);
      EXPECT_EQ(Info(T).TabCount, E.Tabs);
      if (E.Oblique >= 0) {
        EXPECT_NEAR(T->GetObliqueAngle(), E.Oblique, 1e-4);
      }
      if (E.Width >= 0) {
        EXPECT_NEAR(T->GetWidthFactor(), E.Width, 1e-6);
      }
      EXPECT_TRUE(T->IsMTextPart());
    }
  }
}

// Codes whose effect shows in fields of their own (true colour, charset, vertical alignment,
// paragraph values) rather than in the text or height that the table test compares.
TEST_F(MTextParserTest, CodesThatSetFormatsOfTheirOwnKind) {
  // A true colour.
  TParsed P = Parse("\\c255;a");
  ASSERT_EQ(P.Runs.size(), 1u);
  EXPECT_EQ(P.Runs[0]->GetColorCAD().Active, 1);
  EXPECT_EQ(P.Runs[0]->GetColorCAD().Color, 255);
  // The charset after a face.
  P = Parse("\\fArial|c2;x");
  ASSERT_EQ(P.Runs.size(), 1u);
  EXPECT_EQ(P.Runs[0]->GetFont().GetCharset(), 2);
  // Vertical alignment.
  P = Parse("\\A1;a\\A2;b");
  ASSERT_EQ(P.Runs.size(), 2u);
  // The run records \\A1 and \\A2 as alignments 4 and 5.
  EXPECT_EQ(P.Runs[0]->GetVAlign(), 4);
  EXPECT_EQ(P.Runs[1]->GetVAlign(), 5);
  // Paragraph values: indents and tab stops, each scaled by the stored
  // factor; a new "t" list replaces the stops.
  P = Parse("\\pi-2,l3,t4,8;a\\pt5;b");
  ASSERT_EQ(P.Runs.size(), 2u);
  // Every indent and tab stop given in \\p comes out multiplied by this factor, so -2 is expected
  // as -2 * K.
  const double K = 0.999963199872;
  EXPECT_NEAR(Info(P.Runs[0]).Indent1, -2 * K, 1e-9);
  EXPECT_NEAR(Info(P.Runs[0]).IndentLeft, 3 * K, 1e-9);
  ASSERT_EQ(Info(P.Runs[0]).TabStopCount, 2);
  EXPECT_NEAR(Info(P.Runs[0]).TabStops[1], 8 * K, 1e-5);
  // The second run sees only its own \\pt5 stop: a new t list replaces the two stops set before it
  // and is not added to them.
  ASSERT_EQ(Info(P.Runs[1]).TabStopCount, 1);
  EXPECT_NEAR(Info(P.Runs[1]).TabStops[0], 5 * K, 1e-5);
  // At most 15 stops are kept.
  P = Parse("\\pt1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17;a");
  // Seventeen stops are given; only the first 15 make it into the record.
  EXPECT_EQ(Info(P.Runs[0]).TabStopCount, 15);
}

TEST_F(MTextParserTest, BlankTextsAndTextsOfCodesShowNothing) {
  // Parse returns false when nothing is left to draw: an empty text, blanks, codes alone, an empty
  // group or semicolons alone.
  for (const char* S : {"", "   ", "\\H2;\\C3;", "{}", ";;;"}) {
    SCOPED_TRACE(S);
    const TParsed P = Parse(S);
    EXPECT_FALSE(P.Result);
    EXPECT_TRUE(P.Runs.empty());
  }
  // Blank runs draw nothing either.
  EXPECT_FALSE(Parse("\\~").Result);
}

TEST_F(MTextParserTest, ParagraphMarksAddTheirSpace) {
  // The Y of the second line of a two-line text, taken as the distance one paragraph mark moves
  // the text down.
  const double OneLineDown = Parse("abc\\Pdef").Runs[1]->GetPoint2().Y;
  const double Top = Parse("abc").Runs[0]->GetPoint2().Y;
  const TParsed Two = Parse("\\P\\Pabc");
  ASSERT_EQ(Two.Runs.size(), 1u);
  // Each empty paragraph before the text lowers it by a whole line.
  EXPECT_NEAR(Two.Runs[0]->GetPoint2().Y - Top, 2 * OneLineDown, 1e-6);
  // The run after the empty paragraphs carries their space in its record and still counts as the
  // first line.
  EXPECT_GT(Info(Two.Runs[0]).ParagraphGap, 0);
  EXPECT_TRUE(Info(Two.Runs[0]).FirstLine);
}

TEST_F(MTextParserTest, FieldMarksOfTolerancesStartFields) {
  // Passing frames makes the parser treat %%v as a field mark; without frames, the table test
  // shows it kept as text.
  TqdMTextFrames Frames;
  const TParsed P = Parse("%%vA%%vB", &Frames);
  ASSERT_EQ(P.Runs.size(), 2u);
  // The mark itself does not show; it only marks the run after it as the start of a field.
  EXPECT_EQ(P.Runs[0]->GetText(), "A");
  EXPECT_TRUE(Info(P.Runs[0]).FieldStart);
  EXPECT_TRUE(Info(P.Runs[1]).FieldStart);
}

TEST_F(MTextParserTest, RunsWithoutRecordsAfterAnOrdinaryParse) {
  // A parse that does not ask for records: groups and stacks still make runs, but no run carries a
  // record.
  MText.SetText("{\\C1;a}\\S1/2;b");
  TqdMTextParser P(Doc.Get());
  EXPECT_TRUE(P.Parse(&MText, &Block));
  ASSERT_GT(Block.GetCount(), 0);
  for (int32_t I = 0; I < Block.GetCount(); ++I)
    if (auto* T = dynamic_cast<TqdDXFText*>(Block.GetEntity(I))) {
      EXPECT_EQ(T->GetRunInfo(), nullptr);
    }
}

}  // namespace
