#include "foundation/qdUnicode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <iconv.h>

using namespace qd;

namespace {

TEST(qdUnicode, CodePageNamesForTheDXFHeader) {
  const std::pair<int32_t, const char*> cases[] = {
      {1252, "ANSI_1252"},  {1250, "ANSI_1250"}, {1258, "ANSI_1258"}, {1259, "ANSI_1259"},
      {874, "ANSI_874"},    {932, "ANSI_932"},   {437, "DOS437"},     {850, "DOS850"},
      {855, "DOS855"},      {866, "DOS866"},     {869, "DOS869"},     {936, "GB2312"},
      {949, "KSC5601"},     {950, "BIG5"},       {1200, "UTF-16"},    {1361, "JOHAB"},
      {10000, "MAC-ROMAN"}, {20127, "ASCII"},    {28592, "iso8859-2"}, {28597, "iso8859-7"},
      {50220, "iso2022-jp"}, {50225, "ISO2022-KR"}, {720, "dos720"},  {862, "dos862"},
      {20866, "koi8-r"},    {65001, "UTF-8"},    {65000, "UNICODE-1-1-UTF-7"}, {51932, "x-euc-jp"},
      {52936, "HZ-GB-2312"}, {28591, ""},        {28598, ""},         {28599, ""},
      {20105, ""},          {12345, ""},         {0, ""},
  };
  for (const auto& [cp, name] : cases) EXPECT_EQ(GetCodePageName(cp), name) << cp;
}

TEST(qdUnicode, FiveCodePagesLoseTheirEntriesToEarlierAliases) {
  const TCodePageIdTable& t = CodePageTable();
  // The primary names of these were already aliases of 1252, 1252, 1252,
  // 1255 and 1254, so their registration stopped at once.
  const std::pair<int32_t, const char*> lost[] = {
      {20105, "us-ascii"}, {20127, "ascii"}, {28591, "iso-8859-1"}, {28598, "iso-8859-8"}, {28599, "iso-8859-9"}};
  for (const auto& [cp, name] : lost) {
    SCOPED_TRACE(cp);
    EXPECT_EQ(t.GetName(cp), "");
    EXPECT_TRUE(t.IsKnown(name));
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(t.IsKnown(upper));
  }
  EXPECT_EQ(t.GetAliases().at("latin1"), 1252);
  EXPECT_EQ(t.GetAliases().at("ISO-8859-8"), 1255);
  EXPECT_EQ(t.GetAliases().at("latin5"), 1254);
  EXPECT_EQ(t.GetAliases().count("l1"), 0u);  // an alias of 28591, never registered
  EXPECT_EQ(t.GetName(1252), "Windows-1252");
  EXPECT_EQ(t.GetName(437), "IBM437");
  EXPECT_EQ(t.GetName(65001), "UTF-8");
  TCodePageIdTable fresh;
  fresh.FillTable();
  EXPECT_EQ(fresh.GetNames().size(), 35u);  // 40 rows of the table minus the five
}

TEST(qdUnicode, AddCodePageSkipsKnownNamesAndAliases) {
  TCodePageIdTable t;
  EXPECT_FALSE(t.AddCodePage(1, "First", {"one", "uno", "ONE"}));  // the result is always false
  EXPECT_FALSE(t.AddCodePage(2, "FIRST", {"two"}));                // known primary: nothing added
  EXPECT_FALSE(t.AddCodePage(3, "Third", {"Uno", "tres", "first"}));
  EXPECT_FALSE(t.AddCodePage(4, "", {"four"}));

  EXPECT_EQ(t.GetNames().size(), 2u);
  EXPECT_EQ(t.GetAliases().size(), 3u);  // one, uno, tres
  EXPECT_EQ(t.GetAliases().at("UNO"), 1);
  EXPECT_EQ(t.GetAliases().at("tres"), 3);
  EXPECT_FALSE(t.IsKnown("two"));
  EXPECT_FALSE(t.IsKnown("four"));
  EXPECT_TRUE(t.IsKnown("fIrSt"));
  EXPECT_EQ(t.GetName(1), "First");
  EXPECT_EQ(t.GetName(2), "");

  // Several primary names for one number: the first in case-insensitive
  // order ("alpha" before "Beta", unlike a byte order).
  t.AddCodePage(9, "Beta", {});
  t.AddCodePage(9, "alpha", {});
  EXPECT_EQ(t.GetName(9), "alpha");
}

TEST(qdUnicode, NameRewritingRules) {
  // Names that the filled table never yields, added to the process-wide
  // table under numbers nobody uses, so every branch of the rewriting runs.
  TCodePageIdTable& t = CodePageTable();
  t.AddCodePage(77001, "windows_77001", {});
  t.AddCodePage(77002, "WINDOWS77002", {});
  t.AddCodePage(77003, "iso8859x", {});
  t.AddCodePage(77004, "Dos_77", {});
  t.AddCodePage(77005, "iso", {});
  EXPECT_EQ(GetCodePageName(77001), "ANSI_77001");
  EXPECT_EQ(GetCodePageName(77002), "ANSI77002");
  EXPECT_EQ(GetCodePageName(77003), "iso8859x");
  EXPECT_EQ(GetCodePageName(77004), "Dos77");
  EXPECT_EQ(GetCodePageName(77005), "iso");
}

// The character of one byte in a code page according to iconv; 0 when the
// code page leaves the byte undefined.
char16_t IconvChar(iconv_t cd, unsigned char Byte) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in = static_cast<char>(Byte);
  unsigned char out[8] = {};
  char* ip = &in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return 0;
  EXPECT_EQ(sizeof out - ol, 2u) << "byte " << int(Byte) << " gives more than one character";
  return static_cast<char16_t>(out[0] | (out[1] << 8));
}

TEST(qdUnicode, EveryBuiltInTableMatchesIconv) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  for (int32_t cp : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257}) {
    SCOPED_TRACE(cp);
    iconv_t cd = iconv_open("UTF-16LE", ("CP" + std::to_string(cp)).c_str());
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::u16string expected(256, u'\0');
    for (int b = 0; b < 256; ++b) expected[b] = IconvChar(cd, static_cast<unsigned char>(b));
    iconv_close(cd);
    EXPECT_EQ(CodePageToWideString(cp, all), expected);
    const char16_t* table = GetCodePageCharTable(cp);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::u16string(table, 256), expected);
  }
}

TEST(qdUnicode, CodePageToWideStringCases) {
  struct Case {
    int32_t CodePage;
    std::string Bytes;
    std::u16string Wide;
  };
  const Case cases[] = {
      {1252, "\x80", u"\u20AC"},
      {1252, "\x81", std::u16string(1, u'\0')},  // undefined byte: the character 0
      {1252, "a\x81z", std::u16string(u"a\0z", 3)},
      {1251, "\xC0", u"\u0410"},
      {1253, "\xC1", u"\u0391"},
      {1255, "\xE0", u"\u05D0"},
      {1256, "\xC7", u"\u0627"},
      {874, "\xA1", u"\u0E01"},
      {1252, "", u""},
      {1258, "abc", u""},  // no built-in table
      {0, "abc", u""},
      {65001, "abc", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    EXPECT_EQ(CodePageToWideString(c.CodePage, c.Bytes), c.Wide);
  }
  EXPECT_EQ(GetCodePageCharTable(1258), nullptr);
}

}  // namespace
