#pragma once
// The containers of R2004 and later drawings, decoded into the flat stream
// the reader reads like an R2000 file.
//
// R2004 keeps its sections in LZ-compressed pages listed by a page map and a
// section map, whose places stand in a scrambled header block at 0x80.
// R2007 protects its header and pages with Reed-Solomon codes and uses a
// compression of its own.  R2010 and R2013 use the R2004 pages with checked
// system pages and encrypted data-page heads; R2013 adds the data store.
//
// The flat stream: an 88-byte head of zero bytes with the version
// identifier at 0 and nine-byte locators (number, address, size) at
// 25 + 9 x number, then the sections one after another in locator order:
// Header 0, Classes 1, Handles 2, AcDbObjects 3, SummaryInfo 4, Template 5
// (R2007 and later), the R2013 data store 6.  AcDbObjects follows Handles
// directly: the object map's offsets count from the end of the Handles
// section.
//
// Every count, size, address and page number read from the file is checked
// against the file and the page counts before anything is allocated for it;
// a container that does not hold together raises EdwgError "DWG file header
// is corrupted" (R2007: "Error in DWG 2007 header", or EqdRSCoderError
// "RS decoder error. DWG file is corrupted!" for an uncorrectable header or
// system-page word).  A data page that cannot be read (not listed,
// uncorrectable, badly compressed) is lost: the bytes of an objects-section
// page stay zero at the page's own offset, so only the objects in it fail;
// a lost page of any other section drops that section.  A drawing without
// its object map (Handles) or objects section raises EdwgError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dwg/DWG_reader.h"
#include "platform/Streams.h"

namespace qd {

class TqdRSCoder;
class TqdDWG2007Decompressor;

// The section of a drawing that holds the objects.
inline constexpr uint8_t dwgLocObjects = 3;
// Size of the flat stream's head.
inline constexpr int64_t DWGFlatHeadSize = 88;
// The message of a drawing whose object map or objects section is missing
// or lost.
inline constexpr const char* sDWGObjectSectionMissing = "DWG file has no readable object map or objects section";

// The flat stream: capacity TotalSize + 88, 88 zero bytes with the six
// identifier characters at 0, positioned at its end.  TotalSize must have
// been checked against the file.
std::unique_ptr<TMemoryStream> MakeFlatStream(const std::string& Identifier, int64_t TotalSize);
// Writes locator Number (address: the flat stream's size, size: Size) and
// appends the Size bytes of Data.
void AppendSection(TMemoryStream& Flat, uint8_t Number, const uint8_t* Data, int64_t Size);

// An R2004 system page (page map, section map) at Address of the File:
// its 20-byte head (type, decompressed size, compressed size, compression,
// checksum) and its compressed bytes, decoded into Target (decompressed size
// + 4 bytes, the last four zero).  Sizes the file cannot hold raise
// EdwgError.
void ReadSystemPage(const uint8_t* File, int64_t FileSize, int64_t Address, TMemoryStream& Target);

// An R2007 system page at Address (from 0x480): Reed-Solomon words of the
// t = 8 code holding CompressedSize x CorrectionFactor bytes, of which the
// first CompressedSize are decompressed into Data (UncompressedSize bytes).
void ReadSystemPage2007(const uint8_t* File, int64_t FileSize, uint64_t Address, const TqdRSCoder& Coder,
                        TqdDWG2007Decompressor& Decompressor, uint64_t CorrectionFactor,
                        uint64_t UncompressedSize, uint64_t CompressedSize, std::vector<uint8_t>& Data);
// An R2010 system page of ExpectedType at Address: Direct, its compressed
// bytes follow the head in the file; otherwise they lie within the page's
// Size bytes.  Type, compression and sizes are checked; Target gets the
// decoded bytes + 4 zero bytes, positioned at 0.
void ReadSystemPage2010(TMemoryStream& Target, const uint8_t* File, int64_t FileSize, uint32_t ExpectedType,
                        bool Direct, int64_t Address, int64_t Size);

// The containers.  File is the drawing's bytes from its first byte; the
// returned flat stream belongs to the caller.
std::unique_ptr<TMemoryStream> DecodeDWG2004File(const uint8_t* File, int64_t FileSize,
                                                 TdwgContainerInfo& Info);
std::unique_ptr<TMemoryStream> DecodeDWG2007File(const uint8_t* File, int64_t FileSize,
                                                 TdwgContainerInfo& Info);
// R2010 and R2013 (Version acR2013 adds the data store as locator 6).
std::unique_ptr<TMemoryStream> DecodeDWG2010File(TqdDWGVersion Version, const uint8_t* File,
                                                 int64_t FileSize, TdwgContainerInfo& Info);

// The container decoder of Version (acR2004 and later).
std::unique_ptr<TMemoryStream> DecodeDWGContainer(TqdDWGVersion Version, const uint8_t* File,
                                                  int64_t FileSize, TdwgContainerInfo& Info);

}  // namespace qd
