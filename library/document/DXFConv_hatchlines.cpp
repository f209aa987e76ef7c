#include "document/DXFConv_hatchlines.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"

namespace qd {

namespace {

constexpr double Pi = std::numbers::pi;

bool IsFinite2D(double X, double Y) noexcept { return std::isfinite(X) && std::isfinite(Y); }

double Dist2D(double X1, double Y1, double X2, double Y2) noexcept { return std::hypot(X2 - X1, Y2 - Y1); }
double Dist2D(const TF2DPoint& A, const TF2DPoint& B) noexcept { return std::hypot(B.X - A.X, B.Y - A.Y); }

// FloorTolerant beyond the 32-bit range as well: there the plain floor
// (whole numbers of that size have no tolerance left to apply).
double FloorTolerantWide(double X) noexcept {
  if (std::fabs(X) < 2.0e9) return FloorTolerant(X);
  return std::floor(X);
}

}  // namespace

// ---------------------------------------------------------------- records

std::unique_ptr<TqdHatchPatternLine> CopyHatchPatternLine(const TqdHatchPatternLine& Source) {
  auto R = std::make_unique<TqdHatchPatternLine>();
  R->Angle = Source.Angle;
  R->BasePoint = Source.BasePoint;
  R->Offset = Source.Offset;
  R->DashCount = Source.DashCount;
  if (Source.Dashes) R->Dashes = std::make_unique<TqdDoubleList>(Source.Dashes.get());
  R->HasDashes = Source.HasDashes;
  return R;
}

int32_t GetHatchDashCount(const TqdHatchPatternLine& Line) noexcept {
  return Line.Dashes ? Line.Dashes->GetCount() : 0;
}

// ---------------------------------------------------------------- line families

TqdHatchLineGenerator::TqdHatchLineGenerator(const TFRect& Box) noexcept : FBox(Box) {
  if (FBox.Left() > FBox.Right()) std::swap(FBox.Left(), FBox.Right());
  if (FBox.Bottom() > FBox.Top()) std::swap(FBox.Bottom(), FBox.Top());
}

void TqdHatchLineGenerator::CheckMemoryLimit(int64_t Bytes) {
  FEstimate += Bytes;
  if (FEstimate > HatchMemoryLimit) throw EqdLimitMemoryUsesException(sHatchMemoryLimit);
}

void TqdHatchLineGenerator::ExpectLines(double Span, double Step) {
  // Every line of the family that crosses the box is emitted, and each
  // costs HatchLineCost: when that alone passes the limit, the walk would
  // end in the same exception after a long run, so it ends here.
  if (!(Step > 0.0)) return;
  const double Count = std::floor(Span / Step) - 2.0;
  if (Count > 0.0 && static_cast<double>(FEstimate) + Count * static_cast<double>(HatchLineCost) >
                         static_cast<double>(HatchMemoryLimit))
    throw EqdLimitMemoryUsesException(sHatchMemoryLimit);
}

void TqdHatchLineGenerator::EmitLine(const TFPoint& A, const TFPoint& C, const TFPoint& P,
                                     std::vector<TqdHatchLine>& Lines) {
  CheckMemoryLimit(HatchLineCost);
  Lines.push_back(TqdHatchLine{A, C, P});
}

void TqdHatchLineGenerator::GenerateLineFamily(TFPoint B, const TFPoint& O, const TqdDoubleList* Dashes, double T,
                                               std::vector<TqdHatchLine>& Lines) {
  const double Left = FBox.Left(), Right = FBox.Right(), Top = FBox.Top(), Bottom = FBox.Bottom();
  if (!IsFinite2D(Left, Top) || !IsFinite2D(Right, Bottom)) return;
  if (Top == Bottom || Left == Right) return;
  if (!IsFinite2D(B.X, B.Y) || !IsFinite2D(O.X, O.Y) || !std::isfinite(T)) return;
  B.Z = 0.0;

  // Families whose offset does not lead from one line to another.
  const bool Vertical = std::fabs(Pi / 2.0 - T) < 1e-6;
  const double TanT = std::tan(T);
  if (O.X != 0.0 && !Vertical && std::fabs(O.Y / O.X - TanT) < 1e-5) return;
  if (O.X == 0.0 && Vertical) return;
  if (O.X == 0.0 && O.Y == 0.0) return;

  // The anchor P0 on the offset axis (the line through B along O), near the
  // box's top-left corner.
  TFPoint P0{Left, Top, 0.0};
  if (Vertical) {
    P0.Y = B.Y + (Left - B.X) * O.Y / O.X;
  } else if (O.X != 0.0) {
    const double C = Top - TanT * Left;  // the pattern line through the top-left corner
    const double K = O.Y / O.X;
    P0.X = ((B.Y - B.X * K) - C) / (TanT - K);
    P0.Y = TanT * P0.X + C;
  }
  if (!IsFinite2D(P0.X, P0.Y)) return;

  // B moves by whole offsets towards P0, so it stays a base point of the
  // family.
  const double N = std::trunc(Dist2D(P0.X, P0.Y, B.X, B.Y) / std::hypot(O.X, O.Y));
  if (!std::isfinite(N)) return;
  B.X += (P0.X - B.X) * O.X > 0.0 ? N * O.X : -N * O.X;
  B.Y += (P0.Y - B.Y) * O.Y > 0.0 ? N * O.Y : -N * O.Y;

  // Then along its own line near the corner, by whole dash periods so that
  // the dashes keep their phase.
  double L = 0.0;
  if (Dashes != nullptr)
    for (int32_t i = 0; i < Dashes->GetCount(); ++i) L += std::fabs(Dashes->GetItem(i));
  const double CosT = std::cos(T), SinT = std::sin(T);
  const double TLDist = Dist2D(Left, Top, P0.X, P0.Y);
  const double D = (L > 0.0 && std::isfinite(L)) ? L * std::trunc(TLDist / L) : Dist2D(P0.X, P0.Y, B.X, B.Y);
  if (std::isfinite(D)) {
    const TFPoint Q1{B.X + D * CosT, B.Y + D * SinT, 0.0};
    const TFPoint Q2{B.X - D * CosT, B.Y - D * SinT, 0.0};
    B = Dist2D(Left, Top, Q2.X, Q2.Y) > Dist2D(Left, Top, Q1.X, Q1.Y) ? Q1 : Q2;
  }

  if (std::fabs(CosT) < 0.001)
    StepAxisLines(0, B, O, TFPoint{Left, Top, 0.0}, TFPoint{Right, Bottom, 0.0}, Lines);
  else if (std::fabs(SinT) < 0.001)
    StepAxisLines(1, B, O, TFPoint{Right, Bottom, 0.0}, TFPoint{Left, Top, 0.0}, Lines);
  else if ((CosT > 0.0) == (SinT > 0.0))
    StepDiagonalLines(B, O, TanT, true, O.X * TanT > O.Y, Lines);
  else
    StepDiagonalLines(B, O, TanT, false, O.X * TanT < O.Y, Lines);
}

void TqdHatchLineGenerator::StepAxisLines(int Axis, const TFPoint& B, const TFPoint& O, const TFPoint& P,
                                          const TFPoint& Q, std::vector<TqdHatchLine>& Lines) {
  const int A = Axis, Bx = 1 - Axis;
  const double OV[2] = {O.X, O.Y};
  if (std::fabs(OV[A]) <= 1e-6) return;
  const double D[2] = {std::fabs(O.X), std::fabs(O.Y)};
  const double BV[2] = {B.X, B.Y}, PV[2] = {P.X, P.Y}, QV[2] = {Q.X, Q.Y};
  const double Lo = std::min(PV[A], QV[A]), Hi = std::max(PV[A], QV[A]);
  ExpectLines(Hi - Lo, D[A]);
  const double K = std::ceil((Hi - BV[A]) / (2.0 * D[A]));
  const double J = 2.0 * K - A;
  const double Sgn = O.X * O.Y < 0.0 ? -1.0 : 1.0;
  double Cur[2];
  Cur[A] = BV[A] + J * D[A];
  Cur[Bx] = BV[Bx] + J * D[Bx] * Sgn;
  // Each turn emits a line, so the budget ends a walk that cannot move
  // (a step below the precision of the coordinates).
  while (Cur[A] >= Lo) {
    double SV[2], EV[2];
    SV[A] = Cur[A];
    SV[Bx] = QV[Bx];
    EV[A] = Cur[A];
    EV[Bx] = PV[Bx];
    EmitLine(TFPoint{SV[0], SV[1], 0.0}, TFPoint{EV[0], EV[1], 0.0}, TFPoint{Cur[0], Cur[1], 0.0}, Lines);
    Cur[A] -= D[A];
    Cur[Bx] -= D[Bx] * Sgn;
  }
}

void TqdHatchLineGenerator::StepDiagonalLines(const TFPoint& B, const TFPoint& O, double TanT, bool Rising,
                                              bool Forward, std::vector<TqdHatchLine>& Lines) {
  const double Left = FBox.Left(), Right = FBox.Right();
  const double YA = Rising ? FBox.Bottom() : FBox.Top();
  const double YC = Rising ? FBox.Top() : FBox.Bottom();
  auto XAt = [TanT](const TFPoint& P, double Y) { return P.X + (Y - P.Y) / TanT; };
  // The lines crossing the box have their X at YA within a span of the
  // box's width plus the run of a line across its height.
  ExpectLines((Right - Left) + std::fabs((FBox.Top() - FBox.Bottom()) / TanT), std::fabs(O.X - O.Y / TanT));
  // Forward pass: from B on, adding O.
  TFPoint P = B;
  for (;;) {
    const double AX = XAt(P, YA), CX = XAt(P, YC);
    if (Forward ? !(AX < Right) : !(CX > Left)) break;
    EmitLine(TFPoint{AX, YA, 0.0}, TFPoint{CX, YC, 0.0}, P, Lines);
    P.X += O.X;
    P.Y += O.Y;
  }
  // Backward pass: from B - O on, subtracting O.
  P = TFPoint{B.X - O.X, B.Y - O.Y, 0.0};
  for (;;) {
    const double AX = XAt(P, YA), CX = XAt(P, YC);
    if (Forward ? !(CX > Left) : !(AX < Right)) break;
    EmitLine(TFPoint{AX, YA, 0.0}, TFPoint{CX, YC, 0.0}, P, Lines);
    P.X -= O.X;
    P.Y -= O.Y;
  }
}

// ---------------------------------------------------------------- dashes

TqdHatchDashes::TqdHatchDashes(std::span<const double> Dashes) {
  const std::size_t N = Dashes.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < N; ++i) {
    const double D = Dashes[i];
    FPeriod += std::fabs(D);
    // Dashes of one sign that follow each other within the period merge:
    // no point is made between them, so the walk need not visit them one
    // by one.
    if (!FDashes.empty() && FDashes.back() * D > 0.0)
      FDashes.back() += D;
    else
      FDashes.push_back(D);
  }
  double Run = 0.0;
  bool AllDrawn = !FDashes.empty(), AllGaps = !FDashes.empty();
  for (double D : FDashes) {
    Run += std::fabs(D);
    FRuns.push_back(Run);
    AllDrawn = AllDrawn && D > 0.0;
    AllGaps = AllGaps && D < 0.0;
  }
  FUniform = AllDrawn ? 1 : AllGaps ? -1 : 0;
}

void TqdHatchDashes::Apply(TF2DPoint S, TF2DPoint E, TF2DPoint B, std::vector<TF2DPoint>& Points,
                           TqdHatchLineGenerator* Generator) const {
  auto Put = [&](const TF2DPoint& P) {
    if (Generator != nullptr) Generator->CheckMemoryLimit(HatchDashPointCost);
    Points.push_back(P);
  };
  const double L = FPeriod;
  const double Len = Dist2D(S, E);
  if (!(Len >= 1e-4) || !(L > 0.0) || !std::isfinite(L) || Len / L > LineTypePointLimit ||
      !IsFinite2D(B.X, B.Y)) {
    Put(S);
    Put(E);
    return;
  }
  // Only drawn dashes: the whole segment; only gaps: nothing.
  if (FUniform != 0) {
    if (FUniform > 0) {
      Put(S);
      Put(E);
    }
    return;
  }

  // B moves along the line by whole periods to lie at or just before the
  // segment's lower end.
  const double T = S.X == E.X ? Pi / 2.0 : std::atan((E.Y - S.Y) / (E.X - S.X));
  if (std::fabs(B.Y - S.Y) <= 1e-6 && std::fabs(B.Y - E.Y) <= 1e-6) {
    const TF2DPoint& Low = S.X < E.X ? S : E;
    const double W = Dist2D(B, Low);
    if (B.X > S.X || B.X > E.X)
      B.X -= L * (FloorTolerantWide(W / L) + 1.0);
    else
      B.X += L * FloorTolerantWide(W / L);
  } else {
    const TF2DPoint& Low = S.Y < E.Y ? S : E;
    const double W = Dist2D(B, Low);
    TF2DPoint Up;  // unit step towards larger Y
    if (std::fabs(T - Pi / 2.0) <= 1e-6)
      Up = TF2DPoint{0.0, 1.0};
    else if (std::tan(T) >= 0.0)
      Up = TF2DPoint{std::cos(T), std::sin(T)};
    else
      Up = TF2DPoint{-std::cos(T), -std::sin(T)};
    const double M = (B.Y > S.Y || B.Y > E.Y) ? -(FloorTolerantWide(W / L) + 1.0) : FloorTolerantWide(W / L);
    B.X += M * L * Up.X;
    B.Y += M * L * Up.Y;
  }

  if (Dist2D(B, S) > Dist2D(B, E)) std::swap(S, E);
  const double W = Dist2D(S, B);
  const std::vector<double>& D = FDashes;
  const std::size_t N = D.size();
  auto At = [&](double Pos) { return TF2DPoint{S.X + (E.X - S.X) * Pos / Len, S.Y + (E.Y - S.Y) * Pos / Len}; };
  auto Continues = [&](std::size_t i) { return D[i] * D[(i + 1) % N] > 0.0; };

  double Pos = 0.0;
  if (IsEqualEpsExt(W, L, 1e-15L)) {
    // S lies on a period boundary.
    if (D[0] >= 0.0) Put(S);
  } else {
    // The rest of the period that holds S: the first dash whose running sum
    // reaches W.
    const auto Found = std::lower_bound(FRuns.begin(), FRuns.end(), W);
    if (Found == FRuns.end()) return;
    const std::size_t A = static_cast<std::size_t>(Found - FRuns.begin());
    if (D[A] >= 0.0) Put(S);
    Pos = *Found - W;
    if (Pos >= Len) {
      if (D[A] >= 0.0) Put(E);
      return;
    }
    if (!Continues(A)) Put(At(Pos));
    for (std::size_t i = A + 1; i < N; ++i) {
      Pos += std::fabs(D[i]);
      if (Pos >= Len) {
        if (D[i] >= 0.0) Put(E);
        return;
      }
      if (!Continues(i)) Put(At(Pos));
    }
  }
  // Whole periods up to the end: at most LineTypePointLimit of them, each
  // making at least one point (the dashes are not all of one sign).
  for (std::size_t p = 0;; p = (p + 1) % N) {
    Pos += std::fabs(D[p]);
    if (std::fabs(Pos - Len) < 1e-6 || Pos > Len) {
      if (D[p] >= 0.0) Put(E);
      return;
    }
    if (!Continues(p)) Put(At(Pos));
  }
}

void ApplyDashes(std::span<const double> Dashes, TF2DPoint S, TF2DPoint E, TF2DPoint B,
                 std::vector<TF2DPoint>& Points, TqdHatchLineGenerator* Generator) {
  TqdHatchDashes(Dashes).Apply(S, E, B, Points, Generator);
}

// ---------------------------------------------------------------- clipping

TqdParserLineHatch::TqdParserLineHatch(std::span<const TF2DPointList* const> Boundaries) {
  for (const TF2DPointList* Polygon : Boundaries) {
    if (Polygon == nullptr || Polygon->GetCount() == 0) continue;
    const TF2DPoint* Pts = Polygon->GetList();
    const int32_t Count = Polygon->GetCount();
    for (int32_t j = 0; j < Count; ++j) {
      const TF2DPoint& P1 = Pts[j];
      const TF2DPoint& P2 = Pts[j + 1 < Count ? j + 1 : 0];
      if (!IsFinite2D(P1.X, P1.Y) || !IsFinite2D(P2.X, P2.Y)) continue;
      const bool Short = std::fabs(P2.X - P1.X) < 1e-6 && std::fabs(P2.Y - P1.Y) < 1e-6;
      FEdges.push_back(TEdge{P1, P2, 0.0, 0.0, Short});
      FExtent = std::max({FExtent, std::fabs(P1.X), std::fabs(P1.Y)});
    }
  }
  FAll.resize(FEdges.size());
  std::iota(FAll.begin(), FAll.end(), 0u);
}

void TqdParserLineHatch::CollectCrossings(const TF2DPoint& A, const TF2DPoint& Dir,
                                          std::span<const uint32_t> Candidates) {
  // Where the candidate edges cross the line through A along Dir, as
  // positions along the line.  An end on the line counts on the side of
  // non-positive offsets, so a chain of edges through a point of the line
  // is counted once or not at all.
  const TF2DPoint Nrm{-Dir.Y, Dir.X};
  FCrossings.clear();
  for (uint32_t Index : Candidates) {
    const TEdge& E = FEdges[Index];
    const double X1 = E.P1.X - A.X, Y1 = E.P1.Y - A.Y, X2 = E.P2.X - A.X, Y2 = E.P2.Y - A.Y;
    const double V1 = X1 * Nrm.X + Y1 * Nrm.Y, V2 = X2 * Nrm.X + Y2 * Nrm.Y;
    if ((V1 > 0.0) == (V2 > 0.0)) continue;
    const double U1 = X1 * Dir.X + Y1 * Dir.Y, U2 = X2 * Dir.X + Y2 * Dir.Y;
    FCrossings.push_back(U1 + (U2 - U1) * (V1 / (V1 - V2)));
  }
  std::sort(FCrossings.begin(), FCrossings.end());
}

int32_t TqdParserLineHatch::ClipWith(const TFPoint& A, const TFPoint& C, std::span<const uint32_t> Candidates,
                                     std::vector<TF2DPoint>& Points) {
  const std::size_t Start = Points.size();
  const TFPoint LA{A.X, A.Y, 0.0}, LC{C.X, C.Y, 0.0};
  const double Len = Dist2D(LA.X, LA.Y, LC.X, LC.Y);
  if (!(Len > 0.0) || !std::isfinite(Len)) return 0;
  FParallel.clear();
  for (uint32_t Index : Candidates) {
    const TEdge& E = FEdges[Index];
    if (E.Short) continue;
    const TFPoint E1{E.P1.X, E.P1.Y, 0.0}, E2{E.P2.X, E.P2.Y, 0.0};
    TFPoint X;
    if (IsSegmentsIntersect2D(LA, LC, E1, E2, X)) {
      if (IsFinite2D(X.X, X.Y)) Points.push_back(TF2DPoint{X.X, X.Y});
    } else if (IsLinesParallel2D(TF2DPoint{LA.X, LA.Y}, TF2DPoint{LC.X, LC.Y}, E.P1, E.P2, 1e-6)) {
      FParallel.push_back(Index);
    }
  }
  const auto First = Points.begin() + static_cast<std::ptrdiff_t>(Start);
  std::sort(First, Points.end(), [](const TF2DPoint& P, const TF2DPoint& Q) {
    return P.Y < Q.Y || (P.Y == Q.Y && P.X < Q.X);
  });

  // Of a run of points that are the same within 1e-6 the last one stays.
  std::size_t W = Start;
  for (std::size_t i = Start; i < Points.size(); ++i) {
    if (i + 1 < Points.size() && IsEqualF2DPoint(Points[i], Points[i + 1], 1e-6)) continue;
    Points[W++] = Points[i];
  }
  Points.resize(W);
  const std::size_t Count = W - Start;
  if (Count == 0) return 0;

  // A point stays where the state (inside or outside) changes after it;
  // the last one always stays.  A midpoint is inside when an odd number of
  // edge crossings lies beyond it along the line (even-odd over all
  // polygons at once), unless it lies on an edge that runs along the line.
  const TF2DPoint Origin{LA.X, LA.Y};
  const TF2DPoint Dir{(LC.X - LA.X) / Len, (LC.Y - LA.Y) / Len};
  if (Count > 1) {
    CollectCrossings(Origin, Dir, Candidates);
    // Only parallel edges on or next to the line can hold a midpoint.
    const double Near = std::max(1e-4, 1e-6 * (FExtent + Len + 1.0));
    std::erase_if(FParallel, [&](uint32_t Index) {
      const TEdge& E = FEdges[Index];
      const double V1 = (E.P1.X - Origin.X) * -Dir.Y + (E.P1.Y - Origin.Y) * Dir.X;
      const double V2 = (E.P2.X - Origin.X) * -Dir.Y + (E.P2.Y - Origin.Y) * Dir.X;
      return std::fabs(V1) > Near && std::fabs(V2) > Near;
    });
  }
  bool State = false;
  W = Start;
  for (std::size_t i = Start; i + 1 < Start + Count; ++i) {
    const TF2DPoint M{(Points[i].X + Points[i + 1].X) / 2.0, (Points[i].Y + Points[i + 1].Y) / 2.0};
    const TFPoint M3{M.X, M.Y, 0.0};
    bool Inside = true;
    for (uint32_t Index : FParallel) {
      const TEdge& E = FEdges[Index];
      if (IsPointOnSegment2D(TFPoint{E.P1.X, E.P1.Y, 0.0}, TFPoint{E.P2.X, E.P2.Y, 0.0}, M3, 1e-9)) {
        Inside = false;
        break;
      }
    }
    if (Inside) {
      const double U = (M.X - Origin.X) * Dir.X + (M.Y - Origin.Y) * Dir.Y;
      const auto Beyond = FCrossings.end() - std::upper_bound(FCrossings.begin(), FCrossings.end(), U);
      Inside = (Beyond & 1) != 0;
    }
    if (Inside != State) {
      Points[W++] = Points[i];
      State = Inside;
    }
  }
  Points[W++] = Points[Start + Count - 1];
  Points.resize(W);
  return static_cast<int32_t>(W - Start);
}

int32_t TqdParserLineHatch::Clip(const TFPoint& A, const TFPoint& C, std::vector<TF2DPoint>& Points) {
  return ClipWith(A, C, FAll, Points);
}

void TqdParserLineHatch::ClipFamily(std::span<const TqdHatchLine> Lines, double T, std::vector<TF2DPoint>& Points,
                                    std::vector<int32_t>& Starts, TqdHatchLineGenerator* Generator) {
  Points.clear();
  Starts.assign(Lines.size() + 1, 0);
  if (Lines.empty()) return;

  // Every edge gets its extent across the lines, widened so that it holds
  // every edge the intersection test (tolerance 1e-9 of the edge) or the
  // crossing count may take for a line; lines of the family are then
  // stabbing queries answered by a sweep across the family.
  const double NX = -std::sin(T), NY = std::cos(T);
  const double Margin = 1e-7 * (FExtent + 1.0);
  for (TEdge& E : FEdges) {
    const double V1 = E.P1.X * NX + E.P1.Y * NY, V2 = E.P2.X * NX + E.P2.Y * NY;
    E.VMin = std::min(V1, V2) - Margin;
    E.VMax = std::max(V1, V2) + Margin;
  }
  std::vector<uint32_t> ByMin(FAll);
  std::sort(ByMin.begin(), ByMin.end(), [this](uint32_t I, uint32_t J) { return FEdges[I].VMin < FEdges[J].VMin; });

  std::vector<double> LineV(Lines.size());
  std::vector<uint32_t> Order;
  Order.reserve(Lines.size());
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const TqdHatchLine& Ln = Lines[i];
    LineV[i] = (Ln.A.X + Ln.C.X) / 2.0 * NX + (Ln.A.Y + Ln.C.Y) / 2.0 * NY;
    if (std::isfinite(LineV[i])) Order.push_back(static_cast<uint32_t>(i));
  }
  std::sort(Order.begin(), Order.end(), [&LineV](uint32_t I, uint32_t J) { return LineV[I] < LineV[J]; });

  // Results in sweep order, then put back in line order.
  std::vector<TF2DPoint> Work;
  std::vector<std::pair<int32_t, int32_t>> Where(Lines.size(), {0, 0});
  std::vector<uint32_t> Active;
  std::size_t Next = 0;
  for (uint32_t i : Order) {
    const double V = LineV[i];
    while (Next < ByMin.size() && FEdges[ByMin[Next]].VMin <= V) Active.push_back(ByMin[Next++]);
    std::erase_if(Active, [this, V](uint32_t Index) { return FEdges[Index].VMax < V; });
    const int32_t At = static_cast<int32_t>(Work.size());
    const int32_t N = ClipWith(Lines[i].A, Lines[i].C, Active, Work);
    if (Generator != nullptr) Generator->CheckMemoryLimit(HatchClipPointCost * N + HatchClipLineCost);
    Where[i] = {At, N};
  }
  Points.reserve(Work.size());
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    Starts[i] = static_cast<int32_t>(Points.size());
    Points.insert(Points.end(), Work.begin() + Where[i].first, Work.begin() + Where[i].first + Where[i].second);
  }
  Starts[Lines.size()] = static_cast<int32_t>(Points.size());
}

void ClipHatchLine(std::span<const TF2DPointList* const> Boundaries, const TFPoint& A, const TFPoint& C,
                   std::vector<TF2DPoint>& Points) {
  if (Boundaries.empty()) return;
  TqdParserLineHatch Parser(Boundaries);
  Parser.Clip(A, C, Points);
}

// ---------------------------------------------------------------- the whole run

int64_t GenerateHatchLines(std::span<const std::unique_ptr<TqdHatchPatternLine>> Patterns,
                           std::span<const TF2DPointList* const> Boundaries, const TFRect& Box,
                           TFPointList& FillLines) {
  FillLines.Clear();
  TqdHatchLineGenerator Generator(Box);
  TqdParserLineHatch Parser(Boundaries);
  std::vector<TqdHatchLine> Lines;
  std::vector<TF2DPoint> ClipPoints;
  std::vector<int32_t> Starts;
  std::vector<TqdHatchSegment> Segments;
  std::vector<double> Dashes;
  std::vector<TF2DPoint> DashPoints;
  std::vector<TFPoint> Out;
  try {
    for (const auto& Record : Patterns) {
      if (!Record) continue;
      Lines.clear();
      Segments.clear();
      Out.clear();
      const double T = Record->Angle * Pi / 180.0;
      Generator.GenerateLineFamily(Record->BasePoint, Record->Offset, Record->Dashes.get(), T, Lines);
      Parser.ClipFamily(Lines, T, ClipPoints, Starts, &Generator);
      for (std::size_t i = 0; i < Lines.size(); ++i) {
        const TF2DPoint P{Lines[i].P.X, Lines[i].P.Y};
        for (int32_t k = Starts[i]; k + 1 < Starts[i + 1]; k += 2)
          Segments.push_back(TqdHatchSegment{ClipPoints[k], ClipPoints[k + 1], P});
      }
      if (Record->HasDashes == 0 || GetHatchDashCount(*Record) < 2) {
        for (const TqdHatchSegment& S : Segments) {
          Out.push_back(TFPoint{S.S.X, S.S.Y, 0.0});
          Out.push_back(TFPoint{S.E.X, S.E.Y, 0.0});
        }
      } else if (!Segments.empty()) {
        // Lines pointing into the left half-plane walk their dashes from
        // the other end.
        const TqdDoubleList& List = *Record->Dashes;
        Dashes.assign(List.GetList(), List.GetList() + List.GetCount());
        const double A = Record->Angle;
        if (A - 360.0 * FloorTolerantWide(A / 360.0) >= 180.0) std::reverse(Dashes.begin(), Dashes.end());
        const TqdHatchDashes Prepared(Dashes);
        for (const TqdHatchSegment& S : Segments) {
          DashPoints.clear();
          Prepared.Apply(S.S, S.E, S.P, DashPoints, &Generator);
          // The points come in pairs; a stray last one would shift every
          // later pair.
          if (DashPoints.size() % 2 != 0) DashPoints.pop_back();
          for (const TF2DPoint& P : DashPoints) Out.push_back(TFPoint{P.X, P.Y, 0.0});
        }
      }
      FillLines.AppendPoints(Out.data(), static_cast<int32_t>(Out.size()));
      if (FillLines.GetCount() > HatchPointLimit) throw EqdLimitMemoryUsesException(sHatchMemoryLimit);
    }
  } catch (const EqdLimitMemoryUsesException&) {
    FillLines.Clear();
  }
  return Generator.GetEstimate();
}

}  // namespace qd
