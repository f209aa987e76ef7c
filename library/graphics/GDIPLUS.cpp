/*
 * Wraps a native drawing library, reached through the Gp* functions, in owning classes for images,
 * bitmaps, metafiles, image attributes, matrices, paths, brushes, pens and drawing surfaces. A
 * counted pair of process-wide calls, InitializeGdiPlus and FinalizeGdiPlus, starts the library
 * once and shuts it down when the last matching finalize arrives. Each object keeps a native
 * Handle that is made in a constructor or static factory and released by its destructor only when
 * nonzero. The first native result lands in LastStatus; later calls pass theirs through SetStatus
 * and return it. TqdGDIPlusGraphics draws with pens, brushes, paths, matrices and images by taking
 * their handles through Native(), and does not own them.
 */
#include "graphics/GDIPLUS.h"

#include <new>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "graphics/qdBitmap.h"

namespace qd {

QD_CLASS_INFO(TqdGDIPlusBase, TObject)
QD_CLASS_INFO(TqdGDIPlusImage, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusBitmap, TqdGDIPlusImage)
QD_CLASS_INFO(TqdGDIPlusMetaFile, TqdGDIPlusImage)
QD_CLASS_INFO(TqdGDIPlusImageAttributes, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusMatrix, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusGraphicsPath, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusBrush, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusSolidBrush, TqdGDIPlusBrush)
QD_CLASS_INFO(TqdGDIPlusHatchBrush, TqdGDIPlusBrush)
QD_CLASS_INFO(TqdGDIPlusLinearGradientBrush, TqdGDIPlusBrush)
QD_CLASS_INFO(TqdGDIPlusPathGradientBrush, TqdGDIPlusBrush)
QD_CLASS_INFO(TqdGDIPlusPen, TqdGDIPlusBase)
QD_CLASS_INFO(TqdGDIPlusGraphics, TqdGDIPlusBase)

// ---------------------------------------------------------------- process-wide state

namespace {
// Nesting counts InitializeGdiPlus calls not yet matched by FinalizeGdiPlus. Status is -1 while
// the library is not started and 0 once it is. Token holds the value the start-up hands back,
// which the shutdown needs.
struct TGdiPlusState {
  int32_t Nesting = 0;
  int32_t Status = -1;
  uint64_t Token = 0;
};
// A function-local static, built on the first call, so every caller in the process shares one
// state.
TGdiPlusState& State() {
  static TGdiPlusState s;
  return s;
}
}  // namespace

// Only the outermost call starts the library. Example: Initialize, Initialize, Finalize leaves
// Nesting at 1 with the library still running, and only the second Finalize shuts it down.
void InitializeGdiPlus() {
  TGdiPlusState& s = State();
  // Postfix increment, so the old count is tested: 0 starts the library, and any higher value only
  // counts.
  if (s.Nesting++ > 0) return;
  // Status becomes 0 before the start-up, whatever it returns, so a later FinalizeGdiPlus always
  // calls GpShutdown for this start.
  s.Status = 0;
  uint64_t token = 0;
  // The result of the start-up is not examined, as with a bound library.
  GpStartup(&token);
  s.Token = token;
}

// An unmatched call (Nesting already 0) does nothing, so the count never goes negative. Only the
// call that brings the count back to 0 shuts down and resets Token and Status.
void FinalizeGdiPlus() {
  TGdiPlusState& s = State();
  if (s.Nesting <= 0) return;
  if (--s.Nesting > 0) return;
  if (s.Status == 0) GpShutdown(s.Token);
  s.Token = 0;
  s.Status = -1;
}

// -1 before the first start and after the final shutdown; 0 in between.
int32_t GdiPlusStatus() noexcept { return State().Status; }
uint64_t GdiPlusToken() noexcept { return State().Token; }
bool GdiPlusPresent() noexcept { return GdiPlusAvailable; }

// ---------------------------------------------------------------- images

TqdGDIPlusImage::~TqdGDIPlusImage() {
  // A failed creation can leave Handle null, and the release is skipped in that case; every
  // wrapper destructor below follows the same rule.
  if (Handle) GpDisposeImage(Handle);
}

// v starts at 0, which is the value returned if the native call does not fill it in. The status
// still goes through SetStatus, so callers can tell a real 0 from a failure. GetHeight, GetType
// and the other getters below work the same way, each with its own default.
int32_t TqdGDIPlusImage::GetWidth() {
  int32_t v = 0;
  SetStatus(GpGetImageWidth(Handle, &v));
  return v;
}

int32_t TqdGDIPlusImage::GetHeight() {
  int32_t v = 0;
  SetStatus(GpGetImageHeight(Handle, &v));
  return v;
}

TGpImageType TqdGDIPlusImage::GetType() {
  TGpImageType t = TGpImageType::Unknown;
  SetStatus(GpGetImageType(Handle, &t));
  return t;
}

// True only for an Ok status; any other status is left for the caller to read from LastStatus.
bool TqdGDIPlusImage::ToDib(TDib& Dib) { return SetStatus(GpImageToDib(Handle, &Dib)) == TGpStatus::Ok; }

// The image is converted to a DIB first, and a failed conversion returns that conversion's status
// without touching Stream. Exceptions from WritePng become statuses, so none escape: bad_alloc
// becomes OutOfMemory and anything else becomes Win32Error.
TGpStatus TqdGDIPlusImage::SaveToPngStream(TStream& Stream) {
  TDib dib;
  if (!ToDib(dib)) return LastStatus;
  try {
    WritePng(dib, Stream);
    return TGpStatus::Ok;
  } catch (const std::bad_alloc&) {
    return SetStatus(TGpStatus::OutOfMemory);
  } catch (...) {
    return SetStatus(TGpStatus::Win32Error);
  }
}

// Creation failure is not thrown. The native result sits in LastStatus and Handle may stay null.
TqdGDIPlusBitmap::TqdGDIPlusBitmap(int32_t Width, int32_t Height) {
  LastStatus = GpCreateBitmap(Width, Height, &Handle);
}

// Like the other factories, this always returns an object, even when creation fails. The caller
// must check LastStatus before using it. UseICM is accepted but not used.
std::unique_ptr<TqdGDIPlusBitmap> TqdGDIPlusBitmap::CreateFromStream(TStream& Stream, bool /*UseICM*/) {
  std::unique_ptr<TqdGDIPlusBitmap> b(new TqdGDIPlusBitmap());
  b->LastStatus = GpCreateBitmapFromStream(Stream, &b->Handle);
  return b;
}

// Palette is ignored. An exception thrown while the DIB is read or converted becomes OutOfMemory
// for bad_alloc and InvalidParameter for anything else.
std::unique_ptr<TqdGDIPlusBitmap> TqdGDIPlusBitmap::CreateFromHBITMAP(const TBitmap& Bitmap,
                                                                      const TPalette* /*Palette*/) {
  std::unique_ptr<TqdGDIPlusBitmap> b(new TqdGDIPlusBitmap());
  try {
    b->LastStatus = GpCreateBitmapFromDib(Bitmap.GetDib(), &b->Handle);
  } catch (const std::bad_alloc&) {
    b->LastStatus = TGpStatus::OutOfMemory;
  } catch (...) {
    b->LastStatus = TGpStatus::InvalidParameter;
  }
  return b;
}

std::unique_ptr<TqdGDIPlusBitmap> TqdGDIPlusBitmap::CreateFromGdiDib(const TDib& Dib) {
  std::unique_ptr<TqdGDIPlusBitmap> b(new TqdGDIPlusBitmap());
  b->LastStatus = GpCreateBitmapFromDib(Dib, &b->Handle);
  return b;
}

// Graphics that carry a DIB hand it over directly: bitmaps, PNG and JPEG images, and TqdBitmap
// when its DIB is not empty. Any other graphic, including a TqdBitmap with an empty DIB, is drawn
// at full size into a new surface, and that surface is converted.
std::unique_ptr<TqdGDIPlusBitmap> TqdGDIPlusBitmap::CreateFromGraphic(const TGraphic& Graphic) {
  std::unique_ptr<TqdGDIPlusBitmap> b(new TqdGDIPlusBitmap());
  try {
    const TDib* dib = nullptr;
    // The casts are tried in this order, and the first type that matches supplies the DIB.
    if (const auto* bm = dynamic_cast<const TBitmap*>(&Graphic)) {
      dib = &bm->GetDib();
    } else if (const auto* png = dynamic_cast<const TPngImage*>(&Graphic)) {
      dib = &png->GetBitmap().GetDib();
    } else if (const auto* jpeg = dynamic_cast<const TJpegImage*>(&Graphic)) {
      dib = &jpeg->GetBitmap().GetDib();
    } else if (const auto* qb = dynamic_cast<const TqdBitmap*>(&Graphic)) {
      if (!qb->GetDib().Empty()) dib = &qb->GetDib();
    }
    if (dib) {
      b->LastStatus = GpCreateBitmapFromDib(*dib, &b->Handle);
    } else if (Graphic.GetEmpty() || Graphic.GetWidth() <= 0 || Graphic.GetHeight() <= 0) {
      b->LastStatus = TGpStatus::InvalidParameter;
    } else if (int64_t(Graphic.GetWidth()) * Graphic.GetHeight() * 4 > MaxImageBytes) {
      b->LastStatus = TGpStatus::OutOfMemory;
    } else {
      TSurface s(Graphic.GetWidth(), Graphic.GetHeight(), 0u);
      TDeviceContext dc(&s);
      // The graphic fills the whole surface rectangle, so the bitmap has exactly the graphic's
      // width and height.
      Graphic.Draw(dc, MakeRect(0, 0, s.GetWidth(), s.GetHeight()));
      b->LastStatus = GpCreateBitmapFromSurface(s, &b->Handle);
    }
  } catch (const std::bad_alloc&) {
    b->LastStatus = TGpStatus::OutOfMemory;
  } catch (...) {
    b->LastStatus = TGpStatus::InvalidParameter;
  }
  return b;
}

TGPColor TqdGDIPlusBitmap::GetPixel(int32_t X, int32_t Y) {
  TGPColor c = 0;
  SetStatus(GpGetBitmapPixel(Handle, X, Y, &c));
  return c;
}

// Returns the native status as well as passing it through SetStatus.
TGpStatus TqdGDIPlusBitmap::SetPixel(int32_t X, int32_t Y, TGPColor Color) {
  return SetStatus(GpSetBitmapPixel(Handle, X, Y, Color));
}

// DeleteEmf is accepted but not used. The new object's LastStatus holds the result of creating it
// from Metafile.
std::unique_ptr<TqdGDIPlusMetaFile> TqdGDIPlusMetaFile::CreateFromEmf(const TMetafile& Metafile,
                                                                      bool /*DeleteEmf*/) {
  return std::make_unique<TqdGDIPlusMetaFile>(Metafile);
}

TqdGDIPlusMetaFile::TqdGDIPlusMetaFile(const TMetafile& Metafile) {
  LastStatus = GpCreateMetafileImage(Metafile, &Handle);
}

// ---------------------------------------------------------------- image attributes

TqdGDIPlusImageAttributes::TqdGDIPlusImageAttributes() { LastStatus = GpCreateImageAttributes(&Handle); }

TqdGDIPlusImageAttributes::~TqdGDIPlusImageAttributes() {
  if (Handle) GpDisposeImageAttributes(Handle);
}

// Turns color keying on for the range ColorLow to ColorHigh under AdjustType. ClearColorKey sends
// the same call with the flag false and zero colors.
TGpStatus TqdGDIPlusImageAttributes::SetColorKey(TGPColor ColorLow, TGPColor ColorHigh,
                                                 TGpColorAdjustType AdjustType) {
  return SetStatus(GpSetImageAttributesColorKeys(Handle, AdjustType, true, ColorLow, ColorHigh));
}

TGpStatus TqdGDIPlusImageAttributes::ClearColorKey(TGpColorAdjustType AdjustType) {
  return SetStatus(GpSetImageAttributesColorKeys(Handle, AdjustType, false, 0, 0));
}

// ---------------------------------------------------------------- matrices

TqdGDIPlusMatrix::TqdGDIPlusMatrix() { LastStatus = GpCreateMatrix(&Handle); }

TqdGDIPlusMatrix::TqdGDIPlusMatrix(float M11, float M12, float M21, float M22, float DX, float DY) {
  LastStatus = GpCreateMatrixFromElements(M11, M12, M21, M22, DX, DY, &Handle);
}

TqdGDIPlusMatrix::~TqdGDIPlusMatrix() {
  if (Handle) GpDeleteMatrix(Handle);
}

// e starts as the identity, so if reading the elements fails, the clone is an identity matrix. The
// read status is recorded on this matrix, while the clone's own creation status is in the clone.
std::unique_ptr<TqdGDIPlusMatrix> TqdGDIPlusMatrix::Clone() {
  float e[6] = {1, 0, 0, 1, 0, 0};
  SetStatus(GpGetMatrixElements(Handle, e));
  return std::make_unique<TqdGDIPlusMatrix>(e[0], e[1], e[2], e[3], e[4], e[5]);
}

// Elements must have room for the six values GpGetMatrixElements writes, the same six Clone reads.
TGpStatus TqdGDIPlusMatrix::GetElements(float* Elements) { return SetStatus(GpGetMatrixElements(Handle, Elements)); }

TGpStatus TqdGDIPlusMatrix::SetElements(float M11, float M12, float M21, float M22, float DX, float DY) {
  return SetStatus(GpSetMatrixElements(Handle, M11, M12, M21, M22, DX, DY));
}

// Writes the identity, 1, 0, 0, 1, 0, 0, through SetElements, so the status is recorded the same
// way.
TGpStatus TqdGDIPlusMatrix::Reset() { return SetElements(1, 0, 0, 1, 0, 0); }

TGpStatus TqdGDIPlusMatrix::Multiply(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order) {
  return SetStatus(GpMultiplyMatrix(Handle, Matrix.Handle, Order));
}

TGpStatus TqdGDIPlusMatrix::Translate(float DX, float DY, TGpMatrixOrder Order) {
  return SetStatus(GpTranslateMatrix(Handle, DX, DY, Order));
}

TGpStatus TqdGDIPlusMatrix::Scale(float SX, float SY, TGpMatrixOrder Order) {
  return SetStatus(GpScaleMatrix(Handle, SX, SY, Order));
}

TGpStatus TqdGDIPlusMatrix::Rotate(float Angle, TGpMatrixOrder Order) {
  return SetStatus(GpRotateMatrix(Handle, Angle, Order));
}

TGpStatus TqdGDIPlusMatrix::Shear(float ShearX, float ShearY, TGpMatrixOrder Order) {
  return SetStatus(GpShearMatrix(Handle, ShearX, ShearY, Order));
}

// Moves Center to the origin, rotates, then moves back, so Center itself stays fixed. With Append,
// each step acts after the earlier ones, so the order is -Center, rotate, +Center. With Prepend,
// each step acts before the earlier ones, so the same effect needs the steps listed in reverse.
// Example: with Append, Center goes to (0,0), is unchanged by the rotation, and returns to Center.
TGpStatus TqdGDIPlusMatrix::RotateAt(TGpPointF Center, float Angle, TGpMatrixOrder Order) {
  TGpStatus s;
  if (Order == TGpMatrixOrder::Prepend) {
    s = Translate(Center.X, Center.Y, Order);
    // The steps stop at the first failure and return its status; any steps already done stay
    // applied to the matrix.
    if (s == TGpStatus::Ok) s = Rotate(Angle, Order);
    if (s == TGpStatus::Ok) s = Translate(-Center.X, -Center.Y, Order);
  } else {
    s = Translate(-Center.X, -Center.Y, Order);
    if (s == TGpStatus::Ok) s = Rotate(Angle, Order);
    if (s == TGpStatus::Ok) s = Translate(Center.X, Center.Y, Order);
  }
  return s;
}

TGpStatus TqdGDIPlusMatrix::Invert() { return SetStatus(GpInvertMatrix(Handle)); }

// r starts false, so a failed query reads as "not invertible". IsIdentity below does the same.
bool TqdGDIPlusMatrix::IsInvertible() {
  bool r = false;
  SetStatus(GpIsMatrixInvertible(Handle, &r));
  return r;
}

bool TqdGDIPlusMatrix::IsIdentity() {
  bool r = false;
  SetStatus(GpIsMatrixIdentity(Handle, &r));
  return r;
}

TGpStatus TqdGDIPlusMatrix::TransformPoints(TGpPointF* Points, int32_t Count) {
  return SetStatus(GpTransformMatrixPoints(Handle, Points, Count));
}

TGpStatus TqdGDIPlusMatrix::TransformVectors(TGpPointF* Points, int32_t Count) {
  return SetStatus(GpTransformMatrixVectors(Handle, Points, Count));
}

// ---------------------------------------------------------------- paths

TqdGDIPlusGraphicsPath::TqdGDIPlusGraphicsPath(TGpFillMode FillMode) { LastStatus = GpCreatePath(FillMode, &Handle); }

TqdGDIPlusGraphicsPath::~TqdGDIPlusGraphicsPath() {
  if (Handle) GpDeletePath(Handle);
}

TGpStatus TqdGDIPlusGraphicsPath::SetFillMode(TGpFillMode FillMode) {
  return SetStatus(GpSetPathFillMode(Handle, FillMode));
}

// Alternate is the value returned if the query does not fill in m.
TGpFillMode TqdGDIPlusGraphicsPath::GetFillMode() {
  TGpFillMode m = TGpFillMode::Alternate;
  SetStatus(GpGetPathFillMode(Handle, &m));
  return m;
}

TGpStatus TqdGDIPlusGraphicsPath::StartFigure() { return SetStatus(GpStartPathFigure(Handle)); }
TGpStatus TqdGDIPlusGraphicsPath::CloseFigure() { return SetStatus(GpClosePathFigure(Handle)); }
TGpStatus TqdGDIPlusGraphicsPath::Reset() { return SetStatus(GpResetPath(Handle)); }

TGpStatus TqdGDIPlusGraphicsPath::AddLine(TGpPointF P1, TGpPointF P2) {
  return SetStatus(GpAddPathLine(Handle, P1.X, P1.Y, P2.X, P2.Y));
}

TGpStatus TqdGDIPlusGraphicsPath::AddLines(const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpAddPathLines(Handle, Points, Count));
}

// The four points go into a local array and through AddBeziers, so both forms share one native
// call and one status path.
TGpStatus TqdGDIPlusGraphicsPath::AddBezier(TGpPointF P1, TGpPointF P2, TGpPointF P3, TGpPointF P4) {
  const TGpPointF p[4] = {P1, P2, P3, P4};
  return AddBeziers(p, 4);
}

TGpStatus TqdGDIPlusGraphicsPath::AddBeziers(const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpAddPathBeziers(Handle, Points, Count));
}

TGpStatus TqdGDIPlusGraphicsPath::AddArc(const TGpRectF& Rect, float StartAngle, float SweepAngle) {
  return SetStatus(GpAddPathArc(Handle, Rect.X, Rect.Y, Rect.Width, Rect.Height, StartAngle, SweepAngle));
}

// All three AddEllipse overloads end in the TGpRectF form, which makes the single native call.
TGpStatus TqdGDIPlusGraphicsPath::AddEllipse(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  return AddEllipse(TGpRectF{float(X), float(Y), float(Width), float(Height)});
}

TGpStatus TqdGDIPlusGraphicsPath::AddEllipse(const TGpRect& Rect) { return AddEllipse(RectToRectF(Rect)); }

TGpStatus TqdGDIPlusGraphicsPath::AddEllipse(const TGpRectF& Rect) {
  return SetStatus(GpAddPathEllipse(Handle, Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphicsPath::AddRectangle(const TGpRectF& Rect) {
  return SetStatus(GpAddPathRectangle(Handle, Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphicsPath::AddPolygon(const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpAddPathPolygon(Handle, Points, Count));
}

int32_t TqdGDIPlusGraphicsPath::GetPointCount() {
  int32_t n = 0;
  SetStatus(GpGetPathPointCount(Handle, &n));
  return n;
}

// r is whatever TGpRectF's default construction gives, if the query does not fill it in.
TGpRectF TqdGDIPlusGraphicsPath::GetBounds() {
  TGpRectF r;
  SetStatus(GpGetPathBounds(Handle, &r));
  return r;
}

// Only the matrix's handle is used; the path does not keep or own Matrix.
TGpStatus TqdGDIPlusGraphicsPath::Transform(const TqdGDIPlusMatrix& Matrix) {
  return SetStatus(GpTransformPath(Handle, Matrix.Native()));
}

// ---------------------------------------------------------------- brushes

TqdGDIPlusBrush::~TqdGDIPlusBrush() {
  // This one destructor serves every brush subclass, since they all store their handle in the same
  // Handle.
  if (Handle) GpDeleteBrush(Handle);
}

TGpStatus TqdGDIPlusBrush::SetBlend(const float* Factors, const float* Positions, int32_t Count) {
  return SetStatus(GpSetLinearBrushBlend(Handle, Factors, Positions, Count));
}

// A Count of zero or less is refused with InvalidParameter before any native call.
TGpStatus TqdGDIPlusBrush::SetInterpolationColors(const TGPColor* Colors, const float* Positions, int32_t Count) {
  if (Count <= 0) return SetStatus(TGpStatus::InvalidParameter);
  return SetStatus(GpSetLinearBrushPresetBlend(Handle, Colors, Positions, Count));
}

TGpStatus TqdGDIPlusBrush::MultiplyTransform(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order) {
  return SetStatus(GpMultiplyLinearBrushTransform(Handle, Matrix.Native(), Order));
}

// SolidColor is the value returned if the query does not fill in t.
TGpBrushType TqdGDIPlusBrush::GetType() {
  TGpBrushType t = TGpBrushType::SolidColor;
  SetStatus(GpGetBrushType(Handle, &t));
  return t;
}

TqdGDIPlusSolidBrush::TqdGDIPlusSolidBrush(TGPColor Color) { LastStatus = GpCreateSolidBrush(Color, &Handle); }

TGPColor TqdGDIPlusSolidBrush::GetColor() {
  TGPColor c = 0;
  SetStatus(GpGetSolidBrushColor(Handle, &c));
  return c;
}

TGpStatus TqdGDIPlusSolidBrush::SetColor(TGPColor Color) { return SetStatus(GpSetSolidBrushColor(Handle, Color)); }

TqdGDIPlusHatchBrush::TqdGDIPlusHatchBrush(TGpHatchStyle Style, TGPColor ForeColor, TGPColor BackColor) {
  LastStatus = GpCreateHatchBrush(Style, ForeColor, BackColor, &Handle);
}

// Converts the integer points and hands off to the float constructor. Both forms create the brush
// with Tile wrapping.
TqdGDIPlusLinearGradientBrush::TqdGDIPlusLinearGradientBrush(TPoint Point1, TPoint Point2, TGPColor Color1,
                                                             TGPColor Color2)
    : TqdGDIPlusLinearGradientBrush(PointToPointF(Point1), PointToPointF(Point2), Color1, Color2) {}

TqdGDIPlusLinearGradientBrush::TqdGDIPlusLinearGradientBrush(TGpPointF Point1, TGpPointF Point2, TGPColor Color1,
                                                             TGPColor Color2) {
  LastStatus = GpCreateLinearBrush(Point1, Point2, Color1, Color2, TGpWrapMode::Tile, &Handle);
}

// Uses the private default constructor, then creates the handle from the rectangle converted to
// floats, with Tile wrapping. As with the other factories, the object is returned whether or not
// creation succeeded.
std::unique_ptr<TqdGDIPlusLinearGradientBrush> TqdGDIPlusLinearGradientBrush::CreateFromRect(
    const TGpRect& Rect, TGPColor Color1, TGPColor Color2, TGpLinearGradientMode Mode) {
  std::unique_ptr<TqdGDIPlusLinearGradientBrush> b(new TqdGDIPlusLinearGradientBrush());
  b->LastStatus = GpCreateLinearBrushFromRect(RectToRectF(Rect), Color1, Color2, Mode, TGpWrapMode::Tile, &b->Handle);
  return b;
}

std::unique_ptr<TqdGDIPlusLinearGradientBrush> TqdGDIPlusLinearGradientBrush::CreateFromRectWithAngle(
    const TGpRect& Rect, TGPColor Color1, TGPColor Color2, float Angle, bool IsAngleScalable) {
  std::unique_ptr<TqdGDIPlusLinearGradientBrush> b(new TqdGDIPlusLinearGradientBrush());
  b->LastStatus = GpCreateLinearBrushFromRectWithAngle(RectToRectF(Rect), Color1, Color2, Angle, IsAngleScalable,
                                                       TGpWrapMode::Tile, &b->Handle);
  return b;
}

TGpStatus TqdGDIPlusLinearGradientBrush::SetWrapMode(TGpWrapMode Mode) {
  return SetStatus(GpSetLinearBrushWrapMode(Handle, Mode));
}

TqdGDIPlusPathGradientBrush::TqdGDIPlusPathGradientBrush(const TqdGDIPlusGraphicsPath& Path) {
  LastStatus = GpCreatePathGradientFromPath(Path.Native(), &Handle);
}

// Returns LastStatus right after SetStatus, which gives the same result as returning SetStatus's
// value directly.
TGpStatus TqdGDIPlusPathGradientBrush::SetCenterColor(TGPColor Color) {
  SetStatus(GpSetPathGradientCenterColor(Handle, Color));
  return LastStatus;
}

TGPColor TqdGDIPlusPathGradientBrush::GetCenterColor() {
  TGPColor c = 0;
  SetStatus(GpGetPathGradientCenterColor(Handle, &c));
  return c;
}

int32_t TqdGDIPlusPathGradientBrush::GetPointCount() {
  int32_t n = 0;
  SetStatus(GpGetPathGradientPointCount(Handle, &n));
  return n;
}

// Count is both input and output. The call is refused with InvalidParameter when Colors is null,
// when the brush has no points, or when there are more colors than points. Only an Ok call writes
// back the count the native side used. Example: with 4 points, Count 5 is refused and Count 3 goes
// through.
TGpStatus TqdGDIPlusPathGradientBrush::SetSurroundColors(const TGPColor* Colors, int32_t& Count) {
  // GetPointCount sends its own status through SetStatus, and the steps below then overwrite it.
  const int32_t points = GetPointCount();
  if (!Colors || points == 0 || points < Count) return SetStatus(TGpStatus::InvalidParameter);
  int32_t used = Count;
  const TGpStatus s = SetStatus(GpSetPathGradientSurroundColors(Handle, Colors, &used));
  if (LastStatus == TGpStatus::Ok) Count = used;
  return s;
}

TGpStatus TqdGDIPlusPathGradientBrush::SetCenterPoint(TPoint Point) { return SetCenterPoint(PointToPointF(Point)); }

TGpStatus TqdGDIPlusPathGradientBrush::SetCenterPoint(TGpPointF Point) {
  return SetStatus(GpSetPathGradientCenterPoint(Handle, Point));
}

TGpPointF TqdGDIPlusPathGradientBrush::GetCenterPoint() {
  TGpPointF p;
  SetStatus(GpGetPathGradientCenterPoint(Handle, &p));
  return p;
}

// Path-gradient forms of SetBlend and SetInterpolationColors, sending the path-gradient native
// calls on this brush's handle.
TGpStatus TqdGDIPlusPathGradientBrush::SetBlend(const float* Factors, const float* Positions, int32_t Count) {
  return SetStatus(GpSetPathGradientBlend(Handle, Factors, Positions, Count));
}

TGpStatus TqdGDIPlusPathGradientBrush::SetInterpolationColors(const TGPColor* Colors, const float* Positions,
                                                              int32_t Count) {
  // Unlike the base brush version, a null Colors is also refused here.
  if (!Colors || Count <= 0) return SetStatus(TGpStatus::InvalidParameter);
  return SetStatus(GpSetPathGradientPresetBlend(Handle, Colors, Positions, Count));
}

// ---------------------------------------------------------------- pens

TqdGDIPlusPen::TqdGDIPlusPen(TGPColor Color, float Width) {
  // Width is given in world units, here and in CreateFromBrush.
  LastStatus = GpCreatePen(Color, Width, TGpUnit::World, &Handle);
}

// Only the brush's handle is passed to the native call. The returned pen carries its creation
// result in LastStatus.
std::unique_ptr<TqdGDIPlusPen> TqdGDIPlusPen::CreateFromBrush(const TqdGDIPlusBrush& Brush, float Width) {
  std::unique_ptr<TqdGDIPlusPen> p(new TqdGDIPlusPen());
  p->LastStatus = GpCreatePenFromBrush(Brush.Native(), Width, TGpUnit::World, &p->Handle);
  return p;
}

TqdGDIPlusPen::~TqdGDIPlusPen() {
  if (Handle) GpDeletePen(Handle);
}

TGpStatus TqdGDIPlusPen::SetColor(TGPColor Color) { return SetStatus(GpSetPenColor(Handle, Color)); }
TGpStatus TqdGDIPlusPen::SetWidth(float Width) { return SetStatus(GpSetPenWidth(Handle, Width)); }

float TqdGDIPlusPen::GetWidth() {
  float w = 0;
  SetStatus(GpGetPenWidth(Handle, &w));
  return w;
}

TGpStatus TqdGDIPlusPen::SetDashStyle(TGpDashStyle Style) { return SetStatus(GpSetPenDashStyle(Handle, Style)); }

TGpDashStyle TqdGDIPlusPen::GetDashStyle() {
  TGpDashStyle s = TGpDashStyle::Solid;
  SetStatus(GpGetPenDashStyle(Handle, &s));
  return s;
}

TGpStatus TqdGDIPlusPen::SetDashPattern(const float* Dashes, int32_t Count) {
  return SetStatus(GpSetPenDashArray(Handle, Dashes, Count));
}

TGpStatus TqdGDIPlusPen::SetDashOffset(float Offset) { return SetStatus(GpSetPenDashOffset(Handle, Offset)); }
TGpStatus TqdGDIPlusPen::SetLineJoin(TGpLineJoin Join) { return SetStatus(GpSetPenLineJoin(Handle, Join)); }

TGpStatus TqdGDIPlusPen::SetLineCap(TGpLineCap StartCap, TGpLineCap EndCap) {
  return SetStatus(GpSetPenLineCap(Handle, StartCap, EndCap));
}

TGpStatus TqdGDIPlusPen::SetMiterLimit(float Limit) { return SetStatus(GpSetPenMiterLimit(Handle, Limit)); }

// ---------------------------------------------------------------- graphics

TqdGDIPlusGraphics::TqdGDIPlusGraphics(TDeviceContext& DC) {
  // Switches to pixel units only when the graphics was created. PageUnit is cached only if that
  // switch succeeds. LastStatus ends up holding the status of the last step that ran.
  LastStatus = GpCreateGraphicsFromDC(&DC, &Handle);
  if (LastStatus == TGpStatus::Ok) {
    LastStatus = GpSetPageUnit(Handle, TGpUnit::Pixel);
    if (LastStatus == TGpStatus::Ok) PageUnit = TGpUnit::Pixel;
  }
}

TqdGDIPlusGraphics::TqdGDIPlusGraphics(TqdGDIPlusImage& Image) {
  // Unlike the DC constructor, this does not set a page unit and leaves PageUnit as it is.
  LastStatus = GpCreateGraphicsFromImage(Image.Native(), &Handle);
}

TqdGDIPlusGraphics::~TqdGDIPlusGraphics() {
  if (Handle) GpDeleteGraphics(Handle);
}

// PageUnit is updated only on success, so it always matches the unit DrawImageRect passes as the
// source unit.
TGpStatus TqdGDIPlusGraphics::SetPageUnit(TGpUnit Unit) {
  const TGpStatus s = SetStatus(GpSetPageUnit(Handle, Unit));
  if (s == TGpStatus::Ok) PageUnit = Unit;
  return s;
}

TGpStatus TqdGDIPlusGraphics::SetInterpolationMode(TGpInterpolationMode Mode) {
  return SetStatus(GpSetInterpolationMode(Handle, Mode));
}

TGpStatus TqdGDIPlusGraphics::SetPixelOffsetMode(TGpPixelOffsetMode Mode) {
  return SetStatus(GpSetPixelOffsetMode(Handle, Mode));
}

TGpStatus TqdGDIPlusGraphics::SetSmoothingMode(TGpSmoothingMode Mode) {
  return SetStatus(GpSetSmoothingMode(Handle, Mode));
}

// Both modes are always attempted. The first failure is returned; Ok comes back only if both
// succeed. Example: if the offset mode fails and the interpolation mode succeeds, the offset
// mode's status is returned.
TGpStatus TqdGDIPlusGraphics::SetPixelExact() {
  const TGpStatus s = SetPixelOffsetMode(TGpPixelOffsetMode::Half);
  const TGpStatus t = SetInterpolationMode(TGpInterpolationMode::NearestNeighbor);
  return s != TGpStatus::Ok ? s : t;
}

TGpStatus TqdGDIPlusGraphics::SetTransform(const TqdGDIPlusMatrix& Matrix) {
  return SetStatus(GpSetWorldTransform(Handle, Matrix.Native()));
}

// Writes into Matrix's existing handle, so Matrix must already hold a created matrix.
TGpStatus TqdGDIPlusGraphics::GetTransform(TqdGDIPlusMatrix& Matrix) {
  return SetStatus(GpGetWorldTransform(Handle, Matrix.Native()));
}

TGpStatus TqdGDIPlusGraphics::ResetTransform() { return SetStatus(GpResetWorldTransform(Handle)); }

TGpStatus TqdGDIPlusGraphics::MultiplyTransform(const TqdGDIPlusMatrix& Matrix, TGpMatrixOrder Order) {
  return SetStatus(GpMultiplyWorldTransform(Handle, Matrix.Native(), Order));
}

TGpStatus TqdGDIPlusGraphics::TranslateTransform(float DX, float DY, TGpMatrixOrder Order) {
  return SetStatus(GpTranslateWorldTransform(Handle, DX, DY, Order));
}

TGpStatus TqdGDIPlusGraphics::RotateTransform(float Angle, TGpMatrixOrder Order) {
  return SetStatus(GpRotateWorldTransform(Handle, Angle, Order));
}

TGpStatus TqdGDIPlusGraphics::ScaleTransform(float SX, float SY, TGpMatrixOrder Order) {
  return SetStatus(GpScaleWorldTransform(Handle, SX, SY, Order));
}

TGpStatus TqdGDIPlusGraphics::SetClip(const TGpRectF& Rect) {
  return SetStatus(GpSetClipRect(Handle, Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphics::SetClip(const TqdGDIPlusGraphicsPath& Path) {
  return SetStatus(GpSetClipPath(Handle, Path.Native()));
}

TGpStatus TqdGDIPlusGraphics::ResetClip() { return SetStatus(GpResetClip(Handle)); }
TGpStatus TqdGDIPlusGraphics::Clear(TGPColor Color) { return SetStatus(GpGraphicsClear(Handle, Color)); }

// Integer coordinates are converted to float, so this and the TPoint overload end in the same
// native call as the float form.
TGpStatus TqdGDIPlusGraphics::DrawLine(const TqdGDIPlusPen& Pen, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  return SetStatus(GpDrawLine(Handle, Pen.Native(), float(X1), float(Y1), float(X2), float(Y2)));
}

TGpStatus TqdGDIPlusGraphics::DrawLine(const TqdGDIPlusPen& Pen, TPoint P1, TPoint P2) {
  return DrawLine(Pen, P1.X, P1.Y, P2.X, P2.Y);
}

TGpStatus TqdGDIPlusGraphics::DrawLine(const TqdGDIPlusPen& Pen, TGpPointF P1, TGpPointF P2) {
  return SetStatus(GpDrawLine(Handle, Pen.Native(), P1.X, P1.Y, P2.X, P2.Y));
}

TGpStatus TqdGDIPlusGraphics::DrawLines(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpDrawLines(Handle, Pen.Native(), Points, Count));
}

TGpStatus TqdGDIPlusGraphics::DrawPolygon(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpDrawPolygon(Handle, Pen.Native(), Points, Count));
}

TGpStatus TqdGDIPlusGraphics::DrawRectangle(const TqdGDIPlusPen& Pen, const TGpRectF& Rect) {
  return SetStatus(GpDrawRectangle(Handle, Pen.Native(), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphics::DrawEllipse(const TqdGDIPlusPen& Pen, const TGpRectF& Rect) {
  return SetStatus(GpDrawEllipse(Handle, Pen.Native(), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphics::DrawArc(const TqdGDIPlusPen& Pen, const TGpRectF& Rect, float StartAngle,
                                      float SweepAngle) {
  return SetStatus(GpDrawArc(Handle, Pen.Native(), Rect.X, Rect.Y, Rect.Width, Rect.Height, StartAngle, SweepAngle));
}

TGpStatus TqdGDIPlusGraphics::DrawBeziers(const TqdGDIPlusPen& Pen, const TGpPointF* Points, int32_t Count) {
  return SetStatus(GpDrawBeziers(Handle, Pen.Native(), Points, Count));
}

TGpStatus TqdGDIPlusGraphics::DrawPath(const TqdGDIPlusPen& Pen, const TqdGDIPlusGraphicsPath& Path) {
  return SetStatus(GpDrawPath(Handle, Pen.Native(), Path.Native()));
}

// Converts the integer rectangle to floats; the TGpRect overload passes through here.
TGpStatus TqdGDIPlusGraphics::FillRectangle(const TqdGDIPlusBrush& Brush, int32_t X, int32_t Y, int32_t Width,
                                            int32_t Height) {
  return SetStatus(GpFillRectangle(Handle, Brush.Native(), float(X), float(Y), float(Width), float(Height)));
}

TGpStatus TqdGDIPlusGraphics::FillRectangle(const TqdGDIPlusBrush& Brush, const TGpRect& Rect) {
  return FillRectangle(Brush, Rect.X, Rect.Y, Rect.Width, Rect.Height);
}

TGpStatus TqdGDIPlusGraphics::FillRectangle(const TqdGDIPlusBrush& Brush, const TGpRectF& Rect) {
  return SetStatus(GpFillRectangle(Handle, Brush.Native(), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphics::FillPolygon(const TqdGDIPlusBrush& Brush, const TGpPointF* Points, int32_t Count,
                                          TGpFillMode Mode) {
  return SetStatus(GpFillPolygon(Handle, Brush.Native(), Points, Count, Mode));
}

TGpStatus TqdGDIPlusGraphics::FillEllipse(const TqdGDIPlusBrush& Brush, const TGpRectF& Rect) {
  return SetStatus(GpFillEllipse(Handle, Brush.Native(), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

TGpStatus TqdGDIPlusGraphics::FillPath(const TqdGDIPlusBrush& Brush, const TqdGDIPlusGraphicsPath& Path) {
  return SetStatus(GpFillPath(Handle, Brush.Native(), Path.Native()));
}

namespace {
// Accepts exactly 3 or 4 points and a non-null array. Out must have room for 4. For any other
// count, or a null array, it returns false and writes nothing.
bool ToFloatPoints(const TPoint* Points, int32_t Count, TGpPointF* Out) {
  if (!Points || (Count != 3 && Count != 4)) return false;
  for (int32_t i = 0; i < Count; ++i) Out[i] = PointToPointF(Points[i]);
  return true;
}
}  // namespace

// The points are checked and converted here, then checked again by the float overload before the
// native call.
TGpStatus TqdGDIPlusGraphics::DrawImage(const TqdGDIPlusImage* Image, const TPoint* Points, int32_t Count) {
  TGpPointF p[4];
  if (!ToFloatPoints(Points, Count, p)) return SetStatus(TGpStatus::InvalidParameter);
  return DrawImage(Image, p, Count);
}

// A null Image is not refused here; it reaches the native call as a null handle.
TGpStatus TqdGDIPlusGraphics::DrawImage(const TqdGDIPlusImage* Image, const TGpPointF* Points, int32_t Count) {
  if (!Points || (Count != 3 && Count != 4)) return SetStatus(TGpStatus::InvalidParameter);
  return SetStatus(GpDrawImagePoints(Handle, Image ? Image->Native() : nullptr, Points, Count));
}

TGpStatus TqdGDIPlusGraphics::DrawImage(const TqdGDIPlusImage* Image, const TGpRectF& Rect) {
  return SetStatus(GpDrawImageRect(Handle, Image ? Image->Native() : nullptr, Rect.X, Rect.Y, Rect.Width, Rect.Height));
}

// The source rectangle is converted to floats, and the call continues through the float overload.
TGpStatus TqdGDIPlusGraphics::DrawImageRect(const TqdGDIPlusImage* Image, const TPoint* Points, int32_t Count,
                                            int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                                            const TqdGDIPlusImageAttributes* Attributes) {
  TGpPointF p[4];
  if (!ToFloatPoints(Points, Count, p)) return SetStatus(TGpStatus::InvalidParameter);
  return DrawImageRect(Image, p, Count, float(SrcX), float(SrcY), float(SrcWidth), float(SrcHeight), Attributes);
}

// The source rectangle is read in the current PageUnit. Attributes is optional and, when null, is
// passed on as a null handle.
TGpStatus TqdGDIPlusGraphics::DrawImageRect(const TqdGDIPlusImage* Image, const TGpPointF* Points, int32_t Count,
                                            float SrcX, float SrcY, float SrcWidth, float SrcHeight,
                                            const TqdGDIPlusImageAttributes* Attributes) {
  if (!Points || (Count != 3 && Count != 4)) return SetStatus(TGpStatus::InvalidParameter);
  return SetStatus(GpDrawImagePointsRect(Handle, Image ? Image->Native() : nullptr, Points, Count, SrcX, SrcY,
                                         SrcWidth, SrcHeight, PageUnit, Attributes ? Attributes->Native() : nullptr));
}

}  // namespace qd
