/*
 * Drives a page export through a private copy of a source image. The constructor makes and
 * configures the copy and routes each of its drawing events to a virtual primitive of this class,
 * whose defaults do nothing or only store a value. SaveToStreamCustom is the pass: a guard records
 * the copy's and the document's state, entities are counted once, the glyph adapter is swapped to
 * ExportAdapter, and ForEachLayout runs ExportPage for each chosen layout. ExportPage resets the
 * cached colours, measures a layout whose box is empty, then brackets the copy's DrawForExport
 * between BeginPage and EndPage inside the rectangle from GetPageRect. Progress flows from
 * NextEntity to DoProgress.
 */
#include "export/SimpleExport.h"

#include <algorithm>
#include <limits>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "graphics/qdBitmap.h"
#include "platform/Metafile.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

// Layout names compare without regard to the case of ASCII letters.
bool SameName(const std::string& A, const std::string& B) {
  // Names of different lengths never match. Only the bytes 'a' to 'z' are folded to upper case;
  // every other byte must be equal as it is, so "Layout1" matches "LAYOUT1" but accented letters
  // match only themselves.
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I) {
    char X = A[I], Y = B[I];
    if (X >= 'a' && X <= 'z') X = char(X - 32);
    if (Y >= 'a' && Y <= 'z') Y = char(Y - 32);
    if (X != Y) return false;
  }
  return true;
}

// Puts back, whatever leaves the save, what the drawing pass changes on the
// copy and its document.
class TSaveStateGuard {
public:
  // Every value is read here, at construction. SaveToStreamCustom builds the guard before it
  // touches the clipping rectangle or the plot flag, so these are the values from before the save.
  // The clipping rectangle is held by value, not as the copy's pointer.
  TSaveStateGuard(TqdCADImage& AImage, TqdDXFConverter* ADoc)
      : Image(AImage),
        Doc(ADoc),
        UsePlot(AImage.GetUsePlotSettings()),
        HadClip(AImage.GetClippingRect() != nullptr),
        Clip(HadClip ? *AImage.GetClippingRect() : TFRect{}),
        Layout(AImage.GetCurrentLayout()),
        LayoutIndex(ADoc != nullptr ? ADoc->GetCurrentLayoutIndex() : 0),
        State(ADoc != nullptr ? ADoc->GetDrawState() : nullptr) {}
  // Runs on any exit from the save, including a throw from a primitive.
  ~TSaveStateGuard() {
    Image.SetIsExporting(false);
    Image.SetUsePlotSettings(UsePlot);
    Image.SetClippingRect(HadClip ? &Clip : nullptr);
    if (Doc != nullptr) {
      // The shared document's current layout and drawing state are the
      // source image's business: a save leaves them as it found them.
      Doc->SetCurrentLayoutIndex(LayoutIndex);
      Doc->SetDrawState(State);
    }
    // The document's layout index is set again after SetCurrentLayout, so the saved index is what
    // remains, whatever that call does to it.
    if (Image.GetCurrentLayout() != Layout) Image.SetCurrentLayout(Layout);
    if (Doc != nullptr) Doc->SetCurrentLayoutIndex(LayoutIndex);
  }
  // The guard holds a reference to the image; a copy would restore the same state twice.
  TSaveStateGuard(const TSaveStateGuard&) = delete;
  TSaveStateGuard& operator=(const TSaveStateGuard&) = delete;

private:
  TqdCADImage& Image;
  TqdDXFConverter* Doc;
  bool UsePlot;
  bool HadClip;
  TFRect Clip;
  TqdDXFLayout* Layout;
  uint8_t LayoutIndex;
  TqdDrawState* State;
};

}  // namespace

// ---------------------------------------------------------------- construction

TqdSimpleExport::TqdSimpleExport(TqdCADImage* Source) : TqdLarkspan(Source) {
  // The copy is made with the source's own class when its factory yields a TqdCADImage. Any other
  // object the factory makes is deleted by Made, because release is called only after the cast
  // succeeds.
  if (Source != nullptr && Source->GetClassInfo().Factory != nullptr) {
    std::unique_ptr<TObject> Made(Source->GetClassInfo().Factory());
    if (auto* Copy = dynamic_cast<TqdCADImage*>(Made.get())) {
      Made.release();
      Image.reset(Copy);
    }
  }
  // No factory, or a factory of another class: a plain image is used.
  if (!Image) Image = std::make_unique<TqdCADImage>();
  if (Source != nullptr) Image->Assign(Source);
  // Events are bound before the options below, so later changes to the options reach an image
  // already wired to this exporter.
  BindEvents();
  Image->SetTextOutputMode(3);
  Image->SetMillimetresPerPixel(GetUnitScale());
  Image->SetBackgroundColor(0xFFFFFF);
  Image->SetDefaultColor(0);
  Image->SetLineWeightScale(1.0);
  Image->SetBorderKind(1);
  Image->SetShowLineWeight(true);
  Image->SetShowImages(true);
  Image->SetNativeArcs(false);
  Image->SetNullWidth(1.0);
  // The points a page draw generates for curves are not left in the
  // shared document: a save does not grow the drawing.
  Image->SetKeepCurvePoints(false);
  // These repeat the member defaults: the layout mode 4 means the current layout.
  Scale = 1.0;
  LayoutMode = 4;
}

TqdSimpleExport::~TqdSimpleExport() = default;

// Each lambda captures this and calls a virtual member, so a writer's overrides receive the
// primitives. Image is owned by the exporter, so the bindings do not outlive it.
void TqdSimpleExport::BindEvents() {
  TqdDrawEvents& E = Image->Events;
  E.OnPixel = [this](const TPoint& P, int32_t Color) { DrawPixel(P, Color); };
  E.OnPolyline = [this](const TPoint* Points, int32_t Count) { DrawPolyline(Points, Count); };
  E.OnPolygon = [this](const TPoint* Points, int32_t Count) { DrawPolygon(Points, Count); };
  E.OnPolyPolyline = [this](const TPoint* Points, const int32_t* Counts, int32_t Count) {
    DrawPolyPolyline(Points, Counts, Count);
  };
  E.OnPolyPolygon = [this](const TPoint* Points, const int32_t* Counts, int32_t Count) {
    DrawPolyPolygon(Points, Counts, Count);
  };
  E.OnFillRects = [this](const TRect* Rects, int32_t Count) { FillRects(Rects, Count); };
  E.OnClipRects = [this](const TRect* Rects, int32_t Count) { ClipRects(Rects, Count); };
  E.OnCloseFigure = [this] { CloseFigure(); };
  E.OnDrawImage = [this](const TRect& R, const TGraphic* Graphic) { DrawImage(R, Graphic); };
  // The image reports (insertion corner, width-side end, graphic,
  // height-side end, far corner); the writers take the ring from the
  // insertion corner: P0 origin, P1 width end, P2 far corner, P3 height end.
  E.OnDrawImageCorners = [this](const TPoint& Origin, const TPoint& UCorner, const TGraphic* Graphic,
                                const TPoint& VCorner, const TPoint& FarCorner) {
    DrawImageCorners(Origin, UCorner, FarCorner, VCorner, Graphic);
  };
  E.OnSaveState = [this] { SaveState(); };
  E.OnRestoreState = [this] { RestoreState(); };
  E.OnNextEntity = [this] { NextEntity(); };
  E.OnSetColor = [this](int32_t Color, uint8_t Kind) { SetColor(Color, Kind); };
  E.OnSetFont = [this](const TFont& Font) { SetFont(Font); };
  E.OnSetPenWidth = [this](double Width) { SetPenWidth(Width); };
}

TqdDXFConverter* TqdSimpleExport::GetConverter() const { return Image->GetConverter(); }

// The base class takes its parameters first; the image settings are then written through to the
// copy, and the layout choice is stored for the next save.
void TqdSimpleExport::ApplyParams(const TqdExportParams& Params) {
  TqdLarkspan::ApplyParams(Params);
  SetBackgroundColor(Params.BackgroundColor);
  SetDefaultColor(Params.DefaultColor);
  SetNullWidth(Params.NullWidth);
  SetLineWeightScale(Params.LineWeightScale);
  SetShowLineWeight(Params.ShowLineWeight);
  SetDrawMode(Params.DrawMode);
  SetLayoutMode(Params.LayoutMode);
  SetLayoutName(Params.LayoutName);
}

// ---------------------------------------------------------------- settings

int32_t TqdSimpleExport::GetBackgroundColor() const { return Image->GetBackgroundColor(); }
void TqdSimpleExport::SetBackgroundColor(int32_t Value) { Image->SetBackgroundColor(Value); }
int32_t TqdSimpleExport::GetDefaultColor() const { return Image->GetDefaultColor(); }
void TqdSimpleExport::SetDefaultColor(int32_t Value) { Image->SetDefaultColor(Value); }
uint8_t TqdSimpleExport::GetDrawMode() const { return Image->GetDrawMode(); }
void TqdSimpleExport::SetDrawMode(uint8_t Value) { Image->SetDrawMode(Value); }
bool TqdSimpleExport::GetShowLineWeight() const { return Image->GetShowLineWeight(); }
void TqdSimpleExport::SetShowLineWeight(bool Value) { Image->SetShowLineWeight(Value); }
double TqdSimpleExport::GetLineWeightScale() const { return Image->GetLineWeightScale(); }
void TqdSimpleExport::SetLineWeightScale(double Value) { Image->SetLineWeightScale(Value); }
double TqdSimpleExport::GetNullWidth() const { return Image->GetNullWidth(); }
void TqdSimpleExport::SetNullWidth(double Value) { Image->SetNullWidth(Value); }
uint8_t TqdSimpleExport::GetTextOutputMode() const { return Image->GetTextOutputMode(); }
void TqdSimpleExport::SetTextOutputMode(uint8_t Value) { Image->SetTextOutputMode(Value); }

// ---------------------------------------------------------------- primitives' defaults

int32_t TqdSimpleExport::AfterGroupEntity(TqdDXFEntity*) { return 0; }
void TqdSimpleExport::ClipRects(const TRect*, int32_t) {}
void TqdSimpleExport::FillRects(const TRect*, int32_t) {}
void TqdSimpleExport::DrawImage(const TRect&, const TGraphic*) {}

// The image is drawn into the box of the four points. For example, P0 (10,20), P1 (30,20), P2
// (30,5) and P3 (10,5) give Left 10, Top 5, Right 30, Bottom 20. A rotated image is therefore
// drawn upright in its bounding rectangle.
void TqdSimpleExport::DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                                       const TGraphic* Graphic) {
  TRect R{P0.X, P0.Y, P0.X, P0.Y};
  for (const TPoint& P : {P1, P2, P3}) {
    R.Left = std::min(R.Left, P.X);
    R.Top = std::min(R.Top, P.Y);
    R.Right = std::max(R.Right, P.X);
    R.Bottom = std::max(R.Bottom, P.Y);
  }
  DrawImage(R, Graphic);
}

void TqdSimpleExport::DrawPixel(const TPoint&, int32_t) {}
void TqdSimpleExport::DrawPolygon(const TPoint*, int32_t) {}
void TqdSimpleExport::DrawPolyline(const TPoint*, int32_t) {}
void TqdSimpleExport::DrawPolyPolygon(const TPoint*, const int32_t*, int32_t) {}
void TqdSimpleExport::DrawPolyPolyline(const TPoint*, const int32_t*, int32_t) {}
void TqdSimpleExport::SetFont(const TFont&) {}
// The width is only stored, for GetPenWidth; nothing is written.
void TqdSimpleExport::SetPenWidth(double Width) { PenWidth = Width; }
int32_t TqdSimpleExport::GetFillColor() const { return FillColor; }
int32_t TqdSimpleExport::GetStrokeColor() const { return StrokeColor; }
double TqdSimpleExport::GetLineWeightFactor() const { return Image->GetLineWeightFactor(); }
double TqdSimpleExport::GetUnitScale() const { return 1.0; }
bool TqdSimpleExport::IsFlipY() const { return false; }
void TqdSimpleExport::EndPage(int32_t) {}
void TqdSimpleExport::BeginPage(int32_t) {}
void TqdSimpleExport::SetFillColor(int32_t) {}
void TqdSimpleExport::SetStrokeColor(int32_t) {}

// Graphics that are not a TqdBitmap are neither rotated nor changed.
bool TqdSimpleExport::PrepareBitmap(TGraphic* Bitmap, int32_t Angle) {
  auto* B = dynamic_cast<TqdBitmap*>(Bitmap);
  if (B == nullptr) return false;
  B->Rotate(Angle);
  return true;
}

bool TqdSimpleExport::IsMetafileTooLarge(const TGraphic* Graphic) const {
  if (Graphic == nullptr || !Graphic->Is<TMetafile>()) return false;
  // A product of 5000 by 5000 is exactly 25,000,000 and gives False; 5001 by 5000 gives True. The
  // 64-bit product cannot overflow for any two int32 sides.
  return int64_t(Graphic->GetWidth()) * int64_t(Graphic->GetHeight()) > 25000000;
}

// After masking, every colour has a zero high byte, so it can never equal the 0x1FFFFFFF that
// ExportPage stores. The first pen colour of every page therefore always reaches SetStrokeColor.
// Brush and font colours are passed on even when unchanged.
void TqdSimpleExport::SetColor(int32_t Color, uint8_t Kind) {
  // A colour code (BYLAYER, BYBLOCK, the default code) is no colour a
  // writer can show: it stands for the default colour.
  if ((uint32_t(Color) & 0xFF000000u) != 0) Color = Image->GetDefaultColor() & 0x00FFFFFF;
  switch (Kind) {
    case 0:
      if (Color != StrokeColor) {
        StrokeColor = Color;
        SetStrokeColor(Color);
      }
      break;
    case 1:
    case 2:
      FillColor = Color;
      SetFillColor(Color);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- progress

void TqdSimpleExport::NextEntity() {
  // ProgressStep is 5 % of EntityTotal, rounded down. With 1000 entities, a report is made at 50,
  // 100, 150 and so on. Below 20 entities the step is 0, so every entity reports.
  ++EntityDone;
  if (EntityDone - LastReported < ProgressStep) return;
  LastReported = EntityDone;
  // The page walk reaches the model again through every paper viewport,
  // which the count does not expand: the share is held at 100.
  int64_t Percent = EntityTotal > 0 ? EntityDone * 100 / EntityTotal : 100;
  DoProgress(TProgressStage::Running, uint8_t(std::clamp<int64_t>(Percent, 0, 100)));
}

void TqdSimpleExport::DoProgress(TProgressStage Stage, uint8_t Percent) {
  // Outside a save the base handler runs with whatever adapter is current.
  if (!AdapterSwapped) {
    TqdLarkspan::DoProgress(Stage, Percent);
    return;
  }
  TqdGDIAdapterGuard Screen(SavedGDIAdapter);
  TqdLarkspan::DoProgress(Stage, Percent);
}

// ---------------------------------------------------------------- the drawing pass

std::vector<TqdDXFLayout*> TqdSimpleExport::ChosenLayouts() const {
  // A clipping rectangle overrides LayoutMode; with no current layout it gives no pages at all. In
  // mode 2, every layout with the name becomes a page, in document order. Null layouts are skipped
  // in every mode.
  std::vector<TqdDXFLayout*> Result;
  if (Image->GetClippingRect() != nullptr) {
    if (Image->GetCurrentLayout() != nullptr) Result.push_back(Image->GetCurrentLayout());
    return Result;
  }
  TqdDXFConverter* Doc = Image->GetConverter();
  if (LayoutMode == 4) {
    if (Image->GetCurrentLayout() != nullptr) Result.push_back(Image->GetCurrentLayout());
    return Result;
  }
  if (Doc == nullptr || LayoutMode > 3) return Result;
  const int32_t N = Doc->GetLayoutCount();
  Result.reserve(std::size_t(std::max(N, 0)));
  for (int32_t I = 0; I < N; ++I) {
    TqdDXFLayout* L = Doc->GetLayout(I);
    if (L == nullptr) continue;
    bool Take = false;
    switch (LayoutMode) {
      case 0: Take = TqdDXFLayout::IsModel(L); break;
      case 1: Take = !TqdDXFLayout::IsModel(L); break;
      case 2: Take = SameName(L->GetName(), LayoutName); break;
      default: Take = true; break;
    }
    if (Take) Result.push_back(L);
  }
  return Result;
}

void TqdSimpleExport::ForEachLayout(const std::function<void(int32_t, TqdDXFLayout*)>& Proc) {
  // The list is taken once, before any page is drawn. ExportPage changes the current layout, and
  // mode 4 and the clipping case read it, so the order stays fixed for the whole pass.
  const std::vector<TqdDXFLayout*> Layouts = ChosenLayouts();
  for (std::size_t I = 0; I < Layouts.size(); ++I) Proc(int32_t(I), Layouts[I]);
}

// Counts are added to EntityTotal, not reset. The first callback returns 1 only for an insert that
// has a block.
void TqdSimpleExport::CountEntities() {
  TqdDXFConverter* Doc = Image->GetConverter();
  ForEachLayout([&](int32_t, TqdDXFLayout* Layout) {
    Layout->Iterate(
        Doc,
        [this](TqdDXFEntity* E) -> int32_t {
          ++EntityTotal;
          const auto* Insert = dynamic_cast<const TqdDXFInsert*>(E);
          return Insert != nullptr && Insert->GetBlock() != nullptr ? 1 : 0;
        },
        [this](TqdDXFEntity* E) { return AfterGroupEntity(E); });
  });
}

void TqdSimpleExport::SaveToStreamCustom(TStream&) {
  TqdDXFConverter* Doc = Image->GetConverter();
  // A drawing state lent for the save when the document has none; the
  // guard takes it back before it goes out of scope.
  TqdDrawState Lent{};
  TSaveStateGuard Restore(*Image, Doc);
  // A clipping rectangle is replaced by the one GetExtents gives for this writer, mirrored when
  // IsFlipY. The guard puts the original back afterwards.
  if (Image->GetClippingRect() != nullptr) {
    TFRect Box;
    GetExtents(Box);
    Image->SetClippingRect(&Box);
  }
  Image->SetUsePlotSettings(UsePlotSettings);
  // A document that already has a drawing state keeps it; Lent is used only when there is none.
  if (Doc != nullptr && Doc->GetDrawState() == nullptr) Doc->SetDrawState(&Lent);
  // The count is taken at the first save only. Later saves reuse it, even when the layout choice
  // has changed since.
  if (EntityTotal == 0) CountEntities();

  ExportAdapter.Exporter = this;
  // Glyph outlines now go to ExportAdapter. Glyphs puts the previous adapter back when the save
  // ends.
  TqdGDIAdapterGuard Glyphs(&ExportAdapter);
  SavedGDIAdapter = Glyphs.GetSaved();
  AdapterSwapped = true;
  // SwapEnd is declared after Glyphs, so it is destroyed first. AdapterSwapped is already false
  // when the old adapter is restored, also when an exception leaves the save.
  struct TSwapEnd {
    bool& Flag;
    ~TSwapEnd() { Flag = false; }
  } SwapEnd{AdapterSwapped};
  EntityDone = 0;
  LastReported = 0;
  ProgressStep = EntityTotal * 5 / 100;
  DoProgress(TProgressStage::Starting, 0);
  ForEachLayout([this](int32_t Index, TqdDXFLayout* Layout) { ExportPage(Index, Layout); });
  DoProgress(TProgressStage::Ending, 100);
}

void TqdSimpleExport::ExportPage(int32_t Index, TqdDXFLayout* Layout) {
  // 0x1FFFFFFF is a value SetColor never stores, so the first pen and fill colours of each page
  // count as changed.
  StrokeColor = 0x1FFFFFFF;
  FillColor = 0x1FFFFFFF;
  // The layout is made current before it is measured and before GetPageRect runs, so the page
  // rectangle follows this layout's extents.
  Image->SetCurrentLayout(Layout);
  MeasureUnloadedLayout(Layout);
  BeginPage(Index);
  Image->SetIsExporting(true);
  // Exporting is switched off again if DrawForExport throws; EndPage is then not called for that
  // page.
  struct TExportingEnd {
    TqdCADImage& Image;
    ~TExportingEnd() { Image.SetIsExporting(false); }
  } End{*Image};
  TRect R{};
  GetPageRect(R);
  Image->DrawForExport(R);
  EndPage(Index);
}

void TqdSimpleExport::MeasureUnloadedLayout(TqdDXFLayout* Layout) {
  const TFRect Box = Layout->GetBox();
  // Nothing is done when the layout's box is valid (Left not above Right) or plot settings decide
  // the page.
  if (Box.Left() <= Box.Right() || Image->GetUsePlotSettings()) return;
  // Entities added after the layout's extents were last measured (the
  // demo adds its paper layout so): the page takes the box of what the
  // layout holds, and the layout itself is left as it is.
  TFRect Union = EmptyBox;
  // Boxes with Left above Right or Bottom above Top are skipped. Y grows upwards: Top takes the
  // largest value and Bottom the smallest.
  for (int32_t I = 0; I < Layout->GetCount(); ++I) {
    const TqdDXFEntity* E = Layout->GetEntity(I);
    if (E == nullptr) continue;
    const TFRect B = E->GetBox();
    if (B.Left() > B.Right() || B.Bottom() > B.Top()) continue;
    Union.Left() = std::min(Union.Left(), B.Left());
    Union.Right() = std::max(Union.Right(), B.Right());
    Union.Top() = std::max(Union.Top(), B.Top());
    Union.Bottom() = std::min(Union.Bottom(), B.Bottom());
    Union.Z1() = std::min(Union.Z1(), B.Z1());
    Union.Z2() = std::max(Union.Z2(), B.Z2());
  }
  // Extents are set only when at least one entity had a valid box. The flag passed is True for
  // every layout except paper space.
  if (Union.Left() <= Union.Right()) Image->SetExtents(Union, Layout->GetSpaceFlag() != TqdDXFLayout::PaperSpace);
}

void TqdSimpleExport::GetExtents(TFRect& Box) {
  if (const TFRect* Clip = Image->GetClippingRect()) {
    Box = *Clip;
    // For example, with extents 100 high, a clip with Top -10 and Bottom -30 becomes Top -70 and
    // Bottom -90. The mirrored box stays within 0 to -100.
    if (IsFlipY()) {
      // The rectangle is measured from the extents' top-left corner, Y
      // negative downwards (0 to -H), as on screen; a page whose Y grows
      // upwards shows the same part when it is mirrored within that range.
      const double H = Image->GetExtentsTop() - Image->GetExtentsBottom();
      const double Top = -H - Clip->Bottom();
      const double Bottom = -H - Clip->Top();
      Box.Top() = Top;
      Box.Bottom() = Bottom;
    }
    return;
  }
  // Without a clip, the box is the copy's extents, with the Z range as third coordinates.
  Box.TopLeft = TFPoint{Image->GetExtentsLeft(), Image->GetExtentsTop(), Image->GetExtentsZMin()};
  Box.BottomRight = TFPoint{Image->GetExtentsRight(), Image->GetExtentsBottom(), Image->GetExtentsZMax()};
}

void TqdSimpleExport::GetPageRect(TRect& R) {
  TFRect Box;
  GetExtents(Box);
  const double W = Box.Right() - Box.Left();
  // The absolute value is taken because the box may be mirrored, with Top below Bottom.
  const double H = std::abs(Box.Top() - Box.Bottom());
  const double M = W >= H ? W : H;
  // The longer side is scaled to PageSize. For example, extents 200 by 100 with PageSize 1000 give
  // K 5 and the page rectangle 0,0 to 1000,500. With PageSize 0 or an empty box, K is just Scale.
  double K = PageSize > 0 && M != 0 ? PageSize / M : 1.0;
  K *= Scale;
  // Page coordinates are whole numbers inside the device range.
  auto Side = [](double V) {
    // A negative or NaN-free oversized side is floored and then clamped, so a side below 0 becomes
    // 0 and none exceeds MaxIntCoordinate.
    return int32_t(std::clamp<int64_t>(Floor(V), 0, int64_t(MaxIntCoordinate)));
  };
  R = TRect{0, 0, Side(K * W), Side(K * H)};
}

}  // namespace qd
