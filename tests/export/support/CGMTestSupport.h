#pragma once
// Helpers of the CGM writer tests: our own walker over a binary metafile,
// which checks every element's framing and the file's structure, and the
// renders of LibreOffice (its CGM import) for the probes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace qd::test {

struct TCgmElement {
  int32_t Class = 0;
  int32_t Id = 0;
  std::size_t Offset = 0;            // of the header word
  std::string Params;                // the parameter bytes of every partition, no pads
  std::vector<int32_t> Partitions;   // the length of each partition (long form)
  bool LongForm = false;
  int32_t Picture = -1;              // the picture it lies in (0 the first)
  // The I-th parameter word, signed.
  int32_t Word(std::size_t I) const;
  bool Is(int32_t C, int32_t I) const { return Class == C && Id == I; }
};

// Element classes and ids the tests name.
namespace cgm {
constexpr int32_t Delimiter = 0, Descriptor = 1, PictureDescriptor = 2, Control = 3, Primitive = 4, Attribute = 5;
constexpr int32_t BeginMetafile = 1, EndMetafile = 2, BeginPicture = 3, BeginBody = 4, EndPicture = 5;
constexpr int32_t ColourMode = 2, VdcExtent = 6, Background = 7;
constexpr int32_t ClipRectangle = 5, ClipIndicator = 6;
constexpr int32_t Polyline = 1, Polygon = 7, PolygonSet = 8, CellArray = 9, Rectangle = 11;
constexpr int32_t LineWidth = 3, LineColour = 4, FillColour = 23, ColourTable = 34;
}  // namespace cgm

struct TCgmCells {
  int32_t Width = 0, Height = 0;
  bool Indexed = false;
  int32_t Precision = 0;  // the local colour precision written
  TPoint P, Q, R;
  std::vector<uint32_t> Rgb;  // 0xRRGGBB, row 0 first (indices resolved)
};

struct TCgmFile {
  std::vector<TCgmElement> Elements;
  std::vector<TRect> Extents;   // the VDC EXTENT of each picture (Left, Bottom, Right, Top as written)
  std::vector<TCgmCells> Images;
  // Everything wrong, one finding a line; empty when the file is sound.
  std::string Problems;
  int32_t Count(int32_t Class, int32_t Id) const;
  std::vector<const TCgmElement*> All(int32_t Class, int32_t Id) const;
};

// Every ring of the POLYGON (one ring) and POLYGON SET elements (a ring
// ends at a vertex whose edge flag closes it), in file order.
std::vector<std::vector<TPoint>> FilledRings(const TCgmFile& F);

// The rings of one POLYGON (one ring) or POLYGON SET element.
std::vector<std::vector<TPoint>> ElementRings(const TCgmElement& E);

// A picture of Width x Height pixels of Unit VDC units each, from the VDC
// point Origin (pixel (I, J) covers X from Origin.X + I * Unit, Y from
// Origin.Y + J * Unit), a pixel inked where its centre lies inside: what
// a reader fills, sampled.
struct TInkGrid {
  int32_t Width = 0, Height = 0;
  double Unit = 1;
  TPoint Origin{};
  std::vector<uint8_t> Ink;  // row by row, 1 inked
  TInkGrid(int32_t W, int32_t H, double U, TPoint O = {})
      : Width(W), Height(H), Unit(U), Origin(O), Ink(std::size_t(W) * std::size_t(H), 0) {}
  // Inks the even-odd fill of the rings (each closed from its last point
  // to its first) over what is inked already: one filled area, as a
  // reader fills one element.
  void FillEvenOdd(const std::vector<std::vector<TPoint>>& Rings);
  bool At(int32_t X, int32_t Y) const { return Ink[std::size_t(Y) * std::size_t(Width) + std::size_t(X)] != 0; }
  int64_t Count() const;
};

// The fill of the file's POLYGON and POLYGON SET elements: each element
// filled even-odd on its own, their union.
TInkGrid FileInk(const TCgmFile& F, int32_t Width, int32_t Height, double Unit, TPoint Origin = {});

// The pixels where Drawn (the fill of Rings) and Written differ, leaving
// out Drawn's one-pixel border (pixels with and without ink among
// themselves and their eight neighbours) and the pixels whose centre lies
// within Near VDC units of an edge of the rings: integer points move an
// edge cut in two by up to half a unit, and where two edges cross at a
// flat angle that moves their crossing far along them.
// The first few of them (their pixel centres in VDC units) go to Where.
int64_t InkDifferences(const TInkGrid& Drawn, const TInkGrid& Written, const std::vector<std::vector<TPoint>>& Rings,
                       double Near, std::vector<TPoint>* Where = nullptr);

// Walks the file: every header and length (short and long form, the
// partitions with their continuation bits), the zero pad after an odd
// length, the lengths each element of the writer's set must have, BEGIN /
// END nesting (metafile, pictures, bodies; descriptors before the body
// but COLOUR SELECTION MODE, primitives and attributes inside it), every point of the primitives
// inside its picture's VDC EXTENT, the COLOUR TABLE starting at index 1 or
// more, cell arrays whose data fits their size and whose indices lie in the
// table, CLIP RECTANGLE inside the VDC EXTENT and CLIP INDICATOR 0 or 1,
// and nothing after END METAFILE.
TCgmFile WalkCGM(const std::string& Bytes);

// The command that starts LibreOffice headless, under a time limit, with
// the test program's own profile; the arguments follow it.
std::string LibreOfficeCommand();
// The PNG files LibreOffice makes of every .cgm file (every file of
// Extension) of Folder (one call), in Folder; the output of the call.
// With Pdf the files become PDF.
std::string ConvertWithLibreOffice(const std::string& Folder, bool Pdf, const std::string& Extension = "cgm");
// True when soffice is installed.
bool HasLibreOffice();

// (PNG files are read with ReadPngFile of PlotFileTestSupport.h.)

}  // namespace qd::test
