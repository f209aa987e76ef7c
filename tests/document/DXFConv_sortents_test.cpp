// Draw-order tables: reordering by slots and by swapped handles, entities
// that share a handle, wide handle spans, and the document's list of
// tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/DXFConv.h"

namespace qd {
namespace {

// An entity known by its handle and a tag, so that entities sharing a
// handle can be told apart.
class TTagged : public TqdDXFObjectEntity {
public:
  TTagged(uint64_t H, char T) : Tag(T) { SetHandle(H); }
  TqdEntType GetEntType() const override { return ceLine; }
  char Tag;
};

struct TPair {
  uint64_t Entity;
  uint64_t Sort;
};

std::unique_ptr<TqdDXFSortEntsTable> MakeTable(const std::vector<TPair>& Pairs) {
  auto T = std::make_unique<TqdDXFSortEntsTable>();
  for (const TPair& P : Pairs) {
    T->GetEntityHandles()->Add(static_cast<int64_t>(P.Entity));
    T->GetSortHandles()->Add(static_cast<int64_t>(P.Sort));
  }
  return T;
}

// Owns the entities of a list for the test.
struct TEntities {
  std::vector<std::unique_ptr<TTagged>> Owned;
  std::vector<TqdDXFEntity*> List;
  explicit TEntities(const std::vector<std::pair<uint64_t, char>>& Items) {
    for (const auto& [H, Tag] : Items) {
      Owned.push_back(std::make_unique<TTagged>(H, Tag));
      List.push_back(Owned.back().get());
    }
  }
  std::string Tags() const {
    std::string S;
    for (const TqdDXFEntity* E : List) S += static_cast<const TTagged*>(E)->Tag;
    return S;
  }
  // Every entity still carries the handle it was made with.
  bool HandlesKept(const std::vector<std::pair<uint64_t, char>>& Items) const {
    for (std::size_t I = 0; I < Owned.size(); ++I)
      if (Owned[I]->GetHandle() != Items[I].first) return false;
    return true;
  }
};

TEST(DrawOrder, ReorderPutsEntitiesAtThePlaceOfTheirSortHandle) {
  struct Case {
    const char* What;
    std::vector<std::pair<uint64_t, char>> Items;
    std::vector<TPair> Pairs;
    const char* Order;
  };
  const Case Cases[] = {
      {"moved behind the occupant of its slot", {{0x10, 'a'}, {0x20, 'b'}, {0x30, 'c'}}, {{0x10, 0x30}}, "bca"},
      {"moved into an empty slot", {{0x10, 'a'}, {0x20, 'b'}, {0x30, 'c'}}, {{0x30, 0x15}}, "acb"},
      {"entities exchanged", {{0x10, 'a'}, {0x20, 'b'}, {0x30, 'c'}}, {{0x10, 0x30}, {0x30, 0x10}}, "cba"},
      {"list order does not matter", {{0x30, 'c'}, {0x10, 'a'}, {0x20, 'b'}}, {{0x10, 0x30}}, "bca"},
      {"moved twice: kept once, at the last place", {{0x10, 'a'}, {0x20, 'b'}, {0x30, 'c'}},
       {{0x10, 0x30}, {0x10, 0x20}}, "bac"},
      {"a pair whose entity is missing changes nothing", {{0x10, 'a'}, {0x20, 'b'}}, {{0x99, 0x05}}, "ab"},
      {"a pair of handle 0 is skipped", {{0x10, 'a'}, {0x20, 'b'}}, {{0, 0x30}}, "ab"},
      {"already alone in its slot", {{0x10, 'a'}, {0x20, 'b'}}, {{0x20, 0x20}}, "ab"},
      {"shared handles move together and are all kept", {{0x10, 'a'}, {0x10, 'A'}, {0x20, 'b'}, {0x30, 'c'}},
       {{0x10, 0x30}}, "bcaA"},
      {"shared handles stay together", {{0x10, 'a'}, {0x20, 'b'}, {0x10, 'A'}}, {{0x20, 0x05}}, "baA"},
  };
  for (const Case& C : Cases) {
    TEntities E(C.Items);
    MakeTable(C.Pairs)->Reorder(E.List);
    EXPECT_EQ(E.Tags(), C.Order) << C.What;
    EXPECT_TRUE(E.HandlesKept(C.Items)) << C.What;
  }
}

TEST(DrawOrder, NothingHappensForShortListsOrEmptyTables) {
  TEntities One({{0x10, 'a'}});
  MakeTable({{0x10, 0x30}})->Reorder(One.List);
  EXPECT_EQ(One.Tags(), "a");
  TEntities Two({{0x20, 'b'}, {0x10, 'a'}});
  MakeTable({})->Reorder(Two.List);
  EXPECT_EQ(Two.Tags(), "ba");
  // Lists of unequal length: only complete pairs count.
  auto T = MakeTable({{0x10, 0x30}});
  T->GetEntityHandles()->Add(0x20);
  EXPECT_EQ(T->GetPairCount(), 1);
  TEntities Three({{0x10, 'a'}, {0x20, 'b'}, {0x30, 'c'}});
  T->Reorder(Three.List);
  EXPECT_EQ(Three.Tags(), "bca");
}

TEST(DrawOrder, HandleRangeCoversTheListAndBothHandleLists) {
  TEntities E({{0x50, 'a'}, {0x40, 'b'}});
  auto T = MakeTable({{0x45, 0x30}, {0x90, 0x41}});
  uint64_t Min = 0, Max = 0;
  T->GetHandleRange(E.List, Min, Max);
  EXPECT_EQ(Min, 0x30u);
  EXPECT_EQ(Max, 0x90u);
  // Unsigned: the largest handle is not negative.
  auto U = MakeTable({{0x40, static_cast<uint64_t>(-1)}});
  U->GetHandleRange(E.List, Min, Max);
  EXPECT_EQ(Min, 0x40u);
  EXPECT_EQ(Max, UINT64_MAX);
}

TEST(DrawOrder, WideSpansUseTheTwoPassSortAndKeepEveryHandle) {
  const uint64_t Far = 0x10 + TqdDXFSortEntsTable::SlotSpanLimit;
  struct Case {
    const char* What;
    std::vector<std::pair<uint64_t, char>> Items;
    std::vector<TPair> Pairs;
    const char* Order;
  };
  const Case Cases[] = {
      // A sort handle equal to another entity's handle must not hand that
      // entity a foreign handle when the handles are put back.
      {"span of the limit", {{0x10, 'a'}, {0x30, 'c'}, {0x40, 'e'}, {Far, 'z'}}, {{0x40, 0x30}, {0x10, 0x35}}, "ceaz"},
      {"all handles equal", {{0x10, 'a'}, {0x10, 'b'}}, {{0x10, 0x10}}, "ab"},
      {"unsorted list", {{Far, 'z'}, {0x20, 'b'}, {0x10, 'a'}}, {{0x10, 0x25}}, "baz"},
  };
  for (const Case& C : Cases) {
    TEntities E(C.Items);
    MakeTable(C.Pairs)->Reorder(E.List);
    EXPECT_EQ(E.Tags(), C.Order) << C.What;
    EXPECT_TRUE(E.HandlesKept(C.Items)) << C.What;
  }
}

TEST(DrawOrder, SlotsCostNothingForTheSpanOfTheHandles) {
  // The whole 64-bit range as span: only the handles present take room.
  TEntities E({{1, 'a'}, {UINT64_MAX / 2, 'b'}, {UINT64_MAX - 1, 'c'}});
  auto T = MakeTable({{1, UINT64_MAX}});
  T->ReorderBySlots(E.List, 0, UINT64_MAX);
  EXPECT_EQ(E.Tags(), "bca");
}

TEST(DrawOrder, ReplaceHandlesGivesEveryEntityOfAHandleItsNewHandle) {
  TEntities E({{0x10, 'a'}, {0x20, 'b'}, {0x20, 'B'}, {0x30, 'c'}});
  TqdInt64List From, To;
  From.Add(0x20);
  To.Add(0x99);
  From.Add(0x77);  // missing: skipped
  To.Add(0x01);
  TqdDXFSortEntsTable::ReplaceHandles(E.List, From, To);
  EXPECT_EQ(E.List[0]->GetHandle(), 0x10u);
  EXPECT_EQ(E.List[1]->GetHandle(), 0x99u);
  EXPECT_EQ(E.List[2]->GetHandle(), 0x99u);
  EXPECT_EQ(E.List[3]->GetHandle(), 0x30u);
}

TEST(DrawOrder, ApplyToBlockReordersTheChildrenOfAGroupOnly) {
  auto T = MakeTable({{0x10, 0x30}});
  TqdDXFBlock B;
  for (auto [H, Tag] : std::vector<std::pair<uint64_t, char>>{{0x10, 'a'}, {0x10, 'A'}, {0x20, 'b'}, {0x30, 'c'}})
    B.AddEntity(new TTagged(H, Tag));
  EXPECT_TRUE(T->ApplyToBlock(&B));
  std::string Tags;
  for (int32_t I = 0; I < B.GetCount(); ++I) Tags += static_cast<TTagged*>(B.GetEntity(I))->Tag;
  EXPECT_EQ(Tags, "bcaA");  // all four kept; the block frees them
  TTagged NotAGroup(0x10, 'x');
  EXPECT_FALSE(T->ApplyToBlock(&NotAGroup));
  EXPECT_FALSE(T->ApplyToBlock(nullptr));
}

TEST(DrawOrder, LoadedTablesJoinTheDocumentOnce) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  auto* T = new TqdDXFSortEntsTable();
  T->SetBlockRecordHandle(0x1F);
  LoadEntity(T, Doc.Get());
  T->Loaded(Doc.Get());  // loading again lists it once: the document frees it once
  ASSERT_EQ(Doc->GetSortTables().size(), 1u);
  EXPECT_EQ(Doc->GetSortTables()[0], T);
  EXPECT_EQ(T->GetConverter(), Doc.Get());
  EXPECT_EQ(T->GetBlockRecordHandle(), 0x1Fu);
}

}  // namespace
}  // namespace qd
