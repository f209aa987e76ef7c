#pragma once
// Single-line texts: the base of shapes, attribute definitions and
// attributes, and of the runs of a multiline text.
//
// A text keeps its definition (string, style, height, rotation, width
// factor, oblique angle, alignment with its second point, generation flags,
// extrusion) apart from the geometry Loaded derives from it:
//
// - UnicodeText, the string with its escapes resolved ("\U+hhhh",
//   "\M+nhhhh", "%%nnn"), empty when it has none;
// - the choice of glyph engine: SHX shapes when the text has a style, is not
//   TrueType and the document's RawDoubleByteText switch is on; TrueType
//   glyphs otherwise (and whenever the SHX fonts cannot set the string),
//   with the document's substitute face for a font that is not a TrueType
//   face here (TextFlags bit 2 then);
// - Matrix, which carries glyph units (TrueType) or shape units scaled by
//   Height / Above (SHX) to drawing coordinates: oblique shear, width
//   factor, rotation, extrusion, mirroring and the alignment offset;
// - AlignOffset, the drawing point of the glyph origin, and Box.
//
// Strings are UTF-8 in memory.  The SHX engines take bytes in the
// document's code page (SHXText) or, for unicode and big fonts, 16-bit
// characters (WideText); the TrueType glyphs take WideText.
//
// Texts with underline or overline codes ("%%u", "%%o") are shown by a
// private multiline text (DecorationMText, DXFConv_mtext.h) that draws the
// string with its lines in the text's place; the text itself then draws
// nothing of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/DXFConv_lines.h"
#include "document/DXFConv_routines.h"
#include "platform/StringList.h"
#include "fonts/RKFont.h"
#include "fonts/SHX.h"
#include "fonts/TTF.h"

namespace qd {

class TqdDXFMText;
class TqdDXFStyle;
class TqdMTextParser;
class TqdSHXFontList;

// The record a run of a multiline text carries while the text is laid out
// (DXFConv_mtextparser.h): what the run measured, and its place among the
// lines, paragraphs, tabs and stacks.  Runs of a finished layout carry none.
struct TqdMTextRunInfo {
  TqdTextMetrics Metrics{};
  bool FieldStart = false;       // first run of a tolerance field ("%%v")
  double NoTabPosition = 0.0;    // the tab position of a run without tabs
  double ParagraphGap = 0.0;     // extra space above the line this run starts
  bool FirstLine = false;        // on the first line of its paragraph
  bool LineStart = false;        // first run of its line
  double Indent1 = 0.0;          // first-line indent
  double IndentLeft = 0.0;       // paragraph left indent
  int32_t TabCount = 0;          // tab characters before the run
  std::array<float, 16> TabStops{};
  int32_t TabStopCount = 0;      // at most 15
  uint8_t StackKind = 0;         // see DXFConv_mtextparser.h
  bool IsEmpty = false;          // the run's text draws nothing
  int32_t NbspCount = 0;         // non-breaking spaces of the run
};

// The name=value pairs of SpecialCodeList (document/DXFConv_routines.h)
// are applied to every text string.
// R := S with the names of SpecialCodeList replaced by their values, then
// "%%d" the degree sign, "%%p" the plus-minus sign and "%%c" the escape
// "\U+2205" (all without regard to case).
void SubstituteSpecialCodes(std::string_view S, std::string& R);
std::string SubstituteSpecialCodes(std::string_view S);

// The escapes of Text resolved into 16-bit characters: "\U+hhhh" (a code),
// "\M+nhhhh" (a double-byte character of code page digit n) and "%%" with
// one to three decimal digits; a "%%" without digits is dropped.  Empty when
// Text holds no escape.  RawMultiByte takes "\M+" pairs as codes
// (High * 256 + Low) instead of converting them.
std::u16string DecodeTextEscapes(std::string_view Text, bool RawMultiByte);

// TextFlags bits.
inline constexpr uint8_t tfTrueType = 0;
inline constexpr uint8_t tfMTextPart = 1;
inline constexpr uint8_t tfSubstituted = 2;
inline constexpr uint8_t tfOwnFontFile = 3;

class TqdDXFText : public TqdDXFCustomVertex {
  QD_CLASS(TqdDXFText)
  TqdDXFText();
  ~TqdDXFText() override;

  // Plus TqdHeight, TqdRotation, TqdObliquing, the style and TqdTextValue.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  TFRect GetBox() const override { return Box; }
  TqdEntType GetEntType() const override { return ceText; }
  TFPoint GetExtrusion() const override { return Extrusion; }
  void SetExtrusion(const TFPoint& V) override { Extrusion = V; }
  double GetLineWeight() const override { return LineWeight; }
  void SetLineWeight(double Value) override { LineWeight = Value; }
  double GetStoredLineWeight() const override { return LineWeight; }
  // The entity callback for the text when it lies in the clip box; 0
  // otherwise.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Lays the text out (see the file comment).  Never raises for a font
  // that cannot be found: SHX falls back to TrueType, a face to the
  // document's substitute.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited, then the Font's colour follows.
  void SetColorCAD(const TqdColorCAD& C) override;
  // Inherited (Point); from another text its definition.  Box, Metrics and
  // AlignOffset are not copied, the decoded strings are cleared: Loaded
  // rebuilds them.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Text, a blank, then the base description.
  std::string GetDescription() const override;
  // False for an empty text or a width factor of 0.
  bool IsSolidDrawable() const override;
  // LineWeight := Hundredths / 100 when it is 0.
  void SetDefaultLineWeight(int32_t Hundredths) override;

  // ---- new virtual operations
  // S := Text: what the SHX engines measure and draw.
  virtual void GetDisplayText(const std::string& AText, int32_t CodePage, std::string& S) const;
  // FontName + ".shx" for an SHX text with a FontName, else "".
  virtual std::string GetSHXFontFile() const;
  // Text and UnicodeText are both empty after trimming blanks.
  virtual bool IsEmpty() const;
  // P := Point2 when aligned, else Point; OffsetX/OffsetY the shift of the
  // glyph origin for a text of Width and Ascent (aligned and fit texts
  // adjust Height and WidthFactor).
  virtual void GetAlignmentPoint(TFPoint& P, double& OffsetX, double& OffsetY, double Ascent, double Width);

  // ---- definition
  const std::string& GetText() const noexcept { return Text; }
  // Text := SubstituteSpecialCodes(S); UnicodeText cleared.
  void SetText(const std::string& S);
  // Text := S as it stands (no substitution); UnicodeText cleared.
  void SetRawText(std::string S) {
    Text = std::move(S);
    UnicodeText.clear();
  }
  // The height the text was given: what it keeps and what writers write.
  // Loading an aligned text fits its height to its two points for drawing
  // (GetFittedHeight) and leaves this one as it was.
  double GetHeight() const noexcept { return GivenHeight; }
  void SetHeight(double Value) noexcept { GivenHeight = Height = Value; }
  // The height the text is drawn with, once loaded.
  double GetFittedHeight() const noexcept { return Height; }
  // Degrees, in double precision; loading an aligned or fit text takes it
  // from the direction of its two points.
  double GetRotation() const noexcept { return Rotation; }
  void SetRotation(double Value) noexcept { Rotation = Value; }
  // Rounded to single precision.
  double GetWidthFactor() const noexcept { return static_cast<float>(WidthFactor); }
  void SetWidthFactor(double Value) noexcept { WidthFactor = Value; }
  double GetObliqueAngle() const noexcept { return ObliqueAngle; }
  // Kept in [0, 180); an angle whose magnitude is exactly 90 becomes 0.
  void SetObliqueAngle(double Value) noexcept;
  const TFPoint& GetPoint2() const noexcept { return Point2; }
  void SetPoint2(const TFPoint& P) noexcept { Point2 = P; }
  // Both X and Y differ from the unset marker.
  bool HasPoint2() const noexcept;
  uint8_t GetHAlign() const noexcept { return HAlign; }
  void SetHAlign(uint8_t Value) noexcept { HAlign = Value; }
  uint8_t GetVAlign() const noexcept { return VAlign; }
  void SetVAlign(uint8_t Value) noexcept { VAlign = Value; }

  // ---- style and font
  TqdDXFStyle* GetStyle() const noexcept { return Style; }
  // Style := S when S is not nullptr; nothing else changes.
  void SetStyleRef(TqdDXFStyle* S) noexcept {
    if (S != nullptr) Style = S;
  }
  // SetStyleRef, then the style's oblique angle and width factor.
  void ApplyStyle(TqdDXFStyle* S);
  // The font of style S: its face, else its font file (TrueType or SHX).
  void SetStyle(TqdDXFStyle* S);
  // A font file of the text's own (empty: the font comes from the style).
  void SetFontFile(const std::string& Name);
  // TrueType on, FontName the face (of a font file through the installed-
  // font table) unless Name is empty or an SHX file.
  void SetTrueTypeFontName(const std::string& Name);
  // SHX: FontName := Name without its extension, for a name without one or
  // with ".shx".
  void SetSHXFontName(const std::string& Name);
  // The Font's name without a style or for a run, else the style's font
  // file name.
  std::string GetFontName() const;
  const std::string& GetFontNameField() const noexcept { return FontName; }
  TrkExtFont& GetFont() noexcept { return *Font; }
  const TrkExtFont& GetFont() const noexcept { return *Font; }

  // ---- flags
  void SetGenerationFlags(uint8_t F) noexcept { GenerationFlags = F; }
  // The text's own backward flag.
  bool IsBackward() const noexcept { return (GenerationFlags & 2) != 0; }
  // The style's or the text's upside-down flag (the text's own without a
  // style).
  bool IsUpsideDown() const;
  uint8_t GetGenerationFlags() const { return uint8_t((IsBackward() ? 2 : 0) + (IsUpsideDown() ? 4 : 0)); }
  uint8_t GetTextFlags() const noexcept { return TextFlags; }
  // Sets or clears bit 0..7 of TextFlags; other bit numbers are ignored.
  void SetTextFlag(int32_t Bit, bool Value) noexcept;
  bool IsTrueTypeFont() const noexcept { return (TextFlags & (1u << tfTrueType)) != 0; }
  void SetTrueTypeFont(bool Value) noexcept { SetTextFlag(tfTrueType, Value); }
  bool IsMTextPart() const noexcept { return (TextFlags & (1u << tfMTextPart)) != 0; }
  void SetMTextPart(bool Value) noexcept { SetTextFlag(tfMTextPart, Value); }
  bool IsFontSubstituted() const noexcept { return (TextFlags & (1u << tfSubstituted)) != 0; }
  void SetFontSubstituted(bool Value) noexcept { SetTextFlag(tfSubstituted, Value); }
  bool IsFontFromStyle() const noexcept { return (TextFlags & (1u << tfOwnFontFile)) == 0; }

  // ---- results of loading
  const std::u16string& GetWideText() const noexcept { return WideText; }
  const std::u16string& GetUnicodeText() const noexcept { return UnicodeText; }
  const std::string& GetSHXText() const noexcept { return SHXText; }
  const TFMatrix& GetMatrix() const noexcept { return Matrix; }
  const TFMatrix& GetTextMatrix() const noexcept { return Matrix; }
  const TFPoint& GetAlignOffset() const noexcept { return AlignOffset; }
  // The measurement record of a run; nullptr for ordinary texts.
  TqdTextMetrics* GetMetrics() const noexcept { return RunInfo ? &RunInfo->Metrics : nullptr; }
  TqdMTextRunInfo* GetRunInfo() const noexcept { return RunInfo.get(); }
  // Allocates the run record when absent, all zero.
  void CreateMetrics();
  // Frees the run record.
  void FreeMetrics() noexcept { RunInfo.reset(); }
  // The private multiline text that shows a text with underline or
  // overline codes; nullptr for other texts.
  TqdDXFMText* GetDecorationMText() const noexcept { return DecorationMText.get(); }
  // A TrueType text that is backward (own flag) and upside down turns by
  // half a turn (Rotation - 180 above 180, else + 180).
  void AdjustMirroredRotation();
  // The 16-bit character of a "\U+" or "\M+" escape: High * 256 + Low for
  // "\U+" and for "\M+" in an SHX text of a document with RawDoubleByteText;
  // otherwise the double-byte pair of the code-page digit.
  char16_t DecodeCharCode(TqdDXFConverter* AConverter, uint8_t High, bool IsUnicode, char CodePageDigit,
                          uint8_t Low) const;

  // ---- SHX geometry
  // The string measured by the style's registered record, else the text's
  // SHX file, else the style's name.  True when Above is not 0.
  bool GetSHXMetrics(std::optional<std::string_view> AText, std::u16string_view Wide, TqdSHXStringMetrics& M,
                     TqdSHXFontList* FontList, int32_t CodePage);
  // The string's points from (0, 0) in shape units, chosen the same way.
  bool GetSHXPolylines(std::optional<std::string_view> AText, std::u16string_view Wide, TqdSHXStringMetrics& M,
                       TqdSHXPoints& Points, TqdSHXFontList* FontList, int32_t CodePage);
  // The text's SHX outlines through Matrix (and Extra): with Counts, device
  // points (rounded X, Y pairs) and one count per polyline; else one list
  // of drawing points per polyline in Lists.  Bulges become arcs.
  void GetSHXOutlines(TqdSHXFontList* FontList, TqdGlyphPolylines* Lists, int32_t CodePage,
                      std::vector<int32_t>* DevicePoints, std::vector<int32_t>* Counts, const TFMatrix* Extra);
  // The points GetSHXOutlines takes through Matrix and the scale they need
  // first: the string's shapes, scaled by Height / Above.
  virtual bool GetOutlinePoints(TqdSHXFontList* FontList, int32_t CodePage, TqdSHXPoints& Points, double& Scale);

protected:
  friend class TqdMTextParser;
  // The decoration text for a text with "%%u" or "%%o" (Loaded, step of
  // its own): built, loaded and registered; Box becomes its box.
  void BuildDecorationMText(TqdDXFConverter* Doc);
  // The signs of a mirrored text and the box value of its alignment; the
  // glyph matrix starts as the oblique shear.
  struct TSigns {
    double X = 1, Y = 1, S3 = -1;
  };
  void BuildMatrix(TqdDXFConverter* Doc, TSigns& Signs, double& B);
  // AlignOffset for a text of signed width C, signed height B and height
  // measure A; aligned and fit texts change Height, WidthFactor, Rotation.
  void CalcAlignOffset(const TSigns& Signs, double C, double B, double A);
  // The text's string as the SHX engine's argument.
  std::optional<std::string_view> SHXBytes() const;
  bool LayoutSHX(TqdDXFConverter* Doc);
  void LayoutTrueType(TqdDXFConverter* Doc);
  TqdDXFConverter* Document(TqdDXFConverter* AConverter) const { return AConverter != nullptr ? AConverter : Converter; }

  TFRect Box;
  std::unique_ptr<TrkExtFont> Font;
  std::string FontName;
  uint8_t HAlign = 0;  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  // The height laid out with (fitted for aligned texts), and the one given.
  double Height = 0.0;
  double GivenHeight = 0.0;
  uint8_t TextFlags = 1u << tfTrueType;
  float ObliqueAngle = 0.0f;  // degrees
  std::unique_ptr<TqdMTextRunInfo> RunInfo;
  std::unique_ptr<TqdDXFMText> DecorationMText;
  TFPoint Point2{0, 0, 0};
  double Rotation = 0.0;  // degrees
  double WidthFactor = 1.0;
  TFPoint Extrusion{0, 0, 1};
  TFPoint AlignOffset{0, 0, 0};
  std::string SHXText;
  TFMatrix Matrix = IdentityMatrix;
  std::u16string WideText;
  TqdDXFStyle* Style = nullptr;  // borrowed from STYLE
  std::string Text;
  uint8_t GenerationFlags = 0;
  double LineWeight = LineWeightByLayer;
  std::u16string UnicodeText;
  uint8_t VAlign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
};

// A named shape of an SHX shape file, placed like a text: one shape unit is
// Height, whatever font information the file has.
class TqdDXFShape : public TqdDXFText {
  QD_CLASS(TqdDXFShape)
  TqdDXFShape();
  TqdEntType GetEntType() const override { return ceShape; }
  // Finds the shape by name or number in the document's shape files and
  // lays it out (the text's layout does not run).
  void Loaded(TqdDXFConverter* AConverter) override;
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The style's font file name in upper case with a style, else the text's.
  std::string GetSHXFontFile() const override;
  // Text is empty (not trimmed).
  bool IsEmpty() const override { return Text.empty(); }
  // The shape from its shape file; its matrix carries shape units already
  // (the scale is 1).
  bool GetOutlinePoints(TqdSHXFontList* FontList, int32_t CodePage, TqdSHXPoints& Points, double& Scale) override;

  const std::string& GetShapeName() const noexcept { return ShapeName; }
  void SetShapeName(const std::string& Value) { ShapeName = Value; }
  int16_t GetShapeNumber() const noexcept { return ShapeNumber; }
  void SetShapeNumber(int16_t Value) noexcept { ShapeNumber = Value; }

protected:
  std::string ShapeName;
  int16_t ShapeNumber = 0;
};

}  // namespace qd
