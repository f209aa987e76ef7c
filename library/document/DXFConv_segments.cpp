// The width outline of a polyline.

#include "document/DXFConv_segments.h"

#include <cmath>

#include "foundation/qdFunction.h"
#include "document/qdLines.h"

namespace qd {

QD_CLASS_INFO(TqdCreatorSegments, TObject)

namespace {

// IsSet holds only when all four corner indices are 0 or more. UnsetQuad marks a run whose first
// quad is not yet known. NoQuad marks a piece that added no corners. JoinRuns does nothing when
// either quad fails IsSet.
constexpr TqdCreatorSegments::TQuad UnsetQuad = MinusTwoQuad;
constexpr TqdCreatorSegments::TQuad NoQuad = MinusOneQuad;

bool IsSet(const TqdCreatorSegments::TQuad& Q) noexcept {
  return Q[0] >= 0 && Q[1] >= 0 && Q[2] >= 0 && Q[3] >= 0;
}

// The unit right-hand normal (dy, -dx) of the direction A -> B in XY;
// (0, 0, 0) when A and B coincide in XY.
TFPoint RightNormal(const TFPoint& A, const TFPoint& B) noexcept {
  // Example: A (0,0), B (2,0) gives DX 2, DY 0, L 2 and the normal (0,-1,0), the right side when
  // going along +X.
  const double DX = B.X - A.X, DY = B.Y - A.Y;
  const double L = std::hypot(DX, DY);
  if (!(L > 0.0) || !std::isfinite(L)) return TFPoint{0, 0, 0};
  return TFPoint{DY / L, -DX / L, 0.0};
}

// The unit vector from C towards P in XY.
TFPoint RadialUnit(const TFPoint& C, const TFPoint& P) noexcept {
  const double A = std::atan2(P.Y - C.Y, P.X - C.X);
  return TFPoint{std::cos(A), std::sin(A), 0.0};
}

TFPoint Offset(const TFPoint& P, const TFPoint& V, double K) noexcept {
  return TFPoint{P.X + V.X * K, P.Y + V.Y * K, P.Z + V.Z * K};
}

bool SameXY(const TFPoint& A, const TFPoint& B) noexcept {
  return std::fabs(A.X - B.X) <= 1e-9 && std::fabs(A.Y - B.Y) <= 1e-9;
}

}  // namespace

// Points and PartCounts point into the polyline, so it must outlive this creator and keep those
// lists unchanged while Build runs.
TqdCreatorSegments::TqdCreatorSegments(TqdDXFPolyline* APolyline, const TFMatrix* AMatrix, TqdLines* Lines)
    : Polyline(APolyline), Matrix(AMatrix), OutlineLines(Lines) {
  if (Polyline != nullptr) {
    Closed = Polyline->IsClosed() ? 1 : 0;
    JoinDashed = (Polyline->GetFlags() & TqdCADBasePolyline::FlagJoinDashed) != 0 ? 1 : 0;
    ExtrusionRef = Polyline->GetExtrusionVector();
    Points = &Polyline->Points;
    PartCounts = &Polyline->PartCounts;
  }
  if (Lines != nullptr && !Lines->IsSolid()) PatternOff = 0;
}

TqdCreatorSegments::~TqdCreatorSegments() = default;

// Trailing part counts of -1 are dropped. FirstSegment is the first index left that is not -1, or
// -1 when there is none. Example: counts {-1, 3, 1, -1} with four vertices give SegmentCount 3 and
// FirstSegment 1.
void TqdCreatorSegments::ComputeSegments() {
  const auto& Vertices = Polyline->Vertices;
  // One part count per vertex; a shorter list (should one ever be) bounds
  // the segments.
  int32_t Count = static_cast<int32_t>(std::min(Vertices.size(), PartCounts->size()));
  while (Count > 0 && (*PartCounts)[std::size_t(Count - 1)] == -1) --Count;
  SegmentCount = Count;
  FirstSegment = -1;
  for (int32_t I = 0; I < SegmentCount; ++I) {
    if ((*PartCounts)[std::size_t(I)] != -1) {
      FirstSegment = I;
      break;
    }
  }
}

// The outline is rebuilt from scratch on each call. Its points are the corners of one quad per
// piece, in groups of four, in world coordinates once the build ends.
void TqdCreatorSegments::Build(bool APatternDisabled) {
  if (Polyline == nullptr || Points == nullptr || Points->GetCount() == 0 || PartCounts->empty() ||
      Polyline->Vertices.empty())
    return;
  PatternDisabled = APatternDisabled ? 1 : 0;
  ComputeSegments();
  const auto& Vertices = Polyline->Vertices;

  // The constant width of this build.  It is worked out here and never
  // written back: the polyline keeps the widths it was given.
  ConstantWidth = Polyline->ConstantWidth;
  const double W0 = Vertices[0]->GetStartWidth();
  // The width counts as shared only when the first start width is positive and every vertex from 0
  // to SegmentCount-2 has that width at both ends. Example: widths 0.5/0.5 on vertices 0 and 1
  // with SegmentCount 3 give ConstantWidth 0.5.
  bool Shared = W0 > 0.0 && SegmentCount >= 2;
  for (int32_t I = 0; Shared && I <= SegmentCount - 2; ++I)
    Shared = Vertices[std::size_t(I)]->GetStartWidth() == W0 && Vertices[std::size_t(I)]->GetEndWidth() == W0;
  if (Shared) {
    ConstantWidth = W0;
  } else if ((!(W0 > 0.0) || SegmentCount == 0) && ConstantWidth == 0.0) {
    ConstantWidth = Polyline->StartWidth;
  }

  if (!Polyline->Outline) Polyline->Outline = std::make_unique<TFPointList>();
  Output = Polyline->Outline.get();
  Output->Clear();
  // The polyline records the pattern the outline was cut with, or nullptr for a plain outline.
  if (!PatternInUse()) OutlineLines = nullptr;
  Polyline->OutlineLines = OutlineLines;
  if (FirstSegment < 0) return;

  // An open polyline has one segment fewer than it has vertices in use; a closed one adds the
  // closing segment.
  const int32_t Last = SegmentCount + (Closed != 0 ? 1 : 0) - 2;
  CurrentIndex = 0;
  FirstQuad = UnsetQuad;
  LastQuad = UnsetQuad;
  FirstRunDone = false;
  try {
    for (int32_t I = FirstSegment; I <= Last; ++I) {
      const int32_t Index = I < SegmentCount ? I : FirstSegment;
      const int32_t C = (*PartCounts)[std::size_t(Index)];
      // A skipped part count leaves CurrentIndex where it is, so no points are used up for it.
      if (C == -1) continue;
      const TqdDXFVertex* V = Vertices[std::size_t(Index)];
      // Face records hold indices, not points.
      if (V->IsFaceRecord()) continue;
      double Start = ConstantWidth, End = ConstantWidth;
      if (ConstantWidth == 0.0) {
        Start = V->GetStartWidth();
        End = V->GetEndWidth();
      }
      if (Start == 0.0 && End == 0.0) {
        CurrentIndex += C;
        LastQuad = UnsetQuad;
        // A segment without width ends the chain: the closing segment must
        // not be joined to a later run as if it were the first.
        FirstRunDone = true;
        continue;
      }
      HalfStart = Start / 2;
      HalfEnd = End / 2;
      SegmentPointCount = C;
      TFPoint Center{0, 0, 0};
      bool HasCenter = false;
      if (C > 1) {
        // More than one point marks an arc segment. Its end vertex wraps to vertex 0 on the
        // closing segment.
        const std::size_t Next = std::size_t(Index) + 1 < Vertices.size() ? std::size_t(Index) + 1 : 0;
        BulgeCenter(V->GetPoint(), Vertices[Next]->GetPoint(), Center, V->GetBulge());
        HasCenter = true;
        // The centre is in the polyline's own coordinates; so is the first
        // point of the arc once it is taken out of world coordinates.
        TFPoint First = Points->GetPoint(CurrentIndex % Points->GetCount());
        if (ExtrusionRef != nullptr) PointWCSToOCS(First, *ExtrusionRef);
        const double R = DistanceFPoint2D(Center, First);
        // Half widths are clamped to the radius so the inner edge does not cross the centre.
        // Example: R 1 and Start 3 give HalfStart 1.5, clamped to 1.
        if (R > 1e-9) {
          if (HalfStart > R) HalfStart = R;
          if (HalfEnd > R) HalfEnd = R;
        }
      }
      BuildSegment(Closed != 0 && I == Last, HasCenter ? &Center : nullptr);
    }
    // The corners were built in object coordinates and go back to world coordinates here.
    if (ExtrusionRef != nullptr) {
      TFPoint* P = Output->GetList();
      for (int32_t K = 0; K < Output->GetCount(); ++K) PointOCSToWCS(P[K], *ExtrusionRef);
    }
  } catch (...) {
    Output->Clear();
    WorkRun.Clear();
    throw;
  }
}

// The segment's C + 1 points start at CurrentIndex and wrap modulo the point count, so the closing
// segment ends on point 0. The 64-bit sum keeps the index from overflowing.
void TqdCreatorSegments::BuildSegment(bool Closing, const TFPoint* Center) {
  WorkRun.Clear();
  const int32_t N = Points->GetCount();
  if (N == 0) return;
  const int32_t C = SegmentPointCount;
  WorkRun.SetCapacity(C + 1);
  for (int32_t K = 0; K <= C; ++K) WorkRun.Add(Points->GetPoint(int32_t((int64_t(CurrentIndex) + K) % N)));
  if (ExtrusionRef != nullptr) {
    TFPoint* P = WorkRun.GetList();
    for (int32_t K = 0; K < WorkRun.GetCount(); ++K) PointWCSToOCS(P[K], *ExtrusionRef);
  }
  RunLength = 0.0;
  for (int32_t K = 1; K < WorkRun.GetCount(); ++K)
    RunLength += DistanceFPointEps(WorkRun.GetPoint(K - 1), WorkRun.GetPoint(K), 1e-9);
  // Only a two-point run is a straight line with one shared normal. Otherwise the normal stays
  // zero and each piece works out its own.
  Normal = WorkRun.GetCount() == 2 ? RightNormal(WorkRun.GetPoint(0), WorkRun.GetPoint(1)) : TFPoint{0, 0, 0};
  // The advance is by C, not C + 1, because a segment's last point is the next segment's first.
  CurrentIndex = int32_t((int64_t(CurrentIndex) + C) % N);

  if (!PatternInUse()) {
    BuildRun(WorkRun, Center);
  } else {
    // The run is scaled by the matrix scale so the pattern is laid out in drawing units. The
    // dashes are then scaled back into the run's units.
    TFPoint Scale = UnitScaleFPoint;
    TFPointList Run(&WorkRun);
    if (Matrix != nullptr) {
      GetMatrixScale(*Matrix, Scale, 1e-100);
      ScaleFPointList(Run, Scale);
    }
    TFPointList Dashes;
    const int32_t Kinds[1] = {Run.GetCount()};
    OutlineLines->ApplyToPolyline(Run, std::span<const int32_t>(Kinds, 1), false, Dashes);
    if (Matrix != nullptr) ScaleFPointList(Dashes, InvertFPoint(Scale));
    // With no dashes, or more than LineTypePointLimit points, the pattern is switched off for the
    // rest of this build and the plain run is used.
    if (Dashes.GetCount() > 0 && Dashes.GetCount() <= LineTypePointLimit) {
      BuildRun(Dashes, Center);
    } else {
      PatternDisabled = 1;
      BuildRun(WorkRun, Center);
    }
  }
  // The closing segment is mitred to the first run, unless a pattern is in use.
  if (Closing && !PatternInUse()) JoinRuns(LastQuad, LastStraight, FirstQuad, FirstStraight);
  WorkRun.Clear();
}

// BuildRun appends one quad per piece of List. It then joins the run's first quad to the previous
// run's last quad and records the ends for later joins.
void TqdCreatorSegments::BuildRun(const TFPointList& List, const TFPoint* Center) {
  const int32_t Count = List.GetCount();
  if (Count < 2) return;
  const bool Plain = !PatternInUse();
  const bool Straight = Center == nullptr;
  double Step = 0.0;
  // Plain runs taper by point index; patterned runs taper by distance from the start of the whole
  // segment. Example: HalfStart 1, HalfEnd 2 and Count 3 give Step 0.5 and half widths 1, 1.5 and
  // 2.
  if (Plain) {
    Step = (HalfEnd - HalfStart) / (Count - 1);
  } else if (RunLength > 0.0) {
    Step = (HalfEnd - HalfStart) / RunLength;
  }
  const TFPoint RunStart = WorkRun.GetCount() > 0 ? WorkRun.GetPoint(0) : List.GetPoint(0);
  auto HalfWidthAt = [&](int32_t K, const TFPoint& P) {
    if (Plain) return HalfStart + Step * K;
    return HalfStart + Step * DistanceFPointEps(RunStart, P, 1e-9);
  };
  TQuad RunFirst = UnsetQuad, RunLast = UnsetQuad;
  // Dash lists hold start and end pairs, so the gaps between pairs get no quad.
  const int32_t PieceStep = Plain ? 1 : 2;
  for (int32_t K = 0; K + 1 < Count; K += PieceStep) {
    const TFPoint P0 = List.GetPoint(K), P1 = List.GetPoint(K + 1);
    const double H0 = HalfWidthAt(K, P0), H1 = HalfWidthAt(K + 1, P1);
    TQuad Q = NoQuad;
    if (!(Plain && IsEqualFPoint(P0, P1, 1e-9))) {
      const int32_t Base = Output->GetCount();
      if (Straight) {
        TFPoint Nrm = Normal;
        // A zero normal has X equal to Y, so it is worked out again for this piece.
        if (Nrm.X == Nrm.Y) Nrm = RightNormal(P0, P1);
        // Straight corners: 0 and 1 lie on the right side at start and end, 2 and 3 on the left at
        // end and start. Arc corners use the same order, inner side first. JoinRuns relies on this
        // order.
        Output->Add(Offset(P0, Nrm, H0));
        Output->Add(Offset(P1, Nrm, H1));
        Output->Add(Offset(P1, Nrm, -H1));
        Output->Add(Offset(P0, Nrm, -H0));
      } else {
        const TFPoint U0 = RadialUnit(*Center, P0), U1 = RadialUnit(*Center, P1);
        Output->Add(Offset(P0, U0, -H0));
        Output->Add(Offset(P1, U1, -H1));
        Output->Add(Offset(P1, U1, H1));
        Output->Add(Offset(P0, U0, H0));
      }
      Q = TQuad{Base, Base + 1, Base + 2, Base + 3};
    }
    // With the pattern off, the empty pieces of a longer run (the repeated
    // end point of an arc) neither start nor end it.
    if (!IsSet(Q) && Plain && Count > 2) continue;
    if (RunFirst == UnsetQuad) RunFirst = Q;
    RunLast = Q;
  }
  // Dashes are joined to the previous run only when the polyline's join-dashed flag is set.
  if (Plain || JoinDashed != 0) JoinRuns(LastQuad, LastStraight, RunFirst, Straight);
  LastQuad = RunLast;
  LastStraight = Straight;
  // The first run that gives quads is kept for the closing join. FirstRunDone also stops a run
  // after a zero-width gap from taking its place.
  if (!FirstRunDone) {
    FirstQuad = RunFirst;
    FirstStraight = Straight;
    FirstRunDone = true;
  }
}

// Only X and Y move; the corner keeps its Z.
void TqdCreatorSegments::MoveOutlinePoint(int32_t Index, const TFPoint& P) {
  TFPoint Q = Output->GetPoint(Index);
  Q.X = P.X;
  Q.Y = P.Y;
  Output->SetPoint(Index, Q);
}

// Corners move to the points where the edge lines meet, giving a mitred join. When the lines do
// not meet, the angle test fails, or the meeting point falls on A's start corner, the quads are
// left as they are.
void TqdCreatorSegments::JoinRuns(const TQuad& A, bool AStraight, const TQuad& B, bool BStraight) {
  if (!IsSet(A) || !IsSet(B) || A == B) return;
  const TFPoint A0 = OutlinePoint(A[0]), A1 = OutlinePoint(A[1]), A2 = OutlinePoint(A[2]), A3 = OutlinePoint(A[3]);
  const TFPoint B0 = OutlinePoint(B[0]), B1 = OutlinePoint(B[1]), B2 = OutlinePoint(B[2]), B3 = OutlinePoint(B[3]);
  TFPoint X1{}, X2{};
  // The centre lines of both pieces are compared first; parallel pieces need no mitre. A turn
  // sharp enough to fail the angle test keeps its open corners instead of a long spike.
  if (AStraight && BStraight) {
    const std::array<TFPoint, 2> SA{MiddleFPoint(A0, A3), MiddleFPoint(A1, A2)};
    const std::array<TFPoint, 2> SB{MiddleFPoint(B0, B3), MiddleFPoint(B1, B2)};
    if (IsSegmentsParallel2D(SA, SB, 1e-6)) return;
    if (!GetLinesIntersection2D(A0, A1, B1, B0, X1, 1e-15)) return;
    if (!GetLinesIntersection2D(A3, A2, B2, B3, X2, 1e-15)) return;
    if (!(GetAngleAtVertex(X1, A0, B1) > 29.0) || !(GetAngleAtVertex(X2, A3, B2) > 29.0)) return;
    if (SameXY(X1, A0) || SameXY(X2, A3)) return;
    MoveOutlinePoint(A[1], X1);
    MoveOutlinePoint(B[0], X1);
    MoveOutlinePoint(A[2], X2);
    MoveOutlinePoint(B[3], X2);
  } else if (AStraight) {
    // The straight piece's end corners go onto the arc's start cross line.
    if (!GetLinesIntersection2D(B0, B3, A0, A1, X1, 1e-15)) return;
    if (!GetLinesIntersection2D(B0, B3, A3, A2, X2, 1e-15)) return;
    if (!(GetAngleAtVertex(X1, A0, B0) >= 14.5) || !(GetAngleAtVertex(X2, A3, B3) >= 14.5)) return;
    MoveOutlinePoint(A[1], X1);
    MoveOutlinePoint(A[2], X2);
  } else if (BStraight) {
    // The straight piece's start corners go onto the arc's end cross line.
    if (!GetLinesIntersection2D(A1, A2, B1, B0, X1, 1e-15)) return;
    if (!GetLinesIntersection2D(A1, A2, B2, B3, X2, 1e-15)) return;
    if (!(GetAngleAtVertex(X1, B1, A1) >= 14.5) || !(GetAngleAtVertex(X2, B2, A2) >= 14.5)) return;
    MoveOutlinePoint(B[0], X1);
    MoveOutlinePoint(B[3], X2);
  }
}

}  // namespace qd
