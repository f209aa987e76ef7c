#include "fonts/qdFontTable.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "foundation/qdFunction_strings.h"
#include "foundation/qdShellAPI.h"
#include "platform/CodePages.h"
#include "platform/FontIndex.h"
#include "platform/Fonts.h"
#include "platform/Paths.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdTableFonts, TObject)

namespace {

int32_t CompareFontNames(std::string_view A, std::string_view B) { return CompareStrings(A, B, false); }

std::string UpperAscii(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return R;
}

// Without leading and trailing blanks and control characters.
std::string TrimName(std::string_view S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= ' ') ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= ' ') --E;
  return std::string(S.substr(B, E - B));
}

// ---- reading the 'name' table

class TFontFileReader {
public:
  explicit TFontFileReader(const std::string& FileName) : In(FileName, std::ios::binary) {
    if (In) {
      In.seekg(0, std::ios::end);
      const std::streamoff S = In.tellg();
      Size = S > 0 ? static_cast<uint64_t>(S) : 0;
    }
  }
  bool IsOpen() const { return static_cast<bool>(In); }
  uint64_t GetSize() const noexcept { return Size; }
  // Reads Count bytes at Offset; false when they are not all in the file.
  bool ReadAt(uint64_t Offset, void* Buffer, uint64_t Count) {
    if (Offset > Size || Count > Size - Offset) return false;
    In.clear();
    In.seekg(static_cast<std::streamoff>(Offset));
    In.read(static_cast<char*>(Buffer), static_cast<std::streamsize>(Count));
    return static_cast<uint64_t>(In.gcount()) == Count;
  }

private:
  std::ifstream In;
  uint64_t Size = 0;
};

uint16_t BE16(const uint8_t* P) noexcept { return static_cast<uint16_t>((P[0] << 8) | P[1]); }
uint32_t BE32(const uint8_t* P) noexcept {
  return (static_cast<uint32_t>(P[0]) << 24) | (static_cast<uint32_t>(P[1]) << 16) |
         (static_cast<uint32_t>(P[2]) << 8) | P[3];
}

bool TagIsName(const uint8_t* T) noexcept {
  static constexpr char Name[4] = {'n', 'a', 'm', 'e'};
  for (int I = 0; I < 4; ++I) {
    char C = static_cast<char>(T[I]);
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    if (C != Name[I]) return false;
  }
  return true;
}

std::string DecodeNameString(const std::vector<uint8_t>& Raw, uint16_t Platform, uint16_t Encoding) {
  if ((Platform == 0 || Platform == 3) && (Encoding == 0 || Encoding == 1)) {
    std::u16string W;
    W.reserve(Raw.size() / 2);
    for (size_t I = 0; I + 1 < Raw.size(); I += 2) W.push_back(static_cast<char16_t>(BE16(Raw.data() + I)));
    return UTF16ToUTF8(W);
  }
  if ((Platform == 1 || Platform == 2) && Encoding == 0) {
    const std::string_view Bytes(reinterpret_cast<const char*>(Raw.data()), Raw.size());
    std::string Out;
    if (MultiByteToUTF8(10000, Bytes, Out)) return Out;
    // Without the Macintosh code page keep the ASCII part.
    Out.clear();
    for (char C : Bytes)
      if (static_cast<unsigned char>(C) < 0x80) Out.push_back(C);
    return Out;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Small routines

int32_t GetFontFileKind(std::string_view FileName) {
  const std::string Ext = UpperAscii(ExtractFileExt(FileName));
  if (Ext.empty()) return fkOther;
  for (size_t I = 0; I < FontFileKinds.size(); ++I)
    if (!FontFileKinds[I].empty() && FontFileKinds[I] == Ext) return static_cast<int32_t>(I);
  return fkOther;
}

std::string StripFaceStyle(std::string_view Face) {
  size_t Cut = Face.size();
  for (std::string_view Word : {std::string_view(" Bold"), std::string_view(" Italic"), std::string_view("  (")}) {
    const size_t P = Face.find(Word);
    if (P != std::string_view::npos) Cut = std::min(Cut, P);
  }
  return std::string(Face.substr(0, Cut));
}

TrkFontStyles FaceStyleFromName(std::string_view Face) {
  TrkFontStyles S = 0;
  if (Face.find(" Bold") != std::string_view::npos) S |= rkFontStyles(fmBold);
  if (Face.find(" Italic") != std::string_view::npos) S |= rkFontStyles(fmItalic);
  return S;
}

bool ReadTrueTypeFullName(const std::string& FileName, std::string& Name) {
  Name.clear();
  TFontFileReader R(FileName);
  if (!R.IsOpen()) return false;
  // The header, the table directory and the name records are each read in
  // one piece: the table is built from every installed file at once.
  uint8_t Head[12];
  if (!R.ReadAt(0, Head, sizeof Head) || BE32(Head) != 0x00010000u) return false;
  // The entries that lie in the file (as with the records below).
  const uint64_t TableCount = std::min<uint64_t>(BE16(Head + 4), (R.GetSize() - sizeof Head) / 16);
  std::vector<uint8_t> Dir(16u * TableCount);
  if (!R.ReadAt(sizeof Head, Dir.data(), Dir.size())) return false;
  uint64_t TableOffset = 0;
  bool Found = false;
  for (uint64_t I = 0; I < TableCount && !Found; ++I) {
    const uint8_t* E = Dir.data() + 16u * I;
    if (TagIsName(E)) {
      TableOffset = BE32(E + 8);
      Found = true;
    }
  }
  if (!Found) return false;
  uint8_t NH[6];
  if (!R.ReadAt(TableOffset, NH, sizeof NH) || BE16(NH) != 0) return false;
  // The records that lie in the file (a cut file keeps those before the cut).
  const uint64_t RecordsAt = TableOffset + sizeof NH;
  const uint64_t RecordCount = std::min<uint64_t>(BE16(NH + 2), (R.GetSize() - RecordsAt) / 12);
  const uint64_t Storage = TableOffset + BE16(NH + 4);
  std::vector<uint8_t> Records(12u * RecordCount);
  if (!R.ReadAt(RecordsAt, Records.data(), Records.size())) return false;
  // The first full name, replaced by a later one of language 1033 (when the
  // taken one is not) or of language 0 (when the taken one is not).
  bool Have = false;
  uint16_t TPlatform = 0, TEncoding = 0, TLanguage = 0, TLength = 0, TOffset = 0;
  for (uint64_t I = 0; I < RecordCount; ++I) {
    const uint8_t* Rec = Records.data() + 12u * I;
    const uint16_t NameId = BE16(Rec + 6), Length = BE16(Rec + 8);
    if (NameId != 4 || Length == 0) continue;
    const uint16_t Language = BE16(Rec + 4);
    if (!Have || (Language == 1033 && TLanguage != 1033) || (Language == 0 && TLanguage != 0)) {
      Have = true;
      TPlatform = BE16(Rec);
      TEncoding = BE16(Rec + 2);
      TLanguage = Language;
      TLength = Length;
      TOffset = BE16(Rec + 10);
    }
  }
  if (!Have) return false;
  std::vector<uint8_t> Raw(TLength);
  if (!R.ReadAt(Storage + TOffset, Raw.data(), Raw.size())) return false;
  Name = DecodeNameString(Raw, TPlatform, TEncoding);
  return !Name.empty();
}

int32_t GetFontResourceFaces(const std::string& FileName, std::vector<TqdFontResourceFace>& Faces) {
  // The installed faces are read once per process; they are gathered by
  // file once too, as the table asks for every file that is not TrueType.
  static const std::unordered_map<std::string, std::vector<TqdFontResourceFace>> ByFile = [] {
    std::unordered_map<std::string, std::vector<TqdFontResourceFace>> M;
    for (const TFontFaceInfo& F : EnumFontFaces()) M[F.FilePath].push_back({F.Family, F.Weight, F.Italic});
    return M;
  }();
  Faces.clear();
  if (FileName.empty()) return 0;
  if (const auto It = ByFile.find(FileName); It != ByFile.end()) Faces = It->second;
  return static_cast<int32_t>(Faces.size());
}

// ---------------------------------------------------------------------------
// TqdTableFonts

void TqdTableFonts::Clear() {
  Loaded = false;
  Faces.clear();
  Files.clear();
  FaceIndex.clear();
  FileIndex.clear();
}

void TqdTableFonts::AddEntry(const std::string& ValueName, const std::string& FileName) {
  const std::string Bare = ExtractFileName(FileName);
  const int32_t Kind = GetFontFileKind(Bare);
  std::string Path = FileName;
  if (!FontsFolder.empty() && Bare == FileName) Path = IncludeTrailingPathDelimiter(FontsFolder) + FileName;

  std::vector<std::string> Found;
  std::string Full;
  if (Kind == fkTrueType && ReadTrueTypeFullName(Path, Full)) Found.push_back(Full);
  if (Found.empty()) {
    std::vector<TqdFontResourceFace> Records;
    ReadResourceFaces(Path, Records);
    for (const TqdFontResourceFace& F : Records) {
      std::string Face = F.FaceName;
      if (F.Weight > 699) Face += " Bold";
      if (F.Italic) Face += " Italic";
      if (Found.empty() || Found.back() != Face) Found.push_back(std::move(Face));
    }
  }
  if (Found.empty() || Found.front().empty()) {
    if (Found.empty()) Found.emplace_back();
    Found.front() = ValueName;
  }
  for (const std::string& F : Found) {
    std::string Face = F;
    const size_t P = Face.find(" (");
    if (P != std::string::npos) Face.resize(P);
    Face = TrimName(Face);
    if (Face.empty()) continue;
    Faces.push_back(std::move(Face));
    Files.push_back({Bare, Kind});
  }
}

void TqdTableFonts::BuildIndexes() {
  const int32_t N = GetCount();
  FaceIndex.resize(static_cast<size_t>(N));
  FileIndex.resize(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) FaceIndex[static_cast<size_t>(I)] = FileIndex[static_cast<size_t>(I)] = I;
  std::stable_sort(FaceIndex.begin(), FaceIndex.end(), [this](int32_t A, int32_t B) {
    return CompareFontNames(Faces[static_cast<size_t>(A)], Faces[static_cast<size_t>(B)]) < 0;
  });
  std::stable_sort(FileIndex.begin(), FileIndex.end(), [this](int32_t A, int32_t B) {
    return CompareFontNames(Files[static_cast<size_t>(A)].Name, Files[static_cast<size_t>(B)].Name) < 0;
  });
  Loaded = true;
}

namespace {

// The saved rows (FrameCacheFile): "LKFTABLE", format 1; the body holds the
// font index's stamp, the fonts folder, the count of rows and per row its
// face, file name and kind.
constexpr char RowsKind[8] = {'L', 'K', 'F', 'T', 'A', 'B', 'L', 'E'};
constexpr uint32_t RowsFormat = 1;

}  // namespace

bool TqdTableFonts::ReadSavedRows(const std::string& Path, uint64_t Stamp) {
  std::string Bytes;
  std::string_view Body;
  if (!ReadCacheFile(Path, MaxFontCacheFileSize, Bytes) || !UnframeCacheFile(Bytes, RowsKind, RowsFormat, Body))
    return false;
  TCacheReader R(Body);
  if (R.U64() != Stamp || R.Str() != FontsFolder) return false;
  const uint32_t N = R.Count(4 + 4 + 4);
  for (uint32_t I = 0; I < N && R.Ok(); ++I) {
    std::string Face = R.Str();
    std::string File = R.Str();
    const int32_t Kind = R.I32();
    Faces.push_back(std::move(Face));
    Files.push_back({std::move(File), Kind});
  }
  if (R.Ok() && R.AtEnd()) return true;
  Faces.clear();
  Files.clear();
  return false;
}

void TqdTableFonts::SaveRows(const std::string& Path, uint64_t Stamp) const {
  TCacheWriter W;
  W.U64(Stamp);
  W.Str(FontsFolder);
  W.U32(static_cast<uint32_t>(Faces.size()));
  for (size_t I = 0; I < Faces.size(); ++I) {
    W.Str(Faces[I]);
    W.Str(Files[I].Name);
    W.I32(Files[I].Kind);
  }
  WriteCacheFile(Path, FrameCacheFile(RowsKind, RowsFormat, W.Out));  // a folder that cannot be written is not used
}

void TqdTableFonts::Load() {
  if (Loaded) return;
  Clear();
  FromSavedRows = false;
  if (FontsFolder.empty()) GetSpecialFolderPath(CSIDL_FONTS, FontsFolder);
  // The saved rows, while the installed fonts are those they were saved from.
  const uint64_t Stamp = KeepsRows ? GetFontIndexStamp() : 0;
  const std::string Folder = Stamp != 0 ? GetFontCacheFolder() : std::string();
  const std::string RowsPath = Folder.empty() ? std::string() : JoinPath(Folder, "font-table");
  if (!RowsPath.empty() && ReadSavedRows(RowsPath, Stamp)) {
    FromSavedRows = true;
    BuildIndexes();
    return;
  }
  // One entry per installed file, named as its first face is.
  std::map<std::string, std::string> FilesSeen;
  std::vector<std::pair<std::string, std::string>> Entries;
  for (const TFontFaceInfo& F : EnumFontFaces()) {
    if (F.FilePath.empty() || FilesSeen.count(F.FilePath) != 0) continue;
    std::string Value = F.FullName;
    if (Value.empty()) Value = F.Style.empty() ? F.Family : F.Family + " " + F.Style;
    FilesSeen.emplace(F.FilePath, Value);
    Entries.emplace_back(Value, F.FilePath);
  }
  for (const auto& [Value, Path] : Entries) AddEntry(Value, Path);
  BuildIndexes();
  if (!RowsPath.empty()) SaveRows(RowsPath, Stamp);
}

void TqdTableFonts::EnsureLoaded() {
  if (!Loaded) Load();
}

int32_t TqdTableFonts::FindFace(std::string_view Face) const {
  auto It = std::lower_bound(FaceIndex.begin(), FaceIndex.end(), Face, [this](int32_t I, std::string_view K) {
    return CompareFontNames(Faces[static_cast<size_t>(I)], K) < 0;
  });
  if (It != FaceIndex.end() && CompareFontNames(Faces[static_cast<size_t>(*It)], Face) == 0) return *It;
  for (size_t I = 0; I < Faces.size(); ++I)
    if (CompareFontNames(Faces[I], Face) == 0) return static_cast<int32_t>(I);
  return -1;
}

int32_t TqdTableFonts::FindFile(std::string_view File) const {
  auto It = std::lower_bound(FileIndex.begin(), FileIndex.end(), File, [this](int32_t I, std::string_view K) {
    return CompareFontNames(Files[static_cast<size_t>(I)].Name, K) < 0;
  });
  if (It != FileIndex.end() && CompareFontNames(Files[static_cast<size_t>(*It)].Name, File) == 0) return *It;
  for (size_t I = 0; I < Files.size(); ++I)
    if (CompareFontNames(Files[I].Name, File) == 0) return static_cast<int32_t>(I);
  return -1;
}

std::string TqdTableFonts::GetFileOfFace(std::string_view Face) {
  EnsureLoaded();
  const int32_t I = FindFace(Face);
  return I < 0 ? std::string() : Files[static_cast<size_t>(I)].Name;
}

std::string TqdTableFonts::GetFaceOfFile(std::string_view File) {
  EnsureLoaded();
  const int32_t I = FindFile(File);
  return I < 0 ? std::string() : Faces[static_cast<size_t>(I)];
}

int32_t TqdTableFonts::GetKindOfFace(std::string_view Face) {
  EnsureLoaded();
  const int32_t I = FindFace(Face);
  return I < 0 ? 0 : Files[static_cast<size_t>(I)].Kind;
}

std::string GetFontFileOfFace(std::string_view Face) { return SystemFontTable.GetFileOfFace(Face); }
std::string GetFaceOfFontFile(std::string_view File) { return SystemFontTable.GetFaceOfFile(File); }
int32_t GetFaceFileKind(std::string_view Face) { return SystemFontTable.GetKindOfFace(Face); }
bool IsNonTrueTypeFace(std::string_view Face) {
  const int32_t K = GetFaceFileKind(Face);
  return K != fkTrueType && K != fkTrueTypeCollection;
}

bool HasTrueTypeStandIn(std::string_view Face) {
  // Asked for every text whose face is not installed: the answer per face
  // name is kept, so loading does not walk the installed faces each time.
  static std::mutex Lock;
  static std::unordered_map<std::string, bool> Known;
  const std::lock_guard<std::mutex> Guard(Lock);
  const auto [It, New] = Known.try_emplace(std::string(Face), false);
  if (New)
    for (const std::string& Family : GetFaceTableSubstitutes(Face))
      for (const TFontFaceInfo& F : EnumFontFaces(Family))
        if (F.Scalable && F.Format == TFontFormat::TrueType) It->second = true;
  return It->second;
}

// ---------------------------------------------------------------------------
// The list of installed faces

namespace {

void BuildSystemFontList(TqdParser& List) {
  auto Root = std::make_unique<TqdNode>();
  Root->SetName("Fonts");
  Root->AddAttribute("version", "1.0");
  TqdNode* R = static_cast<TqdNode*>(List.GetNodes().Add(std::move(Root)));
  // The full-name elements by name, so that each face finds its element
  // without a walk over all of them.
  std::unordered_map<std::string, TqdNode*> FullNames;
  for (const TFontFaceInfo& F : EnumFontFaces()) {
    if (F.FullName.empty() || F.Family.empty()) continue;
    TqdNode*& Full = FullNames[F.FullName];
    if (Full == nullptr) {
      Full = R->AddChildNode("FullName", "");
      Full->AddAttribute("name", F.FullName);
    }
    if (Full->FindChildByAttribute("FaceName", "name", F.Family, true) != nullptr) continue;
    int32_t Flags = 0;
    if (F.Italic) Flags |= 0x1;
    if (F.Weight >= 700) Flags |= 0x20;
    if (!F.Italic && F.Weight < 700) Flags |= 0x40;
    if (F.Format == TFontFormat::OpenTypeCFF) Flags |= 0x20000;
    if (F.Format == TFontFormat::TrueType) Flags |= 0x40000;
    TqdNode* Face = Full->AddChildNode("FaceName", "");
    Face->AddAttribute("name", F.Family);
    Face->AddAttribute("Style", F.Style);
    Face->AddAttribute("CharSet", "0");
    Face->AddAttribute("FontType", std::to_string(F.Scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE));
    Face->AddAttribute("FontFlags", std::to_string(Flags));
    Face->AddAttribute("Script", "Western");
  }
}

}  // namespace

const TqdParser& GetSystemFontList() {
  static TqdParser List;
  static std::once_flag Once;
  std::call_once(Once, [] { BuildSystemFontList(List); });
  return List;
}

namespace {

// The type GetFaceFontType reports for a face element's FontType.
int32_t ReportedFontType(int32_t T) {
  int32_t R = 0;
  if ((T & 1) != 0) R += 8;
  if ((T & 2) != 0) R += 32;
  if ((T & 4) != 0) R += 2;
  if ((T & 8) != 0) R += 16;
  return R == 0 ? 1 : R;
}

// The reported type of every face name of the list, keyed by the name in
// capitals: the face element a walk over the list finds first (full-name
// elements in order, the first face element of that name in it, ASCII case
// ignored).  Taken from the installed faces as the list is built from them,
// without building the list: a load asks for the faces of its texts only.
const std::unordered_map<std::string, int32_t>& FaceFontTypes() {
  static const std::unordered_map<std::string, int32_t> Types = [] {
    struct TFullName {
      size_t Position = 0;
      std::vector<std::string> Families;  // its face elements in order
    };
    struct TFirst {
      size_t FullName, Face;
      int32_t Type;
    };
    std::unordered_map<std::string, TFullName> FullNames;
    std::unordered_map<std::string, TFirst> First;
    for (const TFontFaceInfo& F : EnumFontFaces()) {
      if (F.FullName.empty() || F.Family.empty()) continue;
      auto [It, New] = FullNames.try_emplace(F.FullName);
      if (New) It->second.Position = FullNames.size() - 1;
      std::vector<std::string>& Families = It->second.Families;
      if (std::find(Families.begin(), Families.end(), F.Family) != Families.end()) continue;
      const TFirst Here{It->second.Position, Families.size(),
                        ReportedFontType(F.Scalable ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE)};
      Families.push_back(F.Family);
      auto [Jt, Added] = First.try_emplace(UpperAscii(F.Family), Here);
      if (!Added && std::tie(Here.FullName, Here.Face) < std::tie(Jt->second.FullName, Jt->second.Face))
        Jt->second = Here;
    }
    std::unordered_map<std::string, int32_t> Out;
    for (const auto& [Name, F] : First) Out.emplace(Name, F.Type);
    return Out;
  }();
  return Types;
}

int32_t FindFaceFontType(std::string_view Face) {
  const std::unordered_map<std::string, int32_t>& Types = FaceFontTypes();
  const auto It = Types.find(UpperAscii(Face));
  return It != Types.end() ? It->second : 1;
}

}  // namespace

int32_t GetFaceFontType(std::string_view Face) {
  // The installed faces never change in a process, so each face's answer
  // is kept: texts ask for every run they lay out.  The memory stays
  // bounded whatever names drawings bring.
  static std::mutex Lock;
  static std::unordered_map<std::string, int32_t> Known;
  const std::string Key(Face);
  {
    std::lock_guard<std::mutex> G(Lock);
    if (const auto It = Known.find(Key); It != Known.end()) return It->second;
  }
  const int32_t T = FindFaceFontType(Face);
  std::lock_guard<std::mutex> G(Lock);
  if (Known.size() >= 4096) Known.clear();
  Known.emplace(Key, T);
  return T;
}

int32_t GetFaceTrueTypeState(std::string_view Face) {
  const int32_t T = GetFaceFontType(Face);
  if (T == 1) return -1;
  return (T & 2) != 0 ? 1 : 0;
}

}  // namespace qd
