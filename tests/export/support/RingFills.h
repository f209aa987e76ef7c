#pragma once
// The ring files of the shared test data (fills/*.rings) and the drawing
// they stand for: one solid fill whose boundaries are the file's rings,
// beside a LINE (0,0)-(160,90), and fills made from a seed.  Header-only,
// so that the benchmarks use the same drawings as the tests.
//
// The file: a first line starting with '#' saying what it holds, then per
// ring a line "ring N" and N lines "X Y" (drawing units).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"

namespace qd::test {

using TFRings = std::vector<std::vector<TF2DPoint>>;

// The rings of a .rings file; std::runtime_error naming the line when the
// file does not hold what it should.
inline TFRings ReadRingsFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot open " + Path);
  TFRings Rings;
  std::string Line;
  int64_t Number = 0;
  int64_t Left = 0;  // points still due in the current ring
  auto Fail = [&](const char* What) {
    throw std::runtime_error(Path + ":" + std::to_string(Number) + ": " + What);
  };
  auto Parse = [&](const char*& From, const char* End, double& V) {
    while (From < End && *From == ' ') ++From;
    const auto R = std::from_chars(From, End, V);
    if (R.ec != std::errc()) Fail("not a number");
    From = R.ptr;
  };
  while (std::getline(In, Line)) {
    ++Number;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Number == 1) {
      if (Line.empty() || Line[0] != '#') Fail("no '#' line first");
      continue;
    }
    if (Left == 0) {
      if (Line.rfind("ring ", 0) != 0) Fail("'ring N' expected");
      const char* From = Line.data() + 5;
      const auto R = std::from_chars(From, Line.data() + Line.size(), Left);
      if (R.ec != std::errc() || Left <= 0 || Left > 10'000'000) Fail("bad ring size");
      Rings.emplace_back();
      Rings.back().reserve(std::size_t(Left));
      continue;
    }
    const char* From = Line.data();
    const char* End = From + Line.size();
    TF2DPoint P{};
    Parse(From, End, P.X);
    Parse(From, End, P.Y);
    Rings.back().push_back(P);
    --Left;
  }
  if (Left != 0 || Rings.empty()) Fail("the last ring is short");
  return Rings;
}

// The size in bytes of the file's point lines, "X Y" and a line end each:
// what the rings take as text.
inline int64_t RingsFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary | std::ios::ate);
  return In ? int64_t(In.tellg()) : 0;
}

// Adds to the model of Image one solid fill (a curve polygon) of Color
// whose boundaries are Rings, each a closed polyline path, and a LINE
// (0,0)-(160,90); the extents are measured again.
inline void AddRingFill(TqdCADImage& Image, const TFRings& Rings, int32_t Color = 0x0000FF) {
  TqdDXFConverter* Doc = Image.GetConverter();
  auto Fill = std::make_unique<TqdCADCurvePolygon>();
  for (std::size_t I = 0; I < Rings.size(); ++I) {
    const uint8_t Flags = I == 0 ? Tqd2DBoundaryList::FlagPolyline | Tqd2DBoundaryList::FlagExternal
                                 : Tqd2DBoundaryList::FlagPolyline;
    Tqd2DBoundaryList* Path = Fill->AddBoundaryList(Flags);
    auto Ring = std::make_unique<Tqd2DPolyline>();
    Ring->SetClosed(true);
    for (const TF2DPoint& P : Rings[I]) Ring->AddVertex(P);
    Path->Add(std::move(Ring));
  }
  Fill->SetColor(Color);
  TqdDXFEntity* Added = Fill.get();
  Doc->Loads(Added);
  Doc->GetLayout(0)->AddEntity(std::move(Fill));
  auto Line = std::make_unique<TqdDXFLine>();
  Line->SetPoint(TFPoint{0, 0, 0});
  Line->SetPoint1(TFPoint{160, 90, 0});
  TqdDXFEntity* LineAdded = Line.get();
  Doc->Loads(LineAdded);
  Doc->GetLayout(0)->AddEntity(std::move(Line));
  Image.RecalcExtents();
}

// ---------------------------------------------------------------- made fills

// Numbers from a seed, the same on every platform (a 64-bit linear
// congruential generator; its upper bits).
class TSeeded {
public:
  explicit TSeeded(uint64_t Seed) : State(Seed) {}
  // A whole number from 0 to Range - 1 (Range > 0).
  int64_t Below(int64_t Range) {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return int64_t((State >> 24) % uint64_t(Range));
  }

private:
  uint64_t State;
};

// Rings of Sizes[I] points each, every point anywhere in the square from
// (0, 0) to (Side, Side) on whole units: rings crossing themselves and
// each other everywhere.
inline TFRings RandomRings(uint64_t Seed, const std::vector<int32_t>& Sizes, int64_t Side) {
  TSeeded Gen(Seed);
  TFRings Rings;
  for (const int32_t N : Sizes) {
    Rings.emplace_back();
    for (int32_t I = 0; I < N; ++I) Rings.back().push_back(TF2DPoint{double(Gen.Below(Side + 1)), double(Gen.Below(Side + 1))});
  }
  return Rings;
}

// Count triangles, each corner anywhere in the square of Side units.
inline TFRings RandomTriangles(uint64_t Seed, int32_t Count, int64_t Side) {
  return RandomRings(Seed, std::vector<int32_t>(std::size_t(Count), 3), Side);
}

// Rings of 3 to MaxRing points, up to Points points in all, each a random
// scribble within a square of its own (from MinOwn to MaxOwn units a
// side) at a random place in the square of Side units: tangles small and
// large over one another.
inline TFRings RandomRingSet(uint64_t Seed, int64_t Points, int64_t Side, int32_t MaxRing, int64_t MinOwn,
                             int64_t MaxOwn) {
  TSeeded Gen(Seed);
  TFRings Rings;
  for (int64_t Made = 0; Made < Points;) {
    const int32_t N = int32_t(std::min<int64_t>(3 + Gen.Below(MaxRing - 2), std::max<int64_t>(Points - Made, 3)));
    const int64_t Own = MinOwn + Gen.Below(MaxOwn - MinOwn + 1);
    const int64_t X = Gen.Below(Side - Own + 1), Y = Gen.Below(Side - Own + 1);
    Rings.emplace_back();
    for (int32_t I = 0; I < N; ++I)
      Rings.back().push_back(TF2DPoint{double(X + Gen.Below(Own + 1)), double(Y + Gen.Below(Own + 1))});
    Made += N;
  }
  return Rings;
}

// A band wound Turns times round the middle of a square of Side units: one
// ring of N points, out along one side of the band and back along the
// other, that no ring crosses (a fill that cuts cheaply).
inline TFRings Spiral(int32_t N, double Turns, double Side) {
  std::vector<TF2DPoint> Ring;
  const int32_t Half = N / 2;
  const double Middle = Side / 2, Pitch = Side / 2 / (Turns + 1), Width = Pitch / 2;
  for (int32_t K = 0; K < 2; ++K)
    for (int32_t I = 0; I < Half; ++I) {
      const double T = (K == 0 ? I : Half - 1 - I) / double(Half - 1);
      const double A = 2 * 3.14159265358979323846 * Turns * T;
      const double R = Pitch * Turns * T + Pitch / 4 + (K == 0 ? 0 : Width);
      Ring.push_back(TF2DPoint{Middle + R * std::cos(A), Middle + R * std::sin(A)});
    }
  return {Ring};
}

}  // namespace qd::test
