// The CGM writer's ring-set splitter on the fills that no single element
// holds: nested squares (every ring a hole of the one around it), a plate
// with slots across it and one ring crossing itself at random.  The limits
// are the writer's: 5,450 vertices a POLYGON SET, 8,176 points a POLYGON,
// 64 vertices of work per vertex drawn.
//
// Counters: vertices (drawn), pieces and written (vertices of the pieces),
// work (what the splitter charged to its budget).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "export/RingSetSplitter.h"

namespace qd {
namespace {

struct TRings {
  std::vector<TPoint> Points;
  std::vector<int32_t> Counts;
  void Square(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
    Points.insert(Points.end(), {TPoint{X0, Y0}, TPoint{X1, Y0}, TPoint{X1, Y1}, TPoint{X0, Y1}});
    Counts.push_back(4);
  }
};

TRings Nested(int32_t N) {
  TRings R;
  for (int32_t I = 0; I < N; ++I) R.Square(8000 - 4 * I - 10, 8000 - 4 * I - 10, 8000 + 4 * I + 10, 8000 + 4 * I + 10);
  return R;
}

TRings Plate(int32_t Slots) {
  TRings R;
  R.Square(0, 0, 16000, 16000);
  const int32_t Side = 40;
  for (int32_t I = 0; I < Slots; ++I) {
    const int32_t X = 100 + (I % Side) * 390, Y = 100 + (I / Side) * (15800 / ((Slots + Side - 1) / Side));
    R.Square(X, Y, X + 300, Y + 60);
  }
  return R;
}

TRings Scribble(int32_t N) {
  TRings R;
  std::mt19937 Gen(7);
  std::uniform_int_distribution<int32_t> D(0, 16000);
  for (int32_t I = 0; I < N; ++I) R.Points.push_back(TPoint{D(Gen), D(Gen)});
  R.Counts.push_back(N);
  return R;
}

void Run(benchmark::State& State, const TRings& R) {
  int64_t Pieces = 0, Written = 0, Work = 0;
  for (auto _ : State) {
    Pieces = Written = 0;
    TRingSetSplitter S(5450, 8176, 64 * (int64_t(R.Points.size()) + 5450));
    S.Split(R.Points.data(), R.Counts.data(), R.Counts.size(),
            [&](const TPoint*, const int32_t* Counts, std::size_t RingCount) {
              ++Pieces;
              for (std::size_t I = 0; I < RingCount; ++I) Written += Counts[I];
            });
    Work = S.GetWork();
  }
  State.counters["vertices"] = double(R.Points.size());
  State.counters["pieces"] = double(Pieces);
  State.counters["written"] = double(Written);
  State.counters["work"] = double(Work);
}

void BM_NestedSquares(benchmark::State& State) { Run(State, Nested(int32_t(State.range(0)))); }
BENCHMARK(BM_NestedSquares)->Arg(1363)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_SlotPlate(benchmark::State& State) { Run(State, Plate(int32_t(State.range(0)))); }
BENCHMARK(BM_SlotPlate)->Arg(1500)->Unit(benchmark::kMillisecond);

void BM_SelfCrossingRing(benchmark::State& State) { Run(State, Scribble(int32_t(State.range(0)))); }
BENCHMARK(BM_SelfCrossingRing)->Arg(9000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qd
