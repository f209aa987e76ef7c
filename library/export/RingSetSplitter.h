#pragma once
// The even-odd fill of a set of rings cut into pieces that each hold a
// bounded number of vertices, for page writers whose readers take only so
// many in one filled element (the CGM writer's POLYGON SET, the HP-GL/2
// writer's polygon buffer).  A reader fills every element on its own
// (even-odd inside it, the union of the elements), so a piece must be a
// part of the plane together with the whole fill inside it.
//
//   TRingSetSplitter  cuts the set's box in two again and again, each part
//                     with the rings clipped to it: inside a part every
//                     point keeps its even-odd parity, and a ring that
//                     clipped to the part only runs along the part's edges
//                     flips the parity of the whole part (or of nothing),
//                     so it becomes one bit of the part instead of its
//                     vertices.  Parts of a few units a side that still
//                     hold too many vertices are filled unit by unit.
//                     Copies of one ring are dropped in pairs first.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Types.h"

namespace qd {

class TRingSetSplitter {
public:
  // A piece: RingCount rings of Counts[I] points each, one after another
  // in Points, filled even-odd on its own.
  using TPieceSink = std::function<void(const TPoint* Points, const int32_t* Counts, std::size_t RingCount)>;

  // Pieces hold at most MaxVertices vertices, or MaxRing when they are one
  // ring, while the work stays within both bounds: Budget for the vertices
  // the cuts make and the unit rows scanned (GetWork), StepBudget for the
  // steps of every pass over the points (GetSteps).  The parts left when
  // either is used up are pieces as they are (more vertices).
  TRingSetSplitter(int32_t MaxVertices, int32_t MaxRing, int64_t Budget, int64_t StepBudget = INT64_MAX)
      : MaxVertices(MaxVertices), MaxRing(std::max(MaxRing, MaxVertices)), Budget(Budget), StepBudget(StepBudget) {}

  // Gives Piece the pieces of the rings' fill.  Rings of fewer than three
  // points and sets without area fill nothing.  The rings hold fewer than
  // 2^31 points.  False when Piece called Stop (the pieces given so far
  // are not the whole fill).
  bool Split(const TPoint* Points, const int32_t* Counts, std::size_t RingCount, const TPieceSink& Piece);

  // Cutting stops (the parts left are pieces as they are) when the points
  // of the parts still to cut and of the pieces given exceed Points: where
  // rings cross one another densely, each cut adds nearly as many points
  // as it parts.  None by default.
  void SetPointBudget(int64_t Points) noexcept { PointBudget = Points; }

  // Called by the sink: Split gives no further piece and returns.
  void Stop() noexcept { Stopped = true; }

  // The vertices the cuts made and the unit rows scanned, so far.
  int64_t GetWork() const noexcept { return Work; }
  // The steps of every pass so far: each point read or written by the
  // copies' search, a cut's choice (the gap search, the weighing of each
  // candidate), the clipping and tidying of the halves, the unit fill and
  // the pieces given to the sink.  A constant bounds the time of a step.
  int64_t GetSteps() const noexcept { return Steps; }

  // Which rings of at least three points Split leaves out: copies of one
  // ring (the same closed path of points, from any of its points, either
  // way round) cancel in pairs, so of an even number of copies none is
  // kept and of an odd number the first.
  // Steps (when given) gets the steps of the search added.
  static std::vector<bool> PairedCopies(const TPoint* Points, const int32_t* Counts, std::size_t RingCount,
                                        int64_t* Steps = nullptr);

private:
  // A part of the plane (Box) with the rings clipped to it and the parity
  // of the rings that cover all of it (Covered).  Edges[I] is the drawn
  // edge (the index of its first point in the input) that the line from
  // Points[I] to the next point lies on, or -1 when it runs along a cut:
  // every cut point is computed from the drawn edge and rounded once, so
  // cuts of cuts do not add up rounding.
  struct TPart {
    TRect Box{};
    bool Covered = false;
    std::vector<TPoint> Points;
    std::vector<int32_t> Edges;
    std::vector<int32_t> Counts;
  };
  struct TCut {
    bool AlongX = true;  // the cut is the line X = At (else Y = At)
    int32_t At = 0;
  };

  // The ring at Part.Points[Start..] made tidy (no point twice in a row):
  // kept (its count added) when it crosses the part's inside, else taken
  // off, its parity inside the part going to Part.Covered.
  static void KeepRing(TPart& Part, std::size_t Start);
  // The best cut of the part whose points lie in Tight; False when the
  // part is too small to cut.
  bool ChooseCut(const TPart& Part, const TRect& Tight, TCut& Cut);
  // The position from Lo to Hi along X or Y where the fewest edges of the
  // part cross, when far fewer cross there than through the middle; else
  // -1.
  int32_t Gap(const TPart& Part, bool AlongX, int32_t Lo, int32_t Hi);
  // The vertices each side of the cuts at At[0..N) along X or Y would get
  // (Low: at or below the cut, High: at or above), estimated.
  void Estimate(const TPart& Part, bool AlongX, const int32_t* At, std::size_t N, int64_t* Low, int64_t* High) const;
  // The part's two halves, overlapping by a unit on each side of the cut.
  void CutPart(const TPart& Part, const TCut& Cut, TPart& Low, TPart& High);
  // Appends to Out the ring of N points from Part's point First clipped
  // to one side of the line X = At (AlongX) or Y = At: the side of the
  // smaller coordinates (Low) or of the larger ones.
  void ClipRing(const TPart& Part, std::size_t First, int32_t N, bool AlongX, int32_t At, bool Low, TPart& Out) const;
  // The part's fill unit by unit (Tight a few units a side) as one piece.
  void FillUnits(TPart& Part, const TRect& Tight, const TPieceSink& Piece);
  // The part as one piece: its rings and, when Covered, its box.
  void Emit(TPart& Part, const TPieceSink& Piece);

  // Whether the part fits in one piece.
  bool Fits(const TPart& Part) const noexcept;

  int32_t MaxVertices;
  int32_t MaxRing;
  int64_t Budget;
  int64_t StepBudget;
  int64_t PointBudget = INT64_MAX;
  // The drawn points and, for each, the index of the next point of its
  // ring (during Split).
  const TPoint* Source = nullptr;
  std::vector<int32_t> Next;
  int64_t Work = 0;
  int64_t Steps = 0;
  bool Stopped = false;
  std::vector<int32_t> Crossings;  // per position, for Gap
};

}  // namespace qd
