#pragma once
// Raster image references, wipeouts and OLE frames of R13 and later
// drawings.  Images and wipeouts share one record layout (the image adds
// the link to its definition); an image record may also come in a
// group-coded form.  An OLE frame carries its object's compound storage
// behind a 128-byte header holding the frame's corners.

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/DWG_entity.h"

namespace qd {

// ---------------------------------------------------------------- wipeout and image

// Clip boundary types.
inline constexpr int16_t dwgClipRectangle = 1;
inline constexpr int16_t dwgClipPolygon = 2;

struct TdwgWipeOutData {
  uint32_t ClassVersion = 0;
  TFPoint Point{0, 0, 0};
  TFPoint UVector{1, 0, 0};
  TFPoint VVector{0, 1, 0};
  // Pixels; Z 0.
  TFPoint ImageSize{1, 1, 0};
  int16_t DisplayFlags = 7;
  bool Clipping = false;
  uint8_t Brightness = 50;
  uint8_t Contrast = 50;
  uint8_t Fade = 0;
  // R2010 on.
  bool ClipMode = false;
  int16_t ClipType = 0;
  // Pixel coordinates: two corners (rectangle) or the polygon's vertices.
  std::vector<TF2DPoint> ClipPoints;
};

template <class F>
void WipeOutVersionField(F& f, TdwgWipeOutData& D) {
  f.BL(D.ClassVersion);
}

// The fields after the class version.
template <class F>
void WipeOutBodyFields(F& f, TdwgWipeOutData& D) {
  f.BD3(D.Point);
  f.BD3(D.UVector);
  f.BD3(D.VVector);
  D.ImageSize.Z = 0.0;
  f.RD2(D.ImageSize);
  f.BS(D.DisplayFlags);
  f.B(D.Clipping);
  f.RC(D.Brightness);
  f.RC(D.Contrast);
  f.RC(D.Fade);
  if (f.Version() >= acR2010) f.B(D.ClipMode);
  f.BS(D.ClipType);
  // A rectangle's two corners stand without a count; every other type,
  // an unclipped image's 0 too, has the count of its points (0 when none).
  uint32_t N = 2;
  if (D.ClipType != dwgClipRectangle) {
    N = D.ClipType == dwgClipPolygon ? uint32_t(D.ClipPoints.size()) : 0;
    f.BL(N);
  }
  ListRoom(f, N, 2 * dwgMinBitsRD);
  if constexpr (F::Reading) D.ClipPoints.resize(N);
  for (uint32_t I = 0; I < N; ++I) {
    f.RD(D.ClipPoints[I].X);
    f.RD(D.ClipPoints[I].Y);
  }
}

template <class F>
void WipeOutFields(F& f, TdwgWipeOutData& D) {
  WipeOutVersionField(f, D);
  WipeOutBodyFields(f, D);
}

class TdwgWipeOut : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;

protected:
  // The group-coded form of an image record (a class version that the
  // class list maps to IMAGE): codes and values until the record's end (known from
  // R2007), a code 0 or the last clip point.
  void ReadGroupCoded(TdwgCursor& C);
};

template <class F>
void ImageHandleFields(F& f, uint64_t& ImageDefHandle) {
  f.H(ImageDefHandle);
}

class TdwgImageEnt : public TdwgWipeOut {
public:
  using TdwgWipeOut::TdwgWipeOut;
  // The common data and the record, then the definition's handle (the
  // reactor handle after it is not read).
  void ReadData(TdwgCursor& C) override;
  // The common link, then the definition.
  void Link() override;

  uint64_t ImageDefHandle = 0;
};

// ---------------------------------------------------------------- OLE frame

// The header in front of an OLE frame's data.
inline constexpr uint32_t dwgOleHeaderSize = 128;

struct TdwgOLE2FrameData {
  int16_t Flags = 0;
  // R2000 on.
  int16_t Mode = 0;
  // The data's length in bytes, header included.
  uint32_t Length = 0;
  // The header (Length of 128 or more): the four corners and the draw
  // aspect.
  TFPoint Corners[4]{};
  uint8_t DrawAspect = 1;
  // The compound storage after the header.
  std::string Data;
  // R2000 on.
  uint8_t Trailer = 0;
};

// A length below the header's size holds no header: its bytes are read
// and dropped, and no corners or data are taken from them.  The length is
// checked against the bits left before the data is sized.
template <class F>
void OLE2FrameFields(F& f, TdwgOLE2FrameData& D) {
  const TqdDWGVersion V = f.Version();
  f.BS(D.Flags);
  if (V >= acR2000) f.BS(D.Mode);
  f.BL(D.Length);
  if (D.Length < dwgOleHeaderSize) {
    f.SkipBytes(D.Length);
    D.Data.clear();
  } else {
    f.SkipBytes(2);
    for (TFPoint& P : D.Corners) f.RD3(P);
    f.SkipBytes(22);
    f.RC(D.DrawAspect);
    f.SkipBytes(7);
    f.Bytes(D.Data, D.Length - dwgOleHeaderSize);
  }
  if (V >= acR2000) f.RC(D.Trailer);
}

class TdwgOLE2Frame : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- viewport

struct TdwgViewportData {
  TFPoint Center{0, 0, 0};
  double Width = 0.0;
  double Height = 0.0;
  // R2000 on.
  TFPoint ViewTarget{0, 0, 0};
  TFPoint ViewDirection{0, 0, 1};
  double Twist = 0.0;
  double ViewHeight = 0.0;
  double LensLength = 50.0;
  double FrontClip = 0.0;
  double BackClip = 0.0;
  double SnapAngle = 0.0;
  TFPoint ViewCenter{0, 0, 0};
  TFPoint SnapBase{0, 0, 0};
  TFPoint SnapSpacing{0, 0, 0};
  TFPoint GridSpacing{0, 0, 0};
  int16_t CircleZoom = 0;
  // R2007 on.
  int16_t GridMajor = 0;
  uint32_t FrozenLayerCount = 0;
  uint32_t StatusFlags = 0;
  std::string StyleSheet;
  uint8_t RenderMode = 0;
  bool UcsAtOrigin = false;
  bool UcsPerViewport = false;
  TFPoint UcsOrigin{0, 0, 0};
  TFPoint UcsXAxis{1, 0, 0};
  TFPoint UcsYAxis{0, 1, 0};
  double UcsElevation = 0.0;
  int16_t UcsOrthoType = 0;
  // R2004 on.
  int16_t ShadePlotMode = 0;
};

template <class F>
void ViewportFields(F& f, TdwgViewportData& D) {
  const TqdDWGVersion V = f.Version();
  f.BD3(D.Center);
  f.BD(D.Width);
  f.BD(D.Height);
  if (V < acR2000) return;
  f.BD3(D.ViewTarget);
  f.BD3(D.ViewDirection);
  f.BD(D.Twist);
  f.BD(D.ViewHeight);
  f.BD(D.LensLength);
  f.BD(D.FrontClip);
  f.BD(D.BackClip);
  f.BD(D.SnapAngle);
  D.ViewCenter.Z = D.SnapBase.Z = D.SnapSpacing.Z = D.GridSpacing.Z = 0.0;
  f.RD2(D.ViewCenter);
  f.RD2(D.SnapBase);
  f.RD2(D.SnapSpacing);
  f.RD2(D.GridSpacing);
  f.BS(D.CircleZoom);
  if (V >= acR2007) f.BS(D.GridMajor);
  f.BL(D.FrozenLayerCount);
  f.BL(D.StatusFlags);
  f.TV(D.StyleSheet);
  f.RC(D.RenderMode);
  f.B(D.UcsAtOrigin);
  f.B(D.UcsPerViewport);
  f.BD3(D.UcsOrigin);
  f.BD3(D.UcsXAxis);
  f.BD3(D.UcsYAxis);
  f.BD(D.UcsElevation);
  f.BS(D.UcsOrthoType);
  // The shade-plot mode: a BS, so a mode other than 0 takes more than
  // two bits.
  if (V >= acR2004) f.BS(D.ShadePlotMode);
}

// From R2000 the frozen layers (FrozenLayerCount, checked against the
// bits left) and the clipping boundary; before, the viewport-entity header.
// The handles after these are not read.
template <class F>
void ViewportHandleFields(F& f, uint32_t FrozenLayerCount, std::vector<uint64_t>& Frozen, uint64_t& ClipHandle,
                          uint64_t& EntityHeaderHandle) {
  if (f.Version() < acR2000) {
    f.H(EntityHeaderHandle);
    return;
  }
  ListRoom(f, FrozenLayerCount, dwgMinBitsH);
  if constexpr (F::Reading) Frozen.resize(FrozenLayerCount);
  for (uint64_t& H : Frozen) f.H(H);
  f.H(ClipHandle);
}

// A viewport: from R2000 its record holds the view; in R13 and R14 the view
// comes from the extended data of the "ACAD" applications.
class TdwgViewport : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;
  // The clipping boundary, only when its handle names an object; then the
  // common link.
  void Link() override;
  bool WantsEED() const override { return true; }
  bool AcceptsEEDApp(uint64_t AppHandle) override;
  // The view items of R13 and R14: frozen layers (1003), target and
  // direction (the first two points), twist, view height, view centre
  // offsets, front and back clip (reals by position).  A handle item 1005
  // changes nothing: the record keeps its own handle.
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override;

  int32_t PointItemCount = 0;
  int32_t RealItemCount = 0;
  uint64_t EntityHeaderHandle = 0;
  uint32_t FrozenLayerCount = 0;
  uint64_t ClipHandle = 0;
};

}  // namespace qd
