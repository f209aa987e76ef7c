// The DWG reader's object map: filling it with the handles of a drawing in
// file order, sorting once, then looking every handle up and marking its
// object loaded.  Sizes from a small drawing to a large one show that the
// fill and the sort grow as n log n at most.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/qdFunction_dwg.h"

namespace {

// Handles as a drawing holds them: mostly increasing with gaps, some
// out of order, a few above 2^32.
std::vector<uint64_t> DrawingHandles(int64_t N) {
  std::mt19937_64 Rng(11);
  std::vector<uint64_t> H(static_cast<size_t>(N));
  uint64_t Next = 0x20;
  for (auto& X : H) {
    Next += 1 + Rng() % 4;
    X = (Rng() % 1000 == 0) ? (uint64_t(1) << 32) + Next : Next;
  }
  // Objects are not stored in handle order in the file.
  for (size_t I = 0; I + 1 < H.size(); I += 7) std::swap(H[I], H[I + 1 + Rng() % std::min<size_t>(64, H.size() - I - 1)]);
  return H;
}

void BM_ObjectsMapFillSort(benchmark::State& State) {
  const std::vector<uint64_t> H = DrawingHandles(State.range(0));
  for (auto _ : State) {
    qd::TqdObjectsMap M;
    for (size_t I = 0; I < H.size(); ++I) M.Add(static_cast<int32_t>(I * 16), nullptr, H[I]);
    M.Sort();
    benchmark::DoNotOptimize(M.GetLastIndex());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_ObjectsMapFillSort)->RangeMultiplier(10)->Range(1000, 1000000)->Complexity(benchmark::oNLogN);

void BM_ObjectsMapLookupAndSet(benchmark::State& State) {
  const std::vector<uint64_t> H = DrawingHandles(State.range(0));
  qd::TqdObjectsMap M;
  for (size_t I = 0; I < H.size(); ++I) M.Add(static_cast<int32_t>(I * 16), nullptr, H[I]);
  M.Sort();
  int Obj = 0;
  size_t K = 0;
  for (auto _ : State) {
    const int32_t Index = M.IndexOf(H[K]);
    M.SetObject(Index, &Obj);
    if (++K == H.size()) K = 0;
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ObjectsMapLookupAndSet)->Arg(100000)->Arg(1000000);

}  // namespace
