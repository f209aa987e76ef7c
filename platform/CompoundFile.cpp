/*
 * Reads a compound file (a sector-based container of storages and streams) into a tree of
 * TStorageElement, and writes such a tree back out as bytes. TReader runs its steps in a fixed
 * order: header, FAT, directory, mini stream with mini FAT, then tree building. It marks every
 * sector it reads in Used and every mini sector in MiniUsed, so loops and chains that share
 * sectors fail rather than repeat. SaveToBytes works the other way: it numbers the entries
 * breadth-first and links each storage's sorted children into a balanced red-black tree. It then
 * sizes the FAT and DIFAT until they settle, lays out every chain in consecutive sectors, and
 * writes a version-3 file with 512-byte sectors. Names are ordered by CompareStorageNames: length
 * first, then units upper-cased by UpperUnit.
 */
#include "platform/CompoundFile.h"

#include <algorithm>
#include <cstring>

namespace qd {

// The reader's way to add children without the name checks of AddChild:
// names found in a file are kept as they are.
struct TStorageAccess {
  // Appends the child without AddChild's checks for length, characters or duplicates. BuildTree
  // uses it, so a loaded tree keeps names that AddChild would reject.
  static void Adopt(TStorageElement& Parent, std::unique_ptr<TStorageElement> Child) {
    Parent.Children.push_back(std::move(Child));
  }
};

namespace {

// Special sector numbers.
constexpr uint32_t MaxRegularSector = 0xFFFFFFFAu;
// Values above MaxRegularSector are marks, not sectors; Claim rejects any of them that a chain
// tries to follow. NoStream has the same value as FreeSector but is used only for directory links.
constexpr uint32_t DifatSectorMark = 0xFFFFFFFCu;
constexpr uint32_t FatSectorMark = 0xFFFFFFFDu;
constexpr uint32_t EndOfChain = 0xFFFFFFFEu;
constexpr uint32_t FreeSector = 0xFFFFFFFFu;
constexpr uint32_t NoStream = 0xFFFFFFFFu;

// Directory entry types.
constexpr uint8_t EntryUnused = 0;
constexpr uint8_t EntryStorage = 1;
constexpr uint8_t EntryStream = 2;
constexpr uint8_t EntryRoot = 5;

// With EntrySize 128, a 512-byte sector holds 4 directory entries. Streams shorter than
// MiniStreamCutoff live in 64-byte mini sectors, and the header itself lists up to
// HeaderDifatCount FAT sector numbers at offset 76.
constexpr uint32_t HeaderSize = 512;
constexpr uint32_t EntrySize = 128;
constexpr uint32_t MiniSectorSize = 64;
constexpr uint32_t MiniStreamCutoff = 4096;
constexpr uint32_t HeaderDifatCount = 109;
// Sector size of the files written (version 3).
constexpr uint32_t WriteSectorSize = 512;

// Little-endian reads, with byte 0 the least significant: the bytes {0xFE, 0xFF} give 0xFFFE.
uint16_t Get16(const uint8_t* P) noexcept { return static_cast<uint16_t>(P[0] | (P[1] << 8)); }
uint32_t Get32(const uint8_t* P) noexcept {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
uint64_t Get64(const uint8_t* P) noexcept { return uint64_t(Get32(P)) | (uint64_t(Get32(P + 4)) << 32); }
// Little-endian writes that mirror Get16, Get32 and Get64.
void Put16(uint8_t* P, uint16_t V) noexcept {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) noexcept {
  for (int i = 0; i < 4; ++i) P[i] = uint8_t(V >> (8 * i));
}
void Put64(uint8_t* P, uint64_t V) noexcept {
  Put32(P, uint32_t(V));
  Put32(P + 4, uint32_t(V >> 32));
}

// Upper case of one UTF-16 code unit for the scripts names commonly use
// (Basic Latin, Latin-1, Latin Extended-A, Greek, Cyrillic).
char16_t UpperUnit(char16_t C) noexcept {
  if (C >= u'a' && C <= u'z') return char16_t(C - 0x20);
  if (C < 0x80) return C;
  // Maps the Latin-1 lower-case letters 0xE0 to 0xFE down by 0x20, leaving out 0xF7, the division
  // sign, which has no case.
  if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return char16_t(C - 0x20);
  // The upper case of 0xFF lies in Latin Extended-A, at 0x178.
  if (C == 0xFF) return 0x178;
  if (C >= 0x100 && C <= 0x17F) {
    // Pairs upper/lower, except the few ranges that pair the other way.
    if ((C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E)) return (C & 1) == 0 ? char16_t(C - 1) : C;
    // These four units are returned unchanged.
    if (C == 0x131 || C == 0x138 || C == 0x149 || C == 0x17F) return C;
    // In the ordinary pairs the odd unit is lower case: 0x101 becomes 0x100, while 0x100 stays as
    // it is.
    return (C & 1) == 1 ? char16_t(C - 1) : C;
  }
  // Greek lower case 0x3B1 to 0x3C9 maps down by 0x20; final sigma, 0x3C2, is left unchanged.
  if (C >= 0x3B1 && C <= 0x3C9 && C != 0x3C2) return char16_t(C - 0x20);
  // Maps Cyrillic 0x430 to 0x44F down by 0x20 to 0x410 to 0x42F.
  if (C >= 0x430 && C <= 0x44F) return char16_t(C - 0x20);
  // Maps 0x450 to 0x45F down by 0x50, to 0x400 to 0x40F.
  if (C >= 0x450 && C <= 0x45F) return char16_t(C - 0x50);
  return C;
}

std::string Utf16ToText(std::u16string_view Name) {
  // For messages only: ASCII kept, anything else as '?'.
  std::string S;
  for (char16_t C : Name) S += (C >= 0x20 && C < 0x7F) ? char(C) : '?';
  return S;
}

// Every read error passes through here, so the caller sees one exception type with one prefix.
[[noreturn]] void Fail(const std::string& What) { throw EReadError("Compound file: " + What); }

// ---------------------------------------------------------------- reading

struct TDirEntry {
  std::u16string Name;
  uint8_t Type = 0;
  // Left and Right link siblings within a storage's tree, and Child is the root of that storage's
  // own tree; NoStream means there is no link.
  uint32_t Left = NoStream;
  uint32_t Right = NoStream;
  uint32_t Child = NoStream;
  TClsid Clsid{};
  uint32_t StateBits = 0;
  uint64_t Created = 0;
  uint64_t Modified = 0;
  // For a stream this is its first sector, or its first mini sector when it is small. For the root
  // it is where the mini stream starts.
  uint32_t Start = 0;
  uint64_t Size = 0;
};

// Reads from bytes it does not own, so Data must outlive Read. The state it gathers (Used, Fat,
// MiniUsed) is meant for a single Read call.
class TReader {
public:
  TReader(const uint8_t* Data, std::size_t Size) : Data(Data), Size(Size) {}

  // The order is required: ReadFat needs SectorCount and Used from the header, the directory chain
  // needs the FAT, the mini stream needs the root entry, and the streams need the mini FAT.
  std::unique_ptr<TStorageElement> Read() {
    ReadHeader();
    ReadFat();
    ReadDirectory();
    ReadMiniStream();
    return BuildTree();
  }

private:
  void ReadHeader() {
    if (Data == nullptr || Size < HeaderSize) Fail("the data is shorter than the 512-byte header");
    if (!IsCompoundFile(Data, Size)) Fail("the signature is missing");
    // Offset 26 holds the major version, offset 28 the byte-order mark and offset 30 the sector
    // shift.
    const uint16_t Major = Get16(Data + 26);
    if (Get16(Data + 28) != 0xFFFE) Fail("the byte-order mark is not 0xFFFE");
    const uint16_t Shift = Get16(Data + 30);
    // Only 512-byte sectors with version 3, or 4096-byte sectors with version 4, are accepted.
    if (!((Major == 3 && Shift == 9) || (Major == 4 && Shift == 12)))
      Fail("unsupported version " + std::to_string(Major) + " with sector shift " + std::to_string(Shift));
    Version = Major;
    SectorSize = uint32_t(1) << Shift;
    if (Get16(Data + 32) != 6) Fail("the mini sector shift is not 6");
    if (Get32(Data + 56) != MiniStreamCutoff) Fail("the mini stream cutoff is not 4096");
    // The header takes the first sector's place; sector 0 follows it.  A
    // last sector cut short by the end of the data reads as zeros after it.
    if (Size <= SectorSize) Fail("the file holds no sectors");
    // Rounds up the bytes after the first SectorSize. For example, Size 1300 with 512-byte sectors
    // gives (788 + 511) / 512 = 2 sectors, the second one partial.
    SectorCount = (uint64_t(Size) - SectorSize + SectorSize - 1) / SectorSize;
    // One flag per sector, all clear, for Claim to set.
    Used.assign(SectorCount, 0);
  }

  // Copies sector N (checked) into Out (SectorSize bytes).
  void CopySector(uint32_t N, uint8_t* Out) const {
    // Sector N lies at (N + 1) * SectorSize because the header takes the slot before sector 0.
    // Sector 0 of a version-3 file starts at 512.
    const uint64_t Offset = (uint64_t(N) + 1) * SectorSize;
    const uint64_t Avail = Offset < Size ? std::min<uint64_t>(SectorSize, Size - Offset) : 0;
    if (Avail > 0) std::memcpy(Out, Data + Offset, Avail);
    if (Avail < SectorSize) std::memset(Out + Avail, 0, SectorSize - Avail);
  }

  // Marks sector N as used by What: it must be a regular sector inside the
  // file, not yet taken by any chain.
  void Claim(uint32_t N, const char* What) {
    // The first test catches marks such as EndOfChain or FreeSector that appear where a sector
    // number should be.
    if (N > MaxRegularSector || N >= SectorCount)
      Fail(std::string("sector ") + std::to_string(N) + " of the " + What + " lies outside the file");
    if (Used[N] != 0)
      Fail(std::string("sector ") + std::to_string(N) + " of the " + What +
           " is used twice (a loop or overlapping chains)");
    Used[N] = 1;
  }

  uint32_t NextSector(uint32_t N, const char* What) const {
    // A sector can lie inside the file and still have no FAT entry when the FAT is short.
    if (N >= Fat.size())
      Fail(std::string("sector ") + std::to_string(N) + " of the " + What + " is not covered by the FAT");
    return Fat[N];
  }

  // The bytes of the chain starting at Start: exactly Length bytes, or all
  // sectors up to the end-of-chain mark when Length is unknown (-1).
  std::vector<uint8_t> ReadChain(uint32_t Start, int64_t Length, const char* What) {
    std::vector<uint8_t> Out;
    // An empty stream needs no chain, so Start is not looked at.
    if (Length == 0) return Out;
    uint64_t Needed = UINT64_MAX;
    if (Length > 0) {
      // A Length of 1000 with 512-byte sectors needs 2 sectors: Out is sized to 1024 and trimmed
      // back to 1000 at the end.
      Needed = (uint64_t(Length) + SectorSize - 1) / SectorSize;
      // More sectors than the file holds cannot be valid, so this is rejected before a large
      // allocation.
      if (Needed > SectorCount)
        Fail(std::string("the ") + What + " (" + std::to_string(Length) + " bytes) is larger than the file");
      Out.resize(static_cast<std::size_t>(Needed) * SectorSize);
    }
    uint32_t Cur = Start;
    // When the length is unknown, Needed is UINT64_MAX. The loop then ends at EndOfChain, or at a
    // Claim failure after at most SectorCount sectors, since each sector can be claimed only once.
    for (uint64_t i = 0; i < Needed; ++i) {
      if (Cur == EndOfChain) {
        if (Length < 0) break;
        Fail(std::string("the chain of the ") + What + " ends before its size");
      }
      // Claiming before following the link means a loop fails at its first repeated sector.
      Claim(Cur, What);
      if (Length < 0) Out.resize(Out.size() + SectorSize);
      CopySector(Cur, Out.data() + i * SectorSize);
      Cur = NextSector(Cur, What);
    }
    if (Length > 0) Out.resize(static_cast<std::size_t>(Length));
    return Out;
  }

  void ReadFat() {
    const uint32_t FatCount = Get32(Data + 44);
    if (FatCount == 0) Fail("the file has no FAT sectors");
    if (FatCount > SectorCount) Fail("the FAT sector count exceeds the sectors of the file");
    std::vector<uint32_t> FatSectors;
    FatSectors.reserve(FatCount);
    auto Listed = [&](uint32_t N) {
      if (N == FreeSector || N == EndOfChain) Fail("the DIFAT lists fewer FAT sectors than the header counts");
      FatSectors.push_back(N);
    };
    for (uint32_t i = 0; i < HeaderDifatCount && FatSectors.size() < FatCount; ++i) Listed(Get32(Data + 76 + 4 * i));
    // The rest are listed in DIFAT sectors: SectorSize / 4 - 1 entries and
    // the number of the next DIFAT sector.
    uint32_t Difat = Get32(Data + 68);
    const uint32_t PerDifat = SectorSize / 4 - 1;
    std::vector<uint8_t> Buffer(SectorSize);
    while (FatSectors.size() < FatCount) {
      if (Difat == EndOfChain || Difat == FreeSector) Fail("the DIFAT ends before all FAT sectors are listed");
      Claim(Difat, "DIFAT");
      CopySector(Difat, Buffer.data());
      for (uint32_t i = 0; i < PerDifat && FatSectors.size() < FatCount; ++i)
        Listed(Get32(Buffer.data() + 4 * i));
      Difat = Get32(Buffer.data() + 4 * PerDifat);
    }
    Fat.resize(static_cast<std::size_t>(FatCount) * (SectorSize / 4));
    for (std::size_t k = 0; k < FatSectors.size(); ++k) {
      Claim(FatSectors[k], "FAT");
      CopySector(FatSectors[k], Buffer.data());
      for (uint32_t i = 0; i < SectorSize / 4; ++i) Fat[k * (SectorSize / 4) + i] = Get32(Buffer.data() + 4 * i);
    }
  }

  void ReadDirectory() {
    // Offset 48 gives the directory's first sector. Its length is not stored, so the chain is read
    // up to its end mark.
    const std::vector<uint8_t> Bytes = ReadChain(Get32(Data + 48), -1, "directory");
    // A partial entry at the end of the chain is ignored.
    const std::size_t Count = Bytes.size() / EntrySize;
    if (Count == 0) Fail("the directory is empty");
    Entries.resize(Count);
    for (std::size_t i = 0; i < Count; ++i) {
      const uint8_t* E = Bytes.data() + i * EntrySize;
      TDirEntry& D = Entries[i];
      D.Type = E[66];
      // An unused entry keeps its default fields. BuildTree fails if the tree links to it, because
      // of its type.
      if (D.Type == EntryUnused) continue;
      const uint16_t NameBytes = Get16(E + 64);
      // The length is in bytes and includes the terminating zero, so it allows at most 32 units.
      if (NameBytes > 64 || (NameBytes & 1) != 0)
        Fail("directory entry " + std::to_string(i) + " has a name length of " + std::to_string(NameBytes));
      // NameBytes 22 gives 10 units with the terminator dropped; 0 gives an empty name.
      const std::size_t Units = NameBytes >= 2 ? NameBytes / 2 - 1 : 0;
      for (std::size_t k = 0; k < Units; ++k) D.Name += char16_t(Get16(E + 2 * k));
      D.Left = Get32(E + 68);
      D.Right = Get32(E + 72);
      D.Child = Get32(E + 76);
      std::memcpy(D.Clsid.data(), E + 80, 16);
      D.StateBits = Get32(E + 96);
      D.Created = Get64(E + 100);
      D.Modified = Get64(E + 108);
      D.Start = Get32(E + 116);
      D.Size = Get64(E + 120);
      // Version-3 writers may leave junk in the high half of the size.
      if (Version == 3) D.Size &= 0xFFFFFFFFu;
    }
    // BuildTree starts from entry 0 and reads the mini stream through it.
    if (Entries[0].Type != EntryRoot) Fail("the first directory entry is not the root storage");
  }

  void ReadMiniStream() {
    const TDirEntry& Root = Entries[0];
    // The root's Size is the mini stream's length, checked against the data size before anything
    // is allocated.
    if (Root.Size > uint64_t(Size)) Fail("the mini stream is larger than the file");
    // The mini stream is read through the regular FAT; a root of Size 0 gives an empty mini
    // stream.
    MiniStream = ReadChain(Root.Start, static_cast<int64_t>(Root.Size), "mini stream");
    // Offset 64 holds the mini FAT sector count and offset 60 its first sector.
    const uint32_t MiniFatCount = Get32(Data + 64);
    if (MiniFatCount > SectorCount) Fail("the mini FAT sector count exceeds the sectors of the file");
    if (MiniFatCount > 0) {
      const std::vector<uint8_t> Bytes =
          ReadChain(Get32(Data + 60), int64_t(MiniFatCount) * SectorSize, "mini FAT");
      MiniFat.resize(Bytes.size() / 4);
      for (std::size_t i = 0; i < MiniFat.size(); ++i) MiniFat[i] = Get32(Bytes.data() + 4 * i);
    }
    // One flag per mini sector of the mini stream: a 1000-byte mini stream gives 16 flags.
    MiniUsed.assign((MiniStream.size() + MiniSectorSize - 1) / MiniSectorSize, 0);
  }

  std::vector<uint8_t> ReadMiniChain(uint32_t Start, uint64_t Length, const std::u16string& Name) {
    std::vector<uint8_t> Out(static_cast<std::size_t>(Length));
    const uint64_t Needed = (Length + MiniSectorSize - 1) / MiniSectorSize;
    uint32_t Cur = Start;
    for (uint64_t i = 0; i < Needed; ++i) {
      // A mini sector must both lie in the mini stream and have a mini FAT entry. An end mark met
      // while more mini sectors are needed fails here.
      if (Cur >= MiniUsed.size() || Cur >= MiniFat.size())
        Fail("mini sector " + std::to_string(Cur) + " of stream \"" + Utf16ToText(Name) +
             "\" lies outside the mini stream");
      if (MiniUsed[Cur] != 0)
        Fail("mini sector " + std::to_string(Cur) + " of stream \"" + Utf16ToText(Name) +
             "\" is used twice (a loop or overlapping chains)");
      MiniUsed[Cur] = 1;
      const std::size_t From = std::size_t(Cur) * MiniSectorSize;
      const std::size_t To = static_cast<std::size_t>(i * MiniSectorSize);
      // Copies at most one mini sector, and no more than the mini stream or Out has left. For
      // Length 100 the second mini sector copies 36 bytes; Out was zeroed, so any shortfall stays
      // zero.
      const std::size_t Count =
          std::min<std::size_t>({MiniSectorSize, MiniStream.size() - From, Out.size() - To});
      std::memcpy(Out.data() + To, MiniStream.data() + From, Count);
      Cur = MiniFat[Cur];
    }
    return Out;
  }

  std::vector<uint8_t> ReadStream(const TDirEntry& E) {
    if (E.Size > uint64_t(Size))
      Fail("stream \"" + Utf16ToText(E.Name) + "\" (" + std::to_string(E.Size) + " bytes) is larger than the file");
    // Streams under 4096 bytes come from the mini stream. A size of 0 gives Needed 0 and an empty
    // vector.
    if (E.Size < MiniStreamCutoff) return ReadMiniChain(E.Start, E.Size, E.Name);
    return ReadChain(E.Start, static_cast<int64_t>(E.Size), "stream");
  }

  std::unique_ptr<TStorageElement> BuildTree() {
    // Entry 0 is marked first, so any link back to the root fails as a loop.
    std::vector<uint8_t> Visited(Entries.size(), 0);
    Visited[0] = 1;
    auto Root = std::make_unique<TStorageElement>(Entries[0].Name, true);
    CopyFacts(Entries[0], *Root);
    // Storages waiting to be expanded, each paired with its node. It is used as a stack, so the
    // tree is built depth-first.
    std::vector<std::pair<uint32_t, TStorageElement*>> Storages{{0u, Root.get()}};
    std::vector<uint32_t> Siblings;
    while (!Storages.empty()) {
      const auto [Id, Node] = Storages.back();
      Storages.pop_back();
      std::vector<uint32_t> Members;
      Siblings.clear();
      // Walks the whole sibling tree from the storage's Child link, gathering every entry
      // reachable through Left and Right; the order of the walk does not matter.
      if (Entries[Id].Child != NoStream) Siblings.push_back(Entries[Id].Child);
      while (!Siblings.empty()) {
        const uint32_t S = Siblings.back();
        Siblings.pop_back();
        if (S >= Entries.size()) Fail("directory index " + std::to_string(S) + " lies outside the directory");
        if (Visited[S] != 0) Fail("directory entry " + std::to_string(S) + " appears twice in the tree (a loop)");
        Visited[S] = 1;
        const TDirEntry& E = Entries[S];
        if (E.Type != EntryStorage && E.Type != EntryStream)
          Fail("directory entry " + std::to_string(S) + " of type " + std::to_string(E.Type) + " lies in the tree");
        Members.push_back(S);
        if (E.Left != NoStream) Siblings.push_back(E.Left);
        if (E.Right != NoStream) Siblings.push_back(E.Right);
      }
      // Sorting gives the children in the format's name order, whatever shape the stored tree had.
      std::sort(Members.begin(), Members.end(), [this](uint32_t A, uint32_t B) {
        return CompareStorageNames(Entries[A].Name, Entries[B].Name) < 0;
      });
      for (uint32_t M : Members) {
        const TDirEntry& E = Entries[M];
        if (E.Type == EntryStream && E.Child != NoStream)
          Fail("stream \"" + Utf16ToText(E.Name) + "\" has children");
        auto Child = std::make_unique<TStorageElement>(E.Name, E.Type == EntryStorage);
        CopyFacts(E, *Child);
        // Reading stream bytes here claims their sectors, so two streams that share sectors make
        // the second one fail.
        if (E.Type == EntryStream) Child->GetData() = ReadStream(E);
        TStorageElement* Raw = Child.get();
        TStorageAccess::Adopt(*Node, std::move(Child));
        // Raw stays valid after the move, because the parent's vector owns the same object through
        // its unique_ptr.
        if (E.Type == EntryStorage) Storages.emplace_back(M, Raw);
      }
    }
    return Root;
  }

  // Start and Size are not copied: stream bytes are read separately, and sizes come from the data.
  static void CopyFacts(const TDirEntry& E, TStorageElement& El) {
    El.Clsid = E.Clsid;
    El.StateBits = E.StateBits;
    El.CreationTime = E.Created;
    El.ModifiedTime = E.Modified;
  }

  const uint8_t* Data;
  std::size_t Size;
  uint16_t Version = 3;
  uint32_t SectorSize = 512;
  uint64_t SectorCount = 0;
  std::vector<uint8_t> Used;
  std::vector<uint32_t> Fat;
  std::vector<TDirEntry> Entries;
  std::vector<uint8_t> MiniStream;
  std::vector<uint32_t> MiniFat;
  std::vector<uint8_t> MiniUsed;
};

// ---------------------------------------------------------------- writing

struct TOutEntry {
  // Holds the state of one directory entry on its way out; Element points into the tree being
  // saved.
  const TStorageElement* Element = nullptr;
  uint8_t Type = EntryUnused;
  uint32_t Left = NoStream;
  uint32_t Right = NoStream;
  uint32_t Child = NoStream;
  // Written as the colour byte at offset 67: 1 for black and 0 for red.
  bool Black = true;
  // Stays EndOfChain for empty streams, which get no chain at all.
  uint32_t Start = EndOfChain;
  uint64_t Size = 0;
};

// Links the sorted ids First .. Last - 1 into a balanced tree; returns the
// root's id.  Depth of every node is recorded for colouring.
uint32_t LinkBalanced(std::vector<TOutEntry>& Out, const std::vector<uint32_t>& Ids, std::size_t First,
                      std::size_t Last, int Depth, std::vector<int>& Depths) {
  // The middle element becomes the root of each range. With 5 ids, position 2 is at depth 0,
  // positions 1 and 4 at depth 1, and 0 and 3 at depth 2. Depths is indexed by position in Ids,
  // not by entry id.
  if (First >= Last) return NoStream;
  const std::size_t Mid = First + (Last - First) / 2;
  const uint32_t Id = Ids[Mid];
  Depths[Mid] = Depth;
  Out[Id].Left = LinkBalanced(Out, Ids, First, Mid, Depth + 1, Depths);
  Out[Id].Right = LinkBalanced(Out, Ids, Mid + 1, Last, Depth + 1, Depths);
  return Id;
}

}  // namespace

// ---------------------------------------------------------------- public

bool IsCompoundFile(const void* Data, std::size_t Size) noexcept {
  // Only the signature bytes at the start are compared.
  return Data != nullptr && Size >= CompoundFileSignature.size() &&
         std::memcmp(Data, CompoundFileSignature.data(), CompoundFileSignature.size()) == 0;
}

// D1, D2 and D3 are stored little-endian, and D4 is copied byte for byte.
TClsid MakeClsid(uint32_t D1, uint16_t D2, uint16_t D3, const std::array<uint8_t, 8>& D4) noexcept {
  TClsid C{};
  Put32(C.data(), D1);
  Put16(C.data() + 4, D2);
  Put16(C.data() + 6, D3);
  std::memcpy(C.data() + 8, D4.data(), 8);
  return C;
}

// A shorter name always sorts first, so "Zz" comes before "aaa". Names of equal length compare by
// their UpperUnit values, unit by unit.
int CompareStorageNames(std::u16string_view A, std::u16string_view B) noexcept {
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const char16_t X = UpperUnit(A[i]);
    const char16_t Y = UpperUnit(B[i]);
    if (X != Y) return X < Y ? -1 : 1;
  }
  return 0;
}

// Equal means same length and same units after UpperUnit, so "Data" and "DATA" are the same name.
bool SameStorageName(std::u16string_view A, std::u16string_view B) noexcept {
  return CompareStorageNames(A, B) == 0;
}

// Returns the first child whose name matches under SameStorageName.
TStorageElement* TStorageElement::Find(std::u16string_view Name) const noexcept {
  for (const auto& C : Children)
    if (SameStorageName(C->Name, Name)) return C.get();
  return nullptr;
}

TStorageElement* TStorageElement::FindStream(std::u16string_view Name) const noexcept {
  TStorageElement* E = Find(Name);
  return E != nullptr && E->IsStream() ? E : nullptr;
}

TStorageElement* TStorageElement::FindStorage(std::u16string_view Name) const noexcept {
  TStorageElement* E = Find(Name);
  return E != nullptr && E->IsStorage() ? E : nullptr;
}

TStorageElement& TStorageElement::AddChild(std::u16string ChildName, bool IsStorage) {
  // Only storages can hold children.
  if (!Storage) throw EArgumentError("A stream cannot hold elements");
  if (ChildName.empty() || ChildName.size() > MaxStorageNameLength)
    throw EArgumentError("An element name must have 1 to 31 characters");
  for (char16_t C : ChildName)
    if (C == u'/' || C == u'\\' || C == u':' || C == u'!' || C == 0)
      throw EArgumentError("An element name must not hold '/', '\\', ':', '!' or a zero character");
  // Because the check ignores case, adding "DATA" next to "Data" raises.
  if (Find(ChildName) != nullptr)
    throw EArgumentError("The storage already holds an element named \"" + Utf16ToText(ChildName) + "\"");
  Children.push_back(std::make_unique<TStorageElement>(std::move(ChildName), IsStorage));
  // The reference stays valid until this child is removed or its parent is destroyed.
  return *Children.back();
}

TStorageElement& TStorageElement::AddStorage(std::u16string ChildName) { return AddChild(std::move(ChildName), true); }

TStorageElement& TStorageElement::AddStream(std::u16string ChildName, std::vector<uint8_t> Bytes) {
  TStorageElement& E = AddChild(std::move(ChildName), false);
  E.Data = std::move(Bytes);
  return E;
}

TStorageElement& TStorageElement::AddStream(std::u16string ChildName, std::string_view Bytes) {
  return AddStream(std::move(ChildName), std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
}

// Removes the first match together with its whole subtree. References obtained from AddChild for
// that subtree no longer refer to anything.
bool TStorageElement::Remove(std::u16string_view ChildName) {
  for (auto It = Children.begin(); It != Children.end(); ++It)
    if (SameStorageName((*It)->Name, ChildName)) {
      Children.erase(It);
      return true;
    }
  return false;
}

// A new file starts with an empty root storage.
TCompoundFile::TCompoundFile() : Root(std::make_unique<TStorageElement>(u"Root Entry", true)) {}

// If Read throws, the assignment never happens and the previous tree stays in place.
void TCompoundFile::LoadFromBytes(const uint8_t* Data, std::size_t Size) {
  TReader Reader(Data, Size);
  Root = Reader.Read();
}

std::vector<uint8_t> TCompoundFile::SaveToBytes() const {
  // Directory ids: the root first, then each storage's children (sorted in
  // the format's order) together, storages in breadth-first order.
  std::vector<TOutEntry> Entries;
  // The root always gets directory id 0.
  Entries.push_back({Root.get(), EntryRoot});
  // Indexing rather than iterators is needed because Entries grows inside the loop. Each entry is
  // expanded once, in the order it was added, which makes the numbering breadth-first.
  for (std::size_t Next = 0; Next < Entries.size(); ++Next) {
    const TStorageElement* El = Entries[Next].Element;
    if (!El->IsStorage() || El->GetCount() == 0) continue;
    std::vector<const TStorageElement*> Sorted;
    for (std::size_t i = 0; i < El->GetCount(); ++i) Sorted.push_back(El->GetChild(i));
    std::stable_sort(Sorted.begin(), Sorted.end(), [](const TStorageElement* A, const TStorageElement* B) {
      return CompareStorageNames(A->GetName(), B->GetName()) < 0;
    });
    std::vector<uint32_t> Ids;
    for (const TStorageElement* C : Sorted) {
      // Each storage's children take consecutive ids, in sorted order.
      Ids.push_back(static_cast<uint32_t>(Entries.size()));
      TOutEntry E;
      E.Element = C;
      E.Type = C->IsStorage() ? EntryStorage : EntryStream;
      E.Size = C->IsStream() ? C->GetData().size() : 0;
      Entries.push_back(E);
    }
    // A balanced tree keeps every level but the last full, so making the
    // nodes of the last level red (when it is not full) and the others
    // black satisfies the red-black rules.
    std::vector<int> Depths(Ids.size(), 0);
    // The storage's Child link is the root of the balanced tree of its children.
    Entries[Next].Child = LinkBalanced(Entries, Ids, 0, Ids.size(), 0, Depths);
    const int MaxDepth = *std::max_element(Depths.begin(), Depths.end());
    // 7 children fill depths 0 to 2 exactly (2^3 - 1), so all are black. With 5 children the last
    // level is not full, so the two nodes at depth 2 are red.
    const bool Full = Ids.size() == (std::size_t(1) << (MaxDepth + 1)) - 1;
    for (std::size_t i = 0; i < Ids.size(); ++i) Entries[Ids[i]].Black = Full || Depths[i] < MaxDepth;
  }
  // Every entry id must fit below the special sector marks.
  if (Entries.size() > MaxRegularSector) throw EWriteError("Compound file: too many elements");

  // Sector counts.
  auto Ceil = [](uint64_t A, uint64_t B) { return (A + B - 1) / B; };
  uint64_t MiniSectors = 0;
  uint64_t StreamSectors = 0;
  for (const TOutEntry& E : Entries) {
    if (E.Type != EntryStream) continue;
    // A 100-byte stream takes 2 mini sectors; a 5000-byte stream takes 10 regular sectors.
    if (E.Size < MiniStreamCutoff)
      MiniSectors += Ceil(E.Size, MiniSectorSize);
    else
      StreamSectors += Ceil(E.Size, WriteSectorSize);
  }
  const uint64_t MiniStreamSize = MiniSectors * MiniSectorSize;
  const uint64_t MiniStreamSectors = Ceil(MiniStreamSize, WriteSectorSize);
  // Each mini sector needs 4 bytes of mini FAT: 200 mini sectors need 800 bytes, which is 2
  // sectors.
  const uint64_t MiniFatSectors = Ceil(MiniSectors * 4, WriteSectorSize);
  // The directory is rounded up to whole sectors of 4 entries: 6 entries give 8 slots in 2
  // sectors.
  const uint64_t DirEntries = Ceil(Entries.size(), WriteSectorSize / EntrySize) * (WriteSectorSize / EntrySize);
  const uint64_t DirSectors = DirEntries / (WriteSectorSize / EntrySize);
  const uint64_t DataSectors = StreamSectors + MiniStreamSectors + MiniFatSectors + DirSectors;
  const uint64_t PerFat = WriteSectorSize / 4;
  const uint64_t PerDifat = PerFat - 1;
  // The FAT must also cover its own sectors and the DIFAT's, so the counts are raised until they
  // stop changing; they never shrink. With 200 data sectors, 1 FAT sector makes a total of 201,
  // which needs 2 FAT sectors; a total of 202 still needs 2, so the loop stops.
  uint64_t FatSectors = 1;
  uint64_t DifatSectors = 0;
  for (;;) {
    const uint64_t Total = DataSectors + FatSectors + DifatSectors;
    const uint64_t NeedFat = Ceil(Total, PerFat);
    // Past the 109 FAT sectors listed in the header, each DIFAT sector lists 127 more.
    const uint64_t NeedDifat = NeedFat > HeaderDifatCount ? Ceil(NeedFat - HeaderDifatCount, PerDifat) : 0;
    if (NeedFat <= FatSectors && NeedDifat <= DifatSectors) break;
    FatSectors = std::max(FatSectors, NeedFat);
    DifatSectors = std::max(DifatSectors, NeedDifat);
  }
  const uint64_t TotalSectors = DataSectors + FatSectors + DifatSectors;
  // Every sector number has to stay below the marks.
  if (TotalSectors >= MaxRegularSector) throw EWriteError("Compound file: the streams are too large");

  // The buffer starts zeroed, so padding, unused entry bytes and the tails of sectors are all
  // zero.
  std::vector<uint8_t> Out(HeaderSize + TotalSectors * WriteSectorSize, 0);
  auto SectorPtr = [&](uint64_t N) { return Out.data() + HeaderSize + N * WriteSectorSize; };
  // The FAT fills whole sectors; entries past the last used sector stay FreeSector.
  std::vector<uint32_t> Fat(FatSectors * PerFat, FreeSector);
  auto Link = [&](uint64_t First, uint64_t Count) {
    // Links a run of consecutive sectors: First 5 with Count 3 gives 5→6, 6→7 and 7→EndOfChain,
    // while Count 0 writes nothing.
    for (uint64_t i = 0; i < Count; ++i) Fat[First + i] = i + 1 < Count ? uint32_t(First + i + 1) : EndOfChain;
  };

  // Layout: FAT, DIFAT, directory, mini FAT, mini stream, large streams.
  uint64_t Cursor = 0;
  // The FAT takes sectors 0 to FatSectors - 1, which is the numbering the header and the DIFAT
  // entries below rely on.
  for (uint64_t i = 0; i < FatSectors; ++i) Fat[Cursor++] = FatSectorMark;
  const uint64_t DifatStart = Cursor;
  for (uint64_t i = 0; i < DifatSectors; ++i) Fat[Cursor++] = DifatSectorMark;
  const uint64_t DirStart = Cursor;
  Link(Cursor, DirSectors);
  Cursor += DirSectors;
  const uint64_t MiniFatStart = Cursor;
  Link(Cursor, MiniFatSectors);
  Cursor += MiniFatSectors;
  const uint64_t MiniStreamStart = Cursor;
  Link(Cursor, MiniStreamSectors);
  Cursor += MiniStreamSectors;

  // Stream contents.
  std::vector<uint32_t> MiniFat(MiniFatSectors * PerFat, FreeSector);
  uint64_t MiniCursor = 0;
  for (TOutEntry& E : Entries) {
    // Empty streams take no sectors and keep Start as EndOfChain.
    if (E.Type != EntryStream || E.Size == 0) continue;
    const std::vector<uint8_t>& Bytes = E.Element->GetData();
    if (E.Size < MiniStreamCutoff) {
      const uint64_t Count = Ceil(E.Size, MiniSectorSize);
      // For a small stream, Start counts mini sectors within the mini stream, not file sectors.
      E.Start = uint32_t(MiniCursor);
      for (uint64_t i = 0; i < Count; ++i)
        MiniFat[MiniCursor + i] = i + 1 < Count ? uint32_t(MiniCursor + i + 1) : EndOfChain;
      // The mini stream's sectors are consecutive, so its bytes are too.
      std::memcpy(SectorPtr(MiniStreamStart) + MiniCursor * MiniSectorSize, Bytes.data(), Bytes.size());
      MiniCursor += Count;
    } else {
      const uint64_t Count = Ceil(E.Size, WriteSectorSize);
      // Large streams follow the mini stream, each one in consecutive sectors.
      E.Start = uint32_t(Cursor);
      Link(Cursor, Count);
      std::memcpy(SectorPtr(Cursor), Bytes.data(), Bytes.size());
      Cursor += Count;
    }
  }
  // The root entry holds the mini stream; with no small data it has no chain.
  Entries[0].Start = MiniStreamSize > 0 ? uint32_t(MiniStreamStart) : EndOfChain;
  Entries[0].Size = MiniStreamSize;
  for (std::size_t i = 0; i < MiniFat.size(); ++i) Put32(SectorPtr(MiniFatStart) + 4 * i, MiniFat[i]);

  // Directory.
  for (std::size_t i = 0; i < DirEntries; ++i) {
    // Slots past the last entry are left as type 0 by the zeroed buffer, but their three links
    // must read NoStream.
    uint8_t* P = SectorPtr(DirStart) + i * EntrySize;
    if (i >= Entries.size()) {
      Put32(P + 68, NoStream);
      Put32(P + 72, NoStream);
      Put32(P + 76, NoStream);
      continue;
    }
    const TOutEntry& E = Entries[i];
    const std::u16string& Name = E.Element->GetName();
    const std::size_t Units = std::min(Name.size(), MaxStorageNameLength);
    for (std::size_t k = 0; k < Units; ++k) Put16(P + 2 * k, Name[k]);
    // Stores the length in bytes including the terminator: "Root Entry", 10 units, gives 22.
    Put16(P + 64, uint16_t((Units + 1) * 2));
    P[66] = E.Type;
    P[67] = E.Black ? 1 : 0;
    Put32(P + 68, E.Left);
    Put32(P + 72, E.Right);
    Put32(P + 76, E.Child);
    std::memcpy(P + 80, E.Element->Clsid.data(), 16);
    Put32(P + 96, E.Element->StateBits);
    Put64(P + 100, E.Element->CreationTime);
    Put64(P + 108, E.Element->ModifiedTime);
    const bool HasStream = E.Type == EntryRoot || E.Type == EntryStream;
    // A root or stream with data points to its chain, an empty one to EndOfChain, and a storage to
    // 0.
    Put32(P + 116, HasStream && E.Size > 0 ? E.Start : (HasStream ? EndOfChain : 0));
    Put64(P + 120, E.Size);
  }

  // FAT and DIFAT.
  for (std::size_t i = 0; i < Fat.size(); ++i) Put32(SectorPtr(0) + 4 * i, Fat[i]);
  for (uint64_t d = 0; d < DifatSectors; ++d) {
    uint8_t* P = SectorPtr(DifatStart + d);
    for (uint64_t i = 0; i < PerDifat; ++i) {
      // DIFAT entries continue the header's list, so entry 0 of DIFAT sector 0 is FAT sector 109.
      const uint64_t FatIndex = HeaderDifatCount + d * PerDifat + i;
      Put32(P + 4 * i, FatIndex < FatSectors ? uint32_t(FatIndex) : FreeSector);
    }
    // The last DIFAT sector ends the chain with EndOfChain.
    Put32(P + 4 * PerDifat, d + 1 < DifatSectors ? uint32_t(DifatStart + d + 1) : EndOfChain);
  }

  // Header.
  uint8_t* H = Out.data();
  std::memcpy(H, CompoundFileSignature.data(), CompoundFileSignature.size());
  Put16(H + 24, 0x003E);
  // Version 3 with sector shift 9 (512-byte sectors) and mini sector shift 6 (64 bytes), matching
  // what ReadHeader accepts.
  Put16(H + 26, 3);
  Put16(H + 28, 0xFFFE);
  Put16(H + 30, 9);
  Put16(H + 32, 6);
  Put32(H + 44, uint32_t(FatSectors));
  Put32(H + 48, uint32_t(DirStart));
  Put32(H + 56, MiniStreamCutoff);
  Put32(H + 60, MiniFatSectors > 0 ? uint32_t(MiniFatStart) : EndOfChain);
  Put32(H + 64, uint32_t(MiniFatSectors));
  Put32(H + 68, DifatSectors > 0 ? uint32_t(DifatStart) : EndOfChain);
  Put32(H + 72, uint32_t(DifatSectors));
  // The header lists the first FAT sectors by number, since the FAT starts at sector 0; the
  // remaining slots are FreeSector.
  for (uint32_t i = 0; i < HeaderDifatCount; ++i) Put32(H + 76 + 4 * i, i < FatSectors ? i : FreeSector);
  return Out;
}

std::string TCompoundFile::SaveToString() const {
  // Builds the whole file with SaveToBytes, then copies its bytes into a string.
  const std::vector<uint8_t> Bytes = SaveToBytes();
  return std::string(Bytes.begin(), Bytes.end());
}

}  // namespace qd
