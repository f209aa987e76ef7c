#include "export/Larkspan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "export/SimpleExport.h"
#include "foundation/qdConsts.h"

namespace qd {

QD_CLASS_INFO(TqdLarkspan, TInterfacedPersistent)
QD_CLASS_INFO(TqdSimpleExport, TqdLarkspan)
QD_CLASS_INFO_CREATABLE(TqdExportAdapter, TqdGDIAdapter)

namespace {

// ---------------------------------------------------------------- message formatting

std::string NumberText(const TqdFormatArg& Arg) {
  char Buf[64];
  if (const auto* I = std::get_if<int64_t>(&Arg)) {
    auto R = std::to_chars(Buf, Buf + sizeof Buf, *I);
    return std::string(Buf, R.ptr);
  }
  auto R = std::to_chars(Buf, Buf + sizeof Buf, std::get<double>(Arg));
  return std::string(Buf, R.ptr);
}

}  // namespace

std::string FormatMessage(const std::string& Fmt, std::initializer_list<TqdFormatArg> Args) {
  std::string Out;
  const TqdFormatArg* Next = Args.begin();
  std::size_t I = 0;
  while (I < Fmt.size()) {
    char C = Fmt[I];
    if (C != '%') {
      Out += C;
      ++I;
      continue;
    }
    std::size_t Start = I++;
    if (I < Fmt.size() && Fmt[I] == '%') {
      Out += '%';
      ++I;
      continue;
    }
    // flags, width, precision (digits only: no '*')
    while (I < Fmt.size() && std::strchr("-+ 0#", Fmt[I]) != nullptr) ++I;
    while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') ++I;
    if (I < Fmt.size() && Fmt[I] == '.') {
      ++I;
      while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') ++I;
    }
    if (I >= Fmt.size()) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    char Conv = Fmt[I++];
    if (I - Start > 24) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    if (Next == Args.end()) throw EConvertError("No argument for format \"" + Fmt + "\"");
    const TqdFormatArg& Arg = *Next++;
    std::string Spec = Fmt.substr(Start, I - Start);
    char Buf[512];
    int N = -1;
    switch (Conv) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const auto* V = std::get_if<int64_t>(&Arg);
        if (!V) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
        Spec.insert(Spec.size() - 1, "ll");
        if (Conv == 'd')
          N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), static_cast<long long>(*V));
        else
          N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), static_cast<unsigned long long>(*V));
        break;
      }
      case 'e':
      case 'f':
      case 'g': {
        double V;
        if (const auto* D = std::get_if<double>(&Arg))
          V = *D;
        else if (const auto* L = std::get_if<int64_t>(&Arg))
          V = static_cast<double>(*L);
        else
          throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
        N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), V);
        // Reals are written with "." whatever the C locale says.
        for (int K = 0; K < N && K < static_cast<int>(sizeof Buf); ++K)
          if (Buf[K] == ',') Buf[K] = '.';
        break;
      }
      case 's': {
        std::string S = std::holds_alternative<std::string>(Arg) ? std::get<std::string>(Arg) : NumberText(Arg);
        Out += S;
        continue;
      }
      default:
        throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    }
    if (N < 0) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    Out.append(Buf, static_cast<std::size_t>(std::min<int>(N, sizeof Buf - 1)));
  }
  return Out;
}

// ---------------------------------------------------------------- TqdLarkspan

TqdLarkspan::TqdLarkspan(TqdCADImage* Image) { (void)Image; }

void TqdLarkspan::ApplyParams(const TqdExportParams& Params) { (void)Params; }

void TqdLarkspan::LoadFromStream(TStream& Stream) { (void)Stream; }

void TqdLarkspan::BeforeExport(TStream& Stream) { (void)Stream; }

TqdDXFConverter* TqdLarkspan::GetConverter() const { return nullptr; }

const TqdExceptionClass& TqdLarkspan::GetExceptionClass() const { return ExceptionClassOf<Exception>("Exception"); }

void TqdLarkspan::SaveToStream(TStream& Stream) {
  BeforeExport(Stream);
  try {
    SaveToStreamCustom(Stream);
  } catch (...) {
    // The finishing step runs on the way out; a failure of its own must not
    // replace the body's exception, which travels on unchanged.
    try {
      AfterExport(Stream);
    } catch (...) {
    }
    throw;
  }
  AfterExport(Stream);
}

void TqdLarkspan::AfterExport(TStream& Stream) {
  TqdLogParam Param{};
  Param.Kind = 2;
  Param.Source = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(GetConverter()));
  Param.Value = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Stream)));
  BroadcastLogMessage(Param);
}

void TqdLarkspan::DoProgress(TProgressStage Stage, uint8_t Percent) {
  if (OnProgress) OnProgress(this, Stage, Percent, false, TRect{0, 0, 0, 0}, std::string());
}

void TqdLarkspan::RaiseIf(bool Condition, const std::string& Msg) const {
  if (Condition) GetExceptionClass().Raise(Msg);
}

void TqdLarkspan::RaiseIfFmt(bool Condition, const std::string& Fmt,
                             std::initializer_list<TqdFormatArg> Args) const {
  if (Condition) GetExceptionClass().Raise(FormatMessage(Fmt, Args));
}

// ---------------------------------------------------------------- saving to a file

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

void TqdLarkspan::SaveToFile(const std::string& FileName) {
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
    SaveToStream(Stream);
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

// ---------------------------------------------------------------- TqdExportAdapter

void TqdExportAdapter::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Count == 0 || Exporter == nullptr) return;
  Exporter->SetFillColor(Exporter->GetFillColor());
  Exporter->DrawPolyPolygon(Points, Counts, Count);
}

void TqdExportAdapter::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Count == 0 || Exporter == nullptr) return;
  Exporter->DrawPolyPolyline(Points, Counts, Count);
}

void TqdExportAdapter::SetPolyFillMode(TPolyFillMode Mode) { (void)Mode; }

}  // namespace qd
