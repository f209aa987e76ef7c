// Loading drawings inside a running process, the figures that
// process_compare.sh sets whole processes against:
// - BM_LoadFile/<file>: TqdDWGImage::LoadFromFile of every DWG drawing of
//   ../shared/testdata (a new picture each time, nothing drawn); the
//   drawings the reader refuses (too old, too new) are left out;
// - BM_Solids/mesh:1 and mesh:0: the drawing of 60 solids of SolidDrawing.h
//   loaded into a new document, meshed into face blocks, or with the mesh
//   library off for the thread (TqdQuorvexThreadOff: wireframes); the heap
//   the loaded drawing holds is reported as "heap MB".
// The library is initialised once before the benchmarks, as a program does
// at its start.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SolidDrawing.h"
#include "acis/qdQuorvexWrapper.h"
#include "dwg/DWG_image.h"
#include "larkspan/qdLibrary.h"

namespace {

using namespace qd;

double HeapMB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

void LoadFile(benchmark::State& State, const std::string& Path) {
  for (auto _ : State) {
    TqdDWGImage Image;
    Image.LoadFromFile(Path);
    benchmark::DoNotOptimize(Image.GetConverter());
  }
}

void BM_Solids(benchmark::State& State) {
  const bool Mesh = State.range(0) != 0;
  const std::vector<std::string> Data = bench::SolidDrawingData(60);
  std::unique_ptr<TqdQuorvexThreadOff> Off;
  if (!Mesh) Off = std::make_unique<TqdQuorvexThreadOff>();
  double Held = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const double Before = HeapMB();
    TqdConverterRef Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
    State.ResumeTiming();
    bench::LoadSolids(Doc.Get(), Data);
    State.PauseTiming();
    Held = HeapMB() - Before;
    Doc.Reset();
    State.ResumeTiming();
  }
  State.counters["heap MB"] = Held;
}
BENCHMARK(BM_Solids)->Arg(1)->Arg(0)->ArgName("mesh")->Unit(benchmark::kMillisecond);

// Every DWG drawing of the test data that the reader takes, by its path
// below the test data's dwg folder.
void RegisterFiles() {
  const std::filesystem::path Root = std::filesystem::path(QD_TESTDATA_DIR) / "dwg";
  std::vector<std::filesystem::path> Files;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Root))
    if (E.is_regular_file() && E.path().extension() == ".dwg") Files.push_back(E.path());
  std::sort(Files.begin(), Files.end());
  for (const auto& F : Files) {
    try {
      TqdDWGImage Probe;
      Probe.LoadFromFile(F.string());
    } catch (const std::exception&) {
      continue;  // a release the reader does not take
    }
    const std::string Name = "BM_LoadFile/" + std::filesystem::relative(F, Root).string();
    benchmark::RegisterBenchmark(Name.c_str(), LoadFile, F.string())->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  InitializeLibrary();
  RegisterFiles();
  benchmark::Initialize(&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments(Argc, Argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
