/*
 * Exercises conversion between byte strings in numbered code pages and UTF-16 or UTF-8, in both
 * directions. Valid text must survive a round trip unchanged, invalid bytes decode to U+FFFD, and
 * characters a code page cannot hold encode as '?' with a flag set, never as a look-alike. Unknown
 * code page numbers fail and leave empty output, while every listed number must be available. The
 * ANSI code page is one process-wide setting that CodePageAnsi resolves to on each call, so the
 * test that changes it restores it through a guard.
 */
#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include "platform/Exception.h"

using namespace qd;

namespace {

// Restores the process-wide ANSI code page when a test ends.
class AnsiCodePageGuard {
public:
  // The destructor also runs when an ASSERT ends a test early, so the next test again starts from
  // the initial setting.
  AnsiCodePageGuard() : Saved(GetAnsiCodePage()) {}
  ~AnsiCodePageGuard() { SetAnsiCodePage(Saved); }

private:
  int32_t Saved;
};

// The tests turn Utf8 into UTF-16 with UTF8ToUTF16 for the wide comparison, so each case states
// its text only once.
struct DecodeCase {
  int32_t CodePage;
  std::string Bytes;
  std::string Utf8;
};

// Every entry must decode to its UTF-8 text and encode back to exactly its bytes, covering
// single-byte, double-byte, UTF-8 and the escape-switching 50220.
const DecodeCase ValidCases[] = {
    {1252, "A\x80\xE9", "A\u20AC\u00E9"},
    {1251, "\xC0\xFF", "\u0410\u044F"},
    {1250, "\x8A\xB9", "\u0160\u0105"},
    {437, "\x82\xDB", "\u00E9\u2588"},
    {866, "\x80", "\u0410"},
    {20866, "\xC1", "\u0430"},
    {28592, "\xB1", "\u0105"},
    {932, "\x93\xFA\x96\x7B" "a\xB1", "\u65E5\u672Ca\uFF71"},
    {936, "\xD6\xD0\xCE\xC4", "\u4E2D\u6587"},
    {949, "\xC7\xD1\xB1\xB9", "\uD55C\uAD6D"},
    {950, "\xA4\xA4\xA4\xE5", "\u4E2D\u6587"},
    {65001, "\xE2\x82\xAC", "\u20AC"},
    {50220, "\x1B$BF|K\\\x1B(B", "\u65E5\u672C"},
};

TEST(CodePages, DecodesAndEncodesBackWithoutLoss) {
  for (const DecodeCase& c : ValidCases) {
    SCOPED_TRACE(c.CodePage);
    std::u16string wide;
    ASSERT_TRUE(MultiByteToWide(c.CodePage, c.Bytes, wide));
    EXPECT_EQ(wide, UTF8ToUTF16(c.Utf8));
    std::string utf8;
    ASSERT_TRUE(MultiByteToUTF8(c.CodePage, c.Bytes, utf8));
    EXPECT_EQ(utf8, c.Utf8);

    std::string back;
    // Preset to true so that a converter that never writes the flag fails the EXPECT_FALSE below.
    bool usedDefault = true;
    ASSERT_TRUE(WideToMultiByte(c.CodePage, wide, back, &usedDefault));
    EXPECT_EQ(back, c.Bytes);
    EXPECT_FALSE(usedDefault);
    // back is reused, so this second conversion must replace its contents rather than append to
    // them.
    usedDefault = true;
    ASSERT_TRUE(UTF8ToMultiByte(c.CodePage, c.Utf8, back, &usedDefault));
    EXPECT_EQ(back, c.Bytes);
    EXPECT_FALSE(usedDefault);
  }
}

// Bad bytes never make decoding fail: the call still returns true and each bad unit becomes
// U+FFFD. In 932 a lead byte with an invalid trail gives two replacements, so the trail is not
// swallowed; in 1200 the leftover third byte gives one replacement after 'A'.
TEST(CodePages, InvalidBytesBecomeReplacementCharacters) {
  const DecodeCase cases[] = {
      {1252, "a\x81" "b", "a\uFFFD" "b"},         // undefined in 1252
      {1253, "\xAA", "\uFFFD"},                    // undefined in 1253
      {932, "ab\x82", "ab\uFFFD"},                 // lead byte cut off at the end
      {932, "\x82\xFF" "c", "\uFFFD\uFFFD" "c"},   // lead byte with an invalid trail
      {936, "\xFF" "x", "\uFFFD" "x"},
      {65001, "\xFF" "x\xC3", "\uFFFD" "x\uFFFD"},
      {1200, std::string("A\0B", 3), "A\uFFFD"},  // an odd byte of UTF-16
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.CodePage);
    std::u16string wide;
    ASSERT_TRUE(MultiByteToWide(c.CodePage, c.Bytes, wide));
    EXPECT_EQ(wide, UTF8ToUTF16(c.Utf8));
    std::string utf8;
    ASSERT_TRUE(MultiByteToUTF8(c.CodePage, c.Bytes, utf8));
    EXPECT_EQ(utf8, c.Utf8);
  }
}

TEST(CodePages, UnrepresentableCharactersBecomeDefaultCharWithoutBestFit) {
  struct Case {
    int32_t CodePage;
    std::u16string Wide;
    std::string Bytes;
    bool UsedDefault;
  };
  const Case cases[] = {
      {1252, u"plain ?", "plain ?", false},        // a '?' of the input is no default char
      {1252, u"a\u4E2Db", "a?b", true},
      {1252, u"\u0100", "?", true},                 // best fit would give 'A'
      {1252, u"\u221E", "?", true},                 // best fit would give '8'
      {1252, u"x\U0001F600y", "x?y", true},         // a surrogate pair is one character
      {1252, u"\xD800z", "?z", true},               // unpaired high surrogate
      {1252, u"z\xDC00", "z?", true},               // unpaired low surrogate at the end
      {932, u"\u65E5\u00E9", "\x93\xFA?", true},
      // Look-alikes that a converter may substitute are refused: only the
      // exact equivalents (U+FF5E, U+2015, U+2225, '\\') are written.
      {932, u"\u00A5\u203E\u301C\uFF5E\u2014\u2015\u2016\u2225\\", "???\x81\x60?\x81\x5C?\x81\x61\\", true},
      {932, u"\uFF5E\u2015", "\x81\x60\x81\x5C", false},
      {1252, u"\u00A5\u2014", "\xA5\x97", false},
      {65001, u"\xD800", "?", true},
      {50220, u"\u65E5\U0001F600\u672C", "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    // Prefilled so that output appended to the old text, instead of replacing it, shows as a
    // mismatch.
    std::string bytes = "garbage";
    // Starts at the opposite of the expected value, so the call must write the flag in both
    // directions.
    bool usedDefault = !c.UsedDefault;
    ASSERT_TRUE(WideToMultiByte(c.CodePage, c.Wide, bytes, &usedDefault));
    EXPECT_EQ(bytes, c.Bytes);
    EXPECT_EQ(usedDefault, c.UsedDefault);
    ASSERT_TRUE(WideToMultiByte(c.CodePage, c.Wide, bytes));  // the flag is optional
    EXPECT_EQ(bytes, c.Bytes);
  }
}

// On failure every output is cleared and the flag reads false, so a caller never sees stale text
// from an earlier call; -1 covers negative numbers.
TEST(CodePages, UnknownCodePagesFailWithEmptyResult) {
  for (int32_t cp : {1, 720, 12345, -1}) {
    SCOPED_TRACE(cp);
    std::u16string wide = u"old";
    std::string bytes = "old";
    bool usedDefault = true;
    EXPECT_FALSE(MultiByteToWide(cp, "abc", wide));
    EXPECT_TRUE(wide.empty());
    EXPECT_FALSE(MultiByteToUTF8(cp, "abc", bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = "old";
    EXPECT_FALSE(WideToMultiByte(cp, u"abc", bytes, &usedDefault));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(GetCodePageIconvName(cp), nullptr);
    EXPECT_FALSE(IsCodePageAvailable(cp));
  }
}

TEST(CodePages, EveryListedCodePageIsAvailable) {
  for (int32_t cp : {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866, 869, 874, 932, 936,
                     949, 950, 1200, 1201, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 1361, 10000, 10007,
                     10029, 20127, 20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
                     28603, 28605, 50220, 50225, 51932, 51936, 51949, 54936, 65000, 65001}) {
    EXPECT_TRUE(IsCodePageAvailable(cp)) << cp;
  }
  EXPECT_TRUE(IsDoubleByteCodePage(932));
  EXPECT_TRUE(IsDoubleByteCodePage(950));
  EXPECT_FALSE(IsDoubleByteCodePage(1252));
  EXPECT_FALSE(IsDoubleByteCodePage(65001));
}

TEST(CodePages, AnsiCodePageIsOneProcessWideSetting) {
  AnsiCodePageGuard guard;
  // Expected whatever the system locale, so the starting value does not come from the environment.
  EXPECT_EQ(GetAnsiCodePage(), 1252);  // the setting at start, whatever the locale
  std::u16string wide;
  ASSERT_TRUE(MultiByteToWide(CodePageAnsi, "\x80", wide));
  EXPECT_EQ(wide, u"\u20AC");
  EXPECT_FALSE(IsDoubleByteCodePage(CodePageAnsi));

  // After the switch the same CodePageAnsi argument decodes as 932, and GetCodePageIconvName
  // resolves it too.
  SetAnsiCodePage(932);
  EXPECT_EQ(GetAnsiCodePage(), 932);
  ASSERT_TRUE(MultiByteToWide(CodePageAnsi, "\x93\xFA", wide));
  EXPECT_EQ(wide, u"\u65E5");
  EXPECT_TRUE(IsDoubleByteCodePage(CodePageAnsi));
  EXPECT_STREQ(GetCodePageIconvName(CodePageAnsi), "CP932");

  EXPECT_THROW(SetAnsiCodePage(12345), EArgumentError);
  EXPECT_THROW(SetAnsiCodePage(CodePageAnsi), EArgumentError);
  EXPECT_EQ(GetAnsiCodePage(), 932);  // a refused setting changes nothing
}

TEST(CodePages, LongTextsGrowTheOutput) {
  // UTF-16 to UTF-8 needs three bytes per unit here, more than the first
  // guess of the output size; ISO-2022-JP adds escapes at every switch.
  std::u16string wide;
  // In UTF-8 the 10000 'a' units take one byte each and the 10000 CJK units three each, 40000
  // bytes for 20000 units.
  for (int i = 0; i < 20000; ++i) wide += (i % 2) ? u"\u4E2D" : u"a";
  std::string bytes;
  ASSERT_TRUE(WideToMultiByte(CodePageUTF8, wide, bytes));
  EXPECT_EQ(bytes, UTF16ToUTF8(wide));
  ASSERT_TRUE(WideToMultiByte(50220, wide, bytes));
  // Going by the escapes in the 50220 cases above, each 'a' and CJK pair costs one byte, two
  // three-byte escapes and two bytes of character, nine bytes per two units, about 90000 bytes in
  // all.
  EXPECT_GT(bytes.size(), wide.size() * 4);
  std::u16string back;
  ASSERT_TRUE(MultiByteToWide(50220, bytes, back));
  EXPECT_EQ(back, wide);

  std::string sjis;
  // 100000 bytes of two-byte characters must decode to 50000 units.
  for (int i = 0; i < 50000; ++i) sjis += "\x93\xFA";
  ASSERT_TRUE(MultiByteToWide(932, sjis, back));
  EXPECT_EQ(back, std::u16string(50000, u'\u65E5'));
}

TEST(CodePages, UTF8AndUTF16ConvertWithReplacement) {
  struct Case {
    std::string Utf8;
    std::u16string Wide;
  };
  const Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                    // overlong form
      {"\xE2\x82", u"\uFFFD"},                          // cut off: one replacement
      {"\xE2\x82" "A", u"\uFFFD" "A"},                  // the offending byte is read again
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\x80", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(UTF8ToUTF16(c.Utf8), c.Wide);
  }
  EXPECT_EQ(UTF16ToUTF8(u"a\U0001F600\u00E9"), "a\xF0\x9F\x98\x80\xC3\xA9");
  // Unpaired surrogates on either side become the UTF-8 form of U+FFFD instead of being dropped.
  EXPECT_EQ(UTF16ToUTF8(u"\xD800" "b\xDC00"), "\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(CodePages, LocaleDefaultAnsiCodePages) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {0x0409, 1252}, {0x0407, 1252}, {0x0411, 932},  {0x0804, 936},  {0x1004, 936},  {0x0404, 950},
      {0x0C04, 950},  {0x0412, 949},  {0x0405, 1250}, {0x0415, 1250}, {0x041A, 1250}, {0x081A, 1250},
      {0x0C1A, 1251}, {0x0419, 1251}, {0x0408, 1253}, {0x041F, 1254}, {0x042C, 1254}, {0x082C, 1251},
      {0x040D, 1255}, {0x0401, 1256}, {0x0425, 1257}, {0x042A, 1258}, {0x041E, 874},  {0x0439, 0},
      {0x0000, 0},
  };
  // GetLocaleAnsiCodePage must return 0 for 0x0439 and for identifier 0 rather than a fallback
  // code page.
  for (const auto& [lcid, cp] : cases) EXPECT_EQ(GetLocaleAnsiCodePage(lcid), cp) << std::hex << lcid;
}

}  // namespace
