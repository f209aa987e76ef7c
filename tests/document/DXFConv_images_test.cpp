// Wipeout frames, image definitions and raster image entities: frame
// polygons from clip points, frame corners and sizes, pictures loaded from
// files, picture ownership, the orientation test, boxes, tiles, previews and
// the prepared raster of the image path.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction.h"
#include "platform/Graphics.h"
#include "graphics/GDIPLUS.h"
#include "graphics/qdBitmap.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "document/support/DocumentTestSupport.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

void ExpectPoint(const TFPoint& Actual, const TFPoint& Expected, double Tol = 1e-9) {
  EXPECT_NEAR(Actual.X, Expected.X, Tol);
  EXPECT_NEAR(Actual.Y, Expected.Y, Tol);
  EXPECT_NEAR(Actual.Z, Expected.Z, Tol);
}

void ExpectBox(const TFRect& Actual, double X1, double Y1, double X2, double Y2) {
  EXPECT_NEAR(Actual.Left(), X1, 1e-9) << "Left";
  EXPECT_NEAR(Actual.Bottom(), Y1, 1e-9) << "Bottom";
  EXPECT_NEAR(Actual.Right(), X2, 1e-9) << "Right";
  EXPECT_NEAR(Actual.Top(), Y2, 1e-9) << "Top";
}

using test::NewDocument;

std::vector<TFPoint> PointsOf(const TqdCADBasePolyline& P) {
  std::vector<TFPoint> R;
  for (int32_t I = 0; I < P.GetPointCount(); ++I) R.push_back(P.GetPointByIndex(I));
  return R;
}

// A 24-bit bitmap of W x H whose top-left pixel is red and the rest blue.
std::unique_ptr<TBitmap> MakeBitmap(int32_t W, int32_t H, TPixelFormat Format = pf24bit) {
  TDib Dib(W, H, static_cast<uint16_t>(PixelFormatBitCount(Format)));
  // Only a 24-bit bitmap with at least one pixel gets its pixels written. The 1-bit and 8-bit
  // formats, and the 0 x 0 size used for the empty-picture test, keep whatever pixels TDib starts
  // with.
  if (Format == pf24bit && W > 0 && H > 0) {
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) Dib.SetPixel(X, Y, 0xFF0000FFu);
    // This pixel is written after the fill loop so that it alone differs. The conversion test
    // reads it back at (0, 0) and reads a fill pixel at the far corner.
    Dib.SetPixel(0, 0, 0xFFFF0000u);
  }
  // The bitmap is returned through a unique_ptr. Tests pass .get() to a setter inside one
  // statement, so the bitmap is destroyed at the end of that statement.
  auto B = std::make_unique<TBitmap>();
  B->SetDib(std::move(Dib));
  return B;
}

// A folder of its own under the temporary folder, removed afterwards.
class TempFolder {
public:
  TempFolder() {
    // The current test's name becomes part of the folder name, so each test works in a folder of
    // its own. create_directories also makes any missing parent folders.
    Path = test::ProcessTempFolder() / (std::string("images_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(Path);
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code Ec;
    fs::remove_all(Path, Ec);
  }
  // Gives the full path of Name inside the folder, as the string the image code takes for file
  // names.
  std::string File(const std::string& Name) const { return (Path / Name).string(); }
  fs::path Path;
};

// The current folder is Folder while the guard lives.
class CurrentFolderGuard {
public:
  // Saved is filled in the member initialiser, before the body switches folders, so the destructor
  // can return to it.
  explicit CurrentFolderGuard(const fs::path& Folder) : Saved(fs::current_path()) { fs::current_path(Folder); }
  ~CurrentFolderGuard() {
    std::error_code Ec;
    // Restoring uses the error_code overload so that a failure cannot make the destructor throw.
    fs::current_path(Saved, Ec);
  }

private:
  fs::path Saved;
};

// ---------------------------------------------------------------- wipeout frame

TEST(Wipeout, ConstructionDefaults) {
  // A fresh wipeout has flags 7, U along X, V along Y and a 1 x 1 x 1 size, so one unit per pixel.
  // A fresh image entity has flags 3 and white as its transparent colour.
  TqdCADWipeout W;
  EXPECT_EQ(W.GetEntType(), ceWipeout);
  EXPECT_EQ(W.GetFlags(), 7);
  ExpectPoint(W.GetUVector(), {1, 0, 0});
  ExpectPoint(W.GetVVector(), {0, 1, 0});
  ExpectPoint(W.GetImageSize(), {1, 1, 1});
  EXPECT_TRUE(W.IsClosed());
  // Opening is refused: the frame of a wipeout stays closed whatever is asked.
  W.SetClosed(false);
  EXPECT_TRUE(W.IsClosed());
  TqdDXFImageEnt I;
  EXPECT_EQ(I.GetEntType(), ceImageEnt);
  EXPECT_EQ(I.GetFlags(), 3);
  EXPECT_EQ(I.GetTransparentColor(), 0xFFFFFF);
  EXPECT_FALSE(I.IsSolidDrawable());
}

// Each case loads a wipeout and compares its frame polygon and its box. Clip point (x, y) lands on
// the pixel centre u = x + 0.5, v = SizeY - y - 0.5, so clip rows count down from the top while V
// counts up. The world point is Point + u U + v V. In the rectangle case, (0, 0) gives u 0.5 and v
// 49.5, hence (10 + 2 x 0.5, 20 + 3 x 49.5) = (11, 168.5).
TEST(Wipeout, FramePolygonMapsClipPointsToPixelCentres) {
  struct Case {
    const char* Name;
    uint8_t Type;
    TFPoint Point, U, V, Size;
    std::vector<TF2DPoint> Clip;
    std::vector<TFPoint> Expected;
  };
  // In the turned case, clip (3, 0) of a 4 x 4 picture gives u 3.5 and v 3.5, so (0, 0, 5) + 3.5
  // (0, 1, 0) + 3.5 (-1, 0, 0) = (-3.5, 3.5, 5). A rectangle needs two clip points and a polygon
  // three; with fewer the frame has no points.
  const Case Cases[] = {
      // 100 x 50 pixels, the whole picture: pixel centres (0.5, 49.5),
      // (99.5, 49.5), (99.5, 0.5), (0.5, 0.5) in U, V from the bottom.
      {"rectangle",
       TqdCADWipeout::ClipRectangle,
       {10, 20, 0},
       {2, 0, 0},
       {0, 3, 0},
       {100, 50, 1},
       {{0, 0}, {99, 49}},
       {{11, 168.5, 0}, {209, 168.5, 0}, {209, 21.5, 0}, {11, 21.5, 0}}},
      // A frame turned a quarter: U along +Y, V along -X.
      {"polygon, turned frame",
       TqdCADWipeout::ClipPolygon,
       {0, 0, 5},
       {0, 1, 0},
       {-1, 0, 0},
       {4, 4, 1},
       {{0, 0}, {3, 0}, {0, 3}},
       {{-3.5, 0.5, 5}, {-3.5, 3.5, 5}, {-0.5, 0.5, 5}}},
      // Any type other than the rectangle lists the points as given.
      {"type none with points",
       TqdCADWipeout::ClipNone,
       {0, 0, 0},
       {1, 0, 0},
       {0, 1, 0},
       {10, 10, 1},
       {{1, 1}, {8, 1}, {8, 8}, {1, 8}},
       {{1.5, 8.5, 0}, {8.5, 8.5, 0}, {8.5, 1.5, 0}, {1.5, 1.5, 0}}},
      {"rectangle with one point", TqdCADWipeout::ClipRectangle, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 10, 1},
       {{1, 1}}, {}},
      {"polygon of two points", TqdCADWipeout::ClipPolygon, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 10, 1},
       {{1, 1}, {5, 5}}, {}},
      {"polygon without points", TqdCADWipeout::ClipPolygon, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 10, 1}, {}, {}},
  };
  TqdConverterRef Doc = NewDocument();
  // One document serves every case. Loads fills each wipeout's frame, box and layer from that
  // wipeout's own settings.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdCADWipeout W;
    W.SetPoint(C.Point);
    W.SetUVector(C.U);
    W.SetVVector(C.V);
    W.SetImageSize(C.Size);
    W.SetClipBoundaryType(C.Type);
    for (const TF2DPoint& P : C.Clip) W.AddClipPoint(P.X, P.Y);
    Doc->Loads(&W);
    const auto Pts = PointsOf(W);
    ASSERT_EQ(Pts.size(), C.Expected.size());
    for (std::size_t I = 0; I < Pts.size(); ++I) ExpectPoint(Pts[I], C.Expected[I]);
    // A frame without points reports a bad box rather than a point box or a zero box.
    if (C.Expected.empty()) {
      EXPECT_NE(IsBadBox(W.GetBox()), 0) << "a wipeout without frame has no box";
    } else {
      // The expected box is grown from the expected frame points only, so it is exactly their
      // bounding box.
      TFRect Expected = EmptyBox;
      for (const TFPoint& P : C.Expected) ExpandBox(Expected, P);
      ExpectBox(W.GetBox(), Expected.Left(), Expected.Bottom(), Expected.Right(), Expected.Top());
    }
    // Loading through the document gives a wipeout that has no layer of its own the document's
    // layer "0".
    ASSERT_NE(W.GetLayer(), nullptr);
    EXPECT_EQ(W.GetLayer()->GetName(), "0");
  }
}

// A single infinite clip coordinate drops the whole frame, not just that one point. The clip
// points themselves are kept as they were given.
TEST(Wipeout, ClipPointThatMapsToNoFinitePointGivesNoFrame) {
  TqdCADWipeout W;
  W.SetImageSize({4, 4, 1});
  W.SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  W.AddClipPoint(0, 0);
  W.AddClipPoint(3, 0);
  W.AddClipPoint(std::numeric_limits<double>::infinity(), 3);
  // Loaded is called here without a document, and the frame is still worked out.
  W.Loaded(nullptr);
  EXPECT_EQ(W.GetPointCount(), 0);
  TF2DPoint P{-1, -1};
  EXPECT_TRUE(W.GetClipPoint(1, P));
  EXPECT_EQ(P.X, 3.0);
  // Indices are checked at both ends: with three clip points stored, index 3 and index -1 both
  // return false.
  EXPECT_FALSE(W.GetClipPoint(3, P));
  EXPECT_FALSE(W.GetClipPoint(-1, P));
}

// PointAtPixel(x, y) is Point + x U + y V, with no half-pixel shift. For (1, 1): (1, 2, 3) + (0.6,
// 0.8, 0) + (-0.8, 0.6, 0.5) = (0.8, 3.4, 3.5). The corners use the full size. CornerU = Point +
// 10 U = (7, 10, 3), CornerV = Point + 5 V = (-3, 5, 5.5), and CornerUV adds both vectors.
TEST(Wipeout, CornersWidthAndHeight) {
  TqdCADWipeout W;
  W.SetPoint({1, 2, 3});
  W.SetUVector({0.6, 0.8, 0});
  W.SetVVector({-0.8, 0.6, 0.5});
  W.SetImageSize({10, 5, 1});
  ExpectPoint(W.PointAtPixel(1, 1), {0.8, 3.4, 3.5});
  ExpectPoint(W.GetCornerU(), {7, 10, 3});
  ExpectPoint(W.GetCornerV(), {-3, 5, 5.5});
  ExpectPoint(W.GetCornerUV(), {3, 13, 5.5});
  // The Z of the vectors does not count towards width and height.
  EXPECT_NEAR(W.GetWidth(), 10.0, 1e-12);
  // V measured in X and Y has length 1, giving height 5. Counting its Z of 0.5 would give 5 x
  // sqrt(1.25), about 5.59.
  EXPECT_NEAR(W.GetHeight(), 5.0, 1e-12);
}

// SetWidth and SetHeight scale both vectors by the new size over the old one. Width is the length
// of U in X and Y times SizeX: (2, 0, 0) with 10 gives 20, so 40 doubles both vectors, yet V's Z
// of 7 stays unscaled. Height 8, from (0, 2, 0) with 4, goes to 2: a factor of 1/4. A negative
// value scales by its magnitude. A value of 0, or an old width or height of 0, leaves the vectors
// unchanged.
TEST(Wipeout, SetWidthAndHeightScaleBothVectors) {
  struct Case {
    const char* Name;
    TFPoint U, V, Size;
    bool Width;
    double Value;
    TFPoint ExpectedU, ExpectedV;
  };
  const Case Cases[] = {
      {"width 10 to 40 doubles", {2, 0, 0}, {0, 1.5, 7}, {10, 4, 1}, true, 40, {4, 0, 0}, {0, 3, 7}},
      {"height 8 to 2 quarters", {1, 1, 0}, {0, 2, 0}, {3, 4, 1}, false, 2, {0.25, 0.25, 0}, {0, 0.5, 0}},
      {"negative width keeps the sign of the vectors", {2, 0, 0}, {0, 1, 0}, {10, 4, 1}, true, -40, {4, 0, 0},
       {0, 2, 0}},
      {"width 0 changes nothing", {2, 0, 0}, {0, 1, 0}, {10, 4, 1}, true, 0, {2, 0, 0}, {0, 1, 0}},
      // Nothing to scale: the quotient would not be finite.
      {"zero image size", {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, 40, {2, 0, 0}, {0, 1, 0}},
      {"zero U vector", {0, 0, 3}, {0, 1, 0}, {10, 4, 1}, true, 40, {0, 0, 3}, {0, 1, 0}},
      {"zero V vector", {1, 0, 0}, {0, 0, 0}, {10, 4, 1}, false, 4, {1, 0, 0}, {0, 0, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdCADWipeout W;
    W.SetUVector(C.U);
    W.SetVVector(C.V);
    W.SetImageSize(C.Size);
    if (C.Width) {
      W.SetWidth(C.Value);
    } else {
      W.SetHeight(C.Value);
    }
    ExpectPoint(W.GetUVector(), C.ExpectedU);
    ExpectPoint(W.GetVVector(), C.ExpectedV);
  }
}

// The width and height properties read GetWidth and GetHeight: 2 x 10 = 20 and 2 x 5 = 10. Setting
// height 30 triples both vectors, so the width follows to 60. A property the wipeout does not
// carry, such as a radius, is refused with false.
TEST(Wipeout, WidthAndHeightProperties) {
  TqdCADWipeout W;
  W.SetUVector({2, 0, 0});
  W.SetVVector({0, 2, 0});
  W.SetImageSize({10, 5, 1});
  auto* Width = W.FindProperty<TqdWidth>();
  ASSERT_NE(Width, nullptr);
  EXPECT_DOUBLE_EQ(Width->GetValue(), 20.0);
  auto* Height = W.FindProperty<TqdHeight>();
  ASSERT_NE(Height, nullptr);
  EXPECT_DOUBLE_EQ(Height->GetValue(), 10.0);

  TqdHeight NewHeight(30.0);
  EXPECT_TRUE(W.SetProperty(&NewHeight));
  EXPECT_DOUBLE_EQ(W.GetHeight(), 30.0);
  EXPECT_DOUBLE_EQ(W.GetWidth(), 60.0);
  TqdWidth NewWidth(6.0);
  EXPECT_TRUE(W.SetProperty(&NewWidth));
  EXPECT_DOUBLE_EQ(W.GetWidth(), 6.0);
  TqdRadius Other(1.0);
  EXPECT_FALSE(W.SetProperty(&Other));
}

TEST(Wipeout, AssignCopiesFrameAndClipPoints) {
  TqdCADWipeout Source;
  Source.SetPoint({1, 1, 0});
  Source.SetUVector({3, 0, 0});
  Source.SetVVector({0, 4, 0});
  Source.SetImageSize({8, 6, 1});
  Source.SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  Source.SetClippingState(1);
  Source.SetFlags(15);
  for (const TF2DPoint& P : {TF2DPoint{0, 0}, TF2DPoint{7, 0}, TF2DPoint{7, 5}}) Source.AddClipPoint(P.X, P.Y);

  TqdCADWipeout Copy;
  Copy.AssignEntity(&Source);
  EXPECT_EQ(Copy.GetClipBoundaryType(), TqdCADWipeout::ClipPolygon);
  EXPECT_EQ(Copy.GetClippingState(), 1);
  EXPECT_EQ(Copy.GetFlags(), 15);
  ExpectPoint(Copy.GetPoint(), {1, 1, 0});
  ExpectPoint(Copy.GetUVector(), {3, 0, 0});
  ExpectPoint(Copy.GetVVector(), {0, 4, 0});
  ExpectPoint(Copy.GetImageSize(), {8, 6, 1});
  ASSERT_EQ(Copy.GetClipPointCount(), 3);
  // The copy's clip points are its own.
  Source.ClearClipPoints();
  TF2DPoint P{};
  ASSERT_TRUE(Copy.GetClipPoint(2, P));
  EXPECT_EQ(P.X, 7.0);
  EXPECT_EQ(P.Y, 5.0);
  // The copy builds its three-point polygon frame from its own clip points, even though the
  // source's were cleared before this call.
  Copy.Loaded(nullptr);
  EXPECT_EQ(Copy.GetPointCount(), 3);
}

// ---------------------------------------------------------------- definitions and pictures

TEST(ImageDef, LoadsPictureFromFileAndEntityTakesIt) {
  // Both files hold the same 7 x 5 bitmap. Loading the definition through the document reads the
  // file. The image size comes back with Z 0, and the description is the file name without folder
  // or extension.
  TempFolder Folder;
  const auto Source = MakeBitmap(7, 5);
  struct Case {
    const char* File;
    bool BecomesRaster;  // a bitmap is replaced by the library's raster copy
  };
  TPngImage Png;
  Png.Assign(Source.get());
  Png.SaveToFile(Folder.File("pic.png"));
  Source->SaveToFile(Folder.File("pic.bmp"));

  TqdConverterRef Doc = NewDocument();
  for (const Case& C : {Case{"pic.bmp", true}, Case{"pic.png", false}}) {
    SCOPED_TRACE(C.File);
    auto* Def = new TqdDXFImageDef();
    Def->SetFileName(Folder.File(C.File));
    Doc->GetTable(tiImageDefs)->AddEntity(Def);
    Doc->Loads(Def);
    const TGraphic* G = Def->GetPicture()->GetGraphic();
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(G->Is<TqdBitmap>(), C.BecomesRaster);
    ExpectPoint(Def->GetImageSize(), {7, 5, 0});
    EXPECT_EQ(Def->GetDescription(), "pic");

    TqdDXFImageEnt Image;
    // This colour is set while transparency is off and before the definition is linked; afterwards
    // it reads back as white.
    Image.SetTransparentColor(0x123456);
    Image.SetImageDef(Def);
    EXPECT_EQ(Image.GetImageDef(), Def);
    // Linked to a definition, the entity shows that definition's very picture object and owns none
    // of its own.
    EXPECT_EQ(Image.GetPicture(), Def->GetPicture());
    EXPECT_FALSE(Image.HasOwnPicture());
    EXPECT_EQ(Image.GetTransparentColor(), 0xFFFFFF);
    Image.SetPoint({100, 50, 0});
    Image.SetImageSize(Def->GetImageSize());
    // Width 14 over 7 pixels doubles both vectors, so the 5-pixel height spans 10 and the frame
    // reaches (114, 60).
    Image.SetWidth(14.0);
    Doc->Loads(&Image);
    // No clip points: the box is the frame's four corners.
    ExpectBox(Image.GetBox(), 100, 50, 114, 60);
    const std::string Description = Image.GetDescription();
    // The description ends with the picture's size in pixels.
    EXPECT_TRUE(Description.ends_with(" 7 x 5")) << Description;
    // The entity exposes its definition's file name as a file-name property of its own.
    auto* FileName = Image.FindProperty<TqdFileName>();
    ASSERT_NE(FileName, nullptr);
    EXPECT_EQ(FileName->GetValue(), Folder.File(C.File));
  }
}

// The test runs inside the temporary folder so that bare file names resolve against it. A full
// path whose folder does not exist still loads when its bare name is found in the current folder.
// Web addresses, missing files and an empty name load nothing.
TEST(ImageDef, FileLookupAndWebAddresses) {
  TempFolder Folder;
  MakeBitmap(3, 2)->SaveToFile(Folder.File("pic.bmp"));
  CurrentFolderGuard InFolder(Folder.Path);
  struct Case {
    std::string FileName;
    bool Loaded;
  };
  const Case Cases[] = {
      {"/no/such/folder/pic.bmp", true},  // found by its bare name in the current folder
      {"pic.bmp", true},
      {"http://example.com/pic.bmp", false},  // web addresses are not read
      {"www.example.com/pic.bmp", false},
      {"/no/such/folder/missing.bmp", false},
      {"", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.FileName);
    TqdDXFImageDef Def;
    Def.SetFileName(C.FileName);
    Def.Loaded(nullptr);
    // Whether a picture came is judged by a non-null graphic. The entity reports no picture at all
    // when its definition has none.
    EXPECT_EQ(Def.GetPicture()->GetGraphic() != nullptr, C.Loaded);
    TqdDXFImageEnt Image;
    Image.SetImageDef(&Def);
    EXPECT_EQ(Image.GetPicture() != nullptr, C.Loaded);
    // Neither a 24-bit picture nor a missing one counts as monochrome.
    EXPECT_FALSE(Image.GetMonochrome());
  }
}

// Before any file name is set, the description falls back to one that is not empty. From a Windows
// path only the last extension is dropped: "site plan.v2.jpg" becomes "site plan.v2", and the
// space is kept.
TEST(ImageDef, DescriptionAndFileNameProperty) {
  TqdDXFImageDef Def;
  const std::string Inherited = Def.GetDescription();
  EXPECT_FALSE(Inherited.empty());
  Def.SetFileName("C:\\images\\site plan.v2.jpg");
  EXPECT_EQ(Def.GetDescription(), "site plan.v2");
  TqdFileName F("/data/other.png");
  // The file-name property both sets and reports the definition's file name.
  EXPECT_TRUE(Def.SetProperty(&F));
  EXPECT_EQ(Def.GetFileName(), "/data/other.png");
  auto* P = Def.FindProperty<TqdFileName>();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetValue(), "/data/other.png");
  TqdDXFImageDef Copy;
  // Copying takes the file name but not the loaded picture: the copy's picture stays empty.
  Copy.AssignEntity(&Def);
  EXPECT_EQ(Copy.GetFileName(), "/data/other.png");
  EXPECT_EQ(Copy.GetPicture()->GetGraphic(), nullptr) << "the picture is not copied";
}

TEST(ImageEnt, OwnPictureMonochromeAndCopies) {
  // A 16 x 8 one-bit bitmap gives the entity a picture of its own and makes it monochrome.
  TBitmap Mono(16, 8, pf1bit);
  ASSERT_TRUE(Mono.GetMonochrome());
  auto Source = std::make_unique<TqdDXFImageEnt>();
  Source->SetTransparentColor(0x00FF00);
  Source->SetPictureGraphic(&Mono);
  ASSERT_NE(Source->GetPicture(), nullptr);
  EXPECT_TRUE(Source->HasOwnPicture());
  EXPECT_TRUE(Source->GetMonochrome());
  // A colour set while transparency is off reads back as white. Once transparency is on, the
  // colour set next is kept, and it is also copied.
  EXPECT_EQ(Source->GetTransparentColor(), 0xFFFFFF);
  Source->SetTransparent(true);
  Source->SetTransparentColor(0x0000FF);

  // Copying an entity that has its own picture gives a separate picture object of the same width,
  // and no definition.
  auto Copy = std::make_unique<TqdDXFImageEnt>();
  Copy->AssignEntity(Source.get());
  ASSERT_NE(Copy->GetPicture(), nullptr);
  EXPECT_NE(Copy->GetPicture(), Source->GetPicture());
  EXPECT_TRUE(Copy->HasOwnPicture());
  EXPECT_EQ(Copy->GetImageDef(), nullptr);
  EXPECT_TRUE(Copy->GetMonochrome());
  EXPECT_TRUE(Copy->GetTransparent());
  EXPECT_EQ(Copy->GetTransparentColor(), 0x0000FF);
  EXPECT_EQ(Copy->GetPicture()->GetWidth(), 16);
  // Destroying the copy must leave the source's picture intact; the checks below read it
  // afterwards.
  Copy.reset();
  // The source's picture lives on (the sanitizer reports a shared one).
  ASSERT_NE(Source->GetPicture()->GetGraphic(), nullptr);
  EXPECT_EQ(Source->GetPicture()->GetWidth(), 16);

  // Given a definition, the own picture goes.
  TqdDXFImageDef Def;
  // The definition's picture is a 4 x 4 24-bit bitmap, so linking the definition ends the
  // monochrome state.
  Def.GetPicture()->SetGraphic(MakeBitmap(4, 4).get());
  Source->SetImageDef(&Def);
  EXPECT_EQ(Source->GetPicture(), Def.GetPicture());
  EXPECT_FALSE(Source->GetMonochrome());
  // A copy of an entity with a definition shares the definition's picture.
  TqdDXFImageEnt Shared;
  Shared.AssignEntity(Source.get());
  EXPECT_EQ(Shared.GetImageDef(), &Def);
  EXPECT_EQ(Shared.GetPicture(), Def.GetPicture());
  // A picture of its own leaves the definition's untouched.
  Shared.SetPictureGraphic(&Mono);
  // Only the entity's picture changes. The definition keeps its 4-pixel-wide picture, and the
  // entity's link to it stays.
  EXPECT_NE(Shared.GetPicture(), Def.GetPicture());
  EXPECT_EQ(Def.GetPicture()->GetWidth(), 4);
  EXPECT_EQ(Shared.GetImageDef(), &Def);
  EXPECT_TRUE(Shared.HasOwnPicture());
}

// A definition that never loaded gives the entity no picture, no tiles and no GDI+ image.
TEST(ImageEnt, DefinitionWithEmptyPictureGivesNoPicture) {
  TqdDXFImageDef Def;
  TqdDXFImageEnt Image;
  Image.SetImageDef(&Def);
  EXPECT_EQ(Image.GetPicture(), nullptr);
  EXPECT_FALSE(Image.GetMonochrome());
  EXPECT_EQ(Image.GetTileCount(), 0);
  Image.MakeGDIPlusImage();
  EXPECT_EQ(Image.GetGDIPlusImage(), nullptr);
  // MakeBitmap(0, 0) skips the pixel fill and yields an empty graphic. The entity is linked again
  // after the change.
  Def.GetPicture()->SetGraphic(MakeBitmap(0, 0).get());
  Image.SetImageDef(&Def);
  EXPECT_EQ(Image.GetPicture(), nullptr) << "an empty graphic counts as none";
}

// Setting a file-name property on an entity inside a document creates a definition. That
// definition is added to IMAGEDEFS with a non-zero handle, and the 6 x 3 picture is loaded.
TEST(ImageEnt, FileNamePropertyMakesDefinition) {
  TempFolder Folder;
  MakeBitmap(6, 3)->SaveToFile(Folder.File("a.bmp"));
  TqdFileName Name(Folder.File("a.bmp"));

  // With a document the definition goes into IMAGEDEFS and is loaded there.
  TqdConverterRef Doc = NewDocument();
  TqdDXFImageEnt InDoc;
  Doc->Loads(&InDoc);
  // The count is taken first so the test can check that exactly one definition was added.
  const int32_t Before = Doc->GetTable(tiImageDefs)->GetCount();
  EXPECT_TRUE(InDoc.SetProperty(&Name));
  ASSERT_NE(InDoc.GetImageDef(), nullptr);
  EXPECT_EQ(Doc->GetTable(tiImageDefs)->GetCount(), Before + 1);
  EXPECT_NE(InDoc.GetImageDef()->GetHandle(), 0u);
  ASSERT_NE(InDoc.GetPicture(), nullptr);
  EXPECT_EQ(InDoc.GetPicture()->GetWidth(), 6);

  // Without one the entity keeps the definition; a copy gets its own.
  auto Alone = std::make_unique<TqdDXFImageEnt>();
  // Without a document, the property still makes a definition and a picture, both held by the
  // entity itself.
  EXPECT_TRUE(Alone->SetProperty(&Name));
  ASSERT_NE(Alone->GetImageDef(), nullptr);
  ASSERT_NE(Alone->GetPicture(), nullptr);
  TqdDXFImageEnt Copy;
  // The copy gets its own definition rather than the original's pointer, so it keeps its picture
  // after the original entity is destroyed.
  Copy.AssignEntity(Alone.get());
  ASSERT_NE(Copy.GetImageDef(), nullptr);
  EXPECT_NE(Copy.GetImageDef(), Alone->GetImageDef());
  Alone.reset();
  ASSERT_NE(Copy.GetPicture(), nullptr);
  EXPECT_EQ(Copy.GetPicture()->GetWidth(), 6);
  EXPECT_EQ(Copy.GetImageDef()->GetFileName(), Folder.File("a.bmp"));
  // Replacing the kept definition frees it (the sanitizer sees a leak
  // otherwise).
  Copy.SetImageDef(nullptr);
  // With neither a definition nor a picture of its own, the entity has no picture.
  EXPECT_EQ(Copy.GetPicture(), nullptr);
}

// ---------------------------------------------------------------- orientation

TEST(ImageOrientation, Table) {
  // In this table, an entity with a definition gives 0, and one without a definition and with clip
  // count -1 gives 1. Otherwise, with clip count 0 or 3, vectors lying along the axes give 1 in
  // mode 1 and 2 in mode 0; this includes a quarter turn and both vectors reversed. A turned U or
  // a slanted V gives 2.
  struct Case {
    const char* Name;
    bool WithDef;
    int32_t ClipCount, Mode;
    TFPoint U, V;
    int32_t Expected;
  };
  const Case Cases[] = {
      {"definition", true, -1, 1, {1, 0, 0}, {0, 1, 0}, 0},
      {"definition, turned", true, 0, 0, {1, 1, 0}, {0, 1, 0}, 0},
      {"no definition, clip count -1", false, -1, 0, {1, 1, 0}, {0, 1, 0}, 1},
      {"rotated U", false, 0, 1, {1, 1, 0}, {-1, 1, 0}, 2},
      {"axis-aligned, mode 1", false, 0, 1, {1, 0, 0}, {0, 1, 0}, 1},
      {"axis-aligned, mode 0", false, 0, 0, {1, 0, 0}, {0, 1, 0}, 2},
      {"quarter turn, mode 1", false, 3, 1, {0, 2, 0}, {-2, 0, 0}, 1},
      {"U aligned, V slanted, mode 1", false, 0, 1, {1, 0, 0}, {1, 1, 0}, 2},
      {"U pointing left, V down, mode 1", false, 0, 1, {-1, 0, 0}, {0, -1, 0}, 1},
  };
  // One definition serves all cases. It holds no picture and is linked only where a case asks for
  // it.
  TqdDXFImageDef Def;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFImageEnt Image;
    Image.SetPoint({5, 7, 0});
    Image.SetUVector(C.U);
    Image.SetVVector(C.V);
    Image.SetImageSize({20, 10, 1});
    if (C.WithDef) Image.SetImageDef(&Def);
    EXPECT_EQ(GetImageOrientation(&Image, C.ClipCount, C.Mode), C.Expected);
  }
  // A null entity gives 0.
  EXPECT_EQ(GetImageOrientation(nullptr, -1, 1), 0);
}

// ---------------------------------------------------------------- boxes and points

TEST(ImageEnt, BoxAndEnumPointsUseTheFrameCorners) {
  // The box comes from the frame's four corners. With point (1, 2), U (0.5, 0, 0), V (0, 0.25, 0)
  // and 8 x 4 pixels, the corners are (1, 2), (5, 2), (1, 3) and (5, 3). In the turned case
  // CornerU is (1, 6) and CornerV is (0, 2), so the box runs x 0..1, y 2..6.
  TqdConverterRef Doc = NewDocument();
  struct Case {
    const char* Name;
    TFPoint U, V;
    bool Clip;
    double X1, Y1, X2, Y2;
  };
  const Case Cases[] = {
      {"axis-aligned", {0.5, 0, 0}, {0, 0.25, 0}, false, 1, 2, 5, 3},
      // The clip rectangle lies inside the frame: the corners decide.
      {"clipped", {0.5, 0, 0}, {0, 0.25, 0}, true, 1, 2, 5, 3},
      // Turned by 90 degrees: U along +Y, V along -X.
      {"turned", {0, 0.5, 0}, {-0.25, 0, 0}, false, 0, 2, 1, 6},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFImageEnt Image;
    Image.SetPoint({1, 2, 0});
    Image.SetUVector(C.U);
    Image.SetVVector(C.V);
    Image.SetImageSize({8, 4, 1});
    if (C.Clip) {
      // Clip points (2, 1) and (5, 2) map to x 2.25..3.75 and y 2.375..2.625, inside the frame. So
      // the box is unchanged, while four frame points appear.
      Image.SetClipBoundaryType(TqdCADWipeout::ClipRectangle);
      Image.AddClipPoint(2, 1);
      Image.AddClipPoint(5, 2);
    }
    Doc->Loads(&Image);
    ExpectBox(Image.GetBox(), C.X1, C.Y1, C.X2, C.Y2);
    EXPECT_EQ(Image.GetPointCount(), C.Clip ? 4 : 0);
    std::vector<TFPoint> Seen;
    auto Collect = [&Seen](const TFPoint& P) { Seen.push_back(P); };
    // EnumPoints returns false here and hands out the point and then the three corners in that
    // order, with or without clipping.
    EXPECT_FALSE(Image.EnumPoints(true, MakeFPointMethod(Collect)));
    ASSERT_EQ(Seen.size(), 4u);
    ExpectPoint(Seen[0], Image.GetPoint());
    ExpectPoint(Seen[1], Image.GetCornerU());
    ExpectPoint(Seen[2], Image.GetCornerV());
    ExpectPoint(Seen[3], Image.GetCornerUV());
  }
}

// ---------------------------------------------------------------- loading, tiles, previews, raster

TEST(ImageEnt, LoadedAppliesTransparencyToThePicture) {
  // Loading drops a GDI+ image that was already made. It also applies the entity's transparency to
  // a TBitmap picture: the flag and colour are set, then cleared once transparency is turned off.
  TqdDXFImageEnt Image;
  Image.SetPictureGraphic(MakeBitmap(4, 4).get());
  Image.SetTransparent(true);
  Image.SetTransparentColor(0x0000FF);
  Image.MakeGDIPlusImage();
  ASSERT_NE(Image.GetGDIPlusImage(), nullptr);
  Image.Loaded(nullptr);
  EXPECT_EQ(Image.GetGDIPlusImage(), nullptr) << "loading drops the caches";
  // MakeGDIPlusImage turned the picture into the library's raster bitmap;
  // give the entity a TBitmap again to see the transparent colour applied.
  Image.SetPictureGraphic(MakeBitmap(4, 4).get());
  Image.SetTransparentColor(0x0000FF);
  Image.Loaded(nullptr);
  // G is read once and checked again after the last Loaded, so the test expects the same graphic
  // object to stay in place.
  const TGraphic* G = Image.GetPicture()->GetGraphic();
  ASSERT_TRUE(G->Is<TBitmap>());
  EXPECT_TRUE(G->GetTransparent());
  EXPECT_EQ(static_cast<const TBitmap*>(G)->GetTransparentColor(), 0x0000FFu);
  Image.SetTransparent(false);
  Image.Loaded(nullptr);
  EXPECT_FALSE(G->GetTransparent());
}

// Only the large picture without a definition builds an internal group. The large picture with a
// definition has the same four tiles but no group. A small picture is one tile, and a
// 70000-pixel-wide one-bit picture gets no tiles.
TEST(ImageEnt, TilesAndInternalGroup) {
  TqdConverterRef Doc = NewDocument();
  struct Case {
    const char* Name;
    int32_t W, H;
    bool WithDef;
    int32_t Tiles;
    bool Uses;
    // Cases that leave Format out get 24 bits from this default member initialiser.
    TPixelFormat Format = pf24bit;
  };
  // 2000 x 2000 at 24 bits is 12 million bytes: two tiles' worth, cut into
  // a grid of 2 x 2.
  const Case Cases[] = {
      {"large, no definition", 2000, 2000, false, 4, true},
      {"large, with definition", 2000, 2000, true, 4, false},
      {"small", 40, 30, false, 1, false},
      // Wider than a raster bitmap can be: no tiles rather than an error.
      {"too wide for a raster copy", 70000, 1, false, 0, false, pf1bit},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFImageDef Def;
    TqdDXFImageEnt Image;
    if (C.WithDef) {
      // With a definition, the picture is set on the definition; without one, it is set on the
      // entity in the case's format.
      Def.GetPicture()->SetGraphic(MakeBitmap(C.W, C.H).get());
      Image.SetImageDef(&Def);
    } else {
      Image.SetPictureGraphic(MakeBitmap(C.W, C.H, C.Format).get());
    }
    Doc->Loads(&Image);
    EXPECT_EQ(Image.GetTileCount(), C.Tiles);
    EXPECT_EQ(Image.UsesInternalGroup(), C.Uses);
    // In each of these cases, BuildInternalGroup returns true exactly when the group is used.
    EXPECT_EQ(Image.BuildInternalGroup(Doc.Get()), C.Uses);
    if (C.Uses) {
      TqdDXFGroup* Group = Image.GetInternalGroup();
      ASSERT_NE(Group, nullptr);
      // The group holds one point entity per tile, each given a handle by the document.
      ASSERT_EQ(Group->GetCount(), C.Tiles);
      for (int32_t I = 0; I < Group->GetCount(); ++I) {
        EXPECT_TRUE(Group->GetEntity(I)->IsClass(TqdDXFPoint::StaticClassInfo()));
        EXPECT_NE(Group->GetEntity(I)->GetHandle(), 0u);
      }
    } else {
      EXPECT_EQ(Image.GetInternalGroup(), nullptr);
    }
  }
  // An entity with no picture at all has no tiles and no group.
  TqdDXFImageEnt Empty;
  EXPECT_EQ(Empty.GetTileCount(), 0);
  EXPECT_FALSE(Empty.UsesInternalGroup());
}

// A preview is made only for large pictures. 4000 x 4000 is 16,000,000 pixels, under 1.2 x 2^24 =
// 20,132,659.2, so there is none. 4700 x 4400 = 20,680,000 is over the limit: the longer side
// becomes 4096 and the other 4400 x 4096 / 4700 = 3834.55, cut to 3834. A one-bit 4700 x 4300
// picture is divided by level 4 or 8 (4700 / 8 = 587.5 gives 587), and that level is recorded.
// Level 5 gives no preview.
TEST(ImageEnt, ReducedPreviews) {
  struct Case {
    const char* Name;
    int32_t W, H;
    TPixelFormat Format;
    int32_t Level;
    int32_t PW, PH, ReductionLevel;  // PW 0: no preview
  };
  const Case Cases[] = {
      {"16 million pixels: none", 4000, 4000, pf8bit, 4, 0, 0, 0},
      // Just above 1.2 x 2^24 pixels: the longer side becomes 4096.
      {"20.7 million pixels", 4700, 4400, pf8bit, 4, 4096, 3834, 0},
      {"1-bit by 4", 4700, 4300, pf1bit, 4, 1175, 1075, 4},
      {"1-bit by 8", 4700, 4300, pf1bit, 8, 587, 537, 8},
      {"1-bit, other level", 4700, 4300, pf1bit, 5, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFImageEnt Image;
    Image.SetPictureGraphic(MakeBitmap(C.W, C.H, C.Format).get());
    // Transparency is set so the test can see the preview take it over.
    Image.SetTransparent(true);
    Image.GetReducedBitmap(C.Level);
    EXPECT_EQ(Image.GetReductionLevel(), C.ReductionLevel);
    if (C.PW == 0) {
      EXPECT_EQ(Image.GetPreview(), nullptr);
      continue;
    }
    const TqdBitmap* Preview = Image.GetPreview();
    ASSERT_NE(Preview, nullptr);
    EXPECT_EQ(Preview->GetWidth(), C.PW);
    EXPECT_EQ(Preview->GetHeight(), C.PH);
    // The preview keeps the source's pixel format.
    EXPECT_EQ(Preview->GetPixelFormat(), C.Format);
    EXPECT_TRUE(Preview->GetTransparent());
    Image.Loaded(nullptr);
    EXPECT_EQ(Image.GetPreview(), nullptr) << "loading drops the preview";
    EXPECT_EQ(Image.GetReductionLevel(), 0);
  }
}

// ConvertToBitmap turns both a TBitmap and a PNG into a TqdBitmap with the same size and pixels.
// The masks drop each pixel's top byte, so only the colour is compared.
TEST(ImageEnt, ConvertToBitmapKeepsSizeAndPixels) {
  const auto Source = MakeBitmap(5, 3);
  TPngImage Png;
  Png.Assign(Source.get());
  for (const TGraphic* G : {static_cast<const TGraphic*>(Source.get()), static_cast<const TGraphic*>(&Png)}) {
    SCOPED_TRACE(G->ClassName());
    TqdDXFImageEnt Image;
    Image.SetPictureGraphic(G);
    Image.ConvertToBitmap();
    const TGraphic* R = Image.GetPicture()->GetGraphic();
    ASSERT_TRUE(R->Is<TqdBitmap>());
    const auto* Q = static_cast<const TqdBitmap*>(R);
    EXPECT_EQ(Q->GetWidth(), 5);
    EXPECT_EQ(Q->GetHeight(), 3);
    EXPECT_EQ(Q->GetDib().GetPixel(0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(Q->GetDib().GetPixel(4, 2) & 0xFFFFFFu, 0x0000FFu);
    // Converting again leaves the same object.
    Image.ConvertToBitmap();
    EXPECT_EQ(Image.GetPicture()->GetGraphic(), R);
  }
}

TEST(ImageEnt, GdiPlusImageOfOneBitPictureDrawnWithRasterOperation) {
  TqdBitmap Mono;
  {
    TBitmap B(8, 2, pf1bit);
    Mono.AssignBitmap(B);
  }
  // The copy mode decides which colour table the GDI+ image gets; SRCCOPY further down is the
  // plain case.
  Mono.SetCopyMode(SRCAND);
  TqdDXFImageEnt Image;
  Image.SetPictureGraphic(&Mono);
  Image.MakeGDIPlusImage();
  TqdGDIPlusImage* Made = Image.GetGDIPlusImage();
  ASSERT_NE(Made, nullptr);
  EXPECT_EQ(Made->GetType(), TGpImageType::Bitmap);
  EXPECT_EQ(Made->GetWidth(), 8);
  // Drawn with a raster operation, the picture's colour table becomes
  // white, black: its pixels (white ones of a new bitmap, index 1) show
  // black.
  TDib Pixels;
  ASSERT_TRUE(Made->ToDib(Pixels));
  EXPECT_EQ(Pixels.GetPixel(0, 0), 0xFF000000u);
  // The array has room for a full 256-entry table; GetColorTable returns the entry count, 2 for
  // one bit.
  uint32_t Colors[256] = {};
  const auto* Q = static_cast<const TqdBitmap*>(Image.GetPicture()->GetGraphic());
  ASSERT_EQ(Q->GetColorTable(Colors), 2);
  EXPECT_EQ(Colors[0], 0xFFFFFFu);
  // Made once and kept.
  Image.MakeGDIPlusImage();
  EXPECT_EQ(Image.GetGDIPlusImage(), Made);
  Image.FreeGDIPlusImage();
  EXPECT_EQ(Image.GetGDIPlusImage(), nullptr);

  // With the plain copy the colour table stays black, white.
  TqdDXFImageEnt Plain;
  // The same TqdBitmap is reused with SRCCOPY for a second entity, and its first pixel then reads
  // white.
  Mono.SetCopyMode(SRCCOPY);
  Plain.SetPictureGraphic(&Mono);
  Plain.MakeGDIPlusImage();
  ASSERT_NE(Plain.GetGDIPlusImage(), nullptr);
  ASSERT_TRUE(Plain.GetGDIPlusImage()->ToDib(Pixels));
  EXPECT_EQ(Pixels.GetPixel(0, 0), 0xFFFFFFFFu);
}

// An image entity whose picture goes to GDI+ as its encoded bytes.
class TStreamImageEnt : public TqdDXFImageEnt {
public:
  // Answering true sends the picture to GDI+ as its encoded file bytes instead of a converted
  // raster, as the stream case shows.
  bool IsStreamImage() const override { return true; }
};

TEST(ImageEnt, GdiPlusImagesOfMetafilesAndStreamImages) {
  // A metafile picture stays a metafile, for GDI+ as for the entity.
  TMetafile Meta;
  Meta.SetWidth(20);
  Meta.SetHeight(10);
  {
    // The canvas lives in its own scope, so it is destroyed before the metafile is handed to the
    // entity.
    TMetafileCanvas Canvas(Meta);
    Canvas.SelectBrush(MakeSolidBrush(0x0000FF));
    Canvas.Rectangle(0, 0, 20, 10);
  }
  TqdDXFImageEnt Vector;
  Vector.SetPictureGraphic(&Meta);
  Vector.MakeGDIPlusImage();
  ASSERT_NE(Vector.GetGDIPlusImage(), nullptr);
  EXPECT_EQ(Vector.GetGDIPlusImage()->GetType(), TGpImageType::Metafile);
  EXPECT_TRUE(Vector.GetPicture()->GetGraphic()->Is<TMetafile>());

  // A stream image: GDI+ decodes the PNG file the picture saves.
  TPngImage Png;
  // A 3 x 2 PNG has one pixel set. Reading it back at (2, 1) through GDI+ shows that the pixel
  // survived encoding and decoding.
  Png.GetBitmap().SetSize(3, 2);
  Png.GetBitmap().GetCanvas().SetPixel(2, 1, 0x00FF00);
  TStreamImageEnt Streamed;
  Streamed.SetPictureGraphic(&Png);
  Streamed.MakeGDIPlusImage();
  ASSERT_NE(Streamed.GetGDIPlusImage(), nullptr);
  TDib Pixels;
  ASSERT_TRUE(Streamed.GetGDIPlusImage()->ToDib(Pixels));
  EXPECT_EQ(Pixels.GetWidth(), 3);
  EXPECT_EQ(Pixels.GetPixel(2, 1), 0xFF00FF00u);
  EXPECT_TRUE(Streamed.GetPicture()->GetGraphic()->Is<TPngImage>()) << "the picture is left as it is";

  // An empty metafile gives GDI+ nothing: no image.
  TMetafile Empty;
  TqdDXFImageEnt None;
  None.SetPictureGraphic(&Empty);
  None.MakeGDIPlusImage();
  EXPECT_EQ(None.GetGDIPlusImage(), nullptr);
}

// Lookup by type name ignores case, as the mixed spellings show. Each class found creates an
// entity of its own kind.
TEST(ImageClasses, RegisteredByTypeName) {
  // Registration runs first so that the lookups can find the classes.
  InitializeDocumentClasses();
  struct Case {
    const char* Name;
    const TClassInfo* Info;
  };
  for (const Case& C : {Case{"wipeout", &TqdCADWipeout::StaticClassInfo()},
                        Case{"IMAGEENT", &TqdDXFImageEnt::StaticClassInfo()},
                        Case{"imagedef", &TqdDXFImageDef::StaticClassInfo()}}) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(FindEntityClass(C.Name), C.Info);
    auto E = CreateEntityOfClass(*C.Info);
    EXPECT_TRUE(E->IsClass(*C.Info));
  }
}

}  // namespace
}  // namespace qd
