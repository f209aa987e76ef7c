#pragma once
// Scan conversion and line tracing of the drawing layer.
//
// Pixel rules (shared by the device context's polygon fills and the
// polygon regions of platform/Region.h):
// - Area: pixel (x, y) is covered when its centre (x + 0.5, y + 0.5) is
//   inside the outline by the fill rule.  A centre exactly on an edge is
//   inside when the inside lies to its right (left edges are in, right edges
//   out) or below it (top edges in, bottom edges out).  Vertices given as
//   integers are pixel corners, so the outline (0,0) (10,0) (10,10) (0,10)
//   covers x = 0..9, y = 0..9.
// - Thin lines: the pixels a line from A to B passes, one per step along the
//   longer axis; along the shorter axis the pixel is the exact position
//   rounded to nearest with halves towards the smaller coordinate, so a line
//   and its reverse cover the same pixels.  Vertices given as integers are
//   pixel indices.
// - Wide strokes: the outline of the pen (round joins and ends) around the
//   path through the pixel centres, filled by the area rule.
// Outlines with fractional coordinates are snapped to 1/16 pixel.

#include <cstdint>
#include <vector>

#include "platform/Region.h"
#include "platform/Types.h"

namespace qd {

struct TPointF {
  double X = 0.0;
  double Y = 0.0;
};

// Receives the covered spans: the pixels X0 <= x < X1 on every row
// YTop <= y < YBottom.  Rows come top-down; the spans of one row left to
// right and apart from each other.
using TSpanSink = void (*)(void* Context, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1);

// The work this thread's scan conversions, row fills and line traces have
// done: the edges taken in, the scan lines visited (a band of rows that
// share their spans counts once) and the steps walked along thin lines.
// Counted with one addition per edge, scan line and line, so that tests
// can hold the work of a shape to its visible part by counting it; nothing
// else reads it.
struct TRasterWork {
  uint64_t Edges = 0;
  uint64_t ScanLines = 0;
  uint64_t TraceSteps = 0;
  // The steps the region scan took to keep its active edges in the order
  // of their crossings: one for each pair that changed places, and one for
  // each edge of a row put in order whole.
  uint64_t Reorders = 0;
  // The steps of finding that order: each comparison of two crossings,
  // and where a row's crossings are counted out by pixel column instead,
  // each crossing counted, each column summed and each crossing placed.
  // A sort's worth at most on any row (n log2 n for n edges, and a few n).
  uint64_t ReorderSteps = 0;
};
inline thread_local TRasterWork RasterWork;

class TScanConverter {
public:
  // Adds a closed outline; (DX, DY) is added to every point.
  void AddPolygon(const TPoint* Points, int32_t Count, int32_t DX = 0, int32_t DY = 0);
  void AddPolygonF(const TPointF* Points, int32_t Count, double DX = 0.0, double DY = 0.0);
  void Clear() noexcept {
    Edges.clear();
    FlatEdges.clear();
  }
  bool IsEmpty() const noexcept { return Edges.empty(); }
  // Emits the covered spans inside Limit.  Rows over which no edge starts,
  // ends or slants come as one call.
  void Run(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const;
  // Run with dropout control, for glyph outlines: the pixels of the area
  // rule, and where the inside of the outline crosses a row's or a column's
  // centre line only between two pixel centres (a stroke thinner than a
  // pixel, such as the bar of a small "e", that the area rule loses), the
  // pixel of the two whose centre is nearer the middle of that crossing.
  // Whether a column's crossing has pixels is what the rows cover.  A
  // crossing that the inside continues from on one neighbouring line only,
  // where it has pixels and is more than twice as wide (a shape narrowing
  // to a point), gains nothing, so wide outlines come out as Run has them.
  // One call per row; each pixel once.
  void RunWithDropouts(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const;
  // Run in proportion to the covered area, for outlines whose strokes and
  // the gaps between them are much thinner than a pixel (text too small to
  // read), which the area rule turns into pixels set by chance and dropout
  // control into blots.  Each pixel's covered share is counted on a grid of
  // 16 x 16 points (the pixel centres of a grid 16 times finer, by the area
  // rule); the shares are summed along the rows, every other row from the
  // right so that what one row leaves goes on at the near end of the next,
  // and a pixel is set each time the sum reaches a whole pixel, which the
  // sum then loses.  The sum starts at half a pixel, so the pixels set are
  // the area covered rounded to whole pixels (an outline of half a pixel's
  // area or more sets one, however thinly it is spread), each in a row and
  // between columns that have some of it.  A text filled in one call is
  // rounded as a whole.  One call per row.  (TAreaCoverage takes the exact
  // area by the winding rule; this serves the even-odd rule too.)
  void RunByCoverage(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const;

private:
  struct TEdge {
    int64_t X0, Y0, X1, Y1;  // 1/16 pixel, Y0 < Y1
    int32_t Dir;             // +1 downwards in the outline's order, -1 upwards
    int32_t YStart, YEnd;    // rows whose centres the edge spans
  };
  struct TLineScan;
  void AddEdge(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1);
  // Appends the edge to To when it spans a row centre; true when it does.
  static bool PushEdge(std::vector<TEdge>& To, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1);
  // The inside stretches of the lines Lo <= L < Hi of the edges' rows.
  static void ScanLines(const std::vector<TEdge>& From, TPolyFillMode Mode, int64_t Lo, int64_t Hi, TLineScan& Scan);
  std::vector<TEdge> Edges;
  // The edges that span no row centre (horizontal ones among them): no
  // row crosses them, but columns may (dropout control looks at both).
  struct TFlatEdge {
    int64_t X0, Y0, X1, Y1;  // 1/16 pixel, in the outline's order
  };
  std::vector<TFlatEdge> FlatEdges;
};

// The coverage fill of outlines by the winding rule, from their exact
// coordinates (not snapped to 1/16 pixel as TScanConverter's): each
// pixel's share is the area of it that the outlines cover, worked out
// exactly for their straight edges (the winding numbers of the area summed;
// outlines that overlap add up there, to a whole pixel at most).  The
// shares turn into pixels as in TScanConverter::RunByCoverage: summed
// along the rows in turn from the left and from the right, from half a
// pixel, a pixel set each time the sum reaches a whole one, so the pixels
// set are the area rounded to whole pixels.  Glyph outlines, whose
// contours do not overlap, come out as the area of their ink, however
// thinly it is spread.  The work is one step for each row an edge crosses
// and for each pixel of a row between its first and last edge.
class TAreaCoverage {
public:
  // Adds a closed outline; (DX, DY) is added to every point.
  void AddPolygonF(const TPointF* Points, int32_t Count, double DX = 0.0, double DY = 0.0);
  void Clear() noexcept { Edges.clear(); }
  bool IsEmpty() const noexcept { return Edges.empty(); }
  // Emits the pixels set inside Limit, one call per run of a row.
  void Run(const TRect& Limit, TSpanSink Sink, void* Context) const;

private:
  struct TEdge {
    double X0, Y0, X1, Y1;  // pixels, Y0 < Y1
    double Dir;             // +1 downwards in the outline's order, -1 upwards
  };
  std::vector<TEdge> Edges;
};

// Adds the outline of a wide pen of Width pixels around the path (round
// joins and ends) to Conv; points are pixel indices, with fractions.  Fill
// the result with the winding rule.  With a Limit, the pixels the fill sets
// inside it are those of the whole outline, but the work follows what can
// show there: the joins and pieces that cannot reach it are left out, a
// round join or end that reaches it from outside takes only the sides that
// face it, and where one join or piece covers the limit on its own (a pen
// wider than the surface), the outline is the limit's rectangle alone.
void AddWideStroke(TScanConverter& Conv, const TPointF* Points, int32_t Count, bool Closed, double Width,
                   const TRect* Limit = nullptr);

// Whether one round join or end, or one straight piece, of the pen of Width
// pixels around the path (as AddWideStroke takes it) covers every pixel of
// Limit: a few operations for each point, no outline built.
bool WideStrokeCovers(const TPointF* Points, int32_t Count, bool Closed, double Width, const TRect& Limit);

// The parts of the ellipse arc (centre, radii, points (CX + RX cos t,
// CY - RY sin t)) from parameter T0 over Sweep (radians; negative sweeps run
// the other way) that lie inside Box, as (start, sweep) pairs in the arc's
// own direction, in order along it.  The whole arc when it lies inside.
struct TBoxF {
  double Left = 0.0;
  double Top = 0.0;
  double Right = 0.0;
  double Bottom = 0.0;
};
struct TArcPiece {
  double Start = 0.0;
  double Sweep = 0.0;
};
std::vector<TArcPiece> VisibleArcPieces(double CX, double CY, double RX, double RY, double T0, double Sweep,
                                        const TBoxF& Box);

// Appends to Out a closed outline (points about two pixels apart, at least
// 8) approximating the ellipse with the given centre and radii, in the
// coordinates of the area rule.
void AddEllipseOutline(std::vector<TPointF>& Out, double CX, double CY, double RX, double RY);

// Calls Plot(x, y, n) for the pixels of the thin line from A to B (n counts
// the pixels from A, starting at 0), B itself only when IncludeLast.  Only
// pixels inside Limit are passed, but n counts the others too.
template <class TPlot>
void TraceLine(TPoint A, TPoint B, bool IncludeLast, const TRect& Limit, TPlot&& Plot);

}  // namespace qd

#include "platform/Raster_line.h"
