// libFuzzer target of the PNG decoder: any input must decode or raise
// qd::Exception; what decodes must encode and decode to the same pixels.

#include <cstdint>
#include <cstdlib>

#include "platform/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  qd::TDib dib;
  try {
    dib = qd::DecodePng(Data, Size);
  } catch (const qd::Exception&) {
    return 0;
  }
  if (int64_t(dib.GetWidth()) * dib.GetHeight() > (1 << 18)) return 0;
  const std::vector<uint8_t> again = qd::EncodePng(dib);
  const qd::TDib back = qd::DecodePng(again.data(), again.size());
  for (int32_t y = 0; y < dib.GetHeight(); ++y)
    for (int32_t x = 0; x < dib.GetWidth(); ++x)
      if (back.GetPixel(x, y) != dib.GetPixel(x, y)) std::abort();
  return 0;
}
