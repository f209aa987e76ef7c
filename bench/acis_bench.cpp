// Solids: the torus of the sample files read and meshed into blocks, and a
// generated SAT model of N boxes (one body, N lumps, six plane faces each)
// read and meshed, or read as a wireframe, so that the time per face can be
// compared across N.  With QD_ACIS_PNG set to a file name, the torus is
// also drawn once (seen from above and to the side) into that PNG.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv.h"
#include "foundation/qdFunction_colors.h"
#include "drawing/CADImage.h"
#include "platform/Dib.h"
#include "platform/Png.h"
#include "platform/Streams.h"

namespace {

using namespace qd;

// N unit boxes in a row, level 700 records: body, transform, then per box
// a lump, a shell, six faces, six loops, 24 coedges, 12 edges with their
// curves, 8 vertices with their points, six planes.
std::string BoxesSat(int32_t N) {
  std::ostringstream O;
  O << "700 0 1 0 \r\n@8 generated @12 ACIS 32.0 NT @24 Tue Apr 26 10:25:44 2022 \r\n1 1e-06 1e-10 \r\n";
  O << "body $-1 -1 $-1 $2 $-1 $1 #\r\n";
  O << "transform $-1 -1 1 0 0 0 1 0 0 0 1 0 0 0 1 no_rotate no_reflect no_shear #\r\n";
  const int32_t Size = 84;
  const int32_t Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const double Normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  // The twelve edges by their corners, lower corner first.
  std::vector<std::pair<int32_t, int32_t>> Edges;
  auto EdgeOf = [&](int32_t A, int32_t B) {
    const auto Key = std::make_pair(std::min(A, B), std::max(A, B));
    for (std::size_t I = 0; I < Edges.size(); ++I)
      if (Edges[I] == Key) return int32_t(I);
    Edges.push_back(Key);
    return int32_t(Edges.size() - 1);
  };
  for (const auto& F : Faces)
    for (int32_t K = 0; K < 4; ++K) EdgeOf(F[K], F[(K + 1) % 4]);
  for (int32_t B = 0; B < N; ++B) {
    const int32_t Base = 2 + B * Size;
    const int32_t Lump = Base, Shell = Base + 1, Face = Base + 2, Loop = Base + 8, CoEdge = Base + 14,
                  Edge = Base + 38, Curve = Base + 50, Vertex = Base + 62, Point = Base + 70, Surface = Base + 78;
    auto R = [](int32_t I) { return "$" + std::to_string(I); };
    auto Corner = [&](int32_t C) {
      return std::array<double, 3>{double(C & 1) + 2.0 * B, double((C >> 1) & 1), double((C >> 2) & 1)};
    };
    O << "lump $-1 -1 $-1 " << (B + 1 < N ? R(Lump + Size) : "$-1") << " " << R(Shell) << " $0 #\r\n";
    O << "shell $-1 -1 $-1 $-1 $-1 " << R(Face) << " $-1 " << R(Lump) << " #\r\n";
    for (int32_t F = 0; F < 6; ++F)
      O << "face $-1 -1 $-1 " << (F < 5 ? R(Face + F + 1) : "$-1") << " " << R(Loop + F) << " " << R(Shell)
        << " $-1 " << R(Surface + F) << " forward single #\r\n";
    for (int32_t F = 0; F < 6; ++F) O << "loop $-1 -1 $-1 $-1 " << R(CoEdge + 4 * F) << " " << R(Face + F) << " #\r\n";
    std::vector<int32_t> EdgeCoEdge(12, -1);
    for (int32_t F = 0; F < 6; ++F)
      for (int32_t K = 0; K < 4; ++K) {
        const int32_t A = Faces[F][K], Bc = Faces[F][(K + 1) % 4];
        const int32_t E = EdgeOf(A, Bc);
        if (EdgeCoEdge[std::size_t(E)] < 0) EdgeCoEdge[std::size_t(E)] = CoEdge + 4 * F + K;
        O << "coedge $-1 -1 $-1 " << R(CoEdge + 4 * F + (K + 1) % 4) << " " << R(CoEdge + 4 * F + (K + 3) % 4)
          << " $-1 " << R(Edge + E) << (A > Bc ? " reversed " : " forward ") << R(Loop + F) << " $-1 #\r\n";
      }
    for (int32_t E = 0; E < 12; ++E)
      O << "edge $-1 -1 $-1 " << R(Vertex + Edges[std::size_t(E)].first) << " 0 " << R(Vertex + Edges[std::size_t(E)].second)
        << " 1 " << R(EdgeCoEdge[std::size_t(E)]) << " " << R(Curve + E) << " forward @7 unknown #\r\n";
    for (int32_t E = 0; E < 12; ++E) {
      const auto P = Corner(Edges[std::size_t(E)].first), Q = Corner(Edges[std::size_t(E)].second);
      O << "straight-curve $-1 -1 $-1 " << P[0] << " " << P[1] << " " << P[2] << " " << Q[0] - P[0] << " "
        << Q[1] - P[1] << " " << Q[2] - P[2] << " I I #\r\n";
    }
    for (int32_t V = 0; V < 8; ++V) {
      int32_t E = 0;
      while (Edges[std::size_t(E)].first != V && Edges[std::size_t(E)].second != V) ++E;
      O << "vertex $-1 -1 $-1 " << R(Edge + E) << " " << R(Point + V) << " #\r\n";
    }
    for (int32_t V = 0; V < 8; ++V) {
      const auto P = Corner(V);
      O << "point $-1 -1 $-1 " << P[0] << " " << P[1] << " " << P[2] << " #\r\n";
    }
    for (int32_t F = 0; F < 6; ++F) {
      const auto P = Corner(Faces[F][0]);
      O << "plane-surface $-1 -1 $-1 " << P[0] << " " << P[1] << " " << P[2] << " " << Normals[F][0] << " "
        << Normals[F][1] << " " << Normals[F][2] << " " << (Normals[F][2] != 0 ? "1 0 0" : "0 0 1")
        << " forward_v I I I I #\r\n";
    }
  }
  O << "End-of-ACIS-data \r\n";
  return O.str();
}

void BM_Torus(benchmark::State& State) {
  const std::string Text = test::ReadDxfSolid(test::TorusPath("r2010"));
  for (auto _ : State) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
    benchmark::DoNotOptimize(test::AddSolid(Doc.Get(), Text));
  }
}
BENCHMARK(BM_Torus)->Unit(benchmark::kMillisecond);

// Range(0): boxes; Range(1): 1 meshed, 0 wireframe.
void BM_Boxes(benchmark::State& State) {
  const auto N = int32_t(State.range(0));
  const std::string Text = BoxesSat(N);
  const bool Mesh = State.range(1) != 0;
  std::unique_ptr<TqdQuorvexThreadOff> Off;
  if (!Mesh) Off = std::make_unique<TqdQuorvexThreadOff>();
  for (auto _ : State) {
    // Timed: reading and meshing into the document; not timed: making and
    // freeing the document (freeing a heap of this size costs the
    // allocator more per object the larger it is).
    State.PauseTiming();
    TqdConverterRef Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
    State.ResumeTiming();
    const TqdDXF3dSolid* S = test::AddSolid(Doc.Get(), Text);
    State.PauseTiming();
    if (Mesh && (S->GetFaces() == nullptr || S->GetFaces()->size() != std::size_t(6 * N)))
      State.SkipWithError("not every face meshed");
    Doc.Reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * 6 * N);  // faces
}
BENCHMARK(BM_Boxes)
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->ArgNames({"boxes", "mesh"})
    ->Unit(benchmark::kMillisecond);

// The torus drawn on a picture 800 wide, seen from above and to the side.
void BM_TorusPicture(benchmark::State& State) {
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXF3dSolid* E = test::AddSolid(Doc, test::ReadDxfSolid(test::TorusPath("r2010")));
  TqdColorCAD Blue;
  MakeColorCAD(0, 5, Blue);  // colour index 5
  E->SetColorCAD(Blue);
  TqdDXFVport* View = Doc->GetActiveVport();
  View->SetViewDirection({1, -1, 1});
  Doc->SetActiveView(View);
  Image.ApplyLoadedView(Doc);
  Image.RecalcExtents();
  // The picture keeps the drawing's proportions: the image stretches to the
  // rectangle it is given.
  const int32_t Width = 800;
  const int32_t Height = std::max(1, int32_t(Width * double(Image.GetHeight()) / std::max(1, Image.GetWidth())));
  TSurface Picture(Width, Height);
  for (auto _ : State) {
    TDeviceContext DC(&Picture);
    Image.Draw(DC, TRect{0, 0, Width, Height});
  }
  if (const char* Path = std::getenv("QD_ACIS_PNG")) {
    const std::vector<uint8_t> Png = EncodePng(TDib::FromSurface(Picture, 24));
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Png.data()), std::streamsize(Png.size()));
  }
}
BENCHMARK(BM_TorusPicture)->Unit(benchmark::kMillisecond);

}  // namespace
