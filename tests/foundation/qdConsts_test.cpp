/*
 * Tests the shared constants and helpers: DWG version strings and their enum, the colour index
 * palette, fixed binary tables, small numeric helpers, tolerances, the decimal separator, list and
 * memory freeing helpers, log listeners and colour records. Several cases change global state
 * (part counts, the decimal separator, the listener list) and put it back before they end, because
 * later tests read the same globals. The freeing tests watch destructors through a shared log, and
 * each one clears that log before it starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/qdConsts.h"
#include "platform/StringList.h"

using namespace qd;

// ---------------------------------------------------------------- DWG versions

TEST(DecodeDWGVersionID, ResultsAndVersions) {
  struct Case {
    const char* ID;
    int32_t Result;
    TqdDWGVersion Version;  // expected when Result is 0
  } cases[] = {
      {"AC2.10", 0, acR9},   {"AC2.21", 0, acR9},    {"AC2.22", 0, acR9},    {"AC1001", 0, acR9},
      {"AC1004", 0, acR9},   {"AC1006", 0, acR10},   {"AC1009", 0, acR12},   {"AC1012", 0, acR13},
      {"AC1013", 0, acR14},  {"AC1014", 0, acR14},   {"AC1015", 0, acR2000}, {"AC1018", 0, acR2004},
      {"AC1021", 0, acR2007}, {"AC1024", 0, acR2010}, {"AC1027", 0, acR2013},
      // unsupported new, unsupported old, not a version string
      {"AC1032", 3, acR9},   {"AC1007", 3, acR9},    {"AC1005", 3, acR9},    {"AC1000", 2, acR9},
      {"AC2.11", 2, acR9},   {"AC10", 1, acR9},      {"AC2.", 1, acR9},      {"AC2.1", 1, acR9},
      {"", 1, acR9},         {"AC", 1, acR9},        {"AC1.50", 1, acR9},    {"ac1015", 1, acR9},
      {"MC0.0\x01", 1, acR9},
      // characters beyond the sixth are not read
      {"AC1015XYZ", 0, acR2000},
  };
  for (const auto& c : cases) {
    TqdDWGVersion v = static_cast<TqdDWGVersion>(99);  // sentinel: must stay unless decoded
    EXPECT_EQ(DecodeDWGVersionID(c.ID, v), c.Result) << c.ID;
    if (c.Result == 0)
      EXPECT_EQ(v, c.Version) << c.ID;
    else
      EXPECT_EQ(int(v), 99) << c.ID;
  }
}

TEST(DecodeDWGVersionID, NonDigitsAreNotAVersionNumber) {
  // Masking such characters to their low four bits would turn "AC10A5" into
  // release 15; they are rejected instead.
  for (const char* id : {"AC10A5", "AC10 5", "AC2.!0", "AC10\x01\x05"}) {
    TqdDWGVersion v = acR2013;
    // The view covers exactly the six characters of each literal, which is the length the decoder
    // reads.
    std::string_view s(id, 6);
    // Non-digit characters in the number fail with the same code as any other malformed string,
    // and the output variable keeps its prior value.
    EXPECT_EQ(DecodeDWGVersionID(s, v), 1) << id;
    EXPECT_EQ(v, acR2013);
  }
}

// Encodes each enum value from 0 to 10 and decodes it back; two of them do not round-trip, and the
// branches below pin down how.
TEST(GetDWGVersionID, BuildsStringsThatDecodeBack) {
  for (int i = 0; i <= 10; ++i) {
    const auto ver = static_cast<TqdDWGVersion>(i);
    // The prefill shows that GetDWGVersionID replaces the string rather than appending to it.
    std::string id = "garbage";
    GetDWGVersionID(ver, id);
    ASSERT_EQ(id.size(), 6u) << i;
    EXPECT_EQ(id.substr(0, 4), "AC10");
    TqdDWGVersion back = static_cast<TqdDWGVersion>(99);
    const int32_t r = DecodeDWGVersionID(id, back);
    // acR11 encodes to an ID that the decoder reports as unsupported (3), so `back` is not
    // checked.
    if (ver == acR11) {
      EXPECT_EQ(id, "AC1007");
      EXPECT_EQ(r, 3);
    } else if (ver == acR13) {
      EXPECT_EQ(id, "AC1013");
      EXPECT_EQ(r, 0);
      EXPECT_EQ(back, acR14);
    } else {
      EXPECT_EQ(r, 0) << id;
      EXPECT_EQ(back, ver) << id;
    }
  }
  // Values past the encoded range still give a string, but only the "AC10" prefix.
  std::string id;
  GetDWGVersionID(static_cast<TqdDWGVersion>(11), id);
  EXPECT_EQ(id, "AC10");
  GetDWGVersionID(static_cast<TqdDWGVersion>(255), id);
  EXPECT_EQ(id, "AC10");
  // Ordering is part of the contract.
  EXPECT_LT(acR2000, acR2004);
  EXPECT_GT(acR2013, acR9);
}

TEST(DWGVersionBytes, IndexedByVersion) {
  // The table is indexed directly by the enum value, so its entries follow the enum's order.
  EXPECT_EQ(DWGVersionBytes[acR2000], 0x17);
  EXPECT_EQ(DWGVersionBytes[acR2013], 0x1F);
}

// ---------------------------------------------------------------- colour index palette

TEST(ACIPalette, ExamplesAndFixedEntries) {
  struct Case { int Index; uint8_t R, G, B; } cases[] = {
      {0, 0, 0, 0},         {1, 255, 0, 0},       {2, 255, 255, 0},     {3, 0, 255, 0},
      {4, 0, 255, 255},     {5, 0, 0, 255},       {6, 255, 0, 255},     {7, 255, 255, 255},
      {8, 128, 128, 128},   {9, 192, 192, 192},
      {10, 255, 0, 0},      {11, 255, 127, 127},  {12, 204, 0, 0},      {20, 255, 63, 0},
      {21, 255, 159, 127},  {249, 76, 38, 47},
      // sector starts: yellow, green, cyan, blue, magenta
      {50, 255, 255, 0},    {90, 0, 255, 0},      {130, 0, 255, 255},   {170, 0, 0, 255},
      {210, 255, 0, 255},
      {30, 255, 127, 0},    {40, 255, 191, 0},    {19, 76, 38, 38},     {17, 127, 63, 63},
      {250, 51, 51, 51},    {251, 91, 91, 91},    {252, 132, 132, 132}, {253, 173, 173, 173},
      {254, 214, 214, 214}, {255, 255, 255, 255},
  };
  for (const auto& c : cases) {
    // The palette is read with a plain index, so every index from 0 to 255 must name an entry.
    const TColor col = ACIPalette[std::size_t(c.Index)];
    EXPECT_EQ(int(GetRValue(col)), c.R) << c.Index;
    EXPECT_EQ(int(GetGValue(col)), c.G) << c.Index;
    EXPECT_EQ(int(GetBValue(col)), c.B) << c.Index;
    // The top byte must be zero, which keeps palette entries apart from the colour codes above
    // 0x00FFFFFF tested at the end.
    EXPECT_EQ(col >> 24, 0u) << c.Index;
  }
}

TEST(ACIPalette, HueRowsKeepValueAndSaturation) {
  // The five brightness levels of each hue row, picked by the last digit of the index taken in
  // pairs.
  const int values[5] = {255, 204, 153, 127, 76};
  for (int i = 10; i <= 249; ++i) {
    const TColor c = ACIPalette[std::size_t(i)];
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // Example: index 21 gives k = 1, so hi = 255 and lo = int(255 * 0.5) = 127; index 19 gives k =
    // 9, so hi = 76 and lo = 38, matching the rows in the previous test.
    const int k = i % 10;
    EXPECT_EQ(hi, values[k / 2]) << i;
    EXPECT_EQ(lo, k % 2 == 0 ? 0 : int(values[k / 2] * 0.5)) << i;
  }
}

// ---------------------------------------------------------------- DWG tables

TEST(CRC16Table, IsTheReflectedA001Table) {
  EXPECT_EQ(CRC16Table[0], 0x0000);
  EXPECT_EQ(CRC16Table[1], 0xC0C1);
  EXPECT_EQ(CRC16Table[128], 0xA001);
  EXPECT_EQ(CRC16Table[255], 0x4040);
  // The check value of CRC-16/ARC over "123456789".
  uint16_t crc = 0;
  // Table-driven reflected update: the low byte of crc XOR input picks the entry, and the entry is
  // XORed with crc shifted right by 8.
  for (char ch : std::string("123456789")) crc = uint16_t((crc >> 8) ^ CRC16Table[(crc ^ uint8_t(ch)) & 0xFF]);
  EXPECT_EQ(crc, 0xBB3D);
}

TEST(DWGCodePageTable, KnownIndexesOthersZero) {
  const std::pair<int, uint16_t> known[] = {{28, 1250}, {29, 1251}, {30, 1252}, {32, 1253}, {33, 1254},
                                           {34, 1255}, {35, 1256}, {36, 1257}, {37, 874},  {38, 932},
                                           {39, 936},  {40, 949},  {41, 950},  {44, 1258}};
  // Exactly 14 non-zero entries means the known list below covers every code page in the table.
  ASSERT_EQ(DWGCodePageTable.size(), 61u);
  int nonZero = 0;
  for (uint16_t cp : DWGCodePageTable) nonZero += cp != 0;
  EXPECT_EQ(nonZero, 14);
  for (auto [idx, cp] : known) EXPECT_EQ(DWGCodePageTable[std::size_t(idx)], cp) << idx;
}

TEST(DWGSentinels, EndSentinelsAreComplementsOfBeginSentinels) {
  // The format pairs each begin sentinel with its bitwise complement.
  const std::pair<const TqdDWGSentinel*, const TqdDWGSentinel*> pairs[] = {
      {&DWGHeaderBeginSentinel, &DWGHeaderEndSentinel},
      {&DWGClassesBeginSentinel, &DWGClassesEndSentinel},
      {&DWGPreviewBeginSentinel, &DWGPreviewEndSentinel},
      {&DWGSecondHeaderBeginSentinel, &DWGSecondHeaderEndSentinel},
  };
  // Each of the 16 bytes of an end sentinel must equal the complemented byte of its begin
  // sentinel.
  for (const auto& [begin, end] : pairs)
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(uint8_t(~(*begin)[i]), (*end)[i]) << i;
  // The file header end sentinel has no begin partner among these pairs, so only its first and
  // last bytes are pinned.
  EXPECT_EQ(DWGFileHeaderEndSentinel[0], 0x95);
  EXPECT_EQ(DWGFileHeaderEndSentinel[15], 0x00);
}

// ---------------------------------------------------------------- name tables and small helpers

TEST(ArrowKinds, CheckArrowIndexAlwaysNamesAnEntry) {
  // 255 maps to -1, 0 to 20 pass through, and every other byte falls back to 0.
  EXPECT_EQ(CheckArrowIndex(255), -1);
  EXPECT_EQ(CheckArrowIndex(20), 20);
  EXPECT_EQ(CheckArrowIndex(0), 0);
  EXPECT_EQ(CheckArrowIndex(21), 0);
  EXPECT_EQ(CheckArrowIndex(254), 0);
  // Because kind + 1 always lies inside ArrowBlockNames, a caller can look up the name as
  // ArrowBlockNames[kind + 1]; -1 lands on the empty first entry.
  for (int b = 0; b < 256; ++b) {
    const int kind = CheckArrowIndex(uint8_t(b));
    ASSERT_GE(kind + 1, 0);
    ASSERT_LT(kind + 1, int(ArrowBlockNames.size()));
  }
  EXPECT_EQ(ArrowBlockNames[0], "");
  EXPECT_EQ(ArrowBlockNames[0 + 1], "_CLOSEDFILLED");
  EXPECT_EQ(ArrowBlockNames[19 + 1], "_USERARROW");
  EXPECT_EQ(ArrowBlockNames[20 + 1], "_NONE");
}

TEST(SmallHelpers, StateClampsAndDigits) {
  // ClampTo3State keeps 0 and 1 and turns every other value, negatives included, into 2;
  // Clamp4State keeps 0 to 3 and negatives and turns values above 3 into 0.
  struct Case { int32_t V; uint8_t Three; int32_t Four; } cases[] = {
      {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 2, 3}, {4, 2, 0}, {-1, 2, -1}, {INT32_MIN, 2, INT32_MIN},
      {INT32_MAX, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ClampTo3State(c.V), c.Three) << c.V;
    EXPECT_EQ(Clamp4State(c.V), c.Four) << c.V;
  }
  // Two ASCII digits are packed with the tens digit in the low byte: '1' | '5' << 8 gives 15.
  EXPECT_EQ(TwoDigitsToInt(uint16_t('1' | ('5' << 8))), 15);
  EXPECT_EQ(TwoDigitsToInt(uint16_t('2' | ('7' << 8))), 27);
  EXPECT_EQ(TwoDigitsToInt(uint16_t('0' | ('0' << 8))), 0);
  int32_t a = 1, b = -7;
  SwapIntegerVars(a, b);
  EXPECT_EQ(a, -7);
  EXPECT_EQ(b, 1);
}

TEST(SmallHelpers, UpdateUInt64RangeIsUnsigned) {
  // Starting with lo at the maximum and hi at 0 lets the first value set both ends.
  uint64_t lo = UINT64_MAX, hi = 0;
  UpdateUInt64Range(lo, hi, 100);
  EXPECT_EQ(lo, 100u);
  EXPECT_EQ(hi, 100u);
  // The compare is unsigned, so this value raises hi and leaves lo alone.
  UpdateUInt64Range(lo, hi, 0x8000000000000000ull);  // negative if taken as signed
  EXPECT_EQ(lo, 100u);
  EXPECT_EQ(hi, 0x8000000000000000ull);
  UpdateUInt64Range(lo, hi, 5);
  EXPECT_EQ(lo, 5u);
  EXPECT_EQ(hi, 0x8000000000000000ull);
}

TEST(PartCounts, FallBackBelowFive) {
  // The part counts are globals, so they are saved here and restored at the end.
  const int32_t savedCircle = DefaultCirclePartCount, savedSpline = DefaultSplinePartCount;
  EXPECT_EQ(GetCirclePartCount(), 48);
  EXPECT_EQ(GetSplinePartCount(), 24);
  // Any setting below 5 falls back to the defaults of 48 and 24; 5 is the smallest value accepted.
  struct Case { int32_t Set, Circle, Spline; } cases[] = {
      {4, 48, 24}, {5, 5, 5}, {0, 48, 24}, {-10, 48, 24}, {100, 100, 100}};
  for (const auto& c : cases) {
    DefaultCirclePartCount = c.Set;
    DefaultSplinePartCount = c.Set;
    EXPECT_EQ(GetCirclePartCount(), c.Circle) << c.Set;
    EXPECT_EQ(GetSplinePartCount(), c.Spline) << c.Set;
  }
  DefaultCirclePartCount = savedCircle;
  DefaultSplinePartCount = savedSpline;
}

// ---------------------------------------------------------------- tolerances

TEST(Tolerances, ZeroEqualAndDistance) {
  EXPECT_TRUE(IsZeroEps(1e-10, 0));   // 0 means 1e-9
  EXPECT_FALSE(IsZeroEps(1e-10, 1e-12));
  EXPECT_FALSE(IsZeroEps(2e-9, 0));
  EXPECT_TRUE(IsEqualEps(1000, 1000.5, 1e-3));   // 1000 * 1e-3 = 1 >= 0.5
  EXPECT_FALSE(IsEqualEps(1000, 1001.5, 1e-3));
  EXPECT_TRUE(IsEqualEps(0, 1e-4, 1e-3));        // never tighter than Eps itself
  EXPECT_TRUE(IsEqualEpsExt(1000.0L, 1000.5L, 1e-3L));
  EXPECT_TRUE(IsEqualFPointEps({1, 2, 3}, {1 + 1e-10, 2, 3 - 1e-10}, 0));
  EXPECT_FALSE(IsEqualFPointEps({1, 2, 3}, {1, 2, 3.1}, 0));
  // Squared distance 1e-4 <= 1e-3: 0.
  EXPECT_EQ(DistanceFPointEps({0, 0, 0}, {0.01, 0, 0}, 1e-3), 0.0);
  EXPECT_DOUBLE_EQ(DistanceFPointEps({0, 0, 0}, {3, 4, 0}, 1e-3), 5.0);
}

TEST(GeometryConstants, BoxesAndFactors) {
  // An empty box is inside out, so the first point sets every side.
  EXPECT_GT(EmptyBox.Left(), EmptyBox.Right());
  EXPECT_LT(EmptyBox.Top(), EmptyBox.Bottom());
  EXPECT_GT(EmptyBox.Z1(), EmptyBox.Z2());
  EXPECT_GT(EmptyBox2D.Left, EmptyBox2D.Right);
  EXPECT_LT(EmptyBox2D.Top, EmptyBox2D.Bottom);
  // Values are stored as passed, with no swapping, so Left keeps 5 and Bottom keeps 9.
  const TFRect r = MakeFRect(5, 1, 0, 2, 9, 0);  // corners are not sorted
  EXPECT_EQ(r.Left(), 5);
  EXPECT_EQ(r.Bottom(), 9);
  EXPECT_NEAR(double(RadToDegFactor * DegToRadFactor), 1.0, 1e-15);
  EXPECT_NEAR(double(RadToDegFactor), 57.29577951308232, 1e-12);
  // FixedToFloat is exactly 1/65536, so the product is exactly 1.
  EXPECT_EQ(FixedToFloat * 65536.0, 1.0);
  EXPECT_EQ(GDIRect16.Left, 32767);
  EXPECT_EQ(GDIRect27.Right, -(1 << 27) + 1);
  TFPoint* p = NewFPoint(1, 2, 3);
  EXPECT_EQ(p->Z, 3);
  delete p;
}

TEST(LineWeightTable, IncreasingStandardWeights) {
  // Twenty-four standard weights from 0 to 211 in strictly increasing order, so a weight's
  // position can be found by ordered search.
  ASSERT_EQ(LineWeightTable.size(), 24u);
  EXPECT_EQ(LineWeightTable.front(), 0);
  EXPECT_EQ(LineWeightTable.back(), 211);
  for (std::size_t i = 1; i < LineWeightTable.size(); ++i) EXPECT_LT(LineWeightTable[i - 1], LineWeightTable[i]);
}

// ---------------------------------------------------------------- decimal separator

TEST(DecimalSeparator, SetReturnsPreviousAndGuardRestores) {
  // The separator is global state that starts as '.'.
  const char before = GetDecimalSeparator();
  EXPECT_EQ(before, '.');
  const char old = SetDecimalSeparator(',');
  EXPECT_EQ(old, '.');
  EXPECT_EQ(GetDecimalSeparator(), ',');
  EXPECT_EQ(SetDecimalSeparator('.'), ',');
  // "." then restoring what it returned leaves the separator as it was.
  SetDecimalSeparator(',');
  // Setting a value and then setting what it returned is the save-and-restore pattern that the
  // guard below packages.
  const char prev = SetDecimalSeparator('.');
  SetDecimalSeparator(prev);
  EXPECT_EQ(GetDecimalSeparator(), ',');
  SetDecimalSeparator('.');

  SetDecimalSeparator(',');
  try {
    // The guard sets '.' for its scope and puts back the previous ',' when it is destroyed, here
    // during exception unwinding.
    TDecimalSeparatorGuard guard('.');
    EXPECT_EQ(GetDecimalSeparator(), '.');
    throw std::runtime_error("write failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(GetDecimalSeparator(), ',');
  SetDecimalSeparator(before);
}

// ---------------------------------------------------------------- freeing helpers

namespace {

// Records the order of destruction and what a watched variable held then.
struct Tracked {
  // Function-local statics last for the whole test run, so each test clears the log before it uses
  // it.
  static std::vector<int>& Log() {
    static std::vector<int> log;
    return log;
  }
  static Tracked*& Seen() {
    static Tracked* seen = nullptr;
    return seen;
  }
  int Id;
  Tracked** Watch;
  explicit Tracked(int id, Tracked** watch = nullptr) : Id(id), Watch(watch) {}
  // Copies the watched variable during destruction, so a test can see whether that variable was
  // already null when the destructor ran.
  ~Tracked() {
    Log().push_back(Id);
    if (Watch) Seen() = *Watch;
  }
};

}  // namespace

TEST(FreeObjectAndNil, VariableIsNilBeforeDestructorRuns) {
  Tracked* var = nullptr;
  FreeObjectAndNil(var);  // nothing
  EXPECT_EQ(var, nullptr);

  Tracked::Log().clear();
  // Presets Seen to a non-null value, so a null afterwards proves the destructor stored what it
  // saw.
  Tracked::Seen() = reinterpret_cast<Tracked*>(&var);
  var = new Tracked(7, &var);
  FreeObjectAndNil(var);
  EXPECT_EQ(var, nullptr);
  EXPECT_EQ(Tracked::Seen(), nullptr);
  EXPECT_EQ(Tracked::Log(), std::vector<int>{7});
}

TEST(FreeListHelpers, OrderClearingAndNullLists) {
  Tracked::Log().clear();
  std::vector<Tracked*> list{new Tracked(1), nullptr, new Tracked(2), new Tracked(3)};
  // The reserve makes the capacity check below meaningful.
  list.reserve(64);
  // With false, objects are deleted first to last, null entries are skipped, and only the size is
  // reset.
  FreeListObjects(list, false);
  EXPECT_EQ(Tracked::Log(), (std::vector<int>{1, 2, 3}));  // first to last
  EXPECT_TRUE(list.empty());
  EXPECT_GE(list.capacity(), 64u);  // only the count was reset

  Tracked::Log().clear();
  list = {new Tracked(4)};
  list.reserve(64);
  // The pointer overload with true also releases the vector's storage, so the capacity drops to 0.
  FreeListObjects(&list, true);
  EXPECT_EQ(Tracked::Log(), std::vector<int>{4});
  EXPECT_EQ(list.capacity(), 0u);

  std::vector<Tracked*>* none = nullptr;
  // Null list pointers are accepted by all three helpers and do nothing.
  FreeListObjects(none, true);
  FreeListMemory(none, true);
  FreeNestedLists(static_cast<std::vector<std::vector<Tracked*>*>*>(nullptr), true);
}

TEST(FreeListHelpers, NestedListsGoLastToFirst) {
  Tracked::Log().clear();
  std::vector<std::vector<Tracked*>*> outer{
      new std::vector<Tracked*>{new Tracked(1), new Tracked(2)},
      nullptr,
      new std::vector<Tracked*>{new Tracked(3), nullptr, new Tracked(4)},
  };
  // Inner lists and their items are both walked last to first, giving 4, 3, 2, 1; the null inner
  // list and null item are skipped.
  FreeNestedLists(outer, true);
  EXPECT_EQ(Tracked::Log(), (std::vector<int>{4, 3, 2, 1}));
  EXPECT_TRUE(outer.empty());
}

TEST(FreeListHelpers, AndNilVariantsFreeTheListToo) {
  // Leaks or double frees here are reported by the sanitizers.
  Tracked::Log().clear();
  // The AndNil variants delete the container itself as well as what it holds, then null the
  // caller's variable.
  auto* objects = new std::vector<Tracked*>{new Tracked(1), new Tracked(2)};
  FreeListAndObjects(objects);
  EXPECT_EQ(objects, nullptr);
  EXPECT_EQ(Tracked::Log(), (std::vector<int>{1, 2}));

  auto* records = new std::vector<TFPoint*>{NewFPoint(1, 2, 3), NewFPoint(4, 5, 6)};
  FreeListMemoryAndNil(records);
  EXPECT_EQ(records, nullptr);

  auto* nested = new std::vector<std::vector<TFPoint*>*>{new std::vector<TFPoint*>{NewFPoint(0, 0, 0)}, nullptr};
  FreeNestedListMemoryAndNil(nested);
  EXPECT_EQ(nested, nullptr);

  Tracked::Log().clear();
  auto* nestedObjects = new std::vector<std::vector<Tracked*>*>{new std::vector<Tracked*>{new Tracked(9)}};
  FreeNestedListsAndNil(nestedObjects);
  EXPECT_EQ(nestedObjects, nullptr);
  EXPECT_EQ(Tracked::Log(), std::vector<int>{9});

  std::vector<Tracked*>* none = nullptr;
  FreeListAndObjects(none);
  EXPECT_EQ(none, nullptr);
}

TEST(FreeMemoryHelpers, BuffersAndBlocksAreReleasedAndNilled) {
  struct Case { int32_t Size; std::size_t Room; } cases[] = {{0, 1}, {5, 6}, {-3, 1}};
  for (const auto& c : cases) {
    // A zero or negative size still returns a one-byte zeroed buffer; a positive size gets Size +
    // 1 zeroed bytes.
    char* buffer = AllocPChar(c.Size);
    ASSERT_NE(buffer, nullptr) << c.Size;
    // Zero-filled, with room for Size characters and the terminator.
    for (std::size_t i = 0; i < c.Room; ++i) EXPECT_EQ(buffer[i], '\0') << c.Size << " at " << i;
    if (c.Size > 0) {
      std::fill(buffer, buffer + c.Size, 'x');
      // Building the string relies on the zero byte that stays at position Size.
      EXPECT_EQ(std::string(buffer), std::string(std::size_t(c.Size), 'x'));
    }
    FreePCharAndNil(buffer);  // a leak or a wrong release is reported by the sanitizers
    EXPECT_EQ(buffer, nullptr);
  }
  char* none = nullptr;
  FreePCharAndNil(none);
  EXPECT_EQ(none, nullptr);

  void* block = std::malloc(32);
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  // Called a second time on the nulled variable, it does nothing.
  FreeMemAndNil(block);  // nil: nothing
  TFPoint* record = NewFPoint(1, 2, 3);
  FreeMemAndNil(record);
  EXPECT_EQ(record, nullptr);
}

namespace {
// An object that can sit in a string list and reports its destruction.
struct TrackedObject : TObject {
  std::vector<int>* Log;
  int Id;
  TrackedObject(std::vector<int>* log, int id) : Log(log), Id(id) {}
  ~TrackedObject() override { Log->push_back(Id); }
};
}  // namespace

TEST(FreeStringListObjects, FreesEveryObjectOnceAndClearsOnRequest) {
  // Runs every combination of list ownership and the clear flag.
  for (bool owns : {false, true}) {
    for (bool clear : {false, true}) {
      SCOPED_TRACE(std::to_string(owns) + "/" + std::to_string(clear));
      std::vector<int> log;
      TStringList list(owns);
      list.AddObject("a", new TrackedObject(&log, 1));
      list.Add("b");  // no object
      list.AddObject("c", new TrackedObject(&log, 3));
      // Each object is deleted once; without clearing, the slots are set to null, so an owning
      // list finds nothing to delete again when it is destroyed.
      FreeStringListObjects(&list, clear);
      EXPECT_EQ(log, (std::vector<int>{1, 3}));
      if (clear) {
        EXPECT_EQ(list.GetCount(), 0);
      } else {
        ASSERT_EQ(list.GetCount(), 3);
        EXPECT_EQ(list.Get(2), "c");
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetObject(i), nullptr) << i;
      }
    }  // an owning list is destroyed here: it must not free the objects again
  }
  // A null list is accepted and does nothing.
  FreeStringListObjects(nullptr, true);
}

TEST(AppendTList, AppendOrCopyAlsoOntoItself) {
  int a = 0, b = 0, c = 0;
  std::vector<void*> dest{&a};
  const std::vector<void*> src{&b, &c};
  // Mode 1 appends src to dest; mode 0 replaces dest with a copy; the value 7 also acts as a copy.
  AppendTList(dest, src, 1);
  EXPECT_EQ(dest, (std::vector<void*>{&a, &b, &c}));
  AppendTList(dest, src, 0);
  EXPECT_EQ(dest, src);
  AppendTList(dest, src, 7);
  EXPECT_EQ(dest, src);
  // Appending a list to itself doubles it, without reading freed storage.
  std::vector<void*> self{&a, &b, &c};
  // With capacity equal to size, the self-append must reallocate, which is the case where reading
  // from the old storage would go wrong.
  self.shrink_to_fit();
  AppendTList(self, self, 1);
  EXPECT_EQ(self, (std::vector<void*>{&a, &b, &c, &a, &b, &c}));
  // Copying a list onto itself leaves it unchanged.
  AppendTList(self, self, 0);
  EXPECT_EQ(self.size(), 6u);
}

// ---------------------------------------------------------------- log listeners

namespace {

struct Recorder : IqdLogListener {
  std::vector<std::string>* Out;
  std::string Name;
  bool AddAnother = false;
  Recorder(std::vector<std::string>* out, std::string name, bool addAnother = false)
      : Out(out), Name(std::move(name)), AddAnother(addAnother) {}
  void Notify(const TqdLogParam& Param) override {
    // Records name, Kind, Value and Text, the fields the expected strings below compare.
    Out->push_back(Name + ":" + std::to_string(Param.Kind) + ":" + std::to_string(Param.Value) + ":" + Param.Text);
    // Adds the 32 late listeners only once, on the first call, so the late listeners themselves
    // add nothing.
    if (AddAnother) {
      AddAnother = false;
      // Forces the list to grow while it is being walked.
      for (int i = 0; i < 32; ++i) LogListeners.push_back(std::make_unique<Recorder>(Out, "late"));
    }
  }
};

}  // namespace

TEST(LogListeners, BroadcastInListOrder) {
  ASSERT_TRUE(LogListeners.empty());
  TqdLogParam p{2, 0x1234, 50, "export"};
  BroadcastLogMessage(p);  // no listener: nothing happens

  std::vector<std::string> out;
  LogListeners.push_back(std::make_unique<Recorder>(&out, "a"));
  // A null entry in the list is skipped during the broadcast.
  LogListeners.push_back(nullptr);
  LogListeners.push_back(std::make_unique<Recorder>(&out, "b", true));
  BroadcastLogMessage(p);
  // Listeners registered during the walk are reached in the same walk.
  ASSERT_EQ(out.size(), 34u);
  EXPECT_EQ(out[0], "a:2:50:export");
  EXPECT_EQ(out[1], "b:2:50:export");
  // 35 = the three original entries (one of them null) plus the 32 added ones.
  EXPECT_EQ(LogListeners.size(), 35u);
  // The listener list is global, so it is emptied for the tests that follow.
  LogListeners.clear();
}

// ---------------------------------------------------------------- colour records

TEST(ColorCAD, ConstantsAndCodes) {
  EXPECT_EQ(DefaultColorCAD, (TqdColorCAD{0, 256, ""}));
  EXPECT_EQ(ColorCADByBlock.Color, 0);
  EXPECT_EQ(ColorCADLayerDefault.Color, 7);
  EXPECT_EQ(ColorCADWhiteRGB, (TqdColorCAD{1, 0x00FFFFFF, ""}));
  // Equality also compares the name, so a colour with a book name differs from the default.
  EXPECT_NE(DefaultColorCAD, (TqdColorCAD{0, 256, "BOOK"}));
  // The codes lie outside every RGB value.
  for (TColor code : {ColorCodeDefault, ColorCodeByLayer, ColorCodeByBlock}) EXPECT_GT(code, 0x00FFFFFFu);
}
