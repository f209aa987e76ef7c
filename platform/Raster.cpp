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

// An edge's crossing of scan line Line (at its pixel centres) and its
// step from line to line.
template <class TEdgeOf>
TActive StartActive(const TEdgeOf& E, int64_t Line) noexcept {
  TActive A;
  A.D = E.Y1 - E.Y0;
  const int64_t DXe = E.X1 - E.X0;
  const __int128 N = __int128(E.X0) * A.D + __int128(Line * Sub + HalfSub - E.Y0) * DXe;
  A.XQ = FloorDiv128(N, A.D);
  A.XR = static_cast<int64_t>(N - __int128(A.XQ) * A.D);
  A.Q = FloorDiv(DXe * Sub, A.D);
  A.R = DXe * Sub - A.Q * A.D;
  A.YEnd = E.YEnd;
  A.Dir = E.Dir;
  return A;
}

// An active edge of the region scan and the first pixel whose centre is
// at or right of its crossing.
struct TRowActive {
  TActive A;
  int64_t PX;
};

// A crossing's pixel and the place of its edge, for a row put in order
// whole.
struct TRowKey {
  int64_t PX;
  int32_t At;
};

// The buffers of a row put in order whole, kept from row to row.
struct TRowReorder {
  std::vector<TRowKey> Keys, Spare;
  std::vector<size_t> Bounds;
  std::vector<uint32_t> Counts;
  std::vector<TRowActive> Merged;
};

// Runs shorter than this are lengthened by insertion before the merges.
constexpr size_t MinRun = 32;

// Sorts the M keys of W.Keys by pixel, ties in their order, by counting:
// the keys of each pixel column from Lo on (Span columns) counted, the
// counts summed into places, each key put at its place.  One step for
// each key counted, each column summed and each key placed.  The result
// is in W.Spare.
uint64_t CountOut(TRowReorder& W, size_t M, int64_t Lo, size_t Span) {
  W.Counts.assign(Span + 1, 0);
  const TRowKey* const Keys = W.Keys.data();
  uint32_t* const Counts = W.Counts.data();
  for (size_t K = 0; K < M; ++K) ++Counts[size_t(Keys[K].PX - Lo) + 1];
  for (size_t C = 1; C <= Span; ++C) Counts[C] += Counts[C - 1];
  W.Spare.resize(M);
  TRowKey* const Out = W.Spare.data();
  for (size_t K = 0; K < M; ++K) Out[Counts[size_t(Keys[K].PX - Lo)]++] = Keys[K];
  return 2 * uint64_t(M) + Span;
}

// Sorts the M keys of W.Keys by pixel, ties in their order, by merging:
// the runs they fall into (rising, or strictly falling and turned round;
// a run shorter than MinRun lengthened by inserting the keys after it,
// each found its place by bisection) merged pair by pair, each round
// halving their number.  Comparisons: fewer than M to find the runs,
// log2 MinRun for each key inserted, at most M for each round; so M log2 M
// at most, and about M where the keys rise throughout.  Sets Sorted to
// the buffer that holds the result.
uint64_t MergeRuns(TRowReorder& W, size_t M, const TRowKey*& Sorted) {
  uint64_t Compared = 0;
  TRowKey* Src = W.Keys.data();
  W.Bounds.clear();
  for (size_t K = 0; K < M;) {
    size_t E = K + 1;  // the run [K, E)
    if (E < M) {
      const bool Falls = (++Compared, Src[E].PX < Src[K].PX);
      ++E;
      if (Falls) {
        while (E < M && (++Compared, Src[E].PX < Src[E - 1].PX)) ++E;
        std::reverse(Src + K, Src + E);
      } else {
        while (E < M && (++Compared, Src[E - 1].PX <= Src[E].PX)) ++E;
      }
    }
    for (const size_t Full = std::min(M, K + MinRun); E < Full; ++E) {
      const TRowKey Key = Src[E];
      size_t Lo = K, Hi = E;
      while (Lo < Hi) {
        const size_t Mid = Lo + (Hi - Lo) / 2;
        ++Compared;
        if (Key.PX < Src[Mid].PX) Hi = Mid;
        else Lo = Mid + 1;
      }
      std::copy_backward(Src + Lo, Src + E, Src + E + 1);
      Src[Lo] = Key;
    }
    W.Bounds.push_back(K);
    K = E;
  }
  W.Bounds.push_back(M);
  W.Spare.resize(M);
  TRowKey* Dst = W.Spare.data();
  while (W.Bounds.size() > 2) {
    size_t Kept = 0;
    for (size_t R = 0; R + 1 < W.Bounds.size(); R += 2) {
      const size_t Lo = W.Bounds[R], Mid = W.Bounds[R + 1];
      const size_t Hi = R + 2 < W.Bounds.size() ? W.Bounds[R + 2] : Mid;
      const TRowKey *A = Src + Lo, *B = Src + Mid;
      TRowKey* To = Dst + Lo;
      while (A != Src + Mid && B != Src + Hi) {
        const bool TakeB = B->PX < A->PX;
        *To++ = *(TakeB ? B : A);
        B += TakeB;
        A += !TakeB;
      }
      Compared += static_cast<uint64_t>(To - (Dst + Lo));
      To = std::copy(A, static_cast<const TRowKey*>(Src + Mid), To);
      std::copy(B, static_cast<const TRowKey*>(Src + Hi), To);
      W.Bounds[Kept++] = Lo;
    }
    W.Bounds[Kept++] = M;
    W.Bounds.resize(Kept);
    std::swap(Src, Dst);
  }
  Sorted = Src;
  return Compared;
}

// Puts the active edges in the order of their pixels, ties in the order
// they had, where the first From of them are in that order already: the
// rest sorted (counted out by column where their columns are fewer than
// four times their number, else merged), then merged with the first From.
// The steps (comparisons, keys counted and placed, columns summed) are
// those of a sort at most: n log2 n for n edges, and a few n.  Returns
// them.
uint64_t ReorderWhole(std::vector<TRowActive>& Active, size_t From, TRowReorder& W) {
  const size_t N = Active.size(), M = N - From;
  W.Keys.resize(M);
  int64_t Lo = Active[From].PX, Hi = Lo;
  for (size_t K = From; K < N; ++K) {
    const int64_t PX = Active[K].PX;
    W.Keys[K - From] = {PX, static_cast<int32_t>(K)};
    Lo = std::min(Lo, PX);
    Hi = std::max(Hi, PX);
  }
  uint64_t Steps = 0;
  const TRowKey* Src = W.Spare.data();
  if (uint64_t(Hi - Lo) < 4 * uint64_t(M)) {
    Steps += CountOut(W, M, Lo, size_t(Hi - Lo) + 1);
    Src = W.Spare.data();
  } else {
    Steps += MergeRuns(W, M, Src);
  }
  // The last merge, with the edges in order before From, writes the edges
  // themselves.
  W.Merged.resize(N);
  size_t I = 0, J = 0, To = 0;
  while (I < From && J < M) {
    ++Steps;
    W.Merged[To++] = (Src[J].PX < Active[I].PX) ? Active[size_t(Src[J++].At)] : Active[I++];
  }
  for (; I < From; ++I) W.Merged[To++] = Active[I];
  for (; J < M; ++J) W.Merged[To++] = Active[size_t(Src[J].At)];
  Active.swap(W.Merged);
  return Steps;
}

}  // namespace

bool TScanConverter::PushEdge(std::vector<TEdge>& To, int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
  if (Y0 == Y1) return false;
  int32_t Dir = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    Dir = -1;
  }
  // Rows whose centre Y*16 + 8 lies in [Y0, Y1).
  const int64_t YS = CeilDiv(Y0 - HalfSub, Sub);
  const int64_t YE = CeilDiv(Y1 - HalfSub, Sub);
  if (YS >= YE) return false;
  To.push_back({X0, Y0, X1, Y1, Dir, static_cast<int32_t>(YS), static_cast<int32_t>(YE)});
  return true;
}

void TScanConverter::AddEdge(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1) {
  ++RasterWork.Edges;
  if (!PushEdge(Edges, X0, Y0, X1, Y1) && (X0 != X1 || Y0 != Y1)) FlatEdges.push_back({X0, Y0, X1, Y1});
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
  struct TScratch {
    std::vector<int32_t> Order;
    std::vector<TRowActive> Active;
    TRowReorder Whole;
  };
  thread_local TScratch S;
  std::vector<int32_t>& Order = S.Order;
  Order.resize(Edges.size());
  for (size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<int32_t>(I);
  std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) { return Edges[A].YStart < Edges[B].YStart; });

  auto Column = [](const TActive& A) {
    return (A.XR == 0) ? CeilDiv(A.XQ - HalfSub, Sub) : FloorDiv(A.XQ - HalfSub, Sub) + 1;
  };
  std::vector<TRowActive>& Active = S.Active;
  Active.clear();
  size_t Next = 0;
  int64_t Y = std::max<int64_t>(Edges[Order[0]].YStart, Limit.Top);
  const bool Winding = Mode == TPolyFillMode::Winding;

  while (Y < Limit.Bottom) {
    ++RasterWork.ScanLines;
    // Take in the edges that have started by row Y.
    while (Next < Order.size() && Edges[Order[Next]].YStart <= Y) {
      const TEdge& E = Edges[Order[Next++]];
      if (E.YEnd <= Y) continue;
      const TActive A = StartActive(E, Y);
      Active.push_back({A, Column(A)});
    }
    // Drop the finished ones (the rest keep their order).
    Active.erase(std::remove_if(Active.begin(), Active.end(), [&](const TRowActive& A) { return A.A.YEnd <= Y; }),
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
    for (const TRowActive& F : Active) {
      if (F.A.Q != 0 || F.A.R != 0) Vertical = false;
      Until = std::min<int64_t>(Until, F.A.YEnd);
    }
    if (Next < Order.size()) Until = std::min<int64_t>(Until, Edges[Order[Next]].YStart);
    if (Vertical && Until > Y) Rows = Until - Y;

    // The active edges are kept in the order of their crossings: from one
    // row to the next they keep it but where edges cross, so an insertion
    // sort puts them back in a step for each pair that changed places (and
    // the edges just taken in into their places).  A row where more pairs
    // change places than a quarter of its edges (edges crossing each other
    // by the thousand on one row) is put in order whole from the first edge
    // out of order on, at the cost of a sort at most.
    const uint64_t Budget = Active.size() / 4;
    uint64_t Moves = 0, Steps = 0;
    for (size_t I = 1; I < Active.size(); ++I) {
      ++Steps;
      if (Active[I - 1].PX <= Active[I].PX) continue;
      if (Moves > Budget) {
        Steps += ReorderWhole(Active, I, S.Whole);
        Moves += Active.size();
        break;
      }
      const TRowActive F = Active[I];
      size_t J = I;
      for (; J > 0 && (++Steps, Active[J - 1].PX > F.PX); --J) Active[J] = Active[J - 1];
      Moves += static_cast<uint64_t>(I - J);
      Active[J] = F;
    }
    RasterWork.Reorders += Moves;
    RasterWork.ReorderSteps += Steps;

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
      for (const TRowActive& F : Active) {
        const int32_t Before = W;
        W += F.A.Dir;
        if (Before == 0 && W != 0) Start = F.PX;
        else if (Before != 0 && W == 0) Emit(Start, F.PX);
      }
    } else {
      for (size_t I = 0; I + 1 < Active.size(); I += 2) Emit(Active[I].PX, Active[I + 1].PX);
    }
    if (Have)
      Sink(Context, static_cast<int32_t>(Y), static_cast<int32_t>(Y + Rows), static_cast<int32_t>(SpanStart),
           static_cast<int32_t>(SpanEnd));

    // Step the sloped edges one row (vertical runs keep their crossings).
    if (!Vertical) {
      for (TRowActive& F : Active) {
        TActive& A = F.A;
        A.XQ += A.Q;
        A.XR += A.R;
        if (A.XR >= A.D) {
          A.XR -= A.D;
          ++A.XQ;
        }
        F.PX = Column(A);
      }
    }
    Y += Rows;
  }
}

// ---------------------------------------------------------------- dropout control

// One stretch of a scan line inside the outline: the pixels P0 <= p < P1
// whose centres it holds by the area rule, and its exact ends A <= B in
// 1/16 pixel.
struct TInside {
  int64_t P0, P1;
  double A, B;
};

// The inside stretches of the lines Lo <= L < Hi: those of line L are
// Out[Starts[L - Lo]] .. Out[Starts[L - Lo + 1] - 1], left to right.
struct TScanConverter::TLineScan {
  std::vector<TInside> Out;
  std::vector<size_t> Starts;
  int64_t Lo = 0, Hi = 0;
  std::vector<int32_t> Order;
  std::vector<TActive> Active;
  struct TCut {
    double X;    // exact crossing, 1/16 pixel
    int64_t PX;  // first pixel whose centre is at or right of it
    int32_t Dir;
  };
  std::vector<TCut> Cuts;

  const TInside* Begin(int64_t L) const noexcept { return Out.data() + Starts[size_t(L - Lo)]; }
  const TInside* End(int64_t L) const noexcept { return Out.data() + Starts[size_t(L - Lo + 1)]; }
  // What line L has within a pixel of [A, B]: nothing (-1), only stretches
  // without pixels (0), or stretches with pixels (the longest one's length).
  double Near(int64_t L, double A, double B) const noexcept {
    double Found = -1.0;
    if (L < Lo || L >= Hi) return Found;
    // The stretches of a line are apart and in order: the first that ends
    // at or after A - 1 pixel is found by bisection.
    const TInside* I = std::lower_bound(Begin(L), End(L), A - double(Sub),
                                        [](const TInside& S, double V) { return S.B < V; });
    for (; I != End(L) && I->A <= B + double(Sub); ++I) Found = std::max(Found, I->P1 > I->P0 ? I->B - I->A : 0.0);
    return Found;
  }
};

void TScanConverter::ScanLines(const std::vector<TEdge>& From, TPolyFillMode Mode, int64_t Lo, int64_t Hi,
                               TLineScan& S) {
  S.Out.clear();
  S.Lo = Lo;
  S.Hi = std::max(Lo, Hi);
  RasterWork.ScanLines += static_cast<uint64_t>(S.Hi - Lo);
  S.Starts.assign(size_t(S.Hi - Lo + 1), 0);
  S.Active.clear();
  S.Order.resize(From.size());
  for (size_t I = 0; I < S.Order.size(); ++I) S.Order[I] = static_cast<int32_t>(I);
  std::sort(S.Order.begin(), S.Order.end(), [&](int32_t A, int32_t B) { return From[A].YStart < From[B].YStart; });
  const bool Winding = Mode == TPolyFillMode::Winding;
  size_t Next = 0;
  int64_t L = Lo;
  while (L < S.Hi) {
    S.Starts[size_t(L - Lo)] = S.Out.size();
    while (Next < S.Order.size() && From[S.Order[Next]].YStart <= L) {
      const TEdge& E = From[S.Order[Next++]];
      if (E.YEnd <= L) continue;
      S.Active.push_back(StartActive(E, L));
    }
    S.Active.erase(std::remove_if(S.Active.begin(), S.Active.end(), [&](const TActive& A) { return A.YEnd <= L; }),
                   S.Active.end());
    if (S.Active.empty()) {
      int64_t To = Next < S.Order.size() ? std::max<int64_t>(L + 1, From[S.Order[Next]].YStart) : S.Hi;
      To = std::min(To, S.Hi);
      for (int64_t K = L + 1; K < To; ++K) S.Starts[size_t(K - Lo)] = S.Out.size();
      L = To;
      continue;
    }
    S.Cuts.clear();
    for (const TActive& A : S.Active) {
      const int64_t PX = (A.XR == 0) ? CeilDiv(A.XQ - HalfSub, Sub) : FloorDiv(A.XQ - HalfSub, Sub) + 1;
      S.Cuts.push_back({double(A.XQ) + double(A.XR) / double(A.D), PX, A.Dir});
    }
    std::sort(S.Cuts.begin(), S.Cuts.end(), [](const TLineScan::TCut& A, const TLineScan::TCut& B) {
      return A.X < B.X || (A.X == B.X && A.PX < B.PX);
    });
    if (Winding) {
      int32_t W = 0;
      size_t Start = 0;
      for (size_t I = 0; I < S.Cuts.size(); ++I) {
        const int32_t Before = W;
        W += S.Cuts[I].Dir;
        if (Before == 0 && W != 0) Start = I;
        else if (Before != 0 && W == 0)
          S.Out.push_back({S.Cuts[Start].PX, S.Cuts[I].PX, S.Cuts[Start].X, S.Cuts[I].X});
      }
    } else {
      for (size_t I = 0; I + 1 < S.Cuts.size(); I += 2)
        S.Out.push_back({S.Cuts[I].PX, S.Cuts[I + 1].PX, S.Cuts[I].X, S.Cuts[I + 1].X});
    }
    for (TActive& A : S.Active) {
      A.XQ += A.Q;
      A.XR += A.R;
      if (A.XR >= A.D) {
        A.XR -= A.D;
        ++A.XQ;
      }
    }
    ++L;
  }
  S.Starts[size_t(S.Hi - Lo)] = S.Out.size();
}

namespace {

// A pixel that dropout control adds (X along the line, Y the line).
struct TDropPixel {
  int64_t Line, At;
};

// The pixel a dropout stretch of line L adds, or false when the stretch
// holds a pixel centre, is empty, or is the point of a tip: the inside goes
// on to one neighbouring line only, has pixels there, and is more than
// twice as wide there (a shape narrowing to its end, such as the point of a
// "v" or the far side of a round letter).  A stroke that passes the line,
// the end of a thin stroke and a speck that crosses no other line keep
// their pixel.
template <class TScan>
bool DropoutPixel(const TScan& S, int64_t L, const TInside& I, int64_t& Pixel) {
  if (I.P1 > I.P0 || !(I.B > I.A)) return false;
  const double Before = S.Near(L - 1, I.A, I.B), After = S.Near(L + 1, I.A, I.B);
  if ((Before < 0) != (After < 0) && std::max(Before, After) > 2.0 * (I.B - I.A)) return false;
  Pixel = static_cast<int64_t>(std::floor((I.A + I.B) / 2.0 / double(Sub)));
  return true;
}

}  // namespace

void TScanConverter::RunWithDropouts(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const {
  if ((Edges.empty() && FlatEdges.empty()) || Limit.IsEmpty()) return;
  struct TScratch {
    TLineScan Rows, Columns;
    std::vector<TEdge> ColumnEdges;
    std::vector<TDropPixel> ColumnDrops;  // Line = row, At = column
    std::vector<std::pair<int64_t, int64_t>> Spans;
  };
  thread_local TScratch S;

  // Rows: the area rule's stretches and their dropouts.
  int64_t Lo = INT64_MAX, Hi = INT64_MIN;
  for (const TEdge& E : Edges) {
    Lo = std::min<int64_t>(Lo, E.YStart);
    Hi = std::max<int64_t>(Hi, E.YEnd);
  }
  Lo = std::max<int64_t>(Lo, int64_t(Limit.Top) - 1);
  Hi = std::min<int64_t>(Hi, int64_t(Limit.Bottom) + 1);
  ScanLines(Edges, Mode, Lo, std::max(Lo, Hi), S.Rows);

  // Columns: every edge with X and Y exchanged, in the outline's order (the
  // exchange turns every winding number round, which neither rule minds).
  S.ColumnEdges.clear();
  for (const TEdge& E : Edges) {
    if (E.Dir > 0) PushEdge(S.ColumnEdges, E.Y0, E.X0, E.Y1, E.X1);
    else PushEdge(S.ColumnEdges, E.Y1, E.X1, E.Y0, E.X0);
  }
  for (const TFlatEdge& E : FlatEdges) PushEdge(S.ColumnEdges, E.Y0, E.X0, E.Y1, E.X1);
  int64_t CLo = INT64_MAX, CHi = INT64_MIN;
  for (const TEdge& E : S.ColumnEdges) {
    CLo = std::min<int64_t>(CLo, E.YStart);
    CHi = std::max<int64_t>(CHi, E.YEnd);
  }
  CLo = std::max<int64_t>(CLo, int64_t(Limit.Left) - 1);
  CHi = std::min<int64_t>(CHi, int64_t(Limit.Right) + 1);
  ScanLines(S.ColumnEdges, Mode, CLo, std::max(CLo, CHi), S.Columns);
  // Whether a column's stretch has pixels is what the rows cover: a pixel
  // centre on the stretch's end may be in by the columns' order of edges
  // and out by the rows' one, and only the rows' answer is drawn.
  auto Covered = [&](int64_t X, int64_t Y) {
    if (Y < S.Rows.Lo || Y >= S.Rows.Hi) return false;
    // The first stretch whose pixels end after X (pixel ranges are in order).
    const TInside* I = std::upper_bound(S.Rows.Begin(Y), S.Rows.End(Y), X,
                                        [](int64_t V, const TInside& R) { return V < R.P1; });
    return I != S.Rows.End(Y) && I->P0 <= X;
  };
  for (int64_t X = S.Columns.Lo; X < S.Columns.Hi; ++X)
    for (TInside* I = S.Columns.Out.data() + S.Columns.Starts[size_t(X - S.Columns.Lo)];
         I != S.Columns.Out.data() + S.Columns.Starts[size_t(X - S.Columns.Lo + 1)]; ++I) {
      if (I->P1 - I->P0 > 1) continue;  // long enough to hold pixels of the rows too
      bool Any = false;
      const int64_t From = CeilDiv(static_cast<int64_t>(std::ceil(I->A)) - HalfSub, Sub);
      for (int64_t Y = From; !Any && double(Y * Sub + HalfSub) <= I->B; ++Y) Any = Covered(X, Y);
      I->P1 = I->P0 + (Any ? 1 : 0);
    }
  S.ColumnDrops.clear();
  for (int64_t X = std::max<int64_t>(S.Columns.Lo, Limit.Left); X < std::min<int64_t>(S.Columns.Hi, Limit.Right); ++X)
    for (const TInside* I = S.Columns.Begin(X); I != S.Columns.End(X); ++I) {
      int64_t Y = 0;
      if (DropoutPixel(S.Columns, X, *I, Y) && Y >= Limit.Top && Y < Limit.Bottom) S.ColumnDrops.push_back({Y, X});
    }
  std::sort(S.ColumnDrops.begin(), S.ColumnDrops.end(), [](const TDropPixel& A, const TDropPixel& B) {
    return A.Line < B.Line || (A.Line == B.Line && A.At < B.At);
  });

  // Every row with something: its stretches, its own dropouts and those of
  // the columns, merged where they touch.
  int64_t First = std::max<int64_t>(S.Rows.Lo, Limit.Top), Last = std::min<int64_t>(S.Rows.Hi, Limit.Bottom);
  if (!S.ColumnDrops.empty()) {
    if (First >= Last) {
      First = S.ColumnDrops.front().Line;
      Last = S.ColumnDrops.back().Line + 1;
    } else {
      First = std::min(First, S.ColumnDrops.front().Line);
      Last = std::max(Last, S.ColumnDrops.back().Line + 1);
    }
  }
  size_t Drop = 0;
  if (Last > First) RasterWork.ScanLines += static_cast<uint64_t>(Last - First);
  for (int64_t Y = First; Y < Last; ++Y) {
    S.Spans.clear();
    if (Y >= S.Rows.Lo && Y < S.Rows.Hi)
      for (const TInside* I = S.Rows.Begin(Y); I != S.Rows.End(Y); ++I) {
        int64_t X = 0;
        if (I->P1 > I->P0) S.Spans.push_back({I->P0, I->P1});
        else if (DropoutPixel(S.Rows, Y, *I, X)) S.Spans.push_back({X, X + 1});
      }
    while (Drop < S.ColumnDrops.size() && S.ColumnDrops[Drop].Line == Y) {
      S.Spans.push_back({S.ColumnDrops[Drop].At, S.ColumnDrops[Drop].At + 1});
      ++Drop;
    }
    if (S.Spans.empty()) continue;
    std::sort(S.Spans.begin(), S.Spans.end());
    int64_t X0 = S.Spans.front().first, X1 = S.Spans.front().second;
    auto Emit = [&](int64_t A, int64_t B) {
      A = std::max<int64_t>(A, Limit.Left);
      B = std::min<int64_t>(B, Limit.Right);
      if (A < B)
        Sink(Context, static_cast<int32_t>(Y), static_cast<int32_t>(Y + 1), static_cast<int32_t>(A),
             static_cast<int32_t>(B));
    };
    for (size_t K = 1; K < S.Spans.size(); ++K) {
      if (S.Spans[K].first <= X1) {
        X1 = std::max(X1, S.Spans[K].second);
        continue;
      }
      Emit(X0, X1);
      X0 = S.Spans[K].first;
      X1 = S.Spans[K].second;
    }
    Emit(X0, X1);
  }
}

// ---------------------------------------------------------------- coverage

namespace {

// The pixels of one row of a coverage fill: each pixel's covered share (in
// parts of which Whole make a pixel) is added up as the row's lines or
// edges come, then turned into pixels when the row is done (RunByCoverage,
// TAreaCoverage::Run).
class TCoverageRows {
public:
  TCoverageRows(int64_t Left, int64_t Right, int32_t Whole, TSpanSink Sink, void* Context,
                std::vector<int32_t>& Shares)
      : Left(Left), Right(Right), Whole(Whole), Sink(Sink), Context(Context), Shares(Shares), Sum(Whole / 2) {
    Shares.assign(size_t(Right - Left), 0);
  }

  // Starts pixel row R (rows come top-down).
  void StartRow(int64_t R) {
    if (R == Row) return;
    FinishRow();
    Row = R;
  }

  // Adds Share to pixel P of the row (inside the counted columns).
  void AddShare(int64_t P, int32_t Share) {
    First = std::min(First, P);
    Last = std::max(Last, P);
    Shares[size_t(P - Left)] += Share;
  }

  // Adds the fine columns A <= c < B (1/16 pixel, inside the counted
  // columns) of Lines fine lines of the row, a point each.
  void AddStretch(int64_t A, int64_t B, int64_t Lines) {
    const int64_t P0 = FloorDiv(A, Sub), P1 = FloorDiv(B - 1, Sub);
    First = std::min(First, P0);
    Last = std::max(Last, P1);
    if (P0 == P1) {
      At(P0) += int32_t((B - A) * Lines);
      return;
    }
    At(P0) += int32_t(((P0 + 1) * Sub - A) * Lines);
    for (int64_t P = P0 + 1; P < P1; ++P) At(P) += int32_t(Sub * Lines);
    At(P1) += int32_t((B - P1 * Sub) * Lines);
  }

  // Less than a pixel is carried from each pixel to the next; it walks the
  // rows in turn from the left and from the right, so what one row leaves
  // goes on at the near end of the next.  The sum starts at half a pixel,
  // so the pixels set are the area covered rounded to whole pixels.  Each
  // pixel's share becomes 1 where the pixel is set, else 0.
  void FinishRow() {
    if (First > Last) return;
    const bool Forward = (Row & 1) == 0;
    for (int64_t K = 0; K <= Last - First; ++K) {
      int32_t& Share = At(Forward ? First + K : Last - K);
      Sum += Share;
      Share = Sum >= Whole ? 1 : 0;
      if (Share != 0) Sum -= Whole;
    }
    int64_t SpanStart = First;
    for (int64_t P = First; P <= Last + 1; ++P) {
      const bool Set = P <= Last && At(P) != 0;
      if (P <= Last) At(P) = 0;
      if (Set) continue;
      if (P > SpanStart)
        Sink(Context, static_cast<int32_t>(Row), static_cast<int32_t>(Row + 1), static_cast<int32_t>(SpanStart),
             static_cast<int32_t>(P));
      SpanStart = P + 1;
    }
    First = Right;
    Last = Left - 1;
  }

private:
  // The share of pixel P of the row (Left <= P < Right).
  int32_t& At(int64_t P) noexcept { return Shares[size_t(P - Left)]; }

  const int64_t Left, Right;  // the pixel columns counted
  const int32_t Whole;        // the share of a whole pixel
  TSpanSink Sink;
  void* Context;
  std::vector<int32_t>& Shares;            // the share covered of each pixel of the row
  int32_t Sum;                             // carried from pixel to pixel
  int64_t Row = INT64_MIN;                 // the pixel row being counted
  int64_t First = Right, Last = Left - 1;  // the pixels of that row with a share
};

}  // namespace

void TScanConverter::RunByCoverage(TPolyFillMode Mode, const TRect& Limit, TSpanSink Sink, void* Context) const {
  if ((Edges.empty() && FlatEdges.empty()) || Limit.IsEmpty()) return;
  // An active edge and its crossing's fine column.
  struct TFineActive {
    TActive A;
    int64_t PX;
  };
  struct TScratch {
    std::vector<TEdge> Fine;
    std::vector<TFineActive> Active;
    std::vector<int32_t> Shares;
  };
  thread_local TScratch S;

  // The outline on a grid 16 times finer, whose pixel centres are the
  // sample points: a 1/16 pixel unit becomes a fine pixel, and each pixel
  // row has 16 fine lines.  Every edge counts, also those that cross no row
  // centre of the pixels.
  S.Fine.clear();
  int64_t XLo = INT64_MAX, XHi = INT64_MIN, YLo = INT64_MAX, YHi = INT64_MIN;
  auto Add = [&](int64_t AX, int64_t AY, int64_t BX, int64_t BY) {
    PushEdge(S.Fine, AX * Sub, AY * Sub, BX * Sub, BY * Sub);
    XLo = std::min({XLo, AX, BX});
    XHi = std::max({XHi, AX, BX});
    YLo = std::min({YLo, AY, BY});
    YHi = std::max({YHi, AY, BY});
  };
  for (const TEdge& E : Edges) {
    if (E.Dir > 0) Add(E.X0, E.Y0, E.X1, E.Y1);
    else Add(E.X1, E.Y1, E.X0, E.Y0);
  }
  for (const TFlatEdge& E : FlatEdges) Add(E.X0, E.Y0, E.X1, E.Y1);
  if (S.Fine.empty()) return;
  // The pixels the outline can reach, inside the limit.  Outline points
  // are pinned to DeviceCoordLimit, so the fine grid's lines and columns
  // there still fit an int32_t.
  const int64_t Pin = DeviceCoordLimit;
  const int64_t Left = std::clamp<int64_t>(std::max<int64_t>(Limit.Left, FloorDiv(XLo, Sub)), -Pin, Pin);
  const int64_t Right = std::clamp<int64_t>(std::min<int64_t>(Limit.Right, FloorDiv(XHi, Sub) + 1), -Pin, Pin);
  const int64_t Top = std::clamp<int64_t>(std::max<int64_t>(Limit.Top, FloorDiv(YLo, Sub)), -Pin, Pin);
  const int64_t Bottom = std::clamp<int64_t>(std::min<int64_t>(Limit.Bottom, FloorDiv(YHi, Sub) + 1), -Pin, Pin);
  if (Left >= Right || Top >= Bottom) return;
  std::sort(S.Fine.begin(), S.Fine.end(), [](const TEdge& A, const TEdge& B) { return A.YStart < B.YStart; });
  TCoverageRows Rows(Left, Right, int32_t(Sub * Sub), Sink, Context, S.Shares);

  // The fine lines top-down, as Run scans pixel rows, with the active edges
  // kept in the order of their crossings: from one line to the next they
  // keep it but where edges cross, so an insertion sort puts them back in
  // a step each.  Each line's inside stretches add their fine columns to
  // the pixels of the row.
  const int64_t FineLeft = Left * Sub, FineRight = Right * Sub, End = Bottom * Sub;
  const bool Winding = Mode == TPolyFillMode::Winding;
  std::vector<TFineActive>& Active = S.Active;
  Active.clear();
  size_t Next = 0;
  int64_t L = std::max<int64_t>(S.Fine.front().YStart, Top * Sub);
  auto Column = [](const TActive& A) {
    return (A.XR == 0) ? CeilDiv(A.XQ - HalfSub, Sub) : FloorDiv(A.XQ - HalfSub, Sub) + 1;
  };
  while (L < End) {
    while (Next < S.Fine.size() && S.Fine[Next].YStart <= L) {
      const TEdge& E = S.Fine[Next++];
      if (E.YEnd <= L) continue;
      const TActive A = StartActive(E, L);
      Active.push_back({A, Column(A)});
    }
    Active.erase(std::remove_if(Active.begin(), Active.end(), [&](const TFineActive& A) { return A.A.YEnd <= L; }),
                 Active.end());
    if (Active.empty()) {
      if (Next >= S.Fine.size()) break;
      L = std::max<int64_t>(L + 1, S.Fine[Next].YStart);
      continue;
    }
    ++RasterWork.ScanLines;
    // The lines that keep the same stretches: all active edges vertical, no
    // edge starting or ending in between, and in the same pixel row.
    const int64_t Row = FloorDiv(L, Sub);
    int64_t Until = std::min(End, (Row + 1) * Sub);
    bool Vertical = true;
    for (const TFineActive& F : Active) {
      if (F.A.Q != 0 || F.A.R != 0) Vertical = false;
      Until = std::min<int64_t>(Until, F.A.YEnd);
    }
    if (Next < S.Fine.size()) Until = std::min<int64_t>(Until, S.Fine[Next].YStart);
    const int64_t Lines = Vertical && Until > L ? Until - L : 1;

    for (size_t I = 1; I < Active.size(); ++I) {
      if (Active[I - 1].PX <= Active[I].PX) continue;
      const TFineActive F = Active[I];
      size_t J = I;
      for (; J > 0 && Active[J - 1].PX > F.PX; --J) Active[J] = Active[J - 1];
      Active[J] = F;
    }
    Rows.StartRow(Row);
    auto Stretch = [&](int64_t A, int64_t B) {
      A = std::max(A, FineLeft);
      B = std::min(B, FineRight);
      if (A < B) Rows.AddStretch(A, B, Lines);
    };
    if (Winding) {
      int32_t W = 0;
      int64_t Start = 0;
      for (const TFineActive& F : Active) {
        const int32_t Before = W;
        W += F.A.Dir;
        if (Before == 0 && W != 0) Start = F.PX;
        else if (Before != 0 && W == 0) Stretch(Start, F.PX);
      }
    } else {
      for (size_t I = 0; I + 1 < Active.size(); I += 2) Stretch(Active[I].PX, Active[I + 1].PX);
    }

    // Step the sloped edges one line (vertical runs keep their crossings).
    if (!Vertical) {
      for (TFineActive& F : Active) {
        TActive& A = F.A;
        A.XQ += A.Q;
        A.XR += A.R;
        if (A.XR >= A.D) {
          A.XR -= A.D;
          ++A.XQ;
        }
        F.PX = Column(A);
      }
    }
    L += Lines;
  }
  Rows.FinishRow();
}

// ---------------------------------------------------------------- area coverage

namespace {

// The share of a pixel TAreaCoverage counts in: 1/65536.
constexpr int32_t AreaWhole = 1 << 16;

double AreaCoord(double V) noexcept {
  if (std::isnan(V)) return 0.0;
  const double Lim = double(DeviceCoordLimit);
  return std::clamp(V, -Lim, Lim);
}

// The area of [0, 1] lying left of V, integrated over V from -infinity:
// what a piece of edge running at distance V left of a pixel's right side
// covers of it, summed.
double RampArea(double V) noexcept { return V <= 0.0 ? 0.0 : V < 1.0 ? 0.5 * V * V : V - 0.5; }

}  // namespace

void TAreaCoverage::AddPolygonF(const TPointF* Points, int32_t Count, double DX, double DY) {
  if (Points == nullptr || Count < 2) return;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t J = (I + 1 == Count) ? 0 : I + 1;
    ++RasterWork.Edges;
    const double X0 = AreaCoord(Points[I].X + DX), Y0 = AreaCoord(Points[I].Y + DY);
    const double X1 = AreaCoord(Points[J].X + DX), Y1 = AreaCoord(Points[J].Y + DY);
    if (Y0 < Y1) Edges.push_back({X0, Y0, X1, Y1, 1.0});
    else if (Y1 < Y0) Edges.push_back({X1, Y1, X0, Y0, -1.0});
  }
}

void TAreaCoverage::Run(const TRect& Limit, TSpanSink Sink, void* Context) const {
  if (Edges.empty() || Limit.IsEmpty()) return;
  struct TScratch {
    std::vector<int32_t> Order, Active, Shares;
    std::vector<double> Cells;
  };
  thread_local TScratch S;
  double XLo = Edges[0].X0, XHi = XLo, YLo = Edges[0].Y0, YHi = Edges[0].Y1;
  for (const TEdge& E : Edges) {
    XLo = std::min({XLo, E.X0, E.X1});
    XHi = std::max({XHi, E.X0, E.X1});
    YLo = std::min(YLo, E.Y0);
    YHi = std::max(YHi, E.Y1);
  }
  const int64_t Left = std::max<int64_t>(Limit.Left, static_cast<int64_t>(std::floor(XLo)));
  const int64_t Right = std::min<int64_t>(Limit.Right, static_cast<int64_t>(std::floor(XHi)) + 1);
  const int64_t Top = std::max<int64_t>(Limit.Top, static_cast<int64_t>(std::floor(YLo)));
  const int64_t Bottom = std::min<int64_t>(Limit.Bottom, static_cast<int64_t>(std::floor(YHi)) + 1);
  if (Left >= Right || Top >= Bottom) return;
  S.Order.resize(Edges.size());
  for (size_t I = 0; I < Edges.size(); ++I) S.Order[I] = static_cast<int32_t>(I);
  std::sort(S.Order.begin(), S.Order.end(), [&](int32_t A, int32_t B) { return Edges[A].Y0 < Edges[B].Y0; });
  TCoverageRows Rows(Left, Right, AreaWhole, Sink, Context, S.Shares);
  // Each row's cells hold what its edges add to the winding of the area of
  // each pixel and take away again from the next; summed from the left,
  // they give each pixel's covered area, signed by the winding.  The cell
  // past the right end takes what runs beyond it.
  const double L = double(Left), R = double(Right);
  S.Cells.assign(size_t(Right - Left) + 2, 0.0);
  // The cell of column C, Left <= C <= Right + 1.
  auto Cell = [&](int64_t C) -> double& { return S.Cells[size_t(C - Left)]; };
  int64_t CellLo = INT64_MAX, CellHi = INT64_MIN;
  // A piece of edge inside the columns from X = A to X = B over the part
  // of the row Weight (signed) high: pixel c gains Weight times the share
  // of it right of the piece, on average over the piece.  A and B are
  // held to the columns (what rounding puts past a side goes on it, a NaN
  // on the left one), so every cell touched lies in the array.
  auto Piece = [&](double A, double B, double Weight) {
    A = A > L ? std::min(A, R) : L;
    B = B > L ? std::min(B, R) : L;
    if (A > B) std::swap(A, B);
    const int64_t C0 = static_cast<int64_t>(std::floor(A)), C1 = static_cast<int64_t>(std::floor(B));
    CellLo = std::min(CellLo, C0);
    CellHi = std::max(CellHi, C1 + 1);
    if (C0 == C1 || B - A < 1e-9) {
      const double Mid = 0.5 * (A + B), Into = Mid - std::floor(Mid);
      const int64_t C = static_cast<int64_t>(std::floor(Mid));
      Cell(C) += Weight * (1.0 - Into);
      Cell(C + 1) += Weight * Into;
      return;
    }
    const double Scale = Weight / (B - A);
    double Before = 0.0;
    for (int64_t C = C0; C <= C1 + 1; ++C) {
      const double Side = double(C + 1);
      const double Now = Scale * (RampArea(Side - A) - RampArea(Side - B));
      Cell(C) += Now - Before;
      Before = Now;
    }
  };
  // A piece of edge across the row from (XA) to (XB), Weight high: its parts
  // left and right of the columns run along their sides (what lies left of
  // the first column covers all of the row right of it, what lies right of
  // the last covers none of it).
  auto Clipped = [&](double XA, double XB, double Weight) {
    if (std::min(XA, XB) >= L && std::max(XA, XB) <= R) {
      Piece(XA, XB, Weight);
      return;
    }
    double Cuts[4] = {0.0, 1.0, 1.0, 1.0};
    int32_t N = 1;
    for (const double Side : {L, R}) {
      const double T = (Side - XA) / (XB - XA);
      if (T > 0.0 && T < 1.0) Cuts[N++] = T;
    }
    std::sort(Cuts, Cuts + N);
    Cuts[N] = 1.0;
    for (int32_t K = 0; K < N; ++K) {
      const double A = std::clamp(XA + (XB - XA) * Cuts[K], L, R);
      const double B = std::clamp(XA + (XB - XA) * Cuts[K + 1], L, R);
      Piece(A, B, Weight * (Cuts[K + 1] - Cuts[K]));
    }
  };

  size_t Next = 0;
  S.Active.clear();
  int64_t Y = std::max<int64_t>(Top, static_cast<int64_t>(std::floor(Edges[S.Order[0]].Y0)));
  while (Y < Bottom) {
    const double RowTop = double(Y), RowBottom = double(Y + 1);
    while (Next < S.Order.size() && Edges[S.Order[Next]].Y0 < RowBottom) S.Active.push_back(S.Order[Next++]);
    S.Active.erase(std::remove_if(S.Active.begin(), S.Active.end(), [&](int32_t I) { return Edges[I].Y1 <= RowTop; }),
                   S.Active.end());
    if (S.Active.empty()) {
      if (Next >= S.Order.size()) break;
      Y = std::max<int64_t>(Y + 1, static_cast<int64_t>(std::floor(Edges[S.Order[Next]].Y0)));
      continue;
    }
    ++RasterWork.ScanLines;
    CellLo = INT64_MAX;
    CellHi = INT64_MIN;
    for (const int32_t I : S.Active) {
      const TEdge& E = Edges[I];
      const double YA = std::max(E.Y0, RowTop), YB = std::min(E.Y1, RowBottom);
      if (!(YB > YA)) continue;
      // The crossings with the row's top and bottom, by the share of the
      // edge's height above them: an edge of a tiny height (a subnormal
      // one, or a long edge barely slanted) has a slope no double holds,
      // while the share stays in [0, 1].
      const double Height = E.Y1 - E.Y0, Across = E.X1 - E.X0;
      const double XA = YA == E.Y0 ? E.X0 : E.X0 + Across * ((YA - E.Y0) / Height);
      const double XB = YB == E.Y1 ? E.X1 : E.X0 + Across * ((YB - E.Y0) / Height);
      Clipped(XA, XB, (YB - YA) * E.Dir);
    }
    if (CellLo <= CellHi) {
      Rows.StartRow(Y);
      double Winding = 0.0;
      for (int64_t C = CellLo; C <= CellHi; ++C) {
        Winding += Cell(C);
        Cell(C) = 0.0;
        if (C >= Right) continue;
        const double Share = std::min(1.0, std::fabs(Winding));
        const int32_t Parts = static_cast<int32_t>(std::lround(Share * AreaWhole));
        if (Parts > 0) Rows.AddShare(C, Parts);
      }
    }
    ++Y;
  }
  Rows.FinishRow();
}

namespace {

// The whole number of steps Steps rounded up, held to [Least, Most]; a NaN
// takes Least.  Clamped as a double, so the conversion always fits.
int32_t StepCount(double Steps, int32_t Least, int32_t Most) noexcept {
  if (!(Steps > double(Least))) return Least;
  if (!(Steps < double(Most))) return Most;
  return static_cast<int32_t>(std::ceil(Steps));
}

}  // namespace

void AddEllipseOutline(std::vector<TPointF>& Out, double CX, double CY, double RX, double RY) {
  RX = std::fabs(RX);
  RY = std::fabs(RY);
  // A NaN radius takes the fewest points.
  const int32_t N = StepCount(std::isnan(RX + RY) ? RX + RY : std::numbers::pi * std::max(RX, RY), 8, 4096);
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

// The sides of the pen's round end (or join) of radius R: a polygon with
// its corners on the circle, at the angles 2 pi (I + 0.5) / N.
int32_t DiscSides(double R) noexcept { return StepCount(R * 8.0, 12, 512); }

TPointF DiscCorner(double X, double Y, double R, int32_t I, int32_t N) noexcept {
  const double T = 2.0 * std::numbers::pi * (I + 0.5) / N;
  return {X + R * std::cos(T), Y + R * std::sin(T)};
}

void AddDisc(TScanConverter& Conv, double X, double Y, double R, std::vector<TPointF>& Tmp) {
  Tmp.clear();
  const int32_t N = DiscSides(R);
  for (int32_t I = 0; I < N; ++I) Tmp.push_back(DiscCorner(X, Y, R, I, N));
  AddOriented(Conv, Tmp);
}

// How far the tests below keep from the pixel centres they decide about:
// more than snapping the outline to 1/16 pixel moves it (1/32 on each
// axis), so what they find holds for the pixels the scan conversion sets.
constexpr double CentreMargin = 0.25;

// The pixel centres of a limit (a box of Grow more on every side).
TBoxF CentresOf(const TRect& L, double Grow) noexcept {
  return {L.Left + 0.5 - Grow, L.Top + 0.5 - Grow, L.Right - 0.5 + Grow, L.Bottom - 0.5 + Grow};
}

double DistanceToBox(double X, double Y, const TBoxF& B) noexcept {
  const double DX = std::max({B.Left - X, 0.0, X - B.Right});
  const double DY = std::max({B.Top - Y, 0.0, Y - B.Bottom});
  return std::hypot(DX, DY);
}

// Whether the round end around (X, Y) holds every point of the box: the
// box's corners lie within the circle its polygon's sides touch.
bool DiscCovers(double X, double Y, double R, const TBoxF& B) noexcept {
  const double Inner = R * std::cos(std::numbers::pi / DiscSides(R)) - CentreMargin;
  if (!(Inner > 0.0)) return false;
  for (const double CX : {B.Left, B.Right})
    for (const double CY : {B.Top, B.Bottom})
      if (!((CX - X) * (CX - X) + (CY - Y) * (CY - Y) <= Inner * Inner)) return false;
  return true;
}

// The straight piece of the pen from P to Q: the rectangle of half-width R
// along it.  Coordinates of a point across it (S) and along it (T).
struct TPenPiece {
  double PX, PY, UX, UY, Length, R;
  bool Make(TPointF P, TPointF Q, double Radius) noexcept {
    PX = P.X;
    PY = P.Y;
    Length = std::hypot(Q.X - P.X, Q.Y - P.Y);
    if (!(Length > 1e-12) || !std::isfinite(Length)) return false;
    UX = (Q.X - P.X) / Length;
    UY = (Q.Y - P.Y) / Length;
    R = Radius;
    return true;
  }
  double Along(double X, double Y) const noexcept { return (X - PX) * UX + (Y - PY) * UY; }
  double Across(double X, double Y) const noexcept { return (Y - PY) * UX - (X - PX) * UY; }
  // Every corner of the box inside, by the margin.
  bool Covers(const TBoxF& B) const noexcept {
    for (const double CX : {B.Left, B.Right})
      for (const double CY : {B.Top, B.Bottom}) {
        const double T = Along(CX, CY), S = Across(CX, CY);
        if (!(T >= CentreMargin && T <= Length - CentreMargin && std::fabs(S) <= R - CentreMargin)) return false;
      }
    return true;
  }
  // The box wholly on the far side of one of the rectangle's sides.
  bool Misses(const TBoxF& B) const noexcept {
    double TLo = INFINITY, THi = -INFINITY, SLo = INFINITY, SHi = -INFINITY;
    for (const double CX : {B.Left, B.Right})
      for (const double CY : {B.Top, B.Bottom}) {
        const double T = Along(CX, CY), S = Across(CX, CY);
        TLo = std::min(TLo, T);
        THi = std::max(THi, T);
        SLo = std::min(SLo, S);
        SHi = std::max(SHi, S);
      }
    return THi < 0.0 || TLo > Length || SHi < -R || SLo > R;
  }
};

// Adds the round end around (X, Y) as far as it can set pixels whose
// centres lie in the box B: where the box lies off the centre, only the
// sides that face it, closed through the centre (the sector of the polygon
// between two corners beyond the box's directions by a side).  Those
// sides are the polygon's own, the two radii lie outside B, and what the
// sector leaves out lies in directions B does not reach: inside B the
// sector sets the pixels the polygon sets.
void AddDiscFacing(TScanConverter& Conv, double X, double Y, double R, const TBoxF& B, std::vector<TPointF>& Tmp) {
  const int32_t N = DiscSides(R);
  if (!(DistanceToBox(X, Y, B) > 1.0)) {
    AddDisc(Conv, X, Y, R, Tmp);
    return;
  }
  // The directions of the box's corners, as offsets from the first one
  // (less than half a turn apart, the centre lying outside the box).
  constexpr double TwoPi = 2.0 * std::numbers::pi;
  const double Ref = std::atan2(B.Top - Y, B.Left - X);
  double Lo = 0.0, Hi = 0.0;
  for (const double CX : {B.Left, B.Right})
    for (const double CY : {B.Top, B.Bottom}) {
      const double D = std::remainder(std::atan2(CY - Y, CX - X) - Ref, TwoPi);
      Lo = std::min(Lo, D);
      Hi = std::max(Hi, D);
    }
  const double Side = TwoPi / N;
  const double First = std::floor((Ref + Lo) / Side - 0.5) - 1.0, Last = std::ceil((Ref + Hi) / Side - 0.5) + 1.0;
  if (!(Last - First + 2.0 < double(N))) {
    AddDisc(Conv, X, Y, R, Tmp);
    return;
  }
  Tmp.clear();
  Tmp.push_back({X, Y});
  for (int32_t K = static_cast<int32_t>(First); K <= static_cast<int32_t>(Last); ++K)
    Tmp.push_back(DiscCorner(X, Y, R, ((K % N) + N) % N, N));
  AddOriented(Conv, Tmp);
}

}  // namespace

bool WideStrokeCovers(const TPointF* Points, int32_t Count, bool Closed, double Width, const TRect& Limit) {
  if (Points == nullptr || Count < 1 || !(Width > 0.0) || Limit.IsEmpty()) return false;
  const double R = Width / 2.0;
  const TBoxF Centres = CentresOf(Limit, 0.0);
  // A pen narrower than the box's shorter side cannot cover it.
  if (!(Width > std::min(Centres.Right - Centres.Left, Centres.Bottom - Centres.Top))) return false;
  auto At = [&](int32_t I) { return TPointF{Points[I].X + 0.5, Points[I].Y + 0.5}; };
  for (int32_t I = 0; I < Count; ++I) {
    const TPointF P = At(I);
    if (DiscCovers(P.X, P.Y, R, Centres)) return true;
    const bool Last = I + 1 == Count;
    if (Last && !Closed) break;
    TPenPiece Piece;
    if (Piece.Make(P, At(Last ? 0 : I + 1), R) && Piece.Covers(Centres)) return true;
  }
  return false;
}

void AddWideStroke(TScanConverter& Conv, const TPointF* Points, int32_t Count, bool Closed, double Width,
                   const TRect* Limit) {
  if (Points == nullptr || Count < 1 || !(Width > 0.0)) return;
  const double R = Width / 2.0;
  TBoxF Near{};
  if (Limit != nullptr) {
    // A pen that covers the limit from one of its round ends or straight
    // pieces sets every pixel there: the limit's rectangle does the same.
    if (WideStrokeCovers(Points, Count, Closed, Width, *Limit)) {
      const TBoxF B = CentresOf(*Limit, 0.5);
      const TPointF Whole[4] = {{B.Left, B.Top}, {B.Right, B.Top}, {B.Right, B.Bottom}, {B.Left, B.Bottom}};
      Conv.AddPolygonF(Whole, 4);
      return;
    }
    Near = CentresOf(*Limit, CentreMargin);
  }
  // Pieces whose box (grown by the pen) misses the limit cannot paint it,
  // nor round ends farther than their radius from the pixel centres, nor
  // straight pieces with the centres beyond one of their sides.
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
    if (Limit == nullptr) AddDisc(Conv, P.X, P.Y, R, Tmp);
    else if (!Misses(P.X, P.Y, P.X, P.Y) && !(DistanceToBox(P.X, P.Y, Near) > R))
      AddDiscFacing(Conv, P.X, P.Y, R, Near, Tmp);
    const bool Last = I + 1 == Count;
    if (Last && !Closed) break;
    const TPointF Q = At(Last ? 0 : I + 1);
    if (Misses(P.X, P.Y, Q.X, Q.Y)) continue;
    const double DX = Q.X - P.X, DY = Q.Y - P.Y;
    const double L = std::hypot(DX, DY);
    if (!(L > 1e-12)) continue;
    if (Limit != nullptr) {
      TPenPiece Piece;
      if (Piece.Make(P, Q, R) && Piece.Misses(Near)) continue;
    }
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
