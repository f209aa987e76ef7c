/*
 * Saves and reloads the font index as a framed cache file. Serialize writes the stamp (variables,
 * then stamped paths), the faces, the font folders and the matches into a TCacheWriter body, and
 * FrameCacheFile puts the kind, format, length and checksum in front of it. Parse reverses this
 * through UnframeCacheFile and a TCacheReader: it bounds each count by the bytes left, and any
 * failed read or leftover byte rejects the whole file. ReadCacheFile and WriteCacheFile move the
 * bytes to and from disk. StampPaths, StampHolds and StampHash record, check and hash what the
 * answers depend on.
 */
#include "platform/FontIndex.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/Paths.h"
#include "platform/SpecialFolders.h"

namespace qd {

namespace {

// The index file: "LKFONTIX", FontIndexFormat (FrameCacheFile); the body
// holds the variables, the stamped paths, the faces, the font folders and
// the matches (each with its default language), each section a count and
// its items.
constexpr char Magic[8] = {'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'};
// The header before the body is the 8 kind bytes, the 4-byte format, the 8-byte body length and
// the 8-byte checksum, 28 bytes in all.
constexpr size_t FrameSize = 8 + 4 + 8 + 8;

// The variables fontconfig reads.
constexpr const char* StampVariables[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                          "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_DATA_DIRS",      "XDG_CACHE_HOME"};

// Each byte is XORed into the hash, which is then multiplied by the prime modulo 2^64, so the
// result depends on the order of the bytes.
uint64_t Fnv1a(std::string_view S, uint64_t H = 0xcbf29ce484222325ull) noexcept {
  for (unsigned char C : S) {
    H ^= C;
    H *= 0x100000001b3ull;
  }
  return H;
}

// Fields go in the order ReadFace reads them. The three booleans pack into one flag byte (italic
// 1, fixed pitch 2, scalable 4), so a face that is italic and scalable writes 5.
void WriteFace(TCacheWriter& W, const TFontFaceInfo& F) {
  W.Str(F.Family);
  W.Str(F.Style);
  W.Str(F.FullName);
  W.Str(F.FilePath);
  W.I32(F.FaceIndex);
  W.I32(F.Weight);
  W.U8(static_cast<uint8_t>((F.Italic ? 1 : 0) | (F.FixedPitch ? 2 : 0) | (F.Scalable ? 4 : 0)));
  W.U8(static_cast<uint8_t>(F.Format));
}

TFontFaceInfo ReadFace(TCacheReader& R) {
  TFontFaceInfo F;
  F.Family = R.Str();
  F.Style = R.Str();
  F.FullName = R.Str();
  F.FilePath = R.Str();
  F.FaceIndex = R.I32();
  F.Weight = R.I32();
  const uint8_t Flags = R.U8();
  const uint8_t Format = R.U8();
  // A flag byte above 7 or a format past OpenTypeCFF fails the reader, and Parse then rejects the
  // file; the partly filled face is still returned.
  if (Flags > 7 || Format > static_cast<uint8_t>(TFontFormat::OpenTypeCFF)) R.Fail();
  F.Italic = (Flags & 1) != 0;
  F.FixedPitch = (Flags & 2) != 0;
  F.Scalable = (Flags & 4) != 0;
  F.Format = static_cast<TFontFormat>(Format);
  return F;
}

// The stamp as the file holds it (also what its hash is taken of).
void WriteStamp(TCacheWriter& W, const std::vector<TFontStampVariable>& Variables,
                const std::vector<TFontStampEntry>& Paths) {
  // Counts are 32-bit. Variables come before paths, which is the order Parse reads them in and the
  // bytes StampHash hashes.
  W.U32(static_cast<uint32_t>(Variables.size()));
  for (const TFontStampVariable& V : Variables) {
    W.Str(V.Name);
    W.U8(V.Set ? 1 : 0);
    W.Str(V.Value);
  }
  W.U32(static_cast<uint32_t>(Paths.size()));
  for (const TFontStampEntry& E : Paths) {
    W.Str(E.Path);
    W.U8(E.Kind);
    W.I64(E.ModifiedNs);
    W.I64(E.Size);
  }
}

// The fewest bytes a face can take are four empty strings (a 4-byte length each), two 32-bit
// numbers and two flag bytes, 26 in all. Parse uses this to bound the face count.
constexpr size_t MinFaceSize = 4 * 4 + 4 + 4 + 1 + 1;

}  // namespace

// The header is built with a TCacheWriter, so its numbers come out little-endian. The checksum
// covers the body only.
std::string FrameCacheFile(const char (&Kind)[8], uint32_t Format, std::string_view Body) {
  TCacheWriter H;
  H.Out.append(Kind, sizeof Kind);
  H.U32(Format);
  H.U64(Body.size());
  H.U64(Fnv1a(Body));
  H.Out.append(Body);
  return std::move(H.Out);
}

bool UnframeCacheFile(std::string_view Bytes, const char (&Kind)[8], uint32_t Format, std::string_view& Body) {
  Body = {};
  // Body stays empty unless every check passes. Bytes too short for a header, over the size cap,
  // or of the wrong kind return before any field is read.
  if (Bytes.size() < FrameSize || Bytes.size() > MaxFontCacheFileSize ||
      std::memcmp(Bytes.data(), Kind, sizeof Kind) != 0)
    return false;
  // The size check above guarantees the 20 header bytes after the kind, so these three reads
  // cannot fail.
  TCacheReader H(Bytes.substr(sizeof Kind, FrameSize - sizeof Kind));
  const uint32_t F = H.U32();
  const uint64_t Length = H.U64();
  const uint64_t Sum = H.U64();
  const std::string_view Rest = Bytes.substr(FrameSize);
  // The stored length must equal the bytes actually after the header, so a cut or extended file
  // fails here as well as at the checksum.
  if (F != Format || Length != Rest.size() || Sum != Fnv1a(Rest)) return false;
  Body = Rest;
  return true;
}

std::string GetFontCacheFolder() {
  const std::string Cache = AbsoluteXDGBaseDir("XDG_CACHE_HOME", ".cache");
  // An empty base folder gives an empty result, and GetFontIndexPath passes that on as an empty
  // path.
  return Cache.empty() ? std::string() : JoinPath(Cache, "larkspan");
}

std::string GetFontIndexPath() {
  const std::string Folder = GetFontCacheFolder();
  return Folder.empty() ? std::string() : JoinPath(Folder, "fonts.index");
}

std::string GetFontMatchLanguage() {
  std::string Out;
  for (const char* Name : {"FC_LANG", "LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* V = std::getenv(Name);
    if (V == nullptr || V[0] == '\0') continue;
    if (!Out.empty()) Out += ';';
    Out.append(Name).append("=").append(V);
    // The loop stops at the first set, non-empty variable unless it is LC_CTYPE with value UTF-8
    // (any case), which goes on to LANG. Example: LC_CTYPE=UTF-8 and LANG=de_DE.UTF-8 give
    // "LC_CTYPE=UTF-8;LANG=de_DE.UTF-8", while LC_ALL=C alone gives "LC_ALL=C".
    if (std::string_view(Name) != "LC_CTYPE" || ::strcasecmp(V, "UTF-8") != 0) break;
  }
  return Out;
}

bool ReadCacheFile(const std::string& Path, size_t MaxSize, std::string& Bytes) {
  Bytes.clear();
  // Not waiting: opening a FIFO to read would wait for a writer.  A link
  // is not followed.  What is not a regular file is refused below.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (Fd < 0) return false;
  struct stat St{};
  // Anything other than a regular file, or a file over MaxSize, is refused before any buffer is
  // allocated.
  bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && St.st_size >= 0 &&
            static_cast<uint64_t>(St.st_size) <= MaxSize;
  if (Ok) {
    // One byte more than the size found: a file that grew meanwhile is
    // noticed and refused instead of read cut.
    Bytes.resize(static_cast<size_t>(St.st_size) + 1);
    size_t Got = 0;
    while (Got < Bytes.size()) {
      const ssize_t N = ::read(Fd, Bytes.data() + Got, Bytes.size() - Got);
      // A read interrupted by a signal is retried; end of file or any other error ends the loop.
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) break;
      Got += static_cast<size_t>(N);
    }
    // Success needs exactly the stat() size. Fewer bytes mean the file shrank, and reading the
    // extra byte means it grew; on failure Bytes is left empty.
    Ok = Got == static_cast<size_t>(St.st_size);
    Bytes.resize(Ok ? Got : 0);
  }
  ::close(Fd);
  return Ok;
}

bool WriteCacheFile(const std::string& Path, std::string_view Bytes) {
  const std::string Folder = ExtractFileDir(Path);
  std::error_code Ec;
  // Errors from creating the folder are ignored here; a folder that is still missing makes the
  // open below fail.
  if (!Folder.empty()) std::filesystem::create_directories(Folder, Ec);
  // A name of its own per writer, so parallel writers never share the new file.
  std::random_device Random;
  // The pid keeps processes apart and the random number keeps writers in one process apart. O_EXCL
  // makes the open fail rather than reuse an existing file.
  const std::string Temp = Path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(Random());
  const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (Fd < 0) return false;
  size_t Done = 0;
  bool Ok = true;
  while (Ok && Done < Bytes.size()) {
    const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) Ok = false;
    else Done += static_cast<size_t>(N);
  }
  // A failed close can report a failed write, so it counts against Ok. The rename replaces Path in
  // a single step.
  if (::close(Fd) != 0) Ok = false;
  if (Ok && ::rename(Temp.c_str(), Path.c_str()) != 0) Ok = false;
  // On any failure the temporary file is removed, so nothing is left beside Path.
  if (!Ok) ::unlink(Temp.c_str());
  return Ok;
}

std::string TFontIndex::Serialize() const {
  TCacheWriter W;
  WriteStamp(W, Variables, Paths);
  W.U32(static_cast<uint32_t>(Faces.size()));
  for (const TFontFaceInfo& F : Faces) WriteFace(W, F);
  W.U32(static_cast<uint32_t>(Dirs.size()));
  for (const std::string& D : Dirs) W.Str(D);
  W.U32(static_cast<uint32_t>(Matches.size()));
  // Each match is written as its key fields, a found byte and, only when found, the face. Parse
  // reads exactly this sequence.
  for (const auto& [K, A] : Matches) {
    W.Str(K.Family);
    W.I32(K.Weight);
    W.U8(K.Italic ? 1 : 0);
    W.U8(K.HasLanguage ? 1 : 0);
    W.Str(K.Language);
    W.U8(K.AnyFamily ? 1 : 0);
    W.Str(K.DefaultLanguage);
    W.U8(A.Found ? 1 : 0);
    if (A.Found) WriteFace(W, A.Face);
  }
  return FrameCacheFile(Magic, FontIndexFormat, W.Out);
}

bool TFontIndex::Parse(std::string_view Bytes, TFontIndex& Out) {
  // Out is reset first, so a failed parse leaves partly filled sections and none of Out's earlier
  // contents.
  Out = {};
  std::string_view Body;
  if (!UnframeCacheFile(Bytes, Magic, FontIndexFormat, Body)) return false;
  TCacheReader R(Body);
  // Each Count receives the fewest bytes one item can take; a variable takes a name length, the
  // set byte and a value length. A count larger than the remaining bytes could hold fails the
  // reader before its loop runs.
  for (uint32_t I = 0, N = R.Count(4 + 1 + 4); I < N && R.Ok(); ++I) {
    TFontStampVariable V;
    V.Name = R.Str();
    V.Set = R.Bool();
    V.Value = R.Str();
    Out.Variables.push_back(std::move(V));
  }
  for (uint32_t I = 0, N = R.Count(4 + 1 + 8 + 8); I < N && R.Ok(); ++I) {
    TFontStampEntry E;
    E.Path = R.Str();
    const uint8_t Kind = R.U8();
    // StatPath never makes a kind above Other, so such a byte rejects the file at once.
    if (Kind > TFontStampEntry::Other) return false;
    E.Kind = static_cast<TFontStampEntry::TKind>(Kind);
    E.ModifiedNs = R.I64();
    E.Size = R.I64();
    Out.Paths.push_back(std::move(E));
  }
  for (uint32_t I = 0, N = R.Count(MinFaceSize); I < N && R.Ok(); ++I) Out.Faces.push_back(ReadFace(R));
  for (uint32_t I = 0, N = R.Count(4); I < N && R.Ok(); ++I) Out.Dirs.push_back(R.Str());
  // A match takes at least 20 bytes: three string lengths, the weight and four flag bytes. A found
  // answer adds a face.
  for (uint32_t I = 0, N = R.Count(4 + 4 + 1 + 1 + 4 + 1 + 4 + 1); I < N && R.Ok(); ++I) {
    TFontMatchKey K;
    K.Family = R.Str();
    K.Weight = R.I32();
    K.Italic = R.Bool();
    K.HasLanguage = R.Bool();
    K.Language = R.Str();
    K.AnyFamily = R.Bool();
    K.DefaultLanguage = R.Str();
    TFontMatchAnswer A;
    A.Found = R.Bool();
    if (A.Found) A.Face = ReadFace(R);
    // When a key repeats, the last answer read wins.
    Out.Matches.insert_or_assign(std::move(K), std::move(A));
  }
  // Any failed read inside the loops, or bytes left after the last match, make the file invalid.
  return R.Ok() && R.AtEnd();
}

std::vector<TFontStampVariable> TFontIndex::CurrentVariables() {
  std::vector<TFontStampVariable> Out;
  for (const char* Name : StampVariables) {
    const char* V = std::getenv(Name);
    // Every name in StampVariables is recorded, set or not, so an unset variable and one set to ""
    // compare as different.
    Out.push_back({Name, V != nullptr, V != nullptr ? std::string(V) : std::string()});
  }
  return Out;
}

TFontStampEntry TFontIndex::StatPath(const std::string& Path) {
  TFontStampEntry E;
  E.Path = Path;
  struct stat St{};
  // A path stat() cannot reach is recorded as Absent with zero time and size, so if it appears
  // later the stamp no longer holds.
  if (::stat(Path.c_str(), &St) != 0) return E;
  E.Kind = S_ISDIR(St.st_mode) ? TFontStampEntry::Folder
           : S_ISREG(St.st_mode) ? TFontStampEntry::File
                                 : TFontStampEntry::Other;
  // For example, 1 s and 500 ns give 1000000500.
  E.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  E.Size = static_cast<int64_t>(St.st_size);
  return E;
}

void TFontIndex::StampPaths(std::vector<std::string> List) {
  // Sorting and removing duplicates make two stamps of the same set of paths compare equal,
  // whatever order the list came in.
  std::sort(List.begin(), List.end());
  List.erase(std::unique(List.begin(), List.end()), List.end());
  Paths.clear();
  Paths.reserve(List.size());
  for (const std::string& P : List) Paths.push_back(StatPath(P));
}

bool TFontIndex::StampHolds() const {
  // The environment is compared first. Then each path is stat()ed again and must match its
  // recorded kind, time and size exactly.
  if (Variables != CurrentVariables()) return false;
  for (const TFontStampEntry& E : Paths)
    if (StatPath(E.Path) != E) return false;
  return true;
}

uint64_t TFontIndex::StampHash() const {
  TCacheWriter W;
  WriteStamp(W, Variables, Paths);
  const uint64_t H = Fnv1a(W.Out);
  // GetFontIndexStamp uses 0 to mean the answers are not kept in a file, so a hash of 0 is mapped
  // to 1.
  return H == 0 ? 1 : H;
}

}  // namespace qd
