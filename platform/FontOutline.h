#pragma once
// Glyph outlines in their native form, and the geometry that works on them.
//
// A glyph outline is a list of closed contours.  Each contour has a start
// point and a sequence of records: a line record lists points joined to the
// previous point by straight lines; a quadratic-spline record lists the
// control points of a run of quadratic Bezier pieces whose last point is on
// the curve and whose other points are off it, with an on-curve point implied
// halfway between two neighbouring off-curve points (so the record
// P0 P1 P2 after the current point S makes the pieces (S, P0, mid(P0, P1))
// and (mid(P0, P1), P1, P2)).  A contour closes with a straight line from its
// last point back to its start when the two differ.
//
// Coordinates are doubles (not 16.16 fixed point), with Y growing upwards and
// the origin at the glyph's origin on the baseline.  Cubic pieces (outlines
// of CFF-flavoured fonts) are converted to quadratic-spline records, one
// record of two points per quadratic piece, within a stated tolerance; the
// native form never holds a cubic record.

#include <cstdint>
#include <vector>

#include "platform/Exception.h"
#include "platform/Raster.h"
#include "platform/Types.h"

namespace qd {

// Raised for font data that cannot be used: a malformed outline, a face file
// that cannot be opened.
QD_DECLARE_EXCEPTION(EFontError, Exception);

// Record kinds; the values are the ones native outline records carry.
enum class TOutlineRecordKind : uint16_t { Line = 1, QSpline = 2 };

struct TOutlineRecord {
  TOutlineRecordKind Kind = TOutlineRecordKind::Line;
  int32_t Count = 0;  // points of the record, taken in order from the contour's Points
};

struct TGlyphContour {
  TPointF Start;
  std::vector<TOutlineRecord> Records;
  std::vector<TPointF> Points;  // the points of all records, in record order
};

// Measurements of one glyph at the size of its font (logical units, Y up).
struct TGlyphMetrics {
  double AdvanceX = 0.0;   // the exact advance width
  int32_t CellIncX = 0;    // the advance width in whole units (what text output advances by)
  int32_t CellIncY = 0;    // always 0: horizontal text
  // The smallest box of whole units around the outline: its width and height
  // and its upper-left corner relative to the origin.  0, 0 and (0, 0) for a
  // glyph without outline (a space).
  int32_t BlackBoxX = 0;
  int32_t BlackBoxY = 0;
  TPoint GlyphOrigin;
  // The exact extent of the outline's points (on- and off-curve), 0 for a
  // glyph without outline.
  double InkLeft = 0.0;
  double InkBottom = 0.0;
  double InkRight = 0.0;
  double InkTop = 0.0;
};

struct TGlyphOutline {
  TGlyphMetrics Metrics;
  std::vector<TGlyphContour> Contours;
};

// Point kinds of the raw outline BuildGlyphContours reads (the tags a
// scalable font stores per point).
enum class TOutlinePointTag : uint8_t { Conic = 0, On = 1, Cubic = 2 };

// Turns a raw outline (points with on/off-curve tags, contours given by the
// index of their last point) into native contours.  Contours that start with
// an off-curve point start at the last point when that is on the curve, else
// halfway between the last and the first; a contour of off-curve points only
// is a closed run of quadratic pieces.  Cubic runs are converted by
// CubicToQuadratics with CubicTolerance.  A contour of a single point gives a
// contour without records.  Raises EFontError when the contour ends are not
// increasing or lie outside the points, or a cubic control point is not
// followed by a second one and an end point.
void BuildGlyphContours(const TPointF* Points, const TOutlinePointTag* Tags, int32_t PointCount,
                        const int32_t* ContourEnds, int32_t ContourCount, double CubicTolerance,
                        std::vector<TGlyphContour>& Out);

// Appends quadratic pieces approximating the cubic Bezier P0 C1 C2 P3 to Out,
// two points per piece (control, end); the last end is P3 exactly.  The
// cubic is split at equal parameter steps into as few pieces as keep every
// piece within Tolerance of the cubic (at most 64 pieces).
void CubicToQuadratics(TPointF P0, TPointF C1, TPointF C2, TPointF P3, double Tolerance, std::vector<TPointF>& Out);

// An affine map of outline points: X' = X*M11 + Y*M21 + DX, Y' = X*M12 + Y*M22 + DY.
struct TOutlineTransform {
  double M11 = 1.0, M12 = 0.0, M21 = 0.0, M22 = 1.0, DX = 0.0, DY = 0.0;
  TPointF Apply(TPointF P) const noexcept { return {P.X * M11 + P.Y * M21 + DX, P.X * M12 + P.Y * M22 + DY}; }
};

// Flattens contours through Transform into closed polygons: appends the
// points of each contour (the start point first, every quadratic piece cut
// into chords that stay within Tolerance of the curve in the transformed
// space, at most 256 chords a piece) to Points and its point count to
// Counts.  The closing edge is implied (the start point is not repeated).
void FlattenGlyphContours(const std::vector<TGlyphContour>& Contours, const TOutlineTransform& Transform,
                          double Tolerance, std::vector<TPointF>& Points, std::vector<int32_t>& Counts);

// The exact extent of the contours' points; false (and the box untouched)
// when there are none.
bool GetContoursExtent(const std::vector<TGlyphContour>& Contours, double& Left, double& Bottom, double& Right,
                       double& Top);

}  // namespace qd
