// Single-line texts (first version: the definition).

#include "text/DXFConv_text.h"

#include <cmath>

#include "document/DXFConv_converter.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFText, TqdDXFCustomVertex)

TqdDXFText::TqdDXFText() : Box(EmptyBox) {}

// The base list of the vertex gets four more values. Rotation and the oblique angle are widened
// from their stored float.
TqdListAutoDeleted* TqdDXFText::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFCustomVertex::GetProperties();
  L->Add(TqdHeight::CreateValue(Height));
  L->Add(TqdRotation::CreateValue(static_cast<double>(Rotation)));
  L->Add(TqdObliquing::CreateValue(static_cast<double>(ObliqueAngle)));
  L->Add(TqdTextValue::CreateValue(Text));
  return L;
}

bool TqdDXFText::SetProperty(TqdObject* P) {
  // The base class handles its own properties first; a null P reaches this point only after the
  // base has refused it.
  if (TqdDXFCustomVertex::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdHeight::StaticClassInfo())) {
    Height = static_cast<TqdHeight*>(P)->GetValue();
    return true;
  }
  if (P->IsClass(TqdRotation::StaticClassInfo())) {
    // These go through the setters, so a rotation is rounded to single precision and an oblique
    // angle is normalized as SetObliqueAngle does.
    SetRotation(static_cast<TqdRotation*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdObliquing::StaticClassInfo())) {
    SetObliqueAngle(static_cast<TqdObliquing*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdTextValue::StaticClassInfo())) {
    SetText(static_cast<TqdTextValue*>(P)->GetValue());
    return true;
  }
  return false;
}

int32_t TqdDXFText::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                            const TqdEntityProc&) {
  // A text outside the clip box or an empty callback yields 0 without calling anything.
  if (!IsInClipBox(AConverter) || !EntityProc) return 0;
  return EntityProc(this);
}

void TqdDXFText::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  // A text loaded without a layer is put on layer "0", looked up by name through the converter.
  if (Layer == nullptr && Converter != nullptr) SetLayer(Converter->LayerByName("0"));
  // The box is reset on every load, so a box from an earlier load or copy never survives.
  Box = EmptyBox;
}

void TqdDXFText::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCustomVertex::AssignEntity(Source);
  // The base copy runs for any source; only a text source also gives its definition fields.
  if (Source == nullptr || !Source->Is<TqdDXFText>()) return;
  const auto* S = static_cast<const TqdDXFText*>(Source);
  Extrusion = S->Extrusion;
  HAlign = S->HAlign;
  Height = S->Height;
  ObliqueAngle = S->ObliqueAngle;
  Point2 = S->Point2;
  Rotation = S->Rotation;
  WidthFactor = S->WidthFactor;
  Text = S->Text;
  LineWeight = S->LineWeight;
  VAlign = S->VAlign;
}

std::string TqdDXFText::GetDescription() const { return Text + " " + TqdDXFCustomVertex::GetDescription(); }

void TqdDXFText::SetObliqueAngle(double Value) noexcept {
  if (!std::isfinite(Value)) return;
  // This maps the angle into [0, 180). For example, -30 gives -30 - (-1) * 180 = 150, and 270
  // gives 90, which the next line turns into 0.
  double A = Value - std::floor(Value / 180.0) * 180.0;
  if (std::fabs(A) == 90.0) A = 0.0;
  ObliqueAngle = static_cast<float>(A);
}

bool TqdDXFText::HasPoint2() const noexcept { return Point2.X != UnsetPoint.X && Point2.Y != UnsetPoint.Y; }

}  // namespace qd
