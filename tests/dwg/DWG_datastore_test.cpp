// The R2013 data store on sections built byte by byte: its indexes,
// records, blobs, messages, and offsets, sizes and counts that point past
// the section.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dwg/DWG_datastore.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {
namespace {

// Offsets of the built store's parts.
constexpr uint32_t SegIdxAt = 64, DatIdxAt = 256, DataAt = 384, SchAt = 896, BlobAt = 960;
constexpr uint32_t DataSegSize = 512;
// Record headers follow the data segment's header; the data area begins at
// 16 x 8 bytes.
constexpr uint32_t RecordsAt = DataAt + 48, DataAreaAt = DataAt + 128;

struct TStore {
  std::vector<uint8_t> B;

  // Writes V little-endian into Bytes bytes at At, growing the buffer first, so fields can be
  // written in any order and a later write past the end leaves zeros in the gap.
  void Put(uint32_t At, uint64_t V, int Bytes) {
    if (B.size() < At + Bytes) B.resize(At + Bytes);
    for (int I = 0; I < Bytes; ++I) B[At + I] = uint8_t(V >> (8 * I));
  }
  void PutBytes(uint32_t At, const std::string& S) {
    if (B.size() < At + S.size()) B.resize(At + S.size());
    std::memcpy(B.data() + At, S.data(), S.size());
  }
  // A segment header; byte 8 holds the segment's number.
  void Segment(uint32_t At, const char* Name, uint8_t Number, uint32_t DataSize, uint32_t Entries,
               uint32_t DataStart) {
    // Bytes 40..47 are filled with 0x55; the Messages test shows that changing the last of them
    // (At + 47) makes the load report a header error.
    Put(At, 0xD5AC, 2);
    PutBytes(At + 2, std::string(Name, 6));
    Put(At + 8, Number, 1);
    Put(At + 16, DataSize, 4);
    Put(At + 24, Entries, 4);
    Put(At + 36, DataStart, 4);
    Put(At + 40, 0x5555555555555555ull, 8);
  }
  // Record headers are 20 bytes apart, matching the data-index offsets 0, 20 and 40 in BuildStore;
  // LocalOffset is counted from the data area.
  void Record(int I, uint64_t Handle, int32_t LocalOffset) {
    const uint32_t At = RecordsAt + 20 * I;
    Put(At, 20, 4);
    Put(At + 4, 0, 4);
    Put(At + 8, Handle, 8);
    Put(At + 16, uint32_t(LocalOffset), 4);
  }
};

// 8 signature bytes plus "pixels", 14 bytes in all, which the store reads back as dsKindPNG.
const std::string PNGBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string ACISBytes = std::string(ACISBinarySignature.begin(), ACISBinarySignature.end()) + "model";

// Segments: 0 none, 1 segidx, 2 datidx, 3 data, 4 schidx, 5 blob01 with two
// blobs.  Records: 0x50 inline PNG, 0x40 blob 0 (ACIS), 0x60 blob 1 (other);
// one data-index entry names segment 0.
TStore BuildStore() {
  TStore S;
  S.PutBytes(0, "jard");
  S.Put(24, SegIdxAt, 4);
  S.Put(32, 6, 4);
  S.Put(40, 2, 4);
  S.Segment(SegIdxAt, "segidx", 1, 0, 6, 0);
  // Each segment-index entry is 12 bytes: an 8-byte offset, then a 4-byte size. The sizes match
  // the gaps between the offsets (64 + 192 = 256, 256 + 128 = 384, and so on); entry 5's size is
  // set at the end.
  const uint32_t Offsets[6] = {0, SegIdxAt, DatIdxAt, DataAt, SchAt, BlobAt};
  const uint32_t Sizes[6] = {0, 192, 128, DataSegSize, 64, 0};
  for (int I = 0; I < 6; ++I) {
    S.Put(SegIdxAt + 48 + 12 * I, Offsets[I], 8);
    S.Put(SegIdxAt + 48 + 12 * I + 8, Sizes[I], 4);
  }
  S.Segment(DatIdxAt, "datidx", 2, 0, 0, 0);
  S.Put(DatIdxAt + 48, 4, 4);
  // Pairs of segment number and offset. Entry 1 names segment 0, which holds no records, so Load
  // keeps 3 of the 4 entries.
  const int32_t Index[4][2] = {{3, 0}, {0, 0}, {3, 20}, {3, 40}};
  for (int I = 0; I < 4; ++I) {
    S.Put(DatIdxAt + 52 + 12 * I + 4, uint32_t(Index[I][0]), 4);
    S.Put(DatIdxAt + 52 + 12 * I + 8, uint32_t(Index[I][1]), 4);
  }
  S.Segment(DataAt, "_data_", 3, 256, 3, 8);
  S.Record(0, 0x50, 0);
  S.Record(1, 0x40, 32);
  S.Record(2, 0x60, 36);
  // The inline record at data-area offset 0: a 4-byte size of 14, then the PNG bytes.
  S.Put(DataAreaAt, PNGBytes.size(), 4);
  S.PutBytes(DataAreaAt + 4, PNGBytes);
  S.Put(DataAreaAt + 32, 0, 4);
  S.Put(DataAreaAt + 36, 0, 4);
  S.Put(DataAt + DataSegSize - 1, 0, 1);
  S.Segment(SchAt, "schidx", 4, 0, 0, 0);
  S.Put(SchAt + 63, 0, 1);
  const std::string Other = "plain bytes";
  S.Segment(BlobAt, "blob01", 5, 0, 2, 0);
  // The two blob sizes sit 32 bytes apart, and the blob bytes begin at BlobAt + 112, one after the
  // other.
  S.Put(BlobAt + 48, ACISBytes.size(), 4);
  S.Put(BlobAt + 80, Other.size(), 4);
  S.PutBytes(BlobAt + 112, ACISBytes);
  S.PutBytes(BlobAt + 112 + uint32_t(ACISBytes.size()), Other);
  // The blob segment's size is only known once its bytes are written, so segment-index entry 5 is
  // patched last.
  S.Put(SegIdxAt + 48 + 12 * 5 + 8, uint32_t(S.B.size()) - BlobAt, 4);
  return S;
}

// Gives a zeroed entry (Data null) for a handle the store lacks, so callers can compare Data with
// nullptr.
TqdDatSegEntry EntryOf(const TqdSegmentedFile& F, uint64_t Handle) {
  TqdDatSegEntry E{};
  const int32_t I = F.IndexOfHandle(Handle);
  if (I >= 0) F.GetEntryData(I, E);
  return E;
}

std::string BytesOf(const TqdDatSegEntry& E) {
  return E.Data != nullptr ? std::string(reinterpret_cast<const char*>(E.Data), std::size_t(E.Size)) : "";
}

TEST(DWGDataStore, RecordsAndBlobs) {
  const TStore S = BuildStore();
  TqdSegmentedFile F(nullptr, int64_t(S.B.size()), S.B.data());
  F.Load();
  ASSERT_EQ(F.SegIdx.GetCount(), 6);
  EXPECT_EQ(F.SegIdx.Items[5].Kind, skBlob);
  EXPECT_EQ(F.SegIdx.Items[3].Kind, skData);
  EXPECT_EQ(F.SegIdx.Items[0].Kind, skUnknown);
  EXPECT_EQ(F.DatIdx.GetCount(), 4);
  // Four data-index entries give three records because the one naming segment 0 is dropped.
  ASSERT_EQ(F.DataEntries.GetCount(), 3);
  // Sorted by handle.
  EXPECT_EQ(F.DataEntries.Items[0].Handle, 0x40u);
  EXPECT_EQ(F.DataEntries.Items[2].Handle, 0x60u);
  const TqdDatSegEntry Png = EntryOf(F, 0x50), Acis = EntryOf(F, 0x40), Other = EntryOf(F, 0x60);
  EXPECT_EQ(BytesOf(Png), PNGBytes);
  EXPECT_EQ(Png.Kind, dsKindPNG);
  EXPECT_EQ(Acis.BlobIndex, 0);
  EXPECT_EQ(BytesOf(Acis), ACISBytes);
  EXPECT_EQ(Acis.Kind, dsKindACIS);
  EXPECT_EQ(Other.BlobIndex, 1);
  EXPECT_EQ(BytesOf(Other), "plain bytes");
  EXPECT_EQ(Other.Kind, dsKindOther);
  // 0x41 lies between stored handles, so the lookup finds nothing.
  EXPECT_EQ(F.IndexOfHandle(0x41), -1);
  TqdDatSegEntry E{};
  // Only entries 0..2 exist, so index 3 throws.
  EXPECT_THROW(F.GetEntryData(3, E), TqdDataSegFileError);
}

void ExpectMessage(const std::vector<uint8_t>& B, const char* Message) {
  TqdSegmentedFile F(nullptr, int64_t(B.size()), B.data());
  try {
    F.Load();
    ADD_FAILURE() << "no error";
  } catch (const TqdDataSegFileError& E) {
    EXPECT_STREQ(E.what(), Message);
  }
}

TEST(DWGDataStore, Messages) {
  ExpectMessage({}, sDataSegNotInitialized);
  TStore S = BuildStore();
  // Changes the last 0x55 filler byte of the segidx header.
  S.Put(SegIdxAt + 47, 0x54, 1);
  ExpectMessage(S.B, sDataSegHeaderError);
  S = BuildStore();
  // Offset 40 holds the data-index segment's number; 6 is past the six entries 0..5.
  S.Put(40, 6, 4);
  ExpectMessage(S.B, sDataSegIndexInvalid);
  // A segment index past the section reads zeros: no padding.
  S = BuildStore();
  S.Put(24, 0xFFFFFF00u, 4);
  ExpectMessage(S.B, sDataSegHeaderError);
}

// Offsets, sizes and counts that leave the section or the segment give no
// data (or no entries), never bytes from elsewhere.
TEST(DWGDataStore, ValuesPastTheSectionGiveNoData) {
  struct TCase {
    const char* Name;
    std::function<void(TStore&)> Change;
    int32_t Entries;
    uint64_t Handle;  // the entry that keeps no data
  };
  // Each change must not make Load throw. Most cases keep the entry count and give the named
  // handle no data. A bad data-index offset drops one entry (2 left), and a huge index count drops
  // them all (0 left).
  const TCase Cases[] = {
      {"record size past the segment", [](TStore& S) {
         // With the data size raised to 0x10000, a 390-byte record starting 4 bytes into the data
         // area (at 132 of the 512-byte segment) runs past the segment's end.
         S.Put(DataAt + 16, 0x10000, 4);
         S.Put(DataAreaAt, 390, 4);
       }, 3, 0x50},
      {"record size above the data size", [](TStore& S) { S.Put(DataAreaAt, 300, 4); }, 3, 0x50},
      {"local offset past the section", [](TStore& S) { S.Put(RecordsAt + 16, 0x7FFFFFF0, 4); }, 3, 0x50},
      {"negative local offset", [](TStore& S) { S.Put(RecordsAt + 16, uint32_t(-4096), 4); }, 3, 0x50},
      {"data start past the section", [](TStore& S) { S.Put(DataAt + 36, 0x10000000, 4); }, 3, 0x50},
      {"blob size past the section", [](TStore& S) { S.Put(BlobAt + 48, 0x7FFFFFFF, 4); }, 3, 0x40},
      {"negative blob size", [](TStore& S) { S.Put(BlobAt + 48, uint32_t(-5), 4); }, 3, 0x40},
      {"blob references past the segment", [](TStore& S) { S.Put(BlobAt + 24, 0x1000000, 4); }, 3, 0x40},
      {"record offset past the section", [](TStore& S) { S.Put(DatIdxAt + 52 + 8, 0x7FFFFFF0, 4); }, 2, 0x50},
      {"segment index count too large", [](TStore& S) { S.Put(32, 0x7FFFFFFF, 4); }, 0, 0x50},
      {"data index count too large", [](TStore& S) { S.Put(DatIdxAt + 48, 0x10000000, 4); }, 0, 0x50},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TStore S = BuildStore();
    T.Change(S);
    TqdSegmentedFile F(nullptr, int64_t(S.B.size()), S.B.data());
    try {
      F.Load();
    } catch (const TqdDataSegFileError& E) {
      ADD_FAILURE() << E.what();
    }
    EXPECT_EQ(F.DataEntries.GetCount(), T.Entries);
    EXPECT_EQ(EntryOf(F, T.Handle).Data, nullptr);
    // Every entry that still has data must point wholly inside F.Data.
    for (const TqdDatSegEntry& E : F.DataEntries.Items)
      if (E.Data != nullptr) {
        EXPECT_GE(E.Data, F.Data.data());
        EXPECT_LE(E.Data + E.Size, F.Data.data() + F.Data.size());
      }
  }
}

}  // namespace
}  // namespace qd
