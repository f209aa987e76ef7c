// The output primitives of the drawing image and the state they keep.
//
// Every primitive has two targets: the canvas on screen, and in export mode
// one of the drawing events.  An event that is bound also takes over its
// kind of output on screen, except where a routine says otherwise.  An
// image without a canvas (an exporter's private copy) draws nothing where
// the canvas would be needed.

#include <algorithm>
#include <cmath>

#include "document/DXFConv_ole.h"
#include "drawing/CADImage.h"
#include "fonts/TTF.h"
#include "foundation/qdFunction.h"
#include "platform/Numbers.h"
#include "platform/TextOut.h"

namespace qd {

namespace {

// Multi-polylines of this many points or more go to the canvas one
// polyline at a time.
constexpr size_t PolyPolylineSplitPoints = 2000;

// The system window colour the screen fills behind an embedded object.
constexpr TColor SystemWindowColor = 0xFFFFFF;

// Glyph outline points closer than this to the point before them (in
// device units, on each axis) are dropped in export mode.
constexpr double GlyphPointTolerance = 1.5;

// A colour request: the default colour code stands for the image's
// default colour.
int32_t Resolve(int32_t Color, int32_t DefaultColor) {
  return uint32_t(Color) == ColorCodeDefault ? DefaultColor : Color;
}

}  // namespace

// ---------------------------------------------------------------- primitives

void TqdCADImage::OutPixel(TqdDXFEntity*, const TPoint& P, int32_t Color) {
  Color = Resolve(Color, DefaultColor);
  if (Events.OnPixel)
    Events.OnPixel(P, Color);
  else if (Canvas != nullptr)
    Canvas->SetPixelV(P.X, P.Y, TColor(Color));
}

void TqdCADImage::OutPolyline(TqdDXFEntity*, const TPoint* Points, int32_t Count) {
  if (Events.OnPolyline)
    Events.OnPolyline(Points, Count);
  else if (Canvas != nullptr)
    Canvas->Polyline(Points, Count);
}

void TqdCADImage::OutPolyPolyline(TqdDXFEntity*, const std::vector<TPoint>& Points, int32_t Count,
                                  const int32_t* Counts) {
  if (Count <= 0) return;
  if (Events.OnPolyPolyline) {
    Events.OnPolyPolyline(Points.data(), Counts, Count);
    return;
  }
  if (Canvas == nullptr) return;
  if (Points.size() < PolyPolylineSplitPoints) {
    Canvas->PolyPolyline(Points.data(), Counts, Count);
    return;
  }
  // Long lists: one call per piece, walking the points by each count.
  size_t At = 0;
  for (int32_t I = 0; I < Count && At < Points.size(); ++I) {
    const int32_t N = int32_t(std::min<size_t>(size_t(std::max(Counts[I], 0)), Points.size() - At));
    Canvas->Polyline(Points.data() + At, N);
    At += size_t(N);
  }
}

void TqdCADImage::OutPolygon(TqdDXFEntity*, const TPoint* Points, int32_t Count) {
  if (Events.OnPolygon)
    Events.OnPolygon(Points, Count);
  else if (Canvas != nullptr)
    Canvas->Polygon(Points, Count);
}

void TqdCADImage::OutPolyPolygon(TqdDXFEntity*, const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Events.OnPolyPolygon) {
    Events.OnPolyPolygon(Points, Counts, Count);
    return;
  }
  SetPenWidth(1);
  if (Canvas != nullptr) Canvas->PolyPolygon(Points, Counts, Count);
}

void TqdCADImage::OutQuad(TqdDXFEntity*, const std::array<TPoint, 5>& Bottom, const std::array<TPoint, 5>& Top,
                          bool Sides) {
  if (IsExporting) {
    if (!Sides) {
      if (Events.OnPolygon) Events.OnPolygon(Bottom.data(), 4);
      return;
    }
    if (!Events.OnPolyline) return;
    Events.OnPolyline(Bottom.data(), 5);
    Events.OnPolyline(Top.data(), 5);
    for (size_t I = 0; I < 4; ++I) {
      const TPoint Edge[2] = {Bottom[I], Top[I]};
      Events.OnPolyline(Edge, 2);
    }
    return;
  }
  if (Canvas == nullptr) return;
  if (!Sides) {
    Canvas->Polygon(Bottom.data(), 4);
    return;
  }
  Canvas->Polyline(Bottom.data(), 5);
  Canvas->Polyline(Top.data(), 5);
  for (size_t I = 0; I < 4; ++I) {
    const TPoint Edge[2] = {Bottom[I], Top[I]};
    Canvas->Polyline(Edge, 2);
  }
}

void TqdCADImage::OutQuads(TqdDXFEntity*, const std::vector<TPoint>& Points) {
  const size_t Quads = Points.size() / 4;
  if (IsExporting && Events.OnPolygon) {
    for (size_t Q = 0; Q < Quads; ++Q) Events.OnPolygon(Points.data() + 4 * Q, 4);
    return;
  }
  if (Canvas == nullptr) return;
  const TPolyFillMode Old = Canvas->SetPolyFillMode(TPolyFillMode::Winding);
  for (size_t Q = 0; Q < Quads; ++Q) Canvas->Polygon(Points.data() + 4 * Q, 4);
  Canvas->SetPolyFillMode(Old);
}

void TqdCADImage::OutArc(TqdDXFEntity*, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart,
                         int32_t YStart, int32_t XEnd, int32_t YEnd) {
  if (Events.OnArc)
    Events.OnArc(Left, Top, Right, Bottom, XStart, YStart, XEnd, YEnd);
  else if (Canvas != nullptr)
    Canvas->Arc(Left, Top, Right, Bottom, XStart, YStart, XEnd, YEnd);
}

void TqdCADImage::OutFillRegion(TqdDXFEntity*, const TRegion& Region) {
  if (IsExporting && Events.OnFillRects) {
    const std::vector<TRect> Rects = Region.GetRects();
    Events.OnFillRects(Rects.data(), int32_t(Rects.size()));
    return;
  }
  if (Canvas != nullptr) Canvas->FillRgn(Region, Canvas->GetBrush());
}

void TqdCADImage::OutText(uint8_t Kind, int32_t X, int32_t Y, int32_t Options, const TRect* Rect,
                          const char* AnsiText, const char16_t* WideText, int32_t Count, const int32_t* Dx) {
  if (Events.OnText) {
    Events.OnText(Kind, X, Y, Options, Rect, AnsiText, WideText, Count, Dx);
    return;
  }
  if (Canvas == nullptr || Count <= 0 || Kind > 3) return;
  // The text runs along the canvas font's escapement: the advances in Dx
  // are steps along that baseline, so the font keeps its angle (a text
  // drawn unturned would come out horizontal whatever its rotation).
  TFontHandle Font = CanvasFont.GetHandle();
  if (!Font) return;
  // The canvas font's colour is the text's colour, as on a canvas; the
  // text's cell is not filled, so that texts never erase what lies behind
  // them (the lower part of a stacked fraction would erase its bar).
  Canvas->SetTextColor(CanvasFont.GetColor());
  const TBkMode OldMode = Canvas->SetBkMode(TBkMode::Transparent);
  struct TRestoreMode {
    TDeviceContext& DC;
    TBkMode Mode;
    ~TRestoreMode() { DC.SetBkMode(Mode); }
  } RestoreMode{*Canvas, OldMode};
  const std::span<const int32_t> Advances =
      (Kind >= 2 && Dx != nullptr) ? std::span<const int32_t>(Dx, size_t(Count)) : std::span<const int32_t>();
  const uint32_t Opts = Kind >= 2 ? uint32_t(Options) : 0;
  const TRect* R = Kind >= 2 ? Rect : nullptr;
  if (Kind == 0 || Kind == 2) {
    if (AnsiText != nullptr) ExtTextOut(*Canvas, *Font, X, Y, Opts, R, std::string_view(AnsiText, size_t(Count)), Advances);
  } else if (WideText != nullptr) {
    ExtTextOut(*Canvas, *Font, X, Y, Opts, R, std::u16string_view(WideText, size_t(Count)), Advances);
  }
}

void TqdCADImage::OutGlyphText(TqdDXFEntity*, TqdTextGlyph& Glyphs, const TFMatrix& Matrix,
                               std::u16string_view Wide, std::string_view Ansi, uint8_t Style) {
  if (!IsExporting) {
    if (Canvas == nullptr) return;
    Canvas->SelectPen(MakePen(TPenStyle::Solid, 0, TColor(FontColor)));
    Canvas->SelectBrush(MakeSolidBrush(TColor(FontColor)));
    PenWidth = 0;
    PenColor = BrushColor = FontColor;
    Glyphs.DrawText(Canvas, Style, Matrix, Wide, Ansi);
    SetColor(BrushColor, ckBackgroundFill);
    return;
  }
  if (!Events.OnPolyPolygon && !Events.OnPolyPolyline) return;
  // The outline points come out in device units (Matrix ends in the draw
  // matrix), so points closer than 1.5 device units to the one before are
  // dropped there.  A length of 1.5 pixels turned into drawing units would
  // be measured against device points: under a scaled insert or on a page
  // with many drawing units to the unit it drops whole curves.
  const TFPoint Tolerance{GlyphPointTolerance, GlyphPointTolerance, GlyphPointTolerance};
  TqdGlyphPolylines Polylines;
  Glyphs.GetTextOutlines(Ansi, Wide, &Tolerance, Polylines, Matrix, Style);
  ScreenPoints.clear();
  ScreenCounts.clear();
  for (const std::vector<TFPoint>& Line : Polylines) {
    if (Line.empty()) continue;
    for (const TFPoint& P : Line) ScreenPoints.push_back(TPoint{DeviceRound(P.X), DeviceRound(P.Y)});
    ScreenCounts.push_back(int32_t(Line.size()));
  }
  if (ScreenCounts.empty()) return;
  if (Glyphs.GetFilled()) {
    if (Events.OnPolyPolygon) Events.OnPolyPolygon(ScreenPoints.data(), ScreenCounts.data(), int32_t(ScreenCounts.size()));
  } else if (Events.OnPolyPolyline) {
    Events.OnPolyPolyline(ScreenPoints.data(), ScreenCounts.data(), int32_t(ScreenCounts.size()));
  }
  ScreenPoints.clear();
  ScreenCounts.clear();
}

void TqdCADImage::OutGraphic(const TGraphic& Graphic) {
  if (IsExporting) {
    if (Events.OnDrawImage) Events.OnDrawImage(ScreenBox, &Graphic);
    return;
  }
  if (Canvas != nullptr) Graphic.Draw(*Canvas, ScreenBox);
}

void TqdCADImage::OutOleObject(TqdDXFOle2Frame* Entity, const TFPoint& Corner1, const TFPoint& Corner2) {
  if (Entity == nullptr) return;
  auto Frame = [&](const TRect& Start) {
    TRect R = Start;
    for (const TFPoint& C : {Corner1, Corner2}) {
      const int32_t X = DeviceRound(C.X), Y = DeviceRound(C.Y);
      R.Left = std::min(R.Left, X);
      R.Right = std::max(R.Right, X);
      R.Top = std::min(R.Top, Y);
      R.Bottom = std::max(R.Bottom, Y);
    }
    return R;
  };
  if (IsExporting) {
    if (!Events.OnDrawImage) return;
    const TRect R = Frame(GDIRect27);
    TBitmap Bitmap;
    Entity->DrawToBitmap(R, Bitmap, R.Right - R.Left, R.Bottom - R.Top);
    Events.OnDrawImage(R, &Bitmap);
    return;
  }
  if (Canvas == nullptr) return;
  const TRect R = Frame(GDIRect16);
  const uint32_t OldAlign = Canvas->SetTextAlign(0);
  const TBrush OldBrush = Canvas->SelectBrush(MakeSolidBrush(SystemWindowColor));
  Canvas->FillRect(R, Canvas->GetBrush());
  // The object's view is its cached presentation; without one a plain
  // frame stands in.
  TBitmap View;
  if (R.Right > R.Left && R.Bottom > R.Top && Entity->DrawToBitmap(R, View, R.Right - R.Left, R.Bottom - R.Top))
    View.Draw(*Canvas, R);
  else
    Canvas->Rectangle(R.Left, R.Top, R.Right, R.Bottom);
  Canvas->SelectBrush(OldBrush);
  Canvas->SetTextAlign(OldAlign);
}

// ---------------------------------------------------------------- state

void TqdCADImage::SetColor(int32_t Color, uint8_t Kind) {
  Color = Resolve(Color, DefaultColor);
  if (Events.OnSetColor) {
    Events.OnSetColor(Color, Kind);
    return;
  }
  if (Canvas == nullptr) {
    // Without a canvas only the caches follow.
    if (Kind == ckPen) PenColor = Color;
    if (Kind == ckBrush) BrushColor = Color;
    if (Kind == ckFont) FontColor = Color;
    return;
  }
  switch (Kind) {
    case ckPen:
      if (Color != PenColor) {
        TPen P = Canvas->GetPen();
        P.Color = TColor(Color);
        Canvas->SelectPen(P);
        PenColor = Color;
      }
      break;
    case ckBrush:
      if (Color != BrushColor || Canvas->GetBrush().Style == TBrushStyle::Null) {
        // A brush given a colour is solid again.
        Canvas->SelectBrush(MakeSolidBrush(TColor(Color)));
        BrushColor = Color;
      }
      break;
    case ckFont:
      if (Color != FontColor) {
        CanvasFont.SetColor(TColor(Color));
        Canvas->SetTextColor(TColor(Color));
        FontColor = Color;
      }
      break;
    case ckBackgroundFill: {
      TBrush B = Canvas->GetBrush();
      if (BackgroundColor != BrushColor) {
        B.Color = TColor(BackgroundColor);
        BrushColor = BackgroundColor;
      }
      if (!FillingPolygons) B.Style = TBrushStyle::Null;
      Canvas->SelectBrush(B);
      break;
    }
    default:
      break;
  }
}

void TqdCADImage::SetStyle(int32_t Style, uint8_t Kind) {
  if (Events.OnSetStyle) {
    Events.OnSetStyle(Style, Kind);
    return;
  }
  if (Kind == ckBackgroundFill) {
    SetColor(BrushColor, ckBackgroundFill);
    return;
  }
  if (Canvas == nullptr) return;
  if (Kind == ckPen) {
    TPen P = Canvas->GetPen();
    P.Style = Style >= 0 && Style <= int32_t(TPenStyle::InsideFrame) ? TPenStyle(Style) : TPenStyle::Solid;
    Canvas->SelectPen(P);
  } else if (Kind == ckBrush) {
    // 0 solid, 1 clear, 2 to 7 the six hatches.
    TBrush B = Canvas->GetBrush();
    if (Style == 1) {
      B.Style = TBrushStyle::Null;
    } else if (Style >= 2 && Style <= 7) {
      B.Style = TBrushStyle::Hatched;
      B.Hatch = THatchStyle(Style - 2);
    } else {
      B.Style = TBrushStyle::Solid;
    }
    Canvas->SelectBrush(B);
  } else if (Kind == ckFont) {
    CanvasFont.SetStyle(TFontStyles(Style & FontStyleMask));
  }
}

void TqdCADImage::SetPenWidth(double Width) {
  if (Events.OnSetPenWidth) Events.OnSetPenWidth(Width);
  const int32_t W = int32_t(std::clamp<int64_t>(Ceil(Width), 0, MaxIntCoordinate));
  if (W == PenWidth) return;
  PenWidth = W;
  if (!Events.OnSetPenWidth && Canvas != nullptr) {
    TPen P = Canvas->GetPen();
    P.Width = W;
    Canvas->SelectPen(P);
  }
}

void TqdCADImage::SetCanvasFont(const TFont& Font) {
  if (Events.OnSetFont)
    Events.OnSetFont(Font);
  else
    CanvasFont.Assign(&Font);
  FontColor = int32_t(Font.GetColor());
}

int32_t TqdCADImage::SaveState(TqdDXFEntity* Entity) {
  if (IsExporting) {
    if (Events.OnSaveState && Events.OnRestoreState) {
      SavedClipRegions.push_back(ExportClipRegion ? std::make_unique<TRegion>(*ExportClipRegion) : nullptr);
      Events.OnSaveState();
    }
    return 0;
  }
  return Entity != nullptr && Canvas != nullptr ? Canvas->SaveDC() : 0;
}

void TqdCADImage::RestoreState(TqdDXFEntity* Entity, int32_t Saved) {
  if (IsExporting) {
    if (Events.OnSaveState && Events.OnRestoreState) {
      if (!SavedClipRegions.empty()) {
        ExportClipRegion = std::move(SavedClipRegions.back());
        SavedClipRegions.pop_back();
      }
      Events.OnRestoreState();
    }
    return;
  }
  if (Entity != nullptr && Canvas != nullptr) {
    Canvas->RestoreDC(Saved);
    Canvas->GetClipBox(ClipBox);
  }
}

bool TqdCADImage::SetClipRegion(TqdDXFEntity* Entity, std::unique_ptr<TRegion> Region) {
  if (Region == nullptr) return true;
  if (IsExporting) {
    if (!Events.OnClipRects) return true;
    bool NotKept = true;
    if (ExportClipRegion) {
      ExportClipRegion->CombineWith(*Region, TRegionOp::And);
    } else {
      ExportClipRegion = std::move(Region);
      NotKept = false;
    }
    // The exporter hears the region it clips to now: the intersection.
    const std::vector<TRect> Rects = ExportClipRegion->GetRects();
    Events.OnClipRects(Rects.data(), int32_t(Rects.size()));
    return NotKept;
  }
  if (Entity != nullptr && Canvas != nullptr) ApplyClipRegion(Entity, *Region, true);
  return true;
}

std::unique_ptr<TRegion> TqdCADImage::ApplyClipRegion(TqdDXFEntity*, TRegion& Region, bool ForgetPrevious) {
  if (Canvas == nullptr) return nullptr;
  OffsetRegionToDevice(*Canvas, Region);
  std::unique_ptr<TRegion> Previous;
  if (Canvas->HasClipRgn()) {
    auto Old = std::make_unique<TRegion>();
    Canvas->GetClipRgn(*Old);
    Region.CombineWith(*Old, TRegionOp::And);
    if (!ForgetPrevious) Previous = std::move(Old);
  }
  Canvas->SelectClipRgn(&Region);
  Canvas->GetClipBox(ClipBox);
  return Previous;
}

}  // namespace qd
