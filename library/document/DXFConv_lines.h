#pragma once
// Line-like entities: the pen line base of every entity with a base point, a
// thickness, its own line weight and an optional extrusion; the custom
// vertex base of entities placed at one position; polyline vertices; and
// the LINE, POINT, SOLID, TRACE and 3DFACE entities.
//
// Definition and derived geometry are kept apart: the defining fields are
// what code and readers set and what writers store; Loaded builds the
// derived geometry (the world corners of an extruded solid, the display
// shapes of a point) from them and from the document's header, and must run
// again after any change of either.  Nothing here raises.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/DXFConv_tables.h"

namespace qd {

// ---------------------------------------------------------------- pen line

// The base of every entity with a base point, a thickness, a line weight of
// its own and an optional extrusion direction.
class TqdDXFPenLine : public TqdDXFObjectEntityLineType {
  QD_CLASS(TqdDXFPenLine)
  TqdDXFPenLine();
  ~TqdDXFPenLine() override;

  // Plus a TqdBasePoint (Point).
  TqdListAutoDeleted* GetProperties() override;
  // A TqdBasePoint changes the flagged coordinates of Point.
  bool SetProperty(TqdObject* P) override;
  // (Point, Point).
  TFRect GetBox() const override { return TFRect{Point, Point}; }
  // The stored vector, or (0, 0, 1) without one.
  TFPoint GetExtrusion() const override { return Extrusion ? *Extrusion : DefaultExtrusion; }
  double GetLineWeight() const override { return LineWeight; }
  // Inherited (document, default line type); then, with an extrusion
  // vector, Point goes from the object coordinates of the extrusion to
  // world coordinates.  Loading again converts the same object point once
  // more, not the world point a previous Loaded made (unless Point was
  // changed in between: the new value is then the object point).
  void Loaded(TqdDXFConverter* AConverter) override;
  // A vector equal to (0, 0, 1) within 1e-9 in each component frees the
  // stored one; any other is stored.
  void SetExtrusion(const TFPoint& V) override;
  void SetLineWeight(double Value) override { LineWeight = Value; }
  // Inherited; from another pen line also layer, line type, line weight,
  // Point, Thickness and the extrusion vector.
  void AssignEntity(const TqdDXFEntity* Source) override;
  double GetStoredLineWeight() const override { return LineWeight; }
  // Hundredths / 100 while the line weight is still BYLAYER (-1).
  void SetDefaultLineWeight(int32_t Hundredths) override;
  // New operation: True exactly when an extrusion vector is stored.
  virtual bool HasExtrusion() const { return static_cast<bool>(Extrusion); }

  TFPoint GetPoint() const noexcept { return Point; }
  void SetPoint(const TFPoint& P) noexcept { Point = P; }
  double GetThickness() const noexcept { return Thickness; }
  void SetThickness(double Value) noexcept { Thickness = Value; }
  // The stored extrusion vector, nullptr for the default.
  const TFPoint* GetExtrusionVector() const noexcept { return Extrusion.get(); }
  // Point in the object coordinates of the extrusion: the point Loaded
  // converted while Point still holds its result, else Point.
  TFPoint GetObjectPoint() const noexcept;

protected:
  std::unique_ptr<TFPoint> Extrusion;  // nullptr: (0, 0, 1)
  TFPoint Point{0, 0, 0};
  double LineWeight = LineWeightByLayer;
  double Thickness = 0.0;

private:
  // The object point an extruded Loaded converted and the world point it
  // gave; made only for extruded entities.
  struct TLoadedPoint {
    TFPoint Object;
    TFPoint World;
  };
  std::unique_ptr<TLoadedPoint> LoadedPoint;
};

// ---------------------------------------------------------------- custom vertex

// The base of every entity placed at one position (points, inserts, texts,
// OLE frames).
class TqdDXFCustomVertex : public TqdDXFObjectEntityLineType {
  QD_CLASS(TqdDXFCustomVertex)
  // Plus a TqdBasePoint (Point).
  TqdListAutoDeleted* GetProperties() override;
  // A TqdBasePoint changes the flagged coordinates of Point (directly, not
  // through SetPoint).
  bool SetProperty(TqdObject* P) override;
  TFRect GetBox() const override {
    const TFPoint P = GetPoint();
    return TFRect{P, P};
  }
  // Inherited; from another custom vertex also its GetPoint.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // New operations.
  virtual TFPoint GetPoint() const { return Point; }
  virtual void SetPoint(const TFPoint& P) { Point = P; }

protected:
  TFPoint Point{0, 0, 0};
};

// ---------------------------------------------------------------- vertex

// The four vertex indices of a polyface face (1-based, 0 none).
using TqdFaceIndices = std::array<int32_t, 4>;

// One vertex of a polyline: a light child object, never registered with the
// document.
class TqdDXFVertex : public TqdDXFEntity {
  QD_CLASS(TqdDXFVertex)
  // Flags values.
  static constexpr uint8_t FlagSplineFrameControlPoint = 16;
  static constexpr uint8_t FlagFaceRecord = 128;

  TqdDXFVertex();
  ~TqdDXFVertex() override;

  // Plus TqdHandle, TqdBasePoint, TqdBulge, TqdStartWidth, TqdEndWidth.
  TqdListAutoDeleted* GetProperties() override;
  // Point, bulge and widths; a TqdHandle is not applied.
  bool SetProperty(TqdObject* P) override;
  bool IsRegistrable() const override { return false; }
  TFRect GetBox() const override { return TFRect{Point, Point}; }
  uint64_t GetHandle() const override { return Handle; }
  void SetHandle(uint64_t Value) override { Handle = Value; }
  // Inherited; from another vertex Point, face record, Bulge, widths and
  // Flags (not the handle).
  void AssignEntity(const TqdDXFEntity* Source) override;

  TFPoint GetPoint() const noexcept { return Point; }
  void SetPoint(const TFPoint& P) noexcept { Point = P; }
  double GetBulge() const noexcept { return Bulge; }
  void SetBulge(double Value) noexcept { Bulge = Value; }
  double GetStartWidth() const noexcept { return StartWidth; }
  void SetStartWidth(double Value) noexcept { StartWidth = Value; }
  double GetEndWidth() const noexcept { return EndWidth; }
  void SetEndWidth(double Value) noexcept { EndWidth = Value; }
  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }

  // The face indices; 0 without face record (nothing is created).
  int32_t GetFaceIndex1() const noexcept { return GetFaceIndex(0); }
  int32_t GetFaceIndex2() const noexcept { return GetFaceIndex(1); }
  int32_t GetFaceIndex3() const noexcept { return GetFaceIndex(2); }
  int32_t GetFaceIndex4() const noexcept { return GetFaceIndex(3); }
  // Create the zeroed face record when absent, then store.
  void SetFaceIndex1(int32_t Value) { SetFaceIndex(0, Value); }
  void SetFaceIndex2(int32_t Value) { SetFaceIndex(1, Value); }
  void SetFaceIndex3(int32_t Value) { SetFaceIndex(2, Value); }
  void SetFaceIndex4(int32_t Value) { SetFaceIndex(3, Value); }
  const TqdFaceIndices* GetFace() const noexcept { return Face.get(); }

  // Flags is exactly 128.
  bool IsFaceRecord() const noexcept { return Flags == FlagFaceRecord; }
  // Flags bit 16.
  bool IsSplineFrameControlPoint() const noexcept { return (Flags & FlagSplineFrameControlPoint) != 0; }

private:
  int32_t GetFaceIndex(int32_t I) const noexcept { return Face ? (*Face)[std::size_t(I)] : 0; }
  void SetFaceIndex(int32_t I, int32_t Value);

  uint64_t Handle = 0;
  TFPoint Point{0, 0, 0};
  double Bulge = 0.0;
  double EndWidth = 0.0;
  uint8_t Flags = 0;
  std::unique_ptr<TqdFaceIndices> Face;  // nullptr until one index is set
  double StartWidth = 0.0;
};

// ---------------------------------------------------------------- line, solid, trace, 3D face

// A LINE from Point to Point1, both in world coordinates.
class TqdDXFLine : public TqdDXFPenLine {
  QD_CLASS(TqdDXFLine)
  TqdDXFLine();
  ~TqdDXFLine() override;

  // Plus TqdPoint1 and TqdLength.
  TqdListAutoDeleted* GetProperties() override;
  // A TqdPoint1 changes the flagged coordinates of Point1; TqdLength is not
  // applied.
  bool SetProperty(TqdObject* P) override;
  // Point and Point1, each also raised by Thickness in world Z when the
  // thickness is not 0.
  TFRect GetBox() const override;
  TqdEntType GetEntType() const override { return ceLine; }
  // The object-entity part of loading (document, default line type) and
  // layer "0" when there is none.  The end points are world coordinates:
  // the extrusion does not move them.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another line also Point1.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // With a thickness the box corners; else Point and Point1 (True).
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;

  TFPoint GetPoint1() const noexcept { return Point1; }
  void SetPoint1(const TFPoint& P) noexcept { Point1 = P; }
  // Distance from Point to Point1 (0 below 1e-9 squared).
  double GetLength() const noexcept { return DistanceFPointEps(Point, Point1, 1e-9); }

protected:
  TFPoint Point1{0, 0, 0};
};

// A SOLID: four corners Point, Point1, Point2 (third, DXF 12) and Point3
// (fourth, DXF 13), drawn in the order Point, Point1, Point3, Point2.
class TqdDXFSolid : public TqdDXFLine {
  QD_CLASS(TqdDXFSolid)
  TqdDXFSolid();
  ~TqdDXFSolid() override;

  // Plus TqdPoint2 and TqdPoint3.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  TFRect GetBox() const override;
  TqdEntType GetEntType() const override { return ceSolid; }
  // The line's Loaded; then the world corners are built with an extrusion
  // vector and freed without one.  The stored corners stay in object
  // coordinates.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another solid also Point2 and Point3.  The world
  // corners go: Loaded rebuilds them.
  void AssignEntity(const TqdDXFEntity* Source) override;
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;

  TFPoint GetPoint2() const noexcept { return Point2; }
  void SetPoint2(const TFPoint& P) noexcept { Point2 = P; }
  TFPoint GetPoint3() const noexcept { return Point3; }
  void SetPoint3(const TFPoint& P) noexcept { Point3 = P; }
  // The four corners in drawing order: the world corners when present, else
  // Point, Point1, Point3, Point2.
  std::array<TFPoint, 4> GetCorners() const;
  // The world corners in drawing order, nullptr unless built by Loaded.
  const std::array<TFPoint, 4>* GetWorldCorners() const noexcept { return WorldCorners.get(); }

protected:
  TFPoint Point2{0, 0, 0};
  TFPoint Point3{0, 0, 0};
  std::unique_ptr<std::array<TFPoint, 4>> WorldCorners;
};

// A TRACE: a solid with its own kind code.
class TqdDXFTrace : public TqdDXFSolid {
  QD_CLASS(TqdDXFTrace)
  TqdEntType GetEntType() const override { return ceTrace; }
};

// A 3DFACE: a solid with its own kind code and the edge-visibility flags the
// DWG reader fills.
class TqdDXF3dFace : public TqdDXFSolid {
  QD_CLASS(TqdDXF3dFace)
  TqdEntType GetEntType() const override { return ce3dFace; }
  int32_t GetEdgeFlags() const noexcept { return EdgeFlags; }
  void SetEdgeFlags(int32_t Value) noexcept { EdgeFlags = Value; }

private:
  int32_t EdgeFlags = 0;
};

// ---------------------------------------------------------------- point

// The display shapes of a point: the box of all shape points and the shape
// polylines, in world coordinates.
struct TqdPointDisplayShapes {
  TFRect Box;
  std::vector<std::vector<TFPoint>> Runs;
};

// A POINT, drawn as a plain point or, as the document's PDMODE asks, as
// display shapes of size PDSIZE.
class TqdDXFPoint : public TqdDXFCustomVertex {
  QD_CLASS(TqdDXFPoint)
  TqdDXFPoint();
  ~TqdDXFPoint() override;

  // The stored shapes' box; without shapes Point and Point raised by
  // Thickness.
  TFRect GetBox() const override;
  TqdEntType GetEntType() const override { return cePoint; }
  TFPoint GetExtrusion() const override { return Extrusion; }
  // Stored unchanged.
  void SetExtrusion(const TFPoint& V) override { Extrusion = V; }
  // Inside a dimension being drawn the point is loaded with PDMODE 1 (no
  // shapes) first; then the inherited walk.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; then the display shapes are rebuilt from PDMODE and PDSIZE.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another point Extrusion, Point and Thickness.  The
  // shapes go: Loaded rebuilds them.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // With shapes the two box corners; else Point and Point raised by the
  // thickness along the extrusion (True).
  bool EnumPoints(bool All, TqdFPointMethod Proc) override;

  float GetThickness() const noexcept { return Thickness; }
  void SetThickness(float Value) noexcept { Thickness = Value; }
  // nullptr when the point is drawn plain.
  const TqdPointDisplayShapes* GetDisplayShapes() const noexcept { return DisplayShapes.get(); }

private:
  // The thickness vector (0, 0, Thickness), turned by the extrusion.
  TFPoint ThicknessVector() const noexcept;

  TFPoint Extrusion{0, 0, 1};
  float Thickness = 0.0f;
  std::unique_ptr<TqdPointDisplayShapes> DisplayShapes;
};

}  // namespace qd
