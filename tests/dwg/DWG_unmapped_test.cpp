// Records no object-map entry reaches: an owner whose first or last entity
// the map lacks loads the entities the map holds (R13 to R2000 along the
// chain and by their owner handle, R2004 on by its list of handles), and a
// block whose BLOCK entity the map lacks keeps its name from its block
// record; each load says what the map lacks.  The damage: the two fixtures
// of the shared test data (public drawings with two records swapped in
// place, so that no entry reaches one of them), and map entries taken out
// of public drawings of each release family as they are read.  Every
// result is compared with the undamaged drawing less what was lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_layout.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Streams.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"

namespace qd {
namespace {

std::vector<uint8_t> Damaged(const std::string& Name) {
  return test::ReadTestBytes(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/" + Name);
}

// "$" and the handle in upper-case hexadecimal, as the load's notes write it.
std::string HandleText(uint64_t H) {
  char B[24];
  std::snprintf(B, sizeof B, "$%llX", static_cast<unsigned long long>(H));
  return B;
}

std::vector<uint64_t> HandlesOf(const TqdDXFEntity* Owner) {
  std::vector<uint64_t> R;
  for (int32_t I = 0; Owner != nullptr && I < Owner->GetCount(); ++I) R.push_back(Owner->GetEntity(I)->GetHandle());
  return R;
}

std::vector<uint64_t> Without(std::vector<uint64_t> Handles, uint64_t Lost) {
  Handles.erase(std::remove(Handles.begin(), Handles.end(), Lost), Handles.end());
  return Handles;
}

const TqdDXFBlock* BlockNamed(TqdDXFConverter& Doc, const std::string& Name) {
  return dynamic_cast<const TqdDXFBlock*>(Doc.GetTable(tiBlocks)->FindEntByName(Name));
}

// The notes of a swap of two records A and B, B's the later and of another
// size: A's entry now reaches B's record and is filed under B's handle,
// B's entry reaches the middle of A's record and is not loaded.
std::vector<std::string> SwapNotes(uint64_t B) {
  return {"DWG object map names other handles than the records carry at 1 entry: 1 filed under their records' "
          "handles",
          "DWG object map entries not loaded (their handles are other records'): " + HandleText(B)};
}

void ExpectNoDifferences(TqdDXFConverter& Want, TqdDXFConverter& Got) {
  const std::vector<std::string> Differences = test::CompareDWGDocuments(Want, Got);
  for (std::size_t I = 0; I < Differences.size() && I < 8; ++I) ADD_FAILURE() << Differences[I];
}

// ---------------------------------------------------------------- the fixtures

// example_2000.dwg with the records of LINEs $3A9 and $3AA of dimension
// block *D4 swapped in place: no entry reaches $3A9, the first entity of
// *D4's chain.  The other ten come back into *D4 by their owner handle, in
// the chain's order, and the drawing is the undamaged one less $3A9.
TEST(DWGUnmappedRecords, ADimensionBlockWhoseFirstEntityNoEntryReachesKeepsTheOthers) {
  const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(test::ReadDWGTestFile("example_2000.dwg"));
  const std::unique_ptr<TqdDWGImage> Swapped = test::LoadDWGBytes(Damaged("swapped-records-dimblock-2000.dwg"));
  TqdDXFConverter& A = *Intact->GetConverter();
  TqdDXFConverter& B = *Swapped->GetConverter();
  const TqdDXFBlock* Want = BlockNamed(A, "*D4");
  const TqdDXFBlock* Got = BlockNamed(B, "*D4");
  ASSERT_NE(Want, nullptr);
  ASSERT_NE(Got, nullptr);
  const std::vector<uint64_t> Chain = HandlesOf(Want);
  ASSERT_EQ(Chain.size(), 11u);
  ASSERT_EQ(Chain.front(), 0x3A9u);
  ASSERT_EQ(Chain[1], 0x3AAu);
  EXPECT_EQ(HandlesOf(Got), Without(Chain, 0x3A9));
  std::vector<std::string> Notes = SwapNotes(0x3AA);
  Notes.push_back("DWG entity chain of " + HandleText(Want->GetBlockRecord()->GetHandle()) +
                  " breaks at the start (the object map lacks its first entity $3A9): 10 entities taken by their "
                  "owner handle");
  EXPECT_EQ(Swapped->GetDWGConverter()->GetLoadNotes(), Notes);
  std::vector<std::unique_ptr<TqdDXFEntity>> Removed;
  test::RemoveEntity(A, 0x3A9, Removed);
  ExpectNoDifferences(A, B);
}

// written_shuffled_block_2000.dwg (the fuzzing seed) with the records of
// QDDIM01's BLOCK entity $39 and of an ENDBLK $10024 swapped in place: no
// entry reaches the BLOCK entity, which names the block.  QDDIM01 keeps the
// name its block record holds, and its 11 entities; the drawing is the
// undamaged one.
TEST(DWGUnmappedRecords, ABlockWhoseBlockEntityNoEntryReachesKeepsItsName) {
  const std::unique_ptr<TqdDWGImage> Intact =
      test::LoadDWGBytes(test::ReadTestBytes(std::string(QD_SOURCE_DIR) + "/fuzz/corpus/dwg_fuzz/written_shuffled_block_2000.dwg"));
  const std::unique_ptr<TqdDWGImage> Swapped = test::LoadDWGBytes(Damaged("swapped-records-blockname-2000.dwg"));
  TqdDXFConverter& A = *Intact->GetConverter();
  TqdDXFConverter& B = *Swapped->GetConverter();
  const TqdDXFBlock* Want = BlockNamed(A, "QDDIM01");
  const TqdDXFBlock* Got = BlockNamed(B, "QDDIM01");
  ASSERT_NE(Want, nullptr);
  ASSERT_NE(Got, nullptr);
  ASSERT_EQ(Want->GetHandle(), 0x39u);
  EXPECT_EQ(Got->GetHandle(), 0x39u);
  EXPECT_EQ(Want->GetCount(), 11);
  EXPECT_EQ(HandlesOf(Got), HandlesOf(Want));
  EXPECT_EQ(BlockNamed(B, ""), nullptr);
  std::vector<std::string> Notes = SwapNotes(0x10024);
  Notes.push_back("DWG block record " + HandleText(Want->GetBlockRecord()->GetHandle()) +
                  ": its BLOCK entity $39 is not read; the block takes the record's name QDDIM01");
  EXPECT_EQ(Swapped->GetDWGConverter()->GetLoadNotes(), Notes);
  ExpectNoDifferences(A, B);
}

// ---------------------------------------------------------------- map entries taken out

// File read as a drawing is, with the object-map entries of the handles
// Drop taken out once the map is read (each must be there); Notes gets the
// load's notes.
TqdConverterRef ReadWithout(const std::vector<uint8_t>& File, const std::vector<uint64_t>& Drop,
                            std::vector<std::string>& Notes) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TqdDWGVersion Version = acR2000;
  EXPECT_EQ(Doc->CheckVersion(std::string(File.begin(), File.begin() + 6), Version), 0);
  Doc->GetHeadVars()->Version = Version;
  TMemoryStream Source(File);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.Version = Version;
  Doc->SetLoading(true, 0);
  Reader.ReadHeader();
  std::vector<TqdObjectsMapItem> Kept;
  for (int32_t I = 0; I < Reader.ObjectsMap.GetCount(); ++I) {
    TqdObjectsMapItem Item{};
    Reader.ObjectsMap.GetItem(I, Item);
    if (std::find(Drop.begin(), Drop.end(), Item.Handle) == Drop.end()) Kept.push_back(Item);
  }
  EXPECT_EQ(Kept.size() + Drop.size(), std::size_t(Reader.ObjectsMap.GetCount()));
  Reader.ObjectsMap.Clear();
  for (const TqdObjectsMapItem& Item : Kept) Reader.ObjectsMap.Add(Item.Offset, nullptr, Item.Handle);
  Reader.ObjectsMap.Sort();
  Reader.ReadContents();
  Doc->SetLoading(false, 0);
  Notes = Reader.LoadNotes;
  return Doc;
}

// How many of Owned (an owner's entities, in the undamaged load's order)
// the chain from its first entity reaches along the next links of their
// records (R13 to R2000), up to a link that leaves Owned or names Lost.
std::size_t ChainReach(const std::vector<uint8_t>& File, const std::vector<uint64_t>& Owned, uint64_t Lost) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TqdDWGVersion Version = acR2000;
  EXPECT_EQ(Doc->CheckVersion(std::string(File.begin(), File.begin() + 6), Version), 0);
  TMemoryStream Source(File);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.Version = Version;
  Reader.ReadHeader();
  std::size_t Reached = 0;
  for (uint64_t At = Owned.front(); At != Lost && std::find(Owned.begin(), Owned.end(), At) != Owned.end() &&
                                     Reached < Owned.size();
       ++Reached) {
    TdwgEntity E(&Reader, nullptr);
    TdwgEntityCommon Common;
    TdwgEntityHandles Handles;
    test::DecodeEntityLinks(Reader, E, At, Common, Handles);
    At = Common.NoLinks ? At + 1 : Handles.Next;
  }
  return Reached;
}

// The non-layout block with the most entities; Named: of those whose name
// is not anonymous (an anonymous block's record may hold the prefix alone,
// "*T" for "*T14").
const TqdDXFBlock* LargestBlock(TqdDXFConverter& Doc, bool Named) {
  const TqdDXFBlock* Best = nullptr;
  for (const TqdDXFEntity* E : Doc.GetTable(tiBlocks)->GetItems())
    if (const auto* B = dynamic_cast<const TqdDXFBlock*>(E); B != nullptr && !B->IsLayoutBlock())
      if ((!Named || B->GetName().compare(0, 1, "*") != 0) && (Best == nullptr || B->GetCount() > Best->GetCount()))
        Best = B;
  return Best;
}

// The largest block and model space of a public drawing of each family of
// releases (R13 to R2000: entity chains; R2004 on: lists of handles), each
// read without the entry of its first entity, of its last, or (blocks) of
// its BLOCK entity: the owner holds every other entity in the undamaged
// order, the block its name, and the drawing is the undamaged one less the
// entity lost; the one note names what the map lacks.
TEST(DWGUnmappedRecords, OwnersWhoseFirstOrLastEntityTheMapLacksKeepTheOthers) {
  enum TLost { FirstEntity, LastEntity, BlockEntity };
  for (const char* Name : {"example_r14.dwg", "example_2000.dwg", "example_2004.dwg", "example_2013.dwg"}) {
    const std::vector<uint8_t> File = test::ReadDWGTestFile(Name);
    std::vector<std::string> IntactNotes;
    const TqdConverterRef Intact = ReadWithout(File, {}, IntactNotes);
    EXPECT_EQ(IntactNotes, std::vector<std::string>{}) << Name;
    const bool Chains = Intact->GetHeadVars()->Version < acR2004;
    for (const bool InModel : {false, true}) {
      for (const TLost Lost : {FirstEntity, LastEntity, BlockEntity}) {
        if (InModel && Lost == BlockEntity) continue;
        const TqdDXFBlock* Owner = InModel ? Intact->GetLayout(0)->GetBlock() : LargestBlock(*Intact, Lost == BlockEntity);
        ASSERT_NE(Owner, nullptr);
        const std::vector<uint64_t> Want = HandlesOf(Owner);
        ASSERT_GE(Want.size(), 3u) << Name;
        const uint64_t Record = Owner->GetBlockRecord()->GetHandle();
        const uint64_t Gone = Lost == FirstEntity ? Want.front() : Lost == LastEntity ? Want.back() : Owner->GetHandle();
        SCOPED_TRACE(std::string(Name) + ", " + (InModel ? "model space" : Owner->GetName()) + ", without " +
                     HandleText(Gone));
        std::string Note;
        if (Lost == BlockEntity)
          Note = "DWG block record " + HandleText(Record) + ": its BLOCK entity " + HandleText(Gone) +
                 " is not read; the block takes the record's name " + Owner->GetName();
        else if (!Chains)
          Note = "DWG entity list of " + HandleText(Record) + " names 1 entity the object map lacks: " + HandleText(Gone);
        else if (Lost == FirstEntity)
          Note = "DWG entity chain of " + HandleText(Record) + " breaks at the start (the object map lacks its first entity " +
                 HandleText(Gone) + "): " + std::to_string(Want.size() - 1) + " entities taken by their owner handle";
        else if (const std::size_t Reached = ChainReach(File, Want, Gone); Reached > 0)
          // The chain may end before (at a kind the reader skips): the
          // entities after it come by their owner handle.
          Note = "DWG entity chain of " + HandleText(Record) + " breaks after " + HandleText(Want[Reached - 1]) +
                 " (the object map lacks its last entity " + HandleText(Gone) + "): " +
                 std::to_string(Want.size() - 1 - Reached) + " entities taken by their owner handle";
        std::vector<std::string> Notes;
        const TqdConverterRef Back = ReadWithout(File, {Gone}, Notes);
        EXPECT_EQ(Notes, std::vector<std::string>{Note});
        const TqdDXFEntity* Got =
            InModel ? Back->GetLayout(0)->GetBlock() : Back->GetTable(tiBlocks)->FindEntByName(Owner->GetName());
        ASSERT_NE(Got, nullptr);
        EXPECT_EQ(HandlesOf(Got), Lost == BlockEntity ? Want : Without(Want, Gone));
        // Read again, so that the comparison's reference keeps Owner.
        const TqdConverterRef Reference = ReadWithout(File, {}, IntactNotes);
        std::vector<std::unique_ptr<TqdDXFEntity>> Removed;
        if (Lost != BlockEntity) test::RemoveEntity(*Reference, Gone, Removed);
        ExpectNoDifferences(*Reference, *Back);
      }
    }
  }
}

}  // namespace
}  // namespace qd
