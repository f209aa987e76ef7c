// The GDI+ wrappers on a 512 x 512 surface: gradient fills, a path
// gradient and a scaled image, as the drawing image uses them.

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/DeviceContext.h"
#include "graphics/GDIPLUS.h"

namespace {

using namespace qd;

// Times three GDI+ wrapper operations, each on its own 512 x 512 surface through a graphics object
// bound to a device context: a linear gradient rectangle, a path gradient filling an ellipse, and
// a bitmap drawn onto a parallelogram. Brushes, paths and the source bitmap are built before the
// timed loop, so each iteration measures only the fill or draw call.
constexpr int32_t Side = 512;

void BM_LinearGradientFill(benchmark::State& State) {
  TSurface s(Side, Side);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  g.SetPixelExact();
  // Colors are ARGB, from opaque red to opaque blue, at 30 degrees.
  auto b = TqdGDIPlusLinearGradientBrush::CreateFromRectWithAngle({0, 0, Side, Side}, 0xFFFF0000u, 0xFF0000FFu,
                                                                  30, false);
  for (auto _ : State) benchmark::DoNotOptimize(g.FillRectangle(*b, 0, 0, Side, Side));
  // Each fill covers the whole surface, 512 x 512 = 262,144 pixels per iteration.
  State.SetItemsProcessed(State.iterations() * Side * Side);
}
BENCHMARK(BM_LinearGradientFill);

void BM_PathGradientEllipse(benchmark::State& State) {
  TSurface s(Side, Side);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  TqdGDIPlusGraphicsPath path;
  path.AddEllipse(0, 0, Side, Side);
  TqdGDIPlusPathGradientBrush b(path);
  b.SetCenterColor(0xFFFFFF00u);
  for (auto _ : State) benchmark::DoNotOptimize(g.FillPath(b, path));
  State.SetItemsProcessed(State.iterations() * Side * Side);
}
BENCHMARK(BM_PathGradientEllipse);

void BM_ImageScaledAndTurned(benchmark::State& State) {
  TSurface s(Side, Side);
  TDeviceContext dc(&s);
  TqdGDIPlusGraphics g(dc);
  g.SetInterpolationMode(static_cast<TGpInterpolationMode>(State.range(0)));
  TqdGDIPlusBitmap img(256, 256);
  {
    TqdGDIPlusGraphics ig(img);
    auto b = TqdGDIPlusLinearGradientBrush::CreateFromRect({0, 0, 256, 256}, 0xFF00FF00u, 0xFF000000u,
                                                           TGpLinearGradientMode::ForwardDiagonal);
    ig.FillRectangle(*b, 0, 0, 256, 256);
  }
  // The three points place the source's upper-left, upper-right and lower-left corners, giving a
  // diamond with sides of about 362 pixels: the 256-pixel image is scaled by about 1.41 and turned
  // 45 degrees.
  const TPoint pts[3] = {{256, 0}, {512, 256}, {0, 256}};
  for (auto _ : State) benchmark::DoNotOptimize(g.DrawImage(&img, pts, 3));
}
BENCHMARK(BM_ImageScaledAndTurned)->Arg(int(TGpInterpolationMode::NearestNeighbor))->Arg(int(TGpInterpolationMode::Bilinear));

}  // namespace
