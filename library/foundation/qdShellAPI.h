#pragma once
// The path of a user's special folder, asked for by its folder number (20
// is the fonts folder that the installed-font table searches for TrueType
// files).  The folders come from the platform layer (platform/
// SpecialFolders.h): fontconfig for the fonts, the XDG user folders for the
// rest.  That layer plays the part of both the shell and the per-user folder
// settings; there is no registry to fall back on, so there is no registry
// reader (ReadRegistryString) either.  DirectoryExists is the one of
// platform/Paths.h.

#include <cstdint>
#include <string>

#include "platform/Paths.h"           // DirectoryExists
#include "platform/SpecialFolders.h"  // the folder numbers (CSIDL_FONTS, ...)

namespace qd {

// The path of the folder, ending with "/"; false (and Path empty) when the
// folder has no counterpart here or does not exist.  Never raises.
bool GetSpecialFolderPath(int32_t FolderId, std::string& Path);

// The name under which the per-user folder settings of the original system
// list the folder: "Desktop" for 0 and 16, "Programs" for 2, "PrintHood" for
// 4 and 27, "Personal" for 5, "Favorites" for 6, "Startup" for 7, "Recent"
// for 8, "SendTo" for 9, "Start Menu" for 11, "NetHood" for 19, "Fonts" for
// 20, "Templates" for 21, "AppData" for 26, "Cache" for 32, "Cookies" for
// 33, "History" for 34, and "Desktop" for any other number.
std::string GetShellFolderValueName(int32_t FolderId);

}  // namespace qd
