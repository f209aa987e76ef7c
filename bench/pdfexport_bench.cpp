// The PDF writer on a large drawing: 1,000,000 entities (250,000 each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a 1000 x 1000
// grid, the drawing of the DXF writer's bench) saved as one A4 page into
// memory.  The figure is the save alone; the drawing is built once.
//
// Counters of BM_SavePDF: file_MB, content_MB (the page's content
// inflated), drawing_MiB (the process's peak resident size once the
// drawing is built), peak_MiB (the same after the saves), save_s (one save,
// wall clock), save_cpu_s (the CPU seconds of the process during one save:
// the writer deflates long streams on several threads), and the seconds
// zlib takes for the inflated content in one piece on one thread at level
// 9, 6 and 1 (deflate9_s, deflate6_s, deflate1_s) with the sizes they give
// (deflate9_MB, ...), measured apart, for choosing the level.
//
// BM_LoadDWGAndSavePDF: the same drawing read from an R2000 DWG file and
// saved as PDF, as a user would convert a file: load_cpu_s, save_cpu_s and
// total_cpu_s, the wall seconds load_s, save_s and total_s, and file_MB.
//
// BM_FirstAndSecondDraw: the drawing drawn onto a 2000 x 1500 surface
// twice, fresh from building: first_s, second_s and their ratio.
//
// Files for other programs (bench/pdfexport_bench_compare.sh): with
// QD_PDF_BENCH_DXF set to a path the drawing is also written there as DXF
// (AC1015, $INSUNITS 4); QD_PDF_BENCH_PDF receives the PDF of BM_SavePDF,
// QD_PDF_BENCH_DWG the DWG that BM_LoadDWGAndSavePDF reads (written there
// first), QD_PDF_BENCH_DWG_PDF the PDF it saves, and QD_PDF_BENCH_PNG the second draw of BM_FirstAndSecondDraw.
// With QD_PDF_BENCH_HAIRLINES set, entities without a line weight are
// drawn as the thinnest lines (NullWidth 0) instead of one point wide, as
// LibreCAD prints them, for comparing the pictures.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer.h"
#include "export/CADtoDXF.h"
#include "export/CADtoPDF.h"
#include "larkspan/qdLibrary.h"
#include "platform/DeviceContext.h"
#include "platform/Png.h"
#include "platform/Streams.h"
#include "platform/Surface.h"
#include "GridDrawing.h"

namespace qd {
namespace {

using bench::BuildGrid;

constexpr int32_t PerKind = 250000;

double CpuSeconds() {
  timespec T{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The inflated bytes of the first page's content stream (object 5).
std::string PageContent(const std::string& File) {
  const std::size_t Obj = File.find("\r\n5 0 obj\r\n");
  const std::size_t LengthAt = File.find("/Length ", Obj);
  const std::size_t Length = std::stoul(File.substr(LengthAt + 8));
  const std::size_t Data = File.find("stream\r\n", LengthAt) + 8;
  std::string Out;
  z_stream Z{};
  inflateInit(&Z);
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(File.data() + Data));
  Z.avail_in = uInt(Length);
  char Buf[1 << 16];
  int R;
  do {
    Z.next_out = reinterpret_cast<Bytef*>(Buf);
    Z.avail_out = sizeof Buf;
    R = inflate(&Z, Z_NO_FLUSH);
    Out.append(Buf, sizeof Buf - Z.avail_out);
  } while (R == Z_OK);
  inflateEnd(&Z);
  return Out;
}

// Seconds zlib takes for Bytes at Level, and the size it gives.
double DeflateSeconds(const std::string& Bytes, int Level, double& MB) {
  const double Start = WallSeconds();
  uLongf Size = compressBound(uLong(Bytes.size()));
  std::string Out(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Bytes.data()),
            uLong(Bytes.size()), Level);
  benchmark::DoNotOptimize(Out.data());
  MB = double(Size) / 1e6;
  return WallSeconds() - Start;
}

void WriteFile(const char* Path, const std::string& Bytes) {
  TFileStream F(Path, TFileMode::Create);
  F.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

void BM_SavePDF(benchmark::State& State) {
  const auto Count = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(Count);
  rusage Built{};
  getrusage(RUSAGE_SELF, &Built);
  if (const char* Dxf = std::getenv("QD_PDF_BENCH_DXF")) {
    TqdCADtoDXF Writer(Image.get());
    Writer.SetVersion(acR2000);
    Writer.SaveToFile(Dxf);
  }
  TqdPDFExport Writer(Image.get());
  if (std::getenv("QD_PDF_BENCH_HAIRLINES") != nullptr) Writer.SetNullWidth(0);
  std::string File;
  double Seconds = 0, Cpu = 0;
  for (auto _ : State) {
    const double Wall0 = WallSeconds(), Cpu0 = CpuSeconds();
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    Seconds += WallSeconds() - Wall0;
    Cpu += CpuSeconds() - Cpu0;
    State.PauseTiming();
    File.assign(reinterpret_cast<const char*>(Stream.Memory()), std::size_t(Stream.GetSize()));
    State.ResumeTiming();
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  const std::string Content = PageContent(File);
  const double N = double(State.iterations());
  State.counters["entities"] = 4.0 * Count;
  State.counters["file_MB"] = double(File.size()) / 1e6;
  State.counters["content_MB"] = double(Content.size()) / 1e6;
  State.counters["peak_MiB"] = double(Usage.ru_maxrss) / 1024.0;
  State.counters["drawing_MiB"] = double(Built.ru_maxrss) / 1024.0;
  State.counters["save_s"] = Seconds / N;
  State.counters["save_cpu_s"] = Cpu / N;
  for (const int Level : {9, 6, 1}) {
    double MB = 0;
    const std::string L = std::to_string(Level);
    State.counters["deflate" + L + "_s"] = DeflateSeconds(Content, Level, MB);
    State.counters["deflate" + L + "_MB"] = MB;
  }
  if (const char* Out = std::getenv("QD_PDF_BENCH_PDF")) WriteFile(Out, File);
}
BENCHMARK(BM_SavePDF)->Arg(25000)->Arg(PerKind)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoadDWGAndSavePDF(benchmark::State& State) {
  const char* Path = std::getenv("QD_PDF_BENCH_DWG");
  if (Path == nullptr) {
    State.SkipWithError("QD_PDF_BENCH_DWG names no file");
    return;
  }
  InitializeLibrary();
  {
    const std::unique_ptr<TqdCADImage> Grid = BuildGrid(PerKind);
    TqdCADtoDWG Writer(Grid.get());
    Writer.SaveToFile(Path);
  }
  double Load = 0, Save = 0, LoadWall = 0, SaveWall = 0, Size = 0;
  for (auto _ : State) {
    const double Cpu0 = CpuSeconds(), Wall0 = WallSeconds();
    TqdDWGImage Image;
    Image.LoadFromFile(Path);
    const double Cpu1 = CpuSeconds(), Wall1 = WallSeconds();
    TqdPDFExport Writer(&Image);
    if (std::getenv("QD_PDF_BENCH_HAIRLINES") != nullptr) Writer.SetNullWidth(0);
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    const double Cpu2 = CpuSeconds(), Wall2 = WallSeconds();
    Load += Cpu1 - Cpu0;
    Save += Cpu2 - Cpu1;
    LoadWall += Wall1 - Wall0;
    SaveWall += Wall2 - Wall1;
    Size = double(Stream.GetSize());
    State.PauseTiming();
    if (const char* Out = std::getenv("QD_PDF_BENCH_DWG_PDF"))
      WriteFile(Out, std::string(reinterpret_cast<const char*>(Stream.Memory()), std::size_t(Stream.GetSize())));
    State.ResumeTiming();
  }
  const double N = double(State.iterations());
  State.counters["load_cpu_s"] = Load / N;
  State.counters["save_cpu_s"] = Save / N;
  State.counters["total_cpu_s"] = (Load + Save) / N;
  State.counters["load_s"] = LoadWall / N;
  State.counters["save_s"] = SaveWall / N;
  State.counters["total_s"] = (LoadWall + SaveWall) / N;
  State.counters["file_MB"] = Size / 1e6;
}
BENCHMARK(BM_LoadDWGAndSavePDF)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FirstAndSecondDraw(benchmark::State& State) {
  double First = 0, Second = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
    TSurface Surface(2000, 1500);
    State.ResumeTiming();
    for (double* Seconds : {&First, &Second}) {
      TDeviceContext DC(&Surface);
      const double Start = WallSeconds();
      Image->Draw(DC, TRect{0, 0, 2000, 1500});
      *Seconds += WallSeconds() - Start;
    }
    if (const char* Png = std::getenv("QD_PDF_BENCH_PNG")) {
      TFileStream F(Png, TFileMode::Create);
      WritePng(TDib::FromSurface(Surface, 24), F);
    }
  }
  const double N = double(State.iterations());
  State.counters["first_s"] = First / N;
  State.counters["second_s"] = Second / N;
  State.counters["first_to_second"] = Second > 0 ? First / Second : 0;
}
BENCHMARK(BM_FirstAndSecondDraw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qd
