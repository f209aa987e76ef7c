// libFuzzer target of the metafile player: any input either loads as an
// enhanced metafile or raises qd::Exception; what loads must play onto a
// small bitmap (stretched, mirrored and at its own size) without failing
// other than by EReadError, and must leave the context's state as it was.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
  qd::TBitmap Target(24, 18, qd::pf24bit);
  qd::TDeviceContext& DC = Target.GetCanvas();
  const qd::TRect Rects[] = {qd::MakeRect(0, 0, 24, 18), qd::MakeRect(20, -3, 2, 15),
                             qd::MakeRect(0, 0, std::clamp(M.GetWidth(), 1, 64), std::clamp(M.GetHeight(), 1, 64))};
  for (const qd::TRect& R : Rects) {
    try {
      M.Draw(DC, R);
    } catch (const qd::EReadError&) {
    }
    if (DC.GetSaveDepth() != 0 || DC.InPath() || DC.HasClipRgn() || DC.GetPen().Width != 0) std::abort();
  }
  return 0;
}
