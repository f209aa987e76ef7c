// The picture routines of the support unit that need the library's raster
// bitmap; declared in foundation/qdFunction_strings.h.
#include <exception>

#include "foundation/qdFunction_strings.h"
#include "platform/Graphics.h"
#include "rendering/qdBitmap.h"

namespace qd {

std::unique_ptr<TGraphic> GraphicToQdBitmap(const TGraphic* Graphic, bool AsTBitmap) noexcept {
  if (!Graphic) return nullptr;
  try {
    std::unique_ptr<TBitmap> bitmap;
    if (const auto* source = dynamic_cast<const TBitmap*>(Graphic)) {
      try {
        bitmap = BitmapToTrueColor(*source);
      } catch (const std::exception&) {
        bitmap = GraphicToBitmap(*Graphic);
      }
    } else {
      bitmap = GraphicToBitmap(*Graphic);
    }
    if (AsTBitmap) return bitmap;
    auto result = std::make_unique<TqdBitmap>();
    result->AssignBitmap(*bitmap);
    return result;
  } catch (const std::exception&) {
    // Every object made on the way is freed by its owner on the way out.
    return nullptr;
  }
}

void SetBitmapSizeOf(TBitmap& Bitmap, const TqdBitmap& QdBitmap) {
  Bitmap.SetSize(QdBitmap.GetWidth(), QdBitmap.GetHeight());
}

}  // namespace qd
