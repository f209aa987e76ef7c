/*
 * Implements the library's value lists. Each list keeps one growable block of fixed-size items
 * that are moved as raw bytes with memcpy and memmove, grown through realloc, with new room
 * zeroed. A compare method (a code pointer plus a data pointer) gives the order used by Sort, Find
 * and the sorted Add. The typed lists sort through an inlined comparer only while their own
 * default compare is installed, and through the virtual Compare otherwise. TqdUInt64Pairs keeps
 * heap-allocated pairs in a sorted pointer list ordered by key or by value.
 */
#include "foundation/qdLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>

namespace qd {

QD_CLASS_INFO(TqdInterfacedObject, TObject)
QD_CLASS_INFO_CREATABLE(TqdBaseList, TqdInterfacedObject)
QD_CLASS_INFO_CREATABLE(TqdSingleList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TqdDoubleList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TqdInt64List, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TqdIntegerList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TFPointList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TF2DPointList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TqdPointerList, TqdBaseList)
QD_CLASS_INFO_CREATABLE(TqdList, TqdPointerList)
QD_CLASS_INFO_CREATABLE(TqdUInt64Pairs, TObject)
QD_CLASS_INFO_CREATABLE(TqdThreadContainerList, TObject)

namespace {

// Ranges where Hi - Lo is below 13, that is up to 13 items, are finished by the selection sort
// instead of being partitioned further.
constexpr int32_t DefaultSortThreshold = 13;

// ---------------------------------------------------------------- sorting
//
// One quicksort for every list.  The operations object gives the order and
// the moves: the generic one calls the list's virtual Compare on item
// addresses, the typed ones compare values with the default comparer
// inlined.  Both run exactly the same steps, so a list sorts to the same
// order on either path.
//
// Partition: the middle item is copied as the pivot; i moves up while
// item[i] < pivot, j moves down while pivot < item[j]; items i and j are
// swapped while i <= j.  The scans cannot leave [Lo, Hi] for a comparer
// that finds an item equal to itself; the bounds keep a comparer that does
// not from reading outside the range.  The smaller part is sorted by
// recursion and the larger one by the loop, so the stack stays O(log n)
// whatever the input; the parts do not overlap, so the order of sorting
// them does not change the result.
template <class Ops>
void SelectionSortRange(Ops& ops, int32_t Lo, int32_t Hi) {
  // For each position p, finds the smallest item in p..Hi and swaps it into p. The swap can carry
  // item p past equal items, so this sort is not stable either.
  for (int32_t p = Lo; p < Hi; ++p) {
    int32_t m = p;
    for (int32_t k = p + 1; k <= Hi; ++k)
      if (ops.Order(k, m) < 0) m = k;  // only a strictly smaller item replaces the candidate
    if (m != p) ops.Swap(p, m);
  }
}

template <class Ops>
void QuickSortRange(Ops& ops, int32_t Lo, int32_t Hi, int32_t Threshold) {
  // Each pass partitions the range, recurses into the smaller part and keeps looping on the larger
  // one. A part that falls below the threshold ends in the selection sort.
  while (Lo < Hi) {
    if (Hi - Lo < Threshold) {
      SelectionSortRange(ops, Lo, Hi);
      return;
    }
    // The pivot is held as a copy because swaps can move the middle item away. Lo + (Hi - Lo) / 2
    // cannot overflow, unlike Lo + Hi; for Lo 0 and Hi 20 the pivot is item 10.
    ops.LoadPivot(Lo + (Hi - Lo) / 2);
    int32_t i = Lo, j = Hi;
    do {
      while (i < Hi && ops.ItemVsPivot(i) < 0) ++i;
      while (j > Lo && ops.PivotVsItem(j) < 0) --j;
      // At this point item i is not below the pivot and item j is not above it. Swapping them and
      // stepping both keeps everything left of i at or below the pivot, and everything right of j
      // at or above it.
      if (i <= j) {
        if (i != j) ops.Swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // After the loop j < i. Lo..j and i..Hi are the parts still to sort; any items between them
    // equal the pivot and are already in place.
    if (j - Lo < Hi - i) {
      QuickSortRange(ops, Lo, j, Threshold);
      Lo = i;
    } else {
      QuickSortRange(ops, i, Hi, Threshold);
      Hi = j;
    }
  }
}

// Sort steps for an array of plain values of type T. The comparer takes values, and the pivot is a
// value copy.
template <class T, class Comparer>
struct TypedSortOps {
  T* A;
  Comparer C;
  T Pivot{};
  int32_t Order(int32_t I, int32_t J) const { return C(A[I], A[J]); }
  void LoadPivot(int32_t I) { Pivot = A[I]; }
  int32_t ItemVsPivot(int32_t I) const { return C(A[I], Pivot); }
  int32_t PivotVsItem(int32_t I) const { return C(Pivot, A[I]); }
  void Swap(int32_t I, int32_t J) { std::swap(A[I], A[J]); }
};

template <class T, class Comparer>
void SortTyped(void* Items, int32_t Lo, int32_t Hi, int32_t Threshold, Comparer C) {
  TypedSortOps<T, Comparer> ops{static_cast<T*>(Items), C};
  QuickSortRange(ops, Lo, Hi, Threshold);
}

// A scratch buffer of n bytes: on the stack when small.
class TScratch {
public:
  // Up to 64 bytes use the inline buffer; larger sizes allocate n bytes that are freed with the
  // object. n = 0 takes the inline buffer and allocates nothing.
  explicit TScratch(size_t n) {
    if (n > sizeof(Small)) {
      Big.reset(new uint8_t[n]);
      P = Big.get();
    } else {
      P = Small;
    }
  }
  uint8_t* Get() const noexcept { return P; }

private:
  alignas(16) uint8_t Small[64];
  std::unique_ptr<uint8_t[]> Big;
  uint8_t* P;
};

// Sort steps for items of any size. The list's virtual Compare receives item addresses, and each
// of the two scratch buffers holds one item.
struct GenericSortOps {
  const TqdBaseList& List;
  uint8_t* A;
  size_t Size;
  TScratch PivotBuf;
  TScratch SwapBuf;
  GenericSortOps(const TqdBaseList& L, uint8_t* Items, size_t S) : List(L), A(Items), Size(S), PivotBuf(S), SwapBuf(S) {}
  uint8_t* At(int32_t I) const { return A + static_cast<size_t>(I) * Size; }
  int32_t Order(int32_t I, int32_t J) const { return List.Compare(At(I), At(J)); }
  void LoadPivot(int32_t I) { std::memcpy(PivotBuf.Get(), At(I), Size); }
  int32_t ItemVsPivot(int32_t I) const { return List.Compare(At(I), PivotBuf.Get()); }
  int32_t PivotVsItem(int32_t I) const { return List.Compare(PivotBuf.Get(), At(I)); }
  void Swap(int32_t I, int32_t J) {
    std::memcpy(SwapBuf.Get(), At(I), Size);
    std::memcpy(At(I), At(J), Size);
    std::memcpy(At(J), SwapBuf.Get(), Size);
  }
};

// The default comparers, inlined.  Each gives exactly what its counterpart
// in TqdTypeComparer gives.
inline int32_t SignEpsInline(double X) noexcept { return X > 1e-9 ? 1 : (X < -1e-9 ? -1 : 0); }
// Differences within 1e-9 count as equal, so 1.0 and 1.0000000005 compare 0. A NaN difference is
// neither above nor below the tolerance, so it also gives 0.
struct CmpDoubleInline {
  int32_t operator()(double A, double B) const noexcept { return SignEpsInline(A - B); }
};
// Both values are widened to double before subtracting, so the same 1e-9 tolerance applies to
// floats.
struct CmpSingleInline {
  int32_t operator()(float A, float B) const noexcept {
    return SignEpsInline(static_cast<double>(A) - static_cast<double>(B));
  }
};
struct CmpInt64Inline {
  int32_t operator()(int64_t A, int64_t B) const noexcept { return A > B ? 1 : (A == B ? 0 : -1); }
};
struct CmpIntegerInline {
  // The 32-bit difference with wrap-around.
  int32_t operator()(int32_t A, int32_t B) const noexcept {
    // For 5 and 3 this gives 2. Values further apart than 2^31 take the sign of the wrapped
    // difference: 2147483647 against -1 gives -2147483648, so the larger value orders first.
    return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
  }
};
// Stored pointers are compared as unsigned integers.
struct CmpPointerInline {
  int32_t operator()(uintptr_t A, uintptr_t B) const noexcept { return A > B ? 1 : (A == B ? 0 : -1); }
};
// Orders by X, then Y, then Z, each with the 1e-9 tolerance.
struct CmpFPointInline {
  int32_t operator()(const TFPoint& A, const TFPoint& B) const noexcept {
    int32_t r = SignEpsInline(A.X - B.X);
    if (r != 0) return r;
    r = SignEpsInline(A.Y - B.Y);
    return r != 0 ? r : SignEpsInline(A.Z - B.Z);
  }
};
struct CmpF2DPointInline {
  int32_t operator()(const TF2DPoint& A, const TF2DPoint& B) const noexcept {
    int32_t r = SignEpsInline(A.X - B.X);
    return r != 0 ? r : SignEpsInline(A.Y - B.Y);
  }
};

// Counts in these lists are 32-bit, so a larger size is reported as an allocation failure.
size_t CheckedSize(size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw std::bad_alloc();
  return n;
}

}  // namespace

// ================================================================ TqdBaseList

TqdBaseList::TqdBaseList() : TqdBaseList(int32_t{0}) { InstallDefaultCompare(); }

// Starts as an empty list with the default compare. Assign then copies Source only when its list
// type and item size match.
TqdBaseList::TqdBaseList(const TqdBaseList* Source) : TqdBaseList() { Assign(Source); }

// The list type selects the item size from ListItemSizes; a type outside 0..10 takes entry 0.
TqdBaseList::TqdBaseList(int32_t ListType)
    : FItemSize(ListType >= 0 && ListType < 11 ? ListItemSizes[ListType] : ListItemSizes[0]) {}

// The block comes from realloc, so it is released with free. Only the block itself is released,
// not anything that pointer items point to.
TqdBaseList::~TqdBaseList() { std::free(FItems); }

void TqdBaseList::IndexError(int32_t Index, int32_t Count) {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ", count " + std::to_string(Count) + ")");
}

// Valid for 0..Count - 1; any other index throws EListError.
void* TqdBaseList::CheckedItem(int32_t Index) {
  if (Index < 0 || Index >= FCount) IndexError(Index, FCount);
  return FItems + static_cast<size_t>(Index) * FItemSize;
}

const void* TqdBaseList::CheckedItem(int32_t Index) const {
  if (Index < 0 || Index >= FCount) IndexError(Index, FCount);
  return FItems + static_cast<size_t>(Index) * FItemSize;
}

// Unlike CheckedItem, this accepts Index == Count, the address where the next item would go. It
// gives nullptr while no block is allocated.
void* TqdBaseList::GetItemPtr(int32_t Index) {
  if (Index < 0 || Index > FCount) IndexError(Index, FCount);
  return FItems == nullptr ? nullptr : FItems + static_cast<size_t>(Index) * FItemSize;
}

// Forwards to the non-const version, which only computes an address and writes nothing.
const void* TqdBaseList::GetItemPtr(int32_t Index) const {
  return const_cast<TqdBaseList*>(this)->GetItemPtr(Index);
}

// std::less gives a total order even for pointers into unrelated objects, where the built-in < is
// unspecified. The test covers the whole capacity, not just the items in use.
bool TqdBaseList::PointsIntoBlock(const void* P) const noexcept {
  if (FItems == nullptr) return false;
  std::less<const void*> less;
  const void* end = FItems + static_cast<size_t>(FCapacity) * FItemSize;
  return !less(P, FItems) && less(P, end);
}

// realloc keeps the existing bytes, and the room beyond the old capacity is zeroed. If realloc
// fails it leaves the old block, and bad_alloc is thrown.
void TqdBaseList::Reallocate(int32_t NewCapacity) {
  if (NewCapacity < 0) NewCapacity = 0;
  if (NewCapacity != FCapacity) {
    if (NewCapacity == 0) {
      std::free(FItems);
      FItems = nullptr;
    } else {
      void* p = std::realloc(FItems, static_cast<size_t>(NewCapacity) * FItemSize);
      if (p == nullptr) throw std::bad_alloc();
      FItems = static_cast<uint8_t*>(p);
      if (NewCapacity > FCapacity)
        std::memset(FItems + static_cast<size_t>(FCapacity) * FItemSize, 0,
                    static_cast<size_t>(NewCapacity - FCapacity) * FItemSize);
    }
    FCapacity = NewCapacity;
  }
  // Shrinking the capacity below the count drops the items that no longer fit.
  if (FCount > FCapacity) FCount = FCapacity;
}

// Growth adds slack: a quarter more beyond 64 items, 16 more for 9..64, and 4 more below that.
// NewCount 100 gives capacity 125, 10 gives 26 and 3 gives 7, all capped at the 32-bit maximum.
void TqdBaseList::Resize(int32_t NewCount) {
  if (NewCount < 0) NewCount = 0;
  if (NewCount > FCount && NewCount > FCapacity) {
    int64_t delta = NewCount > 64 ? NewCount / 4 : (NewCount > 8 ? 16 : 4);
    int64_t cap = std::min<int64_t>(int64_t{NewCount} + delta, std::numeric_limits<int32_t>::max());
    Reallocate(static_cast<int32_t>(cap));
  }
  // Items that become counted are zeroed even when they lay inside the capacity already, so bytes
  // left by an earlier shrink never reappear.
  if (NewCount > FCount)
    std::memset(FItems + static_cast<size_t>(FCount) * FItemSize, 0, static_cast<size_t>(NewCount - FCount) * FItemSize);
  FCount = NewCount;
}

void TqdBaseList::SetCount(int32_t N) { Resize(N); }

// The sum is computed in 64 bits so that overflow is detected; a negative N shrinks the list,
// never below 0.
void TqdBaseList::IncCountBy(int32_t N) {
  int64_t n = int64_t{FCount} + N;
  if (n > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  SetCount(static_cast<int32_t>(std::max<int64_t>(n, 0)));
}

// Returns the clamped capacity. A capacity below the count drops items through Reallocate.
int32_t TqdBaseList::SetCapacity(int32_t N) {
  if (N < 0) N = 0;
  Reallocate(N);
  return N;
}

// Without ReleaseMemory the block is kept for reuse.
void TqdBaseList::Clear(bool ReleaseMemory) {
  FCount = 0;
  if (ReleaseMemory) Reallocate(0);
}

// Zeroes the whole capacity, not just the items in use.
void TqdBaseList::InitItems() {
  if (FItems != nullptr) std::memset(FItems, 0, static_cast<size_t>(FCapacity) * FItemSize);
}

// The capacity is at least Count, so SetCount does not reallocate. Count 5 with Capacity 2 gives 5
// zeroed items in room for 5.
void TqdBaseList::InitSized(int32_t Count, int32_t Capacity) {
  Count = std::max(Count, 0);
  SetCapacity(std::max(Count, Capacity));
  SetCount(Count);
  InitItems();
}

// ---------------------------------------------------------------- order

TqdCompareMethod TqdBaseList::GetDefaultCompare() const {
  // The base list compares its items as pointer values, with no data pointer.
  return TqdCompareMethod{&TqdTypeComparer::ItemCmpPointerValues, nullptr};
}

// Data is passed first, so a comparer bound to an object receives that object.
int32_t TqdBaseList::Compare(const void* A, const void* B) const { return FCompare.Code(FCompare.Data, A, B); }

// An unassigned method restores the default compare. The items are not re-sorted here.
void TqdBaseList::SetCompare(TqdCompareMethod Method) { FCompare = Method.IsAssigned() ? Method : GetDefaultCompare(); }

// Sorting happens before the flag is set; turning the flag off leaves the order as it is.
void TqdBaseList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  if (Value) Sort();
  FSorted = Value;
}

// With fewer than two items ClipRange reports an empty range and nothing happens.
void TqdBaseList::Sort() { SortRange(0, FCount - 1, DefaultSortThreshold); }

// Clamps Lo and Hi to the list; true only when at least two items remain in the range.
bool TqdBaseList::ClipRange(int32_t& Lo, int32_t& Hi) const noexcept {
  Lo = std::max(Lo, 0);
  Hi = std::min(Hi, FCount - 1);
  return Lo < Hi;
}

void TqdBaseList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) { SortRangeGeneric(Lo, Hi, Threshold); }

void TqdBaseList::SortRangeGeneric(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (!ClipRange(Lo, Hi)) return;
  GenericSortOps ops(*this, FItems, static_cast<size_t>(FItemSize));
  QuickSortRange(ops, Lo, Hi, Threshold);
}

// ---------------------------------------------------------------- items

int32_t TqdBaseList::Add(const void* Item) {
  // Find gives either the match or the insertion place. Unless duplicates are accepted, an equal
  // item already present returns its index and nothing is added.
  if (FSorted) {
    int32_t index = 0;
    if (Find(Item, index) && FDuplicates != dupAccept) return index;
    Insert(index, Item);
    // Insert clears the sorted flag, but inserting at Find's position keeps the order, so the flag
    // is set again.
    FSorted = true;
    return index;
  }
  // Unsorted lists search linearly only for dupIgnore; every other mode appends.
  if (FDuplicates == dupIgnore) {
    int32_t index = IndexOf(Item);
    if (index >= 0) return index;
  }
  int32_t index = FCount;
  // An item from outside the block stays valid while the block grows, so it is copied directly.
  if (!PointsIntoBlock(Item)) {
    IncCount();
    std::memcpy(FItems + static_cast<size_t>(index) * FItemSize, Item, static_cast<size_t>(FItemSize));
    return index;
  }
  // The item lives in this block, which the growth may move.
  TScratch copy(static_cast<size_t>(FItemSize));
  std::memcpy(copy.Get(), Item, static_cast<size_t>(FItemSize));
  IncCount();
  std::memcpy(FItems + static_cast<size_t>(index) * FItemSize, copy.Get(), static_cast<size_t>(FItemSize));
  return index;
}

// Index may be 0..Count. For Count 3 and Index 1, items 1..2 move to 2..3 and the new item lands
// at 1.
void TqdBaseList::Insert(int32_t Index, const void* Item) {
  if (Index < 0 || Index > FCount) IndexError(Index, FCount);
  const size_t size = static_cast<size_t>(FItemSize);
  // The item may live in this block, which the growth and the move change.
  TScratch copy(size);
  std::memcpy(copy.Get(), Item, size);
  // The caller chooses the position, so any insert clears the sorted flag.
  FSorted = false;
  int32_t oldCount = FCount;
  IncCount();
  uint8_t* at = FItems + static_cast<size_t>(Index) * size;
  std::memmove(at + size, at, static_cast<size_t>(oldCount - Index) * size);
  std::memcpy(at, copy.Get(), size);
}

// Appending to a sorted list is refused, since the items would break its order; N <= 0 or a null
// Items does nothing.
void TqdBaseList::AppendArray(const void* Items, int32_t N) {
  if (FSorted || N <= 0 || Items == nullptr) return;
  const size_t bytes = static_cast<size_t>(N) * FItemSize;
  std::unique_ptr<uint8_t[]> copy;
  // A source inside the block is copied to the heap first, because IncCountBy may move the block.
  if (PointsIntoBlock(Items)) {
    copy.reset(new uint8_t[bytes]);
    std::memcpy(copy.get(), Items, bytes);
    Items = copy.get();
  }
  int32_t oldCount = FCount;
  IncCountBy(N);
  std::memcpy(FItems + static_cast<size_t>(oldCount) * FItemSize, Items, bytes);
}

// Only lists of the same list type and item size are appended.
void TqdBaseList::AppendList(const TqdBaseList* List) {
  if (List == nullptr || List->GetListType() != GetListType() || List->FItemSize != FItemSize) return;
  AppendArray(List->FItems, List->FCount);
}

void TqdBaseList::Delete(int32_t Index) { DeleteRange(Index, 1); }

// A start outside the list or an N <= 0 does nothing. N is clipped to the items left, the tail
// moves down, and the capacity stays.
void TqdBaseList::DeleteRange(int32_t Index, int32_t N) {
  if (Index < 0 || Index >= FCount || N <= 0) return;
  N = std::min(N, FCount - Index);
  const size_t size = static_cast<size_t>(FItemSize);
  uint8_t* at = FItems + static_cast<size_t>(Index) * size;
  std::memmove(at, at + static_cast<size_t>(N) * size, static_cast<size_t>(FCount - Index - N) * size);
  SetCount(FCount - N);
}

// A sorted list uses binary search, and Index ends at the match or the insertion place. An
// unsorted list searches linearly and gives Index = Count when nothing is found.
bool TqdBaseList::Find(const void* Item, int32_t& Index) const {
  const size_t size = static_cast<size_t>(FItemSize);
  bool found = false;
  if (FSorted) {
    int32_t lo = 0, hi = FCount - 1;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      int32_t c = Compare(FItems + static_cast<size_t>(mid) * size, Item);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        // Without dupAccept, lo = mid ends the loop at this match. With dupAccept, the search goes
        // on to the left for the first equal item: in 1,2,2,2,3, searching 2 gives 1, whereas
        // without dupAccept it stops at 2.
        if (c == 0) {
          found = true;
          if (FDuplicates != dupAccept) lo = mid;
        }
      }
    }
    Index = lo;
    return found;
  }
  for (int32_t i = 0; i < FCount; ++i) {
    if (Compare(FItems + static_cast<size_t>(i) * size, Item) == 0) {
      Index = i;
      return true;
    }
  }
  Index = FCount;
  return false;
}

int32_t TqdBaseList::IndexOf(const void* Item) const {
  int32_t index = -1;
  return Find(Item, index) ? index : -1;
}

// Returns the index the item had, or -1 when Find does not find it.
int32_t TqdBaseList::Remove(const void* Item) {
  int32_t index = -1;
  if (!Find(Item, index)) return -1;
  Delete(index);
  return index;
}

// Buffer, when given, must hold one item; the inline scratch is then sized 0 and allocates
// nothing.
void TqdBaseList::Exchange(int32_t I, int32_t J, void* Buffer) {
  if (I < 0 || I >= FCount) IndexError(I, FCount);
  if (J < 0 || J >= FCount) IndexError(J, FCount);
  if (I == J) return;
  const size_t size = static_cast<size_t>(FItemSize);
  TScratch own(Buffer == nullptr ? size : 0);
  uint8_t* buf = Buffer == nullptr ? own.Get() : static_cast<uint8_t*>(Buffer);
  uint8_t* a = FItems + static_cast<size_t>(I) * size;
  uint8_t* b = FItems + static_cast<size_t>(J) * size;
  std::memcpy(buf, a, size);
  std::memcpy(a, b, size);
  std::memcpy(b, buf, size);
}

// Swaps the ends towards the middle; the sorted flag is not changed.
void TqdBaseList::Reverse() {
  const size_t size = static_cast<size_t>(FItemSize);
  TScratch buf(size);
  for (int32_t i = 0, j = FCount - 1; i < j; ++i, --j) {
    uint8_t* a = FItems + static_cast<size_t>(i) * size;
    uint8_t* b = FItems + static_cast<size_t>(j) * size;
    std::memcpy(buf.Get(), a, size);
    std::memcpy(a, b, size);
    std::memcpy(b, buf.Get(), size);
  }
}

// Rotates by N mod Count: Count 5 with N 7 turns a b c d e into d e a b c. A negative N does
// nothing.
void TqdBaseList::RotateRight(int32_t N) {
  if (N < 0 || FCount == 0) return;
  int32_t k = N % FCount;
  if (k == 0) return;
  const size_t size = static_cast<size_t>(FItemSize);
  // A byte rotation by a whole number of items keeps the items whole.
  std::rotate(FItems, FItems + static_cast<size_t>(FCount - k) * size, FItems + static_cast<size_t>(FCount) * size);
}

// A left rotation by N is a right rotation by Count - N: Count 5 with N 2 gives c d e a b. When N
// exceeds Count, r is negative and nothing happens.
void TqdBaseList::RotateLeft(int32_t N) {
  if (FCount == 0) return;
  int64_t r = int64_t{FCount} - N;  // without 32-bit overflow for any N
  if (r < 0) return;
  RotateRight(static_cast<int32_t>(r % FCount));
}

// ---------------------------------------------------------------- whole lists

void TqdBaseList::Assign(const TqdBaseList* Source) {
  // A null Source or the list itself is ignored. A mismatched type or item size leaves the list
  // unchanged.
  if (Source == nullptr || Source == this) return;
  if (Source->GetListType() != GetListType() || Source->FItemSize != FItemSize) return;
  SetCount(Source->FCount);
  // The flag is taken as it is: the items are replaced right after, so
  // sorting the old ones would be wasted.
  FSorted = Source->FSorted;
  // The compare method stays this list's own; only the items and the two flags are taken.
  FDuplicates = Source->FDuplicates;
  if (Source->FCount > 0)
    std::memcpy(FItems, Source->FItems, static_cast<size_t>(Source->FCount) * FItemSize);
}

// Equal means same type, item size and count, with every item comparing 0 in order. Method is used
// when it is assigned, else this list's Compare.
bool TqdBaseList::IsEqual(const TqdBaseList* List, TqdCompareMethod Method) const {
  if (List == nullptr || List->FCount != FCount || List->GetListType() != GetListType() ||
      List->FItemSize != FItemSize)
    return false;
  const size_t size = static_cast<size_t>(FItemSize);
  for (int32_t i = 0; i < FCount; ++i) {
    const void* a = FItems + static_cast<size_t>(i) * size;
    const void* b = List->FItems + static_cast<size_t>(i) * size;
    int32_t c = Method.IsAssigned() ? Method.Code(Method.Data, a, b) : Compare(a, b);
    if (c != 0) return false;
  }
  return true;
}

// Only lists of pointer-sized items take part, and an empty vector returns false. Mode 1 appends,
// any other mode replaces; a sorted list is re-sorted afterwards.
bool TqdBaseList::AssignFromTList(const std::vector<void*>& List, int32_t Mode) {
  if (FItemSize != static_cast<int32_t>(sizeof(void*)) || List.empty()) return false;
  const int32_t n = static_cast<int32_t>(CheckedSize(List.size()));
  int32_t at = 0;
  if (Mode == 1) {
    at = FCount;
    IncCountBy(n);
  } else {
    SetCount(n);
  }
  std::memcpy(FItems + static_cast<size_t>(at) * FItemSize, List.data(), static_cast<size_t>(n) * sizeof(void*));
  if (FSorted) Sort();
  return true;
}

// Mode 1 appends to List, any other mode replaces it; an empty list returns false and leaves List
// as it is.
bool TqdBaseList::AssignToTList(std::vector<void*>& List, int32_t Mode) const {
  if (FItemSize != static_cast<int32_t>(sizeof(void*)) || FCount == 0) return false;
  void* const* first = reinterpret_cast<void* const*>(FItems);
  if (Mode == 1) {
    List.insert(List.end(), first, first + FCount);
  } else {
    List.assign(first, first + FCount);
  }
  return true;
}

// ================================================================ typed lists

// ---- TqdSingleList
TqdSingleList::TqdSingleList() : TqdBaseList(5) { InstallDefaultCompare(); }
TqdSingleList::TqdSingleList(const TqdBaseList* Source) : TqdSingleList() { Assign(Source); }
TqdCompareMethod TqdSingleList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpSingle, nullptr}; }
// The inlined float sort is used only while the default CmpSingle is installed; any other compare
// sorts through Compare, so a custom order is kept.
void TqdSingleList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpSingle) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<float>(RawItems(), Lo, Hi, Threshold, CmpSingleInline{});
}
// Ignored on a sorted list, where an arbitrary value would break the order. An index out of range
// throws.
void TqdSingleList::SetItem(int32_t Index, float Value) {
  if (!GetSorted()) *static_cast<float*>(CheckedItem(Index)) = Value;
}

// ---- TqdDoubleList
TqdDoubleList::TqdDoubleList() : TqdBaseList(4) { InstallDefaultCompare(); }
TqdDoubleList::TqdDoubleList(const TqdBaseList* Source) : TqdDoubleList() { Assign(Source); }
// Gives Count zeroed items in room for at least Capacity.
TqdDoubleList::TqdDoubleList(int32_t Count, int32_t Capacity) : TqdDoubleList() { InitSized(Count, Capacity); }
TqdCompareMethod TqdDoubleList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpDouble, nullptr}; }
void TqdDoubleList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  // Same rule as the float list: the inlined sort runs only with the default CmpDouble.
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpDouble) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<double>(RawItems(), Lo, Hi, Threshold, CmpDoubleInline{});
}
void TqdDoubleList::SetItem(int32_t Index, double Value) {
  if (!GetSorted()) *static_cast<double*>(CheckedItem(Index)) = Value;
}

// ---- TqdInt64List
TqdInt64List::TqdInt64List() : TqdBaseList(7) { InstallDefaultCompare(); }
TqdInt64List::TqdInt64List(const TqdBaseList* Source) : TqdInt64List() { Assign(Source); }
TqdCompareMethod TqdInt64List::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpInt64, nullptr}; }
void TqdInt64List::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpInt64) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<int64_t>(RawItems(), Lo, Hi, Threshold, CmpInt64Inline{});
}
void TqdInt64List::InitItems() {
  // At least one item of room, never fewer than the items in use.
  if (GetCapacity() < 1) SetCapacity(1);
  TqdBaseList::InitItems();
}
void TqdInt64List::SetItem(int32_t Index, int64_t Value) {
  if (!GetSorted()) *static_cast<int64_t*>(CheckedItem(Index)) = Value;
}

// ---- TqdIntegerList
TqdIntegerList::TqdIntegerList() : TqdBaseList(8) { InstallDefaultCompare(); }
TqdIntegerList::TqdIntegerList(const TqdBaseList* Source) : TqdIntegerList() { Assign(Source); }
TqdCompareMethod TqdIntegerList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpInteger, nullptr}; }
void TqdIntegerList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpInteger) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<int32_t>(RawItems(), Lo, Hi, Threshold, CmpIntegerInline{});
}
void TqdIntegerList::SetItem(int32_t Index, int32_t Value) {
  if (!GetSorted()) *static_cast<int32_t*>(CheckedItem(Index)) = Value;
}

// ---- TFPointList
TFPointList::TFPointList() : TqdBaseList(2) { InstallDefaultCompare(); }
TFPointList::TFPointList(const TqdBaseList* Source) : TFPointList() { Assign(Source); }
TqdCompareMethod TFPointList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpFPoint, nullptr}; }
void TFPointList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpFPoint) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<TFPoint>(RawItems(), Lo, Hi, Threshold, CmpFPointInline{});
}
void TFPointList::SetPoint(int32_t Index, const TFPoint& P) {
  if (!GetSorted()) *static_cast<TFPoint*>(CheckedItem(Index)) = P;
}
void TFPointList::AppendOpenArray(std::span<const TFPoint> Points) {
  AppendArray(Points.data(), static_cast<int32_t>(CheckedSize(Points.size())));
}

// ---- TF2DPointList
TF2DPointList::TF2DPointList() : TqdBaseList(3) { InstallDefaultCompare(); }
TF2DPointList::TF2DPointList(const TqdBaseList* Source) : TF2DPointList() { Assign(Source); }
TqdCompareMethod TF2DPointList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpF2DPoint, nullptr}; }
void TF2DPointList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  if (GetCompare().Code != &TqdPointerTypeComparer::CmpF2DPoint) return SortRangeGeneric(Lo, Hi, Threshold);
  if (ClipRange(Lo, Hi)) SortTyped<TF2DPoint>(RawItems(), Lo, Hi, Threshold, CmpF2DPointInline{});
}
void TF2DPointList::SetPoint(int32_t Index, const TF2DPoint& P) {
  if (!GetSorted()) *static_cast<TF2DPoint*>(CheckedItem(Index)) = P;
}

// ---- TqdPointerList
TqdPointerList::TqdPointerList() : TqdBaseList(9) { InstallDefaultCompare(); }
TqdPointerList::TqdPointerList(const TqdBaseList* Source) : TqdPointerList() { Assign(Source); }
TqdCompareMethod TqdPointerList::GetDefaultCompare() const { return {&TqdPointerTypeComparer::CmpPointer, nullptr}; }

bool TqdPointerList::SortsByPointerValue() const {
  // A class derived from this one may replace Compare; it sorts through it.
  return GetCompare().Code == &TqdPointerTypeComparer::CmpPointer && typeid(*this) == typeid(TqdPointerList);
}

// The sorted flag is set before sorting, whatever range is sorted.
void TqdPointerList::SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) {
  SetSortedFlag(true);
  if (!SortsByPointerValue()) return SortRangeGeneric(Lo, Hi, Threshold);
  static_assert(sizeof(uintptr_t) == sizeof(void*));
  if (ClipRange(Lo, Hi)) SortTyped<uintptr_t>(RawItems(), Lo, Hi, Threshold, CmpPointerInline{});
}

// Unlike the other typed lists, this writes even into a sorted list and clears its flag.
void TqdPointerList::SetItem(int32_t Index, void* P) {
  void* at = CheckedItem(Index);
  SetSortedFlag(false);
  std::memcpy(at, &P, sizeof(P));
}

// The pointers are collected before the list is cleared and freed afterwards. FreeModeMemory frees
// them with free, FreeModeObject deletes them as TObject, and other modes only clear the list.
void TqdPointerList::ClearItems(int32_t FreeMode, bool ReleaseMemory) {
  std::vector<void*> items;
  if (FreeMode == FreeModeMemory || FreeMode == FreeModeObject) AssignToTList(items, 0);
  Clear(ReleaseMemory);
  for (void* p : items) {
    if (FreeMode == FreeModeMemory)
      std::free(p);
    else
      delete static_cast<TObject*>(p);
  }
}

// The item procedure turns the stored pointer into a point; without one the result is the origin.
void TqdPointerList::GetItemPoint(int32_t Index, TFPoint& P) const {
  void* item = GetItem(Index);
  if (FItemProc.IsAssigned())
    FItemProc.Code(FItemProc.Data, item, P);
  else
    P = TFPoint{0.0, 0.0, 0.0};
}

// ---- TqdList
TqdList::TqdList() {
  // The items are pointers, and the compare method receives the stored pointers rather than item
  // addresses.
  InstallDefaultCompare();
  SetSorted(false);
  SetDuplicates(dupAccept);
  SetCapacity(4);
}
TqdList::TqdList(const TqdBaseList* Source) : TqdList() { Assign(Source); }
TqdCompareMethod TqdList::GetDefaultCompare() const { return {&TqdList::CmpPointerValues, nullptr}; }

int32_t TqdList::CmpPointerValues(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpPointer(A, B);
}

// Reads the pointer out of each item with memcpy and hands the pointers themselves to the compare
// method.
int32_t TqdList::Compare(const void* A, const void* B) const {
  void* a;
  void* b;
  std::memcpy(&a, A, sizeof(a));
  std::memcpy(&b, B, sizeof(b));
  TqdCompareMethod m = GetCompare();
  return m.Code(m.Data, a, b);
}

// Only the list's own CmpPointerValues takes the inlined path.
bool TqdList::SortsByPointerValue() const { return GetCompare().Code == &TqdList::CmpPointerValues; }

// ================================================================ reference-counted holders

TqdReferenceBase::TqdReferenceBase() : FList(std::make_unique<TqdList>()) {}
std::shared_ptr<IqdCollectionBase> TqdReferenceBase::Create() { return std::make_shared<TqdReferenceBase>(); }
std::shared_ptr<IqdCollectionBaseSort> TqdReferenceSort::Create() { return std::make_shared<TqdReferenceSort>(); }
std::shared_ptr<IqdCollectionPointer> TqdReferenceList::Create() { return std::make_shared<TqdReferenceList>(); }

// ================================================================ TqdUInt64Pairs

TqdUInt64Pairs::TqdUInt64Pairs() {
  // dupIgnore with sorting makes one pair per key (or value). The compare gets this object as its
  // data pointer, so it can read FCompareByValue.
  FList.SetDuplicates(dupIgnore);
  FList.SetSorted(true);
  FList.SetCapacity(1024);
  FList.SetCompare(&TqdUInt64Pairs::ComparePairs, this);
}

// The pairs are heap-allocated and owned here, so they are deleted with the list.
TqdUInt64Pairs::~TqdUInt64Pairs() { Clear(); }

// A and B are the pair pointers that TqdList::Compare reads from the items.
int32_t TqdUInt64Pairs::ComparePairs(const void* Data, const void* A, const void* B) noexcept {
  const auto* self = static_cast<const TqdUInt64Pairs*>(Data);
  const auto* a = static_cast<const TqdUInt64Pair*>(A);
  const auto* b = static_cast<const TqdUInt64Pair*>(B);
  return self->FCompareByValue ? TqdTypeComparer::CmpUInt64(a->Value, b->Value)
                               : TqdTypeComparer::CmpUInt64(a->Key, b->Key);
}

int32_t TqdUInt64Pairs::Add(uint64_t Key, uint64_t Value) {
  // Looked up first so that a pair that is not stored is never allocated.
  TqdUInt64Pair probe{Key, Value};
  // The list's items are pointers, and TqdList::Compare reads one out of the address it receives,
  // so Find gets the address of a pointer to the probe.
  const void* probePtr = &probe;
  int32_t index = 0;
  // A pair whose key (or value, when comparing by value) already exists returns that index; the
  // new pair is not stored.
  if (FList.Find(&probePtr, index)) return index;
  auto pair = std::make_unique<TqdUInt64Pair>(probe);
  // The pair is released only after Add returns, so an exception inside Add still frees it.
  index = FList.Add(pair.get());
  pair.release();
  return index;
}

int32_t TqdUInt64Pairs::IndexOf(uint64_t X) const {
  // X goes into both fields, so the lookup works in either compare mode.
  TqdUInt64Pair probe{X, X};
  const void* probePtr = &probe;
  int32_t index = 0;
  return FList.Find(&probePtr, index) ? index : -1;
}

void TqdUInt64Pairs::GetPair(int32_t Index, TqdUInt64Pair& Pair) const { Pair = PairAt(Index); }

uint64_t TqdUInt64Pairs::GetValue(int32_t Index) const { return PairAt(Index).Value; }

void TqdUInt64Pairs::SetCompareByValue(bool Value) {
  if (Value == FCompareByValue) return;
  FCompareByValue = Value;
  // The order depends on the mode, so the list is re-sorted.
  FList.Sort();
}

void TqdUInt64Pairs::Clear() {
  // Deletes every pair, then empties the list but keeps its memory.
  for (int32_t i = 0; i < FList.GetCount(); ++i) delete static_cast<TqdUInt64Pair*>(FList.GetItem(i));
  FList.Clear(false);
}

}  // namespace qd
