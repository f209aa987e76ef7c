#pragma once
// The entity readers of R13 and later drawings: TdwgEntity (the common
// entity data every entity record begins with, its handles, linking and
// owner) and the readers of the plain geometric records.
//
// An entity record is: the graphics flag (and the graphics block, skipped),
// the common data (EntityCommonFields), the record's own fields (each kind's
// *Fields declaration below), then the handles (EntityHandleFields).  The
// handles are read where the object says they begin (the data size in the
// common data of R13 and R14, the stored data size of R2000 and R2004, the
// handle stream from R2007), so a record read short or long costs its own
// data only.
//
// Every layout is declared once as a function template over a field visitor
// (DWG_fields.h): the readers here run it with TdwgFieldReader, the DWG
// writer with its writing visitor.  A presence flag is computed from the
// values before it is written and filled before it is tested when read.

#include <cstdint>

#include "dwg/DWG_fields.h"
#include "foundation/qdConsts.h"
#include "foundation/qdLists.h"

namespace qd {

class TqdDXFEntity;

// ---------------------------------------------------------------- common entity data

// Colour-word bits of the encoded colour (R2004 and later; the plain
// indexes of R13 to R2000 have none of them).
inline constexpr uint16_t dwgColorRGB = 0x8000;
inline constexpr uint16_t dwgColorBook = 0x4000;
inline constexpr uint16_t dwgColorTransparency = 0x2000;
// The colour a gradient hatch sets so that linking leaves its colours.
inline constexpr int32_t dwgColorUnset = 0x5FFFFFFF;

// True when an RGB value follows the colour word: dwgColorRGB set and
// dwgColorBook clear.
constexpr bool DWGColorHasRGB(uint16_t Word) noexcept {
  return (Word & dwgColorRGB) != 0 && (Word & dwgColorBook) == 0;
}

// The common data of an entity between the graphics block and the record's
// own fields.
struct TdwgEntityCommon {
  // R13 and R14: the data's size in bits.
  uint32_t DataSizeR13 = 0;
  // 0 the owner handle is stored, 1 paper space, 2 model space.
  uint8_t EntityMode = 2;
  uint32_t ReactorCount = 0;
  // R13 and R14: no line-type handle is stored.
  bool LineTypeByLayer = true;
  // Up to R2000 no previous/next handles; from R2004 no extension
  // dictionary handle.
  bool NoLinks = true;
  // The colour word, the RGB value (dwgColorRGB without dwgColorBook: a
  // colour-book colour stores no RGB, its colour object holds it) and the
  // transparency (dwgColorTransparency) of the encoded colour.
  uint16_t ColorWord = 256;
  uint32_t ColorRGB = 0;
  uint32_t Transparency = 0;
  double LineTypeScale = 1.0;
  // R2000 on: 0 by layer, 1 by block, 2 continuous, 3 a handle stored.
  uint8_t LineTypeFlags = 0;
  // R2007 on: 3 a material handle stored; shadow flags.
  uint8_t MaterialFlags = 0;
  uint8_t ShadowFlags = 0;
  // R2000 on: 3 a plot-style handle stored.
  uint8_t PlotStyleFlags = 0;
  // R2010 on: full, face and edge visual styles and their handles.
  bool HasVisualStyle[3] = {false, false, false};
  uint64_t VisualStyle[3] = {0, 0, 0};
  // 1 hides the entity.
  int16_t Invisibility = 0;
  // R2000 on: the line-weight code.
  uint8_t LineWeight = 29;
};

// The common handles of an entity, after its own fields.
struct TdwgEntityHandles {
  uint64_t Owner = 0;
  uint64_t Layer = 0;
  uint8_t LayerCode = 5;
  uint64_t LineType = 0;
  // Up to R2000 the previous and next entity; from R2004 Next holds the
  // extension dictionary.
  uint64_t Previous = 0;
  uint64_t Next = 0;
  uint64_t ColorBook = 0;
  uint64_t PlotStyle = 0;
  uint64_t Material = 0;
};

// Steps after the graphics block, up to the record's own fields.
template <class F>
void EntityCommonFields(F& f, TdwgEntityCommon& E) {
  const TqdDWGVersion V = f.Version();
  if (V <= acR14) f.RL(E.DataSizeR13);
  f.BB(E.EntityMode);
  f.BL(E.ReactorCount);
  if (V <= acR14) f.B(E.LineTypeByLayer);
  f.B(E.NoLinks);
  if (V >= acR2013) {
    bool Binary = false;
    f.B(Binary);
  }
  f.BS(E.ColorWord);
  if (DWGColorHasRGB(E.ColorWord)) f.BL(E.ColorRGB);
  if ((E.ColorWord & dwgColorTransparency) != 0) f.BL(E.Transparency);
  f.BD(E.LineTypeScale);
  if (V >= acR2000) f.BB(E.LineTypeFlags);
  if (V >= acR2007) {
    f.BB(E.MaterialFlags);
    f.RC(E.ShadowFlags);
  }
  if (V >= acR2000) f.BB(E.PlotStyleFlags);
  if (V >= acR2010) {
    for (int I = 0; I < 3; ++I) {
      f.B(E.HasVisualStyle[I]);
      if (E.HasVisualStyle[I]) f.H(E.VisualStyle[I]);
    }
  }
  f.BS(E.Invisibility);
  if (V >= acR2000) f.RC(E.LineWeight);
}

// The handles after the record's own fields (the reactors and extension
// dictionary in between, ReactorHandles, are the object's).
template <class F>
void EntityHandleFields(F& f, const TdwgEntityCommon& E, TdwgEntityHandles& H) {
  const TqdDWGVersion V = f.Version();
  f.HandlesBegin();
  if (E.EntityMode == 0) f.H(H.Owner);
  f.ReactorHandles();
  if (V <= acR14) {
    f.H(H.Layer, H.LayerCode);
    if (!E.LineTypeByLayer) f.H(H.LineType);
  }
  if (!E.NoLinks) {
    if (V <= acR2000) f.H(H.Previous);
    f.H(H.Next);
  }
  if ((E.ColorWord & dwgColorBook) != 0) f.H(H.ColorBook);
  if (V >= acR2000) {
    f.H(H.Layer, H.LayerCode);
    if (E.LineTypeFlags == 3) f.H(H.LineType);
  }
  if (V >= acR2000 && E.PlotStyleFlags == 3) f.H(H.PlotStyle);
  if (V >= acR2007 && E.MaterialFlags == 3) f.H(H.Material);
}

// Raises EReadError unless Count items of at least BitsEach bits each can
// still follow at C: every count a record reads is checked so before a list
// is sized or a loop runs.
void CheckDWGListRoom(const TdwgCursor& C, uint64_t Count, uint64_t BitsEach);

// CheckDWGListRoom for a reading visitor; writers check nothing.
template <class F>
void ListRoom(F& f, uint64_t Count, uint64_t BitsEach) {
  if constexpr (F::Reading) CheckDWGListRoom(f.Cursor(), Count, BitsEach);
}

// Minimum sizes in bits of the codes, for ListRoom.
inline constexpr uint64_t dwgMinBitsBD = 2;
inline constexpr uint64_t dwgMinBitsRD = 64;
inline constexpr uint64_t dwgMinBitsH = 8;

// The colour of a colour word and its RGB value: kind 1 with the bytes
// reversed when the word holds an RGB value (DWGColorHasRGB), otherwise
// index Word & 0xFFF (a colour-book colour takes its object's colour when
// the entity is linked).
TqdColorCAD DWGEncodedColor(uint16_t Word, uint32_t RGB) noexcept;

class TdwgEntity : public TdwgObject {
public:
  using TdwgObject::TdwgObject;

  // The graphics block (skipped), the common data, ReadEntityData, then
  // the common handles.
  void ReadData(TdwgCursor& C) override;
  // The record's own fields; the base has none.
  virtual void ReadEntityData(TdwgCursor& C);
  // Skips the graphics block: its size in bytes (RL; BLL from R2010), then
  // that many bytes.  A size the object cannot hold raises EReadError.
  virtual void SkipGraphics(TdwgCursor& C);
  // Line type, layer and colour onto the item.
  void Link() override;
  // The owner by handle, else the block of layout 1 (paper space) or 0
  // (model space); the reader's next entity becomes NextHandle.
  TqdDXFEntity* GetOwner() override;

  void SetDataSize(int64_t Bits) override { DataSize = Bits; }
  int64_t GetDataSize() const override { return DataSize; }
  void SetDataPosition(uint64_t Pos) override { DataPosition = Pos; }
  uint64_t GetDataPosition() const override { return DataPosition; }

  TqdColorCAD Color{};
  uint64_t ColorBookHandle = 0;
  uint64_t LayerHandle = 0;
  uint64_t LineTypeHandle = 0;
  uint8_t EntityMode = 0;
  uint64_t NextHandle = 0;
  uint64_t OwnerHandle = 0;
  int64_t LineTypeFlags = 0;

protected:
  // A record read with its field declaration (Fields<TdwgFieldReader>).
  template <class TData>
  TData ReadRecord(TdwgCursor& C, void (*Fields)(TdwgFieldReader&, TData&)) {
    TdwgFieldReader f(C, *this);
    TData D;
    Fields(f, D);
    return D;
  }
  // The item as a T; nullptr without an item of that class.
  template <class T>
  T* ItemAs() const noexcept {
    return dynamic_cast<T*>(Item);
  }

  int64_t DataSize = 0;
  uint64_t DataPosition = 0;
};

// ---------------------------------------------------------------- line

struct TdwgLineData {
  TFPoint Start{0, 0, 0};
  TFPoint End{0, 0, 0};
  double Thickness = 0.0;
  TFPoint Extrusion{0, 0, 1};
};

template <class F>
void LineFields(F& f, TdwgLineData& D) {
  if (f.Version() < acR2000) {
    f.BD3(D.Start);
    f.BD3(D.End);
  } else {
    bool ZZero = D.Start.Z == 0.0 && D.End.Z == 0.0;
    f.B(ZZero);
    f.RD(D.Start.X);
    f.DD(D.End.X, D.Start.X);
    f.RD(D.Start.Y);
    f.DD(D.End.Y, D.Start.Y);
    if (!ZZero) {
      f.RD(D.Start.Z);
      f.DD(D.End.Z, D.Start.Z);
    } else {
      D.Start.Z = 0.0;
      D.End.Z = 0.0;
    }
  }
  f.BT(D.Thickness);
  f.BE(D.Extrusion);
}

// A line; its extended data may carry a true colour (group 1071 of an
// application whose name begins with "ACAD"), which the colour word does
// not replace.
class TdwgLine : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
  bool WantsEED() const override { return true; }
  bool AcceptsEEDApp(uint64_t AppHandle) override;
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override;
};

// ---------------------------------------------------------------- point

struct TdwgPointData {
  TFPoint Position{0, 0, 0};
  double Thickness = 0.0;
  TFPoint Extrusion{0, 0, 1};
  double XAxisAngle = 0.0;
};

template <class F>
void PointFields(F& f, TdwgPointData& D) {
  f.BD3(D.Position);
  f.BT(D.Thickness);
  f.BE(D.Extrusion);
  f.BD(D.XAxisAngle);
}

class TdwgPoint : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- circle and arc

struct TdwgCircleData {
  TFPoint Center{0, 0, 0};
  double Radius = 0.0;
  double Thickness = 0.0;
  TFPoint Extrusion{0, 0, 1};
  // Arcs only, radians.
  double StartAngle = 0.0;
  double EndAngle = 0.0;
};

template <class F>
void CircleFields(F& f, TdwgCircleData& D) {
  f.BD3(D.Center);
  f.BD(D.Radius);
  f.BT(D.Thickness);
  f.BE(D.Extrusion);
}

template <class F>
void ArcFields(F& f, TdwgCircleData& D) {
  CircleFields(f, D);
  f.BD(D.StartAngle);
  f.BD(D.EndAngle);
}

class TdwgCircle : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;

protected:
  // Centre, radius, thickness and extrusion onto the item.
  void ApplyCircle(const TdwgCircleData& D);
};

class TdwgArc : public TdwgCircle {
public:
  using TdwgCircle::TdwgCircle;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- ellipse

struct TdwgEllipseData {
  TFPoint Center{0, 0, 0};
  TFPoint MajorAxis{1, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  double Ratio = 1.0;
  double StartParam = 0.0;
  double EndParam = 0.0;
};

template <class F>
void EllipseFields(F& f, TdwgEllipseData& D) {
  f.BD3(D.Center);
  f.BD3(D.MajorAxis);
  f.BD3(D.Extrusion);
  f.BD(D.Ratio);
  f.BD(D.StartParam);
  f.BD(D.EndParam);
}

class TdwgEllipse : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- solid, trace, 3D face

// Four corners in stream order (Point, Point1, Point2, Point3).
struct TdwgSolidData {
  double Thickness = 0.0;
  double Elevation = 0.0;
  TFPoint Corners[4]{};
  TFPoint Extrusion{0, 0, 1};
};

template <class F>
void SolidFields(F& f, TdwgSolidData& D) {
  f.BT(D.Thickness);
  f.BD(D.Elevation);
  for (TFPoint& P : D.Corners) {
    P.Z = D.Elevation;
    f.RD2(P);
  }
  f.BE(D.Extrusion);
}

// A solid; traces have the same layout.
class TdwgSolid : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgTrace : public TdwgSolid {
public:
  using TdwgSolid::TdwgSolid;
};

struct Tdwg3DFaceData {
  TFPoint Corners[4]{};
  // The invisible-edge flags; HasFlags false: none stored (R2000 on).
  bool HasFlags = true;
  int16_t Flags = 0;
};

template <class F>
void Face3DFields(F& f, Tdwg3DFaceData& D) {
  if (f.Version() < acR2000) {
    for (TFPoint& P : D.Corners) f.BD3(P);
    f.BS(D.Flags);
    return;
  }
  bool NoFlags = !D.HasFlags;
  bool ZZero = D.Corners[0].Z == 0.0;
  f.B(NoFlags);
  f.B(ZZero);
  f.RD2(D.Corners[0]);
  if (!ZZero)
    f.RD(D.Corners[0].Z);
  else
    D.Corners[0].Z = 0.0;
  for (int I = 1; I < 4; ++I) {
    f.DD(D.Corners[I].X, D.Corners[I - 1].X);
    f.DD(D.Corners[I].Y, D.Corners[I - 1].Y);
    f.DD(D.Corners[I].Z, D.Corners[I - 1].Z);
  }
  D.HasFlags = !NoFlags;
  if (D.HasFlags) f.BS(D.Flags);
}

class Tdwg3DFace : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- spline

// A spline's fields; the knots, control points, weights and fit points are
// read into (appended to) or written from the lists named here.
struct TdwgSplineData {
  // 1 control points, 2 fit points (R2013: raised by 1 unless the knot
  // parameterisation is 15, so 3 holds both).
  int16_t Scenario = 1;
  uint32_t SplineFlags = 0;
  uint32_t KnotParam = 15;
  int16_t Degree = 3;
  double FitTolerance = 0.0;
  TFPoint StartTangent{0, 0, 0};
  TFPoint EndTangent{0, 0, 0};
  bool Rational = false;
  bool Closed = false;
  bool Periodic = false;
  double KnotTolerance = 0.0;
  double ControlTolerance = 0.0;
  bool Weighted = false;
  uint32_t KnotCount = 0;
  uint32_t ControlCount = 0;
  uint32_t FitCount = 0;
  TqdSingleList* Knots = nullptr;
  TFPointList* Control = nullptr;
  TqdSingleList* Weights = nullptr;
  TFPointList* Fit = nullptr;
};

// Raises EReadError unless the lists of D's counts can follow at C: every
// BD takes at least 2 bits (a knot, a weight), every 3BD 6.
void CheckSplineCounts(const TdwgCursor& C, const TdwgSplineData& D);
// Room for D's counts in its lists.
void ReserveSplineLists(TdwgSplineData& D);

template <class F>
void SplineFields(F& f, TdwgSplineData& D) {
  int16_t Stored = D.Scenario;
  if constexpr (!F::Reading) {
    if (f.Version() >= acR2013 && D.KnotParam != 15) Stored = int16_t(D.Scenario - 1);
  }
  f.BS(Stored);
  D.Scenario = Stored;
  if (f.Version() >= acR2013) {
    f.BL(D.SplineFlags);
    f.BL(D.KnotParam);
    if (D.KnotParam != 15) ++D.Scenario;
  }
  f.BS(D.Degree);
  if ((D.Scenario & 2) == 0) D.FitCount = 0;
  if ((D.Scenario & 1) == 0) D.KnotCount = D.ControlCount = 0;
  if ((D.Scenario & 2) != 0) {
    f.BD(D.FitTolerance);
    f.BD3(D.StartTangent);
    f.BD3(D.EndTangent);
    f.BL(D.FitCount);
  }
  if ((D.Scenario & 1) != 0) {
    f.B(D.Rational);
    f.B(D.Closed);
    f.B(D.Periodic);
    f.BD(D.KnotTolerance);
    f.BD(D.ControlTolerance);
    f.BL(D.KnotCount);
    f.BL(D.ControlCount);
    f.B(D.Weighted);
  }
  if constexpr (F::Reading) {
    CheckSplineCounts(f.Cursor(), D);
    ReserveSplineLists(D);
  }
  for (uint32_t I = 0; I < D.KnotCount; ++I) {
    double K = 0.0;
    if constexpr (!F::Reading) K = D.Knots->GetItem(int32_t(I));
    f.BD(K);
    if constexpr (F::Reading) D.Knots->Add(float(K));
  }
  for (uint32_t I = 0; I < D.ControlCount; ++I) {
    TFPoint P{0, 0, 0};
    double W = 1.0;
    if constexpr (!F::Reading) {
      P = D.Control->GetPoint(int32_t(I));
      if (D.Weighted) W = D.Weights->GetItem(int32_t(I));
    }
    f.BD3(P);
    if (D.Weighted) f.BD(W);
    if constexpr (F::Reading) {
      D.Control->Add(P);
      if (D.Weighted) D.Weights->Add(float(W));
    }
  }
  for (uint32_t I = 0; I < D.FitCount; ++I) {
    TFPoint P{0, 0, 0};
    if constexpr (!F::Reading) P = D.Fit->GetPoint(int32_t(I));
    f.BD3(P);
    if constexpr (F::Reading) D.Fit->Add(P);
  }
}

class TdwgSpline : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

}  // namespace qd

// The other entity families.
#include "dwg/DWG_entity_hatch.h"
#include "dwg/DWG_entity_insert.h"
#include "dwg/DWG_entity_polyline.h"
#include "dwg/DWG_entity_raster.h"
#include "dwg/DWG_entity_text.h"
