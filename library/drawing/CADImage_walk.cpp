// The draws of the drawing image: the screen draw, the export draw, the fit
// of the drawing into the target rectangle and the per-entity callback of
// the layout walk with its culling, colours and pen widths.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

#include "document/DXFConv.h"
#include "document/DXFConv_effective.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_viewport.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction.h"
#include "platform/MetafileCanvas.h"

namespace qd {

namespace {

// The colour names of the class library that a pen-width table may use.
struct TColorIdent {
  std::string_view Name;
  int32_t Color;
};
// Looked up by KeyColor in table order, comparing names without case, so a key written as "CLRED"
// or "clred" finds the same entry as "clRed".
constexpr TColorIdent ColorIdents[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},     {"clGreen", 0x008000},    {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},     {"clTeal", 0x808000},     {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},        {"clLime", 0x00FF00},     {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF},    {"clAqua", 0xFFFF00},     {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080}, {"clWhite", 0xFFFFFF},      {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},  {"clMedGray", 0xA4A0A0},    {"clNone", 0x1FFFFFFF},   {"clDefault", 0x20000000},
};

// True only for equal lengths with each byte equal after std::tolower in the current C locale;
// "ByLayer" matches "BYLAYER", but multi-byte characters are compared byte by byte with no
// folding.
bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

// Returns a view into the caller's string, so that string must outlive the result; an all-space
// input gives an empty view.
std::string_view Trim(std::string_view S) {
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.front()))) S.remove_prefix(1);
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.remove_suffix(1);
  return S;
}

// The colour of a pen-width table key: a colour name or an integer (0 when
// it is neither).
int32_t KeyColor(std::string_view Key) {
  // Names are tried before numbers. The integer must fill the whole key: "255" gives 255, "12ab"
  // or "+5" give 0, and so does a value outside int32_t, because from_chars then reports an error.
  for (const TColorIdent& I : ColorIdents)
    if (SameText(I.Name, Key)) return I.Color;
  int32_t V = 0;
  const auto [End, Err] = std::from_chars(Key.data(), Key.data() + Key.size(), V);
  return Err == std::errc() && End == Key.data() + Key.size() ? V : 0;
}

// The draw's hold on the document: its drawing state points at the image's
// for the length of the draw only, also when an exception leaves it (the
// document outlives images that share it, and its entities read the state).
class TDrawStateBinding {
public:
  // The previous state is read before the new one is set, so nested bindings unwind in reverse
  // order; Doc must not be null.
  TDrawStateBinding(TqdDXFConverter* Doc, TqdDrawState* State) : Doc(Doc), Previous(Doc->GetDrawState()) {
    Doc->SetDrawState(State);
  }
  ~TDrawStateBinding() { Doc->SetDrawState(Previous); }
  TDrawStateBinding(const TDrawStateBinding&) = delete;
  TDrawStateBinding& operator=(const TDrawStateBinding&) = delete;

private:
  TqdDXFConverter* Doc;
  TqdDrawState* Previous;
};

// R grown to hold P.
void GrowRect(TRect& R, const TPoint& P) {
  // Starting from an inverted rectangle (Left and Top large, Right and Bottom small), the first
  // point sets all four edges.
  R.Left = std::min(R.Left, P.X);
  R.Top = std::min(R.Top, P.Y);
  R.Right = std::max(R.Right, P.X);
  R.Bottom = std::max(R.Bottom, P.Y);
}

// The comparisons are inclusive, so rectangles that share only an edge or a corner count as
// meeting: A.Right == 10 with B.Left == 10 gives true.
bool IntersectsTouching(const TRect& A, const TRect& B) {
  return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

}  // namespace

// ---------------------------------------------------------------- fitting

void TqdCADImage::MapTargetRect(const TRect& R, const TFRect& Box, const TFRect* Clip, TRect& Target) const {
  // Without a clip window the target is R itself. With one, R shows the window, and the target is
  // widened so that the window lands on R.
  Target = R;
  if (Clip == nullptr) return;
  const double W = R.Right - R.Left, CW = Clip->Right() - Clip->Left();
  // BX is pixels per drawing unit. Example: R 100 wide and a window from 50 to 100 (CW 50) give BX
  // 2 and Target.Left = R.Left − 100; a box 200 wide then makes the target 400 pixels wide.
  const double BX = CW != 0 ? W / CW : 1.0;
  Target.Left = R.Left - DeviceRound(Clip->Left() * BX);
  Target.Right = Target.Left + DeviceRound(CW != 0 ? W * (Box.Right() - Box.Left()) / CW : BX * (Box.Right() - Box.Left()));
  // BY comes out negative because CH is negative; the height uses |CH|, so Target.Bottom −
  // Target.Top stays positive for a box whose Top is above its Bottom.
  const double H = R.Bottom - R.Top, CH = Clip->Bottom() - Clip->Top();  // negative
  const double BY = CH != 0 ? H / CH : 1.0;
  Target.Top = R.Top - DeviceRound(Clip->Top() * BY);
  Target.Bottom =
      Target.Top + DeviceRound(CH != 0 ? H * (Box.Top() - Box.Bottom()) / std::fabs(CH) : BY * (Box.Top() - Box.Bottom()));
}

void TqdCADImage::SetDrawRect(const TRect& R) {
  // Y is flipped except when exporting to a document whose Y axis points up; the converter is only
  // read when exporting.
  const bool FlipY = !(IsExporting && Converter->GetYAxisUp());
  TFMatrix Layout;
  GetLayoutMatrix(Layout);
  TFRect Box;
  GetDrawingBox(Box);
  TFMatrix M;
  BuildFitMatrix(Layout, FitCentre, Box, double(R.Left), double(R.Top), double(R.Right), double(R.Bottom), Stretch,
                 FlipY, M);
  SetDrawMatrix(M);
}

bool TqdCADImage::PaperClipRect(TRect& Paper) const {
  // Plot settings clip only when UsePlotSettings is on and the layout has settings; a window plot
  // uses its plot area, any other type uses the paper area.
  if (!UsePlotSettings || CurrentLayout == nullptr || CurrentLayout->GetPlotSettings() == nullptr) return false;
  const TqdDXFPlotSettings* PS = CurrentLayout->GetPlotSettings();
  ScreenRectOfBox(PS->GetData()->PlotType == PlotTypeWindow ? PS->GetPlotArea() : PS->GetPaperArea(), Paper);
  return true;
}

// ---------------------------------------------------------------- the screen draw

void TqdCADImage::Draw(TDeviceContext& DC, const TRect& R) const {
  // The graphic interface draws through a constant graphic; a draw changes
  // only draw-time state of the image (matrix, caches, target), never what
  // it shows, and images are never made constant.
  const_cast<TqdCADImage*>(this)->DrawCanvas(DC, R);
}

void TqdCADImage::DrawCanvas(TDeviceContext& DC, const TRect& R) {
  if (CurrentLayout == nullptr) return;
  TFRect Box;
  GetDrawingBox(Box);
  TRect Target;
  MapTargetRect(R, Box, ClippingRect.get(), Target);
  // Without FitOnDraw the draw matrix from the last fit is kept; a fit that throws ends the draw
  // before the device is touched.
  if (FitOnDraw) {
    try {
      SetDrawRect(Target);
    } catch (const Exception&) {
      return;  // a drawing that cannot be fitted draws nothing
    }
  }
  // Degenerate targets and non-finite fits give nothing on the device.
  if (!std::isfinite(DrawState.DrawMatrix[0].X) || !std::isfinite(DrawState.DrawMatrix[3].X)) return;

  // Canvas stays set only for the length of the walk; TRestore sets it back to null.
  Canvas = &DC;
  const TGraphicsMode OldMode = DC.SetGraphicsMode(TGraphicsMode::Compatible);
  const TPalette* OldPalette = DC.SelectPalette(&ImagePalette(), true);
  const int32_t HorzRes = DC.GetDeviceCaps(TDeviceCap::HorzRes);
  // Millimetres per pixel: a device 320 mm wide at 1280 pixels gives 0.25. It is 0 when the
  // resolution is unknown, and the pen-width code then divides by 1 instead.
  MillimetresPerPixel = HorzRes > 0 ? double(DC.GetDeviceCaps(TDeviceCap::HorzSize)) / HorzRes : 0.0;
  SavedPen = DC.GetPen();
  SavedBrush = DC.GetBrush();
  SavedTextColor = DC.GetTextColor();
  const uint32_t OldAlign = DC.GetTextAlign();
  const TStretchMode OldStretch = DC.GetStretchBltMode();

  // The canvas's clip when the draw started; everything below puts it back.
  SavedClipRegion.reset();
  // The clip found on entry is kept, or left empty when there is none, and TRestore selects that
  // same region again.
  if (DC.HasClipRgn()) {
    SavedClipRegion = std::make_unique<TRegion>();
    DC.GetClipRgn(*SavedClipRegion);
  }
  const bool OldMetafileMode = MetafileMode;
  // Built only after every saved value is read, so any return or exception from here on restores
  // the device, clears the line pointers and resets the point buffers.
  struct TRestore {
    TqdCADImage& Self;
    TDeviceContext& DC;
    bool OldMetafileMode;
    TGraphicsMode OldMode;
    const TPalette* OldPalette;
    uint32_t OldAlign;
    TStretchMode OldStretch;
    ~TRestore() {
      Self.MetafileMode = OldMetafileMode;
      DC.SelectClipRgn(Self.SavedClipRegion.get());
      Self.SavedClipRegion.reset();
      DC.SelectPalette(OldPalette, true);
      DC.SelectPen(Self.SavedPen);
      DC.SelectBrush(Self.SavedBrush);
      DC.SetTextColor(Self.SavedTextColor);
      DC.SetTextAlign(OldAlign);
      DC.SetStretchBltMode(OldStretch);
      DC.SetGraphicsMode(OldMode);
      Self.Canvas = nullptr;
      Self.CurrentLines = Self.LayerLines = nullptr;
      Self.ResetPointBuffers(false);
    }
  } Restore{*this, DC, OldMetafileMode, OldMode, OldPalette, OldAlign, OldStretch};

  // The paper clip is applied before the background fill and the sheet, so both are clipped by it
  // as well.
  if (TRect Paper; PaperClipRect(Paper)) {
    TRegion Region(Paper);
    ApplyClipRegion(nullptr, Region, true);
  }
  // Metafile mode turns off rectangle culling in EntityProc and makes ClipBox the target instead
  // of the device clip box.
  if (dynamic_cast<TMetafileCanvas*>(&DC) != nullptr) MetafileMode = true;

  DC.RealizePalette();
  // Every draw starts with default colours and pen width 0, so no colour or width carries over
  // from an earlier draw.
  DrawState.CurrentColor = DefaultColor;
  PenColor = BrushColor = FontColor = DefaultColor;
  DC.SelectPen(MakePen(TPenStyle::Solid, 0, TColor(DefaultColor)));
  DC.SelectBrush(MakeSolidBrush(TColor(DefaultColor)));
  DC.SetTextColor(TColor(DefaultColor));
  CanvasFont.SetColor(TColor(DefaultColor));
  PenWidth = 0;
  DC.SetTextAlign(taBaseline);

  if (!GetTransparent()) {
    // The sheet colour is used on paper layouts, or on the model layout when SheetInModel is on;
    // otherwise the background colour is used.
    const bool Sheet = ShowPaperSheet && (!TqdDXFLayout::IsModel(CurrentLayout) || SheetInModel);
    SetColor(Sheet ? 0xC0C0C0 : BackgroundColor, ckBrush);
    if (FillBackground) DC.FillRect(R, DC.GetBrush());
    if (ShowPaperSheet && !IsExporting) DrawSheet();
  }

  // Declared after TRestore, so the binding is destroyed first and the document lets go of
  // DrawState before the device is restored.
  TDrawStateBinding Binding(Converter, &DrawState);
  TqdExpandInsertsGuard Expand(Converter, false);

  if (IsBadBox(FixedExtents) == 0) {
    TRect F;
    ScreenRectOfBox(FixedExtents, F);
    // One pixel wider on each side, so lines lying on the fixed extents are not clipped away.
    DC.IntersectClipRect(F.Left - 1, F.Top - 1, F.Right + 1, F.Bottom + 1);
  }
  // The clip uses R, not Target, which can reach beyond R when a clipping window is set.
  if (ClippingRect) DC.IntersectClipRect(R.Left, R.Top, R.Right, R.Bottom);
  if (MetafileMode)
    ClipBox = Target;
  else
    DC.GetClipBox(ClipBox);
  DC.SetStretchBltMode(TStretchMode::Halftone);

  // For each entity, EntityProc runs before its contents are walked and AfterEntity runs after
  // them; this pairs viewports, inserts and xrefs with their ends.
  CurrentLayout->Iterate(
      Converter, [this](TqdDXFEntity* E) { return EntityProc(E); },
      [this](TqdDXFEntity* E) { return AfterEntity(E); });
}

// ---------------------------------------------------------------- the export draw

void TqdCADImage::DrawForExport(const TRect& R) {
  if (CurrentLayout == nullptr) return;
  TFRect Box;
  GetDrawingBox(Box);
  TRect Target;
  MapTargetRect(R, Box, ClippingRect.get(), Target);
  // Unlike the screen draw, an export always fits; a drawing that cannot be fitted is not
  // exported.
  try {
    SetDrawRect(Target);
  } catch (const Exception&) {
    return;
  }
  // Whatever leaves the walk, the clip stack is emptied and the document
  // lets go of the image's drawing state.
  struct TEnd {
    TqdCADImage& Self;
    ~TEnd() {
      Self.SavedClipRegions.clear();
      Self.ExportClipRegion.reset();
      Self.CurrentLines = Self.LayerLines = nullptr;
      Self.ResetPointBuffers(false);
    }
  } End{*this};
  // The binding is declared after the guard, so it is released first; TEnd runs after both.
  TqdExpandInsertsGuard Expand(Converter, false);
  TDrawStateBinding Binding(Converter, &DrawState);
  // Culling uses the whole export rectangle.
  ClipBox = R;
  PenColor = BrushColor = 0xFFFFFF;
  SetColor(0, ckPen);
  SetColor(0, ckBrush);
  SavedClipRegions.clear();
  std::unique_ptr<TRegion> Initial;
  // The clip comes from ClippingRect first, else from the plot paper; with neither, an empty
  // pointer is passed on.
  if (ClippingRect) {
    Initial = std::make_unique<TRegion>(R);
  } else if (TRect Paper; PaperClipRect(Paper)) {
    Initial = std::make_unique<TRegion>(Paper);
  }
  SetClipRegion(nullptr, std::move(Initial));
  CurrentLayout->Iterate(
      Converter, [this](TqdDXFEntity* E) { return EntityProc(E); },
      [this](TqdDXFEntity* E) { return AfterEntity(E); });
}

// ---------------------------------------------------------------- the per-entity callback

int32_t TqdCADImage::EntityProc(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return 0;
  // The insert chain the walk is in, used to resolve BYLAYER, BYBLOCK, layers and colours.
  const TqdDXFInsert* Inserts = DrawState.CurrentInsert;
  // 1. The line pattern; BYBLOCK and BYLAYER are names compared without
  // case, like every table name.
  CurrentLines = Entity->GetLines();
  LayerLines = nullptr;
  if (const TqdDXFLineType* LT = Entity->GetLineType()) {
    const std::string Name = LT->GetName();
    if (SameText(Name, "BYBLOCK")) {
      CurrentLines = DrawState.BlockLines;
    } else if (SameText(Name, "BYLAYER")) {
      if (const TqdDXFLayer* Layer = GetEffectiveLayer(Entity, Inserts)) {
        CurrentLines = Layer->GetLines();
        LayerLines = CurrentLines;
      }
    }
  }
  // Every entity leaves this step with a non-null line pattern.
  if (CurrentLines == nullptr) CurrentLines = &ImageDefaultLines();
  // The event fires for each entity reached, including those culled below.
  if (IsExporting && Events.OnNextEntity) Events.OnNextEntity();

  const uint8_t Kind = Entity->GetEntType() & 0x7F;
  // A viewport is always dispatched, even when off screen or hidden, so that AfterViewport finds
  // its state; its visibility only decides whether the frame is drawn.
  if (Kind == ceViewport) {
    if (auto* V = dynamic_cast<TqdDXFViewport*>(Entity)) V->SetDrawFrame(IsEntityVisible(Entity, Inserts, false));
    DrawState.CurrentColor = GetEntityColor(Entity, Inserts);
    SetColor(DrawState.CurrentColor, ckPen);
    SetPenWidth(1);
    return DrawEntity(Entity);
  }
  // ATTMODE 0 hides attribute definitions and attributes; returning 0 also keeps their contents
  // from being walked.
  if ((Kind == ceAttdef || Kind == ceAttrib) && Converter->GetHeadVars()->ATTMODE == 0) return 0;

  // The screen box from the entity's own points or its box corners.
  ScreenBox = IsExporting ? GDIRect27 : GDIRect16;
  // All points are counted, but only the first eight are kept in EntityPoints.
  EntityPointCount = 0;
  auto Collect = [this](const TFPoint& P) {
    TPoint Pt;
    WorldToScreen(P, Pt);
    GrowRect(ScreenBox, Pt);
    if (EntityPointCount < 8) EntityPoints[size_t(EntityPointCount)] = Pt;
    ++EntityPointCount;
  };
  PointsCollected = Entity->EnumPoints(DrawState.NotPlainMatrix != 0, MakeFPointMethod(Collect));
  // With a non-solid layer line pattern the points are marked as not collected, whatever
  // EnumPoints returned.
  if (LayerLines != nullptr && !LayerLines->IsSolid()) PointsCollected = false;

  // One pixel is added to the right and bottom so a single point has area: a point at (5,5) gives
  // the probe 5,5,6,6.
  const TRect Probe{ScreenBox.Left, ScreenBox.Top, ScreenBox.Right + 1, ScreenBox.Bottom + 1};
  // Metafile canvases draw every entity that passes the visibility test, whatever its screen box.
  if (!IsRectVisible(Probe) && !MetafileMode) return 0;
  if (!IsEntityVisible(Entity, Inserts, false)) return 0;

  // The colour is set before the pen width, because ApplyEntityPenWidth matches its table against
  // the pen colour.
  DrawState.CurrentColor = GetEntityColor(Entity, Inserts);
  SetColor(DrawState.CurrentColor, ckPen);
  ApplyEntityPenWidth(Entity);
  return DrawEntity(Entity);
}

bool TqdCADImage::IsRectVisible(const TRect& R) const {
  if (!IntersectsTouching(R, ClipBox)) return false;
  // When exporting with a clip region and a non-empty clip stack, the box, grown once more by a
  // pixel, must also meet that region.
  if (IsExporting && ExportClipRegion && !SavedClipRegions.empty()) {
    const TRect Grown{R.Left, R.Top, R.Right + 1, R.Bottom + 1};
    return ExportClipRegion->IntersectsRect(Grown);
  }
  return true;
}

bool TqdCADImage::IsEntityVisible(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts, bool Nested) {
  if (!Entity->GetVisible() || IsBadBox(Entity->GetBox()) != 0) return false;
  const TqdDXFLayer* Layer = GetEffectiveLayer(Entity, Inserts);
  // A block reference on a layer that is off is still walked at top level, but not when Nested.
  // Frozen layers hide it in every case.
  const bool Visible = Layer == nullptr || Layer->GetVisibility() || (!Nested && Entity->IsBlockReference());
  if (!Visible) return false;
  if (Layer != nullptr && (IsLayerFrozen(Layer) || Layer->GetViewportFrozen() != 0)) return false;
  if ((Entity->GetEntType() & 0x7F) == cePoint) {
    // Point display mode 1 hides every point entity.
    if (Converter->GetPointDisplayMode() == 1) return false;
    // The definition points of a dimension follow the dimension.
    if (Inserts != nullptr && (Inserts->GetEntType() & 0x7F) == ceDimension) {
      auto* Dim = const_cast<TqdDXFInsert*>(Inserts);
      // Nested is true here, so a dimension on a layer that is off hides its definition points as
      // well.
      return IsEntityVisible(Dim, Dim->GetDrawParent(), true);
    }
  }
  return true;
}

int32_t TqdCADImage::GetEntityColor(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts) {
  // Draw mode 1 draws everything in the default colour.
  int32_t C = DrawMode == 1 ? DefaultColor : GetEffectiveColor(Entity, Inserts);
  // Inside inserts without any layer the chain answers with the BYLAYER or
  // BYBLOCK code itself; a device cannot draw a code, so such entities take
  // the foreground colour like every other unresolved one.
  if (uint32_t(C) == ColorCodeByLayer || uint32_t(C) == ColorCodeByBlock) C = int32_t(ColorCodeDefault);
  const TqdColorCAD Own = Entity->GetColorCAD();
  // An inactive own colour index from 250 to 255 that resolves to the background colour is swapped
  // for ContrastColor.
  if (Own.Active == 0 && Own.Color >= 250 && Own.Color <= 255 && C == BackgroundColor) C = ContrastColor;
  return C;
}

void TqdCADImage::ApplyDrawModeColours() {
  // Mode 1 sets the default colour and mode 2 a fixed grey for both font and pen; any other mode
  // leaves the colours unchanged.
  if (DrawMode == 1) {
    SetColor(DefaultColor, ckFont);
    SetColor(DefaultColor, ckPen);
  } else if (DrawMode == 2) {
    SetColor(0x808080, ckFont);
    SetColor(0x808080, ckPen);
  }
}

// ---------------------------------------------------------------- pen widths

void TqdCADImage::ApplyEntityPenWidth(TqdDXFEntity* Entity) {
  // The width is 0 unless ShowLineWeight is on, or unless a table line matches.
  double W = 0.0;
  if (ShowLineWeight) W = LineWeightScale * LineWeightPixels(Entity, DrawState.CurrentInsert);
  // The table applies only on screen. Each line is "key=millimetres", and lines without "=" are
  // skipped. Every matching line overwrites W, so the last match wins and replaces the line-weight
  // width.
  if (PenWidthTable.GetCount() > 0 && !IsExporting) {
    const int32_t Pen = Canvas != nullptr ? int32_t(Canvas->GetPen().Color) : PenColor;
    for (int32_t I = 0; I < PenWidthTable.GetCount(); ++I) {
      const std::string& Line = PenWidthTable.Get(I);
      const size_t Eq = Line.find('=');
      if (Eq == std::string::npos) continue;
      const int32_t Key = KeyColor(Trim(std::string_view(Line).substr(0, Eq)));
      // Key 0 (black, or an unreadable key) also matches a pen holding ColorCodeDefault, and a
      // ColorCodeDefault key also matches a pen in DefaultColor.
      const bool Match = Key == Pen || (Key == 0 && uint32_t(Pen) == ColorCodeDefault) ||
                         (uint32_t(Key) == ColorCodeDefault && Pen == DefaultColor);
      if (!Match) continue;
      // Millimetres with "." whatever the process-wide separator says.
      const double MM = StrToFloatPrefixDef(Trim(std::string_view(Line).substr(Eq + 1)), 0.0);
      const double PerPixel = MillimetresPerPixel != 0 ? MillimetresPerPixel : 1.0;
      // Example: "clRed=0.5" at 0.25 mm per pixel gives 2 pixels, then times LineWeightScale.
      W = LineWeightScale * double(DeviceRound(MM / PerPixel));
    }
  }
  SetPenWidth(W);
}

double TqdCADImage::LineWeightPixels(TqdDXFEntity* Entity, const TqdDXFInsert* Inserts) {
  // Example: 0.5 mm with factor 1 at 0.25 mm per pixel gives 2 pixels.
  double W = GetEffectiveLineWeight(Entity, Inserts);
  ScaleLineWeight(W);
  W /= MillimetresPerPixel != 0 ? MillimetresPerPixel : 1.0;
  // Negative, NaN or near-zero widths become NullWidth.
  if (!(W >= 0) || std::fabs(W) < 1e-9) return NullWidth;
  return W;
}

void TqdCADImage::ScaleLineWeight(double& Width) {
  // The factor is applied before the cap, so the result never exceeds MaxLineWeightMM.
  Width *= GetLineWeightFactor();
  if (Width > MaxLineWeightMM) Width = MaxLineWeightMM;
}

// ---------------------------------------------------------------- projections

void TqdCADImage::WorldToScreen(const TFPoint& P, TPoint& Pt) const noexcept {
  // Rounds to whole device pixels; WorldToScreenF below keeps the fractions.
  TransformToPoint(P, DrawState.DrawMatrix, Pt);
}

void TqdCADImage::WorldToScreenF(const TFPoint& P, TFPoint& Q) const noexcept {
  Q = TransformFPoint(P, DrawState.DrawMatrix);
}

void TqdCADImage::PixelsToUnits(double& A, double& B, bool UseDrawMatrix, double Pixels) const noexcept {
  // Both outputs get the same value, taken from the backup matrix when UseDrawMatrix is false.
  A = B = MatrixScaledValue(UseDrawMatrix ? DrawState.DrawMatrix : DrawState.DrawMatrixBackup, Pixels);
}

void TqdCADImage::ScreenRectOfBox(const TFRect& Box, TRect& R) const noexcept {
  // All eight corners, both Z levels included, are projected, because a tilted view can push any
  // of them to the edge of the rectangle.
  R = TRect{MaxIntCoordinate, MaxIntCoordinate, -MaxIntCoordinate, -MaxIntCoordinate};
  for (int I = 0; I < 8; ++I) {
    const TFPoint C{(I & 1) ? Box.Right() : Box.Left(), (I & 2) ? Box.Top() : Box.Bottom(),
                    (I & 4) ? Box.Z2() : Box.Z1()};
    TPoint P;
    WorldToScreen(C, P);
    GrowRect(R, P);
  }
}

// ---------------------------------------------------------------- dispatch

int32_t TqdCADImage::DrawEntity(TqdDXFEntity* Entity) {
  // The low seven bits give the kind. Only the insert and dimension branches can return nonzero,
  // which asks the walk to expand the block.
  switch (Entity->GetEntType() & 0x7F) {
    case cePoint:
      DrawPoint(Entity);
      return 0;
    case ceLine:
      DrawLine(Entity);
      return 0;
    case ceSolid:
    case ceTrace:
      DrawSolid(Entity);
      return 0;
    case ceCircle:
      DrawCircle(Entity);
      return 0;
    case ceArc:
    case ceEllipse:
      DrawArc(Entity);
      return 0;
    case cePolyline:
    case ceLWPolyline:
    case 39:
      DrawPolyline(Entity);
      return 0;
    case ceSpline:
    case ceHelix:
      DrawSpline(Entity);
      return 0;
    case ceLeader:
      DrawLeader(Entity);
      return 0;
    case ce3dFace:
      Draw3dFace(Entity);
      return 0;
    case ceInsert:
    case ceTolerance:
    case ceMText:
    case ceAcadTable:
    case ceMLine:
      return DrawInsert(Entity);
    case ceDimension:
      return DrawDimension(Entity);
    case ceRegion:
    case ceBody:
    case ce3dSolid:
    case 46:
    case 47:
    case ceBrepIndexFace:
    case ceProxy:
      return 0;  // their contents are walked whatever the answer
    case 28:
    case cePolyPolygon:
    case ceGradientPolygon:
    case ceCurvePolygon:
    case ceHatch:
      DrawPolyPolygon(Entity);
      return 0;
    case ceMPolygon:
      DrawMPolygon(Entity);
      return 0;
    case ceWipeout:
      DrawWipeout(Entity);
      return 0;
    case ceImageEnt:
      DrawImageEnt(Entity);
      return 0;
    case ceOle2Frame:
      DrawOle(Entity);
      return 0;
    case ceShape:
      DrawShape(Entity);
      return 0;
    case ceText:
    case ceAttdef:
    case ceAttrib:
      DrawText(Entity);
      return 0;
    case ceViewport:
      DrawViewport(Entity);
      return 0;
    case ceFlatPoly:
      if (const auto* Flat = dynamic_cast<const IqdFlatPolyHolder*>(Entity))
        DrawProxyPolylines(Entity, Flat->GetFlatPoly());
      return 0;
    case ceFlatHatch:
      if (const auto* Flat = dynamic_cast<const IqdFlatPolyHolder*>(Entity))
        DrawProxyPolygons(Entity, Flat->GetFlatPoly());
      return 0;
    case ceXref:
      // Pushes the nested font list; AfterEntity pops it through AfterXref once the xref's
      // contents are walked.
      BeginXref(Entity);
      return 0;
    default:
      return 0;
  }
}

int32_t TqdCADImage::AfterEntity(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return 0;
  // These are the only kinds closed after their contents; the function always returns 0.
  switch (Entity->GetEntType() & 0x7F) {
    case ceInsert:
    case ceDimension:
    case ceMText:
      AfterInsert(Entity);
      break;
    case ceViewport:
      AfterViewport(Entity);
      break;
    case ceXref:
      AfterXref(Entity);
      break;
    default:
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- the paper sheet

void TqdCADImage::DrawSheet() {
  if (Canvas == nullptr || CurrentLayout == nullptr) return;
  // The model layout shows no sheet unless SheetInModel is on; without plot settings no sheet is
  // drawn.
  if (TqdDXFLayout::IsModel(CurrentLayout) && !SheetInModel) return;
  const TqdDXFPlotSettings* PS = CurrentLayout->GetPlotSettings();
  if (PS == nullptr) return;
  const TFRect Printable = PS->GetPrintableArea(), Window = PS->GetPlotWindow(), Paper = PS->GetPaperArea();
  auto Quad = [this](const TFRect& B, bool Fill) {
    std::array<TPoint, 5> P;
    const TFPoint C[4] = {{B.Left(), B.Top(), 0}, {B.Right(), B.Top(), 0}, {B.Right(), B.Bottom(), 0},
                          {B.Left(), B.Bottom(), 0}};
    for (size_t I = 0; I < 4; ++I) WorldToScreen(C[I], P[I]);
    // The fifth point closes the outline for Polyline; Polygon uses only the first four.
    P[4] = P[0];
    if (Fill)
      Canvas->Polygon(P.data(), 4);
    else
      Canvas->Polyline(P.data(), 5);
  };
  // The printable area is filled with the background colour over the grey sheet.
  SetColor(BackgroundColor, ckBrush);
  SetStyle(int32_t(TPenStyle::Solid), ckPen);
  Quad(Printable, true);
  if (PS->GetData()->PlotType == PlotTypeWindow && Printable.Left() > Window.Left() &&
      Printable.Bottom() > Window.Bottom() && Printable.Right() < Window.Right() && Printable.Top() < Window.Top())
    Quad(Printable, true);
  if (ShowPrintableFrame) {
    SetStyle(1, ckBrush);
    SetStyle(int32_t(TPenStyle::Dash), ckPen);
    // The dashed paper frame is white on a black background and black on any other.
    SetColor(BackgroundColor == 0 ? 0xFFFFFF : 0, ckPen);
    Quad(Paper, false);
  }
  // The pen style is set back to solid for the walk that follows.
  SetStyle(int32_t(TPenStyle::Solid), ckPen);
}

}  // namespace qd
