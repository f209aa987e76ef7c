// The boundary-representation tree and its hand-over to the mesh library.

#include "acis/qdBrepConverter.h"

#include "foundation/qdConsts.h"

namespace qd {

// Each node and geometry class is made creatable under the parent named beside it, matching the
// class tree of the header.
QD_CLASS_INFO_CREATABLE(TqdEntityBrep, TqdDXFEntity)
QD_CLASS_INFO_CREATABLE(TqdEntityBrepTopology, TqdEntityBrep)
QD_CLASS_INFO_CREATABLE(TqdEntityBrepTwo, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdEntityBrepThree, TqdEntityBrepTwo)
QD_CLASS_INFO_CREATABLE(TqdBrepRoot, TqdEntityBrep)
QD_CLASS_INFO_CREATABLE(TqdBody, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepLump, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepShell, TqdEntityBrepThree)
QD_CLASS_INFO_CREATABLE(TqdBrepFace, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepLoop, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepCoEdge, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepEdge, TqdEntityBrepTopology)
QD_CLASS_INFO_CREATABLE(TqdBrepEntityGeometry, TqdEntityBrep)
QD_CLASS_INFO_CREATABLE(TqdBrepSurface, TqdBrepEntityGeometry)
QD_CLASS_INFO_CREATABLE(TqdBrepPlaneSurface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepConeSurface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepSphereSurface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepTorusSurface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepBs3Surface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepSplineSurface, TqdBrepSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepExactSplineSurface, TqdBrepSplineSurface)
QD_CLASS_INFO_CREATABLE(TqdBrepInterval, TqdBrepEntityGeometry)
QD_CLASS_INFO_CREATABLE(TqdBrepCurve, TqdBrepInterval)
QD_CLASS_INFO_CREATABLE(TqdBrepEllipsCurve, TqdBrepCurve)
QD_CLASS_INFO_CREATABLE(TqdBrepStraightCurve, TqdBrepCurve)
QD_CLASS_INFO_CREATABLE(TqdBrepBs3Curve, TqdBrepCurve)
QD_CLASS_INFO_CREATABLE(TqdBrepIntCurve, TqdBrepCurve)
QD_CLASS_INFO_CREATABLE(TqdBrepExactCurve, TqdBrepIntCurve)

TqdEntityBrepTopology::~TqdEntityBrepTopology() = default;
TqdBrepRoot::~TqdBrepRoot() = default;

TqdBrepFace::TqdBrepFace() = default;
// The holder's list of meshed faces points at faces like this one, which is why Clear resets that
// list before the tree.
TqdBrepFace::~TqdBrepFace() { ReleaseQuorvexContext(MeshContext); }

TqdBrepEdge::TqdBrepEdge() = default;
TqdBrepEdge::~TqdBrepEdge() = default;

// A new cone always owns a base ellipse, which AddFaceSurface reads without a null check; U, V and
// BSpline below are made the same way for the same reason.
TqdBrepConeSurface::TqdBrepConeSurface() : BaseEllipse(std::make_unique<TqdBrepEllipsCurve>()) {}
TqdBrepConeSurface::~TqdBrepConeSurface() = default;

TqdBrepExactSplineSurface::TqdBrepExactSplineSurface()
    : U(std::make_unique<TqdBrepBs3Surface>()), V(std::make_unique<TqdBrepBs3Surface>()) {}
TqdBrepExactSplineSurface::~TqdBrepExactSplineSurface() = default;

TqdBrepExactCurve::TqdBrepExactCurve() : BSpline(std::make_unique<TqdBrepBs3Curve>()) {}
TqdBrepExactCurve::~TqdBrepExactCurve() = default;

namespace {

// The index of "periodic" in both closure tables.
constexpr int32_t PeriodicClosure = 2;
// Both closure tables must agree on this index; if either is reordered, the build fails here
// instead of sending wrong periodic flags.
static_assert(SATClosureNames[PeriodicClosure] == "periodic" && SATSurfaceClosureNames[PeriodicClosure] == "periodic");

template <class L, class T>
TqdArrayRef ArrayOf(const L& List, int32_t Size) {
  // Count, element size in bytes and a pointer into the list's own storage; nothing is copied, so
  // the reference is only good while the list is alive and unchanged. A list of 5 knots gives {5,
  // 8, first knot}.
  return TqdArrayRef{List.GetCount(), Size, static_cast<const T*>(List.GetList())};
}

TqdArrayRef PointsOf(const TFPointList& L) {
  // The points are handed over as raw memory, so the two point types must have the same size for
  // the element size to step correctly.
  static_assert(sizeof(TFPoint) == sizeof(TqdMeshPoint));
  return TqdArrayRef{L.GetCount(), int32_t(sizeof(TqdMeshPoint)), static_cast<const void*>(L.GetList())};
}

TqdSplineDirection DirectionOf(const TqdBrepBs3Surface& D) {
  TqdSplineDirection R{};
  R.Degree = D.Degree;
  // Only the periodic closure gives 1; every other closure, including an unset -1, gives 0.
  R.Periodic = D.Closure == PeriodicClosure ? 1 : 0;
  R.Zero = 0;
  R.Knots = ArrayOf<TqdDoubleList, double>(D.Knots, 8);
  R.Multiplicities = ArrayOf<TqdIntegerList, int32_t>(D.Multiplicities, 4);
  return R;
}

}  // namespace

bool TqdBrepRoot::AddFaceSurface(TqdQuorvexContext* Ctx, const TqdBrepFace* Face) const {
  // Without a face or a surface nothing is sent to the library.
  if (Face == nullptr || !Face->Surface) return false;
  const TqdBrepSurface* S = Face->Surface.get();
  const int32_t Reversed = Face->GetReversed();
  // A plain one-direction surface or spline-surface base reports bkNone and falls to the default,
  // so its face is abandoned by BuildMesh.
  switch (S->GetBrepKind()) {
    case bkCone: {
      const auto* C = static_cast<const TqdBrepConeSurface*>(S);
      TqdConeData D{};
      CopyFPoint(C->BaseEllipse->Centre, D.Centre);
      CopyFPoint(C->BaseEllipse->Normal, D.Normal);
      CopyFPoint(C->BaseEllipse->MajorAxis, D.MajorAxis);
      D.Ratio = C->BaseEllipse->Ratio;
      D.SineAngle = C->SineAngle;
      D.CosineAngle = C->CosineAngle;
      // UScale of the cone is not sent; only the base ellipse, both angle values and the two
      // senses are.
      D.Reversed = C->Reversed ? 1 : 0;
      D.FaceReversed = Reversed;
      return QuorvexAddConeSurface(Ctx, &D) == 0;
    }
    case bkPlane: {
      const auto* P = static_cast<const TqdBrepPlaneSurface*>(S);
      TqdPlaneData D{};
      CopyFPoint(P->RootPoint, D.RootPoint);
      CopyFPoint(P->Normal, D.Normal);
      CopyFPoint(P->UDirection, D.UDirection);
      D.ReverseV = P->ReverseV ? 1 : 0;
      D.FaceReversed = Reversed;
      return QuorvexAddPlaneSurface(Ctx, &D) == 0;
    }
    case bkSphere: {
      const auto* P = static_cast<const TqdBrepSphereSurface*>(S);
      TqdSphereData D{};
      CopyFPoint(P->Centre, D.Centre);
      D.Radius = P->Radius;
      CopyFPoint(P->UDirection, D.UDirection);
      CopyFPoint(P->PoleDirection, D.PoleDirection);
      D.ReverseV = P->ReverseV ? 1 : 0;
      D.FaceReversed = Reversed;
      return QuorvexAddSphereSurface(Ctx, &D) == 0;
    }
    case bkTorus: {
      const auto* P = static_cast<const TqdBrepTorusSurface*>(S);
      TqdTorusData D{};
      CopyFPoint(P->Centre, D.Centre);
      CopyFPoint(P->Normal, D.Normal);
      D.MajorRadius = P->MajorRadius;
      D.MinorRadius = P->MinorRadius;
      CopyFPoint(P->UDirection, D.UDirection);
      D.ReverseV = P->ReverseV ? 1 : 0;
      D.FaceReversed = Reversed;
      return QuorvexAddTorusSurface(Ctx, &D) == 0;
    }
    case bkExactSplineSurface: {
      const auto* P = static_cast<const TqdBrepExactSplineSurface*>(S);
      TqdSplineSurfaceData D{};
      D.U = DirectionOf(*P->U);
      D.V = DirectionOf(*P->V);
      D.ControlPoints = PointsOf(P->ControlPoints);
      // A non-rational surface has an empty weight list, which goes out with a count of 0.
      D.Weights = ArrayOf<TqdDoubleList, double>(P->Weights, 8);
      D.FaceReversed = Reversed;
      return QuorvexAddSplineSurface(Ctx, &D) == 0;
    }
    default:
      return false;
  }
}

bool TqdBrepRoot::AddEdgeCurve(TqdQuorvexContext* Ctx, const TqdBrepEdge* Edge, int32_t CoEdgeReversed) const {
  if (Edge == nullptr || !Edge->Curve) return false;
  // Exact comparison with the interval defaults: an edge is unbounded when either parameter was
  // left at its default limit.
  const bool Unbounded = Edge->StartParam == UnboundedStart || Edge->EndParam == UnboundedEnd;
  TqdEdgePart Part{};
  Part.StartParam = Edge->StartParam;
  Part.EndParam = Edge->EndParam;
  CopyFPoint(Edge->StartPoint, Part.StartPoint);
  CopyFPoint(Edge->EndPoint, Part.EndPoint);
  // The edge's own sense and the coedge's sense against it are both sent with each piece.
  Part.EdgeReversed = Edge->GetReversed();
  Part.CoEdgeReversed = CoEdgeReversed;
  const TqdBrepCurve* C = Edge->Curve.get();
  switch (C->GetBrepKind()) {
    case bkEllipse: {
      const auto* E = static_cast<const TqdBrepEllipsCurve*>(C);
      TqdEllipseData D{};
      CopyFPoint(E->Centre, D.Centre);
      CopyFPoint(E->Normal, D.Normal);
      CopyFPoint(E->MajorAxis, D.MajorAxis);
      D.Ratio = E->Ratio;
      D.Unbounded = Unbounded ? 1 : 0;
      D.Part = Part;
      QuorvexAddEllipse(Ctx, &D);
      // The library's answer is not checked: every sent curve counts as taken.
      return true;
    }
    case bkExactCurve: {
      // BSpline is dereferenced without a check, which relies on the constructor having made it.
      const TqdBrepBs3Curve& B = *static_cast<const TqdBrepExactCurve*>(C)->BSpline;
      TqdBSplineData D{};
      D.Degree = B.Degree;
      D.Periodic = B.Closure == PeriodicClosure ? 1 : 0;
      D.Zero = 0;
      D.ControlPoints = PointsOf(B.ControlPoints);
      D.Weights = ArrayOf<TqdDoubleList, double>(B.Weights, 8);
      D.Knots = ArrayOf<TqdDoubleList, double>(B.Knots, 8);
      D.Multiplicities = ArrayOf<TqdIntegerList, int32_t>(B.Multiplicities, 4);
      D.Unbounded = Unbounded ? 1 : 0;
      D.Part = Part;
      QuorvexAddBSpline(Ctx, &D);
      return true;
    }
    case bkStraight: {
      const auto* S = static_cast<const TqdBrepStraightCurve*>(C);
      TqdStraightData D{};
      CopyFPoint(S->Direction, D.Direction);
      CopyFPoint(S->RootPoint, D.RootPoint);
      D.Unbounded = Unbounded ? 1 : 0;
      D.Part = Part;
      QuorvexAddStraight(Ctx, &D);
      return true;
    }
    default:
      // A plain spline curve or an intermediate-curve base is not sent, and BuildMesh never takes
      // such an edge as the first piece of a wire.
      return false;
  }
}

}  // namespace qd
