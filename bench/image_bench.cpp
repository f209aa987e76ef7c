// Drawing a large drawing through the drawing image: L lines and L / 10
// circles onto a 2000 x 2000 surface (the screen draw), and the same walk in
// export mode into drawing events that only count what they receive; and
// L / 10 bulged polylines, drawn with and without keeping their points.  The
// counters give the time per entity; comparing L = 100,000 with 1,000,000
// shows how the time grows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "larkspan/qdLibrary.h"
#include "platform/DeviceContext.h"
#include "platform/Surface.h"

using namespace qd;

namespace {

constexpr int32_t Side = 2000;

// A new image whose document has its default tables and is loading; End
// finishes the loading and computes the extents.
std::unique_ptr<TqdCADImage> StartImage() {
  InitializeLibrary();
  auto Image = std::make_unique<TqdCADImage>();
  Image->GetConverter()->CreateDefaultTables();
  Image->GetConverter()->SetLoading(true);
  return Image;
}

std::unique_ptr<TqdCADImage> EndImage(std::unique_ptr<TqdCADImage> Image) {
  Image->GetConverter()->SetLoading(false);
  Image->RecalcExtents();
  return Image;
}

// An image over L short lines on a 1000 x (L / 1000) grid and L / 10
// circles, built and loaded as a reader would.
std::unique_ptr<TqdCADImage> BuildImage(int64_t Lines) {
  auto Image = StartImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  for (int64_t I = 0; I < Lines; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    const double X = double(I % 1000), Y = double(I / 1000);
    L->SetPoint(TFPoint{X, Y, 0});
    L->SetPoint1(TFPoint{X + 0.5, Y + 0.25, 0});
    TqdDXFLine* E = L.get();
    Model->AddEntity(std::move(L));
    Doc->Loads(E);
  }
  for (int64_t I = 0; I < Lines / 10; ++I) {
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{double(I % 300) * 3, double(I / 300) * 3, 0});
    C->SetRadius(1.0 + double(I % 7) * 0.1);
    TqdDXFCircle* E = C.get();
    Model->AddEntity(std::move(C));
    Doc->Loads(E);
  }
  return EndImage(std::move(Image));
}

// Entities drawn and nanoseconds per entity of one draw (Seconds is the
// time of all iterations).
void Report(benchmark::State& State, int64_t Lines, double Seconds) {
  const int64_t Entities = Lines + Lines / 10;
  State.counters["entities"] = double(Entities);
  if (State.iterations() > 0) State.counters["ns_per_entity"] = Seconds * 1e9 / double(State.iterations()) / double(Entities);
}

double SecondsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// Seconds of all the benchmark's draws of Image onto one surface.
double DrawEachIteration(benchmark::State& State, TqdCADImage& Image) {
  TSurface Surface(Side, Side);
  TDeviceContext DC(&Surface);
  double Seconds = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    Image.Draw(DC, TRect{0, 0, Side, Side});
    benchmark::ClobberMemory();
    Seconds += SecondsSince(T0);
  }
  return Seconds;
}

void BM_DrawToSurface(benchmark::State& State) {
  const int64_t Lines = State.range(0);
  std::unique_ptr<TqdCADImage> Image = BuildImage(Lines);
  Report(State, Lines, DrawEachIteration(State, *Image));
}
BENCHMARK(BM_DrawToSurface)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// L / 10 open polylines of 20 vertices with bulges of +-0.4 (the polylines
// of the document benchmark): curves drawn through their flattened points,
// which loading no longer makes.
std::unique_ptr<TqdCADImage> BuildPolylineImage(int64_t Lines) {
  auto Image = StartImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  for (int64_t I = 0; I < Lines / 10; ++I) {
    auto P = std::make_unique<TqdDXFPolyline>();
    const double X0 = double(I % 100) * 50, Y0 = double(I / 100) * 5;
    for (int32_t K = 0; K < 20; ++K) P->AddVertex(TFPoint{X0 + K * 2.0, Y0 + (K & 1), 0}, K % 2 == 0 ? 0.4 : -0.4);
    TqdDXFPolyline* E = P.get();
    Model->AddEntity(std::move(P));
    Doc->Loads(E);
  }
  return EndImage(std::move(Image));
}

void BM_DrawPolylinesToSurface(benchmark::State& State) {
  const int64_t Lines = State.range(0);
  std::unique_ptr<TqdCADImage> Image = BuildPolylineImage(Lines);
  Image->SetKeepCurvePoints(State.range(1) != 0);
  const double Seconds = DrawEachIteration(State, *Image);
  State.counters["entities"] = double(Lines / 10);
  if (State.iterations() > 0)
    State.counters["ns_per_entity"] = Seconds * 1e9 / double(State.iterations()) / double(Lines / 10);
}
// range(1): the image keeps the points a draw generates (1) or not (0).
BENCHMARK(BM_DrawPolylinesToSurface)
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DrawToEvents(benchmark::State& State) {
  const int64_t Lines = State.range(0);
  std::unique_ptr<TqdCADImage> Image = BuildImage(Lines);
  Image->SetIsExporting(true);
  int64_t Points = 0, Calls = 0;
  TqdDrawEvents& E = Image->Events;
  E.OnPixel = [&](const TPoint&, int32_t) { ++Calls; };
  E.OnPolyline = [&](const TPoint*, int32_t N) {
    ++Calls;
    Points += N;
  };
  E.OnPolygon = E.OnPolyline;
  E.OnPolyPolyline = [&](const TPoint*, const int32_t* Counts, int32_t N) {
    ++Calls;
    for (int32_t I = 0; I < N; ++I) Points += Counts[I];
  };
  E.OnPolyPolygon = E.OnPolyPolyline;
  E.OnSetColor = [&](int32_t, uint8_t) { ++Calls; };
  E.OnSetPenWidth = [&](double) { ++Calls; };
  E.OnNextEntity = [&] { ++Calls; };
  double Seconds = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    Image->DrawForExport(TRect{0, 0, Side, Side});
    benchmark::DoNotOptimize(Points);
    Seconds += SecondsSince(T0);
  }
  State.counters["events_per_draw"] = double(Calls) / double(State.iterations());
  Report(State, Lines, Seconds);
}
BENCHMARK(BM_DrawToEvents)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
