#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/qdFunction_dwg.h"
#include "platform/CodePages.h"

using namespace qd;

namespace {

// Sets the process-wide ANSI code page for a test and puts it back.
class AnsiCodePageGuard {
public:
  explicit AnsiCodePageGuard(int32_t CodePage) : Saved(GetAnsiCodePage()) { SetAnsiCodePage(CodePage); }
  ~AnsiCodePageGuard() { SetAnsiCodePage(Saved); }

private:
  int32_t Saved;
};

uint16_t Crc(const std::string& S, uint16_t Seed = 0) {
  return UpdateCRC16(S.data(), Seed, int32_t(S.size()));
}

}  // namespace

// ---------------------------------------------------------------- CRC

TEST(UpdateCRC16, CheckValuesAndChaining) {
  EXPECT_EQ(Crc("123456789"), 0xBB3D);
  EXPECT_EQ(Crc("abc"), 0x9738);
  EXPECT_EQ(Crc(std::string(1, '\0')), 0x0000);
  EXPECT_EQ(Crc("A"), 0x30C0);
  // A CRC over two pieces, the second seeded with the first, is the CRC of
  // the whole.
  const std::string Whole = "The DWG section data \x01\x02\xFF";
  for (std::size_t Cut = 0; Cut <= Whole.size(); ++Cut)
    EXPECT_EQ(Crc(Whole.substr(Cut), Crc(Whole.substr(0, Cut))), Crc(Whole)) << Cut;
  // Nothing is read for an empty or negative count or a null buffer.
  EXPECT_EQ(UpdateCRC16("x", 0x1234, 0), 0x1234);
  EXPECT_EQ(UpdateCRC16("x", 0x1234, -5), 0x1234);
  EXPECT_EQ(UpdateCRC16(nullptr, 0x1234, 10), 0x1234);
}

// Long buffers, every start and length up to 40 bytes past a few word
// boundaries: the table CRC equals the polynomial worked bit by bit.
TEST(UpdateCRC16, EqualsTheBitwiseCRCAtEveryOffsetAndLength) {
  const auto Bitwise = [](const uint8_t* P, uint16_t Crc, std::size_t N) {
    for (std::size_t I = 0; I < N; ++I) {
      Crc ^= P[I];
      for (int K = 0; K < 8; ++K) Crc = uint16_t((Crc & 1u) != 0 ? (Crc >> 1) ^ 0xA001u : Crc >> 1);
    }
    return Crc;
  };
  std::vector<uint8_t> Data(4096 + 64);
  uint32_t X = 2463534242u;
  for (uint8_t& B : Data) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    B = uint8_t(X);
  }
  for (std::size_t Start = 0; Start < 16; ++Start)
    for (std::size_t N = 0; N <= 40; ++N)
      ASSERT_EQ(UpdateCRC16(Data.data() + Start, 0xC0C1, int32_t(N)), Bitwise(Data.data() + Start, 0xC0C1, N))
          << Start << " " << N;
  EXPECT_EQ(UpdateCRC16(Data.data() + 3, 0, 4099), Bitwise(Data.data() + 3, 0, 4099));
  EXPECT_EQ(UpdateCRC16(Data.data(), 0xFFFF, int32_t(Data.size())), Bitwise(Data.data(), 0xFFFF, Data.size()));
}

// ---------------------------------------------------------------- handle references

TEST(MakeRelativeHandleRef, CodesComparingWholeHandles) {
  constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t Target, Base;
    uint8_t Code;
    uint64_t Offset;
  } cases[] = {
      {0x101, 0x100, 6, 0},
      {0xFF, 0x100, 8, 0},
      {0x150, 0x100, 10, 0x50},
      {0x10, 0x100, 12, 0xF0},
      {0x100, 0x100, 10, 0},
      // Handles of 2^32 and more.
      {0x100000000ull, 0xFFFFFFFFull, 6, 0},
      {0xFFFFFFFFull, 0x100000000ull, 8, 0},
      {0x200000006ull, 0x200000005ull, 6, 0},
      {0x200000004ull, 0x200000005ull, 8, 0},
      // Equal low 32 bits are not "plus one" or "minus one".
      {0x100000101ull, 0x100, 10, 0x100000001ull},
      {0x100000000ull, 0x1, 10, 0xFFFFFFFFull},
      {0x1, 0x100000002ull, 12, 0x100000001ull},
      {0xFF, 0x100000100ull, 12, 0x100000001ull},
      // No wrap-around at the ends of the range.
      {0, Max, 12, Max},
      {Max, 0, 10, Max},
      {Max, Max - 1, 6, 0},
  };
  for (const auto& c : cases) {
    TqdHandleRef Ref{123, 99};
    MakeRelativeHandleRef(Ref, c.Target, c.Base);
    EXPECT_EQ(Ref.Code, c.Code) << std::hex << c.Target << " " << c.Base;
    EXPECT_EQ(Ref.Handle, c.Offset) << std::hex << c.Target << " " << c.Base;
  }
  TqdHandleRef Abs{};
  MakeHandleRef(5, Abs, 0x123456789ABull);
  EXPECT_EQ(Abs.Code, 5);
  EXPECT_EQ(Abs.Handle, 0x123456789ABull);
}

// ---------------------------------------------------------------- code pages

TEST(DWGCodePages, ByIndexAndIndexOf) {
  struct ByIndex {
    int32_t Index, CodePage;
  } byIndex[] = {{30, 1252}, {28, 1250}, {44, 1258}, {38, 932}, {31, 0}, {0, 0}, {60, 0}, {61, 0}, {-1, 0}, {1000, 0}};
  for (const auto& c : byIndex) EXPECT_EQ(GetCodePageByIndex(c.Index), c.CodePage) << c.Index;

  AnsiCodePageGuard Guard(1252);
  struct IndexOf {
    int32_t CodePage;
    bool UseSystem;
    int32_t Index;
  } indexOf[] = {
      {1252, false, 30}, {1250, false, 28}, {950, false, 41}, {0, false, 0}, {437, false, 0},
      {437, true, 30},   {0, true, 30},     {1251, true, 29},
  };
  for (const auto& c : indexOf)
    EXPECT_EQ(GetCodePageIndex(c.CodePage, c.UseSystem), c.Index) << c.CodePage << " " << c.UseSystem;
  // Every code page of the table finds its own index.
  for (int32_t I = 1; I <= 60; ++I)
    if (GetCodePageByIndex(I) != 0) {
      EXPECT_EQ(GetCodePageIndex(GetCodePageByIndex(I), false), I);
    }
}

TEST(DWGCodePages, SystemCodePageFollowsTheProcessSetting) {
  AnsiCodePageGuard Guard(1251);
  EXPECT_EQ(GetCodePageIndex(0, true), 29);
  EXPECT_EQ(GetCodePageIndex(437, true), 29);
  EXPECT_EQ(GetCodePageIndex(1252, true), 30);
}

// ---------------------------------------------------------------- bytes and bits

TEST(ByteHelpers, BitPositionsSwapsAndFlags) {
  struct Case {
    int32_t N;
    int64_t Bits;
  } cases[] = {{0, 0}, {1, 8}, {0x20000000, 0x100000000ll}, {-1, 0x7FFFFFFF8ll}, {INT32_MIN, 0x400000000ll}};
  for (const auto& c : cases) {
    int64_t B = -1;
    ByteOffsetToBitPos(c.N, B);
    EXPECT_EQ(B, c.Bits) << c.N;
  }
  EXPECT_EQ(SwapBytes16(0xAABB1122u), 0xAABB2211u);
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_TRUE(IsTrue(1));
  EXPECT_TRUE(IsTrue(255));
  EXPECT_FALSE(IsTrue(0));
}

TEST(FindBytes, FirstWholeMatchInsideTheBuffer) {
  const std::string Data = "aaabxyzab";
  struct Case {
    const char* Pattern;
    int32_t PatternLen;
    int32_t DataLen;  // -1: the whole buffer
    int32_t Pos;      // -1: not found
  } cases[] = {
      {"aab", 3, -1, 1},   // the first byte matches earlier, the whole pattern only at 1
      {"a", 1, -1, 0},
      {"xyz", 3, -1, 4},
      {"ab", 2, -1, 2},
      {"b", 1, -1, 3},
      {"bq", 2, -1, -1},
      {"b\0", 2, -1, -1},  // "b" is the last byte: the pattern would run past the end
      {"abz", 3, -1, -1},
      {"xyz", 3, 6, -1},   // cut off by the given length
      {"xyz", 3, 7, 4},
      {"aaabxyzabX", 10, -1, -1},  // longer than the buffer
  };
  for (const auto& c : cases) {
    const int32_t Len = c.DataLen < 0 ? int32_t(Data.size()) : c.DataLen;
    int32_t Pos = 99;
    const uint8_t* P = FindBytes(Data.data(), c.Pattern, Len, c.PatternLen, Pos);
    if (c.Pos < 0) {
      EXPECT_EQ(P, nullptr) << c.Pattern;
      EXPECT_EQ(Pos, 0) << c.Pattern;
    } else {
      EXPECT_EQ(P, reinterpret_cast<const uint8_t*>(Data.data()) + c.Pos) << c.Pattern;
      EXPECT_EQ(Pos, c.Pos) << c.Pattern;
    }
  }
  int32_t Pos = 5;
  EXPECT_EQ(FindBytes(Data.data(), "a", 0, 1, Pos), nullptr);
  EXPECT_EQ(FindBytes(Data.data(), "a", 5, 0, Pos), nullptr);
  EXPECT_EQ(FindBytes(Data.data(), "a", -3, 1, Pos), nullptr);
  EXPECT_EQ(FindBytes(nullptr, "a", 5, 1, Pos), nullptr);
  EXPECT_EQ(Pos, 0);
}

TEST(IsACISBinary, NeedsTheSignatureAndMore) {
  const std::string Sig = "ACIS BinaryFile";
  const std::string Longer = Sig + "\x01\x02";
  EXPECT_TRUE(IsACISBinary(Longer.data(), int32_t(Longer.size())));
  EXPECT_TRUE(IsACISBinary(Longer.data(), 16));
  EXPECT_FALSE(IsACISBinary(Sig.data(), 15));  // the signature alone is not enough
  EXPECT_FALSE(IsACISBinary("ACIS BinaryFilX\x01", 16));
  EXPECT_FALSE(IsACISBinary("400 0 1 0\n", 10));
  EXPECT_FALSE(IsACISBinary(nullptr, 100));
}

// ---------------------------------------------------------------- dates

TEST(SplitDateTime, JulianDayAndMillisecondsOfTheDay) {
  struct Case {
    double T;
    int32_t Day, MSec;
  } cases[] = {
      {0.0, 2415019, 0},                  // 1899-12-30
      {36526.0, 2451545, 0},              // 2000-01-01 00:00
      {36526.25, 2451545, 21600000},      // 06:00, the same day number
      {36526.5, 2451545, 43200000},       // noon does not change the day
      {36526.75, 2451545, 64800000},
      {36526.0 + 86399999.0 / 86400000.0, 2451545, 86399999},
      {36526.0 + 86399999.7 / 86400000.0, 2451546, 0},  // rounds to the next midnight
      {-1.25, 2415018, 21600000},         // 1899-12-29 06:00
      {std::nan(""), 0, 0},
  };
  for (const auto& c : cases) {
    int32_t Day = -1, MSec = -1;
    SplitDateTime(Day, MSec, c.T);
    EXPECT_EQ(Day, c.Day) << c.T;
    EXPECT_EQ(MSec, c.MSec) << c.T;
  }
  // Over one day, the day number stays and the milliseconds increase.
  int32_t PrevMs = -1;
  for (int H = 0; H < 24; ++H) {
    int32_t Day = 0, MSec = 0;
    SplitDateTime(Day, MSec, 40000.0 + H / 24.0);
    EXPECT_EQ(Day, 40000 + 2415019) << H;
    EXPECT_GT(MSec, PrevMs) << H;
    PrevMs = MSec;
  }
  int32_t Day = 0, MSec = 0;
  SplitDateTime(Day, MSec, 1e300);
  EXPECT_EQ(Day, INT32_MAX);
}

// ---------------------------------------------------------------- line weights

TEST(LineWeights, RoundingAndCodes) {
  struct Case {
    double MM;
    int32_t Rounded, Index;
  } cases[] = {
      {0.26, 25, 7},  {0.3, 30, 8},   {0.25, 25, 7},  {5.0, 211, 23}, {2.11, 211, 23}, {2.10, 200, 22},
      {0.05, 5, 1},   {0.001, 0, 0},  {0.09, 9, 2},   {0.14, 13, 3},  {1.0, 100, 17},  {0.0, 0, 29},
      {-1.0, -1, 29}, {-2.0, -2, 30}, {-3.0, -3, 31}, {-7.0, -7, 29}, {-0.4, 0, 29},   {-2.4, -2, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundLineWeight(c.MM), c.Rounded) << c.MM;
    EXPECT_EQ(LineWeightIndex(c.MM), c.Index) << c.MM;
  }
  // Every positive weight gives a table value and its index.
  for (double MM = 0.001; MM < 3.0; MM += 0.0137) {
    const int32_t W = RoundLineWeight(MM);
    const auto It = std::find(LineWeightTable.begin(), LineWeightTable.end(), W);
    ASSERT_NE(It, LineWeightTable.end()) << MM;
    EXPECT_EQ(LineWeightIndex(MM), int32_t(It - LineWeightTable.begin())) << MM;
  }
  EXPECT_EQ(RoundLineWeight(std::nan("")), 0);
  EXPECT_EQ(LineWeightIndex(std::nan("")), 29);
}

// ---------------------------------------------------------------- arrow-head names

TEST(ArrowNames, ByNameAndByType) {
  struct ByName {
    const char* Name;
    int32_t Type;
  } byName[] = {
      {"dot", 3},     {"_DOT", 3},          {"_dot", 3},   {"DoT", 3},    {"_CLOSEDFILLED", 0},
      {"none", 20},   {"_USERARROW", 19},   {"arrowx", 19}, {"_", 19},     {"__DOT", 19},
      {"", -7},       {"OPEN90", 9},
  };
  for (const auto& c : byName) EXPECT_EQ(GetArrowTypeByName(c.Name, -7), c.Type) << c.Name;
  EXPECT_EQ(GetArrowTypeByName(std::string(500, 'A'), 0), 19);

  for (int32_t T = -1; T <= 20; ++T) {
    std::string Name = "x";
    GetArrowNameByType(T, Name);
    EXPECT_EQ(Name, ArrowBlockNames[std::size_t(T + 1)]);
    if (T >= 0) {
      EXPECT_EQ(GetArrowTypeByName(Name, -7), T) << Name;
    }
  }
  for (int32_t T : {-2, 21, 1000}) {
    std::string Name = "x";
    GetArrowNameByType(T, Name);
    EXPECT_EQ(Name, "") << T;
  }
}

// ---------------------------------------------------------------- object map

TEST(TqdObjectsMap, SmallMapLookupAndUseCounts) {
  TqdObjectsMap M;
  EXPECT_EQ(M.Add(300, nullptr, 30), 0);
  EXPECT_EQ(M.Add(100, nullptr, 10), 1);
  EXPECT_EQ(M.Add(200, nullptr, 20), 2);
  EXPECT_EQ(M.IndexOf(10), 1);  // linear scan before sorting
  EXPECT_TRUE(M.Sort());
  EXPECT_EQ(M.IndexOf(20), 1);
  EXPECT_EQ(M.IndexOf(10), 0);
  EXPECT_EQ(M.IndexOf(30), 2);
  EXPECT_EQ(M.IndexOf(25), -1);
  EXPECT_EQ(M.GetLastIndex(), 2);

  TqdObjectsMapItem Item{};
  M.GetItem(1, Item);
  EXPECT_EQ(Item.Handle, 20u);
  EXPECT_EQ(Item.Offset, 200);
  EXPECT_EQ(Item.Obj, nullptr);

  int Obj = 0;
  EXPECT_FALSE(M.IsUsed(1));
  EXPECT_EQ(M.GetUseCount(1), 0);
  M.SetObject(1, &Obj);
  M.SetObject(1, &Obj);
  EXPECT_EQ(M.GetUseCount(1), 1);
  EXPECT_EQ(M.GetUsedCount(), 1);
  M.GetItem(1, Item);
  EXPECT_EQ(Item.Obj, &Obj);
  M.MarkUsed(1, true);
  EXPECT_EQ(M.GetUseCount(1), 2);
  M.MarkUsed(1, false);
  EXPECT_FALSE(M.IsUsed(1));
  EXPECT_EQ(M.GetUseCount(1), 0);
  EXPECT_EQ(M.GetUsedCount(), 1);  // "set at least once" stays
  M.SetObject(1, &Obj);            // used again: counted once more
  EXPECT_EQ(M.GetUsedCount(), 2);

  M.Clear();
  EXPECT_EQ(M.GetLastIndex(), -1);
  EXPECT_EQ(M.GetUsedCount(), 0);
  EXPECT_FALSE(M.GetSorted());
  EXPECT_EQ(M.IndexOf(20), -1);
}

TEST(TqdObjectsMap, InvalidIndexes) {
  TqdObjectsMap M;
  M.Add(1, nullptr, 1);
  TqdObjectsMapItem Item{};
  for (int32_t I : {-1, 1, 1000}) {
    EXPECT_THROW(M.SetObject(I, nullptr), EArgumentError) << I;
    EXPECT_THROW(M.GetItem(I, Item), EArgumentError) << I;
    M.MarkUsed(I, true);  // ignored
    EXPECT_FALSE(M.IsUsed(I));
    EXPECT_EQ(M.GetUseCount(I), 0);
    EXPECT_FALSE(M.IsValidIndex(I));
  }
  EXPECT_TRUE(M.IsValidIndex(0));
  EXPECT_EQ(M.GetUsedCount(), 0);
}

TEST(TqdObjectsMap, CountersStayWithTheirEntries) {
  TqdObjectsMap M;
  M.Add(0, nullptr, 50);
  M.Add(0, nullptr, 40);
  int A = 0, B = 0;
  M.SetObject(0, &A);  // handle 50, before sorting
  M.Sort();            // 50 moves to index 1 with its counter
  EXPECT_FALSE(M.IsUsed(0));
  EXPECT_TRUE(M.IsUsed(1));
  // An entry added to the sorted map goes to its place with a fresh counter.
  EXPECT_EQ(M.Add(0, nullptr, 45), 1);
  EXPECT_EQ(M.Add(0, nullptr, 60), 3);
  EXPECT_EQ(M.Add(0, nullptr, 1), 0);
  const uint64_t Expected[] = {1, 40, 45, 50, 60};
  for (int32_t I = 0; I <= M.GetLastIndex(); ++I) {
    TqdObjectsMapItem Item{};
    M.GetItem(I, Item);
    EXPECT_EQ(Item.Handle, Expected[I]);
    EXPECT_EQ(M.IsUsed(I), Item.Handle == 50) << I;
    EXPECT_EQ(M.IndexOf(Expected[I]), I);
  }
  M.SetObject(M.IndexOf(45), &B);
  TqdObjectsMapItem Item{};
  M.GetItem(M.IndexOf(45), Item);
  EXPECT_EQ(Item.Obj, &B);
  M.GetItem(M.IndexOf(50), Item);
  EXPECT_EQ(Item.Obj, &A);
}

TEST(TqdObjectsMap, CompareItemsIsUnsigned64Bit) {
  const TqdObjectsMapItem Low{1, 0, nullptr}, High{uint64_t(1) << 32, 0, nullptr},
      Top{std::numeric_limits<uint64_t>::max(), 0, nullptr};
  EXPECT_EQ(TqdObjectsMap::CompareItems(High, Low), 1);
  EXPECT_EQ(TqdObjectsMap::CompareItems(Low, High), -1);
  EXPECT_EQ(TqdObjectsMap::CompareItems(Top, High), 1);  // not negative as a signed value
  EXPECT_EQ(TqdObjectsMap::CompareItems(Top, Top), 0);
}

TEST(TqdObjectsMap, DuplicateHandlesFindTheFirst) {
  TqdObjectsMap M;
  M.Add(1, nullptr, 7);
  M.Add(2, nullptr, 3);
  M.Add(3, nullptr, 7);
  M.Sort();
  const int32_t I = M.IndexOf(7);
  ASSERT_EQ(I, 1);
  TqdObjectsMapItem Item{};
  M.GetItem(I, Item);
  EXPECT_EQ(Item.Offset, 1);  // entries with one handle keep the order they were added in
  M.GetItem(I + 1, Item);
  EXPECT_EQ(Item.Offset, 3);
}

// Lookups once sorted, against a plain scan of the sorted entries, for
// handle sets that fill the direct table, pass its bound or lie at the top
// of the 64-bit range; every handle asked for from below the smallest to
// beyond the largest of each run of handles.
TEST(TqdObjectsMap, LookupsMatchAScanOfTheSortedEntries) {
  constexpr uint64_t Top = std::numeric_limits<uint64_t>::max();
  struct TCase {
    const char* What;
    std::vector<uint64_t> Handles;
    bool Direct;  // a table is made
  };
  std::vector<uint64_t> Gaps, Outliers, Spread;
  for (uint64_t H = 5; H < 3000; H += 1 + H % 4) Gaps.push_back(H);
  for (uint64_t H = 1; H <= 200; ++H) Outliers.push_back(H);
  for (const uint64_t H : {uint64_t(1) << 20, (uint64_t(1) << 32) + 7, Top - 1, Top}) Outliers.push_back(H);
  for (uint64_t I = 0; I < 100; ++I) Spread.push_back(I * 100000);
  const TCase Cases[] = {
      {"gaps and duplicates", [&] {
         std::vector<uint64_t> H = Gaps;
         H.insert(H.end(), {5, 100, 100, 2999});
         return H;
       }(), true},
      {"a dense run and handles far above it", Outliers, true},
      {"at the top of the range", {Top - 3, Top, Top - 1, Top}, true},
      {"spread beyond the table's bound from the second on", Spread, true},
      {"one handle", {0}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TqdObjectsMap M;
    for (std::size_t I = 0; I < C.Handles.size(); ++I) M.Add(int32_t(I), nullptr, C.Handles[I]);
    M.Sort();
    EXPECT_EQ(M.GetDirectSize() > 0, C.Direct);
    EXPECT_LE(M.GetDirectSize(), C.Handles.size() * TqdObjectsMap::DirectSpread + TqdObjectsMap::DirectSlack);
    std::vector<uint64_t> Sorted;
    for (int32_t I = 0; I < M.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      M.GetItem(I, Item);
      Sorted.push_back(Item.Handle);
    }
    const auto Scan = [&Sorted](uint64_t H) {
      for (std::size_t I = 0; I < Sorted.size(); ++I)
        if (Sorted[I] == H) return int32_t(I);
      return int32_t(-1);
    };
    std::vector<uint64_t> Asked;
    for (const uint64_t H : C.Handles)
      for (uint64_t D = 0; D < 5; ++D) {
        Asked.push_back(H + D);  // wraps above the top: asks for 0, 1...
        Asked.push_back(H - D);
      }
    for (const uint64_t H : Asked) ASSERT_EQ(M.IndexOf(H), Scan(H)) << H;
  }
}

// Adding to a sorted map moves the indexes after the new entry: the table
// goes, and lookups find every entry at its new index.
TEST(TqdObjectsMap, AddingToTheSortedMapDropsTheTable) {
  TqdObjectsMap M;
  for (uint64_t H = 10; H < 20; ++H) M.Add(0, nullptr, H);
  M.Sort();
  EXPECT_GT(M.GetDirectSize(), 0u);
  EXPECT_EQ(M.IndexOf(15), 5);
  EXPECT_EQ(M.Add(0, nullptr, 12), 3);
  EXPECT_EQ(M.GetDirectSize(), 0u);
  EXPECT_EQ(M.IndexOf(12), 2);  // the first of the two
  EXPECT_EQ(M.IndexOf(15), 6);
  EXPECT_EQ(M.IndexOf(19), 10);
  M.Clear();
  EXPECT_EQ(M.IndexOf(15), -1);
  M.Add(0, nullptr, 15);
  M.Sort();
  EXPECT_EQ(M.IndexOf(15), 0);
  EXPECT_EQ(M.IndexOf(10), -1);
}

TEST(TqdObjectsMap, HundredThousandHandles) {
  // Handles spread below and above 2^32, in random order, each with its own
  // offset.
  constexpr int32_t N = 100000;
  std::vector<uint64_t> Handles(N);
  for (int32_t I = 0; I < N; ++I) Handles[std::size_t(I)] = (I % 2 == 0) ? uint64_t(I) * 3 + 1 : (uint64_t(1) << 32) + uint64_t(I) * 5;
  std::mt19937_64 Rng(7);
  std::shuffle(Handles.begin(), Handles.end(), Rng);

  TqdObjectsMap M;
  for (int32_t I = 0; I < N; ++I) EXPECT_EQ(M.Add(I, nullptr, Handles[std::size_t(I)]), I);
  M.Sort();
  ASSERT_EQ(M.GetLastIndex(), N - 1);

  uint64_t Prev = 0;
  for (int32_t I = 0; I < N; ++I) {
    TqdObjectsMapItem Item{};
    M.GetItem(I, Item);
    ASSERT_GE(Item.Handle, Prev);
    Prev = Item.Handle;
  }
  std::vector<int> Objects(N);
  for (int32_t I = 0; I < N; ++I) {
    const uint64_t H = Handles[std::size_t(I)];
    const int32_t Index = M.IndexOf(H);
    ASSERT_GE(Index, 0) << H;
    TqdObjectsMapItem Item{};
    M.GetItem(Index, Item);
    ASSERT_EQ(Item.Handle, H);
    ASSERT_EQ(Item.Offset, I);  // the offset given with this handle
    M.SetObject(Index, &Objects[std::size_t(I)]);
    if (I % 3 == 0) M.SetObject(Index, &Objects[std::size_t(I)]);
  }
  EXPECT_EQ(M.GetUsedCount(), N);
  for (int32_t I = 0; I < N; I += 997) {
    const int32_t Index = M.IndexOf(Handles[std::size_t(I)]);
    EXPECT_EQ(M.GetUseCount(Index), I % 3 == 0 ? 1 : 0);
  }
  EXPECT_EQ(M.IndexOf(2), -1);
  EXPECT_EQ(M.IndexOf((uint64_t(1) << 32) + 2), -1);
}
