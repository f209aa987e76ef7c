// The DWG writer on the DXF benchmark's drawing (bench/GridDrawing.h):
// 1,000,000 entities (250,000 each of LINE, CIRCLE, ARC and closed
// four-vertex LWPOLYLINE) saved as an R2000 file into memory.
//
// BM_SaveDWG times the whole save; BM_WriteDWGEntities the entity records
// alone (the model space's list through WriteBlockEntities into the object
// section).  Counters: the file's size, entities per second, the peak
// resident memory of the process and the heap allocations per entity
// (every operator new of the timed part is counted).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_writer.h"
#include "platform/Streams.h"
#include "GridDrawing.h"

namespace {
std::atomic<uint64_t> Allocations{0};
}  // namespace

void* operator new(std::size_t Size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size == 0 ? 1 : Size)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace qd {
namespace {

using bench::BuildGrid;

double PeakMB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;
}

void BM_SaveDWG(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  TqdCADtoDWG Writer(Image.get());
  Writer.Clock = [] { return 46370.5; };
  int64_t Bytes = 0;
  uint64_t News = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TMemoryStream Stream;
    Stream.SetSize(int64_t(160) << 20);
    Stream.SetSize(0);
    const uint64_t Before = Allocations.load();
    State.ResumeTiming();
    Writer.SaveToStream(Stream);
    News = Allocations.load() - Before;
    Bytes = Stream.GetSize();
    benchmark::DoNotOptimize(Stream.Memory());
  }
  const double Entities = 4.0 * PerKind;
  State.SetBytesProcessed(State.iterations() * Bytes);
  State.counters["entities"] = Entities;
  State.counters["file_MB"] = double(Bytes) / 1e6;
  State.counters["peak_MB"] = PeakMB();
  State.counters["allocs_per_entity"] = double(News) / Entities;
}
BENCHMARK(BM_SaveDWG)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteDWGEntities(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  const TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
  uint64_t News = 0;
  std::size_t Bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto Writer = std::make_unique<TqdCADtoDWG>(Image.get());
    const uint64_t Before = Allocations.load();
    State.ResumeTiming();
    uint64_t First = 0, Last = 0;
    Writer->WriteBlockEntities(Model->GetItems(), 0x1F, First, Last);
    News = Allocations.load() - Before;
    Bytes = Writer->GetObjectData().ByteSize();
    State.PauseTiming();
    Writer.reset();
    State.ResumeTiming();
  }
  const double Entities = 4.0 * PerKind;
  State.SetBytesProcessed(int64_t(State.iterations() * Bytes));
  State.counters["entities"] = Entities;
  State.counters["objects_MB"] = double(Bytes) / 1e6;
  State.counters["peak_MB"] = PeakMB();
  State.counters["allocs_per_entity"] = double(News) / Entities;
}
BENCHMARK(BM_WriteDWGEntities)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qd
