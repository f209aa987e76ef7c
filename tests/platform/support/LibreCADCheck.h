#pragma once
// Drawings opened in LibreCAD on a virtual display through
// tools/librecad_open.sh: whether LibreCAD reads each file whole, with a
// screenshot of each beside the test's other output.

#include <string>
#include <vector>

namespace qd::test {

struct TLibreCADResult {
  // False when LibreCAD or a display tool is missing (the test skips).
  bool Ran = false;
  // The script's line for each file that LibreCAD did not read whole
  // ("FAIL <file>: <why>"); empty when every file passed.
  std::vector<std::string> Failures;
  // Every line the script printed, for the test's message.
  std::string Output;
};

// Opens each of Files in LibreCAD, one program start per file, all on one
// virtual display; the screenshots go to OutFolder as
// <file name without extension>_librecad.png.
TLibreCADResult OpenInLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder);

// A DXF file printed by LibreCAD (librecad dxf2pdf, fitted to the page:
// LibreCAD takes the page from the file's paper limits), rendered in grey
// by pdftoppm: the page in pixels and the box around its ink (the pixels
// clearly darker than the paper).
struct TLibreCADPage {
  std::string File;     // the DXF file
  bool Printed = false; // a PDF came out and pdftoppm rendered its page
  int32_t Width = 0, Height = 0;
  int64_t InkPixels = 0;
  int32_t InkLeft = 0, InkTop = 0, InkRight = -1, InkBottom = -1;  // right < left: no ink
  // The share of the page's width and height that the ink box spans.
  double InkWidthShare() const { return Width > 0 ? double(InkRight - InkLeft + 1) / Width : 0.0; }
  double InkHeightShare() const { return Height > 0 ? double(InkBottom - InkTop + 1) / Height : 0.0; }
};

struct TLibreCADPrint {
  // False when librecad or pdftoppm is missing (the test skips).
  bool Ran = false;
  std::vector<TLibreCADPage> Pages;  // one per file, in the order given
  std::string Output;                // what LibreCAD printed, for messages
};

// Prints each of Files with one run of LibreCAD on Qt's offscreen platform
// (no display needed); the PDFs and the PNGs of their pages go to OutFolder
// as <file name without extension>.pdf and <...>_librecad_page.png.
TLibreCADPrint PrintWithLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder);

}  // namespace qd::test
