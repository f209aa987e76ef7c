// Writing the DWG bit codes (see DwgBitWriter.h).

#include "dwg/support/DwgBitWriter.h"

#include <bit>

#include "dwg/DWG_bits.h"
#include "dwg/DWG_object.h"
#include "foundation/qdFunction_colors.h"
#include "platform/CodePages.h"

namespace qd::test {

// Appends the eight bytes of the double's bit pattern, least significant first, at the current bit
// position, which need not be on a byte boundary.
TdwgBitWriter& TdwgBitWriter::RD(double V) { return Done(LE(std::bit_cast<uint64_t>(V), 8)); }

TdwgBitWriter& TdwgBitWriter::BS(int16_t V) {
  if (V == 0) return BB(dwgPrefixZero);
  if (V == 256) return BB(dwgPrefixOther);
  if (V > 0 && V < 256) return BB(dwgPrefixByte).RC(uint8_t(V));
  // Negative values and 257..32767 take prefix 0 and a full RS; for example, -1 writes 0b00 and
  // then the bytes FF FF.
  return BB(dwgPrefixFull).RS(V);
}

TdwgBitWriter& TdwgBitWriter::BL(uint32_t V) {
  if (V == 0) return BB(dwgPrefixZero);
  // Unlike BS, 256 has no short form here and goes out as prefix 0 with a full RL.
  if (V < 256) return BB(dwgPrefixByte).RC(uint8_t(V));
  return BB(dwgPrefixFull).RL(V);
}

TdwgBitWriter& TdwgBitWriter::BLL(uint64_t V) {
  // N counts the bytes up to the highest non-zero one: 0x1234 gives N = 2, then 3B 2 and the bytes
  // 34 12; 0 gives N = 0 and no bytes.
  uint8_t N = 0;
  while (N < 8 && (V >> (8 * N)) != 0) ++N;
  // Three bits hold at most seven bytes.
  if (N > 7) N = 7;
  B3(N);
  return Done(LE(V, N));
}

TdwgBitWriter& TdwgBitWriter::BD(double V) {
  const uint64_t Bits = std::bit_cast<uint64_t>(V);
  // The comparisons are on bit patterns, so -0.0 does not match the zero test and goes out in
  // full.
  if (Bits == std::bit_cast<uint64_t>(1.0)) return BB(dwgPrefixByte);
  if (Bits == 0) return BB(dwgPrefixZero);
  return BB(dwgPrefixFull).RD(V);
}

TdwgBitWriter& TdwgBitWriter::DD(double V, double Default) {
  const uint64_t Bits = std::bit_cast<uint64_t>(V);
  const uint64_t Def = std::bit_cast<uint64_t>(Default);
  // For example, with Default 1.0 (0x3FF0000000000000) and V 0x3FF0000000000001, the high 32 bits
  // agree, so prefix 1 and the RL 0x00000001 are written.
  if (Bits == Def) return BB(dwgPrefixFull);
  if ((Bits >> 32) == (Def >> 32)) return BB(dwgPrefixByte).RL(uint32_t(Bits));
  // The RS holds bytes 4 and 5 and the RL bytes 0 to 3, so the six low bytes are written and bytes
  // 6 and 7 come from Default.
  if ((Bits >> 48) == (Def >> 48)) return BB(dwgPrefixZero).RS(int16_t(uint16_t(Bits >> 32))).RL(uint32_t(Bits));
  return BB(dwgPrefixOther).RD(V);
}

TdwgBitWriter& TdwgBitWriter::BT(double V, TqdDWGVersion Version) {
  if (Version >= acR2000) {
    // From R2000 on, bit 1 alone means a thickness whose bit pattern is 0; otherwise bit 0 and
    // then the BD.
    const bool Zero = std::bit_cast<uint64_t>(V) == 0;
    B(Zero);
    if (Zero) return *this;
  }
  return BD(V);
}

TdwgBitWriter& TdwgBitWriter::BE(const TFPoint& V, TqdDWGVersion Version) {
  if (Version >= acR2000) {
    const bool Default = V.X == 0.0 && V.Y == 0.0 && V.Z == 1.0;
    B(Default);
    if (Default) return *this;
  }
  return BD3(V);
}

TdwgBitWriter& TdwgBitWriter::MC(uint64_t V) {
  // Seven bits go in each byte, lowest group first, and the high bit is set while more groups
  // follow: 300 gives 0xAC, 0x02, and 0 gives one zero byte.
  do {
    const auto Group = uint8_t(V & 0x7F);
    V >>= 7;
    RC(uint8_t(Group | (V != 0 ? 0x80 : 0)));
  } while (V != 0);
  return *this;
}

TdwgBitWriter& TdwgBitWriter::SignedMC(int32_t V) {
  // Works on the magnitude, so INT32_MIN becomes 2^31; the last byte keeps six bits and 0x40 for
  // the sign, e.g. -100 gives 0xE4, 0x40.
  uint32_t M = V < 0 ? 0u - uint32_t(V) : uint32_t(V);
  while (M >= 0x40) {
    RC(uint8_t(0x80 | (M & 0x7F)));
    M >>= 7;
  }
  return RC(uint8_t(M | (V < 0 ? 0x40 : 0)));
}

TdwgBitWriter& TdwgBitWriter::MS(uint32_t V) {
  do {
    const auto Group = uint16_t(V & 0x7FFF);
    V >>= 15;
    RS(int16_t(uint16_t(Group | (V != 0 ? 0x8000 : 0))));
  } while (V != 0);
  return *this;
}

TdwgBitWriter& TdwgBitWriter::H(uint8_t Code, uint64_t Value) {
  // For example, Code 5 and Value 0x1A2 give 0x52, 0x01, 0xA2, and Value 0 gives only the byte
  // 0x50.
  uint8_t N = 0;
  while (N < 8 && (Value >> (8 * N)) != 0) ++N;
  RC(uint8_t((Code << 4) | N));
  for (uint8_t I = N; I-- > 0;) RC(uint8_t(Value >> (8 * I)));
  return *this;
}

TdwgBitWriter& TdwgBitWriter::TV8(const std::string& S, bool WithZero) {
  BS(int16_t(S.size() + (WithZero ? 1 : 0)));
  for (const char Ch : S) RC(uint8_t(Ch));
  if (WithZero) RC(0);
  return *this;
}

TdwgBitWriter& TdwgBitWriter::TU(const std::u16string& S) {
  BS(int16_t(S.size()));
  for (const char16_t Ch : S) RS(int16_t(uint16_t(Ch)));
  return *this;
}

TdwgBitWriter& TdwgBitWriter::CMC(const TqdColorCAD& V, TqdDWGVersion Version) {
  // An index written as 0x8000 is negative as int16, so BS sends it with prefix 0 and a full RS.
  if (Version < acR2004 || V.Active != 1) return BS(int16_t(V.Color));
  BS(int16_t(uint16_t(0x8000)));
  return BL(0xC2000000u | SwapRGBToBGR(uint32_t(V.Color)));
}

TdwgBitWriter& TdwgBitWriter::StringStream(const TBitWriter& Strings) {
  const uint64_t Z = Strings.BitCount();
  if (Z == 0) return B(false);
  Put(Strings);
  if (Z < 0x8000) {
    RS(int16_t(Z));
  } else {
    // The high part goes first, then the low 15 bits with bit 15 set: Z = 0x9000 gives the RS
    // 0x0001, then 0x9000.
    RS(int16_t(uint16_t(Z >> 15)));
    RS(int16_t(uint16_t(0x8000 | (Z & 0x7FFF))));
  }
  return B(true);
}

void TdwgFieldWriter::TV(const std::string& V) {
  if (Strings != nullptr && Ver >= acR2007) {
    Strings->TU(UTF8ToUTF16(V));
    return;
  }
  std::string Bytes;
  // The UTF-8 bytes are kept as they are when they cannot be converted to the ANSI code page.
  if (!UTF8ToMultiByte(CodePageAnsi, V, Bytes)) Bytes = V;
  Data.TV8(Bytes);
}

void TdwgFieldWriter::TVEscaped(const std::string& V) {
  std::string Plain;
  Plain.reserve(V.size());
  for (std::size_t I = 0; I < V.size(); ++I) {
    // A '^' at the end, or before any other character, is kept as it is.
    if (V[I] == '^' && I + 1 < V.size() && (V[I + 1] == 'I' || V[I + 1] == 'J')) {
      Plain += V[I + 1] == 'I' ? '\t' : '\n';
      ++I;
    } else {
      Plain += V[I];
    }
  }
  TV(Plain);
}

void TdwgFieldWriter::CommonData() {
  if (Ver <= acR14) Data.RL(0);
  Data.BL(uint32_t(ReactorCount));
  if (Ver >= acR2004) Data.B(!HasXDictionary);
  if (Ver >= acR2013) Data.B(false);
}

void TdwgFieldWriter::ReactorHandles() {
  // Reactors beyond the vector's size go out as handle 0, so the count CommonData wrote matches
  // the handles written here.
  for (int32_t I = 0; I < ReactorCount; ++I)
    Handles.H(4, std::size_t(I) < Reactors.size() ? Reactors[std::size_t(I)] : 0);
  if (Ver < acR2004 || HasXDictionary) Handles.H(3, XDictionary);
}

void TdwgFieldWriter::OwnedRange(int32_t Flags) {
  if (Ver < acR2004) {
    if ((Flags & 12) != 0) return;
    Handles.H(4, FirstOwned).H(4, LastOwned);
    return;
  }
  for (const uint64_t H : OwnedHandles) Handles.H(4, H);
}

void LoadBuiltObject(TdwgObject& O, const TdwgBuiltObject& B, uint64_t Handle) {
  // Ending the cursor at TotalBits stops reads at the built object's last bit; the steps below
  // follow the loader's order, with the streams set up before any field is read.
  TdwgCursor C = MakeCursor(B.Bytes.data(), B.Bytes.size());
  C.End = B.TotalBits;
  O.SetDataPosition(0);
  O.Handle = Handle;
  const TqdDWGVersion V = O.GetVersion();
  if (V >= acR2007) O.SetStreams(C, B.DataBits);
  if (V >= acR2000 && V <= acR2004) O.SetDataSize(int64_t(B.DataBits));
  ReadHandleRef(C, Handle);
  O.ReadEED(C);
  O.ReadData(C);
}

}  // namespace qd::test
