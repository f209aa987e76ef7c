#pragma once
// TMetafile: a graphic holding an enhanced metafile as its bytes.
//
// An enhanced metafile is a sequence of records, each starting with its type
// and its byte size (a multiple of 4).  The first record is the header
// (type 1): the picture's bounds in device pixels and its frame in 0.01 mm
// (both inclusive), the signature " EMF", the version 0x10000, the size of
// the whole metafile in bytes, the number of records and of object handles,
// an optional UTF-16 description, the palette size, and the reference
// device's size in pixels and in millimetres; later versions append the
// pixel-format descriptor's place, an OpenGL flag and the device size in
// micrometres.
//
// The metafile is loaded and saved as its bytes, after its header has been
// checked against them (see ReadEnhMetaHeader).  Its size in pixels comes
// from the frame and the reference device.
//
// Playing a metafile (drawing its records) is not implemented yet: Draw
// draws nothing.  Until it is, a metafile drawn into a bitmap (for example
// by GraphicToBitmap) leaves the bitmap as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace qd {

inline constexpr uint32_t EMR_HEADER = 1;
inline constexpr uint32_t EMR_EOF = 14;
inline constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;  // " EMF"
inline constexpr uint32_t ENHMETA_VERSION = 0x10000;

// The records' fields fall on their natural alignment, so the structs need
// no packing (which would make references to their fields misaligned); the
// layout is fixed by the assertions below.
struct TRectL {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
struct TSizeL {
  int32_t cx;
  int32_t cy;
};
// The header record with both extensions; a file's header may end after
// szlMillimeters (88 bytes) or after bOpenGL (100 bytes).  Fields a file
// does not have are 0.
struct TEnhMetaHeader {
  uint32_t iType;           // EMR_HEADER
  uint32_t nSize;           // bytes of this record
  TRectL rclBounds;         // picture bounds in device pixels, inclusive
  TRectL rclFrame;          // picture frame in 0.01 mm, inclusive
  uint32_t dSignature;      // ENHMETA_SIGNATURE
  uint32_t nVersion;        // ENHMETA_VERSION
  uint32_t nBytes;          // bytes of the whole metafile
  uint32_t nRecords;        // records of the whole metafile
  uint16_t nHandles;        // object-table entries (entry 0 reserved)
  uint16_t sReserved;
  uint32_t nDescription;    // UTF-16 characters of the description (0: none)
  uint32_t offDescription;  // offset of the description in this record
  uint32_t nPalEntries;     // entries of the palette in the end record
  TSizeL szlDevice;         // reference device size in pixels
  TSizeL szlMillimeters;    // reference device size in millimetres
  uint32_t cbPixelFormat;   // first extension
  uint32_t offPixelFormat;
  uint32_t bOpenGL;
  TSizeL szlMicrometers;    // second extension
};
static_assert(sizeof(TRectL) == 16);
static_assert(sizeof(TSizeL) == 8);
static_assert(sizeof(TEnhMetaHeader) == 108);
static_assert(offsetof(TEnhMetaHeader, dSignature) == 40 && offsetof(TEnhMetaHeader, nHandles) == 56 &&
              offsetof(TEnhMetaHeader, nDescription) == 60 && offsetof(TEnhMetaHeader, szlDevice) == 72 &&
              offsetof(TEnhMetaHeader, cbPixelFormat) == 88 && offsetof(TEnhMetaHeader, szlMicrometers) == 100);

// Bytes of the header record without extensions, and with the first and
// with both extensions.
inline constexpr uint32_t EnhMetaHeaderBaseSize = 88;
inline constexpr uint32_t EnhMetaHeaderExt1Size = 100;
inline constexpr uint32_t EnhMetaHeaderExt2Size = 108;

// Reads and checks the header record at the start of Data, Size bytes of
// which are available (Size may exceed the metafile; the header's nBytes
// tells how many belong to it).  Checks: record type 1; a record size of at
// least 88 bytes, a multiple of 4, within the metafile; the signature and
// the version; a total size (nBytes) of at least the record size, a
// multiple of 4 and no more than Size; a record count of at least 1 and no
// more than the total size allows (8 bytes each); at least one handle; a
// description and a pixel-format descriptor that lie inside the record; a
// palette that fits the metafile; a positive reference-device size in
// pixels and millimetres.  Extensions count only where the record has room
// for them before its description.  Raises EReadError naming the fault.
TEnhMetaHeader ReadEnhMetaHeader(const uint8_t* Data, std::size_t Size);

// True when the bytes start with a header record carrying the signature.
bool IsEnhMetafileSignature(const void* Data, std::size_t Size) noexcept;

class TMetafile : public TGraphic {
  QD_CLASS(TMetafile)
public:
  // An empty metafile.
  TMetafile();
  ~TMetafile() override;

  // From a TMetafile: a copy of its bytes and sizes; nullptr empties the
  // metafile; anything else as TGraphic::Assign.
  void Assign(const TObject* Source) override;
  // Playing records is not implemented: draws nothing.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  // The size in pixels of the reference device (the header's, the virtual
  // screen's for an empty metafile): MMWidth x pixels / (millimetres x 100),
  // rounded.
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // Set MMWidth / MMHeight so that the size in pixels becomes Value.
  // Negative values raise EArgumentError.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // Reads an enhanced metafile from the stream's position: the header is
  // checked (ReadEnhMetaHeader), then nBytes bytes are read; the stream is
  // left after them.  A bad header raises EReadError and leaves the
  // metafile unchanged.
  void LoadFromStream(TStream& Stream) override;
  // Writes the bytes as loaded (nothing for an empty metafile).
  void SaveToStream(TStream& Stream) const override;

  // The picture's size in 0.01 mm: the frame's width and height after
  // loading (|right - left|, |bottom - top|); settable.  Negative values raise
  // EArgumentError.
  int32_t GetMMWidth() const noexcept { return MMWidth; }
  int32_t GetMMHeight() const noexcept { return MMHeight; }
  void SetMMWidth(int32_t Value);
  void SetMMHeight(int32_t Value);

  // The header (all zero for an empty metafile).
  const TEnhMetaHeader& GetHeader() const noexcept { return Header; }
  // The metafile's size in bytes as its header states it (0 when empty).
  uint32_t GetSizeInBytes() const noexcept { return Header.nBytes; }
  // The description stored in the header (empty when none).
  std::u16string GetDescription() const;
  // The metafile's bytes.
  const std::vector<uint8_t>& GetData() const noexcept { return Data; }
  // Replaces the metafile by the bytes given (checked as by LoadFromStream;
  // bytes after nBytes are not kept).
  void SetData(const uint8_t* Bytes, std::size_t Size);
  // Empties the metafile.
  void Clear();
  // Always true: the class holds enhanced metafiles only.
  bool GetEnhanced() const noexcept { return true; }

private:
  // The reference device along one axis: Pixels over HundredthsMM.
  void Reference(bool Horizontal, int64_t& Pixels, int64_t& HundredthsMM) const;

  std::vector<uint8_t> Data;
  TEnhMetaHeader Header{};
  int32_t MMWidth = 0;
  int32_t MMHeight = 0;
};

}  // namespace qd
