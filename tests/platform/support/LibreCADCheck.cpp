#include "platform/support/LibreCADCheck.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace qd::test {

namespace {

std::string Quoted(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

}  // namespace

TLibreCADResult OpenInLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder) {
  TLibreCADResult R;
  std::string Command = "bash " + Quoted(std::string(QD_SOURCE_DIR) + "/tools/librecad_open.sh") + " " + Quoted(OutFolder);
  for (const std::string& F : Files) Command += " " + Quoted(F);
  Command += " 2>&1";
  std::FILE* P = popen(Command.c_str(), "r");
  if (P == nullptr) return R;
  char Buf[4096];
  while (std::fgets(Buf, sizeof Buf, P) != nullptr) R.Output += Buf;
  const int Status = pclose(P);
  // Exit code 77: a tool is missing.
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 77) return R;
  R.Ran = true;
  std::istringstream Lines(R.Output);
  std::string Line;
  std::size_t Reported = 0;
  while (std::getline(Lines, Line)) {
    if (Line.rfind("FAIL ", 0) == 0) R.Failures.push_back(Line);
    if (Line.rfind("FAIL ", 0) == 0 || Line.rfind("OK ", 0) == 0) ++Reported;
  }
  // A file the script gave no line for (it broke off) fails too.
  if (Reported < Files.size()) R.Failures.push_back("the script reported " + std::to_string(Reported) + " of " +
                                                    std::to_string(Files.size()) + " files");
  return R;
}

}  // namespace qd::test
