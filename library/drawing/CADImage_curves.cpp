// The drawing of points, lines, solids, 3-D faces, circles, arcs, polylines,
// meshes, polyface meshes, splines and leaders.
//
// Every routine works on the entity's stored geometry (curves arrive
// flattened by their Loaded) projected through the draw matrix, and ends in
// the output primitives of CADImage_output.cpp.  Two shared outputs carry
// most of the pixels: OutPointList (a run of points, thinned to what shows
// on the device) and DrawSegments (the dash pairs of a line-type pattern).
//
// A thin pen on screen leaves out the last pixel of a polyline; the routines
// add one more point one pixel below the last one where that pixel matters
// ("end pixel").  Export targets get exactly the points.
//
// Patterns are scaled for one entity at a time: a routine that scales a
// pattern (PatternVisible) restores its scale when the entity is done, also
// when an exception passes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

// Capacities of the point buffers: what a reset reserves, and the most a
// buffer keeps between draws.
constexpr int32_t ReservedBufferPoints = 100000;
constexpr int32_t KeptBufferPoints = 1000000;

// Pattern periods and point steps below this many pixels do not show.
constexpr double PatternPixels = 1.5;
// Points closer than this many pixels are dropped from point runs.
constexpr double ThinningPixels = 0.5;
// Circles, arcs and ellipses are cut into chords that leave the curve by at
// most this many device units: half a pixel on screen, half a unit on the
// integer grid of an export page (where points are rounded to whole units
// anyway).  A curve needs no more parts than that at any size.
constexpr double ChordTolerance = 0.5;
constexpr int32_t MaxCurveParts = 4096;
// Curves of at most this many points are made for each draw, never kept.
constexpr int32_t CheapCurvePoints = 16;

// One more without passing the largest coordinate (device coordinates are
// pinned there already).
int32_t NextCoordinate(int32_t V) noexcept { return V < std::numeric_limits<int32_t>::max() ? V + 1 : V; }

// The pixel one lower: the end pixel that a thin pen leaves out.
TPoint PixelBelow(const TPoint& P) noexcept { return TPoint{P.X, NextCoordinate(P.Y)}; }
TPoint PixelRight(const TPoint& P) noexcept { return TPoint{NextCoordinate(P.X), P.Y}; }

int32_t PinToInt32(int64_t V) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t RoundToInt32(double V) noexcept { return PinToInt32(Round(V)); }

TPoint Project(const TqdCADImage& Image, const TFPoint& P) noexcept {
  TPoint Pt;
  Image.WorldToScreen(P, Pt);
  return Pt;
}

// The drawing length of Pixels device pixels, on the draw matrix or on its
// backup (the matrix outside the block being drawn).
double PixelLength(const TqdCADImage& Image, double Pixels, bool UseDrawMatrix) noexcept {
  double A = 0.0, B = 0.0;
  Image.PixelsToUnits(A, B, UseDrawMatrix, Pixels);
  return A;
}

// The length below which a pattern period does not show: a picture made
// from a DWG file measures it outside the block being drawn.
double PatternThreshold(const TqdCADImage& Image) noexcept {
  return PixelLength(Image, PatternPixels, !Image.IsDWGImage());
}

// The vector of a thickness T along the extrusion N (through its object
// coordinate system when N is not the default).
TFPoint ThicknessVector(const TFPoint& N, double T) noexcept {
  TFPoint V{0.0, 0.0, T};
  if (IsExtruded(N)) PointOCSToWCS(V, N);
  return V;
}

TqdDXFConverter* DocumentOf(const TqdDXFEntity* Entity, TqdDXFConverter* Fallback) noexcept {
  TqdDXFConverter* Doc = Entity != nullptr ? Entity->GetConverter() : nullptr;
  return Doc != nullptr ? Doc : Fallback;
}

// Puts a pattern's scale back (kept as a Single) when the entity is done.
class TPatternScaleGuard {
public:
  explicit TPatternScaleGuard(TqdLines* ALines) noexcept
      : Lines(ALines), Saved(ALines != nullptr ? static_cast<float>(ALines->GetScale()) : 1.0f) {}
  ~TPatternScaleGuard() {
    if (Lines != nullptr) Lines->SetScale(Saved);
  }
  TPatternScaleGuard(const TPatternScaleGuard&) = delete;
  TPatternScaleGuard& operator=(const TPatternScaleGuard&) = delete;

private:
  TqdLines* Lines;
  float Saved;
};

// Puts a pattern's Continuous and FitWhole flags back.
class TPatternFlagsGuard {
public:
  explicit TPatternFlagsGuard(TqdLines& ALines) noexcept
      : Lines(ALines), Continuous(ALines.GetContinuous()), FitWhole(ALines.GetFitWhole()) {}
  ~TPatternFlagsGuard() {
    Lines.SetContinuous(Continuous);
    Lines.SetFitWhole(FitWhole);
  }
  TPatternFlagsGuard(const TPatternFlagsGuard&) = delete;
  TPatternFlagsGuard& operator=(const TPatternFlagsGuard&) = delete;

private:
  TqdLines& Lines;
  bool Continuous;
  bool FitWhole;
};

// A closed outline stroked as one path figure, so that its closing corner
// is joined like the others.  A null context brackets nothing; a bracket
// left by an exception is abandoned.
class TPathBracket {
public:
  explicit TPathBracket(TDeviceContext* ADC) : DC(ADC) {
    if (DC != nullptr) DC->BeginPath();
  }
  ~TPathBracket() {
    if (DC != nullptr) DC->AbortPath();
  }
  TPathBracket(const TPathBracket&) = delete;
  TPathBracket& operator=(const TPathBracket&) = delete;
  void Stroke() {
    if (DC == nullptr) return;
    DC->CloseFigure();
    DC->EndPath();
    DC->StrokePath();
    DC = nullptr;
  }

private:
  TDeviceContext* DC;
};

template <class T>
void ResetBuffer(std::vector<T>& Buffer, bool Reserve) {
  if (Reserve) {
    std::vector<T>().swap(Buffer);
    Buffer.reserve(ReservedBufferPoints);
  } else {
    Buffer.clear();
    if (Buffer.capacity() > std::size_t(KeptBufferPoints)) {
      std::vector<T>().swap(Buffer);
      Buffer.reserve(KeptBufferPoints);
    }
  }
}

// Every point of List projected into Pixels (replacing its content).
void ProjectAll(const TqdCADImage& Image, const TFPointList& List, std::vector<TPoint>& Pixels) {
  const int32_t Count = List.GetCount();
  Pixels.resize(std::size_t(Count));
  for (int32_t I = 0; I < Count; ++I) Pixels[std::size_t(I)] = Project(Image, List.GetPoint(I));
}

}  // namespace

// ---------------------------------------------------------------- shared routines

void TqdCADImage::ResetPointBuffers(bool Reserve) {
  ResetBuffer(ScreenPoints, Reserve);
  ResetBuffer(SegmentPoints, Reserve);
  PatternPoints.Clear();
  if (Reserve)
    PatternPoints.SetCapacity(ReservedBufferPoints);
  else if (PatternPoints.GetCapacity() > KeptBufferPoints)
    PatternPoints.SetCapacity(KeptBufferPoints);
}

const TFPointList& TqdCADImage::CurvePoints(const TqdCADBasePolyline* Poly) {
  // A run of a few points costs less to make again than to keep (a heap
  // block for each of a million small polylines made the first draw of a
  // large drawing twice as slow as the next).
  if (KeepCurvePoints && (!Poly->ArePointsDeferred() || Poly->GetPointCount() > CheapCurvePoints))
    return Poly->GetPoints();
  if (CurvePointBuffer.GetCapacity() > KeptBufferPoints) CurvePointBuffer.Clear(true);
  return Poly->GetPointsInto(CurvePointBuffer);
}

TqdLines* TqdCADImage::EntityLines(TqdDXFEntity* Entity) const {
  if (CurrentLines != nullptr) return CurrentLines;
  return Entity != nullptr ? Entity->GetLines() : nullptr;
}

bool TqdCADImage::IsViewRotated() const {
  TFMatrix M;
  GetLayoutMatrix(M);
  for (int32_t Row = 0; Row < 3; ++Row) {
    const TFPoint& R = M.M[Row];
    const double Diagonal[3] = {Row == 0 ? 1.0 : 0.0, Row == 1 ? 1.0 : 0.0, Row == 2 ? 1.0 : 0.0};
    if (std::fabs(R.X - Diagonal[0]) > 1e-6 || std::fabs(R.Y - Diagonal[1]) > 1e-6 ||
        std::fabs(R.Z - Diagonal[2]) > 1e-6)
      return true;
  }
  return false;
}

bool TqdCADImage::PatternVisible(TqdDXFEntity* Entity) {
  PatternPoints.Clear();
  TqdLines* Lines = EntityLines(Entity);
  if (Entity == nullptr || Lines == nullptr) return false;
  const TqdDXFConverter* Doc = DocumentOf(Entity, Converter);
  const double LTScale = Doc != nullptr ? Doc->GetLTScale() : 1.0;
  Lines->SetScale(LTScale * Lines->GetScale() * Entity->GetLineTypeScale());
  return Lines->GetPatternSize() * Lines->GetScale() > PatternThreshold(*this);
}

void TqdCADImage::GeneratePatternSegments(TqdDXFEntity* Entity, TqdLines* Lines, TFPointList& Result,
                                          const TFMatrix& BlockTransform) {
  if (Entity == nullptr || Lines == nullptr) return;
  // In a DWG picture dashes are measured in the scaled block, so that they
  // keep their length under non-uniform insert scales: the points go into
  // the block's scale and the dashes come back out of it.
  const bool ScaleBack = DrawState.CurrentInsert != nullptr && IsDWGImage();
  TFPoint S{1.0, 1.0, 1.0};
  if (ScaleBack) GetMatrixScale(BlockTransform, S, 1e-100);
  const int32_t First = Result.GetCount();
  const TqdEntType Kind = TqdEntType(Entity->GetEntType() & 0x7F);

  if (Kind == ceLine) {
    const auto* Line = ObjectAs<const TqdDXFLine>(Entity);
    if (Line == nullptr) return;
    Lines->ApplyToSegment(MulFPoint(Line->GetPoint(), S), MulFPoint(Line->GetPoint1(), S), Result);
  } else {
    auto* Poly = ObjectAs<TqdCADBasePolyline>(Entity);
    if (Poly == nullptr) return;
    TPatternFlagsGuard Flags(*Lines);
    const bool Continuous = Poly->GetContinuousLineType() && IsDWGImage() && !Poly->HasWidth();
    if (Continuous) {
      Lines->SetContinuous(true);
      Lines->SetFitWhole(true);
      Lines->BuildPattern(Poly->GetConverter());
    }
    // A copy: the entity's own points are never changed by drawing.
    TFPointList Work(&CurvePoints(Poly));
    if (ScaleBack) ScaleFPointList(Work, S);
    const bool Closed = Poly->IsClosed();
    if (Kind == cePolyline || Kind == ceLWPolyline) {
      auto* Polyline = ObjectAs<TqdDXFPolyline>(Entity);
      if (Polyline == nullptr) return;
      const std::vector<int32_t>& SegmentKinds = Polyline->GetPartCounts();
      // A continuous pattern on a closed outline starts after its first
      // segment and runs once round to it.
      if (Continuous && Closed && !SegmentKinds.empty() && Work.GetCount() > 0) {
        Work.RotateLeft(SegmentKinds.front());
        Work.Add(Work.GetFirst());
      }
      Lines->ApplyToPolyline(Work, SegmentKinds, Closed, Result);
      RebuildWidthOutline(Entity, Lines, ScaleBack ? &BlockTransform : nullptr);
    } else if (Kind == ceImageEnt || Kind == ceWipeout) {
      Lines->ApplyToSegments(Work, Result, Closed);
    } else if (Kind == ceCircle) {
      Lines->ApplyToCurve(Work, Result, Closed);
    } else {
      Lines->ApplyToCurve(Work, Result, false);
    }
  }

  if (ScaleBack) {
    const TFPoint Inverse = InvertFPoint(S);
    for (int32_t I = First; I < Result.GetCount(); ++I) Result.SetPoint(I, MulFPoint(Result.GetPoint(I), Inverse));
  }
}

void TqdCADImage::RebuildWidthOutline(TqdDXFEntity* Polyline, TqdLines* Lines, const TFMatrix* Matrix) {
  auto* P = ObjectAs<TqdDXFPolyline>(Polyline);
  if (P == nullptr || !P->HasWidth() || P->GetOutlineLines() == Lines) return;
  P->BuildWidthOutline(Lines, Matrix);
}

void TqdCADImage::OutPixelPair(TqdDXFEntity* Entity, const TPoint& A, const TPoint& B) {
  if (A == B) {
    OutPixel(Entity, A, DrawState.CurrentColor);
    return;
  }
  SegmentPoints.assign({A, B});
  if (ThinPen()) SegmentPoints.push_back(PixelBelow(B));
  OutPolyline(Entity, SegmentPoints.data(), int32_t(SegmentPoints.size()));
}

void TqdCADImage::OutPointList(TqdDXFEntity* Entity, const TFPointList& Points, bool Closed) {
  const int32_t Count = Points.GetCount();
  if (Count < 2) return;
  if (Count == 2) {
    OutPixelPair(Entity, Project(*this, Points.GetPoint(0)), Project(*this, Points.GetPoint(1)));
    return;
  }
  // Points within half a pixel of the last one put out are dropped; the
  // last dropped one goes out before the next kept one, so corners stay.
  // A pixel equal to the one before it adds nothing and is left out.
  const double Tol = PixelLength(*this, ThinningPixels, true);
  SegmentPoints.clear();
  TFPoint Last = Points.GetPoint(0);
  SegmentPoints.push_back(Project(*this, Last));
  bool Skipped = false;
  TFPoint LastSkipped{};
  for (int32_t I = 1; I < Count; ++I) {
    const TFPoint P = Points.GetPoint(I);
    if (std::fabs(P.X - Last.X) > Tol || std::fabs(P.Y - Last.Y) > Tol || std::fabs(P.Z - Last.Z) > Tol) {
      if (Skipped) {
        const TPoint Corner = Project(*this, LastSkipped);
        if (Corner != SegmentPoints.back()) SegmentPoints.push_back(Corner);
      }
      const TPoint Kept = Project(*this, P);
      if (Kept != SegmentPoints.back()) SegmentPoints.push_back(Kept);
      Last = P;
      Skipped = false;
    } else {
      Skipped = true;
      LastSkipped = P;
    }
  }
  if (SegmentPoints.size() < 2) return;
  if (Closed)
    SegmentPoints.push_back(SegmentPoints.front());
  else if (ThinPen())
    SegmentPoints.push_back(PixelBelow(SegmentPoints.back()));
  OutPolyline(Entity, SegmentPoints.data(), int32_t(SegmentPoints.size()));
}

void TqdCADImage::OutCurve(TqdDXFEntity* Entity, const TqdCADBasePolyline* Poly, bool Closed) {
  // OutPointList keeps no point of a run of more than two that stays within
  // Tol of its first point in X, Y and Z; every point lies in the box, so a
  // box that narrow says the same without the points being generated (on a
  // small picture of a dense drawing, most curves).
  if (Poly->GetPointCount() > 2) {
    const TFRect B = Poly->GetBox();
    const double Tol = PixelLength(*this, ThinningPixels, true);
    if (IsBadBox(B) == 0 && B.Right() - B.Left() <= Tol && B.Top() - B.Bottom() <= Tol && B.Z2() - B.Z1() <= Tol) return;
  }
  const auto* Curve = ObjectAs<const TqdDXFCircle>(Poly);
  if (Curve == nullptr || Poly->HasThickness()) {
    OutPointList(Entity, CurvePoints(Poly), Closed);
    return;
  }
  // Flattened for the target, whatever the document's part count: a circle
  // a pixel across needs four chords, not 48, and keeps none of them.
  if (CurvePointBuffer.GetCapacity() > KeptBufferPoints) CurvePointBuffer.Clear(true);
  CurvePointBuffer.Clear();
  Curve->AppendCurvePoints(CurvePointBuffer, CurveParts(*Curve));
  OutPointList(Entity, CurvePointBuffer, Closed);
}

int32_t TqdCADImage::CurveParts(const TqdDXFCircle& Curve) const {
  double R1 = 0, R2 = 0, Start = 0, End = 0, SinR = 0, CosR = 1;
  Curve.GetArcParams(R1, R2, Start, End, SinR, CosR);
  const TFMatrix& M = DrawState.DrawMatrix;
  double Scale = 0;
  for (int I = 0; I < 3; ++I) Scale = std::max(Scale, std::sqrt(M.M[I].X * M.M[I].X + M.M[I].Y * M.M[I].Y + M.M[I].Z * M.M[I].Z));
  const double Radius = std::max(std::fabs(R1), std::fabs(R2)) * Scale;
  const double Sweep = std::fabs(End - Start) * M_PI / 180.0;
  // A chord over the angle A leaves a circle of radius R by R (1 - cos(A / 2)).
  const double Step = Radius > ChordTolerance ? std::min(2.0 * std::acos(1.0 - ChordTolerance / Radius), M_PI / 2)
                                              : M_PI / 2;
  const double Parts = std::ceil(Sweep / Step);
  if (!(Parts >= 1)) return 1;
  return int32_t(std::min(Parts, double(MaxCurveParts)));
}

void TqdCADImage::DrawSegments(TqdDXFEntity* Entity, const TFPointList& Dashes, bool Closed) {
  TqdLines* Lines = EntityLines(Entity);
  if (const auto* Poly = ObjectAs<const TqdCADBasePolyline>(Entity)) {
    // Dashes that do not show, on a curve whose every step is below what
    // shows, are drawn as the curve itself.
    const bool PeriodShows = Lines != nullptr && !Lines->IsSolid() &&
                             Lines->GetPatternSize() * Lines->GetScale() >= PatternThreshold(*this);
    if (!PeriodShows) {
      const double Step = PixelLength(*this, PatternPixels, true);
      const TFPointList& Own = CurvePoints(Poly);
      bool Fine = true;
      for (int32_t I = 1; I < Own.GetCount() && Fine; ++I) {
        const TFPoint A = Own.GetPoint(I - 1), B = Own.GetPoint(I);
        Fine = std::fabs(B.X - A.X) <= Step && std::fabs(B.Y - A.Y) <= Step;
      }
      if (Fine) {
        OutPointList(Entity, Own, Closed);
        return;
      }
    }
  }

  const bool Thin = ThinPen();
  SegmentPoints.clear();
  DotPoints.clear();
  const int32_t Pairs = Dashes.GetCount() / 2;
  for (int32_t I = 0; I < Pairs; ++I) {
    const TPoint A = Project(*this, Dashes.GetPoint(2 * I));
    const TPoint B = Project(*this, Dashes.GetPoint(2 * I + 1));
    if (A == B) {
      DotPoints.push_back(A);
      DotPoints.push_back(PixelBelow(A));
    } else {
      SegmentPoints.push_back(A);
      SegmentPoints.push_back(B);
      if (Thin) SegmentPoints.push_back(PixelBelow(B));
    }
  }

  const int32_t DashCount = int32_t(SegmentPoints.size() / (Thin ? 3 : 2));
  const int32_t DotCount = int32_t(DotPoints.size() / 2);
  SegmentCounts.assign(std::size_t(std::max(DashCount, DotCount)), 2);
  if (DashCount > 0) {
    if (Thin) {
      SegmentCountsPlus.assign(std::size_t(DashCount), 3);
      OutPolyPolyline(Entity, SegmentPoints, DashCount, SegmentCountsPlus.data());
    } else {
      for (int32_t I = 0; I < DashCount; ++I) OutPolyline(Entity, &SegmentPoints[std::size_t(2 * I)], 2);
    }
  }
  if (DotCount > 0) OutPolyPolyline(Entity, DotPoints, DotCount, SegmentCounts.data());
}

// ---------------------------------------------------------------- points, lines, solids, faces

void TqdCADImage::DrawPoint(TqdDXFEntity* Entity) {
  const auto* Point = ObjectAs<const TqdDXFPoint>(Entity);
  if (Point == nullptr) return;
  const double Thickness = Point->GetThickness();
  const bool Thick = std::fabs(Thickness) > 1e-6;
  const TqdPointDisplayShapes* Shapes = Point->GetDisplayShapes();

  if (Shapes == nullptr) {
    // A point is two pixels: to the raised point when the thickness shows,
    // else to its right neighbour.
    const TPoint P = Project(*this, Point->GetPoint());
    TPoint Q = PixelRight(P);
    if (Thick) {
      const TPoint Raised =
          Project(*this, AddFPoint(Point->GetPoint(), ThicknessVector(Point->GetExtrusion(), Thickness)));
      if (Raised != P) Q = Raised;
    }
    SegmentPoints.assign({P, Q});
    OutPolyline(Entity, SegmentPoints.data(), 2);
    return;
  }

  const auto& Runs = Shapes->Runs;
  for (const std::vector<TFPoint>& Run : Runs) {
    if (Run.empty()) continue;
    SegmentPoints.clear();
    for (const TFPoint& P : Run) SegmentPoints.push_back(Project(*this, P));
    // A one-point run (the point itself) shows as a point does.
    if (SegmentPoints.size() == 1) SegmentPoints.push_back(PixelRight(SegmentPoints.front()));
    OutPolyline(Entity, SegmentPoints.data(), int32_t(SegmentPoints.size()));
  }
  // With a thickness the second half of the runs is the raised copy of the
  // first: each point is joined to its copy.
  if (!Thick || Runs.size() < 2 || Runs.size() % 2 != 0) return;
  const std::size_t Half = Runs.size() / 2;
  SegmentPoints.clear();
  for (std::size_t R = 0; R < Half; ++R) {
    const std::size_t N = std::min(Runs[R].size(), Runs[R + Half].size());
    for (std::size_t K = 0; K < N; ++K) {
      SegmentPoints.push_back(Project(*this, Runs[R][K]));
      SegmentPoints.push_back(Project(*this, Runs[R + Half][K]));
    }
  }
  const int32_t Pieces = int32_t(SegmentPoints.size() / 2);
  if (Pieces == 0) return;
  SegmentCounts.assign(std::size_t(Pieces), 2);
  OutPolyPolyline(Entity, SegmentPoints, Pieces, SegmentCounts.data());
}

void TqdCADImage::DrawThickSegment(TqdDXFEntity* Entity, const TFPoint& A, const TFPoint& B) {
  const auto* Pen = ObjectAs<const TqdDXFPenLine>(Entity);
  if (Pen == nullptr) return;
  const TFPoint V = ThicknessVector(Pen->GetExtrusion(), Pen->GetThickness());
  const TPoint PA = Project(*this, A), PB = Project(*this, B);
  const TPoint PBRaised = Project(*this, AddFPoint(B, V)), PARaised = Project(*this, AddFPoint(A, V));
  if (PA == PB && PB == PBRaised) {
    OutPixel(Entity, PA, DrawState.CurrentColor);
    return;
  }
  SegmentPoints.assign({PA, PB, PBRaised, PARaised, PA});
  OutPolyline(Entity, SegmentPoints.data(), 5);
}

void TqdCADImage::DrawLine(TqdDXFEntity* Entity) {
  auto* Line = ObjectAs<TqdDXFLine>(Entity);
  if (Line == nullptr) return;
  TqdLines* Lines = EntityLines(Entity);
  const bool Solid = Lines == nullptr || Lines->IsSolid();
  const TFPoint A = Line->GetPoint(), B = Line->GetPoint1();

  if (Line->GetThickness() != 0.0) {
    if (Solid) {
      DrawThickSegment(Entity, A, B);
      return;
    }
    TPatternScaleGuard Scale(Lines);
    if (!PatternVisible(Entity)) {
      DrawThickSegment(Entity, A, B);
      return;
    }
    GeneratePatternSegments(Entity, Lines, PatternPoints, DrawState.BlockTransform);
    for (int32_t I = 0; I + 1 < PatternPoints.GetCount(); I += 2)
      DrawThickSegment(Entity, PatternPoints.GetPoint(I), PatternPoints.GetPoint(I + 1));
    return;
  }

  if (Solid) {
    if (PointsCollected && EntityPointCount >= 2)
      OutPixelPair(Entity, EntityPoints[0], EntityPoints[1]);
    else
      OutPixelPair(Entity, Project(*this, A), Project(*this, B));
    return;
  }
  TPatternScaleGuard Scale(Lines);
  if (PatternVisible(Entity)) {
    GeneratePatternSegments(Entity, Lines, PatternPoints, DrawState.BlockTransform);
    DrawSegments(Entity, PatternPoints, false);
  } else {
    OutPixelPair(Entity, Project(*this, A), Project(*this, B));
  }
}

void TqdCADImage::DrawSolid(TqdDXFEntity* Entity) {
  const auto* Solid = ObjectAs<const TqdDXFSolid>(Entity);
  if (Solid == nullptr) return;
  SetPenWidth(1);
  SetColor(DrawState.CurrentColor, ckBrush);
  const std::array<TFPoint, 4> Corners = Solid->GetCorners();
  std::array<TPoint, 5> Bottom{}, Top{};
  const bool Collected = PointsCollected && EntityPointCount >= 4;
  for (std::size_t I = 0; I < 4; ++I) Bottom[I] = Collected ? EntityPoints[I] : Project(*this, Corners[I]);
  Bottom[4] = Bottom[0];

  // Flat: the thickness does not show, or the view looks straight down on
  // a plain screen mapping.
  const TFMatrix& M = DrawState.DrawMatrix;
  const double Thickness = Solid->GetThickness();
  const double Lift = std::max(std::fabs(Corners[0].Z), std::fabs(Thickness));
  const TFPoint LiftOnScreen = TransformVector(TFPoint{0.0, 0.0, Lift}, M);
  const bool LiftShows = std::fabs(LiftOnScreen.X) > 1e-6 || std::fabs(LiftOnScreen.Y) > 1e-6;
  const bool Flat = (std::fabs(Thickness) <= 1e-6 && !LiftShows) || !MatrixHasRotation(M, true);
  bool Sides = false;
  if (Flat) {
    Top = Bottom;
  } else {
    const TFPoint V = ThicknessVector(Solid->GetExtrusion(), Thickness);
    for (std::size_t I = 0; I < 4; ++I) Top[I] = Project(*this, AddFPoint(Corners[I], V));
    Top[4] = Top[0];
    Sides = !IsExporting;
  }
  OutQuad(Entity, Bottom, Top, Sides);
}

void TqdCADImage::Draw3dFace(TqdDXFEntity* Entity) {
  const auto* Face = ObjectAs<const TqdDXF3dFace>(Entity);
  if (Face == nullptr) return;
  // GetCorners gives the solid's drawing order (first, second, fourth,
  // third corner); a face's edges run first-second-third-fourth.
  const std::array<TFPoint, 4> C = Face->GetCorners();
  const std::array<TFPoint, 4> Corners{C[0], C[1], C[3], C[2]};
  const int32_t Hidden = Face->GetEdgeFlags();
  TqdLines* Lines = EntityLines(Entity);
  const bool Solid = Lines == nullptr || Lines->IsSolid();
  TPatternScaleGuard Scale(Solid ? nullptr : Lines);
  const bool Dashed = !Solid && PatternVisible(Entity);
  TFPointList Dashes;
  for (std::size_t E = 0; E < 4; ++E) {
    if ((Hidden & (1 << E)) != 0) continue;
    const TFPoint& A = Corners[E];
    const TFPoint& B = Corners[(E + 1) % 4];
    if (Dashed) {
      Dashes.Clear();
      Lines->ApplyToSegment(A, B, Dashes);
      DrawSegments(Entity, Dashes, false);
    } else {
      SegmentPoints.assign({Project(*this, A), Project(*this, B)});
      OutPolyline(Entity, SegmentPoints.data(), 2);
    }
  }
}

// ---------------------------------------------------------------- circles and arcs

bool TqdCADImage::NativeArcAllowed(TqdDXFEntity* Entity, bool Circle) {
  const auto* Curve = ObjectAs<const TqdDXFCircle>(Entity);
  if (!NativeArcs || Curve == nullptr) return false;
  const TqdLines* Lines = EntityLines(Entity);
  if (Lines != nullptr && !Lines->IsSolid()) return false;
  TqdDXFConverter* Doc = DocumentOf(Entity, Converter);
  if (Doc == nullptr) return false;
  const TFPoint View = Doc->GetViewDirection();
  if (View.X != 0.0 || View.Y != 0.0 || !(View.Z > 0.0)) return false;
  if (IsViewRotated()) return false;
  if (Circle && Doc->IsNonPlanView()) return false;
  // The device shapes have their axes along the device axes: a draw matrix
  // that turns the plane (a rotated insert) keeps only circles round, and
  // only when it scales X and Y alike; a circle in a tilted plane is no
  // circle on the device.
  const TFMatrix& M = DrawState.DrawMatrix;
  if (MatrixHasRotation(M, false)) {
    if (!Circle) return false;
    const double SX = Hypot2(M.M[0].X, M.M[0].Y), SY = Hypot2(M.M[1].X, M.M[1].Y);
    if (std::fabs(SX - SY) > 1e-6 * std::max(SX, SY)) return false;
  }
  const TFPoint N = Curve->GetExtrusion();
  return N.X == 0.0 && N.Y == 0.0;
}

void TqdCADImage::DrawCircle(TqdDXFEntity* Entity) {
  if (!NativeArcAllowed(Entity, true)) {
    DrawPolyline(Entity);
    return;
  }
  const auto* Circle = static_cast<const TqdDXFCircle*>(Entity);
  TFPoint Centre = Circle->GetPoint();
  if (Circle->HasExtrusion()) PointOCSToWCS(Centre, Circle->GetExtrusion());
  const TPoint C = Project(*this, Centre);
  DrawState.XScale = 0.0f;
  DrawState.YScale = 0.0f;
  CalcArcAxes(DrawState);
  const double R = Circle->GetRadius();
  const int64_t RX = std::llabs(Round(R * DrawState.XScale));
  const int64_t RY = std::llabs(Round(R * DrawState.YScale));
  const int32_t Left = PinToInt32(int64_t(C.X) - RX), Right = PinToInt32(int64_t(C.X) + RX);
  const int32_t Top = PinToInt32(int64_t(C.Y) - RY), Bottom = PinToInt32(int64_t(C.Y) + RY);
  if (IsExporting || Canvas == nullptr) {
    // Export targets have no ellipse event: an arc whose ends meet is the
    // whole ellipse.
    OutArc(Entity, Left, Top, Right, Bottom, Right, C.Y, Right, C.Y);
    return;
  }
  const TBrush Old = Canvas->SelectBrush(MakeNullBrush());
  Canvas->Ellipse(Left, Top, Right, Bottom);
  Canvas->SelectBrush(Old);
}

void TqdCADImage::DrawArc(TqdDXFEntity* Entity) {
  if (!NativeArcAllowed(Entity, false)) {
    DrawPolyline(Entity);
    return;
  }
  TqdArcDrawParams Params;
  GetArcDrawParams(Entity, DrawState, Params);
  if (!Params.Valid) {
    DrawPolyline(Entity);
    return;
  }
  const TFRect& Box = Params.Box;
  const int32_t Left = RoundToInt32(std::min(Box.Left(), Box.Right()));
  const int32_t Right = RoundToInt32(std::max(Box.Left(), Box.Right()));
  const int32_t Top = RoundToInt32(std::min(Box.Top(), Box.Bottom()));
  const int32_t Bottom = RoundToInt32(std::max(Box.Top(), Box.Bottom()));
  TPoint S{RoundToInt32(Params.StartPoint.X), RoundToInt32(Params.StartPoint.Y)};
  TPoint E{RoundToInt32(Params.EndPoint.X), RoundToInt32(Params.EndPoint.Y)};
  // The ends come counter-clockwise with the device's Y axis taken as up.
  // A device arc runs counter-clockwise as the target shows it: on a target
  // whose Y grows downwards (the screen, and exports without YAxisUp) that
  // is the other way round in its coordinates.
  if (!(IsExporting && Converter != nullptr && Converter->GetYAxisUp())) std::swap(S, E);
  if (S == E) {
    // Ends on one pixel: a short arc is that pixel, but an arc of more than
    // half a turn (a whole ellipse among them) is all but closed, and a
    // device arc whose ends meet draws the whole ellipse.
    double R1 = 0, R2 = 0, Start = 0, End = 0, SinR = 0, CosR = 1;
    static_cast<const TqdDXFCircle*>(Entity)->GetArcParams(R1, R2, Start, End, SinR, CosR);
    if (!(End - Start > 180.0)) {
      OutPixel(Entity, S, DrawState.CurrentColor);
      return;
    }
  }
  OutArc(Entity, Left, Top, Right, Bottom, S.X, S.Y, E.X, E.Y);
}

// ---------------------------------------------------------------- polylines

void TqdCADImage::DrawPolyline(TqdDXFEntity* Entity) {
  auto* Poly = ObjectAs<TqdCADBasePolyline>(Entity);
  if (Poly == nullptr) return;
  ScreenPoints.clear();
  auto* Polyline = ObjectAs<TqdDXFPolyline>(Entity);
  if (Polyline != nullptr && Polyline->IsMesh()) {
    DrawMesh(Entity, Polyline->GetM(), Polyline->GetN(), CurvePoints(Poly), Poly->GetLineTypeNotApplied());
  } else if (Poly->HasThickness()) {
    // The base run followed by its raised copy: a mesh of two rows.
    DrawMesh(Entity, 2, Poly->GetPointCount() / 2, CurvePoints(Poly), Poly->GetLineTypeNotApplied());
  } else if (Polyline != nullptr && Polyline->IsPolyFaceMesh()) {
    DrawPolyFace(Entity);
  } else {
    DrawPlainPolyline(Entity);
    DrawWideOutline(Entity);
  }
}

void TqdCADImage::DrawMesh(TqdDXFEntity* Entity, int32_t M, int32_t N, const TFPointList& Points,
                           bool LinesNotApplied) {
  ScreenPoints.clear();
  ScreenCounts.clear();
  const auto* Poly = ObjectAs<const TqdCADBasePolyline>(Entity);
  const int32_t Count = Points.GetCount();
  if (Poly == nullptr || M < 1 || N < 1 || int64_t(M) * N > Count) return;
  const bool Thick = Poly->HasThickness();
  const bool CloseN = Poly->GetClosedInN() || (Poly->IsClosed() && Thick);
  const bool CloseM = Poly->IsClosed();
  ProjectAll(*this, Points, DashPoints);

  if (LinesNotApplied || (Poly->IsMesh() && !Thick)) {
    // M rows of N points, then N columns of M points.
    for (int32_t Row = 0; Row < M; ++Row) {
      const std::size_t First = std::size_t(Row) * std::size_t(N);
      ScreenPoints.insert(ScreenPoints.end(), DashPoints.begin() + std::ptrdiff_t(First),
                          DashPoints.begin() + std::ptrdiff_t(First + std::size_t(N)));
      if (CloseN) ScreenPoints.push_back(DashPoints[First]);
    }
    for (int32_t Column = 0; Column < N; ++Column) {
      for (int32_t Row = 0; Row < M; ++Row)
        ScreenPoints.push_back(DashPoints[std::size_t(Row) * std::size_t(N) + std::size_t(Column)]);
      if (CloseM) ScreenPoints.push_back(DashPoints[std::size_t(Column)]);
    }
    ScreenCounts.assign(std::size_t(M), N + (CloseN ? 1 : 0));
    ScreenCounts.insert(ScreenCounts.end(), std::size_t(N), M + (CloseM ? 1 : 0));
    OutPolyPolyline(Entity, ScreenPoints, M + N, ScreenCounts.data());
    return;
  }

  // The points are dash pairs already, row after row: every pair is one
  // piece, and with a thickness each dash end is joined to the row below.
  ScreenPoints = DashPoints;
  if (CloseN || Thick) {
    const int64_t PerRow = Round(double(Count) / M);
    for (int64_t Row = 1; Row < M; ++Row)
      for (int64_t K = 0; K < PerRow; ++K) {
        const int64_t Upper = Row * PerRow + K, Lower = (Row - 1) * PerRow + K;
        if (Upper >= Count) break;
        ScreenPoints.push_back(DashPoints[std::size_t(Upper)]);
        ScreenPoints.push_back(DashPoints[std::size_t(Lower)]);
      }
  }
  const int32_t Pieces = int32_t(ScreenPoints.size() / 2);
  if (Pieces == 0) return;
  ScreenPoints.resize(std::size_t(Pieces) * 2);
  ScreenCounts.assign(std::size_t(Pieces), 2);
  OutPolyPolyline(Entity, ScreenPoints, Pieces, ScreenCounts.data());
}

void TqdCADImage::DrawPolyFace(TqdDXFEntity* Entity) {
  ScreenPoints.clear();
  ScreenCounts.clear();
  const auto* Polyline = ObjectAs<const TqdDXFPolyline>(Entity);
  if (Polyline == nullptr || Polyline->GetFaces() == nullptr) return;
  const std::vector<int32_t>& Faces = *Polyline->GetFaces();
  const int64_t VertexCount = Polyline->GetPointCount();
  ProjectAll(*this, CurvePoints(Polyline), DashPoints);
  // Four 1-based vertex indices per face; 0 ends a face early, and a
  // negative index hides the edge that starts at it.
  for (std::size_t F = 0; F + 4 <= Faces.size(); F += 4) {
    int64_t Index[4];
    int32_t N = 0;
    while (N < 4 && Faces[F + std::size_t(N)] != 0) {
      Index[N] = Faces[F + std::size_t(N)];
      ++N;
    }
    if (N < 2) continue;
    for (int32_t J = 0; J < N; ++J) {
      const int64_t From = Index[J], To = Index[(J + 1) % N];
      if (From <= 0 || From > VertexCount || std::llabs(To) > VertexCount) continue;
      ScreenPoints.push_back(DashPoints[std::size_t(From - 1)]);
      ScreenPoints.push_back(DashPoints[std::size_t(std::llabs(To) - 1)]);
    }
  }
  const int32_t Pieces = int32_t(ScreenPoints.size() / 2);
  if (Pieces == 0) return;
  ScreenCounts.assign(std::size_t(Pieces), 2);
  OutPolyPolyline(Entity, ScreenPoints, Pieces, ScreenCounts.data());
}

void TqdCADImage::DrawPlainPolyline(TqdDXFEntity* Entity) {
  auto* Poly = ObjectAs<TqdCADBasePolyline>(Entity);
  if (Poly == nullptr) return;
  TqdLines* Lines = EntityLines(Entity);
  const bool Solid = Lines == nullptr || Lines->IsSolid();
  const bool Closed = Poly->IsClosed();
  // A closed outline on the canvas is stroked as one figure; other targets
  // (export, or a bound polyline event) get the closing point instead.
  TDeviceContext* PathTarget = !IsExporting && !Events.OnPolyline ? Canvas : nullptr;
  const int32_t Count = Poly->GetPointCount();

  if (Solid && PointsCollected && EntityPointCount == Count && Count <= 8) {
    SegmentPoints.assign(EntityPoints.begin(), EntityPoints.begin() + Count);
    const bool Figure = Closed && Count > 2;
    TPathBracket Path(Figure ? PathTarget : nullptr);
    if (Figure && PathTarget == nullptr)
      SegmentPoints.push_back(SegmentPoints.front());
    else if (!Figure && Count > 1 && ThinPen())
      SegmentPoints.push_back(PixelBelow(SegmentPoints.back()));
    if (Count > 0) OutPolyline(Entity, SegmentPoints.data(), int32_t(SegmentPoints.size()));
    Path.Stroke();
    RebuildWidthOutline(Entity, nullptr, nullptr);
    return;
  }
  if (Solid) {
    TPathBracket Path(Closed ? PathTarget : nullptr);
    OutCurve(Entity, Poly, Closed);
    Path.Stroke();
    RebuildWidthOutline(Entity, nullptr, nullptr);
    return;
  }
  TPatternScaleGuard Scale(Lines);
  if (PatternVisible(Entity)) {
    GeneratePatternSegments(Entity, Lines, PatternPoints, DrawState.BlockTransform);
    DrawSegments(Entity, PatternPoints, Closed);
  } else {
    OutCurve(Entity, Poly, Closed);
    RebuildWidthOutline(Entity, nullptr, nullptr);
  }
}

void TqdCADImage::DrawWideOutline(TqdDXFEntity* Entity) {
  const auto* Polyline = ObjectAs<const TqdDXFPolyline>(Entity);
  const TFPointList* Outline = Polyline != nullptr ? Polyline->GetOutline() : nullptr;
  if (Outline == nullptr || Outline->GetCount() <= 3) return;
  // Whole quadrilaterals only.
  const std::size_t Count = std::size_t(Outline->GetCount()) / 4 * 4;
  try {
    ScreenPoints.reserve(Count);
  } catch (const std::bad_alloc&) {
    ResetPointBuffers(true);
    ScreenPoints.reserve(Count);
  }
  ScreenPoints.clear();
  for (std::size_t I = 0; I < Count; ++I) ScreenPoints.push_back(Project(*this, Outline->GetPoint(int32_t(I))));
  SetColor(DrawState.CurrentColor, ckBrush);
  OutQuads(Entity, ScreenPoints);
  ResetBuffer(ScreenPoints, false);
}

// ---------------------------------------------------------------- splines and leaders

void TqdCADImage::DrawSpline(TqdDXFEntity* Entity) {
  const auto* Spline = ObjectAs<const TqdDXFSpline>(Entity);
  if (Spline == nullptr) return;
  ScreenPoints.clear();
  if (Spline->GetFitCount() > Spline->GetControlCount()) {
    DrawPolyline(Entity);
    return;
  }
  TqdLines* Lines = EntityLines(Entity);
  const bool Closed = Spline->IsClosed();
  if (Lines == nullptr || Lines->IsSolid()) {
    OutPointList(Entity, Spline->GetPoints(), Closed);
    return;
  }
  TPatternScaleGuard Scale(Lines);
  if (PatternVisible(Entity)) {
    Lines->ApplyToCurve(Spline->GetPoints(), PatternPoints, Closed);
    DrawSegments(Entity, PatternPoints, Closed);
  } else {
    OutPointList(Entity, Spline->GetPoints(), Closed);
  }
}

void TqdCADImage::DrawLeader(TqdDXFEntity* Entity) {
  // A leader keeps its path in the spline's control points: a path that is
  // a curve (knots or fit points) is drawn as a spline, a straight one as a
  // polyline.
  const auto* Spline = ObjectAs<const TqdDXFSpline>(Entity);
  if (Spline != nullptr && (Spline->GetKnotCount() > 0 || Spline->IsFitSpline()))
    DrawSpline(Entity);
  else
    DrawPolyline(Entity);
}

}  // namespace qd
