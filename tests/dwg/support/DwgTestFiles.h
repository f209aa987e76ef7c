#pragma once
// The DWG test drawings: their paths and their bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace qd::test {

// The path of Name below the test data's dwg folder.
std::string DWGTestPath(const std::string& Name);
// The bytes of that file; empty (and a test failure) when it cannot be read.
std::vector<uint8_t> ReadDWGTestFile(const std::string& Name);
// The bytes of the file at Path, the same way.
std::vector<uint8_t> ReadTestBytes(const std::string& Path);
// Every drawing of the dwg folder, by its path below it, in order (empty
// when the folder is not there).
std::vector<std::string> DWGTestDrawings();
// The drawings of releases our reader does not read (older than R2.0 and
// newer than 2013).
bool IsUnreadTestDrawing(const std::string& Name);

}  // namespace qd::test
