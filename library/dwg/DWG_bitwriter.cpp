// The DWG writer's bit buffer (see DWG_bitwriter.h).

#include "dwg/DWG_bitwriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_dwg.h"
#include "foundation/qdFunction_strings.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"

namespace qd {

// Text with no byte of 0x80 or above is returned as it is, with no conversion; any other text goes
// through UTF-16 into the code page, with the characters the code page lacks escaped.
std::string DWGTextFromUTF8(std::string_view Text, int32_t CodePage) {
  std::string S;
  bool Ascii = true;
  for (const char Ch : Text)
    if (uint8_t(Ch) >= 0x80) {
      Ascii = false;
      break;
    }
  if (Ascii) return std::string(Text);
  WideToAnsiEscaped(UTF8ToUTF16(Text), CodePage, S);
  return S;
}

// Reserve allocates exactly the content's bytes, with no slack; the first later write goes through
// Ensure, which adds the slack.
TqdDWGBits::TqdDWGBits(const TqdDWGBits& Other) : Version(Other.Version) {
  Reserve(Other.ByteSize());
  if (Other.ByteSize() > 0) std::memcpy(Buf, Other.Buf, Other.ByteSize());
  Pos = Other.Pos;
  SizeBits = Other.SizeBits;
}

// The source is left with a null buffer and zero capacity, which its destructor can free and which
// the next write grows.
TqdDWGBits::TqdDWGBits(TqdDWGBits&& Other) noexcept
    : Version(Other.Version),
      Buf(std::exchange(Other.Buf, nullptr)),
      Capacity(std::exchange(Other.Capacity, 0)),
      Pos(std::exchange(Other.Pos, 0)),
      SizeBits(std::exchange(Other.SizeBits, 0)) {}

// Other arrives already copied or moved, so swapping hands the old buffer to Other, and Other
// frees it when it goes out of scope.
TqdDWGBits& TqdDWGBits::operator=(TqdDWGBits Other) noexcept {
  Version = Other.Version;
  std::swap(Buf, Other.Buf);
  std::swap(Capacity, Other.Capacity);
  std::swap(Pos, Other.Pos);
  std::swap(SizeBits, Other.SizeBits);
  return *this;
}

TqdDWGBits::~TqdDWGBits() { std::free(Buf); }

// When realloc fails, the old block stays valid and owned by Buf, so the content survives the
// throw.
void TqdDWGBits::Grow(std::size_t Bytes) {
  void* P = std::realloc(Buf, Bytes);
  if (P == nullptr) throw std::bad_alloc();
  Buf = static_cast<uint8_t*>(P);
  Capacity = Bytes;
}

// Example: EndBit 13 needs (13+7)/8 + 8 = 10 bytes; from a capacity of 0 the buffer grows to
// max(10, 0, 256) = 256.
void TqdDWGBits::Ensure(uint64_t EndBit) {
  // Eight bytes of slack past the end, for the one-store appends.
  const std::size_t Need = std::size_t((EndBit + 7) / 8) + 8;
  if (Need <= Capacity) return;
  // Geometric growth: a record of N bytes costs O(log N) reallocations.
  Grow(std::max<std::size_t>({Need, Capacity * 2, 256}));
}

int32_t TqdDWGBits::WriteBitsSlow(uint64_t V, unsigned Count) {
  if (Count == 0) return 0;
  Ensure(Pos + Count);
  // After Ensure there are at least eight bytes past the end byte, so AppendWord's eight-byte
  // store fits; above 56 bits, the high Count-32 bits go first and the low 32 bits follow.
  if (Pos == SizeBits) {
    // Appending: at most two words.
    if (Count > 56) AppendWord(V >> 32, Count - 32);
    AppendWord(Count > 56 ? V & 0xFFFFFFFFu : V, Count > 56 ? 32 : Count);
    return int32_t(Count);
  }
  // Within the content, each pass fills what is left of one byte. Example: at bit 5 with Count 6,
  // three bits go into the low end of this byte, then three into the top of the next byte.
  unsigned Left = Count;
  while (Left > 0) {
    const unsigned Bit = unsigned(Pos & 7);
    const unsigned Room = 8 - Bit;
    const unsigned Take = Left < Room ? Left : Room;
    const uint8_t Part = uint8_t((V >> (Left - Take)) & ((1u << Take) - 1));
    const unsigned Shift = Room - Take;
    uint8_t& Byte = Buf[std::size_t(Pos >> 3)];
    // Appending clears the rest of the byte (a reused buffer keeps old
    // bytes beyond the content); a write inside keeps the bits after it.
    const uint8_t Mask = Pos >= SizeBits ? uint8_t((1u << Room) - 1) : uint8_t(((1u << Take) - 1) << Shift);
    Byte = uint8_t((Byte & ~Mask) | (Part << Shift));
    Pos += Take;
    Left -= Take;
  }
  // A write that starts inside the content but runs past its end extends the size.
  if (Pos > SizeBits) SizeBits = Pos;
  return int32_t(Count);
}

namespace {
// The byte order of the little-endian codes, so that a value's bytes go out
// lowest first through WriteBits.
constexpr uint16_t Swap16(uint16_t V) noexcept { return uint16_t((V >> 8) | (V << 8)); }
constexpr uint32_t Swap32(uint32_t V) noexcept { return __builtin_bswap32(V); }
constexpr uint64_t Swap64(uint64_t V) noexcept { return __builtin_bswap64(V); }
}  // namespace

// WriteBits sends the high byte first, so swapping puts the low byte first. Example: 0x1234 goes
// out as 0x34, 0x12.
int32_t TqdDWGBits::WriteRS(int16_t V) { return WriteBits(Swap16(uint16_t(V)), 16); }

int32_t TqdDWGBits::WriteRL(uint32_t V) { return WriteBits(Swap32(V), 32); }

int32_t TqdDWGBits::WriteRD(double V) {
  const uint64_t S = Swap64(std::bit_cast<uint64_t>(V));
  WriteBits(S >> 32, 32);
  // A 64-bit value is written as two 32-bit halves; the total returned is 64.
  return 32 + WriteBits(S & 0xFFFFFFFFu, 32);
}

int32_t TqdDWGBits::WriteBytes(const void* Data, std::size_t Count) {
  const auto* P = static_cast<const uint8_t*>(Data);
  if (Count == 0) return 0;
  Ensure(Pos + uint64_t(Count) * 8);
  // At a byte boundary the bytes are copied in one step; otherwise four bytes are packed per
  // 32-bit write, the first byte highest so that it goes out first.
  if ((Pos & 7) == 0) {
    std::memcpy(Buf + (Pos >> 3), P, Count);
    Pos += uint64_t(Count) * 8;
    if (Pos > SizeBits) SizeBits = Pos;
  } else {
    std::size_t I = 0;
    for (; I + 4 <= Count; I += 4)
      WriteBits(uint32_t(P[I]) << 24 | uint32_t(P[I + 1]) << 16 | uint32_t(P[I + 2]) << 8 | P[I + 3], 32);
    for (; I < Count; ++I) WriteRC(P[I]);
  }
  return int32_t(Count * 8);
}

int32_t TqdDWGBits::WriteRCRepeat(uint8_t V, std::size_t Count) {
  for (std::size_t I = 0; I < Count; ++I) WriteRC(V);
  return int32_t(Count * 8);
}

int32_t TqdDWGBits::PadToByte() {
  const unsigned Bit = unsigned(Pos & 7);
  // Example: at bit 3 of a byte, five zero bits are written.
  return Bit == 0 ? 0 : WriteBits(0, 8 - Bit);
}

int32_t TqdDWGBits::WriteBS(int32_t V) {
  // Only the low 16 bits count, so -1 is written in the full 18-bit form as 0xFFFF.
  const uint16_t U = uint16_t(V);
  if (U == 0) return WriteBB(dwgPrefixZero);
  if (U == 256) return WriteBB(dwgPrefixOther);
  // The prefix and the value in one write.
  if (U < 256) return WriteBits(uint64_t(dwgPrefixByte) << 8 | U, 10);
  return WriteBits(uint64_t(dwgPrefixFull) << 16 | Swap16(U), 18);
}

// Unlike BS, 256 has no short form here and takes the full 34 bits.
int32_t TqdDWGBits::WriteBL(uint32_t V) {
  if (V == 0) return WriteBB(dwgPrefixZero);
  if (V < 256) return WriteBits(uint64_t(dwgPrefixByte) << 8 | V, 10);
  return WriteBits(uint64_t(dwgPrefixFull) << 32 | Swap32(V), 34);
}

int32_t TqdDWGBits::WriteBLL(uint64_t V) {
  uint8_t N = 0;
  // N is the number of significant bytes, written as 3 bits and followed by the bytes lowest
  // first. Example: 0x1234 writes N 2, then 0x34, 0x12.
  for (uint64_t T = V; T != 0; T >>= 8) ++N;
  int32_t Bits = Write3B(N);
  for (uint8_t I = 0; I < N; ++I) Bits += WriteRC(uint8_t(V >> (8 * I)));
  return Bits;
}

int32_t TqdDWGBits::WriteBD(double V) {
  uint64_t U = 0;
  std::memcpy(&U, &V, 8);
  if (U == 0) return WriteBB(dwgPrefixZero);  // +0.0 only: -0.0 keeps its sign as an RD
  if (V == 1.0) return WriteBB(dwgPrefixByte);
  // The prefix with the first four bytes, then the other four.
  const uint64_t S = Swap64(U);
  WriteBits(uint64_t(dwgPrefixFull) << 32 | (S >> 32), 34);
  return 34 + WriteBits(S & 0xFFFFFFFFu, 32);
}

int32_t TqdDWGBits::WriteDD(double V, double Default) {
  // A value within 1e-9 of the default is written as the default, so it reads back as Default
  // rather than V.
  if (std::fabs(V - Default) < 1e-9) return WriteBB(dwgPrefixFull);
  uint8_t A[8], D[8];
  std::memcpy(A, &V, 8);
  std::memcpy(D, &Default, 8);
  // The bytes are compared in the host's memory order: a difference in bytes 6 or 7 writes the
  // whole RD; equal bytes 4 and 5 write only bytes 0 to 3; otherwise bytes 4 and 5 come first,
  // then bytes 0 to 3.
  if (A[6] != D[6] || A[7] != D[7]) return WriteBB(dwgPrefixOther) + WriteRD(V);
  if (A[4] == D[4] && A[5] == D[5]) return WriteBB(dwgPrefixByte) + WriteBytes(A, 4);
  return WriteBB(dwgPrefixZero) + WriteBytes(A + 4, 2) + WriteBytes(A, 4);
}

int32_t TqdDWGBits::WriteBT(double V) {
  if (Version < acR2000) return WriteBD(V);
  // From R2000 on, a thickness within 1e-12 of zero is the single bit, which reads back as 0.
  if (std::fabs(V) <= 1e-12) return WriteB(true);
  return WriteB(false) + WriteBD(V);
}

int32_t TqdDWGBits::WriteBE(const TFPoint& V) {
  if (Version < acR2000) return Write3BD(V);
  // The default extrusion (0,0,1), with each coordinate within 1e-9, takes one bit.
  if (std::fabs(V.X) <= 1e-9 && std::fabs(V.Y) <= 1e-9 && std::fabs(V.Z - 1.0) <= 1e-9) return WriteB(true);
  return WriteB(false) + Write3BD(V);
}

int32_t TqdDWGBits::WriteMC(uint64_t V) {
  int32_t Bits = 0;
  // Seven bits per byte, lowest first, with the high bit marking that more bytes follow. Example:
  // 300 goes out as 0xAC, 0x02.
  do {
    uint8_t B = uint8_t(V & 0x7F);
    V >>= 7;
    if (V != 0) B |= 0x80;
    Bits += WriteRC(B);
  } while (V != 0);
  return Bits;
}

int32_t TqdDWGBits::WriteSignedMC(int64_t V) {
  // Zero is written in a padded five-byte form rather than as a single byte.
  if (V == 0) return WriteRCRepeat(0x80, 4) + WriteRC(0);
  const bool Negative = V < 0;
  // The magnitude is taken in unsigned arithmetic, so the most negative value does not overflow.
  // Example: -5 goes out as 0x45; 100 goes out as 0xE4, 0x00.
  uint64_t M = Negative ? uint64_t(0) - uint64_t(V) : uint64_t(V);
  int32_t Bits = 0;
  for (;;) {
    // The last byte holds six bits of value and the sign.
    if (M < 0x40) return Bits + WriteRC(uint8_t(M | (Negative ? 0x40 : 0)));
    Bits += WriteRC(uint8_t((M & 0x7F) | 0x80));
    M >>= 7;
  }
}

int32_t TqdDWGBits::WriteMS(uint32_t V) {
  int32_t Bits = 0;
  // Fifteen bits per RS word, lowest first, with bit 15 marking that another word follows.
  // Example: 40000 goes out as words 0x9C40, 0x0001.
  do {
    uint16_t W = uint16_t(V & 0x7FFF);
    V >>= 15;
    if (V != 0) W |= 0x8000;
    Bits += WriteRS(int16_t(W));
  } while (V != 0);
  return Bits;
}

namespace {
uint8_t HandleByteCount(uint64_t H) noexcept {
  uint8_t N = 0;
  for (; H != 0; H >>= 8) ++N;
  return N;
}
}  // namespace

int32_t TqdDWGBits::WriteHandleRef(uint8_t Code, uint64_t Handle) {
  const uint8_t N = HandleByteCount(Handle);
  const uint8_t Lead = uint8_t((Code << 4) | N);
  // Up to six handle bytes go out with their lead byte in one write.
  if (N <= 6) return WriteBits(N == 0 ? Lead : uint64_t(Lead) << (8 * N) | Handle, 8 + 8u * N);
  int32_t Bits = WriteRC(Lead);
  // Seven or eight handle bytes go out one at a time, the most significant first.
  for (int I = N - 1; I >= 0; --I) Bits += WriteRC(uint8_t(Handle >> (8 * I)));
  return Bits;
}

int32_t TqdDWGBits::WriteHandleRefSplit(uint8_t Index, uint64_t Handle) {
  const uint8_t N = HandleByteCount(Handle);
  int32_t Bits = WriteRC(N) + WriteRC(Index);
  for (int I = N - 1; I >= 0; --I) Bits += WriteRC(uint8_t(Handle >> (8 * I)));
  return Bits;
}

int32_t TqdDWGBits::WriteCMC(const TqdColorCAD& V) { return WriteBS(ColorCADToACIEx(V, false, nullptr)); }

int32_t TqdDWGBits::WriteText(std::string_view Text, int32_t CodePage, bool AddZero) {
  const std::string S = DWGTextFromUTF8(Text, CodePage);
  // The limit counts the zero byte, so that the length fits the BS.
  if (S.size() + (AddZero ? 1 : 0) > 0x7FFF) throw EDWGExportError("A text is too long for the drawing");
  const bool Zero = AddZero && !S.empty();
  int32_t Bits = WriteBS(int32_t(S.size() + (Zero ? 1 : 0)));
  Bits += WriteBytes(S.data(), S.size());
  if (Zero) Bits += WriteRC(0);
  return Bits;
}

int32_t TqdDWGBits::WriteTextWithCodePage(std::string_view Text, int32_t CodePage) {
  const std::string S = DWGTextFromUTF8(Text, CodePage);
  if (S.size() > 0x7FFF) throw EDWGExportError("A text is too long for the drawing");
  int32_t Bits = WriteRS(int16_t(S.size()));
  Bits += WriteRC(uint8_t(GetCodePageIndex(CodePage, true)));
  return Bits + WriteBytes(S.data(), S.size());
}

uint16_t TqdDWGBits::WriteCRC(uint16_t Seed, bool Swap) {
  // The CRC covers the whole content from its first byte, whatever the cursor was; the RS then
  // stores the CRC low byte first, or high byte first when Swap is set.
  SeekToEnd();
  PadToByte();
  const uint16_t CRC = UpdateCRC16(Buf, Seed, int32_t(ByteSize()));
  const uint16_t W = Swap ? uint16_t((CRC >> 8) | (CRC << 8)) : CRC;
  WriteRS(int16_t(W));
  return CRC;
}

void TqdDWGBits::Patch(uint64_t BitPos, uint64_t V, unsigned Count) {
  const uint64_t KeepPos = Pos, KeepSize = SizeBits;
  // A patch past the end: zero bits up to it first (the allocation beyond
  // the content holds no defined bytes).
  for (Pos = SizeBits; Pos < BitPos;) WriteBits(0, unsigned(std::min<uint64_t>(BitPos - Pos, 56)));
  Pos = BitPos;
  WriteBits(V, Count);
  Pos = KeepPos;
  // A patch that stays inside the old content keeps the old size; a patch past the old end leaves
  // the size extended to cover it.
  if (BitPos + Count <= KeepSize) SizeBits = KeepSize;
}

void TqdDWGBits::PatchRS(uint64_t BitPos, uint16_t V) { Patch(BitPos, Swap16(V), 16); }

void TqdDWGBits::PatchRL(uint64_t BitPos, uint32_t V) { Patch(BitPos, Swap32(V), 32); }

void TqdDWGBits::SaveToStream(TStream& Stream) const {
  // The ByteSize bytes go out, including a partial last byte, whose trailing bits appends have
  // cleared.
  if (ByteSize() > 0) Stream.WriteBuffer(Buf, int64_t(ByteSize()));
}

void TqdDWGBits::Append(const TqdDWGBits& Other) {
  const std::size_t N = Other.ByteSize();
  if (N == 0) return;
  // Example: 19 bits of content give two whole bytes, copied as bytes, then the top three bits of
  // the third byte.
  const uint64_t Whole = Other.SizeBits / 8;
  WriteBytes(Other.Buf, std::size_t(Whole));
  const unsigned Rest = unsigned(Other.SizeBits & 7);
  if (Rest != 0) WriteBits(uint64_t(Other.Buf[std::size_t(Whole)] >> (8 - Rest)), Rest);
}

}  // namespace qd
