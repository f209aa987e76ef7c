// Leaders: the path, its arrow insert, hook lines and the leader's
// extended data.

#include "document/DXFConv_leader.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_insert.h"
#include "foundation/ExtData.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction_angles.h"

namespace qd {

// Implements leaders on top of the spline: the control points are the vertices, and an owned arrow
// insert sits at the first vertex and is walked after the path. Arrow size, scale and arrow block
// are read through a lazily made override object parented to the borrowed dimension style, which
// the destructor leaves as a user. Loaded sets the first and last points and the arrow rotation,
// builds chord-length knots or a fitted path for spline leaders, runs the spline's load and then
// UpdateArrow, whose box widens the leader's. GetExtData writes the DSTYLE group, and AddHookLine
// extends the vertices from reader data.
QD_CLASS_INFO_CREATABLE(TqdDXFLeader, TqdDXFSpline)

namespace {

// Converts the arrow rotation from radians to degrees.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

// Distances ignore Z, so vertices that differ only in height count as coincident.
double Dist2D(const TFPoint& A, const TFPoint& B) noexcept { return std::hypot(A.X - B.X, A.Y - B.Y); }

}  // namespace

TqdDXFLeader::TqdDXFLeader() : ArrowInsert(std::make_unique<TqdDXFInsert>()) {}

TqdDXFLeader::~TqdDXFLeader() {
  // Leaving the style's user list keeps the style from calling DimStyleFreed on a leader that no
  // longer exists.
  if (DimStyle != nullptr) DimStyle->RemoveUser(this);
}

// ---------------------------------------------------------------- style and overrides

void TqdDXFLeader::SetDimStyle(TqdDXFDimensionStyle* Style) { ChangeDimStyle(DimStyle, DimProperties.get(), Style); }

void TqdDXFLeader::DimStyleFreed(TqdDXFDimensionStyle* Style) { ForgetDimStyle(DimStyle, DimProperties.get(), Style); }

TqdDXFDimensionProperties* TqdDXFLeader::GetDimProperties() {
  // Even getters such as GetArrowSize make the object; its parent is the style current at that
  // moment.
  if (!DimProperties) {
    DimProperties = std::make_unique<TqdDXFDimensionProperties>();
    DimProperties->SetParentStyle(DimStyle);
  }
  // Arrow kinds find or make their blocks in the leader's document.
  if (DimProperties->GetConverter() == nullptr && GetConverter() != nullptr)
    DimProperties->SetConverter(GetConverter());
  return DimProperties.get();
}

void TqdDXFLeader::SetArrowSize(double Value) {
  TqdDXFDimensionProperties* P = GetDimProperties();
  P->SetArrowSize(Value);
  // Scale is forced to 1 so the arrow length S in UpdateArrow equals the given size, e.g. 0.18
  // times 1.
  P->SetScale(1.0);
}

void TqdDXFLeader::SetLeaderArrowKind(int32_t Kind) {
  GetDimProperties()->SetLeaderArrowKind(Kind);
  // Dropping the insert's block makes the next UpdateArrow take the block of the new kind.
  ArrowInsert->SetBlock(nullptr);
}

void TqdDXFLeader::SetLeaderArrowBlock(TqdDXFBlock* Block) {
  GetDimProperties()->SetLeaderArrowBlock(Block);
  ArrowInsert->SetBlock(nullptr);
}

// ---------------------------------------------------------------- properties

TqdListAutoDeleted* TqdDXFLeader::GetProperties() {
  // The path comes from the vertices, so the spline's curve-definition properties are removed
  // before the arrow size is added.
  TqdListAutoDeleted* L = TqdDXFSpline::GetProperties();
  for (const TClassInfo* Info :
       {&TqdDegree::StaticClassInfo(), &TqdFPoint::StaticClassInfo(), &TqdControlPoints::StaticClassInfo(),
        &TqdFitPoints::StaticClassInfo(), &TqdKnots::StaticClassInfo(), &TqdWeights::StaticClassInfo(),
        &TqdStartTangentVector::StaticClassInfo(), &TqdEndTangentVector::StaticClassInfo()})
    TqdObject::DeleteByClass(*L, *Info);
  L->Add(TqdArrowSize::CreateValue(GetArrowSize()));
  return L;
}

bool TqdDXFLeader::SetProperty(TqdObject* P) {
  // The spline gets the first try; only an arrow size it did not take is handled here.
  if (TqdDXFSpline::SetProperty(P)) return true;
  if (P != nullptr && P->IsClass(TqdArrowSize::StaticClassInfo())) {
    SetArrowSize(static_cast<TqdArrowSize*>(P)->GetValue());
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- extended data

bool TqdDXFLeader::BeginExtData(TqdCADExtendedData* Data) {
  WriteDStyleOpening(Data);
  return Data != nullptr;
}

void TqdDXFLeader::EndExtData(TqdCADExtendedData* Data) { WriteDStyleClosing(Data); }

bool TqdDXFLeader::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr) return false;
  BeginExtData(Data);
  // Each value follows a 1070 code naming it: 40 for DIMSCALE, 41 for DIMASZ and 341 for the arrow
  // block's handle.
  Data->AddSmallInt(1070, 40, 1070);
  Data->AddDouble(1040, GetScale(), 1040);
  Data->AddSmallInt(1070, 41, 1070);
  Data->AddDouble(1040, GetArrowSize(), 1040);
  TqdDXFConverter* Doc = GetConverter();
  if (ArrowInsert->GetBlock() != nullptr && Doc != nullptr) {
    const TqdDXFBlockRecord* R = Doc->BlockRecordByName(ArrowInsert->GetBlock()->GetName());
    Data->AddSmallInt(1070, 341, 1070);
    // A block whose name has no record writes handle 0.
    Data->AddInt64(1005, static_cast<int64_t>(R != nullptr ? R->GetHandle() : 0), 1005);
  }
  EndExtData(Data);
  return Data->GetCount() > 0;
}

// ---------------------------------------------------------------- entity

void TqdDXFLeader::SetColorCAD(const TqdColorCAD& Color) {
  TqdDXFSpline::SetColorCAD(Color);
  ArrowInsert->SetColorCAD(Color);
}

void TqdDXFLeader::SetVisible(bool Value) {
  TqdDXFSpline::SetVisible(Value);
  ArrowInsert->SetVisible(Value);
}

int32_t TqdDXFLeader::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                              const TqdEntityProc& FinishProc) {
  // The path goes first; its answer is replaced by the arrow's when the arrow is walked.
  int32_t Answer = TqdDXFSpline::Iterate(AConverter, EntityProc, FinishProc);
  if (GetVisible() && ArrowInsert->GetVisible() && ArrowInsert->GetBlock() != nullptr) {
    // The arrow is part of the leader: its block is walked whatever the
    // callback would answer for an insert of its own.
    TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : GetConverter();
    // Direct expansion holds for this call only, so the arrow's block is walked however the
    // callback would treat an insert.
    TqdExpandInsertsGuard Expand(Doc, true);
    Answer = ArrowInsert->Iterate(AConverter, EntityProc, FinishProc);
  }
  return Answer;
}

void TqdDXFLeader::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFSpline::AssignEntity(Source);
  const auto* L = dynamic_cast<const TqdDXFLeader*>(Source);
  // Self-assignment or a non-leader source stops after the spline's copy.
  if (L == nullptr || L == this) return;
  // The arrow drops its block so that the next load takes it from the copied overrides.
  ArrowInsert->SetBlock(nullptr);
  ArrowHeadFlag = L->ArrowHeadFlag;
  SetDimStyle(L->DimStyle);
  SplinePath = L->SplinePath;
  // When the source has no overrides this leader's are dropped too, so values come from the style
  // again.
  if (L->DimProperties)
    GetDimProperties()->AssignEntity(L->DimProperties.get());
  else
    DimProperties.reset();
}

void TqdDXFLeader::Loaded(TqdDXFConverter* AConverter) {
  // Overrides made before the first load stay.
  TakeDefaultDimStyle(DimStyle, DimProperties.get(), AConverter);
  const int32_t Count = ControlPoints.GetCount();
  // Fewer than two vertices give no direction: the spline loads, the arrow is hidden and
  // FirstPoint and LastPoint keep their old values.
  if (Count < 2) {
    TqdDXFSpline::Loaded(AConverter);
    ArrowInsert->SetVisible(false);
    return;
  }
  FirstPoint = ControlPoints.GetPoint(0);
  LastPoint = ControlPoints.GetPoint(Count - 1);

  // The arrow points from the first vertex that lies apart from the first
  // one towards the first one.
  int32_t ArrowIndex = 1;
  double Rotation = 0.0;
  // Vertices within 1e-6 of the first are skipped; if all are, index 1 and rotation 0 stay.
  // Example: first (0,0), next (-3,-4) gives DX 3, DY 4, D 5 and acos(0.6), about 53.13 degrees.
  for (int32_t I = 1; I < Count; ++I) {
    const TFPoint P = ControlPoints.GetPoint(I);
    const double D = Dist2D(P, FirstPoint);
    if (D < 1e-6) continue;
    ArrowIndex = I;
    const double DX = FirstPoint.X - P.X, DY = FirstPoint.Y - P.Y;
    Rotation = std::acos(std::clamp(DX / D, -1.0, 1.0)) * RadToDeg;
    // acos alone gives 0 to 180 degrees; a negative DY mirrors the angle below the X axis.
    if (DY < 0) Rotation = -Rotation;
    break;
  }

  if (SplinePath != 0) {
    // Knots by chord length: two zeros, the running lengths, the total three
    // more times.
    Knots.Clear();
    // Example: vertices (0,0), (3,4), (3,10) give knots 0, 0, 5, 11, 11, 11, 11.
    Knots.Add(0.0f);
    Knots.Add(0.0f);
    double Sum = 0.0;
    for (int32_t I = 1; I < Count; ++I) {
      Sum += Dist2D(ControlPoints.GetPoint(I), ControlPoints.GetPoint(I - 1));
      Knots.Add(static_cast<float>(Sum));
    }
    for (int32_t I = 0; I < 3; ++I) Knots.Add(static_cast<float>(Sum));
  }
  TqdDXFSpline::Loaded(AConverter);
  if (SplinePath != 0) {
    // Those knots leave a cubic's span empty or short (three vertices give
    // no curve at all), so the drawn path is the chord-length curve through
    // the vertices: it starts at the arrow's tip and passes every vertex.
    TqdDXFSpline Path;
    // A temporary spline fits the vertices; its points replace Points only when there are at least
    // two, otherwise the spline's own points stay.
    Path.GetFitPoints().Assign(&ControlPoints);
    Path.InterpolateFitPoints(SplinePartsOf(AConverter));
    if (Path.GetPointCount() >= 2) {
      Points.Clear();
      Points.AppendList(&Path.GetPoints());
      // The box is rebuilt from the new points before UpdateArrow widens it.
      UpdateBox();
    }
  }
  UpdateArrow(AConverter, ArrowIndex, Rotation);
}

void TqdDXFLeader::UpdateArrow(TqdDXFConverter* AConverter, int32_t ArrowIndex, double Rotation) {
  // The layer is set first, so even a hidden arrow follows the leader's layer.
  ArrowInsert->SetLayer(GetLayer());
  if (ArrowHeadFlag == 0) {
    ArrowInsert->SetVisible(false);
    return;
  }
  TqdDXFDimensionProperties* P = GetDimProperties();
  const double S = P->GetScale() * P->GetArrowSize();
  const double Half = Dist2D(FirstPoint, ControlPoints.GetPoint(ArrowIndex)) / 2;
  // The arrow shows only when half the first segment is at least S, e.g. with S 0.18 a segment of
  // 1.0 shows it and one of 0.3 does not.
  const bool Shown = Half >= S;
  ArrowInsert->SetVisible(Shown && GetVisible());
  if (!Shown) return;
  // A kind of -1 leaves the insert without a block; otherwise slot 4 of the overrides holds the
  // leader arrow block, filled from the kind when empty and a document is given.
  if (ArrowInsert->GetBlock() == nullptr && P->GetLeaderArrowKind() != -1) {
    if (P->GetArrowBlockOf(4) == nullptr && AConverter != nullptr) {
      P->SetConverter(AConverter);
      P->SetArrowKindOf(P->GetLeaderArrowKind(), 4);
    }
    ArrowInsert->SetBlock(P->GetArrowBlockOf(4));
  }
  ArrowInsert->SetAngle(Rotation);
  ArrowInsert->SetScale(TFPoint{S, S, S});
  ArrowInsert->SetColorCAD(GetColorCAD());
  ArrowInsert->SetPoint(FirstPoint);
  // Without a block the insert is placed but neither loaded nor joined to the box.
  if (ArrowInsert->GetBlock() == nullptr) return;
  if (AConverter != nullptr)
    AConverter->Loads(ArrowInsert.get());
  else
    ArrowInsert->Loaded(nullptr);
  const TFRect B = ArrowInsert->GetBox();
  // Only a good box is joined, corner by corner, so the leader's extents stay usable.
  if (IsBadBox(B) == 0) {
    ExpandBox(Box, B.TopLeft);
    ExpandBox(Box, B.BottomRight);
  }
}

// ---------------------------------------------------------------- hook lines

void TqdDXFLeader::AddHookLine(bool NoExtension, int32_t HookDirection, double TextHeight, double TextWidth,
                               int32_t HookFlag, const TFPoint& Direction) {
  // Nothing is done when there is neither an extension nor a hook, or no vertex.
  if (NoExtension && HookFlag < 1) return;
  if (ControlPoints.GetCount() == 0) return;
  TqdDXFDimensionProperties* P = GetDimProperties();
  double Size = P->GetArrowSize();
  if (Size == 0.0 && DimStyle != nullptr) Size = DimStyle->GetArrowSize();
  double Scale = P->GetScale();
  if (Scale == 0.0 && DimStyle != nullptr) Scale = DimStyle->GetScale();
  // The arrow length falls back to the style's size or scale only where the overrides give 0.
  const double L = Size * Scale;
  TFPoint D = Direction;
  if (HookDirection != 1) D = TFPoint{-D.X, -D.Y, -D.Z};
  auto Last = [this]() { return ControlPoints.GetCount() - 1; };
  auto Move = [this](int32_t I, const TFPoint& V, double K) {
    TFPoint Q = ControlPoints.GetPoint(I);
    ControlPoints.SetPoint(I, TFPoint{Q.X + V.X * K, Q.Y + V.Y * K, Q.Z + V.Z * K});
  };
  if (!NoExtension) {
    // Example: last vertex (10,5), Direction (1,0,0), HookDirection 1 and L 0.18 end the path in
    // (10.18,5), (10,5).
    ControlPoints.Add(ControlPoints.GetPoint(Last()));
    Move(Last() - 1, D, L);
  }
  if (HookFlag >= 1) {
    const int32_t N = Last();
    // A single vertex, or last two vertices not level within 1e-9, get a new vertex; the last
    // vertex then moves back by TextHeight + TextWidth against D.
    if (N < 1 || std::fabs(ControlPoints.GetPoint(N).Y - ControlPoints.GetPoint(N - 1).Y) > 1e-9)
      ControlPoints.Add(ControlPoints.GetPoint(N));
    Move(Last(), D, -(TextHeight + TextWidth));
  }
}

}  // namespace qd
