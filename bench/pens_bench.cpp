// Wide pens drawn on a 64 x 48 surface: ellipses and arcs 1,000 pixels
// across and 2^28 (the widest the device coordinates hold) with pens of
// 2^28 pixels and of the widest width a pen takes, which cover the surface;
// an ellipse as wide as its pen about the middle of the surface, whose
// round ends and pieces each cover only a part of it; and a pen of 100
// around an ellipse of 120 about the surface, partly off it.  The counter "edges" is the
// edges one drawing takes into the scan converter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "platform/DeviceContext.h"
#include "platform/Raster.h"
#include "platform/Surface.h"

namespace {

using namespace qd;

void Draw(benchmark::State& State, bool IsArc, int32_t Size, int32_t Width) {
  TSurface Surface(64, 48);
  TDeviceContext DC(&Surface);
  DC.SelectPen(MakePen(TPenStyle::Solid, Width, 0));
  DC.SelectBrush(MakeNullBrush());
  // The box about the middle of the surface (pinned to the device
  // coordinates where it reaches past them).
  const int64_t L = 32 - int64_t(Size) / 2, T = 24 - int64_t(Size) / 2;
  const auto Pin = [](int64_t V) {
    return static_cast<int32_t>(std::clamp<int64_t>(V, -DeviceCoordLimit, DeviceCoordLimit));
  };
  const int32_t Left = Pin(L), Top = Pin(T), Right = Pin(L + Size), Bottom = Pin(T + Size);
  const uint64_t Before = RasterWork.Edges;
  for (auto _ : State) {
    if (IsArc) DC.Arc(Left, Top, Right, Bottom, Right, 24, 32, Top);
    else DC.Ellipse(Left, Top, Right, Bottom);
    benchmark::DoNotOptimize(Surface.GetPixel(0, 0));
  }
  State.counters["edges"] = double(RasterWork.Edges - Before) / double(State.iterations());
}

void BM_Ellipse1000Pen2p28(benchmark::State& S) { Draw(S, false, 1000, 1 << 28); }
void BM_Arc1000Pen2p31(benchmark::State& S) { Draw(S, true, 1000, INT32_MAX); }
void BM_Ellipse2p28Pen2p28(benchmark::State& S) { Draw(S, false, 1 << 28, 1 << 28); }
void BM_Arc2p28Pen2p28(benchmark::State& S) { Draw(S, true, 1 << 28, 1 << 28); }
void BM_Ellipse2p28Pen2p31(benchmark::State& S) { Draw(S, false, 1 << 28, INT32_MAX); }
void BM_EllipseAsWideAsItsPen(benchmark::State& S) { Draw(S, false, 100000000, 100000000); }
void BM_Ellipse120Pen100PartlyOff(benchmark::State& S) { Draw(S, false, 120, 100); }

BENCHMARK(BM_Ellipse1000Pen2p28)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arc1000Pen2p31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ellipse2p28Pen2p28)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arc2p28Pen2p28)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ellipse2p28Pen2p31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EllipseAsWideAsItsPen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ellipse120Pen100PartlyOff)->Unit(benchmark::kMillisecond);

}  // namespace
