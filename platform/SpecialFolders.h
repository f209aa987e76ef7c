#pragma once
// The user's special folders, asked for by the folder numbers of the system
// the drawings come from (0 desktop, 5 documents, 20 fonts, ...), answered
// from what this system has:
// - the fonts folder (20) is the first font folder configured in fontconfig
//   whose tree holds TrueType (".ttf") files, such as /usr/share/fonts;
// - the other folders are the XDG user folders: the entries of
//   $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when XDG_CONFIG_HOME is not
//   set) when the file has them, the XDG defaults ($HOME/Desktop, ...)
//   otherwise; application data, local application data and the cache are
//   XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME with their defaults.
// HOME is taken from the environment.  A folder is reported only when it
// exists as a directory; the path comes without a trailing separator.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

// Folder numbers understood here.
inline constexpr int32_t CSIDL_DESKTOP = 0;
inline constexpr int32_t CSIDL_PERSONAL = 5;
inline constexpr int32_t CSIDL_MYMUSIC = 13;
inline constexpr int32_t CSIDL_MYVIDEO = 14;
inline constexpr int32_t CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int32_t CSIDL_FONTS = 20;
inline constexpr int32_t CSIDL_TEMPLATES = 21;
inline constexpr int32_t CSIDL_APPDATA = 26;
inline constexpr int32_t CSIDL_LOCAL_APPDATA = 28;
inline constexpr int32_t CSIDL_INTERNET_CACHE = 32;
inline constexpr int32_t CSIDL_MYPICTURES = 39;
inline constexpr int32_t CSIDL_PROFILE = 40;

// The folder of FolderId; false (Path empty) when the id has no counterpart
// here, HOME is not set, or the folder does not exist.
bool GetSystemSpecialFolder(int32_t FolderId, std::string& Path);

// An XDG base folder: the variable (e.g. "XDG_CACHE_HOME") when it holds an
// absolute path, else HOME followed by Default (".cache"); "" without HOME.
std::string XDGBaseDir(const char* Variable, std::string_view Default);
// The same, "" unless the folder is absolute (a relative HOME would name a
// different folder whenever the current folder changes, as a load does).
std::string AbsoluteXDGBaseDir(const char* Variable, std::string_view Default);

// The XDG user folder named Key ("DESKTOP", "DOCUMENTS", "DOWNLOAD",
// "MUSIC", "PICTURES", "PUBLICSHARE", "TEMPLATES", "VIDEOS"): its entry in
// user-dirs.dirs or its default; "" without HOME.  Existence is not checked.
std::string GetXDGUserDir(std::string_view Key);

// The font folders configured in fontconfig, in its order, then the folders
// found below them; from the configuration the installed faces are read
// from (Fonts.cpp), or from the saved font index made from it (FontIndex.h),
// so asking does not read the configuration again.
std::vector<std::string> GetFontConfigDirs();

// The first folder of Dirs whose tree (a few levels deep, links to folders
// not followed) holds a ".ttf" file, "" when none does.
std::string FindTrueTypeFolder(const std::vector<std::string>& Dirs);

}  // namespace qd
