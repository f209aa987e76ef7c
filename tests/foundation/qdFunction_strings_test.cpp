/*
 * Exercises the library's helpers for number text, substrings, bit sets, pointer lists, string
 * lists, SHX support folders, code pages, screen metrics and bitmaps with GoogleTest. Most tests
 * build a table of cases and loop over it, comparing each result with an expected text or value
 * and printing the input on a mismatch. Number formatting and parsing run twice through
 * UnderCAndGermanLocale, so their output must not depend on the C locale. Tests that change
 * process-wide settings save and restore them: the decimal separator, ANSI code page, screen size
 * and the QD_SUPPORT_PATHS variable. The SupportFolders fixture builds a temporary folder tree
 * before each test and deletes it afterwards.
 */
#include "foundation/qdFunction.h"
#include "foundation/qdFunction_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/qdConsts.h"
#include "platform/CodePages.h"
#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Region.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

// A class of the library's naming, for the class-name helper.
class TqdDXFLine : public TObject {
  // Gives the test class a registered name beginning with "Tqd", which GetEntityKindName reads
  // back upper-cased in EntityKindNameAndBits.
  QD_CLASS(TqdDXFLine)
};
// Registers TObject as the parent, so the class can be passed wherever a TObject pointer is
// expected.
QD_CLASS_INFO(TqdDXFLine, TObject)

// Switches the C locale for the scope of a test and back to "C".
class TLocaleGuard {
public:
  // setlocale returns null and leaves the locale unchanged when the name is unknown, so Ok lets
  // the caller stop instead of running a second pass under the wrong locale.
  explicit TLocaleGuard(const char* Name) : Ok(std::setlocale(LC_ALL, Name) != nullptr) {}
  // Resets to "C" whatever the locale was before, and also when the constructor failed.
  ~TLocaleGuard() { std::setlocale(LC_ALL, "C"); }
  bool Ok;
};

// Runs Body under the C locale and under a German one (whose decimal
// separator is ","): number text must come out the same.
template <class F>
void UnderCAndGermanLocale(F Body) {
  {
    // The trace labels any failure inside Body with the locale it ran under.
    SCOPED_TRACE("C locale");
    Body();
  }
  // The guard lives until the function returns, so the second Body runs under the German locale
  // and "C" is restored even when an ASSERT below returns early.
  TLocaleGuard german("de_DE.UTF-8");
  // An ASSERT here returns only from this helper: the test is marked failed and the second pass is
  // skipped.
  ASSERT_TRUE(german.Ok) << "the de_DE.UTF-8 locale is missing; ./setup.sh --deps generates it";
  // Confirms the locale really uses ",", otherwise the second pass would test nothing new.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  SCOPED_TRACE("de_DE.UTF-8 locale");
  Body();
}

// Copies the list into a vector so a whole list compares with EXPECT_EQ and prints on a failure.
std::vector<std::string> Strings(const TStringList& L) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < L.GetCount(); ++i) r.push_back(L.Get(i));
  return r;
}

// ---------------------------------------------------------------- numbers

TEST(FloatToStrSep, GeneralFormatIndependentOfLocale) {
  struct Case {
    double Value;
    const char* Text;
  };
  // The cases pin the general format: at most 15 significant digits, fixed notation while the
  // decimal exponent lies in -4..14, otherwise mantissa, "E" and an exponent with no plus sign or
  // leading zeros, and no trailing zeros. Trace: 999999999999999.9 rounded to 15 digits becomes
  // 1000000000000000, whose exponent is 15, so the result is "1E15".
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {100.0, "100"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary error
      {1.0 / 3.0, "0.333333333333333"},
      {-123.456, "-123.456"},
      {123456789012345.0, "123456789012345"},     // 15 integer digits: still fixed
      {1e15, "1E15"},                             // 16 integer digits: exponent form
      {1234567890123456.0, "1.23456789012346E15"},
      {999999999999999.9, "1E15"},                // rounding carries into the exponent
      {1234567890123465.0, "1.23456789012347E15"},  // an exact half rounds away from zero
      {1.5e20, "1.5E20"},
      {-2.5e100, "-2.5E100"},
      {0.0001, "0.0001"},                         // exponent -4: fixed
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},                          // exponent -5: exponent form
      {2.5e-5, "2.5E-5"},
      {1e-300, "1E-300"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::nan(""), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  UnderCAndGermanLocale([&] {
    for (const Case& c : cases) {
      std::string s;
      // The first argument is the separator to write. Passing '.' must give the same text in both
      // locales.
      FloatToStrSep('.', s, c.Value);
      EXPECT_EQ(s, c.Text) << c.Value;
    }
  });
}

TEST(FloatToStrSep, UsesTheGivenSeparatorAndLeavesTheProcessSettingAlone) {
  // SetDecimalSeparator returns the previous value, which is restored at the end. The odd ';'
  // makes any change to the global setting visible below.
  const char saved = SetDecimalSeparator(';');
  std::string s;
  FloatToStrSep(',', s, 1.5);
  EXPECT_EQ(s, "1,5");
  FloatToStrSep(',', s, 1.25e20);
  EXPECT_EQ(s, "1,25E20");
  FloatToStrSep(',', s, 7.0);
  EXPECT_EQ(s, "7");
  // Passing a separator must not store it process-wide.
  EXPECT_EQ(GetDecimalSeparator(), ';');
  // EXPECT failures do not return, so this restore always runs.
  SetDecimalSeparator(saved);
}

// FloatToStrFSep(Digits, Sep, Out, Value) keeps at most 7 significant digits, pads with zeros to
// Digits decimals and clamps Digits to 0..18. It switches to exponent form once the rounded
// integer part needs 8 digits. Trace: 3.14159265 with 9 decimals keeps 3.141593 and pads to
// "3.141593000". 9999999.5 rounds to 10000000, so it becomes "1E7".
TEST(FloatToStrFSep, FixedFormatPrecisionSeven) {
  struct Case {
    int32_t Digits;
    double Value;
    const char* Text;
  };
  const Case cases[] = {
      {4, 3.14159265, "3.1416"},
      {9, 3.14159265, "3.141593000"},          // beyond 7 digits: zeros
      {2, 1.5, "1.50"},
      {0, 2.5, "3"},                           // halves round away from zero
      {0, -2.5, "-3"},
      {1, 0.25, "0.3"},
      {4, 0.03125, "0.0313"},
      {2, 1.005, "1.00"},                      // 1.005 is 1.00499999... in binary
      {0, 1234568.5, "1234569"},               // a tie at the 7th digit
      {2, 1234567.891, "1234568.00"},          // 7 significant digits, then zeros
      {2, 9999999.5, "1E7"},                   // rounds to 8 integer digits
      {2, 12345678.9, "1.234568E7"},           // more than 7 integer digits
      {3, 0.0, "0.000"},
      {2, -0.0, "0.00"},
      {2, -0.001, "0.00"},                     // no sign on a zero result
      {2, -0.006, "-0.01"},
      {18, 0.1, "0.100000000000000000"},
      {25, 0.1, "0.100000000000000000"},       // decimals clamped to 18
      {-3, 2.4, "2"},                          // and to 0
      {2, 1e-10, "0.00"},
      {5, 0.000123456789, "0.00012"},
      {10, 0.000123456789, "0.0001234568"},
      {2, std::nan(""), "NAN"},
  };
  UnderCAndGermanLocale([&] {
    for (const Case& c : cases) {
      std::string s;
      FloatToStrFSep(c.Digits, '.', s, c.Value);
      EXPECT_EQ(s, c.Text) << c.Digits << " " << c.Value;
    }
  });
  std::string s;
  // Outside the locale helper, so this checks under "C" that the separator argument replaces the
  // dot in fixed output.
  FloatToStrFSep(2, ',', s, -12.5);
  EXPECT_EQ(s, "-12,50");
}

// ValFloatDot returns 0 with any error and sets Code to 0 on success. Otherwise Code is the
// 1-based position of the first bad character, or Length + 1 when the text ends inside a number.
// On overflow it is the position where the number starts, after any leading blanks. Trace: "
// -1e400" starts at the '-' in position 3. Underflow is not an error, and empty text gives 0 with
// Code 0.
TEST(ValFloatDot, ValueAndErrorPosition) {
  struct Case {
    const char* Text;
    double Value;
    int32_t Code;
  };
  const double dmax = std::numeric_limits<double>::max();
  const Case cases[] = {
      {"", 0.0, 0},
      {"1.5", 1.5, 0},
      {"  -2.5e3", -2500.0, 0},
      {"+.5", 0.5, 0},
      {"5.", 5.0, 0},
      {"1E-2", 0.01, 0},
      {"0.1", 0.1, 0},
      {"1.7976931348623157e308", dmax, 0},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), 0},
      {"1e-400", 0.0, 0},        // too small: zero
      {"1,5", 0.0, 2},           // the comma is not a separator here
      {"1.5x", 0.0, 4},
      {"1.5 ", 0.0, 4},          // trailing blanks are an error
      {"abc", 0.0, 1},
      {"-", 0.0, 2},             // the text ends inside a number: Length + 1
      {".", 0.0, 2},
      {"1e", 0.0, 3},
      {"1e+", 0.0, 4},
      {"1ex", 0.0, 3},
      {"1e400", 0.0, 1},         // too large: the number's first position
      {"  -1e400", 0.0, 3},
      {"100000000000000000000e300", 0.0, 1},
      {"0.0000000000000000000001e-400", 0.0, 0},
  };
  UnderCAndGermanLocale([&] {
    for (const Case& c : cases) {
      // Starting at -1 shows whether the call wrote the code at all.
      int32_t code = -1;
      double v = ValFloatDot(c.Text, code);
      EXPECT_EQ(code, c.Code) << '"' << c.Text << '"';
      EXPECT_EQ(v, c.Value) << '"' << c.Text << '"';
    }
  });
  int32_t code = -1;
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit of "-0" is checked on its own.
  double negZero = ValFloatDot("-0", code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::signbit(negZero));
}

TEST(ValFloatDot, RoundTripsGeneralFormat) {
  // Text written with "." reads back within the 15 digits it keeps.
  std::mt19937_64 rng(42);
  // Mantissas up to ±10 times powers of 10 from -300 to 300 reach both the fixed and the exponent
  // forms. The fixed seed makes every run draw the same values.
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> expo(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    double v = mant(rng) * std::pow(10.0, expo(rng));
    std::string s;
    FloatToStrSep('.', s, v);
    int32_t code = -1;
    double back = ValFloatDot(s, code);
    ASSERT_EQ(code, 0) << s;
    // 15 significant digits round the mantissa by at most half a unit in the 15th digit, a
    // relative error of at most 5e-15, which is below the 1e-14 allowed.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << s;
  }
}

// StrToFloatPrefixDef reads the longest leading part that forms a number after blanks: "1.5e"
// gives 1.5 because an exponent without digits is dropped. It returns the default when no digit
// starts the number, on overflow and when a comma comes first.
TEST(StrToFloatPrefixDef, LongestNumberBeginningOrDefault) {
  struct Case {
    const char* Text;
    double Value;
  };
  const Case cases[] = {
      {"12abc", 12.0},   {"1.5e", 1.5},    {"1.5e+x", 1.5}, {"  -3.25;", -3.25}, {"5.", 5.0},
      {"0", 0.0},        {"2.5mm", 2.5},   {"7e2x", 700.0}, {"abc", -1.0},       {"", -1.0},
      {"-", -1.0},       {".", -1.0},      {"+e5", -1.0},   {"1e400", -1.0},     {",5", -1.0},
  };
  UnderCAndGermanLocale([&] {
    for (const Case& c : cases) EXPECT_EQ(StrToFloatPrefixDef(c.Text, -1.0), c.Value) << '"' << c.Text << '"';
  });
}

// Exactly 16 significant hex digits fill the int64 and may set its sign. Any blank, sign or '$'
// makes the whole text invalid. The 32-bit default is widened keeping its sign, so -5 stays -5 and
// 0x7FFFFFFF stays positive.
TEST(HexToInt64Def, HexadecimalOrSignExtendedDefault) {
  struct Case {
    const char* Text;
    int32_t Default;
    int64_t Value;
  };
  const Case cases[] = {
      {"FF", 0, 255},
      {"ff", 0, 255},
      {"7FFFFFFFFFFFFFFF", 0, std::numeric_limits<int64_t>::max()},
      {"FFFFFFFFFFFFFFFF", 0, -1},            // 64 bits wrap into the sign
      {"00000000000000001", 0, 1},            // leading zeros do not count
      {"10000000000000000", 7, 7},            // 65 bits
      {"", -5, -5},
      {"12G", -5, -5},
      {" 1", -5, -5},
      {"-1", 0x7FFFFFFF, 0x7FFFFFFF},
      {"$1", -1, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexToInt64Def(c.Text, c.Default), c.Value) << '"' << c.Text << '"';
}

// ---------------------------------------------------------------- substrings

TEST(Substrings, Positions) {
  struct Case {
    const char* Fn;
    int32_t Got;
    int32_t Expected;
  };
  // Positions are 1-based byte positions with 0 for "not found". PosFrom returns 0 for a start
  // below 1, while CharPosFrom searches from the beginning. CountSubStr and NthPos count
  // overlapping matches: "aa" lies in "aaaa" at 1, 2 and 3. NthPos(Sub, S, N, Start): the a's of
  // "banana" are at 2, 4 and 6.
  const Case cases[] = {
      {"PosFrom b", PosFrom("b", "abcb", 1), 2},
      {"PosFrom b from 3", PosFrom("b", "abcb", 3), 4},
      {"PosFrom start 0", PosFrom("b", "abcb", 0), 0},
      {"PosFrom start -1", PosFrom("b", "abcb", -1), 0},
      {"PosFrom beyond end", PosFrom("b", "abcb", 5), 0},
      {"PosFrom empty sub", PosFrom("", "abc", 1), 0},
      {"PosFrom utf-8 bytes", PosFrom("b", "a\xC3\xA9" "b", 1), 4},
      {"PosFromExact", PosFromExact("cb", "abcb", 2), 3},
      {"PosFromExact cannot fit", PosFromExact("cb", "abcb", 4), 0},
      {"PosFromExact longer sub", PosFromExact("abc", "ab", 1), 0},
      {"PosFromExact empty S", PosFromExact("a", "", 1), 0},
      {"CharPosFrom", CharPosFrom('b', "abcb", 3), 4},
      {"CharPosFrom absent", CharPosFrom('x', "abcb", 1), 0},
      {"CharPosFrom start 0", CharPosFrom('a', "abc", 0), 1},
      {"CharPosFrom beyond", CharPosFrom('a', "abc", 9), 0},
      {"CountSubStr overlapping", CountSubStr("aa", "aaaa"), 3},
      {"CountSubStr", CountSubStr("a", "banana"), 3},
      {"CountSubStr empty sub", CountSubStr("", "aaa"), 0},
      {"NthPos 2nd", NthPos("a", "banana", 2, 1), 4},
      {"NthPos 3rd", NthPos("a", "banana", 3, 1), 6},
      {"NthPos too few", NthPos("a", "banana", 4, 1), 0},
      {"NthPos N 0", NthPos("a", "banana", 0, 1), 0},
      {"NthPos from 3", NthPos("a", "banana", 1, 3), 4},
      {"NthPos overlapping", NthPos("aa", "aaaa", 2, 1), 2},
      {"NthPos empty S", NthPos("a", "", 1, 1), 0},
  };
  // Each result is computed when the array is built, so Fn names the call in the failure message.
  for (const Case& c : cases) EXPECT_EQ(c.Got, c.Expected) << c.Fn;
}

// ReplaceText ignores case and ReplaceAllCase does not. Both return whether anything was replaced,
// and searching resumes after the inserted text. Trace: each of the three a's in "aaa" becomes
// "aa", giving six. An empty Old changes nothing and returns false.
TEST(Substrings, ReplaceAllAndReplaceText) {
  struct Case {
    bool CaseInsensitive;
    const char* S;
    const char* Old;
    const char* New;
    const char* Result;
    bool Replaced;
  };
  const Case cases[] = {
      {false, "ab", "a", "aa", "aab", true},   // inserted text is not searched again
      {false, "aXa", "x", "y", "aXa", false},  // case-sensitive
      {false, "aaa", "a", "", "", true},
      {false, "abc", "", "x", "abc", false},
      {true, "aXbXc", "X", "", "abc", true},
      {true, "aXbXc", "x", "xx", "axxbxxc", true},
      {true, "ABab", "ab", "-", "--", true},
      {true, "aaa", "a", "aa", "aaaaaa", true},
      {true, "^Itab^j", "^i", "\t", "\ttab^j", true},
      {true, "none", "x", "y", "none", false},
  };
  for (const Case& c : cases) {
    std::string s = c.S;
    bool r = c.CaseInsensitive ? ReplaceText(s, c.Old, c.New) : ReplaceAllCase(s, c.Old, c.New);
    EXPECT_EQ(s, c.Result) << c.S << " " << c.Old;
    EXPECT_EQ(r, c.Replaced) << c.S << " " << c.Old;
  }
}

TEST(Substrings, ReplaceTextLimited) {
  struct Case {
    const char* S;
    const char* Old;
    const char* New;
    int32_t Limit;
    const char* Result;
    int32_t Count;
  };
  // Limit bounds the position a replaced match may start at, not their count. The X's sit at 2, 4
  // and 6: Limit 3 replaces only the one at 2, and 4 replaces those at 2 and 4. The return value
  // is the number replaced.
  const Case cases[] = {
      {"aXbXcX", "x", "-", 3, "a-bXcX", 1},
      {"aXbXcX", "x", "-", 4, "a-b-cX", 2},
      {"aXbXcX", "x", "-", 0, "aXbXcX", 0},
      {"aabb", "ab", "", 10, "", 2},            // a deletion makes a new first occurrence
      {"abab", "ab", "xaby", 10, "xabyxaby", 2},  // New holds Old: no endless loop
      {"abc", "", "x", 10, "abc", 0},
  };
  for (const Case& c : cases) {
    std::string s = c.S;
    EXPECT_EQ(ReplaceTextLimited(s, c.Old, c.New, c.Limit), c.Count) << c.S;
    EXPECT_EQ(s, c.Result) << c.S;
  }
}

TEST(Substrings, ReplaceTextAlternateTurnsTextCodesIntoSwitches) {
  struct Case {
    const char* S;
    const char* Pattern;
    const char* Text1;
    const char* Text2;
    const char* Result;
  };
  // Matches are found in any case and replaced in turn by Text1, Text2, Text1 and so on. In the
  // last case Text1 holds the pattern, and the string comes back unchanged.
  const Case cases[] = {
      {"%%uword%%u", "%%u", "\\L", "\\l", "\\Lword\\l"},
      {"%%Ua%%ub%%Uc", "%%u", "\\L", "\\l", "\\La\\lb\\Lc"},  // any case
      {"%%oover%%O", "%%o", "\\O", "\\o", "\\Oover\\o"},
      {"a%%ub%%uc", "%%u", "", "!", "ab!c"},                 // an empty text only deletes
      {"plain", "%%u", "\\L", "\\l", "plain"},
      {"pp", "p", "pp", "", "pp"},                           // a text holding the pattern ends
  };
  for (const Case& c : cases) {
    std::string s = c.S;
    ReplaceTextAlternate(s, c.Pattern, c.Text1, c.Text2);
    EXPECT_EQ(s, c.Result) << c.S;
  }
  // Both codes of one text, as the single-line text does it.
  std::string s = "%%uA%%oB%%u%%o";
  // Each call alternates on its own pattern: the first %%u becomes \L and the second \l, then the
  // %%o pass does the same with \O and \o.
  ReplaceTextAlternate(s, "%%u", "\\L", "\\l");
  ReplaceTextAlternate(s, "%%o", "\\O", "\\o");
  EXPECT_EQ(s, "\\LA\\OB\\l\\o");
}

TEST(Substrings, ExtractTrimStripAppend) {
  struct Extract {
    const char* S;
    bool Inner;
    const char* R;
  };
  // The result runs from the first open character to the outer close; Inner drops the two
  // delimiters. Every failing case writes "" over the preset "junk".
  const Extract extracts[] = {
      {"a{b{c}d}e", true, "b{c}d"},
      {"a{b{c}d}e", false, "{b{c}d}"},
      {"{}", true, ""},
      {"abc", true, ""},
      {"a{bc", true, ""},
      {"a}b{c", true, ""},  // the close comes before the open
  };
  for (const Extract& c : extracts) {
    std::string r = "junk";
    ExtractBetweenChars(c.S, '{', '}', c.Inner, r);
    EXPECT_EQ(r, c.R) << c.S << " " << c.Inner;
  }

  struct Pair {
    std::string Got;
    const char* Expected;
  };
  // TrimSpaces removes only ' ' and not tabs. StripParentheses removes one outer pair and the
  // blanks inside it, and only when the text both starts with "(" and ends with ")".
  // AppendSuffixIfMissing leaves an empty name empty.
  const Pair pairs[] = {
      {TrimSpaces("  a b  "), "a b"},
      {TrimSpaces("\ta "), "\ta"},  // the blank only
      {TrimSpaces("   "), ""},
      {StripParentheses("( x )"), "x"},
      {StripParentheses("()"), ""},
      {StripParentheses("("), "("},
      {StripParentheses("(a"), "(a"},
      {StripParentheses("x)"), "x)"},
      {StripParentheses("((a))"), "(a)"},
      {AppendSuffixIfMissing("file", ".dwg"), "file.dwg"},
      {AppendSuffixIfMissing("file.dwg", ".dwg"), "file.dwg"},
      {AppendSuffixIfMissing("", ".dwg"), ""},
      {AppendSuffixIfMissing("x", ""), "x"},
  };
  for (const Pair& p : pairs) EXPECT_EQ(p.Got, p.Expected);
  EXPECT_TRUE(HasPipe("xref|layer"));
  EXPECT_FALSE(HasPipe("layer"));
}

// IndexOfStrArray below needs this comparer to find "B" for "b", so passing false to CmpStr
// compares without case.
int32_t CompareNoCase(std::string_view A, std::string_view B) { return TqdTypeComparer::CmpStr(A, B, false); }

TEST(Substrings, IndexOfStrArray) {
  const std::vector<std::string> arr = {"a", "B", "c"};
  // High is the last index searched, inclusive. It is clamped to the array, and a negative High
  // finds nothing.
  EXPECT_EQ(IndexOfStrArray("c", arr, 2), 2);
  EXPECT_EQ(IndexOfStrArray("c", arr, 1), -1);  // only up to High
  EXPECT_EQ(IndexOfStrArray("b", arr, 2), -1);  // case-sensitive by default
  EXPECT_EQ(IndexOfStrArray("b", arr, 2, CompareNoCase), 1);
  EXPECT_EQ(IndexOfStrArray("c", arr, 99), 2);  // High limited to the array
  EXPECT_EQ(IndexOfStrArray("a", arr, -1), -1);
  EXPECT_EQ(IndexOfStrArray("a", std::span<const std::string>(), 5), -1);
}

TEST(Substrings, EntityKindNameAndBits) {
  TqdDXFLine line;
  TStringList platformList;
  TqdStringList libraryList;
  // The name is upper-cased and the given count of leading characters dropped. This happens only
  // when the name starts with "TQD", as the platform list shows. A count beyond the length and a
  // null object give "".
  EXPECT_EQ(GetEntityKindName(&line, 3), "DXFLINE");
  EXPECT_EQ(GetEntityKindName(&line, 6), "LINE");
  EXPECT_EQ(GetEntityKindName(&line, 0), "TQDDXFLINE");
  EXPECT_EQ(GetEntityKindName(&line, 100), "");
  EXPECT_EQ(GetEntityKindName(&platformList, 3), "TSTRINGLIST");  // no "TQD" start
  EXPECT_EQ(GetEntityKindName(&libraryList, 3), "STRINGLIST");
  EXPECT_EQ(GetEntityKindName(nullptr, 3), "");

  // Eight words hold 256 bits; bit N is bit N mod 32 of word N / 32. Trace: 0x80000000 in word 1
  // is bit 32 + 31 = 63.
  uint32_t words[8] = {0x1u, 0x80000000u, 0, 0, 0, 0, 0, 0x80000000u};
  struct Bit {
    int32_t N;
    bool Set;
  };
  const Bit bits[] = {{0, true}, {1, false}, {63, true}, {62, false}, {255, true}, {256, false}, {-1, false}};
  for (const Bit& b : bits) EXPECT_EQ(GetBit(b.N, words), b.Set) << b.N;
  // Two words hold 64 bits, so bit 255 reads as clear instead of reading past the span.
  EXPECT_FALSE(GetBit(255, std::span<const uint32_t>(words, 2)));  // beyond a short array

  // In both directions only the low 15 bits survive: 0x8001 keeps 1, and 0xFFFF gives 0x7FFF.
  EXPECT_EQ(BitsToSet16(0x8001), 1);
  EXPECT_EQ(BitsToSet16(-1), 0x7FFF);
  EXPECT_EQ(Set16ToBits(0xFFFF), 0x7FFF);
  EXPECT_EQ(Set16ToBits(BitsToSet16(0x1234)), 0x1234);
}

// ---------------------------------------------------------------- lists

int32_t AlwaysLess(const void*, const void*) { return -1; }
int32_t AlwaysGreater(const void*, const void*) { return 1; }
// Depends on bit 3 of the XOR of the two addresses. Swapping the arguments gives the same answer,
// so each pair claims both A < B and B < A.
int32_t Coin(const void* A, const void* B) {
  return ((reinterpret_cast<uintptr_t>(A) ^ reinterpret_cast<uintptr_t>(B)) >> 3) & 1 ? 1 : -1;
}

TEST(Lists, QuickSortSortsDoublesAndRespectsBounds) {
  std::mt19937 rng(7);
  // 41 distinct values among 300 items, mapped to -3.0..17.0 in steps of 0.5, so ties are common.
  std::uniform_int_distribution<int> dist(0, 40);  // many duplicates
  std::vector<double> values(300);
  for (double& v : values) v = dist(rng) * 0.5 - 3.0;
  std::vector<void*> list;
  for (double& v : values) list.push_back(&v);

  SortList(list, CompareDoubleItems);
  ASSERT_EQ(list.size(), values.size());
  for (size_t i = 1; i < list.size(); ++i)
    EXPECT_LE(*static_cast<double*>(list[i - 1]), *static_cast<double*>(list[i]));
  // Sorting the pointers by address and matching them to &values[i] shows each item appears
  // exactly once, with none lost or doubled.
  std::vector<void*> sortedPtrs = list;
  std::sort(sortedPtrs.begin(), sortedPtrs.end());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(sortedPtrs[i], &values[i]);  // a permutation

  // A part only: items outside L..R stay.
  double d[6] = {9, 8, 7, 6, 5, 4};
  std::vector<void*> part;
  for (double& v : d) part.push_back(&v);
  // L and R are inclusive indexes: items 1..4 hold 8, 7, 6, 5 and become 5, 6, 7, 8, while the 9
  // and the 4 at the ends stay.
  QuickSortList(part, CompareDoubleItems, 1, 4);
  const double expected[6] = {9, 5, 6, 7, 8, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(*static_cast<double*>(part[i]), expected[i]) << i;

  // Bounds that do nothing.
  const std::vector<void*> before = part;
  // Out-of-range bounds are rejected, not clamped. If (0, 6) were clamped to (0, 5), the 9 and the
  // 4 would move.
  for (auto [l, r] : {std::pair{3, 2}, std::pair{-1, 3}, std::pair{0, 6}, std::pair{6, 6}}) {
    QuickSortList(part, CompareDoubleItems, l, r);
    EXPECT_EQ(part, before) << l << " " << r;
  }
  // A null comparer leaves the list untouched.
  QuickSortList(part, nullptr, 0, 5);
  EXPECT_EQ(part, before);
  std::vector<void*> empty;
  SortList(empty, CompareDoubleItems);
  EXPECT_TRUE(empty.empty());
}

TEST(Lists, QuickSortSurvivesContradictoryComparisons) {
  std::vector<double> values(64);
  std::vector<void*> list;
  for (double& v : values) list.push_back(&v);
  // The list is reused across comparers. Each one breaks ordering, yet the sort must stay inside
  // the list and keep every pointer.
  for (TListSortCompare cmp : {AlwaysLess, AlwaysGreater, Coin}) {
    SortList(list, cmp);  // the sanitizer reports any read outside the list
    std::vector<void*> ptrs = list;
    std::sort(ptrs.begin(), ptrs.end());
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(ptrs[i], &values[i]);
  }
}

TEST(Lists, PointComparerAndValueComparers) {
  TF2DPoint pts[4] = {{5, 1}, {0, 2}, {-1, 1}, {3, -4}};
  std::vector<void*> list;
  for (TF2DPoint& p : pts) list.push_back(&p);
  // Orders by Y first, then X: (3,-4) has the smallest Y, and (-1,1) comes before (5,1).
  SortList(list, CompareF2DPointItemsYX);
  EXPECT_EQ(list, (std::vector<void*>{&pts[3], &pts[2], &pts[0], &pts[1]}));

  EXPECT_EQ(CompareIntegers(-1, 1), 1);  // 0xFFFFFFFF as unsigned
  EXPECT_EQ(CompareIntegers(3, 3), 0);
  EXPECT_EQ(CompareIntegers(2, 3), -1);
  EXPECT_EQ(CompareUInt64(~0ull, 1), 1);
  EXPECT_EQ(CompareUInt64(1, 2), -1);
  // With false, case is ignored, so "a" sorts before "B". With true, bytes compare and 'a' is
  // greater than 'B'. The last case shows the folding reaches beyond ASCII.
  EXPECT_EQ(CompareStrings("a", "B", false), -1);
  EXPECT_EQ(CompareStrings("a", "B", true), 1);
  EXPECT_EQ(CompareStrings("\xC3\xA4", "\xC3\x84", false), 0);  // ä and Ä
}

TEST(Lists, StackAndNil) {
  int a = 1, b = 2;
  std::vector<void*> list;
  // Popping an empty list returns null; otherwise the last item is removed and returned.
  EXPECT_EQ(PopList(list), nullptr);
  PushList(list, &a);
  PushList(list, &b);
  EXPECT_EQ(PopList(list), &b);
  EXPECT_EQ(list.size(), 1u);
  PushList(list, &b);
  // NilListItems keeps the length and only clears each entry.
  NilListItems(list);
  EXPECT_EQ(list, (std::vector<void*>{nullptr, nullptr}));
}

// ---------------------------------------------------------------- string lists

TEST(StringLists, LineBreakSplitsAndJoins) {
  struct Case {
    const char* LineBreak;
    const char* Text;
    std::vector<std::string> Lines;
  };
  // SetTextStr replaces the earlier "old" line and cuts only at the chosen break. A break at the
  // very end adds no empty line, and an empty break keeps the text whole. With "\r\n" as the
  // break, a lone "\n" or "\r" also cuts, unlike the ";" case.
  const Case cases[] = {
      {";", "1;2;3;", {"1", "2", "3"}},   // a break at the end adds nothing
      {";", "a;;b", {"a", "", "b"}},
      {";", ";", {""}},
      {";", "", {}},
      {";", "a\r\nb", {"a\r\nb"}},        // only the chosen break cuts
      {"<br>", "x<br>y<br", {"x", "y<br"}},
      {"\t", "1\t2", {"1", "2"}},
      {"\xC2\xA7", "a\xC2\xA7" "b", {"a", "b"}},  // a multi-byte break
      {"", "abc", {"abc"}},               // nothing to cut at
      {"\r\n", "a\nb\rc\r\n", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    TqdStringList L;
    L.SetLineBreak(c.LineBreak);
    L.Add("old");
    L.SetTextStr(c.Text);
    EXPECT_EQ(Strings(L), c.Lines) << c.Text;
  }

  TqdStringList L;
  EXPECT_EQ(L.GetLineBreak(), "\r\n");
  L.SetLineBreak(";");
  for (const char* s : {"1", "", "3"}) L.Add(s);
  // GetTextStr writes the break after every line, the last one included, so reading it back gives
  // the same lines.
  EXPECT_EQ(L.GetTextStr(), "1;;3;");
  L.SetTextStr(L.GetTextStr());
  EXPECT_EQ(Strings(L), (std::vector<std::string>{"1", "", "3"}));
}

TEST(StringLists, LibraryListsFoldCaseBeyondAscii) {
  TStringList platformList;
  TqdStringList libraryList;
  for (TStringList* L : std::initializer_list<TStringList*>{&platformList, &libraryList}) L->Add("\xD0\xBF\xD1\x80\xD0\xB8");  // "при"
  // The library list finds the upper-case form of a non-ASCII entry; the platform list compares
  // these bytes exactly.
  EXPECT_EQ(libraryList.IndexOf("\xD0\x9F\xD0\xA0\xD0\x98"), 0);                             // "ПРИ"
  EXPECT_EQ(platformList.IndexOf("\xD0\x9F\xD0\xA0\xD0\x98"), -1);
  EXPECT_STREQ(libraryList.ClassName(), "TqdStringList");
  // The Is template check confirms the library list also counts as the other string-list class.
  EXPECT_TRUE(libraryList.Is<TqdStringListV2005>());
}

TEST(StringLists, NamedListFindsByName) {
  TqdStringListNamed L;
  // A named list starts sorted, case-sensitive, ignoring duplicates and using '=' between name and
  // value.
  EXPECT_TRUE(L.GetSorted());
  EXPECT_TRUE(L.GetCaseSensitive());
  EXPECT_EQ(L.GetDuplicates(), TDuplicates::dupIgnore);
  EXPECT_EQ(L.GetNameValueSeparator(), '=');

  // Handles in hexadecimal: "1" is the beginning of "10" and "1A", and "="
  // sorts between the digits and the letters.
  for (const char* s : {"10=ten", "1=one", "1A=twenty-six", "2=two", "A=ten", "a=lower", "1=one"}) L.Add(s);
  // dupIgnore drops the second "1=one" without an error.
  EXPECT_EQ(L.GetCount(), 6);  // the repeated line is ignored
  struct Case {
    const char* Name;
    const char* Value;
  };
  const Case cases[] = {{"1", "one"},   {"10", "ten"}, {"1A", "twenty-six"},
                        {"2", "two"},   {"A", "ten"},  {"a", "lower"}};
  for (const Case& c : cases) {
    int32_t index = -1;
    // The four lookups must agree: FindName, IndexOfName, GetValue and the value read at the found
    // index.
    ASSERT_TRUE(L.FindName(c.Name, index)) << c.Name;
    EXPECT_EQ(L.GetValueFromIndex(index), c.Value);
    EXPECT_EQ(L.IndexOfName(c.Name), index);
    EXPECT_EQ(L.GetValue(c.Name), c.Value);
  }
  int32_t index = -1;
  // A failed FindName still sets index to the insertion place. It must lie between "10" and "1A",
  // so the search compares names, not the first string beginning with "1".
  EXPECT_FALSE(L.FindName("15", index));
  EXPECT_EQ(L.GetName(index - 1), "10");  // the insertion place follows "10"
  EXPECT_EQ(L.GetName(index), "1A");
  EXPECT_EQ(L.IndexOfName("B"), -1);
  // Every string is found whole as well.
  for (int32_t i = 0; i < L.GetCount(); ++i) EXPECT_EQ(L.IndexOf(L.Get(i)), i);
}

TEST(StringLists, NamedListWithDuplicatesFindsTheFirst) {
  TqdStringListNamed L;
  L.SetDuplicates(TDuplicates::dupAccept);
  // Five lines are named "k". FindName must return the first of them, not whichever one a binary
  // search reaches first.
  for (const char* s : {"k=3", "a=0", "k=1", "z=9", "k=2", "k=4", "k=5"}) L.Add(s);
  int32_t index = -1;
  ASSERT_TRUE(L.FindName("k", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(L.Get(index), "k=1");

  // Unsorted: the linear search.
  TqdStringListNamed U;
  // An unsorted list searches line by line and stays case-sensitive.
  U.SetSorted(false);
  U.Add("x=1");
  U.Add("b=2");
  EXPECT_EQ(U.IndexOfName("b"), 1);
  EXPECT_EQ(U.IndexOfName("B"), -1);
}

// ---------------------------------------------------------------- system

class SupportFolders : public ::testing::Test {
protected:
  void SetUp() override {
    // The fixture's address makes the folder name unique to each fixture object.
    Root = test::ProcessTempFolder() / ("shx_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(Root);
    A = MakeFolder("a", {"FONT.SHX"});
    B = MakeFolder("b", {"txt.shx", "readme.txt"});
    // C holds only names that contain "shx" without ending in ".shx", plus a folder named
    // "sub.shx". So A, with its upper-case ".SHX", and B qualify, and C does not.
    C = MakeFolder("c", {"a.shx.txt", "shx"});
    std::filesystem::create_directories(Root / "c" / "sub.shx");  // a folder does not count
    // Clears any value from the outer environment so tests start without support paths.
    unsetenv("QD_SUPPORT_PATHS");
  }
  void TearDown() override {
    unsetenv("QD_SUPPORT_PATHS");
    std::filesystem::remove_all(Root);
  }
  std::string MakeFolder(const std::string& Name, std::initializer_list<const char*> Files) {
    std::filesystem::path dir = Root / Name;
    std::filesystem::create_directories(dir);
    // The temporary stream writes one byte and closes at the end of the statement.
    for (const char* f : Files) std::ofstream(dir / f) << "x";
    return dir.string();
  }
  std::filesystem::path Root;
  std::string A, B, C;
};

TEST_F(SupportFolders, IsSHXFolder) {
  EXPECT_TRUE(IsSHXFolder(A));
  // A trailing separator still names the folder; a missing folder and empty text give false.
  EXPECT_TRUE(IsSHXFolder(B + "/"));
  EXPECT_FALSE(IsSHXFolder(C));
  EXPECT_FALSE(IsSHXFolder((Root / "missing").string()));
  EXPECT_FALSE(IsSHXFolder(""));
}

TEST_F(SupportFolders, ValueListsFoldersWithAndWithoutFinalSeparator) {
  struct Case {
    std::string Value;
    std::vector<std::string> Folders;
  };
  // Folders are split at ';'. Empty pieces and folders without SHX files are skipped, and repeats
  // are kept in order.
  const Case cases[] = {
      {A + ";" + B, {A, B}},  // the last folder counts without a final ";"
      {A + ";" + B + ";", {A, B}},
      {A + ";" + C + ";" + B, {A, B}},
      {";;" + A + ";;", {A}},
      {A + ";" + A, {A, A}},  // duplicates kept
      {"", {}},
  };
  for (const Case& c : cases) {
    TStringList L;
    AddSHXFoldersFromValue(&L, c.Value);
    EXPECT_EQ(Strings(L), c.Folders) << c.Value;
  }
  // A null list is ignored.
  AddSHXFoldersFromValue(nullptr, A);  // nothing happens
}

TEST_F(SupportFolders, SupportPathsComeFromTheEnvironment) {
  TStringList L;
  // Without QD_SUPPORT_PATHS the list stays empty and the call returns false.
  EXPECT_FALSE(GetAutoCADSupportPaths(&L));
  setenv("QD_SUPPORT_PATHS", (C + ";" + B).c_str(), 1);
  EXPECT_TRUE(GetAutoCADSupportPaths(&L));
  EXPECT_EQ(Strings(L), std::vector<std::string>{B});
  setenv("QD_SUPPORT_PATHS", C.c_str(), 1);
  TStringList Prefilled;
  Prefilled.Add("earlier");
  // C adds nothing, but the result is true because the list already held a line, so the result
  // reflects the list's contents, not what was added.
  EXPECT_TRUE(GetAutoCADSupportPaths(&Prefilled));  // True for what it held before
  EXPECT_EQ(Prefilled.GetCount(), 1);
  EXPECT_FALSE(GetAutoCADSupportPaths(nullptr));

  TStringList Names;
  Names.Add("kept");
  std::string value = "stale";
  // Here the call returns false, empties the value and leaves Names as it was.
  EXPECT_FALSE(ReadRegistryKeyNames("Software\\Vendor\\Program", &Names, "ACAD", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(Names.GetCount(), 1);
}

TEST(FitSizeToMax, LargerSideBecomesMaxSide) {
  struct Case {
    int32_t MaxSide;
    double Width, Height;
    int32_t W, H;
  };
  // The larger side becomes MaxSide and the other is scaled and rounded half to even. A MaxSide of
  // 0 or less means 100000, and a zero side counts as 1. Trace: for 0x5 with 10, the width counts
  // 1, the scale is 10 / 5 = 2, so the width becomes 2. For 2x1 with 3, the height is 1.5, which
  // rounds to 2.
  const Case cases[] = {
      {100, 200, 50, 100, 25},
      {100, 50, 200, 25, 100},
      {400, 100, 50, 400, 200},           // enlarges too
      {0, 2, 1, 100000, 50000},           // no maximum: 100000
      {-5, 1, 1, 100000, 100000},
      {10, 0, 5, 2, 10},                  // a zero side counts 1
      {3, 2, 1, 3, 2},                    // 1.5 rounds to even
      {5, 2, 1, 5, 2},                    // 2.5 rounds to even
      {4096000, 0.5, 0.25, 4096000, 2048000},
  };
  for (const Case& c : cases) {
    int32_t w = -1, h = -1;
    FitSizeToMax(w, h, c.MaxSide, c.Width, c.Height);
    EXPECT_EQ(w, c.W) << c.MaxSide << " " << c.Width << "x" << c.Height;
    EXPECT_EQ(h, c.H) << c.MaxSide << " " << c.Width << "x" << c.Height;
  }
}

// ---------------------------------------------------------------- code pages

TEST(CodePageText, AnsiToWide) {
  struct Case {
    const char* Bytes;
    int32_t CodePage;
    std::u16string Wide;
  };
  // Code page 0 means the process-wide ANSI code page. An unknown code page gives an empty result,
  // replacing the preset "junk".
  const Case cases[] = {
      {"A\xC4", 1252, u"A\u00C4"},
      {"\xC4", 1251, u"\u0414"},
      {"\x82\xA0", 932, u"\u3042"},
      {"\x80", 0, u"\u20AC"},  // the process-wide ANSI code page, 1252
      {"", 1252, u""},
      {"abc", 12345, u""},     // unknown code page
  };
  for (const Case& c : cases) {
    std::u16string w = u"junk";
    AnsiToWideCP(c.Bytes, c.CodePage, w);
    EXPECT_EQ(w, c.Wide) << c.Bytes << " " << c.CodePage;
  }
}

TEST(CodePageText, WideToAnsiEscapesWhatTheCodePageCannotHold) {
  struct Case {
    std::u16string Wide;
    int32_t CodePage;
    std::string Bytes;
  };
  // Each UTF-16 unit the code page cannot hold is written as "\U+" with four upper-case hex
  // digits, with no best-fit substitute. A surrogate pair therefore gives two escapes. Under an
  // unknown code page, ASCII passes through and the rest is escaped.
  const Case cases[] = {
      {u"A\u4E2D", 1252, "A\\U+4E2D"},
      {u"\u00C4\u20AC", 1252, "\xC4\x80"},
      {u"\u0100", 1252, "\\U+0100"},        // no best-fit 'A'
      {u"\u0416", 1252, "\\U+0416"},
      {u"\u0416", 1251, "\xC6"},
      {u"\u4E2D", 936, "\xD6\xD0"},
      {u"\U0001F600", 1252, "\\U+D83D\\U+DE00"},  // each half of the pair
      {u"\u00E9", 0, "\xE9"},               // the process-wide ANSI code page
      {u"a\u00E9", 12345, "a\\U+00E9"},     // unknown code page
      {u"\x7F?", 1252, "\x7F?"},
  };
  for (const Case& c : cases) {
    std::string s = "junk";
    WideToAnsiEscaped(c.Wide, c.CodePage, s);
    EXPECT_EQ(s, c.Bytes) << c.CodePage;
  }
  // Text the code page holds comes back whole.
  const std::u16string text = u"Gr\u00F6\u00DFe \u00BD \u201Equoted\u201C";
  std::string bytes;
  WideToAnsiEscaped(text, 1252, bytes);
  std::u16string back;
  // Reading the bytes back through the same code page must give the original text.
  AnsiToWideCP(bytes, 1252, back);
  EXPECT_EQ(back, text);
}

TEST(CodePageText, BigFontCharacters) {
  struct Case {
    uint8_t Lead, Trail;
    int32_t FontType;
    char16_t Char;
  };
  // The font type chooses the double-byte code page. Type 0 uses the ANSI code page with the lead
  // byte alone, and an invalid pair gives U+FFFD.
  const Case cases[] = {
      {0x82, 0xA0, 1, u'\u3042'},  // Japanese
      {0xA4, 0x40, 2, u'\u4E00'},  // traditional Chinese
      {0xB0, 0xA1, 3, u'\uAC00'},  // Korean
      {0xB0, 0xA1, 5, u'\u554A'},  // simplified Chinese
      {0x41, 0x42, 0, u'A'},       // the ANSI code page: the lead byte's character
      {0x82, 0x20, 1, u'\uFFFD'},  // not a character of the code page
  };
  for (const Case& c : cases)
    EXPECT_EQ(DBCSToWideChar(c.Lead, c.Trail, c.FontType), c.Char) << int(c.Lead) << " " << c.FontType;
}

TEST(CodePageText, CodePageByLocale) {
  EXPECT_EQ(GetCodePageByLocale(0x0409), 1252);  // English (United States)
  EXPECT_EQ(GetCodePageByLocale(0x0411), 932);   // Japanese
  EXPECT_EQ(GetCodePageByLocale(0x0419), 1251);  // Russian
  // An unknown locale falls back to the current ANSI code page and follows SetAnsiCodePage, so the
  // code page is saved and restored around the change.
  EXPECT_EQ(GetCodePageByLocale(0x7F0F1234), GetAnsiCodePage());
  const int32_t saved = GetAnsiCodePage();
  SetAnsiCodePage(1250);
  EXPECT_EQ(GetCodePageByLocale(0x7F0F1234), 1250);
  SetAnsiCodePage(saved);
}

// ---------------------------------------------------------------- screen and pictures

TEST(Screen, CapsResolutionAndRegionOffset) {
  // The screen size lives in globals read by GetScreenCaps and GetScreenResolution, so it is saved
  // and restored.
  const int32_t savedW = ScreenWidthPixels, savedH = ScreenHeightPixels;
  ScreenWidthPixels = 800;
  ScreenHeightPixels = 600;
  EXPECT_EQ(GetScreenCaps(TDeviceCap::HorzRes), 800);
  EXPECT_EQ(GetScreenCaps(TDeviceCap::VertRes), 600);
  TPoint size;
  GetScreenResolution(size);
  EXPECT_EQ(size, (TPoint{800, 600}));
  ScreenWidthPixels = savedW;
  ScreenHeightPixels = savedH;

  TSurface surface(50, 50);
  TDeviceContext dc(&surface);
  dc.SetWindowOrg(10, 20);
  dc.SetViewportOrg(5, 5);
  TRegion rgn(MakeRect(10, 20, 30, 40));
  // Device = logical - window origin + viewport origin: (10,20) maps to (10-10+5, 20-20+5) =
  // (5,5), and (30,40) maps to (25,25).
  OffsetRegionToDevice(dc, rgn);
  EXPECT_EQ(rgn.GetBox(), MakeRect(5, 5, 25, 25));
}

TEST(Pictures, TileGridKeepsTilesSmallAndCoversThePicture) {
  struct Case {
    int32_t W, H;
    TPixelFormat Format;
    TPoint Tile, Last;
  };
  // Last holds the highest tile index on each side. At 24 bits, 4000x4000 is 48,000,000 bytes,
  // over six times the 7 MiB limit of 7,340,032. Zero sizes count as 1.
  const Case cases[] = {
      {4000, 4000, pf24bit, {1333, 1333}, {3, 3}},  // 7 parts, 3 tiles a side, 4000 = 3 * 1333 + 1
      {4000, 4000, pfDevice, {1333, 1333}, {3, 3}},  // the device format counts 24 bits
      {3999, 3999, pf24bit, {1333, 1333}, {2, 2}},  // no remainder
      {4000, 4000, pf8bit, {2000, 2000}, {1, 1}},
      {4000, 4000, pf15bit, {1333, 1333}, {3, 3}},
      {1000, 1000, pf32bit, {1000, 1000}, {0, 0}},  // one tile
      {0, 0, pf24bit, {1, 1}, {0, 0}},
      {5, 4000000, pf32bit, {1, 1000000}, {4, 3}},  // too narrow for 4 tiles of 1 pixel
      {2, 4000000, pf32bit, {1, 1333333}, {1, 3}},  // narrower than 3 tiles: no tile outside the picture
  };
  for (const Case& c : cases) {
    TPoint tile{-1, -1}, last{-1, -1};
    CalcTileGrid(c.W, c.H, c.Format, tile, last);
    EXPECT_EQ(tile, c.Tile) << c.W << "x" << c.H;
    EXPECT_EQ(last, c.Last) << c.W << "x" << c.H;
    // Every tile fits in 7 MiB, and the tiles reach the edges exactly.
    EXPECT_LE(int64_t(tile.X) * tile.Y * PixelFormatBits(c.Format) / 8, 7340032);
    EXPECT_GE(int64_t(last.X + 1) * tile.X, std::max(c.W, 1));
    EXPECT_LT(int64_t(last.X) * tile.X, std::max(c.W, 1));
    EXPECT_GE(int64_t(last.Y + 1) * tile.Y, std::max(c.H, 1));
    EXPECT_LT(int64_t(last.Y) * tile.Y, std::max(c.H, 1));
  }
}

TEST(Pictures, BitmapToTrueColorCopiesOrWidens) {
  struct Case {
    TPixelFormat Source;
    TPixelFormat Result;
  };
  // 8-bit and device formats widen to 24 bits, and the others keep their format. The pixel colours
  // must survive either way.
  const Case cases[] = {
      {pf8bit, pf24bit}, {pfDevice, pf24bit}, {pf32bit, pf32bit}, {pf16bit, pf16bit}, {pf1bit, pf1bit},
  };
  for (const Case& c : cases) {
    TBitmap src(6, 4, c.Source);
    src.GetCanvas().FillRect(MakeRect(0, 0, 6, 4), MakeSolidBrush(0xFFFFFF));
    src.GetCanvas().SetPixel(2, 1, 0x000000);
    auto r = BitmapToTrueColor(src);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetPixelFormat(), c.Result) << int(c.Source);
    EXPECT_EQ(r->GetWidth(), 6);
    EXPECT_EQ(r->GetHeight(), 4);
    EXPECT_EQ(r->GetCanvas().GetPixel(2, 1) & 0xFFFFFF, 0x000000u) << int(c.Source);
    EXPECT_EQ(r->GetCanvas().GetPixel(3, 1) & 0xFFFFFF, 0xFFFFFFu) << int(c.Source);
    // A new object: drawing on it leaves the source alone.
    r->GetCanvas().SetPixel(0, 0, 0x000000);
    EXPECT_EQ(src.GetCanvas().GetPixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  }
}

TEST(Pictures, GraphicToBitmapLimitsTheSize) {
  struct Case {
    int32_t W, H;
    int32_t RW, RH;
  };
  // The larger side is limited to 4096 with the aspect kept: 100x9000 scales by 4096 / 9000, and
  // 100 of that is 45.5, giving 46. An empty picture gives 1x1, and the result is always 24-bit.
  const Case cases[] = {{10, 5, 10, 5}, {8192, 2048, 4096, 1024}, {100, 9000, 46, 4096}, {0, 0, 1, 1}};
  for (const Case& c : cases) {
    TBitmap src(c.W, c.H, pf24bit);
    // A zero-sized bitmap has nothing to fill, and its centre pixel is not checked either.
    if (c.W > 0) src.GetCanvas().FillRect(MakeRect(0, 0, c.W, c.H), MakeSolidBrush(0x0000FF));
    auto r = GraphicToBitmap(src);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetWidth(), c.RW) << c.W << "x" << c.H;
    EXPECT_EQ(r->GetHeight(), c.RH) << c.W << "x" << c.H;
    EXPECT_EQ(r->GetPixelFormat(), pf24bit);
    if (c.W > 0) {
      EXPECT_EQ(r->GetCanvas().GetPixel(r->GetWidth() / 2, r->GetHeight() / 2) & 0xFFFFFF, 0x0000FFu);
    }
  }

  TBitmap b(3, 3, pf24bit);
  // SetBitmapSize and SetGraphicSize both resize the same bitmap in place.
  SetBitmapSize(b, 7, 2);
  EXPECT_EQ(b.GetWidth(), 7);
  EXPECT_EQ(b.GetHeight(), 2);
  SetGraphicSize(b, 4, 5);
  EXPECT_EQ(b.GetWidth(), 4);
  EXPECT_EQ(b.GetHeight(), 5);
}

}  // namespace
}  // namespace qd
