// The page map walk of the paged containers: gaps (a negative number and
// four more values) in both forms, unlisted pages, bounds, and the page map
// of a real R2013 drawing with gaps, checked against its header.

#include "dwg/DWG_pagemap.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dwg/DWG_decompress.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;

void Put32(TBytes& B, uint32_t V) {
  for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}
uint32_t U32(const uint8_t* P) {
  return P[0] | P[1] << 8 | P[2] << 16 | uint32_t{P[3]} << 24;
}

// Pages 1 and 2, a gap of 0x300 bytes, page 4.
TBytes SmallMap() {
  TBytes B;
  for (uint32_t V : {1u, 0x100u, 2u, 0x200u, uint32_t(-3), 0x300u, 7u, 8u, 9u, 0u, 4u, 0x80u})
    Put32(B, V);
  return B;
}

// A paged drawing and its unscrambled header block; false when the file is
// missing or its block lacks the signature.
bool ReadDrawing(const std::string& Name, TBytes& F, TBytes& H) {
  std::ifstream In(std::string(QD_TESTDATA_DIR) + "/dwg/" + Name, std::ios::binary);
  F.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  if (F.size() < 0x100) return false;
  H.assign(F.begin() + 0x80, F.begin() + 0x80 + 0x6C);
  UnscrambleDWG2004(H.data(), 0x6C);
  return std::string(H.begin(), H.begin() + 11) == "AcFssFcAJMB";
}

void ExpectCorrupted(const std::function<void()>& F, const char* What) {
  try {
    F();
    ADD_FAILURE() << What << ": no error";
  } catch (const EdwgError& E) {
    EXPECT_STREQ(E.what(), "DWG file header is corrupted") << What;
  }
}

// The R2004 form (addresses of page data, from 0x120) and the R2010 one
// (addresses of pages, from 0x100) place every page alike; the values after
// a gap are not taken for pages.
TEST(DWGPageMap, GapInBothForms) {
  const TBytes M = SmallMap();
  for (uint64_t First : {uint64_t{0x100}, uint64_t{0x120}}) {
    TdwgPageMap Map;
    Map.Parse(M.data(), static_cast<int64_t>(M.size()), 4, First, 0x10000);
    EXPECT_EQ(Map.Page(1).Address, First);
    EXPECT_EQ(Map.Page(2).Address, First + 0x100);
    EXPECT_EQ(Map.Page(4).Address, First + 0x600);
    EXPECT_EQ(Map.Page(4).Size, 0x80u);
    EXPECT_EQ(Map.GapCount(), 1);
    EXPECT_EQ(Map.LastNumber(), 4);
    EXPECT_EQ(Map.EndAddress(), First + 0x680);
    EXPECT_FALSE(Map.Listed(3));
    ExpectCorrupted([&] { Map.Page(3); }, "page of the gap");
    ExpectCorrupted([&] { Map.Page(5); }, "page beyond the count");
    ExpectCorrupted([&] { Map.Page(-3); }, "negative page");
  }
}

TEST(DWGPageMap, BadMapsRaise) {
  TdwgPageMap Map;
  const TBytes M = SmallMap();
  ExpectCorrupted([&] { Map.Parse(M.data(), static_cast<int64_t>(M.size()), 3, 0x100, 0x10000); },
                  "page number above the count");
  ExpectCorrupted([&] { Map.Parse(M.data(), 24, 4, 0x100, 0x10000); }, "gap cut short");
  ExpectCorrupted([&] { Map.Parse(M.data(), static_cast<int64_t>(M.size()), 4, 0x100, 0x1FF); },
                  "page larger than the file");
  ExpectCorrupted([&] { Map.Parse(M.data(), static_cast<int64_t>(M.size()), 1 << 30, 0x100, 0x10000); },
                  "page count the file cannot hold");
}

// The page map of a real R2013 drawing has four gaps; its last number and
// end address agree with the header block.
TEST(DWGPageMap, DrawingWithGaps) {
  TBytes F, H;
  ASSERT_TRUE(ReadDrawing("2013/Line.dwg", F, H));
  const uint64_t MapAddress = U32(&H[84]) + (uint64_t{U32(&H[88])} << 32) + 0x100;
  ASSERT_LT(MapAddress + 20, F.size());
  const uint8_t* Page = &F[MapAddress];
  ASSERT_EQ(U32(Page), 0x41630E3Bu);
  const uint32_t Decompressed = U32(Page + 4), Compressed = U32(Page + 8);
  ASSERT_LE(MapAddress + 20 + Compressed, F.size());
  TBytes Data(Decompressed);
  TqdDWG2010Decompressor Z;
  ASSERT_EQ(Z.Decompress(Page + 20, static_cast<int32_t>(Compressed),
                         static_cast<int32_t>(Decompressed), Data.data()),
            Decompressed);
  TdwgPageMap Map;
  Map.Parse(Data.data(), Decompressed, U32(&H[96]), 0x100, F.size());
  EXPECT_EQ(Map.GapCount(), 4);
  EXPECT_EQ(Map.LastNumber(), static_cast<int32_t>(U32(&H[40])));
  EXPECT_EQ(Map.EndAddress(), U32(&H[44]) + (uint64_t{U32(&H[48])} << 32) + 0x100);
  // The page map's own page and the section map's page are where the header
  // puts them.
  EXPECT_EQ(Map.Page(U32(&H[80])).Address, MapAddress);
  EXPECT_TRUE(Map.Listed(U32(&H[92])));
  EXPECT_EQ(U32(&F[Map.Page(U32(&H[92])).Address]), 0x4163003Bu);
}

// R2004 form on a real drawing: the table holds data addresses (from 0x120),
// so the section map's page head lies 0x20 before its entry; the page
// decodes to descriptions naming the sections the reader takes.
TEST(DWGPageMap, R2004SectionMapOfADrawing) {
  TBytes F, H;
  ASSERT_TRUE(ReadDrawing("example_2004.dwg", F, H));
  const uint64_t MapAddress = U32(&H[0x54]) + uint64_t{0x100};
  ASSERT_LT(MapAddress + 20, F.size());
  const uint32_t MapSize = U32(&F[MapAddress + 4]), MapCompressed = U32(&F[MapAddress + 8]);
  ASSERT_LE(MapAddress + 20 + MapCompressed, F.size());
  TMemoryStream Work;
  DecompressDWG2004Page(Work, &F[MapAddress + 20], MapCompressed - 3, MapSize);
  TdwgPageMap Map;
  Map.Parse(Work.Memory(), MapSize, U32(&H[96]), 0x120, F.size());
  EXPECT_EQ(Map.GapCount(), 0);

  const uint64_t SectionMap = Map.Page(U32(&H[0x5C])).Address - 0x20;
  ASSERT_LT(SectionMap + 20, F.size());
  ASSERT_EQ(U32(&F[SectionMap]), 0x4163003Bu);
  const uint32_t Size = U32(&F[SectionMap + 4]), Compressed = U32(&F[SectionMap + 8]);
  ASSERT_LE(SectionMap + 20 + Compressed, F.size());
  TMemoryStream Sections;
  EXPECT_EQ(DecompressDWG2004Page(Sections, &F[SectionMap + 20], Compressed - 3, Size), Size);
  const std::string Text(Sections.Bytes().begin(), Sections.Bytes().end());
  for (const char* Name : {"AcDb:Header", "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects",
                           "AcDb:SummaryInfo"})
    EXPECT_NE(Text.find(std::string(Name) + '\0'), std::string::npos) << Name;
}

}  // namespace
}  // namespace qd
