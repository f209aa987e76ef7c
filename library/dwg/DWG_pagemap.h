#pragma once
// The page map of the paged containers (R2004, R2010, R2013): a list of
// pairs (page number, page size) of 32-bit values, the pages lying one after
// another from a first address.  A negative page number marks a gap: four
// more 32-bit values follow it, and the running address still grows by its
// size.  The table is sized from the page count of the file header, checked
// against the file, and a page the map never listed cannot be looked up.

#include <cstdint>
#include <vector>

#include "dwg/DWG_reader.h"

namespace qd {

struct TdwgPageRecord {
  int32_t Number;
  uint32_t Size;
  uint64_t Address;  // of the page (R2010) or of its data (R2004)
  bool Listed;       // false for a number the map did not list
};

class TdwgPageMap {
public:
  // Walks the Size bytes of a decoded page map.  Page numbers run from 0 to
  // PageCount (the header's page count); FirstAddress is where the first
  // page lies (0x100, or 0x120 for the data of R2004 pages).  A page count,
  // page number or page size the file cannot hold, or a gap cut short,
  // raises EdwgError "DWG file header is corrupted".
  void Parse(const uint8_t* Data, int64_t Size, int64_t PageCount,
             uint64_t FirstAddress, uint64_t FileSize);

  // The record of a page the map listed; any other number raises EdwgError
  // "DWG file header is corrupted".
  const TdwgPageRecord& Page(int64_t Number) const;
  bool Listed(int64_t Number) const noexcept;

  int64_t PageCount() const noexcept { return static_cast<int64_t>(Pages.size()) - 1; }
  int32_t GapCount() const noexcept { return Gaps; }
  // The last page number read (gaps included) and the running address after
  // the last pair, for the consistency checks of the R2010 header.
  int32_t LastNumber() const noexcept { return Last; }
  uint64_t EndAddress() const noexcept { return End; }

private:
  std::vector<TdwgPageRecord> Pages;  // index = page number
  int32_t Gaps = 0;
  int32_t Last = 0;
  uint64_t End = 0;
};

}  // namespace qd
