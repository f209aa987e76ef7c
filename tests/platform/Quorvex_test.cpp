// The solid-mesh stand-in: faces of every surface kind meshed whole or
// trimmed, solids of several faces closed without cracks, the placement and
// the face's sense, the boundary and a few lines along curved faces reported
// in chains, the refusal of data
// that cannot describe a face, and the caps on what one face may cost.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <thread>
#include <map>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "platform/Quorvex.h"

namespace qd {
namespace {

constexpr double Pi = std::numbers::pi;

TqdMeshPoint P3(double X, double Y, double Z) { return {X, Y, Z}; }

const TqdShapeStart Identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1, 0};

std::vector<TqdSegmentOutput>* Sink = nullptr;
void Collect(const TqdSegmentOutput* O) {
  if (Sink != nullptr) Sink->push_back(*O);
}

TqdEdgePart Part(const TqdMeshPoint& S, const TqdMeshPoint& E, bool CoEdgeReversed = false,
                 bool EdgeReversed = false) {
  return TqdEdgePart{0, 0, S, E, EdgeReversed ? 1 : 0, CoEdgeReversed ? 1 : 0};
}

TqdEllipseData Circle(const TqdMeshPoint& Centre, const TqdMeshPoint& Normal, const TqdMeshPoint& Start) {
  const TqdMeshPoint Major{Start.X - Centre.X, Start.Y - Centre.Y, Start.Z - Centre.Z};
  return TqdEllipseData{Centre, Normal, Major, 1, 0, Part(Start, Start)};
}

TqdEllipseData Arc(const TqdMeshPoint& Centre, const TqdMeshPoint& Normal, const TqdMeshPoint& Major,
                   const TqdMeshPoint& From, const TqdMeshPoint& To) {
  return TqdEllipseData{Centre, Normal, Major, 1, 0, Part(From, To)};
}

TqdStraightData Line(const TqdMeshPoint& A, const TqdMeshPoint& B) {
  return TqdStraightData{{B.X - A.X, B.Y - A.Y, B.Z - A.Z}, A, 0, Part(A, B)};
}

// A piece of a wire: one of the curve records, with the coedge's sense.
struct TPiece {
  std::function<int32_t(TqdQuorvexContext*)> Send;
};
TPiece Use(TqdEllipseData D, bool Reversed = false) {
  D.Part.CoEdgeReversed = Reversed ? 1 : 0;
  return {[D](TqdQuorvexContext* C) { return qdAddEllipse(C, &D); }};
}
TPiece Use(TqdStraightData D, bool Reversed = false) {
  D.Part.CoEdgeReversed = Reversed ? 1 : 0;
  return {[D](TqdQuorvexContext* C) { return qdAddStraight(C, &D); }};
}

// One context meshing one face.
class TFace {
public:
  explicit TFace(double Tolerance = 0.001, const TqdShapeStart& Placement = Identity) {
    EXPECT_EQ(qdInitContext(&Ctx), 0);
    Params = TqdMeshParams{nullptr, this, Collect, nullptr, nullptr, nullptr, Tolerance};
    qdInitParser(&Ctx, &Params);
    qdBeginMakeShape(&Ctx, &Placement);
  }
  ~TFace() { qdFreeContext(&Ctx); }
  TFace(const TFace&) = delete;
  TFace& operator=(const TFace&) = delete;

  void Loop(const std::vector<TPiece>& Pieces) {
    EXPECT_EQ(qdBeginWire(&Ctx), 0);
    for (const TPiece& P : Pieces) EXPECT_EQ(P.Send(&Ctx), 0);
    EXPECT_EQ(qdEndWire(&Ctx, nullptr), 0);
  }
  int32_t End() {
    Segments.clear();
    Sink = &Segments;
    int32_t W9 = 0;
    const TqdShapeFinish F{0, &W9, 0, 0, 0};
    const int32_t R = qdEndMakeShape(&Ctx, &F);
    Sink = nullptr;
    return R;
  }
  TqdQuorvexContext Ctx{};
  TqdMeshParams Params{};
  std::vector<TqdSegmentOutput> Segments;
};

// Volume (by the divergence theorem), area and the edges whose reverse is
// missing, over the triangles of several faces.
struct TSolid {
  double Volume = 0, Area = 0;
  std::size_t Open = 0, Triangles = 0;
  std::vector<TqdMeshPoint> Vertices;
};
TSolid Measure(const std::vector<const TFace*>& Faces) {
  TSolid S;
  std::map<std::array<double, 6>, int32_t> Directed;
  for (const TFace* F : Faces) {
    std::vector<TqdMeshPoint> V;
    std::vector<uint32_t> T;
    EXPECT_TRUE(QuorvexMeshTriangles(&F->Ctx, V, T));
    S.Vertices.insert(S.Vertices.end(), V.begin(), V.end());
    for (std::size_t K = 0; K + 2 < T.size(); K += 3) {
      const TqdMeshPoint A = V[T[K]], B = V[T[K + 1]], C = V[T[K + 2]];
      const double Nx = (B.Y - A.Y) * (C.Z - A.Z) - (B.Z - A.Z) * (C.Y - A.Y);
      const double Ny = (B.Z - A.Z) * (C.X - A.X) - (B.X - A.X) * (C.Z - A.Z);
      const double Nz = (B.X - A.X) * (C.Y - A.Y) - (B.Y - A.Y) * (C.X - A.X);
      S.Area += 0.5 * std::sqrt(Nx * Nx + Ny * Ny + Nz * Nz);
      S.Volume += (A.X * (B.Y * C.Z - B.Z * C.Y) - A.Y * (B.X * C.Z - B.Z * C.X) + A.Z * (B.X * C.Y - B.Y * C.X)) / 6;
      const TqdMeshPoint Q[3] = {A, B, C};
      for (int I = 0; I < 3; ++I) ++Directed[{Q[I].X, Q[I].Y, Q[I].Z, Q[(I + 1) % 3].X, Q[(I + 1) % 3].Y, Q[(I + 1) % 3].Z}];
      ++S.Triangles;
    }
  }
  for (const auto& [K, N] : Directed) {
    const auto It = Directed.find({K[3], K[4], K[5], K[0], K[1], K[2]});
    if (It == Directed.end() || It->second != N) S.Open += std::size_t(N);
  }
  return S;
}

// Every face finished (each must be taken), then measured together.
TSolid FinishAll(const std::vector<std::unique_ptr<TFace>>& Faces) {
  std::vector<const TFace*> All;
  for (const auto& F : Faces) {
    EXPECT_EQ(F->End(), 0);
    All.push_back(F.get());
  }
  return Measure(All);
}

// ---------------------------------------------------------------- whole closed surfaces

TEST(QuorvexClosedSurface, MeshedWholeOnTheSurfaceAndTurnedOutwards) {
  const double Rt = 32, rt = 10, Rs = 7;
  // A placement that turns by 90 degrees about Z, scales by 2 and moves.
  const TqdShapeStart Turned{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, -3, 2}, 2, 0};
  const TqdShapeStart Mirror{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1, 0};
  struct TCase {
    const char* Name;
    bool Torus;
    double Radius;  // the sphere's, negative: normal inwards
    bool FaceReversed;
    TqdShapeStart Placement;
    double Scale;  // of lengths
    double Sign;   // of the volume
  };
  const TCase Cases[] = {
      {"torus", true, 0, false, Identity, 1, 1},
      {"torus placed", true, 0, false, Turned, 2, 1},
      {"torus mirrored", true, 0, false, Mirror, 1, 1},
      {"torus reversed face", true, 0, true, Identity, 1, -1},
      {"sphere", false, Rs, false, Identity, 1, 1},
      {"sphere placed", false, Rs, false, Turned, 2, 1},
      {"sphere inward", false, -Rs, false, Identity, 1, -1},
      {"sphere inward reversed", false, -Rs, true, Identity, 1, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFace F(0.001, C.Placement);
    if (C.Torus) {
      const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, Rt, rt, {1, 0, 0}, 0, C.FaceReversed ? 1 : 0};
      ASSERT_EQ(qdAddTorusSurface(&F.Ctx, &D), 0);
    } else {
      const TqdSphereData D{{0, 0, 0}, C.Radius, {1, 0, 0}, {0, 0, 1}, 0, C.FaceReversed ? 1 : 0};
      ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &D), 0);
    }
    ASSERT_EQ(F.End(), 0);
    const TSolid S = Measure({&F});
    EXPECT_EQ(S.Open, 0u);
    const double K = C.Scale;
    const double Volume = C.Torus ? 2 * Pi * Pi * Rt * rt * rt * K * K * K : 4.0 / 3 * Pi * Rs * Rs * Rs * K * K * K;
    const double Area = C.Torus ? 4 * Pi * Pi * Rt * rt * K * K : 4 * Pi * Rs * Rs * K * K;
    EXPECT_NEAR(S.Volume, C.Sign * Volume, 0.01 * Volume);
    EXPECT_NEAR(S.Area, Area, 0.005 * Area);
    // Every point on the surface as placed.
    const TqdShapeStart& M = C.Placement;
    double Worst = 0;
    for (const TqdMeshPoint& Q : S.Vertices) {
      // Back into the model: the placement's axes are orthonormal here.
      const double X0 = (Q.X - M.Offset.X) / M.Scale, Y0 = (Q.Y - M.Offset.Y) / M.Scale, Z0 = (Q.Z - M.Offset.Z) / M.Scale;
      const double X = X0 * M.AxisX.X + Y0 * M.AxisX.Y + Z0 * M.AxisX.Z;
      const double Y = X0 * M.AxisY.X + Y0 * M.AxisY.Y + Z0 * M.AxisY.Z;
      const double Z = X0 * M.AxisZ.X + Y0 * M.AxisZ.Y + Z0 * M.AxisZ.Z;
      const double E = C.Torus ? std::fabs(std::hypot(std::hypot(X, Y) - Rt, Z) - rt) / (Rt + rt)
                               : std::fabs(std::sqrt(X * X + Y * Y + Z * Z) - Rs) / Rs;
      Worst = std::max(Worst, E);
    }
    EXPECT_LT(Worst, 1e-9);
  }
}

// ---------------------------------------------------------------- solids of several faces

struct TSolidCase {
  const char* Name;
  std::function<void(std::vector<std::unique_ptr<TFace>>&)> Build;
  double Volume;
};

std::unique_ptr<TFace> PlaneFace(const TqdMeshPoint& Root, const TqdMeshPoint& Normal,
                                 const std::vector<std::vector<TPiece>>& Loops) {
  auto F = std::make_unique<TFace>();
  const TqdPlaneData D{Root, Normal, {Normal.Z != 0 ? 1.0 : 0.0, Normal.Z != 0 ? 0.0 : 1.0, 0}, 0, 0};
  EXPECT_EQ(qdAddPlaneSurface(&F->Ctx, &D), 0);
  for (const auto& L : Loops) F->Loop(L);
  return F;
}

// A cone frustum around Z, radius R1 at z 0, R2 at z H, faces outwards.
void Frustum(std::vector<std::unique_ptr<TFace>>& Out, double R1, double R2, double H) {
  const TqdEllipseData Bottom = Circle(P3(0, 0, 0), P3(0, 0, 1), P3(R1, 0, 0));
  const TqdEllipseData Top = Circle(P3(0, 0, H), P3(0, 0, 1), P3(R2, 0, H));
  auto Side = std::make_unique<TFace>();
  const double L = std::hypot(R2 - R1, H);
  const TqdConeData Cone{{0, 0, 0}, {0, 0, 1}, {R1, 0, 0}, 1, (R2 - R1) / L, H / L, 0, 0};
  ASSERT_EQ(qdAddConeSurface(&Side->Ctx, &Cone), 0);
  Side->Loop({Use(Bottom)});
  Side->Loop({Use(Top, true)});
  Out.push_back(std::move(Side));
  Out.push_back(PlaneFace(P3(0, 0, 0), P3(0, 0, -1), {{Use(Bottom, true)}}));
  Out.push_back(PlaneFace(P3(0, 0, H), P3(0, 0, 1), {{Use(Top)}}));
}

TEST(QuorvexSolid, FacesMeetWithoutCracksAndEncloseTheVolume) {
  const TSolidCase Cases[] = {
      {"cylinder", [](auto& O) { Frustum(O, 3, 3, 10); }, Pi * 9 * 10},
      {"frustum", [](auto& O) { Frustum(O, 4, 2, 6); }, Pi * 6 / 3 * (16 + 8 + 4)},
      {"cone to its apex",
       [](auto& O) {
         const TqdEllipseData Base = Circle(P3(0, 0, 0), P3(0, 0, 1), P3(5, 0, 0));
         auto Side = std::make_unique<TFace>();
         const double L = std::hypot(5.0, 8.0);
         const TqdConeData Cone{{0, 0, 0}, {0, 0, 1}, {5, 0, 0}, 1, -5 / L, 8 / L, 0, 0};
         ASSERT_EQ(qdAddConeSurface(&Side->Ctx, &Cone), 0);
         Side->Loop({Use(Base)});
         O.push_back(std::move(Side));
         O.push_back(PlaneFace(P3(0, 0, 0), P3(0, 0, -1), {{Use(Base, true)}}));
       },
       Pi * 25 * 8 / 3},
      {"hemisphere",
       [](auto& O) {
         const TqdEllipseData Equator = Circle(P3(0, 0, 0), P3(0, 0, 1), P3(6, 0, 0));
         auto Dome = std::make_unique<TFace>();
         const TqdSphereData S{{0, 0, 0}, 6, {1, 0, 0}, {0, 0, 1}, 0, 0};
         ASSERT_EQ(qdAddSphereSurface(&Dome->Ctx, &S), 0);
         Dome->Loop({Use(Equator)});
         O.push_back(std::move(Dome));
         O.push_back(PlaneFace(P3(0, 0, 0), P3(0, 0, -1), {{Use(Equator, true)}}));
       },
       2.0 / 3 * Pi * 216},
      {"spherical zone",
       [](auto& O) {
         // The sphere of radius 5 between z -3 (radius 4) and z 4 (radius 3).
         const TqdEllipseData Low = Circle(P3(0, 0, -3), P3(0, 0, 1), P3(4, 0, -3));
         const TqdEllipseData High = Circle(P3(0, 0, 4), P3(0, 0, 1), P3(3, 0, 4));
         auto Zone = std::make_unique<TFace>();
         const TqdSphereData S{{0, 0, 0}, 5, {1, 0, 0}, {0, 0, 1}, 0, 0};
         ASSERT_EQ(qdAddSphereSurface(&Zone->Ctx, &S), 0);
         Zone->Loop({Use(Low)});
         Zone->Loop({Use(High, true)});
         O.push_back(std::move(Zone));
         O.push_back(PlaneFace(P3(0, 0, -3), P3(0, 0, -1), {{Use(Low, true)}}));
         O.push_back(PlaneFace(P3(0, 0, 4), P3(0, 0, 1), {{Use(High)}}));
       },
       Pi * 7 / 6 * (3 * 16 + 3 * 9 + 49)},
      {"quarter of a torus",
       [](auto& O) {
         // Cut by the planes y = 0 and x = 0: two circles round the tube.
         const double Rt = 20, rt = 5;
         const TqdEllipseData A = Circle(P3(Rt, 0, 0), P3(0, 1, 0), P3(Rt + rt, 0, 0));
         const TqdEllipseData B = Circle(P3(0, Rt, 0), P3(-1, 0, 0), P3(0, Rt + rt, 0));
         auto Tube = std::make_unique<TFace>();
         const TqdTorusData T{{0, 0, 0}, {0, 0, 1}, Rt, rt, {1, 0, 0}, 0, 0};
         ASSERT_EQ(qdAddTorusSurface(&Tube->Ctx, &T), 0);
         // Seen from outside the tube, left of A (which turns about +y)
         // lies the quarter with x and y positive, left of B (about -x) the
         // rest: A forwards, B backwards.  Each cap turns its circle about
         // its own outward normal.
         Tube->Loop({Use(A)});
         Tube->Loop({Use(B, true)});
         O.push_back(std::move(Tube));
         O.push_back(PlaneFace(P3(Rt, 0, 0), P3(0, -1, 0), {{Use(A, true)}}));
         O.push_back(PlaneFace(P3(0, Rt, 0), P3(-1, 0, 0), {{Use(B)}}));
       },
       Pi * 25 * Pi * 20 / 2},
  };
  for (const TSolidCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::unique_ptr<TFace>> Faces;
    C.Build(Faces);
    const TSolid S = FinishAll(Faces);
    EXPECT_EQ(S.Open, 0u);
    EXPECT_NEAR(S.Volume, C.Volume, 0.01 * C.Volume);
  }
}

TEST(QuorvexSolid, BoxOfPlanesIsExact) {
  // Corners of [0,2] x [0,3] x [0,4]; each face's loop counter-clockwise
  // about its outward normal.
  auto V = [](int K) { return P3((K & 1) * 2.0, ((K >> 1) & 1) * 3.0, ((K >> 2) & 1) * 4.0); };
  struct TSide {
    TqdMeshPoint Normal;
    std::array<int, 4> Loop;
  };
  const TSide Sides[] = {{{0, 0, -1}, {0, 2, 3, 1}}, {{0, 0, 1}, {4, 5, 7, 6}}, {{0, -1, 0}, {0, 1, 5, 4}},
                         {{0, 1, 0}, {2, 6, 7, 3}},  {{-1, 0, 0}, {0, 4, 6, 2}}, {{1, 0, 0}, {1, 3, 7, 5}}};
  std::vector<std::unique_ptr<TFace>> Faces;
  for (const TSide& S : Sides) {
    std::vector<TPiece> L;
    for (int I = 0; I < 4; ++I) {
      // Each edge runs from the lower corner number, as a shared edge would.
      const int A = S.Loop[std::size_t(I)], B = S.Loop[std::size_t((I + 1) % 4)];
      L.push_back(Use(Line(V(std::min(A, B)), V(std::max(A, B))), A > B));
    }
    Faces.push_back(PlaneFace(V(S.Loop[0]), S.Normal, {L}));
  }
  const TSolid S = FinishAll(Faces);
  EXPECT_EQ(S.Open, 0u);
  EXPECT_NEAR(S.Volume, 24, 24e-9);
  EXPECT_NEAR(S.Area, 52, 52e-9);
  EXPECT_EQ(S.Triangles, 12u);
}

// ---------------------------------------------------------------- trimmed faces

// The sphere of radius 3 cut along its meridians of 0 and 90 degrees: the
// quarter between them (the loop down the first and up the second), or,
// with the loop the other way, the rest.
void Lune(TFace& F, bool Rest) {
  const TqdSphereData S{{0, 0, 0}, 3, {1, 0, 0}, {0, 0, 1}, 0, 0};
  ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &S), 0);
  const TqdMeshPoint N = P3(0, 0, 3), Sth = P3(0, 0, -3);
  const TqdEllipseData M0 = Arc(P3(0, 0, 0), P3(0, 1, 0), P3(0, 0, 3), N, Sth);
  const TqdEllipseData M90 = Arc(P3(0, 0, 0), P3(1, 0, 0), P3(0, 0, -3), Sth, N);
  if (Rest)
    F.Loop({Use(M90, true), Use(M0, true)});
  else
    F.Loop({Use(M0), Use(M90)});
}

// A window on the cylinder of radius R about Z: arcs at heights H0 and H1
// between the angles U0 and U1, joined by two lines along the cylinder.
std::vector<TPiece> Window(double R, double U0, double U1, double H0, double H1, bool Hole) {
  const TqdMeshPoint A = P3(R * std::cos(U0), R * std::sin(U0), H0), B = P3(R * std::cos(U1), R * std::sin(U1), H0);
  const TqdMeshPoint C = P3(B.X, B.Y, H1), D = P3(A.X, A.Y, H1);
  const TqdEllipseData Low = Arc(P3(0, 0, H0), P3(0, 0, 1), P3(R, 0, 0), A, B);
  const TqdEllipseData High = Arc(P3(0, 0, H1), P3(0, 0, 1), P3(R, 0, 0), D, C);
  // Counter-clockwise seen from outside: along the low arc, up, back
  // along the high arc, down; a hole the other way.
  std::vector<TPiece> L{Use(Low), Use(Line(B, C)), Use(High, true), Use(Line(D, A))};
  if (!Hole) return L;
  return std::vector<TPiece>{Use(Line(D, A), true), Use(High), Use(Line(B, C), true), Use(Low, true)};
}

TEST(QuorvexTrimmedFace, AreasOfHolesWindowsAndPatchesAcrossTheSeam) {
  const double R = 2;
  auto Window = [&](double U0, double U1, double H0, double H1, bool Hole) {
    return qd::Window(R, U0, U1, H0, H1, Hole);
  };
  struct TCase {
    const char* Name;
    std::function<void(TFace&)> Build;
    double Area;
  };
  const TqdConeData Cylinder{{0, 0, 0}, {0, 0, 1}, {R, 0, 0}, 1, 0, 1, 0, 0};
  const TCase Cases[] = {
      {"square with a square hole",
       [](TFace& F) {
         const TqdPlaneData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
         ASSERT_EQ(qdAddPlaneSurface(&F.Ctx, &D), 0);
         auto Sq = [](double A, double B, bool Cw) {
           std::vector<TqdMeshPoint> C{P3(A, A, 0), P3(B, A, 0), P3(B, B, 0), P3(A, B, 0)};
           if (Cw) std::reverse(C.begin(), C.end());
           std::vector<TPiece> L;
           for (std::size_t I = 0; I < 4; ++I) L.push_back(Use(Line(C[I], C[(I + 1) % 4])));
           return L;
         };
         F.Loop(Sq(0, 10, false));
         F.Loop(Sq(3, 6, true));
       },
       100 - 9},
      {"band of a cylinder with a window cut out",
       [&](TFace& F) {
         ASSERT_EQ(qdAddConeSurface(&F.Ctx, &Cylinder), 0);
         F.Loop({Use(Circle(P3(0, 0, 0), P3(0, 0, 1), P3(R, 0, 0)))});
         F.Loop({Use(Circle(P3(0, 0, 10), P3(0, 0, 1), P3(R, 0, 10)), true)});
         F.Loop(Window(0.5, 1.5, 3, 6, true));
       },
       2 * Pi * R * 10 - R * 1.0 * 3},
      {"patch of a cylinder across its seam",
       [&](TFace& F) {
         ASSERT_EQ(qdAddConeSurface(&F.Ctx, &Cylinder), 0);
         F.Loop(Window(-0.4, 0.6, 1, 5, false));
       },
       R * 1.0 * 4},
      {"lune of a sphere between two meridians",
       [](TFace& F) { Lune(F, false); }, 4 * Pi * 9 / 4},
      {"the three quarters of a sphere beside that lune",
       [](TFace& F) { Lune(F, true); }, 3 * 4 * Pi * 9 / 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFace F;
    C.Build(F);
    ASSERT_EQ(F.End(), 0);
    const TSolid S = Measure({&F});
    EXPECT_NEAR(S.Area, C.Area, 0.005 * C.Area);
  }
}

// The triangles of a face laid out in its parameter plane (Map; periodic
// coordinates unwrapped within each triangle): their areas there, the
// smallest, and the edges used more than twice or twice the same way.
// Triangles all turned the face's way that use each inner edge once each
// way and whose areas add up to the face's area tile it: none overlaps,
// none is missing.
struct TTiling {
  double Area = 0, Smallest = INFINITY;
  std::size_t Triangles = 0, Overused = 0, Open = 0;
};
TTiling Tiling(const TFace& F, const std::function<std::array<double, 2>(const TqdMeshPoint&)>& Map,
               const std::array<double, 2>& Period) {
  std::vector<TqdMeshPoint> V;
  std::vector<uint32_t> T;
  EXPECT_TRUE(QuorvexMeshTriangles(&F.Ctx, V, T));
  TTiling R;
  std::map<std::pair<uint32_t, uint32_t>, int32_t> Directed;
  for (std::size_t K = 0; K + 2 < T.size(); K += 3) {
    std::array<std::array<double, 2>, 3> Q;
    for (std::size_t I = 0; I < 3; ++I) {
      Q[I] = Map(V[T[K + I]]);
      for (std::size_t A = 0; A < 2; ++A)
        if (I > 0 && Period[A] > 0) Q[I][A] -= Period[A] * std::nearbyint((Q[I][A] - Q[0][A]) / Period[A]);
    }
    const double Area =
        0.5 * ((Q[1][0] - Q[0][0]) * (Q[2][1] - Q[0][1]) - (Q[1][1] - Q[0][1]) * (Q[2][0] - Q[0][0]));
    R.Area += Area;
    R.Smallest = std::min(R.Smallest, Area);
    ++R.Triangles;
    for (std::size_t I = 0; I < 3; ++I) ++Directed[{T[K + I], T[K + (I + 1) % 3]}];
  }
  for (const auto& [E, N] : Directed) {
    const auto Back = Directed.find({E.second, E.first});
    if (N > 1 || (Back != Directed.end() && Back->second > 1)) ++R.Overused;
    if (Back == Directed.end()) ++R.Open;
  }
  return R;
}

// Inner grid cells are triangulated directly, the rest of the face by the
// constrained triangulation: together they tile the face exactly, around
// holes smaller than a cell, across the seam, on a band and on a closed
// surface.
TEST(QuorvexTrimmedFace, TrianglesTileTheFaceInItsParameterPlane) {
  const double R = 2, Rt = 20, rt = 5;
  // The cylinder of radius R at the default tolerance has grid columns 5
  // degrees apart and rows 8 times that in radians apart along Z (a
  // cylinder's rows stand four times as far apart as its columns): small
  // windows centred in cells leave all four corners of their cell inside
  // the face.
  const double Du = 5 * Pi / 180, Dz = 8 * Du;
  auto SmallHole = [&](int Column, int Row) {
    const double U = (Column + 0.5) * Du, Z = (Row + 0.5) * Dz;
    return Window(R, U - 0.15 * Du, U + 0.15 * Du, Z - 0.15 * Dz, Z + 0.15 * Dz, true);
  };
  const double SmallArea = R * 0.3 * Du * 0.3 * Dz;
  const TqdConeData Cylinder{{0, 0, 0}, {0, 0, 1}, {R, 0, 0}, 1, 0, 1, 0, 0};
  auto Band = [&](TFace& F) {
    ASSERT_EQ(qdAddConeSurface(&F.Ctx, &Cylinder), 0);
    F.Loop({Use(Circle(P3(0, 0, 0), P3(0, 0, 1), P3(R, 0, 0)))});
    F.Loop({Use(Circle(P3(0, 0, 10), P3(0, 0, 1), P3(R, 0, 10)), true)});
  };
  // Unrolled: arc length round the axis, height along it.
  auto Unrolled = [&](const TqdMeshPoint& P) { return std::array<double, 2>{R * std::atan2(P.Y, P.X), P.Z}; };
  auto TorusPlane = [&](const TqdMeshPoint& P) {
    return std::array<double, 2>{std::atan2(P.Y, P.X), std::atan2(P.Z, std::hypot(P.X, P.Y) - Rt)};
  };
  const TqdTorusData Torus{{0, 0, 0}, {0, 0, 1}, Rt, rt, {1, 0, 0}, 0, 0};
  struct TCase {
    const char* Name;
    std::function<void(TFace&)> Build;
    std::function<std::array<double, 2>(const TqdMeshPoint&)> Map;
    std::array<double, 2> Period;
    double Area;  // in the parameter plane
    bool Closed;
  };
  const TCase Cases[] = {
      {"band of a cylinder", Band, Unrolled, {2 * Pi * R, 0}, 2 * Pi * R * 10, false},
      {"band with a window and holes inside single cells",
       [&](TFace& F) {
         Band(F);
         F.Loop(Window(R, 0.5, 1.5, 3, 6, true));
         F.Loop(SmallHole(0, 0));
         F.Loop(SmallHole(40, 5));
         F.Loop(SmallHole(71, 13));
       },
       Unrolled, {2 * Pi * R, 0}, 2 * Pi * R * 10 - R * 1.0 * 3 - 3 * SmallArea, false},
      {"patch across the seam, its sides between grid lines",
       [&](TFace& F) {
         ASSERT_EQ(qdAddConeSurface(&F.Ctx, &Cylinder), 0);
         F.Loop(Window(R, -0.4321, 0.6123, 1.0371, 5.2917, false));
         F.Loop(SmallHole(2, 3));
       },
       Unrolled, {2 * Pi * R, 0}, R * (0.6123 + 0.4321) * (5.2917 - 1.0371) - SmallArea, false},
      {"whole torus",
       [&](TFace& F) { ASSERT_EQ(qdAddTorusSurface(&F.Ctx, &Torus), 0); }, TorusPlane, {2 * Pi, 2 * Pi},
       4 * Pi * Pi, true},
      {"quarter of a torus between two circles round its tube",
       [&](TFace& F) {
         ASSERT_EQ(qdAddTorusSurface(&F.Ctx, &Torus), 0);
         F.Loop({Use(Circle(P3(Rt, 0, 0), P3(0, 1, 0), P3(Rt + rt, 0, 0)))});
         F.Loop({Use(Circle(P3(0, Rt, 0), P3(-1, 0, 0), P3(0, Rt + rt, 0)), true)});
       },
       TorusPlane, {2 * Pi, 2 * Pi}, Pi * Pi, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFace F;
    C.Build(F);
    ASSERT_EQ(F.End(), 0) << C.Name;
    const TTiling T = Tiling(F, C.Map, C.Period);
    EXPECT_GT(T.Triangles, 100u);
    EXPECT_NEAR(T.Area, C.Area, 1e-9 * C.Area);
    EXPECT_GT(T.Smallest, 1e-6 * C.Area / double(T.Triangles));
    EXPECT_EQ(T.Overused, 0u);
    if (C.Closed) {
      EXPECT_EQ(T.Open, 0u);
    }
  }
}

// ---------------------------------------------------------------- edges

// What a face reports, as a CAD user expects to see a solid: its boundary
// (Kind 1: exactly the edges of one triangle each, each once, in chains)
// and, on a curved face, a few lines along the surface (Kind 0: a cone's
// straight lines, a sphere's meridians and equator, a torus's circles, at
// quarter turns, cut to the face), never the triangulation's inner edges.
TEST(QuorvexEdges, TheBoundaryOnceInChainsAndAFewLinesAlongTheSurface) {
  struct TCase {
    const char* Name;
    std::function<void(TFace&)> Build;
    std::size_t Lines;     // chains of Kind 0
    std::size_t MaxPoints;  // of one line: 2 for a straight one
    std::function<double(const TqdMeshPoint&)> Error;  // off the surface, relative
  };
  auto Sphere = [](const TqdMeshPoint& P) { return std::fabs(std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z) - 5) / 5; };
  auto Torus = [](const TqdMeshPoint& P) { return std::fabs(std::hypot(std::hypot(P.X, P.Y) - 32, P.Z) - 10) / 42; };
  auto Cylinder = [](const TqdMeshPoint& P) {
    return std::fabs(std::hypot(P.X, P.Y) - 3) / 3 + (P.Z < -1e-12 || P.Z > 10 + 1e-12 ? 1.0 : 0.0);
  };
  const TCase Cases[] = {
      {"a sphere's cap within the equator: the meridians, not the equator, which bounds it",
       [](TFace& F) {
         const TqdSphereData S{{0, 0, 0}, 5, {1, 0, 0}, {0, 0, 1}, 0, 0};
         ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &S), 0);
         F.Loop({Use(Circle(P3(0, 0, 0), P3(0, 0, 1), P3(5, 0, 0)))});
       },
       4, 1000, Sphere},
      {"a whole sphere: the meridians and the equator",
       [](TFace& F) {
         const TqdSphereData S{{0, 0, 0}, 5, {1, 0, 0}, {0, 0, 1}, 0, 0};
         ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &S), 0);
       },
       5, 1000, Sphere},
      {"a whole torus: four circles round the tube, four round the axis",
       [](TFace& F) {
         const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, 32, 10, {1, 0, 0}, 0, 0};
         ASSERT_EQ(qdAddTorusSurface(&F.Ctx, &D), 0);
       },
       8, 1000, Torus},
      {"a cylinder's wall: four straight lines from one circle to the other",
       [](TFace& F) {
         const TqdConeData Cone{{0, 0, 0}, {0, 0, 1}, {3, 0, 0}, 1, 0, 1, 0, 0};
         ASSERT_EQ(qdAddConeSurface(&F.Ctx, &Cone), 0);
         F.Loop({Use(Circle(P3(0, 0, 0), P3(0, 0, 1), P3(3, 0, 0)))});
         F.Loop({Use(Circle(P3(0, 0, 10), P3(0, 0, 1), P3(3, 0, 10)), true)});
       },
       4, 2, Cylinder},
      {"a square of a plane: its sides only",
       [](TFace& F) {
         const TqdPlaneData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
         ASSERT_EQ(qdAddPlaneSurface(&F.Ctx, &D), 0);
         F.Loop({Use(Line(P3(0, 0, 0), P3(4, 0, 0))), Use(Line(P3(4, 0, 0), P3(4, 4, 0))),
                 Use(Line(P3(4, 4, 0), P3(0, 4, 0))), Use(Line(P3(0, 4, 0), P3(0, 0, 0)))});
       },
       0, 0, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFace F;
    C.Build(F);
    ASSERT_EQ(F.End(), 0);
    std::vector<TqdMeshPoint> V;
    std::vector<uint32_t> T;
    ASSERT_TRUE(QuorvexMeshTriangles(&F.Ctx, V, T));
    // The edges of the triangles, and how many triangles use each.
    std::map<std::array<double, 6>, int32_t> Uses;
    auto Key = [](const TqdMeshPoint& A, const TqdMeshPoint& B) {
      std::array<double, 6> K{A.X, A.Y, A.Z, B.X, B.Y, B.Z};
      if (std::make_tuple(B.X, B.Y, B.Z) < std::make_tuple(A.X, A.Y, A.Z)) K = {B.X, B.Y, B.Z, A.X, A.Y, A.Z};
      return K;
    };
    for (std::size_t K = 0; K + 2 < T.size(); K += 3)
      for (int I = 0; I < 3; ++I) ++Uses[Key(V[T[K + std::size_t(I)]], V[T[K + std::size_t((I + 1) % 3)]])];
    std::set<std::array<double, 6>> Boundary, Drawn;
    for (const auto& [K, N] : Uses)
      if (N == 1) Boundary.insert(K);
    std::size_t Breaks = 0, Lines = 0, Points = 0, MostPoints = 0;
    bool BoundaryFirst = true;
    for (std::size_t I = 0; I < F.Segments.size(); ++I) {
      const TqdSegmentOutput& O = F.Segments[I];
      EXPECT_EQ(O.UserData2, &F);
      const bool Joined = I > 0 && F.Segments[I - 1].Kind == O.Kind && F.Segments[I - 1].P2.X == O.P1.X &&
                          F.Segments[I - 1].P2.Y == O.P1.Y && F.Segments[I - 1].P2.Z == O.P1.Z;
      if (O.Kind == 1) {
        EXPECT_TRUE(BoundaryFirst);  // the boundary comes before the lines
        EXPECT_TRUE(Drawn.insert(Key(O.P1, O.P2)).second);
        if (I > 0 && !Joined) ++Breaks;
        continue;
      }
      ASSERT_EQ(O.Kind, 0);
      BoundaryFirst = false;
      EXPECT_EQ(Uses.count(Key(O.P1, O.P2)) != 0 && Uses[Key(O.P1, O.P2)] == 1, false);
      if (!Joined) {
        ++Lines;
        MostPoints = std::max(MostPoints, Points);
        Points = 1;
      }
      ++Points;
      ASSERT_TRUE(C.Error);
      EXPECT_LT(C.Error(O.P1), 1e-9);
      EXPECT_LT(C.Error(O.P2), 1e-9);
    }
    MostPoints = std::max(MostPoints, Points);
    EXPECT_EQ(Drawn, Boundary);
    EXPECT_EQ(Lines, C.Lines);
    EXPECT_LE(MostPoints, C.MaxPoints);
    // Chains, not single segments: far fewer breaks than segments.
    EXPECT_LE(Breaks * 10, Drawn.size());
    // On a curved face, far fewer segments than the triangles have edges.
    if (C.Lines > 0) {
      EXPECT_LT(F.Segments.size() * 4, Uses.size());
    }
  }
}

TEST(QuorvexEdges, SharedEdgesGetTheSamePointsEitherWay) {
  // A cubic Bezier as an exact B-spline, and an ellipse arc, flattened by
  // two faces whose coedges run opposite ways.
  const std::vector<TqdMeshPoint> Ctl{P3(4, 0, 0), P3(4, 3, 0), P3(0, 3, 0), P3(0, 0, 0)};
  const double Knots[] = {0, 1};
  const int32_t Mults[] = {3, 3};
  TqdBSplineData Bs{};
  Bs.Degree = 3;
  Bs.ControlPoints = {4, 24, Ctl.data()};
  Bs.Weights = {0, 8, nullptr};
  Bs.Knots = {2, 8, Knots};
  Bs.Multiplicities = {2, 4, Mults};
  Bs.Part = Part(Ctl.front(), Ctl.back());
  const TqdEllipseData El{{0, 0, 0}, {0, 0, 1}, {4, 0, 0}, 0.5, 0, Part(P3(4, 0, 0), P3(0, 2, 0))};
  auto Flatten = [](const std::function<int32_t(TqdQuorvexContext*)>& Send, const TqdMeshPoint& A,
                    const TqdMeshPoint& B, bool Closing) {
    TFace F;
    const TqdPlaneData D{{0, 0, 0}, {0, 0, Closing ? -1.0 : 1.0}, {1, 0, 0}, 0, 0};
    EXPECT_EQ(qdAddPlaneSurface(&F.Ctx, &D), 0);
    EXPECT_EQ(qdBeginWire(&F.Ctx), 0);
    EXPECT_EQ(Send(&F.Ctx), 0);
    const TqdStraightData Back = Line(B, A);
    EXPECT_EQ(qdAddStraight(&F.Ctx, &Back), 0);
    EXPECT_EQ(qdEndWire(&F.Ctx, nullptr), 0);
    EXPECT_EQ(F.End(), 0);
    std::vector<TqdMeshPoint> V;
    std::vector<uint32_t> T;
    EXPECT_TRUE(QuorvexMeshTriangles(&F.Ctx, V, T));
    std::set<std::array<double, 3>> Points;
    for (const TqdMeshPoint& P : V) Points.insert({P.X, P.Y, P.Z});
    return Points;
  };
  // Forward, then the same edge through a reversed coedge (the loop then
  // runs the other way, so the plane's normal turns too).
  TqdBSplineData BsR = Bs;
  BsR.Part.CoEdgeReversed = 1;
  const auto B1 = Flatten([&](TqdQuorvexContext* C) { return qdAddBSpline(C, &Bs); }, Ctl.front(), Ctl.back(), false);
  const auto B2 = Flatten([&](TqdQuorvexContext* C) { return qdAddBSpline(C, &BsR); }, Ctl.back(), Ctl.front(), true);
  EXPECT_EQ(B1, B2);
  EXPECT_GT(B1.size(), 8u);
  // Every point of the B-spline's flattening on the Bezier curve.
  for (const auto& P : B1) {
    if (P[1] == 0) continue;  // the closing line
    double Best = 1e9;
    for (int K = 0; K <= 20000; ++K) {
      const double T = K / 20000.0, S = 1 - T;
      const double X = S * S * S * 4 + 3 * S * S * T * 4, Y = 3 * S * S * T * 3 + 3 * S * T * T * 3;
      Best = std::min(Best, std::hypot(X - P[0], Y - P[1]));
    }
    EXPECT_LT(Best, 1e-3);
  }
  TqdEllipseData ElR = El;
  ElR.Part.CoEdgeReversed = 1;
  const auto E1 = Flatten([&](TqdQuorvexContext* C) { return qdAddEllipse(C, &El); }, El.Part.StartPoint,
                          El.Part.EndPoint, false);
  const auto E2 = Flatten([&](TqdQuorvexContext* C) { return qdAddEllipse(C, &ElR); }, El.Part.EndPoint,
                          El.Part.StartPoint, true);
  EXPECT_EQ(E1, E2);
  for (const auto& P : E1) EXPECT_NEAR(P[0] * P[0] / 16 + P[1] * P[1] / 4, 1.0, 1e-12) << P[0] << " " << P[1];
}

TEST(QuorvexEdges, ArcsAndLinesMakeAQuarterDisc) {
  TFace F;
  const TqdPlaneData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
  ASSERT_EQ(qdAddPlaneSurface(&F.Ctx, &D), 0);
  ASSERT_EQ(qdBeginWire(&F.Ctx), 0);
  const TqdLineData L1{{0, 0, 0}, {3, 0, 0}};
  const TqdArcData A{{0, 0, 0}, {0, 0, 1}, {3, 0, 0}, Pi / 2};
  const TqdLineData L2{{0, 3, 0}, {0, 0, 0}};
  EXPECT_EQ(qdAddLine(&F.Ctx, &L1), 0);
  EXPECT_EQ(qdAddArc(&F.Ctx, &A), 0);
  EXPECT_EQ(qdAddLine(&F.Ctx, &L2), 0);
  ASSERT_EQ(qdEndWire(&F.Ctx, nullptr), 0);
  ASSERT_EQ(F.End(), 0);
  EXPECT_NEAR(Measure({&F}).Area, Pi * 9 / 4, 0.005 * Pi * 9 / 4);
}

// ---------------------------------------------------------------- refusals and caps

// A plane face whose first wire is open.
void OpenWire(TqdQuorvexContext* C) {
  const TqdPlaneData P{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
  qdAddPlaneSurface(C, &P);
  qdBeginWire(C);
}

TEST(QuorvexRefusal, DataThatDescribesNoFaceIsRefused) {
  const double Nan = std::nan("");
  const std::vector<TqdMeshPoint> Ctl{P3(0, 0, 0), P3(1, 1, 0), P3(2, 0, 0)};
  const double Knots[] = {0, 1};
  const int32_t Mults[] = {2, 2};
  auto Spline = [&](int32_t Degree, const int32_t* M, int32_t Count, int32_t Size) {
    TqdBSplineData B{};
    B.Degree = Degree;
    B.ControlPoints = {Count, Size, Ctl.data()};
    B.Knots = {2, 8, Knots};
    B.Multiplicities = {2, 4, M};
    B.Part = Part(Ctl.front(), Ctl.back());
    return B;
  };
  const int32_t Bad[] = {2, -1};
  // A plane face whose wire gets the B-spline of Spline(...).
  auto SendSpline = [&](int32_t Degree, const int32_t* M, int32_t Count, int32_t Size) {
    return [=](TqdQuorvexContext* C) {
      OpenWire(C);
      const TqdBSplineData B = Spline(Degree, M, Count, Size);
      return qdAddBSpline(C, &B);
    };
  };
  struct TCase {
    const char* Name;
    std::function<int32_t(TqdQuorvexContext*)> Step;
  };
  const TCase Cases[] = {
      {"spline surface",
       [](TqdQuorvexContext* C) {
         const TqdSplineSurfaceData D{};
         return qdAddSplineSurface(C, &D);
       }},
      {"plane without normal",
       [](TqdQuorvexContext* C) {
         const TqdPlaneData D{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0, 0};
         return qdAddPlaneSurface(C, &D);
       }},
      {"plane at NaN",
       [&](TqdQuorvexContext* C) {
         const TqdPlaneData D{{Nan, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
         return qdAddPlaneSurface(C, &D);
       }},
      {"sphere of radius 0",
       [](TqdQuorvexContext* C) {
         const TqdSphereData D{{0, 0, 0}, 0, {1, 0, 0}, {0, 0, 1}, 0, 0};
         return qdAddSphereSurface(C, &D);
       }},
      {"torus of infinite radius",
       [](TqdQuorvexContext* C) {
         const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, INFINITY, 1, {1, 0, 0}, 0, 0};
         return qdAddTorusSurface(C, &D);
       }},
      {"cone of cosine 0",
       [](TqdQuorvexContext* C) {
         const TqdConeData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 1, 0, 0, 0};
         return qdAddConeSurface(C, &D);
       }},
      {"ellipse of ratio 0",
       [](TqdQuorvexContext* C) {
         OpenWire(C);
         const TqdEllipseData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0, Part(P3(1, 0, 0), P3(1, 0, 0))};
         return qdAddEllipse(C, &D);
       }},
      {"B-spline of a negative multiplicity", SendSpline(2, Bad, 3, 24)},
      {"B-spline of degree 26", SendSpline(26, Mults, 3, 24)},
      {"B-spline with a wrong point count", SendSpline(2, Mults, 2, 24)},
      {"B-spline array of another element size", SendSpline(2, Mults, 3, 16)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFace F;
    EXPECT_EQ(C.Step(&F.Ctx), -1);
    // The face cannot be finished; abandoning it is always possible.
    EXPECT_EQ(F.End(), -1);
    EXPECT_TRUE(F.Segments.empty());
  }
  // A placement that collapses space, or is not a number, refuses the
  // surface that follows.
  for (const TqdShapeStart& P : {TqdShapeStart{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 0},
                                 TqdShapeStart{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {Nan, 0, 0}, 1, 0},
                                 TqdShapeStart{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0, 0}}) {
    TFace F(0.001, P);
    const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, 3, 1, {1, 0, 0}, 0, 0};
    EXPECT_EQ(qdAddTorusSurface(&F.Ctx, &D), -1);
  }
  // A plane without loops is unbounded; a loop that has no pieces bounds
  // nothing.
  {
    TFace F;
    const TqdPlaneData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
    ASSERT_EQ(qdAddPlaneSurface(&F.Ctx, &D), 0);
    EXPECT_EQ(F.End(), -1);
  }
  {
    TFace F;
    const TqdSphereData D{{0, 0, 0}, 1, {1, 0, 0}, {0, 0, 1}, 0, 0};
    ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &D), 0);
    ASSERT_EQ(qdBeginWire(&F.Ctx), 0);
    EXPECT_EQ(qdEndWire(&F.Ctx, nullptr), -1);
    EXPECT_EQ(F.End(), -1);
  }
  // Without a context nothing is taken.
  TqdQuorvexContext None{};
  const TqdPlaneData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0, 0};
  EXPECT_EQ(qdAddPlaneSurface(&None, &D), -1);
  EXPECT_EQ(qdBeginWire(&None), -1);
  EXPECT_EQ(qdInitParser(&None, nullptr), -1);
  EXPECT_EQ(qdEndMakeShape(nullptr, nullptr), -1);
}

TEST(QuorvexCaps, NoToleranceOrSizeMakesAFaceCostWithoutBound) {
  // A tolerance far below the cap of steps per turn: the torus gets the
  // capped steps, not billions.
  {
    TFace F(1e-15);
    const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, 3, 1, {1, 0, 0}, 0, 0};
    ASSERT_EQ(qdAddTorusSurface(&F.Ctx, &D), 0);
    ASSERT_EQ(F.End(), 0);
    const TSolid S = Measure({&F});
    EXPECT_LE(S.Triangles, 2u * QuorvexMaxGridPoints + 8u * QuorvexMaxTurnSteps);
    EXPECT_EQ(S.Open, 0u);
  }
  // A cylinder a billion times longer than thick: its grid thins along the
  // cylinder's lines, and it still closes on its circles.
  {
    TFace F;
    const TqdConeData D{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0, 1, 0, 0};
    ASSERT_EQ(qdAddConeSurface(&F.Ctx, &D), 0);
    F.Loop({Use(Circle(P3(0, 0, 0), P3(0, 0, 1), P3(1, 0, 0)))});
    F.Loop({Use(Circle(P3(0, 0, 1e9), P3(0, 0, 1), P3(1, 0, 1e9)), true)});
    ASSERT_EQ(F.End(), 0);
    const TSolid S = Measure({&F});
    EXPECT_LE(S.Triangles, 2u * QuorvexMaxGridPoints + 8u * QuorvexMaxTurnSteps);
    EXPECT_NEAR(S.Area, 2 * Pi * 1e9, 0.005 * 2 * Pi * 1e9);
  }
}

// ---------------------------------------------------------------- contexts

TEST(QuorvexContext, AFinishedMeshIsReportedAgainUntilTheContextGoes) {
  TFace F;
  const TqdSphereData D{{0, 0, 0}, 1, {1, 0, 0}, {0, 0, 1}, 0, 0};
  ASSERT_EQ(qdAddSphereSurface(&F.Ctx, &D), 0);
  ASSERT_EQ(F.End(), 0);
  const std::size_t N = F.Segments.size();
  ASSERT_GT(N, 0u);
  // Again, with new parameters: the same segments, to the new user data.
  int Other = 0;
  F.Params.UserData2 = &Other;
  ASSERT_EQ(qdInitParser(&F.Ctx, &F.Params), 0);
  ASSERT_EQ(F.End(), 0);
  ASSERT_EQ(F.Segments.size(), N);
  EXPECT_EQ(F.Segments[0].UserData2, &Other);
  // Through the group entry as well; a shape dropped midway keeps the mesh.
  std::vector<TqdSegmentOutput> Seen;
  Sink = &Seen;
  const TqdFile3DVectSource Src{};
  int32_t W9 = 0;
  const TqdShapeFinish Fin{0, &W9, 0, 0, 0};
  EXPECT_EQ(qdBeginMakeShape(&F.Ctx, &Identity), 0);
  EXPECT_EQ(qdFailureMakeShape(&F.Ctx), 0);
  EXPECT_EQ(qdFile3DVectFile(&F.Ctx, &Src, &Fin), 0);
  Sink = nullptr;
  EXPECT_EQ(Seen.size(), N);
  // An abandoned shape answers 0 and leaves no new mesh to report.
  const TqdShapeFinish Zero{};
  EXPECT_EQ(qdBeginMakeShape(&F.Ctx, &Identity), 0);
  EXPECT_EQ(qdEndMakeShape(&F.Ctx, &Zero), 0);
  // Freeing ends it all; initialising twice frees the first state (the
  // leak checker would tell).
  TqdQuorvexContext C{};
  EXPECT_EQ(qdInitContext(&C), 0);
  EXPECT_EQ(qdInitContext(&C), 0);
  EXPECT_NE(C.Initialized, 0);
  EXPECT_EQ(qdFreeContext(&C), 0);
  EXPECT_EQ(C.Initialized, 0);
  EXPECT_EQ(C.State, nullptr);
  std::vector<TqdMeshPoint> V;
  std::vector<uint32_t> T;
  EXPECT_FALSE(QuorvexMeshTriangles(&C, V, T));
}

TEST(QuorvexContext, PlacementsInvertAndEntryPointsAreFoundByName) {
  const TqdShapeStart M{{0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {1, 2, 3}, 1.5, 0};
  TqdShapeStart Inv{};
  ASSERT_EQ(qdInvertMatrix(&M, &Inv), 0);
  EXPECT_EQ(Inv.Scale, 1);
  const TqdMeshPoint P{0.3, -4, 7};
  auto Apply = [](const TqdShapeStart& A, const TqdMeshPoint& Q) {
    return TqdMeshPoint{(A.AxisX.X * Q.X + A.AxisY.X * Q.Y + A.AxisZ.X * Q.Z) * A.Scale + A.Offset.X,
                        (A.AxisX.Y * Q.X + A.AxisY.Y * Q.Y + A.AxisZ.Y * Q.Z) * A.Scale + A.Offset.Y,
                        (A.AxisX.Z * Q.X + A.AxisY.Z * Q.Y + A.AxisZ.Z * Q.Z) * A.Scale + A.Offset.Z};
  };
  const TqdMeshPoint Back = Apply(Inv, Apply(M, P));
  EXPECT_NEAR(Back.X, P.X, 1e-12);
  EXPECT_NEAR(Back.Y, P.Y, 1e-12);
  EXPECT_NEAR(Back.Z, P.Z, 1e-12);
  const TqdShapeStart Flat{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1, 0};
  EXPECT_EQ(qdInvertMatrix(&Flat, &Inv), -1);

  const char* Names[] = {"qdInitContext", "qdFreeContext", "qdEndMakeShape", "qdFailureMakeShape",
                         "qdFile3DVectFile", "qdBeginMakeShape", "qdInvertMatrix", "qdEndWire", "qdBeginWire",
                         "qdAddConeSurface", "qdAddPlaneSurface", "qdAddTorusSurface", "qdAddSphereSurface",
                         "qdAddSplineSurface", "qdAddEllipse", "qdAddArc", "qdAddLine", "qdAddStraight",
                         "qdAddBSpline", "qdInitParser"};
  std::set<TqdQuorvexProc> Procs;
  for (const char* N : Names) {
    const TqdQuorvexProc P = QuorvexProcAddress(N);
    EXPECT_NE(P, nullptr) << N;
    Procs.insert(P);
  }
  EXPECT_EQ(Procs.size(), 20u);
  EXPECT_EQ(QuorvexProcAddress("qdNothing"), nullptr);
  EXPECT_EQ(QuorvexProcAddress(nullptr), nullptr);
  EXPECT_EQ(QuorvexProcAddress("qdInitParser"), reinterpret_cast<TqdQuorvexProc>(&qdInitParser));
}

// ---------------------------------------------------------------- the same mesh every time

// The vertices and triangles of a face's mesh, in their order, as counts and
// FNV-1a hashes (coordinates to a millionth).
struct TMeshPrint {
  std::size_t Vertices = 0, Triangles = 0;
  uint64_t VertexHash = 0, TriangleHash = 0;
  bool operator==(const TMeshPrint&) const = default;
};
TMeshPrint PrintOf(const TFace& F) {
  std::vector<TqdMeshPoint> V;
  std::vector<uint32_t> T;
  EXPECT_TRUE(QuorvexMeshTriangles(&F.Ctx, V, T));
  TMeshPrint R{V.size(), T.size() / 3, 1469598103934665603ull, 1469598103934665603ull};
  for (const TqdMeshPoint& P : V)
    for (const double C : {P.X, P.Y, P.Z}) R.VertexHash = (R.VertexHash ^ uint64_t(std::llround(C * 1e6))) * 1099511628211ull;
  for (const uint32_t I : T) R.TriangleHash = (R.TriangleHash ^ I) * 1099511628211ull;
  return R;
}
TMeshPrint MeshTorus() {
  TFace F;
  const TqdTorusData D{{0, 0, 0}, {0, 0, 1}, 32, 10, {1, 0, 0}, 0, 0};
  EXPECT_EQ(qdAddTorusSurface(&F.Ctx, &D), 0);
  EXPECT_EQ(F.End(), 0);
  return PrintOf(F);
}
TMeshPrint MeshSphere() {
  TFace F;
  const TqdSphereData D{{0, 0, 0}, 7, {1, 0, 0}, {0, 0, 1}, 0, 0};
  EXPECT_EQ(qdAddSphereSurface(&F.Ctx, &D), 0);
  EXPECT_EQ(F.End(), 0);
  return PrintOf(F);
}

// The mesher keeps its working lists between faces and sizes its lists
// ahead: neither may change a mesh.  The vertex prints are those of the
// mesher before either was done; the triangle prints were taken again when
// inner grid cells came to be triangulated directly and the triangulation
// to insert its points along a space-filling curve (the same vertices, area
// and volume, closed, no edge used twice the same way, every triangle
// turned outwards).  A face meshes
// the same on a fresh thread and after other faces on the same thread.
TEST(QuorvexMeshes, TheSameVerticesAndTrianglesWhateverWasMeshedBefore) {
  const TMeshPrint Torus{5184, 10368, 0xe0a4bf8d5830879bull, 0xa755b522d0cd1d95ull};
  const TMeshPrint Sphere{2522, 5040, 0xcf28a645a465005full, 0xfadcfe9dcda50f83ull};
  TMeshPrint FreshTorus, FreshSphere;
  std::thread([&] { FreshTorus = MeshTorus(); }).join();
  std::thread([&] { FreshSphere = MeshSphere(); }).join();
  EXPECT_EQ(FreshTorus, Torus);
  EXPECT_EQ(FreshSphere, Sphere);
  // The large face first, then the small one, and back.
  EXPECT_EQ(MeshTorus(), Torus);
  EXPECT_EQ(MeshSphere(), Sphere);
  EXPECT_EQ(MeshTorus(), Torus);
}

}  // namespace
}  // namespace qd
