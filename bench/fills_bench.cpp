// The drawing of hatches: 10,000 hatches of the ANSI31 pattern (lines at 45
// degrees, 3.175 apart) over boundaries of 100 x 100 units, drawn onto a
// surface of 1000 x 1000 pixels at 1:1 (each hatch 100 x 100 pixels) and
// at 100:1 (100 pixels a unit: each hatch 10,000 pixels wide, of which the
// view shows a tenth across); also a solid fill and a brush hatch at 100:1,
// whose regions are made only where they show; and 10,000 solid regions
// (filled through GDI+) at 1:1.  The counter "per_hatch" is the time one
// hatch (or region) takes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "larkspan/qdLibrary.h"
#include "platform/Surface.h"

namespace {

using namespace qd;

constexpr int32_t HatchCount = 10000;

// An image without border over a document with its default tables.
std::unique_ptr<TqdCADImage> NewImage() {
  InitializeLibrary();
  auto Image = std::make_unique<TqdCADImage>();
  Image->GetConverter()->CreateDefaultTables();
  Image->GetConverter()->EnsureDefaults();
  Image->SetWithoutBorder(true);
  return Image;
}

// Adds Entity to the model layout and loads it.
void AddToModel(TqdCADImage& Image, std::unique_ptr<TqdDXFEntity> Entity) {
  TqdDXFEntity* Added = Entity.get();
  Image.GetConverter()->GetModelLayout()->AddEntity(std::move(Entity));
  Image.GetConverter()->Loads(Added);
}

// 10,000 hatches stacked on (450, 450)-(550, 550), each a boundary path of
// four lines, in fill style Style (8: the ANSI31 lines).
std::unique_ptr<TqdCADImage> Hatches(uint8_t Style) {
  std::unique_ptr<TqdCADImage> Image = NewImage();
  for (int32_t I = 0; I < HatchCount; ++I) {
    auto H = std::make_unique<TqdCADHatch>();
    Tqd2DBoundaryList* Path = H->AddBoundaryList(1);
    const double X0 = 450, Y0 = 450, X1 = 550, Y1 = 550;
    const double Ends[4][4] = {{X0, Y0, X1, Y0}, {X1, Y0, X1, Y1}, {X1, Y1, X0, Y1}, {X0, Y1, X0, Y0}};
    for (const auto& E : Ends) {
      auto L = std::make_unique<Tqd2DLine>();
      L->SetStartPoint({E[0], E[1]});
      L->SetEndPoint({E[2], E[3]});
      Path->Add(std::move(L));
    }
    auto Line = std::make_unique<TqdHatchPatternLine>();
    Line->Angle = 45;
    Line->Offset = {-3.175 * std::sin(std::numbers::pi / 4), 3.175 * std::cos(std::numbers::pi / 4), 0};
    H->AddPatternLine(std::move(Line));
    H->SetFillStyle(Style);
    AddToModel(*Image, std::move(H));
  }
  Image->RecalcExtents();
  return Image;
}

// 10,000 solid regions stacked on (450, 450)-(550, 550).
std::unique_ptr<TqdCADImage> Regions() {
  std::unique_ptr<TqdCADImage> Image = NewImage();
  for (int32_t I = 0; I < HatchCount; ++I) {
    auto P = std::make_unique<TqdCADPolyPolygon>();
    TF2DPointList* L = P->AddBoundary();
    for (const TF2DPoint Q : {TF2DPoint{450, 450}, TF2DPoint{550, 450}, TF2DPoint{550, 550}, TF2DPoint{450, 550}})
      L->Add(Q);
    AddToModel(*Image, std::move(P));
  }
  Image->RecalcExtents();
  return Image;
}

// Draws the image with the view box (Left, Bottom)-(Right, Top).
void DrawView(benchmark::State& State, const std::unique_ptr<TqdCADImage>& Image, double Left, double Bottom,
              double Right, double Top) {
  Image->SetFixedExtents(TFRect{{Left, Top, 0}, {Right, Bottom, 0}});
  TSurface Surface(1000, 1000);
  TDeviceContext DC(&Surface);
  for (auto _ : State) {
    Image->Draw(DC, TRect{0, 0, 1000, 1000});
    benchmark::DoNotOptimize(Surface.Data());
  }
  State.counters["per_hatch"] =
      benchmark::Counter(HatchCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void DrawHatches(benchmark::State& State, uint8_t Style, double Left, double Bottom, double Right, double Top) {
  DrawView(State, Hatches(Style), Left, Bottom, Right, Top);
}

void BM_Ansi31At1To1(benchmark::State& State) { DrawHatches(State, 8, 0, 0, 1000, 1000); }
void BM_Ansi31At100To1(benchmark::State& State) { DrawHatches(State, 8, 495, 495, 505, 505); }
void BM_SolidAt100To1(benchmark::State& State) { DrawHatches(State, 0, 495, 495, 505, 505); }
void BM_BrushHatchAt100To1(benchmark::State& State) { DrawHatches(State, 5, 495, 495, 505, 505); }
void BM_SolidRegionAt1To1(benchmark::State& State) { DrawView(State, Regions(), 0, 0, 1000, 1000); }

BENCHMARK(BM_Ansi31At1To1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ansi31At100To1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolidAt100To1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrushHatchAt100To1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolidRegionAt1To1)->Unit(benchmark::kMillisecond);

}  // namespace
