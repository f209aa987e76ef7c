// The drawing document: table lookups by name, registration with deferred
// handles, and the walk of a layout.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "document/DXFConv.h"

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

}  // namespace
