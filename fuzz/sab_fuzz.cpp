// libFuzzer target of the SAB conversion: the bytes after the signature
// "ACIS BinaryFile" are converted to SAT text (which must come out whole,
// however the lengths inside lie) and loaded into a meshed solid.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "acis/DXFConv_brep.h"
#include "acis/qdSATBinToTextConv.h"
#include "document/DXFConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Bytes = "ACIS BinaryFile";
  Bytes.append(reinterpret_cast<const char*>(Data), Size);
  qd::TqdSATBinToTxtConv Conv(Bytes.data(), int64_t(Bytes.size()));
  if (Conv.Convert(' ', '#')) {
    std::string Text;
    Conv.GetText(Text);
    // Every byte gives a few characters at most (the one-byte tag of
    // "reversed" gives nine), so the text stays within a fixed multiple of
    // the bytes: a length that lies allocates nothing.
    if (Text.size() > 32 * Bytes.size() + 64) std::abort();
  }
  qd::TqdConverterRef Doc = qd::TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  auto Own = std::make_unique<qd::TqdDXF3dSolid>();
  qd::TqdDXF3dSolid* S = Own.get();
  S->Separator = ' ';
  S->LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), Size > 0 ? Data[0] & 1 : 0);
  Doc->GetCurrentBlock()->AddEntity(std::move(Own));
  Doc->Loads(S);
  return 0;
}
