// Hatch pattern lines: a 1000 x 1000 square at 45 degrees with offset 1,
// the same with a dashed pattern, a circle of 20,000 edges with a hole (the
// clip looks only at the edges near each line), a star whose lines cross
// hundreds of edges each, and a pattern far too dense for its area (stopped
// by the work budget).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "document/DXFConv_hatchlines.h"

namespace {

using namespace qd;

// Measures GenerateHatchLines on fixed boundaries. Helpers build closed point rings and pattern
// line families. Run collects the rings into a pointer view, computes their common bounding box,
// then calls the generator once per iteration into one reused output list. The benchmarks differ
// in shape and family: line count, dashing, many edges per boundary, many crossings per line, or a
// spacing far too fine for the area.
std::unique_ptr<TF2DPointList> Square(double X1, double Y1, double X2, double Y2) {
  auto L = std::make_unique<TF2DPointList>();
  for (const TF2DPoint& P : {TF2DPoint{X1, Y1}, TF2DPoint{X2, Y1}, TF2DPoint{X2, Y2}, TF2DPoint{X1, Y2},
                             TF2DPoint{X1, Y1}})
    L->Add(P);
  return L;
}

// A family at Angle whose Offset steps from one line to the next. Dashes is attached and HasDashes
// set only when lengths are given, so the default gives continuous lines.
std::unique_ptr<TqdHatchPatternLine> Family(double Angle, TFPoint Offset, std::vector<double> Dashes = {}) {
  auto R = std::make_unique<TqdHatchPatternLine>();
  R->Angle = Angle;
  R->Offset = Offset;
  if (!Dashes.empty()) {
    R->Dashes = std::make_unique<TqdDoubleList>();
    for (double D : Dashes) R->Dashes->Add(D);
    R->HasDashes = 1;
  }
  return R;
}

void Run(benchmark::State& State, const std::vector<std::unique_ptr<TF2DPointList>>& Polys,
         const std::vector<std::unique_ptr<TqdHatchPatternLine>>& Pattern) {
  // View only borrows the rings, so Polys must outlive the loop.
  std::vector<const TF2DPointList*> View;
  // Starts inverted (Left and Bottom huge, Right and Top tiny) so the first vertex sets every
  // side; the layout is {Left, Top} then {Right, Bottom}.
  TFRect Box = TFRect{{1e300, -1e300, 0}, {-1e300, 1e300, 0}};
  for (const auto& P : Polys) {
    View.push_back(P.get());
    for (int32_t i = 0; i < P->GetCount(); ++i) {
      const TF2DPoint Q = P->GetPoint(i);
      Box.Left() = std::min(Box.Left(), Q.X);
      Box.Right() = std::max(Box.Right(), Q.X);
      Box.Bottom() = std::min(Box.Bottom(), Q.Y);
      Box.Top() = std::max(Box.Top(), Q.Y);
    }
  }
  TFPointList Out;
  for (auto _ : State) {
    GenerateHatchLines(Pattern, View, Box, Out);
    benchmark::DoNotOptimize(Out.GetList());
  }
  // Reports the size of Out after the last iteration.
  State.counters["points"] = Out.GetCount();
}

void BM_Hatch_Square1000_45deg(benchmark::State& State) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Square(0, 0, 1000, 1000));
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;
  Pattern.push_back(Family(45, {-1, 1, 0}));
  Run(State, Polys, Pattern);
}
BENCHMARK(BM_Hatch_Square1000_45deg)->Unit(benchmark::kMillisecond);

void BM_Hatch_Square1000_45deg_Dashed(benchmark::State& State) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Square(0, 0, 1000, 1000));
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;
  Pattern.push_back(Family(45, {-1, 1, 0}, {2, -1}));
  Run(State, Polys, Pattern);
}
BENCHMARK(BM_Hatch_Square1000_45deg_Dashed)->Unit(benchmark::kMillisecond);

std::unique_ptr<TF2DPointList> Star(int N, double R1, double R2) {
  auto L = std::make_unique<TF2DPointList>();
  // Runs to i = N so the ring closes: i % N maps the last point back to angle 0. Even points take
  // R1 and odd points R2, so Star(4000, 1000, 900) has 2000 spikes 100 deep.
  for (int i = 0; i <= N; ++i) {
    const double A = 2 * std::numbers::pi * (i % N) / N, R = (i % 2 == 0) ? R1 : R2;
    L->Add(TF2DPoint{R * std::cos(A), R * std::sin(A)});
  }
  return L;
}

void BM_Hatch_Circle20000Edges(benchmark::State& State) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  // Equal radii turn the star into a 20,000-sided circle, and the square inside it is the hole.
  Polys.push_back(Star(20000, 1000, 1000));
  Polys.push_back(Square(-300, -300, 300, 300));
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;
  // The offset (-sin 30, cos 30) is the unit normal of the 30-degree direction.
  Pattern.push_back(Family(30, {-std::sin(std::numbers::pi / 6), std::cos(std::numbers::pi / 6), 0}));
  Run(State, Polys, Pattern);
}
BENCHMARK(BM_Hatch_Circle20000Edges)->Unit(benchmark::kMillisecond);

void BM_Hatch_Star2000Spikes(benchmark::State& State) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Star(4000, 1000, 900));
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;
  Pattern.push_back(Family(30, {-std::sin(std::numbers::pi / 6) * 5, std::cos(std::numbers::pi / 6) * 5, 0}));
  Run(State, Polys, Pattern);
}
BENCHMARK(BM_Hatch_Star2000Spikes)->Unit(benchmark::kMillisecond);

void BM_Hatch_TooDense(benchmark::State& State) {
  std::vector<std::unique_ptr<TF2DPointList>> Polys;
  Polys.push_back(Square(0, 0, 1000, 1000));
  std::vector<std::unique_ptr<TqdHatchPatternLine>> Pattern;
  Pattern.push_back(Family(0, {0, 1e-5, 0}));
  Run(State, Polys, Pattern);
}
BENCHMARK(BM_Hatch_TooDense)->Unit(benchmark::kMillisecond);

}  // namespace
