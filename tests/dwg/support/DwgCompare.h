#pragma once
// One comparison of a document with the document its saved DWG file reads
// back as: header values, tables (layers, line types with their elements,
// text and dimension styles, blocks), and per layout and per block the
// entities in order with kind, handle, layer, colour and extents.
//
// The kinds the DWG writer writes otherwise by design are expected, not
// reported: solids, regions, bodies, proxies and flattened kinds come back
// as the records of their parts (the first carries the entity's handle,
// the others stand before the next entity's handle), pictures as OLE frame
// tiles, kinds without a record as invisible points, helices as splines,
// tables as inserts, plain and gradient polygons as the filled region a
// solid hatch reads as, colours as their indexes, and an entity's line
// weight 0 as by layer (they share one code in the file).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qd {
class TqdCADImage;
class TqdDXFConverter;
class TqdDXFEntity;
class TqdDWGImage;
}

namespace qd::test {

// The differences found between A and B (empty: none), each a line naming
// where it is.  Layouts: compare the paper layouts by name too.
std::vector<std::string> CompareDWGDocuments(TqdDXFConverter& A, TqdDXFConverter& B, bool Layouts = true);

// A change made to a document (a fresh read of a file) and a part of the
// first difference the comparison must report for it ("" none).
struct TDocumentChange {
  const char* Name;
  const char* Expected;
  std::function<void(TqdDXFConverter&)> Change;
};

// Each case: File read afresh, changed, compared with A (as CompareDWGDocuments
// (A, changed)); a failure of the running test where the first difference
// does not name the case's Expected.
void ExpectChangesFound(TqdDXFConverter& A, const std::vector<uint8_t>& File,
                        const std::vector<TDocumentChange>& Cases);

// Takes the entity of Handle out of the block or layout that holds it (the
// entity goes into Removed), and loads the blocks and their inserts again,
// as a reader does after it changed a block: Doc as a file without that
// entity reads.  A failure of the running test when no block holds it.
void RemoveEntity(TqdDXFConverter& Doc, uint64_t Handle, std::vector<std::unique_ptr<TqdDXFEntity>>& Removed);

// What a save must leave alone: the handle seed; per table its items'
// handles; the layouts; per layout's block and per block its entities'
// handles with the number of their children and of their internal group's
// items.
std::vector<uint64_t> DocumentDigest(TqdDXFConverter& Doc);

// Image saved as an R2000 file (at a fixed time), and such a file read.
std::vector<uint8_t> SaveAsR2000(TqdCADImage& Image);
std::unique_ptr<TqdDWGImage> LoadDWGBytes(const std::vector<uint8_t>& Bytes);

// File written to Path and listed by GDAL's ogrinfo: per layer, the
// geometry lines of its features in order ("LINESTRING Z (...)"); a failed
// run gives the layer "(ogrinfo failed)" with the tool's output.
std::map<std::string, std::vector<std::string>> GdalGeometries(const std::string& Path,
                                                               const std::vector<uint8_t>& File);

// The numbers of such a geometry line, in order.
std::vector<double> GeometryNumbers(const std::string& Line);

}  // namespace qd::test
