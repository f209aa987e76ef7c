// Table items, groups, tables, sections, blocks, block records and layouts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"

namespace qd {
namespace {

// A drawable entity with a box of its own (a line unless told otherwise).
class TBoxEntity : public TqdDXFObjectEntityLineType {
public:
  // GetBox and GetEntType report Box and Kind as they stand, so a block or layout builds its
  // extents from chosen rectangles, and the kind decides whether an entity counts (ceNone, cePoint
  // and ceViewport are used below).
  explicit TBoxEntity(const TFRect& B, TqdEntType K = ceLine) : Box(B), Kind(K) {}
  TFRect GetBox() const override { return Box; }
  TqdEntType GetEntType() const override { return Kind; }
  TFRect Box;
  TqdEntType Kind;
};

// The item is created on the heap for the caller or its container to free. The tests free items
// themselves only after taking them out with DeleteEntity or SetEntity.
TqdDXFTable* NewItemNamed(const std::string& Name) {
  auto* T = new TqdDXFTable();
  T->SetName(Name);
  return T;
}

// ---------------------------------------------------------------- tables

TEST(Tables, NameIndexFindsItemsInAnyCaseAndTheLastOfEqualNames) {
  TqdDXFTable T;
  T.SetName("LAYER");
  // Naming the table LAYER is what turns its name index on.
  ASSERT_TRUE(T.HasNameIndex());
  TqdDXFEntity* A = NewItemNamed("Walls");
  TqdDXFEntity* B = NewItemNamed("Doors");
  TqdDXFEntity* C = NewItemNamed("WALLS");
  // Walls and WALLS are equal names when case is ignored. The index must hand back the later of
  // the two, C.
  T.AddEntity(A);
  T.AddEntity(B);
  T.AddEntity(C);
  EXPECT_EQ(T.FindEntByName("walls"), C);  // added last
  EXPECT_EQ(T.FindEntByName("DOORS"), B);
  EXPECT_EQ(T.FindEntByName("windows"), nullptr);

  // The index follows removals and replacements: no entry outlives its item.
  EXPECT_EQ(T.DeleteEntity(2), C);
  // DeleteEntity returns the item without freeing it, so the test frees C. The lookup then falls
  // back to the earlier equal name, A.
  delete C;
  EXPECT_EQ(T.FindEntByName("walls"), A);
  TqdDXFEntity* D = NewItemNamed("Roof");
  // The old item is fetched before the replacement so the test can free it afterwards.
  TqdDXFEntity* Old = T.GetEntity(1);
  T.SetEntity(1, D);
  delete Old;
  // Doors no longer resolves, because its entry went with the replaced item.
  EXPECT_EQ(T.FindEntByName("doors"), nullptr);
  EXPECT_EQ(T.FindEntByName("ROOF"), D);
  T.Clear(true);
  EXPECT_EQ(T.GetCount(), 0);
  EXPECT_EQ(T.FindEntByName("walls"), nullptr);
}

TEST(Tables, TablesWithoutIndexScanBackwards) {
  struct Case {
    const char* Name;
    bool Indexed;
  };
  const Case Cases[] = {{"ENTITIES", false}, {"HEADER", false}, {"", false}, {"STYLE", true}, {"entities", true}};
  for (const Case& C : Cases) {
    TqdDXFTable T;
    // Naming the table LTYPE first builds an index. The second SetName then checks both dropping
    // the index (ENTITIES, HEADER, empty) and keeping it (STYLE, and lowercase entities, so the
    // unindexed names are matched with case).
    T.SetName("LTYPE");
    T.SetName(C.Name);
    EXPECT_EQ(T.HasNameIndex(), C.Indexed) << C.Name;
    TqdDXFEntity* A = NewItemNamed("x");
    TqdDXFEntity* B = NewItemNamed("X");
    T.AddEntity(A);
    T.AddEntity(B);
    // Both x and X match x. B, the later one, is expected whether or not an index exists, so the
    // plain scan also prefers the last match.
    EXPECT_EQ(T.FindEntByName("x"), B) << C.Name;
  }
}

TEST(Tables, TablesAndBlocksRefuseASequenceEnd) {
  TqdDXFTable T;
  T.SetName("LAYER");
  TqdDXFBlock B;
  TqdDXFSeqend S;
  // A refused item returns -1 and is not stored, so the stack object S is never held or freed by
  // the table or the block.
  EXPECT_EQ(T.AddEntity(&S), -1);
  EXPECT_EQ(B.AddEntity(&S), -1);
  EXPECT_EQ(T.GetCount(), 0);
  EXPECT_EQ(B.GetCount(), 0);
  EXPECT_EQ(S.GetEntType(), ceSeqend);
  // A group takes nothing it cannot walk.
  TqdDXFGroup G;
  EXPECT_EQ(G.AddEntity(nullptr), -1);
  // The empty group refuses this insert. The position lies past its end and S is a sequence end,
  // so the test does not separate the two causes.
  EXPECT_FALSE(G.InsertEntity(5, &S));
}

TEST(Tables, ASectionTakesNoteOfALayoutWithoutHoldingIt) {
  TqdDXFSection S;
  S.SetName("OBJECTS");
  TqdDXFLayout L;
  // The result is 0 even though nothing is stored, so the return value alone does not tell whether
  // the section kept the item. L lives on the stack, so the section must not hold it.
  EXPECT_EQ(S.AddEntity(&L), 0);
  EXPECT_EQ(S.GetCount(), 0);
  auto* Other = NewItemNamed("Other");
  // Other also lands at index 0, which confirms the layout took no slot.
  EXPECT_EQ(S.AddEntity(Other), 0);
  EXPECT_EQ(S.GetCount(), 1);
  EXPECT_TRUE(S.IsContainer());
}

TEST(Tables, AddCopiesOfCopiesTheChildrenByTheirClass) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFGroup Source;
  auto* L = new TqdDXFLayer();
  L->SetName("Copied");
  // Colour 3 differs from a new layer's 7, so the checks below show a true copy and not a default
  // layer.
  L->SetColorCAD(TqdColorCAD{0, 3, {}});
  Source.AddEntity(L);
  Source.AddEntity(new TqdDXFSeqend());

  TqdDXFTable Target;
  Target.SetName("LAYER");
  // Each child of Source is copied by its own class and loaded into Doc, and the copy is offered
  // to Target.
  Target.AddCopiesOf(&Source, Doc.Get());
  // The sequence end is refused by the table and freed (no leak).
  ASSERT_EQ(Target.GetCount(), 1);
  auto* Copy = dynamic_cast<TqdDXFLayer*>(Target.GetEntity(0));
  ASSERT_NE(Copy, nullptr);
  EXPECT_NE(Copy, L);
  EXPECT_EQ(Copy->GetName(), "Copied");
  EXPECT_EQ(Copy->GetColorCAD().Color, 3);
  // Loaded into the document: registered and given a handle.
  EXPECT_EQ(Copy->GetConverter(), Doc.Get());
  EXPECT_NE(Copy->GetHandle(), 0u);
  // The copy is found under another case through the LAYER index, so adding it also filed it by
  // name.
  EXPECT_EQ(Target.FindEntByName("COPIED"), Copy);
}

// ---------------------------------------------------------------- items

TEST(TableItems, ANewLayerIsOnPlottableWhiteAndOfDefaultWeight) {
  TqdDXFLayer L;
  EXPECT_TRUE(L.GetVisibility());
  EXPECT_EQ(L.GetPlottable(), 1);
  EXPECT_EQ(L.GetColorCAD(), (TqdColorCAD{0, 7, {}}));
  EXPECT_EQ(L.GetLineWeight(), -3.0);
  EXPECT_EQ(L.GetLineType(), nullptr);
  EXPECT_FALSE(IsLayerFrozen(&L));
  EXPECT_FALSE(L.GetLocked());
  // A layer with no line type draws with the shared DefaultLines pattern.
  EXPECT_EQ(L.GetLines(), DefaultLines());
  L.SetFrozen(true);
  L.SetLocked(true);
  // Frozen and locked give 5 together, and clearing frozen leaves 4, so frozen is flag 1 and
  // locked is flag 4.
  EXPECT_EQ(L.GetItemFlags(), 5);
  EXPECT_TRUE(IsLayerFrozen(&L));
  L.SetFrozen(false);
  EXPECT_EQ(L.GetItemFlags(), 4);
}

TEST(TableItems, LoadingALayerSwitchesANegativeColourOffAndFixesItsLineType) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // EnsureDefaults makes the BYLAYER, BYBLOCK and CONTINUOUS line types that the lookups below
  // depend on.
  Doc->EnsureDefaults();
  TqdDXFLineType* ByLayer = Doc->LineTypeByName("BYLAYER");
  TqdDXFLineType* ByBlock = Doc->LineTypeByName("BYBLOCK");
  TqdDXFLineType* Continuous = Doc->LineTypeByName("CONTINUOUS");
  ASSERT_NE(ByLayer, nullptr);
  ASSERT_NE(Continuous, nullptr);

  struct Case {
    int32_t Color;
    TqdDXFLineType* LineType;
    int32_t ExpectedColor;
    bool ExpectedOn;
    TqdDXFLineType* ExpectedLineType;
  };
  const Case Cases[] = {
      {-5, ByLayer, 5, false, Continuous},
      {5, ByBlock, 5, true, Continuous},
      {3, Continuous, 3, true, Continuous},
      {-1, nullptr, 1, false, nullptr},
  };
  int N = 0;
  for (const Case& C : Cases) {
    // Each case gets a fresh layer, L0 to L3, so no earlier case carries over.
    TqdDXFLayer* L = Doc->LayerByName("L" + std::to_string(N++));
    L->SetColorCAD(TqdColorCAD{0, C.Color, {}});
    L->SetLineType(C.LineType);
    // Loading a layer with colour -5 and BYLAYER gives colour 5, turns the layer off and sets
    // CONTINUOUS. With -1 and no line type the colour becomes 1 and the line type stays null.
    Doc->Loads(L);
    EXPECT_EQ(L->GetColorCAD().Color, C.ExpectedColor);
    EXPECT_EQ(L->GetVisibility(), C.ExpectedOn);
    EXPECT_EQ(L->GetLineType(), C.ExpectedLineType);
  }
}

TEST(TableItems, CopiesOfDefpointsAreNeverPlottable) {
  struct Case {
    const char* Name;
    uint8_t Plottable;
    uint8_t Expected;
  };
  const Case Cases[] = {{"DEFPOINTS", 1, 0}, {"defPoints", 1, 0}, {"Walls", 1, 1}, {"Walls", 0, 0}};
  for (const Case& C : Cases) {
    TqdDXFLayer Source;
    Source.SetName(C.Name);
    Source.SetPlottable(C.Plottable);
    Source.SetVisibility(false);
    Source.SetViewportFrozen(1);
    TqdDXFLayer Copy;
    // Copying a layer named DEFPOINTS, in any case, forces plottable 0 even when the source says
    // 1. For other names the source value is kept, so 1 stays 1 and 0 stays 0.
    Copy.AssignEntity(&Source);
    EXPECT_EQ(Copy.GetPlottable(), C.Expected) << C.Name;
    EXPECT_EQ(Copy.GetName(), C.Name);
    EXPECT_FALSE(Copy.GetVisibility());
    EXPECT_EQ(Copy.GetViewportFrozen(), 1);
  }
}

TEST(TableItems, LineTypeNamesAreNormalisedAndContinuousDrawsPlain) {
  struct Case {
    const char* Given;
    const char* Stored;
  };
  const Case Cases[] = {{"continuous", "CONTINUOUS"}, {"ByLayer", "BYLAYER"}, {"byblock", "BYBLOCK"},
                        {"Dashed", "Dashed"},         {"", ""}};
  for (const Case& C : Cases) {
    TqdDXFLineType T;
    // Only the three reserved names are upper-cased. Dashed and the empty name are stored as
    // given.
    T.SetName(C.Given);
    EXPECT_EQ(T.GetName(), C.Stored);
  }

  TqdDXFLineType T;
  T.SetName("continuous");
  T.GetLines()->SetDashes({0.5, -0.25});
  // Loaded with no document, a CONTINUOUS line type drops the dashes given to it. It keeps no
  // elements and nothing prepared, so it draws solid.
  T.Loaded(nullptr);
  EXPECT_EQ(T.GetLines()->GetElementCount(), 0);
  EXPECT_TRUE(T.GetLines()->GetPrepared().empty());
  EXPECT_TRUE(T.IsSolidDrawable());

  TqdDXFLineType Dashed;
  Dashed.SetName("DASHED");
  Dashed.GetLines()->SetDashes({0.5, -0.25});
  // The scale set on the line type reaches its Lines object during Loaded.
  Dashed.SetLineTypeScale(2.0);
  Dashed.Loaded(nullptr);
  EXPECT_EQ(Dashed.GetLines()->GetElementCount(), 2);
  EXPECT_EQ(Dashed.GetLines()->GetScale(), 2.0);
  EXPECT_FALSE(Dashed.IsSolidDrawable());

  // A copy has its own pattern.
  TqdDXFLineType Copy;
  // AssignEntity gives the copy a distinct Lines object holding the same two elements.
  Copy.AssignEntity(&Dashed);
  EXPECT_EQ(Copy.GetName(), "DASHED");
  EXPECT_NE(Copy.GetLines(), Dashed.GetLines());
  EXPECT_EQ(Copy.GetLines()->GetElementCount(), 2);
}

TEST(TableItems, DrawableEntitiesFindTheirPatternThroughLineTypeAndLayer) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->EnsureDefaults();
  // The cast is needed because FindOrAddTableItem returns a general entity; tiLTypes holds line
  // types.
  auto* Dashed = static_cast<TqdDXFLineType*>(Doc->FindOrAddTableItem("DASHED", tiLTypes));
  TqdDXFLayer* L = Doc->LayerByName("Hidden");
  L->SetLineType(Dashed);

  TqdDXFObjectEntityLineType E;
  EXPECT_EQ(E.GetLines(), DefaultLines());  // no line type, no layer
  E.SetLayer(L);
  // Loads registers E, which gives it a handle, and fills in its missing line type.
  Doc->Loads(&E);
  // Loading gives a missing line type "BYLAYER": the layer's pattern.
  ASSERT_NE(E.GetLineType(), nullptr);
  EXPECT_EQ(E.GetLineType()->GetName(), "BYLAYER");
  EXPECT_EQ(E.GetLines(), Dashed->GetLines());
  // A line type set on the entity outranks the layer's pattern.
  E.SetLineType(Doc->LineTypeByName("CONTINUOUS"));
  EXPECT_EQ(E.GetLines(), Doc->LineTypeByName("CONTINUOUS")->GetLines());
  // Registration left a handle; the entity is not in any container.
  EXPECT_NE(E.GetHandle(), 0u);

  // Any entity can be passed, but only a line type is kept. A layer leaves the line type null.
  E.SetLineTypeObject(L);  // not a line type
  EXPECT_EQ(E.GetLineType(), nullptr);
  E.SetLineTypeObject(Dashed);
  EXPECT_EQ(E.GetLineType(), Dashed);
}

// ---------------------------------------------------------------- blocks and block records

TEST(Blocks, ALoadedBlockRefusesChildrenUntilCleared) {
  TqdDXFBlock B;
  // The first, second and fourth arguments of MakeFRect give left, top and right, as the extents
  // test below reads them, so this child spans 0 to 3 across.
  EXPECT_EQ(B.AddEntity(new TBoxEntity(MakeFRect(0, 2, 0, 3, 0, 0))), 0);
  // Loaded takes the block's box from its children, so the right edge 3 comes from the child.
  B.Loaded(nullptr);
  EXPECT_TRUE(B.IsLoaded());
  EXPECT_EQ(B.GetBox().Right(), 3.0);
  TBoxEntity Late(MakeFRect(0, 1, 0, 1, 0, 0));
  // Once loaded, the block refuses any child with -1, so the stack object Late is never held by
  // it.
  EXPECT_EQ(B.AddEntity(&Late), -1);
  // Clear(true) resets the loaded state and leaves a bad box (IsBadBox gives 1), so adding works
  // again.
  B.Clear(true);
  EXPECT_FALSE(B.IsLoaded());
  EXPECT_EQ(IsBadBox(B.GetBox()), 1);
  EXPECT_EQ(B.AddEntity(new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0))), 0);
  // SetLoaded(true) locks the block against adds without computing a box.
  B.SetLoaded(true);
  EXPECT_EQ(B.AddEntity(&Late), -1);
}

TEST(Blocks, LayoutBlockNamesAreRecognisedAndKeptAsGiven) {
  struct Case {
    const char* Name;
    bool LayoutBlock;
  };
  const Case Cases[] = {{"$MODEL_SPACE", true}, {"*MODEL_SPACE", true}, {"*PAPER_SPACE", true},
                        {"*model_space", false}, {"Door", false},       {"$PAPER_SPACE0", false}};
  for (const Case& C : Cases) {
    TqdDXFBlock B;
    // Only the exact names $MODEL_SPACE, *MODEL_SPACE and *PAPER_SPACE count, with case. The name
    // is kept as given, and the block's record mirrors it and points back at the block.
    B.SetName(C.Name);
    EXPECT_EQ(B.GetName(), C.Name);
    EXPECT_EQ(B.IsLayoutBlock(), C.LayoutBlock) << C.Name;
    EXPECT_EQ(B.GetBlockRecord()->GetName(), C.Name);
    EXPECT_EQ(B.GetBlockRecord()->GetBlock(), &B);
  }
}

TEST(Blocks, RenamingABlockKeepsTheBlocksIndexInStep) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  // FindOrAddChild makes block Door in BLOCKS and files it in the BLOCKS index under its name.
  auto* B = static_cast<TqdDXFBlock*>(
      Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "Door"));
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(Doc->BlockByName("DOOR"), B);
  // Renaming through the block moves its key: the old name stops resolving and the new one
  // resolves in any case.
  B->SetName("Window");
  EXPECT_EQ(Doc->BlockByName("door"), nullptr);
  EXPECT_EQ(Doc->BlockByName("window"), B);
  // Renaming through the record renames the block.
  B->GetBlockRecord()->SetName("Gate");
  EXPECT_EQ(B->GetName(), "Gate");
  EXPECT_EQ(Doc->BlockByName("GATE"), B);

  // A block that BLOCKS does not hold is never filed in its index: when it
  // goes, no entry is left behind.
  {
    TqdDXFBlock Loose;
    // Loose has a converter but BLOCKS does not hold it, so naming it files nothing. Its
    // destruction at the end of the scope leaves no entry, and BLOCKS still counts only the
    // renamed block.
    Loose.SetConverter(Doc.Get());
    Loose.SetName("Loose");
  }
  EXPECT_EQ(Doc->BlockByName("Loose"), nullptr);
  EXPECT_EQ(Doc->GetTable(tiBlocks)->GetCount(), 1);
}

TEST(Blocks, BlockRecordTableIsAViewOfTheBlocks) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  std::vector<TqdDXFBlock*> Made;
  for (const char* N : {"A", "B", "C", "D", "E"})
    Made.push_back(
        static_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), N)));
  // The BLOCK_RECORD table is built as a TqdDXFBlockRecords view. Its entries are the records of
  // the blocks in BLOCKS, in the same order, so entry 2 is C's record, and lookups by name and
  // index go through the blocks.
  TqdDXFTable* Records = Doc->AddTableByIndex(tiBlockRecords);
  ASSERT_NE(Records, nullptr);
  EXPECT_TRUE(Records->Is<TqdDXFBlockRecords>());
  EXPECT_EQ(Records->GetCount(), 5);
  EXPECT_EQ(Records->GetEntity(2), Made[2]->GetBlockRecord());
  EXPECT_EQ(Records->FindEntByName("c"), Made[2]->GetBlockRecord());
  EXPECT_EQ(Records->IndexOfEntity(Made[4]->GetBlockRecord()), 4);
  EXPECT_EQ(Records->IndexOfName("b"), 1);

  // Deleting record 3 takes block D out of BLOCKS (count 5 to 4) and out of the index, but frees
  // neither the block nor its record.
  TqdDXFEntity* R = Records->DeleteEntity(3);
  EXPECT_EQ(R, Made[3]->GetBlockRecord());
  EXPECT_EQ(Blocks->GetCount(), 4);
  EXPECT_EQ(Doc->BlockByName("D"), nullptr);
  EXPECT_EQ(Made[3]->GetBlockRecord(), R);  // neither freed
  // Adding the record back appends its block to BLOCKS, so the call returns 4 and D resolves
  // again.
  EXPECT_EQ(Records->AddEntity(R), 4);      // the block comes back through its record
  EXPECT_EQ(Doc->BlockByName("D"), Made[3]);
  // Clearing the view removes nothing from BLOCKS, so the count stays 5.
  Records->Clear(true);  // a view: nothing goes
  EXPECT_EQ(Blocks->GetCount(), 5);
  TqdDXFSeqend NotARecord;
  // The view accepts only block records.
  EXPECT_EQ(Records->AddEntity(&NotARecord), -1);

  // Without a document the view is empty.
  TqdDXFBlockRecords Alone;
  EXPECT_EQ(Alone.GetCount(), 0);
  EXPECT_EQ(Alone.FindEntByName("A"), nullptr);
  EXPECT_EQ(Alone.DeleteEntity(0), nullptr);
}

// ---------------------------------------------------------------- the name index under change

// A named entity of a class without an index link: renaming it is not
// reported to its table.
class TUnlinkedItem : public TqdDXFObjectEntity {
public:
  explicit TUnlinkedItem(std::string N) : Name(std::move(N)) {}
  std::string GetName() const override { return Name; }
  // SetName only overwrites Name, so any entry filed under the old name goes stale until the table
  // checks it.
  void SetName(const std::string& S) override { Name = S; }
  std::string Name;
};

TEST(Tables, TheNameIndexStaysTrueUnderRenames) {
  // Items present before the table had its name are filed when the index
  // is made.
  TqdDXFTable T;
  auto* Early = new TqdDXFLayer();
  Early->SetName("Early");
  T.AddEntity(Early);
  // SetName comes after AddEntity here, so finding Early depends on the index being built from the
  // items already present.
  T.SetName("LAYER");
  EXPECT_EQ(T.FindEntByName("EARLY"), Early);

  auto* Walls = new TqdDXFLayer();
  Walls->SetName("Walls");
  auto* Dash = new TqdDXFLineType();
  Dash->SetName("Dash");
  auto* Inner = NewItemNamed("Inner");  // a table item that is itself a table
  auto* View = new TqdDXFVport();
  View->SetName("*Active");
  // The items are a layer, a line type, a nested table and a TqdDXFVport, and each is renamed
  // below through its own SetName.
  for (TqdDXFEntity* E : std::vector<TqdDXFEntity*>{Walls, Dash, Inner, View}) T.AddEntity(E);

  struct Case {
    TqdDXFEntity* Item;
    const char* OldName;
    const char* NewName;
    const char* Lookup;  // the new name in another case
  };
  const Case Cases[] = {
      {Walls, "walls", "Facade", "FACADE"},
      {Dash, "DASH", "dash2", "Dash2"},
      {Inner, "inner", "Outer", "outer"},
      {View, "*ACTIVE", "*Old", "*OLD"},
      {Early, "early", "Late", "late"},
  };
  for (const Case& C : Cases) {
    // Each rename must move the item's key: the new name resolves in another case and the old one
    // gives nullptr.
    C.Item->SetName(C.NewName);
    EXPECT_EQ(T.FindEntByName(C.Lookup), C.Item) << C.NewName;
    EXPECT_EQ(T.FindEntByName(C.OldName), nullptr) << C.OldName;
  }
  // A line type renamed to a reserved name is filed under the normalised
  // name.
  Dash->SetName("continuous");
  EXPECT_EQ(T.FindEntByName("CONTINUOUS"), Dash);

  // Removed items leave the index and no longer follow it.
  TqdDXFEntity* Removed = T.DeleteEntity(T.IndexOfEntity(Walls));
  ASSERT_EQ(Removed, Walls);
  // Walls was removed, so it is no longer linked to the table, and this rename adds no entry. The
  // test then frees it.
  Walls->SetName("Gone");
  EXPECT_EQ(T.FindEntByName("Gone"), nullptr);
  delete Walls;

  // Renaming the table to an unindexed name unlinks the items: renames of
  // them after the index is gone, and the index made again, stay true.
  T.SetName("ENTITIES");
  EXPECT_FALSE(T.HasNameIndex());
  Early->SetName("Again");
  EXPECT_EQ(T.FindEntByName("again"), Early);
  T.SetName("LAYER");
  Early->SetName("Twice");
  EXPECT_EQ(T.FindEntByName("TWICE"), Early);
  EXPECT_EQ(T.FindEntByName("again"), nullptr);
}

TEST(Tables, AStaleEntryOfAnUnlinkedItemIsNeverReturned) {
  TqdDXFTable T;
  T.SetName("OTHER");
  auto* A = new TUnlinkedItem("Alpha");
  auto* B = new TUnlinkedItem("Beta");
  T.AddEntity(A);
  T.AddEntity(B);
  // A and B are filed under Alpha and Beta when added. A's rename is not reported, so Alpha still
  // points at A.
  A->SetName("Beta");  // the index still files A under "Alpha"
  // The entry under Alpha leads to A, whose name no longer matches, so nothing is returned.
  EXPECT_EQ(T.FindEntByName("alpha"), nullptr);
  // The lookup above filed everything again: B is the last "Beta", A the
  // one before it.
  EXPECT_EQ(T.FindEntByName("BETA"), B);
  // With B removed and freed, A is the only item named Beta.
  delete T.DeleteEntity(T.IndexOfEntity(B));
  EXPECT_EQ(T.FindEntByName("beta"), A);
}

TEST(Tables, LayerByNameAfterARenameMakesNoDuplicate) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayer* L = Doc->LayerByName("Walls");
  // The count is taken after Walls exists, so the checks below measure only what the rename and
  // the second lookup add.
  const int32_t Count = Doc->GetTable(tiLayers)->GetCount();
  L->SetName("Facade");
  EXPECT_EQ(Doc->LayerByName("FACADE"), L);
  EXPECT_EQ(Doc->GetTable(tiLayers)->GetCount(), Count);
  TqdDXFLayer* Fresh = Doc->LayerByName("Walls");  // the old name is free again
  EXPECT_NE(Fresh, L);
  EXPECT_EQ(Doc->GetTable(tiLayers)->GetCount(), Count + 1);
}

// ---------------------------------------------------------------- viewport numbers

// A paper-space viewport as far as numbering goes.
class TNumberedViewport : public TBoxEntity, public IqdSequencedViewport {
public:
  // The handle is set at construction because numbering compares handles. Sequence -1 means not
  // yet numbered, and OwnerBlock records whatever SetOwnerBlock passes.
  explicit TNumberedViewport(uint64_t H) : TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0), ceViewport) { SetHandle(H); }
  int32_t GetSequence() const override { return Sequence; }
  void SetSequence(int32_t Value) override { Sequence = Value; }
  void SetOwnerBlock(TqdDXFGroup* Owner) override { OwnerBlock = Owner; }
  int32_t Sequence = -1;
  TqdDXFGroup* OwnerBlock = nullptr;
};

TEST(Groups, TheViewportWithTheSmallestHandleCarriesNumberZero) {
  struct Case {
    std::vector<uint64_t> Handles;
    std::vector<int32_t> Numbers;
    int32_t Lead;  // index of the lead viewport
  };
  // Each new viewport takes the next number. If its handle is smaller than the lead's, it swaps
  // numbers with the lead and becomes the lead. For 0x40, 0x30, 0x20, 0x10: 0x40 gets 0; 0x30 gets
  // 1 and swaps to 0; 0x20 gets 2 and swaps; 0x10 gets 3 and swaps, giving 1, 2, 3, 0. A handle of
  // 0 never takes the lead.
  const Case Cases[] = {
      {{0x30, 0x20, 0x40}, {1, 0, 2}, 1},
      {{0x10, 0x20, 0x30}, {0, 1, 2}, 0},
      {{0x40, 0x30, 0x20, 0x10}, {1, 2, 3, 0}, 3},
      {{0x7, 0xFFFFFFFFFFFFFFFFull}, {0, 1}, 0},  // unsigned compare
      {{0x20, 0x0}, {0, 1}, 0},  // not registered yet: keeps its place
      {{0x0, 0x20}, {0, 1}, 0},
  };
  for (bool ThroughTable : {true, false}) {
    for (const Case& C : Cases) {
      TqdDXFTable Table;
      Table.SetName("VIEWPORTS");
      TqdDXFGroup Group;
      std::vector<TNumberedViewport*> V;
      for (uint64_t H : C.Handles) {
        V.push_back(new TNumberedViewport(H));
        if (ThroughTable) {
          Table.AddEntity(V.back());  // numbered without owner
        } else {
          // AddSequenced numbers the viewport and sets this group as its owner. The following
          // AddEntity stores it without numbering it again, since the counter ends at size minus
          // one.
          Group.AddSequenced(V.back(), true);
          Group.AddEntity(V.back());
        }
      }
      const TqdDXFGroup& G = ThroughTable ? static_cast<TqdDXFGroup&>(Table) : Group;
      for (std::size_t I = 0; I < V.size(); ++I) {
        EXPECT_EQ(V[I]->Sequence, C.Numbers[I]) << ThroughTable << " " << I;
        EXPECT_EQ(V[I]->OwnerBlock, ThroughTable ? nullptr : &Group);
      }
      EXPECT_EQ(G.GetLeadViewport(), V[static_cast<std::size_t>(C.Lead)]);
      // The counter holds the last number handed out.
      EXPECT_EQ(G.GetSequenceCounter(), static_cast<int32_t>(V.size()) - 1);
    }
  }
}

TEST(Groups, OtherEntitiesAreNotNumbered) {
  TqdDXFGroup G;
  TBoxEntity Plain(MakeFRect(0, 1, 0, 1, 0, 0), ceViewport);  // no numbering interface
  // Plain has kind ceViewport but lacks IqdSequencedViewport, so AddSequenced leaves the counter
  // at -1 and sets no lead.
  G.AddSequenced(&Plain, true);
  EXPECT_EQ(G.GetSequenceCounter(), -1);
  EXPECT_EQ(G.GetLeadViewport(), nullptr);
}

TEST(Groups, ALeadViewportThatLeavesIsReplacedByTheNextSmallest) {
  TqdDXFTable T;
  T.SetName("VIEWPORTS");
  auto* A = new TNumberedViewport(0x30);
  auto* B = new TNumberedViewport(0x20);
  auto* C = new TNumberedViewport(0x40);
  T.AddEntity(A);
  T.AddEntity(B);
  T.AddEntity(C);
  ASSERT_EQ(T.GetLeadViewport(), B);
  // After B's start (B 0, A 1, C 2), freeing lead B hands the lead to A, the smallest handle left,
  // without renumbering anyone.
  delete T.DeleteEntity(T.IndexOfEntity(B));
  EXPECT_EQ(T.GetLeadViewport(), A);
  // The next smaller handle exchanges numbers with the new lead (never with
  // the freed one).
  auto* D = new TNumberedViewport(0x10);
  // D gets the next number, 3. Its handle is below A's, so it swaps with lead A: D takes A's 1 and
  // A takes 3, which shows removal neither renumbers nor reuses the counter.
  T.AddEntity(D);
  EXPECT_EQ(T.GetLeadViewport(), D);
  EXPECT_EQ(D->Sequence, 1);
  EXPECT_EQ(A->Sequence, 3);

  // Replacing the lead also hands the lead on.
  auto* E = new TNumberedViewport(0x50);
  TqdDXFEntity* Old = T.GetEntity(T.IndexOfEntity(D));
  // Replacing D with E, handle 0x50, leaves A at 0x30 as the smallest handle, so A leads again.
  T.SetEntity(T.IndexOfEntity(D), E);
  delete Old;
  EXPECT_EQ(T.GetLeadViewport(), A);

  // After Clear numbering starts again at 0.
  T.Clear(true);
  EXPECT_EQ(T.GetLeadViewport(), nullptr);
  auto* F = new TNumberedViewport(0x99);
  T.AddEntity(F);
  EXPECT_EQ(F->Sequence, 0);
}

TEST(Tables, ASectionTakesNoteOfADrawOrderTableWithoutHoldingIt) {
  TqdDXFSection S;
  S.SetName("OBJECTS");
  TqdDXFSortEntsTable Order;
  // The insert reports true yet stores nothing. Order lives on the stack, so the section must not
  // keep it.
  EXPECT_TRUE(S.InsertEntity(0, &Order));
  EXPECT_EQ(S.GetCount(), 0);
}

// ---------------------------------------------------------------- external-reference layers

TEST(TableItems, XrefLayersAreFoundInTheRootDrawing) {
  TqdConverterRef Root = TqdConverterRef::Create();
  TqdConverterRef Middle = TqdConverterRef::Create();
  TqdConverterRef Leaf = TqdConverterRef::Create();
  // The external-reference entity of the leaf is the child of block "Site"
  // of the middle document.
  auto* Site = new TqdDXFBlock();
  Site->SetName("Site");
  Middle->GetTable(tiBlocks)->AddEntity(Site);
  auto* XrefEntity = new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0));
  Site->AddEntity(XrefEntity);
  XrefEntity->SetConverter(Middle.Get());
  // Middle is linked under Root with no reference entity, and Leaf under Middle through XrefEntity
  // inside block Site. GetXrefLayer walks these links up to the root drawing.
  TqdDXFConverter::LinkXrefDocument(Root.Get(), Middle.Get(), nullptr);
  TqdDXFConverter::LinkXrefDocument(Middle.Get(), Leaf.Get(), XrefEntity);

  TqdDXFLayer* RootZero = Root->LayerByName("0");
  TqdDXFLayer* RootWalls = Root->LayerByName("SITE|Walls");
  TqdDXFLayer* RootPlain = Root->LayerByName("Plain");
  TqdDXFLayer* LeafZero = Leaf->LayerByName("0");
  TqdDXFLayer* LeafWalls = Leaf->LayerByName("walls");
  TqdDXFLayer* LeafOther = Leaf->LayerByName("Other");
  TqdDXFLayer* MiddlePlain = Middle->LayerByName("plain");  // Middle has no entity that loaded it

  EXPECT_EQ(GetXrefLayer(LeafZero), RootZero);
  // A leaf layer maps to the root layer named after the block holding the reference, a bar, then
  // its own name. Site and walls match SITE|Walls, so the match ignores case.
  EXPECT_EQ(GetXrefLayer(LeafWalls), RootWalls);
  // Root has no SITE|Other and the lookup makes none, so the result is nullptr.
  EXPECT_EQ(GetXrefLayer(LeafOther), nullptr);
  // Middle was linked with no reference entity, so its plain maps by its bare name to Root's
  // Plain.
  EXPECT_EQ(GetXrefLayer(MiddlePlain), RootPlain);
  EXPECT_EQ(GetXrefLayer(RootPlain), nullptr);  // not an external reference
  TqdDXFLayer Loose;
  EXPECT_EQ(GetXrefLayer(&Loose), nullptr);
  EXPECT_EQ(GetXrefLayer(nullptr), nullptr);
}

// ---------------------------------------------------------------- layouts

TEST(Layouts, ANewLayoutIsAnEmptyModelLayout) {
  TqdDXFLayout L;
  EXPECT_EQ(L.GetName(), "Model");
  EXPECT_EQ(L.GetSpaceFlag(), TqdDXFLayout::ModelSpace);
  EXPECT_EQ(IsBadBox(L.GetBox()), 1);
  // The first row of the layout matrix starts as the unit row, 1 0 0.
  EXPECT_TRUE(IsEqualFPoint(L.GetLayoutMatrix()[0], TFPoint{1, 0, 0}, 0));
  EXPECT_EQ(L.GetBlock(), nullptr);  // no document, no block
  TBoxEntity E(MakeFRect(0, 1, 0, 1, 0, 0));
  // Without a document the layout has no block, so adding is refused with -1.
  EXPECT_EQ(L.AddEntity(&E), -1);
  EXPECT_TRUE(L.IsEmpty());
  EXPECT_TRUE(TqdDXFLayout::IsModel(&L));
}

TEST(Layouts, GetBlockMakesARegisteredLayoutBlock) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayout* Paper = Doc->GetLayout(1);
  ASSERT_NE(Paper, nullptr);
  // GetBlock makes the layout block *[Layout1], files it so it is found as *[LAYOUT1], and
  // registers it. In this document the block gets handle 1 and its record 2, and a second call
  // returns the same block.
  TqdDXFBlock* B = Paper->GetBlock();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->GetName(), "*[Layout1]");
  EXPECT_TRUE(B->IsLayoutBlock());
  EXPECT_EQ(Doc->BlockByName("*[LAYOUT1]"), B);
  EXPECT_EQ(B->GetHandle(), 1u);
  EXPECT_EQ(B->GetBlockRecord()->GetHandle(), 2u);
  EXPECT_EQ(Paper->GetBlock(), B);
  EXPECT_FALSE(TqdDXFLayout::IsModel(Paper));
  EXPECT_TRUE(TqdDXFLayout::IsModel(Doc->GetModelLayout()));

  auto* E = new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0));
  // Adding to the layout stores the entity in its block, and lookups on the layout read the block.
  EXPECT_EQ(Paper->AddEntity(E), 0);
  EXPECT_EQ(B->GetEntity(0), E);
  EXPECT_EQ(Paper->GetEntity(0), E);
  EXPECT_EQ(Paper->IndexOfEntity(E), 0);
  EXPECT_EQ(Paper->DeleteEntity(0), E);
  delete E;
}

TEST(Layouts, ExtentsLeaveOutWhatIsNotShown) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  TqdDXFLayer* Off = Doc->LayerByName("Off");
  Off->SetVisibility(false);
  TqdDXFLayer* Frozen = Doc->LayerByName("Frozen");
  Frozen->SetFrozen(true);

  struct Piece {
    double X;
    TqdDXFLayer* Layer;
    bool Visible;
  };
  // Only the shown piece at X 1 counts.
  const Piece Pieces[] = {{1, nullptr, true}, {50, Off, true}, {60, Frozen, true}, {70, nullptr, false}};
  for (const Piece& P : Pieces) {
    // Each piece spans X to X plus 1 across with top 1, so the shown piece at 1 gives left 1 and
    // right 2.
    auto* E = new TBoxEntity(MakeFRect(P.X, 1, 0, P.X + 1, 0, 0));
    E->SetLayer(P.Layer);
    E->SetVisible(P.Visible);
    Model->AddEntity(E);
  }
  auto* Kindless = new TBoxEntity(MakeFRect(80, 1, 0, 81, 0, 0), ceNone);  // draws nothing
  Model->AddEntity(Kindless);
  auto* Point = new TBoxEntity(MakeFRect(-9, 1, 0, -9, 1, 0), cePoint);
  Model->AddEntity(Point);
  // A viewport counts even on a frozen layer.
  auto* Viewport = new TBoxEntity(MakeFRect(1, 5, 0, 1.5, 0, 0), ceViewport);
  Viewport->SetLayer(Frozen);
  Model->AddEntity(Viewport);

  Doc->SetPointDisplayMode(3);  // points drawn as shapes of their own
  Model->GetBlock()->SetLoaded(true);
  // UpdateExtents clears the block's loaded flag and gathers only shown boxes: the piece at 1 to 2
  // and the viewport at 1 to 1.5 with top 5, giving left 1, right 2 and top 5. Under mode 3 the
  // point at -9 is left out.
  Model->UpdateExtents(Doc.Get());
  EXPECT_FALSE(Model->GetBlock()->IsLoaded());
  EXPECT_EQ(Model->GetBox().Left(), 1.0);
  EXPECT_EQ(Model->GetBox().Right(), 2.0);
  EXPECT_EQ(Model->GetBox().Top(), 5.0);

  Doc->SetPointDisplayMode(0);
  // With mode 0 the point counts, so the left edge moves to -9.
  Model->UpdateExtents(Doc.Get());
  EXPECT_EQ(Model->GetBox().Left(), -9.0);
}

}  // namespace
}  // namespace qd
