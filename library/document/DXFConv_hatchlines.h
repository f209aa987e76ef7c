#pragma once
// Pattern lines of hatches: the line families of a hatch pattern, the
// clipping of pattern lines against the boundary polygons and the cutting
// of the inside parts into dashes.
//
// A pattern is a list of line families (TqdHatchPatternLine).  Each family
// is stepped across the boundary box (TqdHatchLineGenerator), every line is
// clipped against the polygons (TqdParserLineHatch) and the inside parts are
// cut into dashes (ApplyDashes).  GenerateHatchLines runs the whole chain for
// a pattern and writes the segments as consecutive end-point pairs.
//
// A budget bounds the work: every generated line, clip point and dash point
// is charged with an estimate of the memory it takes; past the limit, or
// past a cap on the generated points, EqdLimitMemoryUsesException is raised
// and GenerateHatchLines leaves the output empty.  So a pattern far too
// dense for its area (a tiny offset over a big region) gives no lines rather
// than exhausting memory or time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/Exception.h"

namespace qd {

// Raised when generating pattern lines would use too much memory.
QD_DECLARE_EXCEPTION(EqdLimitMemoryUsesException, Exception);

// The work budget of one generation run, in estimated bytes.
inline constexpr int64_t HatchMemoryLimit = 33554432;
// The most points a generation run may leave in its output.
inline constexpr int32_t HatchPointLimit = 1398101;
// Charges of the budget.
inline constexpr int64_t HatchLineCost = 52;       // one generated line
inline constexpr int64_t HatchClipPointCost = 48;  // one clip point
inline constexpr int64_t HatchClipLineCost = 4;    // one clipped line
inline constexpr int64_t HatchDashPointCost = 24;  // one dash point

// One line family of a pattern.
struct TqdHatchPatternLine {
  double Angle = 0.0;               // direction of the lines, degrees
  TFPoint BasePoint{0.0, 0.0, 0.0};  // a point of one line; dashes start here
  TFPoint Offset{0.0, 0.0, 0.0};     // from one line of the family to the next
  int32_t DashCount = 0;             // as read from a file; Dashes is what counts
  // Positive: drawn dash, negative: gap, 0: dot.  Owned; nullptr when none.
  std::unique_ptr<TqdDoubleList> Dashes;
  uint8_t HasDashes = 0;  // 0: the family is drawn solid whatever Dashes holds
};

// A copy of Source with a copy of its dash list.
std::unique_ptr<TqdHatchPatternLine> CopyHatchPatternLine(const TqdHatchPatternLine& Source);
// The number of dashes in the list (0 without a list).
int32_t GetHatchDashCount(const TqdHatchPatternLine& Line) noexcept;

// One generated pattern line: A-C crosses the box (A the left or lower end),
// P is the point of this line that corresponds to the family's base point,
// so that dashes keep their phase from line to line.
struct TqdHatchLine {
  TFPoint A, C, P;
};

// One inside part of a pattern line, with the line's base point.
struct TqdHatchSegment {
  TF2DPoint S, E, P;
};

// Steps line families across a box and keeps the budget of a run.
class TqdHatchLineGenerator {
public:
  // Box is normalised (Left <= Right, Bottom <= Top) by the constructor.
  explicit TqdHatchLineGenerator(const TFRect& Box) noexcept;

  const TFRect& GetBox() const noexcept { return FBox; }
  int64_t GetEstimate() const noexcept { return FEstimate; }
  // Adds Bytes to the estimate; raises EqdLimitMemoryUsesException when the
  // estimate exceeds HatchMemoryLimit.
  void CheckMemoryLimit(int64_t Bytes);

  // Appends to Lines the lines of the family through B with offset O and
  // direction T (radians) that cross the box.  Dashes (may be nullptr) only
  // decide where along its line the base point is moved.  No lines for an
  // empty box, for an offset that does not separate the lines (zero, or
  // along the lines) and for values that are not finite.
  void GenerateLineFamily(TFPoint B, const TFPoint& O, const TqdDoubleList* Dashes, double T,
                          std::vector<TqdHatchLine>& Lines);

private:
  // Raises the budget's exception at once when the lines that must cross
  // the box (about Span / Step of them) would pass the limit by themselves.
  void ExpectLines(double Span, double Step);
  void EmitLine(const TFPoint& A, const TFPoint& C, const TFPoint& P, std::vector<TqdHatchLine>& Lines);
  // Vertical (Axis 0) or horizontal (Axis 1) lines from the top or right
  // side downwards; the lines run from Q's to P's other coordinate.
  void StepAxisLines(int Axis, const TFPoint& B, const TFPoint& O, const TFPoint& P, const TFPoint& Q,
                     std::vector<TqdHatchLine>& Lines);
  // Slanted lines in both directions from B; Rising: the lines go up to the
  // right; Forward: adding O moves them towards larger X.
  void StepDiagonalLines(const TFPoint& B, const TFPoint& O, double TanT, bool Rising, bool Forward,
                         std::vector<TqdHatchLine>& Lines);

  TFRect FBox;
  int64_t FEstimate = 0;
};

// A dash list prepared for cutting many segments: only an even number of
// dashes is used (a last odd one is dropped), and dashes of one sign that
// follow each other within the period are merged, since no point falls
// between them.  So the work per segment grows with the points it makes,
// whatever the length of the list.
class TqdHatchDashes {
public:
  explicit TqdHatchDashes(std::span<const double> Dashes);
  // The dashes a period is walked in: those of the list after merging.
  std::size_t GetRunCount() const noexcept { return FDashes.size(); }
  // The sum of the lengths of the used dashes.
  double GetPeriod() const noexcept { return FPeriod; }
  // See ApplyDashes.
  void Apply(TF2DPoint S, TF2DPoint E, TF2DPoint B, std::vector<TF2DPoint>& Points,
             TqdHatchLineGenerator* Generator = nullptr) const;

private:
  std::vector<double> FDashes;  // merged
  std::vector<double> FRuns;    // running sums of their lengths
  double FPeriod = 0.0;
  int FUniform = 0;  // 1 only drawn dashes, -1 only gaps, 0 mixed
};

// Cuts the segment S-E of a pattern line with base point B into dashes and
// appends the (start, end) pairs of the drawn dashes to Points.  Only an
// even number of dashes is used (a last odd one is dropped); consecutive
// dashes of the same sign merge; a dot gives a pair of equal points.  The
// segment stays whole when it is shorter than 1e-4, when the dashes have no
// length (or a length that is not finite) and when it would take more than
// LineTypePointLimit periods.  Generator, when given, is charged
// HatchDashPointCost per point as the points are made.
void ApplyDashes(std::span<const double> Dashes, TF2DPoint S, TF2DPoint E, TF2DPoint B,
                 std::vector<TF2DPoint>& Points, TqdHatchLineGenerator* Generator = nullptr);

// The clipping of pattern lines against boundary polygons (closed or not:
// the last point joins the first).  Polygons that are nullptr or empty, and
// edges with coordinates that are not finite, are left out.
class TqdParserLineHatch {
public:
  explicit TqdParserLineHatch(std::span<const TF2DPointList* const> Boundaries);

  // Appends to Points the ends of the parts of A-C that lie inside an odd
  // number of polygons, as consecutive (entry, exit) pairs sorted by Y, then
  // X.  Touching a vertex or running along an edge gives no inside part;
  // the last point always stays, so a line that only touches leaves one
  // point, which pairs with nothing.  Returns the number of points appended.
  int32_t Clip(const TFPoint& A, const TFPoint& C, std::vector<TF2DPoint>& Points);

  // Clips a family of parallel lines of direction T (radians) at once; the
  // result for Lines[i] is Points[Starts[i] .. Starts[i + 1] - 1], as Clip
  // gives it (Points and Starts are replaced).  Only the edges that reach a line are looked at, so the work
  // grows with the edges each line crosses rather than with all edges.
  // Generator, when given, is charged for every line as it is clipped.
  void ClipFamily(std::span<const TqdHatchLine> Lines, double T, std::vector<TF2DPoint>& Points,
                  std::vector<int32_t>& Starts, TqdHatchLineGenerator* Generator = nullptr);

  int32_t GetEdgeCount() const noexcept { return static_cast<int32_t>(FEdges.size()); }

private:
  struct TEdge {
    TF2DPoint P1, P2;
    double VMin, VMax;  // extent across the lines of the family being clipped
    bool Short;         // shorter than 1e-6 in both axes: crosses nothing
  };
  // Clip against the edges listed in Candidates (indexes into FEdges).
  int32_t ClipWith(const TFPoint& A, const TFPoint& C, std::span<const uint32_t> Candidates,
                   std::vector<TF2DPoint>& Points);
  // The positions along the line through A (direction Dir) where the
  // candidate edges (which hold every edge that reaches the line) cross it,
  // sorted, into FCrossings.
  void CollectCrossings(const TF2DPoint& A, const TF2DPoint& Dir, std::span<const uint32_t> Candidates);

  std::vector<TEdge> FEdges;
  std::vector<uint32_t> FAll;
  std::vector<uint32_t> FParallel;  // work list: edges parallel to the line
  std::vector<double> FCrossings;   // work list: crossings along the line
  double FExtent = 0.0;             // largest coordinate magnitude of the edges
};

// Appends to Points the ends of the parts of the segment A-C that lie inside
// the polygons, as consecutive pairs (see TqdParserLineHatch::Clip).
void ClipHatchLine(std::span<const TF2DPointList* const> Boundaries, const TFPoint& A, const TFPoint& C,
                   std::vector<TF2DPoint>& Points);

// The segments of every family of Patterns inside Boundaries, Box being the
// box of the polygons: FillLines is emptied and receives them as
// consecutive end-point pairs (Z 0).  When the budget is exceeded, or more
// than HatchPointLimit points result, FillLines is left empty and the call
// returns normally; other exceptions pass on.  Returns the work charged to
// the run's budget (its estimate when the run ended, exceeded or not).
int64_t GenerateHatchLines(std::span<const std::unique_ptr<TqdHatchPatternLine>> Patterns,
                           std::span<const TF2DPointList* const> Boundaries, const TFRect& Box,
                           TFPointList& FillLines);

}  // namespace qd
