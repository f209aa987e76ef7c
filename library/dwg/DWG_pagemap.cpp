// The page map walk shared by the paged containers.

#include "dwg/DWG_pagemap.h"

#include <cstring>

namespace qd {

namespace {

[[noreturn]] void RaiseCorrupted() { throw EdwgError("DWG file header is corrupted"); }

uint32_t ReadU32(const uint8_t* P) {
  return P[0] | P[1] << 8 | P[2] << 16 | uint32_t{P[3]} << 24;
}

// The smallest page: a system page's 20-byte head.
constexpr uint64_t MinPageSize = 20;

}  // namespace

void TdwgPageMap::Parse(const uint8_t* Data, int64_t Size, int64_t Count,
                        uint64_t FirstAddress, uint64_t FileSize) {
  Pages.clear();
  Gaps = 0;
  Last = 0;
  End = FirstAddress;
  // A page takes at least MinPageSize bytes, so a file of FileSize bytes can hold at most FileSize
  // / 20 pages, plus one for page number 0. For example, FileSize 1000 allows a Count of up to 51,
  // and a negative Count is always rejected.
  if (Count < 0 || static_cast<uint64_t>(Count) > FileSize / MinPageSize + 1)
    RaiseCorrupted();
  // Count + 1 slots, so that every number from 0 to Count indexes its own record directly; each
  // slot starts unlisted.
  Pages.assign(static_cast<size_t>(Count) + 1, TdwgPageRecord{0, 0, 0, false});
  int64_t I = 0;
  // Each entry needs 8 bytes, so a tail shorter than 8 bytes is ignored rather than rejected.
  while (Size - I >= 8) {
    const int32_t Number = static_cast<int32_t>(ReadU32(Data + I));
    const uint32_t PageSize = ReadU32(Data + I + 4);
    I += 8;
    if (PageSize > FileSize) RaiseCorrupted();
    if (Number < 0) {
      // A gap: parent, left, right and a zero value follow.
      if (Size - I < 16) RaiseCorrupted();
      I += 16;
      ++Gaps;
    } else {
      // Numbers above Count are rejected. A number listed twice overwrites its earlier record.
      if (Number > Count) RaiseCorrupted();
      Pages[static_cast<size_t>(Number)] = TdwgPageRecord{Number, PageSize, End, true};
    }
    // Gaps also update Last and advance End, so both describe the map's final entry whatever its
    // kind.
    Last = Number;
    End += PageSize;
  }
}

bool TdwgPageMap::Listed(int64_t Number) const noexcept {
  return Number >= 0 && Number < static_cast<int64_t>(Pages.size()) &&
         Pages[static_cast<size_t>(Number)].Listed;
}

const TdwgPageRecord& TdwgPageMap::Page(int64_t Number) const {
  if (!Listed(Number)) RaiseCorrupted();
  return Pages[static_cast<size_t>(Number)];
}

}  // namespace qd
