/*
 * Checks the GDI+-style drawing layer by rendering onto real pixel surfaces and probing chosen
 * pixels. Each DrawCases entry draws with a fresh TqdGDIPlusGraphics on a white 40 x 40 surface
 * behind a device context, then compares unpremultiplied pixels with expected colours within a
 * per-probe tolerance. Further tests cover graphics on bitmaps and metafiles, images read from
 * pictures and streams, the status rule under which a failure stays recorded until GetLastStatus
 * reads it, path and matrix arithmetic, and the start-up counter. Most cases call SetPixelExact so
 * that integer coordinates fall on pixel edges; one case leaves it out to show the difference.
 */
#include "graphics/GDIPLUS.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

// Colours are ARGB with alpha in the top byte; MakeColor takes alpha, red, green and blue in that
// order, as the unit test further down shows.
constexpr TGPColor Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu, Black = 0xFF000000u,
                   White = 0xFFFFFFFFu;

// An expected pixel: the colour (ARGB, not premultiplied) within Tol per
// channel.
struct TProbe {
  int32_t X, Y;
  TGPColor Color;
  int Tol;
};

::testing::AssertionResult PixelNear(TGPColor Got, TGPColor Want, int Tol) {
  // Compares each of the four bytes on its own, so a single channel off by more than Tol fails.
  // The message shows both whole values.
  for (int s = 0; s < 32; s += 8) {
    const int g = (Got >> s) & 0xFF, w = (Want >> s) & 0xFF;
    if (g - w > Tol || w - g > Tol) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "pixel %08X, expected %08X (tolerance %d)", Got, Want, Tol);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

// Reads the stored pixel and unpremultiplies it, so probes can state plain colours.
TGPColor PixelAt(const TSurface& S, int32_t X, int32_t Y) { return UnpremultiplyPixel(S.GetPixel(X, Y)); }

void CheckProbes(const TSurface& S, const std::vector<TProbe>& Probes, const std::string& Name) {
  for (const TProbe& p : Probes)
    EXPECT_TRUE(PixelNear(PixelAt(S, p.X, p.Y), p.Color, p.Tol)) << Name << " at (" << p.X << ", " << p.Y << ")";
}

// A grey level as an opaque colour.
TGPColor Grey(double Fraction) {
  // Rounds to the nearest level: Grey(0.5) is 127.5 + 0.5, giving 128.
  const auto v = static_cast<uint8_t>(Fraction * 255.0 + 0.5);
  return MakeColor(255, v, v, v);
}

// A 2 x 2 bitmap: red, green / blue, black.
std::unique_ptr<TqdGDIPlusBitmap> Quad() {
  auto b = std::make_unique<TqdGDIPlusBitmap>(2, 2);
  b->SetPixel(0, 0, Red);
  b->SetPixel(1, 0, Green);
  b->SetPixel(0, 1, Blue);
  b->SetPixel(1, 1, Black);
  return b;
}

struct TDrawCase {
  const char* Name;
  std::function<void(TqdGDIPlusGraphics&, TDeviceContext&)> Draw;
  std::vector<TProbe> Probes;
};

// Every primitive is drawn on a fresh white 40 x 40 surface; the draw
// asserts that its calls succeed.
const std::vector<TDrawCase>& DrawCases() {
  // Static, so the cases are built once and every later call returns the same list.
  static const std::vector<TDrawCase> cases = {
      {"solid fill, pixel-exact edges",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // With pixel-exact edges the rectangle from 10 to 30 covers pixels 10 to 29 fully, and
         // columns 9 and 30 stay white.
         EXPECT_EQ(G.FillRectangle(TqdGDIPlusSolidBrush(Red), 10, 10, 20, 20), TGpStatus::Ok);
       },
       {{15, 15, Red, 0}, {10, 10, Red, 0}, {29, 29, Red, 0}, {9, 15, White, 0}, {30, 15, White, 0},
        {15, 30, White, 0}}},
      {"solid fill, default offset: integer coordinates are pixel centres",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         // Without the offset, the edges 10 and 30 lie on pixel centres, so columns 10 and 30 are
         // half covered: half red over white gives (255, 128, 128).
         EXPECT_EQ(G.FillRectangle(TqdGDIPlusSolidBrush(Red), 10, 10, 20, 20), TGpStatus::Ok);
       },
       {{15, 15, Red, 0}, {10, 15, MakeColor(255, 255, 128, 128), 3}, {30, 15, MakeColor(255, 255, 128, 128), 3},
        {9, 15, White, 0}}},
      {"translucent brush blends over the background",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // Alpha 128 blue over white keeps 255 * (1 - 128/255), about 127, of red and green,
         // giving (127, 127, 255).
         G.FillRectangle(TqdGDIPlusSolidBrush(MakeColor(128, 0, 0, 255)), 0, 0, 40, 40);
       },
       {{20, 20, MakeColor(255, 127, 127, 255), 2}}},
      {"aliased smoothing leaves no partial pixels",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         EXPECT_EQ(G.SetSmoothingMode(TGpSmoothingMode::None), TGpStatus::Ok);
         G.SetPixelExact();
         // With smoothing off, every pixel is either fully black or fully white, so all tolerances
         // are zero.
         G.FillEllipse(TqdGDIPlusSolidBrush(Black), TGpRectF{0.3f, 0.3f, 39.4f, 39.4f});
       },
       {{20, 20, Black, 0}, {20, 0, Black, 0}, {0, 20, Black, 0}, {1, 1, White, 0}, {38, 38, White, 0}}},
      {"horizontal linear gradient from a rectangle",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // Each pixel takes the colour at its centre: column x is (x + 0.5) / 40 of the way from
         // black to white, so column 19 gets Grey(19.5 / 40).
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 40}, Black, White,
                                                                TGpLinearGradientMode::Horizontal);
         EXPECT_EQ(b->GetLastStatus(), TGpStatus::Ok);
         G.FillRectangle(*b, 0, 0, 40, 40);
       },
       {{0, 5, Grey(0.5 / 40), 2}, {19, 5, Grey(19.5 / 40), 2}, {39, 30, Grey(39.5 / 40), 2}}},
      {"vertical linear gradient",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // Row 0 is 0.5 / 40 = 0.0125 of the way to blue: red 255 * 0.9875 is about 252 and blue
         // about 3.
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 40}, Red, Blue,
                                                                TGpLinearGradientMode::Vertical);
         G.FillRectangle(*b, 0, 0, 40, 40);
       },
       {{30, 0, MakeColor(255, 252, 0, 3), 2}, {5, 20, MakeColor(255, 124, 0, 131), 2},
        {5, 39, MakeColor(255, 3, 0, 252), 2}}},
      {"forward diagonal: equal colours along the other diagonal",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 20}, Black, White,
                                                                TGpLinearGradientMode::ForwardDiagonal);
         // Corners (39, 0) and (0, 19) lie on the other diagonal, so both get mid grey; the wider
         // tolerance allows for rounding along that line.
         G.FillRectangle(*b, 0, 0, 40, 20);
       },
       {{0, 0, Grey(0.01875), 2}, {39, 19, Grey(1 - 0.01875), 2}, {39, 0, Grey(0.5), 4}, {0, 19, Grey(0.5), 4},
        {20, 10, Grey(0.5), 4}}},
      {"angle 90, not scalable, over a wide rectangle",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // At angle 90 the colour changes only downward across the height of 20, so row y is (y +
         // 0.5) / 20 whatever the column.
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRectWithAngle({0, 0, 40, 20}, Black, White, 90, false);
         G.FillRectangle(*b, 0, 0, 40, 20);
       },
       {{5, 0, Grey(0.5 / 20), 2}, {35, 19, Grey(19.5 / 20), 2}, {39, 10, Grey(10.5 / 20), 2}}},
      {"point gradient tiles beyond its end point",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusLinearGradientBrush b(TPoint{0, 0}, TPoint{20, 0}, Black, White);
         // The gradient spans 20 pixels and repeats, so column 30 matches column 10 and column 20
         // starts again near black.
         G.FillRectangle(b, 0, 0, 40, 40);
       },
       {{10, 10, Grey(10.5 / 20), 2}, {30, 10, Grey(10.5 / 20), 2}, {20, 10, Grey(0.5 / 20), 2}}},
      {"blend factors peak in the middle",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 40}, Black, White,
                                                                TGpLinearGradientMode::Horizontal);
         const float f[3] = {0, 1, 0}, p[3] = {0, 0.5f, 1};
         // Factors 0, 1, 0 make the colour rise to white at the middle and fall back. Column 0 at
         // t = 0.0125 gives factor 0.025; column 20 at t = 0.5125 gives 0.975; column 10 at t =
         // 10.5/40 gives 10.5/20.
         EXPECT_EQ(b->SetBlend(f, p, 3), TGpStatus::Ok);
         G.FillRectangle(*b, 0, 0, 40, 40);
       },
       {{0, 5, Grey(0.025), 3}, {20, 5, Grey(0.975), 3}, {10, 5, Grey(10.5 / 20), 3}, {39, 5, Grey(0.025), 3}}},
      {"interpolation colours through green",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 40}, Black, White,
                                                                TGpLinearGradientMode::Horizontal);
         const TGPColor c[3] = {Red, Green, Blue};
         const float p[3] = {0, 0.5f, 1};
         // Column 0 is 0.025 of the way from red to green, so red is 255 * 0.975 (about 249) and
         // green about 6. Column 20 shows the same split between green and blue.
         EXPECT_EQ(b->SetInterpolationColors(c, p, 3), TGpStatus::Ok);
         G.FillRectangle(*b, 0, 0, 40, 40);
       },
       {{0, 5, MakeColor(255, 249, 6, 0), 4}, {20, 5, MakeColor(255, 0, 249, 6), 4},
        {39, 5, MakeColor(255, 0, 6, 249), 4}}},
      {"path gradient: centre colour in the middle, surround at the rim, nothing outside",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusGraphicsPath path;
         path.StartFigure();
         path.AddEllipse(0, 0, 40, 40);
         TqdGDIPlusPathGradientBrush b(path);
         // Red at the centre (20, 20) blends to blue at the rim, so column 10, halfway out, is an
         // even mix. Pixels outside the ellipse keep the white background.
         EXPECT_EQ(b.SetCenterColor(Red), TGpStatus::Ok);
         int32_t n = 1;
         const TGPColor s[1] = {Blue};
         // The count is passed by reference; it stays 1 when the single colour is accepted.
         EXPECT_EQ(b.SetSurroundColors(s, n), TGpStatus::Ok);
         EXPECT_EQ(n, 1);
         b.SetCenterPoint(TPoint{20, 20});
         G.FillPath(b, path);
       },
       {{20, 20, Red, 12}, {19, 19, Red, 12}, {10, 20, MakeColor(255, 128, 0, 128), 12}, {1, 20, Blue, 25},
        {1, 1, White, 0}, {38, 38, White, 0}}},
      {"hatch: diagonal cross on 8 x 8 device tiles",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusHatchBrush b(TGpHatchStyle::DiagonalCross, Black, White);
         // The pattern is anchored to 8 x 8 device tiles, so the diagonal-cross pixels at (0, 0)
         // and (7, 0) repeat at (11, 12), which is the same spot as (3, 4) in its tile.
         EXPECT_EQ(b.GetLastStatus(), TGpStatus::Ok);
         G.FillRectangle(b, 0, 0, 40, 40);
       },
       {{0, 0, Black, 0}, {3, 3, Black, 0}, {7, 0, Black, 0}, {11, 12, Black, 0}, {1, 0, White, 0},
        {5, 3, White, 0}}},
      {"pen of width 1 on a pixel row",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         // Without the pixel-exact offset, y = 20 is a pixel centre, so a width-1 line covers
         // exactly row 20.
         EXPECT_EQ(G.DrawLine(TqdGDIPlusPen(Black, 1), 0, 20, 40, 20), TGpStatus::Ok);
       },
       {{20, 20, Black, 0}, {20, 19, White, 0}, {20, 21, White, 0}}},
      {"pen of width 5",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) { G.DrawLine(TqdGDIPlusPen(Black, 5), 0, 20, 40, 20); },
       {{20, 18, Black, 0}, {20, 22, Black, 0}, {20, 17, White, 0}, {20, 23, White, 0}}},
      {"pen width scales with the world transform",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         // The world scale triples y: the line at 7 lands at 21, and width 2 becomes 6, so rows 18
         // to 23 are black.
         G.ScaleTransform(1, 3);
         G.SetPixelExact();
         G.DrawLine(TqdGDIPlusPen(Black, 2), TGpPointF{0, 7}, TGpPointF{40, 7});
       },
       {{20, 18, Black, 0}, {20, 23, Black, 0}, {20, 17, White, 0}, {20, 24, White, 0}}},
      {"dashes are multiples of the width",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusPen p(Black, 2);
         // The dash is 3 widths on and 1 off; with width 2 that is 6 on and 2 off, so pixels 0 to
         // 5 are black, 6 and 7 white, 8 to 13 black and 14 white.
         EXPECT_EQ(p.SetDashStyle(TGpDashStyle::Dash), TGpStatus::Ok);
         G.DrawLine(p, 0, 20, 40, 20);
       },
       {{2, 20, Black, 0}, {5, 19, Black, 0}, {6, 20, White, 0}, {7, 20, White, 0}, {8, 20, Black, 0},
        {14, 20, White, 0}}},
      {"custom dash pattern with an offset",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusPen p(Black, 2);
         const float d[2] = {1, 3};
         EXPECT_EQ(p.SetDashPattern(d, 2), TGpStatus::Ok);
         EXPECT_EQ(p.SetDashOffset(1), TGpStatus::Ok);
         G.DrawLine(p, 0, 20, 40, 20);
       },
       // Pattern 2 on, 6 off, started 2 pixels in: on again at x = 6..7.
       {{1, 20, White, 0}, {6, 20, Black, 0}, {7, 20, Black, 0}, {8, 20, White, 0}, {14, 20, Black, 0}}},
      {"a pen filled by a gradient brush",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 40, 40}, Red, Blue,
                                                                TGpLinearGradientMode::Horizontal);
         // The pen colour is taken from the gradient at each pixel, so the line runs red at the
         // left end to blue at the right.
         auto p = TqdGDIPlusPen::CreateFromBrush(*b, 4);
         EXPECT_EQ(p->GetLastStatus(), TGpStatus::Ok);
         G.DrawLine(*p, 0, 20, 40, 20);
       },
       {{0, 20, MakeColor(255, 252, 0, 3), 2}, {39, 19, MakeColor(255, 3, 0, 252), 2}, {20, 17, White, 0}}},
      {"square caps reach half a width beyond the ends",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusPen p(Black, 6);
         // Square caps reach half of width 6, that is 3, past each end, so the line spans 7 to 33.
         // The flat-capped line spans only 10 to 30.
         EXPECT_EQ(p.SetLineCap(TGpLineCap::Square, TGpLineCap::Square), TGpStatus::Ok);
         G.DrawLine(p, 10, 10, 30, 10);
         G.DrawLine(TqdGDIPlusPen(Black, 6), 10, 30, 30, 30);  // flat caps
       },
       {{8, 10, Black, 0}, {32, 10, Black, 0}, {6, 10, White, 0}, {33, 10, White, 0}, {10, 30, Black, 0},
        {9, 30, White, 0}, {30, 30, White, 0}}},
      {"miter join fills the outer corner",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         const TGpPointF pts[3] = {{10, 30}, {30, 30}, {30, 10}};
         // The default join is a miter, so the outer corner reaches (34, 34) and pixels (32, 32)
         // and (33, 33) are covered.
         G.DrawLines(TqdGDIPlusPen(Black, 8), pts, 3);
       },
       {{33, 33, Black, 0}, {32, 32, Black, 0}}},
      {"round join rounds it",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusPen p(Black, 8);
         // The round join leaves (33, 33) outside, while (32, 32) is only partly covered, hence
         // the tolerance of 40.
         EXPECT_EQ(p.SetLineJoin(TGpLineJoin::Round), TGpStatus::Ok);
         const TGpPointF pts[3] = {{10, 30}, {30, 30}, {30, 10}};
         G.DrawLines(p, pts, 3);
       },
       {{33, 33, White, 0}, {32, 32, Black, 40}}},
      {"bevel join cuts it",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusPen p(Black, 8);
         // The bevel cuts the corner diagonally, so (32, 32) is outside and (31, 31) still inside.
         EXPECT_EQ(p.SetLineJoin(TGpLineJoin::Bevel), TGpStatus::Ok);
         const TGpPointF pts[3] = {{10, 30}, {30, 30}, {30, 10}};
         G.DrawLines(p, pts, 3);
       },
       {{33, 33, White, 0}, {32, 32, White, 0}, {31, 31, Black, 0}}},
      {"rectangle rotated by 45 degrees about its centre",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         TqdGDIPlusMatrix m;
         // After the rotation the square is a diamond whose points lie 10 * sqrt(2), about 14.1,
         // from the centre. So (20, 8) is inside, and the old corners (11, 11) and (28, 28) are
         // not.
         m.RotateAt({20, 20}, 45);
         EXPECT_EQ(G.SetTransform(m), TGpStatus::Ok);
         G.FillRectangle(TqdGDIPlusSolidBrush(Red), 10, 10, 20, 20);
       },
       {{20, 20, Red, 0}, {20, 8, Red, 0}, {8, 20, Red, 0}, {11, 11, White, 0}, {28, 28, White, 0}}},
      {"the context's clip region confines drawing",
       [](TqdGDIPlusGraphics& G, TDeviceContext& DC) {
         // The context's clip keeps x from 0 to 20, so only the left half receives red.
         DC.IntersectClipRect(0, 0, 20, 40);
         G.SetPixelExact();
         G.FillRectangle(TqdGDIPlusSolidBrush(Red), 0, 0, 40, 40);
       },
       {{10, 10, Red, 0}, {19, 39, Red, 0}, {20, 10, White, 0}, {30, 30, White, 0}}},
      {"the context's logical origin moves drawing",
       [](TqdGDIPlusGraphics& G, TDeviceContext& DC) {
         // Logical (0, 0) moves to device (5, 7), so the 10 x 10 rectangle covers device pixels 5
         // to 14 across and 7 to 16 down.
         DC.SetViewportOrg(5, 7);
         G.SetPixelExact();
         G.FillRectangle(TqdGDIPlusSolidBrush(Red), 0, 0, 10, 10);
       },
       {{5, 7, Red, 0}, {14, 16, Red, 0}, {4, 10, White, 0}, {15, 10, White, 0}, {10, 6, White, 0}}},
      {"a clip of the graphics' own",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         // The graphics' own clip keeps y from 20 to 40, so row 19 stays white.
         EXPECT_EQ(G.SetClip(TGpRectF{0, 20, 40, 20}), TGpStatus::Ok);
         G.FillRectangle(TqdGDIPlusSolidBrush(Red), 0, 0, 40, 40);
       },
       {{10, 19, White, 0}, {10, 20, Red, 0}}},
      {"an image scaled twice, pixels kept sharp",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto q = Quad();
         // The 2 x 2 image is scaled into 20 x 20, so each source pixel becomes a 10 x 10 block.
         EXPECT_EQ(G.DrawImage(q.get(), TGpRectF{10, 10, 20, 20}), TGpStatus::Ok);
       },
       {{10, 10, Red, 0}, {19, 19, Red, 0}, {20, 10, Green, 0}, {29, 19, Green, 0}, {10, 20, Blue, 0},
        {29, 29, Black, 0}, {9, 9, White, 0}, {30, 30, White, 0}}},
      {"an image onto a parallelogram turned a quarter",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto q = Quad();
         // Top-left to (30, 10), top-right to (30, 30), bottom-left to (10, 10).
         const TPoint pts[3] = {{30, 10}, {30, 30}, {10, 10}};
         EXPECT_EQ(G.DrawImage(q.get(), pts, 3), TGpStatus::Ok);
       },
       {{25, 12, Red, 0}, {25, 25, Green, 0}, {12, 12, Blue, 0}, {12, 25, Black, 0}, {35, 20, White, 0}}},
      {"a source part through a colour key",
       [](TqdGDIPlusGraphics& G, TDeviceContext&) {
         G.SetPixelExact();
         auto q = Quad();
         TqdGDIPlusImageAttributes a;
         // A pixel is keyed out when every channel lies between the two colours. Red (R FF, G 0, B
         // 0) lies inside, so it vanishes and the left half stays white. Green's green channel is
         // FF, above the upper bound of 10, so it is drawn.
         EXPECT_EQ(a.SetColorKey(0xFFF00000u, 0xFFFF1010u, TGpColorAdjustType::Bitmap), TGpStatus::Ok);
         // The top row (red, green) stretched over the whole surface.
         const TPoint pts[3] = {{0, 0}, {40, 0}, {0, 40}};
         // The source part is x 0, y 0, width 2, height 1, the top row of the image.
         EXPECT_EQ(G.DrawImageRect(q.get(), pts, 3, 0, 0, 2, 1, &a), TGpStatus::Ok);
       },
       {{10, 20, White, 0}, {30, 20, Green, 0}}},
  };
  return cases;
}

TEST(GdiPlusDrawing, PrimitivesOnADeviceContext) {
  for (const TDrawCase& c : DrawCases()) {
    TSurface s(40, 40);
    TDeviceContext dc(&s);
    TqdGDIPlusGraphics g(dc);
    // The status is read once before drawing, so the status after drawing reflects only the case's
    // own calls.
    ASSERT_EQ(g.GetLastStatus(), TGpStatus::Ok);
    c.Draw(g, dc);
    EXPECT_EQ(g.GetLastStatus(), TGpStatus::Ok) << c.Name;
    CheckProbes(s, c.Probes, c.Name);
  }
}

// A new bitmap starts fully transparent, so the half-alpha fill keeps alpha 128 instead of
// blending with a background, and the untouched column stays 0.
TEST(GdiPlusDrawing, GraphicsOnABitmapStartTransparent) {
  TqdGDIPlusBitmap b(10, 10);
  TqdGDIPlusGraphics g(b);
  ASSERT_EQ(g.GetLastStatus(), TGpStatus::Ok);
  g.SetPixelExact();
  g.FillRectangle(TqdGDIPlusSolidBrush(MakeColor(128, 0, 0, 255)), 0, 0, 5, 10);
  EXPECT_EQ(b.GetPixel(9, 5), 0u);
  EXPECT_TRUE(PixelNear(b.GetPixel(2, 5), MakeColor(128, 0, 0, 255), 1));
  // Clear replaces the pixels outright, dropping the translucent blue.
  EXPECT_EQ(g.Clear(Green), TGpStatus::Ok);
  EXPECT_EQ(b.GetPixel(9, 9), Green);
  // No graphics on a metafile image.
  TMetafile m;
  m.SetSize(10, 10);
  { TMetafileCanvas c(m); c.Rectangle(1, 1, 5, 5); }
  TqdGDIPlusMetaFile mf(m);
  // A metafile image cannot be a drawing target, so construction records InvalidParameter.
  TqdGDIPlusGraphics bad(mf);
  EXPECT_EQ(bad.GetLastStatus(), TGpStatus::InvalidParameter);
}

// A metafile of 20 x 20 pixels: red left half, blue right half.
void MakeHalvesMetafile(TMetafile& M) {
  // MakeRect takes left, top, right and bottom, so each fill covers 10 columns of the 20.
  M.SetSize(20, 20);
  TMetafileCanvas c(M);
  c.SelectPen(MakePen(TPenStyle::Null, 0, 0));
  c.FillRect(MakeRect(0, 0, 10, 20), MakeSolidBrush(RGBColor(255, 0, 0)));
  c.FillRect(MakeRect(10, 0, 20, 20), MakeSolidBrush(RGBColor(0, 0, 255)));
}

TEST(GdiPlusDrawing, MetafileImagesArePlayedAtTheDestinationSize) {
  TMetafile m;
  MakeHalvesMetafile(m);
  auto mf = TqdGDIPlusMetaFile::CreateFromEmf(m, true);
  ASSERT_EQ(mf->GetLastStatus(), TGpStatus::Ok);
  EXPECT_EQ(mf->GetType(), TGpImageType::Metafile);
  // The image keeps the metafile's own size of 20 pixels; drawing into 40 x 40 doubles it, so
  // columns 0 to 19 are red.
  EXPECT_EQ(mf->GetWidth(), 20);
  TSurface s(40, 40);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  g.SetPixelExact();
  EXPECT_EQ(g.DrawImage(mf.get(), TGpRectF{0, 0, 40, 40}), TGpStatus::Ok);
  CheckProbes(s, {{5, 5, Red, 0}, {18, 35, Red, 0}, {22, 5, Blue, 0}, {39, 39, Blue, 0}}, "metafile");

  TMetafile empty;
  TqdGDIPlusMetaFile none(empty);
  // An empty metafile cannot be wrapped, so the status is InvalidParameter.
  EXPECT_EQ(none.GetLastStatus(), TGpStatus::InvalidParameter);
}

TEST(GdiPlusDrawing, AContextWithoutSurfaceRecordsABlendedBlit) {
  TMetafile m;
  m.SetSize(40, 40);
  {
    // The canvas records into the metafile instead of drawing on a surface, so the fill is stored
    // as records and only appears when the metafile is played back below.
    TMetafileCanvas canvas(m);
    TqdGDIPlusGraphics g(canvas);
    g.SetPixelExact();
    EXPECT_EQ(g.FillRectangle(TqdGDIPlusSolidBrush(Red), 10, 10, 10, 10), TGpStatus::Ok);
    EXPECT_GT(canvas.GetRecordCount(), 0u);
  }
  TSurface s(40, 40);
  TDeviceContext dc(&s);
  m.Draw(dc, MakeRect(0, 0, 40, 40));
  CheckProbes(s, {{10, 10, Red, 0}, {19, 19, Red, 0}, {9, 15, White, 0}, {20, 15, White, 0}}, "recorded");
}

TEST(GdiPlusImages, FromPicturesAndStreams) {
  // A bitmap picture with a colour table keeps its colours.
  TBitmap bm(3, 2, pf8bit);
  // An 8-bit bitmap keeps its colours in a colour table, and the conversion must map indices back
  // to those colours.
  bm.GetCanvas().SetPixel(0, 0, RGBColor(255, 0, 0));
  bm.GetCanvas().SetPixel(2, 1, RGBColor(0, 0, 255));
  auto a = TqdGDIPlusBitmap::CreateFromHBITMAP(bm, nullptr);
  ASSERT_EQ(a->GetLastStatus(), TGpStatus::Ok);
  EXPECT_EQ(a->GetWidth(), 3);
  EXPECT_EQ(a->GetHeight(), 2);
  EXPECT_EQ(a->GetPixel(0, 0), Red);
  EXPECT_EQ(a->GetPixel(2, 1), Blue);

  // PNG with alpha through a stream.
  TDib dib(2, 1, 32);
  // 0x80FF0000 is half-alpha red, which must survive writing and reading the PNG within one level.
  dib.SetMasks(Masks8888);
  dib.SetPixel(0, 0, 0x80FF0000u);
  dib.SetPixel(1, 0, Green);
  TMemoryStream png;
  WritePng(dib, png);
  png.SetPosition(0);
  auto p = TqdGDIPlusBitmap::CreateFromStream(png, false);
  ASSERT_EQ(p->GetLastStatus(), TGpStatus::Ok);
  EXPECT_TRUE(PixelNear(p->GetPixel(0, 0), 0x80FF0000u, 1));
  EXPECT_EQ(p->GetPixel(1, 0), Green);

  // Drawing on a bitmap picture's canvas reaches its pixels.
  {
    // Drawing on the bitmap picture's canvas writes into its DIB: column 1 turns green while (0,
    // 0) keeps its red.
    TqdGDIPlusGraphics g(bm.GetCanvas());
    g.SetPixelExact();
    EXPECT_EQ(g.FillRectangle(TqdGDIPlusSolidBrush(Green), 1, 0, 1, 2), TGpStatus::Ok);
  }
  EXPECT_EQ(bm.GetDib().GetPixel(1, 1), Green);
  EXPECT_EQ(bm.GetDib().GetPixel(0, 0), Red);

  // Graphics of other classes are drawn onto a bitmap of their size.
  TMetafile m;
  MakeHalvesMetafile(m);
  // The metafile is played onto a bitmap of its own 20 x 20 size, so column 2 is red and column 17
  // blue.
  auto g = TqdGDIPlusBitmap::CreateFromGraphic(m);
  ASSERT_EQ(g->GetLastStatus(), TGpStatus::Ok);
  EXPECT_EQ(g->GetPixel(2, 2), Red);
  EXPECT_EQ(g->GetPixel(17, 2), Blue);
}

TEST(GdiPlusImages, BadStreamsGiveAStatusNotAnException) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    TGpStatus Want;
  };
  // The truncated inputs begin with a PNG, JPEG or BMP signature, so their format is recognised
  // and the failure is InvalidParameter, while unrecognised bytes give UnknownImageFormat.
  const std::vector<TCase> cases = {
      {"empty", {}, TGpStatus::UnknownImageFormat},
      {"text", {'h', 'e', 'l', 'l', 'o'}, TGpStatus::UnknownImageFormat},
      {"truncated PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H'},
       TGpStatus::InvalidParameter},
      {"truncated JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, TGpStatus::InvalidParameter},
      {"BMP header only", {'B', 'M', 0x40, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, TGpStatus::InvalidParameter},
  };
  for (const TCase& c : cases) {
    TMemoryStream s;
    if (!c.Bytes.empty()) s.Write(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
    s.SetPosition(0);
    std::unique_ptr<TqdGDIPlusBitmap> b;
    ASSERT_NO_THROW(b = TqdGDIPlusBitmap::CreateFromStream(s, true)) << c.Name;
    EXPECT_EQ(b->GetLastStatus(), c.Want) << c.Name;
    EXPECT_EQ(b->GetWidth(), 0) << c.Name;
    // Reading the first status cleared it, so this InvalidParameter comes from GetWidth on a
    // bitmap that holds no image.
    EXPECT_EQ(b->GetLastStatus(), TGpStatus::InvalidParameter) << c.Name << ": no image to measure";
  }
  TDib emptyDib;
  // An empty DIB cannot be turned into a bitmap either.
  EXPECT_EQ(TqdGDIPlusBitmap::CreateFromGdiDib(emptyDib)->GetLastStatus(), TGpStatus::InvalidParameter);
}

TEST(GdiPlusStatus, FailuresStayRecordedUntilRead) {
  TSurface s(20, 20);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  auto q = Quad();
  // Drawing an image onto points needs exactly 3 of them; 2, 5, none and a null array are all
  // refused before anything is drawn.
  const TPoint five[5] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}};
  struct TCase {
    const char* Name;
    const TPoint* Points;
    int32_t Count;
  };
  for (const TCase& c : {TCase{"two points", five, 2}, TCase{"five points", five, 5}, TCase{"no points", nullptr, 3},
                         TCase{"zero points", five, 0}}) {
    EXPECT_EQ(g.DrawImage(q.get(), c.Points, c.Count), TGpStatus::InvalidParameter) << c.Name;
    EXPECT_EQ(g.DrawImageRect(q.get(), c.Points, c.Count, 0, 0, 2, 2, nullptr), TGpStatus::InvalidParameter)
        << c.Name;
  }
  EXPECT_EQ(s.GetPixel(1, 1), 0xFFFFFFFFu) << "nothing drawn";
  EXPECT_EQ(g.DrawImage(nullptr, five, 3), TGpStatus::InvalidParameter);
  // Four points is a separately recognised count, answered with NotImplemented.
  EXPECT_EQ(g.DrawImage(q.get(), five, 4), TGpStatus::NotImplemented);

  // A later success leaves the failure recorded; reading resets it.
  EXPECT_EQ(g.FillRectangle(TqdGDIPlusSolidBrush(Red), 0, 0, 5, 5), TGpStatus::Ok);
  // PeekStatus reports the recorded failure without clearing it; only GetLastStatus clears it.
  EXPECT_EQ(g.PeekStatus(), TGpStatus::NotImplemented);
  EXPECT_EQ(g.GetLastStatus(), TGpStatus::NotImplemented);
  EXPECT_EQ(g.GetLastStatus(), TGpStatus::Ok);

  // The page unit: pixels on a context; a refused unit is not remembered.
  EXPECT_EQ(g.GetPageUnit(), TGpUnit::Pixel);
  // The world unit and an out-of-range unit value are both refused, and the page unit stays as it
  // was.
  EXPECT_EQ(g.SetPageUnit(TGpUnit::World), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.SetPageUnit(static_cast<TGpUnit>(9)), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.GetPageUnit(), TGpUnit::Pixel);
  EXPECT_EQ(g.GetLastStatus(), TGpStatus::InvalidParameter);
  // Inches at 96 pixels per inch.
  EXPECT_EQ(g.SetPageUnit(TGpUnit::Inch), TGpStatus::Ok);
  EXPECT_EQ(g.GetPageUnit(), TGpUnit::Inch);
  g.SetPixelExact();
  // At 96 pixels per inch the rectangle covers x 0 to 12 and y 12 to 18 pixels, so the pixel-exact
  // fill colours columns 0 to 11 and rows 12 to 17.
  g.FillRectangle(TqdGDIPlusSolidBrush(Blue), TGpRectF{0.0f, 0.125f, 0.125f, 0.0625f});
  EXPECT_EQ(UnpremultiplyPixel(s.GetPixel(11, 12)), Blue);
  EXPECT_EQ(s.GetPixel(12, 12), 0xFFFFFFFFu);
  EXPECT_EQ(s.GetPixel(11, 18), 0xFFFFFFFFu);
  EXPECT_EQ(g.GetLastStatus(), TGpStatus::Ok);

  // Values that cannot be drawn: refused or drawn harmlessly, never a crash.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN coordinates and a NaN or infinite transform are refused with InvalidParameter.
  EXPECT_EQ(g.FillRectangle(TqdGDIPlusSolidBrush(Red), TGpRectF{nan, 0, 5, 5}), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.TranslateTransform(nan, 0), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.RotateTransform(std::numeric_limits<float>::infinity()), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.GetLastStatus(), TGpStatus::InvalidParameter);
  // The transform and unit are reset so the huge values below reach the device unchanged; only the
  // absence of a crash is checked.
  g.ResetTransform();
  g.SetPageUnit(TGpUnit::Pixel);
  g.FillRectangle(TqdGDIPlusSolidBrush(Red), TGpRectF{-1e30f, -1e30f, 2e30f, 2e30f});
  g.DrawLine(TqdGDIPlusPen(Red, 1e20f), TGpPointF{-1e20f, 0}, TGpPointF{1e20f, 3e20f});
  TqdGDIPlusMatrix huge(1e30f, 0, 0, 1e30f, 0, 0);
  // 1e30 squared exceeds the float range, so the product is refused.
  EXPECT_EQ(huge.Multiply(huge), TGpStatus::InvalidParameter) << "the product overflows";
}

TEST(GdiPlusStatus, BrushAndPenArgumentChecks) {
  TqdGDIPlusGraphicsPath path;
  // An ellipse is stored as four Bezier segments: one start point plus 3 per segment makes 13
  // points.
  EXPECT_EQ(path.AddEllipse(0, 0, 10, 10), TGpStatus::Ok);
  EXPECT_EQ(path.GetPointCount(), 13);
  TqdGDIPlusPathGradientBrush pg(path);
  ASSERT_EQ(pg.GetLastStatus(), TGpStatus::Ok);
  EXPECT_EQ(pg.GetPointCount(), 13);
  std::vector<TGPColor> colours(14, Red);
  int32_t n = 14;
  // Fourteen colours for 13 points is refused, and the count passed in is left as it was.
  EXPECT_EQ(pg.SetSurroundColors(colours.data(), n), TGpStatus::InvalidParameter);
  EXPECT_EQ(n, 14) << "the count is left alone on failure";
  n = 13;
  EXPECT_EQ(pg.SetSurroundColors(colours.data(), n), TGpStatus::Ok);
  // The earlier failure stays recorded even though the call just before it succeeded.
  EXPECT_EQ(pg.GetLastStatus(), TGpStatus::InvalidParameter);
  EXPECT_EQ(pg.SetSurroundColors(nullptr, n), TGpStatus::InvalidParameter);
  const float pos[2] = {0, 1};
  EXPECT_EQ(pg.SetInterpolationColors(colours.data(), pos, 0), TGpStatus::InvalidParameter);
  EXPECT_EQ(pg.SetInterpolationColors(nullptr, pos, 2), TGpStatus::InvalidParameter);
  // SetCenterColor answers with the recorded status.
  EXPECT_EQ(pg.SetCenterColor(Red), TGpStatus::InvalidParameter);
  // Reading the status clears the failure left by SetInterpolationColors, so the next
  // SetCenterColor answers Ok.
  EXPECT_EQ(pg.GetLastStatus(), TGpStatus::InvalidParameter);
  EXPECT_EQ(pg.SetCenterColor(Red), TGpStatus::Ok);
  EXPECT_EQ(pg.GetCenterColor(), Red);

  // A path gradient of an empty path.
  TqdGDIPlusGraphicsPath empty;
  // An empty path has no points to build the gradient from, so the brush starts with
  // InvalidParameter.
  TqdGDIPlusPathGradientBrush none(empty);
  EXPECT_EQ(none.GetLastStatus(), TGpStatus::InvalidParameter);
  n = 1;
  EXPECT_EQ(none.SetSurroundColors(colours.data(), n), TGpStatus::InvalidParameter);

  auto lin = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 0, 10}, Red, Blue,
                                                           TGpLinearGradientMode::Horizontal);
  // A zero width makes the rectangle empty.
  EXPECT_EQ(lin->GetLastStatus(), TGpStatus::InvalidParameter) << "empty rectangle";
  TqdGDIPlusLinearGradientBrush same(TPoint{3, 3}, TPoint{3, 3}, Red, Blue);
  EXPECT_EQ(same.GetLastStatus(), TGpStatus::InvalidParameter) << "equal points";
  TqdGDIPlusLinearGradientBrush ok(TPoint{0, 0}, TPoint{3, 3}, Red, Blue);
  // Interpolation positions must start at 0.
  const float badPos[2] = {0.2f, 1};
  const TGPColor two[2] = {Red, Blue};
  EXPECT_EQ(ok.SetInterpolationColors(two, badPos, 2), TGpStatus::InvalidParameter) << "must start at 0";
  EXPECT_EQ(ok.SetInterpolationColors(two, pos, -1), TGpStatus::InvalidParameter);
  EXPECT_EQ(ok.SetInterpolationColors(two, pos, 2), TGpStatus::Ok);
  TqdGDIPlusSolidBrush solid(Red);
  EXPECT_EQ(solid.SetBlend(pos, pos, 2), TGpStatus::InvalidParameter) << "a solid brush has no blend";

  // A negative width makes the pen invalid.
  TqdGDIPlusPen pen(Black, -1);
  EXPECT_EQ(pen.GetLastStatus(), TGpStatus::InvalidParameter);
  TqdGDIPlusPen pen2(Black, 1);
  // A dash pattern entry of 0 is refused.
  const float zero[2] = {1, 0};
  EXPECT_EQ(pen2.SetDashPattern(zero, 2), TGpStatus::InvalidParameter);
  EXPECT_EQ(pen2.SetLineJoin(static_cast<TGpLineJoin>(7)), TGpStatus::InvalidParameter);
  // 60 lies outside the accepted hatch styles.
  TqdGDIPlusHatchBrush hatch(static_cast<TGpHatchStyle>(60), Black, White);
  EXPECT_EQ(hatch.GetLastStatus(), TGpStatus::InvalidParameter);

  // Drawing with a failed pen or brush records the failure, never raises.
  TSurface s(10, 10);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  // Drawing with a failed pen or brush returns that failure and leaves the surface untouched.
  EXPECT_EQ(g.DrawLine(pen, 0, 0, 9, 9), TGpStatus::InvalidParameter);
  EXPECT_EQ(g.FillPath(none, path), TGpStatus::InvalidParameter);
  EXPECT_EQ(s.GetPixel(5, 5), 0xFFFFFFFFu);
}

TEST(GdiPlusPaths, FiguresAndBounds) {
  TqdGDIPlusGraphicsPath p(TGpFillMode::Winding);
  EXPECT_EQ(p.GetFillMode(), TGpFillMode::Winding);
  p.AddLine({0, 0}, {10, 0});
  // The second line's start equals the first line's end, yet both of its points are stored, so the
  // first figure has four points.
  p.AddLine({10, 0}, {10, 5});  // continues the open figure
  p.CloseFigure();
  const TGpPointF tri[3] = {{20, 20}, {30, 20}, {25, -4}};
  p.AddPolygon(tri, 3);
  EXPECT_EQ(p.GetPointCount(), 7);
  std::vector<uint8_t> types(7);
  ASSERT_EQ(GpGetPathTypes(p.Native(), types.data(), 7), TGpStatus::Ok);
  // Type 0 starts a figure, 1 is a line point, and the close flag marks the last point of a closed
  // figure.
  const std::vector<uint8_t> want = {0, 1, 1, 1 | GpPathPointCloseFlag, 0, 1, 1 | GpPathPointCloseFlag};
  EXPECT_EQ(types, want);
  // The points span x from 0 to 30 and y from -4 to 20, giving width 30 and height 24.
  const TGpRectF b = p.GetBounds();
  EXPECT_FLOAT_EQ(b.X, 0);
  EXPECT_FLOAT_EQ(b.Y, -4);
  EXPECT_FLOAT_EQ(b.Width, 30);
  EXPECT_FLOAT_EQ(b.Height, 24);
  TqdGDIPlusMatrix m;
  m.Translate(1, 2);
  EXPECT_EQ(p.Transform(m), TGpStatus::Ok);
  EXPECT_FLOAT_EQ(p.GetBounds().X, 1);
  EXPECT_FLOAT_EQ(p.GetBounds().Y, -2);
  // An arc of a quarter: one Bezier from the right-most point down to the
  // bottom.
  TqdGDIPlusGraphicsPath arc;
  // The ellipse in 20 x 10 has its centre at (10, 5). Angle 0 is the right-most point (20, 5), and
  // 90 degrees, with y growing downward, is the bottom (10, 10).
  EXPECT_EQ(arc.AddArc({0, 0, 20, 10}, 0, 90), TGpStatus::Ok);
  std::vector<TGpPointF> pts(4);
  ASSERT_EQ(arc.GetPointCount(), 4);
  ASSERT_EQ(GpGetPathPoints(arc.Native(), pts.data(), 4), TGpStatus::Ok);
  EXPECT_NEAR(pts[0].X, 20, 1e-4);
  EXPECT_NEAR(pts[0].Y, 5, 1e-4);
  EXPECT_NEAR(pts[3].X, 10, 1e-4);
  EXPECT_NEAR(pts[3].Y, 10, 1e-4);
  // A zero-width rectangle has no arc. Beziers need one start point plus 3 per segment, so 3
  // points are refused.
  EXPECT_EQ(arc.AddArc({0, 0, 0, 10}, 0, 90), TGpStatus::InvalidParameter);
  const TGpPointF three[3] = {};
  EXPECT_EQ(arc.AddBeziers(three, 3), TGpStatus::InvalidParameter);
}

TEST(GdiPlusPaths, FillModeDecidesTheHole) {
  // Two squares, one inside the other, drawn the same way round.
  for (TGpFillMode mode : {TGpFillMode::Alternate, TGpFillMode::Winding}) {
    TSurface s(20, 20);
    TDeviceContext dc(&s);
    TqdGDIPlusGraphics g(dc);
    g.SetPixelExact();
    TqdGDIPlusGraphicsPath p(mode);
    p.AddRectangle({0, 0, 20, 20});
    p.AddRectangle({5, 5, 10, 10});
    g.FillPath(TqdGDIPlusSolidBrush(Black), p);
    EXPECT_EQ(s.GetPixel(1, 1), 0xFF000000u);
    // Both squares run the same way round, so inside the small one the winding count is 2.
    // Alternate counts crossings and leaves that area white; Winding fills it.
    EXPECT_EQ(s.GetPixel(10, 10), mode == TGpFillMode::Winding ? 0xFF000000u : 0xFFFFFFFFu);
  }
}

// GetElements gives the six elements in the order the cases list them; a rotation by 90 reads 0,
// 1, -1, 0, 0, 0.
void ExpectElements(TqdGDIPlusMatrix& M, std::vector<float> Want, const char* Name) {
  float e[6];
  ASSERT_EQ(M.GetElements(e), TGpStatus::Ok);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], Want[size_t(i)], 1e-5) << Name << " element " << i;
}

TEST(GdiPlusMatrix, AlgebraAgainstHandComputedValues) {
  struct TCase {
    const char* Name;
    std::function<void(TqdGDIPlusMatrix&)> Apply;
    std::vector<float> Want;
  };
  // The default order prepends, so a later operation applies to points first. In "multiply
  // appended", M times N gives 1*7+2*9 = 25 and 1*8+2*10 = 28 in the first row, and the offset
  // 5*7+6*9+11 = 100. Prepending gives N times M instead: 7*1+8*3 = 31, and the offset 11*1+12*3+5
  // = 52.
  const std::vector<TCase> cases = {
      {"identity", [](TqdGDIPlusMatrix&) {}, {1, 0, 0, 1, 0, 0}},
      {"rotate 90 exactly", [](TqdGDIPlusMatrix& M) { M.Rotate(90); }, {0, 1, -1, 0, 0, 0}},
      {"rotate -270 is rotate 90", [](TqdGDIPlusMatrix& M) { M.Rotate(-270); }, {0, 1, -1, 0, 0, 0}},
      {"translate, then scale prepended (scale applies first)",
       [](TqdGDIPlusMatrix& M) {
         M.Translate(10, 20);
         M.Scale(2, 3);
       },
       {2, 0, 0, 3, 10, 20}},
      {"translate, then scale appended (scale applies last)",
       [](TqdGDIPlusMatrix& M) {
         M.Translate(10, 20);
         M.Scale(2, 3, TGpMatrixOrder::Append);
       },
       {2, 0, 0, 3, 20, 60}},
      {"multiply appended",
       [](TqdGDIPlusMatrix& M) {
         M.SetElements(1, 2, 3, 4, 5, 6);
         M.Multiply(TqdGDIPlusMatrix(7, 8, 9, 10, 11, 12), TGpMatrixOrder::Append);
       },
       {25, 28, 57, 64, 100, 112}},
      {"multiply prepended",
       [](TqdGDIPlusMatrix& M) {
         M.SetElements(1, 2, 3, 4, 5, 6);
         M.Multiply(TqdGDIPlusMatrix(7, 8, 9, 10, 11, 12));
       },
       {31, 46, 39, 58, 52, 76}},
      {"invert", [](TqdGDIPlusMatrix& M) { EXPECT_EQ(M.SetElements(2, 0, 0, 4, 10, 20), TGpStatus::Ok); M.Invert(); },
       {0.5f, 0, 0, 0.25f, -5, -5}},
      {"shear", [](TqdGDIPlusMatrix& M) { M.Shear(2, 0); }, {1, 0, 2, 1, 0, 0}},
      {"rotate 90 about (10, 0), prepended", [](TqdGDIPlusMatrix& M) { M.RotateAt({10, 0}, 90); },
       {0, 1, -1, 0, 10, -10}},
      {"rotate 90 about (10, 0), appended",
       [](TqdGDIPlusMatrix& M) { M.RotateAt({10, 0}, 90, TGpMatrixOrder::Append); }, {0, 1, -1, 0, 10, -10}},
  };
  for (const TCase& c : cases) {
    // Each case starts from a fresh identity matrix.
    TqdGDIPlusMatrix m;
    c.Apply(m);
    EXPECT_EQ(m.GetLastStatus(), TGpStatus::Ok) << c.Name;
    ExpectElements(m, c.Want, c.Name);
  }
}

TEST(GdiPlusMatrix, PointsVectorsAndSingularMatrices) {
  // Point (1, 1) maps to x = 1*1 + 1*3 + 5 = 9 and y = 1*2 + 1*4 + 6 = 12. Vectors skip the offset
  // and give 4 and 6.
  TqdGDIPlusMatrix m(1, 2, 3, 4, 5, 6);
  TGpPointF p[2] = {{1, 1}, {0, 0}};
  EXPECT_EQ(m.TransformPoints(p, 2), TGpStatus::Ok);
  EXPECT_FLOAT_EQ(p[0].X, 9);
  EXPECT_FLOAT_EQ(p[0].Y, 12);
  EXPECT_FLOAT_EQ(p[1].X, 5);
  EXPECT_FLOAT_EQ(p[1].Y, 6);
  TGpPointF v[1] = {{1, 1}};
  EXPECT_EQ(m.TransformVectors(v, 1), TGpStatus::Ok);
  EXPECT_FLOAT_EQ(v[0].X, 4);
  EXPECT_FLOAT_EQ(v[0].Y, 6);
  // The rotation about a centre keeps the centre.
  TqdGDIPlusMatrix r;
  // Rotating 90 degrees about (10, 0) keeps (10, 0) fixed and moves (20, 0), 10 to the right, to
  // (10, 10), 10 below.
  r.RotateAt({10, 0}, 90);
  TGpPointF q[2] = {{10, 0}, {20, 0}};
  r.TransformPoints(q, 2);
  EXPECT_NEAR(q[0].X, 10, 1e-5);
  EXPECT_NEAR(q[0].Y, 0, 1e-5);
  EXPECT_NEAR(q[1].X, 10, 1e-5);
  EXPECT_NEAR(q[1].Y, 10, 1e-5);
  // A matrix and its inverse make the identity.
  auto inv = m.Clone();
  EXPECT_EQ(inv->Invert(), TGpStatus::Ok);
  inv->Multiply(m);
  ExpectElements(*inv, {1, 0, 0, 1, 0, 0}, "M^-1 M");

  // The determinant 1*4 - 2*2 is 0, so inversion fails and leaves the elements unchanged.
  TqdGDIPlusMatrix singular(1, 2, 2, 4, 7, 8);
  EXPECT_FALSE(singular.IsInvertible());
  EXPECT_EQ(singular.Invert(), TGpStatus::InvalidParameter);
  ExpectElements(singular, {1, 2, 2, 4, 7, 8}, "unchanged");
  EXPECT_EQ(singular.TransformPoints(nullptr, 1), TGpStatus::InvalidParameter);
  EXPECT_EQ(singular.GetLastStatus(), TGpStatus::InvalidParameter);
  EXPECT_TRUE(TqdGDIPlusMatrix().IsIdentity());
  EXPECT_FALSE(m.IsIdentity());
  // A graphics refuses a singular world transform.
  TSurface s(4, 4);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  EXPECT_EQ(g.SetTransform(singular), TGpStatus::InvalidParameter);
  // A zero scale would make the world transform singular, so it is refused.
  EXPECT_EQ(g.ScaleTransform(0, 1), TGpStatus::InvalidParameter);
}

TEST(GdiPlusUnit, StartUpCountsAndFreeRoutines) {
  EXPECT_TRUE(GdiPlusPresent());
  // Expects no start-up to be active when the test begins; status -1 and token 0 mean not started.
  EXPECT_EQ(GdiPlusStatus(), -1);
  EXPECT_EQ(GdiPlusToken(), 0u);
  InitializeGdiPlus();
  EXPECT_EQ(GdiPlusStatus(), 0);
  const uint64_t token = GdiPlusToken();
  EXPECT_NE(token, 0u);
  // A second start-up keeps the token, and each finalize undoes one start-up: status stays 0 after
  // the first and returns to -1 after the second. A further finalize with nothing started changes
  // nothing.
  InitializeGdiPlus();
  EXPECT_EQ(GdiPlusToken(), token) << "a nested start-up does nothing";
  FinalizeGdiPlus();
  EXPECT_EQ(GdiPlusStatus(), 0);
  FinalizeGdiPlus();
  EXPECT_EQ(GdiPlusStatus(), -1);
  EXPECT_EQ(GdiPlusToken(), 0u);
  EXPECT_EQ(GpStartupCount(), 0);
  FinalizeGdiPlus();
  EXPECT_EQ(GdiPlusStatus(), -1);

  // ColorRefToARGB adds full alpha and keeps the red, green and blue values.
  EXPECT_EQ(ColorRefToARGB(RGBColor(255, 0, 0)), 0xFFFF0000u);
  EXPECT_EQ(ColorRefToARGB(RGBColor(1, 2, 3)), 0xFF010203u);
  EXPECT_EQ(MakeColor(0x11, 0x22, 0x33, 0x44), 0x11223344u);
  // A left, top, right, bottom rectangle becomes x, y, width and height.
  EXPECT_EQ(MakeGPRect(MakeRect(1, 2, 11, 7)), (TGpRect{1, 2, 10, 5}));
  // The centre uses integer division that truncates toward zero: -3 + 5/2 = -1, and 0 + (-5)/2 =
  // -2.
  EXPECT_EQ(RectCenter(TGpRect{-3, -3, 5, 5}), (TPoint{-1, -1}));
  EXPECT_EQ(RectCenter(TGpRect{0, 0, -5, 7}), (TPoint{-2, 3}));
  const TGpPointF f = PointToPointF({-7, 9});
  EXPECT_EQ(f.X, -7.0f);
  EXPECT_EQ(f.Y, 9.0f);
}

// One composed drawing saved as PNG (and read back) for a look at the
// anti-aliasing and the gradients.
TEST(GdiPlusDrawing, ComposedDrawingSavedAsPng) {
  TqdGDIPlusBitmap bmp(200, 150);
  {
    // The graphics is closed at the end of this block, before the bitmap is saved.
    TqdGDIPlusGraphics g(bmp);
    ASSERT_EQ(g.Clear(White), TGpStatus::Ok);
    auto lin = TqdGDIPlusLinearGradientBrush::CreateFromRect({10, 10, 80, 60}, Red, Blue,
                                                             TGpLinearGradientMode::ForwardDiagonal);
    g.FillRectangle(*lin, 10, 10, 80, 60);
    TqdGDIPlusGraphicsPath path;
    path.AddEllipse(110, 10, 80, 60);
    TqdGDIPlusPathGradientBrush pg(path);
    pg.SetCenterColor(0xFFFFFF00u);
    int32_t n = 1;
    const TGPColor s[1] = {0xFF008000u};
    pg.SetSurroundColors(s, n);
    g.FillPath(pg, path);
    TqdGDIPlusPen pen(0xFF202020u, 3);
    pen.SetDashStyle(TGpDashStyle::DashDot);
    g.DrawBeziers(pen, std::vector<TGpPointF>{{10, 140}, {60, 80}, {140, 150}, {190, 90}}.data(), 4);
    g.TranslateTransform(50, 110);
    g.RotateTransform(30);
    // The hatch's background colour has alpha 0x40, so the pattern is drawn translucent under the
    // translated and rotated transform.
    g.FillRectangle(TqdGDIPlusHatchBrush(TGpHatchStyle::Cross, 0xFF800080u, 0x40800080u), TGpRectF{-20, -15, 40, 30});
    g.ResetTransform();
    auto q = Quad();
    const TPoint pts[3] = {{130, 85}, {185, 100}, {120, 130}};
    g.SetInterpolationMode(TGpInterpolationMode::NearestNeighbor);
    g.DrawImage(q.get(), pts, 3);
    EXPECT_EQ(g.GetLastStatus(), TGpStatus::Ok);
  }
  // The file goes to the process-wide temporary folder from the test support code.
  const std::filesystem::path& dir = test::ProcessTempFolder();
  const std::string file = (dir / "composed.png").string();
  {
    TFileStream out(file, TFileMode::Create);
    ASSERT_EQ(bmp.SaveToPngStream(out), TGpStatus::Ok);
  }
  TFileStream in(file, TFileMode::OpenRead);
  auto back = TqdGDIPlusBitmap::CreateFromStream(in, false);
  ASSERT_EQ(back->GetLastStatus(), TGpStatus::Ok);
  EXPECT_EQ(back->GetWidth(), 200);
  EXPECT_EQ(back->GetHeight(), 150);
  // The pixels read back equal the drawn ones exactly, so saving and reading the PNG loses nothing
  // at these points.
  for (const TPoint p : {TPoint{12, 12}, TPoint{150, 40}, TPoint{5, 5}, TPoint{87, 67}})
    EXPECT_EQ(back->GetPixel(p.X, p.Y), bmp.GetPixel(p.X, p.Y)) << p.X << ", " << p.Y;
  // (150, 40) is the centre of the ellipse from 110 to 190 across and 10 to 70 down, so it shows
  // the yellow centre colour.
  EXPECT_TRUE(PixelNear(bmp.GetPixel(150, 40), 0xFFFFFF00u, 16)) << "path gradient centre";
}

}  // namespace
}  // namespace qd
