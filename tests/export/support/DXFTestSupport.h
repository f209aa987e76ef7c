#pragma once
// Helpers of the DXF writer tests: the drawing with every entity kind the
// writer handles and saving to memory; the strict reader of DXF group pairs
// that shares no code with the writer is platform/support/DXFGroupFile.h.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "platform/support/DXFGroupFile.h"

namespace qd::test {

// A new image with the default tables of a drawing built in code.
std::unique_ptr<TqdCADImage> NewImage();
// Registers Entity, loads it and appends it to the model layout (or to
// Layout); the image's document owns it afterwards.
template <class T>
T* Place(TqdCADImage& Image, std::unique_ptr<T> Entity, TqdDXFLayout* Layout = nullptr) {
  TqdDXFConverter* Doc = Image.GetConverter();
  T* Raw = Entity.get();
  Doc->Loads(Raw);
  (Layout != nullptr ? Layout : Doc->GetLayout(0))->AddEntity(std::unique_ptr<TqdDXFEntity>(Entity.release()));
  return Raw;
}

// Texts that must read back unchanged in every version.
inline constexpr const char* sUnicodeText = "Unicode+Chinese: \xC2\xB1" "1\xC2\xB0\xE7\x9D\xB7";
inline constexpr const char* sCafe = "caf\xC3\xA9";
// A caret must survive as a caret.
inline constexpr const char* sCaretText = "a^b ^J c";

// A drawing with every kind the writer handles: points, lines, solids (one
// extruded), 3D faces, circles, arcs, an extruded ellipse, 2-D, 3-D, mesh,
// polyface and lightweight polylines, splines of degree 2, 3 and 5, one
// without knots and one by fit points, texts, a 600-character MTEXT with
// CJK and a line break, an insert and a multiple insert with attributes,
// a dimension of each kind, a leader, a tolerance, a proxy with children
// and, in a paper layout, a viewport.  Counts (model space) are listed in
// EveryKindCounts.
void BuildEveryKind(TqdCADImage& Image);
// The MTEXT of BuildEveryKind, as stored.
std::string LongMText();

// The image saved by a DXF writer of Version to memory.
std::string SaveDXF(TqdCADImage& Image, uint8_t Version);

// The output folder of the tests' files: the test process's own, made on
// first use and removed when the process ends.
std::string OutputFolder();
void WriteFile(const std::string& Path, const std::string& Bytes);

}  // namespace qd::test
