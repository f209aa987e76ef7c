/*
 * Records drawing into an enhanced metafile while the same calls still draw on the base context.
 * Each override first calls TDeviceContext and, when that succeeds and Recording() holds, builds a
 * record in a TRecord and appends it to Body through Emit, which also counts it and keeps the size
 * within limits. Pens, brushes and fonts become object-table slots that are reused by value. A
 * slot is deleted once neither the current selection nor any saved selection refers to it.
 * Device-pixel bounds of what is drawn are gathered as drawing goes on, and Close puts header,
 * body and end record together and hands them to the target TMetafile.
 */
#include "platform/MetafileCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "platform/CodePages.h"
#include "platform/Dib.h"
#include "platform/Numbers.h"
#include "platform/TextOut.h"

namespace qd {

namespace {

// Sets the top bit so that a SELECTOBJECT index names a stock object rather than a table slot,
// e.g. Stock(NULL_PEN) is 0x80000008.
constexpr uint32_t Stock(uint32_t Index) noexcept { return ENHMETA_STOCK_OBJECT | Index; }
// Used so that stock indices are never deleted or looked up in Objects.
constexpr bool IsStock(uint32_t Index) noexcept { return (Index & ENHMETA_STOCK_OBJECT) != 0; }

// The object table's size is a 16-bit field of the header.
constexpr uint32_t MaxObjectIndex = 0xFFFE;

// Compares only the low 24 bits of the colours, so pens that differ only in the top byte share one
// created object (e.g. colours 0x01000000 and 0 match).
bool SamePen(const TPen& A, const TPen& B) noexcept {
  return A.Style == B.Style && A.Width == B.Width && ((A.Color ^ B.Color) & 0xFFFFFFu) == 0;
}
// The hatch counts only for hatched brushes; a solid brush with a leftover Hatch value still
// matches.
bool SameBrush(const TBrush& A, const TBrush& B) noexcept {
  return A.Style == B.Style && ((A.Color ^ B.Color) & 0xFFFFFFu) == 0 &&
         (A.Style != TBrushStyle::Hatched || A.Hatch == B.Hatch);
}

// True when every coordinate fits a signed 16-bit field, which allows the 16-bit record forms; a
// Count of 0 gives true.
bool Fits16(const TPoint* Points, int64_t Count) noexcept {
  for (int64_t I = 0; I < Count; ++I)
    if (Points[I].X < INT16_MIN || Points[I].X > INT16_MAX || Points[I].Y < INT16_MIN || Points[I].Y > INT16_MAX)
      return false;
  return true;
}

// A right below left marks "nothing drawn": AddBounds ignores it, and Close writes it as the
// header bounds when nothing was drawn.
TRect NoBounds() noexcept { return {0, 0, -1, -1}; }

}  // namespace

// One record being built: type, size (filled in by Emit), then the fields.
class TMetafileCanvas::TRecord {
public:
  // The size at byte 4 stays 0 until Emit has padded the record and knows its final length.
  explicit TRecord(uint32_t Type) {
    U32(Type);
    U32(0);
  }
  // Appends V as 4 bytes in the order memory holds them; every other writer except I16 and Raw
  // goes through here.
  TRecord& U32(uint32_t V) {
    const size_t N = Bytes.size();
    Bytes.resize(N + 4);
    std::memcpy(Bytes.data() + N, &V, 4);
    return *this;
  }
  TRecord& I32(int32_t V) { return U32(static_cast<uint32_t>(V)); }
  TRecord& F32(float V) {
    uint32_t U;
    std::memcpy(&U, &V, 4);
    return U32(U);
  }
  // Keeps only the low 16 bits (70000 becomes 4464), so callers use it only for values that Fits16
  // or the UTF-16 range guarantee.
  TRecord& I16(int32_t V) {
    const uint16_t W = static_cast<uint16_t>(static_cast<int16_t>(V));
    const size_t N = Bytes.size();
    Bytes.resize(N + 2);
    std::memcpy(Bytes.data() + N, &W, 2);
    return *this;
  }
  TRecord& Rect(const TRect& R) { return I32(R.Left).I32(R.Top).I32(R.Right).I32(R.Bottom); }
  // N may be 0 with a null P, since the copy is then skipped.
  TRecord& Raw(const void* P, size_t N) {
    const size_t At = Bytes.size();
    Bytes.resize(At + N);
    if (N != 0) std::memcpy(Bytes.data() + At, P, N);
    return *this;
  }
  // Overwrites 4 bytes already written; Emit uses it for the size field.
  void Set32(size_t At, uint32_t V) { std::memcpy(Bytes.data() + At, &V, 4); }
  size_t Size() const noexcept { return Bytes.size(); }

  // The whole record, type and size included, as Emit appends it to Body.
  std::vector<uint8_t> Bytes;
};

// Takes the reference device's sizes and resolution from ReferenceDevice. When there is none, or
// any of the four sizes is not positive, it uses the virtual screen instead. The result is kept in
// RefPixels/RefMM for the header and for Close's frame conversion.
TMetafileCanvas::TMetafileCanvas(TMetafile& Metafile, const TDeviceContext* ReferenceDevice)
    : TDeviceContext(nullptr), Target(Metafile) {
  TDeviceCaps C;
  if (ReferenceDevice != nullptr) {
    C.HorzRes = ReferenceDevice->GetDeviceCaps(TDeviceCap::HorzRes);
    C.VertRes = ReferenceDevice->GetDeviceCaps(TDeviceCap::VertRes);
    C.HorzSize = ReferenceDevice->GetDeviceCaps(TDeviceCap::HorzSize);
    C.VertSize = ReferenceDevice->GetDeviceCaps(TDeviceCap::VertSize);
    C.LogPixelsX = ReferenceDevice->GetDeviceCaps(TDeviceCap::LogPixelsX);
    C.LogPixelsY = ReferenceDevice->GetDeviceCaps(TDeviceCap::LogPixelsY);
    C.BitsPixel = ReferenceDevice->GetDeviceCaps(TDeviceCap::BitsPixel);
  }
  // At 96 pixels per inch this gives 1920 x 1440 pixels over 508 x 381 mm, exactly 20 x 15 inches.
  if (C.HorzRes <= 0 || C.VertRes <= 0 || C.HorzSize <= 0 || C.VertSize <= 0) {
    // The virtual screen as a device of 20 x 15 inches: whole millimetres
    // at any resolution, so sizes convert back without drift.
    const int32_t Ppi = ScreenPixelsPerInch > 0 && ScreenPixelsPerInch <= 100000 ? ScreenPixelsPerInch : 96;
    // Clears any partly filled caps so that the resolution and bit depth of a rejected reference
    // device are not mixed into the fallback.
    C = TDeviceCaps{};
    C.HorzRes = 20 * Ppi;
    C.VertRes = 15 * Ppi;
    C.HorzSize = 508;
    C.VertSize = 381;
    C.LogPixelsX = Ppi;
    C.LogPixelsY = Ppi;
  }
  RefPixelsX = C.HorzRes;
  RefPixelsY = C.VertRes;
  RefMMX = C.HorzSize;
  RefMMY = C.VertSize;
  SetDeviceCaps(C);
  // A metafile that already has a positive size in 0.01 mm keeps that frame; otherwise Close
  // derives the frame from the drawn bounds.
  if (Metafile.GetMMWidth() > 0 && Metafile.GetMMHeight() > 0) {
    FixedFrame = true;
    FrameWidth = Metafile.GetMMWidth();
    FrameHeight = Metafile.GetMMHeight();
  }
  // Current holds the table indices selected in the recorded metafile, starting from the stock
  // objects a playback context starts with, so no initial select records are needed.
  Current = {Stock(BLACK_PEN), Stock(WHITE_BRUSH)};  // the defaults of a context
}

// Close is idempotent, so an explicit Close before destruction makes this a no-op.
TMetafileCanvas::~TMetafileCanvas() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close raises for callers that want to know.
  }
}

// Pads the record to a multiple of 4 and checks the limit before anything changes, so a raise
// leaves Body and RecordCount as they were. Only then does it store the size and append the
// record. For example, a 14-byte record is padded to 16 and its size field becomes 16.
void TMetafileCanvas::Emit(TRecord& R) {
  while (R.Size() % 4 != 0) R.Bytes.push_back(0);
  // Header (108) and end record (20) come on top of the body.
  const uint64_t Total = uint64_t(Body.size()) + R.Size() + 128;
  // The limit is the smaller of MaxImageBytes and what nBytes can hold; a negative MaxImageBytes
  // counts as 0, so that every record raises.
  const uint64_t Limit = std::min<uint64_t>(0xFFFFFFF0u, uint64_t(std::max<int64_t>(MaxImageBytes, 0)));
  if (Total > Limit)
    throw EWriteError("The metafile being recorded would exceed " + std::to_string(Limit) + " bytes");
  R.Set32(4, static_cast<uint32_t>(R.Size()));
  Body.insert(Body.end(), R.Bytes.begin(), R.Bytes.end());
  ++RecordCount;
}

// ---- Bounds

void TMetafileCanvas::AddBounds(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
  // Reversed boxes (NoBounds) are dropped; the others are clamped to 32 bits and merged into the
  // running union kept in Bounds.
  if (!Recording() || Right < Left || Bottom < Top) return;
  const TRect B{Clamp32(Left), Clamp32(Top), Clamp32(Right), Clamp32(Bottom)};
  if (!HasBounds) {
    Bounds = B;
    HasBounds = true;
    return;
  }
  Bounds.Left = std::min(Bounds.Left, B.Left);
  Bounds.Top = std::min(Bounds.Top, B.Top);
  Bounds.Right = std::max(Bounds.Right, B.Right);
  Bounds.Bottom = std::max(Bounds.Bottom, B.Bottom);
}

// How far a pen's stroke reaches beyond the geometric line, in pixels: 0 for null pens and widths
// up to 1, otherwise half the width plus 1 (width 5 gives 3).
int32_t TMetafileCanvas::PenReach() const noexcept {
  const TPen& P = GetPen();
  if (P.Style == TPenStyle::Null || P.Width <= 1) return 0;
  return P.Width / 2 + 1;
}

// Maps each point to device pixels and widens the box by the pen's reach; with an identity
// mapping, points (0,0) and (10,4) under a width-5 pen give (-3,-3,13,7).
TRect TMetafileCanvas::PointBounds(const TPoint* Points, int64_t Count) const {
  if (Count <= 0) return NoBounds();
  TPoint Lo = LPtoDP(Points[0]), Hi = Lo;
  for (int64_t I = 1; I < Count; ++I) {
    const TPoint D = LPtoDP(Points[I]);
    Lo = {std::min(Lo.X, D.X), std::min(Lo.Y, D.Y)};
    Hi = {std::max(Hi.X, D.X), std::max(Hi.Y, D.Y)};
  }
  const int32_t R = PenReach();
  return {Clamp32(int64_t(Lo.X) - R), Clamp32(int64_t(Lo.Y) - R), Clamp32(int64_t(Hi.X) + R),
          Clamp32(int64_t(Hi.Y) + R)};
}

// Normalises the corners, maps them to device pixels and makes right and bottom inclusive.
// Inside-frame pens add no reach, because they stay within the box. Example: (10,10,20,30) with a
// one-pixel pen gives (10,10,19,29) under identity mapping. A box that is empty after mapping
// gives NoBounds.
TRect TMetafileCanvas::BoxBounds(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) const {
  const TPoint A = LPtoDP(TPoint{std::min(Left, Right), std::min(Top, Bottom)});
  const TPoint B = LPtoDP(TPoint{std::max(Left, Right), std::max(Top, Bottom)});
  if (B.X <= A.X || B.Y <= A.Y) return NoBounds();
  const int32_t R = GetPen().Style == TPenStyle::InsideFrame ? 0 : PenReach();
  return {Clamp32(int64_t(A.X) - R), Clamp32(int64_t(A.Y) - R), Clamp32(int64_t(B.X) - 1 + R),
          Clamp32(int64_t(B.Y) - 1 + R)};
}

// ---- Objects

uint32_t TMetafileCanvas::NewSlot() {
  // Finds the lowest free slot from 1 on (entry 0 is reserved in the format), so indices freed by
  // ReleaseIfUnused are reused. MaxHandle keeps the highest index ever used, for the header's
  // handle count.
  uint32_t I = 1;
  while (I < Objects.size() && Objects[I].Used) ++I;
  if (I > MaxObjectIndex) throw EWriteError("A metafile cannot hold more than 65534 objects at a time");
  if (I == Objects.size()) Objects.emplace_back();
  Objects[I] = TObjectSlot{};
  Objects[I].Used = true;
  MaxHandle = std::max(MaxHandle, I);
  return I;
}

// A null pen and the default black cosmetic pen map to stock objects, and an equal live pen is
// reused. Only otherwise is a CREATEPEN emitted: index, style, width as x with y 0, and a 24-bit
// colour.
uint32_t TMetafileCanvas::ObjectFor(const TPen& Pen) {
  if (Pen.Style == TPenStyle::Null) return Stock(NULL_PEN);
  if (Pen.Style == TPenStyle::Solid && Pen.Width == 0 && (Pen.Color & 0xFFFFFFu) == 0) return Stock(BLACK_PEN);
  for (uint32_t I = 1; I < Objects.size(); ++I)
    if (Objects[I].Used && Objects[I].IsPen && SamePen(Objects[I].Pen, Pen)) return I;
  const uint32_t I = NewSlot();
  Objects[I].IsPen = true;
  Objects[I].Pen = Pen;
  TRecord R(EMR_CREATEPEN);
  R.U32(I).U32(static_cast<uint32_t>(Pen.Style)).I32(Pen.Width).I32(0).U32(Pen.Color & 0xFFFFFFu);
  Emit(R);
  return I;
}

// Solid white and solid black map to stock brushes, and the search skips pen and font slots.
// Otherwise a CREATEBRUSHINDIRECT is emitted with index, style, colour and hatch, the hatch being
// 0 unless the brush is hatched.
uint32_t TMetafileCanvas::ObjectFor(const TBrush& Brush) {
  if (Brush.Style == TBrushStyle::Null) return Stock(NULL_BRUSH);
  if (Brush.Style == TBrushStyle::Solid && (Brush.Color & 0xFFFFFFu) == 0xFFFFFFu) return Stock(WHITE_BRUSH);
  if (Brush.Style == TBrushStyle::Solid && (Brush.Color & 0xFFFFFFu) == 0) return Stock(BLACK_BRUSH);
  for (uint32_t I = 1; I < Objects.size(); ++I)
    if (Objects[I].Used && !Objects[I].IsPen && !Objects[I].IsFont && SameBrush(Objects[I].Brush, Brush)) return I;
  const uint32_t I = NewSlot();
  Objects[I].IsPen = false;
  Objects[I].Brush = Brush;
  TRecord R(EMR_CREATEBRUSHINDIRECT);
  R.U32(I)
      .U32(static_cast<uint32_t>(Brush.Style))
      .U32(Brush.Color & 0xFFFFFFu)
      .U32(Brush.Style == TBrushStyle::Hatched ? static_cast<uint32_t>(Brush.Hatch) : 0u);
  Emit(R);
  return I;
}

// An equal live logical font is reused; otherwise the record is built at the fixed 332-byte
// length.
uint32_t TMetafileCanvas::ObjectFor(const TLogFont& Font) {
  for (uint32_t I = 1; I < Objects.size(); ++I)
    if (Objects[I].Used && Objects[I].IsFont && Objects[I].Font == Font) return I;
  const uint32_t I = NewSlot();
  Objects[I].IsFont = true;
  Objects[I].Font = Font;
  // The logical font: five 32-bit values, eight bytes of flags, 32 UTF-16
  // units of face name; then the long form's full name, style and the
  // rest, left empty (332 bytes in all, as the format's writers make it).
  TRecord R(EMR_EXTCREATEFONTINDIRECTW);
  R.U32(I).I32(Font.lfHeight).I32(Font.lfWidth).I32(Font.lfEscapement).I32(Font.lfOrientation).I32(Font.lfWeight);
  // The eight byte fields of a logical font: italic, underline, strike-out, character set, then
  // output precision, clip precision and quality (all 0), then pitch and family.
  const uint8_t Flags[8] = {uint8_t(Font.lfItalic ? 1 : 0), uint8_t(Font.lfUnderline ? 1 : 0),
                            uint8_t(Font.lfStrikeOut ? 1 : 0), Font.lfCharSet, 0, 0, 0, Font.lfPitchAndFamily};
  R.Raw(Flags, 8);
  std::u16string Face = UTF8ToUTF16(Font.lfFaceName);
  // The face name takes exactly 32 UTF-16 units with the last forced to 0, so a name of 31 or more
  // units is cut to 31.
  Face.resize(32, u'\0');
  Face[31] = u'\0';
  for (char16_t C : Face) R.I16(static_cast<int16_t>(C));
  // After index, five values, flags and face the record holds 104 bytes, so 228 zero bytes follow
  // to reach 332; both size expressions are evaluated before Raw grows the record.
  R.Raw(std::vector<uint8_t>(332 - R.Size(), 0).data(), 332 - R.Size());
  Emit(R);
  return I;
}

// Deletes a slot only when it is a live table entry that neither the current selection nor any
// saved selection names. A saved selection counts because a later RestoreDC during playback
// reselects it. The freed index can then be taken again by NewSlot.
void TMetafileCanvas::ReleaseIfUnused(uint32_t Index) {
  if (IsStock(Index) || Index == 0 || Index >= Objects.size() || !Objects[Index].Used) return;
  if (Index == Current.Pen || Index == Current.Brush || Index == Current.Font) return;
  for (const TSelection& S : SavedSelections)
    if (S.Pen == Index || S.Brush == Index || S.Font == Index) return;
  TRecord R(EMR_DELETEOBJECT);
  R.U32(Index);
  Emit(R);
  Objects[Index].Used = false;
}

// Does not check Recording(); every caller has already done so.
void TMetafileCanvas::SelectIndex(uint32_t Index) {
  TRecord R(EMR_SELECTOBJECT);
  R.U32(Index);
  Emit(R);
}

// ---- Tools, modes and origins

TPen TMetafileCanvas::SelectPen(const TPen& Pen) {
  // The new object is selected before the previous one is released, so the playback never deletes
  // the object that is still selected.
  const TPen Old = TDeviceContext::SelectPen(Pen);
  if (Recording()) {
    const uint32_t I = ObjectFor(Pen);
    if (I != Current.Pen) {
      SelectIndex(I);
      const uint32_t Prev = std::exchange(Current.Pen, I);
      ReleaseIfUnused(Prev);
    }
  }
  return Old;
}

TBrush TMetafileCanvas::SelectBrush(const TBrush& Brush) {
  const TBrush Old = TDeviceContext::SelectBrush(Brush);
  if (Recording()) {
    const uint32_t I = ObjectFor(Brush);
    if (I != Current.Brush) {
      SelectIndex(I);
      const uint32_t Prev = std::exchange(Current.Brush, I);
      ReleaseIfUnused(Prev);
    }
  }
  return Old;
}

// The helpers for records of one value, one point or no fields; nothing is written after Close.
void TMetafileCanvas::RecordValue(uint32_t Type, uint32_t Value) {
  if (!Recording()) return;
  TRecord R(Type);
  R.U32(Value);
  Emit(R);
}

void TMetafileCanvas::RecordPoint(uint32_t Type, int32_t X, int32_t Y) {
  if (!Recording()) return;
  TRecord R(Type);
  R.I32(X).I32(Y);
  Emit(R);
}

void TMetafileCanvas::RecordPlain(uint32_t Type) {
  if (!Recording()) return;
  TRecord R(Type);
  Emit(R);
}

TPolyFillMode TMetafileCanvas::SetPolyFillMode(TPolyFillMode Mode) {
  const TPolyFillMode Old = TDeviceContext::SetPolyFillMode(Mode);
  RecordValue(EMR_SETPOLYFILLMODE, static_cast<uint32_t>(Mode));
  return Old;
}

uint32_t TMetafileCanvas::SetTextAlign(uint32_t Flags) {
  const uint32_t Old = TDeviceContext::SetTextAlign(Flags);
  RecordValue(EMR_SETTEXTALIGN, Flags);
  return Old;
}

TStretchMode TMetafileCanvas::SetStretchBltMode(TStretchMode Mode) {
  const TStretchMode Old = TDeviceContext::SetStretchBltMode(Mode);
  RecordValue(EMR_SETSTRETCHBLTMODE, static_cast<uint32_t>(Mode));
  return Old;
}

TColor TMetafileCanvas::SetBkColor(TColor Color) {
  const TColor Old = TDeviceContext::SetBkColor(Color);
  // The colour is stored without its top byte, the same as pen and brush colours.
  RecordValue(EMR_SETBKCOLOR, Color & 0xFFFFFFu);
  return Old;
}

TBkMode TMetafileCanvas::SetBkMode(TBkMode Mode) {
  const TBkMode Old = TDeviceContext::SetBkMode(Mode);
  RecordValue(EMR_SETBKMODE, static_cast<uint32_t>(Mode));
  return Old;
}

TColor TMetafileCanvas::SetTextColor(TColor Color) {
  const TColor Old = TDeviceContext::SetTextColor(Color);
  RecordValue(EMR_SETTEXTCOLOR, Color & 0xFFFFFFu);
  return Old;
}

TPoint TMetafileCanvas::SetBrushOrg(int32_t X, int32_t Y) {
  const TPoint Old = TDeviceContext::SetBrushOrg(X, Y);
  RecordPoint(EMR_SETBRUSHORGEX, X, Y);
  return Old;
}

TRop2 TMetafileCanvas::SetROP2(TRop2 Mode) {
  const TRop2 Old = TDeviceContext::SetROP2(Mode);
  // Records only when the base context accepted the mode, so a refused value leaves no record
  // behind.
  if (GetROP2() == Mode) RecordValue(EMR_SETROP2, static_cast<uint32_t>(Mode));
  return Old;
}

TPoint TMetafileCanvas::SetWindowOrg(int32_t X, int32_t Y) {
  const TPoint Old = TDeviceContext::SetWindowOrg(X, Y);
  RecordPoint(EMR_SETWINDOWORGEX, X, Y);
  return Old;
}

TPoint TMetafileCanvas::SetViewportOrg(int32_t X, int32_t Y) {
  const TPoint Old = TDeviceContext::SetViewportOrg(X, Y);
  RecordPoint(EMR_SETVIEWPORTORGEX, X, Y);
  return Old;
}

// The selection is pushed even when not recording, so SavedSelections always grows and shrinks in
// step with the base context's save depth, which RestoreDC relies on.
int32_t TMetafileCanvas::SaveDC() {
  const int32_t Depth = TDeviceContext::SaveDC();
  SavedSelections.push_back(Current);
  if (Recording()) {
    TRecord R(EMR_SAVEDC);
    Emit(R);
  }
  return Depth;
}

// Depth is read before the base restore changes it.
bool TMetafileCanvas::RestoreDC(int32_t Level) {
  const int32_t Depth = GetSaveDepth();
  if (!TDeviceContext::RestoreDC(Level)) return false;
  // Turns the level into an absolute one: with Depth 3, Level -1 gives 3 and Level 1 stays 1; the
  // record then holds 3-3-1 = -1 or 1-3-1 = -3.
  const int32_t Target = Level > 0 ? Level : Depth + Level + 1;
  // The format keeps relative levels only: -1 is the last save.
  RecordValue(EMR_RESTOREDC, static_cast<uint32_t>(Target - Depth - 1));
  const TSelection Old = Current;
  // The selections saved at the target level and above are dropped, and the one saved at the
  // target level becomes Current again, e.g. Target 2 takes SavedSelections[1] and keeps one
  // entry.
  std::vector<TSelection> Dropped(SavedSelections.begin() + (Target - 1), SavedSelections.end());
  Current = SavedSelections[size_t(Target - 1)];
  SavedSelections.resize(size_t(Target - 1));
  // The objects of the replaced selection and of the dropped saves are deleted unless something
  // still refers to them; the restored Current keeps its own objects alive.
  if (Recording()) {
    ReleaseIfUnused(Old.Pen);
    ReleaseIfUnused(Old.Brush);
    ReleaseIfUnused(Old.Font);
    for (const TSelection& S : Dropped) {
      ReleaseIfUnused(S.Pen);
      ReleaseIfUnused(S.Brush);
      ReleaseIfUnused(S.Font);
    }
  }
  return true;
}

// ---- Clipping

namespace {

// Region data: a 32-byte header (size, type 1, count, bytes of the
// rectangles, bounding box), then the rectangles (right and bottom
// exclusive).
void AppendRegionData(std::vector<uint8_t>& Out, const std::vector<TRect>& Rects, const TRect& Box) {
  // Example: two rectangles give a 32-byte header (32, 1, 2, 32, box) followed by 32 bytes of
  // rectangles, 64 bytes in all.
  auto Put = [&](uint32_t V) {
    const size_t N = Out.size();
    Out.resize(N + 4);
    std::memcpy(Out.data() + N, &V, 4);
  };
  Put(32);
  Put(1);
  Put(static_cast<uint32_t>(Rects.size()));
  Put(static_cast<uint32_t>(Rects.size() * 16));
  for (int32_t V : {Box.Left, Box.Top, Box.Right, Box.Bottom}) Put(static_cast<uint32_t>(V));
  for (const TRect& R : Rects)
    for (int32_t V : {R.Left, R.Top, R.Right, R.Bottom}) Put(static_cast<uint32_t>(V));
}

}  // namespace

// A null region is stored as an empty region block with the Copy operation.
TRegionKind TMetafileCanvas::SelectClipRgn(const TRegion* Region) {
  const TRegionKind K = TDeviceContext::SelectClipRgn(Region);
  if (Recording()) {
    std::vector<uint8_t> Data;
    if (Region != nullptr) AppendRegionData(Data, Region->GetRects(), Region->GetBox());
    TRecord R(EMR_EXTSELECTCLIPRGN);
    R.U32(static_cast<uint32_t>(Data.size())).U32(static_cast<uint32_t>(TRegionOp::Copy)).Raw(Data.data(), Data.size());
    Emit(R);
  }
  return K;
}

TRegionKind TMetafileCanvas::ExtSelectClipRgn(const TRegion* Region, TRegionOp Op) {
  const TRegionKind K = TDeviceContext::ExtSelectClipRgn(Region, Op);
  // A clip operation the base context rejected is not recorded, so the metafile's clip does not
  // diverge from the context's.
  if (K != TRegionKind::Error && Recording()) {
    std::vector<uint8_t> Data;
    if (Region != nullptr) AppendRegionData(Data, Region->GetRects(), Region->GetBox());
    TRecord R(EMR_EXTSELECTCLIPRGN);
    R.U32(static_cast<uint32_t>(Data.size())).U32(static_cast<uint32_t>(Op)).Raw(Data.data(), Data.size());
    Emit(R);
  }
  return K;
}

TRegionKind TMetafileCanvas::IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRegionKind K = TDeviceContext::IntersectClipRect(Left, Top, Right, Bottom);
  if (K != TRegionKind::Error && Recording()) {
    TRecord R(EMR_INTERSECTCLIPRECT);
    // The rectangle is stored in logical coordinates as given; playback maps it.
    R.Rect({Left, Top, Right, Bottom});
    Emit(R);
  }
  return K;
}

TRegionKind TMetafileCanvas::ExcludeClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const TRegionKind K = TDeviceContext::ExcludeClipRect(Left, Top, Right, Bottom);
  if (K != TRegionKind::Error && Recording()) {
    TRecord R(EMR_EXCLUDECLIPRECT);
    R.Rect({Left, Top, Right, Bottom});
    Emit(R);
  }
  return K;
}

TRegionKind TMetafileCanvas::OffsetClipRgn(int32_t DX, int32_t DY) {
  const TRegionKind K = TDeviceContext::OffsetClipRgn(DX, DY);
  if (K != TRegionKind::Error) RecordPoint(EMR_OFFSETCLIPRGN, DX, DY);
  return K;
}

// ---- Primitives

TColor TMetafileCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  // While recording, the result is the requested colour without its top byte rather than what the
  // base context reported; the bounds grow by one device pixel.
  const TColor Result = TDeviceContext::SetPixel(X, Y, Color);
  if (!Recording()) return Result;
  TRecord R(EMR_SETPIXELV);
  R.I32(X).I32(Y).U32(Color & 0xFFFFFFu);
  Emit(R);
  const TPoint D = LPtoDP(TPoint{X, Y});
  AddBounds(D.X, D.Y, D.X, D.Y);
  return Color & 0xFFFFFFu;
}

TPoint TMetafileCanvas::MoveTo(int32_t X, int32_t Y) {
  const TPoint Old = TDeviceContext::MoveTo(X, Y);
  RecordPoint(EMR_MOVETOEX, X, Y);
  return Old;
}

bool TMetafileCanvas::LineTo(int32_t X, int32_t Y) {
  // The start point must be read before the base call moves the current position, so that the
  // bounds cover the whole segment.
  const TPoint From = GetCurrentPosition();
  if (!TDeviceContext::LineTo(X, Y)) return false;
  if (Recording()) {
    TRecord R(EMR_LINETO);
    R.I32(X).I32(Y);
    Emit(R);
    const TPoint P[2] = {From, {X, Y}};
    Touch(PointBounds(P, 2));
  }
  return true;
}

// The points are stored in logical coordinates in the 16-bit form when they all fit, while the
// bounds are in device pixels. Layout: bounds, count, then points; three small points take
// 8+16+4+12 = 40 bytes.
void TMetafileCanvas::WritePoly(uint32_t Type16, uint32_t Type32, const TPoint* Points, int32_t Count) {
  if (!Recording() || Count <= 0) return;
  const TRect B = PointBounds(Points, Count);
  const bool Small = Fits16(Points, Count);
  TRecord R(Small ? Type16 : Type32);
  R.Rect(B).U32(static_cast<uint32_t>(Count));
  for (int32_t I = 0; I < Count; ++I) {
    if (Small)
      R.I16(Points[I].X).I16(Points[I].Y);
    else
      R.I32(Points[I].X).I32(Points[I].Y);
  }
  Emit(R);
  Touch(B);
}

void TMetafileCanvas::WritePolyPoly(uint32_t Type16, uint32_t Type32, const TPoint* Points, const int32_t* Counts,
                                    int32_t PolyCount, int64_t Total) {
  // Layout: bounds, polygon count, total point count, each polygon's count, then the points; a
  // total beyond INT32_MAX is not recorded.
  if (!Recording() || PolyCount <= 0 || Total <= 0 || Total > INT32_MAX) return;
  const TRect B = PointBounds(Points, Total);
  const bool Small = Fits16(Points, Total);
  TRecord R(Small ? Type16 : Type32);
  R.Rect(B).U32(static_cast<uint32_t>(PolyCount)).U32(static_cast<uint32_t>(Total));
  for (int32_t I = 0; I < PolyCount; ++I) R.U32(static_cast<uint32_t>(Counts[I]));
  for (int64_t I = 0; I < Total; ++I) {
    if (Small)
      R.I16(Points[I].X).I16(Points[I].Y);
    else
      R.I32(Points[I].X).I32(Points[I].Y);
  }
  Emit(R);
  Touch(B);
}

namespace {

// Sums in 64 bits, so many large counts cannot wrap the total.
int64_t SumCounts(const int32_t* Counts, int32_t PolyCount) {
  int64_t T = 0;
  for (int32_t I = 0; I < PolyCount; ++I) T += Counts[I];
  return T;
}

}  // namespace

bool TMetafileCanvas::Polyline(const TPoint* Points, int32_t Count) {
  if (!TDeviceContext::Polyline(Points, Count)) return false;
  WritePoly(EMR_POLYLINE16, EMR_POLYLINE, Points, Count);
  return true;
}

bool TMetafileCanvas::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  if (!TDeviceContext::PolyPolyline(Points, Counts, PolyCount)) return false;
  if (PolyCount > 0)
    WritePolyPoly(EMR_POLYPOLYLINE16, EMR_POLYPOLYLINE, Points, Counts, PolyCount, SumCounts(Counts, PolyCount));
  return true;
}

bool TMetafileCanvas::Polygon(const TPoint* Points, int32_t Count) {
  if (!TDeviceContext::Polygon(Points, Count)) return false;
  WritePoly(EMR_POLYGON16, EMR_POLYGON, Points, Count);
  return true;
}

bool TMetafileCanvas::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t PolyCount) {
  if (!TDeviceContext::PolyPolygon(Points, Counts, PolyCount)) return false;
  if (PolyCount > 0)
    WritePolyPoly(EMR_POLYPOLYGON16, EMR_POLYPOLYGON, Points, Counts, PolyCount, SumCounts(Counts, PolyCount));
  return true;
}

bool TMetafileCanvas::FillPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  if (!TDeviceContext::FillPolyPolygonF(Points, Counts, PolyCount)) return false;
  WriteFillF(Points, Counts, PolyCount);
  return true;
}

bool TMetafileCanvas::FillGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  if (!TDeviceContext::FillGlyphPolyPolygonF(Points, Counts, PolyCount)) return false;
  WriteFillF(Points, Counts, PolyCount);
  return true;
}

bool TMetafileCanvas::FillTinyGlyphPolyPolygonF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  if (!TDeviceContext::FillTinyGlyphPolyPolygonF(Points, Counts, PolyCount)) return false;
  WriteFillF(Points, Counts, PolyCount);
  return true;
}

void TMetafileCanvas::WriteFillF(const TPointF* Points, const int32_t* Counts, int32_t PolyCount) {
  // Only the brush is recorded, since these fills draw no outline; the 8-bytes-per-point cap keeps
  // the point data within a 32-bit record size.
  if (!Recording() || PolyCount <= 0 || GetBrush().Style == TBrushStyle::Null) return;
  const int64_t Total = SumCounts(Counts, PolyCount);
  if (Total <= 0 || Total > INT32_MAX / 8) return;
  // The raster works in 1/16 pixel: the outline is stored in those units
  // under a world transform of 1/16, unless a coordinate would not fit.
  double Lo = 0, Hi = 0;
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  for (int64_t I = 0; I < Total; ++I) {
    const TPointF& P = Points[I];
    if (!std::isfinite(P.X) || !std::isfinite(P.Y)) return;  // nothing a raster could fill
    Lo = std::min({Lo, P.X, P.Y});
    Hi = std::max({Hi, P.X, P.Y});
    MinX = I == 0 ? P.X : std::min(MinX, P.X);
    MinY = I == 0 ? P.Y : std::min(MinY, P.Y);
    MaxX = I == 0 ? P.X : std::max(MaxX, P.X);
    MaxY = I == 0 ? P.Y : std::max(MaxY, P.Y);
  }
  // Example: a point (10.3, 4.5) is stored as (165, 72) and the 1/16 transform plays it back at
  // (10.3125, 4.5); coordinates whose 16-fold would pass 2e9 are stored unscaled.
  const double Scale = (Hi * 16.0 < 2.0e9 && Lo * 16.0 > -2.0e9) ? 16.0 : 1.0;
  if (Hi * Scale >= 2.0e9 || Lo * Scale <= -2.0e9) return;  // beyond any device
  {
    // SAVEDC, the transform, the null pen and the polygon are written directly, and the closing
    // RESTOREDC -1 undoes transform and pen on playback. That is why Current and SavedSelections
    // are left untouched here, as is the base context.
    TRecord R(EMR_SAVEDC);
    Emit(R);
  }
  {
    TRecord R(EMR_SETWORLDTRANSFORM);
    R.F32(static_cast<float>(1.0 / Scale)).F32(0.0f).F32(0.0f).F32(static_cast<float>(1.0 / Scale)).F32(0.0f).F32(0.0f);
    Emit(R);
  }
  // The null pen keeps playback from stroking an outline the original fill did not draw.
  if (Current.Pen != Stock(NULL_PEN)) SelectIndex(Stock(NULL_PEN));
  const TPoint Off = LPtoDP(TPoint{0, 0});
  // The bounds are the points' floor/ceil box shifted by where the logical origin falls in device
  // pixels.
  const TRect B{Clamp32(Floor(MinX) + Off.X), Clamp32(Floor(MinY) + Off.Y), Clamp32(Ceil(MaxX) + Off.X),
                Clamp32(Ceil(MaxY) + Off.Y)};
  {
    TRecord R(EMR_POLYPOLYGON);
    R.Rect(B).U32(static_cast<uint32_t>(PolyCount)).U32(static_cast<uint32_t>(Total));
    for (int32_t I = 0; I < PolyCount; ++I) R.U32(static_cast<uint32_t>(Counts[I]));
    for (int64_t I = 0; I < Total; ++I)
      R.I32(static_cast<int32_t>(std::llround(Points[I].X * Scale)))
          .I32(static_cast<int32_t>(std::llround(Points[I].Y * Scale)));
    Emit(R);
  }
  {
    TRecord R(EMR_RESTOREDC);
    R.I32(-1);
    Emit(R);
  }
  Touch(B);
  return;
}

bool TMetafileCanvas::PolyBezier(const TPoint* Points, int32_t Count) {
  if (!TDeviceContext::PolyBezier(Points, Count)) return false;
  WritePoly(EMR_POLYBEZIER16, EMR_POLYBEZIER, Points, Count);
  return true;
}

bool TMetafileCanvas::PolyBezierTo(const TPoint* Points, int32_t Count) {
  const TPoint From = GetCurrentPosition();
  if (!TDeviceContext::PolyBezierTo(Points, Count)) return false;
  WritePoly(EMR_POLYBEZIERTO16, EMR_POLYBEZIERTO, Points, Count);
  // The start point joins the bounds, because the first curve begins at the current position and
  // not at Points[0].
  if (Recording() && Count > 0) Touch(PointBounds(&From, 1));
  return true;
}

bool TMetafileCanvas::RecordText(const TFontObject& Font, int32_t X, int32_t Y, uint32_t Options, const TRect* Rect,
                                 std::u16string_view Text, std::span<const uint32_t> Glyphs,
                                 std::span<const int32_t> Advances) {
  // Returns true without recording after Close, so callers see no failure.
  if (!Recording()) return true;  // closed: nothing is drawn or kept
  // Glyph numbers are used only when there is no text but there are glyphs; the record then
  // carries ETO_GLYPH_INDEX.
  const bool Numbers = Text.empty() && !Glyphs.empty();
  // The units stored and the advance of each: characters take their code
  // point's advance on the first unit of a surrogate pair.
  std::vector<uint16_t> Units;
  std::vector<int32_t> Dx;
  if (Numbers) {
    for (size_t I = 0; I < Glyphs.size(); ++I) {
      // Glyph numbers above 0xFFFF are stored as 0xFFFF, since each is one 16-bit unit.
      Units.push_back(static_cast<uint16_t>(std::min<uint32_t>(Glyphs[I], 0xFFFF)));
      Dx.push_back(I < Advances.size() ? Advances[I] : 0);
    }
  } else {
    size_t Code = 0;
    // Advances are counted per code point. For "a" followed by a surrogate pair with advances
    // [7,12], Dx becomes 7, 12, 0, and any advance that is missing is stored as 0.
    for (size_t I = 0; I < Text.size(); ++I) {
      const bool Trail =
          I > 0 && Text[I] >= 0xDC00 && Text[I] <= 0xDFFF && Text[I - 1] >= 0xD800 && Text[I - 1] <= 0xDBFF;
      Units.push_back(static_cast<uint16_t>(Text[I]));
      Dx.push_back(Trail || Code >= Advances.size() ? 0 : Advances[Code]);
      if (!Trail) ++Code;
    }
  }
  // About 8 bytes per unit plus a fixed part must fit a 32-bit record size; longer text is
  // silently left unrecorded.
  if (Units.size() > (UINT32_MAX - 1024) / 8) return true;  // beyond any record

  // The font is selected like a pen: the new index first, then the previous one is released if
  // unused.
  const uint32_t I = ObjectFor(Font.GetLogFont());
  if (I != Current.Font) {
    SelectIndex(I);
    const uint32_t Prev = std::exchange(Current.Font, I);
    ReleaseIfUnused(Prev);
  }
  // Bounds: the text's cell, and the rectangle it fills or clips to.
  TRect B = NoBounds();
  // Glyph-number text has no computed cell, so its bounds come only from the rectangle, if any.
  if (!Numbers) {
    TPointF C[4];
    GetTextCellCorners(*this, Font, X, Y, Text, Advances, C);
    TPoint P[4];
    for (int K = 0; K < 4; ++K) P[K] = {Clamp32(Floor(C[K].X)), Clamp32(Ceil(C[K].Y))};
    B = PointBounds(P, 4);
  }
  // With clipping (4) and a cell, the bounds become the cell cut by the rectangle. Otherwise
  // opaque or clipped text adds the rectangle to the cell, or uses the rectangle alone when there
  // is no cell.
  if (Rect && (Options & (2u | 4u)) != 0) {
    const TRect RB = BoxBounds(Rect->Left, Rect->Top, Rect->Right, Rect->Bottom);
    if ((Options & 4u) != 0 && B.Right >= B.Left) {
      B = {std::max(B.Left, RB.Left), std::max(B.Top, RB.Top), std::min(B.Right, RB.Right),
           std::min(B.Bottom, RB.Bottom)};
    } else if (RB.Right >= RB.Left) {
      B = B.Right < B.Left ? RB
                           : TRect{std::min(B.Left, RB.Left), std::min(B.Top, RB.Top), std::max(B.Right, RB.Right),
                                   std::max(B.Bottom, RB.Bottom)};
    }
  }
  // Bounds, graphics mode (compatible), scales, then the text: reference
  // point, count, string offset, options, rectangle, advances offset.
  const uint32_t Count = static_cast<uint32_t>(Units.size());
  // The text block begins after 76 bytes of fixed fields, and the string is padded to 4 bytes: 3
  // units take 6 bytes, padded to 8, so the advances start at 84.
  const uint32_t StringAt = 76, DxAt = StringAt + ((Count * 2 + 3) & ~3u);
  TRecord R(EMR_EXTTEXTOUTW);
  // The three values after the bounds are the graphics mode (1) and two scales of 0; the text's
  // own fields follow from the reference point on.
  R.Rect(B).U32(1).F32(0.0f).F32(0.0f).I32(X).I32(Y).U32(Count).U32(StringAt);
  R.U32((Options & (2u | 4u)) | (Numbers ? ETO_GLYPH_INDEX : 0u));
  // Without a rectangle, a reversed one is stored.
  R.Rect(Rect ? *Rect : TRect{0, 0, -1, -1}).U32(DxAt);
  for (uint16_t U : Units) R.I16(static_cast<int16_t>(U));
  // An odd count gets one padding unit so that the advances start at DxAt.
  if (Count % 2 != 0) R.I16(0);
  for (int32_t D : Dx) R.I32(D);
  Emit(R);
  Touch(B);
  return true;
}

// The box is stored in logical coordinates; the bounds use BoxBounds, so the pen's reach is
// included.
void TMetafileCanvas::RecordBox(uint32_t Type, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!Recording()) return;
  TRecord R(Type);
  R.Rect({Left, Top, Right, Bottom});
  Emit(R);
  Touch(BoxBounds(Left, Top, Right, Bottom));
}

bool TMetafileCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!TDeviceContext::Rectangle(Left, Top, Right, Bottom)) return false;
  RecordBox(EMR_RECTANGLE, Left, Top, Right, Bottom);
  return true;
}

bool TMetafileCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!TDeviceContext::Ellipse(Left, Top, Right, Bottom)) return false;
  RecordBox(EMR_ELLIPSE, Left, Top, Right, Bottom);
  return true;
}

bool TMetafileCanvas::Arc(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t XStart, int32_t YStart,
                          int32_t XEnd, int32_t YEnd) {
  if (!TDeviceContext::Arc(Left, Top, Right, Bottom, XStart, YStart, XEnd, YEnd)) return false;
  if (Recording()) {
    // The bounds cover the whole ellipse box, not only the arc drawn.
    const TRect B = BoxBounds(Left, Top, Right, Bottom);
    TRecord R(EMR_ARC);
    R.Rect({Left, Top, Right, Bottom}).I32(XStart).I32(YStart).I32(XEnd).I32(YEnd);
    Emit(R);
    Touch(B);
  }
  return true;
}

// Layout: bounds, size of the region block, the brush index (for FILLRGN only), then the block
// itself.
void TMetafileCanvas::WriteRegion(uint32_t Type, const TRegion& Region, const TRect& B, const uint32_t* BrushIndex) {
  std::vector<uint8_t> Data;
  AppendRegionData(Data, Region.GetRects(), Region.GetBox());
  TRecord R(Type);
  R.Rect(B).U32(static_cast<uint32_t>(Data.size()));
  if (BrushIndex != nullptr) R.U32(*BrushIndex);
  R.Raw(Data.data(), Data.size());
  Emit(R);
  Touch(B);
}

namespace {

// The device box (inclusive) of a region given in logical coordinates.
TRect RegionBounds(const TDeviceContext& DC, const TRegion& Region) {
  // Right and bottom of the region box are exclusive, so one is taken off after mapping to make
  // the bounds inclusive.
  if (Region.IsEmpty()) return NoBounds();
  const TRect Box = Region.GetBox();
  const TPoint A = DC.LPtoDP(TPoint{Box.Left, Box.Top}), B = DC.LPtoDP(TPoint{Box.Right, Box.Bottom});
  return {A.X, A.Y, B.X - 1, B.Y - 1};
}

}  // namespace

bool TMetafileCanvas::FillRect(const TRect& Rc, const TBrush& Brush) {
  if (!TDeviceContext::FillRect(Rc, Brush)) return false;
  // A reversed rectangle fills nothing.
  if (!Recording() || Rc.Right <= Rc.Left || Rc.Bottom <= Rc.Top || Brush.Style == TBrushStyle::Null) return true;
  // A rectangle is recorded as a one-rectangle FILLRGN naming the brush directly, so no select
  // record is needed and the current brush stays as it is.
  const TRegion Region(Rc);
  const uint32_t I = ObjectFor(Brush);
  WriteRegion(EMR_FILLRGN, Region, RegionBounds(*this, Region), &I);
  // A brush created only for this fill is deleted again right away; one that is currently selected
  // is kept.
  ReleaseIfUnused(I);
  return true;
}

bool TMetafileCanvas::InvertRect(const TRect& Rc) {
  if (!TDeviceContext::InvertRect(Rc)) return false;
  const TRegion Region(Rc);
  if (Recording() && !Region.IsEmpty()) WriteRegion(EMR_INVERTRGN, Region, RegionBounds(*this, Region), nullptr);
  return true;
}

bool TMetafileCanvas::GradientFill(const TTriVertex* Vertices, uint32_t VertexCount, const uint32_t* Mesh,
                                   uint32_t MeshCount, TGradientMode Mode) {
  if (!TDeviceContext::GradientFill(Vertices, VertexCount, Mesh, MeshCount, Mode)) return false;
  if (!Recording() || MeshCount == 0) return true;
  // Each mesh entry has three vertex indices for triangles and two (upper left, lower right) for
  // rectangles.
  const uint32_t Per = Mode == TGradientMode::Triangle ? 3 : 2;
  // Bounds of the vertices the mesh uses (device pixels, inclusive).
  TRect B = NoBounds();
  bool Any = false;
  // The bounds cover only vertices the mesh refers to, mapped to device pixels.
  for (uint64_t I = 0; I < uint64_t(Per) * MeshCount; ++I) {
    const TTriVertex& V = Vertices[Mesh[I]];
    const TPoint D = LPtoDP(TPoint{V.X, V.Y});
    if (!Any) {
      B = {D.X, D.Y, D.X, D.Y};
      Any = true;
    }
    B = {std::min(B.Left, D.X), std::min(B.Top, D.Y), std::max(B.Right, D.X), std::max(B.Bottom, D.Y)};
  }
  TRecord R(EMR_GRADIENTFILL);
  R.Rect(B).U32(VertexCount).U32(MeshCount).U32(static_cast<uint32_t>(Mode));
  for (uint32_t I = 0; I < VertexCount; ++I) {
    const TTriVertex& V = Vertices[I];
    // Each vertex is x, y and four 16-bit channels packed in pairs: red with green, then blue with
    // alpha.
    R.I32(V.X).I32(V.Y).U32(uint32_t(V.Red) | (uint32_t(V.Green) << 16));
    R.U32(uint32_t(V.Blue) | (uint32_t(V.Alpha) << 16));
  }
  for (uint64_t I = 0; I < uint64_t(Per) * MeshCount; ++I) R.U32(Mesh[I]);
  Emit(R);
  Touch(B);
  return true;
}

bool TMetafileCanvas::FillRgn(const TRegion& Region, const TBrush& Brush) {
  if (!TDeviceContext::FillRgn(Region, Brush)) return false;
  if (!Recording() || Region.IsEmpty() || Brush.Style == TBrushStyle::Null) return true;
  const uint32_t I = ObjectFor(Brush);
  WriteRegion(EMR_FILLRGN, Region, RegionBounds(*this, Region), &I);
  ReleaseIfUnused(I);
  return true;
}

bool TMetafileCanvas::PaintRgn(const TRegion& Region) {
  if (!TDeviceContext::PaintRgn(Region)) return false;
  if (Recording() && !Region.IsEmpty()) WriteRegion(EMR_PAINTRGN, Region, RegionBounds(*this, Region), nullptr);
  return true;
}

// ---- Paths

bool TMetafileCanvas::BeginPath() {
  if (!TDeviceContext::BeginPath()) return false;
  RecordPlain(EMR_BEGINPATH);
  return true;
}

bool TMetafileCanvas::CloseFigure() {
  if (!TDeviceContext::CloseFigure()) return false;
  RecordPlain(EMR_CLOSEFIGURE);
  return true;
}

bool TMetafileCanvas::EndPath() {
  if (!TDeviceContext::EndPath()) return false;
  RecordPlain(EMR_ENDPATH);
  return true;
}

bool TMetafileCanvas::AbortPath() {
  if (!TDeviceContext::AbortPath()) return false;
  RecordPlain(EMR_ABORTPATH);
  return true;
}

namespace {

// The device box (inclusive) of the path's figures, widened by Reach.
TRect PathBounds(const std::vector<std::vector<TPointF>>& Figures, int32_t Reach) {
  bool Any = false;
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  for (const auto& F : Figures)
    for (const TPointF& P : F) {
      if (!Any) {
        X0 = X1 = P.X;
        Y0 = Y1 = P.Y;
        Any = true;
      }
      X0 = std::min(X0, P.X);
      Y0 = std::min(Y0, P.Y);
      X1 = std::max(X1, P.X);
      Y1 = std::max(Y1, P.Y);
    }
  if (!Any) return NoBounds();
  return {Clamp32(Floor(X0) - Reach), Clamp32(Floor(Y0) - Reach), Clamp32(Ceil(X1) + Reach),
          Clamp32(Ceil(Y1) + Reach)};
}

}  // namespace

bool TMetafileCanvas::RecordPathDraw(uint32_t Type, const std::function<bool()>& Draw) {
  std::vector<std::vector<TPointF>> Figures;
  // The figures are copied before Draw, which may change Path, so that the bounds describe the
  // path that was drawn.
  for (const TPathFigure& F : Path) Figures.push_back(F.Points);
  if (!Draw()) return false;
  if (Recording()) {
    const TRect B = PathBounds(Figures, PenReach());
    TRecord R(Type);
    R.Rect(B);
    Emit(R);
    Touch(B);
  }
  return true;
}

bool TMetafileCanvas::StrokePath() {
  return RecordPathDraw(EMR_STROKEPATH, [this] { return TDeviceContext::StrokePath(); });
}
bool TMetafileCanvas::FillPath() {
  return RecordPathDraw(EMR_FILLPATH, [this] { return TDeviceContext::FillPath(); });
}
bool TMetafileCanvas::StrokeAndFillPath() {
  return RecordPathDraw(EMR_STROKEANDFILLPATH, [this] { return TDeviceContext::StrokeAndFillPath(); });
}

// ---- Blits

void TMetafileCanvas::BlitBounds(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // Negative sizes are handled by taking the smaller corner; at X 0 a width of -10 covers device
  // pixels -10 to -1.
  const TPoint D = LPtoDP(TPoint{X, Y});
  const int64_t X1 = int64_t(D.X) + Width, Y1 = int64_t(D.Y) + Height;
  AddBounds(std::min<int64_t>(D.X, X1), std::min<int64_t>(D.Y, Y1), std::max<int64_t>(D.X, X1) - 1,
            std::max<int64_t>(D.Y, Y1) - 1);
}

void TMetafileCanvas::WriteBlit(uint32_t Type, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                const TSurface* Src, int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc,
                                uint32_t Rop) {
  // Src is null for raster operations without a source; such records carry no bitmap and zero
  // offsets.
  if (!Recording() || Width == 0 || Height == 0) return;
  // The part of the source that the source rectangle covers: pixels beyond
  // the source draw nothing, so only that part is stored.
  TRect Part;
  if (Src != nullptr) {
    if (WidthSrc == 0 || HeightSrc == 0) return;
    const int64_t SX0 = std::min<int64_t>(XSrc, int64_t(XSrc) + WidthSrc);
    const int64_t SX1 = std::max<int64_t>(XSrc, int64_t(XSrc) + WidthSrc);
    const int64_t SY0 = std::min<int64_t>(YSrc, int64_t(YSrc) + HeightSrc);
    const int64_t SY1 = std::max<int64_t>(YSrc, int64_t(YSrc) + HeightSrc);
    // The source rectangle is normalised and clamped to the surface: XSrc -5 with width 20 on a
    // 10-pixel-wide surface keeps columns 0 to 10, and nothing at all is recorded when none
    // remain.
    Part = {static_cast<int32_t>(std::clamp<int64_t>(SX0, 0, Src->GetWidth())),
            static_cast<int32_t>(std::clamp<int64_t>(SY0, 0, Src->GetHeight())),
            static_cast<int32_t>(std::clamp<int64_t>(SX1, 0, Src->GetWidth())),
            static_cast<int32_t>(std::clamp<int64_t>(SY1, 0, Src->GetHeight()))};
    if (Part.IsEmpty()) return;
  }
  const TPoint D = LPtoDP(TPoint{X, Y});
  const TRect B{std::min(D.X, Clamp32(int64_t(D.X) + Width)), std::min(D.Y, Clamp32(int64_t(D.Y) + Height)),
                Clamp32(std::max<int64_t>(D.X, int64_t(D.X) + Width) - 1),
                Clamp32(std::max<int64_t>(D.Y, int64_t(D.Y) + Height) - 1)};

  // The bitmap: 40-byte header and 32-bit pixels, rows bottom-up.
  std::vector<uint8_t> Bmi, Bits;
  if (Src != nullptr) {
    const int32_t W = Part.Width(), H = Part.Height();
    TBitmapInfoHeader Ih{};
    Ih.biSize = 40;
    Ih.biWidth = W;
    Ih.biHeight = H;
    Ih.biPlanes = 1;
    Ih.biBitCount = 32;
    Ih.biCompression = BI_RGB;
    Ih.biSizeImage = static_cast<uint32_t>(uint64_t(W) * uint64_t(H) * 4u);
    Bmi.resize(40);
    std::memcpy(Bmi.data(), &Ih, 40);
    // Checked before the pixel buffer is allocated, with room for the record's fixed fields; Emit
    // applies the tighter MaxImageBytes afterwards.
    if (uint64_t(Ih.biSizeImage) + 256 + Body.size() > 0xFFFFFFF0u)
      throw EWriteError("The metafile being recorded would exceed 4 GB");
    Bits.resize(Ih.biSizeImage);
    // Bits row 0 is the last row of Part, which makes the bitmap bottom-up as its positive height
    // declares.
    for (int32_t Row = 0; Row < H; ++Row)
      std::memcpy(Bits.data() + size_t(Row) * size_t(W) * 4u, Src->Row(Part.Bottom - 1 - Row) + Part.Left,
                  size_t(W) * 4u);
  }
  // The source origin is stored relative to the stored part: XSrc 5 with Part.Left 5 gives 0, and
  // XSrc -5 with Part.Left 0 stays -5.
  const int32_t XS = Src ? Clamp32(int64_t(XSrc) - Part.Left) : 0;
  const int32_t YS = Src ? Clamp32(int64_t(YSrc) - Part.Top) : 0;

  TRecord R(Type);
  if (Type == EMR_STRETCHDIBITS) {
    const uint32_t Off = 80;
    // Source rows count from the bitmap's bottom row.
    const int32_t YDib = Clamp32(int64_t(Part.Height()) - YS - HeightSrc);
    // The bitmap follows the 80 bytes of fixed fields, which end with the raster operation and the
    // destination size.
    R.Rect(B).I32(X).I32(Y).I32(XS).I32(YDib).I32(WidthSrc).I32(HeightSrc);
    R.U32(Off).U32(static_cast<uint32_t>(Bmi.size())).U32(Off + static_cast<uint32_t>(Bmi.size()));
    R.U32(static_cast<uint32_t>(Bits.size())).U32(0 /* DIB_RGB_COLORS */).U32(Rop).I32(Width).I32(Height);
  } else {
    const bool Stretch = Type != EMR_BITBLT;
    // BitBlt has 100 bytes of fixed fields, while StretchBlt and AlphaBlend add the source size
    // for 108; AlphaBlend's blend function takes the raster-operation field.
    const uint32_t Off = Stretch ? 108 : 100;
    R.Rect(B).I32(X).I32(Y).I32(Width).I32(Height).U32(Rop).I32(XS).I32(YS);
    R.F32(1.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(0.0f).F32(0.0f);  // source transform: identity
    R.U32(0).U32(0);                                                 // background colour, DIB_RGB_COLORS
    if (Src != nullptr)
      R.U32(Off).U32(static_cast<uint32_t>(Bmi.size())).U32(Off + static_cast<uint32_t>(Bmi.size()));
    else
      R.U32(0).U32(0).U32(0);
    R.U32(static_cast<uint32_t>(Bits.size()));
    if (Stretch) R.I32(WidthSrc).I32(HeightSrc);
  }
  R.Raw(Bmi.data(), Bmi.size()).Raw(Bits.data(), Bits.size());
  Emit(R);
  Touch(B);
}

bool TMetafileCanvas::BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                             int32_t XSrc, int32_t YSrc, uint32_t Rop) {
  if (!TDeviceContext::BitBlt(X, Y, Width, Height, Src, XSrc, YSrc, Rop)) return false;
  // Operations that do not read the source are stored without a bitmap; a source context without a
  // surface leaves the draw unrecorded.
  if (!RopUsesSource(Rop)) {
    WriteBlit(EMR_BITBLT, X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop);
  } else if (Src != nullptr && Src->GetSurface() != nullptr) {
    // The source origin is mapped to the source's device pixels, since the surface is addressed in
    // pixels.
    const TPoint S = Src->LPtoDP(TPoint{XSrc, YSrc});
    WriteBlit(EMR_BITBLT, X, Y, Width, Height, Src->GetSurface(), S.X, S.Y, Width, Height, Rop);
  }
  return true;
}

bool TMetafileCanvas::StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TDeviceContext* Src,
                                 int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) {
  if (!TDeviceContext::StretchBlt(X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop)) return false;
  if (!RopUsesSource(Rop)) {
    WriteBlit(EMR_BITBLT, X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop);
  } else if (Src != nullptr && Src->GetSurface() != nullptr) {
    const TPoint S = Src->LPtoDP(TPoint{XSrc, YSrc});
    WriteBlit(EMR_STRETCHBLT, X, Y, Width, Height, Src->GetSurface(), S.X, S.Y, WidthSrc, HeightSrc, Rop);
  }
  return true;
}

bool TMetafileCanvas::PatBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, uint32_t Rop) {
  if (!TDeviceContext::PatBlt(X, Y, Width, Height, Rop)) return false;
  WriteBlit(EMR_BITBLT, X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop);
  return true;
}

bool TMetafileCanvas::StretchSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                                     int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop) {
  if (!TDeviceContext::StretchSurface(X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop)) return false;
  if (!RopUsesSource(Rop))
    WriteBlit(EMR_BITBLT, X, Y, Width, Height, nullptr, 0, 0, Width, Height, Rop);
  else
    WriteBlit(EMR_STRETCHDIBITS, X, Y, Width, Height, &Src, XSrc, YSrc, WidthSrc, HeightSrc, Rop);
  return true;
}

bool TMetafileCanvas::AlphaBlendSurface(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TSurface& Src,
                                        int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc) {
  if (!TDeviceContext::AlphaBlendSurface(X, Y, Width, Height, Src, XSrc, YSrc, WidthSrc, HeightSrc)) return false;
  // Blend operation 0 (over), flags 0, constant alpha 255, per-pixel
  // premultiplied alpha (1): the bytes of the function in that order.
  WriteBlit(EMR_ALPHABLEND, X, Y, Width, Height, &Src, XSrc, YSrc, WidthSrc, HeightSrc, 0x01FF0000u);
  return true;
}

// ---- Closing

void TMetafileCanvas::Close() {
  // Closed is set first, so a Close that raises is not tried again, not even by the destructor.
  if (Closed) return;
  Closed = true;
  const TRect B = HasBounds ? Bounds : NoBounds();
  TRect Frame{0, 0, 0, 0};
  if (FixedFrame) {
    Frame = {0, 0, FrameWidth, FrameHeight};
  } else if (HasBounds) {
    auto Hmm = [](int64_t Px, int32_t Mm, int32_t Pixels) {
      // Pixels become 0.01 mm through the reference device: with 1920 pixels over 508 mm, bounds 0
      // to 95 give a right edge of 96*508*100/1920 = 2540.
      return Clamp32(Round(double(Px) * double(Mm) * 100.0 / double(Pixels)));
    };
    Frame = {Hmm(B.Left, RefMMX, RefPixelsX), Hmm(B.Top, RefMMY, RefPixelsY),
             Hmm(int64_t(B.Right) + 1, RefMMX, RefPixelsX), Hmm(int64_t(B.Bottom) + 1, RefMMY, RefPixelsY)};
  }
  const uint32_t HeaderSize = EnhMetaHeaderExt2Size, EofSize = 20;
  // Fits 32 bits, because Emit kept the body plus 128 bytes within 0xFFFFFFF0.
  const uint64_t Total = uint64_t(HeaderSize) + Body.size() + EofSize;

  TEnhMetaHeader H{};
  H.iType = EMR_HEADER;
  H.nSize = HeaderSize;
  H.rclBounds = {B.Left, B.Top, B.Right, B.Bottom};
  H.rclFrame = {Frame.Left, Frame.Top, Frame.Right, Frame.Bottom};
  H.dSignature = ENHMETA_SIGNATURE;
  H.nVersion = ENHMETA_VERSION;
  H.nBytes = static_cast<uint32_t>(Total);
  // The body records plus the header and the end record.
  H.nRecords = RecordCount + 2;
  // Slot 0 is reserved, so the table holds one entry more than the highest index used.
  H.nHandles = static_cast<uint16_t>(MaxHandle + 1);
  H.szlDevice = {RefPixelsX, RefPixelsY};
  H.szlMillimeters = {RefMMX, RefMMY};
  H.szlMicrometers = {Clamp32(int64_t(RefMMX) * 1000), Clamp32(int64_t(RefMMY) * 1000)};

  std::vector<uint8_t> Out(size_t(Total), 0);
  std::memcpy(Out.data(), &H, HeaderSize);
  if (!Body.empty()) std::memcpy(Out.data() + HeaderSize, Body.data(), Body.size());
  // The end record: type, size 20, no palette entries, palette offset 16, and its own size
  // repeated in the last field.
  const uint32_t Eof[5] = {EMR_EOF, EofSize, 0, 16, EofSize};
  std::memcpy(Out.data() + HeaderSize + Body.size(), Eof, EofSize);
  // The body's memory is released before the finished bytes are handed over and checked by
  // SetData.
  std::vector<uint8_t>().swap(Body);
  Target.SetData(Out.data(), Out.size());
}

}  // namespace qd
