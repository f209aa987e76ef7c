// The containers of R2004 and later drawings on real files: every paged
// drawing decodes into a flat stream that reads to the header variables,
// classes and object map; damaged copies (Reed-Solomon words, page heads,
// header blocks) are corrected, lose only their own pages or are refused
// with the container's messages; saving writes the file's own bytes.

#include "dwg/DWG_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_lines.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_decompress.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_rscoder.h"
#include "foundation/qdConsts.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;

std::string DataPath(const std::string& Name) { return std::string(QD_TESTDATA_DIR) + "/dwg/" + Name; }

TBytes ReadBytes(const std::string& Name) {
  std::ifstream F(DataPath(Name), std::ios::binary);
  EXPECT_TRUE(F.good()) << Name;
  return TBytes(std::istreambuf_iterator<char>(F), {});
}

uint32_t U32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
void Put32(uint8_t* P, uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

TqdDWGVersion VersionOf(const TBytes& F) {
  const std::string ID(F.begin(), F.begin() + 6);
  if (ID == "AC1018") return acR2004;
  if (ID == "AC1021") return acR2007;
  if (ID == "AC1024") return acR2010;
  if (ID == "AC1027") return acR2013;
  ADD_FAILURE() << "not a paged drawing: " << ID;
  return acR2000;
}

struct TDecoded {
  std::unique_ptr<TMemoryStream> Flat;
  TdwgContainerInfo Info;
  TBytes Bytes() const { return Flat->Bytes(); }
};

TDecoded Decode(const TBytes& F) {
  TDecoded D;
  D.Flat = DecodeDWGContainer(VersionOf(F), F.data(), int64_t(F.size()), D.Info);
  return D;
}

// The locator of Number in a flat stream (number, address, size).
TdwgLocator LocatorOf(const TBytes& Flat, uint8_t Number) {
  const uint8_t* L = Flat.data() + 25 + 9 * Number;
  return TdwgLocator{L[0], U32(L + 1), U32(L + 5)};
}

// A drawing read up to its header stage: file header, container, header
// variables, classes and object map, no objects.
struct THeaderStage {
  explicit THeaderStage(const TBytes& F) : Stream(F) {
    Reader = std::make_unique<TdwgReader>(Image.GetConverter(), &Stream);
    Reader->Version = VersionOf(F);
    Reader->ReadHeader();
  }
  TqdDWGImage Image;
  TMemoryStream Stream;
  std::unique_ptr<TdwgReader> Reader;
  const TqdHeadVarStruct& Head() const { return *Image.GetConverter()->GetHeadVars(); }
};

std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return E.what();
  }
  return "";
}

const char* const PagedDrawings[] = {
    "2004/Arc.dwg", "2004/Line.dwg", "2004/Text.dwg", "2004/circle.dwg", "2004/HatchG.dwg",
    "2007/Arc.dwg", "2007/Line.dwg", "2007/Text.dwg", "2007/circle.dwg",
    "2010/Arc.dwg", "2010/Line.dwg", "2010/Text.dwg", "2010/circle.dwg",
    "2013/Arc.dwg", "2013/Line.dwg", "2013/Text.dwg", "2013/circle.dwg",
    "example_2004.dwg", "example_2007.dwg", "example_2010.dwg", "example_2013.dwg"};

// ---------------------------------------------------------------- whole drawings

// Every paged drawing decodes: its sections lie one after another, the
// objects directly after the object map, no page is lost, and the header,
// classes and object map read.
TEST(DWGContainer, EveryPagedDrawingReadsToItsObjectMap) {
  for (const char* Name : PagedDrawings) {
    SCOPED_TRACE(Name);
    const TBytes F = ReadBytes(Name);
    const TDecoded D = Decode(F);
    const TBytes Flat = D.Bytes();
    const TqdDWGVersion V = VersionOf(F);
    EXPECT_EQ(D.Info.LocatorCount, V == acR2013 ? 7 : 6);
    EXPECT_TRUE(D.Info.LostPages.empty());
    EXPECT_EQ(std::string(Flat.begin(), Flat.begin() + 6), V == acR2004 ? "AC1018" : V == acR2007 ? "AC1021" : "AC1024");
    uint32_t Next = uint32_t(DWGFlatHeadSize);
    for (uint8_t N = 0; N < D.Info.LocatorCount; ++N) {
      const TdwgLocator L = LocatorOf(Flat, N);
      if (L.Number == 0 && L.Size == 0) continue;  // a section the drawing lacks
      EXPECT_EQ(L.Number, N);
      EXPECT_EQ(L.Address, Next);
      Next += L.Size;
    }
    EXPECT_EQ(Next, Flat.size());
    const TdwgLocator Handles = LocatorOf(Flat, dwgLocObjectMap), Objects = LocatorOf(Flat, dwgLocObjects);
    EXPECT_EQ(Handles.Address + Handles.Size, Objects.Address);
    EXPECT_GT(Objects.Size, 0u);
    if (V == acR2013) {
      EXPECT_GT(LocatorOf(Flat, dwgLocDataStore).Size, 0u);
    }

    THeaderStage S(F);
    EXPECT_FALSE(S.Reader->ClassTypes.empty());
    EXPECT_GT(S.Reader->ObjectsMap.GetCount(), 20);
    // Every object of the map lies in the objects section, where its frame
    // holds together and begins with its own handle.
    for (int32_t I = 0; I < S.Reader->ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      S.Reader->ObjectsMap.GetItem(I, Item);
      SCOPED_TRACE(Item.Handle);
      ASSERT_GE(uint32_t(Item.Offset), Objects.Address);
      ASSERT_LT(uint32_t(Item.Offset), Objects.Address + Objects.Size);
      TdwgObjectFrame Frame;
      S.Reader->FrameObject(Item.Offset, Frame);
      ASSERT_EQ(ReadHandleRef(Frame.Data, 0), Item.Handle);
    }
  }
}

// The examples of every release hold the drawing of example_2000.dwg: the
// header variables the earlier DWG issues checked.  (Their object maps
// differ: each release's save keeps its own set of objects.)
TEST(DWGContainer, ExamplesOfEveryReleaseHoldTheSameDrawing) {
  for (const char* Name : {"example_2004.dwg", "example_2007.dwg", "example_2010.dwg", "example_2013.dwg"}) {
    SCOPED_TRACE(Name);
    const THeaderStage S(ReadBytes(Name));
    const TqdHeadVarStruct& H = S.Head();
    EXPECT_EQ(H.INSUNITS, 4);
    EXPECT_DOUBLE_EQ(H.CELWEIGHT, -1.0);
    EXPECT_DOUBLE_EQ(H.DimStyle.DIMLWD, -2.0);
    EXPECT_DOUBLE_EQ(H.DimStyle.DIMLWE, -2.0);
    EXPECT_DOUBLE_EQ(H.TEXTSIZE, 100.0);
    EXPECT_EQ(H.DWGCODEPAGE, 1252);
  }
}

// 2013/Line.dwg has four gaps in its page map and still reads.
TEST(DWGContainer, PageMapGapsOfAnR2013Drawing) {
  const TBytes F = ReadBytes("2013/Line.dwg");
  EXPECT_EQ(Decode(F).Info.PageMapGaps, 4);
  const THeaderStage S(F);
  EXPECT_GT(S.Reader->ObjectsMap.GetCount(), 20);
}

// ---------------------------------------------------------------- R2007 Reed-Solomon

// Flips Count bytes of word Word of the Blocks interleaved words at At.
void FlipWord(TBytes& F, int64_t At, int32_t Blocks, int32_t Word, int32_t Count) {
  for (int32_t K = 0; K < Count; ++K) F[std::size_t(At + int64_t(K) * 5 * Blocks + Word)] ^= uint8_t(0x5A + K);
}

class DWGContainer2007 : public testing::Test {
protected:
  void SetUp() override {
    File = ReadBytes("example_2007.dwg");
    Clean = Decode(File);
  }
  // The objects-section pages, which carry Reed-Solomon words.
  std::vector<TdwgDataPage> ObjectPages() const {
    std::vector<TdwgDataPage> Pages;
    for (const TdwgDataPage& P : Clean.Info.DataPages)
      if (P.Section == dwgLocObjects) Pages.push_back(P);
    return Pages;
  }
  TBytes File;
  TDecoded Clean;
};

// Eight flipped bytes in each of the three header words and two in one word
// of every objects page: the same flat stream as the clean file.
TEST_F(DWGContainer2007, CorrectableDamageGivesTheSameFlatStream) {
  TBytes F = File;
  for (int32_t Word = 0; Word < 3; ++Word) FlipWord(F, 0x80, 3, Word, 8);
  const std::vector<TdwgDataPage> Pages = ObjectPages();
  ASSERT_GE(Pages.size(), 2u);
  for (const TdwgDataPage& P : Pages) {
    ASSERT_GT(P.Blocks, 0);
    FlipWord(F, P.FileAddress, P.Blocks, P.Blocks - 1, 2);
  }
  const TDecoded D = Decode(F);
  EXPECT_TRUE(D.Info.LostPages.empty());
  EXPECT_TRUE(D.Bytes() == Clean.Bytes());
}

// Nine flips in one header word cannot be corrected.
TEST_F(DWGContainer2007, NineFlipsInAHeaderWordRaise) {
  TBytes F = File;
  FlipWord(F, 0x80, 3, 1, 9);
  try {
    Decode(F);
    ADD_FAILURE() << "no exception";
  } catch (const EqdRSCoderError& E) {
    EXPECT_STREQ(E.what(), "RS decoder error. DWG file is corrupted!");
  }
}

// A data page whose word the decoder cannot correct is lost alone: it stays
// in place, zero-filled, and every other byte of the flat stream is as in
// the clean file.
TEST_F(DWGContainer2007, AnUncorrectablePageStaysInPlaceZeroFilled) {
  const TdwgDataPage Page = ObjectPages()[1];
  TBytes F = File;
  FlipWord(F, Page.FileAddress, Page.Blocks, 0, 40);
  const TDecoded D = Decode(F);
  ASSERT_EQ(D.Info.LostPages.size(), 1u);
  EXPECT_EQ(D.Info.LostPages[0].Section, dwgLocObjects);
  EXPECT_EQ(D.Info.LostPages[0].Offset, Page.Offset);
  TBytes Want = Clean.Bytes();
  const TdwgLocator Objects = LocatorOf(Want, dwgLocObjects);
  std::fill_n(Want.begin() + Objects.Address + Page.Offset, Page.Size, uint8_t(0));
  EXPECT_TRUE(D.Bytes() == Want);

  // The drawing loads up to the summary of the objects that failed, which
  // names one of the lost page.
  std::string Message;
  try {
    TqdDWGImage Image;
    TMemoryStream In(F);
    Image.LoadFromStream(In);
  } catch (const Exception& E) {
    Message = E.what();
  }
  const std::size_t At = Message.find("handle $");
  ASSERT_NE(At, std::string::npos) << Message;
  const uint64_t Handle = std::stoull(Message.substr(At + 8), nullptr, 16);
  const THeaderStage S(F);
  int32_t Index = -1;
  const int64_t Offset = S.Reader->FindObject(Index, Handle);
  ASSERT_GE(Index, 0);
  EXPECT_GE(Offset, int64_t(Objects.Address) + Page.Offset);
  EXPECT_LT(Offset, int64_t(Objects.Address) + Page.Offset + Page.Size);
}

// The sizes of a system page are checked against the file before anything
// is allocated for them.
TEST_F(DWGContainer2007, SystemPageSizesBeyondTheFileRaise) {
  TqdRSCoder Coder;
  InitDWG2007HeaderCoder(Coder);
  TqdDWG2007Decompressor Z;
  const int64_t Size = int64_t(File.size());
  struct TCase {
    const char* What;
    uint64_t Address, Factor, Uncompressed, Compressed;
  };
  const TCase Cases[] = {
      {"address past the end", uint64_t(Size), 1, 16, 16},
      {"correction factor", 0, uint64_t(1) << 40, 16, 16},
      {"compressed size", 0, 1, 16, uint64_t(Size)},
      {"uncompressed size", 0, 1, uint64_t(Size) + 1, 16},
      {"words past the end", uint64_t(Size) - 0x500, 3, 16, 0x400},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.What);
    std::vector<uint8_t> Data;
    EXPECT_EQ(ErrorOf([&] {
                ReadSystemPage2007(File.data(), Size, T.Address, Coder, Z, T.Factor, T.Uncompressed, T.Compressed,
                                   Data);
              }),
              "DWG file header is corrupted");
    EXPECT_TRUE(Data.empty());
  }
}

// ---------------------------------------------------------------- damaged header blocks

// The header block of a paged drawing, unscrambled, changed and scrambled
// again.
void ChangeHeaderBlock(TBytes& F, const std::function<void(uint8_t*)>& Change) {
  UnscrambleDWG2004(&F[0x80], 0x6C);
  Change(&F[0x80]);
  UnscrambleDWG2004(&F[0x80], 0x6C);
}

// Header blocks whose maps the file cannot hold are refused before
// anything is allocated for them; R2010 checks its fixed values too.
TEST(DWGContainer, DamagedHeaderBlocksAreRefused) {
  struct TCase {
    const char* File;
    const char* What;
    std::function<void(uint8_t*)> Change;
  };
  const TCase Cases[] = {
      {"example_2004.dwg", "page map past the end", [](uint8_t* H) { Put32(H + 0x54, 0x7FFFFFF0); }},
      {"example_2004.dwg", "page count the file cannot hold", [](uint8_t* H) { Put32(H + 0x60, 0x7FFFFFFF); }},
      {"example_2004.dwg", "section map page not listed", [](uint8_t* H) { Put32(H + 0x5C, U32(H + 0x60) + 1); }},
      {"example_2010.dwg", "signature", [](uint8_t* H) { H[3] ^= 1; }},
      {"example_2010.dwg", "fixed value", [](uint8_t* H) { Put32(H + 72, 0x81); }},
      {"example_2010.dwg", "page count the file cannot hold", [](uint8_t* H) { Put32(H + 96, 0x7FFFFFFF); }},
      {"example_2010.dwg", "page map past the end", [](uint8_t* H) { Put32(H + 84, 0x7FFFFFF0); }},
      {"example_2010.dwg", "last page id", [](uint8_t* H) { Put32(H + 40, U32(H + 40) + 1); }},
      {"example_2010.dwg", "section map page not listed", [](uint8_t* H) { Put32(H + 92, U32(H + 96) + 1); }},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(std::string(T.File) + ": " + T.What);
    TBytes F = ReadBytes(T.File);
    ChangeHeaderBlock(F, T.Change);
    EXPECT_EQ(ErrorOf([&] { Decode(F); }), "DWG file header is corrupted");
  }
  // A file too short for the header block.
  const TBytes Good = ReadBytes("example_2004.dwg");
  const TBytes Short(Good.begin(), Good.begin() + 0xC0);
  EXPECT_EQ(ErrorOf([&] { Decode(Short); }), "DWG file header is corrupted");
}

// ---------------------------------------------------------------- damaged section maps

// Bytes as an R2004 system page: the 20-byte head (type, decoded size,
// compressed size, compression 2, checksum 0), the bytes as literal runs
// of 4 to 18 bytes (opcode n - 3, then the n bytes), and the end marker
// 0x11 0 0, which the decoder is not fed.
TBytes SystemPage2004(uint32_t Type, const TBytes& Data) {
  TBytes Runs;
  for (std::size_t At = 0, Left = Data.size(); Left > 0;) {
    std::size_t N = Left;
    if (Left > 18) N = Left - 18 < 4 ? Left - 4 : 18;
    Runs.push_back(uint8_t(N - 3));
    Runs.insert(Runs.end(), Data.begin() + std::ptrdiff_t(At), Data.begin() + std::ptrdiff_t(At + N));
    At += N;
    Left -= N;
  }
  Runs.insert(Runs.end(), {0x11, 0, 0});
  TBytes Page(20 + Runs.size(), 0);
  Put32(&Page[0], Type);
  Put32(&Page[4], uint32_t(Data.size()));
  Put32(&Page[8], uint32_t(Runs.size()));
  Put32(&Page[12], 2);
  std::copy(Runs.begin(), Runs.end(), Page.begin() + 20);
  return Page;
}

// example_2004.dwg with a section description in front of the others that
// lists more pages than the page map holds: "AcDb:Header" with PageCount +
// 2 pages, its entries zero.  The new section map goes to the end of the
// file; a new page map after it lists the old pages (a pair of number and
// size each, a negative number a gap with 16 more bytes), a gap up to the
// new map and the section-map page again at its new place; the
// header block points to the new page map.  The description is skipped and
// the drawing decodes as before (it once refused the whole file: "DWG file
// header is corrupted").
TEST(DWGContainer, AnR2004SectionListingMorePagesThanTheMapIsSkipped) {
  const TBytes Clean = ReadBytes("example_2004.dwg");
  TBytes F = Clean;
  TBytes H(F.begin() + 0x80, F.begin() + 0x80 + 0x6C);
  UnscrambleDWG2004(H.data(), int64_t(H.size()));
  const uint32_t PageCount = U32(&H[0x60]), SectionMapPage = U32(&H[0x5C]);
  TMemoryStream Work;
  ReadSystemPage(F.data(), int64_t(F.size()), int64_t(U32(&H[0x54])) + 0x100, Work);
  TBytes Pairs(Work.Memory(), Work.Memory() + Work.GetSize() - 4);
  // The pages' data start 0x20 after their page, the first page at 0x100.
  int64_t End = 0x120, SectionMapAt = -1;
  for (std::size_t I = 0; I + 8 <= Pairs.size();) {
    const int32_t Number = int32_t(U32(&Pairs[I]));
    if (Number == int32_t(SectionMapPage)) SectionMapAt = End - 0x20;
    End += U32(&Pairs[I + 4]);
    I += Number < 0 ? 24 : 8;
  }
  ASSERT_GE(SectionMapAt, 0);

  ReadSystemPage(F.data(), int64_t(F.size()), SectionMapAt, Work);
  TBytes Map(Work.Memory(), Work.Memory() + 20);
  TBytes Bogus(0x60, 0);
  Put32(&Bogus[8], PageCount + 2);
  const std::string Name = "AcDb:Header";
  std::copy(Name.begin(), Name.end(), Bogus.begin() + 0x20);
  Map.insert(Map.end(), Bogus.begin(), Bogus.end());
  Map.insert(Map.end(), std::size_t(PageCount + 2) * 16, 0);
  Map.insert(Map.end(), Work.Memory() + 20, Work.Memory() + Work.GetSize() - 4);

  const TBytes MapPage = SystemPage2004(0x4163003B, Map);
  // The listed pages may run past the file's end (its last page map does).
  const int64_t MapAt = std::max<int64_t>(int64_t(F.size()), End - 0x20);
  F.resize(std::size_t(MapAt), 0);
  TBytes Gap(24, 0);
  Put32(&Gap[0], 0xFFFFFFFF);
  Put32(&Gap[4], uint32_t(MapAt + 0x20 - End));
  Pairs.insert(Pairs.end(), Gap.begin(), Gap.end());
  TBytes Moved(8, 0);
  Put32(&Moved[0], SectionMapPage);
  Put32(&Moved[4], uint32_t(MapPage.size()));
  Pairs.insert(Pairs.end(), Moved.begin(), Moved.end());
  F.insert(F.end(), MapPage.begin(), MapPage.end());
  const int64_t PageMapAt = int64_t(F.size());
  const TBytes PageMapPage = SystemPage2004(0x41630E3B, Pairs);
  F.insert(F.end(), PageMapPage.begin(), PageMapPage.end());
  ChangeHeaderBlock(F, [&](uint8_t* B) { Put32(B + 0x54, uint32_t(PageMapAt - 0x100)); });

  TDecoded Got;
  ASSERT_EQ(ErrorOf([&] { Got = Decode(F); }), "");
  EXPECT_TRUE(Got.Bytes() == Decode(Clean).Bytes());
}

// The R2007 format's pieces written back: a compressed stream of one
// literal run, and Reed-Solomon words.
class TR2007Writer {
public:
  TR2007Writer() { InitDWG2007HeaderCoder(Coder); }

  // Data as one literal run: opcode n - 8 (n up to 22), or 0x0F and
  // n - 23 (up to 277), or 0x0F, 0xFF and n - 278 as a 16-bit word; then
  // the bytes in the order the decompressor's 32-byte groups and tail
  // table take them, found by decompressing runs of the byte positions.
  static TBytes Compress(const TBytes& Data) {
    const std::size_t N = Data.size();
    TBytes Head;
    if (N < 23) {
      Head = {uint8_t(N - 8)};
    } else if (N < 278) {
      Head = {0x0F, uint8_t(N - 23)};
    } else {
      Head = {0x0F, 0xFF, uint8_t((N - 278) & 0xFF), uint8_t((N - 278) >> 8)};
    }
    std::vector<uint32_t> From(N, 0);
    for (int Shift : {0, 8}) {
      TBytes Run = Head;
      for (std::size_t I = 0; I < N; ++I) Run.push_back(uint8_t(I >> Shift));
      TBytes Out(N, 0);
      TqdDWG2007Decompressor Z;
      Z.Decompress(Run.data(), int32_t(Run.size()), int32_t(N), Out.data());
      for (std::size_t I = 0; I < N; ++I) From[I] |= uint32_t(Out[I]) << Shift;
    }
    TBytes Stream = Head;
    Stream.resize(Head.size() + N);
    for (std::size_t I = 0; I < N; ++I) Stream[Head.size() + From[I]] = Data[I];
    return Stream;
  }

  // Data (a multiple of 239 bytes) as interleaved words of the t = 8 code:
  // word i holds data bytes 239 i .. 239 i + 238 at positions 0..238 and
  // the remainder of data(x) x^16 divided by the generator at 239..254;
  // the file holds byte j of word i at j x Blocks + i.
  TBytes Words(const TBytes& Data) const {
    const std::size_t Blocks = Data.size() / 239;
    TBytes Out(Blocks * 255, 0);
    for (std::size_t W = 0; W < Blocks; ++W) {
      std::array<uint8_t, 255> Rem{};
      std::copy_n(Data.begin() + std::ptrdiff_t(W * 239), 239, Rem.begin() + 16);
      for (int Deg = 254; Deg >= 16; --Deg) {
        const uint8_t C = Rem[std::size_t(Deg)];
        for (int M = 0; M <= 16; ++M) Rem[std::size_t(Deg - 16 + M)] ^= Mul(C, GeneratorValue(M));
      }
      std::array<uint8_t, 255> Word{};
      std::copy_n(Data.begin() + std::ptrdiff_t(W * 239), 239, Word.begin());
      std::copy_n(Rem.begin(), 16, Word.begin() + 239);
      std::array<uint8_t, 255> Check = Word;
      EXPECT_EQ(Coder.Decode(Check.data()), 0);
      for (std::size_t J = 0; J < 255; ++J) Out[J * Blocks + W] = Word[J];
    }
    return Out;
  }

  // Data as a system page of correction factor 1: compressed, padded to 8
  // and to whole words, encoded, padded to 256.  Compressed gets the size
  // of the compressed stream.
  TBytes SystemPage(const TBytes& Data, uint64_t& Compressed) const {
    TBytes Raw = Compress(Data);
    Compressed = Raw.size();
    Raw.resize((Raw.size() + 7) & ~std::size_t(7), 0);
    Raw.resize((Raw.size() + 238) / 239 * 239, 0);
    TBytes Page = Words(Raw);
    Page.resize((Page.size() + 255) & ~std::size_t(255), 0);
    return Page;
  }

  TqdRSCoder Coder;

private:
  uint8_t Mul(uint8_t A, uint8_t B) const {
    if (A == 0 || B == 0) return 0;
    return Coder.AlphaTo((Coder.IndexOf(A) + Coder.IndexOf(B)) % 255);
  }
  uint8_t GeneratorValue(int M) const {
    const int32_t I = Coder.Generator()[M];
    return I < 0 || I >= 255 ? 0 : Coder.AlphaTo(I);
  }
};

uint64_t U64(const uint8_t* P) { return U32(P) | uint64_t(U32(P + 4)) << 32; }
void Put64(uint8_t* P, uint64_t V) {
  Put32(P, uint32_t(V));
  Put32(P + 4, uint32_t(V >> 32));
}

// example_2007.dwg whose first section with a compressed last page is
// declared to end inside that page, before the page's compressed size:
// the section map changed, written to the end of the file with a new page
// map after it (the old pages, a filler up to the file's end and the map's
// page at its new place), and the file header pointing to both.  The page
// is decompressed and cut at the section's end, so the section holds the
// first bytes of the clean one (its compressed bytes were once copied as
// they are, since there were at least as many as the section wanted).
TEST_F(DWGContainer2007, ALastPageDeclaredPastTheSectionEndIsDecompressedAndCut) {
  TR2007Writer W;
  TBytes F = File;
  TqdDWG2007Decompressor Z;
  std::array<uint8_t, 717> Head{};
  RSDecodeInterleaved(Head.data(), F.data() + 0x80, int64_t(Head.size()), W.Coder, 3, 0x400);
  std::array<uint8_t, 0x110> R{};
  Z.Decompress(&Head[0x20], int32_t(U32(&Head[0x18])), int32_t(R.size()), R.data());
  std::vector<uint8_t> PageMap, SectionMap;
  ReadSystemPage2007(F.data(), int64_t(F.size()), U64(&R[0x38]), W.Coder, Z, U64(&R[0x18]), U64(&R[0x58]),
                     U64(&R[0x50]), PageMap);
  // The page list's offsets run from 0x480; the section map's page.
  const uint64_t MapId = U64(&R[0xC0]);
  uint64_t Running = 0, MapOffset = 0;
  for (std::size_t I = 0; I + 16 <= PageMap.size(); I += 16) {
    const int64_t Id = int64_t(U64(&PageMap[I + 8]));
    if (uint64_t(Id < 0 ? -Id : Id) > U64(&R[0x68])) continue;
    if (uint64_t(Id) == MapId) MapOffset = Running;
    Running += U64(&PageMap[I]);
  }
  ReadSystemPage2007(F.data(), int64_t(F.size()), MapOffset, W.Coder, Z, U64(&R[0xD8]), U64(&R[0xC8]),
                     U64(&R[0xB0]), SectionMap);

  // Section records: a 64-byte head (size at 0, name length at 32, page
  // count at 56), the UTF-16 name, 56-byte page entries (offset at 0,
  // uncompressed size at 24, compressed size at 32).
  int32_t Slot = -1;
  uint64_t NewSize = 0;
  for (std::size_t At = 0; Slot < 0 && At + 64 <= SectionMap.size();) {
    uint8_t* D = &SectionMap[At];
    const uint64_t NameLength = U64(D + 32), Pages = U64(D + 56);
    At += 64;
    if (NameLength == 0 && Pages == 0) continue;
    std::string Name;
    for (uint64_t I = 0; I + 1 < NameLength && SectionMap[At + I] != 0; I += 2) Name.push_back(char(SectionMap[At + I]));
    At += NameLength;
    const uint8_t* Last = &SectionMap[At + (Pages - 1) * 56];
    At += Pages * 56;
    const char* const Names[] = {"AcDb:Header", "AcDb:Classes", "AcDb:Handles", "AcDb:AcDbObjects"};
    const auto Known = std::find(std::begin(Names), std::end(Names), Name);
    if (Pages == 0 || Known == std::end(Names) || U64(Last + 32) >= U64(Last + 24)) continue;
    Slot = int32_t(Known - std::begin(Names));
    NewSize = U64(Last) + std::min(U64(Last + 32), U64(Last + 24) - 1);
    ASSERT_LT(NewSize, U64(D));
    Put64(D, NewSize);
  }
  ASSERT_GE(Slot, 0);

  // The new section map at the file's end, then the page map.
  uint64_t MapCompressed = 0, PageMapCompressed = 0;
  const TBytes MapPage = W.SystemPage(SectionMap, MapCompressed);
  const uint64_t MapAt = F.size() - 0x480;
  ASSERT_LE(Running, MapAt);
  TBytes Pairs = PageMap;
  Pairs.resize(Pairs.size() + 32, 0);
  Put64(&Pairs[Pairs.size() - 32], MapAt - Running);
  Put64(&Pairs[Pairs.size() - 24], MapId);
  Put64(&Pairs[Pairs.size() - 16], MapPage.size());
  Put64(&Pairs[Pairs.size() - 8], MapId);
  F.insert(F.end(), MapPage.begin(), MapPage.end());
  const uint64_t PageMapAt = F.size() - 0x480;
  const TBytes PageMapPage = W.SystemPage(Pairs, PageMapCompressed);
  F.insert(F.end(), PageMapPage.begin(), PageMapPage.end());

  // The file header: page map and section map with their sizes and a
  // correction factor of 1, compressed as one literal run of the fields
  // read (the first 0xE0 bytes), in the three header words.
  Put64(&R[0x18], 1);
  Put64(&R[0x38], PageMapAt);
  Put64(&R[0x50], PageMapCompressed);
  Put64(&R[0x58], Pairs.size());
  Put64(&R[0xB0], MapCompressed);
  Put64(&R[0xC8], SectionMap.size());
  Put64(&R[0xD8], 1);
  const TBytes Header = TR2007Writer::Compress(TBytes(R.begin(), R.begin() + 0xE0));
  Put32(&Head[0x18], uint32_t(Header.size()));
  std::copy(Header.begin(), Header.end(), Head.begin() + 0x20);
  const TBytes HeadWords = W.Words(TBytes(Head.begin(), Head.end()));
  std::copy(HeadWords.begin(), HeadWords.end(), F.begin() + 0x80);

  TDecoded Got;
  ASSERT_EQ(ErrorOf([&] { Got = Decode(F); }), "");
  const TBytes Flat = Got.Bytes(), Want = Clean.Bytes();
  const TdwgLocator L = LocatorOf(Flat, uint8_t(Slot)), C = LocatorOf(Want, uint8_t(Slot));
  ASSERT_EQ(L.Size, NewSize);
  EXPECT_TRUE(std::equal(Flat.begin() + L.Address, Flat.begin() + L.Address + L.Size, Want.begin() + C.Address));
}

// ---------------------------------------------------------------- lost pages

// A data page whose head does not decrypt to a data page is lost: an
// objects page stays zero in place; a page of the object map takes the
// drawing with it.
TEST(DWGContainer, LostR2010PagesStayInPlaceOrRefuseTheDrawing) {
  const TBytes Good = ReadBytes("example_2010.dwg");
  const TDecoded Clean = Decode(Good);
  const TdwgDataPage* ObjectPage = nullptr;
  const TdwgDataPage* MapPage = nullptr;
  for (const TdwgDataPage& P : Clean.Info.DataPages) {
    if (P.Section == dwgLocObjects && P.Offset > 0 && ObjectPage == nullptr) ObjectPage = &P;
    if (P.Section == dwgLocObjectMap && MapPage == nullptr) MapPage = &P;
  }
  ASSERT_NE(ObjectPage, nullptr);
  ASSERT_NE(MapPage, nullptr);

  TBytes F = Good;
  F[std::size_t(ObjectPage->FileAddress)] ^= 0xFF;
  const TDecoded D = Decode(F);
  ASSERT_EQ(D.Info.LostPages.size(), 1u);
  TBytes Want = Clean.Bytes();
  const TdwgLocator Objects = LocatorOf(Want, dwgLocObjects);
  std::fill_n(Want.begin() + Objects.Address + ObjectPage->Offset, ObjectPage->Size, uint8_t(0));
  EXPECT_TRUE(D.Bytes() == Want);

  F = Good;
  F[std::size_t(MapPage->FileAddress)] ^= 0xFF;
  EXPECT_EQ(ErrorOf([&] { Decode(F); }), sDWGObjectSectionMissing);
}

// ---------------------------------------------------------------- the picture

// Only the password bit of the security flags refuses a drawing; a signed
// one (0x10) reads like the original.
TEST(DWGContainer, SecurityFlags) {
  const TBytes Good = ReadBytes("example_2004.dwg");
  TBytes F = Good;
  F[24] = 0x01;
  EXPECT_EQ(ErrorOf([&] { THeaderStage S(F); }), "Encrypted by password");
  F[24] = 0x10;
  const THeaderStage Signed(F), Original(Good);
  EXPECT_EQ(Signed.Reader->ObjectsMap.GetCount(), Original.Reader->ObjectsMap.GetCount());
  EXPECT_DOUBLE_EQ(Signed.Head().TEXTSIZE, Original.Head().TEXTSIZE);
}

// A loaded R2010 drawing saves as the file's own bytes (not the decoded
// flat stream), which read again; SaveToFile replaces the target whole.
TEST(DWGContainer, SavingWritesTheFilesOwnBytes) {
  const TBytes F = ReadBytes("example_2010.dwg");
  TqdDWGImage Image;
  TMemoryStream In(F);
  Image.LoadFromStream(In);
  TMemoryStream Out;
  Image.SaveToStream(Out);
  EXPECT_TRUE(Out.Bytes() == F);

  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_container";
  std::filesystem::create_directories(Dir);
  const std::string Target = (Dir / "saved_2010.dwg").string();
  {
    std::ofstream Old(Target, std::ios::binary);
    Old << "an older file, longer than nothing";
  }
  Image.SaveToFile(Target);
  std::ifstream Back(Target, std::ios::binary);
  const TBytes Saved{std::istreambuf_iterator<char>(Back), {}};
  EXPECT_TRUE(Saved == F);
  EXPECT_EQ(THeaderStage(Saved).Reader->ObjectsMap.GetCount(), THeaderStage(F).Reader->ObjectsMap.GetCount());
  // Nothing is left beside the target.
  int32_t Files = 0;
  for (const auto& E : std::filesystem::directory_iterator(Dir)) Files += E.is_regular_file() ? 1 : 0;
  EXPECT_EQ(Files, 1);
  // A folder that does not exist: the save raises and creates nothing.
  EXPECT_THROW(Image.SaveToFile((Dir / "missing" / "x.dwg").string()), EFCreateError);
}

// ---------------------------------------------------------------- loaded drawings

// The entity of Handle in the model space of a loaded drawing.
template <class T>
const T* EntityByHandle(TqdDWGImage& Image, uint64_t Handle) {
  const auto* Block = Image.GetConverter()->GetCurrentBlock();
  for (int32_t I = 0; I < Block->GetCount(); ++I)
    if (Block->GetEntity(I)->GetHandle() == Handle) return dynamic_cast<const T*>(Block->GetEntity(I));
  return nullptr;
}

void ExpectPoint(const TFPoint& P, double X, double Y, double Z) {
  EXPECT_NEAR(P.X, X, 1e-4);
  EXPECT_NEAR(P.Y, Y, 1e-4);
  EXPECT_NEAR(P.Z, Z, 1e-4);
}

// The ground truth the authoring program reported for the sample drawings
// of every paged release, loaded whole.
TEST(DWGContainer, GroundTruthOfWholeDrawings) {
  for (const char* Folder : {"2004", "2007", "2010", "2013"}) {
    SCOPED_TRACE(Folder);
    const std::string Dir = std::string(Folder) + "/";
    {
      TqdDWGImage Image;
      TMemoryStream In(ReadBytes(Dir + "Arc.dwg"));
      Image.LoadFromStream(In);
      const auto* A = EntityByHandle<TqdDXFArc>(Image, 0x1BD);
      ASSERT_NE(A, nullptr);
      ExpectPoint(A->GetPoint(), -18.1933, 6.68652, 0);
      EXPECT_NEAR(A->GetRadius(), 8.2931, 1e-4);
    }
    {
      TqdDWGImage Image;
      TMemoryStream In(ReadBytes(Dir + "Line.dwg"));
      Image.LoadFromStream(In);
      const auto* L = EntityByHandle<TqdDXFLine>(Image, 0x1CA);
      ASSERT_NE(L, nullptr);
      ExpectPoint(L->GetPoint(), 21.6078, 2.81192, 0);
      ExpectPoint(L->GetPoint1(), 11.0307, 16.6375, 0);
    }
    {
      TqdDWGImage Image;
      TMemoryStream In(ReadBytes(Dir + "circle.dwg"));
      Image.LoadFromStream(In);
      const auto* C = EntityByHandle<TqdDXFCircle>(Image, 0x1BD);
      ASSERT_NE(C, nullptr);
      ExpectPoint(C->GetPoint(), 23.4493, -1.09239, 0);
      EXPECT_NEAR(C->GetRadius(), 13.5304, 1e-4);
    }
  }
}

// The two gradient fills of 2004/HatchG.dwg keep their own colours, blue to
// yellow, whatever colour their entities carry.
TEST(DWGContainer, GradientFillsOfAnR2004Drawing) {
  TqdDWGImage Image;
  TMemoryStream In(ReadBytes("2004/HatchG.dwg"));
  Image.LoadFromStream(In);
  const auto* Block = Image.GetConverter()->GetCurrentBlock();
  int Gradients = 0;
  for (int32_t I = 0; I < Block->GetCount(); ++I) {
    const auto* G = dynamic_cast<const TqdCADGradientPolygon*>(Block->GetEntity(I));
    if (G == nullptr || G->GetGradientType() == 0) continue;
    ++Gradients;
    EXPECT_EQ(G->GetGradientColor(0), TColor(0x00FF0000)) << "first colour (0, 0, 255)";
    EXPECT_EQ(G->GetGradientColor(1), TColor(0x0000FFFF)) << "second colour (255, 255, 0)";
  }
  EXPECT_EQ(Gradients, 2);
}

}  // namespace
}  // namespace qd
