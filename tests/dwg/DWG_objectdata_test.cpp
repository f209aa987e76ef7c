// The data every object carries around its own fields: the extended data
// blocks, the common object data and the handle block, the table-entry
// header and the owned-entity handles.  Objects are built bit by bit here
// from the published layouts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/BitWriter.h"
#include "foundation/ExtData.h"
#include "platform/Exception.h"

namespace qd {
namespace {

using test::TBitWriter;

// A reader of the release V without a drawing: enough for the version.
struct TVersioned {
  explicit TVersioned(TqdDWGVersion V) : Reader(nullptr, nullptr) { Reader.Version = V; }
  TdwgReader Reader;
};

// An object that wants the extended data of one application.
class TEEDObject : public TdwgObject {
public:
  TEEDObject(TdwgReader* R, uint64_t App) : TdwgObject(R), WantedApp(App) {}
  bool WantsEED() const override { return true; }
  bool AcceptsEEDApp(uint64_t AppHandle) override { return AppHandle == WantedApp; }
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override {
    Applied.push_back(&Data);
    AppliedApps.push_back(AppHandle);
  }
  uint64_t WantedApp;
  std::vector<TqdCADExtendedData*> Applied;
  std::vector<uint64_t> AppliedApps;
};

// BS of any value by its full form.
void BS(TBitWriter& W, int16_t V) { W.Bits(0, 2).LE(uint16_t(V), 2); }
// An absolute handle reference of one byte.
void H(TBitWriter& W, uint8_t Code, uint8_t V) { W.RC(uint8_t(Code << 4 | 1)).RC(V); }

// One extended-data block: its size, the application handle and Body.
void EEDBlock(TBitWriter& W, uint8_t App, const std::vector<uint8_t>& Body, int16_t Size = -1) {
  BS(W, Size >= 0 ? Size : int16_t(Body.size()));
  H(W, 5, App);
  W.Raw(Body);
}

// The body of a block holding one of each kind, for release V.
std::vector<uint8_t> AllKinds(TqdDWGVersion V) {
  TBitWriter W;
  W.RC(0);  // string "Ab"
  if (V >= acR2007)
    W.LE(2, 2).LE('A', 2).LE('b', 2);
  else if (V <= acR14)
    W.RC(2).LE(0x1E00, 2).RC('A').RC('b');
  else
    W.LE(2, 2).RC(30).RC('A').RC('b');
  W.RC(2).RC(1);                                  // close brace
  W.RC(5).Raw({0, 0, 0, 0, 0, 0, 0x01, 0x2C});   // entity handle 0x12C
  W.RC(4).RC(3).Raw({7, 8, 9});                   // binary chunk
  const double P[3] = {1.5, -2, 3};
  W.RC(10);
  for (double D : P) {
    uint64_t B;
    std::memcpy(&B, &D, 8);
    W.LE(B, 8);
  }
  const double R = 0.25;
  uint64_t RB;
  std::memcpy(&RB, &R, 8);
  W.RC(40).LE(RB, 8);
  W.RC(70).LE(uint16_t(-3), 2);
  W.RC(71).LE(100000, 4);
  W.RC(200);  // unknown type: reads nothing
  return W.Bytes;
}

TEST(DWGObjectEED, AWantedBlockIsDecodedInEveryStringForm) {
  for (const TqdDWGVersion V : {acR14, acR2000, acR2007}) {
    SCOPED_TRACE(int(V));
    TVersioned R(V);
    TEEDObject Obj(&R.Reader, 0x12);
    TBitWriter W;
    EEDBlock(W, 0x11, {1, 2, 3});  // another application: skipped
    EEDBlock(W, 0x12, AllKinds(V));
    BS(W, 0);
    W.RC(0xA5);  // what follows the extended data
    TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
    Obj.ReadEED(C);
    EXPECT_EQ(ReadRC(C), 0xA5);
    ASSERT_EQ(Obj.Applied.size(), 1u);
    ASSERT_EQ(Obj.GetEEDList().size(), 1u);
    const TqdCADExtendedData& D = *Obj.Applied[0];
    EXPECT_EQ(Obj.AppliedApps[0], 0x12u);
    ASSERT_EQ(D.GetCount(), 9);
    EXPECT_EQ(D.GetCode(0), 1001);
    EXPECT_EQ(D.GetInt64(0), 0x12);
    EXPECT_EQ(D.GetString(1), "Ab");
    EXPECT_EQ(D.GetByte(2), 1);
    EXPECT_EQ(D.GetCode(2), 1002);
    EXPECT_EQ(D.GetInt64(3), 0x12C);
    EXPECT_EQ(D.GetCode(4), 1004);
    ASSERT_NE(D.GetData(4), nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(D.GetData(4))[0], 3);
    EXPECT_EQ(static_cast<const uint8_t*>(D.GetData(4))[3], 9);
    EXPECT_EQ(D.GetFPoint(5).X, 1.5);
    EXPECT_EQ(D.GetFPoint(5).Y, -2);
    EXPECT_DOUBLE_EQ(D.GetDouble(6), 0.25);
    EXPECT_EQ(D.GetSmallInt(7), -3);
    EXPECT_EQ(D.GetCode(7), 1070);
    EXPECT_EQ(D.GetInteger(8), 100000);
  }
}

TEST(DWGObjectEED, TheSizeAloneDecidesWhereTheNextBlockStarts) {
  TVersioned R(acR2000);
  TEEDObject Obj(&R.Reader, 0x12);
  TBitWriter W;
  // The block says 5 bytes but its one RS item takes 3: the rest is passed.
  EEDBlock(W, 0x12, {70, 7, 0, 0xEE, 0xEE});
  // Nothing but an unknown type code: only the application item, not kept.
  EEDBlock(W, 0x12, {200});
  // Another application's block, whose content would not parse: passed.
  EEDBlock(W, 0x13, {0, 50, 0, 30, 'x'});
  BS(W, 0);
  W.RC(0x5A);
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  Obj.ReadEED(C);
  EXPECT_EQ(ReadRC(C), 0x5A);
  ASSERT_EQ(Obj.Applied.size(), 1u);
  EXPECT_EQ(Obj.Applied[0]->GetSmallInt(1), 7);
  EXPECT_EQ(Obj.GetEEDList().size(), 1u);
  // An object that wants no extended data keeps none.
  TdwgObject Plain(&R.Reader);
  C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  Plain.ReadEED(C);
  EXPECT_EQ(ReadRC(C), 0x5A);
  EXPECT_TRUE(Plain.GetEEDList().empty());
}

TEST(DWGObjectEED, BadSizesFailTheObject) {
  struct TCase {
    const char* Name;
    int16_t Size;
    std::vector<uint8_t> Body;
  };
  const TCase Cases[] = {
      {"negative size", -4, {1, 2, 3, 4}},
      {"size past the object's end", 40, {1, 2, 3, 4}},
      {"string past its block", 4, {0, 9, 0, 30}},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TVersioned R(acR2000);
    TEEDObject Obj(&R.Reader, 0x12);
    TBitWriter W;
    EEDBlock(W, 0x12, T.Body, T.Size);
    BS(W, 0);
    TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
    EXPECT_THROW(Obj.ReadEED(C), EReadError);
  }
}

TEST(DWGObjectCommonData, ReactorsAndExtendedDictionaryByRelease) {
  struct TCase {
    TqdDWGVersion Version;
    bool XDicMissing;
    int ExtraHandles;  // handles after the reactors and the dictionary
  };
  for (const TCase& T : {TCase{acR14, false, 0}, TCase{acR2000, false, 0}, TCase{acR2004, true, 0},
                         TCase{acR2004, false, 0}, TCase{acR2013, false, 0}}) {
    SCOPED_TRACE(int(T.Version));
    SCOPED_TRACE(T.XDicMissing);
    TVersioned R(T.Version);
    TdwgObject Obj(&R.Reader);
    Obj.Handle = 0x40;
    TBitWriter W;
    if (T.Version <= acR14) W.LE(1234, 4);  // the object size in bits
    W.Bits(1, 2).RC(2);                      // BL 2 reactors
    if (T.Version >= acR2004) W.Bit(T.XDicMissing ? 1 : 0);
    if (T.Version >= acR2013) W.Bit(0);
    H(W, 4, 0x50);  // reactors
    H(W, 4, 0x51);
    if (T.Version < acR2004 || !T.XDicMissing) H(W, 3, 0x52);  // the dictionary
    H(W, 5, 0x77);                                            // the record's own handle
    TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
    Obj.ReadCommonData(C);
    EXPECT_EQ(Obj.ReactorCount, 2);
    if (T.Version >= acR2004) {
      EXPECT_EQ(Obj.HasXDictionary, !T.XDicMissing);
    }
    Obj.SkipHandles(C, Obj.ReactorCount);
    EXPECT_EQ(Obj.ReadHandle(C), 0x77u);
  }
}

TEST(DWGObjectCommonData, CountsBeyondTheBitsLeftAreRefused) {
  TVersioned R(acR2004);
  {
    TdwgObject Obj(&R.Reader);
    TBitWriter W;
    W.Bits(0, 2).LE(1000, 4).Bit(1);  // 1000 reactors in a few bytes
    W.Raw(std::vector<uint8_t>(20, 0x40));
    TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
    EXPECT_THROW(Obj.ReadCommonData(C), EReadError);
  }
  {
    TdwgObject Obj(&R.Reader);
    Obj.OwnedCount = 100;
    std::vector<uint8_t> Bytes(40, 0x51);
    TdwgCursor C = MakeCursor(Bytes.data(), Bytes.size());
    EXPECT_THROW(Obj.ReadOwnedRange(C, 0), EReadError);
    EXPECT_TRUE(Obj.OwnedHandles.empty());
  }
}

TEST(DWGObjectCommonData, OwnedRangeByRelease) {
  {
    TVersioned R(acR2000);
    TBitWriter W;
    H(W, 4, 0x30);
    H(W, 4, 0x38);
    for (const int32_t Flags : {0, 4, 8}) {
      SCOPED_TRACE(Flags);
      TdwgObject Obj(&R.Reader);
      TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
      Obj.ReadOwnedRange(C, Flags);
      EXPECT_EQ(Obj.FirstOwned, Flags == 0 ? 0x30u : 0u);
      EXPECT_EQ(Obj.LastOwned, Flags == 0 ? 0x38u : 0u);
    }
  }
  TVersioned R(acR2004);
  TdwgObject Obj(&R.Reader);
  Obj.OwnedCount = 3;
  TBitWriter W;
  H(W, 4, 0x30);
  H(W, 4, 0x35);
  H(W, 4, 0x31);
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  Obj.ReadOwnedRange(C, 0);
  EXPECT_EQ(Obj.OwnedHandles, (std::vector<uint64_t>{0x30, 0x35, 0x31}));
  EXPECT_EQ(Obj.FirstOwned, 0x30u);
  EXPECT_EQ(Obj.LastOwned, 0x31u);
}

TEST(DWGObjectCommonData, TableEntryHeaderFlags) {
  TVersioned R(acR2000);
  TdwgObject Obj(&R.Reader);
  TBitWriter W;
  W.Bits(2, 2);  // no reactors
  BS(W, 3);
  W.RC('A').RC('B').RC('C');
  W.Bit(1);        // bit 64
  W.Bits(1, 2).RC(0);  // xref index
  W.Bit(1);        // bit 16
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  int32_t Flags = 0;
  std::string Name;
  Obj.ReadTableEntryHeader(C, Flags, Name);
  EXPECT_EQ(Name, "ABC");
  EXPECT_EQ(Flags, 64 | 16);
}

}  // namespace
}  // namespace qd
