// Circles, arcs, ellipses, splines and helices.

#include "document/DXFConv_curves.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "document/DXFConv_converter.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_flatten.h"
#include "foundation/qdFunction_geometry.h"
#include "platform/Numbers.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFCircle, TqdCADBasePolyline)
QD_CLASS_INFO_CREATABLE(TqdDXFArc, TqdDXFCircle)
QD_CLASS_INFO_CREATABLE(TqdDXFEllipse, TqdDXFArc)
QD_CLASS_INFO_CREATABLE(TqdDXFSpline, TqdCADBasePolyline)
QD_CLASS_INFO_CREATABLE(TqdCADHelix, TqdDXFSpline)

namespace {

// Removes from List every property whose class is exactly Info.
void RemovePropertiesOfClass(TqdListAutoDeleted* List, const TClassInfo& Info) {
  // Walks from the end so that Delete never shifts an item that is still to be visited. Every
  // matching item goes, not only the first.
  for (int32_t I = List->GetCount() - 1; I >= 0; --I)
    if (List->GetItem(I)->IsClass(Info)) List->Delete(I);
}

template <class T>
T* AsExactly(TqdObject* P) {
  // Casts only when IsClass accepts T's class info. A null or differently classed object gives
  // nullptr, so a SetProperty chain of if tests moves on to its next case.
  return P != nullptr && P->IsClass(T::StaticClassInfo()) ? static_cast<T*>(P) : nullptr;
}

// The document's circle part count, the process-wide one without a
// document or when the document's is 0.
int32_t CirclePartsOf(const TqdDXFConverter* Converter) noexcept {
  int32_t N = Converter != nullptr ? Converter->GetCircleParts() : 0;
  // No converter, or a converter reporting 0 or a negative count, falls back to
  // GetCirclePartCount().
  return N > 0 ? N : GetCirclePartCount();
}

// Solves the tridiagonal system Lower[i] x[i-1] + Diag[i] x[i] + Upper[i]
// x[i+1] = Rhs[i] in place (Rhs receives x): forward elimination, then back
// substitution.  The systems built here are diagonally dominant.
void SolveTridiagonal(const std::vector<double>& Lower, std::vector<double> Diag, const std::vector<double>& Upper,
                      std::vector<double>& Rhs) {
  // Needs N >= 1, with Lower, Upper and Rhs at least N long. Lower[0] and Upper[N-1] are never
  // read. Diag is taken by value because elimination overwrites it, and FitDerivatives reuses the
  // same rows for each of the three coordinates.
  const std::size_t N = Diag.size();
  for (std::size_t I = 1; I < N; ++I) {
    // There is no pivoting, so this relies on the diagonal dominance noted above to keep Diag[I-1]
    // away from zero.
    const double M = Lower[I] / Diag[I - 1];
    Diag[I] -= M * Upper[I - 1];
    Rhs[I] -= M * Rhs[I - 1];
  }
  Rhs[N - 1] /= Diag[N - 1];
  for (std::size_t I = N - 1; I-- > 0;) Rhs[I] = (Rhs[I] - Upper[I] * Rhs[I + 1]) / Diag[I];
}

// Index 0 is X, 1 is Y and any other value is Z. This lets the spline code loop over the three
// coordinates with one expression.
double& Coord(TFPoint& P, int C) noexcept { return C == 0 ? P.X : (C == 1 ? P.Y : P.Z); }

}  // namespace

// ---------------------------------------------------------------- TqdDXFCircle

TqdListAutoDeleted* TqdDXFCircle::GetProperties() {
  TqdListAutoDeleted* List = TqdCADBasePolyline::GetProperties();
  List->Add(TqdRadius::CreateValue(Radius));
  // For example, Radius 2 gives a length and an area of 4π each (about 12.566).
  List->Add(TqdCircleLength::CreateValue(2.0 * std::numbers::pi * Radius));
  List->Add(TqdArea::CreateValue(std::numbers::pi * Radius * Radius));
  return List;
}

bool TqdDXFCircle::SetProperty(TqdObject* P) {
  // The base class is tried first; only a property it refuses is tested against the radius.
  if (TqdCADBasePolyline::SetProperty(P)) return true;
  if (auto* R = AsExactly<TqdRadius>(P)) {
    SetRadius(R->GetValue());
    return true;
  }
  return false;
}

void TqdDXFCircle::SetRadius(double Value) noexcept {
  // A value at or below 1e-9 leaves the radius unchanged, but the points are invalidated either
  // way.
  if (Value > 1e-9) Radius = Value;
  InvalidatePoints();
}

// A full circle: both radii equal, a sweep from 0 to 360 degrees, and no rotation (sine 0, cosine
// 1). Arcs and ellipses supply their own values through overrides.
void TqdDXFCircle::GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                                double& CosR) const {
  R1 = Radius;
  R2 = Radius;
  Start = 0.0;
  End = 360.0;
  SinR = 0.0;
  CosR = 1.0;
}

namespace {

// The flattening of a circle, arc or ellipse: the parameters and the point
// at angle T.  Generating the points and boxing them share this one formula,
// so both see the same values.
struct TArcFlattening {
  // Start, End and Step are in radians once the constructor has run. SinR and CosR rotate the
  // local axes, and Step splits the sweep into N equal parts.
  double R1, R2, Start, End, SinR, CosR, Step;
  TFPoint C;
  int32_t N;

  TArcFlattening(const TqdDXFCircle& Circle, const TFPoint& Centre, int32_t Parts) : C(Centre), N(Parts) {
    Circle.GetArcParams(R1, R2, Start, End, SinR, CosR);
    Start = DegToRadian(Start);
    End = DegToRadian(End);
    Step = (End - Start) / N;
  }
  TFPoint At(double T) const noexcept {
    const double CT = std::cos(T), ST = std::sin(T);
    // The point (R1 cos T, R2 sin T) is rotated by the angle with sine SinR and cosine CosR, then
    // moved to the centre; Z is the centre's. For example, R1 = R2 = 1, SinR 0, CosR 1 and T = π/2
    // give (C.X, C.Y + 1, C.Z).
    return TFPoint{R1 * CT * CosR - R2 * ST * SinR + C.X, R1 * CT * SinR + R2 * ST * CosR + C.Y, C.Z};
  }
  // N + 1 points from Start on, the angle advanced by Step each time.
  void Write(TFPoint* Out) const noexcept {
    // T is accumulated by addition, not computed as Start + K * Step, because ExpandBoxBy walks
    // the angles the same way. Both therefore evaluate bit-identical angles.
    double T = Start;
    for (int32_t K = 0; K <= N; ++K) {
      Out[K] = At(T);
      T += Step;
    }
  }
  // Box widened exactly as by every point, evaluating only the points that
  // can hold an extreme coordinate.
  void ExpandBoxBy(TFRect& Box) const noexcept {
    // Each coordinate is a sinusoid in T: X = C.X + R1 CosR cos T - R2 SinR sin T, and Y likewise,
    // matching At term for term.
    const TqdSinusoid Coords[2] = {{C.X, R1 * CosR, -R2 * SinR}, {C.Y, R1 * SinR, R2 * CosR}};
    // The angle of point K is K sums away from Start.
    const double AngleError = 2.0 * (double(N) + 2) * std::numeric_limits<double>::epsilon() *
                              (std::max(std::fabs(Start), std::fabs(End)) + std::fabs(Step));
    int32_t Samples[96];
    const int32_t Count = ArcExtremeSamples(0, N, Start, Step, AngleError, Coords, 2, Samples, 96);
    // A negative count boxes every point 0..N. Otherwise the loop boxes only the listed indices,
    // which it expects in ascending order, and stops at the last one. Zero samples give Last = -1,
    // leaving Box as it was.
    const int32_t Last = Count < 0 ? N : (Count > 0 ? Samples[Count - 1] : -1);
    double T = Start;
    int32_t Next = 0;
    // T advances on every K, skipped ones included, so that each boxed point has the same angle
    // Write would give it.
    for (int32_t K = 0; K <= Last; ++K) {
      if (Count < 0 || K == Samples[Next]) {
        ExpandBox(Box, At(T));
        ++Next;
      }
      T += Step;
    }
  }
};

}  // namespace

// Appends to Points, which Loaded has already cleared.
void TqdDXFCircle::FlattenArc(TqdDXFConverter* AConverter) { AppendFlattened(Points, CirclePartsOf(AConverter)); }

void TqdDXFCircle::AppendFlattened(TFPointList& Out, int32_t Parts) const {
  const TArcFlattening F(*this, Point, Parts);
  const int32_t First = Out.GetCount();
  // First + Parts + 1 must fit in int32_t. For example, First = INT32_MAX - 5 with Parts = 5 needs
  // 6 > 5, so it throws bad_alloc instead of overflowing SetCount.
  if (int64_t(Parts) + 1 > int64_t(INT32_MAX) - First) throw std::bad_alloc();
  Out.SetCount(First + Parts + 1);
  F.Write(Out.GetList() + First);
}

void TqdDXFCircle::Loaded(TqdDXFConverter* AConverter) {
  Points.Clear();
  Flags |= 128;
  // The part count is kept in DeferredParts for the deferred path. Points are flattened now only
  // when CanDeferPoints() refuses.
  DeferredParts = CirclePartsOf(AConverter);
  if (!CanDeferPoints()) FlattenArc(AConverter);
  TqdCADBasePolyline::Loaded(AConverter);
}

void TqdDXFCircle::BuildPoints() {
  ApplyLineType(nullptr);
  TransformPoints();
}

// Without an extrusion, the box comes straight from the arc formula with no point list. With one,
// the points are generated, converted to world coordinates and boxed one by one.
TFRect TqdDXFCircle::PrepareDeferredPoints() {
  TFRect Result = EmptyBox;
  if (!HasExtrusion()) {
    TArcFlattening(*this, Point, DeferredParts).ExpandBoxBy(Result);
    return Result;
  }
  // Points turned into world coordinates: boxed from a scratch list.
  thread_local TFPointList Scratch;
  Scratch.Clear();
  GenerateDeferredPoints(Scratch);
  const TFPoint* P = Scratch.GetList();
  for (int32_t I = 0; I < Scratch.GetCount(); ++I) ExpandBox(Result, P[I]);
  if (Scratch.GetCapacity() > 4096) Scratch.Clear(true);
  return Result;
}

void TqdDXFCircle::GenerateDeferredPoints(TFPointList& Out) const { AppendCurvePoints(Out, DeferredParts); }

void TqdDXFCircle::AppendCurvePoints(TFPointList& Out, int32_t Parts) const {
  const int32_t First = Out.GetCount();
  // At least one part is used, so DeferredParts 0 still yields two points. The conversion below
  // then touches only the points appended here, from First on.
  AppendFlattened(Out, std::max(Parts, 1));
  if (!HasExtrusion()) return;
  const TFPoint N = GetExtrusion();
  TFPoint* P = Out.GetList();
  for (int32_t I = First; I < Out.GetCount(); ++I) PointOCSToWCS(P[I], N);
}

int32_t TqdDXFCircle::DeferredPointCount() const {
  // The value is computed in 64 bits and clamped, so INT32_MAX parts reports INT32_MAX instead of
  // overflowing. Otherwise it equals the N + 1 points Write produces.
  return int32_t(std::min<int64_t>(int64_t(DeferredParts) + 1, INT32_MAX));
}

void TqdDXFCircle::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADBasePolyline::AssignEntity(Source);
  // Radius is copied only when Source passes Is<TqdDXFCircle>. Other sources get only the base
  // class assignment.
  if (Source != nullptr && Source->Is<TqdDXFCircle>()) Radius = static_cast<const TqdDXFCircle*>(Source)->Radius;
}

// ---------------------------------------------------------------- TqdDXFArc

TqdListAutoDeleted* TqdDXFArc::GetProperties() {
  TqdListAutoDeleted* List = TqdDXFCircle::GetProperties();
  // The full circumference is swapped for the arc's own length below. The circle's Radius and Area
  // entries stay in the list.
  RemovePropertiesOfClass(List, TqdCircleLength::StaticClassInfo());
  List->Add(TqdHeight::CreateValue(GetHeight()));
  List->Add(TqdEndAngle::CreateValue(EndAngle));
  List->Add(TqdStartAngle::CreateValue(StartAngle));
  List->Add(TqdLength::CreateValue(ArcLength(Radius, StartAngle, EndAngle)));
  return List;
}

bool TqdDXFArc::SetProperty(TqdObject* P) {
  // Radius changes go through the circle's chain first; only the two angle properties are added
  // here.
  if (TqdDXFCircle::SetProperty(P)) return true;
  if (auto* A = AsExactly<TqdEndAngle>(P)) {
    SetEndAngle(A->GetValue());
    return true;
  }
  if (auto* A = AsExactly<TqdStartAngle>(P)) {
    SetStartAngle(A->GetValue());
    return true;
  }
  return false;
}

void TqdDXFArc::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCircle::AssignEntity(Source);
  // The angles are copied only from a source that passes Is<TqdDXFArc>; the radius was already
  // handled by the circle.
  if (Source != nullptr && Source->Is<TqdDXFArc>()) {
    const auto* A = static_cast<const TqdDXFArc*>(Source);
    EndAngle = A->EndAngle;
    StartAngle = A->StartAngle;
  }
}

bool TqdDXFArc::IsClosed() const { return IsAnglesEqual(EndAngle, StartAngle); }

void TqdDXFArc::GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                             double& CosR) const {
  TqdDXFCircle::GetArcParams(R1, R2, Start, End, SinR, CosR);
  Start = StartAngle;
  End = EndAngle;
  // Makes End >= Start. A wrapping Start is first shifted by whole turns; if End is still behind,
  // it gains one turn. For example, Start 90 and End 45 become 90 and 405, a 315-degree sweep.
  if (End < Start) Start -= 360.0 * static_cast<double>(Round(StartAngle / 360.0));
  if (End < Start) End += 360.0;
}

// The height is the distance from the chord's midpoint to the arc point at MiddleAngle, with the
// 1e-9 tolerance applied by DistanceFPointEps.
double TqdDXFArc::GetHeight() const {
  TFPoint S, E, M;
  PolarPoint(Point, S, Radius, StartAngle);
  PolarPoint(Point, E, Radius, EndAngle);
  PolarPoint(Point, M, Radius, MiddleAngle(StartAngle, EndAngle));
  const TFPoint Mid{(S.X + E.X) / 2.0, (S.Y + E.Y) / 2.0, (S.Z + E.Z) / 2.0};
  return DistanceFPointEps(Mid, M, 1e-9);
}

// Uses Radius for both axes and no rotation. It converts to world coordinates only when an
// extrusion is set.
TFPoint TqdDXFArc::WorldArcPoint(double AngleDeg) const {
  const double A = DegToRadian(AngleDeg);
  TFPoint P{Point.X + Radius * std::cos(A), Point.Y + Radius * std::sin(A), Point.Z};
  if (HasExtrusion()) PointOCSToWCS(P, GetExtrusion());
  return P;
}

TFPoint TqdDXFArc::GetStartPoint() const { return WorldArcPoint(StartAngle); }
TFPoint TqdDXFArc::GetEndPoint() const { return WorldArcPoint(EndAngle); }

// ---------------------------------------------------------------- TqdDXFEllipse

TqdListAutoDeleted* TqdDXFEllipse::GetProperties() {
  TqdListAutoDeleted* List = TqdDXFArc::GetProperties();
  // An ellipse drops every circle and arc property and exposes RadPt and Ratio instead.
  // SetProperty still passes through TqdDXFArc's chain first, so radius and angle properties are
  // still accepted when set.
  for (const TClassInfo* Info :
       {&TqdRadius::StaticClassInfo(), &TqdCircleLength::StaticClassInfo(), &TqdArea::StaticClassInfo(),
        &TqdHeight::StaticClassInfo(), &TqdLength::StaticClassInfo(), &TqdEndAngle::StaticClassInfo(),
        &TqdStartAngle::StaticClassInfo()})
    RemovePropertiesOfClass(List, *Info);
  List->Add(TqdRadPt::CreateValue(RadPt));
  List->Add(TqdRatio::CreateValue(Ratio));
  return List;
}

bool TqdDXFEllipse::SetProperty(TqdObject* P) {
  if (TqdDXFArc::SetProperty(P)) return true;
  if (auto* R = AsExactly<TqdRatio>(P)) {
    SetRatio(R->GetValue());
    return true;
  }
  if (auto* R = AsExactly<TqdRadPt>(P)) {
    // RadPt is replaced by whatever ApplyToPoint returns for the current value.
    RadPt = R->ApplyToPoint(RadPt);
    return true;
  }
  return false;
}

void TqdDXFEllipse::Loaded(TqdDXFConverter* AConverter) {
  // With world-based input and an extrusion, the centre and RadPt are converted to object
  // coordinates. WCSInput is then reset, so a repeated Loaded does not convert them twice.
  if (WCSInput != 0 && HasExtrusion()) {
    WCSInput = 0;
    const TFPoint N = GetExtrusion();
    PointWCSToOCS(Point, N);
    PointWCSToOCS(RadPt, N);
  }
  // Radius and MajorAngle come from RadPt's X and Y only. For example, RadPt (3, 4) gives Radius 5
  // and MajorAngle atan2(4, 3), about 0.927 rad.
  Radius = std::sqrt(RadPt.X * RadPt.X + RadPt.Y * RadPt.Y);
  MajorAngle = std::atan2(RadPt.Y, RadPt.X);
  TqdDXFArc::Loaded(AConverter);
}

void TqdDXFEllipse::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFArc::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFEllipse>()) {
    const auto* E = static_cast<const TqdDXFEllipse*>(Source);
    MajorAngle = E->MajorAngle;
    WCSInput = E->WCSInput;
    RadPt = E->RadPt;
    Ratio = E->Ratio;
  }
}

void TqdDXFEllipse::GetArcParams(double& R1, double& R2, double& Start, double& End, double& SinR,
                                 double& CosR) const {
  TqdDXFArc::GetArcParams(R1, R2, Start, End, SinR, CosR);
  // When End is above Start and at or past 360, Start is kept unwrapped and the sweep is capped at
  // one turn. For example, 0 to 400 becomes 0 to 360.
  if (StartAngle < EndAngle && EndAngle >= 360.0) {
    Start = StartAngle;
    End = std::fmin(EndAngle, Start + 360.0);
  }
  // For example, R1 5 with Ratio 0.5 gives R2 2.5.
  R2 = R1 * Ratio;
  // A near-zero major axis takes a fixed 90-degree rotation instead of dividing by it. Otherwise
  // the rotation is the axis direction: RadPt (3, 4) with Radius 5 gives CosR 0.6 and SinR 0.8.
  if (std::fabs(Radius) <= 1e-10) {
    SinR = 1.0;
    CosR = 0.0;
  } else {
    SinR = RadPt.Y / Radius;
    CosR = RadPt.X / Radius;
  }
}

// ---------------------------------------------------------------- TqdDXFSpline

TqdListAutoDeleted* TqdDXFSpline::GetProperties() {
  TqdListAutoDeleted* List = TqdCADBasePolyline::GetProperties();
  RemovePropertiesOfClass(List, TqdBasePoint::StaticClassInfo());
  List->Add(TqdDegree::CreateValue(int32_t(Degree)));
  List->Add(TqdControlPoints::CreateList(&ControlPoints));
  List->Add(TqdFitPoints::CreateList(&FitPoints));
  List->Add(TqdKnots::CreateList(&Knots));
  List->Add(TqdWeights::CreateList(&Weights));
  List->Add(TqdStartTangentVector::CreateValue(StartTangent));
  List->Add(TqdEndTangentVector::CreateValue(EndTangent));
  return List;
}

bool TqdDXFSpline::SetProperty(TqdObject* P) {
  if (TqdCADBasePolyline::SetProperty(P)) return true;
  // Null is refused only after the base class has had its chance.
  if (P == nullptr) return false;
  // A list property takes over the content of the list it wraps, unless it
  // wraps the spline's own list already.
  auto TakePoints = [](TFPointList& Own, const TFPointList* Other) {
    if (Other != nullptr && Other != &Own) Own.Assign(Other);
  };
  auto TakeValues = [](TqdSingleList& Own, const TqdBaseList* Other) {
    if (Other != nullptr && Other != &Own) Own.Assign(Other);
  };
  if (auto* L = AsExactly<TqdControlPoints>(P)) {
    TakePoints(ControlPoints, L->GetList());
    return true;
  }
  if (auto* L = AsExactly<TqdFitPoints>(P)) {
    TakePoints(FitPoints, L->GetList());
    return true;
  }
  if (auto* L = AsExactly<TqdKnots>(P)) {
    TakeValues(Knots, L->GetList());
    return true;
  }
  if (auto* L = AsExactly<TqdWeights>(P)) {
    TakeValues(Weights, L->GetList());
    return true;
  }
  if (auto* T = AsExactly<TqdStartTangentVector>(P)) {
    StartTangent = T->ApplyToPoint(StartTangent);
    return true;
  }
  if (auto* T = AsExactly<TqdEndTangentVector>(P)) {
    EndTangent = T->ApplyToPoint(EndTangent);
    return true;
  }
  return false;
}

// The four lists are copied with Assign. The tangents and Degree are plain copies, taken only from
// a source that passes Is<TqdDXFSpline>.
void TqdDXFSpline::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADBasePolyline::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFSpline>()) {
    const auto* S = static_cast<const TqdDXFSpline*>(Source);
    Degree = S->Degree;
    StartTangent = S->StartTangent;
    EndTangent = S->EndTangent;
    ControlPoints.Assign(&S->ControlPoints);
    FitPoints.Assign(&S->FitPoints);
    Knots.Assign(&S->Knots);
    Weights.Assign(&S->Weights);
  }
}

double TqdDXFSpline::GetKnot(int32_t Index) const noexcept {
  // An out-of-range index gives 0 instead of failing. The stored value is widened to double.
  return Index >= 0 && Index < Knots.GetCount() ? double(Knots.GetList()[Index]) : 0.0;
}

double TqdDXFSpline::GetWeight(int32_t Index) const noexcept {
  return Index >= 0 && Index < Weights.GetCount() ? double(Weights.GetList()[Index]) : 0.0;
}

TFPoint TqdDXFSpline::GetFitOrMidPoint(int32_t Index) const {
  // On a closed spline, one past the last fit point wraps to the first. For example, with 5 fit
  // points, Index 5 returns point 0.
  if (Index == FitPoints.GetCount() && IsClosed()) Index = 0;
  return FitPoints.GetPoint(Index);
}

int32_t TqdDXFSpline::SplinePartsOf(const TqdDXFConverter* AConverter) noexcept {
  int32_t N = AConverter != nullptr ? AConverter->GetSplineParts() : 0;
  return N > 0 ? N : GetSplinePartCount();
}

void TqdDXFSpline::Loaded(TqdDXFConverter* AConverter) {
  Points.Clear();
  // The extrusion is reset before either build path runs. Fit splines are interpolated; all others
  // are built from their control points.
  SetExtrusion(DefaultExtrusion);
  const int32_t Parts = SplinePartsOf(AConverter);
  if (IsFitSpline())
    InterpolateFitPoints(Parts);
  else
    BuildFromControlPoints(Parts);
  TqdCADBasePolyline::Loaded(AConverter);
}

void TqdDXFSpline::BuildPoints() {
  // Runs only for a fit spline that produced no curve, for example past MaxSplinePoints. The fit
  // points then become the polyline, flattened to Z = 0.
  if (!IsFitSpline() || Points.GetCount() != 0) return;
  for (int32_t I = 0; I < FitPoints.GetCount(); ++I) {
    TFPoint P = FitPoints.GetPoint(I);
    P.Z = 0.0;
    Points.Add(P);
  }
}

void TqdDXFSpline::BuildFromControlPoints(int32_t Parts) {
  // With fewer control points than fit points, nothing is generated.
  if (ControlPoints.GetCount() < FitPoints.GetCount()) return;
  // Without knots, the control polygon itself becomes the polyline.
  if (Knots.GetCount() == 0) {
    Points.AppendList(&ControlPoints);
    TransformPoints();
    return;
  }
  TqdGeneratorShapeEdge Generator;
  Generator.SetOutputList(&Points);
  Generator.SetNumberSplinePart(Parts);
  // Degrees 1, 2 and 4 to 9 go to the general generator, with weights only when IsRational().
  // Degree 3 and every other degree fall through to the cubic build.
  if (Degree == 1 || Degree == 2 || (Degree >= 4 && Degree <= 9)) {
    Generator.GenerateSpline(ControlPoints, Knots, IsRational() ? &Weights : nullptr, Degree);
    return;
  }
  // For example, Parts 20 gives a step of 0.05. The case below forces 0.01 when control points 3
  // and 4 share X and Y.
  double Step = 1.0 / Parts;
  if (FitPoints.GetCount() < 2 && ControlPoints.GetCount() > 4) {
    const TFPoint P3 = ControlPoints.GetPoint(3), P4 = ControlPoints.GetPoint(4);
    if (P3.X == P4.X && P3.Y == P4.Y) Step = 0.01;
  }
  // The cubic build pads the knots it is given; it works on a copy so that
  // the spline's own knots (which the writers save) stay as they are.
  TqdSingleList KnotsCopy(&Knots);
  Generator.GenerateCubicBSpline(ControlPoints, KnotsCopy, Step);
}

double TqdDXFSpline::FitDerivatives(std::vector<TFPoint>& P, std::vector<double>& T, std::vector<TFPoint>& D) const {
  P.clear();
  T.clear();
  D.clear();
  // Tangents: a component outside [-1, 1] in X or Y counts as 0; a tangent
  // of three zero components leaves its end free.
  TFPoint T0 = StartTangent, T1 = EndTangent;
  // Written as !(in range) so that NaN components also become 0. For example, StartTangent (2,
  // 0.5, 0) becomes (0, 0.5, 0), and (1.5, 3, 0) becomes all zero, which makes that end free.
  for (TFPoint* V : {&T0, &T1}) {
    if (!(V->X >= -1.0 && V->X <= 1.0)) V->X = 0.0;
    if (!(V->Y >= -1.0 && V->Y <= 1.0)) V->Y = 0.0;
  }
  const bool Free0 = T0.X == 0.0 && T0.Y == 0.0 && T0.Z == 0.0;
  const bool Free1 = T1.X == 0.0 && T1.Y == 0.0 && T1.Z == 0.0;

  // The fit points without repeats, and their chord length.
  double Length = 0.0;
  P.reserve(std::size_t(FitPoints.GetCount()));
  for (int32_t I = 0; I < FitPoints.GetCount(); ++I) {
    const TFPoint Q = FitPoints.GetPoint(I);
    if (!P.empty()) {
      const double L = DistanceFPointEps(P.back(), Q, 1e-9);
      // Repeats are skipped, so Length sums only the gaps between kept points.
      if (L == 0.0) continue;
      Length += L;
    }
    P.push_back(Q);
  }
  // Fewer than two distinct points, or a non-finite length, leave P empty and return 0. Both
  // callers treat a return of 0 as failure.
  if (P.size() < 2 || !(Length > 0.0) || !std::isfinite(Length)) {
    P.clear();
    return 0.0;
  }

  // Chord-length parameters over [0, 1].
  const std::size_t M = P.size() - 1;
  T.assign(M + 1, 0.0);
  // Each T[K] is the cumulative chord fraction, and T[M] is forced to exactly 1. For example,
  // (0,0), (3,0), (3,4) gives Length 7 and T = 0, 3/7, 1.
  for (std::size_t K = 1; K <= M; ++K) T[K] = T[K - 1] + DistanceFPointEps(P[K - 1], P[K], 1e-9) / Length;
  T[M] = 1.0;
  std::vector<double> Dt(M);
  for (std::size_t K = 0; K < M; ++K) Dt[K] = T[K + 1] - T[K];

  // The rows of the system, the same for the three coordinates.
  std::vector<double> Lower(M + 1, 0.0), Diag(M + 1, 2.0), Upper(M + 1, 0.0);
  std::vector<double> A(M + 1, 0.0), B(M + 1, 0.0);
  if (Free0)
    Upper[0] = 1.0;
  else
    Diag[0] = 1.0;
  for (std::size_t K = 1; K < M; ++K) {
    const double Span = T[K + 1] - T[K - 1];
    A[K] = Dt[K] / Span;
    B[K] = Dt[K - 1] / Span;
    Lower[K] = A[K];
    Upper[K] = B[K];
  }
  if (Free1)
    Lower[M] = 1.0;
  else
    Diag[M] = 1.0;

  D.assign(M + 1, TFPoint{0.0, 0.0, 0.0});
  std::vector<double> Rhs(M + 1);
  // The matrix is the same for all three coordinates; only Rhs is rebuilt, solved and copied into
  // D.
  for (int C = 0; C < 3; ++C) {
    Rhs[0] = Free0 ? 3.0 * (Coord(P[1], C) - Coord(P[0], C)) / Dt[0] : Coord(T0, C) * Length;
    for (std::size_t K = 1; K < M; ++K)
      Rhs[K] = 3.0 * ((Coord(P[K + 1], C) - Coord(P[K], C)) * B[K] / Dt[K] +
                      (Coord(P[K], C) - Coord(P[K - 1], C)) * A[K] / Dt[K - 1]);
    Rhs[M] = Free1 ? 3.0 * (Coord(P[M], C) - Coord(P[M - 1], C)) / Dt[M - 1] : Coord(T1, C) * Length;
    SolveTridiagonal(Lower, Diag, Upper, Rhs);
    for (std::size_t K = 0; K <= M; ++K) Coord(D[K], C) = Rhs[K];
  }
  return Length;
}

void TqdDXFSpline::InterpolateFitPoints(int32_t Parts) {
  // Duplicate consecutive fit points go, from the spline's own list.
  FitLength = 0.0;
  for (int32_t I = 1; I < FitPoints.GetCount();) {
    const double D = DistanceFPointEps(FitPoints.GetPoint(I - 1), FitPoints.GetPoint(I), 1e-9);
    if (D == 0.0) {
      FitPoints.Delete(I);
    } else {
      FitLength += D;
      ++I;
    }
  }
  const int32_t Count = FitPoints.GetCount();
  if (Count < 2 || !(FitLength > 0.0) || !std::isfinite(FitLength)) return;
  if (Parts < 1) Parts = 1;
  // A curve beyond the point limit is not generated; BuildPoints then shows
  // the fit points themselves.
  if (int64_t(Count - 1) * Parts > MaxSplinePoints) return;
  std::vector<TFPoint> P, D;
  std::vector<double> T;
  if (FitDerivatives(P, T, D) == 0.0) return;

  // The Hermite segments, Parts points each.
  const std::size_t M = P.size() - 1;
  Points.SetCapacity(Points.GetCount() + static_cast<int32_t>(M) * Parts);
  for (std::size_t K = 0; K < M; ++K) {
    const double Dt = T[K + 1] - T[K];
    // S runs from 0 to (Parts - 1) / Parts, so each segment emits its start but not its end. The
    // next segment's start supplies that point.
    for (int32_t J = 0; J < Parts; ++J) {
      const double S = double(J) / Parts;
      // These are the cubic Hermite basis functions. H11 is written as (1 - S) S², the negative of
      // the usual form, hence the subtraction below. Tangents are scaled by Dt because D is a
      // derivative per unit T.
      const double H00 = (1.0 + 2.0 * S) * (1.0 - S) * (1.0 - S);
      const double H10 = S * (1.0 - S) * (1.0 - S);
      const double H01 = S * S * (3.0 - 2.0 * S);
      const double H11 = (1.0 - S) * S * S;
      TFPoint Q;
      for (int C = 0; C < 3; ++C)
        Coord(Q, C) = Coord(P[K], C) * H00 + Dt * Coord(D[K], C) * H10 + Coord(P[K + 1], C) * H01 -
                      Dt * Coord(D[K + 1], C) * H11;
      Points.Add(Q);
    }
  }
  // No segment reaches S = 1, so the curve's end P[M] is set here.
  Points.SetLast(P[M]);
}

bool TqdDXFSpline::GetFitControlForm(std::vector<TFPoint>& Controls, std::vector<double>& KnotValues) const {
  Controls.clear();
  KnotValues.clear();
  std::vector<TFPoint> P, D;
  std::vector<double> T;
  if (FitDerivatives(P, T, D) == 0.0) return false;
  // Segment K from P[K] to P[K+1] is the Bezier curve P[K], P[K] + h D[K]
  // / 3, P[K+1] - h D[K+1] / 3, P[K+1] (h its parameter span); with the
  // inner parameters as double knots the shared end points drop out of the
  // control points (each lies between its neighbours at the ratio of the
  // spans, as the derivatives agree).
  const std::size_t M = P.size() - 1;
  const auto Along = [](const TFPoint& A, const TFPoint& V, double F) {
    return TFPoint{A.X + V.X * F, A.Y + V.Y * F, A.Z + V.Z * F};
  };
  // There are 2M + 2 controls and 4 + 2(M - 1) + 4 = 2M + 6 knots, which is the controls plus 4 as
  // a cubic needs. For example, M = 2 gives 6 controls and knots 0,0,0,0,T1,T1,1,1,1,1.
  Controls.reserve(2 * M + 2);
  KnotValues.reserve(2 * M + 6);
  KnotValues.insert(KnotValues.end(), 4, 0.0);
  Controls.push_back(P[0]);
  for (std::size_t K = 0; K < M; ++K) {
    const double H = T[K + 1] - T[K];
    Controls.push_back(Along(P[K], D[K], H / 3.0));
    Controls.push_back(Along(P[K + 1], D[K + 1], -H / 3.0));
    if (K + 1 < M) {
      KnotValues.push_back(T[K + 1]);
      KnotValues.push_back(T[K + 1]);
    }
  }
  Controls.push_back(P[M]);
  KnotValues.insert(KnotValues.end(), 4, 1.0);
  return true;
}

// ---------------------------------------------------------------- TqdCADHelix

TqdListAutoDeleted* TqdCADHelix::GetProperties() {
  TqdListAutoDeleted* List = TqdCADBasePolyline::GetProperties();
  RemovePropertiesOfClass(List, TqdBasePoint::StaticClassInfo());
  List->Add(TqdStart::CreateValue(Start));
  List->Add(TqdRadius::CreateValue(Radius));
  List->Add(TqdTurns::CreateValue(Turns));
  List->Add(TqdTurnHeight::CreateValue(TurnHeight));
  List->Add(TqdClockwise::CreateValue(Clockwise != 0));
  return List;
}

bool TqdCADHelix::SetProperty(TqdObject* P) {
  // These values are only stored here; Loaded regenerates the fit points from them.
  if (TqdDXFSpline::SetProperty(P)) return true;
  if (auto* S = AsExactly<TqdStart>(P)) {
    Start = S->ApplyToPoint(Start);
    return true;
  }
  if (auto* R = AsExactly<TqdRadius>(P)) {
    Radius = R->GetValue();
    return true;
  }
  if (auto* T = AsExactly<TqdTurns>(P)) {
    Turns = T->GetValue();
    return true;
  }
  if (auto* H = AsExactly<TqdTurnHeight>(P)) {
    TurnHeight = H->GetValue();
    return true;
  }
  if (auto* C = AsExactly<TqdClockwise>(P)) {
    Clockwise = C->GetValue() ? 1 : 0;
    return true;
  }
  return false;
}

void TqdCADHelix::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFSpline::AssignEntity(Source);
  // Helix values are copied only from a source that passes Is<TqdCADHelix>; the spline lists come
  // from the spline assignment first.
  if (Source != nullptr && Source->Is<TqdCADHelix>()) {
    const auto* H = static_cast<const TqdCADHelix*>(Source);
    Start = H->Start;
    Radius = H->Radius;
    Turns = H->Turns;
    TurnHeight = H->TurnHeight;
    Clockwise = H->Clockwise;
  }
}

void TqdCADHelix::Loaded(TqdDXFConverter* AConverter) {
  ControlPoints.Clear();
  FitPoints.Clear();
  Knots.Clear();
  // 16 fit points per turn.  No turns (or a count that is not finite or
  // beyond the limit) gives no fit points rather than a division by zero or
  // an unbounded list.
  const double Segments = std::ceil(Turns * 16.0);
  if (std::isfinite(Segments) && Segments >= 1.0 && Segments < double(MaxHelixFitPoints)) {
    const int32_t N = int32_t(Segments);
    // Starts at Start's radius and angle about Point. The radius moves linearly to Radius over N
    // steps, Z rises Turns * TurnHeight in total, and the angle sweeps Turns full turns, negated
    // when Clockwise. For example, Turns 2 gives N = 32, 33 fit points and DA = π/8.
    const double VX = Start.X - Point.X, VY = Start.Y - Point.Y;
    double R = std::sqrt(VX * VX + VY * VY);
    double A = std::atan2(VY, VX);
    double Z = Start.Z;
    const double DR = (Radius - R) / N;
    const double DZ = Turns * TurnHeight / N;
    double DA = Turns * 2.0 * std::numbers::pi / N;
    if (Clockwise != 0) DA = -DA;
    FitPoints.SetCapacity(N + 1);
    for (int32_t K = 0; K <= N; ++K) {
      FitPoints.Add(TFPoint{Point.X + R * std::cos(A), Point.Y + R * std::sin(A), Z});
      A += DA;
      R += DR;
      Z += DZ;
    }
  }
  // With control points and knots cleared, the generated fit points are handed to the spline's
  // Loaded.
  TqdDXFSpline::Loaded(AConverter);
}

}  // namespace qd
