#pragma once
// Embedded objects: what the library needs of a storage holding an OLE
// object, without an object server.
//
// An embedded object keeps cached pictures of itself ("presentations") in
// streams of its storage: "\2OlePres000" .. "\2OlePres999" for cached views
// and "CONTENTS" for static pictures.  Each holds a presentation record:
//
//   clipboard format   uint32 marker: 0 none; 0xFFFFFFFF or 0xFFFFFFFE
//                      followed by a uint32 standard format; any other
//                      value is the length of a format name that follows
//   target device      uint32 size (4 = none, else 4 + the bytes that follow)
//   aspect, index      uint32 each (1 = content, -1 = all)
//   advise flags       uint32
//   reserved           uint32
//   width, height      uint32 each, in 0.01 mm
//   data size, data    uint32, then the bytes: a packed device-independent
//                      bitmap (format 8), an enhanced metafile (format 14)
//                      or a Windows metafile (format 3)
//
// TOleObject "loads" an object by finding the first presentation it can
// show (content aspect first), and "draws" it by playing that picture into
// a rectangle: bitmaps are stretched, metafiles played (a Windows metafile
// as its enhanced form).  An object without such a presentation whose
// "\1Ole10Native" stream (a 32-bit size, then the object's native data)
// holds a BMP file, as a paint program's "Bitmap Image" does, shows that
// bitmap, its extent the bitmap's size on the screen.  Anything else loads
// as no object.
//
// MakeStaticOleObject builds the storage of a static object showing one
// picture: the root's class is the static picture class of the format, and
// the streams "\1Ole" (embedded-object header), "\1CompObj" (user type and
// clipboard format) and "CONTENTS" (the presentation record) hold it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"
#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Metafile.h"

namespace qd {

// Standard clipboard formats.
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_METAFILEPICT = 3;
inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_ENHMETAFILE = 14;

// Views of an object.
inline constexpr uint32_t DVASPECT_CONTENT = 1;
inline constexpr uint32_t DVASPECT_THUMBNAIL = 2;
inline constexpr uint32_t DVASPECT_ICON = 4;
inline constexpr uint32_t DVASPECT_DOCPRINT = 8;

// Result codes of TOleObject::GetExtent.
inline constexpr int32_t OLE_S_OK = 0;
inline constexpr int32_t OLE_E_BLANK = int32_t(0x80040007u);

// Classes of static pictures (root storage class of a static object).
TClsid ClsidStaticMetafile();   // {00000315-0000-0000-C000-000000000046}
TClsid ClsidStaticDib();        // {00000316-0000-0000-C000-000000000046}
TClsid ClsidStaticEnhMetafile();  // {00000319-0000-0000-C000-000000000046}

// One presentation record.
struct TOlePresentation {
  uint32_t Format = 0;       // standard clipboard format; 0 for a named one
  std::string FormatName;    // the name of a registered format
  uint32_t Aspect = DVASPECT_CONTENT;
  int32_t Index = -1;
  uint32_t AdviseFlags = 0;
  uint32_t Width = 0;        // 0.01 mm
  uint32_t Height = 0;
  std::vector<uint8_t> Data;
};

// Reads a presentation record; raises EReadError when a field does not fit
// the bytes.  Bytes after the data are ignored.
TOlePresentation ReadOlePresentation(const std::vector<uint8_t>& Bytes);
// The record's bytes (a standard format, no target device).
std::vector<uint8_t> WriteOlePresentation(const TOlePresentation& P);

// A packed device-independent bitmap (information header, masks, colour
// table, pixels) read into a bitmap; checked as BMP files are (EReadError).
TDib ReadPackedDib(const std::vector<uint8_t>& Bytes);
// A bitmap as a packed device-independent bitmap.
std::vector<uint8_t> WritePackedDib(const TDib& Dib);

// A loaded embedded object: one picture and its extent.
class TOleObject {
public:
  // The object of a storage, or nullptr when it holds no presentation that
  // can be shown.  Malformed presentation streams are passed over.
  static std::unique_ptr<TOleObject> Load(const TStorageElement& Storage);
  // The object stored in the bytes of a compound file, or nullptr when the
  // bytes are not a well-formed compound file or hold no usable object.
  static std::unique_ptr<TOleObject> LoadFromBytes(const uint8_t* Data, std::size_t Size);
  static std::unique_ptr<TOleObject> LoadFromBytes(const std::string& Data) {
    return LoadFromBytes(reinterpret_cast<const uint8_t*>(Data.data()), Data.size());
  }

  // The extent of the view Aspect in 0.01 mm: OLE_S_OK with Width and
  // Height set, or OLE_E_BLANK when the object has no such view or its
  // extent is not stored (zero or beyond the integer range).
  int32_t GetExtent(uint32_t Aspect, int32_t& Width, int32_t& Height) const noexcept;
  // Plays the picture of the view Aspect into R (logical coordinates of
  // DC): a bitmap stretched pixel by pixel, an enhanced metafile played.
  // False (nothing drawn) for another aspect or an empty rectangle.  The
  // context's state is kept.  A metafile that turns out malformed raises
  // EReadError from its player after drawing what came before.
  bool Draw(TDeviceContext& DC, const TRect& R, uint32_t Aspect) const;

  // CF_DIB or CF_ENHMETAFILE.
  uint32_t GetFormat() const noexcept { return Format; }
  uint32_t GetAspect() const noexcept { return Aspect; }
  // The picture: the bitmap (CF_DIB) or the metafile (CF_ENHMETAFILE).
  const TDib& GetDib() const noexcept { return Dib; }
  const TMetafile* GetMetafile() const noexcept { return Metafile.get(); }

private:
  TOleObject() = default;
  bool TryPresentation(const std::vector<uint8_t>& Bytes);
  bool TryNativeBitmap(const std::vector<uint8_t>& Bytes);

  uint32_t Format = 0;
  uint32_t Aspect = DVASPECT_CONTENT;
  uint32_t Width = 0;
  uint32_t Height = 0;
  TDib Dib;
  std::unique_ptr<TMetafile> Metafile;
};

// The compound-file bytes of a static object showing a bitmap (stored as a
// device-independent bitmap, format CF_DIB) or an enhanced metafile (format
// CF_ENHMETAFILE), with the extent given in 0.01 mm.  Raises EArgumentError
// for an empty picture or a negative extent.
std::vector<uint8_t> MakeStaticOleObject(const TDib& Dib, int32_t Width, int32_t Height);
std::vector<uint8_t> MakeStaticOleObject(const TMetafile& Metafile, int32_t Width, int32_t Height);

}  // namespace qd
