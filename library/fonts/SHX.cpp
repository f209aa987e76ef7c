// The SHX font registry: search folders, the fonts a document uses, text
// styles and the existence caches of font files.

#include "fonts/SHX.h"

#include <cctype>
#include <map>
#include <tuple>

#include "platform/Paths.h"

namespace qd {

QD_CLASS_INFO(TqdSHXFontList, TObject)

// ---------------------------------------------------------------- existence caches

namespace {

// Caches shared by the whole process: whether a directory or file exists, keyed by path, and the
// result of each case-insensitive search, keyed by folder, name and flags. Entries, including
// negative ones, stay until ClearSHXFileCaches.
struct TFileCaches {
  std::map<std::string, bool> Directories;
  std::map<std::string, bool> Files;
  std::map<std::tuple<std::string, std::string, uint32_t>, std::string> Found;
};

TFileCaches& Caches() {
  // A function-local static, built on first use and shared by every font list.
  static TFileCaches C;
  return C;
}

// Only spaces and tabs are trimmed.
std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
  return S;
}

std::string UpperASCII(std::string_view S) {
  std::string R(S);
  // toupper receives the byte as unsigned char, because it needs a value in that range or EOF.
  for (char& C : R) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return R;
}

bool SameTextASCII(std::string_view A, std::string_view B) {
  // Strings of different lengths never match. Otherwise each byte is compared after toupper.
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I]))) return false;
  return true;
}

bool HasFolderPart(std::string_view Name) {
  for (char C : Name)
    if (IsPathDelimiter(C)) return true;
  return false;
}

// Name with ".shx" appended when it has no extension.
std::string WithSHXExt(std::string_view Name) {
  std::string R(Name);
  // romans becomes romans.shx, while a name with any extension keeps it.
  if (ExtractFileExt(R).empty()) R += ".shx";
  return R;
}

std::string FindCached(const std::string& Folder, const std::string& Name, uint32_t Flags) {
  // An empty name is answered without touching the cache.
  if (Name.empty()) return {};
  auto& Found = Caches().Found;
  auto Key = std::make_tuple(Folder, Name, Flags);
  auto It = Found.find(Key);
  // A failed search is cached as an empty string, so it is not repeated until the caches are
  // cleared.
  if (It == Found.end()) It = Found.emplace(std::move(Key), FindFileCaseInsensitive(Folder, Name, Flags)).first;
  // Even a cached hit is checked against the file cache, so a path marked missing through
  // SetCachedFileExists is no longer returned.
  if (It->second.empty() || !CachedFileExists(It->second)) return {};
  return It->second;
}

// A name that carries its own folder, as it is: from the root when it
// starts with a separator, else from the current folder.
std::string FindGivenPath(const std::string& Name) {
  // An empty folder with absolute and parent paths allowed lets the name resolve as written.
  return FindCached("", Name, PathAllowAbsolute | PathAllowParent);
}

}  // namespace

bool CachedDirectoryExists(const std::string& Path) {
  auto& D = Caches().Directories;
  auto It = D.find(Path);
  // An empty path is cached as absent without asking the file system.
  if (It == D.end()) It = D.emplace(Path, !Path.empty() && DirectoryExists(Path)).first;
  return It->second;
}

bool CachedFileExists(const std::string& Path) {
  auto& F = Caches().Files;
  auto It = F.find(Path);
  if (It == F.end()) It = F.emplace(Path, !Path.empty() && FileExists(Path)).first;
  return It->second;
}

void SetCachedFileExists(const std::string& Path, bool Value) {
  auto& F = Caches().Files;
  auto It = F.find(Path);
  // Only a path that is already cached is changed. An unknown path is left for the next
  // CachedFileExists call to check.
  if (It != F.end()) It->second = Value;
}

std::string CachedFindFile(const std::string& Folder, const std::string& Name) { return FindCached(Folder, Name, 0); }

void ClearSHXFileCaches() {
  Caches().Directories.clear();
  Caches().Files.clear();
  Caches().Found.clear();
}

bool FindFontInList(const TStringList& List, const std::string& Name, int32_t& Index) {
  // Index stays -1 when nothing matches.
  Index = -1;
  // A name with a folder must match a whole entry, ignoring ASCII case.
  if (HasFolderPart(Name)) {
    for (int32_t I = 0; I < List.GetCount(); ++I)
      if (SameTextASCII(List.Get(I), Name)) {
        Index = I;
        return true;
      }
    return false;
  }
  // A bare name matches by file name with its extension made .SHX: romans and romans.fnt both
  // match an entry ending in ROMANS.shx.
  const std::string Bare = ChangeFileExt(Name, ".SHX");
  for (int32_t I = 0; I < List.GetCount(); ++I)
    if (SameTextASCII(ExtractFileName(List.Get(I)), Bare)) {
      Index = I;
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- registry

TqdSHXFontList::TqdSHXFontList(std::string_view SearchPath, std::string_view DefaultFont)
    : DefaultFontName(DefaultFont),
      Fonts(std::make_unique<TStringList>(true)),
      ShapeFiles(std::make_unique<TStringList>()),
      SearchPaths(std::make_unique<TStringList>()) {
  // IndexOf on Fonts is case-sensitive, so paths that differ only in case get separate entries,
  // while FindFontInList ignores case.
  Fonts->SetCaseSensitive(true);
  std::size_t Start = 0;
  // Takes the pieces between semicolons, the last one included, since Start may equal the size.
  // Blank pieces and folders that do not exist are skipped, and the rest get a trailing delimiter:
  // "a ; ;b/" gives a/ and b/ when both exist.
  while (Start <= SearchPath.size()) {
    std::size_t End = SearchPath.find(';', Start);
    if (End == std::string_view::npos) End = SearchPath.size();
    std::string Folder(TrimBlanks(SearchPath.substr(Start, End - Start)));
    if (!Folder.empty() && CachedDirectoryExists(Folder)) {
      if (!IsPathDelimiter(Folder.back())) Folder += '/';
      SearchPaths->Add(Folder);
    }
    Start = End + 1;
  }
  // Resolved once here. It is empty when the default font is in no search folder, and the fallback
  // used below for unfound fonts is then empty too.
  DefaultFontPath = FindInSearchPaths(DefaultFontName);
}

TqdSHXFontList::~TqdSHXFontList() {
  ShapeFiles.reset();  // borrows the fonts
  Fonts.reset();
}

// Folders are searched in the order given, and the first hit wins.
std::string TqdSHXFontList::FindInSearchPaths(const std::string& Name) const {
  if (Name.empty()) return {};
  for (int32_t I = 0; I < SearchPaths->GetCount(); ++I) {
    std::string Found = CachedFindFile(SearchPaths->Get(I), Name);
    if (!Found.empty()) return Found;
  }
  return {};
}

TqdSHXFont* TqdSHXFontList::GetFont(int32_t Index) const {
  // There is no range check here, so Index must lie within Fonts.
  return static_cast<TqdSHXFont*>(Fonts->GetObject(Index));
}

const std::string& TqdSHXFontList::GetTextStyleName(int32_t Index) const {
  if (Index < 0 || Index >= GetTextStyleCount())
    throw EArgumentError("SHX font list: text style index " + std::to_string(Index) + " out of bounds");
  return TextStyles[Index].first;
}

TqdTextStyle* TqdSHXFontList::GetTextStyle(int32_t Index) const {
  if (Index < 0 || Index >= GetTextStyleCount())
    throw EArgumentError("SHX font list: text style index " + std::to_string(Index) + " out of bounds");
  return TextStyles[Index].second.get();
}

TqdTextStyle* TqdSHXFontList::FindTextStyle(std::string_view StyleName) const {
  // Names are compared ignoring ASCII case. With duplicate names, the first registered style wins.
  for (const auto& [Name, Style] : TextStyles)
    if (SameTextASCII(Name, StyleName)) return Style.get();
  return nullptr;
}

TqdTextStyle* TqdSHXFontList::RegisterStyle(std::string_view StyleName, std::string_view FontFile,
                                            std::string_view BigFontFile, bool Vertical, bool UpsideDown,
                                            bool Backward, double ObliqueAngle, double WidthFactor) {
  auto Style = std::make_unique<TqdTextStyle>();
  // The stored name is upper-cased, while TextStyles keeps the name as given.
  Style->StyleName = UpperASCII(StyleName);
  Style->Vertical = Vertical ? 1 : 0;
  Style->UpsideDown = UpsideDown ? 1 : 0;
  Style->Backward = Backward ? 1 : 0;
  Style->ObliqueAngle = ObliqueAngle;
  Style->WidthFactor = WidthFactor;
  Style->FontFound = false;

  // A file found as named (when it carries a folder), else by its name in
  // the search folders.
  auto Resolve = [this](std::string Name, bool& Found) {
    Found = false;
    if (HasFolderPart(Name)) {
      std::string Given = FindGivenPath(Name);
      if (!Given.empty()) {
        Found = true;
        return Given;
      }
      // A given path that does not exist falls back to searching for its file name alone.
      Name = ExtractFileName(Name);
    }
    std::string InFolder = FindInSearchPaths(Name);
    if (!InFolder.empty()) {
      Found = true;
      return InFolder;
    }
    return DefaultFontPath;
  };

  // Main font.
  bool Found = false;
  Style->FontPath = Resolve(WithSHXExt(FontFile), Found);
  Style->FontFound = Found;
  // Main fonts are keyed by their resolved path, so styles naming the same file share one font
  // object.
  int32_t Index = Fonts->IndexOf(Style->FontPath);
  const bool Existing = Index >= 0;
  if (!Existing) {
    auto* Font = new TqdSHXFont(Style->FontPath);
    Index = Fonts->AddObject(Style->FontPath, Font);
    // The result of Load is not checked here. ResolveStyleFont loads again when the style is used.
    Font->Load();
  }
  Style->FontIndex = Index;
  TqdSHXFont* Font = GetFont(Index);
  // A nameless style is a shape-file entry: its font serves FindShape.
  const std::string FontFileName(FontFile);
  // A nameless style adds its font to ShapeFiles, keyed by the file name as given and only once,
  // provided the font was already listed or is a shape file.
  if (StyleName.empty() && (Existing || Font->GetIsShapeFile()) && ShapeFiles->IndexOf(FontFileName) < 0)
    ShapeFiles->AddObject(FontFileName, Font);

  // Big font, kept under the name the style gives it.
  if (!BigFontFile.empty()) {
    Style->BigFontPath = Resolve(WithSHXExt(BigFontFile), Found);
    // Found now reflects the big font, so FontFound is false when the big font fell back to the
    // default.
    Style->FontFound = Found;
    const std::string Key(BigFontFile);
    // Big fonts are keyed by the name as given, not by path.
    int32_t BigIndex = Fonts->IndexOf(Key);
    if (BigIndex < 0) {
      auto* BigFont = new TqdSHXFont(Style->BigFontPath);
      BigIndex = Fonts->AddObject(Key, BigFont);
      BigFont->Load();
    }
    Style->BigFontIndex = BigIndex;
  } else {
    // -1 marks a style without a big font, and ResolveStyle tests for it.
    Style->BigFontIndex = -1;
    Style->BigFontPath.clear();
  }

  // The pointer stays valid after the move, because the style lives on the heap whatever the
  // vector does.
  TqdTextStyle* Result = Style.get();
  TextStyles.emplace_back(std::string(StyleName), std::move(Style));
  return Result;
}

TqdSHXFont* TqdSHXFontList::ResolveStyleFont(int32_t& Index, const std::string& Path) {
  // An index outside Fonts falls back to finding or adding the font by Path.
  TqdSHXFont* Font = (Index >= 0 && Index < Fonts->GetCount()) ? GetFont(Index) : nullptr;
  if (!Font) {
    // Index is written back through the reference, so the style keeps the index found here.
    Index = Fonts->IndexOf(Path);
    if (Index >= 0) {
      Font = GetFont(Index);
    } else {
      Font = new TqdSHXFont(Path);
      Index = Fonts->AddObject(Path, Font);
      Font->Load();
    }
  }
  // A font that failed to load gets Path again and one more try each time it is resolved.
  if (!Font->IsLoaded()) {
    Font->SetFileName(Path);
    Font->Load();
  }
  // Returns nullptr when the font still did not load.
  return Font->IsLoaded() ? Font : nullptr;
}

bool TqdSHXFontList::ResolveStyle(TqdTextStyle& TextStyle, TqdSHXFont*& Font, TqdSHXFont*& BigFont) {
  // Both fonts must load. BigFont stays nullptr for a style without a big font.
  Font = ResolveStyleFont(TextStyle.FontIndex, TextStyle.FontPath);
  BigFont = nullptr;
  if (!Font) return false;
  if (TextStyle.BigFontIndex >= 0) {
    BigFont = ResolveStyleFont(TextStyle.BigFontIndex, TextStyle.BigFontPath);
    if (!BigFont) return false;
  }
  return true;
}

TqdSHXFont* TqdSHXFontList::ResolveFontFile(const std::string& FontFile) {
  int32_t Index = -1;
  // A font already listed under this name or path is reused, and loaded if needed.
  if (FindFontInList(*Fonts, FontFile, Index)) {
    TqdSHXFont* Font = GetFont(Index);
    if (!Font->IsLoaded()) Font->Load();
    return Font->IsLoaded() ? Font : nullptr;
  }
  std::string Path = FindInSearchPaths(FontFile);
  // A file that is not found is served by the default font.
  if (Path.empty()) Path = DefaultFontPath;
  auto Font = std::make_unique<TqdSHXFont>(Path);
  // A font that fails to load is deleted by the unique_ptr and never listed.
  if (!Font->Load() || !Font->IsLoaded()) return nullptr;
  TqdSHXFont* Result = Font.release();
  // Listed under the name asked for, so FindFontInList finds it next time.
  Fonts->AddObject(FontFile, Result);
  return Result;
}

// Answers whether the chosen font is of the Unicode SHX type, and adds the font to Fonts when it
// is new.
bool TqdSHXFontList::FindFont(const TqdTextStyle* Style, const std::string& FileName) {
  TqdSHXFont* Font = nullptr;
  // With a style and no file name, the style's font is used. The style's index is not updated,
  // since the style is const here.
  if (Style && FileName.empty()) {
    const int32_t Index = Style->FontIndex;
    Font = (Index >= 0 && Index < Fonts->GetCount()) ? GetFont(Index) : nullptr;
    if (!Font) {
      Font = new TqdSHXFont(Style->FontPath);
      Fonts->AddObject(Style->FontPath, Font);
      Font->Load();
    }
    return Font->GetFontType() == SHXFontUnicode;
  }
  int32_t Index = -1;
  if (FindFontInList(*Fonts, FileName, Index)) return GetFont(Index)->GetFontType() == SHXFontUnicode;
  std::string Path = FindInSearchPaths(FileName);
  // Only when the search folders fail is a name with a folder part tried as written, and then by
  // its file name alone.
  if (Path.empty() && HasFolderPart(FileName)) {
    Path = FindGivenPath(FileName);
    if (Path.empty()) Path = FindInSearchPaths(ExtractFileName(FileName));
  }
  if (Path.empty()) Path = DefaultFontPath;
  // The resolved path may already be listed under another name, and that entry is then reused.
  if (FindFontInList(*Fonts, Path, Index)) return GetFont(Index)->GetFontType() == SHXFontUnicode;
  auto NewFont = std::make_unique<TqdSHXFont>(Path);
  // A font that does not load is deleted, and the answer is false.
  if (!NewFont->Load()) return false;
  Font = NewFont.release();
  // Keyed by the file name, with .shx added when it had no extension.
  Fonts->AddObject(WithSHXExt(FileName), Font);
  return Font->GetFontType() == SHXFontUnicode;
}

bool TqdSHXFontList::FindShape(uint16_t& Number, std::string& Name, std::string& FontFile) {
  // ShapeFiles is searched in registration order, and the first font that finds the shape supplies
  // FontFile.
  for (int32_t I = 0; I < ShapeFiles->GetCount(); ++I) {
    auto* Font = static_cast<TqdSHXFont*>(ShapeFiles->GetObject(I));
    if (Font && Font->FindShapeByNameOrNumber(Number, Name)) {
      FontFile = Font->GetFileName();
      return true;
    }
  }
  return false;
}

bool TqdSHXFontList::GetMetricsByStyleName(std::string_view StyleName, std::optional<std::string_view> Text,
                                           std::u16string_view Wide, TrkFontStyles Style,
                                           TqdSHXStringMetrics& Metrics) {
  TqdTextStyle* TextStyle = FindTextStyle(StyleName);
  // An unknown style name gives false.
  return TextStyle && GetMetricsByStyle(*TextStyle, Text, Wide, Style, Metrics);
}

bool TqdSHXFontList::GetMetricsByStyle(TqdTextStyle& TextStyle, std::optional<std::string_view> Text,
                                       std::u16string_view Wide, TrkFontStyles Style,
                                       TqdSHXStringMetrics& Metrics) {
  TqdSHXFont *Font = nullptr, *BigFont = nullptr;
  if (!ResolveStyle(TextStyle, Font, BigFont)) return false;
  // Vertical comes from the style, and the style's big font, if any, takes part in the
  // measurement.
  MeasureSHXString(Font, BigFont, Text, Wide, TextStyle.Vertical != 0, Style, Metrics);
  return true;
}

bool TqdSHXFontList::GetMetricsByFontFile(const std::string& FontFile, std::optional<std::string_view> Text,
                                          std::u16string_view Wide, bool Vertical, TrkFontStyles Style,
                                          TqdSHXStringMetrics& Metrics) {
  TqdSHXFont* Font = ResolveFontFile(FontFile);
  if (!Font) return false;
  // A font file on its own has no big font.
  MeasureSHXString(Font, nullptr, Text, Wide, Vertical, Style, Metrics);
  return true;
}

void TqdSHXFontList::FillPolylineMetrics(TqdSHXFont* Font, TqdSHXFont* BigFont, bool UsedBig, double X,
                                         TqdSHXStringMetrics& Metrics) const {
  // The bounds run from the origin to the advance X horizontally, and from -Below to Above
  // vertically.
  GetFontAboveBelow(Font, BigFont, UsedBig, Metrics.Above, Metrics.Below);
  Metrics.Left = 0;
  Metrics.Bottom = -Metrics.Below;
  Metrics.Top = Metrics.Above;
  Metrics.Right = X;
}

bool TqdSHXFontList::GetPolylinesByStyleName(std::string_view StyleName, std::optional<std::string_view> Text,
                                             std::u16string_view Wide, TrkFontStyles Style, TqdSHXPoints& Points,
                                             TqdSHXStringMetrics& Metrics) {
  TqdTextStyle* TextStyle = FindTextStyle(StyleName);
  return TextStyle && GetPolylinesByStyle(*TextStyle, Text, Wide, Style, Points, Metrics);
}

bool TqdSHXFontList::GetPolylinesByStyle(TqdTextStyle& TextStyle, std::optional<std::string_view> Text,
                                         std::u16string_view Wide, TrkFontStyles Style, TqdSHXPoints& Points,
                                         TqdSHXStringMetrics& Metrics) {
  TqdSHXFont *Font = nullptr, *BigFont = nullptr;
  if (!ResolveStyle(TextStyle, Font, BigFont)) return false;
  bool UsedBig = false;
  double X = 0, Y = 0;
  // X and Y start at 0. X is left at the advance after the string and becomes Metrics.Right.
  BuildSHXStringPolylines(Font, BigFont, Text, UsedBig, Points, X, Y, Style, TextStyle.Vertical != 0, Wide);
  FillPolylineMetrics(Font, BigFont, UsedBig, X, Metrics);
  return true;
}

bool TqdSHXFontList::GetPolylinesByFontFile(const std::string& FontFile, std::optional<std::string_view> Text,
                                            std::u16string_view Wide, TrkFontStyles Style, TqdSHXPoints& Points,
                                            bool Vertical, TqdSHXStringMetrics& Metrics) {
  TqdSHXFont* Font = ResolveFontFile(FontFile);
  if (!Font) return false;
  bool UsedBig = false;
  double X = 0, Y = 0;
  BuildSHXStringPolylines(Font, nullptr, Text, UsedBig, Points, X, Y, Style, Vertical, Wide);
  FillPolylineMetrics(Font, nullptr, UsedBig, X, Metrics);
  return true;
}

}  // namespace qd
