#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <cmath>
#include <cstdint>

#include "foundation/qdComparer.h"

using namespace qd;

TEST(SignEps, ToleranceBoundary) {
  struct Case { double x; int sign; } cases[] = {
      {1e-9, 0}, {1.1e-9, 1}, {-1e-9, 0}, {-1.1e-9, -1}, {0.0, 0}, {5.0, 1}, {-5.0, -1}};
  for (const auto& c : cases) EXPECT_EQ(SignEps(c.x), c.sign) << c.x;
}

TEST(TypeComparer, TolerantAndExactDoubles) {
  EXPECT_EQ(TqdTypeComparer::CmpDouble(1.0, 1.0 + 5e-10), 0);
  EXPECT_EQ(TqdTypeComparer::CmpDoubleExact(1.0, 1.0 + 5e-10), -1);
  EXPECT_EQ(TqdTypeComparer::CmpSingle(1.0f, 2.0f), -1);
}

TEST(TypeComparer, PointsAreLexicographicOnTolerantAxes) {
  EXPECT_EQ(TqdTypeComparer::CmpFPoint({0, 5, 0}, {1e-10, 4, 9}), 1);
  EXPECT_EQ(TqdTypeComparer::CmpFPoint({0, 4, 1}, {0, 4, 9}), -1);
  EXPECT_EQ(TqdTypeComparer::CmpFPointXY({0, 4, 1}, {0, 4, 9}), 0);  // Z ignored
  EXPECT_EQ(TqdTypeComparer::CmpF2DPointYX({5, 1}, {0, 2}), -1);
  EXPECT_EQ(TqdTypeComparer::CmpF2DPoint({5, 1}, {0, 2}), 1);
}

TEST(TypeComparer, IntegerWrapsAndUnsignedDoNot) {
  EXPECT_LT(TqdTypeComparer::CmpInteger(1, 2), 0);
  // More than 2^31 apart: the 32-bit difference wraps.
  EXPECT_LT(TqdTypeComparer::CmpInteger(INT32_MAX, -2), 0);
  EXPECT_EQ(CmpInt64Values(-1, 0), -1);
  EXPECT_EQ(TqdTypeComparer::CmpUInt64(static_cast<uint64_t>(-1), 0), 1);
  EXPECT_EQ(TqdTypeComparer::CmpUInt32(0x80000000u, 1u), 1);
  EXPECT_EQ(TqdTypeComparer::CmpPointer(reinterpret_cast<void*>(0x80000000u), reinterpret_cast<void*>(0x10u)), 1);
}

TEST(TypeComparer, Strings) {
  EXPECT_EQ(TqdTypeComparer::CmpStr("abc", "ABC", false), 0);
  EXPECT_NE(TqdTypeComparer::CmpStr("abc", "ABC", true), 0);
  EXPECT_EQ(TqdTypeComparer::CmpStr("ab", "abc", false), -1);
  EXPECT_EQ(TqdTypeComparer::CmpStr("Ärger", "äRGER", false), 0);
  EXPECT_EQ(TqdTypeComparer::CmpStr("слой", "СЛОЙ", false), 0);
}

// Texts CmpStr finds equal hash alike (the table name index relies on it),
// a lone Latin-1 byte among them, which stands for its own code point.
TEST(TypeComparer, StringHashesAgreeWithTheComparison) {
  const std::pair<std::string, std::string> Equal[] = {
      {"abc", "ABC"}, {"Ärger", "äRGER"}, {"слой", "СЛОЙ"}, {"ωμεγα", "ΩΜΕΓΑ"}, {"\xE9t\xE9", "ÉTÉ"}, {"", ""}};
  for (const auto& [A, B] : Equal) {
    ASSERT_EQ(TqdTypeComparer::CmpStr(A, B, false), 0) << A;
    EXPECT_EQ(TqdTypeComparer::HashStr(A, false), TqdTypeComparer::HashStr(B, false)) << A << " / " << B;
  }
  EXPECT_NE(TqdTypeComparer::HashStr("abc", true), TqdTypeComparer::HashStr("ABC", true));
  EXPECT_NE(TqdTypeComparer::HashStr("Layer-1", false), TqdTypeComparer::HashStr("Layer-2", false));
}

TEST(PointerTypeComparer, ReadsItemsByAddress) {
  double a = 1.0, b = 1.0 + 1e-12;
  EXPECT_EQ(TqdPointerTypeComparer::CmpDouble(nullptr, &a, &b), 0);
  EXPECT_EQ(TqdPointerTypeComparer::CmpDoubleExact(nullptr, &a, &b), -1);
  int64_t m = -1, z = 0;
  EXPECT_EQ(TqdPointerTypeComparer::CmpInt64(nullptr, &m, &z), -1);
  EXPECT_EQ(TqdPointerTypeComparer::CmpUInt64(nullptr, &m, &z), 1);
}

TEST(TypeComparer, ExactAndTolerantAxesPerComparer) {
  // Pairs 5e-10 apart on one axis: tolerant comparers call them equal,
  // exact ones do not.
  const double d = 5e-10;
  EXPECT_EQ(TqdTypeComparer::CmpF2DPoint({1, 2}, {1 + d, 2 - d}), 0);
  EXPECT_EQ(TqdTypeComparer::CmpF2DPointYX({1, 2}, {1 + d, 2}), -1);  // exact X decides
  EXPECT_EQ(TqdTypeComparer::CmpF2DPointYX({1, 2 + d}, {9, 2}), 1);   // exact Y first
  EXPECT_EQ(TqdTypeComparer::CmpDoubleY({9, 2}, {0, 2 + d}), -1);     // only Y, exactly
  EXPECT_EQ(TqdTypeComparer::CmpDoubleY({9, 2}, {0, 2}), 0);
  EXPECT_EQ(TqdTypeComparer::CmpFPoint({1, 2, 3}, {1 + d, 2 - d, 3 + d}), 0);
  EXPECT_EQ(TqdTypeComparer::CmpFPointXY({1, 2, 3}, {1, 2 + 2e-9, -50}), -1);
  // Singles are subtracted in double precision: one float step near 1 is
  // far above the tolerance.
  const float one = 1.0f, next = std::nextafter(1.0f, 2.0f);
  EXPECT_EQ(TqdTypeComparer::CmpSingle(next, one), 1);
  EXPECT_EQ(TqdTypeComparer::CmpSingle(one, one), 0);
  // Strings: a shorter prefix orders first, then code points decide.
  EXPECT_EQ(TqdTypeComparer::CmpStr("abd", "abc", true), 1);
  EXPECT_EQ(TqdTypeComparer::CmpStr("B", "a", true), -1);   // 'B' < 'a' by code point
  EXPECT_EQ(TqdTypeComparer::CmpStr("B", "a", false), 1);   // 'B' > 'A' without case
  EXPECT_EQ(TqdTypeComparer::CmpStr("", "", false), 0);
}

TEST(PointerTypeComparer, EveryItemComparerAppliesItsValueComparer) {
  // Each row: an item comparer, the addresses of two items, and what it must
  // answer for (A, B) and (B, A).  The pairs are chosen so that a comparer
  // reading the wrong type or applying the wrong tolerance answers otherwise.
  const double dA = 1.0, dB = 1.0 + 5e-10, dC = 2.0;
  const float sA = 1.0f, sB = 3.0f;
  const TF2DPoint p2A{1, 5}, p2B{1 + 5e-10, 4};
  const TF2DPoint yxA{5, 1}, yxB{0, 2};
  const TFPoint p3A{0, 5, 0}, p3B{1e-10, 4, 9};
  const int64_t iA = -1, iB = 0;
  const int32_t nA = INT32_MAX, nB = -2;  // more than 2^31 apart: the difference wraps
  int x[2];
  const void* ptrA = &x[0];
  const void* ptrB = &x[1];
  const uint64_t uA = ~uint64_t{0}, uB = 0;
  struct Case {
    const char* Name;
    TqdCompareProc Cmp;
    const void* A;
    const void* B;
    int32_t AB, BA;
  } cases[] = {
      {"CmpDouble tolerant", &TqdPointerTypeComparer::CmpDouble, &dA, &dB, 0, 0},
      {"CmpDouble ordered", &TqdPointerTypeComparer::CmpDouble, &dA, &dC, -1, 1},
      {"CmpDoubleExact", &TqdPointerTypeComparer::CmpDoubleExact, &dA, &dB, -1, 1},
      {"CmpSingle", &TqdPointerTypeComparer::CmpSingle, &sA, &sB, -1, 1},
      {"CmpF2DPoint", &TqdPointerTypeComparer::CmpF2DPoint, &p2A, &p2B, 1, -1},
      {"CmpF2DPointYX", &TqdPointerTypeComparer::CmpF2DPointYX, &yxA, &yxB, -1, 1},
      {"CmpFPoint", &TqdPointerTypeComparer::CmpFPoint, &p3A, &p3B, 1, -1},
      {"CmpInt64 signed", &TqdPointerTypeComparer::CmpInt64, &iA, &iB, -1, 1},
      {"CmpUInt64 unsigned", &TqdPointerTypeComparer::CmpUInt64, &uA, &uB, 1, -1},
      {"CmpPointer", &TqdPointerTypeComparer::CmpPointer, &ptrA, &ptrB, -1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Cmp(nullptr, c.A, c.B), c.AB) << c.Name;
    EXPECT_EQ(c.Cmp(nullptr, c.B, c.A), c.BA) << c.Name;
    EXPECT_EQ(c.Cmp(nullptr, c.A, c.A), 0) << c.Name;
  }
  // The integer comparer is the wrapped 32-bit difference, not a sign.
  EXPECT_EQ(TqdPointerTypeComparer::CmpInteger(nullptr, &nB, &nA), TqdTypeComparer::CmpInteger(-2, INT32_MAX));
  EXPECT_GT(TqdPointerTypeComparer::CmpInteger(nullptr, &nB, &nA), 0);
  const int32_t three = 3, seven = 7;
  EXPECT_EQ(TqdPointerTypeComparer::CmpInteger(nullptr, &three, &seven), -4);
}
