// The picture routines of the support unit that need the library's raster
// bitmap, icons or metafiles.
#include <exception>

#include "foundation/qdFunction_strings.h"
#include "graphics/qdFunction_pictures.h"
#include "platform/Graphics.h"
#include "platform/Icon.h"
#include "platform/Metafile.h"
#include "graphics/qdBitmap.h"

namespace qd {

namespace {

// Metafiles from this size on are cut into tiles (see CalcTileGrid).
constexpr uint32_t SmallMetafileBytes = 0x700000;

}  // namespace

std::unique_ptr<TBitmap> IconToBitmap(const TIcon& Icon) {
  const int32_t w = Icon.GetWidth(), h = Icon.GetHeight();
  // A new bitmap is white; the icon's transparent pixels leave it so.
  auto r = std::make_unique<TBitmap>(w, h, pf24bit);
  if (!Icon.GetEmpty()) Icon.Draw(r->GetCanvas(), TRect{0, 0, w, h});
  return r;
}

std::unique_ptr<TGraphic> GraphicToQdBitmap(const TGraphic* Graphic, bool AsTBitmap) noexcept {
  if (!Graphic) return nullptr;
  try {
    std::unique_ptr<TBitmap> bitmap;
    if (const auto* icon = dynamic_cast<const TIcon*>(Graphic)) {
      bitmap = IconToBitmap(*icon);
    } else if (const auto* source = dynamic_cast<const TBitmap*>(Graphic)) {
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

bool IsMetafileSmall(const TMetafile& Emf) noexcept {
  return Emf.GetSizeInBytes() < SmallMetafileBytes;
}

double MetafileValueStub(const TMetafile&, int32_t, double Value) noexcept {
  return Value;
}

}  // namespace qd
