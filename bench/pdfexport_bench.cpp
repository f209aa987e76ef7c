// The PDF writer on a large drawing: 1,000,000 entities (250,000 each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a 1000 x 1000
// grid, the drawing of the DXF writer's bench) saved as one A4 page into
// memory.  The figure is the save alone; the drawing is built once.
//
// Counters: file_MB, drawing_MiB (the process's peak resident size once the
// drawing is built), peak_MiB (the same after the saves), save_s (one
// save), deflate_one_thread_s (the time zlib at level 9 takes for the
// page's content in one piece on one thread, measured apart on the inflated
// stream: the writer deflates long streams on several threads).
//
// With QD_PDF_BENCH_DXF set to a path, the drawing is also written there as
// DXF (AC1015, $INSUNITS 4), for other programs to convert to PDF beside
// this one (bench/pdfexport_bench_compare.sh).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "export/CADtoPDF.h"
#include "platform/Streams.h"
#include "GridDrawing.h"

namespace qd {
namespace {

using bench::BuildGrid;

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

// Seconds zlib takes for Bytes at level 9.
double DeflateSeconds(const std::string& Bytes) {
  const auto Start = std::chrono::steady_clock::now();
  uLongf Size = compressBound(uLong(Bytes.size()));
  std::string Out(Size, '\0');
  compress2(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Bytes.data()),
            uLong(Bytes.size()), 9);
  benchmark::DoNotOptimize(Out.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_SavePDF(benchmark::State& State) {
  const auto PerKind = static_cast<int32_t>(State.range(0));
  const std::unique_ptr<TqdCADImage> Image = BuildGrid(PerKind);
  rusage Built{};
  getrusage(RUSAGE_SELF, &Built);
  if (const char* Dxf = std::getenv("QD_PDF_BENCH_DXF")) {
    TqdCADtoDXF Writer(Image.get());
    Writer.SetVersion(acR2000);
    Writer.SaveToFile(Dxf);
  }
  TqdPDFExport Writer(Image.get());
  std::string File;
  double Seconds = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    State.PauseTiming();
    File.assign(reinterpret_cast<const char*>(Stream.Memory()), std::size_t(Stream.GetSize()));
    State.ResumeTiming();
  }
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  const std::string Content = PageContent(File);
  State.counters["entities"] = 4.0 * PerKind;
  State.counters["file_MB"] = double(File.size()) / 1e6;
  State.counters["content_MB"] = double(Content.size()) / 1e6;
  State.counters["peak_MiB"] = double(Usage.ru_maxrss) / 1024.0;
  State.counters["drawing_MiB"] = double(Built.ru_maxrss) / 1024.0;
  State.counters["save_s"] = Seconds / double(State.iterations());
  State.counters["deflate_one_thread_s"] = DeflateSeconds(Content);
  if (const char* Out = std::getenv("QD_PDF_BENCH_PDF")) {
    TFileStream F(Out, TFileMode::Create);
    F.WriteBuffer(File.data(), int64_t(File.size()));
  }
}
BENCHMARK(BM_SavePDF)->Arg(25000)->Arg(250000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace qd
