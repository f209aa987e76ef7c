#pragma once
// Files for tests that look files up: a scratch folder of the test's own
// under the temporary folder, and a guard that makes another folder the
// current one for a while.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"
#include "platform/support/FileTestSupport.h"

namespace qd::test {

// A folder named after the running test (and the process), made empty at
// the start and removed with everything in it at the end.
class TScratchFolder {
public:
  explicit TScratchFolder(const std::string& Prefix) {
    Root = ProcessTempFolder() /
           (Prefix + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
  }
  ~TScratchFolder() {
    std::error_code Ec;
    std::filesystem::remove_all(Root, Ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The resolved absolute path of Rel inside the folder.
  std::string Path(const std::string& Rel) const { return CanonicalFilePath((Root / Rel).string()); }
  // The folder Rel, made with its parents.
  std::string Folder(const std::string& Rel) const {
    std::filesystem::create_directories(Root / Rel);
    return Path(Rel);
  }
  // The file Rel (its folders made) holding Bytes.
  std::string Write(const std::string& Rel, const std::vector<uint8_t>& Bytes) const {
    std::filesystem::create_directories((Root / Rel).parent_path());
    std::ofstream(Root / Rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return Path(Rel);
  }
  std::string Put(const std::string& Rel, const std::string& Text = "x") const {
    return Write(Rel, std::vector<uint8_t>(Text.begin(), Text.end()));
  }
  // The file Rel as a copy of From.
  std::string Copy(const std::string& From, const std::string& Rel) const {
    std::filesystem::create_directories((Root / Rel).parent_path());
    std::filesystem::copy_file(From, Root / Rel, std::filesystem::copy_options::overwrite_existing);
    return Path(Rel);
  }

  std::filesystem::path Root;
};

// The current folder is Folder while the guard lives.
class TCurrentFolder {
public:
  explicit TCurrentFolder(const std::filesystem::path& Folder) : Saved(std::filesystem::current_path()) {
    std::filesystem::current_path(Folder);
  }
  ~TCurrentFolder() {
    std::error_code Ec;
    std::filesystem::current_path(Saved, Ec);
  }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
  std::filesystem::path Saved;
};

}  // namespace qd::test
