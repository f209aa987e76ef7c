// The text family's readers (see DWG_entity_text.h).

#include "document/DXFConv_attrib.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"

namespace qd {

namespace {

// Record angles are in radians; the DXF items take degrees, so every angle below goes through this
// factor.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

}  // namespace

// ---------------------------------------------------------------- text

uint8_t DWGTextDataFlags(const TdwgTextData& D) noexcept {
  // One bit per field at its default, for writing R2000 and later records. The alignment counts as
  // default when its X and Y equal the insertion's, since both Z values are the elevation.
  // Example: rotation 0 and width factor 1 with every other field set gives 0x08 | 0x10 = 0x18.
  uint8_t F = 0;
  if (D.Elevation == 0.0) F |= dwgTextNoElevation;
  if (D.Alignment.X == D.Insertion.X && D.Alignment.Y == D.Insertion.Y) F |= dwgTextNoAlignment;
  if (D.Oblique == 0.0) F |= dwgTextNoOblique;
  if (D.Rotation == 0.0) F |= dwgTextNoRotation;
  if (D.WidthFactor == 1.0) F |= dwgTextNoWidthFactor;
  if (D.Generation == 0) F |= dwgTextNoGeneration;
  if (D.HAlign == 0) F |= dwgTextNoHAlign;
  if (D.VAlign == 0) F |= dwgTextNoVAlign;
  return F;
}

// The style handle comes after the common handles, so the common read must run first.
void TdwgText::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  TextHandleFields(f, StyleHandle);
}

void TdwgText::Link() {
  // The style lookup is skipped for a zero handle, a missing reader or an item that is not a text.
  auto* T = ItemAs<TqdDXFText>();
  if (T != nullptr && Reader != nullptr && StyleHandle != 0)
    T->SetStyleRef(Reader->ObjectByHandleAs<TqdDXFStyle>(this, StyleHandle));
  TdwgEntity::Link();
}

void TdwgText::ApplyText(const TdwgTextData& D) {
  auto* T = ItemAs<TqdDXFText>();
  if (T == nullptr) return;
  // A clear bit means the field was stored. Before R2000 DataFlags is 0, so every field is
  // applied.
  const auto Stored = [&D](uint8_t Bit) { return (D.DataFlags & Bit) == 0; };
  T->SetPoint(D.Insertion);
  T->SetPoint2(D.Alignment);
  T->SetExtrusion(D.Extrusion);
  // A field that is not stored leaves the item's own value untouched rather than writing the
  // default.
  if (Stored(dwgTextNoOblique)) T->SetObliqueAngle(D.Oblique * RadToDeg);
  if (Stored(dwgTextNoRotation)) T->SetRotation(D.Rotation * RadToDeg);
  T->SetHeight(D.Height);
  if (Stored(dwgTextNoWidthFactor)) T->SetWidthFactor(D.WidthFactor);
  T->SetText(D.Text);
  if (Stored(dwgTextNoGeneration)) T->SetGenerationFlags(uint8_t(D.Generation));
  if (Stored(dwgTextNoHAlign)) T->SetHAlign(uint8_t(D.HAlign));
  if (Stored(dwgTextNoVAlign)) T->SetVAlign(uint8_t(D.VAlign));
}

void TdwgText::ReadEntityData(TdwgCursor& C) { ApplyText(ReadRecord(C, TextFields<TdwgFieldReader>)); }

// ---------------------------------------------------------------- attributes

void TdwgAttrib::ApplyAttrib(const TdwgAttribData& D) {
  ApplyText(D.Text);
  auto* A = ItemAs<TqdDXFAttdef>();
  if (A == nullptr) return;
  // The value is copied from the text that ApplyText just set, so ApplyText must run first.
  A->SetValue(A->GetText());
  A->SetTag(D.Tag);
  A->SetFlags(D.Flags);
}

void TdwgAttrib::ReadEntityData(TdwgCursor& C) { ApplyAttrib(ReadRecord(C, AttribFields<TdwgFieldReader>)); }

void TdwgAttdef::ReadEntityData(TdwgCursor& C) { ApplyAttrib(ReadRecord(C, AttdefFields<TdwgFieldReader>)); }

// ---------------------------------------------------------------- shape

void TdwgShape::ReadEntityData(TdwgCursor& C) {
  // Every shape field is always stored, so all are applied except the thickness.
  const TdwgShapeData D = ReadRecord(C, ShapeFields<TdwgFieldReader>);
  auto* S = ItemAs<TqdDXFShape>();
  if (S == nullptr) return;
  S->SetPoint(D.Insertion);
  S->SetHeight(D.Scale);
  S->SetRotation(D.Rotation * RadToDeg);
  S->SetWidthFactor(D.WidthFactor);
  S->SetObliqueAngle(D.Oblique * RadToDeg);
  S->SetShapeNumber(D.ShapeNumber);
  S->SetExtrusion(D.Extrusion);
}

// ---------------------------------------------------------------- multiline text

void TdwgMText::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  TextHandleFields(f, StyleHandle);
}

void TdwgMText::Link() {
  auto* M = ItemAs<TqdDXFMText>();
  if (M != nullptr && Reader != nullptr && StyleHandle != 0)
    if (auto* Style = Reader->ObjectByHandleAs<TqdDXFStyle>(this, StyleHandle)) M->SetStyle(Style);
  TdwgEntity::Link();
}

void TdwgMText::ReadEntityData(TdwgCursor& C) {
  TdwgMTextData D = ReadRecord(C, MTextFields<TdwgFieldReader>);
  auto* M = ItemAs<TqdDXFMText>();
  if (M == nullptr) return;
  M->SetPoint(D.Insertion);
  M->SetExtrusion(D.Extrusion);
  M->SetDirection(D.Direction);
  M->SetRefWidth(D.RefWidth);
  M->SetHeight(D.Height);
  M->SetAttachmentPoint(uint8_t(D.Attachment));
  // D is a local copy, so its text can be moved into the item.
  M->SetText(std::move(D.Text));
  // Records before R2000 hold no line spacing, so the item keeps its own values.
  if (GetVersion() >= acR2000) {
    M->SetLineSpacingStyle(uint8_t(D.LineSpacingStyle));
    M->SetLineSpacingFactor(D.LineSpacingFactor);
  }
}

}  // namespace qd
