/*
 * Implements the picture classes: a raster bitmap over a TDib, JPEG and PNG pictures built on such
 * a bitmap, and a TPicture that holds one graphic and finds its class by file extension. TBitmap
 * keeps two copies of its pixels: the TDib, and a TSurface that its canvas draws on. The private
 * Sync field records which copy is newer, and each reader calls FlushCanvas first. TJpegImage
 * keeps the encoded bytes and a decoded bitmap; clearing the bytes means the picture is encoded
 * again the next time the data is needed. TPicture owns its graphic, routes the graphic's changes
 * into its own OnChange, and looks up classes in a format registry that is built the first time it
 * is used.
 */
#include "platform/Graphics.h"

#include <algorithm>
#include <cstring>

#include "platform/Bmp.h"
#include "platform/Icon.h"
#include "platform/Jpeg.h"
#include "platform/Metafile.h"
#include "platform/Png.h"
#include "platform/SafeSave.h"

namespace qd {

// These class-info records let TPicture make a new graphic from a class record through Create,
// both when copying a graphic and when loading a file by its extension.
QD_CLASS_INFO(TGraphic, TObject)
QD_CLASS_INFO_CREATABLE(TBitmap, TGraphic)
QD_CLASS_INFO_CREATABLE(TJpegImage, TGraphic)
QD_CLASS_INFO_CREATABLE(TPngImage, TGraphic)
QD_CLASS_INFO_CREATABLE(TPicture, TObject)

namespace {

// A null source still gets a name in the error message.
std::string NameOf(const TObject* O) {
  return O ? O->ClassName() : "nil";
}

// Always raises; this is the common failure at the end of each Assign/AssignTo chain.
[[noreturn]] void CannotAssign(const TObject* Source, const TObject& Dest) {
  throw EConvertError("Cannot assign a " + NameOf(Source) + " to a " + Dest.ClassName());
}

// The bit count and masks a pixel format stands for.
void FormatLayout(TPixelFormat Format, uint16_t& Bits, TDibMasks& Masks) {
  // Masks is written only for the 16- and 32-bit formats; for the palette and 24-bit formats it is
  // left as the caller passed it. pfDevice takes the same 32-bit 8-8-8 layout as pf32bit, and
  // pfCustom or any other value raises.
  switch (Format) {
    case pf1bit: Bits = 1; break;
    case pf4bit: Bits = 4; break;
    case pf8bit: Bits = 8; break;
    case pf15bit: Bits = 16; Masks = Masks555; break;
    case pf16bit: Bits = 16; Masks = Masks565; break;
    case pf24bit: Bits = 24; break;
    case pfDevice:
    case pf32bit: Bits = 32; Masks = Masks888; break;
    default: throw EInvalidGraphic("Invalid pixel format");
  }
}

}  // namespace

// At 32 bits, masks with or without the alpha channel both count as pf32bit. At 16 bits, any masks
// other than 5-5-5 and 5-6-5 give pfCustom, as does any bit count not listed.
TPixelFormat PixelFormatOfDib(const TDib& D) noexcept {
  switch (D.GetBitCount()) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16:
      if (D.GetMasks() == Masks555) return pf15bit;
      if (D.GetMasks() == Masks565) return pf16bit;
      return pfCustom;
    case 24: return pf24bit;
    case 32:
      if (D.GetMasks() == Masks888 || D.GetMasks() == Masks8888) return pf32bit;
      return pfCustom;
    default: return pfCustom;
  }
}

// The division works on absolute values, adding half the divisor before dividing, so halves round
// away from zero. Then the sign is restored. Example: MulDiv(-3, 5, 2) gives p = -15, q = (15 + 1)
// / 2 = 8, and the signs differ, so the result is -8.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) noexcept {
  if (C == 0) return -1;
  const int64_t p = int64_t(A) * int64_t(B);
  const int64_t ap = p < 0 ? -p : p, ac = C < 0 ? -int64_t(C) : int64_t(C);
  const int64_t q = (ap + ac / 2) / ac;
  const int64_t r = ((p < 0) != (C < 0)) ? -q : q;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return static_cast<int32_t>(r);
}

namespace {

// A new bitmap of the given size, bit count and masks.
TDib MakeLike(int32_t W, int32_t H, uint16_t Bits, const TDibMasks& Masks) {
  TDib d(W, H, Bits);
  if (Bits == 16 || Bits == 32) d.SetMasks(Masks);
  return d;
}

// Fills every pixel with one raw value.
void FillRaw(TDib& D, uint32_t Raw) {
  // Only row 0 is filled pixel by pixel; each later row is a byte copy of it, padding included. An
  // empty bitmap has no row 0 to copy from, so it returns early.
  if (D.Empty()) return;
  for (int32_t x = 0; x < D.GetWidth(); ++x) D.SetRawPixel(x, 0, Raw);
  for (int32_t y = 1; y < D.GetHeight(); ++y) std::memcpy(D.ScanLine(y), D.ScanLine(0), D.GetRowSize());
}

// ASCII letters only; every other byte, including non-ASCII ones, is kept unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ".PNG" becomes "png"; only one leading dot is removed.
std::string NormalExtension(const std::string& Extension) {
  std::string e = Lower(Extension);
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  return e;
}

}  // namespace

// The table is indexed by the enum's value, so its order must follow TPixelFormat. For example,
// pf15bit = 4 gives bits[4] = 16. Values above pfCustom give 0 instead of reading past the table.
uint16_t PixelFormatBitCount(TPixelFormat Format) noexcept {
  static const uint16_t bits[] = {0, 1, 4, 8, 16, 16, 24, 32, 0};
  return Format <= pfCustom ? bits[Format] : 0;
}

bool StretchDIBits(TDeviceContext& DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                   int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const TDib& Dib, uint32_t Rop) {
  if (SrcWidth == 0 || SrcHeight == 0 || DestWidth == 0 || DestHeight == 0 || Dib.Empty()) return false;
  // Source rows count from the bottom: in top-down picture rows the source
  // rectangle starts at row Height - YSrc - SrcHeight and keeps its signed
  // height, so that a negative size still mirrors.
  const int64_t sx = XSrc, sw = SrcWidth, sh = SrcHeight;
  // Worked example: Height 100, YSrc 10 and SrcHeight 20 give top = 70, so the source covers
  // picture rows 70 to 90.
  const int64_t top = int64_t(Dib.GetHeight()) - YSrc - sh;
  // Clamping keeps the converted part inside the bitmap even when the source rectangle reaches
  // past its edges or has a negative size.
  auto clampX = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, Dib.GetWidth())); };
  auto clampY = [&](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, Dib.GetHeight())); };
  const TRect part{clampX(std::min(sx, sx + sw)), clampY(std::min(top, top + sh)), clampX(std::max(sx, sx + sw)),
                   clampY(std::max(top, top + sh))};
  // A rectangle that misses the bitmap counts as success (true). Only zero sizes or an empty
  // bitmap return false.
  if (part.IsEmpty()) return true;  // nothing of the bitmap lies in the source rectangle
  // Only the part the source rectangle covers is converted.
  const TSurface src = Dib.ToSurface(part);
  // The source offsets are given relative to the converted part, so the whole source rectangle
  // still maps onto the whole destination. The offsets are negative when that rectangle starts
  // outside the bitmap.
  return DC.StretchSurface(XDest, YDest, DestWidth, DestHeight, src, static_cast<int32_t>(sx - part.Left),
                           static_cast<int32_t>(top - part.Top), SrcWidth, SrcHeight, Rop);
}

// ------------------------------------------------------------------ TGraphic

void TGraphic::Assign(const TObject* Source) {
  // Double dispatch: the source's AssignTo knows how to write itself into this class. The base
  // AssignTo raises, so any pair that neither side handles ends in EConvertError.
  if (Source && Source->Is<TGraphic>()) {
    static_cast<const TGraphic*>(Source)->AssignTo(*this);
    return;
  }
  CannotAssign(Source, *this);
}

void TGraphic::AssignTo(TObject& Dest) const {
  CannotAssign(this, Dest);
}

// Width is set first, then height, through the subclass's own setters.
void TGraphic::SetSize(int32_t NewWidth, int32_t NewHeight) {
  SetWidth(NewWidth);
  SetHeight(NewHeight);
}

// Setting the same value raises no change event.
void TGraphic::SetTransparent(bool Value) {
  if (Value == Transparent) return;
  Transparent = Value;
  Changed();
}

// The subclass's LoadFromStream reads from the start of the opened file.
void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, TFileMode::OpenRead);
  LoadFromStream(f);
}

void TGraphic::SaveToFile(const std::string& FileName) const {
  // Into a new file renamed over the old one once whole: a save that fails
  // half-way (a full disk, a file size limit) leaves the old file.
  SaveReplacing(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

void TGraphic::LoadFromClipboardFormat(uint16_t, uint64_t, uint64_t) {
  throw Exception("Clipboard formats are not supported");
}

void TGraphic::SaveToClipboardFormat(uint16_t&, uint64_t&, uint64_t&) const {
  throw Exception("Clipboard formats are not supported");
}

// True goes through Changed, so OnChange fires. False only clears the flag and fires no event.
void TGraphic::SetModified(bool Value) {
  if (Value) Changed();
  else Modified = false;
}

// Every state change in the subclasses ends here. TPicture hooks this graphic's OnChange to pass
// the change on.
void TGraphic::Changed() {
  Modified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Message) {
  // Progress is reported only when a handler is set.
  if (OnProgress) OnProgress(this, Stage, PercentDone, RedrawNow, R, Message);
}

// ------------------------------------------------------------------ TBitmap

TBitmap::TBitmap() {
  // A 0 x 0, 32-bit bitmap. HandleType starts as bmDDB, so GetPixelFormat reports pfDevice.
  Dib.Create(0, 0, 32);
}

TBitmap::TBitmap(int32_t Width, int32_t Height, TPixelFormat Format) {
  uint16_t bits = 32;
  TDibMasks masks;
  // FormatLayout either sets bits or raises, so the starting value of bits is never used.
  FormatLayout(Format, bits, masks);
  Dib = MakeLike(0, 0, bits, masks);
  HandleType = Format == pfDevice ? bmDDB : bmDIB;
  // The empty bitmap of the chosen format is grown by Resize, which paints every new pixel white.
  Resize(Width, Height);
  Modified = false;
}

TBitmap::~TBitmap() = default;

// Const, because readers such as Draw and GetDib must pick up canvas drawing, which is why Dib,
// Surface and Sync are mutable. Only the DibStale state copies anything.
void TBitmap::FlushCanvas() const {
  if (Sync != TSync::DibStale) return;
  Dib.FromSurface(Surface);
  Sync = TSync::InSync;
}

// With a canvas, the surface is rebuilt at once and marked DibStale, because the caller may draw
// at any moment. Without one, the surface is rebuilt lazily by Draw or GetCanvas.
void TBitmap::PixelsChanged() {
  if (Canvas) {
    // A context handed out earlier keeps drawing on the new pixels.
    Surface = Dib.ToSurface();
    Canvas->SetSurface(&Surface);
    Sync = TSync::DibStale;
  } else {
    Sync = TSync::SurfaceStale;
  }
}

void TBitmap::Assign(const TObject* Source) {
  // A null source empties the bitmap.
  if (!Source) {
    Resize(0, 0);
    Changed();
    return;
  }
  if (Source->Is<TBitmap>()) {
    const auto* src = static_cast<const TBitmap*>(Source);
    if (src == this) return;
    // Flushing the source's canvas first means drawing done on the source's canvas is part of the
    // copy.
    src->FlushCanvas();
    Dib = src->Dib;
    HandleType = src->HandleType;
    Transparent = src->Transparent;
    FixedTransparentColor = src->FixedTransparentColor;
    TransparentMode = src->TransparentMode;
    PixelsChanged();
    Changed();
    return;
  }
  // Other graphics go through the base class to their AssignTo; for example, JPEG and PNG copy
  // their inner bitmap into this one.
  TGraphic::Assign(Source);
}

void TBitmap::Draw(TDeviceContext& DC, const TRect& R) const {
  if (GetEmpty() || R.Width() == 0 || R.Height() == 0) return;
  FlushCanvas();
  // After FlushCanvas the state is InSync or SurfaceStale, so this rebuild gives a surface that
  // matches the pixels.
  if (Sync == TSync::SurfaceStale) {
    Surface = Dib.ToSurface();
    Sync = TSync::InSync;
  }
  const int32_t w = Dib.GetWidth(), h = Dib.GetHeight();
  // Colour pictures are stretched by dropping or repeating pixels, whatever
  // mode the context is in; a monochrome one keeps the context's mode.
  const TStretchMode oldMode = DC.GetStretchBltMode();
  const bool setMode = !GetMonochrome() && oldMode != TStretchMode::ColorOnColor;
  if (setMode) DC.SetStretchBltMode(TStretchMode::ColorOnColor);
  // Restores the stretch mode on scope exit, even when a draw raises.
  struct TRestoreMode {
    TDeviceContext& Context;
    TStretchMode Mode;
    bool Active;
    ~TRestoreMode() {
      if (Active) Context.SetStretchBltMode(Mode);
    }
  } restore{DC, oldMode, setMode};
  if (Transparent) {
    // Pixels of the transparent colour let the destination show through.
    const uint32_t key = ColorToPixel(GetTransparentColor()) & 0x00FFFFFFu;
    TSurface masked = Surface;
    for (int32_t y = 0; y < h; ++y) {
      uint32_t* row = masked.Row(y);
      for (int32_t x = 0; x < w; ++x)
        if ((row[x] >> 24) == 0xFF && (row[x] & 0x00FFFFFFu) == key) row[x] = 0;
    }
    DC.AlphaBlendSurface(R.Left, R.Top, R.Width(), R.Height(), masked, 0, 0, w, h);
  } else if (Dib.HasAlpha()) {
    // Pixels with alpha are composed over the destination; pictures without alpha are copied
    // straight.
    DC.AlphaBlendSurface(R.Left, R.Top, R.Width(), R.Height(), Surface, 0, 0, w, h);
  } else {
    DC.StretchSurface(R.Left, R.Top, R.Width(), R.Height(), Surface, 0, 0, w, h, SRCCOPY);
  }
}

bool TBitmap::GetEmpty() const {
  // Either dimension being zero makes the bitmap empty.
  return Dib.GetWidth() == 0 || Dib.GetHeight() == 0;
}

int32_t TBitmap::GetWidth() const {
  return Dib.GetWidth();
}

int32_t TBitmap::GetHeight() const {
  return Dib.GetHeight();
}

void TBitmap::SetWidth(int32_t Value) {
  // An unchanged width does nothing. A negative width raises in Resize before anything changes.
  if (Value == Dib.GetWidth()) return;
  Resize(Value, Dib.GetHeight());
  Changed();
}

void TBitmap::SetHeight(int32_t Value) {
  if (Value == Dib.GetHeight()) return;
  Resize(Dib.GetWidth(), Value);
  Changed();
}

void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  // One Resize and one change event for both dimensions, where calling SetWidth and SetHeight
  // would give two.
  if (NewWidth == Dib.GetWidth() && NewHeight == Dib.GetHeight()) return;
  Resize(NewWidth, NewHeight);
  Changed();
}

// Resize does not call Changed; its callers do, except the sized constructor, which keeps Modified
// false.
void TBitmap::Resize(int32_t NewWidth, int32_t NewHeight) {
  if (NewWidth < 0 || NewHeight < 0) throw EArgumentError("Bitmap size must not be negative");
  FlushCanvas();
  // The new bitmap keeps the bit count and masks. At 8 bits or fewer it also keeps the colour
  // table, so the copied indices keep their colours.
  TDib n = MakeLike(NewWidth, NewHeight, Dib.GetBitCount(), Dib.GetMasks());
  if (Dib.GetBitCount() <= 8) n.SetColors(Dib.Colors().data(), Dib.Colors().size());
  n.XPelsPerMeter = Dib.XPelsPerMeter;
  n.YPelsPerMeter = Dib.YPelsPerMeter;
  if (!n.Empty()) {
    // For palette formats, white is the index of the nearest colour in the table. For the other
    // formats, white is taken as the raw value a 1 x 1 bitmap of the same layout stores for it.
    const uint32_t white = n.GetBitCount() <= 8 ? n.NearestColorIndex(0xFFFFFF) : 0;
    if (n.GetBitCount() <= 8) {
      FillRaw(n, white);
    } else {
      TDib one = MakeLike(1, 1, n.GetBitCount(), n.GetMasks());
      one.SetPixel(0, 0, 0xFFFFFFFFu);
      FillRaw(n, one.GetRawPixel(0, 0));
    }
    // The common part keeps its pixels: whole bytes first, then the pixels
    // that share a byte with new ones.
    const int32_t cw = std::min(NewWidth, Dib.GetWidth()), ch = std::min(NewHeight, Dib.GetHeight());
    // Example at 4 bits with cw = 5: wholeBytes = 5 * 4 / 8 = 2 and wholePixels = 2 * 8 / 4 = 4.
    // Pixel 4 shares a byte with new pixel 5, so it is copied on its own. At 1 bit with cw = 10,
    // one byte is copied and then pixels 8 and 9 one by one.
    const size_t wholeBytes = size_t(cw) * n.GetBitCount() / 8;
    const int32_t wholePixels = static_cast<int32_t>(wholeBytes * 8 / n.GetBitCount());
    for (int32_t y = 0; y < ch; ++y) {
      if (wholeBytes > 0) std::memcpy(n.ScanLine(y), Dib.ScanLine(y), wholeBytes);  // a 0-wide bitmap has no rows
      for (int32_t x = wholePixels; x < cw; ++x) n.SetRawPixel(x, y, Dib.GetRawPixel(x, y));
    }
  }
  Dib = std::move(n);
  // This comes after the swap, so a canvas receives the surface at the new size.
  PixelsChanged();
}

void TBitmap::LoadFromStream(TStream& Stream) {
  // Nothing left in the stream means an empty bitmap, which matches what SaveToStream writes for
  // one.
  if (Stream.Remaining() <= 0) {
    // An empty stream holds an empty bitmap (what saving one writes).
    Resize(0, 0);
    Changed();
    return;
  }
  // If ReadBmp raises, SetDib is never reached and the bitmap is unchanged.
  SetDib(ReadBmp(Stream));
}

void TBitmap::SaveToStream(TStream& Stream) const {
  if (GetEmpty()) return;
  // GetDib flushes the canvas, so canvas drawing is saved.
  WriteBmp(GetDib(), Stream);
}

TPixelFormat TBitmap::GetPixelFormat() const {
  if (HandleType == bmDDB) return pfDevice;
  return PixelFormatOfDib(Dib);
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == pfCustom) throw EInvalidGraphic("Cannot set a custom pixel format");
  uint16_t bits = 32;
  TDibMasks masks;
  FormatLayout(Value, bits, masks);
  const TBitmapHandleType handle = Value == pfDevice ? bmDDB : bmDIB;
  // At 32 bits, a bitmap with or without alpha masks counts as the same layout, so choosing
  // pf32bit or pfDevice keeps an existing alpha channel. For the palette formats, only the bit
  // count is compared.
  const bool sameLayout =
      Dib.GetBitCount() == bits && (bits == 16 ? Dib.GetMasks() == masks : true) &&
      (bits == 32 ? (Dib.GetMasks() == Masks888 || Dib.GetMasks() == Masks8888) : true);
  if (sameLayout) {
    // When only the handle type differs, no pixel is touched.
    if (handle != HandleType) {
      HandleType = handle;
      Changed();
    }
    return;
  }
  FlushCanvas();
  TDib n = MakeLike(Dib.GetWidth(), Dib.GetHeight(), bits, masks);
  n.XPelsPerMeter = Dib.XPelsPerMeter;
  n.YPelsPerMeter = Dib.YPelsPerMeter;
  // The conversion goes through a surface into the new layout. For example, pf24bit to pf16bit
  // gives 5-6-5 pixels. An empty bitmap has nothing to convert.
  if (!n.Empty()) n.FromSurface(Dib.ToSurface());
  Dib = std::move(n);
  HandleType = handle;
  PixelsChanged();
  Changed();
}

// This changes only what GetPixelFormat reports, not the pixels.
void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == HandleType) return;
  HandleType = Value;
  Changed();
}

bool TBitmap::GetMonochrome() const {
  // The table must be exactly black then white. A 1-bit bitmap with any other two colours is not
  // monochrome.
  return Dib.GetBitCount() == 1 && Dib.Colors().size() == 2 && Dib.Colors()[0] == 0 &&
         Dib.Colors()[1] == 0xFFFFFFu;
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == GetMonochrome()) return;
  if (Value) {
    FlushCanvas();
    TDib n = MakeLike(Dib.GetWidth(), Dib.GetHeight(), 1, {});
    n.XPelsPerMeter = Dib.XPelsPerMeter;
    n.YPelsPerMeter = Dib.YPelsPerMeter;
    if (!n.Empty()) n.FromSurface(Dib.ToSurface());
    Dib = std::move(n);
    HandleType = bmDIB;
    PixelsChanged();
    Changed();
  } else {
    // This branch is reached only from a monochrome bitmap, which becomes 24 bits.
    SetPixelFormat(pf24bit);
  }
}

TColor TBitmap::GetTransparentColor() const {
  // An empty bitmap has no pixel to sample, so it falls back to the fixed colour even in tmAuto
  // mode.
  if (TransparentMode == tmFixed || GetEmpty()) return FixedTransparentColor;
  return PixelToColor(GetDib().GetPixel(0, Dib.GetHeight() - 1));
}

void TBitmap::SetTransparentColor(TColor Value) {
  // The top byte is cleared, and the mode switches to tmFixed. The change fires even when the
  // colour is the same.
  FixedTransparentColor = Value & 0x00FFFFFFu;
  TransparentMode = tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode Value) {
  if (Value == TransparentMode) return;
  TransparentMode = Value;
  Changed();
}

uint8_t* TBitmap::GetScanLine(int32_t Row) {
  // The flush comes first so that the returned row holds canvas drawing. ScanLine raises before
  // any state changes.
  FlushCanvas();
  uint8_t* p = Dib.ScanLine(Row);  // raises outside the bitmap
  HandleType = bmDIB;
  // The caller may write into the row, so the surface must be rebuilt before its next use.
  Sync = TSync::SurfaceStale;
  return p;
}

TDeviceContext& TBitmap::GetCanvas() {
  // The canvas is made on first use and then kept. Its surface pointer stays on the Surface
  // member, which later assignments overwrite in place.
  if (!Canvas) Canvas = std::make_unique<TDeviceContext>(&Surface);
  if (Sync == TSync::SurfaceStale) {
    Surface = Dib.ToSurface();
    Canvas->SetSurface(&Surface);
  }
  // The caller may draw from now on.
  Sync = TSync::DibStale;
  return *Canvas;
}

const TDib& TBitmap::GetDib() const {
  FlushCanvas();
  return Dib;
}

void TBitmap::SetDib(TDib Value) {
  FlushCanvas();
  Dib = std::move(Value);
  HandleType = bmDIB;
  PixelsChanged();
  Changed();
}

TSurface TBitmap::ToSurface() const {
  FlushCanvas();
  // After FlushCanvas the state is InSync or SurfaceStale. In the stale case a fresh surface is
  // converted without updating the cache.
  if (Sync == TSync::InSync) return Surface;
  return Dib.ToSurface();
}

int32_t TBitmap::GetColorTable(uint32_t* Dest, int32_t Count) const {
  if (Count <= 0) return 0;
  const auto& t = Dib.Colors();
  // Copies the smaller of Count and the table size, so 0 for formats without a table. Dest must
  // hold at least that many entries.
  const int32_t n = std::min<int32_t>(Count, static_cast<int32_t>(t.size()));
  std::copy_n(t.begin(), n, Dest);
  return n;
}

int32_t TBitmap::SetColorTable(const uint32_t* Source, int32_t Count) {
  // Bitmaps without a colour table are left unchanged and report 0.
  if (Count <= 0 || Dib.Colors().empty()) return 0;
  FlushCanvas();
  // Example: Count 300 on an 8-bit bitmap whose table has 256 entries passes 256 entries.
  const int32_t n = std::min<int32_t>(Count, static_cast<int32_t>(Dib.Colors().size()));
  Dib.SetColors(Source, static_cast<size_t>(n));
  PixelsChanged();
  Changed();
  return n;
}

// ------------------------------------------------------------------ TJpegImage

TJpegImage::TJpegImage() = default;
TJpegImage::~TJpegImage() = default;

void TJpegImage::Assign(const TObject* Source) {
  if (Source && Source->Is<TJpegImage>()) {
    const auto* src = static_cast<const TJpegImage*>(Source);
    if (src == this) return;
    // The encoded bytes are shared by value. GetBitmap makes an empty bitmap on the source when it
    // has none, so the copy always has one.
    Data = src->Data;
    Bitmap = std::make_unique<TBitmap>();
    Bitmap->Assign(&src->GetBitmap());
    CompressionQuality = src->CompressionQuality;
    Grayscale = src->Grayscale;
    Changed();
    return;
  }
  if (Source && Source->Is<TBitmap>()) {
    auto b = std::make_unique<TBitmap>();
    b->Assign(Source);
    Bitmap = std::move(b);
    // Clearing the bytes means the bitmap is encoded on the next save or GetData.
    Data.clear();
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TJpegImage::AssignTo(TObject& Dest) const {
  if (Dest.Is<TBitmap>()) {
    // Only the decoded picture goes into the bitmap; the encoded bytes are not copied.
    static_cast<TBitmap&>(Dest).Assign(&GetBitmap());
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TJpegImage::Draw(TDeviceContext& DC, const TRect& R) const {
  // With no picture loaded, an empty bitmap is made, which draws nothing.
  GetBitmap().Draw(DC, R);
}

bool TJpegImage::GetEmpty() const {
  return !Bitmap || Bitmap->GetEmpty();
}

int32_t TJpegImage::GetWidth() const {
  return Bitmap ? Bitmap->GetWidth() : 0;
}

int32_t TJpegImage::GetHeight() const {
  return Bitmap ? Bitmap->GetHeight() : 0;
}

// Both setters are deliberately empty, so the size stays that of the decoded picture.
void TJpegImage::SetWidth(int32_t) {}
void TJpegImage::SetHeight(int32_t) {}

void TJpegImage::LoadFromStream(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  // Everything from the current position to the end of the stream is read. The size limit is
  // checked before allocating the buffer.
  const int64_t size = Stream.GetSize() - base;
  if (size <= 0) throw EReadError("Not a JPEG file: the stream is empty");
  if (size > MaxImageBytes)
    throw EReadError("JPEG file larger than the allowed " + std::to_string(MaxImageBytes) + " bytes");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  Stream.ReadBuffer(bytes.data(), size);
  size_t used = 0;
  TDib dib = DecodeJpeg(bytes.data(), bytes.size(), &used);  // raises before anything changes
  // Only the bytes the decoder used are kept, and the stream is left just after them. Example:
  // 1000 bytes from position 0 with 800 used leaves the position at 800, and Data holds 800 bytes.
  bytes.resize(used);
  Stream.SetPosition(base + static_cast<int64_t>(used));
  auto b = std::make_unique<TBitmap>();
  b->SetDib(std::move(dib));
  Bitmap = std::move(b);
  Data = std::move(bytes);
  Changed();
}

void TJpegImage::SaveToStream(TStream& Stream) const {
  // Encoding happens only when no bytes are held. An image with no picture writes nothing.
  if (Data.empty()) Compress();
  if (!Data.empty()) Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TJpegImage::SetCompressionQuality(int32_t Value) {
  // Quality is clamped: 0 becomes 1 and 150 becomes 100. Clearing Data makes the next save encode
  // with the new value.
  Value = std::clamp(Value, 1, 100);
  if (Value == CompressionQuality) return;
  CompressionQuality = Value;
  if (Bitmap) Data.clear();  // encoded again when saved
}

void TJpegImage::SetGrayscale(bool Value) {
  if (Value == Grayscale) return;
  Grayscale = Value;
  if (Bitmap) Data.clear();
}

void TJpegImage::Compress() const {
  // An empty or missing picture leaves Data as it is. GetDib includes canvas drawing in what is
  // encoded.
  if (!Bitmap || Bitmap->GetEmpty()) return;
  Data = EncodeJpeg(Bitmap->GetDib(), CompressionQuality, Grayscale);
}

const TBitmap& TJpegImage::GetBitmap() const {
  // Made on first use, so callers always get a bitmap, possibly an empty one.
  if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
  return *Bitmap;
}

const std::vector<uint8_t>& TJpegImage::GetData() const {
  if (Data.empty()) Compress();
  return Data;
}

// ------------------------------------------------------------------ TPngImage

TPngImage::TPngImage() {
  // This makes the inner bitmap a 24-bit device-independent bitmap, so a new PNG image does not
  // report pfDevice.
  Bitmap.SetPixelFormat(pf24bit);
}

TPngImage::~TPngImage() = default;

void TPngImage::Assign(const TObject* Source) {
  if (Source && Source->Is<TPngImage>()) {
    if (Source == this) return;
    // The inner bitmap's own change event is not linked to this image, so each method here calls
    // Changed itself.
    Bitmap.Assign(&static_cast<const TPngImage*>(Source)->Bitmap);
    Changed();
    return;
  }
  if (Source && Source->Is<TBitmap>()) {
    Bitmap.Assign(Source);
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TPngImage::AssignTo(TObject& Dest) const {
  if (Dest.Is<TBitmap>()) {
    static_cast<TBitmap&>(Dest).Assign(&Bitmap);
    return;
  }
  TGraphic::AssignTo(Dest);
}

void TPngImage::Draw(TDeviceContext& DC, const TRect& R) const {
  Bitmap.Draw(DC, R);
}

bool TPngImage::GetEmpty() const {
  return Bitmap.GetEmpty();
}

int32_t TPngImage::GetWidth() const {
  return Bitmap.GetWidth();
}

int32_t TPngImage::GetHeight() const {
  return Bitmap.GetHeight();
}

void TPngImage::SetWidth(int32_t Value) {
  // The change event fires even when the width was unchanged.
  Bitmap.SetWidth(Value);
  Changed();
}

void TPngImage::SetHeight(int32_t Value) {
  Bitmap.SetHeight(Value);
  Changed();
}

void TPngImage::LoadFromStream(TStream& Stream) {
  // If ReadPng raises, SetDib is never reached and the picture is unchanged.
  Bitmap.SetDib(ReadPng(Stream));
  Changed();
}

void TPngImage::SaveToStream(TStream& Stream) const {
  if (Bitmap.GetEmpty()) return;
  WritePng(Bitmap.GetDib(), Stream);
}

// ------------------------------------------------------------------ TPicture

namespace {

// The default formats; "jpg" and "jpeg" both map to TJpegImage.
struct TFormatRegistry {
  std::vector<TFileFormat> Formats;
  TFormatRegistry() {
    Formats.push_back({"bmp", "Bitmaps", &TBitmap::StaticClassInfo()});
    Formats.push_back({"jpg", "JPEG Image File", &TJpegImage::StaticClassInfo()});
    Formats.push_back({"jpeg", "JPEG Image File", &TJpegImage::StaticClassInfo()});
    Formats.push_back({"png", "Portable Network Graphics", &TPngImage::StaticClassInfo()});
    Formats.push_back({"ico", "Icons", &TIcon::StaticClassInfo()});
    Formats.push_back({"emf", "Enhanced Metafiles", &TMetafile::StaticClassInfo()});
  }
};

TFormatRegistry& Registry() {
  // The registry is built on the first call, whichever registry function comes first.
  static TFormatRegistry registry;
  return registry;
}

}  // namespace

std::string ExtractFileExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.rfind('.');
  // A dot before the last slash belongs to a directory name. Examples: "dir.v2/file" gives "",
  // "a/b.PNG" gives "png", and "file." gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(FileName.substr(dot + 1));
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::SetGraphicOwned(std::unique_ptr<TGraphic> Value) {
  Graphic = std::move(Value);
  // This replaces any handler the graphic had, so its changes reach the picture's OnChange. The
  // lambda captures this, which stays valid while the picture owns the graphic. A previous graphic
  // is destroyed here.
  if (Graphic) Graphic->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

void TPicture::SetGraphic(const TGraphic* Value) {
  if (!Value) {
    SetGraphicOwned(nullptr);
    return;
  }
  // A graphic already held is kept, rather than being replaced by a copy that would destroy its
  // own source.
  if (Value == Graphic.get()) return;
  std::unique_ptr<TObject> made(Value->GetClassInfo().Create());
  auto* g = dynamic_cast<TGraphic*>(made.get());
  if (!g) throw EInvalidGraphic(std::string("Cannot copy a graphic of class ") + Value->ClassName());
  // The object is released only after the cast succeeds, so on failure made still deletes it. If
  // Assign raises, the copy is destroyed and the picture stays as it was.
  made.release();
  std::unique_ptr<TGraphic> copy(g);
  copy->Assign(Value);
  SetGraphicOwned(std::move(copy));
}

TBitmap& TPicture::GetBitmap() {
  // A graphic of another class is discarded and replaced by an empty bitmap.
  if (!Graphic || !Graphic->Is<TBitmap>()) SetGraphicOwned(std::make_unique<TBitmap>());
  return static_cast<TBitmap&>(*Graphic);
}

int32_t TPicture::GetWidth() const {
  return Graphic ? Graphic->GetWidth() : 0;
}

int32_t TPicture::GetHeight() const {
  return Graphic ? Graphic->GetHeight() : 0;
}

void TPicture::Assign(const TObject* Source) {
  if (!Source) {
    SetGraphic(nullptr);
  } else if (Source->Is<TPicture>()) {
    // A source picture with no graphic empties this one. A picture assigned from itself finds its
    // own graphic and changes nothing.
    SetGraphic(static_cast<const TPicture*>(Source)->GetGraphic());
  } else if (Source->Is<TGraphic>()) {
    SetGraphic(static_cast<const TGraphic*>(Source));
  } else {
    CannotAssign(Source, *this);
  }
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const std::string ext = ExtractFileExtension(FileName);
  const TClassInfo* cls = FindGraphicClass(ext);
  if (!cls) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TObject> made(cls->Create());
  auto* g = dynamic_cast<TGraphic*>(made.get());
  if (!g) throw EInvalidGraphic(std::string("Cannot make a graphic of class ") + cls->Name);
  made.release();
  std::unique_ptr<TGraphic> graphic(g);
  // The file is loaded into a new graphic before anything is replaced, so a failed load leaves the
  // current graphic.
  graphic->LoadFromFile(FileName);
  SetGraphicOwned(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& FileName) const {
  // An empty picture creates no file.
  if (Graphic) Graphic->SaveToFile(FileName);
}

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const TClassInfo& GraphicClass) {
  if (!GraphicClass.InheritsFrom(TGraphic::StaticClassInfo()) || !GraphicClass.Factory)
    throw EArgumentError(std::string("Class ") + GraphicClass.Name + " cannot be registered as a picture format");
  const std::string ext = NormalExtension(Extension);
  if (ext.empty()) throw EArgumentError("A picture format needs a file extension");
  auto& f = Registry().Formats;
  // Any earlier entry for this extension is removed first, and the new one goes to the end of the
  // list.
  std::erase_if(f, [&](const TFileFormat& x) { return x.Extension == ext; });
  f.push_back({ext, Description, &GraphicClass});
}

void TPicture::UnregisterGraphicClass(const TClassInfo& GraphicClass) {
  // InheritsFrom matches the class itself too, so unregistering TGraphic removes every format.
  std::erase_if(Registry().Formats,
                [&](const TFileFormat& x) { return x.GraphicClass->InheritsFrom(GraphicClass); });
}

const TClassInfo* TPicture::FindGraphicClass(const std::string& Extension) {
  const std::string ext = NormalExtension(Extension);
  // A linear search; registration keeps each extension unique.
  for (const TFileFormat& f : Registry().Formats)
    if (f.Extension == ext) return f.GraphicClass;
  return nullptr;
}

std::vector<TFileFormat> TPicture::GetFileFormats() {
  // Returns a copy, so callers cannot change the registry through it.
  return Registry().Formats;
}

std::string TPicture::GraphicFilter(const TClassInfo& GraphicClass) {
  std::string masks, parts;
  for (const TFileFormat& f : Registry().Formats) {
    // Formats appear in registry order. When no format matches, the result is "" rather than an
    // "All" entry with no masks.
    if (!f.GraphicClass->InheritsFrom(GraphicClass)) continue;
    const std::string mask = "*." + f.Extension;
    if (!masks.empty()) masks += ';';
    masks += mask;
    parts += '|' + f.Description + " (" + mask + ")|" + mask;
  }
  if (masks.empty()) return "";
  return "All (" + masks + ")|" + masks + parts;
}

}  // namespace qd
