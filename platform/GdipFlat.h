#pragma once
// A small anti-aliased vector-graphics layer with the object model and the
// status codes of the GDI+ flat interface, drawn by Cairo onto our surfaces.
//
// Objects are opaque handles made and freed by the functions below; every
// function returns a TGpStatus and never raises (a failed allocation gives
// OutOfMemory, a null handle or an argument out of range InvalidParameter).
//
// Geometry: coordinates are floats.  Matrices are 2 x 3 with row vectors:
// (x, y) becomes (x M11 + y M21 + DX, x M12 + y M22 + DY).  "Prepend" order
// applies the new matrix before the existing one, "append" after it.
// Angles are in degrees, clockwise on the screen (Y grows downwards).
//
// Graphics draw on a device context (through its surface; in the context's
// logical coordinates, inside its clip region at the time of each call) or
// on a bitmap image.  A context without a surface (a metafile recorder) gets
// each drawing as one premultiplied alpha blit of the pixels it covers.
// The coordinate chain is world transform, then page unit (pixels by
// default), then the pixel offset: with the default offset mode integer
// coordinates are pixel centres, with the "half" mode they are pixel
// corners.  Graphics start in the AntiAlias smoothing mode; the modes None,
// HighSpeed and Default draw aliased (a pixel is covered when its centre
// is).  A context without a surface takes at most 2^24 pixels per drawing
// (OutOfMemory beyond), bounded by its clip.
//
// Colours are ARGB: alpha in the top byte, then red, green and blue, not
// premultiplied.

#include <cstdint>

#include "platform/Types.h"

namespace qd {

class TDeviceContext;
class TDib;
class TMetafile;
class TStream;
class TSurface;

// Status codes (values as the flat interface defines them).
enum class TGpStatus : uint8_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20
};

using TGpARGB = uint32_t;

struct TGpPointF {
  float X = 0.0f;
  float Y = 0.0f;
};
struct TGpRectF {
  float X = 0.0f;
  float Y = 0.0f;
  float Width = 0.0f;
  float Height = 0.0f;
};
// An integer rectangle: origin and size.
struct TGpRect {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TGpRect&, const TGpRect&) = default;
};

enum class TGpFillMode : int32_t { Alternate = 0, Winding = 1 };
enum class TGpMatrixOrder : int32_t { Prepend = 0, Append = 1 };
enum class TGpUnit : int32_t { World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6 };
enum class TGpWrapMode : int32_t { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };
enum class TGpLinearGradientMode : int32_t { Horizontal = 0, Vertical = 1, ForwardDiagonal = 2, BackwardDiagonal = 3 };
enum class TGpDashStyle : int32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };
enum class TGpLineJoin : int32_t { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };
enum class TGpLineCap : int32_t { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
enum class TGpSmoothingMode : int32_t {
  Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, AntiAlias = 4, AntiAlias8x4 = 5, AntiAlias8x8 = 6
};
enum class TGpInterpolationMode : int32_t {
  Default = 0, LowQuality = 1, HighQuality = 2, Bilinear = 3, Bicubic = 4, NearestNeighbor = 5,
  HighQualityBilinear = 6, HighQualityBicubic = 7
};
enum class TGpPixelOffsetMode : int32_t { Default = 0, HighSpeed = 1, HighQuality = 2, None = 3, Half = 4 };
enum class TGpColorAdjustType : int32_t { Default = 0, Bitmap = 1, Brush = 2, Pen = 3, Text = 4 };
enum class TGpImageType : int32_t { Unknown = 0, Bitmap = 1, Metafile = 2 };
enum class TGpBrushType : int32_t { SolidColor = 0, HatchFill = 1, TextureFill = 2, PathGradient = 3, LinearGradient = 4 };
// Hatch styles drawn here: the six line patterns and the twelve percentage
// dithers (an ordered 8 x 8 dither).  Other styles give NotImplemented.
enum class TGpHatchStyle : int32_t {
  Horizontal = 0, Vertical = 1, ForwardDiagonal = 2, BackwardDiagonal = 3, Cross = 4, DiagonalCross = 5,
  Percent05 = 6, Percent10 = 7, Percent20 = 8, Percent25 = 9, Percent30 = 10, Percent40 = 11, Percent50 = 12,
  Percent60 = 13, Percent70 = 14, Percent75 = 15, Percent80 = 16, Percent90 = 17
};

// Point types of path data: a figure starts with a Start point, continues
// with Line points or Bezier triples; CloseFlag on a figure's last point
// closes it.
inline constexpr uint8_t GpPathPointStart = 0;
inline constexpr uint8_t GpPathPointLine = 1;
inline constexpr uint8_t GpPathPointBezier = 3;
inline constexpr uint8_t GpPathPointTypeMask = 0x07;
inline constexpr uint8_t GpPathPointCloseFlag = 0x80;

struct TGpMatrix;
struct TGpPath;
struct TGpBrush;
struct TGpPen;
struct TGpImage;
struct TGpImageAttributes;
struct TGpGraphics;

// ---- Start-up.  The layer needs no start-up; the pair keeps a count so
// that callers can pair them.  The token is never 0.
TGpStatus GpStartup(uint64_t* Token) noexcept;
void GpShutdown(uint64_t Token) noexcept;
// The number of start-ups not yet shut down.
int32_t GpStartupCount() noexcept;

// ---- Matrices.
TGpStatus GpCreateMatrix(TGpMatrix** Matrix) noexcept;
TGpStatus GpCreateMatrixFromElements(float M11, float M12, float M21, float M22, float DX, float DY,
                                     TGpMatrix** Matrix) noexcept;
TGpStatus GpCloneMatrix(const TGpMatrix* Matrix, TGpMatrix** Clone) noexcept;
TGpStatus GpDeleteMatrix(TGpMatrix* Matrix) noexcept;
TGpStatus GpSetMatrixElements(TGpMatrix* Matrix, float M11, float M12, float M21, float M22, float DX,
                              float DY) noexcept;
// Elements in the order M11, M12, M21, M22, DX, DY.
TGpStatus GpGetMatrixElements(const TGpMatrix* Matrix, float* Elements) noexcept;
TGpStatus GpMultiplyMatrix(TGpMatrix* Matrix, const TGpMatrix* Other, TGpMatrixOrder Order) noexcept;
TGpStatus GpTranslateMatrix(TGpMatrix* Matrix, float DX, float DY, TGpMatrixOrder Order) noexcept;
TGpStatus GpScaleMatrix(TGpMatrix* Matrix, float SX, float SY, TGpMatrixOrder Order) noexcept;
TGpStatus GpRotateMatrix(TGpMatrix* Matrix, float Angle, TGpMatrixOrder Order) noexcept;
TGpStatus GpShearMatrix(TGpMatrix* Matrix, float ShearX, float ShearY, TGpMatrixOrder Order) noexcept;
// InvalidParameter (matrix unchanged) for a singular matrix.
TGpStatus GpInvertMatrix(TGpMatrix* Matrix) noexcept;
TGpStatus GpTransformMatrixPoints(const TGpMatrix* Matrix, TGpPointF* Points, int32_t Count) noexcept;
// As GpTransformMatrixPoints without the translation.
TGpStatus GpTransformMatrixVectors(const TGpMatrix* Matrix, TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpIsMatrixIdentity(const TGpMatrix* Matrix, bool* Result) noexcept;
TGpStatus GpIsMatrixInvertible(const TGpMatrix* Matrix, bool* Result) noexcept;

// ---- Paths.  Lines, Beziers and polylines continue the open figure;
// rectangles, ellipses and polygons are closed figures of their own; arcs
// continue the open figure with a line to their start.
TGpStatus GpCreatePath(TGpFillMode Mode, TGpPath** Path) noexcept;
TGpStatus GpClonePath(const TGpPath* Path, TGpPath** Clone) noexcept;
TGpStatus GpDeletePath(TGpPath* Path) noexcept;
TGpStatus GpResetPath(TGpPath* Path) noexcept;
TGpStatus GpSetPathFillMode(TGpPath* Path, TGpFillMode Mode) noexcept;
TGpStatus GpGetPathFillMode(const TGpPath* Path, TGpFillMode* Mode) noexcept;
TGpStatus GpStartPathFigure(TGpPath* Path) noexcept;
TGpStatus GpClosePathFigure(TGpPath* Path) noexcept;
TGpStatus GpAddPathLine(TGpPath* Path, float X1, float Y1, float X2, float Y2) noexcept;
TGpStatus GpAddPathLines(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept;
// One cubic Bezier (4 points) or a chain of them (3n + 1 points).
TGpStatus GpAddPathBeziers(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept;
// The part of the ellipse in the box from StartAngle over SweepAngle
// (degrees; angles are directions from the centre).
TGpStatus GpAddPathArc(TGpPath* Path, float X, float Y, float Width, float Height, float StartAngle,
                       float SweepAngle) noexcept;
// Four Beziers (13 points) starting at the right-most point, clockwise.
TGpStatus GpAddPathEllipse(TGpPath* Path, float X, float Y, float Width, float Height) noexcept;
TGpStatus GpAddPathRectangle(TGpPath* Path, float X, float Y, float Width, float Height) noexcept;
TGpStatus GpAddPathPolygon(TGpPath* Path, const TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpGetPathPointCount(const TGpPath* Path, int32_t* Count) noexcept;
// Copies Count points / types (Count must be the path's point count).
TGpStatus GpGetPathPoints(const TGpPath* Path, TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpGetPathTypes(const TGpPath* Path, uint8_t* Types, int32_t Count) noexcept;
// The bounding box of the points (control points included).
TGpStatus GpGetPathBounds(const TGpPath* Path, TGpRectF* Bounds) noexcept;
TGpStatus GpTransformPath(TGpPath* Path, const TGpMatrix* Matrix) noexcept;

// ---- Brushes.
TGpStatus GpCloneBrush(const TGpBrush* Brush, TGpBrush** Clone) noexcept;
TGpStatus GpDeleteBrush(TGpBrush* Brush) noexcept;
TGpStatus GpGetBrushType(const TGpBrush* Brush, TGpBrushType* Type) noexcept;
TGpStatus GpCreateSolidBrush(TGpARGB Color, TGpBrush** Brush) noexcept;
TGpStatus GpGetSolidBrushColor(const TGpBrush* Brush, TGpARGB* Color) noexcept;
TGpStatus GpSetSolidBrushColor(TGpBrush* Brush, TGpARGB Color) noexcept;
// Hatches are 8 x 8 device-pixel tiles aligned to the target's pixel grid.
TGpStatus GpCreateHatchBrush(TGpHatchStyle Style, TGpARGB ForeColor, TGpARGB BackColor, TGpBrush** Brush) noexcept;
// Linear gradients: Color1 on the start line, Color2 on the end line,
// repeated or mirrored beyond them by the wrap mode.
TGpStatus GpCreateLinearBrush(TGpPointF Point1, TGpPointF Point2, TGpARGB Color1, TGpARGB Color2,
                              TGpWrapMode Wrap, TGpBrush** Brush) noexcept;
// Over a rectangle: horizontal (left to right), vertical (top to bottom),
// forward diagonal (top-left to bottom-right corner), backward diagonal
// (top-right to bottom-left); the diagonal lines of equal colour run
// parallel to the other diagonal.  An empty rectangle is InvalidParameter.
TGpStatus GpCreateLinearBrushFromRect(const TGpRectF& Rect, TGpARGB Color1, TGpARGB Color2,
                                      TGpLinearGradientMode Mode, TGpWrapMode Wrap, TGpBrush** Brush) noexcept;
// At an angle (degrees, clockwise from the X axis), from the corner that
// comes first along the direction to the one that comes last.  Scalable:
// the angle is taken in the unit square that the rectangle stretches.
TGpStatus GpCreateLinearBrushFromRectWithAngle(const TGpRectF& Rect, TGpARGB Color1, TGpARGB Color2, float Angle,
                                               bool IsAngleScalable, TGpWrapMode Wrap, TGpBrush** Brush) noexcept;
// Factors (0: Color1, 1: Color2) at positions from 0 to 1 along the
// gradient; Count >= 1 (a single factor colours the whole gradient).
TGpStatus GpSetLinearBrushBlend(TGpBrush* Brush, const float* Factors, const float* Positions,
                                int32_t Count) noexcept;
// Colours at positions: Count >= 2, the first position 0, the last 1,
// positions not decreasing.
TGpStatus GpSetLinearBrushPresetBlend(TGpBrush* Brush, const TGpARGB* Colors, const float* Positions,
                                      int32_t Count) noexcept;
TGpStatus GpMultiplyLinearBrushTransform(TGpBrush* Brush, const TGpMatrix* Matrix, TGpMatrixOrder Order) noexcept;
TGpStatus GpSetLinearBrushWrapMode(TGpBrush* Brush, TGpWrapMode Wrap) noexcept;
// Path gradients: the centre colour at the centre point (by default the
// centroid of the path's area), the surround colours on the boundary (one
// per path point; the last one repeats for the remaining points), nothing
// outside the boundary.  Defaults: centre opaque white, surround opaque
// white.
TGpStatus GpCreatePathGradientFromPath(const TGpPath* Path, TGpBrush** Brush) noexcept;
TGpStatus GpSetPathGradientCenterColor(TGpBrush* Brush, TGpARGB Color) noexcept;
TGpStatus GpGetPathGradientCenterColor(const TGpBrush* Brush, TGpARGB* Color) noexcept;
TGpStatus GpGetPathGradientPointCount(const TGpBrush* Brush, int32_t* Count) noexcept;
// Count in: colours given (1 .. point count); out: colours used.
TGpStatus GpSetPathGradientSurroundColors(TGpBrush* Brush, const TGpARGB* Colors, int32_t* Count) noexcept;
TGpStatus GpSetPathGradientCenterPoint(TGpBrush* Brush, TGpPointF Point) noexcept;
TGpStatus GpGetPathGradientCenterPoint(const TGpBrush* Brush, TGpPointF* Point) noexcept;
// Position 0 is the boundary, 1 the centre; rules as the linear brush's.
TGpStatus GpSetPathGradientBlend(TGpBrush* Brush, const float* Factors, const float* Positions,
                                 int32_t Count) noexcept;
TGpStatus GpSetPathGradientPresetBlend(TGpBrush* Brush, const TGpARGB* Colors, const float* Positions,
                                       int32_t Count) noexcept;

// ---- Pens.  Width in world units (Unit World) or device pixels (Pixel);
// a width below one device pixel draws one pixel wide.  Dashes are in
// multiples of the width; dashed lines have flat dash ends.  Cairo knows
// one cap per stroke: equal start and end caps are drawn as set, unequal
// ones flat; triangle caps are drawn round.
TGpStatus GpCreatePen(TGpARGB Color, float Width, TGpUnit Unit, TGpPen** Pen) noexcept;
TGpStatus GpCreatePenFromBrush(const TGpBrush* Brush, float Width, TGpUnit Unit, TGpPen** Pen) noexcept;
TGpStatus GpClonePen(const TGpPen* Pen, TGpPen** Clone) noexcept;
TGpStatus GpDeletePen(TGpPen* Pen) noexcept;
TGpStatus GpSetPenWidth(TGpPen* Pen, float Width) noexcept;
TGpStatus GpGetPenWidth(const TGpPen* Pen, float* Width) noexcept;
TGpStatus GpSetPenColor(TGpPen* Pen, TGpARGB Color) noexcept;
TGpStatus GpSetPenBrush(TGpPen* Pen, const TGpBrush* Brush) noexcept;
TGpStatus GpSetPenDashStyle(TGpPen* Pen, TGpDashStyle Style) noexcept;
TGpStatus GpGetPenDashStyle(const TGpPen* Pen, TGpDashStyle* Style) noexcept;
// A custom pattern of positive lengths (style becomes Custom).
TGpStatus GpSetPenDashArray(TGpPen* Pen, const float* Dashes, int32_t Count) noexcept;
TGpStatus GpSetPenDashOffset(TGpPen* Pen, float Offset) noexcept;
TGpStatus GpSetPenLineJoin(TGpPen* Pen, TGpLineJoin Join) noexcept;
TGpStatus GpSetPenLineCap(TGpPen* Pen, TGpLineCap StartCap, TGpLineCap EndCap) noexcept;
TGpStatus GpSetPenMiterLimit(TGpPen* Pen, float Limit) noexcept;

// ---- Images.  Bitmaps hold 32-bit premultiplied pixels; metafile images
// hold a copy of an enhanced metafile and play it onto a bitmap at the
// destination's size when drawn.
TGpStatus GpCreateBitmap(int32_t Width, int32_t Height, TGpImage** Image) noexcept;
TGpStatus GpCreateBitmapFromSurface(const TSurface& Surface, TGpImage** Image) noexcept;
TGpStatus GpCreateBitmapFromDib(const TDib& Dib, TGpImage** Image) noexcept;
// A PNG, JPEG or BMP file from the stream's position: UnknownImageFormat
// for other bytes, InvalidParameter for a malformed file.
TGpStatus GpCreateBitmapFromStream(TStream& Stream, TGpImage** Image) noexcept;
// An empty metafile is InvalidParameter.
TGpStatus GpCreateMetafileImage(const TMetafile& Metafile, TGpImage** Image) noexcept;
TGpStatus GpCloneImage(const TGpImage* Image, TGpImage** Clone) noexcept;
TGpStatus GpDisposeImage(TGpImage* Image) noexcept;
TGpStatus GpGetImageType(const TGpImage* Image, TGpImageType* Type) noexcept;
TGpStatus GpGetImageWidth(const TGpImage* Image, int32_t* Width) noexcept;
TGpStatus GpGetImageHeight(const TGpImage* Image, int32_t* Height) noexcept;
// Bitmaps only; colours not premultiplied.
TGpStatus GpGetBitmapPixel(const TGpImage* Image, int32_t X, int32_t Y, TGpARGB* Color) noexcept;
TGpStatus GpSetBitmapPixel(TGpImage* Image, int32_t X, int32_t Y, TGpARGB Color) noexcept;
// The pixels as a 32-bit bitmap with alpha (a metafile image is played at
// its own size).
TGpStatus GpImageToDib(const TGpImage* Image, TDib* Dib) noexcept;

// ---- Image attributes: colour keys by adjustment type; a drawn bitmap
// uses the Bitmap type's key, else the Default type's.  Pixels whose red,
// green and blue lie within the key's range become transparent.
TGpStatus GpCreateImageAttributes(TGpImageAttributes** Attributes) noexcept;
TGpStatus GpCloneImageAttributes(const TGpImageAttributes* Attributes, TGpImageAttributes** Clone) noexcept;
TGpStatus GpDisposeImageAttributes(TGpImageAttributes* Attributes) noexcept;
TGpStatus GpSetImageAttributesColorKeys(TGpImageAttributes* Attributes, TGpColorAdjustType Type, bool Enable,
                                        TGpARGB ColorLow, TGpARGB ColorHigh) noexcept;

// ---- Graphics.
// DC (borrowed) must outlive the graphics.  Page unit Pixel.
TGpStatus GpCreateGraphicsFromDC(TDeviceContext* DC, TGpGraphics** Graphics) noexcept;
// Bitmap images only (InvalidParameter for a metafile image); the image
// must outlive the graphics.
TGpStatus GpCreateGraphicsFromImage(TGpImage* Image, TGpGraphics** Graphics) noexcept;
TGpStatus GpDeleteGraphics(TGpGraphics* Graphics) noexcept;
// World is refused (InvalidParameter).
TGpStatus GpSetPageUnit(TGpGraphics* Graphics, TGpUnit Unit) noexcept;
TGpStatus GpGetPageUnit(const TGpGraphics* Graphics, TGpUnit* Unit) noexcept;
TGpStatus GpSetSmoothingMode(TGpGraphics* Graphics, TGpSmoothingMode Mode) noexcept;
TGpStatus GpGetSmoothingMode(const TGpGraphics* Graphics, TGpSmoothingMode* Mode) noexcept;
TGpStatus GpSetInterpolationMode(TGpGraphics* Graphics, TGpInterpolationMode Mode) noexcept;
TGpStatus GpGetInterpolationMode(const TGpGraphics* Graphics, TGpInterpolationMode* Mode) noexcept;
TGpStatus GpSetPixelOffsetMode(TGpGraphics* Graphics, TGpPixelOffsetMode Mode) noexcept;
TGpStatus GpGetPixelOffsetMode(const TGpGraphics* Graphics, TGpPixelOffsetMode* Mode) noexcept;
TGpStatus GpSetWorldTransform(TGpGraphics* Graphics, const TGpMatrix* Matrix) noexcept;
TGpStatus GpGetWorldTransform(const TGpGraphics* Graphics, TGpMatrix* Matrix) noexcept;
TGpStatus GpResetWorldTransform(TGpGraphics* Graphics) noexcept;
TGpStatus GpMultiplyWorldTransform(TGpGraphics* Graphics, const TGpMatrix* Matrix, TGpMatrixOrder Order) noexcept;
TGpStatus GpTranslateWorldTransform(TGpGraphics* Graphics, float DX, float DY, TGpMatrixOrder Order) noexcept;
TGpStatus GpRotateWorldTransform(TGpGraphics* Graphics, float Angle, TGpMatrixOrder Order) noexcept;
TGpStatus GpScaleWorldTransform(TGpGraphics* Graphics, float SX, float SY, TGpMatrixOrder Order) noexcept;
// A clip of the graphics' own (world coordinates, taken through the
// transforms in force when set), on top of the context's clip.
TGpStatus GpSetClipRect(TGpGraphics* Graphics, float X, float Y, float Width, float Height) noexcept;
TGpStatus GpSetClipPath(TGpGraphics* Graphics, const TGpPath* Path) noexcept;
TGpStatus GpResetClip(TGpGraphics* Graphics) noexcept;
// Replaces every pixel inside the clips by Color.
TGpStatus GpGraphicsClear(TGpGraphics* Graphics, TGpARGB Color) noexcept;

TGpStatus GpDrawLine(TGpGraphics* Graphics, const TGpPen* Pen, float X1, float Y1, float X2, float Y2) noexcept;
TGpStatus GpDrawLines(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpDrawPolygon(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpDrawRectangle(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width,
                          float Height) noexcept;
TGpStatus GpDrawEllipse(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width,
                        float Height) noexcept;
TGpStatus GpDrawArc(TGpGraphics* Graphics, const TGpPen* Pen, float X, float Y, float Width, float Height,
                    float StartAngle, float SweepAngle) noexcept;
TGpStatus GpDrawBeziers(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPointF* Points, int32_t Count) noexcept;
TGpStatus GpDrawPath(TGpGraphics* Graphics, const TGpPen* Pen, const TGpPath* Path) noexcept;
TGpStatus GpFillRectangle(TGpGraphics* Graphics, const TGpBrush* Brush, float X, float Y, float Width,
                          float Height) noexcept;
TGpStatus GpFillPolygon(TGpGraphics* Graphics, const TGpBrush* Brush, const TGpPointF* Points, int32_t Count,
                        TGpFillMode Mode) noexcept;
TGpStatus GpFillEllipse(TGpGraphics* Graphics, const TGpBrush* Brush, float X, float Y, float Width,
                        float Height) noexcept;
TGpStatus GpFillPath(TGpGraphics* Graphics, const TGpBrush* Brush, const TGpPath* Path) noexcept;
// The whole image into the rectangle.
TGpStatus GpDrawImageRect(TGpGraphics* Graphics, const TGpImage* Image, float X, float Y, float Width,
                          float Height) noexcept;
// The whole image onto the parallelogram of three points: its top-left,
// top-right and bottom-left corners.  Four points (a perspective) are
// NotImplemented; other counts InvalidParameter.
TGpStatus GpDrawImagePoints(TGpGraphics* Graphics, const TGpImage* Image, const TGpPointF* Points,
                            int32_t Count) noexcept;
// The source rectangle (in SrcUnit, at 96 pixels per inch for units other
// than pixels) onto the parallelogram; Attributes may be nullptr.
TGpStatus GpDrawImagePointsRect(TGpGraphics* Graphics, const TGpImage* Image, const TGpPointF* Points,
                                int32_t Count, float SrcX, float SrcY, float SrcWidth, float SrcHeight,
                                TGpUnit SrcUnit, const TGpImageAttributes* Attributes) noexcept;

}  // namespace qd
