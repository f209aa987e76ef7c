// Line-like entities: pen lines, custom vertices, vertices, lines, solids,
// traces, 3D faces and points.

#include "document/DXFConv_lines.h"

#include <cmath>
#include <numbers>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_insert.h"
#include "foundation/qdFunction.h"

namespace qd {

// Registers the line-like entity classes with the class system, then implements their property
// lists, copying, bounding boxes, point walks and loading. Each SetProperty first offers the
// property to its base class and only then checks its own point or double properties, so a
// property is taken by the first level that recognises it. Loaded turns the defining fields into
// derived state: the pen line's world point, a solid's world corners and a point's display shapes.
// AssignEntity copies or drops that state, and a later Loaded rebuilds it from the copied
// definition.
QD_CLASS_INFO_CREATABLE(TqdDXFPenLine, TqdDXFObjectEntityLineType)
QD_CLASS_INFO_CREATABLE(TqdDXFCustomVertex, TqdDXFObjectEntityLineType)
QD_CLASS_INFO_CREATABLE(TqdDXFVertex, TqdDXFEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFLine, TqdDXFPenLine)
QD_CLASS_INFO_CREATABLE(TqdDXFSolid, TqdDXFLine)
QD_CLASS_INFO_CREATABLE(TqdDXFTrace, TqdDXFSolid)
QD_CLASS_INFO_CREATABLE(TqdDXF3dFace, TqdDXFSolid)
QD_CLASS_INFO_CREATABLE(TqdDXFPoint, TqdDXFCustomVertex)

namespace {

// P with Z raised by DZ.
TFPoint RaisedZ(const TFPoint& P, double DZ) noexcept { return TFPoint{P.X, P.Y, P.Z + DZ}; }

// Applies a point property of exactly class T onto Target; True when it was
// one.
template <class T>
bool ApplyPointProperty(TqdObject* P, TFPoint& Target) {
  // A false result lets callers chain several property kinds with ||, stopping at the first one
  // that matches.
  if (P == nullptr || !P->IsClass(T::StaticClassInfo())) return false;
  // ApplyToPoint is given the current value, so coordinates the property leaves unflagged keep
  // what Target already held.
  Target = static_cast<T*>(P)->ApplyToPoint(Target);
  return true;
}

// Applies a double property of exactly class T onto Target; True when it was
// one.
template <class T>
bool ApplyDoubleProperty(TqdObject* P, double& Target) {
  if (P == nullptr || !P->IsClass(T::StaticClassInfo())) return false;
  Target = static_cast<T*>(P)->GetValue();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TqdDXFPenLine

TqdDXFPenLine::TqdDXFPenLine() = default;
TqdDXFPenLine::~TqdDXFPenLine() = default;

// The base class fills the list first, so the base point follows every inherited property.
TqdListAutoDeleted* TqdDXFPenLine::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFObjectEntityLineType::GetProperties();
  L->Add(TqdBasePoint::CreateValue(Point));
  return L;
}

// Only a property the base rejects is tried as a TqdBasePoint; anything else returns False to the
// caller.
bool TqdDXFPenLine::SetProperty(TqdObject* P) {
  if (TqdDXFObjectEntityLineType::SetProperty(P)) return true;
  return ApplyPointProperty<TqdBasePoint>(P, Point);
}

void TqdDXFPenLine::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntityLineType::Loaded(AConverter);
  // Without an extrusion the record of an earlier conversion is dropped, so GetObjectPoint
  // afterwards simply returns Point.
  if (!HasExtrusion()) {
    LoadedPoint.reset();
    return;
  }
  // Loaded is repeatable: a second run starts from the object point again
  // instead of converting the world point a second time.
  const TFPoint Object = GetObjectPoint();
  // Example: object point (1, 0, 0) converts to world point W; a second Loaded finds Point equal
  // to W, starts again from (1, 0, 0) and gives W once more rather than converting W.
  TFPoint World = Object;
  PointOCSToWCS(World, GetExtrusion());
  if (!LoadedPoint) LoadedPoint = std::make_unique<TLoadedPoint>();
  *LoadedPoint = TLoadedPoint{Object, World};
  Point = World;
}

TFPoint TqdDXFPenLine::GetObjectPoint() const noexcept {
  // All three coordinates must match the recorded world point exactly; changing even one
  // coordinate of Point after Loaded makes Point itself the object point.
  if (LoadedPoint && Point.X == LoadedPoint->World.X && Point.Y == LoadedPoint->World.Y &&
      Point.Z == LoadedPoint->World.Z)
    return LoadedPoint->Object;
  return Point;
}

void TqdDXFPenLine::SetExtrusion(const TFPoint& V) {
  // Storing nothing for the default keeps HasExtrusion False for (0, 0, 1), so Loaded skips the
  // conversion; a nearly equal vector such as (0, 0, 1 + 1e-12) counts as the default too.
  if (IsEqualFPoint(V, DefaultExtrusion, 1e-9)) {
    Extrusion.reset();
  } else if (Extrusion) {
    *Extrusion = V;
  } else {
    Extrusion = std::make_unique<TFPoint>(V);
  }
}

void TqdDXFPenLine::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntityLineType::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFPenLine>()) return;
  const auto* S = static_cast<const TqdDXFPenLine*>(Source);
  Layer = S->Layer;
  LineType = S->GetLineType();
  LineWeight = S->LineWeight;
  Point = S->Point;
  // The copy keeps the source's record of its object point, so that its
  // Loaded gives the same world point.
  LoadedPoint.reset();
  if (S->LoadedPoint) LoadedPoint = std::make_unique<TLoadedPoint>(*S->LoadedPoint);
  Thickness = S->Thickness;
  // The vector is copied into storage this object owns, never shared with the source, and an
  // existing allocation is reused.
  if (S->Extrusion) {
    if (Extrusion) {
      *Extrusion = *S->Extrusion;
    } else {
      Extrusion = std::make_unique<TFPoint>(*S->Extrusion);
    }
  } else {
    Extrusion.reset();
  }
}

void TqdDXFPenLine::SetDefaultLineWeight(int32_t Hundredths) {
  if (LineWeight == LineWeightByLayer) LineWeight = Hundredths / 100.0;
}

// ---------------------------------------------------------------- TqdDXFCustomVertex

TqdListAutoDeleted* TqdDXFCustomVertex::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFObjectEntityLineType::GetProperties();
  L->Add(TqdBasePoint::CreateValue(Point));
  return L;
}

bool TqdDXFCustomVertex::SetProperty(TqdObject* P) {
  if (TqdDXFObjectEntityLineType::SetProperty(P)) return true;
  return ApplyPointProperty<TqdBasePoint>(P, Point);
}

// The source's virtual GetPoint is read, so a derived source can hand over a position it computes
// rather than its raw field.
void TqdDXFCustomVertex::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntityLineType::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFCustomVertex>())
    Point = static_cast<const TqdDXFCustomVertex*>(Source)->GetPoint();
}

// ---------------------------------------------------------------- TqdDXFVertex

TqdDXFVertex::TqdDXFVertex() = default;
TqdDXFVertex::~TqdDXFVertex() = default;

TqdListAutoDeleted* TqdDXFVertex::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFEntity::GetProperties();
  L->Add(TqdHandle::CreateValue(Handle));
  L->Add(TqdBasePoint::CreateValue(Point));
  L->Add(TqdBulge::CreateValue(Bulge));
  L->Add(TqdStartWidth::CreateValue(StartWidth));
  L->Add(TqdEndWidth::CreateValue(EndWidth));
  return L;
}

bool TqdDXFVertex::SetProperty(TqdObject* P) {
  if (TqdDXFEntity::SetProperty(P)) return true;
  return ApplyPointProperty<TqdBasePoint>(P, Point) || ApplyDoubleProperty<TqdBulge>(P, Bulge) ||
         ApplyDoubleProperty<TqdStartWidth>(P, StartWidth) || ApplyDoubleProperty<TqdEndWidth>(P, EndWidth);
}

void TqdDXFVertex::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFEntity::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFVertex>()) return;
  const auto* S = static_cast<const TqdDXFVertex*>(Source);
  Point = S->Point;
  // Resetting first means a source without a face record leaves this vertex without one too,
  // instead of keeping old indices.
  Face.reset();
  if (S->Face) Face = std::make_unique<TqdFaceIndices>(*S->Face);
  Bulge = S->Bulge;
  EndWidth = S->EndWidth;
  Flags = S->Flags;
  StartWidth = S->StartWidth;
}

void TqdDXFVertex::SetFaceIndex(int32_t I, int32_t Value) {
  // The first index set creates all four slots as 0, so the slots not yet set read as 'none'.
  if (!Face) Face = std::make_unique<TqdFaceIndices>(TqdFaceIndices{0, 0, 0, 0});
  (*Face)[std::size_t(I)] = Value;
}

// ---------------------------------------------------------------- TqdDXFLine

TqdDXFLine::TqdDXFLine() = default;
TqdDXFLine::~TqdDXFLine() = default;

TqdListAutoDeleted* TqdDXFLine::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFPenLine::GetProperties();
  L->Add(TqdPoint1::CreateValue(Point1));
  // The length is computed from the two end points each time the list is built; nothing stores it.
  L->Add(TqdLength::CreateValue(GetLength()));
  return L;
}

bool TqdDXFLine::SetProperty(TqdObject* P) {
  if (TqdDXFPenLine::SetProperty(P)) return true;
  return ApplyPointProperty<TqdPoint1>(P, Point1);
}

TFRect TqdDXFLine::GetBox() const {
  // Example: Point (0, 0, 0), Point1 (2, 1, 0) and Thickness 3 give a box spanning X 0..2, Y 0..1
  // and Z 0..3; a negative thickness extends it below the points.
  TFRect Box{Point, Point};
  ExpandBox(Box, Point1);
  if (Thickness != 0.0) {
    ExpandBox(Box, RaisedZ(Point, Thickness));
    ExpandBox(Box, RaisedZ(Point1, Thickness));
  }
  return Box;
}

void TqdDXFLine::Loaded(TqdDXFConverter* AConverter) {
  // The pen line's step (moving Point out of the extrusion's coordinates) is
  // left out: a line's end points are world coordinates.  Everything the
  // object layers set (document, default line type) is still set.
  TqdDXFObjectEntityLineType::Loaded(AConverter);
  // LayerByName is asked only when no layer is set, so an explicit layer is kept.
  if (Layer == nullptr && AConverter != nullptr) Layer = AConverter->LayerByName("0");
}

void TqdDXFLine::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenLine::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFLine>()) Point1 = static_cast<const TqdDXFLine*>(Source)->Point1;
}

bool TqdDXFLine::EnumPoints(bool All, TqdFPointMethod Proc) {
  if (Thickness != 0.0) return TqdDXFPenLine::EnumPoints(All, Proc);
  // A missing callback is not an error: the walk reports success without visiting anything.
  if (!Proc.IsAssigned()) return true;
  Proc(Point);
  Proc(Point1);
  return true;
}

// ---------------------------------------------------------------- TqdDXFSolid

TqdDXFSolid::TqdDXFSolid() = default;
TqdDXFSolid::~TqdDXFSolid() = default;

TqdListAutoDeleted* TqdDXFSolid::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFLine::GetProperties();
  L->Add(TqdPoint2::CreateValue(Point2));
  L->Add(TqdPoint3::CreateValue(Point3));
  return L;
}

bool TqdDXFSolid::SetProperty(TqdObject* P) {
  if (TqdDXFLine::SetProperty(P)) return true;
  return ApplyPointProperty<TqdPoint2>(P, Point2) || ApplyPointProperty<TqdPoint3>(P, Point3);
}

TFRect TqdDXFSolid::GetBox() const {
  // World corners, when present, are the only source of the box; the object-coordinate fields are
  // then ignored and the thickness raises each corner along world Z.
  if (WorldCorners) {
    TFRect Box = EmptyBox;
    for (const TFPoint& C : *WorldCorners) {
      ExpandBox(Box, C);
      if (std::fabs(Thickness) > 0.0) ExpandBox(Box, RaisedZ(C, Thickness));
    }
    return Box;
  }
  // Otherwise the line's box (Point, Point1, raised when thick) is widened by the two remaining
  // corners.
  TFRect Box = TqdDXFLine::GetBox();
  ExpandBox(Box, Point2);
  ExpandBox(Box, Point3);
  if (Thickness != 0.0) {
    ExpandBox(Box, RaisedZ(Point2, Thickness));
    ExpandBox(Box, RaisedZ(Point3, Thickness));
  }
  return Box;
}

void TqdDXFSolid::Loaded(TqdDXFConverter* AConverter) {
  // TqdDXFLine::Loaded skips the pen line's conversion, so Point and Point1 are still object
  // coordinates here and are converted together with the other two corners.
  TqdDXFLine::Loaded(AConverter);
  if (!Extrusion) {
    WorldCorners.reset();
    return;
  }
  if (!WorldCorners) WorldCorners = std::make_unique<std::array<TFPoint, 4>>();
  const TFPoint N = *Extrusion;
  // WorldCorners is filled in the same order GetCorners returns without it, so callers see a
  // single corner order in both cases.
  const TFPoint Order[4] = {Point, Point1, Point3, Point2};
  for (std::size_t I = 0; I < 4; ++I) OCSToWCSCopy(Order[I], N, (*WorldCorners)[I]);
}

void TqdDXFSolid::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFLine::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFSolid>()) return;
  const auto* S = static_cast<const TqdDXFSolid*>(Source);
  Point2 = S->Point2;
  Point3 = S->Point3;
  // The extrusion was copied by the pen line but the world corners are not, so until Loaded runs
  // GetCorners returns the object corners.
  WorldCorners.reset();
}

bool TqdDXFSolid::EnumPoints(bool All, TqdFPointMethod Proc) {
  if (WorldCorners) {
    if (Proc.IsAssigned())
      for (const TFPoint& C : *WorldCorners) Proc(C);
    return true;
  }
  // The line's walk visits Point, then Point1 (or its thickness walk), and Point3 then Point2
  // follow to complete the drawing order.
  const bool Result = TqdDXFLine::EnumPoints(All, Proc);
  if (Proc.IsAssigned()) {
    Proc(Point3);
    Proc(Point2);
  }
  return Result;
}

std::array<TFPoint, 4> TqdDXFSolid::GetCorners() const {
  if (WorldCorners) return *WorldCorners;
  return {Point, Point1, Point3, Point2};
}

// ---------------------------------------------------------------- TqdDXFPoint

TqdDXFPoint::TqdDXFPoint() = default;
TqdDXFPoint::~TqdDXFPoint() = default;

TFPoint TqdDXFPoint::ThicknessVector() const noexcept {
  // Example: Thickness 2 gives (0, 0, 2); when IsExtruded holds for the extrusion, that vector is
  // turned into world coordinates.
  TFPoint V{0, 0, double(Thickness)};
  if (IsExtruded(Extrusion)) PointOCSToWCS(V, Extrusion);
  return V;
}

TFRect TqdDXFPoint::GetBox() const {
  // The shapes' box already includes the raised copies Loaded adds, so nothing more is needed
  // here.
  if (DisplayShapes) return DisplayShapes->Box;
  TFRect Box{Point, Point};
  // Here the thickness is added to world Z.
  ExpandBox(Box, RaisedZ(Point, Thickness));
  return Box;
}

int32_t TqdDXFPoint::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                             const TqdEntityProc& FinishProc) {
  const TqdDrawState* State = AConverter != nullptr ? AConverter->GetDrawState() : nullptr;
  const TqdDXFEntity* Insert = State != nullptr ? State->CurrentInsert : nullptr;
  // The insert's kind code is masked to its low seven bits before it is compared with ceDimension.
  if (Insert != nullptr && (Insert->GetEntType() & 0x7F) == ceDimension) {
    // Points of dimensions are drawn without display shapes: PDMODE 1 for
    // the length of one Loaded, put back also when it raises.
    TqdHeadVarStruct* Head = AConverter->GetHeadVars();
    struct TModeGuard {
      TqdHeadVarStruct* Head;
      int32_t Saved;
      ~TModeGuard() { Head->PDMODE = Saved; }
    } Guard{Head, Head->PDMODE};
    Head->PDMODE = 1;
    // With mode 1 this Loaded drops DisplayShapes and nothing rebuilds them afterwards, so the
    // point stays plain until a Loaded runs outside a dimension.
    Loaded(AConverter);
  }
  return TqdDXFCustomVertex::Iterate(AConverter, EntityProc, FinishProc);
}

void TqdDXFPoint::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  // Without a converter, DefaultHeadVars supplies PDMODE and PDSIZE.
  const TqdHeadVarStruct& Head = AConverter != nullptr ? *AConverter->GetHeadVars() : DefaultHeadVars;
  // Only the low byte of PDMODE is used: bits 0 to 2 pick the centre figure, bit 32 adds a circle
  // and bit 64 a square.
  uint8_t Mode = static_cast<uint8_t>(Head.PDMODE & 0xFF);
  double Size = Head.PDSIZE;
  // A point on layer DEFPOINTS gets mode 0 and is therefore always drawn plain, whatever PDMODE
  // says.
  if (Layer != nullptr && Layer->GetName() == "DEFPOINTS") Mode = 0;
  if (!(std::fabs(Size) >= 1e-6)) Size = 1.0;  // also a size that is not a number
  // Modes 0 and 1 keep no shapes, so case 0 below is reached only with higher bits set; for
  // example mode 32 gives a dot plus a circle.
  if (Mode <= 1) {
    DisplayShapes.reset();
    return;
  }
  if (!DisplayShapes) DisplayShapes = std::make_unique<TqdPointDisplayShapes>();
  TqdPointDisplayShapes& S = *DisplayShapes;
  S.Runs.clear();
  TFRect Box = EmptyBox;
  const bool Extruded = IsExtruded(Extrusion);
  // One shape point: the offset in the point's plane, turned by the
  // extrusion, moved to Point.
  auto ShapePoint = [&](double X, double Y) {
    TFPoint P{X, Y, 0.0};
    if (Extruded) PointOCSToWCS(P, Extrusion);
    P = AddFPoint(P, Point);
    ExpandBox(Box, P);
    return P;
  };
  auto AddRun = [&](std::initializer_list<TF2DPoint> Offsets) {
    std::vector<TFPoint> Run;
    Run.reserve(Offsets.size());
    for (const TF2DPoint& O : Offsets) Run.push_back(ShapePoint(O.X, O.Y));
    S.Runs.push_back(std::move(Run));
  };
  // Example with Size 1: mode 2 draws a plus from (0, 1) to (0, -1) and from (1, 0) to (-1, 0);
  // mode 3 draws the same arms turned 45 degrees, A = Size·√0.5 keeping each arm end at distance
  // Size; mode 4 draws a tick of half the size upward.
  switch (Mode & 7) {
    case 0:
      AddRun({{0, 0}});
      break;
    case 2:
      AddRun({{0, Size}, {0, -Size}});
      AddRun({{Size, 0}, {-Size, 0}});
      break;
    case 3: {
      const double A = Size * std::sqrt(0.5);
      AddRun({{A, A}, {-A, -A}});
      AddRun({{A, -A}, {-A, A}});
      break;
    }
    case 4:
      AddRun({{0, 0}, {0, Size / 2}});
      break;
    default:  // 1 and 5 to 7 add nothing
      break;
  }
  if ((Mode & 32) != 0) {
    const TqdDXFConverter* C = AConverter;
    // The converter's circle resolution is used first; no converter or a count of 0 or less falls
    // back to GetCirclePartCount.
    int32_t N = C != nullptr ? C->GetCircleParts() : 0;
    if (N <= 0) N = GetCirclePartCount();
    const double R = Size / 2;
    std::vector<TFPoint> Run;
    Run.reserve(std::size_t(N) + 1);
    // K runs to N inclusive so the last point repeats the first and closes the circle; N = 4 gives
    // five points at 0, 90, 180, 270 and 360 degrees.
    for (int32_t K = 0; K <= N; ++K) {
      const double T = 2 * std::numbers::pi * K / N;
      Run.push_back(ShapePoint(R * std::cos(T), R * std::sin(T)));
    }
    S.Runs.push_back(std::move(Run));
  }
  if ((Mode & 64) != 0) {
    const double H = Size / 2;
    // Five corners, the last repeating the first, close a square of side Size.
    AddRun({{-H, H}, {H, H}, {H, -H}, {-H, -H}, {-H, H}});
  }
  if (std::fabs(Thickness) > 1e-6) {
    const TFPoint V = ThicknessVector();
    // Count is taken before the loop so the copies appended here are not raised again; each
    // original run gets one shifted copy, so 2 runs become 4.
    const std::size_t Count = S.Runs.size();
    for (std::size_t I = 0; I < Count; ++I) {
      std::vector<TFPoint> Raised;
      Raised.reserve(S.Runs[I].size());
      for (const TFPoint& P : S.Runs[I]) {
        Raised.push_back(AddFPoint(P, V));
        ExpandBox(Box, Raised.back());
      }
      S.Runs.push_back(std::move(Raised));
    }
  }
  S.Box = Box;
}

void TqdDXFPoint::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCustomVertex::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFPoint>()) return;
  const auto* S = static_cast<const TqdDXFPoint*>(Source);
  Extrusion = S->Extrusion;
  Point = S->GetPoint();
  Thickness = S->Thickness;
  DisplayShapes.reset();
}

// The All flag is not used.
bool TqdDXFPoint::EnumPoints(bool, TqdFPointMethod Proc) {
  if (!Proc.IsAssigned()) return true;
  if (DisplayShapes) {
    Proc(DisplayShapes->Box.TopLeft);
    Proc(DisplayShapes->Box.BottomRight);
    return true;
  }
  Proc(Point);
  Proc(AddFPoint(Point, ThicknessVector()));
  return true;
}

}  // namespace qd
