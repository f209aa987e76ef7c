#pragma once
// The geometry records every subsystem passes around.  Plain values, copied
// by assignment; the makers in qdConsts.h build them.

#include <cstdint>
#include <string>

#include "platform/Types.h"

namespace qd {

struct TFPoint {
  double X, Y, Z;
};

struct TF2DPoint {
  double X, Y;
};

// 3-D box.  TopLeft = (Left = min X, Top = max Y, Z1 = min Z),
// BottomRight = (Right = max X, Bottom = min Y, Z2 = max Z); Y grows upwards.
struct TFRect {
  TFPoint TopLeft, BottomRight;
  double& Left() noexcept { return TopLeft.X; }
  double& Top() noexcept { return TopLeft.Y; }
  double& Z1() noexcept { return TopLeft.Z; }
  double& Right() noexcept { return BottomRight.X; }
  double& Bottom() noexcept { return BottomRight.Y; }
  double& Z2() noexcept { return BottomRight.Z; }
  double Left() const noexcept { return TopLeft.X; }
  double Top() const noexcept { return TopLeft.Y; }
  double Z1() const noexcept { return TopLeft.Z; }
  double Right() const noexcept { return BottomRight.X; }
  double Bottom() const noexcept { return BottomRight.Y; }
  double Z2() const noexcept { return BottomRight.Z; }
};

// 2-D box, same convention (Top >= Bottom).
struct TF2DRect {
  double Left, Top, Right, Bottom;
};

// Affine 4x3 transform.  M[0..2] are the images of the unit X, Y, Z vectors,
// M[3] is the offset; points are row vectors:
// P' = P.X*M[0] + P.Y*M[1] + P.Z*M[2] + M[3].
struct TFMatrix {
  TFPoint M[4];
  TFPoint& operator[](int i) noexcept { return M[i]; }
  const TFPoint& operator[](int i) const noexcept { return M[i]; }
};

static_assert(sizeof(TFPoint) == 24);
static_assert(sizeof(TF2DPoint) == 16);
static_assert(sizeof(TFRect) == 48);
static_assert(sizeof(TF2DRect) == 32);
static_assert(sizeof(TFMatrix) == 96);

}  // namespace qd
