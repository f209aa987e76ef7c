#pragma once
// Support routines of the DWG readers and writers and of the DXF writer: the
// CRC-16 of DWG sections, handle references, the DWG code-page indexes, byte
// and bit helpers, the Julian date split of DWG date fields, line-weight
// codes, arrow-head block names, and TqdObjectsMap, the map from object
// handles to file offsets and loaded objects that the DWG reader keeps.
//
// Handles are unsigned 64-bit values and are compared as such everywhere.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qdConsts.h"
#include "platform/Exception.h"
#include "platform/Object.h"

namespace qd {

// ---------------------------------------------------------------- CRC and handle references

// CRC-16/ARC (reflected polynomial 0xA001, CRC16Table) over Count bytes at
// Data, starting from Seed, without a final XOR.  Nothing is read for a
// Count of 0 or less or a null Data; the result is then Seed.
uint16_t UpdateCRC16(const void* Data, uint16_t Seed, int32_t Count) noexcept;

// A handle reference of the DWG format.  Handle is the absolute handle, or
// for the relative codes the offset from the referring object's handle.
// Codes: 6 the base handle plus one, 8 minus one (both with offset 0), 10
// plus the offset, 12 minus the offset; absolute references carry the code
// their caller chooses (2 soft owner, 3 hard owner, 4 soft pointer, 5 hard
// pointer).
struct TqdHandleRef {
  uint64_t Handle;
  uint8_t Code;
};

inline void MakeHandleRef(uint8_t Code, TqdHandleRef& Ref, uint64_t Handle) noexcept {
  Ref.Handle = Handle;
  Ref.Code = Code;
}

// A reference to Target relative to Base, comparing whole 64-bit handles:
// Target = Base + 1 gives code 6, Target = Base - 1 code 8 (offset 0 for
// both); otherwise Target >= Base gives code 10 with Target - Base, and
// Target < Base code 12 with Base - Target.  There is no wrap-around: the
// largest handle is not "one below" handle 0.
void MakeRelativeHandleRef(TqdHandleRef& Ref, uint64_t Target, uint64_t Base) noexcept;

// ---------------------------------------------------------------- code pages

// The Windows code page of a DWG code-page index (DWGCodePageTable); 0 for
// an index outside 0..60 or one without a code page.
int32_t GetCodePageByIndex(int32_t Index) noexcept;

// The DWG code-page index of a Windows code page: the first index 0..60
// whose table value is CodePage (0 finds index 0); 0 when none.  With
// UseSystem, a CodePage of 0 stands for the process-wide ANSI code page
// (platform/CodePages.h: GetAnsiCodePage), and a code page that is not in
// the table gives the index of the process-wide ANSI code page instead.
int32_t GetCodePageIndex(int32_t CodePage, bool UseSystem) noexcept;

// ---------------------------------------------------------------- bytes and bits

// N * 8 as a 64-bit value, N taken as an unsigned 32-bit count.
inline void ByteOffsetToBitPos(int32_t N, int64_t& BitPos) noexcept { BitPos = int64_t(uint32_t(N)) * 8; }

// The address of the first occurrence of Pattern (PatternLen bytes) in Data
// (DataLen bytes), and its offset in Pos.  nullptr and Pos 0 when absent,
// when either length is not above 0, when PatternLen exceeds DataLen, or
// when a pointer is null; a match must lie wholly inside the buffer.
const uint8_t* FindBytes(const void* Data, const void* Pattern, int32_t DataLen, int32_t PatternLen,
                         int32_t& Pos) noexcept;

// True when Size exceeds the length of ACISBinarySignature and the buffer
// starts with it.
bool IsACISBinary(const void* Buffer, int32_t Size) noexcept;

// Swaps the two low bytes; the upper half is kept.
inline constexpr uint32_t SwapBytes16(uint32_t X) noexcept {
  return (X & 0xFFFF0000u) | ((X & 0xFFu) << 8) | ((X >> 8) & 0xFFu);
}
// Reverses the byte order.
inline constexpr uint32_t SwapBytes32(uint32_t X) noexcept {
  return (X >> 24) | ((X >> 8) & 0xFF00u) | ((X << 8) & 0xFF0000u) | (X << 24);
}
// A byte as a Boolean: not 0.
inline constexpr bool IsTrue(uint8_t B) noexcept { return B != 0; }

// ---------------------------------------------------------------- dates

// The DWG date fields of a date-time value T (days since 1899-12-30, the
// fraction the time of day; before that date the fraction counts forwards
// from midnight of the day the integer part names): Day is the Julian day
// number of T's calendar date (2415019 for 1899-12-30, 2451545 for
// 2000-01-01) and MSec the milliseconds since that date's midnight, rounded
// to the nearest millisecond (a rounding up to a whole day moves to the next
// day).  Both stay consistent over the whole day: the day number does not
// change at noon.  NaN gives 0 and 0; values beyond the 32-bit day range are
// pinned.
void SplitDateTime(int32_t& Day, int32_t& MSec, double T) noexcept;

// ---------------------------------------------------------------- line weights

// DWG line-weight codes of the special weights 0, -1 (by layer), -2 (by
// block) and -3 (default), indexed by the negated weight.
inline constexpr std::array<int32_t, 4> LineWeightSpecialCodes{29, 29, 30, 31};

// MM <= 0: MM rounded (the codes -1, -2, -3 stay).  Otherwise Round(MM * 100)
// capped at 211 and lowered to the largest LineWeightTable value not above
// it (hundredths of a millimetre): 0.26 gives 25, 5.0 gives 211.
int32_t RoundLineWeight(double MM) noexcept;
// The DWG line-weight code: positive weights give the index 0..23 of
// RoundLineWeight(MM) in LineWeightTable; weights that round to 0 or -1 give
// 29, -2 gives 30, -3 gives 31; anything else 29.
int32_t LineWeightIndex(double MM) noexcept;

// ---------------------------------------------------------------- arrow-head names

// Default for an empty Name.  Otherwise the name in upper case (ASCII) with
// a leading "_" added when missing is looked up in ArrowBlockNames: a match
// gives its kind (0..20), no match 19 (the user arrow).
int32_t GetArrowTypeByName(std::string_view Name, int32_t Default) noexcept;
// ArrowBlockNames[Type + 1]: empty for -1 and for a Type outside -1..20,
// "_CLOSEDFILLED" for 0 ... "_NONE" for 20.
void GetArrowNameByType(int32_t Type, std::string& Name);

// ---------------------------------------------------------------- object map

// One entry of the object map.
struct TqdObjectsMapItem {
  uint64_t Handle;
  int32_t Offset;  // the object's position in the file
  void* Obj;       // the loaded object, nullptr until set
};

// Map from object handles to file offsets and loaded objects, with a use
// counter per entry (-1: the object was never set or was marked unused;
// 0 and above: the number of uses).
//
// Calling order: Add every entry, Sort once, then IndexOf and SetObject.
// Adding is amortised constant time and Sort is O(n log n).  The counter
// stays with its entry whatever the order of calls: Sort moves counters
// with their entries, and an entry added to a sorted map is inserted at its
// sorted place together with its counter (linear time per insertion).
// Equal handles are accepted; IndexOf finds the first of them.
//
// Sort also makes a table from handle to index over the handles from the
// smallest on, as far as they stay dense (at most DirectSpread handle
// values per entry); IndexOf of such a handle is one table read, of a
// handle above the table a binary search among the entries above it.  The
// table's size is bounded by the entry count, whatever handles a file
// gives.  Adding to a sorted map drops the table (binary search again).
//
// The objects referenced by the entries are not owned (they belong to the
// document).  An index outside 0..GetLastIndex raises EArgumentError where
// a routine needs a valid one (SetObject, GetItem); the other routines
// ignore it as documented.
class TqdObjectsMap : public TObject {
  QD_CLASS(TqdObjectsMap)
public:
  // Capacity of a new map.
  static constexpr int32_t InitialCapacity = 1024;
  // The handle-to-index table covers at most DirectSpread handle values
  // per entry (plus DirectSlack): drawings number their objects from 1 with
  // gaps where objects were erased.
  static constexpr uint64_t DirectSpread = 4;
  static constexpr uint64_t DirectSlack = 1024;

  TqdObjectsMap();
  TqdObjectsMap(const TqdObjectsMap&) = delete;
  TqdObjectsMap& operator=(const TqdObjectsMap&) = delete;
  ~TqdObjectsMap() override = default;

  // Adds the entry {Handle, Offset, Obj} with the counter -1 and returns its
  // index: the last index while the map is unsorted, the sorted place once
  // it is sorted.
  int32_t Add(int32_t Offset, void* Obj, uint64_t Handle);
  // Sorts the entries by handle (unsigned; entries with equal handles keep
  // the order they were added in) unless already sorted; returns True.
  // Entries added in handle order are only checked, not moved.
  bool Sort();
  bool GetSorted() const noexcept { return FSorted; }
  // Index of the first entry with this handle: a table read or binary
  // search once sorted, linear scan before; -1 when absent.
  int32_t IndexOf(uint64_t Handle) const noexcept;
  // The number of handle values the direct table covers (0: none).
  std::size_t GetDirectSize() const noexcept { return FDirect.size(); }
  void GetItem(int32_t Index, TqdObjectsMapItem& Item) const;
  // Stores Obj in the entry and counts a use (counter + 1); the first use of
  // an entry whose counter is -1 also counts the entry in GetUsedCount.
  void SetObject(int32_t Index, void* Obj);
  // Used: counter + 1; not Used: counter := -1.  Ignored for an invalid
  // index.  GetUsedCount is not changed.
  void MarkUsed(int32_t Index, bool Used) noexcept;
  // The index is valid and its counter is not -1.
  bool IsUsed(int32_t Index) const noexcept;
  // The counter of a used entry, else 0.
  int32_t GetUseCount(int32_t Index) const noexcept;
  bool IsValidIndex(int32_t Index) const noexcept { return Index >= 0 && Index < GetCount(); }
  int32_t GetCount() const noexcept { return int32_t(FItems.size()); }
  int32_t GetLastIndex() const noexcept { return GetCount() - 1; }
  // The number of entries whose object was set at least once (SetObject).
  int32_t GetUsedCount() const noexcept { return FUsedCount; }
  // Removes every entry; the capacity stays; the map is unsorted again, so
  // refilling it appends instead of inserting.
  void Clear() noexcept;

  // Order of two entries: their handles compared unsigned (-1, 0, 1).
  static int32_t CompareItems(const TqdObjectsMapItem& A, const TqdObjectsMapItem& B) noexcept;

private:
  void CheckIndex(int32_t Index) const;

  // An entry and its counter, kept together so that no reordering can
  // separate them.
  struct TEntry {
    TqdObjectsMapItem Item;
    int32_t Counter;
  };
  void BuildDirect();

  std::vector<TEntry> FItems;
  // Once sorted: FDirect[Handle - FDirectBase] is the first index of
  // Handle, -1 for a handle no entry has; the entries from FDirectEnd on
  // lie above the table.
  std::vector<int32_t> FDirect;
  uint64_t FDirectBase = 0;
  std::size_t FDirectEnd = 0;
  int32_t FUsedCount = 0;
  bool FSorted = false;
};

}  // namespace qd
