// The drawing document: table lookups by name, registration with deferred
// handles, the walk of a layout, and building, loading and walking a large
// drawing of lines, circles and polylines with bulges.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"

// ---------------------------------------------------------------- heap figures

namespace {
// The bytes the heap has handed out and not taken back: small blocks from
// the arenas plus blocks mapped on their own.  The typed lists grow with
// realloc, so counting operator new alone would miss the point lists.
int64_t HeapBytesInUse() {
  const struct mallinfo2 M = mallinfo2();
  return static_cast<int64_t>(M.uordblks + M.hblkhd);
}
}  // namespace

namespace {

using namespace qd;

// LayerByName on a LAYER table of N layers, names in a different case.
void BM_LayerByName(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  TqdConverterRef Doc = TqdConverterRef::Create();
  std::vector<std::string> Names;
  for (int32_t I = 0; I < N; ++I) {
    Names.push_back("Layer-" + std::to_string(I));
    Doc->LayerByName(Names.back());
  }
  for (std::string& S : Names)
    for (char& C : S) C = static_cast<char>(C >= 'a' && C <= 'z' ? C - 'a' + 'A' : C);
  std::size_t I = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Doc->LayerByName(Names[I]));
    I = (I + 1) % Names.size();
  }
}
BENCHMARK(BM_LayerByName)->Arg(100)->Arg(10000);

// N layers added under names in no order (the name index files each one
// where it sorts).
void BM_AddLayers(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  std::vector<std::string> Names;
  uint32_t Seed = 12345;
  for (int32_t I = 0; I < N; ++I) {
    Seed = Seed * 1664525u + 1013904223u;
    Names.push_back("L" + std::to_string(Seed) + "-" + std::to_string(I));
  }
  for (auto _ : State) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    for (const std::string& Name : Names) benchmark::DoNotOptimize(Doc->LayerByName(Name));
  }
}
BENCHMARK(BM_AddLayers)->Arg(32767)->Arg(200000)->Unit(benchmark::kMillisecond);

// N entities registered while loading, then given their handles.
void BM_DeferredHandles(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  for (auto _ : State) {
    TqdConverterRef Doc = TqdConverterRef::Create(TqdConverterParams{1, {}});
    Doc->SetLoading(true);
    TqdDXFBlock* B = Doc->GetCurrentBlock();
    for (int32_t I = 0; I < N; ++I) {
      auto* E = new TqdDXFObjectEntityLineType();
      B->AddEntity(E);
      Doc->Loads(E);
    }
    Doc->SetLoading(false);
    benchmark::DoNotOptimize(Doc->GetHandleSeed());
  }
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_DeferredHandles)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The walk of a layout of N entities with a counting callback.
void BM_LayoutWalk(benchmark::State& State) {
  const int32_t N = static_cast<int32_t>(State.range(0));
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  for (int32_t I = 0; I < N; ++I) Model->AddEntity(new TqdDXFObjectEntityLineType());
  TqdDrawState DrawState = MakeDrawState();
  Doc->SetDrawState(&DrawState);
  int64_t Count = 0;
  const TqdEntityProc Proc = [&Count](TqdDXFEntity*) { return int32_t(++Count & 1); };
  for (auto _ : State) Model->Iterate(Doc.Get(), Proc, TqdEntityProc());
  benchmark::DoNotOptimize(Count);
  Doc->SetDrawState(nullptr);
  State.SetItemsProcessed(State.iterations() * N);
}
BENCHMARK(BM_LayoutWalk)->Arg(100000);

// ---------------------------------------------------------------- a large drawing

// The drawing of the large benchmarks, for a number of lines L: L lines,
// L / 10 circles and L / 10 open polylines of 20 vertices, each vertex with
// a bulge (every segment is an arc of CircleParts + 1 points).
constexpr int32_t PolylineVertices = 20;

int64_t EntityCount(int64_t Lines) { return Lines + 2 * (Lines / 10); }

// Adds the entities to the model layout, each made, filled and added as a
// reader does; Loads is left to the caller.
void BuildDrawing(TqdDXFConverter* Doc, int64_t Lines, std::vector<TqdDXFEntity*>& Made) {
  TqdDXFLayout* Model = Doc->GetModelLayout();
  Made.reserve(static_cast<std::size_t>(EntityCount(Lines)));
  for (int64_t I = 0; I < Lines; ++I) {
    auto* L = new TqdDXFLine();
    const double X = double(I % 1000), Y = double(I / 1000);
    L->SetPoint(TFPoint{X, Y, 0});
    L->SetPoint1(TFPoint{X + 0.5, Y + 0.25, 0});
    Model->AddEntity(L);
    Made.push_back(L);
  }
  for (int64_t I = 0; I < Lines / 10; ++I) {
    auto* C = new TqdDXFCircle();
    C->SetPoint(TFPoint{double(I % 300) * 3, double(I / 300) * 3, 0});
    C->SetRadius(1.0 + double(I % 7) * 0.1);
    Model->AddEntity(C);
    Made.push_back(C);
  }
  for (int64_t I = 0; I < Lines / 10; ++I) {
    auto* P = new TqdDXFPolyline();
    const double X0 = double(I % 100) * 50, Y0 = double(I / 100) * 5;
    for (int32_t K = 0; K < PolylineVertices; ++K)
      P->AddVertex(TFPoint{X0 + K * 2.0, Y0 + (K & 1), 0}, K % 2 == 0 ? 0.4 : -0.4);
    Model->AddEntity(P);
    Made.push_back(P);
  }
}

double PeakRSSMegabytes() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double SecondsSince(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// Builds and loads the drawing of range(0) lines (with deferred handles, as
// a reader loads), then frees it.  The counters give the time per entity of
// each phase and of each kind, the heap bytes per entity the loaded drawing
// keeps, the bytes the built (not yet loaded) entities take, and the bytes
// each kind's loading adds (generated points, handles).
void BM_LargeDrawingBuildAndLoad(benchmark::State& State) {
  const int64_t Lines = State.range(0);
  const int64_t Entities = EntityCount(Lines);
  double BuildSeconds = 0, LoadSeconds = 0, FreeSeconds = 0;
  double KindSeconds[3] = {0, 0, 0};
  int64_t Kept = 0, BuildBytes = 0;
  int64_t KindBytes[3] = {0, 0, 0};
  for (auto _ : State) {
    const int64_t Heap0 = HeapBytesInUse();
    auto T0 = std::chrono::steady_clock::now();
    TqdConverterRef Doc = TqdConverterRef::Create(TqdConverterParams{1, {}});
    std::vector<TqdDXFEntity*> Made;
    BuildDrawing(Doc.Get(), Lines, Made);
    BuildSeconds += SecondsSince(T0);
    const auto TLoad = std::chrono::steady_clock::now();
    Doc->SetLoading(true);
    // Made holds the lines, then the circles, then the polylines.
    const std::size_t Ends[3] = {std::size_t(Lines), std::size_t(Lines + Lines / 10), Made.size()};
    std::size_t I = 0;
    BuildBytes += HeapBytesInUse() - Heap0 - int64_t(Made.capacity() * sizeof(void*));
    for (int K = 0; K < 3; ++K) {
      const int64_t KindHeap0 = HeapBytesInUse();
      T0 = std::chrono::steady_clock::now();
      for (; I < Ends[K]; ++I) Doc->Loads(Made[I]);
      KindSeconds[K] += SecondsSince(T0);
      KindBytes[K] += HeapBytesInUse() - KindHeap0;
    }
    Doc->SetLoading(false);
    LoadSeconds += SecondsSince(TLoad);
    benchmark::DoNotOptimize(Doc->GetHandleSeed());
    std::vector<TqdDXFEntity*>().swap(Made);
    Kept += HeapBytesInUse() - Heap0;
    T0 = std::chrono::steady_clock::now();
    Doc = TqdConverterRef();
    FreeSeconds += SecondsSince(T0);
  }
  const double Runs = double(State.iterations()), PerEntity = Runs * double(Entities);
  const double PerKind[3] = {Runs * double(Lines), Runs * double(Lines / 10), Runs * double(Lines / 10)};
  State.counters["entities"] = double(Entities);
  State.counters["build_ns_per_entity"] = BuildSeconds * 1e9 / PerEntity;
  State.counters["load_ns_per_entity"] = LoadSeconds * 1e9 / PerEntity;
  State.counters["load_ns_per_line"] = KindSeconds[0] * 1e9 / PerKind[0];
  State.counters["load_ns_per_circle"] = KindSeconds[1] * 1e9 / PerKind[1];
  State.counters["load_ns_per_polyline"] = KindSeconds[2] * 1e9 / PerKind[2];
  State.counters["free_ns_per_entity"] = FreeSeconds * 1e9 / PerEntity;
  State.counters["load_s"] = LoadSeconds / Runs;
  State.counters["kept_bytes_per_entity"] = double(Kept) / PerEntity;
  State.counters["built_bytes_per_entity"] = double(BuildBytes) / PerEntity;
  State.counters["load_bytes_per_line"] = double(KindBytes[0]) / PerKind[0];
  State.counters["load_bytes_per_circle"] = double(KindBytes[1]) / PerKind[1];
  State.counters["load_bytes_per_polyline"] = double(KindBytes[2]) / PerKind[2];
  State.counters["peak_rss_mb"] = PeakRSSMegabytes();
  State.SetItemsProcessed(State.iterations() * Entities);
}
BENCHMARK(BM_LargeDrawingBuildAndLoad)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Loaded of one circle, arc, ellipse, fit spline or helix (range(0) is the
// kind, in that order) with the document's default part counts.
void BM_CurveLoaded(benchmark::State& State) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  std::unique_ptr<TqdDXFEntity> E;
  switch (State.range(0)) {
    case 0: {
      auto* C = new TqdDXFCircle();
      C->SetRadius(2.0);
      E.reset(C);
      break;
    }
    case 1: {
      auto* A = new TqdDXFArc();
      A->SetRadius(2.0);
      A->SetStartAngle(30);
      A->SetEndAngle(300);
      E.reset(A);
      break;
    }
    case 2: {
      auto* El = new TqdDXFEllipse();
      El->SetRadPt(TFPoint{3, 1, 0});
      El->SetRatio(0.4);
      E.reset(El);
      break;
    }
    case 3: {
      auto* S = new TqdDXFSpline();
      for (int32_t K = 0; K < 10; ++K) S->GetFitPoints().Add(TFPoint{double(K), double(K % 3), 0});
      E.reset(S);
      break;
    }
    default: {
      auto* H = new TqdCADHelix();
      H->SetStart(TFPoint{1, 0, 0});
      H->SetRadius(2.0);
      H->SetTurns(3.0);
      H->SetTurnHeight(1.0);
      E.reset(H);
      break;
    }
  }
  for (auto _ : State) {
    E->Loaded(Doc.Get());
    benchmark::DoNotOptimize(E->GetBox());
  }
  State.SetLabel(E->GetDescription());
}
BENCHMARK(BM_CurveLoaded)->DenseRange(0, 4);

// The walk of the loaded drawing of range(0) lines through the model layout,
// with a callback that reads every entity's box.
void BM_LargeDrawingIterate(benchmark::State& State) {
  const int64_t Lines = State.range(0);
  TqdConverterRef Doc = TqdConverterRef::Create(TqdConverterParams{1, {}});
  std::vector<TqdDXFEntity*> Made;
  BuildDrawing(Doc.Get(), Lines, Made);
  Doc->SetLoading(true);
  for (TqdDXFEntity* E : Made) Doc->Loads(E);
  Doc->SetLoading(false);
  std::vector<TqdDXFEntity*>().swap(Made);
  TqdDrawState DrawState = MakeDrawState();
  Doc->SetDrawState(&DrawState);
  TqdDXFLayout* Model = Doc->GetModelLayout();
  int64_t Count = 0;
  double Sum = 0;
  const TqdEntityProc Proc = [&Count, &Sum](TqdDXFEntity* E) {
    ++Count;
    Sum += E->GetBox().Right();
    return int32_t(1);
  };
  for (auto _ : State) Model->Iterate(Doc.Get(), Proc, TqdEntityProc());
  benchmark::DoNotOptimize(Sum);
  Doc->SetDrawState(nullptr);
  State.counters["reached_per_walk"] = double(Count) / double(State.iterations());
  State.SetItemsProcessed(State.iterations() * EntityCount(Lines));
}
BENCHMARK(BM_LargeDrawingIterate)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
