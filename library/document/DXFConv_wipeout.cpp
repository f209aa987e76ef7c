// The wipeout frame.

#include "document/DXFConv_wipeout.h"

#include <cmath>

#include "foundation/Properties.h"
#include "foundation/qdFunction_geometry.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdCADWipeout, TqdCADBasePolyline)

namespace {

// Returns P cast to T when P is non-null and IsClass accepts T's class info; otherwise nullptr, so
// a property of another kind falls through to the next check.
template <class T>
T* ExactProperty(TqdObject* P) {
  return P != nullptr && P->IsClass(T::StaticClassInfo()) ? static_cast<T*>(P) : nullptr;
}

bool IsFinitePoint(const TFPoint& P) noexcept {
  return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z);
}

}  // namespace

TqdCADWipeout::TqdCADWipeout() { Flags = FlagShowImage | FlagShowNotAligned | FlagUseClipping; }

TqdCADWipeout::~TqdCADWipeout() = default;

TqdListAutoDeleted* TqdCADWipeout::GetProperties() {
  TqdListAutoDeleted* List = TqdCADBasePolyline::GetProperties();
  List->Add(TqdWidth::CreateValue(GetWidth()));
  List->Add(TqdHeight::CreateValue(GetHeight()));
  return List;
}

bool TqdCADWipeout::SetProperty(TqdObject* P) {
  // The base class gets the first claim on each property; only what it declines is tried as width,
  // then height.
  if (TqdCADBasePolyline::SetProperty(P)) return true;
  if (auto* W = ExactProperty<TqdWidth>(P)) {
    SetWidth(W->GetValue());
    return true;
  }
  if (auto* H = ExactProperty<TqdHeight>(P)) {
    SetHeight(H->GetValue());
    return true;
  }
  return false;
}

void TqdCADWipeout::AssignEntity(const TqdDXFEntity* Source) {
  TqdCADBasePolyline::AssignEntity(Source);
  // The base copy runs for any source; the wipeout's own fields are copied only from another
  // wipeout, and self-assignment is skipped.
  if (Source == nullptr || Source == this || !Source->Is<TqdCADWipeout>()) return;
  const auto* S = static_cast<const TqdCADWipeout*>(Source);
  ClipBoundaryType = S->ClipBoundaryType;
  ClippingState = S->ClippingState;
  UVector = S->UVector;
  VVector = S->VVector;
  ImageSize = S->ImageSize;
  ClipPoints = S->ClipPoints;
}

void TqdCADWipeout::SetClosed(bool) {}

void TqdCADWipeout::BuildPoints() {
  // Clearing first means every early return below leaves an empty frame.
  Points.Clear();
  // A clip point stands for its pixel; the frame runs through the pixel's
  // centre, with V counted from the bottom row upwards.
  auto Map = [this](const TF2DPoint& C) { return PointAtPixel(C.X + 0.5, ImageSize.Y - 0.5 - C.Y); };
  // Example: with ImageSize.Y = 100, clip point (0, 0) maps to PointAtPixel(0.5, 99.5).
  if (ClipBoundaryType == ClipRectangle) {
    if (ClipPoints.size() < 2) return;
    const TF2DPoint A = ClipPoints[0], B = ClipPoints[1];
    // The corners run A, (B.X, A.Y), B, (A.X, B.Y), so the two clip points are opposite corners.
    for (const TF2DPoint& C : {A, TF2DPoint{B.X, A.Y}, B, TF2DPoint{A.X, B.Y}}) Points.Add(Map(C));
  } else {
    if (ClipPoints.size() < 3) return;
    Points.SetCapacity(static_cast<int32_t>(ClipPoints.size()));
    for (const TF2DPoint& C : ClipPoints) Points.Add(Map(C));
  }
  // A single non-finite point discards the whole frame rather than leaving a gap in it.
  for (int32_t I = 0; I < Points.GetCount(); ++I) {
    if (!IsFinitePoint(Points.GetPoint(I))) {
      Points.Clear();
      return;
    }
  }
}

void TqdCADWipeout::AddClipPoint(double X, double Y) { ClipPoints.push_back(TF2DPoint{X, Y}); }

bool TqdCADWipeout::GetClipPoint(int32_t Index, TF2DPoint& P) const noexcept {
  if (Index < 0 || static_cast<std::size_t>(Index) >= ClipPoints.size()) return false;
  P = ClipPoints[static_cast<std::size_t>(Index)];
  return true;
}

TFPoint TqdCADWipeout::PointAtPixel(double U, double V) const noexcept {
  // Example: Point (10, 0, 0), UVector (2, 0, 0), VVector (0, 3, 0), U = 1, V = 2 give (12, 6, 0).
  return AddFPoint(Point, AddFPoint(ScaleFPoint(UVector, U), ScaleFPoint(VVector, V)));
}

TFPoint TqdCADWipeout::GetCornerU() const noexcept { return PointAtPixel(ImageSize.X, 0.0); }
TFPoint TqdCADWipeout::GetCornerV() const noexcept { return PointAtPixel(0.0, ImageSize.Y); }
TFPoint TqdCADWipeout::GetCornerUV() const noexcept { return PointAtPixel(ImageSize.X, ImageSize.Y); }

// Only X and Y of each vector count. Example: UVector (3, 4, 0) with ImageSize.X = 10 gives width
// 50.
double TqdCADWipeout::GetWidth() const noexcept { return std::hypot(UVector.X, UVector.Y) * ImageSize.X; }
double TqdCADWipeout::GetHeight() const noexcept { return std::hypot(VVector.X, VVector.Y) * ImageSize.Y; }

void TqdCADWipeout::ScaleVectors(double F) noexcept {
  if (F == 0.0 || !std::isfinite(F)) return;
  // The absolute value keeps a negative factor from flipping the frame's orientation.
  const double K = std::fabs(F);
  UVector.X *= K;
  UVector.Y *= K;
  VVector.X *= K;
  VVector.Y *= K;
}

void TqdCADWipeout::SetWidth(double W) noexcept {
  // A frame without width (zero image size or vector) has nothing to scale:
  // the quotient would be infinite or undefined.
  const double Current = GetWidth();
  // Both vectors scale, so the height follows. Example: width 50 and W = 100 give factor 2,
  // doubling the width and the height.
  if (Current != 0.0 && std::isfinite(Current)) ScaleVectors(W / Current);
}

void TqdCADWipeout::SetHeight(double H) noexcept {
  const double Current = GetHeight();
  if (Current != 0.0 && std::isfinite(Current)) ScaleVectors(H / Current);
}

}  // namespace qd
