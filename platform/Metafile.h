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
// Draw plays the records onto any device context (Metafile_play.cpp), and
// TMetafileCanvas (platform/MetafileCanvas.h) records drawing into a
// metafile.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace qd {

// Record types (the values the format stores).
inline constexpr uint32_t EMR_HEADER = 1;
inline constexpr uint32_t EMR_POLYBEZIER = 2;
inline constexpr uint32_t EMR_POLYGON = 3;
inline constexpr uint32_t EMR_POLYLINE = 4;
inline constexpr uint32_t EMR_POLYBEZIERTO = 5;
inline constexpr uint32_t EMR_POLYLINETO = 6;
inline constexpr uint32_t EMR_POLYPOLYLINE = 7;
inline constexpr uint32_t EMR_POLYPOLYGON = 8;
inline constexpr uint32_t EMR_SETWINDOWEXTEX = 9;
inline constexpr uint32_t EMR_SETWINDOWORGEX = 10;
inline constexpr uint32_t EMR_SETVIEWPORTEXTEX = 11;
inline constexpr uint32_t EMR_SETVIEWPORTORGEX = 12;
inline constexpr uint32_t EMR_SETBRUSHORGEX = 13;
inline constexpr uint32_t EMR_EOF = 14;
inline constexpr uint32_t EMR_SETPIXELV = 15;
inline constexpr uint32_t EMR_SETMAPMODE = 17;
inline constexpr uint32_t EMR_SETBKMODE = 18;
inline constexpr uint32_t EMR_SETPOLYFILLMODE = 19;
inline constexpr uint32_t EMR_SETROP2 = 20;
inline constexpr uint32_t EMR_SETSTRETCHBLTMODE = 21;
inline constexpr uint32_t EMR_SETTEXTALIGN = 22;
inline constexpr uint32_t EMR_SETTEXTCOLOR = 24;
inline constexpr uint32_t EMR_SETBKCOLOR = 25;
inline constexpr uint32_t EMR_OFFSETCLIPRGN = 26;
inline constexpr uint32_t EMR_MOVETOEX = 27;
inline constexpr uint32_t EMR_EXCLUDECLIPRECT = 29;
inline constexpr uint32_t EMR_INTERSECTCLIPRECT = 30;
inline constexpr uint32_t EMR_SCALEVIEWPORTEXTEX = 31;
inline constexpr uint32_t EMR_SCALEWINDOWEXTEX = 32;
inline constexpr uint32_t EMR_SAVEDC = 33;
inline constexpr uint32_t EMR_RESTOREDC = 34;
inline constexpr uint32_t EMR_SETWORLDTRANSFORM = 35;
inline constexpr uint32_t EMR_MODIFYWORLDTRANSFORM = 36;
inline constexpr uint32_t EMR_SELECTOBJECT = 37;
inline constexpr uint32_t EMR_CREATEPEN = 38;
inline constexpr uint32_t EMR_CREATEBRUSHINDIRECT = 39;
inline constexpr uint32_t EMR_DELETEOBJECT = 40;
inline constexpr uint32_t EMR_ANGLEARC = 41;
inline constexpr uint32_t EMR_ELLIPSE = 42;
inline constexpr uint32_t EMR_RECTANGLE = 43;
inline constexpr uint32_t EMR_ROUNDRECT = 44;
inline constexpr uint32_t EMR_ARC = 45;
inline constexpr uint32_t EMR_CHORD = 46;
inline constexpr uint32_t EMR_PIE = 47;
inline constexpr uint32_t EMR_LINETO = 54;
inline constexpr uint32_t EMR_ARCTO = 55;
inline constexpr uint32_t EMR_SETARCDIRECTION = 57;
inline constexpr uint32_t EMR_BEGINPATH = 59;
inline constexpr uint32_t EMR_ENDPATH = 60;
inline constexpr uint32_t EMR_CLOSEFIGURE = 61;
inline constexpr uint32_t EMR_FILLPATH = 62;
inline constexpr uint32_t EMR_STROKEANDFILLPATH = 63;
inline constexpr uint32_t EMR_STROKEPATH = 64;
inline constexpr uint32_t EMR_SELECTCLIPPATH = 67;
inline constexpr uint32_t EMR_ABORTPATH = 68;
inline constexpr uint32_t EMR_GDICOMMENT = 70;
inline constexpr uint32_t EMR_FILLRGN = 71;
inline constexpr uint32_t EMR_INVERTRGN = 73;
inline constexpr uint32_t EMR_PAINTRGN = 74;
inline constexpr uint32_t EMR_EXTSELECTCLIPRGN = 75;
inline constexpr uint32_t EMR_BITBLT = 76;
inline constexpr uint32_t EMR_STRETCHBLT = 77;
inline constexpr uint32_t EMR_SETDIBITSTODEVICE = 80;
inline constexpr uint32_t EMR_STRETCHDIBITS = 81;
inline constexpr uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
inline constexpr uint32_t EMR_EXTTEXTOUTA = 83;
inline constexpr uint32_t EMR_EXTTEXTOUTW = 84;
inline constexpr uint32_t EMR_POLYBEZIER16 = 85;
inline constexpr uint32_t EMR_POLYGON16 = 86;
inline constexpr uint32_t EMR_POLYLINE16 = 87;
inline constexpr uint32_t EMR_POLYBEZIERTO16 = 88;
inline constexpr uint32_t EMR_POLYLINETO16 = 89;
inline constexpr uint32_t EMR_POLYPOLYLINE16 = 90;
inline constexpr uint32_t EMR_POLYPOLYGON16 = 91;
inline constexpr uint32_t EMR_CREATEMONOBRUSH = 93;
inline constexpr uint32_t EMR_CREATEDIBPATTERNBRUSHPT = 94;
inline constexpr uint32_t EMR_EXTCREATEPEN = 95;
inline constexpr uint32_t EMR_ALPHABLEND = 114;
inline constexpr uint32_t EMR_GRADIENTFILL = 118;

// Arc directions (SETARCDIRECTION) and the text option that makes
// ExtTextOut strings glyph numbers.
inline constexpr uint32_t AD_COUNTERCLOCKWISE = 1;
inline constexpr uint32_t AD_CLOCKWISE = 2;
inline constexpr uint32_t ETO_GLYPH_INDEX = 0x10;

// Stock objects: SELECTOBJECT indexes with the top bit set.
inline constexpr uint32_t ENHMETA_STOCK_OBJECT = 0x80000000u;
inline constexpr uint32_t WHITE_BRUSH = 0;
inline constexpr uint32_t LTGRAY_BRUSH = 1;
inline constexpr uint32_t GRAY_BRUSH = 2;
inline constexpr uint32_t DKGRAY_BRUSH = 3;
inline constexpr uint32_t BLACK_BRUSH = 4;
inline constexpr uint32_t NULL_BRUSH = 5;
inline constexpr uint32_t WHITE_PEN = 6;
inline constexpr uint32_t BLACK_PEN = 7;
inline constexpr uint32_t NULL_PEN = 8;
inline constexpr uint32_t DC_BRUSH = 18;
inline constexpr uint32_t DC_PEN = 19;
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

// One record of an enhanced metafile as the record walk hands it over: its
// bytes, its place, and reads of its fields that are checked against its
// size.  Every read beyond the record raises EReadError with the message
// "Invalid enhanced metafile: record <Index> (type <Type>) at offset
// <Offset>: <what>".
struct TEmfRecord {
  const uint8_t* P;  // the record's Size bytes, its type and size included
  uint32_t Type;
  uint32_t Size;     // a multiple of 4, at least 8, within the metafile
  uint64_t Offset;   // of the record's first byte in the metafile
  uint64_t Index;    // 0 for the header, then counting on

  // Raises EReadError naming the record, What after it.
  [[noreturn]] void Fail(const std::string& What) const;
  // Raises unless the record has at least Bytes bytes.
  void Need(uint64_t Bytes) const;
  // Raises unless Bytes bytes at Off (at least 8: after type and size) lie
  // inside the record; What names them in the message.
  void NeedBlock(uint64_t Off, uint64_t Bytes, const char* What) const;
  // Raises unless Count items of Each bytes at Off lie inside the record
  // (the product is not formed, so no count overflows).
  void NeedItems(uint64_t Off, uint64_t Count, uint64_t Each, const char* What) const;
  // Little-endian fields at byte At, checked.
  uint32_t U32(uint64_t At) const;
  int32_t I32(uint64_t At) const { return static_cast<int32_t>(U32(At)); }
  uint16_t U16(uint64_t At) const;
  int16_t I16(uint64_t At) const { return static_cast<int16_t>(U16(At)); }
  uint8_t U8(uint64_t At) const;
  float F32(uint64_t At) const;
};

// Called with each record in turn.
using TEmfRecordVisitor = std::function<void(const TEmfRecord&)>;

// The record walk: checks the header (ReadEnhMetaHeader) and visits every
// record from the header (index 0) to the end record (type 14, visited
// too; bytes after it are not walked) in file order.  A record whose size
// is not a multiple of 4 of at least 8 bytes, or that runs past the
// metafile's nBytes, raises EReadError naming its index, type and offset
// before it is visited (the records before it were visited).  A metafile
// without an end record ends at nBytes.  What Visit raises passes through.
void WalkEnhMetafile(const uint8_t* Data, std::size_t Size, const TEmfRecordVisitor& Visit);

// True when the bytes start like a Windows metafile (the 16-bit format):
// the placeable header's key 0x9AC6CDD7, or a header of type 1 or 2, nine
// words long, of version 0x100 or 0x300.
bool IsWindowsMetafileSignature(const void* Data, std::size_t Size) noexcept;

// Converts a Windows metafile, with or without its placeable header, into
// the bytes of an enhanced metafile (see Metafile_wmf.cpp for how).  Used,
// when given, receives the number of bytes the Windows metafile occupies.
// Every size, count and offset is checked: a bad file raises EReadError
// naming the record (index, function and offset) or the header field; the
// result is limited to MaxImageBytes.
std::vector<uint8_t> ConvertWindowsMetafile(const uint8_t* Data, std::size_t Size, std::size_t* Used = nullptr);

class TMetafile : public TGraphic {
  QD_CLASS(TMetafile)
public:
  // An empty metafile.
  TMetafile();
  ~TMetafile() override;

  // From a TMetafile: a copy of its bytes and sizes; nullptr empties the
  // metafile; anything else as TGraphic::Assign.
  void Assign(const TObject* Source) override;
  // Plays the records onto DC, the frame mapped onto R (logical
  // coordinates of DC; a negative width or height mirrors).  The context
  // starts from the default state (black one-pixel pen, white brush,
  // opaque white background, alternate fill) and gets its own state back
  // afterwards, also when an exception passes; the metafile's clipping
  // only narrows the context's clip.  Recorded device pixels map onto R by
  // the frame's size in pixels; drawing in the metafile's own coordinates
  // goes through its mapping mode, window and viewport origins and
  // extents and world transform.  Played: state and object records (pens,
  // brushes, stock objects, selection and deletion, modes, colours, mix
  // modes, origins, extents, world transforms, SaveDC/RestoreDC), clipping
  // (rectangles, regions, offsets), points, lines, poly-lines, polygons and
  // Bezier curves in their 16- and 32-bit forms, rectangles, rounded
  // rectangles (square), ellipses, arcs, chords and pies in the arc
  // direction set (as seen on the recording device, so that a mapping
  // that mirrors turns it round), region fills, gradient fills
  // (rectangles and triangles; turned rectangles as triangles), paths,
  // and bitmaps (BitBlt, StretchBlt, StretchDIBits, SetDIBitsToDevice,
  // AlphaBlend; uncompressed bitmaps, and JPEG and PNG files, which a
  // record whose file does not decode leaves undrawn), fonts and text
  // (ExtTextOut in UTF-16 and 8-bit form, the latter in code page 1252,
  // and with glyph numbers of the
  // font, drawn by the platform's text output with the font scaled to the
  // target).  Records of other types (palettes, comments) are skipped.
  // Glyph numbers are the numbers of the face that serves the font here,
  // which for a substituted face are not those of the face the metafile
  // was recorded with.  To keep the work
  // of one record bounded, pens and fonts are limited to 4096 target
  // pixels, and ellipses and arcs whose outline the context would trace in
  // too many points (large ones, wide pens) are drawn as polygons and
  // poly-lines of fewer points.  The bytes are
  // untrusted: a record whose size, count or offset does not fit raises
  // EReadError naming it, after the records before it were drawn; values
  // that a device would refuse (unknown modes, a RestoreDC beyond the saved
  // states, an object index outside the table) skip their record.  Saved
  // states are limited to 65536 levels and, as each copies the clip, to
  // 2^21 clip rectangles in all; beyond that the SaveDC record raises.
  // Bezier curves are handed to the context's PolyBezier (flattened at the
  // target's scale) outside paths.  The records are read through
  // WalkEnhMetafile.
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
  // left after them.  A Windows metafile (IsWindowsMetafileSignature) is
  // read whole and held as its enhanced form (ConvertWindowsMetafile); the
  // stream is left after it.  A bad file raises EReadError and leaves the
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
  // The record walk over the bytes held (nothing for an empty metafile);
  // see WalkEnhMetafile.
  void WalkRecords(const TEmfRecordVisitor& Visit) const;
  // Empties the metafile.
  void Clear();
  // Always true: the class holds enhanced metafiles only (Windows
  // metafiles are converted when loaded).
  bool GetEnhanced() const noexcept { return true; }

private:
  // Reads a Windows metafile of up to Available bytes at Base and holds
  // its enhanced form.
  void LoadWindowsMetafile(TStream& Stream, int64_t Base, int64_t Available);
  // The reference device along one axis: Pixels over HundredthsMM.
  void Reference(bool Horizontal, int64_t& Pixels, int64_t& HundredthsMM) const;

  std::vector<uint8_t> Data;
  TEnhMetaHeader Header{};
  int32_t MMWidth = 0;
  int32_t MMHeight = 0;
};

}  // namespace qd
