#include <gtest/gtest.h>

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

TEST(PointerTypeComparer, ReadsItemsByAddress) {
  double a = 1.0, b = 1.0 + 1e-12;
  EXPECT_EQ(TqdPointerTypeComparer::CmpDouble(nullptr, &a, &b), 0);
  EXPECT_EQ(TqdPointerTypeComparer::CmpDoubleExact(nullptr, &a, &b), -1);
  int64_t m = -1, z = 0;
  EXPECT_EQ(TqdPointerTypeComparer::CmpInt64(nullptr, &m, &z), -1);
  EXPECT_EQ(TqdPointerTypeComparer::CmpUInt64(nullptr, &m, &z), 1);
}
