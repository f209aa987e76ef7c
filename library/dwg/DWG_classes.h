#pragma once
// The classes section and the object map of R13 and later drawings: the
// internal type codes of the class-defined object types and the reading of
// both sections into the reader's ClassTypes, ClassNames and ObjectsMap
// (the routines are members of TdwgReader; their bodies are in
// DWG_classes.cpp).
//
// Classes section: the begin sentinel, an RL size S in bytes, then classes
// until S bytes after the size: BS number, BS proxy flags, three texts
// (application, C++ class and DXF name), B zombie flag, BS item class id
// (498 entity, 499 object) and from R2004 on a BL instance count and four
// BS.  Class numbers from 500 on are the type codes of class-defined
// objects; ClassTypes[number - 500] holds the internal code of the class's
// DXF name.
//
// Object map: blocks of a big-endian 2-byte size L counting itself and the
// pairs, pairs of an MC handle delta and a signed MC offset delta (both
// restart at every block), and a 2-byte CRC not counted in L (big-endian
// CRC-16 of the L bytes, seed 0xC0C1).  Writers close a block once its
// pairs pass 2032 bytes, so the pair that passes it is the last.  A block
// with L <= 2 ends the map.  Every record starts with its own handle (after
// its size, type and, R2000 to R2007, its data's bit size) and ends in a
// CRC (RS, seed 0xC0C1, over its size fields and data): the reader checks
// the map's handles against the records' and trusts a record's handle
// where its CRC holds (FileUnderRecordHandles).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/DWG_bits.h"

namespace qd {

// The pair bytes after which a writer closes an object-map block, and the
// most bytes a pair takes (a 64-bit MC handle and a 32-bit signed MC).
inline constexpr int32_t DWGObjectMapBlockMax = 2032;
inline constexpr int32_t DWGObjectMapPairMax = 10 + 5;
// The seed of the CRC of each object-map block.
inline constexpr uint16_t DWGObjectMapCRCSeed = 0xC0C1;

// Internal type code of a class with a fixed meaning.
inline constexpr uint8_t dwgTypeProxyEntity = 83;
// Item class ids of the classes section.
inline constexpr int32_t dwgClassEntity = 498;
inline constexpr int32_t dwgClassObject = 499;
// First class number of a class-defined type.
inline constexpr int32_t dwgFirstClassNumber = 500;

// The bounds of one object in the flat stream, as TdwgReader::FrameObject
// finds them at a map offset.
struct TdwgObjectFrame {
  // The object's fields, from after its type (and, R2000 to R2007, after
  // the stored bit size) to the object's end: reads cannot leave the object.
  TdwgCursor Data{};
  // The type code as stored (class numbers not yet mapped).
  int32_t Type = 0;
  // The object's size in bytes, after the size field.
  uint32_t Size = 0;
  // Bit position of the data start (after the size field; R2010 after the
  // handle-stream size) and of the object's end.
  uint64_t Start = 0;
  uint64_t End = 0;
  // From R2000: where the handles begin (R2000, R2004: the stored bit size;
  // R2007 and later: the end of the data stream).  0 before.
  uint64_t HandleStart = 0;
};

// The DXF name of a fixed DWG object type code (0 to 82: "CIRCLE" for 18,
// "LAYER" for 51, ...); empty for other codes.
std::string_view DWGFixedTypeName(int32_t Code) noexcept;

// Internal type code of a class's DXF name (upper case, compared exactly);
// 0 when the name has no reader.
uint8_t DWGClassTypeByName(std::string_view DXFName) noexcept;

// A handle as a load note names it, "$1F"; handles as a note lists them:
// "$1F, $2A", the first eight, then "and 3 more".
std::string DWGHandleText(uint64_t Handle);
std::string DWGHandleList(const std::vector<uint64_t>& Handles);

}  // namespace qd
