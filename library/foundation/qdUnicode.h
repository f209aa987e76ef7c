#pragma once
// Code-page names and built-in single-byte conversion tables.
//
// CodePageTable() is the process-wide table of code page numbers with their
// character-set names and aliases.  GetCodePageName gives the name a DXF
// file's code-page header variable carries ("ANSI_1252", "DOS437",
// "iso8859-2").  CodePageToWideString converts bytes of the Windows code
// pages 874 and 1250 to 1257 through tables built into the library, without
// asking the system.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

// Orders names by their bytes with ASCII letters folded to lower case.
struct TCaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view A, std::string_view B) const noexcept;
};

// Code page numbers with their primary character-set names and aliases.
// Names compare without regard to ASCII case; a name is known when either
// list holds it.
class TCodePageIdTable {
public:
  using TNameList = std::map<std::string, int32_t, TCaseInsensitiveLess>;

  TCodePageIdTable() = default;

  // Registers Name with Id unless Name is empty or already known; then each
  // alias, in order, unless it is known by then (an alias repeated within
  // the call or claimed by an earlier code page is skipped).  The result is
  // always false.
  bool AddCodePage(int32_t Id, std::string_view Name, const std::vector<std::string_view>& Aliases);
  bool IsKnown(std::string_view Name) const;
  // The first primary name (in sorted order) registered with Id, failing
  // that the first such alias; "" when there is none.
  std::string GetName(int32_t Id) const;
  // Registers the library's table of code pages, in its order.
  void FillTable();

  const TNameList& GetNames() const noexcept { return Names; }
  const TNameList& GetAliases() const noexcept { return Aliases; }

private:
  TNameList Names;
  TNameList Aliases;
};

// The process-wide table, filled on first use.
TCodePageIdTable& CodePageTable();

// The name of a code page as a DXF header carries it: "DOS" + number for
// the DOS code pages, "ANSI_" + number for 874, 932 and 1250 to 1259, fixed
// names for 936, 949, 950, 1200, 1361, 10000 and 20127, otherwise the table's
// name with the separator after "ISO" or "DOS" removed and "Windows-" turned
// into "ANSI_"; "" for a number without an entry.
std::string GetCodePageName(int32_t CodePage);

// S converted byte by byte through the built-in table of CodePage (874,
// 1250 to 1257); a byte the code page leaves undefined gives the character
// 0.  Empty for any other code page.
std::u16string CodePageToWideString(int32_t CodePage, std::string_view S);

// The built-in table of 256 UTF-16 characters of CodePage (874, 1250 to
// 1257), nullptr for any other code page.
const char16_t* GetCodePageCharTable(int32_t CodePage) noexcept;

}  // namespace qd
