// Playing an enhanced metafile's records onto a device context.
//
// Coordinates go through three steps: the world transform, the page
// mapping (mapping mode, window and viewport origins and extents) into the
// recording device's pixels, and the mapping of the frame onto the target
// rectangle.  The three are kept as one affine transform, recomputed when
// one of them changes.  Rectangles, ellipses and arcs stay what they are
// while that transform keeps the axes; under rotation or shear they are
// drawn as polygons and poly-lines.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Dib.h"
#include "platform/Fonts.h"
#include "platform/Jpeg.h"
#include "platform/Metafile.h"
#include "platform/Numbers.h"
#include "platform/Png.h"
#include "platform/TextOut.h"

namespace qd {

namespace {

// The deepest SaveDC nesting played; deeper files raise instead of growing
// the state stacks without bound.
constexpr size_t MaxSaveDepth = 1 << 16;
// Every saved state copies the clip (here and in the context): the
// rectangles of all saved clips together are limited too, so that nested
// saves of a detailed clip cannot take memory without bound.
constexpr size_t MaxSavedClipRects = size_t(1) << 21;
// Pens wider than this (in target pixels) are drawn this wide.
constexpr int32_t MaxPenWidth = 1 << 12;
// The most outline points (vertices times the points of a wide pen's disc)
// an ellipse or arc may hand the context; beyond it, fewer vertices.
constexpr double OutlineBudget = double(1 << 17);
// Fonts taller than this (in target pixels) are drawn this tall.
constexpr int32_t MaxFontHeight = 1 << 12;

// An affine transform: x' = x M11 + y M21 + Dx, y' = x M12 + y M22 + Dy.
struct TXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

// A, then B.
TXForm Then(const TXForm& A, const TXForm& B) noexcept {
  // Composes A then B: a point goes through A first, then B. Example: A scales by 2 (M11 = M22 =
  // 2) and B moves by Dx = 5. Then(A, B) maps x = 3 to 3 * 2 + 5 = 11. Then(B, A) gives M11 = 2
  // and Dx = 5 * 2 = 10, so the same point goes to 16.
  return {A.M11 * B.M11 + A.M12 * B.M21, A.M11 * B.M12 + A.M12 * B.M22, A.M21 * B.M11 + A.M22 * B.M21,
          A.M21 * B.M12 + A.M22 * B.M22, A.Dx * B.M11 + A.Dy * B.M21 + B.Dx, A.Dx * B.M12 + A.Dy * B.M22 + B.Dy};
}

// Transforms read from records as floats may hold infinity or NaN, and products of large ones may
// overflow; those are refused or replaced wherever this is checked.
bool Finite(const TXForm& X) noexcept {
  return std::isfinite(X.M11) && std::isfinite(X.M12) && std::isfinite(X.M21) && std::isfinite(X.M22) &&
         std::isfinite(X.Dx) && std::isfinite(X.Dy);
}

// Rounds first and then passes the value through Clamp32, giving the integer coordinate the
// context takes.
int32_t ToCoord(double V) noexcept { return Clamp32(Round(V)); }

// Extents start at 1 by 1, so the ratios in Update have a nonzero divisor before any extent
// record. Play also refuses zero extents.
struct TSizeI {
  int32_t CX = 1;
  int32_t CY = 1;
};

// What SaveDC keeps besides the context's own state.
struct TPlayState {
  // Play accepts only values 1 to 8 here. Update reads 2 to 6 as metric units and 7 and 8 as
  // ratios of extents. Any other value, such as 1, is one logical unit per recording-device pixel.
  int32_t MapMode = 1;
  TPoint WindowOrg, ViewportOrg;
  TSizeI WindowExt, ViewportExt;
  TXForm World;
  uint32_t ArcDirection = AD_COUNTERCLOCKWISE;  // as seen on the recording device
  TPen RawPen;                  // the selected pen, width in logical units
  TLogFont Font;                // the selected font, sizes in logical units
  std::optional<TRegion> Clip;  // the metafile's clip, target device pixels
};

// Other marks a slot taken by an object that is not drawn (a palette), so selecting it changes
// nothing. None is an empty or deleted slot.
enum class TObjKind : uint8_t { None, Pen, Brush, Font, Other };
// Holds every kind of payload; only the one that matches Kind is read.
struct TObj {
  TObjKind Kind = TObjKind::None;
  TPen Pen;
  TBrush Brush;
  TLogFont Font;
};

using TRec = TEmfRecord;

// Plays the records of one Draw call. Play sends each record to a handler, which changes S (saved
// on Stack by SaveDC), the object table or the context. Every drawing handler maps its points
// through Full, which Update rebuilds from S and Dest.
class TPlayer {
public:
  // Objects is sized from the header's handle count, and SetObject ignores indexes at or beyond
  // it.
  TPlayer(const TEnhMetaHeader& Header, TDeviceContext& ADC, const TXForm& ADest)
      : DC(ADC), Dest(ADest), Objects(Header.nHandles) {
    // Recording-device pixels per millimetre in each axis, read by the metric map modes in Update.
    PxPerMMX = double(Header.szlDevice.cx) / double(Header.szlMillimeters.cx);
    PxPerMMY = double(Header.szlDevice.cy) / double(Header.szlMillimeters.cy);
    TRegion Base;
    // When the context has a clip on entry, it is kept, so that the metafile's own clips are
    // intersected with it instead of replacing it.
    if (DC.GetClipRgn(Base)) BaseClip = std::move(Base);
    // Runs last, because it reads PxPerMMX, PxPerMMY and Dest.
    Update();
  }

  void Play(const TRec& R);

private:
  // ---- Mapping
  void Update();
  // Unrounded, for the paths that hand doubles on: unpenned fills, and arc and curve points before
  // they are rounded.
  TPointF MapF(double X, double Y) const noexcept {
    return {X * Full.M11 + Y * Full.M21 + Full.Dx, X * Full.M12 + Y * Full.M22 + Full.Dy};
  }
  TPoint Map(double X, double Y) const noexcept {
    const TPointF F = MapF(X, Y);
    return {ToCoord(F.X), ToCoord(F.Y)};
  }
  // Only rotation and shear break alignment. Mirroring and unequal scales keep it, so boxes still
  // map to boxes.
  bool AxisAligned() const noexcept { return Full.M12 == 0.0 && Full.M21 == 0.0; }
  // True when the context may draw the ellipse in the (target) box itself:
  // the axes are kept and the context's outline (about one point every
  // pixel and a half, each with a disc of the pen's width for wide pens)
  // stays small.  Larger ones are drawn from a coarser outline of ours.
  bool ContextDrawsEllipse(const TRect& Box) const noexcept;
  double DiscPoints() const noexcept;
  // A logical rectangle in target coordinates (the box of its corners).
  TRect MapRect(int32_t L, int32_t T, int32_t R, int32_t B) const;
  // Reference-device pixels to target device pixels.
  TRect DeviceRect(int32_t L, int32_t T, int32_t R, int32_t B) const;
  void ApplyPen();

  // ---- Clipping
  void ApplyClip();
  void CombineClip(const TRegion& Region, TRegionOp Op);
  // Region data (header and rectangles) at Off, Bytes long.  Logical: the
  // rectangles are logical coordinates (else recording-device pixels);
  // the result is in target logical coordinates, or device ones for
  // !Logical.
  TRegion ReadRegion(const TRec& R, uint64_t Off, uint64_t Bytes, bool Logical) const;

  // ---- Objects
  void CreatePen(const TRec& R);
  void ExtCreatePen(const TRec& R);
  void CreateBrush(const TRec& R);
  void CreateFont(const TRec& R);
  void SetObject(uint32_t Index, const TObj& O);
  void SelectObject(uint32_t Index);
  // nullopt when the index names no brush, whether from the stock set or from the table.
  std::optional<TBrush> BrushAt(uint32_t Index) const;

  // ---- Drawing
  std::vector<TPointF> ReadPoints(const TRec& R, uint64_t Off, uint64_t Count, bool Small) const;
  std::vector<TPoint> Rounded(const std::vector<TPointF>& F) const;
  void PolyRecord(const TRec& R, bool Small);
  void PolyPolyRecord(const TRec& R, bool Small);
  void DrawPolygons(const std::vector<TPointF>& Points, const std::vector<int32_t>& Counts);
  void BoxRecord(const TRec& R);
  void ArcRecord(const TRec& R);
  void AngleArc(const TRec& R);
  // Points (logical) of the ellipse arc in the box from the ray through S
  // to the ray through E, counter-clockwise; Full: the whole ellipse.
  std::vector<TPointF> ArcPoints(double L, double T, double Rt, double B, TPointF S, TPointF E, bool Full) const;
  // Whether arcs run clockwise in logical coordinates (Y down), and on the
  // target device: the arc direction holds on the recording device, so a
  // mapping that mirrors turns it round.
  bool ClockwiseInLogical() const noexcept {
    // Example: ArcDirection is clockwise and the mapping is a metric mode, where SY is negative
    // and the mapping mirrors. The result is false: the arc runs counter-clockwise in logical
    // coordinates.
    return (S.ArcDirection == AD_CLOCKWISE) != LogicalMirrored;
  }
  bool ClockwiseOnTarget() const noexcept {
    // Looks only at Dest, the recording-device-to-target step. Dest mirrors when exactly one of
    // its scales is negative.
    return (S.ArcDirection == AD_CLOCKWISE) != (Dest.M11 * Dest.M22 < 0.0);
  }
  void GradientRecord(const TRec& R);
  void RegionRecord(const TRec& R);
  void ClipRecord(const TRec& R);
  void BlitRecord(const TRec& R);
  void StretchDIBitsRecord(const TRec& R);
  void SetDIBitsRecord(const TRec& R);
  void TextRecord(const TRec& R);
  // The bitmap of a record as a surface; nullopt when it is of a kind not
  // drawn (compressed, palette indexes, core headers) or, with Lenient,
  // when its pixels are short.
  std::optional<TSurface> ReadBitmap(const TRec& R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits,
                                     uint32_t CbBits, uint32_t Usage, bool PremultipliedAlpha, bool Lenient) const;
  void DestBox(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t& DX, int32_t& DY, int32_t& DW, int32_t& DH) const;

  TDeviceContext& DC;
  TXForm Dest;  // recording-device pixels to target logical coordinates
  TXForm Full;  // logical coordinates to target logical coordinates
  bool LogicalMirrored = false;  // logical to recording-device coordinates mirror
  // The square root of |det Full|, an average linear scale. It widens pens and sizes the pieces of
  // arcs. Example: Full scaling X by 2 and Y by 8 gives sqrt(16) = 4.
  double PenScale = 1;
  // Set in the constructor from the header.
  double PxPerMMX = 1, PxPerMMY = 1;
  TPlayState S;
  // Saved states, innermost last. RestoreDC's relative level -n removes the last n.
  std::vector<TPlayState> Stack;
  size_t SavedClipRects = 0;  // of the clips in Stack
  std::optional<TRegion> BaseClip;  // the context's clip before playing
  // The handle table, indexed by the object index in create, select and delete records; slot 0 is
  // never written.
  std::vector<TObj> Objects;
};

// ---------------------------------------------------------------- mapping

void TPlayer::Update() {
  // For metric modes SX first holds millimetres per logical unit and becomes a pixel scale below.
  // The other modes start from a scale of 1.
  double SX = 1, SY = 1;
  switch (S.MapMode) {
    case 2: SX = 0.1; break;              // 0.1 mm
    case 3: SX = 0.01; break;             // 0.01 mm
    case 4: SX = 0.254; break;            // 0.01 inch
    case 5: SX = 0.0254; break;           // 0.001 inch
    case 6: SX = 25.4 / 1440.0; break;    // twips
    default: break;
  }
  // Metric modes have Y growing upward, hence the negative SY. Example: mode 2 (0.1 mm) on a
  // device of 4 pixels per mm gives SX = 0.4 and SY = -0.4.
  if (S.MapMode >= 2 && S.MapMode <= 6) {
    SY = -SX * PxPerMMY;
    SX = SX * PxPerMMX;
  } else if (S.MapMode == 7 || S.MapMode == 8) {
    // The ratio of the extents in each axis, sign kept, so a negative extent mirrors that axis.
    SX = double(S.ViewportExt.CX) / double(S.WindowExt.CX);
    SY = double(S.ViewportExt.CY) / double(S.WindowExt.CY);
    if (S.MapMode == 7) {  // isotropic: one scale, the smaller
      // Example: a viewport of 100 by -50 over a window of 10 by 10 gives SX = 10 and SY = -5.
      // Isotropic mode makes them 5 and -5.
      const double M = std::min(std::fabs(SX), std::fabs(SY));
      SX = std::copysign(M, SX);
      SY = std::copysign(M, SY);
    }
  }
  // Maps the window origin onto the viewport origin: x' = ViewportOrg.X + (x - WindowOrg.X) * SX.
  const TXForm Page{SX, 0, 0, SY, S.ViewportOrg.X - S.WindowOrg.X * SX, S.ViewportOrg.Y - S.WindowOrg.Y * SY};
  // Logical, then world transform, then page, then Dest into the target.
  Full = Then(Then(S.World, Page), Dest);
  double WorldDet = S.World.M11 * S.World.M22 - S.World.M12 * S.World.M21;
  // A world transform whose product overflows is left out of Full only, not out of S. Drawing goes
  // on with the page mapping alone, and mirroring is then judged without it.
  if (!Finite(Full)) {
    Full = Then(Page, Dest);
    WorldDet = 1.0;
  }
  // The sign of the determinant of world times page. Negative means logical coordinates turn
  // handedness on the recording device. Dest's part is judged separately in ClockwiseOnTarget.
  LogicalMirrored = WorldDet * SX * SY < 0.0;
  PenScale = std::sqrt(std::fabs(Full.M11 * Full.M22 - Full.M12 * Full.M21));
  if (!std::isfinite(PenScale)) PenScale = 1;
}

// Under an aligned mapping two opposite corners are enough. min and max reorder them, because a
// mirroring mapping swaps them.
TRect TPlayer::MapRect(int32_t L, int32_t T, int32_t R, int32_t B) const {
  if (AxisAligned()) {
    const TPoint A = Map(L, T), C = Map(R, B);
    return {std::min(A.X, C.X), std::min(A.Y, C.Y), std::max(A.X, C.X), std::max(A.Y, C.Y)};
  }
  // Under rotation the four corners are mapped and their bounding box is taken, which is larger
  // than the turned rectangle.
  const TPoint P[4] = {Map(L, T), Map(R, T), Map(R, B), Map(L, B)};
  return PointBounds(P, 4);
}

// Reads the pen already selected in the context, after ApplyPen, so the width is in target pixels.
// Example: width 10 gives 40 points; width 2 gives 8, raised to 12. Null and one-pixel pens count
// as 1.
double TPlayer::DiscPoints() const noexcept {
  // A wide pen puts a disc of up to 512 points on every vertex.
  const int32_t Width = DC.GetPen().Style == TPenStyle::Null ? 0 : DC.GetPen().Width;
  return Width > 1 ? std::clamp(Width * 4.0, 12.0, 512.0) : 1.0;
}

// The outline is about 2.1 points per pixel of the longer side, times the points per vertex.
// Example: a 1000-pixel box with a 10-pixel pen gives 1000 * 2.1 * 40 = 84000, within 131072. At
// 2000 pixels it is 168000, so ArcPoints draws it instead.
bool TPlayer::ContextDrawsEllipse(const TRect& Box) const noexcept {
  if (!AxisAligned()) return false;
  const double Side = std::max(double(Box.Right) - Box.Left, double(Box.Bottom) - Box.Top);
  return Side * 2.1 * DiscPoints() <= OutlineBudget;
}

// Uses only Dest's scales and offsets; Dest as built in Draw has no rotation terms. The corners
// then go through the context's own logical-to-device mapping, because clips are held in device
// pixels.
TRect TPlayer::DeviceRect(int32_t L, int32_t T, int32_t R, int32_t B) const {
  const int32_t X0 = ToCoord(L * Dest.M11 + Dest.Dx), X1 = ToCoord(R * Dest.M11 + Dest.Dx);
  const int32_t Y0 = ToCoord(T * Dest.M22 + Dest.Dy), Y1 = ToCoord(B * Dest.M22 + Dest.Dy);
  const TPoint A = DC.LPtoDP(TPoint{std::min(X0, X1), std::min(Y0, Y1)});
  const TPoint C = DC.LPtoDP(TPoint{std::max(X0, X1), std::max(Y0, Y1)});
  return {A.X, A.Y, C.X, C.Y};
}

// Widths 0 and 1 pass unscaled. Wider pens are scaled by PenScale and held to 1..MaxPenWidth.
// Example: width 3 at PenScale 2.4 gives 7.2, drawn 7 wide. Records that change Full call this
// after Update, so the width follows the new scale.
void TPlayer::ApplyPen() {
  TPen P = S.RawPen;
  if (P.Width > 1) {
    const double W = double(P.Width) * PenScale;
    P.Width = static_cast<int32_t>(std::clamp<int64_t>(Round(W), 1, MaxPenWidth));
  }
  DC.SelectPen(P);
}

// ---------------------------------------------------------------- clipping

void TPlayer::ApplyClip() {
  if (S.Clip && BaseClip) {
    TRegion Both;
    Both.Combine(*S.Clip, *BaseClip, TRegionOp::And);
    DC.SelectClipRgn(&Both);
  } else if (S.Clip) {
    DC.SelectClipRgn(&*S.Clip);
  } else {
    DC.SelectClipRgn(BaseClip ? &*BaseClip : nullptr);
  }
}

void TPlayer::CombineClip(const TRegion& Region, TRegionOp Op) {
  // Copy replaces the clip whatever it was before.
  if (Op == TRegionOp::Copy) {
    S.Clip = Region;
  } else if (S.Clip) {
    S.Clip->CombineWith(Region, Op);
  } else if (Op == TRegionOp::And) {
    S.Clip = Region;
  } else {
    // No clip yet: everything is drawable.
    TRegion All = TRegion::FromRect(-DeviceCoordLimit, -DeviceCoordLimit, DeviceCoordLimit, DeviceCoordLimit);
    All.CombineWith(Region, Op);
    S.Clip = std::move(All);
  }
  // Every change reaches the context through ApplyClip, intersected with BaseClip.
  ApplyClip();
}

TRegion TPlayer::ReadRegion(const TRec& R, uint64_t Off, uint64_t Bytes, bool Logical) const {
  // The whole block must lie within the record before its header is read.
  R.NeedBlock(Off, Bytes, "the region data");
  // 32 bytes is the region header. Its first word is the header size, and the word at offset 8 is
  // the rectangle count.
  if (Bytes < 32) R.Fail("region data of " + std::to_string(Bytes) + " bytes (at least 32 expected)");
  const uint32_t HeaderSize = R.U32(static_cast<uint32_t>(Off));
  const uint32_t Count = R.U32(static_cast<uint32_t>(Off + 8));
  // The header may claim more than 32 bytes; the rectangles start after however many it claims.
  if (HeaderSize < 32 || HeaderSize > Bytes) R.Fail("region header size " + std::to_string(HeaderSize));
  // The product is taken in 64 bits, so a huge count cannot wrap past the check. Each rectangle is
  // four int32 values, 16 bytes.
  if (uint64_t(Count) * 16 > Bytes - HeaderSize)
    R.Fail("a region of " + std::to_string(Count) + " rectangles does not fit its " + std::to_string(Bytes) +
           " bytes");
  std::vector<TRect> Rects;
  Rects.reserve(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const uint32_t At = static_cast<uint32_t>(Off + HeaderSize + uint64_t(I) * 16);
    const int32_t L = R.I32(At), T = R.I32(At + 4), Rt = R.I32(At + 8), B = R.I32(At + 12);
    // Logical rectangles go through Full, as the box of their corners under rotation. Device ones
    // go through Dest and the context's mapping.
    Rects.push_back(Logical ? MapRect(L, T, Rt, B) : DeviceRect(L, T, Rt, B));
  }
  return TRegion::FromRects(Rects.data(), static_cast<int32_t>(Rects.size()));
}

// ---------------------------------------------------------------- objects

void TPlayer::SetObject(uint32_t Index, const TObj& O) {
  // Index 0 is reserved; indexes beyond the header's table are refused as
  // a device refuses them.
  if (Index == 0 || Index >= Objects.size()) return;
  // Replaces whatever the slot held, so a create record for an index in use overwrites the object
  // there.
  Objects[Index] = O;
}

namespace {

// Only the low four bits, the style, are read; the bits above (the geometric flag among them) do
// not change it. Unknown styles are drawn solid.
TPenStyle PenStyleOf(uint32_t Style) noexcept {
  switch (Style & 0xFu) {
    case 0: return TPenStyle::Solid;
    case 1: return TPenStyle::Dash;
    case 2: return TPenStyle::Dot;
    case 3: return TPenStyle::DashDot;
    case 4: return TPenStyle::DashDotDot;
    case 5: return TPenStyle::Null;
    case 6: return TPenStyle::InsideFrame;
    case 7: return TPenStyle::Dash;  // user-defined dashes
    case 8: return TPenStyle::Dot;   // alternate pixels
    default: return TPenStyle::Solid;
  }
}

// Style 1 is the hollow brush and 2 the hatched one. Hatch numbers beyond 5 are drawn solid. Only
// the low 24 bits of the colour are kept.
TBrush BrushOf(uint32_t Style, uint32_t Color, uint32_t Hatch) noexcept {
  switch (Style) {
    case 1: return MakeNullBrush();
    case 2:
      if (Hatch <= 5) return MakeHatchBrush(static_cast<THatchStyle>(Hatch), Color & 0xFFFFFFu);
      return MakeSolidBrush(Color & 0xFFFFFFu);
    default:
      // Solid, and the pattern kinds drawn in their colour.
      return MakeSolidBrush(Color & 0xFFFFFFu);
  }
}

}  // namespace

// Layout: object index at 8, style at 12, width at 16 and colour at 24. The word at 20 is not
// read.
void TPlayer::CreatePen(const TRec& R) {
  R.Need(28);
  TObj O;
  O.Kind = TObjKind::Pen;
  const int32_t W = R.I32(16);
  // Negative widths are taken by magnitude. INT32_MIN has no magnitude in int32, so it becomes
  // INT32_MAX, which ApplyPen holds to MaxPenWidth.
  O.Pen = MakePen(PenStyleOf(R.U32(12)), W == INT32_MIN ? INT32_MAX : std::abs(W), R.U32(24) & 0xFFFFFFu);
  SetObject(R.U32(8), O);
}

void TPlayer::ExtCreatePen(const TRec& R) {
  R.Need(52);
  TObj O;
  O.Kind = TObjKind::Pen;
  const uint32_t Style = R.U32(28);
  // Only geometric pens (style bit 0x10000) carry a width. The others get width 0, which ApplyPen
  // leaves unscaled.
  const bool Geometric = (Style & 0x10000u) != 0;
  // The unsigned width is held to INT32_MAX, so the cast to int32_t cannot turn it negative.
  const uint32_t Width = Geometric ? std::min<uint32_t>(R.U32(32), INT32_MAX) : 0;
  O.Pen = MakePen(PenStyleOf(Style), static_cast<int32_t>(Width), R.U32(40) & 0xFFFFFFu);
  if (R.U32(36) == 1) O.Pen.Style = TPenStyle::Null;  // a pen of the null brush
  SetObject(R.U32(8), O);
}

void TPlayer::CreateFont(const TRec& R) {
  // The logical font: five 32-bit values, eight bytes, 32 UTF-16 units of
  // face name.
  R.Need(104);
  TObj O;
  O.Kind = TObjKind::Font;
  TLogFont& F = O.Font;
  F.lfHeight = R.I32(12);
  F.lfWidth = R.I32(16);
  F.lfEscapement = R.I32(20);
  F.lfOrientation = R.I32(24);
  F.lfWeight = std::clamp(R.I32(28), 0, 1000);
  // Flag bytes follow the five values. Italic, underline, strike-out, charset and pitch-and-family
  // (at 39) are kept; the bytes at 36 to 38 are not read.
  F.lfItalic = R.P[32] != 0;
  F.lfUnderline = R.P[33] != 0;
  F.lfStrikeOut = R.P[34] != 0;
  F.lfCharSet = R.P[35];
  F.lfPitchAndFamily = R.P[39];
  std::u16string Face;
  // The face name ends at the first NUL or after 32 units, whichever comes first.
  for (uint32_t I = 0; I < 32; ++I) {
    const char16_t C = static_cast<char16_t>(static_cast<uint16_t>(R.I16(40 + I * 2)));
    if (C == 0) break;
    Face.push_back(C);
  }
  F.lfFaceName = UTF16ToUTF8(Face);
  SetObject(R.U32(8), O);
}

void TPlayer::CreateBrush(const TRec& R) {
  R.Need(24);
  TObj O;
  O.Kind = TObjKind::Brush;
  // Style at 12, colour at 16, hatch at 20.
  O.Brush = BrushOf(R.U32(12), R.U32(16), R.U32(20));
  SetObject(R.U32(8), O);
}

std::optional<TBrush> TPlayer::BrushAt(uint32_t Index) const {
  // Stock objects carry the ENHMETA_STOCK_OBJECT bit; the rest of the value picks the object.
  // Stock values that are not brushes give nullopt.
  if ((Index & ENHMETA_STOCK_OBJECT) != 0) {
    switch (Index & ~ENHMETA_STOCK_OBJECT) {
      case WHITE_BRUSH: return MakeSolidBrush(0xFFFFFF);
      case LTGRAY_BRUSH: return MakeSolidBrush(0xC0C0C0);
      case GRAY_BRUSH: return MakeSolidBrush(0x808080);
      case DKGRAY_BRUSH: return MakeSolidBrush(0x404040);
      case BLACK_BRUSH: return MakeSolidBrush(0);
      case NULL_BRUSH: return MakeNullBrush();
      case DC_BRUSH: return MakeSolidBrush(0xFFFFFF);
      default: return std::nullopt;
    }
  }
  // A table slot holding a pen, a font, a palette or nothing is not a brush.
  if (Index < Objects.size() && Objects[Index].Kind == TObjKind::Brush) return Objects[Index].Brush;
  return std::nullopt;
}

// Tries stock pens first, then any brush (stock or table), then stock fonts, then table pens and
// fonts. Pens are kept in logical width and rescaled by ApplyPen, brushes go straight to the
// context, and fonts are only stored until a text record builds them.
void TPlayer::SelectObject(uint32_t Index) {
  if ((Index & ENHMETA_STOCK_OBJECT) != 0) {
    switch (Index & ~ENHMETA_STOCK_OBJECT) {
      case WHITE_PEN: S.RawPen = MakePen(TPenStyle::Solid, 0, 0xFFFFFF); ApplyPen(); return;
      case BLACK_PEN:
      case DC_PEN: S.RawPen = MakePen(TPenStyle::Solid, 0, 0); ApplyPen(); return;
      case NULL_PEN: S.RawPen = MakePen(TPenStyle::Null, 0, 0); ApplyPen(); return;
      default: break;
    }
  }
  if (const std::optional<TBrush> B = BrushAt(Index)) {
    DC.SelectBrush(*B);
    return;
  }
  // A stock value that is neither pen nor brush returns here, so it is never read as a table
  // index.
  if ((Index & ENHMETA_STOCK_OBJECT) != 0) {
    const uint32_t Stock = Index & ~ENHMETA_STOCK_OBJECT;
    if (Stock >= 10 && Stock <= 17) S.Font = TLogFont{};  // the stock fonts: the default face
    return;
  }
  if (Index < Objects.size() && Objects[Index].Kind == TObjKind::Pen) {
    S.RawPen = Objects[Index].Pen;
    ApplyPen();
  } else if (Index < Objects.size() && Objects[Index].Kind == TObjKind::Font) {
    S.Font = Objects[Index].Font;
  }
  // Palettes and unknown indexes change nothing drawn here.
}

// ---------------------------------------------------------------- drawing

std::vector<TPointF> TPlayer::ReadPoints(const TRec& R, uint64_t Off, uint64_t Count, bool Small) const {
  // Short points are two int16 values (4 bytes), the others two int32 values (8 bytes).
  const uint64_t Each = Small ? 4 : 8;
  // Counts the bytes after Off without overflow; an Off beyond the record leaves none, so any
  // nonzero Count fails. Example: a 100-byte record, Off 28, 8-byte points: at most (100 - 28) / 8
  // = 9 points.
  if (Count > (uint64_t(R.Size) - std::min<uint64_t>(Off, R.Size)) / Each)
    R.Fail(std::to_string(Count) + " points do not fit the record of " + std::to_string(R.Size) + " bytes");
  std::vector<TPointF> Out;
  Out.reserve(size_t(Count));
  for (uint64_t I = 0; I < Count; ++I) {
    double X, Y;
    if (Small) {
      X = R.I16(Off + I * 4);
      Y = R.I16(Off + I * 4 + 2);
    } else {
      X = R.I32(static_cast<uint32_t>(Off + I * 8));
      Y = R.I32(static_cast<uint32_t>(Off + I * 8 + 4));
    }
    // Mapped at once, as doubles; callers round them only where the context takes integers.
    Out.push_back(MapF(X, Y));
  }
  return Out;
}

std::vector<TPoint> TPlayer::Rounded(const std::vector<TPointF>& F) const {
  std::vector<TPoint> Out;
  Out.reserve(F.size());
  for (const TPointF& P : F) Out.push_back({ToCoord(P.X), ToCoord(P.Y)});
  return Out;
}

namespace {

// A cubic Bezier chain (1 + 3k points) as a poly-line, 16 pieces a curve.
std::vector<TPointF> Flatten(const std::vector<TPointF>& P) {
  std::vector<TPointF> Out;
  if (P.empty()) return Out;
  Out.push_back(P[0]);
  // Each curve starts at the end point of the one before it. Trailing points too few to make a
  // whole curve are dropped.
  for (size_t I = 0; I + 3 < P.size(); I += 3) {
    // K starts at 1 because each curve's start point is already in Out.
    for (int K = 1; K <= 16; ++K) {
      const double T = K / 16.0, U = 1 - T;
      // The cubic Bernstein weights at parameter T; they sum to 1.
      const double A = U * U * U, B = 3 * U * U * T, C = 3 * U * T * T, D = T * T * T;
      Out.push_back({A * P[I].X + B * P[I + 1].X + C * P[I + 2].X + D * P[I + 3].X,
                     A * P[I].Y + B * P[I + 1].Y + C * P[I + 2].Y + D * P[I + 3].Y});
    }
  }
  return Out;
}

}  // namespace

void TPlayer::PolyRecord(const TRec& R, bool Small) {
  // A bounding rectangle fills bytes 8 to 23, the count is at 24 and the points start at 28.
  const uint32_t Count = R.U32(24);
  std::vector<TPointF> F = ReadPoints(R, 28, Count, Small);
  // Subtracting the distance between the 16-bit and 32-bit Bezier types turns each 16-bit type
  // into its 32-bit counterpart, which the tests below compare against.
  const uint32_t Kind = Small ? R.Type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : R.Type;
  const bool FromCurrent = Kind == EMR_POLYBEZIERTO || Kind == EMR_POLYLINETO;
  const bool Bezier = Kind == EMR_POLYBEZIER || Kind == EMR_POLYBEZIERTO;
  // Outside a path, curves go to the context unflattened. Inside a path, they are flattened below
  // into straight pieces.
  if (Bezier && !DC.InPath()) {
    // The context flattens the curves at the target's scale.
    const std::vector<TPoint> P = Rounded(F);
    const int32_t N = static_cast<int32_t>(P.size());
    // PolyBezierTo starts at the current position and takes 3 points a curve, so N - N % 3 drops
    // the surplus. PolyBezier needs 1 + 3k points: for N = 9, 9 - (8 % 3) = 7.
    if (FromCurrent)
      DC.PolyBezierTo(P.data(), N - N % 3);
    else if (N >= 1)
      DC.PolyBezier(P.data(), N - (N - 1) % 3);
    return;
  }
  // The current position is already in target coordinates, so it is prepended unmapped, and it is
  // the start of both curve and line.
  if (FromCurrent) {
    const TPoint C = DC.GetCurrentPosition();
    F.insert(F.begin(), TPointF{double(C.X), double(C.Y)});
  }
  if (Bezier) F = Flatten(F);
  // Polygons go through DrawPolygons, which fills without rounding when no pen is drawn.
  if (Kind == EMR_POLYGON) {
    DrawPolygons(F, {static_cast<int32_t>(F.size())});
    return;
  }
  const std::vector<TPoint> P = Rounded(F);
  if (P.empty()) return;
  if (FromCurrent && DC.InPath()) {
    // Continue the path's current figure.
    for (size_t I = 1; I < P.size(); ++I) DC.LineTo(P[I].X, P[I].Y);
    return;
  }
  // A single point draws nothing, but the "To" kinds still move the current position to it.
  if (P.size() >= 2) DC.Polyline(P.data(), static_cast<int32_t>(P.size()));
  if (FromCurrent) DC.MoveTo(P.back().X, P.back().Y);
}

void TPlayer::DrawPolygons(const std::vector<TPointF>& Points, const std::vector<int32_t>& Counts) {
  // With a null pen outside a path, only the fill is drawn, from the unrounded points. Inside a
  // path the integer PolyPolygon is used.
  if (S.RawPen.Style == TPenStyle::Null && !DC.InPath()) {
    // Only the fill: at the raster's own precision, unrounded.
    DC.FillPolyPolygonF(Points.data(), Counts.data(), static_cast<int32_t>(Counts.size()));
    return;
  }
  // Outlines of fewer than two points draw nothing.
  std::vector<TPoint> P;
  std::vector<int32_t> C;
  size_t Off = 0;
  // Off also advances over the groups that are dropped, so the groups after them stay lined up
  // with their points.
  for (int32_t N : Counts) {
    if (N >= 2) {
      for (int32_t I = 0; I < N; ++I) P.push_back({ToCoord(Points[Off + I].X), ToCoord(Points[Off + I].Y)});
      C.push_back(N);
    }
    Off += size_t(N);
  }
  if (!C.empty()) DC.PolyPolygon(P.data(), C.data(), static_cast<int32_t>(C.size()));
}

void TPlayer::PolyPolyRecord(const TRec& R, bool Small) {
  // Bounds fill bytes 8 to 23. The group count is at 24, the total point count at 28, the counts
  // from 32, and the points follow them.
  const uint32_t Polys = R.U32(24), Total = R.U32(28);
  // Taken in 64 bits, so a huge group count cannot wrap past the check.
  if (uint64_t(Polys) * 4 > R.Size - 32u)
    R.Fail(std::to_string(Polys) + " point counts do not fit the record of " + std::to_string(R.Size) + " bytes");
  std::vector<int32_t> Counts(Polys);
  uint64_t Sum = 0;
  for (uint32_t I = 0; I < Polys; ++I) {
    const uint32_t N = R.U32(32 + I * 4);
    // The running sum is checked at each step and fails as soon as it passes Total; 64 bits keep
    // it from wrapping.
    Sum += N;
    if (Sum > Total) R.Fail("the point counts add up to more than the " + std::to_string(Total) + " points");
    Counts[I] = static_cast<int32_t>(N);
  }
  // The counts must account for exactly Total points, so groups and points line up.
  if (Sum != Total)
    R.Fail("the point counts add up to " + std::to_string(Sum) + ", not " + std::to_string(Total));
  const std::vector<TPointF> F = ReadPoints(R, 32 + uint64_t(Polys) * 4, Total, Small);
  const uint32_t Kind = Small ? R.Type - (EMR_POLYPOLYLINE16 - EMR_POLYPOLYLINE) : R.Type;
  if (Kind == EMR_POLYPOLYGON) {
    DrawPolygons(F, Counts);
    return;
  }
  std::vector<TPoint> P;
  std::vector<int32_t> C;
  size_t Off = 0;
  // As in DrawPolygons, groups of fewer than two points are dropped, but their points are still
  // skipped.
  for (int32_t N : Counts) {
    if (N >= 2) {
      for (int32_t I = 0; I < N; ++I) P.push_back({ToCoord(F[Off + I].X), ToCoord(F[Off + I].Y)});
      C.push_back(N);
    }
    Off += size_t(N);
  }
  if (!C.empty()) DC.PolyPolyline(P.data(), C.data(), static_cast<int32_t>(C.size()));
}

std::vector<TPointF> TPlayer::ArcPoints(double L, double T, double Rt, double B, TPointF Start, TPointF End,
                                        bool Whole) const {
  // Centre and semi-axes of the box; the order of the corners does not matter.
  const double CX = (L + Rt) / 2, CY = (T + B) / 2, RX = std::fabs(Rt - L) / 2, RY = std::fabs(B - T) / 2;
  // The ellipse parameter of the ray through P, not its plain angle: atan2(RX * DY, RY * DX) is
  // the t for which (RX cos t, RY sin t) lies on that ray. Y is flipped, so t grows
  // counter-clockwise on a Y-down page. A point at the centre gives 0.
  auto Param = [&](TPointF P) {
    const double DX = P.X - CX, DY = CY - P.Y;
    if (DX == 0.0 && DY == 0.0) return 0.0;
    return std::atan2(RX * DY, RY * DX);
  };
  const double T0 = Whole ? 0.0 : Param(Start);
  double Sweep = Whole ? 2 * std::numbers::pi : Param(End) - T0;
  // Brings the sweep into (0, 2π] counter-clockwise or [-2π, 0) clockwise, so a start and end on
  // the same ray give a full turn. Example: start at π/2, end at 0, counter-clockwise: -π/2
  // becomes 3π/2.
  if (!Whole && ClockwiseInLogical()) {
    while (Sweep >= -1e-12) Sweep -= 2 * std::numbers::pi;
  } else {
    while (Sweep <= 1e-12) Sweep += 2 * std::numbers::pi;
  }
  // About two target pixels a piece.
  const double Reach = std::max(RX, RY) * std::max(PenScale, 1e-9);
  // Keeps N times the pen's points per vertex near OutlineBudget, within 8..4096. Example: a disc
  // of 512 points allows 131072 / 512 = 256 pieces.
  const int64_t MaxN = std::clamp<int64_t>(Trunc(OutlineBudget / DiscPoints()), 8, 4096);
  // Example: a full circle of radius 100 target pixels gives ceil(2π * 100 / 2) = 315 pieces.
  const int64_t N = std::clamp<int64_t>(Ceil(std::fabs(Sweep) * std::min(Reach, 1.0e6) / 2.0), 8, MaxN);
  std::vector<TPointF> Out;
  Out.reserve(size_t(N) + 1);
  // N + 1 points, ending exactly at the end of the sweep; for a whole ellipse the last equals the
  // first.
  for (int64_t I = 0; I <= N; ++I) {
    const double A = T0 + Sweep * double(I) / double(N);
    Out.push_back(MapF(CX + RX * std::cos(A), CY - RY * std::sin(A)));
  }
  return Out;
}

void TPlayer::BoxRecord(const TRec& R) {
  R.Need(24);
  // The box is at 8 to 23. Only 24 bytes are required, so a round rectangle's corner size is not
  // read.
  const int32_t L = R.I32(8), T = R.I32(12), Rt = R.I32(16), B = R.I32(20);
  const TRect M = MapRect(L, T, Rt, B);
  // An ellipse goes to the context only when ContextDrawsEllipse allows it. A rectangle goes
  // whenever the axes are kept.
  if (R.Type == EMR_ELLIPSE ? ContextDrawsEllipse(M) : AxisAligned()) {
    if (R.Type == EMR_ELLIPSE)
      DC.Ellipse(M.Left, M.Top, M.Right, M.Bottom);
    else  // rectangles; rounded ones are drawn square
      DC.Rectangle(M.Left, M.Top, M.Right, M.Bottom);
    return;
  }
  std::vector<TPointF> F;
  if (R.Type == EMR_ELLIPSE) {
    F = ArcPoints(L, T, Rt, B, {}, {}, true);
    // The repeated last point is dropped; the polygon closes itself.
    F.pop_back();
  } else {
    // Under rotation the four corners are mapped one by one, so the rectangle turns with them.
    F = {MapF(L, T), MapF(Rt, T), MapF(Rt, B), MapF(L, B)};
  }
  DrawPolygons(F, {static_cast<int32_t>(F.size())});
}

void TPlayer::ArcRecord(const TRec& R) {
  R.Need(40);
  const int32_t L = R.I32(8), T = R.I32(12), Rt = R.I32(16), B = R.I32(20);
  // Start and end points only fix rays from the centre; they need not lie on the ellipse.
  const TPointF Start{double(R.I32(24)), double(R.I32(28))}, End{double(R.I32(32)), double(R.I32(36))};
  // Only plain arcs may go to the context; chords, pies and ArcTo are always built from ArcPoints.
  if (R.Type == EMR_ARC && ContextDrawsEllipse(MapRect(L, T, Rt, B))) {
    const TRect M = MapRect(L, T, Rt, B);
    const TPoint A = Map(Start.X, Start.Y), E = Map(End.X, End.Y);
    // The context runs counter-clockwise: a clockwise arc from A to E is
    // the counter-clockwise one from E to A.
    if (ClockwiseOnTarget())
      DC.Arc(M.Left, M.Top, M.Right, M.Bottom, E.X, E.Y, A.X, A.Y);
    else
      DC.Arc(M.Left, M.Top, M.Right, M.Bottom, A.X, A.Y, E.X, E.Y);
    return;
  }
  std::vector<TPointF> F = ArcPoints(L, T, Rt, B, Start, End, false);
  if (R.Type == EMR_CHORD || R.Type == EMR_PIE) {
    // A pie runs along the arc, then to the centre, and the polygon closes back to the start.
    if (R.Type == EMR_PIE) F.push_back(MapF((double(L) + Rt) / 2, (double(T) + B) / 2));
    DrawPolygons(F, {static_cast<int32_t>(F.size())});
    return;
  }
  // ArcTo first draws a line from the current position to the arc's start, then leaves the
  // position at the arc's end.
  if (R.Type == EMR_ARCTO) {
    const TPoint C = DC.GetCurrentPosition();
    F.insert(F.begin(), TPointF{double(C.X), double(C.Y)});
  }
  const std::vector<TPoint> P = Rounded(F);
  DC.Polyline(P.data(), static_cast<int32_t>(P.size()));
  if (R.Type == EMR_ARCTO) DC.MoveTo(P.back().X, P.back().Y);
}

void TPlayer::AngleArc(const TRec& R) {
  R.Need(28);
  // Centre at 8 and 12, unsigned radius at 16, and start and sweep angles in degrees as floats at
  // 20 and 24.
  const double CX = R.I32(8), CY = R.I32(12), Radius = R.U32(16);
  const double Start = R.F32(20), Sweep = R.F32(24);
  if (!std::isfinite(Start) || !std::isfinite(Sweep)) return;
  const double A0 = Start * std::numbers::pi / 180.0;
  // Held to 64 turns each way; sweeps beyond a full turn go round again.
  const double Turns = std::clamp(Sweep / 360.0, -64.0, 64.0);
  const double Reach = std::min(Radius * std::max(PenScale, 1e-9), 1.0e6);
  const int64_t MaxN = std::clamp<int64_t>(Trunc(OutlineBudget / DiscPoints()), 8, 4096);
  // Pieces of about two target pixels, as in ArcPoints. Example: radius 50 target pixels and a
  // sweep of 90 degrees give ceil(0.25 * 2π * 50 / 2) = 20.
  const int64_t N = std::clamp<int64_t>(Ceil(std::fabs(Turns) * 2 * std::numbers::pi * Reach / 2.0), 8, MaxN);
  std::vector<TPoint> P;
  const TPoint C = DC.GetCurrentPosition();
  // The first segment is the line from the current position to the arc's start.
  P.push_back(C);
  for (int64_t I = 0; I <= N; ++I) {
    const double A = A0 + Turns * 2 * std::numbers::pi * double(I) / double(N);
    // Y is subtracted, so positive angles turn counter-clockwise on a Y-down page. ArcDirection is
    // not consulted here.
    P.push_back(Map(CX + Radius * std::cos(A), CY - Radius * std::sin(A)));
  }
  DC.Polyline(P.data(), static_cast<int32_t>(P.size()));
  DC.MoveTo(P.back().X, P.back().Y);
}

void TPlayer::RegionRecord(const TRec& R) {
  R.Need(28);
  // Region byte count at 24. FillRgn has a brush index at 28 and its region from 32; the other two
  // have their region from 28.
  const uint32_t Bytes = R.U32(24);
  if (R.Type == EMR_FILLRGN) {
    const std::optional<TBrush> B = BrushAt(R.U32(28));
    const TRegion Region = ReadRegion(R, 32, Bytes, true);
    // An index that names no brush leaves the region unfilled, although its data has still been
    // checked.
    if (B) DC.FillRgn(Region, *B);
    return;
  }
  const TRegion Region = ReadRegion(R, 28, Bytes, true);
  if (R.Type == EMR_PAINTRGN) {
    DC.PaintRgn(Region);
  } else {
    // InvertRgn inverts each rectangle of the region in turn.
    for (const TRect& Rc : Region.GetRects()) DC.InvertRect(Rc);
  }
}

void TPlayer::ClipRecord(const TRec& R) {
  // Byte count at 8, mode at 12, and region data from 16 in recording-device pixels.
  const uint32_t Bytes = R.U32(8), Mode = R.U32(12);
  if (Mode < 1 || Mode > 5) return;
  const TRegionOp Op = static_cast<TRegionOp>(Mode);
  // Empty region data with Copy removes the metafile's clip (BaseClip still applies); with any
  // other mode it changes nothing.
  if (Bytes == 0) {
    if (Op == TRegionOp::Copy) {
      S.Clip.reset();
      ApplyClip();
    }
    return;
  }
  TRegion Region = ReadRegion(R, 16, Bytes, false);
  CombineClip(Region, Op);
}

// ---------------------------------------------------------------- bitmaps

std::optional<TSurface> TPlayer::ReadBitmap(const TRec& R, uint32_t OffBmi, uint32_t CbBmi, uint32_t OffBits,
                                            uint32_t CbBits, uint32_t Usage, bool PremultipliedAlpha,
                                            bool Lenient) const {
  // Both blocks must lie within the record, even for the kinds that then return nullopt.
  R.NeedBlock(OffBmi, CbBmi, "the bitmap header");
  R.NeedBlock(OffBits, CbBits, "the bitmap's pixels");
  // 12 bytes is a core header and 40 an info header.
  if (CbBmi < 40) {
    if (CbBmi >= 12) return std::nullopt;  // a core header: not drawn
    R.Fail("a bitmap header of " + std::to_string(CbBmi) + " bytes");
  }
  const uint32_t HeaderSize = R.U32(OffBmi);
  // The header's own size decides where the colour table and channel masks start. A size of 12 in
  // a larger block is skipped as a core header.
  if (HeaderSize < 40 || HeaderSize > CbBmi) {
    if (HeaderSize == 12) return std::nullopt;
    R.Fail("a bitmap header size of " + std::to_string(HeaderSize) + " within " + std::to_string(CbBmi) +
           " bytes");
  }
  const int32_t Width = R.I32(OffBmi + 4), Height = R.I32(OffBmi + 8);
  // The bit count is the high half of the word at 12.
  const uint32_t BitCount = R.U32(OffBmi + 12) >> 16, Compression = R.U32(OffBmi + 16);
  const uint32_t ClrUsed = R.U32(OffBmi + 32);
  // The sign of Height gives the row order: positive is bottom-up. INT32_MIN has no positive
  // counterpart, so it is not drawn.
  if (Width <= 0 || Height == 0 || Height == INT32_MIN) return std::nullopt;  // nothing to draw
  if (Compression == BI_JPEG || Compression == BI_PNG) {
    // The pixels are a whole image file; one that does not decode (or is
    // too large) leaves the record undrawn.
    try {
      const TDib Decoded =
          Compression == BI_JPEG ? DecodeJpeg(R.P + OffBits, CbBits) : DecodePng(R.P + OffBits, CbBits);
      if (Decoded.GetWidth() <= 0 || Decoded.GetHeight() <= 0) return std::nullopt;
      return Decoded.ToSurface();
    } catch (const Exception&) {
      return std::nullopt;
    }
  }
  // Run-length pixels are not drawn.
  if (Compression != BI_RGB && Compression != BI_BITFIELDS) return std::nullopt;
  if (!IsValidDibBitCount(int(BitCount))) R.Fail("a bitmap of " + std::to_string(BitCount) + " bits per pixel");
  if (Usage != 0 && BitCount <= 8) return std::nullopt;  // palette indexes: not drawn
  const bool Fields = Compression == BI_BITFIELDS;
  if (Fields && BitCount != 16 && BitCount != 32) R.Fail("channel masks on a bitmap of " + std::to_string(BitCount) + " bits per pixel");
  const int64_t Rows = Height < 0 ? -int64_t(Height) : Height;
  const int64_t RowSize = DibRowSize(Width, int(BitCount));
  // Width * Rows * 4 beyond the limit, asked without overflowing.
  if (Rows > std::min<int64_t>(MaxImageBytes, 0x7FFFFFFF) / 4 / int64_t(Width))
    R.Fail("a bitmap of " + std::to_string(Width) + " x " + std::to_string(Rows) + " pixels is too large");
  // Each row is read RowSize bytes apart, so all of them must fit in CbBits. With Lenient
  // (SetDIBits), short pixels skip the record instead of failing.
  if (RowSize * Rows > int64_t(CbBits)) {
    if (Lenient) return std::nullopt;
    R.Fail("the bitmap's " + std::to_string(CbBits) + " bytes of pixels are fewer than its " +
           std::to_string(RowSize * Rows));
  }
  const uint8_t* Bits = R.P + OffBits;

  if (PremultipliedAlpha && BitCount == 32 && Compression == BI_RGB) {
    // Premultiplied pixels as they are; colour channels are held to the
    // alpha so that no value is out of range.
    TSurface Out(Width, static_cast<int32_t>(Rows), 0);
    for (int64_t Y = 0; Y < Rows; ++Y) {
      // A bottom-up file stores the last row first.
      const int64_t FileRow = Height > 0 ? Rows - 1 - Y : Y;
      const uint8_t* Src = Bits + FileRow * RowSize;
      uint32_t* Dst = Out.Row(static_cast<int32_t>(Y));
      for (int32_t X = 0; X < Width; ++X) {
        uint32_t V;
        std::memcpy(&V, Src + size_t(X) * 4, 4);
        const uint32_t A = V >> 24;
        const uint32_t Rc = std::min((V >> 16) & 0xFFu, A), G = std::min((V >> 8) & 0xFFu, A),
                       B = std::min(V & 0xFFu, A);
        Dst[X] = (A << 24) | (Rc << 16) | (G << 8) | B;
      }
    }
    return Out;
  }

  TDib Dib(Width, static_cast<int32_t>(Rows), static_cast<uint16_t>(BitCount));
  if (BitCount <= 8) {
    const uint32_t Max = 1u << BitCount;
    // Writers store fewer entries than the bit count allows; the table
    // holds what the header's bytes hold, the rest is black.
    const uint32_t N = std::min({ClrUsed == 0 ? Max : ClrUsed, Max, (CbBmi - HeaderSize) / 4});
    std::vector<uint32_t>& Table = Dib.Colors();
    std::fill(Table.begin(), Table.end(), 0u);
    std::memcpy(Table.data(), R.P + OffBmi + HeaderSize, size_t(N) * 4);
  } else if (Fields) {
    // The masks follow the first 40 header bytes, whether inside a header of 52 or more bytes or
    // just after a 40-byte one within CbBmi.
    const uint64_t MaskAt = OffBmi + 40;
    if (HeaderSize < 52 && uint64_t(CbBmi) < 52) R.Fail("the bitmap's channel masks are missing");
    TDibMasks M{R.U32(static_cast<uint32_t>(MaskAt)), R.U32(static_cast<uint32_t>(MaskAt + 4)),
                R.U32(static_cast<uint32_t>(MaskAt + 8)), 0};
    // Only a header of 56 bytes or more holds an alpha mask; otherwise it stays 0.
    if (HeaderSize >= 56) M.Alpha = R.U32(static_cast<uint32_t>(MaskAt + 12));
    try {
      Dib.SetMasks(M);
    } catch (const EArgumentError&) {
      return std::nullopt;  // masks no device could use
    }
  }
  // Rows are copied as stored, turned top-down for bottom-up files.
  for (int64_t Y = 0; Y < Rows; ++Y) {
    const int64_t FileRow = Height > 0 ? Rows - 1 - Y : Y;
    std::memcpy(Dib.ScanLine(static_cast<int32_t>(Y)), Bits + FileRow * RowSize, size_t(RowSize));
  }
  return Dib.ToSurface();
}

void TPlayer::DestBox(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t& DX, int32_t& DY, int32_t& DW,
                      int32_t& DH) const {
  // The far corner is computed in doubles, so X + W cannot overflow int32.
  const double X1 = double(X) + W, Y1 = double(Y) + H;
  // Width and height are signed differences, so a mirroring mapping hands the stretch negative
  // sizes.
  if (AxisAligned()) {
    const TPointF A = MapF(X, Y), B = MapF(X1, Y1);
    DX = ToCoord(A.X);
    DY = ToCoord(A.Y);
    DW = Clamp32(int64_t(ToCoord(B.X)) - DX);
    DH = Clamp32(int64_t(ToCoord(B.Y)) - DY);
    return;
  }
  // Rotated: the box of the corners, unmirrored.
  const TRect M = MapRect(X, Y, Clamp32(Round(X1)), Clamp32(Round(Y1)));
  DX = M.Left;
  DY = M.Top;
  DW = Clamp32(int64_t(M.Right) - M.Left);
  DH = Clamp32(int64_t(M.Bottom) - M.Top);
}

void TPlayer::BlitRecord(const TRec& R) {
  // BitBlt records need 100 bytes before their data. StretchBlt and AlphaBlend need 108, because
  // they carry the source size at 100 and 104. BitBlt uses the destination size for the source as
  // well.
  const bool Stretch = R.Type != EMR_BITBLT;
  R.Need(Stretch ? 108 : 100);
  const int32_t X = R.I32(24), Y = R.I32(28), W = R.I32(32), H = R.I32(36);
  const uint32_t Rop = R.U32(40);
  // The source's own transform, at 52 to 75. One that is not finite or has a zero scale becomes
  // the identity, so SW and SH below are not forced to zero.
  TXForm Src{R.F32(52), R.F32(56), R.F32(60), R.F32(64), R.F32(68), R.F32(72)};
  if (!Finite(Src) || Src.M11 == 0.0 || Src.M22 == 0.0) Src = TXForm{};
  const uint32_t Usage = R.U32(80), OffBmi = R.U32(84), CbBmi = R.U32(88), OffBits = R.U32(92),
                 CbBits = R.U32(96);
  const int32_t XS = R.I32(44), YS = R.I32(48);
  const int32_t WS = Stretch ? R.I32(100) : W, HS = Stretch ? R.I32(104) : H;
  int32_t DX, DY, DW, DH;
  DestBox(X, Y, W, H, DX, DY, DW, DH);
  // With no bitmap, a raster operation that does not use the source fills the box from the brush.
  // AlphaBlend draws nothing without a bitmap.
  if (CbBmi == 0) {
    if (R.Type != EMR_ALPHABLEND && !RopUsesSource(Rop)) DC.PatBlt(DX, DY, DW, DH, Rop);
    return;
  }
  const bool Alpha = R.Type == EMR_ALPHABLEND;
  // Blend function bytes: operation, flags, constant alpha, alpha format.
  const uint32_t ConstAlpha = (Rop >> 16) & 0xFFu;
  // Bit 0 of the alpha-format byte: the bitmap has per-pixel alpha, read premultiplied.
  const bool PerPixel = Alpha && ((Rop >> 24) & 1u) != 0;
  std::optional<TSurface> Surf = ReadBitmap(R, OffBmi, CbBmi, OffBits, CbBits, Usage, PerPixel, false);
  if (!Surf) return;
  // The source box goes through the source transform. Width and height take only its scales, not
  // its shear.
  const int32_t SX = ToCoord(XS * Src.M11 + YS * Src.M21 + Src.Dx);
  const int32_t SY = ToCoord(XS * Src.M12 + YS * Src.M22 + Src.Dy);
  const int32_t SW = ToCoord(WS * Src.M11), SH = ToCoord(HS * Src.M22);
  if (!Alpha) {
    DC.StretchSurface(DX, DY, DW, DH, *Surf, SX, SY, SW, SH, Rop);
    return;
  }
  // A constant alpha below 255 scales all four channels of every pixel, so premultiplied values
  // stay consistent. Example: 200 at constant alpha 128 gives (200 * 128 + 127) / 255 = 100.
  if (ConstAlpha != 255) {
    for (int32_t Y0 = 0; Y0 < Surf->GetHeight(); ++Y0) {
      uint32_t* Row = Surf->Row(Y0);
      for (int32_t X0 = 0; X0 < Surf->GetWidth(); ++X0) {
        const uint32_t V = Row[X0];
        uint32_t Out = 0;
        for (int Shift = 0; Shift < 32; Shift += 8)
          Out |= ((((V >> Shift) & 0xFFu) * ConstAlpha + 127) / 255) << Shift;
        Row[X0] = Out;
      }
    }
  }
  DC.AlphaBlendSurface(DX, DY, DW, DH, *Surf, SX, SY, SW, SH);
}

void TPlayer::StretchDIBitsRecord(const TRec& R) {
  R.Need(80);
  // Destination at 24 and 28, source origin and size at 32 to 47, and destination size at 72 and
  // 76.
  const int32_t X = R.I32(24), Y = R.I32(28), XS = R.I32(32), YS = R.I32(36), WS = R.I32(40), HS = R.I32(44);
  const uint32_t OffBmi = R.U32(48), CbBmi = R.U32(52), OffBits = R.U32(56), CbBits = R.U32(60);
  const uint32_t Usage = R.U32(64), Rop = R.U32(68);
  const int32_t W = R.I32(72), H = R.I32(76);
  int32_t DX, DY, DW, DH;
  DestBox(X, Y, W, H, DX, DY, DW, DH);
  if (CbBmi == 0) {
    if (!RopUsesSource(Rop)) DC.PatBlt(DX, DY, DW, DH, Rop);
    return;
  }
  const std::optional<TSurface> Surf = ReadBitmap(R, OffBmi, CbBmi, OffBits, CbBits, Usage, false, false);
  if (!Surf) return;
  // Source rows count from the bitmap's bottom row.
  const int32_t Top = Clamp32(int64_t(Surf->GetHeight()) - YS - HS);
  DC.StretchSurface(DX, DY, DW, DH, *Surf, XS, Top, WS, HS, Rop);
}

void TPlayer::SetDIBitsRecord(const TRec& R) {
  R.Need(76);
  const int32_t X = R.I32(24), Y = R.I32(28), XS = R.I32(32), YS = R.I32(36), WS = R.I32(40), HS = R.I32(44);
  const uint32_t OffBmi = R.U32(48), CbBmi = R.U32(52), OffBits = R.U32(56), CbBits = R.U32(60);
  const uint32_t Usage = R.U32(64);
  // Without a header nothing is drawn; unlike the stretch records there is no pattern fill.
  if (CbBmi == 0) return;
  // Bitmaps that hold only some of their scan lines are not drawn.
  const std::optional<TSurface> Surf = ReadBitmap(R, OffBmi, CbBmi, OffBits, CbBits, Usage, false, true);
  if (!Surf) return;
  int32_t DX, DY, DW, DH;
  // The destination has the source's size in logical units; only the mapping scales it.
  DestBox(X, Y, WS, HS, DX, DY, DW, DH);
  const int32_t Top = Clamp32(int64_t(Surf->GetHeight()) - YS - HS);
  DC.StretchSurface(DX, DY, DW, DH, *Surf, XS, Top, WS, HS, SRCCOPY);
}

// ---------------------------------------------------------------- text

void TPlayer::TextRecord(const TRec& R) {
  // Reference point at 36 and 40, character count at 44, string offset at 48, options at 52,
  // opaque or clip rectangle at 56 to 71, and advance offset at 72.
  R.Need(76);
  const int32_t X = R.I32(36), Y = R.I32(40);
  const uint32_t Chars = R.U32(44), OffString = R.U32(48), Options = R.U32(52), OffDx = R.U32(72);
  const bool Wide = R.Type == EMR_EXTTEXTOUTW;
  const uint64_t Each = Wide ? 2 : 1;
  if (Chars == 0) return;
  // The whole string must lie within the record before any unit is read.
  R.NeedBlock(OffString, uint64_t(Chars) * Each, "the text");
  // With this option bit each advance is an x, y pair of int32 (8 bytes); only x is used.
  constexpr uint32_t DxPairs = 0x2000;
  // The units of the string: characters (8-bit text in code page 1252),
  // or with ETO_GLYPH_INDEX the font's glyph numbers.
  static const std::array<char16_t, 256> Western = [] {
    std::array<char16_t, 256> T{};
    for (int B = 0; B < 256; ++B) {
      const char C = static_cast<char>(B);
      std::u16string One;
      T[size_t(B)] = MultiByteToWide(1252, std::string_view(&C, 1), One) && One.size() == 1 ? One[0] : char16_t(B);
    }
    return T;
  }();
  const bool Glyphs = (Options & ETO_GLYPH_INDEX) != 0;
  std::vector<uint32_t> Units;
  Units.reserve(Chars);
  for (uint32_t I = 0; I < Chars; ++I)
    Units.push_back(Wide     ? uint32_t(static_cast<uint16_t>(R.I16(OffString + uint64_t(I) * 2)))
                    : Glyphs ? uint32_t(R.P[OffString + I])
                             : uint32_t(Western[R.P[OffString + I]]));

  // The font at the target's scale (its angle is the device's already).
  const double KX = std::hypot(Full.M11, Full.M12), KY = std::hypot(Full.M21, Full.M22);
  TLogFont F = S.Font;
  // Rounds, holds to ±MaxFontHeight, and keeps a nonzero size from rounding to 0. Example: height
  // -3 at 0.1 gives -0.3, which rounds to 0 and is kept as -1.
  auto Scaled = [](int32_t V, double K) {
    const int64_t Out = std::clamp<int64_t>(Round(double(V) * K), -MaxFontHeight, MaxFontHeight);
    return static_cast<int32_t>(Out == 0 && V != 0 ? (V < 0 ? -1 : 1) : Out);
  };
  F.lfHeight = Scaled(F.lfHeight, KY);
  // Width is taken by magnitude; the height keeps its sign.
  F.lfWidth = std::abs(Scaled(F.lfWidth, KX));
  const TFontHandle Font = CreateFontIndirect(F);
  // A font that cannot be created leaves the text undrawn.
  if (!Font) return;

  // Advances: placed by their running sum, so rounding does not add up.
  std::vector<int32_t> Dx;
  if (OffDx != 0) {
    const uint64_t Step = (Options & DxPairs) != 0 ? 8 : 4;
    R.NeedBlock(OffDx, uint64_t(Chars) * Step, "the character advances");
    Dx.resize(Chars);
    double Sum = 0;
    int64_t Placed = 0;
    for (uint32_t I = 0; I < Chars; ++I) {
      // Example: advances of 10 at KX 0.36 sum to 3.6, 7.2 and 10.8, placed at 4, 7 and 11, so the
      // steps are 4, 3 and 4. Rounding each alone would give 4, 4 and 4, a pixel too far.
      Sum += double(R.I32(static_cast<uint32_t>(OffDx + I * Step))) * KX;
      const int64_t Next = Round(Sum);
      Dx[I] = Clamp32(Next - Placed);
      Placed = Next;
    }
  }
  const TPoint P = Map(X, Y);
  const TRect Box = MapRect(R.I32(56), R.I32(60), R.I32(64), R.I32(68));
  // Only the opaque and clip options are passed on; glyph indexes choose the call below.
  const uint32_t Shown = Options & (etoOpaque | etoClipped);
  if (Glyphs) {
    ExtTextOutGlyphs(DC, *Font, P.X, P.Y, Shown, &Box, Units, Dx);
    return;
  }
  const std::u16string Text(Units.begin(), Units.end());
  ExtTextOut(DC, *Font, P.X, P.Y, Shown, &Box, Text, Dx);
}

// ---------------------------------------------------------------- gradients

void TPlayer::GradientRecord(const TRec& R) {
  R.Need(36);
  // Vertex count at 24, mesh count at 28 and mode at 32. Vertices of 16 bytes start at 36, and the
  // mesh follows them.
  const uint32_t Count = R.U32(24), MeshCount = R.U32(28), ModeValue = R.U32(32);
  if (ModeValue > 2) return;  // refused, as a device refuses it
  const TGradientMode Mode = static_cast<TGradientMode>(ModeValue);
  // Triangles index three vertices; rectangles index two, at opposite corners.
  const uint64_t Per = Mode == TGradientMode::Triangle ? 3 : 2;
  // Both size checks multiply in 64 bits, so huge counts cannot wrap past them.
  if (uint64_t(Count) * 16 > R.Size - 36u)
    R.Fail(std::to_string(Count) + " gradient vertices do not fit the record of " + std::to_string(R.Size) + " bytes");
  const uint64_t MeshAt = 36 + uint64_t(Count) * 16;
  if (uint64_t(MeshCount) * Per * 4 > R.Size - MeshAt)
    R.Fail(std::to_string(MeshCount) + " gradient " + (Per == 3 ? "triangles" : "rectangles") +
           " do not fit the record of " + std::to_string(R.Size) + " bytes");
  std::vector<uint32_t> Mesh(size_t(MeshCount * Per));
  for (size_t I = 0; I < Mesh.size(); ++I) {
    Mesh[I] = R.U32(static_cast<uint32_t>(MeshAt + I * 4));
    // Every index must name a vertex; one outside refuses the whole record before anything is
    // drawn.
    if (Mesh[I] >= Count) return;  // an index outside the vertices: refused
  }
  std::vector<TTriVertex> V(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const uint32_t At = 36 + I * 16;
    const TPoint P = Map(R.I32(At), R.I32(At + 4));
    const uint32_t RG = R.U32(At + 8), BA = R.U32(At + 12);
    // Each vertex: x, y, then 16-bit red, green, blue and alpha.
    V[I] = {P.X, P.Y, uint16_t(RG & 0xFFFFu), uint16_t(RG >> 16), uint16_t(BA & 0xFFFFu), uint16_t(BA >> 16)};
  }
  // Triangles map exactly under any affine transform; rectangles only while the axes are kept.
  if (Mode == TGradientMode::Triangle || AxisAligned()) {
    DC.GradientFill(V.data(), Count, Mesh.data(), MeshCount, Mode);
    return;
  }
  // A turned rectangle is a parallelogram: two triangles whose corners
  // take the colour of the side (or the top or bottom) they are on.
  std::vector<TTriVertex> Corners;
  std::vector<uint32_t> Triangles;
  for (uint32_t M = 0; M < MeshCount; ++M) {
    // The unmapped corners are read again from the record, because V holds them already rounded in
    // target space.
    const int32_t I0 = R.I32(36 + Mesh[M * 2] * 16), J0 = R.I32(36 + Mesh[M * 2] * 16 + 4);
    const int32_t I1 = R.I32(36 + Mesh[M * 2 + 1] * 16), J1 = R.I32(36 + Mesh[M * 2 + 1] * 16 + 4);
    const TTriVertex& A = V[Mesh[M * 2]];
    const TTriVertex& B = V[Mesh[M * 2 + 1]];
    // Logical corners; the colour belongs to the vertex on the same side.
    const bool AFirst = Mode == TGradientMode::RectH ? I0 <= I1 : J0 <= J1;
    const TTriVertex& First = AFirst ? A : B;
    const TTriVertex& Second = AFirst ? B : A;
    const int32_t L = std::min(I0, I1), Rt = std::max(I0, I1), T = std::min(J0, J1), Bt = std::max(J0, J1);
    const TPoint C[4] = {Map(L, T), Map(Rt, T), Map(Rt, Bt), Map(L, Bt)};
    const uint32_t Base = static_cast<uint32_t>(Corners.size());
    for (int K = 0; K < 4; ++K) {
      // Corners run top-left, top-right, bottom-right, bottom-left. The left pair (0, 3) or the
      // top pair (0, 1) take First's colour.
      const bool Near = Mode == TGradientMode::RectH ? (K == 0 || K == 3) : (K == 0 || K == 1);
      TTriVertex Q = Near ? First : Second;
      Q.X = C[K].X;
      Q.Y = C[K].Y;
      Corners.push_back(Q);
    }
    // The parallelogram is split along the diagonal from corner 0 to corner 2.
    Triangles.insert(Triangles.end(), {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3});
  }
  DC.GradientFill(Corners.data(), static_cast<uint32_t>(Corners.size()), Triangles.data(),
                  static_cast<uint32_t>(Triangles.size() / 3), TGradientMode::Triangle);
}

// ---------------------------------------------------------------- dispatch

void TPlayer::Play(const TRec& R) {
  switch (R.Type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO: PolyRecord(R, false); break;
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: PolyRecord(R, true); break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON: PolyPolyRecord(R, false); break;
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: PolyPolyRecord(R, true); break;

    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX: {
      // Extents: x at 8, y at 12.
      const int32_t CX = R.I32(8), CY = R.I32(12);
      if (CX == 0 || CY == 0) break;  // refused, as a device refuses it
      (R.Type == EMR_SETWINDOWEXTEX ? S.WindowExt : S.ViewportExt) = {CX, CY};
      // A new scale changes pen widths in target pixels, so the pen is reapplied.
      Update();
      ApplyPen();
      break;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      // Taken in 64 bits, so extent times numerator cannot overflow. Example: a window extent of
      // 100 scaled by 3/2 becomes 150.
      const int64_t XN = R.I32(8), XD = R.I32(12), YN = R.I32(16), YD = R.I32(20);
      if (XD == 0 || YD == 0) break;
      TSizeI& E = R.Type == EMR_SCALEWINDOWEXTEX ? S.WindowExt : S.ViewportExt;
      const int32_t CX = Clamp32(E.CX * XN / XD), CY = Clamp32(E.CY * YN / YD);
      // A zero result is refused, so Update's divisions stay defined.
      if (CX == 0 || CY == 0) break;
      E = {CX, CY};
      Update();
      ApplyPen();
      break;
    }
    // Origins only move the mapping; PenScale is unchanged, so the pen is not reapplied.
    case EMR_SETWINDOWORGEX: S.WindowOrg = {R.I32(8), R.I32(12)}; Update(); break;
    case EMR_SETVIEWPORTORGEX: S.ViewportOrg = {R.I32(8), R.I32(12)}; Update(); break;
    case EMR_SETBRUSHORGEX: {
      // Recording-device pixels.
      const int32_t X = R.I32(8), Y = R.I32(12);
      // Recording-device pixels go through Dest's scales and offsets, then the context's mapping,
      // as in DeviceRect.
      const TPoint D =
          DC.LPtoDP(TPoint{ToCoord(X * Dest.M11 + Dest.Dx), ToCoord(Y * Dest.M22 + Dest.Dy)});
      DC.SetBrushOrg(D.X, D.Y);
      break;
    }
    case EMR_SETMAPMODE: {
      const uint32_t M = R.U32(8);
      if (M < 1 || M > 8) break;
      S.MapMode = static_cast<int32_t>(M);
      Update();
      ApplyPen();
      break;
    }
    case EMR_SETPIXELV: {
      const TPoint P = Map(R.I32(8), R.I32(12));
      DC.SetPixel(P.X, P.Y, R.U32(16) & 0xFFFFFFu);
      break;
    }
    case EMR_SETBKMODE: {
      const uint32_t M = R.U32(8);
      if (M == 1 || M == 2) DC.SetBkMode(static_cast<TBkMode>(M));
      break;
    }
    case EMR_SETPOLYFILLMODE: {
      const uint32_t M = R.U32(8);
      if (M == 1 || M == 2) DC.SetPolyFillMode(static_cast<TPolyFillMode>(M));
      break;
    }
    case EMR_SETSTRETCHBLTMODE: {
      const uint32_t M = R.U32(8);
      if (M >= 1 && M <= 4) DC.SetStretchBltMode(static_cast<TStretchMode>(M));
      break;
    }
    case EMR_SETTEXTALIGN: DC.SetTextAlign(R.U32(8)); break;
    case EMR_SETROP2: {
      const uint32_t M = R.U32(8);
      if (M >= 1 && M <= 16) DC.SetROP2(static_cast<TRop2>(M));
      break;
    }
    case EMR_SETARCDIRECTION: {
      const uint32_t D = R.U32(8);
      if (D == AD_COUNTERCLOCKWISE || D == AD_CLOCKWISE) S.ArcDirection = D;
      break;
    }
    case EMR_SETTEXTCOLOR: DC.SetTextColor(R.U32(8) & 0xFFFFFFu); break;
    case EMR_SETBKCOLOR: DC.SetBkColor(R.U32(8) & 0xFFFFFFu); break;
    case EMR_OFFSETCLIPRGN: {
      const double X = R.I32(8), Y = R.I32(12);
      if (S.Clip) {
        // The offset is logical, so only Full's linear part applies, without translation, before
        // rounding.
        S.Clip->Offset(ToCoord(X * Full.M11 + Y * Full.M21), ToCoord(X * Full.M12 + Y * Full.M22));
        ApplyClip();
      }
      break;
    }
    case EMR_MOVETOEX: {
      const TPoint P = Map(R.I32(8), R.I32(12));
      DC.MoveTo(P.X, P.Y);
      break;
    }
    case EMR_EXCLUDECLIPRECT:
    case EMR_INTERSECTCLIPRECT: {
      R.Need(24);
      // Mapped to target logical coordinates, then its corners to device pixels, where clips are
      // held. Exclude combines by Diff, intersect by And.
      const TRect M = MapRect(R.I32(8), R.I32(12), R.I32(16), R.I32(20));
      const TPoint A = DC.LPtoDP(TPoint{M.Left, M.Top}), B = DC.LPtoDP(TPoint{M.Right, M.Bottom});
      CombineClip(TRegion::FromRect(A.X, A.Y, B.X, B.Y),
                  R.Type == EMR_INTERSECTCLIPRECT ? TRegionOp::And : TRegionOp::Diff);
      break;
    }
    case EMR_SAVEDC: {
      if (Stack.size() >= MaxSaveDepth)
        R.Fail("more than " + std::to_string(MaxSaveDepth) + " nested saved states");
      // The count is added before the push. RestoreDC subtracts the same counts for each state it
      // drops, so SavedClipRects matches Stack.
      const size_t Rects = S.Clip ? size_t(S.Clip->GetRectCount()) : 0;
      if (Rects > MaxSavedClipRects - SavedClipRects)
        R.Fail("the saved states would hold more than " + std::to_string(MaxSavedClipRects) + " clip rectangles");
      SavedClipRects += Rects;
      // S and the context are saved together, so RestoreDC can bring both back to matching levels.
      Stack.push_back(S);
      DC.SaveDC();
      break;
    }
    case EMR_RESTOREDC: {
      const int32_t Rel = R.I32(8);
      // Only relative levels within the saved states; others are refused.
      if (Rel >= 0 || uint64_t(-int64_t(Rel)) > Stack.size()) break;
      // The context is restored by the same relative level, so the two stacks stay in step.
      DC.RestoreDC(Rel);
      const size_t Keep = Stack.size() - size_t(-int64_t(Rel));
      // The clip rectangles of every dropped state come off the running total.
      for (size_t I = Keep; I < Stack.size(); ++I)
        SavedClipRects -= Stack[I].Clip ? size_t(Stack[I].Clip->GetRectCount()) : 0;
      S = std::move(Stack[Keep]);
      Stack.resize(Keep);
      // Full and PenScale are rebuilt from the restored mapping.
      Update();
      break;
    }
    case EMR_SETWORLDTRANSFORM: {
      // Six floats at 8 to 31: M11, M12, M21, M22, Dx, Dy.
      const TXForm X{R.F32(8), R.F32(12), R.F32(16), R.F32(20), R.F32(24), R.F32(28)};
      // A transform holding infinity or NaN is refused, leaving the current one.
      if (!Finite(X)) break;
      S.World = X;
      Update();
      ApplyPen();
      break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
      const TXForm X{R.F32(8), R.F32(12), R.F32(16), R.F32(20), R.F32(24), R.F32(28)};
      const uint32_t Mode = R.U32(32);
      // Mode 1 resets to the identity whatever the floats hold. 2 applies X before the current
      // transform, 3 after it, and 4 replaces it; other modes change nothing.
      if (Mode == 1) {
        S.World = TXForm{};
      } else if (!Finite(X)) {
        break;
      } else if (Mode == 2) {
        S.World = Then(X, S.World);  // X first
      } else if (Mode == 3) {
        S.World = Then(S.World, X);
      } else if (Mode == 4) {
        S.World = X;
      } else {
        break;
      }
      Update();
      ApplyPen();
      break;
    }
    case EMR_SELECTOBJECT: SelectObject(R.U32(8)); break;
    case EMR_CREATEPEN: CreatePen(R); break;
    case EMR_EXTCREATEPEN: ExtCreatePen(R); break;
    case EMR_CREATEBRUSHINDIRECT: CreateBrush(R); break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      // Pattern brushes are drawn as a middle grey.
      TObj O;
      O.Kind = TObjKind::Brush;
      O.Brush = MakeSolidBrush(0x808080);
      SetObject(R.U32(8), O);
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: CreateFont(R); break;
    case 49:  // CREATEPALETTE
    {
      // The palette takes its slot as Other, so whatever the slot held before can no longer be
      // selected from it.
      TObj O;
      O.Kind = TObjKind::Other;
      SetObject(R.U32(8), O);
      break;
    }
    case EMR_DELETEOBJECT: {
      const uint32_t I = R.U32(8);
      // Deleting only empties the slot; a pen or brush already selected stays in the context.
      if (I != 0 && I < Objects.size()) Objects[I] = TObj{};
      break;
    }
    case EMR_ANGLEARC: AngleArc(R); break;
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT: BoxRecord(R); break;
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: ArcRecord(R); break;
    case EMR_LINETO: {
      const TPoint P = Map(R.I32(8), R.I32(12));
      DC.LineTo(P.X, P.Y);
      break;
    }
    case EMR_BEGINPATH: DC.BeginPath(); break;
    case EMR_ENDPATH: DC.EndPath(); break;
    case EMR_CLOSEFIGURE: DC.CloseFigure(); break;
    case EMR_FILLPATH: DC.FillPath(); break;
    case EMR_STROKEANDFILLPATH: DC.StrokeAndFillPath(); break;
    case EMR_STROKEPATH: DC.StrokePath(); break;
    case EMR_ABORTPATH:
    case EMR_SELECTCLIPPATH:  // clipping to a path is not drawn; the path is used up
      DC.AbortPath();
      break;
    case EMR_FILLRGN:
    case EMR_INVERTRGN:
    case EMR_PAINTRGN: RegionRecord(R); break;
    case EMR_EXTSELECTCLIPRGN: ClipRecord(R); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND: BlitRecord(R); break;
    case EMR_STRETCHDIBITS: StretchDIBitsRecord(R); break;
    case EMR_GRADIENTFILL: GradientRecord(R); break;
    case EMR_SETDIBITSTODEVICE: SetDIBitsRecord(R); break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: TextRecord(R); break;
    default: break;  // palettes, comments and the rest: not drawn
  }
}

}  // namespace

void TMetafile::Draw(TDeviceContext& DC, const TRect& R) const {
  // Nothing is drawn for an empty metafile or a target of zero width or height.
  if (Data.empty() || R.Width() == 0 || R.Height() == 0) return;
  const TEnhMetaHeader& H = Header;

  // The frame in recording-device pixels, else the bounds.
  const double FX = double(H.szlDevice.cx) / (double(H.szlMillimeters.cx) * 100.0);
  const double FY = double(H.szlDevice.cy) / (double(H.szlMillimeters.cy) * 100.0);
  double Left = double(Round(H.rclFrame.left * FX)), Top = double(Round(H.rclFrame.top * FY));
  double Width = double(Round((double(H.rclFrame.right) - H.rclFrame.left) * FX));
  double Height = double(Round((double(H.rclFrame.bottom) - H.rclFrame.top) * FY));
  // A frame with no size falls back to the bounds, which include both edges, hence the + 1.
  if (Width <= 0 || Height <= 0) {
    Left = H.rclBounds.left;
    Top = H.rclBounds.top;
    Width = double(H.rclBounds.right) - H.rclBounds.left + 1;
    Height = double(H.rclBounds.bottom) - H.rclBounds.top + 1;
  }
  if (Width <= 0 || Height <= 0) return;
  // Example: a frame 400 pixels wide drawn into 200 gives KX = 0.5, and Dest puts the frame's left
  // edge on R.Left.
  const double KX = R.Width() / Width, KY = R.Height() / Height;
  const TXForm Dest{KX, 0, 0, KY, R.Left - Left * KX, R.Top - Top * KY};

  const bool WasInPath = DC.InPath();
  // Destroyed after Guard, because it is declared first. A path the metafile left open is aborted,
  // unless a path was already open on entry.
  struct TPathGuard {
    TDeviceContext& DC;
    bool Keep;
    ~TPathGuard() {
      if (!Keep && DC.InPath()) DC.AbortPath();
    }
  } PathGuard{DC, WasInPath};
  TDCStateGuard Guard(DC);
  // The state a metafile starts from.
  DC.SelectPen(MakePen(TPenStyle::Solid, 0, 0));
  DC.SelectBrush(MakeSolidBrush(0xFFFFFF));
  DC.SetPolyFillMode(TPolyFillMode::Alternate);
  DC.SetBkColor(0xFFFFFF);
  DC.SetBkMode(TBkMode::Opaque);
  DC.SetTextColor(0);
  DC.SetTextAlign(taLeft | taTop);
  DC.SetStretchBltMode(TStretchMode::BlackOnWhite);
  {
    // Hatches line up with the picture, wherever it is drawn.
    const TPoint O = DC.LPtoDP(TPoint{ToCoord(Dest.Dx), ToCoord(Dest.Dy)});
    DC.SetBrushOrg(O.X, O.Y);
    // The current position starts where recording-device point (0, 0) lands on the target.
    DC.MoveTo(ToCoord(Dest.Dx), ToCoord(Dest.Dy));
  }

  // Built after the defaults are set. The clip it reads as BaseClip is the caller's.
  TPlayer Player(H, DC, Dest);
  // Records are played in file order. When a record fails through R.Fail, the guards above still
  // unwind.
  WalkRecords([&Player](const TEmfRecord& Rec) { Player.Play(Rec); });
}

}  // namespace qd
