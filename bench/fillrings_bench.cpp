// Solid fills of many or self-crossing rings saved by every page writer:
// each fixture of ../shared/testdata/fills (1,635 copies of one 12-point
// ring; a 1,751-point star reaching 4e9 units with a degenerate ring) as
// one solid fill beside a LINE (0,0)-(160,90), saved on the default page as
// CGM, PDF, SVG and HP-GL/2 into memory.  The counter "bytes" is the
// file's size, "per_ring_byte" that size over the size of the fixture's
// text (the rings' own size).

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "export/CADtoCGM.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "export/support/RingFills.h"
#include "larkspan/qdLibrary.h"
#include "platform/Streams.h"

namespace {

using namespace qd;

struct TFixture {
  std::unique_ptr<TqdCADImage> Image;
  int64_t RingBytes = 0;
};

// The drawing of fixture Name, made once.
const TFixture& Fixture(const std::string& Name) {
  static std::map<std::string, TFixture> Made;
  TFixture& F = Made[Name];
  if (!F.Image) {
    InitializeLibrary();
    const std::string Path = std::string(QD_TESTDATA_DIR) + "/fills/" + Name + ".rings";
    F.Image = std::make_unique<TqdCADImage>();
    F.Image->GetConverter()->CreateDefaultTables();
    F.Image->GetConverter()->EnsureDefaults();
    test::AddRingFill(*F.Image, test::ReadRingsFile(Path), 0xFF0000);
    F.RingBytes = test::RingsFileBytes(Path);
  }
  return F;
}

template <class TWriter>
void BM_SaveRingFill(benchmark::State& State, const char* Name) {
  const TFixture& F = Fixture(Name);
  int64_t Bytes = 0;
  for (auto _ : State) {
    TWriter Writer(F.Image.get());
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    Bytes = Stream.GetSize();
    benchmark::DoNotOptimize(Bytes);
  }
  State.counters["bytes"] = double(Bytes);
  State.counters["per_ring_byte"] = F.RingBytes > 0 ? double(Bytes) / double(F.RingBytes) : 0.0;
}

#define QD_RING_BENCH(Writer, Label)                                                                         \
  BENCHMARK_CAPTURE(BM_SaveRingFill<Writer>, Label##_copies, "copies-of-one-ring")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_SaveRingFill<Writer>, Label##_star, "star-and-bowtie")->Unit(benchmark::kMillisecond);

QD_RING_BENCH(TqdCADtoCGM, cgm)
QD_RING_BENCH(TqdPDFExport, pdf)
QD_RING_BENCH(TqdCADtoSVG, svg)
QD_RING_BENCH(TqdCADtoHPGL, hpgl)

}  // namespace
