// Regions on pixman's 32-bit regions, which keep the y-x banded form.
// Polygon regions come from the scan converter of Raster.cpp, so they cover
// the pixels a polygon fill covers.

#include "platform/Region.h"

#include "platform/BoundPixman.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/Exception.h"
#include "platform/Raster.h"

namespace qd {

namespace {

// Clamps to ±DeviceCoordLimit in 64 bits, so a sum of two int32 values, as Offset forms, is pinned
// rather than wrapped; 200000000 becomes 134217727.
int32_t Pin(int64_t V) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(V, -int64_t(DeviceCoordLimit), int64_t(DeviceCoordLimit)));
}

// Sides are pinned first and then ordered, so a reversed rectangle (10, 0, 0, 5) gives the box (0,
// 0, 10, 5) and a box is never inverted.
pixman_box32_t ToBox(const TRect& R) noexcept {
  int32_t L = Pin(R.Left), T = Pin(R.Top), Rt = Pin(R.Right), B = Pin(R.Bottom);
  if (L > Rt) std::swap(L, Rt);
  if (T > B) std::swap(T, B);
  return {L, T, Rt, B};
}

// Collects the spans of the scan converter as rectangles, joining a row's
// spans to the rectangles of the row above when both rows have the same
// spans (so tall shapes do not cost one rectangle per row).
struct TRectCollector {
  std::vector<pixman_box32_t> Boxes;
  size_t PrevStart = 0;  // first box of the previous row group
  size_t CurStart = 0;   // first box of the row group being built
  // The rows of the group being built, taken from its first span.
  int32_t CurTop = 0, CurBottom = 0;
  bool HaveCur = false;

  // Closes the current row group: it is joined to the previous group only when both have the same
  // number of boxes with equal x ranges and the previous group ends exactly where this one starts.
  // For example, rows 0..1 with [2,5) [8,9) followed by row 1..2 with the same spans become rows
  // 0..2. A row gap or a changed span keeps both groups.
  void Finish() {
    if (!HaveCur) return;
    // Can the current group extend the previous one?
    const size_t PrevCount = CurStart - PrevStart;
    const size_t CurCount = Boxes.size() - CurStart;
    // PrevCount > 0 stops the first group from joining an empty previous group, since PrevStart
    // and CurStart both start at 0.
    bool Join = PrevCount == CurCount && PrevCount > 0 && Boxes[PrevStart].y2 == CurTop;
    for (size_t I = 0; Join && I < CurCount; ++I)
      Join = Boxes[PrevStart + I].x1 == Boxes[CurStart + I].x1 && Boxes[PrevStart + I].x2 == Boxes[CurStart + I].x2;
    if (Join) {
      for (size_t I = 0; I < PrevCount; ++I) Boxes[PrevStart + I].y2 = CurBottom;
      // The previous boxes now cover the current rows, so the current group's boxes are dropped.
      Boxes.resize(CurStart);
    } else {
      PrevStart = CurStart;
    }
    // The next group starts after whatever boxes remain, whether or not a join happened.
    CurStart = Boxes.size();
    HaveCur = false;
  }

  // Callback for the scan converter, with Ctx pointing at the collector; a span whose top differs
  // from the current group's top closes that group first.
  static void Sink(void* Ctx, int32_t YTop, int32_t YBottom, int32_t X0, int32_t X1) {
    auto* Self = static_cast<TRectCollector*>(Ctx);
    if (Self->HaveCur && Self->CurTop != YTop) Self->Finish();
    if (!Self->HaveCur) {
      Self->HaveCur = true;
      Self->CurTop = YTop;
      Self->CurBottom = YBottom;
    }
    // The count covers the boxes held now, so boxes removed by joins do not count; std::max keeps
    // the bound at least 1 when the setting is zero or negative.
    if (Self->Boxes.size() >= static_cast<size_t>(std::max(RegionRectLimit, 1)))
      throw Exception("Polygon region too complex: more than " + std::to_string(RegionRectLimit) + " rectangles");
    Self->Boxes.push_back({X0, YTop, X1, YBottom});
  }
};

// Read access to a region's pixman data for pixman calls that take a
// non-const pointer but do not change it.
pixman_region32_t* Data(const TRegion& R) noexcept { return const_cast<TRegion&>(R).Native(); }

}  // namespace

// Storage in the header is 24 bytes aligned to 8, and a pixman region is built inside it by
// placement new.
static_assert(sizeof(pixman_region32_t) <= 24 && alignof(pixman_region32_t) <= 8,
              "TRegion::Storage must hold a pixman region");

// std::launder is needed because the pixman object was created by placement new inside the byte
// array.
pixman_region32* TRegion::Native() noexcept { return std::launder(reinterpret_cast<pixman_region32_t*>(Storage)); }
const pixman_region32* TRegion::Native() const noexcept {
  return std::launder(reinterpret_cast<const pixman_region32_t*>(Storage));
}

// Every constructor must leave a constructed, initialised pixman region in Storage, because the
// destructor always calls pixman_region32_fini on it.
TRegion::TRegion() {
  new (Storage) pixman_region32_t;
  pixman_region32_init(Native());
}

TRegion::TRegion(const TRect& R) {
  new (Storage) pixman_region32_t;
  pixman_box32_t B = ToBox(R);
  pixman_region32_init_with_extents(Native(), &B);
}

// Delegating to the default constructor means the object is complete before the copy, so the
// destructor still runs if the copy fails and throws.
TRegion::TRegion(const TRegion& Other) : TRegion() {
  if (!pixman_region32_copy(Native(), Data(Other))) throw Exception("Out of memory copying a region");
}

// Copying the struct hands Other's rectangle storage to this region; Other is re-initialised
// without fini so the storage is not freed twice.
TRegion::TRegion(TRegion&& Other) noexcept {
  // The pixman region moves by value; the source becomes empty.
  new (Storage) pixman_region32_t(*Other.Native());
  pixman_region32_init(Other.Native());
}

TRegion& TRegion::operator=(const TRegion& Other) {
  if (this != &Other && !pixman_region32_copy(Native(), Data(Other)))
    throw Exception("Out of memory copying a region");
  return *this;
}

// After the swap, Other holds this region's old data and frees it in its own destructor.
TRegion& TRegion::operator=(TRegion&& Other) noexcept {
  if (this != &Other) std::swap(*Native(), *Other.Native());
  return *this;
}

TRegion::~TRegion() { pixman_region32_fini(Native()); }

// A zero count or a null array gives an empty region; boxes are pinned but not reordered.
TRegion TRegion::FromRects(const TRect* Rects, int32_t Count) {
  if (Count < 0) throw EArgumentError("Negative rectangle count");
  TRegion Result;
  if (Count == 0 || Rects == nullptr) return Result;
  std::vector<pixman_box32_t> Boxes;
  Boxes.reserve(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& R = Rects[I];
    if (R.IsEmpty()) continue;
    Boxes.push_back({Pin(R.Left), Pin(R.Top), Pin(R.Right), Pin(R.Bottom)});
  }
  if (Boxes.empty()) return Result;
  // The default empty region is finalised before pixman_region32_init_rects initialises it again,
  // which sorts and merges the boxes into the banded form.
  pixman_region32_fini(Result.Native());
  if (!pixman_region32_init_rects(Result.Native(), Boxes.data(), static_cast<int>(Boxes.size())))
    throw Exception("Out of memory building a region");
  return Result;
}

// The single count is passed as a one-element count array.
TRegion TRegion::FromPolygon(const TPoint* Points, int32_t Count, TPolyFillMode Mode, const TRect* Limit) {
  if (Count < 0) throw EArgumentError("Negative polygon point count");
  return FromPolyPolygon(Points, &Count, 1, Mode, Limit);
}

TRegion TRegion::FromPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount,
                                 TPolyFillMode Mode, const TRect* Limit) {
  if (PolyCount < 0) throw EArgumentError("Negative polygon count");
  TRegion Result;
  if (PolyCount == 0 || Counts == nullptr) return Result;
  TScanConverter Conv;
  int64_t Offset = 0;
  // Counts are checked one polygon at a time, so a bad count later in the list throws after
  // earlier polygons were added.
  for (int32_t I = 0; I < PolyCount; ++I) {
    if (Counts[I] < 0) throw EArgumentError("Negative polygon point count");
    if (Counts[I] > 0 && Points == nullptr) throw EArgumentError("Polygon points missing");
    // Polygons of 1 or 2 points are skipped, but Offset still moves past their points; counts {4,
    // 2, 3} start their polygons at points 0, 4 and 6.
    if (Counts[I] >= 3) Conv.AddPolygon(Points + Offset, Counts[I]);
    Offset += Counts[I];
  }
  if (Conv.IsEmpty()) return Result;
  TRectCollector Collector;
  // The scan area is the whole device range, narrowed to Limit when one is given, so spans never
  // lie outside the pinned coordinates; a Limit that misses it gives an empty region.
  TRect All = MakeRect(-DeviceCoordLimit, -DeviceCoordLimit, DeviceCoordLimit, DeviceCoordLimit);
  if (Limit != nullptr) {
    All = MakeRect(std::max(All.Left, Limit->Left), std::max(All.Top, Limit->Top), std::min(All.Right, Limit->Right),
                   std::min(All.Bottom, Limit->Bottom));
    if (All.IsEmpty()) return Result;
  }
  Conv.Run(Mode, All, &TRectCollector::Sink, &Collector);
  // Closes the last row group so it also gets the chance to join the one above it.
  Collector.Finish();
  if (Collector.Boxes.empty()) return Result;
  pixman_region32_fini(Result.Native());
  if (!pixman_region32_init_rects(Result.Native(), Collector.Boxes.data(), static_cast<int>(Collector.Boxes.size())))
    throw Exception("Out of memory building a region");
  return Result;
}

// The result is built in Tmp, so A or B may be this region, and a failed operation leaves this
// region unchanged.
TRegionKind TRegion::Combine(const TRegion& A, const TRegion& B, TRegionOp Op) {
  pixman_region32_t Tmp;
  pixman_region32_init(&Tmp);
  pixman_bool_t Ok = 1;
  switch (Op) {
    case TRegionOp::And:
      Ok = pixman_region32_intersect(&Tmp, Data(A), Data(B));
      break;
    case TRegionOp::Or:
      Ok = pixman_region32_union(&Tmp, Data(A), Data(B));
      break;
    case TRegionOp::Diff:
      Ok = pixman_region32_subtract(&Tmp, Data(A), Data(B));
      break;
    case TRegionOp::Xor: {
      pixman_region32_t AB, BA;
      pixman_region32_init(&AB);
      pixman_region32_init(&BA);
      // Xor is built as (A − B) ∪ (B − A); && skips the later steps after a failure, and both
      // temporaries are finalised in every case.
      Ok = pixman_region32_subtract(&AB, Data(A), Data(B)) && pixman_region32_subtract(&BA, Data(B), Data(A)) &&
           pixman_region32_union(&Tmp, &AB, &BA);
      pixman_region32_fini(&AB);
      pixman_region32_fini(&BA);
      break;
    }
    case TRegionOp::Copy:
      Ok = pixman_region32_copy(&Tmp, Data(A));
      break;
    // An unknown Op value reports Error and leaves the region as it was.
    default:
      pixman_region32_fini(&Tmp);
      return TRegionKind::Error;
  }
  if (!Ok) {
    pixman_region32_fini(&Tmp);
    return TRegionKind::Error;
  }
  // The old data is freed only after the operation succeeded; Tmp is not finalised afterwards,
  // because this region now owns its storage.
  pixman_region32_fini(Native());
  *Native() = Tmp;  // takes over Tmp's storage
  return GetKind();
}

// An empty region is left untouched. When the moved extents stay in range, pixman translates in
// place. Otherwise every rectangle is moved and pinned, then the region is rebuilt. For example, a
// box from x 100 to 200 moved by 134217700 pins both sides to 134217727 and collapses to zero
// width.
TRegionKind TRegion::Offset(int32_t DX, int32_t DY) {
  if (IsEmpty()) return TRegionKind::Null;
  const pixman_box32_t* E = pixman_region32_extents(Native());
  const int64_t Lim = DeviceCoordLimit;
  const bool Fits = int64_t(E->x1) + DX >= -Lim && int64_t(E->x2) + DX <= Lim && int64_t(E->y1) + DY >= -Lim &&
                    int64_t(E->y2) + DY <= Lim;
  if (Fits) {
    pixman_region32_translate(Native(), DX, DY);
  } else {
    // Pin what leaves the coordinate range, rectangle by rectangle.
    std::vector<TRect> Rects = GetRects();
    for (TRect& R : Rects) {
      R.Left = Pin(int64_t(R.Left) + DX);
      R.Right = Pin(int64_t(R.Right) + DX);
      R.Top = Pin(int64_t(R.Top) + DY);
      R.Bottom = Pin(int64_t(R.Bottom) + DY);
    }
    *this = FromRects(Rects.data(), static_cast<int32_t>(Rects.size()));
  }
  return GetKind();
}

// fini followed by init releases the rectangle storage and leaves a valid empty region.
void TRegion::Clear() {
  pixman_region32_fini(Native());
  pixman_region32_init(Native());
}

// The box is computed before the old region is finalised.
void TRegion::SetRect(const TRect& R) {
  pixman_box32_t B = ToBox(R);
  pixman_region32_fini(Native());
  pixman_region32_init_with_extents(Native(), &B);
}

// 0 rectangles gives Null, 1 gives Simple and more than 1 gives Complex.
TRegionKind TRegion::GetKind() const noexcept {
  const int N = pixman_region32_n_rects(Native());
  if (N == 0) return TRegionKind::Null;
  return N == 1 ? TRegionKind::Simple : TRegionKind::Complex;
}

bool TRegion::IsEmpty() const noexcept { return !pixman_region32_not_empty(Native()); }

TRect TRegion::GetBox() const noexcept {
  // Emptiness is checked first, so an empty region answers a default rectangle instead of its
  // pixman extents.
  if (IsEmpty()) return {};
  const pixman_box32_t* E = pixman_region32_extents(Native());
  return {E->x1, E->y1, E->x2, E->y2};
}

bool TRegion::ContainsPoint(int32_t X, int32_t Y) const noexcept {
  return pixman_region32_contains_point(Native(), X, Y, nullptr) != 0;
}

// Both a partial overlap and full containment count; an empty R is rejected before pixman is
// asked.
bool TRegion::IntersectsRect(const TRect& R) const noexcept {
  if (R.IsEmpty()) return false;
  pixman_box32_t B = ToBox(R);
  return pixman_region32_contains_rectangle(Native(), &B) != PIXMAN_REGION_OUT;
}

bool TRegion::ContainsRect(const TRect& R) const noexcept {
  if (R.IsEmpty()) return false;
  pixman_box32_t B = ToBox(R);
  return pixman_region32_contains_rectangle(Native(), &B) == PIXMAN_REGION_IN;
}

// Because the banded list is canonical, regions covering the same pixels compare equal.
bool operator==(const TRegion& A, const TRegion& B) noexcept {
  return pixman_region32_equal(Data(A), Data(B)) != 0;
}

// Boxes come out in pixman's banded order, with x1, y1, x2 and y2 mapped to Left, Top, Right and
// Bottom.
std::vector<TRect> TRegion::GetRects() const {
  int N = 0;
  const pixman_box32_t* Boxes = pixman_region32_rectangles(Native(), &N);
  std::vector<TRect> Result;
  Result.reserve(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) Result.push_back({Boxes[I].x1, Boxes[I].y1, Boxes[I].x2, Boxes[I].y2});
  return Result;
}

int32_t TRegion::GetRectCount() const noexcept { return pixman_region32_n_rects(Native()); }

}  // namespace qd
