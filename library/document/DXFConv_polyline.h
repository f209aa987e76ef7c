#pragma once
// Polylines: the base of every curve drawn as a list of generated points,
// and the polyline entities with DXF-style vertices (2-D and 3-D polylines,
// polygon meshes, polyface meshes, bulge arcs, widths).
//
// Vertices, widths, M and N are the definition; Points, PartCounts, Faces,
// Outline and Box are derived and rebuilt by Loaded (or BuildPoints).  The
// width outline (TqdCreatorSegments, DXFConv_segments.h) is derived too:
// building it never changes the polyline's widths.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/DXFConv_lines.h"
#include "foundation/qdLists.h"

namespace qd {

class TqdCreatorSegments;

// ---------------------------------------------------------------- base polyline

class TqdCADBasePolyline : public TqdDXFPenLine {
  QD_CLASS(TqdCADBasePolyline)
  // Flags bits.  The low byte carries the DXF polyline flags.
  static constexpr int32_t FlagClosed = 1;
  static constexpr int32_t Flag3DPolyline = 8;
  static constexpr int32_t Flag3DMesh = 16;
  static constexpr int32_t FlagClosedInN = 32;
  static constexpr int32_t FlagPolyFaceMesh = 64;
  static constexpr int32_t FlagContinuousLineType = 128;
  static constexpr int32_t FlagJoinDashed = 512;
  static constexpr int32_t FlagLineTypeApplied = 1024;

  TqdCADBasePolyline();
  ~TqdCADBasePolyline() override;

  TFRect GetBox() const override { return Box; }
  // Document, default line type and layer "0"; then, under the drawing's
  // line-type scale, BuildPoints, AddThicknessPoints and UpdateBox.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited (the pen line's fields) and Flags; the points are not copied
  // (Loaded rebuilds them).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // All points when All is set, the box is good and there are at most 8 of
  // them (True); else the box corners (False).
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;

  // New operations.
  virtual bool IsClosed() const { return (Flags & FlagClosed) != 0; }
  virtual bool IsMesh() const { return false; }
  virtual void SetClosed(bool Value);
  virtual void SetContinuousLineType(bool Value);
  // Box := the box of the points.
  virtual void UpdateBox();
  // Generates Points; empties them in the base.
  virtual void BuildPoints();
  virtual bool HasWidth() const { return false; }

  // The generated points.  A curve whose points depend on its definition
  // alone (no thickness, no pattern, no width) keeps none after Loaded: they
  // are generated the first time someone asks for them and kept from then
  // on, and its box is computed from the geometry, equal to the box of the
  // points.  A change of the definition through the entity's own setters
  // drops points generated so; they follow the definition when next asked
  // for.  The count needs no points.
  int32_t GetPointCount() const { return ArePointsDeferred() ? DeferredPointCount() : Points.GetCount(); }
  TFPoint GetPointByIndex(int32_t Index) const { return GetPoints().GetPoint(Index); }
  const TFPointList& GetPoints() const {
    if (ArePointsDeferred()) FillDeferredPoints();
    return Points;
  }
  // The points for a caller that does not keep them: the kept points when
  // there are, else generated into Buffer (emptied first), which the entity
  // does not keep.  The drawing reads curves so and leaves them small.
  const TFPointList& GetPointsInto(TFPointList& Buffer) const;
  // True while the points are left to be generated when asked for.
  bool ArePointsDeferred() const noexcept { return PointsState.load(std::memory_order_acquire) == PointsPending; }
  // Points generated on demand go (they come again, from the definition as
  // it is then, when asked for); kept points of other kinds stay.
  void InvalidatePoints() noexcept;
  // With an extrusion (and points left to be generated) the points follow it.
  void SetExtrusion(const TFPoint& V) override;
  bool CallIsClosed() const { return IsClosed(); }
  bool GetClosedInN() const noexcept { return (Flags & FlagClosedInN) != 0; }
  bool GetContinuousLineType() const noexcept { return (Flags & FlagContinuousLineType) != 0; }
  bool GetLineTypeNotApplied() const noexcept { return (Flags & FlagLineTypeApplied) == 0; }
  bool HasThickness() const noexcept { return Thickness != 0.0; }
  int32_t GetFlags() const noexcept { return Flags; }
  void SetFlags(int32_t Value) noexcept { Flags = Value; }
  // Every point from the object coordinates of the extrusion to world
  // coordinates, when the entity has an extrusion.
  void TransformPoints();
  // With a thickness and no mesh: every point again, raised by the
  // thickness along the extrusion.
  void AddThicknessPoints();
  // With a thickness and a pattern that is not solid: Points become the
  // pattern's dash pairs (PartCounts per vertex, or the whole run as one
  // curve when nullptr).  Flags 1024 is set when applied.
  void ApplyLineType(const std::vector<int32_t>* PartCounts);

protected:
  // States of Points.
  static constexpr uint8_t PointsKept = 0;       // built by Loaded (or by hand)
  static constexpr uint8_t PointsPending = 1;    // generated when asked for
  static constexpr uint8_t PointsGenerated = 2;  // generated when asked for, kept

  // Points on demand.  Loaded asks CanDeferPoints after the object layers'
  // loading; when it answers True, PrepareDeferredPoints sets up what the
  // class derives besides the points and returns the box of the points it
  // would generate, and the points are generated by GenerateDeferredPoints
  // (DeferredPointCount of them) when asked for.
  virtual bool CanDeferPoints() const { return false; }
  virtual TFRect PrepareDeferredPoints() { return EmptyBox; }
  virtual void GenerateDeferredPoints(TFPointList& Out) const { (void)Out; }
  virtual int32_t DeferredPointCount() const { return 0; }
  // Fills Points from GenerateDeferredPoints (exact size) and keeps them.
  // Images drawing one document from several threads may ask at once: one
  // of them fills, the others wait for it and read the same points.
  void FillDeferredPoints() const;
  // Points left to be generated are generated and become kept points, for
  // the routines that change them in place.
  void KeepPoints();

  mutable TFPointList Points;
  int32_t Flags = 0;
  // The part count the points are generated with, set by the class's
  // Loaded (the document's count then).
  int32_t DeferredParts = 0;
  mutable std::atomic<uint8_t> PointsState = PointsKept;
  TFRect Box = EmptyBox;
};

// ---------------------------------------------------------------- polyline

class TqdDXFPolyline : public TqdCADBasePolyline {
  QD_CLASS(TqdDXFPolyline)
  TqdDXFPolyline();
  // Frees the vertices and the derived lists.
  ~TqdDXFPolyline() override;

  // The pen line's list without TqdBasePoint.
  TqdListAutoDeleted* GetProperties() override;
  std::unique_ptr<std::vector<void*>> GetChildren() override;
  int32_t GetChildKind() const override { return 2; }
  int32_t GetCount() const override { return static_cast<int32_t>(Vertices.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  TqdEntType GetEntType() const override { return cePolyline; }
  // Replaces a vertex without freeing it; only vertices are taken.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Inherited; the outline and the vertices go, then copies of the source's
  // vertices, M, N and the three widths.
  void AssignEntity(const TqdDXFEntity* Source) override;
  void Clear(bool FreeItems) override;
  // Removes and returns vertex Index (not freed).
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // Accepts only objects whose class is exactly TqdDXFVertex, at 0..Count.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // False for a 3-D polyline or a 3-D mesh, else the pen line's answer.
  bool HasExtrusion() const override;
  // M > 1, N > 1 and M x N generated points.
  bool IsMesh() const override;
  // Inherited, then the outline's points.
  void UpdateBox() override;
  // Tessellate, the pattern with a thickness, and the width outline.
  void BuildPoints() override;
  // Any width of the polyline or of a vertex is not 0.
  bool HasWidth() const override;
  // New operation: draws sub-entities of the polyline; a polyline has none.
  virtual void IterateParts(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                            const TqdEntityProc& FinishProc);

  TqdDXFVertex* GetVertex(int32_t Index) const;
  // The vertices, owned by the polyline.
  const std::vector<TqdDXFVertex*>& GetVertices() const noexcept { return Vertices; }
  // Appends a vertex (the polyline takes it over) and returns it.
  TqdDXFVertex* AddVertex(const TFPoint& P, double Bulge = 0.0);
  double GetElevation() const noexcept { return Point.Z; }
  void SetElevation(double Value) noexcept { Point.Z = Value; }
  bool GetIs3D() const noexcept { return (Flags & Flag3DPolyline) != 0; }
  void SetIs3D(bool Value) noexcept;
  bool GetIsMesh3D() const noexcept { return (Flags & Flag3DMesh) != 0; }
  // Faces exist, Flags is exactly 64, and M > 1 and N > 0 or more than one
  // face entry.
  bool IsPolyFaceMesh() const noexcept;
  int32_t GetM() const noexcept { return M; }
  void SetM(int32_t Value) noexcept {
    M = Value;
    InvalidatePoints();
  }
  int32_t GetN() const noexcept { return N; }
  void SetN(int32_t Value) noexcept {
    N = Value;
    InvalidatePoints();
  }
  double GetStartWidth() const noexcept { return StartWidth; }
  void SetStartWidth(double Value) noexcept { StartWidth = Value; }
  double GetEndWidth() const noexcept { return EndWidth; }
  void SetEndWidth(double Value) noexcept { EndWidth = Value; }
  double GetConstantWidth() const noexcept { return ConstantWidth; }
  void SetConstantWidth(double Value) noexcept { ConstantWidth = Value; }
  // Points contributed by each vertex: n, -1 for a spline frame control
  // point, 4 for a face record.
  const std::vector<int32_t>& GetPartCounts() const noexcept { return PartCounts; }
  // Four 1-based vertex indices per polyface face, nullptr when none.
  const std::vector<int32_t>* GetFaces() const noexcept { return Faces.get(); }
  // The width outline: four points per quadrilateral; nullptr when none.
  const TFPointList* GetOutline() const noexcept { return Outline.get(); }
  // The pattern the outline was last built with (not owned), nullptr when
  // built without one.
  TqdLines* GetOutlineLines() const noexcept { return OutlineLines; }

  // Generates Points, PartCounts and Faces from the vertices.
  void Tessellate();
  // The outline goes; with a width it is built anew along Lines (nullptr:
  // no pattern), with Matrix (nullptr: none) giving the scale of dashes.
  void BuildWidthOutline(TqdLines* Lines, const TFMatrix* Matrix);

protected:
  // No thickness, no width, vertices and no mesh: the points come on demand.
  bool CanDeferPoints() const override;
  // PartCounts and Faces, the outline gone; the box of the points.
  TFRect PrepareDeferredPoints() override;
  void GenerateDeferredPoints(TFPointList& Out) const override;
  int32_t DeferredPointCount() const override;

private:
  friend class TqdCreatorSegments;

  // Walks what the vertices generate, as Tessellate does, telling Sink
  // about each piece (see the .cpp).
  template <class TSink>
  void WalkTessellation(int32_t Parts, TSink& Sink) const;

  std::unique_ptr<TFPointList> Outline;
  TqdLines* OutlineLines = nullptr;
  std::vector<TqdDXFVertex*> Vertices;  // owned
  int32_t M = 0;
  int32_t N = 0;
  std::unique_ptr<std::vector<int32_t>> Faces;
  double StartWidth = 0.0;
  double EndWidth = 0.0;
  double ConstantWidth = 0.0;
  std::vector<int32_t> PartCounts;
};

// A light-weight polyline: a polyline with its own kind code.
class TqdDXFLWPolyline : public TqdDXFPolyline {
  QD_CLASS(TqdDXFLWPolyline)
  TqdEntType GetEntType() const override { return ceLWPolyline; }
};

// A polyline read from a DWG file: a vertex added with Z exactly 0 takes the
// polyline's elevation.
class TqdDWGPolyline : public TqdDXFPolyline {
  QD_CLASS(TqdDWGPolyline)
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
};

}  // namespace qd
