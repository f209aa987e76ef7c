// The drawing of texts, shapes, attributes, inserts, dimensions, paper-space
// viewports, external references and proxy graphics; and the glyph builder
// of line types with text and shape elements.
//
// Texts: a text laid out with SHX shapes (the document's RawDoubleByteText
// switch) is drawn as SHX polylines; any other as TrueType glyph outlines
// (filled polygons, or outlines only in text output mode 2) or as device
// text through the font layer: one text output call with the text's face,
// cell height, width, baseline angle and slant taken from the composed
// glyph matrix, and per-character advances that add up to the glyph
// layout's advances.  Mode 0 uses device text for plain upright texts and
// outlines for the rest; mode 1 device text always.  Texts under one pixel
// on screen become a filled box (or a line).
//
// Inserts and dimensions only answer whether the walk expands their block:
// the document's walk composes their matrices and pushes the drawing state.
// Viewports save the image state, draw their frame and clip to their
// rectangle (or clip boundary) for the walk of the model; AfterViewport puts
// everything back.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_viewport.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "fonts/SHX.h"
#include "fonts/TTF.h"
#include "foundation/qdFunction.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

bool HasBlockToWalk(const TqdDXFEntity* Entity) {
  const auto* Insert = dynamic_cast<const TqdDXFInsert*>(Entity);
  return Insert != nullptr && Insert->GetBlock() != nullptr;
}

int32_t ClampToInt(double V, int32_t Lo, int32_t Hi) {
  if (!(V > Lo)) return Lo;
  if (!(V < Hi)) return Hi;
  return static_cast<int32_t>(Round(V));
}

TqdTextGlyph* GlyphSetOf(const TqdDXFText& Text) {
  const int32_t I = GlyphCache.IndexOfFont(GetFontNameTrimmed(Text.GetFont()), Text.GetFont().GetStyle());
  return I >= 0 ? GlyphCache.GetGlyphSet(I) : nullptr;
}

// The glyph set's fill switched for a scope.
class TFillGuard {
public:
  TFillGuard(TqdTextGlyph& Set, bool Filled) : Set(Set), Old(Set.GetFilled()) { Set.SetFilled(Filled); }
  ~TFillGuard() { Set.SetFilled(Old); }
  TFillGuard(const TFillGuard&) = delete;
  TFillGuard& operator=(const TFillGuard&) = delete;

private:
  TqdTextGlyph& Set;
  bool Old;
};

}  // namespace

void SplitTextAdvances(const double* Distances, std::size_t Count, int32_t* Dx) {
  double Frac = 0.0;
  for (std::size_t I = 0; I < Count; ++I) {
    const double D = std::isfinite(Distances[I]) ? Distances[I] : 0.0;
    double C = std::floor(D);
    Frac += D - C;
    if (Frac > 0.99) {
      Frac -= 1.0;
      C += 1.0;
    }
    Dx[I] = ClampToInt(C, -MaxIntCoordinate, MaxIntCoordinate);
  }
}

// ---------------------------------------------------------------- texts

bool TqdCADImage::NeedsTextOutlines(const TqdDXFText& Text) const { return Text.IsBackward() || Text.IsUpsideDown(); }

bool TqdCADImage::TextHasElevation(const TqdDXFText& Text) {
  double Z = Text.GetPoint().Z;
  if (Text.HasPoint2()) Z += Text.GetPoint2().Z;
  return Z != 0.0;
}

void TqdCADImage::DrawShape(TqdDXFEntity* Entity) {
  if (Entity != nullptr && IsBadBox(Entity->GetBox()) == 0) DrawText(Entity);
}

void TqdCADImage::DrawText(TqdDXFEntity* Entity) {
  if (!ShowTexts) return;
  auto* Text = dynamic_cast<TqdDXFText*>(Entity);
  if (Text == nullptr) return;
  // The drawing state as found, also when an exception passes; on screen
  // the pen-width cache then follows the canvas pen.
  struct TRestore {
    TqdCADImage& Self;
    TqdDrawState Saved;
    ~TRestore() {
      Self.DrawState = Saved;
      if (!Self.IsExporting && Self.Canvas != nullptr) Self.PenWidth = Self.Canvas->GetPen().Width;
    }
  } Restore{*this, DrawState};
  const double WF = Text->GetWidthFactor();
  if (WF == 0.0 || Text->IsEmpty()) return;
  DrawState.XScale = 0.0f;
  DrawState.YScale = 0.0f;
  CalcArcAxes(DrawState);
  if (DrawState.XScale == 0.0f) return;
  const double H = std::fabs(Text->GetFittedHeight());

  const bool Shape = (Entity->GetEntType() & 0x7F) == ceShape;
  if (Shape || (Converter->GetRawDoubleByteText() && !Text->IsTrueTypeFont())) {
    TextPoints.clear();
    TextCounts.clear();
    Text->GetSHXOutlines(GetSHXFonts(), nullptr, Converter->GetCodePage(), &TextPoints, &TextCounts,
                         &DrawState.DrawMatrix);
    if (!TextCounts.empty()) {
      ApplyDrawModeColours();
      SetColor(DrawState.CurrentColor, ckPen);
      DrawSHXPolylines(Entity, TextPoints, TextCounts);
      return;
    }
    if (Shape) return;  // a shape has no TrueType form
  }
  DrawTrueTypeText(*Text, H);
}

void TqdCADImage::DrawSHXPolylines(TqdDXFEntity* Entity, const std::vector<int32_t>& Points,
                                   const std::vector<int32_t>& Counts) {
  std::size_t At = 0;  // in points
  const std::size_t Total = Points.size() / 2;
  for (int32_t C : Counts) {
    if (C <= 0) continue;
    const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(C), Total - At);
    if (N == 0) break;
    ScreenPoints.clear();
    for (std::size_t I = 0; I < N; ++I)
      ScreenPoints.push_back(TPoint{Points[2 * (At + I)], Points[2 * (At + I) + 1]});
    if (N == 2 && ScreenPoints[0].X == ScreenPoints[1].X && ScreenPoints[0].Y == ScreenPoints[1].Y)
      OutPixel(Entity, ScreenPoints[0], DrawState.CurrentColor);
    else
      OutPolyline(Entity, ScreenPoints.data(), static_cast<int32_t>(N));
    At += N;
  }
  ScreenPoints.clear();
}

void TqdCADImage::MakeTextFont(const TqdDXFText& Text, const TFMatrix& Matrix, TrkExtFont& Font,
                               double& CellPixels) const {
  Font.Assign(&Text.GetFont());
  // The glyph axes in pixels, in a frame whose Y grows upwards (screen Y
  // grows downwards), where the text's baseline angle and slant are read.
  double AX = Matrix.M[0].X, AY = Matrix.M[0].Y, BX = Matrix.M[1].X, BY = Matrix.M[1].Y;
  if (!IsExporting) {
    AY = -AY;
    BY = -BY;
  }
  const double LA = std::hypot(AX, AY);
  CellPixels = 0.0;
  if (!(LA > 0) || !std::isfinite(LA)) return;
  const double Theta = std::atan2(AY, AX);
  const double C = std::cos(Theta), S = std::sin(Theta);
  const double BXR = BX * C + BY * S, BYR = -BX * S + BY * C;
  const double Up = std::fabs(BYR);
  CellPixels = GlyphReferenceHeight * Up;
  if (!std::isfinite(CellPixels)) CellPixels = 0.0;
  Font.SetHeight(std::max(1, ClampToInt(CellPixels, 1, 1 << 24)));
  Font.SetEscapement(static_cast<int16_t>(ClampToInt(Theta * 1800.0 / std::numbers::pi, -3600, 3600)));
  if (Up > 0) {
    Font.SetSlant(static_cast<int16_t>(ClampToInt(std::atan2(BXR, Up) * 1800.0 / std::numbers::pi, -850, 850)));
    const double Ratio = LA / Up;
    if (std::fabs(Ratio - 1.0) > 1e-6 && std::isfinite(Ratio)) {
      // The face's average width at this height, narrowed or widened.
      const TFontHandle Handle = Font.GetHandle();
      if (Handle) {
        const double Ave = Handle->GetTextMetrics().tmAveCharWidth;
        Font.SetWidth(static_cast<uint16_t>(ClampToInt(Ave * Ratio, 1, 65535)));
      }
    }
  }
}

void TqdCADImage::DrawTrueTypeText(TqdDXFText& Text, double Height) {
  const std::u16string& Wide = Text.GetWideText();
  const std::string& Ansi = Text.GetText();
  SetColor(DrawState.CurrentColor, ckBackgroundFill);
  TFPoint P;
  WorldToScreenF(Text.GetAlignOffset(), P);
  TqdTextGlyph* Set = GlyphSetOf(Text);
  TrkExtFont Font;
  if (Set != nullptr) {
    const TFMatrix G = MultiplyMatrix(Text.GetMatrix(), DrawState.DrawMatrix);
    double Cell = 0.0;
    MakeTextFont(Text, G, Font, Cell);
    if (IsExporting || Cell > 1.0) {
      SetCanvasFont(Font);
      ApplyDrawModeColours();
      SetColor(DrawState.CurrentColor, ckFont);
      const TrkFontStyles Style = Text.GetFont().GetStyle();
      // The glyph axes mirror each other: device text cannot show that.
      const bool Mirrored = (G.M[0].X * G.M[1].Y - G.M[0].Y * G.M[1].X) * (IsExporting ? 1.0 : -1.0) < 0;
      switch (TextOutputMode) {
        case 1:
          // Device text cannot mirror: mirrored texts keep their outlines.
          if (Mirrored)
            OutGlyphText(&Text, *Set, G, Wide, Ansi, Style);
          else
            DrawDeviceText(Text, *Set, G);
          break;
        case 2: {
          TFillGuard Outlines(*Set, false);
          OutGlyphText(&Text, *Set, G, Wide, Ansi, Style);
          break;
        }
        case 3:
          OutGlyphText(&Text, *Set, G, Wide, Ansi, Style);
          break;
        default:
          if (NeedsTextOutlines(Text) || Mirrored || Cell > 8192 || std::fabs(Text.GetWidthFactor() - 1.0) > 1e-6 ||
              TextHasElevation(Text) || MatrixHasRotation(G, true))
            OutGlyphText(&Text, *Set, G, Wide, Ansi, Style);
          else
            DrawDeviceText(Text, *Set, G);
          break;
      }
      if (!IsExporting && Canvas != nullptr) BrushColor = static_cast<int32_t>(Canvas->GetBrush().Color);
    } else if (!IsExporting && Canvas != nullptr && IsBadBox(Text.GetBox()) == 0) {
      // At most a pixel high: the box of the outlines, filled.
      TFRect B = EmptyBox;
      Set->MeasureText(Ansi, Wide, B, nullptr, IdentityMatrix);
      const TFPoint Corners[4] = {{B.Left(), B.Top(), 0}, {B.Right(), B.Top(), 0}, {B.Right(), B.Bottom(), 0},
                                  {B.Left(), B.Bottom(), 0}};
      TPoint Q[4];
      for (int I = 0; I < 4; ++I) TransformToPoint(Corners[I], G, Q[I]);
      SetColor(DrawState.CurrentColor, ckBrush);
      Canvas->Polygon(Q, 4);
    }
    return;
  }
  // No glyph set: device text of the height the layout asked for.
  const double Cell = Height * 1.6 * DrawState.YScale;
  Font.Assign(&Text.GetFont());
  Font.SetHeight(std::max(1, ClampToInt(std::fabs(Cell), 1, 1 << 24)));
  Font.SetWidth(static_cast<uint16_t>(
      ClampToInt(std::fabs(Height * 0.64 * Text.GetWidthFactor() * DrawState.YScale), 0, 65535)));
  // The baseline angle: the text's rotation against the view's (an
  // attribute definition's rotation is its own).
  const bool Definition = (Text.GetEntType() & 0x7F) == ceAttdef;
  const double Turn = Text.GetRotation() - (Definition ? 0.0 : static_cast<double>(DrawState.Rotation));
  Font.SetEscapement(static_cast<int16_t>(ClampToInt(Turn * 10.0, -3600, 3600)));
  const TPoint At{DeviceRound(P.X), DeviceRound(P.Y)};
  if (IsExporting || std::fabs(Cell) > 1.0) {
    SetCanvasFont(Font);
    SetColor(DrawState.CurrentColor, ckFont);
    if (!Wide.empty())
      OutText(1, At.X, At.Y, 0, nullptr, nullptr, Wide.c_str(), static_cast<int32_t>(Wide.size()), nullptr);
    else
      OutText(0, At.X, At.Y, 0, nullptr, Ansi.c_str(), nullptr, static_cast<int32_t>(Ansi.size()), nullptr);
  } else if (Canvas != nullptr && IsBadBox(Text.GetBox()) == 0) {
    TRect R;
    ScreenRectOfBox(Text.GetBox(), R);
    const int32_t DW = R.Right - R.Left, DH = R.Bottom - R.Top;
    const double E = Text.GetRotation() * std::numbers::pi / 180.0;
    if (std::fabs(Text.GetRotation()) > 1e-9) {
      const TPoint Line[2] = {At, TPoint{At.X + DeviceRound(std::cos(E) * DW), At.Y - DeviceRound(std::sin(E) * DH)}};
      Canvas->Polyline(Line, 2);
    } else {
      Canvas->Rectangle(At.X, At.Y, At.X + DW, At.Y + DH);
    }
  }
}

void TqdCADImage::DrawDeviceText(TqdDXFText& Text, TqdTextGlyph& Glyphs, const TFMatrix& Matrix) {
  TRect R;
  ScreenRectOfBox(Text.GetBox(), R);
  SetColor(DrawState.CurrentColor, ckFont);
  const std::u16string& Wide = Text.GetWideText();
  const std::string& Ansi = Text.GetText();
  const bool UseWide = !Wide.empty();
  std::vector<char32_t> Codes;
  GetGlyphCodes(Ansi, Wide, Codes);
  // Each character's advance in pixels along the baseline, the fractions
  // carried so that the advances add up to the glyph layout.
  const double PerUnit = std::hypot(Matrix.M[0].X, Matrix.M[0].Y);
  std::vector<double> Distances(Codes.size());
  for (std::size_t I = 0; I < Codes.size(); ++I) {
    const TqdGlyph* G = Glyphs.EnsureGlyph(Codes[I]);
    Distances[I] = G != nullptr ? G->GetAdvance() * PerUnit : 0.0;
  }
  const std::size_t Count = UseWide ? Wide.size() : Ansi.size();
  TextAdvances.assign(std::max(Count, Codes.size()), 0);
  SplitTextAdvances(Distances.data(), Distances.size(), TextAdvances.data());
  TFPoint P;
  WorldToScreenF(Text.GetAlignOffset(), P);
  OutText(UseWide ? 3 : 2, DeviceRound(P.X), DeviceRound(P.Y), 0, &R, UseWide ? nullptr : Ansi.c_str(),
          UseWide ? Wide.c_str() : nullptr, static_cast<int32_t>(Count), TextAdvances.data());
}

// ---------------------------------------------------------------- inserts

int32_t TqdCADImage::DrawInsert(TqdDXFEntity* Entity) { return HasBlockToWalk(Entity) ? 1 : 0; }

int32_t TqdCADImage::DrawDimension(TqdDXFEntity* Entity) { return ShowDimensions ? DrawInsert(Entity) : 0; }

// ---------------------------------------------------------------- viewports

void TqdCADImage::DrawViewport(TqdDXFEntity* Entity) {
  auto* V = dynamic_cast<TqdDXFViewport*>(Entity);
  if (V == nullptr || !V->IsShown()) return;
  ViewportState = std::make_unique<TViewportState>();
  ViewportState->Saved = SaveState(V);
  if (!IsExporting && Canvas != nullptr) {
    ViewportState->Brush = Canvas->GetBrush();
    ViewportState->Font.Assign(&CanvasFont);
    ViewportState->Pen = Canvas->GetPen();
  }
  const TFRect& B = V->GetPaperBox();
  const TFPoint Corners[4] = {{B.Left(), B.Top(), 0}, {B.Right(), B.Top(), 0}, {B.Right(), B.Bottom(), 0},
                              {B.Left(), B.Bottom(), 0}};
  TqdDXFEntity* Boundary = V->GetClipBoundary(Converter);
  ScreenPoints.clear();
  std::unique_ptr<TRegion> Clip;
  if (Boundary == nullptr) {
    for (const TFPoint& C : Corners) {
      TPoint Pt;
      WorldToScreen(C, Pt);
      ScreenPoints.push_back(Pt);
    }
    ScreenPoints.push_back(ScreenPoints[0]);
    Clip = std::make_unique<TRegion>(TRegion::FromPolygon(ScreenPoints.data(), 5, TPolyFillMode::Alternate));
    if (V->GetDrawFrame() != 0) {
      if (Events.OnPolyline) {
        Events.OnPolyline(ScreenPoints.data(), 5);
      } else if (!IsExporting && Canvas != nullptr) {
        const TBrush Old = Canvas->GetBrush();
        TBrush Clear = Old;
        Clear.Style = TBrushStyle::Null;
        Canvas->SelectBrush(Clear);
        Canvas->Polyline(ScreenPoints.data(), 5);
        Canvas->SelectBrush(Old);
      }
    }
  } else if ((Boundary->GetEntType() & 0x7F) == ceRegion) {
    BuildRegionClip(Boundary, V->GetDrawFrame() != 0);
    Clip = std::move(ViewportClip);
  } else if (const auto* PL = dynamic_cast<const TqdCADBasePolyline*>(Boundary)) {
    for (int32_t I = 0; I < PL->GetPointCount(); ++I) {
      TPoint Pt;
      WorldToScreen(PL->GetPointByIndex(I), Pt);
      ScreenPoints.push_back(Pt);
    }
    if (Events.OnPolyline) Events.OnPolyline(ScreenPoints.data(), static_cast<int32_t>(ScreenPoints.size()));
    Clip = std::make_unique<TRegion>(
        TRegion::FromPolygon(ScreenPoints.data(), static_cast<int32_t>(ScreenPoints.size()), TPolyFillMode::Alternate));
  }
  ScreenPoints.clear();
  if (Clip) SetClipRegion(V, std::move(Clip));
}

void TqdCADImage::BuildRegionClip(TqdDXFEntity* Region, bool Frame) {
  ViewportClip = std::make_unique<TRegion>();
  std::vector<TPoint> Loop;
  auto Project = [this, &Loop](const TFPoint& P) {
    TPoint Pt;
    WorldToScreen(P, Pt);
    Loop.push_back(Pt);
  };
  auto Close = [&]() {
    if (!Loop.empty()) {
      const TRegion R = TRegion::FromPolygon(Loop.data(), static_cast<int32_t>(Loop.size()), TPolyFillMode::Alternate);
      ViewportClip->CombineWith(R, TRegionOp::Xor);
      if (Frame) {
        Loop.push_back(Loop.front());
        OutPolyline(Region, Loop.data(), static_cast<int32_t>(Loop.size()));
      }
    }
    Loop.clear();
  };
  if (Region == nullptr) return;
  for (int32_t I = 0; I < Region->GetCount(); ++I) {
    TqdDXFEntity* C = Region->GetEntity(I);
    if (C == nullptr) continue;
    if ((C->GetEntType() & 0x7F) == ceNone) {
      Close();
    } else if (const auto* L = dynamic_cast<const TqdDXFLine*>(C)) {
      Project(L->GetPoint());
      Project(L->GetPoint1());
    } else if (const auto* PL = dynamic_cast<const TqdCADBasePolyline*>(C)) {
      const int32_t N = PL->GetPointCount();
      const bool Reverse = (PL->GetFlags() & 8) != 0;
      for (int32_t J = 0; J < N; ++J) Project(PL->GetPointByIndex(Reverse ? N - 1 - J : J));
    }
  }
  Close();
}

void TqdCADImage::AfterViewport(TqdDXFEntity* Entity) {
  auto* V = dynamic_cast<TqdDXFViewport*>(Entity);
  if (V == nullptr || !V->IsShown() || !ViewportState) return;
  ViewportClip.reset();
  const std::unique_ptr<TViewportState> State = std::move(ViewportState);
  RestoreState(V, State->Saved);
  SetColor(static_cast<int32_t>(State->Brush.Color), ckBrush);
  SetColor(static_cast<int32_t>(State->Pen.Color), ckPen);
  SetColor(static_cast<int32_t>(State->Font.GetColor()), ckFont);
  SetPenWidth(1);
}

// ---------------------------------------------------------------- external references

void TqdCADImage::BeginXref(TqdDXFEntity* Xref, TqdSHXFontList* NestedFonts) {
  if (NestedFonts == nullptr)
    if (const auto* X = dynamic_cast<const TqdDXFXref*>(Xref))
      if (const TqdDXFConverter* N = X->GetNestedDocument()) NestedFonts = N->GetSHXFonts();
  NestedImages.emplace_back(Xref, NestedFonts);
}

void TqdCADImage::AfterXref(TqdDXFEntity* Xref) {
  if (!NestedImages.empty() && (Xref == nullptr || NestedImages.back().first == Xref)) NestedImages.pop_back();
}

TqdSHXFontList* TqdCADImage::GetSHXFonts() const {
  if (!NestedImages.empty() && NestedImages.back().second != nullptr) return NestedImages.back().second;
  return Converter != nullptr ? Converter->GetSHXFonts() : nullptr;
}

// ---------------------------------------------------------------- proxy graphics

void TqdCADImage::ProjectFlatPoints(const TqdFlatPoly& Flat) {
  SegmentPoints.clear();
  ScreenPoints.clear();
  const int32_t N = Flat.GetPointCount();
  ScreenPoints.reserve(static_cast<std::size_t>(N));
  for (int32_t I = 0; I < N; ++I) {
    TFPoint P;
    Flat.GetPoint(I, P);
    TPoint Pt;
    WorldToScreen(P, Pt);
    ScreenPoints.push_back(Pt);
  }
}

void TqdCADImage::DrawProxyPolylines(TqdDXFEntity* Entity, const TqdFlatPoly& Flat) {
  ProjectFlatPoints(Flat);
  std::size_t At = 0;
  for (int32_t C : Flat.Counts) {
    if (C <= 0) continue;
    const std::size_t M = std::min<std::size_t>(static_cast<std::size_t>(C), ScreenPoints.size() - At);
    if (M == 0) break;
    OutPolyline(Entity, ScreenPoints.data() + At, static_cast<int32_t>(M));
    At += M;
  }
  ScreenPoints.clear();
}

void TqdCADImage::DrawProxyPolygons(TqdDXFEntity* Entity, const TqdFlatPoly& Flat) {
  SetColor(DrawState.CurrentColor, ckBrush);
  ProjectFlatPoints(Flat);
  // Groups [n, c1 .. cn, total], ended by 0.
  const std::vector<int32_t>& L = Flat.Counts;
  std::size_t I = 0, At = 0;
  while (I < L.size()) {
    const int32_t K = L[I];
    if (K <= 0 || I + 1 + static_cast<std::size_t>(K) >= L.size()) break;
    const int32_t* Counts = L.data() + I + 1;
    const int32_t Total = L[I + 1 + static_cast<std::size_t>(K)];
    std::size_t Sum = 0;
    bool Valid = true;
    for (int32_t J = 0; J < K; ++J) {
      if (Counts[J] < 0) Valid = false;
      Sum += static_cast<std::size_t>(std::max(Counts[J], 0));
    }
    if (!Valid || Sum > ScreenPoints.size() - At || Total < 0) break;
    OutPolyPolygon(Entity, ScreenPoints.data() + At, Counts, K);
    if (static_cast<std::size_t>(Total) > ScreenPoints.size() - At) break;
    At += static_cast<std::size_t>(Total);
    I += static_cast<std::size_t>(K) + 2;
  }
  ScreenPoints.clear();
}

// ---------------------------------------------------------------- line-type glyphs

namespace {

// The glyphs of one embedded line-type element: the element laid out as a
// text or shape entity at its offset, then, while the document's
// RawDoubleByteText switch is on (the switch that draws texts with their
// SHX fonts), its SHX polylines; else a text's TrueType glyph outlines.  A
// shape has no TrueType form: without the switch it has no glyphs.
uint8_t BuildLineTypeGlyphs(TqdDXFConverter* Doc, const TqdLTypeElement& Element, TqdGlyphPolylines& Glyphs,
                            TFRect& Box) {
  TqdDXFStyle* Style = Element.Style.GetReference();
  std::unique_ptr<TqdDXFText> T;
  const bool IsShape = (Element.Flags & LTypeElementText) == 0;
  if (!IsShape) {
    T = std::make_unique<TqdDXFText>();
    T->SetText(Element.Text);
  } else if ((Element.Flags & LTypeElementShape) != 0 && Style != nullptr) {
    auto S = std::make_unique<TqdDXFShape>();
    S->SetShapeNumber(Element.ShapeNumber);
    T = std::move(S);
  } else {
    return 0;
  }
  T->SetPoint(TFPoint{Element.OffsetX, Element.OffsetY, 0});
  T->SetHeight(Element.Scale);
  T->SetRotation(Element.Rotation);
  if (Style != nullptr) {
    T->SetStyleRef(Style);
    if (!IsShape) T->SetStyle(Style);
  }
  T->Loaded(Doc);
  Box = T->GetBox();
  if (IsBadBox(Box) != 0) return 0;
  if (Doc != nullptr && Doc->GetRawDoubleByteText() && !T->IsTrueTypeFont()) {
    T->GetSHXOutlines(Doc->GetSHXFonts(), &Glyphs, Doc->GetCodePage(), nullptr, nullptr, nullptr);
    if (!Glyphs.empty()) return PatternItemSHX;
  }
  if (IsShape) return 0;
  TqdTextGlyph* Set = GlyphSetOf(*T);
  if (Set == nullptr) return 0;
  Set->GetTextOutlines(T->GetText(), T->GetWideText(), nullptr, Glyphs, T->GetMatrix(), T->GetFont().GetStyle());
  return Glyphs.empty() ? 0 : PatternItemTrueType;
}

}  // namespace

void InitializeTextDrawing() {
  static const bool Installed = [] {
    SetLineTypeGlyphBuilder(&BuildLineTypeGlyphs);
    return true;
  }();
  (void)Installed;
}

}  // namespace qd
