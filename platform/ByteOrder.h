#pragma once
// Reading and writing fixed-size integers in a stated byte order, for the
// file readers and writers (the formats are little-endian unless they say
// otherwise).  Unaligned access is fine: the bytes are assembled one by one.

#include <cstdint>
#include <vector>

namespace qd {

inline uint16_t GetLE16(const uint8_t* p) noexcept { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t* p) noexcept {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetLE64(const uint8_t* p) noexcept { return uint64_t(GetLE32(p)) | uint64_t(GetLE32(p + 4)) << 32; }
inline uint16_t GetBE16(const uint8_t* p) noexcept { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) noexcept {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void PutLE16(std::vector<uint8_t>& Out, uint16_t V) {
  Out.push_back(uint8_t(V));
  Out.push_back(uint8_t(V >> 8));
}
inline void PutLE32(std::vector<uint8_t>& Out, uint32_t V) {
  PutLE16(Out, uint16_t(V));
  PutLE16(Out, uint16_t(V >> 16));
}

}  // namespace qd
