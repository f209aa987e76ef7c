// The sample drawings, built without widgets.

#include "SampleDrawings.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "larkspan/qdLibrary.h"

namespace qd::demo {
namespace {

class SampleDrawings : public ::testing::Test {
protected:
  // Each test builds its drawings only after this call, on a fresh TSampleDrawings of its own.
  void SetUp() override { InitializeLibrary(); }

  // Layout 0 is read as the model space; every helper and check below looks only there.
  static TqdDXFLayout* Model(TSampleDrawings& S) { return S.Image->GetConverter()->GetLayout(0); }

  template <class T>
  static std::vector<T*> ModelEntities(TSampleDrawings& S) {
    // Keeps the drawing order of the layout, so index 0 is the first entity of class T; the result
    // is empty when the model has none.
    std::vector<T*> Found;
    TqdDXFLayout* L = Model(S);
    for (int32_t I = 0; I < L->GetCount(); ++I)
      if (TqdDXFEntity* E = L->GetEntity(I); E->IsClass(T::StaticClassInfo())) Found.push_back(static_cast<T*>(E));
    return Found;
  }

  // What a picture holds, entity by entity: class, layer, colour, box.
  static std::string Content(TSampleDrawings& S) {
    // One line per model entity, with "-" for an entity without a layer, so two builds compare as
    // plain strings and any change in order, count, colour or box shows up.
    std::string Out;
    TqdDXFLayout* L = Model(S);
    for (int32_t I = 0; I < L->GetCount(); ++I) {
      TqdDXFEntity* E = L->GetEntity(I);
      TFRect B = E->GetBox();
      Out += std::string(E->ClassName()) + " " + (E->GetLayer() ? E->GetLayer()->GetName() : "-") + " " +
             std::to_string(E->GetColor()) + " " + std::to_string(B.Left()) + "," + std::to_string(B.Top()) + "," +
             std::to_string(B.Right()) + "," + std::to_string(B.Bottom()) + " n" + std::to_string(E->GetCount()) + "\n";
    }
    // The image extents close the string, so a change in size fails the comparison even when the
    // entities agree.
    Out += "extents " + std::to_string(S.Image->GetExtentsWidth()) + "x" + std::to_string(S.Image->GetExtentsHeight());
    return Out;
  }
};

TEST_F(SampleDrawings, Picture2PolylineHasNoLineTypeAndTheUnicodeTextIsDecoded) {
  TSampleDrawings S;
  ASSERT_TRUE(S.Picture2());
  auto Polylines = ModelEntities<TqdDXFPolyline>(S);
  ASSERT_EQ(Polylines.size(), 1u);
  // It asks for "new_LType", which this drawing lacks: it keeps the default.
  TqdDXFLineType* Own = Polylines[0]->GetLineType();
  // The message is only built when the check fails, and then Own is non-null, so naming it there
  // reads a real line type.
  EXPECT_TRUE(Own == nullptr || Own->GetName() != sNewLineType) << Own->GetName();
  EXPECT_EQ(Polylines[0]->GetColor(), 0x80);
  EXPECT_NEAR(Polylines[0]->GetLineWeight(), 2.11, 1e-9);
  EXPECT_TRUE(Polylines[0]->IsClosed());

  auto Texts = ModelEntities<TqdDXFText>(S);
  // Layout order puts the plain text first and the Unicode text second.
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_EQ(Texts[0]->GetText(), "Text");
  EXPECT_EQ(Texts[1]->GetUnicodeText(), u"Unicode+Chinese: \u00B11\u00B0\u7777");
  // Pointer equality: the text holds the very style the document finds under that name.
  EXPECT_EQ(Texts[1]->GetStyle(), S.Image->GetConverter()->StyleByName(sTextStyle));
  EXPECT_EQ(ModelEntities<TqdDXFMText>(S).size(), 1u);
}

TEST_F(SampleDrawings, Picture4PolyfaceMeshSplineLayerAndDimensionStyle) {
  TSampleDrawings S;
  ASSERT_TRUE(S.Picture4());
  TqdDXFPolyline* Mesh = nullptr;
  // Flag 64 marks a polyface mesh; if several matched, the last one would be kept.
  for (TqdDXFPolyline* L : ModelEntities<TqdDXFPolyline>(S))
    if (L->GetFlags() & 64) Mesh = L;
  ASSERT_NE(Mesh, nullptr);
  // Thirteen children: ten position vertices followed by three face records, checked in that order
  // below.
  ASSERT_EQ(Mesh->GetCount(), 13);
  for (int32_t I = 0; I < 10; ++I) {
    auto* V = static_cast<TqdDXFVertex*>(Mesh->GetEntity(I));
    EXPECT_EQ(V->GetFlags() & 128, 0) << I;
  }
  auto* First = static_cast<TqdDXFVertex*>(Mesh->GetEntity(0));
  EXPECT_EQ(First->GetPoint().X, 157);
  EXPECT_EQ(First->GetPoint().Y, 177);
  // Each row lists the vertex indices of one face record; a 0 in the fourth place leaves that face
  // with three corners.
  const int32_t Faces[3][4] = {{1, 5, 8, 0}, {3, 7, 10, 0}, {9, 8, 10, 0}};
  for (int32_t F = 0; F < 3; ++F) {
    auto* V = static_cast<TqdDXFVertex*>(Mesh->GetEntity(10 + F));
    // Equality rather than a bit test: the face records carry bit 128 and no other flag.
    EXPECT_EQ(V->GetFlags(), 128);
    EXPECT_EQ(V->GetFaceIndex1(), Faces[F][0]);
    EXPECT_EQ(V->GetFaceIndex2(), Faces[F][1]);
    EXPECT_EQ(V->GetFaceIndex3(), Faces[F][2]);
    EXPECT_EQ(V->GetFaceIndex4(), Faces[F][3]);
  }

  TqdDXFConverter* Doc = S.Image->GetConverter();
  auto Splines = ModelEntities<TqdDXFSpline>(S);
  ASSERT_EQ(Splines.size(), 1u);
  ASSERT_NE(Splines[0]->GetLayer(), nullptr);
  EXPECT_EQ(Splines[0]->GetLayer()->GetName(), sSplineLayer);
  EXPECT_EQ(Splines[0]->GetLayer()->GetColor(), 0x7F9FFF);
  // Twelve knots for eight control points fits order 4, since knots = controls + order.
  EXPECT_EQ(Splines[0]->GetControlCount(), 8);
  EXPECT_EQ(Splines[0]->GetKnotCount(), 12);

  TqdDXFDimensionStyle* Test = Doc->DimStyleByName("TEST");
  // Picture4 set these values on "TEST": arrow 10, text height 12, and arrow kind 3 tied to the
  // "_DOT" block.
  EXPECT_EQ(Test->GetArrowSize(), 10);
  EXPECT_EQ(Test->GetTextHeight(), 12);
  EXPECT_EQ(Test->GetArrowKind(), 3);  // "_DOT"
  ASSERT_NE(Test->GetArrowBlock(), nullptr);
  EXPECT_EQ(Test->GetArrowBlock()->GetName(), "_DOT");
  auto Dims = ModelEntities<TqdDXFDimension>(S);
  ASSERT_EQ(Dims.size(), 1u);
  EXPECT_EQ(Dims[0]->GetStyle(), Test);
  EXPECT_EQ(ModelEntities<TqdCADHatch>(S).size(), 1u);
}

TEST_F(SampleDrawings, FullPictureHasItsEntitiesLayoutAndDefaultDimensionStyle) {
  TSampleDrawings S;
  ASSERT_TRUE(S.FullPicture());
  TqdDXFConverter* Doc = S.Image->GetConverter();
  // Fifteen entities when the bitmap is found; without it the count drops to 14, as the next test
  // shows.
  EXPECT_EQ(Model(S)->GetCount(), 15);
  EXPECT_EQ(ModelEntities<TqdDXFImageEnt>(S).size(), 1u);
  EXPECT_EQ(Doc->GetTableCount(tiImageDefs), 1);

  // "TEST" was made by the lookup: the values of any new style.
  TSampleDrawings Fresh;
  ASSERT_TRUE(Fresh.NewImage());
  // A fresh image has no "OTHER" style, so this lookup yields a style with the default values to
  // compare against.
  TqdDXFDimensionStyle* Default = Fresh.Image->GetConverter()->DimStyleByName("OTHER");
  TqdDXFDimensionStyle* Test = Doc->DimStyleByName("TEST");
  EXPECT_EQ(Test->GetArrowSize(), Default->GetArrowSize());
  EXPECT_EQ(Test->GetTextHeight(), Default->GetTextHeight());
  EXPECT_EQ(Test->GetArrowKind(), Default->GetArrowKind());
  // Rules out both styles agreeing only because each holds Picture4's value of 10.
  EXPECT_NE(Test->GetArrowSize(), 10);

  TqdDXFLayout* Paper = Doc->LayoutByName(sLayoutTest);
  ASSERT_NE(Paper, nullptr);
  // The paper layout holds exactly two entities, and both must be viewports.
  ASSERT_EQ(Paper->GetCount(), 2);
  for (int32_t I = 0; I < 2; ++I) EXPECT_TRUE(Paper->GetEntity(I)->Is<TqdDXFViewport>());
  auto* V1 = static_cast<TqdDXFViewport*>(Paper->GetEntity(0));
  auto* V2 = static_cast<TqdDXFViewport*>(Paper->GetEntity(1));
  EXPECT_EQ(V1->GetWidth(), 297);
  EXPECT_EQ(V1->GetViewHeight(), 210);
  EXPECT_EQ(V2->GetViewHeight(), 170);
}

TEST_F(SampleDrawings, FullPictureWithoutTheBitmapHasNoImage) {
  char Here[4096];
  ASSERT_NE(::getcwd(Here, sizeof Here), nullptr);
  // Restoring the directory before asserting Built keeps a failed build from leaving "/" as the
  // working directory for later tests.
  ASSERT_EQ(::chdir("/"), 0);  // no Images folder there
  TSampleDrawings S;
  bool Built = S.FullPicture();
  ASSERT_EQ(::chdir(Here), 0);
  ASSERT_TRUE(Built);
  // One fewer than the 15 of the full build, with no image entity and no image definition left
  // behind.
  EXPECT_EQ(Model(S)->GetCount(), 14);
  EXPECT_TRUE(ModelEntities<TqdDXFImageEnt>(S).empty());
  EXPECT_EQ(S.Image->GetConverter()->GetTableCount(tiImageDefs), 0);
}

TEST_F(SampleDrawings, PressingAButtonTwiceGivesEqualContent) {
  using Button = bool (TSampleDrawings::*)();
  for (Button B : {&TSampleDrawings::Picture1, &TSampleDrawings::Picture2, &TSampleDrawings::Picture3,
                   &TSampleDrawings::Picture4, &TSampleDrawings::FullPicture}) {
    TSampleDrawings S;
    ASSERT_TRUE((S.*B)());
    TqdCADImage* FirstImage = S.Image.get();
    std::string First = Content(S);
    // A second press on the same object must not pile entities onto the first, since the content
    // has to match exactly.
    ASSERT_TRUE((S.*B)());
    EXPECT_NE(S.Image.get(), nullptr);
    EXPECT_EQ(Content(S), First);
    (void)FirstImage;
  }
}

TEST_F(SampleDrawings, Picture1PlacesTheInsertWithItsAttribute) {
  TSampleDrawings S;
  ASSERT_TRUE(S.Picture1());
  auto Inserts = ModelEntities<TqdDXFInsert>(S);
  ASSERT_EQ(Inserts.size(), 1u);
  ASSERT_NE(Inserts[0]->GetBlock(), nullptr);
  EXPECT_EQ(Inserts[0]->GetBlock()->GetName(), "AttribsTest");
  // The insert's single child is the attribute checked next.
  ASSERT_EQ(Inserts[0]->GetCount(), 1);
  EXPECT_EQ(Inserts[0]->GetAttrib(0)->GetText(), "ATTRIB text!");
  // Here "new_LType" exists before the polyline asks for it.
  auto Polylines = ModelEntities<TqdDXFPolyline>(S);
  ASSERT_EQ(Polylines.size(), 1u);
  ASSERT_NE(Polylines[0]->GetLineType(), nullptr);
  EXPECT_EQ(Polylines[0]->GetLineType()->GetName(), sNewLineType);
  auto LW = ModelEntities<TqdDXFLWPolyline>(S);
  ASSERT_EQ(LW.size(), 1u);
  ASSERT_NE(LW[0]->GetLineType(), nullptr);
  EXPECT_EQ(LW[0]->GetLineType()->GetName(), sNewLineType);
}

}  // namespace
}  // namespace qd::demo
