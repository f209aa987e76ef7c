// Symbol-table records, dimension styles and the other object records of
// R13 and later drawings: the sample drawings read whole (layers, header
// names, dimension styles, blocks, layouts, merging into an existing
// layer), and records built here with the test bit writer for what no
// sample holds (layer values, vertical text, line-type texts, R2010
// dimension styles, counts the object cannot hold).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_tables.h"
#include "dwg/support/DwgBitWriter.h"
#include "dwg/support/DwgTestFiles.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::TdwgBitWriter;
using test::TdwgBuiltObject;
using test::BuildDWGObject;
using test::LoadBuiltObject;

// Upper-cases byte by byte. The cast to unsigned char keeps bytes above 0x7F from reaching
// std::toupper as negative values. Callers use it to compare names without regard to case.
std::string Upper(std::string S) {
  for (char& C : S) C = char(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

// ---------------------------------------------------------------- whole drawings

// A drawing read by the object loader into a DWG document that is still
// loading (so the document's end-of-loading clean-up has not run: empty
// paper layouts are still there).  Doc: the document to read into (a new
// one when empty).
struct TRead {
  // The members are built in declaration order, not initialiser order: Doc, then Bytes, then
  // Source over Bytes, then Reader over Doc and &Source. Reordering the fields would hand Source
  // or Reader objects that are not yet built. An empty ADoc makes the reader fill a new
  // TqdDWGConverter.
  TRead(const std::string& Name, TqdDWGVersion V, TqdConverterRef ADoc = TqdConverterRef())
      : Doc(ADoc.Get() != nullptr ? std::move(ADoc) : TqdConverterRef::Adopt(new TqdDWGConverter())),
        Bytes(test::ReadDWGTestFile(Name)),
        Source(Bytes),
        Reader(Doc.Get(), &Source) {
    // The document is put into loading before Read and leaves it only in the destructor.
    // Everything the test checks therefore sees the document before its end-of-loading pass.
    Doc->SetLoading(true, 0);
    // The release is set by hand from the test case rather than taken from the file, so it must
    // match the drawing named.
    Reader.Version = V;
    Reader.Read();
  }
  // Ending the load runs the document's clean-up, which may throw. Any Exception is swallowed
  // because an exception escaping a destructor would end the program.
  ~TRead() {
    try {
      Doc->SetLoading(false, 0);
    } catch (const Exception&) {
    }
  }
  // Declaration order of these four fields is the construction order the constructor relies on.
  TqdConverterRef Doc;
  std::vector<uint8_t> Bytes;
  TMemoryStream Source;
  TdwgReader Reader;
};

// The image owns its converter. Pointers taken from GetConverter() stay valid only while the
// returned image is alive.
std::unique_ptr<TqdDWGImage> LoadImage(const std::string& Name) {
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromFile(test::DWGTestPath(Name));
  return Image;
}

// Gives nullptr both for a missing name and for an entry that is not a TqdDXFLayer. Several
// callers dereference the result at once and so need the layer to exist.
TqdDXFLayer* LayerNamed(TqdDXFConverter* Doc, const std::string& Name) {
  return dynamic_cast<TqdDXFLayer*>(Doc->GetTable(tiLayers)->FindEntByName(Name));
}

TEST(DWGTablesFile, LayersOfOneDrawingInFourReleases) {
  struct TCase {
    const char* File;
    TqdDWGVersion Version;
    const char* Tavolo2;
    const char* Tavolo3;
    const char* Defpoints;
  };
  // R13 and R14 copies hold the layer names upper-cased with underscores; the R2000 and R2004
  // copies keep mixed case and spaces.
  for (const TCase& T : {TCase{"example_r13.dwg", acR13, "TAVOLO_2", "TAVOLO_3", "DEFPOINTS"},
                         TCase{"example_r14.dwg", acR14, "TAVOLO_2", "TAVOLO_3", "DEFPOINTS"},
                         TCase{"example_2000.dwg", acR2000, "Tavolo 2", "Tavolo 3", "Defpoints"},
                         TCase{"example_2004.dwg", acR2004, "Tavolo 2", "Tavolo 3", "Defpoints"}}) {
    SCOPED_TRACE(T.File);
    std::unique_ptr<TqdDWGImage> Image = LoadImage(T.File);
    TqdDXFConverter* Doc = Image->GetConverter();
    const TqdDXFGroup* Layers = Doc->GetTable(tiLayers);
    // Stops this case before any lookup, so a wrong layer count is not followed by null
    // dereferences below.
    ASSERT_EQ(Layers->GetCount(), 5);
    EXPECT_EQ(LayerNamed(Doc, T.Tavolo2)->GetColorCAD().Color, 2);
    EXPECT_EQ(LayerNamed(Doc, T.Tavolo3)->GetColorCAD().Color, 4);
    // The Defpoints layer must come out not plottable in every release.
    EXPECT_FALSE(IsLayerPlottable(LayerNamed(Doc, T.Defpoints)));
    // The fifth layer is frozen and locked (stored 0x3F9 in R2000, the
    // bits 1, 0, 0, 1 before).
    TqdDXFLayer* Lights = LayerNamed(Doc, "ADSK_SYSTEM_LIGHTS");
    ASSERT_NE(Lights, nullptr);
    EXPECT_TRUE(IsLayerFrozen(Lights));
    EXPECT_TRUE(Lights->GetLocked());
    EXPECT_TRUE(Lights->GetVisibility());
    // Every layer, in all four releases, must lack flag bits 16 and 2 and have line weight -3.0.
    // Only the lights layer may be frozen or locked.
    for (int32_t I = 0; I < Layers->GetCount(); ++I) {
      const auto* L = dynamic_cast<const TqdDXFLayer*>(Layers->GetEntity(I));
      EXPECT_EQ(L->GetItemFlags() & 16, 0) << L->GetName() << " carries the external-reference bit";
      EXPECT_EQ(L->GetItemFlags() & 2, 0) << L->GetName();
      EXPECT_DOUBLE_EQ(L->GetLineWeight(), -3.0) << L->GetName();
      if (L != Lights) {
        EXPECT_FALSE(IsLayerFrozen(L) || L->GetLocked()) << L->GetName();
      }
    }
  }
}

// The header stores the current layer, dimension style and text style. The document is expected to
// hold their names, checked against seven drawings including one whose current layer is "0".
TEST(DWGTablesFile, HeaderHandlesBecomeNames) {
  struct TCase {
    const char* File;
    const char* Layer;
    const char* DimStyle;
    const char* TextStyle;
  };
  for (const TCase& T : {TCase{"example_2000.dwg", "Tavolo 3", "ISO-25", "Standard"},
                         TCase{"example_r14.dwg", "TAVOLO_3", "ISO-25", "STANDARD"},
                         TCase{"example_r13.dwg", "TAVOLO_3", "ISO-25", "STANDARD"},
                         TCase{"example_2007.dwg", "Tavolo 3", "ISO-25", "Standard"},
                         TCase{"example_2010.dwg", "Tavolo 3", "ISO-25", "Standard"},
                         TCase{"example_2013.dwg", "Tavolo 3", "ISO-25", "Standard"},
                         TCase{"2000/entities-2d.dwg", "0", "Standard", "Standard"}}) {
    SCOPED_TRACE(T.File);
    std::unique_ptr<TqdDWGImage> Image = LoadImage(T.File);
    // The header variables belong to the converter inside Image, so H must not outlive the image.
    const TqdHeadVarStruct* H = Image->GetConverter()->GetHeadVars();
    EXPECT_EQ(H->CLAYER, T.Layer);
    EXPECT_EQ(H->DIMSTYLE, T.DimStyle);
    EXPECT_EQ(H->TEXTSTYLE, T.TextStyle);
    // The document keeps the line type "BYLAYER" written so in every case.
    EXPECT_EQ(Upper(H->CELTYPE), "BYLAYER");
  }
}

// Both line weights of ISO-25 must read -2.0 in every release, including R2010 and R2013 with
// their extra fields.
TEST(DWGTablesFile, DimensionStyleIso25) {
  // R2010 and later hold five more fields after DIMFXLON; reading past
  // them would take DIMLWD and DIMLWE from the wrong bits.
  for (const char* File :
       {"example_2000.dwg", "example_2004.dwg", "example_2007.dwg", "example_2010.dwg", "example_2013.dwg"}) {
    SCOPED_TRACE(File);
    std::unique_ptr<TqdDWGImage> Image = LoadImage(File);
    // dynamic_cast yields nullptr if ISO-25 is missing or is not a dimension style; the ASSERT
    // below stops the case then.
    auto* S = dynamic_cast<TqdDXFDimensionStyle*>(Image->GetConverter()->GetTable(tiDimStyles)->FindEntByName("ISO-25"));
    ASSERT_NE(S, nullptr);
    EXPECT_DOUBLE_EQ(S->GetTextHeight(), 2.5);
    EXPECT_DOUBLE_EQ(S->GetArrowSize(), 2.5);
    EXPECT_DOUBLE_EQ(S->GetDimLineWeight(), -2.0);
    EXPECT_DOUBLE_EQ(S->GetExtLineWeight(), -2.0);
    ASSERT_NE(S->GetTextStyle(), nullptr);
    EXPECT_EQ(S->GetTextStyle()->GetName(), "Standard");
  }
}

// TRead is used instead of LoadImage so the layouts are counted before the document's
// end-of-loading clean-up can drop empty ones.
TEST(DWGTablesFile, BlocksAndLayoutsOfTheExampleDrawing) {
  for (const auto& [File, Version] :
       {std::pair{"example_2000.dwg", acR2000}, std::pair{"example_2004.dwg", acR2004},
        std::pair{"example_2007.dwg", acR2007}, std::pair{"example_2010.dwg", acR2010},
        std::pair{"example_2013.dwg", acR2013}}) {
    SCOPED_TRACE(File);
    TRead R(File, Version);
    TqdDXFConverter* Doc = R.Doc.Get();
    const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
    // The ASSERT guards the GetCount call on the next line. "CIRKLO_PUNKTOJ" is dereferenced
    // without such a guard.
    ASSERT_NE(Blocks->FindEntByName("bloko"), nullptr);
    EXPECT_EQ(Blocks->FindEntByName("bloko")->GetCount(), 5);
    EXPECT_EQ(Blocks->FindEntByName("CIRKLO_PUNKTOJ")->GetCount(), 13);
    int Dims = 0, Tables = 0;
    for (int32_t I = 0; I < Blocks->GetCount(); ++I) {
      const std::string N = Blocks->GetEntity(I)->GetName();
      // rfind with position 0 only matches at the start, so it works as a starts-with test for the
      // "*D" and "*T" names.
      if (N.rfind("*D", 0) == 0) ++Dims;
      if (N.rfind("*T", 0) == 0) ++Tables;
    }
    EXPECT_EQ(Dims, 10);
    EXPECT_EQ(Tables, 1);

    // Layouts with their blocks; the model layout kept the document's model
    // block, which now stands in the map for the file's block header.
    ASSERT_EQ(Doc->GetLayoutCount(), 3);
    std::vector<std::string> Names;
    for (int32_t I = 0; I < 3; ++I) {
      TqdDXFLayout* L = Doc->GetLayout(I);
      Names.push_back(L->GetName());
      TqdDXFBlock* B = L->GetBlockIfAny();
      ASSERT_NE(B, nullptr) << L->GetName();
      // A non-negative index shows the layout's block is a member of the BLOCKS table itself, not
      // a detached copy.
      EXPECT_GE(Blocks->IndexOfEntity(B), 0) << L->GetName();
      // The block header's handle (which the record carries) finds the
      // layout's block, and the BLOCK entity's (the block's) its record.
      EXPECT_EQ(R.Reader.ObjectByHandle(nullptr, B->GetBlockRecord()->GetHandle()), B) << L->GetName();
      EXPECT_EQ(R.Reader.ObjectByHandle(nullptr, B->GetHandle()), B->GetBlockRecord()) << L->GetName();
    }
    // The paper layout of the file's *Paper_Space block comes first.
    std::sort(Names.begin() + 1, Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
    TqdDXFLayout* Model = Doc->GetLayout(0);
    // In these drawings the model block is the object found under handle 0x1F.
    EXPECT_EQ(R.Reader.ObjectByHandle(nullptr, 0x1F), Model->GetBlockIfAny());
    EXPECT_GT(Model->GetBlockIfAny()->GetCount(), 0);
    // 215.9 x 279.4 mm is 8.5 x 11 inches. The 1e-5 tolerance allows for the unit conversion.
    EXPECT_NEAR(Model->GetPlotSettings()->GetData()->PaperWidth, 215.9, 1e-5);
    EXPECT_NEAR(Model->GetPlotSettings()->GetData()->PaperHeight, 279.4, 1e-5);
  }
}

// An ezdxf script reads the DXF copy of the same drawing and prints a reference text. Its first
// two lines are "name type type ..." with sorted type names for BLOCK1 and *D3. Then comes one
// "shape flags font" line for each text style with flag bit 1. The C++ side builds the same text
// from the DWG.
TEST(DWGTablesFile, Entities2dAgainstItsDxf) {
  // Status receives the script's exit code; RunPython gives no text when Python cannot be run at
  // all.
  int Status = -1;
  const std::optional<std::string> Out = test::RunPython(
      test::EzdxfScript("d = ezdxf.readfile('" + test::DWGTestPath("2000/entities-2d.dxf") + "')\n"
                        "for n in ('BLOCK1', '*D3'):\n"
                        "    print(n, ' '.join(sorted(e.dxftype() for e in d.blocks[n])))\n"
                        "for s in d.styles:\n"
                        "    if s.dxf.flags & 1: print('shape', s.dxf.flags, s.dxf.font)\n"),
      &Status);
  // Status 3 is the code this test reads as ezdxf not being installed; either case skips the test
  // rather than failing it.
  if (!Out || Status == 3) GTEST_SKIP() << "ezdxf is not available";
  ASSERT_EQ(Status, 0) << *Out;
  std::unique_ptr<TqdDWGImage> Image = LoadImage("2000/entities-2d.dwg");
  TqdDXFConverter* Doc = Image->GetConverter();
  const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  // Maps the three entity classes expected in these blocks to their DXF type names. Any other
  // class keeps its C++ name, so an unexpected entity shows up in the mismatch. A missing block
  // yields just the name and a space.
  auto Kinds = [&](const char* Name) {
    const TqdDXFEntity* B = Blocks->FindEntByName(Name);
    std::vector<std::string> K;
    for (int32_t I = 0; B != nullptr && I < B->GetCount(); ++I) {
      const std::string C = B->GetEntity(I)->GetClassInfo().Name;
      K.push_back(C == "TqdDXFLine" ? "LINE" : C == "TqdDXFSolid" ? "SOLID" : C == "TqdDXFPoint" ? "POINT" : C);
    }
    std::sort(K.begin(), K.end());
    std::string S = Name;
    S += " ";
    // Joins with single spaces to match Python's print(n, ' '.join(...)). For example, K = {LINE,
    // POINT} under BLOCK1 gives "BLOCK1 LINE POINT". An empty K gives "BLOCK1 ", just as print
    // does.
    for (std::size_t I = 0; I < K.size(); ++I) S += (I ? " " : "") + K[I];
    return S;
  };
  std::string Shape;
  const TqdDXFGroup* Styles = Doc->GetTable(tiStyles);
  for (int32_t I = 0; I < Styles->GetCount(); ++I) {
    const auto* S = dynamic_cast<const TqdDXFStyle*>(Styles->GetEntity(I));
    // Bit 64 is cleared before printing because the document keeps that header bit and the DXF
    // flags printed by ezdxf do not. Shape keeps only the last matching style.
    if ((S->GetItemFlags() & TqdDXFStyle::FlagShapeFile) != 0)
      Shape = "shape " + std::to_string(S->GetItemFlags() & ~64) + " " + S->GetFontFile();
  }
  EXPECT_EQ(Kinds("BLOCK1") + "\n" + Kinds("*D3") + "\n" + Shape + "\n", *Out);
}

// The "*ACTIVE" viewport record of entities-2d keeps the coordinate system
// its DXF copy gives (groups 110 to 132): origin (0,0,0), X axis (1,0,0),
// Y axis (0,1,0).  The origin once kept the entry's (0,0,1) default.
TEST(DWGTablesFile, ViewportRecordKeepsItsCoordinateSystem) {
  // The points are compared as std::to_string text, six decimals each. Differences below that are
  // ignored, but -0.0 prints as "-0.000000" and would not match "0.000000".
  auto Image = LoadImage("2000/entities-2d.dwg");
  TqdDXFGroup* VPorts = Image->GetConverter()->GetTable(tiVPorts);
  ASSERT_NE(VPorts, nullptr);
  const auto* V = dynamic_cast<const TqdDXFVport*>(VPorts->FindEntByName("*ACTIVE"));
  ASSERT_NE(V, nullptr);
  const auto Text = [](const TFPoint& P) {
    return std::to_string(P.X) + " " + std::to_string(P.Y) + " " + std::to_string(P.Z);
  };
  EXPECT_EQ(Text(V->GetUCSOrigin()), Text({0, 0, 0}));
  EXPECT_EQ(Text(V->GetUCSXAxis()), Text({1, 0, 0}));
  EXPECT_EQ(Text(V->GetUCSYAxis()), Text({0, 1, 0}));
}

// The document has its default tables, so layer "0" exists before the file is read. The read must
// update that entry rather than add a second one.
TEST(DWGTablesFile, MergeIntoAnExistingLayerKeepsTheEntry) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  Doc->CreateDefaultTables();
  TqdDXFLayer* Zero = Doc->LayerByName("0");
  ASSERT_NE(Zero, nullptr);
  // Colour 3 is set so the test can see the file's colour 7 take its place on the same object.
  Zero->SetColorCAD(TqdColorCAD{0, 3, {}});
  {
    // The inner scope ends TRead, and with it the loading state, while Doc is still held outside.
    TRead R("example_2000.dwg", acR2000, Doc);
    const TqdDXFGroup* Layers = Doc->GetTable(tiLayers);
    int Zeros = 0;
    // Each name match counts as 1, so exactly one layer named "0" must be left.
    for (int32_t I = 0; I < Layers->GetCount(); ++I) Zeros += Layers->GetEntity(I)->GetName() == "0";
    EXPECT_EQ(Zeros, 1);
    EXPECT_EQ(Doc->LayerByName("0"), Zero);
    // The surviving entry takes the file's handle 0x10, and the reader's handle map points at it
    // too.
    EXPECT_EQ(Zero->GetHandle(), 0x10u);
    EXPECT_EQ(Zero->GetColorCAD().Color, 7);
    EXPECT_EQ(R.Reader.ObjectByHandle(nullptr, 0x10), Zero);
    // Entities that name the layer by handle have the surviving entry.
    int OnZero = 0;
    // Entities in the model block resolved their layer handle to the original entry. A second "0"
    // layer would leave OnZero at zero.
    const TqdDXFEntity* Model = Doc->GetLayout(0)->GetBlockIfAny();
    for (int32_t I = 0; I < Model->GetCount(); ++I)
      if (Model->GetEntity(I)->GetLayer() == Zero) ++OnZero;
    EXPECT_GT(OnZero, 0);
  }
}

// ---------------------------------------------------------------- built records

// A document with its default tables and a reader of release V without a
// file.
struct TDocReader {
  // Doc and Source are built before Reader by declaration order. Source stays empty, so the reader
  // only serves records fed to it by hand.
  explicit TDocReader(TqdDWGVersion V) : Doc(test::NewDocument()), Reader(Doc.Get(), &Source) { Reader.Version = V; }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
};

// A reader of class TReader over a new TItem (freed with the object).
template <class TReader, class TItem>
struct TOne {
  // Item is declared before R, so it exists when R is built and is destroyed after R. R never
  // outlives the object its Item points at.
  explicit TOne(TdwgReader& Reader) : Item(new TItem()), R(&Reader, nullptr) { R.Item = Item.get(); }
  TItem* Get() const { return Item.get(); }
  std::unique_ptr<TItem> Item;
  TReader R;
};

// An empty stored name becomes "*U$" plus the record handle in upper-case hex, so 0x1F gives
// "*U$1F". A name that clashes with an existing block, even only by case ("DOOR" against "door"),
// gets the same "$1F" suffix.
TEST(DWGTablesRecord, BlockEntityNames) {
  struct TCase {
    const char* Stored;
    const char* Existing;  // a block BLOCKS holds already ("" none)
    const char* Name;
  };
  for (const TCase& T : {TCase{"", "", "*U$1F"}, TCase{"DOOR", "", "DOOR"}, TCase{"DOOR", "door", "DOOR$1F"}}) {
    SCOPED_TRACE(T.Stored);
    TDocReader D(acR2000);
    if (*T.Existing != '\0') {
      auto Other = std::make_unique<TqdDXFBlock>();
      Other->SetName(T.Existing);
      D.Doc->GetTable(tiBlocks)->AddEntity(std::move(Other));
    }
    TdwgBitWriter W;
    // The name is written as an 8-bit text, the R2000 form this reader expects.
    W.TV8(T.Stored);
    TdwgBlockRecord R(&D.Reader, nullptr);
    // The record item is made first; its block is then held by the test so it is freed at the end
    // of each case.
    R.Item = TdwgBlockRecord::NewItem(&D.Reader, nullptr);
    std::unique_ptr<TqdDXFBlock> Block(static_cast<TqdDXFBlockRecord*>(R.Item)->GetBlock());
    R.Handle = 0x1F;
    // The cursor starts at the name, the BLOCK entity's data after the common entity data.
    TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
    R.ReadEntityData(C);
    EXPECT_EQ(Block->GetName(), T.Name);
  }
}

// An R14 dimension style names its arrow block "_BOXBLANK" before the
// file's block of that name is read: the style's slot makes the library's
// own box block.  The file's block then takes its place under its own name,
// for the style and for the insert that showed the library's block.
TEST(DWGTablesRecord, FileBlockTakesThePlaceOfTheLibrarysArrowBlock) {
  TDocReader D(acR14);
  TqdDXFConverter* Doc = D.Doc.Get();
  // The default document must already hold a "BOXES" dimension style; the ASSERT stops the test
  // otherwise.
  TqdDXFDimensionStyle* Style = Doc->DimStyleByName("BOXES");
  ASSERT_NE(Style, nullptr);
  // Naming a block the document lacks makes the style build the library's _BOXBLANK block into
  // slot 1.
  Style->SetArrowBlockNameIn(1, "_BOXBLANK", Doc);
  TqdDXFBlock* Stock = Doc->BlockByName("_BOXBLANK");
  ASSERT_NE(Stock, nullptr);
  ASSERT_EQ(Style->GetArrowBlockOf(1), Stock);
  EXPECT_EQ(Stock->GetCount(), 5);  // the library's four sides and tail
  TqdDXFInsert Shown;
  // The insert points at the library block so the test can see it retargeted later.
  Shown.SetBlock(Stock);

  // The BLOCK entity's data after the common entity data: the name as an
  // R14 text, a bit-short length and the bytes.
  TdwgBitWriter W;
  // The R14 text form: a bit-short length, 9 for "_BOXBLANK", then one raw byte per character.
  W.BS(9);
  for (const char Ch : std::string("_BOXBLANK")) W.RC(uint8_t(Ch));
  TdwgBlockRecord R(&D.Reader, nullptr);
  R.Item = TdwgBlockRecord::NewItem(&D.Reader, nullptr);
  TqdDXFBlock* FileBlock = static_cast<TqdDXFBlockRecord*>(R.Item)->GetBlock();
  R.Handle = 0x1F;
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  R.ReadEntityData(C);
  // As the block header's AddToConverter does: the file's block joins BLOCKS.
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::unique_ptr<TqdDXFEntity>(FileBlock)), 0);

  // After AddEntity the BLOCKS table owns FileBlock. It keeps its plain name instead of a "$"
  // suffix, and the style slot and the insert now point at it.
  EXPECT_EQ(FileBlock->GetName(), "_BOXBLANK");
  EXPECT_EQ(Doc->BlockByName("_BOXBLANK"), FileBlock);
  EXPECT_EQ(Style->GetArrowBlockOf(1), FileBlock);
  EXPECT_EQ(Shown.GetBlock(), FileBlock);
  EXPECT_FALSE(FileBlock->IsLibraryArrow());
  int32_t Boxes = 0;
  // Counting every upper-case name that starts with "_BOXBLANK" also counts suffixed copies. A
  // count of 1 shows the library block was replaced, not kept beside the file's block.
  for (int32_t I = 0; I < Doc->GetTable(tiBlocks)->GetCount(); ++I)
    if (Upper(Doc->GetTable(tiBlocks)->GetEntity(I)->GetName()).starts_with("_BOXBLANK")) ++Boxes;
  EXPECT_EQ(Boxes, 1);
  // Detaches the insert from the document's block before the insert goes out of scope.
  Shown.SetBlock(nullptr);
}

TEST(DWGTablesRecord, BlockHeaderTakesTheBlockOfItsWaitingRecord) {
  TDocReader D(acR2000);
  // The BLOCK entity (handle 0x30) was read first and waits with its block.
  auto* Waiting = new TqdDXFBlock();
  // The pending list is keyed by the BLOCK entity's handle 0x30, not by the block header's 0x2A.
  Waiting->SetName("LATE");
  // The deleter type is a function pointer, and a lambda without captures converts to one.
  D.Reader.PendingBlockRecords = std::unique_ptr<TdwgPendingBlockRecords, void (*)(TdwgPendingBlockRecords*)>(
      new TdwgPendingBlockRecords(), [](TdwgPendingBlockRecords* P) { delete P; });
  D.Reader.PendingBlockRecords->Add(0x30, Waiting);
  TdwgBlock R(&D.Reader, nullptr);
  R.Item = TdwgBlock::NewItem(&D.Reader, nullptr);
  R.Handle = 0x2A;
  R.Item->SetHandle(0x2A);
  R.BlockEntityHandle = 0x30;
  // Flags 2 | 64 and the base point are set on the header reader so Link can be seen copying them
  // onto the waiting block.
  R.BlockFlags = 2 | 64;
  R.BasePoint = {1, 2, 3};
  R.Link();
  // Link must swap R.Item for the waiting block. Only after this is checked does Owned take the
  // block, so a failed ASSERT leaks rather than double-frees.
  ASSERT_EQ(R.Item, Waiting);
  std::unique_ptr<TqdDXFBlock> Owned(Waiting);
  // Link removes the entry from the pending list. The block then has one owner, Owned, and takes
  // handle 0x30 while its record carries 0x2A.
  EXPECT_TRUE(D.Reader.PendingBlockRecords->Blocks.empty());
  EXPECT_EQ(Waiting->GetHandle(), 0x30u);
  EXPECT_EQ(Waiting->GetBlockRecord()->GetHandle(), 0x2Au);
  EXPECT_EQ(Waiting->GetFlags(), 2 | 64);
  EXPECT_DOUBLE_EQ(Waiting->GetBasePoint().Y, 2.0);
}

// From the cases, the packed word maps as follows: bit 0 gives flag 1, bit 1 hides the layer, bit
// 2 gives flag 2, bit 3 gives flag 4, bit 4 makes it plottable. Bits 5 up hold a line-weight
// index: 31 gives -3.0, 30 gives -2.0, 7 gives 0.25. For example, 0x3F9 has bits 0, 3 and 4 and
// index 31. R13 and R14 use the low bits only, are always plottable and keep -3.0.
TEST(DWGTablesRecord, LayerValues) {
  struct TCase {
    TqdDWGVersion Version;
    uint16_t Values;
    uint8_t Flags;  // the item's flags without the header's
    bool Visible;
    uint8_t Plottable;
    double LineWeight;
  };
  for (const TCase& T : {TCase{acR2000, 0x3F9, 1 | 4, true, 1, -3.0}, TCase{acR2000, 0x3F4, 2, true, 1, -3.0},
                         TCase{acR2000, 0x3E0, 0, true, 0, -3.0}, TCase{acR2000, 0x2 | (7 << 5), 0, false, 0, 0.25},
                         TCase{acR2004, 0x18 | (30 << 5), 4, true, 1, -2.0},
                         TCase{acR14, 0x9, 1 | 4, true, 1, -3.0}, TCase{acR13, 0x6, 2, false, 1, -3.0}}) {
    SCOPED_TRACE(testing::Message() << "values " << T.Values << " release " << int(T.Version));
    TDocReader D(T.Version);
    TdwgLayerRecord Rec;
    Rec.Header.Name = "L";
    // Header flag 64 has to survive next to the flags made from the packed word, hence 64 |
    // T.Flags below.
    Rec.Header.Flags = 64;
    Rec.Values = T.Values;
    Rec.Color = TqdColorCAD{0, 5, {}};
    Rec.LineTypeHandle = 0x16;
    // The record is written as object 0x50 of release T.Version. The generic lambda lets
    // LayerFields run with the writer's field type.
    const TdwgBuiltObject B = BuildDWGObject(T.Version, 0x50, [&](auto& f) { LayerFields(f, Rec); });
    TOne<TdwgLayer, TqdDXFLayer> O(D.Reader);
    LoadBuiltObject(O.R, B, 0x50);
    const TqdDXFLayer* L = O.Get();
    EXPECT_EQ(L->GetName(), "L");
    EXPECT_EQ(L->GetItemFlags(), uint8_t(64 | T.Flags));
    EXPECT_EQ(L->GetVisibility(), T.Visible);
    EXPECT_EQ(L->GetPlottable(), T.Plottable);
    EXPECT_DOUBLE_EQ(L->GetLineWeight(), T.LineWeight);
    EXPECT_EQ(L->GetColorCAD().Color, 5);
    // The line type is only kept as a handle here; nothing resolves it without a Link call.
    EXPECT_EQ(O.R.LineTypeHandle, 0x16u);
  }
}

// Shape file gives item flag 1 and vertical gives flag 4, in the R14, R2000 and R2007 layouts. The
// oblique angle is stored in radians, π/12, and read back as 15 degrees; floats absorb rounding.
TEST(DWGTablesRecord, TextStyleFlags) {
  struct TCase {
    bool ShapeFile, Vertical;
    uint8_t Flags;
  };
  for (const TqdDWGVersion V : {acR14, acR2000, acR2007}) {
    for (const TCase& T : {TCase{false, true, 4}, TCase{true, false, 1}, TCase{false, false, 0}}) {
      SCOPED_TRACE(testing::Message() << "release " << int(V) << " flags " << int(T.Flags));
      TDocReader D(V);
      TdwgStyleRecord Rec;
      Rec.Header.Name = "Tall";
      Rec.ShapeFile = T.ShapeFile;
      Rec.Vertical = T.Vertical;
      Rec.WidthFactor = 0.75;
      Rec.ObliqueAngle = std::numbers::pi / 12;
      Rec.FontFile = "romans.shx";
      const TdwgBuiltObject B = BuildDWGObject(V, 0x51, [&](auto& f) { StyleFields(f, Rec); });
      TOne<TdwgStyle, TqdDXFStyle> O(D.Reader);
      LoadBuiltObject(O.R, B, 0x51);
      EXPECT_EQ(O.Get()->GetItemFlags(), T.Flags);
      EXPECT_EQ(O.Get()->IsVertical(), T.Vertical);
      EXPECT_FLOAT_EQ(float(O.Get()->GetObliqueAngle()), 15.0f);
      EXPECT_FLOAT_EQ(float(O.Get()->GetWidthFactor()), 0.75f);
      EXPECT_EQ(O.Get()->GetFontFile(), "romans.shx");
    }
  }
}

// A line type of a dash, a text element, a gap and a second text element.
TdwgLTypeRecord TwoTextLineType(bool Wide) {
  // Elements 1 and 3 are the text elements; the test expects their texts to come out as "GAS" and
  // "HW".
  TdwgLTypeRecord Rec;
  Rec.Header.Name = "GAS";
  Rec.Dashes.resize(4);
  Rec.Dashes[0].Length = 0.5;
  Rec.Dashes[1] = TdwgLTypeDash{-0.2, 7, 0.1, -0.05, 0.1, std::numbers::pi / 2, 2, 0};
  Rec.Dashes[2].Length = -0.2;
  Rec.Dashes[3] = TdwgLTypeDash{-0.3, 9, 0.0, 0.0, 0.2, 0.0, 2 | 1, 0};
  // The strings area "GAS\0HW\0": seven units with the two texts ending in NULs at offsets 3 and
  // 6.
  const char16_t Texts[] = u"GAS\0HW\0";
  if (Wide) {
    // R2007 and later get UTF-16 units, low byte first, giving 14 bytes.
    for (std::size_t I = 0; I < 7; ++I) Rec.Strings += {char(Texts[I] & 0xFF), char(Texts[I] >> 8)};
  } else {
    // The length 7 is given explicitly because constructing from the literal alone would stop at
    // the first NUL and keep only "GAS".
    Rec.Strings = std::string("GAS\0HW\0", 7);
  }
  return Rec;
}

TEST(DWGTablesRecord, LineTypeTextsTakeTheirOwnStrings) {
  for (const TqdDWGVersion V : {acR2000, acR2004, acR2007, acR2010}) {
    SCOPED_TRACE(testing::Message() << "release " << int(V));
    TDocReader D(V);
    // Releases from R2007 on take the wide strings area.
    TdwgLTypeRecord Rec = TwoTextLineType(V >= acR2007);
    const TdwgBuiltObject B = BuildDWGObject(V, 0x52, [&](auto& f) { LTypeFields(f, Rec); });
    TOne<TdwgLType, TqdDXFLineType> O(D.Reader);
    LoadBuiltObject(O.R, B, 0x52);
    TqdLines* Lines = O.Get()->GetLines();
    ASSERT_EQ(Lines->GetElementCount(), 4);
    EXPECT_EQ(Lines->GetElement(1)->Text, "GAS");
    EXPECT_EQ(Lines->GetElement(3)->Text, "HW");
    EXPECT_EQ(Lines->GetElement(1)->ShapeNumber, 0);
    EXPECT_EQ(Lines->GetElement(1)->Flags, 2);
    // Rotation is stored as π/2 radians and comes back as 90 degrees.
    EXPECT_DOUBLE_EQ(Lines->GetElement(1)->Rotation, 90.0);
    EXPECT_DOUBLE_EQ(Lines->GetElement(1)->OffsetY, -0.05);
    // The plain dash takes no text from the strings area.
    EXPECT_EQ(Lines->GetElement(0)->Text, "");
  }
}

// A line-type control laid out by hand: common data, the entry count as a
// BL, then the handles: owner (4, 0), the empty extended dictionary
// (3, 0), each line type (2, its handle) and BYBLOCK and BYLAYER (3, ...).
// A count above 255 takes the 32-bit form of the BL (prefix 0 and an RL),
// where a BS would take 16 bits; above 65535 a BS could not even hold it.
TEST(DWGTablesRecord, ControlEntryCountIsABitLong) {
  // 65539 is 0x10003; cut to 16 bits it would read as 3. A correct count shows the full 32-bit
  // form was used.
  for (const TqdDWGVersion V : {acR14, acR2000, acR2007}) {
    for (const uint32_t Count : {3u, 300u, 65539u}) {
      SCOPED_TRACE(testing::Message() << "release " << int(V) << ", " << Count << " entries");
      TDocReader D(V);
      const TdwgBuiltObject B = BuildDWGObject(V, 0x40, [&](auto& f) {
        f.CommonData();
        f.BL(Count);
        f.HandlesBegin();
        // The owner handle is code 4 with value 0; ReactorHandles adds the reactor and empty
        // dictionary part.
        f.H(uint64_t(0), uint8_t(4));
        f.ReactorHandles();
        // The entries get handles 0x100 upwards in order, so the first and last read back pin the
        // count and the order.
        for (uint32_t I = 0; I < Count; ++I) f.H(uint64_t(0x100 + I), uint8_t(2));
        f.H(uint64_t(0x14), uint8_t(3));
        f.H(uint64_t(0x15), uint8_t(3));
      });
      // The control reader takes a TqdDXFSeqend as its item here; only its handle list is checked.
      TOne<TdwgLTControl, TqdDXFSeqend> O(D.Reader);
      LoadBuiltObject(O.R, B, 0x40);
      // For 300 entries the last handle must be 0x100 + 299 = 0x22B.
      ASSERT_EQ(O.R.LineTypeHandles.size(), Count);
      EXPECT_EQ(O.R.LineTypeHandles.front(), 0x100u);
      EXPECT_EQ(O.R.LineTypeHandles.back(), 0x100u + Count - 1);
    }
  }
}

TEST(DWGTablesRecord, LineTypeWithoutTextEndsWithItsData) {
  // From R2007 the strings area is there only when an element has text; a
  // record without text ends at its last dash and handles.
  for (const TqdDWGVersion V : {acR2007, acR2013}) {
    // The record is a line type with two dashes and no text, written for R2007 and R2013.
    SCOPED_TRACE(testing::Message() << "release " << int(V));
    TDocReader D(V);
    TdwgLTypeRecord Rec;
    Rec.Header.Name = "DASHED";
    Rec.Dashes.resize(2);
    Rec.Dashes[0].Length = 0.5;
    Rec.Dashes[0].ShapeNumber = 3;
    Rec.Dashes[0].ShapeFlags = 4;
    Rec.Dashes[1].Length = -0.25;
    const TdwgBuiltObject B = BuildDWGObject(V, 0x53, [&](auto& f) { LTypeFields(f, Rec); });
    // Keeps the whole record under 256 bytes, so a strings area that should be absent cannot be
    // hiding in it.
    ASSERT_LT(B.TotalBits, 8u * 256);
    TOne<TdwgLType, TqdDXFLineType> O(D.Reader);
    LoadBuiltObject(O.R, B, 0x53);
    // The reader must stop at the record's end and still see both dashes.
    ASSERT_EQ(O.Get()->GetLines()->GetElementCount(), 2);
    EXPECT_EQ(O.Get()->GetLines()->GetElement(0)->ShapeNumber, 3);
    EXPECT_DOUBLE_EQ(O.Get()->GetLines()->GetElement(1)->Length, -0.25);
  }
}

// Stored DIMLWD 25 comes out as 0.25, while the negative value -2 stays -2.0. Flag0 becomes item
// flag bit 1, so every field before them must stay aligned in each release.
TEST(DWGTablesRecord, DimensionStyleValuesStayAlignedInEveryRelease) {
  for (const TqdDWGVersion V : {acR2000, acR2004, acR2007, acR2010, acR2013}) {
    SCOPED_TRACE(testing::Message() << "release " << int(V));
    TDocReader D(V);
    TdwgDimStyleRecord Rec;
    Rec.Header.Name = "MM";
    Rec.DIMTXT = 3.5;
    Rec.DIMASZ = 1.25;
    Rec.DIMGAP = 0.625;
    Rec.DIMDEC = 2;
    Rec.DIMTAD = 1;
    Rec.DIMSAH = true;
    Rec.DIMCLRD = TqdColorCAD{0, 256, {}};
    Rec.DIMCLRE = TqdColorCAD{0, 256, {}};
    Rec.DIMCLRT = TqdColorCAD{0, 3, {}};
    Rec.DIMLWD = 25;
    Rec.DIMLWE = -2;
    Rec.Flag0 = true;
    const TdwgBuiltObject B = BuildDWGObject(V, 0x54, [&](auto& f) { DimStyleFields(f, Rec); });
    TOne<TdwgDimStyle, TqdDXFDimensionStyle> O(D.Reader);
    ASSERT_NO_THROW(LoadBuiltObject(O.R, B, 0x54));
    const TqdDXFDimensionStyle* S = O.Get();
    EXPECT_DOUBLE_EQ(S->GetTextHeight(), 3.5);
    EXPECT_DOUBLE_EQ(S->GetArrowSize(), 1.25);
    EXPECT_DOUBLE_EQ(S->GetTextGap(), 0.625);
    EXPECT_EQ(S->GetDecimals(), 2);
    EXPECT_EQ(S->GetTextAbove(), 1);
    EXPECT_TRUE(S->GetSeparateArrows());
    EXPECT_EQ(S->GetTextColor().Color, 3);
    EXPECT_DOUBLE_EQ(S->GetDimLineWeight(), 0.25);
    EXPECT_DOUBLE_EQ(S->GetExtLineWeight(), -2.0);
    EXPECT_EQ(S->GetItemFlags() & 1, 1);
  }
}

TEST(DWGTablesRecord, R2010DimensionStyleKeepsItsLineWeightsAfterTheNewFields) {
  // Built without the field declaration's R2010 branch: the R2007 layout
  // written, then DIMTXTDIRECTION, DIMALTMZF, DIMALTMZS, DIMMZF and DIMMZS
  // put in front of DIMLWD, DIMLWE and the flag bit.
  TdwgDimStyleRecord Rec;
  // Built by hand: DIMTXT checks the start of the fields, and the line weights and flag check the
  // end.
  Rec.Header.Name = "MM";
  Rec.DIMTXT = 3.5;
  Rec.DIMCLRD = Rec.DIMCLRE = Rec.DIMCLRT = TqdColorCAD{0, 256, {}};
  Rec.DIMLWD = 25;
  Rec.DIMLWE = -2;
  Rec.Flag0 = true;
  TdwgBitWriter Data, Strings, Handles, Tail;
  // The R2007 field writer puts the data, strings and handles into three separate writers.
  test::TdwgFieldWriter f(Data, acR2007, &Handles, &Strings);
  // The handle 0x59 and a zero bit-short open the object's data ahead of the style's fields.
  Data.H(0, 0x59);
  Data.BS(0);
  DimStyleFields(f, Rec);
  // Tail is written only to learn how many bits DIMLWD, DIMLWE and the flag take at the end of
  // Data.
  Tail.BS(Rec.DIMLWD).BS(Rec.DIMLWE).B(Rec.Flag0);
  TdwgBitWriter Object;
  // Copies Data bit by bit, high bit first in each byte, minus the tail's bits. This works only
  // because DimStyleFields writes those three fields last in the R2007 layout.
  for (uint64_t I = 0; I < Data.BitCount() - Tail.BitCount(); ++I) Object.Bit((Data.Bytes[I / 8] >> (7 - I % 8)) & 1u);
  // The bit and two doubles are the new fields in data; the two strings go to the strings area
  // below. The tail then follows them.
  Object.B(true).BD(1.5).BD(2.0).Put(Tail);
  Strings.TU(u"mm").TU(u"cm");
  // The strings area is placed after the data. DataBits is taken here, so it covers data and
  // strings but not the handles added next.
  Object.StringStream(Strings);
  TdwgBuiltObject B;
  B.DataBits = Object.BitCount();
  Object.Put(Handles);
  B.TotalBits = Object.BitCount();
  B.Bytes = Object.Bytes;

  TDocReader D(acR2010);
  TOne<TdwgDimStyle, TqdDXFDimensionStyle> O(D.Reader);
  ASSERT_NO_THROW(LoadBuiltObject(O.R, B, 0x59));
  EXPECT_DOUBLE_EQ(O.Get()->GetTextHeight(), 3.5);
  EXPECT_DOUBLE_EQ(O.Get()->GetDimLineWeight(), 0.25);
  EXPECT_DOUBLE_EQ(O.Get()->GetExtLineWeight(), -2.0);
  EXPECT_EQ(O.Get()->GetItemFlags() & 1, 1);
}

// DIMBLK fills arrow slot 1 and DIMBLK1 slot 2. "_closed" comes back upper-cased as "_CLOSED",
// while a user name is kept as written.
TEST(DWGTablesRecord, R14ArrowNamesBecomeArrowBlocks) {
  TDocReader D(acR14);
  TdwgDimStyleRecord Rec;
  Rec.Header.Name = "ARROWS";
  Rec.DIMBLK = "_closed";
  Rec.DIMBLK1 = "MYARROW";
  const TdwgBuiltObject B = BuildDWGObject(acR14, 0x55, [&](auto& f) { DimStyleFields(f, Rec); });
  TOne<TdwgDimStyle, TqdDXFDimensionStyle> O(D.Reader);
  LoadBuiltObject(O.R, B, 0x55);
  ASSERT_NE(O.Get()->GetArrowBlockOf(1), nullptr);
  EXPECT_EQ(O.Get()->GetArrowBlockOf(1)->GetName(), "_CLOSED");
  ASSERT_NE(O.Get()->GetArrowBlockOf(2), nullptr);
  EXPECT_EQ(O.Get()->GetArrowBlockOf(2)->GetName(), "MYARROW");
}

// Stored flags 0x21 come back as 0x42, each bit shifted up one. Line-type index 32767 resolves to
// BYLAYER and 32766 to BYBLOCK, which needs the Link call.
TEST(DWGTablesRecord, MultilineStyleFlagsAndLineTypeIndexes) {
  TDocReader D(acR2000);
  TdwgMLStyleRecord Rec;
  Rec.Name = "TWO";
  Rec.Flags = 0x21;
  Rec.Elements = {TdwgMLStyleElement{0.5, TqdColorCAD{0, 1, {}}, 32767},
                  TdwgMLStyleElement{-0.5, TqdColorCAD{0, 5, {}}, 32766}};
  const TdwgBuiltObject B = BuildDWGObject(acR2000, 0x56, [&](auto& f) { MLStyleFields(f, Rec); });
  TOne<TdwgMLStyle, TqdMLineStyle> O(D.Reader);
  LoadBuiltObject(O.R, B, 0x56);
  O.R.Link();
  EXPECT_EQ(O.Get()->GetFlags(), 0x42);
  ASSERT_EQ(O.Get()->GetCount(), 2);
  ASSERT_NE(O.Get()->GetEntry(0)->GetLineType(), nullptr);
  EXPECT_EQ(O.Get()->GetEntry(0)->GetLineType()->GetName(), "BYLAYER");
  EXPECT_EQ(O.Get()->GetEntry(1)->GetLineType()->GetName(), "BYBLOCK");
  EXPECT_DOUBLE_EQ(O.Get()->GetEntry(1)->GetOffset(), -0.5);
  EXPECT_EQ(O.Get()->GetEntry(0)->GetColorCAD().Active, 1);
}

// The block handle and both handle lists must come back in order in the R2000 and R2007 layouts.
TEST(DWGTablesRecord, DrawOrderTablePairsInBothLayouts) {
  for (const TqdDWGVersion V : {acR2000, acR2007}) {
    SCOPED_TRACE(testing::Message() << "release " << int(V));
    TDocReader D(V);
    TdwgSortEntsRecord Rec;
    Rec.BlockHandle = 0x1F;
    Rec.SortHandles = {0x90, 0x91, 0x92};
    Rec.EntityHandles = {0xA0, 0xA1, 0xA2};
    const TdwgBuiltObject B = BuildDWGObject(V, 0x57, [&](auto& f) { SortEntsFields(f, Rec); });
    TOne<TdwgSortEntsTable, TqdDXFSortEntsTable> O(D.Reader);
    LoadBuiltObject(O.R, B, 0x57);
    EXPECT_EQ(O.Get()->GetBlockRecordHandle(), 0x1Fu);
    ASSERT_EQ(O.Get()->GetPairCount(), 3);
    EXPECT_EQ(O.Get()->GetSortHandles()->GetItem(2), 0x92);
    EXPECT_EQ(O.Get()->GetEntityHandles()->GetItem(0), 0xA0);
  }
}

// Entry names go to the reader's named values keyed by entry handle, for cloning values 1 and 256
// alike.
TEST(DWGTablesRecord, DictionaryEntriesGoToTheNamedValues) {
  for (const int16_t Cloning : {int16_t(1), int16_t(256)}) {
    SCOPED_TRACE(testing::Message() << "cloning " << Cloning);
    TDocReader D(acR2000);
    TdwgDictionaryRecord Rec;
    Rec.Count = 2;
    Rec.Cloning = Cloning;
    Rec.Names = {"Standard", "Table 2"};
    Rec.Handles = {0x7A, 0x7B};
    const TdwgBuiltObject B = BuildDWGObject(acR2000, 0x58, [&](auto& f) { DictionaryFields(f, Rec); });
    TOne<TdwgDictionary, TqdDXFEntity> O(D.Reader);
    LoadBuiltObject(O.R, B, 0x58);
    EXPECT_EQ(D.Reader.GetNamedValues()[0x7A], "Standard");
    EXPECT_EQ(D.Reader.GetNamedValues()[0x7B], "Table 2");
  }
}

// Each record states a count that the rest of its bits cannot hold. Reading must raise EReadError
// from the count itself instead of allocating or walking a list that long.
TEST(DWGTablesRecord, CountsTheObjectCannotHoldFailBeforeAnyList) {
  struct TCase {
    const char* Name;
    std::function<TdwgBuiltObject()> Build;
    std::function<void(TdwgReader&, const TdwgBuiltObject&)> Read;
  };
  // Each record states a count far beyond its bits.
  const std::vector<TCase> Cases = {
      {"line-type dashes",
       [] {
         // A line type whose dash count, 250 in the last byte, has no dash data after it.
         return BuildDWGObject(acR2000, 0x60, [](auto& f) {
           TdwgTableEntryHeader H{"X", 0};
           TableEntryHeaderFields(f, H);
           f.TV(std::string());
           f.BD(1.0);
           f.RC(uint8_t('A'));
           f.RC(uint8_t(250));
         });
       },
       [](TdwgReader& Reader, const TdwgBuiltObject& B) {
         TOne<TdwgLType, TqdDXFLineType> O(Reader);
         LoadBuiltObject(O.R, B, 0x60);
       }},
      {"block preview bytes",
       [] {
         // A block entry whose preview length is 0x7FFFFFFF bytes, about 2 GiB, after five bits, a
         // base point and two texts.
         return BuildDWGObject(acR2000, 0x64, [](auto& f) {
           TdwgTableEntryHeader H{"B", 0};
           TableEntryHeaderFields(f, H);
           for (int I = 0; I < 5; ++I) f.B(false);
           f.BD3(TFPoint{0, 0, 0});
           f.TV(std::string());
           f.RC(uint8_t(0));
           f.TV(std::string());
           f.BL(uint32_t(0x7FFFFFFF));
         });
       },
       [](TdwgReader& Reader, const TdwgBuiltObject& B) {
         TdwgBlock R(&Reader, nullptr);
         std::unique_ptr<TqdDXFEntity> Item(TdwgBlock::NewItem(&Reader, nullptr));
         R.Item = Item.get();
         LoadBuiltObject(R, B, 0x64);
       }},
      {"dictionary entries",
       [] {
         // A dictionary stating 0x7FFFFFF0 entries followed by only a bit-short and a byte.
         return BuildDWGObject(acR2000, 0x61, [](auto& f) {
           f.CommonData();
           f.BL(uint32_t(0x7FFFFFF0));
           f.BS(int16_t(1));
           f.RC(uint8_t(0));
         });
       },
       [](TdwgReader& Reader, const TdwgBuiltObject& B) {
         TOne<TdwgDictionary, TqdDXFEntity> O(Reader);
         LoadBuiltObject(O.R, B, 0x61);
       }},
      {"draw-order entries",
       [] {
         // A draw-order table stating 100000 pairs with no handles at all.
         return BuildDWGObject(acR2000, 0x62, [](auto& f) {
           f.CommonData();
           f.BL(uint32_t(100000));
         });
       },
       [](TdwgReader& Reader, const TdwgBuiltObject& B) {
         TOne<TdwgSortEntsTable, TqdDXFSortEntsTable> O(Reader);
         LoadBuiltObject(O.R, B, 0x62);
       }},
      {"multiline elements",
       [] {
         // A multiline style whose element count of 200 ends the record.
         return BuildDWGObject(acR2000, 0x63, [](auto& f) {
           f.CommonData();
           f.TV(std::string("M"));
           f.TV(std::string());
           f.BS(int16_t(0));
           f.CMC(TqdColorCAD{0, 256, {}});
           f.BD(0.0);
           f.BD(0.0);
           f.RC(uint8_t(200));
         });
       },
       [](TdwgReader& Reader, const TdwgBuiltObject& B) {
         TOne<TdwgMLStyle, TqdMLineStyle> O(Reader);
         LoadBuiltObject(O.R, B, 0x63);
       }},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TDocReader D(acR2000);
    const TdwgBuiltObject B = T.Build();
    // Each case gets a fresh document and reader, so one failing read cannot affect the next.
    EXPECT_THROW(T.Read(D.Reader, B), EReadError);
  }
}

}  // namespace
}  // namespace qd
