#pragma once
// Checking a written R13 to R2000 drawing the strict way: every CRC the
// format keeps is recomputed (file header, header variables, classes, each
// object-map chunk, each object the map names, second file header) and
// every sentinel compared.  Normal loads stay lenient; this is the test's
// own reading.
//
// TdwgPlainReader is a field visitor over a bare cursor for the
// declarations of the sections no object reader reads (AuxHeader, free
// space, second header).

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/DWG_bits.h"

namespace qd::test {

class TdwgPlainReader {
public:
  static constexpr bool Reading = true;
  explicit TdwgPlainReader(TdwgCursor& AC) noexcept : C(AC) {}
  TqdDWGVersion Version() const noexcept { return acR2000; }

  template <class T>
  void RC(T& V) { V = T(ReadRC(C)); }
  template <class T>
  void RS(T& V) { V = T(uint16_t(ReadRS(C))); }
  template <class T>
  void RL(T& V) { V = T(ReadRL(C)); }
  template <class T>
  void BS(T& V) { V = T(ReadBS(C)); }
  template <class T>
  void BL(T& V) { V = T(ReadBL(C)); }
  // The second header's handle record: count, index (checked), bytes.
  void SplitHandle(uint8_t Index, uint64_t& V);

  std::vector<std::string> Problems;

private:
  TdwgCursor& C;
};

// The problems found in File (empty: every CRC and sentinel holds).
std::vector<std::string> VerifyDWGFile(const std::vector<uint8_t>& File);

// Locator N of the file header: address and size.
struct TLocatorAt {
  uint32_t Address;
  uint32_t Size;
};
TLocatorAt LocatorOf(const std::vector<uint8_t>& File, int N);

}  // namespace qd::test
