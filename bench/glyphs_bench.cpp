// Speed of TrueType glyph text: taking and flattening the outlines of a set,
// measuring a line of text, and drawing it through the glyph adapter (into
// a counting adapter, so only the glyph work is timed, and onto a bitmap).
// Fonts: whatever fontconfig offers for "Liberation Sans".

#include <benchmark/benchmark.h>

#include <string>

#include "platform/DeviceContext.h"
#include "fonts/TTF.h"

namespace {

const std::string Line = "The quick brown fox jumps over the lazy dog 0123456789";

qd::TFMatrix TextMatrix(const qd::TqdTextGlyph& Set, double Height) {
  const double S = Height * Set.GetScale() / qd::GlyphReferenceHeight;
  qd::TFMatrix M = qd::IdentityMatrix;
  M.M[0] = {S, 0, 0};
  M.M[1] = {0, -S, 0};
  M.M[3] = {10, 100, 0};
  return M;
}

class TCountingAdapter : public qd::TqdGDIAdapter {
public:
  int64_t Points = 0;
  void PolyPolygon(const qd::TPoint*, const int32_t* Counts, int32_t N) override {
    for (int32_t I = 0; I < N; ++I) Points += Counts[I];
  }
};

void BM_LoadGlyphSet(benchmark::State& State) {
  for (auto _ : State) {
    qd::TqdTextGlyph Set;
    Set.SetFace("Liberation Sans", 0);
    Set.LoadFont(Line, {}, qd::DEFAULT_CHARSET, 0, "Liberation Sans");
    benchmark::DoNotOptimize(Set.GetGlyphCount());
  }
}
BENCHMARK(BM_LoadGlyphSet)->Unit(benchmark::kMillisecond);

void BM_MeasureLine(benchmark::State& State) {
  qd::TqdTextGlyph Set;
  Set.LoadFont(Line, {}, qd::DEFAULT_CHARSET, 0, "Liberation Sans");
  const qd::TFMatrix M = TextMatrix(Set, 20);
  qd::TFRect Box;
  for (auto _ : State) {
    Set.MeasureText(Line, {}, Box, nullptr, M);
    benchmark::DoNotOptimize(Box);
  }
}
BENCHMARK(BM_MeasureLine);

void BM_DrawLineToAdapter(benchmark::State& State) {
  qd::TqdTextGlyph Set;
  Set.LoadFont(Line, {}, qd::DEFAULT_CHARSET, 0, "Liberation Sans");
  const qd::TFMatrix M = TextMatrix(Set, 20);
  TCountingAdapter A;
  qd::TqdGDIAdapterGuard G(&A);
  for (auto _ : State) Set.DrawText(nullptr, 0, M, {}, Line);
  benchmark::DoNotOptimize(A.Points);
}
BENCHMARK(BM_DrawLineToAdapter);

void BM_DrawLineToBitmap(benchmark::State& State) {
  qd::TqdTextGlyph Set;
  Set.LoadFont(Line, {}, qd::DEFAULT_CHARSET, 0, "Liberation Sans");
  const qd::TFMatrix M = TextMatrix(Set, 20);
  qd::TSurface Surface(800, 200);
  qd::TDeviceContext DC(&Surface);
  DC.SelectPen(qd::MakePen(qd::TPenStyle::Null, 0, 0));
  DC.SelectBrush(qd::MakeSolidBrush(0));
  for (auto _ : State) Set.DrawText(&DC, 0, M, {}, Line);
}
BENCHMARK(BM_DrawLineToBitmap);

}  // namespace
