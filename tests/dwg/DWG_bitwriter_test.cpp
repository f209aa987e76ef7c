// The test bit writer against the cursor routines: every code written
// reads back as written, with the prefix the shortest form calls for, and
// one record declaration written by the writing visitor reads back through
// TdwgFieldReader in every release form (8-bit texts in the data; from
// R2007 texts in the string stream and handles in the handle stream).

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "dwg/DWG_fields.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgBitWriter.h"

namespace qd {
namespace {

using test::TdwgBitWriter;
using test::TdwgFieldWriter;

// Checks the test bit writer against the cursor reading routines: each value is written, its bit
// count is compared with the expected prefix form, and it is read back and compared exactly. The
// last test declares one record's fields once, in AllCodeFields, and runs that declaration through
// TdwgFieldWriter and then TdwgFieldReader for each release. From R2007 on, the field writer is
// also given string and handle writers. Their bits are appended to the data before reading, and
// SetStreams points the reader at them.
TdwgCursor CursorOf(const TdwgBitWriter& W) { return MakeCursor(W.Bytes.data(), W.Bytes.size()); }

// Coordinates are compared exactly: each point goes through the writer and the reader with no
// rounding expected.
void ExpectPoint(const TFPoint& A, const TFPoint& B) {
  EXPECT_EQ(A.X, B.X);
  EXPECT_EQ(A.Y, B.Y);
  EXPECT_EQ(A.Z, B.Z);
}

// Compares bit patterns, so -0.0 and 0.0 count as different, which == would not do.
bool SameBits(double A, double B) { return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B); }

TEST(DWGBitWriter, CompressedCodesReadBackWithTheirShortestPrefix) {
  struct TShort {
    int16_t V;
    uint64_t Bits;
  };
  // Expected sizes: 0 and 256 take 2 bits, 1 to 255 take 10 bits, and every other value takes 18
  // bits, including -1 and the most negative short.
  for (const TShort& T : {TShort{0, 2}, TShort{256, 2}, TShort{1, 10}, TShort{255, 10}, TShort{-1, 18},
                          TShort{257, 18}, TShort{-32768, 18}}) {
    TdwgBitWriter W;
    W.BS(T.V);
    EXPECT_EQ(W.BitCount(), T.Bits) << T.V;
    TdwgCursor C = CursorOf(W);
    EXPECT_EQ(ReadBS(C), T.V);
    // The reader must consume exactly the bits the writer produced, no more and no fewer.
    EXPECT_EQ(C.Pos, T.Bits);
  }
  for (const uint32_t V : {0u, 1u, 255u, 256u, 0xFFFFFFFFu}) {
    TdwgBitWriter W;
    W.BL(V);
    // The same three sizes as the short form: 0 takes 2 bits, values below 256 take 10 bits, and
    // larger ones take 34 bits.
    EXPECT_EQ(W.BitCount(), V == 0 ? 2u : V < 256 ? 10u : 34u);
    TdwgCursor C = CursorOf(W);
    EXPECT_EQ(ReadBL(C), V);
  }
  // Only the round trip is checked here, not the bit count.
  for (const uint64_t V : {uint64_t(0), uint64_t(1), uint64_t(0x1234), uint64_t(0x00FFEEDDCCBBAA99)}) {
    TdwgBitWriter W;
    W.BLL(V);
    TdwgCursor C = CursorOf(W);
    EXPECT_EQ(ReadBLL(C), V);
  }
  for (const double V : {0.0, 1.0, -0.0, 2.5, -1e-300, 1e100}) {
    TdwgBitWriter W;
    W.BD(V);
    // Only exact 1.0 and +0.0 get the 2-bit form. -0.0 has a different bit pattern, so it takes
    // the full 66 bits.
    EXPECT_EQ(W.BitCount(), SameBits(V, 1.0) || SameBits(V, 0.0) ? 2u : 66u) << V;
    TdwgCursor C = CursorOf(W);
    EXPECT_TRUE(SameBits(ReadBD(C), V)) << V;
  }
}

TEST(DWGBitWriter, DefaultDoublesTakeTheFormTheirSharedBytesAllow) {
  const double Def = 10.0;
  struct TCase {
    double V;
    uint64_t Bits;
  };
  // SameHigh keeps Def's upper 32 bits and changes the lower ones, so the expected size is 34
  // bits. SameTop keeps only the upper 16 bits, so it expects 50 bits. Def itself takes 2 bits,
  // and -3.25 expects the full 66 bits.
  const double SameHigh = std::bit_cast<double>((std::bit_cast<uint64_t>(Def) & ~0xFFFFFFFFull) | 0x1234);
  const double SameTop = std::bit_cast<double>((std::bit_cast<uint64_t>(Def) & ~0xFFFFFFFFFFFFull) | 0x123456781234ull);
  for (const TCase& T : {TCase{Def, 2}, TCase{SameHigh, 34}, TCase{SameTop, 50}, TCase{-3.25, 66}}) {
    TdwgBitWriter W;
    W.DD(T.V, Def);
    EXPECT_EQ(W.BitCount(), T.Bits) << T.V;
    TdwgCursor C = CursorOf(W);
    EXPECT_TRUE(SameBits(ReadDD(C, Def), T.V)) << T.V;
  }
}

TEST(DWGBitWriter, FixedAndVariableCodesReadBack) {
  TdwgBitWriter W;
  // Each writer call returns the writer, so the calls chain. The reads below must follow exactly
  // this order, because nothing in the stream separates the codes.
  W.B(true).BB(2).B3(5).RC(0xA7).RS(-2).RL(0xDEADBEEF).RD(-0.5);
  W.MC(0).MC(0x7F).MC(0x123456789ull).SignedMC(-1000).SignedMC(63).MS(5).MS(0x12345678);
  // The first argument is the handle code and the second the value. ReadHandleRef returns the
  // value and, when given a pointer, the code as well.
  W.H(4, 0).H(5, 0x1CA).H(3, 0x0102030405060708ull);
  W.TV8("Layer", true).TV8("").TU(u"Wide\u00e9");
  // Each BT and BE value is read back with the same release it was written with.
  W.BT(0.0, acR2000).BT(2.0, acR2000).BT(0.0, acR14);
  W.BE(TFPoint{0, 0, 1}, acR2000).BE(TFPoint{1, 2, 3}, acR2000).BE(TFPoint{0, 0, 1}, acR13);
  W.RD2(TFPoint{1, 2, 0}).RD3(TFPoint{3, 4, 5}).BD2(TFPoint{6, 7, 0}).BD3(TFPoint{8, 9, 1});
  TdwgCursor C = CursorOf(W);
  EXPECT_EQ(ReadB(C), 1);
  EXPECT_EQ(ReadBB(C), 2);
  EXPECT_EQ(Read3B(C), 5);
  EXPECT_EQ(ReadRC(C), 0xA7);
  EXPECT_EQ(ReadRS(C), -2);
  EXPECT_EQ(ReadRL(C), 0xDEADBEEFu);
  EXPECT_EQ(ReadRD(C), -0.5);
  EXPECT_EQ(ReadMC(C), 0u);
  EXPECT_EQ(ReadMC(C), 0x7Fu);
  EXPECT_EQ(ReadMC(C), 0x123456789ull);
  EXPECT_EQ(ReadSignedMC(C), -1000);
  EXPECT_EQ(ReadSignedMC(C), 63);
  EXPECT_EQ(ReadMS(C), 5u);
  EXPECT_EQ(ReadMS(C), 0x12345678u);
  uint8_t Code = 0;
  EXPECT_EQ(ReadHandleRef(C, 7, &Code), 0u);
  EXPECT_EQ(Code, 4);
  EXPECT_EQ(ReadHandleRef(C, 7, &Code), 0x1CAu);
  EXPECT_EQ(Code, 5);
  EXPECT_EQ(ReadHandleRef(C, 7), 0x0102030405060708ull);
  EXPECT_EQ(ReadTV8(C), "Layer");
  EXPECT_EQ(ReadTV8(C), "");
  EXPECT_EQ(ReadTU(C), u"Wide\u00e9");
  EXPECT_EQ(ReadBT(C, acR2000), 0.0);
  EXPECT_EQ(ReadBT(C, acR2000), 2.0);
  EXPECT_EQ(ReadBT(C, acR14), 0.0);
  ExpectPoint(ReadBE(C, acR2000), TFPoint{0, 0, 1});
  ExpectPoint(ReadBE(C, acR2000), TFPoint{1, 2, 3});
  ExpectPoint(ReadBE(C, acR13), TFPoint{0, 0, 1});
  ExpectPoint(Read2RD(C), TFPoint{1, 2, 0});
  ExpectPoint(Read3RD(C), TFPoint{3, 4, 5});
  ExpectPoint(Read2BD(C), TFPoint{6, 7, 0});
  ExpectPoint(Read3BD(C), TFPoint{8, 9, 1});
  // Nothing left over but the padding of the last byte.
  EXPECT_EQ(C.Pos, W.BitCount());
}

// A record using every visitor code, declared once.
struct TAllCodes {
  bool Flag = false;
  uint8_t Two = 0, Byte = 0;
  int16_t Short = 0, BShort = 0;
  uint32_t Long = 0, BLong = 0;
  uint64_t Wide = 0;
  double Raw = 0, Bit = 0, Def = 0, Thick = 0;
  TFPoint Ext{}, P2R{}, P3R{}, P2B{}, P3B{}, P2D{};
  TqdColorCAD Color{};
  std::string Name;
  uint64_t Owner = 0, Layer = 0;
  uint8_t LayerCode = 0;
};

// The same call sequence serves both visitors, so the writer and the reader stay in step only
// while they share this order. A field inserted or moved here changes both sides together.
template <class F, class R>
void AllCodeFields(F& f, R& A) {
  f.B(A.Flag);
  f.BB(A.Two);
  f.RC(A.Byte);
  f.RS(A.Short);
  f.BS(A.BShort);
  f.RL(A.Long);
  f.BL(A.BLong);
  f.BLL(A.Wide);
  f.RD(A.Raw);
  f.BD(A.Bit);
  // Raw, visited just before, is the default for Def. On reading, Raw is therefore already known
  // when Def is decoded.
  f.DD(A.Def, A.Raw);
  f.BT(A.Thick);
  f.BE(A.Ext);
  f.RD2(A.P2R);
  f.RD3(A.P3R);
  f.BD2(A.P2B);
  f.BD3(A.P3B);
  // P3B is the default for P2D. Here the two share X = 7 but differ in Y.
  f.DD2(A.P2D, A.P3B);
  f.CMC(A.Color);
  f.TV(A.Name);
  f.H(A.Owner);
  f.H(A.Layer, A.LayerCode);
}

TEST(DWGBitWriter, ARecordDeclarationWritesWhatTheReaderReads) {
  TAllCodes In;
  In.Flag = true;
  In.Two = 3;
  In.Byte = 200;
  In.Short = -7;
  In.BShort = 300;
  In.Long = 70000;
  In.BLong = 12;
  In.Wide = 0x123456;
  In.Raw = 4.25;
  In.Bit = 1.0;
  In.Def = 4.5;
  In.Thick = 0.0;
  In.Ext = {0, 1, 0};
  In.P2R = {1, 2, 0};
  In.P3R = {3, 4, 5};
  In.P2B = {6, 0, 0};
  In.P3B = {7, 8, 9};
  In.P2D = {7, 8.5, 0};
  In.Name = "Layer \u00e9";  // one non-ASCII character: UTF-8 here, 1252 or UTF-16 in the file
  In.Owner = 0x1F;
  In.Layer = 0x10;
  In.LayerCode = 5;
  for (const TqdDWGVersion V : {acR13, acR2000, acR2004, acR2007, acR2010}) {
    SCOPED_TRACE(int(V));
    // From R2004 on, the color is given Active 1 with a 24-bit value; before that, Active 0 with
    // 5. Both fields are compared after reading.
    In.Color = V >= acR2004 ? TqdColorCAD{1, 0x123456, {}} : TqdColorCAD{0, 5, {}};
    TdwgBitWriter Data, Strings, Handles;
    const bool Streams = V >= acR2007;
    // Without the two stream writers, which are null before R2007, the field writer puts every
    // field into Data.
    TdwgFieldWriter Out(Data, V, Streams ? &Handles : nullptr, Streams ? &Strings : nullptr);
    AllCodeFields(Out, In);
    if (Streams) Data.StringStream(Strings);
    // DataBits is taken before the handles are appended, so it marks where the handle bits begin.
    const uint64_t DataBits = Data.BitCount();
    // Before R2007 nothing was written to Handles, so this appends nothing.
    Data.Put(Handles);

    // The reader has no document and no source; only its Version is set, which decides how the
    // fields are decoded.
    TdwgReader Rd(nullptr, nullptr);
    Rd.Version = V;
    TdwgObject Obj(&Rd);
    TdwgCursor C = CursorOf(Data);
    // End covers the data, the strings and the handles, so every read stays within the written
    // bits.
    C.End = Data.BitCount();
    // SetStreams is given DataBits so the reader can find where the string and handle bits lie.
    if (Streams) Obj.SetStreams(C, DataBits);
    TAllCodes Back;
    TdwgFieldReader Reader(C, Obj);
    AllCodeFields(Reader, Back);
    EXPECT_EQ(Back.Flag, In.Flag);
    EXPECT_EQ(Back.Two, In.Two);
    EXPECT_EQ(Back.Byte, In.Byte);
    EXPECT_EQ(Back.Short, In.Short);
    EXPECT_EQ(Back.BShort, In.BShort);
    EXPECT_EQ(Back.Long, In.Long);
    EXPECT_EQ(Back.BLong, In.BLong);
    EXPECT_EQ(Back.Wide, In.Wide);
    EXPECT_EQ(Back.Raw, In.Raw);
    EXPECT_EQ(Back.Bit, In.Bit);
    EXPECT_EQ(Back.Def, In.Def);
    EXPECT_EQ(Back.Thick, In.Thick);
    ExpectPoint(Back.Ext, In.Ext);
    ExpectPoint(Back.P2R, In.P2R);
    ExpectPoint(Back.P3R, In.P3R);
    ExpectPoint(Back.P2B, In.P2B);
    ExpectPoint(Back.P3B, In.P3B);
    ExpectPoint(Back.P2D, In.P2D);
    EXPECT_EQ(Back.Color.Active, In.Color.Active);
    EXPECT_EQ(Back.Color.Color, In.Color.Color);
    EXPECT_EQ(Back.Owner, In.Owner);
    EXPECT_EQ(Back.Layer, In.Layer);
    EXPECT_EQ(Back.LayerCode, In.LayerCode);
    // The data ends where the writer stopped: before the handles from
    // R2007 on (they come from the handle stream), after them before.
    EXPECT_EQ(C.Pos, Streams ? DataBits - (Strings.BitCount() + 17) : Data.BitCount());
    EXPECT_EQ(Back.Name, In.Name);
  }
}

}  // namespace
}  // namespace qd
