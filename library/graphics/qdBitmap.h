#pragma once
// The library's raster bitmap and raster adapter.
//
// TqdBitmap keeps its pixels as a device-independent bitmap in memory of its
// own (TqdBitmapImage), shared by copies until one of them changes its size,
// format or orientation (copy on write); it draws only the part of itself
// that can be seen, turns itself by quarter turns and writes BMP files.
// Raster-image entities turn their pictures into TqdBitmap objects, the
// drawing image draws them, and the writers turn them with Rotate.
//
// TqdBMAdapter presents a TBitmap, a TqdBitmap or any other graphic through
// one raster interface (pixel format, scan lines, colour table, raster
// operation), converting the held graphic on demand.

#include <cstdint>
#include <memory>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"

namespace qd {

// The memory of one bitmap: the header (size, bit count, colour table,
// masks) and the bottom-up pixel block, held by a TDib.  A bitmap of the
// custom format has a header but no pixels.
class TqdBitmapImage {
public:
  TDib Dib;
  bool HasHeader = false;
  // Frees header and pixels.
  void FreeHandle() noexcept {
    Dib.Clear();
    HasHeader = false;
  }
};

class TqdBitmap : public TGraphic {
  QD_CLASS(TqdBitmap)
public:
  // An empty bitmap with a new image of its own; CopyMode SRCCOPY.
  TqdBitmap();
  ~TqdBitmap() override;

  // From a TqdBitmap: shares its image (and copies its size, format, copy
  // mode and transparent flag).  From a TBitmap: AssignBitmap.  From
  // another graphic: the bitmap GraphicToQdBitmap makes of it (drawn onto
  // 24 bits, larger side at most 4096 pixels); a conversion error when none
  // comes out.  Anything else raises EConvertError.
  void Assign(const TObject* Source) override;
  // Only into a TBitmap: it takes the pixel format and the picture.
  void AssignTo(TObject& Dest) const override;
  // Draws the part of the bitmap that falls inside the context's clip box
  // (the whole rectangle on a context without pixels), with one source
  // pixel of margin where it is not at the bitmap's edge, stretched into R
  // with CopyMode, or SRCAND when transparent (qdBitmap.cpp).
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  // True when width, height or pixel format is 0.
  bool GetEmpty() const override;
  int32_t GetWidth() const override { return Width; }
  int32_t GetHeight() const override { return Height; }
  // A new value reallocates the image (the pixels are not kept).  Values
  // outside 0 .. 65535 raise EArgumentError; so does a picture larger than
  // MaxImageBytes (the bitmap is then left as it was).
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // Reads a BMP file (any format the BMP reader takes).
  void LoadFromStream(TStream& Stream) override;
  // Writes a BMP file: the 14-byte file header, the information header
  // with its masks and colour table, the pixels bottom-up as stored.  A
  // bitmap without pixels writes only a file header (size and pixel offset
  // 14).
  void SaveToStream(TStream& Stream) const override;
  // Raise Exception("Not implemented").
  void LoadFromClipboardFormat(uint16_t Format, uint64_t Data, uint64_t Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uint64_t& Data, uint64_t& Palette) const override;

  TPixelFormat GetPixelFormat() const noexcept { return PixelFormat; }
  // A new value reallocates the image (the pixels are not kept).
  void SetPixelFormat(TPixelFormat Value);
  // The raster operation Draw uses (SRCCOPY after construction).
  uint32_t GetCopyMode() const noexcept { return CopyMode; }
  void SetCopyMode(uint32_t Value) noexcept { CopyMode = Value; }

  // Bytes per row: ((Width x bits per pixel + 31) div 32) x 4.
  int32_t GetRowSize() const noexcept;
  // Bytes of the header allocated for the format: 40, plus the colour
  // table of the 1-, 4- and 8-bit formats, plus 12 bytes of masks for the
  // 5-6-5 format.
  int32_t GetHeaderSize() const noexcept;
  // Bytes of the header as written: 40 + 4 x 2^bits for the formats up to
  // 8 bits, 52 with bit-field masks, else 40.
  int32_t GetInfoSize() const noexcept;
  // Row Row of the picture (0 is the top) in the bottom-up block; nullptr
  // when there are no pixels.  Raises EArgumentError for a row outside
  // 0 .. Height - 1.  The row belongs to an image that copies may share:
  // Unshare before writing.
  uint8_t* GetScanLine(int32_t Row);
  const uint8_t* GetScanLine(int32_t Row) const;
  // Copies the 2^bits colour entries (0x00RRGGBB) of a 1-, 4- or 8-bit
  // bitmap to Dest (room for 256 entries is always enough) and returns
  // their number; 0 for other formats or without a header.
  int32_t GetColorTable(uint32_t* Dest) const;
  // Takes 2^bits entries from Source (1-, 4- and 8-bit formats; the image
  // is unshared first).
  void SetColorTable(const uint32_t* Source);

  // Gives this bitmap an image of its own when it shares one.
  void Unshare();
  // Turns the picture by Angle degrees in quarter turns: (Angle div 90)
  // and 3, division toward zero; 90 turns clockwise as displayed, -90 and
  // 270 counter-clockwise.  Other angles turn by the quarter turns they
  // hold (45 does nothing).  The device and custom formats do not turn.
  void Rotate(int32_t Angle);
  // Takes the size, pixel format and pixels of a bitmap (as a device-
  // independent bitmap; a custom format is taken as 32 bits).  CopyMode
  // becomes SRCCOPY.  Raises EArgumentError for a bitmap over 65535 pixels
  // a side.
  void AssignBitmap(const TBitmap& Bitmap);

  // The header and pixels (empty without pixels).
  const TDib& GetDib() const noexcept;
  // How many bitmaps share this one's image (1 when it has its own).
  long GetImageUseCount() const noexcept { return Image.use_count(); }
  bool SharesImageWith(const TqdBitmap& Other) const noexcept { return Image == Other.Image; }

private:
  // A new image for the current size and format (header zeroed but for the
  // size and format fields, pixels zeroed); an empty image when empty.
  std::shared_ptr<TqdBitmapImage> AllocImage() const;
  // Drops the image and takes a newly allocated one; signals Changed.
  void ReallocImage();

  uint16_t Height = 0;
  std::shared_ptr<TqdBitmapImage> Image;
  TPixelFormat PixelFormat = pfDevice;
  uint16_t Width = 0;
  uint32_t CopyMode = SRCCOPY;
};

class TqdBMAdapter : public TGraphic {
  QD_CLASS(TqdBMAdapter)
public:
  TqdBMAdapter();
  ~TqdBMAdapter() override;

  // The graphic presented; without one an empty owned TqdBitmap is made
  // first.
  TGraphic* GetGraphic();
  // The held graphic as a TBitmap or a TqdBitmap (nullptr when it is of
  // another class).
  TBitmap* GetBitmap();
  TqdBitmap* GetDIBBitmap();
  bool IsBitmap() const noexcept;
  bool IsDIBBitmap() const noexcept;
  // Holds a caller's graphic (not freed by the adapter); the owned graphic,
  // if any other, is freed.
  void SetGraphic(TGraphic* Value);
  // Holds and owns Value; the previous owned graphic is freed.
  void SetOwnedGraphic(std::unique_ptr<TGraphic> Value);
  // Make the held graphic a TBitmap / a TqdBitmap (a converted copy that
  // the adapter owns).  True when it already was one.
  bool EnsureBitmap();
  bool EnsureDIBBitmap();
  // A TBitmap copy of the graphic, owned by the adapter.
  TBitmap& GetBitmapCopy();

  // The held TBitmap's or TqdBitmap's format; a TBitmap of 16 bits with
  // masks other than 5-5-5 and 5-6-5 reports pf15bit.
  TPixelFormat GetPixelFormat();
  void SetPixelFormat(TPixelFormat Value);
  // The TqdBitmap's CopyMode, SRCCOPY for other graphics.  Setting SRCCOPY
  // makes the graphic a TBitmap; any other mode makes it a TqdBitmap and
  // stores the mode there.
  uint32_t GetCopyMode();
  void SetCopyMode(uint32_t Mode);
  // The scan line of the held TBitmap or TqdBitmap; nullptr for others.
  uint8_t* GetScanLine(int32_t Row);
  // The colour table of the held TBitmap or TqdBitmap (up to 256 entries).
  int32_t GetColorTable(uint32_t* Dest);
  void SetHandleType(TBitmapHandleType Value);

  // Stretches the held graphic into R.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromClipboardFormat(uint16_t Format, uint64_t Data, uint64_t Palette) override;
  void SaveToClipboardFormat(uint16_t& Format, uint64_t& Data, uint64_t& Palette) const override;
  // Assigns the graphic to Dest.
  void AssignTo(TObject& Dest) const override;
  // A TqdBitmap or TBitmap is held directly (not copied: the caller keeps
  // it alive and may see it changed through the adapter); any other
  // graphic is assigned to a TBitmap, or drawn onto it when the bitmap
  // cannot assign it.
  void Assign(const TObject* Source) override;

private:
  const TGraphic* Held() const noexcept { return Graphic; }

  std::unique_ptr<TGraphic> OwnedGraphic;
  TGraphic* Graphic = nullptr;
  std::unique_ptr<TBitmap> Scratch;
};

}  // namespace qd
