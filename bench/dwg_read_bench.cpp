// Reading the largest R2000 drawing of the test data (example_2000.dwg)
// from memory: the whole picture load (header, classes, object map, every
// object read, linked and handed to the document) and the object stage
// alone; then the picture load of each example drawing of R13 to R2013.
// Reported per load: time, MB/s, objects/s, heap allocations per
// object (operator new counted in this program) and the peak resident size
// of the process.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "larkspan/qdLibrary.h"

// Every heap allocation of the program is counted.
namespace {
std::atomic<uint64_t> Allocations{0};
}

void* operator new(std::size_t Size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size != 0 ? Size : 1)) return P;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) { return operator new(Size); }
void* operator new(std::size_t Size, std::align_val_t Align) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t A = std::size_t(Align);
  if (void* P = std::aligned_alloc(A, (Size + A - 1) / A * A)) return P;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size, std::align_val_t Align) { return operator new(Size, Align); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::align_val_t) noexcept { std::free(P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { std::free(P); }

namespace {

constexpr const char* SampleName = "example_2000.dwg";

std::vector<uint8_t> ReadSample(const char* Name = SampleName) {
  std::ifstream F(std::string(QD_TESTDATA_DIR) + "/dwg/" + Name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(F), {});
}

// The number of objects in the drawing's map.
int64_t ObjectCount(const std::vector<uint8_t>& File) {
  qd::TqdDWGImage Image;
  qd::TMemoryStream Stream(File);
  qd::TdwgReader Reader(Image.GetConverter(), &Stream);
  Reader.Version = qd::acR2000;
  Reader.ReadHeader();
  return Reader.ObjectsMap.GetCount();
}

double PeakResidentMB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void Report(benchmark::State& State, int64_t FileSize, int64_t Objects, uint64_t Allocated) {
  const double Loads = double(State.iterations());
  State.SetLabel(SampleName);
  State.SetBytesProcessed(int64_t(State.iterations()) * FileSize);
  State.counters["objects/s"] = benchmark::Counter(Loads * double(Objects), benchmark::Counter::kIsRate);
  State.counters["allocs/object"] = double(Allocated) / (Loads * double(Objects));
  State.counters["peak_MB"] = PeakResidentMB();
}

// The sample and its object count; False (the run skipped) without it.
bool Prepare(benchmark::State& State, std::vector<uint8_t>& File, int64_t& Objects) {
  qd::InitializeLibrary();
  File = ReadSample();
  if (File.empty()) {
    State.SkipWithError("sample missing");
    return false;
  }
  Objects = ObjectCount(File);
  return true;
}

// The picture load, as an application opens a drawing held in memory,
// once per iteration; answers the heap allocations of all the loads.
uint64_t LoadEach(benchmark::State& State, const std::vector<uint8_t>& File) {
  uint64_t Allocated = 0;
  for (auto _ : State) {
    const uint64_t Before = Allocations.load(std::memory_order_relaxed);
    qd::TqdDWGImage Image;
    qd::TMemoryStream Stream(File);
    Image.LoadFromStream(Stream);
    benchmark::DoNotOptimize(Image.GetConverter()->GetLoadedCount());
    Allocated += Allocations.load(std::memory_order_relaxed) - Before;
  }
  return Allocated;
}

void BM_LoadDrawing(benchmark::State& State) {
  std::vector<uint8_t> File;
  int64_t Objects = 0;
  if (!Prepare(State, File, Objects)) return;
  const uint64_t Allocated = LoadEach(State, File);
  Report(State, int64_t(File.size()), Objects, Allocated);
}
BENCHMARK(BM_LoadDrawing)->Unit(benchmark::kMillisecond);

// The objects alone: the header stage runs outside the timing, then every
// object is loaded (ReadContents).
void BM_LoadObjects(benchmark::State& State) {
  std::vector<uint8_t> File;
  int64_t Objects = 0;
  if (!Prepare(State, File, Objects)) return;
  uint64_t Allocated = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto Image = std::make_unique<qd::TqdDWGImage>();
    qd::TMemoryStream Stream(File);
    auto Reader = std::make_unique<qd::TdwgReader>(Image->GetConverter(), &Stream);
    Reader->Version = qd::acR2000;
    Reader->ReadHeader();
    const uint64_t Before = Allocations.load(std::memory_order_relaxed);
    State.ResumeTiming();
    Reader->ReadContents();
    Allocated += Allocations.load(std::memory_order_relaxed) - Before;
    State.PauseTiming();
    Reader.reset();
    Image.reset();
    State.ResumeTiming();
  }
  Report(State, int64_t(File.size()), Objects, Allocated);
}
BENCHMARK(BM_LoadObjects)->Unit(benchmark::kMillisecond);

// The picture load of every example drawing from R13 to R2013 (solids,
// regions, proxies and the R2013 data store among their objects).  The peak
// resident size is the process's: run one drawing per process
// (--benchmark_filter=BM_LoadExample/<index>) to see each drawing's own.
const char* const ExampleNames[] = {"example_r13.dwg",  "example_r14.dwg",  "example_2000.dwg", "example_2004.dwg",
                                    "example_2007.dwg", "example_2010.dwg", "example_2013.dwg"};

void BM_LoadExample(benchmark::State& State) {
  qd::InitializeLibrary();
  const char* Name = ExampleNames[State.range(0)];
  const std::vector<uint8_t> File = ReadSample(Name);
  if (File.empty()) {
    State.SkipWithError("sample missing");
    return;
  }
  const uint64_t Allocated = LoadEach(State, File);
  State.SetLabel(Name);
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(File.size()));
  State.counters["allocs/load"] = double(Allocated) / double(State.iterations());
  State.counters["peak_MB"] = PeakResidentMB();
}
BENCHMARK(BM_LoadExample)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
