// libFuzzer target of the R2007 decompression: any bytes decode into the
// output window or raise EdwgError, without touching memory outside the
// input and the window (see DwgDecompressFuzz.h).

#include "DwgDecompressFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzDecompressor<qd::TqdDWG2007Decompressor>(Data, Size, 2);
  return 0;
}
