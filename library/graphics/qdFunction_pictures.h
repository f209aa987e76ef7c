#pragma once
// Picture routines that work with the library's raster bitmap (TqdBitmap),
// icons and metafiles.  The plain bitmap routines they build on
// (BitmapToTrueColor, GraphicToBitmap, CalcTileGrid) are in
// foundation/qdFunction_strings.h.

#include <cstdint>
#include <memory>

namespace qd {

class TBitmap;
class TGraphic;
class TIcon;
class TMetafile;
class TqdBitmap;

// A new 24-bit bitmap of the icon's size, white, with the icon drawn at
// (0, 0) through its mask (32-bit icons by their alpha): transparent pixels
// stay white.  The bitmap keeps no mask or palette of its own (TBitmap has
// neither; output is true colour).  An empty icon gives an empty bitmap.
std::unique_ptr<TBitmap> IconToBitmap(const TIcon& Icon);
// A graphic as a bitmap of its own: an icon through IconToBitmap, a TBitmap
// through BitmapToTrueColor (GraphicToBitmap when that raises), any other
// graphic through GraphicToBitmap; unless AsTBitmap the result is then
// copied into a new TqdBitmap.  nullptr for a nullptr Graphic and on any
// failure (everything made on the way is freed); never raises.
std::unique_ptr<TGraphic> GraphicToQdBitmap(const TGraphic* Graphic, bool AsTBitmap) noexcept;
// True when the metafile's size in bytes, as its header states it, is below
// 0x700000 (7340032); an empty metafile counts 0 bytes.
bool IsMetafileSmall(const TMetafile& Emf) noexcept;
// Returns Value unchanged (Metafile and X are not used).
double MetafileValueStub(const TMetafile& Metafile, int32_t X, double Value) noexcept;
// Gives Bitmap the width and height of QdBitmap.
void SetBitmapSizeOf(TBitmap& Bitmap, const TqdBitmap& QdBitmap);

}  // namespace qd
