/*
 * TSharedScratch gives a test and the fresh processes it starts one shared folder. The first
 * constructor, in the test's own process, makes the folder under ProcessTempFolder and puts its
 * path in QD_TEST_SHARED_SCRATCH; later constructors that find the variable set just use that
 * path, and only the owner unsets and removes it.
 */
#include "platform/support/FreshProcess.h"

#include "platform/support/FileTestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qd::test {

namespace {
constexpr const char* ScratchVariable = "QD_TEST_SHARED_SCRATCH";
}

TSharedScratch::TSharedScratch() {
  if (const char* V = std::getenv(ScratchVariable); V != nullptr && V[0] != '\0') {
    RootPath = V;  // a fresh process of the test
    return;
  }
  Owner = true;
  const std::string Name = std::string("shared_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  RootPath = (ProcessTempFolder() / Name).string();
  // Clears anything left behind by an earlier test of the same name.
  std::filesystem::remove_all(RootPath);
  std::filesystem::create_directories(RootPath);
  setenv(ScratchVariable, RootPath.c_str(), 1);
}

TSharedScratch::~TSharedScratch() {
  if (!Owner) return;
  unsetenv(ScratchVariable);
  std::error_code Ec;
  std::filesystem::remove_all(RootPath, Ec);
}

bool FontconfigLoaded() {
  // RTLD_NOLOAD returns a handle only when the library is already loaded, and dlclose drops the
  // reference this call took.
  void* H = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (H != nullptr) dlclose(H);
  return H != nullptr;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  // Returns early, keeping the file's modification time, when the file already holds exactly these
  // bytes; the exists check covers empty Bytes, because ReadFile also gives empty for a missing
  // file.
  if (ReadFile(Path) == Bytes && std::filesystem::exists(Path)) return;  // done already: keep its time
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace qd::test
