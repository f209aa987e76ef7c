#pragma once
// The curved entities: circles, arcs, ellipses, splines and helices.
//
// Each keeps its definition (centre, radii, angles, control or fit data)
// and turns it into the generated Points of the base polyline on Loaded,
// with the document's part counts deciding the density (circle parts for
// circles, arcs and ellipses; spline parts per span or per fit segment for
// splines and helices).  Rendering and the writers read the generated
// points, the arc parameters and the raw definition.
//
// Class tree: TqdCADBasePolyline -> TqdDXFCircle -> TqdDXFArc ->
// TqdDXFEllipse; TqdCADBasePolyline -> TqdDXFSpline -> TqdCADHelix.  The
// inherited Point is the centre of circles, arcs and ellipses and the axis
// base of a helix, in the object coordinate system of the extrusion.
//
// Sound forms where floating-point division would give infinities:
// - an ellipse whose major axis has no length reports sine 1 and cosine 0;
// - a helix with no turns (Turns <= 0 or not finite) has no fit points and
//   no points; one with more fit points than MaxHelixFitPoints has none
//   either (a bounded size for untrusted values);
// - a fit spline whose fit points all coincide shows that one point; one
//   that would generate more than MaxSplinePoints shows its fit points.
// Derived geometry never changes the definition: the cubic B-spline build
// pads a copy of the knots, never the spline's own knot list.

#include <cstdint>
#include <vector>

#include "document/DXFConv_polyline.h"
#include "foundation/qdLists.h"

namespace qd {

// ---------------------------------------------------------------- circle

class TqdDXFCircle : public TqdCADBasePolyline {
  QD_CLASS(TqdDXFCircle)
  TqdDXFCircle() = default;

  // The pen line's list plus TqdRadius, TqdCircleLength (2 pi R) and
  // TqdArea (pi R^2).
  TqdListAutoDeleted* GetProperties() override;
  // Inherited, then TqdRadius (SetRadius).
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceCircle; }
  // Points := the flattened curve in object coordinates (Flags 128 set),
  // then the base polyline's build, which transforms them to world
  // coordinates and computes the box.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another circle also the radius.
  void AssignEntity(const TqdDXFEntity* Source) override;
  bool IsClosed() const override { return true; }
  // A circle is always closed: nothing changes.
  void SetClosed(bool Value) override { (void)Value; }
  // Keeps the flattened points: applies the line type (only with a
  // thickness) and transforms them to world coordinates.
  void BuildPoints() override;

  // Major and minor radius, start and end angle (degrees), sine and cosine
  // of the major-axis angle.  Circle: R, R, 0, 360, 0, 1.
  virtual void GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                            double& CosR) const;

  double GetRadius() const noexcept { return Radius; }
  // Values <= 1e-9 are ignored.
  void SetRadius(double Value) noexcept;

  // The curve of GetArcParams as Parts parts (Parts + 1 points, in world
  // coordinates) appended to Out, whatever part count the entity's own
  // points have: for drawings that flatten a curve for its size on the
  // target.  The points of a curve without thickness are these with the
  // document's part count.
  void AppendCurvePoints(TFPointList& Out, int32_t Parts) const;

protected:
  // Appends the flattened curve of GetArcParams around the centre Point,
  // with the document's circle part count.
  void FlattenArc(TqdDXFConverter* AConverter);
  // Appends Parts + 1 points of the flattened curve to Out.
  void AppendFlattened(TFPointList& Out, int32_t Parts) const;
  // Without a thickness the points come on demand, boxed from the geometry.
  bool CanDeferPoints() const override { return Thickness == 0.0; }
  TFRect PrepareDeferredPoints() override;
  void GenerateDeferredPoints(TFPointList& Out) const override;
  int32_t DeferredPointCount() const override;

  double Radius = 0.0;
};

// ---------------------------------------------------------------- arc

class TqdDXFArc : public TqdDXFCircle {
  QD_CLASS(TqdDXFArc)
  TqdDXFArc() = default;

  // The circle's list without TqdCircleLength, plus TqdHeight, TqdEndAngle,
  // TqdStartAngle and TqdLength (the arc length).
  TqdListAutoDeleted* GetProperties() override;
  // Inherited, then TqdRadius, TqdEndAngle, TqdStartAngle.
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceArc; }
  // Inherited; from another arc also both angles.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // A full turn: the two angles are equal modulo 360.
  bool IsClosed() const override;
  // Start and End from the angles: when End < Start, Start loses its whole
  // turns (rounded, halves to even); then when End is still below Start, it
  // gains one turn.  So 350..10 gives -10..10 and 30..20 gives 30..380.
  void GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                    double& CosR) const override;
  // The distance between the midpoint of the chord and the arc point at the
  // middle angle (object coordinates).
  virtual double GetHeight() const;

  double GetStartAngle() const noexcept { return StartAngle; }
  void SetStartAngle(double Value) noexcept {
    StartAngle = Value;
    InvalidatePoints();
  }
  double GetEndAngle() const noexcept { return EndAngle; }
  void SetEndAngle(double Value) noexcept {
    EndAngle = Value;
    InvalidatePoints();
  }
  // The end points in world coordinates.
  TFPoint GetStartPoint() const;
  TFPoint GetEndPoint() const;

protected:
  // Centre + Radius (cos A, sin A) at the centre's Z, A in degrees, then
  // into world coordinates when the entity has an extrusion.
  TFPoint WorldArcPoint(double AngleDeg) const;

  double EndAngle = 360.0;  // stored before StartAngle
  double StartAngle = 0.0;
};

// ---------------------------------------------------------------- ellipse

class TqdDXFEllipse : public TqdDXFArc {
  QD_CLASS(TqdDXFEllipse)
  TqdDXFEllipse() = default;

  // The pen line's list plus TqdRadPt and TqdRatio.
  TqdListAutoDeleted* GetProperties() override;
  // Inherited, then TqdRatio and TqdRadPt (onto the current RadPt).
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceEllipse; }
  // Once, while WCSInput is set and the entity has an extrusion: the centre
  // and RadPt go from world into object coordinates.  Then the major radius
  // and angle from RadPt, and the arc's Loaded.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another ellipse also MajorAngle, WCSInput, RadPt and
  // Ratio.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The arc's result; a parameter range starting below its end and ending at
  // or beyond 360 is kept as it is, limited to one turn; minor radius =
  // major x Ratio; sine and cosine of the major axis (1 and 0 for an axis
  // without length).
  void GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                    double& CosR) const override;

  TFPoint GetRadPt() const noexcept { return RadPt; }
  void SetRadPt(const TFPoint& Value) noexcept {
    RadPt = Value;
    InvalidatePoints();
  }
  double GetRatio() const noexcept { return Ratio; }
  void SetRatio(double Value) noexcept {
    Ratio = Value;
    InvalidatePoints();
  }
  double GetMajorAngle() const noexcept { return MajorAngle; }
  uint8_t GetWCSInput() const noexcept { return WCSInput; }
  void SetWCSInput(uint8_t Value) noexcept { WCSInput = Value; }

protected:
  double MajorAngle = 0.0;  // radians, derived
  TFPoint RadPt{0.0, 0.0, 0.0};
  double Ratio = 0.0;
  uint8_t WCSInput = 1;
};

// ---------------------------------------------------------------- spline

// The most points a fit spline generates; one that would need more shows
// its fit points (a bounded size for untrusted fit-point counts and part
// counts).
inline constexpr int64_t MaxSplinePoints = int64_t(1) << 24;

class TqdDXFSpline : public TqdCADBasePolyline {
  QD_CLASS(TqdDXFSpline)
  // Flags value of a rational spline.
  static constexpr int32_t FlagRational = 4;

  TqdDXFSpline() = default;

  // The pen line's list without TqdBasePoint, plus TqdDegree, the four list
  // properties (wrapping the spline's own lists) and both tangents.
  TqdListAutoDeleted* GetProperties() override;
  // Inherited, then the list properties (a property wrapping another list
  // gives its content to the spline's list) and the tangents.
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceSpline; }
  // Drops any extrusion vector (a spline is built in world coordinates),
  // generates Points from the fit points or the control points, then the
  // base polyline's build.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another spline also Degree, the tangents and copies of
  // the four lists (not FitLength).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Only for a fit spline whose Points are still empty: the fit points with
  // Z = 0.
  void BuildPoints() override;

  int32_t GetControlCount() const noexcept { return ControlPoints.GetCount(); }
  int32_t GetFitCount() const noexcept { return FitPoints.GetCount(); }
  int32_t GetKnotCount() const noexcept { return Knots.GetCount(); }
  int32_t GetWeightCount() const noexcept { return Weights.GetCount(); }
  TFPoint GetControlPoint(int32_t Index) const { return ControlPoints.GetPoint(Index); }
  uint8_t GetDegree() const noexcept { return Degree; }
  void SetDegree(uint8_t Value) noexcept { Degree = Value; }
  void AddKnot(double Value) { Knots.Add(static_cast<float>(Value)); }
  void AddWeight(double Value) { Weights.Add(static_cast<float>(Value)); }
  // 0 for an index outside the list.
  double GetKnot(int32_t Index) const noexcept;
  double GetWeight(int32_t Index) const noexcept;
  bool IsRational() const noexcept { return (Flags & FlagRational) != 0; }
  // Fewer control points than fit points.
  bool IsFitSpline() const noexcept { return ControlPoints.GetCount() < FitPoints.GetCount(); }
  // Fit point Index; for a closed spline the index equal to the fit count is
  // fit point 0.
  TFPoint GetFitOrMidPoint(int32_t Index) const;

  TFPointList& GetControlPoints() noexcept { return ControlPoints; }
  TFPointList& GetFitPoints() noexcept { return FitPoints; }
  TqdSingleList& GetKnots() noexcept { return Knots; }
  TqdSingleList& GetWeights() noexcept { return Weights; }
  const TFPointList& GetControlPoints() const noexcept { return ControlPoints; }
  const TFPointList& GetFitPoints() const noexcept { return FitPoints; }
  TFPoint GetStartTangent() const noexcept { return StartTangent; }
  void SetStartTangent(const TFPoint& V) noexcept { StartTangent = V; }
  TFPoint GetEndTangent() const noexcept { return EndTangent; }
  void SetEndTangent(const TFPoint& V) noexcept { EndTangent = V; }
  double GetFitLength() const noexcept { return FitLength; }

  // Points from the control points: nothing for a fit spline; without knots
  // the control points themselves; with knots the flattened B-spline or
  // NURBS curve, Parts points per span.
  void BuildFromControlPoints(int32_t Parts);
  // Points from the fit points: the chord-length cubic through them,
  // (count - 1) x Parts points, the last one the last fit point.  Removes
  // duplicate consecutive fit points from FitPoints and sets FitLength.
  void InterpolateFitPoints(int32_t Parts);
  // The curve InterpolateFitPoints draws, as a cubic B-spline over the same
  // parameters: for n fit points without repeats 2n control points and
  // 2n + 4 knots (each inner fit point's parameter twice).  False, with
  // both lists empty, when the fit points make no curve (fewer than two
  // apart).  Writers use it for readers that take splines by their control
  // points only.
  bool GetFitControlForm(std::vector<TFPoint>& Controls, std::vector<double>& KnotValues) const;

protected:
  // The document's spline part count (24 without a document).
  static int32_t SplinePartsOf(const TqdDXFConverter* AConverter) noexcept;
  // The fit points without repeats (P), their chord-length parameters over
  // [0, 1] (T) and the derivatives along T at each (D) of the cubic through
  // them, the end tangents as the spline holds them; returns the chord
  // length, 0 (P empty) when the points make no curve.
  double FitDerivatives(std::vector<TFPoint>& P, std::vector<double>& T, std::vector<TFPoint>& D) const;

  TFPoint StartTangent{0.0, 0.0, 0.0};
  TFPointList ControlPoints;
  uint8_t Degree = 3;
  TFPoint EndTangent{0.0, 0.0, 0.0};
  TFPointList FitPoints;
  TqdSingleList Knots;
  double FitLength = 0.0;
  TqdSingleList Weights;
};

// ---------------------------------------------------------------- helix

// The most fit points a helix makes (16 per turn); a helix asking for more
// is treated as one without points.
inline constexpr int32_t MaxHelixFitPoints = 1 << 16;

class TqdCADHelix : public TqdDXFSpline {
  QD_CLASS(TqdCADHelix)
  TqdCADHelix() = default;

  // The pen line's list without TqdBasePoint, plus TqdStart, TqdRadius,
  // TqdTurns, TqdTurnHeight and TqdClockwise.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceHelix; }
  // The fit points of the helix (16 per turn, from Start towards the end
  // radius), then the spline's Loaded.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another helix also Start, Radius, Turns, TurnHeight and
  // Clockwise.
  void AssignEntity(const TqdDXFEntity* Source) override;

  TFPoint GetStart() const noexcept { return Start; }
  void SetStart(const TFPoint& Value) noexcept { Start = Value; }
  double GetRadius() const noexcept { return Radius; }
  void SetRadius(double Value) noexcept { Radius = Value; }
  double GetTurns() const noexcept { return Turns; }
  void SetTurns(double Value) noexcept { Turns = Value; }
  double GetTurnHeight() const noexcept { return TurnHeight; }
  void SetTurnHeight(double Value) noexcept { TurnHeight = Value; }
  uint8_t GetClockwise() const noexcept { return Clockwise; }
  void SetClockwise(uint8_t Value) noexcept { Clockwise = Value; }

protected:
  TFPoint Start{0.0, 0.0, 0.0};
  double Radius = 0.0;  // the end radius
  double Turns = 0.0;
  double TurnHeight = 0.0;
  uint8_t Clockwise = 0;
};

}  // namespace qd
