/*
 * Recomputes the checks a written R13 to R2000 drawing carries and reports each failed one as a
 * line of text, where an empty list means none failed. VerifyDWGFile works on the raw bytes,
 * starting from the file header's locators: the header and classes sections between sentinels,
 * each object-map chunk and each object it names, and the second header after the free space.
 * VerifyDWGEntityLists reads the file with the library's reader, decodes each entity's common
 * links through DecodeEntityLinks, and follows each block record's list from its first to its last
 * owned entity. ReadDWGObjects and VerifyDWGObjects parse the map and each object's handle stream
 * without the reader, to check handles, references and table controls. OgrinfoOf writes the bytes
 * to disk and captures GDAL's ogrinfo output.
 */
#include "dwg/support/DwgVerify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <map>
#include <memory>
#include <set>

#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_headervars.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_tables.h"
#include "dwg/DWG_writer.h"
#include "foundation/qdConsts.h"
#include "platform/Streams.h"
#include "foundation/qdFunction_dwg.h"

namespace qd::test {

// Reads the byte count N, then the index, then N bytes with the most significant first: N=2 with
// bytes 01 2A gives 0x12A. An index other than Index, or a count above 8, goes into Problems
// rather than throwing, and only the first 8 bytes are read.
void TdwgPlainReader::SplitHandle(uint8_t Index, uint64_t& V) {
  const uint8_t N = ReadRC(C);
  const uint8_t I = ReadRC(C);
  if (I != Index) Problems.push_back("second header handle " + std::to_string(Index) + " has index " + std::to_string(I));
  if (N > 8) Problems.push_back("second header handle " + std::to_string(Index) + " has " + std::to_string(N) + " bytes");
  V = 0;
  for (uint8_t K = 0; K < N && K < 8; ++K) V = (V << 8) | ReadRC(C);
}

namespace {

// Builds a little-endian value from the N bytes at At, for N up to 4: bytes 34 12 with N=2 give
// 0x1234. All N bytes must lie inside F.
uint32_t LE(const std::vector<uint8_t>& F, std::size_t At, int N) {
  uint32_t V = 0;
  for (int I = N - 1; I >= 0; --I) V = (V << 8) | F[At + std::size_t(I)];
  return V;
}

// True only when all 16 bytes fit inside F and equal S, so a sentinel cut off by the end of the
// file counts as absent.
bool SentinelAt(const std::vector<uint8_t>& F, std::size_t At, const TqdDWGSentinel& S) {
  return At + 16 <= F.size() && std::memcmp(F.data() + At, S.data(), 16) == 0;
}

// A section between sentinels whose RL size is followed by the data and an
// RS CRC (seed 0xC0C1) over size and data.
void CheckSentinelSection(const std::vector<uint8_t>& F, TLocatorAt L, const TqdDWGSentinel& Begin,
                          const TqdDWGSentinel& End, const char* Name, std::vector<std::string>& P) {
  if (!SentinelAt(F, L.Address, Begin)) {
    P.push_back(std::string(Name) + ": no begin sentinel");
    return;
  }
  // The section starts at the locator's address with a 16-byte sentinel, then an RL size S at +16,
  // the data from +20, and the CRC at +20+S. With S=100, the CRC sits at +120, the end sentinel at
  // +122, and the locator must give 138 bytes.
  const std::size_t S = LE(F, L.Address + 16, 4);
  const std::size_t CRCAt = L.Address + 20 + S;
  // This is checked before reading the CRC so that the CRC and the end sentinel lie inside the
  // file.
  if (CRCAt + 2 + 16 > F.size()) {
    P.push_back(std::string(Name) + ": size passes the file");
    return;
  }
  // The CRC covers the 4 size bytes as well as the data, hence S+4 bytes counted from +16.
  if (UpdateCRC16(F.data() + L.Address + 16, 0xC0C1, int32_t(S + 4)) != LE(F, CRCAt, 2))
    P.push_back(std::string(Name) + ": CRC differs");
  if (!SentinelAt(F, CRCAt + 2, End)) P.push_back(std::string(Name) + ": no end sentinel after the CRC");
  if (CRCAt + 2 + 16 != std::size_t(L.Address) + L.Size) P.push_back(std::string(Name) + ": locator size differs");
}

}  // namespace

TLocatorAt LocatorOf(const std::vector<uint8_t>& File, int N) {
  // Locator records start at byte 25 and take 9 bytes each: a number byte, an RL address and an RL
  // size. N=2 gives the record at 43, with the address at 44 and the size at 48.
  const std::size_t At = 25 + 9 * std::size_t(N);
  return {LE(File, At + 1, 4), LE(File, At + 5, 4)};
}

std::vector<std::string> VerifyDWGFile(const std::vector<uint8_t>& F) {
  std::vector<std::string> P;
  // 97 bytes reach through the header CRC at 79 and 80 and the 16-byte end sentinel from 81.
  if (F.size() < 97) return {"shorter than a file header"};
  // The CRC uses seed 0 over bytes 0 to 78, is xored with an entry of the library's table, and is
  // compared with the RS at 79.
  if (uint16_t(UpdateCRC16(F.data(), 0, 79) ^ DWGHeaderCRCXorTable[3]) != LE(F, 79, 2))
    P.push_back("file header: CRC differs");
  if (!SentinelAt(F, 81, DWGFileHeaderEndSentinel)) P.push_back("file header: no end sentinel");
  // Only locators 0 to 5 are checked, and each record's number byte must equal its position.
  for (int I = 0; I < 6; ++I) {
    const TLocatorAt L = LocatorOf(F, I);
    if (F[25 + 9 * std::size_t(I)] != I) P.push_back("locator " + std::to_string(I) + ": wrong number");
    if (uint64_t(L.Address) + L.Size > F.size()) P.push_back("locator " + std::to_string(I) + ": passes the file");
  }
  // The section checks below follow the locators' addresses, so any locator problem ends the check
  // here.
  if (!P.empty()) return P;
  CheckSentinelSection(F, LocatorOf(F, 0), DWGHeaderBeginSentinel, DWGHeaderEndSentinel, "header variables", P);
  CheckSentinelSection(F, LocatorOf(F, 1), DWGClassesBeginSentinel, DWGClassesEndSentinel, "classes", P);

  // The map chunks and the objects they name.
  const TLocatorAt Map = LocatorOf(F, 2);
  std::size_t At = Map.Address;
  const std::size_t MapEnd = std::size_t(Map.Address) + Map.Size;
  bool Ended = false;
  while (At + 2 <= MapEnd) {
    // A chunk's length is big-endian and counts its own two bytes as well as the data. It is
    // followed by a big-endian CRC over those L bytes.
    const std::size_t L = (std::size_t(F[At]) << 8) | F[At + 1];
    if (At + L + 2 > MapEnd) {
      P.push_back("map chunk passes the section");
      break;
    }
    const uint16_t CRC = uint16_t((F[At + L] << 8) | F[At + L + 1]);
    if (UpdateCRC16(F.data() + At, 0xC0C1, int32_t(L)) != CRC) P.push_back("map chunk CRC differs");
    // A chunk of length 2 holds no entries and ends the map. It must be the last chunk, so its CRC
    // has to end exactly at MapEnd.
    if (L == 2) {
      Ended = At + 4 == MapEnd;
      break;
    }
    // The cursor starts at bit 16, just past the chunk's length.
    TdwgCursor C = MakeCursor(F.data() + At, L, 16);
    int64_t Offset = 0;
    while (C.Pos < C.End) {
      // The handle delta is skipped. Offset deltas add up within one chunk, and Offset starts
      // again from 0 in each chunk.
      ReadMC(C);
      Offset += ReadSignedMC(C);
      if (Offset < 0 || std::size_t(Offset) >= F.size()) {
        P.push_back("map offset outside the file");
        continue;
      }
      TdwgCursor O = MakeCursor(F.data(), F.size(), uint64_t(Offset) * 8);
      // Each object is an MS size, then Size bytes of body, then an RS CRC. The CRC covers
      // everything from Offset, including the size prefix, up to the end of the body.
      const uint32_t Size = ReadMS(O);
      const std::size_t Body = std::size_t(O.Pos / 8);
      if (Body + Size + 2 > F.size()) {
        P.push_back("object passes the file");
        continue;
      }
      const int32_t Len = int32_t(Body + Size - std::size_t(Offset));
      if (UpdateCRC16(F.data() + Offset, 0xC0C1, Len) != LE(F, Body + Size, 2))
        P.push_back("object CRC differs at " + std::to_string(Offset));
    }
    At += L + 2;
  }
  // This is also reported when a chunk overran the map or the map ran out without an empty chunk.
  if (!Ended) P.push_back("map does not end with an empty chunk at its end");

  // The second header follows the free space.
  const TLocatorAt Free = LocatorOf(F, 3);
  // The second header is expected at the first byte after locator 3's range.
  const std::size_t Second = std::size_t(Free.Address) + Free.Size;
  if (!SentinelAt(F, Second, DWGSecondHeaderBeginSentinel)) {
    P.push_back("second header: no begin sentinel");
  } else {
    const std::size_t Size = LE(F, Second + 16, 4);
    // The CRC sits at Second+16+Size-14 and covers the Size-14 bytes from +16. Eight bytes follow
    // it, then the end sentinel. With Size 100, the CRC is at Second+102 and the sentinel at
    // Second+112.
    const std::size_t CRCAt = Second + 16 + Size - 14;
    if (Size < 14 || CRCAt + 2 + 8 + 16 > F.size()) {
      P.push_back("second header: size passes the file");
    } else {
      if (UpdateCRC16(F.data() + Second + 16, 0xC0C1, int32_t(Size - 14)) != LE(F, CRCAt, 2))
        P.push_back("second header: CRC differs");
      if (!SentinelAt(F, CRCAt + 2 + 8, DWGSecondHeaderEndSentinel)) P.push_back("second header: no end sentinel");
    }
  }
  return P;
}

// ---------------------------------------------------------------- entity lists

namespace {

// Object types read as entities (class-based records by their internal
// type): everything a block's list or an owner may hold.
bool IsEntityType(int32_t Type) {
  return (Type >= 1 && Type <= 41) || (Type >= 44 && Type <= 47) || Type == 54 || Type == 74 || Type == 77 ||
         Type == 78 || Type == 85 || Type == 87;
}

struct TEntityLinks {
  TdwgEntityCommon Common;
  TdwgEntityHandles Handles;
};

// Prints uppercase hex with no prefix, so 0x1F gives "1F". The entity-list problems name handles
// this way.
std::string Hex(uint64_t H) {
  char B[24];
  std::snprintf(B, sizeof B, "%llX", static_cast<unsigned long long>(H));
  return B;
}

}  // namespace

// Throws when the map lacks Handle. Otherwise E takes the handle, the data start, and a data size
// running from the data start to where the handle stream begins.
TdwgCursor DecodeEntityLinks(TdwgReader& R, TdwgEntity& E, uint64_t Handle, TdwgEntityCommon& Common,
                             TdwgEntityHandles& Handles) {
  int32_t Index = -1;
  const int32_t Offset = R.FindObject(Index, Handle);
  if (Index < 0) throw EReadError("no object " + Hex(Handle) + " in the map");
  TdwgObjectFrame F;
  R.FrameObject(Offset, F);
  E.Handle = Handle;
  E.SetDataPosition(F.Start);
  E.SetDataSize(int64_t(F.HandleStart - F.Start));
  TdwgCursor C = F.Data;
  ReadHandleRef(C, Handle);
  E.ReadEED(C);
  // When the graphics flag is set, the block is skipped so that the common fields are read right
  // after it.
  if (ReadB(C) != 0) E.SkipGraphics(C);
  TdwgFieldReader f(C, E);
  EntityCommonFields(f, Common);
  // R13 and R14 give where the handles begin in the common data.
  if (R.Version <= acR14) {
    // An end past the cursor's end raises EReadError instead of moving the cursor.
    if (F.Start + Common.DataSizeR13 > C.End) throw EReadError("the data size of " + Hex(Handle) + " is too large");
    C.Pos = F.Start + Common.DataSizeR13;
  }
  EntityHandleFields(f, Common, Handles);
  return C;
}

std::vector<std::string> VerifyDWGEntityLists(const std::vector<uint8_t>& File) {
  std::vector<std::string> P;
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Source(File);
  TdwgReader Reader(Doc.Get(), &Source);
  // When ReadHeader throws, its message is the only problem reported and nothing else is checked.
  try {
    Reader.ReadHeader();
  } catch (const std::exception& E) {
    P.push_back(std::string("the file cannot be read: ") + E.what());
    return P;
  }
  std::map<uint64_t, int32_t> Types;  // handle -> internal type
  for (int32_t I = 0; I < Reader.ObjectsMap.GetCount(); ++I) {
    TqdObjectsMapItem Item{};
    Reader.ObjectsMap.GetItem(I, Item);
    const uint64_t H = Item.Handle;
    int32_t Index = -1;
    const int32_t Offset = Reader.FindObject(Index, H);
    TdwgObjectFrame F;
    try {
      Reader.FrameObject(Offset, F);
    } catch (const std::exception&) {
      P.push_back("object " + Hex(H) + " cannot be framed");
      continue;
    }
    // Class-based types (500 and up) are turned into internal types, so the checks against 49, 4
    // and 5 use one numbering. Objects that cannot be framed are left out of Types, so any
    // reference to them counts as unwritten.
    Types[H] = F.Type >= 500 ? Reader.ClassTypeToInternal(F.Type) : F.Type;
  }
  const auto Decode = [&](uint64_t H, TEntityLinks& L) {
    TdwgEntity E(&Reader, nullptr);
    DecodeEntityLinks(Reader, E, H, L.Common, L.Handles);
  };
  // Every entity's links; those a list must hold.
  std::map<uint64_t, TEntityLinks> Links;
  for (const auto& [H, Type] : Types) {
    if (!IsEntityType(Type)) continue;
    TEntityLinks L;
    try {
      Decode(H, L);
    } catch (const std::exception& E) {
      P.push_back("entity " + Hex(H) + " cannot be decoded: " + E.what());
      continue;
    }
    // A zero reference means none and is accepted.
    for (const uint64_t R : {L.Handles.Owner, L.Handles.Previous, L.Handles.Next, L.Handles.Layer, L.Handles.LineType})
      if (R != 0 && Types.count(R) == 0) P.push_back("entity " + Hex(H) + " names the unwritten object " + Hex(R));
    Links.emplace(H, L);
  }
  // The block records, model and paper space by the header's handles.
  std::set<uint64_t> Listed;
  TdwgHeaderVars V;
  {
    // The header variables are read straight from locator 0, past its 16-byte sentinel and 4-byte
    // size, which is bit (16+4)*8 = 160.
    const TLocatorAt L = LocatorOf(File, 0);
    TdwgCursor C = MakeCursor(File.data() + L.Address, L.Size, (16 + 4) * 8);
    TdwgObject Holder(&Reader);
    TdwgFieldReader F(C, Holder);
    HeaderVariableFields(F, V);
  }
  const uint64_t Spaces[2] = {V.ModelSpaceRecord, V.PaperSpaceRecord};
  for (const auto& [H, Type] : Types) {
    // Only type 49 objects are walked, and each is read with the block header declaration.
    if (Type != 49) continue;
    int32_t Index = -1;
    TdwgObjectFrame F;
    Reader.FrameObject(Reader.FindObject(Index, H), F);
    TdwgObject O(&Reader, nullptr);
    O.Handle = H;
    TdwgCursor C = F.Data;
    ReadHandleRef(C, H);
    O.ReadEED(C);
    TdwgBlockHeaderRecord R;
    try {
      TdwgFieldReader f(C, O);
      BlockHeaderFields(f, R);
    } catch (const std::exception& E) {
      P.push_back("block record " + Hex(H) + " cannot be decoded: " + E.what());
      continue;
    }
    // This is the mode the record's entities must carry: 2 under the model space record, 1 under
    // the paper space record, and 0 elsewhere. With 0, the owner must also be this record.
    const uint8_t Mode = H == Spaces[0] ? 2 : H == Spaces[1] ? 1 : 0;
    // The walk starts at the first owned handle that the block header read leaves on O. Prev is
    // the last entity visited, and 0 before the first.
    uint64_t Prev = 0, At = O.FirstOwned;
    while (At != 0) {
      auto It = Links.find(At);
      // A listed object of a kind not classified above (a class of an
      // application) is read as an entity.
      if (It == Links.end() && Types.count(At) != 0) {
        TEntityLinks L;
        try {
          Decode(At, L);
          It = Links.emplace(At, L).first;
        } catch (const std::exception&) {
        }
      }
      // An unmapped handle, or one whose decoding failed, ends the walk. A type of -1 means the
      // handle is not mapped.
      if (It == Links.end()) {
        P.push_back("block record " + Hex(H) + " lists " + Hex(At) + ", no entity (type " +
                    std::to_string(Types.count(At) != 0 ? Types[At] : -1) + ")");
        break;
      }
      // A second visit ends the walk, which also keeps a cycle in the next links from looping
      // forever.
      if (!Listed.insert(At).second) {
        P.push_back("entity " + Hex(At) + " is listed twice (block record " + Hex(H) + ")");
        break;
      }
      const TEntityLinks& L = It->second;
      if (L.Common.EntityMode != Mode || (Mode == 0 && L.Handles.Owner != H))
        P.push_back("entity " + Hex(At) + " names another owner than block record " + Hex(H));
      // Without stored links the neighbours are the entities next to it in
      // handle order.
      if (!L.Common.NoLinks && L.Handles.Previous != Prev)
        P.push_back("entity " + Hex(At) + " names " + Hex(L.Handles.Previous) + " before it, not " + Hex(Prev));
      Prev = At;
      // The walk stops at the record's last owned entity, before following that entity's next
      // link.
      if (At == O.LastOwned) break;
      if (L.Common.NoLinks) {
        // The next entity in handle order.
        const auto Next = Links.upper_bound(At);
        At = Next != Links.end() ? Next->first : 0;
      } else {
        At = L.Handles.Next;
      }
    }
    // Prev equals LastOwned only when the walk reached the last entity. Otherwise the walk stopped
    // early or the next links ran out.
    if (Prev != O.LastOwned) P.push_back("block record " + Hex(H) + " ends its list at " + Hex(O.LastOwned) + ", its entities at " + Hex(Prev));
  }
  for (const auto& [H, L] : Links) {
    // An entity must be listed when its mode places it in a space or when its owner is a block
    // record.
    const bool InList = L.Common.EntityMode != 0 || (Types.count(L.Handles.Owner) != 0 && Types[L.Handles.Owner] == 49);
    const int32_t Type = Types[H];
    // A block's own BLOCK and ENDBLK records stand outside its list.
    if (InList && Type != 4 && Type != 5 && Listed.count(H) == 0) P.push_back("entity " + Hex(H) + " is in no list");
  }
  return P;
}

// ---------------------------------------------------------------- objects

namespace {

// The (handle, offset) pairs of the map chunks.
std::vector<std::pair<uint64_t, int64_t>> MapEntries(const std::vector<uint8_t>& F) {
  // Unlike VerifyDWGFile, no CRC is checked here. Parsing stops at the first chunk whose length is
  // 2 or less or that overruns the map, and the map's end is clamped to the file. Handle and
  // offset deltas both add up within a chunk: pairs (10,100) and (1,20) give (10,100) and
  // (11,120).
  std::vector<std::pair<uint64_t, int64_t>> R;
  const TLocatorAt Map = LocatorOf(F, 2);
  std::size_t At = Map.Address;
  const std::size_t MapEnd = std::min<std::size_t>(std::size_t(Map.Address) + Map.Size, F.size());
  while (At + 2 <= MapEnd) {
    const std::size_t L = (std::size_t(F[At]) << 8) | F[At + 1];
    if (L <= 2 || At + L + 2 > MapEnd) break;
    TdwgCursor C = MakeCursor(F.data() + At, L, 16);
    uint64_t Handle = 0;
    int64_t Offset = 0;
    while (C.Pos < C.End) {
      Handle += ReadMC(C);
      Offset += ReadSignedMC(C);
      R.emplace_back(Handle, Offset);
    }
    At += L + 2;
  }
  return R;
}

}  // namespace

std::vector<TDWGObjectInfo> ReadDWGObjects(const std::vector<uint8_t>& F) {
  std::vector<TDWGObjectInfo> Out;
  for (const auto& [Handle, Offset] : MapEntries(F)) {
    TDWGObjectInfo O;
    O.Handle = Handle;
    O.Offset = Offset;
    // Such entries keep Type 0 and no Refs, so VerifyDWGObjects reports them as carrying another
    // handle.
    if (Offset < 0 || std::size_t(Offset) + 4 > F.size()) {
      Out.push_back(O);
      continue;
    }
    TdwgCursor M = MakeCursor(F.data(), F.size(), uint64_t(Offset) * 8);
    const uint32_t Size = ReadMS(M);
    const std::size_t Body = std::size_t(M.Pos / 8);
    if (Body + Size > F.size()) {
      Out.push_back(O);
      continue;
    }
    TdwgCursor C = MakeCursor(F.data() + Body, Size, 0);
    // The body starts with a BS type, then an RL bit count where the handle stream begins, then
    // the object's own handle. The own handle is stored as the first Ref with code 0.
    O.Type = uint16_t(ReadBS(C));
    const uint32_t DataBits = ReadRL(C);
    const uint64_t Own = ReadHandleRef(C, 0);
    O.Refs.emplace_back(0, Own);
    // A bit count past the body leaves only the own handle in Refs.
    if (DataBits <= uint64_t(Size) * 8) {
      C.Pos = DataBits;
      // Handles up to the last whole byte (the rest is padding).
      while (C.End - C.Pos >= 8) {
        uint8_t Code = 0;
        // References are resolved against the object's own handle into absolute handles, and each
        // keeps its code.
        const uint64_t H = ReadHandleRef(C, Handle, &Code);
        O.Refs.emplace_back(Code, H);
      }
    }
    Out.push_back(std::move(O));
  }
  // Objects are sorted by handle so that back() is the highest one, which the HANDSEED check
  // relies on.
  std::sort(Out.begin(), Out.end(), [](const TDWGObjectInfo& A, const TDWGObjectInfo& B) { return A.Handle < B.Handle; });
  return Out;
}

std::vector<std::string> VerifyDWGObjects(const std::vector<uint8_t>& F) {
  std::vector<std::string> P;
  const std::vector<TDWGObjectInfo> Objects = ReadDWGObjects(F);
  std::map<uint64_t, uint16_t> Types;
  for (const TDWGObjectInfo& O : Objects) {
    // These problems name handles in decimal, not in hex.
    if (!Types.emplace(O.Handle, O.Type).second) P.push_back("handle " + std::to_string(O.Handle) + " mapped twice");
    if (O.Refs.empty() || O.Refs[0].second != O.Handle)
      P.push_back("the object mapped at " + std::to_string(O.Handle) + " carries another handle");
  }
  // HANDSEED: the second header's first handle.
  const TLocatorAt Free = LocatorOf(F, 3);
  const std::size_t Second = std::size_t(Free.Address) + Free.Size;
  if (Second + 20 < F.size()) {
    // The second header is found as in VerifyDWGFile and read past its 16-byte sentinel.
    TdwgCursor C = MakeCursor(F.data() + Second + 16, F.size() - Second - 16, 0);
    TdwgPlainReader R(C);
    TdwgSecondHeader S;
    DWGSecondHeaderFields(R, S);
    // HANDSEED must be above the highest mapped handle: a highest handle of 0x2F needs a seed of
    // at least 0x30.
    if (!Objects.empty() && S.Handles[0] <= Objects.back().Handle)
      P.push_back("HANDSEED " + std::to_string(S.Handles[0]) + " is not above every handle");
  }
  // Ref 0 is the object's own handle, so checking starts at 1.
  for (const TDWGObjectInfo& O : Objects)
    for (std::size_t I = 1; I < O.Refs.size(); ++I)
      if (O.Refs[I].second != 0 && Types.count(O.Refs[I].second) == 0)
        P.push_back("object " + std::to_string(O.Handle) + " (type " + std::to_string(O.Type) + ") names " +
                    std::to_string(O.Refs[I].second) + ", which is not written");
  // Controls and their records.
  const std::pair<uint16_t, uint16_t> Controls[] = {{48, 49}, {50, 51}, {52, 53}, {56, 57}, {64, 65},
                                                    {66, 67}, {68, 69}, {70, 71}};
  for (const auto& [Control, Record] : Controls) {
    std::multiset<uint64_t> Listed;
    int32_t Count = 0;
    for (const TDWGObjectInfo& O : Objects) {
      if (O.Type != Control) continue;
      ++Count;
      for (std::size_t I = 1; I < O.Refs.size(); ++I)
        if (O.Refs[I].first == 2 || (O.Refs[I].first == 3 && O.Refs[I].second != 0)) Listed.insert(O.Refs[I].second);
    }
    // Each control type must appear exactly once, so a missing control is reported with a count of
    // 0.
    if (Count != 1) P.push_back("control " + std::to_string(Control) + " written " + std::to_string(Count) + " times");
    for (const TDWGObjectInfo& O : Objects)
      if (O.Type == Record && Listed.count(O.Handle) != 1)
        P.push_back("record " + std::to_string(O.Handle) + " of type " + std::to_string(Record) + " listed " +
                    std::to_string(Listed.count(O.Handle)) + " times by its control");
    // Unmapped listed handles were already reported above, so only type mismatches are checked
    // here.
    for (const uint64_t H : Listed)
      if (Types.count(H) != 0 && Types[H] != Record)
        P.push_back("control " + std::to_string(Control) + " lists " + std::to_string(H) + " of type " +
                    std::to_string(Types[H]));
  }
  return P;
}

std::string OgrinfoOf(const std::string& Path, const std::vector<uint8_t>& File, const std::string& Options,
                      int* Status) {
  {
    // The file is written in its own scope so the stream closes and flushes before ogrinfo opens
    // it.
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
  }
  std::string Output;
  int Result = -1;
  // Runs through the shell with Path in single quotes and standard error merged into the output.
  // Result stays -1 when popen fails and otherwise holds pclose's status.
  if (FILE* P = popen(("ogrinfo -ro " + Options + " '" + Path + "' 2>&1").c_str(), "r")) {
    char Buf[512];
    while (std::fgets(Buf, sizeof Buf, P) != nullptr) Output += Buf;
    Result = pclose(P);
  }
  if (Status != nullptr) *Status = Result;
  return Output;
}

}  // namespace qd::test
