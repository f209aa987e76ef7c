// libFuzzer target of the R2013 data store: any bytes are loaded as the
// store's section, every record is looked up by its handle and read, and
// the binary ACIS records are handed to a solid holder, which converts and
// parses them.  Each step must succeed or raise qd::Exception, without
// crashing, hanging or growing without bound.

#include <cstdint>
#include <memory>

#include "acis/DXFConv_brep.h"
#include "dwg/DWG_datastore.h"
#include "dwg/DWG_image.h"
#include "larkspan/qdLibrary.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Initialized = [] {
    qd::InitializeLibrary();
    return true;
  }();
  (void)Initialized;
  qd::TqdSegmentedFile Store(nullptr, int64_t(Size), Data);
  try {
    Store.Load();
  } catch (const qd::Exception&) {
    return 0;
  }
  qd::TqdDWGImage Image;
  for (int32_t I = 0; I < Store.DataEntries.GetCount() && I < 8; ++I) {
    qd::TqdDatSegEntry E{};
    Store.GetEntryData(Store.IndexOfHandle(Store.DataEntries.Items[std::size_t(I)].Handle), E);
    if (E.Kind != qd::dsKindACIS || E.Data == nullptr) continue;
    auto Solid = std::make_unique<qd::TqdDXF3dSolid>();
    Solid->Separator = ' ';
    try {
      Solid->LoadFromBuffer(E.Data, E.Size, 0);
      Solid->RecordsSplit = 1;
      Solid->Loaded(Image.GetConverter());
    } catch (const qd::Exception&) {
    }
  }
  return 0;
}
