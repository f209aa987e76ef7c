#pragma once
// The HP-GL/2 writer: a drawing as an HP-GL/2 plot file (".plt") in a PJL
// job, one plot page per layout.  Each page is fitted, keeping its aspect,
// into the plot area of 9600 x 7100 plotter units (X x Y, Y growing
// upwards) that the file head sets; what a page draws beyond that area (model
// geometry beyond a paper viewport's frame, a clipping rectangle) is cut
// off at its edges.  Lines, polygons and filled rectangles
// become HP-GL/2 commands in the colour of pen 1; a polygon (PM0 to FP)
// holds at most MaxPolygonPoints points, larger fills go out as pieces of
// their fill (RingSetSplitter.h) where these cost no more than a few times
// the fill as one polygon, else as that one polygon; raster images go out as
// PCL raster graphics between a switch to PCL and back.  The commands
// collect in one buffer, one text line per command group followed by
// CR LF, that is written to the stream after the drawing pass; the file
// ends with the universal exit, so a printer ends the job at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/SimpleExport.h"

namespace qd {

class TRingSetSplitter;

class TqdCADtoHPGL : public TqdSimpleExport {
  QD_CLASS(TqdCADtoHPGL)
public:
  // Every layout becomes a page.
  explicit TqdCADtoHPGL(TqdCADImage* Image);
  ~TqdCADtoHPGL() override;

  // The plot area in plotter units.
  static constexpr int32_t PlotWidth = 9600;
  static constexpr int32_t PlotHeight = 7100;
  // The points one polygon (the polygon buffer from PM0 to PM2) holds at
  // most: readers keep the buffer in a table of their own size (hp2xx
  // 3.4.4 fails from about 11,000).
  static constexpr int32_t MaxPolygonPoints = 8000;
  // The steps the ring-set splitter may take on a group of rings over
  // MaxPolygonPoints points, per point of the group and of the bound
  // (TRingSetSplitter::GetSteps: every pass over the points counts).
  static constexpr int64_t DefaultCutStepsPerPoint = 256;
  // The points the splitter's parts and pieces may hold at once, per point
  // of the group and of the bound (TRingSetSplitter::SetPointBudget).
  static constexpr int64_t MaxCutPointsPerPoint = 2;
  // The bytes the pieces of a group (and the rectangles of what the
  // splitter leaves) may take, per byte of the group as one polygon.
  static constexpr int64_t MaxPieceBytesPerPolygonByte = 3;
  // The edge crossings of unit rows that the rectangles of what the
  // splitter leaves may cost (the region scan), per point of the group and
  // of the bound.
  static constexpr int64_t RectangleScanPerPoint = 64;

  // The splitter's steps per point for the saves that follow (0: what it
  // is given goes to the rectangles or the group whole at once).
  void SetCutStepsPerPoint(int64_t Steps) noexcept { CutStepsPerPoint = std::max<int64_t>(Steps, 0); }
  // The splitter's steps in the last save, over all its groups.
  int64_t GetCutSteps() const noexcept { return CutSteps; }

  // ---- primitives
  void DrawPolyline(const TPoint* Points, int32_t Count) override;
  void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // Polygon mode: the outline and a fill in the fill colour.  Rings apart
  // in X are separate polygons; a polygon of more than MaxPolygonPoints
  // points goes out as pieces of its even-odd fill, each a polygon within
  // the bound, where the splitter parts it within its steps and the pieces
  // take at most MaxPieceBytesPerPolygonByte times its bytes; else whole.
  void DrawPolygon(const TPoint* Points, int32_t Count) override;
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // Each rectangle: the pen up at one corner, RA to the other, in the fill
  // colour.
  void FillRects(const TRect* Rects, int32_t Count) override;
  // The input window becomes the rectangle holding all of Rects.
  void ClipRects(const TRect* Rects, int32_t Count) override;
  // The input window is kept on a stack and put back (and written) by
  // RestoreState; a restore without a save writes nothing.
  void SaveState() override;
  void RestoreState() override;
  void SetStrokeColor(int32_t Color) override {}
  void SetFillColor(int32_t Color) override {}
  // A PCL raster image; images that are not turned by a multiple of a
  // quarter turn are left out.
  void DrawImage(const TRect& R, const TGraphic* Graphic) override;
  void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                        const TGraphic* Graphic) override;
  bool IsFlipY() const override { return true; }
  // "PG;" before every page but the first.
  void BeginPage(int32_t Index) override;
  // The page's extents scaled to fit the plot area, keeping the aspect.
  void GetPageRect(TRect& R) override;

protected:
  void SaveToStreamCustom(TStream& Stream) override;

private:
  // Line pieces.
  void Txt(std::string_view S) { Line += S; }
  void Int(int64_t V);
  // Ends the line being built: it and CR LF go to the output.
  void Emit();
  void Add(std::string_view S) {
    Txt(S);
    Emit();
  }
  // "PC1,r,g,b;" when Color is not pen 1's colour already.
  void PenColor(int32_t Color);
  // "PU" and the first point, "PD" and each further point, one a line.
  void PointList(const TPoint* Points, int32_t Count);
  // The parts of a polyline inside the plot area, each as a point list; a
  // single point as a dot one unit long.
  void ClippedLines(const TPoint* Points, int32_t Count);
  // The ring cut to the plot area into Ring (empty when nothing is left).
  void ClipRing(const TPoint* Points, int32_t Count, std::vector<TPoint>& Ring);
  // The even-odd fill of RingCount rings (Counts[I] points each, one after
  // another in Points, inside the plot area): the rings grouped into runs
  // apart in X, each run one polygon; a run of more than MaxPolygonPoints
  // points is cut into pieces (Pieces: SplitRun), else (a piece that the
  // splitter left at its bound) filled as rectangles where the cut's
  // allowance holds them (LeftOver).
  void RingGroups(const TPoint* Points, const int32_t* Counts, std::size_t RingCount, bool Pieces);
  // The run written whole from Whole on: its pieces in its place where
  // they come within the cut's allowance.
  void SplitRun(std::size_t Whole);
  // A piece the splitter left: rectangles, or the cut gives up.
  void LeftOver(const TPoint* Points, const int32_t* Counts, std::size_t RingCount);
  // One polygon of the rings Order[First..Last) (indices into Start and
  // Counts).
  void PolygonOfRings(const TPoint* Points, const int32_t* Counts, const std::vector<int32_t>& Start,
                      const std::vector<int32_t>& Order, std::size_t First, std::size_t Last);
  // The rings' even-odd fill as rectangles (RA) of whole plotter units.
  void FillAsRectangles(const TPoint* Points, const int32_t* Counts, std::size_t RingCount);
  void Raster(const TRect& Box, const TGraphic* Graphic, const TPoint& P0, const TPoint& P1, const TPoint& P3);

  std::string Output;  // the file, built during the pass
  std::string Line;    // the line being built
  // Scratch lists of the clipping (kept to avoid churn).
  std::vector<TPoint> Run, Clipped;
  std::vector<double> PassX, PassY, NextX, NextY;
  std::vector<int32_t> ClippedCounts;
  std::vector<std::string> WindowStack;
  std::string Window = "IW;";
  // The rings of the run being cut (RingGroups with Pieces).
  std::vector<TPoint> RunPoints;
  std::vector<int32_t> RunCounts;
  // The cut of a run under way.
  struct TCut {
    TRingSetSplitter* Splitter = nullptr;
    std::size_t ByteLimit = 0;  // Output may reach this size
    int64_t ScanLeft = 0;       // the rectangles' row crossings still allowed
    bool GaveUp = false;
  };
  TCut* Cutting = nullptr;
  int64_t CutStepsPerPoint = DefaultCutStepsPerPoint;
  int64_t CutSteps = 0;
  int32_t Pen = 0x1FFFFFFF;  // pen 1's colour
  bool FromDrawImage = false;
};

}  // namespace qd
