// The containers of R2004 and later drawings (see DWG_container.h).
//
// Each decoder first reads the maps and plans the flat stream: which
// sections it takes, how large each is, where each page goes.  Every size
// is checked then, so the flat stream is allocated once at its final size
// and the pages are decoded straight into their places.

#include "dwg/DWG_container.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dwg/DWG_decompress.h"
#include "dwg/DWG_pagemap.h"
#include "dwg/DWG_rscoder.h"
#include "foundation/qdConsts.h"

namespace qd {

namespace {

[[noreturn]] void RaiseCorrupted() { throw EdwgError(sDWGFileHeaderCorrupted); }

uint32_t U32(const uint8_t* P) noexcept {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
uint64_t U64(const uint8_t* P) noexcept { return U32(P) | uint64_t(U32(P + 4)) << 32; }
void PutU32(uint8_t* P, uint32_t V) noexcept {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

// The header block of the paged containers: 0x6C bytes at 0x80.
constexpr int64_t HeaderBlockAddress = 0x80;
constexpr int64_t HeaderBlockSize = 0x6C;
// Pages begin at 0x100; a data page's head is 0x20 bytes, a system page's
// 20 bytes.
constexpr uint64_t PagesStart = 0x100;
constexpr int64_t DataPageHeadSize = 0x20;
constexpr int64_t SystemPageHeadSize = 20;
// The largest output of one data page of the paged containers.
constexpr int64_t MaxPageOutput = 0x7400;
// Section map: a description is 0x60 bytes, a page entry 16.
constexpr int64_t DescriptionSize = 0x60;
constexpr int64_t PageEntrySize = 16;

constexpr uint32_t PageMapType = 0x41630E3B;
constexpr uint32_t SectionMapType = 0x4163003B;
constexpr uint32_t DataPageType = 0x4163043B;
constexpr uint32_t DataPageMask = 0x4164536B;

// The sections taken, by locator number.
constexpr std::array<const char*, 7> SectionNames{"AcDb:Header",      "AcDb:Classes",     "AcDb:Handles",
                                                  "AcDb:AcDbObjects", "AcDb:SummaryInfo", "AcDb:Template",
                                                  "AcDb:AcDsPrototype_1b"};
constexpr int32_t SlotCount = int32_t(SectionNames.size());

bool SameNameNoCase(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = char(X - 'a' + 'A');
    if (Y >= 'a' && Y <= 'z') Y = char(Y - 'a' + 'A');
    if (X != Y) return false;
  }
  return true;
}

// The locator number of a section name among the first Count names; -1
// when it is none of them.
int32_t SlotOfName(std::string_view Name, int32_t Count) noexcept {
  for (int32_t I = 0; I < Count; ++I)
    if (SameNameNoCase(Name, SectionNames[std::size_t(I)])) return I;
  return -1;
}

// One data page of a section's plan: where its bytes are in the file and
// where its output goes in the section.
struct TPagePlan {
  int64_t FileAddress;  // of the page's data (R2004) or of the page (others)
  int64_t StoredSize;   // bytes available at FileAddress
  int64_t Compressed;   // compressed bytes (R2004, R2007; R2010 reads the head)
  int64_t Uncompressed; // R2007: the page's decoded size (at most one page's output)
  int64_t Offset;       // in the section
  int64_t OutSize;      // bytes of output
  bool Listed;          // false: the page is lost from the start
  int32_t Blocks;       // R2007: its interleaved Reed-Solomon words
};

struct TSectionPlan {
  bool Present = false;
  int64_t Size = 0;
  int64_t FlatAddress = 0;
  bool Compressed = true;   // R2010: compressed flag 2
  bool ReedSolomon = false; // R2007: encoding 4
  std::vector<TPagePlan> Pages;
};

// The plan of a whole container: the sections and the flat stream they
// make.
class TFlatBuilder {
public:
  explicit TFlatBuilder(TdwgContainerInfo& AInfo) : Info(AInfo) {}

  std::array<TSectionPlan, SlotCount> Sections;

  // A drawing without its object map or objects section is no drawing.
  void RequireObjects() const {
    if (!Sections[dwgLocObjectMap].Present || !Sections[dwgLocObjects].Present)
      throw EdwgError(sDWGObjectSectionMissing);
  }

  // The flat stream at its final size, the locators of the sections taken
  // written, each section's address set.
  std::unique_ptr<TMemoryStream> Make(const std::string& Identifier, int32_t LocatorCount) {
    RequireObjects();
    int64_t Total = 0;
    for (const TSectionPlan& S : Sections)
      if (S.Present) Total += S.Size;  // each checked, at most 4 GiB
    if (Total > int64_t(UINT32_MAX) - DWGFlatHeadSize) RaiseCorrupted();
    auto Flat = MakeFlatStream(Identifier, Total);
    Flat->SetSize(DWGFlatHeadSize + Total);
    int64_t At = DWGFlatHeadSize;
    for (int32_t N = 0; N < SlotCount; ++N) {
      TSectionPlan& S = Sections[std::size_t(N)];
      if (!S.Present) continue;
      S.FlatAddress = At;
      WriteLocator(*Flat, uint8_t(N), At, S.Size);
      At += S.Size;
    }
    Info.LocatorCount = LocatorCount;
    std::size_t PageTotal = 0;
    for (const TSectionPlan& S : Sections) PageTotal += S.Pages.size();
    Info.DataPages.reserve(PageTotal);
    return Flat;
  }

  // Decodes every page of the first Slots sections into its place in Flat
  // with DecodePage(Section, Page, Out); a page the plan could not list or
  // whose decoding raises is lost.  Every page is recorded in the info.
  template <class TDecodePage>
  void DecodePages(TMemoryStream& Flat, int32_t Slots, TDecodePage&& DecodePage) {
    for (int32_t N = 0; N < Slots; ++N) {
      const TSectionPlan& S = Sections[std::size_t(N)];
      if (!S.Present) continue;
      for (const TPagePlan& P : S.Pages) {
        Info.DataPages.push_back(TdwgDataPage{uint8_t(N), P.FileAddress, P.StoredSize, P.Blocks, P.Offset, P.OutSize});
        bool Lost = !P.Listed;
        if (!Lost) {
          try {
            DecodePage(S, P, Flat.Memory() + S.FlatAddress + P.Offset);
          } catch (const Exception&) {
            Lost = true;
          }
        }
        if (Lost) LosePage(Flat, uint8_t(N), P);
      }
    }
    Flat.SetPosition(0);
  }

  // A page that could not be read: an objects-section page stays zero in
  // place; any other section is dropped (its locator zeroed).
  void LosePage(TMemoryStream& Flat, uint8_t Number, const TPagePlan& Page) {
    TSectionPlan& S = Sections[Number];
    uint8_t* Out = Flat.Memory() + S.FlatAddress + Page.Offset;
    std::memset(Out, 0, std::size_t(Page.OutSize));
    Info.LostPages.push_back(TdwgLostPage{Number, Page.Offset, Page.OutSize});
    if (Number != dwgLocObjects) {
      std::memset(Flat.Memory() + 25 + 9 * int64_t(Number), 0, 9);
      if (Number == dwgLocObjectMap) throw EdwgError(sDWGObjectSectionMissing);
    }
  }

  static void WriteLocator(TMemoryStream& Flat, uint8_t Number, int64_t Address, int64_t Size) {
    uint8_t* L = Flat.Memory() + 25 + 9 * int64_t(Number);
    L[0] = Number;
    PutU32(L + 1, uint32_t(Address));
    PutU32(L + 5, uint32_t(Size));
  }

private:
  TdwgContainerInfo& Info;
};

// Marks pages as taken: a page listed twice (in one section or two) would
// decode the same bytes into several places, so a map doing it is corrupt.
class TPageUse {
public:
  explicit TPageUse(int64_t Count) : Used(std::size_t(Count) + 1, false) {}
  void Take(int64_t Number) {
    if (Number < 0 || Number >= int64_t(Used.size()) || Used[std::size_t(Number)]) RaiseCorrupted();
    Used[std::size_t(Number)] = true;
  }

private:
  std::vector<bool> Used;
};

// The unscrambled header block of the paged containers.
std::array<uint8_t, HeaderBlockSize> ReadHeaderBlock(const uint8_t* File, int64_t FileSize) {
  if (FileSize < int64_t(PagesStart)) RaiseCorrupted();
  std::array<uint8_t, HeaderBlockSize> H{};
  std::memcpy(H.data(), File + HeaderBlockAddress, H.size());
  UnscrambleDWG2004(H.data(), int64_t(H.size()));
  return H;
}

// The section descriptions of a decoded section map of the paged
// containers (from byte 20, after the map's head): a 0x60-byte description
// (size, page count, maximum page size, compressed flag, ..., the 64-byte
// name at 0x20), then its page entries (number, data size, start offset).
// Each description with a name and pages whose name is among the first
// NameCount section names is passed to Take with its bytes; the first of
// a name is kept, later ones are ignored.
template <class TTake>
void WalkSectionMap(const uint8_t* Map, int64_t Size, int64_t PageCount, int32_t NameCount,
                    TTake&& Take) {
  int64_t At = SystemPageHeadSize;
  while (Size - At >= DescriptionSize) {
    const uint8_t* D = Map + At;
    const uint32_t Pages = U32(D + 8);
    const int64_t EntriesSize = int64_t(Pages) * PageEntrySize;
    if (EntriesSize > Size - At - DescriptionSize) {
      // Entries past the map's end: no later description can be found.
      if (int64_t(Pages) > PageCount + 1) break;
      RaiseCorrupted();
    }
    if (int64_t(Pages) > PageCount + 1) {
      // More pages than the page map holds: this section is skipped, the
      // rest of the map is still read.
      At += DescriptionSize + EntriesSize;
      continue;
    }
    const char* Name = reinterpret_cast<const char*>(D + 0x20);
    const void* Zero = std::memchr(Name, 0, 64);
    if (Zero != nullptr && Pages > 0) {
      const int32_t Slot = SlotOfName(std::string_view(Name, std::size_t(static_cast<const char*>(Zero) - Name)),
                                      NameCount);
      if (Slot >= 0) Take(Slot, D, D + DescriptionSize, Pages);
    }
    At += DescriptionSize + EntriesSize;
  }
}

// The system page of the paged containers at Address: its head checked
// and its compressed bytes decoded into Target (positioned at 0).  Head
// Only: the compressed bytes follow the head in the file, else they lie in
// the Stored bytes of the page.  Strict: the R2010 decoder (type and
// compression checked, end marker), else the R2004 one without the last
// three bytes.  Target holds the decoded size + 4 bytes, the last four zero.
void ReadPagedSystemPage(const uint8_t* File, int64_t FileSize, int64_t Address, int64_t Stored,
                         uint32_t ExpectedType, bool Strict, TMemoryStream& Target) {
  Target.Clear();
  if (Address < 0 || Address > FileSize - SystemPageHeadSize) RaiseCorrupted();
  const uint8_t* Head = File + Address;
  const int64_t Decompressed = U32(Head + 4);
  const int64_t Compressed = U32(Head + 8);
  if (Strict && (U32(Head) != ExpectedType || U32(Head + 12) != 2)) RaiseCorrupted();
  const int64_t Room = Stored >= 0 ? std::min(Stored, FileSize - Address) : FileSize - Address;
  if (Compressed > Room - SystemPageHeadSize) RaiseCorrupted();
  // A map is never larger than the file it describes.
  if (Decompressed > FileSize) RaiseCorrupted();
  Target.SetSize(Decompressed + 4);
  const uint8_t* Src = Head + SystemPageHeadSize;
  if (Strict) {
    if (Decompressed > 0 && Compressed > 0) {
      TqdDWG2010Decompressor Z;
      Z.Decompress(Src, int32_t(Compressed), int32_t(Decompressed), Target.Memory());
    }
  } else {
    Target.SetPosition(0);
    DecompressDWG2004Page(Target, Src, std::max<int64_t>(Compressed - 3, 0), Decompressed);
  }
  Target.SetPosition(0);
}

}  // namespace

// ---------------------------------------------------------------- flat stream

std::unique_ptr<TMemoryStream> MakeFlatStream(const std::string& Identifier, int64_t TotalSize) {
  std::vector<uint8_t> Bytes;
  Bytes.reserve(std::size_t(TotalSize + DWGFlatHeadSize));
  Bytes.assign(std::size_t(DWGFlatHeadSize), 0);
  std::memcpy(Bytes.data(), Identifier.data(), std::min<std::size_t>(Identifier.size(), 6));
  auto Flat = std::make_unique<TMemoryStream>(std::move(Bytes));
  Flat->SetPosition(DWGFlatHeadSize);
  return Flat;
}

void AppendSection(TMemoryStream& Flat, uint8_t Number, const uint8_t* Data, int64_t Size) {
  const int64_t At = Flat.GetSize();
  TFlatBuilder::WriteLocator(Flat, Number, At, Size);
  Flat.SetPosition(At);
  if (Size > 0) Flat.WriteBuffer(Data, Size);
}

// ---------------------------------------------------------------- R2004

void ReadSystemPage(const uint8_t* File, int64_t FileSize, int64_t Address, TMemoryStream& Target) {
  ReadPagedSystemPage(File, FileSize, Address, -1, 0, false, Target);
}

std::unique_ptr<TMemoryStream> DecodeDWG2004File(const uint8_t* File, int64_t FileSize,
                                                 TdwgContainerInfo& Info) {
  const auto H = ReadHeaderBlock(File, FileSize);
  const int64_t PageCount = U32(&H[0x60]);
  TMemoryStream Work;
  ReadSystemPage(File, FileSize, int64_t(U32(&H[0x54])) + int64_t(PagesStart), Work);
  // The table of R2004 holds the addresses of the pages' data.
  TdwgPageMap Map;
  Map.Parse(Work.Memory(), Work.GetSize() - 4, PageCount, PagesStart + DataPageHeadSize, uint64_t(FileSize));
  Info.PageMapGaps = Map.GapCount();
  ReadSystemPage(File, FileSize, int64_t(Map.Page(U32(&H[0x5C])).Address) - DataPageHeadSize, Work);

  TFlatBuilder Flat(Info);
  TPageUse Use(Map.PageCount());
  WalkSectionMap(Work.Memory(), Work.GetSize() - 4, Map.PageCount(), 6,
                 [&](int32_t Slot, const uint8_t* D, const uint8_t* Entries, uint32_t Pages) {
                   TSectionPlan& S = Flat.Sections[std::size_t(Slot)];
                   if (S.Present) return;
                   int64_t Size = int64_t(U64(D));
                   // Every page holds at most one page's output.
                   if (Size < 0 || Size > int64_t(Pages) * MaxPageOutput) RaiseCorrupted();
                   if (Slot == dwgLocClasses) Size = std::max<int64_t>(Size - 8, 0);
                   S.Present = true;
                   S.Size = Size;
                   S.Compressed = U32(D + 20) != 1;
                   S.Pages.reserve(Pages);
                   for (uint32_t I = 0; I < Pages; ++I) {
                     const uint8_t* E = Entries + int64_t(I) * PageEntrySize;
                     const int64_t Number = int32_t(U32(E));
                     const int64_t Compressed = U32(E + 4);
                     const uint64_t Start = U64(E + 8);
                     if (Start >= uint64_t(Size)) continue;  // nothing of the section is left for it
                     TPagePlan P{0, 0, Compressed, 0, int64_t(Start),
                                 std::min<int64_t>(MaxPageOutput, Size - int64_t(Start)), false, 0};
                     if (Map.Listed(Number)) {
                       Use.Take(Number);
                       const TdwgPageRecord& R = Map.Page(Number);
                       P.FileAddress = int64_t(R.Address);
                       P.StoredSize = int64_t(R.Size) - DataPageHeadSize;
                       P.Listed = P.FileAddress <= FileSize && Compressed <= P.StoredSize &&
                                  Compressed <= FileSize - P.FileAddress;
                     }
                     S.Pages.push_back(P);
                   }
                 });
  auto Stream = Flat.Make("AC1018", 6);
  Flat.DecodePages(*Stream, 6, [&](const TSectionPlan& S, const TPagePlan& P, uint8_t* Out) {
    if (!S.Compressed) {
      std::memcpy(Out, File + P.FileAddress, std::size_t(std::min(P.Compressed, P.OutSize)));
      return;
    }
    Stream->SetPosition(S.FlatAddress + P.Offset);
    DecompressDWG2004Page(*Stream, File + P.FileAddress, P.Compressed, P.OutSize);
  });
  return Stream;
}

// ---------------------------------------------------------------- R2007

namespace {

// Where R2007 pages begin.
constexpr int64_t Pages2007Start = 0x480;
constexpr int64_t Header2007Size = 0x110;
// Data bytes of one header / system-page word and of one data-page word.
constexpr int64_t SystemWordData = 239;
constexpr int64_t DataWordData = 251;
constexpr int64_t WordSize = 255;
// A section record's head and a page entry of the R2007 section map.
constexpr int64_t Section2007HeadSize = 64;
constexpr int64_t Page2007EntrySize = 56;
// The largest page size a section of an R2007 drawing may declare (writers
// use 0xF800), and the largest output of one of its pages: pages run a
// little over the declared size, never to twice it.
constexpr uint64_t MaxSection2007PageSize = 0x20000;
constexpr uint64_t Page2007OutputFactor = 2;

struct TPage2007 {
  int64_t Size = 0;
  int64_t Offset = 0;
  bool Set = false;
};

int64_t CeilDiv(int64_t A, int64_t B) noexcept { return (A + B - 1) / B; }

}  // namespace

void ReadSystemPage2007(const uint8_t* File, int64_t FileSize, uint64_t Address, const TqdRSCoder& Coder,
                        TqdDWG2007Decompressor& Decompressor, uint64_t CorrectionFactor,
                        uint64_t UncompressedSize, uint64_t CompressedSize, std::vector<uint8_t>& Data) {
  const int64_t Start = Pages2007Start + int64_t(std::min<uint64_t>(Address, uint64_t(FileSize)));
  if (Address > uint64_t(FileSize) || Start > FileSize) RaiseCorrupted();
  const int64_t Room = FileSize - Start;
  // Every size checked against what the file holds from the page on.
  if (CompressedSize > uint64_t(Room) || UncompressedSize > uint64_t(FileSize) || CorrectionFactor == 0 ||
      CorrectionFactor > uint64_t(Room))
    RaiseCorrupted();
  const int64_t Aligned = (int64_t(CompressedSize) + 7) & ~int64_t(7);
  if (Aligned > 0 && int64_t(CorrectionFactor) > Room / Aligned) RaiseCorrupted();
  const int64_t E = Aligned * int64_t(CorrectionFactor);
  const int64_t Blocks = CeilDiv(E, SystemWordData);
  if (Blocks > CeilDiv(Room, WordSize)) RaiseCorrupted();
  const int64_t Read = std::min(Room, (Blocks * WordSize + 255) & ~int64_t(255));
  std::vector<uint8_t> Raw(static_cast<std::size_t>(E));
  if (RSDecodeInterleaved(Raw.data(), File + Start, E, Coder, int32_t(Blocks), Read) < int64_t(CompressedSize))
    RaiseCorrupted();
  Data.assign(std::size_t(UncompressedSize), 0);
  if (CompressedSize > 0 && UncompressedSize > 0)
    Decompressor.Decompress(Raw.data(), int32_t(CompressedSize), int32_t(UncompressedSize), Data.data());
}

std::unique_ptr<TMemoryStream> DecodeDWG2007File(const uint8_t* File, int64_t FileSize,
                                                 TdwgContainerInfo& Info) {
  if (FileSize < Pages2007Start) RaiseCorrupted();
  TqdRSCoder HeaderCoder, DataCoder;
  InitDWG2007HeaderCoder(HeaderCoder);
  InitDWG2007DataCoder(DataCoder);
  TqdDWG2007Decompressor Z;

  // The file header: three interleaved words.
  std::array<uint8_t, 3 * SystemWordData> Words{};
  RSDecodeInterleaved(Words.data(), File + HeaderBlockAddress, int64_t(Words.size()), HeaderCoder, 3, 0x400);
  const uint32_t HeadCompressed = U32(&Words[0x18]);
  if (HeadCompressed > Header2007Size) throw EdwgError(sDWG2007HeaderError);
  std::array<uint8_t, Header2007Size> R{};
  Z.Decompress(&Words[0x20], int32_t(HeadCompressed), int32_t(R.size()), R.data());

  // The page list, indexed by page id: ids run to the highest one, each
  // page takes at least a word of the file.
  const uint64_t Highest = U64(&R[0x68]);
  if (Highest > uint64_t(FileSize / WordSize)) RaiseCorrupted();
  std::vector<uint8_t> Data;
  ReadSystemPage2007(File, FileSize, U64(&R[0x38]), HeaderCoder, Z, U64(&R[0x18]), U64(&R[0x58]),
                     U64(&R[0x50]), Data);
  std::vector<TPage2007> Pages(std::size_t(Highest) + 2);
  int64_t Running = 0;
  for (std::size_t I = 0; I + 16 <= Data.size(); I += 16) {
    const uint64_t Size = U64(&Data[I]);
    const int64_t Id = int64_t(U64(&Data[I + 8]));
    const uint64_t Magnitude = Id < 0 ? 0 - uint64_t(Id) : uint64_t(Id);
    if (Magnitude > Highest) continue;
    if (Size > uint64_t(FileSize)) RaiseCorrupted();
    Pages[std::size_t(Magnitude)] = TPage2007{int64_t(Size), Running, true};
    Running += int64_t(Size);
    if (Running > FileSize) RaiseCorrupted();
  }

  // The section map.
  const uint64_t MapId = U64(&R[0xC0]);
  if (MapId > Highest || !Pages[std::size_t(MapId)].Set) RaiseCorrupted();
  ReadSystemPage2007(File, FileSize, uint64_t(Pages[std::size_t(MapId)].Offset), HeaderCoder, Z, U64(&R[0xD8]),
                     U64(&R[0xC8]), U64(&R[0xB0]), Data);

  TFlatBuilder Flat(Info);
  TPageUse Use(static_cast<int64_t>(Highest));
  const int64_t MapSize = int64_t(Data.size());
  int64_t At = 0;
  while (MapSize - At >= Section2007HeadSize) {
    const uint8_t* D = Data.data() + At;
    const uint64_t SectionSize = U64(D);
    const uint64_t NameLength = U64(D + 32);
    const uint64_t Encoding = U64(D + 48);
    const int64_t PageCount = int64_t(U64(D + 56));
    At += Section2007HeadSize;
    if (NameLength == 0 && PageCount == 0) continue;
    if (NameLength > uint64_t(MapSize - At)) break;
    std::string Name;
    for (uint64_t I = 0; I + 1 < NameLength; I += 2) {
      const uint16_t C = uint16_t(Data[std::size_t(At + int64_t(I))] | Data[std::size_t(At + int64_t(I) + 1)] << 8);
      if (C == 0) break;
      Name.push_back(C < 0x80 ? char(C) : '?');
    }
    At += int64_t(NameLength);
    if (PageCount <= 0 || uint64_t(PageCount) > Highest + 1) continue;
    if (PageCount > (MapSize - At) / Page2007EntrySize) RaiseCorrupted();
    const uint8_t* Entries = Data.data() + At;
    At += PageCount * Page2007EntrySize;
    const int32_t Slot = SlotOfName(Name, 6);
    if (Slot < 0 || Flat.Sections[std::size_t(Slot)].Present) continue;
    const uint64_t PageSize = U64(D + 8);
    if (PageSize > MaxSection2007PageSize) RaiseCorrupted();
    const uint64_t PageOutput = std::max<uint64_t>(PageSize, 1) * Page2007OutputFactor;
    TSectionPlan& S = Flat.Sections[std::size_t(Slot)];
    S.Present = true;
    S.Size = int64_t(SectionSize);
    S.ReedSolomon = Encoding == 4;
    S.Pages.reserve(std::size_t(PageCount));
    // The section holds no more than its pages give.
    uint64_t Room = 0;
    for (int64_t I = 0; I < PageCount; ++I)
      Room += std::min<uint64_t>(U64(Entries + I * Page2007EntrySize + 24), PageOutput);
    if (SectionSize > Room) RaiseCorrupted();
    for (int64_t I = 0; I < PageCount; ++I) {
      const uint8_t* E = Entries + I * Page2007EntrySize;
      const uint64_t Offset = U64(E);
      const int64_t Id = int64_t(U64(E + 16));
      const uint64_t Uncompressed = U64(E + 24);
      const uint64_t Compressed = U64(E + 32);
      if (Offset >= SectionSize) continue;
      const int64_t Out = int64_t(std::min<uint64_t>(std::min<uint64_t>(Uncompressed, PageOutput),
                                                     SectionSize - Offset));
      const int64_t Stored = int64_t(std::min<uint64_t>(Compressed, uint64_t(FileSize)));
      TPagePlan P{0, 0, Stored, int64_t(std::min<uint64_t>(Uncompressed, PageOutput)), int64_t(Offset), Out, false,
                  S.ReedSolomon ? int32_t(CeilDiv((Stored + 7) & ~int64_t(7), DataWordData)) : 0};
      const uint64_t Magnitude = Id < 0 ? 0 - uint64_t(Id) : uint64_t(Id);
      if (Magnitude <= Highest && Pages[std::size_t(Magnitude)].Set) {
        Use.Take(int64_t(Magnitude));
        const TPage2007& Rec = Pages[std::size_t(Magnitude)];
        P.FileAddress = Pages2007Start + Rec.Offset;
        P.StoredSize = std::min(Rec.Size, FileSize - std::min(FileSize, P.FileAddress));
        P.Listed = Uncompressed <= PageOutput && Compressed <= Uncompressed && P.FileAddress <= FileSize;
      }
      S.Pages.push_back(P);
    }
  }

  auto Stream = Flat.Make("AC1021", 6);
  std::vector<uint8_t> Decoded;
  std::vector<uint8_t> Whole;
  Flat.DecodePages(*Stream, 6, [&](const TSectionPlan& S, const TPagePlan& P, uint8_t* Out) {
    const uint8_t* Src = File + P.FileAddress;
    int64_t Available = P.StoredSize;
    if (S.ReedSolomon) {
      if (int64_t(P.Blocks) * WordSize > P.StoredSize) RaiseCorrupted();
      Decoded.resize(std::size_t(int64_t(P.Blocks) * DataWordData));
      if (RSDecodeInterleaved(Decoded.data(), Src, int64_t(Decoded.size()), DataCoder, P.Blocks, P.StoredSize) <
          P.Compressed)
        RaiseCorrupted();
      Src = Decoded.data();
      Available = int64_t(Decoded.size());
    }
    if (P.Compressed > Available) RaiseCorrupted();
    if (P.Compressed == P.Uncompressed) {
      // Stored as it is.
      std::memcpy(Out, Src, std::size_t(P.OutSize));
    } else if (P.Uncompressed > P.OutSize) {
      // A last page declared past the section's end: decoded whole, then
      // cut (the decoder stops before a copy that would pass its end).
      Whole.assign(std::size_t(P.Uncompressed), 0);
      Z.Decompress(Src, int32_t(P.Compressed), int32_t(P.Uncompressed), Whole.data());
      std::memcpy(Out, Whole.data(), std::size_t(P.OutSize));
    } else {
      Z.Decompress(Src, int32_t(P.Compressed), int32_t(P.OutSize), Out);
    }
  });
  return Stream;
}

// ---------------------------------------------------------------- R2010 and R2013

namespace {

// The fixed values of the R2010 header block.
bool HeaderBlockSound(const std::array<uint8_t, HeaderBlockSize>& H) noexcept {
  return std::memcmp(H.data(), "AcFssFcAJMB", 12) == 0 && U32(&H[12]) == 0 && U32(&H[16]) == 0x6C &&
         U32(&H[20]) == 4 && U32(&H[68]) == 0x20 && U32(&H[72]) == 0x80 && U32(&H[76]) == 0x40;
}

}  // namespace

void ReadSystemPage2010(TMemoryStream& Target, const uint8_t* File, int64_t FileSize, uint32_t ExpectedType,
                        bool Direct, int64_t Address, int64_t Size) {
  ReadPagedSystemPage(File, FileSize, Address, Direct ? -1 : Size, ExpectedType, true, Target);
}

std::unique_ptr<TMemoryStream> DecodeDWG2010File(TqdDWGVersion Version, const uint8_t* File,
                                                 int64_t FileSize, TdwgContainerInfo& Info) {
  auto H = ReadHeaderBlock(File, FileSize);
  PutU32(&H[104], 0);  // the CRC is not verified
  if (!HeaderBlockSound(H)) RaiseCorrupted();
  TMemoryStream Work;
  const uint64_t MapAddress = U64(&H[84]) + PagesStart;
  if (MapAddress > uint64_t(FileSize)) RaiseCorrupted();
  ReadSystemPage2010(Work, File, FileSize, PageMapType, true, int64_t(MapAddress), 0);
  TdwgPageMap Map;
  Map.Parse(Work.Memory(), Work.GetSize() - 4, U32(&H[96]), PagesStart, uint64_t(FileSize));
  Info.PageMapGaps = Map.GapCount();
  if (uint32_t(Map.LastNumber()) != U32(&H[40]) || U32(&H[48]) != 0 ||
      Map.EndAddress() != uint64_t(U32(&H[44])) + PagesStart)
    RaiseCorrupted();

  const TdwgPageRecord& MapPage = Map.Page(U32(&H[92]));
  ReadSystemPage2010(Work, File, FileSize, SectionMapType, false, int64_t(MapPage.Address), MapPage.Size);
  const int64_t MapSize = Work.GetSize() - 4;
  const uint8_t* M = Work.Memory();
  if (MapSize < SystemPageHeadSize || U32(M + 4) != 2 || U32(M + 8) != 0x7400 || U32(M + 12) != 0)
    RaiseCorrupted();

  const int32_t Slots = Version >= acR2013 ? 7 : 6;
  TFlatBuilder Flat(Info);
  TPageUse Use(Map.PageCount());
  WalkSectionMap(M, MapSize, Map.PageCount(), Slots,
                 [&](int32_t Slot, const uint8_t* D, const uint8_t* Entries, uint32_t Pages) {
                   TSectionPlan& S = Flat.Sections[std::size_t(Slot)];
                   if (S.Present) return;
                   const int64_t MaxSize = U32(D + 12);
                   if (MaxSize > MaxPageOutput) RaiseCorrupted();
                   // A whole number of pages of the largest size.
                   S.Present = true;
                   S.Size = int64_t(Pages) * MaxSize;
                   S.Compressed = U32(D + 20) == 2;
                   S.Pages.reserve(Pages);
                   for (uint32_t I = 0; I < Pages; ++I) {
                     const uint8_t* E = Entries + int64_t(I) * PageEntrySize;
                     const int64_t Number = int32_t(U32(E));
                     TPagePlan P{0, 0, 0, 0, int64_t(I) * MaxSize, MaxSize, false, 0};
                     if (Map.Listed(Number)) {
                       Use.Take(Number);
                       const TdwgPageRecord& Rec = Map.Page(Number);
                       P.FileAddress = int64_t(Rec.Address);
                       P.StoredSize = int64_t(Rec.Size);
                       P.Listed = Rec.Size != 0 && Rec.Address != 0 && P.FileAddress <= FileSize - DataPageHeadSize &&
                                  P.StoredSize <= FileSize - P.FileAddress;
                     }
                     S.Pages.push_back(P);
                   }
                 });

  auto Stream = Flat.Make("AC1024", Flat.Sections[6].Present ? 7 : 6);
  TqdDWG2010Decompressor Z;
  Flat.DecodePages(*Stream, Slots, [&](const TSectionPlan& S, const TPagePlan& P, uint8_t* Out) {
    // The head, each value XORed with a mask made from the address.
    std::array<uint32_t, 8> Head{};
    const uint32_t Mask = DataPageMask ^ uint32_t(P.FileAddress);
    for (int I = 0; I < 8; ++I) Head[std::size_t(I)] = U32(File + P.FileAddress + 4 * I) ^ Mask;
    const int64_t Compressed = Head[2];
    if (Head[0] != DataPageType || Compressed > P.StoredSize - DataPageHeadSize) RaiseCorrupted();
    const uint8_t* Src = File + P.FileAddress + DataPageHeadSize;
    if (!S.Compressed) {
      if (Compressed > P.OutSize) RaiseCorrupted();
      std::memcpy(Out, Src, std::size_t(Compressed));
    } else if (Compressed > 0 && P.OutSize > 0) {
      Z.Decompress(Src, int32_t(Compressed), int32_t(P.OutSize), Out);
    }
  });
  return Stream;
}

// ---------------------------------------------------------------- by version

std::unique_ptr<TMemoryStream> DecodeDWGContainer(TqdDWGVersion Version, const uint8_t* File,
                                                  int64_t FileSize, TdwgContainerInfo& Info) {
  if (Version == acR2004) return DecodeDWG2004File(File, FileSize, Info);
  if (Version == acR2007) return DecodeDWG2007File(File, FileSize, Info);
  return DecodeDWG2010File(Version, File, FileSize, Info);
}

}  // namespace qd
