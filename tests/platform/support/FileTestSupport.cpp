/*
 * Gives the tests one temporary folder for each process, made on first use through a
 * function-local static, along with folder listing, file reading, and shell commands run with
 * their output captured. RunInChild forks, runs a step in the child and sends its result string
 * back over a pipe, mapping a thrown exception to its class and message. RunWithFileSizeLimit and
 * RunWithCpuLimit wrap RunInChild and set their rlimit inside the child before the caller's step
 * runs, so the limit never applies to the test program.
 */
#include "platform/support/FileTestSupport.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace qd::test {

namespace {
struct TProcessFolder {
  TProcessFolder() : Owner(::getpid()) {
    std::string Template = (std::filesystem::temp_directory_path() / "qd_test_XXXXXX").string();
    if (::mkdtemp(Template.data()) == nullptr)
      throw std::runtime_error("cannot make a test folder in " + std::filesystem::temp_directory_path().string() +
                               ": " + std::strerror(errno));
    Dir = Template;
    if (const char* Log = std::getenv("QD_TEST_FOLDER_LOG"); Log != nullptr && Log[0] != '\0')
      std::ofstream(Log, std::ios::app) << Dir.string() << '\n';
  }
  ~TProcessFolder() {
    // A forked child inherits this static object, and if it runs exit handlers it leaves the
    // folder to the process that made it.
    if (::getpid() != Owner) return;
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }
  pid_t Owner;
  std::filesystem::path Dir;
};
}  // namespace

const std::filesystem::path& ProcessTempFolder() {
  // The folder is made on the first call and removed by the destructor when the process exits
  // normally.
  static const TProcessFolder Folder;
  return Folder.Dir;
}

std::set<std::string> FolderEntries(const std::string& Folder) {
  std::set<std::string> Names;
  if (DIR* D = ::opendir(Folder.c_str())) {
    while (dirent* E = ::readdir(D))
      if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0) Names.insert(E->d_name);
    ::closedir(D);
  }
  return Names;
}

std::string ReadFile(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

TToolResult RunTool(const std::string& Command) {
  TToolResult R;
  // The braces and newline keep a command that ends in a comment inside the group, and 2>&1 merges
  // standard error into the output.
  FILE* P = ::popen(("{ " + Command + "\n} 2>&1").c_str(), "r");
  if (P == nullptr) return R;
  char Buf[4096];
  std::size_t N;
  while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0) R.Output.append(Buf, N);
  const int Raw = ::pclose(P);
  // A command ended by a signal gives -1, the same as a popen failure, which keeps the default
  // Status.
  R.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  return R;
}

std::string ShellQuoted(const std::string& S) {
  std::string R = "'";
  // Each ' becomes '\'' (close the quote, add an escaped quote, reopen): "it's" becomes 'it'\''s'.
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

std::string RunInChild(const std::function<std::string()>& Step) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return "pipe failed";
  const pid_t Pid = ::fork();
  if (Pid < 0) {
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    return "fork failed";
  }
  if (Pid == 0) {
    ::close(Pipe[0]);
    std::string Result;
    try {
      Result = Step();
    } catch (const EFCreateError& X) {
      Result = std::string("EFCreateError: ") + X.what();
    } catch (const EWriteError& X) {
      Result = std::string("EWriteError: ") + X.what();
    } catch (const EStreamError& X) {
      Result = std::string("EStreamError: ") + X.what();
    } catch (const Exception& X) {
      Result = std::string("Exception: ") + X.what();
    } catch (const std::exception& X) {
      Result = std::string("std::exception: ") + X.what();
    }
    // Loops because write may send only part of the text. A failed write exits with 3, which the
    // parent reports as "child failed".
    const char* P = Result.data();
    std::size_t Left = Result.size();
    while (Left > 0) {
      const ssize_t N = ::write(Pipe[1], P, Left);
      if (N <= 0) ::_exit(3);
      P += N;
      Left -= static_cast<std::size_t>(N);
    }
    // No exit handlers: the child's copy of the test program's state is
    // not torn down a second time.
    ::_exit(0);
  }
  ::close(Pipe[1]);
  std::string Result;
  char Buf[512];
  ssize_t N;
  while ((N = ::read(Pipe[0], Buf, sizeof Buf)) > 0) Result.append(Buf, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  // An exception of no caught type ends the child through std::terminate, so it too gives "child
  // failed"; any text already read is dropped.
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "child failed";
  return Result;
}

std::string RunWithFileSizeLimit(uint64_t FileSizeLimit, const std::function<std::string()>& Step) {
  return RunInChild([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit L{};
    if (::getrlimit(RLIMIT_FSIZE, &L) != 0) return "getrlimit failed";
    L.rlim_cur = static_cast<rlim_t>(FileSizeLimit);
    // The soft limit cannot exceed the hard limit, so it is clamped to that.
    if (L.rlim_max != RLIM_INFINITY && L.rlim_cur > L.rlim_max) L.rlim_cur = L.rlim_max;
    if (::setrlimit(RLIMIT_FSIZE, &L) != 0) return "setrlimit failed";
    return Step();
  });
}

std::string RunWithCpuLimit(unsigned Seconds, const std::function<std::string()>& Step) {
  return RunInChild([&]() -> std::string {
    // SIGXCPU at the soft limit, SIGKILL a second later.
    rlimit L{};
    if (::getrlimit(RLIMIT_CPU, &L) != 0) return "getrlimit failed";
    L.rlim_cur = static_cast<rlim_t>(Seconds);
    // The hard limit is set one second above the soft limit, which is always allowed because it is
    // a lowering. For Seconds = 5 with no hard limit, the soft limit is 5 and the hard limit 6.
    if (L.rlim_max == RLIM_INFINITY || L.rlim_max > L.rlim_cur + 1) L.rlim_max = L.rlim_cur + 1;
    // When the hard limit was already below Seconds, the soft limit is clamped to it.
    if (L.rlim_cur > L.rlim_max) L.rlim_cur = L.rlim_max;
    if (::setrlimit(RLIMIT_CPU, &L) != 0) return "setrlimit failed";
    return Step();
  });
}

}  // namespace qd::test
