#pragma once
// Regions: sets of device pixels kept as y-x banded rectangles.
//
// A region is a list of non-overlapping rectangles (Right and Bottom
// exclusive) sorted in bands: every rectangle of a band has the same Top and
// Bottom, bands run top-down and do not overlap, the rectangles of a band run
// left to right and do not touch, and two neighbouring bands that hold the
// same columns are merged into one.  This banded list is the form GetRects
// hands out (and the drawing events pass on); two regions that cover the
// same pixels have the same list.
//
// Polygon regions follow one pixel rule, the same one the device context
// uses to fill polygons (platform/Raster.h): pixel (x, y) belongs to the
// region when its centre (x + 0.5, y + 0.5) is inside the polygon by the fill
// rule (alternate: an odd number of edge crossings to its left; winding: a
// non-zero sum of edge directions to its left).  A centre exactly on an edge
// counts as inside when the inside lies to its right or below it (top-left
// rule), so a polygon (L,T) (R,T) (R,B) (L,B) covers exactly the pixels of
// the rectangle (L, T, R, B), and two polygons sharing an edge never both
// own a pixel on it.
//
// Coordinates are limited to +-2^27 as device coordinates are; larger values
// are pinned to that range.

#include <cstdint>
#include <vector>

#include "platform/Types.h"

struct pixman_region32;

namespace qd {

// Polygon fill rule; values as stored by the formats.
enum class TPolyFillMode : int32_t { Alternate = 1, Winding = 2 };

// How Combine joins two regions.
enum class TRegionOp : int32_t { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

// The shape of a region after an operation.
enum class TRegionKind : int32_t { Error = 0, Null = 1, Simple = 2, Complex = 3 };

// The coordinate range of device geometry.
inline constexpr int32_t DeviceCoordLimit = 134217727;  // 2^27 - 1

// The most rectangles a polygon region may have (each row of a slanted
// outline adds some); building a larger one raises an Exception instead of
// taking unbounded memory.  A process-wide setting.
inline int32_t RegionRectLimit = 1 << 24;

class TRegion {
public:
  TRegion();                       // empty
  explicit TRegion(const TRect& R);  // a rectangle; reversed sides are put in order
  TRegion(const TRegion& Other);
  TRegion(TRegion&& Other) noexcept;
  TRegion& operator=(const TRegion& Other);
  TRegion& operator=(TRegion&& Other) noexcept;
  ~TRegion();

  static TRegion FromRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    return TRegion(MakeRect(Left, Top, Right, Bottom));
  }
  // Rectangles in any order, overlapping or not; empty ones are skipped.
  static TRegion FromRects(const TRect* Rects, int32_t Count);
  // A polygon of Count points (closed implicitly).  Fewer than 3 points give
  // an empty region.  Raises EArgumentError for a negative count.  With a
  // Limit only the part inside it is made, at the cost of that part.
  static TRegion FromPolygon(const TPoint* Points, int32_t Count, TPolyFillMode Mode, const TRect* Limit = nullptr);
  // Several polygons filled together by the rule (their crossings add up, so
  // in alternate mode a polygon inside another cuts a hole).  Raises
  // EArgumentError for negative counts or missing points, Exception when the
  // region would exceed RegionRectLimit rectangles.
  static TRegion FromPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount,
                                 TPolyFillMode Mode, const TRect* Limit = nullptr);

  // This region := A op B (Copy takes A).  A and B may be this region.
  TRegionKind Combine(const TRegion& A, const TRegion& B, TRegionOp Op);
  // This region := this op Other.
  TRegionKind CombineWith(const TRegion& Other, TRegionOp Op) { return Combine(*this, Other, Op); }
  TRegionKind Offset(int32_t DX, int32_t DY);
  void Clear();
  void SetRect(const TRect& R);

  TRegionKind GetKind() const noexcept;
  bool IsEmpty() const noexcept;
  // The bounding box; (0, 0, 0, 0) for an empty region.
  TRect GetBox() const noexcept;
  bool ContainsPoint(int32_t X, int32_t Y) const noexcept;
  // True when R and the region share a pixel.
  bool IntersectsRect(const TRect& R) const noexcept;
  // True when every pixel of a non-empty R is in the region.
  bool ContainsRect(const TRect& R) const noexcept;
  friend bool operator==(const TRegion& A, const TRegion& B) noexcept;

  // The banded rectangles (see the top of this file).
  std::vector<TRect> GetRects() const;
  int32_t GetRectCount() const noexcept;

  // The underlying pixman region, for the drawing code of this layer.
  pixman_region32* Native() noexcept;
  const pixman_region32* Native() const noexcept;

private:
  // A pixman_region32_t lives here (its size is checked in Region.cpp).
  alignas(8) unsigned char Storage[24];
};

}  // namespace qd
