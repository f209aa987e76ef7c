// External references to DWG drawings: a host built in code and hosts read
// from files (drawings before R13 built byte by byte, which can name an
// external drawing) that show example_2000.dwg; the places the referenced
// file is looked for, files that cannot be read, rings of references, the
// nested document's settings around a draw, and freeing the host.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_layout.h"
#include "document/support/ScratchFolder.h"
#include "drawing/support/DrawingTestSupport.h"
#include "dwg/DWG_image.h"
#include "dwg/support/Dwg12Writer.h"
#include "dwg/support/DwgTestFiles.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "platform/Exception.h"
#include "platform/Paths.h"

namespace qd {
namespace {

namespace fs = std::filesystem;
using test::Dwg12Record;
using test::TDwg12Bytes;
using test::TDwg12File;

const char* const Referenced = "example_2000.dwg";

// DWG files open through the picture system for the tests' length.
class DWGXref : public ::testing::Test {
protected:
  void SetUp() override { InitializeDWG(); }
  void TearDown() override { FinalizeDWG(); }
};

// A drawing before R13 whose block PLAN names XrefPath (and holds a short
// line of its own when Placeholder), inserted once at (100, 50), twice the
// size and turned a quarter turn; a line of its own in the model.
std::vector<uint8_t> HostBytes(const std::string& XrefPath, bool Placeholder) {
  TDwg12File F;
  F.LineType("CONTINUOUS", 0, {});
  F.Layer(0, "0", 7, 0);
  F.BlockRecord(0, "PLAN", F.BlockOffset());
  F.Blocks.Raw(Dwg12Record(12, 0, 2, TDwg12Bytes().P2(0, 0).Str(XrefPath)));
  if (Placeholder) F.Blocks.Raw(Dwg12Record(1, 0, 0, TDwg12Bytes().P3(0, 0, 0).P3(3, 4, 0)));
  F.Blocks.Raw(Dwg12Record(13, 0, 0, TDwg12Bytes()));
  F.Entities.Raw(Dwg12Record(14, 0, 0x07, TDwg12Bytes().RS(0).P2(100, 50).RD(2).RD(2).RD(std::numbers::pi / 2)));
  F.Entities.Raw(Dwg12Record(1, 0, 0, TDwg12Bytes().P3(-10, -10, 0).P3(-20, -20, 0)));
  return F.Build();
}

std::unique_ptr<TqdDWGImage> LoadDrawing(const std::string& Path) {
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromFile(Path);
  return Image;
}

TqdDXFInsert* FirstInsert(TqdDXFConverter* Doc) {
  TqdDXFBlock* Model = Doc->GetModelLayout()->GetBlock();
  for (int32_t I = 0; I < Model->GetCount(); ++I)
    if (auto* Insert = dynamic_cast<TqdDXFInsert*>(Model->GetEntity(I))) return Insert;
  return nullptr;
}

TqdDXFXref* XrefOf(TqdDXFConverter* Doc, const std::string& BlockName) {
  TqdDXFBlock* B = Doc->BlockByName(BlockName);
  return B != nullptr ? dynamic_cast<TqdDXFXref*>(B->GetXref()) : nullptr;
}

// The referenced drawing read on its own: its model box and its insertion
// base.
struct TReferenced {
  TFRect Box;
  TFPoint Base;
};
TReferenced ReadReferenced() {
  const auto Image = LoadDrawing(test::DWGTestPath(Referenced));
  TqdDXFConverter* Doc = Image->GetConverter();
  return TReferenced{Doc->GetModelLayout()->GetBox(), Doc->GetHeadVars()->INSBASE};
}

void ExpectSameBox(const TFRect& A, const TFRect& B) {
  const double Tol = 1e-6 * (1.0 + std::fabs(B.Right() - B.Left()) + std::fabs(B.Top() - B.Bottom()));
  EXPECT_NEAR(A.Left(), B.Left(), Tol);
  EXPECT_NEAR(A.Right(), B.Right(), Tol);
  EXPECT_NEAR(A.Top(), B.Top(), Tol);
  EXPECT_NEAR(A.Bottom(), B.Bottom(), Tol);
}

// The host's insert shows the referenced drawing: the block's box is the
// drawing's model box, and the insert's box that box moved by the
// insertion base, scaled by 2, turned a quarter turn and put at (100, 50).
void ExpectShowsReferenced(TqdDXFConverter* Host) {
  const TReferenced Ref = ReadReferenced();
  ASSERT_EQ(IsBadBox(Ref.Box), 0);
  TqdDXFXref* X = XrefOf(Host, "PLAN");
  ASSERT_NE(X, nullptr);
  TqdDXFConverter* N = X->GetNestedDocument();
  ASSERT_NE(N, nullptr);
  EXPECT_EQ(X->GetName(), "example_2000");
  EXPECT_EQ(ExtractFileName(X->GetPath()), Referenced);
  EXPECT_EQ(N->GetFilePath(), X->GetPath());
  EXPECT_TRUE(N->GetIsXrefDocument());
  EXPECT_EQ(N->GetParentDocument(), Host);
  EXPECT_EQ(N->GetXrefOwner(), X);
  EXPECT_EQ(N->GetReferences(), Host->GetReferences());
  TqdDXFBlock* Block = Host->BlockByName("PLAN");
  ASSERT_EQ(Block->GetCount(), 1);  // the xref is the block's only child
  ExpectSameBox(Block->GetBox(), Ref.Box);
  TqdDXFInsert* Insert = FirstInsert(Host);
  ASSERT_NE(Insert, nullptr);
  const double X1 = Ref.Box.Left() - Ref.Base.X, X2 = Ref.Box.Right() - Ref.Base.X;
  const double Y1 = Ref.Box.Bottom() - Ref.Base.Y, Y2 = Ref.Box.Top() - Ref.Base.Y;
  // (x, y) -> (100 - 2y, 50 + 2x)
  TFRect Expected;
  Expected.TopLeft = TFPoint{100 - 2 * Y2, 50 + 2 * X2, 0};
  Expected.BottomRight = TFPoint{100 - 2 * Y1, 50 + 2 * X1, 0};
  ExpectSameBox(Insert->GetBox(), Expected);
}

// A host built in code names the drawing by its bare name; the test data's
// folder is one of its search folders.
std::unique_ptr<TqdCADImage> CodeBuiltHost(const std::string& XrefPath, const std::string& SearchFolder) {
  auto Image = test::NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->GetXrefSearchPaths()->Add(SearchFolder);
  auto B = std::make_unique<TqdDXFBlock>();
  B->SetName("PLAN");
  B->SetFlags(TqdDXFBlock::FlagXref);
  B->SetXrefPath(XrefPath);
  TqdDXFBlock* Block = B.get();
  EXPECT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
  Doc->Loads(Block);
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(Block);
  Insert->SetPoint(TFPoint{100, 50, 0});
  Insert->SetScale(TFPoint{2, 2, 1});
  Insert->SetAngle(90);
  test::AddToModel(*Image, std::move(Insert));
  Image->RecalcExtents();
  return Image;
}

TEST_F(DWGXref, HostBuiltInCodeShowsTheReferencedDrawing) {
  // A referenced drawing is always read whole, and its parts follow the
  // host's part counts.
  DWGPreviewOnly = true;
  auto Host = CodeBuiltHost(Referenced, ExcludeTrailingPathDelimiter(ExtractFilePath(test::DWGTestPath(Referenced))));
  EXPECT_TRUE(DWGPreviewOnly);
  DWGPreviewOnly = false;
  TqdDXFConverter* Doc = Host->GetConverter();
  ExpectShowsReferenced(Doc);
  TqdDXFConverter* N = XrefOf(Doc, "PLAN")->GetNestedDocument();
  EXPECT_GT(N->GetModelLayout()->GetBlock()->GetCount(), 0);
  EXPECT_EQ(N->GetCircleParts(), Doc->GetCircleParts());
  Doc->SetCircleParts(17);
  Doc->SetSplineParts(9);
  EXPECT_EQ(N->GetCircleParts(), 17);
  EXPECT_EQ(N->GetSplineParts(), 9);
  ASSERT_EQ(Doc->GetXrefs().size(), 1u);
  EXPECT_EQ(Doc->GetXrefs()[0], XrefOf(Doc, "PLAN"));
  // The nested drawing's insertion base is where the insert puts it:
  // (x, y) -> (100 - 2y, 50 + 2x) of a base moved by (5, 7) moves the box
  // by (14, -10).
  TqdDXFInsert* Insert = FirstInsert(Doc);
  const TFRect Before = Insert->GetBox();
  const TFPoint Base = N->GetHeadVars()->INSBASE;
  N->GetHeadVars()->INSBASE = TFPoint{Base.X + 5, Base.Y + 7, Base.Z};
  Insert->Loaded(Doc);
  EXPECT_NEAR(Insert->GetBox().Left(), Before.Left() + 14, 1e-3);
  EXPECT_NEAR(Insert->GetBox().Bottom(), Before.Bottom() - 10, 1e-3);
}

// The host drawn at the referenced drawing's own place and size looks like
// the referenced drawing drawn alone.
TEST_F(DWGXref, RenderedHostShowsTheReferencedDrawing) {
  const TReferenced Ref = ReadReferenced();
  auto Host = test::NewImage();
  TqdDXFConverter* Doc = Host->GetConverter();
  Doc->GetXrefSearchPaths()->Add(ExtractFilePath(test::DWGTestPath(Referenced)));
  auto B = std::make_unique<TqdDXFBlock>();
  B->SetName("PLAN");
  B->SetFlags(TqdDXFBlock::FlagXref);
  B->SetXrefPath(std::string("C:\\old\\drawings\\") + Referenced);
  TqdDXFBlock* Block = B.get();
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
  Doc->Loads(Block);
  ASSERT_NE(Block->GetXref(), nullptr);
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(Block);
  Insert->SetPoint(Ref.Base);
  test::AddToModel(*Host, std::move(Insert));
  Host->RecalcExtents();
  const auto Alone = LoadDrawing(test::DWGTestPath(Referenced));
  const TSurface Shown = test::Render(*Host, 640, 480);
  const TSurface Expected = test::Render(*Alone, 640, 480);
  test::SavePng(Shown, "dwg_xref_host");
  test::SavePng(Expected, "dwg_xref_referenced_alone");
  const int64_t Ink = test::CountInk(Expected);
  ASSERT_GT(Ink, 1000);
  int64_t Differ = 0;
  for (int32_t Y = 0; Y < 480; ++Y)
    for (int32_t X = 0; X < 640; ++X)
      if (test::Rgb(Shown, X, Y) != test::Rgb(Expected, X, Y)) ++Differ;
  EXPECT_LT(Differ, Ink / 50) << "of " << Ink << " inked pixels";
  // Nothing of the nested drawing stays open after the draw.
  EXPECT_EQ(Host->GetNestedImageCount(), 0);
}

// The nested document is walked showing its model, with the host's clip
// and insert expansion; its own settings come back afterwards.
TEST_F(DWGXref, NestedSettingsComeBackAfterDrawing) {
  auto Host = CodeBuiltHost(Referenced, ExtractFilePath(test::DWGTestPath(Referenced)));
  TqdDXFConverter* N = XrefOf(Host->GetConverter(), "PLAN")->GetNestedDocument();
  ASSERT_NE(N, nullptr);
  const TFRect Clip{{-1, 2, 0}, {3, -4, 0}};
  N->SetCurrentLayoutIndex(1);
  N->SetClipBox(Clip);
  N->SetClipActive(true);
  N->SetExpandInsertsDirectly(true);
  std::vector<uint8_t> LayoutsSeen;
  int32_t NestedEntities = 0;
  TqdDXFXref* X = XrefOf(Host->GetConverter(), "PLAN");
  TqdEntityProc Count = [&](TqdDXFEntity* E) {
    if (E->GetConverter() == N) {
      ++NestedEntities;
      LayoutsSeen.push_back(N->GetCurrentLayoutIndex());
      EXPECT_FALSE(N->GetClipActive());
      EXPECT_FALSE(N->GetExpandInsertsDirectly());
    }
    return E == X ? 0 : 1;  // the xref's answer does not stop its walk
  };
  Host->GetConverter()->GetModelLayout()->Iterate(Host->GetConverter(), Count, nullptr);
  EXPECT_GT(NestedEntities, 0);
  for (uint8_t L : LayoutsSeen) EXPECT_EQ(L, 0);
  const TSurface S = test::Render(*Host, 320, 240);
  EXPECT_GT(test::CountInk(S), 100);
  EXPECT_EQ(N->GetCurrentLayoutIndex(), 1);
  ExpectSameBox(N->GetClipBox(), Clip);
  EXPECT_TRUE(N->GetClipActive());
  EXPECT_TRUE(N->GetExpandInsertsDirectly());
  EXPECT_EQ(Host->GetNestedImageCount(), 0);

  // The same when the walk raises inside the nested drawing; the xref's
  // FinishProc still runs.
  int32_t Finished = 0;
  TqdEntityProc Raise = [&](TqdDXFEntity* E) -> int32_t {
    if (E->GetConverter() == N) throw Exception("stop");
    return 1;
  };
  TqdEntityProc Finish = [&](TqdDXFEntity* E) {
    if (E == X) ++Finished;
    return 0;
  };
  EXPECT_THROW(X->Iterate(Host->GetConverter(), Raise, Finish), Exception);
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(N->GetCurrentLayoutIndex(), 1);
  EXPECT_TRUE(N->GetClipActive());
  EXPECT_TRUE(N->GetExpandInsertsDirectly());

  // Inside the xref's bracket texts take the nested drawing's SHX fonts; an
  // xref whose bracket never opened closes none.
  Host->BeginXref(X);
  EXPECT_EQ(Host->GetSHXFonts(), N->GetSHXFonts());
  TqdDXFXref NotOpened;
  Host->AfterXref(&NotOpened);
  EXPECT_EQ(Host->GetNestedImageCount(), 1);
  Host->AfterXref(X);
  EXPECT_EQ(Host->GetNestedImageCount(), 0);
  EXPECT_EQ(Host->GetSHXFonts(), Host->GetConverter()->GetSHXFonts());
}

// A host read from a file in a folder of its own names the drawing by a
// path relative to its folder; it is opened through a relative name.
TEST_F(DWGXref, HostReadFromAFileFindsTheDrawingBesideIt) {
  test::TScratchFolder T("qd_dwg_xref");
  T.Copy(test::DWGTestPath(Referenced), std::string("refs/") + Referenced);
  T.Write("hosts/host.dwg", HostBytes(std::string("..\\refs\\") + Referenced, true));
  test::TCurrentFolder In(T.Root);
  auto Host = LoadDrawing("hosts/host.dwg");
  EXPECT_EQ(fs::current_path(), fs::path(T.Root));
  EXPECT_EQ(Host->GetConverter()->GetFilePath(), T.Path("hosts/host.dwg"));
  ExpectShowsReferenced(Host->GetConverter());
  EXPECT_EQ(XrefOf(Host->GetConverter(), "PLAN")->GetPath(), T.Path(std::string("refs/") + Referenced));
  const TSurface S = test::Render(*Host, 640, 480);
  EXPECT_GT(test::CountInk(S), 1000);
  test::SavePng(S, "dwg_xref_file_host");
}

// What the host's block shows for each stored name and the files beside
// the host: the drawing found, or the block's own content when nothing can
// be shown.  The host always loads.
TEST_F(DWGXref, FilesThatAreMissingOrCannotBeRead) {
  test::TScratchFolder T("qd_dwg_xref");
  const std::string Ref = test::DWGTestPath(Referenced);
  T.Copy(Ref, "host/plan.dwg");
  T.Copy(test::DWGTestPath("2000/entities-2d.dxf"), "host/plan.dxf");
  T.Copy(test::DWGTestPath("2000/entities-2d.dxf"), "host/text.dxf");
  T.Copy(std::string(QD_SOURCE_DIR) + "/apps/larkspandemo/Images/tallowmere.bmp", "host/picture.bmp");
  std::vector<uint8_t> Broken = {'A', 'C', '1', '0', '1', '5'};
  Broken.resize(4096, 0xA5);
  T.Write("host/broken.dwg", Broken);
  T.Copy(Ref, "elsewhere/only_here.dwg");
  test::TCurrentFolder In(T.Root / "elsewhere");
  struct Case {
    std::string Stored;
    std::string Shown;  // the file the block shows; "" when it keeps its line
  };
  const Case Cases[] = {
      {"plan", "host/plan.dwg"},         // .dwg before .dxf
      {"C:\\gone\\plan.dwg", "host/plan.dwg"},
      {"missing.dwg", ""},
      {"text", ""},                      // a DXF file: no reader for it here
      {"text.dxf", ""},
      {"broken.dwg", ""},                // a broken drawing
      {"picture.bmp", ""},               // a picture, not a drawing
      {"only_here.dwg", ""},             // only in the current folder
      {"//server/share/plan.dwg", ""},   // network shares are refused
      {"host.dwg", ""},                  // the host itself
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Stored);
    T.Write("host/host.dwg", HostBytes(C.Stored, true));
    std::unique_ptr<TqdDWGImage> Host;
    ASSERT_NO_THROW(Host = LoadDrawing(T.Path("host/host.dwg")));
    TqdDXFBlock* Block = Host->GetConverter()->BlockByName("PLAN");
    ASSERT_NE(Block, nullptr);
    TqdDXFXref* X = XrefOf(Host->GetConverter(), "PLAN");
    if (C.Shown.empty()) {
      EXPECT_EQ(X, nullptr);
      ASSERT_EQ(Block->GetCount(), 1);
      EXPECT_EQ(Block->GetEntity(0)->GetEntType(), ceLine);
    } else {
      ASSERT_NE(X, nullptr);
      EXPECT_EQ(X->GetPath(), T.Path(C.Shown));
      EXPECT_EQ(Block->GetCount(), 1);
    }
  }
}

// A ring of two drawings that name each other: each opens the other once,
// and the second visit of the first shows nothing.
TEST_F(DWGXref, RingOfReferencesEnds) {
  test::TScratchFolder T("qd_dwg_xref");
  T.Write("a.dwg", HostBytes("b.dwg", false));
  T.Write("b.dwg", HostBytes("A.DWG", false));
  T.Write("self.dwg", HostBytes("self", false));
  for (const char* First : {"a.dwg", "b.dwg"}) {
    SCOPED_TRACE(First);
    auto Host = LoadDrawing(T.Path(First));
    TqdDXFXref* X = XrefOf(Host->GetConverter(), "PLAN");
    ASSERT_NE(X, nullptr);
    TqdDXFConverter* Second = X->GetNestedDocument();
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(Second->GetFilePath(), Host->GetConverter()->GetFilePath());
    // Back to the first: not opened again, the block stays empty.
    EXPECT_EQ(XrefOf(Second, "PLAN"), nullptr);
    EXPECT_EQ(Second->BlockByName("PLAN")->GetCount(), 0);
    EXPECT_EQ(Host->GetConverter()->GetReferences()->GetCount(), 2);
    const TSurface S = test::Render(*Host, 200, 200);
    EXPECT_GT(test::CountInk(S), 0);
  }
  auto Self = LoadDrawing(T.Path("self.dwg"));
  EXPECT_EQ(XrefOf(Self->GetConverter(), "PLAN"), nullptr);
}

// Freeing the host before or after a draw frees the nested drawing with it;
// a nested document someone else still holds no longer reaches the host.
TEST_F(DWGXref, HostFreedBeforeAndAfterDrawing) {
  const std::string Folder = ExtractFilePath(test::DWGTestPath(Referenced));
  for (bool Draw : {false, true}) {
    SCOPED_TRACE(Draw ? "after drawing" : "before drawing");
    auto Host = CodeBuiltHost(Referenced, Folder);
    if (Draw) test::Render(*Host, 100, 100);
    Host.reset();
  }
  auto Host = CodeBuiltHost(Referenced, Folder);
  TqdDXFConverter* N = XrefOf(Host->GetConverter(), "PLAN")->GetNestedDocument();
  ASSERT_NE(N, nullptr);
  N->AddRef();
  TqdConverterRef Kept = TqdConverterRef::Adopt(N);
  test::Render(*Host, 100, 100);
  Host.reset();
  EXPECT_EQ(Kept->GetParentDocument(), nullptr);
  EXPECT_EQ(Kept->GetXrefOwner(), nullptr);
  EXPECT_GT(Kept->GetModelLayout()->GetBlock()->GetCount(), 0);
}

}  // namespace
}  // namespace qd
