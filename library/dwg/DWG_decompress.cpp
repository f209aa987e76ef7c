// The LZ decoders of the R2004, R2007 and R2010 containers.

#include "dwg/DWG_decompress.h"

#include <algorithm>
#include <cstring>

namespace qd {

namespace {

[[noreturn]] void RaiseDecompress() { throw EdwgError(DWGDecompressError); }
[[noreturn]] void RaiseCorrupted() { throw EdwgError("DWG file header is corrupted"); }

// Bounded reader of the compressed bytes: reading past the end is an error.
struct TLzInput {
  const uint8_t* Cur;
  const uint8_t* End;

  uint8_t Byte() {
    if (Cur >= End) RaiseDecompress();
    return *Cur++;
  }
  uint32_t Word() {
    const uint32_t Lo = Byte();
    return Lo | (uint32_t{Byte()} << 8);
  }
  int64_t Left() const noexcept { return End - Cur; }
  // Base + 255 per zero byte + the first non-zero byte.
  int64_t LongLength(int64_t Base) {
    int64_t N = Base;
    uint8_t B;
    while ((B = Byte()) == 0) N += 255;
    return N + B;
  }
};

// The R2004 form.  Strict (R2010): the end marker must be followed by two
// zero bytes and output beyond the window raises; otherwise copies are cut
// to the window (trailing literals reserved first) and decoding ends when it
// is full.  Returns the bytes written.
int64_t DecodeLZ2004(const uint8_t* Src, int64_t SrcLength, uint8_t* Dst,
                     int64_t DstLength, bool Strict) {
  TLzInput In{Src, Src + std::max<int64_t>(SrcLength, 0)};
  int64_t Out = 0;
  auto Literal = [&](int64_t Count) {
    if (Count > In.Left()) RaiseDecompress();
    const int64_t Room = DstLength - Out;
    if (Count > Room) {
      if (Strict) RaiseCorrupted();
      Count = Room;
    }
    std::memcpy(Dst + Out, In.Cur, static_cast<size_t>(Count));
    In.Cur += Count;
    Out += Count;
  };
  while (In.Left() > 0 && (Strict || Out < DstLength)) {
    const uint8_t Op = In.Byte();
    if (Op < 0x10) {
      Literal(Op == 0 ? In.LongLength(0x12) : int64_t{Op} + 3);
      continue;
    }
    if (Op == 0x11) {
      if (Strict && (In.Byte() != 0 || In.Byte() != 0)) RaiseDecompress();
      break;
    }
    int64_t Len;
    int64_t Off;
    int64_t Trail;
    if (Op < 0x20) {
      Len = (Op & 7) == 0 ? In.LongLength(7) + 2 : (Op & 7) + 2;
      const uint32_t W = In.Word();
      Off = (W >> 2) + 0x4000 + ((Op & 8) != 0 ? 0x4000 : 0);
      Trail = W & 3;
    } else if (Op < 0x40) {
      Len = Op == 0x20 ? In.LongLength(0x1F) + 2 : (Op & 0x1F) + 2;
      const uint32_t W = In.Word();
      Off = (W >> 2) + 1;
      Trail = W & 3;
    } else {
      Len = (Op >> 4) - 1;
      const uint32_t B = In.Byte();
      Off = ((Op >> 2) & 3) + (B << 2) + 1;
      Trail = Op & 3;
    }
    if (Off > Out) RaiseDecompress();  // before the start of this output
    const int64_t Room = DstLength - Out;
    if (Len + Trail > Room) {
      if (Strict) RaiseCorrupted();
      if (Trail <= Room) {
        Len = Room - Trail;
      } else {
        Len = Room;
        Trail = 0;
      }
    }
    // Byte by byte: the copy may overlap its own output.
    for (int64_t I = 0; I < Len; ++I) Dst[Out + I] = Dst[Out + I - Off];
    Out += Len;
    if (Trail > 0) Literal(Trail);
  }
  return Out;
}

// Arrangement of the last 1..31 bytes of an R2007 literal run: per length,
// the input ranges in output order ({From, To}; From > To copies reversed).
struct TLiteralRange {
  uint8_t From, To;
};
struct TLiteralTail {
  uint8_t Count;
  TLiteralRange Ranges[6];
};
constexpr TLiteralTail LiteralTails[32] = {
    {0, {}},
    {1, {{0, 0}}},
    {1, {{1, 0}}},
    {1, {{2, 0}}},
    {1, {{0, 3}}},
    {2, {{4, 4}, {0, 3}}},
    {3, {{5, 5}, {1, 4}, {0, 0}}},
    {3, {{6, 5}, {1, 4}, {0, 0}}},
    {1, {{0, 7}}},
    {2, {{8, 8}, {0, 7}}},
    {3, {{9, 9}, {1, 8}, {0, 0}}},
    {3, {{10, 9}, {1, 8}, {0, 0}}},
    {2, {{8, 11}, {0, 7}}},
    {3, {{12, 12}, {8, 11}, {0, 7}}},
    {4, {{13, 13}, {9, 12}, {1, 8}, {0, 0}}},
    {4, {{14, 13}, {9, 12}, {1, 8}, {0, 0}}},
    {2, {{8, 15}, {0, 7}}},
    {3, {{9, 16}, {8, 8}, {0, 7}}},
    {4, {{17, 17}, {9, 16}, {1, 8}, {0, 0}}},
    {3, {{18, 16}, {8, 15}, {0, 7}}},
    {3, {{16, 19}, {8, 15}, {0, 7}}},
    {4, {{20, 20}, {16, 19}, {8, 15}, {0, 7}}},
    {4, {{21, 20}, {16, 19}, {8, 15}, {0, 7}}},
    {4, {{22, 20}, {16, 19}, {8, 15}, {0, 7}}},
    {3, {{16, 23}, {8, 15}, {0, 7}}},
    {4, {{17, 24}, {16, 16}, {8, 15}, {0, 7}}},
    {5, {{25, 25}, {17, 24}, {16, 16}, {8, 15}, {0, 7}}},
    {5, {{26, 25}, {17, 24}, {16, 16}, {8, 15}, {0, 7}}},
    {4, {{24, 27}, {16, 23}, {8, 15}, {0, 7}}},
    {5, {{28, 28}, {24, 27}, {16, 23}, {8, 15}, {0, 7}}},
    {5, {{29, 28}, {24, 27}, {16, 23}, {8, 15}, {0, 7}}},
    {6, {{30, 30}, {26, 29}, {18, 25}, {10, 17}, {2, 9}, {1, 0}}},
};

// Copies an R2007 literal run: 32-byte chunks with their four 8-byte groups
// reversed, then the tail by the table above.
void CopyLiteral2007(uint8_t* Out, const uint8_t* In, int64_t Count) {
  while (Count >= 32) {
    for (int G = 0; G < 4; ++G) std::memcpy(Out + 8 * G, In + 24 - 8 * G, 8);
    Out += 32;
    In += 32;
    Count -= 32;
  }
  const TLiteralTail& Tail = LiteralTails[Count];
  for (uint8_t R = 0; R < Tail.Count; ++R) {
    const TLiteralRange Range = Tail.Ranges[R];
    if (Range.From <= Range.To) {
      for (int I = Range.From; I <= Range.To; ++I) *Out++ = In[I];
    } else {
      for (int I = Range.From; I >= Range.To; --I) *Out++ = In[I];
    }
  }
}

}  // namespace

void UnscrambleDWG2004(uint8_t* Data, int64_t Count) {
  uint32_t State = 1;
  for (int64_t I = 0; I < Count; ++I) {
    State = State * 214013u + 2531011u;
    Data[I] ^= static_cast<uint8_t>(State >> 16);
  }
}

int64_t DecompressDWG2004Page(TMemoryStream& Target, const uint8_t* Src,
                              int64_t SrcLength, int64_t OutLength) {
  if (OutLength <= 0) return 0;
  const int64_t Start = Target.GetPosition();
  if (Target.GetSize() < Start + OutLength) Target.SetSize(Start + OutLength);
  const int64_t Written =
      SrcLength > 0 && Src != nullptr
          ? DecodeLZ2004(Src, SrcLength, Target.Memory() + Start, OutLength, false)
          : 0;
  Target.Seek(Start + OutLength, TSeekOrigin::Beginning);
  return Written;
}

void TqdDWG2007Decompressor::Reset() {
  Opcode = 0;
  Length = 0;
  Offset = 0;
}

uint8_t TqdDWG2007Decompressor::NextByte() {
  if (SrcCur >= SrcEnd) RaiseDecompress();
  return *SrcCur++;
}

int64_t TqdDWG2007Decompressor::ReadLiteralLength() {
  int64_t L = int64_t{Opcode} + 8;
  if (Opcode == 0x0F) {
    const uint8_t B = NextByte();
    L += B;
    if (B == 0xFF) {
      uint32_t W;
      do {
        W = NextByte();
        W |= uint32_t{NextByte()} << 8;
        L += W;
      } while (W == 0xFFFF);
    }
  }
  return L;
}

// Reads the back-reference of the current opcode: sets Offset and returns
// its length; the last byte read becomes the current opcode.
void TqdDWG2007Decompressor::ReadBackReference() {
  const uint32_t B = Opcode & 0x0F;
  if (Opcode < 0x10) {
    const uint32_t C = NextByte();
    Opcode = NextByte();
    Length = ((Opcode >> 3) & 0x10) + B + 19;
    Offset = ((Opcode & 0x78) << 5) + C + 1;
  } else if (Opcode < 0x20) {
    Length = B + 3;
    const uint32_t C = NextByte();
    Opcode = NextByte();
    Offset = ((Opcode & 0xF8) << 5) + C + 1;
  } else if (Opcode < 0x30) {
    const bool Long = (Opcode & 8) != 0;
    Length = Opcode & 7;
    Offset = NextByte();
    Offset |= int64_t{NextByte()} << 8;
    if (Long) {
      Offset += 1;
      Length += int64_t{NextByte()} * 8;
      Opcode = NextByte();
      Length += ((Opcode & 0xF8) << 8) + 0x100;
    } else {
      Opcode = NextByte();
      Length += Opcode & 0xF8;
    }
  } else {
    Length = Opcode >> 4;
    const uint32_t C = NextByte();
    Opcode = C;
    Offset = ((C >> 3) << 4) + B + 1;
  }
}

int64_t TqdDWG2007Decompressor::Decompress(const uint8_t* Src, int32_t SrcSize,
                                           int32_t DstSize, uint8_t* Dst) {
  Reset();
  if (Src == nullptr || Dst == nullptr || SrcSize <= 0 || DstSize <= 0) return 0;
  SrcCur = Src;
  SrcEnd = Src + SrcSize;
  DstEnd = Dst + DstSize;
  uint8_t* Out = Dst;
  int64_t Pending = 0;  // literal length announced by the last opcode
  Opcode = NextByte();
  if ((Opcode & 0xF0) == 0x20) {
    NextByte();
    NextByte();
    Pending = NextByte() & 7;
  }
  while (SrcCur < SrcEnd) {
    if (Pending == 0) Pending = ReadLiteralLength();
    if (Pending > SrcEnd - SrcCur) RaiseDecompress();
    if (Pending > DstEnd - Out) break;  // the run does not fit: stop
    CopyLiteral2007(Out, SrcCur, Pending);
    Out += Pending;
    SrcCur += Pending;
    Pending = 0;
    if (SrcCur >= SrcEnd) break;
    Opcode = NextByte();
    bool Stop = false;
    for (;;) {
      ReadBackReference();
      if (Offset > Out - Dst) RaiseDecompress();  // before the output start
      const int64_t Room = DstEnd - Out;
      const int64_t Count = std::min(Length, Room);
      for (int64_t I = 0; I < Count; ++I) Out[I] = Out[I - Offset];
      Out += Count;
      if (Length > Room) {
        Stop = true;
        break;
      }
      Pending = Opcode & 7;
      if (Pending != 0) break;
      if (SrcCur >= SrcEnd) {
        Stop = true;
        break;
      }
      Opcode = NextByte();
      if (SrcCur >= SrcEnd || Opcode < 0x10) break;
      if (Opcode >= 0xF0) Opcode &= 0x0F;
    }
    if (Stop) break;
  }
  Length = 0;
  return Out - Dst;
}

void TqdDWG2010Decompressor::Reset() {
  TqdDWG2007Decompressor::Reset();
  SrcCur = SrcEnd = nullptr;
  DstEnd = nullptr;
}

int64_t TqdDWG2010Decompressor::Decompress(const uint8_t* Src, int32_t SrcSize,
                                           int32_t DstSize, uint8_t* Dst) {
  Reset();
  if (Src == nullptr || Dst == nullptr || SrcSize <= 0 || DstSize <= 0)
    RaiseCorrupted();
  return DecodeLZ2004(Src, SrcSize, Dst, DstSize, true);
}

}  // namespace qd
