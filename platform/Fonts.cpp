/*
 * Resolves logical font requests to scalable faces and serves their metrics, advances and
 * outlines. CreateFontIndirect goes through TFontSystem::Create, which caches whole requests. On a
 * miss, Match picks a face by family name, then full name, then the substitution table, then a
 * generic family. MatchFamily answers from a saved index or asks fontconfig, and LoadFace opens
 * the chosen file with FreeType into a TFaceData that reads face-wide values in font units.
 * TFontObject scales those values for one request. A single TFontLibrary and its recursive mutex
 * are shared by every object. The index must be settled by EnsureIndex before any family question
 * is answered.
 */
#include "platform/Fonts.h"

#include "platform/BoundFontconfig.h"
#include "platform/BoundFreeType.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <filesystem>

#include <sys/stat.h>

#include "platform/FontIndex.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/SpecialFolders.h"

namespace qd {

// ---------------------------------------------------------------------------
// The libraries and the faces

namespace {

// FreeType and fontconfig, started once.  Every call into either runs under
// Lock (FreeType's library object and its faces are not thread-safe).  Faces
// hold this object, so it outlives every face however late one is freed.
struct TFontLibrary {
  // Recursive because locked paths call other locked paths: EnumFontFaces holds it and calls
  // Installed, and GetCharAdvances holds it while GetCharAdvanceF takes it again.
  std::recursive_mutex Lock;
  FT_Library Library = nullptr;
  FcConfig* Config = nullptr;  // once started
  // Kept apart from Config so that a start that failed (Config still nullptr) is not tried again
  // on every call.
  bool ConfigStarted = false;

  TFontLibrary() {
    // The object is built by TFontSystem's member initializer inside a function-local static, so
    // this throw leaves that static unbuilt, and the next FontSystem() call tries again.
    if (FT_Init_FreeType(&Library) != 0) throw EFontError("The font engine could not be started");
  }
  // fontconfig with its configuration and fonts, started on the first call
  // (under Lock): only a question the saved index cannot answer needs it.
  // nullptr: no configuration, no fonts.
  FcConfig* StartConfig() {
    if (!ConfigStarted) {
      ConfigStarted = true;
      Config = FcInitLoadConfigAndFonts();
    }
    return Config;
  }
  ~TFontLibrary() {
    if (Config != nullptr) FcConfigDestroy(Config);
    FT_Done_FreeType(Library);
  }
  TFontLibrary(const TFontLibrary&) = delete;
  TFontLibrary& operator=(const TFontLibrary&) = delete;
};

// Names compared the way face names are: without regard to ASCII case or blanks.
std::string FoldName(std::string_view S) {
  // Only ASCII letters are lowered and bytes of 0x80 and above pass through unchanged, so "Times
  // New Roman" and "timesnew roman" both become "timesnewroman".
  std::string R;
  R.reserve(S.size());
  for (char C : S) {
    if (C == ' ' || C == '\t') continue;
    R.push_back(C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C);
  }
  return R;
}

}  // namespace

class TFaceData {
public:
  std::shared_ptr<TFontLibrary> Library;
  FT_Face Face = nullptr;
  std::string Path;
  int32_t Index = 0;
  std::string Family, Style, FullName;
  bool IsTrueType = false;
  bool SymbolMap = false;
  bool Italic = false;
  bool FixedPitch = false;
  int32_t UnitsPerEm = 0;
  int32_t WinAscent = 0, WinDescent = 0;
  int32_t HheaAscender = 0, HheaDescender = 0, HheaLineGap = 0;
  int32_t TypoAscender = 0, TypoDescender = 0, TypoLineGap = 0;
  int32_t AvgCharWidth = 0, MaxAdvance = 0, WeightClass = 400;
  int32_t StrikeoutSize = 0, StrikeoutPosition = 0;
  int32_t UnderlinePosition = 0, UnderlineThickness = 0;
  int32_t XHeight = 0, CapHeight = 0;
  int32_t ItalicAngleTenths = 0;
  uint32_t FsSelection = 0, FsType = 0;
  uint32_t FirstChar = 0, LastChar = 0, DefaultChar = 0, BreakChar = 0x20;
  uint8_t FamilyNibble = FF_DONTCARE;
  int32_t BoxLeft = 0, BoxBottom = 0, BoxRight = 0, BoxTop = 0;
  TPanose Panose;

  // ReadFace runs before anyone else sees the object. LoadFace then overwrites the name fields
  // with fontconfig's names.
  TFaceData(std::shared_ptr<TFontLibrary> Lib, FT_Face F, std::string FilePath, int32_t FaceIndex)
      : Library(std::move(Lib)), Face(F), Path(std::move(FilePath)), Index(FaceIndex) {
    ReadFace();
  }
  // Locked because the last holder of a face may release it on any thread. The Library member is
  // destroyed only after this body, so the FreeType library is still alive for FT_Done_Face.
  ~TFaceData() {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    FT_Done_Face(Face);
  }
  TFaceData(const TFaceData&) = delete;
  TFaceData& operator=(const TFaceData&) = delete;

  // The following run under Library->Lock.
  uint32_t GlyphIndex(char32_t Code) const {
    // A result of 0 is the missing-glyph index, and HasGlyph relies on that.
    FT_UInt G = FT_Get_Char_Index(Face, Code);
    // Symbol faces keep their characters at U+F000 + code.
    if (G == 0 && SymbolMap && Code <= 0xFF) G = FT_Get_Char_Index(Face, 0xF000u + Code);
    return G;
  }
  int32_t AdvanceUnits(uint32_t Glyph) {
    // Any index outside the face falls back to glyph 0, which keeps the Advances subscript in
    // range.
    if (Glyph >= static_cast<uint32_t>(Face->num_glyphs)) Glyph = 0;
    // Sized on first use; the max with 1 guarantees a slot for glyph 0.
    if (Advances.empty()) Advances.assign(static_cast<size_t>(std::max<FT_Long>(Face->num_glyphs, 1)), -1);
    int32_t& A = Advances[Glyph];
    if (A < 0) {
      FT_Fixed V = 0;
      // With FT_LOAD_NO_SCALE the advance comes back in font units. A failed read is recorded as
      // 0, so it is not retried.
      if (FT_Get_Advance(Face, Glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &V) != 0) V = 0;
      // Clamped to be non-negative, so a slot never returns to the -1 "unread" mark.
      A = static_cast<int32_t>(std::clamp<FT_Fixed>(V, 0, 0x7FFFFFFF));
    }
    return A;
  }
  std::shared_ptr<const TGlyphOutline> Shape(uint32_t Glyph, int32_t Embolden);

private:
  std::vector<int32_t> Advances;  // font units per glyph index, -1 until read
  // Keyed by glyph index in the high 32 bits and embolden amount in the low 32 bits. Entries are
  // never removed.
  std::unordered_map<uint64_t, std::shared_ptr<const TGlyphOutline>> Shapes;
  void ReadFace();
};

// Fills the face-wide values in font units. It starts from FreeType's generic fields, refines them
// from the hhea, post and OS/2 tables, puts defaults where a value is missing or zero, and then
// derives the family nibble.
void TFaceData::ReadFace() {
  UnitsPerEm = Face->units_per_EM;
  FT_ULong GlyfLength = 0;  // with no buffer, the call only reports the table's length
  // True only for sfnt faces with a non-empty glyf table, so faces whose outlines are CFF report
  // false.
  IsTrueType = FT_IS_SFNT(Face) &&
               FT_Load_Sfnt_Table(Face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &GlyfLength) == 0 &&
               GlyfLength > 0;
  // The Unicode map is preferred, then the MS symbol map (which sets SymbolMap and enables the
  // U+F000 lookup), then whatever map comes first.
  if (FT_Select_Charmap(Face, FT_ENCODING_UNICODE) != 0) {
    if (FT_Select_Charmap(Face, FT_ENCODING_MS_SYMBOL) == 0) SymbolMap = true;
    else if (Face->num_charmaps > 0) FT_Set_Charmap(Face, Face->charmaps[0]);
  }
  // Generic values first; the sfnt tables refine them.
  WinAscent = TypoAscender = HheaAscender = Face->ascender;
  // FreeType's descender is negative. WinDescent is kept positive, while the Typo and Hhea
  // descenders keep the sign.
  WinDescent = -Face->descender;
  TypoDescender = HheaDescender = Face->descender;
  // For example, ascender 1900, descender -500 and height 2500 give a gap of 2500 - 2400 = 100. A
  // negative result becomes 0.
  TypoLineGap = HheaLineGap = std::max(0, Face->height - (Face->ascender - Face->descender));
  MaxAdvance = Face->max_advance_width;
  UnderlinePosition = Face->underline_position;
  UnderlineThickness = Face->underline_thickness;
  WeightClass = (Face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  Italic = (Face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  FixedPitch = FT_IS_FIXED_WIDTH(Face);
  BoxLeft = static_cast<int32_t>(Face->bbox.xMin);
  BoxBottom = static_cast<int32_t>(Face->bbox.yMin);
  BoxRight = static_cast<int32_t>(Face->bbox.xMax);
  BoxTop = static_cast<int32_t>(Face->bbox.yMax);

  if (auto* H = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(Face, FT_SFNT_HHEA))) {
    HheaAscender = H->Ascender;
    HheaDescender = H->Descender;
    HheaLineGap = H->Line_Gap;
    MaxAdvance = H->advance_Width_Max;
  }
  if (auto* P = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(Face, FT_SFNT_POST))) {
    UnderlinePosition = P->underlinePosition;
    UnderlineThickness = P->underlineThickness;
    // italicAngle is 16.16 fixed point in degrees, so -12.5 degrees becomes -125 tenths.
    ItalicAngleTenths = static_cast<int32_t>(Round(static_cast<double>(P->italicAngle) / 65536.0 * 10.0));
    if (P->isFixedPitch != 0) FixedPitch = true;
  }
  int32_t FamilyClass = 0;
  auto* O = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
  // FreeType marks a face without a usable OS/2 table with version 0xFFFF, and such a face takes
  // the character-map branch instead.
  if (O != nullptr && O->version != 0xFFFFu) {
    // The Win values replace the generic ones only when they describe a positive height.
    if (O->usWinAscent + O->usWinDescent > 0) {
      WinAscent = O->usWinAscent;
      WinDescent = O->usWinDescent;
    }
    TypoAscender = O->sTypoAscender;
    TypoDescender = O->sTypoDescender;
    TypoLineGap = O->sTypoLineGap;
    AvgCharWidth = O->xAvgCharWidth;
    // A weight class outside 1..1000 is ignored, leaving the style-flag guess.
    if (O->usWeightClass >= 1 && O->usWeightClass <= 1000) WeightClass = O->usWeightClass;
    FsType = O->fsType;
    FsSelection = O->fsSelection;
    // Bits 0 and 9 of fsSelection, the italic and oblique bits, both count as italic.
    Italic = Italic || (O->fsSelection & 0x0201u) != 0;
    StrikeoutSize = O->yStrikeoutSize;
    StrikeoutPosition = O->yStrikeoutPosition;
    // The class ID sits in the high byte; the subclass in the low byte is dropped.
    FamilyClass = (O->sFamilyClass >> 8) & 0xFF;
    const FT_Byte* B = O->panose;
    Panose = {B[0], B[1], B[2], B[3], B[4], B[5], B[6], B[7], B[8], B[9]};
    FirstChar = O->usFirstCharIndex;
    LastChar = O->usLastCharIndex;
    // These four fields exist only from OS/2 version 2 on.
    if (O->version >= 2) {
      XHeight = O->sxHeight;
      CapHeight = O->sCapHeight;
      DefaultChar = O->usDefaultChar;
      BreakChar = O->usBreakChar;
    }
  } else {
    // No OS/2 table: the character range from the character map.
    FT_UInt G = 0;
    // An empty map returns G == 0, which skips the loop and leaves both ends at 0.
    FirstChar = static_cast<uint32_t>(std::min<FT_ULong>(FT_Get_First_Char(Face, &G), 0xFFFF));
    FT_ULong C = FirstChar, Last = FirstChar;
    // Walks the map upward and keeps the last code at or below 0xFFFF. For example, codes
    // 0x20..0x7E followed by 0x1F600 leave LastChar at 0x7E.
    while (G != 0 && C <= 0xFFFF) {
      Last = C;
      C = FT_Get_Next_Char(Face, C, &G);
    }
    LastChar = static_cast<uint32_t>(Last);
  }
  if (SymbolMap) {
    // Symbol faces report their range back in 0..0xFF. LastChar is moved only when it lies in
    // F000..F0FF.
    if (FirstChar >= 0xF000u) FirstChar -= 0xF000u;
    if (LastChar >= 0xF000u && LastChar <= 0xF0FFu) LastChar -= 0xF000u;
  }
  // PANOSE family type 2 with proportion 9 marks a monospaced Latin text face.
  if (Panose.bFamilyType == 2 && Panose.bProportion == 9) FixedPitch = true;
  // Falls back to a 4/5 split of the em. For example, 2048 units give WinAscent 1638 and
  // WinDescent 410.
  if (WinAscent < 0 || WinDescent < 0 || WinAscent + WinDescent <= 0) {
    WinAscent = UnitsPerEm * 4 / 5;
    WinDescent = UnitsPerEm - WinAscent;
  }
  // With 2048 units and nothing in the tables, the strikeout size becomes max(thickness, 102) and
  // its position becomes XHeight/2, or 512 when there is no x-height.
  if (StrikeoutSize <= 0) StrikeoutSize = std::max(UnderlineThickness, UnitsPerEm / 20);
  if (StrikeoutPosition <= 0) StrikeoutPosition = XHeight > 0 ? XHeight / 2 : UnitsPerEm / 4;
  if (UnderlineThickness <= 0) UnderlineThickness = std::max(1, UnitsPerEm / 20);
  // With 2048 units this defaults to -204, below the baseline.
  if (UnderlinePosition == 0) UnderlinePosition = -(UnitsPerEm / 10);

  // The family nibble: from the PANOSE classification, else from the
  // family class of the face.
  if (FixedPitch) {
    FamilyNibble = FF_MODERN;
  } else if (Panose.bFamilyType == 2) {
    FamilyNibble = (Panose.bSerifStyle >= 11 && Panose.bSerifStyle <= 13) ? FF_SWISS
                   : (Panose.bSerifStyle >= 2)                             ? FF_ROMAN
                                                                            : FF_DONTCARE;
  } else if (Panose.bFamilyType == 3) {
    FamilyNibble = FF_SCRIPT;
  } else if (Panose.bFamilyType == 4 || Panose.bFamilyType == 5) {
    FamilyNibble = FF_DECORATIVE;
  }
  // Reached when PANOSE left FF_DONTCARE; falls back to the face's family class.
  if (FamilyNibble == FF_DONTCARE && !FixedPitch) {
    if ((FamilyClass >= 1 && FamilyClass <= 5) || FamilyClass == 7) FamilyNibble = FF_ROMAN;
    else if (FamilyClass == 8) FamilyNibble = FF_SWISS;
    else if (FamilyClass == 10) FamilyNibble = FF_SCRIPT;
    else if (FamilyClass == 9 || FamilyClass == 12) FamilyNibble = FF_DECORATIVE;
  }
}

// Returns the outline in font units for a glyph and embolden amount, building it at most once per
// key. The metrics are taken from the built contours, so a glyph that fails to load still has its
// advance.
std::shared_ptr<const TGlyphOutline> TFaceData::Shape(uint32_t Glyph, int32_t Embolden) {
  if (Glyph >= static_cast<uint32_t>(Face->num_glyphs)) Glyph = 0;
  const uint64_t Key = (static_cast<uint64_t>(Glyph) << 32) | static_cast<uint32_t>(Embolden);
  auto It = Shapes.find(Key);
  if (It != Shapes.end()) return It->second;

  auto G = std::make_shared<TGlyphOutline>();
  // The advance is widened by the embolden amount, so 1000 units emboldened by 85 advance by 1085.
  const double Advance = static_cast<double>(AdvanceUnits(Glyph)) + Embolden;
  G->Metrics.AdvanceX = Advance;
  G->Metrics.CellIncX = Clamp32(Round(Advance));
  // Loads an unhinted outline in font units, ignoring embedded bitmaps and any transform set on
  // the face.
  const FT_Int32 Flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
  // A glyph the face cannot give (a load error, a malformed outline) is a
  // glyph without contours: it still advances.
  if (FT_Load_Glyph(Face, Glyph, Flags) == 0 && Face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline& Ol = Face->glyph->outline;
    // Grows the outline by Embolden units in both X and Y before conversion, so the ink box
    // includes the extra weight.
    if (Embolden > 0 && Ol.n_contours > 0) FT_Outline_EmboldenXY(&Ol, Embolden, Embolden);
    const int32_t NPoints = Ol.n_points, NContours = Ol.n_contours;
    if (NPoints > 0 && NContours > 0) {
      std::vector<TPointF> Points(static_cast<size_t>(NPoints));
      std::vector<TOutlinePointTag> Tags(static_cast<size_t>(NPoints));
      std::vector<int32_t> Ends(static_cast<size_t>(NContours));
      for (int32_t I = 0; I < NPoints; ++I) {
        Points[size_t(I)] = {static_cast<double>(Ol.points[I].x), static_cast<double>(Ol.points[I].y)};
        // The cast relies on FreeType's tag values 0, 1 and 2 (conic, on, cubic) equalling
        // TOutlinePointTag's.
        Tags[size_t(I)] = static_cast<TOutlinePointTag>(FT_CURVE_TAG(Ol.tags[I]));
      }
      for (int32_t I = 0; I < NContours; ++I) Ends[size_t(I)] = Ol.contours[I];
      try {
        BuildGlyphContours(Points.data(), Tags.data(), NPoints, Ends.data(), NContours,
                           std::max(1.0, UnitsPerEm / 2048.0), G->Contours);
      } catch (const EFontError&) {
        // A malformed outline is cached as a glyph without contours, so the error is not raised
        // again for the same key.
        G->Contours.clear();
      }
    }
  }
  double L, B, R, T;
  if (GetContoursExtent(G->Contours, L, B, R, T)) {
    G->Metrics.InkLeft = L;
    G->Metrics.InkBottom = B;
    G->Metrics.InkRight = R;
    G->Metrics.InkTop = T;
    // Rounds the ink outward to whole units. For example, L = -3.2 and R = 500.5 give BL = -4 and
    // BR = 501, a width of 505. GlyphOrigin takes the top edge because Y grows upward.
    const int64_t BL = Floor(L), BB = Floor(B), BR = Ceil(R), BT = Ceil(T);
    G->Metrics.BlackBoxX = Clamp32(BR - BL);
    G->Metrics.BlackBoxY = Clamp32(BT - BB);
    G->Metrics.GlyphOrigin = {Clamp32(BL), Clamp32(BT)};
  }
  Shapes.emplace(Key, G);
  return G;
}

// ---------------------------------------------------------------------------
// Matching and the caches

namespace {

// WidthFactor scales widths when a wider face stands in for a narrow one: Arial Narrow drawn with
// Liberation Sans uses 0.82.
struct TSubstitute {
  const char* Family;
  double WidthFactor;
};

struct TSubstituteRule {
  std::vector<const char*> Names;
  std::vector<TSubstitute> Targets;
};

// The first rule whose Names holds the folded face name wins, and its Targets are tried in order.
const std::vector<TSubstituteRule>& SubstituteRules() {
  static const std::vector<TSubstituteRule> Rules = {
      {{"Arial", "Helvetica", "Arial Unicode MS", "Microsoft Sans Serif", "MS Sans Serif", "Segoe UI", "Calibri",
        "Candara", "Century Gothic", "Franklin Gothic Medium", "Lucida Sans Unicode", "Trebuchet MS", "Swiss",
        "sans-serif", "sans"},
       {{"Liberation Sans", 1.0}, {"DejaVu Sans", 1.0}}},
      {{"Arial Narrow"}, {{"Liberation Sans Narrow", 1.0}, {"Liberation Sans", 0.82}, {"DejaVu Sans", 0.82}}},
      {{"Tahoma", "Verdana"}, {{"DejaVu Sans", 1.0}, {"Liberation Sans", 1.0}}},
      {{"Times New Roman", "Times", "Cambria", "Georgia", "Book Antiqua", "Palatino Linotype", "Garamond", "Century",
        "Constantia", "Roman", "serif"},
       {{"Liberation Serif", 1.0}, {"DejaVu Serif", 1.0}}},
      {{"Courier New", "Courier", "Consolas", "Lucida Console", "Fixedsys", "Terminal", "Modern", "monospace", "mono"},
       {{"Liberation Mono", 1.0}, {"DejaVu Sans Mono", 1.0}}},
      {{"Symbol", "Wingdings", "Wingdings 2", "Wingdings 3", "Webdings", "Marlett"}, {{"DejaVu Sans", 1.0}}},
      {{"SimSun", "NSimSun", "SimHei", "Microsoft YaHei", "FangSong", "KaiTi"},
       {{"Noto Sans CJK SC", 1.0}, {"WenQuanYi Zen Hei", 1.0}, {"DejaVu Sans", 1.0}}},
      {{"PMingLiU", "MingLiU", "Microsoft JhengHei"},
       {{"Noto Sans CJK TC", 1.0}, {"WenQuanYi Zen Hei", 1.0}, {"DejaVu Sans", 1.0}}},
      {{"MS Gothic", "MS PGothic", "MS UI Gothic", "MS Mincho", "MS PMincho", "Meiryo", "Yu Gothic"},
       {{"Noto Sans CJK JP", 1.0}, {"DejaVu Sans", 1.0}}},
      {{"Gulim", "Batang", "Dotum", "Malgun Gothic"}, {{"Noto Sans CJK KR", 1.0}, {"DejaVu Sans", 1.0}}},
  };
  return Rules;
}

// When no rule lists the name, the pitch and family bits choose instead. The low 2 bits hold the
// pitch and the high nibble the family, so an unknown name with FF_ROMAN gets DefaultSerifFace,
// then DejaVu Serif.
std::vector<TSubstitute> SubstitutesOf(std::string_view FaceName, uint8_t PitchAndFamily) {
  const std::string Key = FoldName(FaceName);
  if (!Key.empty()) {
    for (const TSubstituteRule& R : SubstituteRules())
      if (std::any_of(R.Names.begin(), R.Names.end(), [&](const char* N) { return FoldName(N) == Key; }))
        return R.Targets;
  }
  const uint8_t Family = PitchAndFamily & 0xF0;
  if ((PitchAndFamily & 0x03) == FIXED_PITCH || Family == FF_MODERN)
    return {{DefaultMonoFace, 1.0}, {"DejaVu Sans Mono", 1.0}};
  if (Family == FF_ROMAN) return {{DefaultSerifFace, 1.0}, {"DejaVu Serif", 1.0}};
  return {{DefaultSansFace, 1.0}, {"DejaVu Sans", 1.0}};
}

// The generic family fontconfig is asked for when no candidate is installed.
const char* GenericFamily(uint8_t PitchAndFamily) {
  // Makes the same pitch-and-family tests as SubstitutesOf, so both pick the same kind of face.
  const uint8_t Family = PitchAndFamily & 0xF0;
  if ((PitchAndFamily & 0x03) == FIXED_PITCH || Family == FF_MODERN) return "monospace";
  if (Family == FF_ROMAN) return "serif";
  return "sans-serif";
}

// Used only in Match's last, any-family question, so the charset steers fontconfig toward a face
// covering that script. nullptr adds no language.
const char* LanguageOfCharset(uint8_t Charset) {
  switch (Charset) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGEUL_CHARSET:
    case JOHAB_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case VIETNAMESE_CHARSET: return "vi";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    case EASTEUROPE_CHARSET: return "pl";
    default: return nullptr;
  }
}

// Moves the strings of a fontconfig list to the end of To and frees the list.
void TakeStrings(FcStrList* List, std::vector<std::string>& To) {
  if (List == nullptr) return;
  while (FcChar8* S = FcStrListNext(List)) To.emplace_back(reinterpret_cast<const char*>(S));
  FcStrListDone(List);
}

// Destroys the pattern on every return path. A null pattern is allowed.
struct TPatternGuard {
  FcPattern* P;
  explicit TPatternGuard(FcPattern* Pattern) : P(Pattern) {}
  ~TPatternGuard() {
    if (P != nullptr) FcPatternDestroy(P);
  }
  TPatternGuard(const TPatternGuard&) = delete;
  TPatternGuard& operator=(const TPatternGuard&) = delete;
};

// The value of a string property in English when the pattern has several
// languages, else the first.
std::string PatternString(FcPattern* P, const char* Object, const char* LangObject) {
  int32_t Pick = 0;
  FcChar8* Lang = nullptr;
  for (int32_t N = 0; FcPatternGetString(P, LangObject, N, &Lang) == FcResultMatch; ++N) {
    if (std::string_view(reinterpret_cast<const char*>(Lang)) == "en") {
      Pick = N;
      break;
    }
  }
  FcChar8* S = nullptr;
  if (FcPatternGetString(P, Object, Pick, &S) != FcResultMatch &&
      FcPatternGetString(P, Object, 0, &S) != FcResultMatch)
    return {};
  return reinterpret_cast<const char*>(S);
}

bool PatternHasFamily(FcPattern* P, const std::string& Folded) {
  FcChar8* S = nullptr;
  for (int32_t N = 0; FcPatternGetString(P, FC_FAMILY, N, &S) == FcResultMatch; ++N)
    if (FoldName(reinterpret_cast<const char*>(S)) == Folded) return true;
  return false;
}

// Fields fontconfig does not report keep TFontFaceInfo's defaults.
TFontFaceInfo FaceInfoOf(FcPattern* P) {
  TFontFaceInfo I;
  I.Family = PatternString(P, FC_FAMILY, FC_FAMILYLANG);
  I.Style = PatternString(P, FC_STYLE, FC_STYLELANG);
  I.FullName = PatternString(P, FC_FULLNAME, FC_FULLNAMELANG);
  if (I.FullName.empty()) {
    const std::string S = FoldName(I.Style);
    // For example, family "DejaVu Sans" with style "Bold" gives "DejaVu Sans Bold", while style
    // "Book" gives just "DejaVu Sans".
    I.FullName = (S.empty() || S == "regular" || S == "book" || S == "normal") ? I.Family : I.Family + " " + I.Style;
  }
  FcChar8* File = nullptr;
  if (FcPatternGetString(P, FC_FILE, 0, &File) == FcResultMatch) I.FilePath = reinterpret_cast<const char*>(File);
  int V = 0;
  if (FcPatternGetInteger(P, FC_INDEX, 0, &V) == FcResultMatch) I.FaceIndex = V;
  double W = 0;
  // fontconfig may store the weight as a double or as an integer. Either is converted to the
  // OpenType 1..1000 scale and clamped.
  if (FcPatternGetDouble(P, FC_WEIGHT, 0, &W) == FcResultMatch)
    I.Weight = std::clamp(static_cast<int32_t>(FcWeightToOpenTypeDouble(W)), 1, 1000);
  else if (FcPatternGetInteger(P, FC_WEIGHT, 0, &V) == FcResultMatch)
    I.Weight = std::clamp(FcWeightToOpenType(V), 1, 1000);
  if (FcPatternGetInteger(P, FC_SLANT, 0, &V) == FcResultMatch) I.Italic = V != FC_SLANT_ROMAN;
  // Values at or above FC_MONO count as fixed pitch, so both mono and charcell spacing do.
  if (FcPatternGetInteger(P, FC_SPACING, 0, &V) == FcResultMatch) I.FixedPitch = V >= FC_MONO;
  FcBool B = FcFalse;
  if (FcPatternGetBool(P, FC_SCALABLE, 0, &B) == FcResultMatch) I.Scalable = B != FcFalse;
  FcChar8* Format = nullptr;
  if (FcPatternGetString(P, FC_FONTFORMAT, 0, &Format) == FcResultMatch) {
    const std::string_view F(reinterpret_cast<const char*>(Format));
    I.Format = F == "TrueType" ? TFontFormat::TrueType : F == "CFF" ? TFontFormat::OpenTypeCFF : TFontFormat::Other;
  }
  return I;
}

using TFontKey =
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, bool, bool, bool, uint8_t, uint8_t, std::string, int32_t>;
using TMatchKey = std::tuple<std::string, int32_t, bool, uint8_t, uint8_t>;

// Substituted is set whenever the requested name itself did not match, including the generic
// fallback.
struct TMatch {
  std::shared_ptr<TFaceData> Face;
  double WidthFactor = 1.0;
  bool Substituted = false;
};

TFontScanHook ScanHook = nullptr;  // SetFontScanHook
size_t WalkLimit = FontFolderWalkLimit;  // SetFontFolderWalkLimit

// Zero or negative weights mean FW_NORMAL and values above 1000 are capped, so weights 0 and 400
// share cache entries.
int32_t NormalWeight(int32_t W) noexcept { return W <= 0 ? FW_NORMAL : std::min(W, 1000); }

// Holds three caches, each under Library->Lock: faces by file and index, face choices by request,
// and font objects by full request. It also holds the index saved across processes.
class TFontSystem {
public:
  // Shared with every TFaceData so that the FreeType library outlives any face still held
  // elsewhere.
  std::shared_ptr<TFontLibrary> Library = std::make_shared<TFontLibrary>();

  TFontHandle Create(const TLogFont& LF) {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    const int32_t Weight = NormalWeight(LF.lfWeight);
    // Covers every field that changes metrics or matching. The face name is folded and the weight
    // normalised, so spellings and weights that match alike share one object.
    const TFontKey Key{LF.lfHeight,   LF.lfWidth,       LF.lfEscapement, LF.lfOrientation,     Weight,
                       LF.lfItalic,   LF.lfUnderline,   LF.lfStrikeOut,  LF.lfCharSet,         LF.lfPitchAndFamily,
                       FoldName(LF.lfFaceName), LF.lfSlant};
    auto It = Fonts.find(Key);
    if (It != Fonts.end()) return It->second;
    const TMatch* M = Match(LF, Weight);
    // Reached only when even the generic, any-family question found nothing. Such requests are not
    // cached.
    if (M == nullptr) return nullptr;
    auto Font = std::make_shared<TFontObject>(LF, M->Face, M->WidthFactor, M->Substituted);
    TFontHandle Result = Font;
    Fonts.emplace(Key, std::move(Font));
    // Eviction runs only once the cache exceeds FontCacheLimit. Objects that callers still hold
    // survive it, so the size may stay above the limit.
    if (Fonts.size() > FontCacheLimit) {
      // Drop what nobody else holds.
      for (auto I = Fonts.begin(); I != Fonts.end();) {
        // A use count of 1 means only this map holds the object.
        if (I->second.use_count() == 1) I = Fonts.erase(I);
        else ++I;
      }
    }
    return Result;
  }

  size_t CachedCount() {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    return Fonts.size();
  }

  // The list is filled once by the first EnsureIndex and never replaced later, so the reference
  // stays on the same contents.
  const std::vector<TFontFaceInfo>& Installed() {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    EnsureIndex();
    return Saved.Faces;
  }

  const std::vector<std::string>& FontDirs() {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    EnsureIndex();
    return Saved.Dirs;
  }

  uint64_t IndexStamp() {
    std::lock_guard<std::recursive_mutex> G(Library->Lock);
    EnsureIndex();
    // 0 when the answers live only in this process's memory.
    return SavedInFile ? Saved.StampHash() : 0;
  }

private:
  // One TFaceData per file and face index, shared by every font object drawn from it. Entries are
  // never removed.
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<TFaceData>> Faces;
  std::map<TMatchKey, TMatch> Matches;
  std::map<TFontKey, std::shared_ptr<TFontObject>> Fonts;
  // fontconfig's answers: from the saved index while its stamp holds, else
  // asked of fontconfig and saved (FontIndex.h).
  TFontIndex Saved;
  std::string SavedPath;
  bool SavedReady = false;
  bool SavedInFile = false;  // the file holds this stamp (read or written)
  bool KeepInMemory = false;  // the answers may not match the stamp: never saved
  std::string Language;       // GetFontMatchLanguage() at the first question

  void EnsureIndex() {
    // Set first, so the work runs once per process even when it ends early with answers kept only
    // in memory.
    if (SavedReady) return;
    SavedReady = true;
    // fontconfig reads the locale once per process too.
    Language = GetFontMatchLanguage();
    SavedPath = GetFontIndexPath();
    std::string Bytes;
    TFontIndex Read;
    if (!SavedPath.empty() && ReadCacheFile(SavedPath, MaxFontCacheFileSize, Bytes) &&
        TFontIndex::Parse(Bytes, Read) && Read.StampHolds()) {
      Saved = std::move(Read);
      SavedInFile = true;
      return;
    }
    // The cache folder is made before the stamp is taken: making it changes
    // the time of the folder above it, which may be a stamped one.
    if (!SavedPath.empty()) {
      std::error_code Ec;
      std::filesystem::create_directories(ExtractFileDir(SavedPath), Ec);
    }
    // The stamp is taken before fontconfig reads what it stamps, so a file
    // that changes while fontconfig reads its folders is newer than the
    // stamp.  Which paths to stamp only the configuration tells: it is read
    // once here for its lists of files and folders alone.
    Saved.Variables = TFontIndex::CurrentVariables();
    std::vector<std::string> Before;
    bool Whole = true;
    // A separate configuration is loaded only to learn which paths to stamp, and is destroyed
    // before fontconfig loads fonts.
    if (FcConfig* Plan = FcInitLoadConfig()) {
      Before = StampedPaths(Plan, Whole);
      FcConfigDestroy(Plan);
    }
    TFontIndex Stamp;
    Stamp.StampPaths(Before);
    FcConfig* Config = Library->StartConfig();
    // Without a configuration the index keeps only its variables, so Installed and FontDirs return
    // empty lists.
    if (Config == nullptr) return;  // no answers worth keeping
    // Runs after the first stamp and before fontconfig lists any font.
    if (ScanHook != nullptr) ScanHook();
    ListInstalled(Config);
    TakeStrings(FcConfigGetFontDirs(Config), Saved.Dirs);
    // A font folder tree too large to walk whole leaves folders unstamped:
    // a font added to one of them would not move the stamp, so the answers
    // are not saved, and every process asks fontconfig.
    if (!Whole) {
      KeepInMemory = true;
      return;
    }
    // Stamped again now, with whatever the loaded configuration names
    // besides: unless every path is as it was before fontconfig read it
    // (and every tree was walked whole again), the answers may be older
    // than the stamp, and they are not saved.
    std::vector<std::string> After = StampedPaths(Config, Whole);
    After.insert(After.end(), Before.begin(), Before.end());
    Saved.StampPaths(std::move(After));
    // A change in the environment variables during the read also keeps the answers out of the
    // file.
    if (!Whole || Saved.Paths != Stamp.Paths || Saved.Variables != TFontIndex::CurrentVariables()) {
      KeepInMemory = true;
      return;
    }
    SaveIndex();
  }

  // An empty pattern matches every installed font, and the object set limits the properties
  // fetched.
  void ListInstalled(FcConfig* Config) {
    TPatternGuard Pattern(FcPatternCreate());
    FcObjectSet* Objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FULLNAME,
                                            FC_FULLNAMELANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_SPACING,
                                            FC_SCALABLE, FC_FONTFORMAT, nullptr);
    FcFontSet* Set = FcFontList(Config, Pattern.P, Objects);
    FcObjectSetDestroy(Objects);
    std::vector<TFontFaceInfo>& Out = Saved.Faces;
    if (Set != nullptr) {
      for (int32_t I = 0; I < Set->nfont; ++I) Out.push_back(FaceInfoOf(Set->fonts[I]));
      FcFontSetDestroy(Set);
    }
    // Sorted so the list has the same order in every process, whether it was read from the file or
    // built here.
    std::sort(Out.begin(), Out.end(), [](const TFontFaceInfo& A, const TFontFaceInfo& B) {
      return std::tie(A.Family, A.Style, A.FilePath, A.FaceIndex) < std::tie(B.Family, B.Style, B.FilePath, B.FaceIndex);
    });
  }

  // What fontconfig's answers depend on: the configuration files it read
  // and their folders, its configuration folders, the user's configuration
  // places (also those that do not exist yet) and every font folder with
  // all its subfolders.  Whole is cleared when a folder tree was too large
  // to walk whole (the list then lacks some of its folders).
  static std::vector<std::string> StampedPaths(FcConfig* Config, bool& Whole) {
    std::vector<std::string> Paths, Trees;  // Trees: folders stamped with all their subfolders
    TakeStrings(FcConfigGetConfigFiles(Config), Paths);
    // N is fixed before the loop, so only the configuration files get their folders added, not the
    // folders appended here.
    for (size_t I = 0, N = Paths.size(); I < N; ++I) Paths.push_back(ExtractFileDir(Paths[I]));
    TakeStrings(FcConfigGetConfigDirs(Config), Trees);
    TakeStrings(FcConfigGetFontDirs(Config), Trees);
    const char* HomeVariable = std::getenv("HOME");
    // HOME is used only when it is an absolute path.
    const std::string Home = HomeVariable != nullptr && HomeVariable[0] == '/' ? HomeVariable : "";
    const std::string UserConfig = AbsoluteXDGBaseDir("XDG_CONFIG_HOME", ".config");
    const std::string UserData = AbsoluteXDGBaseDir("XDG_DATA_HOME", ".local/share");
    if (!UserConfig.empty()) {
      for (const char* P : {"/fontconfig", "/fontconfig/fonts.conf"}) Paths.push_back(UserConfig + P);
      Trees.push_back(UserConfig + "/fontconfig/conf.d");
    }
    if (!UserData.empty()) Trees.push_back(UserData + "/fonts");
    if (!Home.empty()) {
      Paths.push_back(Home + "/.fonts.conf");
      Trees.push_back(Home + "/.fonts.conf.d");
      Trees.push_back(Home + "/.fonts");
    }
    // A folder within one walked already is among that one's folders.
    std::sort(Trees.begin(), Trees.end());
    Trees.erase(std::unique(Trees.begin(), Trees.end()), Trees.end());
    std::string_view Walked;
    // A root is skipped when it lies below the root walked just before it. For example,
    // /usr/share/fonts/truetype is skipped after /usr/share/fonts, but /usr/share/fonts2 is not,
    // because the character after the shared part is not '/'.
    for (const std::string& Root : Trees) {
      if (!Walked.empty() && Root.size() > Walked.size() && Root.compare(0, Walked.size(), Walked) == 0 &&
          (Walked.back() == '/' || Root[Walked.size()] == '/'))
        continue;
      if (!AddFolderTree(Root, Paths)) Whole = false;
      Walked = Root;
    }
    return Paths;
  }

  // Root and every folder below it, links to folders followed (as
  // fontconfig follows them, so that the folders it lists are among these)
  // but never into a folder of the same branch.  Bounded: a huge tree stops
  // being walked after WalkLimit entries, and the result is false (some of
  // its folders are missing from Paths); true when the tree was walked
  // whole.
  static bool AddFolderTree(const std::string& Root, std::vector<std::string>& Paths) {
    const size_t MaxEntries = WalkLimit;
    struct TLevel {
      std::string Path;
      dev_t Device;
      ino_t Node;
      size_t Parent;  // index in Levels, or npos for the root
    };
    Paths.push_back(Root);
    struct stat St{};
    // A missing root or a root that is not a folder is still listed, so its creation later changes
    // the stamp, and it counts as walked whole.
    if (::stat(Root.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return true;
    std::vector<TLevel> Levels{{Root, St.st_dev, St.st_ino, std::string::npos}};
    std::vector<size_t> Pending{0};
    size_t Seen = 0;
    namespace fs = std::filesystem;
    while (!Pending.empty()) {
      const size_t Current = Pending.back();
      Pending.pop_back();
      std::error_code Ec;
      // Unreadable folders yield no entries rather than an error. Any other error ends the listing
      // of that folder alone.
      fs::directory_iterator It(Levels[Current].Path, fs::directory_options::skip_permission_denied, Ec);
      for (; !Ec && It != fs::directory_iterator(); It.increment(Ec)) {
        // Every entry counts, files included, across the whole tree. With a limit of 3, a root
        // holding four files returns false at the fourth.
        if (Seen >= MaxEntries) return false;
        ++Seen;
        std::error_code E2;
        // is_directory follows links, so a link to a folder is walked like a folder.
        if (!It->is_directory(E2)) continue;
        std::string Sub = It->path().string();
        // stat follows the link too, so the loop test compares the target's device and inode.
        if (::stat(Sub.c_str(), &St) != 0) continue;
        bool Loop = false;
        // Only the chain of ancestors is checked, so a link back to a parent is skipped, while one
        // folder reached by two separate branches is walked from both.
        for (size_t A = Current; A != std::string::npos && !Loop; A = Levels[A].Parent)
          Loop = Levels[A].Device == St.st_dev && Levels[A].Node == St.st_ino;
        if (Loop) continue;
        Paths.push_back(Sub);
        // Levels is addressed by index because push_back may move its elements.
        Levels.push_back({std::move(Sub), St.st_dev, St.st_ino, Current});
        Pending.push_back(Levels.size() - 1);
      }
    }
    return true;
  }

  // Writes the index; answers another process saved meanwhile under the
  // same stamp are kept.  A folder that cannot be written is not used.
  void SaveIndex() {
    if (SavedPath.empty() || KeepInMemory) return;
    std::string Bytes;
    TFontIndex OnDisk;
    // Matches another process saved under the same stamp are merged in. try_emplace keeps this
    // process's own answer where both have one.
    if (ReadCacheFile(SavedPath, MaxFontCacheFileSize, Bytes) && TFontIndex::Parse(Bytes, OnDisk) &&
        OnDisk.StampHash() == Saved.StampHash())
      for (auto& [K, A] : OnDisk.Matches) Saved.Matches.try_emplace(K, std::move(A));
    // SavedInFile is set only once a write succeeds, so IndexStamp reports 0 until then.
    if (WriteCacheFile(SavedPath, Saved.Serialize())) SavedInFile = true;
  }

  // fontconfig's best face of a family for the weight and slant (or, with
  // AnyFamily, whatever scalable face it offers); no answer when fontconfig
  // has no configuration.
  std::optional<TFontMatchAnswer> AskFontconfig(const TFontMatchKey& K) {
    FcConfig* Config = Library->StartConfig();
    if (Config == nullptr) return std::nullopt;
    TFontMatchAnswer A;
    TPatternGuard Pattern(FcPatternCreate());
    FcPatternAddString(Pattern.P, FC_FAMILY, reinterpret_cast<const FcChar8*>(K.Family.c_str()));
    // The request's OpenType weight is converted to fontconfig's own scale.
    FcPatternAddInteger(Pattern.P, FC_WEIGHT, FcWeightFromOpenType(K.Weight));
    FcPatternAddInteger(Pattern.P, FC_SLANT, K.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(Pattern.P, FC_SCALABLE, FcTrue);
    if (K.HasLanguage) FcPatternAddString(Pattern.P, FC_LANG, reinterpret_cast<const FcChar8*>(K.Language.c_str()));
    // A failed substitution yields a not-found answer that is cached, unlike the nullopt returned
    // without a configuration.
    if (FcConfigSubstitute(Config, Pattern.P, FcMatchPattern) == FcFalse) return A;
    FcDefaultSubstitute(Pattern.P);
    FcResult Result = FcResultNoMatch;
    TPatternGuard Found(FcFontMatch(Config, Pattern.P, &Result));
    if (Found.P == nullptr) return A;
    // fontconfig always offers some font, so a face of another family is turned down unless any
    // family will do. When "Arial" is not installed, this lets the substitution table be tried
    // next.
    if (!K.AnyFamily && !PatternHasFamily(Found.P, FoldName(K.Family))) return A;
    TFontFaceInfo Info = FaceInfoOf(Found.P);
    if (Info.FilePath.empty()) return A;
    A.Found = true;
    A.Face = std::move(Info);
    return A;
  }
  // Faces are cached by path and face index. A file that fails to open is not cached and is opened
  // again on the next request.
  std::shared_ptr<TFaceData> LoadFace(const std::string& Path, int32_t Index, const TFontFaceInfo& Info) {
    const auto Key = std::make_pair(Path, Index);
    auto It = Faces.find(Key);
    if (It != Faces.end()) return It->second;
    FT_Face F = nullptr;
    if (FT_New_Face(Library->Library, Path.c_str(), Index, &F) != 0) return nullptr;
    // Bitmap-only faces, ems under 16 units and faces without glyphs are turned down.
    if (!FT_IS_SCALABLE(F) || F->units_per_EM < 16 || F->num_glyphs <= 0) {
      FT_Done_Face(F);
      return nullptr;
    }
    auto Data = std::make_shared<TFaceData>(Library, F, Path, Index);
    // fontconfig's names are preferred and FreeType's fill the gaps. Because faces are cached by
    // path and index, the names given with the first request stick.
    Data->Family = Info.Family.empty() && F->family_name ? F->family_name : Info.Family;
    Data->Style = Info.Style.empty() && F->style_name ? F->style_name : Info.Style;
    Data->FullName = Info.FullName.empty() ? Data->Family : Info.FullName;
    Faces.emplace(Key, Data);
    return Data;
  }

  // The best face of a family for the weight and slant; nullptr unless the
  // face found carries the family (or, with AnyFamily, whatever scalable
  // face fontconfig offers).  fontconfig is asked only when the index does
  // not hold the answer yet.
  std::shared_ptr<TFaceData> MatchFamily(const std::string& Family, int32_t Weight, bool Italic, const char* Lang,
                                         bool AnyFamily) {
    EnsureIndex();
    // The key carries the locale read at the first question, so answers given under one locale are
    // not reused under another.
    const TFontMatchKey Key{Family, Weight, Italic, Lang != nullptr, Lang != nullptr ? Lang : "", AnyFamily, Language};
    auto It = Saved.Matches.find(Key);
    if (It == Saved.Matches.end()) {
      std::optional<TFontMatchAnswer> A = AskFontconfig(Key);
      // No configuration: nothing is stored, so the next call asks again.
      if (!A) return nullptr;
      // A locale changed since the first question may be the one fontconfig
      // read: its answer is then not the key's.
      if (GetFontMatchLanguage() != Language) KeepInMemory = true;
      // Not-found answers are stored too, so a missing family is asked of fontconfig once per
      // index. Each new answer is written out at once.
      It = Saved.Matches.emplace(Key, std::move(*A)).first;
      SaveIndex();
    }
    if (!It->second.Found) return nullptr;
    const TFontFaceInfo& Info = It->second.Face;
    return LoadFace(Info.FilePath, Info.FaceIndex, Info);
  }

  // A face whose full name is the name ("Liberation Sans Bold").
  std::shared_ptr<TFaceData> MatchFullName(const std::string& Name) {
    // Searches the whole installed list linearly and takes only scalable faces.
    const std::string Folded = FoldName(Name);
    for (const TFontFaceInfo& I : Installed())
      if (I.Scalable && FoldName(I.FullName) == Folded) return LoadFace(I.FilePath, I.FaceIndex, I);
    return nullptr;
  }

  const TMatch* Match(const TLogFont& LF, int32_t Weight) {
    // Size, width and effects are left out of the key, so requests differing only in those share
    // one face choice.
    const TMatchKey Key{FoldName(LF.lfFaceName), Weight, LF.lfItalic, LF.lfCharSet, LF.lfPitchAndFamily};
    auto It = Matches.find(Key);
    if (It != Matches.end()) return &It->second;
    TMatch M;
    // A blank name goes straight to substitution.
    if (!FoldName(LF.lfFaceName).empty()) {
      M.Face = MatchFamily(LF.lfFaceName, Weight, LF.lfItalic, nullptr, false);
      if (!M.Face) M.Face = MatchFullName(LF.lfFaceName);
    }
    if (!M.Face) {
      M.Substituted = true;
      for (const TSubstitute& S : SubstitutesOf(LF.lfFaceName, LF.lfPitchAndFamily)) {
        M.Face = MatchFamily(S.Family, Weight, LF.lfItalic, nullptr, false);
        if (M.Face) {
          M.WidthFactor = S.WidthFactor;
          break;
        }
      }
    }
    if (!M.Face)
      M.Face = MatchFamily(GenericFamily(LF.lfPitchAndFamily), Weight, LF.lfItalic, LanguageOfCharset(LF.lfCharSet),
                           true);
    // A failed match is not cached, so a later request asks again.
    if (!M.Face) return nullptr;
    return &Matches.emplace(Key, std::move(M)).first->second;
  }
};

TFontSystem& FontSystem() {
  // Built on first use; the language makes its initialisation thread-safe.
  static TFontSystem System;
  return System;
}

}  // namespace

// ---------------------------------------------------------------------------
// Font objects

TFontObject::TFontObject(const TLogFont& LF, std::shared_ptr<TFaceData> FaceData, double WidthFactor,
                         bool IsSubstitute)
    : LogFont(LF), Face(std::move(FaceData)), Substituted(IsSubstitute) {
  // Locked because ComputeMetrics reads the shared face through AdvanceUnits and GlyphIndex.
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  ComputeMetrics(WidthFactor);
}

TFontObject::~TFontObject() = default;

const std::string& TFontObject::GetFilePath() const noexcept { return Face->Path; }
int32_t TFontObject::GetFaceIndex() const noexcept { return Face->Index; }

// Turns the face's font-unit values into logical units for this request. ScaleY comes from
// lfHeight and ScaleX from lfWidth or ScaleY, and every metric is then rounded through them.
void TFontObject::ComputeMetrics(double WidthFactor) {
  TFaceData& F = *Face;
  const double U = F.UnitsPerEm;
  const double A = F.WinAscent, D = F.WinDescent;
  const int64_t H = LogFont.lfHeight;
  const int32_t Weight = NormalWeight(LogFont.lfWeight);
  // Synthetic bold is used only when the request is at least semibold and the face is lighter than
  // that.
  Embolden = Weight >= FW_SEMIBOLD && F.WeightClass < FW_SEMIBOLD;
  Oblique = LogFont.lfItalic && !F.Italic;
  // For example, a 2048-unit em is emboldened by 85 units.
  EmboldenUnits = Embolden ? std::max(1, F.UnitsPerEm / 24) : 0;

  // Negative heights give the em height: -16 with a 2048-unit em gives ScaleY 16/2048. Positive
  // heights give the cell height: 20 over A+D = 2288 gives 20/2288.
  if (H < 0) ScaleY = static_cast<double>(-H) / U;
  else if (H > 0) ScaleY = static_cast<double>(H) / (A + D);
  else ScaleY = DefaultFontEmHeight / U;
  // The width basis is AvgCharWidth, else the advance of 'x', else half the em.
  double Avg = F.AvgCharWidth;
  if (Avg <= 0) {
    Avg = F.AdvanceUnits(F.GlyphIndex(U'x'));
    if (Avg <= 0) Avg = U / 2;
  }
  const int64_t W = LogFont.lfWidth < 0 ? -static_cast<int64_t>(LogFont.lfWidth) : LogFont.lfWidth;
  // An explicit width scales the average width to it: W = 8 with Avg = 1000 gives 0.008. Otherwise
  // X follows Y, times WidthFactor (0.82 for a narrow request drawn with a regular face).
  ScaleX = W != 0 ? static_cast<double>(W) / Avg : ScaleY * WidthFactor;
  // lfSlant is in tenths of a degree, clamped to ±85°. Synthetic oblique adds a shear of 0.2 on
  // top.
  const double SlantDegrees = std::clamp(LogFont.lfSlant, -850, 850) / 10.0;
  const double Shear = (Oblique ? 0.2 : 0.0) + std::tan(SlantDegrees * 3.14159265358979323846 / 180.0);
  // M21 = Shear·ScaleY makes X' = X·ScaleX + Y·Shear·ScaleY, so points shift right in proportion
  // to their height.
  GlyphTransform = {ScaleX, 0.0, Shear * ScaleY, ScaleY, 0.0, 0.0};

  auto Y = [&](double V) { return Clamp32(Round(V * ScaleY)); };
  auto X = [&](double V) { return Clamp32(Round(V * ScaleX)); };

  TTextMetric& TM = Outline.otmTextMetrics;
  TM.tmHeight = H > 0 ? static_cast<int32_t>(H) : Y(A + D);
  // The ascent is capped at the height, and the descent takes the rest.
  TM.tmAscent = std::min(Y(A), TM.tmHeight);
  TM.tmDescent = TM.tmHeight - TM.tmAscent;
  const int64_t Em = H < 0 ? -H : Round(U * ScaleY);
  // For example, lfHeight -16 with A+D = 2288 and a 2048-unit em gives tmHeight Round(17.875) = 18
  // and Em 16, so the internal leading is 2.
  TM.tmInternalLeading = Clamp32(TM.tmHeight - Em);
  // The hhea line gap is reduced by however much the Win box is taller than the hhea box. With
  // equal boxes of 2288 and a gap of 67, Gap stays 67.
  const double Gap = F.HheaLineGap - ((A + D) - (F.HheaAscender - F.HheaDescender));
  TM.tmExternalLeading = std::max(0, Y(Gap));
  TM.tmAveCharWidth = W != 0 ? Clamp32(W) : X(Avg);
  TM.tmMaxCharWidth = X(F.MaxAdvance + EmboldenUnits);
  TM.tmWeight = Embolden ? Weight : F.WeightClass;
  TM.tmOverhang = 0;
  TM.tmFirstChar = F.FirstChar;
  TM.tmLastChar = F.LastChar;
  TM.tmDefaultChar = F.DefaultChar;
  TM.tmBreakChar = F.BreakChar;
  TM.tmItalic = F.Italic || Oblique;
  TM.tmUnderlined = LogFont.lfUnderline;
  TM.tmStruckOut = LogFont.lfStrikeOut;
  // The TMPF_FIXED_PITCH bit is set here when the face is not fixed pitch.
  TM.tmPitchAndFamily = static_cast<uint8_t>((F.FixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR |
                                             (F.IsTrueType ? TMPF_TRUETYPE : 0) | F.FamilyNibble);
  // Symbol faces report SYMBOL_CHARSET, and DEFAULT_CHARSET requests report ANSI_CHARSET.
  TM.tmCharSet = F.SymbolMap                             ? SYMBOL_CHARSET
                 : LogFont.lfCharSet == DEFAULT_CHARSET ? ANSI_CHARSET
                                                        : LogFont.lfCharSet;

  TOutlineTextMetric& O = Outline;
  O.otmPanoseNumber = F.Panose;
  O.otmfsSelection = F.FsSelection;
  O.otmfsType = F.FsType;
  O.otmItalicAngle = Oblique && F.ItalicAngleTenths == 0 ? -113 : F.ItalicAngleTenths;  // atan(0.2)
  O.otmEMSquare = static_cast<uint32_t>(F.UnitsPerEm);
  O.otmAscent = Y(F.TypoAscender);
  O.otmDescent = Y(F.TypoDescender);
  O.otmLineGap = Y(F.TypoLineGap);
  O.otmsCapEmHeight = Y(F.CapHeight);
  O.otmsXHeight = Y(F.XHeight);
  // Y grows upward, so the box's top edge comes second and its bottom last.
  O.otmrcFontBox = {X(F.BoxLeft), Y(F.BoxTop), X(F.BoxRight), Y(F.BoxBottom)};
  O.otmMacAscent = Y(F.HheaAscender);
  O.otmMacDescent = Y(F.HheaDescender);
  O.otmMacLineGap = Y(F.HheaLineGap);
  // Scaled sizes are kept at least 1 so that very small fonts still draw the line.
  O.otmsStrikeoutSize = std::max(1, Y(F.StrikeoutSize));
  O.otmsStrikeoutPosition = Y(F.StrikeoutPosition);
  O.otmsUnderscoreSize = std::max(1, Y(F.UnderlineThickness));
  O.otmsUnderscorePosition = Y(F.UnderlinePosition);
  O.otmpFamilyName = F.Family;
  O.otmpStyleName = F.Style;
  O.otmpFullName = F.FullName;
}

bool TFontObject::HasGlyph(char32_t Code) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  return Face->GlyphIndex(Code) != 0;
}

double TFontObject::GetCharAdvanceF(char32_t Code) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  // The embolden widening is added in font units before scaling, the same as in Shape's advance.
  return (static_cast<double>(Face->AdvanceUnits(Face->GlyphIndex(Code))) + EmboldenUnits) * ScaleX;
}

int32_t TFontObject::GetCharAdvance(char32_t Code) const { return Clamp32(Round(GetCharAdvanceF(Code))); }

void TFontObject::GetCharAdvances(std::u16string_view Text, std::vector<int32_t>& Advances) const {
  std::vector<char32_t> Codes;
  DecodeCodePoints(Text, Codes);
  Advances.clear();
  Advances.reserve(Codes.size());
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  // Decoding happens before the lock, and the lock is taken once for the whole loop; the recursive
  // mutex lets each GetCharAdvance lock again.
  for (char32_t C : Codes) Advances.push_back(GetCharAdvance(C));
}

void TFontObject::GetCharAdvances(std::string_view Utf8, std::vector<int32_t>& Advances) const {
  std::vector<char32_t> Codes;
  DecodeCodePoints(Utf8, Codes);
  Advances.clear();
  Advances.reserve(Codes.size());
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  for (char32_t C : Codes) Advances.push_back(GetCharAdvance(C));
}

TTextExtent TFontObject::GetTextExtent(std::u16string_view Text) const {
  std::vector<int32_t> A;
  GetCharAdvances(Text, A);
  int64_t Sum = 0;
  for (int32_t V : A) Sum += V;
  // The height is tmHeight whatever the text. The widths are summed in 64 bits and clamped.
  return {Clamp32(Sum), GetTextMetrics().tmHeight};
}

TTextExtent TFontObject::GetTextExtent(std::string_view Utf8) const {
  std::vector<int32_t> A;
  GetCharAdvances(Utf8, A);
  int64_t Sum = 0;
  for (int32_t V : A) Sum += V;
  return {Clamp32(Sum), GetTextMetrics().tmHeight};
}

std::shared_ptr<const TGlyphOutline> TFontObject::GetGlyphShape(char32_t Code) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  // The outline stays in font units, shared by all fonts of the face with the same embolden
  // amount.
  return Face->Shape(Face->GlyphIndex(Code), EmboldenUnits);
}

uint32_t TFontObject::GetGlyphIndex(char32_t Code) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  return Face->GlyphIndex(Code);
}

double TFontObject::GetGlyphAdvanceF(uint32_t Glyph) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  return (static_cast<double>(Face->AdvanceUnits(Glyph)) + EmboldenUnits) * ScaleX;
}

std::shared_ptr<const TGlyphOutline> TFontObject::GetGlyphShapeByIndex(uint32_t Glyph) const {
  std::lock_guard<std::recursive_mutex> G(Face->Library->Lock);
  return Face->Shape(Glyph, EmboldenUnits);
}

// Copies the cached outline through GlyphTransform, then recomputes the ink box from the
// transformed points, since shear and scaling move it. Metrics are reset first, so a glyph without
// contours reports a zero box.
void TFontObject::GetGlyphOutline(char32_t Code, TGlyphOutline& Out) const {
  const std::shared_ptr<const TGlyphOutline> Shape = GetGlyphShape(Code);
  Out.Contours.clear();
  Out.Metrics = {};
  Out.Contours.reserve(Shape->Contours.size());
  for (const TGlyphContour& C : Shape->Contours) {
    TGlyphContour T;
    T.Start = GlyphTransform.Apply(C.Start);
    T.Records = C.Records;
    T.Points.reserve(C.Points.size());
    for (const TPointF& P : C.Points) T.Points.push_back(GlyphTransform.Apply(P));
    Out.Contours.push_back(std::move(T));
  }
  TGlyphMetrics& M = Out.Metrics;
  // Shape's advance already includes the embolden amount, so only scaling is applied here.
  M.AdvanceX = Shape->Metrics.AdvanceX * ScaleX;
  M.CellIncX = Clamp32(Round(M.AdvanceX));
  double L, B, R, T;
  if (GetContoursExtent(Out.Contours, L, B, R, T)) {
    M.InkLeft = L;
    M.InkBottom = B;
    M.InkRight = R;
    M.InkTop = T;
    const int64_t BL = Floor(L), BB = Floor(B), BR = Ceil(R), BT = Ceil(T);
    M.BlackBoxX = Clamp32(BR - BL);
    M.BlackBoxY = Clamp32(BT - BB);
    M.GlyphOrigin = {Clamp32(BL), Clamp32(BT)};
  }
}

// ---------------------------------------------------------------------------
// Free functions

TFontHandle CreateFontIndirect(const TLogFont& LogFont) { return FontSystem().Create(LogFont); }

size_t GetFontCacheCount() { return FontSystem().CachedCount(); }

std::vector<std::string> GetFaceSubstitutes(std::string_view FaceName, uint8_t PitchAndFamily) {
  std::vector<std::string> Out;
  for (const TSubstitute& S : SubstitutesOf(FaceName, PitchAndFamily)) Out.emplace_back(S.Family);
  return Out;
}

// Unlike GetFaceSubstitutes, there is no pitch-based fallback: unknown or blank names give an
// empty list.
std::vector<std::string> GetFaceTableSubstitutes(std::string_view FaceName) {
  std::vector<std::string> Out;
  const std::string Key = FoldName(FaceName);
  if (Key.empty()) return Out;
  for (const TSubstituteRule& R : SubstituteRules())
    if (std::any_of(R.Names.begin(), R.Names.end(), [&](const char* N) { return FoldName(N) == Key; })) {
      for (const TSubstitute& S : R.Targets) Out.emplace_back(S.Family);
      break;
    }
  return Out;
}

std::vector<TFontFaceInfo> EnumFontFaces(std::string_view Family) {
  TFontSystem& S = FontSystem();
  // Held across Installed and the copy, so the list is read under the same lock that fills it.
  std::lock_guard<std::recursive_mutex> G(S.Library->Lock);
  const std::vector<TFontFaceInfo>& All = S.Installed();
  // An empty family returns a copy of every installed face.
  if (Family.empty()) return All;
  const std::string Folded = FoldName(Family);
  std::vector<TFontFaceInfo> Out;
  for (const TFontFaceInfo& I : All)
    if (FoldName(I.Family) == Folded) Out.push_back(I);
  return Out;
}

std::vector<std::string> GetFontConfigDirs() {
  // The configuration already read for the faces (or the index saved from
  // it), not a second one.
  return FontSystem().FontDirs();
}

uint64_t GetFontIndexStamp() { return FontSystem().IndexStamp(); }

// These are plain globals set without the lock; EnsureIndex and AddFolderTree read them when they
// run.
void SetFontScanHook(TFontScanHook Hook) { ScanHook = Hook; }
void SetFontFolderWalkLimit(size_t Entries) { WalkLimit = Entries; }

void DecodeCodePoints(std::u16string_view Text, std::vector<char32_t>& Out) {
  Out.clear();
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    // A high surrogate followed by a low one forms one code point. For example, D83D DE00 gives
    // 0x1F600.
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      Out.push_back(0x10000u + ((static_cast<char32_t>(C) - 0xD800u) << 10) + (Text[I + 1] - 0xDC00u));
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      // A lone surrogate of either kind becomes U+FFFD.
      Out.push_back(0xFFFD);
    } else {
      Out.push_back(C);
    }
  }
}

void DecodeCodePoints(std::string_view Utf8, std::vector<char32_t>& Out) {
  Out.clear();
  Out.reserve(Utf8.size());
  const auto* S = reinterpret_cast<const unsigned char*>(Utf8.data());
  const size_t N = Utf8.size();
  size_t I = 0;
  while (I < N) {
    const unsigned char B = S[I];
    if (B < 0x80) {
      Out.push_back(B);
      ++I;
      continue;
    }
    int32_t Len = 0;
    char32_t Code = 0, Min = 0;
    // Lead bytes C0, C1 and F5..FF get no length and fail, since C0 and C1 can only start overlong
    // forms.
    if (B >= 0xC2 && B <= 0xDF) Len = 2, Code = B & 0x1Fu, Min = 0x80;
    else if (B >= 0xE0 && B <= 0xEF) Len = 3, Code = B & 0x0Fu, Min = 0x800;
    else if (B >= 0xF0 && B <= 0xF4) Len = 4, Code = B & 0x07u, Min = 0x10000;
    // A sequence cut off by the end of the input also fails, one replacement per byte.
    bool Ok = Len > 0 && I + static_cast<size_t>(Len) <= N;
    for (int32_t K = 1; Ok && K < Len; ++K) {
      if ((S[I + static_cast<size_t>(K)] & 0xC0u) != 0x80u) Ok = false;
      else Code = (Code << 6) | (S[I + static_cast<size_t>(K)] & 0x3Fu);
    }
    // Overlong forms (for example E0 80 80 decoding below 0x800), values above 0x10FFFF and
    // encoded surrogates are rejected. E2 82 AC passes as 0x20AC.
    if (Ok && (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF))) Ok = false;
    if (Ok) {
      Out.push_back(Code);
      I += static_cast<size_t>(Len);
    } else {
      // One replacement per byte that cannot start a sequence, so a bad
      // byte never swallows the characters after it.
      Out.push_back(0xFFFD);
      ++I;
    }
  }
}

}  // namespace qd
