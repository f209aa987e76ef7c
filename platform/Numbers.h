#pragma once
// Rounding and integer conversions with fixed meanings, independent of the
// C locale and of the floating-point environment's defaults.
//   Round  : nearest integer, halves to even (banker's rounding)
//   Trunc  : towards zero
//   Floor / Ceil : as named
// All give int64_t; callers that store 32 bits use the Wrap32/Clamp32 helpers
// so that overflow is explicit, never undefined.

#include <cmath>
#include <cstdint>
#include <limits>

namespace qd {

inline int64_t SafeToInt64(double v) noexcept {
  // Out-of-range and NaN values are pinned instead of being undefined.
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

inline int64_t Round(double v) noexcept {
  // Computed without the floating-point rounding mode, so no caller can
  // change the result by changing the mode.
  double f = std::floor(v);
  double diff = v - f;
  double r;
  if (diff < 0.5) r = f;
  else if (diff > 0.5) r = f + 1.0;
  else r = (std::fmod(f, 2.0) == 0.0) ? f : f + 1.0;
  return SafeToInt64(r);
}
inline int64_t Trunc(double v) noexcept { return SafeToInt64(std::trunc(v)); }
inline int64_t Floor(double v) noexcept { return SafeToInt64(std::floor(v)); }
inline int64_t Ceil(double v) noexcept { return SafeToInt64(std::ceil(v)); }

// Two's-complement wrap-around to 32 bits, as 32-bit integer arithmetic does.
inline int32_t Wrap32(int64_t v) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int32_t WrapAdd32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Saturation to the 32-bit range.
inline int32_t Clamp32(int64_t v) noexcept {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace qd
