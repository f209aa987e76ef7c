// Blocks: child rules, attribute-definition flag, box, names, references,
// copies and the external-reference decision.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// A leaf whose box is fixed when it is built, so the box tests can predict the block's box
// exactly; it reports itself as a line.
class TBoxLeaf : public TqdDXFObjectEntityLineType {
public:
  explicit TBoxLeaf(const TFRect& B) : Box(B) {}
  TqdEntType GetEntType() const override { return ceLine; }
  TFRect GetBox() const override { return Box; }
  TFRect Box;
};

// An attribute definition with a fixed box.
class TBoxDef : public TqdDXFAttdef {
public:
  // Tag, flags and value go through the base setters, so the flags decide whether the definition
  // counts, as for any other definition; only the box is fixed.
  TBoxDef(const TFRect& B, uint8_t AFlags, const std::string& AValue) : FixedBox(B) {
    SetTag("T");
    SetFlags(AFlags);
    SetValue(AValue);
  }
  TFRect GetBox() const override { return FixedBox; }
  TFRect FixedBox;
};

// Builds a flat rectangle from left, top, right and bottom with Z at zero; MakeBox(0, 1, 1, 0) is
// the unit square.
TFRect MakeBox(double Left, double Top, double Right, double Bottom) {
  return TFRect{TFPoint{Left, Top, 0}, TFPoint{Right, Bottom, 0}};
}

// Returns a heap definition that the caller hands to a block; each caller checks with ASSERT_GE
// that AddEntity took it.
TqdDXFAttdef* NewDef(uint8_t Flags) {
  auto* D = new TqdDXFAttdef();
  D->SetTag("T");
  D->SetFlags(Flags);
  return D;
}

TEST(Block, HasAttributesFlagFollowsTheDefinitionsOnLoad) {
  constexpr uint8_t Constant = TqdDXFAttdef::FlagConstant;
  struct Case {
    const char* Name;
    std::vector<uint8_t> Defs;
    bool Expected;
  };
  // Per these cases, Loaded sets the flag only when there is at least one definition and none of
  // them is constant; a constant one clears it whether it comes first or last.
  const Case Cases[] = {
      {"none", {}, false},
      {"one variable", {0}, true},
      {"variable ones only", {0, TqdDXFAttdef::FlagInvisible | TqdDXFAttdef::FlagPreset}, true},
      {"one constant and one variable", {0, Constant}, false},
      {"constant first", {Constant, 0}, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFBlock B;
    B.SetFlags(TqdDXFBlock::FlagHasAttributes);  // stale: Loaded recomputes it
    B.AddEntity(new TBoxLeaf(MakeBox(0, 1, 1, 0)));
    // Each definition must be accepted, since the block is not loaded yet.
    for (uint8_t F : C.Defs) ASSERT_GE(B.AddEntity(NewDef(F)), 0);
    B.Loaded(nullptr);
    EXPECT_EQ((B.GetFlags() & TqdDXFBlock::FlagHasAttributes) != 0, C.Expected);
  }
}

// The flag is also kept current on each add and each delete, not only on load.
TEST(Block, AddingAndRemovingDefinitionsKeepsTheFlag) {
  TqdDXFBlock B;
  ASSERT_GE(B.AddEntity(NewDef(0)), 0);
  EXPECT_NE(B.GetFlags() & TqdDXFBlock::FlagHasAttributes, 0);
  // Adding a constant definition turns the flag off at once.
  ASSERT_GE(B.AddEntity(NewDef(TqdDXFAttdef::FlagConstant)), 0);
  EXPECT_EQ(B.GetFlags() & TqdDXFBlock::FlagHasAttributes, 0);
  // Removing the constant one leaves a variable one only.
  delete B.DeleteEntity(1);
  EXPECT_NE(B.GetFlags() & TqdDXFBlock::FlagHasAttributes, 0);
  // Deleting the last definition leaves none, so the flag goes off.
  delete B.DeleteEntity(0);
  EXPECT_EQ(B.GetFlags() & TqdDXFBlock::FlagHasAttributes, 0);
}

// AddEntity answers -1 when it refuses: a sequence end is refused in every state, and a loaded
// block refuses any child until Clear(false) drops the loaded mark.
TEST(Block, RefusesChildrenWhileLoadedAndSequenceEndsAlways) {
  TqdDXFBlock B;
  auto Leaf = std::make_unique<TBoxLeaf>(MakeBox(0, 1, 1, 0));
  TqdDXFSeqend End;
  // End lives on the stack, so the block must refuse it; an accepted add would make the block its
  // owner.
  EXPECT_EQ(B.AddEntity(&End), -1);
  B.Loaded(nullptr);
  EXPECT_TRUE(B.IsLoaded());
  // The refused leaf stays with the unique_ptr, which still frees it.
  EXPECT_EQ(B.AddEntity(Leaf.get()), -1);
  B.Clear(false);
  EXPECT_FALSE(B.IsLoaded());
  // release hands the leaf over only now, when the add is expected to succeed at index 0.
  EXPECT_EQ(B.AddEntity(Leaf.release()), 0);
  EXPECT_EQ(B.AddEntity(&End), -1);
  B.SetLoaded(true);
  auto Def = std::unique_ptr<TqdDXFAttdef>(NewDef(0));
  // A definition refused while loaded leaves the attribute flag off, as checked next.
  EXPECT_EQ(B.AddEntity(Def.get()), -1);
  EXPECT_EQ(B.GetFlags() & TqdDXFBlock::FlagHasAttributes, 0);
}

TEST(Block, BoxLeavesOutDefinitionsThatShowNothingAndInvisibleChildren) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    const char* Value;
    bool Counts;
  };
  // Only a constant or preset definition with a non-empty value widens the box; flags 0, the
  // invisible flag or an empty value leave it out.
  const Case Cases[] = {
      {"flags 0", 0, "v", false},
      {"invisible", TqdDXFAttdef::FlagInvisible, "v", false},
      {"empty value", TqdDXFAttdef::FlagConstant, "", false},
      {"constant with a value", TqdDXFAttdef::FlagConstant, "v", true},
      {"preset with a value", TqdDXFAttdef::FlagPreset, "v", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFBlock B;
    B.AddEntity(new TBoxLeaf(MakeBox(0, 1, 1, 0)));
    // A hidden child far from the unit square; if it counted, Left would be -50.
    auto* Hidden = new TBoxLeaf(MakeBox(-50, 50, -40, 40));
    Hidden->SetVisible(false);
    B.AddEntity(Hidden);
    B.AddEntity(new TBoxDef(MakeBox(5, 6, 7, 5), C.Flags, C.Value));
    B.Loaded(nullptr);
    const TFRect Box = B.GetBox();
    EXPECT_EQ(Box.Left(), 0.0);
    EXPECT_EQ(Box.Bottom(), 0.0);
    // The unit square joined with the definition's box (5 to 7 across, 5 to 6 high) gives Right 7
    // and Top 6; without it the square alone gives 1 and 1.
    EXPECT_EQ(Box.Right(), C.Counts ? 7.0 : 1.0);
    EXPECT_EQ(Box.Top(), C.Counts ? 6.0 : 1.0);
  }
}

TEST(Block, LayoutNamesMarkTheBlockAndAreKept) {
  // Per these cases, MODEL_SPACE or PAPER_SPACE in capitals after $ or * marks a layout block; no
  // prefix or lower case does not.
  const std::pair<const char*, bool> Cases[] = {
      {"$MODEL_SPACE", true}, {"*PAPER_SPACE", true}, {"$PAPER_SPACE", true},
      {"MODEL_SPACE", false}, {"*model_space", false}, {"PLAN", false},
  };
  for (const auto& [Name, Layout] : Cases) {
    TqdDXFBlock B;
    B.SetName(Name);
    // The name is kept exactly as given, whatever its form.
    EXPECT_EQ(B.GetName(), Name);
    EXPECT_EQ(B.IsLayoutBlock(), Layout) << Name;
  }
}

TEST(Block, RenamingKeepsTheDocumentIndexTrue) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  auto* B = new TqdDXFBlock();
  B->SetName("OLD");
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(B), 0);
  // Loads registers the block, so the document's name index holds it under OLD before the rename.
  Doc->Loads(B);
  B->SetName("NEW");
  // Lookup ignores case: "new" finds the block now named NEW, and OLD no longer finds it, so
  // SetName keeps the index current.
  EXPECT_EQ(Doc->BlockByName("new"), B);
  EXPECT_EQ(Doc->BlockByName("OLD"), nullptr);
  EXPECT_EQ(B->GetDescription(), "NEW");
}

TEST(Block, ReferencesAreSortedOnceEach) {
  TqdDXFInsert I1, I2;  // outlive the block, which looks at its referrers when it goes
  TqdDXFBlock B;
  EXPECT_FALSE(B.HasReferences());
  B.AddReference(&I2);
  B.AddReference(&I1);
  // A second add of the same insert is ignored, so the count stays 2.
  B.AddReference(&I2);
  TqdList* R = B.GetReferences();
  ASSERT_EQ(R->GetCount(), 2);
  // The list is kept in address order; both pointers are compared as integers.
  EXPECT_LT(reinterpret_cast<uintptr_t>(R->GetItem(0)), reinterpret_cast<uintptr_t>(R->GetItem(1)));
  B.RemoveReference(&I1);
  // Removing a reference that is not there does nothing.
  B.RemoveReference(&I1);
  EXPECT_EQ(R->GetCount(), 1);
  EXPECT_EQ(R->GetItem(0), &I2);
}

TEST(Block, AssignCopiesTheDefinitionButNotTheChildrenNorTheLoadedMark) {
  TqdDXFBlock Src;
  Src.SetName("$MODEL_SPACE");
  Src.SetFlags(TqdDXFBlock::FlagXref);
  Src.SetBasePoint({1, 2, 3});
  Src.SetXrefPath("parts/bolt.dwg");
  Src.AddEntity(new TBoxLeaf(MakeBox(0, 1, 1, 0)));
  Src.SetLoaded(true);
  TqdDXFBlock Copy;
  // Name, flags, base point and external path are copied; the children and the loaded mark are
  // not, and the block record takes the copied name.
  Copy.AssignEntity(&Src);
  EXPECT_EQ(Copy.GetName(), "$MODEL_SPACE");
  EXPECT_EQ(Copy.GetFlags(), TqdDXFBlock::FlagXref);
  EXPECT_TRUE(Copy.IsLayoutBlock());
  EXPECT_FALSE(Copy.IsLoaded());
  EXPECT_EQ(Copy.GetBasePoint().Z, 3.0);
  EXPECT_EQ(Copy.GetXrefPath(), "parts/bolt.dwg");
  EXPECT_EQ(Copy.GetCount(), 0);
  EXPECT_EQ(Copy.GetBlockRecord()->GetName(), "$MODEL_SPACE");
}

// The external drawing is loaded (which first puts the base point at the
// origin) for an external-reference block; whether the file is the
// document's own is decided on its resolved path when it is found, so a
// file of the same name in another folder is tried.
TEST(Block, LoadsTheExternalReferenceOnlyWhenItNamesAnotherFile) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    const char* Path;
    bool Loads;
  };
  // Per these cases, the load is tried when the Xref or ResolvedXref flag is set and the path is
  // not empty; a name that matches the document's only in other case and in another folder is
  // still tried.
  const Case Cases[] = {
      {"external reference", TqdDXFBlock::FlagXref, "parts/bolt.dwg", true},
      {"resolved", TqdDXFBlock::FlagResolvedXref, "parts/bolt.dwg", true},
      {"overlay in a host drawing", TqdDXFBlock::FlagXref | TqdDXFBlock::FlagOverlay, "bolt.dwg", true},
      {"no path", TqdDXFBlock::FlagXref, "", false},
      {"not an external reference", 0, "parts/bolt.dwg", false},
      {"a file of the document's name elsewhere", TqdDXFBlock::FlagXref, "other/DRAWING.DWG", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The document is named drawing.dwg, so the last case can name a file of that name elsewhere.
    TqdConverterRef Doc = TqdConverterRef::Create(TqdConverterParams{0, "drawing.dwg"});
    auto* B = new TqdDXFBlock();
    B->SetName("XREF");
    B->SetFlags(C.Flags);
    B->SetXrefPath(C.Path);
    B->SetBasePoint({4, 5, 6});
    ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(B), 0);
    Doc->Loads(B);
    // The base point shows whether the load was tried: it goes to the origin (X 0) then, and keeps
    // X 4 otherwise.
    EXPECT_EQ(B->GetBasePoint().X, C.Loads ? 0.0 : 4.0);
    EXPECT_EQ(B->GetXref(), nullptr);  // no such file: the content stays
  }
}

}  // namespace
}  // namespace qd
