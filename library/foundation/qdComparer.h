#pragma once
// Three-way comparisons for sorting and searching.  Results: positive when A
// orders after B, 0 when equal, negative when before; all but CmpInteger give
// exactly -1, 0 or 1.  Floating comparisons are tolerant: a difference within
// 1e-9 is equal.
//
// TqdTypeComparer compares values; TqdPointerTypeComparer compares two list
// items given by their addresses and is the default compare method of the
// typed lists.  A compare method is a (Code, Data) pair; Code receives Data
// and the two item addresses.

#include <cstdint>
#include <string_view>

#include "foundation/qdTypes.h"

namespace qd {

// 1 when X > 1e-9, -1 when X < -1e-9, else 0.
int SignEps(double X) noexcept;

// Code half of a compare method: (Data, address of item A, address of item B).
using TqdCompareProc = int32_t (*)(const void* Data, const void* A, const void* B);

struct TqdCompareMethod {
  TqdCompareProc Code = nullptr;
  const void* Data = nullptr;
  bool IsAssigned() const noexcept { return Code != nullptr; }
};

struct TqdTypeComparer {
  static int32_t CmpDouble(double A, double B) noexcept;
  static int32_t CmpSingle(float A, float B) noexcept;
  static int32_t CmpDoubleExact(double A, double B) noexcept;
  static int32_t CmpDoubleY(const TF2DPoint& A, const TF2DPoint& B) noexcept;
  static int32_t CmpF2DPoint(const TF2DPoint& A, const TF2DPoint& B) noexcept;
  static int32_t CmpF2DPointYX(const TF2DPoint& A, const TF2DPoint& B) noexcept;
  static int32_t CmpFPointXY(const TFPoint& A, const TFPoint& B) noexcept;
  static int32_t CmpFPoint(const TFPoint& A, const TFPoint& B) noexcept;
  static int32_t CmpInteger(int32_t A, int32_t B) noexcept;
  static int32_t CmpUInt32(uint32_t A, uint32_t B) noexcept;
  // Pointers compare as unsigned values of their full width (64 bits here).
  static int32_t CmpPointerValue(const void* A, const void* B) noexcept;
  static int32_t CmpPointer(const void* A, const void* B) noexcept;
  static int32_t CmpUInt64(uint64_t A, uint64_t B) noexcept;
  // Comparison of UTF-8 text by code point, case-sensitive or with simple
  // case folding (ASCII, Latin-1, Greek, Cyrillic); -1, 0 or 1, independent
  // of the C locale.
  static int32_t CmpStr(std::string_view A, std::string_view B, bool CaseSensitive) noexcept;
  // A hash of S that agrees with CmpStr: texts it finds equal hash alike.
  static std::size_t HashStr(std::string_view S, bool CaseSensitive) noexcept;

  // The compare method whose Code is CmpPointer on the pointer values stored
  // in the items (the default of the base list).
  static int32_t ItemCmpPointerValues(const void* Data, const void* A, const void* B) noexcept;
};

// Signed 64-bit comparison: 1, 0, -1.
int32_t CmpInt64Values(int64_t A, int64_t B) noexcept;

// Direction of P2 - P1 with the axes mirrored by SignX and SignY (+1 or -1).
// Units 1 gives radians in [0, 2pi), any other value degrees in [0, 360).
// A difference with abs(dX) <= Eps points at a quarter turn (dY >= 0) or
// three quarters; a result at or within 1e-9 (relative) of the full turn is 0.
double AngleByQuadrant(const TFPoint& P1, const TFPoint& P2, int32_t Units, double Eps, int32_t SignX,
                       int32_t SignY) noexcept;

struct TqdPointerTypeComparer {
  static int32_t CmpDouble(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpSingle(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpDoubleExact(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpF2DPoint(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpF2DPointYX(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpFPoint(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpInt64(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpInteger(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpPointer(const void* Data, const void* A, const void* B) noexcept;
  static int32_t CmpUInt64(const void* Data, const void* A, const void* B) noexcept;
};

}  // namespace qd
