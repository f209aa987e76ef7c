/*
 * Implements the comparers declared in the header, each value comparison built on a tolerant sign
 * (SignEps) or an exact three-way test (Sign3). The pointer comparers ignore Data, copy each item
 * out of its address with Load and pass it to the value comparer of the same name. Text comparison
 * decodes one UTF-8 code point at a time with NextCodePoint and may fold it with FoldCase; HashStr
 * walks the texts the same way, so texts CmpStr finds equal hash alike.
 */
#include "foundation/qdComparer.h"

#include <cmath>
#include <cstring>

#include "foundation/qdConsts.h"

namespace qd {

namespace {
// Copies the bytes rather than dereferencing a cast pointer, so an item address needs no alignment
// for T and no aliasing rule is broken.
template <class T>
inline T Load(const void* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <class T>
inline int32_t Sign3(T A, T B) noexcept {
  return A > B ? 1 : (A == B ? 0 : -1);
}
// Simple upper-case folding of the scripts names in drawings use most:
// ASCII, Latin-1, Greek and Cyrillic.  Independent of the C locale.
inline char32_t FoldCase(char32_t c) noexcept {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // Every other code point below 0xE0 is returned unchanged, so the Latin-1 range below is only
  // reached from 0xE0 up.
  if (c < 0xE0) return c;
  if (c <= 0xFE && c != 0xF7) return c - 0x20;          // Latin-1 à..þ
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek α..ω
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;         // Cyrillic а..я
  // These shift down by 0x50, not 0x20: 0x450 maps to 0x400 and 0x45F to 0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;         // Cyrillic ѐ..џ
  return c;
}

// Decodes one UTF-8 code point; malformed bytes stand for themselves.
char32_t NextCodePoint(std::string_view s, size_t& i) noexcept {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
  // continuation byte or an invalid lead gives 0.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A single byte, an invalid lead or a sequence running past the end consumes exactly one byte,
  // and that byte's value is the code point.
  if (len <= 1 || i + len > s.size()) {
    ++i;
    return c;
  }
  // Keeps the payload bits of the lead byte: mask 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For C3
  // A9: cp = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // On a bad continuation byte only the lead byte is consumed, so the next call restarts at the
    // byte after it.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}
}  // namespace

// The tolerance is absolute, whatever the magnitude: SignEps(5e-10) is 0, SignEps(2e-9) is 1.
int SignEps(double X) noexcept {
  if (X > 1e-9) return 1;
  if (X < -1e-9) return -1;
  return 0;
}

int32_t TqdTypeComparer::CmpDouble(double A, double B) noexcept { return SignEps(A - B); }
int32_t TqdTypeComparer::CmpSingle(float A, float B) noexcept {
  return SignEps(static_cast<double>(A) - static_cast<double>(B));
}
// No tolerance here; if either value is NaN, both tests fail and the result is -1.
int32_t TqdTypeComparer::CmpDoubleExact(double A, double B) noexcept { return A > B ? 1 : (A == B ? 0 : -1); }
int32_t TqdTypeComparer::CmpDoubleY(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  return CmpDoubleExact(A.Y, B.Y);
}
int32_t TqdTypeComparer::CmpF2DPoint(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  int32_t r = SignEps(A.X - B.X);
  return r != 0 ? r : SignEps(A.Y - B.Y);
}
int32_t TqdTypeComparer::CmpF2DPointYX(const TF2DPoint& A, const TF2DPoint& B) noexcept {
  int32_t r = CmpDoubleExact(A.Y, B.Y);
  return r != 0 ? r : CmpDoubleExact(A.X, B.X);
}
int32_t TqdTypeComparer::CmpFPointXY(const TFPoint& A, const TFPoint& B) noexcept {
  int32_t r = SignEps(A.X - B.X);
  return r != 0 ? r : SignEps(A.Y - B.Y);
}
int32_t TqdTypeComparer::CmpFPoint(const TFPoint& A, const TFPoint& B) noexcept {
  int32_t r = SignEps(A.X - B.X);
  if (r != 0) return r;
  r = SignEps(A.Y - B.Y);
  return r != 0 ? r : SignEps(A.Z - B.Z);
}
int32_t TqdTypeComparer::CmpInteger(int32_t A, int32_t B) noexcept {
  // 32-bit difference with wrap-around: values more than 2^31 apart wrap.
  return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}
int32_t TqdTypeComparer::CmpUInt32(uint32_t A, uint32_t B) noexcept { return Sign3(A, B); }
int32_t TqdTypeComparer::CmpPointerValue(const void* A, const void* B) noexcept {
  return Sign3(reinterpret_cast<uintptr_t>(A), reinterpret_cast<uintptr_t>(B));
}
int32_t TqdTypeComparer::CmpPointer(const void* A, const void* B) noexcept { return CmpPointerValue(A, B); }
int32_t TqdTypeComparer::CmpUInt64(uint64_t A, uint64_t B) noexcept { return Sign3(A, B); }

int32_t TqdTypeComparer::CmpStr(std::string_view A, std::string_view B, bool CaseSensitive) noexcept {
  size_t i = 0, j = 0;
  // Stops as soon as either text runs out; the texts are equal up to that point. Case-sensitive,
  // 'a' (0x61) orders after 'B' (0x42); folded, 'a' becomes 0x41 and orders before it.
  while (i < A.size() && j < B.size()) {
    char32_t a = NextCodePoint(A, i), b = NextCodePoint(B, j);
    if (!CaseSensitive) {
      a = FoldCase(a);
      b = FoldCase(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // The text with code points left orders after the other: "abc" against "ab" gives 1.
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}

std::size_t TqdTypeComparer::HashStr(std::string_view S, bool CaseSensitive) noexcept {
  // FNV-1a over the code points CmpStr compares.
  uint64_t H = 14695981039346656037ull;
  for (size_t i = 0; i < S.size();) {
    char32_t c = NextCodePoint(S, i);
    if (!CaseSensitive) c = FoldCase(c);
    // One step per code point, not per byte, so a letter and its folded form give the same hash.
    H = (H ^ uint64_t(c)) * 1099511628211ull;
  }
  return std::size_t(H);
}

int32_t TqdTypeComparer::ItemCmpPointerValues(const void*, const void* A, const void* B) noexcept {
  // Each item holds a pointer; the stored pointer values are compared, not the addresses of the
  // items.
  return CmpPointer(Load<const void*>(A), Load<const void*>(B));
}

int32_t CmpInt64Values(int64_t A, int64_t B) noexcept { return Sign3(A, B); }

double AngleByQuadrant(const TFPoint& P1, const TFPoint& P2, int32_t Units, double Eps, int32_t SignX,
                       int32_t SignY) noexcept {
  // Per unit: factor from radians, half turn, quarter turn, full turn.
  struct TUnitTable {
    long double Factor, Half, Quarter, Full;
  };
  static constexpr long double Pi = 3.14159265358979323846264338327950288L;
  static constexpr TUnitTable Tables[2] = {{RadToDegFactor, 180.0L, 90.0L, 360.0L},
                                           {1.0L, Pi, Pi / 2, 2 * Pi}};
  // Any Units other than 1 selects the degree row.
  const TUnitTable& T = Tables[Units == 1 ? 1 : 0];
  double dX = (P2.X - P1.X) * SignX;
  double dY = (P2.Y - P1.Y) * SignY;
  // A near-vertical difference is answered directly, without dividing by a tiny dX.
  if (std::fabs(dX) <= Eps) return static_cast<double>(dY >= 0 ? T.Quarter : 3 * T.Quarter);
  // a is the angle of |dY| / |dX|, between 0 and a quarter turn.
  double a = static_cast<double>(std::atan(std::fabs(dY) / std::fabs(dX)) * T.Factor);
  if (dX >= 0) {
    if (dY >= 0) return a;
    // Fourth quadrant: dX = 1, dY = -1 gives 360 - 45 = 315. When a is tiny, r lands at or near
    // the full turn and is set to 0, keeping the result below Full.
    double r = static_cast<double>(T.Full - a);
    double full = static_cast<double>(T.Full);
    if (r > full || IsEqualEps(r, full, 1e-9)) r = 0.0;
    return r;
  }
  // dX = -1 gives 135 for dY = 1 and 225 for dY = -1.
  return static_cast<double>(dY >= 0 ? T.Half - a : T.Half + a);
}

int32_t TqdPointerTypeComparer::CmpDouble(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpDouble(Load<double>(A), Load<double>(B));
}
int32_t TqdPointerTypeComparer::CmpSingle(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpSingle(Load<float>(A), Load<float>(B));
}
int32_t TqdPointerTypeComparer::CmpDoubleExact(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpDoubleExact(Load<double>(A), Load<double>(B));
}
int32_t TqdPointerTypeComparer::CmpF2DPoint(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpF2DPoint(Load<TF2DPoint>(A), Load<TF2DPoint>(B));
}
int32_t TqdPointerTypeComparer::CmpF2DPointYX(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpF2DPointYX(Load<TF2DPoint>(A), Load<TF2DPoint>(B));
}
int32_t TqdPointerTypeComparer::CmpFPoint(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpFPoint(Load<TFPoint>(A), Load<TFPoint>(B));
}
int32_t TqdPointerTypeComparer::CmpInt64(const void*, const void* A, const void* B) noexcept {
  // Calls the free CmpInt64Values, since TqdTypeComparer has no signed 64-bit member.
  return CmpInt64Values(Load<int64_t>(A), Load<int64_t>(B));
}
int32_t TqdPointerTypeComparer::CmpInteger(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpInteger(Load<int32_t>(A), Load<int32_t>(B));
}
int32_t TqdPointerTypeComparer::CmpPointer(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpPointer(Load<const void*>(A), Load<const void*>(B));
}
int32_t TqdPointerTypeComparer::CmpUInt64(const void*, const void* A, const void* B) noexcept {
  return TqdTypeComparer::CmpUInt64(Load<uint64_t>(A), Load<uint64_t>(B));
}

}  // namespace qd
