#include "platform/SafeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace qd {

namespace {

std::string ErrnoText(int Code) { return std::strerror(Code); }

// A buffered stream over a file descriptor that it does not own.  Writes
// that the system refuses raise EWriteError; Flush raises when the buffer
// cannot be written whole.
class TDescriptorStream : public TStream {
public:
  TDescriptorStream(int AFd, std::string AName) : Fd(AFd), Name(std::move(AName)) { Buffer.reserve(Capacity); }

  int64_t Read(void* Buf, int64_t Count) override {
    Flush();
    if (Count <= 0) return 0;
    int64_t Done = 0;
    while (Done < Count) {
      ssize_t R = ::read(Fd, static_cast<char*>(Buf) + Done, static_cast<size_t>(Count - Done));
      if (R < 0 && errno == EINTR) continue;
      if (R <= 0) break;
      Done += R;
    }
    return Done;
  }

  int64_t Write(const void* Buf, int64_t Count) override {
    if (Count <= 0) return 0;
    const char* P = static_cast<const char*>(Buf);
    if (Buffer.size() + static_cast<size_t>(Count) > Capacity) Flush();
    if (static_cast<size_t>(Count) >= Capacity) {
      WriteAll(P, static_cast<size_t>(Count));
    } else {
      Buffer.insert(Buffer.end(), P, P + Count);
    }
    return Count;
  }

  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    Flush();
    int Whence = Origin == TSeekOrigin::Beginning ? SEEK_SET : Origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t R = ::lseek(Fd, static_cast<off_t>(Offset), Whence);
    if (R < 0) throw EStreamError("Cannot seek in file \"" + Name + "\". " + ErrnoText(errno));
    return R;
  }

  void SetSize(int64_t NewSize) override {
    Flush();
    if (::ftruncate(Fd, static_cast<off_t>(NewSize)) != 0)
      throw EWriteError("Cannot write file \"" + Name + "\". " + ErrnoText(errno));
  }

  void Flush() {
    if (Buffer.empty()) return;
    // The buffer is emptied first: a refused write is reported once.
    std::vector<char> Pending;
    Pending.swap(Buffer);
    Buffer.reserve(Capacity);
    WriteAll(Pending.data(), Pending.size());
  }

private:
  void WriteAll(const char* P, size_t Count) {
    while (Count > 0) {
      ssize_t R = ::write(Fd, P, Count);
      if (R < 0 && errno == EINTR) continue;
      if (R <= 0) throw EWriteError("Cannot write file \"" + Name + "\". " + ErrnoText(R < 0 ? errno : ENOSPC));
      P += R;
      Count -= static_cast<size_t>(R);
    }
  }

  static constexpr size_t Capacity = 64 * 1024;
  int Fd;
  std::string Name;
  std::vector<char> Buffer;
};

// The process's file-creation mask, read without changing it where the
// system tells it.
mode_t CurrentUmask() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.rfind("Umask:", 0) == 0) {
      const char* P = Line.c_str() + 6;
      while (*P == ' ' || *P == '\t') ++P;
      return static_cast<mode_t>(std::strtoul(P, nullptr, 8) & 0777);
    }
  }
  mode_t Mask = ::umask(022);
  ::umask(Mask);
  return Mask;
}

// The file that a save replaces: a symbolic link is followed, so that the
// link stays and its target gets the new contents.
std::string ResolveTarget(const std::string& FileName) {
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

// Removes the temporary file unless the save was completed.
class TTempFileGuard {
public:
  explicit TTempFileGuard(std::string AName) : Name(std::move(AName)) {}
  ~TTempFileGuard() {
    if (Fd >= 0) ::close(Fd);
    if (!Kept) ::unlink(Name.c_str());
  }
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;
  int Fd = -1;
  bool Kept = false;
  std::string Name;
};

}  // namespace

void SaveReplacing(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  const std::string Target = ResolveTarget(FileName);
  std::string::size_type Slash = Target.rfind('/');
  std::string Folder = Slash == std::string::npos ? std::string(".") : Target.substr(0, Slash + 1);
  std::string Base = Slash == std::string::npos ? Target : Target.substr(Slash + 1);
  if (Base.empty()) throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(EISDIR));

  // The new file: created exclusively under a name nobody can predict, in
  // the target's folder so that the final rename stays on one file system.
  std::string Template = Folder + (Folder.back() == '/' ? "" : "/") + "." + Base + ".XXXXXX";
  std::vector<char> NameBuf(Template.begin(), Template.end());
  NameBuf.push_back('\0');
  int Fd = ::mkostemp(NameBuf.data(), O_CLOEXEC);
  if (Fd < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(errno));
  TTempFileGuard Temp(NameBuf.data());
  Temp.Fd = Fd;

  // Permission bits: those of the file being replaced, or what a newly
  // created file would get (not mkstemp's 0600).
  struct stat Old {};
  mode_t Mode;
  if (::stat(Target.c_str(), &Old) == 0 && S_ISREG(Old.st_mode)) {
    Mode = Old.st_mode & 07777;
    // Keep the owner where we may (a privileged process replacing another
    // user's file); an ordinary user cannot and need not.
    struct stat Mine {};
    if (::fstat(Fd, &Mine) == 0 && (Mine.st_uid != Old.st_uid || Mine.st_gid != Old.st_gid))
      (void)!::fchown(Fd, Old.st_uid, Old.st_gid);
  } else {
    Mode = 0666 & ~CurrentUmask();
  }
  if (::fchmod(Fd, Mode) != 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(errno));

  {
    TDescriptorStream Stream(Fd, FileName);
    Write(Stream);
    Stream.Flush();
  }
  if (::fsync(Fd) != 0) throw EWriteError("Cannot write file \"" + FileName + "\". " + ErrnoText(errno));
  int Closing = Temp.Fd;
  Temp.Fd = -1;
  if (::close(Closing) != 0) throw EWriteError("Cannot write file \"" + FileName + "\". " + ErrnoText(errno));
  if (::rename(Temp.Name.c_str(), Target.c_str()) != 0)
    throw EWriteError("Cannot write file \"" + FileName + "\". " + ErrnoText(errno));
  Temp.Kept = true;
  // The rename itself reaches the disk with the folder (best effort: some
  // file systems refuse to sync a folder).
  int Dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    (void)::fsync(Dir);
    ::close(Dir);
  }
}

void SaveBytesReplacing(const std::string& FileName, const void* Data, size_t Size) {
  SaveReplacing(FileName, [&](TStream& Stream) { Stream.WriteBuffer(Data, int64_t(Size)); });
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace qd
