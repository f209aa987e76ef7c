// The classes section and the object map (see DWG_classes.h).

#include "dwg/DWG_classes.h"

#include <algorithm>
#include <array>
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

void TdwgReader::ReadObjectMap(int64_t Address, int64_t Size) {
  ReadSection(Address, Size);
  ObjectsMap.Clear();
  const int64_t Limit = GetDataSize();
  const int64_t BlockOrigin = Version >= acR2004 ? Address + Size : 0;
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
  FileUnderRecordHandles();
}

bool TdwgReader::PeekRecordHandle(int32_t Offset, uint64_t& Handle) const noexcept {
  // As FrameObject frames a record, with each read's room checked first.
  const int64_t Limit = DecodedStream != nullptr ? DecodedSize : 0;
  if (Offset < 0 || Offset >= Limit) return false;
  TdwgCursor C = MakeCursor(DecodedStream->Memory(), uint64_t(Limit), uint64_t(Offset) * 8);
  const auto Room = [&C](uint64_t Bits) { return CursorBitsLeft(C) >= Bits; };
  uint32_t Size = 0;
  for (unsigned Word = 0;; ++Word) {
    if (!Room(16)) return false;
    const uint16_t W = uint16_t(ReadRS(C));
    if (Word < 3) Size |= uint32_t(W & 0x7FFF) << (15 * Word);
    if ((W & 0x8000) == 0) break;
  }
  if (Version >= acR2010) {
    // The handle stream's size, an MC.
    do {
      if (!Room(8)) return false;
    } while ((ReadRC(C) & 0x80) != 0);
  }
  if (Size == 0 || !Room(uint64_t(Size) * 8)) return false;
  C.End = C.Pos + uint64_t(Size) * 8;
  // The type (at most 18 bits either way), from R2000 to R2007 the data's
  // bit size, then the handle: a code, a byte count and the bytes.
  if (!Room(18)) return false;
  if (Version >= acR2010)
    ReadObjectType(C);
  else
    ReadBS(C);
  if (Version >= acR2000 && Version < acR2010) {
    if (!Room(32)) return false;
    ReadRL(C);
  }
  if (!Room(8)) return false;
  const uint8_t Head = ReadRC(C);
  const unsigned N = Head & 0x0F;
  // Only an absolute reference names the record itself.
  if ((Head >> 4) > 5 || N > 8 || !Room(8 * uint64_t(N))) return false;
  Handle = 0;
  for (unsigned I = 0; I < N; ++I) Handle = (Handle << 8) | ReadRC(C);
  return Handle != 0;
}

void TdwgReader::FileUnderRecordHandles() {
  const int32_t Count = ObjectsMap.GetCount();
  TqdObjectsMapItem Entry{};
  uint64_t Own = 0;
  // A sound map: one look at each record, nothing kept.
  int32_t First = 0;
  for (; First < Count; ++First) {
    ObjectsMap.GetItem(First, Entry);
    if (PeekRecordHandle(Entry.Offset, Own) && Own != Entry.Handle) break;
  }
  if (First == Count) return;

  // By entry: the handle its record carries where the map names another
  // (0 elsewhere: the entry keeps the map's handle), and the claims of
  // those handles in map order.
  std::vector<TqdObjectsMapItem> Items(std::size_t(Count), TqdObjectsMapItem{});
  for (int32_t I = 0; I < Count; ++I) ObjectsMap.GetItem(I, Items[std::size_t(I)]);
  std::vector<uint64_t> Carried(std::size_t(Count), 0);
  std::vector<std::pair<uint64_t, int32_t>> Claims;
  for (int32_t I = First; I < Count; ++I) {
    const TqdObjectsMapItem& E = Items[std::size_t(I)];
    if (PeekRecordHandle(E.Offset, Own) && Own != E.Handle) {
      Carried[std::size_t(I)] = Own;
      Claims.emplace_back(Own, I);
    }
  }
  // A handle is taken when an entry that keeps the map's handle has it
  // (its record carries it, or cannot be read): by the first entry of
  // each run of equal map handles.
  std::vector<uint8_t> Held(std::size_t(Count), 0);
  for (int32_t I = 0; I < Count;) {
    int32_t J = I;
    bool Keeps = false;
    for (; J < Count && Items[std::size_t(J)].Handle == Items[std::size_t(I)].Handle; ++J)
      Keeps = Keeps || Carried[std::size_t(J)] == 0;
    Held[std::size_t(I)] = Keeps ? 1 : 0;
    I = J;
  }
  // Of the records carrying one handle the map does not hold, the first in
  // map order takes it; the others keep the map's handle.
  std::sort(Claims.begin(), Claims.end());
  std::vector<uint8_t> Refused(std::size_t(Count), 0);
  int32_t Moved = 0;
  for (std::size_t K = 0; K < Claims.size(); ++K) {
    const auto [Handle, I] = Claims[K];
    const int32_t Holder = ObjectsMap.IndexOf(Handle);
    if ((K > 0 && Claims[K - 1].first == Handle) || (Holder >= 0 && Held[std::size_t(Holder)] != 0))
      Refused[std::size_t(I)] = 1;
    else
      ++Moved;
  }
  // The map again, the refused entries last: among equal handles the
  // entry whose record carries it is found first.
  ObjectsMap.Clear();
  for (int32_t I = 0; I < Count; ++I) {
    const TqdObjectsMapItem& E = Items[std::size_t(I)];
    if (Refused[std::size_t(I)] == 0)
      ObjectsMap.Add(E.Offset, nullptr, Carried[std::size_t(I)] != 0 ? Carried[std::size_t(I)] : E.Handle);
  }
  for (int32_t I = 0; I < Count; ++I) {
    const TqdObjectsMapItem& E = Items[std::size_t(I)];
    if (Refused[std::size_t(I)] != 0) ObjectsMap.Add(E.Offset, nullptr, E.Handle);
  }
  ObjectsMap.Sort();
  const std::size_t Refusals = Claims.size() - std::size_t(Moved);
  std::string Note = "DWG object map names other handles than the records carry at " + std::to_string(Claims.size()) +
                     (Claims.size() == 1 ? " entry: " : " entries: ") + std::to_string(Moved) +
                     " filed under their records' handles";
  if (Refusals > 0) Note += ", " + std::to_string(Refusals) + " kept under the map's (the record's is taken)";
  LoadNotes.push_back(std::move(Note));
}

}  // namespace qd
