#pragma once
// The reader of R13 to R2013 drawings: the file header and its section
// locators, the bitmap preview, the sections read so far (header variables,
// measurement, template), and the reading of any section into a buffer.
//
// File layout of R13 to R2000 (little-endian): the six-byte version
// identifier, the preview address (RL at 13), the code-page index (RS at
// 19), the number N of section locators (RL at 21), then N locators of nine
// bytes (number RC, address RL, size RL).  R2004 and later files keep the
// same first bytes but put the sections in a container, which is decoded
// into a flat stream of the R2000 layout; until the container readers
// exist such files are refused with an EdwgError naming their version.
//
// Addresses count from the position the source stream had when reading
// began (a drawing may follow other bytes).  Every section, the file header
// and the preview are checked against the data before they are read: a
// section outside it raises EReadError "DWG file header is corrupted"; a
// preview that does not fit is no preview.
//
// Reading order: Read = ReadHeader (which, for the option DWGPreviewOnly,
// looks for the bitmap preview first and stops when it finds one), then
// ReadContents unless a preview was kept.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwg/DWG_bits.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {

class TqdDXFConverter;
class TqdDXFEntity;
class TdwgObject;
struct TdwgObjectFrame;

// Errors of DWG reading: versions, protection, containers.
QD_DECLARE_EXCEPTION(EdwgError, Exception);

// One section locator of the file header.
struct TdwgLocator {
  uint8_t Number;
  uint32_t Address;
  uint32_t Size;
};

// Section locator numbers.
inline constexpr uint8_t dwgLocHeader = 0;
inline constexpr uint8_t dwgLocClasses = 1;
inline constexpr uint8_t dwgLocObjectMap = 2;
inline constexpr uint8_t dwgLocFreeSpace = 3;
inline constexpr uint8_t dwgLocMeasurement = 4;
inline constexpr uint8_t dwgLocTemplate = 5;
inline constexpr uint8_t dwgLocDataStore = 6;

// Bits of the R2004 and later security flags.
inline constexpr uint32_t dwgSecurityEncrypted = 0x01;      // data encrypted by a password
inline constexpr uint32_t dwgSecurityHiddenPreview = 0x02;  // preview and summary encrypted

// The message of a release that has no reader yet.
std::string DWGVersionNotReadMessage(const std::string& ID);

using TdwgProgressEvent = std::function<void(TProgressStage Stage, int32_t Done, int32_t Total)>;

class TdwgReader {
public:
  // Converter: the document filled (borrowed); Stream: the drawing, read
  // from its current position (borrowed).
  TdwgReader(TqdDXFConverter* AConverter, TStream* AStream);
  virtual ~TdwgReader();
  TdwgReader(const TdwgReader&) = delete;
  TdwgReader& operator=(const TdwgReader&) = delete;

  // ReadHeader, then ReadContents unless a preview bitmap was kept.
  void Read();
  // The file header, the preview (preview-only reading), the code page and
  // the sections by their locators.
  virtual void ReadHeader();
  // The bitmap preview: kept as the document's preview bitmap when the
  // section, its BMP entry and the bitmap are sound; otherwise nothing.
  virtual void ReadPreview();
  // The objects; nothing yet.
  virtual void ReadContents();

  // Raises EReadError "DWG file header is corrupted" unless Size bytes at
  // Address lie inside the data; then LoadSectionBuffer.
  void ReadSection(int64_t Address, int64_t Size);
  // Buffer := the Size bytes at Address: a pointer into the decoded stream,
  // or a copy from the source into the reader's own block.
  void LoadSectionBuffer(int64_t Address, int64_t Size);
  // The bytes of data from the reading position on: the decoded stream's,
  // or the source's from its start position.
  int64_t GetDataSize() const noexcept;

  // The header-variables section (locator 0).
  void ReadHeaderVariables(int64_t Address, int64_t Size);
  // MEASUREMENT from the four bytes at Address (before R2004).
  void ReadMeasurement(int64_t Address);
  // The template section (R2007 and later): its description, dropped, and
  // MEASUREMENT.
  void ReadTemplate(int64_t Address, int64_t Size);
  // The classes section (locator 1; DWG_classes.h): ClassTypes and
  // ClassNames.  A section without its sentinel, or whose stored size does
  // not fit, is ignored; a class list that overruns its size raises
  // EReadError.
  void ReadClasses(int64_t Address, int64_t Size);
  // The object map (locator 2; DWG_classes.h) into ObjectsMap, sorted by
  // handle.  A block longer than a writer makes (DWGObjectMapBlockMax and
  // one pair) or running past the
  // section raises EdwgError.  An offset outside the data is kept as
  // dwgBadOffset, so the object of that handle fails when it is loaded.
  void ReadObjectMap(int64_t Address, int64_t Size);
  // ClassTypes[Code - 500] when that entry exists and is not 0; otherwise
  // Code unchanged.
  int32_t ClassTypeToInternal(int32_t Code) const noexcept;
  // The object at Offset of the flat stream: its size (MS), type and the
  // bit sizes that divide it, each checked against the object's bytes.  An
  // offset outside the data, an object passing the data's end, or a stored
  // bit size larger than the object raises EReadError.
  void FrameObject(int64_t Offset, TdwgObjectFrame& Frame) const;
  // The map offset of Handle and its index; 0 and -1 when absent.
  int32_t FindObject(int32_t& Index, uint64_t Handle) const noexcept;

  // ---------------------------------------------------------- services for object readers
  // The document object of Handle; when its map entry holds none yet the
  // object is loaded at once, with Requester as its owner.  nullptr when the
  // handle is not in the map or its object is skipped or failed.
  TqdDXFEntity* ObjectByHandle(TdwgObject* Requester, uint64_t Handle);
  // ObjectByHandle when the object is a T, else nullptr.
  template <class T>
  T* ObjectByHandleAs(TdwgObject* Requester, uint64_t Handle) {
    return dynamic_cast<T*>(ObjectByHandle(Requester, Handle));
  }
  // The next entity of an R13 to R2000 block's chain: set by an entity
  // reader when its owner is asked for, followed by the loader before the
  // map walk goes on.
  uint64_t NextEntityHandle = 0;

  // The R2004 and later file header: maintenance version, preview address,
  // code page, security flags, summary-info and VBA-project addresses.
  void ReadExtendedFileHeader();

  TqdDXFConverter* GetConverter() const noexcept { return Converter; }
  const uint8_t* GetBuffer() const noexcept { return Buffer; }
  // A cursor over the section last read.
  TdwgCursor SectionCursor() const noexcept { return MakeCursor(Buffer, uint64_t(BufferSize)); }
  const std::vector<TdwgLocator>& GetLocators() const noexcept { return Locators; }

  TqdDWGVersion Version = acR2000;
  uint8_t MaintenanceVersion = 6;
  TdwgProgressEvent OnProgress;
  // A header value handed to the image after reading (ISOLINES).
  int32_t HeaderDisplayFlag = 0;
  // File offset of the preview section, from the file header.
  int64_t PreviewAddress = 0;
  // R2004 and later file-header values.
  uint8_t AppVersion = 0;
  uint8_t AppMaintenanceVersion = 0;
  uint32_t SecurityFlags = 0;
  uint32_t SummaryInfoAddress = 0;
  uint32_t VBAProjectAddress = 0;
  // Handles kept from the header variables, turned into names when the
  // objects are loaded.
  uint64_t HandSeed = 0;
  uint64_t CLayerHandle = 0;
  uint64_t TextStyleHandle = 0;
  uint64_t CELTypeHandle = 0;
  uint64_t DimStyleHandle = 0;
  uint64_t CMLStyleHandle = 0;
  uint64_t DimTxStyHandle = 0;
  uint64_t DimLdrBlkHandle = 0;
  uint64_t DimBlkHandle = 0;
  uint64_t DimBlk1Handle = 0;
  uint64_t DimBlk2Handle = 0;

  // Internal type codes by class number - 500 (0: no reader), and class
  // numbers by C++ class name in upper case.
  std::vector<uint8_t> ClassTypes;
  std::unordered_map<std::string, int32_t> ClassNames;
  // Handle, offset and loaded object of every object, sorted by handle.
  TqdObjectsMap ObjectsMap;
  // The offset stored for a map entry whose offset lies outside the data.
  static constexpr int32_t dwgBadOffset = -1;

protected:
  // The UCS and extents block of the header variables (paper space, then
  // model space, into the same destinations).
  void ReadHeaderPointBlock(TdwgCursor& C, TdwgObject& Holder, TFPoint& ExtMin, TFPoint& ExtMax);
  // The dimension variables of R13 and R14 that lie between the point
  // blocks and DIMSCALE.
  void ReadHeaderDimBlockR13(TdwgCursor& C, TdwgObject& Holder);
  // Reads the locators of the file header (after the copy into memory).
  void ReadLocators(uint32_t Count);
  // Calls the reader of each locator, in stored order, once per number.
  void ReadSections();

  TqdDXFConverter* Converter;
  TStream* Source;
  // Position of the drawing's first byte in Source.
  int64_t SourceBase = 0;
  // The flat in-memory stream the sections are read from (the document's
  // copy of the file), and the bytes of it that are drawing data.
  TMemoryStream* DecodedStream = nullptr;
  int64_t DecodedSize = 0;
  // The section last read and its size.
  const uint8_t* Buffer = nullptr;
  int64_t BufferSize = 0;
  // The reader's own block for sections read from the source.
  std::vector<uint8_t> OwnedBuffer;
  std::vector<TdwgLocator> Locators;
};

}  // namespace qd
