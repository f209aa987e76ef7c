// The DWG writer's tables, dictionaries and objects: drawings built here
// and test drawings saved and read back by our reader keep their tables;
// every written file passes the strict checks of the test support.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/qdLines.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_tables.h"
#include "dwg/DWG_writer.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgVerify.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::ReadDWGObjects;
using test::VerifyDWGFile;
using test::VerifyDWGObjects;

constexpr double FixedTime = 46370.5;

template <class T>
const T* Item(TqdDXFConverter& Doc, uint8_t Table, const std::string& Name) {
  const TqdDXFGroup* G = Doc.GetTable(Table);
  return G != nullptr ? dynamic_cast<const T*>(G->FindEntByName(Name)) : nullptr;
}

// Every table entry of A (layers, line types with elements and texts,
// text styles, dimension styles, blocks, layouts) is in B with the same
// values.
void ExpectSameTables(TqdDXFConverter& A, TqdDXFConverter& B, bool Layouts = true) {
  for (const TqdDXFEntity* E : A.GetTable(tiLayers)->GetItems()) {
    const auto* L = dynamic_cast<const TqdDXFLayer*>(E);
    if (L == nullptr || UpperAscii(L->GetName()) == "REDLINE") continue;
    SCOPED_TRACE("layer " + L->GetName());
    const auto* M = Item<TqdDXFLayer>(B, tiLayers, L->GetName());
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->GetItemFlags() & 7, L->GetItemFlags() & 7);
    EXPECT_EQ(M->GetVisibility(), L->GetVisibility());
    EXPECT_EQ(M->GetColorCAD().Color, L->GetColorCAD().Color);
    EXPECT_EQ(M->GetLineWeight(), L->GetLineWeight());
    EXPECT_EQ(IsLayerPlottable(M), IsLayerPlottable(L));
    const std::string LT = L->GetLineType() != nullptr ? UpperAscii(L->GetLineType()->GetName()) : "CONTINUOUS";
    ASSERT_NE(M->GetLineType(), nullptr);
    EXPECT_EQ(UpperAscii(M->GetLineType()->GetName()), LT);
  }
  for (const TqdDXFEntity* E : A.GetTable(tiLTypes)->GetItems()) {
    const auto* L = dynamic_cast<const TqdDXFLineType*>(E);
    if (L == nullptr) continue;
    SCOPED_TRACE("line type " + L->GetName());
    const auto* M = Item<TqdDXFLineType>(B, tiLTypes, L->GetName());
    ASSERT_NE(M, nullptr);
    const TqdLines* X = L->GetLines();
    const TqdLines* Y = M->GetLines();
    ASSERT_EQ(X == nullptr, Y == nullptr);
    if (X == nullptr) continue;
    ASSERT_EQ(X->GetElementCount(), Y->GetElementCount());
    for (int32_t I = 0; I < X->GetElementCount(); ++I) {
      EXPECT_DOUBLE_EQ(X->GetElement(I)->Length, Y->GetElement(I)->Length);
      EXPECT_EQ(X->GetElement(I)->Flags, Y->GetElement(I)->Flags);
      EXPECT_EQ(X->GetElement(I)->Text, Y->GetElement(I)->Text);
      EXPECT_NEAR(X->GetElement(I)->Rotation, Y->GetElement(I)->Rotation, 1e-9);
    }
  }
  for (const TqdDXFEntity* E : A.GetTable(tiStyles)->GetItems()) {
    const auto* S = dynamic_cast<const TqdDXFStyle*>(E);
    if (S == nullptr || (S->GetItemFlags() & TqdDXFStyle::FlagShapeFile) != 0) continue;
    SCOPED_TRACE("style " + S->GetName());
    const auto* T = Item<TqdDXFStyle>(B, tiStyles, S->GetName());
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->GetItemFlags() & 7, S->GetItemFlags() & 7);
    EXPECT_EQ(T->GetFontFile(), S->GetFontFile());
    EXPECT_DOUBLE_EQ(T->GetWidthFactor(), S->GetWidthFactor());
    EXPECT_NEAR(T->GetObliqueAngle(), S->GetObliqueAngle(), 1e-9);
    EXPECT_DOUBLE_EQ(T->GetFixedHeight(), S->GetFixedHeight());
  }
  for (const TqdDXFEntity* E : A.GetTable(tiDimStyles)->GetItems()) {
    const auto* S = dynamic_cast<const TqdDXFDimensionStyle*>(E);
    if (S == nullptr) continue;
    SCOPED_TRACE("dimension style " + S->GetName());
    const auto* T = Item<TqdDXFDimensionStyle>(B, tiDimStyles, S->GetName());
    ASSERT_NE(T, nullptr);
    const TqdDimStyle &X = S->GetVars(), &Y = T->GetVars();
    EXPECT_EQ(Y.DIMALT, X.DIMALT);
    EXPECT_DOUBLE_EQ(Y.DIMALTF, X.DIMALTF);
    EXPECT_EQ(Y.DIMPOST, X.DIMPOST);
    EXPECT_EQ(Y.DIMAPOST, X.DIMAPOST);
    EXPECT_EQ(T->GetSeparateArrows(), S->GetSeparateArrows());
    EXPECT_DOUBLE_EQ(T->GetArrowSize(), S->GetArrowSize());
    EXPECT_DOUBLE_EQ(T->GetTextHeight(), S->GetTextHeight());
    EXPECT_DOUBLE_EQ(T->GetTextGap(), S->GetTextGap());
    EXPECT_EQ(T->GetDecimals(), S->GetDecimals());
    EXPECT_EQ(T->GetDimLineWeight(), S->GetDimLineWeight());
    EXPECT_EQ(T->GetExtLineWeight(), S->GetExtLineWeight());
    EXPECT_EQ(T->GetDimLineColor().Color, S->GetDimLineColor().Color);
    const TqdDXFStyle* TS = S->GetTextStyle();
    if (TS != nullptr && T->GetTextStyle() != nullptr) {
      EXPECT_EQ(UpperAscii(T->GetTextStyle()->GetName()), UpperAscii(TS->GetName()));
    }
  }
  for (const TqdDXFEntity* E : A.GetTable(tiBlocks)->GetItems()) {
    const auto* K = dynamic_cast<const TqdDXFBlock*>(E);
    if (K == nullptr || K->IsLayoutBlock()) continue;
    SCOPED_TRACE("block " + K->GetName());
    const TqdDXFBlock* L = B.BlockByName(K->GetName());
    ASSERT_NE(L, nullptr);
    // (Entities are compared by the entity writer's tests: some kinds
    // become several records by design.)
    EXPECT_NEAR(L->GetBasePoint().X, K->GetBasePoint().X, 1e-9);
    EXPECT_NEAR(L->GetBasePoint().Y, K->GetBasePoint().Y, 1e-9);
  }
  if (!Layouts) return;
  // Paper layouts with something in them come back in order (empty ones
  // do not come back through our reader: see the report).
  std::vector<std::string> Want, Got;
  for (int32_t I = 1; I < A.GetLayoutCount(); ++I)
    if (A.GetLayout(I)->GetBlockIfAny() != nullptr && A.GetLayout(I)->GetBlockIfAny()->GetCount() > 0)
      Want.push_back(A.GetLayout(I)->GetName());
  for (int32_t I = 1; I < B.GetLayoutCount(); ++I)
    if (B.GetLayout(I)->GetBlockIfAny() != nullptr && B.GetLayout(I)->GetBlockIfAny()->GetCount() > 0)
      Got.push_back(B.GetLayout(I)->GetName());
  EXPECT_EQ(Got, Want);
}

// ---------------------------------------------------------------- a drawing built here

struct TBuilt {
  TqdDWGImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();

  TBuilt() {
    auto* Dashed = dynamic_cast<TqdDXFLineType*>(Doc.FindOrAddTableItem("GAS_LINE", tiLTypes));
    const auto Element = [&](double Length, uint8_t Flags, const std::string& Text) {
      auto E = std::make_unique<TqdLTypeElement>();
      E->Length = Length;
      E->Flags = Flags;
      E->Text = Text;
      E->Scale = 0.1;
      E->Rotation = 30.0;
      Dashed->GetLines()->AddElementRecord(std::move(E));
    };
    Element(0.5, 0, "");
    Element(-0.2, 2, "GAS");
    Element(0.5, 0, "");
    Element(-0.2, 2, "HOT");  // a second text: every text is kept
    auto* Walls = dynamic_cast<TqdDXFLayer*>(Doc.FindOrAddTableItem("Walls", tiLayers));
    Walls->SetFrozen(true);
    Walls->SetLocked(true);
    Walls->SetLineWeight(0.5);
    Walls->SetLineType(Dashed);
    TqdColorCAD Green{};
    MakeColorCAD(0, 3, Green);
    Walls->SetColorCAD(Green);
    auto* Hidden = dynamic_cast<TqdDXFLayer*>(Doc.FindOrAddTableItem("Hidden", tiLayers));
    Hidden->SetVisibility(false);
    Hidden->SetItemFlags(uint8_t(Hidden->GetItemFlags() | 2));  // frozen in new viewports
    Hidden->SetPlottable(0);
    auto* Vertical = dynamic_cast<TqdDXFStyle*>(Doc.FindOrAddTableItem("Vertical", tiStyles));
    Vertical->SetItemFlags(TqdDXFStyle::FlagVertical);
    Vertical->SetObliqueAngle(15.0);
    Vertical->SetWidthFactor(0.8);
    Vertical->SetFontFile("txt.shx");
    auto* Iso = dynamic_cast<TqdDXFDimensionStyle*>(Doc.FindOrAddTableItem("ISO-25", tiDimStyles));
    Iso->GetVars().DIMALT = 1;
    Iso->GetVars().DIMALTF = 25.4;
    Iso->GetVars().DIMPOST = "<> mm";
    Iso->GetVars().DIMAPOST = "[]\"";
    Iso->SetSeparateArrows(true);
    Iso->SetArrowSize(2.5);
    Iso->SetTextHeight(2.5);
    Iso->SetDimLineWeight(LineWeightByBlock);
    Iso->SetTextStyle(Vertical);
    for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I) Doc.GetLayout(I)->GetBlock();
    auto* Block = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("DOOR", tiBlocks));
    Block->SetBasePoint(TFPoint{1, 2, 0});
  }
};

TEST(DWGWriterTables, ABuiltDrawingKeepsItsTables) {
  TBuilt B;
  const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});
  EXPECT_EQ(VerifyDWGObjects(F), std::vector<std::string>{});
  const auto Back = test::LoadDWGBytes(F);
  TqdDXFConverter& Doc = *Back->GetConverter();
  // The empty paper layout of a drawing built here does not come back
  // through our reader (see the structure test for what the file holds).
  ExpectSameTables(B.Doc, Doc, false);
  // The values the faults lost: locked and frozen-in-new-viewports apart,
  // the vertical flag, both line-type texts, the dimension style's kept
  // variables.
  const auto* Walls = Item<TqdDXFLayer>(Doc, tiLayers, "Walls");
  ASSERT_NE(Walls, nullptr);
  EXPECT_TRUE(Walls->GetLocked());
  EXPECT_EQ(Walls->GetItemFlags() & 2, 0);
  EXPECT_EQ(Item<TqdDXFLayer>(Doc, tiLayers, "Hidden")->GetItemFlags() & 6, 2);
  EXPECT_EQ(Item<TqdDXFStyle>(Doc, tiStyles, "Vertical")->GetItemFlags() & TqdDXFStyle::FlagVertical,
            TqdDXFStyle::FlagVertical);
  const TqdLines* Gas = Item<TqdDXFLineType>(Doc, tiLTypes, "GAS_LINE")->GetLines();
  EXPECT_EQ(Gas->GetElement(1)->Text, "GAS");
  EXPECT_EQ(Gas->GetElement(3)->Text, "HOT");
  const auto* Iso = Item<TqdDXFDimensionStyle>(Doc, tiDimStyles, "ISO-25");
  EXPECT_EQ(Iso->GetVars().DIMPOST, "<> mm");
  EXPECT_DOUBLE_EQ(Iso->GetVars().DIMALTF, 25.4);
  EXPECT_EQ(Iso->GetDimLineWeight(), LineWeightByBlock);
}

TEST(DWGWriterTables, TheFileHoldsWhatItsReadersNeed) {
  // A drawing without paper layout: the file still has a paper-space
  // record and "Layout1", layer "0" leads its control, the scale list has
  // its 33 entries and the variable dictionary its three.
  TBuilt B;
  const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
  const std::vector<test::TDWGObjectInfo> Objects = ReadDWGObjects(F);
  TqdCADtoDWG W(&B.Image);
  W.Clock = [] { return FixedTime; };
  TMemoryStream S;
  W.SaveToStream(S);
  std::map<uint64_t, const test::TDWGObjectInfo*> ByHandle;
  for (const auto& O : Objects) ByHandle[O.Handle] = &O;
  const auto Listed = [&](uint64_t Dictionary) {
    std::vector<uint64_t> R;
    for (const auto& [Code, H] : ByHandle.at(Dictionary)->Refs)
      if (Code == 2) R.push_back(H);
    return R;
  };
  const auto DictOf = [&](const char* Name) { return W.GetCreatedElements()[W.GetCreatedElements().FindByCode(dwgCodeDictionary, Name)].Handle; };
  EXPECT_EQ(Listed(DictOf("ACAD_SCALELIST")).size(), 33u);
  EXPECT_EQ(Listed(DictOf("AcDbVariableDictionary")).size(), 3u);
  // Eleven dictionaries, no empty entry.
  const std::vector<uint64_t> Root = Listed(DictOf("DICTIONARY (NAMED OBJECTS)"));
  EXPECT_EQ(Root.size(), 10u);  // "ACAD_IMAGE_VARS" needs raster variables
  for (const uint64_t H : Root) EXPECT_NE(H, 0u);
  const std::vector<uint64_t> Layouts = Listed(DictOf("ACAD_LAYOUT"));
  ASSERT_EQ(Layouts.size(), 2u);
  EXPECT_EQ(ByHandle.at(Layouts[1])->Type, ByHandle.at(Layouts[0])->Type);
  int32_t BlockRecords = 0;
  for (const auto& O : Objects) BlockRecords += O.Type == 49;
  EXPECT_EQ(BlockRecords, 4);  // model, paper, an arrow block and DOOR
  // Layer "0" leads the layer control's entries, though the table lists
  // it after "Walls" and "Hidden".
  const auto Back = test::LoadDWGBytes(F);
  const auto* Zero = Item<TqdDXFLayer>(*B.Image.GetConverter(), tiLayers, "0");
  ASSERT_NE(Zero, nullptr);
  EXPECT_GT(B.Doc.GetTable(tiLayers)->IndexOfEntity(Zero), 0);
  const auto* ZeroBack = Item<TqdDXFLayer>(*Back->GetConverter(), tiLayers, "0");
  ASSERT_NE(ZeroBack, nullptr);
  if (Zero->GetHandle() != 0) {
    EXPECT_EQ(ZeroBack->GetHandle(), Zero->GetHandle());
  }
  int32_t Controls = 0;
  for (const auto& O : Objects) {
    if (O.Type != dwgCodeLayerControl) continue;
    ++Controls;
    uint64_t First = 0;
    for (const auto& [Code, H] : O.Refs)
      if (Code == 2 && First == 0) First = H;
    EXPECT_EQ(First, ZeroBack->GetHandle());
  }
  EXPECT_EQ(Controls, 1);
}

TEST(DWGWriterTables, TheRedlineLayerIsWrittenOnlyWhenUsed) {
  for (const bool Used : {false, true}) {
    SCOPED_TRACE(Used);
    TBuilt B;
    auto* Redline = dynamic_cast<TqdDXFLayer*>(B.Doc.FindOrAddTableItem("REDLINE", tiLayers));
    ASSERT_NE(Redline, nullptr);
    if (Used) {
      auto Line = std::make_unique<TqdDXFLine>();
      Line->SetLayer(Redline);
      ASSERT_GE(B.Doc.GetLayout(0)->GetBlock()->AddEntity(std::move(Line)), 0);
    }
    const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
    // No entity names a layer the file lacks.
    EXPECT_EQ(VerifyDWGObjects(F), std::vector<std::string>{});
    const auto Back = test::LoadDWGBytes(F);
    EXPECT_EQ(Item<TqdDXFLayer>(*Back->GetConverter(), tiLayers, "REDLINE") != nullptr, Used);
  }
}

TEST(DWGWriterTables, ASecondPaperLayoutWithoutABlockGetsARecordItsLayoutNames) {
  // Layout1 (the paper layout the writer writes as *PAPER_SPACE) and a
  // Layout2 that has never had a block: the writer gives Layout2 a block
  // record of its own, and the LAYOUT object must name that record.
  TBuilt B;
  auto* Second = new TqdDXFLayout();
  Second->SetName("Layout2");
  B.Doc.AppendLayout(Second);
  ASSERT_EQ(B.Doc.GetLayoutCount(), 3);
  ASSERT_EQ(Second->GetBlockIfAny(), nullptr);
  const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});
  EXPECT_EQ(VerifyDWGObjects(F), std::vector<std::string>{});
  // The document gains no block.
  EXPECT_EQ(Second->GetBlockIfAny(), nullptr);
  const std::vector<test::TDWGObjectInfo> Objects = ReadDWGObjects(F);
  std::map<uint64_t, const test::TDWGObjectInfo*> ByHandle;
  for (const auto& O : Objects) ByHandle[O.Handle] = &O;
  // Each LAYOUT (a class object whose references are: itself, owner,
  // reactor, extension dictionary, block record, ...) and its block record
  // name each other.
  int32_t Layouts = 0;
  for (const auto& O : Objects) {
    if (O.Type < 500 || O.Refs.size() < 5) continue;
    const auto Record = ByHandle.find(O.Refs[4].second);
    if (Record == ByHandle.end() || Record->second->Type != 49) continue;
    ++Layouts;
    // The block record's last reference is its layout.
    ASSERT_FALSE(Record->second->Refs.empty());
    EXPECT_EQ(Record->second->Refs.back().second, O.Handle);
  }
  EXPECT_EQ(Layouts, 3);
  // Our reader opens it.
  EXPECT_NO_THROW(test::LoadDWGBytes(F));
}

TEST(DWGWriterTables, EveryImageDefinitionAnImageNamesIsWrittenOnce) {
  // One image whose definition is in the IMAGEDEFS table, and two that
  // share a definition the image keeps for itself (made outside any
  // table): each IMAGE names a definition the file holds.
  TBuilt B;
  TqdDXFBlock* Model = B.Doc.GetLayout(0)->GetBlock();
  auto InTable = std::make_unique<TqdDXFImageDef>();
  InTable->SetFileName("in-table.png");
  TqdDXFImageDef* InTablePtr = InTable.get();
  B.Doc.Loads(InTablePtr);
  B.Doc.GetTable(tiImageDefs)->AddEntity(std::move(InTable));
  TqdDXFImageDef Outside;
  Outside.SetFileName("outside.png");
  int32_t X = 0;
  for (TqdDXFImageDef* Def : {InTablePtr, &Outside, &Outside}) {
    auto I = std::make_unique<TqdDXFImageEnt>();
    I->SetImageDef(Def);
    I->SetPoint(TFPoint{double(10 * X++), 0, 0});
    I->SetUVector(TFPoint{0.5, 0, 0});
    I->SetVVector(TFPoint{0, 0.5, 0});
    I->SetImageSize(TFPoint{16, 8, 0});
    B.Doc.Loads(I.get());
    ASSERT_GE(Model->AddEntity(std::move(I)), 0);
  }
  const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});
  // Every reference names an object of the file.
  EXPECT_EQ(VerifyDWGObjects(F), std::vector<std::string>{});
  // Each definition once.
  std::map<uint64_t, int32_t> Written;
  for (const auto& O : ReadDWGObjects(F)) ++Written[O.Handle];
  for (const auto& [H, N] : Written) EXPECT_EQ(N, 1) << std::hex << H;
  // Read back, every image keeps its file.
  const auto Back = test::LoadDWGBytes(F);
  std::vector<std::string> Files;
  for (const TqdDXFEntity* E : Back->GetConverter()->GetLayout(0)->GetBlock()->GetItems())
    if (const auto* I = dynamic_cast<const TqdDXFImageEnt*>(E))
      Files.push_back(I->GetImageDef() != nullptr ? I->GetImageDef()->GetFileName() : std::string("(none)"));
  EXPECT_EQ(Files, (std::vector<std::string>{"in-table.png", "outside.png", "outside.png"}));
  // The document gained no definition.
  EXPECT_EQ(B.Doc.GetTable(tiImageDefs)->GetCount(), 1);
}

// ---------------------------------------------------------------- test drawings

class DWGWriterTestFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(DWGWriterTestFiles, KeepTheirTablesAndPassEveryCheck) {
  TMemoryStream Source(test::ReadDWGTestFile(GetParam()));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  TqdDXFConverter& Doc = *Image.GetConverter();
  const uint64_t Seed = Doc.GetHandleSeed();
  const std::vector<uint8_t> F = test::SaveAsR2000(Image);
  EXPECT_EQ(Doc.GetHandleSeed(), Seed);
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});
  EXPECT_EQ(VerifyDWGObjects(F), std::vector<std::string>{});
  const auto Back = test::LoadDWGBytes(F);
  ExpectSameTables(Doc, *Back->GetConverter());
  // A second round changes nothing in the tables either.
  const auto Again = test::LoadDWGBytes(test::SaveAsR2000(*Back));
  ExpectSameTables(*Back->GetConverter(), *Again->GetConverter());
}

INSTANTIATE_TEST_SUITE_P(Files, DWGWriterTestFiles,
                         ::testing::Values("2000/entities-2d.dwg", "example_2000.dwg", "2000/Text.dwg"));

// The stored records of type Type in File, decoded by the reader's
// declaration Fields(visitor, record) (the extended data skipped first).
template <class TRecord, class FFields>
std::vector<TRecord> StoredRecords(const std::vector<uint8_t>& File, uint16_t Type, FFields&& Fields) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Source(File);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.ReadHeader();
  std::vector<TRecord> Out;
  for (const auto& O : ReadDWGObjects(File)) {
    if (O.Type != Type) continue;
    TdwgCursor M = MakeCursor(File.data(), File.size(), uint64_t(O.Offset) * 8);
    const uint32_t Size = ReadMS(M);
    TdwgCursor C = MakeCursor(File.data() + M.Pos / 8, Size, 0);
    ReadBS(C);
    ReadRL(C);
    ReadHandleRef(C, 0);
    for (int16_t L = ReadBS(C); L != 0; L = ReadBS(C)) {
      ReadHandleRef(C, 0);
      SkipBits(C, uint64_t(L) * 8);
    }
    TdwgObject Holder(&Reader);
    Holder.Handle = O.Handle;
    TdwgFieldReader f(C, Holder);
    TRecord R;
    Fields(f, R);
    Out.push_back(std::move(R));
  }
  return Out;
}

TEST(DWGWriterTables, TheStandardDimensionStyleMadeFromTheHeaderDrawsTextsLevelAndEveryLine) {
  // A drawing without a "STANDARD" dimension style: the file's STANDARD is
  // the header's variables with DIMTIH and DIMTOH set and DIMSE1, DIMSE2,
  // DIMCEN, DIMSD1 and DIMSD2 cleared, whatever the header says.
  TBuilt B;
  ASSERT_EQ(Item<TqdDXFDimensionStyle>(B.Doc, tiDimStyles, "STANDARD"), nullptr);
  TqdDimStyle& H = B.Doc.GetHeadVars()->DimStyle;
  H.DIMTIH = H.DIMTOH = 0;
  H.DIMSE1 = H.DIMSE2 = H.DIMSD1 = H.DIMSD2 = 1;
  H.DIMCEN = 2.5;
  H.DIMASZ = 3.75;  // kept from the header
  const std::vector<uint8_t> F = test::SaveAsR2000(B.Image);
  std::vector<TdwgDimStyleRecord> Standard;
  for (const TdwgDimStyleRecord& D : StoredRecords<TdwgDimStyleRecord>(
           F, dwgCodeDimStyle, [](TdwgFieldReader& f, TdwgDimStyleRecord& X) { DimStyleFields(f, X); }))
    if (D.Header.Name == "STANDARD") Standard.push_back(D);
  ASSERT_EQ(Standard.size(), 1u);
  const TdwgDimStyleRecord& S = Standard[0];
  EXPECT_TRUE(S.DIMTIH);
  EXPECT_TRUE(S.DIMTOH);
  EXPECT_FALSE(S.DIMSE1);
  EXPECT_FALSE(S.DIMSE2);
  EXPECT_FALSE(S.DIMSD1);
  EXPECT_FALSE(S.DIMSD2);
  EXPECT_EQ(S.DIMCEN, 0.0);
  EXPECT_EQ(S.DIMASZ, 3.75);
  // The document keeps its header and gains no style.
  EXPECT_EQ(H.DIMCEN, 2.5);
  EXPECT_EQ(Item<TqdDXFDimensionStyle>(B.Doc, tiDimStyles, "STANDARD"), nullptr);
}

TEST(DWGWriterTables, Example2000KeepsItsFrozenLockedLayerAndIsoStyle) {
  TMemoryStream Source(test::ReadDWGTestFile("example_2000.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  const std::vector<uint8_t> F = test::SaveAsR2000(Image);
  // The stored values, as in the source: a layer frozen, locked and
  // plotted with the default weight (0x3F9); "ISO-25" with DIMLWD -2.
  const auto Values = [](const std::vector<uint8_t>& File) {
    std::map<std::string, uint16_t> R;
    for (const TdwgLayerRecord& L : StoredRecords<TdwgLayerRecord>(
             File, dwgCodeLayer, [](TdwgFieldReader& f, TdwgLayerRecord& X) { LayerFields(f, X); }))
      R[L.Header.Name] = L.Values;
    return R;
  };
  const std::map<std::string, uint16_t> Written = Values(F);
  EXPECT_EQ(Written, Values(test::ReadDWGTestFile("example_2000.dwg")));
  bool Found = false;
  for (const auto& [Name, V] : Written) Found = Found || V == 0x3F9;
  EXPECT_TRUE(Found);
  bool StoredIso = false;
  for (const TdwgDimStyleRecord& D : StoredRecords<TdwgDimStyleRecord>(
           F, dwgCodeDimStyle, [](TdwgFieldReader& f, TdwgDimStyleRecord& X) { DimStyleFields(f, X); }))
    if (D.Header.Name == "ISO-25") {
      StoredIso = true;
      EXPECT_EQ(D.DIMLWD, -2);
    }
  EXPECT_TRUE(StoredIso);
  const auto Back = test::LoadDWGBytes(F);
  bool FrozenLocked = false;
  for (const TqdDXFEntity* E : Back->GetConverter()->GetTable(tiLayers)->GetItems())
    if (const auto* L = dynamic_cast<const TqdDXFLayer*>(E))
      FrozenLocked = FrozenLocked || (IsLayerFrozen(L) && L->GetLocked() && (L->GetItemFlags() & 2) == 0);
  EXPECT_TRUE(FrozenLocked);
  const auto* Iso = Item<TqdDXFDimensionStyle>(*Back->GetConverter(), tiDimStyles, "ISO-25");
  ASSERT_NE(Iso, nullptr);
  EXPECT_EQ(TqdCADtoDWG(&Image).ConvertLineWeight(false, Iso->GetDimLineWeight()), -2);
}

TEST(DWGWriterTables, GdalOpensTheWrittenFile) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  TMemoryStream Source(test::ReadDWGTestFile("example_2000.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer";
  std::filesystem::create_directories(Dir);
  int Status = -1;
  const std::string Output =
      test::OgrinfoOf((Dir / "example_2000_tables.dwg").string(), test::SaveAsR2000(Image), "-al -so", &Status);
  EXPECT_EQ(Status, 0) << Output;
  EXPECT_EQ(Output.find("File is corrupted"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Feature Count"), std::string::npos) << Output;
}

// ---------------------------------------------------------------- failures

TEST(DWGWriterTables, TwoTableEntriesWithOneHandleFailAndLeaveTheFileAlone) {
  TBuilt B;
  auto* Walls = B.Doc.FindOrAddTableItem("Walls", tiLayers);
  auto* Hidden = B.Doc.FindOrAddTableItem("Hidden", tiLayers);
  uint64_t H = 0;
  B.Doc.CheckHandle(H);
  Walls->SetHandle(H);
  Hidden->SetHandle(H);
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_kept";
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  const std::string Path = (Dir / "kept.dwg").string();
  {
    std::ofstream Out(Path, std::ios::binary);
    Out << "the old content";
  }
  const uint64_t Seed = B.Doc.GetHandleSeed();
  TqdCADtoDWG W(&B.Image);
  EXPECT_THROW(W.SaveToFile(Path), EDWGExportError);
  std::ifstream In(Path, std::ios::binary);
  const std::string Kept((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Kept, "the old content");
  EXPECT_EQ(B.Doc.GetHandleSeed(), Seed);
  EXPECT_EQ(Walls->GetHandle(), H);
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace qd
