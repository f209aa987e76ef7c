#pragma once
// The thin-line tracer of platform/Raster.h (a template, so the pixel loop
// is compiled into its caller).

#include <algorithm>
#include <cstdint>

namespace qd {

namespace raster_detail {

inline int64_t FloorDiv(int64_t A, int64_t B) noexcept {
  // B > 0
  int64_t Q = A / B;
  if ((A % B) != 0 && (A < 0)) --Q;
  return Q;
}
inline int64_t CeilDiv(int64_t A, int64_t B) noexcept {
  // B > 0
  int64_t Q = A / B;
  if ((A % B) != 0 && (A > 0)) ++Q;
  return Q;
}

// Walks one line along its major axis.  Major/Minor name the coordinates;
// Swap says whether the major axis is Y.
template <bool Swap, class TPlot>
void TraceMajor(int64_t MajorA, int64_t MinorA, int64_t DMajor, int64_t DMinor, int64_t Count, int64_t LimMajorLo,
                int64_t LimMajorHi, int64_t LimMinorLo, int64_t LimMinorHi, TPlot& Plot) {
  const int64_t D = DMajor < 0 ? -DMajor : DMajor;  // > 0
  const int64_t Step = DMajor < 0 ? -1 : 1;
  // Index range whose major coordinate lies inside the limit.
  int64_t I0, I1;
  if (Step > 0) {
    I0 = LimMajorLo - MajorA;
    I1 = LimMajorHi - MajorA;
  } else {
    I0 = MajorA - LimMajorHi + 1;
    I1 = MajorA - LimMajorLo + 1;
  }
  I0 = std::max<int64_t>(I0, 0);
  I1 = std::min<int64_t>(I1, Count);
  if (I0 >= I1) return;
  RasterWork.TraceSteps += static_cast<uint64_t>(I1 - I0);
  // Minor offset at index i: ceil((2 i DMinor - D) / (2 D)), i.e. the exact
  // offset i DMinor / D rounded to nearest, halves downwards.  E keeps
  // Num - 2 D Q in (-2 D, 0].  The first Num, for a start far outside the
  // limit on a line across the whole coordinate range, needs more than 64
  // bits (up to 2^32 times 2^33); Q and E fit again.
  const int64_t TwoD = 2 * D;
  const int64_t TwoDMinor = 2 * DMinor;
  const __int128 Num = __int128(I0) * TwoDMinor - D;
  int64_t Q = static_cast<int64_t>(Num / TwoD + ((Num % TwoD) > 0 ? 1 : 0));
  int64_t E = static_cast<int64_t>(Num - __int128(Q) * TwoD);
  int64_t Major = MajorA + Step * I0;
  for (int64_t I = I0; I < I1; ++I) {
    const int64_t Minor = MinorA + Q;
    if (Minor >= LimMinorLo && Minor < LimMinorHi) {
      if constexpr (Swap)
        Plot(static_cast<int32_t>(Minor), static_cast<int32_t>(Major), I);
      else
        Plot(static_cast<int32_t>(Major), static_cast<int32_t>(Minor), I);
    }
    Major += Step;
    if (DMinor >= 0) {
      E += TwoDMinor;
      if (E > 0) {
        E -= TwoD;
        ++Q;
      }
    } else {
      E += TwoDMinor;
      if (E <= -TwoD) {
        E += TwoD;
        --Q;
      }
    }
  }
}

}  // namespace raster_detail

template <class TPlot>
void TraceLine(TPoint A, TPoint B, bool IncludeLast, const TRect& Limit, TPlot&& Plot) {
  const int64_t DX = int64_t(B.X) - A.X;
  const int64_t DY = int64_t(B.Y) - A.Y;
  if (DX == 0 && DY == 0) {
    if (IncludeLast && A.X >= Limit.Left && A.X < Limit.Right && A.Y >= Limit.Top && A.Y < Limit.Bottom)
      Plot(A.X, A.Y, int64_t(0));
    return;
  }
  const int64_t ADX = DX < 0 ? -DX : DX;
  const int64_t ADY = DY < 0 ? -DY : DY;
  if (ADX >= ADY) {
    const int64_t Count = ADX + (IncludeLast ? 1 : 0);
    raster_detail::TraceMajor<false>(A.X, A.Y, DX, DY, Count, Limit.Left, Limit.Right, Limit.Top, Limit.Bottom,
                                     Plot);
  } else {
    const int64_t Count = ADY + (IncludeLast ? 1 : 0);
    raster_detail::TraceMajor<true>(A.Y, A.X, DY, DX, Count, Limit.Top, Limit.Bottom, Limit.Left, Limit.Right,
                                    Plot);
  }
}

}  // namespace qd
