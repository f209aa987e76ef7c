// Object maps damaged in their bytes: every record starts with its own
// handle, so a map entry naming another handle (a changed handle delta
// shifts every later entry of its block) is filed under the record's own
// handle where the record is sound, and the drawing loads as the undamaged
// file does, with a note saying what was found.  A record whose own handle
// is damaged (its CRC fails) keeps the map's handle; an entry whose record
// another entry holds is not loaded, so no handle names two objects and
// no record is read twice.  The damage is made here, byte by byte, in a
// drawing this project wrote (the fixtures of the shared test data are
// that drawing with a few bytes changed) and in public R13 and R14
// drawings; a block's CRC is left failing or computed again.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "dwg/DWG_classes.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "platform/Streams.h"
#include "foundation/qdFunction_dwg.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"

namespace qd {
namespace {

// A DWG 2000 file this project wrote: 41 entities in 6 blocks, model space
// an insert; its object map is one block of 142 pairs.
std::vector<uint8_t> Undamaged() {
  return test::ReadTestBytes(std::string(QD_SOURCE_DIR) + "/fuzz/corpus/dwg_fuzz/written_shuffled_block_2000.dwg");
}

// The object map as this test reads the file's bytes: per block its file
// position and size L, per pair the file positions of its two MCs.
struct TMapPair {
  std::size_t HandleAt;
  std::size_t OffsetAt;
};
struct TMapBlock {
  std::size_t At;
  uint32_t L;
  std::vector<TMapPair> Pairs;
};

std::size_t SkipMC(const std::vector<uint8_t>& F, std::size_t At) {
  while ((F.at(At) & 0x80) != 0) ++At;
  return At + 1;
}

std::vector<TMapBlock> MapBlocks(const std::vector<uint8_t>& F) {
  std::vector<TMapBlock> R;
  std::size_t At = test::LocatorOf(F, 2).Address;
  for (;;) {
    const uint32_t L = (uint32_t(F.at(At)) << 8) | F.at(At + 1);
    if (L <= 2) break;
    TMapBlock B{At, L, {}};
    for (std::size_t P = At + 2; P < At + L;) {
      const std::size_t OffsetAt = SkipMC(F, P);
      B.Pairs.push_back({P, OffsetAt});
      P = SkipMC(F, OffsetAt);
    }
    R.push_back(B);
    At += L + 2;
  }
  return R;
}

// The block's CRC (big-endian after its L bytes) computed again.
void RenewCRC(std::vector<uint8_t>& F, const TMapBlock& B) {
  const uint16_t CRC = UpdateCRC16(F.data() + B.At, DWGObjectMapCRCSeed, int32_t(B.L));
  F[B.At + B.L] = uint8_t(CRC >> 8);
  F[B.At + B.L + 1] = uint8_t(CRC);
}

// The values of an MC (unsigned, or signed by the 0x40 bit of its last
// byte) at At; At moves past it.
uint64_t ReadMC(const std::vector<uint8_t>& F, std::size_t& At) {
  uint64_t V = 0;
  for (unsigned Shift = 0;; Shift += 7) {
    const uint8_t B = F.at(At++);
    if ((B & 0x80) == 0) return V | (uint64_t(B) << Shift);
    V |= uint64_t(B & 0x7F) << Shift;
  }
}
int64_t ReadSignedMC(const std::vector<uint8_t>& F, std::size_t& At) {
  uint64_t V = 0;
  for (unsigned Shift = 0;; Shift += 7) {
    const uint8_t B = F.at(At++);
    if ((B & 0x80) == 0) {
      V |= uint64_t(B & 0x3F) << Shift;
      return (B & 0x40) != 0 ? -int64_t(V) : int64_t(V);
    }
    V |= uint64_t(B & 0x7F) << Shift;
  }
}

// The map's entries in the order of the file: handle and record offset.
struct TMapEntry {
  uint64_t Handle;
  std::size_t Offset;
};
std::vector<TMapEntry> MapEntries(const std::vector<uint8_t>& F) {
  std::vector<TMapEntry> R;
  for (const TMapBlock& B : MapBlocks(F)) {
    uint64_t Handle = 0;
    int64_t Offset = 0;
    for (const TMapPair& P : B.Pairs) {
      std::size_t At = P.HandleAt;
      Handle += ReadMC(F, At);
      Offset += ReadSignedMC(F, At);
      R.push_back({Handle, std::size_t(Offset)});
    }
  }
  return R;
}

// The own handle of the R2000 record at Offset as this test reads the
// bytes: MS size, BS type, RL data bits, then the handle's code byte and
// value bytes.  Bit: where the value starts (from the file's first bit).
struct TOwnHandle {
  uint64_t Bit;
  unsigned Bytes;
  std::size_t DataStart;  // after the size
  std::size_t DataEnd;    // the CRC's place
};
TOwnHandle OwnHandleOf(const std::vector<uint8_t>& F, std::size_t Offset) {
  std::size_t P = Offset;
  uint32_t Size = F.at(P) | (uint32_t(F.at(P + 1)) << 8);
  P += 2;
  if ((Size & 0x8000) != 0) {
    Size = (Size & 0x7FFF) | (uint32_t(F.at(P) | (uint32_t(F.at(P + 1)) << 8)) << 15);
    P += 2;
  }
  const unsigned Prefix = F.at(P) >> 6;
  const uint64_t Head = P * 8 + 2 + (Prefix == 0 ? 16 : Prefix == 1 ? 8 : 0) + 32;
  const auto ByteAt = [&F](uint64_t Bit) {
    return uint8_t((F.at(Bit / 8) << (Bit % 8)) | (Bit % 8 != 0 ? F.at(Bit / 8 + 1) >> (8 - Bit % 8) : 0));
  };
  return {Head + 8, unsigned(ByteAt(Head) & 0x0F), P, P + Size};
}

// Whether the CRC after the record at Offset holds.
bool RecordCRCHolds(const std::vector<uint8_t>& F, std::size_t Offset) {
  const TOwnHandle H = OwnHandleOf(F, Offset);
  const uint16_t Stored = uint16_t(F.at(H.DataEnd) | (F.at(H.DataEnd + 1) << 8));
  return UpdateCRC16(F.data() + Offset, 0xC0C1, int32_t(H.DataEnd - Offset)) == Stored;
}

// "$" and the handle in upper-case hexadecimal.
std::string HandleText(uint64_t Handle) {
  char Hex[20];
  std::snprintf(Hex, sizeof(Hex), "$%llX", static_cast<unsigned long long>(Handle));
  return Hex;
}

// How many objects of the document carry each handle: the tables' items
// and the entities of every block and layout, with their children, each
// object once however many lists hold it.  A record read twice, or two
// records under one handle, make a count of 2.
std::map<uint64_t, int32_t> HandleUses(TqdDXFConverter& Doc) {
  std::map<uint64_t, int32_t> Uses;
  std::set<const TqdDXFEntity*> Seen;
  std::vector<const TqdDXFEntity*> Stack;
  for (uint8_t T : {tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlocks, tiLayouts, tiImageDefs})
    if (const TqdDXFGroup* G = Doc.GetTable(T))
      for (const TqdDXFEntity* E : G->GetItems()) Stack.push_back(E);
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I)
    if (const TqdDXFEntity* B = Doc.GetLayout(I)->GetBlockIfAny()) Stack.push_back(B);
  while (!Stack.empty()) {
    const TqdDXFEntity* E = Stack.back();
    Stack.pop_back();
    if (E == nullptr || !Seen.insert(E).second) continue;
    if (E->GetHandle() != 0) ++Uses[E->GetHandle()];
    for (int32_t I = 0; I < E->GetCount(); ++I) Stack.push_back(E->GetEntity(I));
  }
  return Uses;
}

// The handles HandleUses counts more than once.
std::vector<uint64_t> SharedHandles(TqdDXFConverter& Doc) {
  std::vector<uint64_t> R;
  for (const auto& [Handle, N] : HandleUses(Doc))
    if (N > 1) R.push_back(Handle);
  return R;
}

// Entities per block other than the layouts' (by name), and the kinds and
// block names of model space's entities.
std::map<std::string, int32_t> BlockCounts(TqdDXFConverter& Doc) {
  std::map<std::string, int32_t> R;
  for (const TqdDXFEntity* E : Doc.GetTable(tiBlocks)->GetItems())
    if (const auto* B = dynamic_cast<const TqdDXFBlock*>(E); B != nullptr && !B->IsLayoutBlock())
      R[B->GetName()] = B->GetCount();
  return R;
}

std::vector<std::string> ModelSpace(TqdDXFConverter& Doc) {
  std::vector<std::string> R;
  const TqdDXFEntity* Space = Doc.GetModelLayout() != nullptr ? Doc.GetModelLayout()->GetBlock() : nullptr;
  for (int32_t I = 0; Space != nullptr && I < Space->GetCount(); ++I) {
    const TqdDXFEntity* E = Space->GetEntity(I);
    const auto* Insert = dynamic_cast<const TqdDXFInsert*>(E);
    R.push_back(Insert != nullptr && Insert->GetBlock() != nullptr ? "insert of " + Insert->GetBlock()->GetName()
                                                                   : "entity");
  }
  return R;
}

const char* const CRCNote = "DWG object map fails its CRC in 1 of 1 block";

// The note of N entries whose records carry other handles, Kept of them
// under the map's.
std::string Names(int32_t N, int32_t Kept = 0) {
  std::string R = "DWG object map names other handles than the records carry at " + std::to_string(N) +
                  (N == 1 ? " entry: " : " entries: ") + std::to_string(N - Kept) +
                  " filed under their records' handles";
  if (Kept > 0) R += ", " + std::to_string(Kept) + " kept under the map's (the record's is taken)";
  return R;
}

TEST(DWGDamagedObjectMap, TheDamagedFixtureLoadsAsTheUndamagedFile) {
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(Undamaged());
  TqdDXFConverter& A = *Intact->GetConverter();
  const std::map<std::string, int32_t> Counts = BlockCounts(A);
  int32_t Entities = 0;
  for (const auto& [Name, N] : Counts) Entities += N;
  EXPECT_EQ(Counts.size(), 6u);
  EXPECT_EQ(Entities, 41);
  EXPECT_EQ(Counts.at("PART"), 14);
  EXPECT_EQ(Counts.at("QDDIM01"), 11);
  EXPECT_EQ(ModelSpace(A), std::vector<std::string>{"insert of PART"});
  EXPECT_EQ(Intact->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{});

  // One byte changed: the handle delta of the 54th of 142 pairs, 1 made 5.
  const std::unique_ptr<TqdDWGImage> Damaged =
      test::LoadDWGBytes(test::ReadTestBytes(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/attribute-held-2000.dwg"));
  TqdDXFConverter& B = *Damaged->GetConverter();
  EXPECT_EQ(BlockCounts(B), Counts);
  EXPECT_EQ(ModelSpace(B), std::vector<std::string>{"insert of PART"});
  EXPECT_EQ(test::CompareDWGDocuments(A, B), std::vector<std::string>{});
  EXPECT_EQ(Damaged->GetDWGConverter()->GetLoadNotes(),
            (std::vector<std::string>{
                CRCNote, Names(89)}));
}

// A byte of the map changed: the first byte of a pair's handle MC or of
// its offset MC.
struct TMapByte {
  std::size_t Pair;
  bool OffsetByte;
  uint8_t Value;
};

// Changes of one block of the map.
struct TMapDamage {
  std::string Name;
  std::size_t Block;
  std::vector<TMapByte> Bytes;
  bool Renew;  // the block's CRC computed again
  std::vector<std::string> Notes;
  // The entities no entry names any more (their records are lost).
  std::vector<uint64_t> Lost{};
};

// Loads File damaged as D says; the notes, no handle on two objects, and
// the listing of the drawing against the undamaged file's without the
// lost entities.
void ExpectMended(const std::vector<uint8_t>& File, const TMapDamage& D) {
  SCOPED_TRACE(D.Name);
  std::vector<uint8_t> F = File;
  const std::vector<TMapBlock> Blocks = MapBlocks(F);
  ASSERT_LT(D.Block, Blocks.size());
  const TMapBlock& B = Blocks[D.Block];
  for (const TMapByte& M : D.Bytes) {
    ASSERT_LT(M.Pair, B.Pairs.size());
    uint8_t& Byte = F[M.OffsetByte ? B.Pairs[M.Pair].OffsetAt : B.Pairs[M.Pair].HandleAt];
    ASSERT_NE(Byte, M.Value) << "the byte would not change";
    Byte = M.Value;
  }
  if (D.Renew) RenewCRC(F, B);
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(File);
  const std::unique_ptr<TqdDWGImage> Damaged = test::LoadDWGBytes(F);
  EXPECT_EQ(Damaged->GetDWGConverter()->GetLoadNotes(), D.Notes);
  EXPECT_EQ(SharedHandles(*Damaged->GetConverter()), std::vector<uint64_t>{});
  std::vector<std::unique_ptr<TqdDXFEntity>> Removed;
  for (const uint64_t H : D.Lost) test::RemoveEntity(*Intact->GetConverter(), H, Removed);
  EXPECT_EQ(test::CompareDWGDocuments(*Intact->GetConverter(), *Damaged->GetConverter()), std::vector<std::string>{});
}

TEST(DWGDamagedObjectMap, AChangedHandleDeltaShiftsNoObject) {
  // The undamaged file's map: handles 1 to $4B, then $10000 to $10049, each
  // delta one byte.
  const std::vector<uint8_t> File = Undamaged();
  ASSERT_EQ(MapBlocks(File).size(), 1u);
  ASSERT_EQ(MapBlocks(File)[0].Pairs.size(), 142u);
  for (const TMapDamage& D : std::vector<TMapDamage>{
           // The fixture's change with the CRC made to fit it: only the
           // records' handles show the damage.
           {"delta of pair 54, 1 made 5, CRC renewed", 0, {{53, false, 5}}, true, {Names(89)}},
           // The first pair's delta is the first handle: every entry moves.
           {"first handle 1 made 3", 0, {{0, false, 3}}, false, {CRCNote, Names(142)}},
           {"first handle 1 made 3, CRC renewed", 0, {{0, false, 3}}, true, {Names(142)}},
           // The last entry alone, far above every other handle.
           {"last delta 1 made 127", 0, {{141, false, 127}}, false, {CRCNote, Names(1)}},
           // Smaller deltas: later entries name the handles of entries
           // before them (a delta of 4 made 1 over a gap of three), or
           // two entries name one handle (a delta made 0).
           {"delta 4 made 1 before a gap", 0, {{63, false, 1}}, true, {Names(79)}},
           {"delta 1 made 0", 0, {{70, false, 0}}, false, {CRCNote, Names(72)}},
           {"delta $FFB5 (three bytes) made $FFB6", 0, {{69, false, 0xB6}}, false, {CRCNote, Names(73)}},
           // Offset deltas -226, 55 made -171, 0 (the first byte of each
           // changed): the entries of LINEs $31 and $32 both at the record
           // of $32.  The record is read once, under its own handle; $31's
           // entry is not loaded, and LINE $31, whose record no entry
           // names now, is lost.
           {"two entries at one record",
            0,
            {{46, true, 0xAB}, {47, true, 0}},
            true,
            {"DWG object map entries not loaded (their record is filed under another handle): $31",
             "DWG entity chain of $3A breaks after $2F: 8 entities taken by their owner handle"},
            {0x31}},
       })
    ExpectMended(File, D);
}

// Public R13 and R14 drawings, whose maps run over several blocks: a
// handle delta in the middle of the first block made 3 larger shifts the
// rest of that block alone.
TEST(DWGDamagedObjectMap, AShiftedBlockOfAPublicDrawingIsMended) {
  for (const char* Name : {"example_r13.dwg", "example_r14.dwg"}) {
    const std::vector<uint8_t> File = test::ReadDWGTestFile(Name);
    const std::vector<TMapBlock> Blocks = MapBlocks(File);
    ASSERT_GE(Blocks.size(), 2u) << Name;
    const TMapBlock& B = Blocks[0];
    // The first one-byte delta from the block's middle on.
    std::size_t Pair = B.Pairs.size() / 2;
    while (File[B.Pairs[Pair].HandleAt] >= 0x70) ++Pair;
    const uint8_t Value = uint8_t(File[B.Pairs[Pair].HandleAt] + 3);
    const std::string Shifted = Names(int32_t(B.Pairs.size() - Pair));
    const std::string CRC = "DWG object map fails its CRC in 1 of " + std::to_string(Blocks.size()) + " blocks";
    const std::string Case = std::string(Name) + ", delta of pair " + std::to_string(Pair + 1) + " made 3 larger";
    ExpectMended(File, {Case, 0, {{Pair, false, Value}}, false, {CRC, Shifted}});
    ExpectMended(File, {Case + ", CRC renewed", 0, {{Pair, false, Value}}, true, {Shifted}});
  }
}

TEST(DWGDamagedObjectMap, AFailingCRCAloneChangesNothingButTheNote) {
  std::vector<uint8_t> F = Undamaged();
  const TMapBlock B = MapBlocks(F)[0];
  F[B.At + B.L + 1] ^= 0x10;
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(Undamaged());
  const std::unique_ptr<TqdDWGImage> Damaged = test::LoadDWGBytes(F);
  EXPECT_EQ(Damaged->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{CRCNote});
  EXPECT_EQ(test::CompareDWGDocuments(*Intact->GetConverter(), *Damaged->GetConverter()), std::vector<std::string>{});
}

// Every record of the public drawings of R13 to 2013 carries the handle
// its map entry names, read from the record's bytes as the map check reads
// it, and passes the CRC after its data; one byte of the record changed,
// the CRC fails.
TEST(DWGDamagedObjectMap, RecordsOfPublicDrawingsCarryTheirHandleAndCRC) {
  const std::map<std::string, TqdDWGVersion> Releases{{"AC1012", acR13},  {"AC1014", acR14},  {"AC1015", acR2000},
                                                      {"AC1018", acR2004}, {"AC1021", acR2007}, {"AC1024", acR2010},
                                                      {"AC1027", acR2013}};
  std::set<TqdDWGVersion> Seen;
  for (const std::string& Name : test::DWGTestDrawings()) {
    const std::vector<uint8_t> File = test::ReadDWGTestFile(Name);
    const auto It = File.size() >= 6 ? Releases.find(std::string(File.begin(), File.begin() + 6)) : Releases.end();
    if (It == Releases.end()) continue;
    SCOPED_TRACE(Name);
    TqdDWGImage Image;
    TMemoryStream Stream(File);
    TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.Version = It->second;
    Reader.ReadHeader();
    EXPECT_EQ(Reader.LoadNotes, std::vector<std::string>{});
    const TqdObjectsMap& M = Reader.ObjectsMap;
    ASSERT_GT(M.GetCount(), 10);
    Seen.insert(It->second);
    for (int32_t I = 0; I < M.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      M.GetItem(I, Item);
      uint64_t Own = 0;
      EXPECT_TRUE(Reader.PeekRecordHandle(Item.Offset, Own)) << std::hex << Item.Handle;
      EXPECT_EQ(Own, Item.Handle);
      EXPECT_TRUE(Reader.RecordCRCHolds(Item.Offset)) << std::hex << Item.Handle;
    }
  }
  EXPECT_EQ(Seen.size(), Releases.size());
  // A byte of a record's data changed in our own drawing.
  std::vector<uint8_t> F = Undamaged();
  const TMapEntry E = MapEntries(F).at(20);
  const TOwnHandle H = OwnHandleOf(F, E.Offset);
  TqdDWGImage Image;
  for (const bool Changed : {false, true}) {
    if (Changed) F[H.DataEnd - 1] ^= 0x04;
    TMemoryStream Stream(F);
    TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.ReadHeader();
    EXPECT_EQ(Reader.RecordCRCHolds(int32_t(E.Offset)), !Changed);
  }
}

// The note of one record that fails its CRC and carries another handle,
// kept under the map's.
std::string DamagedRecords(const std::string& Handle) {
  return "DWG object records fail their CRC and carry other handles than the map names at 1 entry, kept under the "
         "map's: " +
         Handle;
}

// One bit of a record's own handle flipped, the map and its CRC intact:
// the record fails its own CRC, so the map's handle stands and the drawing
// loads as the undamaged file; the note names the damaged record.
TEST(DWGDamagedObjectMap, ARecordWhoseOwnHandleIsDamagedKeepsTheMapsHandle) {
  const std::vector<uint8_t> File = Undamaged();
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(File);
  TqdDXFConverter& A = *Intact->GetConverter();

  // The fixture: byte 20711 made 0xE0 from 0xC0, a bit of $10000's handle
  // (the BLOCK of PART).
  const std::vector<uint8_t> Fixture =
      test::ReadTestBytes(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/record-handle-flipped-2000.dwg");
  ASSERT_EQ(Fixture.size(), File.size());
  const std::unique_ptr<TqdDWGImage> Flipped = test::LoadDWGBytes(Fixture);
  TqdDXFConverter& B = *Flipped->GetConverter();
  const std::map<std::string, int32_t> Counts = BlockCounts(B);
  EXPECT_EQ(Counts.count("PART") != 0 ? Counts.at("PART") : -1, 14);
  EXPECT_EQ(ModelSpace(B), std::vector<std::string>{"insert of PART"});
  EXPECT_EQ(test::CompareDWGDocuments(A, B), std::vector<std::string>{});
  EXPECT_EQ(Flipped->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{DamagedRecords("$10000")});

  // Every record in turn, a different bit of its handle's value each time
  // (counted from the least significant).
  const std::vector<TMapEntry> Entries = MapEntries(File);
  ASSERT_EQ(Entries.size(), 142u);
  for (std::size_t K = 0; K < Entries.size(); ++K) {
    const TMapEntry& E = Entries[K];
    const TOwnHandle H = OwnHandleOf(File, E.Offset);
    ASSERT_GT(H.Bytes, 0u);
    const uint64_t Bit = H.Bit + 8 * H.Bytes - 1 - K % (8 * H.Bytes);
    std::vector<uint8_t> F = File;
    F[Bit / 8] ^= uint8_t(0x80u >> (Bit % 8));
    const std::string Hex = HandleText(E.Handle);
    SCOPED_TRACE("record " + Hex + ", bit " + std::to_string(K % (8 * H.Bytes)));
    ASSERT_TRUE(RecordCRCHolds(File, E.Offset));
    ASSERT_FALSE(RecordCRCHolds(F, E.Offset));
    const std::unique_ptr<TqdDWGImage> Damaged = test::LoadDWGBytes(F);
    EXPECT_EQ(Damaged->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{DamagedRecords(Hex)});
    EXPECT_EQ(test::CompareDWGDocuments(A, *Damaged->GetConverter()), std::vector<std::string>{});
  }
}

// Offset deltas changed so that entries name other entries' records: each
// record is read once, under the handle it carries, and an entry whose
// record another entry holds is not loaded (with a note naming it).
TEST(DWGDamagedObjectMap, NoHandleNamesTwoObjects) {
  const std::vector<uint8_t> File = Undamaged();
  EXPECT_EQ(SharedHandles(*test::LoadDWGBytes(File)->GetConverter()), std::vector<uint64_t>{});

  // The fixture: entry $22 (a TEXT) at the record of $23, $23 at that of
  // $24 with $24 (both LINEs), the map's CRC renewed.  The TEXT's record
  // is named by no entry now.
  const std::vector<uint8_t> Fixture =
      test::ReadTestBytes(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/map-entries-shifted-2000.dwg");
  const std::vector<TMapEntry> Entries = MapEntries(Fixture);
  const auto OffsetOf = [&Entries](uint64_t Handle) {
    for (const TMapEntry& E : Entries)
      if (E.Handle == Handle) return E.Offset;
    return std::size_t(0);
  };
  ASSERT_EQ(OffsetOf(0x23), OffsetOf(0x24));
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(File);
  const std::unique_ptr<TqdDWGImage> Damaged = test::LoadDWGBytes(Fixture);
  EXPECT_EQ(SharedHandles(*Damaged->GetConverter()), std::vector<uint64_t>{});
  EXPECT_EQ(Damaged->GetDWGConverter()->GetLoadNotes(),
            (std::vector<std::string>{
                Names(1), "DWG object map entries not loaded (their record is filed under another handle): $23",
                // The TEXT was linked from the LINE before it.
                "DWG entity chain of $2C breaks after $26: 4 entities taken by their owner handle"}));
  std::vector<std::unique_ptr<TqdDXFEntity>> Removed;
  test::RemoveEntity(*Intact->GetConverter(), 0x22, Removed);
  EXPECT_EQ(test::CompareDWGDocuments(*Intact->GetConverter(), *Damaged->GetConverter()), std::vector<std::string>{});
}

// The filing rules one by one, on maps laid out here over the records of
// the undamaged drawing (LINEs $23, $24, $25 and the TEXT $22), in one
// case with one bit of $24's own handle flipped (its CRC fails).  Each
// case: the entries (map handle, the handle of the record it points at;
// 0: outside the data), whether $24's record is damaged, the map after
// the filing (handle, the record's handle) and the notes.
TEST(DWGDamagedObjectMap, EveryRecordIsFiledOnceUnderOneHandle) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<uint64_t, uint64_t>> Entries;
    bool Damaged24;
    std::vector<std::pair<uint64_t, uint64_t>> Filed;
    std::vector<std::string> Notes;
  };
  const std::string NotLoadedShared = "DWG object map entries not loaded (their record is filed under another handle): ";
  const std::string NotLoadedTaken = "DWG object map entries not loaded (their handles are other records'): ";
  const TCase Cases[] = {
      {"entries shifted by one, the last two at one record",
       {{0x22, 0x23}, {0x23, 0x24}, {0x24, 0x24}},
       false,
       {{0x23, 0x23}, {0x24, 0x24}},
       {Names(1), NotLoadedShared + "$23"}},
      {"an entry repeated", {{0x24, 0x24}, {0x24, 0x24}, {0x25, 0x25}}, false, {{0x24, 0x24}, {0x25, 0x25}}, {}},
      {"a damaged record keeps the map's handle",
       {{0x23, 0x23}, {0x24, 0x24}, {0x25, 0x25}},
       true,
       {{0x23, 0x23}, {0x24, 0x24}, {0x25, 0x25}},
       {DamagedRecords("$24")}},
      // The entry of $23 names a damaged record while a sound one carries
      // $23: neither a handle nor a record is left for it.
      {"a damaged record whose map handle a sound record carries",
       {{0x22, 0x23}, {0x23, 0x24}},
       true,
       {{0x23, 0x23}},
       {Names(1), NotLoadedTaken + "$23"}},
      {"an entry outside the data whose handle a sound record carries",
       {{0x22, 0x23}, {0x23, 0}},
       false,
       {{0x23, 0x23}},
       {Names(1), NotLoadedTaken + "$23"}},
      {"an entry outside the data keeps its handle",
       {{0x23, 0x23}, {0x24, 0}},
       false,
       {{0x23, 0x23}, {0x24, 0}},
       {}},
  };
  const std::vector<uint8_t> File = Undamaged();
  std::map<uint64_t, std::size_t> OffsetOf;
  for (const TMapEntry& E : MapEntries(File)) OffsetOf[E.Handle] = E.Offset;
  std::map<std::size_t, uint64_t> RecordAt;
  for (const auto& [Handle, Offset] : OffsetOf) RecordAt[Offset] = Handle;
  std::vector<uint8_t> Damaged = File;
  const TOwnHandle Own24 = OwnHandleOf(File, OffsetOf.at(0x24));
  Damaged[(Own24.Bit + 8 * Own24.Bytes - 2) / 8] ^= uint8_t(0x80u >> ((Own24.Bit + 8 * Own24.Bytes - 2) % 8));
  ASSERT_FALSE(RecordCRCHolds(Damaged, OffsetOf.at(0x24)));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDWGImage Image;
    TMemoryStream Stream(C.Damaged24 ? Damaged : File);
    TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.ReadHeader();
    Reader.ObjectsMap.Clear();
    for (const auto& [Handle, Record] : C.Entries)
      Reader.ObjectsMap.Add(Record != 0 ? int32_t(OffsetOf.at(Record)) : TdwgReader::dwgBadOffset, nullptr, Handle);
    Reader.ObjectsMap.Sort();
    Reader.LoadNotes.clear();
    Reader.FileUnderRecordHandles();
    std::vector<std::pair<uint64_t, uint64_t>> Filed;
    for (int32_t I = 0; I < Reader.ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      Reader.ObjectsMap.GetItem(I, Item);
      Filed.emplace_back(Item.Handle, Item.Offset >= 0 ? RecordAt.at(std::size_t(Item.Offset)) : 0);
    }
    EXPECT_EQ(Filed, C.Filed);
    EXPECT_EQ(Reader.LoadNotes, C.Notes);
  }
}

// A drawing of equal circles whose map has the sign of an offset delta
// flipped in the middle of its first block: every later entry of the block
// names the record two before its own.  The first two of them name records
// their own entries hold and are not loaded; the others are filed under
// their records' handles; the block's last two circles are named by no
// entry and are lost.
TEST(DWGDamagedObjectMap, ASignFlippedOffsetDeltaReadsEveryRecordOnce) {
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  for (int32_t I = 0; I < 1500; ++I) {
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{double(I % 30), double(I / 30), 0});
    C->SetRadius(0.25);
    Doc->Loads(C.get());
    ASSERT_GE(Model->AddEntity(std::move(C)), 0);
  }
  const std::vector<uint8_t> File = test::SaveAsR2000(Image);
  const std::vector<TMapBlock> Blocks = MapBlocks(File);
  ASSERT_GE(Blocks.size(), 2u);
  const TMapBlock& B = Blocks[0];
  const std::vector<TMapEntry> Entries = MapEntries(File);
  // From the middle of the block: a one-byte delta between records of one
  // size, up to the block's end.
  const std::size_t N = B.Pairs.size();
  std::size_t K = N / 2;
  const auto Uniform = [&](std::size_t From) {
    for (std::size_t J = From - 1; J < N; ++J)
      if (Entries[J].Offset - Entries[J - 1].Offset != Entries[From].Offset - Entries[From - 1].Offset) return false;
    return true;
  };
  while (K + 4 < N && !(File[B.Pairs[K].OffsetAt] < 0x40 && Uniform(K))) ++K;
  ASSERT_LT(K + 4, N) << "no run of equal records";
  const std::string NotLoaded = "DWG object map entries not loaded (their record is filed under another handle): " +
                                HandleText(Entries[K].Handle) + ", " + HandleText(Entries[K + 1].Handle);
  const std::vector<uint64_t> Lost{Entries[N - 2].Handle, Entries[N - 1].Handle};
  const uint8_t Flipped = uint8_t(File[B.Pairs[K].OffsetAt] | 0x40);
  const int32_t Moved = int32_t(N - K - 2);
  // Model space's chain breaks at the first lost circle; the circles after
  // the lost two (in handle order, as they were drawn) are taken by their
  // owner handle.
  int32_t After = 0;
  for (int32_t I = 0; I < Model->GetCount(); ++I)
    if (Model->GetEntity(I)->GetHandle() > Lost.back()) ++After;
  ASSERT_GT(After, 0);
  const uint64_t ModelRecord =
      test::LoadDWGBytes(File)->GetConverter()->GetLayout(0)->GetBlock()->GetBlockRecord()->GetHandle();
  const std::string Chain = "DWG entity chain of " + HandleText(ModelRecord) +
                            " breaks after " + HandleText(Entries[N - 3].Handle) + ": " + std::to_string(After) +
                            " entities taken by their owner handle";
  const std::string CRC = "DWG object map fails its CRC in 1 of " + std::to_string(Blocks.size()) + " blocks";
  ExpectMended(File, {"sign of an offset delta flipped", 0, {{K, true, Flipped}}, false,
                      {CRC, Names(Moved), NotLoaded, Chain}, Lost});
  ExpectMended(File, {"sign of an offset delta flipped, CRC renewed", 0, {{K, true, Flipped}}, true,
                      {Names(Moved), NotLoaded, Chain}, Lost});
}

}  // namespace
}  // namespace qd
