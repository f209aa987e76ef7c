/*
 * Exercises the list classes from qdLists.h with GoogleTest. The tests cover construction from
 * class records, capacity growth, adding and finding under each sorted and duplicate mode, and
 * editing, rotation and whole-list transfer. They also cover the sort, the pointer-list extras and
 * the reference-counted interface wrappers. Expected values come from traced arithmetic rather
 * than from the library. The sort tests compare the lists against ReferenceSort, a plain
 * restatement of the intended algorithm, so any change of pivot, partition or threshold shows up
 * as a different order of tagged items.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/qdLists.h"

using namespace qd;

namespace {

// Copies the items out through GetItem, so every index below GetCount is read. An empty list gives
// an empty vector.
std::vector<int32_t> Items(const TqdIntegerList& L) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < L.GetCount(); ++i) v.push_back(L.GetItem(i));
  return v;
}

// Appends through Add, so on a sorted list each value lands at its sorted place and the input
// order is not the resulting item order.
void Fill(TqdIntegerList& L, const std::vector<int32_t>& Values) {
  for (int32_t v : Values) L.Add(v);
}

// Compare methods of the tests (item addresses unless noted).
int32_t CmpIntDescending(const void*, const void* A, const void* B) {
  // The compare receives item addresses, and memcpy reads the four bytes without assuming anything
  // about their alignment.
  int32_t a, b;
  std::memcpy(&a, A, 4);
  std::memcpy(&b, B, 4);
  return a > b ? -1 : (a == b ? 0 : 1);
}
// Looks only at X, so Y can carry a tag that reveals how ties were moved by the sort.
int32_t CmpF2DByXOnly(const void*, const void* A, const void* B) {
  TF2DPoint a, b;
  std::memcpy(&a, A, sizeof a);
  std::memcpy(&b, B, sizeof b);
  return a.X > b.X ? 1 : (a.X == b.X ? 0 : -1);
}
// Claims every item is smaller than every other, which breaks any consistent order. It is used to
// check that the sort stays inside the block.
int32_t CmpAlwaysLess(const void*, const void*, const void*) { return -1; }
// Adapts the exact double compare to the three-argument method shape, passing no data pointer.
int32_t CmpDoubleExactItems(const void*, const void* A, const void* B) {
  return TqdPointerTypeComparer::CmpDoubleExact(nullptr, A, B);
}

// The sort as the lists define it, written out plainly: recursive
// quicksort on the middle item, selection sort of short ranges.
template <class T, class C>
void ReferenceSort(std::vector<T>& a, int lo, int hi, int threshold, C cmp) {
  // Both bounds are inclusive, so a call with hi = n - 1 and n of 0 or 1 returns at once.
  if (lo >= hi) return;
  // A range of hi - lo + 1 items takes the selection path when hi - lo is below the threshold. A
  // threshold of 0 or 1 therefore never selects, because single items already returned above.
  if (hi - lo < threshold) {
    for (int p = lo; p < hi; ++p) {
      int m = p;
      for (int k = p + 1; k <= hi; ++k)
        if (cmp(a[k], a[m]) < 0) m = k;
      std::swap(a[p], a[m]);
    }
    return;
  }
  // The pivot is copied by value, so the swaps that follow cannot change what the scans compare
  // against.
  T pivot = a[(lo + hi) / 2];
  int i = lo, j = hi;
  do {
    while (cmp(a[i], pivot) < 0) ++i;
    while (cmp(pivot, a[j]) < 0) --j;
    if (i <= j) {
      std::swap(a[i], a[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  // After the partition loop, j < i. The two recursive ranges never overlap, and items between j
  // and i equal the pivot and stay put.
  ReferenceSort(a, lo, j, threshold, cmp);
  ReferenceSort(a, i, hi, threshold, cmp);
}

}  // namespace

// ---------------------------------------------------------------- construction

TEST(ListTypes, EveryClassStartsEmptyWithItsTypeSizeAndDefaultOrder) {
  // Each row names a class record and the type number, item size, default compare code and
  // starting capacity that a fresh instance must report.
  struct Case {
    const TClassInfo& Info;
    int32_t ListType;
    int32_t ItemSize;
    TqdCompareProc DefaultCode;
    int32_t Capacity;
  } cases[] = {
      {TqdBaseList::StaticClassInfo(), 0, int32_t(sizeof(void*)), &TqdTypeComparer::ItemCmpPointerValues, 0},
      {TFPointList::StaticClassInfo(), 2, 24, &TqdPointerTypeComparer::CmpFPoint, 0},
      {TF2DPointList::StaticClassInfo(), 3, 16, &TqdPointerTypeComparer::CmpF2DPoint, 0},
      {TqdDoubleList::StaticClassInfo(), 4, 8, &TqdPointerTypeComparer::CmpDouble, 0},
      {TqdSingleList::StaticClassInfo(), 5, 4, &TqdPointerTypeComparer::CmpSingle, 0},
      {TqdInt64List::StaticClassInfo(), 7, 8, &TqdPointerTypeComparer::CmpInt64, 0},
      {TqdIntegerList::StaticClassInfo(), 8, 4, &TqdPointerTypeComparer::CmpInteger, 0},
      {TqdPointerList::StaticClassInfo(), 9, int32_t(sizeof(void*)), &TqdPointerTypeComparer::CmpPointer, 0},
      {TqdList::StaticClassInfo(), 9, int32_t(sizeof(void*)), &TqdList::CmpPointerValues, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Info.Name);
    // Made from the class record, as a class reference would make it.
    std::unique_ptr<TObject> obj(c.Info.Create());
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(obj->IsClass(c.Info));
    // The created object is reached through the base list type, so every class must derive from
    // TqdBaseList.
    auto* list = dynamic_cast<TqdBaseList*>(obj.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetListType(), c.ListType);
    EXPECT_EQ(list->GetItemSize(), c.ItemSize);
    // ListItemSizes is indexed by the list type number. Both pointer-list classes share type 9 and
    // therefore one entry.
    EXPECT_EQ(ListItemSizes[c.ListType], c.ItemSize);
    EXPECT_EQ(list->GetCompare().Code, c.DefaultCode);
    EXPECT_EQ(list->GetDefaultCompare().Code, c.DefaultCode);
    EXPECT_EQ(list->GetDuplicates(), dupAccept);
    EXPECT_FALSE(list->GetSorted());
    EXPECT_EQ(list->GetCount(), 0);
    // Only TqdList starts with a block of four items; every other row expects no block at all.
    EXPECT_EQ(list->GetCapacity(), c.Capacity);
  }
}

TEST(ListTypes, DoubleListSizedConstructorGivesZeroItems) {
  // A count above the capacity raises the capacity to the count, as in 5,2 giving capacity 5. A
  // negative count gives no items but keeps the requested capacity.
  struct Case { int32_t Count, Capacity, ExpCount, ExpCapacity; } cases[] = {
      {5, 2, 5, 5}, {2, 10, 2, 10}, {0, 0, 0, 0}, {-3, 4, 0, 4}};
  for (const auto& c : cases) {
    TqdDoubleList L(c.Count, c.Capacity);
    EXPECT_EQ(L.GetCount(), c.ExpCount) << c.Count << "," << c.Capacity;
    EXPECT_EQ(L.GetCapacity(), c.ExpCapacity) << c.Count << "," << c.Capacity;
    for (int32_t i = 0; i < L.GetCount(); ++i) EXPECT_EQ(L.GetItem(i), 0.0);
  }
}

// ---------------------------------------------------------------- growth

TEST(ListGrowth, CapacityFollowsTheGrowthRule) {
  // {items present, capacity preset, new count, expected capacity}
  struct Case { int32_t Present, Preset, NewCount, Capacity; } cases[] = {
      {0, 0, 9, 25},      // above 8: +16
      {0, 0, 5, 9},       // up to 8: +4
      {0, 0, 8, 12},
      {0, 0, 64, 80},     // 64 is not above 64
      {64, 64, 65, 81},   // above 64: +65 div 4
      {0, 0, 400, 500},
      {3, 20, 15, 20},    // within the capacity: unchanged
      {10, 0, 4, 26},     // shrinking keeps the block
  };
  // Each case first builds a list with Present items, optionally preallocated, then moves the
  // count and reads the capacity that results.
  for (const auto& c : cases) {
    TqdIntegerList L;
    if (c.Preset) L.SetCapacity(c.Preset);
    L.SetCount(c.Present);
    int32_t before = L.GetCapacity();
    L.SetCount(c.NewCount);
    EXPECT_EQ(L.GetCount(), c.NewCount);
    // When the count shrinks, the capacity reached while filling is kept. For {10, 0, 4}, the ten
    // items grew the block to 10 + 16 = 26, and shrinking to 4 leaves 26.
    EXPECT_EQ(L.GetCapacity(), c.NewCount < c.Present ? before : c.Capacity)
        << c.Present << " -> " << c.NewCount;
  }
}

// The new capacity is the new count plus a step chosen by that count. Adding one at a time gives
// 1+4=5, 6+4=10, 11+16=27, 28+16=44, 45+16=61, 62+16=78, 79+79/4=98 and 99+99/4=123.
TEST(ListGrowth, RepeatedAddStepsTheCapacity) {
  TqdDoubleList L;
  std::vector<int32_t> steps;
  for (int i = 0; i < 110; ++i) {
    L.Add(double(i));
    if (steps.empty() || steps.back() != L.GetCapacity()) steps.push_back(L.GetCapacity());
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{5, 10, 27, 44, 61, 78, 98, 123}));
  for (int i = 0; i < 110; ++i) ASSERT_EQ(L.GetItem(i), double(i));
}

TEST(ListGrowth, NewItemsAreZeroAndMemoryShrinksOnlyOnRequest) {
  TqdIntegerList L;
  Fill(L, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  int32_t cap = L.GetCapacity();
  L.SetCount(3);
  L.SetCount(6);  // the items 3..5 are new again
  // Items that come back into the count after a shrink read as zero, not as their old values.
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(L.GetCapacity(), cap);

  EXPECT_EQ(L.SetCapacity(2), 2);  // clips the count
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2}));
  // Growing the capacity alone does not add items; the following SetCount brings in three zeroed
  // items after 1 and 2.
  L.SetCapacity(5);
  L.SetCount(5);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 0, 0, 0}));

  L.Clear();
  EXPECT_EQ(L.GetCount(), 0);
  EXPECT_EQ(L.GetCapacity(), 5);
  // IncCountBy adds to the count and clamps a result below zero to zero, as 2 - 7 becomes 0.
  L.IncCountBy(2);
  EXPECT_EQ(L.GetCount(), 2);
  L.IncCountBy(-7);  // never below zero
  EXPECT_EQ(L.GetCount(), 0);
  // Clear with true also releases the block, while plain Clear only resets the count.
  L.Clear(true);
  EXPECT_EQ(L.GetCapacity(), 0);
  L.SetCount(-4);
  EXPECT_EQ(L.GetCount(), 0);
}

// ---------------------------------------------------------------- add, find

TEST(ListAdd, DuplicateModesOnSortedAndUnsortedLists) {
  // Each case adds 5, 3, 5 and records the list's items and the index that each Add returned.
  struct Case {
    bool Sorted;
    uint8_t Duplicates;
    std::vector<int32_t> Items;
    std::vector<int32_t> Indexes;
  } cases[] = {
      {true, dupAccept, {3, 5, 5}, {0, 0, 1}},  // the second 5 goes before the first
      {true, dupIgnore, {3, 5}, {0, 0, 1}},
      {true, dupError, {3, 5}, {0, 0, 1}},      // no error is raised
      {false, dupIgnore, {5, 3}, {0, 1, 0}},
      {false, dupAccept, {5, 3, 5}, {0, 1, 2}},
      {false, dupError, {5, 3, 5}, {0, 1, 2}},  // an unsorted list never rejects
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sorted) + "/" + std::to_string(c.Duplicates));
    TqdIntegerList L;
    L.SetSorted(c.Sorted);
    L.SetDuplicates(c.Duplicates);
    std::vector<int32_t> indexes;
    // Under dupIgnore or dupError on a sorted list, the repeated 5 returns the index of the 5
    // already present, here 1, instead of adding.
    for (int32_t v : {5, 3, 5}) indexes.push_back(L.Add(v));
    EXPECT_EQ(Items(L), c.Items);
    EXPECT_EQ(indexes, c.Indexes);
    EXPECT_EQ(L.GetSorted(), c.Sorted);
  }
}

TEST(ListFind, BinarySearchGivesFirstEqualOrInsertionPlace) {
  TqdIntegerList L;
  L.SetSorted(true);
  // Add on the sorted list places each value, so the six values arrive in ascending order whatever
  // order they are given in.
  Fill(L, {5, 1, 7, 3, 5, 5});
  ASSERT_EQ(Items(L), (std::vector<int32_t>{1, 3, 5, 5, 5, 7}));
  // A found value gives the index of its first equal item. A missing one gives its insertion
  // place, which for 8 is the count 6; IndexOf reports -1 for it.
  struct Case { int32_t Value; bool Found; int32_t Index; } cases[] = {
      {5, true, 2}, {4, false, 2}, {0, false, 0}, {8, false, 6}, {7, true, 5}, {1, true, 0}, {6, false, 5}};
  for (const auto& c : cases) {
    int32_t index = -99;
    EXPECT_EQ(L.Find(&c.Value, index), c.Found) << c.Value;
    EXPECT_EQ(index, c.Index) << c.Value;
    EXPECT_EQ(L.IndexOf(&c.Value), c.Found ? c.Index : -1) << c.Value;
  }
}

TEST(ListFind, WithoutAcceptModeTheSearchStopsAtTheFirstEqualItHits) {
  TqdIntegerList L;
  L.SetSorted(true);
  // Under the default dupAccept, the search keeps narrowing to the leftmost of the seven 5s.
  Fill(L, {5, 5, 5, 5, 5, 5, 5});
  int32_t five = 5, index = -1;
  EXPECT_TRUE(L.Find(&five, index));
  EXPECT_EQ(index, 0);
  L.SetDuplicates(dupIgnore);  // the items are not re-checked
  EXPECT_EQ(L.GetCount(), 7);
  EXPECT_TRUE(L.Find(&five, index));
  // Once duplicates are not accepted, the search returns on the first equal item it probes, which
  // is (0 + 6) / 2 = 3.
  EXPECT_EQ(index, 3);  // the middle, where the search met an equal item
}

// On an unsorted list, Find scans from the front. A miss sets the index to the count, here 4.
TEST(ListFind, UnsortedScanAndRemove) {
  TqdIntegerList L;
  Fill(L, {4, 2, 4, 9});
  int32_t four = 4, nine = 9, absent = 1, index = -1;
  EXPECT_TRUE(L.Find(&four, index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(L.Find(&absent, index));
  EXPECT_EQ(index, 4);
  // Remove returns the index that the item had. After 4 at 0 is removed, the list is {2, 4, 9}, so
  // 9 is removed from index 2.
  EXPECT_EQ(L.Remove(&four), 0);
  EXPECT_EQ(L.Remove(&nine), 2);
  EXPECT_EQ(L.Remove(&absent), -1);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{2, 4}));
}

TEST(DoubleList, ValuesWithinTheToleranceAreEqual) {
  for (bool sorted : {true, false}) {
    TqdDoubleList L;
    L.SetSorted(sorted);
    L.SetDuplicates(dupIgnore);
    EXPECT_EQ(L.Add(1.0), 0);
    // A value 1e-12 away counts as equal under the default double order, so with dupIgnore it
    // returns the index of the first 1.0.
    EXPECT_EQ(L.Add(1.0 + 1e-12), 0);
    EXPECT_EQ(L.Add(1.0 + 1e-8), 1);  // beyond the tolerance
    ASSERT_EQ(L.GetCount(), 2) << sorted;
    EXPECT_EQ(L.GetItem(0), 1.0);  // the first one stays
  }
}

TEST(Int64List, SignedOrderAndTypedAccess) {
  TqdInt64List L;
  L.SetSorted(true);
  // The sorted order is signed, so INT64_MIN comes first and 0 sits at index 2 between -1 and 5.
  for (int64_t v : {int64_t(5), int64_t(-1), INT64_MIN, INT64_MAX, int64_t(0)}) L.Add(v);
  EXPECT_EQ(L.GetFirst(), INT64_MIN);
  EXPECT_EQ(L.GetLast(), INT64_MAX);
  EXPECT_EQ(L.IndexOf(-1), 1);
  EXPECT_EQ(L.IndexOf(7), -1);
  EXPECT_EQ(L.GetItem(2), 0);
}

TEST(Int64List, InitItemsMakesRoomAndZeroesWithoutDroppingItems) {
  TqdInt64List empty;
  empty.InitItems();
  // InitItems on a list without a block creates a block of one item but adds no item.
  EXPECT_EQ(empty.GetCapacity(), 1);  // a block of one item exists
  EXPECT_EQ(empty.GetCount(), 0);

  TqdInt64List L;
  for (int64_t v : {int64_t(7), int64_t(-8), INT64_MAX}) L.Add(v);
  const int32_t capacity = L.GetCapacity();
  // With items present, InitItems zeroes them in place and keeps both the count and the capacity.
  L.InitItems();
  EXPECT_EQ(L.GetCapacity(), capacity);
  ASSERT_EQ(L.GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(L.GetItem(i), 0) << i;
}

// ---------------------------------------------------------------- order flags

TEST(ListOrder, SetSortedSortsFirstAndSettersHonourIt) {
  // SetSorted(true) sorts the items at once. Clearing the flag leaves their order as it is.
  TqdIntegerList L;
  Fill(L, {3, 1, 2});
  L.SetSorted(true);
  EXPECT_TRUE(L.GetSorted());
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 3}));
  // While the sorted flag is set, SetItem does nothing, so a write cannot break the order.
  L.SetItem(0, 9);  // ignored while sorted
  EXPECT_EQ(L.GetItem(0), 1);
  L.SetSorted(false);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 3}));
  L.SetItem(0, 9);
  EXPECT_EQ(L.GetItem(0), 9);

  // Insert clears the flag; a sorted Add sets it again.
  L.SetSorted(true);
  int32_t zero = 0;
  L.Insert(3, &zero);
  EXPECT_FALSE(L.GetSorted());
  // Setting the flag again sorted {9, 2, 3} to {2, 3, 9}, and the insert at the end index appends
  // 0 out of order.
  EXPECT_EQ(Items(L), (std::vector<int32_t>{2, 3, 9, 0}));

  // The other typed setters are ignored on a sorted list too.
  TqdDoubleList D;
  // The same write guard is checked for the double, point, 2D point, single and int64 lists,
  // including SetLast on the point list.
  D.Add(1.0);
  D.SetSorted(true);
  D.SetItem(0, 5.0);
  EXPECT_EQ(D.GetItem(0), 1.0);
  TFPointList P;
  P.Add({1, 2, 3});
  P.SetSorted(true);
  P.SetPoint(0, {7, 7, 7});
  P.SetLast({8, 8, 8});
  EXPECT_EQ(P.GetFirst().X, 1.0);
  TF2DPointList Q;
  Q.Add({1, 2});
  Q.SetSorted(true);
  Q.SetPoint(0, {7, 7});
  EXPECT_EQ(Q.GetFirst().X, 1.0);
  TqdSingleList S;
  S.Add(1.0f);
  S.SetSorted(true);
  S.SetItem(0, 4.0f);
  EXPECT_EQ(S.GetFirst(), 1.0f);
  TqdInt64List I;
  I.Add(1);
  I.SetSorted(true);
  I.SetItem(0, 4);
  EXPECT_EQ(I.GetFirst(), 1);

  // A pointer list clears the flag and writes.
  TqdPointerList PL;
  // Unlike the other typed setters, the pointer list's SetItem writes and drops the sorted flag.
  int a = 0, b = 0;
  PL.Add(&a);
  PL.SetSorted(true);
  PL.SetItem(0, &b);
  EXPECT_FALSE(PL.GetSorted());
  EXPECT_EQ(PL.GetItem(0), &b);
}

// The descending method is set before filling, so SetSorted orders the items 3, 2, 1.
TEST(ListOrder, CompareMethodWithoutCodeRestoresTheDefaultWithoutResorting) {
  TqdIntegerList L;
  L.SetCompare(&CmpIntDescending, nullptr);
  Fill(L, {1, 3, 2});
  L.SetSorted(true);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{3, 2, 1}));
  // A method with no code restores the class default even when a data pointer is given, and the
  // items keep their descending order.
  L.SetCompare(nullptr, reinterpret_cast<const void*>(0x1234));
  EXPECT_EQ(L.GetCompare().Code, &TqdPointerTypeComparer::CmpInteger);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{3, 2, 1}));
}

// ---------------------------------------------------------------- editing

TEST(ListEdit, DeleteRangeClipsAndIgnoresOutsideIndexes) {
  // Rows give a start index, an item count and the expected result for the list 0 to 5. An index
  // outside 0 to 5 or a count of zero or less changes nothing, and a count past the end is
  // clipped.
  struct Case { int32_t Index, N; std::vector<int32_t> Expected; } cases[] = {
      {2, 1, {0, 1, 3, 4, 5}}, {4, 10, {0, 1, 2, 3}}, {0, 6, {}},
      {6, 1, {0, 1, 2, 3, 4, 5}}, {-1, 2, {0, 1, 2, 3, 4, 5}}, {1, 0, {0, 1, 2, 3, 4, 5}},
      {1, -3, {0, 1, 2, 3, 4, 5}}, {0, 1, {1, 2, 3, 4, 5}}, {5, 1, {0, 1, 2, 3, 4}}};
  for (const auto& c : cases) {
    TqdIntegerList L;
    Fill(L, {0, 1, 2, 3, 4, 5});
    int32_t cap = L.GetCapacity();
    // No deletion releases memory; the capacity before and after must match.
    L.DeleteRange(c.Index, c.N);
    EXPECT_EQ(Items(L), c.Expected) << c.Index << "," << c.N;
    EXPECT_EQ(L.GetCapacity(), cap);
  }
  TqdIntegerList L;
  Fill(L, {7, 8});
  L.Delete(1);
  // Delete with an index past the end is ignored rather than raising.
  L.Delete(5);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{7}));
}

TEST(ListEdit, RotateAndReverse) {
  enum Op { Right, Left, Rev };
  // RotateRight takes N modulo the count and ignores a negative N. RotateLeft(N) acts as
  // RotateRight(Count - N), so Left 1 on three items is Right 2, giving {2, 3, 1}.
  struct Case { std::vector<int32_t> In; Op O; int32_t N; std::vector<int32_t> Out; } cases[] = {
      {{1, 2, 3}, Right, 1, {3, 1, 2}},
      {{1, 2, 3}, Left, 1, {2, 3, 1}},
      {{1, 2, 3}, Right, -1, {1, 2, 3}},
      {{1, 2, 3}, Right, 7, {3, 1, 2}},   // 7 mod 3
      {{1, 2, 3}, Right, 3, {1, 2, 3}},
      {{1, 2, 3}, Left, 5, {1, 2, 3}},    // Count - 5 is negative
      {{1, 2, 3}, Left, -1, {3, 1, 2}},   // RotateRight(4)
      {{1, 2, 3, 4, 5}, Right, 2, {4, 5, 1, 2, 3}},
      {{}, Right, 1, {}},
      {{}, Left, 1, {}},
      {{1, 2, 3}, Rev, 0, {3, 2, 1}},
      {{1, 2, 3, 4}, Rev, 0, {4, 3, 2, 1}},
      {{}, Rev, 0, {}},
  };
  for (const auto& c : cases) {
    TqdIntegerList L;
    Fill(L, c.In);
    // Each case applies one operation to a fresh list and compares the items afterwards.
    if (c.O == Right) L.RotateRight(c.N);
    if (c.O == Left) L.RotateLeft(c.N);
    if (c.O == Rev) L.Reverse();
    EXPECT_EQ(Items(L), c.Out) << int(c.O) << " " << c.N << " of " << c.In.size();
  }
  // Items wider than a machine word stay whole.
  TFPointList P;
  // Each point carries its index in X, X plus 0.5 in Y and minus X in Z, so a torn item would show
  // as mismatched fields.
  for (int i = 0; i < 4; ++i) P.Add({double(i), double(i) + 0.5, -double(i)});
  P.RotateRight(1);
  P.Reverse();
  // Rotating {0, 1, 2, 3} right by one gives {3, 0, 1, 2}, and reversing that gives {2, 1, 0, 3}.
  const double expectX[] = {2, 1, 0, 3};
  for (int i = 0; i < 4; ++i) {
    TFPoint p = P.GetPoint(i);
    EXPECT_EQ(p.X, expectX[i]);
    EXPECT_EQ(p.Y, expectX[i] + 0.5);
    EXPECT_EQ(p.Z, -expectX[i]);
  }
}

// Insert accepts any index from 0 to the count, so the third insert at GetCount appends.
TEST(ListEdit, InsertAndExchange) {
  TqdIntegerList L;
  Fill(L, {1, 2, 3});
  int32_t v = 9;
  L.Insert(0, &v);
  L.Insert(2, &v);
  L.Insert(L.GetCount(), &v);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{9, 1, 9, 2, 3, 9}));
  // Exchange(1, 4) swaps 1 and 3, giving {9, 3, 9, 2, 1, 9}.
  L.Exchange(1, 4);
  int32_t buffer = 0;
  // Exchange(0, 3) then swaps 9 and 2, using the caller's buffer for the item in transit.
  // Exchange(2, 2) changes nothing.
  L.Exchange(0, 3, &buffer);
  L.Exchange(2, 2);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{2, 3, 9, 9, 1, 9}));
  EXPECT_EQ(buffer, 9);  // the supplied buffer was used
}

TEST(ListEdit, OutsideIndexesRaiseAndLeaveTheListAlone) {
  TqdIntegerList L;
  Fill(L, {1, 2, 3});
  int32_t v = 0;
  // Each call uses an index outside its valid range. Insert and GetItemPtr accept the end index,
  // so only one past it, or below zero, must raise.
  std::function<void()> calls[] = {
      [&] { L.GetItem(3); },        [&] { L.GetItem(-1); },
      [&] { L.Insert(4, &v); },     [&] { L.Insert(-1, &v); },
      [&] { L.Exchange(0, 3); },    [&] { L.Exchange(-1, 0); },
      [&] { L.GetItemPtr(4); },     [&] { L.GetItemPtr(-1); },
      [&] { L.SetItem(3, 5); },
      [&] { TqdIntegerList E; E.GetFirst(); },
      [&] { TqdIntegerList E; E.GetLast(); },
      [&] { TFPointList E; E.SetLast({1, 1, 1}); },
      [&] { TqdPointerList E; E.SetItem(0, &v); },
      [&] { TqdPointerList E; TFPoint p; E.GetItemPoint(0, p); },
  };
  // Every call must raise EListError, and the three items of L must come through unchanged.
  for (size_t i = 0; i < std::size(calls); ++i) EXPECT_THROW(calls[i](), EListError) << i;
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 3}));
  // The end address is valid.
  EXPECT_EQ(static_cast<int32_t*>(L.GetItemPtr(3)), L.GetList() + 3);
}

// The capacity is preset to 3, so the list is full and the next Add must reallocate while its
// source pointer still points into the old block.
TEST(ListEdit, ItemsTakenFromTheListItself) {
  TqdIntegerList L;
  L.SetCapacity(3);
  Fill(L, {1, 2, 3});
  ASSERT_EQ(L.GetCount(), L.GetCapacity());
  // Appending item 0 gives {1, 2, 3, 1}. The insert at 0 then takes item 2's value 3, and the
  // insert at 1 takes the 1 at index 4, giving {3, 1, 1, 2, 3, 1}.
  L.TqdBaseList::Add(L.GetItemPtr(0));  // the block moves while growing
  L.Insert(0, L.GetItemPtr(2));         // the items move while inserting
  L.Insert(1, L.GetItemPtr(4));
  EXPECT_EQ(Items(L), (std::vector<int32_t>{3, 1, 1, 2, 3, 1}));
  // Appending the list to itself copies its six items once, doubling it.
  L.AppendList(&L);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{3, 1, 1, 2, 3, 1, 3, 1, 1, 2, 3, 1}));
  // The source of the two items lies inside the block. The expected last two items are the 3 and 1
  // read from indexes 4 and 5 before growing.
  L.AppendArray(L.GetItemPtr(4), 2);
  EXPECT_EQ(L.GetCount(), 14);
  EXPECT_EQ(L.GetItem(12), 3);
  EXPECT_EQ(L.GetItem(13), 1);
}

// ---------------------------------------------------------------- whole lists

TEST(ListAppend, OnlySameTypeAndUnsortedTargets) {
  // Appending works only between lists of the same type. A single list with the same four-byte
  // items and a null list are both ignored.
  TqdIntegerList A, B;
  Fill(A, {1, 2});
  Fill(B, {3, 4});
  TqdSingleList S;  // same item size, other type
  S.Add(5.0f);
  A.AppendList(&S);
  A.AppendList(nullptr);
  EXPECT_EQ(Items(A), (std::vector<int32_t>{1, 2}));
  A.AppendList(&B);
  EXPECT_EQ(Items(A), (std::vector<int32_t>{1, 2, 3, 4}));
  // Once A is sorted, both AppendList and AppendArray are ignored, so the count stays 4.
  A.SetSorted(true);
  A.AppendList(&B);
  int32_t raw[] = {0, 0};
  A.AppendArray(raw, 2);
  EXPECT_EQ(A.GetCount(), 4);

  // Points arrive from a raw array, an initializer list and a span. The last span repeats pts[0],
  // so the fourth item has X of 1.
  TFPointList P;
  TFPoint pts[] = {{1, 1, 1}, {2, 2, 2}};
  P.AppendPoints(pts, 2);
  P.AppendOpenArray({{3, 3, 3}});
  P.AppendOpenArray(std::span<const TFPoint>(pts, 1));
  ASSERT_EQ(P.GetCount(), 4);
  EXPECT_EQ(P.GetList()[2].Z, 3.0);
  EXPECT_EQ(P.GetLast().X, 1.0);
}

// Src is ordered by the descending method, and its sorted flag and duplicate mode are set before
// it is copied.
TEST(ListAssign, CopiesItemsAndFlagsFromTheSameTypeOnly) {
  TqdIntegerList Src;
  Src.SetCompare(&CmpIntDescending, nullptr);
  Fill(Src, {1, 5, 3});
  Src.SetSorted(true);
  Src.SetDuplicates(dupError);

  TqdIntegerList Dst;
  Fill(Dst, {9, 9, 9, 9, 9});
  // Assign replaces all five items and takes over the sorted flag and duplicate mode, but not the
  // compare method.
  Dst.Assign(&Src);
  EXPECT_EQ(Items(Dst), (std::vector<int32_t>{5, 3, 1}));  // Source's order
  EXPECT_TRUE(Dst.GetSorted());
  EXPECT_EQ(Dst.GetDuplicates(), dupError);
  EXPECT_EQ(Dst.GetCompare().Code, &TqdPointerTypeComparer::CmpInteger);  // not copied

  TqdIntegerList Copy(&Src);  // copying constructor
  EXPECT_EQ(Items(Copy), (std::vector<int32_t>{5, 3, 1}));
  EXPECT_TRUE(Copy.GetSorted());

  TqdSingleList Other;
  Other.Add(1.0f);
  // Assigning from another type, from null or from itself leaves Dst as it was.
  Dst.Assign(&Other);
  Dst.Assign(nullptr);
  Dst.Assign(&Dst);
  EXPECT_EQ(Items(Dst), (std::vector<int32_t>{5, 3, 1}));

  // Pointer lists share a type: a TqdList takes a TqdPointerList's items.
  int a = 0, b = 0;
  TqdPointerList PL;
  PL.Add(&a);
  PL.Add(&b);
  // TqdPointerList and TqdList share list type 9, so the copying constructor takes the pointer
  // items.
  TqdList TL(&PL);
  ASSERT_EQ(TL.GetCount(), 2);
  EXPECT_EQ(TL.GetItem(1), &b);
}

TEST(ListIsEqual, TypeCountAndPairwiseOrder) {
  TqdDoubleList A, B;
  for (double v : {1.0, 2.0, 3.0}) A.Add(v);
  for (double v : {1.0, 2.0 + 1e-12, 3.0}) B.Add(v);
  TqdDoubleList Shorter;
  Shorter.Add(1.0);
  TqdInt64List OtherType;
  for (int64_t v : {1, 2, 3}) OtherType.Add(v);
  TqdDoubleList Differs;
  for (double v : {1.0, 2.5, 3.0}) Differs.Add(v);

  // An empty method uses the list's own compare, which tolerates the 1e-12 difference. The exact
  // method does not, so that case is unequal.
  struct Case { const char* Name; const TqdBaseList* Other; TqdCompareMethod Method; bool Equal; } cases[] = {
      {"tolerant by default", &B, {}, true},
      {"exact method", &B, {&CmpDoubleExactItems, nullptr}, false},
      {"itself", &A, {}, true},
      {"one pair differs", &Differs, {}, false},
      {"other count", &Shorter, {}, false},
      {"other type", &OtherType, {}, false},
      {"nil", nullptr, {}, false},
  };
  // Each case compares A with another list under the given method and names itself in the failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(A.IsEqual(c.Other, c.Method), c.Equal) << c.Name;
}

TEST(ListTList, PointerSizedItemsOnly) {
  int x = 0, y = 0, z = 0;
  std::vector<void*> tlist{&z, &x};
  TqdPointerList L;
  L.Add(&y);
  // Mode 1 appends the two pointers after the existing item. Mode 0 replaces the items. An empty
  // source returns false and changes nothing.
  EXPECT_TRUE(L.AssignFromTList(tlist, 1));  // append
  ASSERT_EQ(L.GetCount(), 3);
  EXPECT_EQ(L.GetItem(0), &y);
  EXPECT_EQ(L.GetItem(2), &x);
  EXPECT_TRUE(L.AssignFromTList(tlist, 0));  // replace
  ASSERT_EQ(L.GetCount(), 2);
  EXPECT_EQ(L.GetItem(0), &z);
  EXPECT_FALSE(L.AssignFromTList({}, 0));  // empty: nothing changes
  EXPECT_EQ(L.GetCount(), 2);

  L.SetSorted(true);
  // On a sorted list, the pointers taken in are sorted afterwards, so the loop checks strictly
  // rising addresses.
  EXPECT_TRUE(L.AssignFromTList({&y}, 1));  // re-sorted afterwards
  for (int32_t i = 1; i < L.GetCount(); ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(L.GetItem(i - 1)), reinterpret_cast<uintptr_t>(L.GetItem(i)));

  std::vector<void*> out{&x};
  // The three items are appended after the one pointer already in out, giving four.
  EXPECT_TRUE(L.AssignToTList(out, 1));
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], &x);
  // Mode 2 leaves out holding exactly the list's three items, starting with its first.
  EXPECT_TRUE(L.AssignToTList(out, 2));
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], L.GetItem(0));

  TqdIntegerList I;  // 4-byte items
  I.Add(1);
  // A list whose items are not pointer-sized refuses both directions. So does an empty pointer
  // list, which leaves out as it was.
  EXPECT_FALSE(I.AssignFromTList(tlist, 0));
  EXPECT_FALSE(I.AssignToTList(out, 0));
  EXPECT_EQ(I.GetCount(), 1);
  TqdPointerList Empty;
  EXPECT_FALSE(Empty.AssignToTList(out, 0));
  EXPECT_EQ(out.size(), 3u);
}

// ---------------------------------------------------------------- sorting

TEST(ListSort, IsNotStableInTheDefinedWay) {
  // Selection sort (3 items): the first strictly smallest item is swapped
  // into place, so the two 2s change their order.
  TF2DPointList L;
  // The default Sort is expected to use selection for three items, matching ReferenceSort with
  // threshold 13. The first pass swaps (1,2) with (2,0), and the tie between (2,1) and (2,0) is
  // not strictly less, so it stays.
  L.SetCompare(&CmpF2DByXOnly, nullptr);
  for (TF2DPoint p : {TF2DPoint{2, 0}, TF2DPoint{2, 1}, TF2DPoint{1, 2}}) L.Add(p);
  L.Sort();
  EXPECT_EQ(L.GetPoint(0).Y, 2.0);
  EXPECT_EQ(L.GetPoint(1).Y, 1.0);
  EXPECT_EQ(L.GetPoint(2).Y, 0.0);

  // Quicksort (threshold 0) of three equal items: the outer two swap.
  TF2DPointList Q;
  Q.SetCompare(&CmpF2DByXOnly, nullptr);
  for (double tag : {0.0, 1.0, 2.0}) Q.Add({1, tag});
  // With threshold 0 the pivot is item 1. Both scans stop at once on equal items, so items 0 and 2
  // swap and item 1 swaps with itself.
  Q.SortRange(0, 2, 0);
  EXPECT_EQ(Q.GetPoint(0).Y, 2.0);
  EXPECT_EQ(Q.GetPoint(1).Y, 1.0);
  EXPECT_EQ(Q.GetPoint(2).Y, 0.0);
}

TEST(ListSort, SameResultAsThePlainlyWrittenAlgorithm) {
  // Keys with many ties and tags that the order does not look at: any
  // change of pivot, partition or threshold shows in the tags' order.
  std::mt19937 rng(7);
  // Thresholds 0 and 1 both give pure quicksort. The larger ones switch to selection for short
  // ranges at different depths.
  for (int threshold : {0, 1, 5, 13, 40}) {
    // The counts include the empty list and a single item, and 13, 14 and 15 straddle the
    // threshold of 13.
    for (int n : {0, 1, 2, 13, 14, 15, 100, 1000}) {
      std::vector<TF2DPoint> data(n);
      // Only ten distinct X keys are drawn, so ties are frequent, and Y holds the original index
      // as the tag.
      for (int i = 0; i < n; ++i) data[i] = {double(rng() % 10), double(i)};
      std::vector<TF2DPoint> expect = data;
      ReferenceSort(expect, 0, n - 1, threshold, [](const TF2DPoint& a, const TF2DPoint& b) {
        return CmpF2DByXOnly(nullptr, &a, &b);
      });
      TF2DPointList L;
      L.SetCompare(&CmpF2DByXOnly, nullptr);
      L.AppendArray(data.data(), n);
      // Only Y is compared, because X is the same at each position once the orders agree.
      L.SortRange(0, n - 1, threshold);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(L.GetPoint(i).Y, expect[i].Y) << "threshold " << threshold << " n " << n << " at " << i;
    }
  }
}

TEST(ListSort, DefaultOrderMatchesThePlainAlgorithmWithTolerantTies) {
  // Values 1e-12 apart are equal to the tolerant order but remain
  // distinguishable, so the inlined default path is pinned as well.
  std::mt19937 rng(11);
  const int n = 3000;
  std::vector<double> data(n);
  // Fifty coarse keys, each offset by up to 99e-12, give values that compare equal under the
  // tolerant order but differ in their bits.
  for (int i = 0; i < n; ++i) data[i] = double(rng() % 50) + 1e-12 * double(rng() % 100);
  std::vector<double> expect = data;
  // The reference uses TqdTypeComparer::CmpDouble with threshold 13, which Sort is expected to
  // use.
  ReferenceSort(expect, 0, n - 1, 13, [](double a, double b) { return TqdTypeComparer::CmpDouble(a, b); });
  TqdDoubleList L;
  for (double v : data) L.Add(v);
  L.Sort();
  // memcmp on the blocks requires identical bit patterns, so tolerant ties must end up in exactly
  // the same places.
  ASSERT_EQ(std::memcmp(L.GetList(), expect.data(), n * sizeof(double)), 0);
}

namespace {
// Sorts the same items twice: once on the class's default order (the
// typed path), once through a compare method with the same meaning under
// another code address (the generic path).  The blocks must be identical.
template <class List, class T>
void ExpectBothPathsAgree(const std::vector<T>& data, TqdCompareProc sameMeaning, int32_t threshold) {
  List fast, generic;
  fast.AppendArray(data.data(), int32_t(data.size()));
  generic.AppendArray(data.data(), int32_t(data.size()));
  // A wrapper has a code address other than the default, so the list cannot use its typed path and
  // must call the method for each comparison.
  generic.SetCompare(sameMeaning, nullptr);
  fast.SortRange(0, fast.GetCount() - 1, threshold);
  generic.SortRange(0, generic.GetCount() - 1, threshold);
  ASSERT_EQ(fast.GetCount(), int32_t(data.size()));
  // Both blocks must be byte-identical; the same multiset in another order would fail.
  EXPECT_EQ(std::memcmp(fast.GetItemPtr(0), generic.GetItemPtr(0), data.size() * sizeof(T)), 0);
  // Each neighbouring pair must also be ordered under the list's own Compare, catching two paths
  // that agree but do not sort.
  for (int32_t i = 1; i < fast.GetCount(); ++i)
    ASSERT_LE(fast.Compare(fast.GetItemPtr(i - 1), fast.GetItemPtr(i)), 0) << i;
}
// Each wrapper forwards unchanged to the class's default compare, keeping its meaning under a new
// code address.
int32_t WrapSingle(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpSingle(D, A, B); }
int32_t WrapDouble(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpDouble(D, A, B); }
int32_t WrapInt64(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpInt64(D, A, B); }
int32_t WrapInteger(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpInteger(D, A, B); }
int32_t WrapFPoint(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpFPoint(D, A, B); }
int32_t WrapF2DPoint(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpF2DPoint(D, A, B); }
int32_t WrapPointer(const void* D, const void* A, const void* B) { return TqdPointerTypeComparer::CmpPointer(D, A, B); }
// TqdList hands its compare the pointer values themselves, so this wrapper compares A and B
// directly rather than reading items.
int32_t WrapPointerValues(const void*, const void* A, const void* B) { return TqdTypeComparer::CmpPointer(A, B); }
}  // namespace

TEST(ListSort, TypedAndGenericPathsGiveTheSameOrder) {
  std::mt19937_64 rng(3);
  const int n = 5000;
  // The keys are multiples of 0.5 plus up to 999e-12, producing tolerant ties that still differ in
  // their bits.
  auto coarse = [&] { return double(rng() % 40) * 0.5 + 1e-12 * double(rng() % 1000); };
  std::vector<float> singles(n);
  std::vector<double> doubles(n);
  std::vector<int64_t> int64s(n);
  std::vector<int32_t> ints(n);
  std::vector<TFPoint> points(n);
  std::vector<TF2DPoint> points2(n);
  std::vector<void*> pointers(n);
  for (int i = 0; i < n; ++i) {
    singles[i] = float(rng() % 200) * 0.25f;
    doubles[i] = coarse();
    int64s[i] = int64_t(rng() % 100) - 50;
    ints[i] = int32_t(rng() % 100) - 50;
    points[i] = {double(rng() % 4), coarse(), coarse()};
    points2[i] = {double(rng() % 4), coarse()};
    // The pointers are multiples of 8 below 512, only used as numbers and never dereferenced.
    pointers[i] = reinterpret_cast<void*>(uintptr_t(rng() % 64) * 8);
  }
  ints[0] = INT32_MAX;  // far-apart integers order by the wrapped difference
  ints[1] = INT32_MIN;
  int64s[0] = INT64_MAX;
  int64s[1] = INT64_MIN;
  // The largest address value checks that pointers are ordered as unsigned numbers.
  pointers[0] = reinterpret_cast<void*>(~uintptr_t{0});
  // Threshold 13 mixes both algorithms, 0 is pure quicksort and 3 uses selection only for ranges
  // of up to three items.
  for (int32_t threshold : {13, 0, 3}) {
    SCOPED_TRACE(threshold);
    ExpectBothPathsAgree<TqdSingleList>(singles, &WrapSingle, threshold);
    ExpectBothPathsAgree<TqdDoubleList>(doubles, &WrapDouble, threshold);
    ExpectBothPathsAgree<TqdInt64List>(int64s, &WrapInt64, threshold);
    ExpectBothPathsAgree<TFPointList>(points, &WrapFPoint, threshold);
    ExpectBothPathsAgree<TF2DPointList>(points2, &WrapF2DPoint, threshold);
    ExpectBothPathsAgree<TqdPointerList>(pointers, &WrapPointer, threshold);
    ExpectBothPathsAgree<TqdList>(pointers, &WrapPointerValues, threshold);
  }
  // The wrapped integer order is not transitive, so the sortedness check
  // of the helper does not apply; the two paths must still agree.
  for (int32_t threshold : {13, 0}) {
    // The integer lists use a separate loop without the helper's sortedness check, as the comment
    // above explains.
    TqdIntegerList fast, generic;
    fast.AppendArray(ints.data(), n);
    generic.AppendArray(ints.data(), n);
    generic.SetCompare(&WrapInteger, nullptr);
    fast.SortRange(0, n - 1, threshold);
    generic.SortRange(0, n - 1, threshold);
    EXPECT_EQ(std::memcmp(fast.GetList(), generic.GetList(), n * sizeof(int32_t)), 0);
  }
}

TEST(ListSort, RangesAreClippedAndPointerListsMarkThemselvesSorted) {
  TqdIntegerList L;
  Fill(L, {5, 4, 3, 2, 1});
  L.SortRange(1, 3, 13);
  // SortRange(1, 3) orders only 4, 3, 2 and leaves the ends in place; a partial sort does not set
  // the flag.
  EXPECT_EQ(Items(L), (std::vector<int32_t>{5, 2, 3, 4, 1}));
  EXPECT_FALSE(L.GetSorted());
  L.SortRange(-10, 100, 13);
  EXPECT_EQ(Items(L), (std::vector<int32_t>{1, 2, 3, 4, 5}));

  TqdPointerList P;
  int a[3];
  P.Add(&a[2]);
  P.Add(&a[0]);
  P.Add(&a[1]);
  // Sorting only the first two pointers still sets the pointer list's sorted flag.
  P.SortRange(0, 1, 13);
  EXPECT_TRUE(P.GetSorted());
  EXPECT_EQ(P.GetItem(0), &a[0]);
  EXPECT_EQ(P.GetItem(1), &a[2]);
}

TEST(ListSort, ABrokenCompareMethodCannotLeaveTheItems) {
  // A method that calls every item smaller than every other one: the sort
  // must stay inside the block and keep every item.
  TqdIntegerList L;
  std::vector<int32_t> values;
  for (int i = 0; i < 500; ++i) values.push_back(i);
  Fill(L, values);
  // The list must survive a compare that never reports equal or greater. The test sorts the items
  // afterwards and compares the result with the original values to show that nothing was lost or
  // duplicated.
  L.SetCompare(&CmpAlwaysLess, nullptr);
  L.Sort();
  std::vector<int32_t> after = Items(L);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, values);
}

// ---------------------------------------------------------------- pointer lists

namespace {
// Counts destructions across all instances, and records what its owning list reports as its count
// while it is destroyed.
struct Counted : TObject {
  static inline int Destroyed = 0;
  TqdPointerList* Owner = nullptr;
  int SeenCount = -1;
  ~Counted() override {
    ++Destroyed;
    if (Owner) SeenCount = Owner->GetCount();
  }
};
// Data points to a double scale. The item holds two ints, which become X and Y after scaling, with
// Z fixed at 1.
void PointFromInts(const void* Data, const void* Item, TFPoint& P) {
  const int* v = static_cast<const int*>(Item);
  double scale = *static_cast<const double*>(Data);
  P = {v[0] * scale, v[1] * scale, 1.0};
}
}  // namespace

TEST(PointerList, PointsComeFromTheItemProcedure) {
  int xy[2][2] = {{1, 2}, {3, 4}};
  TqdPointerList L;
  L.Add(xy[0]);
  L.Add(xy[1]);
  IqdCollectionPoints* pts = L.QueryInterface<IqdCollectionPoints>();
  ASSERT_NE(pts, nullptr);
  // Without an item procedure, the point interface reports no points.
  EXPECT_EQ(pts->GetPointCount(), 0);  // no procedure yet
  TFPoint p{9, 9, 9};
  // Without an item procedure, a valid index yields a zeroed point rather than raising.
  L.GetItemPoint(0, p);
  EXPECT_EQ(p.X, 0.0);

  double scale = 10.0;
  // With scale 10, item 1 {3, 4} becomes the point (30, 40, 1).
  L.SetItemProc(&PointFromInts, &scale);
  EXPECT_EQ(L.GetItemProc().Code, &PointFromInts);
  EXPECT_EQ(pts->GetPointCount(), 2);
  pts->GetPoint(1, p);
  EXPECT_EQ(p.X, 30.0);
  EXPECT_EQ(p.Y, 40.0);
  EXPECT_EQ(p.Z, 1.0);
}

TEST(PointerList, ClearItemsReleasesByMode) {
  // Mode 1: memory blocks (a leak fails the sanitizer run).
  TqdPointerList M;
  for (int i = 0; i < 3; ++i) M.Add(std::malloc(16));
  // Mode memory releases each block from malloc, and the second argument also drops the list's own
  // block, leaving capacity 0.
  M.ClearItems(TqdPointerList::FreeModeMemory, true);
  EXPECT_EQ(M.GetCount(), 0);
  EXPECT_EQ(M.GetCapacity(), 0);

  // Mode 2: objects; they see the list already empty.
  TqdPointerList O;
  // The counter is shared by all Counted objects, so it is reset before the three are destroyed.
  Counted::Destroyed = 0;
  auto* first = new Counted;
  first->Owner = &O;
  int seen = -2;
  // Writes the owner's count into a local, because the destructor runs inside ClearItems.
  struct Spy : Counted {
    int* Out;
    explicit Spy(int* out) : Out(out) {}
    ~Spy() override { *Out = Owner ? Owner->GetCount() : -3; }
  };
  auto* spy = new Spy(&seen);
  spy->Owner = &O;
  O.Add(first);
  O.Add(spy);
  O.Add(new Counted);
  // Object mode destroys each item. The Spy reading 0 shows the list is emptied before its items
  // are destroyed.
  O.ClearItems(TqdPointerList::FreeModeObject);
  EXPECT_EQ(Counted::Destroyed, 3);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(O.GetCount(), 0);
  // Without the second argument, the block is kept.
  EXPECT_GT(O.GetCapacity(), 0);

  // Other modes release nothing.
  TqdPointerList N;
  // kept lives on the stack and must not be released. Its own destruction at scope end comes after
  // the counter check.
  Counted kept;
  Counted::Destroyed = 0;
  N.Add(&kept);
  N.ClearItems(0);
  EXPECT_EQ(N.GetCount(), 0);
  EXPECT_EQ(Counted::Destroyed, 0);
}

namespace {
// Dereferences A and B as int pointers, so it fits a TqdList, whose compare receives the stored
// pointers.
int32_t CmpPointedInts(const void*, const void* A, const void* B) {
  int a = *static_cast<const int*>(A), b = *static_cast<const int*>(B);
  return a > b ? 1 : (a == b ? 0 : -1);
}
}  // namespace

TEST(TqdListOrder, CompareMethodReceivesThePointerValues) {
  int v[] = {30, 10, 20, 10};
  TqdList L;
  for (int& x : v) L.Add(&x);
  // Sorting by the pointed-to values gives 10, 10, 20, 30, whichever 10 comes first.
  L.SetCompare(&CmpPointedInts, nullptr);
  L.SetSorted(true);
  ASSERT_EQ(L.GetCount(), 4);
  EXPECT_EQ(*static_cast<int*>(L.GetItem(0)), 10);
  EXPECT_EQ(*static_cast<int*>(L.GetItem(2)), 20);
  EXPECT_EQ(*static_cast<int*>(L.GetItem(3)), 30);
  int probe = 20;
  // probe is a separate int with the value 20, so IndexOf finds the item by value, not by address.
  EXPECT_EQ(L.IndexOf(&probe), 2);  // found by the pointed-to value
  int absent = 15;
  EXPECT_EQ(L.Remove(&absent), -1);
  EXPECT_EQ(L.Remove(&probe), 2);
  EXPECT_EQ(L.GetCount(), 3);

  // The default order is the unsigned pointer values.
  TqdList D;
  // Without a method, D sorts by the address values, and a[0] to a[2] lie at rising addresses.
  int a[3];
  D.Add(&a[1]);
  D.Add(&a[2]);
  D.Add(&a[0]);
  D.Sort();
  EXPECT_EQ(D.GetItem(0), &a[0]);
  EXPECT_EQ(D.GetItem(2), &a[2]);
  EXPECT_EQ(D.IndexOf(&a[2]), 2);
}

// ---------------------------------------------------------------- points and interfaces

TEST(PointLists, ServeAsPointSequences) {
  TFPointList P;
  P.Add({1, 2, 3});
  P.Add({4, 5, 6});
  P.SetLast({7, 8, 9});
  // GetList exposes the item block, so a write through it is seen by the point interface.
  P.GetList()[0].Z = -3;  // direct access to the block
  TF2DPointList Q;
  Q.Add({1, 2});
  TF2DPoint q{5, 6};
  // Inserting at 0 places (5, 6) before (1, 2).
  Q.Insert(0, q);

  // Both point lists answer the point interface, which reads items without copying the list.
  IqdCollectionPoints* seqs[] = {P.QueryInterface<IqdCollectionPoints>(), Q.QueryInterface<IqdCollectionPoints>()};
  ASSERT_NE(seqs[0], nullptr);
  ASSERT_NE(seqs[1], nullptr);
  TFPoint p;
  seqs[0]->GetPoint(1, p);
  EXPECT_EQ(p.X, 7.0);
  EXPECT_EQ(p.Z, 9.0);
  seqs[0]->GetPoint(0, p);
  EXPECT_EQ(p.Z, -3.0);
  EXPECT_EQ(seqs[0]->GetPointCount(), 2);
  seqs[1]->GetPoint(0, p);
  EXPECT_EQ(p.X, 5.0);
  EXPECT_EQ(p.Y, 6.0);
  // A 2D point is widened to a 3D point with Z of 0.
  EXPECT_EQ(p.Z, 0.0);
  EXPECT_EQ(Q.GetLast().X, 1.0);
  EXPECT_EQ(Q.GetFPoint(1).Y, 2.0);

  // Lists without points or pointers do not answer those interfaces.
  TqdIntegerList I;
  // The integer list answers neither the point nor the pointer interface.
  EXPECT_EQ(I.QueryInterface<IqdCollectionPoints>(), nullptr);
  EXPECT_EQ(I.QueryInterface<IqdCollectionPointer>(), nullptr);
  // Every list sorts through the sorting interface.
  Fill(I, {3, 1, 2});
  IqdCollectionBaseSort* sortable = I.QueryInterface<IqdCollectionBaseSort>();
  ASSERT_NE(sortable, nullptr);
  // SetSorted through the interface sorts the items just as the class method does.
  sortable->SetSorted(true);
  EXPECT_EQ(Items(I), (std::vector<int32_t>{1, 2, 3}));
  sortable->Delete(0);
  EXPECT_EQ(sortable->GetCount(), 2);
}

// ---------------------------------------------------------------- reference-counted lists

TEST(ReferenceList, ForwardsToItsListAndFreesItWithTheLastReference) {
  std::weak_ptr<IqdCollectionPointer> watch;
  int v[3] = {0, 0, 0};
  {
    // Create returns a shared pointer, and watch holds only a weak reference, so the list lives
    // exactly as long as list does.
    std::shared_ptr<IqdCollectionPointer> list = TqdReferenceList::Create();
    watch = list;
    list->SetDuplicates(dupIgnore);
    list->SetSorted(true);
    EXPECT_TRUE(list->GetSorted());
    EXPECT_EQ(list->Add(&v[2]), 0);
    // Pointers sort by address, so &v[0] goes before &v[2]. With dupIgnore, the second &v[2]
    // returns its index 1 without being added again.
    EXPECT_EQ(list->Add(&v[0]), 0);
    EXPECT_EQ(list->Add(&v[2]), 1);  // present: not added again
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->IndexOf(&v[2]), 1);
    EXPECT_EQ(list->GetItem(0), &v[0]);
    // The interface's SetItem writes as the pointer list does and clears the sorted flag.
    list->SetItem(1, &v[1]);
    EXPECT_FALSE(list->GetSorted());
    EXPECT_EQ(list->Remove(&v[0]), 0);

    auto points = std::dynamic_pointer_cast<IqdCollectionPoints>(list);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetPointCount(), 0);
    // The procedure sets X to 1 for a non-null item. The remaining item is &v[1], so point 0 has X
    // of 1.
    list->SetItemProc({[](const void*, const void* item, TFPoint& p) {
                         p = {item != nullptr ? 1.0 : 0.0, 2.0, 3.0};
                       },
                       nullptr});
    EXPECT_TRUE(list->GetItemProc().IsAssigned());
    EXPECT_EQ(points->GetPointCount(), 1);
    TFPoint p;
    points->GetPoint(0, p);
    EXPECT_EQ(p.X, 1.0);
    list->Delete(0);
    EXPECT_EQ(list->GetCount(), 0);
  }
  // When the last shared reference ends with the block, the weak pointer expires.
  EXPECT_TRUE(watch.expired());

  // An empty compare method is accepted, and the duplicate mode still starts as dupAccept.
  std::shared_ptr<IqdCollectionBaseSort> sort = TqdReferenceSort::Create();
  sort->SetCompare({});
  sort->SetSorted(true);
  EXPECT_TRUE(sort->GetSorted());
  EXPECT_EQ(sort->GetDuplicates(), dupAccept);
  std::shared_ptr<IqdCollectionBase> base = TqdReferenceBase::Create();
  EXPECT_EQ(base->GetCount(), 0);
  // Delete on an empty base wrapper must not raise, or the test would fail.
  base->Delete(0);  // nothing to delete
}

// ---------------------------------------------------------------- pairs and containers

TEST(UInt64Pairs, SortedByKeyOrValueAndFirstPairStays) {
  // Pairs are kept ordered by key, so keys 5, 1, 3 sit as 1, 3, 5 and key 3 is at index 1.
  TqdUInt64Pairs M;
  M.Add(5, 50);
  M.Add(1, 30);
  M.Add(3, 10);
  EXPECT_EQ(M.IndexOf(3), 1);
  EXPECT_EQ(M.IndexOf(4), -1);
  // Adding a present key returns its index and leaves its value 10 in place.
  EXPECT_EQ(M.Add(3, 99), 1);  // present: kept, not leaked
  EXPECT_EQ(M.GetCount(), 3);
  EXPECT_EQ(M.GetValue(1), 10u);

  // The key with only the top bit set is the largest of the four unsigned keys, so it goes to
  // index 3.
  const uint64_t big = 0x8000000000000000ull;  // orders after every small key
  EXPECT_EQ(M.Add(big, 20), 3);
  TqdUInt64Pair pair{};
  M.GetPair(3, pair);
  EXPECT_EQ(pair.Key, big);

  // Switching to value order re-sorts the pairs: 10 (key 3), 20 (the big key), 30 (key 1), 50 (key
  // 5).
  M.SetCompareByValue(true);
  std::vector<uint64_t> values;
  for (int32_t i = 0; i < M.GetCount(); ++i) values.push_back(M.GetValue(i));
  EXPECT_EQ(values, (std::vector<uint64_t>{10, 20, 30, 50}));
  EXPECT_EQ(M.IndexOf(30), 2);  // by value now
  EXPECT_EQ(M.IndexOf(3), -1);
  // In value order, a present value counts as a duplicate, so the new key 77 is not added and the
  // count stays 4.
  EXPECT_EQ(M.Add(77, 20), 1);  // the value is present
  EXPECT_EQ(M.GetCount(), 4);

  // Clear empties the pairs, so the next Add goes in at index 0.
  M.Clear();
  EXPECT_EQ(M.GetCount(), 0);
  EXPECT_EQ(M.Add(1, 1), 0);
}

TEST(ThreadContainerList, HandsOutTheSameListWithoutOwningItsItems) {
  int item = 0;
  TqdThreadContainerList C;
  // LockList returns a reference to the list itself. An item pushed through one lock is seen
  // through the next, and each lock is paired with UnlockList.
  C.LockList().push_back(&item);
  C.UnlockList();
  std::vector<void*>& again = C.LockList();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], &item);
  C.UnlockList();
}
