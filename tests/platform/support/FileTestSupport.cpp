#include "platform/support/FileTestSupport.h"

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace qd::test {

std::set<std::string> FolderEntries(const std::string& Folder) {
  std::set<std::string> Names;
  if (DIR* D = ::opendir(Folder.c_str())) {
    while (dirent* E = ::readdir(D))
      if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) Names.insert(E->d_name);
    ::closedir(D);
  }
  return Names;
}

std::string ReadFile(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

}  // namespace qd::test
