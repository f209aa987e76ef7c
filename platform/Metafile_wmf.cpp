// Windows metafiles (the 16-bit format) converted into enhanced-metafile
// records, so that everything that plays or walks enhanced metafiles plays
// them too.
//
// A Windows metafile is an optional placeable header (key 0x9AC6CDD7, the
// picture's box in logical units and the units per inch), a header of nine
// 16-bit words (type, header size, version, size in words, object count,
// largest record, member count), and records of a 32-bit size in words, a
// 16-bit function number and 16-bit parameters, most of them in reverse
// order (Y before X, bottom and right before top and left).
//
// The enhanced metafile starts in the anisotropic mapping mode with a
// window and a viewport: the window is the placeable box, else the window
// given by the file's first window records, else the box of what the file
// draws (texts by their extent in our font metrics); the viewport is that
// box at its units per inch (1440 without a placeable header) on the
// reference device (the virtual screen, as the metafile canvas uses).  The
// file's own mapping records follow as their enhanced forms, so a file that
// sets its own window draws through it onto that viewport.
//
// Objects take the lowest free slot of a table of the header's size; the
// enhanced metafile's object numbers are the slot numbers plus one (its
// entry 0 is reserved).  Palettes and regions take slots too; regions stay
// with the converter, which writes their rectangles as region data where
// they are filled, painted, inverted, framed or selected as the clip.
// Eight-bit text is turned into UTF-16 through the code page of the
// selected font's character set.  Bitmaps become DIB records; escapes and
// palette records are dropped.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Dib.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t PlaceableSize = 22;
constexpr uint32_t WmfHeaderWords = 9;
// Text options that bring a rectangle.
constexpr uint16_t EtoOpaque = 2, EtoClipped = 4;
// Nested SaveDC states the converter follows for its own mapping; deeper
// ones are recorded and left to the player.
constexpr size_t MaxTrackedSaves = 1 << 12;

std::string Hex4(uint32_t V) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string S = "0x0000";
  for (int I = 0; I < 4; ++I) S[5 - I] = Digits[(V >> (4 * I)) & 0xFu];
  return S;
}

uint16_t Get16(const uint8_t* P) noexcept {
  uint16_t V;
  std::memcpy(&V, P, 2);
  return V;
}
uint32_t Get32(const uint8_t* P) noexcept {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}

// One record of the Windows metafile, with checked reads of its words.
struct TWmfRec {
  const uint8_t* P;
  uint64_t Size;  // bytes
  uint16_t Func;
  uint64_t Offset;
  uint64_t Index;

  [[noreturn]] void Fail(const std::string& What) const {
    throw EReadError("Invalid Windows metafile: record " + std::to_string(Index) + " (function " + Hex4(Func) +
                     ") at offset " + std::to_string(Offset) + ": " + What);
  }
  // Bytes of parameters.
  uint64_t ParamBytes() const noexcept { return Size - 6; }
  void NeedParams(uint64_t Bytes) const {
    if (Bytes > ParamBytes())
      Fail(std::to_string(ParamBytes()) + " bytes of parameters are too few (" + std::to_string(Bytes) +
           " needed)");
  }
  // The K-th 16-bit parameter word.
  uint16_t W(uint64_t K) const {
    NeedParams(K * 2 + 2);
    return Get16(P + 6 + K * 2);
  }
  int16_t S(uint64_t K) const { return static_cast<int16_t>(W(K)); }
  // Two words, the low one first.
  uint32_t D(uint64_t K) const { return uint32_t(W(K)) | (uint32_t(W(K + 1)) << 16); }
  // Bytes At..At+N of the parameters.
  const uint8_t* Bytes(uint64_t At, uint64_t N, const char* What) const {
    if (At > ParamBytes() || N > ParamBytes() - At)
      Fail(std::string(What) + " (" + std::to_string(N) + " bytes at parameter offset " + std::to_string(At) +
           ") lies outside the record");
    return P + 6 + At;
  }
};

// Writes enhanced-metafile records.
class TEmfOut {
public:
  explicit TEmfOut(uint64_t ALimit) : Limit(ALimit) {}
  void Begin(uint32_t Type) {
    Start = B.size();
    U32(Type);
    U32(0);
  }
  void U32(uint32_t V) {
    const size_t At = B.size();
    B.resize(At + 4);
    std::memcpy(B.data() + At, &V, 4);
  }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  void U16(uint16_t V) {
    const size_t At = B.size();
    B.resize(At + 2);
    std::memcpy(B.data() + At, &V, 2);
  }
  void U8(uint8_t V) { B.push_back(V); }
  void F32(float V) {
    uint32_t U;
    std::memcpy(&U, &V, 4);
    U32(U);
  }
  void Raw(const uint8_t* P, size_t N) { B.insert(B.end(), P, P + N); }
  void Zeros(size_t N) { B.resize(B.size() + N, 0); }
  void Rect(const TRect& R) {
    I32(R.Left);
    I32(R.Top);
    I32(R.Right);
    I32(R.Bottom);
  }
  // Offset of the next byte from the record's start.
  uint32_t Here() const noexcept { return static_cast<uint32_t>(B.size() - Start); }
  void End() {
    while ((B.size() - Start) % 4 != 0) B.push_back(0);
    const uint32_t Size = static_cast<uint32_t>(B.size() - Start);
    std::memcpy(B.data() + Start + 4, &Size, 4);
    ++Records;
    if (B.size() > Limit)
      throw EReadError("Windows metafile: its enhanced form exceeds " + std::to_string(Limit) + " bytes");
  }
  void Value(uint32_t Type, uint32_t V) {
    Begin(Type);
    U32(V);
    End();
  }
  void Pair(uint32_t Type, int32_t X, int32_t Y) {
    Begin(Type);
    I32(X);
    I32(Y);
    End();
  }
  void Box(uint32_t Type, const TRect& R) {
    Begin(Type);
    Rect(R);
    End();
  }

  std::vector<uint8_t> B;
  uint32_t Records = 0;

private:
  uint64_t Limit;
  size_t Start = 0;
};

// A box that grows.
struct TBox {
  bool Any = false;
  double L = 0, T = 0, R = 0, B = 0;
  void Add(double X, double Y) {
    if (!Any) {
      L = R = X;
      T = B = Y;
      Any = true;
      return;
    }
    L = std::min(L, X);
    R = std::max(R, X);
    T = std::min(T, Y);
    B = std::max(B, Y);
  }
};

enum class TSlotKind : uint8_t { Free, Pen, Brush, Font, Palette, Region };

struct TSlot {
  explicit TSlot(TSlotKind AKind = TSlotKind::Free) : Kind(AKind) {}
  TSlotKind Kind;
  uint8_t Charset = DEFAULT_CHARSET;
  TLogFont Font;             // fonts: for the extent of texts
  std::vector<TRect> Rects;  // regions: logical rectangles
  TRect Bound;               // regions
};

struct TMapping {
  int32_t Mode = 1;
  int32_t WOX = 0, WOY = 0, WEX = 1, WEY = 1, VOX = 0, VOY = 0, VEX = 1, VEY = 1;
};

// The Unicode characters of the symbol character set's codes 0x20..0xFF
// (the classic symbol encoding); 0 where the code has no character.
// clang-format off
constexpr char16_t SymbolChars[224] = {
    /* 20 */ 0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B,
    /* 28 */ 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    /* 30 */ 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    /* 38 */ 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    /* 40 */ 0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393,
    /* 48 */ 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    /* 50 */ 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    /* 58 */ 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    /* 60 */ 0xF8E5, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
    /* 68 */ 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    /* 70 */ 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    /* 78 */ 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C,      0,
    /* 80 */      0,      0,      0,      0,      0,      0,      0,      0,
    /* 88 */      0,      0,      0,      0,      0,      0,      0,      0,
    /* 90 */      0,      0,      0,      0,      0,      0,      0,      0,
    /* 98 */      0,      0,      0,      0,      0,      0,      0,      0,
    /* A0 */ 0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663,
    /* A8 */ 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    /* B0 */ 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    /* B8 */ 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    /* C0 */ 0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229,
    /* C8 */ 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    /* D0 */ 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    /* D8 */ 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    /* E0 */ 0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C,
    /* E8 */ 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    /* F0 */      0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    /* F8 */ 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD,      0,
};
// clang-format on

// The code page of a character set; 0 for the symbol set.
int32_t CodePageOfCharset(uint8_t Charset) noexcept {
  switch (Charset) {
    case ANSI_CHARSET: return 1252;
    case SYMBOL_CHARSET: return 0;
    case SHIFTJIS_CHARSET: return 932;
    case HANGEUL_CHARSET: return 949;
    case JOHAB_CHARSET: return 1361;
    case GB2312_CHARSET: return 936;
    case CHINESEBIG5_CHARSET: return 950;
    case GREEK_CHARSET: return 1253;
    case TURKISH_CHARSET: return 1254;
    case VIETNAMESE_CHARSET: return 1258;
    case HEBREW_CHARSET: return 1255;
    case ARABIC_CHARSET: return 1256;
    case BALTIC_CHARSET: return 1257;
    case RUSSIAN_CHARSET: return 1251;
    case THAI_CHARSET: return 874;
    case EASTEUROPE_CHARSET: return 1250;
    case 77: return 10000;  // Macintosh
    case 255: return 437;   // OEM
    default: return GetAnsiCodePage();
  }
}

class TConverter {
public:
  TConverter(const uint8_t* AData, uint64_t ASize) : Data(AData), Size(ASize), Out(Limit()) {}

  std::vector<uint8_t> Run(uint64_t& Used);

private:
  // The enhanced form is held to what an enhanced metafile may have.
  static uint64_t Limit() noexcept {
    return std::min<uint64_t>(uint64_t(std::max<int64_t>(MaxImageBytes, 0)), 0xFFFFFFF0u);
  }
  [[noreturn]] void FailFile(const std::string& What) const {
    throw EReadError("Invalid Windows metafile: " + What);
  }

  void Record(const TWmfRec& R);

  // Objects.
  int32_t NewSlot();
  bool Used(uint32_t I) const noexcept { return I < Slots.size() && Slots[I].Kind != TSlotKind::Free; }
  // An object of the fields given after its index, in the lowest free slot.
  void CreateSimple(TSlotKind Kind, uint32_t Type, std::initializer_list<uint32_t> Fields);
  void CreatePen(const TWmfRec& R);
  void CreateBrush(const TWmfRec& R);
  void CreateFont(const TWmfRec& R);
  void CreateDibBrush(const TWmfRec& R);
  void CreateBitmapBrush(const TWmfRec& R);
  void CreateRegion(const TWmfRec& R);
  void SelectObject(uint32_t I);
  void DeleteObject(uint32_t I);

  // Drawing.
  void Poly(const TWmfRec& R, uint32_t Type);
  void PolyPolygon(const TWmfRec& R);
  // 16-bit points copied from the file, the record's bounds set to their box.
  void PutPoints(const uint8_t* Pts, uint64_t Count);
  // A pattern brush whose bitmap cannot be used: the record begun for it
  // becomes a grey brush in its place.
  void GreyBrushInstead(uint32_t Index);
  TRect BoxParams(const TWmfRec& R, uint64_t K);  // bottom, right, top, left at word K
  void Text(const TWmfRec& R, int32_t X, int32_t Y, uint32_t Options, const TRect* Clip, const uint8_t* Str,
            uint32_t Len, const uint8_t* Dx);
  std::u16string Decode(const uint8_t* Str, uint32_t Len, uint8_t Charset, bool& OnePerByte);
  void TextBox(int32_t X, int32_t Y, const std::u16string& Text);
  // Region data of a region slot, mapped to the reference device or not.
  void RegionData(const TSlot& S, bool Device);
  // The fields bitmap records share: bounds, destination point, source
  // point and size, room for the bitmap's offsets and sizes.  The record
  // then ends, or is dropped when its bitmap cannot be drawn.
  void BeginBitmapRecord(uint32_t Type, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t XS, int32_t YS, int32_t WS,
                         int32_t HS);
  void EndBitmapRecord(bool Drawable);
  // A blit without source bitmap (the raster operation on the brush).
  void PatternBlit(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop);
  void Blit(const TWmfRec& R);
  void StretchDib(const TWmfRec& R);
  void SetDibToDevice(const TWmfRec& R);
  // Writes a DIB (header, colour table, pixels) as the record's bitmap at
  // the current place, its offsets and sizes into the record at FieldAt.
  // Returns the bitmap's height in rows, or -1 when the DIB is not usable.
  int32_t PutDib(const TWmfRec& R, const uint8_t* Dib, uint64_t Bytes, uint32_t Usage, uint32_t FieldAt);
  // The same from a 16-bit device-dependent bitmap.
  int32_t PutBitmap16(const TWmfRec& R, const uint8_t* Bmp, uint64_t Bytes, uint32_t FieldAt);
  void Patch32(uint32_t FieldAt, uint32_t V) {
    std::memcpy(Out.B.data() + (Out.B.size() - Out.Here()) + FieldAt, &V, 4);
  }

  TPoint ToDevice(double X, double Y) const;
  void Track(const TWmfRec& R);

  const uint8_t* Data;
  uint64_t Size;
  TEmfOut Out;
  std::vector<TSlot> Slots;
  std::set<uint32_t> Free;  // the free slots, lowest first
  uint8_t Charset = DEFAULT_CHARSET;  // of the selected font
  int32_t SelectedFont = -1;
  TMapping Map;
  std::vector<TMapping> SavedMaps;
  int64_t SaveDepth = 0;
  uint32_t TextAlign = 0;
  // The first window records and what is drawn, for the initial window.
  bool KnownWindow = false;  // the placeable header gives it
  bool HaveWindowOrg = false, HaveWindowExt = false;
  int32_t FirstWOX = 0, FirstWOY = 0, FirstWEX = 0, FirstWEY = 0;
  TBox Drawn;
  std::map<int32_t, std::array<char16_t, 256>> ByteTables;
};

int32_t TConverter::NewSlot() {
  // The table is full: the object is not made, as on a device.
  if (Free.empty()) return -1;
  const uint32_t I = *Free.begin();
  Free.erase(Free.begin());
  return static_cast<int32_t>(I);
}

TPoint TConverter::ToDevice(double X, double Y) const {
  double DX, DY;
  if (Map.Mode == 7 || Map.Mode == 8) {
    DX = (X - Map.WOX) * double(Map.VEX) / double(Map.WEX) + Map.VOX;
    DY = (Y - Map.WOY) * double(Map.VEY) / double(Map.WEY) + Map.VOY;
  } else {
    DX = X - Map.WOX + Map.VOX;
    DY = Y - Map.WOY + Map.VOY;
  }
  return {Clamp32(Round(DX)), Clamp32(Round(DY))};
}

// ------------------------------------------------------------------ objects

void TConverter::CreateSimple(TSlotKind Kind, uint32_t Type, std::initializer_list<uint32_t> Fields) {
  const int32_t I = NewSlot();
  if (I < 0) return;
  Slots[size_t(I)] = TSlot(Kind);
  Out.Begin(Type);
  Out.U32(uint32_t(I) + 1);
  for (uint32_t F : Fields) Out.U32(F);
  Out.End();
}

void TConverter::CreatePen(const TWmfRec& R) {
  // Style, width (x, and y unused), colour.
  CreateSimple(TSlotKind::Pen, EMR_CREATEPEN, {R.W(0), uint32_t(int32_t(R.S(1))), 0, R.D(3)});
}

void TConverter::CreateBrush(const TWmfRec& R) {
  // Style, colour, hatch.
  CreateSimple(TSlotKind::Brush, EMR_CREATEBRUSHINDIRECT, {R.W(0), R.D(1), R.W(3)});
}

void TConverter::CreateFont(const TWmfRec& R) {
  R.NeedParams(18);
  TSlot S(TSlotKind::Font);
  TLogFont& F = S.Font;
  F.lfHeight = R.S(0);
  F.lfWidth = R.S(1);
  F.lfEscapement = R.S(2);
  F.lfOrientation = R.S(3);
  F.lfWeight = std::clamp<int32_t>(R.S(4), 0, 1000);
  const uint8_t* B = R.Bytes(10, 8, "the font's flags");
  F.lfItalic = B[0] != 0;
  F.lfUnderline = B[1] != 0;
  F.lfStrikeOut = B[2] != 0;
  F.lfCharSet = B[3];
  F.lfPitchAndFamily = B[7];
  S.Charset = B[3];
  // The face name: up to 32 bytes, NUL-terminated, in the font's code page
  // (the ANSI one for symbol fonts, whose names are plain).
  const uint64_t Avail = std::min<uint64_t>(R.ParamBytes() - 18, 32);
  const uint8_t* Name = R.Bytes(18, Avail, "the face name");
  size_t Len = 0;
  while (Len < Avail && Name[Len] != 0) ++Len;
  std::u16string Face;
  const int32_t CP = S.Charset == SYMBOL_CHARSET ? 1252 : CodePageOfCharset(S.Charset);
  if (!MultiByteToWide(CP, std::string_view(reinterpret_cast<const char*>(Name), Len), Face))
    MultiByteToWide(1252, std::string_view(reinterpret_cast<const char*>(Name), Len), Face);
  if (Face.size() > 31) Face.resize(31);
  F.lfFaceName = UTF16ToUTF8(Face);
  // The symbol face asked for by the default character set is the symbol
  // font, whose codes are those of the symbol set.
  if (S.Charset == DEFAULT_CHARSET && Face.size() == 6) {
    std::string Lower = F.lfFaceName;
    for (char& C : Lower) C = static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
    if (Lower == "symbol") S.Charset = SYMBOL_CHARSET;
  }
  const int32_t I = NewSlot();
  if (I < 0) return;
  Out.Begin(EMR_EXTCREATEFONTINDIRECTW);
  Out.U32(uint32_t(I) + 1);
  Out.I32(F.lfHeight);
  Out.I32(F.lfWidth);
  Out.I32(F.lfEscapement);
  Out.I32(F.lfOrientation);
  Out.I32(F.lfWeight);
  Out.Raw(B, 8);
  for (size_t K = 0; K < 32; ++K) Out.U16(K < Face.size() ? uint16_t(Face[K]) : 0);
  Out.Zeros(332 - Out.Here());  // the full name, style and the rest of the long form
  Out.End();
  Slots[size_t(I)] = std::move(S);
}

void TConverter::GreyBrushInstead(uint32_t Index) {
  Out.B.resize(Out.B.size() - Out.Here());
  Out.Begin(EMR_CREATEBRUSHINDIRECT);
  Out.U32(Index);
  Out.U32(0);
  Out.U32(0x808080);
  Out.U32(0);
}

void TConverter::CreateDibBrush(const TWmfRec& R) {
  const uint32_t Usage = R.W(1) == 0 || R.W(0) == 3 ? 0 : 1;
  const uint8_t* Dib = R.Bytes(4, R.ParamBytes() - 4, "the pattern");
  const int32_t I = NewSlot();
  if (I < 0) return;
  Out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
  Out.U32(uint32_t(I) + 1);
  Out.U32(Usage);
  Out.Zeros(16);
  if (PutDib(R, Dib, R.ParamBytes() - 4, Usage, 16) < 0) {
    GreyBrushInstead(uint32_t(I) + 1);
  }
  Out.End();
  Slots[size_t(I)] = TSlot(TSlotKind::Brush);
}

void TConverter::CreateBitmapBrush(const TWmfRec& R) {
  // A 16-bit bitmap's ten bytes of header, eighteen reserved, the bits.
  R.NeedParams(28);
  const int32_t I = NewSlot();
  if (I < 0) return;
  std::vector<uint8_t> Bmp(R.P + 6, R.P + 6 + 10);
  const uint8_t* Bits = R.Bytes(28, R.ParamBytes() - 28, "the pattern");
  Bmp.insert(Bmp.end(), Bits, Bits + (R.ParamBytes() - 28));
  Out.Begin(EMR_CREATEDIBPATTERNBRUSHPT);
  Out.U32(uint32_t(I) + 1);
  Out.U32(0);
  Out.Zeros(16);
  if (PutBitmap16(R, Bmp.data(), Bmp.size(), 16) < 0) {
    GreyBrushInstead(uint32_t(I) + 1);
  }
  Out.End();
  Slots[size_t(I)] = TSlot(TSlotKind::Brush);
}

namespace {

// The scans of a region from parameter byte At: each a count of
// coordinates, top, bottom, the left-right pairs and the count again.
// Empty when they do not fit the record, Why then telling why.
bool ReadScans(const TWmfRec& R, uint64_t At, uint32_t Scans, std::vector<TRect>& Rects, std::string& Why) {
  Rects.clear();
  for (uint32_t K = 0; K < Scans; ++K) {
    if (At > R.ParamBytes() || R.ParamBytes() - At < 6) {
      Why = "region scan " + std::to_string(K) + " lies outside the record";
      return false;
    }
    const uint8_t* Head = R.P + 6 + At;
    const uint16_t Count = Get16(Head);
    const int16_t Top = static_cast<int16_t>(Get16(Head + 2)), Bottom = static_cast<int16_t>(Get16(Head + 4));
    if (Count % 2 != 0) {
      Why = "a region scan of " + std::to_string(Count) + " coordinates (an even count expected)";
      return false;
    }
    if (R.ParamBytes() - At - 6 < uint64_t(Count) * 2 + 2) {
      Why = "region scan " + std::to_string(K) + " of " + std::to_string(Count) +
            " coordinates lies outside the record";
      return false;
    }
    const uint8_t* Pairs = Head + 6;
    for (uint32_t J = 0; J + 1 < Count; J += 2) {
      const int16_t L = static_cast<int16_t>(Get16(Pairs + J * 2)), Rt = static_cast<int16_t>(Get16(Pairs + J * 2 + 2));
      if (L < Rt && Top < Bottom) Rects.push_back({L, Top, Rt, Bottom});
    }
    At += 6 + uint64_t(Count) * 2 + 2;
  }
  return true;
}

}  // namespace

void TConverter::CreateRegion(const TWmfRec& R) {
  // Next in chain, object type, object count (2 words), region size, scan
  // count, largest scan, bounding box (left, top, right, bottom), scans.
  // Some writers store the object count in one word: their scans start a
  // word earlier, which is tried when the first reading does not fit.
  R.NeedParams(22);
  TSlot S(TSlotKind::Region);
  std::string Why, Ignored;
  if (ReadScans(R, 22, R.W(5), S.Rects, Why)) {
    S.Bound = {R.S(7), R.S(8), R.S(9), R.S(10)};
  } else if (ReadScans(R, 20, R.W(4), S.Rects, Ignored)) {
    S.Bound = {R.S(6), R.S(7), R.S(8), R.S(9)};
  } else {
    R.Fail(Why);
  }
  const int32_t I = NewSlot();
  if (I < 0) return;
  Slots[size_t(I)] = std::move(S);
}

void TConverter::SelectObject(uint32_t I) {
  if (!Used(I)) return;
  const TSlot& S = Slots[I];
  switch (S.Kind) {
    case TSlotKind::Pen:
    case TSlotKind::Brush:
    case TSlotKind::Font:
      Out.Value(EMR_SELECTOBJECT, I + 1);
      if (S.Kind == TSlotKind::Font) {
        Charset = S.Charset;
        SelectedFont = static_cast<int32_t>(I);
      }
      break;
    case TSlotKind::Region:
      // Selecting a region makes it the clip.
      Out.Begin(EMR_EXTSELECTCLIPRGN);
      Out.U32(0);
      Out.U32(5);  // copy
      RegionData(S, true);
      Patch32(8, Out.Here() - 16);
      Out.End();
      break;
    default: break;  // palettes
  }
}

void TConverter::DeleteObject(uint32_t I) {
  if (!Used(I)) return;
  const TSlotKind K = Slots[I].Kind;
  if (K == TSlotKind::Pen || K == TSlotKind::Brush || K == TSlotKind::Font) Out.Value(EMR_DELETEOBJECT, I + 1);
  if (SelectedFont == static_cast<int32_t>(I)) SelectedFont = -1;
  Slots[I] = TSlot();
  Free.insert(I);
}

void TConverter::RegionData(const TSlot& S, bool Device) {
  // Header: its size, type 1, the count, the rectangles' bytes, the bounds.
  std::vector<TRect> Rects;
  Rects.reserve(S.Rects.size());
  for (const TRect& Q : S.Rects) {
    if (!Device) {
      Rects.push_back(Q);
      continue;
    }
    const TPoint A = ToDevice(Q.Left, Q.Top), B = ToDevice(Q.Right, Q.Bottom);
    const TRect D{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
    if (D.Left < D.Right && D.Top < D.Bottom) Rects.push_back(D);
  }
  TRect Bound{0, 0, 0, 0};
  for (size_t K = 0; K < Rects.size(); ++K) {
    if (K == 0) {
      Bound = Rects[0];
      continue;
    }
    Bound.Left = std::min(Bound.Left, Rects[K].Left);
    Bound.Top = std::min(Bound.Top, Rects[K].Top);
    Bound.Right = std::max(Bound.Right, Rects[K].Right);
    Bound.Bottom = std::max(Bound.Bottom, Rects[K].Bottom);
  }
  Out.U32(32);
  Out.U32(1);
  Out.U32(static_cast<uint32_t>(Rects.size()));
  Out.U32(static_cast<uint32_t>(Rects.size() * 16));
  Out.Rect(Bound);
  for (const TRect& Q : Rects) Out.Rect(Q);
  if (!Device) {
    for (const TRect& Q : Rects) {
      Drawn.Add(Q.Left, Q.Top);
      Drawn.Add(Q.Right, Q.Bottom);
    }
  }
}

// ------------------------------------------------------------------ drawing

TRect TConverter::BoxParams(const TWmfRec& R, uint64_t K) {
  const TRect B{R.S(K + 3), R.S(K + 2), R.S(K + 1), R.S(K)};
  Drawn.Add(B.Left, B.Top);
  Drawn.Add(B.Right, B.Bottom);
  return B;
}

void TConverter::Poly(const TWmfRec& R, uint32_t Type) {
  const int16_t Count = R.S(0);
  if (Count < 0) R.Fail("a negative point count " + std::to_string(Count));
  const uint8_t* Pts = R.Bytes(2, uint64_t(Count) * 4, "the points");
  Out.Begin(Type);
  Out.Zeros(16);
  Out.U32(uint32_t(Count));
  PutPoints(Pts, uint64_t(Count));
  Out.End();
}

void TConverter::PutPoints(const uint8_t* Pts, uint64_t Count) {
  TBox Box;
  for (uint64_t I = 0; I < Count; ++I) {
    const int16_t X = static_cast<int16_t>(Get16(Pts + I * 4)), Y = static_cast<int16_t>(Get16(Pts + I * 4 + 2));
    Out.U16(uint16_t(X));
    Out.U16(uint16_t(Y));
    Box.Add(X, Y);
    Drawn.Add(X, Y);
  }
  // The record's bounds: the box of its points.
  Patch32(8, uint32_t(int32_t(Box.L)));
  Patch32(12, uint32_t(int32_t(Box.T)));
  Patch32(16, uint32_t(int32_t(Box.R)));
  Patch32(20, uint32_t(int32_t(Box.B)));
}

void TConverter::PolyPolygon(const TWmfRec& R) {
  const uint16_t Polys = R.W(0);
  const uint8_t* Counts = R.Bytes(2, uint64_t(Polys) * 2, "the point counts");
  uint64_t Total = 0;
  for (uint32_t I = 0; I < Polys; ++I) Total += Get16(Counts + I * 2);
  const uint8_t* Pts = R.Bytes(2 + uint64_t(Polys) * 2, Total * 4, "the points");
  Out.Begin(EMR_POLYPOLYGON16);
  Out.Zeros(16);
  Out.U32(Polys);
  Out.U32(static_cast<uint32_t>(Total));
  for (uint32_t I = 0; I < Polys; ++I) Out.U32(Get16(Counts + I * 2));
  PutPoints(Pts, Total);
  Out.End();
}

std::u16string TConverter::Decode(const uint8_t* Str, uint32_t Len, uint8_t Set, bool& OnePerByte) {
  OnePerByte = true;
  std::u16string Text;
  Text.reserve(Len);
  if (Set == SYMBOL_CHARSET) {
    for (uint32_t I = 0; I < Len; ++I) {
      const uint8_t C = Str[I];
      const char16_t U = C >= 0x20 ? SymbolChars[C - 0x20] : char16_t(C);
      Text.push_back(U != 0 ? U : char16_t(0xF000 + C));
    }
    return Text;
  }
  int32_t CP = CodePageOfCharset(Set);
  if (!IsCodePageAvailable(CP)) CP = 1252;
  if (IsDoubleByteCodePage(CP)) {
    OnePerByte = false;
    if (MultiByteToWide(CP, std::string_view(reinterpret_cast<const char*>(Str), Len), Text)) return Text;
    CP = 1252;
  }
  auto It = ByteTables.find(CP);
  if (It == ByteTables.end()) {
    std::array<char16_t, 256> Table{};
    for (int B = 0; B < 256; ++B) {
      const char C = static_cast<char>(B);
      std::u16string One;
      MultiByteToWide(CP, std::string_view(&C, 1), One);
      Table[size_t(B)] = One.size() == 1 ? One[0] : ReplacementChar;
    }
    It = ByteTables.emplace(CP, Table).first;
  }
  for (uint32_t I = 0; I < Len; ++I) Text.push_back(It->second[Str[I]]);
  return Text;
}

void TConverter::TextBox(int32_t X, int32_t Y, const std::u16string& Text) {
  // The text's cell by our font metrics, placed by the alignment.
  double W = 0, H = 12, Ascent = 10;
  if (SelectedFont >= 0) {
    TLogFont F = Slots[size_t(SelectedFont)].Font;
    F.lfHeight = std::clamp(F.lfHeight, -4096, 4096);
    F.lfWidth = std::clamp(F.lfWidth, -4096, 4096);
    F.lfEscapement = 0;
    if (const TFontHandle Font = CreateFontIndirect(F)) {
      const TTextExtent E = Font->GetTextExtent(Text);
      W = E.Width;
      H = E.Height;
      Ascent = Font->GetTextMetrics().tmAscent;
    }
  } else {
    W = double(Text.size()) * 6;
  }
  double L = X, T = Y;
  if ((TextAlign & 6) == 6) L -= W / 2;
  else if ((TextAlign & 2) != 0) L -= W;
  if ((TextAlign & 24) == 24) T -= Ascent;
  else if ((TextAlign & 8) != 0) T -= H;
  Drawn.Add(L, T);
  Drawn.Add(L + W, T + H);
}

void TConverter::Text(const TWmfRec& R, int32_t X, int32_t Y, uint32_t Options, const TRect* Clip,
                      const uint8_t* Str, uint32_t Len, const uint8_t* Dx) {
  bool OnePerByte = true;
  const std::u16string Text = Decode(Str, Len, Charset, OnePerByte);
  (void)R;
  // The box of what is drawn matters only without a window of the file's.
  if ((TextAlign & 1) == 0 && !KnownWindow && !HaveWindowExt) TextBox(X, Y, Text);
  const uint32_t Chars = static_cast<uint32_t>(Text.size());
  Out.Begin(EMR_EXTTEXTOUTW);
  Out.Rect({X, Y, X, Y});  // bounds: not kept by the converter
  Out.U32(1);              // compatible graphics mode
  Out.F32(0);
  Out.F32(0);
  Out.I32(X);
  Out.I32(Y);
  Out.U32(Chars);
  Out.U32(76);  // the string follows the fixed part
  Out.U32(Options);
  Out.Rect(Clip ? *Clip : TRect{0, 0, -1, -1});
  const bool WithDx = Dx != nullptr && OnePerByte && Chars == Len;
  Out.U32(WithDx ? 76 + ((Chars * 2 + 3) & ~3u) : 0);
  for (char16_t C : Text) Out.U16(uint16_t(C));
  if (Chars % 2 != 0) Out.U16(0);
  if (WithDx)
    for (uint32_t I = 0; I < Chars; ++I) Out.I32(static_cast<int16_t>(Get16(Dx + I * 2)));
  Out.End();
}

int32_t TConverter::PutDib(const TWmfRec& R, const uint8_t* Dib, uint64_t Bytes, uint32_t Usage, uint32_t FieldAt) {
  (void)R;
  if (Bytes < 12) return -1;
  const uint32_t HeaderSize = Get32(Dib);
  uint64_t Colors = 0, Masks = 0;
  int64_t Height = 0;
  uint32_t BitCount = 0;
  if (HeaderSize == 12) {
    Height = static_cast<int16_t>(Get16(Dib + 6));
    BitCount = Get16(Dib + 10);
    Colors = BitCount <= 8 ? (uint64_t(1) << BitCount) * 3 : 0;
  } else if (HeaderSize >= 40 && HeaderSize <= Bytes) {
    Height = static_cast<int32_t>(Get32(Dib + 8));
    BitCount = Get16(Dib + 14);
    const uint32_t Compression = Get32(Dib + 16), Used = Get32(Dib + 32);
    const uint64_t Entries = Used != 0 ? Used : (BitCount <= 8 ? uint64_t(1) << BitCount : 0);
    Colors = std::min<uint64_t>(Entries, 1u << 16) * (Usage == 1 ? 2 : 4);
    if (Compression == BI_BITFIELDS && HeaderSize == 40) Masks = 12;
  } else {
    return -1;
  }
  uint64_t Bmi = std::min<uint64_t>(uint64_t(HeaderSize) + Masks + Colors, Bytes);
  if (HeaderSize >= 40) {
    // Writers store fewer colours than the bit count allows: the pixels
    // then take the end of the bitmap, the table what is left before them.
    const uint32_t Compression = Get32(Dib + 16);
    const int32_t Width = static_cast<int32_t>(Get32(Dib + 4));
    if ((Compression == BI_RGB || Compression == BI_BITFIELDS) && Width > 0 && IsValidDibBitCount(int(BitCount))) {
      const uint64_t Rows = uint64_t(Height < 0 ? -Height : Height);
      const uint64_t Pixels = uint64_t(DibRowSize(Width, int(BitCount)));
      if (Rows != 0 && Pixels <= (Bytes - HeaderSize) / Rows && Bytes - Pixels * Rows < Bmi)
        Bmi = std::max<uint64_t>(Bytes - Pixels * Rows, HeaderSize);
    }
  }
  const uint64_t Bits = Bytes - Bmi;
  const uint32_t BmiAt = Out.Here();
  Out.Raw(Dib, size_t(Bmi));
  while (Out.Here() % 4 != 0) Out.U8(0);
  const uint32_t BitsAt = Out.Here();
  Out.Raw(Dib + Bmi, size_t(Bits));
  Patch32(FieldAt, BmiAt);
  Patch32(FieldAt + 4, static_cast<uint32_t>(Bmi));
  Patch32(FieldAt + 8, BitsAt);
  Patch32(FieldAt + 12, static_cast<uint32_t>(Bits));
  return static_cast<int32_t>(std::min<int64_t>(Height < 0 ? -Height : Height, INT32_MAX));
}

int32_t TConverter::PutBitmap16(const TWmfRec& R, const uint8_t* Bmp, uint64_t Bytes, uint32_t FieldAt) {
  (void)R;
  // Type, width, height, bytes a row, planes, bits per pixel, the rows top
  // down.  One plane of 1, 4, 8, 24 or 32 bits; grey shades for 4 and 8
  // bits, which carry no colours of their own.
  if (Bytes < 10) return -1;
  const int32_t Width = static_cast<int16_t>(Get16(Bmp + 2)), Height = static_cast<int16_t>(Get16(Bmp + 4));
  const int32_t RowBytes = static_cast<int16_t>(Get16(Bmp + 6));
  const uint32_t Planes = Bmp[8], BitCount = Bmp[9];
  if (Width <= 0 || Height <= 0 || Planes != 1 ||
      (BitCount != 1 && BitCount != 4 && BitCount != 8 && BitCount != 24 && BitCount != 32))
    return -1;
  const int64_t Need = DibRowSize(Width, int(BitCount));
  const int64_t SrcRow = std::max<int64_t>(RowBytes, (int64_t(Width) * BitCount + 15) / 16 * 2);
  if (SrcRow * Height > int64_t(Bytes - 10)) return -1;
  const uint32_t Entries = BitCount <= 8 ? 1u << BitCount : 0;
  const uint32_t BmiAt = Out.Here();
  Out.U32(40);
  Out.I32(Width);
  Out.I32(-Height);  // top down
  Out.U16(1);
  Out.U16(uint16_t(BitCount));
  Out.U32(BI_RGB);
  Out.U32(static_cast<uint32_t>(Need * Height));
  Out.Zeros(8);
  Out.U32(Entries);
  Out.U32(0);
  for (uint32_t K = 0; K < Entries; ++K) {
    const uint32_t G = Entries == 2 ? K * 255 : K * 255 / (Entries - 1);
    Out.U32(G | (G << 8) | (G << 16));
  }
  const uint32_t BitsAt = Out.Here();
  for (int32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* Row = Bmp + 10 + int64_t(Y) * SrcRow;
    Out.Raw(Row, size_t(std::min(Need, SrcRow)));
    if (Need > SrcRow) Out.Zeros(size_t(Need - SrcRow));
  }
  Patch32(FieldAt, BmiAt);
  Patch32(FieldAt + 4, BitsAt - BmiAt);
  Patch32(FieldAt + 8, BitsAt);
  Patch32(FieldAt + 12, Out.Here() - BitsAt);
  return Height;
}

void TConverter::PatternBlit(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Rop) {
  Drawn.Add(X, Y);
  Drawn.Add(double(X) + W, double(Y) + H);
  Out.Begin(EMR_BITBLT);
  Out.Rect({X, Y, X + W, Y + H});
  for (int32_t V : {X, Y, W, H}) Out.I32(V);
  Out.U32(Rop);
  Out.Zeros(100 - Out.Here());  // no source: no transform, colour or bitmap
  Out.End();
}

void TConverter::Blit(const TWmfRec& R) {
  // BITBLT / DIBBITBLT: rop, ySrc, xSrc, [reserved], h, w, yDest, xDest;
  // STRETCHBLT / DIBSTRETCHBLT: rop, hSrc, wSrc, ySrc, xSrc, [reserved],
  // hDest, wDest, yDest, xDest; then the bitmap unless the record has only
  // those words (the reserved word then being present).
  const bool Stretch = R.Func == 0x0B23 || R.Func == 0x0B41;
  const bool Dib = R.Func == 0x0940 || R.Func == 0x0B41;
  const bool NoBitmap = R.Size / 2 == uint64_t(R.Func >> 8) + 3;
  const uint32_t Rop = R.D(0);
  int32_t HS, WS, YS, XS, H, W, Y, X;
  uint64_t K = 2;
  if (Stretch) {
    HS = R.S(K++);
    WS = R.S(K++);
  }
  YS = R.S(K++);
  XS = R.S(K++);
  if (NoBitmap) ++K;
  H = R.S(K++);
  W = R.S(K++);
  Y = R.S(K++);
  X = R.S(K++);
  if (!Stretch) {
    HS = H;
    WS = W;
  }
  if (NoBitmap) {
    PatternBlit(X, Y, W, H, Rop);
    return;
  }
  const uint64_t At = K * 2;
  const uint8_t* Bmp = R.Bytes(At, R.ParamBytes() - At, "the bitmap");
  // The source row, counted from the bottom, is set once the rows are known.
  BeginBitmapRecord(EMR_STRETCHDIBITS, X, Y, W, H, XS, 0, WS, HS);
  Out.U32(0);
  Out.U32(Rop);
  Out.I32(W);
  Out.I32(H);
  const int32_t Rows = Dib ? PutDib(R, Bmp, R.ParamBytes() - At, 0, 48) : PutBitmap16(R, Bmp, R.ParamBytes() - At, 48);
  if (Rows >= 0) Patch32(36, static_cast<uint32_t>(Clamp32(int64_t(Rows) - YS - HS)));
  EndBitmapRecord(Rows >= 0);
}

void TConverter::BeginBitmapRecord(uint32_t Type, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t XS, int32_t YS,
                                   int32_t WS, int32_t HS) {
  Drawn.Add(X, Y);
  Drawn.Add(double(X) + W, double(Y) + H);
  Out.Begin(Type);
  Out.Rect({X, Y, X + W, Y + H});
  for (int32_t V : {X, Y, XS, YS, WS, HS}) Out.I32(V);
  Out.Zeros(16);  // the bitmap's offsets and sizes, set by PutDib
}

void TConverter::EndBitmapRecord(bool Drawable) {
  if (Drawable)
    Out.End();
  else
    Out.B.resize(Out.B.size() - Out.Here());  // the record is dropped
}

void TConverter::StretchDib(const TWmfRec& R) {
  // rop, usage, hSrc, wSrc, ySrc, xSrc, hDest, wDest, yDest, xDest, DIB.
  const uint32_t Rop = R.D(0), Usage = R.W(2) == 0 ? 0 : 1;
  const int32_t HS = R.S(3), WS = R.S(4), YS = R.S(5), XS = R.S(6), H = R.S(7), W = R.S(8), Y = R.S(9), X = R.S(10);
  const uint8_t* Dib = R.Bytes(22, R.ParamBytes() - 22, "the bitmap");
  BeginBitmapRecord(EMR_STRETCHDIBITS, X, Y, W, H, XS, YS, WS, HS);
  Out.U32(Usage);
  Out.U32(Rop);
  Out.I32(W);
  Out.I32(H);
  EndBitmapRecord(PutDib(R, Dib, R.ParamBytes() - 22, Usage, 48) >= 0);
}

void TConverter::SetDibToDevice(const TWmfRec& R) {
  // usage, scan count, start scan, yDib, xDib, h, w, yDest, xDest, DIB.
  const uint32_t Usage = R.W(0) == 0 ? 0 : 1;
  const uint32_t Scans = R.W(1), Start = R.W(2);
  const int32_t YS = R.S(3), XS = R.S(4), H = R.S(5), W = R.S(6), Y = R.S(7), X = R.S(8);
  const uint8_t* Dib = R.Bytes(18, R.ParamBytes() - 18, "the bitmap");
  BeginBitmapRecord(EMR_SETDIBITSTODEVICE, X, Y, W, H, XS, YS, W, H);
  Out.U32(Usage);
  Out.U32(Start);
  Out.U32(Scans);
  EndBitmapRecord(PutDib(R, Dib, R.ParamBytes() - 18, Usage, 48) >= 0);
}

// ------------------------------------------------------------------ records

void TConverter::Track(const TWmfRec& R) {
  // The mapping as the converter follows it (for regions selected as the
  // clip, which the enhanced form keeps in device pixels).
  switch (R.Func) {
    case 0x0103: {
      const uint16_t M = R.W(0);
      if (M >= 1 && M <= 8) Map.Mode = M;
      break;
    }
    case 0x020B: Map.WOY = R.S(0); Map.WOX = R.S(1); break;
    case 0x020C:
      if (R.S(0) != 0 && R.S(1) != 0) {
        Map.WEY = R.S(0);
        Map.WEX = R.S(1);
      }
      break;
    case 0x020D: Map.VOY = R.S(0); Map.VOX = R.S(1); break;
    case 0x020E:
      if (R.S(0) != 0 && R.S(1) != 0) {
        Map.VEY = R.S(0);
        Map.VEX = R.S(1);
      }
      break;
    case 0x001E:
      if (SavedMaps.size() < MaxTrackedSaves) SavedMaps.push_back(Map);
      break;
    case 0x0127: {
      const int16_t N = R.S(0);
      const int64_t Keep = N < 0 ? int64_t(SavedMaps.size()) + N : int64_t(N) - 1;
      if (Keep >= 0 && Keep < int64_t(SavedMaps.size())) {
        Map = SavedMaps[size_t(Keep)];
        SavedMaps.resize(size_t(Keep));
      }
      break;
    }
    default: break;
  }
}

void TConverter::Record(const TWmfRec& R) {
  Track(R);
  switch (R.Func) {
    // ---- state
    case 0x0102: Out.Value(EMR_SETBKMODE, R.W(0)); break;
    case 0x0103: Out.Value(EMR_SETMAPMODE, R.W(0)); break;
    case 0x0104: Out.Value(EMR_SETROP2, R.W(0)); break;
    case 0x0106: Out.Value(EMR_SETPOLYFILLMODE, R.W(0)); break;
    case 0x0107: Out.Value(EMR_SETSTRETCHBLTMODE, R.W(0)); break;
    case 0x012E:
      TextAlign = R.W(0);
      Out.Value(EMR_SETTEXTALIGN, TextAlign);
      break;
    case 0x0201: Out.Value(EMR_SETBKCOLOR, R.D(0)); break;
    case 0x0209: Out.Value(EMR_SETTEXTCOLOR, R.D(0)); break;
    case 0x020B:
      if (!HaveWindowOrg) {
        HaveWindowOrg = true;
        FirstWOX = R.S(1);
        FirstWOY = R.S(0);
      }
      Out.Pair(EMR_SETWINDOWORGEX, R.S(1), R.S(0));
      break;
    case 0x020C:
      if (!HaveWindowExt && R.S(0) != 0 && R.S(1) != 0) {
        HaveWindowExt = true;
        FirstWEX = R.S(1);
        FirstWEY = R.S(0);
      }
      Out.Pair(EMR_SETWINDOWEXTEX, R.S(1), R.S(0));
      break;
    case 0x020D: Out.Pair(EMR_SETVIEWPORTORGEX, R.S(1), R.S(0)); break;
    case 0x020E: Out.Pair(EMR_SETVIEWPORTEXTEX, R.S(1), R.S(0)); break;
    case 0x020F:  // offset window origin
      Map.WOX = Clamp32(int64_t(Map.WOX) + R.S(1));
      Map.WOY = Clamp32(int64_t(Map.WOY) + R.S(0));
      Out.Pair(EMR_SETWINDOWORGEX, Map.WOX, Map.WOY);
      break;
    case 0x0211:  // offset viewport origin
      Map.VOX = Clamp32(int64_t(Map.VOX) + R.S(1));
      Map.VOY = Clamp32(int64_t(Map.VOY) + R.S(0));
      Out.Pair(EMR_SETVIEWPORTORGEX, Map.VOX, Map.VOY);
      break;
    case 0x0410:    // scale window extent
    case 0x0412: {  // scale viewport extent
      const int32_t YD = R.S(0), YN = R.S(1), XD = R.S(2), XN = R.S(3);
      if (XD != 0 && YD != 0) {
        int32_t& EX = R.Func == 0x0410 ? Map.WEX : Map.VEX;
        int32_t& EY = R.Func == 0x0410 ? Map.WEY : Map.VEY;
        const int32_t NX = Clamp32(int64_t(EX) * XN / XD), NY = Clamp32(int64_t(EY) * YN / YD);
        if (NX != 0 && NY != 0) {
          EX = NX;
          EY = NY;
        }
      }
      Out.Begin(R.Func == 0x0410 ? EMR_SCALEWINDOWEXTEX : EMR_SCALEVIEWPORTEXTEX);
      Out.I32(XN);
      Out.I32(XD);
      Out.I32(YN);
      Out.I32(YD);
      Out.End();
      break;
    }
    case 0x001E:
      ++SaveDepth;
      Out.Begin(EMR_SAVEDC);
      Out.End();
      break;
    case 0x0127: {
      // Absolute levels become relative ones.
      const int16_t N = R.S(0);
      const int64_t Rel = N < 0 ? N : int64_t(N) - SaveDepth - 1;
      if (Rel >= 0 || -Rel > SaveDepth) break;
      SaveDepth += Rel;
      Out.Value(EMR_RESTOREDC, static_cast<uint32_t>(static_cast<int32_t>(Rel)));
      break;
    }

    // ---- clipping
    case 0x0415:
    case 0x0416: {
      const TRect B{R.S(3), R.S(2), R.S(1), R.S(0)};
      Out.Box(R.Func == 0x0415 ? EMR_EXCLUDECLIPRECT : EMR_INTERSECTCLIPRECT, B);
      break;
    }
    case 0x0220: Out.Pair(EMR_OFFSETCLIPRGN, R.S(1), R.S(0)); break;
    case 0x012C: {
      const uint32_t I = R.W(0);
      if (Used(I) && Slots[I].Kind == TSlotKind::Region) {
        SelectObject(I);
      } else {
        Out.Begin(EMR_EXTSELECTCLIPRGN);  // the whole surface again
        Out.U32(0);
        Out.U32(5);
        Out.End();
      }
      break;
    }

    // ---- objects
    case 0x012D: SelectObject(R.W(0)); break;
    case 0x01F0: DeleteObject(R.W(0)); break;
    case 0x02FA: CreatePen(R); break;
    case 0x02FC: CreateBrush(R); break;
    case 0x02FB: CreateFont(R); break;
    case 0x0142: CreateDibBrush(R); break;
    case 0x01F9: CreateBitmapBrush(R); break;
    case 0x06FF: CreateRegion(R); break;
    case 0x00F7: {
      const int32_t I = NewSlot();
      if (I >= 0) Slots[size_t(I)] = TSlot(TSlotKind::Palette);
      break;
    }

    // ---- drawing
    case 0x0213: {
      const int32_t Y = R.S(0), X = R.S(1);
      Drawn.Add(X, Y);
      Out.Pair(EMR_LINETO, X, Y);
      break;
    }
    case 0x0214: {
      const int32_t Y = R.S(0), X = R.S(1);
      Drawn.Add(X, Y);
      Out.Pair(EMR_MOVETOEX, X, Y);
      break;
    }
    case 0x041F: {
      const uint32_t Color = R.D(0);
      const int32_t Y = R.S(2), X = R.S(3);
      Drawn.Add(X, Y);
      Out.Begin(EMR_SETPIXELV);
      Out.I32(X);
      Out.I32(Y);
      Out.U32(Color);
      Out.End();
      break;
    }
    case 0x0418: Out.Box(EMR_ELLIPSE, BoxParams(R, 0)); break;
    case 0x041B: Out.Box(EMR_RECTANGLE, BoxParams(R, 0)); break;
    case 0x061C: {
      const int32_t H = R.S(0), W = R.S(1);
      Out.Begin(EMR_ROUNDRECT);
      Out.Rect(BoxParams(R, 2));
      Out.I32(W);
      Out.I32(H);
      Out.End();
      break;
    }
    case 0x0817:
    case 0x081A:
    case 0x0830: {
      const int32_t YE = R.S(0), XE = R.S(1), YS = R.S(2), XS = R.S(3);
      Out.Begin(R.Func == 0x0817 ? EMR_ARC : R.Func == 0x081A ? EMR_PIE : EMR_CHORD);
      Out.Rect(BoxParams(R, 4));
      Out.I32(XS);
      Out.I32(YS);
      Out.I32(XE);
      Out.I32(YE);
      Out.End();
      break;
    }
    case 0x0324: Poly(R, EMR_POLYGON16); break;
    case 0x0325: Poly(R, EMR_POLYLINE16); break;
    case 0x0538: PolyPolygon(R); break;
    case 0x0419:    // flood fill: colour, y, x
    case 0x0548: {  // extended: mode, colour, y, x
      const bool Ext = R.Func == 0x0548;
      const uint32_t Mode = Ext ? R.W(0) : 0;
      const uint32_t Color = R.D(Ext ? 1 : 0);
      const int32_t Y = R.S(Ext ? 3 : 2), X = R.S(Ext ? 4 : 3);
      Out.Begin(53);  // EXTFLOODFILL
      Out.I32(X);
      Out.I32(Y);
      Out.U32(Color);
      Out.U32(Mode);
      Out.End();
      break;
    }

    // ---- regions
    case 0x0228:    // fill: region, brush
    case 0x0429:    // frame: region, brush, height, width
    case 0x012A:    // invert: region
    case 0x012B: {  // paint: region
      const uint32_t I = R.W(0);
      if (!Used(I) || Slots[I].Kind != TSlotKind::Region) break;
      const bool WithBrush = R.Func == 0x0228 || R.Func == 0x0429;
      uint32_t Brush = 0;
      if (WithBrush) {
        Brush = R.W(1);
        if (!Used(Brush) || Slots[Brush].Kind != TSlotKind::Brush) break;
      }
      constexpr uint32_t EmrFrameRgn = 72;
      Out.Begin(R.Func == 0x0228   ? EMR_FILLRGN
                : R.Func == 0x0429 ? EmrFrameRgn
                : R.Func == 0x012A ? EMR_INVERTRGN
                                   : EMR_PAINTRGN);
      Out.Rect(Slots[I].Bound);
      Out.U32(0);
      if (WithBrush) Out.U32(Brush + 1);
      if (R.Func == 0x0429) {
        Out.I32(R.S(3));
        Out.I32(R.S(2));
      }
      const uint32_t DataAt = Out.Here();
      RegionData(Slots[I], false);
      Patch32(24, Out.Here() - DataAt);
      Out.End();
      break;
    }

    // ---- text
    case 0x0521: {
      // Length, string (padded to words), y, x.
      const int16_t Len = R.S(0);
      if (Len <= 0) break;
      const uint64_t Padded = (uint64_t(Len) + 1) & ~uint64_t(1);
      const uint8_t* Str = R.Bytes(2, uint64_t(Len), "the text");
      const uint64_t After = (2 + Padded) / 2;
      Text(R, R.S(After + 1), R.S(After), 0, nullptr, Str, uint32_t(Len), nullptr);
      break;
    }
    case 0x0A32: {
      // y, x, length, options, [rectangle], string (padded), [advances].
      const int32_t Y = R.S(0), X = R.S(1);
      const int16_t Len = R.S(2);
      const uint16_t Options = R.W(3);
      uint64_t At = 8;
      TRect Clip{};
      const bool HasRect = (Options & (EtoOpaque | EtoClipped)) != 0;
      if (HasRect) {
        Clip = {R.S(4), R.S(5), R.S(6), R.S(7)};
        At += 8;
      }
      if (Len <= 0) {
        if (HasRect) Text(R, X, Y, Options, &Clip, nullptr, 0, nullptr);
        break;
      }
      const uint8_t* Str = R.Bytes(At, uint64_t(Len), "the text");
      const uint64_t DxAt = At + ((uint64_t(Len) + 1) & ~uint64_t(1));
      const bool HasDx = DxAt <= R.ParamBytes() && R.ParamBytes() - DxAt >= uint64_t(Len) * 2;
      const uint8_t* Dx = HasDx ? R.P + 6 + DxAt : nullptr;
      Text(R, X, Y, Options, HasRect ? &Clip : nullptr, Str, uint32_t(Len), Dx);
      break;
    }

    // ---- bitmaps
    case 0x061D: {
      // Pattern blit: rop, h, w, y, x.
      const uint32_t Rop = R.D(0);
      PatternBlit(R.S(5), R.S(4), R.S(3), R.S(2), Rop);
      break;
    }
    case 0x0922:
    case 0x0940:
    case 0x0B23:
    case 0x0B41: Blit(R); break;
    case 0x0F43: StretchDib(R); break;
    case 0x0D33: SetDibToDevice(R); break;

    default: break;  // escapes, palettes and what has no enhanced form
  }
}

std::vector<uint8_t> TConverter::Run(uint64_t& UsedBytes) {
  uint64_t Base = 0;
  bool Placeable = false;
  TRect Box{};
  int32_t Inch = 1440;
  if (Size >= 4 && Get32(Data) == PlaceableKey) {
    if (Size < PlaceableSize) FailFile("the placeable header is cut short");
    Placeable = true;
    Box = {static_cast<int16_t>(Get16(Data + 6)), static_cast<int16_t>(Get16(Data + 8)),
           static_cast<int16_t>(Get16(Data + 10)), static_cast<int16_t>(Get16(Data + 12))};
    Inch = Get16(Data + 14);
    if (Inch == 0) FailFile("the placeable header gives 0 units per inch");
    KnownWindow = Box.Right != Box.Left && Box.Bottom != Box.Top;
    Base = PlaceableSize;
  }
  if (Size - Base < WmfHeaderWords * 2) FailFile("the header is cut short");
  const uint8_t* H = Data + Base;
  const uint16_t Type = Get16(H), HeaderWords = Get16(H + 2), Version = Get16(H + 4);
  if ((Type != 1 && Type != 2) || HeaderWords != WmfHeaderWords)
    FailFile("header of type " + std::to_string(Type) + " and " + std::to_string(HeaderWords) +
             " words (type 1 or 2 of 9 words expected)");
  if (Version != 0x100 && Version != 0x300) FailFile("version " + Hex4(Version) + " (0x0100 or 0x0300 expected)");
  const uint64_t Words = uint64_t(Get16(H + 6)) | (uint64_t(Get16(H + 8)) << 16);
  const uint32_t Objects = std::min<uint32_t>(Get16(H + 10), 0xFFFE);
  if (Words < WmfHeaderWords) FailFile("a size of " + std::to_string(Words) + " words is smaller than the header");
  // Writers that count the placeable header in the size state more bytes
  // than there are: such a file is whole when its end record comes before
  // the end of the bytes.
  const bool Short = Words * 2 > Size - Base;
  Slots.resize(Objects);
  for (uint32_t I = 0; I < Objects; ++I) Free.insert(Free.end(), I);

  const uint64_t End = Short ? Size : Base + Words * 2;
  bool Ended = false;
  uint64_t Off = Base + WmfHeaderWords * 2;
  uint64_t Index = 0;
  while (Off < End) {
    if (End - Off < 6)
      FailFile(std::to_string(End - Off) + " bytes at offset " + std::to_string(Off) + " are too few for a record");
    const uint64_t RecWords = Get32(Data + Off);
    const TWmfRec R{Data + Off, RecWords * 2, Get16(Data + Off + 4), Off, Index};
    if (RecWords < 3) R.Fail("record size of " + std::to_string(RecWords) + " words (at least 3 expected)");
    if (RecWords * 2 > End - Off) R.Fail("record size of " + std::to_string(RecWords) + " words runs past the end");
    if (R.Func == 0) {
      Off += R.Size;
      Ended = true;
      break;
    }
    Record(R);
    Off += R.Size;
    ++Index;
  }
  if (Short && !Ended)
    FailFile("truncated: the header states " + std::to_string(Words * 2) + " bytes, " + std::to_string(Size - Base) +
             " are present");
  UsedBytes = Short ? Off : End;

  // The initial window and its viewport.
  int32_t WOX = 0, WOY = 0, WEX = 0, WEY = 0;
  if (Placeable && Box.Right != Box.Left && Box.Bottom != Box.Top) {
    WOX = Box.Left;
    WOY = Box.Top;
    WEX = Box.Right - Box.Left;
    WEY = Box.Bottom - Box.Top;
  } else if (HaveWindowExt) {
    WOX = FirstWOX;
    WOY = FirstWOY;
    WEX = FirstWEX;
    WEY = FirstWEY;
  } else if (Drawn.Any) {
    WOX = Clamp32(Floor(Drawn.L));
    WOY = Clamp32(Floor(Drawn.T));
    WEX = Clamp32(std::max<int64_t>(Ceil(Drawn.R) - WOX, 1));
    WEY = Clamp32(std::max<int64_t>(Ceil(Drawn.B) - WOY, 1));
  } else {
    WEX = WEY = 1;
  }
  if (!Placeable) Inch = 1440;
  const int32_t Ppi = ScreenPixelsPerInch > 0 ? ScreenPixelsPerInch : 96;
  const double AbsW = std::fabs(double(WEX)), AbsH = std::fabs(double(WEY));
  const int32_t VEX = Clamp32(std::max<int64_t>(Round(AbsW * Ppi / Inch), 1));
  const int32_t VEY = Clamp32(std::max<int64_t>(Round(AbsH * Ppi / Inch), 1));

  TEmfOut Start(Limit());
  Start.Value(EMR_SETMAPMODE, 8);
  Start.Pair(EMR_SETWINDOWORGEX, WOX, WOY);
  Start.Pair(EMR_SETWINDOWEXTEX, WEX, WEY);
  Start.Pair(EMR_SETVIEWPORTORGEX, 0, 0);
  Start.Pair(EMR_SETVIEWPORTEXTEX, VEX, VEY);

  const uint64_t Total = uint64_t(EnhMetaHeaderExt2Size) + Start.B.size() + Out.B.size() + 20;
  if (Total > Limit())
    throw EReadError("Windows metafile: its enhanced form exceeds " + std::to_string(Limit()) + " bytes");
  TEmfOut All(Limit());
  All.B.reserve(size_t(Total));
  All.Begin(EMR_HEADER);
  All.Rect({0, 0, VEX - 1, VEY - 1});
  // The frame in 0.01 mm.
  All.Rect({0, 0, Clamp32(Round(AbsW * 2540.0 / Inch)), Clamp32(Round(AbsH * 2540.0 / Inch))});
  All.U32(ENHMETA_SIGNATURE);
  All.U32(ENHMETA_VERSION);
  All.U32(static_cast<uint32_t>(Total));
  All.U32(Start.Records + Out.Records + 2);
  All.U16(static_cast<uint16_t>(Objects + 1));
  All.U16(0);
  All.U32(0);  // no description
  All.U32(0);
  All.U32(0);  // no palette
  All.I32(20 * Ppi);
  All.I32(15 * Ppi);
  All.I32(508);
  All.I32(381);
  All.U32(0);  // no pixel format
  All.U32(0);
  All.U32(0);  // no OpenGL
  All.I32(508000);
  All.I32(381000);
  All.End();
  All.Raw(Start.B.data(), Start.B.size());
  All.Raw(Out.B.data(), Out.B.size());
  All.Begin(EMR_EOF);
  All.U32(0);  // no palette entries
  All.U32(16);
  All.U32(20);  // the record's size again
  All.End();
  return std::move(All.B);
}

}  // namespace

bool IsWindowsMetafileSignature(const void* Data, std::size_t Size) noexcept {
  if (!Data || Size < 4) return false;
  const auto* P = static_cast<const uint8_t*>(Data);
  if (Get32(P) == PlaceableKey) return true;
  if (Size < 6) return false;
  const uint16_t Type = Get16(P), Words = Get16(P + 2), Version = Get16(P + 4);
  return (Type == 1 || Type == 2) && Words == WmfHeaderWords && (Version == 0x100 || Version == 0x300);
}

std::vector<uint8_t> ConvertWindowsMetafile(const uint8_t* Data, std::size_t Size, std::size_t* UsedBytes) {
  if (!Data || !IsWindowsMetafileSignature(Data, Size)) throw EReadError("Not a Windows metafile");
  TConverter C(Data, Size);
  uint64_t Used = 0;
  std::vector<uint8_t> Out = C.Run(Used);
  if (UsedBytes) *UsedBytes = static_cast<std::size_t>(Used);
  return Out;
}

}  // namespace qd
