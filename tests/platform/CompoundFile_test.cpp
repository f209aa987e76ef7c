// Compound files: storage trees written and read back (mini-stream and
// regular-sector streams, nested storages, non-ASCII names, files large
// enough to need DIFAT sectors), the directory trees the writer makes, a
// hand-made version-4 file, the name rules, and malformed files that must
// raise EReadError: broken headers, FAT loops, sectors outside the file,
// directory loops and sizes that do not fit.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/CompoundFile.h"

namespace qd {
namespace {

// Reads a little-endian 32-bit value at byte offset Off, the byte order of every header and
// directory field read here.
uint32_t Get32(const std::vector<uint8_t>& B, std::size_t Off) {
  return uint32_t(B[Off]) | (uint32_t(B[Off + 1]) << 8) | (uint32_t(B[Off + 2]) << 16) | (uint32_t(B[Off + 3]) << 24);
}
// Writes V little-endian over four existing bytes; B must already be long enough, as Put16 also
// requires.
void Put32(std::vector<uint8_t>& B, std::size_t Off, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[Off + i] = uint8_t(V >> (8 * i));
}
void Put16(std::vector<uint8_t>& B, std::size_t Off, uint16_t V) {
  B[Off] = uint8_t(V);
  B[Off + 1] = uint8_t(V >> 8);
}

// Deterministic pseudo-random bytes: a seed gives the same sequence on every run and different
// seeds give different contents, so data read back from the wrong place shows as a mismatch. Each
// byte is bits 16 to 23 of a state advanced once per byte.
std::vector<uint8_t> Pattern(std::size_t Size, uint32_t Seed) {
  std::vector<uint8_t> V(Size);
  uint32_t X = Seed * 2654435761u + 1;
  for (auto& B : V) {
    X = X * 1103515245u + 12345u;
    B = uint8_t(X >> 16);
  }
  return V;
}

// Compares two trees element by element (names, kinds, facts, bytes).
void ExpectSameTree(const TStorageElement& A, const TStorageElement& B, const std::string& Path = "/") {
  ASSERT_EQ(A.GetName(), B.GetName()) << Path;
  ASSERT_EQ(A.IsStorage(), B.IsStorage()) << Path;
  EXPECT_EQ(A.Clsid, B.Clsid) << Path;
  EXPECT_EQ(A.StateBits, B.StateBits) << Path;
  EXPECT_EQ(A.CreationTime, B.CreationTime) << Path;
  EXPECT_EQ(A.ModifiedTime, B.ModifiedTime) << Path;
  // A stream has no children, so its bytes are the whole comparison.
  if (A.IsStream()) {
    EXPECT_EQ(A.GetData(), B.GetData()) << Path;
    return;
  }
  ASSERT_EQ(A.GetCount(), B.GetCount()) << Path;
  for (std::size_t i = 0; i < A.GetCount(); ++i) {
    const TStorageElement* CA = A.GetChild(i);
    // The child is found by name, not by index, because the order of children after reloading is
    // not assumed to match the order of adding.
    const TStorageElement* CB = B.Find(CA->GetName());
    ASSERT_NE(CB, nullptr) << Path << " child " << i;
    ExpectSameTree(*CA, *CB, Path + std::to_string(i) + "/");
  }
}

std::vector<uint8_t> RoundTrip(const TCompoundFile& File, TCompoundFile& Back) {
  std::vector<uint8_t> Bytes = File.SaveToBytes();
  // The writer must emit whole 512-byte sectors, so its output size is a multiple of 512.
  EXPECT_EQ(Bytes.size() % 512, 0u);
  EXPECT_TRUE(IsCompoundFile(Bytes.data(), Bytes.size()));
  Back.LoadFromBytes(Bytes.data(), Bytes.size());
  return Bytes;
}

TEST(CompoundFileTest, StreamsOfEverySizeClassRoundTrip) {
  // Sizes around the mini-sector (64), regular-sector (512) and cutoff
  // (4096) boundaries.
  const std::size_t Sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 70000};
  TCompoundFile File;
  for (std::size_t i = 0; i < std::size(Sizes); ++i)
    File.GetRoot().AddStream(u"S" + std::u16string(1, char16_t(u'a' + i)), Pattern(Sizes[i], uint32_t(i)));
  TCompoundFile Back;
  RoundTrip(File, Back);
  ExpectSameTree(File.GetRoot(), Back.GetRoot());
  for (std::size_t i = 0; i < std::size(Sizes); ++i) {
    const TStorageElement* S = Back.GetRoot().FindStream(u"S" + std::u16string(1, char16_t(u'a' + i)));
    ASSERT_NE(S, nullptr);
    // Sizes are checked on their own because ExpectSameTree compares the two trees only with each
    // other.
    EXPECT_EQ(S->GetData().size(), Sizes[i]);
  }
}

TEST(CompoundFileTest, NestedStoragesWithNonAsciiNamesAndFactsRoundTrip) {
  TCompoundFile File;
  TStorageElement& Root = File.GetRoot();
  // Class id, state bits and both times are set so the round trip shows these facts are kept, not
  // just names and bytes.
  Root.Clsid = MakeClsid(0x00000316u, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
  // The explicit length keeps the embedded zero bytes, and the leading control character shows
  // that the name rules accept it.
  Root.AddStream(u"\u0001Ole", std::string_view("\x01\x00\x00\x02", 4));
  TStorageElement& A = Root.AddStorage(u"Ünïcödé Störage");
  A.StateBits = 0x12345678u;
  A.CreationTime = 0x01D2030405060708ull;
  A.ModifiedTime = 0x01D2030405060709ull;
  TStorageElement& B = A.AddStorage(u"Пример");
  // 5000 bytes is above the 4096 cutoff and goes to regular sectors, while the 100-byte sibling
  // goes to the mini stream, so one storage holds both kinds.
  B.AddStream(u"日本語のストリーム", Pattern(5000, 7));
  B.AddStream(u"small", Pattern(100, 8));
  TStorageElement& C = B.AddStorage(u"ελληνικά");
  C.AddStream(u"x", std::string_view("deep"));
  // An empty storage must come back as a storage with no children.
  A.AddStorage(u"empty");
  TCompoundFile Back;
  RoundTrip(File, Back);
  ExpectSameTree(File.GetRoot(), Back.GetRoot());
  // The lookups use a different case from the names as added, outside ASCII too.
  const TStorageElement* Deep = Back.GetRoot().FindStorage(u"ünïcödé störage");
  ASSERT_NE(Deep, nullptr) << "names compare ignoring case, also outside ASCII";
  Deep = Deep->FindStorage(u"пРИМЕР");
  ASSERT_NE(Deep, nullptr);
  EXPECT_NE(Deep->FindStorage(u"ελληνικά"), nullptr);
}

TEST(CompoundFileTest, FilesBeyondTheHeaderFatListUseDifatSectors) {
  // 109 FAT sectors cover about 7 MB; 9 MB need DIFAT sectors.
  TCompoundFile File;
  File.GetRoot().AddStream(u"big", Pattern(9u << 20, 3));
  File.GetRoot().AddStream(u"tail", Pattern(300, 4));
  TCompoundFile Back;
  const std::vector<uint8_t> Bytes = RoundTrip(File, Back);
  // 9 MB is 18432 sectors of 512 bytes and one FAT sector's 128 entries cover 128 sectors, so at
  // least 144 FAT sectors are needed, more than the 109 the header lists; offset 72 must then
  // count at least one DIFAT sector.
  EXPECT_GT(Get32(Bytes, 44), 109u);
  EXPECT_GE(Get32(Bytes, 72), 1u);
  ExpectSameTree(File.GetRoot(), Back.GetRoot());
}

// The sibling trees the writer stores must be binary search trees in the
// format's name order that obey the red-black rules (no red node with a red
// child, the same number of black nodes on every path), because other
// readers look names up by walking them.
TEST(CompoundFileTest, SiblingTreesAreOrderedRedBlackTrees) {
  for (int Count : {1, 2, 3, 4, 7, 8, 20, 100}) {
    TCompoundFile File;
    // Names are "n", 1 to 7 copies of a letter, then a digit, so both the length-first order and
    // the letters decide placement; for i below 100 the letter and digit together keep every name
    // distinct.
    for (int i = 0; i < Count; ++i)
      File.GetRoot().AddStream(u"n" + std::u16string(std::size_t(i % 7) + 1, char16_t(u'z' - i % 26)) +
                                   char16_t(u'0' + i / 26),
                               Pattern(10, uint32_t(i)));
    const std::vector<uint8_t> B = File.SaveToBytes();
    // Directory chain through the FAT (all FAT sectors listed in the header
    // here).
    std::vector<uint32_t> Fat;
    // Each 512-byte FAT sector holds 128 four-byte entries, and sector n starts at 512 + n*512
    // because the header fills the first 512 bytes.
    for (uint32_t k = 0; k < Get32(B, 44); ++k) {
      const uint32_t FS = Get32(B, 76 + 4 * k);
      for (uint32_t i = 0; i < 128; ++i) Fat.push_back(Get32(B, 512 + FS * 512 + 4 * i));
    }
    std::vector<std::size_t> EntryOffsets;
    // The chain starts at the sector named in header offset 48 and follows the FAT until
    // 0xFFFFFFFE ends it; each sector holds four 128-byte entries, so entry Id sits at
    // EntryOffsets[Id].
    for (uint32_t S = Get32(B, 48); S != 0xFFFFFFFEu; S = Fat.at(S))
      for (int e = 0; e < 4; ++e) EntryOffsets.push_back(512 + std::size_t(S) * 512 + 128 * e);
    auto Name = [&](uint32_t Id) {
      std::u16string N;
      const std::size_t O = EntryOffsets.at(Id);
      // The length at offset 64 counts bytes including the terminating zero unit, so k stops two
      // bytes short: "Root Entry" stores 22 and yields ten units.
      for (std::size_t k = 0; k + 2 < std::size_t(B[O + 64] | (B[O + 65] << 8)); k += 2)
        N += char16_t(B[O + k] | (B[O + k + 1] << 8));
      return N;
    };
    auto Field = [&](uint32_t Id, std::size_t F) { return Get32(B, EntryOffsets.at(Id) + F); };
    auto Black = [&](uint32_t Id) { return B[EntryOffsets.at(Id) + 67] == 1; };
    int Visited = 0;
    // Returns the black height; checks order against the bounds.
    std::function<int(uint32_t, const std::u16string*, const std::u16string*)> Check =
        [&](uint32_t Id, const std::u16string* Lo, const std::u16string* Hi) -> int {
      // An absent child counts as one black leaf, so every path starts from the same base height.
      if (Id == 0xFFFFFFFFu) return 1;
      ++Visited;
      const std::u16string N = Name(Id);
      // Lo and Hi are the nearest bounds from the ancestors; a node must sort strictly between
      // them, which also rejects duplicate names.
      if (Lo) {
        EXPECT_LT(CompareStorageNames(*Lo, N), 0);
      }
      if (Hi) {
        EXPECT_LT(CompareStorageNames(N, *Hi), 0);
      }
      const uint32_t L = Field(Id, 68), R = Field(Id, 72);
      if (!Black(Id)) {
        EXPECT_TRUE(L == 0xFFFFFFFFu || Black(L)) << "red node with a red child";
        EXPECT_TRUE(R == 0xFFFFFFFFu || Black(R)) << "red node with a red child";
      }
      const int HL = Check(L, Lo, &N);
      const int HR = Check(R, &N, Hi);
      EXPECT_EQ(HL, HR) << "black heights differ below " << Id;
      return HL + (Black(Id) ? 1 : 0);
    };
    // Offset 76 of the root entry names the top of the root's children tree, which must be black.
    const uint32_t Top = Field(0, 76);
    EXPECT_TRUE(Black(Top)) << Count;
    Check(Top, nullptr, nullptr);
    // The tree must reach as many entries as streams were added.
    EXPECT_EQ(Visited, Count);
  }
}

TEST(CompoundFileTest, NameRules) {
  TCompoundFile File;
  TStorageElement& Root = File.GetRoot();
  TStorageElement& S = Root.AddStream(u"data", std::string_view("x"));
  // Rejected: empty, 32 units, '/', '\\', ':', '!', and an embedded zero; 31 units is the longest
  // accepted, as the next line shows.
  const std::u16string Bad[] = {u"", std::u16string(32, u'a'), u"a/b", u"a\\b", u"a:b", u"a!b",
                                std::u16string(u"a\0b", 3)};
  for (const std::u16string& N : Bad) EXPECT_THROW(Root.AddStorage(N), EArgumentError);
  EXPECT_NO_THROW(Root.AddStorage(std::u16string(31, u'a')));
  EXPECT_THROW(Root.AddStream(u"DATA", std::string_view("y")), EArgumentError) << "names ignore case";
  // The first AddStream succeeds; the second clashes with it because case is ignored outside ASCII
  // too.
  EXPECT_THROW(Root.AddStream(u"ÄÖ", std::string_view("")); Root.AddStream(u"äö", std::string_view("")),
               EArgumentError);
  EXPECT_THROW(S.AddStream(u"child", std::string_view("")), EArgumentError) << "a stream holds no children";
  // The lookup matches kind as well as name, so a stream is not found as a storage.
  EXPECT_EQ(Root.FindStorage(u"data"), nullptr);
  EXPECT_EQ(Root.FindStream(u"Data"), &S);
  EXPECT_TRUE(Root.Remove(u"DaTa"));
  EXPECT_FALSE(Root.Remove(u"data"));
  // Length is compared first, so "zz" sorts before "aaa"; only equal lengths compare letters,
  // without regard to case.
  EXPECT_LT(CompareStorageNames(u"zz", u"aaa"), 0) << "shorter names sort first";
  EXPECT_EQ(CompareStorageNames(u"abc", u"ABC"), 0);
}

// A version-4 file (4096-byte sectors) made by hand: FAT in sector 0, the
// directory in sector 1, the mini FAT in sector 2, the mini stream in
// sector 3 and a 5000-byte stream in sectors 4 and 5.
TEST(CompoundFileTest, ReadsVersion4Files) {
  const uint32_t SS = 4096;
  // One 4096-byte block for the header and six sectors after it; the resize below shortens the
  // last one.
  std::vector<uint8_t> B(SS * 7, 0);
  std::memcpy(B.data(), CompoundFileSignature.data(), 8);
  Put16(B, 24, 0x3E);
  // Version 4 at offset 26, the byte-order mark at 28, sector shift 12 at 30 for 4096-byte
  // sectors, and mini sector shift 6 at 32 for 64-byte mini sectors.
  Put16(B, 26, 4);
  Put16(B, 28, 0xFFFE);
  Put16(B, 30, 12);
  Put16(B, 32, 6);
  // One FAT sector, the directory from sector 1, cutoff 4096, the mini FAT in sector 2 with one
  // sector, and 0xFFFFFFFE at 68 for an empty DIFAT chain.
  Put32(B, 44, 1);
  Put32(B, 48, 1);
  Put32(B, 56, 4096);
  Put32(B, 60, 2);
  Put32(B, 64, 1);
  Put32(B, 68, 0xFFFFFFFEu);
  // The header's FAT list names sector 0 and marks the other 108 slots unused.
  for (int i = 0; i < 109; ++i) Put32(B, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFFu);
  // Sector N begins one block further on because the header takes the whole first 4096-byte block.
  auto Sector = [&](uint32_t N) { return std::size_t(N + 1) * SS; };
  // Sector 0 holds the FAT itself, sectors 1, 2 and 3 each end their chain at once, 4 continues to
  // 5, and 5 ends the large stream.
  const uint32_t FatValues[] = {0xFFFFFFFDu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu, 5, 0xFFFFFFFEu};
  for (uint32_t i = 0; i < SS / 4; ++i) Put32(B, Sector(0) + 4 * i, i < 6 ? FatValues[i] : 0xFFFFFFFFu);
  auto Entry = [&](uint32_t Id, const std::u16string& Name, uint8_t Type, uint32_t Left, uint32_t Right,
                   uint32_t Child, uint32_t Start, uint64_t Size) {
    const std::size_t O = Sector(1) + 128 * Id;
    for (std::size_t k = 0; k < Name.size(); ++k) Put16(B, O + 2 * k, Name[k]);
    Put16(B, O + 64, uint16_t((Name.size() + 1) * 2));
    B[O + 66] = Type;
    B[O + 67] = 1;
    Put32(B, O + 68, Left);
    Put32(B, O + 72, Right);
    Put32(B, O + 76, Child);
    Put32(B, O + 116, Start);
    Put32(B, O + 120, uint32_t(Size));
    Put32(B, O + 124, uint32_t(Size >> 32));
  };
  const uint32_t None = 0xFFFFFFFFu;
  // The root's mini stream lives in sector 3 and is 128 bytes, two 64-byte mini sectors, enough
  // for the 100-byte stream.
  Entry(0, u"Root Entry", 5, None, None, 1, 3, 128);
  // "small" links to "large" as right sibling and starts at mini sector 0; "large" starts at
  // regular sector 4 because 5000 is above the cutoff.
  Entry(1, u"small", 2, None, 2, None, 0, 100);
  Entry(2, u"large", 2, None, None, None, 4, 5000);
  // Unused entries still carry no-sibling and no-child links.
  for (uint32_t Id = 3; Id < SS / 128; ++Id) {
    Put32(B, Sector(1) + 128 * Id + 68, None);
    Put32(B, Sector(1) + 128 * Id + 72, None);
    Put32(B, Sector(1) + 128 * Id + 76, None);
  }
  // 100 bytes need two 64-byte mini sectors, hence the chain 0 -> 1.
  Put32(B, Sector(2), 1);  // mini FAT: 0 -> 1 -> end
  Put32(B, Sector(2) + 4, 0xFFFFFFFEu);
  for (uint32_t i = 2; i < SS / 4; ++i) Put32(B, Sector(2) + 4 * i, 0xFFFFFFFFu);
  const std::vector<uint8_t> Small = Pattern(100, 1), Large = Pattern(5000, 2);
  std::memcpy(B.data() + Sector(3), Small.data(), Small.size());
  std::memcpy(B.data() + Sector(4), Large.data(), Large.size());
  // The file ends 904 bytes (5000 - 4096) into sector 5, at 6*4096 + 904 = 25480 bytes, so the
  // reader must accept a last sector shorter than 4096.
  B.resize(Sector(5) + 5000 - SS);  // the last sector cut short
  TCompoundFile File;
  File.LoadFromBytes(B.data(), B.size());
  ASSERT_EQ(File.GetRoot().GetCount(), 2u);
  ASSERT_NE(File.GetRoot().FindStream(u"small"), nullptr);
  ASSERT_NE(File.GetRoot().FindStream(u"large"), nullptr);
  EXPECT_EQ(File.GetRoot().FindStream(u"small")->GetData(), Small);
  EXPECT_EQ(File.GetRoot().FindStream(u"large")->GetData(), Large);
}

// ---------------------------------------------------------------- malformed files

// A valid file to break: root with a mini stream and a large stream.  The
// writer puts FAT sector 0 first and the directory right after it.
struct TSample {
  std::vector<uint8_t> Bytes;
  TSample() {
    TCompoundFile F;
    F.GetRoot().AddStream(u"mini", Pattern(200, 1));
    F.GetRoot().AddStream(u"large", Pattern(5000, 2));
    F.GetRoot().AddStorage(u"sub").AddStream(u"inner", Pattern(70, 3));
    Bytes = F.SaveToBytes();
  }
  // Uses only the first FAT sector the header lists, which covers sector indexes below 128, as in
  // this small sample.
  std::size_t FatEntry(uint32_t Sector) const { return 512 + std::size_t(Get32(Bytes, 76)) * 512 + 4 * Sector; }
  uint32_t DirSector() const { return Get32(Bytes, 48); }
  // Assumes directory entries continue contiguously from the directory's first sector, 128 bytes
  // each.
  std::size_t EntryOffset(uint32_t Id) const { return 512 + std::size_t(DirSector()) * 512 + 128 * Id; }
  // Directory id of the entry named Name (ASCII).
  uint32_t IdOf(const std::u16string& Name) const {
    for (uint32_t Id = 0; Id < 8; ++Id) {
      const std::size_t O = EntryOffset(Id);
      std::u16string N;
      // Only the low byte of each name unit is read, so only ASCII names match; ids 0 to 7 are
      // searched.
      for (std::size_t k = 0; k + 2 < std::size_t(Bytes[O + 64]); k += 2) N += char16_t(Bytes[O + k]);
      if (N == Name) return Id;
    }
    ADD_FAILURE() << "no entry";
    return 0;
  }
};

TEST(CompoundFileTest, MalformedFilesRaiseReadErrors) {
  struct TCase {
    const char* Name;
    std::function<void(TSample&)> Break;
    const char* Message;  // part of the expected message
  };
  const TCase Cases[] = {
      {"shorter than the header", [](TSample& S) { S.Bytes.resize(300); }, "header"},
      {"header only", [](TSample& S) { S.Bytes.resize(512); }, "no sectors"},
      {"signature", [](TSample& S) { S.Bytes[3] ^= 0xFF; }, "signature"},
      {"byte order", [](TSample& S) { Put16(S.Bytes, 28, 0xFEFF); }, "byte-order"},
      {"version", [](TSample& S) { Put16(S.Bytes, 26, 5); }, "version"},
      {"sector shift", [](TSample& S) { Put16(S.Bytes, 30, 20); }, "sector shift"},
      {"mini sector shift", [](TSample& S) { Put16(S.Bytes, 32, 7); }, "mini sector"},
      {"cutoff", [](TSample& S) { Put32(S.Bytes, 56, 8192); }, "cutoff"},
      {"no FAT", [](TSample& S) { Put32(S.Bytes, 44, 0); }, "no FAT"},
      {"FAT count beyond the file", [](TSample& S) { Put32(S.Bytes, 44, 0x40000000u); }, "FAT sector count"},
      {"FAT sector outside the file", [](TSample& S) { Put32(S.Bytes, 76, 5000); }, "outside the file"},
      {"missing DIFAT", [](TSample& S) { Put32(S.Bytes, 44, 2); }, "DIFAT"},
      {"directory start outside", [](TSample& S) { Put32(S.Bytes, 48, 0xFFFFFF00u); }, "outside the file"},
      {"directory chain loops",
       [](TSample& S) { Put32(S.Bytes, S.FatEntry(S.DirSector()), S.DirSector()); }, "used twice"},
      {"directory chain runs into the FAT", [](TSample& S) { Put32(S.Bytes, S.FatEntry(S.DirSector()), 0); },
       "used twice"},
      {"root entry type", [](TSample& S) { S.Bytes[S.EntryOffset(0) + 66] = 1; }, "root"},
      {"name length", [](TSample& S) { Put16(S.Bytes, S.EntryOffset(1) + 64, 66); }, "name length"},
      {"child index outside",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(0) + 76, 9999); }, "outside the directory"},
      {"sibling points to itself",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"mini")) + 68, S.IdOf(u"mini")); }, "twice"},
      {"sibling points to the root",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"mini")) + 72, 0); }, "twice"},
      {"child points to its parent",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"sub")) + 76, S.IdOf(u"sub")); }, "twice"},
      {"unused entry in the tree",
       [](TSample& S) { S.Bytes[S.EntryOffset(S.IdOf(u"inner")) + 66] = 0; }, "type 0"},
      {"stream larger than the file",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"large")) + 120, 0x7FFFFFFFu); }, "larger than the file"},
      {"large stream start outside",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"large")) + 116, 100000); }, "outside the file"},
      {"large stream chain ends early",
       [](TSample& S) {
         // 5000 bytes need ten 512-byte sectors; marking the first sector's FAT entry as end of
         // chain leaves the stream short.
         const uint32_t Start = Get32(S.Bytes, S.EntryOffset(S.IdOf(u"large")) + 116);
         Put32(S.Bytes, S.FatEntry(Start), 0xFFFFFFFEu);
       },
       "ends before"},
      {"large stream chain loops",
       [](TSample& S) {
         const uint32_t Start = Get32(S.Bytes, S.EntryOffset(S.IdOf(u"large")) + 116);
         // Pointing sector Start+3 back at Start closes a loop only when the chain lies on
         // consecutive sectors, which this case relies on.
         Put32(S.Bytes, S.FatEntry(Start + 3), Start);
       },
       "used twice"},
      {"mini stream start outside",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(S.IdOf(u"mini")) + 116, 4000); }, "mini stream"},
      {"mini chain loops",
       [](TSample& S) {
         const uint32_t MiniFat = Get32(S.Bytes, 60);
         const uint32_t Start = Get32(S.Bytes, S.EntryOffset(S.IdOf(u"mini")) + 116);
         // 200 bytes span four 64-byte mini sectors, so the entry of the second one is inside the
         // chain and pointing it back at the first makes a loop.
         Put32(S.Bytes, 512 + std::size_t(MiniFat) * 512 + 4 * (Start + 1), Start);
       },
       "used twice"},
      {"mini FAT count beyond the file", [](TSample& S) { Put32(S.Bytes, 64, 0x10000000u); }, "mini FAT"},
      {"mini stream size beyond the file",
       [](TSample& S) { Put32(S.Bytes, S.EntryOffset(0) + 120, 0x7FFFFFF0u); }, "mini stream"},
  };
  for (const TCase& C : Cases) {
    // A fresh sample per case, so one break never carries into the next.
    TSample S;
    C.Break(S);
    TCompoundFile File;
    // This stream must survive every failed load, showing that LoadFromBytes leaves the tree
    // untouched when it throws.
    File.GetRoot().AddStream(u"kept", std::string_view("before"));
    try {
      File.LoadFromBytes(S.Bytes.data(), S.Bytes.size());
      ADD_FAILURE() << C.Name << ": no exception";
    } catch (const EReadError& E) {
      // Only a substring of the message is required, so the wording around it may change.
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << C.Name << ": " << E.what();
    }
    EXPECT_NE(File.GetRoot().FindStream(u"kept"), nullptr) << C.Name << ": the tree was changed";
  }
  // The unbroken sample loads.
  TSample Good;
  TCompoundFile File;
  EXPECT_NO_THROW(File.LoadFromBytes(Good.Bytes.data(), Good.Bytes.size()));
  // The root's three children are "mini", "large" and "sub".
  EXPECT_EQ(File.GetRoot().GetCount(), 3u);
}

}  // namespace
}  // namespace qd
