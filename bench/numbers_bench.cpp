// Number text as the file writers and readers use it: general and fixed
// formats with a chosen separator, and reading back with ".".
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/qdFunction_strings.h"

namespace {

std::vector<double> SampleValues() {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> coord(-1e5, 1e5);
  std::vector<double> v(4096);
  for (double& x : v) x = coord(rng);
  // Some round values and halves, as drawings hold many of them.
  for (size_t i = 0; i < v.size(); i += 4) v[i] = static_cast<double>(static_cast<int>(v[i])) + 0.5;
  return v;
}

void BM_FloatToStrSep(benchmark::State& state) {
  const std::vector<double> values = SampleValues();
  std::string s;
  size_t i = 0;
  for (auto _ : state) {
    qd::FloatToStrSep('.', s, values[i++ & 4095]);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FloatToStrSep);

void BM_FloatToStrFSep(benchmark::State& state) {
  const std::vector<double> values = SampleValues();
  std::string s;
  size_t i = 0;
  for (auto _ : state) {
    qd::FloatToStrFSep(2, ',', s, values[i++ & 4095]);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_FloatToStrFSep);

void BM_ValFloatDot(benchmark::State& state) {
  std::vector<std::string> texts;
  for (double v : SampleValues()) {
    std::string s;
    qd::FloatToStrSep('.', s, v);
    texts.push_back(s);
  }
  size_t i = 0;
  int32_t code = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qd::ValFloatDot(texts[i++ & 4095], code));
}
BENCHMARK(BM_ValFloatDot);

}  // namespace
