// The drawing document: tables, lookups, handles, loading, layouts, users.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/DXFConv.h"
#include "document/DXFConv_dimension.h"
#include "foundation/qdFunction.h"
#include "fonts/SHX.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

// A minimal line-typed entity whose box is fixed when it is built. The tests use it to make blocks
// and layouts non-empty, and to carry an elevation in the box's Z that sorting and ZTags read
// back.
class TBoxEntity : public TqdDXFObjectEntityLineType {
public:
  explicit TBoxEntity(const TFRect& B) : Box(B) {}
  // Returns the stored box unchanged, so the Z passed to MakeFRect is exactly what elevation
  // sorting and ZTags see.
  TFRect GetBox() const override { return Box; }
  TqdEntType GetEntType() const override { return ceLine; }
  TFRect Box;
};

// Parameters with a first field of 1 and a file name. Documents created with them report
// HasEntityList(), and while such a document is loading, the handles of registered objects stay 0
// until loading ends.
TqdConverterParams Deferred() { return TqdConverterParams{1, "drawing.dwg"}; }

// Collects the names of a group's children in index order. A null group gives an empty vector,
// because the loop condition tests Group before it calls GetCount.
std::vector<std::string> NamesOf(const TqdDXFEntity* Group) {
  std::vector<std::string> R;
  for (int32_t I = 0; Group != nullptr && I < Group->GetCount(); ++I) R.push_back(Group->GetEntity(I)->GetName());
  return R;
}

// ---------------------------------------------------------------- a new document

TEST(Document, ANewDocumentHoldsItsSectionsAndTwoLayoutsOnly) {
  // Create hands back a reference that already holds the single use counted by GetUsageCount.
  TqdConverterRef Doc = TqdConverterRef::Create();
  EXPECT_EQ(Doc->GetUsageCount(), 1);
  EXPECT_EQ(Doc->GetStatus(), stIdle);
  EXPECT_EQ(Doc->GetHandleSeed(), 0u);
  EXPECT_FALSE(Doc->HasEntityList());
  struct Case {
    uint8_t Index;
    const char* Name;
    const TClassInfo* Class;
  };
  // The five slots a new document fills by itself, each with the description and class it must
  // have. The layouts slot is a plain group described as "GROUP".
  const Case Present[] = {
      {tiTables, "TABLES", &TqdDXFSection::StaticClassInfo()},
      {tiBlocks, "BLOCKS", &TqdDXFSection::StaticClassInfo()},
      {tiMLineStyles, "MLINESTYLES", &TqdDXFTable::StaticClassInfo()},
      {tiImageDefs, "IMAGEDEFS", &TqdDXFTable::StaticClassInfo()},
      {tiLayouts, "GROUP", &TqdDXFGroup::StaticClassInfo()},
  };
  // Every present slot points back to this document and still has handle 0, since the handle seed
  // is 0 and nothing has been registered yet.
  for (const Case& C : Present) {
    TqdDXFGroup* T = Doc->GetTable(C.Index);
    ASSERT_NE(T, nullptr) << C.Name;
    EXPECT_EQ(T->GetDescription(), C.Name);
    EXPECT_TRUE(T->IsClass(*C.Class)) << C.Name;
    EXPECT_EQ(T->GetConverter(), Doc.Get());
    EXPECT_EQ(T->GetHandle(), 0u);
  }
  // The symbol tables are absent until a lookup or CreateDefaultTables asks for them.
  for (uint8_t I : {tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlockRecords, tiVPorts, tiTableStyles})
    EXPECT_EQ(Doc->GetTable(I), nullptr) << int(I);
  EXPECT_EQ(NamesOf(Doc->GetTable(tiLayouts)), (std::vector<std::string>{"Model", "Layout1"}));
  // Indices below zero or at the count give null rather than failing.
  EXPECT_EQ(Doc->GetLayout(-1), nullptr);
  EXPECT_EQ(Doc->GetLayout(Doc->GetLayoutCount()), nullptr);
  EXPECT_EQ(Doc->GetFileName(), "");
  EXPECT_EQ(Doc->GetSections()->GetDescription(), "SECTIONS");
  EXPECT_EQ(Doc->GetSections()->GetCount(), 0);
  // Header variable defaults: the current layer is "0", the line type scale is 1, and the standard
  // dimension style uses 4 decimals.
  EXPECT_EQ(Doc->GetHeadVars()->CLAYER, "0");
  EXPECT_EQ(Doc->GetHeadVars()->LTSCALE, 1.0);
  EXPECT_EQ(Doc->GetHeadVars()->DimStyle.DIMDEC, 4);
  // The default part counts that later settings fall back to (see
  // PartsCountsTakeTheDefaultsForOneOrLess).
  EXPECT_EQ(Doc->GetCircleParts(), 48);
  EXPECT_EQ(Doc->GetSplineParts(), 24);
  EXPECT_TRUE(Doc->GetYAxisUp());
  // The 13 tables as children, in index order.
  std::unique_ptr<std::vector<void*>> Children = Doc->GetChildren();
  // One child per table index, 13 in all, including null entries for absent tables. Index 0 is the
  // tables section and index 11 is the layouts group, while index 3 belongs to a table a new
  // document lacks.
  ASSERT_EQ(Children->size(), 13u);
  EXPECT_EQ((*Children)[0], Doc->GetTable(tiTables));
  EXPECT_EQ((*Children)[3], nullptr);
  EXPECT_EQ((*Children)[11], Doc->GetTable(tiLayouts));
  std::string T;
  Doc->GetTypeName(T);
  EXPECT_EQ(T, "Drawing");
}

// CreateDefaultTables makes the six tables from LTYPE to VPORT in index order. They take handles 1
// to 6, so LTYPE gets 1, VPORT gets 6, and the seed ends at 6.
TEST(Document, CreateDefaultTablesGivesHandlesFromOne) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  const char* Names[] = {"LTYPE", "LAYER", "STYLE", "DIMSTYLE", "BLOCK_RECORD", "VPORT"};
  for (uint8_t I = tiLTypes; I <= tiVPorts; ++I) {
    TqdDXFGroup* T = Doc->GetTable(I);
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->GetDescription(), Names[I - tiLTypes]);
    EXPECT_EQ(T->GetHandle(), uint64_t(I - tiLTypes + 1));
    // Each new table is also filed under the TABLES section by its description, so it can be found
    // there by name.
    EXPECT_EQ(Doc->GetTable(tiTables)->FindEntByName(Names[I - tiLTypes]), T);
  }
  // The BLOCK_RECORD slot gets the dedicated block records class, not a plain table.
  EXPECT_TRUE(Doc->GetTable(tiBlockRecords)->Is<TqdDXFBlockRecords>());
  EXPECT_EQ(NamesOf(Doc->GetSections()), (std::vector<std::string>{"TABLES", "BLOCKS"}));
  Doc->AttachSections();  // once only
  // The count is still 2 after AttachSections, so attaching does not file TABLES and BLOCKS a
  // second time.
  EXPECT_EQ(Doc->GetSections()->GetCount(), 2);
  EXPECT_EQ(Doc->GetHandleSeed(), 6u);
}

TEST(Document, EnsureDefaultsMakesTheDefaultObjectsInOrder) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->EnsureDefaults();
  struct Case {
    uint8_t Table;
    const char* Item;  // nullptr: the table itself
    uint64_t Handle;
  };
  // The handles given in order. Handle 9 and handles 11 to 14 go to objects not listed here,
  // namely those made while the standard dimension style loads.
  const Case Cases[] = {
      {tiLTypes, nullptr, 1},       {tiLTypes, "BYLAYER", 2},     {tiLTypes, "BYBLOCK", 3},
      {tiLTypes, "CONTINUOUS", 4},  {tiStyles, nullptr, 5},       {tiStyles, "STANDARD", 6},
      {tiDimStyles, nullptr, 7},    {tiDimStyles, "STANDARD", 8}, {tiLayers, nullptr, 10},
      {tiBlockRecords, nullptr, 15}, {tiVPorts, nullptr, 16},
  };
  // Loading the standard dimension style makes its arrow block
  // "_CLOSEDFILLED" (with its pieces and their layer "0") in between.
  for (const Case& C : Cases) {
    TqdDXFGroup* T = Doc->GetTable(C.Table);
    ASSERT_NE(T, nullptr);
    const TqdDXFEntity* E = C.Item != nullptr ? T->FindEntByName(C.Item) : T;
    ASSERT_NE(E, nullptr) << (C.Item != nullptr ? C.Item : "table");
    EXPECT_EQ(E->GetHandle(), C.Handle) << T->GetDescription() << " " << (C.Item != nullptr ? C.Item : "");
  }
  // Three line types (BYLAYER, BYBLOCK, CONTINUOUS), although LTYPE took four handles, because the
  // table itself took handle 1.
  EXPECT_EQ(Doc->GetTableCount(tiLTypes), 3);
  EXPECT_EQ(Doc->GetTableCount(tiLayers), 1);
  ASSERT_NE(Doc->BlockByName("_CLOSEDFILLED"), nullptr);
  // The dimension style got its text style, the empty paper layout went.
  auto* DS = Doc->DimStyleByName("standard");
  ASSERT_NE(DS, nullptr);
  EXPECT_EQ(DS->GetTextStyle(), Doc->StyleByName("STANDARD"));
  // The empty Layout1 was removed, leaving only the model layout.
  EXPECT_EQ(Doc->GetLayoutCount(), 1);
  EXPECT_EQ(Doc->GetModelLayout()->GetName(), "Model");
  EXPECT_EQ(Doc->GetHandleSeed(), 16u);

  // Once more: everything exists, nothing new.
  Doc->EnsureDefaults();
  // A second call creates nothing, so the seed stays at 16.
  EXPECT_EQ(Doc->GetHandleSeed(), 16u);
}

TEST(Document, EnsureDefaultsGivesLayersTheContinuousLineTypeAndKeepsAFilledPaperLayout) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // Layer "0" is created before the defaults, so the check that follows shows that EnsureDefaults
  // also fixes the line type of layers that already exist.
  TqdDXFLayer* L = Doc->LayerByName("0");
  // Layout index 1 is Layout1. Giving it an entity keeps it from being removed as empty.
  Doc->GetLayout(1)->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
  Doc->EnsureDefaults();
  EXPECT_EQ(L->GetLineType(), Doc->LineTypeByName("CONTINUOUS"));
  EXPECT_EQ(Doc->GetLayoutCount(), 2);
}

// ---------------------------------------------------------------- lookups

TEST(Document, LookupsByNameCreateOnlyWhatTheyMay) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // Layers are created when absent, and found in any case.
  TqdDXFLayer* L0 = Doc->LayerByName("0");
  ASSERT_NE(L0, nullptr);
  EXPECT_EQ(Doc->GetTable(tiTables)->FindEntByName("LAYER"), Doc->GetTable(tiLayers));
  EXPECT_EQ(Doc->LayerByName("0"), L0);
  TqdDXFLayer* L1 = Doc->LayerByName("LAYER1");
  // Layer lookup ignores case: "layer1" finds the layer made as "LAYER1".
  EXPECT_EQ(Doc->LayerByName("layer1"), L1);
  EXPECT_EQ(L1->GetName(), "LAYER1");
  EXPECT_EQ(Doc->GetTableCount(tiLayers), 2);
  // Layer 0 comes first, so the second layer made sits at index 1 and index 2 is past the end.
  EXPECT_EQ(Doc->GetLayer(1), L1);
  EXPECT_EQ(Doc->GetLayer(2), nullptr);

  // Line types are not created, with or without LTYPE.
  EXPECT_EQ(Doc->LineTypeByName("DASHED"), nullptr);
  // Looking up a line type did not even create the LTYPE table.
  EXPECT_EQ(Doc->GetTable(tiLTypes), nullptr);
  Doc->EnsureDefaults();
  const int32_t LineTypes = Doc->GetTableCount(tiLTypes);
  EXPECT_EQ(Doc->LineTypeByName("DASHED"), nullptr);
  EXPECT_EQ(Doc->GetTableCount(tiLTypes), LineTypes);
  // CONTINUOUS is found case-insensitively at index 2, after BYLAYER and BYBLOCK.
  EXPECT_EQ(Doc->LineTypeByName("continuous"), Doc->GetLineType(2));

  // Text styles: upper-cased, "" is STANDARD.
  TqdDXFStyle* S = Doc->StyleByName("standard");
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetName(), "STANDARD");
  EXPECT_EQ(Doc->StyleByName(""), S);
  TqdDXFStyle* Roman = Doc->StyleByName("Roman");
  EXPECT_EQ(Roman->GetName(), "ROMAN");
  // ROMAN is made on demand and placed after STANDARD, at index 1.
  EXPECT_EQ(Doc->GetStyle(1), Roman);

  // Dimension styles are created; blocks and layouts are not.
  TqdDXFDimensionStyle* D = Doc->DimStyleByName("Arch");
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(Doc->DimStyleByName("ARCH"), D);
  EXPECT_EQ(Doc->BlockByName("Door"), nullptr);
  EXPECT_EQ(Doc->LayoutByName("Sheet"), nullptr);
  // Layout lookup ignores case, but it never creates a layout.
  EXPECT_EQ(Doc->LayoutByName("model"), Doc->GetModelLayout());
}

TEST(Document, ABlockRecordCannotBeCreatedByName) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->EnsureDefaults();
  // Blocks and block records are counted before the failing call, to show that it adds nothing to
  // either table.
  const int32_t Blocks = Doc->GetTableCount(tiBlocks);
  try {
    Doc->BlockRecordByName("Door");
    FAIL() << "a block record was created directly";
  } catch (const Exception& E) {
    // The exception text is checked exactly.
    EXPECT_STREQ(E.what(), "Cannot create TqdDXFBlockRecord directly");
  }
  EXPECT_EQ(Doc->GetTableCount(tiBlocks), Blocks);
  EXPECT_EQ(Doc->GetTableCount(tiBlockRecords), Blocks);
  // An existing block's record is found through its block.
  auto* B = static_cast<TqdDXFBlock*>(
      Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "Door"));
  // A block made through FindOrAddChild brings its own record, which is then found by the
  // upper-cased block name.
  EXPECT_EQ(Doc->BlockRecordByName("DOOR"), B->GetBlockRecord());
  Doc->Loads(B);
  // Once the block is loaded, its record handle leads back to the record's name, upper-cased. An
  // unknown handle gives an empty string.
  EXPECT_EQ(Doc->GetBlockRecordName(B->GetBlockRecord()->GetHandle()), "DOOR");
  EXPECT_EQ(Doc->GetBlockRecordName(0xDEAD), "");
}

TEST(Document, SetTableTakesOnlyTheRightClasses) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFGroup NotATable;
  TqdDXFTable NotASection;
  // The layers slot takes only tables. A plain group is rejected with EInvalidCast and leaves the
  // slot empty.
  EXPECT_THROW(Doc->SetTable(tiLayers, &NotATable), EInvalidCast);
  EXPECT_EQ(Doc->GetTable(tiLayers), nullptr);
  TqdDXFGroup* Tables = Doc->GetTable(tiTables);
  // The TABLES slot takes only sections. A rejected table leaves the existing section in place.
  EXPECT_THROW(Doc->SetTable(tiTables, &NotASection), EInvalidCast);
  EXPECT_EQ(Doc->GetTable(tiTables), Tables);
  // Ignored slots.
  Doc->SetTable(tiLayouts, &NotATable);
  Doc->SetTable(tiMLineStyles, &NotASection);
  EXPECT_NE(Doc->GetTable(tiLayouts), &NotATable);
  EXPECT_NE(Doc->GetTable(tiMLineStyles), &NotASection);
  // The index is masked with 0x7F.
  Doc->LayerByName("X");
  // With the top bit set, the index still reads the layers slot. For 200, 0xC8 masked to 0x48 is
  // 72, which is beyond the 13 slots, so the result is null.
  EXPECT_EQ(Doc->GetTable(0x80 | tiLayers), Doc->GetTable(tiLayers));
  EXPECT_EQ(Doc->GetTable(200), nullptr);
}

TEST(Document, FindOrAddChildNotifiesAndFreesWhatTheParentRefuses) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  std::vector<std::string> Made;
  // The callback fires once for each object the document creates, recording class names in
  // creation order.
  Doc->OnEntityCreated = [&](TqdDXFEntity* E) { Made.push_back(E->GetClassInfo().Name); };
  Doc->LayerByName("Walls");
  // Asking for one layer in a new document creates the LAYER table first and the layer second.
  EXPECT_EQ(Made, (std::vector<std::string>{"TqdDXFTable", "TqdDXFLayer"}));

  TqdDXFTable* Layers = static_cast<TqdDXFTable*>(Doc->GetTable(tiLayers));
  // A layers table refuses a sequence end. FindOrAddChild returns null, and the table keeps its
  // single child.
  EXPECT_EQ(Doc->FindOrAddChild(Layers, TqdDXFSeqend::StaticClassInfo(), "End"), nullptr);
  EXPECT_EQ(Layers->GetCount(), 1);
  // A refused block leaves no entry in the blocks' index behind.
  TqdDXFBlock* Loaded = static_cast<TqdDXFBlock*>(
      Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "Full"));
  // Marking the block as loaded makes it refuse a nested block.
  Loaded->SetLoaded(true);
  EXPECT_EQ(Doc->FindOrAddChild(Loaded, TqdDXFBlock::StaticClassInfo(), "Inner"), nullptr);
  // The refused block left no trace, so a block lookup by its name finds nothing.
  EXPECT_EQ(Doc->BlockByName("Inner"), nullptr);
  // Found children are returned as they are.
  EXPECT_EQ(Doc->FindOrAddChild(Layers, TqdDXFLayer::StaticClassInfo(), "WALLS"), Doc->LayerByName("Walls"));
}

// ---------------------------------------------------------------- handles

TEST(Handles, RegistrationGivesTheNextHandleOrRaisesTheCounter) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  struct Step {
    uint64_t Given;
    uint64_t Expected;
    uint64_t Seed;
  };
  // Each step gives a handle, then expects a result and a seed. A zero handle takes the seed plus
  // one. A given handle is kept and lifts the seed only when it is higher: 0x10 stays 0x10, and
  // the seed stays 0x101.
  const Step Steps[] = {{0, 1, 1}, {0, 2, 2}, {0x100, 0x100, 0x100}, {0, 0x101, 0x101}, {0x10, 0x10, 0x101},
                        {0, 0x102, 0x102}, {~uint64_t(0) - 1, ~uint64_t(0) - 1, ~uint64_t(0) - 1}};
  std::vector<std::unique_ptr<TqdDXFObjectEntity>> Keep;
  for (const Step& S : Steps) {
    Keep.push_back(std::make_unique<TqdDXFObjectEntity>());
    Keep.back()->SetHandle(S.Given);
    Doc->RegisterEntity(Keep.back().get());
    EXPECT_EQ(Keep.back()->GetHandle(), S.Expected);
    EXPECT_EQ(Doc->GetHandleSeed(), S.Seed);
  }
  // With the seed at the largest value minus one, CheckHandle reports success and writes out the
  // largest value, so handle order is unsigned.
  uint64_t H = 0;
  EXPECT_TRUE(Doc->CheckHandle(H));
  EXPECT_EQ(H, ~uint64_t(0));  // handles compare unsigned
  // A null entity must be accepted without failing.
  Doc->RegisterEntity(nullptr);
}

TEST(Handles, DeferredHandlesAreGivenInRegistrationOrderAfterTheHighestSeen) {
  // This document has an entity list, so handles are deferred while it loads.
  TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
  ASSERT_TRUE(Doc->HasEntityList());
  Doc->SetLoading(true);
  EXPECT_EQ(Doc->GetStatus(), stLoading);
  // The layers table is made and filed by hand, so that only the layers below are registered.
  TqdDXFTable* Layers = Doc->AddTableByIndex(tiLayers);
  Doc->SetTable(tiLayers, Layers);

  // Made first, registered in the reverse order of their addresses, so that
  // an order by address and the order of registration disagree.
  std::vector<TqdDXFLayer*> Items;
  for (int I = 0; I < 12; ++I) {
    auto* L = new TqdDXFLayer();
    L->SetName("L" + std::to_string(I));
    Layers->AddEntity(L);
    Items.push_back(L);
  }
  // The layers are sorted by descending address, so registration order runs opposite to address
  // order. Handles that followed addresses would fail the order check below.
  std::sort(Items.begin(), Items.end(), [](auto* A, auto* B) { return std::greater<>()(A, B); });
  for (TqdDXFLayer* L : Items) Doc->Loads(L);
  // While loading with a list, registration leaves every handle at 0.
  for (TqdDXFLayer* L : Items) EXPECT_EQ(L->GetHandle(), 0u);

  // An object that brings its handle raises the counter and keeps it.
  auto* Read = new TqdDXFLayer();
  Read->SetName("Read");
  Read->SetHandle(0x50);
  Layers->AddEntity(Read);
  // A handle read with the object is kept at once and raises the seed to 0x50, even while other
  // handles wait.
  Doc->Loads(Read);
  EXPECT_EQ(Read->GetHandle(), 0x50u);
  EXPECT_EQ(Doc->GetHandleSeed(), 0x50u);

  // Ending the load gives every waiting object a handle, drops the list and returns the status to
  // idle.
  Doc->SetLoading(false);
  EXPECT_EQ(Doc->GetStatus(), stIdle);
  EXPECT_FALSE(Doc->HasEntityList());
  uint64_t Previous = 0x50;
  // Deferred handles follow registration order and all come after 0x50, the highest handle seen.
  for (TqdDXFLayer* L : Items) {
    EXPECT_GT(L->GetHandle(), Previous) << L->GetName();
    Previous = L->GetHandle();
  }
  // The defaults exist and everything has a distinct handle.
  ASSERT_NE(Doc->LineTypeByName("CONTINUOUS"), nullptr);
  std::vector<uint64_t> All;
  for (uint8_t T : {tiLTypes, tiLayers, tiStyles, tiDimStyles, tiVPorts}) {
    All.push_back(Doc->GetTable(T)->GetHandle());
    for (int32_t I = 0; I < Doc->GetTableCount(T); ++I) All.push_back(Doc->GetTable(T)->GetEntity(I)->GetHandle());
  }
  // No table or item is left with handle 0, and sorting then searching for neighbours finds no
  // duplicate handle.
  EXPECT_EQ(std::count(All.begin(), All.end(), 0u), 0);
  std::sort(All.begin(), All.end());
  EXPECT_EQ(std::adjacent_find(All.begin(), All.end()), All.end());
  // Registration gives handles at once again.
  TqdDXFLayer* After = Doc->LayerByName("After");
  // With loading over, a new layer receives the current seed at once.
  EXPECT_EQ(After->GetHandle(), Doc->GetHandleSeed());
}

// Builds the same drawing with deferred handles: the handles by name.
std::map<std::string, uint64_t> BuildDeferred() {
  TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
  Doc->SetLoading(true);
  // Six layers are registered in this order while loading, so their handles are given in that
  // order when loading ends.
  for (const char* N : {"Walls", "Doors", "Windows", "Roof", "Floor", "Stairs"}) Doc->LayerByName(N);
  Doc->SetLoading(false);
  std::map<std::string, uint64_t> R;
  for (int32_t I = 0; I < Doc->GetTableCount(tiLayers); ++I) R[Doc->GetLayer(I)->GetName()] = Doc->GetLayer(I)->GetHandle();
  // Only the six named layers are compared.
  R.erase("0");  // made with the default dimension style's arrow block
  return R;
}

TEST(Handles, TheSameDrawingAlwaysGetsTheSameHandles) {
  // The first run sets the expected handles for all later runs.
  const std::map<std::string, uint64_t> First = BuildDeferred();
  ASSERT_EQ(First.size(), 6u);
  // Registration order: Walls before Doors before ... before Stairs.
  EXPECT_LT(First.at("Walls"), First.at("Doors"));
  EXPECT_LT(First.at("Floor"), First.at("Stairs"));
  for (int Run = 0; Run < 5; ++Run) {
    // Allocations in between move the objects of the next run elsewhere.
    std::vector<std::unique_ptr<char[]>> Noise;
    // Allocations of growing sizes change where the next run's objects land in memory, so equal
    // results show that handles do not depend on addresses.
    for (int I = 0; I < 50 * (Run + 1); ++I) Noise.push_back(std::make_unique<char[]>(size_t(64 + I)));
    EXPECT_EQ(BuildDeferred(), First);
  }
}

TEST(Handles, ObjectsFreedWhileLoadingLeaveTheListAndOutliveTheDocumentSafely) {
  auto Outliving = std::make_unique<TqdDXFObjectEntity>();
  {
    TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
    Doc->SetLoading(true);
    auto A = std::make_unique<TqdDXFObjectEntity>();
    auto B = std::make_unique<TqdDXFObjectEntity>();
    auto C = std::make_unique<TqdDXFObjectEntity>();
    // Each of the four entities joins the document's list. Outliving is declared outside the
    // scope, so it lives longer than the document.
    for (TqdDXFObjectEntity* E : {A.get(), B.get(), C.get(), Outliving.get()}) Doc->RegisterEntity(E);
    EXPECT_EQ(B->GetListOwner(), Doc.Get());
    // Freeing a listed entity takes it out of the list, so AssignHandles never reaches the freed
    // object.
    B.reset();  // leaves the list
    const uint64_t Seed = Doc->GetHandleSeed();
    // A call outside SetLoading gives the listed entities their handles and clears their list
    // owner.
    Doc->AssignHandles();
    // B's place is skipped: C follows A directly.
    EXPECT_GT(A->GetHandle(), Seed);
    // The handles run on without a gap where B was: A is seed+1, C is seed+2 and Outliving is
    // seed+3.
    EXPECT_EQ(C->GetHandle(), A->GetHandle() + 1);
    EXPECT_EQ(Outliving->GetHandle(), C->GetHandle() + 1);
    EXPECT_EQ(A->GetListOwner(), nullptr);
    // A second list, released with the document while the entity lives on.
    Doc->CreateEntityList();
    Doc->SetLoading(true);
    Outliving->SetHandle(0);
    Doc->RegisterEntity(Outliving.get());
    EXPECT_EQ(Outliving->GetListOwner(), Doc.Get());
  }
  // Destroying the document clears the list owner of the entity that survives it.
  EXPECT_EQ(Outliving->GetListOwner(), nullptr);
  Outliving.reset();  // must not reach the freed document
}

TEST(Handles, RegisterChildrenLeavesNoChildWithoutHandleOrWithACollidingOne) {
  struct Case {
    bool Loading;
    uint64_t FirstHandle;
  };
  // Each combination of loading and not loading, with the first child either bringing no handle or
  // bringing 0x40.
  const Case Cases[] = {{true, 0}, {true, 0x40}, {false, 0}, {false, 0x40}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Loading << " " << C.FirstHandle);
    TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
    if (C.Loading) Doc->SetLoading(true);
    TqdDXFGroup Owner;
    auto* First = new TqdDXFObjectEntity();
    auto* Second = new TqdDXFObjectEntity();
    auto* Third = new TqdDXFObjectEntity();
    First->SetHandle(C.FirstHandle);
    Third->SetHandle(0x60);
    Owner.AddEntity(First);
    Owner.AddEntity(Second);
    Owner.AddEntity(Third);
    // Registers the owner's three children. A plain group stands in as owner, so only the children
    // are counted.
    Doc->LoadsChildren(&Owner);
    EXPECT_EQ(Doc->GetLoadedCount(), 3);
    EXPECT_EQ(Third->GetHandle(), 0x60u);
    // The handles the children bring raise the counter in every case.
    EXPECT_GE(Doc->GetHandleSeed(), 0x60u);
    if (C.Loading) {
      // The second child brought no handle, so it waits at 0 until loading ends and then gets a
      // handle above 0x60.
      EXPECT_EQ(Second->GetHandle(), 0u);
      Doc->SetLoading(false);
      // Deferred handles come after every handle seen.
      EXPECT_GT(Second->GetHandle(), 0x60u);
    }
    if (C.FirstHandle != 0) {
      EXPECT_EQ(First->GetHandle(), C.FirstHandle);
    }
    // Every child has a handle of its own, and none can be given again.
    const uint64_t H[] = {First->GetHandle(), Second->GetHandle(), Third->GetHandle()};
    // Every handle is nonzero, no greater than the seed (so a later registration cannot repeat
    // it), and different from the other two.
    for (int I = 0; I < 3; ++I) {
      EXPECT_NE(H[I], 0u) << I;
      EXPECT_LE(H[I], Doc->GetHandleSeed()) << I;
      for (int J = I + 1; J < 3; ++J) EXPECT_NE(H[I], H[J]) << I << J;
    }
  }
}

TEST(Handles, LoadingWithDeferredHandlesClearsTheHandlesFirst) {
  TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
  Doc->CreateDefaultTables();
  // The layer is made outside loading and given 0x99 by hand.
  TqdDXFLayer* L = Doc->LayerByName("A");
  L->SetHandle(0x99);
  // Starting to load with a list resets the handles of existing objects to 0, covering tables as
  // well as items, so every handle is reassigned in order when loading ends.
  Doc->SetLoading(true);
  EXPECT_EQ(L->GetHandle(), 0u);
  EXPECT_EQ(Doc->GetTable(tiLayers)->GetHandle(), 0u);
  // Without a list, starting to load keeps them.
  TqdConverterRef Plain = TqdConverterRef::Create();
  TqdDXFLayer* P = Plain->LayerByName("A");
  const uint64_t H = P->GetHandle();
  // Without an entity list, starting to load leaves the given handle as it was.
  Plain->SetLoading(true);
  EXPECT_EQ(P->GetHandle(), H);
  Plain->SetLoading(false);
}

// ---------------------------------------------------------------- users

class TCountingDocument : public TqdDXFConverter {
public:
  using TqdDXFConverter::TqdDXFConverter;
  // Counts DoAfterDestroy calls across all instances. Each test resets it first, because the
  // static persists between tests.
  static inline int Freed = 0;
  // Counts StopLoading calls, also shared and reset by each test.
  static inline int Stopped = 0;

protected:
  // Counts the call instead of doing any stopping, so the test can see whether releasing a loading
  // document asks for it.
  void StopLoading() override { ++Stopped; }
  // Counts the call that follows destruction, so exactly one free per document can be checked.
  void DoAfterDestroy() override { ++Freed; }
};

TEST(Users, TheLastReleaseFreesTheDocumentExactlyOnce) {
  TCountingDocument::Freed = 0;
  auto* Doc = new TCountingDocument();
  // A raw new starts at one use, and AddRef makes two.
  Doc->AddRef();
  EXPECT_EQ(Doc->GetUsageCount(), 2);
  Doc->Release();
  EXPECT_EQ(Doc->GetUsageCount(), 1);
  EXPECT_EQ(TCountingDocument::Freed, 0);
  // The second release drops the count to zero and frees the document, calling DoAfterDestroy
  // once.
  Doc->Release();
  EXPECT_EQ(TCountingDocument::Freed, 1);

  // Shared through references.
  TCountingDocument::Freed = 0;
  {
    // Adopt takes over the use that new already counts, because one copy brings the count to
    // exactly 2.
    TqdConverterRef A = TqdConverterRef::Adopt(new TCountingDocument());
    TqdConverterRef B = A;
    EXPECT_EQ(A->GetUsageCount(), 2);
    // Moving passes the use along and empties B without changing the count.
    TqdConverterRef C = std::move(B);
    EXPECT_FALSE(B);
    EXPECT_EQ(A->GetUsageCount(), 2);
    // Dropping A leaves C as the only user, so the document survives until the scope ends.
    A.Reset();
    EXPECT_EQ(C->GetUsageCount(), 1);
    EXPECT_EQ(TCountingDocument::Freed, 0);
  }
  EXPECT_EQ(TCountingDocument::Freed, 1);
}

TEST(Users, ReleasingALoadingDocumentStopsTheLoadingAndFreesIt) {
  TCountingDocument::Freed = 0;
  TCountingDocument::Stopped = 0;
  auto* Doc = new TCountingDocument(Deferred());
  // The document is loading with a pending layer, so releasing it must end the load before
  // freeing.
  Doc->SetLoading(true);
  Doc->LayerByName("Pending");
  Doc->AddRef();
  // Releasing the extra use neither stops loading nor frees the document.
  Doc->Release();
  EXPECT_EQ(TCountingDocument::Freed, 0);
  // The last release calls StopLoading once and then frees the document once.
  Doc->Release();
  EXPECT_EQ(TCountingDocument::Stopped, 1);
  EXPECT_EQ(TCountingDocument::Freed, 1);
}

// ---------------------------------------------------------------- layouts

TEST(Layouts, DeleteEmptyLayoutsKeepsModelFirstPaperAndFilledOnes) {
  struct Case {
    bool AlsoFirstPaper;
    std::vector<std::string> Left;
  };
  // Without the flag, the first paper layout Layout1 survives even though empty. With it, Layout1
  // goes as well. Filled survives in both cases, and the two empty layouts go in both.
  const Case Cases[] = {{false, {"Model", "Layout1", "Filled"}}, {true, {"Model", "Filled"}}};
  for (const Case& C : Cases) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    for (const char* N : {"Empty1", "Filled", "Empty2"}) {
      auto* L = new TqdDXFLayout();
      L->SetName(N);
      Doc->AppendLayout(L);
    }
    // The lookup ignores case, so "filled" reaches Filled.
    Doc->LayoutByName("filled")->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
    Doc->DeleteEmptyLayouts(C.AlsoFirstPaper);
    EXPECT_EQ(NamesOf(Doc->GetTable(tiLayouts)), C.Left);
  }
}

TEST(Layouts, AddLayoutPlacesLayoutsByTheirBlockName) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  // The model layout's block with an entity, under handles.
  TqdDXFBlock* Kept = Doc->GetModelLayout()->GetBlock();
  auto* E = new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0));
  Kept->AddEntity(E);
  const uint64_t KeptHandle = Kept->GetHandle();

  // Builds a layout the way a reader would: named, tied to this document, and given a block found
  // or added by name. The block and its record are registered so both have handles.
  auto MakeLayout = [&](const std::string& Name, const std::string& BlockName) {
    auto* L = new TqdDXFLayout();
    L->SetName(Name);
    L->SetConverter(Doc.Get());
    // FindOrAddChild looks the block up by name first, so a block name already present reuses that
    // block.
    auto* B = static_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), BlockName));
    L->SetBlock(B);
    Doc->RegisterEntity(B);
    Doc->RegisterEntity(B->GetBlockRecord());
    return L;
  };

  // A layout read as the model space, with its own freshly made block.
  TqdDXFLayout* ReadModel = MakeLayout("Model", "*Model_Space");
  TqdDXFBlock* Former = ReadModel->GetBlockIfAny();
  const uint64_t FormerHandle = Former->GetHandle();
  const uint64_t FormerRecordHandle = Former->GetBlockRecord()->GetHandle();
  const int32_t BlockCount = Blocks->GetCount();
  // The model space block name makes AddLayout replace the existing model layout, not append a new
  // one.
  Doc->AddLayout(ReadModel);
  EXPECT_EQ(Doc->GetModelLayout(), ReadModel);
  // The read layout keeps the old block with its content, under the
  // handles of its own former block, which is gone.
  EXPECT_EQ(ReadModel->GetBlock(), Kept);
  EXPECT_EQ(Kept->GetEntity(0), E);
  // The kept block and its record take the handles of the read layout's block and record. Those
  // values differ from the block's original handle.
  EXPECT_EQ(Kept->GetHandle(), FormerHandle);
  EXPECT_EQ(Kept->GetBlockRecord()->GetHandle(), FormerRecordHandle);
  EXPECT_NE(Kept->GetHandle(), KeptHandle);
  // The read layout's own block was removed, leaving one block fewer, and the kept block sits
  // first in BLOCKS.
  EXPECT_EQ(Blocks->GetCount(), BlockCount - 1);
  EXPECT_EQ(Blocks->IndexOfEntity(Kept), 0);
  EXPECT_TRUE(Kept->IsLayoutBlock());
  EXPECT_EQ(ReadModel->GetSpaceFlag(), TqdDXFLayout::ModelSpace);

  // The plain paper space block name places this layout at index 1 and marks it as paper space.
  TqdDXFLayout* ReadPaper = MakeLayout("Sheet A", "*Paper_Space");
  Doc->AddLayout(ReadPaper);
  EXPECT_EQ(Doc->GetLayout(1), ReadPaper);
  EXPECT_EQ(ReadPaper->GetSpaceFlag(), TqdDXFLayout::PaperSpace);

  // A numbered paper space block gives a new layout, appended at index 2.
  TqdDXFLayout* Other = MakeLayout("Sheet B", "*Paper_Space0");
  Doc->AddLayout(Other);
  EXPECT_EQ(Doc->GetLayout(2), Other);
  // "sheet b" matches "Sheet B" regardless of case, so this layout replaces index 2 and the count
  // stays at 3.
  TqdDXFLayout* Again = MakeLayout("sheet b", "*Paper_Space1");
  Doc->AddLayout(Again);
  EXPECT_EQ(Doc->GetLayout(2), Again);
  EXPECT_EQ(Doc->GetLayoutCount(), 3);
}

// A damaged file can name, for a layout that replaces another, the block a
// third layout shows: that block stays with the third layout instead of
// being freed under it.
TEST(Layouts, AReplacingLayoutLeavesTheBlockAnotherLayoutShows) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFBlock* ModelBlock = Doc->GetModelLayout()->GetBlock();
  auto* E = new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0));
  ModelBlock->AddEntity(E);
  auto* Sheet = new TqdDXFLayout();
  Sheet->SetName("Sheet");
  Doc->AppendLayout(Sheet);
  // Asking the appended layout for its block creates a separate block for it.
  TqdDXFBlock* SheetBlock = Sheet->GetBlock();
  ASSERT_NE(SheetBlock, nullptr);
  ASSERT_NE(SheetBlock, ModelBlock);

  auto* Damaged = new TqdDXFLayout();
  Damaged->SetName("Sheet");
  Damaged->SetConverter(Doc.Get());
  // The replacing layout names the model layout's block as its own.
  Damaged->SetBlock(ModelBlock);
  const int32_t Blocks = Doc->GetTable(tiBlocks)->GetCount();
  // Index 2 is Sheet, after Model and Layout1, so the damaged layout replaces Sheet.
  Doc->SetLayout(2, Damaged);
  EXPECT_EQ(Doc->GetLayout(2), Damaged);
  // The replacing layout gets Sheet's block. The model block stays with the model layout, keeps
  // its entity and its layout-block mark, and the number of blocks is unchanged.
  EXPECT_EQ(Damaged->GetBlockIfAny(), SheetBlock);
  EXPECT_EQ(Doc->GetModelLayout()->GetBlockIfAny(), ModelBlock);
  EXPECT_TRUE(ModelBlock->IsLayoutBlock());
  ASSERT_EQ(ModelBlock->GetCount(), 1);
  EXPECT_EQ(ModelBlock->GetEntity(0), E);
  EXPECT_EQ(Doc->GetTable(tiBlocks)->GetCount(), Blocks);
}

// ---------------------------------------------------------------- clearing

TEST(Clearing, ClearDrawingEmptiesTheDrawingAndLeavesNothingDangling) {
  TqdConverterRef Doc = TqdConverterRef::Create(Deferred());
  // Fills the document: tables, defaults, an extra layer, the active viewport, model content and
  // the OBJECTS section.
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  Doc->LayerByName("Walls");
  TqdDXFVport* Active = Doc->GetActiveVport();
  ASSERT_NE(Active, nullptr);
  Doc->GetModelLayout()->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
  Doc->GetObjectsSection();
  // EnsureDefaults already removed the empty Layout1, so after this loop Extra is the first paper
  // layout, at index 1.
  for (const char* N : {"Extra", "Extra2"}) {
    auto* Extra = new TqdDXFLayout();
    Extra->SetName(N);
    Doc->AppendLayout(Extra);
  }
  Doc->GetLayout(1)->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
  // Loading is switched on before clearing, to show that the status survives.
  Doc->SetLoading(true);

  Doc->ClearDrawing();
  EXPECT_EQ(Doc->GetStatus(), stLoading);  // the loading status is kept
  EXPECT_EQ(Doc->GetLoadedCount(), 0);
  // Every symbol table slot is emptied, and the TABLES, BLOCKS and sections lists hold nothing,
  // including the OBJECTS section made above.
  for (uint8_t I = tiLTypes; I <= tiVPorts; ++I) EXPECT_EQ(Doc->GetTable(I), nullptr);
  EXPECT_EQ(Doc->GetTable(tiTables)->GetCount(), 0);
  EXPECT_EQ(Doc->GetTable(tiBlocks)->GetCount(), 0);
  EXPECT_EQ(Doc->GetSections()->GetCount(), 0);
  // The model layout and the first paper layout stay, emptied.
  EXPECT_EQ(NamesOf(Doc->GetTable(tiLayouts)), (std::vector<std::string>{"Model", "Extra"}));
  EXPECT_EQ(Doc->GetLayout(1)->GetBlockIfAny(), nullptr);
  EXPECT_TRUE(Doc->GetLayout(1)->IsEmpty());
  // The layouts made a fresh block, the active vport is found anew.
  TqdDXFBlock* B = Doc->GetModelLayout()->GetBlock();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetCount(), 0);
  EXPECT_EQ(Doc->BlockByName("*[Model]"), B);
  // The active viewport is created again, so VPORT holds exactly one entry.
  TqdDXFVport* Fresh = Doc->GetActiveVport();
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(Fresh->GetName(), "*ACTIVE");
  EXPECT_EQ(Doc->GetTableCount(tiVPorts), 1);
  // Ends the load the test started.
  Doc->SetLoading(false);
}

TEST(Clearing, ClearBlocksEmptiesLayoutBlocksAndDropsTheOthers) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFBlock* Model = Doc->GetModelLayout()->GetBlock();
  Model->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  for (const char* N : {"A", "B"}) {
    // Two ordinary blocks, each holding one entity.
    auto* B = Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), N);
    B->AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0)));
  }
  // Clearing blocks keeps this status as it was.
  Doc->SetStatus(stNoReload);
  Doc->ClearBlocks();
  EXPECT_EQ(Doc->GetStatus(), stNoReload);
  // Only the model layout's block remains, emptied, and it is still found regardless of case. The
  // ordinary blocks are gone.
  EXPECT_EQ(NamesOf(Blocks), (std::vector<std::string>{"*[Model]"}));
  EXPECT_EQ(Model->GetCount(), 0);
  EXPECT_EQ(Doc->BlockByName("*[model]"), Model);
  EXPECT_EQ(Doc->BlockByName("A"), nullptr);
}

// ---------------------------------------------------------------- settings, views, sources

TEST(Settings, RasterFrameVisibilityComesFromTheRasterVariables) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // With no raster variables object, the frame counts as visible.
  EXPECT_TRUE(Doc->GetRasterFrameVisible());
  TqdDXFSection* Objects = Doc->GetObjectsSection();
  ASSERT_NE(Objects, nullptr);
  // A second call returns the same section, which is filed in the sections list as OBJECTS and
  // found regardless of case.
  EXPECT_EQ(Doc->GetObjectsSection(), Objects);
  EXPECT_EQ(Doc->GetSections()->FindEntByName("objects"), Objects);
  auto* V = static_cast<TqdCADRasterVariables*>(
      Doc->FindOrAddChild(Objects, TqdCADRasterVariables::StaticClassInfo(), ""));
  EXPECT_FALSE(Doc->GetRasterFrameVisible());
  V->SetFrameVisible(1);
  EXPECT_TRUE(Doc->GetRasterFrameVisible());
}

TEST(Settings, PartsCountsTakeTheDefaultsForOneOrLess) {
  struct Case {
    int32_t Given, Circle, Spline;
  };
  // Any count of 1 or less falls back to 48 circle parts and 24 spline parts, while 2 and 100 are
  // kept.
  const Case Cases[] = {{100, 100, 100}, {2, 2, 2}, {1, 48, 24}, {0, 48, 24}, {-7, 48, 24}};
  for (const Case& C : Cases) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    Doc->SetCircleParts(C.Given);
    Doc->SetSplineParts(C.Given);
    EXPECT_EQ(Doc->GetCircleParts(), C.Circle);
    EXPECT_EQ(Doc->GetSplineParts(), C.Spline);
  }
}

TEST(Settings, PaperSpaceVersionFontsAndSubstitution) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // A TILEMODE of 0 makes paper space the active space.
  Doc->GetHeadVars()->TILEMODE = 0;
  EXPECT_TRUE(Doc->GetPaperSpaceActive());
  TqdDWGVersion V = acR9;
  // A known version string returns 0 and sets the version to acR2000. An unknown string returns
  // nonzero.
  EXPECT_EQ(Doc->CheckVersion("AC1015", V), 0);
  EXPECT_EQ(V, acR2000);
  EXPECT_NE(Doc->CheckVersion("XYZ", V), 0);

  std::string Face;
  // Without a callback, the face chosen depends only on the bool: one face when it is false,
  // another when it is true.
  Doc->SubstituteFont("text", false, Face, nullptr);
  EXPECT_EQ(Face, "Arial");
  Doc->SubstituteFont("text", true, Face, nullptr);
  EXPECT_EQ(Face, "Arial Unicode MS");
  // A callback overrides substitution. It receives the text and the data pointer passed to
  // SubstituteFont, and writes the face name itself.
  Doc->SetFontSubstitution([](const std::string& Text, TqdDXFConverter*, bool, std::string& Name, void* Data) {
    Name = Text + "/" + *static_cast<std::string*>(Data);
  });
  std::string Data = "x";
  Doc->SubstituteFont("t", false, Face, &Data);
  EXPECT_EQ(Face, "t/x");
}

TEST(Views, ActiveViewMatrixAndPlanView) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  EXPECT_FALSE(Doc->IsNonPlanView());
  TqdDXFVport* V = Doc->GetActiveVport();
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->GetName(), "*ACTIVE");
  // A zero view direction is replaced by the plan direction (0, 0, 1).
  V->SetViewDirection(TFPoint{0, 0, 0});
  EXPECT_TRUE(IsEqualFPoint(V->GetViewDirection(), TFPoint{0, 0, 1}, 0));
  V->SetTwistAngle(90);
  Doc->SetActiveView(V);
  // A twist of 90 turns the X axis onto the Y axis. Only the magnitude of Y is checked, so the
  // sign does not matter here.
  TFPoint P = TransformFPoint(TFPoint{1, 0, 0}, Doc->GetViewMatrix());
  EXPECT_NEAR(P.X, 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(P.Y), 1.0, 1e-12);

  Doc->SetYAxisUp(false);
  // With no active view and the Y axis pointing down, the matrix only mirrors Y: (2, 3, 4) becomes
  // (2, -3, 4).
  Doc->SetActiveView(nullptr);
  P = TransformFPoint(TFPoint{2, 3, 4}, Doc->GetViewMatrix());
  EXPECT_TRUE(IsEqualFPoint(P, TFPoint{2, -3, 4}, 1e-12));

  // A view along X is not a plan view, and the document reports the active view's twist of 90.
  V->SetViewDirection(TFPoint{1, 0, 0});
  Doc->SetActiveView(V);
  EXPECT_TRUE(Doc->IsNonPlanView());
  EXPECT_EQ(Doc->GetActiveViewTwist(), 90.0);
}

TEST(Xrefs, ChainMatricesAndLinkedDocuments) {
  TqdConverterRef Root = TqdConverterRef::Create();
  TqdConverterRef Middle = TqdConverterRef::Create();
  TqdConverterRef Leaf = TqdConverterRef::Create();
  TqdDXFObjectEntity XrefEntity;
  // Middle becomes an xref of Root owned by XrefEntity. Leaf is linked below Middle without an
  // owner entity.
  TqdDXFConverter::LinkXrefDocument(Root.Get(), Middle.Get(), &XrefEntity);
  TqdDXFConverter::LinkXrefDocument(Middle.Get(), Leaf.Get(), nullptr);
  EXPECT_TRUE(Middle->GetIsXrefDocument());
  EXPECT_EQ(Middle->GetParentDocument(), Root.Get());
  EXPECT_EQ(Middle->GetXrefOwner(), &XrefEntity);
  // The whole chain shares Root's reference list, which then holds all three documents.
  EXPECT_EQ(Leaf->GetReferences(), Root->GetReferences());
  EXPECT_EQ(Root->GetReferences()->GetCount(), 3);

  TFMatrix M;
  MakeTranslateMatrixXYZ(M, 1, 0, 0);
  Leaf->SetDrawMatrix(M);
  MakeTranslateMatrixXYZ(M, 0, 2, 0);
  Middle->SetDrawMatrix(M);
  MakeScaleMatrix(M, 10, 10, 10);
  Root->SetDrawMatrix(M);
  TFMatrix Chain;
  // The chain ends at the root document, which is also returned.
  EXPECT_EQ(Leaf->GetXrefChainMatrix(Chain), Root.Get());
  // The leaf's own matrix acts first.
  EXPECT_TRUE(IsEqualFPoint(TransformFPoint(TFPoint{0, 0, 0}, Chain), TFPoint{10, 20, 0}, 1e-12));

  // A document made while the shared list is set joins it.
  SharedDocumentList = Root->GetReferences();
  TqdConverterRef Nested = TqdConverterRef::Create();
  SharedDocumentList.reset();
  EXPECT_EQ(Nested->GetReferences(), Root->GetReferences());
  EXPECT_EQ(Root->GetReferences()->GetCount(), 4);
  // Releasing the nested document removes it from the shared list again, bringing the count back
  // to 3.
  Nested.Reset();
  EXPECT_EQ(Root->GetReferences()->GetCount(), 3);
}

TEST(Sources, CopySourceFromStreamKeepsTheRestAndATail) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TMemoryStream Input(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'});
  // Copying starts at the stream's current position, so the first two bytes are skipped.
  Input.SetPosition(2);
  Doc->CopySourceFromStream(Input);
  ASSERT_NE(Doc->GetSource(), nullptr);
  EXPECT_TRUE(Doc->GetOwnsSource());
  auto* Copy = static_cast<TMemoryStream*>(Doc->GetSource());
  // The copy holds the remaining "cdef" followed by a fixed four-byte tail: carriage return, line
  // feed and two zeros.
  EXPECT_EQ(Copy->Bytes(), (std::vector<uint8_t>{'c', 'd', 'e', 'f', '\r', '\n', 0, 0}));
  // A new source replaces (and frees) the owned one.
  TMemoryStream Borrowed;
  // Turning off ownership drops the current source, so none is left.
  Doc->SetOwnsSource(false);
  EXPECT_EQ(Doc->GetSource(), nullptr);
  Doc->SetSource(&Borrowed);
  // The borrowed stream stays alive for the rest of the test, because FreeSource only forgets it.
  Doc->FreeSource();  // not owned: forgotten, not freed
  EXPECT_EQ(Doc->GetSource(), nullptr);
  // At the end of the input nothing remains to copy, so the new source holds only the four tail
  // bytes.
  Input.SetPosition(6);
  Doc->CopySourceFromStream(Input);
  EXPECT_EQ(static_cast<TMemoryStream*>(Doc->GetSource())->GetSize(), 4);
}

TEST(Passes, SortingByElevationAndVisitingBlockEntities) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // The model block, reached as the current block.
  TqdDXFBlock* B = Doc->GetCurrentBlock();
  for (double Z : {5.0, 1.0, 3.0, 1.0000001}) B->AddEntity(new TBoxEntity(MakeFRect(0, 1, Z, 1, 0, Z)));
  // The Z values 5, 1, 3 and 1.0000001 end up ascending. The two values near 1 keep their true
  // order and are not treated as equal.
  Doc->SortEntitiesByElevation();
  std::vector<double> Zs;
  for (int32_t I = 0; I < B->GetCount(); ++I) Zs.push_back(B->GetEntity(I)->GetBox().Z1());
  EXPECT_EQ(Zs, (std::vector<double>{1.0, 1.0000001, 3.0, 5.0}));

  int Visited = 0;
  // The callback returns true only on its second call. The walk still visits all four entities,
  // and the method reports true.
  EXPECT_TRUE(Doc->ForEachBlockEntity([&](TqdDXFEntity*, TqdDXFConverter* D) {
    EXPECT_EQ(D, Doc.Get());
    return ++Visited == 2;
  }));
  EXPECT_EQ(Visited, 4);
  // The current entity index follows the block's order and gives null past the last entity.
  EXPECT_EQ(Doc->GetCurrentEntity(3), B->GetEntity(3));
  EXPECT_EQ(Doc->GetCurrentEntity(4), nullptr);
}

TEST(Passes, SyncBlockRecordsLeavesTheRecordsOfLiveBlocksAlone) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  for (const char* N : {"A", "B"}) Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), N);
  // Each block made through FindOrAddChild gets its record filed in BLOCK_RECORD, giving two
  // records. The lookup ignores case.
  Doc->SyncBlockRecords();
  EXPECT_EQ(Doc->GetTableCount(tiBlockRecords), 2);
  EXPECT_EQ(Doc->BlockRecordByName("b"), Doc->BlockByName("B")->GetBlockRecord());

  // A plain table as BLOCK_RECORD holding another block's record: the
  // record is left to its block, each block's own record is filed.
  TqdDXFTable Plain;
  Plain.SetName("BLOCK_RECORD");
  TqdDXFBlock Stray;
  Stray.SetName("A");
  // The plain table lists a record whose block is not among the document's blocks.
  Plain.AddEntity(Stray.GetBlockRecord());
  TqdDXFGroup* Old = Doc->GetTable(tiBlockRecords);
  // The plain table replaces the real BLOCK_RECORD slot for the rest of this check, and the real
  // one is saved to be put back.
  Doc->SetTable(tiBlockRecords, &Plain);
  Doc->SyncBlockRecords();
  // The stray record still belongs to its own block after syncing.
  EXPECT_EQ(Stray.GetBlockRecord()->GetBlock(), &Stray);
  // Walked from the last block to the first: B's record, then A's.
  EXPECT_EQ(Plain.IndexOfEntity(Doc->BlockByName("B")->GetBlockRecord()), 1);
  EXPECT_EQ(Plain.IndexOfEntity(Doc->BlockByName("A")->GetBlockRecord()), 2);
  // The stray record stays at index 0, followed by the two records syncing added, three in all.
  EXPECT_EQ(Plain.GetCount(), 3);
  // The plain table must not free the records it lists: empty it first.
  while (Plain.GetCount() > 0) Plain.DeleteEntity(0);
  // Puts the document's own table back, so the document frees what it owns.
  Doc->SetTable(tiBlockRecords, Old);
}

TEST(SearchPath, ShxSearchPathsCollapseSeparators) {
  struct Case {
    std::vector<std::string> Support;
    const char* Option;
    const char* Expected;
  };
  // Support entries come first, then the option split on ';'. Empty parts are dropped and each
  // path ends in one ';'. An entry already ending in ';' gets no second separator, so "a;" stays
  // "a;".
  const Case Cases[] = {
      {{"a"}, ";b", "a;b;"},
      {{}, "", ""},
      {{}, ";;x;;;y", "x;y;"},
      {{"a", "b"}, "", "a;b;"},
      {{}, "c;", "c;"},
      {{"a;"}, ";;", "a;"},
  };
  for (const Case& C : Cases) {
    TStringList L;
    for (const std::string& S : C.Support) L.Add(S);
    EXPECT_EQ(BuildSHXSearchPath(&L, C.Option), C.Expected) << C.Option;
  }
  // A null support list gives just the option's paths.
  EXPECT_EQ(BuildSHXSearchPath(nullptr, "z"), "z;");
}

TEST(SearchPath, ANewDocumentSearchesTheSupportFoldersThenTheOption) {
  namespace fs = std::filesystem;
  const fs::path Root = test::ProcessTempFolder() / "support_search";
  fs::create_directories(Root / "support");
  fs::create_directories(Root / "extra");
  std::ofstream(Root / "support" / "simplex.shx") << "x";
  const std::string Support = (Root / "support").string();
  const std::string Extra = (Root / "extra").string();
  ::setenv("QD_SUPPORT_PATHS", Support.c_str(), 1);
  const std::string SavedOption = SHXSearchPath;
  // The option begins with a separator and also names a folder that does not exist.
  SHXSearchPath = ";" + Extra + ";" + (Root / "missing").string();
  {
    TqdConverterRef Doc = TqdConverterRef::Create();
    TStringList& Paths = Doc->GetSHXFonts()->GetSearchPaths();
    // Only the two existing folders remain, support first and then the extra one, each with a
    // trailing slash. The missing folder is dropped.
    ASSERT_EQ(Paths.GetCount(), 2);
    EXPECT_EQ(Paths.Get(0), Support + "/");
    EXPECT_EQ(Paths.Get(1), Extra + "/");
    // The default font is found in the support folder and given as a full path.
    EXPECT_EQ(Doc->GetSHXFonts()->GetDefaultFontName(), "simplex.shx");
    EXPECT_EQ(Doc->GetSHXFonts()->GetDefaultFontPath(), Support + "/simplex.shx");
  }
  // With this switch off, one search path remains and no default font path is found.
  UseACADFontPaths = false;
  {
    TqdConverterRef Doc = TqdConverterRef::Create();
    EXPECT_EQ(Doc->GetSHXFonts()->GetSearchPaths().GetCount(), 1);
    EXPECT_EQ(Doc->GetSHXFonts()->GetDefaultFontPath(), "");
  }
  // Restores both globals and the environment, so later tests see their usual settings.
  UseACADFontPaths = true;
  SHXSearchPath = SavedOption;
  ::unsetenv("QD_SUPPORT_PATHS");
  fs::remove_all(Root);
}

// ---------------------------------------------------------------- reloading curves

// A spline of four control points (degree 3) with a clamped knot vector.
TqdDXFSpline* MakeSpline() {
  auto* S = new TqdDXFSpline();
  TFPointList Ctrl;
  // Four control points (0,0), (1,2), (3,2) and (4,0) in the XY plane.
  Ctrl.AppendOpenArray({{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}});
  S->SetProperty(TqdControlPoints::CreateList(&Ctrl).get());
  // Eight knots, matching four points plus degree 3 plus one. Repeating 0 and 1 four times each
  // makes the curve clamped to its end points.
  for (double K : {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) S->AddKnot(K);
  return S;
}

TEST(Reload, PartCountsReloadEveryCurveOfEveryBlock) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // A circle in the model layout's block, a bulged polyline and a spline in
  // another block, all loaded with the default counts.
  auto* C = new TqdDXFCircle();
  C->SetPoint(TFPoint{0, 0, 0});
  C->SetRadius(2.0);
  Doc->GetModelLayout()->AddEntity(C);
  // Loading computes the points from the current part counts: 48 for the circle.
  Doc->Loads(C);
  TqdDXFEntity* Other = Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "OTHER");
  auto* P = new TqdDXFPolyline();
  // The bulge of 1 on the first vertex makes the segment to (2, 0) an arc, so its point count
  // depends on the circle parts.
  P->AddVertex(TFPoint{0, 0, 0}, 1.0);
  P->AddVertex(TFPoint{2, 0, 0});
  Other->AddEntity(P);
  Doc->Loads(P);
  TqdDXFSpline* S = MakeSpline();
  Other->AddEntity(S);
  Doc->Loads(S);
  const int32_t Circle48 = C->GetPointCount();
  const int32_t Poly48 = P->GetPointCount();
  const int32_t Spline24 = S->GetPointCount();
  // 48 parts give 49 points, because the closing point repeats the first.
  ASSERT_EQ(Circle48, 49);
  ASSERT_GT(Spline24, 4);

  // Fewer circle parts: circle and polyline follow, the spline keeps its points.
  Doc->SetCircleParts(8);
  EXPECT_EQ(C->GetPointCount(), 9);
  EXPECT_LT(P->GetPointCount(), Poly48);
  EXPECT_EQ(S->GetPointCount(), Spline24);
  const int32_t Poly8 = P->GetPointCount();

  // More spline parts: only the spline follows, with the points a spline
  // loaded afresh under that count has.
  Doc->SetSplineParts(48);
  std::unique_ptr<TqdDXFSpline> Fresh(MakeSpline());
  Fresh->Loaded(Doc.Get());
  EXPECT_EQ(S->GetPointCount(), Fresh->GetPointCount());
  EXPECT_GT(S->GetPointCount(), Spline24);
  EXPECT_EQ(C->GetPointCount(), 9);
  EXPECT_EQ(P->GetPointCount(), Poly8);

  // Back to the default by a count of 1 or less.
  Doc->SetCircleParts(0);
  EXPECT_EQ(C->GetPointCount(), Circle48);
  EXPECT_EQ(P->GetPointCount(), Poly48);

  // A document that must not reload keeps the curves as they are.
  Doc->SetStatus(stNoReload);
  Doc->SetCircleParts(8);
  EXPECT_EQ(Doc->GetCircleParts(), 8);
  EXPECT_EQ(C->GetPointCount(), Circle48);
  // Returns to idle, so the document behaves normally when it is released.
  Doc->SetStatus(stIdle);
}

// ---------------------------------------------------------------- inserts and draw order

TEST(Passes, InsertsAndDimensionsResolveTheirPendingBlocks) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFBlock* Model = Doc->GetModelLayout()->GetBlock();
  auto* Ins = new TqdDXFInsert();
  // Each of these entities names a block that does not exist yet. The name is kept as pending
  // until a pass resolves it.
  Ins->SetPendingBlockName("LATER");
  auto* Dim = new TqdDXFDimension();
  Dim->SetPendingBlockName("*D1");
  auto* Missing = new TqdDXFInsert();
  Missing->SetPendingBlockName("NEVER");
  for (TqdDXFEntity* E : {static_cast<TqdDXFEntity*>(Ins), static_cast<TqdDXFEntity*>(Dim),
                          static_cast<TqdDXFEntity*>(Missing)})
    Model->AddEntity(E);
  // Nothing to resolve yet.
  EXPECT_FALSE(Doc->UpdateInsertsAndDimensions());
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  for (const char* N : {"LATER", "*D1"}) Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), N);

  // A list limits the pass to its items.
  const std::vector<TqdDXFEntity*> OnlyDim{Dim, Missing};
  // Only the listed entities are examined. The dimension resolves, the missing one stays pending
  // and the insert outside the list is untouched, and the pass reports true.
  EXPECT_TRUE(Doc->UpdateInsertsAndDimensions(&OnlyDim));
  EXPECT_EQ(Dim->GetBlock(), Doc->BlockByName("*D1"));
  EXPECT_EQ(Ins->GetBlock(), nullptr);
  // Every block entity: the insert resolves; the one without block stays
  // pending, and those already resolved do not count again.
  EXPECT_TRUE(Doc->UpdateInsertsAndDimensions());
  EXPECT_EQ(Ins->GetBlock(), Doc->BlockByName("LATER"));
  EXPECT_TRUE(Ins->GetPendingBlockName().empty());
  EXPECT_EQ(Missing->GetBlock(), nullptr);
  EXPECT_EQ(Missing->GetPendingBlockName(), "NEVER");
  // Nothing new resolves, so the pass reports false.
  EXPECT_FALSE(Doc->UpdateInsertsAndDimensions());
}

// Tags of a block's children, by the Z of their boxes.
std::string ZTags(const TqdDXFEntity* Block) {
  // Builds one digit per child from the integer part of its Z. The mapping holds only for
  // elevations from 0 to 9.
  std::string R;
  for (int32_t I = 0; I < Block->GetCount(); ++I)
    R += static_cast<char>('0' + static_cast<int>(Block->GetEntity(I)->GetBox().Z1()));
  return R;
}

// Three entities with handles Base, Base+1, Base+2 and elevations 1, 2, 3.
void FillThree(TqdDXFEntity* Block, uint64_t Base) {
  // The entities are added with handles Base to Base+2 and elevations 1 to 3, so ZTags starts as
  // "123".
  for (int I = 0; I < 3; ++I) {
    auto* E = new TBoxEntity(MakeFRect(0, 1, I + 1, 1, 0, I + 1));
    E->SetHandle(Base + static_cast<uint64_t>(I));
    Block->AddEntity(E);
  }
}

TqdDXFSortEntsTable* AddSortTable(TqdDXFConverter* Doc, uint64_t Owner, uint64_t Entity, uint64_t Sort) {
  // Builds a one-pair table giving the entity handle a sort handle, for the block whose record has
  // the Owner handle.
  auto* T = new TqdDXFSortEntsTable();
  T->SetBlockRecordHandle(Owner);
  T->GetEntityHandles()->Add(static_cast<int64_t>(Entity));
  T->GetSortHandles()->Add(static_cast<int64_t>(Sort));
  LoadEntity(T, Doc);  // joins the document's tables, which own it
  return T;
}

TEST(Passes, SortTablesReorderTheBlocksTheirOwnersName) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  // As a reader places them: layouts whose blocks are the two spaces, and a
  // named block.
  auto AddBlock = [&](const std::string& Name) {
    auto* B = static_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), Name));
    Doc->RegisterEntity(B);
    Doc->RegisterEntity(B->GetBlockRecord());
    return B;
  };
  for (const char* Space : {"*Model_Space", "*Paper_Space"}) {
    auto* L = new TqdDXFLayout();
    // Skips the leading '*', so the layouts are named Model_Space and Paper_Space.
    L->SetName(Space + 1);
    L->SetConverter(Doc.Get());
    L->SetBlock(AddBlock(Space));
    Doc->AddLayout(L);
  }
  TqdDXFBlock* Named = AddBlock("NAMED");
  // Files each block's record in BLOCK_RECORD, so the record handles resolve to upper-cased names.
  Doc->SyncBlockRecords();
  TqdDXFBlock* Model = Doc->GetModelLayout()->GetBlock();
  TqdDXFBlock* Paper = Doc->GetLayout(1)->GetBlock();
  FillThree(Model, 0x100);
  FillThree(Paper, 0x200);
  FillThree(Named, 0x300);
  const uint64_t ModelRec = Model->GetBlockRecord()->GetHandle();
  const uint64_t PaperRec = Paper->GetBlockRecord()->GetHandle();
  const uint64_t NamedRec = Named->GetBlockRecord()->GetHandle();
  ASSERT_EQ(Doc->GetBlockRecordName(ModelRec), "*MODEL_SPACE");
  ASSERT_EQ(Doc->GetBlockRecordName(PaperRec), "*PAPER_SPACE");
  ASSERT_EQ(Doc->GetBlockRecordName(NamedRec), "NAMED");

  // Each table moves the first entity of its block to the place after the
  // last; a table whose owner is no record changes nothing.
  AddSortTable(Doc.Get(), ModelRec, 0x100, 0x103);
  AddSortTable(Doc.Get(), PaperRec, 0x200, 0x203);
  AddSortTable(Doc.Get(), NamedRec, 0x300, 0x303);
  // No record has this owner handle, so this table leaves the model block as the first table left
  // it.
  AddSortTable(Doc.Get(), 0xFFFF, 0x100, 0x103);
  ASSERT_EQ(Doc->GetSortTables().size(), 4u);
  Doc->ApplySortTables();
  EXPECT_EQ(ZTags(Model), "231");
  EXPECT_EQ(ZTags(Paper), "231");
  EXPECT_EQ(ZTags(Named), "231");

  // ApplySortTable refuses what is no table or no block.
  EXPECT_FALSE(Doc->ApplySortTable(Named, Model));
  EXPECT_FALSE(Doc->ApplySortTable(Doc->GetSortTables()[0], nullptr));
}

// Without draw-order tables the file's order is the draw order: the
// blocks keep it, whatever the elevations.
TEST(Passes, WithoutSortTablesTheBlocksKeepTheirOrder) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFBlock* Model = Doc->GetModelLayout()->GetBlock();
  // Elevations 3, 1 and 2, added in this order.
  for (double Z : {3.0, 1.0, 2.0}) Model->AddEntity(new TBoxEntity(MakeFRect(0, 1, Z, 1, 0, Z)));
  Doc->ApplySortTables();
  EXPECT_EQ(ZTags(Model), "312");
}

// ---------------------------------------------------------------- default viewport

TEST(Viewports, TheDefaultViewportShowsTheWholeModel) {
  struct Case {
    double Width, Height;
    bool FitAspect;
    double ViewHeight;
  };
  // The model is 20 wide and 5 high, centred at (10, 2.5).
  const Case Cases[] = {
      {10, 10, true, 20.0},   // aspect 1: the height grows to show the width
      {10, 10, false, 5.0},   // not fitted: the model's height
      {40, 5, true, 5.0},     // wider than the model: the height suffices
      {0, 10, true, 5.0},     // no width: nothing to fit
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Width);
    TqdConverterRef Doc = TqdConverterRef::Create();
    // The viewport goes on the current layer, which is created when it is looked up.
    Doc->GetHeadVars()->CLAYER = "SHEET";
    TqdDXFLayout* Model = Doc->GetModelLayout();
    Model->AddEntity(new TBoxEntity(MakeFRect(0, 5, 0, 20, 0, 0)));
    // The extents must be current before the viewport is made, because the view centre and height
    // are taken from them.
    Model->UpdateExtents(Doc.Get());
    std::unique_ptr<TqdDXFViewport> V(
        Doc->CreateDefaultViewport(TFPoint{7, 8, 0}, false, C.Width, C.Height, C.FitAspect));
    ASSERT_NE(V, nullptr);
    EXPECT_EQ(V->GetConverter(), Doc.Get());
    EXPECT_EQ(V->GetEntType(), ceViewport);
    EXPECT_EQ(V->GetLayer(), Doc->LayerByName("SHEET"));
    EXPECT_EQ(V->GetCenter().X, 7.0);
    EXPECT_EQ(V->GetCenter().Y, 8.0);
    EXPECT_EQ(V->GetWidth(), C.Width);
    EXPECT_EQ(V->GetHeight(), C.Height);
    EXPECT_DOUBLE_EQ(V->GetViewCenter().X, 10.0);
    EXPECT_DOUBLE_EQ(V->GetViewCenter().Y, 2.5);
    EXPECT_DOUBLE_EQ(V->GetViewHeight(), C.ViewHeight);
    // Fixed values every default viewport gets.
    EXPECT_EQ(V->GetStatus(), -1);
    EXPECT_EQ(V->GetID(), 0);
    EXPECT_EQ(V->GetDrawFrame(), 1);
    EXPECT_EQ(V->GetViewTarget().Z, 0.0);
    // Without the loading flag, the viewport is not registered and keeps handle 0.
    EXPECT_EQ(V->GetHandle(), 0u);  // not loaded
  }
}

TEST(Viewports, TheDefaultViewportTakesTheActiveViewOrLooksFromBelow) {
  struct Case {
    bool YAxisUp, DoLoads;
    TFPoint Direction;
    double Twist;
  };
  // With Y up, the viewport copies the active direction (1, 0, 1) and the twist of 30. With Y
  // down, it looks along (0, 0, -1) with a twist of 180, whatever the active view.
  const Case Cases[] = {{true, true, {1, 0, 1}, 30.0}, {false, false, {0, 0, -1}, 180.0}};
  for (const Case& C : Cases) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    TqdDXFVport* Active = Doc->GetActiveVport();
    Active->SetViewDirection(TFPoint{1, 0, 1});
    Active->SetTwistAngle(30.0);
    Doc->SetYAxisUp(C.YAxisUp);
    // An empty model: the view is the point at the origin.
    std::unique_ptr<TqdDXFViewport> V(Doc->CreateDefaultViewport(TFPoint{0, 0, 0}, C.DoLoads, 4, 3, true));
    EXPECT_EQ(V->GetViewDirection().X, C.Direction.X);
    EXPECT_EQ(V->GetViewDirection().Z, C.Direction.Z);
    EXPECT_DOUBLE_EQ(V->GetTwistAngle(), C.Twist);
    EXPECT_EQ(V->GetViewHeight(), 0.0);
    EXPECT_EQ(V->GetViewCenter().X, 0.0);
    // Only the loading flag gives the viewport a handle.
    EXPECT_EQ(V->GetHandle() != 0, C.DoLoads);
  }
  // The class is found by its type name, and a copy keeps the fields.
  InitializeDocumentClasses();
  const TClassInfo* Info = FindEntityClass("VIEWPORT");
  ASSERT_EQ(Info, &TqdDXFViewport::StaticClassInfo());
  std::unique_ptr<TqdDXFEntity> Made = CreateEntityOfClass(*Info);
  TqdDXFViewport Src;
  Src.SetViewHeight(12.5);
  Src.SetCenter(TFPoint{1, 2, 3});
  Src.SetStatus(-1);
  // AssignEntity copies the viewport's view height, centre and status onto the new object.
  Made->AssignEntity(&Src);
  auto* Copy = static_cast<TqdDXFViewport*>(Made.get());
  EXPECT_EQ(Copy->GetViewHeight(), 12.5);
  EXPECT_EQ(Copy->GetCenter().Z, 3.0);
  EXPECT_EQ(Copy->GetStatus(), -1);
}

}  // namespace
}  // namespace qd
