// The DWG test drawings (see DwgTestFiles.h).

#include "dwg/support/DwgTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace qd::test {

// QD_TESTDATA_DIR comes from the build. A Name of "" gives the folder itself with a trailing
// slash, which DWGTestDrawings takes as its root.
std::string DWGTestPath(const std::string& Name) { return std::string(QD_TESTDATA_DIR) + "/dwg/" + Name; }

std::vector<uint8_t> ReadDWGTestFile(const std::string& Name) { return ReadTestBytes(DWGTestPath(Name)); }

std::vector<uint8_t> ReadTestBytes(const std::string& Path) {
  // Opened at its end so that tellg gives the size. When the open fails, the check fails, Size is
  // 0 and an empty vector comes back.
  std::ifstream F(Path, std::ios::binary | std::ios::ate);
  EXPECT_TRUE(F.good()) << Path;
  // Read whole: a byte-by-byte copy takes the sanitizer build seconds
  // over the test drawings.
  const std::streamoff Size = F.good() ? std::streamoff(F.tellg()) : 0;
  std::vector<uint8_t> Bytes(Size > 0 ? std::size_t(Size) : 0);
  F.seekg(0);
  F.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size()));
  // A short read counts as a test failure, but the vector still keeps its full size.
  EXPECT_EQ(F.gcount(), std::streamsize(Bytes.size())) << Path;
  return Bytes;
}

std::vector<std::string> DWGTestDrawings() {
  std::vector<std::string> R;
  const std::filesystem::path Root = DWGTestPath("");
  if (!std::filesystem::is_directory(Root)) return R;
  // Names are relative to the folder and use forward slashes, so they match the names
  // IsUnreadTestDrawing compares against.
  for (const auto& F : std::filesystem::recursive_directory_iterator(Root))
    if (F.is_regular_file() && F.path().extension() == ".dwg")
      R.push_back(std::filesystem::relative(F.path(), Root).generic_string());
  std::sort(R.begin(), R.end());
  return R;
}

bool IsUnreadTestDrawing(const std::string& Name) {
  return Name == "r1.4/entities.dwg" || Name == "sample_2018.dwg";
}

}  // namespace qd::test
