// Arc routines.

#include "document/DXFConv_arcs.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_polyline.h"
#include "foundation/qdFunction.h"
#include "document/CADImage_drawstate.h"

namespace qd {

namespace {

TFPoint Add(const TFPoint& A, const TFPoint& B) { return TFPoint{A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
TFPoint Sub(const TFPoint& A, const TFPoint& B) { return TFPoint{A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
TFPoint Mul(const TFPoint& A, double K) { return TFPoint{A.X * K, A.Y * K, A.Z * K}; }

// N + 1 points C + R (cos t U + sin t V), t accumulated by Sweep / N.
void SampleArc(const TFPoint& C, double R, const TFPoint& U, const TFPoint& V, double Sweep, int32_t N,
               std::vector<TFPoint>& Points) {
  // A negative N gives no points, and N 0 gives only the start point C + R U; otherwise t runs 0,
  // Sweep/N and so on, so Sweep π with N 2 gives t = 0, π/2, π.
  if (N < 0) return;
  const double Step = N > 0 ? Sweep / N : 0.0;
  double T = 0.0;
  for (int32_t K = 0; K <= N; ++K) {
    Points.push_back(Add(C, Mul(Add(Mul(U, std::cos(T)), Mul(V, std::sin(T))), R)));
    T += Step;
  }
}

bool AddVertices(TqdDXFEntity* Polyline, const std::vector<TFPoint>& Points) {
  // A null polyline adds nothing and gives false; otherwise each point becomes a vertex handed to
  // the polyline by AddEntity, in the order of Points.
  if (Polyline == nullptr) return false;
  for (const TFPoint& P : Points) {
    auto V = std::make_unique<TqdDXFVertex>();
    V->SetPoint(P);
    Polyline->AddEntity(std::move(V));
  }
  return true;
}

}  // namespace

bool ArcPointsBy3Points(const TFPoint& P1, const TFPoint& P2, const TFPoint& P3, int32_t N, bool FullCircle,
                        std::vector<TFPoint>& Points) {
  // A runs along the chord P1P2 and Nm is the normal of the plane of the three points; B1 and B3
  // lie in that plane across the chords P1P2 and P1P3, so from the midpoints M1 and M3 they trace
  // the chord bisectors.
  const TFPoint A = NormalizeFPoint(Sub(P2, P1));
  const TFPoint D3 = Sub(P3, P1);
  const TFPoint Nm = NormalizeFPoint(CrossFPoint(A, D3));
  const TFPoint B1 = NormalizeFPoint(CrossFPoint(A, Nm));
  const TFPoint B3 = NormalizeFPoint(CrossFPoint(D3, Nm));
  const TFPoint M1 = Mul(Add(P1, P2), 0.5);
  const TFPoint M3 = Mul(Add(P1, P3), 0.5);
  // The centre lies on both chord bisectors: M1 + L B1 = M3 + K B3, solved
  // in the first pair of coordinates that determines it.
  double L = 0.0;
  // When D is tiny in one coordinate plane, the next plane is tried. Example: P1 (0,0,0), P2
  // (2,0,0) and P3 (0,2,0) give B1 (0,-1,0), B3 (1,0,0), D -1 and L -1, so C is (1,1,0) and R is
  // √2.
  double D = B1.Y * B3.X - B1.X * B3.Y;
  if (std::fabs(D) >= 1e-15) {
    L = ((M3.Y - M1.Y) * B3.X - (M3.X - M1.X) * B3.Y) / D;
  } else if (D = B3.X * B1.Z - B1.X * B3.Z; std::fabs(D) >= 1e-15) {
    L = ((M3.Z - M1.Z) * B3.X - (M3.X - M1.X) * B3.Z) / D;
  } else if (D = B3.Y * B1.Z - B1.Y * B3.Z; std::fabs(D) >= 1e-15) {
    L = ((M3.Z - M1.Z) * B3.Y - (M3.Y - M1.Y) * B3.Z) / D;
  } else {
    return false;
  }
  const TFPoint C = Add(M1, Mul(B1, L));
  const double R = VectorLength(Sub(P1, C));
  if (!std::isfinite(R)) return false;
  TFPoint U, V;
  double Sweep;
  // A full circle starts in the direction B1 from the centre, not at P1, and turns towards A
  // through 2π.
  if (FullCircle) {
    Sweep = 2.0 * std::numbers::pi;
    U = B1;
    V = A;
  } else {
    // A partial arc starts at P1 and turns about Nm; its sweep is ArcCosOf of the cosine between
    // the directions from C to P1 and from C to P3.
    U = NormalizeFPoint(Sub(P1, C));
    V = NormalizeFPoint(CrossFPoint(Nm, U));
    Sweep = ArcCosOf(DotFPoint(U, NormalizeFPoint(Sub(P3, C))));
  }
  SampleArc(C, R, U, V, Sweep, N, Points);
  return true;
}

bool ArcPoints(const TFPoint& Center, const TFPoint& Axis, double Radius, double Sweep, const TFPoint& StartDir,
               int32_t N, std::vector<TFPoint>& Points) {
  // StartDir is used as given, so the points lie at distance Radius only when it is a unit vector
  // perpendicular to Axis.
  const TFPoint V = NormalizeFPoint(CrossFPoint(Axis, StartDir));
  SampleArc(Center, Radius, StartDir, V, Sweep, N, Points);
  return true;
}

bool AddArcVerticesBy3Points(TqdDXFEntity* Polyline, const TFPoint& P1, const TFPoint& P2, const TFPoint& P3,
                             int32_t N, bool FullCircle) {
  // Any exception becomes false; all points are computed before any vertex is added, so a failing
  // geometry adds no vertex.
  try {
    std::vector<TFPoint> Points;
    if (!ArcPointsBy3Points(P1, P2, P3, N, FullCircle, Points)) return false;
    return AddVertices(Polyline, Points);
  } catch (...) {
    return false;
  }
}

bool AddArcVertices(TqdDXFEntity* Polyline, const TFPoint& Center, const TFPoint& Axis, double Radius, double Sweep,
                    const TFPoint& StartDir, int32_t N) {
  try {
    std::vector<TFPoint> Points;
    ArcPoints(Center, Axis, Radius, Sweep, StartDir, N, Points);
    return AddVertices(Polyline, Points);
  } catch (...) {
    return false;
  }
}

// Centre, radius and both angles are taken over from BulgeToArc's result for the chord from P1 to
// P2.
void SetArcByBulge(TqdDXFArc* Arc, const TFPoint& P1, const TFPoint& P2, double Bulge) {
  if (Arc == nullptr) return;
  TqdBulgeArc B{};
  BulgeToArc(P1, P2, true, Bulge, B);
  Arc->SetPoint(B.Center);
  Arc->SetRadius(B.Radius);
  Arc->SetStartAngle(B.StartAngle);
  Arc->SetEndAngle(B.EndAngle);
}

TqdDXFVertex* AddVertexToList(std::vector<TqdDXFVertex*>& List, const TFPoint& P, double Bulge) {
  // The vertex is released from its unique_ptr and List keeps only a raw pointer, so the caller
  // takes over freeing it; Bulge 0 leaves the vertex's own bulge.
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetPoint(P);
  if (Bulge != 0.0) V->SetBulge(Bulge);
  List.push_back(V.get());
  return V.release();
}

TqdDXFVertex* AddPolylineVertex(TqdDXFPolyline* Polyline, const TFPoint& P, double Bulge) {
  if (Polyline == nullptr) return nullptr;
  return Polyline->AddVertex(P, Bulge);
}

void GetArcDrawParams(const TqdDXFEntity* Entity, const TqdDrawState& State, TqdArcDrawParams& Params) {
  Params = TqdArcDrawParams{};
  Params.Valid = false;
  const auto* Circle = dynamic_cast<const TqdDXFCircle*>(Entity);
  if (Circle == nullptr) return;
  TqdDrawState S = State;
  const TFPoint Ext = Circle->GetExtrusion();
  if (Ext.X != 0.0 || Ext.Y != 0.0 || Ext.Z != 1.0) return;
  const TFMatrix& M = S.DrawMatrix;
  TFRect Box = GetEmptyBox();
  const TFPoint C = Circle->GetPoint();
  // Adds C + (DX,DY) and C - (DX,DY) to the box after taking them to device coordinates.
  auto Extend = [&](double DX, double DY) {
    for (double Sign : {1.0, -1.0}) {
      TFPoint P{C.X + Sign * DX, C.Y + Sign * DY, C.Z};
      PointOCSToWCS(P, Ext);
      ExpandBox(Box, TransformFPoint(P, M));
    }
  };
  if (const auto* Ellipse = dynamic_cast<const TqdDXFEllipse*>(Circle)) {
    const TFPoint V = Ellipse->GetRadPt();
    const double R = Ellipse->GetRatio();
    // Only ellipses whose major axis lies along X or Y: with V (4,0) and ratio 0.5 the box gets
    // (±4,0) and (0,±2) around the centre.
    if (V.X != 0.0 && V.Y != 0.0) return;
    Extend(V.X, V.Y);
    Extend(R * V.Y, R * V.X);
  } else {
    const double R = Circle->GetRadius();
    Extend(R, 0.0);
    Extend(0.0, R);
  }
  const TFPointList& Points = Circle->GetPoints();
  if (Points.GetCount() == 0) return;  // not built yet: nothing to take the ends from
  Params.Box = Box;
  Params.EndPoint = TransformFPoint(Points.GetPoint(Points.GetCount() - 1), M);
  Params.StartPoint = TransformFPoint(Points.GetPoint(0), M);
  // The axes are computed on the copy S, so State is left unchanged; a zero X scale leaves Params
  // invalid, and a negative one swaps start and end.
  CalcArcAxes(S);
  if (S.XScale == 0.0f) return;
  if (S.XScale < 0.0f) std::swap(Params.StartPoint, Params.EndPoint);
  Params.Center = TransformFPoint(C, M);
  Params.HalfWidth = std::fabs(Box.Right() - Box.Left()) / 2.0;
  Params.HalfHeight = std::fabs(Box.Bottom() - Box.Top()) / 2.0;
  // atan2 gives (-π, π]; a negative angle gains π, and a point below the centre gains π more, so
  // the result lies in [0, 2π): the offset (0,-1) gives 3π/2.
  auto AngleOf = [&](const TFPoint& P) {
    double A = std::atan2(P.Y - Params.Center.Y, P.X - Params.Center.X);
    if (A < 0.0) A += std::numbers::pi;
    if (P.Y < Params.Center.Y) A += std::numbers::pi;
    return A;
  };
  Params.StartAngle = AngleOf(Params.StartPoint);
  Params.EndAngle = AngleOf(Params.EndPoint);
  Params.Valid = true;
}

}  // namespace qd
