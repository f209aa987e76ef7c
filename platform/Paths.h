#pragma once
// File names as drawings and font tables write them, and the file system as
// it is here.
//
// Names found in drawings were written on a system that separates folders
// with "\" and ignores letter case ("FONTS\Simplex.SHX").  Every routine of
// this layer takes both "\" and "/" as separators; the paths it builds use
// "/".  (A "\" inside a real file name of this system cannot be addressed
// through these routines.)
//
// FindFileCaseInsensitive looks such a name up inside a folder that the
// caller chose.  The name cannot leave that folder: an absolute name (one
// that starts with a separator or a drive letter such as "C:") and a name
// with a ".." component are not found, unless the caller passes
// PathAllowAbsolute or PathAllowParent.  With PathAllowAbsolute a name that
// starts with a separator is looked up from the root; drive-letter names
// are never found, there are no drives here.  "." and empty components are
// skipped.  Symbolic links inside the folder are followed: the folder's owner
// decides where they lead.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

inline constexpr char PathDelim = '/';

// Flags of FindFileCaseInsensitive.
inline constexpr uint32_t PathAllowParent = 0x1;    // ".." components are followed
inline constexpr uint32_t PathAllowAbsolute = 0x2;  // "/..." names are looked up from the root
inline constexpr uint32_t PathFindDirectory = 0x4;  // the name is a folder, not a file

// True for "/" and "\".
constexpr bool IsPathDelimiter(char C) noexcept { return C == '/' || C == '\\'; }
// Every "\" turned into "/".
std::string ToNativeSeparators(std::string_view Path);

// True when Path starts with a separator or a drive letter followed by ":".
bool IsAbsolutePath(std::string_view Path) noexcept;

// The folder part of FileName including its final separator ("" without
// one); a leading drive ("C:") counts as folder part.  The characters of the
// input are kept as they are.
std::string ExtractFilePath(std::string_view FileName);
// The folder part without its final separator (a lone root separator stays).
std::string ExtractFileDir(std::string_view FileName);
// The name after the last separator or drive colon.
std::string ExtractFileName(std::string_view FileName);
// The extension of the name part, from its last "." on (".shx"); "" when the
// name has no ".".
std::string ExtractFileExt(std::string_view FileName);
// FileName with its extension replaced by Extension (which includes its
// "."; an empty Extension removes the extension).
std::string ChangeFileExt(std::string_view FileName, std::string_view Extension);

// Path with one "/" at its end (none added when it ends with either
// separator); an empty Path stays empty.
std::string IncludeTrailingPathDelimiter(std::string_view Path);
// Path without separators at its end, except that a lone root stays.
std::string ExcludeTrailingPathDelimiter(std::string_view Path);
// Folder and Name joined by one "/", every "\" turned into "/".  An empty
// Folder gives Name; an empty Name gives Folder.
std::string JoinPath(std::string_view Folder, std::string_view Name);

// True when Path names an existing regular file (links followed).
bool FileExists(const std::string& Path);
// True when Path names an existing directory (links followed).
bool DirectoryExists(const std::string& Path);
// True when Folder directly holds a regular file whose extension equals
// Extension (".ttf") without regard to ASCII case.
bool FolderHasFileWithExt(const std::string& Folder, std::string_view Extension);

// The path of Name inside Folder, each component of Name matched without
// regard to ASCII case (an exact match is preferred; among several that
// differ only in case the first in byte order is taken); "" when not found.
// Folder is used as given ("" is the current folder).  See the rules above.
std::string FindFileCaseInsensitive(std::string_view Folder, std::string_view Name, uint32_t Flags = 0);

// ---------------------------------------------------------------- files named inside drawings

// Where the file that a drawing names (an external reference, a raster
// image) is looked for.
struct TReferencedFileSearch {
  // The folder of the drawing's own file; empty for a drawing that was not
  // read from a file (the current folder stands in for it then).
  std::string HostFolder;
  // Further folders for the bare file name, in order.
  std::vector<std::string> SearchFolders;
  // Extensions (".dwg") tried in turn for a name without extension, where
  // it is stored and in the host's folder (never in the search folders).
  std::vector<std::string> DefaultExtensions;
};

// True for a network name: two leading separators ("//server", "\\server").
bool IsNetworkPath(std::string_view Path) noexcept;

// The file a drawing means by the name Stored, as an absolute path; "" when
// none is found.  In order:
// 1. Stored as written when it is absolute; a relative Stored inside the
//    host's folder (the current folder when HostFolder is empty).
// 2. The bare file name of Stored in the host's folder (the current folder
//    when HostFolder is empty), then in each search folder.
// A drawing read from a file never takes a file from the current folder
// (unless a search folder names it).  Names are matched without regard to
// ASCII case inside a folder, an exact match first.  Network names, in
// Stored or as folders, are refused; so are drive names ("C:\..."), which
// cannot be opened here, except through their bare file name.
std::string ResolveReferencedFile(std::string_view Stored, const TReferencedFileSearch& Search);

// Path made absolute and normal, with symbolic links resolved as far as the
// path exists: two names of one file give the same text.  "" stays "".
std::string CanonicalFilePath(std::string_view Path);

}  // namespace qd
