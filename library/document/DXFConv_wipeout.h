#pragma once
// The wipeout: a masking frame laid over an image frame of ImageSize pixels.
//
// The frame is placed by its insertion corner (the inherited Point) and two
// vectors, UVector and VVector, each one pixel long along the frame's width
// and height.  The clipping boundary is kept in pixel coordinates of the
// frame with the origin at the top-left pixel and V growing downwards, as
// the drawing files store it.  Loaded (the base polyline's) turns it into
// the frame polygon in world coordinates: each clip point becomes the centre
// of its pixel, with V turned upwards.  The polygon is always closed and its
// first point is not repeated at the end.
//
// The wipeout is the base of the raster image entity (DXFConv_images.h).

#include <cstdint>
#include <vector>

#include "document/DXFConv_polyline.h"

namespace qd {

class TqdCADWipeout : public TqdCADBasePolyline {
  QD_CLASS(TqdCADWipeout)
  // ClipBoundaryType values (DXF group 71).
  static constexpr uint8_t ClipNone = 0;
  static constexpr uint8_t ClipRectangle = 1;
  static constexpr uint8_t ClipPolygon = 2;
  // Flags bits: the DXF image display properties.
  static constexpr int32_t FlagShowImage = 1;
  static constexpr int32_t FlagShowNotAligned = 2;
  static constexpr int32_t FlagUseClipping = 4;
  static constexpr int32_t FlagTransparent = 8;

  // Flags 7 (shown, shown when not aligned, clipped), UVector (1, 0, 0),
  // VVector (0, 1, 0), ImageSize (1, 1, 1), no clip points.
  TqdCADWipeout();
  ~TqdCADWipeout() override;

  // The inherited list plus TqdWidth and TqdHeight.
  TqdListAutoDeleted* GetProperties() override;
  // Inherited; else TqdWidth (SetWidth) and TqdHeight (SetHeight).
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceWipeout; }
  // Inherited; from another wipeout also both bytes, the vectors, the image
  // size and copies of the clip points.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Always True; SetClosed is ignored.
  bool IsClosed() const override { return true; }
  void SetClosed(bool Value) override;
  // The frame polygon (see the file comment):
  // - rectangle: the corners A = clip point 0 and B = clip point 1 give
  //   (A.u, A.v), (B.u, A.v), (B.u, B.v), (A.u, B.v); fewer than two clip
  //   points give no frame;
  // - polygon (and any other type): one point per clip point, in order;
  //   fewer than three give no frame (they enclose nothing);
  // - a clip point whose pixel centre does not map to a finite point gives
  //   no frame.
  void BuildPoints() override;

  // Clip points, in pixel coordinates.
  void AddClipPoint(double X, double Y);
  int32_t GetClipPointCount() const noexcept { return static_cast<int32_t>(ClipPoints.size()); }
  // Clip point Index; False (P untouched) outside 0 .. count - 1.
  bool GetClipPoint(int32_t Index, TF2DPoint& P) const noexcept;
  const std::vector<TF2DPoint>& GetClipPoints() const noexcept { return ClipPoints; }
  void ClearClipPoints() noexcept { ClipPoints.clear(); }

  // Point + U * UVector + V * VVector.
  TFPoint PointAtPixel(double U, double V) const noexcept;
  // PointAtPixel(ImageSize.X, 0), (0, ImageSize.Y), (ImageSize.X, ImageSize.Y).
  TFPoint GetCornerU() const noexcept;
  TFPoint GetCornerV() const noexcept;
  TFPoint GetCornerUV() const noexcept;
  // The frame's width: the length of (UVector.X, UVector.Y) times
  // ImageSize.X; the height likewise from VVector and ImageSize.Y.
  double GetWidth() const noexcept;
  double GetHeight() const noexcept;
  // X and Y of both vectors times |F| (Z stays); nothing for F = 0 or a
  // factor that is not finite.
  void ScaleVectors(double F) noexcept;
  // Scale both vectors (keeping the aspect) so that the frame is W wide /
  // H high.  Nothing when the frame has no width (height) to scale, as with
  // a zero image size or zero vectors.
  void SetWidth(double W) noexcept;
  void SetHeight(double H) noexcept;

  uint8_t GetClipBoundaryType() const noexcept { return ClipBoundaryType; }
  void SetClipBoundaryType(uint8_t Value) noexcept { ClipBoundaryType = Value; }
  uint8_t GetClippingState() const noexcept { return ClippingState; }
  void SetClippingState(uint8_t Value) noexcept { ClippingState = Value; }
  const TFPoint& GetUVector() const noexcept { return UVector; }
  void SetUVector(const TFPoint& V) noexcept { UVector = V; }
  const TFPoint& GetVVector() const noexcept { return VVector; }
  void SetVVector(const TFPoint& V) noexcept { VVector = V; }
  const TFPoint& GetImageSize() const noexcept { return ImageSize; }
  void SetImageSize(const TFPoint& V) noexcept { ImageSize = V; }

protected:
  std::vector<TF2DPoint> ClipPoints;
  uint8_t ClipBoundaryType = ClipNone;
  uint8_t ClippingState = 0;
  TFPoint UVector{1, 0, 0};
  TFPoint VVector{0, 1, 0};
  TFPoint ImageSize{1, 1, 1};
};

}  // namespace qd
