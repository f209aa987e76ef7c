/*
 * Reads and writes icon files in which a directory lists one or more images, each stored either as
 * a headerless bitmap (colour pixels followed by a 1-bit mask) or as a PNG picture. DecodeIcon
 * checks the directory, probes every entry, ranks the readable ones by size and depth, and decodes
 * the best one into a colour TDib and a 1-bit mask TDib. EncodeIcon does the reverse for a single
 * image, choosing PNG above MaxBitmapEntrySide pixels a side. TIcon keeps the Image and Mask pair,
 * builds a drawable surface from them on demand, and loads and saves through these two functions.
 */
#include "platform/Icon.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Png.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TIcon, TGraphic)

namespace {

constexpr uint16_t IconTypeIcon = 1;
constexpr uint16_t IconTypeCursor = 2;
constexpr std::size_t DirHeaderSize = sizeof(TIconDirHeader);
constexpr std::size_t DirEntrySize = sizeof(TIconDirEntry);
constexpr uint32_t InfoHeaderSize = sizeof(TBitmapInfoHeader);
// Bitmap entries bigger than this are written as PNG pictures.
constexpr int32_t MaxBitmapEntrySide = 256;
// PNG entries tried before the file is given up when they fail to decode
// (each decode may cost a few milliseconds; a hostile directory may name
// thousands).
constexpr int MaxPngAttempts = 4;

[[noreturn]] void Fail(const std::string& What) {
  throw EReadError("Invalid icon file: " + What);
}

uint32_t Get32(const uint8_t* p) noexcept { return GetLE32(p); }
uint16_t Get16(const uint8_t* p) noexcept { return GetLE16(p); }

// What the first bytes of one image tell about it.
struct TProbe {
  // Set by ProbePng; the decode loop uses it to choose between the PNG and bitmap decoders.
  bool Png = false;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Bits = 0;          // bits per pixel, for the choice of the picture
  // Bitmap entries: where the parts lie inside the image.
  uint32_t TableEntries = 0;
  std::size_t TableOffset = 0;
  std::size_t XorOffset = 0;
  std::size_t XorBytes = 0;
  std::size_t AndOffset = 0;
  // False only for a 32-bit entry whose AND bytes do not fit; every other entry without them fails
  // the probe.
  bool HasMask = false;
};

std::string EntryName(std::size_t Index) {
  return "image " + std::to_string(Index + 1);
}

// Checks the header of a bitmap entry and where its parts lie; raises
// EReadError naming the entry.
TProbe ProbeBitmap(const uint8_t* p, std::size_t n, std::size_t Index) {
  const std::string name = EntryName(Index);
  // This check comes before the first read so that the fields read below at offsets up to 35 stay
  // within the entry.
  if (n < InfoHeaderSize) Fail(name + " is too short for a bitmap header (" + std::to_string(n) + " bytes)");
  const uint32_t hdrSize = Get32(p);
  if (hdrSize < InfoHeaderSize || hdrSize > n)
    Fail(name + ": bitmap header size " + std::to_string(hdrSize) + " for an image of " + std::to_string(n) +
         " bytes");
  const int32_t width = static_cast<int32_t>(Get32(p + 4));
  const int32_t height2 = static_cast<int32_t>(Get32(p + 8));
  const uint16_t bits = Get16(p + 14);
  const uint32_t compression = Get32(p + 16);
  const uint32_t clrUsed = Get32(p + 32);
  if (width <= 0 || width > MaxIconSide)
    Fail(name + ": width " + std::to_string(width) + " (1 to " + std::to_string(MaxIconSide) + " allowed)");
  // The height counts the colour rows and the mask rows.
  if (height2 <= 0 || height2 % 2 != 0 || height2 / 2 > MaxIconSide)
    Fail(name + ": bitmap height " + std::to_string(height2) + " (twice the picture's height, at most " +
         std::to_string(2 * MaxIconSide) + ")");
  if (!IsValidDibBitCount(bits)) Fail(name + ": unsupported bit count " + std::to_string(bits));
  if (compression != BI_RGB) Fail(name + ": compressed bitmaps (" + std::to_string(compression) + ") are not supported");

  TProbe r;
  r.Width = width;
  r.Height = height2 / 2;
  r.Bits = bits;
  // For more than 8 bits the table holds only clrUsed entries, often 0.
  uint64_t entries = clrUsed;
  if (bits <= 8) {
    const uint32_t maxColors = 1u << bits;
    if (clrUsed > maxColors)
      Fail(name + ": " + std::to_string(clrUsed) + " colour-table entries for " + std::to_string(bits) +
           " bits per pixel");
    if (entries == 0) entries = maxColors;
  }
  // Sizes below: width and height at most MaxIconSide, so every product
  // fits 64 bits easily; entries is checked against the bytes first.
  const uint64_t rest = n - hdrSize;
  // Comparing against rest / 4 instead of multiplying keeps entries * 4 from overflowing before
  // the check.
  if (entries > rest / 4) Fail(name + ": colour table of " + std::to_string(entries) + " entries truncated");
  r.TableEntries = static_cast<uint32_t>(entries);
  r.TableOffset = hdrSize;
  // Example: a header size of 40 and 16 table entries put the colour pixels at 40 + 64 = 104.
  r.XorOffset = hdrSize + static_cast<std::size_t>(entries) * 4;
  r.XorBytes = static_cast<std::size_t>(DibRowSize(width, bits)) * static_cast<std::size_t>(r.Height);
  const std::size_t andBytes = static_cast<std::size_t>(DibRowSize(width, 1)) * static_cast<std::size_t>(r.Height);
  // The subtraction cannot wrap, because the table check above already keeps XorOffset at or below
  // n.
  if (r.XorBytes > n - r.XorOffset)
    Fail(name + ": colour pixels truncated (" + std::to_string(r.XorBytes) + " bytes needed, " +
         std::to_string(n - r.XorOffset) + " present)");
  r.AndOffset = r.XorOffset + r.XorBytes;
  // AndOffset is at most n here, since the pixel check ensures XorOffset + XorBytes fits inside n.
  r.HasMask = andBytes <= n - r.AndOffset;
  // A 32-bit picture is drawn by its alpha and may go without a mask; every
  // other one needs it.
  if (!r.HasMask && bits != 32)
    Fail(name + ": mask truncated (" + std::to_string(andBytes) + " bytes needed, " +
         std::to_string(n - r.AndOffset) + " present)");
  return r;
}

TProbe ProbePng(const uint8_t* p, std::size_t n, std::size_t Index) {
  const std::string name = EntryName(Index);
  // Signature, IHDR length and type, width, height, depth, colour type.
  if (n < 26 || std::memcmp(p + 12, "IHDR", 4) != 0) Fail(name + ": PNG picture without its header");
  const uint32_t w = GetBE32(p + 16), h = GetBE32(p + 20);
  if (w == 0 || h == 0 || w > uint32_t(MaxIconSide) || h > uint32_t(MaxIconSide))
    Fail(name + ": PNG picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels (1 to " +
         std::to_string(MaxIconSide) + " a side allowed)");
  const int depth = p[24];
  const int colorType = p[25];
  int channels = 1;
  switch (colorType) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: Fail(name + ": PNG colour type " + std::to_string(colorType));
  }
  TProbe r;
  r.Png = true;
  r.Width = static_cast<int32_t>(w);
  r.Height = static_cast<int32_t>(h);
  // Depth is capped at 8 per channel, so a 16-bit RGB picture ranks as 24 bits, an 8-bit RGBA one
  // as 32 and a 4-bit palette one as 4.
  r.Bits = channels * std::min(depth, 8);
  return r;
}

void DecodeBitmapEntry(const uint8_t* p, const TProbe& Probe, TDib& Image, TDib& Mask) {
  TDib img(Probe.Width, Probe.Height, static_cast<uint16_t>(Probe.Bits));
  if (Probe.Bits <= 8) {
    // The palette always gets 2^bits slots; any slot past TableEntries stays black. The high byte
    // of each stored entry is cleared.
    std::vector<uint32_t> colors(std::size_t(1) << Probe.Bits, 0);
    for (uint32_t i = 0; i < Probe.TableEntries && i < colors.size(); ++i)
      colors[i] = Get32(p + Probe.TableOffset + std::size_t(i) * 4) & 0x00FFFFFFu;
    img.SetColors(colors.data(), colors.size());
  }
  std::memcpy(img.GetBits(), p + Probe.XorOffset, Probe.XorBytes);
  if (Probe.Bits == 32) {
    // Pictures with alpha keep it; older 32-bit pictures leave the fourth
    // byte 0 everywhere and rely on the mask.
    const uint8_t* b = img.GetBits();
    bool alpha = false;
    // One nonzero fourth byte anywhere is enough to treat the picture as carrying alpha.
    for (std::size_t i = 3; i < img.GetBitsSize() && !alpha; i += 4) alpha = b[i] != 0;
    if (alpha) img.SetMasks(Masks8888);
  }
  TDib mask(Probe.Width, Probe.Height, 1);
  // Without mask bytes the mask is left as created, so a 32-bit picture relies on its alpha alone.
  if (Probe.HasMask) std::memcpy(mask.GetBits(), p + Probe.AndOffset, mask.GetBitsSize());
  Image = std::move(img);
  Mask = std::move(mask);
}

void DecodePngEntry(const uint8_t* p, std::size_t n, const TProbe& Probe, std::size_t Index, TDib& Image,
                    TDib& Mask) {
  TDib img = DecodePng(p, n);
  // Guards against a PNG whose decoded size differs from the IHDR values the ranking used.
  if (img.GetWidth() != Probe.Width || img.GetHeight() != Probe.Height)
    Fail(EntryName(Index) + ": PNG picture size changed while decoding");
  TDib mask(img.GetWidth(), img.GetHeight(), 1);
  // A mask bit is set wherever alpha is 0; pictures without alpha get a mask with no bits set by
  // this loop.
  if (img.HasAlpha())
    for (int32_t y = 0; y < img.GetHeight(); ++y)
      for (int32_t x = 0; x < img.GetWidth(); ++x)
        if ((img.GetPixel(x, y) >> 24) == 0) mask.SetRawPixel(x, y, 1);
  Image = std::move(img);
  Mask = std::move(mask);
}

// A colour bitmap in a layout the icon keeps and writes: 1, 4, 8, 24 bits,
// 16 bits 5-5-5, 32 bits 8-8-8 or 8-8-8-8; anything else becomes 24 bits.
TDib NormalImage(const TDib& Source) {
  const uint16_t bits = Source.GetBitCount();
  const TDibMasks& m = Source.GetMasks();
  const bool plain = bits <= 8 || bits == 24 || (bits == 16 && m == Masks555) ||
                     (bits == 32 && (m == Masks888 || m == Masks8888));
  if (plain) return Source;
  // Any other layout, for example 16 bits 5-6-5, is redrawn through a surface as 24 bits.
  return TDib::FromSurface(Source.ToSurface(), 24);
}

void CheckMask(const TDib& Image, const TDib& Mask) {
  // An empty mask is accepted; the callers then supply a fresh one or write zero mask bytes.
  if (Mask.Empty()) return;
  if (Mask.GetBitCount() != 1 || Mask.GetWidth() != Image.GetWidth() || Mask.GetHeight() != Image.GetHeight())
    throw EArgumentError("An icon mask must be a 1-bit bitmap of the picture's size");
}


}  // namespace

bool IsIconSignature(const void* Data, std::size_t Size) noexcept {
  if (Size < DirHeaderSize) return false;
  const auto* p = static_cast<const uint8_t*>(Data);
  // Only type 1 with a nonzero image count matches, so cursor files are not recognised here.
  return Get16(p) == 0 && Get16(p + 2) == IconTypeIcon && Get16(p + 4) != 0;
}

void DecodeIcon(const uint8_t* Data, std::size_t Size, TDib& Image, TDib& Mask, std::size_t* Used) {
  if (!Data || Size < DirHeaderSize) throw EReadError("Not an icon file: it is shorter than its header");
  const uint16_t reserved = Get16(Data), type = Get16(Data + 2), count = Get16(Data + 4);
  if (reserved != 0 || (type != IconTypeIcon && type != IconTypeCursor))
    throw EReadError("Not an icon file: the header does not start with 0 and type 1");
  // Cursors pass the header check above only to get this more specific message.
  if (type == IconTypeCursor) throw EReadError("Cursor files are not supported as icons");
  if (count == 0) Fail("the directory holds no images");
  // count is at most 65535, so this size cannot overflow std::size_t.
  const std::size_t dirEnd = DirHeaderSize + std::size_t(count) * DirEntrySize;
  if (dirEnd > Size)
    Fail("directory of " + std::to_string(count) + " entries truncated (file has " + std::to_string(Size) +
         " bytes)");

  // Every entry must lie inside the file, after the directory.
  std::size_t end = dirEnd;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* e = Data + DirHeaderSize + i * DirEntrySize;
    const uint32_t bytes = Get32(e + 8), offset = Get32(e + 12);
    if (bytes == 0) Fail(EntryName(i) + " has no bytes");
    // offset > Size is tested first so that Size - offset cannot wrap in the last test.
    if (offset < dirEnd || offset > Size || bytes > Size - offset)
      Fail(EntryName(i) + " (" + std::to_string(bytes) + " bytes at offset " + std::to_string(offset) +
           ") lies outside the file's " + std::to_string(Size) + " bytes or inside its directory");
    // end becomes the furthest byte any entry reaches; it is reported through Used so the caller
    // can skip the whole file.
    end = std::max<std::size_t>(end, std::size_t(offset) + bytes);
  }

  // The pictures that can be read, best first: the most pixels, then the
  // most bits per pixel, then the first in the directory.
  struct TCandidate {
    std::size_t Index;
    TProbe Probe;
  };
  std::vector<TCandidate> candidates;
  std::string firstError;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* e = Data + DirHeaderSize + i * DirEntrySize;
    const uint8_t* p = Data + Get32(e + 12);
    const std::size_t n = Get32(e + 8);
    try {
      // An entry that fails its probe is left out of the candidates, and only the first such
      // message is kept for the final error.
      candidates.push_back({i, IsPngSignature(p, n) ? ProbePng(p, n, i) : ProbeBitmap(p, n, i)});
    } catch (const Exception& x) {
      if (firstError.empty()) firstError = x.GetMessage();
    }
  }
  // Example: a 48 x 48 entry (2304 pixels) ranks above a 32 x 32 one whatever their depths; two 32
  // x 32 entries of 8 and 32 bits rank the 32-bit one first, and stable_sort keeps directory order
  // for full ties.
  std::stable_sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
    const int64_t pa = int64_t(a.Probe.Width) * a.Probe.Height, pb = int64_t(b.Probe.Width) * b.Probe.Height;
    if (pa != pb) return pa > pb;
    return a.Probe.Bits > b.Probe.Bits;
  });

  int pngAttempts = 0;
  for (const TCandidate& c : candidates) {
    const uint8_t* e = Data + DirHeaderSize + c.Index * DirEntrySize;
    const uint8_t* p = Data + Get32(e + 12);
    const std::size_t n = Get32(e + 8);
    // A bitmap candidate cannot fail to decode once probed, so the first bitmap reached ends the
    // search.
    if (!c.Probe.Png) {
      // The probe checked every part against the entry's bytes.
      DecodeBitmapEntry(p, c.Probe, Image, Mask);
      if (Used) *Used = end;
      return;
    }
    // The fifth PNG candidate reached stops the whole loop, so any bitmap candidates ranked after
    // it are not tried either.
    if (pngAttempts++ == MaxPngAttempts) break;
    try {
      DecodePngEntry(p, n, c.Probe, c.Index, Image, Mask);
      if (Used) *Used = end;
      return;
    } catch (const Exception& x) {
      if (firstError.empty()) firstError = x.GetMessage();
    }
  }
  throw EReadError(firstError.empty() ? std::string("Invalid icon file: no image can be read")
                                      : "Invalid icon file: no image can be read (" + firstError + ")");
}

std::vector<uint8_t> EncodeIcon(const TDib& Source, const TDib& Mask) {
  if (Source.Empty()) throw EArgumentError("Cannot write an empty icon");
  CheckMask(Source, Mask);
  const TDib image = NormalImage(Source);
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  // With no mask given, every pixel counts as shown.
  auto maskBit = [&](int32_t x, int32_t y) { return !Mask.Empty() && Mask.GetRawPixel(x, y) != 0; };

  std::vector<uint8_t> entry;
  uint16_t bits = image.GetBitCount();
  // Example: a 300 x 200 picture goes out as PNG, while a 256 x 256 one is still written as a
  // bitmap.
  if (w > MaxBitmapEntrySide || h > MaxBitmapEntrySide) {
    // A PNG picture with the mask in its alpha.
    TDib rgba(w, h, 32);
    rgba.SetMasks(Masks8888);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t argb = image.GetPixel(x, y);
        // Pixels under a set mask bit become 0, fully transparent, when the picture carries no
        // alpha of its own.
        if (!image.HasAlpha() && maskBit(x, y)) argb = 0;
        rgba.SetPixel(x, y, argb);
      }
    entry = EncodePng(rgba);
    bits = 32;
  } else {
    const std::size_t xorBytes = image.GetBitsSize();
    const std::size_t andBytes = static_cast<std::size_t>(DibRowSize(w, 1)) * static_cast<std::size_t>(h);
    const auto& colors = image.Colors();
    PutLE32(entry, InfoHeaderSize);
    PutLE32(entry, static_cast<uint32_t>(w));
    // The stored height counts colour and mask rows together, matching the halving done by
    // ProbeBitmap.
    PutLE32(entry, static_cast<uint32_t>(2 * h));
    PutLE16(entry, 1);
    PutLE16(entry, bits);
    PutLE32(entry, BI_RGB);
    PutLE32(entry, static_cast<uint32_t>(xorBytes + andBytes));
    PutLE32(entry, 0);
    PutLE32(entry, 0);
    // Example: an 8-bit picture with 200 palette entries writes 200 here; one with exactly 256
    // writes 0.
    PutLE32(entry, bits <= 8 && colors.size() != (std::size_t(1) << bits) ? static_cast<uint32_t>(colors.size()) : 0);
    PutLE32(entry, 0);
    for (uint32_t c : colors) PutLE32(entry, c & 0x00FFFFFFu);
    const std::size_t xorAt = entry.size();
    entry.insert(entry.end(), image.GetBits(), image.GetBits() + xorBytes);
    // Clearing the fourth bytes marks the picture as having no alpha, which DecodeBitmapEntry then
    // reads back as a mask-only picture.
    if (bits == 32 && !image.HasAlpha())
      for (std::size_t i = xorAt + 3; i < entry.size(); i += 4) entry[i] = 0;  // no alpha: fourth bytes 0
    // No mask means zero AND bytes, so every pixel is shown.
    if (Mask.Empty()) entry.resize(entry.size() + andBytes, 0);
    else entry.insert(entry.end(), Mask.GetBits(), Mask.GetBits() + andBytes);
  }

  std::vector<uint8_t> out;
  out.reserve(DirHeaderSize + DirEntrySize + entry.size());
  PutLE16(out, 0);
  PutLE16(out, IconTypeIcon);
  PutLE16(out, 1);
  // A directory byte of 0 stands for 256 and any larger side.
  out.push_back(w >= 256 ? 0 : uint8_t(w));
  out.push_back(h >= 256 ? 0 : uint8_t(h));
  // Example: 4 bits gives 16 colours; 8 bits or more gives 0.
  out.push_back(bits < 8 ? uint8_t(1u << bits) : 0);
  out.push_back(0);
  PutLE16(out, 1);
  PutLE16(out, bits);
  PutLE32(out, static_cast<uint32_t>(entry.size()));
  // The single image follows the header and its one directory entry directly.
  PutLE32(out, static_cast<uint32_t>(DirHeaderSize + DirEntrySize));
  out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// ------------------------------------------------------------------ TIcon

TIcon::TIcon() {
  // Transparent stays true because SetTransparent ignores every value.
  Transparent = true;
}

TIcon::~TIcon() = default;

void TIcon::Assign(const TObject* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (Source->Is<TIcon>()) {
    const auto* src = static_cast<const TIcon*>(Source);
    // Assigning an icon to itself returns without raising Changed.
    if (src == this) return;
    Image = src->Image;
    Mask = src->Mask;
    SurfaceValid = false;
    Changed();
    return;
  }
  // Sources other than icons are handled by TGraphic::Assign.
  TGraphic::Assign(Source);
}

const TSurface& TIcon::GetSurface() const {
  // Surface is a cache; Assign, LoadFromStream, SetImage and Clear reset SurfaceValid so the next
  // call rebuilds it.
  if (SurfaceValid) return Surface;
  Surface = Image.ToSurface();
  // Pictures with alpha already carry their transparency; the others get 0 in each pixel whose
  // mask bit is set.
  if (!Image.HasAlpha())
    for (int32_t y = 0; y < Image.GetHeight(); ++y) {
      uint32_t* row = Surface.Row(y);
      for (int32_t x = 0; x < Image.GetWidth(); ++x)
        if (Mask.GetRawPixel(x, y) != 0) row[x] = 0;
    }
  SurfaceValid = true;
  return Surface;
}

void TIcon::Draw(TDeviceContext& DC, const TRect& R) const {
  if (GetEmpty() || R.Width() == 0 || R.Height() == 0) return;
  const TSurface& s = GetSurface();
  DC.AlphaBlendSurface(R.Left, R.Top, R.Width(), R.Height(), s, 0, 0, s.GetWidth(), s.GetHeight());
}

bool TIcon::GetEmpty() const {
  return Image.Empty();
}

int32_t TIcon::GetWidth() const {
  return Image.Empty() ? 0 : Image.GetWidth();
}

int32_t TIcon::GetHeight() const {
  return Image.Empty() ? 0 : Image.GetHeight();
}

void TIcon::SetWidth(int32_t Value) {
  // Any value other than the current size raises, so setting the same size is accepted and does
  // nothing.
  if (Value != GetWidth()) throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetHeight(int32_t Value) {
  if (Value != GetHeight()) throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetTransparent(bool) {
  // Icons are always drawn through their mask.
}

void TIcon::LoadFromStream(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  // Everything is measured from the current position, so an icon embedded inside a larger stream
  // loads from where it starts.
  const int64_t available = Stream.GetSize() - base;
  uint8_t head[DirHeaderSize];
  if (available < int64_t(DirHeaderSize) || Stream.Read(head, DirHeaderSize) != int64_t(DirHeaderSize))
    throw EReadError("Not an icon file: it is shorter than its header");
  const uint16_t count = Get16(head + 4);
  // The directory tells how far the images reach; only that much is read.
  const int64_t dirBytes = int64_t(count) * int64_t(DirEntrySize);
  int64_t end = int64_t(DirHeaderSize) + dirBytes;
  // When the header and directory look valid, end becomes the furthest entry reach, each reach
  // capped at the bytes available.
  if (Get16(head) == 0 && Get16(head + 2) == IconTypeIcon && count != 0 && end <= available) {
    std::vector<uint8_t> dir(static_cast<std::size_t>(dirBytes));
    Stream.ReadBuffer(dir.data(), dirBytes);
    for (std::size_t i = 0; i < count; ++i) {
      const int64_t reach = int64_t(Get32(dir.data() + i * DirEntrySize + 12)) +
                            int64_t(Get32(dir.data() + i * DirEntrySize + 8));
      end = std::max(end, std::min(reach, available));
    }
  } else {
    // For an invalid header only the header and directory span, capped at what is available, is
    // read, so DecodeIcon can report its own error.
    end = std::min<int64_t>(end, available);  // the decoder names the fault
  }
  if (end > MaxImageBytes)
    throw EReadError("Icon file larger than the allowed " + std::to_string(MaxImageBytes) + " bytes");
  std::vector<uint8_t> bytes(static_cast<std::size_t>(end));
  // The header and directory are read again from base so that the offsets in the directory apply
  // directly to the buffer.
  Stream.SetPosition(base);
  Stream.ReadBuffer(bytes.data(), end);
  TDib image, mask;
  std::size_t used = 0;
  DecodeIcon(bytes.data(), bytes.size(), image, mask, &used);  // raises before anything changes
  // The stream is left just after the furthest image byte, not at the end of the stream.
  Stream.SetPosition(base + static_cast<int64_t>(used));
  Image = std::move(image);
  Mask = std::move(mask);
  SurfaceValid = false;
  Changed();
}

void TIcon::SaveToStream(TStream& Stream) const {
  // An empty icon writes no bytes at all.
  if (GetEmpty()) return;
  const std::vector<uint8_t> bytes = EncodeIcon(Image, Mask);
  Stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TIcon::SetImage(const TDib& NewImage, const TDib& NewMask) {
  if (NewImage.Empty()) {
    Clear();
    return;
  }
  if (NewImage.GetWidth() > MaxIconSide || NewImage.GetHeight() > MaxIconSide)
    throw EArgumentError("An icon picture may have at most " + std::to_string(MaxIconSide) + " pixels a side");
  CheckMask(NewImage, NewMask);
  TDib image = NormalImage(NewImage);
  // A missing mask is replaced by a new 1-bit bitmap of the picture's size, so Image and Mask
  // always have matching sizes.
  TDib mask = NewMask.Empty() ? TDib(NewImage.GetWidth(), NewImage.GetHeight(), 1) : NewMask;
  Image = std::move(image);
  Mask = std::move(mask);
  SurfaceValid = false;
  Changed();
}

void TIcon::Clear() {
  // Returning early avoids raising Changed when the icon is already empty.
  if (Image.Empty() && Mask.Empty()) return;
  Image.Clear();
  Mask.Clear();
  Surface = TSurface();
  SurfaceValid = false;
  Changed();
}

}  // namespace qd
