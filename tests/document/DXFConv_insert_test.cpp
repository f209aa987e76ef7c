// Inserts and multiple inserts: placement matrix, boxes, attributes kept in
// step, the walk through blocks with the drawing state, grids.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// This is the default tolerance; checks that expect exact values pass 0.0 instead.
constexpr double Eps = 1e-9;

void ExpectPointNear(const TFPoint& A, const TFPoint& B, double Tol = Eps) {
  EXPECT_NEAR(A.X, B.X, Tol);
  EXPECT_NEAR(A.Y, B.Y, Tol);
  EXPECT_NEAR(A.Z, B.Z, Tol);
}

// Arguments run left, top, right, bottom, as MakeBox takes them. This is not the order of the
// image tests' box helper.
void ExpectBoxNear(const TFRect& A, double Left, double Top, double Right, double Bottom) {
  EXPECT_NEAR(A.Left(), Left, Eps);
  EXPECT_NEAR(A.Top(), Top, Eps);
  EXPECT_NEAR(A.Right(), Right, Eps);
  EXPECT_NEAR(A.Bottom(), Bottom, Eps);
}

// A named drawable leaf with a fixed box.
class TLeaf : public TqdDXFObjectEntityLineType {
public:
  // The tag is returned as the description, which the walk and nesting tests use to recognise the
  // leaf. The box defaults to the single point at the origin.
  explicit TLeaf(std::string N, const TFRect& B = TFRect{{0, 0, 0}, {0, 0, 0}}) : Tag(std::move(N)), Box(B) {}
  std::string GetDescription() const override { return Tag; }
  TqdEntType GetEntType() const override { return ceLine; }
  TFRect GetBox() const override { return Box; }
  std::string Tag;
  TFRect Box;
};

// An attribute with a fixed box (glyph layout does not exist here).
class TBoxAttrib : public TqdDXFAttrib {
public:
  // Returning the given box lets the insert box test add a known rectangle for each attribute.
  explicit TBoxAttrib(const TFRect& B) : FixedBox(B) {}
  TFRect GetBox() const override { return FixedBox; }
  TFRect FixedBox;
};

// The first point is the top-left corner and the second the bottom-right, both with Z 0.
TFRect MakeBox(double Left, double Top, double Right, double Bottom) {
  return TFRect{TFPoint{Left, Top, 0}, TFPoint{Right, Bottom, 0}};
}

// Builds a converter with its default tables, which give the BLOCKS table and layer "0" these
// tests use.
TqdConverterRef NewDocument() {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  return Doc;
}

// The block goes into the BLOCKS table. A negative index fails the test, but the pointer is still
// returned.
TqdDXFBlock* AddBlock(TqdDXFConverter* Doc, const std::string& Name) {
  auto* B = new TqdDXFBlock();
  B->SetName(Name);
  EXPECT_GE(Doc->GetTable(tiBlocks)->AddEntity(B), 0);
  return B;
}

// Every definition carries the value "default"; Flags can make it constant or invisible.
TqdDXFAttdef* AddDef(TqdDXFBlock* B, const std::string& Tag, uint8_t Flags) {
  auto* D = new TqdDXFAttdef();
  D->SetTag(Tag);
  D->SetValue("default");
  D->SetFlags(Flags);
  EXPECT_GE(B->AddEntity(D), 0);
  return D;
}

// Each value is "value of " plus the tag, which the copy test checks; a refused add fails the
// test.
TqdDXFAttrib* AddAttrib(TqdDXFInsert* I, const std::string& Tag, const TFPoint& P, uint8_t Flags = 0) {
  auto* A = new TqdDXFAttrib();
  A->SetTag(Tag);
  A->SetValue("value of " + Tag);
  A->SetFlags(Flags);
  A->SetPoint(P);
  EXPECT_GE(I->AddEntity(A), 0);
  return A;
}

// ---------------------------------------------------------------- placement

TEST(InsertMatrix, MapsBlockPointsByBaseScaleRotationExtrusionAndPoint) {
  // Block points go through base, scale, rotation, insertion point and extrusion, in that order.
  // In the scale-and-base case, (2, 0) minus base (1, 0) is (1, 0), scaled by 2 to (2, 0), turned
  // 90 degrees to (0, 2), and moved by (5, 7) to (5, 9). With extrusion (0, 0, -1) the moved point
  // is mirrored in X: (1, 2) + (5, 0) = (6, 2) becomes (-6, 2).
  struct Case {
    const char* Name;
    TFPoint Point, Scale;
    double Angle;
    TFPoint Base, Extrusion, BlockPoint, Expected;
  };
  const Case Cases[] = {
      {"rotation 90", {5, 7, 0}, {1, 1, 1}, 90, {0, 0, 0}, {0, 0, 1}, {2, 0, 0}, {5, 9, 0}},
      {"scale, rotation and base", {5, 7, 0}, {2, 1, 1}, 90, {1, 0, 0}, {0, 0, 1}, {2, 0, 0}, {5, 9, 0}},
      {"base point lands on the insertion point", {3, 4, 5}, {2, 3, 4}, 37, {1, 2, 3}, {0, 0, 1}, {1, 2, 3}, {3, 4, 5}},
      {"scale per axis", {0, 0, 0}, {2, 3, 4}, 0, {0, 0, 0}, {0, 0, 1}, {1, 1, 1}, {2, 3, 4}},
      {"rotation 180", {1, 1, 0}, {1, 1, 1}, 180, {0, 0, 0}, {0, 0, 1}, {1, 2, 0}, {0, -1, 0}},
      // The object coordinate system of (0, 0, -1) has X along world -X:
      // both the block point and the insertion point are mirrored in X.
      {"extrusion down", {5, 0, 0}, {1, 1, 1}, 0, {0, 0, 0}, {0, 0, -1}, {1, 2, 0}, {-6, 2, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh document for each case keeps the block name B from clashing.
    TqdConverterRef Doc = NewDocument();
    TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
    B->SetBasePoint(C.Base);
    B->AddEntity(new TLeaf("leaf"));
    TqdDXFInsert I;
    I.SetBlock(B);
    I.SetPoint(C.Point);
    I.SetScale(C.Scale);
    I.SetAngle(C.Angle);
    I.SetExtrusion(C.Extrusion);
    Doc->Loads(&I);
    ExpectPointNear(TransformFPoint(C.BlockPoint, I.GetMatrix()), C.Expected);
  }
}

// A zero extrusion becomes (0, 0, 1). Any non-zero one, even (0, 0, 1e-300) or one along X, is
// kept exactly, as the zero tolerance checks.
TEST(InsertMatrix, ZeroExtrusionBecomesTheDefaultOthersAreKept) {
  const std::pair<TFPoint, TFPoint> Cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{0, 0, -1}, {0, 0, -1}},
      {{0, 0, 1e-300}, {0, 0, 1e-300}},
      {{1, 0, 0}, {1, 0, 0}},
  };
  for (const auto& [In, Out] : Cases) {
    TqdDXFInsert I;
    I.SetExtrusion(In);
    ExpectPointNear(I.GetExtrusion(), Out, 0.0);
  }
}

// DecomposeMatrix recovers the insertion point (4, -2, 0), the scales 2 and 3 and the 30-degree
// angle from the loaded matrix. The looser tolerances allow for rounding.
TEST(InsertMatrix, DecomposesIntoPointRotationAndScale) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
  B->AddEntity(new TLeaf("leaf"));
  TqdDXFInsert I;
  I.SetBlock(B);
  I.SetPoint({4, -2, 0});
  I.SetScale({2, 3, 1});
  I.SetAngle(30);
  Doc->Loads(&I);
  TFPoint Offset, Scale;
  double Rotation = 0;
  EXPECT_TRUE(I.DecomposeMatrix(Offset, Scale, Rotation));
  ExpectPointNear(Offset, {4, -2, 0}, 1e-6);
  EXPECT_NEAR(Scale.X, 2, 1e-6);
  EXPECT_NEAR(Scale.Y, 3, 1e-6);
  EXPECT_NEAR(Rotation, 30, 1e-4);
}

// ---------------------------------------------------------------- boxes

TEST(InsertBox, IsTheBlockBoxThroughTheMatrixPlusVisibleAttributes) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
  B->SetBasePoint({1, 0, 0});
  B->AddEntity(new TLeaf("leaf", MakeBox(1, 2, 3, 0)));  // x 1..3, y 0..2
  TqdDXFInsert I;
  I.SetBlock(B);
  I.SetPoint({10, 10, 0});
  I.SetScale({2, 1, 1});
  I.SetAngle(90);
  auto* Visible = new TBoxAttrib(MakeBox(20, 30, 21, 29));
  Visible->SetTag("V");
  auto* Hidden = new TBoxAttrib(MakeBox(-100, 100, -99, 99));
  Hidden->SetTag("H");
  // The invisible flag keeps this attribute's far-off box out of the insert's box.
  Hidden->SetFlags(TqdDXFAttdef::FlagInvisible);
  ASSERT_GE(I.AddEntity(Visible), 0);
  ASSERT_GE(I.AddEntity(Hidden), 0);
  Doc->Loads(&I);
  // Block x 1..3 minus base: 0..2, scaled: 0..4; y 0..2.  Turned by 90:
  // x -2..0, y 0..4; moved by (10, 10): x 8..10, y 10..14.  The visible
  // attribute adds x 20..21, y 29..30; the invisible one adds nothing.
  ExpectBoxNear(I.GetBox(), 8, 30, 21, 10);
  // A loaded insert with no layer of its own gets layer "0", unlike one whose block is missing or
  // empty.
  ASSERT_NE(I.GetLayer(), nullptr);
  EXPECT_EQ(I.GetLayer()->GetName(), "0");
}

// An insert with no block, or with an empty block, has a bad box and no layer. The empty block is
// still marked loaded.
TEST(InsertBox, WithoutBlockOrWithAnEmptyBlockThereIsNoBoxNorLayerDefault) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Empty = AddBlock(Doc.Get(), "EMPTY");
  for (TqdDXFBlock* B : {static_cast<TqdDXFBlock*>(nullptr), Empty}) {
    TqdDXFInsert I;
    I.SetBlock(B);
    I.SetPoint({1, 2, 3});
    Doc->Loads(&I);
    EXPECT_NE(IsBadBox(I.GetBox()), 0);
    EXPECT_EQ(I.GetLayer(), nullptr);
  }
  EXPECT_TRUE(Empty->IsLoaded());
}

TEST(InsertBox, NestedInsertsCompose) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Inner = AddBlock(Doc.Get(), "INNER");
  Inner->AddEntity(new TLeaf("leaf", MakeBox(1, 1, 2, 0)));
  TqdDXFBlock* Outer = AddBlock(Doc.Get(), "OUTER");
  auto* In = new TqdDXFInsert();
  In->SetBlock(Inner);
  In->SetPoint({1, 0, 0});
  In->SetScale({2, 2, 2});
  Outer->AddEntity(In);
  Doc->Loads(In);
  TqdDXFInsert Out;
  Out.SetBlock(Outer);
  Out.SetPoint({10, 0, 0});
  Out.SetAngle(90);
  Doc->Loads(&Out);
  // Inner: x 2..4 + 1 = 3..5, y 0..2.  Outer turned by 90: x -2..0, y 3..5,
  // moved by (10, 0): x 8..10, y 3..5.
  ExpectBoxNear(In->GetBox(), 3, 2, 5, 0);
  ExpectBoxNear(Out.GetBox(), 8, 5, 10, 3);
  // A leaf point reaches the world through both matrices, inner first.
  const TFMatrix M = MultiplyMatrix(In->GetMatrix(), Out.GetMatrix());
  ExpectPointNear(TransformFPoint({1, 0, 0}, M), {10, 3, 0});
}

// The grid adds (columns - 1) x column spacing in X and (rows - 1) x row spacing in Y. The unit
// block at (2, 3) spans x 2..3 and y 3..4; adding 2 x 10 and 1 x 5 gives x 2..23 and y 3..9.
// Without a block there is no box, however many columns are set.
TEST(InsertBox, MultipleInsertExtendsByTheGridInWorldXY) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
  B->AddEntity(new TLeaf("leaf", MakeBox(0, 1, 1, 0)));
  TqdCADMInsert M;
  M.SetBlock(B);
  M.SetPoint({2, 3, 0});
  M.SetColCount(3);
  M.SetRowCount(2);
  M.SetColSpacing(10);
  M.SetRowSpacing(5);
  Doc->Loads(&M);
  ExpectBoxNear(M.GetBox(), 2, 9, 23, 3);
  TqdCADMInsert NoBlock;
  NoBlock.SetColCount(3);
  Doc->Loads(&NoBlock);
  EXPECT_NE(IsBadBox(NoBlock.GetBox()), 0);
}

// ---------------------------------------------------------------- attributes in step

TEST(InsertAttributes, SetPointSetAngleAndSetScaleCarryTheAttributes) {
  TqdDXFInsert I;
  I.SetPoint({10, 10, 0});
  TqdDXFAttrib* A = AddAttrib(&I, "A", {11, 10, 0});
  A->SetPoint2({12, 10, 0});
  A->SetHeight(2);
  A->SetRotation(5);
  TqdDXFAttrib* NoSecond = AddAttrib(&I, "B", {10, 12, 0});
  NoSecond->SetPoint2(UnsetPoint);

  // Moving the insert by (10, 0) moves its attributes by the same offset; an unset second point
  // stays unset.
  I.SetPoint({20, 10, 0});
  ExpectPointNear(A->GetPoint(), {21, 10, 0});
  ExpectPointNear(A->GetPoint2(), {22, 10, 0});
  ExpectPointNear(NoSecond->GetPoint(), {20, 12, 0});
  ExpectPointNear(NoSecond->GetPoint2(), UnsetPoint, 0.0);

  // The attributes turn about the insert point by the change of angle. Offset (1, 0) becomes (0,
  // 1), and the text rotation grows from 5 to 95.
  I.SetAngle(90);
  ExpectPointNear(A->GetPoint(), {20, 11, 0});
  ExpectPointNear(A->GetPoint2(), {20, 12, 0});
  EXPECT_NEAR(A->GetRotation(), 95, 1e-5);
  I.SetAngle(60);  // turned back by 30
  EXPECT_NEAR(A->GetRotation(), 65, 1e-5);
  I.SetAngle(90);

  // Going from scale (1, 1, 1) to (2, 3, 1) multiplies the attribute offsets (0, 1) and (0, 2) by
  // the Y factor 3, giving (0, 3) and (0, 6). The height 2 is also multiplied by 3.
  I.SetScale({2, 3, 1});
  EXPECT_NEAR(A->GetHeight(), 6, Eps);
  // Width factor 1 x 2 x (2 / 6).
  EXPECT_NEAR(A->GetWidthFactor(), 2.0 / 3.0, 1e-6);
  ExpectPointNear(A->GetPoint(), {20, 13, 0});
  ExpectPointNear(A->GetPoint2(), {20, 16, 0});
  ExpectPointNear(I.GetScale(), {2, 3, 1}, 0.0);
}

// With an old X scale of 0 there is no finite ratio to apply. The attribute's point and height
// stay as they are, while the new scale is still stored.
TEST(InsertAttributes, AZeroOldScaleLeavesTheAttributesAsTheyAre) {
  TqdDXFInsert I;
  I.SetScale({0, 1, 1});
  TqdDXFAttrib* A = AddAttrib(&I, "A", {3, 4, 0});
  A->SetHeight(2);
  I.SetScale({2, 2, 2});
  ExpectPointNear(A->GetPoint(), {3, 4, 0}, 0.0);
  EXPECT_EQ(A->GetHeight(), 2.0);
  ExpectPointNear(I.GetScale(), {2, 2, 2}, 0.0);
}

// An insert takes only attributes as children. An attribute definition and a plain entity are
// refused by InsertEntity and by AddEntity, and so are position 5 with one attribute present and
// position -1. SetEntity with a non-attribute leaves slot 0 as it was, and reading past the end
// gives null.
TEST(InsertAttributes, OnlyAttributesAreChildren) {
  TqdDXFInsert I;
  TqdDXFAttdef Def;
  TLeaf Leaf("leaf");
  EXPECT_FALSE(I.InsertEntity(0, &Def));
  EXPECT_FALSE(I.InsertEntity(0, &Leaf));
  EXPECT_EQ(I.AddEntity(&Leaf), -1);
  TqdDXFAttrib* A = AddAttrib(&I, "A", {0, 0, 0});
  // Extra is held by a unique_ptr, so the test frees it once both inserts have been refused.
  auto Extra = std::make_unique<TqdDXFAttrib>();
  EXPECT_FALSE(I.InsertEntity(5, Extra.get()));  // beyond the end
  EXPECT_FALSE(I.InsertEntity(-1, Extra.get()));
  EXPECT_EQ(I.GetCount(), 1);
  I.SetEntity(0, &Leaf);
  EXPECT_EQ(I.GetEntity(0), A);
  auto Children = I.GetChildren();
  ASSERT_EQ(Children->size(), 1u);
  EXPECT_EQ((*Children)[0], A);
  EXPECT_TRUE(I.HasAttribs());
  EXPECT_EQ(I.GetEntity(1), nullptr);
}

// A definition's description combines its text, its tag and ATTDEF. An attribute shows its value,
// never its tag. Assigning a definition to an attribute copies the tag and value, shows the value
// and clears the skip-once mark.
TEST(InsertAttributes, DefinitionsShowTheirTagAttributesTheirValue) {
  TqdDXFAttdef Def;
  Def.SetTag("ROOM");
  Def.SetValue("101");
  Def.SetText("Name");
  EXPECT_EQ(Def.GetTag(), "ROOM");
  EXPECT_EQ(Def.GetValue(), "101");
  EXPECT_EQ(Def.GetDescription(), "Name ROOM = ATTDEF");
  TqdDXFAttrib A;
  A.SetTag("ROOM");
  EXPECT_EQ(A.GetText(), "");  // an attribute's tag is not displayed
  A.SetValue("102");
  EXPECT_EQ(A.GetText(), "102");
  TqdDXFAttrib Copy;
  Copy.SetSkipOnce(true);
  Copy.AssignEntity(&Def);
  EXPECT_EQ(Copy.GetTag(), "ROOM");
  EXPECT_EQ(Copy.GetValue(), "101");
  EXPECT_EQ(Copy.GetText(), "101");
  EXPECT_FALSE(Copy.GetSkipOnce());
  std::string V;
  Copy.GetValueText(V);
  EXPECT_EQ(V, "101");
}

// ---------------------------------------------------------------- blocks, names and copies

TEST(InsertBlock, ABlockThatGoesDetachesItsInsertsAndInsertsLeaveItsReferences) {
  // Setting the same block twice still counts one reference, and destroying an insert removes its
  // reference. Deleting the block from the table leaves the remaining insert with no block and an
  // empty name.
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
  auto I1 = std::make_unique<TqdDXFInsert>();
  auto I2 = std::make_unique<TqdDXFInsert>();
  I1->SetBlock(B);
  I2->SetBlock(B);
  I2->SetBlock(B);
  ASSERT_EQ(B->GetReferences()->GetCount(), 2);
  I2.reset();
  ASSERT_EQ(B->GetReferences()->GetCount(), 1);
  EXPECT_EQ(B->GetReferences()->GetItem(0), I1.get());
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  // DeleteEntity returns the removed block, which the test deletes before checking the insert.
  delete Blocks->DeleteEntity(Blocks->IndexOfEntity(B));
  EXPECT_EQ(I1->GetBlock(), nullptr);
  EXPECT_EQ(I1->GetName(), "");
}

// A failed lookup records the first missing name as pending, and a later miss for another name
// does not replace it. Once the block exists, ResolveAndReload links it, clears the pending name
// and loads the block. The insert's box is then the unit leaf moved to (5, 5).
TEST(InsertBlock, PendingNamesResolveWhenTheBlockArrives) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFInsert I;
  EXPECT_EQ(I.FindBlockByName(Doc.Get(), "LATER"), nullptr);
  EXPECT_EQ(I.FindBlockByName(Doc.Get(), "OTHER"), nullptr);
  EXPECT_EQ(I.GetPendingBlockName(), "LATER");
  TqdDXFBlock* B = AddBlock(Doc.Get(), "LATER");
  B->AddEntity(new TLeaf("leaf", MakeBox(0, 1, 1, 0)));
  I.SetPoint({5, 5, 0});
  I.ResolveAndReload(Doc.Get());
  EXPECT_EQ(I.GetBlock(), B);
  EXPECT_EQ(I.GetPendingBlockName(), "");
  EXPECT_TRUE(B->IsLoaded());
  ExpectBoxNear(I.GetBox(), 5, 6, 6, 5);
  // The insert's name is its block's name.
  EXPECT_EQ(I.GetName(), "LATER");
}

// The block-name property resolves "named" to the block NAMED, so the lookup ignores case. It also
// registers the insert as the block's first reference.
TEST(InsertBlock, TheBlockNamePropertyReferencesTheBlock) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "NAMED");
  auto I = std::make_unique<TqdDXFInsert>();
  Doc->Loads(I.get());
  auto P = TqdBlockName::CreateValue(std::string("named"));
  EXPECT_TRUE(I->SetProperty(P.get()));
  EXPECT_EQ(I->GetBlock(), B);
  // The block knows its referrer: freeing it detaches the insert.
  EXPECT_EQ(B->GetReferences()->IndexOf(I.get()), 0);
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  delete Blocks->DeleteEntity(Blocks->IndexOfEntity(B));
  EXPECT_EQ(I->GetBlock(), nullptr);
}

// Copying a multiple insert shares the block, which adds a second reference, and copies the
// placement and grid values exactly. The copy gets its own attribute with the same tag and value.
TEST(InsertBlock, AssignCopiesPlacementAttributesAndBlock) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "B");
  TqdCADMInsert Src;
  Src.SetBlock(B);
  Src.SetPoint({1, 2, 3});
  Src.SetAngle(45);
  Src.SetScale({2, 2, 2});
  Src.SetExtrusion({0, 0, -1});
  Src.SetColCount(4);
  Src.SetRowSpacing(7);
  AddAttrib(&Src, "TAG", {1, 2, 3});
  TqdCADMInsert Copy;
  Copy.AssignEntity(&Src);
  EXPECT_EQ(Copy.GetBlock(), B);
  EXPECT_EQ(B->GetReferences()->GetCount(), 2);
  ExpectPointNear(Copy.GetPoint(), {1, 2, 3}, 0.0);
  EXPECT_EQ(Copy.GetAngle(), 45.0);
  ExpectPointNear(Copy.GetScale(), {2, 2, 2}, 0.0);
  ExpectPointNear(Copy.GetExtrusion(), {0, 0, -1}, 0.0);
  EXPECT_EQ(Copy.GetColCount(), 4);
  EXPECT_EQ(Copy.GetRowSpacing(), 7.0);
  ASSERT_EQ(Copy.GetCount(), 1);
  EXPECT_NE(Copy.GetAttrib(0), Src.GetAttrib(0));
  EXPECT_EQ(Copy.GetAttrib(0)->GetTag(), "TAG");
  EXPECT_EQ(Copy.GetAttrib(0)->GetValue(), "value of TAG");
}

// The setters keep counts in 1..65535, turning 0, -1 and 70000 into 1. The properties instead keep
// the low 16 bits, so 70000 becomes 70000 - 65536 = 4464 and 0 stays 0.
TEST(MInsertCounts, SettersTakeOneTo65535AndPropertiesTheLow16Bits) {
  const std::pair<int32_t, uint16_t> Setter[] = {{0, 1}, {70000, 1}, {-1, 1}, {1, 1}, {65535, 65535}, {12, 12}};
  for (const auto& [In, Out] : Setter) {
    TqdCADMInsert M;
    M.SetColCount(In);
    M.SetRowCount(In);
    EXPECT_EQ(M.GetColCount(), Out) << In;
    EXPECT_EQ(M.GetRowCount(), Out) << In;
  }
  TqdCADMInsert M;
  auto Cols = TqdColumnCount::CreateValue(70000);
  auto Rows = TqdRowCount::CreateValue(0);
  auto Spacing = TqdColSpacing::CreateValue(2.5);
  EXPECT_TRUE(M.SetProperty(Cols.get()));
  EXPECT_TRUE(M.SetProperty(Rows.get()));
  EXPECT_TRUE(M.SetProperty(Spacing.get()));
  EXPECT_EQ(M.GetColCount(), 70000 & 0xFFFF);
  EXPECT_EQ(M.GetRowCount(), 0);
  EXPECT_EQ(M.GetColSpacing(), 2.5);
}

// An insert's own layer wins when it is not "0". Layer "0", or no layer, defers to the insert it
// is drawn inside, whose layer counts only when it is not "0". When neither gives a layer, the
// result is null.
TEST(InsertLayer, LayerZeroAsksTheInsertItIsDrawnInside) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFLayer* Zero = Doc->LayerByName("0");
  TqdDXFLayer* Walls = Doc->LayerByName("WALLS");
  TqdDXFInsert Outer, Inner;
  // The draw parent is set once; only the two layers change between cases.
  Inner.SetDrawParent(&Outer);
  struct Case {
    TqdDXFLayer* InnerLayer;
    TqdDXFLayer* OuterLayer;
    TqdDXFLayer* Expected;
  };
  const Case Cases[] = {
      {Walls, Zero, Walls}, {Zero, Walls, Walls}, {nullptr, Walls, Walls}, {Zero, Zero, nullptr}, {Zero, nullptr, nullptr},
  };
  for (const Case& C : Cases) {
    Inner.SetLayer(C.InnerLayer);
    Outer.SetLayer(C.OuterLayer);
    EXPECT_EQ(Inner.GetInheritedLayer(), C.Expected);
  }
}

// A dimension's block keeps drawing coordinates: the base point (5, 5) is reported as (0, 0), and
// the box is the leaf's x 1..3, y 1..2, unmoved.
TEST(Dimension, IsAnInsertWhoseBlockKeepsDrawingCoordinates) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "*qdDim1");
  B->SetBasePoint({5, 5, 0});
  B->AddEntity(new TLeaf("leaf", MakeBox(1, 2, 3, 1)));
  TqdDXFDimension D;
  D.SetBlock(B);
  Doc->Loads(&D);
  EXPECT_EQ(D.GetEntType(), ceDimension);
  ExpectPointNear(D.GetBlockBasePoint(), {0, 0, 0}, 0.0);
  ExpectBoxNear(D.GetBox(), 1, 2, 3, 1);
}

// ---------------------------------------------------------------- the walk

// A document whose drawing state is a record of the test, with block B
// holding a leaf "E" and an attribute definition of tag "T".
struct TWalkFixture {
  // The fixture owns the drawing state and attaches it to the document, so tests can inspect the
  // state after a walk.
  TqdConverterRef Doc = NewDocument();
  TqdDrawState State = MakeDrawState();
  TqdDXFBlock* Block = nullptr;
  TqdDXFAttdef* Def = nullptr;
  std::vector<std::string> Log;
  // Names the entity at which EntityProc throws.
  std::string ThrowAt;
  // What EntityProc returns for inserts; 0, 1 or 2 decides what the walk goes into.
  int32_t InsertAnswer = 1;

  explicit TWalkFixture(uint8_t DefFlags = 0) {
    Doc->SetDrawState(&State);
    Block = AddBlock(Doc.Get(), "B");
    Block->AddEntity(new TLeaf("E"));
    Def = AddDef(Block, "T", DefFlags);
  }
  std::string NameOf(TqdDXFEntity* E) const {
    if (E->Is<TqdDXFAttrib>()) return "attrib " + static_cast<TqdDXFAttrib*>(E)->GetTag();
    if (E->Is<TqdDXFAttdef>()) return "def " + static_cast<TqdDXFAttdef*>(E)->GetTag();
    if (E->Is<TqdDXFInsert>()) return "insert";
    return E->GetDescription();
  }
  // The callback logs first and then throws if asked, so the log ends with the entity where the
  // walk stopped. Non-inserts get 1.
  TqdEntityProc EntityProc() {
    return [this](TqdDXFEntity* E) {
      const std::string N = NameOf(E);
      Log.push_back(N);
      if (N == ThrowAt) throw Exception("stop");
      return E->Is<TqdDXFInsert>() ? InsertAnswer : 1;
    };
  }
  // Each finish call is logged with the prefix "finish", so its place in the order is visible.
  TqdEntityProc FinishProc() {
    return [this](TqdDXFEntity* E) {
      Log.push_back("finish " + NameOf(E));
      return 1;
    };
  }
};

// With answer 1 the walk covers the block's entities, then the attributes, then finish. Answer 2
// skips the block, and answer 0 stops after the insert with no finish. Without attributes on the
// insert, the block's definitions are not drawn; a constant one is drawn after the attributes.
// Expanding directly skips the insert's own callback, so answer 0 does not stop the walk.
TEST(InsertWalk, TheAnswerDecidesWhatIsWalked) {
  struct Case {
    const char* Name;
    int32_t Answer;
    bool WithBlock, WithAttrib, Expand;
    uint8_t DefFlags;
    std::vector<std::string> Expected;
  };
  const Case Cases[] = {
      {"1: block entities, then attributes", 1, true, true, false, 0, {"insert", "E", "attrib T", "finish insert"}},
      {"2: only the attributes", 2, true, true, false, 0, {"insert", "attrib T", "finish insert"}},
      {"0: nothing", 0, true, true, false, 0, {"insert"}},
      {"no attributes: never the definitions", 1, true, false, false, 0, {"insert", "E", "finish insert"}},
      {"no block: only the attributes", 1, false, true, false, 0, {"insert", "attrib T", "finish insert"}},
      {"no block, answer 2", 2, false, true, false, 0, {"insert", "attrib T", "finish insert"}},
      {"expand directly: no callback for the insert", 0, true, true, true, 0, {"E", "attrib T", "finish insert"}},
      {"a constant definition is drawn after the attributes",
       1,
       true,
       true,
       false,
       TqdDXFAttdef::FlagConstant,
       {"insert", "E", "attrib T", "def T", "finish insert"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWalkFixture F(C.DefFlags);
    F.InsertAnswer = C.Answer;
    F.Doc->SetExpandInsertsDirectly(C.Expand);
    TqdDXFInsert I;
    if (C.WithBlock) I.SetBlock(F.Block);
    if (C.WithAttrib) AddAttrib(&I, "T", {0, 0, 0});
    F.Doc->Loads(&I);
    I.Iterate(F.Doc.Get(), F.EntityProc(), F.FinishProc());
    EXPECT_EQ(F.Log, C.Expected);
    // A skipped definition drops its mark when it is passed.
    EXPECT_FALSE(F.Def->GetSkipOnce());
  }
}

// An attribute whose tag has no definition in the block is still drawn; the invisible flag alone
// hides one.
TEST(InsertWalk, AttributesWithoutDefinitionShowUnlessInvisible) {
  TWalkFixture F;
  TqdDXFInsert I;
  I.SetBlock(F.Block);
  AddAttrib(&I, "OTHER", {0, 0, 0});
  AddAttrib(&I, "HIDDEN", {0, 0, 0}, TqdDXFAttdef::FlagInvisible);
  F.Doc->Loads(&I);
  I.Iterate(F.Doc.Get(), F.EntityProc(), F.FinishProc());
  EXPECT_EQ(F.Log, (std::vector<std::string>{"insert", "E", "attrib OTHER", "finish insert"}));
}

// At the leaf, the drawing state holds the inner matrix followed by the outer one. The current
// insert is the inner one with its colour 1, and the inner insert's draw parent is the outer one.
// After the walk, the current insert, both matrices and the ByLayer colour are back.
TEST(InsertWalk, NestedInsertsComposeTheDrawingStateAndPutItBack) {
  TqdConverterRef Doc = NewDocument();
  TqdDrawState State = MakeDrawState();
  Doc->SetDrawState(&State);
  TqdDXFBlock* Inner = AddBlock(Doc.Get(), "INNER");
  Inner->AddEntity(new TLeaf("leaf"));
  TqdDXFBlock* Outer = AddBlock(Doc.Get(), "OUTER");
  auto* In = new TqdDXFInsert();
  In->SetBlock(Inner);
  In->SetPoint({1, 0, 0});
  In->SetScale({2, 2, 2});
  In->SetColor(1);
  Outer->AddEntity(In);
  Doc->Loads(In);
  TqdDXFInsert Out;
  Out.SetBlock(Outer);
  Out.SetPoint({10, 0, 0});
  Out.SetAngle(90);
  Doc->Loads(&Out);

  // The state is copied at the leaf because State is put back once the walk ends.
  TqdDrawState AtLeaf{};
  TqdDXFInsert* ParentOfInner = nullptr;
  int32_t RootMatrixChecks = 0;
  auto Proc = [&](TqdDXFEntity* E) {
    if (E->GetDescription() == "leaf") {
      AtLeaf = State;
      ParentOfInner = In->GetDrawParent();
      // The root document's matrix carries the chain of inserts, innermost
      // first.
      ExpectPointNear(TransformFPoint({1, 0, 0}, Doc->GetDrawMatrix()), {10, 3, 0});
      ++RootMatrixChecks;
    }
    return 1;
  };
  Out.Iterate(Doc.Get(), Proc, nullptr);
  EXPECT_EQ(RootMatrixChecks, 1);
  // Leaf (1, 0): scaled 2 and moved by 1 gives (3, 0); turned by 90 and
  // moved by (10, 0) gives (10, 3).
  ExpectPointNear(TransformFPoint({1, 0, 0}, AtLeaf.DrawMatrix), {10, 3, 0});
  EXPECT_EQ(AtLeaf.CurrentInsert, In);
  EXPECT_EQ(ParentOfInner, &Out);
  // The top insert of the walk has no draw parent.
  EXPECT_EQ(Out.GetDrawParent(), nullptr);
  EXPECT_EQ(AtLeaf.CurrentColor, In->GetColor());
  EXPECT_EQ(AtLeaf.XScale, 0.0f);
  EXPECT_NE(AtLeaf.NotPlainMatrix, 0);  // the outer insert turns
  // Everything is back after the walk.
  EXPECT_EQ(State.CurrentInsert, nullptr);
  ExpectPointNear(TransformFPoint({1, 0, 0}, State.DrawMatrix), {1, 0, 0}, 0.0);
  ExpectPointNear(TransformFPoint({1, 0, 0}, Doc->GetDrawMatrix()), {1, 0, 0}, 0.0);
  EXPECT_EQ(State.CurrentColor, int32_t(ColorCodeByLayer));
}

// An exception from the callback ends the walk without the finish call. The drawing state, current
// insert and root matrix are still put back, checked here at the origin that the insert would move
// to (3, 3).
TEST(InsertWalk, AnExceptionPassesWithTheStateAndRootMatrixPutBack) {
  TWalkFixture F;
  F.ThrowAt = "E";
  TqdDXFInsert I;
  I.SetBlock(F.Block);
  I.SetPoint({3, 3, 0});
  AddAttrib(&I, "T", {0, 0, 0});
  F.Doc->Loads(&I);
  EXPECT_THROW(I.Iterate(F.Doc.Get(), F.EntityProc(), F.FinishProc()), Exception);
  EXPECT_EQ(F.Log, (std::vector<std::string>{"insert", "E"}));  // no finish
  EXPECT_EQ(F.State.CurrentInsert, nullptr);
  ExpectPointNear(TransformFPoint({0, 0, 0}, F.State.DrawMatrix), {0, 0, 0}, 0.0);
  ExpectPointNear(TransformFPoint({0, 0, 0}, F.Doc->GetDrawMatrix()), {0, 0, 0}, 0.0);
  // The block can be walked again afterwards.
  F.ThrowAt.clear();
  F.Log.clear();
  I.Iterate(F.Doc.Get(), F.EntityProc(), F.FinishProc());
  EXPECT_EQ(F.Log, (std::vector<std::string>{"insert", "E", "attrib T", "finish insert"}));
}

// An insert of a block placed inside that same block is passed to the callback but not expanded
// again, so E appears only once.
TEST(InsertWalk, ABlockThatInsertsItselfIsNotExpandedAgain) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* B = AddBlock(Doc.Get(), "RING");
  B->AddEntity(new TLeaf("E"));
  auto* Self = new TqdDXFInsert();
  Self->SetBlock(B);
  B->AddEntity(Self);
  TqdDXFInsert I;
  I.SetBlock(B);
  Doc->Loads(&I);
  std::vector<std::string> Log;
  I.Iterate(Doc.Get(), [&](TqdDXFEntity* E) {
    Log.push_back(E == &I ? "outer" : E == Self ? "inner" : E->GetDescription());
    return 1;
  }, nullptr);
  EXPECT_EQ(Log, (std::vector<std::string>{"outer", "E", "inner"}));
}

// Each block in the chain inserts the next one. A depth just under MaxNesting reaches the leaf;
// one 50 past it does not.
TEST(InsertWalk, NestingBeyondTheLimitIsNotExpanded) {
  const std::pair<int32_t, bool> Cases[] = {{TqdDXFInsert::MaxNesting - 1, true}, {TqdDXFInsert::MaxNesting + 50, false}};
  for (const auto& [Depth, LeafReached] : Cases) {
    SCOPED_TRACE(Depth);
    TqdConverterRef Doc = NewDocument();
    // Block K holds an insert of block K + 1; the last one holds the leaf.
    std::vector<TqdDXFBlock*> Blocks;
    for (int32_t K = 0; K < Depth; ++K) Blocks.push_back(AddBlock(Doc.Get(), "B" + std::to_string(K)));
    Blocks.back()->AddEntity(new TLeaf("leaf"));
    // Inserts are made from the deepest block upward, and each is loaded once the block it points
    // at has its contents.
    for (int32_t K = Depth - 2; K >= 0; --K) {
      auto* I = new TqdDXFInsert();
      I->SetBlock(Blocks[static_cast<std::size_t>(K) + 1]);
      Blocks[static_cast<std::size_t>(K)]->AddEntity(I);
      Doc->Loads(I);
    }
    TqdDXFInsert Top;
    Top.SetBlock(Blocks.front());
    Doc->Loads(&Top);
    bool Reached = false;
    Top.Iterate(Doc.Get(), [&](TqdDXFEntity* E) {
      if (E->GetDescription() == "leaf") Reached = true;
      return 1;
    }, nullptr);
    EXPECT_EQ(Reached, LeafReached);
  }
}

// A 2 x 3 grid is walked row by row, columns fastest. For each cell, the point, the matrix origin
// and the attribute move by the cell's offset, for example by (20, 0) for the third column of the
// first row. Finish is called once per cell. Afterwards the point, the attribute and the matrix
// are exactly as before.
TEST(MInsertWalk, WalksItsGridRowByRowAndEndsWhereItStarted) {
  TWalkFixture F;
  TqdCADMInsert M;
  M.SetBlock(F.Block);
  M.SetPoint({0.5, 0.25, 0});
  M.SetRowCount(2);
  M.SetColCount(3);
  M.SetColSpacing(10);
  M.SetRowSpacing(5);
  TqdDXFAttrib* A = AddAttrib(&M, "T", {1.5, 1.25, 0});
  F.Doc->Loads(&M);
  // Taken before the walk so that every matrix row can be compared exactly afterwards.
  const TFMatrix Before = M.GetMatrix();
  std::vector<TFPoint> Cells, AttribPoints, Origins;
  int32_t Finished = 0;
  auto Proc = [&](TqdDXFEntity* E) {
    if (E == &M) {
      Cells.push_back(M.GetPoint());
      AttribPoints.push_back(A->GetPoint());
      Origins.push_back(TransformFPoint({0, 0, 0}, M.GetMatrix()));
    }
    return 1;
  };
  M.Iterate(F.Doc.Get(), Proc, [&](TqdDXFEntity* E) {
    if (E == &M) ++Finished;
    return 1;
  });
  const std::vector<TFPoint> Expected{{0.5, 0.25, 0},  {10.5, 0.25, 0}, {20.5, 0.25, 0},
                                      {0.5, 5.25, 0},  {10.5, 5.25, 0}, {20.5, 5.25, 0}};
  ASSERT_EQ(Cells.size(), Expected.size());
  for (std::size_t K = 0; K < Expected.size(); ++K) {
    ExpectPointNear(Cells[K], Expected[K], 0.0);
    // The attribute keeps its offset (1, 1) from the cell's point.
    ExpectPointNear(AttribPoints[K], {Expected[K].X + 1, Expected[K].Y + 1, 0}, 1e-12);
    ExpectPointNear(Origins[K], Expected[K], 1e-12);
  }
  EXPECT_EQ(Finished, 6);
  ExpectPointNear(M.GetPoint(), {0.5, 0.25, 0}, 0.0);
  ExpectPointNear(A->GetPoint(), {1.5, 1.25, 0}, 0.0);
  for (int R = 0; R < 4; ++R) ExpectPointNear(M.GetMatrix().M[R], Before.M[R], 0.0);
}

// An exception in the third cell still puts back the point, both attribute points and the matrix,
// and clears the current insert.
TEST(MInsertWalk, AnExceptionInACellPutsThePointBack) {
  TWalkFixture F;
  TqdCADMInsert M;
  M.SetBlock(F.Block);
  M.SetPoint({1, 1, 0});
  M.SetRowCount(2);
  M.SetColCount(2);
  M.SetColSpacing(3);
  M.SetRowSpacing(3);
  TqdDXFAttrib* A = AddAttrib(&M, "T", {2, 2, 0});
  A->SetPoint2({3, 2, 0});
  F.Doc->Loads(&M);
  const TFMatrix Before = M.GetMatrix();
  int32_t Cells = 0;
  auto Proc = [&](TqdDXFEntity* E) -> int32_t {
    if (E == &M && ++Cells == 3) throw Exception("third cell");
    return 1;
  };
  EXPECT_THROW(M.Iterate(F.Doc.Get(), Proc, nullptr), Exception);
  EXPECT_EQ(Cells, 3);
  ExpectPointNear(M.GetPoint(), {1, 1, 0}, 0.0);
  ExpectPointNear(A->GetPoint(), {2, 2, 0}, 0.0);
  ExpectPointNear(A->GetPoint2(), {3, 2, 0}, 0.0);
  for (int R = 0; R < 4; ++R) ExpectPointNear(M.GetMatrix().M[R], Before.M[R], 0.0);
  EXPECT_EQ(F.State.CurrentInsert, nullptr);
}

}  // namespace
}  // namespace qd
