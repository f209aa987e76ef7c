/*
 * Formats and parses numbers, searches and replaces in strings, converts between code pages, sorts
 * pointer lists, extends string lists, and sizes screens and bitmaps. Doubles are formatted from
 * std::to_chars text, which rounds halves to even. DecimalDigits and FixedHalfAway redo the
 * rounding half away from zero only when IsDecimalTie shows the value lies exactly halfway.
 * Parsing runs ScanNumber to find where the number's text ends, then ConvertNumber to turn that
 * range into a double and to tell overflow from underflow. Substring helpers use 1-based positions
 * with 0 for "not found", through ToPos.
 */
#include "foundation/qdFunction_strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "foundation/qdComparer.h"
#include "platform/CodePages.h"
#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Region.h"
#include "platform/Numbers.h"

namespace qd {

// ================================================================ numbers

namespace {

// True when A (finite, above 0) lies exactly halfway between two multiples
// of 10^-D, that is when A * 10^D * 2 is an odd integer.  With A = M * 2^E
// and M odd, A * 2 * 10^D = M * 5^D * 2^(E + 1 + D): odd exactly when
// E + 1 + D is 0 (and, for D < 0, 5^-D divides M).
bool IsDecimalTie(double A, int D) noexcept {
  int e2 = 0;
  double fr = std::frexp(A, &e2);
  // fr lies in [0.5, 1) and a double has 53 significant bits, so fr * 2^53 is an exact integer and
  // A = m * 2^e exactly.
  uint64_t m = static_cast<uint64_t>(std::ldexp(fr, 53));
  int e = e2 - 53;
  if (m == 0) return false;
  // Strips trailing zero bits so that m is the odd M. Example: A = 0.125 gives M = 1, E = -3; with
  // D = 2, E + 1 + D = 0, so 0.125 is a tie at two decimals.
  while ((m & 1u) == 0) {
    m >>= 1;
    ++e;
  }
  if (e + 1 + D != 0) return false;
  if (D >= 0) return true;
  // Example for D < 0: A = 25 is 25 * 2^0, D = -1 gives E + 1 + D = 0 and 5 divides 25, so 25 is
  // halfway between 20 and 30.
  uint64_t p5 = 1;
  for (int k = 0; k < -D; ++k) {
    // Testing against m / 5 before multiplying keeps p5 from overflowing 64 bits.
    if (p5 > m / 5) return false;  // 5^-D exceeds M: cannot divide it
    p5 *= 5;
  }
  return m % p5 == 0;
}

// Adds one unit in the last digit of a digit string (a '.' is skipped);
// returns True when the carry ran out of the string ("99" gives "00").
bool IncrementDigits(std::string& Digits) noexcept {
  // Walks from the right and turns each trailing '9' into '0' until a digit can be raised.
  // Example: "1.99" becomes "2.00" and returns false.
  for (size_t i = Digits.size(); i-- > 0;) {
    if (Digits[i] == '.') continue;
    if (Digits[i] != '9') {
      ++Digits[i];
      return false;
    }
    Digits[i] = '0';
  }
  return true;
}

// Splits to_chars' scientific text into its digits and exponent.
void SplitScientific(std::string_view s, std::string& Digits, int& Exponent) {
  // to_chars' scientific text always has the form "d.ddde+XX" or "d.ddde-XX", so the sign sits
  // right after 'e'. Example: "1.25e-03" gives Digits "125" and Exponent -3.
  size_t e = s.find('e');
  Digits.clear();
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') Digits += s[i];
  int x = 0;
  std::from_chars(s.data() + e + 2, s.data() + s.size(), x);
  Exponent = s[e + 1] == '-' ? -x : x;
}

// |Value| rounded half away from zero to Precision (1..17) significant
// digits: the digits (no trailing zeros, at least one) and the decimal
// exponent of the first one.  Value must be finite and not zero.
void DecimalDigits(double Value, int Precision, std::string& Digits, int& Exponent) {
  const double a = std::fabs(Value);
  char buf[64];
  // The correctly rounded digits (halves to even) serve unless the value is
  // exactly halfway.  Its exponent is the exact value's or one more (when
  // rounding carried), so both places are checked for a tie.
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, Precision - 1);
  SplitScientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), Digits, Exponent);
  if (IsDecimalTie(a, Precision - 1 - Exponent) || IsDecimalTie(a, Precision - Exponent)) {
    // Digits and the exponent are read again at 17 significant digits, and x0 is taken as the
    // exact value's exponent to pick which of the two places holds the tie.
    res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    int x0;
    SplitScientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), Digits, x0);
    if (IsDecimalTie(a, Precision - 1 - x0)) {
      // Exactly halfway: the Precision + 1 digits are exact and end in 5.
      res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, Precision);
      SplitScientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), Digits, Exponent);
      Digits.pop_back();
      // The carry ran out, so the result is 1 followed by zeros one place higher. Example: 99.5 at
      // Precision 2 gives "995", then "99", then "00" with carry, then "10" with Exponent 2, that
      // is 100.
      if (IncrementDigits(Digits)) {
        Digits.insert(Digits.begin(), '1');
        Digits.pop_back();
        ++Exponent;
      }
    } else {
      // The tie was at the place that was not used. Digits now holds the 17-digit text, so the
      // correctly rounded Precision digits are produced again.
      res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, Precision - 1);
      SplitScientific(std::string_view(buf, static_cast<size_t>(res.ptr - buf)), Digits, Exponent);
    }
  }
  while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();
}

// A (finite, not negative) in fixed notation with Decimals decimals, rounded
// half away from zero.
std::string FixedHalfAway(double A, int Decimals) {
  // Large enough for the integer digits of the largest double plus the at most 19 decimals
  // requested.
  char buf[400];
  if (A != 0.0 && IsDecimalTie(A, Decimals)) {
    // One extra decimal is exact for a tie and ends in the 5. Example: 2.5 with 0 decimals gives
    // "2.5", then "2.", then "2", then "3".
    auto res = std::to_chars(buf, buf + sizeof buf, A, std::chars_format::fixed, Decimals + 1);
    std::string r(buf, res.ptr);
    r.pop_back();  // the exact final 5
    if (r.back() == '.') r.pop_back();
    // A carry out of the string needs a leading 1. Example: "9.9" becomes "0.0" and then "10.0".
    if (IncrementDigits(r)) r.insert(r.begin(), '1');
    return r;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, A, std::chars_format::fixed, Decimals);
  return std::string(buf, res.ptr);
}

bool NonFinite(double Value, std::string& S) {
  if (std::isnan(Value)) {
    S = "NAN";
    return true;
  }
  if (std::isinf(Value)) {
    S = Value > 0 ? "INF" : "-INF";
    return true;
  }
  return false;
}

// The general format with Precision significant digits.
std::string FormatGeneral(double Value, int Precision, char Sep) {
  std::string r;
  if (NonFinite(Value, r)) return r;
  if (Value == 0.0) return "0";
  std::string d;
  int x;
  DecimalDigits(Value, Precision, d, x);
  if (Value < 0) r += '-';
  // Uses the same switch as printf's %g: exponent form when the exponent reaches Precision or is
  // below -4. Example: 0.00001 gives "1E-5".
  if (x >= Precision || x < -4) {
    r += d[0];
    if (d.size() > 1) {
      r += Sep;
      r.append(d, 1, std::string::npos);
    }
    r += 'E';
    if (x < 0) r += '-';
    r += std::to_string(std::abs(x));
  } else if (x >= 0) {
    // Example: digits "125" with x = 4 give "12500".
    size_t intDigits = static_cast<size_t>(x) + 1;
    if (d.size() <= intDigits) {
      r += d;
      r.append(intDigits - d.size(), '0');
    } else {
      r.append(d, 0, intDigits);
      r += Sep;
      r.append(d, intDigits, std::string::npos);
    }
  } else {
    // Example: digits "125" with x = -3 give "0" Sep "00125".
    r += '0';
    r += Sep;
    r.append(static_cast<size_t>(-x - 1), '0');
    r += d;
  }
  return r;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Scans a number as ValFloatDot reads it.  Returns the 0-based index of the
// first character that cannot continue the number (S.size() when the whole
// text was read); Complete tells whether the text up to there is a whole
// number; LastGood is the end of the longest complete beginning (0 when
// none) and Start the index of its first non-blank character.
struct TNumberScan {
  size_t Start = 0;
  size_t Stop = 0;
  size_t LastGood = 0;
  bool Complete = false;
};

// Example: "12.5e" gives Stop 5, Complete false and LastGood 4, because an 'e' must be followed by
// at least one exponent digit.
TNumberScan ScanNumber(std::string_view S) noexcept {
  TNumberScan r;
  size_t i = 0, n = S.size();
  while (i < n && S[i] == ' ') ++i;
  r.Start = i;
  if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
  bool digits = false;
  while (i < n && IsDigit(S[i])) {
    ++i;
    digits = true;
  }
  if (digits) r.LastGood = i;
  if (i < n && S[i] == '.') {
    ++i;
    // "5." already counts as a complete number. ".5" becomes complete only once a digit follows
    // the point.
    if (digits) r.LastGood = i;
    while (i < n && IsDigit(S[i])) {
      ++i;
      digits = true;
      r.LastGood = i;
    }
  }
  // A lone sign or point: Complete stays false and LastGood stays 0.
  if (!digits) {
    r.Stop = i;
    return r;
  }
  if (i < n && (S[i] == 'E' || S[i] == 'e')) {
    ++i;
    if (i < n && (S[i] == '+' || S[i] == '-')) ++i;
    bool expDigits = false;
    while (i < n && IsDigit(S[i])) {
      ++i;
      expDigits = true;
      r.LastGood = i;
    }
    if (!expDigits) {
      r.Stop = i;
      return r;
    }
  }
  r.Stop = i;
  r.Complete = true;
  return r;
}

// Converts S[Start, End) (an optional sign and a number that ScanNumber
// accepted); False when the value does not fit a Double.
bool ConvertNumber(std::string_view S, size_t Start, size_t End, double& Value) noexcept {
  bool neg = false;
  if (Start < End && (S[Start] == '+' || S[Start] == '-')) {
    neg = S[Start] == '-';
    ++Start;
  }
  double v = 0.0;
  // The sign was taken off above, so '+' and '-' are handled alike. On out_of_range, from_chars
  // leaves v untouched.
  auto res = std::from_chars(S.data() + Start, S.data() + End, v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range either way: the decimal exponent of the first significant
    // digit tells a value too large (no Double) from one too small (zero).
    int64_t lead = 0, exp10 = 0;
    bool seen = false, point = false;
    size_t k = Start;
    for (; k < End && S[k] != 'e' && S[k] != 'E'; ++k) {
      if (S[k] == '.') {
        point = true;
      } else if (!seen && S[k] == '0') {
        if (point) --lead;
      } else if (!seen) {
        seen = true;
        if (point) --lead;
      } else if (!point) {
        ++lead;
      }
    }
    if (!seen) {
      Value = neg ? -0.0 : 0.0;
      return true;
    }
    if (k < End) {
      ++k;
      bool negExp = k < End && S[k] == '-';
      if (k < End && (S[k] == '+' || S[k] == '-')) ++k;
      // The cap keeps exp10 * 10 from overflowing int64.
      for (; k < End; ++k) exp10 = std::min<int64_t>(exp10 * 10 + (S[k] - '0'), 1000000000);
      if (negExp) exp10 = -exp10;
    }
    if (lead + exp10 > 0) return false;
    Value = neg ? -0.0 : 0.0;
    return true;
  }
  // The whole range must be consumed; an infinite or NaN result is refused.
  if (res.ec != std::errc() || res.ptr != S.data() + End || !std::isfinite(v)) return false;
  Value = neg ? -v : v;
  return true;
}

}  // namespace

// Fifteen significant digits in the general form, with Sep as the decimal mark.
void FloatToStrSep(char Sep, std::string& S, double Value) { S = FormatGeneral(Value, 15, Sep); }

void FloatToStrFSep(int32_t Digits, char Sep, std::string& S, double Value) {
  // Seven significant digits at most; Digits is clamped to 0..18 decimals.
  constexpr int Precision = 7;
  if (NonFinite(Value, S)) return;
  const int decimals = std::clamp(Digits, 0, 18);
  std::string r;
  if (Value != 0.0) {
    std::string d;
    int x;
    DecimalDigits(Value, Precision, d, x);
    // More than seven integer digits: the exponent form is used. Example: 12345678 gives
    // "1.234568E7".
    if (x >= Precision) {
      S = FormatGeneral(Value, Precision, Sep);
      return;
    }
    if (x + 1 + decimals >= Precision) {
      // All seven digits lie within the decimals: place them, pad with zeros.
      if (x >= 0) {
        size_t intDigits = static_cast<size_t>(x) + 1;
        std::string full = d;
        if (full.size() < intDigits + static_cast<size_t>(decimals))
          full.append(intDigits + static_cast<size_t>(decimals) - full.size(), '0');
        r.assign(full, 0, intDigits);
        if (decimals > 0) {
          r += '.';
          r.append(full, intDigits, static_cast<size_t>(decimals));
        }
      } else {
        // Example: 0.000123456789 with 10 decimals gives x = -4 and frac "0001234568", so the
        // result is "0.0001234568".
        std::string frac(static_cast<size_t>(-x - 1), '0');
        frac += d;
        frac.append(static_cast<size_t>(decimals) - std::min(frac.size(), static_cast<size_t>(decimals)), '0');
        r = "0." + frac.substr(0, static_cast<size_t>(decimals));
      }
    } else {
      // Fewer than seven significant digits are kept: round at the decimals.
      r = FixedHalfAway(std::fabs(Value), decimals);
    }
  } else {
    r = "0";
    if (decimals > 0) r += '.' + std::string(static_cast<size_t>(decimals), '0');
  }
  // A negative value that rounds to all zeros loses its sign. Example: -0.001 with 2 decimals
  // gives "0.00", not "-0.00".
  bool nonZero = r.find_first_of("123456789") != std::string::npos;
  // The text is built with '.' and only then takes Sep.
  std::replace(r.begin(), r.end(), '.', Sep);
  S = (Value < 0 && nonZero) ? "-" + r : r;
}

double ValFloatDot(std::string_view S, int32_t& Code) {
  // Code is 0 on success. Otherwise it is the 1-based position of the offending character.
  // Example: "1x" gives Code 2. An empty string gives 0.0 with Code 0.
  Code = 0;
  if (S.empty()) return 0.0;
  TNumberScan scan = ScanNumber(S);
  // Leading spaces are accepted, but any trailing character, a space included, makes the text
  // invalid.
  if (!scan.Complete || scan.Stop != S.size()) {
    // The clamp keeps the + 1 within int32.
    Code = static_cast<int32_t>(std::min<size_t>(scan.Stop, 0x7FFFFFFE)) + 1;
    return 0.0;
  }
  double v;
  if (!ConvertNumber(S, scan.Start, scan.Stop, v)) {
    // A number that does not fit a double reports the position of its first non-blank character.
    Code = static_cast<int32_t>(std::min<size_t>(scan.Start, 0x7FFFFFFE)) + 1;
    return 0.0;
  }
  return v;
}

// Reads the longest number that starts the text and ignores the rest. Example: "  7abc" gives 7
// and "12.5e" gives 12.5. Default is returned when no digit begins the text or the value does not
// fit.
double StrToFloatPrefixDef(std::string_view S, double Default) {
  TNumberScan scan = ScanNumber(S);
  if (scan.LastGood == 0) return Default;
  double v;
  return ConvertNumber(S, scan.Start, scan.LastGood, v) ? v : Default;
}

// Accepts bare hex digits of either case, with no sign or prefix. Leading zeros are free, but more
// than 16 significant digits give Default. The 64 bits are returned as a signed value.
int64_t HexToInt64Def(std::string_view S, int32_t Default) noexcept {
  if (S.empty()) return Default;
  uint64_t v = 0;
  for (char c : S) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else return Default;
    if ((v >> 60) != 0) return Default;  // a fifth nibble would not fit
    v = (v << 4) | d;
  }
  return static_cast<int64_t>(v);
}

// ================================================================ substrings

namespace {

inline char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Finds Pat in S at or after From without regard to ASCII case.
size_t FindNoCase(std::string_view S, std::string_view Pat, size_t From) noexcept {
  // An empty pattern never matches. A From past the end finds nothing because the loop does not
  // run.
  if (Pat.empty() || Pat.size() > S.size()) return std::string_view::npos;
  for (size_t i = From; i + Pat.size() <= S.size(); ++i) {
    size_t k = 0;
    while (k < Pat.size() && LowerAscii(S[i + k]) == LowerAscii(Pat[k])) ++k;
    if (k == Pat.size()) return i;
  }
  return std::string_view::npos;
}

// Turns a 0-based index into a 1-based position, or into 0 for npos or an index too large for
// int32.
inline int32_t ToPos(size_t i) noexcept {
  return i == std::string_view::npos || i >= 0x7FFFFFFF ? 0 : static_cast<int32_t>(i) + 1;
}

}  // namespace

int32_t PosFrom(std::string_view SubStr, std::string_view S, int32_t Start) noexcept {
  // Start is 1-based and must lie within S. Example: PosFrom("b", "abcb", 3) returns 4.
  if (SubStr.empty() || Start < 1 || static_cast<size_t>(Start) > S.size()) return 0;
  return ToPos(S.find(SubStr, static_cast<size_t>(Start) - 1));
}

int32_t PosFromExact(std::string_view SubStr, std::string_view S, int32_t Start) noexcept {
  if (SubStr.empty() || S.empty() || Start < 1) return 0;
  size_t from = static_cast<size_t>(Start) - 1;
  if (from > S.size() || SubStr.size() > S.size() - from) return 0;
  for (size_t i = from; i + SubStr.size() <= S.size(); ++i) {
    size_t k = 0;
    while (k < SubStr.size() && S[i + k] == SubStr[k]) ++k;
    if (k == SubStr.size()) return ToPos(i);
  }
  return 0;
}

int32_t CharPosFrom(char C, std::string_view S, int32_t Start) noexcept {
  // Unlike PosFrom, a Start below 1 is read as 1.
  size_t from = Start < 1 ? 0 : static_cast<size_t>(Start) - 1;
  if (from >= S.size()) return 0;
  return ToPos(S.find(C, from));
}

int32_t CountSubStr(std::string_view SubStr, std::string_view S) noexcept {
  if (SubStr.empty()) return 0;
  int32_t n = 0;
  // Each search resumes one byte after the previous match, so overlapping matches count. Example:
  // "aa" occurs twice in "aaa".
  for (size_t p = S.find(SubStr); p != std::string_view::npos; p = S.find(SubStr, p + 1)) ++n;
  return n;
}

int32_t NthPos(std::string_view SubStr, std::string_view S, int32_t N, int32_t Start) noexcept {
  if (S.empty() || SubStr.empty() || N < 1) return 0;
  int32_t p = PosFrom(SubStr, S, Start);
  // Each step searches from one byte past the previous hit, so the occurrences may overlap.
  for (int32_t k = 1; k < N && p != 0; ++k) p = PosFrom(SubStr, S, p + 1);
  return p;
}

bool ReplaceAllCase(std::string& S, std::string_view Old, std::string_view New) {
  if (Old.empty()) return false;
  bool any = false;
  // The search resumes after the inserted text, so a New that contains Old is not replaced again.
  // Comparison is byte-exact.
  for (size_t p = S.find(Old); p != std::string::npos; p = S.find(Old, p + New.size())) {
    S.replace(p, Old.size(), New);
    any = true;
  }
  return any;
}

bool ReplaceText(std::string& S, std::string_view Old, std::string_view New) {
  if (Old.empty()) return false;
  bool any = false;
  // The same as ReplaceAllCase, but ASCII letters match regardless of case.
  for (size_t p = FindNoCase(S, Old, 0); p != std::string::npos; p = FindNoCase(S, Old, p + New.size())) {
    S.replace(p, Old.size(), New);
    any = true;
  }
  return any;
}

int32_t ReplaceTextLimited(std::string& S, std::string_view Old, std::string_view New, int32_t Limit) {
  if (Old.empty()) return 0;
  // When New contains Old, the search resumes after each insertion so it ends. Otherwise it
  // restarts at 0, so a match formed by joining neighbours is also replaced. Example: "aabb" with
  // Old "ab" and New "" becomes "ab" and then "", a count of 2.
  const bool resumeAfter = FindNoCase(New, Old, 0) != std::string_view::npos;
  int32_t count = 0;
  size_t from = 0;
  for (;;) {
    size_t p = FindNoCase(S, Old, resumeAfter ? from : 0);
    // Limit is a 1-based position: only matches starting at or before it are replaced.
    if (p == std::string::npos || ToPos(p) > Limit || ToPos(p) == 0) break;
    S.replace(p, Old.size(), New);
    from = p + New.size();
    ++count;
  }
  return count;
}

void ReplaceTextAlternate(std::string& S, std::string_view Pattern, std::string_view Text1, std::string_view Text2) {
  if (Pattern.empty()) return;
  // Text1 and Text2 take turns, starting with Text1. The search resumes after the insertion when
  // either text contains Pattern, so the loop ends. Otherwise the search restarts at 0, as in
  // ReplaceTextLimited.
  const bool resumeAfter =
      FindNoCase(Text1, Pattern, 0) != std::string_view::npos || FindNoCase(Text2, Pattern, 0) != std::string_view::npos;
  bool odd = true;
  size_t from = 0;
  for (;;) {
    size_t p = FindNoCase(S, Pattern, resumeAfter ? from : 0);
    if (p == std::string::npos) break;
    std::string_view t = odd ? Text1 : Text2;
    S.replace(p, Pattern.size(), t);
    from = p + t.size();
    odd = !odd;
  }
}

void ExtractBetweenChars(std::string_view S, char Open, char Close, bool Inner, std::string& R) {
  R.clear();
  // Pairs the first Open with the last Close. Example: "a(b)c(d)e" gives "(b)c(d)", or "b)c(d"
  // when Inner is set.
  size_t a = S.find(Open);
  if (a == std::string_view::npos) return;
  size_t b = S.rfind(Close);
  if (b == std::string_view::npos || b <= a) return;
  if (Inner) R.assign(S.substr(a + 1, b - a - 1));
  else R.assign(S.substr(a, b - a + 1));
}

std::string TrimSpaces(std::string_view S) {
  // Only the space character is trimmed.
  size_t a = S.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  size_t b = S.find_last_not_of(' ');
  return std::string(S.substr(a, b - a + 1));
}

std::string StripParentheses(std::string_view S) {
  // The parentheses are removed only when they are the first and last characters. Bytes up to ' '
  // are then trimmed inside. Example: "( x )" gives "x", and "()" gives "".
  if (S.size() <= 1 || S.front() != '(' || S.back() != ')') return std::string(S);
  std::string_view in = S.substr(1, S.size() - 2);
  size_t a = 0, b = in.size();
  while (a < b && static_cast<unsigned char>(in[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(in[b - 1]) <= ' ') --b;
  return std::string(in.substr(a, b - a));
}

std::string AppendSuffixIfMissing(std::string_view S, std::string_view Suffix) {
  std::string r(S);
  // An empty S stays empty even when Suffix is missing from it.
  if (S.empty() || Suffix.empty() || S.ends_with(Suffix)) return r;
  r += Suffix;
  return r;
}

int32_t IndexOfStrArray(std::string_view S, std::span<const std::string> Arr, int32_t High, TqdStrCompareFunc Compare) {
  if (Arr.empty() || High < 0) return -1;
  // High is the last index searched and is capped at the array's end. The first match wins. A null
  // Compare falls back to the case-sensitive CmpStr.
  size_t last = std::min(static_cast<size_t>(High), Arr.size() - 1);
  for (size_t i = 0; i <= last; ++i) {
    int32_t c = Compare ? Compare(Arr[i], S) : TqdTypeComparer::CmpStr(Arr[i], S, true);
    if (c == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string GetEntityKindName(const TObject* Obj, int32_t N) {
  if (!Obj) return {};
  std::string r = Obj->ClassName();
  // Upper-cases ASCII letters before the "TQD" test, so a class name in any case qualifies for
  // having N characters cut.
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (r.starts_with("TQD") && N > 0) r.erase(0, std::min(static_cast<size_t>(N), r.size()));
  return r;
}

bool GetBit(int32_t N, std::span<const uint32_t> Bits) noexcept {
  // Bits are stored 32 per word, lowest bit first, for N in 0..255. Example: N = 37 reads bit 5 of
  // word 1.
  if (N < 0 || N > 255 || static_cast<size_t>(N / 32) >= Bits.size()) return false;
  return ((Bits[static_cast<size_t>(N / 32)] >> (N % 32)) & 1u) != 0;
}

// ================================================================ code pages

void AnsiToWideCP(std::string_view S, int32_t CodePage, std::u16string& W) {
  if (!MultiByteToWide(CodePage, S, W)) W.clear();
}

void WideToAnsiEscaped(std::u16string_view W, int32_t CodePage, std::string& S) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  S.clear();
  std::string one;
  // Characters below 128 are copied directly. Each other UTF-16 unit is converted on its own. When
  // conversion fails, is empty or needs the default character, the unit becomes "\U+" and four
  // uppercase hex digits, for example "\U+00E9".
  for (char16_t c : W) {
    if (c < 128) {
      S += static_cast<char>(c);
      continue;
    }
    bool usedDefault = false;
    if (WideToMultiByte(CodePage, std::u16string_view(&c, 1), one, &usedDefault) && !usedDefault && !one.empty()) {
      S += one;
    } else {
      S += "\\U+";
      for (int shift = 12; shift >= 0; shift -= 4) S += Hex[(c >> shift) & 0xF];
    }
  }
}

char16_t DBCSToWideChar(uint8_t Lead, uint8_t Trail, int32_t FontType) {
  // FontType selects a fixed code page; any other value uses CodePageAnsi. Only the first UTF-16
  // unit is returned, and 0 when conversion fails or yields nothing.
  int32_t cp;
  switch (FontType) {
    case 1: cp = 932; break;
    case 2: cp = 950; break;
    case 3: cp = 949; break;
    case 5: cp = 936; break;
    default: cp = CodePageAnsi; break;
  }
  const char bytes[2] = {static_cast<char>(Lead), static_cast<char>(Trail)};
  std::u16string w;
  if (!MultiByteToWide(cp, std::string_view(bytes, 2), w) || w.empty()) return 0;
  return w[0];
}

int32_t GetCodePageByLocale(int32_t Locale) noexcept {
  int32_t cp = GetLocaleAnsiCodePage(static_cast<uint32_t>(Locale));
  // When the locale has no ANSI code page, the process code page is used.
  return cp != 0 ? cp : GetAnsiCodePage();
}

// ================================================================ lists

void QuickSortList(std::vector<void*>& List, TListSortCompare Compare, int32_t L, int32_t R) {
  const int32_t count = static_cast<int32_t>(std::min<size_t>(List.size(), 0x7FFFFFFF));
  // L and R are inclusive indices. A null Compare or a range outside the list leaves the list as
  // it is.
  if (!Compare || count == 0 || R < L || L < 0 || R < 0 || L >= count || R >= count) return;
  while (L < R) {
    int32_t i = L, j = R;
    void* pivot = List[static_cast<size_t>(L + (R - L) / 2)];
    do {
      // The bounds keep a self-contradicting comparison inside L..R.
      while (i <= R && Compare(List[static_cast<size_t>(i)], pivot) < 0) ++i;
      while (j >= L && Compare(List[static_cast<size_t>(j)], pivot) > 0) --j;
      // After this loop, the items in L..j compare not above the pivot and those in i..R not below
      // it, so the two ranges are sorted separately.
      if (i <= j) {
        std::swap(List[static_cast<size_t>(i)], List[static_cast<size_t>(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    // A consistent comparison always moves both ends; a contradictory one
    // may not, and is made to, so that the sort ends.
    if (j >= R) j = R - 1;
    if (i <= L) i = L + 1;
    // The two parts are independent: the smaller one is sorted by recursion
    // and the larger by the loop, which bounds the depth by log2(Count).
    if (j - L < R - i) {
      if (L < j) QuickSortList(List, Compare, L, j);
      L = i;
    } else {
      if (i < R) QuickSortList(List, Compare, i, R);
      R = j;
    }
  }
}

int32_t CompareDoubleItems(const void* Item1, const void* Item2) noexcept {
  // List items are pointers to double; CompareF2DPointItemsYX likewise expects pointers to
  // TF2DPoint.
  return TqdTypeComparer::CmpDoubleExact(*static_cast<const double*>(Item1), *static_cast<const double*>(Item2));
}

int32_t CompareF2DPointItemsYX(const void* Item1, const void* Item2) noexcept {
  return TqdTypeComparer::CmpF2DPointYX(*static_cast<const TF2DPoint*>(Item1), *static_cast<const TF2DPoint*>(Item2));
}

int32_t CompareUInt64(uint64_t A, uint64_t B) noexcept { return TqdTypeComparer::CmpUInt64(A, B); }

int32_t CompareIntegers(int32_t A, int32_t B) noexcept {
  return TqdTypeComparer::CmpUInt32(static_cast<uint32_t>(A), static_cast<uint32_t>(B));
}

int32_t CompareStrings(std::string_view A, std::string_view B, bool CaseSensitive) noexcept {
  return TqdTypeComparer::CmpStr(A, B, CaseSensitive);
}

void* PopList(std::vector<void*>& List) noexcept {
  // An empty list gives nullptr, the same as a stored null item.
  if (List.empty()) return nullptr;
  void* p = List.back();
  List.pop_back();
  return p;
}

// Keeps the list's size and nulls each slot.
void NilListItems(std::vector<void*>& List) noexcept { std::fill(List.begin(), List.end(), nullptr); }

// ================================================================ string lists

QD_CLASS_INFO_CREATABLE(TqdStringListV6, TStringList)
QD_CLASS_INFO_CREATABLE(TqdStringListV7, TqdStringListV6)
QD_CLASS_INFO_CREATABLE(TqdStringListV2005, TqdStringListV7)
QD_CLASS_INFO_CREATABLE(TqdStringList, TqdStringListV2005)
QD_CLASS_INFO_CREATABLE(TqdStringListNamed, TqdStringList)

int32_t TqdStringListV6::CompareStrings(std::string_view A, std::string_view B) const {
  // Follows the list's current case sensitivity.
  return TqdTypeComparer::CmpStr(A, B, GetCaseSensitive());
}

const std::string& TqdStringListV2005::GetLineBreak() const {
  // Until a line break is set, it defaults to CRLF. The flag records that one was set, so an
  // explicitly set empty break is kept.
  if (!(FFlags & LineBreakDefined)) {
    FLineBreak = "\r\n";
    FFlags |= LineBreakDefined;
  }
  return FLineBreak;
}

void TqdStringListV2005::SetLineBreak(const std::string& S) {
  // Setting the same break again changes nothing.
  if ((FFlags & LineBreakDefined) && FLineBreak == S) return;
  FLineBreak = S;
  FFlags |= LineBreakDefined;
}

std::string TqdStringListV2005::GetTextStr() const {
  const std::string& lb = GetLineBreak();
  std::string r;
  // Each string, the last included, is followed by the break; an empty list gives "".
  for (int32_t i = 0; i < GetCount(); ++i) {
    r += Get(i);
    r += lb;
  }
  return r;
}

void TqdStringListV2005::SetTextStr(const std::string& Text) {
  const std::string& lb = GetLineBreak();
  // The update bracket groups the clear and all the adds into a single change.
  BeginUpdate();
  Clear();
  if (lb == "\r\n") {
    AddLines(Text);
  } else if (lb.empty()) {
    // Nothing to cut at: the whole text is one string.
    if (!Text.empty()) Add(Text);
  } else {
    // Splits at each break. Example: break "|" and text "a||b|" give "a", "" and "b"; a trailing
    // break adds no empty string.
    size_t p = 0;
    while (p < Text.size()) {
      size_t q = Text.find(lb, p);
      if (q == std::string::npos) {
        Add(Text.substr(p));
        break;
      }
      Add(Text.substr(p, q - p));
      p = q + lb.size();
    }
  }
  EndUpdate();
}

TqdStringListNamed::TqdStringListNamed() : TqdStringListNamed(false) {}

TqdStringListNamed::TqdStringListNamed(bool OwnsObjects) : TqdStringList(OwnsObjects) {
  // The list is kept sorted and case-sensitive, with '=' between name and value, and a duplicate
  // string is ignored.
  SetCaseSensitive(true);
  SetDuplicates(TDuplicates::dupIgnore);
  SetNameValueSeparator('=');
  SetSorted(true);
}

int32_t TqdStringListNamed::CompareOrder(std::string_view A, std::string_view B) const {
  // Orders by name first and then by the whole string. Example: "a=1" sorts before "a=2", and both
  // sort before "b=0".
  int32_t c = CompareStrings(ExtractName(A), ExtractName(B));
  return c != 0 ? c : CompareStrings(A, B);
}

// A binary search by name that needs the list sorted with names first, as CompareOrder does. Index
// is set to the match or, when there is none, to the insertion point.
bool TqdStringListNamed::FindName(std::string_view Name, int32_t& Index) const {
  bool found = false;
  int32_t l = 0, h = GetCount() - 1;
  while (l <= h) {
    int32_t i = l + (h - l) / 2;
    int32_t c = CompareStrings(ExtractName(Get(i)), Name);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Without dupAccept, the first hit ends the search. With dupAccept, the search goes on to
        // the left so that l lands on the first string with that name.
        if (GetDuplicates() != TDuplicates::dupAccept) l = i;
      }
    }
  }
  Index = l;
  return found;
}

int32_t TqdStringListNamed::IndexOfName(const std::string& Name) const {
  // An unsorted list falls back to the base class's lookup.
  if (!GetSorted()) return TqdStringList::IndexOfName(Name);
  int32_t index;
  return FindName(Name, index) ? index : -1;
}

// ================================================================ system

bool IsSHXFolder(const std::string& Dir) {
  // True when Dir holds at least one non-directory entry whose name ends in ".shx", in any ASCII
  // case. A listing error gives false.
  if (Dir.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(Dir), fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::string name = it->path().filename().string();
    if (name.size() < 4) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = LowerAscii(c);
    if (ext != ".shx") continue;
    std::error_code ec2;
    // An entry whose type cannot be read counts as a file.
    if (!it->is_directory(ec2)) return true;
  }
  return false;
}

void AddSHXFoldersFromValue(TStringList* List, std::string_view Value) {
  if (!List) return;
  size_t p = 0;
  // Splits at ';' and skips empty pieces. The <= test lets the text after the last ';' be checked,
  // and p passing the end stops the loop.
  while (p <= Value.size()) {
    size_t q = Value.find(';', p);
    if (q == std::string_view::npos) q = Value.size();
    std::string folder(Value.substr(p, q - p));
    if (!folder.empty() && IsSHXFolder(folder)) List->Add(folder);
    p = q + 1;
  }
}

bool GetAutoCADSupportPaths(TStringList* List) {
  if (!List) return false;
  // The result also counts folders that were in the list before the call.
  if (const char* env = std::getenv("QD_SUPPORT_PATHS")) AddSHXFoldersFromValue(List, env);
  return List->GetCount() > 0;
}

bool ReadRegistryKeyNames(std::string_view Key, TStringList* Names, std::string_view ValueName, std::string& Value) {
  Value.clear();
  return false;
}

void FitSizeToMax(int32_t& W, int32_t& H, int32_t MaxSide, double Width, double Height) noexcept {
  // Scales both sides so that the longer one equals MaxSide, or 100000 when MaxSide is not
  // positive, keeping the ratio. Example: 800 by 600 with MaxSide 400 gives 400 by 300. A side
  // that is not a positive finite number counts as 1.
  const double m = MaxSide <= 0 ? 100000.0 : static_cast<double>(MaxSide);
  const double w = (Width > 0.0 && std::isfinite(Width)) ? Width : 1.0;
  const double h = (Height > 0.0 && std::isfinite(Height)) ? Height : 1.0;
  const double k = m / std::max(w, h);
  W = Clamp32(Round(w * k));
  H = Clamp32(Round(h * k));
}

// ================================================================ screen

int32_t GetScreenCaps(TDeviceCap Index) {
  // Each call opens a temporary screen device context.
  TScreenDeviceContext dc;
  return dc.GetDeviceCaps(Index);
}

void GetScreenResolution(TPoint& Size) {
  TScreenDeviceContext dc;
  Size.X = dc.GetDeviceCaps(TDeviceCap::HorzRes);
  Size.Y = dc.GetDeviceCaps(TDeviceCap::VertRes);
}

void OffsetRegionToDevice(const TDeviceContext& Canvas, TRegion& Rgn) {
  // The region is shifted by where the logical origin lies in device coordinates.
  TPoint origin = Canvas.LPtoDP(TPoint{0, 0});
  Rgn.Offset(origin.X, origin.Y);
}

// ================================================================ pictures

int32_t PixelFormatBits(TPixelFormat Format) noexcept {
  switch (Format) {
    // A device-dependent format is counted as 24 bits, pf15bit as its 16 stored bits, and any
    // other format as 32.
    case pfDevice: return 24;
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 16;
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

void CalcTileGrid(int32_t W, int32_t H, TPixelFormat PixelFormat, TPoint& TileSize, TPoint& LastIndex) noexcept {
  constexpr uint64_t MaxTileBytes = 7340032;
  // Example: 4000 by 4000 at 24 bits is 48000000 bytes, so n = 7 and e = 3, giving tiles of 1333
  // by 1333 and LastIndex (3, 3).
  const uint64_t w = static_cast<uint64_t>(std::max(W, 1)), h = static_cast<uint64_t>(std::max(H, 1));
  const uint64_t bytes = w * h * static_cast<uint64_t>(PixelFormatBits(PixelFormat)) / 8;
  const uint64_t n = std::max<uint64_t>((bytes + MaxTileBytes - 1) / MaxTileBytes, 1);
  uint64_t e = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (e * e < n) ++e;
  while (e > 1 && (e - 1) * (e - 1) >= n) --e;
  const uint64_t tw = std::max<uint64_t>(w / e, 1), th = std::max<uint64_t>(h / e, 1);
  TileSize = TPoint{static_cast<int32_t>(tw), static_cast<int32_t>(th)};
  // The last tile is the one holding the last pixel, also where e tiles of
  // the rounded-down size would stop short of the edge.
  LastIndex = TPoint{static_cast<int32_t>((w - 1) / tw), static_cast<int32_t>((h - 1) / th)};
}

std::unique_ptr<TBitmap> BitmapToTrueColor(const TBitmap& Bitmap) {
  auto r = std::make_unique<TBitmap>();
  // The listed formats are copied as they are; any other format is drawn into a new 24-bit bitmap.
  switch (Bitmap.GetPixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf15bit:
    case pf16bit:
    case pf24bit:
    case pf32bit:
      r->Assign(&Bitmap);
      return r;
    default:
      break;
  }
  r->SetPixelFormat(pf24bit);
  r->SetSize(Bitmap.GetWidth(), Bitmap.GetHeight());
  Bitmap.Draw(r->GetCanvas(), TRect{0, 0, Bitmap.GetWidth(), Bitmap.GetHeight()});
  return r;
}

std::unique_ptr<TBitmap> GraphicToBitmap(const TGraphic& Graphic) {
  constexpr int32_t MaxSide = 4096;
  int32_t w = Graphic.GetWidth(), h = Graphic.GetHeight();
  // A side over 4096 shrinks both sides in proportion; each side is at least 1 and the result is
  // 24-bit.
  if (std::max(w, h) > MaxSide) FitSizeToMax(w, h, MaxSide, w, h);
  w = std::max(w, 1);
  h = std::max(h, 1);
  auto r = std::make_unique<TBitmap>(w, h, pf24bit);
  Graphic.Draw(r->GetCanvas(), TRect{0, 0, w, h});
  return r;
}

void SetGraphicSize(TGraphic& Graphic, int32_t W, int32_t H) { Graphic.SetSize(W, H); }

void SetBitmapSize(TBitmap& Bitmap, int32_t W, int32_t H) { Bitmap.SetSize(W, H); }

}  // namespace qd
