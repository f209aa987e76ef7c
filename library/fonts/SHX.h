#pragma once
// SHX fonts: compiled vector-shape files, their shape interpreter, string
// layout and the registry of fonts and text styles that every drawing
// document owns.
//
// Three file kinds are read: shapes 1.0/1.1 (text fonts, or libraries of
// named shapes when the file has no font-information shape 0), big fonts
// 1.0 (two-byte characters behind escape ranges of lead bytes; also the
// extended kind) and unicode fonts 1.0.  A font reads its index of shapes
// when it is loaded; the definition bytes of a shape are read when the shape
// is first drawn, turned into a path of TqdSHXPoint records, cached and then
// dropped.  Everything is in shape units, the units of the font's Above.
//
// Font files are untrusted.  Every count, offset and size taken from a file
// is checked against the file before use: LoadFromBytes raises EReadError
// with a clear message, Load answers False.  The interpreter stops a shape
// at a command whose parameters would run past the definition, and a shape
// that reaches itself through sub-shapes, nests sub-shapes deeper than
// SHXMaxShapeDepth or grows beyond SHXMaxShapePoints points is missing.
//
// File names keep their letter case (file systems here tell cases apart);
// names that drawings give are matched without regard to case inside each
// search folder, as drawings name fonts in any case.  Folders end in "/".

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Object.h"
#include "platform/StringList.h"
#include "fonts/RKFont.h"

namespace qd {

// ---------------------------------------------------------------- limits

// Largest font file read (SHX files are at most a few megabytes).
inline constexpr int64_t SHXMaxFileSize = 64 << 20;
// Sub-shapes nest at most this deep.
inline constexpr int32_t SHXMaxShapeDepth = 32;
// Points of one shape's path, sub-shapes included.
inline constexpr int32_t SHXMaxShapePoints = 1 << 16;
// Points all cached paths of one font hold together; shapes built beyond
// that are missing.
inline constexpr int64_t SHXMaxFontPoints = int64_t(1) << 22;

// FontType values of TqdSHXFont.
inline constexpr uint8_t SHXFontShapes = 0;   // shapes 1.0 / 1.1
inline constexpr uint8_t SHXFontBig = 1;      // big font 1.0
inline constexpr uint8_t SHXFontUnicode = 2;  // unicode font 1.0
inline constexpr uint8_t SHXFontNone = 3;     // not loaded

// ---------------------------------------------------------------- records

// One pen position of a shape path.  The first point of a shape is its
// origin with PenDown false; Bulge belongs to the arc that ends here.
struct TqdSHXPoint {
  double X;
  double Y;
  double Bulge;
  bool PenDown;
};

using TqdSHXPoints = std::vector<TqdSHXPoint>;

// A shape's path for one orientation with the pen's end position, the net
// factor by which its scale commands changed the vector length and the box
// of its drawn segments (all 0 when it draws nothing).
struct TqdSHXShapePath {
  TqdSHXPoints Points;
  double AdvanceX = 0;
  double AdvanceY = 0;
  double Scale = 1.0;
  double MinX = 0;
  double MaxX = 0;
  double MaxY = 0;
  double MinY = 0;
  bool Built = false;     // Points and the values above are valid
  bool Failed = false;    // the definition cannot be drawn (never retried)
  bool Building = false;  // being run now (a sub-shape reaching it is missing)
};

// One shape of a font.  The horizontal and the vertical path are kept apart
// with their own advance and box, since a shape's skipped commands differ
// between the two.
struct TqdSHXRecord {
  uint16_t Code = 0;    // shape number or character code
  uint16_t Size = 0;    // byte count of the definition
  std::string Name;     // the definition's leading zero-terminated text
  uint32_t Offset = 0;  // file position of the definition
  std::optional<std::vector<uint8_t>> Data;  // definition bytes while loaded
  std::array<TqdSHXShapePath, 2> Paths;      // [0] horizontal, [1] vertical

  TqdSHXShapePath& Path(bool Vertical) noexcept { return Paths[Vertical ? 1 : 0]; }
  const TqdSHXShapePath& Path(bool Vertical) const noexcept { return Paths[Vertical ? 1 : 0]; }
};

// A string measured in shape units.
struct TqdSHXStringMetrics {
  double Above = 0;    // of the font that set the string
  double Below = 0;
  double Width = 0;    // the laid-out width
  double Height = 0;   // Top - Bottom
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
  double Top = 0;
  double Advance = 0;  // sum of the character advances
};

// An escape range of a big font: lead bytes First..Last.
struct TqdSHXRange {
  uint16_t First;
  uint16_t Last;
};

// The registry's record of a text style.
struct TqdTextStyle {
  std::string FontPath;     // resolved main font file
  std::string BigFontPath;  // resolved big font file, empty without one
  std::string StyleName;    // upper case
  double ObliqueAngle = 0;  // degrees
  double WidthFactor = 1;
  uint8_t Vertical = 0;
  uint8_t UpsideDown = 0;
  uint8_t Backward = 0;
  int32_t FontIndex = -1;     // main font in the registry's Fonts
  int32_t BigFontIndex = -1;  // big font in Fonts, -1 without one
  bool FontFound = false;     // the big font (else the main font) was found as named
};

// ---------------------------------------------------------------- existence caches

// Process-wide answers of the file system, asked once per path.
bool CachedDirectoryExists(const std::string& Path);
bool CachedFileExists(const std::string& Path);
// Overwrites the cached answer of Path when it is cached.
void SetCachedFileExists(const std::string& Path, bool Value);
// The file Name inside Folder, matched without regard to case (see
// FindFileCaseInsensitive); "" when absent.  Cached per (Folder, Name).
std::string CachedFindFile(const std::string& Folder, const std::string& Name);
// Forgets every cached answer (for tests and after a folder changed).
void ClearSHXFileCaches();

// ---------------------------------------------------------------- font

class TqdSHXFont : public TObject {
  QD_CLASS(TqdSHXFont)
public:
  explicit TqdSHXFont(std::string FileName = {});
  ~TqdSHXFont() override;
  TqdSHXFont(const TqdSHXFont&) = delete;
  TqdSHXFont& operator=(const TqdSHXFont&) = delete;

  // Reads the index from FileName.  False when the file is known missing
  // or cannot be read or parsed (the font is then unloaded, the file marked
  // missing and GetLastError says why).  A file with an unknown signature
  // loads (True) but stays unloaded and finds no shape.
  bool Load();
  // Reads the index from Bytes, which the font keeps for its shape
  // definitions.  Raises EReadError for a malformed file; an unknown
  // signature leaves the font unloaded.
  void LoadFromBytes(std::vector<uint8_t> Bytes);

  bool IsLoaded() const noexcept { return FontType != SHXFontNone; }
  uint8_t GetFontType() const noexcept { return FontType; }
  bool GetIsShapeFile() const noexcept { return IsShapeFile; }
  int32_t GetAbove() const noexcept { return Above; }
  int32_t GetBelow() const noexcept { return Below; }
  uint16_t GetShapeCount() const noexcept { return ShapeCount; }
  const std::string& GetFileName() const noexcept { return FileName; }
  void SetFileName(std::string Value) {
    FileName = std::move(Value);
    UnknownFile = false;
  }
  uint8_t GetModes() const noexcept { return Modes; }
  uint8_t GetEmbeddingType() const noexcept { return EmbeddingType; }
  uint8_t GetEncoding() const noexcept { return Encoding; }
  const std::string& GetLastError() const noexcept { return LastError; }

  // Big fonts: the escape ranges and the extended kind's values.
  uint16_t GetRangeCount() const noexcept { return static_cast<uint16_t>(Ranges.size()); }
  TqdSHXRange GetRange(int32_t Index) const;  // 0-based
  bool GetIsExtended() const noexcept { return IsExtended; }
  uint8_t GetExtendedHeight() const noexcept { return ExtHeight; }
  uint8_t GetExtendedWidth() const noexcept { return ExtWidth; }

  int32_t GetRecordCount() const noexcept { return static_cast<int32_t>(Shapes.size()); }
  const TqdSHXRecord& GetRecord(int32_t Index) const;

  // Position of shape Code in the records, -1 when absent (Code 0, the
  // font information, is never found; a shapes font finds codes 1..255).
  int32_t FindShapeIndex(uint32_t Code) const;
  // Reads the definition bytes of record Index (again) and its Name.
  bool LoadShapeDefinition(int32_t Index);
  // Name := the definition's text up to its first #0 (at most 129
  // characters); the result is the position of that #0 (the definition's
  // size when it has none).
  static int32_t ParseShapeName(TqdSHXRecord& Record);

  bool IsBigFontLead(uint8_t Lead) const noexcept;
  bool IsBigFontChar(uint8_t Lead, uint8_t Trail) const;
  bool IsBigFontCode(uint16_t Code) const { return IsBigFontChar(uint8_t(Code >> 8), uint8_t(Code & 0xFF)); }

  // With a non-empty Name: the first record named Name (without regard to
  // case) gives Number; else the first record numbered Number gives Name.
  bool FindShapeByNameOrNumber(uint16_t& Number, std::string& Name);

  // Appends shape Code's path at the pen (X, Y) scaled by Scale, moves the
  // pen by its advance and multiplies Scale by its net factor.  False when
  // the shape is missing or cannot be drawn.
  bool GetShapePoints(uint32_t Code, double& X, double& Y, double& Scale, bool Vertical, TqdSHXPoints& Points);
  // The built path of Code for the orientation (built now when needed);
  // nullptr when the shape is missing or cannot be drawn.
  const TqdSHXShapePath* GetShapePath(uint32_t Code, bool Vertical);
  // One character at the pen with under- and overline strokes.
  bool AddCharPolylines(uint32_t Code, bool Vertical, double& X, double& Y, TqdSHXPoints& Points, bool Overline,
                        bool Underline);
  // The same, scaled by Factor about the pen.
  bool AddScaledCharPolylines(uint32_t Code, bool Vertical, double& X, double& Y, TqdSHXPoints& Points, bool Overline,
                              bool Underline, double Factor);

  // Points all cached paths hold together.
  int64_t GetCachedPointCount() const noexcept { return CachedPoints; }

private:
  struct TRun;

  void Reset();
  void ParseIndex(const std::vector<uint8_t>& Bytes);
  void ReadShapesIndex(const std::vector<uint8_t>& Bytes);
  void ReadBigFontIndex(const std::vector<uint8_t>& Bytes);
  void ReadUniFontIndex(const std::vector<uint8_t>& Bytes);
  bool ReadDefinition(TqdSHXRecord& Record);
  bool BuildPath(int32_t Index, bool Vertical, int32_t Depth);
  bool GetShapePointsAt(uint32_t Code, double& X, double& Y, double& Scale, bool Vertical, TqdSHXPoints& Points,
                        int32_t Depth);
  bool InterpretShape(TqdSHXRecord& Record, TRun& Run);
  bool InterpretExtendedShape(TqdSHXRecord& Record, TRun& Run);

  bool IsShapeFile = false;
  int32_t Above = 0;
  int32_t Below = 0;
  std::string FileName;
  uint16_t ShapeCount = 0;
  uint8_t FontType = SHXFontNone;
  uint8_t Modes = 0;
  uint8_t EmbeddingType = 0;
  uint8_t Encoding = 0;
  std::vector<TqdSHXRecord> Shapes;
  std::vector<TqdSHXRange> Ranges;
  bool IsExtended = false;
  uint8_t ExtHeight = 0;
  uint8_t ExtWidth = 0;
  // Shapes fonts: position in Shapes of codes 1..255, -1 for none.
  std::array<int32_t, 256> CodeIndex{};
  // The file's bytes when the font was loaded from memory.
  std::optional<std::vector<uint8_t>> Source;
  int64_t CachedPoints = 0;
  // Set when the file was read and is of no known kind (not read again).
  bool UnknownFile = false;
  // Counts runs stopped by the nesting limit: such failures depend on the
  // depth a shape was met at and are not remembered.
  int32_t DepthFailures = 0;
  std::string LastError;
};

// ---------------------------------------------------------------- string layout

// A string to lay out: Bytes (characters in the drawing's code page; a big
// font takes lead and trail bytes) or, when Bytes is absent, 16-bit Wide.
// Style: only fmUnderline (underline) and fmStrikeOut (overline) matter.

// A character of the string: Big set for a character of the big font.
struct TqdSHXChar {
  bool Big;
  uint16_t Code;
};

// The string as characters; UsedBig tells whether any is a big-font one.
std::vector<TqdSHXChar> BuildSHXWideText(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                                         std::u16string_view Wide, bool& UsedBig);
// True when some position of the string starts a big-font character.
bool HasBigFontChars(TqdSHXFont* BigFont, std::optional<std::string_view> Text, std::u16string_view Wide);
// Above and Below of the font that set a string: the big font's (each 0
// replaced by the main font's) when UsedBig, else the main font's.
void GetFontAboveBelow(const TqdSHXFont* Font, const TqdSHXFont* BigFont, bool UsedBig, double& Above, double& Below);
// Appends the string's points from the pen (X, Y) and moves the pen.
void BuildSHXStringPolylines(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                             bool& UsedBig, TqdSHXPoints& Points, double& X, double& Y, TrkFontStyles Style,
                             bool Vertical, std::u16string_view Wide);
// The nine metrics of the string.
void MeasureSHXString(TqdSHXFont* Font, TqdSHXFont* BigFont, std::optional<std::string_view> Text,
                      std::u16string_view Wide, bool Vertical, TrkFontStyles Style, TqdSHXStringMetrics& Metrics);

// ---------------------------------------------------------------- registry

// Looks Name up among the strings of List: a Name with a folder part is
// compared whole, a bare name (its extension replaced by ".SHX") with the
// file-name part of each string; both without regard to case.  The first
// match gives Index.
bool FindFontInList(const TStringList& List, const std::string& Name, int32_t& Index);

class TqdSHXFontList : public TObject {
  QD_CLASS(TqdSHXFontList)
public:
  // SearchPath is split at ";"; each part is trimmed of blanks and kept when
  // it is an existing folder, with "/" appended when it ends in no
  // separator.  DefaultFontPath is the first folder holding DefaultFont
  // (matched without regard to case) followed by its name as found, empty
  // when none holds it.
  TqdSHXFontList(std::string_view SearchPath, std::string_view DefaultFont);
  TqdSHXFontList(const TqdSHXFontList&) = delete;
  TqdSHXFontList& operator=(const TqdSHXFontList&) = delete;
  ~TqdSHXFontList() override;

  // The search folders in order; callers may add folders (the image puts a
  // loaded drawing's folder first).
  TStringList& GetSearchPaths() noexcept { return *SearchPaths; }
  const std::string& GetDefaultFontName() const noexcept { return DefaultFontName; }
  const std::string& GetDefaultFontPath() const noexcept { return DefaultFontPath; }
  // Keys (a resolved path or the file name a font was asked for) with the
  // owned fonts, in insertion order.
  const TStringList& GetFonts() const noexcept { return *Fonts; }
  TqdSHXFont* GetFont(int32_t Index) const;
  // Fonts registered as shape files by nameless styles (not owned here).
  const TStringList& GetShapeFiles() const noexcept { return *ShapeFiles; }
  int32_t GetTextStyleCount() const noexcept { return static_cast<int32_t>(TextStyles.size()); }
  const std::string& GetTextStyleName(int32_t Index) const;
  TqdTextStyle* GetTextStyle(int32_t Index) const;
  // The first style named StyleName without regard to case; nullptr when none.
  TqdTextStyle* FindTextStyle(std::string_view StyleName) const;

  // Registers a text style: resolves its font files through the search
  // folders, loads the fonts once and returns the new record (owned here).
  // The values are those of the drawing's style: its name (empty for a
  // shape-file entry), primary and big font file and its generation flags.
  TqdTextStyle* RegisterStyle(std::string_view StyleName, std::string_view FontFile, std::string_view BigFontFile,
                              bool Vertical, bool UpsideDown, bool Backward, double ObliqueAngle, double WidthFactor);
  // Makes sure the font of Style (when FileName is empty) or of FileName is
  // loaded; True when it is a unicode font.
  bool FindFont(const TqdTextStyle* Style, const std::string& FileName);
  // Asks every shape file in order for a shape by name or number.
  bool FindShape(uint16_t& Number, std::string& Name, std::string& FontFile);

  // Measure a string; False (Metrics untouched) when a font cannot be
  // loaded or the style is unknown.
  bool GetMetricsByStyleName(std::string_view StyleName, std::optional<std::string_view> Text,
                             std::u16string_view Wide, TrkFontStyles Style, TqdSHXStringMetrics& Metrics);
  bool GetMetricsByStyle(TqdTextStyle& TextStyle, std::optional<std::string_view> Text, std::u16string_view Wide,
                         TrkFontStyles Style, TqdSHXStringMetrics& Metrics);
  bool GetMetricsByFontFile(const std::string& FontFile, std::optional<std::string_view> Text,
                            std::u16string_view Wide, bool Vertical, TrkFontStyles Style,
                            TqdSHXStringMetrics& Metrics);
  // Append a string's points from (0, 0); Metrics gets Above, Below, Left
  // 0, Bottom -Below, Top Above and Right the pen's final X.
  bool GetPolylinesByStyleName(std::string_view StyleName, std::optional<std::string_view> Text,
                               std::u16string_view Wide, TrkFontStyles Style, TqdSHXPoints& Points,
                               TqdSHXStringMetrics& Metrics);
  bool GetPolylinesByStyle(TqdTextStyle& TextStyle, std::optional<std::string_view> Text, std::u16string_view Wide,
                           TrkFontStyles Style, TqdSHXPoints& Points, TqdSHXStringMetrics& Metrics);
  bool GetPolylinesByFontFile(const std::string& FontFile, std::optional<std::string_view> Text,
                              std::u16string_view Wide, TrkFontStyles Style, TqdSHXPoints& Points, bool Vertical,
                              TqdSHXStringMetrics& Metrics);

private:
  // The first search folder holding Name (matched without regard to
  // case): the path as found; "" when none.
  std::string FindInSearchPaths(const std::string& Name) const;
  // The font at Index, else the one for Path (found or added and loaded);
  // nullptr when it cannot be loaded.  Index is updated.
  TqdSHXFont* ResolveStyleFont(int32_t& Index, const std::string& Path);
  TqdSHXFont* ResolveFontFile(const std::string& FontFile);
  bool ResolveStyle(TqdTextStyle& TextStyle, TqdSHXFont*& Font, TqdSHXFont*& BigFont);
  void FillPolylineMetrics(TqdSHXFont* Font, TqdSHXFont* BigFont, bool UsedBig, double X,
                           TqdSHXStringMetrics& Metrics) const;

  std::string DefaultFontName;
  std::string DefaultFontPath;
  std::unique_ptr<TStringList> Fonts;
  std::unique_ptr<TStringList> ShapeFiles;
  std::vector<std::pair<std::string, std::unique_ptr<TqdTextStyle>>> TextStyles;
  std::unique_ptr<TStringList> SearchPaths;
};

}  // namespace qd
