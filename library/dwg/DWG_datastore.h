#pragma once
// The segmented data store of R2013 drawings: the section that keeps the
// ACIS data of solids (and some images) outside their entity records.
// TqdSegmentedFile holds the section's bytes once, reads its segment index,
// data index, data records and blob segments, and answers which record
// belongs to an entity handle and where its bytes are.  Entries point into
// the store's own bytes and are valid while the store lives.
//
// All numbers are little-endian; offsets count from the section's start.
// Every offset, size and count read is checked against the section: a
// record whose bytes do not lie in its segment and the section keeps no
// data, and a count the section cannot hold reads no entries.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace qd {

class TqdDXFConverter;

// The store's errors, with their message only.
QD_DECLARE_EXCEPTION(TqdDataSegFileError, Exception);

inline constexpr const char* sDataSegNotInitialized = "Data segment file in not initialized";
inline constexpr const char* sDataSegHeaderError = "Indexes header read error";
inline constexpr const char* sDataSegIndexInvalid = "Segment index is invalid";

// Segment kinds by the segment's name.
enum TqdSegmentKind : uint8_t {
  skUnknown = 0,
  skSegIdx = 1,
  skDatIdx = 2,
  skData = 3,
  skSchIdx = 4,
  skSchDat = 5,
  skBlob = 6,
  skPrvSav = 7,
  skFreeSp = 8,
};

// Kinds of a record's bytes.
inline constexpr int32_t dsKindOther = 0;
inline constexpr int32_t dsKindACIS = 1;
inline constexpr int32_t dsKindPNG = 3;

// The 56-byte store header.
struct TqdDSHeader {
  uint8_t Bytes[56];
  int64_t SegIdxOffset;
  int32_t SegIdxCount;
  int32_t DatIdxSegment;
};

// The 48-byte header at the start of every segment.
struct TqdDSSegmentHeader {
  uint8_t Signature[2];
  char Name[6];
  uint32_t DataSize;
  uint32_t EntryCount;
  uint32_t DataStart;
};

struct TqdSegIdxEntry {
  int64_t Offset;
  uint32_t Size;
  uint8_t Kind;
};

struct TqdDatIdxEntry {
  int32_t Segment;
  int32_t RecordOffset;
};

struct TqdDatSegEntry {
  uint32_t Word;
  uint64_t Handle;
  int32_t LocalOffset;
  const uint8_t* Data;
  int32_t Size;
  int32_t Kind;
  int32_t BlobIndex;
};

struct TqdBlobEntryRef {
  uint8_t Bytes[32];
  // The first Int32 of the reference.
  int32_t GetSize() const noexcept;
};

// A list of fixed-size records: the index is checked.
template <class T>
class TqdDSEntriesList {
public:
  void Clear() noexcept { Items.clear(); }
  int32_t GetCount() const noexcept { return int32_t(Items.size()); }
  // Raises sDataSegIndexInvalid when I is negative or not below the count.
  void CheckIndex(int32_t I) const {
    if (I < 0 || I >= GetCount()) throw TqdDataSegFileError(sDataSegIndexInvalid);
  }
  T* GetEntryPtr(int32_t I) {
    CheckIndex(I);
    return &Items[std::size_t(I)];
  }
  const T* GetEntryPtr(int32_t I) const {
    CheckIndex(I);
    return &Items[std::size_t(I)];
  }
  std::vector<T> Items;
};

// A list read from one segment: its header and where it was read.
template <class T>
class TqdDSEntriesListWithFileSegment : public TqdDSEntriesList<T> {
public:
  void Clear() noexcept {
    TqdDSEntriesList<T>::Clear();
    Header = TqdDSSegmentHeader{};
    SegmentStart = 0;
  }
  TqdDSSegmentHeader Header{};
  int64_t SegmentStart = 0;
};

using TqdSegIdxEntriesList = TqdDSEntriesListWithFileSegment<TqdSegIdxEntry>;
using TqdDatIdxEntriesList = TqdDSEntriesListWithFileSegment<TqdDatIdxEntry>;
using TqdBlobEntryRefList = TqdDSEntriesListWithFileSegment<TqdBlobEntryRef>;
// Data entries, sorted by handle (duplicates kept).
using TqdDatSegEntriesList = TqdDSEntriesListWithFileSegment<TqdDatSegEntry>;

class TqdSegmentedFile {
public:
  // An empty store; its header carries the signature "jard".
  explicit TqdSegmentedFile(TqdDXFConverter* AConverter = nullptr);
  // A store on a copy of the Size bytes at Data.
  TqdSegmentedFile(TqdDXFConverter* AConverter, int64_t Size, const void* Data);

  // Reads the indexes, the records and the blobs; raises TqdDataSegFileError.
  void Load();
  // The index in DataEntries of a record of Handle; -1 when none.
  int32_t IndexOfHandle(uint64_t Handle) const noexcept;
  // A copy of data entry Index; raises sDataSegIndexInvalid outside.
  void GetEntryData(int32_t Index, TqdDatSegEntry& Entry) const;

  TqdDXFConverter* Converter;
  TqdDSHeader Header{};
  TqdSegIdxEntriesList SegIdx;
  TqdDatIdxEntriesList DatIdx;
  TqdDatSegEntriesList DataEntries;
  TqdBlobEntryRefList BlobRefs;
  std::vector<uint8_t> Data;

private:
  // The segment header at Offset into H (List's SegmentStart := Offset).
  template <class TList>
  void ReadSegmentHeader(int64_t Offset, TList& List) const;
  void ReadDataRecord(const TqdDatIdxEntry& E, const TqdSegIdxEntry& S, int32_t& BlobsMet);
  void ReadBlobSegment(const TqdSegIdxEntry& S);
  // N bytes at Offset lie in the section.
  bool InSection(int64_t Offset, int64_t N) const noexcept;
  // Little-endian values at Offset; bytes past the section count as zero.
  uint64_t ReadLE(int64_t Offset, int Bytes) const noexcept;
  // The kind of Size bytes at P.
  static int32_t KindOf(const uint8_t* P, int32_t Size) noexcept;
};

}  // namespace qd
