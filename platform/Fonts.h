#pragma once
// Fonts: logical font descriptions, the font objects made from them, their
// metrics, character advances, text extents and glyph outlines, and the list
// of installed faces.  Faces are found through fontconfig and read through
// FreeType.
//
// A logical font (TLogFont) describes the font a caller wants: a face name,
// a height, an optional average character width, a weight, italic,
// underline, strike-out, a character set, pitch and family, and the angle of
// its text.  CreateFontIndirect turns it into a font object (TFontObject):
// the face file chosen for it, the scale from font units to logical units
// and the metrics at that scale.  Font objects are immutable, shared between
// equal descriptions and safe to use from several threads.
//
// Choosing the face:
// 1. the requested face name, when an installed family (or a face's full
//    name) carries it, compared without regard to case or blanks;
// 2. else, for a name of the table below, its substitutes in order; for any
//    other name (an empty one included) the default of the pitch and family:
//    Liberation Mono, then DejaVu Sans Mono for fixed pitch or the modern
//    family; Liberation Serif, then DejaVu Serif for the roman family;
//    Liberation Sans, then DejaVu Sans for everything else;
// 3. else whatever scalable face fontconfig offers for the generic family of
//    the pitch and family (monospace, serif or sans-serif) and the language
//    of the character set.
// Within the chosen family fontconfig picks the style nearest to the weight
// and slant.  When the face found is lighter than semi-bold (600) and the
// weight asks for 600 or more, the outlines are emboldened (by 1/24 of the
// em, which also widens every advance by that much); when italic is asked
// for and the face is upright, the outlines are slanted (X += 0.2 Y).
//
// The substitution table (names compared without regard to case or blanks):
//   Arial, Helvetica, Arial Unicode MS, Microsoft Sans Serif, MS Sans Serif,
//   Segoe UI, Calibri, Candara, Century Gothic, Franklin Gothic Medium,
//   Lucida Sans Unicode, Trebuchet MS, Swiss, sans-serif, sans
//                               -> Liberation Sans, DejaVu Sans
//   Arial Narrow                -> Liberation Sans Narrow; else Liberation
//                                  Sans at 0.82 of its width, DejaVu Sans at 0.82
//   Tahoma, Verdana             -> DejaVu Sans, Liberation Sans
//   Times New Roman, Times, Cambria, Georgia, Book Antiqua, Palatino
//   Linotype, Garamond, Century, Constantia, Roman, serif
//                               -> Liberation Serif, DejaVu Serif
//   Courier New, Courier, Consolas, Lucida Console, Fixedsys, Terminal,
//   Modern, monospace, mono     -> Liberation Mono, DejaVu Sans Mono
//   Symbol, Wingdings, Wingdings 2, Wingdings 3, Webdings, Marlett
//                               -> DejaVu Sans (the pictograph codes these
//                                  faces keep in the private-use area stay
//                                  without glyphs)
//   SimSun, NSimSun, SimHei, Microsoft YaHei, FangSong, KaiTi
//                               -> Noto Sans CJK SC, WenQuanYi Zen Hei, DejaVu Sans
//   PMingLiU, MingLiU, Microsoft JhengHei
//                               -> Noto Sans CJK TC, WenQuanYi Zen Hei, DejaVu Sans
//   MS Gothic, MS PGothic, MS UI Gothic, MS Mincho, MS PMincho, Meiryo, Yu Gothic
//                               -> Noto Sans CJK JP, DejaVu Sans
//   Gulim, Batang, Dotum, Malgun Gothic
//                               -> Noto Sans CJK KR, DejaVu Sans
// A character the chosen face lacks is drawn and measured as the face's
// missing-glyph symbol (no per-character fallback to other faces).
//
// Sizes: lfHeight < 0 asks for an em (character) height of -lfHeight
// logical units, lfHeight > 0 for a cell height (ascent + descent, the
// face's Windows ascent and descent) of lfHeight, 0 for an em height of
// DefaultFontEmHeight.  lfWidth != 0 asks for an average character width of
// |lfWidth| (the face's average width scaled); 0 keeps the face's aspect.
// lfSlant leans the glyphs (oblique text) without changing their advances.
//
// The fontconfig configuration is the one fontconfig finds on first use of
// this layer (FONTCONFIG_FILE, when set, names it); it is read once.  Its
// answers (the installed faces, the font folders, each family match) are
// kept in the saved font index (FontIndex.h), and a process whose index is
// still valid answers from it without starting fontconfig.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FontOutline.h"
#include "platform/Types.h"

namespace qd {

// Character sets (the byte drawings store with a face).
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;
inline constexpr uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr uint8_t HANGEUL_CHARSET = 129;
inline constexpr uint8_t JOHAB_CHARSET = 130;
inline constexpr uint8_t GB2312_CHARSET = 134;
inline constexpr uint8_t CHINESEBIG5_CHARSET = 136;
inline constexpr uint8_t GREEK_CHARSET = 161;
inline constexpr uint8_t TURKISH_CHARSET = 162;
inline constexpr uint8_t VIETNAMESE_CHARSET = 163;
inline constexpr uint8_t HEBREW_CHARSET = 177;
inline constexpr uint8_t ARABIC_CHARSET = 178;
inline constexpr uint8_t BALTIC_CHARSET = 186;
inline constexpr uint8_t RUSSIAN_CHARSET = 204;
inline constexpr uint8_t THAI_CHARSET = 222;
inline constexpr uint8_t EASTEUROPE_CHARSET = 238;
inline constexpr uint8_t OEM_CHARSET = 255;

// lfPitchAndFamily: pitch in the low two bits, family in the high nibble.
inline constexpr uint8_t DEFAULT_PITCH = 0;
inline constexpr uint8_t FIXED_PITCH = 1;
inline constexpr uint8_t VARIABLE_PITCH = 2;
inline constexpr uint8_t FF_DONTCARE = 0x00;
inline constexpr uint8_t FF_ROMAN = 0x10;
inline constexpr uint8_t FF_SWISS = 0x20;
inline constexpr uint8_t FF_MODERN = 0x30;
inline constexpr uint8_t FF_SCRIPT = 0x40;
inline constexpr uint8_t FF_DECORATIVE = 0x50;

// tmPitchAndFamily flag bits (the family is in the high nibble as above).
// Note the old meaning of the first bit: set for a VARIABLE-pitch font.
inline constexpr uint8_t TMPF_FIXED_PITCH = 0x01;
inline constexpr uint8_t TMPF_VECTOR = 0x02;
inline constexpr uint8_t TMPF_TRUETYPE = 0x04;
inline constexpr uint8_t TMPF_DEVICE = 0x08;

inline constexpr int32_t FW_DONTCARE = 0;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_SEMIBOLD = 600;
inline constexpr int32_t FW_BOLD = 700;

// The em height of a font whose lfHeight is 0.
inline constexpr int32_t DefaultFontEmHeight = 12;

// The faces the defaults of the table above start with.
inline constexpr const char* DefaultSansFace = "Liberation Sans";
inline constexpr const char* DefaultSerifFace = "Liberation Serif";
inline constexpr const char* DefaultMonoFace = "Liberation Mono";

// A logical font.  The face name is UTF-8 and kept whole (no length limit).
struct TLogFont {
  int32_t lfHeight = 0;       // < 0 em height, > 0 cell height, 0 default
  int32_t lfWidth = 0;        // average character width; 0: the face's aspect
  int32_t lfEscapement = 0;   // angle of the baseline, tenths of a degree counter-clockwise
  int32_t lfOrientation = 0;  // kept; text output rotates glyphs by lfEscapement
  // An extension of this layer: the glyphs lean by this angle (tenths of a
  // degree, positive to the right, X += tan(angle) * Y before the text turns
  // with lfEscapement), on top of a simulated italic; pinned to +-85 degrees.
  int32_t lfSlant = 0;
  int32_t lfWeight = 0;       // 0 (= 400) .. 1000
  bool lfItalic = false;
  bool lfUnderline = false;
  bool lfStrikeOut = false;
  uint8_t lfCharSet = DEFAULT_CHARSET;
  uint8_t lfOutPrecision = 0;   // kept, not used
  uint8_t lfClipPrecision = 0;  // kept, not used
  uint8_t lfQuality = 0;        // kept, not used: output is always aliased
  uint8_t lfPitchAndFamily = 0;
  std::string lfFaceName;
  friend bool operator==(const TLogFont&, const TLogFont&) = default;
};

// Text metrics in logical units at the font's size.  Character codes are
// Unicode code points.
struct TTextMetric {
  int32_t tmHeight = 0;            // cell height = tmAscent + tmDescent
  int32_t tmAscent = 0;            // above the baseline
  int32_t tmDescent = 0;           // below the baseline (positive)
  int32_t tmInternalLeading = 0;   // tmHeight - em height
  int32_t tmExternalLeading = 0;   // extra space the face asks for between lines
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;            // of the face, or the weight asked for when emboldened
  int32_t tmOverhang = 0;          // always 0
  uint32_t tmFirstChar = 0;        // the face's lowest and highest code (at most 0xFFFF)
  uint32_t tmLastChar = 0;
  uint32_t tmDefaultChar = 0;      // drawn for missing characters; 0: the face's missing-glyph symbol
  uint32_t tmBreakChar = 0x20;     // the word-break character
  bool tmItalic = false;           // the face is italic or slanted
  bool tmUnderlined = false;
  bool tmStruckOut = false;
  uint8_t tmPitchAndFamily = 0;    // TMPF_* bits | FF_* family
  uint8_t tmCharSet = 0;
};

// The PANOSE classification of a face (ten bytes, as the face stores them).
struct TPanose {
  uint8_t bFamilyType = 0;
  uint8_t bSerifStyle = 0;
  uint8_t bWeight = 0;
  uint8_t bProportion = 0;
  uint8_t bContrast = 0;
  uint8_t bStrokeVariation = 0;
  uint8_t bArmStyle = 0;
  uint8_t bLetterform = 0;
  uint8_t bMidline = 0;
  uint8_t bXHeight = 0;
};

// Outline text metrics: the face's design metrics at the font's size
// (logical units, Y up, descents negative) and its names.
struct TOutlineTextMetric {
  TTextMetric otmTextMetrics;
  TPanose otmPanoseNumber;
  uint32_t otmfsSelection = 0;      // the face's style bits (bit 0 italic, bit 5 bold, bit 9 oblique)
  uint32_t otmfsType = 0;           // the face's embedding bits
  int32_t otmItalicAngle = 0;       // tenths of a degree, negative leaning right
  uint32_t otmEMSquare = 0;         // font units per em
  int32_t otmAscent = 0;            // typographic ascent
  int32_t otmDescent = 0;           // typographic descent (negative)
  int32_t otmLineGap = 0;           // typographic line gap
  int32_t otmsCapEmHeight = 0;      // 0 when the face does not say
  int32_t otmsXHeight = 0;          // 0 when the face does not say
  TRect otmrcFontBox;               // Left, Top (highest), Right, Bottom (lowest)
  int32_t otmMacAscent = 0;         // horizontal-header ascent, descent and gap
  int32_t otmMacDescent = 0;
  int32_t otmMacLineGap = 0;
  int32_t otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;  // negative: below the baseline
  std::string otmpFamilyName;       // "Liberation Sans"
  std::string otmpStyleName;        // "Bold Italic"
  std::string otmpFullName;         // "Liberation Sans Bold Italic" (the face's full name)
};

// Width and height of a text in logical units.
struct TTextExtent {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TTextExtent&, const TTextExtent&) = default;
};

class TFaceData;  // a loaded face file, shared by the font objects on it

class TFontObject {
public:
  TFontObject(const TLogFont& LogFont, std::shared_ptr<TFaceData> Face, double WidthFactor, bool Substituted);
  ~TFontObject();
  TFontObject(const TFontObject&) = delete;
  TFontObject& operator=(const TFontObject&) = delete;

  // The description as first requested (face names compare without case).
  const TLogFont& GetLogFont() const noexcept { return LogFont; }
  const TTextMetric& GetTextMetrics() const noexcept { return Outline.otmTextMetrics; }
  const TOutlineTextMetric& GetOutlineTextMetrics() const noexcept { return Outline; }
  // The family of the face used, its file and its index in that file.
  const std::string& GetFamilyName() const noexcept { return Outline.otmpFamilyName; }
  const std::string& GetFilePath() const noexcept;
  int32_t GetFaceIndex() const noexcept;
  // True when the face used does not carry the requested name.
  bool IsSubstituted() const noexcept { return Substituted; }
  bool SimulatesBold() const noexcept { return Embolden; }
  bool SimulatesItalic() const noexcept { return Oblique; }
  // Logical units per font unit, across and along the glyphs.
  double GetScaleX() const noexcept { return ScaleX; }
  double GetScaleY() const noexcept { return ScaleY; }

  // True when the face has a glyph of its own for the code.
  bool HasGlyph(char32_t Code) const;
  // The advance of one character: exact, and in whole logical units (what
  // text output advances by, rounded to nearest with halves to even).
  double GetCharAdvanceF(char32_t Code) const;
  int32_t GetCharAdvance(char32_t Code) const;
  // The whole-unit advances of a text, one per character (code point).
  void GetCharAdvances(std::u16string_view Text, std::vector<int32_t>& Advances) const;
  void GetCharAdvances(std::string_view Utf8, std::vector<int32_t>& Advances) const;
  // Width = the sum of the whole-unit advances, Height = tmHeight (also for
  // an empty text).
  TTextExtent GetTextExtent(std::u16string_view Text) const;
  TTextExtent GetTextExtent(std::string_view Utf8) const;

  // The glyph of a code at the font's size in the native form (see
  // platform/FontOutline.h): logical units, Y up, origin on the baseline.
  // A code the face lacks gives its missing-glyph symbol.  The cubic pieces
  // of CFF-flavoured faces come as quadratic pieces within 1/2048 em of them.
  void GetGlyphOutline(char32_t Code, TGlyphOutline& Out) const;
  // The same glyph in font units as the face stores it (emboldened when the
  // font simulates bold; metrics in font units), shared and immutable; and
  // the map from font units to the logical units above (scale and slant).
  std::shared_ptr<const TGlyphOutline> GetGlyphShape(char32_t Code) const;
  // The same by the face's own glyph numbers (what glyph-index text
  // carries): the glyph of a code (0, the missing-glyph symbol, when the
  // face lacks it), and a glyph's advance and shape.  A number beyond the
  // face's glyphs stands for glyph 0.
  uint32_t GetGlyphIndex(char32_t Code) const;
  double GetGlyphAdvanceF(uint32_t Glyph) const;
  std::shared_ptr<const TGlyphOutline> GetGlyphShapeByIndex(uint32_t Glyph) const;
  TOutlineTransform GetGlyphTransform() const noexcept { return GlyphTransform; }

private:
  TLogFont LogFont;
  std::shared_ptr<TFaceData> Face;
  TOutlineTextMetric Outline;
  TOutlineTransform GlyphTransform;
  double ScaleX = 1.0;
  double ScaleY = 1.0;
  bool Substituted = false;
  bool Embolden = false;
  bool Oblique = false;
  int32_t EmboldenUnits = 0;
  void ComputeMetrics(double WidthFactor);
};

using TFontHandle = std::shared_ptr<const TFontObject>;

// The font object for a description; equal descriptions (face names
// compared without regard to case) give the same object while it is cached.
// nullptr when no installed scalable face can serve (the next call tries
// again).  Thread-safe: creation runs under the font layer's lock.
TFontHandle CreateFontIndirect(const TLogFont& LogFont);

// The most font objects kept for reuse; beyond it, objects nobody else holds
// are dropped.  A process-wide setting.
inline size_t FontCacheLimit = 512;
// The number of font objects cached now.
size_t GetFontCacheCount();

// The candidate families tried for a face name after the name itself: its
// substitutes from the table, or the default for the pitch and family.
std::vector<std::string> GetFaceSubstitutes(std::string_view FaceName, uint8_t PitchAndFamily);
// Only the substitutes the table names for the face (empty for a face the
// table does not know): the faces that stand in for a system face of that
// name.
std::vector<std::string> GetFaceTableSubstitutes(std::string_view FaceName);

// Installed faces.
enum class TFontFormat : uint8_t { Other = 0, TrueType = 1, OpenTypeCFF = 2 };

struct TFontFaceInfo {
  std::string Family;
  std::string Style;
  std::string FullName;
  std::string FilePath;
  int32_t FaceIndex = 0;   // in a collection file
  int32_t Weight = 400;    // 1 .. 1000
  bool Italic = false;     // italic or oblique
  bool FixedPitch = false;
  bool Scalable = false;
  TFontFormat Format = TFontFormat::Other;
};

// The installed faces (of one family when Family is not empty, compared
// without regard to case or blanks), sorted by family, style, file and index.
std::vector<TFontFaceInfo> EnumFontFaces(std::string_view Family = {});

// Characters of a text as code points; unpaired surrogates and malformed
// UTF-8 sequences become U+FFFD.
void DecodeCodePoints(std::u16string_view Text, std::vector<char32_t>& Out);
void DecodeCodePoints(std::string_view Utf8, std::vector<char32_t>& Out);

}  // namespace qd
