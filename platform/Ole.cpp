/*
 * Reads and writes the pictures of embedded objects kept in compound-file storages. Load collects
 * the CONTENTS stream and the numbered cached presentation streams and passes each to
 * TryPresentation, which parses the presentation header with a bounds-checked reader and decodes
 * its data into a DIB or a metafile. A content-aspect view wins over any other view. If no view
 * loads, the native stream is tried as a BMP file. GetExtent and Draw answer only for the aspect
 * that was loaded, while MakeStaticOleObject works the other way, wrapping a picture in a
 * presentation and building a storage from three streams.
 */
#include "platform/Ole.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Blit.h"
#include "platform/Bmp.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {

namespace {

// Either marker as the first word of a presentation means a clipboard format number follows;
// WriteOlePresentation writes this one and CompObjStream writes the other.
constexpr uint32_t NamedFormatMarkerA = 0xFFFFFFFFu;
constexpr uint32_t NamedFormatMarkerB = 0xFFFFFFFEu;

// A bounds-checked little-endian reader over a byte vector.
class TByteReader {
public:
  // Holds a reference, so the vector must outlive the reader; Pos starts at zero and only moves
  // forward.
  explicit TByteReader(const std::vector<uint8_t>& Bytes) : Bytes(Bytes) {}
  // Assembles little-endian: bytes 01 02 03 04 give 0x04030201; What names the field in the error
  // message.
  uint32_t U32(const char* What) {
    Need(4, What);
    const uint8_t* P = Bytes.data() + Pos;
    Pos += 4;
    return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
  }
  void Skip(uint64_t Count, const char* What) {
    Need(Count, What);
    Pos += static_cast<std::size_t>(Count);
  }
  // The length is checked before the iterators are formed, so Pos + Count never passes the end of
  // Bytes.
  std::vector<uint8_t> Take(uint64_t Count, const char* What) {
    Need(Count, What);
    std::vector<uint8_t> Out(Bytes.begin() + static_cast<std::ptrdiff_t>(Pos),
                             Bytes.begin() + static_cast<std::ptrdiff_t>(Pos + Count));
    Pos += static_cast<std::size_t>(Count);
    return Out;
  }

private:
  void Need(uint64_t Count, const char* What) const {
    // Written as Count > size - Pos, not Pos + Count > size, so a huge 64-bit Count taken from the
    // data cannot wrap; Pos never exceeds size, so the subtraction cannot wrap either. With size
    // 10, Pos 8 and Count 3, 3 > 2 throws.
    if (Count > Bytes.size() - Pos)
      throw EReadError(std::string("Embedded object: the presentation ends inside its ") + What);
  }
  const std::vector<uint8_t>& Bytes;
  std::size_t Pos = 0;
};

void Append32(std::vector<uint8_t>& Out, uint32_t V) {
  // Low byte first, the order U32 and Read32 read back.
  for (int i = 0; i < 4; ++i) Out.push_back(uint8_t(V >> (8 * i)));
}

// Unchecked: callers must already know that four bytes are available at P.
uint32_t Read32(const uint8_t* P) noexcept {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

// The three static class ids built from this differ only in their first field.
TClsid StaticClsid(uint32_t D1) { return MakeClsid(D1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}); }

// The "\1Ole" stream of an embedded (not linked) object.
std::vector<uint8_t> OleHeaderStream() {
  // Five little-endian words, twenty bytes; a zero moniker size means no moniker follows.
  std::vector<uint8_t> Out;
  Append32(Out, 0x02000001u);  // version
  Append32(Out, 0);            // flags: embedded
  Append32(Out, 0);            // link update option
  Append32(Out, 0);            // reserved
  Append32(Out, 0);            // moniker size: none
  return Out;
}

// The "\1CompObj" stream: header with the class, the user type and the
// clipboard format.
std::vector<uint8_t> CompObjStream(const TClsid& Clsid, const std::string& UserType, uint32_t Format) {
  std::vector<uint8_t> Out;
  Append32(Out, 0xFFFE0001u);
  Append32(Out, 0x00000A03u);
  Append32(Out, 0xFFFFFFFFu);
  Out.insert(Out.end(), Clsid.begin(), Clsid.end());
  // The length counts the terminating zero pushed below, so "Picture" is written as 8.
  Append32(Out, static_cast<uint32_t>(UserType.size() + 1));
  Out.insert(Out.end(), UserType.begin(), UserType.end());
  Out.push_back(0);
  // The format goes out as a number after the marker, so no format name is stored.
  Append32(Out, NamedFormatMarkerB);
  Append32(Out, Format);
  Append32(Out, 0);  // no program identifier
  return Out;
}

std::vector<uint8_t> BuildStatic(const TClsid& Clsid, const std::string& UserType, const TOlePresentation& P) {
  TCompoundFile File;
  TStorageElement& Root = File.GetRoot();
  // The root carries the same class id that CompObjStream writes.
  Root.Clsid = Clsid;
  Root.AddStream(u"\u0001Ole", OleHeaderStream());
  Root.AddStream(u"\u0001CompObj", CompObjStream(Clsid, UserType, P.Format));
  // CONTENTS is the stream Load tries before any cached view.
  Root.AddStream(u"CONTENTS", WriteOlePresentation(P));
  return File.SaveToBytes();
}

}  // namespace

TClsid ClsidStaticMetafile() { return StaticClsid(0x00000315u); }
TClsid ClsidStaticDib() { return StaticClsid(0x00000316u); }
TClsid ClsidStaticEnhMetafile() { return StaticClsid(0x00000319u); }

TOlePresentation ReadOlePresentation(const std::vector<uint8_t>& Bytes) {
  TByteReader R(Bytes);
  TOlePresentation P;
  // Any field that runs past the end throws EReadError from the reader.
  const uint32_t Marker = R.U32("clipboard format");
  // A marker gives a format number; any other nonzero value is the length of a name that follows;
  // zero means neither is present and P keeps its defaults. A name "Text\0" of length 5 becomes
  // "Text".
  if (Marker == NamedFormatMarkerA || Marker == NamedFormatMarkerB) {
    P.Format = R.U32("clipboard format");
  } else if (Marker != 0) {
    const std::vector<uint8_t> Name = R.Take(Marker, "format name");
    P.FormatName.assign(Name.begin(), Name.end());
    while (!P.FormatName.empty() && P.FormatName.back() == '\0') P.FormatName.pop_back();
  }
  // The device size counts its own four bytes, so 4 means no device and a smaller value cannot be
  // skipped; a size of 20 skips 16 bytes.
  const uint32_t DeviceSize = R.U32("target device");
  if (DeviceSize < 4) throw EReadError("Embedded object: the target device size is below 4");
  R.Skip(DeviceSize - 4, "target device");
  P.Aspect = R.U32("aspect");
  // Stored as raw bits and read back as signed, so 0xFFFFFFFF becomes -1.
  P.Index = static_cast<int32_t>(R.U32("index"));
  P.AdviseFlags = R.U32("advise flags");
  R.Skip(4, "reserved field");
  P.Width = R.U32("width");
  P.Height = R.U32("height");
  const uint32_t Size = R.U32("data size");
  P.Data = R.Take(Size, "data");
  return P;
}

// Always writes a numbered format and an empty target device, so FormatName is not written;
// ReadOlePresentation reads back every other field unchanged.
std::vector<uint8_t> WriteOlePresentation(const TOlePresentation& P) {
  std::vector<uint8_t> Out;
  Append32(Out, NamedFormatMarkerA);
  Append32(Out, P.Format);
  Append32(Out, 4);  // no target device
  Append32(Out, P.Aspect);
  Append32(Out, static_cast<uint32_t>(P.Index));
  Append32(Out, P.AdviseFlags);
  // The reserved word that the reader skips.
  Append32(Out, 0);
  Append32(Out, P.Width);
  Append32(Out, P.Height);
  Append32(Out, static_cast<uint32_t>(P.Data.size()));
  Out.insert(Out.end(), P.Data.begin(), P.Data.end());
  return Out;
}

TDib ReadPackedDib(const std::vector<uint8_t>& Bytes) {
  // Put a BMP file header in front and let the BMP reader check the rest;
  // the pixels start after the information header, the masks of a 40-byte
  // header with bit fields and the colour table.
  if (Bytes.size() < 12) throw EReadError("Embedded object: the bitmap is shorter than its header");
  const uint32_t HeaderSize = Read32(Bytes.data());
  // The pixel offset starts as the 14-byte file header plus the information header.
  uint64_t Offset = 14 + uint64_t(HeaderSize);
  // A 12-byte header holds its bit count at offset 10 and 3-byte colour entries, present only up
  // to 8 bits: 8 bits gives 14 + 12 + 768 = 794.
  if (HeaderSize == 12) {
    const uint16_t Bits = static_cast<uint16_t>(Bytes[10] | (Bytes[11] << 8));
    if (Bits <= 8) Offset += 3 * (uint64_t(1) << Bits);
  } else {
    // Any other header must be at least 40 bytes long, with the bit count at 14, the compression
    // at 16 and the colours used at 32.
    if (HeaderSize < 40 || Bytes.size() < 40)
      throw EReadError("Embedded object: the bitmap header size " + std::to_string(HeaderSize) + " is not valid");
    const uint16_t Bits = static_cast<uint16_t>(Bytes[14] | (Bytes[15] << 8));
    const uint32_t Compression = Read32(Bytes.data() + 16);
    const uint32_t Used = Read32(Bytes.data() + 32);
    // Only a 40-byte header has its three masks after it; larger headers hold the masks inside.
    if (HeaderSize == 40 && Compression == BI_BITFIELDS) Offset += 12;
    // A nonzero colours-used count wins; otherwise 1 to 8 bits give 2^Bits entries and deeper
    // bitmaps none. A 40-byte, 4-bit header gives 14 + 40 + 64 = 118.
    const uint64_t Colors = Used != 0 ? Used : (Bits >= 1 && Bits <= 8 ? (uint64_t(1) << Bits) : 0);
    Offset += 4 * Colors;
  }
  // Compared with the whole file length, so a colour table larger than the data throws here,
  // before the BMP reader runs.
  if (Offset > 14 + uint64_t(Bytes.size()))
    throw EReadError("Embedded object: the bitmap's colour table runs past its data");
  // Bytes 6 to 9 of the header stay zero from the vector's initialisation.
  std::vector<uint8_t> File(14 + Bytes.size());
  const uint64_t FileSize = File.size();
  File[0] = 'B';
  File[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    File[2 + i] = uint8_t(FileSize >> (8 * i));
    File[10 + i] = uint8_t(Offset >> (8 * i));
  }
  std::memcpy(File.data() + 14, Bytes.data(), Bytes.size());
  TMemoryStream Stream(std::move(File));
  return ReadBmp(Stream);
}

std::vector<uint8_t> WritePackedDib(const TDib& Dib) {
  TMemoryStream Stream;
  WriteBmp(Dib, Stream);
  const std::vector<uint8_t>& File = Stream.Bytes();
  // Drops WriteBmp's 14-byte file header, the inverse of ReadPackedDib.
  return std::vector<uint8_t>(File.begin() + 14, File.end());
}

// ---------------------------------------------------------------- object

bool TOleObject::TryPresentation(const std::vector<uint8_t>& Bytes) {
  // Members are assigned only after the picture has decoded, so a false return leaves the object
  // as it was.
  try {
    TOlePresentation P = ReadOlePresentation(Bytes);
    // Bitmap data is decoded as a packed DIB too and kept as CF_DIB.
    if (P.Format == CF_DIB || P.Format == CF_BITMAP) {
      TDib D = ReadPackedDib(P.Data);
      if (D.Empty()) return false;
      Dib = std::move(D);
      Format = CF_DIB;
    } else if (P.Format == CF_ENHMETAFILE ||
               (P.Format == CF_METAFILEPICT && IsWindowsMetafileSignature(P.Data.data(), P.Data.size()))) {
      // A Windows metafile is held and played as its enhanced form.
      auto M = std::make_unique<TMetafile>();
      M->SetData(P.Data.data(), P.Data.size());
      if (M->GetEmpty()) return false;
      Metafile = std::move(M);
      Format = CF_ENHMETAFILE;
    } else {
      // Named formats cannot be shown here.
      return false;
    }
    // Set only on success, so GetExtent and Draw never see an aspect without a picture.
    Aspect = P.Aspect;
    Width = P.Width;
    Height = P.Height;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TOleObject::TryNativeBitmap(const std::vector<uint8_t>& Bytes) {
  // The native data of an object converted from the first OLE: its size,
  // then the bytes; a paint program's object keeps a BMP file there.
  if (Bytes.size() < 6) return false;
  const uint32_t Size = Read32(Bytes.data());
  // The size is at least 6 here, so the subtraction cannot wrap; the stored size must fit the
  // remaining bytes and the data must start with "BM".
  if (Size > Bytes.size() - 4 || Size < 2 || Bytes[4] != 'B' || Bytes[5] != 'M') return false;
  try {
    // Exactly Size bytes are copied and any trailing bytes are ignored.
    TMemoryStream Stream(std::vector<uint8_t>(Bytes.begin() + 4, Bytes.begin() + 4 + std::ptrdiff_t(Size)));
    TDib D = ReadBmp(Stream);
    if (D.Empty()) return false;
    Dib = std::move(D);
  } catch (const Exception&) {
    return false;
  }
  Format = CF_DIB;
  Aspect = DVASPECT_CONTENT;
  // The extent of the bitmap's pixels on the screen, so that the object is
  // drawn from a bitmap of its own size.
  const TDeviceCaps Caps = GetScreenCaps();
  // At 2540 hundredths of a millimetre per inch, 96 pixels at 96 dpi give 2540; both max calls
  // keep the divisor and the result at least 1, so GetExtent does not report a blank extent.
  Width = uint32_t(std::max(1, MulDiv(Dib.GetWidth(), 2540, std::max(1, Caps.LogPixelsX))));
  Height = uint32_t(std::max(1, MulDiv(Dib.GetHeight(), 2540, std::max(1, Caps.LogPixelsY))));
  return true;
}

std::unique_ptr<TOleObject> TOleObject::Load(const TStorageElement& Storage) {
  // Candidate streams: the static picture first, then the cached views in
  // their numbered order.
  std::vector<const TStorageElement*> Candidates;
  if (const TStorageElement* C = Storage.FindStream(u"CONTENTS")) Candidates.push_back(C);
  std::vector<const TStorageElement*> Cached;
  for (std::size_t i = 0; i < Storage.GetCount(); ++i) {
    const TStorageElement* E = Storage.GetChild(i);
    const std::u16string& N = E->GetName();
    // Eleven-character names beginning with the eight characters of "\2OlePres" are taken as
    // cached views.
    if (E->IsStream() && N.size() == 11 && N.compare(0, 8, u"\u0002OlePres") == 0) Cached.push_back(E);
  }
  std::sort(Cached.begin(), Cached.end(), [](const TStorageElement* A, const TStorageElement* B) {
    return CompareStorageNames(A->GetName(), B->GetName()) < 0;
  });
  Candidates.insert(Candidates.end(), Cached.begin(), Cached.end());
  // The content view when there is one, else any view that can be shown.
  std::unique_ptr<TOleObject> Fallback;
  for (const TStorageElement* C : Candidates) {
    // A fresh object for each candidate, so a failed try leaves nothing behind.
    std::unique_ptr<TOleObject> Obj(new TOleObject());
    if (!Obj->TryPresentation(C->GetData())) continue;
    if (Obj->Aspect == DVASPECT_CONTENT) return Obj;
    if (!Fallback) Fallback = std::move(Obj);
  }
  if (Fallback) return Fallback;
  // No presentation to show: the object's own data when it is a bitmap.
  if (const TStorageElement* Native = Storage.FindStream(u"\u0001Ole10Native")) {
    std::unique_ptr<TOleObject> Obj(new TOleObject());
    if (Obj->TryNativeBitmap(Native->GetData())) return Obj;
  }
  return nullptr;
}

std::unique_ptr<TOleObject> TOleObject::LoadFromBytes(const uint8_t* Data, std::size_t Size) {
  TCompoundFile File;
  try {
    // Parse failures give nullptr rather than an exception; Load catches its own decoding errors.
    File.LoadFromBytes(Data, Size);
  } catch (const Exception&) {
    return nullptr;
  }
  return Load(File.GetRoot());
}

int32_t TOleObject::GetExtent(uint32_t ForAspect, int32_t& W, int32_t& H) const noexcept {
  // Blank for another aspect, a zero extent or one beyond int32_t; W and H are left untouched
  // then.
  if (ForAspect != Aspect || Width == 0 || Height == 0 || Width > uint32_t(INT32_MAX) ||
      Height > uint32_t(INT32_MAX))
    return OLE_E_BLANK;
  W = static_cast<int32_t>(Width);
  H = static_cast<int32_t>(Height);
  return OLE_S_OK;
}

bool TOleObject::Draw(TDeviceContext& DC, const TRect& R, uint32_t ForAspect) const {
  if (ForAspect != Aspect || R.IsEmpty()) return false;
  if (Format == CF_DIB) {
    // The guard restores the device context's state when Draw returns; the whole bitmap is
    // stretched into R.
    TDCStateGuard Guard(DC);
    DC.SetStretchBltMode(TStretchMode::ColorOnColor);
    return StretchDIBits(DC, R.Left, R.Top, R.Width(), R.Height(), 0, 0, Dib.GetWidth(), Dib.GetHeight(), Dib,
                         SRCCOPY);
  }
  // A metafile draw reports success unconditionally.
  if (Format == CF_ENHMETAFILE && Metafile) {
    Metafile->Draw(DC, R);
    return true;
  }
  return false;
}

std::vector<uint8_t> MakeStaticOleObject(const TDib& Dib, int32_t Width, int32_t Height) {
  if (Dib.Empty()) throw EArgumentError("A static object needs a picture");
  // Zero is accepted, though GetExtent then reports the loaded object as blank.
  if (Width < 0 || Height < 0) throw EArgumentError("A static object's extent cannot be negative");
  TOlePresentation P;
  P.Format = CF_DIB;
  P.Width = static_cast<uint32_t>(Width);
  P.Height = static_cast<uint32_t>(Height);
  P.Data = WritePackedDib(Dib);
  return BuildStatic(ClsidStaticDib(), "Picture (Device Independent Bitmap)", P);
}

std::vector<uint8_t> MakeStaticOleObject(const TMetafile& Metafile, int32_t Width, int32_t Height) {
  if (Metafile.GetEmpty()) throw EArgumentError("A static object needs a picture");
  if (Width < 0 || Height < 0) throw EArgumentError("A static object's extent cannot be negative");
  TOlePresentation P;
  P.Format = CF_ENHMETAFILE;
  P.Width = static_cast<uint32_t>(Width);
  P.Height = static_cast<uint32_t>(Height);
  // The metafile's bytes are stored exactly as GetData gives them.
  P.Data = Metafile.GetData();
  return BuildStatic(ClsidStaticEnhMetafile(), "Picture (Enhanced Metafile)", P);
}

}  // namespace qd
