#pragma once
// Tests of process-wide state (the font layer reads its configuration and
// its saved index once per process) run their steps in fresh processes of
// the test program: QD_IN_FRESH_PROCESS runs a block that returns an exit
// code in a new process (a GoogleTest death test of the "threadsafe" style,
// which starts the program again and runs the test from its beginning up
// to that block) and expects it to end with 0; the block reports what went
// wrong on standard error.
//
// Because such a process runs the test again from its start, what a test
// does before each block must give the same result when done again; the
// test's scratch folder (TSharedScratch) is made by the test's own process
// and named to the fresh processes through the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qd::test {

#define QD_IN_FRESH_PROCESS(...)                                                            \
  do {                                                                                      \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                         \
    EXPECT_EXIT(std::exit([&]() -> int __VA_ARGS__()), ::testing::ExitedWithCode(0), ".*"); \
  } while (0)

// A folder under the temporary folder for the running test and the fresh
// processes it starts: the first process makes it empty and names it in the
// environment, the fresh ones find it there; the first removes it at the end.
class TSharedScratch {
public:
  TSharedScratch();
  ~TSharedScratch();
  TSharedScratch(const TSharedScratch&) = delete;
  TSharedScratch& operator=(const TSharedScratch&) = delete;

  const std::string& Root() const noexcept { return RootPath; }
  // Rel inside the folder.
  std::string Path(const std::string& Rel) const { return RootPath + "/" + Rel; }

private:
  std::string RootPath;
  bool Owner = false;
};

// True when fontconfig has been loaded into this process.
bool FontconfigLoaded();

// Writes the file (its folders made) holding Bytes, unless it holds them
// already (so doing it again in a fresh process changes no time stamp).
void WriteBytes(const std::string& Path, const std::string& Bytes);

}  // namespace qd::test
