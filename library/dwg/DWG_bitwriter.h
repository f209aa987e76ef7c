#pragma once
// TqdDWGBits: the growable bit buffer the DWG writer builds every section
// and object in.
//
// It writes the codes that DWG_bits.h reads, at a bit cursor, with the
// prefix constants shared with the reader, and chooses the shortest form a
// code allows (BS 0 -> prefix 2, 256 -> 3, 1..255 -> 1 and an RC, else 0 and
// an RS; BL likewise without the 256 form; BD 0.0 and 1.0 by prefix; BT and
// BE by their one bit from R2000 on; DD by the bytes that differ from the
// default).  What it writes reads back through a TdwgCursor (Cursor()).
//
// The buffer is meant to be reused: Reset keeps the allocation, and growth
// doubles the capacity, so a writer that encodes many objects through one
// buffer allocates only while the largest object grows.  Patches (PatchRL
// and friends) write at an earlier position and leave the cursor and the
// size as they were, so a size field is reserved first and filled in when
// the record is complete.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/DWG_bits.h"
#include "foundation/qdConsts.h"
#include "platform/Exception.h"

namespace qd {

class TStream;

// Errors of the DWG writer.
QD_DECLARE_EXCEPTION(EDWGExportError, Exception);

class TqdDWGBits {
public:
  explicit TqdDWGBits(TqdDWGVersion AVersion = acR2000) noexcept : Version(AVersion) {}
  TqdDWGBits(const TqdDWGBits& Other);
  TqdDWGBits(TqdDWGBits&& Other) noexcept;
  TqdDWGBits& operator=(TqdDWGBits Other) noexcept;
  ~TqdDWGBits();

  // Empties the content (the allocation and its old bytes are kept; every
  // write at the end clears what it passes).
  void Reset() noexcept {
    Pos = 0;
    SizeBits = 0;
  }
  // Makes room for Bytes bytes in all without changing the content.
  void Reserve(std::size_t Bytes) {
    if (Capacity < Bytes) Grow(Bytes);
  }

  uint64_t BitPosition() const noexcept { return Pos; }
  uint64_t GetSizeBits() const noexcept { return SizeBits; }
  std::size_t ByteSize() const noexcept { return std::size_t((SizeBits + 7) / 8); }
  const uint8_t* Data() const noexcept { return Buf; }
  uint8_t* Data() noexcept { return Buf; }
  // A cursor over the content, at bit 0.
  TdwgCursor Cursor() const noexcept { return TdwgCursor{Buf, 0, SizeBits}; }
  // The content as bytes.
  std::vector<uint8_t> Bytes() const { return {Buf, Buf + ByteSize()}; }

  // The cursor to Bits (clamped to the content).
  void Seek(uint64_t Bits) noexcept { Pos = Bits < SizeBits ? Bits : SizeBits; }
  void SeekToEnd() noexcept { Pos = SizeBits; }
  void Rewind() noexcept { Pos = 0; }

  // ---- fixed-width codes (each returns the number of bits written)
  // The low Count (0..64) bits of V, the most significant first.
  int32_t WriteBits(uint64_t V, unsigned Count) {
    // Appending up to 56 bits: one 8-byte store (the slack Grow keeps
    // makes room for it).
    if (Pos == SizeBits && Count <= 56 && (Pos >> 3) + 8 <= Capacity) {
      AppendWord(V, Count);
      return int32_t(Count);
    }
    return WriteBitsSlow(V, Count);
  }
  int32_t WriteB(bool V) { return WriteBits(V ? 1 : 0, 1); }
  int32_t WriteBB(uint8_t V) { return WriteBits(V & 3u, 2); }
  int32_t Write3B(uint8_t V) { return WriteBits(V & 7u, 3); }
  int32_t WriteRC(uint8_t V) { return WriteBits(V, 8); }
  int32_t WriteRS(int16_t V);
  int32_t WriteRL(uint32_t V);
  int32_t WriteRD(double V);
  int32_t WriteBytes(const void* Data, std::size_t Count);
  int32_t WriteRCRepeat(uint8_t V, std::size_t Count);
  // Zero bits up to the next byte boundary.
  int32_t PadToByte();

  // ---- compressed codes
  int32_t WriteBS(int32_t V);
  int32_t WriteBL(uint32_t V);
  int32_t WriteBLL(uint64_t V);
  int32_t WriteBD(double V);
  int32_t WriteDD(double V, double Default);
  int32_t WriteBT(double V);
  int32_t WriteBE(const TFPoint& V);
  int32_t Write2RD(const TFPoint& V) { return WriteRD(V.X) + WriteRD(V.Y); }
  int32_t Write3RD(const TFPoint& V) { return WriteRD(V.X) + WriteRD(V.Y) + WriteRD(V.Z); }
  int32_t Write2BD(const TFPoint& V) { return WriteBD(V.X) + WriteBD(V.Y); }
  int32_t Write3BD(const TFPoint& V) { return WriteBD(V.X) + WriteBD(V.Y) + WriteBD(V.Z); }
  int32_t WriteMC(uint64_t V);
  int32_t WriteSignedMC(int64_t V);
  int32_t WriteMS(uint32_t V);
  // H: Code in the high nibble, the fewest big-endian bytes of Handle (none
  // for 0).
  int32_t WriteHandleRef(uint8_t Code, uint64_t Handle);
  // The handle as the second file header keeps it: RC byte count, RC Index,
  // the bytes most significant first (for 0: count 0 and the index).
  int32_t WriteHandleRefSplit(uint8_t Index, uint64_t Handle);
  // CMC of R13 to R2000: the colour index as BS.
  int32_t WriteCMC(const TqdColorCAD& V);
  // The 8-bit T: Text (UTF-8) in code page CodePage (characters it lacks
  // escaped as "\U+XXXX"), a BS length, the bytes.  AddZero: a zero byte
  // after a non-empty text, counted by the length; an empty text is the
  // length 0 alone.
  int32_t WriteText(std::string_view Text, int32_t CodePage, bool AddZero = false);
  // The text of extended data: RS length, RC code-page index, the bytes.
  int32_t WriteTextWithCodePage(std::string_view Text, int32_t CodePage);
  // The CRC-16 of the content from Seed after padding to a byte, as RS
  // (byte-swapped when Swap).  Returns the CRC.
  uint16_t WriteCRC(uint16_t Seed, bool Swap = false);

  // ---- patches: the cursor and the size stay as they were
  void PatchRC(uint64_t BitPos, uint8_t V) { Patch(BitPos, V, 8); }
  void PatchRS(uint64_t BitPos, uint16_t V);
  void PatchRL(uint64_t BitPos, uint32_t V);

  // The whole content to Stream.
  void SaveToStream(TStream& Stream) const;
  // The content of Other appended at the cursor (its whole bits).
  void Append(const TqdDWGBits& Other);

  TqdDWGVersion Version;

private:
  // At the end of the content (Pos == SizeBits), Count <= 56 and 8 bytes of
  // room from the cursor's byte: the bits already in that byte are kept,
  // the value follows, the rest of the eight bytes become zero.
  void AppendWord(uint64_t V, unsigned Count) noexcept {
    const unsigned Bit = unsigned(Pos & 7);
    uint8_t* P = Buf + (Pos >> 3);
    uint64_t W = Bit != 0 ? uint64_t(P[0] & uint8_t(0xFF00u >> Bit)) << 56 : 0;
    if (Count != 0) W |= (V & ((uint64_t(1) << Count) - 1)) << (64 - Bit - Count);
    for (int I = 0; I < 8; ++I) P[I] = uint8_t(W >> (56 - 8 * I));
    Pos += Count;
    SizeBits = Pos;
  }
  int32_t WriteBitsSlow(uint64_t V, unsigned Count);
  void Ensure(uint64_t EndBit);
  void Grow(std::size_t Bytes);
  void Patch(uint64_t BitPos, uint64_t V, unsigned Count);

  // malloc'ed, so that growth can be a realloc (no zero fill, and large
  // blocks move without a copy).
  uint8_t* Buf = nullptr;
  std::size_t Capacity = 0;
  uint64_t Pos = 0;
  uint64_t SizeBits = 0;
};

// The bytes of UTF-8 Text in the drawing's code page, characters it lacks
// escaped (the form every 8-bit T of the writer takes).
std::string DWGTextFromUTF8(std::string_view Text, int32_t CodePage);

}  // namespace qd
