#pragma once
// The GDI+ wrapper classes: small objects that each own one object of the
// vector-graphics layer (platform/GdipFlat.h) and keep the status of their
// calls.  The drawing image fills gradients and draws raster images with
// them; raster-image entities keep a GDI+ image of their picture.
//
// Status: a constructor stores the status of its creating call; every later
// operation records its status only when it is not Ok, so a failure stays
// visible until GetLastStatus reads it (and resets it to Ok).  Nothing here
// raises: invalid arguments give InvalidParameter.
//
// The layer is part of the library, so it is always present.  Start-up and
// shut-down (InitializeGdiPlus / FinalizeGdiPlus) are kept as a counted
// pair for the process-wide state that callers may look at.

#include <cstdint>
#include <memory>

#include "platform/GdipFlat.h"
#include "platform/Object.h"
#include "platform/Types.h"

namespace qd {

class TBitmap;
class TDeviceContext;
class TDib;
class TGraphic;
class TMetafile;
class TStream;
struct TPalette;

// ---- Process-wide state.
// Starts the layer on the first call (the later ones only count).
void InitializeGdiPlus();
// Shuts it down when the last start-up is undone; extra calls do nothing.
void FinalizeGdiPlus();
// 0 while started, -1 before start-up and after shutdown.
int32_t GdiPlusStatus() noexcept;
// The start-up token (0 when not started).
uint64_t GdiPlusToken() noexcept;
// Whether the drawing code may use the layer.  It is part of the library,
// so it is there unless a host or a test switches it off to take the
// drawing paths that do without it.
inline bool GdiPlusAvailable = true;
// The presence test of the drawing code: GdiPlusAvailable.
bool GdiPlusPresent() noexcept;

// ---- Free routines.
using TGPColor = TGpARGB;
inline constexpr TGPColor MakeColor(uint8_t A, uint8_t R, uint8_t G, uint8_t B) noexcept {
  return (TGPColor(A) << 24) | (TGPColor(R) << 16) | (TGPColor(G) << 8) | TGPColor(B);
}
// Opaque ARGB of a colour value's red, green and blue.
inline constexpr TGPColor ColorRefToARGB(TColor Color) noexcept {
  return MakeColor(255, GetRValue(Color), GetGValue(Color), GetBValue(Color));
}
// An integer rectangle from origin and size, or from a TRect.
inline constexpr TGpRect MakeGPRect(int32_t X, int32_t Y, int32_t Width, int32_t Height) noexcept {
  return {X, Y, Width, Height};
}
inline constexpr TGpRect MakeGPRect(const TRect& R) noexcept {
  return {R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top};
}
// The centre of R, halves rounded toward zero.
inline constexpr TPoint RectCenter(const TGpRect& R) noexcept { return {R.X + R.Width / 2, R.Y + R.Height / 2}; }
inline constexpr TGpPointF PointToPointF(const TPoint& P) noexcept {
  return {static_cast<float>(P.X), static_cast<float>(P.Y)};
}
inline constexpr TGpRectF RectToRectF(const TGpRect& R) noexcept {
  return {float(R.X), float(R.Y), float(R.Width), float(R.Height)};
}

class TqdGDIPlusBase : public TObject {
  QD_CLASS(TqdGDIPlusBase)
public:
  TqdGDIPlusBase() = default;
  ~TqdGDIPlusBase() override = default;
  TqdGDIPlusBase(const TqdGDIPlusBase&) = delete;
  TqdGDIPlusBase& operator=(const TqdGDIPlusBase&) = delete;

  // The recorded status; reading it resets it to Ok.
  TGpStatus GetLastStatus() noexcept {
    const TGpStatus s = LastStatus;
    LastStatus = TGpStatus::Ok;
    return s;
  }
  // The recorded status without resetting it.
  TGpStatus PeekStatus() const noexcept { return LastStatus; }

protected:
  // Records Status when it is not Ok and returns it.
  TGpStatus SetStatus(TGpStatus Status) noexcept {
    if (Status != TGpStatus::Ok) LastStatus = Status;
    return Status;
  }
  TGpStatus LastStatus = TGpStatus::Ok;
};

class TqdGDIPlusMatrix;
class TqdGDIPlusGraphicsPath;
class TqdGDIPlusImageAttributes;

class TqdGDIPlusImage : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusImage)
public:
  ~TqdGDIPlusImage() override;
  // 0 without an image.
  int32_t GetWidth();
  int32_t GetHeight();
  TGpImageType GetType();
  // The pixels as a 32-bit bitmap with alpha (a metafile played at its
  // size); false (status recorded) when there is no image.
  bool ToDib(TDib& Dib);
  // Writes the pixels as a PNG file.
  TGpStatus SaveToPngStream(TStream& Stream);
  TGpImage* Native() const noexcept { return Handle; }

protected:
  TqdGDIPlusImage() = default;
  TGpImage* Handle = nullptr;
};

class TqdGDIPlusBitmap : public TqdGDIPlusImage {
  QD_CLASS(TqdGDIPlusBitmap)
public:
  // A transparent bitmap of the size.
  TqdGDIPlusBitmap(int32_t Width, int32_t Height);
  // A PNG, JPEG, BMP or enhanced-metafile file from the stream's position.
  // There is no colour management: UseICM changes nothing.
  static std::unique_ptr<TqdGDIPlusBitmap> CreateFromStream(TStream& Stream, bool UseICM);
  // The pixels of a bitmap; palettes change no pixel here.
  static std::unique_ptr<TqdGDIPlusBitmap> CreateFromHBITMAP(const TBitmap& Bitmap, const TPalette* Palette);
  static std::unique_ptr<TqdGDIPlusBitmap> CreateFromGdiDib(const TDib& Dib);
  // Any graphic: bitmaps, JPEG and PNG pictures by their pixels (with
  // alpha), metafiles played at their size, others drawn onto a
  // transparent bitmap of their size.
  static std::unique_ptr<TqdGDIPlusBitmap> CreateFromGraphic(const TGraphic& Graphic);

  // Colours not premultiplied; out-of-range coordinates record
  // InvalidParameter (GetPixel then gives 0).
  TGPColor GetPixel(int32_t X, int32_t Y);
  TGpStatus SetPixel(int32_t X, int32_t Y, TGPColor Color);

private:
  TqdGDIPlusBitmap() = default;
};

class TqdGDIPlusMetaFile : public TqdGDIPlusImage {
  QD_CLASS(TqdGDIPlusMetaFile)
public:
  // A copy of the metafile's bytes; DeleteEmf has no meaning for a copy.
  static std::unique_ptr<TqdGDIPlusMetaFile> CreateFromEmf(const TMetafile& Metafile, bool DeleteEmf);
  explicit TqdGDIPlusMetaFile(const TMetafile& Metafile);
};

class TqdGDIPlusImageAttributes : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusImageAttributes)
public:
  TqdGDIPlusImageAttributes();
  ~TqdGDIPlusImageAttributes() override;
  // Colours from ColorLow to ColorHigh (per channel) become transparent.
  TGpStatus SetColorKey(TGPColor ColorLow, TGPColor ColorHigh,
                        TGpColorAdjustType AdjustType = TGpColorAdjustType::Default);
  TGpStatus ClearColorKey(TGpColorAdjustType AdjustType = TGpColorAdjustType::Default);
  TGpImageAttributes* Native() const noexcept { return Handle; }

private:
  TGpImageAttributes* Handle = nullptr;
};

class TqdGDIPlusMatrix : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusMatrix)
public:
  // The identity.
  TqdGDIPlusMatrix();
  TqdGDIPlusMatrix(float M11, float M12, float M21, float M22, float DX, float DY);
  ~TqdGDIPlusMatrix() override;

  std::unique_ptr<TqdGDIPlusMatrix> Clone();
  // M11, M12, M21, M22, DX, DY.
  TGpStatus GetElements(float* Elements);
  TGpStatus SetElements(float M11, float M12, float M21, float M22, float DX, float DY);
  TGpStatus Reset();
  TGpStatus Multiply(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus Translate(float DX, float DY, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus Scale(float SX, float SY, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus Rotate(float Angle, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus Shear(float ShearX, float ShearY, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  // A rotation about Center: prepend order translates by +Center, rotates,
  // translates by -Center (each prepended); any other order the reverse
  // (each appended).  Both give the same rotation about Center.
  TGpStatus RotateAt(TGpPointF Center, float Angle, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  // InvalidParameter (matrix unchanged) for a singular matrix.
  TGpStatus Invert();
  bool IsInvertible();
  bool IsIdentity();
  TGpStatus TransformPoints(TGpPointF* Points, int32_t Count);
  TGpStatus TransformVectors(TGpPointF* Points, int32_t Count);
  TGpMatrix* Native() const noexcept { return Handle; }

private:
  TGpMatrix* Handle = nullptr;
};

class TqdGDIPlusGraphicsPath : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusGraphicsPath)
public:
  explicit TqdGDIPlusGraphicsPath(TGpFillMode FillMode = TGpFillMode::Alternate);
  ~TqdGDIPlusGraphicsPath() override;

  TGpStatus SetFillMode(TGpFillMode FillMode);
  TGpFillMode GetFillMode();
  TGpStatus StartFigure();
  TGpStatus CloseFigure();
  TGpStatus Reset();
  TGpStatus AddLine(TGpPointF P1, TGpPointF P2);
  TGpStatus AddLines(const TGpPointF* Points, int32_t Count);
  TGpStatus AddBezier(TGpPointF P1, TGpPointF P2, TGpPointF P3, TGpPointF P4);
  TGpStatus AddBeziers(const TGpPointF* Points, int32_t Count);
  TGpStatus AddArc(const TGpRectF& Rect, float StartAngle, float SweepAngle);
  TGpStatus AddEllipse(int32_t X, int32_t Y, int32_t Width, int32_t Height);
  TGpStatus AddEllipse(const TGpRect& Rect);
  TGpStatus AddEllipse(const TGpRectF& Rect);
  TGpStatus AddRectangle(const TGpRectF& Rect);
  TGpStatus AddPolygon(const TGpPointF* Points, int32_t Count);
  int32_t GetPointCount();
  TGpRectF GetBounds();
  TGpStatus Transform(const TqdGDIPlusMatrix& Matrix);
  TGpPath* Native() const noexcept { return Handle; }

private:
  TGpPath* Handle = nullptr;
};

class TqdGDIPlusBrush : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusBrush)
public:
  ~TqdGDIPlusBrush() override;
  // Gradient shape: factors (0 the first colour, 1 the second) at
  // positions.  Linear gradients here; the path gradient overrides.
  virtual TGpStatus SetBlend(const float* Factors, const float* Positions, int32_t Count);
  // Colours at positions; Count <= 0 is InvalidParameter without a call.
  virtual TGpStatus SetInterpolationColors(const TGPColor* Colors, const float* Positions, int32_t Count);
  // Multiplies a linear gradient's transform.
  TGpStatus MultiplyTransform(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpBrushType GetType();
  TGpBrush* Native() const noexcept { return Handle; }

protected:
  TqdGDIPlusBrush() = default;
  TGpBrush* Handle = nullptr;
};

class TqdGDIPlusSolidBrush : public TqdGDIPlusBrush {
  QD_CLASS(TqdGDIPlusSolidBrush)
public:
  explicit TqdGDIPlusSolidBrush(TGPColor Color);
  TGPColor GetColor();
  TGpStatus SetColor(TGPColor Color);
};

class TqdGDIPlusHatchBrush : public TqdGDIPlusBrush {
  QD_CLASS(TqdGDIPlusHatchBrush)
public:
  TqdGDIPlusHatchBrush(TGpHatchStyle Style, TGPColor ForeColor, TGPColor BackColor = 0);
};

class TqdGDIPlusLinearGradientBrush : public TqdGDIPlusBrush {
  QD_CLASS(TqdGDIPlusLinearGradientBrush)
public:
  // Color1 at Point1, Color2 at Point2, tiled beyond them.
  TqdGDIPlusLinearGradientBrush(TPoint Point1, TPoint Point2, TGPColor Color1, TGPColor Color2);
  TqdGDIPlusLinearGradientBrush(TGpPointF Point1, TGpPointF Point2, TGPColor Color1, TGPColor Color2);
  static std::unique_ptr<TqdGDIPlusLinearGradientBrush> CreateFromRect(const TGpRect& Rect, TGPColor Color1,
                                                                       TGPColor Color2,
                                                                       TGpLinearGradientMode Mode);
  static std::unique_ptr<TqdGDIPlusLinearGradientBrush> CreateFromRectWithAngle(const TGpRect& Rect,
                                                                                TGPColor Color1, TGPColor Color2,
                                                                                float Angle,
                                                                                bool IsAngleScalable);
  TGpStatus SetWrapMode(TGpWrapMode Mode);

private:
  TqdGDIPlusLinearGradientBrush() = default;
};

class TqdGDIPlusPathGradientBrush : public TqdGDIPlusBrush {
  QD_CLASS(TqdGDIPlusPathGradientBrush)
public:
  explicit TqdGDIPlusPathGradientBrush(const TqdGDIPlusGraphicsPath& Path);
  // Returns the recorded status.
  TGpStatus SetCenterColor(TGPColor Color);
  TGPColor GetCenterColor();
  // The boundary's point count (0 on failure).
  int32_t GetPointCount();
  // Colours for the boundary points, the last one repeating.  No colours,
  // or a point count of 0 or below Count: InvalidParameter without a call.
  // Count receives the number used when no failure is recorded.
  TGpStatus SetSurroundColors(const TGPColor* Colors, int32_t& Count);
  TGpStatus SetCenterPoint(TPoint Point);
  TGpStatus SetCenterPoint(TGpPointF Point);
  TGpPointF GetCenterPoint();
  // Position 0 is the boundary, 1 the centre.
  TGpStatus SetBlend(const float* Factors, const float* Positions, int32_t Count) override;
  // No colours or Count <= 0: InvalidParameter without a call.
  TGpStatus SetInterpolationColors(const TGPColor* Colors, const float* Positions, int32_t Count) override;
};

class TqdGDIPlusPen : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusPen)
public:
  // Width in world units.
  TqdGDIPlusPen(TGPColor Color, float Width = 1.0f);
  static std::unique_ptr<TqdGDIPlusPen> CreateFromBrush(const TqdGDIPlusBrush& Brush, float Width);
  ~TqdGDIPlusPen() override;

  TGpStatus SetColor(TGPColor Color);
  TGpStatus SetWidth(float Width);
  float GetWidth();
  TGpStatus SetDashStyle(TGpDashStyle Style);
  TGpDashStyle GetDashStyle();
  // Dash and gap lengths in pen widths.
  TGpStatus SetDashPattern(const float* Dashes, int32_t Count);
  TGpStatus SetDashOffset(float Offset);
  TGpStatus SetLineJoin(TGpLineJoin Join);
  TGpStatus SetLineCap(TGpLineCap StartCap, TGpLineCap EndCap);
  TGpStatus SetMiterLimit(float Limit);
  TGpPen* Native() const noexcept { return Handle; }

private:
  TqdGDIPlusPen() = default;
  TGpPen* Handle = nullptr;
};

class TqdGDIPlusGraphics : public TqdGDIPlusBase {
  QD_CLASS(TqdGDIPlusGraphics)
public:
  // Draws on DC (borrowed; it must outlive the graphics) in its logical
  // coordinates and inside its clip; the page unit is set to pixels.
  explicit TqdGDIPlusGraphics(TDeviceContext& DC);
  // Draws on a bitmap (borrowed); a metafile image gives InvalidParameter.
  explicit TqdGDIPlusGraphics(TqdGDIPlusImage& Image);
  ~TqdGDIPlusGraphics() override;

  // The unit is remembered only when the call succeeds.
  TGpStatus SetPageUnit(TGpUnit Unit);
  TGpUnit GetPageUnit() const noexcept { return PageUnit; }
  TGpStatus SetInterpolationMode(TGpInterpolationMode Mode);
  TGpStatus SetPixelOffsetMode(TGpPixelOffsetMode Mode);
  TGpStatus SetSmoothingMode(TGpSmoothingMode Mode);
  // Pixel offset "half", then nearest-neighbour interpolation: integer
  // coordinates on pixel corners and images scaled without blur.
  TGpStatus SetPixelExact();

  TGpStatus SetTransform(const TqdGDIPlusMatrix& Matrix);
  TGpStatus GetTransform(TqdGDIPlusMatrix& Matrix);
  TGpStatus ResetTransform();
  TGpStatus MultiplyTransform(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus TranslateTransform(float DX, float DY, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus RotateTransform(float Angle, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus ScaleTransform(float SX, float SY, TGpMatrixOrder Order = TGpMatrixOrder::Prepend);
  TGpStatus SetClip(const TGpRectF& Rect);
  TGpStatus SetClip(const TqdGDIPlusGraphicsPath& Path);
  TGpStatus ResetClip();
  TGpStatus Clear(TGPColor Color);

  TGpStatus DrawLine(const TqdGDIPlusPen& Pen, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  TGpStatus DrawLine(const TqdGDIPlusPen& Pen, TPoint P1, TPoint P2);
  TGpStatus DrawLine(const TqdGDIPlusPen& Pen, TGpPointF P1, TGpPointF P2);
  TGpStatus DrawLines(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count);
  TGpStatus DrawPolygon(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count);
  TGpStatus DrawRectangle(const TqdGDIPlusPen& Pen, const TGpRectF& Rect);
  TGpStatus DrawEllipse(const TqdGDIPlusPen& Pen, const TGpRectF& Rect);
  TGpStatus DrawArc(const TqdGDIPlusPen& Pen, const TGpRectF& Rect, float StartAngle, float SweepAngle);
  TGpStatus DrawBeziers(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count);
  TGpStatus DrawPath(const TqdGDIPlusPen& Pen, const TqdGDIPlusGraphicsPath& Path);

  TGpStatus FillRectangle(const TqdGDIPlusBrush& Brush, int32_t X, int32_t Y, int32_t Width, int32_t Height);
  TGpStatus FillRectangle(const TqdGDIPlusBrush& Brush, const TGpRect& Rect);
  TGpStatus FillRectangle(const TqdGDIPlusBrush& Brush, const TGpRectF& Rect);
  TGpStatus FillPolygon(const TqdGDIPlusBrush& Brush, const TGpPointF* Points, int32_t Count,
                        TGpFillMode Mode = TGpFillMode::Alternate);
  TGpStatus FillEllipse(const TqdGDIPlusBrush& Brush, const TGpRectF& Rect);
  TGpStatus FillPath(const TqdGDIPlusBrush& Brush, const TqdGDIPlusGraphicsPath& Path);

  // The whole image onto the parallelogram of Points (its top-left,
  // top-right and bottom-left corners).  Counts other than 3 and 4 or no
  // points: InvalidParameter without a call; a null image passes a null
  // handle (InvalidParameter).
  TGpStatus DrawImage(const TqdGDIPlusImage* Image, const TPoint* Points, int32_t Count);
  TGpStatus DrawImage(const TqdGDIPlusImage* Image, const TGpPointF* Points, int32_t Count);
  // The whole image scaled into Rect.
  TGpStatus DrawImage(const TqdGDIPlusImage* Image, const TGpRectF& Rect);
  // The source part (in the remembered page unit) onto the parallelogram,
  // with optional attributes.
  TGpStatus DrawImageRect(const TqdGDIPlusImage* Image, const TPoint* Points, int32_t Count, int32_t SrcX,
                          int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                          const TqdGDIPlusImageAttributes* Attributes);
  TGpStatus DrawImageRect(const TqdGDIPlusImage* Image, const TGpPointF* Points, int32_t Count, float SrcX,
                          float SrcY, float SrcWidth, float SrcHeight, const TqdGDIPlusImageAttributes* Attributes);

  TGpGraphics* Native() const noexcept { return Handle; }

private:
  TGpGraphics* Handle = nullptr;
  TGpUnit PageUnit = TGpUnit::Pixel;
};

}  // namespace qd
