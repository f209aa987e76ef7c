// The DWG test drawings (see DwgTestFiles.h).

#include "dwg/support/DwgTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qd::test {

std::string DWGTestPath(const std::string& Name) { return std::string(QD_TESTDATA_DIR) + "/dwg/" + Name; }

std::vector<uint8_t> ReadDWGTestFile(const std::string& Name) {
  std::ifstream F(DWGTestPath(Name), std::ios::binary | std::ios::ate);
  EXPECT_TRUE(F.good()) << Name;
  // Read whole: a byte-by-byte copy takes the sanitizer build seconds
  // over the test drawings.
  const std::streamoff Size = F.good() ? std::streamoff(F.tellg()) : 0;
  std::vector<uint8_t> Bytes(Size > 0 ? std::size_t(Size) : 0);
  F.seekg(0);
  F.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Bytes.size()));
  EXPECT_EQ(F.gcount(), std::streamsize(Bytes.size())) << Name;
  return Bytes;
}

}  // namespace qd::test
