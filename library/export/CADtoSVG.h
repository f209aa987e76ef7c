#pragma once
// The SVG writer: a drawing as an SVG 1.1 document with a view box of
// 65535 x 65535 units.  The first page is drawn straight into the svg
// element, every further page as a hidden group ("Page1", "Page2", ...).
// Each page is scaled so that its longer side fills the view box.  Every
// primitive of the drawing pass becomes one element with integer
// coordinates and an inline style; raster images are embedded as JPEG in
// base64 data URIs.  A clip region of the drawing (a paper viewport's)
// becomes a clipPath of its outline and a group that uses it around what
// follows, until the drawing restores its state or sets another region.
// The text goes through a buffer to the target stream while it is
// produced.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/SimpleExport.h"

namespace qd {

class TBufferedStream;

class TqdCADtoSVG : public TqdSimpleExport {
  QD_CLASS(TqdCADtoSVG)
public:
  explicit TqdCADtoSVG(TqdCADImage* Image);
  ~TqdCADtoSVG() override;

  // The side of the square view box.
  static constexpr int32_t ViewSize = 65535;

  // ---- primitives
  // More than 2 points: a polyline element; 2 points: a line; 1 point: a
  // line to itself; none: nothing.  Stroked in the stroke colour.
  void DrawPolyline(const TPoint* Points, int32_t Count) override;
  // As DrawPolyline, filled in the fill colour, the polyline closed by its
  // first point again.
  void DrawPolygon(const TPoint* Points, int32_t Count) override;
  // One path of every list (a one-point list a line to itself).
  void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // One path of every ring, filled by the even-odd rule (holes stay open).
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // Stroked and filled in the fill colour: a rect, or a line for one under
  // 2 units high or wide.
  void FillRects(const TRect* Rects, int32_t Count) override;
  // DrawImageCorners with the rectangle's corners.
  void DrawImage(const TRect& R, const TGraphic* Graphic) override;
  // An image element placed by the matrix of its corners.
  void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                        const TGraphic* Graphic) override;
  // A clipPath of the region the rectangles cover (none: a clipPath that
  // hides everything): one rectangle as a rect, more as the region's
  // outline, a path that keeps within 1.5 units of the rectangles' corners;
  // and a group clipped by it, which holds what follows.  A group opened
  // since the last SaveState is closed first: the drawing hands over the
  // whole region it clips to, never a part to add to the one before.
  void ClipRects(const TRect* Rects, int32_t Count) override;
  // RestoreState closes the clip groups opened since its SaveState; a
  // restore without a save closes nothing.
  void SaveState() override;
  void RestoreState() override;
  // EndPage closes the clip groups left open, then the page's own group.
  void BeginPage(int32_t Index) override;
  void EndPage(int32_t Index) override;

  // "#" and the colour $00BBGGRR as RRGGBB (upper-case hexadecimal).
  static std::string ColorText(int32_t Color);

protected:
  void SaveToStreamCustom(TStream& Stream) override;

private:
  // Line pieces.
  void Txt(std::string_view S) { Line += S; }
  void Int(int64_t V);
  void Pair(const TPoint& P);
  // Appends the style attribute (NoColor: not stroked, not filled) and
  // "/>", then writes the line.
  static constexpr int32_t NoColor = -1;
  void EndElement(int32_t Stroke, int32_t Fill, bool EvenOdd = false);
  // Writes the line being built to the target.
  void Flush();
  // One path of every list (Closed: each ring ends at its first point).
  void Path(const TPoint* Points, const int32_t* Counts, int32_t Count, bool Closed);
  void Lines(const TPoint* Points, int32_t Count, bool Closed);
  // The outline of the region the rectangles cover (in any order,
  // overlapping or not) as one path element: a few corners for each
  // slanted or curved edge.
  void OutlinePath(const TRect* Rects, int32_t Count);

  // Closes the clip groups of the innermost saved state.
  void CloseClipGroups();
  // Closes every group open on the page: the clip groups, then the page's.
  void CloseGroups();

  TStream* Out = nullptr;  // the buffer in front of the target during a save
  std::string Line;        // the element being built (kept to avoid churn)
  // The clip groups open in each saved state, the page's own level first
  // (0 or 1 each: a new region replaces the group of its level).
  std::vector<int32_t> ClipLevels{0};
  int64_t ClipCount = 0;   // clipPath ids of this save ("clip1", "clip2", ...)
  bool PageGroup = false;  // a later page's hidden group is open
};

}  // namespace qd
