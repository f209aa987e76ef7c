/*
 * Holds a raster picture as a device-independent bitmap inside a reference-counted TqdBitmapImage,
 * with 16-bit sides and a pixel format, and presents any graphic through an adapter that converts
 * it on demand. Changing a side or the format replaces the image with a new cleared one and rolls
 * the field back if allocation raises. Assign shares the image between TqdBitmap objects, and the
 * methods that rewrite pixels or colours call Unshare first. Draw stretches only the visible part
 * of the picture, Rotate turns it by quarter turns through a per-format table of pixel copiers,
 * and SaveToStream writes a BMP file. TqdBMAdapter either borrows or owns one graphic: SRCCOPY and
 * clipboard work turn it into a TBitmap, other copy modes into a TqdBitmap, and asking for the
 * graphic while none is held creates an empty TqdBitmap.
 */
#include "graphics/qdBitmap.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "foundation/qdFunction_strings.h"
#include "graphics/qdFunction_pictures.h"
#include "platform/Bmp.h"
#include "fonts/RKFont.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdBitmap, TGraphic)
QD_CLASS_INFO_CREATABLE(TqdBMAdapter, TGraphic)

namespace {

// The device coordinate range: drawing extents are kept inside it.
constexpr int32_t MinDrawCoord = -DeviceCoordLimit;
// Draw pulls X1 and Y1 in so that neither span measured from X0 or Y0 exceeds this extent.
constexpr int32_t MaxDrawExtent = DeviceCoordLimit;

// Width and Height are stored as uint16_t, so any value outside 0..65535 raises EArgumentError
// before it could be truncated; 70000, for example, raises with the value in the message.
void CheckSide(int32_t Value, const char* Which) {
  if (Value < 0 || Value > 0xFFFF)
    throw EArgumentError(std::string("Bitmap ") + Which + " " + std::to_string(Value) +
                         " is outside the range 0 .. 65535");
}

// Restores a context's brush when it goes out of scope.
class TBrushGuard {
public:
  // Selects Brush and keeps the brush it replaced; the destructor selects that brush again, so
  // Draw restores the context even when StretchDIBits raises.
  TBrushGuard(TDeviceContext& DC, const TBrush& Brush) : Context(DC), Old(DC.SelectBrush(Brush)) {}
  ~TBrushGuard() { Context.SelectBrush(Old); }
  TBrushGuard(const TBrushGuard&) = delete;
  TBrushGuard& operator=(const TBrushGuard&) = delete;

private:
  TDeviceContext& Context;
  TBrush Old;
};

// ---- Pixel copiers of Rotate: one output row of Count pixels from a walk
// through the source that starts at Src, reads pixel X of each visited row
// and moves Step bytes per pixel.  The 1- and 4-bit copiers OR into a
// cleared row.
using TPixelCopier = void (*)(const uint8_t* Src, int32_t X, std::ptrdiff_t Step, uint8_t* Dst, int32_t Count);

// The mask picks bit X within its byte, most significant bit first: X = 10 reads byte 1 with mask
// 0x20. Only set bits are ORed into the output, so clear bits rely on the zeroed destination row.
void CopyBits1(const uint8_t* Src, int32_t X, std::ptrdiff_t Step, uint8_t* Dst, int32_t Count) {
  const uint8_t* p = Src + (X >> 3);
  const uint8_t mask = uint8_t(0x80u >> (X & 7));
  for (int32_t i = 0; i < Count; ++i, p += Step)
    if (*p & mask) Dst[i >> 3] = uint8_t(Dst[i >> 3] | (0x80u >> (i & 7)));
}

// 180 degrees: bits of one row, backwards from bit X.
void CopyBits1Backwards(const uint8_t* Row, int32_t X, std::ptrdiff_t, uint8_t* Dst, int32_t Count) {
  // Step is ignored: output pixel i is source pixel X - i of the same row, so X = Width - 1
  // reverses the row.
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t x = X - i;
    if (Row[x >> 3] & (0x80u >> (x & 7))) Dst[i >> 3] = uint8_t(Dst[i >> 3] | (0x80u >> (i & 7)));
  }
}

// An even X is the high nibble and an odd X the low one: X = 3 gives Row[1] & 0x0F.
inline uint8_t Nibble(const uint8_t* Row, int32_t X) noexcept {
  return (X & 1) ? uint8_t(Row[X >> 1] & 0x0F) : uint8_t(Row[X >> 1] >> 4);
}
// ORs V (0..15, as Nibble gives it) into nibble I, so the destination must start cleared.
inline void OrNibble(uint8_t* Row, int32_t I, uint8_t V) noexcept {
  Row[I >> 1] = uint8_t(Row[I >> 1] | ((I & 1) ? V : uint8_t(V << 4)));
}

// Column X stays fixed while Src moves Step bytes to the next visited row for each output pixel.
void CopyNibbles(const uint8_t* Src, int32_t X, std::ptrdiff_t Step, uint8_t* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i, Src += Step) OrNibble(Dst, i, Nibble(Src, X));
}

void CopyNibblesBackwards(const uint8_t* Row, int32_t X, std::ptrdiff_t, uint8_t* Dst, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) OrNibble(Dst, i, Nibble(Row, X - i));
}

template <int Bytes>
void CopyBytes(const uint8_t* Src, int32_t X, std::ptrdiff_t Step, uint8_t* Dst, int32_t Count) {
  // Whole-byte formats copy each pixel with memcpy; the 180-degree case passes Step = -Bytes, so p
  // walks back along one row from pixel X.
  const uint8_t* p = Src + std::ptrdiff_t(X) * Bytes;
  for (int32_t i = 0; i < Count; ++i, p += Step, Dst += Bytes) std::memcpy(Dst, p, Bytes);
}

struct TCopiers {
  TPixelCopier Turn;      // 90 and 270 degrees
  TPixelCopier Backward;  // 180 degrees
  // Rotate's 180-degree case uses the negated value as its step; the sub-byte backward copiers
  // ignore it.
  int32_t BytesPerPixel;  // 0 for the sub-byte formats
};

const TCopiers* CopiersFor(TPixelFormat Format) noexcept {
  static const TCopiers table[] = {
      {nullptr, nullptr, 0},                          // pfDevice
      {CopyBits1, CopyBits1Backwards, 0},             // pf1bit
      {CopyNibbles, CopyNibblesBackwards, 0},         // pf4bit
      {CopyBytes<1>, CopyBytes<1>, 1},                // pf8bit
      {CopyBytes<2>, CopyBytes<2>, 2},                // pf15bit
      {CopyBytes<2>, CopyBytes<2>, 2},                // pf16bit
      {CopyBytes<3>, CopyBytes<3>, 3},                // pf24bit
      {CopyBytes<4>, CopyBytes<4>, 4},                // pf32bit
      {nullptr, nullptr, 0},                          // pfCustom
  };
  // The range test comes before indexing so that a format past pfCustom never reads beyond the
  // table; device, custom and out-of-range formats give null, and Rotate then leaves the bitmap as
  // it is.
  return Format <= pfCustom && table[Format].Turn ? &table[Format] : nullptr;
}

}  // namespace

// ------------------------------------------------------------------ TqdBitmap

TqdBitmap::TqdBitmap() : Image(std::make_shared<TqdBitmapImage>()) {}

TqdBitmap::~TqdBitmap() = default;

// A zero side or the device format counts as empty even when an image is held.
bool TqdBitmap::GetEmpty() const {
  return Width == 0 || Height == 0 || PixelFormat == pfDevice;
}

int32_t TqdBitmap::GetRowSize() const noexcept {
  const int64_t row = DibRowSize(Width, PixelFormatBitCount(PixelFormat));
  return row < 0 ? 0 : static_cast<int32_t>(row);  // 0 for the device and custom formats
}

// Palette formats add 4 bytes per colour entry to the 40-byte header, so pf1bit gives 48, pf4bit
// 104 and pf8bit 1064; pf16bit adds three 4-byte masks.
int32_t TqdBitmap::GetHeaderSize() const noexcept {
  const uint16_t bits = PixelFormatBitCount(PixelFormat);
  if (PixelFormat >= pf1bit && PixelFormat <= pf8bit) return 40 + 4 * (1 << bits);
  if (PixelFormat == pf16bit) return 52;
  return 40;
}

// Sizes what SaveToStream writes after the file header: 52 only when the held DIB really uses
// BI_BITFIELDS, which matches the three masks written there.
int32_t TqdBitmap::GetInfoSize() const noexcept {
  const uint16_t bits = PixelFormatBitCount(PixelFormat);
  if (PixelFormat <= pf8bit) return 40 + 4 * (1 << bits);
  if (Image->HasHeader && !Image->Dib.Empty() && Image->Dib.GetCompression() == BI_BITFIELDS) return 52;
  return 40;
}

// Always returns a new image and never carries the old pixels over. An empty bitmap gets one
// without a header, and the custom format a header without pixels. Otherwise the image is created
// at Width by Height with a zeroed colour table, and pf16bit gets the 5-6-5 masks.
std::shared_ptr<TqdBitmapImage> TqdBitmap::AllocImage() const {
  auto image = std::make_shared<TqdBitmapImage>();
  if (GetEmpty()) return image;
  image->HasHeader = true;
  const uint16_t bits = PixelFormatBitCount(PixelFormat);
  if (bits == 0) return image;  // custom format: a header, no pixels
  image->Dib.Create(Width, Height, bits);  // raises beyond MaxImageBytes
  std::fill(image->Dib.Colors().begin(), image->Dib.Colors().end(), 0u);
  if (PixelFormat == pf16bit) image->Dib.SetMasks(Masks565);
  return image;
}

// Replacing the shared pointer leaves any bitmap that shared the old image with its own copy
// untouched.
void TqdBitmap::ReallocImage() {
  Image = AllocImage();
  Changed();
}

void TqdBitmap::SetWidth(int32_t Value) {
  CheckSide(Value, "width");
  if (Value == Width) return;
  const uint16_t old = Width;
  Width = static_cast<uint16_t>(Value);
  // The field is set before ReallocImage because AllocImage reads it; on a raise the old value
  // returns, so the field still matches the image that is still held.
  try {
    ReallocImage();
  } catch (...) {
    Width = old;
    throw;
  }
}

void TqdBitmap::SetHeight(int32_t Value) {
  CheckSide(Value, "height");
  if (Value == Height) return;
  const uint16_t old = Height;
  Height = static_cast<uint16_t>(Value);
  // Same rollback as SetWidth, for the height.
  try {
    ReallocImage();
  } catch (...) {
    Height = old;
    throw;
  }
}

void TqdBitmap::SetPixelFormat(TPixelFormat Value) {
  // Values past pfCustom raise before any field changes.
  if (Value > pfCustom) throw EArgumentError("Invalid pixel format");
  if (Value == PixelFormat) return;
  const TPixelFormat old = PixelFormat;
  PixelFormat = Value;
  // Same rollback as SetWidth, for the format.
  try {
    ReallocImage();
  } catch (...) {
    PixelFormat = old;
    throw;
  }
}

// Null when there is no header or no pixel memory, as with an empty bitmap or the custom format.
uint8_t* TqdBitmap::GetScanLine(int32_t Row) {
  if (!Image->HasHeader || Image->Dib.Empty()) return nullptr;
  return Image->Dib.ScanLine(Row);  // raises for a row outside the bitmap
}

const uint8_t* TqdBitmap::GetScanLine(int32_t Row) const {
  if (!Image->HasHeader || Image->Dib.Empty()) return nullptr;
  return Image->Dib.ScanLine(Row);
}

// Copies the whole colour table, so Dest must hold up to 256 entries for pf8bit; returns the entry
// count, or 0 outside the palette formats.
int32_t TqdBitmap::GetColorTable(uint32_t* Dest) const {
  if (!Image->HasHeader || PixelFormat < pf1bit || PixelFormat > pf8bit) return 0;
  const auto& t = Image->Dib.Colors();
  std::copy(t.begin(), t.end(), Dest);
  return static_cast<int32_t>(t.size());
}

// Reads as many entries from Source as the current table holds; Unshare first keeps bitmaps that
// share the image on their old colours.
void TqdBitmap::SetColorTable(const uint32_t* Source) {
  if (!Image->HasHeader || PixelFormat < pf1bit || PixelFormat > pf8bit) return;
  Unshare();
  Image->Dib.SetColors(Source, Image->Dib.Colors().size());
}

const TDib& TqdBitmap::GetDib() const noexcept {
  return Image->Dib;
}

// A use count of 1 or less means this bitmap is the sole holder and may change the image in place.
void TqdBitmap::Unshare() {
  if (Image.use_count() <= 1) return;
  Image = std::make_shared<TqdBitmapImage>(*Image);
}

// From another TqdBitmap, the image is shared rather than copied, until one side unshares. Plain
// bitmaps are converted, and other graphics are converted only when GraphicToQdBitmap yields a
// TBitmap; anything else goes to the base class.
void TqdBitmap::Assign(const TObject* Source) {
  if (Source && Source->Is<TqdBitmap>()) {
    const auto* src = static_cast<const TqdBitmap*>(Source);
    if (src == this) return;
    Transparent = src->Transparent;
    Width = src->Width;
    Height = src->Height;
    CopyMode = src->CopyMode;
    PixelFormat = src->PixelFormat;
    Image = src->Image;
    Changed();
    return;
  }
  if (Source && Source->Is<TBitmap>()) {
    AssignBitmap(*static_cast<const TBitmap*>(Source));
    return;
  }
  if (Source && Source->Is<TGraphic>()) {
    const std::unique_ptr<TGraphic> b = GraphicToQdBitmap(static_cast<const TGraphic*>(Source), true);
    if (b && b->Is<TBitmap>()) {
      AssignBitmap(static_cast<const TBitmap&>(*b));
      return;
    }
  }
  TGraphic::Assign(Source);
}

// CheckSide runs before anything changes, and the new image is built locally and swapped in at the
// end, so a raise leaves this bitmap as it was.
void TqdBitmap::AssignBitmap(const TBitmap& Bitmap) {
  const TDib& src = Bitmap.GetDib();
  CheckSide(src.GetWidth(), "width");
  CheckSide(src.GetHeight(), "height");
  TPixelFormat format = PixelFormatOfDib(src);
  auto image = std::make_shared<TqdBitmapImage>();
  if (format == pfCustom) {
    // Masks this bitmap cannot describe: the picture is kept at 32 bits.
    format = pf32bit;
    // An empty source still gets a blank 32-bit DIB of its size; otherwise the pixels are
    // converted through a surface, and the resolution is copied explicitly.
    image->Dib = src.Empty() ? TDib(src.GetWidth(), src.GetHeight(), 32) : TDib::FromSurface(src.ToSurface(), 32);
    image->Dib.XPelsPerMeter = src.XPelsPerMeter;
    image->Dib.YPelsPerMeter = src.YPelsPerMeter;
  } else {
    image->Dib = src;
    // As a device-independent bitmap header describes it: 32 bits without
    // an alpha channel.
    if (format == pf32bit) image->Dib.SetMasks(Masks888);
  }
  // A zero side gives an image without header or pixels, matching what AllocImage makes for an
  // empty bitmap.
  image->HasHeader = !(src.GetWidth() == 0 || src.GetHeight() == 0);
  if (!image->HasHeader) image->Dib.Clear();
  Width = static_cast<uint16_t>(src.GetWidth());
  Height = static_cast<uint16_t>(src.GetHeight());
  PixelFormat = format;
  // The copy mode always returns to SRCCOPY, while Transparent keeps its current value.
  CopyMode = SRCCOPY;
  Image = std::move(image);
  Changed();
}

// Any destination other than a TBitmap goes to the base class. The pixel format is set first
// unless it is custom, and an empty picture clears the destination.
void TqdBitmap::AssignTo(TObject& Dest) const {
  if (!Dest.Is<TBitmap>()) {
    TGraphic::AssignTo(Dest);
    return;
  }
  auto& bitmap = static_cast<TBitmap&>(Dest);
  if (PixelFormat != pfCustom) bitmap.SetPixelFormat(PixelFormat);
  if (GetEmpty() || Image->Dib.Empty()) {
    bitmap.Assign(nullptr);
    return;
  }
  const uint32_t rop = Transparent ? SRCAND : CopyMode;
  if (bitmap.GetEmpty() && (rop == SRCCOPY || rop == SRCAND) && PixelFormat != pfDevice) {
    // Drawing onto a new white bitmap with these operations gives the
    // picture itself: take the pixels and colour table as they are.
    bitmap.SetDib(Image->Dib);
    return;
  }
  DrawGraphicToBitmap(*this, bitmap);
}

// Nothing is drawn for an empty picture or a rectangle with a zero side.
void TqdBitmap::Draw(TDeviceContext& DC, const TRect& R) const {
  if (GetEmpty() || !Image->HasHeader || Image->Dib.Empty()) return;
  const int32_t DW = R.Right - R.Left, DH = R.Bottom - R.Top;
  if (DW == 0 || DH == 0) return;

  // The visible part.  A context without pixels (one that records) sees
  // the whole rectangle.
  TRect V = R;
  if (DC.GetSurface() != nullptr) {
    TRect clip;
    // A null clip box means nothing is visible, so the call ends before any work.
    if (DC.GetClipBox(clip) == TRegionKind::Null) return;
    V = MakeRect(std::max(clip.Left, R.Left), std::max(clip.Top, R.Top), std::min(clip.Right, R.Right),
                 std::min(clip.Bottom, R.Bottom));
  }
  if (V.IsEmpty()) return;

  const uint32_t rop = Transparent ? SRCAND : CopyMode;
  const int32_t W = Width, H = Height;
  // Maps the visible part back to source pixels. With W = 100, DW = 200 and V.Left - R.Left = 50,
  // SX0 is 25; the margin makes it 24, and X0 becomes R.Left + 48, so the destination is
  // recomputed from whole source pixels.
  int32_t SX0 = MulDiv(V.Left - R.Left, W, DW);
  int32_t SY0 = MulDiv(V.Top - R.Top, H, DH);
  int32_t SX1 = MulDiv(V.Right - R.Left, W, DW);
  int32_t SY1 = MulDiv(V.Bottom - R.Top, H, DH);
  // One pixel of margin on each side that is not at the bitmap's edge.
  if (SY0 > 0) --SY0;
  if (SX1 < W) ++SX1;
  if (SX0 > 0) --SX0;
  if (SY1 < H) ++SY1;

  int32_t X0 = R.Left + MulDiv(SX0, DW, W);
  int32_t Y0 = R.Top + MulDiv(SY0, DH, H);
  int32_t X1 = R.Left + MulDiv(SX1, DW, W);
  int32_t Y1 = R.Top + MulDiv(SY1, DH, H);
  // Extents stay inside the device coordinate range.
  X0 = std::max(X0, MinDrawCoord);
  Y0 = std::max(Y0, MinDrawCoord);
  if (int64_t(X1) - X0 > MaxDrawExtent) X1 = X0 + MaxDrawExtent;
  if (int64_t(Y1) - Y0 > MaxDrawExtent) Y1 = Y0 + MaxDrawExtent;

  std::optional<TBrushGuard> brush;
  // The guard puts the context's previous brush back after the call.
  if (rop != SRCCOPY) brush.emplace(DC, MakeSolidBrush(0));  // the stock black brush
  // DIB rows are stored bottom-up, so the source Y counts from the bottom: with H = 100, SY0 = 10
  // and SY1 = 30, the source rectangle starts at row 70 and is 20 rows high.
  StretchDIBits(DC, X0, Y0, X1 - X0, Y1 - Y0, SX0, H - SY1, SX1 - SX0, SY1 - SY0, Image->Dib, rop);
}

void TqdBitmap::Rotate(int32_t Angle) {
  // Division truncates and & 3 wraps negatives: -90 gives 3 (270 degrees), 450 gives 1, and 45
  // gives 0, which changes nothing.
  const int32_t Q = (Angle / 90) & 3;
  if (GetEmpty() || Q == 0) return;
  const TCopiers* copiers = CopiersFor(PixelFormat);
  if (!copiers || !Image->HasHeader || Image->Dib.Empty()) return;
  // Image->Dib is replaced in place further down, so a shared image must be copied first.
  Unshare();

  const TDib& src = Image->Dib;
  const int32_t W = Width, H = Height;
  // Quarter turns swap the sides and the resolutions; 180 degrees keeps both.
  const int32_t NW = (Q == 2) ? W : H, NH = (Q == 2) ? H : W;
  TDib dst(NW, NH, src.GetBitCount());  // cleared, as the OR copiers need
  dst.SetColors(src.Colors().data(), src.Colors().size());
  if (src.GetBitCount() == 16 || src.GetBitCount() == 32) dst.SetMasks(src.GetMasks());
  dst.XPelsPerMeter = Q == 2 ? src.XPelsPerMeter : src.YPelsPerMeter;
  dst.YPelsPerMeter = Q == 2 ? src.YPelsPerMeter : src.XPelsPerMeter;

  const std::ptrdiff_t srcRow = src.GetRowSize(), dstRow = dst.GetRowSize();
  const uint8_t* srcBits = src.GetBits();
  uint8_t* dstBits = dst.GetBits();
  for (int32_t r = 0; r < NH; ++r) {  // output memory rows, bottom-up
    uint8_t* out = dstBits + std::ptrdiff_t(r) * dstRow;
    switch (Q) {
      case 1:  // column Width - 1 - r, from the first memory row upwards
        copiers->Turn(srcBits, W - 1 - r, srcRow, out, NW);
        break;
      case 3:  // column r, from the last memory row downwards
        copiers->Turn(srcBits + std::ptrdiff_t(H - 1) * srcRow, r, -srcRow, out, NW);
        break;
      default:  // memory row Height - 1 - r, from its last pixel backwards
        // Step -BytesPerPixel walks the row backwards for whole-byte formats; the sub-byte copiers
        // get 0 and ignore it.
        copiers->Backward(srcBits + std::ptrdiff_t(H - 1 - r) * srcRow, W - 1, -copiers->BytesPerPixel, out, NW);
        break;
    }
  }
  // The sides change only after the new DIB is complete, so a raise while building it leaves the
  // sides as they were.
  Image->Dib = std::move(dst);
  Width = static_cast<uint16_t>(NW);
  Height = static_cast<uint16_t>(NH);
  Changed();
}

// Loading through TBitmap and AssignBitmap applies the same side limits and format mapping as
// Assign.
void TqdBitmap::LoadFromStream(TStream& Stream) {
  TBitmap b;
  b.LoadFromStream(Stream);
  AssignBitmap(b);
}

void TqdBitmap::SaveToStream(TStream& Stream) const {
  TBitmapFileHeader fh{};
  fh.bfType = 0x4D42;  // "BM"
  if (GetEmpty() || !Image->HasHeader || Image->Dib.Empty()) {
    // No header and no pixels: a file header that says so.
    fh.bfSize = 14;
    fh.bfOffBits = 14;
    Stream.WriteBuffer(&fh, sizeof fh);
    return;
  }
  const TDib& dib = Image->Dib;
  const uint32_t infoSize = static_cast<uint32_t>(GetInfoSize());
  const uint64_t pixelBytes = uint64_t(GetRowSize()) * Height;
  fh.bfOffBits = 14 + infoSize;
  // The file size is capped at the largest 32-bit value, while the pixel count itself is written
  // in full.
  fh.bfSize = static_cast<uint32_t>(std::min<uint64_t>(pixelBytes + fh.bfOffBits, 0xFFFFFFFFu));
  Stream.WriteBuffer(&fh, sizeof fh);

  TBitmapInfoHeader ih{};
  ih.biSize = 40;
  ih.biWidth = Width;
  // A positive height marks bottom-up rows, the order in which GetBits holds them.
  ih.biHeight = Height;
  ih.biPlanes = 1;
  ih.biBitCount = dib.GetBitCount();
  ih.biCompression = dib.GetCompression();
  ih.biSizeImage = static_cast<uint32_t>(pixelBytes);
  ih.biXPelsPerMeter = dib.XPelsPerMeter;
  ih.biYPelsPerMeter = dib.YPelsPerMeter;
  Stream.WriteBuffer(&ih, sizeof ih);
  // The three masks follow the header only for BI_BITFIELDS, which is the case where GetInfoSize
  // counts 52 bytes.
  if (ih.biCompression == BI_BITFIELDS) {
    const uint32_t masks[3] = {dib.GetMasks().Red, dib.GetMasks().Green, dib.GetMasks().Blue};
    Stream.WriteBuffer(masks, sizeof masks);
  }
  if (!dib.Colors().empty())
    Stream.WriteBuffer(dib.Colors().data(), static_cast<int64_t>(dib.Colors().size() * 4));
  Stream.WriteBuffer(dib.GetBits(), static_cast<int64_t>(pixelBytes));
}

// Clipboard transfer raises; the adapter converts to TBitmap before loading from the clipboard.
void TqdBitmap::LoadFromClipboardFormat(uint16_t, uint64_t, uint64_t) {
  throw Exception("Not implemented");
}

void TqdBitmap::SaveToClipboardFormat(uint16_t&, uint64_t&, uint64_t&) const {
  throw Exception("Not implemented");
}

// ------------------------------------------------------------------ TqdBMAdapter

TqdBMAdapter::TqdBMAdapter() : Scratch(std::make_unique<TBitmap>()) {}

TqdBMAdapter::~TqdBMAdapter() = default;

// Never returns null: with nothing held it creates and owns an empty TqdBitmap. The const members
// use Held() instead and create nothing.
TGraphic* TqdBMAdapter::GetGraphic() {
  if (!Graphic) EnsureDIBBitmap();
  return Graphic;
}

// Null when the graphic is of another kind; nothing is converted.
TBitmap* TqdBMAdapter::GetBitmap() {
  TGraphic* g = GetGraphic();
  return g->Is<TBitmap>() ? static_cast<TBitmap*>(g) : nullptr;
}

TqdBitmap* TqdBMAdapter::GetDIBBitmap() {
  TGraphic* g = GetGraphic();
  return g->Is<TqdBitmap>() ? static_cast<TqdBitmap*>(g) : nullptr;
}

bool TqdBMAdapter::IsBitmap() const noexcept {
  return Graphic && Graphic->Is<TBitmap>();
}

bool TqdBMAdapter::IsDIBBitmap() const noexcept {
  return Graphic && Graphic->Is<TqdBitmap>();
}

// Value stays owned by the caller and must outlive its use here; passing the current graphic
// returns early, so an owned graphic is not freed while it is still held.
void TqdBMAdapter::SetGraphic(TGraphic* Value) {
  if (Value == Graphic) return;
  OwnedGraphic.reset();  // an owned graphic is always the one held
  Graphic = Value;
}

// A null Value clears both the owned and the held graphic.
void TqdBMAdapter::SetOwnedGraphic(std::unique_ptr<TGraphic> Value) {
  if (Value && Value.get() == OwnedGraphic.get()) {
    (void)Value.release();  // already owned: keep the one owner
    return;
  }
  OwnedGraphic = std::move(Value);
  Graphic = OwnedGraphic.get();
}

// Returns true when the graphic already is a TBitmap; otherwise it converts the graphic into a new
// owned TBitmap and returns false. The conversion runs before SetOwnedGraphic, because replacing
// the owned pointer frees the graphic being read.
bool TqdBMAdapter::EnsureBitmap() {
  if (Graphic && Graphic->Is<TBitmap>()) return true;
  auto b = std::make_unique<TBitmap>();  // freed again when the assignment raises
  if (Graphic) {
    b->Assign(Graphic);
    if (Graphic->Is<TqdBitmap>()) {
      const TPixelFormat f = static_cast<const TqdBitmap*>(Graphic)->GetPixelFormat();
      if (f != pfCustom) b->SetPixelFormat(f);
    }
  }
  SetOwnedGraphic(std::move(b));
  return false;
}

// The same as EnsureBitmap, converting to a TqdBitmap instead.
bool TqdBMAdapter::EnsureDIBBitmap() {
  if (Graphic && Graphic->Is<TqdBitmap>()) return true;
  auto b = std::make_unique<TqdBitmap>();
  if (Graphic) b->Assign(Graphic);
  SetOwnedGraphic(std::move(b));
  return false;
}

// Scratch is reused, so the returned reference is overwritten by the next call; a TqdBitmap pushes
// its pixels through its own AssignTo, and other graphics are pulled in with Assign.
TBitmap& TqdBMAdapter::GetBitmapCopy() {
  TGraphic* g = GetGraphic();
  if (g->IsClass(TqdBitmap::StaticClassInfo())) g->AssignTo(*Scratch);
  else Scratch->Assign(g);
  return *Scratch;
}

// A TBitmap that reports the custom format but holds 16-bit BI_BITFIELDS pixels is reported as
// pf15bit; graphics other than the two bitmap kinds give pfDevice.
TPixelFormat TqdBMAdapter::GetPixelFormat() {
  TGraphic* g = GetGraphic();
  if (g->Is<TBitmap>()) {
    const auto* b = static_cast<const TBitmap*>(g);
    const TPixelFormat f = b->GetPixelFormat();
    if (f == pfCustom && b->GetDib().GetBitCount() == 16 && b->GetDib().GetCompression() == BI_BITFIELDS)
      return pf15bit;
    return f;
  }
  if (g->Is<TqdBitmap>()) return static_cast<const TqdBitmap*>(g)->GetPixelFormat();
  return pfDevice;
}

void TqdBMAdapter::SetPixelFormat(TPixelFormat Value) {
  if (Value == GetPixelFormat()) return;
  // Only an empty TqdBitmap changes its format in place; otherwise the graphic becomes a TBitmap
  // first.
  if (IsDIBBitmap() && Graphic->GetEmpty()) {
    static_cast<TqdBitmap*>(Graphic)->SetPixelFormat(Value);
    return;
  }
  EnsureBitmap();
  static_cast<TBitmap*>(Graphic)->SetPixelFormat(Value);
}

uint32_t TqdBMAdapter::GetCopyMode() {
  TGraphic* g = GetGraphic();
  return g->Is<TqdBitmap>() ? static_cast<const TqdBitmap*>(g)->GetCopyMode() : SRCCOPY;
}

void TqdBMAdapter::SetCopyMode(uint32_t Mode) {
  // SRCCOPY is the one mode a TBitmap draws with, so it converts a held
  // TqdBitmap even when that already uses SRCCOPY.
  if (Mode == GetCopyMode() && !(Mode == SRCCOPY && IsDIBBitmap())) return;
  if (Mode == SRCCOPY) {
    EnsureBitmap();
  } else {
    // Copy modes other than SRCCOPY need a TqdBitmap, so the graphic is converted before the mode
    // is set.
    EnsureDIBBitmap();
    static_cast<TqdBitmap*>(Graphic)->SetCopyMode(Mode);
  }
}

uint8_t* TqdBMAdapter::GetScanLine(int32_t Row) {
  TGraphic* g = GetGraphic();
  if (g->Is<TBitmap>()) return static_cast<TBitmap*>(g)->GetScanLine(Row);
  if (g->Is<TqdBitmap>()) return static_cast<TqdBitmap*>(g)->GetScanLine(Row);
  return nullptr;
}

// A TBitmap is asked for at most 256 entries, so Dest needs that much room.
int32_t TqdBMAdapter::GetColorTable(uint32_t* Dest) {
  TGraphic* g = GetGraphic();
  if (g->Is<TqdBitmap>()) return static_cast<const TqdBitmap*>(g)->GetColorTable(Dest);
  if (g->Is<TBitmap>()) return static_cast<const TBitmap*>(g)->GetColorTable(Dest, 256);
  return 0;
}

// Ignored unless a TBitmap is held; nothing is converted.
void TqdBMAdapter::SetHandleType(TBitmapHandleType Value) {
  if (IsBitmap()) static_cast<TBitmap*>(Graphic)->SetHandleType(Value);
}

// Draws nothing when no graphic is held.
void TqdBMAdapter::Draw(TDeviceContext& DC, const TRect& R) const {
  if (Held()) Held()->Draw(DC, R);
}

bool TqdBMAdapter::GetEmpty() const {
  return !Held() || Held()->GetEmpty();
}

int32_t TqdBMAdapter::GetWidth() const {
  return Held() ? Held()->GetWidth() : 0;
}

int32_t TqdBMAdapter::GetHeight() const {
  return Held() ? Held()->GetHeight() : 0;
}

// Creates the empty TqdBitmap first when nothing is held.
void TqdBMAdapter::SetWidth(int32_t Value) {
  GetGraphic()->SetWidth(Value);
}

void TqdBMAdapter::SetHeight(int32_t Value) {
  GetGraphic()->SetHeight(Value);
}

void TqdBMAdapter::LoadFromStream(TStream& Stream) {
  GetGraphic()->LoadFromStream(Stream);
}

void TqdBMAdapter::SaveToStream(TStream& Stream) const {
  if (Held()) {
    Held()->SaveToStream(Stream);
  } else {
    TqdBitmap().SaveToStream(Stream);  // what the empty bitmap made on demand writes
  }
}

// Converts to TBitmap first, because TqdBitmap raises for clipboard formats.
void TqdBMAdapter::LoadFromClipboardFormat(uint16_t Format, uint64_t Data, uint64_t Palette) {
  EnsureBitmap();
  Graphic->LoadFromClipboardFormat(Format, Data, Palette);
}

void TqdBMAdapter::SaveToClipboardFormat(uint16_t& Format, uint64_t& Data, uint64_t& Palette) const {
  // As the bitmap the adapter would convert its graphic to.
  TBitmap b;
  if (Held()) b.Assign(Held());
  b.SaveToClipboardFormat(Format, Data, Palette);
}

// With nothing held, the destination receives an empty TqdBitmap.
void TqdBMAdapter::AssignTo(TObject& Dest) const {
  TqdBitmap empty;
  const TGraphic* g = Held() ? Held() : &empty;
  if (Dest.Is<TGraphic>()) {
    static_cast<TGraphic&>(Dest).Assign(g);
  } else if (Dest.Is<TPicture>()) {
    static_cast<TPicture&>(Dest).Assign(g);
  } else {
    TGraphic::AssignTo(Dest);
  }
}

// Either bitmap kind is held by pointer and must outlive the adapter's use of it. Other graphics
// are converted into an owned TBitmap, and when that assignment raises an Exception the graphic is
// drawn onto the bitmap instead.
void TqdBMAdapter::Assign(const TObject* Source) {
  if (Source && (Source->Is<TqdBitmap>() || Source->Is<TBitmap>())) {
    // Held, not copied: the adapter presents the caller's own bitmap.
    SetGraphic(const_cast<TGraphic*>(static_cast<const TGraphic*>(Source)));
    return;
  }
  if (Source && Source->Is<TGraphic>()) {
    const auto* g = static_cast<const TGraphic*>(Source);
    EnsureBitmap();
    auto* bitmap = static_cast<TBitmap*>(Graphic);
    try {
      bitmap->Assign(g);
    } catch (const Exception&) {
      DrawGraphicToBitmap(*g, *bitmap);
    }
    return;
  }
  TGraphic::Assign(Source);
}

}  // namespace qd
