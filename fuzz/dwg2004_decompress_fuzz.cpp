// libFuzzer target of the R2004 page decompression: any bytes decode into
// an output window of the size the first two bytes give (at most 0x7400,
// the size of a data page), or raise EdwgError, without reading or writing
// outside the input and the window.  Two pages go into one stream, the
// second after the first.

#include <cstdint>
#include <cstdlib>

#include "dwg/DWG_decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const int64_t Out = (Data[0] | Data[1] << 8) % 0x7401;
  qd::TMemoryStream Target;
  for (int Page = 0; Page < 2; ++Page) {
    try {
      const int64_t Before = Target.GetPosition();
      const int64_t Written =
          qd::DecompressDWG2004Page(Target, Data + 2, static_cast<int64_t>(Size - 2), Out);
      if (Written < 0 || Written > Out || Target.GetPosition() != Before + Out) std::abort();
    } catch (const qd::EdwgError&) {
      return 0;
    }
  }
  return 0;
}
