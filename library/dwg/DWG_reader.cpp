// The reader driver of R13 to R2013 drawings (see DWG_reader.h); the header
// variables are in DWG_header.cpp.

#include "dwg/DWG_reader.h"

#include <algorithm>
#include <cstring>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_container.h"
#include "dwg/DWG_image.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

constexpr int64_t FileHeaderSize = 25;
constexpr int64_t LocatorSize = 9;
constexpr int64_t R2004HeaderSize = 44;  // the fields of the R2004 file header read here
// The preview head: sentinel, overall size, entry count, then 9-byte
// entries; at most 255 entries fit a count byte.
constexpr int64_t PreviewHeadSize = 21;
constexpr int64_t PreviewEntrySize = 9;
constexpr int64_t PreviewReadSize = PreviewHeadSize + 256 * PreviewEntrySize;
constexpr uint8_t PreviewEntryBMP = 2;

uint32_t LE32(const uint8_t* P) noexcept {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}
uint16_t LE16(const uint8_t* P) noexcept { return uint16_t(P[0] | (P[1] << 8)); }
void PutLE32(uint8_t* P, uint32_t V) noexcept {
  for (int I = 0; I < 4; ++I) P[I] = uint8_t(V >> (8 * I));
}

// Restores a stream's position when it goes.
class TPositionGuard {
public:
  explicit TPositionGuard(TStream& S) : Stream(S), Saved(S.GetPosition()) {}
  ~TPositionGuard() { Stream.SetPosition(Saved); }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

private:
  TStream& Stream;
  int64_t Saved;
};

// The offset of the pixels in a bitmap file made of a 14-byte file header
// and the Size bytes of Info (an information header, its colour table or
// masks, the pixels): after the information header and the colour table.
// -1 when the header does not describe such a block.
int64_t PixelOffset(const uint8_t* Info, int64_t Size) noexcept {
  if (Size < 12) return -1;
  const uint32_t HeaderSize = LE32(Info);
  if (HeaderSize < 12 || HeaderSize > uint64_t(Size)) return -1;
  int64_t Colors = 0;
  int64_t EntrySize = 4;
  int64_t Masks = 0;
  if (HeaderSize == 12) {
    // The old core header: three-byte colour entries.
    const uint16_t BitCount = LE16(Info + 10);
    Colors = BitCount <= 8 ? int64_t(1) << BitCount : 0;
    EntrySize = 3;
  } else {
    if (HeaderSize < 40) return -1;
    const uint16_t BitCount = LE16(Info + 14);
    const uint32_t Compression = LE32(Info + 16);
    const uint32_t Used = LE32(Info + 32);
    Colors = Used != 0 ? int64_t(Used) : (BitCount <= 8 ? int64_t(1) << BitCount : 0);
    // Channel masks follow a 40-byte header of a bit-field bitmap.
    if (HeaderSize == 40 && (Compression == 3 || Compression == 6)) Masks = Compression == 3 ? 12 : 16;
  }
  const int64_t Offset = 14 + int64_t(HeaderSize) + Masks + Colors * EntrySize;
  return Offset <= Size + 14 ? Offset : -1;
}

}  // namespace

std::string DWGVersionNotReadMessage(const std::string& ID) {
  return "DWG version ID \"" + ID + "\" is not read yet";
}

TdwgReader::TdwgReader(TqdDXFConverter* AConverter, TStream* AStream) : Converter(AConverter), Source(AStream) {
  SourceBase = Source != nullptr ? Source->GetPosition() : 0;
}

TdwgReader::~TdwgReader() = default;

void TdwgReader::Read() {
  ReadHeader();
  const auto* Doc = dynamic_cast<const TqdDWGConverter*>(Converter);
  if (Doc == nullptr || Doc->GetPreviewBitmap() == nullptr) ReadContents();
}

// ---------------------------------------------------------------- sections

int64_t TdwgReader::GetDataSize() const noexcept {
  if (DecodedStream != nullptr) return DecodedSize;
  if (Source == nullptr) return 0;
  return std::max<int64_t>(Source->GetSize() - SourceBase, 0);
}

void TdwgReader::ReadSection(int64_t Address, int64_t Size) {
  const int64_t Limit = GetDataSize();
  // Compared in 64 bits: Address + Size of two 32-bit values cannot wrap.
  if (Address < 0 || Size < 0 || Address > Limit || Size > Limit - Address)
    throw EReadError(sDWGFileHeaderCorrupted);
  LoadSectionBuffer(Address, Size);
}

void TdwgReader::LoadSectionBuffer(int64_t Address, int64_t Size) {
  BufferSize = Size;
  if (DecodedStream != nullptr) {
    Buffer = DecodedStream->Memory() + Address;
    return;
  }
  if (Address != -1) Source->SetPosition(SourceBase + Address);
  if (int64_t(OwnedBuffer.size()) < Size) OwnedBuffer.resize(std::size_t(Size));
  if (Size > 0) Source->ReadBuffer(OwnedBuffer.data(), Size);
  Buffer = OwnedBuffer.data();
}

// ---------------------------------------------------------------- file header

void TdwgReader::ReadExtendedFileHeader() {
  ReadSection(0, R2004HeaderSize);
  TdwgCursor C = SectionCursor();
  SkipBits(C, 11 * 8);  // version identifier and five bytes
  MaintenanceVersion = ReadRC(C);
  ReadRC(C);
  PreviewAddress = ReadRL(C);
  AppVersion = ReadRC(C);
  AppMaintenanceVersion = ReadRC(C);
  ReadRS(C);  // the code-page index, read with the R13 head
  SkipBits(C, 3 * 8);
  SecurityFlags = ReadRL(C);
  ReadRL(C);
  SummaryInfoAddress = ReadRL(C);
  VBAProjectAddress = ReadRL(C);
}

void TdwgReader::ReadHeader() {
  // 1. The 25 bytes of the file header.
  ReadSection(0, FileHeaderSize);
  std::array<uint8_t, FileHeaderSize> Head{};
  std::memcpy(Head.data(), Buffer, Head.size());
  PreviewAddress = LE32(Head.data() + 13);

  // 2. R2004 and later: only the password bit means encrypted data; signed
  // (0x10) and time-stamped (0x20) files are readable, and 0x02 hides only
  // the preview and the summary.
  bool PreviewReadable = true;
  if (Version >= acR2004) {
    ReadExtendedFileHeader();
    if ((SecurityFlags & dwgSecurityEncrypted) != 0) throw EdwgError(sEncryptedByPassword);
    PreviewReadable = (SecurityFlags & dwgSecurityHiddenPreview) == 0;
  }

  // 3. Preview-only reading ends here when the preview is sound.
  if (DWGPreviewOnly && PreviewReadable) {
    {
      TPositionGuard Guard(*Source);
      ReadPreview();
    }
    const auto* Doc = dynamic_cast<const TqdDWGConverter*>(Converter);
    if (Doc != nullptr && Doc->GetPreviewBitmap() != nullptr) return;
  }

  // 4. The code page of the drawing's 8-bit texts.
  Converter->SetCodePage(GetCodePageByIndex(int16_t(LE16(Head.data() + 19))));

  // 5. Later releases keep their sections in a container, decoded into a
  // flat stream of the R2000 layout that the sections are read from.  The
  // document's source stays the file's own bytes (what a save writes); the
  // flat stream lives with the document too, or with the reader when the
  // document is no DWG document.
  if (Version >= acR2004) {
    const int64_t FileSize = GetDataSize();
    Source->SetPosition(SourceBase);
    Converter->CopySourceFromStream(*Source);
    auto* Copy = dynamic_cast<TMemoryStream*>(Converter->GetSource());
    if (Copy == nullptr) throw EReadError(sDWGFileHeaderCorrupted);
    std::unique_ptr<TMemoryStream> Flat = DecodeDWGContainer(Version, Copy->Memory(), FileSize, ContainerInfo);
    DecodedStream = Flat.get();
    DecodedSize = Flat->GetSize();
    if (auto* Doc = dynamic_cast<TqdDWGConverter*>(Converter))
      Doc->SetDecodedContainer(std::move(Flat));
    else
      OwnedContainer = std::move(Flat);
    ReadLocators(uint32_t(ContainerInfo.LocatorCount));
    ReadSections();
    return;
  }

  // 6. The document keeps the file's bytes; every section is read from
  // that copy, addresses counting from the drawing's first byte.
  const uint32_t Count = LE32(Head.data() + 21);
  const int64_t Limit = GetDataSize();
  if (int64_t(Count) > (Limit - FileHeaderSize) / LocatorSize) throw EReadError(sDWGFileHeaderCorrupted);
  Source->SetPosition(SourceBase);
  Converter->CopySourceFromStream(*Source);
  DecodedStream = dynamic_cast<TMemoryStream*>(Converter->GetSource());
  if (DecodedStream == nullptr) throw EReadError(sDWGFileHeaderCorrupted);
  DecodedSize = Limit;
  ReadLocators(Count);

  // 7. The sections.
  ReadSections();
}

void TdwgReader::ReadLocators(uint32_t Count) {
  ReadSection(FileHeaderSize, int64_t(Count) * LocatorSize);
  Locators.resize(Count);
  for (uint32_t I = 0; I < Count; ++I) {
    const uint8_t* P = Buffer + std::size_t(I) * LocatorSize;
    Locators[I] = TdwgLocator{P[0], LE32(P + 1), LE32(P + 5)};
  }
}

void TdwgReader::ReadSections() {
  // A number listed twice is read once: a second header, class list or
  // object map would be built over the first.
  uint32_t Seen = 0;
  for (const TdwgLocator& L : Locators) {
    if (L.Number < 32) {
      if ((Seen & (1u << L.Number)) != 0) continue;
      Seen |= 1u << L.Number;
    }
    switch (L.Number) {
      case dwgLocHeader: ReadHeaderVariables(L.Address, L.Size); break;
      case dwgLocClasses: ReadClasses(L.Address, L.Size); break;
      case dwgLocObjectMap: ReadObjectMap(L.Address, L.Size); break;
      case dwgLocMeasurement:
        if (Version < acR2004) ReadMeasurement(L.Address);
        break;
      case dwgLocTemplate:
        if (Version >= acR2004) ReadTemplate(L.Address, L.Size);
        break;
      // The free space, the data store and unknown numbers are not read.
      default: break;
    }
  }
}

void TdwgReader::ReadMeasurement(int64_t Address) {
  ReadSection(Address, 4);
  Converter->GetHeadVars()->MEASUREMENT = LE32(Buffer) != 0 ? 1 : 0;
}

void TdwgReader::ReadTemplate(int64_t Address, int64_t Size) {
  // An RS length, the template's description (UTF-16 units from R2007, the
  // 8-bit texts of R2004 before), then the RS measurement.
  ReadSection(Address, Size);
  ParseDWGSection("template", [&] {
    TdwgCursor C = SectionCursor();
    const int16_t L = ReadRS(C);
    const int64_t UnitBytes = Version >= acR2007 ? 2 : 1;
    if (L < 0 || Size < UnitBytes * int64_t(L) + 4) return;
    SkipBits(C, uint64_t(L) * uint64_t(UnitBytes) * 8);
    Converter->GetHeadVars()->MEASUREMENT = ReadRS(C) != 0 ? 1 : 0;
  });
}

// ---------------------------------------------------------------- preview

void TdwgReader::ReadPreview() {
  auto* Doc = dynamic_cast<TqdDWGConverter*>(Converter);
  if (Doc == nullptr) return;
  const int64_t Limit = GetDataSize();
  if (PreviewAddress < 0 || PreviewAddress > Limit - PreviewHeadSize) return;
  const int64_t HeadSize = std::min(PreviewReadSize, Limit - PreviewAddress);
  ReadSection(PreviewAddress, HeadSize);
  if (std::memcmp(Buffer, DWGPreviewBeginSentinel.data(), DWGPreviewBeginSentinel.size()) != 0) return;

  // The first BMP entry whose bytes lie in the file.
  const int32_t Count = Buffer[20];
  int64_t Start = -1;
  int64_t Size = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const int64_t At = PreviewHeadSize + int64_t(I) * PreviewEntrySize;
    if (At + PreviewEntrySize > HeadSize) return;
    if (Buffer[At] != PreviewEntryBMP) continue;
    Start = LE32(Buffer + At + 1);
    Size = LE32(Buffer + At + 5);
    break;
  }
  if (Start < 0 || Size < 12 || Start > Limit || Size > Limit - Start) return;

  // A bitmap file: a 14-byte file header, then the entry's bytes (the
  // information header, the colour table and the pixels).
  ReadSection(Start, Size);
  const int64_t Offset = PixelOffset(Buffer, Size);
  if (Offset < 0) return;
  std::vector<uint8_t> File(std::size_t(Size + 14));
  std::memcpy(File.data() + 14, Buffer, std::size_t(Size));
  File[0] = 'B';
  File[1] = 'M';
  PutLE32(File.data() + 2, uint32_t(File.size()));
  PutLE32(File.data() + 10, uint32_t(Offset));
  TMemoryStream Stream(std::move(File));
  auto Bitmap = std::make_unique<TBitmap>();
  try {
    Bitmap->LoadFromStream(Stream);
  } catch (const Exception&) {
    return;  // a preview that does not load is no preview
  }
  if (Bitmap->GetEmpty()) return;
  Doc->SetPreviewBitmap(std::move(Bitmap));
}

}  // namespace qd
