#pragma once
// Helpers of the SVG and HP-GL/2 writer tests: the checks of programs we
// did not write (xmllint, rsvg-convert, hp2xx) and our own reading of an
// HP-GL/2 file with its PCL raster blocks.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dib.h"
#include "platform/Types.h"

namespace qd::test {

// ---------------------------------------------------------------- SVG

// The SVG programs that are not installed (empty: all are).
std::string MissingSVGTools();

// Writes Bytes to Path; xmllint --noout --nonet must accept it and
// rsvg-convert -w Width must render it without a message into Png.
// Returns what went wrong, empty when nothing did.
std::string SVGProblems(const std::string& Path, const std::string& Bytes, const std::string& Png,
                        int32_t Width = 1000);

// A PNG file as a bitmap (empty when it cannot be read).
TDib ReadPngFile(const std::string& Path);

// The box of the pixels that are not white (Right, Bottom inclusive);
// Right < Left when there is none.
struct TPixelBox {
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
};
TPixelBox InkBox(const TDib& Dib);

// Clear colours (anti-aliasing and JPEG noise allowed), from 0xAARRGGBB.
bool IsRed(uint32_t ARGB);
bool IsGreen(uint32_t ARGB);
bool IsBlue(uint32_t ARGB);
bool IsWhite(uint32_t ARGB);
int64_t CountPixels(const TDib& Dib, bool (*Is)(uint32_t));

// ---------------------------------------------------------------- HP-GL/2

// A PCL raster block.
struct THPGLRaster {
  int32_t Width = 0;   // ESC*r#S
  int32_t Height = 0;  // ESC*r#T
  int32_t Rows = 0;    // ESC*b#W rows sent
  int64_t BadRows = 0; // rows whose byte count is not 4 x Width
};

struct THPGLPage {
  // The box of every coordinate of PU, PD, PA and RA.
  int64_t MinX = INT64_MAX, MinY = INT64_MAX, MaxX = INT64_MIN, MaxY = INT64_MIN;
  int64_t Points = 0;
  int64_t Strokes = 0;    // PD points
  int64_t Rectangles = 0; // RA fills
  int64_t Polygons = 0;   // FP fills
  // The points (PU, PD) of each polygon buffer, from PM0 to PM2.
  std::vector<int64_t> PolygonPoints;
  // PD points that follow a raster block on this page.
  int64_t StrokesAfterRaster = 0;
  std::vector<THPGLRaster> Rasters;
};

struct THPGLFile {
  std::vector<THPGLPage> Pages;
  // PC1 colours in file order, as 0xRRGGBB.
  std::vector<uint32_t> PenColors;
  // What breaks the framing (PJL head, command syntax, PCL escapes, the
  // job end, a "PG;" after the last page, polygon mode not left or entered
  // twice); empty when all holds.
  std::string Problems;
};

// Our own reading of a file of the HP-GL/2 writer.
THPGLFile ReadHPGL(const std::string& Bytes);

// Rings of a fill, each a list of points.
using TRings = std::vector<std::vector<TPoint>>;

// The rings of a poly-polygon as a writer is given it: Count rings, the
// points of each after those of the one before (a negative count as 0).
TRings RingsOf(const TPoint* Points, const int32_t* Counts, int32_t Count);

// The fills of a file of the HP-GL/2 writer read command by command, in
// plotter units: each polygon buffer (PM0 to PM2, a ring begun by each
// PU) that FP fills, and each rectangle of RA as a ring of four points;
// what is filled in white (PC1,255,255,255, a page's background) is left
// out.  Each fills even-odd on its own, what the file inks their union.
// An FP that asks for another fill rule goes to Problems.
std::vector<TRings> HPGLFills(const std::string& Bytes, std::string* Problems = nullptr);

// Writes Bytes to Path and renders each of its Pages pages with
// hp2xx -m png -P n:n into PngStem-n.png; every render must report
// "Unexpected event(s): 0".  Returns what went wrong, empty when nothing
// did.
std::string HPGLProblems(const std::string& Path, const std::string& Bytes, int32_t Pages,
                         const std::string& PngStem);

}  // namespace qd::test
