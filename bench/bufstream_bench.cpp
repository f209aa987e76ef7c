// The buffered stream in front of a writer's output: many small writes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "document/DXFConv_bufstream.h"

namespace {

// A group code and value pair as a DXF writer emits it.
constexpr char Pair[] = "  10\r\n123.456\r\n";
constexpr int64_t PairSize = sizeof(Pair) - 1;
constexpr int32_t PairsPerRun = 100000;

// A target that counts the calls it gets and keeps nothing, so only the
// cost of reaching it is measured.
class TCountingStream : public qd::TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override {
    ++Calls;
    Size += Count;
    return Count;
  }
  int64_t Seek(int64_t, qd::TSeekOrigin) override { return Size; }
  void SetSize(int64_t) override {}
  int64_t Calls = 0;
  int64_t Size = 0;
};

void BM_PairsStraightToTarget(benchmark::State& State) {
  TCountingStream Target;
  qd::TStream* T = &Target;  // called through the base, as a writer does
  benchmark::DoNotOptimize(T);
  for (auto _ : State) {
    for (int32_t I = 0; I < PairsPerRun; ++I) T->Write(Pair, PairSize);
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * PairsPerRun * PairSize);
}
BENCHMARK(BM_PairsStraightToTarget);

void BM_PairsThroughBuffer(benchmark::State& State) {
  TCountingStream Target;
  qd::TBufferedStream S(&Target, static_cast<int32_t>(State.range(0)));
  for (auto _ : State) {
    for (int32_t I = 0; I < PairsPerRun; ++I) S.Write(Pair, PairSize);
  }
  S.Flush();
  State.SetBytesProcessed(State.iterations() * PairsPerRun * PairSize);
  State.counters["target_calls_per_run"] = static_cast<double>(Target.Calls) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_PairsThroughBuffer)->Arg(4096)->Arg(65536);

void BM_BytesThroughBuffer(benchmark::State& State) {
  TCountingStream Target;
  qd::TBufferedStream S(&Target, 4096);
  for (auto _ : State) {
    for (int32_t I = 0; I < PairsPerRun; ++I)
      for (int64_t K = 0; K < PairSize; ++K) S.WriteByte(static_cast<uint8_t>(Pair[K]));
  }
  S.Flush();
  State.SetBytesProcessed(State.iterations() * PairsPerRun * PairSize);
}
BENCHMARK(BM_BytesThroughBuffer);

}  // namespace
