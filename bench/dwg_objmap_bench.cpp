// Loading an intact DWG 2000 drawing of many small records from memory:
// 24,000 circles and 128 lines saved by this project's writer (about
// 24,200 map entries, 1.3 MB).  As the object map is read, every entry's
// record is looked at (its own handle against the entry's, read from the
// bytes); the full look at the map and the records' CRCs runs only where
// they differ, so an intact load costs what it did before the check.
//
// - BM_LoadIntact: the whole load (TqdDWGImage::LoadFromStream).
// - BM_ReadHeader/damaged:0 and damaged:1: the header stage alone (file
//   header, sections, classes, object map), of the intact drawing and of
//   a copy whose one record carries a damaged own handle (a bit flipped),
//   for which the whole map is looked at again.
//
// Instructions, not time, are the figure to compare between builds: with
// QD_DWG_OBJMAP_OUT=<path> the drawing is written to that path, and
//   valgrind --tool=callgrind --toggle-collect='qd::TqdDWGImage::LoadFromStream*'
//   build-rel/bench/qd_load <path>
// (one command) counts the instructions of one load.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_writer.h"
#include "platform/Streams.h"

namespace qd {
namespace {

constexpr int32_t Circles = 24000;
constexpr int32_t Lines = 128;

template <class T>
void AddToModel(TqdDXFConverter* Doc, TqdDXFBlock* Model, std::unique_ptr<T> E) {
  Doc->Loads(E.get());
  Model->AddEntity(std::unique_ptr<TqdDXFEntity>(E.release()));
}

// The drawing as saved (written once per program).
const std::vector<uint8_t>& Drawing() {
  static const std::vector<uint8_t> Bytes = [] {
    TqdCADImage Image;
    TqdDXFConverter* Doc = Image.GetConverter();
    Doc->CreateDefaultTables();
    Doc->EnsureDefaults();
    TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
    for (int32_t I = 0; I < Circles; ++I) {
      auto C = std::make_unique<TqdDXFCircle>();
      C->SetPoint(TFPoint{double(I % 160), double(I / 160), 0});
      C->SetRadius(0.3 + 0.1 * (I % 3));
      AddToModel(Doc, Model, std::move(C));
    }
    for (int32_t I = 0; I < Lines; ++I) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(TFPoint{0, double(I), 0});
      L->SetPoint1(TFPoint{160, double(I) + 0.5, 0});
      AddToModel(Doc, Model, std::move(L));
    }
    Image.RecalcExtents();
    TqdCADtoDWG Writer(&Image);
    Writer.Clock = [] { return 46370.5; };
    TMemoryStream S;
    Writer.SaveToStream(S);
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    std::vector<uint8_t> R(P, P + S.GetSize());
    if (const char* Out = std::getenv("QD_DWG_OBJMAP_OUT"))
      if (std::FILE* F = std::fopen(Out, "wb")) {
        std::fwrite(R.data(), 1, R.size(), F);
        std::fclose(F);
      }
    return R;
  }();
  return Bytes;
}

// The drawing with one bit of the own handle of a record in the middle of
// the map flipped (the record's CRC then fails): the record at Offset,
// MS size, BS type, RL data bits, then the handle's code byte and value.
std::vector<uint8_t> Damaged() {
  std::vector<uint8_t> F = Drawing();
  TqdDWGImage Image;
  TMemoryStream Stream(F);
  TdwgReader Reader(Image.GetConverter(), &Stream);
  Reader.ReadHeader();
  TqdObjectsMapItem Item{};
  Reader.ObjectsMap.GetItem(Reader.ObjectsMap.GetCount() / 2, Item);
  std::size_t P = std::size_t(Item.Offset) + 2;
  if ((F[P - 1] & 0x80) != 0) P += 2;
  const unsigned Prefix = F[P] >> 6;
  const std::size_t Bit = P * 8 + 2 + (Prefix == 0 ? 16 : Prefix == 1 ? 8 : 0) + 32 + 8 + 7;
  F[Bit / 8] ^= uint8_t(0x80u >> (Bit % 8));
  return F;
}

void BM_LoadIntact(benchmark::State& State) {
  const std::vector<uint8_t>& Bytes = Drawing();
  int32_t Entries = 0;
  for (auto _ : State) {
    TMemoryStream S(Bytes);
    TqdDWGImage Image;
    Image.LoadFromStream(S);
    benchmark::DoNotOptimize(Image.GetConverter());
  }
  {
    TqdDWGImage Image;
    TMemoryStream Stream(Bytes);
    TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.ReadHeader();
    Entries = Reader.ObjectsMap.GetCount();
  }
  State.counters["map entries"] = Entries;
  State.counters["file MB"] = double(Bytes.size()) / 1e6;
  State.counters["entries/s"] = benchmark::Counter(double(Entries) * double(State.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadIntact)->Unit(benchmark::kMillisecond);

void BM_ReadHeader(benchmark::State& State) {
  const std::vector<uint8_t> Bytes = State.range(0) != 0 ? Damaged() : Drawing();
  std::size_t Notes = 0;
  for (auto _ : State) {
    TqdDWGImage Image;
    TMemoryStream Stream(Bytes);
    TdwgReader Reader(Image.GetConverter(), &Stream);
    Reader.ReadHeader();
    Notes = Reader.LoadNotes.size();
    benchmark::DoNotOptimize(Reader.ObjectsMap.GetCount());
  }
  State.counters["notes"] = double(Notes);
}
BENCHMARK(BM_ReadHeader)->Arg(0)->Arg(1)->ArgName("damaged")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qd
