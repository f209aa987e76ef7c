/*
 * Gives the tests one reading of saved DXF text. SaveText streams an exporter into memory and
 * returns its bytes, SplitLines cuts them at each CR LF, and ReadGroups pairs the lines into
 * (code, value) groups while adding a GoogleTest failure for each broken rule. ReadGroups keeps
 * going after a failure, so a caller still gets every pair it could read. OutputDir names a folder
 * under the build's test output and makes it when it is missing.
 */
#include "FerrowinTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace qd::test {

std::string SaveText(TqdPyxmore& E) {
  TMemoryStream S;
  E.SaveToStream(S);
  return std::string(S.Bytes().begin(), S.Bytes().end());
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Pos = 0;
  // Only CR LF ends a line, and a trailing CR LF gives no empty last line: "  0\r\nEOF\r\n" gives
  // {"  0", "EOF"}.
  while (Pos < Text.size()) {
    size_t End = Text.find("\r\n", Pos);
    if (End == std::string::npos) {
      Lines.push_back(Text.substr(Pos));
      break;
    }
    Lines.push_back(Text.substr(Pos, End - Pos));
    Pos = End + 2;
  }
  return Lines;
}

TGroups ReadGroups(const std::string& Text) {
  TGroups Groups;
  const std::vector<std::string> Lines = SplitLines(Text);
  EXPECT_EQ(Lines.size() % 2, 0u) << "the file does not hold whole pairs";
  EXPECT_EQ(Text.substr(Text.size() >= 2 ? Text.size() - 2 : 0), "\r\n") << "the last line has no line end";
  for (size_t i = 0; i + 1 < Lines.size(); i += 2) {
    const std::string& C = Lines[i];
    char* End = nullptr;
    // strtol skips leading blanks, so right-aligned codes such as "  0" pass, while trailing text
    // or an empty line fails; the pair is kept either way.
    const long Code = std::strtol(C.c_str(), &End, 10);
    EXPECT_TRUE(!C.empty() && End != C.c_str() && *End == '\0') << "line " << i + 1 << " is no group code: \"" << C << "\"";
    Groups.emplace_back(static_cast<int>(Code), Lines[i + 1]);
  }
  if (Groups.empty()) return Groups;
  EXPECT_EQ(Groups.back(), std::make_pair(0, std::string("EOF")));
  long Seed = -1;
  for (size_t i = 0; i + 1 < Groups.size(); ++i)
    if (Groups[i] == std::make_pair(9, std::string("$HANDSEED"))) Seed = std::strtol(Groups[i + 1].second.c_str(), nullptr, 16);
  EXPECT_GT(Seed, 0) << "no $HANDSEED";
  std::set<long> Handles;
  for (size_t g = 0; g < Groups.size(); ++g) {
    const auto& [Code, Value] = Groups[g];
    // The value after $HANDSEED is itself written with code 5, so it is left out of the handle
    // checks.
    const bool SeedValue = g > 0 && Groups[g - 1] == std::make_pair(9, std::string("$HANDSEED"));
    // These are the codes whose values are read as reals, such as 40 or 1020 but not 70 or 62.
    const bool Real = (Code >= 10 && Code <= 59) || (Code >= 110 && Code <= 149) || (Code >= 210 && Code <= 239) ||
                      (Code >= 1010 && Code <= 1059);
    if (Real) {
      std::string Low;
      for (char Ch : Value) Low += static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
      EXPECT_EQ(Low.find("nan"), std::string::npos) << "code " << Code << ": " << Value;
      EXPECT_EQ(Low.find("inf"), std::string::npos) << "code " << Code << ": " << Value;
      char* End = nullptr;
      std::strtod(Value.c_str(), &End);
      EXPECT_TRUE(End != Value.c_str() && *End == '\0') << "code " << Code << " holds no number: \"" << Value << "\"";
    }
    if ((Code == 5 || Code == 105) && !SeedValue) {
      const long H = std::strtol(Value.c_str(), nullptr, 16);
      EXPECT_TRUE(Handles.insert(H).second) << "handle " << Value << " is used twice";
      EXPECT_LT(H, Seed) << "handle " << Value << " is not below $HANDSEED";
    }
  }
  return Groups;
}

std::string OutputDir() {
  const std::string Dir = std::string(QD_TEST_OUTPUT_DIR) + "/ferrowin";
  std::filesystem::create_directories(Dir);
  return Dir;
}

}  // namespace qd::test
