// The SVG and HP-GL/2 writers on a large drawing: 1,000,000 entities
// (250,000 each of LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a
// 1000 x 1000 grid, the drawing of the PDF writer's bench) saved into a
// file.  The figure is the save alone; the drawing is built once.
//
// Counters: file_MB, drawing_MiB (the process's peak resident size once the
// drawing is built), peak_MiB (the same after the saves), save_s (one
// save).  The goal for SVG is under 9 s and 500 MiB for the million.
//
// The file goes to QD_PLOT_BENCH_DIR (default /tmp) as bench.svg or
// bench.plt, for a look with rsvg-convert or hp2xx.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "GridDrawing.h"
#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoSVG.h"

namespace qd {
namespace {

using bench::BuildGrid;

template <class TWriter>
void SaveGrid(benchmark::State& State, const char* Name) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  rusage Built{};
  getrusage(RUSAGE_SELF, &Built);
  const char* Dir = std::getenv("QD_PLOT_BENCH_DIR");
  const std::string Path = std::string(Dir != nullptr ? Dir : "/tmp") + "/" + Name;
  TWriter Writer(Image.get());
  double Seconds = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    Writer.SaveToFile(Path);
    Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  struct stat Info {};
  ::stat(Path.c_str(), &Info);
  State.counters["entities"] = 4.0 * PerKind;
  State.counters["file_MB"] = double(Info.st_size) / 1e6;
  State.counters["peak_MiB"] = double(Usage.ru_maxrss) / 1024.0;
  State.counters["drawing_MiB"] = double(Built.ru_maxrss) / 1024.0;
  State.counters["save_s"] = Seconds / double(State.iterations());
}

void BM_SaveSVG(benchmark::State& State) { SaveGrid<TqdCADtoSVG>(State, "bench.svg"); }
void BM_SaveHPGL(benchmark::State& State) { SaveGrid<TqdCADtoHPGL>(State, "bench.plt"); }

BENCHMARK(BM_SaveSVG)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveHPGL)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace qd
