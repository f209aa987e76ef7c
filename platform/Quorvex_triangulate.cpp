// The constrained Delaunay triangulation of the mesh stand-in.
//
// Points are inserted one by one into a triangle far larger than the point
// set, in the order of a Hilbert curve over their box (neighbours in turn:
// short searches and few flips; in the callers' order, runs of points along
// a ring side, the flips were four times as many): the triangle (or edge)
// holding the point is split and the new edges are made locally Delaunay by
// flips.  Then every segment is made an edge by
// flipping the edges that cross it (a flip is made only where the four
// points form a convex quadrilateral), and the triangles are classed inside
// or outside by the parity of the segments crossed from the far corners.
//
// Tests are in floating point with tolerances scaled to their operands: a
// point counts as on an edge, and a circle test as undecided, when the
// result is within the rounding error of its terms; undecided circle tests
// never flip, so points on a common circle (the grids of the face mesher)
// cannot make the flips cycle.  The point search walks from the last
// triangle and falls back to a scan; segment recovery has a work budget.
// None of the loops can run without bound.

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/Quorvex_mesh.h"

namespace qd::quorvex {

namespace {

inline int32_t Next(int32_t I) noexcept { return I == 2 ? 0 : I + 1; }
inline int32_t Prev(int32_t I) noexcept { return I == 0 ? 2 : I - 1; }

}  // namespace

double TTriangulation::Orient(int32_t A, int32_t B, int32_t C) const noexcept {
  const TPoint2& a = P[std::size_t(A)];
  const TPoint2& b = P[std::size_t(B)];
  const TPoint2& c = P[std::size_t(C)];
  return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Orient, with results within its rounding error made 0.
double TTriangulation::OrientEps(int32_t A, int32_t B, int32_t C) const noexcept {
  const TPoint2& a = P[std::size_t(A)];
  const TPoint2& b = P[std::size_t(B)];
  const TPoint2& c = P[std::size_t(C)];
  const double L = (b.X - a.X) * (c.Y - a.Y);
  const double R = (b.Y - a.Y) * (c.X - a.X);
  const double D = L - R;
  return std::fabs(D) <= 1e-12 * (std::fabs(L) + std::fabs(R)) ? 0.0 : D;
}

bool TTriangulation::InCircle(const TTri& Tr, int32_t D) const noexcept {
  const TPoint2& a = P[std::size_t(Tr.V[0])];
  const TPoint2& b = P[std::size_t(Tr.V[1])];
  const TPoint2& c = P[std::size_t(Tr.V[2])];
  const TPoint2& d = P[std::size_t(D)];
  const double Adx = a.X - d.X, Ady = a.Y - d.Y;
  const double Bdx = b.X - d.X, Bdy = b.Y - d.Y;
  const double Cdx = c.X - d.X, Cdy = c.Y - d.Y;
  const double A2 = Adx * Adx + Ady * Ady, B2 = Bdx * Bdx + Bdy * Bdy, C2 = Cdx * Cdx + Cdy * Cdy;
  const double X1 = Bdx * Cdy, Y1 = Cdx * Bdy, X2 = Cdx * Ady, Y2 = Adx * Cdy, X3 = Adx * Bdy, Y3 = Bdx * Ady;
  const double Det = A2 * (X1 - Y1) + B2 * (X2 - Y2) + C2 * (X3 - Y3);
  if (!(Det > 0)) return false;  // the bound below is never negative
  const double Perm = A2 * (std::fabs(X1) + std::fabs(Y1)) + B2 * (std::fabs(X2) + std::fabs(Y2)) +
                      C2 * (std::fabs(X3) + std::fabs(Y3));
  return Det > 1e-10 * Perm;
}

int32_t TTriangulation::EdgeIndex(int32_t Tr, int32_t Neighbour) const noexcept {
  const TTri& X = T[std::size_t(Tr)];
  for (int32_t I = 0; I < 3; ++I)
    if (X.N[std::size_t(I)] == Neighbour) return I;
  return -1;
}

// The neighbour Tr that pointed at Old points at New.
void TTriangulation::Link(int32_t Tr, int32_t Old, int32_t New) noexcept {
  if (Tr < 0) return;
  const int32_t I = EdgeIndex(Tr, Old);
  if (I >= 0) T[std::size_t(Tr)].N[std::size_t(I)] = New;
}

int32_t TTriangulation::Locate(const TPoint2& Query0, int32_t& Edge, int32_t& Same) {
  const TPoint2 Q = Query0;  // the point may live in P, which grows below
  Edge = -1;
  Same = -1;
  const std::size_t Q0 = P.size();
  P.push_back(Q);  // the query point as a temporary vertex for the tests
  const auto Query = int32_t(Q0);
  auto Classify = [&](int32_t Tr) -> bool {
    const TTri& X = T[std::size_t(Tr)];
    int32_t OnEdge = -1;
    for (int32_t I = 0; I < 3; ++I) {
      const double O = OrientEps(X.V[std::size_t(Next(I))], X.V[std::size_t(Prev(I))], Query);
      if (O < 0) return false;
      if (O == 0) OnEdge = I;
    }
    const double Near = 1e-11 * Scale;
    for (int32_t I = 0; I < 3; ++I) {
      const TPoint2& V = P[std::size_t(X.V[std::size_t(I)])];
      if (std::fabs(V.X - Q.X) <= Near && std::fabs(V.Y - Q.Y) <= Near) Same = X.V[std::size_t(I)];
    }
    Edge = OnEdge;
    return true;
  };
  int32_t Found = -1;
  int32_t Tr = Last;
  const int64_t MaxSteps = 64 + 4 * int64_t(std::sqrt(double(T.size()))) * 4;
  uint32_t Turn = 0;
  for (int64_t Step = 0; Step < MaxSteps && Tr >= 0; ++Step) {
    const TTri& X = T[std::size_t(Tr)];
    int32_t Move = -1;
    for (int32_t K = 0; K < 3; ++K) {
      const int32_t I = int32_t((uint32_t(K) + Turn) % 3u);
      if (OrientEps(X.V[std::size_t(Next(I))], X.V[std::size_t(Prev(I))], Query) < 0) {
        Move = X.N[std::size_t(I)];
        break;
      }
    }
    ++Turn;
    if (Move < 0) {
      if (Classify(Tr)) Found = Tr;
      break;
    }
    Tr = Move;
  }
  if (Found < 0)
    for (std::size_t I = 0; I < T.size() && Found < 0; ++I)
      if (Classify(int32_t(I))) Found = int32_t(I);
  P.pop_back();
  return Found;
}

void TTriangulation::SplitTriangle(int32_t Tr, int32_t Pt) {
  const TTri Old = T[std::size_t(Tr)];
  const int32_t A = Old.V[0], B = Old.V[1], C = Old.V[2];
  const auto T1 = int32_t(T.size());
  const int32_t T2 = T1 + 1;
  T[std::size_t(Tr)] = TTri{{Pt, B, C}, {Old.N[0], T1, T2}, uint8_t(Old.Constrained & 1u)};
  T.push_back(TTri{{Pt, C, A}, {Old.N[1], T2, Tr}, uint8_t((Old.Constrained >> 1) & 1u)});
  T.push_back(TTri{{Pt, A, B}, {Old.N[2], Tr, T1}, uint8_t((Old.Constrained >> 2) & 1u)});
  Link(Old.N[1], Tr, T1);
  Link(Old.N[2], Tr, T2);
  VT[std::size_t(Pt)] = Tr;
  VT[std::size_t(A)] = T1;
  VT[std::size_t(B)] = Tr;
  VT[std::size_t(C)] = Tr;
  Last = Tr;
  Stack.assign({{Tr, 0}, {T1, 0}, {T2, 0}});
  Legalize(Stack);
}

bool TTriangulation::SplitEdge(int32_t Tr, int32_t E, int32_t Pt) {
  const TTri Old = T[std::size_t(Tr)];
  const int32_t U = Old.N[std::size_t(E)];
  // A neighbour that does not point back (never in a sound triangulation)
  // leaves the point out rather than reading outside the triangle.
  const int32_t J = EdgeIndex(U, Tr);
  if (J < 0) return false;
  const int32_t A = Old.V[std::size_t(E)], B = Old.V[std::size_t(Next(E))], C = Old.V[std::size_t(Prev(E))];
  const int32_t Ntb = Old.N[std::size_t(Next(E))];  // across (C, A)
  const int32_t Ntc = Old.N[std::size_t(Prev(E))];  // across (A, B)
  const TTri OldU = T[std::size_t(U)];
  const int32_t D = OldU.V[std::size_t(J)];
  const int32_t Nuc = OldU.N[std::size_t(Next(J))];  // across (B, D)
  const int32_t Nub = OldU.N[std::size_t(Prev(J))];  // across (D, C)
  const auto Bt = int32_t(T.size());
  const int32_t Dt = Bt + 1;
  T[std::size_t(Tr)] = TTri{{A, B, Pt}, {Dt, Bt, Ntc}, 0};
  T.push_back(TTri{{A, Pt, C}, {U, Ntb, Tr}, 0});
  T[std::size_t(U)] = TTri{{D, C, Pt}, {Bt, Dt, Nub}, 0};
  T.push_back(TTri{{D, Pt, B}, {Tr, Nuc, U}, 0});
  Link(Ntb, Tr, Bt);
  Link(Nuc, U, Dt);
  VT[std::size_t(Pt)] = Tr;
  VT[std::size_t(A)] = Tr;
  VT[std::size_t(B)] = Tr;
  VT[std::size_t(C)] = Bt;
  VT[std::size_t(D)] = U;
  Last = Tr;
  Stack.assign({{Tr, 2}, {Bt, 1}, {U, 2}, {Dt, 1}});
  Legalize(Stack);
  return true;
}

// The edge opposite V[E] of Tr becomes the other diagonal of the
// quadrilateral it forms with its neighbour; both new triangles have
// Tr's V[E] at index 0.
void TTriangulation::Flip(int32_t Tr, int32_t E) {
  const TTri X = T[std::size_t(Tr)];
  const int32_t U = X.N[std::size_t(E)];
  const TTri Y = T[std::size_t(U)];
  const int32_t J = EdgeIndex(U, Tr);
  const int32_t A = X.V[std::size_t(E)], B = X.V[std::size_t(Next(E))], C = X.V[std::size_t(Prev(E))];
  const int32_t D = Y.V[std::size_t(J)];
  const int32_t N1 = X.N[std::size_t(Next(E))], N2 = X.N[std::size_t(Prev(E))];
  const int32_t N3 = Y.N[std::size_t(Next(J))], N4 = Y.N[std::size_t(Prev(J))];
  const auto Bit = [](uint8_t C8, int32_t I) { return uint8_t((C8 >> I) & 1u); };
  const uint8_t C1 = Bit(X.Constrained, Next(E)), C2 = Bit(X.Constrained, Prev(E));
  const uint8_t C3 = Bit(Y.Constrained, Next(J)), C4 = Bit(Y.Constrained, Prev(J));
  T[std::size_t(Tr)] = TTri{{A, B, D}, {N3, U, N2}, uint8_t(C3 | (C2 << 2))};
  T[std::size_t(U)] = TTri{{A, D, C}, {N4, N1, Tr}, uint8_t(C4 | (C1 << 1))};
  Link(N3, U, Tr);
  Link(N1, Tr, U);
  VT[std::size_t(A)] = Tr;
  VT[std::size_t(B)] = Tr;
  VT[std::size_t(D)] = Tr;
  VT[std::size_t(C)] = U;
}

void TTriangulation::Legalize(std::vector<std::array<int32_t, 2>>& Stack) {
  // Every flip adds two edges to the stack and none is re-examined without
  // a flip; the flips of one insertion are bounded by the point's degree.
  int64_t Guard = 64 + 8 * int64_t(T.size());
  while (!Stack.empty() && Guard-- > 0) {
    const auto [Tr, E] = Stack.back();
    Stack.pop_back();
    const TTri& X = T[std::size_t(Tr)];
    const int32_t U = X.N[std::size_t(E)];
    if (U < 0 || ((X.Constrained >> E) & 1u) != 0) continue;
    const int32_t J = EdgeIndex(U, Tr);
    if (J < 0) continue;
    const int32_t D = T[std::size_t(U)].V[std::size_t(J)];
    if (!InCircle(X, D)) continue;
    // The quadrilateral of a point inside the circle is convex; the test
    // keeps rounding from folding a triangle over.
    const int32_t A = X.V[std::size_t(E)], B = X.V[std::size_t(Next(E))], C = X.V[std::size_t(Prev(E))];
    if (OrientEps(A, B, D) <= 0 || OrientEps(A, D, C) <= 0) continue;
    Flip(Tr, E);
    Stack.push_back({Tr, 0});
    Stack.push_back({U, 0});
  }
}

bool TTriangulation::Insert(int32_t I) {
  int32_t Edge = -1, Same = -1;
  const int32_t Tr = Locate(P[std::size_t(I)], Edge, Same);
  if (Tr < 0) return false;
  if (Same >= 0) {
    Rep[std::size_t(I)] = Same;
    return true;
  }
  if (Edge >= 0 && T[std::size_t(Tr)].N[std::size_t(Edge)] >= 0) return SplitEdge(Tr, Edge, I);
  SplitTriangle(Tr, I);
  return true;
}

bool TTriangulation::FindEdge(int32_t A, int32_t B, int32_t& Tr, int32_t& E) const {
  // Round A from its recorded triangle, one way and then, at the hull, the
  // other.
  for (int32_t Dir = 0; Dir < 2; ++Dir) {
    int32_t Cur = VT[std::size_t(A)];
    for (std::size_t Step = 0; Step <= T.size() && Cur >= 0; ++Step) {
      const TTri& X = T[std::size_t(Cur)];
      int32_t K = 0;
      while (K < 3 && X.V[std::size_t(K)] != A) ++K;
      if (K == 3) return false;
      if (X.V[std::size_t(Next(K))] == B) {
        Tr = Cur;
        E = Prev(K);
        return true;
      }
      if (X.V[std::size_t(Prev(K))] == B) {
        Tr = Cur;
        E = Next(K);
        return true;
      }
      Cur = Dir == 0 ? X.N[std::size_t(Next(K))] : X.N[std::size_t(Prev(K))];
      if (Cur == VT[std::size_t(A)]) break;
    }
  }
  return false;
}

void TTriangulation::SetConstrained(int32_t Tr, int32_t E) {
  TTri& X = T[std::size_t(Tr)];
  X.Constrained = uint8_t(X.Constrained | (1u << E));
  const int32_t U = X.N[std::size_t(E)];
  if (U >= 0) {
    const int32_t J = EdgeIndex(U, Tr);
    if (J >= 0) T[std::size_t(U)].Constrained = uint8_t(T[std::size_t(U)].Constrained | (1u << J));
  }
}

// Makes A-B an edge by flipping the edges that cross it.
bool TTriangulation::Recover(int32_t A, int32_t B) {
  int32_t Tr = -1, E = -1;
  if (FindEdge(A, B, Tr, E)) {
    SetConstrained(Tr, E);
    return true;
  }
  // The triangle at A through which the segment leaves.
  std::deque<std::array<int32_t, 2>> Crossing;
  {
    int32_t Cur = VT[std::size_t(A)];
    int32_t Start = -1, K = -1;
    for (std::size_t Step = 0; Step <= T.size() && Cur >= 0; ++Step) {
      const TTri& X = T[std::size_t(Cur)];
      K = 0;
      while (K < 3 && X.V[std::size_t(K)] != A) ++K;
      if (K == 3) return false;
      const int32_t Bv = X.V[std::size_t(Next(K))], Cv = X.V[std::size_t(Prev(K))];
      const double Ob = OrientEps(A, B, Bv), Oc = OrientEps(A, B, Cv);
      // A point of the fan on the segment's line, ahead of A: the segment
      // runs through it.
      auto Ahead = [&](int32_t V) {
        const TPoint2& a = P[std::size_t(A)];
        const TPoint2& b = P[std::size_t(B)];
        const TPoint2& v = P[std::size_t(V)];
        return (b.X - a.X) * (v.X - a.X) + (b.Y - a.Y) * (v.Y - a.Y) > 0;
      };
      if ((Ob == 0 && Ahead(Bv)) || (Oc == 0 && Ahead(Cv))) return false;
      if (Ob < 0 && Oc > 0) {
        Start = Cur;
        break;
      }
      Cur = X.N[std::size_t(Next(K))];
      if (Cur == VT[std::size_t(A)]) break;
    }
    if (Start < 0) return false;
    // Walk along the segment, collecting the crossed edges.  The crossed
    // edge of Cu is opposite V[Ei]; its first end lies right of the segment.
    int32_t Cu = Start;
    int32_t Ei = K;
    bool Reached = false;
    for (std::size_t Step = 0; Step <= T.size() && !Reached; ++Step) {
      const TTri& X = T[std::size_t(Cu)];
      Crossing.push_back({X.V[std::size_t(Next(Ei))], X.V[std::size_t(Prev(Ei))]});
      const int32_t U = X.N[std::size_t(Ei)];
      if (U < 0) return false;
      const int32_t J = EdgeIndex(U, Cu);
      if (J < 0) return false;
      const int32_t D = T[std::size_t(U)].V[std::size_t(J)];
      if (D == B) {
        Reached = true;
        break;
      }
      const double Od = OrientEps(A, B, D);
      if (Od == 0) return false;  // the segment runs through D
      // U's entry edge runs from its left end V[Next(J)] to its right end
      // V[Prev(J)]; the segment leaves between D and the end on D's other
      // side.
      Ei = Od < 0 ? Prev(J) : Next(J);
      Cu = U;
    }
    if (!Reached) return false;
  }
  const int64_t K = int64_t(Crossing.size());
  int64_t Budget = std::min<int64_t>(WorkLeft, 64 + 16 * K * K);
  while (!Crossing.empty()) {
    if (Budget-- <= 0) return false;
    --WorkLeft;
    const auto [X0, X1] = Crossing.front();
    Crossing.pop_front();
    if (!FindEdge(X0, X1, Tr, E)) return false;
    const TTri& X = T[std::size_t(Tr)];
    const int32_t U = X.N[std::size_t(E)];
    if (U < 0) return false;
    const int32_t J = EdgeIndex(U, Tr);
    if (J < 0) return false;
    const int32_t Av = X.V[std::size_t(E)], Bv = X.V[std::size_t(Next(E))], Cv = X.V[std::size_t(Prev(E))];
    const int32_t Dv = T[std::size_t(U)].V[std::size_t(J)];
    if (((X.Constrained >> E) & 1u) != 0) return false;  // crosses another segment
    if (OrientEps(Av, Bv, Dv) <= 0 || OrientEps(Av, Dv, Cv) <= 0) {
      Crossing.push_back({X0, X1});
      continue;
    }
    Flip(Tr, E);
    // The new edge Av-Dv: still crossing unless it touches the segment's
    // ends or lies on one side.
    if (Av != A && Av != B && Dv != A && Dv != B) {
      const double Oa = OrientEps(A, B, Av), Od = OrientEps(A, B, Dv);
      if ((Oa < 0 && Od > 0) || (Oa > 0 && Od < 0)) Crossing.push_back({Av, Dv});
    }
  }
  if (!FindEdge(A, B, Tr, E)) return false;
  SetConstrained(Tr, E);
  return true;
}

bool TTriangulation::Build(const std::vector<TPoint2>& Points, const std::vector<std::array<int32_t, 2>>& Segments) {
  P.assign(Points.begin(), Points.end());
  InputCount = int32_t(Points.size());
  Rep.resize(Points.size());
  for (std::size_t I = 0; I < Points.size(); ++I) Rep[I] = int32_t(I);
  T.clear();
  if (InputCount < 3) return false;
  double MinX = P[0].X, MaxX = P[0].X, MinY = P[0].Y, MaxY = P[0].Y;
  for (const TPoint2& Q : Points) {
    if (!std::isfinite(Q.X) || !std::isfinite(Q.Y)) return false;
    MinX = std::min(MinX, Q.X);
    MaxX = std::max(MaxX, Q.X);
    MinY = std::min(MinY, Q.Y);
    MaxY = std::max(MaxY, Q.Y);
  }
  Scale = std::max(MaxX - MinX, MaxY - MinY);
  if (!(Scale > 0) || !std::isfinite(Scale)) return false;
  const double Cx = 0.5 * (MinX + MaxX), Cy = 0.5 * (MinY + MaxY), R = 16 * Scale;
  const auto S0 = int32_t(P.size());
  P.push_back({Cx - 2 * R, Cy - R});
  P.push_back({Cx + 2 * R, Cy - R});
  P.push_back({Cx, Cy + 2 * R});
  VT.assign(P.size(), 0);
  P.reserve(P.size() + 1);  // room for the query point of Locate
  T.reserve(2 * P.size() + 8);
  T.push_back(TTri{{S0, S0 + 1, S0 + 2}, {-1, -1, -1}, 0});
  Last = 0;
  // Along a Hilbert curve over the points' box, 2^16 cells a side; points
  // of one cell keep their order.
  Order.clear();
  for (int32_t I = 0; I < InputCount; ++I) {
    const double Fx = (P[std::size_t(I)].X - MinX) / Scale, Fy = (P[std::size_t(I)].Y - MinY) / Scale;
    uint32_t X = uint32_t(std::clamp(Fx, 0.0, 1.0) * 65535.0), Y = uint32_t(std::clamp(Fy, 0.0, 1.0) * 65535.0);
    uint64_t D = 0;
    for (uint32_t S = 1u << 15; S > 0; S >>= 1) {
      const uint32_t Rx = (X & S) > 0 ? 1 : 0, Ry = (Y & S) > 0 ? 1 : 0;
      D += uint64_t(S) * S * ((3 * Rx) ^ Ry);
      if (Ry == 0) {
        if (Rx == 1) {
          X = 65535 - X;
          Y = 65535 - Y;
        }
        std::swap(X, Y);
      }
    }
    Order.push_back({D, uint64_t(I)});
  }
  std::sort(Order.begin(), Order.end());
  for (const auto& O : Order)
    if (!Insert(int32_t(O[1]))) return false;
  WorkLeft = 1000 + 64 * int64_t(P.size());
  for (const auto& S : Segments) {
    if (S[0] < 0 || S[1] < 0 || S[0] >= InputCount || S[1] >= InputCount) return false;
    const int32_t A = Rep[std::size_t(S[0])], B = Rep[std::size_t(S[1])];
    if (A == B) continue;
    if (!Recover(A, B)) return false;
  }
  return true;
}

void TTriangulation::InsideTriangles(std::vector<uint32_t>& Out) const {
  Out.clear();
  if (T.empty()) return;
  // Depth: the fewest segments crossed from the far corners (0-1 search).
  Depth.assign(T.size(), -1);
  Queue.clear();
  for (std::size_t I = 0; I < T.size(); ++I)
    for (int32_t V : T[I].V)
      if (V >= InputCount && Depth[I] < 0) {
        Depth[I] = 0;
        Queue.push_back(int32_t(I));
      }
  while (!Queue.empty()) {
    const int32_t Cur = Queue.front();
    Queue.pop_front();
    const TTri& X = T[std::size_t(Cur)];
    for (int32_t I = 0; I < 3; ++I) {
      const int32_t U = X.N[std::size_t(I)];
      if (U < 0) continue;
      const bool Wall = ((X.Constrained >> I) & 1u) != 0;
      const int32_t D = Depth[std::size_t(Cur)] + (Wall ? 1 : 0);
      int32_t& Du = Depth[std::size_t(U)];
      if (Du >= 0 && Du <= D) continue;
      Du = D;
      if (Wall)
        Queue.push_back(U);
      else
        Queue.push_front(U);
    }
  }
  for (std::size_t I = 0; I < T.size(); ++I) {
    const TTri& X = T[I];
    if (Depth[I] < 0 || (Depth[I] & 1) == 0) continue;
    if (X.V[0] >= InputCount || X.V[1] >= InputCount || X.V[2] >= InputCount) continue;
    for (int32_t V : X.V) Out.push_back(uint32_t(V));
  }
}

}  // namespace qd::quorvex
