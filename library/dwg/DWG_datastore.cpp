// The segmented data store (see DWG_datastore.h).

#include "dwg/DWG_datastore.h"

#include <algorithm>
#include <cstring>

#include "foundation/qdFunction_dwg.h"

namespace qd {


namespace {

// Load copies these first 56 bytes into Header.Bytes, and the segment-index offset, its count and
// the data-index segment number are read from offsets 24, 32 and 40 inside them.
constexpr int64_t StoreHeaderSize = 56;
// A segment header is 48 bytes: ReadSegmentHeader reads fields up to offset 40 plus the 8-byte
// fill, and each segment's entries start right after it.
constexpr int64_t SegmentHeaderSize = 48;
constexpr int64_t SegIdxEntrySize = 12;
constexpr int64_t DatIdxEntrySize = 12;
constexpr int64_t BlobRefSize = 32;
constexpr int64_t RecordHeaderSize = 20;

struct TKindName {
  const char* Name;
  uint8_t Kind;
};
// Each name is matched on all six bytes; a name not listed here gives skUnknown.
constexpr TKindName KindNames[] = {{"segidx", skSegIdx}, {"datidx", skDatIdx}, {"_data_", skData},
                                   {"schidx", skSchIdx}, {"schdat", skSchDat}, {"blob01", skBlob},
                                   {"prvsav", skPrvSav}, {"freesp", skFreeSp}};

// The kind of a segment by the six bytes of its name (the byte after the
// name holds the segment's number, not a terminator).
uint8_t KindOfName(const char (&Name)[6]) noexcept {
  for (const TKindName& K : KindNames)
    if (std::memcmp(Name, K.Name, 6) == 0) return K.Kind;
  return skUnknown;
}

}  // namespace

// Reads the reference's first four bytes little-endian: bytes 10 02 00 00 give 0x210 = 528. Values
// of 0x80000000 and above come out negative, and ReadBlobSegment stops at a negative size.
int32_t TqdBlobEntryRef::GetSize() const noexcept {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = V << 8 | Bytes[I];
  return int32_t(V);
}

TqdSegmentedFile::TqdSegmentedFile(TqdDXFConverter* AConverter) : Converter(AConverter) {
  std::memcpy(Header.Bytes, "jard", 4);
}

// Data stays empty when Size is not positive or AData is null, and Load then throws
// sDataSegNotInitialized.
TqdSegmentedFile::TqdSegmentedFile(TqdDXFConverter* AConverter, int64_t Size, const void* AData)
    : TqdSegmentedFile(AConverter) {
  if (Size > 0 && AData != nullptr) {
    const auto* P = static_cast<const uint8_t*>(AData);
    Data.assign(P, P + Size);
  }
}

bool TqdSegmentedFile::InSection(int64_t Offset, int64_t N) const noexcept {
  const int64_t Size = int64_t(Data.size());
  // Comparing N with Size - Offset avoids overflowing Offset + N. An empty range at the very end
  // (Offset == Size, N == 0) counts as inside.
  return Offset >= 0 && N >= 0 && Offset <= Size && N <= Size - Offset;
}

// Bytes outside Data read as zero, so a truncated field gives a partial value instead of a fault.
// The At >= Offset test guards against a wrapped offset. Bytes 01 02 read with Bytes = 2 give
// 0x0201.
uint64_t TqdSegmentedFile::ReadLE(int64_t Offset, int Bytes) const noexcept {
  uint64_t V = 0;
  for (int I = Bytes - 1; I >= 0; --I) {
    const int64_t At = Offset + I;
    const uint8_t B = (Offset >= 0 && At >= Offset && At < int64_t(Data.size())) ? Data[std::size_t(At)] : 0;
    V = V << 8 | B;
  }
  return V;
}

int32_t TqdSegmentedFile::KindOf(const uint8_t* P, int32_t Size) noexcept {
  if (Size >= 4 && P[0] == 0x89 && P[1] == 'P' && P[2] == 'N' && P[3] == 'G') return dsKindPNG;
  if (IsACISBinary(P, Size)) return dsKindACIS;
  return dsKindOther;
}

template <class TList>
void TqdSegmentedFile::ReadSegmentHeader(int64_t Offset, TList& List) const {
  List.SegmentStart = Offset;
  TqdDSSegmentHeader& H = List.Header;
  H.Signature[0] = uint8_t(ReadLE(Offset, 1));
  H.Signature[1] = uint8_t(ReadLE(Offset + 1, 1));
  for (int I = 0; I < 6; ++I) H.Name[I] = char(ReadLE(Offset + 2 + I, 1));
  H.DataSize = uint32_t(ReadLE(Offset + 16, 4));
  H.EntryCount = uint32_t(ReadLE(Offset + 24, 4));
  H.DataStart = uint32_t(ReadLE(Offset + 36, 4));
  // The 0x55 fill at bytes 40..47 is the only check, so a header lying past the end of Data reads
  // as zeros and throws here.
  if (ReadLE(Offset + 40, 8) != 0x5555555555555555ull) throw TqdDataSegFileError(sDataSegHeaderError);
}

// The lists are cleared first so that a second Load starts fresh. Blobs come last because
// ReadBlobSegment attaches blob bytes to the data entries by the BlobIndex that ReadDataRecord
// gave them.
void TqdSegmentedFile::Load() {
  SegIdx.Clear();
  DatIdx.Clear();
  DataEntries.Clear();
  BlobRefs.Clear();
  if (Data.empty()) throw TqdDataSegFileError(sDataSegNotInitialized);

  for (int64_t I = 0; I < StoreHeaderSize; ++I) Header.Bytes[I] = uint8_t(ReadLE(I, 1));
  Header.SegIdxOffset = int64_t(uint32_t(ReadLE(24, 4)));
  Header.SegIdxCount = int32_t(ReadLE(32, 4));
  Header.DatIdxSegment = int32_t(ReadLE(40, 4));

  // The segment index.
  ReadSegmentHeader(Header.SegIdxOffset, SegIdx);
  const int64_t First = Header.SegIdxOffset + SegmentHeaderSize;
  // Room is how many 12-byte entries fit after the index header. A larger or negative count leaves
  // SegIdx without items and the data index unread.
  const int64_t Room = InSection(First, 0) ? (int64_t(Data.size()) - First) / SegIdxEntrySize : 0;
  if (Header.SegIdxCount < 0 || Header.SegIdxCount > Room) return;
  SegIdx.Items.reserve(std::size_t(Header.SegIdxCount));
  TqdSegIdxEntriesList Scratch;
  for (int32_t I = 0; I < Header.SegIdxCount; ++I) {
    const int64_t At = First + I * SegIdxEntrySize;
    // Each entry is an 8-byte offset and a 4-byte size. Offset 0 means there is no segment, and
    // its kind stays skUnknown.
    TqdSegIdxEntry E{int64_t(ReadLE(At, 8)), uint32_t(ReadLE(At + 8, 4)), skUnknown};
    if (E.Offset != 0) {
      // Scratch keeps the name reads from overwriting SegIdx.Header, but a bad fill in any listed
      // segment still throws.
      ReadSegmentHeader(E.Offset, Scratch);
      E.Kind = KindOfName(Scratch.Header.Name);
    }
    SegIdx.Items.push_back(E);
  }

  // The data index.
  const TqdSegIdxEntry DatSeg = *SegIdx.GetEntryPtr(Header.DatIdxSegment);
  // Only the low 32 bits of the segment's offset locate the data index.
  const int64_t DatAt = int64_t(uint32_t(DatSeg.Offset));
  ReadSegmentHeader(DatAt, DatIdx);
  const int64_t CountAt = DatAt + SegmentHeaderSize;
  const int64_t Count = int32_t(ReadLE(CountAt, 4));
  const int64_t DatRoom = InSection(CountAt + 4, 0) ? (int64_t(Data.size()) - CountAt - 4) / DatIdxEntrySize : 0;
  if (Count < 0 || Count > DatRoom) return;
  DatIdx.Items.reserve(std::size_t(Count));
  for (int64_t I = 0; I < Count; ++I) {
    const int64_t At = CountAt + 4 + I * DatIdxEntrySize;
    // Each 12-byte entry skips its first four bytes; the segment number is at +4 and the record
    // offset at +8.
    DatIdx.Items.push_back(TqdDatIdxEntry{int32_t(ReadLE(At + 4, 4)), int32_t(ReadLE(At + 8, 4))});
  }

  // The records, then the blobs.
  int32_t BlobsMet = 0;
  for (const TqdDatIdxEntry& E : DatIdx.Items)
    if (E.Segment >= 0 && E.Segment < SegIdx.GetCount())
      ReadDataRecord(E, SegIdx.Items[std::size_t(E.Segment)], BlobsMet);
  // A stable sort keeps records with equal handles in read order, so the lower_bound in
  // IndexOfHandle finds the first one read.
  std::stable_sort(DataEntries.Items.begin(), DataEntries.Items.end(),
                   [](const TqdDatSegEntry& A, const TqdDatSegEntry& B) { return A.Handle < B.Handle; });
  if (BlobsMet > 0)
    for (const TqdSegIdxEntry& S : SegIdx.Items)
      if (S.Kind == skBlob) ReadBlobSegment(S);
}

void TqdSegmentedFile::ReadDataRecord(const TqdDatIdxEntry& E, const TqdSegIdxEntry& S, int32_t& BlobsMet) {
  if (S.Offset == 0) return;
  TqdDatSegEntriesList& List = DataEntries;
  ReadSegmentHeader(S.Offset, List);
  const int64_t H = S.Offset + SegmentHeaderSize;
  const int64_t At = H + int64_t(E.RecordOffset);
  // A record is used only if it starts with the value 20, its own header size.
  if (!InSection(At, RecordHeaderSize) || int32_t(ReadLE(At, 4)) != RecordHeaderSize) return;
  TqdDatSegEntry D{uint32_t(ReadLE(At + 4, 4)), ReadLE(At + 8, 8), int32_t(ReadLE(At + 16, 4)), nullptr, 0,
                   dsKindOther, -1};
  // The record's size and bytes must lie in its segment and the section.
  const int64_t SegEnd = std::min<int64_t>(S.Offset + int64_t(S.Size), int64_t(Data.size()));
  // DataStart counts 16-byte units. A segment at 0x1000 with DataStart 3 and LocalOffset 8 puts
  // the size word at 0x1000 + 48 + 8 = 0x1038, and the bytes follow it.
  const int64_t SizeAt = S.Offset + 16 * int64_t(List.Header.DataStart) + int64_t(D.LocalOffset);
  if (SizeAt >= S.Offset && SizeAt + 4 <= SegEnd) {
    const int32_t Size = int32_t(ReadLE(SizeAt, 4));
    // A size of zero or less means the bytes are in a blob segment. Such records are numbered from
    // 0 in data-index order.
    if (Size <= 0) {
      D.BlobIndex = BlobsMet++;
    } else if (uint32_t(Size) <= List.Header.DataSize && Size <= SegEnd - SizeAt - 4) {
      D.Data = Data.data() + SizeAt + 4;
      D.Size = Size;
      D.Kind = KindOf(D.Data, Size);
    }
  }
  // The record is kept even without bytes, so IndexOfHandle still finds its handle.
  List.Items.push_back(D);
}

void TqdSegmentedFile::ReadBlobSegment(const TqdSegIdxEntry& S) {
  ReadSegmentHeader(S.Offset, BlobRefs);
  const int64_t RefsAt = S.Offset + SegmentHeaderSize;
  const int64_t SegEnd = std::min<int64_t>(S.Offset + int64_t(S.Size), int64_t(Data.size()));
  const int64_t Room = RefsAt <= SegEnd ? (SegEnd - RefsAt) / BlobRefSize : 0;
  // If EntryCount does not fit in the segment, no references are read.
  if (int64_t(BlobRefs.Header.EntryCount) > Room) return;
  const int32_t Count = int32_t(BlobRefs.Header.EntryCount);
  const std::size_t Before = BlobRefs.Items.size();
  for (int32_t I = 0; I < Count; ++I) {
    TqdBlobEntryRef R{};
    std::memcpy(R.Bytes, Data.data() + RefsAt + I * BlobRefSize, std::size_t(BlobRefSize));
    BlobRefs.Items.push_back(R);
  }
  // The data entry of every blob index, found once.
  std::vector<int32_t> ByBlob(std::size_t(Count), -1);
  for (int32_t I = 0; I < DataEntries.GetCount(); ++I) {
    const int32_t B = DataEntries.Items[std::size_t(I)].BlobIndex;
    if (B >= 0 && B < Count && ByBlob[std::size_t(B)] < 0) ByBlob[std::size_t(B)] = I;
  }
  int64_t Used = RefsAt + Count * BlobRefSize - S.Offset;
  for (int32_t I = 0; I < Count && Used < int64_t(S.Size); ++I) {
    const int32_t Size = BlobRefs.Items[Before + std::size_t(I)].GetSize();
    // A negative size, or one running past the segment end, stops the walk; the remaining entries
    // keep null Data.
    if (Size < 0 || Size > SegEnd - (S.Offset + Used)) break;
    if (ByBlob[std::size_t(I)] >= 0) {
      TqdDatSegEntry& D = DataEntries.Items[std::size_t(ByBlob[std::size_t(I)])];
      D.Data = Data.data() + S.Offset + Used;
      D.Size = Size;
      D.Kind = KindOf(D.Data, Size);
    }
    Used += Size;
  }
}

int32_t TqdSegmentedFile::IndexOfHandle(uint64_t Handle) const noexcept {
  const auto& L = DataEntries.Items;
  // The binary search relies on the sort done in Load, and returns -1 when the handle is absent.
  const auto It = std::lower_bound(L.begin(), L.end(), Handle,
                                   [](const TqdDatSegEntry& E, uint64_t H) { return E.Handle < H; });
  return It != L.end() && It->Handle == Handle ? int32_t(It - L.begin()) : -1;
}

void TqdSegmentedFile::GetEntryData(int32_t Index, TqdDatSegEntry& Entry) const {
  // The copied Data pointer points into this object's Data buffer.
  Entry = *DataEntries.GetEntryPtr(Index);
}

}  // namespace qd
