#include "document/DXFConv_mtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "fonts/TTF.h"
#include "platform/support/FontTestSupport.h"

using namespace qd;

namespace {

class MTextTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override { Doc = test::NewDocument(); }
  void TearDown() override { GlyphCache.Clear(); }

  std::unique_ptr<TqdDXFMText> Make(const std::string& S, double Height = 2.5, double RefWidth = 0.0,
                                    uint8_t Attach = 1) {
    auto M = std::make_unique<TqdDXFMText>();
    M->SetText(S);
    M->SetHeight(Height);
    M->SetRefWidth(RefWidth);
    M->SetAttachmentPoint(Attach);
    Doc->Loads(M.get());
    return M;
  }
  static std::vector<const TqdDXFText*> Runs(const TqdDXFMText& M) {
    std::vector<const TqdDXFText*> R;
    const TqdDXFBlock* B = M.GetPrivateBlock();
    for (int32_t I = 0; I < B->GetCount(); ++I)
      if (const auto* T = dynamic_cast<const TqdDXFText*>(B->GetEntity(I))) R.push_back(T);
    return R;
  }
  template <class T>
  static std::vector<const T*> ChildrenOf(const TqdDXFMText& M) {
    std::vector<const T*> R;
    const TqdDXFBlock* B = M.GetPrivateBlock();
    for (int32_t I = 0; I < B->GetCount(); ++I)
      if (const auto* E = dynamic_cast<const T*>(B->GetEntity(I)); E != nullptr && E->IsClass(T::StaticClassInfo()))
        R.push_back(E);
    return R;
  }
  // The lines of a laid-out text: runs grouped by their second point's Y,
  // their texts joined and trimmed.
  static std::vector<std::string> Lines(const TqdDXFMText& M) {
    std::vector<std::pair<double, std::string>> L;
    for (const TqdDXFText* T : Runs(M)) {
      if (L.empty() || std::fabs(L.back().first - T->GetPoint2().Y) > 1e-6) L.emplace_back(T->GetPoint2().Y, "");
      L.back().second += T->GetText();
    }
    std::vector<std::string> R;
    for (auto& [Y, S] : L) {
      while (!S.empty() && S.back() == ' ') S.pop_back();
      while (!S.empty() && S.front() == ' ') S.erase(S.begin());
      R.push_back(S);
    }
    return R;
  }
  static double Width(const TFRect& B) { return B.Right() - B.Left(); }

  TqdConverterRef Doc;
};

// ---------------------------------------------------------------- layout

TEST_F(MTextTest, WrapsAtTheReferenceWidth) {
  // The reference width holds two words and their blank, not three.
  const double Two = Width(Make("aaa bbb")->GetBox());
  const double Three = Width(Make("aaa bbb ccc")->GetBox());
  ASSERT_LT(Two, Three);
  const auto M = Make("aaa bbb ccc ddd eee fff", 2.5, (Two + Three) / 2);
  EXPECT_EQ(Lines(*M), (std::vector<std::string>{"aaa bbb", "ccc ddd", "eee fff"}));
  for (const TqdDXFText* T : Runs(*M)) {
    EXPECT_LE(T->GetBox().Right(), (Two + Three) / 2 + 1e-9);
  }
  // Lines run downwards one after the other, each a line pitch apart.
  const auto R = Runs(*M);
  std::vector<double> Ys;
  for (const TqdDXFText* T : R)
    if (Ys.empty() || Ys.back() != T->GetPoint2().Y) Ys.push_back(T->GetPoint2().Y);
  ASSERT_EQ(Ys.size(), 3u);
  EXPECT_LT(Ys[1], Ys[0]);
  EXPECT_NEAR(Ys[0] - Ys[1], Ys[1] - Ys[2], 1e-9);
  // The words come in their order when a run that holds no blank overflows
  // after a run that does: the break goes into the run before it.
  const auto Colored = Make("aaa bbb {\\C1;ccc} ddd", 2.5, (Two + Three) / 2);
  EXPECT_EQ(Lines(*Colored), (std::vector<std::string>{"aaa bbb", "ccc ddd"}));
  // A word whose letters change colour is not torn apart at the change.
  const double Six = Width(Make("aaaaaa")->GetBox());
  const auto Word = Make("aaaaaa{\\C1;bb cc}", 2.5, Six * 1.05);
  EXPECT_EQ(Lines(*Word), (std::vector<std::string>{"aaaaaabb", "cc"}));
}

TEST_F(MTextTest, ALongWordStaysWholeUnlessInATableCell) {
  const double Narrow = Width(Make("ab")->GetBox());
  const auto M = Make("x abcdefghij y", 2.5, Narrow);
  EXPECT_EQ(Lines(*M), (std::vector<std::string>{"x", "abcdefghij", "y"}));
  auto Cell = std::make_unique<TqdDXFMText>();
  Cell->SetText("abcdefghij");
  Cell->SetHeight(2.5);
  Cell->SetRefWidth(Narrow * 1.5);
  Cell->SetCellTextFlag(true);
  Doc->Loads(Cell.get());
  const std::vector<std::string> Pieces = Lines(*Cell);
  ASSERT_GT(Pieces.size(), 2u);
  std::string Joined;
  for (const std::string& P : Pieces) Joined += P;
  EXPECT_EQ(Joined, "abcdefghij");
  for (const TqdDXFText* T : Runs(*Cell)) {
    EXPECT_LE(Width(T->GetBox()), Narrow * 1.5 + 1e-9);
  }
}

TEST_F(MTextTest, LongTextsWrapWordByWord) {
  // Thousands of words in one run: every line holds whole words in their
  // order and stays within the reference width.
  std::string S, Word;
  std::vector<std::string> Words;
  for (int32_t I = 0; I < 3000; ++I) {
    Words.push_back("w" + std::to_string(I));
    S += (I > 0 ? " " : "") + Words.back();
  }
  const double RefWidth = 40.0;
  const auto M = Make(S, 2.5, RefWidth);
  const std::vector<std::string> L = Lines(*M);
  ASSERT_GT(L.size(), 100u);
  std::string Joined;
  for (const std::string& Line : L) Joined += (Joined.empty() ? "" : " ") + Line;
  EXPECT_EQ(Joined, S);
  for (const TqdDXFText* T : Runs(*M)) EXPECT_LE(T->GetBox().Right(), RefWidth + 1e-9);
  // A word longer than the runs the wrapping measures stays one line.
  const std::string Long(1000, 'x');
  const auto W = Make(Long + " y", 2.5, RefWidth);
  EXPECT_EQ(Lines(*W), (std::vector<std::string>{Long, "y"}));
}

TEST_F(MTextTest, TabsGoToTheirStops) {
  struct TCase {
    const char* Text;
    double X;
  };
  const TCase Cases[] = {
      {"a^Ib", 10.0},                           // no stops: every four text heights
      {"a^I^Ib", 20.0},                         // two tabs: the second default stop
      {"\\pt3;a^Ib", 3 * 0.999963199872},     // a stop of its own
      {"\\pt3,7;a^I^Ib", 7 * 0.999963199872},  // the second of two stops
  };
  for (const TCase& C : Cases) {
    const auto M = Make(C.Text, 2.5);
    const auto R = Runs(*M);
    ASSERT_EQ(R.size(), 2u) << C.Text;
    EXPECT_NEAR(R[1]->GetPoint2().X, C.X, 1e-5) << C.Text;
  }
}

TEST_F(MTextTest, AttachmentTwoCentresEveryLine) {
  const auto M = Make("wide line here\\Pnarrow", 2.5, 40.0, 2);
  const auto R = Runs(*M);
  ASSERT_EQ(Lines(*M).size(), 2u);
  double L = 1e9, Rt = -1e9;
  for (const TqdDXFText* T : R) {
    if (T->GetText() != "narrow") {
      L = std::min(L, T->GetBox().Left());
      Rt = std::max(Rt, T->GetBox().Right());
    } else {
      EXPECT_NEAR((T->GetBox().Left() + T->GetBox().Right()) / 2, 20.0, 0.05);
    }
  }
  EXPECT_NEAR((L + Rt) / 2, 20.0, 0.05);
  // Attachment 1 leaves the lines at X 0.
  const auto Left = Make("wide line here\\Pnarrow", 2.5, 40.0, 1);
  for (const TqdDXFText* T : Runs(*Left)) {
    if (T->GetText() == "narrow" || T->GetText().rfind("wide", 0) == 0) {
      EXPECT_NEAR(T->GetPoint2().X, 0.0, 1e-9);
    }
  }
}

TEST_F(MTextTest, BasePointFollowsTheAttachmentPoint) {
  struct TCase {
    uint8_t Attach;
    double FX, FY;  // base point as fractions of width and height
  };
  const TCase Cases[] = {{1, 0, 0},    {2, 0.5, 0},    {3, 1, 0},    {4, 0, -0.5}, {5, 0.5, -0.5},
                         {6, 1, -0.5}, {7, 0, -1},     {8, 0.5, -1}, {9, 1, -1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Attach));
    auto M = std::make_unique<TqdDXFMText>();
    M->SetText("Xy");
    M->SetHeight(2.0);
    M->SetRefWidth(20.0);
    M->SetAttachmentPoint(C.Attach);
    M->SetPoint(TFPoint{100, 50, 0});
    Doc->Loads(M.get());
    const TFRect B = M->GetPrivateBlock()->GetBox();
    const double W = std::max(Width(B), 20.0), H = B.Top() - B.Bottom();
    const TFPoint Base = M->GetPrivateBlock()->GetBasePoint();
    EXPECT_NEAR(Base.X, C.FX * W, 1e-9);
    EXPECT_NEAR(Base.Y, C.FY * H, 1e-9);
    // The base point lands on the insertion point.
    const TFPoint P = TransformFPoint(Base, M->GetMatrix());
    EXPECT_NEAR(P.X, 100, 1e-9);
    EXPECT_NEAR(P.Y, 50, 1e-9);
  }
  // The baseline attachment of decoration texts: half the block and half
  // the text height below the top.
  const auto Base = Make("AB", 2.0, 0.0, TqdDXFMText::AttachBaseline);
  const TFRect B = Base->GetPrivateBlock()->GetBox();
  EXPECT_NEAR(Base->GetPrivateBlock()->GetBasePoint().Y, -(B.Top() - B.Bottom()) / 2 - 1.0, 1e-9);
  // A text wider than its reference width is placed by its own width.
  const auto Wide = Make("a rather long line", 2.0, 1.0, 3);
  EXPECT_NEAR(Wide->GetPrivateBlock()->GetBasePoint().X, Width(Wide->GetPrivateBlock()->GetBox()), 1e-9);
}

TEST_F(MTextTest, DiagonalFractionsGetASlash) {
  const auto M = Make("\\S1#2;", 2.5);
  const auto Slashes = ChildrenOf<TqdDXFLine>(*M);
  ASSERT_EQ(Slashes.size(), 1u);
  const TFPoint A = Slashes[0]->GetPoint(), B = Slashes[0]->GetPoint1();
  EXPECT_NEAR(std::hypot(A.X - B.X, A.Y - B.Y), 5.0, 1e-9);  // twice the height
  EXPECT_NEAR(std::atan2(A.Y - B.Y, A.X - B.X) * 180 / std::numbers::pi, 55.0, 1e-9);
  // The two parts sit side by side, the slash between them.
  const auto R = Runs(*M);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_GT(R[1]->GetBox().Left(), R[0]->GetBox().Left());
  EXPECT_LT(R[1]->GetBox().Top(), R[0]->GetBox().Top());
  const double MidX = (A.X + B.X) / 2;
  EXPECT_GT(MidX, R[0]->GetBox().Left());
  EXPECT_LT(MidX, R[1]->GetBox().Right());
}

TEST_F(MTextTest, StacksPutTheLowerPartBelowTheUpper) {
  const auto M = Make("a\\S1/2;b", 2.5);
  const auto R = Runs(*M);
  ASSERT_EQ(R.size(), 4u);
  const TqdDXFText *Up = R[1], *Low = R[2];
  EXPECT_EQ(Up->GetText(), "1");
  EXPECT_NE(Up->GetFont().GetStyle() & rkFontStyles(fmUnderline), 0);  // the fraction bar
  EXPECT_NEAR(Up->GetPoint2().X, Low->GetPoint2().X, 1e-9);
  EXPECT_LT(Low->GetBox().Top(), Up->GetBox().Bottom() + 1e-9);
  // The text after the stack starts after it.
  EXPECT_GE(R[3]->GetPoint2().X, Up->GetBox().Right() - 1e-9);
}

TEST_F(MTextTest, ToleranceFramesEveryLineAndSeparatesItsFields) {
  auto T = std::make_unique<TqdDXFTolerance>();
  T->SetText("%%vA%%vBC%%vD\\P%%vE");
  T->SetHeight(2.0);
  Doc->Loads(T.get());
  const auto Frames = ChildrenOf<TqdDXFLWPolyline>(*T);
  const auto Separators = ChildrenOf<TqdDXFLine>(*T);
  ASSERT_EQ(Frames.size(), 2u);     // one per line
  EXPECT_EQ(Separators.size(), 2u);  // between the three fields of line 1
  const double FH = 2 * 2.0;         // the frame height: twice the text height
  for (std::size_t G = 0; G < 2; ++G) {
    ASSERT_EQ(Frames[G]->GetPointCount(), 4);
    EXPECT_TRUE(Frames[G]->IsClosed());
    const TFRect B = Frames[G]->GetBox();
    EXPECT_NEAR(B.Top(), -FH * double(G), 1e-9);
    EXPECT_NEAR(B.Top() - B.Bottom(), FH, 1e-9);
    EXPECT_NEAR(B.Left(), 0.0, 1e-9);
  }
  // Every run lies inside its line's frame; separators span the frame.
  for (const TqdDXFText* R : Runs(*T)) {
    const TFRect& F = R->GetText() == "E" ? Frames[1]->GetBox() : Frames[0]->GetBox();
    EXPECT_GT(R->GetBox().Left(), F.Left());
    EXPECT_LT(R->GetBox().Right(), F.Right());
    EXPECT_LT(R->GetBox().Top(), F.Top());
    EXPECT_GT(R->GetBox().Bottom(), F.Bottom());
  }
  for (const TqdDXFLine* L : Separators) {
    EXPECT_NEAR(std::fabs(L->GetPoint1().Y - L->GetPoint().Y), FH, 1e-9);
    EXPECT_NEAR(L->GetPoint().X, L->GetPoint1().X, 1e-12);
  }
  // Frames take the frame colour.
  EXPECT_EQ(Frames[0]->GetColorCAD(), ColorCADDimDefault);

  // A release-14 document frames it the same way.
  Doc->GetHeadVars()->Version = acR14;
  auto T14 = std::make_unique<TqdDXFTolerance>();
  T14->SetText("%%vA%%vBC%%vD\\P%%vE");
  T14->SetHeight(2.0);
  Doc->Loads(T14.get());
  EXPECT_EQ(Doc->GetHeadVars()->Version, acR14);
  const auto Frames14 = ChildrenOf<TqdDXFLWPolyline>(*T14);
  ASSERT_EQ(Frames14.size(), 2u);
  test::ExpectBox(Frames14[1]->GetBox(), Frames[1]->GetBox().Left(), Frames[1]->GetBox().Bottom(), 0,
                  Frames[1]->GetBox().Right(), Frames[1]->GetBox().Top(), 0);
}

// ---------------------------------------------------------------- the entities

TEST_F(MTextTest, DirectionOrRotationTurnsTheText) {
  const TFRect Flat = Make("Horizontal text")->GetBox();
  auto M = std::make_unique<TqdDXFMText>();
  M->SetText("Horizontal text");
  M->SetHeight(2.5);
  M->SetDirection(TFPoint{0, 1, 0});
  ASSERT_TRUE(M->HasDirection());
  Doc->Loads(M.get());
  EXPECT_NEAR(M->GetBox().Top() - M->GetBox().Bottom(), Width(Flat), 1e-6);  // turned a quarter
  // A rotation set later wins and clears the direction.
  M->SetAngle(0);
  EXPECT_FALSE(M->HasDirection());
  Doc->Loads(M.get());
  EXPECT_NEAR(Width(M->GetBox()), Width(Flat), 1e-6);
  // A direction equal to the extrusion is no direction.
  M->SetAngle(90);
  M->SetDirection(TFPoint{0, 0, 1});
  Doc->Loads(M.get());
  EXPECT_NEAR(M->GetBox().Top() - M->GetBox().Bottom(), Width(Flat), 1e-6);
}

TEST_F(MTextTest, AssigningKeepsTheOwnBlock) {
  const auto Source = Make("{\\C1;copied} text", 3.0, 25.0, 5);
  auto Target = std::make_unique<TqdDXFMText>();
  TqdDXFBlock* Own = Target->GetPrivateBlock();
  Target->AssignEntity(Source.get());
  EXPECT_EQ(Target->GetBlock(), Own);
  EXPECT_EQ(Own->GetCount(), 0);
  EXPECT_EQ(Target->GetText(), Source->GetText());
  EXPECT_EQ(Target->GetAttachmentPoint(), 5);
  EXPECT_DOUBLE_EQ(Target->GetHeight(), 3.0);
  EXPECT_DOUBLE_EQ(Target->GetRefWidth(), 25.0);
  Doc->Loads(Target.get());
  EXPECT_EQ(Own->GetCount(), Source->GetPrivateBlock()->GetCount());
  EXPECT_NE(Own, Source->GetPrivateBlock());
}

TEST_F(MTextTest, ABlankTextHasNoBoxAndNoRuns) {
  for (const char* S : {"", "  ", "\\H3;{}"}) {
    const auto M = Make(S);
    EXPECT_EQ(IsBadBox(M->GetBox()), 1) << S;
    EXPECT_EQ(M->GetPrivateBlock()->GetCount(), 0) << S;
  }
}

TEST_F(MTextTest, ToleranceDefaultsScaleAndExtendedData) {
  TqdDXFDimensionStyle* DS = Doc->DimStyleByName("STANDARD");
  DS->SetTextHeight(1.75);
  auto T = std::make_unique<TqdDXFTolerance>();
  T->SetText("%%vA");
  T->SetScale(2.0);
  T->SetPoint(TFPoint{5, 5, 0});
  Doc->Loads(T.get());
  // Height 0 takes DIMTXT; the layout runs at the overall scale while the
  // stored height and point stay.
  EXPECT_DOUBLE_EQ(T->GetHeight(), 1.75);
  EXPECT_EQ(T->GetPoint().Y, 5);
  const auto R = Runs(*T);
  ASSERT_EQ(R.size(), 1u);
  EXPECT_DOUBLE_EQ(R[0]->GetHeight(), 3.5);
  EXPECT_EQ(T->GetDimStyle(), DS);
  EXPECT_NE(T->GetStyle(), nullptr);

  TqdCADExtendedData Data;
  ASSERT_TRUE(T->GetExtData(&Data));
  std::vector<std::string> Texts;
  for (int32_t I = 0; I < Data.GetCount(); ++I) {
    const int16_t Code = Data.GetCode(I);
    if (Code == 1001 || Code == 1000 || Code == 1002) Texts.push_back(Data.GetString(I));
    else if (Code == 1070) Texts.push_back(std::to_string(Data.GetSmallInt(I)));
    else if (Code == 1040) Texts.push_back(std::to_string(Data.GetDouble(I)).substr(0, 4));
    else if (Code == 1005) Texts.push_back("h");
  }
  EXPECT_EQ(Texts, (std::vector<std::string>{"ACAD", "DSTYLE", "{", "176", "256", "340", "h", "40", "2.00", "140",
                                            "1.75", "}"}));
  // The text-gap override.
  T->SetTextGap(0.1);
  ASSERT_TRUE(T->GetTextGap().has_value());
  EXPECT_DOUBLE_EQ(*T->GetTextGap(), 0.1);
  T->SetTextGap(0.0000005);
  EXPECT_FALSE(T->GetTextGap().has_value());
}

TEST_F(MTextTest, DecorationTextsShowUnderAndOverlines) {
  auto T = std::make_unique<TqdDXFText>();
  T->SetText("%%uAB%%u C %%oD%%o");
  T->SetHeight(2.0);
  T->SetPoint(TFPoint{3, 4, 1});
  T->SetExtrusion(TFPoint{0, 0, -1});
  Doc->Loads(T.get());
  const TqdDXFMText* D = T->GetDecorationMText();
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->GetText(), "\\LAB\\l C \\OD\\o");
  EXPECT_EQ(D->GetAttachmentPoint(), TqdDXFMText::AttachBaseline);
  const auto R = Runs(*D);
  ASSERT_EQ(R.size(), 3u);
  EXPECT_NE(R[0]->GetFont().GetStyle() & rkFontStyles(fmUnderline), 0);
  EXPECT_EQ(R[1]->GetFont().GetStyle() & rkFontStyles(fmUnderline, fmStrikeOut), 0);
  EXPECT_NE(R[2]->GetFont().GetStyle() & rkFontStyles(fmStrikeOut), 0);
  // The extrusion maps a copy of the point: loading again places the text
  // in the same spot, and the text keeps its point.
  const TFPoint First = D->GetPoint();
  EXPECT_NEAR(First.X, -3, 1e-9);
  Doc->Loads(T.get());
  EXPECT_EQ(T->GetPoint().X, 3);
  ASSERT_NE(T->GetDecorationMText(), nullptr);
  EXPECT_NEAR(T->GetDecorationMText()->GetPoint().X, First.X, 1e-12);
  EXPECT_NEAR(T->GetDecorationMText()->GetPoint().Y, First.Y, 1e-12);
  EXPECT_EQ(IsBadBox(T->GetBox()), 0);
}

TEST_F(MTextTest, PropertiesOfTextsAndTolerances) {
  auto Names = [](TqdListAutoDeleted* L) {
    std::vector<std::string> N;
    for (int32_t I = 0; I < L->GetCount(); ++I) N.push_back(L->GetItem(I)->ClassName());
    return N;
  };
  const auto M = Make("x", 2.0, 7.0);
  const std::vector<std::string> MN = Names(M->GetProperties());
  auto Has = [](const std::vector<std::string>& N, const char* C) { return std::find(N.begin(), N.end(), C) != N.end(); };
  EXPECT_FALSE(Has(MN, "TqdScale"));
  EXPECT_TRUE(Has(MN, "TqdHeight") && Has(MN, "TqdWidth") && Has(MN, "TqdTextValue") && Has(MN, "TqdAngle"));
  auto T = std::make_unique<TqdDXFTolerance>();
  const std::vector<std::string> TN = Names(T->GetProperties());
  EXPECT_FALSE(Has(TN, "TqdAngle") || Has(TN, "TqdWidth"));
  EXPECT_TRUE(Has(TN, "TqdDimScaleOverall"));
}

}  // namespace
