// The readers of inserts and dimensions (see DWG_entity_insert.h).

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_tables.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"

namespace qd {

namespace {

// Turns the radian angles stored in the records into the degrees the document items take; for
// example a rotation of 1.5707963 becomes 90.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

}  // namespace

// ---------------------------------------------------------------- insert

void TdwgInsert::ReadData(TdwgCursor& C) {
  // The common data and the record come first; the record sets HasAttributes through ApplyInsert,
  // and the handle part read next depends on it.
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  // With HasAttributes false, only the block handle is read and no attribute handle range follows.
  InsertHandleFields(f, BlockHandle, HasAttributes);
}

void TdwgInsert::ApplyInsert(const TdwgInsertData& D) {
  HasAttributes = D.HasAttributes;
  // This count is read only from R2004 on and only with attributes; otherwise it stays at the
  // record's default of 0.
  OwnedCount = int32_t(D.OwnedCount);
  auto* I = ItemAs<TqdDXFInsert>();
  // When the item is not an insert, only the reader-side state above is kept.
  if (I == nullptr) return;
  I->SetPoint(D.Point);
  I->SetScale(D.Scale);
  I->SetAngle(D.Rotation * RadToDeg);
  I->SetExtrusion(D.Extrusion);
}

// Multiple inserts override this with their longer layout, which ends in the array fields.
void TdwgInsert::ReadEntityData(TdwgCursor& C) { ApplyInsert(ReadRecord(C, InsertFields<TdwgFieldReader>)); }

void TdwgInsert::Link() {
  auto* I = ItemAs<TqdDXFInsert>();
  // A zero handle, or a handle that does not resolve to a block, leaves the block unset.
  if (I != nullptr && Reader != nullptr && BlockHandle != 0)
    if (auto* Block = Reader->ObjectByHandleAs<TqdDXFBlock>(this, BlockHandle)) I->SetBlock(Block);
  TdwgEntity::Link();
  // The block is checked after the common link, so an insert whose block is still unset is queued
  // on the reader and resolved at the end of reading.
  if (I != nullptr && Reader != nullptr && I->GetBlock() == nullptr) Reader->AddPendingInsert(I);
}

void TdwgInsert::AddToConverter() {
  auto* I = ItemAs<TqdDXFInsert>();
  TqdDXFBlock* Block = I != nullptr ? I->GetBlock() : nullptr;
  TqdDXFConverter* Doc = Reader != nullptr ? Reader->GetConverter() : nullptr;
  // An insert with no block, with a block that is already loaded, or with no converter takes the
  // normal path.
  if (Block == nullptr || Block->IsLoaded() || Doc == nullptr) {
    TdwgEntity::AddToConverter();
    return;
  }
  I->RegisterInConverter(Doc);
  Reader->AddPendingBlock(Block);
}

void TdwgMInsert::ReadEntityData(TdwgCursor& C) {
  const TdwgInsertData D = ReadRecord(C, MInsertFields<TdwgFieldReader>);
  ApplyInsert(D);
  // ApplyInsert has already set the insert part; the counts and spacings go only onto a
  // TqdCADMInsert item.
  if (auto* M = ItemAs<TqdCADMInsert>()) {
    M->SetColCount(D.Columns);
    M->SetRowCount(D.Rows);
    M->SetColSpacing(D.ColumnSpacing);
    M->SetRowSpacing(D.RowSpacing);
  }
}

// ---------------------------------------------------------------- dimensions

void TdwgDimension::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  // The dimension's handle part has no attribute range: only the style handle and then the block
  // handle.
  DimensionHandleFields(f, DimStyleHandle, BlockHandle);
}

void TdwgDimension::Link() {
  auto* D = ItemAs<TqdDXFDimension>();
  if (D != nullptr && Reader != nullptr && DimStyleHandle != 0)
    if (auto* Style = Reader->ObjectByHandleAs<TqdDXFDimensionStyle>(this, DimStyleHandle)) D->SetStyle(Style);
  // The insert's link resolves BlockHandle and queues the dimension when its block is missing.
  TdwgInsert::Link();
}

void TdwgDimension::ApplyDimension(const TdwgDimensionData& D, uint8_t TypeNumber, uint8_t Points) {
  auto* Dim = ItemAs<TqdDXFDimension>();
  if (Dim == nullptr) return;
  Dim->SetExtrusion(D.Extrusion);
  // The text middle is stored as a 2-D point, so Z is forced to 0.
  Dim->SetMiddlePoint(TFPoint{D.TextMiddle.X, D.TextMiddle.Y, 0.0});
  uint8_t Type = Dim->GetDimType();
  // Without the text-at-default flag, the earlier bits are replaced by 128. For example, Flags
  // 0x02 on type number 1 gives (128 | 32) | 1 = 161.
  if ((D.Flags & dwgDimTextAtDefault) == 0) Type = dwgDimTypeUserText;
  if ((D.Flags & dwgDimTextFlag32) != 0) Type |= dwgDimTypeFlag32;
  Dim->SetDimType(uint8_t(Type | TypeNumber));
  Dim->SetTextOverride(D.UserText);
  static_cast<TqdDXFInsert*>(Dim)->SetScale(D.InsertScale);
  Dim->SetAngle(D.InsertRotation * RadToDeg);
  Dim->SetPoint(TFPoint{D.InsertPoint.X, D.InsertPoint.Y, 0.0});
  // Only the points named in Points are set; the others keep the item's current values.
  if ((Points & dwgDimPoint10) != 0) Dim->SetDefPoint(D.Point10);
  if ((Points & dwgDimPoint13) != 0) Dim->SetLinDefPoint1(D.Point13);
  if ((Points & dwgDimPoint14) != 0) Dim->SetLinDefPoint2(D.Point14);
  if ((Points & dwgDimPoint15) != 0) Dim->SetRadDefPoint(D.Point15);
  if ((Points & dwgDimPoint16) != 0) Dim->SetArcDefPoint(D.Point16);
}

void TdwgDimOrdinate::ReadEntityData(TdwgCursor& C) {
  const TdwgDimensionData D = ReadRecord(C, DimOrdinateFields<TdwgFieldReader>);
  // Ordinate is type 6, and bit 0 of OrdinateFlags adds 64. For example, OrdinateFlags 1 gives 70
  // and OrdinateFlags 0 gives 6.
  ApplyDimension(D, uint8_t(6 | ((D.OrdinateFlags & 1) != 0 ? 64 : 0)), dwgDimPoint10 | dwgDimPoint13 | dwgDimPoint14);
}

void TdwgDimLinear::ReadEntityData(TdwgCursor& C) { ApplyDimension(ReadRecord(C, DimLinearFields<TdwgFieldReader>), 0, dwgDimPoint10 | dwgDimPoint13 | dwgDimPoint14); }

void TdwgDimAligned::ReadEntityData(TdwgCursor& C) {
  ApplyDimension(ReadRecord(C, DimAlignedFields<TdwgFieldReader>), 1, dwgDimPoint10 | dwgDimPoint13 | dwgDimPoint14);
}

void TdwgDimAngular3P::ReadEntityData(TdwgCursor& C) {
  // The three-point angular kind (type 5) also sets point 15.
  ApplyDimension(ReadRecord(C, DimAngular3PFields<TdwgFieldReader>), 5,
                 dwgDimPoint10 | dwgDimPoint13 | dwgDimPoint14 | dwgDimPoint15);
}

void TdwgDimAngular2L::ReadEntityData(TdwgCursor& C) {
  // The two-line angular kind (type 2) is the only one that sets all five points, including the
  // 2-D point 16.
  ApplyDimension(ReadRecord(C, DimAngular2LFields<TdwgFieldReader>), 2,
                 dwgDimPoint10 | dwgDimPoint13 | dwgDimPoint14 | dwgDimPoint15 | dwgDimPoint16);
}

void TdwgDimRadius::ReadEntityData(TdwgCursor& C) {
  // The type comes from the virtual AddDimensionType, so the diameter subclass reuses this reader
  // with 3 in place of 4.
  ApplyDimension(ReadRecord(C, DimRadiusFields<TdwgFieldReader>), AddDimensionType(), dwgDimPoint10 | dwgDimPoint15);
}

}  // namespace qd
