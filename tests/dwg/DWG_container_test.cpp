// The containers of R2004 and later drawings on real files: every paged
// drawing decodes into a flat stream that reads to the header variables,
// classes and object map; damaged copies (Reed-Solomon words, page heads,
// header blocks) are corrected, lose only their own pages or are refused
// with the container's messages; saving writes the file's own bytes.

#include "dwg/DWG_container.h"

#include <gtest/gtest.h>

#include <algorithm>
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
