// Drawing speed of the device context on a 2000 x 2000 surface: filled
// triangles (scan conversion and span fills) and one-pixel lines.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/DeviceContext.h"

namespace {

// Both the surface's width and height, and the exclusive upper bound of every random coordinate,
// so every point lands on the surface.
constexpr int32_t Side = 2000;

// Braced initialisation evaluates the X draw before the Y draw, and the seed is fixed, so each run
// gets the same point sequence.
std::vector<qd::TPoint> RandomPoints(size_t Count, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_int_distribution<int32_t> D(0, Side - 1);
  std::vector<qd::TPoint> P(Count);
  for (auto& Q : P) Q = {D(Gen), D(Gen)};
  return P;
}

void BM_FillTriangles(benchmark::State& State) {
  const int32_t Count = 10000;
  // Three consecutive points make one triangle; seed 1 keeps the shapes the same across runs.
  const std::vector<qd::TPoint> P = RandomPoints(size_t(Count) * 3, 1);
  qd::TSurface Surface(Side, Side);
  qd::TDeviceContext DC(&Surface);
  // A null pen skips the outline, so only the fill is timed.
  DC.SelectPen(qd::MakePen(qd::TPenStyle::Null, 0, 0));
  for (auto _ : State) {
    for (int32_t I = 0; I < Count; ++I) {
      // A new brush on every triangle keeps brush selection inside the timing; the colour product
      // wraps modulo 2^32.
      DC.SelectBrush(qd::MakeSolidBrush(uint32_t(I) * 2654435761u));
      DC.Polygon(&P[size_t(I) * 3], 3);
    }
    // Keeps the surface's pixels observable, so the drawing is not optimised away.
    benchmark::DoNotOptimize(Surface.Data());
  }
  // The pixels filled per pass, about the triangles' total area.
  double Area = 0.0;
  for (int32_t I = 0; I < Count; ++I) {
    const qd::TPoint& A = P[size_t(I) * 3];
    const qd::TPoint& B = P[size_t(I) * 3 + 1];
    const qd::TPoint& C = P[size_t(I) * 3 + 2];
    // Half the absolute cross product; for A=(0,0), B=(4,0), C=(0,3) this gives |4*3 - 0*0|/2 = 6.
    Area += std::abs(double(B.X - A.X) * (C.Y - A.Y) - double(C.X - A.X) * (B.Y - A.Y)) / 2.0;
  }
  // The per-pass figure is multiplied by the iteration count and divided by the elapsed time.
  State.counters["triangles/s"] = benchmark::Counter(double(Count), benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pixels/s"] = benchmark::Counter(Area, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillTriangles)->Unit(benchmark::kMillisecond);

void BM_ThinLines(benchmark::State& State) {
  const int32_t Count = 100000;
  // Two points per line, from seed 2.
  const std::vector<qd::TPoint> P = RandomPoints(size_t(Count) * 2, 2);
  qd::TSurface Surface(Side, Side);
  qd::TDeviceContext DC(&Surface);
  for (auto _ : State) {
    for (int32_t I = 0; I < Count; ++I) {
      DC.SelectPen(qd::MakePen(qd::TPenStyle::Solid, 0, uint32_t(I) * 2654435761u));
      DC.Polyline(&P[size_t(I) * 2], 2);
    }
    benchmark::DoNotOptimize(Surface.Data());
  }
  double Pixels = 0.0;
  for (int32_t I = 0; I < Count; ++I) {
    const qd::TPoint& A = P[size_t(I) * 2];
    const qd::TPoint& B = P[size_t(I) * 2 + 1];
    // The larger axis span counts one pixel per step; (0,0)-(10,3) counts 10.
    Pixels += std::max(std::abs(B.X - A.X), std::abs(B.Y - A.Y));
  }
  State.counters["lines/s"] = benchmark::Counter(double(Count), benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pixels/s"] = benchmark::Counter(Pixels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThinLines)->Unit(benchmark::kMillisecond);

// The same lines under a clip of many rectangles (a grid of holes).
void BM_ThinLinesComplexClip(benchmark::State& State) {
  const int32_t Count = 100000;
  // Same seed and count as BM_ThinLines, so only the clip differs.
  const std::vector<qd::TPoint> P = RandomPoints(size_t(Count) * 2, 2);
  qd::TSurface Surface(Side, Side);
  qd::TDeviceContext DC(&Surface);
  qd::TRegion Clip(qd::MakeRect(0, 0, Side, Side));
  // Subtracts a 50 x 50 square every 100 units on both axes: 20 x 20 = 400 holes.
  for (int32_t Y = 0; Y < Side; Y += 100)
    for (int32_t X = 0; X < Side; X += 100)
      Clip.CombineWith(qd::TRegion(qd::MakeRect(X, Y, X + 50, Y + 50)), qd::TRegionOp::Diff);
  DC.SelectClipRgn(&Clip);
  for (auto _ : State) {
    for (int32_t I = 0; I < Count; ++I) {
      DC.SelectPen(qd::MakePen(qd::TPenStyle::Solid, 0, uint32_t(I) * 2654435761u));
      DC.Polyline(&P[size_t(I) * 2], 2);
    }
    benchmark::DoNotOptimize(Surface.Data());
  }
  // No pixel counter here, since the holes remove part of each line.
  State.counters["lines/s"] = benchmark::Counter(double(Count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThinLinesComplexClip)->Unit(benchmark::kMillisecond);

}  // namespace
