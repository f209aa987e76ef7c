#pragma once
// The bit codes of DWG sections and the cursor they are read through.
//
// Everything inside the sections of an R13 or later drawing is a bit
// stream: values are packed without regard to byte boundaries, and most
// numbers carry a two-bit prefix that selects a short form.  Bits are taken
// from the most significant bit of a byte to the least significant; the
// bytes of RS, RL, RD and of the BLL byte groups are little-endian, those of
// handle values big-endian.
//
// TdwgCursor is the one cursor type: a bit position inside a byte buffer and
// the end of the part of it that may be read (a section, an object).  Every
// routine here takes a cursor by reference and advances it by exactly the
// bits it consumes; a read that would pass the end raises EReadError
// "DWG data ends early: ..." (a code read in parts may have moved the
// cursor past its prefix by then), a length or count read from the data
// that the bits left cannot hold raises EReadError "DWG <what> <n> does
// not fit the data: ...".  The routines allocate nothing but the texts
// they return.  The file header has messages of its own (the file header
// is corrupted); these name what failed inside the data of a section or
// an object.
//
// The writer of these codes (the DWG writer's bit buffer) writes the same
// prefixes: the prefix values below are shared with it.

#include <cstdint>
#include <string>

#include "foundation/qdConsts.h"

namespace qd {

// A read position in a byte buffer, counted in bits from Data.  Reads stop
// at End (bits from Data); Pos may lie beyond End only after a caller moved
// it there, and then every read raises.
struct TdwgCursor {
  const uint8_t* Data = nullptr;
  uint64_t Pos = 0;
  uint64_t End = 0;
};

// A cursor over Size bytes at Data, at bit BitPos.
inline TdwgCursor MakeCursor(const uint8_t* Data, uint64_t Size, uint64_t BitPos = 0) noexcept {
  return TdwgCursor{Data, BitPos, Size * 8};
}

// Two-bit prefixes of the compressed codes.
inline constexpr uint8_t dwgPrefixFull = 0;   // BS: RS, BL: RL, BD: RD, DD: the default kept
inline constexpr uint8_t dwgPrefixByte = 1;   // BS and BL: RC; BD: 1.0; DD: RL patches bytes 0..3
inline constexpr uint8_t dwgPrefixZero = 2;   // BS, BL: 0; BD: 0.0; DD: RS and RL patch bytes 4..5 and 0..3
inline constexpr uint8_t dwgPrefixOther = 3;  // BS: 256; BL: 0; BD: 0.0; DD: a full RD

// Raises EReadError "DWG data ends early: N bits wanted, M left" unless
// Bits more bits can be read at C.
void CheckRoom(const TdwgCursor& C, uint64_t Bits);
// Raises EReadError "DWG <What> <Count> does not fit the data: at least
// <BitsEach> bits each, M bits left" unless Count items of at least
// BitsEach bits each can follow at C, and "DWG <What> <Count> is
// negative" for a negative Count: a count or length read from the file,
// checked before a list is sized or a loop runs.  What names the count
// ("handle count", "text length").
inline void CheckCountRoom(const TdwgCursor& C, int64_t Count, uint64_t BitsEach, const char* What);
// The exception of CheckCountRoom.
[[noreturn]] void RaiseCountDoesNotFit(const TdwgCursor& C, int64_t Count, uint64_t BitsEach, const char* What);
// Raises EReadError "DWG <What> of <Bits> bits does not fit the <Room>
// bits there": a size read from the file (a data size, a stream's size)
// larger than the part of the data it describes.
[[noreturn]] void RaiseSizeDoesNotFit(const char* What, uint64_t Bits, uint64_t Room);
// The bits left between C and its end (0 when C lies past it).
inline uint64_t CursorBitsLeft(const TdwgCursor& C) noexcept { return C.End > C.Pos ? C.End - C.Pos : 0; }
inline void CheckCountRoom(const TdwgCursor& C, int64_t Count, uint64_t BitsEach, const char* What) {
  if (Count < 0 || (BitsEach != 0 && uint64_t(Count) > CursorBitsLeft(C) / BitsEach))
    RaiseCountDoesNotFit(C, Count, BitsEach, What);
}
// Whether more than N bits lie between C and Bound (both inside one 4-GiB
// window of bits, C before Bound).
bool CursorHasMore(const TdwgCursor& C, uint64_t Bound, uint64_t N) noexcept;
// The first cursor lies before the second.
inline bool CursorBefore(const TdwgCursor& A, const TdwgCursor& B) noexcept { return A.Pos < B.Pos; }
// Moves C by N bits; skipping past the end raises (moving back below 0
// too).
void SkipBits(TdwgCursor& C, uint64_t N);
void BackBits(TdwgCursor& C, uint64_t N);

// ---------------------------------------------------------------- fixed-width codes

uint8_t ReadB(TdwgCursor& C);       // B: one bit
uint8_t ReadBB(TdwgCursor& C);      // BB: two bits, the first the high one
uint8_t Read3B(TdwgCursor& C);      // 3B: three bits, the first the highest
uint8_t ReadRC(TdwgCursor& C);      // RC: eight bits at any bit offset
int16_t ReadRS(TdwgCursor& C);      // RS: 16 bits little-endian, signed
uint32_t ReadRL(TdwgCursor& C);     // RL: 32 bits little-endian
// RD: a little-endian IEEE double; NaN and magnitudes above 1e101 give 0.0.
double ReadRD(TdwgCursor& C);
// N bytes (N successive RC) into Dest.
void ReadRawBytes(TdwgCursor& C, void* Dest, uint64_t N);

// A double as files may hold it: NaN and magnitudes above 1e101 become 0.0.
double CleanDWGDouble(double V) noexcept;

// ---------------------------------------------------------------- compressed codes

int16_t ReadBS(TdwgCursor& C);   // BB: 0 RS, 1 RC, 2 the value 0, 3 the value 256
uint32_t ReadBL(TdwgCursor& C);  // BB: 0 RL, 1 RC, 2 and 3 the value 0
// 3B byte count N, then N RC, the first the least significant.
uint64_t ReadBLL(TdwgCursor& C);
double ReadBD(TdwgCursor& C);    // BB: 0 RD, 1 the value 1.0, 2 and 3 the value 0.0
// BB: 0 Default; 1 an RL replaces bytes 0..3 of Default; 2 an RS replaces
// bytes 4..5 and an RL bytes 0..3; 3 an RD.  The result is cleaned as RD.
double ReadDD(TdwgCursor& C, double Default);
TFPoint Read2RD(TdwgCursor& C, double Z = 0.0);
TFPoint Read3RD(TdwgCursor& C);
TFPoint Read2BD(TdwgCursor& C);  // Z 0
TFPoint Read3BD(TdwgCursor& C);
// BT: from R2000 a bit, 1 giving 0.0, 0 followed by a BD; before, a BD.
double ReadBT(TdwgCursor& C, TqdDWGVersion Version);
// BE: from R2000 a bit, 1 giving (0, 0, 1), 0 followed by 3BD; before, 3BD.
TFPoint ReadBE(TdwgCursor& C, TqdDWGVersion Version);
// MC: bytes whose low seven bits are groups of the value, least significant
// first; a byte with its high bit set is followed by another.  Groups
// beyond bit 63 are dropped.
uint64_t ReadMC(TdwgCursor& C);
// Signed MC: like MC, but the last byte gives six bits and its bit 0x40
// makes the value negative.  Groups beyond bit 31 are dropped.
int32_t ReadSignedMC(TdwgCursor& C);
// MS: little-endian words giving 15 bits each, least significant first;
// bit 15 set means another word follows.  The first three words make the
// value (shifts 0, 15, 30, wrapping at 32 bits); further words are read and
// ignored.
uint32_t ReadMS(TdwgCursor& C);
// The object type of R2010 and later: BB, then 0 an RC, 1 an RC plus 0x1F0,
// 2 and 3 an RS.
uint16_t ReadObjectType(TdwgCursor& C);

// H: one RC whose high nibble is the reference code and whose low nibble is
// a byte count N, then N bytes, the first the most significant.  Code 6
// gives Base + 1, 8 Base - 1, 10 Base + value, 12 Base - value (all
// wrapping at 64 bits); every other code the value itself.  Code receives
// the reference code when given.
uint64_t ReadHandleRef(TdwgCursor& C, uint64_t Base, uint8_t* Code = nullptr);

// ---------------------------------------------------------------- texts

// TU: a BS length N in UTF-16 code units, then 2N bytes little-endian; N
// of 0 or less gives an empty text after the length.
std::u16string ReadTU(TdwgCursor& C);
// Empty (nothing read) unless more than N bits lie between C and Bound;
// then the BS length, and the characters only when the length is positive
// and the room test still holds.
std::u16string ReadTUBounded(TdwgCursor& C, uint64_t Bound, uint64_t N);
// N bytes as they stand, one final zero byte dropped; nothing for N <= 0.
std::string ReadFixedText(TdwgCursor& C, int32_t N);
// The 8-bit TV: a BS length, then that many bytes, a final zero dropped.
// The bytes are in the drawing's code page (DWGTextToUTF8 converts them).
std::string ReadTV8(TdwgCursor& C);
// The 8-bit text with its own code page of extended data (R2000, R2004):
// an RS length, an RC code-page index (into CodePageIndex), the bytes.
std::string ReadTVWithCodePage(TdwgCursor& C, uint8_t& CodePageIndex);

// Bytes of a drawing's text in UTF-8: CodePage is a Windows code page, 0
// the process-wide ANSI one; a code page this system cannot convert is read
// as the ANSI one.
std::string DWGTextToUTF8(const std::string& Bytes, int32_t CodePage);

// ---------------------------------------------------------------- skipping

// Field codes of SkipFields.
enum TdwgFieldCode : uint8_t {
  dfB = 0,
  dfBB = 1,
  dfBS = 2,
  dfBL = 3,
  dfBD = 4,
  df2RD = 5,
  df3RD = 6,
  df2BD = 7,
  df3BD = 8,
  dfRS = 9,
  dfRC = 10,
  dfRL = 11,
  dfCMC2004 = 12,  // a BS, a BL and an RC (no name texts)
  dfBLL = 13,
};

// Consumes Count values of the field codes Codes[0 .. Count - 1] in order.
// Fixed-width runs are gathered and passed in one step before the next code
// that must read its prefix, and at the end.
void SkipFields(TdwgCursor& C, const uint8_t* Codes, int32_t Count);

// ---------------------------------------------------------------- the string stream

// The string stream of an R2007 or later object (or header section) whose
// data begins at Base.Pos and spans DataSize bits: when the bit before
// Base.Pos + DataSize is 1, the RS (or two RS in the long form) before it
// give the stream's size Z in bits and the stream ends where that size field
// begins; when it is 0 the object has no strings and the returned cursor is
// empty at that bit.  A data size or a string size that does not fit the
// object (Base.End) raises EReadError naming which.
TdwgCursor LocateStringStream(const TdwgCursor& Base, uint64_t DataSize);

}  // namespace qd
