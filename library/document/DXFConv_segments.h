#pragma once
// The width outline of a polyline: one quadrilateral (four points of the
// polyline's Outline) per drawn piece of every segment that has a width,
// mitred joins between straight pieces and joins between straight pieces and
// arcs, optionally along the dashes of a line-type pattern.
//
// A creator lives for one build.  It reads the polyline's generated points
// and part counts and writes only the polyline's Outline (and the pattern it
// was built with): the widths the polyline defines are never changed, so a
// build, which drawing also runs, leaves the saved data as it was.

#include <array>
#include <cstdint>

#include "document/DXFConv_polyline.h"
#include "platform/Object.h"

namespace qd {

class TqdLines;

class TqdCreatorSegments : public TObject {
  QD_CLASS(TqdCreatorSegments)
  // Four indices into the outline; all -2 while unset, all -1 for a piece
  // that gave no quadrilateral.
  using TQuad = std::array<int32_t, 4>;

  // Polyline: the polyline whose outline is built (borrowed).  Matrix: the
  // drawing matrix whose scale applies to dashes, or nullptr.  Lines: the
  // pattern to dash the outline with, or nullptr (a solid pattern counts as
  // none).
  TqdCreatorSegments(TqdDXFPolyline* Polyline, const TFMatrix* Matrix, TqdLines* Lines);
  TqdCreatorSegments() : TqdCreatorSegments(nullptr, nullptr, nullptr) {}
  TqdCreatorSegments(const TqdCreatorSegments&) = delete;
  TqdCreatorSegments& operator=(const TqdCreatorSegments&) = delete;
  ~TqdCreatorSegments() override;

  // Builds the polyline's Outline.  With PatternDisabled the pattern is not
  // used.  Nothing without polyline, points, part counts or vertices.  When
  // an exception passes, the Outline is left empty.
  void Build(bool PatternDisabled);

  // The constant width the build uses for every segment: the polyline's
  // ConstantWidth, or the start width shared by all segments' vertices, or
  // the polyline's StartWidth; 0 when the vertices' own widths apply.
  double GetEffectiveConstantWidth() const noexcept { return ConstantWidth; }

private:
  void ComputeSegments();
  void BuildSegment(bool Closing, const TFPoint* Center);
  void BuildRun(const TFPointList& List, const TFPoint* Center);
  void JoinRuns(const TQuad& A, bool AStraight, const TQuad& B, bool BStraight);
  bool PatternInUse() const noexcept { return PatternOff == 0 && PatternDisabled == 0; }
  TFPoint OutlinePoint(int32_t Index) const { return Output->GetPoint(Index); }
  void MoveOutlinePoint(int32_t Index, const TFPoint& P);

  TFPointList* Output = nullptr;  // the polyline's Outline
  TFPointList WorkRun;            // the points of the current segment
  TqdDXFPolyline* Polyline;
  const TFPointList* Points = nullptr;
  const std::vector<int32_t>* PartCounts = nullptr;
  const TFPoint* ExtrusionRef = nullptr;
  const TFMatrix* Matrix;
  TqdLines* OutlineLines;
  int32_t CurrentIndex = 0;
  int32_t SegmentPointCount = 0;
  uint8_t Closed = 0;
  uint8_t PatternOff = 1;
  uint8_t JoinDashed = 0;
  uint8_t PatternDisabled = 0;
  double ConstantWidth = 0.0;
  double HalfStart = 0.0;
  double HalfEnd = 0.0;
  TFPoint Normal{0, 0, 0};
  double RunLength = 0.0;
  TQuad FirstQuad{-2, -2, -2, -2};
  bool FirstStraight = false;
  TQuad LastQuad{-2, -2, -2, -2};
  bool LastStraight = false;
  bool FirstRunDone = false;  // the outline's first quadrilateral is decided
  int32_t SegmentCount = -1;
  int32_t FirstSegment = -1;
};

}  // namespace qd
