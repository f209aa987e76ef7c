#pragma once
// Checking a written R13 to R2000 drawing the strict way: every CRC the
// format keeps is recomputed (file header, header variables, classes, each
// object-map chunk, each object the map names, second file header) and
// every sentinel compared.  Normal loads stay lenient; this is the test's
// own reading.
//
// TdwgPlainReader is a field visitor over a bare cursor for the
// declarations of the sections no object reader reads (AuxHeader, free
// space, second header).

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/DWG_bits.h"
#include "dwg/DWG_entity.h"

namespace qd::test {

class TdwgPlainReader {
public:
  static constexpr bool Reading = true;
  explicit TdwgPlainReader(TdwgCursor& AC) noexcept : C(AC) {}
  TqdDWGVersion Version() const noexcept { return acR2000; }

  template <class T>
  void RC(T& V) { V = T(ReadRC(C)); }
  template <class T>
  void RS(T& V) { V = T(uint16_t(ReadRS(C))); }
  template <class T>
  void RL(T& V) { V = T(ReadRL(C)); }
  template <class T>
  void BS(T& V) { V = T(ReadBS(C)); }
  template <class T>
  void BL(T& V) { V = T(ReadBL(C)); }
  // The second header's handle record: count, index (checked), bytes.
  void SplitHandle(uint8_t Index, uint64_t& V);

  std::vector<std::string> Problems;

private:
  TdwgCursor& C;
};

// The problems found in File (empty: every CRC and sentinel holds).
std::vector<std::string> VerifyDWGFile(const std::vector<uint8_t>& File);

// The entity Handle of R's object map (R13 to R2000) read up to and
// including its common handles, as the loader reads it: E (the object's reader for the read)
// takes its handle, extended data and sizes; the returned cursor stands
// after the common handles.  A damaged record raises EReadError.
TdwgCursor DecodeEntityLinks(TdwgReader& R, TdwgEntity& E, uint64_t Handle, TdwgEntityCommon& Common,
                             TdwgEntityHandles& Handles);

// The problems of the entity lists of File (R13 to R2000, read by our
// reader): each block record's first entity and the next links visit its
// entities in order, each naming the one before it and its owner (the
// record, or model or paper space by its mode, the record of the first
// or second layout), the last one is the record's last, no entity is
// visited twice, and every entity that names a block record or a space
// as its owner is visited.  Also: each reference of an entity's common
// handles (owner, neighbours, layer, line type) names a mapped object.
std::vector<std::string> VerifyDWGEntityLists(const std::vector<uint8_t>& File);

// One object of a written file as the map and its bytes give it: handle,
// type, and the references of its handle stream (code, absolute handle).
struct TDWGObjectInfo {
  uint64_t Handle = 0;
  int64_t Offset = -1;  // of its size prefix in the file
  uint16_t Type = 0;
  std::vector<std::pair<uint8_t, uint64_t>> Refs;
};

// Every object the map of File (R13 to R2000) names, in handle order.
std::vector<TDWGObjectInfo> ReadDWGObjects(const std::vector<uint8_t>& File);

// The problems of the objects of File: handles unique and below the
// second header's HANDSEED, each map entry starts an object carrying the
// entry's handle, each non-zero reference names a mapped object, each
// table control lists (code 2) objects of its record type and every such
// object once.
std::vector<std::string> VerifyDWGObjects(const std::vector<uint8_t>& File);

// File written to Path, then GDAL's "ogrinfo -ro <Options> Path" run on
// it: its output (standard error included); Status its exit status when
// given (-1 when it could not run).
std::string OgrinfoOf(const std::string& Path, const std::vector<uint8_t>& File, const std::string& Options,
                      int* Status = nullptr);

// Locator N of the file header: address and size.
struct TLocatorAt {
  uint32_t Address;
  uint32_t Size;
};
TLocatorAt LocatorOf(const std::vector<uint8_t>& File, int N);

}  // namespace qd::test
