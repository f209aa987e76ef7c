// Raster operations and stretching (rules in Blit.h).

#include "platform/Blit.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qd {

// The common codes take a direct path. Any other code is built from its truth table: each set bit
// K (K = P << 2 | S << 1 | D) adds the minterm of the inputs. For example, 0x88 has bits 3 and 7
// set, which gives S & D.
uint32_t ApplyRop3(uint8_t Code, uint32_t P, uint32_t S, uint32_t D) noexcept {
  uint32_t R;
  switch (Code) {
    case 0x00: R = 0; break;
    case 0xFF: R = 0xFFFFFFFFu; break;
    case 0xCC: R = S; break;
    case 0x33: R = ~S; break;
    case 0x88: R = S & D; break;
    case 0xEE: R = S | D; break;
    case 0x66: R = S ^ D; break;
    case 0xF0: R = P; break;
    case 0x55: R = ~D; break;
    case 0x5A: R = P ^ D; break;
    default: {
      R = 0;
      for (int K = 0; K < 8; ++K) {
        if (((Code >> K) & 1u) == 0) continue;
        R |= ((K & 4) ? P : ~P) & ((K & 2) ? S : ~S) & ((K & 1) ? D : ~D);
      }
    }
  }
  // The alpha byte of the result is always 0xFF, whatever the inputs.
  return (R & 0x00FFFFFFu) | 0xFF000000u;
}

namespace {

// Which source pixels (and with what weights) make each destination pixel
// of one axis.
struct TAxisMap {
  // The per-destination vectors all have the window's length along this axis.
  std::vector<int32_t> First;   // first source index, per destination index
  std::vector<int32_t> Count;   // number of source indices (0: left alone)
  // Empty unless the axis uses the Area kind, in which case each destination pixel has an entry.
  // Its weights are Weights[WStart[i]] onward, Count of them.
  std::vector<uint32_t> WStart; // first weight (Halftone)
  std::vector<uint32_t> Weights;  // sum to 65536 per destination pixel
};

enum class TMapKind { Nearest, Partition, Area };

// These are floor and ceiling division for a positive B; the 128-bit numerator keeps products such
// as J * SN from overflowing.
int64_t FloorDiv128(__int128 A, int64_t B) noexcept {
  __int128 Q = A / B;
  if ((A % B) != 0 && A < 0) --Q;
  return static_cast<int64_t>(Q);
}
int64_t CeilDiv128(__int128 A, int64_t B) noexcept {
  __int128 Q = A / B;
  if ((A % B) != 0 && A > 0) ++Q;
  return static_cast<int64_t>(Q);
}

// Destination pixels C0..C1-1 (device) of the destination range starting at
// D0 with DN pixels, from the source range starting at S0 with SN pixels,
// source pixels limited to [0, Limit).
void BuildAxis(TAxisMap& M, int64_t C0, int64_t C1, int64_t D0, int64_t DN, int64_t S0, int64_t SN, bool Mirror,
               int64_t Limit, TMapKind Kind) {
  const size_t N = static_cast<size_t>(C1 - C0);
  M.First.assign(N, 0);
  M.Count.assign(N, 0);
  M.WStart.assign(Kind == TMapKind::Area ? N : 0, 0);
  M.Weights.clear();
  for (size_t I = 0; I < N; ++I) {
    int64_t J = C0 + static_cast<int64_t>(I) - D0;
    // Mirroring walks the source range from its far end.
    if (Mirror) J = DN - 1 - J;
    if (Kind == TMapKind::Nearest) {
      // The source pixel nearest the destination pixel's centre. For example, SN 3 and DN 2 give
      // pixel 0 for J 0 and floor(9 / 4) = 2 for J 1.
      const int64_t K = S0 + FloorDiv128(__int128(2 * J + 1) * SN, 2 * DN);
      if (K >= 0 && K < Limit) {
        M.First[I] = static_cast<int32_t>(K);
        M.Count[I] = 1;
      }
    } else if (Kind == TMapKind::Partition) {
      // These are the source pixels k with floor(k * DN / SN) == J. For example, SN 5 and DN 2
      // give [0, 3) for J 0 and [3, 5) for J 1.
      int64_t A = S0 + CeilDiv128(__int128(J) * SN, DN);
      int64_t B = S0 + CeilDiv128(__int128(J + 1) * SN, DN);
      A = std::max<int64_t>(A, 0);
      B = std::min<int64_t>(B, Limit);
      if (A < B) {
        M.First[I] = static_cast<int32_t>(A);
        M.Count[I] = static_cast<int32_t>(B - A);
      }
    } else {
      // Footprint [J * SN, (J + 1) * SN) in units of 1/DN of a source pixel.
      const __int128 Lo = __int128(J) * SN, Hi = __int128(J + 1) * SN;
      int64_t A = FloorDiv128(Lo, DN), B = CeilDiv128(Hi, DN);  // source offsets
      // The offsets are clamped so that S0 + A and S0 + B - 1 stay inside [0, Limit); pixels off
      // the surface are not counted.
      A = std::max<int64_t>(A, -S0);
      B = std::min<int64_t>(B, Limit - S0);
      // WStart is set before any early continue, so every destination pixel has an entry even when
      // its count stays 0.
      M.WStart[I] = static_cast<uint32_t>(M.Weights.size());
      if (A >= B) continue;
      std::vector<uint64_t> Raw;
      uint64_t Sum = 0;
      for (int64_t K = A; K < B; ++K) {
        const __int128 O = std::min(Hi, __int128(K + 1) * DN) - std::max(Lo, __int128(K) * DN);
        const uint64_t W = O > 0 ? static_cast<uint64_t>(O) : 0;
        Raw.push_back(W);
        Sum += W;
      }
      if (Sum == 0) continue;
      uint32_t Given = 0;
      size_t Largest = 0;
      for (size_t K = 0; K < Raw.size(); ++K) {
        // Each weight is its share of 65536, rounded down. For example, SN 3, DN 2 and J 0 give
        // raw overlaps 2 and 1, which become 43690 and 21845.
        const uint32_t W = static_cast<uint32_t>((static_cast<unsigned __int128>(Raw[K]) * 65536u) / Sum);
        M.Weights.push_back(W);
        Given += W;
        if (Raw[K] > Raw[Largest]) Largest = K;
      }
      // The rounding remainder goes to the first largest weight, so every pixel's weights sum to
      // exactly 65536; in the example, 43690 becomes 43691.
      M.Weights[M.WStart[I] + Largest] += 65536u - Given;
      M.First[I] = static_cast<int32_t>(S0 + A);
      M.Count[I] = static_cast<int32_t>(B - A);
    }
  }
}

inline uint32_t PatternAt(const TBlitPattern& P, int32_t X, int32_t Y) noexcept {
  // Unsigned subtraction masked to 3 bits wraps correctly for coordinates left of or above the
  // origin. For example, X = OrgX - 1 gives column 7, bit 0x01.
  const uint8_t Bits = P.Rows[(static_cast<uint32_t>(Y) - static_cast<uint32_t>(P.OrgY)) & 7u];
  return (Bits & (0x80u >> ((static_cast<uint32_t>(X) - static_cast<uint32_t>(P.OrgX)) & 7u))) ? P.Fore : P.Back;
}

inline uint32_t Over(uint32_t S, uint32_t D) noexcept {
  const uint32_t SA = S >> 24;
  if (SA == 255) return S;
  // Premultiplied source over destination: each channel, alpha included, is S + D * (255 - SA) /
  // 255, rounded and clamped to 255. A fully transparent zero source leaves D as it was.
  if (SA == 0 && S == 0) return D;
  const uint32_t K = 255 - SA;
  uint32_t R = 0;
  for (int Shift = 0; Shift < 32; Shift += 8) {
    const uint32_t SC = (S >> Shift) & 0xFFu, DC = (D >> Shift) & 0xFFu;
    uint32_t V = SC + (DC * K + 127) / 255;
    if (V > 255) V = 255;
    R |= V << Shift;
  }
  return R;
}

}  // namespace

bool StretchPixels(TSurface& Dest, const TRect* ClipRects, int32_t ClipCount, int32_t X, int32_t Y, int32_t W,
                   int32_t H, const TSurface* Src, int32_t SX, int32_t SY, int32_t SW, int32_t SH, uint32_t Rop,
                   TStretchMode Mode, const TBlitPattern& Pattern, bool Blend) {
  const uint8_t Code = RopCode(Rop);
  const bool UsesSource = Blend || RopUsesSource(Rop);
  const bool UsesPattern = !Blend && RopUsesPattern(Rop);
  // A missing or zero-size source is checked before the empty cases, so it reports false even when
  // nothing would be drawn.
  if (UsesSource && (Src == nullptr || SW == 0 || SH == 0)) return false;
  if (W == 0 || H == 0 || ClipCount <= 0 || ClipRects == nullptr) return true;
  if (UsesPattern && !Pattern.Present) return true;

  // Destination and source ranges, in order, with the mirror flags.
  const int64_t DX0 = W < 0 ? int64_t(X) + W : X, DW = W < 0 ? -int64_t(W) : W;
  const int64_t DY0 = H < 0 ? int64_t(Y) + H : Y, DH = H < 0 ? -int64_t(H) : H;
  int64_t SX0 = SX, SWn = SW, SY0 = SY, SHn = SH;
  bool MirrorX = false, MirrorY = false;
  if (UsesSource) {
    if (SW < 0) { SX0 = int64_t(SX) + SW; SWn = -int64_t(SW); }
    if (SH < 0) { SY0 = int64_t(SY) + SH; SHn = -int64_t(SH); }
    // Flipping exactly one side mirrors the axis; flipping both cancels out.
    MirrorX = (W < 0) != (SW < 0);
    MirrorY = (H < 0) != (SH < 0);
  } else {
    // Without a source, the source ranges copy the destination's; no axis maps are built from
    // them.
    SX0 = DX0; SWn = DW; SY0 = DY0; SHn = DH;
  }

  // The window of destination pixels that can change.
  int64_t WX0 = DX0, WX1 = DX0 + DW, WY0 = DY0, WY1 = DY0 + DH;
  {
    // The clip rectangles' bounding box, intersected with the destination rectangle and the
    // surface, bounds the axis maps to the pixels that can change.
    int64_t BX0 = INT64_MAX, BY0 = INT64_MAX, BX1 = INT64_MIN, BY1 = INT64_MIN;
    for (int32_t I = 0; I < ClipCount; ++I) {
      const TRect& C = ClipRects[I];
      BX0 = std::min<int64_t>(BX0, C.Left);
      BY0 = std::min<int64_t>(BY0, C.Top);
      BX1 = std::max<int64_t>(BX1, C.Right);
      BY1 = std::max<int64_t>(BY1, C.Bottom);
    }
    WX0 = std::max({WX0, BX0, int64_t(0)});
    WY0 = std::max({WY0, BY0, int64_t(0)});
    WX1 = std::min({WX1, BX1, int64_t(Dest.GetWidth())});
    WY1 = std::min({WY1, BY1, int64_t(Dest.GetHeight())});
  }
  if (WX0 >= WX1 || WY0 >= WY1) return true;

  // A source that is the destination is read from a copy.
  std::optional<TSurface> Copy;
  const TSurface* Source = Src;
  if (UsesSource && Src == &Dest) {
    // Reading from a snapshot keeps pixels already written in this call from feeding later
    // destination pixels.
    Copy.emplace(Dest);
    Source = &*Copy;
  }

  TAxisMap MX, MY;
  if (UsesSource) {
    auto KindFor = [&](int64_t SN, int64_t DN) {
      // Equal sizes map pixel J to S0 + J exactly, since floor((2J + 1) / 2) = J. Blend and
      // Halftone otherwise average areas, ColorOnColor and any enlarging take the nearest pixel,
      // and shrinking in the other modes takes whole partitions.
      if (SN == DN) return TMapKind::Nearest;
      if (Blend || Mode == TStretchMode::Halftone) return TMapKind::Area;
      if (Mode == TStretchMode::ColorOnColor || SN < DN) return TMapKind::Nearest;
      return TMapKind::Partition;
    };
    BuildAxis(MX, WX0, WX1, DX0, DW, SX0, SWn, MirrorX, Source->GetWidth(), KindFor(SWn, DW));
    BuildAxis(MY, WY0, WY1, DY0, DH, SY0, SHn, MirrorY, Source->GetHeight(), KindFor(SHn, DH));
  }
  // Each axis may differ: with Blend or Halftone, an axis of equal sizes is Nearest while the
  // other axis is Area.
  const bool AreaX = UsesSource && !MX.WStart.empty();
  const bool AreaY = UsesSource && !MY.WStart.empty();

  // The source value for destination (I, J) of the window.
  auto SourceAt = [&](size_t I, size_t J) -> uint32_t {
    const int32_t FX = MX.First[I], NX = MX.Count[I];
    const int32_t FY = MY.First[J], NY = MY.Count[J];
    // A single source pixel on both axes is copied as is, alpha included.
    if (NX == 1 && NY == 1 && !AreaX && !AreaY) return Source->Row(FY)[FX];
    if (!AreaX && !AreaY) {
      // BlackOnWhite / WhiteOnBlack when shrinking.
      const bool And = Mode == TStretchMode::BlackOnWhite;
      uint32_t V = And ? 0xFFFFFFFFu : 0u;
      for (int32_t YY = 0; YY < NY; ++YY) {
        const uint32_t* Row = Source->Row(FY + YY);
        for (int32_t XX = 0; XX < NX; ++XX) V = And ? (V & Row[FX + XX]) : (V | Row[FX + XX]);
      }
      return V;
    }
    // Area average; an axis without weights counts as one pixel of 65536.
    static const uint32_t One = 65536u;
    const uint32_t* WX = AreaX ? &MX.Weights[MX.WStart[I]] : &One;
    const uint32_t* WY = AreaY ? &MY.Weights[MY.WStart[J]] : &One;
    uint64_t Acc[4] = {0, 0, 0, 0};
    for (int32_t YY = 0; YY < NY; ++YY) {
      const uint32_t* Row = Source->Row(FY + YY);
      for (int32_t XX = 0; XX < NX; ++XX) {
        // The two weights multiply to at most 2^32, so after rounding each channel sum shifted
        // right by 32 is back in the 0 to 255 range.
        const uint64_t Wt = uint64_t(WY[YY]) * WX[XX];
        const uint32_t P = Row[FX + XX];
        Acc[0] += Wt * (P & 0xFFu);
        Acc[1] += Wt * ((P >> 8) & 0xFFu);
        Acc[2] += Wt * ((P >> 16) & 0xFFu);
        Acc[3] += Wt * (P >> 24);
      }
    }
    const uint64_t Half = uint64_t(1) << 31;
    return uint32_t((Acc[0] + Half) >> 32) | (uint32_t((Acc[1] + Half) >> 32) << 8) |
           (uint32_t((Acc[2] + Half) >> 32) << 16) | (uint32_t((Acc[3] + Half) >> 32) << 24);
  };

  for (int32_t C = 0; C < ClipCount; ++C) {
    const TRect& R = ClipRects[C];
    const int64_t X0 = std::max<int64_t>(R.Left, WX0), X1 = std::min<int64_t>(R.Right, WX1);
    const int64_t Y0 = std::max<int64_t>(R.Top, WY0), Y1 = std::min<int64_t>(R.Bottom, WY1);
    if (X0 >= X1 || Y0 >= Y1) continue;
    for (int64_t YD = Y0; YD < Y1; ++YD) {
      const size_t J = static_cast<size_t>(YD - WY0);
      // A row or column whose source footprint lies wholly off the source surface is left
      // unchanged.
      if (UsesSource && MY.Count[J] == 0) continue;
      uint32_t* Row = Dest.Row(static_cast<int32_t>(YD));
      for (int64_t XD = X0; XD < X1; ++XD) {
        const size_t I = static_cast<size_t>(XD - WX0);
        uint32_t S = 0;
        if (UsesSource) {
          if (MX.Count[I] == 0) continue;
          S = SourceAt(I, J);
        }
        uint32_t& D = Row[XD];
        if (Blend) {
          D = Over(S, D);
        } else if (Code == 0xCC) {
          D = S;
        } else {
          // Without a pattern, P is 0; ApplyRop3 still receives the destination pixel for
          // operations that read it.
          const uint32_t P = UsesPattern ? PatternAt(Pattern, static_cast<int32_t>(XD), static_cast<int32_t>(YD)) : 0u;
          D = ApplyRop3(Code, P, S, D);
        }
      }
    }
  }
  return true;
}

}  // namespace qd
