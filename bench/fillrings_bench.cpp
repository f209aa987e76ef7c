// Solid fills of many or self-crossing rings saved by every page writer:
// each fixture of ../shared/testdata/fills (1,635 copies of one 12-point
// ring; a 1,751-point star reaching 4e9 units with a degenerate ring; and,
// made here, one ring of 201,533 points with 2,570 degenerate rings) as
// one solid fill beside a LINE (0,0)-(160,90), saved on the default page as
// CGM, PDF, SVG and HP-GL/2 into memory, and drawn onto a raster surface
// of 1000 x 1000 pixels (the one place a region of the fill is made).
// Fills made from a seed (tests/export/support/RingFills.h) go to the
// HP-GL/2 and CGM writers: rings crossing one another densely (a random
// ring of 60,000 points, 3 random rings of 100,000 over one square, 20,000
// and 60,000 random triangles over a 5,000-unit square, random sets of
// tangles of 76,000 to 757,000 points and the shared fixture
// dense-crossing-rings), which cost the HP-GL/2 writer a few times their
// one polygon, and fills that cut cheaply (a band wound round of 59,000
// points, a circle of 60,000).  The counter "bytes" is the file's size,
// "per_ring_byte" that size over the size of the fixture's text (the
// rings' own size; made fills count 14 bytes a point, about what a point
// takes in the HP-GL/2 file); "cut_steps" the HP-GL/2 writer's splitter
// steps (TqdCADtoHPGL::GetCutSteps).

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "export/CADtoCGM.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "export/support/RingFills.h"
#include "larkspan/qdLibrary.h"
#include "platform/DeviceContext.h"
#include "platform/Raster.h"
#include "platform/Region.h"
#include "platform/Streams.h"
#include "platform/Surface.h"

namespace {

using namespace qd;

struct TFixture {
  std::unique_ptr<TqdCADImage> Image;
  int64_t RingBytes = 0;
};

// One ring of 201,533 points, a circle of radius 1e9 units whose radius
// waves by a tenth a thousand times round, and 2,570 degenerate rings
// (four points on one spot) scattered inside it, made here (no file): a
// fill of that size and kind.
test::TFRings BigRing(int64_t& TextBytes) {
  constexpr int32_t N = 201533;
  test::TFRings Rings(1);
  for (int32_t I = 0; I < N; ++I) {
    const double A = 2 * std::numbers::pi * I / N;
    const double R = 1e9 * (1 + 0.1 * std::sin(1000 * A));
    Rings[0].push_back(TF2DPoint{R * std::cos(A), R * std::sin(A)});
  }
  uint64_t State = 11;
  auto Next = [&State] {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(int64_t((State >> 33) % 1200001) - 600000) * 1000.0;
  };
  for (int32_t I = 0; I < 2570; ++I) {
    const double X = Next(), Y = Next();
    Rings.push_back(std::vector<TF2DPoint>(4, TF2DPoint{X, Y}));
  }
  // About 40 characters a point as text.
  TextBytes = 40 * (int64_t(N) + 4 * 2570);
  return Rings;
}

// The fills made from a seed, by name.
const std::map<std::string, std::function<test::TFRings()>>& MadeFills() {
  static const auto& Fills = *new std::map<std::string, std::function<test::TFRings()>>{
      {"random-ring-60000", [] { return test::RandomRings(1, {60000}, 7000); }},
      {"three-random-rings-100000", [] { return test::RandomRings(2, {100000, 100000, 100000}, 7000); }},
      {"random-triangles-20000", [] { return test::RandomTriangles(3, 20000, 5000); }},
      {"random-triangles-60000", [] { return test::RandomTriangles(3, 60000, 5000); }},
      {"random-ring-set-76000", [] { return test::RandomRingSet(4, 76000, 7000, 4000, 700, 7000); }},
      {"random-ring-set-310000", [] { return test::RandomRingSet(6, 310000, 7000, 4000, 700, 7000); }},
      {"random-ring-set-757000", [] { return test::RandomRingSet(7, 757000, 7000, 4000, 700, 7000); }},
      {"small-tangles-40000", [] { return test::RandomRingSet(5, 40000, 7000, 40, 50, 300); }},
      {"spiral-59000", [] { return test::Spiral(59000, 12, 7000); }},
      {"circle-60000", [] {
         std::vector<TF2DPoint> Ring;
         for (int32_t I = 0; I < 60000; ++I) {
           const double A = 2 * std::numbers::pi * I / 60000;
           Ring.push_back(TF2DPoint{3500 + 3000 * std::cos(A), 3500 + 3000 * std::sin(A)});
         }
         return test::TFRings{Ring};
       }},
  };
  return Fills;
}

// The drawing of fixture Name, made once and kept to the end of the
// process (not freed at exit, after the library's own tables).
const TFixture& Fixture(const std::string& Name) {
  static auto& Made = *new std::map<std::string, TFixture>;
  TFixture& F = Made[Name];
  if (!F.Image) {
    InitializeLibrary();
    F.Image = std::make_unique<TqdCADImage>();
    F.Image->GetConverter()->CreateDefaultTables();
    F.Image->GetConverter()->EnsureDefaults();
    if (Name == "big-ring") {
      test::AddRingFill(*F.Image, BigRing(F.RingBytes), 0xFF0000);
    } else if (const auto Made = MadeFills().find(Name); Made != MadeFills().end()) {
      const test::TFRings Rings = Made->second();
      for (const auto& R : Rings) F.RingBytes += 14 * int64_t(R.size());
      test::AddRingFill(*F.Image, Rings, 0xFF0000);
    } else {
      const std::string Path = std::string(QD_TESTDATA_DIR) + "/fills/" + Name + ".rings";
      test::AddRingFill(*F.Image, test::ReadRingsFile(Path), 0xFF0000);
      F.RingBytes = test::RingsFileBytes(Path);
    }
  }
  return F;
}

template <class TWriter>
void BM_SaveRingFill(benchmark::State& State, const char* Name) {
  const TFixture& F = Fixture(Name);
  int64_t Bytes = 0, Steps = 0;
  for (auto _ : State) {
    TWriter Writer(F.Image.get());
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    Bytes = Stream.GetSize();
    if constexpr (std::is_same_v<TWriter, TqdCADtoHPGL>) Steps = Writer.GetCutSteps();
    benchmark::DoNotOptimize(Bytes);
  }
  State.counters["bytes"] = double(Bytes);
  if constexpr (std::is_same_v<TWriter, TqdCADtoHPGL>) State.counters["cut_steps"] = double(Steps);
  State.counters["per_ring_byte"] = F.RingBytes > 0 ? double(Bytes) / double(F.RingBytes) : 0.0;
}

// The region of 20,000 random points in 4 rings (5,000 each) inside a
// 2,000-pixel square, by either fill rule: rings whose edges cross each
// other by the thousand on every row, the worst case of the region scan's
// reorder of its edges.  The counter "comparisons" is what that reorder
// compared per region.
void BM_RandomRingsRegion(benchmark::State& State, TPolyFillMode Mode) {
  std::vector<TPoint> Points;
  uint64_t Seed = 5;
  for (int32_t I = 0; I < 20000; ++I) {
    Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const int32_t X = int32_t((Seed >> 33) % 2000);
    Seed = Seed * 6364136223846793005ULL + 1442695040888963407ULL;
    Points.push_back(TPoint{X, int32_t((Seed >> 33) % 2000)});
  }
  const int32_t Counts[4] = {5000, 5000, 5000, 5000};
  size_t Rects = 0;
  const uint64_t Before = RasterWork.ReorderSteps;
  for (auto _ : State) {
    const TRegion R = TRegion::FromPolyPolygon(Points.data(), Counts, 4, Mode);
    Rects = R.GetRects().size();
    benchmark::DoNotOptimize(Rects);
  }
  State.counters["rects"] = double(Rects);
  State.counters["comparisons"] =
      State.iterations() > 0 ? double(RasterWork.ReorderSteps - Before) / double(State.iterations()) : 0.0;
}

void BM_DrawRingFill(benchmark::State& State, const char* Name) {
  const TFixture& F = Fixture(Name);
  TSurface Surface(1000, 1000);
  TDeviceContext DC(&Surface);
  for (auto _ : State) {
    F.Image->Draw(DC, TRect{0, 0, 1000, 1000});
    benchmark::DoNotOptimize(Surface.Data());
  }
}

template <class TWriter>
void Register(const std::string& Format, std::initializer_list<const char*> Names) {
  for (const char* Name : Names)
    benchmark::RegisterBenchmark((Format + "/" + Name).c_str(),
                                 [Name](benchmark::State& State) { BM_SaveRingFill<TWriter>(State, Name); })
        ->Unit(benchmark::kMillisecond);
}

template <class TWriter>
void Register(const std::string& Format) {
  Register<TWriter>(Format, {"copies-of-one-ring", "star-and-bowtie", "big-ring"});
}

const bool Registered = [] {
  Register<TqdCADtoCGM>("cgm");
  Register<TqdPDFExport>("pdf");
  Register<TqdCADtoSVG>("svg");
  Register<TqdCADtoHPGL>("hpgl");
  Register<TqdCADtoHPGL>("hpgl", {"dense-crossing-rings", "random-ring-60000", "three-random-rings-100000",
                                  "random-triangles-20000", "random-triangles-60000", "random-ring-set-76000",
                                  "random-ring-set-310000", "random-ring-set-757000", "small-tangles-40000",
                                  "spiral-59000", "circle-60000"});
  Register<TqdCADtoCGM>("cgm", {"dense-crossing-rings", "random-ring-60000", "random-triangles-20000",
                                "random-ring-set-76000", "spiral-59000", "circle-60000"});
  for (const char* Name : {"copies-of-one-ring", "star-and-bowtie"})
    benchmark::RegisterBenchmark((std::string("raster/") + Name).c_str(),
                                 [Name](benchmark::State& State) { BM_DrawRingFill(State, Name); })
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("region/random-rings-even-odd",
                               [](benchmark::State& State) { BM_RandomRingsRegion(State, TPolyFillMode::Alternate); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("region/random-rings-winding",
                               [](benchmark::State& State) { BM_RandomRingsRegion(State, TPolyFillMode::Winding); })
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
