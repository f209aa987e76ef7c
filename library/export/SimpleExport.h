#pragma once
// The base of the writers that draw a drawing through a private image copy
// (PDF, CGM, SVG, HP-GL/2).
//
// The exporter makes a copy of the source image that shares its document,
// binds the copy's drawing events to its own virtual primitives and lets the
// copy draw each chosen layout into a page rectangle.  Every line, fill,
// clip, raster image and glyph outline then arrives as one primitive call in
// integer page coordinates; a writer overrides the primitives and the page
// bracket (BeginPage, GetPageRect, EndPage) and writes its file around the
// drawing pass (SaveToStreamCustom of this class).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/Larkspan.h"
#include "foundation/qdTypes.h"

namespace qd {

class TqdCADImage;
class TqdDXFEntity;
class TqdDXFLayout;

class TqdSimpleExport : public TqdLarkspan {
  QD_CLASS(TqdSimpleExport)
public:
  // Makes the private copy (same class as Image, sharing its document; a
  // plain new image when Image is nullptr), binds its events and sets the
  // copy's export options: filled glyph outlines, millimetres per page unit
  // GetUnitScale (of this class: C++ makes no virtual call from a
  // constructor, so a writer with another scale sets it in its own), white
  // background, default colour black, line-weight scale 1, relative
  // border, line weights and images shown, arcs as polylines, null width 1;
  // curve points generated for a page are not kept in the document.
  explicit TqdSimpleExport(TqdCADImage* Image);
  ~TqdSimpleExport() override;

  void ApplyParams(const TqdExportParams& Params) override;
  TqdDXFConverter* GetConverter() const override;

  // ---- settings (written through to the copy or kept for the next save)
  int32_t GetBackgroundColor() const;
  void SetBackgroundColor(int32_t Value);
  int32_t GetDefaultColor() const;
  void SetDefaultColor(int32_t Value);
  uint8_t GetDrawMode() const;
  void SetDrawMode(uint8_t Value);
  bool GetShowLineWeight() const;
  void SetShowLineWeight(bool Value);
  double GetLineWeightScale() const;
  void SetLineWeightScale(double Value);
  double GetNullWidth() const;
  void SetNullWidth(double Value);
  uint8_t GetTextOutputMode() const;
  void SetTextOutputMode(uint8_t Value);
  uint8_t GetLayoutMode() const noexcept { return LayoutMode; }
  void SetLayoutMode(uint8_t Value) noexcept { LayoutMode = Value; }
  const std::string& GetLayoutName() const noexcept { return LayoutName; }
  void SetLayoutName(const std::string& Value) { LayoutName = Value; }
  bool GetUsePlotSettings() const noexcept { return UsePlotSettings; }
  void SetUsePlotSettings(bool Value) noexcept { UsePlotSettings = Value; }

  // The private copy the pages are drawn from.
  TqdCADImage* GetImage() const noexcept { return Image.get(); }
  // Entities the export reaches (counted at the first save) and reached so
  // far in the current save.
  int64_t GetEntityTotal() const noexcept { return EntityTotal; }
  int64_t GetEntityDone() const noexcept { return EntityDone; }

  // The layouts that become pages, in page order: the copy's current layout
  // when it has a clipping rectangle, else the document's layouts chosen by
  // LayoutMode (0 model, 1 paper layouts, 2 those named LayoutName without
  // regard to case, 3 all, 4 the current one, any other value none).
  std::vector<TqdDXFLayout*> ChosenLayouts() const;

  // ---- primitives (page coordinates; the defaults do nothing)
  virtual void CloseFigure() {}
  virtual int32_t AfterGroupEntity(TqdDXFEntity* Entity);
  virtual void ClipRects(const TRect* Rects, int32_t Count);
  virtual void FillRects(const TRect* Rects, int32_t Count);
  virtual void DrawImage(const TRect& R, const TGraphic* Graphic);
  // P0 the image's insertion corner, P1 the end of its width side, P2 the
  // far corner, P3 the end of its height side.  The default draws the image
  // into the smallest rectangle holding the four points.
  virtual void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                                const TGraphic* Graphic);
  virtual void DrawPixel(const TPoint& P, int32_t Color);
  virtual void DrawPolygon(const TPoint* Points, int32_t Count);
  virtual void DrawPolyline(const TPoint* Points, int32_t Count);
  // Points are device points of the page being drawn; Counts the number of
  // points of each of the Count polygons (polylines).
  virtual void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count);
  virtual void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count);
  virtual void RestoreState() {}
  virtual void SaveState() {}
  // Counts a reached entity and reports progress about every 5 %.
  virtual void NextEntity();
  // Pen (kind 0): a changed colour goes to SetStrokeColor.  Brush and font
  // (1, 2): every colour goes to SetFillColor.  Others: nothing.  A colour
  // code (a value with a non-zero high byte) stands for the copy's default
  // colour: writers see $00BBGGRR values only.
  virtual void SetColor(int32_t Color, uint8_t Kind);
  virtual void SetFont(const TFont& Font);
  virtual void SetPenWidth(double Width);
  // The copy's clipping rectangle (measured from the extents' top-left
  // corner, Y negative downwards), mirrored within the extents' height when
  // IsFlipY; without one the copy's extents.
  virtual void GetExtents(TFRect& Box);
  virtual void GetPageRect(TRect& R);
  virtual int32_t GetFillColor() const;
  virtual double GetLineWeightFactor() const;
  // Millimetres per page unit.
  virtual double GetUnitScale() const;
  virtual int32_t GetStrokeColor() const;
  virtual bool IsFlipY() const;
  virtual void EndPage(int32_t Index);
  virtual void BeginPage(int32_t Index);
  // A TqdBitmap is turned by Angle degrees in quarter turns (True); other
  // graphics are left (False).
  virtual bool PrepareBitmap(TGraphic* Bitmap, int32_t Angle);
  virtual void SetFillColor(int32_t Color);
  virtual void SetStrokeColor(int32_t Color);
  // True for a metafile of more than 25,000,000 pixels (width times height
  // in 64 bits).
  virtual bool IsMetafileTooLarge(const TGraphic* Graphic) const;

  double GetPenWidth() const noexcept { return PenWidth; }

protected:
  // The drawing pass: every chosen layout drawn as one page between
  // BeginPage and EndPage; the copy's clipping rectangle and plot-settings
  // flag, CurrentGDIAdapter and the document's drawing-state pointer are
  // as before afterwards, also when a primitive raised.
  void SaveToStreamCustom(TStream& Stream) override;
  // The progress handler runs with the glyph sink that was current before
  // the save, so that it may draw text on screen.
  void DoProgress(TProgressStage Stage, uint8_t Percent) override;

  // Calls Proc(Index, Layout) for each chosen layout in page order.
  void ForEachLayout(const std::function<void(int32_t, TqdDXFLayout*)>& Proc);
  void ExportPage(int32_t Index, TqdDXFLayout* Layout);

  std::unique_ptr<TqdCADImage> Image;
  int32_t StrokeColor = 0x1FFFFFFF;
  // 64-bit counts: a walk may reach more than 2^31 / 100 entities.
  int64_t EntityTotal = 0;
  int64_t EntityDone = 0;
  int64_t ProgressStep = 0;
  int64_t LastReported = 0;
  int32_t FillColor = 0x1FFFFFFF;
  TqdGDIAdapter* SavedGDIAdapter = nullptr;
  uint8_t LayoutMode = 4;
  std::string LayoutName;
  double Scale = 1.0;
  int32_t PageSize = 0;
  double PenWidth = 0.0;
  bool UsePlotSettings = false;

private:
  void BindEvents();
  // A layout whose box was never measured gets the copy's extents from the
  // boxes of its entities.
  void MeasureUnloadedLayout(TqdDXFLayout* Layout);
  void CountEntities();
  // True while a save has swapped CurrentGDIAdapter.
  bool AdapterSwapped = false;
};

}  // namespace qd
