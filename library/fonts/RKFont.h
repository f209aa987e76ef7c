#pragma once
// Font classes with the styles and values device text needs beyond those of
// the platform font, and a few small routines of the drawing image and the
// raster classes.
//
//   TrkFont     a font with three more styles: condensed (a narrower
//               character width computed from the face's metrics), upward
//               and downward writing (text turned by 90 or 270 degrees).
//   TrkExtFont  a font with an explicit character width, weight, escapement,
//               orientation and slant (oblique glyphs).
//
// The extra styles live in the platform font's style byte, the five values
// of TrkExtFont in the platform font's extra values: both belong to the
// font's description, so fonts that differ in them never share a handle,
// and every change releases the old handle.  Face names are kept whole.
//
// Handles of these fonts are made under the font's owner lock, which is
// FontHandleLock unless the font was given another one.

#include <cstdint>
#include <mutex>

#include "platform/Font.h"
#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/Types.h"

namespace qd {

enum TrkFontStyle : uint8_t {
  fmBold = 0,
  fmItalic = 1,
  fmUnderline = 2,
  fmStrikeOut = 3,
  fmCondensed = 4,
  fmUpward = 5,
  fmDownward = 6
};
// A set of TrkFontStyle: bit N stands for style N.  Bits 0..3 are the
// platform font's four styles.  fmUpward and fmDownward are never both set.
using TrkFontStyles = uint8_t;
// The set of the styles given: rkFontStyles(fmBold, fmCondensed).
template <class... S>
constexpr TrkFontStyles rkFontStyles(S... Styles) noexcept {
  return static_cast<TrkFontStyles>((0u | ... | (1u << static_cast<unsigned>(Styles))));
}
inline constexpr TrkFontStyles rkFontStyleMask = 0x7F;

// The lock handle creation of these fonts runs under, unless a font has an
// owner lock of its own.
inline std::recursive_mutex FontHandleLock;

class TrkFont : public TFont {
  QD_CLASS(TrkFont)
public:
  TrkFont() = default;
  ~TrkFont() override = default;

  // The whole style set (the platform's four styles and the three above).
  TrkFontStyles GetStyle() const noexcept { return GetData().Style & rkFontStyleMask; }
  // A set with both fmUpward and fmDownward loses the one the font has
  // already; when both remain (the font has neither, or both were given to
  // a font with both) both are dropped.  An unchanged set changes nothing.
  void SetStyle(TrkFontStyles Value);

  // Fills a logical font from the font's data: height; width
  // GetCondensedWidth() when condensed, else 0; escapement and orientation
  // 900 upward, 2700 downward, else 0; weight 700 bold, else 400; italic,
  // underline, strike-out; character set; pitch (default 0, variable 2,
  // fixed 1); the face name up to its first NUL.  Output precision, clip precision and quality
  // are 0.
  virtual void FillLogFont(TLogFont& LogFont) const;

  // The font object (CreateFontHandle).
  TFontHandle GetHandle() override;

  // The character width of the condensed font: two thirds of the average
  // character width of the face's styles scaled to |Height|, rounded
  // (RoundCondensedWidth of the face's sums); 0 when no face is found (the
  // face's own width then applies).
  int32_t GetCondensedWidth() const;

protected:
  // FillLogFont with another style set (used without changing the font).
  void FillLogFontStyled(TLogFont& LogFont, TrkFontStyles Style) const;
  // The sums of the average character widths and of the cell heights of
  // every style of the font's face, each measured at an em height of 2048.
  // The face is the one named when it is installed, else the family the
  // font layer substitutes for the name.  A derived class may supply the
  // sums of another source.
  virtual void SumFaceMetrics(int64_t& WidthSum, int64_t& HeightSum) const;

  friend TFontHandle CreateFontHandle(TrkFont& Font);
};

// (|Height| * WidthSum * 2 + S / 2) div S with S = 3 * HeightSum: two
// thirds of the average width scaled to the height, rounded; 0 when
// HeightSum is not positive; at most the largest 32-bit integer.
int32_t RoundCondensedWidth(int32_t Height, int64_t WidthSum, int64_t HeightSum) noexcept;

class TrkExtFont : public TrkFont {
  QD_CLASS(TrkExtFont)
public:
  TrkExtFont() = default;
  ~TrkExtFont() override = default;

  // The name up to its first NUL, kept whole; an empty one is ignored.
  // Setting a name resets Width, Weight, Escapement and Orientation to 0
  // (not set).
  void SetName(const std::string& Value) override;

  // Each value 0 means "not set": the font's own behaviour applies.
  uint16_t GetWidth() const { return GetExtraWord(0); }
  void SetWidth(uint16_t Value) { SetExtraWord(0, Value); }
  uint16_t GetWeight() const { return GetExtraWord(1); }
  void SetWeight(uint16_t Value) { SetExtraWord(1, Value); }
  // Tenths of a degree, reduced by ReduceTenthsOfDegree when set.  While
  // Orientation equals Escapement it follows every change of Escapement.
  int16_t GetEscapement() const { return static_cast<int16_t>(GetExtraWord(2)); }
  void SetEscapement(int16_t Value);
  int16_t GetOrientation() const { return static_cast<int16_t>(GetExtraWord(3)); }
  void SetOrientation(int16_t Value);
  // The lean of the glyphs in tenths of a degree (positive to the right),
  // pinned to +-850; 0: upright.
  int16_t GetSlant() const { return static_cast<int16_t>(GetExtraWord(4)); }
  void SetSlant(int16_t Value);
  // True when Orientation differs from Escapement.
  bool IsOrientationStored() const { return GetOrientation() != GetEscapement(); }

  // TrkFont's logical font, then each value that is set replaces its field
  // (Width lfWidth, Weight lfWeight, Escapement lfEscapement, Orientation
  // lfOrientation, Slant lfSlant); negative escapements and orientations get
  // 3600 added.  With a Width set the condensed width is not computed.
  void FillLogFont(TLogFont& LogFont) const override;

  // Value Index: 0 Width, 1 Weight, 2 Escapement, 3 Orientation, 4 Slant
  // (other indices raise EArgumentError).
  uint16_t GetExtraWord(int32_t Index) const;
  // Sets value Index; nothing when it is unchanged.  Setting Escapement
  // while Orientation equals it sets Orientation too.
  void SetExtraWord(int32_t Index, uint16_t Value);
};

// The font object of a font: the one its shared resource holds, else one
// made now under the font's owner lock (FontHandleLock becomes the owner
// lock of a font without one) from FillLogFont and kept in the resource.
// nullptr when no face can serve; the next call tries again.
TFontHandle CreateFontHandle(TrkFont& Font);

// Grows R to contain P; each side moves only outwards (Top is the smaller Y).
void ExpandRect(TRect& R, const TPoint& P) noexcept;

// An angle in tenths of a degree whose size is 3600 or more becomes its
// remainder by 3600 (with the sign of A); smaller angles stay.
void ReduceTenthsOfDegree(int16_t& A) noexcept;

// Prepares Target (a bitmap or a metafile) for a copy of Graphic.  An empty
// graphic, or one with a zero width or height, empties Target; the result is
// then True (nothing to draw).  Otherwise Target keeps its own size when it
// has both sides, takes Graphic's when it has neither, and computes the
// missing side from the other by Graphic's aspect ratio (MulDiv, rounded);
// the result is False.
bool SizeBitmapForGraphic(const TGraphic& Graphic, TGraphic& Target);

// (0, 0, Width, Height) of the bitmap.
void GetBitmapRect(const TBitmap& Bitmap, TRect& R);

// SizeBitmapForGraphic, then Graphic stretched over the whole bitmap.
void DrawGraphicToBitmap(const TGraphic& Graphic, TBitmap& Bitmap);

// The same for a metafile: Graphic is recorded through a metafile canvas on
// the virtual screen (no reference device) into a metafile of the size in
// pixels that SizeBitmapForGraphic gives; an empty graphic empties it.
void DrawGraphicToMetafile(const TGraphic& Graphic, TMetafile& Metafile);

}  // namespace qd
