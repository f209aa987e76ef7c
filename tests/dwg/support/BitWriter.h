#pragma once
// A bit writer for building DWG bit streams in tests: bits are appended
// from the most significant bit of each byte on, as the reader takes them.

#include <cstdint>
#include <string>
#include <vector>

namespace qd::test {

class TBitWriter {
public:
  // The Count low bits of V, the highest first.
  TBitWriter& Bits(uint64_t V, unsigned Count) {
    for (unsigned I = Count; I-- > 0;) Bit((V >> I) & 1u);
    return *this;
  }
  TBitWriter& Bit(uint64_t B) {
    if (Pos % 8 == 0) Bytes.push_back(0);
    if (B != 0) Bytes.back() |= uint8_t(0x80u >> (Pos % 8));
    ++Pos;
    return *this;
  }
  TBitWriter& RC(uint8_t V) { return Bits(V, 8); }
  // Count little-endian bytes of V.
  TBitWriter& LE(uint64_t V, unsigned Count) {
    for (unsigned I = 0; I < Count; ++I) RC(uint8_t(V >> (8 * I)));
    return *this;
  }
  TBitWriter& Raw(const std::vector<uint8_t>& V) {
    for (uint8_t B : V) RC(B);
    return *this;
  }
  // Zero bits up to the next byte boundary.
  TBitWriter& Align() {
    while (Pos % 8 != 0) Bit(0);
    return *this;
  }
  // The bits of another writer.
  TBitWriter& Append(const TBitWriter& Other) {
    for (uint64_t I = 0; I < Other.Pos; ++I) Bit((Other.Bytes[I / 8] >> (7 - I % 8)) & 1u);
    return *this;
  }
  uint64_t BitCount() const noexcept { return Pos; }
  std::vector<uint8_t> Bytes;

private:
  uint64_t Pos = 0;
};

}  // namespace qd::test
