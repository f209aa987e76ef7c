// The bit codes of DWG sections (see DWG_bits.h).

#include "dwg/DWG_bits.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/Exception.h"

namespace qd {

namespace {

using ULL = unsigned long long;

// A read of Bits bits at C that passes the end.
[[noreturn]] void RaiseEndsEarly(const TdwgCursor& C, uint64_t Bits) {
  char Text[120];
  // When the cursor already lies beyond End, End - Pos would wrap, so the message says how far
  // past the end the read begins instead of how many bits are left.
  if (C.Pos > C.End)
    std::snprintf(Text, sizeof Text, "DWG data ends early: a read begins %llu bits past the end", ULL(C.Pos - C.End));
  else
    std::snprintf(Text, sizeof Text, "DWG data ends early: %llu bits wanted, %llu left", ULL(Bits),
                  ULL(C.End - C.Pos));
  throw EReadError(Text);
}

// N (1..64) bits at bit Pos of Data, the first bit the most significant.
// The caller has checked the room.
uint64_t PeekBits(const uint8_t* Data, uint64_t Pos, unsigned N) noexcept {
  uint64_t V = 0;
  while (N > 0) {
    // Each pass takes the bits left in the current byte, or fewer, most significant first. For Pos
    // 5 and N 6, it first takes the low three bits of byte 0 (Avail 3, shift 0). It then takes the
    // top three bits of byte 1 (Avail 8, Byte >> 5).
    const unsigned Offset = unsigned(Pos & 7);
    const unsigned Avail = 8 - Offset;
    const unsigned Take = Avail < N ? Avail : N;
    const unsigned Byte = Data[Pos >> 3];
    const unsigned Bits = (Byte >> (Avail - Take)) & ((1u << Take) - 1u);
    V = (V << Take) | Bits;
    Pos += Take;
    N -= Take;
  }
  return V;
}

uint64_t TakeBits(TdwgCursor& C, unsigned N) {
  // Room is checked before peeking, so PeekBits never reads past End, and the cursor moves only
  // when the read succeeds.
  CheckRoom(C, N);
  const uint64_t V = PeekBits(C.Data, C.Pos, N);
  C.Pos += N;
  return V;
}

// N little-endian bytes (N <= 8) as an unsigned value.
uint64_t TakeLittleEndian(TdwgCursor& C, unsigned N) {
  CheckRoom(C, uint64_t(N) * 8);
  uint64_t V = 0;
  for (unsigned I = 0; I < N; ++I) V |= PeekBits(C.Data, C.Pos + uint64_t(I) * 8, 8) << (8 * I);
  C.Pos += uint64_t(N) * 8;
  return V;
}

}  // namespace

void CheckRoom(const TdwgCursor& C, uint64_t Bits) {
  // The Pos > End test comes first, so End - Pos is only computed when it cannot wrap.
  if (C.Pos > C.End || C.End - C.Pos < Bits) RaiseEndsEarly(C, Bits);
}

void RaiseSizeDoesNotFit(const char* What, uint64_t Bits, uint64_t Room) {
  char Text[140];
  std::snprintf(Text, sizeof Text, "DWG %s of %llu bits does not fit the %llu bits there", What, ULL(Bits), ULL(Room));
  throw EReadError(Text);
}

void RaiseCountDoesNotFit(const TdwgCursor& C, int64_t Count, uint64_t BitsEach, const char* What) {
  const uint64_t Left = CursorBitsLeft(C);
  char Text[160];
  if (Count < 0)
    std::snprintf(Text, sizeof Text, "DWG %s %lld is negative", What, static_cast<long long>(Count));
  else
    std::snprintf(Text, sizeof Text, "DWG %s %llu does not fit the data: at least %llu bits each, %llu bits left",
                  What, ULL(Count), ULL(BitsEach), ULL(Left));
  throw EReadError(Text);
}

bool CursorHasMore(const TdwgCursor& C, uint64_t Bound, uint64_t N) noexcept {
  // Both in the same 4-GiB window of bits, the cursor before the bound.
  if ((C.Pos >> 32) != (Bound >> 32) || C.Pos >= Bound) return false;
  // The difference must be strictly greater than N: with Pos 100, Bound 116 and N 16 the result is
  // false.
  return Bound - C.Pos > N;
}

void SkipBits(TdwgCursor& C, uint64_t N) {
  CheckRoom(C, N);
  C.Pos += N;
}

void BackBits(TdwgCursor& C, uint64_t N) {
  // This keeps the unsigned subtraction from wrapping below bit 0.
  if (N > C.Pos) throw EReadError("DWG data position moves before the data's start");
  C.Pos -= N;
}

// ---------------------------------------------------------------- fixed-width codes

uint8_t ReadB(TdwgCursor& C) { return uint8_t(TakeBits(C, 1)); }
uint8_t ReadBB(TdwgCursor& C) { return uint8_t(TakeBits(C, 2)); }
uint8_t Read3B(TdwgCursor& C) { return uint8_t(TakeBits(C, 3)); }
uint8_t ReadRC(TdwgCursor& C) { return uint8_t(TakeBits(C, 8)); }
// The 16 unsigned bits are reinterpreted as signed, so 0xFFFF reads as -1.
int16_t ReadRS(TdwgCursor& C) { return int16_t(uint16_t(TakeLittleEndian(C, 2))); }
uint32_t ReadRL(TdwgCursor& C) { return uint32_t(TakeLittleEndian(C, 4)); }

double CleanDWGDouble(double V) noexcept {
  // Infinities also exceed 1e101 and become 0.0.
  if (std::isnan(V) || std::fabs(V) > 1e101) return 0.0;
  return V;
}

double ReadRD(TdwgCursor& C) { return CleanDWGDouble(std::bit_cast<double>(TakeLittleEndian(C, 8))); }

void ReadRawBytes(TdwgCursor& C, void* Dest, uint64_t N) {
  if (N == 0) return;
  // Room is compared in whole bytes so that N * 8 cannot overflow here. The bit count shown in the
  // message is capped at UINT64_MAX when N * 8 would overflow.
  if (N > CursorBitsLeft(C) / 8) RaiseEndsEarly(C, N > (UINT64_MAX >> 3) ? UINT64_MAX : N * 8);
  auto* D = static_cast<uint8_t*>(Dest);
  // On a byte boundary the bytes are copied in one step; otherwise each byte is assembled from two
  // neighbouring bytes through PeekBits.
  if ((C.Pos & 7) == 0) {
    std::memcpy(D, C.Data + (C.Pos >> 3), N);
  } else {
    for (uint64_t I = 0; I < N; ++I) D[I] = uint8_t(PeekBits(C.Data, C.Pos + I * 8, 8));
  }
  C.Pos += N * 8;
}

// ---------------------------------------------------------------- compressed codes

int16_t ReadBS(TdwgCursor& C) {
  switch (ReadBB(C)) {
    case dwgPrefixFull: return ReadRS(C);
    // RC is unsigned, so the byte form gives only 0..255.
    case dwgPrefixByte: return int16_t(ReadRC(C));
    case dwgPrefixZero: return 0;
    default: return 256;
  }
}

uint32_t ReadBL(TdwgCursor& C) {
  switch (ReadBB(C)) {
    case dwgPrefixFull: return ReadRL(C);
    case dwgPrefixByte: return ReadRC(C);
    default: return 0;
  }
}

uint64_t ReadBLL(TdwgCursor& C) {
  const unsigned N = Read3B(C);
  // N is at most 7, so at most 56 bits are read; an N of 0 gives 0 after the three count bits.
  return TakeLittleEndian(C, N);
}

double ReadBD(TdwgCursor& C) {
  switch (ReadBB(C)) {
    // Only the full form reads data; the other prefixes give constants without reading more bits.
    case dwgPrefixFull: return ReadRD(C);
    case dwgPrefixByte: return 1.0;
    default: return 0.0;
  }
}

double ReadDD(TdwgCursor& C, double Default) {
  const uint8_t Prefix = ReadBB(C);
  if (Prefix == dwgPrefixOther) return ReadRD(C);
  // The bit pattern of Default is patched, not replaced. Prefix 2 reads an RS into bits 32..47 and
  // then an RL into bits 0..31, while prefix 1 reads only the RL. Bits 48..63, the sign and the
  // high exponent, always stay those of Default.
  uint64_t Bits = std::bit_cast<uint64_t>(Default);
  if (Prefix == dwgPrefixZero) {
    const uint64_t Middle = uint16_t(ReadRS(C));
    Bits = (Bits & ~(uint64_t(0xFFFF) << 32)) | (Middle << 32);
  }
  // This step is reached for prefixes 1 and 2, and both end with the RL of the low four bytes.
  if (Prefix != dwgPrefixFull) Bits = (Bits & ~uint64_t(0xFFFFFFFF)) | ReadRL(C);
  return CleanDWGDouble(std::bit_cast<double>(Bits));
}

namespace {
// A point of two or three values of one code.
template <double (*ReadValue)(TdwgCursor&)>
TFPoint ReadPoint(TdwgCursor& C, bool HasZ, double Z = 0.0) {
  TFPoint P;
  P.X = ReadValue(C);
  P.Y = ReadValue(C);
  // The values are read in the order X, Y, Z; without a stored Z, the Z argument fills in.
  P.Z = HasZ ? ReadValue(C) : Z;
  return P;
}
}  // namespace

TFPoint Read2RD(TdwgCursor& C, double Z) { return ReadPoint<ReadRD>(C, false, Z); }
TFPoint Read3RD(TdwgCursor& C) { return ReadPoint<ReadRD>(C, true); }
TFPoint Read2BD(TdwgCursor& C) { return ReadPoint<ReadBD>(C, false); }
TFPoint Read3BD(TdwgCursor& C) { return ReadPoint<ReadBD>(C, true); }

double ReadBT(TdwgCursor& C, TqdDWGVersion Version) {
  // From R2000 on, a set bit stands for a thickness of 0.0 and costs only that one bit.
  if (Version >= acR2000 && ReadB(C) != 0) return 0.0;
  return ReadBD(C);
}

TFPoint ReadBE(TdwgCursor& C, TqdDWGVersion Version) {
  // The short form gives the Z axis as the extrusion.
  if (Version >= acR2000 && ReadB(C) != 0) return TFPoint{0.0, 0.0, 1.0};
  return Read3BD(C);
}

uint64_t ReadMC(TdwgCursor& C) {
  uint64_t V = 0;
  unsigned Shift = 0;
  for (;;) {
    const uint8_t B = ReadRC(C);
    // Groups beyond bit 63 are still read, so the cursor passes them. For example, the bytes 0x96
    // 0x01 give 0x16 | (1 << 7) = 150.
    if (Shift < 64) V |= uint64_t(B & 0x7F) << Shift;
    Shift += 7;
    if ((B & 0x80) == 0) return V;
  }
}

int32_t ReadSignedMC(TdwgCursor& C) {
  uint32_t V = 0;
  unsigned Shift = 0;
  for (;;) {
    const uint8_t B = ReadRC(C);
    if ((B & 0x80) != 0) {
      if (Shift < 32) V |= uint32_t(B & 0x7F) << Shift;
      Shift += 7;
      continue;
    }
    // The last byte adds only six bits, and its bit 0x40 is the sign. The single byte 0x41 gives
    // -1, and 0x05 gives 5.
    if (Shift < 32) V |= uint32_t(B & 0x3F) << Shift;
    // The magnitude negated in 32 bits (unsigned, so it wraps).
    return int32_t((B & 0x40) != 0 ? 0u - V : V);
  }
}

uint32_t ReadMS(TdwgCursor& C) {
  uint32_t V = 0;
  for (unsigned Word = 0;; ++Word) {
    const uint16_t W = uint16_t(ReadRS(C));
    // The words 0x8001 then 0x0002 give 1 | (2 << 15) = 65537. The third word, at shift 30, keeps
    // only two of its fifteen bits.
    if (Word < 3) V |= uint32_t(W & 0x7FFF) << (15 * Word);
    if ((W & 0x8000) == 0) return V;
  }
}

uint16_t ReadObjectType(TdwgCursor& C) {
  switch (ReadBB(C)) {
    case 0: return ReadRC(C);
    // Prefix 1 covers types 0x1F0..0x2EF in one byte.
    case 1: return uint16_t(ReadRC(C) + 0x1F0);
    default: return uint16_t(ReadRS(C));
  }
}

uint64_t ReadHandleRef(TdwgCursor& C, uint64_t Base, uint8_t* Code) {
  const uint8_t Head = ReadRC(C);
  const unsigned N = Head & 0x0F;
  const uint8_t RefCode = uint8_t(Head >> 4);
  // The byte count is checked against the room before the loop. A nibble allows up to 15 bytes,
  // and bytes beyond the eighth shift the earlier ones out of Value.
  CheckCountRoom(C, N, 8, "handle byte count");
  uint64_t Value = 0;
  for (unsigned I = 0; I < N; ++I) Value = (Value << 8) | ReadRC(C);
  if (Code != nullptr) *Code = RefCode;
  // With Base 0x20 and value 3, code 10 gives 0x23 and code 12 gives 0x1D. Codes 6 and 8 ignore
  // the bytes just read.
  switch (RefCode) {
    case 6: return Base + 1;
    case 8: return Base - 1;
    case 10: return Base + Value;
    case 12: return Base - Value;
    default: return Value;
  }
}

// ---------------------------------------------------------------- texts

namespace {

std::u16string ReadUTF16Units(TdwgCursor& C, uint64_t N) {
  // Each unit takes 16 bits, and the count is checked before the string is sized, so a bad length
  // cannot allocate beyond what the data could hold.
  CheckCountRoom(C, int64_t(N), 16, "text length");
  std::u16string S(N, u'\0');
  for (uint64_t I = 0; I < N; ++I) S[I] = char16_t(uint16_t(ReadRS(C)));
  return S;
}

std::string ReadBytesDroppingZero(TdwgCursor& C, uint64_t N) {
  CheckCountRoom(C, int64_t(N), 8, "text length");  // before the text is made: N comes from the file
  std::string S(N, '\0');
  ReadRawBytes(C, S.data(), N);
  // Only one trailing zero is dropped; zeros inside the text stay.
  if (!S.empty() && S.back() == '\0') S.pop_back();
  return S;
}

}  // namespace

std::u16string ReadTU(TdwgCursor& C) {
  const int16_t N = ReadBS(C);
  if (N <= 0) return {};
  return ReadUTF16Units(C, uint64_t(N));
}

std::u16string ReadTUBounded(TdwgCursor& C, uint64_t Bound, uint64_t N) {
  // Both room tests precede a read, so near the bound nothing further is consumed. The second test
  // uses the cursor position after the length.
  if (!CursorHasMore(C, Bound, N)) return {};
  const int16_t Length = ReadBS(C);
  if (Length <= 0 || !CursorHasMore(C, Bound, N)) return {};
  return ReadUTF16Units(C, uint64_t(Length));
}

std::string ReadFixedText(TdwgCursor& C, int32_t N) {
  if (N <= 0) return {};
  return ReadBytesDroppingZero(C, uint64_t(N));
}

std::string ReadTV8(TdwgCursor& C) { return ReadFixedText(C, ReadBS(C)); }

std::string ReadTVWithCodePage(TdwgCursor& C, uint8_t& CodePageIndex) {
  // The RS length comes before the RC code-page index in the data, so the two are read in that
  // order.
  const int16_t N = ReadRS(C);
  CodePageIndex = ReadRC(C);
  return ReadFixedText(C, N);
}

std::string DWGTextToUTF8(const std::string& Bytes, int32_t CodePage) {
  std::string Result;
  if (Bytes.empty()) return Result;
  // When conversion with CodePage fails, the process-wide ANSI code page is tried instead.
  if (!MultiByteToUTF8(CodePage, Bytes, Result)) MultiByteToUTF8(CodePageAnsi, Bytes, Result);
  return Result;
}

// ---------------------------------------------------------------- skipping

void SkipFields(TdwgCursor& C, const uint8_t* Codes, int32_t Count) {
  // Fixed-width bits are only counted here, and a prefixed code must flush them first because its
  // prefix lies after them.
  uint64_t Pending = 0;  // fixed-width bits not yet passed
  auto Flush = [&] {
    SkipBits(C, Pending);
    Pending = 0;
  };
  // The bits a prefix selects for BS, BL and BD.
  static constexpr uint8_t BSBits[4] = {16, 8, 0, 0};
  static constexpr uint8_t BLBits[4] = {32, 8, 0, 0};
  static constexpr uint8_t BDBits[4] = {64, 0, 0, 0};
  auto Prefixed = [&](const uint8_t* Widths) {
    Flush();
    // The assignment does not add because Flush has just cleared Pending. For example, dfB, dfRC,
    // then dfBS with prefix 1 skip 9 bits, read the prefix, and leave 8 bits pending for the final
    // flush.
    Pending = Widths[ReadBB(C)];
  };
  for (int32_t I = 0; I < Count; ++I) {
    switch (Codes[I]) {
      case dfB: Pending += 1; break;
      case dfBB: Pending += 2; break;
      case dfBS: Prefixed(BSBits); break;
      case dfBL: Prefixed(BLBits); break;
      case dfBD: Prefixed(BDBits); break;
      case df2RD: Pending += 128; break;
      case df3RD: Pending += 192; break;
      case df2BD:
        for (int K = 0; K < 2; ++K) Prefixed(BDBits);
        break;
      case df3BD:
        for (int K = 0; K < 3; ++K) Prefixed(BDBits);
        break;
      case dfRS: Pending += 16; break;
      case dfRC: Pending += 8; break;
      case dfRL: Pending += 32; break;
      case dfCMC2004:
        // The colour is skipped as a BS, then a BL, then a fixed RC.
        Prefixed(BSBits);
        Prefixed(BLBits);
        Pending += 8;
        break;
      case dfBLL:
        Flush();
        // The 3B byte count is read at once, and its bytes become the pending width.
        Pending = uint64_t(Read3B(C)) * 8;
        break;
      // Unknown codes consume nothing.
      default: break;
    }
  }
  Flush();
}

// ---------------------------------------------------------------- the string stream

TdwgCursor LocateStringStream(const TdwgCursor& Base, uint64_t DataSize) {
  const uint64_t S = Base.Pos;
  // The data must lie inside the object.
  if (DataSize == 0) throw EReadError("DWG data size is 0 bits");
  // The first test keeps Base.End - S from wrapping, and the data must fit the bits left.
  if (S > Base.End || Base.End - S < DataSize) RaiseSizeDoesNotFit("data size", DataSize, CursorBitsLeft(Base));
  const uint64_t DataEnd = S + DataSize;
  TdwgCursor F = Base;
  // The flag telling whether strings are present is the last bit of the data.
  F.Pos = DataEnd - 1;
  if (ReadB(F) == 0) return TdwgCursor{Base.Data, DataEnd - 1, DataEnd - 1};
  // The short size field needs 16 bits before the flag.
  if (DataSize < 17) RaiseSizeDoesNotFit("string data size field", 16, DataSize - 1);
  uint64_t FieldStart = DataEnd - 17;
  F.Pos = FieldStart;
  uint64_t Z = uint16_t(ReadRS(F));
  // When the RS has its high bit set, another RS 16 bits earlier gives the high part. For example,
  // 0x8005 with a high part of 2 gives 5 | (2 << 15) = 65541 bits.
  if ((Z & 0x8000) != 0) {
    if (DataSize < 33) RaiseSizeDoesNotFit("string data size field", 32, DataSize - 1);
    FieldStart = DataEnd - 33;
    F.Pos = FieldStart;
    const uint64_t High = uint16_t(ReadRS(F));
    Z = (Z & 0x7FFF) | (High << 15);
  }
  // The strings lie between the data's start and the size field.
  if (Z > FieldStart - S) RaiseSizeDoesNotFit("string data size", Z, FieldStart - S);
  // The stream ends where the size field begins and starts Z bits before it.
  return TdwgCursor{Base.Data, FieldStart - Z, FieldStart};
}

}  // namespace qd
