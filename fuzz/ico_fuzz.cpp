// libFuzzer target of the icon reader: any input must decode or raise
// qd::Exception; what decodes must write as a one-image icon that reads
// back and draws the same.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Icon.h"

namespace {

// The icon drawn at its size over a grey bitmap.
qd::TDib Drawn(const qd::TIcon& Icon) {
  qd::TBitmap b(Icon.GetWidth(), Icon.GetHeight(), qd::pf24bit);
  b.GetCanvas().FillRect(qd::MakeRect(0, 0, b.GetWidth(), b.GetHeight()), qd::MakeSolidBrush(0x808080));
  Icon.Draw(b.GetCanvas(), qd::MakeRect(0, 0, b.GetWidth(), b.GetHeight()));
  return b.GetDib();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  qd::TIcon icon;
  try {
    qd::TMemoryStream s(std::vector<uint8_t>(Data, Data + Size));
    icon.LoadFromStream(s);
  } catch (const qd::Exception&) {
    return 0;
  }
  if (icon.GetEmpty() || icon.GetWidth() > qd::MaxIconSide || icon.GetHeight() > qd::MaxIconSide) std::abort();
  // Drawing stretched must not fail either.
  qd::TBitmap small(7, 5, qd::pf24bit);
  icon.Draw(small.GetCanvas(), qd::MakeRect(-2, -1, 9, 6));

  qd::TMemoryStream out;
  icon.SaveToStream(out);
  out.SetPosition(0);
  qd::TIcon back;
  back.LoadFromStream(out);  // raises (and so reports) when the writer's file does not read
  if (back.GetWidth() != icon.GetWidth() || back.GetHeight() != icon.GetHeight()) std::abort();
  if (!(Drawn(back) == Drawn(icon))) std::abort();
  return 0;
}
