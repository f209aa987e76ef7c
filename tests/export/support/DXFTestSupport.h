#pragma once
// Helpers of the DXF writer tests: a strict reader of DXF group pairs that
// shares no code with the writer, the drawing with every entity kind the
// writer handles, and saving to memory.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"

namespace qd::test {

struct TDXFGroup {
  int32_t Code;
  std::string Value;
};

// One record: its groups from the 0 group up to the next 0 group.
using TDXFRecord = std::vector<TDXFGroup>;

// A DXF file read as group pairs.  Every group is two lines ended by CR LF;
// a code line is an integer right-aligned in three columns (longer codes
// take as many as they need).  Anything else raises std::runtime_error
// naming the line.
class TDXFGroupFile {
public:
  explicit TDXFGroupFile(const std::string& Bytes);

  const std::vector<TDXFGroup>& Groups() const noexcept { return FGroups; }
  bool HasSection(const std::string& Name) const;
  // The records of a section (the SECTION and ENDSEC records left out).
  std::vector<TDXFRecord> Records(const std::string& Section) const;
  // The value groups of a header variable; empty when it is absent.
  std::vector<TDXFGroup> HeaderVar(const std::string& Name) const;
  // Record names of the ENTITIES section counted, VERTEX, SEQEND and the
  // ATTRIBs of inserts included.
  std::map<std::string, int32_t> EntityCounts() const;
  // Every value of code 5 and 105 (record handles), parsed as hexadecimal.
  std::vector<uint64_t> Handles() const;

private:
  std::vector<TDXFGroup> FGroups;
};

// The first value of Code in Record, or Default.
std::string ValueOf(const TDXFRecord& Record, int32_t Code, const std::string& Default = std::string());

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

// The output folder of the tests' files (made on first use).
std::string OutputFolder();
void WriteFile(const std::string& Path, const std::string& Bytes);

}  // namespace qd::test
