#pragma once
// Block references of R13 and later drawings: inserts, multiple inserts
// (rectangular arrays) and the seven dimension kinds, which are inserts of
// their anonymous blocks.  An insert's attributes are records of their own
// that the loader loads as its children; an insert or dimension still
// without block after linking waits for the document to resolve or build
// it at the end of reading.

#include <cstdint>
#include <string>

#include "dwg/DWG_entity.h"

namespace qd {

// ---------------------------------------------------------------- insert

struct TdwgInsertData {
  TFPoint Point{0, 0, 0};
  TFPoint Scale{1, 1, 1};
  double Rotation = 0.0;
  TFPoint Extrusion{0, 0, 1};
  bool HasAttributes = false;
  // R2004 on, with attributes: the number of attribute handles.
  uint32_t OwnedCount = 0;
  // Multiple inserts.
  int16_t Columns = 1;
  int16_t Rows = 1;
  double ColumnSpacing = 0.0;
  double RowSpacing = 0.0;
};

// Scale flags of R2000 and later: bit 0 X is 1 (not stored), bit 1 Y and Z
// equal X (not stored).
template <class F>
void InsertScaleFields(F& f, TFPoint& Scale) {
  if (f.Version() < acR2000) {
    f.BD3(Scale);
    return;
  }
  uint8_t Flags = 0;
  if constexpr (!F::Reading)
    Flags = uint8_t((Scale.X == 1.0 ? 1 : 0) | (Scale.Y == Scale.X && Scale.Z == Scale.X ? 2 : 0));
  f.BB(Flags);
  if ((Flags & 1) != 0)
    Scale.X = 1.0;
  else
    f.RD(Scale.X);
  if ((Flags & 2) != 0) {
    Scale.Y = Scale.Z = Scale.X;
  } else {
    f.DD(Scale.Y, Scale.X);
    f.DD(Scale.Z, Scale.X);
  }
}

template <class F>
void InsertFields(F& f, TdwgInsertData& D) {
  f.BD3(D.Point);
  InsertScaleFields(f, D.Scale);
  f.BD(D.Rotation);
  f.BD3(D.Extrusion);
  f.B(D.HasAttributes);
  if (D.HasAttributes && f.Version() >= acR2004) f.BL(D.OwnedCount);
}

template <class F>
void MInsertFields(F& f, TdwgInsertData& D) {
  InsertFields(f, D);
  f.BS(D.Columns);
  f.BS(D.Rows);
  f.BD(D.ColumnSpacing);
  f.BD(D.RowSpacing);
}

// The block handle, then the attribute handles (the end-of-sequence
// handle that follows is not read).
template <class F>
void InsertHandleFields(F& f, uint64_t& BlockHandle, bool HasAttributes) {
  f.H(BlockHandle);
  if (HasAttributes) f.OwnedRange(0);
}

class TdwgInsert : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  // The common data and the record, then the block and attribute handles.
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;
  // The block, the common link; without block the item waits for the end
  // of reading (TdwgReader::AddPendingInsert).
  void Link() override;
  // Registers and loads the item; an insert of a block that is still
  // being read (one that inserts itself, directly or through other blocks)
  // is only registered, and the block is loaded again with its inserts at
  // the end of reading (TdwgReader::AddPendingBlock): loading the insert
  // now would close the block before the rest of its entities arrive.
  void AddToConverter() override;

  bool HasAttributes = false;
  uint64_t BlockHandle = 0;

protected:
  void ApplyInsert(const TdwgInsertData& D);
};

class TdwgMInsert : public TdwgInsert {
public:
  using TdwgInsert::TdwgInsert;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- dimensions

// Flags of a dimension's common data.
inline constexpr uint8_t dwgDimTextAtDefault = 0x01;
inline constexpr uint8_t dwgDimTextFlag32 = 0x02;
// The definition points a kind reads (ApplyDimension).
inline constexpr uint8_t dwgDimPoint10 = 0x01;
inline constexpr uint8_t dwgDimPoint13 = 0x02;
inline constexpr uint8_t dwgDimPoint14 = 0x04;
inline constexpr uint8_t dwgDimPoint15 = 0x08;
inline constexpr uint8_t dwgDimPoint16 = 0x10;
// DimType bits set by the common data.
inline constexpr uint8_t dwgDimTypeUserText = 128;
inline constexpr uint8_t dwgDimTypeFlag32 = 32;

// The fields every dimension kind shares, then the definition points of
// the kinds (DXF group numbers) and their few extras.
struct TdwgDimensionData {
  // R2010 on.
  uint8_t ClassVersion = 0;
  TFPoint Extrusion{0, 0, 1};
  TFPoint TextMiddle{0, 0, 0};
  double Elevation = 0.0;
  uint8_t Flags = 0;
  std::string UserText;
  double TextRotation = 0.0;
  double HorizontalDirection = 0.0;
  TFPoint InsertScale{1, 1, 1};
  double InsertRotation = 0.0;
  // R2000 on.
  int16_t Attachment = 5;
  int16_t LineSpacingStyle = 1;
  double LineSpacingFactor = 1.0;
  double Measurement = 0.0;
  // R2007 on.
  bool Unknown = false;
  bool FlipArrow1 = false;
  bool FlipArrow2 = false;
  // The block's insertion point (group 12), Z 0.
  TFPoint InsertPoint{0, 0, 0};

  TFPoint Point10{0, 0, 0};
  TFPoint Point13{0, 0, 0};
  TFPoint Point14{0, 0, 0};
  TFPoint Point15{0, 0, 0};
  // Two-line angular: 2RD, Z 0.
  TFPoint Point16{0, 0, 0};
  // Ordinate.
  uint8_t OrdinateFlags = 0;
  // Linear and aligned: the extension-line rotation; linear: the
  // dimension's rotation; radius and diameter: the leader length.
  double ExtLineRotation = 0.0;
  double DimRotation = 0.0;
  double LeaderLength = 0.0;
};

template <class F>
void DimensionCommonFields(F& f, TdwgDimensionData& D) {
  const TqdDWGVersion V = f.Version();
  if (V >= acR2010) f.RC(D.ClassVersion);
  f.BD3(D.Extrusion);
  D.TextMiddle.Z = 0.0;
  f.RD2(D.TextMiddle);
  f.BD(D.Elevation);
  f.RC(D.Flags);
  f.TV(D.UserText);
  f.BD(D.TextRotation);
  f.BD(D.HorizontalDirection);
  f.BD3(D.InsertScale);
  f.BD(D.InsertRotation);
  if (V >= acR2000) {
    f.BS(D.Attachment);
    f.BS(D.LineSpacingStyle);
    f.BD(D.LineSpacingFactor);
    f.BD(D.Measurement);
  }
  if (V >= acR2007) {
    f.B(D.Unknown);
    f.B(D.FlipArrow1);
    f.B(D.FlipArrow2);
  }
  D.InsertPoint.Z = 0.0;
  f.RD2(D.InsertPoint);
}

template <class F>
void DimOrdinateFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  f.BD3(D.Point10);
  f.BD3(D.Point13);
  f.BD3(D.Point14);
  f.RC(D.OrdinateFlags);
}

template <class F>
void DimLinearFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  f.BD3(D.Point13);
  f.BD3(D.Point14);
  f.BD3(D.Point10);
  f.BD(D.ExtLineRotation);
  f.BD(D.DimRotation);
}

template <class F>
void DimAlignedFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  f.BD3(D.Point13);
  f.BD3(D.Point14);
  f.BD3(D.Point10);
  f.BD(D.ExtLineRotation);
}

template <class F>
void DimAngular3PFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  f.BD3(D.Point10);
  f.BD3(D.Point13);
  f.BD3(D.Point14);
  f.BD3(D.Point15);
}

template <class F>
void DimAngular2LFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  D.Point16.Z = 0.0;
  f.RD2(D.Point16);
  f.BD3(D.Point13);
  f.BD3(D.Point14);
  f.BD3(D.Point15);
  f.BD3(D.Point10);
}

template <class F>
void DimRadiusFields(F& f, TdwgDimensionData& D) {
  DimensionCommonFields(f, D);
  f.BD3(D.Point10);
  f.BD3(D.Point15);
  f.BD(D.LeaderLength);
}

// The dimension style's handle, then the block's.
template <class F>
void DimensionHandleFields(F& f, uint64_t& DimStyleHandle, uint64_t& BlockHandle) {
  f.H(DimStyleHandle);
  f.H(BlockHandle);
}

// The common part of every kind; each kind reads its own layout and adds
// its type number to DimType.
class TdwgDimension : public TdwgInsert {
public:
  using TdwgInsert::TdwgInsert;
  // The common data and the record, then the style and block handles.
  void ReadData(TdwgCursor& C) override;
  // The dimension style, then the insert's link.
  void Link() override;

  uint64_t DimStyleHandle = 0;

protected:
  // The shared fields of D onto the item, the points of its kind (Points:
  // dwgDimPoint* bits), and the type number ORed into DimType.
  void ApplyDimension(const TdwgDimensionData& D, uint8_t TypeNumber, uint8_t Points);
};

class TdwgDimOrdinate : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgDimLinear : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgDimAligned : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgDimAngular3P : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgDimAngular2L : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
};

// Radius and diameter share the layout; the type number differs.
class TdwgDimRadius : public TdwgDimension {
public:
  using TdwgDimension::TdwgDimension;
  void ReadEntityData(TdwgCursor& C) override;
  // The type number ORed into DimType: 4.
  virtual uint8_t AddDimensionType() const { return 4; }
};

class TdwgDimDiameter : public TdwgDimRadius {
public:
  using TdwgDimRadius::TdwgDimRadius;
  uint8_t AddDimensionType() const override { return 3; }
};

}  // namespace qd
