// libFuzzer target of Windows metafiles: any input either loads (converted
// into enhanced records) or raises qd::Exception; what loads must walk
// record by record and play onto a small bitmap without failing other than
// by EReadError, leaving the context's state as it was.

#include <cstdint>
#include <cstdlib>

#include "platform/Graphics.h"
#include "platform/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  qd::TMetafile M;
  try {
    M.SetData(Data, Size);
  } catch (const qd::Exception&) {
    return 0;
  }
  if (!qd::IsWindowsMetafileSignature(Data, Size)) return 0;  // enhanced ones: emf_fuzz
  // The converted form is whole: every record walks.
  uint64_t Records = 0;
  M.WalkRecords([&](const qd::TEmfRecord&) { ++Records; });
  if (Records != M.GetHeader().nRecords) std::abort();
  qd::TBitmap Target(24, 18, qd::pf24bit);
  qd::TDeviceContext& DC = Target.GetCanvas();
  for (const qd::TRect& R : {qd::MakeRect(0, 0, 24, 18), qd::MakeRect(20, -3, 2, 15)}) {
    try {
      M.Draw(DC, R);
    } catch (const qd::EReadError&) {
    }
    if (DC.GetSaveDepth() != 0 || DC.InPath() || DC.HasClipRgn() || DC.GetPen().Width != 0) std::abort();
  }
  return 0;
}
