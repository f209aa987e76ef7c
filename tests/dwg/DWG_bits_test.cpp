// The bit codes: every code's edge cases as one table, each read also one
// bit short of its end; skipping, the string stream and the texts.

#include "dwg/DWG_bits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_image.h"
#include "dwg/support/BitWriter.h"
#include "platform/CodePages.h"
#include "platform/Exception.h"

namespace qd {
namespace {

using test::TBitWriter;

std::string Num(double V) {
  char B[40];
  std::snprintf(B, sizeof B, "%.17g", V);
  return B;
}
std::string Hex(uint64_t V) {
  char B[24];
  std::snprintf(B, sizeof B, "%llx", static_cast<unsigned long long>(V));
  return B;
}

struct TBitCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  uint64_t Start;  // bit offset of the read
  std::function<std::string(TdwgCursor&)> Read;
  std::string Expected;
  uint64_t Bits;  // bits the read consumes
};

// The message of the EReadError that F raises ("" when it raises none).
std::string ReadErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EReadError& E) {
    return E.what();
  }
  return "";
}

std::vector<uint8_t> RDBytes(double V) {
  TBitWriter W;
  W.LE(std::bit_cast<uint64_t>(V), 8);
  return W.Bytes;
}

std::vector<TBitCase> BitCases() {
  const double One = 1.0;  // 0x3FF0000000000000
  return {
      {"B", {0x40}, 1, [](TdwgCursor& C) { return std::to_string(ReadB(C)); }, "1", 1},
      {"BB high bit first", {0x80}, 0, [](TdwgCursor& C) { return std::to_string(ReadBB(C)); }, "2", 2},
      {"3B", {0xC0}, 0, [](TdwgCursor& C) { return std::to_string(Read3B(C)); }, "6", 3},
      {"BS prefix 3 is 256", {0xC0}, 0, [](TdwgCursor& C) { return std::to_string(ReadBS(C)); }, "256", 2},
      {"BS prefix 2 is 0", {0x80}, 0, [](TdwgCursor& C) { return std::to_string(ReadBS(C)); }, "0", 2},
      {"BS prefix 0 RS 0xFFFF is -1", TBitWriter().Bits(0, 2).LE(0xFFFF, 2).Bytes, 0,
       [](TdwgCursor& C) { return std::to_string(ReadBS(C)); }, "-1", 18},
      {"BS prefix 1 RC 0xFF is 255", TBitWriter().Bits(1, 2).RC(0xFF).Bytes, 0,
       [](TdwgCursor& C) { return std::to_string(ReadBS(C)); }, "255", 10},
      {"BL prefix 3 is 0", {0xC0}, 0, [](TdwgCursor& C) { return std::to_string(ReadBL(C)); }, "0", 2},
      {"BL prefix 0 RL", TBitWriter().Bits(0, 2).LE(0x12345678, 4).Bytes, 0,
       [](TdwgCursor& C) { return Hex(ReadBL(C)); }, "12345678", 34},
      {"BL prefix 1 RC", TBitWriter().Bits(1, 2).RC(0x80).Bytes, 0, [](TdwgCursor& C) { return Hex(ReadBL(C)); },
       "80", 10},
      {"BLL length 0", {0x00}, 0, [](TdwgCursor& C) { return Hex(ReadBLL(C)); }, "0", 3},
      {"BLL length 2, low byte first", TBitWriter().Bits(2, 3).RC(0x34).RC(0x12).Bytes, 0,
       [](TdwgCursor& C) { return Hex(ReadBLL(C)); }, "1234", 19},
      {"BD prefix 1 is 1.0", {0x40}, 0, [](TdwgCursor& C) { return Num(ReadBD(C)); }, "1", 2},
      {"BD prefix 0 RD", TBitWriter().Bits(0, 2).Raw(RDBytes(-2.5)).Bytes, 0,
       [](TdwgCursor& C) { return Num(ReadBD(C)); }, "-2.5", 66},
      {"RC at bit offset 3", {0x1F, 0xE0}, 3, [](TdwgCursor& C) { return Hex(ReadRC(C)); }, "ff", 8},
      {"RS little-endian, signed", {0x00, 0x80}, 0, [](TdwgCursor& C) { return std::to_string(ReadRS(C)); },
       "-32768", 16},
      {"RL at bit offset 5", TBitWriter().Bits(0, 5).LE(0xCAFEBABE, 4).Bytes, 5,
       [](TdwgCursor& C) { return Hex(ReadRL(C)); }, "cafebabe", 32},
      {"RD NaN reads 0", RDBytes(std::numeric_limits<double>::quiet_NaN()), 0,
       [](TdwgCursor& C) { return Num(ReadRD(C)); }, "0", 64},
      {"RD 1e102 reads 0", RDBytes(1e102), 0, [](TdwgCursor& C) { return Num(ReadRD(C)); }, "0", 64},
      {"RD 1e100 kept", RDBytes(1e100), 0, [](TdwgCursor& C) { return Num(ReadRD(C)); }, Num(1e100), 64},
      {"DD prefix 0 keeps the default", {0x00}, 0,
       [One](TdwgCursor& C) { return Hex(std::bit_cast<uint64_t>(ReadDD(C, One))); }, "3ff0000000000000", 2},
      {"DD prefix 1 patches bytes 0..3", TBitWriter().Bits(1, 2).LE(0x00000001, 4).Bytes, 0,
       [One](TdwgCursor& C) { return Hex(std::bit_cast<uint64_t>(ReadDD(C, One))); }, "3ff0000000000001", 34},
      {"DD prefix 2 patches bytes 4..5 and 0..3", TBitWriter().Bits(2, 2).LE(0x1234, 2).LE(0x5678, 4).Bytes, 0,
       [One](TdwgCursor& C) { return Hex(std::bit_cast<uint64_t>(ReadDD(C, One))); }, "3ff0123400005678", 50},
      {"DD prefix 3 reads an RD", TBitWriter().Bits(3, 2).Raw(RDBytes(7.0)).Bytes, 0,
       [One](TdwgCursor& C) { return Num(ReadDD(C, One)); }, "7", 66},
      {"MC 0x81 0x01", {0x81, 0x01}, 0, [](TdwgCursor& C) { return std::to_string(ReadMC(C)); }, "129", 16},
      {"signed MC 0x81 0x41", {0x81, 0x41}, 0, [](TdwgCursor& C) { return std::to_string(ReadSignedMC(C)); },
       "-129", 16},
      {"MS of two words", {0x01, 0x80, 0x01, 0x00}, 0, [](TdwgCursor& C) { return std::to_string(ReadMS(C)); },
       std::to_string(1 + (1 << 15)), 32},
      {"OT prefix 1 adds 0x1F0", TBitWriter().Bits(1, 2).RC(0x02).Bytes, 0,
       [](TdwgCursor& C) { return Hex(ReadObjectType(C)); }, "1f2", 10},
      {"H code 6 is base + 1, value bytes read", {0x61, 0x55}, 0,
       [](TdwgCursor& C) { return Hex(ReadHandleRef(C, 0x10)); }, "11", 16},
      {"H code 8 is base - 1", {0x80}, 0, [](TdwgCursor& C) { return Hex(ReadHandleRef(C, 0x10)); }, "f", 8},
      {"H code 10 adds", {0xA1, 0x05}, 0, [](TdwgCursor& C) { return Hex(ReadHandleRef(C, 0x10)); }, "15", 16},
      {"H code 12 subtracts", {0xC1, 0x02}, 0, [](TdwgCursor& C) { return Hex(ReadHandleRef(C, 0x10)); }, "e", 16},
      {"H code 5 absolute, big-endian", {0x52, 0x01, 0x2A}, 0,
       [](TdwgCursor& C) {
         uint8_t Code = 0;
         const uint64_t H = ReadHandleRef(C, 0x10, &Code);
         return Hex(H) + "/" + std::to_string(Code);
       },
       "12a/5", 24},
      {"TU", TBitWriter().Bits(1, 2).RC(2).LE('A', 2).LE(0x0160, 2).Bytes, 0,
       [](TdwgCursor& C) { return UTF16ToUTF8(ReadTU(C)); }, "A\xC5\xA0", 42},
      {"TV keeps bytes, drops the final zero", TBitWriter().Bits(1, 2).RC(3).Raw({'a', 'b', 0}).Bytes, 0,
       [](TdwgCursor& C) { return ReadTV8(C); }, "ab", 34},
  };
}

TEST(DWGBits, EveryCodeReadsItsValueAndRaisesOneBitShort) {
  for (const TBitCase& T : BitCases()) {
    SCOPED_TRACE(T.Name);
    TdwgCursor C = MakeCursor(T.Bytes.data(), T.Bytes.size(), T.Start);
    EXPECT_EQ(T.Read(C), T.Expected);
    EXPECT_EQ(C.Pos - T.Start, T.Bits);
    TdwgCursor Short{T.Bytes.data(), T.Start, T.Start + T.Bits - 1};
    // A text's length and a handle's byte count are checked before the
    // bytes they count are read; every other read runs into the end.
    const std::string Name = T.Name;
    std::string Want = "DWG data ends early: ";
    if (Name.starts_with("TU") || Name.starts_with("TV")) Want = "DWG text length ";
    if (Name.starts_with("H ") && T.Bits > 8) Want = "DWG handle byte count ";
    const std::string Message = ReadErrorOf([&] { T.Read(Short); });
    EXPECT_TRUE(Message.starts_with(Want)) << Message;
  }
}

TEST(DWGBits, SkipFieldsPassesWhatTheReadersRead) {
  TBitWriter W;
  W.Bit(1).Bits(2, 2);                  // B, BB
  W.Bits(0, 2).LE(0x1234, 2);           // BS full
  W.Bits(1, 2).RC(9);                   // BL byte
  W.Bits(0, 2).Raw(RDBytes(3.5));       // BD full
  W.Raw(RDBytes(1)).Raw(RDBytes(2));    // 2RD
  W.Bits(1, 2).Bits(2, 2).Bits(0, 2).Raw(RDBytes(4));  // 3BD
  W.LE(7, 2).RC(8).LE(9, 4);           // RS, RC, RL
  W.Bits(1, 2).RC(5).Bits(2, 2).RC(0);  // CMC of R2004: BS, BL, RC
  W.Bits(1, 3).RC(0x44);                // BLL of one byte
  W.Bit(1);                             // the marker after the fields
  const uint8_t Codes[] = {dfB, dfBB, dfBS, dfBL, dfBD, df2RD, df3BD, dfRS, dfRC, dfRL, dfCMC2004, dfBLL};
  TdwgCursor C = MakeCursor(W.Bytes.data(), W.Bytes.size());
  SkipFields(C, Codes, int32_t(sizeof Codes));
  EXPECT_EQ(C.Pos, W.BitCount() - 1);
  EXPECT_EQ(ReadB(C), 1);
  // Skipping a fixed-width run past the end raises too.
  TdwgCursor Short = MakeCursor(W.Bytes.data(), 1);
  const uint8_t Long[] = {dfRL};
  EXPECT_THROW(SkipFields(Short, Long, 1), EReadError);
}

// A data stream of DataBits bits whose last bits hold a string-stream size.
std::vector<uint8_t> StringStreamObject(uint64_t DataBits, uint16_t Size, int32_t HighSize) {
  std::vector<uint8_t> Bytes((DataBits + 7) / 8 + 1, 0);
  auto Put = [&](uint64_t Pos, uint64_t V, unsigned Count) {
    for (unsigned I = 0; I < Count; ++I)
      if ((V >> (Count - 1 - I)) & 1u) Bytes[(Pos + I) / 8] |= uint8_t(0x80u >> ((Pos + I) % 8));
  };
  auto PutRS = [&](uint64_t Pos, uint16_t V) {
    Put(Pos, V & 0xFF, 8);
    Put(Pos + 8, V >> 8, 8);
  };
  Put(DataBits - 1, 1, 1);
  PutRS(DataBits - 17, Size);
  if (HighSize >= 0) PutRS(DataBits - 33, uint16_t(HighSize));
  return Bytes;
}

TEST(DWGBits, StringStreamIsLocatedAndCheckedAgainstTheObject) {
  // The long form: 0x8004 preceded by 0x0001 is 32772 bits.
  const uint64_t D = 32772 + 33 + 100;
  std::vector<uint8_t> Bytes = StringStreamObject(D, 0x8004, 0x0001);
  TdwgCursor Base = MakeCursor(Bytes.data(), Bytes.size());
  TdwgCursor S = LocateStringStream(Base, D);
  EXPECT_EQ(S.End, D - 33);
  EXPECT_EQ(S.End - S.Pos, 32772u);
  // One bit short of the data: the object does not hold it.
  TdwgCursor Short{Bytes.data(), 0, D - 1};
  EXPECT_EQ(ReadErrorOf([&] { LocateStringStream(Short, D); }),
            "DWG data size of 32905 bits does not fit the 32904 bits there");
  EXPECT_EQ(ReadErrorOf([&] { LocateStringStream(Base, 0); }), "DWG data size is 0 bits");

  // Sizes that do not fit the data fail the object instead of wrapping.
  std::vector<uint8_t> Big = StringStreamObject(200, 190, -1);
  EXPECT_EQ(ReadErrorOf([&] { LocateStringStream(MakeCursor(Big.data(), Big.size()), 200); }),
            "DWG string data size of 190 bits does not fit the 183 bits there");
  std::vector<uint8_t> Fits = StringStreamObject(200, 183, -1);
  EXPECT_EQ(LocateStringStream(MakeCursor(Fits.data(), Fits.size()), 200).Pos, 0u);
  const std::vector<uint8_t> Tiny{0xFF, 0xFF};
  EXPECT_EQ(ReadErrorOf([&] { LocateStringStream(MakeCursor(Tiny.data(), Tiny.size()), 16); }),
            "DWG string data size field of 16 bits does not fit the 15 bits there");  // below 17 bits
  std::vector<uint8_t> LongTiny = StringStreamObject(30, 0x8000, -1);
  EXPECT_EQ(ReadErrorOf([&] { LocateStringStream(MakeCursor(LongTiny.data(), LongTiny.size()), 30); }),
            "DWG string data size field of 32 bits does not fit the 29 bits there");

  // No string stream: the last data bit is 0; the cursor is empty there.
  const std::vector<uint8_t> None(4, 0);
  TdwgCursor Empty = LocateStringStream(MakeCursor(None.data(), None.size()), 32);
  EXPECT_EQ(Empty.Pos, 31u);
  EXPECT_THROW(ReadB(Empty), EReadError);
}

// Each kind of failure says what failed: a read past the end, a length or
// count read from the data that the bits left cannot hold.
TEST(DWGBits, FailuresNameWhatFailed) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    uint64_t End;  // bits that may be read
    std::function<void(TdwgCursor&)> Read;
    const char* Message;
  };
  const TCase Cases[] = {
      {"RL with 20 bits left", {0, 0, 0}, 20, [](TdwgCursor& C) { ReadRL(C); },
       "DWG data ends early: 32 bits wanted, 20 left"},
      {"BD's RD after its prefix", {0, 0}, 16, [](TdwgCursor& C) { ReadBD(C); },
       "DWG data ends early: 64 bits wanted, 14 left"},
      {"a cursor moved past its end", {0}, 8,
       [](TdwgCursor& C) {
         C.Pos = 24;
         ReadB(C);
       },
       "DWG data ends early: a read begins 16 bits past the end"},
      {"skipping past the end", {0, 0}, 16, [](TdwgCursor& C) { SkipBits(C, 17); },
       "DWG data ends early: 17 bits wanted, 16 left"},
      {"raw bytes past the end", {0, 0}, 16,
       [](TdwgCursor& C) {
         uint8_t Dest[4];
         ReadRawBytes(C, Dest, 3);
       },
       "DWG data ends early: 24 bits wanted, 16 left"},
      {"moving back before the start", {0}, 8, [](TdwgCursor& C) { BackBits(C, 1); },
       "DWG data position moves before the data's start"},
      {"TV of 50 bytes in 4", TBitWriter().Bits(1, 2).RC(50).Raw({'a', 'b', 'c', 'd'}).Bytes, 42,
       [](TdwgCursor& C) { ReadTV8(C); },
       "DWG text length 50 does not fit the data: at least 8 bits each, 32 bits left"},
      {"TU of 300 units in 2", TBitWriter().Bits(0, 2).LE(300, 2).LE('A', 2).LE('B', 2).Bytes, 50,
       [](TdwgCursor& C) { ReadTU(C); },
       "DWG text length 300 does not fit the data: at least 16 bits each, 32 bits left"},
      {"a handle of 4 bytes with 1", {0x54, 0x12}, 16, [](TdwgCursor& C) { ReadHandleRef(C, 0); },
       "DWG handle byte count 4 does not fit the data: at least 8 bits each, 8 bits left"},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TdwgCursor C{T.Bytes.data(), 0, T.End};
    EXPECT_EQ(ReadErrorOf([&] { T.Read(C); }), T.Message);
  }
  // A count checked before a list is sized.
  const std::vector<uint8_t> Four(4, 0);
  const TdwgCursor C = MakeCursor(Four.data(), Four.size());
  EXPECT_EQ(ReadErrorOf([&] { CheckCountRoom(C, 5, 8, "handle count"); }),
            "DWG handle count 5 does not fit the data: at least 8 bits each, 32 bits left");
  EXPECT_EQ(ReadErrorOf([&] { CheckCountRoom(C, -2, 8, "item count"); }), "DWG item count -2 is negative");
  EXPECT_EQ(ReadErrorOf([&] { CheckCountRoom(C, 4, 8, "handle count"); }), "");
  EXPECT_EQ(ReadErrorOf([&] { CheckCountRoom(C, 1000, 0, "item count"); }), "");
}

TEST(DWGBits, EightBitTextsAreConvertedFromTheDrawingsCodePage) {
  // 0x8A is S with caron in 1250 and in 1252; 0xB9 is a with ogonek in
  // 1250 but superscript one in 1252.
  EXPECT_EQ(DWGTextToUTF8("\x8A\xB9", 1250), "\xC5\xA0\xC4\x85");
  EXPECT_EQ(DWGTextToUTF8("\xB9", 1252), "\xC2\xB9");
  EXPECT_EQ(DWGTextToUTF8("abc", 0), "abc");

  // The text with its own code page index of extended data.
  std::vector<uint8_t> B = TBitWriter().LE(2, 2).RC(28).Raw({0xB9, 0}).Bytes;
  TdwgCursor C = MakeCursor(B.data(), B.size());
  uint8_t Index = 0;
  EXPECT_EQ(ReadTVWithCodePage(C, Index), "\xB9");
  EXPECT_EQ(Index, 28);
}

// The object reader of an R2007 drawing: texts and handles come from their
// own streams; before R2007 from the data stream in the drawing's code page.
TEST(DWGObject, TextsAndHandlesComeFromTheirStreams) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  Doc->SetCodePage(1250);
  TdwgReader Reader(Doc.Get(), nullptr);

  // Data: 20 bits of fields, then the strings (TU "Z"), the size field
  // and the flag; the handle stream follows the data.
  TBitWriter W;
  W.Bits(0x5, 20);
  W.Bits(1, 2).RC(1).LE('Z', 2);  // 26 bits of strings
  W.LE(26, 2).Bit(1);             // size and flag
  const uint64_t DataBits = W.BitCount();
  W.RC(0x81).RC(0x07);  // handle code 8: the object's handle minus one
  TdwgCursor Data = MakeCursor(W.Bytes.data(), W.Bytes.size());

  Reader.Version = acR2007;
  TdwgObject Object(&Reader);
  Object.Handle = 0x40;
  Object.SetStreams(Data, DataBits);
  std::string S;
  Object.ReadText(Data, S);
  EXPECT_EQ(S, "Z");
  EXPECT_EQ(Object.ReadHandle(Data), 0x3Fu);
  EXPECT_EQ(Data.Pos, 0u);  // the data cursor did not move

  // R2000: the 8-bit form from the data cursor, in code page 1250.
  Reader.Version = acR2000;
  const std::vector<uint8_t> V = TBitWriter().Bits(1, 2).RC(1).RC(0xB9).Bytes;
  TdwgObject Old(&Reader);
  TdwgCursor C = MakeCursor(V.data(), V.size());
  Old.ReadText(C, S);
  EXPECT_EQ(S, "\xC4\x85");
}

TEST(DWGObject, ColoursByRelease) {
  TdwgReader Reader(nullptr, nullptr);
  TdwgObject Object(&Reader);
  TqdColorCAD Color{};
  struct TCase {
    const char* Name;
    TqdDWGVersion Version;
    std::vector<uint8_t> Bytes;
    uint8_t Kind;
    int32_t Value;
  };
  const std::vector<TCase> Cases{
      {"R2000 index", acR2000, TBitWriter().Bits(1, 2).RC(5).Bytes, 0, 5},
      {"R2000 above 4095 stays an index", acR2000, TBitWriter().Bits(0, 2).LE(0x1001, 2).Bytes, 0, 0x1001},
      {"R2004 flag form 0xC000 is index 0", acR2004, TBitWriter().Bits(0, 2).LE(0xC000, 2).Bytes, 0, 0},
      {"R2004 flag form RGB", acR2004,
       TBitWriter().Bits(0, 2).LE(0x8000, 2).Bits(0, 2).LE(0x00112233, 4).Bytes, 1, 0x332211},
      {"R2004 book form 0xC2 is RGB", acR2004,
       TBitWriter().Bits(2, 2).Bits(0, 2).LE(0xC2A0B0C0, 4).RC(0).Bytes, 1, 0xC0B0A0},
      {"R2004 book form 0xC0 is by layer", acR2004,
       TBitWriter().Bits(2, 2).Bits(0, 2).LE(0xC0000001, 4).RC(0).Bytes, 0, 256},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    Reader.Version = T.Version;
    TdwgCursor C = MakeCursor(T.Bytes.data(), T.Bytes.size());
    Object.ReadColor(C, Color);
    EXPECT_EQ(Color.Active, T.Kind);
    EXPECT_EQ(Color.Color, T.Value);
  }
}

TEST(DWGObject, LineWeightCodes) {
  EXPECT_DOUBLE_EQ(LineWeightByCode(9), 0.35);
  EXPECT_DOUBLE_EQ(LineWeightByCode(7), 0.25);
  EXPECT_DOUBLE_EQ(LineWeightByCode(24), -1.0);
  EXPECT_DOUBLE_EQ(LineWeightByCode(0x1D), -1.0);
  EXPECT_DOUBLE_EQ(LineWeightByCode(30), -2.0);
  EXPECT_DOUBLE_EQ(LineWeightByCode(31), -3.0);
  EXPECT_DOUBLE_EQ(LineWeightByCode(40), -1.0);
}

}  // namespace
}  // namespace qd
