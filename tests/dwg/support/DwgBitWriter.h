#pragma once
// Writing the DWG bit codes, for building objects in tests.
//
// TdwgBitWriter appends every code DWG_bits.h reads, choosing the shortest
// prefix the code allows (the prefixes are DWG_bits.h's shared constants),
// so what it writes reads back through the cursor routines unchanged.
// TdwgFieldWriter has the method names of TdwgFieldReader: a record's field
// declaration (DWG_fields.h) run with it writes the record, and run with the
// reader over the result reads it back.  Handles go to a separate handle
// writer and texts to a string writer when those are given (the streams of
// R2007 and later objects); otherwise into the data.

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/support/BitWriter.h"
#include "foundation/qdConsts.h"

namespace qd {
class TdwgObject;
}

namespace qd::test {

class TdwgBitWriter : public TBitWriter {
public:
  TdwgBitWriter& B(bool V) { return Done(Bit(V ? 1 : 0)); }
  TdwgBitWriter& BB(uint8_t V) { return Done(Bits(V, 2)); }
  TdwgBitWriter& B3(uint8_t V) { return Done(Bits(V, 3)); }
  TdwgBitWriter& RC(uint8_t V) { return Done(TBitWriter::RC(V)); }
  TdwgBitWriter& RS(int16_t V) { return Done(LE(uint16_t(V), 2)); }
  TdwgBitWriter& RL(uint32_t V) { return Done(LE(V, 4)); }
  TdwgBitWriter& RD(double V);
  // BS: prefix 2 for 0, 3 for 256, 1 and an RC for 1..255, else 0 and an RS.
  TdwgBitWriter& BS(int16_t V);
  // BL: prefix 2 for 0, 1 and an RC for 1..255, else 0 and an RL.
  TdwgBitWriter& BL(uint32_t V);
  // BLL: the fewest bytes that hold V (3B count), least significant first.
  TdwgBitWriter& BLL(uint64_t V);
  // BD: prefix 1 for 1.0, 2 for +0.0, else 0 and an RD.
  TdwgBitWriter& BD(double V);
  // DD against Default: prefix 0 when equal, 1 (RL) when bytes 4..7 agree,
  // 2 (RS, RL) when bytes 6..7 agree, else 3 and an RD.
  TdwgBitWriter& DD(double V, double Default);
  // BT and BE of release Version (the short bit from R2000 on).
  TdwgBitWriter& BT(double V, TqdDWGVersion Version);
  TdwgBitWriter& BE(const TFPoint& V, TqdDWGVersion Version);
  TdwgBitWriter& RD2(const TFPoint& V) { return RD(V.X).RD(V.Y); }
  TdwgBitWriter& RD3(const TFPoint& V) { return RD(V.X).RD(V.Y).RD(V.Z); }
  TdwgBitWriter& BD2(const TFPoint& V) { return BD(V.X).BD(V.Y); }
  TdwgBitWriter& BD3(const TFPoint& V) { return BD(V.X).BD(V.Y).BD(V.Z); }
  TdwgBitWriter& MC(uint64_t V);
  TdwgBitWriter& SignedMC(int32_t V);
  TdwgBitWriter& MS(uint32_t V);
  // H: reference code Code and the fewest big-endian bytes holding Value.
  TdwgBitWriter& H(uint8_t Code, uint64_t Value);
  // The 8-bit TV: a BS length (counting a final zero byte when
  // WithZero), then the bytes.
  TdwgBitWriter& TV8(const std::string& S, bool WithZero = false);
  // TU: a BS length in UTF-16 units, then the units little-endian.
  TdwgBitWriter& TU(const std::u16string& S);
  // CMC of release Version: a BS index before R2004; from R2004 an index
  // of kind 0 as a plain BS, an RGB colour of kind 1 in the flag form
  // (0xC2000000 | the RGB value as the file stores it).
  TdwgBitWriter& CMC(const TqdColorCAD& V, TqdDWGVersion Version);
  // The end of an R2007 or later object's data: the string stream's bits,
  // its size in bits (one RS, or two when it needs more than 15 bits) and
  // the bit 1 that says strings are present; only a bit 0 when Strings is
  // empty.
  TdwgBitWriter& StringStream(const TBitWriter& Strings);
  // The bits of another writer.
  TdwgBitWriter& Put(const TBitWriter& Other) { return Done(Append(Other)); }

private:
  // The base's calls return the base; these return the writer.
  TdwgBitWriter& Done(TBitWriter&) noexcept { return *this; }
};

// A field visitor writing what TdwgFieldReader reads.
class TdwgFieldWriter {
public:
  static constexpr bool Reading = false;

  // Handles: the handle stream (nullptr: the data); Strings: the string
  // stream of R2007 and later (nullptr: 8-bit texts in the data, in the
  // process-wide ANSI code page).
  TdwgFieldWriter(TdwgBitWriter& AData, TqdDWGVersion AVersion, TdwgBitWriter* AHandles = nullptr,
                  TdwgBitWriter* AStrings = nullptr) noexcept
      : Data(AData), Ver(AVersion), Handles(AHandles != nullptr ? *AHandles : AData), Strings(AStrings) {}

  TqdDWGVersion Version() const noexcept { return Ver; }
  TdwgBitWriter& Cursor() noexcept { return Data; }

  void B(const bool& V) { Data.B(V); }
  template <class T>
  void BB(const T& V) { Data.BB(uint8_t(V)); }
  template <class T>
  void RC(const T& V) { Data.RC(uint8_t(V)); }
  template <class T>
  void RS(const T& V) { Data.RS(int16_t(V)); }
  template <class T>
  void RL(const T& V) { Data.RL(uint32_t(V)); }
  template <class T>
  void BS(const T& V) { Data.BS(int16_t(V)); }
  template <class T>
  void BL(const T& V) { Data.BL(uint32_t(V)); }
  template <class T>
  void BLL(const T& V) { Data.BLL(uint64_t(V)); }
  void RD(const double& V) { Data.RD(V); }
  void BD(const double& V) { Data.BD(V); }
  void DD(const double& V, double Default) { Data.DD(V, Default); }
  void BT(const double& V) { Data.BT(V, Ver); }
  void BE(const TFPoint& V) { Data.BE(V, Ver); }
  void RD2(const TFPoint& V) { Data.RD2(V); }
  void RD3(const TFPoint& V) { Data.RD3(V); }
  void BD2(const TFPoint& V) { Data.BD2(V); }
  void BD3(const TFPoint& V) { Data.BD3(V); }
  void DD2(const TFPoint& V, const TFPoint& Default) { Data.DD(V.X, Default.X).DD(V.Y, Default.Y); }
  void CMC(const TqdColorCAD& V) { Data.CMC(V, Ver); }
  void TV(const std::string& V);
  // The text with every "^I" written as a tab and "^J" as a line feed.
  void TVEscaped(const std::string& V);
  // Handles as absolute references: code 5 (hard pointer) unless given.
  void H(const uint64_t& V) { Handles.H(5, V); }
  void H(const uint64_t& V, const uint8_t& Code) { Handles.H(Code, V); }

  // The codes beyond the plain ones, written from the object state below.
  // CommonData: R13/R14 an RL size 0, ReactorCount, R2004 the missing-
  // extended-dictionary bit, R2013 the binary-data bit 0.
  void CommonData();
  // Reactors (code 4), then the extended dictionary (code 3): always
  // before R2004, from R2004 when HasXDictionary.
  void ReactorHandles();
  // One handle of reference code Code and value 0.
  void HandlesUntilCode(uint8_t Code) { Handles.H(Code, 0); }
  // Notes where the data ends (DataBits): R2000 and R2004 objects store
  // that size, which the object's assembler writes in front.
  void HandlesBegin() { DataBits = Data.BitCount(); }
  void HData(const uint64_t& V) { Data.H(5, V); }
  // Before R2004 FirstOwned and LastOwned (none for Flags 4 or 8); from
  // R2004 every handle of OwnedHandles.
  void OwnedRange(int32_t Flags);
  void SkipBytes(uint64_t N) {
    for (uint64_t I = 0; I < N; ++I) Data.RC(0);
  }
  void Bytes(const std::string& V, uint64_t N) {
    for (uint64_t I = 0; I < N; ++I) Data.RC(I < V.size() ? uint8_t(V[I]) : 0);
  }

  // The object state the codes above write.
  int32_t ReactorCount = 0;
  std::vector<uint64_t> Reactors;
  bool HasXDictionary = false;
  uint64_t XDictionary = 0;
  uint64_t FirstOwned = 0;
  uint64_t LastOwned = 0;
  std::vector<uint64_t> OwnedHandles;
  // The data's bits when HandlesBegin ran (0: not run).
  uint64_t DataBits = 0;

private:
  TdwgBitWriter& Data;
  TqdDWGVersion Ver;
  TdwgBitWriter& Handles;
  TdwgBitWriter* Strings;
};

// An object built bit by bit as the loader frames it: its bits from the
// own handle on, where its handles begin (R2000 and R2004: the stored data
// size; R2007 on: the handle stream; R13 and R14: where HandlesBegin ran)
// and its end.
struct TdwgBuiltObject {
  std::vector<uint8_t> Bytes;
  uint64_t DataBits = 0;
  uint64_t TotalBits = 0;
};

// An object of release V: the own handle Handle, the extended-data blocks
// EED (their bits; the closing size 0 follows), then Body(visitor), which
// writes the object's fields and handles (handles go to their own stream
// from R2000 on), the string stream (R2007 on), and the handle stream.
template <class TBody>
TdwgBuiltObject BuildDWGObject(TqdDWGVersion V, uint64_t Handle, TBody Body, const TBitWriter* EED = nullptr) {
  TdwgBitWriter Data, Strings, Handles;
  TdwgFieldWriter f(Data, V, V >= acR2000 ? &Handles : nullptr, V >= acR2007 ? &Strings : nullptr);
  Data.H(0, Handle);
  if (EED != nullptr) Data.Put(*EED);
  Data.BS(0);
  Body(f);
  if (V >= acR2007) Data.StringStream(Strings);
  TdwgBuiltObject B;
  B.DataBits = V >= acR2000 || f.DataBits == 0 ? Data.BitCount() : f.DataBits;
  Data.Put(Handles);
  B.TotalBits = Data.BitCount();
  B.Bytes = Data.Bytes;
  return B;
}

// The loader's steps for a built object over O (its reader's version):
// SetDataPosition 0, Handle, the streams (R2007 on) or the data size (R2000
// and R2004), the own handle, ReadEED, ReadData; the object ends at its
// last bit.
void LoadBuiltObject(TdwgObject& O, const TdwgBuiltObject& B, uint64_t Handle);

}  // namespace qd::test
