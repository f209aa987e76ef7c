// Multiline texts: laying out 10,000 texts of 200 characters each (format
// codes, a stacked fraction, two paragraphs, wrapped at a reference width),
// and drawing them through the drawing image onto a 2000 x 2000 surface
// (the whole page, and window by window at a legible size; device text and
// glyph outlines) and in export mode into counting events.  The counters
// give the time per text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "larkspan/qdLibrary.h"
#include "platform/DeviceContext.h"
#include "platform/Surface.h"

using namespace qd;

namespace {

constexpr int32_t TextCount = 10000;

// The time per text of a benchmark whose iterations each handle every text.
void CountPerText(benchmark::State& State) {
  State.counters["per_text"] =
      benchmark::Counter(double(TextCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 200 characters with their codes.
std::string SampleText(int32_t I) {
  std::string S =
      "{\\C1;Text " + std::to_string(I % 1000) +
      "} dolor sit amet, \\S1/2; consectetur {\\H1.5x;adipiscing} elit, sed do eiusmod tempor incididunt ut "
      "labore et dolore magna aliqua.\\PUt enim ad minim veniam, quis nostrud exercitation ullamco laboris";
  S.resize(200, '.');
  return S;
}

// An image whose model holds the texts, laid out as a reader would load
// them; Layout receives the seconds the layout took.
std::unique_ptr<TqdCADImage> BuildImage(double& Layout) {
  InitializeLibrary();
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  const auto Start = std::chrono::steady_clock::now();
  for (int32_t I = 0; I < TextCount; ++I) {
    auto M = std::make_unique<TqdDXFMText>();
    M->SetText(SampleText(I));
    M->SetHeight(2.5);
    M->SetRefWidth(60.0);
    M->SetAttachmentPoint(static_cast<uint8_t>(1 + I % 9));
    M->SetPoint(TFPoint{double(I % 100) * 80.0, double(I / 100) * 40.0, 0});
    TqdDXFMText* E = M.get();
    Model->AddEntity(std::move(M));
    Doc->Loads(E);
  }
  Layout = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Image->SetStretch(false);  // the drawing keeps its proportions
  Image->RecalcExtents();
  return Image;
}

void BM_MTextLayout(benchmark::State& State) {
  for (auto _ : State) {
    double Seconds = 0;
    auto Image = BuildImage(Seconds);
    State.SetIterationTime(Seconds);
    benchmark::DoNotOptimize(Image.get());
  }
  CountPerText(State);
}
BENCHMARK(BM_MTextLayout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// The image of the texts in the text output mode of the benchmark's
// argument.
std::unique_ptr<TqdCADImage> ImageInMode(const benchmark::State& State) {
  double Seconds = 0;
  auto Image = BuildImage(Seconds);
  Image->SetTextOutputMode(static_cast<uint8_t>(State.range(0)));
  return Image;
}

// The whole page at once: a text is a pixel or two high, so most are drawn
// as boxes.
void BM_MTextDrawScreen(benchmark::State& State) {
  auto Image = ImageInMode(State);
  TSurface Surface(2000, 2000);
  for (auto _ : State) {
    TDeviceContext DC(&Surface);
    Image->Draw(DC, TRect{0, 0, 2000, 2000});
  }
  CountPerText(State);
}
// Mode 0: device text where it can, outlines for the rest; mode 3: outlines.
BENCHMARK(BM_MTextDrawScreen)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The page in 10 x 10 windows, each drawn onto the whole surface: every
// text is drawn once at a legible size (a cap height of about 8 pixels).
void BM_MTextDrawScreenZoomed(benchmark::State& State) {
  auto Image = ImageInMode(State);
  TSurface Surface(2000, 2000);
  for (auto _ : State) {
    for (int32_t Row = 0; Row < 10; ++Row)
      for (int32_t Col = 0; Col < 10; ++Col) {
        // The page fitted into 20000 x 20000 pixels, of which the surface
        // shows one window.
        TDeviceContext DC(&Surface);
        Image->Draw(DC, TRect{-2000 * Col, -2000 * Row, 2000 * (10 - Col), 2000 * (10 - Row)});
      }
  }
  CountPerText(State);
}
BENCHMARK(BM_MTextDrawScreenZoomed)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MTextDrawExport(benchmark::State& State) {
  double Seconds = 0;
  auto Image = BuildImage(Seconds);
  int64_t Points = 0;
  Image->SetIsExporting(true);
  Image->Events.OnPolyPolygon = [&Points](const TPoint*, const int32_t* Counts, int32_t Count) {
    for (int32_t I = 0; I < Count; ++I) Points += Counts[I];
  };
  Image->Events.OnPolyline = [&Points](const TPoint*, int32_t Count) { Points += Count; };
  for (auto _ : State) Image->DrawForExport(TRect{0, 0, 20000, 20000});
  benchmark::DoNotOptimize(Points);
  CountPerText(State);
}
BENCHMARK(BM_MTextDrawExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
