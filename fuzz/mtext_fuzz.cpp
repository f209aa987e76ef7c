// libFuzzer target of the multiline-text format parser and layout: any
// string must lay out (as a multiline text, a table-cell text and a
// tolerance with frames) without crashing, hanging or growing without bound.
//
// The first byte of the input chooses the settings: bits 0-3 the attachment
// point, bit 4 a reference width (wrapping), bit 5 a table-cell text, bit 6
// a tolerance, bit 7 exact line spacing.  The rest is the text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/DXFConv.h"
#include "larkspan/qdLibrary.h"

namespace {

qd::TqdDXFConverter* Document() {
  static qd::TqdDXFConverter* Doc = [] {
    qd::InitializeLibrary();
    auto* D = new qd::TqdDXFConverter();
    D->CreateDefaultTables();
    D->EnsureDefaults();
    return D;
  }();
  return Doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  qd::TqdDXFConverter* Doc = Document();
  const uint8_t Flags = Data[0];
  const std::string Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  std::unique_ptr<qd::TqdDXFMText> M;
  if ((Flags & 0x40) != 0) {
    auto T = std::make_unique<qd::TqdDXFTolerance>();
    T->SetScale(1.5);
    M = std::move(T);
  } else {
    M = std::make_unique<qd::TqdDXFMText>();
  }
  M->SetText(Text);
  M->SetHeight(2.5);
  M->SetAttachmentPoint(static_cast<uint8_t>(Flags & 0x0F));
  if ((Flags & 0x10) != 0) M->SetRefWidth(20.0);
  M->SetCellTextFlag((Flags & 0x20) != 0);
  M->SetLineSpacingStyle((Flags & 0x80) != 0 ? 2 : 1);
  M->Loaded(Doc);
  // Runs, split runs, stack parts, slashes and frame lines all come from
  // characters of the text: a handful of entities per character at most.
  const qd::TqdDXFBlock* B = M->GetPrivateBlock();
  if (static_cast<size_t>(B->GetCount()) > 4 * Size + 16) std::abort();
  for (int32_t I = 0; I < B->GetCount(); ++I) {
    const auto* T = dynamic_cast<const qd::TqdDXFText*>(B->GetEntity(I));
    if (T != nullptr && T->GetRunInfo() != nullptr) std::abort();  // records are freed
  }
  return 0;
}
