// Point transformation as inserts and the image use it: 1,000,000 points
// through an insert-like matrix, into world points and into integer device
// points, and a box through the same matrix.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/qdFunction_geometry.h"

namespace {

constexpr size_t PointCount = 1000000;

std::vector<qd::TFPoint> SamplePoints() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-1e4, 1e4);
  std::vector<qd::TFPoint> v(PointCount);
  for (auto& p : v) p = {coord(rng), coord(rng), coord(rng) * 0.01};
  return v;
}

// Base point, non-uniform scale, 30 degrees, a tilted extrusion and an
// insertion point: every element of the matrix is in use.
qd::TFMatrix InsertLikeMatrix() {
  qd::TFMatrix m;
  qd::BuildInsertMatrix({100, 200, 0}, {2, 3, 1}, {0.1, 0.2, 0.97}, {-5, -5, 0}, 30, qd::IdentityMatrix, m);
  return m;
}

void BM_TransformFPoint_1M(benchmark::State& state) {
  const std::vector<qd::TFPoint> src = SamplePoints();
  std::vector<qd::TFPoint> dst(src.size());
  const qd::TFMatrix m = InsertLikeMatrix();
  for (auto _ : state) {
    for (size_t i = 0; i < src.size(); ++i) qd::TransformFPoint(src[i], m, dst[i]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_TransformFPoint_1M)->Unit(benchmark::kMillisecond);

void BM_TransformFPointInPlace_1M(benchmark::State& state) {
  std::vector<qd::TFPoint> pts = SamplePoints();
  // Alternate a matrix and its inverse so that the values stay bounded.
  qd::TFMatrix fwd, back;
  qd::MakeRotateMatrixZ(fwd, 30);
  qd::MakeRotateMatrixZ(back, -30);
  bool forward = true;
  for (auto _ : state) {
    const qd::TFMatrix& m = forward ? fwd : back;
    for (auto& p : pts) qd::TransformFPoint(p, m, p);
    forward = !forward;
    benchmark::DoNotOptimize(pts.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pts.size()));
}
BENCHMARK(BM_TransformFPointInPlace_1M)->Unit(benchmark::kMillisecond);

void BM_TransformToPoint_1M(benchmark::State& state) {
  const std::vector<qd::TFPoint> src = SamplePoints();
  std::vector<qd::TPoint> dst(src.size());
  const qd::TFMatrix m = InsertLikeMatrix();
  for (auto _ : state) {
    for (size_t i = 0; i < src.size(); ++i) qd::TransformToPoint(src[i], m, dst[i]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_TransformToPoint_1M)->Unit(benchmark::kMillisecond);

void BM_TransformBox(benchmark::State& state) {
  const qd::TFMatrix m = InsertLikeMatrix();
  const qd::TFRect box = qd::MakeFRect(-10, 20, -1, 30, -5, 4);
  qd::TFRect r;
  for (auto _ : state) {
    qd::TransformBox(box, m, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TransformBox);

}  // namespace
