#pragma once
// Text, number, list and system helpers: number text with a chosen decimal
// separator, substring search and replacement, code-page conversions with
// the "\U+XXXX" escape, sorting of pointer lists, the library's string-list
// family, the support-folder lookup, screen queries and picture conversions.
//
// Strings are UTF-8 in std::string; wide strings are UTF-16 in
// std::u16string.  Where a routine returns or takes a position in a string,
// the position is 1-based and counts bytes of the UTF-8 text; 0 means "not
// found".  Routines that compare without regard to case fold ASCII letters
// only (the patterns the library searches for are ASCII).
//
// The one departure: AnsiToWideCP and WideToAnsiEscaped take or give bytes
// in a legacy code page (they sit where text enters or leaves the program);
// their std::string holds those bytes, not UTF-8.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qdTypes.h"
#include "platform/Object.h"
#include "platform/StringList.h"
#include "platform/Types.h"

namespace qd {

class TBitmap;
class TDeviceContext;
class TGraphic;
class TMetafile;
class TRegion;
enum class TDeviceCap : int32_t;
enum TPixelFormat : uint8_t;

// ---------------------------------------------------------------- numbers

// Number text never depends on the C locale or on the process-wide decimal
// separator: the separator is an argument, and the process-wide setting is
// neither read nor changed.
//
// Rounding works on the exact binary value; a value exactly halfway rounds
// away from zero (2.5 with no decimals gives "3").
//
// General format (FloatToStrSep): the value rounded to 15 significant
// digits, trailing zeros removed.
// With E the decimal exponent of the rounded value (d.ddd x 10^E):
// - fixed notation when -4 <= E < 15: "123.25", "0.0001", "100";
// - otherwise exponent notation: the mantissa with the separator only when
//   it has more than one digit, "E", "-" for a negative exponent (no "+"),
//   the exponent without leading zeros: "1E15", "1.5E20", "2.5E-5".
// Zero and negative zero give "0"; NaN "NAN"; infinities "INF" and "-INF".
void FloatToStrSep(char Sep, std::string& S, double Value);

// Fixed format with precision 7 and Digits decimals (Digits is clamped to
// 0..18): the value rounded to 7 significant digits or to Digits decimals,
// whichever keeps fewer digits, then written with exactly Digits decimals
// (digits beyond the 7th are zeros): 3.14159265 with 4 decimals gives
// "3.1416", with 9 decimals "3.141593000".  A value with more than 7
// digits before the separator is written in the general format with 7
// significant digits instead ("1.234568E7").  A result whose digits are all
// zero has no minus sign.
void FloatToStrFSep(int32_t Digits, char Sep, std::string& S, double Value);

// S read as a number with "." as the decimal separator: leading blanks, an
// optional sign, digits with an optional "." (at least one digit in all), an
// optional exponent ("E" or "e", optional sign, at least one digit).
// Code is 0 on success, else the 1-based position of the first character
// that cannot continue the number (Length + 1 when the text ends in the
// middle of one); a number too large for a Double gives the position of its
// first character.  The result is 0 whenever Code is not 0.  An empty S
// gives 0 with Code 0; trailing blanks are an error.
double ValFloatDot(std::string_view S, int32_t& Code);

// The longest beginning of S that reads as a number (as ValFloatDot reads
// it) converted; Default when no beginning converts (an empty S too).
// Never raises.
double StrToFloatPrefixDef(std::string_view S, double Default);

// S read as hexadecimal digits (no prefix, no sign, no blanks, at most 64
// bits of value; leading zeros are allowed) as a 64-bit number: 16 digits
// wrap into the sign ("FFFFFFFFFFFFFFFF" is -1).  Default, sign-extended,
// when S is empty, holds anything else or needs more than 64 bits.
int64_t HexToInt64Def(std::string_view S, int32_t Default) noexcept;

// ---------------------------------------------------------------- substrings

// Position of SubStr in S at or after Start; 0 when SubStr is empty or not
// found, and when Start is below 1 or beyond the end of S.
int32_t PosFrom(std::string_view SubStr, std::string_view S, int32_t Start) noexcept;
// The same; 0 also when S is empty or SubStr cannot fit after Start.
int32_t PosFromExact(std::string_view SubStr, std::string_view S, int32_t Start) noexcept;
// Position of the byte C at or after Start (Start below 1 searches from 1).
int32_t CharPosFrom(char C, std::string_view S, int32_t Start) noexcept;
// Occurrences of SubStr in S, overlapping ones counted (0 for an empty SubStr).
int32_t CountSubStr(std::string_view SubStr, std::string_view S) noexcept;
// Position of the N-th occurrence of SubStr at or after Start (overlapping
// occurrences counted); 0 when S or SubStr is empty, N is below 1, Start
// is outside S or there are fewer than N occurrences.
int32_t NthPos(std::string_view SubStr, std::string_view S, int32_t N, int32_t Start) noexcept;

// Replaces every occurrence of Old by New, left to right; the search goes on
// after the inserted text.  True when anything was replaced.  An empty Old
// replaces nothing.
bool ReplaceAllCase(std::string& S, std::string_view Old, std::string_view New);
// The same without regard to case; an empty New deletes every occurrence.
bool ReplaceText(std::string& S, std::string_view Old, std::string_view New);
// Without regard to case: replaces the first occurrence of Old, searched
// from the start of S each time, while it starts at a position of at most
// Limit; returns the number of replacements.  When New itself contains Old
// the search goes on after the inserted text instead (searching from the
// start would never end).
int32_t ReplaceTextLimited(std::string& S, std::string_view Old, std::string_view New, int32_t Limit);
// Without regard to case: replaces the 1st, 3rd, 5th ... occurrence of
// Pattern by Text1 and the 2nd, 4th ... by Text2, each time the first
// occurrence from the start of S; when Text1 or Text2 contains Pattern the
// search goes on after the inserted text instead.  "%%u" with "\L" and "\l"
// turns underline codes into the multiline-text switches.
void ReplaceTextAlternate(std::string& S, std::string_view Pattern, std::string_view Text1,
                          std::string_view Text2);

// The text between the first Open and the last Close after it: strictly
// between them with Inner, the delimiters included without it.  R is empty
// when either is missing.
void ExtractBetweenChars(std::string_view S, char Open, char Close, bool Inner, std::string& R);
// S without leading and trailing spaces (the character ' ' only).
std::string TrimSpaces(std::string_view S);
// When S is longer than one character, starts with "(" and ends with ")":
// the inside without leading and trailing white space and control
// characters (bytes up to ' '); else S.
std::string StripParentheses(std::string_view S);
// S with Suffix appended unless S ends with it; an empty S or Suffix gives S.
std::string AppendSuffixIfMissing(std::string_view S, std::string_view Suffix);
// True when S contains "|" (a name that depends on an external reference).
inline bool HasPipe(std::string_view S) noexcept { return S.find('|') != std::string_view::npos; }

// A string comparison: negative, 0 or positive.
using TqdStrCompareFunc = int32_t (*)(std::string_view A, std::string_view B);
// Index of S in Arr[0..High] by Compare (case-sensitive comparison by code
// point when Compare is nullptr); -1 when absent.  High is limited to the
// array's last index.
int32_t IndexOfStrArray(std::string_view S, std::span<const std::string> Arr, int32_t High,
                        TqdStrCompareFunc Compare = nullptr);
// The object's class name in upper case; when it starts with "TQD" its first
// N characters are removed.  Empty for nullptr.
std::string GetEntityKindName(const TObject* Obj, int32_t N);
// Bit N (0..255) of an array of 32-bit words; False when N is outside 0..255
// or beyond the array.
bool GetBit(int32_t N, std::span<const uint32_t> Bits) noexcept;
// An integer bit mask to a 16-bit set of the elements 0..14 and back; bit 15
// is dropped both ways.
inline uint16_t BitsToSet16(int32_t X) noexcept { return static_cast<uint16_t>(X & 0x7FFF); }
inline int32_t Set16ToBits(uint16_t X) noexcept { return static_cast<int32_t>(X & 0x7FFF); }

// ---------------------------------------------------------------- code pages

// Bytes S in the code page (0: the process-wide ANSI code page) to UTF-16;
// bytes that are not valid there become U+FFFD.  W is empty when the code
// page is unknown.
void AnsiToWideCP(std::string_view S, int32_t CodePage, std::u16string& W);
// UTF-16 W to bytes in the code page (0: the process-wide ANSI code page),
// one UTF-16 unit at a time: units below 128 are copied; any other that the
// code page cannot hold exactly (no best-fit substitutes) is written as
// "\U+" and four upper-case hexadecimal digits of the unit, as are the two
// halves of a surrogate pair.  With an unknown code page every unit from 128
// on is escaped.
void WideToAnsiEscaped(std::u16string_view W, int32_t CodePage, std::string& S);
// The character of the two bytes Lead, Trail of an SHX big font: code page
// 932 for FontType 1, 950 for 2, 949 for 3, 936 for 5, the process-wide ANSI
// code page otherwise.  The first UTF-16 unit the two bytes convert to (a
// pair that is not a double-byte character gives the character of Lead,
// an invalid one U+FFFD); 0 when the conversion gives nothing.
char16_t DBCSToWideChar(uint8_t Lead, uint8_t Trail, int32_t FontType);
// The default ANSI code page of a locale identifier; the process-wide ANSI
// code page when the locale has none or is not known.
int32_t GetCodePageByLocale(int32_t Locale) noexcept;

// ---------------------------------------------------------------- lists

// Compares two list items: negative, 0 or positive.
using TListSortCompare = int32_t (*)(const void* Item1, const void* Item2);

// Sorts List[L..R] with Compare (quicksort, the pivot the item at (L + R) / 2,
// not stable).  Nothing when Compare is nullptr, the list is empty, R < L or
// L or R is outside 0..Count - 1.  A comparison that contradicts itself may
// leave the items in any order but never reads outside L..R.
void QuickSortList(std::vector<void*>& List, TListSortCompare Compare, int32_t L, int32_t R);
inline void SortList(std::vector<void*>& List, TListSortCompare Compare) {
  QuickSortList(List, Compare, 0, static_cast<int32_t>(List.size()) - 1);
}
// Items are pointers to Doubles (compared exactly) / to TF2DPoint (Y, then X,
// exactly).
int32_t CompareDoubleItems(const void* Item1, const void* Item2) noexcept;
int32_t CompareF2DPointItemsYX(const void* Item1, const void* Item2) noexcept;
// -1, 0 or 1: unsigned 64-bit; the integers as unsigned 32-bit values;
// strings by code point, case-sensitive or with simple case folding.
int32_t CompareUInt64(uint64_t A, uint64_t B) noexcept;
int32_t CompareIntegers(int32_t A, int32_t B) noexcept;
int32_t CompareStrings(std::string_view A, std::string_view B, bool CaseSensitive) noexcept;

// A stack on a pointer list: Push adds; Pop removes and returns the last
// item, nullptr when empty.
inline void PushList(std::vector<void*>& List, void* P) { List.push_back(P); }
void* PopList(std::vector<void*>& List) noexcept;
// Sets every item to nullptr; the count stays.
void NilListItems(std::vector<void*>& List) noexcept;

// ---------------------------------------------------------------- string lists

// The library's string lists compare with the foundation's comparison
// (UTF-8 by code point; without case sensitivity with simple case folding
// of ASCII, Latin-1, Greek and Cyrillic).
class TqdStringListV6 : public TStringList {
  QD_CLASS(TqdStringListV6)
public:
  using TStringList::TStringList;
  int32_t CompareStrings(std::string_view A, std::string_view B) const override;
};

class TqdStringListV7 : public TqdStringListV6 {
  QD_CLASS(TqdStringListV7)
public:
  using TqdStringListV6::TqdStringListV6;
};

// A string list whose text form joins and splits with its own line break.
class TqdStringListV2005 : public TqdStringListV7 {
  QD_CLASS(TqdStringListV2005)
public:
  using TqdStringListV7::TqdStringListV7;

  // The line break; CR LF, then kept as set, when none was set.
  const std::string& GetLineBreak() const;
  void SetLineBreak(const std::string& S);
  // Every string followed by the line break (the last one too).
  std::string GetTextStr() const override;
  // Clears the list; with the line break CR LF splits at CR, LF or CR LF,
  // otherwise cuts Text at every occurrence of the line break: an empty text
  // between two breaks gives an empty string, a break at the very end gives
  // no extra string.  An empty line break makes the whole (non-empty) text
  // one string.  UTF-8 needs no multi-byte-aware search: a valid UTF-8 line
  // break can only match at character boundaries.
  void SetTextStr(const std::string& Text) override;

private:
  static constexpr uint8_t LineBreakDefined = 1;
  mutable std::string FLineBreak;
  mutable uint8_t FFlags = 0;
};

// The library's general string list; with a one-character line break it
// splits a text into fields.
class TqdStringList : public TqdStringListV2005 {
  QD_CLASS(TqdStringList)
public:
  using TqdStringListV2005::TqdStringListV2005;
};

// A sorted list of "name=value" strings searched by name.  Sorted,
// case-sensitive, duplicates ignored, separator "=" from the start.
// Its order is by the name parts first (then by the whole strings), so that
// the binary search by name agrees with the order even when one name is the
// beginning of another ("1=x" and "10=y").
class TqdStringListNamed : public TqdStringList {
  QD_CLASS(TqdStringListNamed)
public:
  TqdStringListNamed();
  explicit TqdStringListNamed(bool OwnsObjects);

  // Binary search by the name part (the comparison of the list): True when
  // found, Index the match (with duplicates accepted the first match) or the
  // insertion place.
  bool FindName(std::string_view Name, int32_t& Index) const;
  // FindName when sorted (-1 when absent), else the linear search.
  int32_t IndexOfName(const std::string& Name) const override;

protected:
  int32_t CompareOrder(std::string_view A, std::string_view B) const override;
};

// ---------------------------------------------------------------- system

// True when the folder holds at least one entry that is not a folder and
// whose name ends with ".shx" in any case.  False for an empty or missing
// folder.
bool IsSHXFolder(const std::string& Dir);
// Adds to List every folder of a ";"-separated Value for which IsSHXFolder
// holds, in order, duplicates kept; empty entries are skipped and the last
// folder counts also without a following ";".  Nothing for nullptr.
void AddSHXFoldersFromValue(TStringList* List, std::string_view Value);
// The support folders: the ";"-separated list of the environment variable
// QD_SUPPORT_PATHS (there is no registry of installed programs to read)
// through AddSHXFoldersFromValue.  True when List holds anything afterwards
// (it may have held entries before); False and nothing done for nullptr.
bool GetAutoCADSupportPaths(TStringList* List);
// There is no registry: no key opens, so the result is False, Names is left
// as it is and Value is emptied.
bool ReadRegistryKeyNames(std::string_view Key, TStringList* Names, std::string_view ValueName,
                          std::string& Value);

// Scales Width x Height so that the larger side becomes MaxSide (100000 when
// MaxSide <= 0); a size that is not above 0 counts as 1.  Results rounded half to even and
// limited to the 32-bit range.
void FitSizeToMax(int32_t& W, int32_t& H, int32_t MaxSide, double Width, double Height) noexcept;

// ---------------------------------------------------------------- screen

// GetDeviceCaps of the screen's device context (the virtual screen of the
// drawing layer).
int32_t GetScreenCaps(TDeviceCap Index);
// The screen's size in pixels (HORZRES, VERTRES).
void GetScreenResolution(TPoint& Size);
// Moves a region given in the canvas's logical coordinates to device
// coordinates: offsets it by the device position of the logical origin.
void OffsetRegionToDevice(const TDeviceContext& Canvas, TRegion& Rgn);

// ---------------------------------------------------------------- pictures

// Bits per pixel of a format for the tile computation: the device format
// counts 24, the 15-bit format 16, an unusual layout (pfCustom) 32.
int32_t PixelFormatBits(TPixelFormat Format) noexcept;
// Cuts a W x H picture of the pixel format into tiles of at most 7340032
// bytes: n := Ceil(W * H * bits / 8 / 7340032), at least 1; e :=
// Ceil(sqrt(n)) tiles per side; TileSize := (W div e, H div e), each at
// least 1; LastIndex := the index of the last tile per axis, the one that
// reaches the picture's edge: e - 1, or e when the division leaves a
// remainder.  Where that rule would lose pixels or name tiles outside the
// picture (a side narrower than e, or so narrow that e tiles of TileSize do
// not cover it, as 5 pixels in tiles of 1 with e = 4), the index is that of
// the tile holding the last pixel.  Sides below 1 count as 1.
void CalcTileGrid(int32_t W, int32_t H, TPixelFormat PixelFormat, TPoint& TileSize, TPoint& LastIndex) noexcept;

// A new bitmap with Bitmap's pixels: a copy when its pixel format is one of
// 1, 4, 15, 16, 24 and 32 bits; otherwise (8 bits, device or unusual
// formats) a 24-bit bitmap of the same size with Bitmap drawn onto it.
std::unique_ptr<TBitmap> BitmapToTrueColor(const TBitmap& Bitmap);
// A new 24-bit bitmap of the graphic's size, the larger side limited to 4096
// pixels (both sides scaled, rounded), at least 1 x 1, with the graphic
// drawn stretched onto it.
std::unique_ptr<TBitmap> GraphicToBitmap(const TGraphic& Graphic);
// Size setters.
void SetGraphicSize(TGraphic& Graphic, int32_t W, int32_t H);
void SetBitmapSize(TBitmap& Bitmap, int32_t W, int32_t H);

}  // namespace qd
