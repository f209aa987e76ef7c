#pragma once
// The library's growable arrays.
//
// TqdBaseList keeps items of one fixed size packed in one contiguous block
// and offers appending, inserting, deleting, rotating, reversing, sorting,
// binary search and duplicate handling through a replaceable compare method.
// The typed lists expose the items as Singles, Doubles, Int64s, Integers,
// 3-D points, 2-D points and pointers; geometry code reads their blocks
// directly through GetList.
//
// Conventions shared by every list:
// - Indexes are 0-based.  An index outside the items raises EListError
//   instead of touching memory outside the block.
// - A compare method receives the ADDRESSES of two items (TqdList: the
//   pointer values stored in them) and returns <0, 0 or >0.
// - Duplicates: dupIgnore (0), dupAccept (1, the default), dupError (2).
//   On a sorted list Add returns the index of an equal item instead of
//   adding for 0 and 2; on an unsorted list only 0 rejects.
// - Growth: when a new count exceeds the capacity, the capacity becomes the
//   count plus a quarter above 64 items, plus 16 above 8, else plus 4.  The
//   block only shrinks through SetCapacity or Clear(true).  New items are 0.
// - Lists are not copied implicitly; the constructors taking a source list
//   pointer make a copy (items, Sorted and Duplicates; not the compare
//   method).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "foundation/qdCollections.h"
#include "foundation/qdComparer.h"
#include "foundation/qdTypes.h"
#include "platform/Exception.h"
#include "platform/Object.h"

namespace qd {

// Raised for an item index outside a list.
QD_DECLARE_EXCEPTION(EListError, EArgumentError);

// Duplicate modes of the sortable lists.
inline constexpr uint8_t dupIgnore = 0;
inline constexpr uint8_t dupAccept = 1;
inline constexpr uint8_t dupError = 2;

// Bytes per item by list type (TqdBaseList::GetListType).  Pointer lists
// (0 the base list, 9 TqdPointerList and TqdList) hold full-width pointers.
inline constexpr int32_t ListItemSizes[11] = {
    static_cast<int32_t>(sizeof(void*)),  // 0 TqdBaseList
    4,                                    // 1
    24,                                   // 2 TFPointList
    16,                                   // 3 TF2DPointList
    8,                                    // 4 TqdDoubleList
    4,                                    // 5 TqdSingleList
    8,                                    // 6
    8,                                    // 7 TqdInt64List
    4,                                    // 8 TqdIntegerList
    static_cast<int32_t>(sizeof(void*)),  // 9 TqdPointerList, TqdList
    16,                                   // 10
};

// Root of the objects reached through interfaces without reference
// counting: their owners free them.  Interface queries are dynamic_cast.
class TqdInterfacedObject : public TObject {
  QD_CLASS(TqdInterfacedObject)
  // The object as interface I, or nullptr when it does not implement it.
  template <class I>
  I* QueryInterface() noexcept {
    return dynamic_cast<I*>(this);
  }
  template <class I>
  const I* QueryInterface() const noexcept {
    return dynamic_cast<const I*>(this);
  }
};

class TqdBaseList : public TqdInterfacedObject, public virtual IqdCollectionBaseSort {
  QD_CLASS(TqdBaseList)
  // An empty, unsorted list accepting duplicates, with the list type's item
  // size and default compare method.
  TqdBaseList();
  // A copy of Source (see Assign); nullptr gives an empty list.
  explicit TqdBaseList(const TqdBaseList* Source);
  TqdBaseList(const TqdBaseList&) = delete;
  TqdBaseList& operator=(const TqdBaseList&) = delete;
  ~TqdBaseList() override;

  // ---- size
  int32_t GetCount() const override { return FCount; }
  int32_t GetHigh() const noexcept { return FCount - 1; }
  int32_t GetCapacity() const noexcept { return FCapacity; }
  int32_t GetItemSize() const noexcept { return FItemSize; }
  // Count := N (negative N counts as 0); grows by the growth rule, new items
  // are zero.
  virtual void SetCount(int32_t N);
  void IncCount() { IncCountBy(1); }
  void IncCountBy(int32_t N);
  // Reallocates the block to N items (negative N counts as 0), zero-fills
  // the new items, clips Count to N; returns N.
  int32_t SetCapacity(int32_t N);
  // Count := 0; with ReleaseMemory also Capacity := 0.
  virtual void Clear(bool ReleaseMemory = false);

  // ---- flags and order
  bool GetSorted() const override { return FSorted; }
  uint8_t GetDuplicates() const override { return FDuplicates; }
  // Stores the mode; the items are not re-checked.
  void SetDuplicates(uint8_t Value) override { FDuplicates = Value; }
  // Switching on sorts the items first; switching off only clears the flag.
  void SetSorted(bool Value) override;
  // A method without code restores GetDefaultCompare.  Items are not re-sorted.
  void SetCompare(TqdCompareMethod Method) override;
  void SetCompare(TqdCompareProc Code, const void* Data) { SetCompare(TqdCompareMethod{Code, Data}); }
  TqdCompareMethod GetCompare() const noexcept { return FCompare; }
  virtual TqdCompareMethod GetDefaultCompare() const;
  // Calls the compare method on two item addresses.
  virtual int32_t Compare(const void* A, const void* B) const;
  // The list type code (index into ListItemSizes).
  virtual int32_t GetListType() const { return 0; }

  // ---- items by address
  // Address of item Index; Index == Count gives the end of the items.
  void* GetItemPtr(int32_t Index);
  const void* GetItemPtr(int32_t Index) const;
  // Adds a copy of the item at Item (see the duplicate rules); returns its
  // index.  Item may point into the list itself.
  int32_t Add(const void* Item);
  // Clears Sorted and inserts a copy of the item at Index (0..Count).
  void Insert(int32_t Index, const void* Item);
  // Appends N items copied from Items; nothing on a sorted list.
  void AppendArray(const void* Items, int32_t N);
  // Appends all items of a list of the same list type; others are ignored.
  void AppendList(const TqdBaseList* List);
  // Nothing for an Index outside the items; N is clipped to the end.
  void Delete(int32_t Index) override;
  void DeleteRange(int32_t Index, int32_t N);
  // Sorted: binary search; Index is the first equal item (Duplicates 1) or
  // the insertion place.  Unsorted: first equal item, Index = Count if none.
  bool Find(const void* Item, int32_t& Index) const;
  int32_t IndexOf(const void* Item) const;
  // Deletes the item Find finds and returns its index, else -1.
  int32_t Remove(const void* Item);
  // Swaps two items through Buffer (ItemSize bytes) or a buffer of its own.
  void Exchange(int32_t I, int32_t J, void* Buffer = nullptr);
  void Reverse();
  // Moves the last (N mod Count) items to the front; nothing for N < 0.
  void RotateRight(int32_t N);
  void RotateLeft(int32_t N);
  // SortRange(0, Count - 1, 13).
  void Sort();
  // Quicksort on the middle item with selection sort for ranges of at most
  // Threshold items; not stable.  The range is clipped to the items.
  virtual void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold);

  // ---- whole lists
  // Only from a list of the same list type: Count, Sorted, Duplicates and
  // the items in Source's order.
  virtual void Assign(const TqdBaseList* Source);
  // Same list type, same count and every pair (index by index) equal by
  // Method, which receives the two item addresses, or by Compare when
  // Method has no code.
  bool IsEqual(const TqdBaseList* List, TqdCompareMethod Method = {}) const;
  // Pointer-sized items only.  Mode 1 appends the pointers of List, any
  // other mode replaces the items with them; re-sorts a sorted list.  False
  // (and nothing changed) for other item sizes or an empty List.
  virtual bool AssignFromTList(const std::vector<void*>& List, int32_t Mode);
  // Pointer-sized items only.  Mode 1 appends the items to List, any other
  // mode replaces List's content.  False for other item sizes or an empty
  // list.
  virtual bool AssignToTList(std::vector<void*>& List, int32_t Mode) const;
  // Zero-fills the whole block.
  virtual void InitItems();

protected:
  // For the typed lists: the list type fixes the item size.  The derived
  // constructor installs its default compare method (InstallDefaultCompare).
  explicit TqdBaseList(int32_t ListType);
  void InstallDefaultCompare() { FCompare = GetDefaultCompare(); }
  // Count := Count, Capacity := max(Count, Capacity), then InitItems.
  void InitSized(int32_t Count, int32_t Capacity);
  // Item Index (0..Count - 1), or EListError.
  void* CheckedItem(int32_t Index);
  const void* CheckedItem(int32_t Index) const;
  uint8_t* RawItems() const noexcept { return FItems; }
  void SetSortedFlag(bool Value) noexcept { FSorted = Value; }
  // Clips [Lo, Hi] to the items; false when nothing is left to sort.
  bool ClipRange(int32_t& Lo, int32_t& Hi) const noexcept;
  // The generic sort through Compare (what SortRange does by default).
  void SortRangeGeneric(int32_t Lo, int32_t Hi, int32_t Threshold);
  [[noreturn]] static void IndexError(int32_t Index, int32_t Count);

private:
  void Resize(int32_t NewCount);
  void Reallocate(int32_t NewCapacity);
  bool PointsIntoBlock(const void* P) const noexcept;

  TqdCompareMethod FCompare{};
  bool FSorted = false;
  uint8_t FDuplicates = dupAccept;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  int32_t FItemSize = 0;
  uint8_t* FItems = nullptr;
};

class TqdSingleList : public TqdBaseList {
  QD_CLASS(TqdSingleList)
  TqdSingleList();
  explicit TqdSingleList(const TqdBaseList* Source);
  int32_t GetListType() const override { return 5; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  float GetItem(int32_t Index) const { return *static_cast<const float*>(CheckedItem(Index)); }
  // Ignored while the list is sorted.
  void SetItem(int32_t Index, float Value);
  int32_t Add(float Value) { return TqdBaseList::Add(&Value); }
  void Insert(int32_t Index, float Value) { TqdBaseList::Insert(Index, &Value); }
  float GetFirst() const { return GetItem(0); }
  float GetLast() const { return GetItem(GetCount() - 1); }
  float* GetList() const noexcept { return reinterpret_cast<float*>(RawItems()); }
};

class TqdDoubleList : public TqdBaseList {
  QD_CLASS(TqdDoubleList)
  TqdDoubleList();
  explicit TqdDoubleList(const TqdBaseList* Source);
  // Count zero items in a block of max(Count, Capacity) items.
  TqdDoubleList(int32_t Count, int32_t Capacity);
  int32_t GetListType() const override { return 4; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  double GetItem(int32_t Index) const { return *static_cast<const double*>(CheckedItem(Index)); }
  // Ignored while the list is sorted.
  void SetItem(int32_t Index, double Value);
  int32_t Add(double Value) { return TqdBaseList::Add(&Value); }
  double* GetList() const noexcept { return reinterpret_cast<double*>(RawItems()); }
};

class TqdInt64List : public TqdBaseList {
  QD_CLASS(TqdInt64List)
  TqdInt64List();
  explicit TqdInt64List(const TqdBaseList* Source);
  int32_t GetListType() const override { return 7; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;
  // Makes sure a block of at least one item exists and zero-fills the
  // whole block.  A list that already has room keeps its capacity and its
  // count: setting the capacity to exactly 1 would clip a list made with
  // several items down to one.
  void InitItems() override;

  int64_t GetItem(int32_t Index) const { return *static_cast<const int64_t*>(CheckedItem(Index)); }
  // Ignored while the list is sorted.
  void SetItem(int32_t Index, int64_t Value);
  int32_t Add(int64_t Value) { return TqdBaseList::Add(&Value); }
  int64_t GetFirst() const { return GetItem(0); }
  int64_t GetLast() const { return GetItem(GetCount() - 1); }
  int32_t IndexOf(int64_t Value) const { return TqdBaseList::IndexOf(&Value); }
};

class TqdIntegerList : public TqdBaseList {
  QD_CLASS(TqdIntegerList)
  TqdIntegerList();
  explicit TqdIntegerList(const TqdBaseList* Source);
  int32_t GetListType() const override { return 8; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  int32_t GetItem(int32_t Index) const { return *static_cast<const int32_t*>(CheckedItem(Index)); }
  // Ignored while the list is sorted.
  void SetItem(int32_t Index, int32_t Value);
  int32_t Add(int32_t Value) { return TqdBaseList::Add(&Value); }
  int32_t GetFirst() const { return GetItem(0); }
  int32_t GetLast() const { return GetItem(GetCount() - 1); }
  int32_t* GetList() const noexcept { return reinterpret_cast<int32_t*>(RawItems()); }
};

class TFPointList : public TqdBaseList, public IqdCollectionPoints {
  QD_CLASS(TFPointList)
  TFPointList();
  explicit TFPointList(const TqdBaseList* Source);
  int32_t GetListType() const override { return 2; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  void GetPoint(int32_t Index, TFPoint& P) const override { P = GetPoint(Index); }
  TFPoint GetPoint(int32_t Index) const { return *static_cast<const TFPoint*>(CheckedItem(Index)); }
  int32_t GetPointCount() const override { return GetCount(); }
  // Ignored while the list is sorted.
  void SetPoint(int32_t Index, const TFPoint& P);
  int32_t Add(const TFPoint& P) { return TqdBaseList::Add(&P); }
  void AppendPoints(const TFPoint* Points, int32_t N) { AppendArray(Points, N); }
  void AppendOpenArray(std::span<const TFPoint> Points);
  void AppendOpenArray(std::initializer_list<TFPoint> Points) {
    AppendOpenArray(std::span<const TFPoint>(Points.begin(), Points.size()));
  }
  TFPoint GetFirst() const { return GetPoint(0); }
  TFPoint GetLast() const { return GetPoint(GetCount() - 1); }
  // Ignored while the list is sorted.
  void SetLast(const TFPoint& P) { SetPoint(GetCount() - 1, P); }
  TFPoint* GetList() const noexcept { return reinterpret_cast<TFPoint*>(RawItems()); }
};

class TF2DPointList : public TqdBaseList, public IqdCollectionPoints {
  QD_CLASS(TF2DPointList)
  TF2DPointList();
  explicit TF2DPointList(const TqdBaseList* Source);
  int32_t GetListType() const override { return 3; }
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final { return TqdBaseList::Compare(A, B); }
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  void GetPoint(int32_t Index, TF2DPoint& P) const { P = GetPoint(Index); }
  TF2DPoint GetPoint(int32_t Index) const { return *static_cast<const TF2DPoint*>(CheckedItem(Index)); }
  // The point with Z = 0 (also the points sequence's view of the list).
  void GetPoint(int32_t Index, TFPoint& P) const override { P = GetFPoint(Index); }
  TFPoint GetFPoint(int32_t Index) const {
    TF2DPoint p = GetPoint(Index);
    return TFPoint{p.X, p.Y, 0.0};
  }
  int32_t GetPointCount() const override { return GetCount(); }
  // Ignored while the list is sorted.
  void SetPoint(int32_t Index, const TF2DPoint& P);
  int32_t Add(const TF2DPoint& P) { return TqdBaseList::Add(&P); }
  void Insert(int32_t Index, const TF2DPoint& P) { TqdBaseList::Insert(Index, &P); }
  TF2DPoint GetFirst() const { return GetPoint(0); }
  TF2DPoint GetLast() const { return GetPoint(GetCount() - 1); }
  TF2DPoint* GetList() const noexcept { return reinterpret_cast<TF2DPoint*>(RawItems()); }
};

// A list of pointers.  The pointed-to objects stay the caller's unless
// ClearItems is asked to release them.  An item procedure turns items into
// points for the points sequence.
class TqdPointerList : public TqdBaseList, public virtual IqdCollectionPointer, public IqdCollectionPoints {
  QD_CLASS(TqdPointerList)
  // ClearItems modes.
  static constexpr int32_t FreeModeNone = 0;
  static constexpr int32_t FreeModeMemory = 1;  // std::free of every item
  static constexpr int32_t FreeModeObject = 2;  // delete of every item as a TObject

  TqdPointerList();
  explicit TqdPointerList(const TqdBaseList* Source);
  int32_t GetListType() const override { return 9; }
  TqdCompareMethod GetDefaultCompare() const override;
  // Sets Sorted, then sorts the range.
  void SortRange(int32_t Lo, int32_t Hi, int32_t Threshold) override;

  int32_t Add(void* P) override { return TqdBaseList::Add(&P); }
  int32_t IndexOf(void* P) override { return TqdBaseList::IndexOf(&P); }
  int32_t Remove(void* P) override { return TqdBaseList::Remove(&P); }
  void* GetItem(int32_t Index) const override { return *static_cast<void* const*>(CheckedItem(Index)); }
  // Clears Sorted and writes the item.
  void SetItem(int32_t Index, void* P) override;
  // Releases the items by FreeMode (see the constants; other values release
  // nothing), then Clear(ReleaseMemory).  The list is emptied before the
  // items are released, so a destructor that looks at the list sees it
  // empty.
  void ClearItems(int32_t FreeMode, bool ReleaseMemory = false);

  TqdItemPointMethod GetItemProc() const override { return FItemProc; }
  void SetItemProc(TqdItemPointMethod Method) override { FItemProc = Method; }
  void SetItemProc(TqdItemPointProc Code, const void* Data) { FItemProc = TqdItemPointMethod{Code, Data}; }
  // Item Index turned into a point by the item procedure (zero point while
  // no procedure is set).
  void GetItemPoint(int32_t Index, TFPoint& P) const;
  void GetPoint(int32_t Index, TFPoint& P) const override { GetItemPoint(Index, P); }
  // Count while an item procedure is set, else 0.
  int32_t GetPointCount() const override { return FItemProc.IsAssigned() ? GetCount() : 0; }

protected:
  // True when the list may sort by the unsigned pointer values directly
  // (the compare method is this class's default and Compare is not
  // replaced).
  virtual bool SortsByPointerValue() const;

private:
  TqdItemPointMethod FItemProc{};
};

// A pointer list whose compare method receives the two pointer VALUES
// stored in the items instead of the items' addresses.  Created with
// capacity 4.
class TqdList : public TqdPointerList {
  QD_CLASS(TqdList)
  TqdList();
  explicit TqdList(const TqdBaseList* Source);
  TqdCompareMethod GetDefaultCompare() const override;
  int32_t Compare(const void* A, const void* B) const final;
  // The default compare method: the pointer values compared unsigned.
  static int32_t CmpPointerValues(const void* Data, const void* A, const void* B) noexcept;

protected:
  bool SortsByPointerValue() const override;
};

// Reference-counted holders of one TqdList, handed out as interfaces; the
// list goes with the last reference.
class TqdReferenceBase : public virtual IqdCollectionBase {
public:
  static std::shared_ptr<IqdCollectionBase> Create();
  TqdReferenceBase();
  TqdReferenceBase(const TqdReferenceBase&) = delete;
  TqdReferenceBase& operator=(const TqdReferenceBase&) = delete;
  int32_t GetCount() const override { return FList->GetCount(); }
  void Delete(int32_t Index) override { FList->Delete(Index); }

protected:
  std::unique_ptr<TqdList> FList;
};

class TqdReferenceSort : public TqdReferenceBase, public virtual IqdCollectionBaseSort {
public:
  static std::shared_ptr<IqdCollectionBaseSort> Create();
  uint8_t GetDuplicates() const override { return FList->GetDuplicates(); }
  bool GetSorted() const override { return FList->GetSorted(); }
  void SetDuplicates(uint8_t Value) override { FList->SetDuplicates(Value); }
  void SetSorted(bool Value) override { FList->SetSorted(Value); }
  void SetCompare(TqdCompareMethod Method) override { FList->SetCompare(Method); }
};

class TqdReferenceList : public TqdReferenceSort, public virtual IqdCollectionPointer, public IqdCollectionPoints {
public:
  static std::shared_ptr<IqdCollectionPointer> Create();
  int32_t Add(void* P) override { return FList->Add(P); }
  int32_t IndexOf(void* P) override { return FList->IndexOf(P); }
  void* GetItem(int32_t Index) const override { return FList->GetItem(Index); }
  TqdItemPointMethod GetItemProc() const override { return FList->GetItemProc(); }
  int32_t Remove(void* P) override { return FList->Remove(P); }
  void SetItem(int32_t Index, void* P) override { FList->SetItem(Index, P); }
  void SetItemProc(TqdItemPointMethod Method) override { FList->SetItemProc(Method); }
  void GetPoint(int32_t Index, TFPoint& P) const override { FList->GetItemPoint(Index, P); }
  int32_t GetPointCount() const override { return FList->GetPointCount(); }
};

struct TqdUInt64Pair {
  uint64_t Key;
  uint64_t Value;
};

// A sorted map of 64-bit keys to 64-bit values; the first pair stored for a
// key stays.  Ordered by Key, or by Value while CompareByValue is set.
class TqdUInt64Pairs : public TObject {
  QD_CLASS(TqdUInt64Pairs)
  TqdUInt64Pairs();
  TqdUInt64Pairs(const TqdUInt64Pairs&) = delete;
  TqdUInt64Pairs& operator=(const TqdUInt64Pairs&) = delete;
  ~TqdUInt64Pairs() override;

  // Stores the pair; when a pair with the same Key (Value, by the compare
  // mode) is present, that pair stays and its index is returned.
  int32_t Add(uint64_t Key, uint64_t Value);
  // Index of the pair whose Key (or Value) is X, -1 when absent.
  int32_t IndexOf(uint64_t X) const;
  void GetPair(int32_t Index, TqdUInt64Pair& Pair) const;
  uint64_t GetValue(int32_t Index) const;
  int32_t GetCount() const noexcept { return FList.GetCount(); }
  bool GetCompareByValue() const noexcept { return FCompareByValue; }
  // Re-sorts the pairs when the mode changes.
  void SetCompareByValue(bool Value);
  // Releases every pair (the capacity stays).
  void Clear();
  // Unsigned comparison of two pair records' Keys or Values; Data is the
  // owning TqdUInt64Pairs.
  static int32_t ComparePairs(const void* Data, const void* A, const void* B) noexcept;

private:
  const TqdUInt64Pair& PairAt(int32_t Index) const {
    return *static_cast<const TqdUInt64Pair*>(FList.GetItem(Index));
  }
  TqdList FList;
  bool FCompareByValue = false;
};

// Holder of one pointer vector with the lock/unlock calling pattern and no
// lock: everything runs on one thread.  The pointed-to items are not freed.
class TqdThreadContainerList : public TObject {
  QD_CLASS(TqdThreadContainerList)
  std::vector<void*>& LockList() noexcept { return FList; }
  void UnlockList() noexcept {}

private:
  std::vector<void*> FList;
};

}  // namespace qd
