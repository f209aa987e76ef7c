/*
 * Converts between colour records (an index or RGB kind plus a book name), the special colour
 * codes and plain RGB values, using a 256-entry palette that falls back to ACIPalette when none is
 * given. ColorToACI is the nearest-colour search that ColorToColorCAD and ColorCADToACIEx build
 * on, while ACIToColor maps indexes back and turns 0, 7 and 256 into colour codes. The text
 * written by ColorCADToStr is read back by StrToColorCAD, which parses its numeric fields through
 * TextToInt and so accepts the "$" hexadecimal the writer emits. No routine keeps state between
 * calls.
 */
#include "foundation/qdFunction_colors.h"

#include <limits>

#include "platform/Exception.h"  // EConvertError
#include "platform/Numbers.h"

namespace qd {

namespace {

// Every palette parameter passes through here, which is how nullptr comes to mean ACIPalette.
const TqdPalette& PaletteOrDefault(const TqdPalette* Palette) noexcept {
  return Palette != nullptr ? *Palette : ACIPalette;
}

// Gives 0..15 for a hexadecimal digit of either case; -1 lets the caller reject the whole text.
int32_t HexDigit(char C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Digits are produced lowest first into Buf and then appended in reverse; eight slots hold any
// 32-bit value, and the do-loop still writes "0" for V = 0. Example: 0xFF8000 appends "FF8000".
void AppendHex(std::string& S, uint32_t V) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  char Buf[8];
  int N = 0;
  do {
    Buf[N++] = Digits[V & 15u];
    V >>= 4;
  } while (V != 0);
  while (N > 0) S.push_back(Buf[--N]);
}

}  // namespace

// ---------------------------------------------------------------- indexes and colour values

int32_t ColorToACI(TColor Color, bool SkipBlack, const TqdPalette* Palette) noexcept {
  (void)SkipBlack;  // index 0 (BYBLOCK) is never a search result
  if (Color == ColorCodeDefault) return 7;
  if (Color == ColorCodeByLayer) return 256;
  if (Color == ColorCodeByBlock) return 0;
  const TqdPalette& P = PaletteOrDefault(Palette);
  const int32_t R = GetRValue(Color), G = GetGValue(Color), B = GetBValue(Color);
  int32_t Best = 1;
  int32_t BestDist = std::numeric_limits<int32_t>::max();
  // Only a strictly smaller distance replaces Best, so on a tie the lowest index wins. Example:
  // colour (10,20,30) against an entry (12,20,27) gives 4 + 0 + 9 = 13.
  for (int32_t I = 1; I <= 255; ++I) {
    const TColor E = P[std::size_t(I)];
    const int32_t DR = R - GetRValue(E), DG = G - GetGValue(E), DB = B - GetBValue(E);
    const int32_t D = DR * DR + DG * DG + DB * DB;  // at most 3 * 255^2: no overflow
    if (D < BestDist) {
      BestDist = D;
      Best = I;
      if (D == 0) break;  // nothing can be strictly nearer
    }
  }
  return Best;
}

int32_t ACIToColor(int32_t Index, const TqdPalette* Palette) noexcept {
  // The checks run in this order: negatives pass through untouched, and 7 becomes ColorCodeDefault
  // before any palette read, so palette entry 7 is never returned.
  if (Index < 0) return Index;
  if (Index == 0) return int32_t(ColorCodeByBlock);
  if (Index == 7) return int32_t(ColorCodeDefault);
  if (Index >= 256) return int32_t(ColorCodeByLayer);
  return int32_t(PaletteOrDefault(Palette)[std::size_t(Index)]);
}

int32_t ColorCADToACIEx(const TqdColorCAD& C, bool SkipBlack, const TqdPalette* Palette) noexcept {
  // Active 0 means Color already holds an index, which is returned as it is; any other kind is an
  // RGB value to search.
  if (C.Active == 0) return C.Color;
  return ColorToACI(TColor(C.Color), SkipBlack, Palette);
}

TColor ColorCADToColor(const TqdColorCAD& C, const TqdPalette* Palette) noexcept {
  if (C.Active != 0) return TColor(C.Color);
  return TColor(ACIToColor(C.Color, Palette));
}

void ColorToColorCAD(TColor Color, const TqdPalette* Palette, TqdColorCAD& C) noexcept {
  if (Color == ColorCodeDefault) {
    MakeColorCAD(0, 7, C);
  } else if (Color == ColorCodeByLayer) {
    MakeColorCAD(0, 256, C);
  } else if (Color == ColorCodeByBlock) {
    MakeColorCAD(0, 0, C);
  } else {
    // The index is searched in the colour-index palette; the palette given
    // only decides whether that index stands for the colour exactly.
    const int32_t I = ColorToACI(Color, false, nullptr);
    if (PaletteOrDefault(Palette)[std::size_t(I)] == Color)
      MakeColorCAD(0, I, C);
    else
      MakeColorCAD(1, int32_t(Color), C);
  }
}

bool IsColorCADEqual(const TqdColorCAD& A, const TqdColorCAD& B, const TqdPalette* Palette) noexcept {
  // With equal kinds no palette is consulted: two indexes or two RGB values compare directly.
  if (A.Active == B.Active) return A.Color == B.Color;
  const TqdColorCAD* Indexed = nullptr;
  const TqdColorCAD* RGB = nullptr;
  if (A.Active == 0) {
    Indexed = &A;
    RGB = &B;
  } else if (B.Active == 0) {
    Indexed = &B;
    RGB = &A;
  } else {
    return false;  // two different non-index kinds
  }
  // Only indexes 1..255 have a real palette entry to compare, and the range check also keeps the
  // read inside the 256-entry array.
  if (Indexed->Color < 1 || Indexed->Color > 255) return false;
  return PaletteOrDefault(Palette)[std::size_t(Indexed->Color)] == TColor(RGB->Color);
}

// ---------------------------------------------------------------- text form

std::string ColorCADToStr(const TqdColorCAD& C) {
  std::string S = std::to_string(int32_t(C.Active));
  S.push_back(ColorCADSeparator);
  if (C.Active == 0) {
    S += std::to_string(C.Color);
  } else {
    // The "$" prefix is what TryTextToInt recognises when the text is read back. Example: an RGB
    // record 0xFF8000 with an empty name gives "1;$FF8000;".
    S.push_back('$');
    AppendHex(S, uint32_t(C.Color));
  }
  S.push_back(ColorCADSeparator);
  S += C.AlbumString;
  return S;
}

void StrToColorCAD(std::string_view S, TqdColorCAD& C) {
  // The record is built in a local copy and assigned only at the end, so an EConvertError from
  // TextToInt leaves C untouched.
  TqdColorCAD R = DefaultColorCAD;
  const std::size_t First = S.find(ColorCADSeparator);
  // A text without a second field ("7", "7;") keeps the default record.
  if (First != std::string_view::npos && First + 1 < S.size()) {
    const std::string_view Rest = S.substr(First + 1);
    const std::size_t Second = Rest.find(ColorCADSeparator);
    // Example "0;256;BOOK": First is 1, Rest is "256;BOOK", Second is 3, Kind 0, Value 256, name
    // "BOOK". Without a second separator, substr(0, npos) takes all of Rest.
    const int32_t Kind = TextToInt(S.substr(0, First));
    const int32_t Value = TextToInt(Rest.substr(0, Second));
    // Any non-zero kind collapses to 1.
    R.Active = Kind == 0 ? 0 : 1;
    R.Color = Value;
    if (Second != std::string_view::npos) R.AlbumString = std::string(Rest.substr(Second + 1));
  }
  C = std::move(R);
}

// ---------------------------------------------------------------- integer text

bool TryTextToInt(std::string_view S, int32_t& V) noexcept {
  std::size_t I = 0;
  while (I < S.size() && (S[I] == ' ' || S[I] == '\t')) ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  bool Hex = false;
  if (I < S.size() && S[I] == '$') {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  // Reached with no digits left, as in "", "-" or "$", which all fail.
  if (I >= S.size()) return false;
  uint64_t Acc = 0;
  if (Hex) {
    int Digits = 0;
    for (; I < S.size(); ++I) {
      const int32_t D = HexDigit(S[I]);
      if (D < 0) return false;
      Acc = (Acc << 4) | uint32_t(D);
      // Digits counts only significant digits and resets while Acc is zero, so "$000000FF" is
      // accepted but a ninth significant digit fails; Acc therefore never passes 32 bits.
      if (Acc != 0 && ++Digits > 8) return false;  // leading zeros do not count
      if (Acc == 0) Digits = 0;
    }
    uint32_t U = uint32_t(Acc);
    // Negation in unsigned arithmetic wraps instead of overflowing: "-$1" gives 0xFFFFFFFF, read
    // as -1.
    if (Negative) U = 0u - U;
    V = int32_t(U);
    return true;
  }
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9') return false;
    Acc = Acc * 10 + uint32_t(S[I] - '0');
    // 2147483648 is still allowed here so that "-2147483648" can be read. Checking after each
    // digit keeps Acc far from 64-bit overflow.
    if (Acc > 2147483648ull) return false;
  }
  if (!Negative && Acc > 2147483647ull) return false;
  // Negating through int64_t keeps -2147483648 representable before it is narrowed.
  V = Negative ? int32_t(-int64_t(Acc)) : int32_t(Acc);
  return true;
}

int32_t TextToInt(std::string_view S) {
  int32_t V = 0;
  if (!TryTextToInt(S, V)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return V;
}

// ---------------------------------------------------------------- RGB helpers

TColor ColorToGray(TColor Color) noexcept {
  // Colour 0 is special-cased to white rather than a zero grey.
  if (Color == 0) return RGBColor(255, 255, 255);
  // Example (100,200,50): 21.26 + 143.04 + 3.61 = 167.91, and 167.91 * 0.7 = 117.537, which rounds
  // to grey 118.
  const double L = (GetRValue(Color) * 0.2126 + GetGValue(Color) * 0.7152 + GetBValue(Color) * 0.0722) * 0.7;
  const auto G = uint8_t(Round(L));  // at most 255 * 0.7
  return RGBColor(G, G, G);
}

}  // namespace qd
