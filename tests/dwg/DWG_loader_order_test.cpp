// The order of entities in every block of real drawings of R13 to R2013,
// as the loader leaves it: a digest of the handle sequences per block.
//
// Those drawings load in their files' order; the second test gives every
// block of real drawings another order (neither handle nor earlier file
// order), writes it and reads it back: the order written is the order read.
// The loader meets these entities along their chains too, so the ordering
// pass finds them in order and must leave them so; the fixtures of
// DWG_loader_test.cpp have entities loaded out of order.
//
// The expected digests were computed with the loader's earlier ordering
// (each block's children sorted by handle to find the child that another
// names as its next), before it became the linear pass of today; they are
// the record that the order did not change with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_tables.h"
#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"

namespace qd {
namespace {

// FNV-1a over 64-bit words.
struct TDigest {
  uint64_t Value = 0xCBF29CE484222325ull;
  uint64_t Words = 0;
  void Add(uint64_t W) {
    for (int I = 0; I < 8; ++I) {
      Value ^= (W >> (8 * I)) & 0xFF;
      Value *= 0x100000001B3ull;
    }
    ++Words;
  }
  void Add(const std::string& S) {
    Add(uint64_t(S.size()));
    for (const char Ch : S) Add(uint64_t(uint8_t(Ch)));
  }
};

// What the digest covers, and how many blocks hold children in another
// order than their handles' (so a digest that stays proves something).
struct TOrderRecord {
  uint64_t Digest = 0;
  int32_t Blocks = 0;
  int32_t Entities = 0;
  int32_t OutOfHandleOrder = 0;
};

void AddBlock(const TqdDXFEntity* Block, TDigest& D, TOrderRecord& R) {
  if (Block == nullptr) {
    D.Add(~uint64_t(0));
    return;
  }
  ++R.Blocks;
  D.Add(Block->GetName());
  D.Add(uint64_t(Block->GetCount()));
  bool Sorted = true;
  for (int32_t I = 0; I < Block->GetCount(); ++I) {
    const TqdDXFEntity* E = Block->GetEntity(I);
    D.Add(E->GetHandle());
    ++R.Entities;
    if (I > 0 && Block->GetEntity(I - 1)->GetHandle() > E->GetHandle()) Sorted = false;
  }
  if (!Sorted) ++R.OutOfHandleOrder;
}

TOrderRecord RecordOrder(const std::string& Name) {
  const std::unique_ptr<TqdDWGImage> Image = test::LoadDWGBytes(test::ReadDWGTestFile(Name));
  TqdDXFConverter* Doc = Image->GetConverter();
  TDigest D;
  TOrderRecord R;
  if (const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks))
    for (const TqdDXFEntity* E : Blocks->GetItems()) AddBlock(E, D, R);
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I) AddBlock(Doc->GetLayout(I)->GetBlockIfAny(), D, R);
  R.Digest = D.Value;
  return R;
}

struct TOrderCase {
  const char* File;
  TOrderRecord Want;
};

// Digests from the earlier ordering (see the top of the file).
const TOrderCase OrderCases[] = {
    {"example_r13.dwg", {0x382BA1CD443A028Cull, 32, 1597, 1}},
    {"example_r14.dwg", {0xB7A031F63D750CF6ull, 30, 296, 1}},
    {"r14/v.dwg", {0xCAF7CFA227E94DD1ull, 5, 36, 0}},
    {"example_2000.dwg", {0x86EF41622EDB772Cull, 30, 296, 1}},
    {"2000/entities-2d.dwg", {0x92D60F2771FCD7C5ull, 8, 38, 0}},
    {"2000/Multiline.dwg", {0x8B6F080644E823DDull, 5, 4, 0}},
    {"example_2004.dwg", {0x786437B507401542ull, 30, 296, 1}},
    {"2004/HatchG.dwg", {0x50DD5136059B1FC7ull, 5, 10, 2}},
    {"example_2007.dwg", {0x32505DF33ABC339Eull, 30, 296, 1}},
    {"example_2010.dwg", {0x6A87B7D37EAA006Eull, 30, 296, 1}},
    {"example_2013.dwg", {0x47326D49AFC737E5ull, 30, 296, 1}},
};

TEST(DWGLoaderOrder, EveryBlockKeepsTheOrderOfTheEarlierOrdering) {
  for (const TOrderCase& C : OrderCases) {
    SCOPED_TRACE(C.File);
    const TOrderRecord Got = RecordOrder(C.File);
    EXPECT_EQ(Got.Blocks, C.Want.Blocks);
    EXPECT_EQ(Got.Entities, C.Want.Entities);
    EXPECT_EQ(Got.OutOfHandleOrder, C.Want.OutOfHandleOrder);
    EXPECT_EQ(Got.Digest, C.Want.Digest);
  }
}

// Every block's children permuted (the second half first, then the first
// half reversed), the block headers and their table given handles above
// every entity's, saved as R2000 and read back: each block comes back in
// the permuted order.
TEST(DWGLoaderOrder, PermutedBlocksOfRealDrawingsComeBackAsWritten) {
  for (const char* File : {"example_2000.dwg", "example_r14.dwg", "example_2004.dwg"}) {
    SCOPED_TRACE(File);
    const std::unique_ptr<TqdDWGImage> Image = test::LoadDWGBytes(test::ReadDWGTestFile(File));
    TqdDXFConverter* Doc = Image->GetConverter();
    std::vector<TqdDXFBlock*> Blocks;
    for (TqdDXFEntity* E : Doc->GetTable(tiBlocks)->GetItems())
      if (auto* B = dynamic_cast<TqdDXFBlock*>(E)) Blocks.push_back(B);
    for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I)
      if (TqdDXFBlock* B = Doc->GetLayout(I)->GetBlockIfAny())
        if (std::find(Blocks.begin(), Blocks.end(), B) == Blocks.end()) Blocks.push_back(B);
    const uint64_t First = std::max<uint64_t>(Doc->GetHandleSeed(), 0x100000);
    uint64_t Seed = First;
    std::vector<std::pair<std::string, std::vector<uint64_t>>> Want;
    int32_t Permuted = 0;
    for (TqdDXFBlock* B : Blocks) {
      std::vector<TqdDXFEntity*>& Items = B->GetItemList();
      const std::size_t Half = Items.size() / 2;
      std::rotate(Items.begin(), Items.begin() + std::ptrdiff_t(Half), Items.end());
      std::reverse(Items.end() - std::ptrdiff_t(Half), Items.end());
      if (Items.size() > 2) ++Permuted;
      if (B->GetBlockRecord() != nullptr) B->GetBlockRecord()->SetHandle(Seed++);
      std::vector<uint64_t> Handles;
      for (const TqdDXFEntity* E : Items) Handles.push_back(E->GetHandle());
      Want.emplace_back(B->GetName(), std::move(Handles));
    }
    // The block table above them too, as it would load its headers first.
    Doc->GetTable(tiBlocks)->SetHandle(Seed++);
    Doc->SetHandleSeed(Seed);
    EXPECT_GT(Permuted, 2);
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(test::SaveAsR2000(*Image));
    TqdDXFConverter* BackDoc = Back->GetConverter();
    int32_t Compared = 0;
    for (const auto& [Name, Handles] : Want) {
      const TqdDXFEntity* B = BackDoc->GetTable(tiBlocks)->FindEntByName(Name);
      for (int32_t I = 0; B == nullptr && I < BackDoc->GetLayoutCount(); ++I)
        if (TqdDXFBlock* L = BackDoc->GetLayout(I)->GetBlockIfAny(); L != nullptr && L->GetName() == Name) B = L;
      if (B == nullptr || Handles.empty()) continue;
      std::vector<uint64_t> Got;
      // Records the save adds (parts of an entity written as several) have
      // save-local handles from First on.
      for (int32_t I = 0; I < B->GetCount(); ++I)
        if (B->GetEntity(I)->GetHandle() < First) Got.push_back(B->GetEntity(I)->GetHandle());
      EXPECT_EQ(Got, Handles) << Name;
      ++Compared;
    }
    EXPECT_GT(Compared, 2);
  }
}

}  // namespace
}  // namespace qd
