// libFuzzer target of the JPEG decoder: any input must decode or raise
// qd::Exception, without crashing, hanging or asking for unbounded memory.

#include <cstdint>
#include <cstdlib>

#include "platform/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  try {
    size_t used = 0;
    qd::TDib dib = qd::DecodeJpeg(Data, Size, &used);
    if (used > Size || dib.Empty()) std::abort();
  } catch (const qd::Exception&) {
  }
  return 0;
}
