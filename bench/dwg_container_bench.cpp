// Container decoding of the example drawings of releases 2004 to 2013: the
// file's bytes (already in memory) to the flat stream the sections are
// read from; that plus the header stage (header variables, classes, object
// map); and the whole picture load, whose difference to the header stage is
// the object loading.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dwg/DWG_container.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "larkspan/qdLibrary.h"

namespace {

struct TSample {
  const char* File;
  qd::TqdDWGVersion Version;
};
constexpr TSample Samples[] = {{"example_2004.dwg", qd::acR2004},
                               {"example_2007.dwg", qd::acR2007},
                               {"example_2010.dwg", qd::acR2010},
                               {"example_2013.dwg", qd::acR2013}};

// The sample of the benchmark's argument, labelled; empty (and the run
// marked failed) when the file is missing.
std::vector<uint8_t> ReadSample(benchmark::State& State, const TSample& S) {
  std::ifstream F(std::string(QD_TESTDATA_DIR) + "/dwg/" + S.File, std::ios::binary);
  std::vector<uint8_t> Bytes(std::istreambuf_iterator<char>(F), {});
  if (Bytes.empty()) State.SkipWithError("sample missing");
  State.SetLabel(S.File);
  return Bytes;
}

void BM_DecodeContainer(benchmark::State& State) {
  const TSample& S = Samples[State.range(0)];
  const std::vector<uint8_t> File = ReadSample(State, S);
  if (File.empty()) return;
  for (auto _ : State) {
    qd::TdwgContainerInfo Info;
    auto Flat = qd::DecodeDWGContainer(S.Version, File.data(), int64_t(File.size()), Info);
    benchmark::DoNotOptimize(Flat->Memory());
  }
  State.SetBytesProcessed(State.iterations() * int64_t(File.size()));
}
BENCHMARK(BM_DecodeContainer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The file header, the container and the sections up to the object map.
void BM_HeaderStage(benchmark::State& State) {
  qd::InitializeLibrary();
  const TSample& S = Samples[State.range(0)];
  const std::vector<uint8_t> File = ReadSample(State, S);
  if (File.empty()) return;
  for (auto _ : State) {
    qd::TqdDWGImage Image;
    qd::TMemoryStream Stream(File);
    qd::TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.Version = S.Version;
    Reader.ReadHeader();
    benchmark::DoNotOptimize(Reader.ObjectsMap.GetCount());
  }
}
BENCHMARK(BM_HeaderStage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The whole picture load: container, sections and every object.
void BM_LoadDrawing(benchmark::State& State) {
  qd::InitializeLibrary();
  const std::vector<uint8_t> File = ReadSample(State, Samples[State.range(0)]);
  if (File.empty()) return;
  for (auto _ : State) {
    qd::TqdDWGImage Image;
    qd::TMemoryStream Stream(File);
    try {
      Image.LoadFromStream(Stream);
    } catch (const qd::Exception& E) {
      State.SkipWithError(E.what());
      return;
    }
    benchmark::DoNotOptimize(Image.GetConverter());
  }
}
BENCHMARK(BM_LoadDrawing)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
