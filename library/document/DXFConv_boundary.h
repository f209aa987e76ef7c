#pragma once
// The edges of boundary paths: small two-dimensional curves (lines,
// circular arcs, elliptic arcs, polylines with bulges, splines) in the
// object coordinates of the filled region that owns them, and the boundary
// path that holds an ordered list of edges with a path-type flag byte.
//
// Edges are filled by the readers and by code through their fields and
// accessors; they never draw themselves.  The owning region asks each edge
// to generate its points (GeneratePoints), chains the edges end to start,
// flattens the chain and lets the edges drop their points again
// (ClearPoints), so a stored edge normally holds no generated points.
//
// Every edge class has a creatable class-info record: CreateSameClass is the
// family's virtual constructor (copies of paths are made through it).  Edges
// are property objects but not entities; they are never registered with a
// document.
//
// Angles are in degrees.  A clockwise arc or elliptic arc (counter-clockwise
// bit clear) runs from -StartParam clockwise to -EndParam, the convention of
// hatch edges in drawing files.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Properties.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/Object.h"

namespace qd {

// ---------------------------------------------------------------- edge base

class Tqd2DCurve : public TqdListObject {
  QD_CLASS(Tqd2DCurve)
  // Edge type codes (GetEdgeType): the hatch edge types of the file formats.
  static constexpr uint8_t EdgePolyline = 0;
  static constexpr uint8_t EdgeLine = 1;
  static constexpr uint8_t EdgeArc = 2;
  static constexpr uint8_t EdgeEllipse = 3;
  static constexpr uint8_t EdgeSpline = 4;
  static constexpr uint8_t EdgeNone = 255;

  Tqd2DCurve();
  ~Tqd2DCurve() override;

  // A new empty edge of the same class as this one, made through its
  // class-info record.
  std::unique_ptr<Tqd2DCurve> CreateSameClass() const;

  // ---- the operations of the edge family
  // Copies Source's geometry when Source is of this edge's class or a
  // descendant of it; otherwise only the generated points are dropped.
  virtual void AssignCurve(const Tqd2DCurve* Source);
  // Frees the generated points.
  virtual void ClearPoints() {}
  // The number of points the edge yields.
  virtual int32_t GetPointCount() const { return 0; }
  virtual void GetEndPoint(TF2DPoint& P) const;
  virtual uint8_t GetEdgeType() const { return EdgeNone; }
  // Point Index of the edge; (0, 0) outside the points.
  virtual void GetPoint(int32_t Index, TF2DPoint& P) const;
  virtual void GetStartPoint(TF2DPoint& P) const;
  // (Re)builds the generated points.
  virtual void GeneratePoints() {}
  // Reverses the direction of travel (where the class supports it); with
  // Regenerate the points are built again.
  virtual void Reverse(bool Regenerate);
  // Same edge type (and the geometry each class compares).
  virtual bool IsEqual(const Tqd2DCurve* Other) const;
  // Identity for other property objects.
  using TqdListObject::IsEqual;
};

// ---------------------------------------------------------------- line

class Tqd2DLine : public Tqd2DCurve {
  QD_CLASS(Tqd2DLine)
  Tqd2DLine();

  // A TqdStartPoint and a TqdEndPoint after the inherited properties.
  TqdListAutoDeleted* GetProperties() override;
  // After the inherited handling: a TqdStartPoint sets StartPoint, a
  // TqdEndPoint sets EndPoint.
  bool SetProperty(TqdObject* P) override;

  void AssignCurve(const Tqd2DCurve* Source) override;
  int32_t GetPointCount() const override { return 2; }
  void GetEndPoint(TF2DPoint& P) const override { P = EndPoint; }
  uint8_t GetEdgeType() const override { return EdgeLine; }
  // Index 0 the start point, any other index the end point.
  void GetPoint(int32_t Index, TF2DPoint& P) const override { P = Index == 0 ? StartPoint : EndPoint; }
  void GetStartPoint(TF2DPoint& P) const override { P = StartPoint; }
  // Exchanges the two points.
  void Reverse(bool Regenerate) override;
  // Both points equal within 1e-9.
  bool IsEqual(const Tqd2DCurve* Other) const override;
  using Tqd2DCurve::IsEqual;

  void SetStartPoint(const TF2DPoint& P) noexcept { StartPoint = P; }
  void SetEndPoint(const TF2DPoint& P) noexcept { EndPoint = P; }

  TF2DPoint EndPoint{0.0, 0.0};
  TF2DPoint StartPoint{0.0, 0.0};
};

// ---------------------------------------------------------------- edges with generated points

class Tqd2DPoints : public Tqd2DCurve {
  QD_CLASS(Tqd2DPoints)
  Tqd2DPoints();
  ~Tqd2DPoints() override;

  // Drops the generated points, then the inherited copy.
  void AssignCurve(const Tqd2DCurve* Source) override;
  void ClearPoints() override;
  // The generated count.
  int32_t GetPointCount() const override { return GetGeneratedCount(); }
  // The last generated point; (0, 0) when there is none.
  void GetEndPoint(TF2DPoint& P) const override;
  // Generated point Index; (0, 0) when it does not exist.
  void GetPoint(int32_t Index, TF2DPoint& P) const override;
  // The first generated point; (0, 0) when there is none.
  void GetStartPoint(TF2DPoint& P) const override;
  // A new empty point list.
  void GeneratePoints() override;

  // 0 without generated points.
  int32_t GetGeneratedCount() const noexcept { return Points != nullptr ? Points->GetCount() : 0; }
  // The generated points, nullptr until generated.
  const TF2DPointList* GetGeneratedPoints() const noexcept { return Points.get(); }

protected:
  // Points := a new empty list with room for Capacity points.
  void NewPointList(int32_t Capacity);

  std::unique_ptr<TF2DPointList> Points;  // generated, nullptr until then
};

// ---------------------------------------------------------------- circular arc

class Tqd2DArc : public Tqd2DPoints {
  QD_CLASS(Tqd2DArc)
  // Flags bits.
  static constexpr uint8_t FlagCounterClockwise = 1;
  static constexpr uint8_t FlagPolarAngles = 2;
  // The most parts an arc is flattened into, whatever the drawing-wide
  // circle part count says.
  static constexpr int32_t MaxArcParts = 65536;

  Tqd2DArc();

  // TqdCenterPoint, TqdEndParam, TqdRadius, TqdStartParam.
  TqdListAutoDeleted* GetProperties() override;

  // Inherited, then Center, Flags, EndParam, Radius, StartParam.
  void AssignCurve(const Tqd2DCurve* Source) override;
  // The circle part count + 1, whatever the sweep (at most MaxArcParts + 1).
  int32_t GetPointCount() const override;
  uint8_t GetEdgeType() const override { return EdgeArc; }
  // The points of the arc (or of the whole turn when the parameters are
  // equal), in the direction of travel.
  void GeneratePoints() override;
  // Toggles the direction bit, exchanges the parameters with each taken
  // from 360, and regenerates when asked.
  void Reverse(bool Regenerate) override;
  // Same Flags, Center within 1e-9, Radius and both parameters by
  // IsEqualEps 1e-9.
  bool IsEqual(const Tqd2DCurve* Other) const override;
  using Tqd2DCurve::IsEqual;

  // ---- added operations
  // The parameter of the curve for Angle (degrees in and out): unchanged
  // for a circular arc.
  virtual double AngleToParam(double Angle) const { return Angle; }
  // The two semi-axes and the direction of the first axis.
  virtual void GetAxes(double& RX, double& RY, double& SinA, double& CosA) const;

  bool GetCounterClockwise() const noexcept { return (Flags & FlagCounterClockwise) != 0; }
  void SetCounterClockwise(bool Value) noexcept;

  TF2DPoint Center{0.0, 0.0};
  double EndParam = 0.0;
  uint8_t Flags = 0;
  // The radius; for an elliptic arc the ratio of minor to major axis.
  double Radius = 0.0;
  double StartParam = 0.0;
};

// ---------------------------------------------------------------- elliptic arc

class Tqd2DEllipse : public Tqd2DArc {
  QD_CLASS(Tqd2DEllipse)
  // Polar angles on.
  Tqd2DEllipse();

  // TqdCenterPoint, TqdRadius (the ratio) and TqdMajorPoint.
  TqdListAutoDeleted* GetProperties() override;

  // Inherited, then MajorPoint.
  void AssignCurve(const Tqd2DCurve* Source) override;
  uint8_t GetEdgeType() const override { return EdgeEllipse; }
  // An elliptic edge keeps its direction.
  void Reverse(bool) override {}
  // As the arc, and MajorPoint within 1e-9.
  bool IsEqual(const Tqd2DCurve* Other) const override;
  using Tqd2DCurve::IsEqual;

  // With polar angles: the curve parameter whose point lies in the
  // direction Angle; else Angle unchanged.  An angle whose cosine is within
  // 1e-6 of 0, and any angle of an ellipse with ratio 0, stay unchanged.
  double AngleToParam(double Angle) const override;
  // RX the length of MajorPoint, RY := RX * ratio, the direction of
  // MajorPoint.
  void GetAxes(double& RX, double& RY, double& SinA, double& CosA) const override;

  bool GetPolarAngles() const noexcept { return (Flags & FlagPolarAngles) != 0; }
  void SetPolarAngles(bool Value) noexcept;

  // End of the major axis relative to Center.
  TF2DPoint MajorPoint{0.0, 0.0};
};

// ---------------------------------------------------------------- polyline

class Tqd2DPolyline : public Tqd2DPoints {
  QD_CLASS(Tqd2DPolyline)
  static constexpr uint8_t FlagClosed = 1;

  // An empty vertex list and no bulge list.
  Tqd2DPolyline();
  ~Tqd2DPolyline() override;

  // Inherited, then Flags, the bulges (none when the source has none) and
  // the vertices.
  void AssignCurve(const Tqd2DCurve* Source) override;
  // The last vertex; without vertices the last generated point.
  void GetEndPoint(TF2DPoint& P) const override;
  uint8_t GetEdgeType() const override { return EdgePolyline; }
  // Every vertex, or the arc of its bulge to the next vertex (to vertex 0
  // after the last one, closed or not).
  void GeneratePoints() override;
  // Same Flags, equal bulge lists (or both without), and equal generated
  // points (False when either has none).
  bool IsEqual(const Tqd2DCurve* Other) const override;
  using Tqd2DCurve::IsEqual;

  // Segment(A, B) for each straight edge between neighbouring vertices, and
  // from the last vertex back to the first when closed (bulges ignored).
  template <class FSegment>
  void ForEachSegment(FSegment&& Segment) const {
    const int32_t N = GetVertexCount();
    TF2DPoint A, B;
    for (int32_t I = 0; I + 1 < N; ++I) {
      GetVertex(I, A);
      GetVertex(I + 1, B);
      Segment(A, B);
    }
    if (N >= 2 && GetClosed()) {
      GetVertex(N - 1, A);
      GetVertex(0, B);
      Segment(A, B);
    }
  }
  // Appends a vertex; returns its index.
  int32_t AddVertex(const TF2DPoint& P);
  // Appends a bulge so that it belongs to the last vertex added: the list
  // is made on first use and padded with zeros to vertex count - 1 values
  // first.
  void AddBulge(float Value);
  // 0 when there is no bulge for Index.
  double GetBulge(int32_t Index) const;
  int32_t GetBulgeCount() const noexcept { return Bulges != nullptr ? Bulges->GetCount() : 0; }
  // (0, 0) outside the vertices.
  void GetVertex(int32_t Index, TF2DPoint& P) const;
  int32_t GetVertexCount() const noexcept { return Vertices.GetCount(); }
  bool GetClosed() const noexcept { return (Flags & FlagClosed) != 0; }
  void SetClosed(bool Value) noexcept;
  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  const TF2DPointList& GetVertices() const noexcept { return Vertices; }
  // nullptr until the first bulge.
  const TqdSingleList* GetBulges() const noexcept { return Bulges.get(); }

protected:
  // Appends the bulge arc from vertex Index to the next one (vertex 0 after
  // the last): the start vertex, the points between and the end vertex.
  void AddBulgeArc(int32_t Index);

  std::unique_ptr<TqdSingleList> Bulges;  // nullptr until the first bulge
  uint8_t Flags = 0;
  TF2DPointList Vertices;
};

// ---------------------------------------------------------------- spline

class Tqd2DSpline : public Tqd2DPoints {
  QD_CLASS(Tqd2DSpline)
  // Flags: bits 0-7 the degree, then these.
  static constexpr int32_t FlagRational = 0x100;
  static constexpr int32_t FlagPeriodic = 0x200;

  // Empty control points and knots, no weights.
  Tqd2DSpline();
  ~Tqd2DSpline() override;

  // Inherited, then Flags, control points, knots and weights.
  void AssignCurve(const Tqd2DCurve* Source) override;
  uint8_t GetEdgeType() const override { return EdgeSpline; }
  // NURBS evaluation for the degrees the flattener draws so (1, 2, 4..9;
  // weights only when rational); a cubic B-spline by knot steps for any
  // other degree.
  void GeneratePoints() override;
  // Equal knots and equal control points (degree, flags and weights are not
  // compared).
  bool IsEqual(const Tqd2DCurve* Other) const override;
  using Tqd2DCurve::IsEqual;

  void AddControlPoint(const TF2DPoint& P) { ControlPoints.Add(P); }
  void AddKnot(float Value) { Knots.Add(Value); }
  // Makes the weight list on first use.
  void AddWeight(float Value);
  // (0, 0) outside the control points.
  void GetControlPoint(int32_t Index, TF2DPoint& P) const;
  int32_t GetControlPointCount() const noexcept { return ControlPoints.GetCount(); }
  // 0 outside the knots.
  double GetKnot(int32_t Index) const;
  int32_t GetKnotCount() const noexcept { return Knots.GetCount(); }
  // 0 outside the weights.
  double GetWeight(int32_t Index) const;
  int32_t GetWeightCount() const noexcept { return Weights != nullptr ? Weights->GetCount() : 0; }
  uint8_t GetDegree() const noexcept { return static_cast<uint8_t>(Flags & 0xFF); }
  void SetDegree(uint8_t Value) noexcept { Flags = (Flags & ~0xFF) | Value; }
  bool GetRational() const noexcept { return (Flags & FlagRational) != 0; }
  void SetRational(bool Value) noexcept;
  // Stored only; generation does not use it.
  bool GetPeriodic() const noexcept { return (Flags & FlagPeriodic) != 0; }
  void SetPeriodic(bool Value) noexcept;
  int32_t GetFlags() const noexcept { return Flags; }
  void SetFlags(int32_t Value) noexcept { Flags = Value; }
  const TF2DPointList& GetControlPoints() const noexcept { return ControlPoints; }
  const TqdSingleList& GetKnots() const noexcept { return Knots; }
  // nullptr until the first weight.
  const TqdSingleList* GetWeights() const noexcept { return Weights.get(); }

protected:
  TF2DPointList ControlPoints;
  TqdSingleList Knots;
  int32_t Flags = 0;
  std::unique_ptr<TqdSingleList> Weights;  // nullptr until the first weight
};

// ---------------------------------------------------------------- boundary path

// An ordered list of edges and the path-type flags.  The path owns its
// edges, except where an operation says it only moves references (Delete,
// SetCurve, SetCount, CopyRange): those are plain list operations and the
// caller keeps every edge with exactly one owner.
class Tqd2DBoundaryList : public TqdListObject {
  QD_CLASS(Tqd2DBoundaryList)
  // Path-type flag bits of the file formats.
  static constexpr uint8_t FlagExternal = 1;
  static constexpr uint8_t FlagPolyline = 2;
  static constexpr uint8_t FlagDerived = 4;
  static constexpr uint8_t FlagTextbox = 8;
  static constexpr uint8_t FlagOutermost = 16;
  static constexpr uint8_t FlagNotClosed = 32;
  static constexpr uint8_t FlagSelfIntersecting = 64;
  static constexpr uint8_t FlagExcluded = 128;

  // Flags 1, no edges.
  Tqd2DBoundaryList();
  // Frees the edges.
  ~Tqd2DBoundaryList() override;

  // A new list of the edge references (the caller frees the list, not the
  // edges).
  std::unique_ptr<std::vector<void*>> GetChildren() override;

  // Appends Curve (the path takes ownership); returns its index.
  int32_t Add(Tqd2DCurve* Curve);
  int32_t Add(std::unique_ptr<Tqd2DCurve> Curve) { return Add(Curve.release()); }
  // Inserts Curve at Index (clipped to 0..Count); the path takes ownership.
  void Insert(int32_t Index, Tqd2DCurve* Curve);
  // Removes the reference at Index without freeing the edge; nothing
  // outside the edges.
  void Delete(int32_t Index);
  int32_t GetCount() const noexcept { return static_cast<int32_t>(Curves.size()); }
  // nullptr outside the edges.
  Tqd2DCurve* GetCurve(int32_t Index) const noexcept;
  // Replaces the reference at Index (the former edge is not freed);
  // nothing outside the edges.
  void SetCurve(int32_t Index, Tqd2DCurve* Curve) noexcept;
  // Shortens (dropping references without freeing) or extends with nullptr
  // entries; a negative value counts as 0.
  void SetCount(int32_t Value);
  // Frees every edge and empties the list.
  void ClearCurves();
  // The list becomes exactly the Count edge references of Source from
  // Index on (clipped to Source's edges); the former entries are dropped
  // without being freed.  The caller shortens Source right after.
  void CopyRange(const Tqd2DBoundaryList* Source, int32_t Index, int32_t Count);
  // Frees the own edges, then copies every edge of Source: a boundary path
  // (taking its Flags) or a plain pointer list (TqdPointerList) whose items
  // are edges as TObject pointers (Flags 0; items that are not edges are
  // passed over).  Any other Source leaves the path empty.
  void AssignList(const TObject* Source);

  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  const std::vector<Tqd2DCurve*>& GetCurves() const noexcept { return Curves; }

private:
  // Appends a copy of Curve made through its class (nullptr is passed over).
  void AppendCopy(const Tqd2DCurve* Curve);

  uint8_t Flags = 1;
  std::vector<Tqd2DCurve*> Curves;  // owned
};

}  // namespace qd
