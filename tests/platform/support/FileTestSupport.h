#pragma once
// File helpers of the tests that write files: what a folder holds and what
// a file holds; and the programs we did not write that the tests run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace qd::test {

// A folder of this test process's own under the temporary folder, made on
// the first call under a name no other process gets (mkdtemp: processes of
// other PID namespaces may share the temporary folder and the process id)
// and removed with everything in it when the process ends; a child the
// process forked leaves it.  When QD_TEST_FOLDER_LOG names a file, the
// folder's path is added to it as a line when the folder is made (so that
// a test can find the folder of a process it started).
const std::filesystem::path& ProcessTempFolder();

// The names in Folder, without "." and ".."; empty when it cannot be read.
std::set<std::string> FolderEntries(const std::string& Folder);

// The bytes of the file; empty when it cannot be read.
std::string ReadFile(const std::string& Name);

struct TToolResult {
  int Status = -1;     // exit code; -1 when the command could not run
  std::string Output;  // standard output and standard error together
};

// Runs Command through /bin/sh.
TToolResult RunTool(const std::string& Command);

// S as one word of a /bin/sh command line, whatever it holds.
std::string ShellQuoted(const std::string& S);

// Runs Step in a child process (forked: limits, rights and user the step
// sets never reach the test program) and returns what Step returned, or
// "<class>: <message>" of what it raised (EFCreateError, EWriteError,
// EStreamError, another Exception or std::exception), or "child failed"
// when the child did not end normally.
std::string RunInChild(const std::function<std::string()>& Step);

// RunInChild with the child's files limited to FileSizeLimit bytes and
// SIGXFSZ ignored, so that a write past the limit fails with EFBIG as on a
// full disk.
std::string RunWithFileSizeLimit(uint64_t FileSizeLimit, const std::function<std::string()>& Step);

// RunInChild with the child's processor time limited to Seconds: a step
// that never ends is stopped there ("child failed") instead of holding the
// test program.  Processor time, not the clock: a busy machine does not
// stop a step that works.
std::string RunWithCpuLimit(unsigned Seconds, const std::function<std::string()>& Step);

}  // namespace qd::test
