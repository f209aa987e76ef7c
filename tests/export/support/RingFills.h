#pragma once
// The ring files of the shared test data (fills/*.rings) and the drawing
// they stand for: one solid fill whose boundaries are the file's rings,
// beside a LINE (0,0)-(160,90).  Header-only, so that the benchmarks use
// the same drawing as the tests.
//
// The file: a first line starting with '#' saying what it holds, then per
// ring a line "ring N" and N lines "X Y" (drawing units).

#include <charconv>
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

}  // namespace qd::test
