#pragma once
// The installed-font table: font files and the faces they hold, looked up
// both ways, and the list of installed faces with their font types.
//
// Drawings name a TrueType font by its file (a text style's "arial.ttf") or
// by its face ("Arial Bold").  The table translates between the two for the
// fonts installed here.  The installed fonts are fontconfig's (the same set
// the font layer draws with): one entry per installed font file, its face
// being the full name stored in the file itself (the 'name' table of a
// TrueType file), else the faces fontconfig reports for the file (family,
// plus " Bold" and " Italic" as their weight and slant say), else the full
// name fontconfig gives.  The table is loaded on its first lookup and stays
// as loaded (a font installed later is not seen).
//
// Names compare without regard to case (simple case folding).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qdXMLParser.h"
#include "platform/Object.h"
#include "fonts/RKFont.h"

namespace qd {

// Font-file kinds by upper-case extension: the index into FontFileKinds
// (empty entries never match).
inline constexpr std::array<std::string_view, 6> FontFileKinds{"", ".TTF", ".TTC", ".FON", ".SHX", ""};
inline constexpr int32_t fkOther = 0;
inline constexpr int32_t fkTrueType = 1;
inline constexpr int32_t fkTrueTypeCollection = 2;
inline constexpr int32_t fkRaster = 3;
inline constexpr int32_t fkSHX = 4;

// The kind of a file by its extension: 1 ".ttf", 2 ".ttc", 3 ".fon",
// 4 ".shx" (any case), 0 anything else or no extension.
int32_t GetFontFileKind(std::string_view FileName);

// The face of a full name without its style words: cut before the first
// " Bold", " Italic" or "  (" (two blanks and a parenthesis).
std::string StripFaceStyle(std::string_view Face);
// fmBold when the name contains " Bold", fmItalic when it contains " Italic".
TrkFontStyles FaceStyleFromName(std::string_view Face);

// The full name (name id 4) stored in a TrueType file's 'name' table; ""
// (false) when the file cannot be read, is not a single TrueType font of
// version 1.0, or holds no usable full name.  Among several full names the
// first is taken, replaced by a later one of language 1033 when it is not
// of 1033, or of language 0 when it is not of 0.  Unicode and Microsoft
// records (platforms 0 and 3, encodings 0 and 1) are UTF-16 big-endian,
// Macintosh records (platforms 1 and 2, encoding 0) Mac Roman; others give
// "".  Every offset and length read from the file is checked.
bool ReadTrueTypeFullName(const std::string& FileName, std::string& Name);

// One face a font file holds, as the font layer reports it.
struct TqdFontResourceFace {
  std::string FaceName;  // the family name
  int32_t Weight = 400;
  bool Italic = false;
};
// The faces fontconfig reports for the file (its path compared exactly);
// returns their count.
int32_t GetFontResourceFaces(const std::string& FileName, std::vector<TqdFontResourceFace>& Faces);

class TqdTableFonts : public TObject {
  QD_CLASS(TqdTableFonts)
public:
  TqdTableFonts() = default;
  // With KeepsSavedRows, Load takes the rows from the file saved beside the
  // font index when it was made under the index's present stamp, and saves
  // them there after reading the font files otherwise (see Load).
  explicit TqdTableFonts(bool KeepsSavedRows) : KeepsRows(KeepsSavedRows) {}
  ~TqdTableFonts() override = default;
  TqdTableFonts(const TqdTableFonts&) = delete;
  TqdTableFonts& operator=(const TqdTableFonts&) = delete;

  // Fills the table from the installed fonts (see the top of this file) and
  // builds the indexes; the fonts folder is taken from the special folders
  // when not set.  Only the first call loads; later calls change nothing.
  //
  // Reading every installed font file's names costs a process that opens a
  // drawing more than the drawing itself, so a table that keeps saved rows
  // (the process-wide one) writes its rows (face, file name, kind) to
  // "font-table" in the font cache folder (platform/FontIndex.h), with the
  // font index's stamp and the fonts folder, and a later process takes them
  // from there while both are unchanged.  The file is read as untrusted
  // data; a bad one is ignored and written anew.
  void Load();
  bool IsLoaded() const noexcept { return Loaded; }
  // True when the last Load took the saved rows.
  bool IsFromSavedRows() const noexcept { return FromSavedRows; }
  // Empties the table; the next lookup loads it again.
  void Clear();

  // The folder a bare file name is looked for in ("" when unknown).
  const std::string& GetFontsFolder() const noexcept { return FontsFolder; }
  void SetFontsFolder(const std::string& Value) { FontsFolder = Value; }

  // Adds the entries of one installed font file: ValueName is the name the
  // file is installed under (its full name), FileName the file, with or
  // without folder.  Appends one face per distinct face the file yields
  // (see the top of this file); each face is cut before its first " (" and
  // trimmed.  Does not index.
  void AddEntry(const std::string& ValueName, const std::string& FileName);
  // Sorts the two indexes; the table counts as loaded from then on.
  void BuildIndexes();

  // The file name (without folder) registered for a face, "" when absent.
  std::string GetFileOfFace(std::string_view Face);
  // The face registered for a file name (without folder), "" when absent.
  std::string GetFaceOfFile(std::string_view File);
  // The kind of the face's file, 0 when the face is unknown.
  int32_t GetKindOfFace(std::string_view Face);

  int32_t GetCount() const noexcept { return static_cast<int32_t>(Faces.size()); }
  const std::string& GetFace(int32_t Index) const { return Faces.at(static_cast<size_t>(Index)); }
  const std::string& GetFile(int32_t Index) const { return Files.at(static_cast<size_t>(Index)).Name; }
  int32_t GetFileKind(int32_t Index) const { return Files.at(static_cast<size_t>(Index)).Kind; }

protected:
  // The faces a font file holds (GetFontResourceFaces); a derived table may
  // take them from elsewhere.
  virtual int32_t ReadResourceFaces(const std::string& Path, std::vector<TqdFontResourceFace>& Faces) {
    return GetFontResourceFaces(Path, Faces);
  }

private:
  struct TFileEntry {
    std::string Name;
    int32_t Kind = 0;
  };
  void EnsureLoaded();
  int32_t FindFace(std::string_view Face) const;
  int32_t FindFile(std::string_view File) const;

  bool ReadSavedRows(const std::string& Path, uint64_t Stamp);
  void SaveRows(const std::string& Path, uint64_t Stamp) const;

  bool Loaded = false;
  bool KeepsRows = false;
  bool FromSavedRows = false;
  std::vector<std::string> Faces;
  std::vector<TFileEntry> Files;   // parallel to Faces
  std::vector<int32_t> FaceIndex;  // positions sorted by face
  std::vector<int32_t> FileIndex;  // positions sorted by file
  std::string FontsFolder;
};

// The process-wide table, loaded on its first lookup.
inline TqdTableFonts SystemFontTable{true};

// Lookups in SystemFontTable.
std::string GetFontFileOfFace(std::string_view Face);
std::string GetFaceOfFontFile(std::string_view File);
int32_t GetFaceFileKind(std::string_view Face);
// True unless the face's file is a TrueType file or collection (also True
// for an unknown face).
bool IsNonTrueTypeFace(std::string_view Face);
// True when the face is no installed font but the font substitution table
// names an installed TrueType face that stands in for it (a system face
// such as "SimSun" drawn with an installed CJK face).
bool HasTrueTypeStandIn(std::string_view Face);

// Font types of the face list (bits of the enumeration's font type).
inline constexpr int32_t RASTER_FONTTYPE = 1;
inline constexpr int32_t DEVICE_FONTTYPE = 2;
inline constexpr int32_t TRUETYPE_FONTTYPE = 4;

// The list of installed faces, built on first use from fontconfig's faces:
// root "Fonts" (version "1.0"); per distinct full name a "FullName" element
// (attribute "name"); under it per distinct family a "FaceName" element
// with "name", "Style", "CharSet" (0), "FontType" (4 for a scalable face,
// 1 otherwise), "FontFlags" (1 italic, 0x20 bold, 0x40 regular, 0x20000
// PostScript outlines, 0x40000 TrueType outlines) and "Script" ("Western").
const TqdParser& GetSystemFontList();
// The font type of a face listed in GetSystemFontList (its family compared
// without regard to case): 8 for raster, plus 32 for device, plus 2 for
// TrueType, plus 16 for bit 3 of its type; 0 and an unlisted face give 1.
int32_t GetFaceFontType(std::string_view Face);
// -1 when GetFaceFontType gives 1, 1 when it reports TrueType, else 0.
int32_t GetFaceTrueTypeState(std::string_view Face);

}  // namespace qd
