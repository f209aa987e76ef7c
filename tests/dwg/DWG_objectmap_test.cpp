// Object maps damaged in their bytes: every record starts with its own
// handle, so a map entry naming another handle (a changed handle delta
// shifts every later entry of its block) is filed under the record's own
// handle, and the drawing loads as the undamaged file does, with a note
// saying what was found.  The damage is made here, byte by byte, in a
// drawing this project wrote (the fixture of the shared test data is that
// drawing with one handle delta changed) and in public R13 and R14
// drawings; a block's CRC is left failing or computed again.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_image.h"
#include "foundation/qdFunction_dwg.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"

namespace qd {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  EXPECT_TRUE(In.good()) << Path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// A DWG 2000 file this project wrote: 41 entities in 6 blocks, model space
// an insert; its object map is one block of 142 pairs.
std::vector<uint8_t> Undamaged() {
  return ReadBytes(std::string(QD_SOURCE_DIR) + "/fuzz/corpus/dwg_fuzz/written_shuffled_block_2000.dwg");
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
      test::LoadDWGBytes(ReadBytes(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/attribute-held-2000.dwg"));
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
};

// Loads File damaged as D says; the notes and the listing of the drawing
// against the undamaged file's.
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
           // Offset deltas 16, 16 made 32, 0: two entries at the record
           // of $10007 (an empty control object), the first under $10006:
           // its record's handle is the second's.
           {"two entries at one record", 0, {{74, true, 32}, {75, true, 0}}, true, {Names(1, 1)}},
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

}  // namespace
}  // namespace qd
