#pragma once
// The boundary-representation tree of one solid model, as the SAT reader
// builds it: a root with bodies, each body with lumps, shells, faces, loops,
// coedges and edges; faces carry a surface, edges a curve.  The nodes are
// entities of the class tree but never join a drawing: they are the source
// of the mesh.  The root hands a face's surface and an edge's curve to the
// mesh library (qdQuorvexWrapper.h).
//
// The creators that turn the mesh into blocks and the SAT reader are topics
// of this unit (qdBrepConverter_creator.h, qdBrepConverter_sat.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "acis/qdQuorvexWrapper.h"
#include "document/DXFConv_entity.h"
#include "foundation/qdLists.h"

namespace qd {

// Geometry kind codes (GetBrepKind).
inline constexpr int32_t bkNone = 0;
inline constexpr int32_t bkCone = 3;
inline constexpr int32_t bkPlane = 4;
inline constexpr int32_t bkSphere = 5;
inline constexpr int32_t bkTorus = 6;
inline constexpr int32_t bkExactSplineSurface = 7;
inline constexpr int32_t bkEllipse = 8;
inline constexpr int32_t bkExactCurve = 9;
inline constexpr int32_t bkBSplineCurve = 10;
inline constexpr int32_t bkStraight = 11;

// The unbounded ends of an interval.
inline constexpr double UnboundedStart = 5e-324;
inline constexpr double UnboundedEnd = 1.7e308;

class TqdEntityBrep : public TqdDXFEntity {
  QD_CLASS(TqdEntityBrep)
  virtual int32_t GetBrepKind() const { return bkNone; }
};

// ---------------------------------------------------------------- topology

// A node that owns its children.
class TqdEntityBrepTopology : public TqdEntityBrep {
  QD_CLASS(TqdEntityBrepTopology)
  ~TqdEntityBrepTopology() override;
  virtual TqdEntityBrepTopology* GetParentTopology() const { return Parent; }
  // A new child of class T, owned by this node.
  template <class T>
  T* AddChild() {
    auto C = std::make_unique<T>();
    T* R = C.get();
    R->Parent = this;
    Children.push_back(std::move(C));
    return R;
  }
  const std::vector<std::unique_ptr<TqdEntityBrepTopology>>& GetChildren() const noexcept { return Children; }
  int32_t GetReversed() const noexcept { return Reversed; }
  void SetReversed(int32_t Value) noexcept { Reversed = Value; }

protected:
  TqdEntityBrepTopology* Parent = nullptr;  // borrowed
  int32_t Reversed = 0;
  std::vector<std::unique_ptr<TqdEntityBrepTopology>> Children;
};

// A node with one more list of children (a shell's subshells); the reader
// leaves it empty.
class TqdEntityBrepTwo : public TqdEntityBrepTopology {
  QD_CLASS(TqdEntityBrepTwo)
  std::vector<std::unique_ptr<TqdEntityBrepTopology>> Second;
};

// And a third (a shell's wires); empty as well.
class TqdEntityBrepThree : public TqdEntityBrepTwo {
  QD_CLASS(TqdEntityBrepThree)
  std::vector<std::unique_ptr<TqdEntityBrepTopology>> Third;
};

class TqdBrepSurface;
class TqdBrepCurve;
class TqdBody;

class TqdBrepRoot : public TqdEntityBrep {
  QD_CLASS(TqdBrepRoot)
  ~TqdBrepRoot() override;
  std::vector<std::unique_ptr<TqdBody>>& GetBodies() noexcept { return Bodies; }
  // Sends the face's surface; True when the library takes it (answers 0).
  // False without surface or for a kind the library has no entry for.
  bool AddFaceSurface(TqdQuorvexContext* Ctx, const class TqdBrepFace* Face) const;
  // Sends the edge's curve as the next piece of the current wire; True for
  // the kinds that are sent (ellipse, exact curve, straight) whatever the
  // library answers, False for others and without curve.
  bool AddEdgeCurve(TqdQuorvexContext* Ctx, const class TqdBrepEdge* Edge, int32_t CoEdgeReversed) const;

private:
  std::vector<std::unique_ptr<TqdBody>> Bodies;
};

class TqdBody : public TqdEntityBrepTopology {
  QD_CLASS(TqdBody)
  TFMatrix Matrix = IdentityMatrix;  // rows X axis, Y axis, Z axis, translation
  double Scale = 1.0;
};

class TqdBrepLump : public TqdEntityBrepTopology {
  QD_CLASS(TqdBrepLump)
};

class TqdBrepShell : public TqdEntityBrepThree {
  QD_CLASS(TqdBrepShell)
};

class TqdBrepFace : public TqdEntityBrepTopology {
  QD_CLASS(TqdBrepFace)
  TqdBrepFace();
  // Frees the surface and releases an initialised mesh context.
  ~TqdBrepFace() override;
  std::unique_ptr<TqdBrepSurface> Surface;
  TqdQuorvexContext MeshContext{};
};

class TqdBrepLoop : public TqdEntityBrepTopology {
  QD_CLASS(TqdBrepLoop)
};

// One edge below it; Reversed is the coedge's sense against its edge.
class TqdBrepCoEdge : public TqdEntityBrepTopology {
  QD_CLASS(TqdBrepCoEdge)
};

class TqdBrepEdge : public TqdEntityBrepTopology {
  QD_CLASS(TqdBrepEdge)
  TqdBrepEdge();
  ~TqdBrepEdge() override;
  TFPoint StartPoint{0, 0, 0};
  TFPoint EndPoint{0, 0, 0};
  double StartParam = 0;
  double EndParam = 0;
  std::unique_ptr<TqdBrepCurve> Curve;
};

// ---------------------------------------------------------------- geometry

class TqdBrepEntityGeometry : public TqdEntityBrep {
  QD_CLASS(TqdBrepEntityGeometry)
};

class TqdBrepSurface : public TqdBrepEntityGeometry {
  QD_CLASS(TqdBrepSurface)
};

class TqdBrepPlaneSurface : public TqdBrepSurface {
  QD_CLASS(TqdBrepPlaneSurface)
  int32_t GetBrepKind() const override { return bkPlane; }
  TFPoint RootPoint{0, 0, 0};
  TFPoint Normal{0, 0, 0};
  TFPoint UDirection{0, 0, 0};
  bool ReverseV = false;
};

class TqdBrepInterval : public TqdBrepEntityGeometry {
  QD_CLASS(TqdBrepInterval)
  double Start = UnboundedStart;
  double End = UnboundedEnd;
};

class TqdBrepCurve : public TqdBrepInterval {
  QD_CLASS(TqdBrepCurve)
};

class TqdBrepEllipsCurve : public TqdBrepCurve {
  QD_CLASS(TqdBrepEllipsCurve)
  int32_t GetBrepKind() const override { return bkEllipse; }
  TFPoint Centre{0, 0, 0};
  TFPoint MajorAxis{0, 0, 0};
  TFPoint Normal{0, 0, 0};
  double Ratio = 0;
};

class TqdBrepConeSurface : public TqdBrepSurface {
  QD_CLASS(TqdBrepConeSurface)
  TqdBrepConeSurface();
  ~TqdBrepConeSurface() override;
  int32_t GetBrepKind() const override { return bkCone; }
  std::unique_ptr<TqdBrepEllipsCurve> BaseEllipse;
  double CosineAngle = 0;
  double SineAngle = 0;
  bool Reversed = false;
  double UScale = 0;
};

class TqdBrepSphereSurface : public TqdBrepSurface {
  QD_CLASS(TqdBrepSphereSurface)
  int32_t GetBrepKind() const override { return bkSphere; }
  TFPoint Centre{0, 0, 0};
  double Radius = 0;
  TFPoint UDirection{0, 0, 0};
  TFPoint PoleDirection{0, 0, 0};
  bool ReverseV = false;
};

class TqdBrepTorusSurface : public TqdBrepSurface {
  QD_CLASS(TqdBrepTorusSurface)
  int32_t GetBrepKind() const override { return bkTorus; }
  TFPoint Centre{0, 0, 0};
  TFPoint Normal{0, 0, 0};
  double MajorRadius = 0;
  double MinorRadius = 0;
  TFPoint UDirection{0, 0, 0};
  bool ReverseV = false;
};

// One parameter direction of a spline surface.
class TqdBrepBs3Surface : public TqdBrepSurface {
  QD_CLASS(TqdBrepBs3Surface)
  int32_t Degree = 0;
  int32_t Closure = -1;      // index in SATSurfaceClosureNames
  int32_t Singularity = -1;  // index in SATSingularityNames
  TFPointList ControlPoints;
  TqdDoubleList Knots;
  TqdIntegerList Multiplicities;
};

class TqdBrepSplineSurface : public TqdBrepSurface {
  QD_CLASS(TqdBrepSplineSurface)
};

class TqdBrepExactSplineSurface : public TqdBrepSplineSurface {
  QD_CLASS(TqdBrepExactSplineSurface)
  TqdBrepExactSplineSurface();
  ~TqdBrepExactSplineSurface() override;
  int32_t GetBrepKind() const override { return bkExactSplineSurface; }
  std::unique_ptr<TqdBrepBs3Surface> U;
  std::unique_ptr<TqdBrepBs3Surface> V;
  TFPointList ControlPoints;  // U count times V count, as read
  TqdDoubleList Weights;      // one per control point when rational
};

class TqdBrepStraightCurve : public TqdBrepCurve {
  QD_CLASS(TqdBrepStraightCurve)
  int32_t GetBrepKind() const override { return bkStraight; }
  TFPoint Direction{0, 0, 0};
  TFPoint RootPoint{0, 0, 0};
};

class TqdBrepBs3Curve : public TqdBrepCurve {
  QD_CLASS(TqdBrepBs3Curve)
  int32_t GetBrepKind() const override { return bkBSplineCurve; }
  int32_t Degree = 0;
  int32_t Closure = -1;  // index in SATClosureNames
  TFPointList ControlPoints;
  TqdDoubleList Knots;            // each distinct knot once
  TqdIntegerList Multiplicities;  // beside Knots
  TqdDoubleList Weights;          // one per control point for "nurbs"
};

class TqdBrepIntCurve : public TqdBrepCurve {
  QD_CLASS(TqdBrepIntCurve)
};

class TqdBrepExactCurve : public TqdBrepIntCurve {
  QD_CLASS(TqdBrepExactCurve)
  TqdBrepExactCurve();
  ~TqdBrepExactCurve() override;
  int32_t GetBrepKind() const override { return bkExactCurve; }
  std::unique_ptr<TqdBrepBs3Curve> BSpline;
};

}  // namespace qd

#include "acis/qdBrepConverter_creator.h"
#include "acis/qdBrepConverter_sat.h"
