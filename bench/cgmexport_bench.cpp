// The CGM writer on a large drawing: 1,000,000 entities (250,000 each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a 1000 x 1000
// grid, the drawing of the other writers' benches) saved as one picture
// into memory.  The figure is the save alone; the drawing is built once.
//
// Counters: file_MB, drawing_MiB (the process's peak resident size once the
// drawing is built), peak_MiB (the same after the saves).
//
// With QD_CGM_BENCH_CGM set to a path, the file is also written there.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "GridDrawing.h"
#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoCGM.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using bench::BuildGrid;

void BM_SaveCGM(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  rusage Built{};
  getrusage(RUSAGE_SELF, &Built);
  TqdCADtoCGM Writer(Image.get());
  int64_t Size = 0;
  for (auto _ : State) {
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    Size = Stream.GetSize();
    if (const char* Out = std::getenv("QD_CGM_BENCH_CGM")) {
      State.PauseTiming();
      TFileStream F(Out, TFileMode::Create);
      F.WriteBuffer(Stream.Memory(), Size);
      State.ResumeTiming();
    }
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  State.counters["entities"] = 4.0 * PerKind;
  State.counters["file_MB"] = double(Size) / 1e6;
  State.counters["peak_MiB"] = double(Usage.ru_maxrss) / 1024.0;
  State.counters["drawing_MiB"] = double(Built.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SaveCGM)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace qd
