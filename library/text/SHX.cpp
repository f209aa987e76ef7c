// The SHX font registry (first version: search folders and default font).

#include "text/SHX.h"

#include <filesystem>
#include <system_error>

namespace qd {

QD_CLASS_INFO(TqdSHXFontList, TObject)

namespace {

// Only spaces and tabs are trimmed; other white space stays part of the folder name.
std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

bool IsFolder(const std::string& Path) {
  std::error_code Ec;
  // The error_code overloads make a missing or unreadable path give false instead of throwing.
  return std::filesystem::is_directory(std::filesystem::path(Path), Ec);
}

bool IsFile(const std::string& Path) {
  std::error_code Ec;
  return std::filesystem::is_regular_file(std::filesystem::path(Path), Ec);
}

}  // namespace

TqdSHXFontList::TqdSHXFontList(std::string_view SearchPath, std::string_view DefaultFont)
    : DefaultFontName(DefaultFont), SearchPaths(std::make_unique<TStringList>()) {
  std::size_t Start = 0;
  // The test uses <= so that the part after the last ';' is handled as well. For example, "a;;b;"
  // yields "a", "", "b" and "", and the empty parts are dropped at the next check.
  while (Start <= SearchPath.size()) {
    std::size_t End = SearchPath.find(';', Start);
    if (End == std::string_view::npos) End = SearchPath.size();
    std::string Folder(TrimBlanks(SearchPath.substr(Start, End - Start)));
    if (!Folder.empty() && IsFolder(Folder)) {
      if (Folder.back() != '/' && Folder.back() != '\\') Folder += '/';
      SearchPaths->Add(Folder);
    }
    Start = End + 1;
  }
  if (!DefaultFontName.empty()) {
    // Folders are tried in search order and the first that holds the file wins. An empty name
    // leaves DefaultFontPath empty.
    for (int32_t I = 0; I < SearchPaths->GetCount(); ++I) {
      std::string Candidate = SearchPaths->Get(I) + DefaultFontName;
      if (IsFile(Candidate)) {
        DefaultFontPath = std::move(Candidate);
        break;
      }
    }
  }
}

TqdSHXFontList::~TqdSHXFontList() = default;

}  // namespace qd
