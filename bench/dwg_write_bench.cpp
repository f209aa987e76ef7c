// The DWG writer on the DXF benchmark's drawing (bench/GridDrawing.h):
// 1,000,000 entities (250,000 each of LINE, CIRCLE, ARC and closed
// four-vertex LWPOLYLINE) saved as an R2000 file into memory.
//
// BM_SaveDWG times the whole save; BM_WriteDWGEntities the entity records
// alone (the model space's list through WriteBlockEntities into the object
// section); BM_WriteDWGPreview the preview alone (the drawing drawn into
// the 180 x 85 bitmap).  Counters: the file's size, entities per second, the peak
// resident memory of the process and the heap allocations per entity
// (every operator new of the timed part is counted); for the whole save
// also the resident memory with the drawing built (drawing_MB) and the most
// the save added to it (added_MB: the writer's own memory, the output
// stream's room being resident before the save).
//
// With QD_DWG_BENCH_OUT set, BM_SaveDWG leaves its last file at that path
// (for reading it back with other programs).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A line "Key: N kB" of /proc/self/status in MB (0 where there is none).
double StatusMB(const char* Key) {
  std::FILE* F = std::fopen("/proc/self/status", "r");
  if (F == nullptr) return 0;
  char Line[256];
  double MB = 0;
  const std::size_t N = std::strlen(Key);
  while (std::fgets(Line, sizeof Line, F) != nullptr)
    if (std::strncmp(Line, Key, N) == 0 && Line[N] == ':') MB = std::atof(Line + N + 1) / 1024.0;
  std::fclose(F);
  return MB;
}

// Starts a new peak of the resident memory (VmHWM) at the current one.
void ResetPeak() {
  if (std::FILE* F = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", F);
    std::fclose(F);
  }
}

void BM_SaveDWG(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  TqdCADtoDWG Writer(Image.get());
  Writer.Clock = [] { return 46370.5; };
  int64_t Bytes = 0;
  uint64_t News = 0;
  double Added = 0;
  const double Drawing = StatusMB("VmRSS");
  for (auto _ : State) {
    State.PauseTiming();
    TMemoryStream Stream;
    Stream.SetSize(int64_t(160) << 20);
    Stream.SetSize(0);
    const uint64_t Before = Allocations.load();
    ResetPeak();
    const double Resident = StatusMB("VmRSS");
    State.ResumeTiming();
    Writer.SaveToStream(Stream);
    News = Allocations.load() - Before;
    Bytes = Stream.GetSize();
    State.PauseTiming();
    Added = std::max(Added, StatusMB("VmHWM") - Resident);
    State.ResumeTiming();
    benchmark::DoNotOptimize(Stream.Memory());
    State.PauseTiming();
    if (const char* Out = std::getenv("QD_DWG_BENCH_OUT"))
      if (std::FILE* F = std::fopen(Out, "wb")) {
        std::fwrite(Stream.Memory(), 1, std::size_t(Bytes), F);
        std::fclose(F);
      }
    State.ResumeTiming();
  }
  const double Entities = 4.0 * PerKind;
  State.SetBytesProcessed(State.iterations() * Bytes);
  State.counters["entities"] = Entities;
  State.counters["file_MB"] = double(Bytes) / 1e6;
  State.counters["peak_MB"] = PeakMB();
  State.counters["drawing_MB"] = Drawing;
  State.counters["added_MB"] = Added;
  State.counters["allocs_per_entity"] = double(News) / Entities;
}
BENCHMARK(BM_SaveDWG)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteDWGEntities(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  const TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
  uint64_t News = 0;
  std::size_t Bytes = 0;
  double Added = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto Writer = std::make_unique<TqdCADtoDWG>(Image.get());
    const uint64_t Before = Allocations.load();
    ResetPeak();
    const double Resident = StatusMB("VmRSS");
    State.ResumeTiming();
    uint64_t First = 0, Last = 0;
    Writer->WriteBlockEntities(Model->GetItems(), 0x1F, First, Last);
    News = Allocations.load() - Before;
    Bytes = Writer->GetObjectData().ByteSize();
    State.PauseTiming();
    Added = std::max(Added, StatusMB("VmHWM") - Resident);
    Writer.reset();
    State.ResumeTiming();
  }
  const double Entities = 4.0 * PerKind;
  State.SetBytesProcessed(int64_t(State.iterations() * Bytes));
  State.counters["entities"] = Entities;
  State.counters["objects_MB"] = double(Bytes) / 1e6;
  State.counters["added_MB"] = Added;
  State.counters["peak_MB"] = PeakMB();
  State.counters["allocs_per_entity"] = double(News) / Entities;
}
BENCHMARK(BM_WriteDWGEntities)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteDWGPreview(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  TqdCADtoDWG Writer(Image.get());
  double Added = 0;
  for (auto _ : State) {
    State.PauseTiming();
    ResetPeak();
    const double Resident = StatusMB("VmRSS");
    State.ResumeTiming();
    Writer.WritePreview(0);
    benchmark::DoNotOptimize(Writer.Section(dsPreview).data());
    State.PauseTiming();
    Added = std::max(Added, StatusMB("VmHWM") - Resident);
    State.ResumeTiming();
  }
  State.counters["entities"] = 4.0 * PerKind;
  State.counters["added_MB"] = Added;
}
BENCHMARK(BM_WriteDWGPreview)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qd
