#pragma once
// Entity records that are not read field by field: proxies and surfaces
// (their proxy graphics become the item's children), ACIS entities
// (regions, 3D solids and bodies: their model goes to the solid holders as
// SAT text or binary data), tables (an insert of their graphics block),
// and the leader and tolerance records with their dimension-style
// overrides from the extended data.  What these readers do not decode they
// pass over by moving to the end of the record's data.

#include <cstdint>
#include <string>

#include "dwg/DWG_entity.h"

namespace qd {

class TqdDXFACISEntity;

// ---------------------------------------------------------------- undefined entities

// An entity whose own fields are passed over: its cursor moves to the end of
// its data (known for R13 to R2004; later releases read the handles from
// their own stream anyway).
class TdwgUndefinedEntity : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;

protected:
  // The end of the record's data in bits: DataPosition + DataSize when the
  // size is known and within C, else C.End.
  uint64_t DataEnd(const TdwgCursor& C) const noexcept;
  // Moves C to DataEnd (never back).
  void JumpToDataEnd(TdwgCursor& C) const noexcept;
};

// A proxy entity or a surface: the graphics block is decoded into the
// item's children; the owner's block is loaded again after all objects.
class TdwgProxy : public TdwgUndefinedEntity {
public:
  using TdwgUndefinedEntity::TdwgUndefinedEntity;
  void SkipGraphics(TdwgCursor& C) override;
  TqdDXFEntity* GetOwner() override;
};

// ---------------------------------------------------------------- ACIS entities

// The version field in front of inline ACIS data.
struct TdwgACISHead {
  uint8_t Format = 1;
  // The one-byte form of the BS version 1: an RC 0x40, then a BD.
  uint8_t Marker = 0x40;
  double Rest = 1.0;
};

template <class F>
void ACISFormatField(F& f, TdwgACISHead& D) {
  f.BB(D.Format);
}

template <class F>
void ACISVersionFields(F& f, TdwgACISHead& D) {
  f.RC(D.Marker);
  f.BD(D.Rest);
}

class TdwgACISEntity : public TdwgUndefinedEntity {
public:
  using TdwgUndefinedEntity::TdwgUndefinedEntity;
  // The model into the holder (SAT text blocks, binary data up to its end
  // marker, or the data store's record from R2013), then the data's end.
  void ReadEntityData(TdwgCursor& C) override;
  // Binary ACIS data handed to the holder; True when it took SAT data.
  bool HandOverSAB(const void* Data, int64_t Size);

private:
  void ReadSATBlocks(TdwgCursor& C, TqdDXFACISEntity& Target);
  void ReadBinaryChunks(TdwgCursor& C);
};

class TdwgRegion : public TdwgACISEntity {
public:
  using TdwgACISEntity::TdwgACISEntity;
};
class Tdwg3dSolid : public TdwgACISEntity {
public:
  using TdwgACISEntity::TdwgACISEntity;
};
class TdwgBody : public TdwgACISEntity {
public:
  using TdwgACISEntity::TdwgACISEntity;
};

// The binary end marker of SAB data and the text one.
inline constexpr char ACISBinaryEndMarker[] = "End\x0E\x02of\x0E\x04" "ACIS\x0D\x04" "data";
inline constexpr std::size_t ACISBinaryEndMarkerSize = 19;
inline constexpr char ACISTextEndMarker[] = "End-of-ACIS-data";
inline constexpr std::size_t ACISTextEndMarkerSize = 16;
// The character a byte of an SAT text block stands for (-1: dropped).
int32_t DecodeSATByte(uint8_t B) noexcept;

// ---------------------------------------------------------------- table

class TdwgAcadTable : public TdwgUndefinedEntity {
public:
  using TdwgUndefinedEntity::TdwgUndefinedEntity;
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;
  void Link() override;

  uint64_t BlockHandle = 0;
  uint64_t TableStyleHandle = 0;
};

template <class F>
void AcadTableFields(F& f, TFPoint& Point) {
  f.BD3(Point);
}

template <class F>
void AcadTableHandleFields(F& f, uint64_t& Block, uint64_t& Style) {
  f.H(Block);
  f.H(Style);
}

// ---------------------------------------------------------------- style overrides

// An entity whose dimension-style overrides come in the extended data of
// an application whose name begins with "ACAD".
class TdwgStyleOverrideEntity : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  bool WantsEED() const override { return true; }
  bool AcceptsEEDApp(uint64_t AppHandle) override;

  // The record's dimension style and the text style of the overrides.
  uint64_t DimStyleHandle = 0;
  uint64_t TextStyleHandle = 0;
};

// ---------------------------------------------------------------- leader

struct TdwgLeaderData {
  bool Unknown = false;
  int16_t AnnotationType = 3;
  int16_t PathType = 0;
  uint32_t Count = 0;
  // Read into (appended to) or written from.
  TFPointList* Vertices = nullptr;
  TFPoint Origin{0, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  TFPoint XDirection{1, 0, 0};
  TFPoint BlockOffset{0, 0, 0};
  TFPoint EndProjection{0, 0, 0};
  double Gap = 0.0;
  double BoxHeight = 0.0;
  double BoxWidth = 0.0;
  bool HookLineFlag = true;
  bool ArrowHeadOn = false;
  int16_t ArrowHeadType = 0;
  double ArrowSize = 0.0;
  bool Bit1 = false;
  bool Bit2 = false;
  int16_t Short1 = 0;
  int16_t ByBlockColor = 0;
  bool Bit3 = false;
  bool Bit4 = false;
};

template <class F>
void LeaderFields(F& f, TdwgLeaderData& D) {
  const TqdDWGVersion V = f.Version();
  f.B(D.Unknown);
  f.BS(D.AnnotationType);
  f.BS(D.PathType);
  f.BL(D.Count);
  ListRoom(f, D.Count, 6);
  for (uint32_t I = 0; I < D.Count; ++I) {
    TFPoint P{0, 0, 0};
    if constexpr (!F::Reading) P = D.Vertices->GetPoint(int32_t(I));
    f.BD3(P);
    if constexpr (F::Reading) D.Vertices->Add(P);
  }
  f.BD3(D.Origin);
  f.BD3(D.Extrusion);
  f.BD3(D.XDirection);
  f.BD3(D.BlockOffset);
  if (V >= acR14) f.BD3(D.EndProjection);
  if (V < acR2000) f.BD(D.Gap);
  if (V < acR2010) {
    f.BD(D.BoxHeight);
    f.BD(D.BoxWidth);
  }
  f.B(D.HookLineFlag);
  f.B(D.ArrowHeadOn);
  if (V < acR2000) {
    f.BS(D.ArrowHeadType);
    f.BD(D.ArrowSize);
    f.B(D.Bit1);
    f.B(D.Bit2);
    f.BS(D.Short1);
  }
  f.BS(D.ByBlockColor);
  f.B(D.Bit3);
  f.B(D.Bit4);
}

template <class F>
void LeaderHandleFields(F& f, uint64_t& Annotation, uint64_t& DimStyle) {
  f.H(Annotation);
  f.H(DimStyle);
}

class TdwgLeader : public TdwgStyleOverrideEntity {
public:
  using TdwgStyleOverrideEntity::TdwgStyleOverrideEntity;
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;
  void Link() override;
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override;

  int32_t AnnotationType = 3;
  double RecordArrowSize = 0.0;
  double ScaleOverride = 0.0;
  double ArrowSizeOverride = 0.0;
  double BoxWidth = 0.0;
  double Gap = 0.0;
  int32_t HookLineFlag = 1;
  TFPoint XDirection{1, 0, 0};
  int32_t TextAbove = -1;
  uint64_t ArrowBlockHandle = 0;
  uint64_t ArrowBlock1Handle = 0;
  uint64_t ArrowBlock2Handle = 0;
  uint64_t LeaderArrowBlockHandle = 0;
  uint8_t ArrowKind = 255;
  uint8_t ArrowKind1 = 255;
  uint8_t ArrowKind2 = 255;
  uint8_t LeaderArrowKind = 255;
};

// ---------------------------------------------------------------- tolerance

struct TdwgToleranceData {
  int16_t Unknown = 0;
  double Height = 0.0;
  double DimGap = 0.0;
  TFPoint Point{0, 0, 0};
  TFPoint Direction{1, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  std::string Text;
};

template <class F>
void ToleranceFields(F& f, TdwgToleranceData& D) {
  if (f.Version() < acR2000) {
    f.BS(D.Unknown);
    f.BD(D.Height);
    f.BD(D.DimGap);
  }
  f.BD3(D.Point);
  f.BD3(D.Direction);
  f.BD3(D.Extrusion);
  f.TVEscaped(D.Text);
}

class TdwgTolerance : public TdwgStyleOverrideEntity {
public:
  using TdwgStyleOverrideEntity::TdwgStyleOverrideEntity;
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;
  void Link() override;
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override;

  // The frame colour's index (256: by layer).
  int32_t FrameColorIndex = 256;
  double GapOverride = 0.0;
};

}  // namespace qd
