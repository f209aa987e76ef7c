// libFuzzer target of the proxy-graphics decoder: any bytes are decoded as
// a proxy's graphics block into a proxy of a new drawing, then the pass
// after loading resolves the children against the drawing's tables and the
// proxy is loaded and measured.  Nothing may crash, hang or grow without
// bound; the decoder raises nothing.

#include <cstdint>
#include <memory>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_proxy.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_proxy.h"
#include "dwg/DWG_reader.h"
#include "larkspan/qdLibrary.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool Initialized = [] {
    qd::InitializeLibrary();
    return true;
  }();
  (void)Initialized;
  qd::TqdDWGImage Image;
  qd::TqdDXFConverter* Doc = Image.GetConverter();
  qd::TMemoryStream Source;
  qd::TdwgReader Reader(Doc, &Source);
  auto Proxy = std::make_unique<qd::TqdDXFProxy>();
  qd::DecodeProxyGraphics(Data, Size, *Proxy, 1252);
  Reader.Proxies.push_back(Proxy.get());
  try {
    qd::CompleteDWGProxies(Reader);
    (void)Proxy->GetBox();
  } catch (const qd::Exception&) {
  }
  return 0;
}
