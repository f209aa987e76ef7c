#pragma once
// TMetafileCanvas: a device context that records what is drawn on it as
// enhanced-metafile records and, when it is closed or freed, stores the
// whole metafile into its TMetafile.
//
// The canvas has no surface: it keeps the state a device context keeps and
// draws nothing itself.  Every state change and primitive it receives
// becomes one record (or a few):
// - pens and brushes become objects created, selected and deleted as the
//   selection changes (stock objects for the null pen and brush, the black
//   pen and the white and black brushes); an object stays alive while a
//   saved state still refers to it;
// - modes, colours, origins, SaveDC/RestoreDC (as relative levels),
//   clipping (regions in device pixels, rectangles in logical
//   coordinates), moves, lines, poly-lines and polygons (in the 16-bit form
//   when every point fits), rectangles, ellipses, arcs, region fills and
//   inversions, paths;
// - Bezier curves as POLYBEZIER / POLYBEZIERTO records (16- or 32-bit);
// - texts as a font object (EXTCREATEFONTINDIRECTW of the font's logical
//   description, created, selected and deleted like pens) and an
//   EXTTEXTOUTW record with the characters (or, for glyph-number output,
//   the glyph numbers with ETO_GLYPH_INDEX) and the advance of every
//   UTF-16 unit, as the text output places them;
// - other fills of fractional outlines as a polygon with a null pen
//   under a world transform of 1/16 (the raster's own precision), between
//   SaveDC and RestoreDC;
// - blits with their pixels: StretchSurface as StretchDIBits with a 32-bit
//   bitmap of the source part, AlphaBlendSurface as AlphaBlend with
//   premultiplied alpha, BitBlt/StretchBlt from a context with a surface as
//   BitBlt/StretchBlt with the source part, PatBlt as a BitBlt without
//   source.  The alpha of StretchSurface sources is not kept (the
//   bitmap's fourth byte is not colour): played back, those pixels are
//   opaque.
// - mix modes, and gradient fills with their vertices and mesh;
// Palettes and the graphics mode change no pixel and are not recorded.
//
// The header records the bounds of everything drawn in device pixels
// (inclusive; (0, 0, -1, -1) when nothing was), the frame in 0.01 mm, the
// number of records and the size of the object table.  The frame is
// (0, 0, MMWidth, MMHeight) of the metafile when the canvas was opened on a
// metafile with both sizes set; otherwise it is the bounds converted by the
// reference device.  The reference device is the one given, or the virtual
// screen (ScreenPixelsPerInch, 20 x 15 inches: 508 x 381 mm, so that pixels
// and millimetres convert exactly).

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"

namespace qd {

class TMetafileCanvas : public TDeviceContext {
public:
  // Records into Metafile (borrowed; it must outlive the canvas or the
  // call to Close).  ReferenceDevice (may be nullptr) gives the resolution
  // through its capabilities: HorzRes/VertRes pixels over HorzSize/VertSize
  // millimetres; the canvas reports the reference's capabilities.
  explicit TMetafileCanvas(TMetafile& Metafile, const TDeviceContext* ReferenceDevice = nullptr);
  // Closes the canvas when that was not done; an error while writing the
  // metafile is then swallowed (call Close to see it).
  ~TMetafileCanvas() override;

  // Writes the metafile into the TMetafile (replacing its bytes).  Later
  // calls do nothing; drawing after Close keeps the state and records
  // nothing.  Raises EReadError when the metafile would exceed
  // MaxImageBytes (the TMetafile is then left as it was).
  void Close();
  bool IsClosed() const noexcept { return Closed; }

  // The records written so far (header and end record excluded).
  uint32_t GetRecordCount() const noexcept { return RecordCount; }

  TPen SelectPen(const TPen& Pen) override;
  TBrush SelectBrush(const TBrush& Brush) override;
  TPolyFillMode SetPolyFillMode(TPolyFillMode Mode) override;
  uint32_t SetTextAlign(uint32_t Flags) override;
  TStretchMode SetStretchBltMode(TStretchMode Mode) override;
  TColor SetBkColor(TColor Color) override;
  TBkMode SetBkMode(TBkMode Mode) override;
  TColor SetTextColor(TColor Color) override;
  TPoint SetBrushOrg(int32_t X, int32_t Y) override;
  TRop2 SetROP2(TRop2 Mode) override;
  TPoint SetWindowOrg(int32_t X, int32_t Y) override;
  TPoint SetViewportOrg(int32_t X, int32_t Y) override;
  int32_t SaveDC() override;
  bool RestoreDC(int32_t Level) override;

  TRegionKind SelectClipRgn(const TRegion* Region) override;
  TRegionKind ExtSelectClipRgn(const TRegion* Region, TRegionOp Op) override;
  TRegionKind IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  TRegionKind ExcludeClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  TRegionKind OffsetClipRgn(int32_t DX, int32_t DY) override;

  // Returns the colour (recorded pixels count as set).
  TColor SetPixel(int32_t X, int32_t Y, TColor Color) override;
  TPoint MoveTo(int32_t X, int32_t Y) override;
  bool LineTo(int32_t X, int32_t Y) override;
  bool Polyline(const TPoint* Points, int32_t Count) override;
  bool PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) override;
  bool Polygon(const TPoint* Points, int32_t Count) override;
  bool PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) override;
  bool FillPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) override;
  bool FillGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) override;
  bool FillTinyGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) override;
  bool Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  bool FillRect(const TRect& R, const TBrush& Brush) override;
  bool Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) override;
  bool Arc(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart, int32_t XEnd,
           int32_t YEnd) override;
  bool InvertRect(const TRect& R) override;
  bool PolyBezier(const TPoint* Points, int32_t Count) override;
  bool PolyBezierTo(const TPoint* Points, int32_t Count) override;
  bool RecordText(const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options, const TRect* Rect,
                  std::u16string_view Text, std::span<const uint32_t> Glyphs,
                  std::span<const int32_t> Advances) override;
  bool GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh, uint32_t MeshCount,
                    TGradientMode Mode) override;
  bool FillRgn(const TRegion& Region, const TBrush& Brush) override;
  bool PaintRgn(const TRegion& Region) override;

  bool BeginPath() override;
  bool CloseFigure() override;
  bool EndPath() override;
  bool AbortPath() override;
  bool StrokePath() override;
  bool FillPath() override;
  bool StrokeAndFillPath() override;

  bool BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src, int32_t XSrc,
              int32_t YSrc, uint32_t Rop) override;
  bool StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src, int32_t XSrc,
                  int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) override;
  bool PatBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) override;
  bool StretchSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src, int32_t XSrc,
                      int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) override;
  bool AlphaBlendSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src, int32_t XSrc,
                         int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc) override;

private:
  class TRecord;
  struct TObjectSlot {
    bool Used = false;
    bool IsPen = false;
    bool IsFont = false;
    TPen Pen;
    TBrush Brush;
    TLogFont Font;
  };
  struct TSelection {
    uint32_t Pen;
    uint32_t Brush;
    uint32_t Font = 0;  // 0: none recorded yet
  };

  bool Recording() const noexcept { return !Closed; }
  void Emit(TRecord& R);
  void RecordValue(uint32_t Type, uint32_t Value);
  void RecordPoint(uint32_t Type, int32_t X, int32_t Y);
  void RecordPlain(uint32_t Type);
  // Runs Draw (the base's path operation) and records Type with the
  // path's bounds when it succeeds.
  bool RecordPathDraw(uint32_t Type, const std::function<bool()>& Draw);
  // Bounds (device pixels, inclusive).
  void AddBounds(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom);
  TRect PointBounds(const TPoint* Points, int64_t Count) const;
  TRect BoxBounds(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) const;
  // Records a record of Type that holds only the box (rectangle, ellipse).
  void RecordBox(uint32_t Type, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  int32_t PenReach() const noexcept;
  void Touch(const TRect& B) { AddBounds(B.Left, B.Top, B.Right, B.Bottom); }

  // Objects.
  uint32_t ObjectFor(const TPen& Pen);
  uint32_t ObjectFor(const TBrush& Brush);
  uint32_t ObjectFor(const TLogFont& Font);
  uint32_t NewSlot();
  void ReleaseIfUnused(uint32_t Index);
  void SelectIndex(uint32_t Index);

  // A fill of fractional outlines (FillPolyPolygonF and the glyph fill):
  // the outline in 1/16 units under a world transform, without pen.
  void WriteFillF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount);
  void WritePoly(uint32_t Type16, uint32_t Type32, const TPoint* Points, int32_t Count);
  void WritePolyPoly(uint32_t Type16, uint32_t Type32, const TPoint* Points, const int32_t* Counts,
                     int32_t PolyCount, int64_t Total);
  void WriteRegion(uint32_t Type, const TRegion& Region, const TRect& Bounds, const uint32_t* BrushIndex);
  void WriteBlit(uint32_t Type, int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface* Src,
                 int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop);
  void BlitBounds(int32_t X, int32_t Y, int32_t Width, int32_t Height);

  TMetafile& Target;
  bool Closed = false;
  std::vector<uint8_t> Body;  // the records between header and end record
  uint32_t RecordCount = 0;
  bool HasBounds = false;
  TRect Bounds;  // inclusive
  // The reference device: pixels over millimetres per axis.
  int32_t RefPixelsX = 0, RefPixelsY = 0, RefMMX = 0, RefMMY = 0;
  // The frame fixed by the metafile's size (0.01 mm), or none.
  bool FixedFrame = false;
  int32_t FrameWidth = 0, FrameHeight = 0;

  std::vector<TObjectSlot> Objects{1};  // slot 0 is reserved
  uint32_t MaxHandle = 0;
  TSelection Current;
  std::vector<TSelection> SavedSelections;
};

}  // namespace qd
