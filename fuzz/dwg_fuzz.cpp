// libFuzzer target of the DWG reader: any bytes go to the DWG picture's
// LoadFromStream, the whole reader (version check, file header, preview,
// sections and whatever later readers add), once reading the whole drawing
// and once preview-only.  Each load must succeed or raise qd::Exception,
// without crashing, hanging or growing without bound.

#include <cstdint>
#include <vector>

#include "dwg/DWG_image.h"
#include "foundation/qdConsts.h"
#include "larkspan/qdLibrary.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

void LoadOnce(const uint8_t* Data, size_t Size, bool PreviewOnly) {
  qd::DWGPreviewOnly = PreviewOnly;
  qd::TMemoryStream Stream(std::vector<uint8_t>(Data, Data + Size));
  qd::TqdDWGImage Image;
  try {
    Image.LoadFromStream(Stream);
    (void)Image.GetWidth();
    (void)Image.GetHeight();
  } catch (const qd::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Initialized = [] {
    qd::InitializeLibrary();
    return true;
  }();
  (void)Initialized;
  LoadOnce(Data, Size, false);
  LoadOnce(Data, Size, true);
  qd::DWGPreviewOnly = false;
  return 0;
}
