// libFuzzer target of the readers of drawings before R13: the first byte
// chooses the release (AC2.10, AC1004, AC1006 or AC1009), whose identifier
// is written over the first six bytes of the rest; the result goes to the
// DWG picture's LoadFromStream.  Each load must succeed or raise
// qd::Exception, without crashing, hanging or growing without bound.

#include <cstdint>
#include <cstring>
#include <vector>

#include "dwg/DWG_image.h"
#include "larkspan/qdLibrary.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Initialized = [] {
    qd::InitializeLibrary();
    return true;
  }();
  (void)Initialized;
  if (Size < 1) return 0;
  static const char* const IDs[4] = {"AC2.10", "AC1004", "AC1006", "AC1009"};
  std::vector<uint8_t> Bytes(Data + 1, Data + Size);
  if (Bytes.size() < 6) Bytes.resize(6);
  std::memcpy(Bytes.data(), IDs[Data[0] % 4], 6);
  qd::TMemoryStream Stream(Bytes);
  qd::TqdDWGImage Image;
  try {
    Image.LoadFromStream(Stream);
    (void)Image.GetWidth();
  } catch (const qd::Exception&) {
  }
  return 0;
}
