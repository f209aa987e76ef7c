#include "platform/TextOut.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

// Chord tolerance of glyph curves, in device pixels.  Glyphs filled by
// coverage (below LegibleEm) are filled by the area of their outlines, of
// which chords a tenth of a pixel inside the curves take away 5 to 10 % in
// letters a pixel or two high; at three hundredths about 2 % goes, and
// such text still costs less to draw than with dropout control.
constexpr double CurveTolerance = 0.1;
constexpr double TinyCurveTolerance = 0.03;

// Dropout control (which costs a pass over the columns too) serves text up
// to this many pixels to the em; above it every stroke of a text face is
// wider than a pixel and the area rule alone fills it.
constexpr double DropoutControlEm = 64.0;

// Below this many pixels to the em glyphs cannot be told apart: the stems
// of "m", "n" or "u" (a quarter to a third of an em apart) come closer
// than a pixel and a third and the lowercase letters are under two pixels
// high, so every letter is a blot of a pixel or two.  Dropout control there
// gives each stroke a whole pixel, three to five times the ink the text has
// (lines of such text become solid bars), and the area rule sets pixels by
// chance, up to about twice the ink where strokes line up with the pixel
// centres.  Such text is filled in proportion to the area it covers
// instead: a grey of the text's darkness, its whole area rounded to whole
// pixels.
constexpr double LegibleEm = 4.0;

// Puts back the context's brush, fill mode and mix mode.  Text copies its
// pixels whatever the mix mode is.
class TBrushModeGuard {
public:
  explicit TBrushModeGuard(TDeviceContext& Context)
      : DC(Context), Brush(Context.GetBrush()), Mode(Context.GetPolyFillMode()), Rop(Context.GetROP2()) {
    if (Rop != TRop2::CopyPen) DC.SetROP2(TRop2::CopyPen);
  }
  ~TBrushModeGuard() {
    DC.SelectBrush(Brush);
    DC.SetPolyFillMode(Mode);
    if (Rop != TRop2::CopyPen) DC.SetROP2(Rop);
  }
  TBrushModeGuard(const TBrushModeGuard&) = delete;
  TBrushModeGuard& operator=(const TBrushModeGuard&) = delete;

private:
  TDeviceContext& DC;
  TBrush Brush;
  TPolyFillMode Mode;
  TRop2 Rop;
};

// Where a text goes: its start on the baseline and its two directions, in
// logical coordinates (Y down).
struct TTextFrame {
  double OX = 0, OY = 0;  // start of the baseline
  double UX = 1, UY = 0;  // along the baseline
  double VX = 0, VY = 1;  // down the glyphs
  TPointF At(double Along, double Up) const noexcept { return {OX + UX * Along - VX * Up, OY + UY * Along - VY * Up}; }
};

void Directions(int32_t Escapement, double& C, double& S) {
  int32_t E = Escapement % 3600;
  if (E < 0) E += 3600;
  // Quarter turns exactly, so horizontal and vertical text stays on the grid.
  switch (E) {
    case 0: C = 1, S = 0; return;
    case 900: C = 0, S = 1; return;
    case 1800: C = -1, S = 0; return;
    case 2700: C = 0, S = -1; return;
    default: {
      const double A = E / 10.0 * 3.14159265358979323846 / 180.0;
      C = std::cos(A);
      S = std::sin(A);
    }
  }
}

TTextFrame PlaceText(uint32_t Align, const TFontObject& Font, TPoint P, int64_t Width) {
  TTextFrame F;
  double C, S;
  Directions(Font.GetLogFont().lfEscapement, C, S);
  F.UX = C, F.UY = -S;
  F.VX = S, F.VY = C;
  int64_t Along = 0;
  switch (Align & taCenter) {
    case taCenter: Along = -(Width / 2); break;
    case taRight: Along = -Width; break;
    default: break;
  }
  const TTextMetric& TM = Font.GetTextMetrics();
  double Down = 0;
  switch (Align & taBaseline) {
    case taBaseline: Down = 0; break;
    case taBottom: Down = -TM.tmDescent; break;
    default: Down = TM.tmAscent; break;
  }
  F.OX = P.X + F.UX * static_cast<double>(Along) + F.VX * Down;
  F.OY = P.Y + F.UY * static_cast<double>(Along) + F.VY * Down;
  return F;
}

// The face's glyphs of the characters.
std::vector<uint32_t> GlyphsOf(const TFontObject& Font, const std::vector<char32_t>& Codes) {
  std::vector<uint32_t> Glyphs;
  Glyphs.reserve(Codes.size());
  for (char32_t C : Codes) Glyphs.push_back(Font.GetGlyphIndex(C));
  return Glyphs;
}

void Advances(const TFontObject& Font, std::span<const uint32_t> Glyphs, std::span<const int32_t> Dx,
              std::vector<int32_t>& Out, int64_t& Width) {
  Out.resize(Glyphs.size());
  Width = 0;
  for (size_t I = 0; I < Glyphs.size(); ++I) {
    Out[I] = I < Dx.size() ? Dx[I] : Clamp32(Round(Font.GetGlyphAdvanceF(Glyphs[I])));
    Width += Out[I];
  }
}

// Adds the band from Bottom to Top (Y up, relative to the baseline) over the
// text's width as a closed outline.
void AddBand(const TTextFrame& F, double Width, double Top, double Bottom, std::vector<TPointF>& Points,
             std::vector<int32_t>& Counts) {
  Points.push_back(F.At(0, Top));
  Points.push_back(F.At(Width, Top));
  Points.push_back(F.At(Width, Bottom));
  Points.push_back(F.At(0, Bottom));
  Counts.push_back(4);
}

// Text: the characters the glyphs stand for, empty for glyph numbers.
bool DrawGlyphs(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options, const TRect* Rect,
                std::span<const uint32_t> Glyphs, std::span<const int32_t> Dx, std::u16string_view Text = {}) {
  const uint32_t Align = DC.GetTextAlign();
  const bool UpdateCP = (Align & taUpdateCP) != 0;
  const TPoint Ref = UpdateCP ? DC.GetCurrentPosition() : TPoint{X, Y};
  std::vector<int32_t> Adv;
  int64_t Width = 0;
  Advances(Font, Glyphs, Dx, Adv, Width);
  const TTextFrame F = PlaceText(Align, Font, Ref, Width);
  const TTextMetric& TM = Font.GetTextMetrics();
  const TOutlineTextMetric& OTM = Font.GetOutlineTextMetrics();
  bool Ok = true;
  // An output that keeps text as text takes it whole.
  if (!DC.RecordText(Font, Ref.X, Ref.Y, Options, Rect, Text, Glyphs, Adv)) {
    std::optional<TDCStateGuard> ClipGuard;
    if ((Options & etoClipped) != 0 && Rect != nullptr) {
      ClipGuard.emplace(DC);
      DC.IntersectClipRect(Rect->Left, Rect->Top, Rect->Right, Rect->Bottom);
    }
    TBrushModeGuard Restore(DC);
    if ((Options & etoOpaque) != 0 && Rect != nullptr) Ok = DC.FillRect(*Rect, MakeSolidBrush(DC.GetBkColor())) && Ok;

    std::vector<TPointF> Points;
    std::vector<int32_t> Counts;
    const double W = static_cast<double>(Width);
    if (DC.GetBkMode() == TBkMode::Opaque && !Glyphs.empty()) {
      AddBand(F, W, TM.tmAscent, -TM.tmDescent, Points, Counts);
      DC.SelectBrush(MakeSolidBrush(DC.GetBkColor()));
      Ok = DC.FillPolyPolygonF(Points.data(), Counts.data(), static_cast<int32_t>(Counts.size())) && Ok;
      Points.clear();
      Counts.clear();
    }

    // Dropout control serves a text whose em is small either way (a narrow
    // font has thin stems however tall it is); the coverage fill only text
    // too low to read, whatever its width: a condensed text of a legible
    // height keeps its strokes.
    const double EmSquare = static_cast<double>(OTM.otmEMSquare);
    const double EmHigh = std::fabs(Font.GetScaleY()) * EmSquare;
    const double EmPixels = std::min(std::fabs(Font.GetScaleX()) * EmSquare, EmHigh);
    const bool Tiny = EmHigh < LegibleEm;
    auto FillGlyphs = [&]() {
      const int32_t N = static_cast<int32_t>(Counts.size());
      if (Tiny) return DC.FillTinyGlyphPolyPolygonF(Points.data(), Counts.data(), N);
      if (EmPixels <= DropoutControlEm) return DC.FillGlyphPolyPolygonF(Points.data(), Counts.data(), N);
      return DC.FillPolyPolygonF(Points.data(), Counts.data(), N);
    };

    // The drawable box, to skip glyphs that cannot show.
    TRect Box;
    const bool Cull = DC.GetSurface() != nullptr;
    const bool Visible = !Cull || DC.GetClipBox(Box) != TRegionKind::Null;
    const TOutlineTransform T = Font.GetGlyphTransform();
    double Pen = 0;
    for (size_t I = 0; Visible && I < Glyphs.size(); Pen += Adv[I], ++I) {
      const std::shared_ptr<const TGlyphOutline> G = Font.GetGlyphShapeByIndex(Glyphs[I]);
      if (G->Contours.empty()) continue;
      // Font units to logical coordinates for this glyph.
      TOutlineTransform M;
      M.M11 = F.UX * T.M11 - F.VX * T.M12;
      M.M21 = F.UX * T.M21 - F.VX * T.M22;
      M.M12 = F.UY * T.M11 - F.VY * T.M12;
      M.M22 = F.UY * T.M21 - F.VY * T.M22;
      M.DX = F.OX + F.UX * Pen;
      M.DY = F.OY + F.UY * Pen;
      if (Cull) {
        const TGlyphMetrics& GM = G->Metrics;
        const TPointF C[4] = {M.Apply({GM.InkLeft, GM.InkBottom}), M.Apply({GM.InkRight, GM.InkBottom}),
                              M.Apply({GM.InkRight, GM.InkTop}), M.Apply({GM.InkLeft, GM.InkTop})};
        double L = C[0].X, R = C[0].X, Tp = C[0].Y, B = C[0].Y;
        for (const TPointF& Q : C) {
          L = std::min(L, Q.X), R = std::max(R, Q.X);
          Tp = std::min(Tp, Q.Y), B = std::max(B, Q.Y);
        }
        if (R < Box.Left - 1 || L > Box.Right + 1 || B < Box.Top - 1 || Tp > Box.Bottom + 1) continue;
      }
      FlattenGlyphContours(G->Contours, M, Tiny ? TinyCurveTolerance : CurveTolerance, Points, Counts);
    }
    DC.SelectBrush(MakeSolidBrush(DC.GetTextColor()));
    DC.SetPolyFillMode(TPolyFillMode::Winding);
    if (!Counts.empty())
      Ok = FillGlyphs() && Ok;

    // Underline and strike-out, filled apart from the glyphs so that their
    // winding never cancels a glyph's.
    Points.clear();
    Counts.clear();
    if (!Glyphs.empty()) {
      if (TM.tmUnderlined) {
        const double Top = OTM.otmsUnderscorePosition;
        AddBand(F, W, Top, Top - OTM.otmsUnderscoreSize, Points, Counts);
      }
      if (TM.tmStruckOut) {
        const double Top = OTM.otmsStrikeoutPosition;
        AddBand(F, W, Top, Top - OTM.otmsStrikeoutSize, Points, Counts);
      }
    }
    if (!Counts.empty())
      Ok = FillGlyphs() && Ok;
  }
  if (UpdateCP) {
    int64_t Move = 0;
    switch (Align & taCenter) {
      case taCenter: Move = 0; break;
      case taRight: Move = -Width; break;
      default: Move = Width; break;
    }
    DC.MoveTo(Clamp32(Round(Ref.X + F.UX * static_cast<double>(Move))),
              Clamp32(Round(Ref.Y + F.UY * static_cast<double>(Move))));
  }
  return Ok;
}

}  // namespace

bool ExtTextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                const TRect* Rect, std::u16string_view Text, std::span<const int32_t> Dx) {
  std::vector<char32_t> Codes;
  DecodeCodePoints(Text, Codes);
  return DrawGlyphs(DC, Font, X, Y, Options, Rect, GlyphsOf(Font, Codes), Dx, Text);
}

bool ExtTextOut(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                const TRect* Rect, std::string_view Utf8, std::span<const int32_t> Dx) {
  std::vector<char32_t> Codes;
  DecodeCodePoints(Utf8, Codes);
  return DrawGlyphs(DC, Font, X, Y, Options, Rect, GlyphsOf(Font, Codes), Dx, UTF8ToUTF16(Utf8));
}

bool ExtTextOutGlyphs(TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options,
                      const TRect* Rect, std::span<const uint32_t> Glyphs, std::span<const int32_t> Dx) {
  return DrawGlyphs(DC, Font, X, Y, Options, Rect, Glyphs, Dx);
}

void GetTextCellCorners(const TDeviceContext& DC, const TFontObject& Font, int32_t X, int32_t Y,
                        std::u16string_view Text, std::span<const int32_t> Dx, TPointF Corners[4]) {
  std::vector<char32_t> Codes;
  DecodeCodePoints(Text, Codes);
  std::vector<int32_t> Adv;
  int64_t Width = 0;
  Advances(Font, GlyphsOf(Font, Codes), Dx, Adv, Width);
  const uint32_t Align = DC.GetTextAlign();
  const TPoint Ref = (Align & taUpdateCP) != 0 ? DC.GetCurrentPosition() : TPoint{X, Y};
  const TTextFrame F = PlaceText(Align, Font, Ref, Width);
  const TTextMetric& TM = Font.GetTextMetrics();
  const double W = static_cast<double>(Width);
  Corners[0] = F.At(0, TM.tmAscent);
  Corners[1] = F.At(W, TM.tmAscent);
  Corners[2] = F.At(W, -TM.tmDescent);
  Corners[3] = F.At(0, -TM.tmDescent);
}

}  // namespace qd
