// Pattern fills: definitions and their copies, the gradient type, the tiled
// bitmap (tile sizes, placement, reuse, limits) and the image entity, with
// stand-in hooks for the drawing layer.

#include "document/DXFConv_patternfill.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"

namespace qd {
namespace {

using test::NewDocument;

using test::AddRectanglePath;

std::unique_ptr<TqdFillDefinition> LineDefinition(uint8_t Flags) {
  auto Def = std::make_unique<TqdFillDefinition>();
  Def->SetFlags(Flags);
  Def->SetPatternBox(TFRect{{0, 0, 0}, {10, 10, 0}});
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint({0, 0, 0});
  L->SetPoint1({10, 10, 0});
  Def->AddPatternEntity(std::move(L));
  return Def;
}

// A fill over (X0, Y0)-(X1, Y1), loaded into a document, referring to a
// line definition.
struct TFillFixture {
  TFillFixture(double X0, double Y0, double X1, double Y1) {
    AddRectanglePath(Fill, X0, Y0, X1, Y1);
    Fill.SetDefinition(Def.get());
    Fill.Loaded(Doc.Get());
  }
  TqdConverterRef Doc = NewDocument();
  std::unique_ptr<TqdFillDefinition> Def = LineDefinition(0);
  TqdCADFill Fill;
};

// Stand-in hooks: tiles get a black pixel in their top-left corner and
// note their sizes; metafiles are a red rectangle of the size asked for.
struct TFakeHooks {
  TFakeHooks() {
    TqdPatternFillHooks H;
    H.DrawTile = [this](TqdFillDefinition&, TDeviceContext& DC, const TRect& R, const TClassInfo*) {
      Tiles.push_back(R);
      DC.SetPixel(R.Left, R.Top, 0);
    };
    H.DrawToMetafile = [this](TqdCADFill& Fill, int32_t W, int32_t H) {
      Drawn.push_back(&Fill);
      CanTileWhileDrawn = Fill.CanTile();
      auto M = std::make_unique<TMetafile>();
      M->SetMMWidth(W);
      M->SetMMHeight(H);
      {
        TMetafileCanvas Canvas(*M);
        Canvas.SelectBrush(MakeSolidBrush(0x0000FF));
        Canvas.Rectangle(0, 0, 40, 20);
      }
      return M;
    };
    Old = SetPatternFillHooks(std::move(H));
  }
  ~TFakeHooks() { SetPatternFillHooks(std::move(Old)); }
  std::vector<TRect> Tiles;
  std::vector<TqdCADFill*> Drawn;
  bool CanTileWhileDrawn = true;
  TqdPatternFillHooks Old;
};

// Drawing units to pixels: X as it is, Y turned down from row 300.
TFMatrix ScreenMatrix(double Scale = 1.0) {
  TFMatrix M = IdentityMatrix;
  M.M[0] = {Scale, 0, 0};
  M.M[1] = {0, -Scale, 0};
  M.M[3] = {0, 300, 0};
  return M;
}

TEST(PatternFill, DefinitionsAreKeptOrCopiedAndTheGradientTypeFollows) {
  TqdConverterRef Doc = NewDocument();
  TqdCADFill Fill;
  AddRectanglePath(Fill, 0, 0, 4, 2);
  Fill.Loaded(Doc.Get());
  EXPECT_EQ(Fill.GetGradientType(), 0);

  // A definition the fill only refers to.
  const std::unique_ptr<TqdFillDefinition> Shared = LineDefinition(0);
  Fill.SetDefinition(Shared.get());
  EXPECT_EQ(Fill.GetDefinition(), Shared.get());
  Fill.Loaded(Doc.Get());
  EXPECT_EQ(Fill.GetGradientType(), TqdCADGradientPolygon::GradientUnknown);

  // One marked as owned by the fill: the fill keeps a copy of its own,
  // pattern entities included; copies of the fill copy it again.
  const std::unique_ptr<TqdFillDefinition> Owned = LineDefinition(TqdFillDefinition::FlagOwnedByFill |
                                                                   TqdFillDefinition::FlagRelative);
  Owned->SetViewport(1, 2, 3, 4);
  Fill.SetDefinition(Owned.get());
  TqdFillDefinition* Kept = Fill.GetDefinition();
  ASSERT_NE(Kept, nullptr);
  EXPECT_NE(Kept, Owned.get());
  EXPECT_TRUE(Kept->IsRelative());
  ASSERT_EQ(Kept->GetPatternEntityCount(), 1);
  EXPECT_NE(Kept->GetPatternEntity(0), Owned->GetPatternEntity(0));
  EXPECT_TRUE(Kept->GetPatternEntity(0)->Is<TqdDXFLine>());
  test::ExpectBox(Kept->GetPatternBox(), 1, 2, 0, 4, 6, 0);
  {
    TqdCADFill Copy;
    Copy.AssignEntity(&Fill);
    ASSERT_NE(Copy.GetDefinition(), nullptr);
    EXPECT_NE(Copy.GetDefinition(), Kept);
    EXPECT_EQ(Copy.GetDefinition()->GetPatternEntityCount(), 1);
  }  // the copy frees only its own definition
  EXPECT_EQ(Fill.GetDefinition(), Kept);
  EXPECT_EQ(Kept->GetPatternEntityCount(), 1);
  Fill.SetDefinition(nullptr);
  EXPECT_EQ(Fill.GetDefinition(), nullptr);
  EXPECT_EQ(Owned->GetPatternEntityCount(), 1);
}

TEST(PatternFill, TiledBitmapSizesAndPlacesItsTiles) {
  TFakeHooks Hooks;
  TFillFixture F(10, 10, 410, 210);
  TqdCADFill& Fill = F.Fill;
  F.Def->SetEndPoint({30, 40});

  // 400 x 200 pixels; tiles of 30 x 40 whose grid runs through the origin
  // (pixel (0, 300)): columns at x = 30 k, rows at y = 20 + 40 k.
  ASSERT_TRUE(Fill.DrawTiled(ScreenMatrix(), nullptr));
  const TBitmap* B = Fill.GetTileBitmap();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetWidth(), 400);
  EXPECT_EQ(B->GetHeight(), 200);
  EXPECT_TRUE(B->GetTransparent());
  EXPECT_EQ(B->GetTransparentColor(), 0xFFFFFFu);
  ASSERT_EQ(Hooks.Tiles.size(), 1u);
  EXPECT_EQ(Hooks.Tiles[0].Right, 30);
  EXPECT_EQ(Hooks.Tiles[0].Bottom, 40);
  const TSurface S = B->ToSurface();
  auto Black = [&](int32_t X, int32_t Y) { return (S.GetPixel(X, Y) & 0xFFFFFFu) == 0; };
  // Bitmap pixel (x, y) is device pixel (x + 10, y + 90).
  EXPECT_TRUE(Black(20, 10));
  EXPECT_TRUE(Black(50, 50));
  EXPECT_TRUE(Black(380, 170));
  EXPECT_FALSE(Black(21, 10));
  EXPECT_FALSE(Black(20, 11));
  EXPECT_FALSE(Black(0, 0));

  // The same size again: the bitmap is kept; another size rebuilds it.
  EXPECT_TRUE(Fill.DrawTiled(ScreenMatrix(), nullptr));
  EXPECT_EQ(Fill.GetTileBitmap(), B);
  EXPECT_EQ(Hooks.Tiles.size(), 1u);
  EXPECT_TRUE(Fill.DrawTiled(ScreenMatrix(2.0), nullptr));
  EXPECT_EQ(Fill.GetTileBitmap()->GetWidth(), 800);
  EXPECT_EQ(Hooks.Tiles.size(), 2u);

  // Relative: a tile of 25 x 50 percent over 400 x 200 pixels is 100 x 100.
  F.Def->SetFlags(TqdFillDefinition::FlagRelative);
  F.Def->SetEndPoint({25, 50});
  TqdCADFill Relative;
  Relative.AssignEntity(&Fill);
  Relative.Loaded(F.Doc.Get());
  ASSERT_TRUE(Relative.DrawTiled(ScreenMatrix(), nullptr));
  EXPECT_EQ(Hooks.Tiles.back(), MakeRect(0, 0, 100, 100));
}

TEST(PatternFill, TiledBitmapLimits) {
  TFakeHooks Hooks;
  TFillFixture Fx(0, 0, 1000, 1000);
  TqdCADFill& Fill = Fx.Fill;
  struct TCase {
    const char* Name;
    double Scale;
    TF2DPoint Tile;
    bool Tiled;
  };
  const TCase Cases[] = {
      {"fill 4096 pixels wide", 4.096, {10, 10}, false},
      {"fill 4095 pixels wide", 4.095, {10, 10}, true},
      {"tile 4096 pixels wide", 1.0, {4096, 10}, false},
      {"tile of no size: one pixel", 1.0, {0, 0}, true},
      {"tile of a thousandth of a pixel", 1.0, {0.001, 0.001}, true},
  };
  for (const TCase& C : Cases) {
    Fx.Def->SetEndPoint(C.Tile);
    TqdCADFill F;
    F.AssignEntity(&Fill);
    F.Loaded(Fx.Doc.Get());
    const size_t TilesBefore = Hooks.Tiles.size();
    EXPECT_EQ(F.DrawTiled(ScreenMatrix(C.Scale), nullptr), C.Tiled) << C.Name;
    EXPECT_EQ(F.GetTileBitmap() != nullptr, C.Tiled) << C.Name;
    // One tile drawn and copied over the bitmap, however small (a tile of
    // a thousandth of a pixel must not be drawn a billion times); none for
    // a refused fill.
    EXPECT_EQ(Hooks.Tiles.size() - TilesBefore, C.Tiled ? 1u : 0u) << C.Name;
  }
  // Without tiles allowed nothing changes in DrawTiled itself (the
  // renderer asks CanTile); the flag round-trips.
  Fill.SetCanTile(false);
  EXPECT_FALSE(Fill.CanTile());
  EXPECT_EQ(Fill.GetFillFlags(), TqdCADFill::FlagNoTiles);
  Fill.SetCanTile(true);
  EXPECT_TRUE(Fill.CanTile());
}

TEST(PatternFill, ImageEntityCoversTheFillsBox) {
  TFillFixture F(100, 50, 300, 150);
  TqdCADFill& Fill = F.Fill;
  TqdDXFConverter* Doc = F.Doc.Get();
  // Without the drawing layer there is nothing to draw the picture with.
  EXPECT_EQ(Fill.MakeImageEnt(Doc), nullptr);

  TFakeHooks Hooks;
  const std::unique_ptr<TqdDXFImageEnt> Image = Fill.MakeImageEnt(Doc);
  ASSERT_NE(Image, nullptr);
  ASSERT_EQ(Hooks.Drawn.size(), 1u);
  EXPECT_FALSE(Hooks.CanTileWhileDrawn);
  EXPECT_TRUE(Fill.CanTile()) << "the flags come back";
  ASSERT_NE(Image->GetPicture(), nullptr);
  const TGraphic* G = Image->GetPicture()->GetGraphic();
  ASSERT_TRUE(G->Is<TMetafile>());
  // The larger side 4,096,000 hundredths of a millimetre, the box's shape.
  EXPECT_EQ(static_cast<const TMetafile*>(G)->GetMMWidth(), 4096000);
  EXPECT_EQ(static_cast<const TMetafile*>(G)->GetMMHeight(), 2048000);
  const TFPoint P = Image->GetPoint(), UV = Image->GetCornerUV();
  EXPECT_NEAR(P.X, 100, 1e-6);
  EXPECT_NEAR(P.Y, 50, 1e-6);
  EXPECT_NEAR(UV.X, 300, 1e-6);
  EXPECT_NEAR(UV.Y, 150, 1e-6);
  EXPECT_NE(Image->GetHandle(), 0u) << "loaded into the document";

  // The internal group holds the image entity.
  ASSERT_TRUE(Fill.BuildInternalGroup(Doc));
  ASSERT_EQ(Fill.GetInternalGroup()->GetCount(), 1);
  EXPECT_TRUE(Fill.GetInternalGroup()->GetEntity(0)->Is<TqdDXFImageEnt>());

  // An empty fill makes none.
  TqdCADFill Empty;
  Empty.SetDefinition(F.Def.get());
  Empty.Loaded(Doc);
  EXPECT_EQ(Empty.MakeImageEnt(Doc), nullptr);
}

}  // namespace
}  // namespace qd
