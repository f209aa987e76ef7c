// The DXF writer on a large drawing: 1,000,000 entities (250,000 each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a 1000 x 1000
// grid) saved as AC1015 into memory.  The figure is the save alone; the
// drawing is built once.  bench/dxfexport_bench_ezdxf.py times ezdxf's
// saveas of the same drawing.
//
// BM_SaveAC1015Fills adds hatches (ANSI31 over ten-vertex polyline
// boundaries) and images (definitions of ten files) to a tenth and to the
// whole of that grid: 100,000 hatches and 1,000 images at full size, so
// ten times the entities can be compared with their time.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"
#include "GridDrawing.h"

namespace qd {
namespace {

using bench::AddToModel;
using bench::BuildGrid;

// Saves Image as AC1015 into memory once per iteration; Room megabytes are
// reserved ahead, so the figure is the writer's.
void RunSaves(benchmark::State& State, TqdCADImage& Image, int64_t Room, double Entities) {
  TqdCADtoDXF Writer(&Image);
  Writer.SetVersion(acR2000);
  int64_t Bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TMemoryStream Stream;
    Stream.SetSize(Room << 20);
    Stream.SetSize(0);
    State.ResumeTiming();
    Writer.SaveToStream(Stream);
    Bytes = Stream.GetSize();
    benchmark::DoNotOptimize(Stream.Memory());
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
  State.counters["entities"] = Entities;
  State.counters["file_MB"] = static_cast<double>(Bytes) / 1e6;
}

void BM_SaveAC1015(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  RunSaves(State, *Image, 160, 4.0 * PerKind);
}
BENCHMARK(BM_SaveAC1015)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

void AddFills(TqdCADImage& Image, int32_t Hatches, int32_t Images) {
  TqdDXFConverter* Doc = Image.GetConverter();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  for (int32_t I = 0; I < Hatches; ++I) {
    const double X = (I % 400) * 2.5, Y = 1000 + (I / 400) * 2.5;
    auto H = std::make_unique<TqdCADHatch>();
    H->SetPatternName("ANSI31");
    auto Poly = std::make_unique<Tqd2DPolyline>();
    Poly->SetClosed(true);
    for (int32_t K = 0; K < 10; ++K) {
      const double A = K * 0.6283185307179586;
      Poly->AddVertex({X + 1 + std::cos(A), Y + 1 + std::sin(A)});
    }
    H->AddBoundaryList(Tqd2DBoundaryList::FlagPolyline | Tqd2DBoundaryList::FlagExternal)->Add(std::move(Poly));
    H->SetPatternScale(0.1);
    H->AddPatternLine(TFPoint{0, 0, 0}, 1, 45)->Offset = TFPoint{-0.22, 0.22, 0};
    AddToModel(Doc, Model, std::move(H));
  }
  std::vector<TqdDXFImageDef*> Defs;
  for (int32_t D = 0; D < 10; ++D) {
    auto Def = std::make_unique<TqdDXFImageDef>();
    Def->SetFileName("/nonexistent/scan" + std::to_string(D) + ".png");
    Doc->Loads(Def.get());
    Defs.push_back(Def.get());
    Doc->GetTable(tiImageDefs)->AddEntity(std::unique_ptr<TqdDXFEntity>(Def.release()));
  }
  for (int32_t I = 0; I < Images; ++I) {
    auto E = std::make_unique<TqdDXFImageEnt>();
    E->SetPoint(TFPoint{(I % 100) * 10.0, 2100 + (I / 100) * 10.0, 0});
    E->SetImageSize(TFPoint{640, 480, 0});
    E->SetUVector(TFPoint{0.01, 0, 0});
    E->SetVVector(TFPoint{0, 0.01, 0});
    E->SetImageDef(Defs[static_cast<size_t>(I) % Defs.size()]);
    AddToModel(Doc, Model, std::move(E));
  }
}

// Arg: the grid's entities per kind; hatches are 0.4 and images 0.004 of it.
void BM_SaveAC1015Fills(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  AddFills(*Image, PerKind * 2 / 5, PerKind / 250);
  RunSaves(State, *Image, 400, 4.0 * PerKind + PerKind * 2 / 5 + PerKind / 250);
}
BENCHMARK(BM_SaveAC1015Fills)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qd
