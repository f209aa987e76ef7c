// Files that drawings name (external references, raster images): where
// they are looked for, and which of them a drawing read from a file takes.

#include "document/DXFConv_xref.h"

#include <gtest/gtest.h>

#include <string>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "document/support/ScratchFolder.h"
#include "platform/Graphics.h"
#include "platform/Paths.h"

namespace qd {
namespace {

// The demo program's sample bitmap, a real picture file.
std::string SampleBitmap() { return std::string(QD_SOURCE_DIR) + "/apps/larkspandemo/Images/tallowmere.bmp"; }

TEST(ReferencedFiles, ResolutionRules) {
  test::TScratchFolder T("qd_xref");
  T.Put("host/plan.dwg");
  T.Put("host/plan.dxf");
  T.Put("host/detail.dxf");
  T.Put("host/beside.bmp");
  T.Put("host/sub/Pic.BMP");
  T.Put("here/only_here.bmp");
  T.Put("here/rel/x.bmp");
  T.Put("here/plan.dwg");
  T.Put("search2/far.dwg");
  T.Folder("search1");
  const std::string Host = T.Folder("host");
  test::TCurrentFolder Here(T.Path("here"));

  TReferencedFileSearch FromFile;
  FromFile.HostFolder = IncludeTrailingPathDelimiter(Host);
  // The second folder without a trailing separator; a network share is
  // never searched.
  FromFile.SearchFolders = {T.Path("search1") + "/", "//server/share", T.Path("search2")};
  FromFile.DefaultExtensions = {".dwg", ".dxf"};
  TReferencedFileSearch InCode = FromFile;
  InCode.HostFolder.clear();

  struct Case {
    std::string Stored;
    bool FileHost;  // the host drawing was read from a file in "host"
    std::string Expected;  // relative to the tree; "" when nothing is taken
  };
  const Case Cases[] = {
      {T.Path("host/beside.bmp"), true, "host/beside.bmp"},  // absolute, as written
      {"/gone/folder/beside.bmp", true, "host/beside.bmp"},   // gone: the bare name beside the host
      {"C:\\drawings\\beside.bmp", true, "host/beside.bmp"},  // a drive: only its bare name
      {"SUB\\pic.bmp", true, "host/sub/Pic.BMP"},            // relative to the host, any letter case
      {"..\\host\\beside.bmp", true, "host/beside.bmp"},
      {"/gone/only_here.bmp", true, ""},  // only in the current folder: not for a drawing from a file
      {"only_here.bmp", true, ""},
      {"rel\\x.bmp", true, ""},
      {"/gone/only_here.bmp", false, "here/only_here.bmp"},  // a drawing built in code uses the current folder
      {"rel\\x.bmp", false, "here/rel/x.bmp"},
      {"plan", true, "host/plan.dwg"},  // default extensions in order: .dwg before .dxf
      {"/gone/plan", true, "host/plan.dwg"},
      {"detail", true, "host/detail.dxf"},
      {"plan", false, "here/plan.dwg"},
      {"far.dwg", true, "search2/far.dwg"},  // the search folders, in order
      {"/gone/far.dwg", false, "search2/far.dwg"},
      {"far", true, ""},  // no default extensions in the search folders
      {"//server/share/beside.bmp", true, ""},  // network names are refused
      {"\\\\server\\share\\beside.bmp", true, ""},
      {"/gone/missing.bmp", true, ""},
      {"", true, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Stored + (C.FileHost ? " (host from a file)" : " (host built in code)"));
    const std::string Found = ResolveReferencedFile(C.Stored, C.FileHost ? FromFile : InCode);
    EXPECT_EQ(Found, C.Expected.empty() ? "" : T.Path(C.Expected));
  }
  // A host folder on a network share is not searched at all.
  TReferencedFileSearch Network = FromFile;
  Network.HostFolder = "//server/share/";
  EXPECT_EQ(ResolveReferencedFile(T.Path("host/beside.bmp"), Network), "");
}

TEST(ReferencedFiles, DocumentSearchFolders) {
  test::TScratchFolder T("qd_xref");
  TqdConverterRef Doc = test::NewDocument();
  TReferencedFileSearch S = ReferencedFileSearch(Doc.Get());
  EXPECT_EQ(S.HostFolder, "");  // the current folder
  Doc->SetFilePath(T.Path("drawings/site.dwg"));
  Doc->GetXrefSearchPaths()->Add("/refs/a");
  Doc->GetXrefSearchPaths()->Add("/refs/b");
  S = ReferencedFileSearch(Doc.Get());
  EXPECT_EQ(S.HostFolder, T.Path("drawings") + "/");
  ASSERT_GE(S.SearchFolders.size(), 2u);
  EXPECT_EQ(S.SearchFolders[0], "/refs/a");
  EXPECT_EQ(S.SearchFolders[1], "/refs/b");
  TStringList Other;
  Other.Add("/refs/c");
  S = ReferencedFileSearch(Doc.Get(), &Other);
  ASSERT_GE(S.SearchFolders.size(), 1u);
  EXPECT_EQ(S.SearchFolders[0], "/refs/c");
}

// Image definitions find their pictures by the same rules as external
// references.
TEST(ReferencedFiles, PicturesOfImageDefinitions) {
  test::TScratchFolder T("qd_xref");
  T.Copy(SampleBitmap(), "host/beside.bmp");
  T.Copy(SampleBitmap(), "here/only_here.bmp");
  T.Copy(SampleBitmap(), "here/Images/tallowmere.bmp");
  test::TCurrentFolder Here(T.Path("here"));

  TqdConverterRef FromFile = test::NewDocument();
  FromFile->SetFilePath(T.Path("host") + "/drawing.dwg");
  TqdConverterRef InCode = test::NewDocument();
  struct Case {
    const char* Stored;
    bool FileHost;
    bool Loaded;
  };
  const Case Cases[] = {
      {"/no/longer/there/beside.bmp", true, true},  // the stored absolute path is gone: beside the host
      {"/no/longer/there/only_here.bmp", true, false},  // only in the current folder
      {"only_here.bmp", true, false},
      {"Images\\tallowmere.bmp", false, true},  // the demo's sample bitmap of a drawing built in code
      {"Images\\tallowmere.bmp", true, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Stored) + (C.FileHost ? " (host from a file)" : " (host built in code)"));
    TqdDXFConverter* Doc = C.FileHost ? FromFile.Get() : InCode.Get();
    auto* Def = new TqdDXFImageDef();
    Def->SetFileName(C.Stored);
    ASSERT_GE(Doc->GetTable(tiImageDefs)->AddEntity(Def), 0);
    Doc->Loads(Def);
    const TGraphic* G = Def->GetPicture()->GetGraphic();
    EXPECT_EQ(G != nullptr, C.Loaded);
    if (G != nullptr) {
      TPicture Sample;
      Sample.LoadFromFile(SampleBitmap());
      EXPECT_EQ(G->GetWidth(), Sample.GetWidth());
      EXPECT_EQ(G->GetHeight(), Sample.GetHeight());
    }
  }
}

TEST(Xref, FindFileTriesTheDrawingExtensionsInOrder) {
  test::TScratchFolder T("qd_xref");
  T.Put("both.dwg");
  T.Put("both.dxf");
  T.Put("text.dxf");
  T.Put("plan.v2.dwg");
  struct Case {
    std::string Path, Expected;
    bool Found;
  };
  const Case Cases[] = {
      {T.Path("both"), T.Path("both.dwg"), true},
      {T.Path("text"), T.Path("text.dxf"), true},
      {T.Path("plan.v2.dwg"), T.Path("plan.v2.dwg"), true},
      {T.Path("plan.v2"), T.Path("plan.v2"), false},  // ".v2" is its extension: none added
      {"//server" + T.Path("both.dwg"), "//server" + T.Path("both.dwg"), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    std::string P = C.Path;
    EXPECT_EQ(TqdDXFXref::FindFile(P), C.Found);
    EXPECT_EQ(P, C.Expected);
  }
}

// Without the drawing layer's hooks no nested drawing can be made: the load
// reports failure and the block keeps its content.
TEST(Xref, WithoutNestedImagesTheBlockKeepsItsContent) {
  test::TScratchFolder T("qd_xref");
  // A picture file: it loads, but gives no drawing image.
  T.Copy(SampleBitmap(), "ref.bmp");
  const TqdXrefImageHooks Saved = SetXrefImageHooks(TqdXrefImageHooks{});
  TqdConverterRef Doc = test::NewDocument();
  auto B = std::make_unique<TqdDXFBlock>();
  B->SetName("REF");
  B->SetFlags(TqdDXFBlock::FlagXref);
  B->SetXrefPath(T.Path("ref.bmp"));
  auto* Line = new TqdDXFLine();
  Line->SetPoint({0, 0, 0});
  Line->SetPoint1({3, 4, 0});
  B->AddEntity(Line);
  TqdDXFBlock* Block = B.get();
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
  DWGPreviewOnly = true;
  Doc->Loads(Block);
  EXPECT_TRUE(DWGPreviewOnly);
  DWGPreviewOnly = false;
  EXPECT_EQ(Block->GetXref(), nullptr);
  ASSERT_EQ(Block->GetCount(), 1);
  EXPECT_EQ(Block->GetEntity(0), Line);
  TqdDXFXref X;
  EXPECT_FALSE(X.LoadFile(Doc.Get(), T.Path("ref.bmp"), nullptr));
  EXPECT_EQ(X.GetImage(), nullptr);
  EXPECT_EQ(X.GetNestedDocument(), nullptr);
  SetXrefImageHooks(Saved);
}

}  // namespace
}  // namespace qd
