#pragma once
// The LZ compressions of the paged DWG containers and the byte sequence that
// scrambles the R2004 / R2010 header block.
//
// Every decoder works in an output window given by the caller and checks
// its input: a back-reference that reaches before the start of the window,
// or a literal run or operand past the end of the input, raises EdwgError
// "Unexpected error has occurred while DWG file decompressing".  Nothing is
// sized from values in the compressed data.

#include <cstdint>

#include "dwg/DWG_reader.h"
#include "platform/Streams.h"

namespace qd {

// The message of the decompression errors.
inline constexpr const char* DWGDecompressError =
    "Unexpected error has occurred while DWG file decompressing";

// XORs Count bytes with the R2004 scrambling sequence (a 32-bit state that
// starts at 1; per byte state := state x 214013 + 2531011, XOR with bits 16
// to 23 of the new state), starting with its first byte.
void UnscrambleDWG2004(uint8_t* Data, int64_t Count);

// R2004 page decompression: decodes SrcLength bytes of Src into OutLength
// bytes written at Target's position (the target grows to position +
// OutLength when smaller; the position advances by OutLength).  Copies are
// cut to the window; decoding ends at the end of input or output or at the
// end marker.  Returns the number of bytes decoded (the rest of the window
// stays as it was, zero when the target grew).
int64_t DecompressDWG2004Page(TMemoryStream& Target, const uint8_t* Src,
                              int64_t SrcLength, int64_t OutLength);

// R2007 decompression.
class TqdDWG2007Decompressor {
public:
  TqdDWG2007Decompressor() = default;
  virtual ~TqdDWG2007Decompressor() = default;

  // Clears the opcode, the pending length and the offset.
  virtual void Reset();
  // Decodes SrcSize bytes of Src into at most DstSize bytes at Dst and
  // returns the number of bytes written.  Decoding stops when the input is
  // exhausted or the next copy would pass the output end.
  virtual int64_t Decompress(const uint8_t* Src, int32_t SrcSize,
                             int32_t DstSize, uint8_t* Dst);

protected:
  const uint8_t* SrcCur = nullptr;
  const uint8_t* SrcEnd = nullptr;
  uint8_t* DstEnd = nullptr;
  uint32_t Opcode = 0;
  int64_t Length = 0;
  int64_t Offset = 0;

private:
  uint8_t NextByte();
  int64_t ReadLiteralLength();
  void ReadBackReference();
};

// R2010 / R2013 page decompression: the R2004 form, ending at the end marker
// 0x11 0x00 0x00 (any other two bytes after 0x11 raise the decompression
// error); output beyond DstSize raises EdwgError "DWG file header is
// corrupted", and so do empty arguments.
class TqdDWG2010Decompressor : public TqdDWG2007Decompressor {
public:
  void Reset() override;
  int64_t Decompress(const uint8_t* Src, int32_t SrcSize, int32_t DstSize,
                     uint8_t* Dst) override;
};

}  // namespace qd
