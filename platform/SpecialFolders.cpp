/*
 * Answers special-folder requests. GetSystemSpecialFolder maps a folder number to one of four
 * sources: a font-folder search, an XDG user folder, an XDG base folder or HOME. It reports the
 * result only when it exists as a directory. XDG user folders come from user-dirs.dirs under the
 * config base folder, whose quoted values are parsed with backslash escapes and $HOME expansion,
 * and fall back to fixed names under HOME. Font folders are tried in order by a bounded recursive
 * walk looking for a regular file with a ".ttf" extension in any letter case. The environment is
 * read again on every call; nothing is cached.
 */
#include "platform/SpecialFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Paths.h"

namespace qd {

namespace {

// An unset variable and one set to the empty string both give "", so callers treat them alike.
std::string EnvPath(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

std::string Home() { return EnvPath("HOME"); }

// CR is stripped too, as getline leaves it at the end of lines from files written with CR LF.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t' || S.front() == '\r')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r')) S.remove_suffix(1);
  return S;
}

// The value of one user-dirs.dirs line: a quoted "$HOME/..." or absolute
// path.  "" for any other form.
std::string ParseUserDirValue(std::string_view V, const std::string& HomeDir) {
  V = Trim(V);
  if (V.size() < 2 || V.front() != '"') return {};
  std::string s;
  bool closed = false;
  for (size_t i = 1; i < V.size(); ++i) {
    char c = V[i];
    // A backslash takes the next character literally, so \" adds a quote instead of closing the
    // value.
    if (c == '\\' && i + 1 < V.size()) {
      s += V[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      s += c;
    }
  }
  // Text after the closing quote is ignored; a value whose quote never closes gives "".
  if (!closed) return {};
  // Matches "$HOME" alone or "$HOME/..." but not "$HOMEDIR"; e.g. "$HOME/Work/" with HOME /home/u
  // gives /home/u/Work.
  if (s.rfind("$HOME", 0) == 0 && (s.size() == 5 || s[5] == '/')) {
    if (HomeDir.empty()) return {};
    return ExcludeTrailingPathDelimiter(HomeDir + s.substr(5));
  }
  // Relative paths and other variables give "", so the caller keeps an earlier entry or falls back
  // to the default.
  return (!s.empty() && s.front() == '/') ? s : std::string();
}

// An unknown key gives "", so GetXDGUserDir has no fallback for it.
std::string DefaultUserDir(std::string_view Key) {
  static constexpr std::pair<std::string_view, std::string_view> defaults[] = {
      {"DESKTOP", "Desktop"}, {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
      {"MUSIC", "Music"},     {"PICTURES", "Pictures"},   {"PUBLICSHARE", "Public"},
      {"TEMPLATES", "Templates"}, {"VIDEOS", "Videos"},
  };
  for (const auto& [k, v] : defaults)
    if (k == Key) return std::string(v);
  return {};
}

bool IsTrueTypeName(const std::filesystem::path& P) {
  std::string ext = P.extension().string();
  // extension() includes the dot, so only four-character extensions such as ".TtF" reach the ASCII
  // lowercasing.
  if (ext.size() != 4) return false;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".ttf";
}

bool TreeHoldsTrueType(const std::string& Dir) {
  namespace fs = std::filesystem;
  constexpr int MaxDepth = 6;
  constexpr int MaxEntries = 200000;  // bounds the time spent on a huge tree
  std::error_code ec;
  fs::recursive_directory_iterator it(Dir, fs::directory_options::skip_permission_denied, ec);
  int seen = 0;
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Every entry counts, folders included, so a ".ttf" lying after the 200000th entry is not
    // found.
    if (++seen > MaxEntries) return false;
    // Entries at depth 6 (seven levels below Dir, counting from 0) are still examined but not
    // entered.
    if (it.depth() >= MaxDepth) it.disable_recursion_pending();
    std::error_code fec;
    // The name test runs first, so the file-type query is made only for ".ttf" names; a failed
    // query counts as not a regular file.
    if (IsTrueTypeName(it->path()) && it->is_regular_file(fec)) return true;
  }
  return false;
}

}  // namespace

std::string XDGBaseDir(const char* Variable, std::string_view Default) {
  std::string v = EnvPath(Variable);
  // A relative value is ignored, e.g. XDG_CACHE_HOME=cache with HOME /home/u gives /home/u/.cache.
  if (!v.empty() && v.front() == '/') return v;
  std::string home = Home();
  return home.empty() ? std::string() : JoinPath(home, Default);
}

std::string AbsoluteXDGBaseDir(const char* Variable, std::string_view Default) {
  std::string Dir = XDGBaseDir(Variable, Default);
  return !Dir.empty() && Dir.front() == '/' ? Dir : std::string();
}

std::string GetXDGUserDir(std::string_view Key) {
  std::string home = Home();
  std::string result;
  std::string config = XDGBaseDir("XDG_CONFIG_HOME", ".config");
  std::string file = config.empty() ? std::string() : JoinPath(config, "user-dirs.dirs");
  std::error_code ec;
  // The file is a few lines; anything far larger is not read.
  if (!file.empty() && FileExists(file) && std::filesystem::file_size(file, ec) <= 65536 && !ec) {
    std::ifstream f(file);
    // The key must match exactly, including its case; a line with spaces around "=" does not
    // match.
    std::string prefix = "XDG_" + std::string(Key) + "_DIR=";
    std::string line;
    while (f && std::getline(f, line)) {
      std::string_view l = Trim(line);
      if (l.rfind(prefix, 0) != 0) continue;
      std::string v = ParseUserDirValue(l.substr(prefix.size()), home);
      if (!v.empty()) result = v;  // the last valid entry wins, as in a shell
    }
  }
  // The default applies only when no line gave a valid value.
  if (result.empty() && !home.empty()) {
    std::string def = DefaultUserDir(Key);
    if (!def.empty()) result = JoinPath(home, def);
  }
  return result;
}

std::string FindTrueTypeFolder(const std::vector<std::string>& Dirs) {
  // Dirs is tried in order, so the first folder holding a ".ttf" wins even when a later one also
  // has some.
  for (const std::string& d : Dirs)
    if (DirectoryExists(d) && TreeHoldsTrueType(d)) return ExcludeTrailingPathDelimiter(d);
  return {};
}

bool GetSystemSpecialFolder(int32_t FolderId, std::string& Path) {
  // Cleared first, so Path is empty on every false return.
  Path.clear();
  std::string p;
  switch (FolderId) {
    case CSIDL_FONTS: p = FindTrueTypeFolder(GetFontConfigDirs()); break;
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: p = GetXDGUserDir("DESKTOP"); break;
    case CSIDL_PERSONAL: p = GetXDGUserDir("DOCUMENTS"); break;
    case CSIDL_MYMUSIC: p = GetXDGUserDir("MUSIC"); break;
    case CSIDL_MYVIDEO: p = GetXDGUserDir("VIDEOS"); break;
    case CSIDL_MYPICTURES: p = GetXDGUserDir("PICTURES"); break;
    case CSIDL_TEMPLATES: p = GetXDGUserDir("TEMPLATES"); break;
    case CSIDL_APPDATA: p = XDGBaseDir("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_LOCAL_APPDATA: p = XDGBaseDir("XDG_DATA_HOME", ".local/share"); break;
    case CSIDL_INTERNET_CACHE: p = XDGBaseDir("XDG_CACHE_HOME", ".cache"); break;
    case CSIDL_PROFILE: p = Home(); break;
    default: return false;
  }
  // Existence is checked only here; the helpers return paths whether or not they exist.
  if (p.empty() || !DirectoryExists(p)) return false;
  Path = ExcludeTrailingPathDelimiter(p);
  return true;
}

}  // namespace qd
