#pragma once
// Line-type patterns.
//
// TqdLines is a line type's pattern: an ordered list of elements (dashes,
// gaps, dots and embedded text or shape elements) with a pattern scale, and
// the appliers that turn a straight segment, a run of points or a polyline
// into the short segments that draw the pattern.  Every line-type table
// entry owns one, polylines own one for their own pattern, and an empty
// pattern is the continuous line.
//
// Lifecycle: fill the elements (SetDashes, AddDash, AddElementRecord,
// Assign), prepare them (BuildPattern), then apply any number of times.  The
// appliers read only the prepared items, PatternLength and Scale: changing
// the elements without a new BuildPattern keeps the old prepared pattern.
//
// Units: all geometry is in drawing units; lengths inside the pattern
// (pattern units) are drawing units divided by Scale.
//
// Output: every applier appends to a TFPointList consecutive pairs of
// points; each pair is one segment to draw, a dot is a pair of two equal
// points, and embedded polylines arrive broken into their segments, also as
// pairs.
//
// Bounds: no applier loops without end or grows its output without bound.
// A segment or run needing more than LineTypePointLimit periods, a pattern
// whose length is zero or not finite, and points that are not finite are
// drawn plain; embedded glyph output stops once the result holds more than
// 8 x LineTypePointLimit points; every walk along a pattern stops at the
// latest two periods after the last whole period.
//
// Embedded elements: their glyph polylines come from the text subsystem
// through the glyph builder hook (SetLineTypeGlyphBuilder).  Until a builder
// is installed GetLineTypeTextGlyphs yields no glyphs and a bad box, so an
// embedded element contributes only its dash length.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/Object.h"

namespace qd {

class TqdDXFConverter;  // the drawing document
class TqdDXFStyle;      // a text style: the font of a text element, the shape file of a shape element

// ---------------------------------------------------------------- elements

// TqdLTypeElement::Flags bits.
inline constexpr uint8_t LTypeElementAbsoluteRotation = 1;  // embedded element not turned with the line
inline constexpr uint8_t LTypeElementText = 2;              // embeds a text
inline constexpr uint8_t LTypeElementShape = 4;             // embeds a shape

// The text style of an embedded element: either a reference to the style
// or, while a DWG reader has not yet linked references, the style's handle.
// The reader replaces the handle by the reference when it links.  Handle 0
// and a null reference both mean "no style".
struct TqdLTypeStyleRef {
  enum class TKind : uint8_t { None, Reference, Handle };

  TKind Kind = TKind::None;
  TqdDXFStyle* Style = nullptr;
  uint64_t Handle = 0;

  void SetReference(TqdDXFStyle* Value) noexcept {
    Kind = Value ? TKind::Reference : TKind::None;
    Style = Value;
    Handle = 0;
  }
  void SetHandle(uint64_t Value) noexcept {
    Kind = Value ? TKind::Handle : TKind::None;
    Style = nullptr;
    Handle = Value;
  }
  void Clear() noexcept { SetReference(nullptr); }
  // A reference or a handle is held.
  bool IsSet() const noexcept { return Kind != TKind::None; }
  // A reference (not a handle) is held.
  bool IsLinked() const noexcept { return Kind == TKind::Reference; }
  // The reference, nullptr while only a handle (or nothing) is held.
  TqdDXFStyle* GetReference() const noexcept { return Kind == TKind::Reference ? Style : nullptr; }
  // The handle, 0 while a reference (or nothing) is held.
  uint64_t GetHandle() const noexcept { return Kind == TKind::Handle ? Handle : 0; }
};

// One element of a line-type pattern.  The writers map the fields one to
// one onto the DXF groups in brackets.  A value-initialised element is the
// zero-filled record: a dot with no text and no style.
struct TqdLTypeElement {
  uint8_t Flags = 0;      // [74] LTypeElement* bits
  double Length = 0.0;    // [49] > 0 dash, < 0 gap of |Length|, 0 dot
  double Scale = 0.0;     // [46] size (text height) of the embedded element
  double Rotation = 0.0;  // [50] rotation of the embedded element, degrees
  double OffsetX = 0.0;   // [44] position of the embedded element relative to
  double OffsetY = 0.0;   // [45] the element's start, pattern units
  std::string Text;       // [9]  text of a text element (UTF-8)
  int16_t ShapeNumber = 0;  // [75] shape number of a shape element
  TqdLTypeStyleRef Style;   // [340] text style or its handle
};

// The element list of a pattern; the list owns its records and their
// addresses stay put while others are added.
using TqdLTypeElementList = std::vector<std::unique_ptr<TqdLTypeElement>>;

// ---------------------------------------------------------------- prepared items

// TqdPatternItem::Kind values.
inline constexpr uint8_t PatternItemSimple = 0;     // dash, gap or dot
inline constexpr uint8_t PatternItemSHX = 1;        // embedded element from SHX polylines
inline constexpr uint8_t PatternItemTrueType = 2;   // embedded element from TrueType outlines
inline constexpr uint8_t PatternItemAbsolute = 4;   // added to 1 or 2: rotation is absolute

// An embedded element's polylines in pattern units relative to the
// element's position (x along the line, y to its left).
using TqdGlyphPolylines = std::vector<std::vector<TFPoint>>;

// One entry of the prepared pattern.
struct TqdPatternItem {
  uint8_t Kind = PatternItemSimple;
  TqdGlyphPolylines Glyphs;  // empty for simple items
  double Value = 0.0;        // simple: the element's Length; embedded: its Rotation
};

// ---------------------------------------------------------------- glyph hook

// Builds the glyph polylines of one embedded element (a text, or a shape
// with a style).  The builder lays the element out as a text or shape
// entity at (OffsetX, OffsetY) with height Scale, rotation Rotation, its text
// or shape number and its style, registered with Converter when one is
// given.  It stores the entity's box in Box (a bad box when the entity has
// no extent) and its polylines in Glyphs, and returns PatternItemSHX,
// PatternItemTrueType, or 0 when no polyline came out.
using TqdLTypeGlyphBuilder =
    std::function<uint8_t(TqdDXFConverter* Converter, const TqdLTypeElement& Element, TqdGlyphPolylines& Glyphs,
                          TFRect& Box)>;

// Installs the process-wide glyph builder (an empty function removes it)
// and returns the one that was installed.  The text subsystem installs its
// builder when it is initialised.
TqdLTypeGlyphBuilder SetLineTypeGlyphBuilder(TqdLTypeGlyphBuilder Builder);

// The glyphs of an embedded element through the installed builder.  Without
// a builder (the state until SHX and TrueType texts exist) Glyphs is left
// empty, Box is the empty box and the result is 0.  A builder's result other
// than 1 or 2 counts as 0, and then Glyphs is emptied.
uint8_t GetLineTypeTextGlyphs(TqdDXFConverter* Converter, const TqdLTypeElement& Element, TqdGlyphPolylines& Glyphs,
                              TFRect& Box);

// ---------------------------------------------------------------- free routines

// Bit 0 set when B > A; bit 1 set when A and B are equal within
// max(min(|A|, |B|) x 1e-15, 1e-15).  0: A clearly greater; 1: B clearly
// greater; 2 or 3: equal.
int32_t CompareTolerant(double A, double B) noexcept;
// X rounded to the nearest integer (ties to even), less 1 when that integer
// lies clearly above X.  Saturates at the 32-bit range; NaN gives 0.
int32_t FloorTolerant(double X) noexcept;
// Angle of (V.X, V.Y) in radians in [0, 2 pi); |V.X| < 1e-6 counts as
// vertical (pi / 2 for V.Y >= 0, else 3 pi / 2).
double GetDirectionAngle(const TFPoint& V) noexcept;
// Exact equality of X, Y and Z.
bool IsSameFPoint(const TFPoint& A, const TFPoint& B) noexcept;

// ---------------------------------------------------------------- the pattern

class TqdLines : public TObject {
  QD_CLASS(TqdLines)
  // Empty elements and prepared items, Scale 1, flags off.
  TqdLines();
  TqdLines(const TqdLines&) = delete;
  TqdLines& operator=(const TqdLines&) = delete;
  ~TqdLines() override;

  // ---- element list
  int32_t GetElementCount() const noexcept { return static_cast<int32_t>(FElements.size()); }
  // Element Index, nullptr when Index is negative or not below the count.
  TqdLTypeElement* GetElement(int32_t Index) noexcept;
  const TqdLTypeElement* GetElement(int32_t Index) const noexcept;
  const TqdLTypeElementList& GetElements() const noexcept { return FElements; }
  // Appends a record the caller made (the list takes it over) and returns
  // its index; a null record is not added and gives -1.
  int32_t AddElementRecord(std::unique_ptr<TqdLTypeElement> Element);
  // Appends a new zero-filled element with the given Length.
  void AddDash(double Length);
  // Replaces the elements by one zero-filled element per value, in order
  // (positive dash, negative gap, zero dot).
  void SetDashes(std::span<const double> Lengths);
  void SetDashes(std::initializer_list<double> Lengths) {
    SetDashes(std::span<const double>(Lengths.begin(), Lengths.size()));
  }
  // Appends copies of every record of List (which may be this pattern's own
  // list: its records at the call are copied once).
  void AddElements(const TqdLTypeElementList& List);
  // Releases every element and empties the list (the prepared items stay).
  void ClearElements() noexcept;
  // Copies Continuous, FitWhole, PatternLength and Scale and replaces the
  // elements by copies of Source's.  The prepared items belonged to the old
  // elements: they are dropped (PatternSize 0) and the pattern draws plain
  // until the owner calls BuildPattern.
  void Assign(const TqdLines& Source);
  // Fewer than two elements: callers draw a plain line.
  bool IsSolid() const noexcept { return FElements.size() < 2; }
  // At least two prepared items, the first with Value 0 and the second with
  // a negative Value (a dot followed by a gap; kinds are not looked at).
  bool IsDotDashPair() const noexcept;

  // ---- settings
  double GetScale() const noexcept { return FScale; }
  // Scale := |Value|; 1.0 when |Value| is below 1e-6 or not finite.
  void SetScale(double Value) noexcept;
  bool GetContinuous() const noexcept { return FContinuous; }
  // Continuous: a polyline's pattern runs on over its vertices instead of
  // restarting on each segment, and the start offset is not centred.
  void SetContinuous(bool Value) noexcept { FContinuous = Value; }
  bool GetFitWhole() const noexcept { return FFitWhole; }
  // FitWhole: periods are fitted whole on runs and ApplyToPolyline passes
  // its Closed argument on.  The drawing image sets it, with Continuous,
  // while it draws a continuously generated polyline of a DWG drawing.
  void SetFitWhole(bool Value) noexcept { FFitWhole = Value; }
  // Sum of |Length| of the elements plus the width and height of every
  // embedded element's valid box.
  double GetPatternSize() const noexcept { return FPatternSize; }
  // Sum of |Length| of the elements: one period in pattern units.
  double GetPatternLength() const noexcept { return FPatternLength; }
  const std::vector<TqdPatternItem>& GetPrepared() const noexcept { return FPrepared; }

  // ---- preparation
  // Builds the prepared items, PatternLength and PatternSize from the
  // elements.  Converter may be nullptr (embedded elements then are laid out
  // without a document).  A pattern whose length is 0 has no prepared items;
  // one with a length that is not finite (NaN or infinite element lengths)
  // neither, and its PatternLength and PatternSize are 0.
  void BuildPattern(TqdDXFConverter* Converter);

  // ---- application (results appended to Result as pairs)
  // One straight segment; a pattern that cannot be applied gives the plain
  // segment, or, for a dot-gap pattern on a segment shorter than a period,
  // a dot at each end.
  void ApplyToSegment(const TFPoint& P1, const TFPoint& P2, TFPointList& Result) const;
  // ApplyToSegment on each pair of consecutive points (later pairs only
  // when their ends differ by more than 1e-9), then on the closing pair.
  void ApplyToSegments(const TFPointList& Points, TFPointList& Result, bool Closed) const;
  // The pattern runs on along the whole run of points.
  void ApplyToCurve(const TFPointList& Points, TFPointList& Result, bool Closed) const;
  // A polyline whose segments are described by SegmentKinds (one entry per
  // vertex: 1 a straight segment, n > 1 a curve piece of n points, 0 or less
  // nothing).  Entries that point beyond the points are clipped.
  void ApplyToPolyline(const TFPointList& Points, std::span<const int32_t> SegmentKinds, bool Closed,
                       TFPointList& Result) const;

private:
  struct TFit {
    double Offset = 0.0;
    int32_t Reps = 0;
    double Factor = 1.0;
  };
  double FirstSimpleLength() const noexcept;
  double GetStartOffset(int32_t Reps, double Length) const noexcept;
  bool IsPatternUnusable(int32_t Reps, double Length) const noexcept;
  // Fits the pattern on a run of Length drawing units; Length leaves in
  // pattern units.  Factor is the drawing length of one pattern unit.
  TFit FitPattern(bool Closed, double& Length) const noexcept;
  void AddGlyphs(TFPointList& Result, const TqdGlyphPolylines& Glyphs, bool Absolute, double T, const TFPoint& Dir,
                 const TFPoint& Base) const;
  void ApplyToRun(const std::vector<TFPoint>& Points, TFPointList& Result, bool Closed) const;

  TqdLTypeElementList FElements;
  bool FContinuous = false;
  bool FFitWhole = false;
  double FPatternSize = 0.0;
  double FPatternLength = 0.0;
  double FScale = 1.0;
  std::vector<TqdPatternItem> FPrepared;
};

}  // namespace qd
