// libFuzzer target of the R2010 page decompression: any bytes decode into
// the output window, ending at the end marker, or raise EdwgError, without
// touching memory outside the input and the window (see DwgDecompressFuzz.h).

#include "DwgDecompressFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzDecompressor<qd::TqdDWG2010Decompressor>(Data, Size, 1);
  return 0;
}
