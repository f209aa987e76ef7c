// The metafile player's record walk: every drawing record of an enhanced
// metafile becomes figure descriptions handed to the exporter's drawing
// operations.  Fields are read through the checked reads of TEmfRecord, so
// a record that does not hold what it claims raises EReadError naming its
// index, type and offset.  Coordinates are computed in double and rounded
// with clamping; transforms that are not finite are not taken.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "PyxmorePlayer.h"
#include "platform/CodePages.h"

namespace qd {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int32_t MaxMeasureHeight = 1 << 12;  // font heights measured at most, as the drawing player caps them

// The comparisons are negated so that NaN, for which every comparison is false, goes to INT32_MIN.
// Values at or beyond either bound saturate, for example 3e9 gives INT32_MAX. Values in range are
// rounded by std::nearbyint under the current rounding mode, so 2.5 gives 2 in the default mode.
int32_t Clamp32(double V) noexcept {
  if (!(V > -2147483648.0)) return INT32_MIN;
  if (!(V < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(V));
}

// Used where an int32 coordinate plus one may pass INT32_MAX. For example, a rectangle edge at
// INT32_MAX stays at INT32_MAX instead of wrapping.
int32_t Clamp32(int64_t V) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

// A matrix passes only if every entry is finite and no larger in magnitude than the largest float.
// A later narrowing to float can then not produce an infinity.
bool Finite(const std::array<double, 6>& M) noexcept {
  return std::all_of(M.begin(), M.end(), [](double V) {
    return std::isfinite(V) && std::fabs(V) <= static_cast<double>(std::numeric_limits<float>::max());
  });
}

// Narrows entry by entry. Callers check Finite first, so each value fits in a float.
std::array<float, 6> ToFloats(const std::array<double, 6>& M) noexcept {
  std::array<float, 6> F{};
  for (size_t i = 0; i < 6; ++i) F[i] = static_cast<float>(M[i]);
  return F;
}

// Reads six consecutive floats, 24 bytes, in the entry order that ModifyWorldTransform's product
// uses: m11 m12 m21 m22 dx dy. Each read is checked by F32, so a short record throws before any
// value is used.
std::array<float, 6> ReadTransform(const TEmfRecord& R, uint64_t At) {
  std::array<float, 6> X{};
  for (size_t i = 0; i < 6; ++i) X[i] = R.F32(At + 4 * i);
  return X;
}

// Reads four consecutive 32-bit values (16 bytes) starting at At and passes them to MakeRect in
// the order they are stored.
TRect ReadRect(const TEmfRecord& R, uint64_t At) { return MakeRect(R.I32(At), R.I32(At + 4), R.I32(At + 8), R.I32(At + 12)); }

// Small selects a pair of 16-bit coordinates (4 bytes per point) instead of a pair of 32-bit ones
// (8 bytes). This matches the stride Each that PolyRecord and PolyPolyRecord step by.
TIntPoint ReadPoint(const TEmfRecord& R, uint64_t At, bool Small) {
  if (Small) return {R.I16(At), R.I16(At + 2)};
  return {R.I32(At), R.I32(At + 4)};
}

// First makes the first point set the box outright. A zero-initialised box would otherwise be
// merged in and pull in the origin. For example, points (5,5) then (8,2) give the box 5..8 by
// 2..5.
void Extend(TRect& Box, const TIntPoint& P, bool& First) noexcept {
  if (First) {
    Box = MakeRect(P.X, P.Y, P.X, P.Y);
    First = false;
    return;
  }
  Box.Left = std::min(Box.Left, P.X);
  Box.Top = std::min(Box.Top, P.Y);
  Box.Right = std::max(Box.Right, P.X);
  Box.Bottom = std::max(Box.Bottom, P.Y);
}

// Elliptic parameter of P on the ellipse of centre C, major axis vector M
// and ratio R (the minor axis lies counter-clockwise of the major one).
double EllipseParameter(const TFPoint& C, const TFPoint& M, double Ratio, const TFPoint& P) noexcept {
  // Projects P minus C onto the unit major axis and onto its counter-clockwise perpendicular. It
  // divides these by A and by A*Ratio and returns atan2 in radians, in (-pi, pi]. For example,
  // M=(2,0), Ratio 0.5 and P-C=(0,1) give U=0, V=1, so the result is pi/2. A zero-length axis or
  // ratio returns 0.
  const double A = std::hypot(M.X, M.Y);
  if (A <= 1e-12 || Ratio <= 1e-12) return 0;
  const double UX = M.X / A, UY = M.Y / A;
  const double DX = P.X - C.X, DY = P.Y - C.Y;
  const double U = (DX * UX + DY * UY) / A;
  const double V = (-DX * UY + DY * UX) / (A * Ratio);
  return std::atan2(V, U);
}

// A point of the ellipse drawn in the box (logical units) along the ray from
// the box's centre through P, as GDI places an arc's ends.
void PointOnBoxEllipse(const TRect& Box, const TIntPoint& P, double& X, double& Y) noexcept {
  // Scales the offset from the centre by its normalised distance Q so that the result lies where Q
  // is 1. For example, a box 0..10 by 0..4 and P=(15,2) give DX=10, DY=0, Q=2, and the result is
  // (10,2). When Q is zero or not finite (P at the centre, or a zero radius), the box's right end
  // (CX+RX, CY) is used.
  const double CX = (double(Box.Left) + Box.Right) / 2, CY = (double(Box.Top) + Box.Bottom) / 2;
  const double RX = std::fabs(double(Box.Right) - Box.Left) / 2, RY = std::fabs(double(Box.Bottom) - Box.Top) / 2;
  const double DX = P.X - CX, DY = P.Y - CY;
  const double Q = std::hypot(DX / RX, DY / RY);
  if (!(Q > 1e-12) || !std::isfinite(Q)) {
    X = CX + RX;
    Y = CY;
    return;
  }
  X = CX + DX / Q;
  Y = CY + DY / Q;
}

// Appends the escape followed by four upper-case hex digits, highest nibble first. For example,
// 0x20AC becomes \U+20AC. Each UTF-16 unit is escaped on its own, so a surrogate pair becomes two
// escapes.
void AppendHex4(std::u16string& Out, char16_t C) {
  static const char Digits[] = "0123456789ABCDEF";
  Out += u"\\U+";
  for (int Shift = 12; Shift >= 0; Shift -= 4) Out += static_cast<char16_t>(Digits[(C >> Shift) & 0xF]);
}

}  // namespace

// ---------------------------------------------------------------- texts

bool InCodePage1252(char16_t C) noexcept {
  // ASCII and 0xA0..0xFF pass directly. In 0x80..0x9F nothing passes; only the characters listed
  // below, whose code points lie elsewhere, are accepted.
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return true;
  // The characters code page 1252 puts at 0x80 .. 0x9F.
  static constexpr char16_t Upper[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                       0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                       0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  return std::find(std::begin(Upper), std::end(Upper), C) != std::end(Upper);
}

// Each escape is seven UTF-16 units (three for the prefix, four digits), which sets the
// reservation when everything is escaped. In that mode even NUL, control characters and ASCII are
// escaped. Otherwise the tests run in order: NUL is dropped before other control characters become
// spaces, and a backslash is doubled so it cannot start an escape.
std::string PlayerTextToDXF(std::u16string_view Text, bool AllEscaped) {
  std::u16string Out;
  Out.reserve(Text.size() * (AllEscaped ? 7 : 1));
  for (char16_t C : Text) {
    if (AllEscaped) {
      AppendHex4(Out, C);
    } else if (C == 0) {
      continue;  // padding some writers leave at the end
    } else if (C < 0x20) {
      Out += u' ';  // a DXF value is one line
    } else if (C == u'\\') {
      Out += u"\\\\";
    } else if (InCodePage1252(C)) {
      Out += C;
    } else {
      AppendHex4(Out, C);
    }
  }
  // The DXF text is built in UTF-16 and converted to UTF-8 once at the end.
  return UTF16ToUTF8(Out);
}

// Caches a single handle keyed by face and height, so repeated strings in one font reuse it. A
// change of either key replaces the cached handle. A null handle from a failed creation is stored
// but fails the first test, so the next call tries again.
TFontHandle TqdMetafile::MeasureFont(const std::string& FaceName, int32_t Height) {
  if (MeasureHandle && MeasureFace == FaceName && MeasureHeight == Height) return MeasureHandle;
  TLogFont LF;
  LF.lfHeight = Height;
  LF.lfFaceName = FaceName;
  MeasureHandle = CreateFontIndirect(LF);
  MeasureFace = FaceName;
  MeasureHeight = Height;
  return MeasureHandle;
}

// ---------------------------------------------------------------- mapping

TFPoint TqdMetafile::PageToFigure(double X, double Y) const noexcept {
  // Maps window to viewport. The window origin is subtracted, each axis is scaled by viewport
  // extent over window extent, the viewport origin is added, and then DeviceToFigure is applied. A
  // zero window extent uses scale 1 instead of dividing by zero. For example, WindowExt (100,100)
  // and ViewportExt (200,-200) with zero origins map page (10,10) to device (20,-20).
  const double SX = WindowExt.X != 0 ? double(ViewportExt.X) / WindowExt.X : 1.0;
  const double SY = WindowExt.Y != 0 ? double(ViewportExt.Y) / WindowExt.Y : 1.0;
  return DeviceToFigure((X - WindowOrg.X) * SX + ViewportOrg.X, (Y - WindowOrg.Y) * SY + ViewportOrg.Y);
}

// MetafileRatio scales X only, after its offset. Y is flipped by YSign and then offset. Figures
// are flat, so Z is always 0.
TFPoint TqdMetafile::DeviceToFigure(double X, double Y) const noexcept {
  return {(X + GlobalOffsetX) * MetafileRatio, Y * YSign + GlobalOffsetY, 0};
}

// Applies the same per-axis scale as PageToFigure but no origins, offsets or YSign, so it suits
// lengths and directions. Callers that need the Y flip apply YSign themselves.
TFPoint TqdMetafile::ScaleVector(double X, double Y) const noexcept {
  const double SX = WindowExt.X != 0 ? double(ViewportExt.X) / WindowExt.X : 1.0;
  const double SY = WindowExt.Y != 0 ? double(ViewportExt.Y) / WindowExt.Y : 1.0;
  return {X * SX * MetafileRatio, Y * SY, 0};
}

// Returns the sign of the Y scale between window and viewport. A zero window extent, or a zero
// viewport extent (Q is 0), gives 1.
double TqdMetafile::GetYDirection() const noexcept {
  if (WindowExt.Y == 0) return 1;
  const double Q = double(ViewportExt.Y) / WindowExt.Y;
  return Q < 0 ? -1 : 1;
}

// Widens to double only to reuse Finite. A matrix holding NaN or infinity leaves the previous
// transform in force.
void TqdMetafile::SetWorldTransform(const std::array<float, 6>& X) {
  std::array<double, 6> D{};
  for (size_t i = 0; i < 6; ++i) D[i] = X[i];
  if (Finite(D)) WorldTransform = X;
}

// The world transform and the record's matrix are combined in double. The result is narrowed to
// float only after the check at the end.
void TqdMetafile::ModifyWorldTransform(const std::array<float, 6>& XF, uint32_t Mode) {
  std::array<double, 6> W{}, X{};
  for (size_t i = 0; i < 6; ++i) {
    W[i] = WorldTransform[i];
    X[i] = XF[i];
  }
  // Row vectors: p' = p * M, M = [m11 m12 0; m21 m22 0; dx dy 1].
  auto Product = [](const std::array<double, 6>& A, const std::array<double, 6>& B) {
    // Computes A times B for row vectors, so A is applied first. For example, A translating by
    // dx=5 and B scaling by 2 give dx = 5*2 + 0 = 10: the point is moved, then scaled.
    return std::array<double, 6>{A[0] * B[0] + A[1] * B[2],        A[0] * B[1] + A[1] * B[3],
                                 A[2] * B[0] + A[3] * B[2],        A[2] * B[1] + A[3] * B[3],
                                 A[4] * B[0] + A[5] * B[2] + B[4], A[4] * B[1] + A[5] * B[3] + B[5]};
  };
  std::array<double, 6> N{};
  switch (Mode) {
    // Mode 1 ignores the record's matrix and restores identity.
    case 1: N = {1, 0, 0, 1, 0, 0}; break;
    case 2: N = Product(X, W); break;  // the record's transform first
    case 3: N = Product(W, X); break;  // the record's transform last
    case 4: N = X; break;
    default: return;  // a mode GDI refuses
  }
  // A product that is not finite, or that leaves the float range, is dropped and the old transform
  // stays.
  if (Finite(N)) WorldTransform = ToFloats(N);
}

// ---------------------------------------------------------------- playing

void TqdMetafile::ResetContext() {
  // The default pen and brush are reset in place, so anything sharing those pointers sees the
  // defaults. With no current brush, closed figures draw no fill here until CurrentBrush is set
  // again. HandleCount and MetafileRatio are zeroed or reset to 1 here and set afresh by
  // PlayMetafile afterwards.
  Objects.clear();
  *DefaultPen = TqdPen{};
  *DefaultBrush = TqdBrush{};
  CurrentPen = DefaultPen;
  CurrentBrush.reset();
  CurrentFont.reset();
  SavedStates.clear();
  Path.reset();
  RecordingPath = false;
  ClipRegion.Clear();
  Data = TPyxmoreData{};
  WorldTransform = {1, 0, 0, 1, 0, 0};
  TextAlign = TextColor = 0;
  CurrentPosition = {};
  SetMapMode(1);
  ArcDirection = AD_COUNTERCLOCKWISE;
  MetafileRatio = 1;
  HandleCount = 0;
}

// ResetContext must run first, because it resets MetafileRatio and HandleCount, which are then set
// below.
void TqdMetafile::PlayMetafile(const TMetafile& Metafile) {
  ResetContext();
  const TEnhMetaHeader& H = Metafile.GetHeader();
  if (Exporter.UseMetafileRatio && !Metafile.GetEmpty()) {
    // The X correction of pixels that are not square: a frame side of 0
    // gives no ratio.
    const double FW = double(H.rclFrame.right) - H.rclFrame.left, FH = double(H.rclFrame.bottom) - H.rclFrame.top;
    // For example, a frame of 1000 by 500 with a width of 300 and a height of 100 gives
    // (300/1000)/(100/500) = 1.5. A zero frame side gives infinity or NaN, and the ratio falls
    // back to 1.
    const double R = (Metafile.GetWidth() / FW) / (Metafile.GetHeight() / FH);
    MetafileRatio = std::isfinite(R) && R > 0 ? R : 1;
  }
  HandleCount = H.nHandles;
  // A path left open (by the file or by a failure) must not swallow the
  // exporter's later figures.
  struct TEndPath {
    TqdMetafile& P;
    ~TEndPath() {
      P.RecordingPath = false;
      P.Path.reset();
    }
  } EndPath{*this};
  // Records are played in file order. An exception from a record stops the walk and propagates
  // once the guard has run.
  Metafile.WalkRecords([this](const TEmfRecord& R) { PlayRecord(R); });
}

// Data is cleared before and after each record, so fields from one record never reach the next
// record's figures. The PolyRecord flags are Small, Closed, FromCurrent and Bezier. Field offsets
// count from the record's start, so 8 is the first field after the type and size.
void TqdMetafile::PlayRecord(const TEmfRecord& R) {
  Data = TPyxmoreData{};
  switch (R.Type) {
    case EMR_POLYBEZIER: PolyRecord(R, false, false, false, true); break;
    case EMR_POLYGON: PolyRecord(R, false, true, false, false); break;
    case EMR_POLYLINE: PolyRecord(R, false, false, false, false); break;
    case EMR_POLYBEZIERTO: PolyRecord(R, false, false, true, true); break;
    case EMR_POLYLINETO: PolyRecord(R, false, false, true, false); break;
    case EMR_POLYBEZIER16: PolyRecord(R, true, false, false, true); break;
    case EMR_POLYGON16: PolyRecord(R, true, true, false, false); break;
    case EMR_POLYLINE16: PolyRecord(R, true, false, false, false); break;
    case EMR_POLYBEZIERTO16: PolyRecord(R, true, false, true, true); break;
    case EMR_POLYLINETO16: PolyRecord(R, true, false, true, false); break;
    case EMR_POLYPOLYLINE: PolyPolyRecord(R, false, false); break;
    case EMR_POLYPOLYGON: PolyPolyRecord(R, false, true); break;
    case EMR_POLYPOLYLINE16: PolyPolyRecord(R, true, false); break;
    case EMR_POLYPOLYGON16: PolyPolyRecord(R, true, true); break;
    case EMR_SETWINDOWEXTEX: SetWindowExt(R.I32(8), R.I32(12)); break;
    case EMR_SETVIEWPORTEXTEX: SetViewportExt(R.I32(8), R.I32(12)); break;
    case EMR_SETWINDOWORGEX: WindowOrg = {R.I32(8), R.I32(12)}; break;
    case EMR_SETVIEWPORTORGEX: ViewportOrg = {R.I32(8), R.I32(12)}; break;
    case EMR_SETPIXELV: {
      const TIntPoint P = ApplyWorldTransform(R.I32(8), R.I32(12));
      const uint32_t Color = R.U32(16);
      // The pixel is tested in page units after the world transform. Outside an active clip region
      // it is dropped.
      if (ClipRegion.Active && !ClipRegion.ContainsPagePoint(P.X, P.Y)) break;
      // Only the low 24 bits of the colour are kept; the top byte is discarded.
      Data.Color = Color & 0xFFFFFFu;
      Data.Point1 = PageToFigure(P.X, P.Y);
      Exporter.AddPixel(Data);
      break;
    }
    case EMR_SETMAPMODE: SetMapMode(R.I32(8)); break;
    case EMR_SETTEXTALIGN: TextAlign = R.U32(8); break;
    case EMR_SETTEXTCOLOR: TextColor = R.U32(8) & 0xFFFFFFu; break;
    case EMR_MOVETOEX: CurrentPosition = ApplyWorldTransform(R.I32(8), R.I32(12)); break;
    case EMR_INTERSECTCLIPRECT: IntersectClipRect(ReadRect(R, 8)); break;
    case EMR_SAVEDC: SaveDC(&R); break;
    case EMR_RESTOREDC: RestoreDC(R.I32(8)); break;
    case EMR_SETWORLDTRANSFORM: SetWorldTransform(ReadTransform(R, 8)); break;
    case EMR_MODIFYWORLDTRANSFORM: {
      const std::array<float, 6> X = ReadTransform(R, 8);
      ModifyWorldTransform(X, R.U32(32));
      break;
    }
    case EMR_SELECTOBJECT: SelectObject(R.U32(8)); break;
    case EMR_DELETEOBJECT: DeleteObject(R.U32(8)); break;
    // Each Need checks a minimum size before the raw record is handed to CreateGDIObject. That
    // function receives the whole record, not fields read here.
    case EMR_CREATEPEN: R.Need(28); CreateGDIObject(R.P, R.Size); break;
    case EMR_CREATEBRUSHINDIRECT: R.Need(24); CreateGDIObject(R.P, R.Size); break;
    case EMR_EXTCREATEFONTINDIRECTW: R.Need(104); CreateGDIObject(R.P, R.Size); break;
    case EMR_EXTCREATEPEN: R.Need(52); CreateGDIObject(R.P, R.Size); break;
    case EMR_ANGLEARC: {
      const TIntPoint C{R.I32(8), R.I32(12)};
      // The centre is at 8, the unsigned radius at 16, and the start and sweep angles are floats
      // at 20 and 24.
      AngleArcRecord(C, R.U32(16), R.F32(20), R.F32(24));
      break;
    }
    case EMR_ELLIPSE: EllipseRecord(ReadRect(R, 8)); break;
    case EMR_RECTANGLE: RectangleRecord(ReadRect(R, 8)); break;
    case EMR_ROUNDRECT: {
      const TRect Box = ReadRect(R, 8);
      RoundRectRecord(Box, R.I32(24), R.I32(28));
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
    case EMR_ARCTO: {
      const TRect Box = ReadRect(R, 8);
      // The arc is bounded by the box at 8. Its start and end radial points follow at 24 and 32.
      const TIntPoint S{R.I32(24), R.I32(28)}, E{R.I32(32), R.I32(36)};
      ArcRecord(R.Type, Box, S, E);
      break;
    }
    case EMR_LINETO: LineToPage(ApplyWorldTransform(R.I32(8), R.I32(12))); break;
    case EMR_SETARCDIRECTION: {
      const uint32_t D = R.U32(8);
      // Any other value is ignored and the previous direction stays.
      if (D == AD_COUNTERCLOCKWISE || D == AD_CLOCKWISE) ArcDirection = D;
      break;
    }
    case EMR_BEGINPATH: BeginPath(); break;
    case EMR_ENDPATH: EndPath(); break;
    case EMR_CLOSEFIGURE: CloseFigure(); break;
    case EMR_FILLPATH: FillPath(); break;
    case EMR_STROKEANDFILLPATH: StrokeAndFillPath(); break;
    case EMR_STROKEPATH: StrokePath(); break;
    // The path is discarded without drawing anything.
    case EMR_ABORTPATH:
      Path.reset();
      RecordingPath = false;
      break;
    case EMR_FILLRGN: FillRgnRecord(R); break;
    case EMR_EXTSELECTCLIPRGN: {
      const uint32_t Bytes = R.U32(8);
      // Checks that Bytes of region data after offset 16 lie inside the record before the raw
      // pointer is passed on.
      R.NeedBlock(16, Bytes, "region data");
      SelectClipData(R.P + 16, Bytes);
      break;
    }
    case EMR_EXTTEXTOUTW: ExtTextOutRecord(R); break;
    // Record types not listed are skipped without effect.
    default: break;
  }
  Data = TPyxmoreData{};
}

// ---------------------------------------------------------------- lines and polygons

bool TqdMetafile::ClipIsRectContaining(const TRect& PageBox) const {
  // True only when the clip region is a single rectangle and both corners of the box, after
  // MapPoint, fall within its Bounds, edges included. Callers then draw the whole figure without
  // clipping.
  if (!ClipRegion.IsRectangle()) return false;
  const TIntPoint A = MapPoint(PageBox.Left, PageBox.Top), B = MapPoint(PageBox.Right, PageBox.Bottom);
  const TRect& C = ClipRegion.Bounds;
  return std::min(A.X, B.X) >= C.Left && std::max(A.X, B.X) <= C.Right && std::min(A.Y, B.Y) >= C.Top &&
         std::max(A.Y, B.Y) <= C.Bottom;
}

// Only the colour, width and line name are copied. Data's points and boundaries are left alone,
// because callers send their own figure from Data afterwards.
void TqdMetafile::OutlineSegment(const TIntPoint& A, const TIntPoint& B) {
  // A line of the current outline's colour, width and line type.
  TPyxmoreData L;
  L.Color = Data.Color;
  L.PenWidth = Data.PenWidth;
  L.Name = Data.Name;
  // Outlines recorded into a path are not clipped here.
  if (!ClipRegion.Active || RecordingPath) {
    L.Point1 = PageToFigure(A.X, A.Y);
    L.Point2 = PageToFigure(B.X, B.Y);
    Exporter.AddLine(L);
    return;
  }
  const TFPoint P{double(A.X), double(A.Y), 0}, Q{double(B.X), double(B.Y), 0};
  // A quick reject for segments wholly outside the region's bounds.
  if (ClipRegion.SegmentBeyondBounds(P, Q)) return;
  TqdPointList Pieces;
  ClipRegion.ClipSegment(P, Q, Pieces);
  // ClipSegment returns the visible pieces as consecutive start/end pairs. A trailing unpaired
  // point is ignored.
  for (size_t i = 0; i + 1 < Pieces.size(); i += 2) {
    L.Point1 = PageToFigure(Pieces[i].X, Pieces[i].Y);
    L.Point2 = PageToFigure(Pieces[i + 1].X, Pieces[i + 1].Y);
    Exporter.AddLine(L);
  }
}

// The current position moves even when nothing is drawn. Pen fields are applied only with a pen;
// inside a path without a pen, the segment goes out with whatever Data already holds.
void TqdMetafile::LineToPage(const TIntPoint& P) {
  if (RecordingPath || PenSelected()) {
    if (PenSelected()) ApplyPen(Data);
    OutlineSegment(CurrentPosition, P);
  }
  CurrentPosition = P;
}

void TqdMetafile::PolyRecord(const TEmfRecord& R, bool Small, bool Closed, bool FromCurrent, bool Bezier) {
  // The point count is at 24. NeedItems checks that Count points of the chosen size fit after
  // offset 28 before any point is read.
  const uint32_t Count = R.U32(24);
  const uint64_t Each = Small ? 4 : 8;
  R.NeedItems(28, Count, Each, "points");
  Data = TPyxmoreData{};
  ApplyPen(Data);
  const bool Outline = OutlineWanted(Closed);
  std::vector<TIntPoint> Page;
  Page.reserve(Count + (FromCurrent ? 1 : 0));
  // The "TO" variants start from the current position and leave it at the last point read, even
  // when nothing is drawn.
  if (FromCurrent) Page.push_back(CurrentPosition);
  for (uint32_t i = 0; i < Count; ++i) {
    const TIntPoint L = ReadPoint(R, 28 + Each * i, Small);
    Page.push_back(ApplyWorldTransform(L.X, L.Y));
  }
  if (FromCurrent && Count > 0) CurrentPosition = Page.back();
  // Nothing is emitted when no path is recording, no outline is wanted and no fill applies.
  if (!RecordingPath && !Outline && !(CurrentBrush && Closed)) return;
  if (Bezier) {
    // Whole curves only: a start point and three points per curve.
    const size_t Whole = Page.size() < 4 ? 0 : 1 + 3 * ((Page.size() - 1) / 3);
    Page.resize(Whole);
  }
  // A figure needs at least two points. Fewer than that emits nothing, not even a fill.
  if (Page.size() < 2) return;
  TRect Box{};
  bool First = true;
  Data.Flags = Closed ? 1 : 0;
  Data.Count = 1;
  Data.Boundaries.assign(1, {});
  TqdPointList& Points = Data.Boundaries[0];
  Points.reserve(Page.size());
  for (const TIntPoint& P : Page) {
    Points.push_back(PageToFigure(P.X, P.Y));
    Extend(Box, P, First);
  }
  // The fill is sent only without a clip or when a rectangular clip contains the figure's box; any
  // other clipped fill is skipped. Outlines that are not Bézier curves fall back to per-segment
  // clipping through OutlineSegment. Bézier curves are sent whole in every case.
  FillAndOutline(Closed, Outline, !ClipRegion.Active || ClipIsRectContaining(Box), [&] {
    if (Bezier) {
      Exporter.AddPolyBezier(Data, 0);
    } else if (!ClipRegion.Active || RecordingPath || ClipIsRectContaining(Box)) {
      Exporter.AddPolyline(Data, 0);
    } else {
      for (size_t i = 0; i + 1 < Page.size(); ++i) OutlineSegment(Page[i], Page[i + 1]);
      if (Closed) OutlineSegment(Page.back(), Page.front());
    }
  });
}

// A pen is required. For a closed figure, the outline is skipped when the brush has FillKind 0 and
// the pen's colour, since the fill alone gives the same picture.
bool TqdMetafile::OutlineWanted(bool Closed) const noexcept {
  return PenSelected() &&
         (!Closed || !CurrentBrush || CurrentBrush->FillKind != 0 || CurrentPen->Color != CurrentBrush->Color);
}

void TqdMetafile::FillAndOutline(bool Closed, bool Outline, bool Fill, const std::function<void()>& OutlineOut) {
  if (RecordingPath) {
    if (PenSelected()) Data.Color = CurrentPen->Color;
    OutlineOut();
    return;
  }
  if (CurrentBrush && Closed) {
    Data.Color = CurrentBrush->Color;
    Data.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
    Data.OutlineKind = 0;
    if (Fill) Exporter.AddHatch(Data);
  }
  if (Outline) {
    Data.Color = CurrentPen->Color;
    OutlineOut();
  }
}

void TqdMetafile::PolyPolyRecord(const TEmfRecord& R, bool Small, bool Closed) {
  // The polygon count is at 24, the total point count at 28, one 32-bit count per polygon from 32,
  // and then the points. Both blocks are checked before anything is read.
  const uint32_t Polys = R.U32(24);
  const uint32_t Total = R.U32(28);
  const uint64_t Each = Small ? 4 : 8;
  R.NeedItems(32, Polys, 4, "polygon counts");
  const uint64_t PointsAt = 32 + 4ull * Polys;
  R.NeedItems(PointsAt, Total, Each, "points");
  if (Polys == 0) return;
  // Data.Count is stored as 16 bits (see the cast below), so more polygons than that is an error,
  // not a truncation.
  if (Polys > 0xFFFF) R.Fail("more than 65535 polygons");
  std::vector<uint32_t> Counts(Polys);
  // The sum is 64-bit, so adding up to 65535 32-bit counts cannot overflow. Points are then read
  // one after another, so the counts must not claim more points than the record holds.
  uint64_t Sum = 0;
  for (uint32_t i = 0; i < Polys; ++i) {
    Counts[i] = R.U32(32 + 4ull * i);
    Sum += Counts[i];
  }
  if (Sum > Total) R.Fail("the polygons' counts exceed the " + std::to_string(Total) + " points");
  Data = TPyxmoreData{};
  ApplyPen(Data);
  const bool Outline = OutlineWanted(Closed);
  if (!RecordingPath && !Outline && !(CurrentBrush && Closed)) return;
  std::vector<std::vector<TIntPoint>> Page(Polys);
  Data.Flags = Closed ? 1 : 0;
  Data.Boundaries.assign(Polys, {});
  uint64_t At = PointsAt;
  for (uint32_t i = 0; i < Polys; ++i) {
    Page[i].reserve(Counts[i]);
    Data.Boundaries[i].reserve(Counts[i]);
    for (uint32_t k = 0; k < Counts[i]; ++k, At += Each) {
      const TIntPoint L = ReadPoint(R, At, Small);
      const TIntPoint P = ApplyWorldTransform(L.X, L.Y);
      Page[i].push_back(P);
      Data.Boundaries[i].push_back(PageToFigure(P.X, P.Y));
    }
  }
  Data.Count = static_cast<uint16_t>(Polys);
  // The fill is always passed, even under a clip. Each polygon's outline is sent by its boundary
  // index. A polygon with fewer than two points is skipped, and under an active clip the outline
  // is cut segment by segment.
  FillAndOutline(Closed, Outline, true, [&] {
    for (uint32_t i = 0; i < Polys; ++i) {
      if (Page[i].size() < 2) continue;
      if (!ClipRegion.Active || RecordingPath) {
        Exporter.AddPolyline(Data, static_cast<int32_t>(i));
        continue;
      }
      for (size_t k = 0; k + 1 < Page[i].size(); ++k) OutlineSegment(Page[i][k], Page[i][k + 1]);
      if (Closed) OutlineSegment(Page[i].back(), Page[i].front());
    }
  });
}

// ---------------------------------------------------------------- rectangles

void TqdMetafile::AddRegionHatch(const TqdRegion& Region) {
  // Each polygon of the region goes out as its own one-boundary hatch, carrying Data's colour and
  // FillKind. Polygons with fewer than three points are skipped. The boundaries are cleared
  // afterwards, so a following outline does not carry them.
  for (const TqdPointList& Poly : Region.Polygons) {
    if (Poly.size() < 3) continue;
    Data.Boundaries.assign(1, {});
    for (const TFPoint& P : Poly) Data.Boundaries[0].push_back(PageToFigure(P.X, P.Y));
    Data.Count = 1;
    Exporter.AddHatch(Data);
  }
  Data.Boundaries.clear();
  Data.Count = 0;
}

void TqdMetafile::RectangleRecord(const TRect& Box) {
  Data = TPyxmoreData{};
  ApplyPen(Data);
  // GDI's box leaves out its lower-right edge.
  const int32_t L = std::min(Box.Left, Box.Right), T = std::min(Box.Top, Box.Bottom);
  const int32_t Rt = Clamp32(int64_t(std::max(Box.Left, Box.Right)) + 1);
  const int32_t B = Clamp32(int64_t(std::max(Box.Top, Box.Bottom)) + 1);
  const TIntPoint Corners[4] = {ApplyWorldTransform(L, T), ApplyWorldTransform(Rt, T), ApplyWorldTransform(Rt, B),
                                ApplyWorldTransform(L, B)};
  // Only two opposite corners after the world transform are kept for AddRectangle and the
  // unclipped hatch. Those figures are built axis-aligned from those two corners.
  Data.Point1 = PageToFigure(Corners[0].X, Corners[0].Y);
  Data.Point2 = PageToFigure(Corners[2].X, Corners[2].Y);
  auto OutlineRect = [&] {
    if (PenSelected()) Data.Color = CurrentPen->Color;
    if (!ClipRegion.Active || RecordingPath) {
      Exporter.AddRectangle(Data);
      return;
    }
    for (int i = 0; i < 4; ++i) OutlineSegment(Corners[i], Corners[(i + 1) % 4]);
  };
  if (RecordingPath) {
    OutlineRect();
    return;
  }
  if (CurrentBrush) {
    Data.Color = CurrentBrush->Color;
    Data.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
    Data.OutlineKind = 0;
    if (!ClipRegion.Active) {
      const TFPoint& P1 = Data.Point1;
      const TFPoint& P2 = Data.Point2;
      Data.Boundaries = {{P1, {P2.X, P1.Y, 0}, P2, {P1.X, P2.Y, 0}}};
      Data.Count = 1;
      Exporter.AddHatch(Data);
      Data.Boundaries.clear();
      Data.Count = 0;
    } else {
      // The part of the rectangle inside the clip region.
      TRect Device{};
      bool First = true;
      // The device-unit bounding box of the four transformed corners is intersected with a copy of
      // the clip region. Only what remains is hatched.
      for (const TIntPoint& C : Corners) Extend(Device, MapPoint(C.X, C.Y), First);
      TqdRegion Part(ClipRegion);
      Part.IntersectDeviceRect(Device);
      if (!Part.Handle.IsEmpty()) AddRegionHatch(Part);
    }
  }
  // The outline is skipped under the same condition as in OutlineWanted: a solid (FillKind 0)
  // brush of the pen's colour.
  if (PenSelected() && !(CurrentBrush && CurrentBrush->FillKind == 0 && CurrentBrush->Color == CurrentPen->Color))
    OutlineRect();
}

void TqdMetafile::RoundRectRecord(const TRect& Box, int32_t CX, int32_t CY) {
  Data = TPyxmoreData{};
  // Fill is false while a path is recording, so a path receives only the outline.
  const bool Fill = !RecordingPath && CurrentBrush;
  if (!RecordingPath && !PenSelected() && !Fill) return;
  TRect B{};
  bool First = true;
  // The four corners go through the world transform, and their bounding box becomes the figure, so
  // a rotation gives an upright box.
  for (const TIntPoint& P : {TIntPoint{Box.Left, Box.Top}, TIntPoint{Box.Right, Box.Top},
                             TIntPoint{Box.Right, Box.Bottom}, TIntPoint{Box.Left, Box.Bottom}})
    Extend(B, ApplyWorldTransform(P.X, P.Y), First);
  // Each corner cut is half of the given ellipse size, capped at half the box side and kept
  // non-negative. For example, a box 100 by 40 with CX 30 and CY 60 gives A=15 and C=20.
  const int64_t A = std::clamp<int64_t>(std::min<int64_t>(CX / 2, (int64_t(B.Right) - B.Left) / 2), 0, INT32_MAX);
  const int64_t C = std::clamp<int64_t>(std::min<int64_t>(CY / 2, (int64_t(B.Bottom) - B.Top) / 2), 0, INT32_MAX);
  const int64_t L = B.Left, T = B.Top, Rt = B.Right, Bt = B.Bottom;
  // The corners are cut by straight lines, so the figure is an eight-point closed polyline, not
  // curved corners.
  const int64_t Corners[8][2] = {{L + A, T}, {Rt - A, T}, {Rt, T + C}, {Rt, Bt - C},
                                 {Rt - A, Bt}, {L + A, Bt}, {L, Bt - C}, {L, T + C}};
  Data.Flags = 1;
  Data.Count = 1;
  Data.Boundaries.assign(1, {});
  for (const auto& P : Corners) Data.Boundaries[0].push_back(PageToFigure(double(P[0]), double(P[1])));
  if (Fill) FillBoundary(Data.Boundaries[0]);
  if (!RecordingPath && !PenSelected()) return;
  // Pen fields are applied only after the fill, which FillBoundary sends from its own structure.
  ApplyPen(Data);
  Exporter.AddPolyline(Data, 0);
}

// Builds a separate record so that Data's pen fields and points stay untouched. CurrentBrush must
// be non-null, which every caller checks first.
void TqdMetafile::FillBoundary(const TqdPointList& Boundary) {
  // GDI fills the closed figures it draws with the selected brush.
  TPyxmoreData H;
  H.Color = CurrentBrush->Color;
  H.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
  H.Boundaries.push_back(Boundary);
  H.Count = 1;
  Exporter.AddHatch(H);
}

// ---------------------------------------------------------------- ellipses and arcs

bool TqdMetafile::SetEllipseData(const TRect& Box) {
  // The centre is the middle of the world-transformed corners' bounding box. The two half-axis
  // vectors come from the radii times the transform's columns, scaled and then flipped by YSign to
  // match DeviceToFigure. Point3 keeps both axis lengths.
  const auto& W = WorldTransform;
  double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  bool First = true;
  for (const auto& [X, Y] : {std::pair<double, double>{Box.Left, Box.Top}, {Box.Right, Box.Top},
                             {Box.Right, Box.Bottom}, {Box.Left, Box.Bottom}}) {
    const double TX = X * W[0] + Y * W[2] + W[4], TY = X * W[1] + Y * W[3] + W[5];
    if (First) {
      MinX = MaxX = TX;
      MinY = MaxY = TY;
      First = false;
    }
    MinX = std::min(MinX, TX);
    MaxX = std::max(MaxX, TX);
    MinY = std::min(MinY, TY);
    MaxY = std::max(MaxY, TY);
  }
  Data.Point1 = PageToFigure((MinX + MaxX) / 2, (MinY + MaxY) / 2);
  const double RX = std::fabs(double(Box.Right) - Box.Left) / 2, RY = std::fabs(double(Box.Bottom) - Box.Top) / 2;
  TFPoint XV = ScaleVector(RX * W[0], RX * W[1]);
  TFPoint YV = ScaleVector(RY * W[2], RY * W[3]);
  XV.Y *= YSign;
  YV.Y *= YSign;
  const double LX = std::hypot(XV.X, XV.Y), LY = std::hypot(YV.X, YV.Y);
  Data.Point3 = {LX, LY, 0};
  Data.StartAngle = 0;
  Data.EndAngle = 360;
  // When the lengths differ by more than one figure unit, the shape is an ellipse. Point2 is the
  // longer axis vector and Radius is the ratio, at most 1. For example, radii 10 and 5 under
  // identity at unit scale give Point2 (10,0) and Radius 0.5. Otherwise the shape is a circle of
  // radius LX and true is returned.
  if (std::fabs(LX - LY) > 1) {
    Data.Point2 = LX > LY ? XV : YV;
    Data.Radius = static_cast<float>(std::min(LX, LY) / std::max(LX, LY));
    return false;
  }
  Data.Radius = static_cast<float>(LX);
  return true;
}

void TqdMetafile::EllipseRecord(const TRect& Box) {
  // A box with a zero side draws nothing.
  if (Box.Left == Box.Right || Box.Top == Box.Bottom) return;
  Data = TPyxmoreData{};
  ApplyPen(Data);
  const bool Circle = SetEllipseData(Box);
  if (RecordingPath || PenSelected()) {
    if (Circle) Exporter.AddCircle(Data);
    else Exporter.AddEllipse(Data);
  }
  // The fill reuses the same Data, centre and axes included. Its colour and FillKind come from the
  // brush, and its OutlineKind is chosen by Circle.
  if (!RecordingPath && CurrentBrush) {
    Data.Color = CurrentBrush->Color;
    Data.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
    Data.OutlineKind = Circle ? 2 : 3;
    Exporter.AddHatch(Data);
  }
}

void TqdMetafile::ArcRecord(uint32_t Type, const TRect& Box, const TIntPoint& Start, const TIntPoint& End) {
  // A box with a zero side draws nothing and does not move the current position, even for ARCTO.
  if (Box.Left == Box.Right || Box.Top == Box.Bottom) return;
  // The arc's ends on the ellipse, in page units: an ARCTO draws a line to
  // the first and leaves the current position at the second.
  double SX, SY, EX, EY;
  PointOnBoxEllipse(Box, Start, SX, SY);
  PointOnBoxEllipse(Box, End, EX, EY);
  // The ends are placed in logical units before the world transform. The angles below are instead
  // taken from the unprojected radial points, transformed, which lie on the same rays.
  const TIntPoint StartPage = ApplyWorldTransform(SX, SY), EndPage = ApplyWorldTransform(EX, EY);
  const bool Drawn = RecordingPath || PenSelected();
  if (Type == EMR_ARCTO) {
    if (Drawn) {
      Data = TPyxmoreData{};
      LineToPage(StartPage);
    }
    CurrentPosition = EndPage;
  }
  // Only a chord or a pie is filled, and never while a path is recording.
  const bool Fill = !RecordingPath && CurrentBrush && (Type == EMR_CHORD || Type == EMR_PIE);
  if (!Drawn && !Fill) return;
  Data = TPyxmoreData{};
  ApplyPen(Data);
  const bool Circle = SetEllipseData(Box);
  const auto& W = WorldTransform;
  auto Figure = [&](double X, double Y) {
    return PageToFigure(X * W[0] + Y * W[2] + W[4], X * W[1] + Y * W[3] + W[5]);
  };
  const TFPoint FS = Figure(Start.X, Start.Y), FE = Figure(End.X, End.Y);
  const TFPoint& C = Data.Point1;
  // Equal start and end points give the whole ellipse, 0 to 360 degrees for a circle or 0 to 2*pi
  // for an ellipse.
  const bool Same = Start.X == End.X && Start.Y == End.Y;
  double A1, A2;
  if (Circle) {
    // Circle angles are in degrees, measured about the centre in figure space. For example, a
    // start point straight above the centre gives 90.
    A1 = Same ? 0 : std::atan2(FS.Y - C.Y, FS.X - C.X) * 180 / Pi;
    A2 = Same ? 360 : std::atan2(FE.Y - C.Y, FE.X - C.X) * 180 / Pi;
    Data.OutlineKind = 0;
  } else {
    // Ellipse angles are elliptic parameters in radians. They are converted to degrees only for
    // the fill boundary.
    A1 = Same ? 0 : EllipseParameter(C, Data.Point2, Data.Radius, FS);
    A2 = Same ? 2 * Pi : EllipseParameter(C, Data.Point2, Data.Radius, FE);
    Data.OutlineKind = 1;
  }
  // Counter-clockwise as the picture is seen; clockwise runs from the end.
  if (ArcDirection == AD_CLOCKWISE && !Same) std::swap(A1, A2);
  Data.StartAngle = static_cast<float>(A1);
  Data.EndAngle = static_cast<float>(A2);
  if (Fill) {
    // The chord's or the pie's area: the arc, closed by its chord or
    // through the centre.
    TqdPointList Boundary;
    // A pie's boundary starts at the centre, so the arc closes through it. A chord's boundary
    // closes straight from the arc's end back to its start.
    if (Type == EMR_PIE) Boundary.push_back(C);
    if (Circle) {
      AddRotatedEllipticArc(Boundary, C, Data.Radius, Data.Radius, A1, A2, 0, 1);
    } else {
      const double Major = std::hypot(Data.Point2.X, Data.Point2.Y);
      // The last two arguments are the major axis's unit components, Y and then X. The circle case
      // passes 0 and 1.
      AddRotatedEllipticArc(Boundary, C, Major, Major * Data.Radius, A1 * 180 / Pi, A2 * 180 / Pi,
                            Major > 0 ? Data.Point2.Y / Major : 0, Major > 0 ? Data.Point2.X / Major : 1);
    }
    FillBoundary(Boundary);
  }
  if (!Drawn) return;
  Exporter.AddArc(Data);
  if (Type == EMR_CHORD || Type == EMR_PIE) {
    // The chord and pie lines use the projected ends, transformed, so they meet the arc. The chord
    // runs from end to start; the pie draws two lines from the centre.
    const TFPoint P1 = Figure(SX, SY), P2 = Figure(EX, EY);
    TPyxmoreData L;
    L.Color = Data.Color;
    L.PenWidth = Data.PenWidth;
    L.Name = Data.Name;
    if (Type == EMR_CHORD) {
      L.Point1 = P2;
      L.Point2 = P1;
      Exporter.AddLine(L);
    } else {
      L.Point1 = C;
      L.Point2 = P1;
      Exporter.AddLine(L);
      L.Point2 = P2;
      Exporter.AddLine(L);
    }
  }
}

void TqdMetafile::AngleArcRecord(const TIntPoint& Centre, uint32_t Radius, float Start, float Sweep) {
  // A non-finite angle drops the record entirely, and the current position stays where it was.
  if (!std::isfinite(Start) || !std::isfinite(Sweep)) return;
  const double R = Radius;
  // Angles are in degrees, counter-clockwise, and Y is subtracted because logical Y runs down. For
  // example, centre (0,0), radius 10 and start 90 give the start (0,-10).
  const double A = Start * Pi / 180, B = (double(Start) + Sweep) * Pi / 180;
  // GDI draws a line from the current position to the arc's start and
  // leaves the position at its end; logical Y runs down.
  const TIntPoint S = ApplyWorldTransform(Centre.X + R * std::cos(A), Centre.Y - R * std::sin(A));
  const TIntPoint E = ApplyWorldTransform(Centre.X + R * std::cos(B), Centre.Y - R * std::sin(B));
  const bool Drawn = RecordingPath || PenSelected();
  // With nothing drawn, only the current position moves to the arc's end.
  if (!Drawn) {
    CurrentPosition = E;
    return;
  }
  // Data is cleared before the lead-in line and again after it, so the line and the arc each get
  // only their own pen fields.
  Data = TPyxmoreData{};
  LineToPage(S);
  CurrentPosition = E;
  Data = TPyxmoreData{};
  ApplyPen(Data);
  const TIntPoint C = ApplyWorldTransform(Centre.X, Centre.Y);
  Data.Point1 = PageToFigure(C.X, C.Y);
  const auto& W = WorldTransform;
  const TFPoint V = ScaleVector(R * W[0], R * W[1]);
  // The radius comes from the transform's first column alone, so an unequal scale still gives a
  // circle.
  Data.Radius = static_cast<float>(std::hypot(V.X, V.Y));
  double A1 = Start, A2 = double(Start) + Sweep;
  // A negative sweep is swapped so the arc runs counter-clockwise from the lower angle. A sweep of
  // 360 degrees or more becomes a full circle.
  if (Sweep < 0) std::swap(A1, A2);
  Data.StartAngle = static_cast<float>(A1);
  Data.EndAngle = static_cast<float>(A2);
  Data.OutlineKind = 0;
  if (std::fabs(Sweep) < 360) Exporter.AddArc(Data);
  else Exporter.AddCircle(Data);
}

// ---------------------------------------------------------------- regions

void TqdMetafile::FillRgnRecord(const TEmfRecord& R) {
  // The region's byte size is at 24, the brush's object index at 28, and the region data at 32.
  // The block is checked before its pointer is used.
  const uint32_t Bytes = R.U32(24);
  const uint32_t BrushIndex = R.U32(28);
  R.NeedBlock(32, Bytes, "region data");
  Data = TPyxmoreData{};
  // The region of a fill is in logical units.
  TqdRegion Region(this);
  Region.LogicalUnits = true;
  if (!Region.SetFromData(R.P + 32, Bytes)) return;
  // Index 0, an index past Objects, or an object that is not a brush leaves Color and FillKind at
  // their cleared defaults.
  if (BrushIndex != 0 && BrushIndex < Objects.size())
    if (auto B = std::dynamic_pointer_cast<TqdBrush>(Objects[BrushIndex])) {
      Data.Color = B->Color;
      Data.FillKind = static_cast<uint8_t>(B->FillKind);
    }
  for (const TqdPointList& Poly : Region.Polygons) {
    if (Poly.size() < 3) continue;
    TqdPointList& Out = Data.Boundaries.emplace_back();
    const auto& W = WorldTransform;
    // The world transform is applied here by hand, because the region's points are logical. No
    // clip is applied to the fill.
    for (const TFPoint& P : Poly)
      Out.push_back(PageToFigure(P.X * W[0] + P.Y * W[2] + W[4], P.X * W[1] + P.Y * W[3] + W[5]));
  }
  // An empty result, or more boundaries than the 16-bit count holds, sends nothing.
  if (Data.Boundaries.empty() || Data.Boundaries.size() > 0xFFFF) return;
  Data.Count = static_cast<uint16_t>(Data.Boundaries.size());
  Exporter.AddHatch(Data);
}

// ---------------------------------------------------------------- texts

void TqdMetafile::ExtTextOutRecord(const TEmfRecord& R) {
  // The fields read below all lie within the 76 bytes checked first. The reference point is at 36,
  // and the character count, text offset and options are at 44, 48 and 52. The offset counts from
  // the record's start.
  R.Need(76);
  const uint32_t Chars = R.U32(44);
  const uint32_t Offset = R.U32(48);
  const uint32_t Options = R.U32(52);
  if (Chars == 0) return;
  R.NeedItems(Offset, Chars, 2, "characters");
  // Glyph numbers of the recording face are not characters.
  if (Options & ETO_GLYPH_INDEX) return;
  std::u16string Text(Chars, u'\0');
  // The raw 16-bit units are copied as stored, NUL padding included, so the padding is also
  // measured below.
  std::memcpy(Text.data(), R.P + Offset, 2ull * Chars);

  // When bit 0 of the alignment is set, the text starts at the current position and moves it.
  // Otherwise the record's reference point goes through the world transform.
  const bool UpdateCP = (TextAlign & 1) != 0;
  const TIntPoint Ref = UpdateCP ? CurrentPosition : ApplyWorldTransform(R.I32(36), R.I32(40));
  // The whole string is dropped when its reference point lies outside an active clip region.
  if (ClipRegion.Active && !ClipRegion.ContainsPagePoint(Ref.X, Ref.Y)) return;
  Data = TPyxmoreData{};
  Data.Point1 = PageToFigure(Ref.X, Ref.Y);
  Data.Color = TextColor;

  const auto& W = WorldTransform;
  const TFPoint Unit = ScaleVector(1, 1);
  const double SX = std::fabs(Unit.X), SY = std::fabs(Unit.Y);
  const TqdFont* F = CurrentFont.get();
  // Without a font, the offsets default to 3 and the height falls back to 11 below.
  const double H = F ? std::fabs(double(F->Height)) : 0;
  double DX = 3, DY = 3;
  double Height = 0;
  if (F) {
    // The height follows the transform's second column and the width its first. Their ratio
    // becomes the width factor, clamped to 0.01..100, and a factor near zero becomes 1. For
    // example, font height -20 and width 0 under identity at unit scale give height 12.1 and width
    // factor 1.
    const TFPoint HV = ScaleVector(H * W[2] * 0.605, H * W[3] * 0.605);
    Height = std::hypot(HV.X, HV.Y);
    const TFPoint WV = ScaleVector(std::fabs(double(F->Width)) * W[0] / 0.64, std::fabs(double(F->Width)) * W[1] / 0.64);
    const double Width = std::hypot(WV.X, WV.Y);
    const double Factor = Height > 1e-9 ? Width / Height : 0;
    Data.WidthFactor = Factor > 1e-6 ? static_cast<float>(std::clamp(Factor, 0.01, 100.0)) : 1.0f;
    // Escapement is in tenths of a degree, so 900 gives a rotation of 90.
    Data.Rotation = static_cast<float>(F->Escapement / 10.0);
    Data.Flags = F->Italic ? 1 : 0;
    const double E = F->Escapement / 10.0 * Pi / 180;
    // The baseline offset is the font height times the factor, rotated by the escapement. For
    // example, height 20 with no escapement gives DX 0 and DY 3.95.
    DX = std::sin(E) * H * 0.1975;
    DY = std::cos(E) * H * 0.1975;
  }
  if (!(Height > 1e-9)) Height = 11;
  Data.TextHeight = static_cast<float>(Height);

  // Only these exact alignment values are mapped. Any other value, including other bit
  // combinations, gives HAlign 0.
  switch (TextAlign) {
    case 2: Data.HAlign = 2; break;
    case 6: Data.HAlign = 1; break;
    case 8: case 24: Data.HAlign = 6; break;
    case 10: Data.HAlign = 8; break;
    case 14: Data.HAlign = 7; break;
    default: Data.HAlign = 0; break;
  }
  // From the top of the text's cell (GDI's reference) to the baseline the
  // DXF text stands on; offsets are page units, scaled like the points.
  const bool R14 = Exporter.Version == 0;
  // The shift applies for MTEXT, or for TEXT with a non-zero alignment, when the value is 24 or
  // bit 8 is clear.
  if ((TextAlign != 0 || !R14) && (TextAlign == 24 || (TextAlign & 8) == 0)) {
    Data.Point1.X += DX * SX;
    Data.Point1.Y -= DY * SY;
  }
  // For TEXT with alignment 0, Point2 keeps the shifted reference and Point1 drops a further text
  // height below it.
  if (TextAlign == 0 && R14) {
    Data.VAlign = 3;
    Data.Point1.Y -= DY * SY;
    Data.Point2 = Data.Point1;
    Data.Point1.Y -= Height;
  }

  const bool Wide = std::any_of(Text.begin(), Text.end(), [](char16_t C) { return C > 0x7F; });
  // Escaping is all or nothing. One unit above 0x7F, with Unicode wanted, escapes every character.
  const bool AllEscaped = Exporter.UseUnicode && Wide;
  std::string Out = PlayerTextToDXF(Text, AllEscaped);

  // The measured width, and the move of the current position.
  const std::string Face = F ? F->FaceName : std::string();
  // A font is created at no more than 4096 units in either sign. Its extent is scaled back by the
  // real height over the capped one; for example, height 10000 measures at 4096 and multiplies by
  // 10000/4096. A height of 0 leaves the extent at 0. Without a font, the measure uses an empty
  // face at the fallback height.
  const int32_t MeasureH = F ? F->Height : Clamp32(Height);
  const int32_t Capped = std::clamp(MeasureH, -MaxMeasureHeight, MaxMeasureHeight);
  double Extent = 0;
  if (TFontHandle Font = MeasureFont(Face, Capped); Font && Capped != 0)
    Extent = double(Font->GetTextExtent(std::u16string_view(Text)).Width) * MeasureH / Capped;
  Data.TextWidth = static_cast<float>(Extent);
  // The position moves along the escapement by the measured extent, with Y subtracted because
  // logical Y runs down. Without a selected font it stays put.
  if (UpdateCP && F) {
    const double E = F->Escapement / 10.0 * Pi / 180;
    CurrentPosition.X = Clamp32(double(CurrentPosition.X) + std::nearbyint(std::cos(E) * Extent));
    CurrentPosition.Y = Clamp32(double(CurrentPosition.Y) - std::nearbyint(std::sin(E) * Extent));
  }

  if (F) {
    // TEXT underlines with %%u; MTEXT with its \L code.
    if (F->Underline) Out = (R14 ? "%%u" : "\\L") + Out;
    // MTEXT wraps the text in a font group. Italic and bold come from the font, except that
    // escaped text forces both to 0. For example, a bold italic face F gives {\fF|i1|b1;text}.
    if (!R14) {
      const bool Escaped = AllEscaped || std::any_of(Text.begin(), Text.end(), [](char16_t C) {
                             return C >= 0x20 && !InCodePage1252(C);
                           });
      Out = "{\\f" + F->FaceName + (Escaped ? std::string("|b0|i0;") :
                                              "|i" + std::string(F->Italic ? "1" : "0") + "|b" +
                                                  (F->Bold ? "1" : "0") + ";") +
            Out + "}";
    }
  }
  Data.Name = std::move(Out);
  if (!R14) {
    Exporter.AddMText(Data);
  } else {
    // TEXT gets the style registered for the font's face. Without a font, no style is passed.
    Data.TextStyle = F ? Exporter.StyleByFontName(F->FaceName) : nullptr;
    Exporter.AddText(Data);
  }
}

}  // namespace qd
