// The edges of boundary paths and the boundary path.

#include "document/DXFConv_boundary.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/qdComparer.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction.h"
#include "foundation/qdFunction_flatten.h"

namespace qd {

// Each edge class is registered as creatable under its parent, so CreateSameClass can build an
// empty object of whatever dynamic class an edge has.
QD_CLASS_INFO_CREATABLE(Tqd2DCurve, TqdListObject)
QD_CLASS_INFO_CREATABLE(Tqd2DLine, Tqd2DCurve)
QD_CLASS_INFO_CREATABLE(Tqd2DPoints, Tqd2DCurve)
QD_CLASS_INFO_CREATABLE(Tqd2DArc, Tqd2DPoints)
QD_CLASS_INFO_CREATABLE(Tqd2DEllipse, Tqd2DArc)
QD_CLASS_INFO_CREATABLE(Tqd2DPolyline, Tqd2DPoints)
QD_CLASS_INFO_CREATABLE(Tqd2DSpline, Tqd2DPoints)
QD_CLASS_INFO_CREATABLE(Tqd2DBoundaryList, TqdListObject)

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;
constexpr double RadToDeg = 180.0 / std::numbers::pi;

// The coordinates a 2-D point property carries, applied onto Target.
void ApplyF2DPoint(const TqdF2DPoint& Prop, TF2DPoint& Target) noexcept {
  // Only the coordinates whose bit is set in Flags are applied, so a property carrying only X
  // moves the point horizontally and keeps Target.Y.
  if ((Prop.Flags & TqdValidateData::FlagX) != 0) Target.X = Prop.X;
  if ((Prop.Flags & TqdValidateData::FlagY) != 0) Target.Y = Prop.Y;
}

TFPoint To3D(const TF2DPoint& P) noexcept { return TFPoint{P.X, P.Y, 0.0}; }

// Item-by-item equality of two optional lists: both absent, or both present
// and equal by Method.
bool OptionalListsEqual(const TqdBaseList* A, const TqdBaseList* B, TqdCompareMethod Method) {
  // Two absent lists count as equal; exactly one absent list counts as unequal, without calling
  // IsEqual.
  if (A == nullptr || B == nullptr) return A == nullptr && B == nullptr;
  return A->IsEqual(B, Method);
}

// A copy of Source, or nullptr for none.
std::unique_ptr<TqdSingleList> CopySingleList(const TqdSingleList* Source) {
  // An absent source list stays absent in the copy, so a copied polyline without bulges still
  // reports 0 bulges.
  if (Source == nullptr) return nullptr;
  auto L = std::make_unique<TqdSingleList>();
  L->Assign(Source);
  return L;
}

}  // namespace

// ---------------------------------------------------------------- Tqd2DCurve

Tqd2DCurve::Tqd2DCurve() = default;
Tqd2DCurve::~Tqd2DCurve() = default;

// The class-info record of the dynamic class is used, so a line yields a line and an ellipse an
// ellipse; nullptr results when that class has no factory or its product is not an edge.
std::unique_ptr<Tqd2DCurve> Tqd2DCurve::CreateSameClass() const {
  const TClassInfo& Info = GetClassInfo();
  if (Info.Factory == nullptr) return nullptr;
  // Obj keeps ownership until the cast has succeeded, so an object of the wrong kind is freed
  // here.
  std::unique_ptr<TObject> Obj(Info.Create());
  auto* C = dynamic_cast<Tqd2DCurve*>(Obj.get());
  if (C == nullptr) return nullptr;
  // Ownership moves from Obj to the returned pointer; both owning it at once would free it twice.
  Obj.release();
  return std::unique_ptr<Tqd2DCurve>(C);
}

void Tqd2DCurve::AssignCurve(const Tqd2DCurve*) {}
void Tqd2DCurve::GetEndPoint(TF2DPoint& P) const { P = DefaultF2DPoint; }
void Tqd2DCurve::GetPoint(int32_t, TF2DPoint& P) const { P = DefaultF2DPoint; }
void Tqd2DCurve::GetStartPoint(TF2DPoint& P) const { P = DefaultF2DPoint; }
void Tqd2DCurve::Reverse(bool) {}

// Only the edge type is compared here; the derived comparisons call this first and then cast Other
// on the strength of it.
bool Tqd2DCurve::IsEqual(const Tqd2DCurve* Other) const {
  return Other != nullptr && Other->GetEdgeType() == GetEdgeType();
}

// ---------------------------------------------------------------- Tqd2DLine

Tqd2DLine::Tqd2DLine() = default;

TqdListAutoDeleted* Tqd2DLine::GetProperties() {
  TqdListAutoDeleted* L = Tqd2DCurve::GetProperties();
  L->Add(TqdStartPoint::CreateValue(StartPoint));
  L->Add(TqdEndPoint::CreateValue(EndPoint));
  return L;
}

// The base handling runs first; Result becomes true when either it or one of the two point
// properties here accepted P.
bool Tqd2DLine::SetProperty(TqdObject* P) {
  bool Result = Tqd2DCurve::SetProperty(P);
  if (P == nullptr) return Result;
  if (P->IsClass(TqdStartPoint::StaticClassInfo())) {
    // IsClass has matched, so P is read as a start point property.
    ApplyF2DPoint(*static_cast<TqdStartPoint*>(P), StartPoint);
    Result = true;
  } else if (P->IsClass(TqdEndPoint::StaticClassInfo())) {
    ApplyF2DPoint(*static_cast<TqdEndPoint*>(P), EndPoint);
    Result = true;
  }
  return Result;
}

// Only a line source is copied; from any other edge this line keeps its points.
void Tqd2DLine::AssignCurve(const Tqd2DCurve* Source) {
  Tqd2DCurve::AssignCurve(Source);
  if (Source == nullptr || !Source->Is<Tqd2DLine>()) return;
  const auto* S = static_cast<const Tqd2DLine*>(Source);
  StartPoint = S->StartPoint;
  EndPoint = S->EndPoint;
}

// Regenerate is ignored because a line has no generated points.
void Tqd2DLine::Reverse(bool) { std::swap(StartPoint, EndPoint); }

bool Tqd2DLine::IsEqual(const Tqd2DCurve* Other) const {
  if (!Tqd2DCurve::IsEqual(Other)) return false;
  const auto* O = static_cast<const Tqd2DLine*>(Other);
  return IsEqualF2DPoint(StartPoint, O->StartPoint, 1e-9) && IsEqualF2DPoint(EndPoint, O->EndPoint, 1e-9);
}

// ---------------------------------------------------------------- Tqd2DPoints

Tqd2DPoints::Tqd2DPoints() = default;
Tqd2DPoints::~Tqd2DPoints() = default;

void Tqd2DPoints::AssignCurve(const Tqd2DCurve* Source) {
  // The old generated points are dropped before any geometry is copied, so points of the former
  // shape never remain with the new one.
  ClearPoints();
  Tqd2DCurve::AssignCurve(Source);
}

void Tqd2DPoints::ClearPoints() { Points.reset(); }

void Tqd2DPoints::GetEndPoint(TF2DPoint& P) const {
  // A positive generated count implies Points exists, so it is dereferenced only then.
  P = GetGeneratedCount() > 0 ? Points->GetLast() : DefaultF2DPoint;
}

void Tqd2DPoints::GetPoint(int32_t Index, TF2DPoint& P) const {
  // An index outside the generated points (also after the circle part
  // count changed since generation) gives the origin, never a read outside.
  P = Index >= 0 && Index < GetGeneratedCount() ? Points->GetPoint(Index) : DefaultF2DPoint;
}

void Tqd2DPoints::GetStartPoint(TF2DPoint& P) const {
  P = GetGeneratedCount() > 0 ? Points->GetFirst() : DefaultF2DPoint;
}

// The plain points edge yields an existing but empty list: GetGeneratedPoints is non-null with
// count 0.
void Tqd2DPoints::GeneratePoints() { NewPointList(0); }

void Tqd2DPoints::NewPointList(int32_t Capacity) {
  Points = std::make_unique<TF2DPointList>();
  // A capacity of 0 or below leaves the list's default capacity.
  if (Capacity > 0) Points->SetCapacity(Capacity);
}

// ---------------------------------------------------------------- Tqd2DArc

Tqd2DArc::Tqd2DArc() = default;

TqdListAutoDeleted* Tqd2DArc::GetProperties() {
  TqdListAutoDeleted* L = Tqd2DPoints::GetProperties();
  L->Add(TqdCenterPoint::CreateValue(Center));
  L->Add(TqdEndParam::CreateValue(EndParam));
  L->Add(TqdRadius::CreateValue(Radius));
  L->Add(TqdStartParam::CreateValue(StartParam));
  return L;
}

void Tqd2DArc::AssignCurve(const Tqd2DCurve* Source) {
  Tqd2DPoints::AssignCurve(Source);
  if (Source == nullptr || !Source->Is<Tqd2DArc>()) return;
  const auto* S = static_cast<const Tqd2DArc*>(Source);
  Center = S->Center;
  Flags = S->Flags;
  EndParam = S->EndParam;
  Radius = S->Radius;
  StartParam = S->StartParam;
}

// For example a part count of 24 gives 25 points; a part count of 100000 is capped and gives
// 65537.
int32_t Tqd2DArc::GetPointCount() const {
  // The drawing-wide part count is a free setting: a huge value would make
  // the point count overflow and the generation run without end.
  return std::min(GetCirclePartCount(), MaxArcParts) + 1;
}

void Tqd2DArc::GeneratePoints() {
  const int32_t N = GetPointCount();
  // Room for at least 4 points is reserved even when fewer are generated.
  NewPointList(std::max(N, 4));
  double S = StartParam;
  double E = EndParam;
  const bool CCW = GetCounterClockwise();
  // A clockwise arc is turned into the counter-clockwise sweep over the negated and swapped
  // parameters; the loop below then walks that sweep backwards so points still come out in travel
  // direction.
  if (!CCW) {
    S = -EndParam;
    E = -StartParam;
  }
  S = FloatMod(S, 360.0);
  E = FloatMod(E, 360.0);
  double RX = 0.0, RY = 0.0, SinA = 0.0, CosA = 1.0;
  // For a circle this gives RX = RY = Radius without rotation; an ellipse supplies its own axes
  // and tilt.
  GetAxes(RX, RY, SinA, CosA);
  // The reduced angles become curve parameters only after reduction; for an ellipse with polar
  // angles this maps directions to parameters.
  S = AngleToParam(S);
  E = AngleToParam(E);
  // Equal angles are a full turn.
  if (E < S || IsEqualEpsExt(E, S, 1e-15)) E += 360.0;
  S *= DegToRad;
  E *= DegToRad;
  // N points span the sweep in N - 1 equal steps; with 25 points and a 20 degree sweep each step
  // is 20/24 degree.
  const double Step = (E - S) / (N - 1);
  for (int32_t I = 0; I < N; ++I) {
    // Counter-clockwise runs from S up to E; clockwise runs from E down to S, so the first point
    // is always where travel starts.
    const double T = CCW ? S + I * Step : E - I * Step;
    const double X = std::cos(T) * RX;
    const double Y = std::sin(T) * RY;
    // The point on the unrotated axes is rotated by the first axis direction and then moved to
    // Center.
    Points->Add(TF2DPoint{Center.X + X * CosA - Y * SinA, Center.Y + X * SinA + Y * CosA});
  }
}

// With StartParam 30 and EndParam 90 counter-clockwise, reversal gives StartParam 270, EndParam
// 330 clockwise; generation then uses -330 and -270, that is 30 and 90 degrees, walked from 90
// down to 30.
void Tqd2DArc::Reverse(bool Regenerate) {
  Flags ^= FlagCounterClockwise;
  const double S = StartParam;
  StartParam = 360.0 - EndParam;
  EndParam = 360.0 - S;
  if (Regenerate) GeneratePoints();
}

bool Tqd2DArc::IsEqual(const Tqd2DCurve* Other) const {
  if (!Tqd2DCurve::IsEqual(Other)) return false;
  const auto* O = static_cast<const Tqd2DArc*>(Other);
  // Flags are compared exactly, so the direction and polar-angle bits must both match.
  return Flags == O->Flags && IsEqualF2DPoint(Center, O->Center, 1e-9) && IsEqualEps(Radius, O->Radius, 1e-9) &&
         IsEqualEps(StartParam, O->StartParam, 1e-9) && IsEqualEps(EndParam, O->EndParam, 1e-9);
}

// A circular arc has equal semi-axes and an unrotated first axis.
void Tqd2DArc::GetAxes(double& RX, double& RY, double& SinA, double& CosA) const {
  RX = Radius;
  RY = Radius;
  SinA = 0.0;
  CosA = 1.0;
}

// Setting or clearing one bit leaves the other Flags bits as they are.
void Tqd2DArc::SetCounterClockwise(bool Value) noexcept {
  if (Value)
    Flags |= FlagCounterClockwise;
  else
    Flags &= static_cast<uint8_t>(~FlagCounterClockwise);
}

// ---------------------------------------------------------------- Tqd2DEllipse

Tqd2DEllipse::Tqd2DEllipse() { Flags = FlagPolarAngles; }

TqdListAutoDeleted* Tqd2DEllipse::GetProperties() {
  // The arc's parameters are not listed for an elliptic edge.
  TqdListAutoDeleted* L = Tqd2DPoints::GetProperties();
  L->Add(TqdCenterPoint::CreateValue(Center));
  L->Add(TqdRadius::CreateValue(Radius));
  L->Add(TqdMajorPoint::CreateValue(MajorPoint));
  return L;
}

// The arc part copies center, flags, ratio and parameters; MajorPoint follows only from an
// elliptic source and stays unchanged otherwise.
void Tqd2DEllipse::AssignCurve(const Tqd2DCurve* Source) {
  Tqd2DArc::AssignCurve(Source);
  if (Source == nullptr || !Source->Is<Tqd2DEllipse>()) return;
  MajorPoint = static_cast<const Tqd2DEllipse*>(Source)->MajorPoint;
}

bool Tqd2DEllipse::IsEqual(const Tqd2DCurve* Other) const {
  if (!Tqd2DArc::IsEqual(Other)) return false;
  return IsEqualF2DPoint(MajorPoint, static_cast<const Tqd2DEllipse*>(Other)->MajorPoint, 1e-9);
}

// A point at parameter t lies at (RX cos t, RY sin t) with RY = RX * ratio, so its direction has
// tan(angle) = ratio * tan(t); the parameter is atan(tan(angle) / ratio), placed in the angle's
// half-plane.
double Tqd2DEllipse::AngleToParam(double Angle) const {
  if (!GetPolarAngles()) return Angle;
  const double T = Angle * DegToRad;
  const double C = std::cos(T);
  // Near 90 and 270 degrees the tangent grows without bound; there the parameter equals the angle,
  // so it is returned as is.
  if (std::fabs(C) <= 1e-6) return Angle;
  // A flat ellipse (ratio 0) has no parameter for a direction off its axis;
  // the angle is kept instead of dividing by zero.
  if (Radius == 0.0) return Angle;
  // With ratio 0.5 and Angle 45: tan is 1, divided by 0.5 is 2, and the parameter is about 63.43
  // degrees.
  double B = std::atan2(std::tan(T) / Radius, 1.0) * RadToDeg;
  // atan2 with x = 1 gives only -90..90, so for a direction in the left half-plane 180 is added
  // and the result wrapped into 0..360; Angle 135 with ratio 0.5 gives -63.43 + 180 = 116.57.
  if (C < 0.0) {
    B += 180.0;
    B -= 360.0 * std::floor(B / 360.0);
  }
  return B;
}

void Tqd2DEllipse::GetAxes(double& RX, double& RY, double& SinA, double& CosA) const {
  // With MajorPoint (0, 2) and ratio 0.5: RX is 2, RY is 1 and the axis points at 90 degrees, so
  // SinA is 1 and CosA 0.
  RX = std::hypot(MajorPoint.X, MajorPoint.Y);
  RY = RX * Radius;
  const double A = std::atan2(MajorPoint.Y, MajorPoint.X);
  SinA = std::sin(A);
  CosA = std::cos(A);
}

void Tqd2DEllipse::SetPolarAngles(bool Value) noexcept {
  if (Value)
    Flags |= FlagPolarAngles;
  else
    Flags &= static_cast<uint8_t>(~FlagPolarAngles);
}

// ---------------------------------------------------------------- Tqd2DPolyline

Tqd2DPolyline::Tqd2DPolyline() = default;
Tqd2DPolyline::~Tqd2DPolyline() = default;

// The bulge list becomes a copy of the source's, or none when the source has none, replacing any
// former list.
void Tqd2DPolyline::AssignCurve(const Tqd2DCurve* Source) {
  Tqd2DPoints::AssignCurve(Source);
  if (Source == nullptr || !Source->Is<Tqd2DPolyline>()) return;
  const auto* S = static_cast<const Tqd2DPolyline*>(Source);
  Flags = S->Flags;
  Bulges = CopySingleList(S->Bulges.get());
  Vertices.Assign(&S->Vertices);
}

// The vertices give the end point even before generation; only a polyline without vertices falls
// back to the generated points.
void Tqd2DPolyline::GetEndPoint(TF2DPoint& P) const {
  if (Vertices.GetCount() > 0)
    P = Vertices.GetLast();
  else
    Tqd2DPoints::GetEndPoint(P);
}

void Tqd2DPolyline::GeneratePoints() {
  NewPointList(0);
  const int32_t N = Vertices.GetCount();
  for (int32_t I = 0; I < N; ++I) {
    // A missing bulge reads as 0, so vertices beyond the bulge list are added as plain points.
    if (GetBulge(I) != 0.0)
      AddBulgeArc(I);
    else
      Points->Add(Vertices.GetPoint(I));
  }
}

void Tqd2DPolyline::AddBulgeArc(int32_t Index) {
  const int32_t N = Vertices.GetCount();
  // Outside the vertices, or before a point list exists, nothing is appended.
  if (Index < 0 || Index >= N || Points == nullptr) return;
  // The last vertex arcs to vertex 0.
  const int32_t Next = Index + 1 < N ? Index + 1 : 0;
  TqdGeneratorShapeEdge Gen;
  Gen.SetOutputList(Points.get());
  Gen.SetNumberCirclePart(GetCirclePartCount());
  TqdBulgeArc Arc{};
  // The generator writes straight into Points using the drawing's circle part count; the arc
  // record it fills is not read afterwards.
  Gen.GenerateBulgeArc(To3D(Vertices.GetPoint(Index)), To3D(Vertices.GetPoint(Next)), GetBulge(Index), Arc);
}

bool Tqd2DPolyline::IsEqual(const Tqd2DCurve* Other) const {
  if (!Tqd2DCurve::IsEqual(Other)) return false;
  const auto* O = static_cast<const Tqd2DPolyline*>(Other);
  if (Flags != O->Flags) return false;
  // Bulge lists are compared item by item with the single-precision comparer, and either both or
  // neither must exist.
  if (!OptionalListsEqual(Bulges.get(), O->Bulges.get(), TqdCompareMethod{&TqdPointerTypeComparer::CmpSingle, nullptr}))
    return false;
  // Edges whose points are not generated never compare equal.
  if (Points == nullptr || O->Points == nullptr) return false;
  // Vertices are not compared directly; the generated points stand for them.
  return Points->IsEqual(O->Points.get());
}

int32_t Tqd2DPolyline::AddVertex(const TF2DPoint& P) { return Vertices.Add(P); }

// With 4 vertices and no bulges yet, AddBulge(0.5) makes the list, pads it with zeros for vertices
// 0 to 2 and stores 0.5 for vertex 3; with a longer list no padding happens and the value is
// simply appended.
void Tqd2DPolyline::AddBulge(float Value) {
  if (Bulges == nullptr) {
    Bulges = std::make_unique<TqdSingleList>();
    Bulges->SetCapacity(Vertices.GetCount());
  }
  while (Bulges->GetCount() < Vertices.GetCount() - 1) Bulges->Add(0.0f);
  Bulges->Add(Value);
}

double Tqd2DPolyline::GetBulge(int32_t Index) const {
  // No list, a negative index or an index past the list all read as 0, a straight segment.
  if (Bulges == nullptr || Index < 0 || Index >= Bulges->GetCount()) return 0.0;
  return Bulges->GetItem(Index);
}

void Tqd2DPolyline::GetVertex(int32_t Index, TF2DPoint& P) const {
  P = Index >= 0 && Index < Vertices.GetCount() ? Vertices.GetPoint(Index) : DefaultF2DPoint;
}

void Tqd2DPolyline::SetClosed(bool Value) noexcept {
  if (Value)
    Flags |= FlagClosed;
  else
    Flags &= static_cast<uint8_t>(~FlagClosed);
}

// ---------------------------------------------------------------- Tqd2DSpline

Tqd2DSpline::Tqd2DSpline() = default;
Tqd2DSpline::~Tqd2DSpline() = default;

void Tqd2DSpline::AssignCurve(const Tqd2DCurve* Source) {
  Tqd2DPoints::AssignCurve(Source);
  if (Source == nullptr || !Source->Is<Tqd2DSpline>()) return;
  const auto* S = static_cast<const Tqd2DSpline*>(Source);
  Flags = S->Flags;
  ControlPoints.Assign(&S->ControlPoints);
  Knots.Assign(&S->Knots);
  Weights = CopySingleList(S->Weights.get());
}

void Tqd2DSpline::GeneratePoints() {
  NewPointList(0);
  TqdGeneratorShapeEdge Gen;
  Gen.SetOutputList(Points.get());
  Gen.SetNumberSplinePart(GetSplinePartCount());
  const int32_t Degree = GetDegree();
  // Weights are passed only when the rational bit is set; otherwise the control points are
  // unweighted even if a weight list exists.
  if (IsNURBSDegree(Degree)) {
    Gen.GenerateSpline(ControlPoints, Knots, GetRational() ? Weights.get() : nullptr, Degree);
  } else {
    // The cubic evaluation pads the knot list it is given; it works on a
    // copy so that generating never changes the stored knots.
    TqdSingleList Work;
    Work.Assign(&Knots);
    // Each step advances by the reciprocal of the spline part count, so 8 parts give steps of
    // 0.125.
    Gen.GenerateCubicBSpline(ControlPoints, Work, 1.0 / Gen.GetNumberSplinePart());
  }
}

bool Tqd2DSpline::IsEqual(const Tqd2DCurve* Other) const {
  if (!Tqd2DCurve::IsEqual(Other)) return false;
  const auto* O = static_cast<const Tqd2DSpline*>(Other);
  return Knots.IsEqual(&O->Knots, TqdCompareMethod{&TqdPointerTypeComparer::CmpSingle, nullptr}) &&
         ControlPoints.IsEqual(&O->ControlPoints, TqdCompareMethod{&TqdPointerTypeComparer::CmpF2DPoint, nullptr});
}

void Tqd2DSpline::AddWeight(float Value) {
  // The weight list is made on first use; until then GetWeights is nullptr.
  if (Weights == nullptr) Weights = std::make_unique<TqdSingleList>();
  Weights->Add(Value);
}

void Tqd2DSpline::GetControlPoint(int32_t Index, TF2DPoint& P) const {
  P = Index >= 0 && Index < ControlPoints.GetCount() ? ControlPoints.GetPoint(Index) : DefaultF2DPoint;
}

double Tqd2DSpline::GetKnot(int32_t Index) const {
  return Index >= 0 && Index < Knots.GetCount() ? Knots.GetItem(Index) : 0.0;
}

double Tqd2DSpline::GetWeight(int32_t Index) const {
  // GetWeightCount is 0 when there is no list, so Weights is read only when it exists.
  return Index >= 0 && Index < GetWeightCount() ? Weights->GetItem(Index) : 0.0;
}

void Tqd2DSpline::SetRational(bool Value) noexcept {
  if (Value)
    Flags |= FlagRational;
  else
    Flags &= ~FlagRational;
}

void Tqd2DSpline::SetPeriodic(bool Value) noexcept {
  if (Value)
    Flags |= FlagPeriodic;
  else
    Flags &= ~FlagPeriodic;
}

// ---------------------------------------------------------------- Tqd2DBoundaryList

Tqd2DBoundaryList::Tqd2DBoundaryList() = default;

// The edges are owned, so destroying the path frees each of them.
Tqd2DBoundaryList::~Tqd2DBoundaryList() { ClearCurves(); }

std::unique_ptr<std::vector<void*>> Tqd2DBoundaryList::GetChildren() {
  auto L = std::make_unique<std::vector<void*>>();
  L->reserve(Curves.size());
  // Each edge is converted to TObject before being stored as void*, so callers can cast the
  // entries back to TObject.
  for (Tqd2DCurve* C : Curves) L->push_back(static_cast<TObject*>(C));
  return L;
}

int32_t Tqd2DBoundaryList::Add(Tqd2DCurve* Curve) {
  Curves.push_back(Curve);
  return static_cast<int32_t>(Curves.size()) - 1;
}

void Tqd2DBoundaryList::Insert(int32_t Index, Tqd2DCurve* Curve) {
  const int32_t N = GetCount();
  // Index -3 inserts at the front; Index 10 on a path of 4 edges appends.
  Index = std::clamp(Index, 0, N);
  Curves.insert(Curves.begin() + Index, Curve);
}

void Tqd2DBoundaryList::Delete(int32_t Index) {
  // Only the reference leaves the list; the edge itself is not freed.
  if (Index < 0 || Index >= GetCount()) return;
  Curves.erase(Curves.begin() + Index);
}

Tqd2DCurve* Tqd2DBoundaryList::GetCurve(int32_t Index) const noexcept {
  return Index >= 0 && Index < GetCount() ? Curves[static_cast<std::size_t>(Index)] : nullptr;
}

void Tqd2DBoundaryList::SetCurve(int32_t Index, Tqd2DCurve* Curve) noexcept {
  if (Index >= 0 && Index < GetCount()) Curves[static_cast<std::size_t>(Index)] = Curve;
}

// Shrinking drops references without freeing them; growing adds nullptr entries that GetCurve
// returns as nullptr.
void Tqd2DBoundaryList::SetCount(int32_t Value) { Curves.resize(static_cast<std::size_t>(std::max(Value, 0)), nullptr); }

void Tqd2DBoundaryList::ClearCurves() {
  // Emptied first, so that an edge being freed never sees itself listed.
  std::vector<Tqd2DCurve*> Old;
  // The list is emptied before any edge is freed.
  Old.swap(Curves);
  for (Tqd2DCurve* C : Old) delete C;
}

// Source 5 edges, Index 3, Count 10: First is 3, Last is clamped to 5, so edges 3 and 4 are
// referenced by both paths until the caller shortens Source.
void Tqd2DBoundaryList::CopyRange(const Tqd2DBoundaryList* Source, int32_t Index, int32_t Count) {
  // The former references are dropped, not freed.
  Curves.clear();
  if (Source == nullptr) return;
  const int32_t N = Source->GetCount();
  const int32_t First = std::clamp(Index, 0, N);
  const int32_t Last = std::clamp(First + std::max(Count, 0), First, N);
  Curves.assign(Source->Curves.begin() + First, Source->Curves.begin() + Last);
}

void Tqd2DBoundaryList::AppendCopy(const Tqd2DCurve* Curve) {
  if (Curve == nullptr) return;
  // Copies are built through the edge's own class, so a null edge or a class without a factory is
  // skipped and the copy can hold fewer edges.
  std::unique_ptr<Tqd2DCurve> C = Curve->CreateSameClass();
  if (C == nullptr) return;
  C->AssignCurve(Curve);
  // The owning pointer is released into the list, which now owns the copy.
  Add(std::move(C));
}

void Tqd2DBoundaryList::AssignList(const TObject* Source) {
  // Assigning a path to itself would free its edges before copying them, so it is skipped.
  if (Source == static_cast<const TObject*>(this)) return;
  ClearCurves();
  if (Source == nullptr) return;
  // For a source that is neither kind the edges are freed and Flags keep their former value.
  if (Source->Is<Tqd2DBoundaryList>()) {
    const auto* S = static_cast<const Tqd2DBoundaryList*>(Source);
    Flags = S->Flags;
    Curves.reserve(S->Curves.size());
    for (const Tqd2DCurve* C : S->Curves) AppendCopy(C);
  } else if (Source->Is<TqdPointerList>()) {
    const auto* S = static_cast<const TqdPointerList*>(Source);
    Flags = 0;
    for (int32_t I = 0; I < S->GetCount(); ++I) {
      auto* Obj = static_cast<TObject*>(S->GetItem(I));
      // Items that are not edges cast to nullptr and are passed over by AppendCopy.
      AppendCopy(dynamic_cast<const Tqd2DCurve*>(Obj));
    }
  }
}

}  // namespace qd
