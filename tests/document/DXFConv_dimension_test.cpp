// Dimensions: the block a linear dimension builds (definition points, lines,
// measurement text, arrows), when it is built and when it is left alone,
// copying, and the resolution pass that builds a missing block.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_routines.h"
#include "platform/support/FontTestSupport.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_text.h"

namespace qd {
namespace {

// Tolerance for coordinate checks. The test declares O, E, A and G as the default style's values,
// and the expected positions below are built from them.
constexpr double Tol = 1e-9;
constexpr double O = 0.0625;  // DIMEXO of the default style
constexpr double E = 0.18;    // DIMEXE
constexpr double A = 0.18;    // DIMASZ
constexpr double G = 0.0625;  // DIMGAP

// The parts of a built block, by kind, in block order.
struct TParts {
  std::vector<TqdDXFPoint*> Points;
  std::vector<TqdDXFLine*> Lines;
  std::vector<TqdDXFText*> Texts;
  std::vector<TqdDXFInsert*> Inserts;
};

// Sorts a block's entities into the four kinds, keeping block order within each kind. The first
// matching cast decides where an entity goes, and entities of any other kind are dropped.
TParts PartsOf(const TqdDXFBlock* B) {
  TParts P;
  for (int32_t I = 0; I < B->GetCount(); ++I) {
    TqdDXFEntity* Ent = B->GetEntity(I);
    if (auto* Pt = dynamic_cast<TqdDXFPoint*>(Ent)) P.Points.push_back(Pt);
    else if (auto* L = dynamic_cast<TqdDXFLine*>(Ent)) P.Lines.push_back(L);
    else if (auto* T = dynamic_cast<TqdDXFText*>(Ent)) P.Texts.push_back(T);
    else if (auto* In = dynamic_cast<TqdDXFInsert*>(Ent)) P.Inserts.push_back(In);
  }
  return P;
}

// Checks only X and Y. Z is not compared, and What labels any failure.
void ExpectXY(const TFPoint& P, double X, double Y, const std::string& What) {
  EXPECT_NEAR(P.X, X, Tol) << What;
  EXPECT_NEAR(P.Y, Y, Tol) << What;
}

// Each test starts from a new converter whose default tables are created. Other tests rely on
// those tables for the STANDARD style, the DEFPOINTS layer and the arrow blocks.
class DimensionBlock : public testing::Test {
protected:
  // Test fonts are installed once for the whole suite, because text width, and so every text box,
  // depends on the font.
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
  }
  // The rotated dimension (0, 0)-(10, 0), dimension line through (10, 5).
  std::unique_ptr<TqdDXFDimension> NewDimension() {
    // Point is set to (3, 4) here, but after Loads the first test finds it at the origin, so the
    // build overwrites the caller's value.
    auto D = std::make_unique<TqdDXFDimension>();
    D->SetLinDefPoint1(TFPoint{0, 0, 0});
    D->SetLinDefPoint2(TFPoint{10, 0, 0});
    D->SetDefPoint(TFPoint{10, 5, 0});
    D->SetMiddlePoint(TFPoint{5, 5, 0});
    D->SetPoint(TFPoint{3, 4, 0});
    return D;
  }
  TqdConverterRef Doc;
};

TEST_F(DimensionBlock, RotatedDimensionBuildsItsParts) {
  // A counter of 7 gives the name "*qdDim7", and building takes that number, leaving the counter
  // at 8.
  Doc->SetDimBlockCounter(7);
  auto D = NewDimension();
  Doc->Loads(D.get());
  TqdDXFBlock* B = D->GetBlock();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetName(), "*qdDim7");
  EXPECT_EQ(Doc->GetDimBlockCounter(), 8);
  EXPECT_EQ(Doc->BlockByName("*qdDim7"), B);
  EXPECT_EQ(B->GetFlags(), 1);
  EXPECT_TRUE(D->HasOwnBlock());
  // The block is drawn in world coordinates, so the dimension inserts it at the origin.
  ExpectXY(D->GetPoint(), 0, 0, "the insertion point is the origin");
  ASSERT_NE(D->GetStyle(), nullptr);
  EXPECT_EQ(D->GetStyle()->GetName(), "STANDARD");

  // Definition points come in the order LinDefPoint2 (10, 0) first, then LinDefPoint1 (0, 0). Both
  // go on DEFPOINTS, a layer that is not plotted.
  const TParts P = PartsOf(B);
  ASSERT_EQ(P.Points.size(), 2u);
  ExpectXY(P.Points[0]->GetPoint(), 10, 0, "first definition point");
  ExpectXY(P.Points[1]->GetPoint(), 0, 0, "second definition point");
  for (TqdDXFPoint* Pt : P.Points) {
    ASSERT_NE(Pt->GetLayer(), nullptr);
    EXPECT_EQ(Pt->GetLayer()->GetName(), "DEFPOINTS");
  }
  EXPECT_EQ(Doc->LayerByName("DEFPOINTS")->GetPlottable(), 0);

  ASSERT_EQ(P.Texts.size(), 1u);
  TqdDXFText* T = P.Texts[0];
  // The measured length 10 is shown with four decimals and a comma as separator, at the style's
  // 0.18 text height.
  EXPECT_EQ(T->GetText(), "10,0000");
  EXPECT_NEAR(T->GetHeight(), 0.18, 1e-12);

  // Extension lines start O above the origins and reach the definition
  // level; the halves start E below it and end at the text box.
  ASSERT_EQ(P.Lines.size(), 4u);
  ExpectXY(P.Lines[0]->GetPoint(), 10, O, "extension line 2 start");
  ExpectXY(P.Lines[0]->GetPoint1(), 10, 5, "extension line 2 end");
  ExpectXY(P.Lines[1]->GetPoint(), 0, O, "extension line 1 start");
  ExpectXY(P.Lines[1]->GetPoint1(), 0, 5, "extension line 1 end");
  ExpectXY(P.Lines[2]->GetPoint(), 10, 5 - E, "half 2 start");
  ExpectXY(P.Lines[3]->GetPoint(), 0, 5 - E, "half 1 start");
  const TFRect Box = T->GetBox();
  // For non-TrueType fonts the gap is G; for TrueType fonts it is zero. Each half stops this far
  // outside the text box.
  const double Grow = T->IsTrueTypeFont() ? 0.0 : G;
  EXPECT_GT(Box.BottomRight.X - Box.TopLeft.X, 0.1);
  ExpectXY(P.Lines[2]->GetPoint1(), Box.BottomRight.X + Grow, 5 - E, "half 2 stops at the text box");
  ExpectXY(P.Lines[3]->GetPoint1(), Box.TopLeft.X - Grow, 5 - E, "half 1 stops at the text box");
  // The text box is centred on the dimension line's middle.
  EXPECT_NEAR((Box.TopLeft.X + Box.BottomRight.X) / 2, 5, 1e-6);

  // Arrows are _CLOSEDFILLED scaled by A: the one at X = 0 turned 180 degrees, the one at X = 10
  // at 360. The two tails are scaled by E and sit at the same points.
  ASSERT_EQ(P.Inserts.size(), 4u);
  const struct {
    const char* Block;
    double X, Angle, Scale;
  } Want[] = {{"_CLOSEDFILLED", 0, 180, A}, {"_CLOSEDFILLED", 10, 360, A},
              {"qdCLOSEDFILEDLINE", 0, 360, E}, {"qdCLOSEDFILEDLINE", 10, 360, E}};
  for (size_t I = 0; I < 4; ++I) {
    const std::string What = "insert " + std::to_string(I);
    TqdDXFInsert* In = P.Inserts[I];
    ASSERT_NE(In->GetBlock(), nullptr) << What;
    EXPECT_EQ(In->GetBlock()->GetName(), Want[I].Block) << What;
    ExpectXY(In->GetPoint(), Want[I].X, 5 - E, What);
    EXPECT_NEAR(In->GetAngle(), Want[I].Angle, 1e-4) << What;
    EXPECT_NEAR(In->GetScale().X, Want[I].Scale, 1e-12) << What;
    EXPECT_TRUE(In->GetVisible()) << What;
  }
  // The tail block: one BYBLOCK line from -1/3 to -1 on the X axis.
  TqdDXFBlock* LB = Doc->BlockByName("qdCLOSEDFILEDLINE");
  // The tail block is defined once, in the document's block table, and is shared by every
  // dimension that uses it.
  ASSERT_NE(LB, nullptr);
  ASSERT_EQ(LB->GetCount(), 1);
  auto* Tail = dynamic_cast<TqdDXFLine*>(LB->GetEntity(0));
  ASSERT_NE(Tail, nullptr);
  // Scaled by E, the tail line runs from -0.06 to -0.18 along the insert's direction.
  ExpectXY(Tail->GetPoint(), -1.0 / 3.0, 0, "tail start");
  ExpectXY(Tail->GetPoint1(), -1, 0, "tail end");
}

// Rebuilding the same dimension reuses its block in place and takes no new name, so the counter
// read here must not move.
TEST_F(DimensionBlock, RebuildKeepsTheBlockAndFollowsTheVariables) {
  auto D = NewDimension();
  Doc->Loads(D.get());
  TqdDXFBlock* B = D->GetBlock();
  ASSERT_NE(B, nullptr);
  const int32_t Counter = Doc->GetDimBlockCounter();

  // Text equals length times scale, rounded to the decimals. For example, 10 × 2 with 2 decimals
  // gives "20,00", and 10 × 0.5 with 3 gives "5,000". A non-empty override replaces the
  // measurement entirely.
  const struct {
    double Scale;
    int Decimals;
    const char* Override;
    const char* Text;
  } Cases[] = {{2, 2, "", "20,00"}, {1, 0, "", "10"}, {0.5, 3, "", "5,000"}, {2, 2, "abc", "abc"}};
  for (const auto& C : Cases) {
    // These setters change the dimension's own properties. The style object is left untouched, as
    // the final check shows.
    D->GetDimProperties()->SetLinearScale(C.Scale);
    D->GetDimProperties()->SetDecimals(C.Decimals);
    D->SetTextOverride(C.Override);
    Doc->Loads(D.get());
    EXPECT_EQ(D->GetBlock(), B);
    const TParts P = PartsOf(B);
    ASSERT_EQ(P.Texts.size(), 1u);
    EXPECT_EQ(P.Texts[0]->GetText(), C.Text);
    EXPECT_EQ(P.Lines.size(), 4u);
  }
  EXPECT_EQ(Doc->GetDimBlockCounter(), Counter);
  // The overrides stay on the dimension; the style keeps its own values.
  EXPECT_DOUBLE_EQ(D->GetStyle()->GetLinearScale(), 1.0);
}

// Two cases build nothing: text point equal to the definition point, and converter status 1.
TEST_F(DimensionBlock, NothingIsBuiltWhenTheTextPointIsTheDefinitionPointOrWhileLoading) {
  auto D = NewDimension();
  // Putting the text point on the definition point leaves no block. The counter stays at 0, so no
  // name was taken either.
  D->SetMiddlePoint(D->GetDefPoint());
  Doc->Loads(D.get());
  EXPECT_EQ(D->GetBlock(), nullptr);
  EXPECT_EQ(Doc->GetDimBlockCounter(), 0);

  auto D2 = NewDimension();
  // With status 1 the converter skips building, yet the style is still assigned, and "*qdDim0"
  // stays unused.
  Doc->SetStatus(1);
  Doc->Loads(D2.get());
  Doc->SetStatus(0);
  EXPECT_EQ(D2->GetBlock(), nullptr);
  EXPECT_EQ(Doc->BlockByName("*qdDim0"), nullptr);
  EXPECT_NE(D2->GetStyle(), nullptr);
}

// Each case sets one suppression flag and lists the expected visibility of the four lines and four
// inserts.
TEST_F(DimensionBlock, SuppressionFlagsHideTheirSide) {
  // Lines: ext 2, ext 1, half 2, half 1; inserts: arrow on the side of
  // LinDefPoint1, arrow on the side of LinDefPoint2, then the two tails.
  const struct {
    const char* Name;
    bool SD1, SD2, SE1, SE2;
    std::vector<bool> Lines, Inserts;
  } Cases[] = {
      {"DIMSD1", true, false, false, false, {true, true, true, false}, {false, true, false, true}},
      {"DIMSD2", false, true, false, false, {true, true, false, true}, {true, false, true, false}},
      {"DIMSE1", false, false, true, false, {true, false, true, true}, {true, true, true, true}},
      {"DIMSE2", false, false, false, true, {false, true, true, true}, {true, true, true, true}},
  };
  // The suppressed parts are still created but hidden, so counts stay at four and indexes match
  // the unsuppressed layout. DIMSD1, for example, hides half 1, the arrow at LinDefPoint1 and its
  // tail.
  for (const auto& C : Cases) {
    auto D = NewDimension();
    TqdDXFDimensionProperties* V = D->GetDimProperties();
    V->SetSuppressDimLine1(C.SD1);
    V->SetSuppressDimLine2(C.SD2);
    V->SetSuppressExtLine1(C.SE1);
    V->SetSuppressExtLine2(C.SE2);
    Doc->Loads(D.get());
    ASSERT_NE(D->GetBlock(), nullptr) << C.Name;
    const TParts P = PartsOf(D->GetBlock());
    ASSERT_EQ(P.Lines.size(), 4u) << C.Name;
    ASSERT_EQ(P.Inserts.size(), 4u) << C.Name;
    for (size_t I = 0; I < 4; ++I) {
      EXPECT_EQ(P.Lines[I]->GetVisible(), C.Lines[I]) << C.Name << " line " << I;
      EXPECT_EQ(P.Inserts[I]->GetVisible(), C.Inserts[I]) << C.Name << " insert " << I;
    }
  }
}

TEST_F(DimensionBlock, TextAboveJoinsTheLineAndLiftsTheText) {
  // The dimension line is tried on both sides of the origins, to check that the text is lifted the
  // same way on either side.
  for (const double DefY : {5.0, -5.0}) {
    auto D = NewDimension();
    D->SetDefPoint(TFPoint{10, DefY, 0});
    D->SetMiddlePoint(TFPoint{5, DefY, 0});
    D->GetDimProperties()->SetTextAbove(1);
    Doc->Loads(D.get());
    ASSERT_NE(D->GetBlock(), nullptr);
    const TParts P = PartsOf(D->GetBlock());
    ASSERT_EQ(P.Lines.size(), 4u);
    ASSERT_EQ(P.Texts.size(), 1u);
    // The halves sit E from DefPoint towards the origins: 5 - 0.18 = 4.82 above, and -5 + 0.18 =
    // -4.82 below.
    const double LineY = DefY > 0 ? DefY - E : DefY + E;
    // One unbroken line from half 2's start to half 1's start.
    ExpectXY(P.Lines[2]->GetPoint(), 10, LineY, "joined half start");
    ExpectXY(P.Lines[2]->GetPoint1(), 0, LineY, "joined half end");
    // With text above, half 2 carries the whole line and half 1 collapses to zero length instead
    // of being removed, so the line count stays four.
    EXPECT_NEAR(P.Lines[3]->GetLength(), 0, Tol);
    const TFRect Box = P.Texts[0]->GetBox();
    const double Gap = P.Texts[0]->IsTrueTypeFont() ? 0.0 : G;
    // The text's lower edge sits one gap above the line on both sides, not mirrored below it.
    EXPECT_NEAR(Box.BottomRight.Y, LineY + Gap, 1e-6) << "DefPoint Y " << DefY;
  }
}

TEST_F(DimensionBlock, AShortDimensionPutsTheTextOutside) {
  auto D = NewDimension();
  // Length 0.6 lies between 3A = 0.54 and 4A = 0.72.
  D->SetLinDefPoint2(TFPoint{0.6, 0, 0});
  D->SetDefPoint(TFPoint{0.6, 5, 0});
  D->SetMiddlePoint(TFPoint{0.3, 5, 0});
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TParts P = PartsOf(D->GetBlock());
  // L = 0.6 lies between 3 and 4 arrow sizes: text outside, arrows inside,
  // a leader from the end nearer the definition point.
  ASSERT_EQ(P.Lines.size(), 5u);
  // The leader is the first line and runs A = 0.18 outward from the end at DefPoint, followed by
  // the two extension lines and the halves.
  ExpectXY(P.Lines[0]->GetPoint(), 0.6, 5 - E, "leader start");
  ExpectXY(P.Lines[0]->GetPoint1(), 0.6 + A, 5 - E, "leader end");
  ExpectXY(P.Lines[3]->GetPoint(), 0.6, 5 - E, "half 2 start");
  ExpectXY(P.Lines[3]->GetPoint1(), 0, 5 - E, "half 2 runs to half 1");
  ASSERT_EQ(P.Texts.size(), 1u);
  // The text box starts one gap beyond the leader's end, at 0.6 + 0.18 + 0.0625.
  EXPECT_NEAR(P.Texts[0]->GetBox().TopLeft.X, 0.6 + A + G, 1e-6);

  // DIMTAD 1: the text rises above the leader, which then runs under the
  // whole text.
  D->GetDimProperties()->SetTextAbove(1);
  Doc->Loads(D.get());
  const TParts Q = PartsOf(D->GetBlock());
  ASSERT_EQ(Q.Lines.size(), 5u);
  ASSERT_EQ(Q.Texts.size(), 1u);
  const TFRect Box = Q.Texts[0]->GetBox();
  const double Grow = Q.Texts[0]->IsTrueTypeFont() ? 0.0 : G;
  // The lower edge must sit clearly above the leader, more than half a gap, before the leader is
  // extended.
  EXPECT_GT(Box.BottomRight.Y, 5 - E + G / 2);
  EXPECT_NEAR(Box.TopLeft.X, 0.6 + A + G, 1e-6);
  ExpectXY(Q.Lines[0]->GetPoint(), 0.6, 5 - E, "leader start stays");
  ExpectXY(Q.Lines[0]->GetPoint1(), Box.BottomRight.X + Grow, 5 - E, "leader reaches the text's far side");
}

TEST_F(DimensionBlock, AForeignBlockIsKept) {
  // The block is handed to the document's block table, from which the dimension then borrows it.
  auto* Foreign = new TqdDXFBlock();
  Foreign->SetName("*D12");
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(Foreign), 0);
  auto D = NewDimension();
  // Type 3 with a block set from outside: HasOwnBlock is false, and Loads neither replaces the
  // block nor adds entities to it.
  D->SetDimType(3);
  D->SetBlock(Foreign);
  EXPECT_FALSE(D->HasOwnBlock());
  Doc->Loads(D.get());
  EXPECT_EQ(D->GetBlock(), Foreign);
  EXPECT_EQ(Foreign->GetCount(), 0);
  // Once the foreign block is dropped, the dimension builds a block of its own under a new name.
  D->SetBlock(nullptr);
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  EXPECT_NE(D->GetBlock(), Foreign);
  EXPECT_EQ(PartsOf(D->GetBlock()).Lines.size(), 4u);
}

TEST_F(DimensionBlock, NewBlockNameSkipsNamesInUse) {
  // Blocks named *qdDim0 and *qdDim1 exist already.
  for (const char* N : {"*qdDim0", "*qdDim1"}) {
    auto* B = new TqdDXFBlock();
    B->SetName(N);
    ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(B), 0);
  }
  std::string Name;
  // NewBlockName steps past each name already in the block table. It returns the first free
  // number, 2, and leaves the counter one past it, at 3.
  TqdDXFDimension::NewBlockName(Doc.Get(), Name);
  EXPECT_EQ(Name, "*qdDim2");
  EXPECT_EQ(Doc->GetDimBlockCounter(), 3);
}

TEST_F(DimensionBlock, AssignedDimensionsDoNotShareALibraryBlock) {
  auto D = NewDimension();
  // A text override and a gap are set first, to show that the copy carries dimension-level values.
  D->SetTextOverride("x");
  D->SetTextGap(0.5);
  Doc->Loads(D.get());
  auto C = std::make_unique<TqdDXFDimension>();
  // AssignEntity copies points, override, style and properties but not the block. The copy gets
  // its own block on Loads, so editing one dimension can't redraw the other.
  C->AssignEntity(D.get());
  EXPECT_EQ(C->GetBlock(), nullptr);
  EXPECT_EQ(C->GetTextOverride(), "x");
  EXPECT_EQ(C->GetStyle(), D->GetStyle());
  ExpectXY(C->GetDefPoint(), 10, 5, "copied DefPoint");
  ASSERT_TRUE(C->HasDimProperties());
  EXPECT_DOUBLE_EQ(C->GetTextGap(), 0.5);
  Doc->Loads(C.get());
  ASSERT_NE(C->GetBlock(), nullptr);
  EXPECT_NE(C->GetBlock(), D->GetBlock());
}

TEST_F(DimensionBlock, ResolveInsertBlockBuildsAMissingDimensionBlock) {
  auto D = NewDimension();
  D->SetPendingBlockName("*D5");  // named in the file, never defined
  // A pending name with no block behind it is built under that exact name instead of a *qdDim
  // name, and true reports that a block was made.
  EXPECT_TRUE(ResolveInsertBlock(D.get(), Doc.Get()));
  ASSERT_NE(D->GetBlock(), nullptr);
  EXPECT_EQ(D->GetBlock()->GetName(), "*D5");
  EXPECT_EQ(PartsOf(D->GetBlock()).Texts.size(), 1u);
  // It has a block now: nothing more to resolve.
  EXPECT_FALSE(ResolveInsertBlock(D.get(), Doc.Get()));

  TqdDXFInsert Plain;
  // A plain insert with no pending name and no block gives false and stays without a block.
  EXPECT_FALSE(ResolveInsertBlock(&Plain, Doc.Get()));
  EXPECT_EQ(Plain.GetBlock(), nullptr);
}


TEST_F(DimensionBlock, DefinitionPointOnTheSecondOriginMeasuresToTheFoot) {
  // DefPoint on LinDefPoint2 (10, 0); the text point (10, 4) off the line
  // through the origins: the dimension runs along X = 10 from DefPoint to
  // the foot of (0, 3) on it, (10, 3).
  auto D = std::make_unique<TqdDXFDimension>();
  // Here LinDefPoint1 (0, 3) is off the X axis, and DefPoint coincides with LinDefPoint2.
  D->SetLinDefPoint1(TFPoint{0, 3, 0});
  D->SetLinDefPoint2(TFPoint{10, 0, 0});
  D->SetDefPoint(TFPoint{10, 0, 0});
  D->SetMiddlePoint(TFPoint{10, 4, 0});
  // The dimension line runs along X = 10, through DefPoint and the text point. The length is the
  // distance from DefPoint to the foot of LinDefPoint1, 3 units.
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  ExpectXY(D->GetLinDefPoint2(), 10, 0, "LinDefPoint2 is kept");
  const TParts P = PartsOf(D->GetBlock());
  ASSERT_EQ(P.Texts.size(), 1u);
  EXPECT_EQ(P.Texts[0]->GetText(), "3,0000");
  ASSERT_EQ(P.Lines.size(), 4u);
  // DefPoint coincides with its origin, so this extension line has zero length.
  EXPECT_NEAR(P.Lines[0]->GetLength(), 0, Tol);                       // extension line 2 shrinks
  ExpectXY(P.Lines[1]->GetPoint(), O, 3, "extension line 1 start");   // (0,3) + O along +X
  ExpectXY(P.Lines[1]->GetPoint1(), 10 + E, 3, "extension line 1 end");
  ExpectXY(P.Lines[2]->GetPoint(), 10, 0, "half 2 start");
  ExpectXY(P.Lines[2]->GetPoint1(), 10, 3, "half 2 end");
  ExpectXY(P.Lines[3]->GetPoint(), 10, 3, "half 1 start");
  ExpectXY(P.Lines[3]->GetPoint1(), 10, 0, "half 1 end");

  // A slanted line through DefPoint: foot of (0, 3) on the line through
  // (10, 0) and (12, 4) is (9.2, -1.6), sqrt(3.2) away.
  D->SetMiddlePoint(TFPoint{12, 4, 0});
  Doc->Loads(D.get());
  const TParts S = PartsOf(D->GetBlock());
  ASSERT_EQ(S.Texts.size(), 1u);
  // The measurement is the DefPoint-to-foot distance, sqrt(3.2) = 1.78885…, rounded to four
  // decimals.
  EXPECT_EQ(S.Texts[0]->GetText(), "1,7889");
  ASSERT_EQ(S.Lines.size(), 4u);
  ExpectXY(S.Lines[3]->GetPoint(), 9.2, -1.6, "half 1 starts at the foot");
}


// Length 0.4 is less than 3A = 0.54.
TEST_F(DimensionBlock, AVeryShortDimensionDrawsArrowsAndTextOutside) {
  auto D = std::make_unique<TqdDXFDimension>();
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{0.4, 0, 0});
  D->SetDefPoint(TFPoint{0.4, 5, 0});
  D->SetMiddlePoint(TFPoint{0.2, 5, 0});
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TParts P = PartsOf(D->GetBlock());
  // L = 0.4 is below three arrow sizes: the halves shrink to each other's
  // start and the arrows point inwards from outside.
  ASSERT_EQ(P.Lines.size(), 5u);
  ExpectXY(P.Lines[0]->GetPoint(), 0.4, 5 - E, "leader start");
  // The leader grows to 2A = 0.36, to give room for the outside arrow.
  ExpectXY(P.Lines[0]->GetPoint1(), 0.4 + 2 * A, 5 - E, "leader twice the arrow size");
  EXPECT_NEAR(P.Lines[3]->GetLength(), 0, Tol);
  EXPECT_NEAR(P.Lines[4]->GetLength(), 0, Tol);
  ASSERT_EQ(P.Inserts.size(), 4u);
  // Arrow angles swap compared with the long dimension: 0 at the first origin and 180 at the
  // second, so the arrows point inward from outside.
  ExpectXY(P.Inserts[0]->GetPoint(), 0, 5 - E, "first arrow");
  EXPECT_NEAR(P.Inserts[0]->GetAngle(), 0, 1e-4);
  ExpectXY(P.Inserts[1]->GetPoint(), 0.4, 5 - E, "second arrow");
  EXPECT_NEAR(P.Inserts[1]->GetAngle(), 180, 1e-4);
  ASSERT_EQ(P.Texts.size(), 1u);
  // The text starts one gap past the leader, at 0.4 + 0.36 + 0.0625.
  EXPECT_NEAR(P.Texts[0]->GetBox().TopLeft.X, 0.4 + 2 * A + G, 1e-6);
}


TEST_F(DimensionBlock, UserPlacedTextOnTheSecondOriginSetsTheLevel) {
  auto D = std::make_unique<TqdDXFDimension>();
  // The test name ties type 129 to user-placed text, with DefPoint on the second origin and the
  // text point at height 3.
  D->SetDimType(129);
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{10, 0, 0});
  D->SetDefPoint(TFPoint{10, 0, 0});
  D->SetMiddlePoint(TFPoint{5, 3, 0});
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TParts P = PartsOf(D->GetBlock());
  ASSERT_EQ(P.Lines.size(), 4u);
  ExpectXY(P.Lines[0]->GetPoint(), 10, O, "extension line 2 start");
  // With user-placed text, the text point's height sets the level. Extension lines run E past it,
  // to 3.18.
  ExpectXY(P.Lines[0]->GetPoint1(), 10, 3 + E, "extension line 2 end");
  ExpectXY(P.Lines[1]->GetPoint(), 0, O, "extension line 1 start");
  ExpectXY(P.Lines[1]->GetPoint1(), 0, 3 + E, "extension line 1 end");
  // At this level the halves lie on the text point's line itself, with no E offset.
  ExpectXY(P.Lines[2]->GetPoint(), 10, 3, "half 2 start");
  ExpectXY(P.Lines[3]->GetPoint(), 0, 3, "half 1 start");
  ASSERT_EQ(P.Texts.size(), 1u);
  EXPECT_EQ(P.Texts[0]->GetText(), "10,0000");
  // User-positioned: no tail inserts.
  EXPECT_EQ(P.Inserts.size(), 2u);
}


TEST_F(DimensionBlock, UserPlacedTextAwayFromAShortLineGetsALeaderTowardsIt) {
  auto D = std::make_unique<TqdDXFDimension>();
  // A short 0.6 line, with the text point (2, 1) to its right and above it.
  D->SetDimType(129);
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{0.6, 0, 0});
  D->SetDefPoint(TFPoint{0.6, 0, 0});
  // The text point's Y, 1, becomes the dimension line's level.
  D->SetMiddlePoint(TFPoint{2, 1, 0});
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TParts P = PartsOf(D->GetBlock());
  // Zero-length horizontal line, leader, then the four lines.
  ASSERT_EQ(P.Lines.size(), 6u);
  // The first line is the zero-length horizontal segment. The leader at index 1 does the reaching.
  EXPECT_NEAR(P.Lines[0]->GetLength(), 0, Tol);
  ASSERT_EQ(P.Texts.size(), 1u);
  const TFRect Box = P.Texts[0]->GetBox();
  const double W = Box.BottomRight.X - Box.TopLeft.X;
  ExpectXY(P.Lines[1]->GetPoint(), 0.6, 1, "leader starts at the near end");
  ExpectXY(P.Lines[1]->GetPoint1(), 2 - W / 2, 1, "leader ends half a text short of the text point");
  // The text box starts A beyond the leader's end.
  EXPECT_NEAR(Box.TopLeft.X, 2 - W / 2 + A, 1e-6);
  // Arrows inside: the halves run from end to end.
  ExpectXY(P.Lines[4]->GetPoint(), 0.6, 1, "half 2 start");
  ExpectXY(P.Lines[4]->GetPoint1(), 0, 1, "half 2 end");
}


TEST_F(DimensionBlock, ASteepShortDimensionTurnsItsLeaderHorizontal) {
  auto D = std::make_unique<TqdDXFDimension>();
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{0, 0.6, 0});
  // A vertical 0.6 dimension whose line sits at X = 5, with the text point halfway up.
  D->SetDefPoint(TFPoint{5, 0.6, 0});
  D->SetMiddlePoint(TFPoint{5, 0.3, 0});
  // The dimension line lies E from DefPoint towards the origins, at X = 4.82.
  const double X = 5 - E;
  for (const uint8_t Tad : {0, 1}) {
    D->GetDimProperties()->SetTextAbove(Tad);
    Doc->Loads(D.get());
    ASSERT_NE(D->GetBlock(), nullptr);
    const TParts P = PartsOf(D->GetBlock());
    ASSERT_EQ(P.Lines.size(), 6u);
    ASSERT_EQ(P.Texts.size(), 1u);
    const TFRect Box = P.Texts[0]->GetBox();
    const double Grow = P.Texts[0]->IsTrueTypeFont() ? 0.0 : G;
    // The leader goes up from the upper end, the horizontal line left.
    ExpectXY(P.Lines[1]->GetPoint(), X, 0.6, "leader start");
    ExpectXY(P.Lines[1]->GetPoint1(), X, 0.6 + A, "leader end");
    ExpectXY(P.Lines[0]->GetPoint(), X, 0.6 + A, "horizontal line start");
    // With text centred or above, the text's right edge sits A and a gap left of the leader, at
    // 4.82 - 0.18 - 0.0625.
    EXPECT_NEAR(Box.BottomRight.X, X - A - G, 1e-6) << "DIMTAD " << int(Tad);
    if (Tad == 0) {
      ExpectXY(P.Lines[0]->GetPoint1(), X - A, 0.6 + A, "horizontal line end");
    } else {
      // With DIMTAD 1 the horizontal line extends under the text to its far side, and the text
      // sits above that line.
      ExpectXY(P.Lines[0]->GetPoint1(), Box.TopLeft.X - Grow, 0.6 + A, "horizontal line under the text");
      EXPECT_GT(Box.BottomRight.Y, 0.6 + A);
    }
  }
}


TEST_F(DimensionBlock, UserPlacedRotatedDimensionShowsItsProjectedLength) {
  auto D = std::make_unique<TqdDXFDimension>();
  // Type 128 with origins at different heights, (0, 0) and (10, 2).
  D->SetDimType(128);
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{10, 2, 0});
  D->SetDefPoint(TFPoint{10, 5, 0});
  // The text point (4, 6) sets the level of a horizontal dimension line.
  D->SetMiddlePoint(TFPoint{4, 6, 0});
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TParts P = PartsOf(D->GetBlock());
  ASSERT_EQ(P.Lines.size(), 4u);
  // The extension lines reach the level of the text point.
  ExpectXY(P.Lines[0]->GetPoint1(), 10, 6, "extension line 2 end");
  ExpectXY(P.Lines[1]->GetPoint1(), 0, 6, "extension line 1 end");
  // Half 2 starts E below the text level, at 5.82.
  ExpectXY(P.Lines[2]->GetPoint(), 10, 6 - E, "half 2 start");
  ASSERT_EQ(P.Texts.size(), 1u);
  EXPECT_EQ(P.Texts[0]->GetText(), "10,0000");  // not the 10,1980 between the origins
  EXPECT_EQ(P.Inserts.size(), 2u);
}

}  // namespace
}  // namespace qd
