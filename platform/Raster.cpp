// Scan conversion of outlines by the pixel-centre rule (see Raster.h).
//
// Edges live in 1/16 pixel units.  The crossing of an edge with the row
// centre y + 0.5 is kept as an exact fraction (quotient and remainder over
// the edge's height) and stepped row by row, so integer outlines come out
// exactly, whatever their size.

#include "platform/Raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qd {

namespace {

constexpr int64_t Sub = 16;      // subpixel units per pixel
constexpr int64_t HalfSub = 8;   // a pixel centre's offset

using raster_detail::CeilDiv;
using raster_detail::FloorDiv;

int64_t FloorDiv128(__int128 A, int64_t B) noexcept {
  __int128 Q = A / B;
  if ((A % B) != 0 && A < 0) --Q;
  return static_cast<int64_t>(Q);
}

int64_t ClampCoord(int64_t V) noexcept {
  return std::clamp<int64_t>(V, -int64_t(DeviceCoordLimit), int64_t(DeviceCoordLimit));
}

int64_t ToSub(double V) noexcept {
  if (std::isnan(V)) return 0;
  const double Lim = double(DeviceCoordLimit);
  V = std::clamp(V, -Lim, Lim);
  return static_cast<int64_t>(std::llround(V * double(Sub)));
}

struct TActive {
  int64_t XQ, XR;  // crossing = XQ + XR / D (1/16 pixel), 0 <= XR < D
  int64_t Q, R;    // step per row
  int64_t D;
  int32_t YEnd;
  int32_t Dir;
};

struct TCrossing {
  int64_t PX;  // first pixel whose centre is at or right of the crossing
  int32_t Dir;
};

}  // namespace

void TScanConverter::AddEdge(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
  if (Y0 == Y1) return;
  int32_t Dir = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Dir = -1;
  }
  // Rows whose centre Y*16 + 8 lies in [Y0, Y1).
  const int64_t YS = CeilDiv(Y0 - HalfSub, Sub);
  const int64_t YE = CeilDiv(Y1 - HalfSub, Sub);
  if (YS >= YE) return;
  Edges.push_back({X0, Y0, X1, Y1, Dir, static_cast<int32_t>(YS), static_cast<int32_t>(YE)});
}

void TScanConverter::AddPolygon(const TPoint* Points, int32_t Count, int32_t DX, int32_t DY) {
  if (Points == nullptr || Count < 2) return;
  auto X = [&](int32_t I) { return ClampCoord(int64_t(Points[I].X) + DX) * Sub; };
  auto Y = [&](int32_t I) { return ClampCoord(int64_t(Points[I].Y) + DY) * Sub; };
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t J = (I + 1 == Count) ? 0 : I + 1;
    AddEdge(X(I), Y(I), X(J), Y(J));
  }
}

void TScanConverter::AddPolygonF(const TPointF* Points, int32_t Count, double DX, double DY) {
  if (Points == nullptr || Count < 2) return;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t J = (I + 1 == Count) ? 0 : I + 1;
    AddEdge(ToSub(Points[I].X + DX), ToSub(Points[I].Y + DY), ToSub(Points[J].X + DX), ToSub(Points[J].Y + DY));
  }
}

void TScanConverter::Run(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const {
  if (Edges.empty() || Limit.IsEmpty()) return;
  std::vector<int32_t> Order(Edges.size());
  for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<int32_t>(I);
  std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) { return Edges[A].YStart < Edges[B].YStart; });

  std::vector<TActive> Active;
  std::vector<TCrossing> Cross;
  size_t Next = 0;
  int64_t Y = std::max<int64_t>(Edges[Order[0]].YStart, Limit.Top);
  const bool Winding = Mode == TPolyFillMode::Winding;

  while (Y < Limit.Bottom) {
    // Take in the edges that have started by row Y.
    while (Next < Order.size() && Edges[Order[Next]].YStart <= Y) {
      const TEdge& E = Edges[Order[Next++]];
      if (E.YEnd <= Y) continue;
      TActive A;
      A.D = E.Y1 - E.Y0;
      const int64_t DXe = E.X1 - E.X0;
      const __int128 N = __int128(E.X0) * A.D + __int128(Y * Sub + HalfSub - E.Y0) * DXe;
      A.XQ = FloorDiv128(N, A.D);
      A.XR = static_cast<int64_t>(N - __int128(A.XQ) * A.D);
      A.Q = FloorDiv(DXe * Sub, A.D);
      A.R = DXe * Sub - A.Q * A.D;
      A.YEnd = E.YEnd;
      A.Dir = E.Dir;
      Active.push_back(A);
    }
    // Drop the finished ones.
    Active.erase(std::remove_if(Active.begin(), Active.end(), [&](const TActive& A) { return A.YEnd <= Y; }),
                 Active.end());
    if (Active.empty()) {
      if (Next >= Order.size()) break;
      Y = std::max<int64_t>(Y + 1, Edges[Order[Next]].YStart);
      continue;
    }
    // How many rows keep the same spans: all active edges vertical and no
    // edge starting or ending in between.
    int64_t Rows = 1;
    bool Vertical = true;
    int64_t Until = Limit.Bottom;
    for (const TActive& A : Active) {
      if (A.Q != 0 || A.R != 0) Vertical = false;
      Until = std::min<int64_t>(Until, A.YEnd);
    }
    if (Next < Order.size()) Until = std::min<int64_t>(Until, Edges[Order[Next]].YStart);
    if (Vertical && Until > Y) Rows = Until - Y;

    Cross.clear();
    for (const TActive& A : Active) {
      const int64_t PX = (A.XR == 0) ? CeilDiv(A.XQ - HalfSub, Sub) : FloorDiv(A.XQ - HalfSub, Sub) + 1;
      Cross.push_back({PX, A.Dir});
    }
    if (Cross.size() <= 16) {
      for (size_t I = 1; I < Cross.size(); ++I) {
        TCrossing C = Cross[I];
        size_t J = I;
        while (J > 0 && Cross[J - 1].PX > C.PX) {
          Cross[J] = Cross[J - 1];
          --J;
        }
        Cross[J] = C;
      }
    } else {
      std::sort(Cross.begin(), Cross.end(), [](const TCrossing& A, const TCrossing& B) { return A.PX < B.PX; });
    }

    // Spans, merged where they touch, cut to the limit.
    int64_t SpanStart = 0, SpanEnd = 0;
    bool Have = false;
    auto Emit = [&](int64_t X0, int64_t X1) {
      X0 = std::max<int64_t>(X0, Limit.Left);
      X1 = std::min<int64_t>(X1, Limit.Right);
      if (X0 >= X1) return;
      if (Have && X0 <= SpanEnd) {
        SpanEnd = std::max(SpanEnd, X1);
        return;
      }
      if (Have)
        Sink(Context, static_cast<int32_t>(Y), static_cast<int32_t>(Y + Rows), static_cast<int32_t>(SpanStart),
             static_cast<int32_t>(SpanEnd));
      SpanStart = X0;
      SpanEnd = X1;
      Have = true;
    };
    if (Winding) {
      int32_t W = 0;
      int64_t Start = 0;
      for (const TCrossing& C : Cross) {
        const int32_t Before = W;
        W += C.Dir;
        if (Before == 0 && W != 0) Start = C.PX;
        else if (Before != 0 && W == 0) Emit(Start, C.PX);
      }
    } else {
      for (size_t I = 0; I + 1 < Cross.size(); I += 2) Emit(Cross[I].PX, Cross[I + 1].PX);
    }
    if (Have)
      Sink(Context, static_cast<int32_t>(Y), static_cast<int32_t>(Y + Rows), static_cast<int32_t>(SpanStart),
           static_cast<int32_t>(SpanEnd));

    // Step the sloped edges one row (vertical runs keep their crossings).
    if (!Vertical) {
      for (TActive& A : Active) {
        A.XQ += A.Q;
        A.XR += A.R;
        if (A.XR >= A.D) {
          A.XR -= A.D;
          ++A.XQ;
        }
      }
    }
    Y += Rows;
  }
}

void AddEllipseOutline(std::vector<TPointF>& Out, double CX, double CY, double RX, double RY) {
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  const double R = std::max(RX, RY);
  int32_t N = static_cast<int32_t>(std::ceil(2.0 * std::numbers::pi * std::min(R, 1.0e6) / 2.0));
  N = std::clamp(N, 8, 4096);
  for (int32_t I = 0; I < N; ++I) {
    const double T = 2.0 * std::numbers::pi * I / N;
    Out.push_back({CX + RX * std::cos(T), CY - RY * std::sin(T)});
  }
}

namespace {

// Adds a polygon to the converter oriented so that its signed area is
// positive (so that overlapping pieces add up under the winding rule).
void AddOriented(TScanConverter& Conv, std::vector<TPointF>& P) {
  double A = 0.0;
  for (size_t I = 0; I < P.size(); ++I) {
    const TPointF& U = P[I];
    const TPointF& V = P[(I + 1) % P.size()];
    A += U.X * V.Y - V.X * U.Y;
  }
  if (A < 0.0) std::reverse(P.begin(), P.end());
  Conv.AddPolygonF(P.data(), static_cast<int32_t>(P.size()));
}

void AddDisc(TScanConverter& Conv, double X, double Y, double R, std::vector<TPointF>& Tmp) {
  Tmp.clear();
  int32_t N = static_cast<int32_t>(std::ceil(R * 8.0));
  N = std::clamp(N, 12, 512);
  for (int32_t I = 0; I < N; ++I) {
    const double T = 2.0 * std::numbers::pi * (I + 0.5) / N;
    Tmp.push_back({X + R * std::cos(T), Y + R * std::sin(T)});
  }
  AddOriented(Conv, Tmp);
}

}  // namespace

void AddWideStroke(TScanConverter& Conv, const TPointF* Points, int32_t Count, bool Closed, double Width,
                   const TRect* Limit) {
  if (Points == nullptr || Count < 1 || !(Width > 0.0)) return;
  const double R = Width / 2.0;
  // Pieces whose box (grown by the pen) misses the limit cannot paint it.
  auto Misses = [&](double X0, double Y0, double X1, double Y1) {
    if (Limit == nullptr) return false;
    return std::max(X0, X1) + R < Limit->Left - 1.0 || std::min(X0, X1) - R > Limit->Right + 1.0 ||
           std::max(Y0, Y1) + R < Limit->Top - 1.0 || std::min(Y0, Y1) - R > Limit->Bottom + 1.0;
  };
  std::vector<TPointF> Tmp;
  // The path runs through pixel centres.
  auto At = [&](int32_t I) { return TPointF{Points[I].X + 0.5, Points[I].Y + 0.5}; };
  for (int32_t I = 0; I < Count; ++I) {
    const TPointF P = At(I);
    if (!Misses(P.X, P.Y, P.X, P.Y)) AddDisc(Conv, P.X, P.Y, R, Tmp);
    const bool Last = I + 1 == Count;
    if (Last && !Closed) break;
    const TPointF Q = At(Last ? 0 : I + 1);
    if (Misses(P.X, P.Y, Q.X, Q.Y)) continue;
    const double DX = Q.X - P.X, DY = Q.Y - P.Y;
    const double L = std::hypot(DX, DY);
    if (!(L > 1e-12)) continue;
    const double NX = -DY / L * R, NY = DX / L * R;
    Tmp.assign({{P.X + NX, P.Y + NY}, {Q.X + NX, Q.Y + NY}, {Q.X - NX, Q.Y - NY}, {P.X - NX, P.Y - NY}});
    AddOriented(Conv, Tmp);
  }
}

std::vector<TArcPiece> VisibleArcPieces(double CX, double CY, double RX, double RY, double T0, double Sweep,
                                        const TBoxF& Box) {
  constexpr double TwoPi = 2.0 * std::numbers::pi;
  std::vector<TArcPiece> Out;
  if (!(std::fabs(Sweep) > 0.0) || !std::isfinite(Sweep) || !std::isfinite(T0)) return Out;
  Sweep = std::clamp(Sweep, -TwoPi, TwoPi);
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  auto Inside = [&](double T) {
    const double X = CX + RX * std::cos(T), Y = CY - RY * std::sin(T);
    return X >= Box.Left && X <= Box.Right && Y >= Box.Top && Y <= Box.Bottom;
  };
  // Where the ellipse crosses the box's four lines, as offsets along the
  // arc (0 .. |Sweep|).
  std::vector<double> Cuts{0.0, std::fabs(Sweep)};
  const double Dir = Sweep < 0 ? -1.0 : 1.0;
  auto AddCut = [&](double T) {
    double U = std::fmod((T - T0) * Dir, TwoPi);
    if (U < 0) U += TwoPi;
    if (U > 0.0 && U < std::fabs(Sweep)) Cuts.push_back(U);
  };
  for (const double X : {Box.Left, Box.Right}) {
    if (RX <= 0.0) break;
    const double C = (X - CX) / RX;
    if (C < -1.0 || C > 1.0) continue;
    const double A = std::acos(C);
    AddCut(A);
    AddCut(-A);
  }
  for (const double Y : {Box.Top, Box.Bottom}) {
    if (RY <= 0.0) break;
    const double S = (CY - Y) / RY;
    if (S < -1.0 || S > 1.0) continue;
    const double A = std::asin(S);
    AddCut(A);
    AddCut(std::numbers::pi - A);
  }
  std::sort(Cuts.begin(), Cuts.end());
  for (size_t I = 0; I + 1 < Cuts.size(); ++I) {
    const double U0 = Cuts[I], U1 = Cuts[I + 1];
    if (!(U1 > U0) || !Inside(T0 + Dir * (U0 + U1) / 2.0)) continue;
    if (!Out.empty()) {
      TArcPiece& Prev = Out.back();
      if (std::fabs((Prev.Start + Prev.Sweep) - (T0 + Dir * U0)) < 1e-12) {
        Prev.Sweep += Dir * (U1 - U0);
        continue;
      }
    }
    Out.push_back({T0 + Dir * U0, Dir * (U1 - U0)});
  }
  return Out;
}

}  // namespace qd
