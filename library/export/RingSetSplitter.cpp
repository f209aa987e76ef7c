#include "export/RingSetSplitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>

namespace qd {

namespace {

// Parts whose points lie within this many units each way are filled unit
// by unit: the halves of a cut overlap by two units, so a cut there
// thins little, and a unit is far below any reader's pixel.
constexpr int32_t UnitFillSide = 16;

// Cut positions weighed per axis.
constexpr std::size_t MaxCandidates = 6;

// Positions looked at for the widest gap between the rings.
constexpr int32_t GapSteps = 64;

int32_t Along(const TPoint& P, bool AlongX) noexcept { return AlongX ? P.X : P.Y; }

// The edge A-B runs along one side of Box.
bool OnEdge(const TPoint& A, const TPoint& B, const TRect& Box) noexcept {
  return (A.X == B.X && (A.X == Box.Left || A.X == Box.Right)) || (A.Y == B.Y && (A.Y == Box.Top || A.Y == Box.Bottom));
}

bool Before(const TPoint& A, const TPoint& B) noexcept { return A.X != B.X ? A.X < B.X : A.Y < B.Y; }

// A ring of N points read from its least rotation, forwards or backwards,
// whichever comes first (points in order of X, then Y): two rings that are
// the same closed path of points, started anywhere and run either way,
// read the same.
struct TRingForm {
  const TPoint* Points = nullptr;
  std::size_t N = 0;
  std::size_t Start = 0;
  bool Backwards = false;
  uint64_t Hash = 0;

  const TPoint& operator[](std::size_t T) const noexcept {
    const std::size_t I = (Start + T) % N;
    return Points[Backwards ? N - 1 - I : I];
  }

  // The least rotation of the points read one way (the two-cursor
  // search: each step moves a cursor past what it compared, so at most
  // 3N comparisons).
  static std::size_t LeastRotation(const TPoint* P, std::size_t N, bool Backwards) noexcept {
    auto At = [&](std::size_t T) -> const TPoint& { return P[Backwards ? N - 1 - T % N : T % N]; };
    std::size_t I = 0, J = 1, K = 0;
    while (I < N && J < N && K < N) {
      const TPoint& A = At(I + K);
      const TPoint& B = At(J + K);
      if (A == B) {
        ++K;
        continue;
      }
      (Before(B, A) ? I : J) += K + 1;
      if (I == J) ++J;
      K = 0;
    }
    return std::min(I, J);
  }

  TRingForm(const TPoint* P, std::size_t Count) : Points(P), N(Count) {
    Start = LeastRotation(P, N, false);
    TRingForm Other = *this;
    Other.Backwards = true;
    Other.Start = LeastRotation(P, N, true);
    for (std::size_t T = 0; T < N; ++T)
      if ((*this)[T] != Other[T]) {
        if (Before(Other[T], (*this)[T])) *this = Other;
        break;
      }
    Hash = 14695981039346656037u;
    for (std::size_t T = 0; T < N; ++T) {
      const TPoint& Q = (*this)[T];
      Hash = (Hash ^ (uint64_t(uint32_t(Q.X)) | uint64_t(uint32_t(Q.Y)) << 32)) * 1099511628211u;
      Hash ^= Hash >> 29;
    }
  }
  TRingForm() = default;

  bool operator==(const TRingForm& Other) const noexcept {
    if (N != Other.N || Hash != Other.Hash) return false;
    for (std::size_t T = 0; T < N; ++T)
      if ((*this)[T] != Other[T]) return false;
    return true;
  }
};

}  // namespace

std::vector<bool> TRingSetSplitter::PairedCopies(const TPoint* Points, const int32_t* Counts, std::size_t RingCount,
                                                 int64_t* Steps) {
  int64_t Counted = 0;
  std::vector<bool> Dropped(RingCount, false);
  std::vector<TRingForm> Forms(RingCount);
  std::vector<std::size_t> Order;
  const TPoint* P = Points;
  for (std::size_t R = 0; R < RingCount; ++R) {
    const int32_t N = std::max(Counts[R], 0);
    if (N >= 3) {
      Forms[R] = TRingForm(P, std::size_t(N));
      Order.push_back(R);
      // Two searches of the least rotation (3N comparisons at most each),
      // their comparison and the hash.
      Counted += 8 * int64_t(N);
    }
    P += N;
  }
  // Rings of one form next to each other (by hash and size, then in their
  // order), each run split into its forms; of each form an odd number of
  // copies keeps its first, an even number keeps none.
  std::sort(Order.begin(), Order.end(), [&Forms](std::size_t A, std::size_t B) {
    const TRingForm &FA = Forms[A], &FB = Forms[B];
    return FA.Hash != FB.Hash ? FA.Hash < FB.Hash : FA.N != FB.N ? FA.N < FB.N : A < B;
  });
  Counted += int64_t(Order.size()) * std::bit_width(Order.size());
  std::vector<std::vector<std::size_t>> Kinds;
  for (std::size_t From = 0; From < Order.size();) {
    std::size_t To = From + 1;
    while (To < Order.size() && Forms[Order[To]].Hash == Forms[Order[From]].Hash &&
           Forms[Order[To]].N == Forms[Order[From]].N)
      ++To;
    Kinds.clear();
    for (std::size_t I = From; I < To; ++I) {
      const std::size_t R = Order[I];
      auto Kind = std::find_if(Kinds.begin(), Kinds.end(), [&](const std::vector<std::size_t>& K) {
        Counted += int64_t(Forms[R].N);
        return Forms[K.front()] == Forms[R];
      });
      if (Kind == Kinds.end())
        Kinds.push_back({R});
      else
        Kind->push_back(R);
    }
    for (const std::vector<std::size_t>& K : Kinds)
      for (std::size_t I = K.size() % 2; I < K.size(); ++I) Dropped[K[I]] = true;
    From = To;
  }
  if (Steps != nullptr) *Steps += Counted;
  return Dropped;
}

void TRingSetSplitter::KeepRing(TPart& Part, std::size_t Start) {
  std::vector<TPoint>& Points = Part.Points;
  std::vector<int32_t>& Edges = Part.Edges;
  const TRect& Box = Part.Box;
  // No point twice in a row (cuts put points on top of each other), and
  // of points in a row on one side of the box only the first and the last:
  // a cut keeps every point where the ring crosses it, and the ring's runs
  // along it from one to the next pile up when other cuts cross them.
  // Going straight along a side instead changes no parity inside.
  auto OnSide = [&Box](const TPoint& A, const TPoint& B, const TPoint& C) {
    return (A.X == B.X && B.X == C.X && (B.X == Box.Left || B.X == Box.Right)) ||
           (A.Y == B.Y && B.Y == C.Y && (B.Y == Box.Top || B.Y == Box.Bottom));
  };
  std::size_t End = Start;
  for (std::size_t I = Start; I < Points.size(); ++I) {
    const TPoint Q = Points[I];
    const int32_t Edge = Edges[I];
    for (;;) {
      if (End > Start && Points[End - 1] == Q) break;
      if (End - Start < 2 || !OnSide(Points[End - 2], Points[End - 1], Q)) break;
      Edges[--End - 1] = -1;  // straight along the side to Q
    }
    if (End > Start && Points[End - 1] == Q) {
      Edges[End - 1] = Edge;  // the last of points on top of each other leaves them
      continue;
    }
    Points[End] = Q;
    Edges[End++] = Edge;
  }
  // The same where the ring closes, from its last points to its first.
  std::size_t First = Start;
  for (bool Changed = true; Changed && End - First >= 3;) {
    Changed = true;
    if (Points[End - 1] == Points[First]) {
      --End;
    } else if (OnSide(Points[End - 2], Points[End - 1], Points[First])) {
      Edges[--End - 1] = -1;
    } else if (OnSide(Points[End - 1], Points[First], Points[First + 1])) {
      Edges[End - 1] = -1;
      ++First;
    } else {
      Changed = false;
    }
  }
  if (First > Start) {
    const auto From = std::ptrdiff_t(First), To = std::ptrdiff_t(End), At = std::ptrdiff_t(Start);
    std::copy(Points.begin() + From, Points.begin() + To, Points.begin() + At);
    std::copy(Edges.begin() + From, Edges.begin() + To, Edges.begin() + At);
    End -= First - Start;
  }
  Points.resize(End);
  Edges.resize(End);
  const std::size_t N = End - Start;
  if (N < 3) {
    Points.resize(Start);
    Edges.resize(Start);
    return;
  }
  for (std::size_t I = 0; I < N; ++I)
    if (!OnEdge(Points[Start + I], Points[Start + (I + 1) % N], Box)) {
      Part.Counts.push_back(int32_t(N));
      return;
    }
  // The ring only runs along the box's sides: it leaves the parity of
  // every point inside the same, flipped when a ray from the middle to
  // the right crosses it an odd number of times (on the right side).
  const int64_t Middle = int64_t(Box.Top) + Box.Bottom;  // twice the middle's Y
  bool Odd = false;
  for (std::size_t I = 0; I < N; ++I) {
    const TPoint& A = Points[Start + I];
    const TPoint& B = Points[Start + (I + 1) % N];
    if (A.X == Box.Right && B.X == Box.Right && (2 * int64_t(A.Y) > Middle) != (2 * int64_t(B.Y) > Middle)) Odd = !Odd;
  }
  Part.Covered = Part.Covered != Odd;
  Points.resize(Start);
  Edges.resize(Start);
}

void TRingSetSplitter::ClipRing(const TPart& Part, std::size_t First, int32_t N, bool AlongX, int32_t At, bool Low,
                                TPart& Out) const {
  const TPoint* P = Part.Points.data() + First;
  const int32_t* E = Part.Edges.data() + First;
  const TRect& Box = Out.Box;
  auto In = [&](const TPoint& Q) { return Low ? Along(Q, AlongX) <= At : Along(Q, AlongX) >= At; };
  // Where the line from A (whose edge is Edge) to B crosses the cut: on the
  // drawn edge when it lies on one, the other coordinate rounded and kept
  // inside the box.
  auto Cross = [&](TPoint A, TPoint B, int32_t Edge) {
    if (Edge >= 0) {
      const TPoint& C = Source[Edge];
      const TPoint& D = Source[Next[std::size_t(Edge)]];
      if (Along(C, AlongX) != Along(D, AlongX)) {
        A = C;
        B = D;
      }
    }
    if (AlongX) {
      const double T = (double(At) - A.X) / (double(B.X) - A.X);
      return TPoint{At, std::clamp(int32_t(std::lround(A.Y + T * (double(B.Y) - A.Y))), Box.Top, Box.Bottom)};
    }
    const double T = (double(At) - A.Y) / (double(B.Y) - A.Y);
    return TPoint{std::clamp(int32_t(std::lround(A.X + T * (double(B.X) - A.X))), Box.Left, Box.Right), At};
  };
  std::size_t Prev = std::size_t(N - 1);
  bool PrevIn = In(P[Prev]);
  for (std::size_t I = 0; I < std::size_t(N); ++I) {
    const bool QIn = In(P[I]);
    if (QIn != PrevIn) {
      // Entering, the line goes on along the edge to P[I]; leaving, along
      // the cut to where the ring comes back.
      Out.Points.push_back(Cross(P[Prev], P[I], E[Prev]));
      Out.Edges.push_back(QIn ? E[Prev] : -1);
    }
    if (QIn) {
      Out.Points.push_back(P[I]);
      Out.Edges.push_back(E[I]);
    }
    Prev = I;
    PrevIn = QIn;
  }
}

void TRingSetSplitter::Estimate(const TPart& Part, bool AlongX, const int32_t* At, std::size_t N, int64_t* Low,
                                int64_t* High) const {
  std::fill(Low, Low + N, 0);
  std::fill(High, High + N, 0);
  std::size_t Start = 0;
  for (const int32_t Count : Part.Counts) {
    const TPoint* P = Part.Points.data() + Start;
    Start += std::size_t(Count);
    // A side gets the ring's points on it and a point where an edge
    // crosses the cut; a ring whose edges through the part's inside all
    // lie on the other side is only a flip of that side's parity.
    int32_t InsideLow = INT32_MAX, InsideHigh = INT32_MIN;
    int64_t L[MaxCandidates] = {}, H[MaxCandidates] = {};
    for (int32_t I = 0; I < Count; ++I) {
      const TPoint& A = P[I];
      const TPoint& B = P[I + 1 == Count ? 0 : I + 1];
      const int32_t CA = Along(A, AlongX), CB = Along(B, AlongX);
      const int32_t EdgeLow = std::min(CA, CB), EdgeHigh = std::max(CA, CB);
      if (!OnEdge(A, B, Part.Box)) {
        InsideLow = std::min(InsideLow, EdgeLow);
        InsideHigh = std::max(InsideHigh, EdgeHigh);
      }
      for (std::size_t J = 0; J < N; ++J) {
        L[J] += CA <= At[J];
        H[J] += CA >= At[J];
        if (EdgeLow < At[J] && At[J] < EdgeHigh) {
          ++L[J];
          ++H[J];
        }
      }
    }
    for (std::size_t J = 0; J < N; ++J) {
      if (InsideLow > At[J]) L[J] = 0;
      if (InsideHigh < At[J]) H[J] = 0;
      Low[J] += L[J];
      High[J] += H[J];
    }
  }
}

bool TRingSetSplitter::ChooseCut(const TPart& Part, const TRect& Tight, TCut& Cut) {
  // Cuts at two to six eighths of the points' box (off-centre cuts peel
  // nested rings, which every cut through their middle crosses) and in
  // the widest gap between the rings (where the fewest edges cross), each
  // weighed by the vertices its sides would get: the larger side first,
  // so that parts shrink evenly, and a quarter of both.
  double Best = std::numeric_limits<double>::infinity();
  for (const bool AlongX : {true, false}) {
    const int32_t Lo = AlongX ? Tight.Left : Tight.Top, Hi = AlongX ? Tight.Right : Tight.Bottom;
    // (A box may span more than 2^31 units.)
    const int64_t Extent = int64_t(Hi) - Lo;
    if (Extent <= UnitFillSide) continue;
    // Each side keeps an eighth of the extent, so every cut makes both
    // boxes smaller.
    const int32_t Margin = int32_t(std::max<int64_t>(2, Extent / 8));
    std::array<int32_t, MaxCandidates> At{};
    std::size_t N = 0;
    auto Add = [&](int64_t T) { At[N++] = int32_t(std::clamp<int64_t>(T, Lo + Margin, Hi - Margin)); };
    for (const int64_t Q : {2, 3, 4, 5, 6}) Add(Lo + Extent * Q / 8);
    if (const int32_t G = Gap(Part, AlongX, Lo + Margin, Hi - Margin); G >= 0) Add(G);
    Steps += int64_t(Part.Points.size()) + GapSteps;
    // A handful of candidates: sorted in place, equal ones once.
    for (std::size_t I = 1; I < N; ++I)
      for (std::size_t J = I; J > 0 && At[J] < At[J - 1]; --J) std::swap(At[J], At[J - 1]);
    N = std::size_t(std::unique(At.begin(), At.begin() + std::ptrdiff_t(N)) - At.begin());
    int64_t Low[MaxCandidates], High[MaxCandidates];
    Estimate(Part, AlongX, At.data(), N, Low, High);
    Steps += int64_t(Part.Points.size()) * int64_t(N + 1);
    for (std::size_t J = 0; J < N; ++J) {
      const double Score = double(std::max(Low[J], High[J])) + double(Low[J] + High[J]) / 4;
      if (Score < Best) {
        Best = Score;
        Cut = TCut{AlongX, At[J]};
      }
    }
  }
  return Best < std::numeric_limits<double>::infinity();
}

int32_t TRingSetSplitter::Gap(const TPart& Part, bool AlongX, int32_t Lo, int32_t Hi) {
  // The edges across each of GapSteps + 1 positions from Lo to Hi (a
  // running sum of +1 where an edge starts to lie across, -1 where it
  // stops); the position with the fewest, the middlemost of equals.
  if (Hi <= Lo) return -1;
  Crossings.assign(GapSteps + 2, 0);
  const double Step = (double(Hi) - Lo) / GapSteps;
  std::size_t Start = 0;
  for (const int32_t Count : Part.Counts) {
    const TPoint* P = Part.Points.data() + Start;
    Start += std::size_t(Count);
    for (int32_t I = 0; I < Count; ++I) {
      const int32_t A = Along(P[I], AlongX), B = Along(P[I + 1 == Count ? 0 : I + 1], AlongX);
      // Positions K with min < Lo + K * Step < max.
      const double From = std::floor((double(std::min(A, B)) - Lo) / Step) + 1;
      const double To = std::ceil((double(std::max(A, B)) - Lo) / Step) - 1;
      if (From > To || To < 0 || From > GapSteps) continue;
      ++Crossings[std::size_t(std::max(From, 0.0))];
      --Crossings[std::size_t(std::min(To, double(GapSteps))) + 1];
    }
  }
  int32_t Best = GapSteps / 2, Across = 0, Fewest = INT32_MAX, Middle = 0;
  for (int32_t K = 0; K <= GapSteps; ++K) {
    Across += Crossings[std::size_t(K)];
    if (K == GapSteps / 2) Middle = Across;
    if (Across < Fewest || (Across == Fewest && std::abs(K - GapSteps / 2) < std::abs(Best - GapSteps / 2))) {
      Fewest = Across;
      Best = K;
    }
  }
  // Only a gap: far fewer edges across than through the middle (edges
  // that run all over thin out towards the sides anyway).
  if (Fewest * 4 >= Middle) return -1;
  return int32_t(std::clamp<int64_t>(Lo + std::llround(Best * Step), Lo, Hi));
}

void TRingSetSplitter::CutPart(const TPart& Part, const TCut& Cut, TPart& Low, TPart& High) {
  // The halves overlap by a unit on each side of the cut, so that no
  // reader shows a seam of anti-aliased edges there.
  Low.Box = High.Box = Part.Box;
  (Cut.AlongX ? Low.Box.Right : Low.Box.Bottom) = Cut.At + 1;
  (Cut.AlongX ? High.Box.Left : High.Box.Top) = Cut.At - 1;
  Low.Covered = High.Covered = Part.Covered;
  std::size_t Start = 0;
  for (const int32_t Count : Part.Counts) {
    for (TPart* Half : {&Low, &High}) {
      const std::size_t From = Half->Points.size();
      const bool IsLow = Half == &Low;
      ClipRing(Part, Start, Count, Cut.AlongX, IsLow ? Cut.At + 1 : Cut.At - 1, IsLow, *Half);
      // The ring read, its clipped points written and tidied.
      Steps += int64_t(Count) + 2 * int64_t(Half->Points.size() - From);
      KeepRing(*Half, From);
    }
    Start += std::size_t(Count);
  }
}

void TRingSetSplitter::FillUnits(TPart& Part, const TRect& Tight, const TPieceSink& Piece) {
  // Each unit square of the points' box whose middle lies inside (by the
  // parity of the edges crossing its row left of it), row by row, in runs.
  const int32_t W = Tight.Right - Tight.Left;
  std::vector<TPoint> Points;
  std::vector<int32_t> Counts;
  std::vector<uint8_t> Flips(std::size_t(W) + 1);
  for (int32_t Y = Tight.Top; Y < Tight.Bottom; ++Y) {
    std::fill(Flips.begin(), Flips.end(), uint8_t(0));
    std::size_t Start = 0;
    for (const int32_t Count : Part.Counts) {
      const TPoint* P = Part.Points.data() + Start;
      Start += std::size_t(Count);
      for (int32_t I = 0; I < Count; ++I) {
        const TPoint& A = P[I];
        const TPoint& B = P[I + 1 == Count ? 0 : I + 1];
        if ((A.Y <= Y) == (B.Y <= Y)) continue;  // not across the row's middle
        const double X = A.X + (Y + 0.5 - A.Y) * double(B.X - A.X) / double(B.Y - A.Y);
        // From the first unit whose middle lies right of the crossing on.
        const double K = std::floor(X - Tight.Left - 0.5) + 1;
        Flips[std::size_t(std::clamp(K, 0.0, double(W)))] ^= 1;
      }
    }
    Work += int64_t(Part.Points.size());
    Steps += int64_t(Part.Points.size()) + W + 1;
    bool In = false;
    int32_t From = 0;
    for (int32_t X = 0; X <= W; ++X) {
      const bool Now = X < W && (In != (Flips[std::size_t(X)] != 0));
      if (Now && !In) From = X;
      if (!Now && In) {
        const int32_t L = Tight.Left + From, R = Tight.Left + X;
        Points.insert(Points.end(), {{L, Y}, {R, Y}, {R, Y + 1}, {L, Y + 1}});
        Counts.push_back(4);
      }
      In = Now;
    }
  }
  Part.Points = std::move(Points);
  Part.Counts = std::move(Counts);
  Part.Edges.clear();
  Emit(Part, Piece);
}

bool TRingSetSplitter::Fits(const TPart& Part) const noexcept {
  const std::size_t N = Part.Points.size() + (Part.Covered ? 4 : 0);
  return N <= std::size_t(MaxVertices) || (N <= std::size_t(MaxRing) && Part.Counts.size() == 1 && !Part.Covered);
}

void TRingSetSplitter::Emit(TPart& Part, const TPieceSink& Piece) {
  Steps += int64_t(Part.Points.size()) + 4;
  if (Part.Covered) {
    const TRect& B = Part.Box;
    Part.Points.insert(Part.Points.end(), {{B.Left, B.Top}, {B.Right, B.Top}, {B.Right, B.Bottom}, {B.Left, B.Bottom}});
    Part.Counts.push_back(4);
    Part.Covered = false;
  }
  if (!Part.Counts.empty()) Piece(Part.Points.data(), Part.Counts.data(), Part.Counts.size());
}

bool TRingSetSplitter::Split(const TPoint* Points, const int32_t* Counts, std::size_t RingCount,
                             const TPieceSink& Piece) {
  Stopped = false;
  // Copies of one ring cancel in pairs under the even-odd rule (and no
  // cut would part them).
  const std::vector<bool> Dropped = PairedCopies(Points, Counts, RingCount, &Steps);
  TPart Root;
  Root.Box = TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const TPoint* P = Points;
  for (std::size_t R = 0; R < RingCount; ++R) {
    const int32_t N = std::max(Counts[R], 0);
    if (N >= 3 && !Dropped[R]) {
      const TRect B = PointBounds(P, std::size_t(N));
      Root.Box = TRect{std::min(Root.Box.Left, B.Left), std::min(Root.Box.Top, B.Top),
                       std::max(Root.Box.Right, B.Right), std::max(Root.Box.Bottom, B.Bottom)};
    }
    P += N;
  }
  // Rings without area (or none) fill nothing.
  if (Root.Box.Right <= Root.Box.Left || Root.Box.Bottom <= Root.Box.Top) return true;
  Source = Points;
  Next.clear();
  int64_t At = 0;
  for (std::size_t R = 0; R < RingCount; ++R) {
    const int32_t N = std::max(Counts[R], 0);
    for (int32_t I = 0; I < N; ++I) Next.push_back(int32_t(I + 1 < N ? At + I + 1 : At));
    if (N >= 3 && !Dropped[R]) {
      const std::size_t From = Root.Points.size();
      Root.Points.insert(Root.Points.end(), Points + At, Points + At + N);
      for (int32_t I = 0; I < N; ++I) Root.Edges.push_back(int32_t(At + I));
      KeepRing(Root, From);
    }
    At += N;
  }
  // The box, the links, the copy and its tidying.
  Steps += 4 * At;
  // Depth first, each part either a piece or cut in two.  Live: the
  // points of the parts to cut and of the pieces given.
  int64_t Live = int64_t(Root.Points.size());
  std::vector<TPart> Parts;
  Parts.push_back(std::move(Root));
  while (!Parts.empty()) {
    TPart Part = std::move(Parts.back());
    Parts.pop_back();
    if (Fits(Part) || Work >= Budget || Steps >= StepBudget || Live > PointBudget) {
      Emit(Part, Piece);
      if (Stopped) break;
      continue;
    }
    const TRect Tight = PointBounds(Part.Points.data(), Part.Points.size());
    Steps += int64_t(Part.Points.size());
    TCut Cut;
    if (!ChooseCut(Part, Tight, Cut)) {
      Live -= int64_t(Part.Points.size());
      FillUnits(Part, Tight, Piece);
      Live += int64_t(Part.Points.size());
      if (Stopped) break;
      continue;
    }
    TPart Low, High;
    CutPart(Part, Cut, Low, High);
    Work += int64_t(Low.Points.size() + High.Points.size());
    Live += int64_t(Low.Points.size() + High.Points.size()) - int64_t(Part.Points.size());
    Part = TPart{};
    Parts.push_back(std::move(High));
    Parts.push_back(std::move(Low));
  }
  Source = nullptr;
  return !Stopped;
}

}  // namespace qd
