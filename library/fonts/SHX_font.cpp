// SHX font files: signatures, the index of the three file kinds, shape
// definitions read on demand and lookups.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/Exception.h"
#include "platform/Streams.h"
#include "fonts/SHX.h"

namespace qd {

QD_CLASS_INFO(TqdSHXFont, TObject)

namespace {

// Each signature is compared only with the first bytes of the file (see StartsWith), so whatever
// follows it in the header is not checked here; the 1.1 and 1.0 shapes kinds go through the same
// index reader.
constexpr std::string_view SigShapes11 = "AutoCAD-86 shapes 1.1";
constexpr std::string_view SigShapes10 = "AutoCAD-86 shapes 1.0";
constexpr std::string_view SigBigFont = "AutoCAD-86 bigfont 1.0";
constexpr std::string_view SigUniFont = "AutoCAD-86 unifont 1.0";
// Longer names are cut to this length, but ParseShapeName still returns the position of the real
// #0, so the bytes after the name are found correctly.
constexpr size_t MaxNameLength = 129;

// A file shorter than the signature never matches, so it counts as an unknown kind rather than a
// read error.
bool StartsWith(const std::vector<uint8_t>& Bytes, std::string_view Sig) {
  return Bytes.size() >= Sig.size() && std::memcmp(Bytes.data(), Sig.data(), Sig.size()) == 0;
}

// Bounds-checked little-endian reads of a whole font file.
class TFontBytes {
public:
  // Keeps a reference to Bytes, so it must not outlive the vector; Kind only goes into error
  // messages.
  TFontBytes(const std::vector<uint8_t>& Bytes, const char* Kind) : B(Bytes), Kind(Kind) {}
  size_t Size() const noexcept { return B.size(); }
  void Need(uint64_t Pos, uint64_t Count, const char* What) const {
    // Pos is tested first so that B.size() - Pos cannot wrap and Pos + Count is never summed; with
    // 100 bytes, Pos 98 and Count 4, the check 4 > 2 throws, while Pos 100 with Count 0 passes.
    if (Pos > B.size() || Count > B.size() - Pos)
      throw EReadError(std::string("SHX ") + Kind + ": " + What + " at offset " + std::to_string(Pos) +
                       " runs past the end of the file (" + std::to_string(B.size()) + " bytes)");
  }
  uint16_t U16(size_t Pos, const char* What) const {
    Need(Pos, 2, What);
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(B[Pos] | (B[Pos + 1] << 8));
  }
  uint32_t U32(size_t Pos, const char* What) const {
    Need(Pos, 4, What);
    return uint32_t(B[Pos]) | (uint32_t(B[Pos + 1]) << 8) | (uint32_t(B[Pos + 2]) << 16) | (uint32_t(B[Pos + 3]) << 24);
  }
  // Does no check of its own; callers pass only ranges that an earlier Need accepted when Offset
  // and Size were recorded.
  std::vector<uint8_t> Slice(size_t Pos, size_t Count) const {
    return std::vector<uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(Pos),
                                B.begin() + static_cast<std::ptrdiff_t>(Pos + Count));
  }
  [[noreturn]] void Fail(const std::string& What) const { throw EReadError(std::string("SHX ") + Kind + ": " + What); }

private:
  const std::vector<uint8_t>& B;
  const char* Kind;
};

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
std::string UpperASCII(std::string S) {
  for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

bool SameTextASCII(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I]))) return false;
  return true;
}

// A stable sort keeps records with equal codes in file order, so the lower_bound in FindShapeIndex
// finds the first of them.
void SortByCode(std::vector<TqdSHXRecord>& Shapes) {
  std::stable_sort(Shapes.begin(), Shapes.end(),
                   [](const TqdSHXRecord& A, const TqdSHXRecord& B) { return A.Code < B.Code; });
}

}  // namespace

// CodeIndex is filled with -1 because its zero initialisation would make every code point at
// record 0.
TqdSHXFont::TqdSHXFont(std::string FileName) : FileName(std::move(FileName)) { CodeIndex.fill(-1); }

TqdSHXFont::~TqdSHXFont() = default;

// FileName and LastError are not touched here; clearing Source makes a later file load read its
// definitions from the file again.
void TqdSHXFont::Reset() {
  IsShapeFile = false;
  Above = Below = 0;
  ShapeCount = 0;
  FontType = SHXFontNone;
  Modes = EmbeddingType = Encoding = 0;
  Shapes.clear();
  Ranges.clear();
  IsExtended = false;
  ExtHeight = ExtWidth = 0;
  CodeIndex.fill(-1);
  Source.reset();
  CachedPoints = 0;
  UnknownFile = false;
}

bool TqdSHXFont::Load() {
  LastError.clear();
  // UnknownFile is set only after a successful read found no known kind; SetFileName clears it so
  // the new file is read.
  if (UnknownFile) return true;  // read before: a file of no known kind
  // A file marked missing by an earlier failure (see the catch below) answers false here without
  // any I/O until the caches are cleared.
  if (!CachedFileExists(FileName)) {
    LastError = "SHX font file \"" + FileName + "\" not found";
    return false;
  }
  try {
    std::vector<uint8_t> Bytes;
    {
      TFileStream File(FileName, TFileMode::OpenRead);
      const int64_t Size = File.GetSize();
      // The size is checked before the buffer is allocated, so an oversized file never gets a
      // buffer.
      if (Size < 0 || Size > SHXMaxFileSize)
        throw EReadError("SHX font file \"" + FileName + "\" is too large (" + std::to_string(Size) + " bytes)");
      Bytes.resize(static_cast<size_t>(Size));
      File.ReadBuffer(Bytes.data(), Size);
    }
    // The font is reset only once the bytes are in hand; the catch resets it as well, so either
    // way no state of the previous file survives.
    Reset();
    ParseIndex(Bytes);
    if (FontType == SHXFontNone) UnknownFile = true;
    return true;
  } catch (const Exception& E) {
    Reset();
    LastError = E.what();
    // Marks the file missing so that Load and ReadDefinition skip it from now on.
    SetCachedFileExists(FileName, false);
    return false;
  }
}

void TqdSHXFont::LoadFromBytes(std::vector<uint8_t> Bytes) {
  LastError.clear();
  // The size check comes before Reset, so an oversized buffer leaves the current font as it was.
  if (Bytes.size() > static_cast<size_t>(SHXMaxFileSize))
    throw EReadError("SHX font is too large (" + std::to_string(Bytes.size()) + " bytes)");
  Reset();
  try {
    ParseIndex(Bytes);
  } catch (const Exception& E) {
    Reset();
    LastError = E.what();
    throw;
  }
  // ParseIndex only read Bytes by reference, so they can be moved in now; ReadDefinition later
  // cuts definitions out of Source instead of opening FileName.
  if (FontType != SHXFontNone) Source = std::move(Bytes);
}

void TqdSHXFont::ParseIndex(const std::vector<uint8_t>& Bytes) {
  // The kind is told by the first bytes; an unknown kind is no error, the
  // font just stays unloaded.
  if (StartsWith(Bytes, SigShapes11) || StartsWith(Bytes, SigShapes10)) {
    // FontType is set only after the reader returns, so a reader that throws leaves it
    // SHXFontNone.
    ReadShapesIndex(Bytes);
    FontType = SHXFontShapes;
  } else if (StartsWith(Bytes, SigBigFont)) {
    ReadBigFontIndex(Bytes);
    FontType = SHXFontBig;
  } else if (StartsWith(Bytes, SigUniFont)) {
    ReadUniFontIndex(Bytes);
    FontType = SHXFontUnicode;
  }
}

// Signature, CR LF ^Z and two numbers, then at 28 the shape count, the index
// of (number, size) pairs and the definitions back to back.
void TqdSHXFont::ReadShapesIndex(const std::vector<uint8_t>& Bytes) {
  TFontBytes F(Bytes, "shapes font");
  const uint16_t Count = F.U16(28, "shape count");
  // The whole index is checked before Shapes is resized, so the count taken from the file cannot
  // allocate beyond the file's size.
  F.Need(30, uint64_t(Count) * 4, "index");
  Shapes.resize(Count);
  // Definitions follow the index directly, and each offset is the sum of the sizes before it: with
  // 3 shapes the index fills bytes 30..41, so sizes 10 and 20 give offsets 42, 52 and 72.
  size_t Pos = 30 + size_t(Count) * 4;
  for (uint16_t I = 0; I < Count; ++I) {
    TqdSHXRecord& R = Shapes[I];
    R.Code = F.U16(30 + size_t(I) * 4, "index");
    R.Size = F.U16(32 + size_t(I) * 4, "index");
    F.Need(Pos, R.Size, ("definition of shape " + std::to_string(R.Code)).c_str());
    R.Offset = static_cast<uint32_t>(Pos);
    Pos += R.Size;
    // Codes above 255 get no CodeIndex entry, so FindShapeIndex cannot find them in a shapes font;
    // when a code repeats, the later entry wins here.
    if (R.Code >= 1 && R.Code <= 255) CodeIndex[R.Code] = I;
  }
  ShapeCount = Count;

  int32_t Info = -1;
  for (int32_t I = 0; I < int32_t(Shapes.size()); ++I)
    if (Shapes[I].Code == 0) {
      Info = I;
      break;
    }
  if (Info >= 0) {
    // The font information: name, Above, Below, Modes.
    TqdSHXRecord& R = Shapes[Info];
    R.Data = F.Slice(R.Offset, R.Size);
    const int32_t T = ParseShapeName(R);
    // Bytes T (the #0), T+1 Above, T+2 Below and T+3 Modes must exist: a name "ABC" has T = 3 and
    // needs at least 7 bytes.
    if (size_t(T) + 4 > R.Size) F.Fail("font information of " + std::to_string(R.Size) + " bytes is too short");
    Above = (*R.Data)[T + 1];
    Below = (*R.Data)[T + 2];
    Modes = (*R.Data)[T + 3];
    R.Data.reset();
  } else {
    // No font information: a library of named shapes.
    IsShapeFile = true;
    for (TqdSHXRecord& R : Shapes) {
      R.Data = F.Slice(R.Offset, R.Size);
      ParseShapeName(R);
      R.Name = UpperASCII(std::move(R.Name));
      // Only the names are kept; the definitions are read again when a shape is drawn.
      R.Data.reset();
    }
  }
}

// Signature, CR LF ^Z, at 25 the shape count, at 27 the number of index
// entries, at 29 the number of escape ranges, the ranges, then the index of
// (number, size, offset) entries up to the first definition.
void TqdSHXFont::ReadBigFontIndex(const std::vector<uint8_t>& Bytes) {
  TFontBytes F(Bytes, "big font");
  const uint16_t RangeCount = F.U16(29, "escape range count");
  // The ranges are checked as a whole before Ranges is resized.
  F.Need(31, uint64_t(RangeCount) * 4, "escape ranges");
  Ranges.resize(RangeCount);
  for (uint16_t I = 0; I < RangeCount; ++I)
    Ranges[I] = {F.U16(31 + size_t(I) * 4, "escape range"), F.U16(33 + size_t(I) * 4, "escape range")};

  size_t Pos = 31 + size_t(RangeCount) * 4;
  uint64_t DefinitionStart = 0;
  bool First = true;
  // The first entry's offset marks where the definitions begin, so entries are read until Pos
  // reaches it; every pass adds 8 to Pos and Need throws at the end of the file, so the loop
  // always ends.
  do {
    F.Need(Pos, 8, "index entry");
    TqdSHXRecord R;
    R.Code = F.U16(Pos, "index entry");
    R.Size = F.U16(Pos + 2, "index entry");
    R.Offset = F.U32(Pos + 4, "index entry");
    Pos += 8;
    if (First) DefinitionStart = R.Offset;
    // Later entries with code 0 are skipped; the first entry is always kept, so Shapes.front()
    // below exists.
    if (First || R.Code != 0) {
      F.Need(R.Offset, R.Size, ("definition of shape " + std::to_string(R.Code)).c_str());
      // The limit keeps ShapeCount, a uint16_t, equal to the number of records.
      if (Shapes.size() >= 0xFFFF) F.Fail("more than 65535 shapes");
      Shapes.push_back(std::move(R));
    }
    First = false;
  } while (Pos < DefinitionStart);

  // The font information is the first entry.
  TqdSHXRecord& I = Shapes.front();
  I.Data = F.Slice(I.Offset, I.Size);
  const int32_t T = ParseShapeName(I);
  const std::vector<uint8_t>& D = *I.Data;
  // The extended kind is told by information exactly 6 bytes past the name; byte T+2 is not read,
  // and Above and Below stay 0.
  if (size_t(T) + 6 == D.size()) {
    IsExtended = true;
    ExtHeight = D[T + 1];
    Modes = D[T + 3];
    ExtWidth = D[T + 4];
  } else {
    if (size_t(T) + 4 > D.size()) F.Fail("font information of " + std::to_string(D.size()) + " bytes is too short");
    Above = D[T + 1];
    Below = D[T + 2];
    Modes = D[T + 3];
  }
  I.Data.reset();
  // The count is that of the kept entries; the header's numbers at 25 and 27 are not read.
  ShapeCount = static_cast<uint16_t>(Shapes.size());
  // Sorting comes after the information record was read through front(), and it lets
  // FindShapeIndex search by halves.
  SortByCode(Shapes);
}

// Signature, CR LF ^Z, at 25 the shape count (low half of 32 bits), then
// the font information as a shape (number, size, definition) and the other
// shapes the same way.
void TqdSHXFont::ReadUniFontIndex(const std::vector<uint8_t>& Bytes) {
  TFontBytes F(Bytes, "unicode font");
  // Only the low 16 bits of the header's 32-bit count are read.
  const uint16_t Count = F.U16(25, "shape count");
  size_t Pos = 27;
  // At least one record is read, so the font information exists even when the count is 0.
  for (uint32_t I = 0; I < std::max<uint32_t>(Count, 1); ++I) {
    TqdSHXRecord R;
    R.Code = F.U16(Pos, "shape number");
    R.Size = F.U16(Pos + 2, "shape size");
    R.Offset = static_cast<uint32_t>(Pos + 4);
    F.Need(R.Offset, R.Size, ("definition of shape " + std::to_string(R.Code)).c_str());
    // Each definition sits inline after its 4-byte header: a record at Pos 27 with size 20 has its
    // definition at 31, and the next record starts at 51.
    Pos += 4 + size_t(R.Size);
    Shapes.push_back(std::move(R));
  }
  // The font information: name, Above, Below, Modes, Encoding, EmbeddingType.
  TqdSHXRecord& I = Shapes.front();
  I.Data = F.Slice(I.Offset, I.Size);
  const int32_t T = ParseShapeName(I);
  const std::vector<uint8_t>& D = *I.Data;
  if (size_t(T) + 6 > D.size()) F.Fail("font information of " + std::to_string(D.size()) + " bytes is too short");
  Above = D[T + 1];
  Below = D[T + 2];
  Modes = D[T + 3];
  Encoding = D[T + 4];
  EmbeddingType = D[T + 5];
  I.Data.reset();
  // The header's count is kept even when the loop read one record for a count of 0.
  ShapeCount = Count;
  SortByCode(Shapes);
}

TqdSHXRange TqdSHXFont::GetRange(int32_t Index) const {
  if (Index < 0 || Index >= int32_t(Ranges.size()))
    throw EArgumentError("SHX font: escape range index " + std::to_string(Index) + " out of bounds");
  return Ranges[Index];
}

const TqdSHXRecord& TqdSHXFont::GetRecord(int32_t Index) const {
  if (Index < 0 || Index >= int32_t(Shapes.size()))
    throw EArgumentError("SHX font: shape index " + std::to_string(Index) + " out of bounds");
  return Shapes[Index];
}

int32_t TqdSHXFont::FindShapeIndex(uint32_t Code) const {
  // Code 0 is the font information and is never looked up.
  if (Code == 0 || Code > 0xFFFF || FontType == SHXFontNone) return -1;
  // A shapes font answers from the direct table and never searches.
  if (FontType == SHXFontShapes) return Code <= 255 ? CodeIndex[Code] : -1;
  auto It = std::lower_bound(Shapes.begin(), Shapes.end(), Code,
                             [](const TqdSHXRecord& R, uint32_t C) { return R.Code < C; });
  return (It != Shapes.end() && It->Code == Code) ? static_cast<int32_t>(It - Shapes.begin()) : -1;
}

// A font loaded from bytes copies its definition from Source; otherwise the file is opened again
// for each definition, and the range is checked again in case the file changed since its index was
// read.
bool TqdSHXFont::ReadDefinition(TqdSHXRecord& Record) {
  if (Source) {
    if (uint64_t(Record.Offset) + Record.Size > Source->size()) return false;
    Record.Data = std::vector<uint8_t>(Source->begin() + Record.Offset,
                                       Source->begin() + Record.Offset + Record.Size);
    return true;
  }
  if (!CachedFileExists(FileName)) return false;
  try {
    TFileStream File(FileName, TFileMode::OpenRead);
    if (uint64_t(Record.Offset) + Record.Size > uint64_t(File.GetSize()))
      throw EReadError("SHX font file \"" + FileName + "\" changed: shape " + std::to_string(Record.Code) +
                       " runs past its end");
    std::vector<uint8_t> Bytes(Record.Size);
    File.Seek(Record.Offset, TSeekOrigin::Beginning);
    File.ReadBuffer(Bytes.data(), Record.Size);
    Record.Data = std::move(Bytes);
    return true;
  } catch (const Exception& E) {
    LastError = E.what();
    // After one failure the file counts as missing, so every later definition fails without I/O.
    SetCachedFileExists(FileName, false);
    return false;
  }
}

bool TqdSHXFont::LoadShapeDefinition(int32_t Index) {
  if (Index < 0 || Index >= int32_t(Shapes.size())) return false;
  TqdSHXRecord& R = Shapes[Index];
  // Data is dropped first, so a failed read leaves the record without definition bytes.
  R.Data.reset();
  if (!ReadDefinition(R)) return false;
  ParseShapeName(R);
  return true;
}

int32_t TqdSHXFont::ParseShapeName(TqdSHXRecord& Record) {
  // Without definition bytes Name is left as it was and 0 is returned.
  if (!Record.Data) return 0;
  const std::vector<uint8_t>& D = *Record.Data;
  const auto Zero = std::find(D.begin(), D.end(), uint8_t(0));
  const size_t End = static_cast<size_t>(Zero - D.begin());
  Record.Name.assign(reinterpret_cast<const char*>(D.data()), std::min(End, MaxNameLength));
  return static_cast<int32_t>(End);
}

bool TqdSHXFont::IsBigFontLead(uint8_t Lead) const noexcept {
  for (const TqdSHXRange& R : Ranges)
    if (Lead >= (R.First & 0xFF) && Lead <= R.Last) return true;
  return false;
}

bool TqdSHXFont::IsBigFontChar(uint8_t Lead, uint8_t Trail) const {
  // The code is Lead * 256 + Trail, so lead 0x81 with trail 0x40 looks up shape 0x8140; a lead in
  // range whose code is absent from the font is no big-font character.
  return IsBigFontLead(Lead) && FindShapeIndex(uint32_t(Lead) * 256 + Trail) >= 0;
}

// Records are visited in the order of Shapes (by code for big and unicode fonts, in file order for
// shapes fonts); a record has a Name only once ParseShapeName has read its definition, which in a
// shape library happens for all of them at loading.
bool TqdSHXFont::FindShapeByNameOrNumber(uint16_t& Number, std::string& Name) {
  for (const TqdSHXRecord& R : Shapes) {
    if (!Name.empty()) {
      if (!R.Name.empty() && SameTextASCII(R.Name, Name)) {
        Number = R.Code;
        return true;
      }
    } else if (R.Code == Number) {
      Name = R.Name;
      return true;
    }
  }
  return false;
}

}  // namespace qd
