/*
 * Holds the code-page name table and the built-in single-byte conversions. FillTable feeds
 * AddCodePage, which refuses any name already known in either case-insensitive map, so the order
 * of registration decides which code page owns a shared name. CodePageTable builds the one table
 * lazily. GetCodePageName tries fixed names first and only then the table's GetName, reshaping its
 * result. GetCodePageCharTable pairs CharTableCodePages by index with the rows of
 * CodePageCharTables, and CodePageToWideString maps each byte through that row.
 */
#include "foundation/qdUnicode.h"

namespace qd {

// Defined in qdUnicode_tables.cpp, in the order of CharTableCodePages.
extern const char16_t CodePageCharTables[9][256];

namespace {

// Entry i here belongs to row i of CodePageCharTables, so both arrays, and the count 9 used with
// them, must change together.
constexpr int32_t CharTableCodePages[9] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257};

// Folds only 'A'..'Z'; bytes above 127 stay as they are, so the comparison does not depend on the
// locale.
char LowerASCII(char C) noexcept { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

std::string UpperASCII(std::string_view S) {
  std::string u(S);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// The first name of List, in its order, registered with Id.
std::string FirstNameOf(const TCodePageIdTable::TNameList& List, int32_t Id) {
  // Walks the map in its sorted, case-folded order rather than registration order, so among
  // several names of one Id the alphabetically first wins.
  for (const auto& [name, id] : List)
    if (id == Id) return name;
  return {};
}

}  // namespace

// Compares the common prefix byte by byte after folding; if it is equal, the shorter string sorts
// first. Names that differ only in ASCII case compare equal, so a map holds at most one of "ascii"
// and "ASCII".
bool TCaseInsensitiveLess::operator()(std::string_view A, std::string_view B) const noexcept {
  size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i) {
    auto a = static_cast<unsigned char>(LowerASCII(A[i]));
    auto b = static_cast<unsigned char>(LowerASCII(B[i]));
    if (a != b) return a < b;
  }
  return A.size() < B.size();
}

bool TCodePageIdTable::AddCodePage(int32_t Id, std::string_view Name, const std::vector<std::string_view>& AliasNames) {
  // A primary name that is already known rejects the whole call, so none of its aliases are
  // registered either.
  if (Name.empty() || IsKnown(Name)) return false;
  Names.emplace(std::string(Name), Id);
  for (std::string_view alias : AliasNames)
    if (!alias.empty() && !IsKnown(alias)) Aliases.emplace(std::string(alias), Id);
  return false;
}

bool TCodePageIdTable::IsKnown(std::string_view Name) const {
  return Names.find(Name) != Names.end() || Aliases.find(Name) != Aliases.end();
}

std::string TCodePageIdTable::GetName(int32_t Id) const {
  std::string name = FirstNameOf(Names, Id);
  return name.empty() ? FirstNameOf(Aliases, Id) : name;
}

// Order matters: because a known name is refused, a later entry whose primary name is already an
// alias registers nothing. For example, 28591's "iso-8859-1" is an alias of 1252 by then, so 28591
// gets no name and GetName(28591) returns "". The same holds for 20105, 20127, 28598 and 28599.
void TCodePageIdTable::FillTable() {
  AddCodePage(437, "IBM437", {"DOS-437", "437", "cp437", "csPC8", "CodePage437"});
  AddCodePage(720, "dos-720", {});
  AddCodePage(850, "ibm850", {"DOS-850"});
  AddCodePage(852, "ibm852", {"cp852", "DOS-852"});
  AddCodePage(861, "ibm861", {"DOS-861"});
  AddCodePage(862, "dos-862", {});
  AddCodePage(866, "cp866", {"ibm866", "DOS-866"});
  AddCodePage(869, "ibm869", {"DOS-869"});
  AddCodePage(874, "Windows-874", {"DOS-874", "iso-8859-11", "TIS-620"});
  AddCodePage(932, "shift_jis", {"x-sjis", "ms_Kanji", "csShiftJIS", "x-ms-cp932"});
  AddCodePage(936, "gb2312", {"GB_2312-80", "iso-ir-58", "chinese", "csISO58GB231280", "csGB2312"});
  AddCodePage(949, "ks_c_5601", {"ks_c_5601-1987", "korean", "csKSC56011987"});
  AddCodePage(950, "big5", {"csbig5", "x-x-big5"});
  AddCodePage(1250, "Windows-1250", {"x-cp1250"});
  AddCodePage(1251, "Windows-1251", {"x-cp1251"});
  AddCodePage(1252, "Windows-1252",
              {"ANSI_X3.4-1968", "ANSI_X3.4-1986", "ascii", "cp367", "cp819", "csASCII", "IBM367", "ibm819",
               "ISO_646.irv:1991", "iso_8859-1", "iso_8859-1:1987", "ISO646-US", "iso8859-1", "iso-8859-1",
               "iso-ir-100", "iso-ir-6", "latin1", "us", "us-ascii", "x-ansi"});
  AddCodePage(1253, "Windows-1253", {});
  AddCodePage(1254, "Windows-1254", {"ISO_8859-9", "ISO_8859-9:1989", "iso-8859-9", "iso-ir-148", "latin5"});
  AddCodePage(1255, "Windows-1255",
              {"iso-8859-8", "iso-8859-8i", "ISO-8859-8 Visual", "ISO_8859-8-I", "ISO_8859-8", "visual"});
  AddCodePage(1256, "Windows-1256", {"cp1256"});
  AddCodePage(1257, "Windows-1257", {});
  AddCodePage(1258, "Windows-1258", {});
  AddCodePage(1361, "Johab", {});
  AddCodePage(20105, "us-ascii", {"ascii"});
  AddCodePage(20127, "ascii",
              {"us-ascii", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "cp367", "csASCII", "IBM367", "ISO_646.irv:1991",
               "ISO646-US", "iso-ir-6us"});
  AddCodePage(20866, "koi8-r", {"csKOI8R"});
  AddCodePage(28591, "iso-8859-1",
              {"cp819", "csISOLatin1", "ibm819", "iso_8859-1", "iso_8859-1:1987", "iso8859-1", "iso-ir-100", "l1",
               "latin1"});
  AddCodePage(28592, "iso-8859-2",
              {"iso8859-2", "iso_8859-2", "latin2", "iso_8859-2:1987", "iso-ir-101", "l2", "csISOLatin2"});
  AddCodePage(28593, "iso-8859-3", {"csISOLatin3", "ISO_8859-3", "ISO_8859-3:1988", "iso-ir-109", "l3", "latin3"});
  AddCodePage(28594, "iso-8859-4", {"ISO_8859-4:1988", "iso-ir-110", "ISO_8859-4", "latin4", "l4", "csISOLatin4"});
  AddCodePage(28595, "iso-8859-5",
              {"ISO_8859-5:1988", "iso-ir-144", "ISO_8859-5", "cyrillic", "csISOLatinCyrillic", "csISOLatin5"});
  AddCodePage(28597, "iso-8859-7",
              {"ISO_8859-7:1987", "iso-ir-126", "ISO_8859-7", "ELOT_928", "ECMA-118", "greek", "greek8",
               "csISOLatinGreek"});
  AddCodePage(28598, "iso-8859-8",
              {"ISO_8859-8:1988", "iso-ir-138", "ISO_8859-8", "ISO-8859-8", "csISOLatinHebrew", "hebrew", "visual"});
  AddCodePage(28599, "iso-8859-9", {"ISO_8859-9:1989", "iso-ir-148", "ISO_8859-9", "latin5", "l5"});
  AddCodePage(50220, "iso-2022-jp", {"csISO2022JP"});
  AddCodePage(50225, "ISO-2022-KR", {"csISO2022KR"});
  AddCodePage(51932, "x-euc-jp", {"Extended_UNIX_Code_Packed_Format_for_Japanese", "csEUCPkdFmtJapanese", "x-euc"});
  AddCodePage(52936, "HZ-GB-2312", {});
  AddCodePage(65000, "UNICODE-1-1-UTF-7", {"csUnicode11UTF7", "utf-7"});
  AddCodePage(65001, "UTF-8", {"unicode-1-1-utf-8", "unicode-2-0-utf-8"});
}

TCodePageIdTable& CodePageTable() {
  // The lambda runs only on the first call; C++ initializes a function-local static once, even
  // with concurrent callers.
  static TCodePageIdTable table = [] {
    TCodePageIdTable t;
    t.FillTable();
    return t;
  }();
  return table;
}

std::string GetCodePageName(int32_t CodePage) {
  // The listed numbers get their fixed DXF form without touching the table; for example, 852 gives
  // "DOS852" and 1252 gives "ANSI_1252".
  switch (CodePage) {
    case 437: case 850: case 852: case 855: case 857: case 860:
    case 861: case 863: case 864: case 865: case 866: case 869:
      return "DOS" + std::to_string(CodePage);
    case 874: case 932:
    case 1250: case 1251: case 1252: case 1253: case 1254:
    case 1255: case 1256: case 1257: case 1258: case 1259:
      return "ANSI_" + std::to_string(CodePage);
    case 936: return "GB2312";
    case 949: return "KSC5601";
    case 950: return "BIG5";
    case 1200: return "UTF-16";
    case 1361: return "JOHAB";
    case 10000: return "MAC-ROMAN";
    case 20127: return "ASCII";
    default: break;
  }
  // For other numbers: 28592 has the table name "iso-8859-2". Its upper-case form starts with
  // "ISO" and n[3] is '-', so that character is dropped, giving "iso8859-2". The case of the table
  // name is kept.
  std::string n = CodePageTable().GetName(CodePage);
  std::string u = UpperASCII(n);
  bool separatorAt3 = n.size() > 3 && (n[3] == '-' || n[3] == '_');
  if ((u.rfind("ISO", 0) == 0 || u.rfind("DOS", 0) == 0) && separatorAt3) {
    n.erase(3, 1);
  } else if (u.rfind("WINDOWS", 0) == 0) {
    // 7 is the length of "WINDOWS". A following '-' or '_' becomes '_', so "Windows-X" turns into
    // "ANSI_X"; any other text is appended as it is.
    std::string rest = n.substr(7);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '_')) rest[0] = '_';
    n = "ANSI" + rest;
  }
  return n;
}

const char16_t* GetCodePageCharTable(int32_t CodePage) noexcept {
  for (int i = 0; i < 9; ++i)
    if (CharTableCodePages[i] == CodePage) return CodePageCharTables[i];
  return nullptr;
}

std::u16string CodePageToWideString(int32_t CodePage, std::string_view S) {
  const char16_t* table = GetCodePageCharTable(CodePage);
  // An unsupported code page and an empty S both give an empty result, so the result alone does
  // not tell them apart.
  if (!table) return {};
  std::u16string w(S.size(), u'\0');
  // The byte goes through unsigned char so that bytes 128..255 index the upper half of the table
  // and not a negative offset.
  for (size_t i = 0; i < S.size(); ++i) w[i] = table[static_cast<unsigned char>(S[i])];
  return w;
}

}  // namespace qd
