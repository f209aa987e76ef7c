/*
 * Implements hatch and multi-polygon entities. A hatch keeps pattern families: lines with angle,
 * base point, offset and optional dashes. PatternAngle and PatternScale are applied to the
 * families as differences, so that turns and scales do not add up. Fill styles 2 to 7 build one or
 * two simple families, and GeneratePatternLines clips the families against the polygons and Box
 * into FillLines. A multi-polygon is solid by default, keeps its own fill colour and adds its
 * offset to the OCS matrix.
 */
#include "document/DXFConv_hatch.h"

#include <cmath>
#include <utility>

#include "foundation/Properties.h"
#include "foundation/qdFunction.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdCADHatch, TqdCADCurvePolygon)
QD_CLASS_INFO_CREATABLE(TqdCADMPolygon, TqdCADHatch)

namespace {

// Value is left untouched when P is null or of another class.
template <class T>
bool ReadDoubleProperty(TqdObject* P, double& Value) {
  if (P == nullptr || !P->IsClass(T::StaticClassInfo())) return false;
  Value = static_cast<T*>(P)->GetValue();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- TqdCADHatch

TqdCADHatch::TqdCADHatch() { LineType = nullptr; }

TqdCADHatch::~TqdCADHatch() = default;

TqdListAutoDeleted* TqdCADHatch::GetProperties() {
  TqdListAutoDeleted* L = TqdCADCurvePolygon::GetProperties();
  L->Add(TqdAngle::CreateValue(PatternAngle));
  L->Add(TqdPatternScale::CreateValue(PatternScale));
  return L;
}

// The inherited properties get the first try. A name is stored as it is, while angle and scale go
// through their setters so the families are turned and scaled too.
bool TqdCADHatch::SetProperty(TqdObject* P) {
  if (TqdCADCurvePolygon::SetProperty(P)) return true;
  if (P != nullptr && P->IsClass(TqdName::StaticClassInfo())) {
    PatternName = static_cast<TqdName*>(P)->GetValue();
    return true;
  }
  double Value = 0.0;
  if (ReadDoubleProperty<TqdAngle>(P, Value)) {
    SetPatternAngle(Value);
    return true;
  }
  if (ReadDoubleProperty<TqdPatternScale>(P, Value)) {
    SetPatternScale(Value);
    return true;
  }
  return false;
}

// Clearing first keeps lines from earlier boundaries from surviving a load that generates no fill.
void TqdCADHatch::Loaded(TqdDXFConverter* AConverter) {
  FillLines.Clear();
  TqdCADCurvePolygon::Loaded(AConverter);
}

// The own families are cleared before copying, because AssignPatternData only appends.
void TqdCADHatch::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADCurvePolygon::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdCADHatch>()) return;
  const auto* S = static_cast<const TqdCADHatch*>(Source);
  SetLineType(S->GetLineType());
  FillLines.Clear();
  ClearPatternLines();
  AssignPatternData(*S);
}

std::string TqdCADHatch::GetPatternName() const {
  if (PatternName.empty()) return TqdCADCurvePolygon::GetPatternName();
  return PatternName;
}

// A Delta within 1e-6 of zero, or NaN, fails the test and changes nothing. For each family, the
// angle grows by Delta and the base point and offset are rotated from copies into the fields.
bool TqdCADHatch::RotatePattern(double Delta) {
  if (!(std::fabs(Delta) > 1e-6)) return false;
  for (auto It = PatternLines.rbegin(); It != PatternLines.rend(); ++It) {
    TqdHatchPatternLine& R = **It;
    R.Angle += Delta;
    const TFPoint Base = R.BasePoint, Offset = R.Offset;
    RotateFPointZ(Base, R.BasePoint, Delta);
    RotateFPointZ(Offset, R.Offset, Delta);
  }
  return true;
}

bool TqdCADHatch::ScalePattern(double Factor) {
  // Example: Factor 2 turns base point (1, 3) into (2, 6) with Z 0. Dash lengths are scaled only
  // when HasDashes is set and a dash list exists.
  if (!(std::fabs(Factor - 1.0) > 1e-6)) return false;
  for (const auto& Line : PatternLines) {
    TqdHatchPatternLine& R = *Line;
    R.BasePoint = TFPoint{R.BasePoint.X * Factor, R.BasePoint.Y * Factor, 0.0};
    R.Offset = TFPoint{R.Offset.X * Factor, R.Offset.Y * Factor, 0.0};
    if (R.HasDashes != 0 && R.Dashes)
      for (int32_t i = 0; i < R.Dashes->GetCount(); ++i) R.Dashes->SetItem(i, R.Dashes->GetItem(i) * Factor);
  }
  return true;
}

// The offset (1, Sign) sets the side on which the repeated lines lie. Style 5, for example, gives
// angle 45 with offset (1, -1).
TqdHatchPatternLine* TqdCADHatch::AddPatternLine(const TFPoint& BasePoint, int32_t Sign, double Angle) {
  auto R = std::make_unique<TqdHatchPatternLine>();
  R->Angle = Angle;
  R->BasePoint = BasePoint;
  R->Offset = TFPoint{1.0, static_cast<double>(Sign), 0.0};
  return AddPatternLine(std::move(R));
}

TqdHatchPatternLine* TqdCADHatch::AddPatternLine(std::unique_ptr<TqdHatchPatternLine> Line) {
  // A null line is not stored.
  if (!Line) return nullptr;
  PatternLines.push_back(std::move(Line));
  return PatternLines.back().get();
}

TqdHatchPatternLine* TqdCADHatch::GetPatternLine(int32_t Index) const noexcept {
  if (Index < 0 || Index >= GetPatternLineCount()) return nullptr;
  return PatternLines[static_cast<std::size_t>(Index)].get();
}

void TqdCADHatch::AssignPatternData(const TqdCADHatch& Source) {
  if (&Source == this) {
    // Copying the own families onto themselves would double them while
    // walking the list; the names and values are already these.
    return;
  }
  // Null families in the source are skipped, and nothing here clears the target's own families.
  for (const auto& Line : Source.PatternLines)
    if (Line) PatternLines.push_back(CopyHatchPatternLine(*Line));
  PatternName = Source.PatternName;
  Style = Source.Style;
  PatternAngle = Source.PatternAngle;
  PatternScale = Source.PatternScale;
}

void TqdCADHatch::ChangeFillStyle(uint8_t Value) {
  // Setting the style before SetBrushPattern means the pattern style keeps its current families,
  // since SetBrushPattern leaves them alone for that style.
  if (Value == GetFillStyle()) return;
  SetFillStyle(Value);
  SetBrushPattern(Value, TFPoint{0.0, 0.0, 0.0});
}

void TqdCADHatch::SetBrushPattern(uint8_t AStyle, const TFPoint& BasePoint) {
  // Styles 2 to 7 replace the families with fixed hatches. Any other non-pattern style clears them
  // and adds none.
  if (AStyle == FillStylePattern) return;
  ClearPatternLines();
  switch (AStyle) {
    case 2:
      AddPatternLine(BasePoint, 1, 0.0);
      break;
    case 3:
      AddPatternLine(BasePoint, 1, 90.0);
      break;
    case 4:
      AddPatternLine(BasePoint, 1, -45.0);
      break;
    case 5:
      AddPatternLine(BasePoint, -1, 45.0);
      break;
    case 6:
      AddPatternLine(BasePoint, 1, 0.0);
      AddPatternLine(BasePoint, 1, 90.0);
      break;
    case 7:
      AddPatternLine(BasePoint, -1, 45.0);
      AddPatternLine(BasePoint, 1, -45.0);
      break;
    default:
      break;
  }
}

void TqdCADHatch::SetPatternAngle(double A) {
  // The style switches to pattern first so the families survive, then they turn by the difference.
  // Example: PatternAngle 30 and A 45 rotate them by 15.
  ChangeFillStyle(FillStylePattern);
  RotatePattern(A - PatternAngle);
  PatternAngle = A;
}

void TqdCADHatch::SetPatternScale(double S) {
  // A value below 1e-6, or NaN, is ignored. Example: PatternScale 2 and S 3 give factor 1.5; an
  // old scale of 1e-6 or less scales by S itself.
  if (!(S >= 1e-6)) return;
  ChangeFillStyle(FillStylePattern);
  ScalePattern(PatternScale <= 1e-6 ? S : S / PatternScale);
  PatternScale = S;
}

void TqdCADHatch::GeneratePatternLines() {
  FillLines.Clear();
  // A solid region is drawn by its polygons, never by lines.
  if (GetFillStyle() != FillStylePattern || IsSolidFill()) return;
  std::vector<const TF2DPointList*> Polygons;
  Polygons.reserve(Boundaries.size());
  for (const auto& Polygon : Boundaries) Polygons.push_back(Polygon.get());
  GenerateHatchLines(PatternLines, Polygons, Box, FillLines);
}

// ---------------------------------------------------------------- TqdCADMPolygon

TqdCADMPolygon::TqdCADMPolygon() {
  // Solid by default, and the fill colour starts as the entity colour.
  ObjectFlags |= FlagSolidFill;
  FillColor = ColorCAD;
}

void TqdCADMPolygon::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADHatch::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdCADMPolygon>()) return;
  const auto* S = static_cast<const TqdCADMPolygon*>(Source);
  // The hatch part is already copied at this point; only the offset and fill colour remain.
  OffsetX = S->OffsetX;
  OffsetY = S->OffsetY;
  FillColor = S->FillColor;
}

void TqdCADMPolygon::SetSolidFill(bool Value) {
  // The cast keeps the inverted mask within the 8-bit flags.
  if (Value)
    ObjectFlags |= FlagSolidFill;
  else
    ObjectFlags &= static_cast<uint8_t>(~FlagSolidFill);
}

void TqdCADMPolygon::BuildOCSMatrix() {
  // The offset translation is combined even when the inherited matrix is the identity, so an
  // offset alone moves the polygon.
  TqdCADCurvePolygon::BuildOCSMatrix();
  TFMatrix Translate;
  MakeScaleOffsetMatrix(TFPoint{1.0, 1.0, 1.0}, TFPoint{OffsetX, OffsetY, 0.0}, Translate);
  OCS = MultiplyMatrix(Translate, OCS);
}

}  // namespace qd
