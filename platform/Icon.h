#pragma once
// TIcon: a graphic holding one picture of an icon file.
//
// An icon file (.ico) starts with a six-byte header (reserved 0, type 1,
// image count) followed by one 16-byte directory entry per image (width and
// height in pixels, 0 meaning 256; colour count; reserved; planes; bits per
// pixel; byte size and file offset of the image).  Each image is stored
// either as a PNG file or as a device-independent bitmap without the BMP
// file header: an information header whose height is twice the picture's,
// the colour table, the colour ("XOR") pixels and then a 1-bit "AND" mask of
// the same size, both bottom-up with rows padded to 32 bits.  A mask bit of
// 1 marks a transparent pixel.
//
// Loading keeps the largest picture of the file (by pixel count) and, among
// pictures of that size, the one with the most bits per pixel.  The colour
// pixels keep their format (1, 4, 8, 16, 24 or 32 bits); a 32-bit picture
// whose fourth bytes are not all 0 carries alpha (masks 8-8-8-8) and is
// drawn by its alpha, every other picture through its mask.
//
// Files are untrusted: the directory and every header, count, size and
// offset are checked against the bytes of the file before use.  A malformed
// file raises EReadError and leaves the icon unchanged; an image entry whose
// picture cannot be read is passed over when another one can (of PNG
// pictures that fail while decoding, at most four are tried).  Cursor files
// (type 2) are refused.

#include <cstdint>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/Surface.h"

namespace qd {

// The largest side of an icon picture the reader accepts.  Directory
// entries name at most 256 pixels; PNG pictures may be larger, up to this.
inline constexpr int32_t MaxIconSide = 1024;

#pragma pack(push, 1)
// The six bytes at the start of an icon file.
struct TIconDirHeader {
  uint16_t idReserved;  // 0
  uint16_t idType;      // 1 for icons
  uint16_t idCount;     // number of directory entries
};
// One directory entry.
struct TIconDirEntry {
  uint8_t bWidth;        // 0 means 256
  uint8_t bHeight;       // 0 means 256
  uint8_t bColorCount;   // colours of a paletted picture, 0 for 256 or more
  uint8_t bReserved;
  uint16_t wPlanes;
  uint16_t wBitCount;
  uint32_t dwBytesInRes;   // bytes of the image
  uint32_t dwImageOffset;  // from the start of the file
};
#pragma pack(pop)
static_assert(sizeof(TIconDirHeader) == 6);
static_assert(sizeof(TIconDirEntry) == 16);

class TIcon : public TGraphic {
  QD_CLASS(TIcon)
public:
  // An empty icon.  Icons are always drawn transparently (through their
  // mask or alpha); the transparent flag is set and cannot be cleared.
  TIcon();
  ~TIcon() override;

  // From a TIcon: a copy of its picture and mask; nullptr empties the icon;
  // anything else as TGraphic::Assign.
  void Assign(const TObject* Source) override;
  // Draws the picture stretched into R: colour pixels where the mask is 0,
  // the destination left as it is where the mask is 1; pictures with alpha
  // are composed over the destination by their alpha instead.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // An icon is not resized: a value other than the current size raises
  // EInvalidGraphic.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetTransparent(bool Value) override;
  // Reads an icon file from the stream's position; the stream is left after
  // the last byte of the file's images.
  void LoadFromStream(TStream& Stream) override;
  // Writes an icon file with one image: pictures up to 256 pixels a side as
  // a bitmap with its mask, larger ones as a 32-bit PNG picture whose alpha
  // holds the mask.  An empty icon writes nothing.
  void SaveToStream(TStream& Stream) const override;

  // The colour pixels (empty for an empty icon).
  const TDib& GetImage() const noexcept { return Image; }
  // The mask: a 1-bit bitmap of the picture's size, raw pixel 1 where the
  // picture is transparent.
  const TDib& GetMask() const noexcept { return Mask; }
  // Replaces the picture.  Mask must be a 1-bit bitmap of Image's size
  // (raw 1 = transparent); an empty Mask makes every pixel opaque.  Colour
  // layouts other than 1, 4, 8, 24 bits, 16 bits 5-5-5 and 32 bits 8-8-8 or
  // 8-8-8-8 are converted to 24 bits.  Raises EArgumentError for a mask of
  // another size or format and for a side above MaxIconSide.
  void SetImage(const TDib& NewImage, const TDib& NewMask);
  // Empties the icon.
  void Clear();

private:
  // The picture as a premultiplied surface, transparent pixels 0.
  const TSurface& GetSurface() const;

  TDib Image;
  TDib Mask;
  mutable TSurface Surface;
  mutable bool SurfaceValid = false;
};

// Decodes an icon file held in memory into the picture it keeps (see
// above); Used (when given) receives the number of bytes up to the end of
// the last image.  Raises EReadError for a malformed file.
void DecodeIcon(const uint8_t* Data, std::size_t Size, TDib& Image, TDib& Mask, std::size_t* Used = nullptr);
// Encodes a picture and its mask as an icon file with one image (see
// TIcon::SaveToStream).  Raises EArgumentError for an empty picture or a
// mask of another size.
std::vector<uint8_t> EncodeIcon(const TDib& Image, const TDib& Mask);

// True when the bytes start like an icon file (reserved 0, type 1, at
// least one image).
bool IsIconSignature(const void* Data, std::size_t Size) noexcept;

}  // namespace qd
