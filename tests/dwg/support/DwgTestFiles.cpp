// The DWG test drawings (see DwgTestFiles.h).

#include "dwg/support/DwgTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qd::test {

std::string DWGTestPath(const std::string& Name) { return std::string(QD_TESTDATA_DIR) + "/dwg/" + Name; }

std::vector<uint8_t> ReadDWGTestFile(const std::string& Name) {
  std::ifstream F(DWGTestPath(Name), std::ios::binary);
  EXPECT_TRUE(F.good()) << Name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), {});
}

}  // namespace qd::test
