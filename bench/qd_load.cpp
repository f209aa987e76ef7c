// A whole process that opens one drawing, for timing processes side by side
// (bench/process_compare.sh): the library's start-up (InitializeLibrary),
// the load through TqdDWGImage::LoadFromFile, and the exit; nothing drawn.
//
//   qd_load FILE.dwg                   load a DWG file
//   qd_load --solids [N] [--no-mesh]   load the benchmark drawing of N solids
//                                      (60; bench/SolidDrawing.h), meshed or
//                                      (--no-mesh) as wireframes
//   qd_load --write-empty FILE.dwg     write a drawing without entities
//                                      (release 2000) to FILE.dwg
//   -v                                 print the entity count of the model
//   -t                                 print the CPU time of the phases: up to
//                                      main, InitializeLibrary, the load
//
// Exit code 0 on success, 1 with a message on failure.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "SolidDrawing.h"
#include "acis/qdQuorvexWrapper.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer.h"
#include "larkspan/qdLibrary.h"

namespace {

using namespace qd;

// CPU time of the process so far, in milliseconds.
double CpuMs() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return 1e3 * double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + 1e-3 * double(U.ru_utime.tv_usec + U.ru_stime.tv_usec);
}

// Page faults of the process so far.
long Faults() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_minflt + U.ru_majflt;
}

int32_t ModelCount(TqdDXFConverter* Doc) {
  TqdDXFBlock* Model = Doc->GetLayoutCount() > 0 ? Doc->GetLayout(0)->GetBlockIfAny() : nullptr;
  return Model != nullptr ? Model->GetCount() : 0;
}

int Run(int Argc, char** Argv) {
  const double AtMain = CpuMs();
  const long FaultsAtMain = Faults();
  bool Verbose = false, NoMesh = false, Solids = false, Times = false;
  int32_t SolidCount = 60;
  std::string File, WriteEmpty;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if (A == "-v") {
      Verbose = true;
    } else if (A == "-t") {
      Times = true;
    } else if (A == "--no-mesh") {
      NoMesh = true;
    } else if (A == "--solids") {
      Solids = true;
      if (I + 1 < Argc && std::strspn(Argv[I + 1], "0123456789") == std::strlen(Argv[I + 1]))
        SolidCount = std::atoi(Argv[++I]);
    } else if (A == "--write-empty" && I + 1 < Argc) {
      WriteEmpty = Argv[++I];
    } else {
      File = A;
    }
  }
  InitializeLibrary();
  const double Initialized = CpuMs();
  const long FaultsInitialized = Faults();
  auto Report = [&] {
    if (Times)
      std::printf("CPU ms (page faults): %.2f (%ld) up to main, %.2f (%ld) InitializeLibrary, %.2f (%ld) the load\n",
                  AtMain, FaultsAtMain, Initialized - AtMain, FaultsInitialized - FaultsAtMain, CpuMs() - Initialized,
                  Faults() - FaultsInitialized);
  };
  if (!WriteEmpty.empty()) {
    TqdCADImage Image;
    Image.GetConverter()->CreateDefaultTables();
    Image.GetConverter()->EnsureDefaults();
    TqdCADtoDWG Writer(&Image);
    Writer.SaveToFile(WriteEmpty);
    return 0;
  }
  if (Solids) {
    const std::vector<std::string> Data = bench::SolidDrawingData(SolidCount);
    std::unique_ptr<TqdQuorvexThreadOff> Off;
    if (NoMesh) Off = std::make_unique<TqdQuorvexThreadOff>();
    TqdCADImage Image;
    TqdDXFConverter* Doc = Image.GetConverter();
    Doc->CreateDefaultTables();
    bench::LoadSolids(Doc, Data);
    if (Verbose) std::printf("%d solids\n", Doc->GetCurrentBlock()->GetCount());
    Report();
    return 0;
  }
  if (File.empty()) {
    std::fprintf(stderr, "usage: qd_load FILE.dwg | --solids [N] [--no-mesh] | --write-empty FILE.dwg [-v] [-t]\n");
    return 1;
  }
  TqdDWGImage Image;
  Image.LoadFromFile(File);
  if (Verbose) std::printf("%d entities in the model\n", ModelCount(Image.GetConverter()));
  Report();
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  try {
    return Run(Argc, Argv);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "qd_load: %s\n", E.what());
    return 1;
  }
}
