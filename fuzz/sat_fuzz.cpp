// libFuzzer target of the SAT reader and the mesh stand-in: any text must
// load into a solid (or leave it without children) without crashing,
// hanging or growing without bound.  The first byte chooses the form:
// bit 0 plain text (else the holder's encoded form), bit 1 meshing off for
// the thread, bit 2 the separator 127 in place of blanks, bit 3 attribute
// records to be joined, bit 4 a region in place of a 3D solid.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "acis/DXFConv_brep.h"
#include "document/DXFConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Mode = Data[0];
  std::string Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const char Sep = (Mode & 4) != 0 ? char(127) : ' ';
  if (Sep != ' ')
    for (char& C : Text)
      if (C == ' ') C = Sep;
  qd::TqdConverterRef Doc = qd::TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  std::unique_ptr<qd::TqdQuorvexThreadOff> Off;
  if ((Mode & 2) != 0) Off = std::make_unique<qd::TqdQuorvexThreadOff>();
  std::unique_ptr<qd::TqdDXFACISEntity> Own;
  if ((Mode & 16) != 0)
    Own = std::make_unique<qd::TqdDXFRegion>();
  else
    Own = std::make_unique<qd::TqdDXF3dSolid>();
  qd::TqdDXFACISEntity* S = Own.get();
  S->Separator = Sep;
  if ((Mode & 1) != 0) {
    S->SetSATData(Text);
    S->IsPlainText = 1;
  } else {
    S->SetSATData(qd::EncodeSATText(Text));
  }
  S->RecordsSplit = (Mode & 8) != 0 ? 0 : 1;
  Doc->GetCurrentBlock()->AddEntity(std::move(Own));
  Doc->Loads(S);
  // A parse once made does not run again.
  const void* Root = S->GetRoot();
  Doc->Loads(S);
  if (S->GetRoot() != Root) std::abort();
  return 0;
}
