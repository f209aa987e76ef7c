// Device contexts over surfaces (rules in DeviceContext.h and Raster.h).

#include "platform/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "platform/Numbers.h"

namespace qd {

namespace {

// 8 x 8 hatch tiles, one byte per row, bit 0x80 >> x set where the hatch
// colour goes.
constexpr uint8_t HatchRows[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // Horizontal
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},  // Vertical (column 3)
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // FDiagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // BDiagonal
    {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10},  // Cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // DiagCross
};

// Dash patterns of one-pixel pens: on, off, on, off, ... in pixels.
struct TDashPattern {
  // Lengths in pixels of the alternating on and off runs, starting with an on run. Each pattern's
  // runs add up to at most 24, the size of TThinStroke's On table: Dash 18 + 6, Dot 3 + 3, DashDot
  // 9 + 6 + 3 + 6, DashDotDot 9 + 3 * 5.
  uint8_t Runs[6];
  // How many entries of Runs are used. The Solid entry has none, which leaves a stroke without a
  // pattern.
  int32_t RunCount;
};
// Indexed by the integer value of the pen style. TThinStroke reads only indices 1 to 4, so the
// Solid entry is never used for a pattern.
constexpr TDashPattern DashPatterns[5] = {
    {{0}, 0},                   // Solid
    {{18, 6}, 2},               // Dash
    {{3, 3}, 2},                // Dot
    {{9, 6, 3, 6}, 4},          // DashDot
    {{9, 3, 3, 3, 3, 3}, 6},    // DashDotDot
};

// Keeps only the low 24 colour bits before conversion, so whatever sits in the colour's top byte
// never reaches the pixel.
inline uint32_t Opaque(TColor C) noexcept { return ColorToPixel(C & 0xFFFFFFu); }

// Clamps a 64-bit sum of coordinates and origins to plus or minus DeviceCoordLimit. The sum is
// made in 64 bits so it cannot overflow, and the clamp brings it back into int32 range.
inline int32_t Pin(int64_t V) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(V, -int64_t(DeviceCoordLimit), int64_t(DeviceCoordLimit)));
}

// Orders the corners so that left <= right and top <= bottom. For example (10, 5, 2, 8) becomes
// (2, 5, 10, 8).
TRect NormalRect(int32_t L, int32_t T, int32_t R, int32_t B) noexcept {
  if (L > R) std::swap(L, R);
  if (T > B) std::swap(T, B);
  return {L, T, R, B};
}

// How an area is painted.
struct TPaint {
  // Solid paints Fore. Hatch paints Fore where the 8 x 8 tile in Rows has a bit set, and Back
  // elsewhere when PaintBack is set. Invert flips the colour bits of the pixels already there and
  // ignores the colours and Rop.
  enum class TKind { Solid, Hatch, Invert } Kind = TKind::Solid;
  // Fore and Back are surface pixel values with the top byte set; ShadePixel shows the layout,
  // 0xFF000000 | red << 16 | green << 8 | blue.
  uint32_t Fore = 0xFF000000u;
  uint32_t Back = 0xFFFFFFFFu;
  // Whether the gaps of a hatch are painted with Back, as in opaque background mode, or left as
  // they are.
  bool PaintBack = true;
  // Points at one 8-byte row of HatchRows; read only for Hatch.
  const uint8_t* Rows = nullptr;
  // The brush origin: the pixel at (OrgX, OrgY) takes row 0, bit 0x80 of the tile, and the tile
  // repeats every 8 pixels from there.
  int32_t OrgX = 0;
  int32_t OrgY = 0;
  TRop2 Rop = TRop2::CopyPen;  // how Fore and Back join the pixels there
};

// CopyPen stores Value directly; every other mode combines Value with the pixel already there
// through MixPixel.
inline void Put(uint32_t& Pixel, uint32_t Value, TRop2 Rop) noexcept {
  Pixel = Rop == TRop2::CopyPen ? Value : MixPixel(Value, Pixel, Rop);
}

// Paints pixels X0 to X1 - 1 of the row that Row points to, which is row Y. Callers have already
// clipped the span to the surface and the clip.
void PaintRow(uint32_t* Row, int32_t Y, int32_t X0, int32_t X1, const TPaint& P) noexcept {
  switch (P.Kind) {
    case TPaint::TKind::Solid:
      // The fast path: a plain copy fills the span in one pass, with no per-pixel mixing.
      if (P.Rop == TRop2::CopyPen)
        std::fill(Row + X0, Row + X1, P.Fore);
      else
        for (int32_t X = X0; X < X1; ++X) Row[X] = MixPixel(P.Fore, Row[X], P.Rop);
      break;
    case TPaint::TKind::Hatch: {
      // Unsigned differences: any brush origin, no overflow.
      const uint8_t Bits = P.Rows[(static_cast<uint32_t>(Y) - static_cast<uint32_t>(P.OrgY)) & 7u];
      if (P.Rop == TRop2::CopyPen) {
        // The gaps first, then every eighth pixel of each hatch column.
        if (P.PaintBack) std::fill(Row + X0, Row + X1, P.Back);
        // For each of the eight tile columns K whose bit is set, writes every pixel X with (X -
        // OrgX) mod 8 == K.
        for (uint32_t K = 0; K < 8; ++K) {
          if ((Bits & (0x80u >> K)) == 0) continue;
          // Phase is the tile column of X0, so the first pixel of column K is (K - Phase) mod 8
          // pixels to the right. For example X0 = 10 and OrgX = 0 give Phase 2, and column 0
          // starts at 16.
          const uint32_t Phase = (static_cast<uint32_t>(X0) - static_cast<uint32_t>(P.OrgX)) & 7u;
          for (int32_t X = X0 + int32_t((K - Phase) & 7u); X < X1; X += 8) Row[X] = P.Fore;
        }
        break;
      }
      // When mixing, each pixel is tested on its own and goes through Put. Gap pixels are left
      // alone when the background is transparent.
      for (int32_t X = X0; X < X1; ++X) {
        if (Bits & (0x80u >> ((static_cast<uint32_t>(X) - static_cast<uint32_t>(P.OrgX)) & 7u)))
          Put(Row[X], P.Fore, P.Rop);
        else if (P.PaintBack)
          Put(Row[X], P.Back, P.Rop);
      }
      break;
    }
    case TPaint::TKind::Invert:
      // XOR flips the 24 colour bits and the OR sets the top byte. For example 0xFF123456 becomes
      // 0xFFEDCBA9, and inverting twice restores the pixel.
      for (int32_t X = X0; X < X1; ++X) Row[X] = (Row[X] ^ 0x00FFFFFFu) | 0xFF000000u;
      break;
  }
}

// Points of the ellipse in the box (device pixels, L..R-1 and T..B-1) from
// parameter angle T0 over Sweep (radians, counter-clockwise on the screen).
std::vector<TPointF> EllipsePoints(double CX, double CY, double RX, double RY, double T0, double Sweep) {
  // The step count is the arc length, taken on the larger radius, divided by 1.5 pixels, with the
  // radius capped at 1e6 and the count clamped to 4..65536. For example a full circle of radius 10
  // gives ceil(2 * pi * 10 / 1.5) = 42 steps and 43 points. On a full sweep the last point repeats
  // the first, which is why callers drop it for closed rings.
  const double R = std::max(RX, RY);
  int64_t N = static_cast<int64_t>(std::ceil(std::fabs(Sweep) * std::min(R, 1.0e6) / 1.5));
  N = std::clamp<int64_t>(N, 4, 65536);
  std::vector<TPointF> P;
  P.reserve(size_t(N) + 1);
  for (int64_t I = 0; I <= N; ++I) {
    const double T = T0 + Sweep * double(I) / double(N);
    // Y is subtracted because screen Y grows downwards, so a positive sweep turns
    // counter-clockwise on the screen.
    P.push_back({CX + RX * std::cos(T), CY - RY * std::sin(T)});
  }
  return P;
}


// The device box within Margin pixels of a drawable area.
TBoxF NearBox(const TRect& B, double Margin) noexcept {
  // Widens the box by Margin on every side, in doubles so that fractional pen half-widths are
  // kept.
  return {B.Left - Margin, B.Top - Margin, B.Right + Margin, B.Bottom + Margin};
}

}  // namespace

// The mode's value minus one, kept to 4 bits, is a truth table. For example a mode of value 7
// gives table 6 (bits 2 and 4), that is P xor D, and value 13 gives table 12, that is P. Table 10
// sets exactly the bits where D is 1, so the destination is returned as it is.
uint32_t MixPixel(uint32_t P, uint32_t D, TRop2 Mode) noexcept {
  const uint32_t Table = static_cast<uint32_t>(static_cast<int32_t>(Mode) - 1) & 15u;
  if (Table == 10u) return D;  // Nop
  // Bit 2P + D of the table gives the result bit.
  uint32_t R = 0;
  if (Table & 1u) R |= ~P & ~D;
  if (Table & 2u) R |= ~P & D;
  if (Table & 4u) R |= P & ~D;
  if (Table & 8u) R |= P & D;
  // Only the 24 colour bits of the mixed result are kept, and the top byte is set; the Nop case
  // above returns D untouched, top byte included.
  return (R & 0x00FFFFFFu) | 0xFF000000u;
}

// The drawing code proper; a friend of TDeviceContext.
class TDCRasterizer {
public:
  // Refreshes the context's cached device clip first, because every member reads ClipRects,
  // ClipBandStarts and ClipBounds. Simple marks a clip of one rectangle, where the bounds test
  // alone decides.
  explicit TDCRasterizer(const TDeviceContext& DC) : Ctx(DC) {
    Ctx.UpdateClipCache();
    Simple = Ctx.ClipRects.size() == 1;
  }

  // UpdateClipCache leaves ClipRects empty when there is no surface, when the surface has no area,
  // or when the clip misses the surface, so this one test covers all three.
  bool Drawable() const noexcept { return Ctx.Surface != nullptr && !Ctx.ClipRects.empty(); }
  const TRect& Bounds() const noexcept { return Ctx.ClipBounds; }

  // ClipRects is read as bands: runs of rectangles sharing one Top, ordered by Top, each band
  // ordered by Left, with ClipBandStarts holding the first index of each band. The band's Bottom
  // is taken from its first rectangle.
  bool InClip(int32_t X, int32_t Y) const noexcept {
    const TRect& B = Ctx.ClipBounds;
    if (X < B.Left || X >= B.Right || Y < B.Top || Y >= B.Bottom) return false;
    if (Simple) return true;
    const auto& Rects = Ctx.ClipRects;
    const auto& Bands = Ctx.ClipBandStarts;
    // The band of row Y: the one of the previous call (lines and spans move
    // row by row), else found by bisection.
    const TRect* Band = &Rects[size_t(Bands[Cursor])];
    // Cursor keeps the band found by the last call, so pixels walked along a row or down a line
    // usually skip the search.
    if (Y < Band->Top || Y >= Band->Bottom) {
      // upper_bound gives the first band starting below Y; the band before it is the last one
      // starting at or above Y.
      auto It = std::upper_bound(Bands.begin(), Bands.end(), Y,
                                 [&](int32_t V, int32_t Start) { return V < Rects[size_t(Start)].Top; });
      // Y lies above the first band.
      if (It == Bands.begin()) return false;
      Cursor = size_t(It - Bands.begin()) - 1;
      Band = &Rects[size_t(Bands[Cursor])];
      // Y lies in a gap between bands, or below the last one.
      if (Y >= Band->Bottom) return false;
    }
    const size_t First = size_t(Bands[Cursor]);
    // A band ends where the next one starts, or at the end of the list for the last band.
    const size_t End = Cursor + 1 < Bands.size() ? size_t(Bands[Cursor + 1]) : Rects.size();
    // The last rectangle of the band starting at or left of X.
    size_t Lo = First, Hi = End;
    while (Lo < Hi) {
      const size_t Mid = (Lo + Hi) / 2;
      if (Rects[Mid].Left <= X) Lo = Mid + 1;
      else Hi = Mid;
    }
    // Lo - 1 is the last rectangle whose Left is at or left of X. For example, with rectangles
    // [0,10) and [20,30) and X = 15, the search stops at Lo = 1 and 15 >= 10 means the pixel is
    // outside.
    return Lo > First && X < Rects[Lo - 1].Right;
  }

  // Calls F(Y0, Y1, X0, X1) for the parts of the rectangle inside the clip.
  template <class F>
  void ForEachClipped(int32_t Y0, int32_t Y1, int32_t X0, int32_t X1, F&& Fn) const {
    // Rectangles are half-open: Y0..Y1-1 by X0..X1-1. Fn receives each non-empty intersection as
    // (top, bottom, left, right).
    const auto& Rects = Ctx.ClipRects;
    if (Simple) {
      const TRect& R = Rects[0];
      // With one clip rectangle the answer is a single intersection, or nothing when the result is
      // empty.
      const int32_t A = std::max(X0, R.Left), B = std::min(X1, R.Right);
      const int32_t T = std::max(Y0, R.Top), U = std::min(Y1, R.Bottom);
      if (A < B && T < U) Fn(T, U, A, B);
      return;
    }
    const auto& Bands = Ctx.ClipBandStarts;
    // First band whose bottom is below Y0.
    size_t Lo = 0, Hi = Bands.size();
    while (Lo < Hi) {
      const size_t Mid = (Lo + Hi) / 2;
      if (Rects[size_t(Bands[Mid])].Bottom <= Y0) Lo = Mid + 1;
      else Hi = Mid;
    }
    for (size_t Bd = Lo; Bd < Bands.size(); ++Bd) {
      const size_t First = size_t(Bands[Bd]);
      const size_t End = Bd + 1 < Bands.size() ? size_t(Bands[Bd + 1]) : Rects.size();
      // Bands are ordered by Top, so once a band starts at or below Y1 no later band can meet the
      // rectangle.
      if (Rects[First].Top >= Y1) break;
      // All rectangles of a band share its vertical extent, so the clipped rows are worked out
      // once per band.
      const int32_t T = std::max(Y0, Rects[First].Top), U = std::min(Y1, Rects[First].Bottom);
      for (size_t I = First; I < End; ++I) {
        const TRect& R = Rects[I];
        // Rectangles within a band are ordered by Left, so the scan stops at the first one
        // starting at or right of X1.
        if (R.Left >= X1) break;
        const int32_t A = std::max(X0, R.Left), B = std::min(X1, R.Right);
        if (A < B) Fn(T, U, A, B);
      }
    }
  }

  // Any int coordinates are accepted: ForEachClipped trims them to the clip, which UpdateClipCache
  // keeps within the surface, before any pixel is touched.
  void PaintRect(int32_t Y0, int32_t Y1, int32_t X0, int32_t X1, const TPaint& P) const {
    TSurface& S = *Ctx.Surface;
    ForEachClipped(Y0, Y1, X0, X1, [&](int32_t T, int32_t U, int32_t A, int32_t B) {
      for (int32_t Y = T; Y < U; ++Y) PaintRow(S.Row(Y), Y, A, B, P);
    });
  }

  // Sets every drawable pixel of the rectangle to Shade(X, Y) (an opaque
  // surface pixel).
  template <class F>
  void PaintShaded(int32_t Y0, int32_t Y1, int32_t X0, int32_t X1, F&& Shade) const {
    // Writes Shade's value directly, with no mix mode or hatch; the gradient fills use it.
    TSurface& S = *Ctx.Surface;
    ForEachClipped(Y0, Y1, X0, X1, [&](int32_t T, int32_t U, int32_t A, int32_t B) {
      for (int32_t Y = T; Y < U; ++Y) {
        uint32_t* Row = S.Row(Y);
        for (int32_t X = A; X < B; ++X) Row[X] = Shade(X, Y);
      }
    });
  }

  // Carries the rasterizer and the paint through the converters' void-pointer callback.
  struct TSinkCtx {
    const TDCRasterizer* Self;
    const TPaint* Paint;
  };
  // The converters are given only ClipBounds, so a span may still cross a hole in a complex clip;
  // PaintRect clips it again against the clip rectangles.
  static void SpanSink(void* C, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1) {
    auto* Sc = static_cast<TSinkCtx*>(C);
    Sc->Self->PaintRect(YTop, YBottom, X0, X1, *Sc->Paint);
  }

  // Area uses the converter's plain Run, Dropouts uses RunWithDropouts and Coverage uses
  // RunByCoverage; all three send their spans through SpanSink.
  void Fill(const TScanConverter& Conv, TPolyFillMode Mode, const TPaint& P,
            TDeviceContext::TFillRule Rule = TDeviceContext::TFillRule::Area) const {
    if (!Drawable()) return;
    TSinkCtx Sc{this, &P};
    switch (Rule) {
      case TDeviceContext::TFillRule::Dropouts:
        Conv.RunWithDropouts(Mode, Ctx.ClipBounds, &TDCRasterizer::SpanSink, &Sc);
        break;
      case TDeviceContext::TFillRule::Coverage:
        Conv.RunByCoverage(Mode, Ctx.ClipBounds, &TDCRasterizer::SpanSink, &Sc);
        break;
      default: Conv.Run(Mode, Ctx.ClipBounds, &TDCRasterizer::SpanSink, &Sc); break;
    }
  }

  // The overload for the exact-area converter, which takes no fill mode.
  void Fill(const TAreaCoverage& Conv, const TPaint& P) const {
    if (!Drawable()) return;
    TSinkCtx Sc{this, &P};
    Conv.Run(Ctx.ClipBounds, &TDCRasterizer::SpanSink, &Sc);
  }

  // The paint of a brush, or false for a null brush.  Filled shapes mix by
  // the context's mix mode (Mix); FillRect and region fills copy.
  bool BrushPaint(const TBrush& Br, TPaint& P, bool Mix = true) const noexcept {
    // A null brush paints nothing, and the caller skips the fill.
    if (Br.Style == TBrushStyle::Null) return false;
    // A Nop mix would leave every pixel as it is, so the fill is skipped before any work is done.
    if (Mix && Ctx.State.Rop2 == TRop2::Nop) return false;
    // With Mix false, as in FillRect and the region fills, the brush always copies, whatever the
    // context's ROP2.
    P.Rop = Mix ? Ctx.State.Rop2 : TRop2::CopyPen;
    P.Fore = Opaque(Br.Color);
    if (Br.Style == TBrushStyle::Hatched) {
      // Clamped so an out-of-range hatch value cannot index past HatchRows: for example 9 selects
      // row set 5, the diagonal cross.
      const int32_t H = std::clamp(static_cast<int32_t>(Br.Hatch), 0, 5);
      P.Kind = TPaint::TKind::Hatch;
      P.Rows = HatchRows[H];
      P.Back = Opaque(Ctx.State.BkColor);
      P.PaintBack = Ctx.State.BkMode == TBkMode::Opaque;
      P.OrgX = Ctx.State.BrushOrg.X;
      P.OrgY = Ctx.State.BrushOrg.Y;
    } else {
      P.Kind = TPaint::TKind::Solid;
    }
    return true;
  }

  // A null pen or a Nop mix draws nothing, so outlines are skipped entirely.
  bool PenVisible() const noexcept {
    return Ctx.State.Pen.Style != TPenStyle::Null && Ctx.State.Rop2 != TRop2::Nop;
  }
  bool PenMixes() const noexcept { return Ctx.State.Rop2 != TRop2::CopyPen; }
  // Widths of 0 and 1 are drawn as one-pixel lines; wider pens are filled as outlines of the
  // stroke.
  bool PenWide() const noexcept { return Ctx.State.Pen.Width > 1; }

  // One-pixel strokes of figures of device pixels; the dash pattern runs on
  // through all of them.
  class TThinStroke {
  public:
    // Unrolls the dash pattern into On, one entry per pixel. For example Dash gives 18 true
    // entries, then 6 false, and Period 24. Wide pens and styles outside 1..4 keep Period 0, which
    // draws solid.
    explicit TThinStroke(const TDCRasterizer& R) : Ras(R) {
      const TDeviceContext& C = R.Ctx;
      Color = Opaque(C.State.Pen.Color);
      Back = Opaque(C.State.BkColor);
      Rop = C.State.Rop2;
      PaintGaps = C.State.BkMode == TBkMode::Opaque;
      const int32_t Style = static_cast<int32_t>(C.State.Pen.Style);
      if (C.State.Pen.Width <= 1 && Style >= 1 && Style <= 4) {
        const TDashPattern& D = DashPatterns[Style];
        for (int32_t I = 0; I < D.RunCount; ++I)
          for (int32_t K = 0; K < D.Runs[I]; ++K) On[Period++] = (I % 2) == 0;
      }
    }
    // Draws from A to B through TraceLine, limited to the clip bounds; IncludeLast says whether
    // B's own pixel is drawn. Base is the pattern position at A, and the index TraceLine passes is
    // added to it.
    void Segment(TPoint A, TPoint B, bool IncludeLast) {
      if (!Ras.Drawable()) return;
      TSurface& S = *Ras.Ctx.Surface;
      uint32_t* const Pixels = S.Data();
      const size_t Width = static_cast<size_t>(S.GetWidth());
      const int64_t Base = Position;
      // Solid, copied and with a single clip rectangle: the bounds already limit TraceLine, so
      // pixels are written without further tests.
      if (Period == 0 && Ras.Simple && Rop == TRop2::CopyPen) {
        TraceLine(A, B, IncludeLast, Ras.Bounds(), [&](int32_t X, int32_t Y, int64_t) {
          Pixels[size_t(Y) * Width + size_t(X)] = Color;
        });
      } else {
        TraceLine(A, B, IncludeLast, Ras.Bounds(), [&](int32_t X, int32_t Y, int64_t N) {
          // A complex clip needs the per-pixel band test on top of the bounds.
          if (!Ras.Simple && !Ras.InClip(X, Y)) return;
          uint32_t V = Color;
          // The pattern index is (Base + N) mod Period. For Dot, entries 0..2 are on and 3..5 off,
          // so Base 4 and N 3 give index 1, an on pixel.
          if (Period != 0 && !On[size_t((Base + N) % Period)]) {
            if (!PaintGaps) return;
            V = Back;
          }
          Put(Pixels[size_t(Y) * Width + size_t(X)], V, Rop);
        });
      }
      // Advances by the line's step count, the larger of its two extents, so the dash pattern runs
      // on into the next segment. For example (0,0) to (5,2) adds 5.
      Position += std::max(std::llabs(int64_t(B.X) - A.X), std::llabs(int64_t(B.Y) - A.Y));
    }
    // A polyline (last pixel left out) or a closed outline (every pixel once).
    void Figure(const TPoint* P, int32_t Count, bool Closed) {
      // A figure with no points draws nothing.
      if (Count <= 0) return;
      if (Count == 1) {
        // A lone point draws its pixel only in a closed figure; an open single point draws
        // nothing.
        if (Closed) Segment(P[0], P[0], true);
        return;
      }
      // Each segment leaves out its end pixel, which is the next segment's first. The closing
      // segment leaves out P[0], which was drawn at the start, so a closed outline touches every
      // pixel once; that matters for XOR-like mixes.
      for (int32_t I = 0; I + 1 < Count; ++I) Segment(P[I], P[I + 1], false);
      if (Closed) Segment(P[Count - 1], P[0], false);
    }

  private:
    const TDCRasterizer& Ras;
    uint32_t Color = 0, Back = 0;
    TRop2 Rop = TRop2::CopyPen;
    bool PaintGaps = true;
    // One flag per pixel of the pattern; 24 entries hold the longest pattern.
    bool On[24] = {};
    int32_t Period = 0;
    // Pixels stepped so far across every segment of this stroke; it keeps the dash phase going
    // from segment to segment.
    int64_t Position = 0;
  };

  // Strokes figures (device pixel indices, with fractions) with the pen.
  void StrokeF(const std::vector<std::vector<TPointF>>& Figures, const std::vector<bool>& Closed,
               bool IncludeLastOpen = false) const {
    // Figures and Closed are parallel arrays, one flag per figure.
    if (!PenVisible() || !Drawable()) return;
    if (PenWide()) {
      TPaint P;
      P.Fore = Opaque(Ctx.State.Pen.Color);
      P.Rop = Ctx.State.Rop2;
      // A pen that covers the drawable area from one point of one figure
      // paints all of it, whatever the rest of the figures add.
      const TRect& B = Bounds();
      // Adds the painted rows to RasterWork.ScanLines, then paints the whole area at once instead
      // of building a huge outline.
      for (size_t I = 0; I < Figures.size(); ++I)
        if (WideStrokeCovers(Figures[I].data(), static_cast<int32_t>(Figures[I].size()), Closed[I],
                             Ctx.State.Pen.Width, B)) {
          RasterWork.ScanLines += static_cast<uint64_t>(int64_t(B.Bottom) - B.Top);
          PaintRect(B.Top, B.Bottom, B.Left, B.Right, P);
          return;
        }
      // Every figure's stroke outline goes into one converter and is filled by the winding rule,
      // so places where pieces overlap are painted once and do not cancel out.
      TScanConverter Conv;
      for (size_t I = 0; I < Figures.size(); ++I)
        AddWideStroke(Conv, Figures[I].data(), static_cast<int32_t>(Figures[I].size()), Closed[I],
                      Ctx.State.Pen.Width, &B);
      Fill(Conv, TPolyFillMode::Winding, P);
      return;
    }
    TThinStroke T(*this);
    std::vector<TPoint> Pts;
    for (size_t I = 0; I < Figures.size(); ++I) {
      Pts.clear();
      for (const TPointF& F : Figures[I]) {
        // Rounds to the nearest pixel, halves upwards (2.5 gives 3, -2.5 gives -2), and pins to
        // the device range; repeated pixels are dropped so no zero-length segment is drawn.
        const TPoint Q{Pin(static_cast<int64_t>(std::floor(F.X + 0.5))), Pin(static_cast<int64_t>(std::floor(F.Y + 0.5)))};
        if (Pts.empty() || !(Pts.back() == Q)) Pts.push_back(Q);
      }
      // A closed figure that ends on its first point would draw that pixel twice, through the
      // closing segment and again at the start.
      if (Closed[I] && Pts.size() > 1 && Pts.front() == Pts.back()) Pts.pop_back();
      const int32_t N = static_cast<int32_t>(Pts.size());
      // Every segment leaves out its end except the last one (K + 2 == N), so the open figure's
      // own end pixel is drawn once; a one-point figure draws its single pixel.
      if (!Closed[I] && IncludeLastOpen) {
        for (int32_t K = 0; K + 1 < N; ++K) T.Segment(Pts[size_t(K)], Pts[size_t(K) + 1], K + 2 == N);
        if (N == 1) T.Segment(Pts[0], Pts[0], true);
      } else {
        T.Figure(Pts.data(), N, Closed[I]);
      }
    }
  }

  // A one-pixel solid outline made of the quarter Quarter (device pixel
  // indices, rounded) and its mirror images x -> SumX - x, y -> SumY - y.
  void ThinQuadrants(const std::vector<TPointF>& Quarter, int64_t SumX, int64_t SumY) const {
    // Lim keeps the traced pixels to those that can be visible themselves or through a mirror
    // image. For example, with bounds 0..99 and SumX = 250, the mirror 250 - x is visible for x
    // from 151 to 250, so Lim runs from 0 to 251.
    if (!Drawable() || Quarter.empty()) return;
    const TRect& B = Ctx.ClipBounds;
    // Pixels whose mirror images may be visible.
    const TRect Lim = {Pin(std::min<int64_t>(B.Left, SumX - (B.Right - 1))),
                       Pin(std::min<int64_t>(B.Top, SumY - (B.Bottom - 1))),
                       Pin(std::max<int64_t>(B.Right, SumX - B.Left + 1)),
                       Pin(std::max<int64_t>(B.Bottom, SumY - B.Top + 1))};
    TSurface& S = *Ctx.Surface;
    const uint32_t Color = Opaque(Ctx.State.Pen.Color);
    // Checks each point against the clip bounds and then the bands; a point outside is simply
    // skipped.
    auto Put = [&](int64_t X, int64_t Y) {
      if (X < B.Left || X >= B.Right || Y < B.Top || Y >= B.Bottom) return;
      if (!Simple && !InClip(int32_t(X), int32_t(Y))) return;
      S.Row(int32_t(Y))[X] = Color;
    };
    // Plots each traced pixel together with its three mirror images.
    auto Plot = [&](int32_t X, int32_t Y, int64_t) {
      Put(X, Y);
      Put(SumX - X, Y);
      Put(X, SumY - Y);
      Put(SumX - X, SumY - Y);
    };
    TPoint Prev{};
    for (size_t I = 0; I < Quarter.size(); ++I) {
      const TPoint Q{Pin(static_cast<int64_t>(std::floor(Quarter[I].X + 0.5))),
                     Pin(static_cast<int64_t>(std::floor(Quarter[I].Y + 0.5)))};
      // The first point is plotted alone, and then each step is traced with its end included.
      // Shared ends are written twice, which makes no difference because this path only copies
      // solid colour.
      if (I == 0) TraceLine(Q, Q, true, Lim, Plot);
      else if (!(Q == Prev)) TraceLine(Prev, Q, true, Lim, Plot);
      Prev = Q;
    }
  }

  // Fills the ellipse (centre and radii in the coordinates of the area
  // rule) row by row over the drawable rows only.
  void FillEllipseRows(double CX, double CY, double RX, double RY, const TPaint& P) const {
    // Does nothing when the surface or clip is empty, or when a radius is zero, negative or NaN.
    if (!Drawable() || !(RX > 0.0) || !(RY > 0.0)) return;
    const TRect& B = Bounds();
    // Only rows within the ellipse's vertical reach and inside the clip bounds are visited; even a
    // huge ellipse costs one pass over the drawable rows.
    const int64_t Y0 = std::max<int64_t>(B.Top, static_cast<int64_t>(std::floor(CY - RY)));
    const int64_t Y1 = std::min<int64_t>(B.Bottom, static_cast<int64_t>(std::ceil(CY + RY)) + 1);
    if (Y1 > Y0) RasterWork.ScanLines += static_cast<uint64_t>(Y1 - Y0);
    for (int64_t Y = Y0; Y < Y1; ++Y) {
      // D is the row centre's distance from the centre in units of RY, and H is the half-width of
      // the ellipse at that height.
      const double D = (double(Y) + 0.5 - CY) / RY;
      // Rows on or beyond the top and bottom of the ellipse, or rows where D is NaN, hold no pixel
      // centre inside.
      if (!(D > -1.0 && D < 1.0)) continue;
      const double H = RX * std::sqrt(1.0 - D * D);
      // Pixels whose centres lie strictly inside.
      const int64_t X0 = std::max<int64_t>(B.Left, static_cast<int64_t>(std::floor(CX - H - 0.5)) + 1);
      // Pixel X counts when X + 0.5 lies strictly between CX - H and CX + H. For example CX = 5
      // and H = 2 give X from 3 to 6, whose centres 3.5 to 6.5 lie within (3, 7).
      const int64_t X1 = std::min<int64_t>(B.Right, static_cast<int64_t>(std::ceil(CX + H - 0.5)));
      if (X0 < X1) PaintRect(int32_t(Y), int32_t(Y + 1), int32_t(X0), int32_t(X1), P);
    }
  }

  // Strokes the parts of an ellipse arc that lie in Near (the drawable
  // area and a margin for the pen), each as an open figure.  IncludeLast:
  // the arc's own end pixel is drawn.
  void StrokeArcPieces(double CX, double CY, double RX, double RY, double T0, double Sweep, const TBoxF& Near,
                       bool IncludeLast) const {
    // Each visible piece of the arc is sampled separately, so a huge ellipse never makes points
    // far outside the area.
    std::vector<std::vector<TPointF>> Figures;
    for (const TArcPiece& Piece : VisibleArcPieces(CX, CY, RX, RY, T0, Sweep, Near))
      Figures.push_back(EllipsePoints(CX, CY, RX, RY, Piece.Start, Piece.Sweep));
    if (Figures.empty()) return;
    StrokeF(Figures, std::vector<bool>(Figures.size(), false), IncludeLast);
  }

  // Strokes integer figures (device pixels).
  void Stroke(const TPoint* P, const int32_t* Counts, int32_t FigureCount, bool Closed) const {
    // Counts gives the points in each figure, taken one after another from P. Wide pens go through
    // StrokeF as fractional figures; thin ones are traced directly with one shared dash state.
    if (!PenVisible() || !Drawable()) return;
    if (PenWide()) {
      std::vector<std::vector<TPointF>> Figs;
      std::vector<bool> Cl;
      int64_t Off = 0;
      for (int32_t I = 0; I < FigureCount; ++I) {
        std::vector<TPointF> F;
        for (int32_t K = 0; K < Counts[I]; ++K) F.push_back({double(P[Off + K].X), double(P[Off + K].Y)});
        Off += Counts[I];
        Figs.push_back(std::move(F));
        Cl.push_back(Closed);
      }
      StrokeF(Figs, Cl);
      return;
    }
    TThinStroke T(*this);
    int64_t Off = 0;
    for (int32_t I = 0; I < FigureCount; ++I) {
      T.Figure(P + Off, Counts[I], Closed);
      Off += Counts[I];
    }
  }

  // Held by reference: a rasterizer must not outlive the context it reads.
  const TDeviceContext& Ctx;
  bool Simple = false;
  // Mutable so that the const InClip can remember its band between calls.
  mutable size_t Cursor = 0;  // band of the last InClip call
};

// ---------------------------------------------------------------------------

TDeviceCaps GetScreenCaps() {
  TDeviceCaps C;
  // A missing or zero pixel density falls back to 96.
  const int32_t Ppi = ScreenPixelsPerInch > 0 ? ScreenPixelsPerInch : 96;
  C.HorzRes = std::max(ScreenWidthPixels, 1);
  C.VertRes = std::max(ScreenHeightPixels, 1);
  // The physical size is in millimetres: pixels * 25.4 / ppi. For example 1920 pixels at 96 ppi
  // give 508.
  C.HorzSize = static_cast<int32_t>(std::lround(C.HorzRes * 25.4 / Ppi));
  C.VertSize = static_cast<int32_t>(std::lround(C.VertRes * 25.4 / Ppi));
  C.LogPixelsX = Ppi;
  C.LogPixelsY = Ppi;
  C.BitsPixel = 32;
  return C;
}

TDeviceContext::TDeviceContext(TSurface* ASurface) : Surface(ASurface) {}

TDeviceContext::~TDeviceContext() = default;

void TDeviceContext::SetSurface(TSurface* NewSurface) {
  // A new surface can change which clip rectangles exist, so the cached clip is flagged for
  // rebuilding.
  Surface = NewSurface;
  ClipChanged();
}

// Device = logical + (viewport origin - window origin). The difference is formed in 64 bits and
// pinned to the device range.
int32_t TDeviceContext::OffsetX() const noexcept {
  return Pin(int64_t(State.ViewportOrg.X) - State.WindowOrg.X);
}
int32_t TDeviceContext::OffsetY() const noexcept {
  return Pin(int64_t(State.ViewportOrg.Y) - State.WindowOrg.Y);
}

// ---- Tools and modes

TPen TDeviceContext::SelectPen(const TPen& Pen) { return std::exchange(State.Pen, Pen); }
TBrush TDeviceContext::SelectBrush(const TBrush& Brush) { return std::exchange(State.Brush, Brush); }
TPolyFillMode TDeviceContext::SetPolyFillMode(TPolyFillMode Mode) { return std::exchange(State.FillMode, Mode); }
uint32_t TDeviceContext::SetTextAlign(uint32_t Flags) { return std::exchange(State.TextAlign, Flags); }
TStretchMode TDeviceContext::SetStretchBltMode(TStretchMode Mode) { return std::exchange(State.StretchMode, Mode); }
TGraphicsMode TDeviceContext::SetGraphicsMode(TGraphicsMode Mode) { return std::exchange(State.GraphicsMode, Mode); }
TColor TDeviceContext::SetBkColor(TColor Color) { return std::exchange(State.BkColor, Color); }
TBkMode TDeviceContext::SetBkMode(TBkMode Mode) { return std::exchange(State.BkMode, Mode); }
TColor TDeviceContext::SetTextColor(TColor Color) { return std::exchange(State.TextColor, Color); }
TPoint TDeviceContext::SetBrushOrg(int32_t X, int32_t Y) { return std::exchange(State.BrushOrg, TPoint{X, Y}); }
// Mix modes outside Black..White are refused: the current mode is kept and returned.
TRop2 TDeviceContext::SetROP2(TRop2 Mode) {
  if (Mode < TRop2::Black || Mode > TRop2::White) return State.Rop2;
  return std::exchange(State.Rop2, Mode);
}

TPoint TDeviceContext::SetWindowOrg(int32_t X, int32_t Y) { return std::exchange(State.WindowOrg, TPoint{X, Y}); }
TPoint TDeviceContext::SetViewportOrg(int32_t X, int32_t Y) {
  return std::exchange(State.ViewportOrg, TPoint{X, Y});
}

// Each coordinate is pinned, so points near the int32 limits cannot wrap round when they are
// shifted.
TPoint TDeviceContext::LPtoDP(TPoint P) const noexcept {
  return {Pin(int64_t(P.X) + OffsetX()), Pin(int64_t(P.Y) + OffsetY())};
}
TPoint TDeviceContext::DPtoLP(TPoint P) const noexcept {
  return {Pin(int64_t(P.X) - OffsetX()), Pin(int64_t(P.Y) - OffsetY())};
}
// A null array or a count of zero or less leaves everything unchanged.
void TDeviceContext::LPtoDP(TPoint* Points, int32_t Count) const noexcept {
  for (int32_t I = 0; Points != nullptr && I < Count; ++I) Points[I] = LPtoDP(Points[I]);
}
void TDeviceContext::DPtoLP(TPoint* Points, int32_t Count) const noexcept {
  for (int32_t I = 0; Points != nullptr && I < Count; ++I) Points[I] = DPtoLP(Points[I]);
}

// ---- Save and restore

int32_t TDeviceContext::SaveDC() {
  // Pushes a copy of the whole state and returns the new depth, which is the level that RestoreDC
  // takes.
  Saved.push_back(State);
  return static_cast<int32_t>(Saved.size());
}

bool TDeviceContext::RestoreDC(int32_t Level) {
  const int32_t Depth = static_cast<int32_t>(Saved.size());
  // A negative level counts back from the top: with three saves, -1 restores level 3 and -2
  // restores level 2.
  const int32_t Target = Level > 0 ? Level : Depth + Level + 1;  // -1: the last save
  if (Level == 0 || Target < 1 || Target > Depth) return false;
  // The restored entry and every later save are dropped, so level L can be restored only once.
  State = std::move(Saved[size_t(Target - 1)]);
  Saved.resize(size_t(Target - 1));
  // The restored state may carry a different clip, so the cached device clip must be rebuilt.
  ClipChanged();
  return true;
}

// ---- Palettes

const TPalette* TDeviceContext::SelectPalette(const TPalette* Palette, bool) {
  // Only remembers the palette; the second argument is ignored.
  return std::exchange(State.Palette, Palette);
}
// Reports that no palette entries were mapped.
uint32_t TDeviceContext::RealizePalette() { return 0; }

// ---- Capabilities

int32_t TDeviceContext::GetDeviceCaps(TDeviceCap Index) const {
  // Capabilities set through SetDeviceCaps replace the screen's; otherwise they are worked out
  // from the screen each call.
  const TDeviceCaps C = Caps ? *Caps : GetScreenCaps();
  switch (Index) {
    case TDeviceCap::HorzSize: return C.HorzSize;
    case TDeviceCap::VertSize: return C.VertSize;
    case TDeviceCap::HorzRes: return C.HorzRes;
    case TDeviceCap::VertRes: return C.VertRes;
    case TDeviceCap::BitsPixel: return C.BitsPixel;
    // A single plane, no palette size, and -1 colours, reporting a true-colour device.
    case TDeviceCap::Planes: return 1;
    case TDeviceCap::NumColors: return -1;
    case TDeviceCap::LogPixelsX: return C.LogPixelsX;
    case TDeviceCap::LogPixelsY: return C.LogPixelsY;
    case TDeviceCap::SizePalette: return 0;
  }
  return 0;
}

void TDeviceContext::SetDeviceCaps(const TDeviceCaps& NewCaps) { Caps = NewCaps; }

// ---- Clipping

void TDeviceContext::UpdateClipCache() const {
  // Rebuilds only when the clip has been flagged as changed or the surface has changed size, since
  // every drawing call reaches this through TDCRasterizer.
  const int32_t W = Surface ? Surface->GetWidth() : 0;
  const int32_t H = Surface ? Surface->GetHeight() : 0;
  if (!ClipDirty && W == CachedWidth && H == CachedHeight) return;
  CachedWidth = W;
  CachedHeight = H;
  ClipDirty = false;
  ClipRects.clear();
  ClipBandStarts.clear();
  ClipBounds = {};
  // No surface or an empty surface leaves an empty clip, which makes the context not drawable.
  if (W <= 0 || H <= 0) return;
  const TRect Full = MakeRect(0, 0, W, H);
  if (State.Clip) {
    TRegion R;
    // The clip region is intersected with the surface rectangle, so nothing outside the pixels can
    // ever be written.
    R.Combine(*State.Clip, TRegion(Full), TRegionOp::And);
    ClipRects = R.GetRects();
  } else {
    ClipRects.push_back(Full);
  }
  if (ClipRects.empty()) return;
  // Top comes from the first rectangle alone, which relies on the region's rectangles being
  // ordered by Top.
  ClipBounds = ClipRects[0];
  for (size_t I = 0; I < ClipRects.size(); ++I) {
    const TRect& R = ClipRects[I];
    // A new band starts wherever Top changes; InClip and ForEachClipped search these starts.
    if (I == 0 || R.Top != ClipRects[I - 1].Top) ClipBandStarts.push_back(static_cast<int32_t>(I));
    ClipBounds.Left = std::min(ClipBounds.Left, R.Left);
    ClipBounds.Right = std::max(ClipBounds.Right, R.Right);
    ClipBounds.Bottom = std::max(ClipBounds.Bottom, R.Bottom);
  }
}

// Device coordinates, already intersected with the surface.
const std::vector<TRect>& TDeviceContext::GetDeviceClipRects() const {
  UpdateClipCache();
  return ClipRects;
}

// Without a clip, Out is emptied and false is returned.
bool TDeviceContext::GetClipRgn(TRegion& Out) const {
  if (!State.Clip) {
    Out.Clear();
    return false;
  }
  Out = *State.Clip;
  return true;
}

TRegionKind TDeviceContext::SelectClipRgn(const TRegion* Region) { return SelectClipImpl(Region); }

// The region is copied and taken as device coordinates. A null region removes the clip and reports
// Simple.
TRegionKind TDeviceContext::SelectClipImpl(const TRegion* Region) {
  if (Region == nullptr) {
    State.Clip.reset();
    ClipChanged();
    return TRegionKind::Simple;
  }
  State.Clip = *Region;
  ClipChanged();
  return State.Clip->GetKind();
}

TRegionKind TDeviceContext::ExtSelectClipRgn(const TRegion* Region, TRegionOp Op) { return CombineClipImpl(Region, Op); }

// Copy is a plain select. With no clip yet, And simply takes the region, and every other mode
// combines with the whole surface, or with the full device range when there is no surface.
TRegionKind TDeviceContext::CombineClipImpl(const TRegion* Region, TRegionOp Op) {
  if (Op == TRegionOp::Copy) return SelectClipImpl(Region);
  if (Region == nullptr) return TRegionKind::Error;
  // Relies on And..Copy being the range of valid modes in the enum; anything outside it is
  // refused.
  if (Op < TRegionOp::And || Op > TRegionOp::Copy) return TRegionKind::Error;
  TRegion Current;
  if (State.Clip) {
    Current = *State.Clip;
  } else if (Op == TRegionOp::And) {
    Current = *Region;
    State.Clip = std::move(Current);
    ClipChanged();
    return State.Clip->GetKind();
  } else if (Surface != nullptr) {
    Current.SetRect(MakeRect(0, 0, Surface->GetWidth(), Surface->GetHeight()));
  } else {
    Current.SetRect(MakeRect(-DeviceCoordLimit, -DeviceCoordLimit, DeviceCoordLimit, DeviceCoordLimit));
  }
  TRegion Result;
  // When the combine fails the old clip is kept as it was.
  if (Result.Combine(Current, *Region, Op) == TRegionKind::Error) return TRegionKind::Error;
  State.Clip = std::move(Result);
  ClipChanged();
  return State.Clip->GetKind();
}

// The rectangle is given in logical coordinates: it is converted and normalised before it is
// intersected.
TRegionKind TDeviceContext::IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TPoint A = LPtoDP(TPoint{Left, Top}), B = LPtoDP(TPoint{Right, Bottom});
  const TRegion R(NormalRect(A.X, A.Y, B.X, B.Y));
  return CombineClipImpl(&R, TRegionOp::And);
}

// Removes the converted, normalised rectangle from the clip; with no clip it is cut out of the
// whole surface.
TRegionKind TDeviceContext::ExcludeClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TPoint A = LPtoDP(TPoint{Left, Top}), B = LPtoDP(TPoint{Right, Bottom});
  const TRegion R(NormalRect(A.X, A.Y, B.X, B.Y));
  return CombineClipImpl(&R, TRegionOp::Diff);
}

// Without a clip there is nothing to move, and Simple is reported.
TRegionKind TDeviceContext::OffsetClipRgn(int32_t DX, int32_t DY) {
  if (!State.Clip) return TRegionKind::Simple;
  const TRegionKind K = State.Clip->Offset(DX, DY);
  ClipChanged();
  return K;
}

// Returns the bounding box of the drawable clip, converted back to logical coordinates, with
// Simple or Complex according to the rectangle count.
TRegionKind TDeviceContext::GetClipBox(TRect& Box) const {
  UpdateClipCache();
  if (ClipRects.empty()) {
    if (Surface == nullptr && State.Clip) {
      // No surface: the clip alone says what could be drawn.
      const TRect B = State.Clip->GetBox();
      const TPoint A = DPtoLP(TPoint{B.Left, B.Top}), C = DPtoLP(TPoint{B.Right, B.Bottom});
      Box = {A.X, A.Y, C.X, C.Y};
      return State.Clip->GetKind();
    }
    Box = {};
    return TRegionKind::Null;
  }
  const TPoint A = DPtoLP(TPoint{ClipBounds.Left, ClipBounds.Top});
  const TPoint C = DPtoLP(TPoint{ClipBounds.Right, ClipBounds.Bottom});
  Box = {A.X, A.Y, C.X, C.Y};
  return ClipRects.size() == 1 ? TRegionKind::Simple : TRegionKind::Complex;
}

// False when there is no surface, or when the device point falls outside the clip.
bool TDeviceContext::PtVisible(int32_t X, int32_t Y) const {
  const TDCRasterizer R(*this);
  const TPoint D = LPtoDP(TPoint{X, Y});
  return R.Drawable() && R.InClip(D.X, D.Y);
}

// True when any part of the normalised device rectangle meets the clip.
bool TDeviceContext::RectVisible(const TRect& Rc) const {
  const TDCRasterizer R(*this);
  if (!R.Drawable()) return false;
  const TPoint A = LPtoDP(TPoint{Rc.Left, Rc.Top}), B = LPtoDP(TPoint{Rc.Right, Rc.Bottom});
  const TRect D = NormalRect(A.X, A.Y, B.X, B.Y);
  bool Any = false;
  R.ForEachClipped(D.Top, D.Bottom, D.Left, D.Right, [&](int32_t, int32_t, int32_t, int32_t) { Any = true; });
  return Any;
}

// ---- Paths

void TDeviceContext::PathAddFigure(std::vector<TPointF>&& Points, bool Closed) {
  // An empty figure is not recorded.
  if (Points.empty()) return;
  Path.push_back({std::move(Points), Closed});
}

// Points are stored in device coordinates, so later origin changes do not move a recorded path.
void TDeviceContext::PathAddPolyline(const TPoint* Points, int32_t Count, bool Closed) {
  std::vector<TPointF> F;
  F.reserve(size_t(Count));
  for (int32_t I = 0; I < Count; ++I) {
    const TPoint D = LPtoDP(Points[I]);
    F.push_back({double(D.X), double(D.Y)});
  }
  PathAddFigure(std::move(F), Closed);
}

// Discards any earlier path. While PathOpen is set, drawing calls record figures instead of
// painting.
bool TDeviceContext::BeginPath() {
  Path.clear();
  PathOpen = true;
  PathReady = false;
  return true;
}

// Marks the last figure closed; the next LineTo then starts a new figure.
bool TDeviceContext::CloseFigure() {
  if (!PathOpen) return false;
  if (!Path.empty()) Path.back().Closed = true;
  return true;
}

// The path becomes ready for StrokePath or FillPath, which need PathReady.
bool TDeviceContext::EndPath() {
  if (!PathOpen) return false;
  PathOpen = false;
  PathReady = true;
  return true;
}

bool TDeviceContext::AbortPath() {
  Path.clear();
  PathOpen = false;
  PathReady = false;
  return true;
}

bool TDeviceContext::StrokePath() { return StrokePathImpl(); }

// The points are moved out and the path cleared before drawing, so the path is used up even if
// nothing is visible.
bool TDeviceContext::StrokePathImpl() {
  if (!PathReady) return false;
  std::vector<std::vector<TPointF>> Figs;
  std::vector<bool> Closed;
  for (TPathFigure& F : Path) {
    Figs.push_back(std::move(F.Points));
    Closed.push_back(F.Closed);
  }
  Path.clear();
  PathReady = false;
  TDCRasterizer(*this).StrokeF(Figs, Closed);
  return true;
}

bool TDeviceContext::FillPath() { return FillPathImpl(); }

// The path is cleared even when a null brush means nothing is filled.
bool TDeviceContext::FillPathImpl() {
  if (!PathReady) return false;
  TDCRasterizer R(*this);
  TPaint P;
  if (R.BrushPaint(State.Brush, P)) {
    TScanConverter Conv;
    // Every figure goes into one converter, so the fill mode decides how overlapping figures and
    // holes combine.
    for (const TPathFigure& F : Path) Conv.AddPolygonF(F.Points.data(), static_cast<int32_t>(F.Points.size()));
    R.Fill(Conv, State.FillMode, P);
  }
  Path.clear();
  PathReady = false;
  return true;
}

// FillPathImpl uses up the path, so a copy is put back for the stroke, which then draws over the
// fill.
bool TDeviceContext::StrokeAndFillPath() {
  if (!PathReady) return false;
  std::vector<TPathFigure> Copy = Path;
  FillPathImpl();
  Path = std::move(Copy);
  PathReady = true;
  return StrokePathImpl();
}

// ---- Primitives

namespace {

// Points converted to device coordinates, on the stack when few.
struct TDevicePoints {
  // Up to 32 points are kept in Local; more go to Heap. Copying is deleted because Data may point
  // into the object's own Local array.
  TDevicePoints(const TDeviceContext& DC, const TPoint* Points, int64_t Count) {
    if (Count > int64_t(std::size(Local))) {
      Heap.resize(size_t(Count));
      Data = Heap.data();
    }
    for (int64_t I = 0; I < Count; ++I) Data[I] = DC.LPtoDP(Points[I]);
  }
  TDevicePoints(const TDevicePoints&) = delete;
  TDevicePoints& operator=(const TDevicePoints&) = delete;
  TPoint Local[32];
  std::vector<TPoint> Heap;
  TPoint* Data = Local;
};

}  // namespace

// Writes the colour without the mix mode. Returns the colour's 24 bits, or InvalidColor when the
// point is outside the clip or there is no surface.
TColor TDeviceContext::SetPixel(int32_t X, int32_t Y, TColor Color) {
  const TDCRasterizer R(*this);
  const TPoint D = LPtoDP(TPoint{X, Y});
  if (!R.Drawable() || !R.InClip(D.X, D.Y)) return InvalidColor;
  Surface->Row(D.Y)[D.X] = Opaque(Color);
  return Color & 0xFFFFFFu;
}

TColor TDeviceContext::GetPixel(int32_t X, int32_t Y) const {
  const TDCRasterizer R(*this);
  const TPoint D = LPtoDP(TPoint{X, Y});
  if (!R.Drawable() || !R.InClip(D.X, D.Y)) return InvalidColor;
  // Returns InvalidColor outside the clip, the same as SetPixel.
  return PixelToColor(Surface->Row(D.Y)[D.X]);
}

// While a path is open, each MoveTo starts a new one-point figure at the converted position.
TPoint TDeviceContext::MoveTo(int32_t X, int32_t Y) {
  const TPoint Old = State.Position;
  State.Position = {X, Y};
  if (PathOpen) {
    const TPoint D = LPtoDP(State.Position);
    Path.push_back({{TPointF{double(D.X), double(D.Y)}}, false});
  }
  return Old;
}

// Moves the current position in every case. When recording, the line extends the last figure, or
// starts a new one at From when there is none or the last is closed.
bool TDeviceContext::LineTo(int32_t X, int32_t Y) {
  const TPoint From = State.Position;
  State.Position = {X, Y};
  if (PathOpen) {
    const TPoint A = LPtoDP(From), B = LPtoDP(State.Position);
    if (Path.empty() || Path.back().Closed) Path.push_back({{TPointF{double(A.X), double(A.Y)}}, false});
    Path.back().Points.push_back({double(B.X), double(B.Y)});
    return true;
  }
  const TPoint P[2] = {LPtoDP(From), LPtoDP(State.Position)};
  const int32_t Count = 2;
  // A two-point open figure, so the end pixel is left out and the next LineTo draws it.
  TDCRasterizer(*this).Stroke(P, &Count, 1, false);
  return true;
}

bool TDeviceContext::Polyline(const TPoint* Points, int32_t Count) {
  return PolyPolylineImpl(Points, &Count, 1);
}

bool TDeviceContext::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  return PolyPolylineImpl(Points, Counts, PolyCount);
}

// Returns -1 for bad arguments or any run of fewer than 2 points. Otherwise it returns the total
// point count when drawing, or 0 when the runs went into an open path; zero runs also give 0.
// Callers then return true for 0 and false for -1.
int64_t TDeviceContext::CheckRunsOrAddToPath(const TPoint* Points, const int32_t* Counts, int32_t PolyCount,
                                             bool Closed) {
  if (PolyCount < 0 || (PolyCount > 0 && (Counts == nullptr || Points == nullptr))) return -1;
  int64_t Total = 0;
  for (int32_t I = 0; I < PolyCount; ++I) {
    if (Counts[I] < 2) return -1;
    Total += Counts[I];
  }
  if (!PathOpen) return Total;
  int64_t Off = 0;
  for (int32_t I = 0; I < PolyCount; ++I) {
    PathAddPolyline(Points + Off, Counts[I], Closed);
    Off += Counts[I];
  }
  return 0;
}

bool TDeviceContext::PolyPolylineImpl(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  const int64_t Total = CheckRunsOrAddToPath(Points, Counts, PolyCount, false);
  if (Total <= 0) return Total == 0;
  TDevicePoints D(*this, Points, Total);
  TDCRasterizer(*this).Stroke(D.Data, Counts, PolyCount, false);
  return true;
}

// Count must be a multiple of 3: each curve takes two control points and an end point, and each
// end is the next curve's start.
bool TDeviceContext::PolyBezierImpl(TPoint Start, const TPoint* Points, int32_t Count) {
  if (Count < 0 || Count % 3 != 0 || (Count > 0 && Points == nullptr)) return false;
  // Each curve in pieces of about four logical units along its control
  // polygon, 2 to 64 of them.
  std::vector<TPoint> Line;
  Line.reserve(size_t(Count / 3) * 8 + 1);
  Line.push_back(Start);
  TPointF P0{double(Start.X), double(Start.Y)};
  for (int32_t I = 0; I < Count; I += 3) {
    const TPointF P1{double(Points[I].X), double(Points[I].Y)}, P2{double(Points[I + 1].X), double(Points[I + 1].Y)},
        P3{double(Points[I + 2].X), double(Points[I + 2].Y)};
    const double Reach = std::hypot(P1.X - P0.X, P1.Y - P0.Y) + std::hypot(P2.X - P1.X, P2.Y - P1.Y) +
                         std::hypot(P3.X - P2.X, P3.Y - P2.Y);
    // For example a control polygon 30 units long gives ceil(30 / 4) = 8 pieces; a curve with all
    // points equal still gets 2.
    const int64_t N = std::clamp<int64_t>(Ceil(Reach / 4.0), 2, 64);
    for (int64_t K = 1; K <= N; ++K) {
      const double T = double(K) / double(N), U = 1 - T;
      const double A = U * U * U, B = 3 * U * U * T, C = 3 * U * T * T, D = T * T * T;
      Line.push_back({Clamp32(Round(A * P0.X + B * P1.X + C * P2.X + D * P3.X)),
                      Clamp32(Round(A * P0.Y + B * P1.Y + C * P2.Y + D * P3.Y))});
    }
    P0 = P3;
  }
  // Only a Count of 0 leaves a single point, which draws nothing and succeeds.
  if (Line.size() < 2) return true;
  const int32_t N = static_cast<int32_t>(std::min<size_t>(Line.size(), INT32_MAX));
  return PolyPolylineImpl(Line.data(), &N, 1);
}

// The first point is the start, so a valid Count is 1 more than a multiple of 3 (1, 4, 7, ...). An
// empty call succeeds, and a null array fails.
bool TDeviceContext::PolyBezier(const TPoint* Points, int32_t Count) {
  if (Count < 1 || Points == nullptr) return Count == 0;
  return PolyBezierImpl(Points[0], Points + 1, Count - 1);
}

// Starts from the current position and moves it to the last end point, but only when the curves
// were valid.
bool TDeviceContext::PolyBezierTo(const TPoint* Points, int32_t Count) {
  if (!PolyBezierImpl(State.Position, Points, Count)) return false;
  if (Count > 0) State.Position = Points[Count - 1];
  return true;
}

// Text is not recorded by this context; the false return is the answer for every call.
bool TDeviceContext::RecordText(const TFontObject&, int32_t, int32_t, uint32_t, const TRect*, std::u16string_view,
                                std::span<const uint32_t>, std::span<const int32_t>) {
  return false;
}

bool TDeviceContext::Polygon(const TPoint* Points, int32_t Count) { return PolyPolygonImpl(Points, &Count, 1); }

bool TDeviceContext::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  return PolyPolygonImpl(Points, Counts, PolyCount);
}

// The brush fill uses the logical points shifted by the origin inside the converter, and the
// outline is then stroked over it in device points, closed back to each run's first point.
bool TDeviceContext::PolyPolygonImpl(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  const int64_t Total = CheckRunsOrAddToPath(Points, Counts, PolyCount, true);
  if (Total <= 0) return Total == 0;
  const TDCRasterizer R(*this);
  if (!R.Drawable()) return true;
  TPaint P;
  if (R.BrushPaint(State.Brush, P)) {
    TScanConverter Conv;
    int64_t Off = 0;
    for (int32_t I = 0; I < PolyCount; ++I) {
      Conv.AddPolygon(Points + Off, Counts[I], OffsetX(), OffsetY());
      Off += Counts[I];
    }
    R.Fill(Conv, State.FillMode, P);
  }
  if (R.PenVisible()) {
    TDevicePoints D(*this, Points, Total);
    R.Stroke(D.Data, Counts, PolyCount, true);
  }
  return true;
}

// Unlike the integer polygons, runs of 0 points are allowed here, and there is no pen outline.
bool TDeviceContext::FillPolyPolygonFImpl(const TPointF* Points, const int32_t* Counts, int32_t PolyCount,
                                          TFillRule Rule) {
  if (PolyCount < 0 || (PolyCount > 0 && (Counts == nullptr || Points == nullptr))) return false;
  for (int32_t I = 0; I < PolyCount; ++I)
    if (Counts[I] < 0) return false;
  const TDCRasterizer R(*this);
  TPaint P;
  if (!R.Drawable() || !R.BrushPaint(State.Brush, P)) return true;
  // By the winding rule the coverage fill takes the exact area of the
  // outlines; by the even-odd rule it counts it on a grid of points.
  auto Add = [&](auto& Conv) {
    int64_t Off = 0;
    for (int32_t I = 0; I < PolyCount; ++I) {
      Conv.AddPolygonF(Points + Off, Counts[I], OffsetX(), OffsetY());
      Off += Counts[I];
    }
  };
  // The exact-area converter is used only for Coverage under the winding rule; Coverage under
  // even-odd goes to the scan converter's own coverage run.
  if (Rule == TFillRule::Coverage && State.FillMode == TPolyFillMode::Winding) {
    TAreaCoverage Conv;
    Add(Conv);
    R.Fill(Conv, P);
    return true;
  }
  TScanConverter Conv;
  Add(Conv);
  R.Fill(Conv, State.FillMode, P, Rule);
  return true;
}

bool TDeviceContext::FillPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  return FillPolyPolygonFImpl(Points, Counts, PolyCount, TFillRule::Area);
}

bool TDeviceContext::FillGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  return FillPolyPolygonFImpl(Points, Counts, PolyCount, TFillRule::Dropouts);
}

bool TDeviceContext::FillTinyGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  return FillPolyPolygonFImpl(Points, Counts, PolyCount, TFillRule::Coverage);
}

// Corners are normalised in logical coordinates before they are converted. The fill covers A to B
// - 1; the outline and the path figure pass through the outer pixels. For example (0, 0, 10, 5)
// fills x 0..9 and y 0..4, and outlines (0,0), (9,0), (9,4), (0,4).
bool TDeviceContext::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRect L = NormalRect(Left, Top, Right, Bottom);
  const TPoint A = LPtoDP(TPoint{L.Left, L.Top}), B = LPtoDP(TPoint{L.Right, L.Bottom});
  if (PathOpen) {
    if (B.X > A.X && B.Y > A.Y)
      PathAddFigure({{double(A.X), double(A.Y)},
                     {double(B.X - 1), double(A.Y)},
                     {double(B.X - 1), double(B.Y - 1)},
                     {double(A.X), double(B.Y - 1)}},
                    true);
    return true;
  }
  const TDCRasterizer R(*this);
  if (!R.Drawable() || B.X <= A.X || B.Y <= A.Y) return true;
  TPaint P;
  if (R.BrushPaint(State.Brush, P)) R.PaintRect(A.Y, B.Y, A.X, B.X, P);
  if (R.PenVisible()) {
    // The outline through the outer pixels; a wide inside-frame pen moves
    // in so that it stays inside the box.
    double Inset = 0.0;
    // For example a width of 5 moves the outline 2 pixels in, so the stroke's outer edge stays on
    // the box's outer pixels.
    if (State.Pen.Style == TPenStyle::InsideFrame && State.Pen.Width > 1) Inset = (State.Pen.Width - 1) / 2.0;
    const double X0 = A.X + Inset, Y0 = A.Y + Inset, X1 = B.X - 1 - Inset, Y1 = B.Y - 1 - Inset;
    R.StrokeF({{{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}}, {true});
  }
  return true;
}

// The rectangle is not normalised: an inverted or empty one paints nothing. The brush always
// copies.
bool TDeviceContext::FillRect(const TRect& Rc, const TBrush& Brush) {
  const TDCRasterizer R(*this);
  TPaint P;
  if (!R.Drawable() || !R.BrushPaint(Brush, P, false)) return true;
  const TPoint A = LPtoDP(TPoint{Rc.Left, Rc.Top}), B = LPtoDP(TPoint{Rc.Right, Rc.Bottom});
  if (B.X <= A.X || B.Y <= A.Y) return true;
  R.PaintRect(A.Y, B.Y, A.X, B.X, P);
  return true;
}


bool TDeviceContext::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRect L = NormalRect(Left, Top, Right, Bottom);
  const TPoint A = LPtoDP(TPoint{L.Left, L.Top}), B = LPtoDP(TPoint{L.Right, L.Bottom});
  if (B.X <= A.X || B.Y <= A.Y) return true;
  // The outline runs through the outer pixels: centre and radii in pixel
  // indices.
  double Inset = 0.0;
  if (State.Pen.Style == TPenStyle::InsideFrame && State.Pen.Width > 1) Inset = (State.Pen.Width - 1) / 2.0;
  // For example a box from 0 to 10 gives CX = 4.5 and RX = 4.5: the outline passes through pixels
  // 0 and 9.
  const double CX = (double(A.X) + B.X - 1) / 2.0, CY = (double(A.Y) + B.Y - 1) / 2.0;
  const double RX = std::max(0.0, (double(B.X) - A.X - 1) / 2.0 - Inset);
  const double RY = std::max(0.0, (double(B.Y) - A.Y - 1) / 2.0 - Inset);
  if (PathOpen) {
    std::vector<TPointF> P = EllipsePoints(CX, CY, RX, RY, 0.0, 2.0 * std::numbers::pi);
    P.pop_back();
    PathAddFigure(std::move(P), true);
    return true;
  }
  const TDCRasterizer R(*this);
  if (!R.Drawable()) return true;
  // An ellipse reaching well beyond the drawable area is filled row by row
  // and outlined only where it comes near the area.
  const double Reach = R.PenVisible() ? std::max(1, State.Pen.Width) / 2.0 + 2.0 : 2.0;
  const TBoxF Near = NearBox(R.Bounds(), Reach);
  // Any edge of the box beyond the margin counts as large.
  const bool Large = A.X < Near.Left || B.X > Near.Right || A.Y < Near.Top || B.Y > Near.Bottom;
  TPaint P;
  if (R.BrushPaint(State.Brush, P)) {
    double ECX, ECY, ERX, ERY;
    if (R.PenVisible()) {
      // With a pen, the fill uses the outline's ellipse moved by half a pixel, because the area
      // rule measures at pixel centres (X + 0.5).
      ECX = CX + 0.5, ECY = CY + 0.5, ERX = RX, ERY = RY;  // inside the outline
    } else {
      // Without a pen the fill covers the whole box: a box from 0 to 10 gives centre 5 and radius
      // 5.
      ECX = (double(A.X) + B.X) / 2.0, ECY = (double(A.Y) + B.Y) / 2.0;  // the whole box
      ERX = (double(B.X) - A.X) / 2.0, ERY = (double(B.Y) - A.Y) / 2.0;
    }
    // A large ellipse is filled row by row over the drawable rows only; a small one goes through a
    // polygon outline and the even-odd fill.
    if (Large) {
      R.FillEllipseRows(ECX, ECY, ERX, ERY, P);
    } else {
      std::vector<TPointF> Outline;
      AddEllipseOutline(Outline, ECX, ECY, ERX, ERY);
      TScanConverter Conv;
      Conv.AddPolygonF(Outline.data(), static_cast<int32_t>(Outline.size()));
      R.Fill(Conv, TPolyFillMode::Alternate, P);
    }
  }
  if (R.PenVisible()) {
    // Thin, solid, copied outlines are traced one quarter at a time and mirrored; SumX = A.X + B.X
    // - 1 maps pixel A.X onto B.X - 1. Dashed, mixed or wide pens stroke the full ring.
    if (Large) {
      R.StrokeArcPieces(CX, CY, RX, RY, 0.0, 2.0 * std::numbers::pi, Near, false);
    } else if (!R.PenWide() && !R.PenMixes() && State.Pen.Style != TPenStyle::Dash &&
               State.Pen.Style != TPenStyle::Dot && State.Pen.Style != TPenStyle::DashDot &&
               State.Pen.Style != TPenStyle::DashDotDot) {
      // One quarter traced and mirrored, so the outline is symmetric.
      R.ThinQuadrants(EllipsePoints(CX, CY, RX, RY, 0.0, std::numbers::pi / 2.0), int64_t(A.X) + B.X - 1,
                      int64_t(A.Y) + B.Y - 1);
    } else {
      std::vector<TPointF> Ring = EllipsePoints(CX, CY, RX, RY, 0.0, 2.0 * std::numbers::pi);
      Ring.pop_back();
      R.StrokeF({std::move(Ring)}, {true});
    }
  }
  return true;
}

// The start and end points define rays from the centre, and the arc runs counter-clockwise on the
// screen from the first ray to the second.
bool TDeviceContext::Arc(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart,
                         int32_t XEnd, int32_t YEnd) {
  const TRect L = NormalRect(Left, Top, Right, Bottom);
  const TPoint A = LPtoDP(TPoint{L.Left, L.Top}), B = LPtoDP(TPoint{L.Right, L.Bottom});
  if (B.X <= A.X || B.Y <= A.Y) return true;
  const TPoint S = LPtoDP(TPoint{XStart, YStart}), E = LPtoDP(TPoint{XEnd, YEnd});
  const double CX = (double(A.X) + B.X - 1) / 2.0, CY = (double(A.Y) + B.Y - 1) / 2.0;
  const double RX = (double(B.X) - A.X - 1) / 2.0, RY = (double(B.Y) - A.Y - 1) / 2.0;
  // Ray directions (Y upwards) and the ellipse parameters where they meet it.
  auto Param = [&](TPoint P) {
    const double DX = P.X - CX, DY = CY - P.Y;
    if (DX == 0.0 && DY == 0.0) return 0.0;
    // atan2(RX * DY, RY * DX) turns the ray's direction into the ellipse parameter; for a circle,
    // RX = RY, it is the ray's own angle.
    return std::atan2(RX * DY, RY * DX);
  };
  // A point at the centre counts as parameter 0.
  const double T0 = Param(S), T1 = Param(E);
  double Sweep = T1 - T0;
  while (Sweep <= 1e-12) Sweep += 2.0 * std::numbers::pi;
  // Equal start and end rays give a full ellipse; the snap to exactly 2 pi keeps EllipsePoints'
  // last point on its first.
  if (std::fabs(Sweep - 2.0 * std::numbers::pi) < 1e-12) Sweep = 2.0 * std::numbers::pi;
  if (PathOpen) {
    PathAddFigure(EllipsePoints(CX, CY, RX, RY, T0, Sweep), false);
    return true;
  }
  const TDCRasterizer R(*this);
  if (!R.Drawable() || !R.PenVisible()) return true;
  const TBoxF Near = NearBox(R.Bounds(), std::max(1, State.Pen.Width) / 2.0 + 2.0);
  if (A.X < Near.Left || B.X > Near.Right || A.Y < Near.Top || B.Y > Near.Bottom) {
    // The arc's own end pixel is drawn, unlike a closed outline.
    R.StrokeArcPieces(CX, CY, RX, RY, T0, Sweep, Near, true);
    return true;
  }
  R.StrokeF({EllipsePoints(CX, CY, RX, RY, T0, Sweep)}, {false}, true);
  return true;
}

// The rectangle is normalised, and the inversion ignores the brush, the pen and the mix mode.
bool TDeviceContext::InvertRect(const TRect& Rc) {
  const TDCRasterizer R(*this);
  if (!R.Drawable()) return true;
  const TPoint A = LPtoDP(TPoint{Rc.Left, Rc.Top}), B = LPtoDP(TPoint{Rc.Right, Rc.Bottom});
  const TRect D = NormalRect(A.X, A.Y, B.X, B.Y);
  TPaint P;
  P.Kind = TPaint::TKind::Invert;
  R.PaintRect(D.Top, D.Bottom, D.Left, D.Right, P);
  return true;
}

bool TDeviceContext::FillRgn(const TRegion& Region, const TBrush& Brush) { return FillRgnImpl(Region, Brush); }

// The region's rectangles are in logical coordinates: each is shifted by the origin, pinned, and
// clipped by PaintRect. The brush copies.
bool TDeviceContext::FillRgnImpl(const TRegion& Region, const TBrush& Brush) {
  const TDCRasterizer R(*this);
  TPaint P;
  if (!R.Drawable() || !R.BrushPaint(Brush, P, false)) return true;
  const int32_t DX = OffsetX(), DY = OffsetY();
  for (const TRect& Rc : Region.GetRects())
    R.PaintRect(Pin(int64_t(Rc.Top) + DY), Pin(int64_t(Rc.Bottom) + DY), Pin(int64_t(Rc.Left) + DX),
                Pin(int64_t(Rc.Right) + DX), P);
  return true;
}

// Uses the selected brush, but copies like FillRgn rather than mixing by ROP2.
bool TDeviceContext::PaintRgn(const TRegion& Region) { return FillRgnImpl(Region, State.Brush); }

// ---- Blits

namespace {

// A null brush leaves Present unset. Only hatched brushes copy tile rows in; the origin is the
// context's brush origin.
TBlitPattern PatternOf(const TBrush& Br, TColor BkColor, TPoint Org) {
  TBlitPattern P;
  if (Br.Style == TBrushStyle::Null) return P;
  P.Present = true;
  P.Fore = Opaque(Br.Color);
  P.Back = Opaque(BkColor);
  if (Br.Style == TBrushStyle::Hatched) {
    const int32_t H = std::clamp(static_cast<int32_t>(Br.Hatch), 0, 5);
    std::copy(std::begin(HatchRows[H]), std::end(HatchRows[H]), P.Rows);
  }
  P.OrgX = Org.X;
  P.OrgY = Org.Y;
  return P;
}

}  // namespace

// With no surface, nothing is drawn, and the result only tells whether the call was well formed: a
// blend, a raster operation without a source, or a source that was given.
bool TDeviceContext::BlitImpl(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface* Src,
                              int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop,
                              bool Blend) {
  if (Surface == nullptr) return Blend || !RopUsesSource(Rop) || Src != nullptr;
  const std::vector<TRect>& Clip = GetDeviceClipRects();
  const TPoint D = LPtoDP(TPoint{X, Y});
  // Only the destination corner is converted; widths and heights are used as given, since the
  // logical-to-device mapping only shifts.
  return StretchPixels(*Surface, Clip.data(), static_cast<int32_t>(Clip.size()), D.X, D.Y, Width, Height, Src, XSrc,
                       YSrc, WidthSrc, HeightSrc, Rop, State.StretchMode,
                       PatternOf(State.Brush, State.BkColor, State.BrushOrg), Blend);
}

bool TDeviceContext::BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                            int32_t XSrc, int32_t YSrc, uint32_t Rop) {
  return StretchBltImpl(X, Y, Width, Height, Src, XSrc, YSrc, Width, Height, Rop);
}

bool TDeviceContext::StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                                int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) {
  return StretchBltImpl(X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop);
}

bool TDeviceContext::StretchBltImpl(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                                    int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) {
  // A raster operation without a source ignores Src and its coordinates. One that reads a source
  // needs a source context with a surface, and the source point is converted by that context's own
  // origin.
  if (!RopUsesSource(Rop)) return BlitImpl(X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop, false);
  if (Src == nullptr || Src->GetSurface() == nullptr) return false;
  const TPoint S = Src->LPtoDP(TPoint{XSrc, YSrc});
  return BlitImpl(X, Y, Width, Height, Src->GetSurface(), S.X, S.Y, WidthSrc, HeightSrc, Rop, false);
}

bool TDeviceContext::PatBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) {
  // PatBlt refuses raster operations that need a source.
  if (RopUsesSource(Rop)) return false;
  return BlitImpl(X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop, false);
}

bool TDeviceContext::StretchSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                                    int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) {
  return BlitImpl(X, Y, Width, Height, &Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop, false);
}

bool TDeviceContext::AlphaBlendSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                                       int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc) {
  // The SRCCOPY operation goes with Blend set, which selects the blending path in StretchPixels.
  return BlitImpl(X, Y, Width, Height, &Src, XSrc, YSrc, WidthSrc, HeightSrc, SRCCOPY, true);
}

// ---- Gradients

namespace {

struct TShadeColor {
  // Kept as doubles so that interpolation is not rounded until the pixel is made.
  double R = 0, G = 0, B = 0;  // 16-bit channel values
};

TShadeColor ShadeOf(const TTriVertex& V) noexcept { return {double(V.Red), double(V.Green), double(V.Blue)}; }

uint32_t ShadePixel(double R, double G, double B) noexcept {
  // Each channel is clamped to 0..65535, and its high byte is kept. For example 0x80FF gives 0x80.
  auto Byte = [](double V) { return static_cast<uint32_t>(std::clamp(V, 0.0, 65535.0)) >> 8; };
  return 0xFF000000u | (Byte(R) << 16) | (Byte(G) << 8) | Byte(B);
}

// A triangle's spans, shaded by the barycentric weights of pixel centres.
struct TTriangleShade {
  const TDCRasterizer* Ras;
  double X0, Y0, X1, Y1, X2, Y2, Den;
  TShadeColor C0, C1, C2;
  // Barycentric weights of the pixel centre. Centres that fall just outside the triangle are
  // clamped, so the weights stay within 0..1 and add up to 1, and the colour never leaves the
  // range of the vertices.
  uint32_t At(int32_t X, int32_t Y) const noexcept {
    const double PX = X + 0.5, PY = Y + 0.5;
    double W0 = ((Y1 - Y2) * (PX - X2) + (X2 - X1) * (PY - Y2)) / Den;
    double W1 = ((Y2 - Y0) * (PX - X2) + (X0 - X2) * (PY - Y2)) / Den;
    W0 = std::clamp(W0, 0.0, 1.0);
    // W1 is capped at 1 - W0 so that W2 cannot go negative.
    W1 = std::clamp(W1, 0.0, 1.0 - W0);
    const double W2 = 1.0 - W0 - W1;
    return ShadePixel(W0 * C0.R + W1 * C1.R + W2 * C2.R, W0 * C0.G + W1 * C1.G + W2 * C2.G,
                      W0 * C0.B + W1 * C1.B + W2 * C2.B);
  }
};

// Called by the scan converter for each span of the triangle; PaintShaded clips it to the clip
// rectangles.
void ShadeSpan(void* Context, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1) {
  const auto* T = static_cast<const TTriangleShade*>(Context);
  T->Ras->PaintShaded(YTop, YBottom, X0, X1, [T](int32_t X, int32_t Y) { return T->At(X, Y); });
}

}  // namespace

// Every mesh index is checked before anything is drawn, so a bad index fails the call without
// partial output. Per * MeshCount is formed in 64 bits so it cannot overflow.
bool TDeviceContext::GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh,
                                  uint32_t MeshCount, TGradientMode Mode) {
  if (Mode != TGradientMode::RectH && Mode != TGradientMode::RectV && Mode != TGradientMode::Triangle) return false;
  if (MeshCount == 0) return true;
  if (Vertices == nullptr || Mesh == nullptr) return false;
  const uint64_t Per = Mode == TGradientMode::Triangle ? 3 : 2;
  for (uint64_t I = 0; I < Per * MeshCount; ++I)
    if (Mesh[I] >= VertexCount) return false;
  const TDCRasterizer R(*this);
  if (!R.Drawable()) return true;
  for (uint64_t M = 0; M < MeshCount; ++M) {
    const uint32_t* E = Mesh + M * Per;
    if (Mode != TGradientMode::Triangle) {
      const TTriVertex& VA = Vertices[E[0]];
      const TTriVertex& VB = Vertices[E[1]];
      const TPoint A = LPtoDP(TPoint{VA.X, VA.Y}), B = LPtoDP(TPoint{VB.X, VB.Y});
      const TRect Box = NormalRect(A.X, A.Y, B.X, B.Y);
      if (Box.IsEmpty()) continue;
      const bool Across = Mode == TGradientMode::RectH;
      // The colour runs from the vertex on the left (top) to the other.
      const bool AFirst = Across ? A.X <= B.X : A.Y <= B.Y;
      const TShadeColor C0 = ShadeOf(AFirst ? VA : VB), C1 = ShadeOf(AFirst ? VB : VA);
      const double Start = Across ? Box.Left : Box.Top;
      const double Length = Across ? double(Box.Right) - Box.Left : double(Box.Bottom) - Box.Top;
      R.PaintShaded(Box.Top, Box.Bottom, Box.Left, Box.Right, [&](int32_t X, int32_t Y) {
        // T runs from 0 at the first pixel up to (Length - 1) / Length at the last. For example a
        // box starting at 10 and 4 wide gives 0, 0.25, 0.5, 0.75.
        const double T = ((Across ? X : Y) - Start) / Length;
        return ShadePixel(C0.R + (C1.R - C0.R) * T, C0.G + (C1.G - C0.G) * T, C0.B + (C1.B - C0.B) * T);
      });
      continue;
    }
    TPoint P[3];
    for (int I = 0; I < 3; ++I) P[I] = LPtoDP(TPoint{Vertices[E[I]].X, Vertices[E[I]].Y});
    TTriangleShade T{&R,
                     double(P[0].X), double(P[0].Y), double(P[1].X), double(P[1].Y), double(P[2].X), double(P[2].Y),
                     0.0, ShadeOf(Vertices[E[0]]), ShadeOf(Vertices[E[1]]), ShadeOf(Vertices[E[2]])};
    // Den is twice the signed area of the triangle and the common denominator of the weights.
    T.Den = (T.Y1 - T.Y2) * (T.X0 - T.X2) + (T.X2 - T.X1) * (T.Y0 - T.Y2);
    if (T.Den == 0.0) continue;  // a flat triangle covers no pixel centre
    TScanConverter Conv;
    // The vertices are already in device coordinates, so no origin is passed.
    Conv.AddPolygon(P, 3);
    Conv.Run(TPolyFillMode::Alternate, R.Bounds(), &ShadeSpan, &T);
  }
  return true;
}

// ---- Screen context

TScreenDeviceContext::TScreenDeviceContext() : TDeviceContext(nullptr), OwnSurface(16, 16) {
  // The base is built with no surface because OwnSurface, a member, is constructed only after the
  // base; the 16 x 16 surface is attached once it exists.
  TDeviceContext::SetSurface(&OwnSurface);
}

}  // namespace qd
