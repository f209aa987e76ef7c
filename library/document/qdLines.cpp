#include "document/qdLines.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction.h"
#include "platform/Exception.h"
#include "platform/Numbers.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdLines, TObject)

namespace {

TqdLTypeGlyphBuilder& InstalledGlyphBuilder() {
  static TqdLTypeGlyphBuilder Builder;
  return Builder;
}

// Base + D x T.
TFPoint PointAlong(const TFPoint& Base, const TFPoint& D, double T) noexcept {
  return {Base.X + D.X * T, Base.Y + D.Y * T, Base.Z + D.Z * T};
}

void AddTwice(TFPointList& Result, const TFPoint& P) {
  Result.Add(P);
  Result.Add(P);
}

bool IsEmbeddedKind(uint8_t Kind) noexcept {
  const uint8_t Base = Kind & static_cast<uint8_t>(~PatternItemAbsolute);
  return Kind <= 6 && (Base == PatternItemSHX || Base == PatternItemTrueType);
}

// Every segment of a run as a pair.
void AddPlainRun(const std::vector<TFPoint>& Run, TFPointList& Result) {
  for (std::size_t i = 1; i < Run.size(); ++i) {
    Result.Add(Run[i - 1]);
    Result.Add(Run[i]);
  }
}

// Any walk along a pattern ends before this many periods past the last
// whole one; it only matters for degenerate patterns (tiny or zero advances)
// that would otherwise never reach the end of their run.
constexpr int32_t ExtraCycles = 2;

}  // namespace

// ---------------------------------------------------------------- glyph hook

TqdLTypeGlyphBuilder SetLineTypeGlyphBuilder(TqdLTypeGlyphBuilder Builder) {
  return std::exchange(InstalledGlyphBuilder(), std::move(Builder));
}

uint8_t GetLineTypeTextGlyphs(TqdDXFConverter* Converter, const TqdLTypeElement& Element, TqdGlyphPolylines& Glyphs,
                              TFRect& Box) {
  Glyphs.clear();
  Box = EmptyBox;
  const TqdLTypeGlyphBuilder& Builder = InstalledGlyphBuilder();
  if (!Builder) return 0;
  uint8_t Kind = 0;
  try {
    Kind = Builder(Converter, Element, Glyphs, Box);
  } catch (const Exception&) {
    // A font or style that fails to load leaves the element without glyphs;
    // the pattern keeps its dash length.
    Glyphs.clear();
    Box = EmptyBox;
    return 0;
  }
  if (Kind != PatternItemSHX && Kind != PatternItemTrueType) {
    Glyphs.clear();
    return 0;
  }
  return Kind;
}

// ---------------------------------------------------------------- free routines

int32_t CompareTolerant(double A, double B) noexcept {
  int32_t Result = 0;
  if (B > A) Result |= 1;
  if (IsEqualEpsExt(A, B, 1e-15L)) Result |= 2;
  return Result;
}

int32_t FloorTolerant(double X) noexcept {
  // Pinned to the 32-bit range first, so that lowering by one cannot
  // overflow.
  int64_t N = Clamp32(Round(X));
  if (CompareTolerant(X, static_cast<double>(N)) == 1) --N;
  return Clamp32(N);
}

double GetDirectionAngle(const TFPoint& V) noexcept {
  constexpr double Pi = std::numbers::pi;
  if (std::fabs(V.X) < 1e-6) return V.Y >= 0.0 ? Pi / 2.0 : 3.0 * Pi / 2.0;
  const double A = std::atan(std::fabs(V.Y) / std::fabs(V.X));
  double Result;
  if (V.X >= 0.0) Result = V.Y >= 0.0 ? A : 2.0 * Pi - A;
  else Result = V.Y >= 0.0 ? Pi - A : Pi + A;
  // A tiny negative Y would round 2 pi - A up to the full turn.
  return Result >= 2.0 * Pi ? 0.0 : Result;
}

bool IsSameFPoint(const TFPoint& A, const TFPoint& B) noexcept { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }

// ---------------------------------------------------------------- element list

TqdLines::TqdLines() = default;
TqdLines::~TqdLines() = default;

TqdLTypeElement* TqdLines::GetElement(int32_t Index) noexcept {
  if (Index < 0 || Index >= GetElementCount()) return nullptr;
  return FElements[static_cast<std::size_t>(Index)].get();
}

const TqdLTypeElement* TqdLines::GetElement(int32_t Index) const noexcept {
  if (Index < 0 || Index >= GetElementCount()) return nullptr;
  return FElements[static_cast<std::size_t>(Index)].get();
}

int32_t TqdLines::AddElementRecord(std::unique_ptr<TqdLTypeElement> Element) {
  if (!Element) return -1;
  FElements.push_back(std::move(Element));
  return GetElementCount() - 1;
}

void TqdLines::AddDash(double Length) {
  auto Element = std::make_unique<TqdLTypeElement>();
  Element->Length = Length;
  FElements.push_back(std::move(Element));
}

void TqdLines::SetDashes(std::span<const double> Lengths) {
  ClearElements();
  FElements.reserve(Lengths.size());
  for (double Length : Lengths) AddDash(Length);
}

void TqdLines::AddElements(const TqdLTypeElementList& List) {
  // Count and records are read by index so that appending this pattern's
  // own list copies each of its records once.
  const std::size_t N = List.size();
  FElements.reserve(FElements.size() + N);
  for (std::size_t i = 0; i < N; ++i) {
    if (!List[i]) continue;
    auto Copy = std::make_unique<TqdLTypeElement>(*List[i]);
    FElements.push_back(std::move(Copy));
  }
}

void TqdLines::ClearElements() noexcept { FElements.clear(); }

void TqdLines::Assign(const TqdLines& Source) {
  if (&Source == this) return;
  TqdLTypeElementList Copies;
  Copies.reserve(Source.FElements.size());
  for (const auto& Element : Source.FElements)
    if (Element) Copies.push_back(std::make_unique<TqdLTypeElement>(*Element));
  FContinuous = Source.FContinuous;
  FFitWhole = Source.FFitWhole;
  FPatternLength = Source.FPatternLength;
  FScale = Source.FScale;
  FElements = std::move(Copies);
  // The prepared items were made from the old elements; keeping them would
  // draw the old line type until the owner prepares the new one.
  FPrepared.clear();
  FPatternSize = 0.0;
}

bool TqdLines::IsDotDashPair() const noexcept {
  return FPrepared.size() >= 2 && FPrepared[0].Value == 0.0 && FPrepared[1].Value < 0.0;
}

void TqdLines::SetScale(double Value) noexcept {
  double A = std::fabs(Value);
  if (!std::isfinite(A) || A < 1e-6) A = 1.0;
  FScale = A;
}

// ---------------------------------------------------------------- preparation

void TqdLines::BuildPattern(TqdDXFConverter* Converter) {
  FPatternLength = 0.0;
  FPatternSize = 0.0;
  FPrepared.clear();
  bool Finite = true;
  for (const auto& ElementPtr : FElements) {
    if (!ElementPtr) continue;
    const TqdLTypeElement& Element = *ElementPtr;
    const double Length = Element.Length;
    if (!std::isfinite(Length)) {
      Finite = false;
      break;
    }
    FPatternLength += std::fabs(Length);
    FPatternSize += std::fabs(Length);
    const bool IsText = (Element.Flags & LTypeElementText) != 0;
    const bool IsShape = !IsText && (Element.Flags & LTypeElementShape) != 0 && Element.Style.IsSet();
    if (!IsText && !IsShape) {
      FPrepared.push_back(TqdPatternItem{PatternItemSimple, {}, Length});
      continue;
    }
    if (Length != 0.0) FPrepared.push_back(TqdPatternItem{PatternItemSimple, {}, Length});
    TqdGlyphPolylines Glyphs;
    TFRect Box = EmptyBox;
    const uint8_t Kind = GetLineTypeTextGlyphs(Converter, Element, Glyphs, Box);
    if (IsBadBox(Box) != 0) continue;
    FPatternSize += (Box.Right() - Box.Left()) + (Box.Top() - Box.Bottom());
    if (Kind == PatternItemSHX || Kind == PatternItemTrueType) {
      const uint8_t Absolute = (Element.Flags & LTypeElementAbsoluteRotation) != 0 ? PatternItemAbsolute : 0;
      FPrepared.push_back(TqdPatternItem{static_cast<uint8_t>(Kind | Absolute), std::move(Glyphs), Element.Rotation});
    }
  }
  if (!Finite || !std::isfinite(FPatternLength) || !std::isfinite(FPatternSize)) {
    // Lengths that are not numbers cannot be walked: the pattern draws plain.
    FPrepared.clear();
    FPatternLength = 0.0;
    FPatternSize = 0.0;
  } else if (FPatternLength == 0.0) {
    FPrepared.clear();
  }
}

// ---------------------------------------------------------------- helpers of the appliers

double TqdLines::FirstSimpleLength() const noexcept {
  if (FPrepared.empty() || FPrepared[0].Kind != PatternItemSimple) return 0.0;
  return std::fabs(FPrepared[0].Value);
}

double TqdLines::GetStartOffset(int32_t Reps, double Length) const noexcept {
  const double First = FirstSimpleLength();
  if (FContinuous) return First;
  return (Length - Reps * FPatternLength + First) / 2.0;
}

bool TqdLines::IsPatternUnusable(int32_t Reps, double Length) const noexcept {
  return Length == 0.0 || Reps <= 0 || FPatternLength == 0.0 || Reps > LineTypePointLimit || FPrepared.empty();
}

TqdLines::TFit TqdLines::FitPattern(bool Closed, double& Length) const noexcept {
  TFit Fit;
  if (FPatternLength == 0.0) {
    Fit.Factor = FScale;
    Length = 0.0;
    return Fit;
  }
  const double Period = FScale * FPatternLength;
  if (!FFitWhole) {
    Fit.Reps = FloorTolerant(Length / Period);
    if (Closed && Fit.Reps != 0) {
      // Whole periods stretched over the closed run.
      Fit.Factor = Length / (Fit.Reps * FPatternLength);
      Length = Fit.Reps * FPatternLength;
    } else {
      Fit.Factor = FScale;
      Length = Length / FScale;
    }
    Fit.Offset = GetStartOffset(Fit.Reps, Length);
  } else if (!Closed) {
    Fit.Reps = Clamp32(Trunc(Length / Period));
    Fit.Factor = FScale;
    Length = Length / FScale;
    Fit.Offset = (FirstSimpleLength() + Length - Fit.Reps * FPatternLength) / 2.0;
  } else {
    const double Q = Length / Period;
    if (Q < 1.0) {
      Fit.Factor = FScale;
      Length = 0.0;
      return Fit;
    }
    Fit.Reps = Clamp32(Round(Q));
    if (Fit.Reps <= 1) Fit.Reps = 2;
    Fit.Factor = Length / Fit.Reps / FPatternLength;
    Length = Fit.Reps * FPatternLength;
    Fit.Offset = GetStartOffset(Fit.Reps, Length);
  }
  return Fit;
}

void TqdLines::AddGlyphs(TFPointList& Result, const TqdGlyphPolylines& Glyphs, bool Absolute, double T,
                         const TFPoint& Dir, const TFPoint& Base) const {
  double Cos = 1.0, Sin = 0.0;
  if (!Absolute) {
    const double A = GetDirectionAngle(Dir);
    Cos = std::cos(A);
    Sin = std::sin(A);
  }
  const TFPoint Origin = PointAlong(Base, Dir, T);
  const auto Place = [&](const TFPoint& P) -> TFPoint {
    return {Origin.X + (P.X * Cos - P.Y * Sin) * FScale, Origin.Y + (P.X * Sin + P.Y * Cos) * FScale,
            Origin.Z + P.Z * FScale};
  };
  const int32_t Cap = 8 * LineTypePointLimit;
  for (const auto& Polyline : Glyphs) {
    if (Polyline.size() < 2) continue;
    for (std::size_t i = 1; i < Polyline.size(); ++i) {
      if (Result.GetCount() > Cap) return;
      Result.Add(Place(Polyline[i - 1]));
      Result.Add(Place(Polyline[i]));
    }
  }
}

// ---------------------------------------------------------------- appliers

void TqdLines::ApplyToSegment(const TFPoint& P1, const TFPoint& P2, TFPointList& Result) const {
  const TFPoint D{P2.X - P1.X, P2.Y - P1.Y, P2.Z - P1.Z};
  double Length = 0.0;
  int32_t Reps = 0;
  if (FPatternLength != 0.0) {
    Length = std::sqrt(D.X * D.X + D.Y * D.Y + D.Z * D.Z) / FScale;
    // Written so that a length that is not a number fails the test too.
    if (LineTypePointLimit * FPatternLength > Length) {
      Reps = FloorTolerant(Length / FPatternLength);
    } else {
      Length = 0.0;
      Reps = LineTypePointLimit + 1;
    }
  }
  if (IsPatternUnusable(Reps, Length)) {
    Result.Add(P1);
    if (IsDotDashPair() && Reps == 0) {
      Result.Add(P1);
      Result.Add(P2);
    }
    Result.Add(P2);
    return;
  }

  const double Offset = GetStartOffset(Reps, Length);
  const auto At = [&](double Pos) { return PointAlong(P1, D, Pos / Length); };
  const int32_t MaxCycle = Reps + ExtraCycles;
  double Pos = 0.0;
  int32_t Cycle = 0;
  std::size_t K = 0;
  // The start offset replaces the first dash, or widens the first gap,
  // once.  (Tested as "Pos is still 0", a zero-length first dash would make
  // every later dash start over at 0.)
  bool OffsetPending = true;
  for (;;) {
    const TqdPatternItem& Item = FPrepared[K];
    if (Item.Kind == PatternItemSimple) {
      if (Item.Value > 0.0) {
        Result.Add(At(Pos));
        double End = OffsetPending ? Offset : Pos + Item.Value;
        OffsetPending = false;
        if (Cycle >= Reps && !FContinuous) End = Length;
        if (End > Length) End = Length;
        Result.Add(At(End));
        Pos = End;
      } else if (Item.Value == 0.0) {
        if (Cycle == Reps) Pos = Length;
        AddTwice(Result, At(Pos));
      } else {
        Pos += -Item.Value;
        if (OffsetPending) Pos += Offset;
        OffsetPending = false;
      }
    } else if (IsEmbeddedKind(Item.Kind)) {
      AddGlyphs(Result, Item.Glyphs, (Item.Kind & PatternItemAbsolute) != 0, Pos / Length, D, P1);
    }
    if (CompareTolerant(Length, Pos) > 0) break;
    if (++K == FPrepared.size()) {
      K = 0;
      if (++Cycle > MaxCycle) break;
    }
  }
}

void TqdLines::ApplyToSegments(const TFPointList& Points, TFPointList& Result, bool Closed) const {
  const int32_t N = Points.GetCount();
  const TFPoint* P = Points.GetList();
  for (int32_t i = 0; i + 1 < N; ++i)
    if (i == 0 || !IsEqualFPoint(P[i], P[i + 1], 1e-9)) ApplyToSegment(P[i], P[i + 1], Result);
  if (Closed && N >= 2 && !IsEqualFPoint(P[N - 1], P[0], 1e-9)) ApplyToSegment(P[N - 1], P[0], Result);
}

void TqdLines::ApplyToCurve(const TFPointList& Points, TFPointList& Result, bool Closed) const {
  if (Points.GetCount() == 0) return;
  const TFPoint* P = Points.GetList();
  ApplyToRun(std::vector<TFPoint>(P, P + Points.GetCount()), Result, Closed);
}

void TqdLines::ApplyToRun(const std::vector<TFPoint>& Points, TFPointList& Result, bool Closed) const {
  if (Points.empty()) return;
  std::vector<TFPoint> Source = Points;
  if (Closed && !IsEqualFPoint(Source.front(), Source.back(), 1e-9)) Source.push_back(Source.front());

  // Measured from the last point to the first; a segment of length 0 loses
  // its first point.
  std::vector<TFPoint> Run;
  std::vector<double> Lengths;
  Run.reserve(Source.size());
  Lengths.reserve(Source.size());
  Run.push_back(Source.back());
  double Total = 0.0;
  bool TooLong = false;
  const double LongestSegment = LineTypePointLimit * FScale * FPatternLength;
  for (std::size_t i = Source.size() - 1; i-- > 0;) {
    const double D = DistanceFPointEps(Source[i], Run.back(), 1e-9);
    if (D == 0.0) continue;
    Run.push_back(Source[i]);
    Lengths.push_back(D);
    Total += D;
    if (D > LongestSegment) TooLong = true;
  }
  std::reverse(Run.begin(), Run.end());
  std::reverse(Lengths.begin(), Lengths.end());

  if (Total == 0.0) {
    AddTwice(Result, Source.front());
    return;
  }
  if (!std::isfinite(Total)) {
    // Points that are not finite cannot be measured along.
    AddPlainRun(Run, Result);
    return;
  }

  const TFit Fit = FitPattern(Closed, Total);
  if (IsPatternUnusable(Fit.Reps, Total) || TooLong) {
    if (IsDotDashPair() && Fit.Reps == 0 && Run.size() >= 2) {
      AddTwice(Result, Run.front());
      AddTwice(Result, Run.back());
    } else {
      AddPlainRun(Run, Result);
    }
    return;
  }

  const bool Periodic = !FContinuous || FFitWhole;
  bool Edge = Periodic;
  const std::size_t LastSegment = Lengths.size() - 1;
  std::size_t J = 0;
  TFPoint A = Run[0];
  TFPoint D{Run[1].X - A.X, Run[1].Y - A.Y, Run[1].Z - A.Z};
  double SegLen = Lengths[0] / Fit.Factor;
  double Pos = 0.0;
  double Walked = 0.0;
  int32_t Cycle = 0;
  std::size_t K = 0;
  const int32_t MaxCycle = Fit.Reps + ExtraCycles;
  const auto Ratio = [&]() { return SegLen > 0.0 ? Pos / SegLen : 0.0; };
  const auto At = [&]() { return PointAlong(A, D, Ratio()); };

  bool Done = false;
  while (!Done) {
    const TqdPatternItem& Item = FPrepared[K];
    if (Item.Kind == PatternItemSimple) {
      if (Item.Value == 0.0) {
        if (Cycle == Fit.Reps && Periodic) {
          // The last dot sits on the run's end.
          A = Run.back();
          Pos = 0.0;
          Walked = Total;
        }
        AddTwice(Result, At());
        if (Walked >= Total) Done = true;
      } else {
        const bool Dash = Item.Value > 0.0;
        if (Dash) {
          Result.Add(At());
          Pos += Edge ? 0.0 : Item.Value;
        } else {
          Pos += -Item.Value;
        }
        if (Edge) Pos += Fit.Offset;
        while (Pos >= SegLen || (!FContinuous && Cycle == Fit.Reps)) {
          if (Dash) Result.Add(Run[J + 1]);
          Walked += SegLen;
          if (Walked >= Total || J == LastSegment) {
            Done = true;
            break;
          }
          // The dash goes on from the start of the next segment.
          if (Dash) Result.Add(Run[J + 1]);
          Pos -= SegLen;
          ++J;
          A = Run[J];
          D = TFPoint{Run[J + 1].X - A.X, Run[J + 1].Y - A.Y, Run[J + 1].Z - A.Z};
          SegLen = Lengths[J] / Fit.Factor;
        }
        if (Done) break;
        if (Dash) Result.Add(At());
        if (Periodic && Cycle < Fit.Reps) Edge = false;
      }
    } else if (IsEmbeddedKind(Item.Kind)) {
      AddGlyphs(Result, Item.Glyphs, (Item.Kind & PatternItemAbsolute) != 0, Ratio(), D, A);
    }
    if (Done) break;
    if (++K == FPrepared.size()) {
      K = 0;
      ++Cycle;
      if (Periodic && Cycle == Fit.Reps) Edge = true;
      if (Cycle > MaxCycle) break;
    }
  }
}

void TqdLines::ApplyToPolyline(const TFPointList& Points, std::span<const int32_t> SegmentKinds, bool Closed,
                               TFPointList& Result) const {
  const int32_t Count = Points.GetCount();
  const TFPoint* P = Points.GetList();
  if (FContinuous) {
    std::vector<TFPoint> Run;
    Run.reserve(static_cast<std::size_t>(Count) + 1);
    for (int32_t i = 0; i < Count; ++i)
      if (Run.empty() || !IsSameFPoint(Run.back(), P[i])) Run.push_back(P[i]);
    if (Closed && Run.size() > 1 && !IsSameFPoint(Run.front(), Run.back())) Run.push_back(Run.front());
    ApplyToRun(Run, Result, Closed && FFitWhole);
    return;
  }

  int64_t I = 0;
  for (int32_t Kind : SegmentKinds) {
    if (I >= static_cast<int64_t>(Count) - 1) break;
    if (I > 0 && IsSameFPoint(P[I], P[I + 1])) {
      ++I;
      continue;
    }
    if (Kind == 1) {
      ApplyToSegment(P[I], P[I + 1], Result);
      ++I;
    } else if (Kind > 1) {
      // A curve piece of Kind points, clipped to the points there are.
      const int64_t End = std::min<int64_t>(I + Kind, Count);
      ApplyToRun(std::vector<TFPoint>(P + I, P + End), Result, false);
      I = End;
    }
  }
  if (Closed && Count > 1 && !IsSameFPoint(P[Count - 1], P[0])) ApplyToSegment(P[Count - 1], P[0], Result);
}

}  // namespace qd
