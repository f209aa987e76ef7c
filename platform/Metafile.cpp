/*
 * Reads, checks and holds an enhanced metafile as its raw bytes. CheckHeaderStart tests the first
 * 88 bytes and the stated total size, and ReadEnhMetaHeader copies the header record and checks
 * its description, pixel format, record count, handles, palette and reference device.
 * WalkEnhMetafile then steps from record to record and hands each one to a visitor as a
 * TEmfRecord, whose readers raise EReadError for fields past the record's size. TMetafile keeps
 * the bytes, the parsed header and the frame size in 0.01 mm, and converts that size to pixels
 * through the header's reference device. Loading converts Windows metafiles to enhanced ones and
 * changes the object only after the header checks pass.
 */
#include "platform/Metafile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Dib.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TMetafile, TGraphic)

namespace {

// Used for input that looks like an enhanced metafile but is malformed; input that doesn't look
// like one raises "Not an enhanced metafile" directly.
[[noreturn]] void Fail(const std::string& What) {
  throw EReadError("Invalid enhanced metafile: " + What);
}

// memcpy allows unaligned offsets; the value is in host byte order.
uint32_t Get32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Num(uint64_t V) {
  return std::to_string(V);
}

// The checks that need only the first 88 bytes (Have of them present) and
// the number of bytes available for the whole metafile.  Returns nBytes.
uint32_t CheckHeaderStart(const uint8_t* p, std::size_t Have, uint64_t Available) {
  // Fewer than 8 bytes hold no record type and size, so nothing else can be tested.
  if (!p || Have < 8) throw EReadError("Not an enhanced metafile: shorter than one record");
  const uint32_t type = Get32(p);
  if (type != EMR_HEADER)
    throw EReadError("Not an enhanced metafile: the first record has type " + Num(type) + ", not the header's 1");
  if (Have < EnhMetaHeaderBaseSize)
    throw EReadError("Not an enhanced metafile: " + Num(Have) + " bytes are too few for its header");
  // The signature is tested before version and sizes, so an unrelated file whose first word is 1
  // is reported as not a metafile rather than as an invalid one.
  if (Get32(p + 40) != ENHMETA_SIGNATURE) throw EReadError("Not an enhanced metafile: the signature \" EMF\" is missing");
  const uint32_t size = Get32(p + 4), version = Get32(p + 44), bytes = Get32(p + 48);
  if (version != ENHMETA_VERSION) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", version);
    Fail(std::string("version 0x") + hex + " (0x10000 expected)");
  }
  // size is the header record's own length and bytes the whole metafile's; e.g. size 108, bytes
  // 4000 with 3000 available fails as truncated.
  if (size < EnhMetaHeaderBaseSize || size % 4 != 0)
    Fail("header record size " + Num(size) + " (a multiple of 4 of at least 88 expected)");
  if (bytes < size) Fail("total size " + Num(bytes) + " is smaller than the header record's " + Num(size) + " bytes");
  if (bytes % 4 != 0) Fail("total size " + Num(bytes) + " is not a multiple of 4");
  if (bytes > Available)
    Fail("truncated: the header states " + Num(bytes) + " bytes, " + Num(Available) + " are present");
  return bytes;
}

// The 0.01 mm extent of a frame side, made non-negative and 32-bit.
int32_t Extent(int32_t A, int32_t B) noexcept {
  // Done in 64 bits so that a span such as INT32_MIN to INT32_MAX cannot overflow before it is
  // clamped; left 100, right -50 gives 150.
  const int64_t d = int64_t(B) - int64_t(A);
  return static_cast<int32_t>(std::min<int64_t>(d < 0 ? -d : d, INT32_MAX));
}

// A * B / C rounded half up, for A, B >= 0 and C > 0, limited to 32 bits.
int32_t ScaleRound(int64_t A, int64_t B, int64_t C) noexcept {
  // A is at most 2^31 and B below 2^38 (millimetres times 100), so the
  // product stays below 2^69 only in theory: compute in long double when
  // it would not fit 64 bits.
  if (A != 0 && B > INT64_MAX / A) {
    // Rounds by adding 0.5 and saturates at INT32_MAX.
    const long double r = static_cast<long double>(A) * static_cast<long double>(B) / static_cast<long double>(C);
    return r >= static_cast<long double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(r + 0.5L);
  }
  const int64_t p = A * B;
  // Half up by remainder: A 2000, B 96, C 2540 gives p 192000, quotient 75, remainder 1500; 3000
  // >= 2540, so 76.
  const int64_t r = p / C + ((p % C) * 2 >= C ? 1 : 0);
  return static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX));
}

}  // namespace

// The full 88 bytes must be present even though only offsets 0 and 40 are read.
bool IsEnhMetafileSignature(const void* Data, std::size_t Size) noexcept {
  if (!Data || Size < EnhMetaHeaderBaseSize) return false;
  const auto* p = static_cast<const uint8_t*>(Data);
  return Get32(p) == EMR_HEADER && Get32(p + 40) == ENHMETA_SIGNATURE;
}

TEnhMetaHeader ReadEnhMetaHeader(const uint8_t* Data, std::size_t Size) {
  // Size serves as both the bytes present and the bytes available, so the whole metafile must lie
  // in Data.
  const uint32_t bytes = CheckHeaderStart(Data, Size, Size);
  TEnhMetaHeader h{};
  const uint32_t size = Get32(Data + 4);
  // A record shorter than the struct fills only its own bytes; the rest stays zero from h{}.
  std::memcpy(&h, Data, std::min<std::size_t>(size, sizeof h));  // size <= bytes <= Size

  // The extensions count only where the record has room for them before
  // its description (writers without them put the description at 88).
  uint64_t fixedEnd = size;
  // A description inside the record ends its fixed part; e.g. size 108 with the description at 88
  // zeroes the extension fields although 108 bytes were copied.
  if (h.nDescription != 0 && h.offDescription >= EnhMetaHeaderBaseSize && h.offDescription < fixedEnd)
    fixedEnd = h.offDescription;
  if (fixedEnd < EnhMetaHeaderExt1Size) {
    h.cbPixelFormat = 0;
    h.offPixelFormat = 0;
    h.bOpenGL = 0;
  }
  if (fixedEnd < EnhMetaHeaderExt2Size) h.szlMicrometers = {0, 0};

  // Sums are taken in 64 bits so large offsets or counts cannot wrap; each description character
  // takes 2 bytes.
  if (h.nDescription != 0 &&
      (h.offDescription < EnhMetaHeaderBaseSize || uint64_t(h.offDescription) + 2 * uint64_t(h.nDescription) > size))
    Fail("the description (" + Num(h.nDescription) + " characters at offset " + Num(h.offDescription) +
         ") lies outside the header record of " + Num(size) + " bytes");
  if (h.cbPixelFormat != 0 &&
      (h.offPixelFormat < EnhMetaHeaderBaseSize || uint64_t(h.offPixelFormat) + h.cbPixelFormat > size))
    Fail("the pixel format (" + Num(h.cbPixelFormat) + " bytes at offset " + Num(h.offPixelFormat) +
         ") lies outside the header record of " + Num(size) + " bytes");
  // Every record has at least 8 bytes: its type and its size.
  const uint64_t maxRecords = 1 + (uint64_t(bytes) - size) / 8;
  // The header itself is one record, so 0 is impossible; bytes 200 and size 108 allow 1 + 92/8 =
  // 12.
  if (h.nRecords == 0 || h.nRecords > maxRecords)
    Fail(Num(h.nRecords) + " records cannot fill " + Num(bytes) + " bytes (1 to " + Num(maxRecords) + " possible)");
  if (h.nHandles == 0) Fail("no object handles (at least the reserved one expected)");
  // Four bytes per palette entry must fit after the header record.
  if (uint64_t(h.nPalEntries) * 4 > uint64_t(bytes) - size)
    Fail("a palette of " + Num(h.nPalEntries) + " entries does not fit the metafile");
  // GetWidth and GetHeight divide by the millimetre value and SetWidth and SetHeight by the pixel
  // count, so both must be positive for ScaleRound's C > 0.
  if (h.szlDevice.cx <= 0 || h.szlDevice.cy <= 0)
    Fail("reference device of " + std::to_string(h.szlDevice.cx) + " x " + std::to_string(h.szlDevice.cy) +
         " pixels");
  if (h.szlMillimeters.cx <= 0 || h.szlMillimeters.cy <= 0)
    Fail("reference device of " + std::to_string(h.szlMillimeters.cx) + " x " +
         std::to_string(h.szlMillimeters.cy) + " millimetres");
  return h;
}

// ------------------------------------------------------------- record walk

void TEmfRecord::Fail(const std::string& What) const {
  // Index counts records from 0; Offset is in bytes from the metafile's start.
  throw EReadError("Invalid enhanced metafile: record " + Num(Index) + " (type " + Num(Type) + ") at offset " +
                   Num(Offset) + ": " + What);
}

void TEmfRecord::Need(uint64_t Bytes) const {
  // Offsets are from the record's start, so Bytes includes the 8-byte type and size.
  if (Bytes > Size) Fail(Num(Size) + " bytes are too few for its fields (" + Num(Bytes) + " needed)");
}

void TEmfRecord::NeedBlock(uint64_t Off, uint64_t Bytes, const char* What) const {
  // A block may not overlap the type and size fields; Bytes is compared with Size - Off so Off +
  // Bytes is never formed.
  if (Off < 8 || Off > Size || Bytes > Size - Off)
    Fail(std::string(What) + " (" + Num(Bytes) + " bytes at offset " + Num(Off) + ") lies outside the record of " +
         Num(Size) + " bytes");
}

void TEmfRecord::NeedItems(uint64_t Off, uint64_t Count, uint64_t Each, const char* What) const {
  // Comparing Count with a quotient means Count * Each is never computed and cannot overflow; Each
  // 0 accepts any count.
  if (Off < 8 || Off > Size || (Each != 0 && Count > (Size - Off) / Each))
    Fail(Num(Count) + " " + What + " at offset " + Num(Off) + " do not fit the record of " + Num(Size) + " bytes");
}

// Each reader checks its field against Size first, so a short record fails with its index and
// offset.
uint32_t TEmfRecord::U32(uint64_t At) const {
  Need(At + 4);
  return Get32(P + At);
}

uint16_t TEmfRecord::U16(uint64_t At) const {
  Need(At + 2);
  uint16_t V;
  std::memcpy(&V, P + At, 2);
  return V;
}

uint8_t TEmfRecord::U8(uint64_t At) const {
  Need(At + 1);
  return P[At];
}

// The bits are reinterpreted unchanged; NaN and infinity pass through.
float TEmfRecord::F32(uint64_t At) const {
  const uint32_t U = U32(At);
  float V;
  std::memcpy(&V, &U, 4);
  return V;
}

void WalkEnhMetafile(const uint8_t* Data, std::size_t Size, const TEmfRecordVisitor& Visit) {
  const TEnhMetaHeader H = ReadEnhMetaHeader(Data, Size);
  // Every record read therefore stays inside Data.
  const uint64_t End = H.nBytes;  // checked against Size
  uint64_t Off = 0;
  for (uint64_t Index = 0; Off < End; ++Index) {
    // A tail shorter than 8 bytes cannot hold a type and a size.
    if (End - Off < 8)
      throw EReadError("Invalid enhanced metafile: " + Num(End - Off) + " bytes at offset " + Num(Off) +
                       " are too few for a record");
    const TEmfRecord Rec{Data + Off, Get32(Data + Off), Get32(Data + Off + 4), Off, Index};
    // Records are checked before Visit, so the visitor sees only records lying wholly inside the
    // metafile.
    if (Rec.Size < 8 || Rec.Size % 4 != 0)
      Rec.Fail("record size " + Num(Rec.Size) + " (a multiple of 4 of at least 8 expected)");
    if (Rec.Size > End - Off) Rec.Fail("record size " + Num(Rec.Size) + " runs past the end of the metafile");
    Visit(Rec);
    // The walk stops at the first EMR_EOF even when bytes remain; the header is the first record
    // visited, with Index 0.
    if (Rec.Type == EMR_EOF) break;
    Off += Rec.Size;
  }
}

void TMetafile::WalkRecords(const TEmfRecordVisitor& Visit) const {
  // An empty metafile visits nothing and raises nothing.
  if (!Data.empty()) WalkEnhMetafile(Data.data(), Data.size(), Visit);
}

// ------------------------------------------------------------------ TMetafile

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(const TObject* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (Source->Is<TMetafile>()) {
    const auto* src = static_cast<const TMetafile*>(Source);
    // Assigning to itself returns without Changed.
    if (src == this) return;
    Data = src->Data;
    Header = src->Header;
    MMWidth = src->MMWidth;
    MMHeight = src->MMHeight;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

bool TMetafile::GetEmpty() const {
  return Data.empty();
}

// Gives the pixels-per-0.01 mm ratio; an empty metafile falls back to screen pixels per inch, 2540
// hundredths of a millimetre. A device of 1920 px and 508 mm gives 1920 and 50800.
void TMetafile::Reference(bool Horizontal, int64_t& Pixels, int64_t& HundredthsMM) const {
  if (Data.empty()) {
    Pixels = ScreenPixelsPerInch > 0 ? ScreenPixelsPerInch : 96;
    HundredthsMM = 2540;
    return;
  }
  Pixels = Horizontal ? Header.szlDevice.cx : Header.szlDevice.cy;
  HundredthsMM = int64_t(Horizontal ? Header.szlMillimeters.cx : Header.szlMillimeters.cy) * 100;
}

int32_t TMetafile::GetWidth() const {
  int64_t px, hmm;
  Reference(true, px, hmm);
  // E.g. MMWidth 10160 with 1920 / 50800 gives 10160 * 1920 / 50800 = 384 pixels.
  return ScaleRound(MMWidth, px, hmm);
}

int32_t TMetafile::GetHeight() const {
  int64_t px, hmm;
  Reference(false, px, hmm);
  return ScaleRound(MMHeight, px, hmm);
}

void TMetafile::SetWidth(int32_t Value) {
  if (Value < 0) throw EArgumentError("A metafile's width must not be negative");
  int64_t px, hmm;
  Reference(true, px, hmm);
  // The inverse conversion, millimetre hundredths per pixel, through the same reference.
  SetMMWidth(ScaleRound(Value, hmm, px));
}

void TMetafile::SetHeight(int32_t Value) {
  if (Value < 0) throw EArgumentError("A metafile's height must not be negative");
  int64_t px, hmm;
  Reference(false, px, hmm);
  SetMMHeight(ScaleRound(Value, hmm, px));
}

void TMetafile::SetMMWidth(int32_t Value) {
  if (Value < 0) throw EArgumentError("A metafile's width must not be negative");
  // An unchanged value returns without Changed.
  if (Value == MMWidth) return;
  MMWidth = Value;
  Changed();
}

void TMetafile::SetMMHeight(int32_t Value) {
  if (Value < 0) throw EArgumentError("A metafile's height must not be negative");
  if (Value == MMHeight) return;
  MMHeight = Value;
  Changed();
}

void TMetafile::LoadFromStream(TStream& Stream) {
  const int64_t base = Stream.GetPosition();
  const int64_t available = std::max<int64_t>(Stream.GetSize() - base, 0);
  uint8_t head[EnhMetaHeaderBaseSize] = {};
  // Reads up to 88 bytes; head stays zero-filled past what was read.
  const int64_t have = Stream.Read(head, std::min<int64_t>(available, EnhMetaHeaderBaseSize));
  // Windows metafiles are recognised first and reread from Base.
  if (IsWindowsMetafileSignature(head, static_cast<std::size_t>(std::max<int64_t>(have, 0)))) {
    LoadWindowsMetafile(Stream, base, available);
    return;
  }
  const uint32_t bytes = CheckHeaderStart(head, static_cast<std::size_t>(std::max<int64_t>(have, 0)),
                                          static_cast<uint64_t>(available));
  // The size limit is tested before the buffer is allocated.
  if (int64_t(bytes) > MaxImageBytes)
    throw EReadError("Enhanced metafile of " + Num(bytes) + " bytes is larger than the allowed " +
                     Num(static_cast<uint64_t>(MaxImageBytes)));
  std::vector<uint8_t> data(bytes);
  // CheckHeaderStart has required all 88 bytes and bytes >= 88, so the stream sits just after them
  // and the read length is not negative.
  std::memcpy(data.data(), head, EnhMetaHeaderBaseSize);
  Stream.ReadBuffer(data.data() + EnhMetaHeaderBaseSize, int64_t(bytes) - EnhMetaHeaderBaseSize);
  const TEnhMetaHeader h = ReadEnhMetaHeader(data.data(), data.size());  // raises before anything changes
  Data = std::move(data);
  Header = h;
  // Frame sides are taken as absolute spans in 0.01 mm.
  MMWidth = Extent(h.rclFrame.left, h.rclFrame.right);
  MMHeight = Extent(h.rclFrame.top, h.rclFrame.bottom);
  Changed();
}

void TMetafile::LoadWindowsMetafile(TStream& Stream, int64_t Base, int64_t Available) {
  // The bytes the header states (after the placeable header, if any), or
  // all there are when it states more.
  uint8_t head[22 + 10] = {};
  Stream.SetPosition(Base);
  const int64_t have = Stream.Read(head, std::min<int64_t>(Available, int64_t(sizeof head)));
  int64_t take = Available;
  // A match of the first four bytes means a 22-byte placeable header precedes the standard header.
  const int64_t at = Get32(head) == 0x9AC6CDD7u ? 22 : 0;
  if (have >= at + 10) {
    // Bytes 6 to 9 of the standard header give the size in 16-bit words, little-endian; capping at
    // 2^40 keeps the doubling from overflowing. E.g. 500 words with no placeable header take
    // min(Available, 1000).
    const uint64_t words = uint64_t(head[at + 6]) | uint64_t(head[at + 7]) << 8 | uint64_t(head[at + 8]) << 16 |
                           uint64_t(head[at + 9]) << 24;
    take = std::min<int64_t>(Available, at + int64_t(std::min<uint64_t>(words, uint64_t(1) << 40) * 2));
  }
  if (take > MaxImageBytes)
    throw EReadError("Windows metafile of " + Num(static_cast<uint64_t>(take)) + " bytes is larger than the allowed " +
                     Num(static_cast<uint64_t>(MaxImageBytes)));
  std::vector<uint8_t> wmf(static_cast<std::size_t>(take));
  Stream.SetPosition(Base);
  Stream.ReadBuffer(wmf.data(), take);
  std::size_t used = 0;
  // used, the bytes ConvertWindowsMetafile consumed, sets the stream position only after the
  // converted header has passed.
  std::vector<uint8_t> data = ConvertWindowsMetafile(wmf.data(), wmf.size(), &used);
  const TEnhMetaHeader h = ReadEnhMetaHeader(data.data(), data.size());
  Stream.SetPosition(Base + static_cast<int64_t>(used));
  Data = std::move(data);
  Header = h;
  MMWidth = Extent(h.rclFrame.left, h.rclFrame.right);
  MMHeight = Extent(h.rclFrame.top, h.rclFrame.bottom);
  Changed();
}

void TMetafile::SaveToStream(TStream& Stream) const {
  // An empty metafile writes nothing.
  if (Data.empty()) return;
  Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
}

void TMetafile::SetData(const uint8_t* Bytes, std::size_t Size) {
  // A null Bytes gives an empty stream, which LoadFromStream rejects as shorter than one record.
  TMemoryStream s(std::vector<uint8_t>(Bytes, Bytes + (Bytes ? Size : 0)));
  LoadFromStream(s);
}

std::u16string TMetafile::GetDescription() const {
  if (Data.empty() || Header.nDescription == 0) return {};
  std::u16string r(Header.nDescription, u'\0');
  // ReadEnhMetaHeader checked that the description lies inside the header record, so the copy
  // stays inside Data; trailing NULs are dropped next.
  std::memcpy(r.data(), Data.data() + Header.offDescription, size_t(Header.nDescription) * 2);
  while (!r.empty() && r.back() == u'\0') r.pop_back();
  return r;
}

void TMetafile::Clear() {
  // An already empty metafile returns without Changed.
  if (Data.empty() && MMWidth == 0 && MMHeight == 0) return;
  Data.clear();
  Header = TEnhMetaHeader{};
  MMWidth = 0;
  MMHeight = 0;
  Changed();
}

}  // namespace qd
