#pragma once
// Record fields declared once, for reading and for writing.
//
// Each record kind declares its fields in one function template over a
// field visitor F, in stored order, with the release conditions, the
// defaults of DD codes and the presence flags written as plain C++:
//
//   template <class F>
//   void PointFields(F& f, TPointData& P) {
//     f.BD(P.Position.X); f.BD(P.Position.Y); f.BD(P.Position.Z);
//     f.BT(P.Thickness);
//     f.BE(P.Extrusion);
//     f.BD(P.XAxisAngle);
//   }
//
// TdwgFieldReader reads every field from the object's streams into the
// reference it is given; the DWG writer's visitor writes the referenced
// value with the same code.  A presence flag is a variable of the declaring
// function: reading fills it before the branch that tests it; for writing
// the function computes it from the values first (F::Reading tells which
// direction runs, where that matters).  A value the reader drops is read
// into a local, which the writer writes as it stands (its default).
//
// Texts go through the object's ReadText (the string stream from R2007 on)
// and handles through ReadHandle (the handle stream from R2007 on), so the
// same declaration serves every release.

#include <cstdint>
#include <string>

#include "dwg/DWG_bits.h"
#include "dwg/DWG_bitwriter.h"
#include "dwg/DWG_object.h"
#include "platform/Exception.h"

namespace qd {

class TdwgFieldReader {
public:
  static constexpr bool Reading = true;

  // C: the data cursor of the object O (both borrowed).
  TdwgFieldReader(TdwgCursor& AC, TdwgObject& AO) noexcept : C(AC), O(AO) {}

  TqdDWGVersion Version() const noexcept { return O.GetVersion(); }
  TdwgCursor& Cursor() noexcept { return C; }
  TdwgObject& Object() noexcept { return O; }

  void B(bool& V) { V = ReadB(C) != 0; }
  template <class T>
  void BB(T& V) { V = T(ReadBB(C)); }
  template <class T>
  void RC(T& V) { V = T(ReadRC(C)); }
  template <class T>
  void RS(T& V) { V = T(ReadRS(C)); }
  template <class T>
  void RL(T& V) { V = T(ReadRL(C)); }
  template <class T>
  void BS(T& V) { V = T(ReadBS(C)); }
  template <class T>
  void BL(T& V) { V = T(ReadBL(C)); }
  template <class T>
  void BLL(T& V) { V = T(ReadBLL(C)); }
  void RD(double& V) { V = ReadRD(C); }
  void BD(double& V) { V = ReadBD(C); }
  void DD(double& V, double Default) { V = ReadDD(C, Default); }
  void BT(double& V) { V = ReadBT(C, Version()); }
  void BE(TFPoint& V) { V = ReadBE(C, Version()); }
  void RD2(TFPoint& V) { V = Read2RD(C, V.Z); }
  void RD3(TFPoint& V) { V = Read3RD(C); }
  void BD2(TFPoint& V) {
    V.X = ReadBD(C);
    V.Y = ReadBD(C);
  }
  void BD3(TFPoint& V) { V = Read3BD(C); }
  // X and Y as DD with the defaults of Default.
  void DD2(TFPoint& V, const TFPoint& Default) {
    V.X = ReadDD(C, Default.X);
    V.Y = ReadDD(C, Default.Y);
  }
  void CMC(TqdColorCAD& V) { O.ReadColor(C, V); }
  void TV(std::string& V) { O.ReadText(C, V); }
  // A TV whose tabs and line feeds become "^I" and "^J"
  // (TdwgObject::ReadTextEscaped).
  void TVEscaped(std::string& V) { O.ReadTextEscaped(C, V); }
  void H(uint64_t& V) { V = O.ReadHandle(C); }
  void H(uint64_t& V, uint8_t& Code) { V = O.ReadHandle(C, &Code); }

  // The common data of a non-entity object (TdwgObject::ReadCommonData).
  void CommonData() { O.ReadCommonData(C); }
  // The reactor and extended-dictionary handles (TdwgObject::SkipHandles
  // with the object's reactor count).
  void ReactorHandles() { O.SkipHandles(C, O.ReactorCount); }
  // Handles up to and including the first one of reference code Code;
  // every handle takes at least a byte, so the object's end stops the run.
  void HandlesUntilCode(uint8_t Code) {
    uint8_t Got = 0;
    do {
      O.ReadHandle(C, &Got);
    } while (Got != Code);
  }
  // Where the handles begin: R2000 and R2004 keep the data's size in bits
  // (GetDataSize, from GetDataPosition), so the cursor moves there and a
  // record whose data was read short or long still finds its handles.
  // Other releases read on (R2007 on, handles have their own stream).
  void HandlesBegin() {
    const TqdDWGVersion V = Version();
    const int64_t Size = O.GetDataSize();
    if (V < acR2000 || V > acR2004 || Size <= 0) return;
    const uint64_t At = O.GetDataPosition() + uint64_t(Size);
    if (At > C.End)
      RaiseSizeDoesNotFit("object data size", uint64_t(Size),
                          C.End > O.GetDataPosition() ? C.End - O.GetDataPosition() : 0);
    C.Pos = At;
  }
  // H from the data stream whatever the release (relative to the object's
  // handle).
  void HData(uint64_t& V) { V = ReadHandleRef(C, O.Handle); }
  // The owned-entity handles of a block header (TdwgObject::ReadOwnedRange).
  void OwnedRange(int32_t Flags) { O.ReadOwnedRange(C, Flags); }
  // N bytes skipped; more than the object holds raises EReadError.
  void SkipBytes(uint64_t N) {
    if (N > (C.End > C.Pos ? (C.End - C.Pos) / 8 : 0)) CheckRoom(C, N * 8);
    SkipBits(C, N * 8);
  }
  // N bytes into V (sized here; more than the object holds raises first).
  void Bytes(std::string& V, uint64_t N) {
    if (N > (C.End > C.Pos ? (C.End - C.Pos) / 8 : 0)) CheckRoom(C, N * 8);
    V.resize(std::size_t(N));
    ReadRawBytes(C, V.data(), N);
  }

private:
  TdwgCursor& C;
  TdwgObject& O;
};

// The writing visitor of the DWG writer: every field into one TqdDWGBits
// (R13 to R2004 keep texts and handles in the data), texts converted to
// the drawing's code page CodePage.  Handles are absolute: code 5 unless
// the declaration gives one; HData (the header's HANDSEED) code 0.
class TdwgFieldEncoder {
public:
  static constexpr bool Reading = false;

  TdwgFieldEncoder(TqdDWGBits& AData, int32_t ACodePage) noexcept : W(AData), CodePage(ACodePage) {}

  TqdDWGVersion Version() const noexcept { return W.Version; }
  TqdDWGBits& Cursor() noexcept { return W; }

  void B(const bool& V) { W.WriteB(V); }
  template <class T>
  void BB(const T& V) { W.WriteBB(uint8_t(V)); }
  template <class T>
  void RC(const T& V) { W.WriteRC(uint8_t(V)); }
  template <class T>
  void RS(const T& V) { W.WriteRS(int16_t(V)); }
  template <class T>
  void RL(const T& V) { W.WriteRL(uint32_t(V)); }
  template <class T>
  void BS(const T& V) { W.WriteBS(int32_t(V)); }
  template <class T>
  void BL(const T& V) { W.WriteBL(uint32_t(V)); }
  template <class T>
  void BLL(const T& V) { W.WriteBLL(uint64_t(V)); }
  void RD(const double& V) { W.WriteRD(V); }
  void BD(const double& V) { W.WriteBD(V); }
  void DD(const double& V, double Default) { W.WriteDD(V, Default); }
  void BT(const double& V) { W.WriteBT(V); }
  void BE(const TFPoint& V) { W.WriteBE(V); }
  void RD2(const TFPoint& V) { W.Write2RD(V); }
  void RD3(const TFPoint& V) { W.Write3RD(V); }
  void BD2(const TFPoint& V) { W.Write2BD(V); }
  void BD3(const TFPoint& V) { W.Write3BD(V); }
  void DD2(const TFPoint& V, const TFPoint& Default) {
    W.WriteDD(V.X, Default.X);
    W.WriteDD(V.Y, Default.Y);
  }
  void CMC(const TqdColorCAD& V) { W.WriteCMC(V); }
  void TV(const std::string& V) { W.WriteText(V, CodePage); }
  void H(const uint64_t& V) { W.WriteHandleRef(5, V); }
  void H(const uint64_t& V, const uint8_t& Code) { W.WriteHandleRef(Code, V); }
  void HData(const uint64_t& V) { W.WriteHandleRef(0, V); }
  // The handle record of the second file header.
  void SplitHandle(uint8_t Index, const uint64_t& V) { W.WriteHandleRefSplit(Index, V); }
  void Bytes(const std::string& V, uint64_t N) {
    for (uint64_t I = 0; I < N; ++I) W.WriteRC(I < V.size() ? uint8_t(V[I]) : 0);
  }
  // The handles follow the data directly (the writer fixes the data size
  // in front when the data end).
  void HandlesBegin() {}
  // No reactors; before R2004 the extended-dictionary handle (3, 0).
  void ReactorHandles() {
    if (Version() < acR2004) W.WriteHandleRef(3, 0);
  }
  // "^I" and "^J" (any case) back to TAB and LF.
  void TVEscaped(const std::string& V) {
    std::string S;
    S.reserve(V.size());
    for (std::size_t I = 0; I < V.size(); ++I) {
      const char N = I + 1 < V.size() ? char(V[I + 1] & ~0x20) : 0;
      if (V[I] == '^' && (N == 'I' || N == 'J')) {
        S += N == 'I' ? '\t' : '\n';
        ++I;
      } else {
        S += V[I];
      }
    }
    W.WriteText(S, CodePage);
  }
  // The owned-entity handles of a polyline or insert (before R2004 the
  // first and last, soft pointers): OwnedFirst and OwnedLast.
  void OwnedRange(int32_t /*Flags*/) {
    W.WriteHandleRef(4, OwnedFirst);
    W.WriteHandleRef(4, OwnedLast);
  }
  uint64_t OwnedFirst = 0;
  uint64_t OwnedLast = 0;

private:
  TqdDWGBits& W;
  int32_t CodePage;
};

}  // namespace qd
