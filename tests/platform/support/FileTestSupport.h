#pragma once
// File helpers of the tests that write files: what a folder holds and what
// a file holds.

#include <set>
#include <string>

namespace qd::test {

// The names in Folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> FolderEntries(const std::string& Folder);

// The bytes of the file; empty when it cannot be read.
std::string ReadFile(const std::string& Name);

}  // namespace qd::test
