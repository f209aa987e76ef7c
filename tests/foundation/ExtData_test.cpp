/*
 * Exercises TqdCADExtendedData, a list of coded items where each item has a kind, a code, a second
 * code and, for most kinds, a block of value memory laid out per kind. The Samples table adds one
 * item of each of the eleven kinds and records the exact bytes its memory must hold. ReadAll turns
 * every typed reader's answer into text so whole rows can be compared with the answers of an empty
 * object, which Defaults computes once. The tests cover reading, string cutting, binary length
 * bytes, finding, deleting, changing kinds, setters, adopting caller memory and deep copying.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ExtData.h"

using namespace qd;

namespace {

// A drawing object stand-in for object references.
class TMarker : public TObject {};

// One item of every kind, with a distinct code and second code each.
struct TKindSample {
  // Kind is what GetDataType must report for the item; Code and AltCode are the two codes it was
  // added under.
  uint8_t Kind;
  int16_t Code, AltCode;
  // Adds the item to the given object and returns the index the object reports for it.
  std::function<int32_t(TqdCADExtendedData&)> Add;
  // Compared only over its own length by MemoryIs, so bytes the object keeps beyond it are not
  // checked.
  std::vector<uint8_t> Memory;  // the expected raw value memory
};

// Copies the object representation of V byte for byte, so the expected memory of fixed-size kinds
// follows the host's layout of the type, including any padding.
template <class T>
std::vector<uint8_t> Bytes(const T& V) {
  std::vector<uint8_t> r(sizeof V);
  std::memcpy(r.data(), &V, sizeof V);
  return r;
}

// Has static storage, so its address is the same in every call of Samples and in every test that
// checks the object item.
TMarker Marker;

std::vector<TKindSample> Samples() {
  const TF2DPoint p2{1.25, -7.5};
  const TFPoint p3{3.5, 4.5, -5.5};
  const TObject* obj = &Marker;
  // Expected string memory is a four-byte length, the bytes, then a trailing zero; written as 5,
  // 0, 0, 0 it only matches where the length reads as a little-endian number.
  std::vector<uint8_t> str{5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
  // Expected binary memory is one length byte followed by that many bytes.
  std::vector<uint8_t> bin{3, 0xDE, 0xAD, 0x01};
  // Codes differ per item; the binary item is added without a second code, so its AltCode entry
  // expects 1004, the same as its code.
  return {
      {edtByte, 1070, 11, [](auto& E) { return E.AddByte(1070, 200, 11); }, {200}},
      {edtSmallInt, 1071, 12, [](auto& E) { return E.AddSmallInt(1071, -12345, 12); }, Bytes<int16_t>(-12345)},
      {edtInteger, 1072, 13, [](auto& E) { return E.AddInteger(1072, -123456789, 13); }, Bytes<int32_t>(-123456789)},
      {edtInt64, 1005, 14,
       [](auto& E) { return E.AddInt64(1005, 0x123456789ABCDEF0LL, 14); }, Bytes<int64_t>(0x123456789ABCDEF0LL)},
      {edtSingle, 1041, 15, [](auto& E) { return E.AddSingle(1041, 2.5f, 15); }, Bytes<float>(2.5f)},
      {edtDouble, 1040, 16, [](auto& E) { return E.AddDouble(1040, -0.1, 16); }, Bytes<double>(-0.1)},
      {edtString, 1000, 17, [](auto& E) { return E.AddString(1000, "hello", 17); }, str},
      {edtF2DPoint, 1010, 18, [p2](auto& E) { return E.AddF2DPoint(1010, p2, 18); }, Bytes(p2)},
      {edtFPoint, 1011, 19, [p3](auto& E) { return E.AddFPoint(1011, p3, 19); }, Bytes(p3)},
      {edtBinary, 1004, 1004,
       [](auto& E) {
         const uint8_t b[3] = {0xDE, 0xAD, 0x01};
         return E.AddBinary(1004, 3, b);
       },
       bin},
      {edtObject, 1003, 20, [](auto& E) { return E.AddObject(1003, &Marker, 20); }, Bytes(obj)},
  };
}

::testing::AssertionResult MemoryIs(const void* Data, const std::vector<uint8_t>& Expected) {
  // Missing memory fails with its own message so it is told apart from wrong contents.
  if (Data == nullptr) return ::testing::AssertionFailure() << "no value memory";
  // Only the first Expected.size() bytes are compared.
  if (std::memcmp(Data, Expected.data(), Expected.size()) != 0) return ::testing::AssertionFailure() << "bytes differ";
  return ::testing::AssertionSuccess();
}

// Each reader's answer for item Index, as text, so one table can compare
// them; the kind a reader answers for is its position + 1.
std::vector<std::string> ReadAll(const TqdCADExtendedData& E, int32_t Index) {
  // std::to_string writes six decimals, so doubles that differ only beyond that give equal text.
  auto d = [](double V) { return std::to_string(V); };
  const TF2DPoint p2 = E.GetF2DPoint(Index);
  const TFPoint p3 = E.GetFPoint(Index);
  return {std::to_string(E.GetByte(Index)),
          std::to_string(E.GetSmallInt(Index)),
          std::to_string(E.GetInteger(Index)),
          std::to_string(E.GetInt64(Index)),
          d(E.GetSingle(Index)),
          d(E.GetDouble(Index)),
          E.GetString(Index),
          d(p2.X) + "," + d(p2.Y),
          d(p3.X) + "," + d(p3.Y) + "," + d(p3.Z),
          "",  // no typed reader for binary chunks
          std::to_string(reinterpret_cast<uintptr_t>(E.GetObject(Index)))};
}

// Built once, from index 0 of an object with no items, and shared by every test as the answer each
// reader gives when it does not apply.
const std::vector<std::string>& Defaults() {
  static const std::vector<std::string> r = [] {
    TqdCADExtendedData empty;
    return ReadAll(empty, 0);
  }();
  return r;
}

// Concatenates N copies of S; with a multi-byte sequence the byte count is N times the sequence
// length.
std::string Utf8Repeat(const std::string& S, int N) {
  std::string r;
  for (int i = 0; i < N; ++i) r += S;
  return r;
}

}  // namespace

// ---------------------------------------------------------------- empty object

TEST(ExtData, NewObjectIsEmpty) {
  TqdCADExtendedData e;
  EXPECT_EQ(e.GetCount(), 0);
  // With no items the code reader answers -1, while the kind and second code answer 0 and the
  // pointers are null.
  EXPECT_EQ(e.GetCode(0), -1);
  EXPECT_EQ(e.GetItem(0), nullptr);
  EXPECT_EQ(e.GetDataType(0), 0);
  EXPECT_EQ(e.GetAltCode(0), 0);
  EXPECT_EQ(e.GetData(0), nullptr);
  EXPECT_EQ(e.IndexOfCode(1000), -1);
  // The defaults in reader order: zero for every number and point, empty text, and "0" for the
  // null object.
  const std::vector<std::string> expected{"0", "0", "0", "0", std::to_string(0.0), std::to_string(0.0), "",
                                          std::to_string(0.0) + "," + std::to_string(0.0),
                                          std::to_string(0.0) + "," + std::to_string(0.0) + "," + std::to_string(0.0),
                                          "", "0"};
  EXPECT_EQ(Defaults(), expected);
  // The class record must build a working instance; the unique_ptr owns and frees it.
  std::unique_ptr<TObject> made(TqdCADExtendedData::StaticClassInfo().Create());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Is<TqdCADExtendedData>());
}

// ---------------------------------------------------------------- the eleven kinds

TEST(ExtData, EveryKindKeepsItsValueAndLayout) {
  TqdCADExtendedData e;
  const auto samples = Samples();
  // Items are appended, so each Add must return the item's position in the table.
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].Add(e), static_cast<int32_t>(i));
  ASSERT_EQ(e.GetCount(), 11);
  for (int32_t i = 0; i < e.GetCount(); ++i) {
    const TKindSample& s = samples[static_cast<size_t>(i)];
    SCOPED_TRACE(int(s.Kind));
    EXPECT_EQ(e.GetDataType(i), s.Kind);
    EXPECT_EQ(e.GetCode(i), s.Code);
    EXPECT_EQ(e.GetAltCode(i), s.AltCode);
    const TqdCADExtendedDataItem* item = e.GetItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->DataType, s.Kind);
    EXPECT_EQ(item->Code, s.Code);
    // The item record and GetData must point at the same memory.
    EXPECT_EQ(item->Data, e.GetData(i));
    EXPECT_TRUE(MemoryIs(e.GetData(i), s.Memory));
  }
  // Each typed reader returns the stored value on its own index; -0.1 compares exactly because the
  // same double goes in and comes out.
  EXPECT_EQ(e.GetByte(0), 200);
  EXPECT_EQ(e.GetSmallInt(1), -12345);
  EXPECT_EQ(e.GetInteger(2), -123456789);
  EXPECT_EQ(e.GetInt64(3), 0x123456789ABCDEF0LL);
  EXPECT_EQ(e.GetSingle(4), 2.5f);
  EXPECT_EQ(e.GetDouble(5), -0.1);
  EXPECT_EQ(e.GetString(6), "hello");
  EXPECT_EQ(e.GetF2DPoint(7).X, 1.25);
  EXPECT_EQ(e.GetF2DPoint(7).Y, -7.5);
  EXPECT_EQ(e.GetFPoint(8).Z, -5.5);
  EXPECT_EQ(e.GetObject(10), &Marker);
}

TEST(ExtData, ReadersAnswerOnlyForTheirOwnKind) {
  TqdCADExtendedData e;
  const auto samples = Samples();
  for (const auto& s : samples) s.Add(e);
  const auto& defaults = Defaults();
  for (int32_t i = 0; i < e.GetCount(); ++i) {
    const auto values = ReadAll(e, i);
    for (size_t reader = 0; reader < values.size(); ++reader) {
      // Reader positions are kinds minus one, so this selects the one reader meant for the item's
      // kind.
      if (reader + 1 == samples[static_cast<size_t>(i)].Kind) {
        // The binary column is always empty text, equal to its default, so binary items have
        // nothing to tell apart.
        if (reader + 1 != edtBinary) {
          EXPECT_NE(values[reader], defaults[reader]) << "kind " << i + 1;
        }
      } else {
        EXPECT_EQ(values[reader], defaults[reader]) << "kind " << i + 1 << " read by reader " << reader + 1;
      }
    }
  }
  // Items without value memory and indexes outside the items give defaults.
  e.AddString(1000, "");
  // The empty string at index 11 gets no value memory; the empty chunk at 12 keeps only its length
  // byte, which no typed reader reads.
  e.AddBinary(1004, 0, nullptr);
  // 13, -1 and 1000 all lie outside the thirteen items.
  for (int32_t i : {11, 12, 13, -1, 1000}) EXPECT_EQ(ReadAll(e, i), defaults) << i;
}

// ---------------------------------------------------------------- strings

TEST(ExtData, StringsAreCutTo250Characters) {
  struct Case {
    std::string In;
    std::string Kept;
  };
  const std::string a250 = std::string(250, 'a');
  // Characters count per UTF-8 sequence: 249 letters plus one three-byte sequence reach 250, so
  // only the last letter goes and 252 bytes remain, while a sequence that would be the 251st
  // character is dropped whole.
  const Case cases[] = {
      {std::string(300, 'x'), std::string(250, 'x')},
      {a250, a250},
      {std::string(249, 'a') + "\xE2\x82\xAC" "b", std::string(249, 'a') + "\xE2\x82\xAC"},  // the euro sign is one
      {a250 + "\xE2\x82\xAC", a250},                                                         // never half a sequence
      {Utf8Repeat("\xC3\xA9", 300), Utf8Repeat("\xC3\xA9", 250)},                           // 500 bytes kept
      {Utf8Repeat("\xF0\x9F\x98\x80", 251), Utf8Repeat("\xF0\x9F\x98\x80", 250)},
      {"", ""},
      {"short", "short"},
  };
  for (const Case& c : cases) {
    TqdCADExtendedData e;
    const int32_t i = e.AddString(1000, c.In);
    EXPECT_EQ(e.GetString(i), c.Kept) << c.In.size();
    const auto* raw = static_cast<const uint8_t*>(e.GetData(i));
    // A string that ends up empty is stored without value memory.
    if (c.Kept.empty()) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    ASSERT_NE(raw, nullptr);
    uint32_t len;
    // The four-byte prefix counts bytes, not characters: the 300 two-byte sequences keep 500.
    std::memcpy(&len, raw, 4);
    EXPECT_EQ(len, c.Kept.size());
    EXPECT_EQ(std::memcmp(raw + 4, c.Kept.data(), c.Kept.size()), 0);
  }
}

// ---------------------------------------------------------------- binary chunks

TEST(ExtData, BinaryChunksCarryTheirLengthByte) {
  // 255 bytes is the most one chunk holds; i * 7 + 1 wrapped to a byte makes neighbouring bytes
  // differ.
  std::vector<uint8_t> src(255);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
  TqdCADExtendedData e;
  const int32_t full = e.AddBinary(1004, 255, src.data());
  // A null source with a length gives a chunk of that many zero bytes after its length byte.
  const int32_t zeros = e.AddBinary(1004, 4, nullptr);
  // A zero length with a real source still gives a chunk, holding only the length byte.
  const int32_t empty = e.AddBinary(1004, 0, src.data());
  // The fourth argument sets the second code; without it the second code is 1004, as the check on
  // full shows.
  const int32_t other = e.AddBinary(1004, 2, src.data(), 1071);

  EXPECT_EQ(e.GetDataType(full), edtBinary);
  EXPECT_EQ(e.GetAltCode(full), 1004);
  const auto* raw = static_cast<const uint8_t*>(e.GetData(full));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[0], 255);
  EXPECT_EQ(std::memcmp(raw + 1, src.data(), 255), 0);

  EXPECT_TRUE(MemoryIs(e.GetData(zeros), {4, 0, 0, 0, 0}));
  EXPECT_TRUE(MemoryIs(e.GetData(empty), {0}));  // an empty chunk still has its length byte
  EXPECT_EQ(e.GetAltCode(other), 1071);
}

// ---------------------------------------------------------------- finding and order

TEST(ExtData, FindsTheFirstItemOfACode) {
  TqdCADExtendedData e;
  e.AddInteger(1001, 1);
  e.AddString(1000, "a");
  e.AddString(1000, "b");
  struct Case {
    int16_t Code;
    int32_t Index;
  };
  // Code 1000 sits at both 1 and 2, so the first is found; codes never added, and -1, give -1.
  for (const Case& c : {Case{1000, 1}, Case{1001, 0}, Case{1070, -1}, Case{-1, -1}}) {
    EXPECT_EQ(e.IndexOfCode(c.Code), c.Index) << c.Code;
    // A sentinel shows whether FindCode touched the index.
    int32_t idx = 12345;
    EXPECT_EQ(e.FindCode(c.Code, idx), c.Index >= 0) << c.Code;
    EXPECT_EQ(idx, c.Index >= 0 ? c.Index : 12345) << c.Code;  // written only when found
  }
}

TEST(ExtData, ItemsKeepTheOrderOfAdding) {
  TqdCADExtendedData e;
  e.AddSmallInt(1070, 1);
  e.AddString(1000, "x");
  e.AddDouble(1040, 2);
  ASSERT_EQ(e.GetCount(), 3);
  EXPECT_EQ(e.GetCode(0), 1070);
  EXPECT_EQ(e.GetCode(1), 1000);
  EXPECT_EQ(e.GetCode(2), 1040);
}

// ---------------------------------------------------------------- changing

TEST(ExtData, DeleteAndClear) {
  TqdCADExtendedData e;
  e.AddString(1000, "only");
  e.Delete(0);
  EXPECT_EQ(e.GetCount(), 0);
  EXPECT_EQ(e.GetCode(0), -1);

  e.AddInteger(1071, 1);
  e.AddString(1000, "two");
  e.AddInteger(1071, 3);
  // Removing the middle item shifts the third down to index 1.
  e.Delete(1);
  ASSERT_EQ(e.GetCount(), 2);
  EXPECT_EQ(e.GetInteger(0), 1);
  EXPECT_EQ(e.GetInteger(1), 3);
  e.Delete(2);   // outside: nothing
  e.Delete(-1);  // outside: nothing
  EXPECT_EQ(e.GetCount(), 2);
  e.Clear();
  EXPECT_EQ(e.GetCount(), 0);
  EXPECT_EQ(e.GetCode(0), -1);
  e.AddByte(1070, 9);  // usable again after clearing
  EXPECT_EQ(e.GetByte(0), 9);
}

TEST(ExtData, ChangeDataTypeReplacesTheValueMemory) {
  struct Case {
    uint8_t From, To;
    bool HasMemory;
  };
  // To string or binary leaves no value memory, fixed kinds get fresh memory, and 0 or 12, outside
  // the eleven kinds, is stored as given with no memory.
  const Case cases[] = {
      {edtInt64, edtString, false}, {edtInt64, edtBinary, false}, {edtString, edtDouble, true},
      {edtByte, edtFPoint, true},   {edtByte, 0, false},          {edtByte, 12, false},
      {edtString, edtObject, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.From) << " -> " << int(c.To));
    TqdCADExtendedData e;
    if (c.From == edtInt64) e.AddInt64(1005, 77);
    if (c.From == edtString) e.AddString(1000, "text");
    if (c.From == edtByte) e.AddByte(1070, 5);
    e.ChangeDataType(0, c.To);
    EXPECT_EQ(e.GetDataType(0), c.To);
    // A changed kind never carries old bytes: even string to double reads 0.0, and to object reads
    // a null pointer shown as "0".
    EXPECT_EQ(e.GetData(0) != nullptr, c.HasMemory);
    // Fixed kinds start at zero.
    EXPECT_EQ(ReadAll(e, 0), Defaults());
  }
  // The same kind keeps the value.
  TqdCADExtendedData e;
  e.AddInt64(1005, 77);
  // Changing to the kind the item already has leaves its memory and value alone.
  e.ChangeDataType(0, edtInt64);
  EXPECT_EQ(e.GetInt64(0), 77);
  e.ChangeDataType(5, edtByte);  // outside: nothing
}

TEST(ExtData, SettersWriteOnlyTheirOwnKind) {
  TqdCADExtendedData e;
  e.AddByte(1070, 1);
  e.AddInt64(1005, 2);
  e.AddString(1000, "");  // no value memory
  e.AddDouble(1040, 1.5);
  e.SetByte(0, 42);
  e.SetInt64(1, -99);
  // Indexes 1, 2 and 3 hold other kinds and 7 lies outside, so none of these writes takes effect;
  // the same holds for the SetInt64 calls below.
  for (int32_t i : {1, 2, 3, 7}) e.SetByte(i, 42);
  for (int32_t i : {0, 2, 3, -1}) e.SetInt64(i, 1);
  EXPECT_EQ(e.GetByte(0), 42);
  EXPECT_EQ(e.GetInt64(1), -99);
  EXPECT_EQ(e.GetData(2), nullptr);
  EXPECT_EQ(e.GetDouble(3), 1.5);

  // SetInt64 after turning an object reference into a handle.
  e.AddObject(1003, &Marker);
  // The object item is at index 4; once its kind is int64, SetInt64 applies to it.
  e.ChangeDataType(4, edtInt64);
  e.SetInt64(4, 0x2A);
  EXPECT_EQ(e.GetInt64(4), 0x2A);

  // SetCode changes only the code of an existing item.
  e.SetCode(3, 1041);
  EXPECT_EQ(e.GetCode(3), 1041);
  e.SetCode(9, 1);  // outside: nothing
  // The out-of-range SetCode added no item.
  EXPECT_EQ(e.GetCount(), 5);
}

TEST(ExtData, AddItemTakesCallerMemory) {
  TqdCADExtendedData e;
  // Only the text is copied after the four-byte prefix, so GetString reading "abc" shows AllocData
  // already wrote the length 3.
  void* s = TqdCADExtendedData::AllocData(edtString, 3);
  ASSERT_NE(s, nullptr);
  std::memcpy(static_cast<uint8_t*>(s) + 4, "abc", 3);
  // AddItem adopts s with the given kind and second code and returns the new index.
  EXPECT_EQ(e.AddItem(1000, edtString, s, 5), 0);
  EXPECT_EQ(e.GetString(0), "abc");
  EXPECT_EQ(e.GetAltCode(0), 5);

  void* b = TqdCADExtendedData::AllocData(edtBinary, 300);  // at most 255
  ASSERT_NE(b, nullptr);
  // The first byte holds the clamped length, 255.
  EXPECT_EQ(static_cast<uint8_t*>(b)[0], 255);
  e.AddItem(1004, edtBinary, b, 1004);

  // A size of 0 still gives memory for a double, a fixed kind.
  void* d = TqdCADExtendedData::AllocData(edtDouble, 0);
  ASSERT_NE(d, nullptr);
  const double v = 6.25;
  std::memcpy(d, &v, sizeof v);
  e.AddItem(1040, edtDouble, d);
  EXPECT_EQ(e.GetDouble(2), 6.25);

  // No memory for an empty string, a negative chunk length, or a kind outside 1..11.
  EXPECT_EQ(TqdCADExtendedData::AllocData(edtString, 0), nullptr);
  EXPECT_EQ(TqdCADExtendedData::AllocData(edtBinary, -4), nullptr);
  EXPECT_EQ(TqdCADExtendedData::AllocData(0, 8), nullptr);
  EXPECT_EQ(TqdCADExtendedData::AllocData(12, 8), nullptr);
  // The object frees all of it (the leak checker watches).
}

// ---------------------------------------------------------------- copying

TEST(ExtData, AssignCopiesEveryItem) {
  TqdCADExtendedData src;
  const auto samples = Samples();
  for (const auto& s : samples) s.Add(src);
  src.AddString(1000, "");
  src.AddBinary(1004, 2, "\x01\x02", 1071);  // a chunk with another second code
  src.AddItem(1099, 0, nullptr, 3);          // a kind outside the eleven
  src.AddBinary(1004, 0, nullptr);           // an empty chunk: the length byte alone
  // AddByte returns 15 here; turning that byte into a chunk drops its memory, leaving a binary
  // item with none.
  src.ChangeDataType(src.AddByte(1004, 1), edtBinary);  // a chunk without value memory

  TqdCADExtendedData dst;
  dst.AddDouble(1040, 123);  // replaced
  dst.Assign(&src);
  ASSERT_EQ(dst.GetCount(), src.GetCount());
  for (int32_t i = 0; i < src.GetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dst.GetDataType(i), src.GetDataType(i));
    EXPECT_EQ(dst.GetCode(i), src.GetCode(i));
    EXPECT_EQ(ReadAll(dst, i), ReadAll(src, i));
    if (src.GetData(i) == nullptr) {
      EXPECT_EQ(dst.GetData(i), nullptr);
    } else {
      EXPECT_NE(dst.GetData(i), src.GetData(i));  // a copy, not shared memory
    }
    if (src.GetDataType(i) == edtBinary) {
      // Every binary item in the copy reports 1004 as its second code, including the one at index
      // 12 added with 1071, while other kinds keep theirs.
      EXPECT_EQ(dst.GetAltCode(i), 1004);
      const auto* a = static_cast<const uint8_t*>(src.GetData(i));
      if (a != nullptr) {
        // Chunk memory is compared over the length byte plus that many bytes.
        EXPECT_EQ(std::memcmp(dst.GetData(i), a, size_t(a[0]) + 1), 0);
      }
    } else {
      EXPECT_EQ(dst.GetAltCode(i), src.GetAltCode(i));
    }
  }
  // Index 9 is the sample chunk, 14 the empty chunk, and 15 the chunk without memory.
  EXPECT_TRUE(MemoryIs(dst.GetData(9), {3, 0xDE, 0xAD, 0x01}));
  EXPECT_TRUE(MemoryIs(dst.GetData(14), {0}));
  EXPECT_EQ(dst.GetDataType(15), edtBinary);
  EXPECT_EQ(dst.GetData(15), nullptr);

  // The copy is independent of the source.
  src.SetByte(0, 1);
  src.Clear();
  EXPECT_EQ(dst.GetByte(0), 200);
  EXPECT_EQ(dst.GetString(6), "hello");

  // Assigning to itself keeps everything; nullptr clears.
  const int32_t count = dst.GetCount();
  dst.Assign(&dst);
  EXPECT_EQ(dst.GetCount(), count);
  EXPECT_EQ(dst.GetString(6), "hello");
  dst.Assign(nullptr);
  EXPECT_EQ(dst.GetCount(), 0);
}
