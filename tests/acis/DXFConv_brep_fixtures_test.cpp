// Solids built from SAT fixtures, meshed into blocks: closed meshes whose
// volumes and areas are those of the shapes, trimmed faces, spline edges,
// and a face the mesh library refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string>

#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv_curves.h"

namespace qd {
namespace {

using namespace qd::test;

constexpr double Pi = std::numbers::pi;

// The distance of P from the surface of the box [0, A] x [0, B] x [0, C]
// (1 outside it).
double BoxError(const TFPoint& P, double A, double B, double C) {
  const double E = 1e-12 * (A + B + C);
  if (P.X < -E || P.X > A + E || P.Y < -E || P.Y > B + E || P.Z < -E || P.Z > C + E) return 1;
  return std::min({std::fabs(P.X), std::fabs(P.X - A), std::fabs(P.Y), std::fabs(P.Y - B), std::fabs(P.Z),
                   std::fabs(P.Z - C)});
}

// The same for a frustum around Z: radius R1 at z 0, R2 at z H.
double FrustumError(const TFPoint& P, double R1, double R2, double H) {
  const double R = std::hypot(P.X, P.Y), Rz = R1 + (R2 - R1) * P.Z / H;
  if (P.Z < -1e-12 * H || P.Z > H * (1 + 1e-12) || R > Rz + 1e-12 * R1) return 1;
  return std::min({std::fabs(R - Rz), std::fabs(P.Z), std::fabs(P.Z - H)});
}

TEST(SolidFixtures, MeshedSolidsAreClosedAndHoldTheirVolume) {
  TSatSolid Placed = BoxSolid(2, 3, 4);
  Placed.Offset = {-10, 20, 5};
  Placed.Scale = 2;
  TSatSolid Sphere;
  Sphere.AddFace(TSatSolid::Sphere({1, 2, 3}, 5, {1, 0, 0}, {0, 0, 1}));
  auto Box = [](const TFPoint& P) { return BoxError(P, 2, 3, 4); };
  struct TCase {
    const char* Name;
    std::string Data;
    double Volume;
    double Tolerance;  // relative
    std::size_t Faces;
    std::function<double(const TFPoint&)> Error;  // of a drawn point, off the solid's surface
    std::size_t Segments;  // drawn, 0: not counted
  };
  const TCase Cases[] = {
      // A box shows its twelve edges, each in both faces that meet there.
      {"box", BoxSolid(2, 3, 4).Sat(), 24, 1e-9, 6, Box, 24},
      {"box placed and scaled", Placed.Sat(), 24 * 8, 1e-9, 6,
       [](const TFPoint& P) { return BoxError({(P.X + 10) / 2, (P.Y - 20) / 2, (P.Z - 5) / 2}, 2, 3, 4); }, 24},
      {"box of older records", BoxSolid(2, 3, 4).Sat(400), 24, 1e-9, 6, Box, 24},
      {"box as SAB", SatToSab(BoxSolid(2, 3, 4).Sat(700, true)), 24, 1e-9, 6, Box, 24},
      {"cylinder", CylinderSolid(3, 10).Sat(), Pi * 9 * 10, 0.01, 3,
       [](const TFPoint& P) { return FrustumError(P, 3, 3, 10); }, 0},
      {"cone frustum", FrustumSolid(5, 2, 7).Sat(), Pi * 7 / 3 * (25 + 10 + 4), 0.01, 3,
       [](const TFPoint& P) { return FrustumError(P, 5, 2, 7); }, 0},
      {"sphere without loops", Sphere.Sat(), 4.0 / 3 * Pi * 125, 0.01, 1,
       [](const TFPoint& P) { return std::fabs(std::hypot(P.X - 1, P.Y - 2, P.Z - 3) - 5); }, 0},
      {"plate with two holes", PlateWithHolesSolid(60, 30, 8, 6).Sat(), 60 * 30 * 8 - 2 * Pi * 36 * 8, 0.01, 8,
       [](const TFPoint& P) {
         const double Hole = std::min(std::fabs(std::hypot(P.X - 20, P.Y - 15) - 6),
                                      std::fabs(std::hypot(P.X - 40, P.Y - 15) - 6));
         return std::min(BoxError(P, 60, 30, 8), Hole);
       },
       0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), C.Data);
    EXPECT_TRUE(ReadsWhole(C.Data));  // nothing cut short by the read budget
    const TMeshSummary M = SummarizeMesh(*S);
    EXPECT_EQ(M.Faces, C.Faces);
    EXPECT_EQ(M.OpenEdges, 0u);
    EXPECT_NEAR(M.Volume, C.Volume, C.Tolerance * C.Volume);
    // The drawing holds one face group per meshed face, whose lines and
    // polylines lie on the solid's surface: the faces' boundaries and a few
    // lines along the curved faces, not the triangles.
    const TBlockCensus Cn = CensusOf(*S);
    EXPECT_EQ(Cn.FaceGroups, C.Faces);
    EXPECT_EQ(Cn.Blocks, C.Faces + 2);
    EXPECT_EQ(Cn.Polylines3D, Cn.Polylines);
    const double Size = std::max({M.Box.Right() - M.Box.Left(), M.Box.Top() - M.Box.Bottom(), M.Box.Z2() - M.Box.Z1()});
    double Worst = 0;
    for (const TFPoint& P : Cn.Points) Worst = std::max(Worst, C.Error(P));
    EXPECT_LT(Worst, 1e-9 * Size);
    if (C.Segments != 0)
      EXPECT_EQ(Cn.Segments.size(), C.Segments);
    else  // far fewer than the triangles' edges
      EXPECT_LT(Cn.Segments.size() * 4, M.Triangles * 3);
    // The entity's box is the mesh's.
    EXPECT_NEAR(S->GetBox().Left(), M.Box.Left(), 1e-9 * (1 + std::fabs(M.Box.Left())));
    EXPECT_NEAR(S->GetBox().Top(), M.Box.Top(), 1e-9 * (1 + std::fabs(M.Box.Top())));
  }
}

TEST(SolidFixtures, PlanarFaceWithAHole) {
  // A square of side 10 with a square hole of side 3; each ring in the
  // order its boundary runs for a face seen from above: the outer one
  // anticlockwise, the hole's clockwise.
  const std::vector<TFPoint> Rings[] = {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}},
                                        {{3, 3, 0}, {3, 6, 0}, {6, 6, 0}, {6, 3, 0}}};
  TSatSolid S;
  const int32_t F = S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  using TKey = std::array<double, 6>;
  auto KeyOf = [](const TFPoint& A, const TFPoint& B) { return TKey{A.X, A.Y, A.Z, B.X, B.Y, B.Z}; };
  auto Undirected = [&](const TFPoint& A, const TFPoint& B) { return std::min(KeyOf(A, B), KeyOf(B, A)); };
  std::multiset<TKey> Sides;
  for (const std::vector<TFPoint>& Ring : Rings) {
    std::vector<int32_t> Vs;
    for (std::size_t K = 0; K < Ring.size(); ++K) {
      Vs.push_back(S.AddVertex(Ring[K]));
      Sides.insert(KeyOf(Ring[K], Ring[(K + 1) % Ring.size()]));
    }
    S.AddPolygonLoop(F, Vs);
  }
  TqdConverterRef Doc = NewSolidDocument();
  auto* B = AddSolid<TqdDXFBody>(Doc.Get(), S.Sat());
  const TMeshSummary M = SummarizeMesh(*B);
  EXPECT_NEAR(M.Area, 100 - 9, 91e-12);
  // Every triangle faces up, along the forward face's normal +Z.
  ASSERT_GT(M.Triangles, 0u);
  EXPECT_EQ(std::count_if(M.Normals.begin(), M.Normals.end(),
                          [](const TFPoint& N) { return !(N.Z > 0 && N.X == 0 && N.Y == 0); }),
            0);
  // The mesh's boundary is the two rings, each side once, whole and in
  // the sense of its ring.
  std::multiset<TKey> Open;
  for (const auto& [A, Z] : M.Open) Open.insert(KeyOf(A, Z));
  EXPECT_EQ(Open, Sides);
  // The drawn edges: the two rings' sides, each once, and none of the
  // triangles' edges inside the face.
  const TBlockCensus C = CensusOf(*B);
  EXPECT_EQ(C.FaceGroups, 1u);
  EXPECT_EQ(C.Segments.size(), 8u);
  std::multiset<TKey> Drawn;
  for (const auto& [A, Z] : C.Segments) Drawn.insert(Undirected(A, Z));
  EXPECT_EQ(std::set<TKey>(Drawn.begin(), Drawn.end()).size(), Drawn.size());
  for (const TKey& K : Sides) EXPECT_EQ(Drawn.count(Undirected({K[0], K[1], K[2]}, {K[3], K[4], K[5]})), 1u);
}

TEST(SolidFixtures, ASplineEdgeIsMeshedExactlyAndDrawnAsASplineUnmeshed) {
  // A face between the segment (0,0)-(4,0) and the cubic from (4,0)
  // through the control points (4,2), (0,2) back to (0,0).
  const std::vector<TFPoint> Ctl{{4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 0, 0}};
  TSatSolid S;
  const int32_t A = S.AddVertex({0, 0, 0}), B = S.AddVertex({4, 0, 0});
  const int32_t Line = S.StraightEdge(A, B);
  const int32_t Curve = S.CurveEdge(B, A, TSatSolid::ExactCurve(3, {{0, 3}, {1, 3}}, Ctl, {1, 1, 1, 1}), 0, 1);
  S.AddLoop(S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0})), {{Line, false}, {Curve, false}});
  auto Bezier = [&](double T) {
    const double U = 1 - T;
    const double B0 = U * U * U, B1 = 3 * U * U * T, B2 = 3 * U * T * T;  // the last point is the origin
    return TFPoint{B0 * 4 + B1 * 4, B1 * 2 + B2 * 2, 0};
  };
  // The area by Green's theorem along the curve (the segment adds none).
  double Area = 0;
  const int N = 200000;
  for (int K = 0; K < N; ++K) {
    const TFPoint P = Bezier(double(K) / N), Q = Bezier(double(K + 1) / N);
    Area += 0.5 * (P.X * Q.Y - Q.X * P.Y);
  }
  TqdConverterRef Doc = NewSolidDocument();
  auto* Solid = AddSolid<TqdDXFBody>(Doc.Get(), S.Sat());
  const TMeshSummary M = SummarizeMesh(*Solid);
  EXPECT_NEAR(M.Area, Area, 0.005 * Area);
  // The boundary points off the segment lie on the curve.
  for (const TqdMeshPoint& P : M.Vertices) {
    if (P.Y == 0) continue;
    double Best = 1e9;
    for (int K = 0; K <= 20000; ++K) {
      const TFPoint Q = Bezier(K / 20000.0);
      Best = std::min(Best, std::hypot(Q.X - P.X, Q.Y - P.Y));
    }
    // Inner points of the face are not on the curve: only points near it
    // are boundary points.
    if (Best < 0.05) {
      EXPECT_LT(Best, 1e-3);
    }
  }
  // Unmeshed: a loop marker, the line and the spline of the curve.
  const TqdQuorvexThreadOff Off;
  auto* Wire = AddSolid<TqdDXFBody>(Doc.Get(), S.Sat());
  ASSERT_EQ(Wire->GetCount(), 3);
  EXPECT_EQ(Wire->GetEntity(1)->GetEntType(), ceLine);
  ASSERT_EQ(Wire->GetEntity(2)->GetEntType(), ceSpline);
  const auto* Sp = static_cast<const TqdDXFSpline*>(Wire->GetEntity(2));
  ASSERT_EQ(Sp->GetControlCount(), 4);
  for (int32_t I = 0; I < 4; ++I) EXPECT_TRUE(IsEqualFPointEps(Sp->GetControlPoint(I), Ctl[std::size_t(I)], 0));
  EXPECT_EQ(Sp->GetDegree(), 3);
}

TEST(SolidFixtures, ASplineSurfaceIsRefusedAndTheOtherFacesKeepTheirBlocks) {
  TSatSolid S = BoxSolid(1, 1, 1);
  std::string T = S.Sat();
  // The top face (the second) on a spline surface through its corners.
  const std::string Top = TSatSolid::Plane({0, 0, 1}, {0, 0, 1}, {1, 0, 0});
  const std::size_t P = T.find(Top);
  ASSERT_NE(P, std::string::npos);
  T.replace(P, Top.size(), TSatSolid::SplineSurface({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}));
  TqdConverterRef Doc = NewSolidDocument();
  auto* Solid = AddSolid(Doc.Get(), T);
  const TBlockCensus C = CensusOf(*Solid);
  EXPECT_EQ(C.FaceGroups, 5u);
  EXPECT_EQ(C.Blocks, 7u);
  ASSERT_EQ(Solid->GetFaces()->size(), 5u);
  for (const TqdBrepFace* F : *Solid->GetFaces()) EXPECT_NE(F->Surface->GetBrepKind(), bkExactSplineSurface);
  // The spline surface was read: 2 x 2 control points, degree 1 each way.
  const auto& Shell = *Solid->GetRoot()->GetBodies()[0]->GetChildren()[0]->GetChildren()[0];
  const auto& Face = static_cast<const TqdBrepFace&>(*Shell.GetChildren()[1]);
  ASSERT_TRUE(Face.Surface);
  ASSERT_EQ(Face.Surface->GetBrepKind(), bkExactSplineSurface);
  const auto& Sp = static_cast<const TqdBrepExactSplineSurface&>(*Face.Surface);
  EXPECT_EQ(Sp.U->Degree, 1);
  EXPECT_EQ(Sp.V->Degree, 1);
  EXPECT_EQ(Sp.ControlPoints.GetCount(), 4);
  EXPECT_EQ(Sp.U->Closure, 0);
}

}  // namespace
}  // namespace qd
