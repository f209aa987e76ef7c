/*
 * Builds the platform's logical font for TrkFont, which adds condensed, upward and downward
 * styles, and for TrkExtFont, which adds five explicit values, then makes and keeps the font
 * handle from it. Each setter copies the font data, changes one field and hands the copy to
 * SetData, and returns early when nothing changes. TrkExtFont::FillLogFont runs the base fill with
 * a possibly reduced style set and then overwrites the fields its values set. CreateFontHandle
 * calls the virtual FillLogFont, so the handle follows whichever class fills it. The small
 * routines size a bitmap or metafile for a graphic and then draw the graphic into it.
 */
#include "fonts/RKFont.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/MetafileCanvas.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TrkFont, TFont)
QD_CLASS_INFO_CREATABLE(TrkExtFont, TrkFont)

namespace {

// The em height the faces are measured at for the condensed width: the
// design grid of most TrueType faces, so the sums carry no rounding there.
constexpr int32_t MeasureEmHeight = 2048;

// Both rotation bits together: a style set holds at most one of them, so the tests compare against
// the whole pair.
constexpr TrkFontStyles UpDown = rkFontStyles(fmUpward, fmDownward);

}  // namespace

// ---------------------------------------------------------------------------
// TrkFont

void TrkFont::SetStyle(TrkFontStyles Value) {
  // Keeps bits 0..6, so any higher bit is dropped before the comparisons below.
  Value &= rkFontStyleMask;
  if ((Value & UpDown) == UpDown) {
    // When both are given, the one the font already has is removed: a font with fmUpward (0x20)
    // given 0x60 keeps 0x40, so the newly given direction wins.
    Value &= static_cast<TrkFontStyles>(~(GetStyle() & UpDown));
    // If both are still set, the font had neither, so neither is taken.
    if ((Value & UpDown) == UpDown) Value &= static_cast<TrkFontStyles>(~UpDown);
  }
  // An unchanged set returns before SetData and leaves the font data as it is.
  if (Value == GetStyle()) return;
  TFontData D = GetData();
  D.Style = Value;
  SetData(D);
}

void TrkFont::FillLogFont(TLogFont& LogFont) const { FillLogFontStyled(LogFont, GetStyle()); }

// Style is a parameter so TrkExtFont can fill with fmCondensed removed without changing the font's
// own style.
void TrkFont::FillLogFontStyled(TLogFont& LogFont, TrkFontStyles Style) const {
  const TFontData& D = GetData();
  auto Has = [Style](TrkFontStyle S) { return (Style & rkFontStyles(S)) != 0; };
  LogFont.lfHeight = D.Height;
  // The condensed width is measured again on every fill. A width of 0 leaves the width to the font
  // layer.
  LogFont.lfWidth = Has(fmCondensed) ? GetCondensedWidth() : 0;
  // Values are in tenths of a degree. Upward is tested first, although SetStyle never leaves both
  // set.
  LogFont.lfEscapement = Has(fmUpward) ? 900 : Has(fmDownward) ? 2700 : 0;
  LogFont.lfOrientation = LogFont.lfEscapement;
  LogFont.lfWeight = Has(fmBold) ? FW_BOLD : FW_NORMAL;
  LogFont.lfItalic = Has(fmItalic);
  LogFont.lfUnderline = Has(fmUnderline);
  LogFont.lfStrikeOut = Has(fmStrikeOut);
  LogFont.lfCharSet = D.Charset;
  LogFont.lfOutPrecision = 0;
  LogFont.lfClipPrecision = 0;
  LogFont.lfQuality = 0;
  LogFont.lfPitchAndFamily = D.Pitch == fpVariable ? VARIABLE_PITCH : D.Pitch == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
  // find returns npos when there is no NUL, and substr then keeps the whole name.
  LogFont.lfFaceName = D.Name.substr(0, D.Name.find('\0'));
}

TFontHandle TrkFont::GetHandle() { return CreateFontHandle(*this); }

// Worked case: one face with average width 1000 and height 2400 at the measuring size, and Height
// -24, give (24*1000*2 + 3600) / 7200 = 7, which is two thirds of 10, rounded.
int32_t TrkFont::GetCondensedWidth() const {
  int64_t WidthSum = 0, HeightSum = 0;
  SumFaceMetrics(WidthSum, HeightSum);
  return RoundCondensedWidth(GetHeight(), WidthSum, HeightSum);
}

void TrkFont::SumFaceMetrics(int64_t& WidthSum, int64_t& HeightSum) const {
  // The sums start at 0, so a face list with nothing measurable yields 0 and therefore no
  // condensed width.
  WidthSum = 0;
  HeightSum = 0;
  const TFontData& D = GetData();
  std::vector<TFontFaceInfo> Faces = EnumFontFaces(D.Name);
  if (Faces.empty()) {
    // Not installed under this name: the family the font layer draws it with.
    TLogFont L;
    L.lfFaceName = D.Name;
    L.lfCharSet = D.Charset;
    L.lfPitchAndFamily = D.Pitch == fpVariable ? VARIABLE_PITCH : D.Pitch == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
    // A handle made for the name, character set and pitch reports the family actually chosen, and
    // that family's faces are enumerated. A null handle leaves the list empty.
    if (TFontHandle F = CreateFontIndirect(L)) Faces = EnumFontFaces(F->GetFamilyName());
  }
  for (const TFontFaceInfo& Face : Faces) {
    // Only scalable faces can be requested at the measuring em height.
    if (!Face.Scalable) continue;
    TLogFont L;
    // A negative height asks for the em height rather than the cell height.
    L.lfHeight = -MeasureEmHeight;
    L.lfWeight = Face.Weight;
    L.lfItalic = Face.Italic;
    L.lfFaceName = Face.FullName.empty() ? Face.Family : Face.FullName;
    TFontHandle F = CreateFontIndirect(L);
    // Only the face itself counts, not a stand-in the font layer found.
    if (!F || F->GetFilePath() != Face.FilePath || F->GetFaceIndex() != Face.FaceIndex) continue;
    // Widths and heights of all measured styles are summed, so their ratio is a height-weighted
    // average over the styles.
    WidthSum += F->GetTextMetrics().tmAveCharWidth;
    HeightSum += F->GetTextMetrics().tmHeight;
  }
}

int32_t RoundCondensedWidth(int32_t Height, int64_t WidthSum, int64_t HeightSum) noexcept {
  // If nothing was measured the result is 0, and this zero test also keeps S from being zero in
  // the division.
  if (HeightSum <= 0 || WidthSum <= 0) return 0;
  // 128-bit arithmetic: |Height| up to 2^31, times a 64-bit sum, times 2, cannot overflow. The
  // sign of Height is dropped because a negative height is an em height of the same size.
  const __int128 H = Height < 0 ? -static_cast<__int128>(Height) : static_cast<__int128>(Height);
  const __int128 S = static_cast<__int128>(HeightSum) * 3;
  // Adding half the divisor rounds to the nearest value, with halves going up.
  const __int128 R = (H * WidthSum * 2 + (S >> 1)) / S;
  return R > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(R);
}

TFontHandle CreateFontHandle(TrkFont& Font) {
  // Fast path, taken without the lock.
  if (TFontHandle H = Font.GetResourceHandle()) return H;
  // A font with no owner lock is given the shared FontHandleLock before locking.
  if (Font.GetOwnerLock() == nullptr) Font.SetOwnerLock(&FontHandleLock);
  TFontLockGuard G(Font);
  if (TFontHandle H = Font.GetResourceHandle()) return H;  // made by another thread meanwhile
  TLogFont L;
  Font.FillLogFont(L);
  // A null handle is stored as well. The checks above then fail on the next call, and creation is
  // tried again.
  TFontHandle H = CreateFontIndirect(L);
  Font.SetResourceHandle(H);
  return H;
}

// ---------------------------------------------------------------------------
// TrkExtFont

void TrkExtFont::SetName(const std::string& Value) {
  // A name from a fixed-size field ends at its first NUL.
  const std::string Name = Value.substr(0, Value.find('\0'));
  // An empty name, including one that starts with NUL, leaves the font unchanged.
  if (Name.empty()) return;
  TFontData D = GetData();
  D.Name = Name;
  // All five extra values go back to 0 when a new name is set.
  D.Extra = {};
  SetData(D);
}

void TrkExtFont::SetEscapement(int16_t Value) {
  // Reduced into -3599..3599 and then stored as an unsigned word: -900 is stored as a word and
  // reads back as -900 through the signed getter.
  ReduceTenthsOfDegree(Value);
  SetExtraWord(2, static_cast<uint16_t>(Value));
}

void TrkExtFont::SetOrientation(int16_t Value) {
  ReduceTenthsOfDegree(Value);
  SetExtraWord(3, static_cast<uint16_t>(Value));
}

void TrkExtFont::SetSlant(int16_t Value) {
  // Pinned to -850..850: 900 becomes 850 and -1000 becomes -850.
  SetExtraWord(4, static_cast<uint16_t>(std::clamp<int16_t>(Value, -850, 850)));
}

uint16_t TrkExtFont::GetExtraWord(int32_t Index) const {
  // Out-of-range indices throw before the array is touched. SetExtraWord relies on this through
  // its first line.
  if (Index < 0 || Index > 4) throw EArgumentError("Font value index " + std::to_string(Index) + " is not 0 .. 4");
  return GetData().Extra[static_cast<size_t>(Index)];
}

void TrkExtFont::SetExtraWord(int32_t Index, uint16_t Value) {
  // This call validates Index and skips SetData when the word already holds Value.
  if (GetExtraWord(Index) == Value) return;
  TFontData D = GetData();
  // Compares the old words. With both at 0, setting Escapement to 450 sets Orientation to 450 as
  // well. Once Orientation has been set to a different value, it stays where it is.
  if (Index == 2 && D.Extra[2] == D.Extra[3]) D.Extra[3] = Value;
  D.Extra[static_cast<size_t>(Index)] = Value;
  SetData(D);
}

void TrkExtFont::FillLogFont(TLogFont& LogFont) const {
  // A copy of the values, read once.
  const std::array<uint16_t, 5> W = GetData().Extra;
  TrkFontStyles Style = GetStyle();
  // A width of its own: no condensed width to compute.
  if (W[0] != 0) Style &= static_cast<TrkFontStyles>(~rkFontStyles(fmCondensed));
  FillLogFontStyled(LogFont, Style);
  // Each zero word means "not set" and leaves the base field as it is.
  if (W[0] != 0) LogFont.lfWidth = W[0];
  if (W[1] != 0) LogFont.lfWeight = W[1];
  // Cast back to signed so a stored negative angle reads as negative for the wrap below.
  if (W[2] != 0) LogFont.lfEscapement = static_cast<int16_t>(W[2]);
  if (W[3] != 0) LogFont.lfOrientation = static_cast<int16_t>(W[3]);
  // Slant is written even when it is 0, which means upright.
  LogFont.lfSlant = static_cast<int16_t>(W[4]);
  // A negative angle becomes its positive equivalent: -900 becomes 2700.
  if (LogFont.lfEscapement < 0) LogFont.lfEscapement += 3600;
  if (LogFont.lfOrientation < 0) LogFont.lfOrientation += 3600;
}

// ---------------------------------------------------------------------------
// Small routines

void ExpandRect(TRect& R, const TPoint& P) noexcept {
  // Each side is compared on its own, so a point already inside leaves R unchanged.
  if (P.X < R.Left) R.Left = P.X;
  if (P.X > R.Right) R.Right = P.X;
  if (P.Y < R.Top) R.Top = P.Y;
  if (P.Y > R.Bottom) R.Bottom = P.Y;
}

void ReduceTenthsOfDegree(int16_t& A) noexcept {
  // % keeps the sign of A: 4500 becomes 900, -4500 becomes -900, and 3600 becomes 0.
  if (A >= 3600 || A <= -3600) A = static_cast<int16_t>(A % 3600);
}

bool SizeBitmapForGraphic(const TGraphic& Graphic, TGraphic& Target) {
  const int32_t GW = Graphic.GetWidth(), GH = Graphic.GetHeight();
  // True tells callers there is nothing to draw; Target has been emptied.
  if (Graphic.GetEmpty() || GW <= 0 || GH <= 0) {
    Target.Assign(nullptr);
    return true;
  }
  int32_t W = Target.GetWidth(), H = Target.GetHeight();
  if (W == 0 && H == 0) {
    W = GW;
    H = GH;
  } else if (W == 0) {
    // The missing width is computed from the height by the graphic's ratio: a 200 x 100 graphic
    // and a target height of 50 give 50*200/100 = 100. GH is positive here, so there is no
    // division by zero.
    W = MulDiv(H, GW, GH);
  } else if (H == 0) {
    H = MulDiv(W, GH, GW);
  }
  if (W < 0 || H < 0)  // MulDiv's answer when the side does not fit 32 bits
    throw EArgumentError("A " + std::to_string(GW) + " x " + std::to_string(GH) +
                         " graphic cannot be scaled to a target side of " +
                         std::to_string(Target.GetWidth() != 0 ? Target.GetWidth() : Target.GetHeight()));
  Target.SetSize(W, H);
  // False means Target is sized and Graphic still has to be drawn.
  return false;
}

void GetBitmapRect(const TBitmap& Bitmap, TRect& R) { R = MakeRect(0, 0, Bitmap.GetWidth(), Bitmap.GetHeight()); }

void DrawGraphicToBitmap(const TGraphic& Graphic, TBitmap& Bitmap) {
  if (&Graphic == &Bitmap) return;  // a bitmap copied onto itself stays as it is
  // Stops here when the graphic was empty and the bitmap has been emptied.
  if (SizeBitmapForGraphic(Graphic, Bitmap)) return;
  TRect R;
  GetBitmapRect(Bitmap, R);
  // The graphic is stretched over the whole bitmap rectangle.
  Graphic.Draw(Bitmap.GetCanvas(), R);
}

void DrawGraphicToMetafile(const TGraphic& Graphic, TMetafile& Metafile) {
  if (&Graphic == &Metafile) return;  // a metafile copied onto itself stays as it is
  if (SizeBitmapForGraphic(Graphic, Metafile)) return;
  // The size in pixels is what counts: the metafile is recorded on the
  // virtual screen (no reference device), so it is set again at the
  // screen's resolution, whatever reference the old contents had.
  const int32_t W = Metafile.GetWidth(), H = Metafile.GetHeight();
  // Clear discards the old recording, and SetSize then restores the size read just above.
  Metafile.Clear();
  Metafile.SetSize(W, H);
  // Drawing on this canvas records into Metafile, and Close ends the recording.
  TMetafileCanvas Canvas(Metafile);
  Graphic.Draw(Canvas, MakeRect(0, 0, W, H));
  Canvas.Close();
}

}  // namespace qd
