// Speed of text output onto a bitmap (ExtTextOut): a line of 55 characters
// of "Arial" (whatever fontconfig gives for it) at one to twelve pixels,
// and a condensed one.  Text under 4 pixels to the em is filled by
// coverage; the "Dropouts" runs fill the same glyphs with dropout control
// instead (the fill of glyphs from 4 pixels up), to hold the two fills'
// costs side by side.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "platform/TextOut.h"

namespace {

constexpr std::string_view Line = "The quick brown fox jumps over the lazy dog 0123456789";

// A context that fills every glyph with dropout control.
class TDropoutContext : public qd::TDeviceContext {
public:
  using qd::TDeviceContext::TDeviceContext;
  bool FillTinyGlyphPolyPolygonF(const qd::TPointF* Points, const int32_t* Counts, int32_t PolyCount) override {
    return FillGlyphPolyPolygonF(Points, Counts, PolyCount);
  }
};

template <class TContext>
void DrawLine(benchmark::State& State, int32_t Height, int32_t Width) {
  qd::TLogFont LF;
  LF.lfFaceName = "Arial";
  LF.lfHeight = Height;
  LF.lfWidth = Width;
  const qd::TFontHandle Font = qd::CreateFontIndirect(LF);
  if (!Font) {
    State.SkipWithError("no font");
    return;
  }
  qd::TSurface Surface(800, 60);
  TContext DC(&Surface);
  DC.SetBkMode(qd::TBkMode::Transparent);
  DC.SetTextAlign(qd::taBaseline);
  for (auto _ : State) benchmark::DoNotOptimize(qd::ExtTextOut(DC, *Font, 4, 40, 0, nullptr, Line));
  const std::string& Path = Font->GetFilePath();
  State.SetLabel(Path.substr(Path.find_last_of('/') + 1));
}

void BM_TextLine(benchmark::State& State) {
  DrawLine<qd::TDeviceContext>(State, static_cast<int32_t>(State.range(0)), 0);
}
BENCHMARK(BM_TextLine)->Arg(1)->Arg(2)->Arg(3)->Arg(-3)->Arg(6)->Arg(-12)->Unit(benchmark::kMicrosecond);

void BM_TextLineDropouts(benchmark::State& State) {
  DrawLine<TDropoutContext>(State, static_cast<int32_t>(State.range(0)), 0);
}
BENCHMARK(BM_TextLineDropouts)->Arg(1)->Arg(2)->Arg(3)->Arg(-3)->Unit(benchmark::kMicrosecond);

// lfHeight -12 with lfWidth 2: a text 12 pixels high, a third as wide.
void BM_CondensedLine(benchmark::State& State) { DrawLine<qd::TDeviceContext>(State, -12, 2); }
BENCHMARK(BM_CondensedLine)->Unit(benchmark::kMicrosecond);

}  // namespace
