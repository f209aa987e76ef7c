#pragma once
// Filled regions: the class chain of every filled area of a drawing.
//
//   TqdCADPolyPolygon      a region given directly as closed 2-D polygons;
//                          declares the fill protocol (boundary building,
//                          pattern generation, pattern rotation and scale,
//                          solid or patterned).
//   TqdCADGradientPolygon  adds two gradient colours, angle and type.
//   TqdCADCurvePolygon     a region bounded by paths of 2-D edges
//                          (DXFConv_boundary.h) in the object coordinates
//                          of its elevation and extrusion; it chains the
//                          edges of each path into a closed polygon.  The
//                          base of hatches and multi-polygons.
//
// Loading: after the fields are set, Loaded builds the OCS matrix, the
// polygons (BuildBoundaries, CloseBoundaries), the box of the polygons and
// then lets the class generate its fill (GenerateFill).  Boundaries, Box and
// the fill are derived: after a change of the boundary paths, Elevation or
// Extrusion, Loaded runs again.  The boundary builder normalises the paths
// in place: it reorders and reverses edges, splits a path whose edges fall
// into several chains, replaces plain edge lists by boundary paths and
// removes missing edges.
//
// Box and the polygons are in the object coordinates of the entity (Z 0);
// GetBox maps the box to the world with the OCS matrix.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/DXFConv_boundary.h"
#include "document/DXFConv_entity.h"
#include "document/DXFConv_tables.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"

namespace qd {

// Ends of edges closer than this are chained into one boundary.
inline constexpr double BoundaryChainTolerance = 0.005;

// ---------------------------------------------------------------- poly-polygon

class TqdCADPolyPolygon : public TqdDXFObjectEntityLineType {
  QD_CLASS(TqdCADPolyPolygon)
  TqdCADPolyPolygon();
  // Frees the polygons.
  ~TqdCADPolyPolygon() override;

  // After the inherited ones: TqdHatchName (GetPatternName) and
  // TqdSolidFill (IsSolidFill).
  TqdListAutoDeleted* GetProperties() override;

  // TransformBox of the stored box under the entity's document.
  TFRect GetBox() const override;
  TqdEntType GetEntType() const override { return cePolyPolygon; }
  // OCS matrix, layer "0" when the entity has none, the inherited loading,
  // BuildBoundaries and CloseBoundaries, the box of every polygon point
  // and, when the box holds anything, GenerateFill.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another poly-polygon its polygons replace these
  // (empty source polygons are not copied).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // ---- the fill protocol
  // Turns the fill pattern by Delta degrees; False when there is none.
  virtual bool RotatePattern(double Delta);
  // Scales the fill pattern by Factor; False when there is none.
  virtual bool ScalePattern(double Factor);
  // Builds the object coordinate matrix; nothing in the base.
  virtual void BuildOCSMatrix() {}
  // Frees the boundary paths; nothing in the base.
  virtual void ClearBoundaryData() {}
  // Every non-empty polygon whose last point differs from its first
  // (IsEqualF2DPoint, 1e-9) gets the first point appended.
  virtual void CloseBoundaries();
  // Result := Box in the base.
  virtual void TransformBox(TqdDXFConverter* AConverter, const TFRect& ABox, TFRect& Result) const;
  // "SOLID" in the base.
  virtual std::string GetPatternName() const;
  // True in the base.
  virtual bool IsSolidFill() const { return true; }
  // Builds the polygons from the class's own definition; nothing in the
  // base (its polygons are the definition).
  virtual void BuildBoundaries() {}
  // Generates the fill (pattern lines); nothing in the base.
  virtual void GenerateFill() {}
  // Nothing in the base.
  virtual void SetPatternName(const std::string& Name);
  // Nothing in the base.
  virtual void SetSolidFill(bool Value);

  // ---- polygons
  int32_t GetBoundaryCount() const noexcept { return static_cast<int32_t>(Boundaries.size()); }
  // Polygon Index; nullptr for a missing entry or an index outside.
  TF2DPointList* GetBoundary(int32_t Index) const noexcept;
  // Appends a polygon (nullptr is kept as a missing entry) and returns it;
  // the entity owns it.
  TF2DPointList* AddBoundary(std::unique_ptr<TF2DPointList> Polygon);
  // A new empty polygon appended and returned.
  TF2DPointList* AddBoundary() { return AddBoundary(std::make_unique<TF2DPointList>()); }
  // Frees every polygon.
  void ClearBoundaries() noexcept { Boundaries.clear(); }
  const std::vector<std::unique_ptr<TF2DPointList>>& GetBoundaries() const noexcept { return Boundaries; }
  // The extents of the polygon points in object coordinates, as Loaded left
  // them.
  const TFRect& GetStoredBox() const noexcept { return Box; }

protected:
  TFRect Box = EmptyBox;
  std::vector<std::unique_ptr<TF2DPointList>> Boundaries;
};

// ---------------------------------------------------------------- gradient polygon

class TqdCADGradientPolygon : public TqdCADPolyPolygon {
  QD_CLASS(TqdCADGradientPolygon)
  // Gradient types: 0 none, 1..9 GradientNames, this one for any other name
  // or a fill driven by a fill definition.
  static constexpr uint8_t GradientUnknown = 10;

  // Colours RGB (0, 0, 255) and (255, 255, 255), Centered 1, type 0.
  TqdCADGradientPolygon();

  TqdEntType GetEntType() const override { return ceGradientPolygon; }
  // Inherited; from another gradient polygon its colours, type, angle and
  // Centered.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // "GRADIENT" when the gradient type is not 0, else the inherited name.
  std::string GetPatternName() const override;

  // Colour 0 or 1; any other index gives colour index 7.
  void GetGradientColorCAD(int32_t Index, TqdColorCAD& Color) const;
  // GetGradientColorCAD as a colour value (ColorCADToColor).
  TColor GetGradientColor(int32_t Index) const;
  // Only indexes 0 and 1 are stored.
  void SetGradientColorCAD(int32_t Index, const TqdColorCAD& Color);
  // Degrees.
  double GetGradientAngle() const noexcept { return GradientAngle; }
  void SetGradientAngle(double Degrees) noexcept { GradientAngle = Degrees; }
  // 1..9 the names of GradientNames, 10 "UNKNOWN", anything else "".
  std::string GetGradientName() const;
  // Trailing NUL characters are cut; "" gives type 0; else the name in
  // upper case picks 1..9 from GradientNames, or 10 when none matches.
  void SetGradientName(std::string_view Name);
  uint8_t GetGradientType() const noexcept { return GradientType; }
  void SetGradientType(uint8_t Value) noexcept { GradientType = Value; }
  // 1 for a gradient without shift (the default).
  uint8_t GetCentered() const noexcept { return Centered; }
  void SetCentered(uint8_t Value) noexcept { Centered = Value; }

protected:
  std::array<TqdColorCAD, 2> GradientColors;
  double GradientAngle = 0.0;
  uint8_t Centered = 1;
  uint8_t GradientType = 0;
};

// ---------------------------------------------------------------- curve polygon

// BoundaryData holds boundary paths as TObject pointers.  After Loaded every
// entry is a Tqd2DBoundaryList.  Before that an entry may also be a plain
// pointer list of edges (TqdPointerList of edge TObject pointers), which the
// builder turns into a boundary path, or nullptr; an entry of any other
// class is freed by the builder.
class TqdCADCurvePolygon : public TqdCADGradientPolygon {
  QD_CLASS(TqdCADCurvePolygon)
  // Extrusion (0, 0, 1), Elevation 0, identity OCS matrix, no paths.
  TqdCADCurvePolygon();
  // Frees the paths and their edges.
  ~TqdCADCurvePolygon() override;

  // After the inherited ones: TqdElevation, TqdExtrusion and TqdOffset.
  TqdListAutoDeleted* GetProperties() override;
  // A new list holding one TqdBoundaryData that wraps BoundaryData; the
  // wrapper stays owned by this entity (valid until the next call or the
  // entity goes), the caller frees only the list.
  std::unique_ptr<std::vector<void*>> GetChildren() override;

  TqdEntType GetEntType() const override { return ceCurvePolygon; }
  TFPoint GetExtrusion() const override { return Extrusion; }
  void SetExtrusion(const TFPoint& V) override { Extrusion = V; }
  // Without a transform the inherited walk; with one, the walk runs with
  // the drawing state's matrix preceded by the OCS matrix (the state is put
  // back afterwards, also when an exception passes).
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; from another curve polygon copies of its boundary paths,
  // Elevation, Extrusion and the OCS matrix.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The corners of the stored (object coordinate) box: two, or all eight
  // when All; nothing for a bad box.  Always False.
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;

  // With HasTransform: translation by Elevation, then the extrusion; else
  // the identity.
  void BuildOCSMatrix() override;
  // Frees every boundary path.
  void ClearBoundaryData() override;
  // Result := ABox; with a transform and a good stored box, ABox mapped by
  // the OCS matrix to an axis-aligned box.
  void TransformBox(TqdDXFConverter* AConverter, const TFRect& ABox, TFRect& Result) const override;
  // The boundary builder (see the header comment).
  void BuildBoundaries() override;

  // ---- added operations
  // The entity colour; a multi-polygon keeps its own.
  virtual void GetFillColor(TqdColorCAD& Color) const { Color = GetColorCAD(); }
  // (0, 0, 0); a multi-polygon keeps its own.
  virtual void GetOffset(TFPoint& V) const { V = TFPoint{0.0, 0.0, 0.0}; }
  // Nothing; a multi-polygon stores the colour.
  virtual void SetFillColor(const TqdColorCAD&) {}
  // Nothing; a multi-polygon stores the offset.
  virtual void SetOffset(const TFPoint&) {}
  // The extrusion differs from (0, 0, 1) or the elevation is not 0.
  virtual bool HasTransform() const;

  // ---- boundary paths
  // Appends a new empty path with those flags and returns it.
  Tqd2DBoundaryList* AddBoundaryList(uint8_t Flags);
  // Path Index; nullptr outside the entries or for an entry that is not a
  // boundary path.
  Tqd2DBoundaryList* GetBoundaryList(int32_t Index) const noexcept;
  int32_t GetBoundaryListCount() const noexcept { return static_cast<int32_t>(BoundaryData.size()); }
  // Clears the own paths, then for every Source entry that is a boundary
  // path or a plain pointer list with at least one edge, appends a copy
  // (empty paths are not copied).
  void AssignBoundaryData(const std::vector<void*>& Source);
  // The raw entries (see the class comment).  Code that puts entries here
  // hands them over: the entity frees them.
  std::vector<void*>& GetBoundaryData() noexcept { return BoundaryData; }
  const std::vector<void*>& GetBoundaryData() const noexcept { return BoundaryData; }

  // Only Z is kept: (0, 0, P.Z).
  void SetElevation(const TFPoint& P) noexcept { Elevation = TFPoint{0.0, 0.0, P.Z}; }
  TFPoint GetElevation() const noexcept { return Elevation; }
  void GetElevation(TFPoint& P) const noexcept { P = Elevation; }
  const TFMatrix& GetOCSMatrix() const noexcept { return OCS; }

  // Whether the path becomes a polygon: it has edges and is not excluded
  // (flag 128, or flags above 31 without bit 2 on a solid fill).
  bool IsPathUsed(const Tqd2DBoundaryList* Path) const;
  // Among the edges From + 1 .. last of Path, the one with an end nearest
  // P, its squared distance below Tolerance squared; the start counts when
  // both ends are equally near.  Flag becomes True when the start was the
  // nearer (the chain goes on from that edge's end), else False.  -1 (and
  // Flag unchanged) when none is near enough.
  static int32_t FindNextEdge(const Tqd2DBoundaryList* Path, const TF2DPoint& P, bool& Flag, double Tolerance,
                              int32_t From);

protected:
  // Orders the edges of the path at BoundaryData[Index] into one chain;
  // edges that do not join it move to a new path inserted right after.
  void ChainPath(int32_t Index);
  // Appends the points of the ordered edges of Path to Polygon, each edge
  // in the direction that continues from the last point (edges taken
  // backwards are reversed in the path), and drops the edges' points.
  static void FlattenPath(Tqd2DBoundaryList* Path, TF2DPointList& Polygon);

  std::vector<void*> BoundaryData;  // TObject pointers, owned
  TFPoint Elevation{0.0, 0.0, 0.0};
  TFPoint Extrusion{0.0, 0.0, 1.0};
  TFMatrix OCS = IdentityMatrix;

private:
  std::unique_ptr<TqdBoundaryData> FBoundaryWrapper;
};

}  // namespace qd
