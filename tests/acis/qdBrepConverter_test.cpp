// The tree's hand-over to the mesh library: each surface and curve kind
// into its record, what is refused without a call, periodic and unbounded
// flags.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "acis/support/AcisTestSupport.h"

namespace qd {
namespace {

using namespace qd::test;

// What the capturing library got last.
struct TCapture {
  // Each capturing function appends its short name here. The tests compare the size of this list
  // before and after a call to show that no call reached the library.
  std::vector<std::string> Calls;
  TqdConeData Cone{};
  TqdPlaneData Plane{};
  TqdSphereData Sphere{};
  TqdTorusData Torus{};
  TqdSplineSurfaceData Spline{};
  // Knots, Points, Weights and Mults copy the arrays during the call. The records hold only Data
  // pointers and counts, so the copies let the expectations read the values afterwards.
  std::vector<double> Knots;
  TqdEllipseData Ellipse{};
  TqdStraightData Straight{};
  TqdBSplineData BSpline{};
  std::vector<TqdMeshPoint> Points;
  std::vector<double> Weights;
  std::vector<int32_t> Mults;
};
// The capturing functions are captureless lambdas and can't hold state, so they write to this
// namespace-level object. It persists across tests, so each test resets it with TCapture{} before
// its first call.
TCapture Cap;

// Builds a lookup from procedure name to function pointer, with nullptr for a name not in the
// table. Each entry is a lambda turned into a plain function pointer by unary + and then cast to
// the generic TqdQuorvexProc. Only the surface-adding functions and qdAddEllipse answer -1; every
// other entry answers 0.
TqdQuorvexModule CapturingModule() {
  using P = TqdQuorvexProc;
  static const std::map<std::string, P> Table = {
      {"qdAddConeSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdConeData* D) {
         Cap.Calls.push_back("cone");
         Cap.Cone = *D;
         return 0;
       })},
      {"qdAddPlaneSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdPlaneData* D) {
         Cap.Calls.push_back("plane");
         Cap.Plane = *D;
         return -1;  // a refusal answers False
       })},
      {"qdAddSphereSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdSphereData* D) {
         Cap.Calls.push_back("sphere");
         Cap.Sphere = *D;
         return 0;
       })},
      {"qdAddTorusSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdTorusData* D) {
         Cap.Calls.push_back("torus");
         Cap.Torus = *D;
         return 0;
       })},
      {"qdAddSplineSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdSplineSurfaceData* D) {
         Cap.Calls.push_back("spline surface");
         Cap.Spline = *D;
         // Only the U direction's knots are copied, which is all the spline case below checks.
         const auto* K = static_cast<const double*>(D->U.Knots.Data);
         Cap.Knots.assign(K, K + D->U.Knots.Count);
         return 0;
       })},
      {"qdAddEllipse", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdEllipseData* D) {
         Cap.Calls.push_back("ellipse");
         Cap.Ellipse = *D;
         return -1;  // curves are sent whatever the answer
       })},
      {"qdAddStraight", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdStraightData* D) {
         Cap.Calls.push_back("straight");
         Cap.Straight = *D;
         return 0;
       })},
      {"qdAddBSpline", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdBSplineData* D) {
         Cap.Calls.push_back("bspline");
         Cap.BSpline = *D;
         const auto* Pt = static_cast<const TqdMeshPoint*>(D->ControlPoints.Data);
         Cap.Points.assign(Pt, Pt + D->ControlPoints.Count);
         const auto* W = static_cast<const double*>(D->Weights.Data);
         Cap.Weights.assign(W, W + D->Weights.Count);
         const auto* M = static_cast<const int32_t*>(D->Multiplicities.Data);
         Cap.Mults.assign(M, M + D->Multiplicities.Count);
         return 0;
       })},
      {"qdInitParser", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdMeshParams*) { return 0; })},
  };
  // Table is a static local, so the returned lookup reaches it without capturing anything.
  return [](const char* Name) -> P {
    const auto It = Table.find(Name);
    return It == Table.end() ? nullptr : It->second;
  };
}

TEST(BrepTree, SurfacesGoToTheirRecords) {
  const TQuorvexModuleScope Scope(CapturingModule());
  // Clears whatever an earlier test left in the shared capture.
  Cap = TCapture{};
  TqdBrepRoot Root;
  TqdQuorvexContext Ctx{};
  TqdBrepFace Face;
  // With no surface nothing is sent, so AddFaceSurface answers false and Calls stays empty.
  EXPECT_FALSE(Root.AddFaceSurface(&Ctx, &Face));  // no surface: no call
  EXPECT_TRUE(Cap.Calls.empty());
  // Set once for the whole test. The face's sense reaches the records as FaceReversed, checked
  // here for the cone and the spline surface.
  Face.SetReversed(1);
  {
    auto C = std::make_unique<TqdBrepConeSurface>();
    C->BaseEllipse->Centre = {1, 2, 3};
    C->BaseEllipse->Normal = {0, 0, 1};
    C->BaseEllipse->MajorAxis = {4, 0, 0};
    C->BaseEllipse->Ratio = 0.5;
    C->SineAngle = 0.6;
    C->CosineAngle = 0.8;
    C->Reversed = true;
    Face.Surface = std::move(C);
    EXPECT_TRUE(Root.AddFaceSurface(&Ctx, &Face));
    EXPECT_EQ(Cap.Cone.Centre.Y, 2);
    EXPECT_EQ(Cap.Cone.MajorAxis.X, 4);
    EXPECT_EQ(Cap.Cone.Ratio, 0.5);
    EXPECT_EQ(Cap.Cone.SineAngle, 0.6);
    EXPECT_EQ(Cap.Cone.CosineAngle, 0.8);
    // The surface's own Reversed and the face's sense arrive as two separate fields.
    EXPECT_EQ(Cap.Cone.Reversed, 1);
    EXPECT_EQ(Cap.Cone.FaceReversed, 1);
  }
  {
    auto Pl = std::make_unique<TqdBrepPlaneSurface>();
    Pl->Normal = {0, 1, 0};
    Pl->ReverseV = true;
    Face.Surface = std::move(Pl);
    EXPECT_FALSE(Root.AddFaceSurface(&Ctx, &Face));  // refused by the library
    EXPECT_EQ(Cap.Plane.Normal.Y, 1);
    EXPECT_EQ(Cap.Plane.ReverseV, 1);
  }
  {
    auto Sp = std::make_unique<TqdBrepSphereSurface>();
    // The radius is handed over as it stands; the negative sign survives.
    Sp->Radius = -3;
    Sp->PoleDirection = {0, 0, 1};
    Face.Surface = std::move(Sp);
    EXPECT_TRUE(Root.AddFaceSurface(&Ctx, &Face));
    EXPECT_EQ(Cap.Sphere.Radius, -3);
    EXPECT_EQ(Cap.Sphere.PoleDirection.Z, 1);
  }
  {
    auto T = std::make_unique<TqdBrepTorusSurface>();
    T->MajorRadius = 5;
    T->MinorRadius = 2;
    Face.Surface = std::move(T);
    EXPECT_TRUE(Root.AddFaceSurface(&Ctx, &Face));
    EXPECT_EQ(Cap.Torus.MajorRadius, 5);
    EXPECT_EQ(Cap.Torus.MinorRadius, 2);
  }
  // The spline surface's periodic flag for each closure word.
  for (int32_t Closure : {0, 1, 2, 3, -1}) {
    auto S = std::make_unique<TqdBrepExactSplineSurface>();
    S->U->Closure = Closure;
    S->U->Degree = 3;
    S->U->Knots.Add(0.25);
    S->U->Knots.Add(0.75);
    Face.Surface = std::move(S);
    EXPECT_TRUE(Root.AddFaceSurface(&Ctx, &Face));
    EXPECT_EQ(Cap.Spline.U.Periodic, Closure == 2 ? 1 : 0) << Closure;
    EXPECT_EQ(Cap.Spline.U.Degree, 3);
    // Each pass reassigns Cap.Knots, so the same two knots are expected every time.
    EXPECT_EQ(Cap.Knots, (std::vector<double>{0.25, 0.75}));
    EXPECT_EQ(Cap.Spline.FaceReversed, 1);
  }
  // A surface of no kind the library takes.
  Face.Surface = std::make_unique<TqdBrepSurface>();
  // A bare TqdBrepSurface has no kind the library takes. The call answers false and adds nothing
  // to Calls.
  const std::size_t Before = Cap.Calls.size();
  EXPECT_FALSE(Root.AddFaceSurface(&Ctx, &Face));
  EXPECT_EQ(Cap.Calls.size(), Before);
}

TEST(BrepTree, CurvesGoToTheirRecordsWithTheEdge) {
  const TQuorvexModuleScope Scope(CapturingModule());
  Cap = TCapture{};
  TqdBrepRoot Root;
  TqdQuorvexContext Ctx{};
  TqdBrepEdge Edge;
  // An edge without a curve answers false.
  EXPECT_FALSE(Root.AddEdgeCurve(&Ctx, &Edge, 0));  // no curve
  Edge.StartPoint = {1, 0, 0};
  Edge.EndPoint = {0, 1, 0};
  Edge.SetReversed(1);
  struct TCase {
    double Start, End;
    int32_t Unbounded;
  };
  // 1e-300 is tiny but still an ordinary bounded start, so Unbounded stays 0. UnboundedEnd as the
  // end, or UnboundedStart as the start, sets Unbounded to 1.
  for (const TCase& C : {TCase{1e-300, 2, 0}, TCase{0, UnboundedEnd, 1}, TCase{UnboundedStart, 2, 1}}) {
    Edge.StartParam = C.Start;
    Edge.EndParam = C.End;
    auto E = std::make_unique<TqdBrepEllipsCurve>();
    E->Centre = {0, 0, 0};
    E->MajorAxis = {1, 0, 0};
    E->Normal = {0, 0, 1};
    E->Ratio = 1;
    Edge.Curve = std::move(E);
    EXPECT_TRUE(Root.AddEdgeCurve(&Ctx, &Edge, 1));  // sent, whatever the answer
    EXPECT_EQ(Cap.Ellipse.Unbounded, C.Unbounded);
    EXPECT_EQ(Cap.Ellipse.Part.StartParam, C.Start);
    EXPECT_EQ(Cap.Ellipse.Part.EndPoint.Y, 1);
    // EdgeReversed comes from Edge.SetReversed(1). CoEdgeReversed follows the third argument of
    // AddEdgeCurve: 1 here, 0 at the straight curve below.
    EXPECT_EQ(Cap.Ellipse.Part.EdgeReversed, 1);
    EXPECT_EQ(Cap.Ellipse.Part.CoEdgeReversed, 1);
  }
  {
    auto S = std::make_unique<TqdBrepStraightCurve>();
    S->Direction = {0, 0, 2};
    S->RootPoint = {3, 0, 0};
    Edge.Curve = std::move(S);
    EXPECT_TRUE(Root.AddEdgeCurve(&Ctx, &Edge, 0));
    EXPECT_EQ(Cap.Straight.Direction.Z, 2);
    EXPECT_EQ(Cap.Straight.RootPoint.X, 3);
    EXPECT_EQ(Cap.Straight.Part.CoEdgeReversed, 0);
  }
  {
    auto X = std::make_unique<TqdBrepExactCurve>();
    TqdBrepBs3Curve& B = *X->BSpline;
    B.Degree = 2;
    // Closure 2 maps to Periodic 1, as it does for the spline surface.
    B.Closure = 2;
    for (const TFPoint& P : {TFPoint{0, 0, 0}, TFPoint{1, 1, 0}, TFPoint{2, 0, 0}}) B.ControlPoints.Add(P);
    B.Knots.Add(0);
    B.Knots.Add(1);
    B.Multiplicities.Add(2);
    B.Multiplicities.Add(2);
    B.Weights.Add(1);
    B.Weights.Add(0.5);
    B.Weights.Add(1);
    Edge.Curve = std::move(X);
    EXPECT_TRUE(Root.AddEdgeCurve(&Ctx, &Edge, 0));
    EXPECT_EQ(Cap.BSpline.Degree, 2);
    EXPECT_EQ(Cap.BSpline.Periodic, 1);
    // Each array record carries its element size: 24 bytes per control point, 8 per knot and 4 per
    // int32 multiplicity.
    EXPECT_EQ(Cap.BSpline.ControlPoints.ElementSize, 24);
    EXPECT_EQ(Cap.BSpline.Knots.ElementSize, 8);
    EXPECT_EQ(Cap.BSpline.Multiplicities.ElementSize, 4);
    ASSERT_EQ(Cap.Points.size(), 3u);
    EXPECT_EQ(Cap.Points[1].Y, 1);
    EXPECT_EQ(Cap.Weights, (std::vector<double>{1, 0.5, 1}));
    EXPECT_EQ(Cap.Mults, (std::vector<int32_t>{2, 2}));
  }
  // A plain B-spline curve is not sent.
  const std::size_t Before = Cap.Calls.size();
  // A bare TqdBrepBs3Curve is not sent, unlike the TqdBrepExactCurve that wraps one. The call
  // answers false and makes no call.
  Edge.Curve = std::make_unique<TqdBrepBs3Curve>();
  EXPECT_FALSE(Root.AddEdgeCurve(&Ctx, &Edge, 0));
  EXPECT_EQ(Cap.Calls.size(), Before);
}

TEST(BrepTree, KindCodesAndOwnedParts) {
  struct TCase {
    std::unique_ptr<TqdEntityBrep> Node;
    int32_t Kind;
  };
  // The face and the bare TqdBrepBs3Surface are nodes with no library kind; both report bkNone.
  TCase Cases[] = {
      {std::make_unique<TqdBrepConeSurface>(), bkCone},         {std::make_unique<TqdBrepPlaneSurface>(), bkPlane},
      {std::make_unique<TqdBrepSphereSurface>(), bkSphere},     {std::make_unique<TqdBrepTorusSurface>(), bkTorus},
      {std::make_unique<TqdBrepExactSplineSurface>(), bkExactSplineSurface},
      {std::make_unique<TqdBrepEllipsCurve>(), bkEllipse},      {std::make_unique<TqdBrepExactCurve>(), bkExactCurve},
      {std::make_unique<TqdBrepBs3Curve>(), bkBSplineCurve},    {std::make_unique<TqdBrepStraightCurve>(), bkStraight},
      {std::make_unique<TqdBrepFace>(), bkNone},                {std::make_unique<TqdBrepBs3Surface>(), bkNone},
  };
  // The class name in the failure message identifies which case failed.
  for (const TCase& C : Cases) EXPECT_EQ(C.Node->GetBrepKind(), C.Kind) << C.Node->GetClassInfo().Name;
  // A default-constructed cone already owns its base ellipse, and an exact curve its B-spline, so
  // the fields set above need no allocation first.
  EXPECT_NE(TqdBrepConeSurface().BaseEllipse, nullptr);
  EXPECT_NE(TqdBrepExactCurve().BSpline, nullptr);
  // Children know their parent.
  TqdBody Body;
  // AddChild returns the new child as a raw pointer, and the parent keeps ownership of it.
  auto* Lump = Body.AddChild<TqdBrepLump>();
  auto* Shell = Lump->AddChild<TqdBrepShell>();
  EXPECT_EQ(Shell->GetParentTopology(), Lump);
  EXPECT_EQ(Lump->GetParentTopology(), &Body);
  // A shell counts as a TqdEntityBrepThree.
  EXPECT_TRUE(Shell->Is<TqdEntityBrepThree>());
}

}  // namespace
}  // namespace qd
