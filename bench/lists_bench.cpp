// Sorting with the typed lists against std::sort on the same data and the
// same tolerant order.  Every iteration sorts a fresh copy of one fixed set
// of random values; the copy is not timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/qdComparer.h"
#include "foundation/qdLists.h"

namespace {

// Compares the typed lists' Sort with std::sort over one million doubles or points, under the same
// tolerant order. SortList fills a list from the shared data with timing paused and then times
// only Sort, using either the default comparer or a compare method set first. SortStd does the
// same with a copied vector. The sample sets are built once and shared, so every benchmark and
// iteration sees identical input.
constexpr int kItems = 1000000;

const std::vector<double>& RandomDoubles() {
  // Built on first use with a fixed seed (42 here, 43 for points), so the values repeat from run
  // to run.
  static const std::vector<double> data = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<double> v(kItems);
    for (double& x : v) x = d(rng);
    return v;
  }();
  return data;
}

const std::vector<qd::TFPoint>& RandomPoints() {
  static const std::vector<qd::TFPoint> data = [] {
    std::mt19937_64 rng(43);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    std::vector<qd::TFPoint> v(kItems);
    for (qd::TFPoint& p : v) p = {d(rng), d(rng), d(rng)};
    return v;
  }();
  return data;
}

// The same tolerant order the lists use by default, for std::sort: once
// through the library's comparer functions, once written out so that the
// compiler inlines it (the strictest baseline).
bool LessDouble(double A, double B) { return qd::TqdTypeComparer::CmpDouble(A, B) < 0; }
bool LessPoint(const qd::TFPoint& A, const qd::TFPoint& B) { return qd::TqdTypeComparer::CmpFPoint(A, B) < 0; }
// Differences within 1e-9 count as equal: SignEps(1.0 - (1.0 + 5e-10)) is 0, so neither value is
// less than the other.
inline int SignEps(double X) { return X > 1e-9 ? 1 : (X < -1e-9 ? -1 : 0); }
struct LessDoubleInline {
  bool operator()(double A, double B) const { return SignEps(A - B) < 0; }
};
struct LessPointInline {
  // Orders by X, then Y, then Z, each compared with the same tolerance.
  bool operator()(const qd::TFPoint& A, const qd::TFPoint& B) const {
    int r = SignEps(A.X - B.X);
    if (r == 0) r = SignEps(A.Y - B.Y);
    if (r == 0) r = SignEps(A.Z - B.Z);
    return r < 0;
  }
};

// A compare method with the default's meaning under another code address:
// the list then sorts through its generic path.
int32_t CmpDoubleItems(const void* D, const void* A, const void* B) {
  // Forwards unchanged, so the order matches the default; only the call goes through a different
  // function pointer.
  return qd::TqdPointerTypeComparer::CmpDouble(D, A, B);
}
int32_t CmpFPointItems(const void* D, const void* A, const void* B) {
  return qd::TqdPointerTypeComparer::CmpFPoint(D, A, B);
}

template <class List, class T>
void SortList(benchmark::State& state, const std::vector<T>& data, qd::TqdCompareProc method) {
  List list;
  // A null method keeps the list's default comparer; the second argument of SetCompare is passed
  // as null.
  if (method != nullptr) list.SetCompare(method, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    // Clear and AppendArray run with timing paused, and the same list object is refilled each
    // iteration. The size fits int32_t at one million.
    list.Clear();
    list.AppendArray(data.data(), static_cast<int32_t>(data.size()));
    state.ResumeTiming();
    list.Sort();
    // Reading the first item keeps the sort from being optimized away.
    benchmark::DoNotOptimize(list.GetItemPtr(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

template <class T, class Less>
void SortStd(benchmark::State& state, const std::vector<T>& data, Less less) {
  std::vector<T> v;
  for (auto _ : state) {
    state.PauseTiming();
    // The copy restores the unsorted data outside the timed region.
    v = data;
    state.ResumeTiming();
    std::sort(v.begin(), v.end(), less);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_DoubleList_Sort(benchmark::State& state) { SortList<qd::TqdDoubleList>(state, RandomDoubles(), nullptr); }
void BM_DoubleList_SortGeneric(benchmark::State& state) {
  SortList<qd::TqdDoubleList>(state, RandomDoubles(), &CmpDoubleItems);
}
void BM_StdSort_Double(benchmark::State& state) { SortStd(state, RandomDoubles(), &LessDouble); }
void BM_StdSort_DoubleInlined(benchmark::State& state) { SortStd(state, RandomDoubles(), LessDoubleInline{}); }

void BM_FPointList_Sort(benchmark::State& state) { SortList<qd::TFPointList>(state, RandomPoints(), nullptr); }
void BM_FPointList_SortGeneric(benchmark::State& state) {
  SortList<qd::TFPointList>(state, RandomPoints(), &CmpFPointItems);
}
void BM_StdSort_FPoint(benchmark::State& state) { SortStd(state, RandomPoints(), &LessPoint); }
void BM_StdSort_FPointInlined(benchmark::State& state) { SortStd(state, RandomPoints(), LessPointInline{}); }

void BM_DoubleList_Add(benchmark::State& state) {
  const std::vector<double>& data = RandomDoubles();
  for (auto _ : state) {
    // A new list each iteration, so the timing covers growth from empty by single Adds and the
    // list's destruction.
    qd::TqdDoubleList list;
    for (double x : data) list.Add(x);
    benchmark::DoNotOptimize(list.GetList());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

}  // namespace

// Each list sort is registered next to its std::sort baselines, with the generic-path variant
// last.
BENCHMARK(BM_DoubleList_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_Double)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_DoubleInlined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleList_SortGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FPointList_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_FPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort_FPointInlined)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FPointList_SortGeneric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleList_Add)->Unit(benchmark::kMillisecond);
