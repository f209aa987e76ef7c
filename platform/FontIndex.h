#pragma once
// The saved font index: what fontconfig answered the font layer (Fonts.cpp),
// kept in the user's cache folder so that a later process answers from it
// without starting fontconfig at all.
//
// It holds the installed faces, the font folders and every family match the
// font layer asked for (family, weight, italic, language and whether any
// family will do -> the face found, or none), together with a stamp of what
// those answers depend on: the environment variables fontconfig reads, its
// configuration files and folders (also the user's configuration places
// that do not exist yet) and every font folder with its subfolders, each as
// its modification time in nanoseconds and size, or absent; a font folder
// tree too large to walk whole (more than FontFolderWalkLimit entries)
// cannot be stamped, and then nothing is saved: every process asks
// fontconfig.  A process takes the index only while the stamp still holds
// (checked with stat() at first use); otherwise fontconfig answers and a
// new index is written.  The stamp of a new index is taken before
// fontconfig reads what it stamps and again after it has answered; when the
// two differ (a font or configuration file changed meanwhile) nothing is
// saved, and the next process asks again.
// Matches are kept per default language (the locale fontconfig reads from
// the environment), so processes under different locales share one index.
//
// The file lives in $XDG_CACHE_HOME/larkspan (~/.cache/larkspan when the
// variable is not set or not absolute), named "fonts.index".  It is read as
// untrusted data: a regular file (not a link, never waited on), at most
// MaxFontCacheFileSize bytes, every count and length checked, a checksum
// over the whole; a bad file is ignored (and replaced).
// It is written to a new file in the same folder that is then renamed over
// the old one, so a process reading it meanwhile sees the old file or the
// new one, never half of one; a folder that cannot be written is not used.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/Fonts.h"

namespace qd {

inline constexpr size_t MaxFontCacheFileSize = 16u << 20;

// The format number of the index file (framed with the kind "LKFONTIX"); a
// file of another number is no index.  3: indexes of trees too large to
// stamp whole are no longer saved, so those an earlier format may hold are
// not taken.
inline constexpr uint32_t FontIndexFormat = 3;

// The folder the font caches live in ("" without XDG_CACHE_HOME and HOME).
// Not created here.
std::string GetFontCacheFolder();

// The whole file when it is a regular file of at most MaxSize bytes; false
// otherwise or when it cannot be read.  A link is not followed and the file
// is opened without waiting, so a FIFO, a device or a link in its place is
// no file (and never blocks the caller).
bool ReadCacheFile(const std::string& Path, size_t MaxSize, std::string& Bytes);
// Writes Bytes as the new file Path: into a new file beside it, renamed over
// it.  Makes the folder (and its parents) when missing.  False, with nothing
// left behind, when any step fails.
bool WriteCacheFile(const std::string& Path, std::string_view Bytes);

// The framing of a cache file: 8 bytes naming the kind of file, a format
// number, the length of the body, a checksum of the body (FNV-1a, 64 bits),
// then the body.  Numbers little-endian.
std::string FrameCacheFile(const char (&Magic)[8], uint32_t Format, std::string_view Body);
// The body of a framed file of that kind and format; false when the bytes
// are not one whole, with the checksum right, of at most
// MaxFontCacheFileSize bytes.
bool UnframeCacheFile(std::string_view Bytes, const char (&Magic)[8], uint32_t Format, std::string_view& Body);

// Builds a body: numbers little-endian, a string as its length (4 bytes)
// and its bytes.
class TCacheWriter {
public:
  std::string Out;
  void U8(uint8_t V) { Out.push_back(static_cast<char>(V)); }
  void U32(uint32_t V) {
    for (int I = 0; I < 4; ++I) Out.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
  }
  void U64(uint64_t V) {
    for (int I = 0; I < 8; ++I) Out.push_back(static_cast<char>((V >> (8 * I)) & 0xFF));
  }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  void I64(int64_t V) { U64(static_cast<uint64_t>(V)); }
  void Str(std::string_view S) {
    U32(static_cast<uint32_t>(S.size()));
    Out.append(S);
  }
};

// Reads a body that may hold anything: every read checks what is left, and
// a failed read (or Fail) leaves the reader failed for good, its reads 0
// or empty.
class TCacheReader {
public:
  explicit TCacheReader(std::string_view B) : Bytes(B) {}
  bool Ok() const noexcept { return Good; }
  bool AtEnd() const noexcept { return Pos == Bytes.size(); }
  void Fail() noexcept { Good = false; }
  uint8_t U8() { return Need(1) ? static_cast<uint8_t>(Bytes[Pos++]) : 0; }
  uint32_t U32() { return static_cast<uint32_t>(Number(4)); }
  uint64_t U64() { return Number(8); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  std::string Str() {
    const uint32_t N = U32();
    if (!Need(N)) return {};
    std::string S(Bytes.substr(Pos, N));
    Pos += N;
    return S;
  }
  // A byte that must be 0 or 1.
  bool Bool() {
    const uint8_t V = U8();
    if (V > 1) Good = false;
    return V == 1;
  }
  // A count of items of at least MinSize bytes each: no more than the bytes
  // left can hold (0 when failed).
  uint32_t Count(size_t MinSize) {
    const uint32_t N = U32();
    if (Good && N > (Bytes.size() - Pos) / MinSize) Good = false;
    return Good ? N : 0;
  }

private:
  std::string_view Bytes;
  size_t Pos = 0;
  bool Good = true;
  bool Need(uint64_t N) {
    if (Good && N > Bytes.size() - Pos) Good = false;
    return Good;
  }
  uint64_t Number(int Size) {
    if (!Need(static_cast<uint64_t>(Size))) return 0;
    uint64_t V = 0;
    for (int I = 0; I < Size; ++I) V |= static_cast<uint64_t>(static_cast<uint8_t>(Bytes[Pos++])) << (8 * I);
    return V;
  }
};

// A family match asked of fontconfig.  DefaultLanguage is what the
// environment tells fontconfig about the language of a pattern that names
// none (GetFontMatchLanguage): its matching prefers faces that cover it, so
// the same question may get another face under another locale.
struct TFontMatchKey {
  std::string Family;
  int32_t Weight = 400;
  bool Italic = false;
  bool HasLanguage = false;
  std::string Language;
  bool AnyFamily = false;
  std::string DefaultLanguage;
  friend auto operator<=>(const TFontMatchKey& A, const TFontMatchKey& B) {
    return std::tie(A.Family, A.Weight, A.Italic, A.HasLanguage, A.Language, A.AnyFamily, A.DefaultLanguage) <=>
           std::tie(B.Family, B.Weight, B.Italic, B.HasLanguage, B.Language, B.AnyFamily, B.DefaultLanguage);
  }
  friend bool operator==(const TFontMatchKey&, const TFontMatchKey&) = default;
};

// Its answer: the face, when one was found.
struct TFontMatchAnswer {
  bool Found = false;
  TFontFaceInfo Face;
};

// One thing the answers depend on.
struct TFontStampEntry {
  enum TKind : uint8_t { Absent = 0, File = 1, Folder = 2, Other = 3 };
  std::string Path;
  TKind Kind = Absent;
  int64_t ModifiedNs = 0;
  int64_t Size = 0;
  friend bool operator==(const TFontStampEntry&, const TFontStampEntry&) = default;
};

// An environment variable (Set false: not in the environment).
struct TFontStampVariable {
  std::string Name;
  bool Set = false;
  std::string Value;
  friend bool operator==(const TFontStampVariable&, const TFontStampVariable&) = default;
};

struct TFontIndex {
  std::vector<TFontStampVariable> Variables;
  std::vector<TFontStampEntry> Paths;  // sorted by path, each once
  std::vector<TFontFaceInfo> Faces;
  std::vector<std::string> Dirs;
  std::map<TFontMatchKey, TFontMatchAnswer> Matches;

  // The file's bytes.
  std::string Serialize() const;
  // Reads Bytes into Out; false (Out unspecified) when they are not a whole,
  // well-formed index.
  static bool Parse(std::string_view Bytes, TFontIndex& Out);

  // The variables as they are now, and each path as stat() finds it now.
  static std::vector<TFontStampVariable> CurrentVariables();
  static TFontStampEntry StatPath(const std::string& Path);
  // Sets Paths from Paths given (stat()ed now, sorted, each once).
  void StampPaths(std::vector<std::string> Paths);
  // True while the variables and every path are as the stamp has them.
  bool StampHolds() const;
  // A hash of the stamp (never 0), for caches that derive from the answers.
  uint64_t StampHash() const;
};

// The hash of the stamp of the index the font layer answers from (reading
// or making the index first); 0 when the answers are not kept in a file (no
// cache folder, or it cannot be written).  Files derived from the installed
// faces are valid while this value is the one they were made with.
uint64_t GetFontIndexStamp();

// Where the font layer keeps its index: the cache folder's "fonts.index".
std::string GetFontIndexPath();

// The variables fontconfig takes its default language from, as they are
// now: the first set and not empty of FC_LANG, LC_ALL, LC_CTYPE and LANG
// (fontconfig's order), as "NAME=value"; when that is LC_CTYPE=UTF-8, which
// names no language, LANG follows it ("LC_CTYPE=UTF-8;LANG=...").  "" when
// none is set.  Read without starting fontconfig, so a warm process can key
// its questions with it.
std::string GetFontMatchLanguage();

// A test's look at the cold start: called, when set, once fontconfig has
// read its configuration and scanned the font folders and before the
// answers are stamped.  Not for use outside tests.
using TFontScanHook = void (*)();
void SetFontScanHook(TFontScanHook Hook);

// The most entries the stamp reads of one font folder tree (each name in
// each folder counts); a larger tree is not stamped whole.
inline constexpr size_t FontFolderWalkLimit = 200000;
// A test's smaller bound in place of FontFolderWalkLimit, set before the
// first font question.  Not for use outside tests.
void SetFontFolderWalkLimit(size_t Entries);

}  // namespace qd
