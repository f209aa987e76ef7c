// libFuzzer target of the BMP reader.  Any input must either read or raise
// qd::Exception; what reads must write and read back to the same bitmap,
// and must survive the raster bitmap's conversions and turns.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Bmp.h"
#include "graphics/qdBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;  // keeps single runs small; the checks are the same
  qd::TMemoryStream in(std::vector<uint8_t>(Data, Data + Size));
  qd::TDib dib;
  try {
    dib = qd::ReadBmp(in);
  } catch (const qd::Exception&) {
    return 0;
  }
  // Written and read again, the bitmap is the same.
  qd::TMemoryStream out;
  qd::WriteBmp(dib, out);
  out.SetPosition(0);
  if (!(qd::ReadBmp(out) == dib)) std::abort();

  const int64_t pixels = int64_t(dib.GetWidth()) * dib.GetHeight();
  if (pixels <= (1 << 18)) {
    qd::TSurface s = dib.ToSurface();
    (void)s;
    // Through the raster bitmap, when its 16-bit sides can hold the picture.
    if (dib.GetWidth() <= 0xFFFF && dib.GetHeight() <= 0xFFFF) {
      qd::TMemoryStream again;
      qd::WriteBmp(dib, again);
      again.SetPosition(0);
      qd::TqdBitmap b;
      b.LoadFromStream(again);
      b.Rotate(90);
      b.Rotate(180);
      b.Rotate(90);
      if (!(b.GetDib().GetWidth() == dib.GetWidth() && b.GetDib().GetHeight() == dib.GetHeight())) std::abort();
      qd::TMemoryStream saved;
      b.SaveToStream(saved);
    }
  }
  return 0;
}
