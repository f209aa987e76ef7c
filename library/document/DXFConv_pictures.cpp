// Picture files and reduced previews.

#include "document/DXFConv_pictures.h"

#include <algorithm>

#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Paths.h"
#include "graphics/qdBitmap.h"

namespace qd {

// The two-argument form delegates with a default-constructed TReferencedFileSearch, so both forms
// share one loading path.
bool LoadPictureFile(TPicture& Picture, const std::string& FileName) {
  return LoadPictureFile(Picture, FileName, TReferencedFileSearch{});
}

bool LoadPictureFile(TPicture& Picture, const std::string& FileName, const TReferencedFileSearch& Search) {
  const std::string Path = ResolveReferencedFile(FileName, Search);
  // An empty resolved path means nothing was found. The picture is then left untouched, so the
  // result also reports true when the picture already held a graphic before the call.
  if (!Path.empty()) {
    try {
      Picture.LoadFromFile(Path);
    } catch (const Exception&) {
      // An unreadable picture leaves the picture as it was; the caller
      // learns the outcome from whether it holds a graphic.
    }
  }
  return Picture.GetGraphic() != nullptr;
}

void ReducedPictureSize(int32_t Width, int32_t Height, int32_t Divisor, int32_t& W, int32_t& H) noexcept {
  // A divisor below 1 counts as 1, so there is no division by zero. Negative sides count as 0 and
  // then become 1. Example: 20000 x 300 by 4 gives 5000 x 75; the longer side exceeds 4096, so W =
  // 4096 and H = 75 * 4096 / 5000 = 61.
  if (Divisor < 1) Divisor = 1;
  W = std::max(Width, 0) / Divisor;
  H = std::max(Height, 0) / Divisor;
  if (W == 0) W = 1;
  if (H == 0) H = 1;
  const int32_t Max = std::max(W, H);
  if (Max > 4096) {
    // The 64-bit product keeps W * 4096 from overflowing for sides near INT32_MAX.
    W = static_cast<int32_t>(int64_t(W) * 4096 / Max);
    H = static_cast<int32_t>(int64_t(H) * 4096 / Max);
    if (W == 0) W = 1;
    if (H == 0) H = 1;
  }
}

namespace {

std::unique_ptr<TqdBitmap> ReducePicture(TBitmap& Source, int32_t Divisor) {
  int32_t W = 0, H = 0;
  ReducedPictureSize(Source.GetWidth(), Source.GetHeight(), Divisor, W, H);
  TPixelFormat Format = Source.GetPixelFormat();
  // A custom pixel format is not reused for the scratch bitmap; it is made 24-bit instead.
  if (Format == pfCustom) Format = pf24bit;
  TBitmap Temp(W, H, Format);
  TDeviceContext& DC = Temp.GetCanvas();
  // Halftone stretching averages the source pixels when shrinking, instead of dropping whole rows
  // and columns.
  DC.SetStretchBltMode(TStretchMode::Halftone);
  Source.Draw(DC, TRect{0, 0, W, H});
  auto Preview = std::make_unique<TqdBitmap>();
  Preview->Assign(&Temp);
  return Preview;
}

}  // namespace

std::unique_ptr<TqdBitmap> ReducePictureBy4(TBitmap& Source) { return ReducePicture(Source, 4); }
std::unique_ptr<TqdBitmap> ReducePictureBy8(TBitmap& Source) { return ReducePicture(Source, 8); }

bool GetOleExtentPixels(IqdOleObject* OleObject, int32_t Aspect, int32_t& Width, int32_t& Height) {
  if (OleObject == nullptr) return false;
  if (OleObject->GetExtent(Aspect, Width, Height) != 0) return false;
  const TDeviceCaps Caps = GetScreenCaps();
  // 2540 hundredths of a millimetre make an inch. Example: an extent of 2540 at 96 pixels per inch
  // gives 96 pixels.
  Width = MulDiv(Width, Caps.LogPixelsX, 2540);
  Height = MulDiv(Height, Caps.LogPixelsY, 2540);
  return true;
}

}  // namespace qd
