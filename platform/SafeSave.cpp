#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qd {

namespace {

std::string SystemText(int Code) { return std::strerror(Code); }

// The process's file-creation mask: read and put back at once.
mode_t CreationMask() {
  mode_t Mask = ::umask(022);
  ::umask(Mask);
  return Mask;
}

std::string FollowLink(const std::string& FileName) {
  struct stat St {};
  if (::lstat(FileName.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    if (char* Real = ::realpath(FileName.c_str(), nullptr)) {
      std::string R(Real);
      std::free(Real);
      return R;
    }
  }
  return FileName;
}

// Closes and removes the new file unless it became the target.
struct TNewFile {
  int Fd = -1;
  bool Renamed = false;
  std::string Name;
  ~TNewFile() {
    if (Fd >= 0) ::close(Fd);
    if (!Renamed && !Name.empty()) ::unlink(Name.c_str());
  }
};

}  // namespace

void SaveBytesReplacing(const std::string& FileName, const void* Data, size_t Size) {
  const std::string Target = FollowLink(FileName);
  const std::string::size_type Slash = Target.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string(".") : Target.substr(0, Slash + 1);
  const std::string Base = Slash == std::string::npos ? Target : Target.substr(Slash + 1);
  const std::string Failed = "Cannot write file \"" + FileName + "\". ";
  if (Base.empty()) throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemText(EISDIR));

  std::string Pattern = Folder + (Folder.back() == '/' ? "" : "/") + "." + Base + ".XXXXXX";
  std::vector<char> NameBuf(Pattern.begin(), Pattern.end());
  NameBuf.push_back('\0');
  TNewFile New;
  New.Fd = ::mkostemp(NameBuf.data(), O_CLOEXEC);
  if (New.Fd < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemText(errno));
  New.Name = NameBuf.data();

  struct stat Old {};
  const mode_t Mode = ::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode) ? (Old.st_mode & 07777)
                                                                                   : (0666 & ~CreationMask());
  if (::fchmod(New.Fd, Mode) != 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + SystemText(errno));

  const char* P = static_cast<const char*>(Data);
  size_t Left = Size;
  while (Left > 0) {
    const ssize_t R = ::write(New.Fd, P, Left);
    if (R < 0 && errno == EINTR) continue;
    if (R <= 0) throw EWriteError(Failed + SystemText(R < 0 ? errno : ENOSPC));
    P += R;
    Left -= static_cast<size_t>(R);
  }
  if (::fsync(New.Fd) != 0) throw EWriteError(Failed + SystemText(errno));
  const int Closing = New.Fd;
  New.Fd = -1;
  if (::close(Closing) != 0) throw EWriteError(Failed + SystemText(errno));
  if (::rename(New.Name.c_str(), Target.c_str()) != 0) throw EWriteError(Failed + SystemText(errno));
  New.Renamed = true;
  const int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    (void)::fsync(Dir);
    ::close(Dir);
  }
}

}  // namespace qd
