#pragma once
// Picture files of image entities and reduced previews of large rasters.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Paths.h"

namespace qd {

class TBitmap;
class TPicture;
class TqdBitmap;

// Loads the file FileName names (ResolveReferencedFile with Search) into
// Picture.  Loading errors are ignored: the result is whether the picture
// holds a graphic afterwards.
bool LoadPictureFile(TPicture& Picture, const std::string& FileName, const TReferencedFileSearch& Search);
// The same for a name not given by a drawing read from a file: a relative
// FileName, and then the bare file name, are looked for in the current
// folder.
bool LoadPictureFile(TPicture& Picture, const std::string& FileName);

// The size of a preview reduced by Divisor: each side div Divisor (at least
// 1), then, when the longer side exceeds 4096, both sides scaled so that it
// is 4096.
void ReducedPictureSize(int32_t Width, int32_t Height, int32_t Divisor, int32_t& W, int32_t& H) noexcept;
// A copy of Source reduced by 4 (by 8) with halftone stretching, as a new
// raster bitmap (see ReducedPictureSize).
std::unique_ptr<TqdBitmap> ReducePictureBy4(TBitmap& Source);
std::unique_ptr<TqdBitmap> ReducePictureBy8(TBitmap& Source);

// An embedded object that reports its extent in 0.01 mm.
class IqdOleObject {
public:
  virtual ~IqdOleObject() = default;
  // 0 (success) with Width and Height set, any other value for failure.
  virtual int32_t GetExtent(int32_t Aspect, int32_t& Width, int32_t& Height) = 0;
};
// The object's extent for Aspect in screen pixels (from 0.01 mm at the
// screen's pixels per inch).  False for nullptr or when the object fails
// (Width and Height then as the object left them).
bool GetOleExtentPixels(IqdOleObject* OleObject, int32_t Aspect, int32_t& Width, int32_t& Height);

}  // namespace qd
