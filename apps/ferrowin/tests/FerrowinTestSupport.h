#pragma once
// Helpers of Ferrowin's tests: saving an exporter to text, the group reader
// every written file goes through, and running checks we did not write
// (ezdxf under the system's python3, LibreCAD, pdftoppm).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/PythonTestSupport.h"
#include "Pyxmore.h"

namespace qd::test {

// The whole DXF text of a save.
std::string SaveText(TqdPyxmore& E);
// The file's lines (CR LF removed).
std::vector<std::string> SplitLines(const std::string& Text);
// Pairs of (code, value).
using TGroups = std::vector<std::pair<int, std::string>>;

// Reads the text as group pairs and checks what every file must hold:
// whole pairs of an integer code and a value, "EOF" last, handles (code 5
// and 105) unique and below $HANDSEED, no "nan" or "inf" among the values
// of real codes.  Adds a GoogleTest failure per problem; returns the pairs.
TGroups ReadGroups(const std::string& Text);

// The folder for files people look at, made when missing.
std::string OutputDir();

}  // namespace qd::test
