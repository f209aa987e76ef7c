#pragma once
// The drawing image: the graphic through which a drawing is seen.
//
// A TqdCADImage owns one drawing document (shared with its copies through
// the document's usage counter), keeps a current layout of it, computes the
// extents and the picture size, and draws the current layout on any device
// context (Draw) or, in export mode, turns every drawing primitive into one
// of its drawing events (DrawForExport) for the page writers.
//
// The implementation is split by topic:
//   CADImage.cpp          the image itself: construction, copies, loading
//                         and saving, extents, layouts, options, progress
//   CADImage_walk.cpp     the draws, the fit into the target rectangle and
//                         the per-entity callback of the layout walk
//   CADImage_output.cpp   the output primitives, the canvas state caches and
//                         the clip stack of export mode
//   CADImage_curves.cpp   the drawing of points, lines, solids, faces,
//                         circles, arcs, polylines, meshes and splines
//   CADImage_fills.cpp    the drawing of fills, gradients, hatches, pattern
//                         fills, wipeouts, raster images and OLE frames
//   CADImage_texts.cpp    the drawing of texts, shapes and attributes (SHX
//                         polylines, glyph outlines, device text), inserts,
//                         paper-space viewports, external references and
//                         proxy graphics; the glyphs of line types with texts
//
// Coordinates: world coordinates and drawing boxes have Y upwards; the draw
// matrix maps them to device pixels, Y downwards on screen and upwards in
// export mode.  Rounding is to the nearest integer with halves to even.
//
// Every entity kind the walk reaches is drawn or has its contents walked;
// GetSkippedKindCount (kinds the image does not draw) stays 0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/CADImage_drawstate.h"
#include "document/DXFConv_types.h"
#include "fonts/RKFont.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/DeviceContext.h"
#include "platform/Font.h"
#include "platform/Graphics.h"
#include "platform/Numbers.h"
#include "platform/Region.h"
#include "platform/StringList.h"
#include "platform/Types.h"

namespace qd {

class TqdCADBasePolyline;
class TqdDXFCircle;
class TqdDXFConverter;
class TqdDXFEntity;
class TqdDXFInsert;
class TqdDXFLayer;
class TqdDXFLayout;
class TqdDXFOle2Frame;
class TqdDXFImageEnt;
class TqdCADFill;
class TqdCADGradientPolygon;
class TqdGDIPlusImageAttributes;
class TMetafile;
class TMetafileCanvas;
class TqdTextGlyph;
class TqdDXFText;
class TqdSHXFontList;
struct TqdFlatPoly;
class TqdLines;
class TMemoryStream;
struct TqdConverterParams;

// ---------------------------------------------------------------- events

// Kinds of SetColor and SetStyle.
inline constexpr uint8_t ckPen = 0;
inline constexpr uint8_t ckBrush = 1;
inline constexpr uint8_t ckFont = 2;
inline constexpr uint8_t ckBackgroundFill = 3;

using TqdPixelEvent = std::function<void(const TPoint& Point, int32_t Color)>;
using TqdPointsEvent = std::function<void(const TPoint* Points, int32_t Count)>;
using TqdPolyPointsEvent = std::function<void(const TPoint* Points, const int32_t* Counts, int32_t Count)>;
using TqdTextEvent = std::function<void(uint8_t Kind, int32_t X, int32_t Y, int32_t Options, const TRect* Rect,
                                        const char* AnsiText, const char16_t* WideText, int32_t Count,
                                        const int32_t* Dx)>;
using TqdArcEvent = std::function<void(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart,
                                       int32_t YStart, int32_t XEnd, int32_t YEnd)>;
using TqdRectsEvent = std::function<void(const TRect* Rects, int32_t Count)>;
using TqdSimpleEvent = std::function<void()>;
using TqdDrawImageEvent = std::function<void(const TRect& R, const TGraphic* Graphic)>;
using TqdDrawImageCornersEvent = std::function<void(const TPoint& Origin, const TPoint& UCorner,
                                                    const TGraphic* Graphic, const TPoint& VCorner,
                                                    const TPoint& FarCorner)>;
using TqdSetColorEvent = std::function<void(int32_t Color, uint8_t Kind)>;
using TqdSetFontEvent = std::function<void(const TFont& Font)>;
using TqdSetStyleEvent = std::function<void(int32_t Style, uint8_t Kind)>;
using TqdSetPenWidthEvent = std::function<void(double Width)>;
using TqdExtentsChangeEvent = std::function<bool(TObject* Sender, TFRect& Box)>;
using TqdLayoutChangeEvent = std::function<int32_t(TObject* Sender)>;

// The 21 drawing events in their documented order.  In export mode every
// primitive fires one of them instead of painting the canvas; most also
// take over their kind of output on screen when bound.
struct TqdDrawEvents {
  TqdPixelEvent OnPixel;
  TqdPointsEvent OnPolyline;
  TqdPointsEvent OnPolygon;
  TqdPolyPointsEvent OnPolyPolyline;
  TqdPolyPointsEvent OnPolyPolygon;
  TqdTextEvent OnText;
  TqdArcEvent OnArc;
  TqdRectsEvent OnFillRects;
  TqdRectsEvent OnClipRects;
  TqdSimpleEvent OnCloseFigure;  // never fired by the image
  TqdDrawImageEvent OnDrawImage;
  TqdDrawImageCornersEvent OnDrawImageCorners;
  TqdSimpleEvent OnSaveState;
  TqdSimpleEvent OnRestoreState;
  TqdSimpleEvent OnNextEntity;
  TqdSetColorEvent OnSetColor;
  TqdSetFontEvent OnSetFont;
  TqdSetStyleEvent OnSetStyle;
  TqdSetPenWidthEvent OnSetPenWidth;
  TqdSimpleEvent OnAuxEvent1;  // never fired by the image
  TqdSimpleEvent OnAuxEvent2;  // never fired by the image
};

// ---------------------------------------------------------------- process-wide

// The host's message pump, run by progress reports during long work so that
// a window stays responsive; empty (nothing runs) without a window.
inline std::function<void()> ProcessMessagesHook;

// The largest line weight, in millimetres, a pen is drawn with.
inline constexpr double MaxLineWeightMM = 8.875;

// V rounded to the nearest integer, halves to even, pinned to the range of
// device coordinates (NaN gives 0).
inline int32_t DeviceRound(double V) noexcept {
  const int64_t R = Round(V);
  return int32_t(std::clamp<int64_t>(R, -int64_t(MaxIntCoordinate), int64_t(MaxIntCoordinate)));
}

// The 216-colour drawing palette: entry i has red (i mod 6) * 51, green
// ((i div 6) mod 6) * 51, blue (i div 36) * 51.
const TPalette& ImagePalette();

// The continuous pattern of entities without another one.
TqdLines& ImageDefaultLines();

// ---------------------------------------------------------------- the image

class TqdCADImage : public TGraphic {
  QD_CLASS(TqdCADImage)
public:
  // A new image: a new empty document (CreateConverter), no current layout,
  // the options at their initial values; one user of the glyph cache.
  TqdCADImage();
  ~TqdCADImage() override;

  // ---- TGraphic
  // From another image: the document is shared (its usage counter grows),
  // extents, pen-width table, current layout and options are copied.  Any
  // other source goes to the base.
  void Assign(const TObject* Source) override;
  // Into a TBitmap or a TMetafile: the picture drawn into it.
  void AssignTo(TObject& Dest) const override;
  // The screen draw.  Draws change only draw-time state (the draw matrix,
  // the colour caches, the target), never the options.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override { return false; }
  // Extents times PictureScale, rounded once (halves to even); 0 gives 1.
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void SetWidth(int32_t) override {}
  void SetHeight(int32_t) override {}
  const TPalette* GetPalette() const { return &ImagePalette(); }
  // The file's folder is searched first for SHX fonts; loading runs with
  // the file's folder as the current directory, which is restored on every
  // path (see CADImage.cpp).
  void LoadFromFile(const std::string& FileName) override;
  // With KeepSourceStream: SourceCopy takes the bytes from the stream's
  // position to its end (the position is restored).  Descendants read the
  // stream after calling this.
  void LoadFromStream(TStream& Stream) override;
  // SourceCopy with KeepSourceStream, else the document's source stream,
  // else nothing: the drawing itself is written by the export writers.
  // SaveToFile is the graphic's safe save of what this writes.
  void SaveToStream(TStream& Stream) const override;
  void LoadFromClipboardFormat(uint16_t, uint64_t, uint64_t) override {}
  void SaveToClipboardFormat(uint16_t&, uint64_t&, uint64_t&) const override {}

  // ---- overridable operations
  virtual void ApplyEntityPenWidth(TqdDXFEntity* Entity);
  // A document made from GetConverterParams.
  virtual TqdDXFConverter* CreateConverter();
  virtual int32_t DrawEntity(TqdDXFEntity* Entity);
  virtual int32_t AfterEntity(TqdDXFEntity* Entity);
  // Progress(Stage, Done * 100 / Total); the DWG readers report through it.
  virtual void DoProgress(TProgressStage Stage, int32_t Done, int32_t Total);
  virtual void GetLayoutBoxInPlane(int32_t Plane, TFRect& Box);
  virtual bool IsDWGImage() const { return false; }
  virtual bool NeedsTextOutlines() const { return false; }
  virtual void GetConverterParams(TqdConverterParams& Params);
  virtual bool IsMetric();
  virtual uint8_t GetRegionFillMode() const { return 1; }  // alternate
  virtual void ScaleLineWeight(double& Width);
  virtual double GetLineWeightFactor() const { return LineWeightFactor; }
  virtual void SetExtents(const TFRect& Box, bool AddBorder);
  virtual void SetMeasurement(int32_t Value);
  // Region (logical coordinates) moved to device coordinates, intersected
  // with the canvas's clip and selected as the clip.  The previous clip is
  // returned unless ForgetPrevious (then nullptr).
  virtual std::unique_ptr<TRegion> ApplyClipRegion(TqdDXFEntity* Entity, TRegion& Region, bool ForgetPrevious);
  virtual int32_t GetEntityColor(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts);
  // 1 imperial, 2 metric, 0 unknown (MEASUREMENT 0, 1, other).
  virtual int32_t GetMeasurementUnits();
  virtual void SetPaperDefaults();
  virtual void StopLoading();
  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual void DrawMatrixChanged();

  // ---- document and layouts
  TqdDXFConverter* GetConverter() const noexcept { return Converter; }
  TqdDXFLayout* GetLayout(int32_t Index) const;
  int32_t GetLayoutCount() const;
  TqdDXFLayout* GetCurrentLayout() const noexcept { return CurrentLayout; }
  int32_t SetCurrentLayout(TqdDXFLayout* Layout);
  void GetLayoutMatrix(TFMatrix& M) const;
  // Loads the layouts, then makes the current layout (or layout 0) current
  // again: every builder calls it after adding entities.
  void RecalcExtents();
  void ResetExtents();
  void ApplyLoadedView(TqdDXFConverter* Document);
  TFPoint GetDrawingPoint(double X, double Y);
  void SetOwnsSource(bool Value);

  // ---- extents and size
  void ComputeScale();
  void GetExtentsSize(double& Width, double& Height) const;
  double GetExtentsWidth() const;
  double GetExtentsHeight() const;
  void GetDrawingBox(TFRect& Box) const;
  double GetPictureScale() const noexcept { return PictureScale; }
  const TFRect* GetClippingRect() const noexcept { return ClippingRect.get(); }
  void SetClippingRect(const TFRect* Box);
  const TFRect& GetFixedExtents() const noexcept { return FixedExtents; }
  void SetFixedExtents(const TFRect& Box);
  double GetExtentsLeft() const noexcept { return ExtentsLeft; }
  double GetExtentsRight() const noexcept { return ExtentsRight; }
  double GetExtentsTop() const noexcept { return ExtentsTop; }
  double GetExtentsBottom() const noexcept { return ExtentsBottom; }
  double GetExtentsZMin() const noexcept { return ExtentsZMin; }
  double GetExtentsZMax() const noexcept { return ExtentsZMax; }
  const TFRect& GetExtentsView() const noexcept { return ExtentsView; }
  const TFPoint& GetExtentsCentre() const noexcept { return ExtentsCentre; }
  TPoint GetVisibleAreaSize() const noexcept { return TPoint{0, 0}; }

  // ---- options
  int32_t GetBackgroundColor() const noexcept { return BackgroundColor; }
  void SetBackgroundColor(int32_t Value);
  int32_t GetContrastColor() const noexcept { return ContrastColor; }
  int32_t GetSheetColor() const noexcept { return SheetColor; }
  void SetSheetColor(int32_t Value);
  int32_t GetDefaultColor() const noexcept { return DefaultColor; }
  void SetDefaultColor(int32_t Value);
  uint8_t GetDrawMode() const noexcept { return DrawMode; }
  void SetDrawMode(uint8_t Value);
  // Curves that generate their points on first use (see
  // TqdCADBasePolyline::GetPoints) keep the points a draw generates: later
  // draws cost what they did when loading built every curve's points.
  // Runs of a few points (16 at most) are made again on each draw instead,
  // and circles, arcs and ellipses are flattened for the target and keep
  // nothing.  Switched off, each draw generates the points into one
  // reusable buffer and the loaded drawing stays as small as loading left
  // it, at the cost of flattening again on every draw.
  bool GetKeepCurvePoints() const noexcept { return KeepCurvePoints; }
  void SetKeepCurvePoints(bool Value) noexcept { KeepCurvePoints = Value; }
  bool GetShowLineWeight() const noexcept { return ShowLineWeight; }
  void SetShowLineWeight(bool Value);
  bool GetStretch() const noexcept { return Stretch; }
  void SetStretch(bool Value);
  bool GetNativeArcs() const noexcept { return NativeArcs; }
  void SetNativeArcs(bool Value);
  bool GetShowImages() const noexcept { return ShowImages; }
  void SetShowImages(bool Value);
  double GetLineWeightScale() const noexcept { return LineWeightScale; }
  void SetLineWeightScale(double Value) noexcept { LineWeightScale = Value; }
  bool GetUsePlotSettings() const noexcept { return UsePlotSettings; }
  void SetUsePlotSettings(bool Value) noexcept { UsePlotSettings = Value; }
  bool GetWithoutBorder() const noexcept { return WithoutBorder; }
  void SetWithoutBorder(bool Value);
  bool GetShowDimensions() const noexcept { return ShowDimensions; }
  void SetShowDimensions(bool Value);
  bool GetShowTexts() const noexcept { return ShowTexts; }
  void SetShowTexts(bool Value);
  bool GetShowPaperSheet() const noexcept { return ShowPaperSheet; }
  void SetShowPaperSheet(bool Value) noexcept { ShowPaperSheet = Value; }
  bool GetShowPrintableFrame() const noexcept { return ShowPrintableFrame; }
  void SetShowPrintableFrame(bool Value) noexcept { ShowPrintableFrame = Value; }
  bool GetSheetInModel() const noexcept { return SheetInModel; }
  void SetSheetInModel(bool Value) noexcept { SheetInModel = Value; }
  double GetBorderSize() const noexcept { return BorderSize; }
  void SetBorderSize(double Value) noexcept { BorderSize = Value; }
  uint8_t GetBorderKind() const noexcept { return BorderKind; }
  void SetBorderKind(uint8_t Value) noexcept { BorderKind = Value; }
  uint8_t GetRasterReduction() const noexcept { return RasterReduction; }
  void SetRasterReduction(uint8_t Value) noexcept { RasterReduction = Value; }
  bool GetFitOnDraw() const noexcept { return FitOnDraw; }
  void SetFitOnDraw(bool Value) noexcept { FitOnDraw = Value; }
  bool GetProgressEnabled() const noexcept { return ProgressEnabled; }
  void SetProgressEnabled(bool Value) noexcept { ProgressEnabled = Value; }
  bool GetFillBackground() const noexcept { return FillBackground; }
  void SetFillBackground(bool Value) noexcept { FillBackground = Value; }
  bool GetGdiPlusPresent() const noexcept { return GdiPlusPresent; }
  double GetNullWidth() const noexcept { return NullWidth; }
  void SetNullWidth(double Value) noexcept { NullWidth = Value; }
  uint8_t GetTextOutputMode() const noexcept { return TextOutputMode; }
  void SetTextOutputMode(uint8_t Value) noexcept { TextOutputMode = Value; }
  bool GetIsExporting() const noexcept { return IsExporting; }
  void SetIsExporting(bool Value) noexcept { IsExporting = Value; }
  double GetMillimetresPerPixel() const noexcept { return MillimetresPerPixel; }
  void SetMillimetresPerPixel(double Value) noexcept { MillimetresPerPixel = Value; }
  TStringList& GetPenWidthTable() noexcept { return PenWidthTable; }
  const std::string& GetComment() const noexcept { return Comment; }
  void SetComment(const std::string& Value) { Comment = Value; }
  const std::string& GetFileName() const noexcept { return FileName; }
  bool GetMetafileMode() const noexcept { return MetafileMode; }
  void SetMetafileMode(bool Value) noexcept { MetafileMode = Value; }

  // ---- drawing
  // The export draw: every primitive becomes a drawing event, in integer
  // coordinates of R (Y upwards).  Only while IsExporting.
  void DrawForExport(const TRect& R);
  void MapTargetRect(const TRect& R, const TFRect& Box, const TFRect* Clip, TRect& Target) const;
  void SetDrawRect(const TRect& R);
  void SetDrawMatrix(const TFMatrix& M);
  const TFMatrix& GetDrawMatrix() const noexcept { return DrawState.DrawMatrix; }
  TqdDrawState& GetDrawState() noexcept { return DrawState; }
  int32_t EntityProc(TqdDXFEntity* Entity);
  bool IsEntityVisible(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts, bool Nested);
  bool IsRectVisible(const TRect& R) const;
  void ApplyDrawModeColours();
  double LineWeightPixels(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts);
  void WorldToScreen(const TFPoint& P, TPoint& Pt) const noexcept;
  void WorldToScreenF(const TFPoint& P, TFPoint& Q) const noexcept;
  void PixelsToUnits(double& A, double& B, bool UseDrawMatrix, double Pixels) const noexcept;
  void ScreenRectOfBox(const TFRect& Box, TRect& R) const noexcept;
  void DrawSheet();
  // The target of the draw in progress; nullptr outside draws and for an
  // exporter's private copy.
  TDeviceContext* GetCanvas() const noexcept { return Canvas; }
  const TRect& GetClipBox() const noexcept { return ClipBox; }
  const TRect& GetScreenBox() const noexcept { return ScreenBox; }
  // Entities of kinds whose drawing is not built yet that a draw reached.
  int64_t GetSkippedKindCount() const noexcept { return SkippedKindCount; }

  // ---- output primitives (CADImage_output.cpp)
  void OutPixel(TqdDXFEntity* Entity, const TPoint& P, int32_t Color);
  void OutPolyline(TqdDXFEntity* Entity, const TPoint* Points, int32_t Count);
  void OutPolyPolyline(TqdDXFEntity* Entity, const std::vector<TPoint>& Points, int32_t Count, const int32_t* Counts);
  void OutPolygon(TqdDXFEntity* Entity, const TPoint* Points, int32_t Count);
  void OutPolyPolygon(TqdDXFEntity* Entity, const TPoint* Points, const int32_t* Counts, int32_t Count);
  // Bottom and Top are closed quadrilaterals (5 points each, the first
  // repeated).
  void OutQuad(TqdDXFEntity* Entity, const std::array<TPoint, 5>& Bottom, const std::array<TPoint, 5>& Top,
               bool Sides);
  // Quadrilaterals of 4 points each.
  void OutQuads(TqdDXFEntity* Entity, const std::vector<TPoint>& Points);
  void OutArc(TqdDXFEntity* Entity, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart,
              int32_t YStart, int32_t XEnd, int32_t YEnd);
  void OutFillRegion(TqdDXFEntity* Entity, const TRegion& Region);
  // Kind 0 and 1: a text at (X, Y); 2 and 3 with Options, Rect and the
  // per-character advances Dx.  0 and 2 take AnsiText, 1 and 3 WideText.
  void OutText(uint8_t Kind, int32_t X, int32_t Y, int32_t Options, const TRect* Rect, const char* AnsiText,
               const char16_t* WideText, int32_t Count, const int32_t* Dx);
  // Glyph outlines of a text through Matrix (glyph space to pixels).
  void OutGlyphText(TqdDXFEntity* Text, TqdTextGlyph& Glyphs, const TFMatrix& Matrix, std::u16string_view Wide,
                    std::string_view Ansi, uint8_t Style);
  void OutGraphic(const TGraphic& Graphic);
  // Corners: two opposite corners of the frame in pixels.
  void OutOleObject(TqdDXFOle2Frame* Entity, const TFPoint& Corner1, const TFPoint& Corner2);

  // ---- state operations (CADImage_output.cpp)
  void SetColor(int32_t Color, uint8_t Kind);
  void SetStyle(int32_t Style, uint8_t Kind);
  void SetPenWidth(double Width);
  void SetCanvasFont(const TFont& Font);
  int32_t SaveState(TqdDXFEntity* Entity);
  void RestoreState(TqdDXFEntity* Entity, int32_t Saved);
  // Region is handed over: the result True means the image did not keep it
  // (it is freed), False that it became the export clip region.
  bool SetClipRegion(TqdDXFEntity* Entity, std::unique_ptr<TRegion> Region);
  const TRegion* GetExportClipRegion() const noexcept { return ExportClipRegion.get(); }
  int32_t GetSavedClipRegionCount() const noexcept { return static_cast<int32_t>(SavedClipRegions.size()); }

  // ---- drawing of curves and polylines (CADImage_curves.cpp)
  void DrawPoint(TqdDXFEntity* Entity);
  void DrawLine(TqdDXFEntity* Entity);
  void DrawSolid(TqdDXFEntity* Entity);
  void Draw3dFace(TqdDXFEntity* Entity);
  void DrawCircle(TqdDXFEntity* Entity);
  void DrawArc(TqdDXFEntity* Entity);
  void DrawPolyline(TqdDXFEntity* Entity);
  void DrawSpline(TqdDXFEntity* Entity);
  void DrawLeader(TqdDXFEntity* Entity);
  bool PatternVisible(TqdDXFEntity* Entity);
  void GeneratePatternSegments(TqdDXFEntity* Entity, TqdLines* Lines, TFPointList& Result,
                               const TFMatrix& BlockTransform);
  void OutPointList(TqdDXFEntity* Entity, const TFPointList& Points, bool Closed);
  // OutPointList of Poly's own points; a curve whose box lies within the
  // thinning tolerance puts out nothing there, so its points are not made.
  // A circle, arc or ellipse without thickness is flattened for its size
  // on the target instead (CurveParts), into CurvePointBuffer: its own
  // points are neither used nor made.
  void OutCurve(TqdDXFEntity* Entity, const TqdCADBasePolyline* Poly, bool Closed);
  // The parts a circle, arc or ellipse needs on the target: chords that
  // leave the curve by at most ChordTolerance device units (its larger
  // radius through the draw matrix's largest axis scale), at least one
  // part a quarter turn, at most MaxCurveParts.
  int32_t CurveParts(const TqdDXFCircle& Curve) const;
  void DrawSegments(TqdDXFEntity* Entity, const TFPointList& Dashes, bool Closed);
  void RebuildWidthOutline(TqdDXFEntity* Polyline, TqdLines* Lines, const TFMatrix* Matrix);
  bool IsViewRotated() const;
  void ResetPointBuffers(bool Reserve);
  // The points of Poly to draw: its points, or, with KeepCurvePoints off or
  // a run of at most CheapCurvePoints (16) points not kept, generated into
  // CurvePointBuffer (valid until the next call).
  const TFPointList& CurvePoints(const TqdCADBasePolyline* Poly);

  // ---- drawing of fills, images and OLE frames (CADImage_fills.cpp)
  // Filled regions, gradient polygons, curve polygons, pattern fills and
  // hatches (kinds 28, 30 to 33): the boundaries become one region (a
  // boundary inside another cuts a hole) that is filled, shaded, tiled,
  // hatched or clipped to.
  void DrawPolyPolygon(TqdDXFEntity* Entity);
  // A multi-polygon: filled in its fill colour, then its boundaries
  // outlined in its own colour.
  void DrawMPolygon(TqdDXFEntity* Entity);
  // The frame filled in the background colour, outlined unless the
  // document hides wipeout frames.
  void DrawWipeout(TqdDXFEntity* Entity);
  // A raster image inside its clip boundary (none for fewer than two clip
  // points), with its frame.
  void DrawImageEnt(TqdDXFEntity* Entity);
  // The picture on the parallelogram of its corners, without clipping.
  void DrawPicture(TqdDXFImageEnt* Entity);
  // The picture stretched into ScreenBox (a metafile under a clip to it);
  // a monochrome picture on a black background is inverted.  Corners:
  // the insertion corner, the ends of the width side, the far corner, the
  // end of the height side, the insertion corner again (pixels).
  virtual void DrawImageGraphic(TqdDXFImageEnt* Entity, const TGraphic& Graphic,
                                const std::array<TPoint, 5>& Corners);
  // The embedded object in the box of its two corners.
  void DrawOle(TqdDXFEntity* Entity);
  // The current layout drawn into a new metafile of Width x Height
  // hundredths of a millimetre, each side at most what 32765 screen
  // pixels measure (the proportions kept).
  std::unique_ptr<TMetafile> DrawToMetafile(int32_t Width, int32_t Height);
  // The points of a polyline-like entity (wipeouts, image frames) as a
  // region of the canvas's logical coordinates (winding rule), made only
  // near the clip box.
  std::unique_ptr<TRegion> PolylineRegion(TqdDXFEntity* Entity);
  // The ARGB colour of GDI+ brushes for a colour value or colour code
  // (codes: the default colour), by the draw mode; opaque.
  uint32_t GdiPlusColor(int32_t Color) const;
  // True when Angle (degrees) is a whole number of quarter turns (within
  // 1e-9).
  static bool IsRightAngle(double Angle) noexcept;
  // Called once by the next DrawToMetafile with the canvas and the
  // rectangle drawn into, then cleared.
  std::function<void(TMetafileCanvas& Canvas, const TRect& R)> OnAfterMetafileDraw;

  // ---- drawing of texts, inserts, viewports and proxies (CADImage_texts.cpp)
  // Texts, attribute definitions and attributes (kinds 18 to 20): SHX
  // polylines (the document's RawDoubleByteText switch, SHX fonts), else
  // TrueType glyph outlines or device text by TextOutputMode (0: device
  // text for plain upright texts, outlines for the rest; 1: device text;
  // 2: outlines only; 3: filled outlines).  Nothing without ShowTexts.
  void DrawText(TqdDXFEntity* Entity);
  // Shapes (kind 17): their SHX polylines, when their box is good.
  void DrawShape(TqdDXFEntity* Entity);
  // Texts that device text cannot show: mirrored or upside down.
  virtual bool NeedsTextOutlines(const TqdDXFText& Text) const;
  // The insertion point's Z plus that of a set second point is not 0.
  static bool TextHasElevation(const TqdDXFText& Text);
  // 1 when the insert (kinds 13, 15, 16, 34, 41) has a block: the walk
  // draws the block's entities under the insert's drawing state; else 0.
  int32_t DrawInsert(TqdDXFEntity* Entity);
  // DrawInsert's answer, and 0 while ShowDimensions is off.
  int32_t DrawDimension(TqdDXFEntity* Entity);
  // Inserts, dimensions and multiline texts leave nothing to undo.
  void AfterInsert(TqdDXFEntity* Entity) {}
  // A shown paper-space viewport: the image state is saved, the frame
  // drawn (events: OnPolyline of its closed outline) and the clip set to
  // the viewport's rectangle, its clip polyline or its clip region's loops
  // (inner loops cut holes); the walk then shows the model through it.
  void DrawViewport(TqdDXFEntity* Entity);
  // The loops of a clip region (lines and polylines, a child of kind 0
  // ends a loop) combined into ViewportClip, each loop outlined when Frame.
  void BuildRegionClip(TqdDXFEntity* Region, bool Frame);
  // Puts back what DrawViewport changed: the state, the tool colours, pen
  // width 1.
  void AfterViewport(TqdDXFEntity* Entity);
  // External references (kind 37): texts inside take the SHX fonts of the
  // nested drawing (NestedFonts; nullptr: those of the xref's nested
  // document, else the walked document's) until AfterXref.
  void BeginXref(TqdDXFEntity* Xref, TqdSHXFontList* NestedFonts = nullptr);
  // Ends the bracket BeginXref opened for Xref (nullptr: the last one); an
  // xref whose bracket was not opened (not reported to the walk) leaves
  // the brackets further out alone.
  void AfterXref(TqdDXFEntity* Xref = nullptr);
  // The SHX fonts texts are drawn with now.
  TqdSHXFontList* GetSHXFonts() const;
  int32_t GetNestedImageCount() const noexcept { return static_cast<int32_t>(NestedImages.size()); }
  // Proxy graphics: the flat polylines (kind 35) and polygon groups (kind
  // 36) of Flat; counts that reach beyond the points are cut at the points.
  void DrawProxyPolylines(TqdDXFEntity* Entity, const TqdFlatPoly& Flat);
  void DrawProxyPolygons(TqdDXFEntity* Entity, const TqdFlatPoly& Flat);

  // ---- events
  TqdDrawEvents Events;
  TNotifyEvent OnBeginUpdate;
  TNotifyEvent OnEndUpdate;
  TqdLayoutChangeEvent OnAfterChangeLayout;
  TNotifyEvent OnBeforeChangeLayout;
  TqdExtentsChangeEvent OnExtentsChange;
  TNotifyEvent OnDrawMatrixChange;

protected:
  // GDI+ and the base graphic's progress; see CADImage.cpp.
  void Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R, const std::string& Message);
  // Replaces the new, still empty document by one of CreateConverter: C++
  // does not dispatch virtual calls from a constructor, so a class that
  // overrides CreateConverter or GetConverterParams calls this in its own.
  void RecreateConverter();
  // The screen draw behind the const Draw of the graphic interface.
  void DrawCanvas(TDeviceContext& DC, const TRect& R);
  // With UsePlotSettings, the pixel box of the current layout's plot window
  // (window plots) or paper; false without plot settings in use.
  bool PaperClipRect(TRect& Paper) const;

  // Drawing routines of CADImage_curves.cpp.
  void DrawThickSegment(TqdDXFEntity* Entity, const TFPoint& A, const TFPoint& B);
  void DrawMesh(TqdDXFEntity* Entity, int32_t M, int32_t N, const TFPointList& Points, bool LinesNotApplied);
  void DrawPolyFace(TqdDXFEntity* Entity);
  void DrawPlainPolyline(TqdDXFEntity* Entity);
  void DrawWideOutline(TqdDXFEntity* Entity);
  bool ThinPen() const noexcept { return PenWidth < 2 && !IsExporting; }
  // The pattern the entity is drawn with: the walk's CurrentLines, else the
  // entity's own pattern.
  TqdLines* EntityLines(TqdDXFEntity* Entity) const;
  // Whether a circle (Circle) or an arc or ellipse may go out as one device
  // ellipse or arc under the current view and draw matrix.
  bool NativeArcAllowed(TqdDXFEntity* Entity, bool Circle);
  // A straight piece between two pixels: one pixel when they coincide,
  // else a polyline (with the end pixel under a thin pen).
  void OutPixelPair(TqdDXFEntity* Entity, const TPoint& A, const TPoint& B);

  // Steps of the fills and pictures (CADImage_fills.cpp).
  // Region becomes the canvas's clip (with the clip there was); the result
  // is its box in logical coordinates.
  TRect ClipCanvasToRegion(TRegion& Region);
  void GdiPlusFillRegion(TRegion& Region, int32_t Color);
  void DrawGradientHatch(TqdCADGradientPolygon* Entity, const TRect& Box);
  void GdiPlusGradient(TqdCADGradientPolygon* Entity, TRect Box);
  void DrawFill(TqdCADFill* Fill);
  void DrawFillBitmap(TqdCADFill* Fill);
  void DrawPatternTiles(TqdCADFill* Fill);
  // A gradient colour with colour codes resolved: BYLAYER and BYBLOCK take
  // the entity's drawn colour, the default code the default colour.
  int32_t GradientColor(const TqdCADGradientPolygon* Entity, int32_t Index) const;
  const TGraphic* ChooseImageGraphic(TqdDXFImageEnt* Entity, const std::array<TPoint, 5>& Corners);
  void DrawImageGdiPlus(TqdDXFImageEnt* Entity, const std::array<TPoint, 5>& Corners);
  void DrawImageTiles(TqdDXFImageEnt* Entity, const TqdGDIPlusImageAttributes* Attributes,
                      const std::array<TPoint, 5>& Corners);

  // ---- options and state (see the comments in CADImage.cpp)
  int32_t BackgroundColor = 0xFFFFFF;
  int32_t ContrastColor = 0;
  int32_t SheetColor = 0xE1E1E1;
  double BorderSize = 0.125;
  uint8_t BorderKind = 1;
  uint8_t RasterReduction = 1;
  TPen SavedPen;
  TBrush SavedBrush;
  TColor SavedTextColor = 0;
  TFPoint ExtentsCentre{0, 0, 0};
  std::unique_ptr<TFRect> ClippingRect;
  TStringList PenWidthTable;
  TqdDXFConverter* Converter = nullptr;  // one usage of the shared document
  bool MetafileMode = false;
  TqdDXFLayout* CurrentLayout = nullptr;
  std::vector<TPoint> SegmentPoints;
  std::vector<int32_t> SegmentCounts;
  std::vector<int32_t> SegmentCountsPlus;
  TFPointList PatternPoints;
  // The points of a curve that keeps none, when KeepCurvePoints is off.
  TFPointList CurvePointBuffer;
  bool KeepCurvePoints = true;
  std::vector<TPoint> ScreenPoints;
  std::vector<int32_t> ScreenCounts;
  std::vector<TPoint> DashPoints;
  std::vector<TPoint> DotPoints;
  TFRect FixedExtents;
  uint8_t DrawMode = 0;
  int32_t DefaultColor = 0;
  TFRect DrawingBox;
  bool IsExporting = false;
  bool ShowLineWeight = true;
  bool ShowPaperSheet = false;
  bool ShowPrintableFrame = false;
  bool SheetInModel = false;
  bool NativeArcs = false;
  bool ShowImages = true;
  bool ShowDimensions = true;
  bool ShowTexts = true;
  bool Stretch = true;
  bool UsePlotSettings = false;
  bool WithoutBorder = false;
  bool FitOnDraw = true;
  bool ProgressEnabled = true;
  bool FillBackground = true;
  bool GdiPlusPresent = false;
  int32_t Measurement = -1;
  double NullWidth = 0.0;
  TFRect ExtentsView;
  double ExtentsRight = 0, ExtentsLeft = 0, ExtentsTop = 0, ExtentsBottom = 0, ExtentsZMax = 0, ExtentsZMin = 0;
  double PictureScale = 10.0;
  double LineWeightScale = 1.0;
  uint8_t TextOutputMode = 0;
  std::unique_ptr<TRegion> ExportClipRegion;
  std::vector<std::unique_ptr<TRegion>> SavedClipRegions;
  TFPoint FitCentre{0, 0, 0};
  int32_t UpdateCount = 0;
  bool ApplyingView = false;
  TDeviceContext* Canvas = nullptr;
  // The font of the canvas (device contexts hold none): the text fonts'
  // width, escapement and slant reach the text output through it.
  TrkExtFont CanvasFont;
  TqdDrawState DrawState = MakeDrawState();
  bool FillingPolygons = false;
  double MillimetresPerPixel = 0.0;
  std::string Comment;
  std::string FileName;
  TRect ClipBox{};
  std::unique_ptr<TMemoryStream> SourceCopy;
  int64_t LastProgressTick = -1;

  // ---- draw-time state of the entity walk
  TRect ScreenBox = GDIRect16;
  std::array<TPoint, 10> EntityPoints{};
  int32_t EntityPointCount = 0;
  bool PointsCollected = false;
  TqdLines* CurrentLines = nullptr;
  TqdLines* LayerLines = nullptr;
  std::unique_ptr<TRegion> SavedClipRegion;
  int32_t PenColor = 0, BrushColor = 0, FontColor = 0, PenWidth = 0;
  int64_t SkippedKindCount = 0;

  // ---- drawing of texts, inserts, viewports and proxies (CADImage_texts.cpp)
  void DrawTrueTypeText(TqdDXFText& Text, double Height);
  // Device text of Text with per-character advances; Matrix carries glyph
  // units to pixels.
  void DrawDeviceText(TqdDXFText& Text, TqdTextGlyph& Glyphs, const TFMatrix& Matrix);
  // The SHX polylines of a text as device points and counts: pairs of
  // equal pixels as pixels, the rest as polylines.
  void DrawSHXPolylines(TqdDXFEntity* Entity, const std::vector<int32_t>& Points, const std::vector<int32_t>& Counts);
  // The flat points of a proxy graphic as pixels in ScreenPoints.
  void ProjectFlatPoints(const TqdFlatPoly& Flat);
  // The font device text of Text is drawn with under Matrix (glyph units
  // to pixels); its cell height in pixels goes to CellPixels.
  void MakeTextFont(const TqdDXFText& Text, const TFMatrix& Matrix, TrkExtFont& Font, double& CellPixels) const;
  // The canvas tools while a viewport's contents are drawn.
  struct TViewportState {
    int32_t Saved = 0;
    TBrush Brush;
    TFont Font;
    TPen Pen;
  };
  std::unique_ptr<TViewportState> ViewportState;
  std::unique_ptr<TRegion> ViewportClip;
  // The external references whose nested drawings are being drawn, with
  // the SHX fonts of each (nullptr: the walked document's).
  std::vector<std::pair<TqdDXFEntity*, TqdSHXFontList*>> NestedImages;
  // Scratch lists of the SHX and device-text output (kept to avoid churn).
  std::vector<int32_t> TextPoints;
  std::vector<int32_t> TextCounts;
  std::vector<int32_t> TextAdvances;
};

// An image whose document keeps its registered entities by handle from the
// start (handles deferred while loading): the base of the DWG picture.
class TqdImageWithHandles : public TqdCADImage {
  QD_CLASS(TqdImageWithHandles)
public:
  TqdImageWithHandles() { RecreateConverter(); }
  void GetConverterParams(TqdConverterParams& Params) override;
  void SetPaperDefaults() override { TqdCADImage::SetPaperDefaults(); }
};

// The class-info records make images through the default constructor
// (virtual constructor of the graphic family).

// ---------------------------------------------------------------- drawing of fills, images and OLE frames (CADImage_fills.cpp)

// Start + Step * Floor((Value - Start) / Step): the grid line at or below
// Value of the grid through Start; Start when Value is Start.
double AlignDown(double Value, double Start, double Step) noexcept;

// The gradient fill the image shades with when GDI+ is not used: the
// device context's own (bound by InitializeDrawing), or the fallback that
// paints the rectangle of the first two vertices in the first vertex's
// colour.  Tests set GradientFillEntry to the fallback to see the image
// without it.
using TqdGradientFillProc = bool (*)(TDeviceContext& DC, const TTriVertex* Vertices, uint32_t VertexCount,
                                     const uint32_t* Mesh, uint32_t MeshCount, TGradientMode Mode);
bool GradientFillFallback(TDeviceContext& DC, const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh,
                          uint32_t MeshCount, TGradientMode Mode);
inline TqdGradientFillProc GradientFillEntry = &GradientFillFallback;

// The drawing layer's start-up, once per process (later calls do nothing):
// binds the gradient fill and lends pattern fills the drawing of their
// tiles and metafiles (document/DXFConv_patternfill.h), external
// references their nested drawing images (InstallXrefImageHooks) and line
// types the glyphs of their text and shape elements
// (InitializeTextDrawing).  Every new image runs it; InitializeLibrary too.
void InitializeDrawing();
// Lends external references (document/DXFConv_xref.h) the making of their
// nested drawing images: a copy of the loaded drawing image sharing its
// document, without border, showing the model (CADImage_xref.cpp).
void InstallXrefImageHooks();

// ---------------------------------------------------------------- drawing of texts, inserts, viewports and proxies (CADImage_texts.cpp)

// Installs the builder of the glyphs of line types with text and shape
// elements (document/qdLines.h): the texts and shapes are laid out as the
// document lays out its texts and handed over as SHX polylines or glyph
// outlines.  InitializeDrawing calls it; later calls change nothing.
void InitializeTextDrawing();

// Per-character advances of device text: Dx[i] is Distances[i] (pixels)
// rounded down, the fractions carried and paid out as a whole pixel once
// they exceed 0.99 (10.4 each gives 10, 10, 11, 10, 11, 10 ...).
void SplitTextAdvances(const double* Distances, std::size_t Count, int32_t* Dx);

}  // namespace qd
