#pragma once
// The curve flattener: turns bulge arcs, quadratic Bezier curves, cubic
// B-splines and NURBS curves into points written to one output target, and
// the free routines that give the arc of a bulge segment.
//
// Output targets (chosen before generating):
//   kind 0  none: the generating calls compute the arc record only;
//   kind 1  a pointer vector through callbacks: each point is made by the
//           create callback and appended, or handed to the add procedure;
//   kind 2  a TFPointList, kind 3 a TF2DPointList (X, Y), kind 4 a
//           TqdDoubleList (X, Y and Z as three items).
// A list of any other type may be set but receives nothing.
//
// Every generating call holds the generator's re-entrant lock for its whole
// run, and each added point takes it again.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/qdCollections.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/Object.h"

namespace qd {

// The arc of a bulge segment.  Angles in degrees, StartAngle <= EndAngle
// (either may be negative); the arc runs counter-clockwise from StartAngle
// to EndAngle.
struct TqdBulgeArc {
  TFPoint Center;
  double Radius;
  double StartAngle;
  double EndAngle;
};

// The points a bulge arc is flattened into, computed one at a time: the
// same values GenerateBulgeArc emits, without a generator or a target list,
// so callers can write them in bulk, count them or box them without
// keeping them.
struct TqdBulgeArcPoints {
  TFPoint P1{0.0, 0.0, 0.0};
  TFPoint P2{0.0, 0.0, 0.0};
  double CX = 0.0, CY = 0.0, Radius = 0.0;
  double A1 = 0.0, A2 = 0.0;  // radians: the angle of P1 and of P2
  double Step = 0.0;          // (A1 - A2) / Parts
  double DZ = 0.0;            // (P2.Z - P1.Z) / Parts
  int32_t Parts = 0;          // 0: no arc, the points are P1 and P2

  int32_t GetCount() const noexcept { return Parts > 0 ? Parts + 1 : 2; }
  // Point K of 0 .. GetCount() - 1: P1, the points on the circle, P2.
  TFPoint GetPoint(int32_t K) const noexcept;
  // Writes the GetCount() points to Out.
  void Write(TFPoint* Out) const noexcept;
  // Widens Box exactly as ExpandBox with every point would, evaluating only
  // the points that can hold an extreme value.
  void ExpandBoxBy(TFRect& Box) const noexcept;
};

// Sets A for the bulge segment P1 P2 flattened into Parts parts (clamped as
// the generator's part count is) and, when given, Arc as GenerateBulgeArc
// sets it.
void MakeBulgeArcPoints(const TFPoint& P1, const TFPoint& P2, double Bulge, int32_t Parts, TqdBulgeArcPoints& A,
                        TqdBulgeArc* Arc = nullptr) noexcept;

// One coordinate of a point sampled along an ellipse at angle t: Offset +
// A cos t + B sin t.
struct TqdSinusoid {
  double Offset;
  double A;
  double B;
};

// The samples K = First .. Last of points along an ellipse, sample K at an
// angle within AngleError of T0 + K Step, whose computed coordinates
// (each NCoords sinusoid evaluated in floating point) can be the smallest or
// largest of all samples: the samples near each extreme angle and near both
// ends, where rounding could let a neighbour win.  Writes their indices to
// Out, ascending and without repeats, and returns their number; -1 when
// every sample must be looked at (few samples, steps too fine to tell
// rounding from the curve, values that are not finite, more than Capacity).
int32_t ArcExtremeSamples(int32_t First, int32_t Last, double T0, double Step, double AngleError,
                          const TqdSinusoid* Coords, int32_t NCoords, int32_t* Out, int32_t Capacity) noexcept;

// Bezier flatness by quality index 0..6; a larger value is a finer curve
// (1 the coarsest, 6 the finest, 0 and 4 equal).
inline constexpr double BezierQualityTable[7] = {1.0, 1e-6, 0.005, 0.1, 1.0, 5.0, 10.0};

// The largest B-spline degree the basis-function table holds.
inline constexpr int32_t MaxNURBSDegree = 9;

// Stores one point in the pointer vector Target (a std::vector<void*>*).
using TqdAddPointProc = void (*)(void* Target, const TFPoint& P);
// Makes one point object to be appended to the pointer vector.
using TqdCreatePointFunc = void* (*)(double X, double Y, double Z);
// The same with a typed result, so NewFPoint can be passed as it is.
using TqdCreateFPointFunc = TFPoint* (*)(double X, double Y, double Z);

// The Degree + 1 basis functions of one knot span.
using TqdBasisValues = std::array<double, MaxNURBSDegree + 1>;

class TqdGeneratorShapeEdge : public TObject {
  QD_CLASS(TqdGeneratorShapeEdge)
  // No output; 48 circle parts, 24 spline parts, quality 0.
  TqdGeneratorShapeEdge();
  TqdGeneratorShapeEdge(const TqdGeneratorShapeEdge&) = delete;
  TqdGeneratorShapeEdge& operator=(const TqdGeneratorShapeEdge&) = delete;
  ~TqdGeneratorShapeEdge() override = default;

  // ---- settings
  // Below 3 gives 3, above 255 gives 255; the value is taken as unsigned,
  // so a negative N gives 255.
  static int32_t ClampPartCount(int32_t N) noexcept;
  int32_t GetNumberCirclePart() const noexcept { return FNumberCirclePart; }
  void SetNumberCirclePart(int32_t N) noexcept { FNumberCirclePart = ClampPartCount(N); }
  int32_t GetNumberSplinePart() const noexcept { return FNumberSplinePart; }
  void SetNumberSplinePart(int32_t N) noexcept { FNumberSplinePart = ClampPartCount(N); }
  uint8_t GetQuality() const noexcept { return FQuality; }
  // Values above 6 (taken as unsigned, so negative values too) become 6;
  // then UpdateQualityFactors.
  void SetQuality(int32_t Q) noexcept;
  // MaxDepth := 16; DistanceToleranceFactor := 0.5 / q^2 and
  // CollinearTolerance := 4 / q with q := BezierQualityTable[Quality].
  void UpdateQualityFactors() noexcept;
  int32_t GetMaxDepth() const noexcept { return FMaxDepth; }
  double GetDistanceToleranceFactor() const noexcept { return FDistanceToleranceFactor; }
  double GetCollinearTolerance() const noexcept { return FCollinearTolerance; }

  // ---- output
  // Target := List with the list's type as the output kind (nullptr: kind
  // 0); the callbacks are cleared.  The list stays the caller's.
  void SetOutputList(TqdBaseList* List) noexcept;
  // Target := List with the callbacks; kind 1 when List is given, else 0.
  void SetOutputTList(std::vector<void*>* List, TqdAddPointProc AddProc, TqdCreatePointFunc CreateFunc) noexcept;
  void SetOutputTList(std::vector<void*>* List, TqdAddPointProc AddProc, TqdCreateFPointFunc CreateFunc) noexcept;
  uint8_t GetOutputKind() const noexcept { return FOutputKind; }
  void* GetOutputTarget() const noexcept { return FTarget; }
  // True when points have somewhere to go: kind 1 with an add procedure or
  // a create callback, kinds 2 to 4 with a list.
  bool HasOutput() const noexcept;
  // Stores P in the target (see the kinds above); nothing without output.
  void AddPoint(const TFPoint& P);

  // ---- generating
  // Fills Arc with the arc from P1 to P2 of the given bulge (the tangent of
  // a quarter of the included angle, positive counter-clockwise).  With
  // output: P1, NumberCirclePart - 1 points on the circle, then P2.  Z runs
  // linearly from P1.Z to P2.Z over the parts; the arc's centre has P1.Z.
  // A bulge of 0 or one that is not finite has no arc: Arc is cleared (all
  // zero) and only P1 and P2 are emitted.
  void GenerateBulgeArc(const TFPoint& P1, const TFPoint& P2, double Bulge, TqdBulgeArc& Arc);
  // Emits the inner points of the quadratic Bezier P0 P1 P2 (XY, Z = 0) by
  // recursive subdivision; P0 and P2 are never emitted (the caller adds
  // them).  Nothing without output.
  void GenerateQuadBezier(const TFPoint& P0, const TFPoint& P1, const TFPoint& P2);
  // One subdivision step at recursion depth Depth: a flat piece emits its
  // middle point; a piece that is not flat is split in two while Depth + 1
  // <= MaxDepth, else dropped.
  void SubdivideQuadBezier(const TFPoint& P0, const TFPoint& P1, const TFPoint& P2, int32_t Depth);
  // Cubic B-spline evaluation.  Nothing at all for an empty point
  // collection.  Otherwise the caller's knot list is first grown, by
  // repeating its last knot (0 for an empty list), to at least
  // Points.GetPointCount() + 4 knots (a list that refuses duplicates stops
  // growing and is read as if padded).  Emits Points[0]; with at least four
  // control points, for each span a = 3 .. n - 1 the curve points at
  // u = Knot[a], Knot[a] + du, ... below Knot[a + 1], du being Step times
  // the span's length; then Points[n - 1].  A Step that is not positive
  // and finite gives no points between the end points (a step that does not
  // advance would never end), and a span stops where adding du no longer
  // changes u.
  void GenerateCubicBSpline(const IqdCollectionPoints& Points, TqdSingleList& Knots, double Step);
  // GenerateNURBS for the degrees IsNURBSDegree accepts (1, 2, 4..9);
  // degree 0 is passed on as well.  Nothing for degree 3 (that goes through
  // GenerateCubicBSpline), negative degrees and degrees above 9.
  void GenerateSpline(const IqdCollectionPoints& Points, const TqdSingleList& Knots, const TqdSingleList* Weights,
                      int32_t Degree);
  // For each knot interval with a non-zero finite length, NumberSplinePart
  // + 1 evenly spaced evaluations from its start to its end (so an inner
  // knot's point comes twice); each successful evaluation emits its point.
  // When any evaluation failed and there is more than one control point,
  // the last control point is emitted at the end.  Nothing for a degree
  // outside 0..9.
  void GenerateNURBS(const IqdCollectionPoints& Points, const TqdSingleList& Knots, const TqdSingleList* Weights,
                     int32_t Degree);
  // The (rational, when Weights is given) curve point at U.  False when the
  // degree is outside 0..9, when a needed control point is beyond the
  // collection or when the span's knots are beyond the knot list.
  bool EvalNURBSPoint(const IqdCollectionPoints& Points, const TqdSingleList& Knots, const TqdSingleList* Weights,
                      int32_t Degree, double U, TFPoint& P) const;
  // The Degree + 1 non-zero basis functions N[0..Degree] at U for the knot
  // span Span (Cox-de Boor on a triangular table); a term whose knot
  // difference is 0 counts 0.  All N are 0 when the degree is outside 0..9
  // or the knots Span + 1 - Degree .. Span + Degree are not all in the list.
  static void CalcBasisFunctions(const TqdSingleList& Knots, int32_t Degree, int32_t Span, double U,
                                 TqdBasisValues& N) noexcept;

  // ---- the lock
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

private:
  // The cubic B-spline point at U for span A from the padded knots.
  static TFPoint CubicBSplinePoint(const IqdCollectionPoints& Points, const std::vector<double>& Knots, int32_t A,
                                   double U);

  std::recursive_mutex FLock;
  uint8_t FOutputKind = 0;
  void* FTarget = nullptr;
  TqdAddPointProc FAddProc = nullptr;
  TqdCreatePointFunc FCreateFunc = nullptr;
  TqdCreateFPointFunc FCreateFPointFunc = nullptr;
  int32_t FNumberCirclePart = 48;
  int32_t FNumberSplinePart = 24;
  uint8_t FQuality = 0;
  int32_t FMaxDepth = 16;
  double FDistanceToleranceFactor = 0.5;
  double FCollinearTolerance = 4.0;
};

// True for the degrees GenerateSpline draws as NURBS: 1, 2 and 4..9.
bool IsNURBSDegree(int32_t Degree) noexcept;

// The arc of the bulge segment P1 P2 without producing points.  With
// Normalize the angles are brought into [0, 360) by NormalizeArcAngles (End
// = Start + 360 when they coincide).
void BulgeToArc(const TFPoint& P1, const TFPoint& P2, bool Normalize, double Bulge, TqdBulgeArc& Arc);

// The centre of the bulge segment P1 P2, with P1.Z.  A bulge of 0 or one
// that is not finite has no centre; C is then the XY midpoint of P1 and P2.
void BulgeCenter(const TFPoint& P1, const TFPoint& P2, TFPoint& C, double Bulge) noexcept;

}  // namespace qd
