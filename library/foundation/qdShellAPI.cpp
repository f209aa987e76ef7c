/*
 * Maps folder numbers to folder paths and to the names the per-user folder settings use.
 * GetSpecialFolderPath turns any failure or exception of the platform lookup into false, and on
 * success appends the path delimiter.
 */
#include "foundation/qdShellAPI.h"

namespace qd {

bool GetSpecialFolderPath(int32_t FolderId, std::string& Path) {
  // Path is cleared first, so every false return leaves it empty.
  Path.clear();
  std::string found;
  try {
    if (!GetSystemSpecialFolder(FolderId, found)) found.clear();
  } catch (...) {
    // Any failure of the lookup (memory, file system) means "not found".
    found.clear();
  }
  if (found.empty()) return false;
  Path = IncludeTrailingPathDelimiter(found);
  return true;
}

std::string GetShellFolderValueName(int32_t FolderId) {
  switch (FolderId) {
    case 0: case 16: return "Desktop";
    case 2: return "Programs";
    case 4: case 27: return "PrintHood";
    case 5: return "Personal";
    case 6: return "Favorites";
    case 7: return "Startup";
    case 8: return "Recent";
    case 9: return "SendTo";
    case 11: return "Start Menu";
    case 19: return "NetHood";
    case 20: return "Fonts";
    case 21: return "Templates";
    case 26: return "AppData";
    case 32: return "Cache";
    case 33: return "Cookies";
    case 34: return "History";
    default: return "Desktop";
  }
}

}  // namespace qd
