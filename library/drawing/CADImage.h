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
//
// Coordinates: world coordinates and drawing boxes have Y upwards; the draw
// matrix maps them to device pixels, Y downwards on screen and upwards in
// export mode.  Rounding is to the nearest integer with halves to even.
//
// Entity kinds whose drawing is not built yet (texts, inserts, viewports,
// fills, images, OLE frames, proxy graphics, external references) are
// counted in GetSkippedKindCount and draw nothing; inserts and the other
// containers still have their contents walked.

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

class TqdDXFConverter;
class TqdDXFEntity;
class TqdDXFInsert;
class TqdDXFLayer;
class TqdDXFLayout;
class TqdDXFOle2Frame;
class TqdTextGlyph;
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
  void SaveToStream(TStream& Stream) const override;
  void SaveToFile(const std::string& FileName) const override;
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
  void DrawSegments(TqdDXFEntity* Entity, const TFPointList& Dashes, bool Closed);
  void RebuildWidthOutline(TqdDXFEntity* Polyline, TqdLines* Lines, const TFMatrix* Matrix);
  bool IsViewRotated() const;
  void ResetPointBuffers(bool Reserve);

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
  // The screen draw behind the const Draw of the graphic interface.
  void DrawCanvas(TDeviceContext& DC, const TRect& R);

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
  TFont CanvasFont;  // the font of the canvas: device contexts hold none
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
};

// The image's class-info record makes images through the default
// constructor (virtual constructor of the graphic family).

}  // namespace qd
