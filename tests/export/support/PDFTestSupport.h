#pragma once
// Helpers of the PDF writer tests: saving to memory and to files, and the
// checks by programs we did not write (qpdf, poppler, MuPDF, Ghostscript)
// beside our own reading of the cross-reference table.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoPDF.h"
#include "platform/support/FileTestSupport.h"

namespace qd::test {

// The programs the PDF checks need that are not installed (empty: all are).
std::string MissingPDFTools();

// A new empty layout named Name, appended to the image's document.
TqdDXFLayout* AddLayout(TqdCADImage& Image, const std::string& Name);

// The exporter's output written to memory.
std::string SavePDF(TqdLarkspan& Exporter);

// Our own reading of the file's tail: every cross-reference entry points at
// the "N 0 obj" line of its object, the table starts at startxref, /Size is
// the entry count, and the file ends in "%%EOF".  Empty when all holds,
// else what does not.
std::string XrefProblems(const std::string& Bytes);

// Writes Bytes to Path and checks the file: qpdf --check exits 0, and
// Ghostscript (nullpage), mutool draw and pdftoppm render every page
// without a message; plus XrefProblems.  Returns what went wrong, empty
// when nothing did.
std::string PDFProblems(const std::string& Path, const std::string& Bytes);

// pdfinfo's fields ("Pages", "Page size", "Title", ...), values trimmed.
std::map<std::string, std::string> PDFInfo(const std::string& Path);

// The file rewritten by qpdf --qdf with every stream decompressed.
std::string QdfText(const std::string& Path);

// The content stream lines of every page, in page order, from QdfText.
std::vector<std::vector<std::string>> PageContents(const std::string& Path);

// A page rendered by pdftoppm at Dpi as RGB pixels (PPM), row 0 at the top.
struct TRendered {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  uint32_t At(int32_t X, int32_t Y) const;  // 0xRRGGBB
};
// Anti-aliased colours: clearly red, clearly blue.
bool IsReddish(uint32_t Rgb);
bool IsBluish(uint32_t Rgb);
int64_t CountPixels(const TRendered& R, bool (*Is)(uint32_t));
TRendered RenderPage(const std::string& Path, int32_t Page, int32_t Dpi, const std::string& PngCopy = std::string());

}  // namespace qd::test
