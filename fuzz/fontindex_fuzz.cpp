// libFuzzer target of the saved font index (platform/FontIndex.h): any bytes
// must be refused or read, never crash, hang or grow without bound.  The
// input is tried as a whole file and as the body of a file framed whole
// (right length and checksum), so the fuzzer reaches the sections behind
// the checksum.  An index that is read must write back to bytes that read
// back to the same bytes again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FontIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  qd::TFontIndex Index;
  qd::TFontIndex::Parse(Bytes, Index);
  const std::string Framed =
      qd::FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, qd::FontIndexFormat, Bytes);
  if (qd::TFontIndex::Parse(Framed, Index)) {
    const std::string Again = Index.Serialize();
    qd::TFontIndex Back;
    if (!qd::TFontIndex::Parse(Again, Back) || Back.Serialize() != Again) std::abort();
  }
  return 0;
}
