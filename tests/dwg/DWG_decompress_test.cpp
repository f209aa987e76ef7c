// The LZ decoders of the paged containers: the opcode forms as one table per
// decoder (literal runs, back-references, trailing literals, the R2007
// literal order, the R2010 end marker and output bound, and the checks of
// malformed input), then real pages: the R2004 page map of a drawing (also
// through the R2010 decoder) and the R2007 header, page map and section map.

#include "dwg/DWG_decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dwg/DWG_rscoder.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;

TBytes ReadFile(const std::string& Name) {
  std::ifstream F(std::string(QD_TESTDATA_DIR) + "/dwg/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}
uint32_t U32(const uint8_t* P) {
  return P[0] | P[1] << 8 | P[2] << 16 | uint32_t{P[3]} << 24;
}
uint64_t U64(const uint8_t* P) { return U32(P) | uint64_t{U32(P + 4)} << 32; }

TBytes Seq(int From, int Count) {
  TBytes B;
  for (int I = 0; I < Count; ++I) B.push_back(static_cast<uint8_t>(From + I));
  return B;
}
TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes R;
  for (const TBytes& P : Parts) R.insert(R.end(), P.begin(), P.end());
  return R;
}
// Input bytes In[A..B] in order (A <= B) or reversed (A > B).
TBytes Pick(const TBytes& In, std::initializer_list<std::pair<int, int>> Ranges) {
  TBytes R;
  for (auto [A, B] : Ranges) {
    if (A <= B)
      for (int I = A; I <= B; ++I) R.push_back(In[static_cast<size_t>(I)]);
    else
      for (int I = A; I >= B; --I) R.push_back(In[static_cast<size_t>(I)]);
  }
  return R;
}

enum class TDecoder { R2004, R2007, R2010 };

TBytes Decode(TDecoder D, const TBytes& In, int32_t OutLength) {
  switch (D) {
    case TDecoder::R2004: {
      TMemoryStream T;
      DecompressDWG2004Page(T, In.data(), static_cast<int64_t>(In.size()), OutLength);
      EXPECT_EQ(T.GetPosition(), OutLength);
      return T.Bytes();
    }
    case TDecoder::R2007:
    case TDecoder::R2010: {
      TBytes Out(static_cast<size_t>(OutLength), 0xEE);
      std::unique_ptr<TqdDWG2007Decompressor> Z;
      if (D == TDecoder::R2007)
        Z = std::make_unique<TqdDWG2007Decompressor>();
      else
        Z = std::make_unique<TqdDWG2010Decompressor>();
      Out.resize(static_cast<size_t>(
          Z->Decompress(In.data(), static_cast<int32_t>(In.size()), OutLength, Out.data())));
      return Out;
    }
  }
  return {};
}

struct TLzCase {
  const char* Name;
  TDecoder Decoder;
  TBytes In;
  int32_t OutLength;
  TBytes Expected;      // when Error is empty
  const char* Error;    // the message expected, or "" for success
};

const TBytes ABCD = {'A', 'B', 'C', 'D'};
const char* const Corrupted = "DWG file header is corrupted";

std::vector<TLzCase> Cases() {
  const TBytes Long = Seq(0, 278);
  const TBytes In32 = Seq(0, 32), In28 = Seq(100, 28), In8 = Seq(40, 8);
  std::vector<TLzCase> C = {
      // R2004 form (also the R2010 one).
      {"long literal 0x00 0x00 0x05", TDecoder::R2004, Cat({{0, 0, 5}, Long}), 278, Long, ""},
      {"offset-1 back-reference", TDecoder::R2004, Cat({{1}, ABCD, {0x60, 0}}), 9,
       {'A', 'B', 'C', 'D', 'D', 'D', 'D', 'D', 'D'}, ""},
      {"0x20 form with a trailing literal", TDecoder::R2004, Cat({{1}, ABCD, {0x22, 0x0D, 0}, {'E'}}),
       9, {'A', 'B', 'C', 'D', 'A', 'B', 'C', 'D', 'E'}, ""},
      {"copy cut to the window", TDecoder::R2004, Cat({{1}, ABCD, {0x60, 0}}), 6,
       {'A', 'B', 'C', 'D', 'D', 'D'}, ""},
      {"window larger than the data stays zero", TDecoder::R2004, Cat({{1}, ABCD}), 6,
       {'A', 'B', 'C', 'D', 0, 0}, ""},
      {"back-reference before the start", TDecoder::R2004, Cat({{1}, ABCD, {0x60, 4}}), 40, {},
       DWGDecompressError},
      {"0x10 form reaching 0x4000 back", TDecoder::R2004, Cat({{1}, ABCD, {0x12, 0, 0}}), 40, {},
       DWGDecompressError},
      {"literal run past the input", TDecoder::R2004, Cat({{5}, ABCD}), 40, {}, DWGDecompressError},
      {"operand past the input", TDecoder::R2004, Cat({{1}, ABCD, {0x22, 0x0D}}), 40, {},
       DWGDecompressError},
      {"R2010 end marker", TDecoder::R2010, Cat({{1}, ABCD, {0x11, 0, 0, 0x60, 0}}), 40, ABCD, ""},
      {"R2010 0x11 0x00 0x01", TDecoder::R2010, Cat({{1}, ABCD, {0x11, 0, 1}}), 40, {},
       DWGDecompressError},
      {"R2010 output past the end", TDecoder::R2010, Cat({{1}, ABCD, {0x60, 0}}), 6, {}, Corrupted},
      {"R2010 trailing literal past the end", TDecoder::R2010,
       Cat({{1}, ABCD, {0x22, 0x0D, 0}, {'E'}}), 8, {}, Corrupted},
      {"R2010 back-reference before the start", TDecoder::R2010, Cat({{1}, ABCD, {0x60, 4}}), 40, {},
       DWGDecompressError},
      {"R2010 empty input", TDecoder::R2010, {}, 40, {}, Corrupted},
      // R2007 form.
      {"R2007 0x0F 0x05: 28-byte literal", TDecoder::R2007, Cat({{0x0F, 5}, In28}), 28,
       Pick(In28, {{24, 27}, {16, 23}, {8, 15}, {0, 7}}), ""},
      {"R2007 32-byte literal order", TDecoder::R2007, Cat({{0x0F, 9}, In32}), 32,
       Pick(In32, {{24, 31}, {16, 23}, {8, 15}, {0, 7}}), ""},
      {"R2007 31-byte literal order", TDecoder::R2007, Cat({{0x0F, 8}, Seq(0, 31)}), 31,
       Pick(In32, {{30, 30}, {26, 29}, {18, 25}, {10, 17}, {2, 9}, {1, 0}}), ""},
      {"R2007 offset-1 back-reference", TDecoder::R2007, Cat({{0}, In8, {0x30, 0}}), 20,
       Cat({In8, {47, 47, 47}}), ""},
      {"R2007 back-reference then a literal", TDecoder::R2007, Cat({{0}, In8, {0x30, 2}, {1, 2}}), 20,
       Cat({In8, {47, 47, 47}, {2, 1}}), ""},
      {"R2007 literal larger than the output", TDecoder::R2007, Cat({{0x0F, 5}, In28}), 20, {}, ""},
      {"R2007 back-reference before the start", TDecoder::R2007, Cat({{0}, In8, {0x3F, 0}}), 40, {},
       DWGDecompressError},
      {"R2007 literal run past the input", TDecoder::R2007, Cat({{0x0F, 5}, Seq(0, 20)}), 40, {},
       DWGDecompressError},
  };
  return C;
}

TEST(DWGDecompress, OpcodeTable) {
  for (const TLzCase& Case : Cases()) {
    SCOPED_TRACE(Case.Name);
    if (*Case.Error == 0) {
      EXPECT_EQ(Decode(Case.Decoder, Case.In, Case.OutLength), Case.Expected);
    } else {
      try {
        Decode(Case.Decoder, Case.In, Case.OutLength);
        ADD_FAILURE() << "no error";
      } catch (const EdwgError& E) {
        EXPECT_STREQ(E.what(), Case.Error);
      }
    }
  }
}

// The R2004 page is written at the target's position, which advances by the
// output length; two pages of one section follow each other.
TEST(DWGDecompress, R2004PagesAppend) {
  TMemoryStream T;
  const TBytes P1 = Cat({{1}, ABCD, {0x60, 0}});
  DecompressDWG2004Page(T, P1.data(), static_cast<int64_t>(P1.size()), 9);
  const TBytes P2 = Cat({{0}, {0, 5}, Seq(0, 278)});
  DecompressDWG2004Page(T, P2.data(), static_cast<int64_t>(P2.size()), 3);
  EXPECT_EQ(T.GetPosition(), 12);
  EXPECT_EQ(T.Bytes(), Cat({{'A', 'B', 'C', 'D', 'D', 'D', 'D', 'D', 'D', 0, 1, 2}}));
}

// The system page map of a real R2004 drawing: the header block unscrambles
// to its signature, the page map decodes to pairs whose running address puts
// the page map's own page where the header says it is.
TEST(DWGDecompress, R2004PageMapOfADrawing) {
  const TBytes F = ReadFile("example_2004.dwg");
  ASSERT_GT(F.size(), 0x100u);
  TBytes H(F.begin() + 0x80, F.begin() + 0x80 + 0x6C);
  UnscrambleDWG2004(H.data(), 0x6C);
  ASSERT_EQ(std::string(H.begin(), H.begin() + 11), "AcFssFcAJMB");
  const uint64_t MapAddress = U32(&H[0x54]) + uint64_t{0x100};
  const uint32_t SectionMapPage = U32(&H[0x5C]);
  ASSERT_LT(MapAddress + 20, F.size());
  const uint8_t* Page = &F[MapAddress];
  EXPECT_EQ(U32(Page), 0x41630E3Bu);
  const uint32_t Decompressed = U32(Page + 4), Compressed = U32(Page + 8);
  ASSERT_LE(MapAddress + 20 + Compressed, F.size());
  ASSERT_EQ(Decompressed % 8, 0u);

  TMemoryStream T;
  EXPECT_EQ(DecompressDWG2004Page(T, Page + 20, Compressed - 3, Decompressed), Decompressed);
  uint64_t Address = 0x100;
  bool SawMapPage = false, SawSectionMap = false;
  std::vector<bool> Seen(4096, false);
  for (uint32_t I = 0; I < Decompressed; I += 8) {
    const int32_t Number = static_cast<int32_t>(U32(T.Memory() + I));
    const uint32_t Size = U32(T.Memory() + I + 4);
    // This drawing has no gaps: every number is a new page number.
    ASSERT_GT(Number, 0);
    ASSERT_LT(Number, 4096);
    EXPECT_FALSE(Seen[static_cast<size_t>(Number)]);
    Seen[static_cast<size_t>(Number)] = true;
    EXPECT_EQ(Size % 0x20, 0u);
    if (Address == MapAddress) SawMapPage = true;
    if (static_cast<uint32_t>(Number) == SectionMapPage) SawSectionMap = true;
    Address += Size;
  }
  EXPECT_TRUE(SawMapPage);
  EXPECT_TRUE(SawSectionMap);

  // The R2010 decoder takes the whole page, end marker included.
  TBytes Out(Decompressed);
  TqdDWG2010Decompressor Z;
  EXPECT_EQ(Z.Decompress(Page + 20, static_cast<int32_t>(Compressed),
                         static_cast<int32_t>(Decompressed), Out.data()),
            Decompressed);
  EXPECT_TRUE(std::equal(Out.begin(), Out.end(), T.Memory()));
}

// A system page of an R2007 drawing: Reed-Solomon words (t = 8) holding the
// compressed bytes.
TBytes ReadSystemPage2007(const TBytes& F, uint64_t Offset, uint64_t Compressed,
                          uint64_t Uncompressed, uint64_t Factor, const TqdRSCoder& C) {
  const uint64_t Aligned = (Compressed + 7) & ~uint64_t{7};
  const uint64_t E = Aligned * Factor;
  const uint64_t Blocks = (E + 238) / 239;
  const uint64_t L = (Blocks * 255 + 255) & ~uint64_t{255};
  EXPECT_LE(0x480 + Offset + L, F.size());
  if (0x480 + Offset + L > F.size()) return {};
  TBytes Raw(E);
  EXPECT_EQ(RSDecodeInterleaved(Raw.data(), &F[0x480 + Offset], static_cast<int64_t>(E), C,
                                static_cast<int32_t>(Blocks), static_cast<int64_t>(L)),
            static_cast<int64_t>(E));
  TBytes Out(Uncompressed);
  TqdDWG2007Decompressor Z;
  EXPECT_EQ(Z.Decompress(Raw.data(), static_cast<int32_t>(Compressed),
                         static_cast<int32_t>(Uncompressed), Out.data()),
            static_cast<int64_t>(Uncompressed));
  return Out;
}

// The R2007 header, page map and section map of a real drawing: the section
// map names every section the reader takes, which only a right literal
// order and back-reference decoding give.
TEST(DWGDecompress, R2007SystemPagesOfADrawing) {
  const TBytes F = ReadFile("example_2007.dwg");
  ASSERT_GT(F.size(), 0x480u);
  TqdRSCoder C;
  InitDWG2007HeaderCoder(C);
  TBytes Head(717);
  ASSERT_EQ(RSDecodeInterleaved(Head.data(), &F[0x80], 717, C, 3, 0x400), 717);
  const uint32_t HeadCompressed = U32(&Head[0x18]);
  ASSERT_LE(HeadCompressed, 0x110u);
  TBytes R(0x110);
  TqdDWG2007Decompressor Z;
  ASSERT_EQ(Z.Decompress(&Head[0x20], static_cast<int32_t>(HeadCompressed), 0x110, R.data()), 0x110);

  const uint64_t Highest = U64(&R[0x68]);
  ASSERT_LT(Highest, 1000u);
  const TBytes Map = ReadSystemPage2007(F, U64(&R[0x38]), U64(&R[0x50]), U64(&R[0x58]),
                                        U64(&R[0x18]), C);
  ASSERT_FALSE(Map.empty());
  uint64_t Running = 0, SectionMapOffset = 0;
  bool Found = false;
  for (size_t I = 0; I + 16 <= Map.size(); I += 16) {
    const int64_t Size = static_cast<int64_t>(U64(&Map[I]));
    const int64_t Id = static_cast<int64_t>(U64(&Map[I + 8]));
    ASSERT_GT(Size, 0);
    ASSERT_LE(static_cast<uint64_t>(Id < 0 ? -Id : Id), Highest);
    if (static_cast<uint64_t>(Id) == U64(&R[0xC0])) {
      SectionMapOffset = Running;
      Found = true;
    }
    Running += static_cast<uint64_t>(Size);
  }
  EXPECT_LE(0x480 + Running, F.size());
  ASSERT_TRUE(Found);

  const TBytes Sections = ReadSystemPage2007(F, SectionMapOffset, U64(&R[0xB0]), U64(&R[0xC8]),
                                             U64(&R[0xD8]), C);
  for (const char* Name : {"AcDb:Header", "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects",
                           "AcDb:SummaryInfo", "AcDb:Template"}) {
    TBytes Wide;
    for (const char* P = Name; *P; ++P) Wide.insert(Wide.end(), {static_cast<uint8_t>(*P), 0});
    Wide.insert(Wide.end(), {0, 0});
    EXPECT_NE(std::search(Sections.begin(), Sections.end(), Wide.begin(), Wide.end()), Sections.end())
        << Name;
  }
}

}  // namespace
}  // namespace qd
