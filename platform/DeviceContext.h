#pragma once
// Device contexts: the drawing layer the library's drawing code paints
// through.  A device context draws into a TSurface (borrowed; it must
// outlive the context) with the current pen and brush, under a clip region,
// with a logical origin, and keeps a save/restore stack of all that state.
//
// Coordinates: primitives take logical coordinates; device = logical -
// window origin + viewport origin (a pure translation).  Clip regions given
// to SelectClipRgn/ExtSelectClipRgn and returned by GetClipRgn are in device
// coordinates; IntersectClipRect, ExcludeClipRect, GetClipBox, FillRgn and
// PaintRgn use logical ones.  Rectangles exclude Right and Bottom.  Device
// coordinates are pinned to +-DeviceCoordLimit (2^27 - 1).
//
// Drawing is aliased, with the pixel rules of platform/Raster.h:
// - a pen of width 0 or 1 is the one-pixel pen; a line covers whole pixels,
//   and lines, polylines and poly-polylines leave out their last pixel;
//   closed outlines (polygons, rectangles, ellipses, closed path figures)
//   draw every pixel of theirs once;
// - wider pens draw the pen's outline (round joins and ends) around the
//   path through the pixel centres; styled (dashed) wide pens draw solid;
// - dashed one-pixel pens count pixels along each line's longer axis, the
//   pattern running on through the lines of one call: dash 18 on 6 off, dot
//   3 on 3 off, dash-dot 9 6 3 6, dash-dot-dot 9 3 3 3 3 3; the gaps take the
//   background colour in opaque background mode and are left alone in
//   transparent mode;
// - areas (polygons, rectangles, ellipses, regions) are filled by the area
//   rule, then outlined: a Polygon of (0,0) (10,0) (10,10) (0,10) fills
//   x = 0..9 and its one-pixel outline adds the pixels of x = 10 and y = 10;
//   Rectangle(L, T, R, B) and Ellipse(L, T, R, B) lie inside x = L..R-1,
//   y = T..B-1 with a pen of width 0 or 1 or an inside-frame pen, and wider
//   pens reach out by half their width;
// - hatch brushes are 8 x 8 tiles aligned to the device origin (plus the
//   brush origin); their background pixels are painted in the background
//   colour in opaque mode and left alone in transparent mode;
// - the mix mode (SetROP2) combines what pens and the brushes of filled
//   shapes (polygons, rectangles, ellipses, paths, fractional outlines)
//   draw with the pixels already there; pixels, FillRect, region fills,
//   inversions, blits, gradients and text always copy;
// - work is bounded by what can show: wide strokes, ellipses and arcs that
//   reach far beyond the clip are traced only where they come near it, so
//   a shape far larger than the surface costs what its visible part costs;
//   a wide pen's round ends off the clip build only the sides that face it,
//   and a pen that covers the clip from one round end or straight piece
//   (a pen wider than the surface) paints it whole at once.
// Colours are 0x00BBGGRR; the top byte is ignored.  Every pixel written by a
// pen or brush is opaque.
//
// Another output (a metafile recorder) derives from this class: every state
// change and primitive is virtual, no virtual operation calls another, and a
// context without a surface keeps its state and draws nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Blit.h"
#include "platform/Raster.h"
#include "platform/Region.h"
#include "platform/Surface.h"
#include "platform/Types.h"

namespace qd {

// The colour value returned for a pixel that cannot be read or set.
inline constexpr TColor InvalidColor = 0xFFFFFFFFu;

enum class TPenStyle : int32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Null = 5, InsideFrame = 6 };
enum class TBrushStyle : int32_t { Solid = 0, Null = 1, Hatched = 2 };
enum class THatchStyle : int32_t {
  Horizontal = 0,  // ----- one row per tile (row 3)
  Vertical = 1,    // ||||| one column per tile (column 3)
  FDiagonal = 2,   // \\\\\ x == y within the tile
  BDiagonal = 3,   // ///// x + y == 7 within the tile
  Cross = 4,       // Horizontal and Vertical
  DiagCross = 5    // FDiagonal and BDiagonal
};
enum class TBkMode : int32_t { Transparent = 1, Opaque = 2 };
// Mix modes: how a pen or brush pixel P joins the pixel D already there,
// bit by bit (values as the formats store them).
enum class TRop2 : int32_t {
  Black = 1,        // 0
  NotMergePen = 2,  // ~(P | D)
  MaskNotPen = 3,   // ~P & D
  NotCopyPen = 4,   // ~P
  MaskPenNot = 5,   // P & ~D
  Not = 6,          // ~D
  XorPen = 7,       // P ^ D
  NotMaskPen = 8,   // ~(P & D)
  MaskPen = 9,      // P & D
  NotXorPen = 10,   // ~(P ^ D)
  Nop = 11,         // D
  MergeNotPen = 12, // ~P | D
  CopyPen = 13,     // P
  MergePenNot = 14, // P | ~D
  MergePen = 15,    // P | D
  White = 16        // 1
};
// The colour bits of P mixed into D by Mode (an opaque pixel; Nop gives D).
uint32_t MixPixel(uint32_t P, uint32_t D, TRop2 Mode) noexcept;
enum class TGraphicsMode : int32_t { Compatible = 1, Advanced = 2 };

// Text alignment flags (stored for the text output, which reads them).
inline constexpr uint32_t taLeft = 0;
inline constexpr uint32_t taUpdateCP = 1;
inline constexpr uint32_t taRight = 2;
inline constexpr uint32_t taCenter = 6;
inline constexpr uint32_t taTop = 0;
inline constexpr uint32_t taBottom = 8;
inline constexpr uint32_t taBaseline = 24;
inline constexpr uint32_t taRtlReading = 256;

// Device capability indexes (values as stored by the formats).
enum class TDeviceCap : int32_t {
  HorzSize = 4,     // millimetres
  VertSize = 6,
  HorzRes = 8,      // pixels
  VertRes = 10,
  BitsPixel = 12,
  Planes = 14,
  NumColors = 24,
  LogPixelsX = 88,  // pixels per inch
  LogPixelsY = 90,
  SizePalette = 104
};

struct TPen {
  TPenStyle Style = TPenStyle::Solid;
  int32_t Width = 0;  // 0 and 1: the one-pixel pen
  TColor Color = 0;
};

struct TBrush {
  TBrushStyle Style = TBrushStyle::Solid;
  TColor Color = 0xFFFFFF;
  THatchStyle Hatch = THatchStyle::Horizontal;  // for Hatched
};

// A vertex of a gradient fill: a position (logical) and a colour of 16-bit
// channels (the top byte of each counts); Alpha is carried, not drawn.
struct TTriVertex {
  int32_t X = 0;
  int32_t Y = 0;
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;
};
// Gradient fill modes (values as the formats store them): rectangles whose
// colour runs from left to right (H) or top to bottom (V) between their two
// vertices, or triangles shaded between their three.
enum class TGradientMode : uint32_t { RectH = 0, RectV = 1, Triangle = 2 };

inline TPen MakePen(TPenStyle Style, int32_t Width, TColor Color) noexcept { return {Style, Width, Color}; }
inline TBrush MakeSolidBrush(TColor Color) noexcept { return {TBrushStyle::Solid, Color, THatchStyle::Horizontal}; }
inline TBrush MakeHatchBrush(THatchStyle Hatch, TColor Color) noexcept { return {TBrushStyle::Hatched, Color, Hatch}; }
inline TBrush MakeNullBrush() noexcept { return {TBrushStyle::Null, 0, THatchStyle::Horizontal}; }

// A logical palette.  Output is true colour: palettes are accepted and kept
// but change no pixel.
struct TPaletteEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  uint8_t Flags = 0;
};
struct TPalette {
  std::vector<TPaletteEntry> Entries;
};

// What GetDeviceCaps reports.
struct TDeviceCaps {
  int32_t HorzRes = 0;
  int32_t VertRes = 0;
  int32_t HorzSize = 0;  // millimetres
  int32_t VertSize = 0;
  int32_t LogPixelsX = 96;
  int32_t LogPixelsY = 96;
  int32_t BitsPixel = 32;
};

// The virtual screen every context reports unless given other capabilities
// (as memory contexts report their display's): process-wide settings.
inline int32_t ScreenPixelsPerInch = 96;
inline int32_t ScreenWidthPixels = 1920;
inline int32_t ScreenHeightPixels = 1080;
// The capabilities of the virtual screen now; millimetres are the pixel
// sizes at ScreenPixelsPerInch, rounded.
TDeviceCaps GetScreenCaps();

class TFontObject;

class TDeviceContext {
public:
  explicit TDeviceContext(TSurface* Surface = nullptr);
  virtual ~TDeviceContext();
  TDeviceContext(const TDeviceContext&) = delete;
  TDeviceContext& operator=(const TDeviceContext&) = delete;

  // The surface drawn on (nullptr: none).  Changing it keeps all state.
  TSurface* GetSurface() const noexcept { return Surface; }
  virtual void SetSurface(TSurface* NewSurface);

  // ---- Tools and modes; each setter returns the previous value.
  virtual TPen SelectPen(const TPen& Pen);
  virtual TBrush SelectBrush(const TBrush& Brush);
  const TPen& GetPen() const noexcept { return State.Pen; }
  const TBrush& GetBrush() const noexcept { return State.Brush; }
  virtual TPolyFillMode SetPolyFillMode(TPolyFillMode Mode);
  TPolyFillMode GetPolyFillMode() const noexcept { return State.FillMode; }
  virtual uint32_t SetTextAlign(uint32_t Flags);
  uint32_t GetTextAlign() const noexcept { return State.TextAlign; }
  virtual TStretchMode SetStretchBltMode(TStretchMode Mode);
  TStretchMode GetStretchBltMode() const noexcept { return State.StretchMode; }
  virtual TGraphicsMode SetGraphicsMode(TGraphicsMode Mode);
  TGraphicsMode GetGraphicsMode() const noexcept { return State.GraphicsMode; }
  virtual TColor SetBkColor(TColor Color);
  TColor GetBkColor() const noexcept { return State.BkColor; }
  virtual TBkMode SetBkMode(TBkMode Mode);
  TBkMode GetBkMode() const noexcept { return State.BkMode; }
  virtual TColor SetTextColor(TColor Color);
  TColor GetTextColor() const noexcept { return State.TextColor; }
  // The hatch tiles' alignment, in device pixels.
  virtual TPoint SetBrushOrg(int32_t X, int32_t Y);
  // The mix mode of pens and filled shapes (CopyPen at first).  A value
  // outside the sixteen modes changes nothing.
  virtual TRop2 SetROP2(TRop2 Mode);
  TRop2 GetROP2() const noexcept { return State.Rop2; }
  TPoint GetBrushOrg() const noexcept { return State.BrushOrg; }

  // ---- Logical origin.
  virtual TPoint SetWindowOrg(int32_t X, int32_t Y);
  TPoint GetWindowOrg() const noexcept { return State.WindowOrg; }
  virtual TPoint SetViewportOrg(int32_t X, int32_t Y);
  TPoint GetViewportOrg() const noexcept { return State.ViewportOrg; }
  void LPtoDP(TPoint* Points, int32_t Count) const noexcept;
  void DPtoLP(TPoint* Points, int32_t Count) const noexcept;
  TPoint LPtoDP(TPoint P) const noexcept;
  TPoint DPtoLP(TPoint P) const noexcept;

  // ---- Save and restore: pen, brush, modes, colours, origins, current
  // position, palette and clip.  SaveDC returns the new depth (1 for the
  // first save).  RestoreDC(n > 0) returns to the state saved as number n,
  // RestoreDC(-k) to the k-th last one; false (nothing changed) for a level
  // that does not exist.
  virtual int32_t SaveDC();
  virtual bool RestoreDC(int32_t Level);
  int32_t GetSaveDepth() const noexcept { return static_cast<int32_t>(Saved.size()); }

  // ---- Palettes: kept, not applied.
  virtual const TPalette* SelectPalette(const TPalette* Palette, bool ForceBackground);
  virtual uint32_t RealizePalette();
  const TPalette* GetPalette() const noexcept { return State.Palette; }

  // ---- Capabilities (the virtual screen's unless set).
  virtual int32_t GetDeviceCaps(TDeviceCap Index) const;
  void SetDeviceCaps(const TDeviceCaps& Caps);

  // ---- Clipping.
  // A copy of the clip region (device coordinates) into Out; false and Out
  // emptied when there is none.
  bool GetClipRgn(TRegion& Out) const;
  bool HasClipRgn() const noexcept { return State.Clip.has_value(); }
  // Replaces the clip by a copy of Region (device coordinates); nullptr
  // removes it.  Returns the new clip's kind (Simple for none: the whole
  // surface).
  virtual TRegionKind SelectClipRgn(const TRegion* Region);
  // Combines the clip with Region.  Without a clip, And selects Region and
  // the other operations take the surface's rectangle (the whole coordinate
  // range without a surface) for the clip.  Copy with nullptr removes the
  // clip; nullptr with any other operation is an error (nothing changes).
  virtual TRegionKind ExtSelectClipRgn(const TRegion* Region, TRegionOp Op);
  virtual TRegionKind IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  virtual TRegionKind ExcludeClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  virtual TRegionKind OffsetClipRgn(int32_t DX, int32_t DY);
  // The bounding box of what can be drawn (the clip within the surface, or
  // the surface without a clip), in logical coordinates.
  TRegionKind GetClipBox(TRect& Box) const;
  bool PtVisible(int32_t X, int32_t Y) const;
  bool RectVisible(const TRect& R) const;

  // ---- Primitives (logical coordinates).  Each returns false when its
  // arguments are invalid (negative counts, too few points); drawing that
  // the clip removes still counts as success.
  // SetPixel returns the colour set, InvalidColor outside the drawable area.
  virtual TColor SetPixel(int32_t X, int32_t Y, TColor Color);
  bool SetPixelV(int32_t X, int32_t Y, TColor Color) { return SetPixel(X, Y, Color) != InvalidColor; }
  // The pixel's colour, InvalidColor outside the surface or the clip.
  virtual TColor GetPixel(int32_t X, int32_t Y) const;
  virtual TPoint MoveTo(int32_t X, int32_t Y);
  TPoint GetCurrentPosition() const noexcept { return State.Position; }
  // A line from the current position to (X, Y), which becomes current.
  virtual bool LineTo(int32_t X, int32_t Y);
  virtual bool Polyline(const TPoint* Points, int32_t Count);
  virtual bool PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t PolyCount);
  virtual bool Polygon(const TPoint* Points, int32_t Count);
  virtual bool PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount);
  // Several outlines with fractional coordinates (glyph outlines) filled
  // with the brush by the fill mode, no pen.
  virtual bool FillPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount);
  // The same for glyph outlines, with dropout control
  // (TScanConverter::RunWithDropouts): a stroke thinner than a pixel that
  // passes between pixel centres keeps the pixel nearest its middle, so
  // small text loses no bars or stems.
  virtual bool FillGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount);
  // The same for glyph outlines of text too small to read, in proportion
  // to the area they cover (TAreaCoverage by the winding rule,
  // TScanConverter::RunByCoverage by the even-odd rule): such text comes
  // out as a grey of its ink, the call's whole area rounded to whole
  // pixels.
  virtual bool FillTinyGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount);
  virtual bool Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // Fills R with Brush (not the current one), without pen.
  virtual bool FillRect(const TRect& R, const TBrush& Brush);
  virtual bool Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  // The part of the ellipse in the box from the ray through (XStart, YStart)
  // to the ray through (XEnd, YEnd), counter-clockwise on the screen, both
  // end pixels drawn; equal rays draw the whole ellipse.
  virtual bool Arc(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart,
                   int32_t XEnd, int32_t YEnd);
  virtual bool InvertRect(const TRect& R);
  // Cubic Bezier curves: PolyBezier takes a start point and three points
  // a curve (1 + 3k points); PolyBezierTo starts at the current position,
  // takes three points a curve (3k points) and makes its last point
  // current.  Drawn (and added to an open path) as a poly-line through
  // points of the curves, at most every few pixels along them.  False for
  // a count not of that form.
  virtual bool PolyBezier(const TPoint* Points, int32_t Count);
  virtual bool PolyBezierTo(const TPoint* Points, int32_t Count);
  // Text output (platform/TextOut.h) offers every text here before it
  // draws the glyph outlines: an output that keeps text as text (a
  // metafile recorder) records it and returns true, and nothing is drawn.
  // (X, Y) is the reference point (the current position with taUpdateCP);
  // Text holds the characters, or is empty when Glyphs are the font's own
  // glyph numbers; Advances are the logical advances of the glyphs (one
  // per code point).  The base takes nothing.
  virtual bool RecordText(const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options, const TRect* Rect,
                          std::u16string_view Text, std::span<const uint32_t> Glyphs,
                          std::span<const int32_t> Advances);
  // Shaded rectangles or triangles.  Mesh holds MeshCount elements of two
  // (rectangles: two opposite corners) or three (triangles) vertex indexes.
  // A rectangle covers the pixels between its corners' positions (right
  // and bottom excluded); its colour runs linearly from the vertex on the
  // left (top) to the one on the right (bottom), by pixel index.  A
  // triangle covers the pixels whose centres it holds, coloured by the
  // barycentric weights of the centre.  Pixels are opaque.  False (nothing
  // drawn) for an unknown mode, missing arrays or an index outside the
  // vertices.
  virtual bool GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh,
                            uint32_t MeshCount, TGradientMode Mode);
  virtual bool FillRgn(const TRegion& Region, const TBrush& Brush);
  virtual bool PaintRgn(const TRegion& Region);

  // ---- Paths.  Between BeginPath and EndPath, lines, polylines, polygons,
  // rectangles, ellipses and arcs add figures instead of drawing.  StrokePath
  // outlines the figures with the pen (closed figures whole, open ones like
  // polylines), FillPath fills them (every figure closed) with the brush by
  // the fill mode, StrokeAndFillPath does both; each discards the path.
  virtual bool BeginPath();
  virtual bool CloseFigure();
  virtual bool EndPath();
  virtual bool AbortPath();
  virtual bool StrokePath();
  virtual bool FillPath();
  virtual bool StrokeAndFillPath();
  bool InPath() const noexcept { return PathOpen; }

  // ---- Blits (pixel mapping and stretch modes: platform/Blit.h), drawn
  // only inside the clip.  Sizes may be negative (mirror).  Destination pixels whose
  // source pixel lies outside the source surface are left alone.  Raster
  // operations that read no source accept Src == nullptr.  SRCCOPY copies
  // pixels whole (alpha included); other operations work on the colour bits
  // and give opaque pixels.
  virtual bool BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src, int32_t XSrc,
                      int32_t YSrc, uint32_t Rop);
  virtual bool StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                          int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop);
  virtual bool PatBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop);
  // Stretches the rectangle (XSrc, YSrc, WidthSrc, HeightSrc) of Src (top-down
  // surface pixels) into the destination rectangle with the stretch mode.
  virtual bool StretchSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                              int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop);
  // As StretchSurface, but composes the (premultiplied) source over the
  // destination by its alpha instead of a raster operation.
  virtual bool AlphaBlendSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                                 int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc);

  // ---- For output code of this layer (text, images): the drawable area in
  // device pixels as banded rectangles (clip within the surface).
  const std::vector<TRect>& GetDeviceClipRects() const;

protected:
  struct TDCState {
    TPen Pen;
    TBrush Brush;
    TPolyFillMode FillMode = TPolyFillMode::Alternate;
    uint32_t TextAlign = taLeft | taTop;
    TStretchMode StretchMode = TStretchMode::BlackOnWhite;
    TGraphicsMode GraphicsMode = TGraphicsMode::Compatible;
    TColor BkColor = 0xFFFFFF;
    TBkMode BkMode = TBkMode::Opaque;
    TColor TextColor = 0;
    TPoint BrushOrg;
    TRop2 Rop2 = TRop2::CopyPen;
    TPoint WindowOrg;
    TPoint ViewportOrg;
    TPoint Position;
    const TPalette* Palette = nullptr;
    std::optional<TRegion> Clip;  // device coordinates
  };
  struct TPathFigure {
    std::vector<TPointF> Points;  // device pixels
    bool Closed = false;
  };

  TDCState State;
  std::vector<TDCState> Saved;
  TSurface* Surface = nullptr;
  std::optional<TDeviceCaps> Caps;

  // Path recording.
  bool PathOpen = false;
  bool PathReady = false;
  std::vector<TPathFigure> Path;

  // Logical to device offset.
  int32_t OffsetX() const noexcept;
  int32_t OffsetY() const noexcept;
  void ClipChanged() noexcept { ClipDirty = true; }

private:
  friend class TDCRasterizer;
  // Drawable area cache (device pixels).
  mutable std::vector<TRect> ClipRects;
  mutable std::vector<int32_t> ClipBandStarts;
  mutable TRect ClipBounds;
  mutable bool ClipDirty = true;
  mutable int32_t CachedWidth = -1;
  mutable int32_t CachedHeight = -1;
  void UpdateClipCache() const;

  // The bodies of the virtual operations, which call these (never each
  // other), so a derived output sees every call once.
  TRegionKind SelectClipImpl(const TRegion* Region);
  TRegionKind CombineClipImpl(const TRegion* Region, TRegionOp Op);
  bool StrokePathImpl();
  bool FillPathImpl();
  bool PolyPolylineImpl(const TPoint* Points, const int32_t* Counts, int32_t PolyCount);
  // The poly-line of Bezier curves from Start through Points (3k of them).
  bool PolyBezierImpl(TPoint Start, const TPoint* Points, int32_t Count);
  // Checks a list of runs (each of at least 2 points) and, while a path is
  // open, adds the runs to it.  Gives -1 for a bad list, 0 when the path took
  // the runs, else the total number of points to draw.
  int64_t CheckRunsOrAddToPath(const TPoint* Points, const int32_t* Counts, int32_t PolyCount, bool Closed);
  bool PolyPolygonImpl(const TPoint* Points, const int32_t* Counts, int32_t PolyCount);
  // How a fill of fractional outlines picks its pixels.
  enum class TFillRule { Area, Dropouts, Coverage };
  bool FillPolyPolygonFImpl(const TPointF* Points, const int32_t* Counts, int32_t PolyCount, TFillRule Rule);
  bool FillRgnImpl(const TRegion& Region, const TBrush& Brush);
  bool StretchBltImpl(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src, int32_t XSrc,
                      int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop);
  bool BlitImpl(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface* Src, int32_t XSrc, int32_t YSrc,
                int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop, bool Blend);
  void PathAddFigure(std::vector<TPointF>&& Points, bool Closed);
  void PathAddPolyline(const TPoint* Points, int32_t Count, bool Closed);
};

// A context on a small surface of its own reporting the virtual screen's
// capabilities; what the library asks for where it needs "the screen".
class TScreenDeviceContext : public TDeviceContext {
public:
  TScreenDeviceContext();

private:
  TSurface OwnSurface;
};

// Guard that saves a context's state and restores it when it goes out of
// scope (also when an exception passes).
class TDCStateGuard {
public:
  explicit TDCStateGuard(TDeviceContext& DC) : Context(DC), Level(DC.SaveDC()) {}
  ~TDCStateGuard() { Context.RestoreDC(Level); }
  TDCStateGuard(const TDCStateGuard&) = delete;
  TDCStateGuard& operator=(const TDCStateGuard&) = delete;

private:
  TDeviceContext& Context;
  int32_t Level;
};

}  // namespace qd
