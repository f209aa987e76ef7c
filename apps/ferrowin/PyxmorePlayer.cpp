/*
 * Plays enhanced-metafile records into a TqdPyxmore exporter. CreateGDIObject parses pen, brush
 * and font records from raw bytes into a handle table, SelectObject makes them current, and
 * ApplyPen copies the current pen into outgoing drawing data. SaveDC and RestoreDC keep a stack of
 * device-context snapshots, and the window and viewport fields drive the mapping between logical
 * and device points. Between BeginPath and EndPath the figures gather in a path, which FillPath,
 * StrokePath or StrokeAndFillPath then hand to the exporter and drop. The clip region holds a
 * device-space region plus polygon outlines mapped back to logical units, and ClipSegment cuts
 * segments against those outlines.
 */
#include "PyxmorePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/qdFunction_angles.h"
#include "platform/CodePages.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"

namespace qd {

namespace {

// Copies the four bytes with memcpy, so offsets need no alignment; the value is in host byte
// order, and the caller must have checked that Offset + 4 lies inside the record.
uint32_t ReadU32(const uint8_t* P, size_t Offset) noexcept {
  uint32_t V;
  std::memcpy(&V, P + Offset, 4);
  return V;
}
int32_t ReadI32(const uint8_t* P, size_t Offset) noexcept { return static_cast<int32_t>(ReadU32(P, Offset)); }

// Saturates to the int32 range. A NaN fails both comparisons and gives INT32_MIN; 3e9 gives
// INT32_MAX; 2.5 rounds under the current rounding mode, which is 2 in the default round-to-even
// mode.
int32_t ClampToInt(double V) noexcept {
  if (!(V > -2147483648.0)) return INT32_MIN;
  if (!(V < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::nearbyint(V));
}

// Compares with a tolerance of 1e-6 on each axis and ignores Z.
bool Near(const TFPoint& A, const TFPoint& B) noexcept {
  return std::fabs(A.X - B.X) <= 1e-6 && std::fabs(A.Y - B.Y) <= 1e-6;
}

// Side of V relative to the line P-Q: 1 left, -1 right, 0 on it.
int SideOf(const TFPoint& P, const TFPoint& Q, const TFPoint& V) noexcept {
  // C is the cross product, which equals the segment length times V's distance from the line.
  const double C = (Q.X - P.X) * (V.Y - P.Y) - (Q.Y - P.Y) * (V.X - P.X);
  // Scaling the threshold by the length makes the test about distance: for segments longer than 1,
  // V counts as on the line within 1e-6 units of it.
  const double Scale = std::max(1.0, std::hypot(Q.X - P.X, Q.Y - P.Y));
  if (C > 1e-6 * Scale) return 1;
  if (C < -1e-6 * Scale) return -1;
  return 0;
}

// Inside or on the boundary of the closed polygon (crossings of the ray to +X).
bool InsideOrOn(const TqdPointList& Poly, const TFPoint& P) {
  // Poly must be closed, with its last point repeating the first, because only edges k to k+1 are
  // walked.
  bool Inside = false;
  for (size_t k = 0; k + 1 < Poly.size(); ++k) {
    const TFPoint& A = Poly[k];
    const TFPoint& B = Poly[k + 1];
    const int32_t Pos = PointSegmentPosition(P.X, P.Y, A.X, A.Y, B.X, B.Y, 1e-6);
    // A position of 4 or more counts as lying on this edge, and the point is accepted at once.
    if (Pos >= 4) return true;
    if ((A.Y < P.Y && P.Y <= B.Y) || (B.Y < P.Y && P.Y <= A.Y)) {
      const double X = A.X + (P.Y - A.Y) * (B.X - A.X) / (B.Y - A.Y);
      if (P.X < X) Inside = !Inside;
    }
  }
  return Inside;
}

}  // namespace

// ---------------------------------------------------------------- objects

void TqdBrush::SetFromLogBrush(uint32_t Style, uint32_t AColor, uint32_t Hatch) {
  Color = AColor;
  // Only style 2 with a hatch of 0 to 5 gives a hatch fill, shifted by 2 (hatch 3 gives 5); every
  // other combination gives 0.
  FillKind = Style == 2 && Hatch <= 5 ? static_cast<int32_t>(Hatch) + 2 : 0;
}

bool SymbolFontExists(const std::string& FaceName) { return !FaceName.empty() && !EnumFontFaces(FaceName).empty(); }

void TqdFont::SetFaceName(const std::string& Name) {
  FaceName = Name;
  std::string Upper = Name;
  for (char& C : Upper) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  if (Upper.find("MS SANS SERIF") != std::string::npos)
    FaceName = "Microsoft Sans Serif";
  else if (Charset == 2 && !SymbolFontExists(Name))
    FaceName = "Wingdings";
}

// CurrentPen starts out sharing DefaultPen, and ClipRegion gets this metafile as its owner for
// point mapping.
TqdMetafile::TqdMetafile(TqdPyxmore& AExporter)
    : Exporter(AExporter),
      DefaultPen(std::make_shared<TqdPen>()),
      CurrentPen(DefaultPen),
      DefaultBrush(std::make_shared<TqdBrush>()),
      ClipRegion(this) {}

TqdMetafile::~TqdMetafile() = default;

// The record has its type at offset 0 and the handle index at offset 8. Each case checks its own
// minimum size before reading. Index 0 and indices at or above HandleCount are rejected, unknown
// types are dropped, and an occupied slot is replaced.
void TqdMetafile::CreateGDIObject(const uint8_t* Record, size_t Size) {
  if (Record == nullptr || Size < 12) return;
  const uint32_t Type = ReadU32(Record, 0);
  const uint32_t Index = ReadU32(Record, 8);
  if (Index == 0 || Index >= HandleCount) return;  // 0 stands for the metafile itself
  std::shared_ptr<TqdGDI> Made;
  switch (Type) {
    case EMR_CREATEPEN: {
      if (Size < 28) return;
      auto P = std::make_shared<TqdPen>();
      // Only the low byte of the style is kept; the width is read at 16 and the colour at 24.
      P->Style = static_cast<uint8_t>(ReadU32(Record, 12) & 0xFF);
      P->Width = ReadI32(Record, 16);
      P->Color = ReadU32(Record, 24);
      Made = P;
      break;
    }
    case EMR_EXTCREATEPEN: {
      if (Size < 52) return;
      auto P = std::make_shared<TqdExtPen>();
      // Only the low four bits of the extended style are kept, so the higher style bits are
      // dropped. The brush style at 36 and the hatch at 44 build the pen's brush.
      P->Style = static_cast<uint8_t>(ReadU32(Record, 28) & 0xF);
      P->Width = ReadI32(Record, 32);
      P->Color = ReadU32(Record, 40);
      P->Brush.SetFromLogBrush(ReadU32(Record, 36), P->Color, ReadU32(Record, 44));
      Made = P;
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      if (Size < 24) return;
      auto B = std::make_shared<TqdBrush>();
      B->SetFromLogBrush(ReadU32(Record, 12), ReadU32(Record, 16), ReadU32(Record, 20));
      Made = B;
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      if (Size < 104) return;
      auto F = std::make_shared<TqdFont>();
      F->Height = ReadI32(Record, 12);
      F->Width = ReadI32(Record, 16);
      F->Escapement = ReadI32(Record, 20);
      // A weight of 700 or more is bold: 700 is bold and 600 is not.
      F->Bold = ReadI32(Record, 28) > 699;
      F->Italic = Record[32] != 0;
      F->Underline = Record[33] != 0;
      F->Charset = Record[35];
      std::u16string Face;
      // Reads up to 32 UTF-16 units from offset 40 and stops at the first NUL; 40 + 64 = 104 is
      // the size checked above.
      for (size_t i = 0; i < 32; ++i) {
        char16_t C;
        std::memcpy(&C, Record + 40 + 2 * i, 2);
        if (C == 0) break;
        Face.push_back(C);
      }
      // Through the ANSI code page, as the design's face names went.
      std::string Ansi, Utf8;
      WideToMultiByte(CodePageAnsi, Face, Ansi);
      MultiByteToUTF8(CodePageAnsi, Ansi, Utf8);
      F->SetFaceName(Utf8);
      Made = F;
      break;
    }
    default:
      return;
  }
  // The table grows on demand to Index + 1 entries, so lower slots may stay empty.
  if (Objects.size() <= Index) Objects.resize(Index + 1);
  Objects[Index] = std::move(Made);
}

void TqdMetafile::SelectObject(uint32_t Index) {
  // The high bit marks a stock object. Cases 0 to 4 recolour the single shared DefaultBrush, so a
  // saved state or earlier selection that holds it sees the new colour too. Cases 5 and 8 clear
  // the brush or pen, and other stock indices are ignored.
  if (Index & 0x80000000u) {
    const TqdPalette& Pal = Exporter.Palette;
    switch (Index & 0x7FFFFFFFu) {
      case 0: DefaultBrush->Color = 0xFFFFFF; break;
      case 1: DefaultBrush->Color = Pal[254]; break;
      case 2: DefaultBrush->Color = Pal[8]; break;
      case 3: DefaultBrush->Color = Pal[251]; break;
      case 4: DefaultBrush->Color = 0; break;
      case 5: CurrentBrush.reset(); return;
      case 6: DefaultPen->Color = 0xFFFFFF; CurrentPen = DefaultPen; return;
      case 7: DefaultPen->Color = 0; CurrentPen = DefaultPen; return;
      case 8: CurrentPen.reset(); return;
      default: return;
    }
    // Stock brushes are always solid, so any hatch left over from earlier is cleared.
    DefaultBrush->FillKind = 0;
    CurrentBrush = DefaultBrush;
    return;
  }
  // Empty or unknown slots leave the selection unchanged.
  if (Index >= Objects.size() || !Objects[Index]) return;
  const std::shared_ptr<TqdGDI>& O = Objects[Index];
  // The kinds are tried in order pen, font, brush; an object of any other kind is ignored.
  if (auto P = std::dynamic_pointer_cast<TqdPen>(O)) CurrentPen = P;
  else if (auto F = std::dynamic_pointer_cast<TqdFont>(O)) CurrentFont = F;
  else if (auto B = std::dynamic_pointer_cast<TqdBrush>(O)) CurrentBrush = B;
}

void TqdMetafile::DeleteObject(uint32_t Index) {
  // The table lets the object go; a selection or saved state that holds it
  // keeps it alive, as GDI keeps a selected object.
  if (Index < Objects.size()) Objects[Index].reset();
}

// DefinedPenLineTypes holds one bit per style, so each line type is registered with the exporter
// once. Styles 0, 5, 6 and 7 set their bit but register nothing.
void TqdMetafile::EnsureLineType(int32_t Style) {
  if (Style < 0 || Style > 7) return;
  const uint32_t Bit = 1u << Style;
  if (DefinedPenLineTypes & Bit) return;
  DefinedPenLineTypes |= Bit;
  switch (Style) {
    case 1: Exporter.AddLineType("_DASH", {8, -2}); break;
    case 2: Exporter.AddLineType("_DOT", {2, -2}); break;
    case 3: Exporter.AddLineType("_DASHDOT", {8, -2, 2, -2}); break;
    case 4: Exporter.AddLineType("_DASHDOTDOT", {8, -2, 2, -2, 2, -2}); break;
    default: break;
  }
}

// With no pen selected, D is left untouched.
void TqdMetafile::ApplyPen(TPyxmoreData& D) {
  if (!CurrentPen) return;
  static const char* const Names[7] = {"", "_DASH", "_DOT", "_DASHDOT", "_DASHDOTDOT", "", ""};
  D.Color = CurrentPen->Color;
  D.PenWidth = static_cast<float>(CurrentPen->Width);
  const int32_t S = CurrentPen->Style;
  // Styles 5 and 6 get an empty name, as style 0 does, and any style above 6 is drawn as "_DASH".
  // For example, style 3 registers "_DASHDOT" on first use and names it.
  if (S <= 6) {
    EnsureLineType(S);
    D.Name = Names[S];
  } else {
    EnsureLineType(1);
    D.Name = "_DASH";
  }
}

// ---------------------------------------------------------------- states and mapping

void TqdMetafile::SaveDC(const TEmfRecord* R) {
  // Exceeding the depth reports through R when one is given, then always throws.
  if (SavedStates.size() >= MaxPlayerSaveDepth) {
    const std::string What = "more than " + std::to_string(MaxPlayerSaveDepth) + " nested saved states";
    if (R != nullptr) R->Fail(What);
    throw EReadError("Invalid enhanced metafile: " + What);
  }
  // The snapshot copies the shared pointers, so the pen, brush and font it holds stay alive after
  // DeleteObject.
  TqdSavedState S;
  S.Transform = WorldTransform;
  S.TextAlign = TextAlign;
  S.Position = CurrentPosition;
  S.Pen = CurrentPen;
  S.Brush = CurrentBrush;
  S.Font = CurrentFont;
  S.TextColor = TextColor;
  S.MapMode = MapMode;
  S.ViewportExt = ViewportExt;
  S.ViewportOrg = ViewportOrg;
  S.WindowExt = WindowExt;
  S.WindowOrg = WindowOrg;
  S.ArcDirection = ArcDirection;
  S.Clip.Assign(ClipRegion);
  SavedStates.push_back(std::move(S));
}

void TqdMetafile::RestoreDC(int32_t Relative) {
  // The state of level n (1 = the first saved) is SavedStates[n - 1]; a
  // relative index counts back from the current level.
  const int64_t Depth = static_cast<int64_t>(SavedStates.size());
  // With three states saved, -1 gives level 3 and pops only the newest, -3 gives level 1 and
  // empties the stack, and 2 gives level 2 and leaves one state. A value of 0, or a level out of
  // range, is ignored.
  const int64_t Level = Relative < 0 ? Depth + 1 + Relative : Relative;
  if (Level < 1 || Level > Depth) return;
  TqdSavedState S = std::move(SavedStates[static_cast<size_t>(Level - 1)]);
  SavedStates.resize(static_cast<size_t>(Level - 1));
  TextAlign = S.TextAlign;
  TextColor = S.TextColor;
  CurrentPosition = S.Position;
  WorldTransform = S.Transform;
  CurrentPen = S.Pen;
  CurrentBrush = S.Brush;
  CurrentFont = S.Font;
  // SetMapMode must come before the extents and origins, because it resets them for modes other
  // than 7 and 8; the saved values then overwrite that reset.
  SetMapMode(S.MapMode);
  ViewportExt = S.ViewportExt;
  ViewportOrg = S.ViewportOrg;
  WindowExt = S.WindowExt;
  WindowOrg = S.WindowOrg;
  ArcDirection = S.ArcDirection;
  ClipRegion.Assign(S.Clip);
}

void TqdMetafile::SetMapMode(int32_t Mode) {
  MapMode = Mode;
  // Modes other than 7 and 8 force a 1:1 mapping with zero origins, which is why SetWindowExt and
  // SetViewportExt ignore modes 1 to 6.
  YSign = (Mode == 1 || Mode == 7 || Mode == 8) ? -1.0f : 1.0f;
  if (Mode != 7 && Mode != 8) {
    WindowExt = ViewportExt = {1, 1};
    WindowOrg = ViewportOrg = {0, 0};
  }
}

void TqdMetafile::SetWindowExt(int32_t CX, int32_t CY) {
  // A zero in either coordinate resets both extents to 1:1 rather than storing a degenerate scale.
  if (MapMode >= 1 && MapMode <= 6) return;
  if (CX != 0 && CY != 0) WindowExt = {CX, CY};
  else WindowExt = ViewportExt = {1, 1};
}

void TqdMetafile::SetViewportExt(int32_t CX, int32_t CY) {
  if (MapMode >= 1 && MapMode <= 6) return;
  if (CX != 0 && CY != 0) ViewportExt = {CX, CY};
  else WindowExt = ViewportExt = {1, 1};
}

TIntPoint TqdMetafile::ApplyWorldTransform(double X, double Y) const noexcept {
  const auto& W = WorldTransform;
  // The affine matrix is applied as X' = X*W0 + Y*W2 + W4; with W = {1,0,0,1,10,20}, the point
  // (5,5) becomes (15,25).
  return {ClampToInt(X * W[0] + Y * W[2] + W[4]), ClampToInt(X * W[1] + Y * W[3] + W[5])};
}

TIntPoint TqdMetafile::MapPoint(double X, double Y) const noexcept {
  // A zero window extent falls back to scale 1. For example, window extent (100,100) and viewport
  // extent (50,-50), with zero origins, map (20,40) to (10,-20).
  const double SX = WindowExt.X != 0 ? double(ViewportExt.X) / WindowExt.X : 1.0;
  const double SY = WindowExt.Y != 0 ? double(ViewportExt.Y) / WindowExt.Y : 1.0;
  return {ClampToInt((X - WindowOrg.X) * SX + ViewportOrg.X), ClampToInt((Y - WindowOrg.Y) * SY + ViewportOrg.Y)};
}

TFPoint TqdMetafile::UnmapPoint(double X, double Y) const noexcept {
  // This is the inverse of MapPoint. It is left unrounded for outline points, with Z set to 0.
  const double SX = ViewportExt.X != 0 ? double(WindowExt.X) / ViewportExt.X : 1.0;
  const double SY = ViewportExt.Y != 0 ? double(WindowExt.Y) / ViewportExt.Y : 1.0;
  return {(X - ViewportOrg.X) * SX + WindowOrg.X, (Y - ViewportOrg.Y) * SY + WindowOrg.Y, 0};
}

// ---------------------------------------------------------------- paths

void TqdExpDXFPath::AddFigure(std::unique_ptr<TqdExpDXFFigure> Figure) {
  if (SubPaths.empty()) NewSubPath();
  SubPaths.back().push_back(std::move(Figure));
}

// If the last figure's end does not meet the first figure's start, the gap is closed by extending
// a non-empty polyline or by adding a line that copies the last figure's style data. A new subpath
// is opened either way, and an empty path only gets a subpath.
void TqdExpDXFPath::CloseFigure() {
  if (SubPaths.empty()) {
    NewSubPath();
    return;
  }
  TqdFigureList& Sub = SubPaths.back();
  TqdPointList Start, End;
  if (!Sub.empty()) {
    Sub.front()->GetOutlinePoints(Start);
    Sub.back()->GetOutlinePoints(End);
  }
  if (!Start.empty() && !End.empty() && !Near(Start.front(), End.back())) {
    TqdExpDXFFigure& Last = *Sub.back();
    if (Last.Kind() == TqdFigureKind::Polyline && !static_cast<TqdExpDXFPolyline&>(Last).Points.empty()) {
      auto& PL = static_cast<TqdExpDXFPolyline&>(Last);
      PL.Points.push_back(Start.front());
      PL.UpdateBox();
    } else {
      TPyxmoreData D = Last.Data;
      D.Boundaries.clear();
      D.Count = 0;
      D.Point1 = End.back();
      D.Point2 = Start.front();
      Sub.push_back(std::make_unique<TqdExpDXFLine>(D));
    }
  }
  NewSubPath();
}

// Each non-empty subpath becomes one boundary. Near-duplicate consecutive points, including the
// shared point where two figures join, collapse to one. Count saturates at 65535.
void TqdExpDXFPath::ToHatchBoundary(TPyxmoreData& D) const {
  D.Boundaries.clear();
  D.OutlineKind = 0;
  for (const TqdFigureList& Sub : SubPaths) {
    TqdPointList Points, One;
    for (const auto& F : Sub) {
      One.clear();
      F->GetOutlinePoints(One);
      for (const TFPoint& P : One)
        if (Points.empty() || !Near(Points.back(), P)) Points.push_back(P);
    }
    if (!Points.empty()) D.Boundaries.push_back(std::move(Points));
  }
  D.Count = static_cast<uint16_t>(std::min<size_t>(D.Boundaries.size(), 0xFFFF));
}

void TqdMetafile::BeginPath() {
  RecordingPath = true;
  // Starting a path discards any earlier one.
  Path = std::make_unique<TqdExpDXFPath>(Data);
}

// The path is kept after EndPath so that a later fill or stroke can use it.
void TqdMetafile::EndPath() { RecordingPath = false; }

void TqdMetafile::CloseFigure() {
  if (RecordingPath && Path) Path->CloseFigure();
}

void TqdMetafile::FillPath() {
  // Filling consumes the path, as GDI does.
  std::unique_ptr<TqdExpDXFPath> Taken = std::move(Path);
  RecordingPath = false;
  // Without a brush the path is still discarded, and nothing is drawn.
  if (!Taken || !CurrentBrush) return;
  TPyxmoreData D;
  Taken->ToHatchBoundary(D);
  D.Color = CurrentBrush->Color;
  D.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
  Exporter.AddHatch(D);
}

void TqdMetafile::StrokePath() {
  // The figures move to the exporter; the path is gone afterwards.
  std::unique_ptr<TqdExpDXFPath> Taken = std::move(Path);
  RecordingPath = false;
  // Without a selected pen, the figures are dropped along with the path.
  if (!Taken || !PenSelected()) return;
  for (TqdFigureList& Sub : Taken->SubPaths)
    for (auto& F : Sub) Exporter.AddFigure(std::move(F));
}

void TqdMetafile::StrokeAndFillPath() {
  if (!Path) return;
  std::unique_ptr<TqdExpDXFPath> Keep = std::move(Path);
  if (CurrentBrush) {
    TPyxmoreData D;
    Keep->ToHatchBoundary(D);
    D.Color = CurrentBrush->Color;
    D.FillKind = static_cast<uint8_t>(CurrentBrush->FillKind);
    Exporter.AddHatch(D);
  }
  Path = std::move(Keep);
  StrokePath();
}

// ---------------------------------------------------------------- clip region

void TqdRegion::Clear() {
  Active = false;
  RectCount = 0;
  Bounds = {};
  Polygons.clear();
  Handle.Clear();
}

// Empty polygons in the source are skipped.
void TqdRegion::Assign(const TqdRegion& Source) {
  Clear();
  Handle = Source.Handle;
  Active = Source.Active;
  Bounds = Source.Bounds;
  RectCount = Source.RectCount;
  for (const TqdPointList& P : Source.Polygons)
    if (!P.empty()) Polygons.push_back(P);
}

void TqdRegion::IntersectRect(const TRect& Logical) {
  if (Owner == nullptr) return;
  // Only the two corners go through the world transform and the mapping. Taking min and max then
  // normalises flipped axes: mapped corners (10,50) and (30,20) give the rectangle 10,20 to 30,50.
  const TIntPoint A = Owner->ApplyWorldTransform(Logical.Left, Logical.Top);
  const TIntPoint B = Owner->ApplyWorldTransform(Logical.Right, Logical.Bottom);
  const TIntPoint DA = Owner->MapPoint(A.X, A.Y), DB = Owner->MapPoint(B.X, B.Y);
  IntersectDeviceRect(MakeRect(std::min(DA.X, DB.X), std::min(DA.Y, DB.Y), std::max(DA.X, DB.X),
                               std::max(DA.Y, DB.Y)));
}

void TqdRegion::IntersectDeviceRect(const TRect& Device) {
  // An inactive region means no clipping, so the first rectangle replaces it and later ones are
  // intersected with it.
  if (Active) {
    Handle.CombineWith(TRegion(Device), TRegionOp::And);
  } else {
    Handle = TRegion(Device);
    Active = true;
  }
  BuildOutlines();
}

bool TqdRegion::SetFromData(const uint8_t* Data, size_t Size) {
  // Clearing first means any rejection leaves the region inactive. The header has its size at 0,
  // the rectangle count at 8 and the rectangle byte count at 12. The 64-bit values keep Count * 16
  // from overflowing. For example, Size 64 with a header of 32 fits exactly Count 2 and RectBytes
  // 32.
  Clear();
  if (Data == nullptr || Size < 32) return false;
  const uint32_t HeaderSize = ReadU32(Data, 0);
  const uint64_t Count = ReadU32(Data, 8);
  const uint64_t RectBytes = ReadU32(Data, 12);
  if (HeaderSize < 32 || HeaderSize > Size || RectBytes == 0 || RectBytes != Count * 16 ||
      Count * 16 > Size - HeaderSize)
    return false;
  std::vector<TRect> Rects(static_cast<size_t>(Count));
  for (size_t i = 0; i < Rects.size(); ++i) {
    const uint8_t* R = Data + HeaderSize + 16 * i;
    Rects[i] = MakeRect(ReadI32(R, 0), ReadI32(R, 4), ReadI32(R, 8), ReadI32(R, 12));
  }
  Handle = TRegion::FromRects(Rects.data(), static_cast<int32_t>(Rects.size()));
  // A region that comes out empty is treated as invalid, not as clipping everything.
  if (Handle.IsEmpty()) {
    Handle.Clear();
    return false;
  }
  Active = true;
  BuildOutlines();
  return true;
}

// Bounds and RectCount are set even when there is no owner; only the polygons need one.
void TqdRegion::BuildOutlines() {
  Polygons.clear();
  Bounds = Handle.GetBox();
  const std::vector<TRect> Rects = Handle.GetRects();
  RectCount = static_cast<int32_t>(Rects.size());
  // Groups of rectangles stacked on each other, each one outline.  The
  // rectangles come in bands (equal tops and bottoms) from left to right,
  // so a rectangle can only continue a group that ended in the band just
  // above it; those are scanned from left to right once per band.
  std::vector<std::vector<TRect>> Groups;
  std::vector<size_t> Above, Band;  // groups ended in the band above, in this one
  size_t First = 0;                 // the first group of Above that may still touch
  for (size_t i = 0; i < Rects.size(); ++i) {
    const TRect& R = Rects[i];
    if (i == 0 || R.Top != Rects[i - 1].Top) {
      // Groups from the previous band may continue only if that band ends exactly at this band's
      // top; otherwise no group can continue.
      Above = (i > 0 && Rects[i - 1].Bottom == R.Top) ? std::move(Band) : std::vector<size_t>{};
      Band.clear();
      First = 0;
    }
    while (First < Above.size() && Groups[Above[First]][Groups[Above[First]].size() - 1].Right <= R.Left) ++First;
    size_t Into = SIZE_MAX;
    for (size_t k = First; k < Above.size(); ++k) {
      const std::vector<TRect>& G = Groups[Above[k]];
      const TRect& L = G.back();
      if (L.Left >= R.Right) break;
      // After a rectangle joins a group, that group's last rectangle is in the current band, so
      // its bottom no longer equals R's top. Each group therefore takes at most one rectangle per
      // band. For example, (0,10,5,20) joins the group of (0,0,10,10).
      if (L.Bottom == R.Top && R.Left < L.Right) {
        Into = Above[k];
        break;
      }
    }
    if (Into != SIZE_MAX) {
      Groups[Into].push_back(R);
    } else {
      Into = Groups.size();
      Groups.push_back({R});
    }
    Band.push_back(Into);
  }
  if (Owner == nullptr) return;
  // With LogicalUnits set, the device coordinates are used as they are; otherwise each corner is
  // mapped back to logical units.
  auto Outline = [&](double X, double Y) {
    return LogicalUnits ? TFPoint{X, Y, 0} : Owner->UnmapPoint(X, Y);
  };
  // When a rectangle's top corner meets the chain's end, the end moves down instead of adding
  // points. Left edges at x=0 from 0 to 10 and from 10 to 20 become one chain (0,0),(0,20).
  auto Merge = [&](TqdPointList& Chain, const TFPoint& First, const TFPoint& Second) {
    if (!Chain.empty() && Near(Chain.back(), First)) {
      Chain.back() = Second;
    } else {
      Chain.push_back(First);
      Chain.push_back(Second);
    }
  };
  for (const auto& G : Groups) {
    TqdPointList Left, Right;
    for (const TRect& R : G) {
      Merge(Left, Outline(R.Left, R.Top), Outline(R.Left, R.Bottom));
      Merge(Right, Outline(R.Right, R.Top), Outline(R.Right, R.Bottom));
    }
    // The outline runs down the left chain and back up the reversed right chain, then is closed if
    // its ends differ.
    TqdPointList Outline = std::move(Left);
    Outline.insert(Outline.end(), Right.rbegin(), Right.rend());
    if (!Near(Outline.front(), Outline.back())) Outline.push_back(Outline.front());
    Polygons.push_back(std::move(Outline));
  }
}

bool TqdRegion::ContainsPagePoint(double X, double Y) const {
  // An inactive region or one with no owner contains every point.
  if (!Active || Owner == nullptr) return true;
  const TIntPoint D = Owner->MapPoint(X, Y);
  return Handle.ContainsPoint(D.X, D.Y);
}

bool TqdRegion::SegmentBeyondBounds(const TFPoint& P, const TFPoint& Q) const {
  if (!Active || Owner == nullptr) return false;
  const TIntPoint A = Owner->MapPoint(P.X, P.Y), B = Owner->MapPoint(Q.X, Q.Y);
  // This is a quick reject, done in device units, for a segment whose two ends lie beyond the same
  // side of the bounding box.
  return (A.X < Bounds.Left && B.X < Bounds.Left) || (A.X > Bounds.Right && B.X > Bounds.Right) ||
         (A.Y < Bounds.Top && B.Y < Bounds.Top) || (A.Y > Bounds.Bottom && B.Y > Bounds.Bottom);
}

// The intersections of P-Q with each outline, plus the ends that lie inside, are sorted along the
// segment. Consecutive pairs are the inside pieces appended to Result. An outline that gives an
// odd count contributes nothing, so Result always holds whole pairs.
void TqdRegion::ClipSegment(const TFPoint& P, const TFPoint& Q, TqdPointList& Result) const {
  const double DX = Q.X - P.X, DY = Q.Y - P.Y;
  TqdPointList Found;
  for (const TqdPointList& Poly : Polygons) {
    // A closed triangle already has four points.
    if (Poly.size() < 4) continue;  // closed outlines of at least three corners
    Found.clear();
    const size_t Edges = Poly.size() - 1;
    for (size_t k = 0; k < Edges; ++k) {
      const TFPoint& A = Poly[k];
      const TFPoint& B = Poly[k + 1];
      const double EX = B.X - A.X, EY = B.Y - A.Y;
      const double W = DX * EY - DY * EX;
      if (std::fabs(W) <= 1e-6) continue;
      // S is the position along P-Q and R the position along the edge, each accepted in 0 to 1
      // with a small tolerance.
      const double S = ((P.Y - A.Y) * EX - (P.X - A.X) * EY) / W;
      const double R = ((P.Y - A.Y) * DX - (P.X - A.X) * DY) / W;
      if (S < -1e-6 || S > 1.000001 || R < -1e-6 || R > 1.000001) continue;
      const TFPoint I{P.X + S * DX, P.Y + S * DY, 0};
      if (Near(I, A)) continue;  // the previous edge accounts for its vertex
      if (Near(I, B) && !Near(I, P) && !Near(I, Q)) {
        // Through the vertex B: a crossing when the outline goes on to the
        // other side of the segment's line, a touch otherwise.
        const int SideA = SideOf(P, Q, A);
        int SideNext = 0;
        // The outline is closed, so indices modulo Edges visit each vertex once. Vertices on the
        // segment's line are skipped until one gives a side.
        for (size_t Step = 1; Step < Edges && SideNext == 0; ++Step)
          SideNext = SideOf(P, Q, Poly[(k + 1 + Step) % Edges]);
        if (SideA == 0 || SideNext == 0 || SideA == SideNext) continue;
      }
      Found.push_back(I);
    }
    for (const TFPoint* End : {&P, &Q}) {
      if (!InsideOrOn(Poly, *End)) continue;
      if (std::none_of(Found.begin(), Found.end(), [&](const TFPoint& F) { return Near(F, *End); }))
        Found.push_back(*End);
    }
    // In order along the segment, which pairs the pieces' ends.
    std::sort(Found.begin(), Found.end(), [&](const TFPoint& U, const TFPoint& V) {
      return (U.X - P.X) * DX + (U.Y - P.Y) * DY < (V.X - P.X) * DX + (V.Y - P.Y) * DY;
    });
    if (Found.size() % 2 != 0) continue;
    Result.insert(Result.end(), Found.begin(), Found.end());
  }
}

}  // namespace qd
