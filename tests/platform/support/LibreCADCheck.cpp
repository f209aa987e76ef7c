#include "platform/support/LibreCADCheck.h"

#include <sstream>

#include "platform/support/FileTestSupport.h"

namespace qd::test {

TLibreCADResult OpenInLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder) {
  TLibreCADResult R;
  std::string Command =
      "bash " + ShellQuoted(std::string(QD_SOURCE_DIR) + "/tools/librecad_open.sh") + " " + ShellQuoted(OutFolder);
  for (const std::string& F : Files) Command += " " + ShellQuoted(F);
  const TToolResult Run = RunTool(Command);
  R.Output = Run.Output;
  // Exit code 77: a tool is missing.
  if (Run.Status == 77) return R;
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
