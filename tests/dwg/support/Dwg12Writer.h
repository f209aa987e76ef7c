#pragma once
// Writing drawings of releases before R13 for tests: a little-endian byte
// writer and a file builder that lays out the header, the entity section,
// the tables and the blocks section (with its 32 closing bytes) and an
// extra area after it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/qdConsts.h"

namespace qd::test {

class TDwg12Bytes {
public:
  TDwg12Bytes& RC(uint8_t V) {
    Bytes.push_back(V);
    return *this;
  }
  TDwg12Bytes& RS(int32_t V) { return LE(uint32_t(V), 2); }
  TDwg12Bytes& RL(uint32_t V) { return LE(V, 4); }
  TDwg12Bytes& RD(double V) {
    uint64_t U = 0;
    std::memcpy(&U, &V, 8);
    return LE(U, 8);
  }
  TDwg12Bytes& P2(double X, double Y) { return RD(X).RD(Y); }
  TDwg12Bytes& P3(double X, double Y, double Z) { return RD(X).RD(Y).RD(Z); }
  // An RS-string.
  TDwg12Bytes& Str(const std::string& S) {
    RS(int32_t(S.size()));
    Bytes.insert(Bytes.end(), S.begin(), S.end());
    return *this;
  }
  // S in a field of Width bytes, zero-filled.
  TDwg12Bytes& Name(const std::string& S, std::size_t Width) {
    for (std::size_t I = 0; I < Width; ++I) RC(I < S.size() ? uint8_t(S[I]) : 0);
    return *this;
  }
  TDwg12Bytes& Zeros(std::size_t N) {
    Bytes.insert(Bytes.end(), N, 0);
    return *this;
  }
  TDwg12Bytes& Raw(const std::vector<uint8_t>& V) {
    Bytes.insert(Bytes.end(), V.begin(), V.end());
    return *this;
  }
  TDwg12Bytes& LE(uint64_t V, unsigned Count) {
    for (unsigned I = 0; I < Count; ++I) RC(uint8_t(V >> (8 * I)));
    return *this;
  }
  std::vector<uint8_t> Bytes;
};

// An entity record: type, flags, the length (Length, or the record's own
// size when Length < 0), layer index, options and Data.
inline std::vector<uint8_t> Dwg12Record(uint8_t Type, uint8_t Flags, uint16_t Options, const TDwg12Bytes& Data,
                                        int32_t Length = -1, uint16_t Layer = 0) {
  TDwg12Bytes R;
  R.RC(Type).RC(Flags).RS(0).RS(Layer).RS(Options).Raw(Data.Bytes);
  const uint32_t L = Length >= 0 ? uint32_t(Length) : uint32_t(R.Bytes.size());
  R.Bytes[2] = uint8_t(L);
  R.Bytes[3] = uint8_t(L >> 8);
  return R.Bytes;
}

// A jump record to Target.
inline std::vector<uint8_t> Dwg12Jump(uint32_t Target) {
  TDwg12Bytes R;
  R.RC(18).RC(0).RS(8).RL(Target);
  return R.Bytes;
}

class TDwg12File {
public:
  // ID: the version identifier; R12 (AC1009) names are 34 bytes wide.
  explicit TDwg12File(const std::string& AID = "AC1009") : ID(AID) {}

  std::size_t NameWidth() const { return ID == "AC1009" ? 34 : 32; }
  bool HasViewports() const { return ID == "AC1006" || ID == "AC1009"; }

  void BlockRecord(uint8_t Flags, const std::string& N, uint32_t Offset) {
    TDwg12Bytes E;
    E.RC(Flags).Name(N, NameWidth()).RL(Offset);
    Add(BlockRecords, E);
  }
  void Layer(uint8_t Flags, const std::string& N, int16_t Color, int16_t LineType = 0) {
    TDwg12Bytes E;
    E.RC(Flags).Name(N, NameWidth()).RS(Color).RS(LineType);
    Add(Layers, E);
  }
  // Count is stored as given; Dashes (pattern length first is added) as
  // many as given.
  void LineType(const std::string& N, uint8_t Count, const std::vector<double>& Dashes) {
    TDwg12Bytes E;
    E.RC(0).Name(N, NameWidth()).Zeros(49).RC(Count).RD(0);
    for (double D : Dashes) E.RD(D);
    Add(LineTypes, E);
  }
  // A viewport record with its flags, view centre and height.
  void Viewport(const std::string& N, double CX, double CY, double Height, uint8_t Flags = 0) {
    TDwg12Bytes E;
    E.RC(Flags).Name(N, NameWidth());
    TDwg12Bytes D;
    D.Zeros(216);
    Put(D, 56, 0.0, 0.0, 1.0);
    PutD(D, 88, Height);
    PutD(D, 96, CX);
    PutD(D, 104, CY);
    PutD(D, 112, 1.0);
    E.Raw(D.Bytes);
    Add(Viewports, E);
  }

  // The offset a record appended now to the blocks section gets, from the
  // section's start.
  uint32_t BlockOffset() const { return uint32_t(Blocks.Bytes.size()); }

  TDwg12Bytes Entities, Blocks, Extra;

  // The file: header, (after R9) the viewport descriptor at 0x500, the
  // entity section, the tables, the blocks section and 32 closing bytes,
  // then the extra area.  Tests poke header bytes afterwards with SetLE.
  std::vector<uint8_t> Build() const {
    TDwg12Bytes F;
    F.Raw(std::vector<uint8_t>(ID.begin(), ID.end()));
    F.Zeros(84 - ID.size());
    if (HasViewports()) F.Zeros(0x510 - 84);
    const uint32_t EntStart = uint32_t(F.Bytes.size());
    F.Raw(Entities.Bytes);
    const uint32_t EntEnd = uint32_t(F.Bytes.size());
    uint32_t Starts[4];
    const TTableBytes* Tables[4] = {&BlockRecords, &Layers, &LineTypes, &Viewports};
    uint16_t Sizes[4];
    for (int I = 0; I < 4; ++I) {
      // Every entry of a table has the size of its largest one.
      Starts[I] = uint32_t(F.Bytes.size());
      Sizes[I] = 0;
      for (const auto& E : Tables[I]->Entries) Sizes[I] = std::max<uint16_t>(Sizes[I], uint16_t(E.size()));
      for (const auto& E : Tables[I]->Entries) F.Raw(E).Zeros(Sizes[I] - E.size());
    }
    const uint32_t BlkStart = uint32_t(F.Bytes.size());
    F.Raw(Blocks.Bytes);
    F.Zeros(32);
    const uint32_t BlkEnd = uint32_t(F.Bytes.size());
    F.Raw(Extra.Bytes);
    std::vector<uint8_t>& B = F.Bytes;
    SetLE(B, 20, EntStart, 4);
    SetLE(B, 24, EntEnd, 4);
    SetLE(B, 28, BlkStart, 4);
    SetLE(B, 36, BlkEnd, 4);
    const std::size_t At[4] = {44, 54, 74, 0x500};
    for (int I = 0; I < 4; ++I) {
      if (I == 3 && !HasViewports()) break;
      SetLE(B, At[I], Sizes[I], 2);
      SetLE(B, At[I] + 2, Tables[I]->Entries.size(), 2);
      SetLE(B, At[I] + 6, Starts[I], 4);
    }
    return B;
  }

  static void SetLE(std::vector<uint8_t>& B, std::size_t At, uint64_t V, unsigned Count) {
    for (unsigned I = 0; I < Count; ++I) B[At + I] = uint8_t(V >> (8 * I));
  }

private:
  struct TTableBytes {
    std::vector<std::vector<uint8_t>> Entries;
  };
  static void Add(TTableBytes& T, const TDwg12Bytes& E) { T.Entries.push_back(E.Bytes); }
  static void PutD(TDwg12Bytes& D, std::size_t At, double V) {
    TDwg12Bytes T;
    T.RD(V);
    std::memcpy(D.Bytes.data() + At, T.Bytes.data(), 8);
  }
  static void Put(TDwg12Bytes& D, std::size_t At, double X, double Y, double Z) {
    PutD(D, At, X);
    PutD(D, At + 8, Y);
    PutD(D, At + 16, Z);
  }

  std::string ID;
  TTableBytes BlockRecords, Layers, LineTypes, Viewports;
};

}  // namespace qd::test
