// The classes section and the object map (see DWG_classes.h).

#include "dwg/DWG_classes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/CodePages.h"

namespace qd {

namespace {

// DXF names of the class-defined types that have a reader, sorted.
constexpr std::array<std::pair<std::string_view, uint8_t>, 17> ClassTypeNames{{
    {"ACAD_TABLE", 84},
    {"ACIDBLOCKREFERENCE", 7},
    {"DBCOLOR", 89},
    {"HATCH", 78},
    {"IMAGE", 54},
    {"IMAGEDEF", 55},
    {"LAYOUT", 82},
    {"LWPOLYLINE", 77},
    {"MPOLYGON", 87},
    {"OLE2FRAME", 74},
    {"PLOTSETTINGS", 92},
    {"RASTERVARIABLES", 91},
    {"SORTENTSTABLE", 58},
    {"SURFACE", 88},
    {"TABLESTYLE", 90},
    {"WIPEOUT", 85},
    {"WIPEOUTVARIABLES", 86},
}};

static_assert(std::is_sorted(ClassTypeNames.begin(), ClassTypeNames.end(),
                             [](const auto& A, const auto& B) { return A.first < B.first; }));

constexpr const char* sObjectMapCorrupted = "DWG object map is corrupted";
constexpr const char* sObjectOutside = "DWG object lies outside the data";
constexpr const char* sObjectSizes = "DWG object sizes do not fit the object";
// Bits of the end of the class list that cannot hold a class.
constexpr uint64_t ClassListTail = 20;

std::string UpperASCII(std::string S) {
  for (char& Ch : S)
    if (Ch >= 'a' && Ch <= 'z') Ch = char(Ch - 'a' + 'A');
  return S;
}

}  // namespace

uint8_t DWGClassTypeByName(std::string_view DXFName) noexcept {
  const auto It = std::lower_bound(ClassTypeNames.begin(), ClassTypeNames.end(), DXFName,
                                   [](const auto& E, std::string_view N) { return E.first < N; });
  return It != ClassTypeNames.end() && It->first == DXFName ? It->second : 0;
}

std::string_view DWGFixedTypeName(int32_t Code) noexcept {
  // The object types every drawing knows by number (0: no such type).
  static constexpr std::array<std::string_view, 83> Names{{
      {},           "TEXT",       "ATTRIB",      "ATTDEF",      "BLOCK",       "ENDBLK",      "SEQEND",
      "INSERT",     "MINSERT",    {},            "VERTEX",      "VERTEX",      "VERTEX",      "VERTEX",
      "VERTEX",     "POLYLINE",   "POLYLINE",    "ARC",         "CIRCLE",      "LINE",        "DIMENSION",
      "DIMENSION",  "DIMENSION",  "DIMENSION",   "DIMENSION",   "DIMENSION",   "DIMENSION",   "POINT",
      "3DFACE",     "POLYLINE",   "POLYLINE",    "SOLID",       "TRACE",       "SHAPE",       "VIEWPORT",
      "ELLIPSE",    "SPLINE",     "REGION",      "3DSOLID",     "BODY",        "RAY",         "XLINE",
      "DICTIONARY", {},           "MTEXT",       "LEADER",      "TOLERANCE",   "MLINE",       "BLOCK_CONTROL",
      "BLOCK_HEADER", "LAYER_CONTROL", "LAYER",  "STYLE_CONTROL", "STYLE",   {},            {},
      "LTYPE_CONTROL", "LTYPE",   {},            {},            "VIEW_CONTROL", "VIEW",       "UCS_CONTROL",
      "UCS",        "VPORT_CONTROL", "VPORT",    "APPID_CONTROL", "APPID",   "DIMSTYLE_CONTROL", "DIMSTYLE",
      "VP_ENT_HDR_CONTROL", "VP_ENT_HDR", "GROUP", "MLINESTYLE", "OLE2FRAME", {},          "LONG_TRANSACTION",
      "LWPOLYLINE", "HATCH",      "XRECORD",     "ACDBPLACEHOLDER", "VBA_PROJECT", "LAYOUT",
  }};
  return Code >= 0 && Code < int32_t(Names.size()) ? Names[std::size_t(Code)] : std::string_view{};
}

std::string TdwgReader::TypeName(int32_t StoredType) const {
  std::string_view Name = DWGFixedTypeName(StoredType);
  const int64_t I = int64_t(StoredType) - dwgFirstClassNumber;
  if (I >= 0 && I < int64_t(ClassDXFNames.size())) Name = ClassDXFNames[std::size_t(I)];
  if (!Name.empty()) return std::string(Name);
  char Digits[16];
  const auto End = std::to_chars(Digits, Digits + sizeof(Digits), StoredType).ptr;
  return "object type " + std::string(Digits, End);
}

int32_t TdwgReader::ClassTypeToInternal(int32_t Code) const noexcept {
  const int64_t I = int64_t(Code) - dwgFirstClassNumber;
  if (I < 0 || I >= int64_t(ClassTypes.size()) || ClassTypes[std::size_t(I)] == 0) return Code;
  return ClassTypes[std::size_t(I)];
}

int32_t TdwgReader::FindObject(int32_t& Index, uint64_t Handle) const noexcept {
  Index = ObjectsMap.IndexOf(Handle);
  if (Index < 0) return 0;
  TqdObjectsMapItem Item{};
  ObjectsMap.GetItem(Index, Item);
  return Item.Offset;
}

void TdwgReader::FrameObject(int64_t Offset, TdwgObjectFrame& Frame) const {
  const int64_t Limit = DecodedStream != nullptr ? DecodedSize : 0;
  if (Offset < 0 || Offset >= Limit) throw EReadError(sObjectOutside);
  const uint8_t* Data = DecodedStream->Memory();
  TdwgCursor C = MakeCursor(Data, uint64_t(Limit), uint64_t(Offset) * 8);
  Frame.Size = ReadMS(C);
  Frame.HandleStart = 0;
  // From R2010 on the handle stream's size H in bits comes next; the Size
  // bytes follow it: the data (8 x Size - H bits), then the handle stream.
  const uint64_t H = Version >= acR2010 ? ReadMC(C) : 0;
  Frame.Start = C.Pos;
  const uint64_t Bits = uint64_t(Frame.Size) * 8;
  if (Frame.Size == 0 || Bits > C.End - C.Pos) throw EReadError(sObjectOutside);
  Frame.End = C.Pos + Bits;
  C.End = Frame.End;
  if (Version >= acR2010) {
    if (H > Bits) throw EReadError(sObjectSizes);
    Frame.HandleStart = Frame.End - H;
    Frame.Type = ReadObjectType(C);
  } else {
    Frame.Type = uint16_t(ReadBS(C));
    if (Version >= acR2000) {
      // The data's size in bits, counted from the start.
      const uint32_t DataBits = ReadRL(C);
      if (DataBits > Bits || Frame.Start + DataBits < C.Pos) throw EReadError(sObjectSizes);
      Frame.HandleStart = Frame.Start + DataBits;
    }
  }
  Frame.Data = C;
}

void TdwgReader::ReadClasses(int64_t Address, int64_t Size) {
  ReadSection(Address, Size);
  ParseDWGSection("classes", [&] {
    constexpr int64_t SentinelSize = int64_t(DWGClassesBeginSentinel.size());
    if (Size < SentinelSize + 4 || std::memcmp(Buffer, DWGClassesBeginSentinel.data(), SentinelSize) != 0) return;
    TdwgCursor C = SectionCursor();
    SkipBits(C, uint64_t(SentinelSize) * 8);
    const uint32_t S = ReadRL(C);
    if (S < 20 || int64_t(S) > Size - 20) return;
    // From R2010 on the high half of the size follows; the stored size
    // counts the data after it.
    if (Version >= acR2010 && MaintenanceVersion > 3) {
      if (Size < SentinelSize + 8 || int64_t(S) > Size - 24) return;
      if (ReadRL(C) != 0) throw EdwgError(sDWGDecompressError);
    }
    const uint64_t DataStart = C.Pos;
    // Reads stop at the stored size; the list ends a few bits before it.
    C.End = std::min<uint64_t>(C.End, DataStart + uint64_t(S) * 8);
    uint64_t ListEnd = DataStart + uint64_t(S) * 8 - ClassListTail;

    // From R2007 on the texts are in the section's string stream, which
    // follows the class data.
    TdwgCursor Strings{};
    const bool R2007Up = Version >= acR2007;
    if (R2007Up) {
      const TdwgCursor Base = C;
      const uint32_t DataBits = ReadRL(C);
      Strings = LocateStringStream(Base, DataBits);
      ListEnd = std::min(ListEnd, Strings.Pos);
      ReadBS(C);
      ReadRC(C);
      ReadRC(C);
      ReadB(C);
    } else if (Version >= acR2004) {
      ReadBS(C);  // the largest class number
      ReadRC(C);
      ReadRC(C);
      ReadB(C);
    }

    const int32_t CodePage = Converter != nullptr ? Converter->GetCodePage() : 0;
    const auto ReadName = [&](std::string& Name) {
      if (R2007Up)
        Name = UTF16ToUTF8(ReadTUBounded(Strings, Strings.End, 8));
      else
        Name = DWGTextToUTF8(ReadTV8(C), CodePage);
    };
    std::string AppName;
    std::string CppName;
    std::string DXFName;
    while (C.Pos < ListEnd) {
      const int32_t Number = uint16_t(ReadBS(C));
      ReadBS(C);  // proxy flags
      ReadName(AppName);
      ReadName(CppName);
      ReadName(DXFName);
      ReadB(C);  // zombie
      const int32_t ItemClassID = uint16_t(ReadBS(C));
      if (Version >= acR2004) {
        ReadBL(C);  // instance count
        for (int I = 0; I < 4; ++I) ReadBS(C);
      }
      if (Number < dwgFirstClassNumber) continue;
      const std::size_t Index = std::size_t(Number - dwgFirstClassNumber);
      if (ClassDXFNames.size() <= Index) ClassDXFNames.resize(Index + 1);
      ClassDXFNames[Index] = UpperASCII(DXFName);
      uint8_t Code = DWGClassTypeByName(UpperASCII(DXFName));
      if (Code == 0) {
        if (ItemClassID != dwgClassEntity) continue;
        Code = dwgTypeProxyEntity;
      }
      if (ClassTypes.size() <= Index) ClassTypes.resize(Index + 1, 0);
      ClassTypes[Index] = Code;
      if (!CppName.empty() && Code != dwgTypeProxyEntity) ClassNames[UpperASCII(CppName)] = Number;
    }
  });
}

namespace {

// The byte at bit Pos of Data; with Pos not on a byte, the byte after it
// must be in the data.
inline uint8_t ByteAtBit(const uint8_t* Data, uint64_t Pos) noexcept {
  const uint64_t At = Pos >> 3;
  const unsigned Shift = unsigned(Pos & 7);
  if (Shift == 0) return Data[At];
  return uint8_t((unsigned(Data[At]) << Shift) | (unsigned(Data[At + 1]) >> (8 - Shift)));
}

// The head of a record in a release: the bits from the data's start to
// its own handle, by the two-bit prefix of the type (a BS: RS, RC, 0 or
// 256; from R2010 on an RC for prefixes 0 and 1, else an RS), with the RL
// bit size of R2000 to R2007 after it; and whether an MC size of the
// handle stream follows the MS size (R2010 and later).
struct TRecordHead {
  explicit TRecordHead(TqdDWGVersion Version) noexcept : HandleStreamSize(Version >= acR2010) {
    const unsigned BitSize = Version >= acR2000 && Version < acR2010 ? 32 : 0;
    for (unsigned Prefix = 0; Prefix < 4; ++Prefix) {
      const unsigned TypeBits =
          HandleStreamSize ? (Prefix <= 1 ? 8 : 16) : (Prefix == 0 ? 16 : Prefix == 1 ? 8 : 0);
      ToHandle[Prefix] = uint8_t(2 + TypeBits + BitSize);
    }
  }
  uint8_t ToHandle[4];
  bool HandleStreamSize;
};

// Where the record at Offset of Data (Limit bytes) has its data: the byte
// after its MS size (and the MC size of its handle stream), and the size;
// False when it cannot be framed there (a size of more than two MS words,
// 2^30 bytes, included: no writer makes one).
inline bool RecordBounds(const uint8_t* Data, int64_t Limit, int64_t Offset, const TRecordHead& Head, int64_t& Start,
                         uint32_t& Size) noexcept {
  if (Offset < 0 || Offset > Limit - 2) return false;
  int64_t P = Offset;
  uint32_t W = uint32_t(Data[P]) | (uint32_t(Data[P + 1]) << 8);
  P += 2;
  Size = W & 0x7FFF;
  if ((W & 0x8000) != 0) {
    if (P > Limit - 2) return false;
    W = uint32_t(Data[P]) | (uint32_t(Data[P + 1]) << 8);
    P += 2;
    if ((W & 0x8000) != 0) return false;
    Size |= W << 15;
  }
  if (Head.HandleStreamSize) {
    // An MC of at most 5 bytes.
    int32_t Bytes = 0;
    do {
      if (P >= Limit || ++Bytes > 5) return false;
    } while ((Data[P++] & 0x80) != 0);
  }
  if (Size == 0 || int64_t(Size) > Limit - P) return false;
  Start = P;
  return true;
}

// The own handle of the record at Offset (the field after its type and,
// R2000 to R2007, its data's bit size): False when the record cannot be
// framed, the handle is not absolute or does not fit the record.  Reads
// the bytes directly: every map entry of an intact drawing is looked at.
inline bool RecordOwnHandle(const uint8_t* Data, int64_t Limit, int64_t Offset, const TRecordHead& Head,
                            uint64_t& Handle) noexcept {
  int64_t Start = 0;
  uint32_t Size = 0;
  if (!RecordBounds(Data, Limit, Offset, Head, Start, Size)) return false;
  const uint64_t End = uint64_t(Start + int64_t(Size)) * 8;
  const uint64_t Pos = uint64_t(Start) * 8 + Head.ToHandle[Data[Start] >> 6];
  if (Pos + 8 > End) return false;
  const uint8_t Code = ByteAtBit(Data, Pos);
  const unsigned N = Code & 0x0F;
  // Only an absolute reference names the record itself.
  if ((Code >> 4) > 5 || N > 8 || Pos + 8 + 8 * uint64_t(N) > End) return false;
  uint64_t Value = 0;
  if (N > 0) {
    // The value's bytes, the most significant first, from bit Pos + 8.
    const uint64_t From = (Pos >> 3) + 1;
    const unsigned Shift = unsigned(Pos & 7);
    if (int64_t(From) + 9 <= Limit) {
      // Nine bytes at once: the value lies within them.
      uint64_t W = 0;
      std::memcpy(&W, Data + From, 8);
      if constexpr (std::endian::native == std::endian::little) W = __builtin_bswap64(W);
      W = (W << Shift) | (uint64_t(Data[From + 8]) >> (8 - Shift));
      Value = W >> (64 - 8 * N);
    } else {
      for (unsigned I = 0; I < N; ++I) Value = (Value << 8) | ByteAtBit(Data, Pos + 8 + 8 * uint64_t(I));
    }
  }
  Handle = Value;
  return true;
}

}  // namespace

std::string DWGHandleText(uint64_t Handle) {
  char Hex[20];
  const auto End = std::to_chars(Hex, Hex + sizeof(Hex), Handle, 16).ptr;
  return "$" + UpperASCII(std::string(Hex, End));
}

std::string DWGHandleList(const std::vector<uint64_t>& Handles) {
  constexpr std::size_t Shown = 8;
  std::string R;
  for (std::size_t I = 0; I < Handles.size() && I < Shown; ++I) {
    if (I > 0) R += ", ";
    R += DWGHandleText(Handles[I]);
  }
  if (Handles.size() > Shown) R += " and " + std::to_string(Handles.size() - Shown) + " more";
  return R;
}

void TdwgReader::ReadObjectMap(int64_t Address, int64_t Size) {
  ReadSection(Address, Size);
  ObjectsMap.Clear();
  const int64_t Limit = GetDataSize();
  const int64_t BlockOrigin = Version >= acR2004 ? Address + Size : 0;
  // Each record's own handle is compared with its entry as the map is read
  // (cheaply, from the bytes); any difference, a handle out of order, or an
  // entry the look cannot confirm has the whole map looked at again.
  const int64_t RecordLimit = DecodedStream != nullptr ? DecodedSize : 0;
  const uint8_t* Records = DecodedStream != nullptr ? DecodedStream->Memory() : nullptr;
  const TRecordHead RecordHead(Version);
  bool Confirmed = Records != nullptr;
  uint64_t Previous = 0;
  int32_t Blocks = 0;
  int32_t FailedBlocks = 0;
  int64_t At = 0;
  while (At <= Size - 2) {
    const int32_t L = (int32_t(Buffer[At]) << 8) | Buffer[At + 1];
    if (L <= 2) break;
    if (L - 2 > DWGObjectMapBlockMax + DWGObjectMapPairMax || L > Size - At) throw EdwgError(sObjectMapCorrupted);
    ParseDWGSection("object map", [&] {
      TdwgCursor C = MakeCursor(Buffer + At, uint64_t(L), 16);
      uint64_t Handle = 0;
      int64_t Offset = BlockOrigin;
      while (C.Pos < C.End) {
        Handle += ReadMC(C);
        Offset += ReadSignedMC(C);
        const bool Inside = Offset >= 0 && Offset < Limit && Offset <= INT32_MAX;
        ObjectsMap.Add(Inside ? int32_t(Offset) : dwgBadOffset, nullptr, Handle);
        if (Confirmed) {
          uint64_t Own = 0;
          Confirmed = Handle > Previous && Inside && RecordOwnHandle(Records, RecordLimit, Offset, RecordHead, Own) &&
                      Own == Handle;
          Previous = Handle;
        }
      }
    });
    ++Blocks;
    // The CRC after the pairs (missing when the section ends first).
    if (L > Size - At - 2 ||
        UpdateCRC16(Buffer + At, DWGObjectMapCRCSeed, L) != ((uint16_t(Buffer[At + L]) << 8) | Buffer[At + L + 1]))
      ++FailedBlocks;
    At += int64_t(L) + 2;  // the pairs and the CRC after them
  }
  ObjectsMap.Sort();
  if (FailedBlocks > 0)
    LoadNotes.push_back("DWG object map fails its CRC in " + std::to_string(FailedBlocks) + " of " +
                        std::to_string(Blocks) + (Blocks == 1 ? " block" : " blocks"));
  if (!Confirmed && Records != nullptr) FileUnderRecordHandles();
}

bool TdwgReader::PeekRecordHandle(int32_t Offset, uint64_t& Handle) const noexcept {
  if (DecodedStream == nullptr) return false;
  uint64_t Own = 0;
  if (!RecordOwnHandle(DecodedStream->Memory(), DecodedSize, Offset, TRecordHead(Version), Own) || Own == 0)
    return false;
  Handle = Own;
  return true;
}

bool TdwgReader::RecordCRCHolds(int32_t Offset) const noexcept {
  if (DecodedStream == nullptr) return false;
  const uint8_t* Data = DecodedStream->Memory();
  int64_t Start = 0;
  uint32_t Size = 0;
  if (!RecordBounds(Data, DecodedSize, Offset, TRecordHead(Version), Start, Size)) return false;
  const int64_t End = Start + int64_t(Size);
  if (End > DecodedSize - 2 || End - Offset > INT32_MAX) return false;
  const uint16_t Stored = uint16_t(Data[End] | (uint16_t(Data[End + 1]) << 8));
  return UpdateCRC16(Data + Offset, DWGObjectMapCRCSeed, int32_t(End - Offset)) == Stored;
}

void TdwgReader::FileUnderRecordHandles() {
  const int32_t Count = ObjectsMap.GetCount();
  std::vector<TqdObjectsMapItem> Items(std::size_t(Count), TqdObjectsMapItem{});
  for (int32_t I = 0; I < Count; ++I) ObjectsMap.GetItem(I, Items[std::size_t(I)]);

  // The records, each once, by place: the entries at one place share a
  // record (an entry outside the data is a place of its own).
  std::vector<int32_t> ByPlace(static_cast<std::size_t>(Count), 0);
  for (int32_t I = 0; I < Count; ++I) ByPlace[std::size_t(I)] = I;
  std::stable_sort(ByPlace.begin(), ByPlace.end(), [&Items](int32_t A, int32_t B) {
    return Items[std::size_t(A)].Offset < Items[std::size_t(B)].Offset;
  });
  // Per record: its first entry in map order (the entries are sorted by
  // handle), the handle it is filed under and whether that is the record's
  // own (a sound claim) or an entry's (the map's word for a record that
  // gives no sound one).
  struct TRecord {
    int32_t Offset;
    int32_t First;
    uint64_t Own;     // the handle the record carries (0: none readable)
    bool Named;       // an entry of the record names Own
    bool Sound;       // Own is the record's: an entry names it, or its CRC holds
    bool Damaged;     // Own is named by no entry and the CRC fails
    uint64_t Handle;  // filed under (0: not loaded)
  };
  std::vector<TRecord> Records;
  std::vector<int32_t> RecordOf(std::size_t(Count), -1);
  for (std::size_t K = 0; K < ByPlace.size();) {
    const int32_t Offset = Items[std::size_t(ByPlace[K])].Offset;
    std::size_t End = K + 1;
    if (Offset != dwgBadOffset)
      while (End < ByPlace.size() && Items[std::size_t(ByPlace[End])].Offset == Offset) ++End;
    TRecord R{Offset, Count, 0, false, false, false, 0};
    // A handle of 0 names no object: a record carrying it gives none.
    const bool Readable = Offset != dwgBadOffset && PeekRecordHandle(Offset, R.Own);
    if (!Readable) R.Own = 0;
    for (std::size_t J = K; J < End; ++J) {
      const int32_t I = ByPlace[J];
      R.First = std::min(R.First, I);
      R.Named = R.Named || (Readable && Items[std::size_t(I)].Handle == R.Own);
      RecordOf[std::size_t(I)] = int32_t(Records.size());
    }
    if (Readable) {
      R.Sound = R.Named || RecordCRCHolds(Offset);
      R.Damaged = !R.Sound;
    } else if (Offset != dwgBadOffset && DecodedStream != nullptr) {
      // A handle of 0 in a record that fails its CRC is damage too.
      uint64_t Own = 1;
      R.Damaged = RecordOwnHandle(DecodedStream->Memory(), DecodedSize, Offset, TRecordHead(Version), Own) &&
                  Own == 0 && !RecordCRCHolds(Offset);
    }
    Records.push_back(R);
    K = End;
  }
  // Entries by record, in map order.
  std::vector<int32_t> EntryStart(Records.size() + 1, 0);
  for (int32_t I = 0; I < Count; ++I) ++EntryStart[std::size_t(RecordOf[std::size_t(I)]) + 1];
  for (std::size_t K = 1; K < EntryStart.size(); ++K) EntryStart[K] += EntryStart[K - 1];
  std::vector<int32_t> Entries(static_cast<std::size_t>(Count), 0);
  {
    std::vector<int32_t> Fill(EntryStart.begin(), EntryStart.end() - 1);
    for (int32_t I = 0; I < Count; ++I) Entries[std::size_t(Fill[std::size_t(RecordOf[std::size_t(I)])]++)] = I;
  }
  // Records in map order (of their first entry).
  std::vector<int32_t> Order(Records.size());
  for (std::size_t K = 0; K < Order.size(); ++K) Order[K] = int32_t(K);
  std::sort(Order.begin(), Order.end(),
            [&Records](int32_t A, int32_t B) { return Records[std::size_t(A)].First < Records[std::size_t(B)].First; });

  // Sound records take the handles they carry: of several carrying one
  // handle, one an entry names first, then the first in map order.
  std::vector<int32_t> Claims;
  for (const int32_t K : Order)
    if (Records[std::size_t(K)].Sound) Claims.push_back(K);
  std::stable_sort(Claims.begin(), Claims.end(), [&Records](int32_t A, int32_t B) {
    const TRecord& RA = Records[std::size_t(A)];
    const TRecord& RB = Records[std::size_t(B)];
    if (RA.Own != RB.Own) return RA.Own < RB.Own;
    return RA.Named && !RB.Named;
  });
  std::vector<uint64_t> Taken;
  for (std::size_t J = 0; J < Claims.size(); ++J) {
    TRecord& R = Records[std::size_t(Claims[J])];
    if (J > 0 && Records[std::size_t(Claims[J - 1])].Own == R.Own) continue;
    R.Handle = R.Own;
    Taken.push_back(R.Own);
  }
  // The others (unsound records, and sound ones whose handle another
  // took) in map order: the first handle of their entries that is free.
  // Kept: by the map index of a handle's first entry (the map is sorted).
  std::vector<uint8_t> Kept(static_cast<std::size_t>(Count), 0);
  for (const int32_t K : Order) {
    TRecord& R = Records[std::size_t(K)];
    if (R.Handle != 0) continue;
    for (int32_t J = EntryStart[std::size_t(K)]; J < EntryStart[std::size_t(K) + 1] && R.Handle == 0; ++J) {
      const uint64_t H = Items[std::size_t(Entries[std::size_t(J)])].Handle;
      const int32_t First = ObjectsMap.IndexOf(H);
      if (H == 0 || First < 0 || Kept[std::size_t(First)] != 0 || std::binary_search(Taken.begin(), Taken.end(), H))
        continue;
      R.Handle = H;
      Kept[std::size_t(First)] = 1;
    }
  }

  // What each entry came to: the entry of the handle its record is filed
  // under holds it (the first entry when none has that handle).
  int32_t Moved = 0;
  int32_t Refused = 0;
  std::vector<uint64_t> Shared;     // its record is filed under another entry's handle
  std::vector<uint64_t> Displaced;  // no handle left for its record
  std::vector<uint64_t> Damaged;    // its record fails its CRC and carries another handle
  for (std::size_t K = 0; K < Records.size(); ++K) {
    const TRecord& R = Records[K];
    int32_t Holder = -1;
    for (int32_t J = EntryStart[K]; J < EntryStart[K + 1] && Holder < 0; ++J)
      if (Items[std::size_t(Entries[std::size_t(J)])].Handle == R.Handle) Holder = Entries[std::size_t(J)];
    if (Holder < 0) Holder = R.First;
    for (int32_t J = EntryStart[K]; J < EntryStart[K + 1]; ++J) {
      const int32_t I = Entries[std::size_t(J)];
      const uint64_t H = Items[std::size_t(I)].Handle;
      if (R.Handle == 0) {
        Displaced.push_back(H);
      } else if (I != Holder) {
        // A repeat of the holder's entry is no finding of its own.
        if (H != R.Handle) Shared.push_back(H);
      } else if (R.Sound && R.Own != H) {
        if (R.Handle == R.Own)
          ++Moved;
        else
          ++Refused;
      } else if (R.Damaged) {
        Damaged.push_back(H);
      }
    }
  }
  for (std::vector<uint64_t>* L : {&Shared, &Displaced, &Damaged}) std::sort(L->begin(), L->end());

  ObjectsMap.Clear();
  for (const TRecord& R : Records)
    if (R.Handle != 0) ObjectsMap.Add(R.Offset, nullptr, R.Handle);
  ObjectsMap.Sort();

  if (Moved + Refused > 0) {
    const int32_t N = Moved + Refused;
    std::string Note = "DWG object map names other handles than the records carry at " + std::to_string(N) +
                       (N == 1 ? " entry: " : " entries: ") + std::to_string(Moved) +
                       " filed under their records' handles";
    if (Refused > 0) Note += ", " + std::to_string(Refused) + " kept under the map's (the record's is taken)";
    LoadNotes.push_back(std::move(Note));
  }
  if (!Damaged.empty())
    LoadNotes.push_back("DWG object records fail their CRC and carry other handles than the map names at " +
                        std::to_string(Damaged.size()) + (Damaged.size() == 1 ? " entry" : " entries") +
                        ", kept under the map's: " + DWGHandleList(Damaged));
  if (!Shared.empty())
    LoadNotes.push_back("DWG object map entries not loaded (their record is filed under another handle): " +
                        DWGHandleList(Shared));
  if (!Displaced.empty())
    LoadNotes.push_back("DWG object map entries not loaded (their handles are other records'): " +
                        DWGHandleList(Displaced));
}

}  // namespace qd
