// The DWG writer's bit buffer: the exact bits each code takes in its
// shortest form, read back through the reader's cursor routines, and the
// patches, CRC and reuse the writer relies on.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dwg/DWG_bits.h"
#include "dwg/DWG_bitwriter.h"
#include "dwg/support/DwgBitWriter.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {
namespace {

// Builds upper-case hex with a space after each byte, so {0x7F, 0xC0} gives "7F C0 " and a failed
// byte comparison prints both buffers in a readable form.
std::string Hex(const std::vector<uint8_t>& B) {
  std::string S;
  char T[4];
  for (uint8_t V : B) {
    // Each call writes two hex digits, a space and the terminating NUL, which is why T holds
    // exactly 4 chars.
    std::snprintf(T, sizeof T, "%02X ", V);
    S += T;
  }
  return S;
}

// Returns Base with its in-memory bytes First through Last, inclusive, XORed with Xor. The result
// differs from a default in chosen bytes only, which is what the DD cases need to reach each of
// its patch forms.
double WithBytes(double Base, int First, int Last, uint8_t Xor) {
  uint8_t B[8];
  std::memcpy(B, &Base, 8);
  for (int I = First; I <= Last; ++I) B[I] ^= Xor;
  double R;
  std::memcpy(&R, B, 8);
  return R;
}

// One code: what writes it, the bits it must take, the bytes it must give
// (empty: not checked) and the read that must give the value back.
struct TCodeCase {
  const char* Name;
  std::function<void(TqdDWGBits&)> Write;
  // The size in bits of the code alone, written at bit 0 of an empty buffer; 0 skips the size
  // check.
  uint64_t Bits;
  std::vector<uint8_t> Bytes;
  // Null for a code checked only by size and bytes; the loop then skips the read-back part.
  std::function<void(TdwgCursor&)> ReadBack;
};

// The expected sizes and bytes give each code's prefix. BS 0 is 0x80 (bits 10), BS 256 is 0xC0
// (bits 11), BS 255 is bits 01 plus one byte (10 bits), and BS -1 is bits 00 plus a 16-bit word
// (18 bits).
TEST(DWGWriterBits, EveryCodeTakesItsShortestFormAndReadsBack) {
  const double Def = 12.345678;
  // Only bytes 0-3 differ from Def, so the DD takes 2 prefix bits and 32 patch bits, 34 in all.
  const double Off4 = WithBytes(Def, 0, 3, 0x5A);
  // Only bytes 4-5 differ, so the DD carries 2 prefix bits and six bytes, 2 + 48 = 50 bits.
  const double Off45 = WithBytes(Def, 4, 5, 0x11);
  // Byte 6 differs, so no partial form fits and the DD takes 2 bits plus the whole 64-bit double,
  // 66 bits.
  const double Off67 = WithBytes(Def, 6, 6, 0x01);
  // More worked sizes. BD 1 is bits 01 alone, BD 0.5 is 2 + 64 bits, and a BT within 1e-13 of zero
  // is one bit. BE {1, 0, 0} is 1 + 3 x 2 bits. MC 129 is 0x81 (low 7 bits plus the continuation
  // bit) then 0x01. Signed MC -129 ends in 0x41 with the 0x40 sign bit, and 64 needs a second byte
  // to keep that bit clear. Handle 0x1A2B is code 5 with count 2 in 0x52, then the high byte
  // first. The 1252 text is a 10-bit BS length plus four bytes.
  const std::vector<TCodeCase> Cases = {
      {"BS 0", [](TqdDWGBits& W) { W.WriteBS(0); }, 2, {0x80}, [](TdwgCursor& C) { EXPECT_EQ(ReadBS(C), 0); }},
      {"BS 256", [](TqdDWGBits& W) { W.WriteBS(256); }, 2, {0xC0}, [](TdwgCursor& C) { EXPECT_EQ(ReadBS(C), 256); }},
      {"BS 255", [](TqdDWGBits& W) { W.WriteBS(255); }, 10, {0x7F, 0xC0},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBS(C), 255); }},
      {"BS -1", [](TqdDWGBits& W) { W.WriteBS(-1); }, 18, {0x3F, 0xFF, 0xC0},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBS(C), -1); }},
      {"BS 65535", [](TqdDWGBits& W) { W.WriteBS(65535); }, 18, {},
       [](TdwgCursor& C) { EXPECT_EQ(uint16_t(ReadBS(C)), 65535); }},
      {"BL 256", [](TqdDWGBits& W) { W.WriteBL(256); }, 34, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBL(C), 256u); }},
      {"BL 0", [](TqdDWGBits& W) { W.WriteBL(0); }, 2, {}, [](TdwgCursor& C) { EXPECT_EQ(ReadBL(C), 0u); }},
      {"BD 1", [](TqdDWGBits& W) { W.WriteBD(1.0); }, 2, {0x40}, [](TdwgCursor& C) { EXPECT_EQ(ReadBD(C), 1.0); }},
      {"BD 0.5", [](TqdDWGBits& W) { W.WriteBD(0.5); }, 66, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBD(C), 0.5); }},
      {"DD default", [Def](TqdDWGBits& W) { W.WriteDD(Def, Def); }, 2, {0x00},
       [Def](TdwgCursor& C) { EXPECT_EQ(ReadDD(C, Def), Def); }},
      {"DD 1e-12 off", [](TqdDWGBits& W) { W.WriteDD(1.0, 1.0 + 1e-12); }, 2, {0x00},
       [](TdwgCursor& C) { EXPECT_EQ(ReadDD(C, 1.0 + 1e-12), 1.0 + 1e-12); }},
      {"DD bytes 0-3", [=](TqdDWGBits& W) { W.WriteDD(Off4, Def); }, 34, {},
       [=](TdwgCursor& C) { EXPECT_EQ(std::bit_cast<uint64_t>(ReadDD(C, Def)), std::bit_cast<uint64_t>(Off4)); }},
      {"DD bytes 4-5", [=](TqdDWGBits& W) { W.WriteDD(Off45, Def); }, 50, {},
       [=](TdwgCursor& C) { EXPECT_EQ(std::bit_cast<uint64_t>(ReadDD(C, Def)), std::bit_cast<uint64_t>(Off45)); }},
      {"DD bytes 6-7", [=](TqdDWGBits& W) { W.WriteDD(Off67, Def); }, 66, {},
       [=](TdwgCursor& C) { EXPECT_EQ(std::bit_cast<uint64_t>(ReadDD(C, Def)), std::bit_cast<uint64_t>(Off67)); }},
      {"BT 0", [](TqdDWGBits& W) { W.WriteBT(1e-13); }, 1, {}, [](TdwgCursor& C) { EXPECT_EQ(ReadBT(C, acR2000), 0.0); }},
      {"BT 2", [](TqdDWGBits& W) { W.WriteBT(2.0); }, 67, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBT(C, acR2000), 2.0); }},
      {"BE default", [](TqdDWGBits& W) { W.WriteBE(TFPoint{0, 0, 1}); }, 1, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBE(C, acR2000).Z, 1.0); }},
      {"BE other", [](TqdDWGBits& W) { W.WriteBE(TFPoint{1, 0, 0}); }, 7, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadBE(C, acR2000).X, 1.0); }},
      {"MC 129", [](TqdDWGBits& W) { W.WriteMC(129); }, 16, {0x81, 0x01},
       [](TdwgCursor& C) { EXPECT_EQ(ReadMC(C), 129u); }},
      {"signed MC -129", [](TqdDWGBits& W) { W.WriteSignedMC(-129); }, 16, {0x81, 0x41},
       [](TdwgCursor& C) { EXPECT_EQ(ReadSignedMC(C), -129); }},
      {"signed MC 0", [](TqdDWGBits& W) { W.WriteSignedMC(0); }, 40, {0x80, 0x80, 0x80, 0x80, 0x00},
       [](TdwgCursor& C) { EXPECT_EQ(ReadSignedMC(C), 0); }},
      {"signed MC 64", [](TqdDWGBits& W) { W.WriteSignedMC(64); }, 16, {0xC0, 0x00},
       [](TdwgCursor& C) { EXPECT_EQ(ReadSignedMC(C), 64); }},
      {"MS 40000", [](TqdDWGBits& W) { W.WriteMS(40000); }, 32, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadMS(C), 40000u); }},
      {"H 0", [](TqdDWGBits& W) { W.WriteHandleRef(3, 0); }, 8, {0x30},
       [](TdwgCursor& C) { EXPECT_EQ(ReadHandleRef(C, 0), 0u); }},
      {"H 1A2B", [](TqdDWGBits& W) { W.WriteHandleRef(5, 0x1A2B); }, 24, {0x52, 0x1A, 0x2B},
       [](TdwgCursor& C) { EXPECT_EQ(ReadHandleRef(C, 0), 0x1A2Bu); }},
      {"H 2^40", [](TqdDWGBits& W) { W.WriteHandleRef(5, uint64_t(1) << 40); }, 56, {0x56, 1, 0, 0, 0, 0, 0},
       [](TdwgCursor& C) { EXPECT_EQ(ReadHandleRef(C, 0), uint64_t(1) << 40); }},
      {"text 1252", [](TqdDWGBits& W) { W.WriteText("caf\xC3\xA9", 1252); }, 42, {},
       [](TdwgCursor& C) { EXPECT_EQ(DWGTextToUTF8(ReadTV8(C), 1252), "caf\xC3\xA9"); }},
      {"text 1250 escaped", [](TqdDWGBits& W) { W.WriteText("\xC5\xA1\xE2\x82\xAC\xE6\x97\xA5", 1250); }, 0, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadTV8(C), "\x9A\x80\\U+65E5"); }},
      {"empty text with zero", [](TqdDWGBits& W) { W.WriteText("", 1252, true); }, 2, {0x80},
       [](TdwgCursor& C) { EXPECT_EQ(ReadTV8(C), ""); }},
      {"text with zero", [](TqdDWGBits& W) { W.WriteText("ab", 1252, true); }, 34, {},
       [](TdwgCursor& C) { EXPECT_EQ(ReadTV8(C), "ab"); }},
      {"split handle 0", [](TqdDWGBits& W) { W.WriteHandleRefSplit(7, 0); }, 16, {0x00, 0x07}, nullptr},
  };
  // Each case writes twice: into W between a leading bit and a trailing BB for the read-back, and
  // into Aligned at offset 0 for the size and byte checks.
  for (const TCodeCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TqdDWGBits W;
    W.WriteB(true);  // every code also at an odd bit offset
    T.Write(W);
    // The trailing BB 3 is read back after the code, so a read that takes too many or too few bits
    // fails there.
    W.WriteBB(3);
    TqdDWGBits Aligned;
    T.Write(Aligned);
    if (T.Bits != 0) {
      EXPECT_EQ(Aligned.GetSizeBits(), T.Bits);
    }
    if (!T.Bytes.empty()) {
      EXPECT_EQ(Hex(Aligned.Bytes()), Hex(T.Bytes));
    }
    if (!T.ReadBack) continue;
    // The cursor covers W's bytes; any padding bits of the last byte lie past the BB and are never
    // read.
    TdwgCursor C = W.Cursor();
    EXPECT_EQ(ReadB(C), 1);
    T.ReadBack(C);
    EXPECT_EQ(ReadBB(C), 3);
    // Pos must reach End exactly: the leading bit, the code and the BB fill every byte W reports
    // with at most a partial last byte.
    EXPECT_EQ(C.Pos, C.End);
  }
}

TEST(DWGWriterBits, PatchesKeepCursorAndSizeAndTheCRCPadsToAByte) {
  TqdDWGBits W;
  // Five bytes of content: a 32-bit word of ones, then the three bits 101, leaving the write
  // position mid-byte at bit 35.
  W.WriteRL(0xFFFFFFFF);
  W.WriteBits(5, 3);
  const uint64_t At = W.BitPosition(), Size = W.GetSizeBits();
  // The patch rewrites bits 0-31 in place; the position and size checks that follow prove it
  // neither moves the cursor nor grows the buffer.
  W.PatchRL(0, 0x01020304);
  EXPECT_EQ(W.BitPosition(), At);
  EXPECT_EQ(W.GetSizeBits(), Size);
  TdwgCursor C = W.Cursor();
  EXPECT_EQ(ReadRL(C), 0x01020304u);
  // The three bits after the patched word still read 5, so the patch touched nothing past bit 31.
  EXPECT_EQ(Read3B(C), 5);

  // WriteCRC first pads to a byte boundary, takes the CRC over the 5 content bytes from seed
  // 0xC0C1, then appends it.
  const uint16_t CRC = W.WriteCRC(0xC0C1);
  EXPECT_EQ(W.ByteSize(), 7u);  // 4 bytes, 3 bits padded by 5 zero bits, the RS
  // The fifth byte is the bits 101 followed by five zero pad bits, 1010 0000 = 0xA0.
  EXPECT_EQ(W.Data()[4], 0xA0);
  EXPECT_EQ(CRC, UpdateCRC16(W.Data(), 0xC0C1, 5));
  // The stored CRC is low byte first: byte 5 is the low half and byte 6 the high half.
  EXPECT_EQ(W.Data()[5] | (W.Data()[6] << 8), CRC);
}

TEST(DWGWriterBits, AReusedBufferLeavesNoOldBitsBehind) {
  TqdDWGBits W;
  // Fills 600 bytes with ones, so any byte that Reset left uncleared would show up as set bits in
  // the writes below.
  W.WriteRCRepeat(0xFF, 600);
  W.Reset();
  W.WriteB(true);
  W.WriteBB(0);
  EXPECT_EQ(W.ByteSize(), 1u);
  // One set bit, then BB 0 as two zero bits, must give 1000 0000, with no leftover ones from the
  // 0xFF run.
  EXPECT_EQ(W.Data()[0], 0x80);
  W.Reset();
  W.WriteBytes("\x01\x02", 2);
  W.WriteB(false);
  // The false bit starts a third byte that must be all zeros, not the old 0xFF.
  EXPECT_EQ(Hex(W.Bytes()), "01 02 00 ");
}

// The bit at I of Bytes := the bit of V (Count bits, the highest first).
void SetBits(std::vector<uint8_t>& Bytes, uint64_t At, uint64_t V, unsigned Count) {
  // Bits are numbered from the top of each byte (P % 8 == 0 is 0x80), matching the writer's order;
  // each bit is set or cleared, so earlier content is overwritten and not merged.
  for (unsigned I = 0; I < Count; ++I) {
    const uint64_t P = At + I;
    const uint8_t Mask = uint8_t(0x80u >> (P % 8));
    if ((V >> (Count - 1 - I)) & 1u)
      Bytes[P / 8] |= Mask;
    else
      Bytes[P / 8] &= uint8_t(~Mask);
  }
}

// Long random runs of codes through the buffer and through the test
// support's bit-at-a-time writer give the same bits: word writes across
// byte and growth boundaries, the byte-aligned and unaligned byte runs,
// patches inside the content, reuse after Reset, copies and moves.
TEST(DWGWriterBits, RandomRunsEqualABitAtATimeWriter) {
  // A fixed seed keeps every run the same, so a failing round and op number can be replayed.
  std::mt19937_64 Rng(20261215);
  const double Doubles[] = {0.0, 1.0, -0.0, 0.5, -2.75, 1e300, 3.0e-310, 12345.678};
  TqdDWGBits W;
  for (int Round = 0; Round < 12; ++Round) {
    W.Reset();
    test::TdwgBitWriter R;
    std::vector<std::pair<uint64_t, uint32_t>> Patches;
    // Rounds 0-5 are short, 40 to 75 ops; rounds 6-11 run 6000 ops to cross the buffer's growth
    // boundaries.
    const int Ops = Round < 6 ? 40 + Round * 7 : 6000;
    for (int Op = 0; Op < Ops; ++Op) {
      const uint64_t V = Rng();
      switch (Rng() % 11) {
        case 0: {
          // N ranges over 0..64, so empty writes and full 64-bit words are both covered.
          const unsigned N = unsigned(Rng() % 65);
          W.WriteBits(V, N);
          // The reference writer gets V masked to N bits; N == 64 is taken apart because shifting
          // a 64-bit 1 by 64 is undefined.
          R.Bits(N == 64 ? V : V & ((uint64_t(1) << N) - 1), N);
          break;
        }
        case 1: W.WriteRS(int16_t(V)); R.RS(int16_t(V)); break;
        case 2: W.WriteRL(uint32_t(V)); R.RL(uint32_t(V)); break;
        case 3: {
          // A third of the doubles come from the table (V % 8 indexes its 8 entries), including
          // -0.0 and a subnormal. The rest are V >> 2 reinterpreted, a positive double with the
          // top exponent bit clear.
          const double D = V % 3 == 0 ? Doubles[V % 8] : std::bit_cast<double>(V >> 2);
          W.WriteRD(D);
          R.RD(D);
          W.WriteBD(D);
          R.BD(D);
          break;
        }
        case 4: {
          // A quarter of the values are 0..299 so the short BS forms (0, 256, one byte) occur
          // often; the rest are any 16-bit value.
          const int16_t S = int16_t(V % 4 == 0 ? int64_t(V % 300) : int64_t(int16_t(V)));
          W.WriteBS(S);
          R.BS(S);
          break;
        }
        case 5: {
          // A quarter are 0..299 for the short BL forms; the rest take V's high 32 bits.
          const uint32_t L = uint32_t(V % 4 == 0 ? V % 300 : V >> 32);
          W.WriteBL(L);
          R.BL(L);
          break;
        }
        case 6: {
          // Shifts by 0, 8, ..., 56 bits (8 * 8 % 64 wraps to 0), so handles of every byte length
          // from 0 to 8 occur; the code is V's low 4 bits.
          const uint64_t H = V >> (8 * (Rng() % 9) % 64);
          W.WriteHandleRef(uint8_t(V % 16), H);
          R.H(uint8_t(V % 16), H);
          break;
        }
        case 7: {
          uint8_t Run[40];
          // Runs of 0..39 bytes; half start after PadToByte so both the aligned and the unaligned
          // byte-copy paths run.
          const std::size_t N = std::size_t(Rng() % sizeof Run);
          for (std::size_t I = 0; I < N; ++I) Run[I] = uint8_t(Rng());
          if (V % 2 == 0) {
            W.PadToByte();
            R.Align();
          }
          W.WriteBytes(Run, N);
          for (std::size_t I = 0; I < N; ++I) R.RC(Run[I]);
          break;
        }
        case 8: W.WriteMC(V >> (V % 64)); R.MC(V >> (V % 64)); break;
        case 9: W.WriteB(V & 1u); R.B(V & 1u); break;
        // Rng() % 11 == 10: a zero RL is reserved now and patched after all ops, as a size written
        // ahead of its content would be.
        default:
          // A place for a size, patched later.
          Patches.emplace_back(W.BitPosition(), uint32_t(V));
          W.WriteRL(0);
          R.RL(0);
          break;
      }
      // Sizes are compared after every op, so the first op that writes a wrong bit count is named
      // by round and op.
      ASSERT_EQ(W.GetSizeBits(), R.BitCount()) << Round << " " << Op;
    }
    for (const auto& [At, Value] : Patches) {
      W.PatchRL(At, Value);
      // The reference gets the patch as four bytes, low byte first, each written over its 8 bits
      // at At + 8 * I.
      for (int I = 0; I < 4; ++I) SetBits(R.Bytes, At + 8u * I, uint8_t(Value >> (8 * I)), 8);
    }
    // Patching must leave the write position at the end of the content.
    ASSERT_EQ(W.BitPosition(), R.BitCount());
    ASSERT_EQ(W.Bytes(), R.Bytes) << "round " << Round;
    // The copy, the move construction and the move assignment back into W must each keep the exact
    // bits; the next round then reuses the moved-into W through Reset.
    const TqdDWGBits Copy(W);
    EXPECT_EQ(Copy.Bytes(), R.Bytes);
    TqdDWGBits Moved(std::move(W));
    EXPECT_EQ(Moved.Bytes(), R.Bytes);
    W = std::move(Moved);
    EXPECT_EQ(W.GetSizeBits(), R.BitCount());
  }
}

}  // namespace
}  // namespace qd
