// The DXF writer on a large drawing: 1,000,000 entities (250,000 each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a 1000 x 1000
// grid) saved as AC1015 into memory.  The figure is the save alone; the
// drawing is built once.  bench/dxfexport_bench_ezdxf.py times ezdxf's
// saveas of the same drawing.

#include <benchmark/benchmark.h>

#include <memory>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"

namespace qd {
namespace {

template <class T>
void Add(TqdDXFConverter* Doc, TqdDXFBlock* Model, std::unique_ptr<T> E) {
  Doc->Loads(E.get());
  Model->AddEntity(std::unique_ptr<TqdDXFEntity>(E.release()));
}

std::unique_ptr<TqdCADImage> BuildGrid(int32_t PerKind) {
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  for (int32_t I = 0; I < PerKind; ++I) {
    const double X = (I % 500) * 2.0, Y = (I / 500) * 2.0;  // 4 kinds x 250,000 on 1000 x 1000
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(TFPoint{X, Y, 0});
    L->SetPoint1(TFPoint{X + 0.8, Y + 0.4, 0});
    Add(Doc, Model, std::move(L));
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{X + 1, Y, 0});
    C->SetRadius(0.4);
    Add(Doc, Model, std::move(C));
    auto A = std::make_unique<TqdDXFArc>();
    A->SetPoint(TFPoint{X, Y + 1, 0});
    A->SetRadius(0.4);
    A->SetStartAngle(15);
    A->SetEndAngle(200);
    Add(Doc, Model, std::move(A));
    auto P = std::make_unique<TqdDXFLWPolyline>();
    for (const auto& [DX, DY] : {std::pair{1.1, 1.1}, {1.9, 1.1}, {1.9, 1.9}, {1.1, 1.9}}) {
      auto V = std::make_unique<TqdDXFVertex>();
      V->SetPoint(TFPoint{X + DX, Y + DY, 0});
      P->AddEntity(std::move(V));
    }
    P->SetClosed(true);
    Add(Doc, Model, std::move(P));
  }
  return Image;
}

void BM_SaveAC1015(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  TqdCADtoDXF Writer(Image.get());
  Writer.SetVersion(acR2000);
  int64_t Bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TMemoryStream Stream;
    Stream.SetSize(int64_t(160) << 20);  // room ahead: the figure is the writer's
    Stream.SetSize(0);
    State.ResumeTiming();
    Writer.SaveToStream(Stream);
    Bytes = Stream.GetSize();
    benchmark::DoNotOptimize(Stream.Memory());
  }
  State.SetBytesProcessed(State.iterations() * Bytes);
  State.counters["entities"] = 4.0 * PerKind;
  State.counters["file_MB"] = static_cast<double>(Bytes) / 1e6;
}
BENCHMARK(BM_SaveAC1015)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace qd
