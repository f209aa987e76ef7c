#include "platform/support/FileTestSupport.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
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

TToolResult RunTool(const std::string& Command) {
  TToolResult R;
  FILE* P = ::popen(("{ " + Command + "\n} 2>&1").c_str(), "r");
  if (P == nullptr) return R;
  char Buf[4096];
  std::size_t N;
  while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0) R.Output.append(Buf, N);
  const int Raw = ::pclose(P);
  R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return R;
}

std::string ShellQuoted(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

}  // namespace qd::test
