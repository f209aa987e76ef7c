#pragma once
// TrueType text from glyph outlines.
//
// The outline of every character is taken once, at the reference font height
// GlyphReferenceHeight (a cell height of 5472 logical units), flattened into
// closed contours and kept in a glyph set per face and style.  The sets live
// in the process-wide GlyphCache; every drawing image is one of its users,
// and the cache empties when the last user goes.  A set then draws, measures
// or hands out its contours through any matrix (rotation, oblique, width
// factor, mirroring and scale of a text): outline coordinates are in glyph
// units with Y up and the origin on the baseline at the start of the text.
// For a text of height H, H * Scale / 5472 turns glyph units into drawing
// units.
//
// Drawing goes through CurrentGDIAdapter, whose four operations are the
// polyline, poly-polygon, poly-polyline and fill-mode calls of a device
// context.  An exporter replaces it for the length of an export
// (TqdGDIAdapterGuard) and so receives every glyph outline as geometry.
//
// Strings: a glyph routine takes a UTF-8 string and a UTF-16 string; when
// the UTF-16 one is not empty it is the text, otherwise the UTF-8 one is.
// Either is taken as Unicode code points (a surrogate pair is one
// character).  Codes below 256 are found by direct index, higher codes
// through the set's list of wide codes.
//
// Outlines come from the font layer (platform/Fonts.h): the face the font
// layer picks for the set's face name and style, at the reference height.
// A character the face lacks gets the face's missing-glyph symbol; a
// character without outline (a space) gets a glyph without contours that
// still advances.
//
// Locks: creating and loading a set runs under the cache's lock; lookups,
// glyph creation while drawing and measuring do not lock.  The adapter is
// process-wide and unguarded: text output of an export and of the screen
// must not overlap.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"
#include "platform/DeviceContext.h"
#include "platform/Font.h"
#include "platform/FontOutline.h"
#include "platform/Fonts.h"
#include "platform/Object.h"
#include "fonts/RKFont.h"
#include "fonts/qdFontTable.h"

namespace qd {

class TqdGeneratorShapeEdge;

// Every outline is taken at this font height (a cell height in logical
// units); outline coordinates are in units of that size.
inline constexpr int32_t GlyphReferenceHeight = 5472;

// The characters a set's scale and decorations are measured on.  'Q' and
// 'y' are loaded into every set first: the strike-out runs halfway between
// the top of 'Q' and the bottom of 'y', the underline at the bottom of 'y'.
inline constexpr std::array<char, 6> GlyphReferenceChars{'h', 'H', 'W', 'Q', 'X', 'y'};

// The measurement record of a text run, in drawing units.  The glyph
// measurement sets Ascent and Descent and zeroes the rest.
struct TqdTextMetrics {
  double Ascent = 0.0;
  double Descent = 0.0;
  double Width = 0.0;
  double Height = 0.0;
  double LeftBearing = 0.0;
  double Bottom = 0.0;
  double Right = 0.0;
  double Top = 0.0;
  double ExtraAbove = 0.0;
  double TrailingAdvance = 0.0;
};
// The record of nothing measured.
inline constexpr TqdTextMetrics TTFZeroMetrics{};

// One point of a glyph contour, in glyph units.
struct TqdGlyphPoint {
  float X;
  float Y;
};
// A closed contour: its first point is repeated at its end.
using TqdGlyphContour = std::vector<TqdGlyphPoint>;
// Text outlines handed out: one list of points per contour or decoration line.
using TqdGlyphPolylines = std::vector<std::vector<TFPoint>>;

// ---------------------------------------------------------------------------
// One character's outline.

class TqdGlyph : public TObject {
  QD_CLASS(TqdGlyph)
public:
  TqdGlyph() = default;
  ~TqdGlyph() override = default;

  // The box, Y up (Top is the larger Y): Left 0 and Right the advance width
  // (whole units), Top and Bottom the outline's vertical extent (0 and 0
  // for a character without outline).  A new glyph's box is all 0.
  float GetLeft() const noexcept { return Left; }
  float GetTop() const noexcept { return Top; }
  float GetRight() const noexcept { return Right; }
  float GetBottom() const noexcept { return Bottom; }
  // Right - Left: how far the character advances.
  float GetAdvance() const noexcept { return Right - Left; }
  // The outline's own horizontal extent (0 and 0 without outline).
  float GetInkLeft() const noexcept { return InkLeft; }
  float GetInkRight() const noexcept { return InkRight; }
  const std::vector<TqdGlyphContour>& GetContours() const noexcept { return Contours; }
  int32_t GetContourCount() const noexcept { return static_cast<int32_t>(Contours.size()); }

  // Replaces the glyph by the flattened Outline: each contour starts at its
  // start point; a line record appends its points; a quadratic-spline
  // record of n points (nothing when n < 2) makes the pieces (current,
  // P[i], end) for i = 0 .. n - 2, the end being P[i + 1] for the last piece
  // and the midpoint of P[i] and P[i + 1] before it, each appending the
  // current point again, the inner points Generator emits for the piece and
  // the end; every contour is closed by repeating its first point.  Then
  // the box from the contour points, InkLeft/InkRight from it, Left := 0 and
  // Right := the outline's whole-unit advance.  Generator's output is
  // replaced for the call (it is left without output).
  void LoadOutline(const TGlyphOutline& Outline, TqdGeneratorShapeEdge& Generator);

private:
  float Left = 0.0f, Top = 0.0f, Right = 0.0f, Bottom = 0.0f;
  float InkLeft = 0.0f, InkRight = 0.0f;
  std::vector<TqdGlyphContour> Contours;
};

// ---------------------------------------------------------------------------
// The output of glyph outlines.

class TqdGDIAdapter : public TObject {
  QD_CLASS(TqdGDIAdapter)
public:
  TqdGDIAdapter() = default;
  ~TqdGDIAdapter() override = default;

  // The target of the default operations (borrowed; nullptr draws nothing).
  TDeviceContext* DC = nullptr;

  // Points are integer device points; Counts one point count per polyline
  // or polygon.  The default operations call the same-named operation of
  // DC; nothing without DC or without anything to draw.
  virtual void Polyline(const TPoint* Points, int32_t Count);
  virtual void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t CountOfCounts);
  virtual void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t CountOfCounts);
  virtual void SetPolyFillMode(TPolyFillMode Mode);
};

// The adapter the process starts with: it draws on its DC.
inline TqdGDIAdapter ScreenGDIAdapter;
// The adapter glyph outlines are drawn through.  The glyph routines set its
// DC and call its operations; nullptr counts as ScreenGDIAdapter.
inline TqdGDIAdapter* CurrentGDIAdapter = &ScreenGDIAdapter;
// CurrentGDIAdapter, or ScreenGDIAdapter when it is nullptr.
inline TqdGDIAdapter& GetCurrentGDIAdapter() noexcept {
  return CurrentGDIAdapter != nullptr ? *CurrentGDIAdapter : ScreenGDIAdapter;
}

// Makes Adapter the current adapter for a scope and puts the previous one
// back when the scope ends, also when an exception passes.
class TqdGDIAdapterGuard {
public:
  explicit TqdGDIAdapterGuard(TqdGDIAdapter* Adapter) noexcept : Saved(CurrentGDIAdapter) {
    CurrentGDIAdapter = Adapter;
  }
  ~TqdGDIAdapterGuard() { CurrentGDIAdapter = Saved; }
  TqdGDIAdapterGuard(const TqdGDIAdapterGuard&) = delete;
  TqdGDIAdapterGuard& operator=(const TqdGDIAdapterGuard&) = delete;
  TqdGDIAdapter* GetSaved() const noexcept { return Saved; }

private:
  TqdGDIAdapter* Saved;
};

// ---------------------------------------------------------------------------
// The glyph set of one face and style.

class TqdTextGlyph : public TObject {
  QD_CLASS(TqdTextGlyph)
public:
  TqdTextGlyph();
  ~TqdTextGlyph() override;
  TqdTextGlyph(const TqdTextGlyph&) = delete;
  TqdTextGlyph& operator=(const TqdTextGlyph&) = delete;

  const std::string& GetFaceName() const noexcept { return FaceName; }
  TrkFontStyles GetStyle() const noexcept { return Style; }
  uint8_t GetCharset() const noexcept { return Charset; }
  // Sets the face the set is for; glyphs made later come from it.
  void SetFace(const std::string& AFaceName, TrkFontStyles AStyle);
  // The magnitudes of the face's typographic ascent and descent at the
  // reference height.
  int32_t GetAscent() const noexcept { return Ascent; }
  int32_t GetDescent() const noexcept { return Descent; }
  // True from creation: glyphs are drawn as filled polygons.
  bool GetFilled() const noexcept { return Filled; }
  void SetFilled(bool Value) noexcept { Filled = Value; }
  // 5472 divided by the height of the face's reference character; 0 until
  // the first LoadGlyphs.
  double GetScale() const noexcept { return Scale; }

  // A font of FaceName, Style and Charset at the reference height, then
  // LoadGlyphs.
  void LoadFont(std::string_view Text, std::u16string_view Wide, uint8_t ACharset, TrkFontStyles AStyle,
                const std::string& AFaceName);
  // Makes sure the glyphs of 'Q', 'y' and every character of the string
  // exist and that Scale is computed, taking outlines from Font at the
  // reference height.  The set keeps the first such font for the glyphs it
  // makes later (EnsureGlyph).
  void LoadGlyphs(std::string_view Text, std::u16string_view Wide, const TFont& Font);

  // The glyph of a code, nullptr when not made yet.
  TqdGlyph* GetGlyph(char32_t Code) const;
  // The glyph of a code, made from the set's font when not made yet.
  TqdGlyph* EnsureGlyph(char32_t Code);
  // Codes of 256 and above in the order their glyphs were made.
  const std::vector<char32_t>& GetWideCodes() const noexcept { return WideCodes; }
  // The number of glyphs made.
  int32_t GetGlyphCount() const noexcept;
  // The font outlines are taken from (nullptr before the first load, or
  // when no face can serve).
  const TFontHandle& GetReferenceFont() const noexcept { return RefFont; }

  // The positions of the decoration lines in glyph units: the bottom of 'y'
  // and halfway between the top of 'Q' and the bottom of 'y' (a missing
  // glyph counts as 0).
  float GetUnderlineY() const;
  float GetStrikeOutY() const;

  // Draws the string through CurrentGDIAdapter on DC: the fill mode
  // becomes winding; every character's contours (made when missing) go
  // through Matrix, moved by the advance so far, rounded to device points,
  // as one PolyPolygon (Filled) or PolyPolyline call per character, also
  // for a character without contours.  With fmUnderline and fmStrikeOut
  // in Style their lines follow as two-point polylines over the advance of
  // the whole string.
  void DrawText(TDeviceContext* DC, TrkFontStyles AStyle, const TFMatrix& Matrix, std::u16string_view Wide,
                std::string_view Text);
  // The box of the string through Matrix: the glyph boxes side by side
  // along the advance, as one box transformed by TransformRect.  A string
  // without glyphs gives the empty box at the origin through Matrix.
  // Characters whose glyph was not made are skipped.  With Metrics: Ascent
  // and Descent := the lengths of the vectors (Ascent, 0) and (Descent, 0)
  // through Matrix, everything else 0; all 0 for an empty string.
  void MeasureText(std::string_view Text, std::u16string_view Wide, TFRect& Box, TqdTextMetrics* Metrics,
                   const TFMatrix& Matrix);
  void GetTextBox(std::string_view Text, const TFMatrix& Matrix, TFRect& Box, TqdTextMetrics* Metrics) {
    MeasureText(Text, {}, Box, Metrics, Matrix);
  }
  // Appends one polyline per contour of every character whose glyph was
  // made (others are skipped and do not advance), its points through
  // Matrix (Z from Matrix); with Tolerance a point within Tolerance on each
  // axis of the point before it in its contour is dropped.  Then the
  // underline and the strike-out of Style as two-point polylines.  The
  // result counts the contours appended.
  int32_t GetTextOutlines(std::string_view Text, std::u16string_view Wide, const TFPoint* Tolerance,
                          TqdGlyphPolylines& Polylines, const TFMatrix& Matrix, TrkFontStyles AStyle);

private:
  TqdGlyph* CreateGlyph(const TFontObject* Font, char32_t Code);
  void CalcScale(const TFontObject& Font);
  void CalcScaleFromChar(const TFontObject& Font, char Code);
  void DrawGlyph(const TqdGlyph& Glyph, TqdGDIAdapter& Adapter, const TFMatrix& Matrix, float AdvanceX);
  void DrawDecorationLine(TqdGDIAdapter& Adapter, const TFMatrix& Matrix, float Y, float Length);

  int32_t Ascent = 0;
  int32_t Descent = 0;
  bool Filled = true;
  std::string FaceName;
  TrkFontStyles Style = 0;
  uint8_t Charset = DEFAULT_CHARSET;
  // 256 slots by code, then the glyphs of WideCodes in order.
  std::vector<std::unique_ptr<TqdGlyph>> Glyphs;
  std::vector<char32_t> WideCodes;
  std::unordered_map<char32_t, int32_t> WideIndex;  // code -> index into WideCodes
  double Scale = 0.0;
  TFontHandle RefFont;
};

// ---------------------------------------------------------------------------
// The glyph cache.

class TqdContainerOfTextGlyphs : public TObject {
  QD_CLASS(TqdContainerOfTextGlyphs)
public:
  TqdContainerOfTextGlyphs() = default;
  ~TqdContainerOfTextGlyphs() override;
  TqdContainerOfTextGlyphs(const TqdContainerOfTextGlyphs&) = delete;
  TqdContainerOfTextGlyphs& operator=(const TqdContainerOfTextGlyphs&) = delete;

  // The key of a set: the face name followed by the style byte in decimal
  // ("Arial0", "Arial1").  The character set is not part of it.
  static std::string GlyphSetKey(std::string_view FaceName, TrkFontStyles Style);

  // The index of the set of FaceName and Style (keys compared without
  // regard to case), -1 when absent.
  int32_t IndexOfFont(std::string_view FaceName, TrkFontStyles Style) const;
  // The set at Index; nullptr outside the sets.
  TqdTextGlyph* GetGlyphSet(int32_t Index) const;
  int32_t GetCount() const;
  // AddGlyphSet with the font's name up to its first NUL, style and charset.
  TqdTextGlyph* AddFont(const TrkFont& Font);
  // Always adds a new set (callers look it up first): under the lock, a set
  // of FaceName and Style, added under its key and loaded with an empty
  // text.  The lock is left also when loading fails.
  TqdTextGlyph* AddGlyphSet(const std::string& FaceName, TrkFontStyles Style, uint8_t Charset);
  // The set of FaceName and Style, added when absent; lookup and addition
  // under the lock.
  TqdTextGlyph* FindOrAddGlyphSet(const std::string& FaceName, TrkFontStyles Style, uint8_t Charset);
  // Frees every set.
  void Clear();

  // Every drawing image is a user while it exists.  RemoveUser counts down
  // (never below 0) and clears the cache when no user is left.
  void AddUser();
  void RemoveUser();
  int32_t GetUserCount() const;

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  mutable std::recursive_mutex FLock;
  // Sorted by key without regard to case; equal keys may repeat.
  std::vector<std::pair<std::string, std::unique_ptr<TqdTextGlyph>>> Sets;
  int32_t UserCount = 0;
};

// The process-wide glyph cache.
inline TqdContainerOfTextGlyphs GlyphCache;

// Makes the holder a user of GlyphCache for its lifetime.
class TqdGlyphCacheUser {
public:
  TqdGlyphCacheUser() { GlyphCache.AddUser(); }
  ~TqdGlyphCacheUser() { GlyphCache.RemoveUser(); }
  TqdGlyphCacheUser(const TqdGlyphCacheUser&) = delete;
  TqdGlyphCacheUser& operator=(const TqdGlyphCacheUser&) = delete;
};

// ---------------------------------------------------------------------------
// Free routines.

// The character a set's scale is measured on, by the face's PANOSE numbers:
// Latin text (family 2) 'Q' when bXHeight is 1, else 'W'; hand-written (3)
// 'H' when bArmStyle is 6, else 'W'; decorative (4) 'X' when bArmStyle is
// 7, else 'h'; symbol (5) none (0: the scale is 5472 over the ascent of the
// text metrics) when bArmStyle is 1, else 'h'; any other family 'W'.
char GlyphScaleReference(const TPanose& Panose) noexcept;

// The characters of a glyph string: Wide when it is not empty, else Text,
// as code points.
void GetGlyphCodes(std::string_view Text, std::u16string_view Wide, std::vector<char32_t>& Codes);
// True when the face of Font has a glyph of its own for Code (not its
// missing-glyph symbol).  Font's height becomes the reference height.
bool GlyphInFont(TFont& Font, char32_t Code);
// True when the font's face has a glyph of its own for Code.
bool HasOwnGlyph(const TFontObject& Font, char32_t Code);
// The font's name up to its first NUL.
std::string GetFontNameTrimmed(const TFont& Font);
// A glyph point through the X and Y rows and the offset of M.
inline TF2DPoint TransformGlyphPoint(double X, double Y, const TFMatrix& M) noexcept {
  return {X * M.M[0].X + Y * M.M[1].X + M.M[3].X, X * M.M[0].Y + Y * M.M[1].Y + M.M[3].Y};
}
// The same rounded to a device point (halves to even, pinned to the 32-bit
// range, NaN 0).
TPoint GlyphPointToDevice(double X, double Y, const TFMatrix& M) noexcept;
// The same as a drawing point whose Z is the matrix's Z offset.
TFPoint GlyphPointToWorld(double X, double Y, const TFMatrix& M) noexcept;

}  // namespace qd
