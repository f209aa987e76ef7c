/*
 * Implements the path helpers declared in Paths.h on top of POSIX directory calls and
 * std::filesystem. Name splitting rests on NameStart, which finds the last separator or the drive
 * colon; the extract and change routines cut the string around that index. FindFileCaseInsensitive
 * splits a name into components and walks them one directory at a time through MatchEntry, which
 * tries the exact spelling before it scans the directory. ResolveReferencedFile builds the drawing
 * search order on top of that walk and passes any hit through CanonicalFilePath.
 */
#include "platform/Paths.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace qd {

namespace {

constexpr size_t npos = std::string_view::npos;

// Only an ASCII letter followed by ':' at the start counts, as in "C:" or "c:foo"; the rest of the
// string is not examined.
bool HasDrive(std::string_view Path) noexcept {
  return Path.size() >= 2 && Path[1] == ':' &&
         ((Path[0] >= 'A' && Path[0] <= 'Z') || (Path[0] >= 'a' && Path[0] <= 'z'));
}

// Index of the last separator, or of the drive colon when the name has no
// separator after it; npos when there is neither.
size_t NameStart(std::string_view Path) noexcept {
  // The scan runs from the end, so the last separator wins: "a\b/c.txt" gives 3.
  for (size_t i = Path.size(); i > 0; --i)
    if (IsPathDelimiter(Path[i - 1])) return i - 1;
  // The drive colon counts only when there is no separator at all: "C:x.shx" gives 1, so the name
  // starts at index 2.
  return HasDrive(Path) ? 1 : npos;
}

// Only A to Z are folded; every other byte compares as it is.
char LowerASCII(char C) noexcept { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameTextASCII(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerASCII(A[i]) != LowerASCII(B[i])) return false;
  return true;
}

bool IsKind(const std::string& Path, bool Directory) {
  return Directory ? DirectoryExists(Path) : FileExists(Path);
}

// The entry of Dir named Name without regard to ASCII case, of the wanted
// kind; "" when there is none.
std::string MatchEntry(const std::string& Dir, std::string_view Name, bool Directory) {
  // Trying the exact spelling first saves a directory scan and lets the exact name win over case
  // variants.
  std::string exact = JoinPath(Dir, Name);
  if (IsKind(exact, Directory)) return exact;
  std::vector<std::string> candidates;
  // A directory that cannot be opened leaves no candidates, so the lookup returns "" without an
  // error.
  if (DIR* d = opendir(Dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string_view entry(e->d_name);
      if (entry != "." && entry != ".." && SameTextASCII(entry, Name)) candidates.emplace_back(entry);
    }
    closedir(d);
  }
  // Sorting by byte order makes the choice among case variants the same whatever order readdir
  // returns: with "Foo" and "foo" both present, "Foo" is tried first.
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& c : candidates) {
    std::string path = JoinPath(Dir, c);
    // An entry of the wrong kind is passed over, so a file "fonts" does not hide a directory
    // "FONTS".
    if (IsKind(path, Directory)) return path;
  }
  return {};
}

}  // namespace

std::string ToNativeSeparators(std::string_view Path) {
  std::string s(Path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool IsAbsolutePath(std::string_view Path) noexcept {
  // A drive counts as absolute even without a separator after it ("C:x").
  return (!Path.empty() && IsPathDelimiter(Path[0])) || HasDrive(Path);
}

std::string ExtractFilePath(std::string_view FileName) {
  size_t p = NameStart(FileName);
  // The separator itself is kept: "dir/a.txt" gives "dir/", and "C:a.txt" gives "C:".
  return p == npos ? std::string() : std::string(FileName.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view FileName) {
  size_t p = NameStart(FileName);
  if (p == npos) return {};
  std::string_view dir = FileName.substr(0, p + 1);
  // A lone root survives the trimming, so "/a" gives "/" rather than "", while "a//b" gives "a".
  return ExcludeTrailingPathDelimiter(dir);
}

std::string ExtractFileName(std::string_view FileName) {
  size_t p = NameStart(FileName);
  return std::string(p == npos ? FileName : FileName.substr(p + 1));
}

std::string ExtractFileExt(std::string_view FileName) {
  size_t start = NameStart(FileName);
  // A dot before the start of the name belongs to a folder: "v1.2/readme" has no extension, while
  // ".bashrc" is all extension.
  start = start == npos ? 0 : start + 1;
  size_t dot = FileName.rfind('.');
  if (dot == npos || dot < start) return {};
  return std::string(FileName.substr(dot));
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  size_t start = NameStart(FileName);
  start = start == npos ? 0 : start + 1;
  size_t dot = FileName.rfind('.');
  // Without an extension, Extension is simply appended: "a.b/c" with ".dwg" gives "a.b/c.dwg".
  std::string_view stem = (dot == npos || dot < start) ? FileName : FileName.substr(0, dot);
  std::string s(stem);
  s += Extension;
  return s;
}

std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string s(Path);
  // Either separator counts as already present, so "dir\" is left as it is and gets no "/".
  if (!s.empty() && !IsPathDelimiter(s.back())) s += PathDelim;
  return s;
}

std::string ExcludeTrailingPathDelimiter(std::string_view Path) {
  while (Path.size() > 1 && IsPathDelimiter(Path.back())) Path.remove_suffix(1);
  return std::string(Path);
}

std::string JoinPath(std::string_view Folder, std::string_view Name) {
  // With no folder, Name keeps its leading separators, so an absolute Name stays absolute.
  if (Folder.empty()) return ToNativeSeparators(Name);
  std::string s = ToNativeSeparators(Folder);
  if (Name.empty()) return s;
  while (!Name.empty() && IsPathDelimiter(Name.front())) Name.remove_prefix(1);
  // s cannot be empty here because Folder was not, and any "\" in it is already "/", so only the
  // "/" test is needed.
  if (s.back() != PathDelim) s += PathDelim;
  s += ToNativeSeparators(Name);
  return s;
}

bool FileExists(const std::string& Path) {
  struct stat st;
  // stat follows links, so a link to a regular file counts; an empty path is refused before the
  // call.
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderHasFileWithExt(const std::string& Folder, std::string_view Extension) {
  std::string ext;
  // The caller may leave out the dot: "ttf" and ".ttf" both match "FONT.TTF".
  if (!Extension.empty() && Extension.front() != '.') ext = ".";
  ext += Extension;
  DIR* d = opendir(Folder.empty() ? "." : Folder.c_str());
  if (!d) return false;
  bool found = false;
  while (!found) {
    dirent* e = readdir(d);
    if (!e) break;
    std::string_view name(e->d_name);
    // The name must be longer than the extension, so an entry named just ".ttf" does not count;
    // each hit is still checked to be a regular file, and the loop stops at the first one.
    if (name.size() > ext.size() && SameTextASCII(name.substr(name.size() - ext.size()), ext))
      found = FileExists(JoinPath(Folder.empty() ? "." : Folder, name));
  }
  closedir(d);
  return found;
}

std::string FindFileCaseInsensitive(std::string_view Folder, std::string_view Name, uint32_t Flags) {
  // A NUL byte would cut the name short at the system call: such names
  // are never found.
  if (Name.empty() || Name.find('\0') != npos || Folder.find('\0') != npos) return {};
  std::string cur;
  if (IsAbsolutePath(Name)) {
    // A drive-letter name is refused even with PathAllowAbsolute; any other absolute name is
    // walked from "/".
    if (!(Flags & PathAllowAbsolute) || HasDrive(Name)) return {};
    cur = "/";
  } else {
    cur = Folder.empty() ? std::string(".") : std::string(Folder);
  }

  std::vector<std::string_view> parts;
  size_t i = 0;
  // Splits on either separator; empty parts (from "a//b") and "." are dropped, and ".." is kept
  // only when PathAllowParent is set.
  while (i < Name.size()) {
    size_t j = i;
    while (j < Name.size() && !IsPathDelimiter(Name[j])) ++j;
    std::string_view part = Name.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (part == ".." && !(Flags & PathAllowParent)) return {};
      parts.push_back(part);
    }
    i = j + 1;
  }
  // A name made only of separators and "." leaves nothing to look up.
  if (parts.empty()) return {};

  const bool wantDirectory = (Flags & PathFindDirectory) != 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    bool last = k + 1 == parts.size();
    // Every component before the last must be a directory; only the last may be a file, unless
    // PathFindDirectory asks for a folder.
    bool directory = !last || wantDirectory;
    if (parts[k] == "..") {
      // ".." is appended literally rather than matched, then checked to exist as the wanted kind;
      // the path is not normalized.
      cur = JoinPath(cur, "..");
      if (!IsKind(cur, directory)) return {};
      continue;
    }
    // cur becomes the entry's spelling on disk, so the returned path carries the case actually
    // found.
    cur = MatchEntry(cur, parts[k], directory);
    if (cur.empty()) return {};
  }
  return cur;
}

// ---------------------------------------------------------------- files named inside drawings

bool IsNetworkPath(std::string_view Path) noexcept {
  // Any mix of the two separators counts, so "\/host" is a network name too.
  return Path.size() >= 2 && IsPathDelimiter(Path[0]) && IsPathDelimiter(Path[1]);
}

namespace {

// Name (relative, folders allowed to climb) inside Folder ("" the current
// folder); with no extension on Name each of Extensions is tried after it.
std::string FindInFolder(std::string_view Folder, std::string_view Name, uint32_t Flags,
                         const std::vector<std::string>* Extensions) {
  if (std::string Found = FindFileCaseInsensitive(Folder, Name, Flags); !Found.empty()) return Found;
  // Extensions are tried only when the plain name was not found and has none of its own: "plan"
  // goes on to "plan.dwg", while "plan.v2" stops here.
  if (Extensions == nullptr || !ExtractFileExt(Name).empty()) return {};
  for (const std::string& Ext : *Extensions) {
    const std::string WithExt = std::string(Name) + Ext;
    if (std::string Found = FindFileCaseInsensitive(Folder, WithExt, Flags); !Found.empty()) return Found;
  }
  return {};
}

// Path as written, then with each of Extensions when it has none.
std::string FindAsWritten(const std::string& Path, const std::vector<std::string>& Extensions) {
  // An absolute name is checked exactly as written, with no case folding.
  if (FileExists(Path)) return Path;
  if (!ExtractFileExt(Path).empty()) return {};
  for (const std::string& Ext : Extensions)
    if (FileExists(Path + Ext)) return Path + Ext;
  return {};
}

}  // namespace

std::string ResolveReferencedFile(std::string_view Stored, const TReferencedFileSearch& Search) {
  // NUL bytes and network names in Stored, or a network host folder, end the search before any
  // file system call.
  if (Stored.empty() || Stored.find('\0') != npos || IsNetworkPath(Stored)) return {};
  if (IsNetworkPath(Search.HostFolder)) return {};
  const std::string Native = ToNativeSeparators(Stored);
  std::string Found;
  if (IsAbsolutePath(Stored)) {
    // A drive name is not tried as written; it reaches only the bare-name search below.
    if (!HasDrive(Stored)) Found = FindAsWritten(Native, Search.DefaultExtensions);
  } else {
    // Only this relative lookup may climb with ".."; the bare-name lookups below pass no flags.
    Found = FindInFolder(Search.HostFolder, Native, PathAllowParent, &Search.DefaultExtensions);
  }
  const std::string Bare = ExtractFileName(Stored);
  if (Found.empty() && !Bare.empty() && Bare != "." && Bare != "..") {
    // A stored name without folder was looked for there already.
    if (IsAbsolutePath(Stored) || Bare != Native) Found = FindInFolder(Search.HostFolder, Bare, 0, &Search.DefaultExtensions);
    for (std::size_t I = 0; Found.empty() && I < Search.SearchFolders.size(); ++I) {
      const std::string& Folder = Search.SearchFolders[I];
      // An empty entry would mean the current folder, which a drawing read
      // from a file does not search.
      if (Folder.empty() || IsNetworkPath(Folder)) continue;
      // Search folders get no default extensions: "plan" there matches only a file named "plan".
      Found = FindInFolder(Folder, Bare, 0, nullptr);
    }
  }
  return Found.empty() ? std::string() : CanonicalFilePath(Found);
}

std::string CanonicalFilePath(std::string_view Path) {
  if (Path.empty()) return {};
  std::error_code Ec;
  const std::filesystem::path P{std::string(Path)};
  // weakly_canonical resolves links along the part of the path that exists; if it fails, the path
  // is only made absolute and lexically normal, and as a last resort it is returned with "/"
  // separators.
  std::filesystem::path R = std::filesystem::weakly_canonical(P, Ec);
  if (Ec) {
    Ec.clear();
    R = std::filesystem::absolute(P, Ec).lexically_normal();
    if (Ec) return ToNativeSeparators(Path);
  }
  return R.string();
}

}  // namespace qd
