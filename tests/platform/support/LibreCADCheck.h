#pragma once
// Drawings opened in LibreCAD on a virtual display through
// tools/librecad_open.sh: whether LibreCAD reads each file whole, with a
// screenshot of each beside the test's other output.

#include <string>
#include <vector>

namespace qd::test {

struct TLibreCADResult {
  // False when LibreCAD or a display tool is missing (the test skips).
  bool Ran = false;
  // The script's line for each file that LibreCAD did not read whole
  // ("FAIL <file>: <why>"); empty when every file passed.
  std::vector<std::string> Failures;
  // Every line the script printed, for the test's message.
  std::string Output;
};

// Opens each of Files in LibreCAD, one program start per file, all on one
// virtual display; the screenshots go to OutFolder as
// <file name without extension>_librecad.png.
TLibreCADResult OpenInLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder);

}  // namespace qd::test
