// Object loading of R13 and later drawings: the map walk, the loading of
// one object, owners and the services object readers call (see
// DWG_reader.h).
//
// Every object is loaded once.  Its map entry moves from "not tried" to
// "in progress" when its load begins and holds the document object from
// before ReadData on, so a reference back to an object that is loading
// resolves to its item; when the load ends the entry is "done" and holds
// the result (nullptr for skipped and failed objects), and neither the walk
// nor a later reference loads it again.
//
// Ownership of an item: it belongs to the loader until a container accepts
// it (AddToOwner).  An item that ends up in no container leaves its owner,
// the map and the pending lists and is freed in one place, at the end of
// its own LoadObject (DiscardItem).
//
// Owners loaded on demand: an entity asks for its owner by handle from
// GetOwner.  The owner, once linked, puts the asking reader's item into its
// own item (an owner that is still loading cannot be looked up otherwise),
// and the asking reader then takes that as its result instead of adding its
// item a second time.

#include <algorithm>
#include <charconv>
#include <functional>
#include <new>
#include <unordered_set>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_entity.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_proxy.h"
#include "dwg/DWG_proxy.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_tables.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_types.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/CodePages.h"

namespace qd {

namespace {

constexpr const char* sObjectsTooDeep = "DWG objects nest too deeply";
constexpr const char* sBlocksTooDeep = "DWG blocks nest too deeply";
constexpr const char* sObjectOutside = "DWG object lies outside the data";

// The stored types of the records that end a block's and a polyline's or
// insert's entities.
constexpr int32_t dwgTypeEndBlock = 5;
constexpr int32_t dwgTypeSeqEnd = 6;

std::string UpperASCII(std::string S) {
  for (char& Ch : S)
    if (Ch >= 'a' && Ch <= 'z') Ch = char(Ch - 'a' + 'A');
  return S;
}

// Internal type codes of the entities a block, polyline or insert holds
// (not the BLOCK, ENDBLK and SEQEND records, which their owner names
// apart).
bool IsOwnedEntityType(int32_t Code) noexcept {
  return (Code >= 1 && Code <= 3) || (Code >= 7 && Code <= 41) || (Code >= 43 && Code <= 47) || Code == 54 ||
         Code == 74 || Code == 77 || Code == 78 || (Code >= 83 && Code <= 85) || Code == 87 || Code == 88;
}

// Restores a value when it goes.
template <class T>
class TRestore {
public:
  TRestore(T& AVar, T Value) : Var(AVar), Saved(AVar) { Var = Value; }
  ~TRestore() { Var = Saved; }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

private:
  T& Var;
  T Saved;
};

// Document objects that are not put into a container by their reader: the
// document keeps them through the reader's own owner lookup.
bool IsSelfPlaced(const TqdDXFEntity* Item) noexcept {
  return Item->IsClass(TqdDXFLayout::StaticClassInfo()) || Item->IsClass(TqdDXFImageDef::StaticClassInfo()) ||
         Item->IsClass(TqdDXFSortEntsTable::StaticClassInfo()) ||
         Item->IsClass(TqdDXFBlockRecord::StaticClassInfo());
}

// Whether Child is among Owner's children, whatever Owner's IndexOfEntity
// answers.
bool HoldsChild(const TqdDXFEntity* Owner, const TqdDXFEntity* Child) noexcept {
  for (int32_t I = 0, N = Owner->GetCount(); I < N; ++I)
    if (Owner->GetEntity(I) == Child) return true;
  return false;
}

// Removes the last occurrence of V from L (items are usually added last).
template <class T, class U>
void EraseLast(std::vector<T>& L, const U* V) noexcept {
  for (auto I = L.size(); I-- > 0;)
    if (L[I] == V) {
      L.erase(L.begin() + std::ptrdiff_t(I));
      return;
    }
}

}  // namespace

// ---------------------------------------------------------------- reader objects

void TdwgObject::FreeItem() {
  delete Item;
  Item = nullptr;
}

int32_t TdwgReader::ReaderType(int32_t TypeCode) const noexcept {
  // The file codes 54 and 55 are not loaded; the table keeps them for the
  // class-defined IMAGE and IMAGEDEF.
  if (TypeCode == 54 || TypeCode == 55) return -1;
  int32_t Code = TypeCode >= dwgFirstClassNumber ? ClassTypeToInternal(TypeCode) : TypeCode;
  if (Code == dwgClassEntity) Code = dwgTypeProxyEntity;
  return Code >= 0 && Code < dwgTypeCount ? Code : -1;
}

TdwgObject* TdwgReader::CreateObjectReader(int32_t TypeCode, TdwgObject* Owner) {
  const int32_t Code = ReaderType(TypeCode);
  if (Code < 0) return nullptr;
  const TdwgTypeEntry& Entry = (TypeTable != nullptr ? *TypeTable : DWGTypeTable())[std::size_t(Code)];
  if (!Entry.HasReader() || Entry.NewItem == nullptr) return nullptr;

  void* Storage = Arena.Allocate(Entry.ReaderSize, Entry.ReaderAlign);
  TdwgObject* R = nullptr;
  try {
    R = Entry.Construct(Storage, this, Owner);
  } catch (...) {
    Arena.Release();
    throw;
  }
  Frames.push_back(TLoadFrame{R, false, nullptr});
  try {
    R->Item = Entry.NewItem(this, Owner);
  } catch (...) {
    ReleaseObjectReader(R);
    throw;
  }
  if (R->Item != nullptr && Converter != nullptr) Converter->DoNotify(R->Item);
  return R;
}

void TdwgReader::ReleaseObjectReader(TdwgObject* ObjectReader) noexcept {
  if (ObjectReader == nullptr) return;
  if (!Frames.empty() && Frames.back().Reader == ObjectReader) Frames.pop_back();
  ObjectReader->~TdwgObject();
  Arena.Release();
}

// ---------------------------------------------------------------- errors and progress

void TdwgReader::RecordObjectError(const Exception& E, uint64_t Handle) noexcept {
  if (ErrorClass != nullptr) return;
  ErrorClass = &E.GetExceptionClass();
  ErrorHandle = Handle;
  try {
    ErrorMessage = E.GetMessage();
    ErrorTypeName = LoadingType >= 0 ? TypeName(LoadingType) : std::string();
  } catch (...) {
    // Without memory for the texts the summary names the class alone.
  }
}

bool TdwgReader::Terminated() const noexcept {
  if (ErrorClass != nullptr) return true;
  // The walks ask once per entry: the document's kind is found once.
  if (!StopSourceFound) {
    StopSource = dynamic_cast<const TqdDWGConverter*>(Converter);
    StopSourceFound = true;
  }
  return StopSource != nullptr && StopSource->GetLoadingStopped();
}

void TdwgReader::RaiseObjectError() {
  if (ErrorClass == nullptr) return;
  // The blocks go, and with them what the lists below point at.
  PendingInserts.clear();
  PendingBlocks.clear();
  PendingBlockNames.clear();
  Proxies.clear();
  if (Converter != nullptr) Converter->ClearBlocks();
  std::string Message = ErrorClass->Name;
  Message += ": ";
  if (ErrorHandle != 0) {
    char Hex[16];
    const auto End = std::to_chars(Hex, Hex + sizeof(Hex), uint32_t(ErrorHandle), 16).ptr;
    if (!ErrorTypeName.empty()) Message += ErrorTypeName + ", ";
    Message += "handle $";
    Message += UpperASCII(std::string(Hex, End));
    Message += ": ";
  }
  Message += ErrorMessage;
  ErrorClass->Raise(std::move(Message));
}

void TdwgReader::ReportProgress(TProgressStage Stage) {
  if (OnProgress) OnProgress(Stage, ObjectsMap.GetUsedCount(), ObjectsMap.GetCount());
}

bool TdwgReader::ReadObjectGuarded(TdwgObject* ObjectReader, TdwgCursor& C) {
  try {
    ObjectReader->ReadEED(C);
    ObjectReader->ReadData(C);
    return true;
  } catch (const Exception& E) {
    RecordObjectError(E, ObjectReader->Handle);
    return false;
  }
}

bool TdwgReader::AddToConverterGuarded(TdwgObject* ObjectReader) {
  try {
    ObjectReader->AddToConverter();
    return true;
  } catch (const Exception& E) {
    RecordObjectError(E, ObjectReader->Handle);
    return false;
  }
}

int32_t TdwgReader::FixClassType(const TdwgCursor& Data, uint64_t DataSize, int32_t TypeCode) {
  if (Version != acR2007 || (TypeCode != dwgClassEntity && TypeCode != dwgClassObject)) return TypeCode;
  TdwgCursor Strings = LocateStringStream(Data, DataSize);
  ReadTU(Strings);
  const auto It = ClassNames.find(UpperASCII(UTF16ToUTF8(ReadTU(Strings))));
  return It != ClassNames.end() ? It->second : TypeCode;
}

// ---------------------------------------------------------------- loading

void TdwgReader::PrepareLoading() {
  if (EntryStates.size() != std::size_t(ObjectsMap.GetCount())) EntryStates.assign(std::size_t(ObjectsMap.GetCount()), esNone);
  if (NextInList.size() != EntryStates.size()) NextInList.assign(EntryStates.size(), 0);
  if (OwnerInFile.size() != EntryStates.size()) OwnerInFile.assign(EntryStates.size(), 0);
}

void TdwgReader::NoteNextInList(uint64_t Handle, uint64_t Next) {
  PrepareLoading();
  const int32_t Index = ObjectsMap.IndexOf(Handle);
  if (Index >= 0) NextInList[std::size_t(Index)] = Next;
}

void TdwgReader::NoteOwnerInFile(uint64_t Handle, uint64_t Owner) {
  PrepareLoading();
  const int32_t Index = ObjectsMap.IndexOf(Handle);
  if (Index >= 0) OwnerInFile[std::size_t(Index)] = Owner;
}

void TdwgReader::SetEntryObject(uint64_t Handle, TqdDXFEntity* Obj) noexcept {
  const int32_t Index = ObjectsMap.IndexOf(Handle);
  if (Index >= 0) ObjectsMap.SetObject(Index, Obj);
}

TqdDXFEntity* TdwgReader::ObjectByHandle(TdwgObject* Requester, uint64_t Handle) {
  if (Handle == 0) return nullptr;
  const int32_t Index = ObjectsMap.IndexOf(Handle);
  if (Index < 0) return nullptr;
  PrepareLoading();
  if (EntryStates[std::size_t(Index)] == esNone && !Terminated()) {
    // What the requester's block chain follows stays as it was.
    TRestore<uint64_t> KeepNext(NextEntityHandle, NextEntityHandle);
    TdwgObject* Placed = Requester != nullptr && Requester == OwnerLookup ? Requester : nullptr;
    LoadObjectFor(Index, Requester, Placed);
  }
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(Index, Entry);
  return static_cast<TqdDXFEntity*>(Entry.Obj);
}

TqdDXFEntity* TdwgReader::LoadObject(int32_t Index, TdwgObject* Owner) {
  PrepareLoading();
  if (!ObjectsMap.IsValidIndex(Index)) return nullptr;
  return LoadObjectFor(Index, Owner, nullptr);
}

void TdwgReader::LoadObjects(int32_t First, int32_t Last, TdwgObject* Owner) {
  PrepareLoading();
  const uint64_t Kept = NextEntityHandle;
  NextEntityHandle = 0;
  for (;;) {
    if (Terminated()) return;
    int32_t Current = -1;
    if (NextEntityHandle != 0) {
      const int32_t I = ObjectsMap.IndexOf(NextEntityHandle);
      if (I >= 0 && EntryStates[std::size_t(I)] == esNone)
        Current = I;
      else
        NextEntityHandle = 0;
    }
    if (NextEntityHandle == 0 && First <= Last) Current = First++;
    if (Current >= 0 && EntryStates[std::size_t(Current)] == esNone) LoadObjectFor(Current, Owner, nullptr);
    if (Current == Last) break;
    if (NextEntityHandle == 0 && First > Last) break;
  }
  NextEntityHandle = Kept;
}

void TdwgReader::LoadOwnedList(uint64_t Owner, const std::vector<uint64_t>& Handles) {
  PrepareLoading();
  // What the walk around this owner follows stays as it was.
  TRestore<uint64_t> KeepNext(NextEntityHandle, 0);
  std::vector<uint64_t> Lacking;
  for (const uint64_t Handle : Handles) {
    if (Terminated()) return;
    const int32_t Index = Handle != 0 ? ObjectsMap.IndexOf(Handle) : -1;
    if (Index < 0) {
      Lacking.push_back(Handle);
      continue;
    }
    if (EntryStates[std::size_t(Index)] == esNone) LoadObjectFor(Index, nullptr, nullptr);
  }
  if (Lacking.empty()) return;
  try {
    const std::size_t N = Lacking.size();
    LoadNotes.push_back("DWG entity list of " + DWGHandleText(Owner) + " names " + std::to_string(N) +
                        (N == 1 ? " entity" : " entities") + " the object map lacks: " + DWGHandleList(Lacking));
  } catch (const std::bad_alloc&) {
    // Without memory for the message the other entities are still loaded.
  }
}

int32_t TdwgReader::FirstUnpassed(int32_t Index) noexcept {
  std::vector<int32_t>& U = ChainUnpassed;
  while (U[std::size_t(Index)] != Index) {
    U[std::size_t(Index)] = U[std::size_t(U[std::size_t(Index)])];
    Index = U[std::size_t(Index)];
  }
  return Index;
}

void TdwgReader::LoadChain(uint64_t Owner, uint64_t FirstHandle, uint64_t LastHandle) {
  PrepareLoading();
  const int32_t Count = ObjectsMap.GetCount();
  if (Count == 0) return;
  // The map indexes of the owner's first and last entity, -1 where the
  // map lacks them: the walk then starts nowhere or ends nowhere, and the
  // owner's entities come by their owner handle.
  const int32_t First = FirstHandle != 0 ? ObjectsMap.IndexOf(FirstHandle) : -1;
  const int32_t Last = LastHandle != 0 ? ObjectsMap.IndexOf(LastHandle) : -1;
  if (ChainUnpassed.size() != std::size_t(Count) + 1) {
    ChainUnpassed.resize(std::size_t(Count) + 1);
    for (int32_t I = 0; I <= Count; ++I) ChainUnpassed[std::size_t(I)] = I;
    ChainFollowed.assign(std::size_t(Count), 0);
    ChainWhole.assign(std::size_t(Count), 0);
    ChainWalked.assign(std::size_t(Count), 0);
    ChainHead.assign(std::size_t(Count), 0);
  }
  // An owner the map names again was walked, and noted if it broke.
  if (const int32_t OwnerIndex = ObjectsMap.IndexOf(Owner); OwnerIndex >= 0) {
    if (ChainWalked[std::size_t(OwnerIndex)] != 0) return;
    ChainWalked[std::size_t(OwnerIndex)] = 1;
  }
  // What the walk around this owner follows stays as it was.
  TRestore<uint64_t> KeepNext(NextEntityHandle, 0);
  // The owner's own chain from First: its last entity reached (-1: none);
  // whether it ended at an object of a kind the reader skips.
  int32_t Reached = -1;
  bool AtSkipped = false;
  for (int32_t Current = First; Current >= 0 && ChainFollowed[std::size_t(Current)] == 0;) {
    ++ChainSteps;
    if (Terminated()) return;
    // An entry loading already (further up) has read its next link.
    if (EntryStates[std::size_t(Current)] == esNone) LoadObjectFor(Current, nullptr, nullptr);
    const uint64_t Named = OwnerInFile[std::size_t(Current)];
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(Current, Entry);
    if (Named != Owner && Named != SpaceOwner) {
      // No entity of this owner: it went where its own record says.  An
      // owner's end record (ENDBLK, SEQEND) ends no chain before its last
      // entity: it is not a kind the reader merely skips.
      AtSkipped = Named == 0 && Entry.Obj == nullptr && !IsEndRecord(Current);
      break;
    }
    if (Current == First) ChainHead[std::size_t(Current)] = 1;
    ChainFollowed[std::size_t(Current)] = 1;
    ChainUnpassed[std::size_t(Current)] = Current + 1;
    Reached = Current;
    if (Current == Last) {
      if (const int32_t OwnerIndex = ObjectsMap.IndexOf(Owner); OwnerIndex >= 0) ChainWhole[std::size_t(OwnerIndex)] = 1;
      return;
    }
    const uint64_t Next = NextInList[std::size_t(Current)];
    Current = Next != 0 ? ObjectsMap.IndexOf(Next) : -1;
  }

  // The chain broke: the map entries from First + 1 to Last (none when
  // the map lacks either), each chain met there followed, then the
  // owner's entities that nothing reached.
  // Recovered counts every entity of the owner that its chain did not
  // bring: those the map order and the chains met there pass (loaded then
  // or before), those of the owner's group, and one whose load asked for
  // the owner (it is the owner's, placed there already).
  int32_t Recovered = 0;
  const auto CountIfOwners = [this, Owner, &Recovered](int32_t Index) {
    const uint64_t Named = OwnerInFile[std::size_t(Index)];
    if (Named != Owner && Named != SpaceOwner) return;
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(Index, Entry);
    // The owner's BLOCK record names it too, but is none of its entities.
    if (Entry.Obj != nullptr && !IsSelfPlaced(static_cast<const TqdDXFEntity*>(Entry.Obj))) ++Recovered;
  };
  int32_t InMap = First + 1;
  const int32_t MapEnd = First >= 0 ? Last : -1;
  int32_t Current = -1;
  for (;;) {
    ++ChainSteps;
    if (Terminated()) return;
    if (Current < 0) {
      if (InMap > MapEnd) break;
      InMap = FirstUnpassed(InMap);
      if (InMap > MapEnd) break;
      Current = InMap++;
    } else {
      ChainFollowed[std::size_t(Current)] = 1;
    }
    // A chain met in map order may lead back to an entry passed already.
    const bool Passed = ChainUnpassed[std::size_t(Current)] != Current;
    ChainUnpassed[std::size_t(Current)] = Current + 1;
    if (EntryStates[std::size_t(Current)] == esNone) LoadObjectFor(Current, nullptr, nullptr);
    if (!Passed) CountIfOwners(Current);
    if (Current == Last) break;
    const uint64_t Next = NextInList[std::size_t(Current)];
    const int32_t Index = Next != 0 ? ObjectsMap.IndexOf(Next) : -1;
    Current = Index >= 0 && ChainFollowed[std::size_t(Index)] == 0 ? Index : -1;
  }
  GroupEntriesByOwner();
  const int32_t OwnerIndex = ObjectsMap.IndexOf(Owner);
  // The entities the owner's group gave.
  int32_t Taken = 0;
  if (OwnerIndex >= 0) {
    // Each group is taken once: a later chain of the same owner (a map
    // that names the owner again) finds nothing left in it.
    int32_t& K = OwnedNext[std::size_t(OwnerIndex)];
    for (const int32_t End = OwnedStart[std::size_t(OwnerIndex) + 1]; K < End; ++K) {
      ++ChainSteps;
      if (Terminated()) return;
      const int32_t Entry = OwnedEntries[std::size_t(K)];
      if (EntryStates[std::size_t(Entry)] == esNone && LoadObjectFor(Entry, nullptr, nullptr) != nullptr) ++Taken;
    }
  }
  // A chain that runs into a kind the reader skips (it keeps no link of
  // it) is not broken in the file: no note unless entities were lost.
  // (A map that lacks the owner's last entity lost that one at least.)
  if (AtSkipped && Taken == 0 && Last >= 0) return;
  Recovered += Taken;
  // An entity whose owner lookup loads this owner waits in the frame below
  // the owner's own (the innermost while its entities load).
  if (Frames.size() >= 2) {
    const int32_t Index = ObjectsMap.IndexOf(Frames[Frames.size() - 2].Reader->Handle);
    if (Index >= 0 && EntryStates[std::size_t(Index)] == esLoading && ChainUnpassed[std::size_t(Index)] == Index)
      CountIfOwners(Index);
  }
  try {
    std::string Note = "DWG entity chain of " + DWGHandleText(Owner) + " breaks ";
    if (Reached >= 0) {
      TqdObjectsMapItem Entry{};
      ObjectsMap.GetItem(Reached, Entry);
      Note += "after " + DWGHandleText(Entry.Handle);
    } else {
      Note += "at the start";
    }
    if (First < 0 && FirstHandle != 0)
      Note += " (the object map lacks its first entity " + DWGHandleText(FirstHandle) + ")";
    else if (Last < 0 && LastHandle != 0)
      Note += " (the object map lacks its last entity " + DWGHandleText(LastHandle) + ")";
    Note += ": " + std::to_string(Recovered) + (Recovered == 1 ? " entity" : " entities") +
            " taken by their owner handle";
    LoadNotes.push_back(std::move(Note));
  } catch (const std::bad_alloc&) {
    // Without memory for the message the entities are still taken.
  }
}

uint64_t TdwgReader::SpaceRecordOf(uint8_t Mode) const noexcept {
  const uint64_t Record = Mode == 1 ? PaperSpaceRecordHandle : Mode == 2 ? ModelSpaceRecordHandle : 0;
  return Record != 0 ? Record : SpaceOwner;
}

bool TdwgReader::IsEndRecord(int32_t Index) const {
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(Index, Entry);
  if (Entry.Offset == dwgBadOffset) return false;
  try {
    TdwgObjectFrame Frame{};
    FrameObject(Entry.Offset, Frame);
    const int32_t Type = ReaderType(Frame.Type);
    return Type == dwgTypeEndBlock || Type == dwgTypeSeqEnd;
  } catch (const Exception&) {
    return false;
  }
}

uint64_t TdwgReader::PeekEntityOwner(int32_t Index) {
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(Index, Entry);
  if (Entry.Offset == dwgBadOffset || Version > acR2000) return 0;
  try {
    TdwgObjectFrame Frame{};
    FrameObject(Entry.Offset, Frame);
    if (!IsOwnedEntityType(ReaderType(Frame.Type))) return 0;
    TdwgCursor C = Frame.Data;
    ReadHandleRef(C, Entry.Handle);
    // Extended data: blocks of a size, an application handle and the bytes.
    for (;;) {
      const int16_t Size = ReadBS(C);
      if (Size == 0) break;
      if (Size < 0) return 0;
      ReadHandleRef(C, Entry.Handle);
      if (uint64_t(Size) * 8 > C.End - C.Pos) return 0;
      C.Pos += uint64_t(Size) * 8;
    }
    if (ReadB(C) != 0) {
      const uint64_t Size = ReadRL(C);
      if (Size > (C.End - C.Pos) / 8) return 0;
      C.Pos += Size * 8;
    }
    uint64_t HandlesAt = Frame.HandleStart;
    if (Version <= acR14) HandlesAt = Frame.Start + ReadRL(C);
    const uint8_t Mode = ReadBB(C);
    if (Mode == 1 || Mode == 2) return SpaceRecordOf(Mode) != SpaceOwner ? SpaceRecordOf(Mode) : 0;
    if (HandlesAt < Frame.Start || HandlesAt >= C.End) return 0;
    C.Pos = HandlesAt;
    return ReadHandleRef(C, Entry.Handle);
  } catch (const Exception&) {
    return 0;
  }
}

void TdwgReader::GroupEntriesByOwner() {
  if (!OwnedStart.empty()) return;
  const int32_t Count = ObjectsMap.GetCount();
  // By map index: the map index of the owner the entry's record names.
  std::vector<int32_t> OwnerOf(std::size_t(Count), -1);
  OwnedStart.assign(std::size_t(Count) + 1, 0);
  for (int32_t I = 0; I < Count; ++I) {
    ++ChainSteps;
    if (EntryStates[std::size_t(I)] != esNone) continue;
    const uint64_t Owner = PeekEntityOwner(I);
    const int32_t O = Owner != 0 ? ObjectsMap.IndexOf(Owner) : -1;
    if (O < 0 || O == I) continue;
    OwnerOf[std::size_t(I)] = O;
    ++OwnedStart[std::size_t(O) + 1];
  }
  for (std::size_t O = 1; O < OwnedStart.size(); ++O) OwnedStart[O] += OwnedStart[O - 1];
  OwnedEntries.assign(std::size_t(OwnedStart.back()), 0);
  // Each entry after those of its owner placed before it: map order.
  std::vector<int32_t> Fill(OwnedStart.begin(), OwnedStart.end() - 1);
  for (int32_t I = 0; I < Count; ++I)
    if (const int32_t O = OwnerOf[std::size_t(I)]; O >= 0) OwnedEntries[std::size_t(Fill[std::size_t(O)]++)] = I;
  OwnedNext.assign(OwnedStart.begin(), OwnedStart.end() - 1);
}

int32_t TdwgReader::PassedOverOwner(int32_t Index) {
  if (ChainWhole.empty() || !ObjectsMap.IsValidIndex(Index) || ChainFollowed[std::size_t(Index)] != 0) return -1;
  const uint64_t Owner = OwnerInFile[std::size_t(Index)];
  if (Owner == 0 || Owner == SpaceOwner) return -1;
  const int32_t OwnerIndex = ObjectsMap.IndexOf(Owner);
  if (OwnerIndex < 0 || ChainWhole[std::size_t(OwnerIndex)] == 0) return -1;
  // Of the entities an owner holds (no block's own BLOCK or ENDBLK, no
  // polyline's SEQEND).
  return PeekEntityOwner(Index) == Owner ? OwnerIndex : -1;
}

int32_t TdwgReader::TakePassedOver(uint64_t Handle, TqdDXFEntity* Owner, TqdDXFEntity* Item) {
  auto* Block = dynamic_cast<TqdDXFBlock*>(Owner);
  if (Block == nullptr || !Block->IsLoaded() || Version > acR2000) return -1;
  const int32_t OwnerIndex = PassedOverOwner(ObjectsMap.IndexOf(Handle));
  if (OwnerIndex < 0) return -1;
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(OwnerIndex, Entry);
  if (Entry.Obj != Owner) return -1;
  // The block is registered: it takes the entity as while it loaded, and
  // is loaded again (with the inserts of it) once all objects are read.
  Block->SetLoaded(false);
  const int32_t At = Block->AddEntity(Item);
  Block->SetLoaded(true);
  // Listed once, at its first entity: the mark keeps this step constant
  // however many blocks were reopened.
  if (At >= 0 && ChainWhole[std::size_t(OwnerIndex)] == 1) {
    ChainWhole[std::size_t(OwnerIndex)] = 2;
    ReopenedBlocks.push_back(OwnerIndex);
  }
  return At;
}

void TdwgReader::RefreshReopenedBlocks() {
  // Every block of the map, numbered in map order (a block on several
  // entries by its first), and the blocks by address for the look-up.
  std::vector<std::pair<const TqdDXFEntity*, int32_t>> ByAddress;
  for (int32_t I = 0, Count = ObjectsMap.GetCount(); I < Count; ++I) {
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(I, Entry);
    if (auto* Block = dynamic_cast<TqdDXFBlock*>(static_cast<TqdDXFEntity*>(Entry.Obj))) ByAddress.emplace_back(Block, I);
  }
  const auto AddressOrder = [](const std::pair<const TqdDXFEntity*, int32_t>& A,
                               const std::pair<const TqdDXFEntity*, int32_t>& B) {
    return std::less<const TqdDXFEntity*>()(A.first, B.first) || (A.first == B.first && A.second < B.second);
  };
  std::sort(ByAddress.begin(), ByAddress.end(), AddressOrder);
  ByAddress.erase(std::unique(ByAddress.begin(), ByAddress.end(),
                              [](const auto& A, const auto& B) { return A.first == B.first; }),
                  ByAddress.end());
  std::sort(ByAddress.begin(), ByAddress.end(), [](const auto& A, const auto& B) { return A.second < B.second; });
  std::vector<TqdDXFBlock*> Blocks;
  Blocks.reserve(ByAddress.size());
  for (auto& [Block, Number] : ByAddress) {
    Number = int32_t(Blocks.size());
    Blocks.push_back(static_cast<TqdDXFBlock*>(const_cast<TqdDXFEntity*>(Block)));
  }
  std::sort(ByAddress.begin(), ByAddress.end(), AddressOrder);
  const auto NumberOf = [&ByAddress, &AddressOrder](const TqdDXFEntity* Item) {
    const auto It = std::lower_bound(ByAddress.begin(), ByAddress.end(), std::make_pair(Item, int32_t(-1)), AddressOrder);
    return It != ByAddress.end() && It->first == Item ? It->second : -1;
  };
  // The number of the block a child inserts; -1 for a child that inserts
  // none of them.
  const auto Shown = [&NumberOf](const TqdDXFEntity* Child) {
    const auto* Insert = dynamic_cast<const TqdDXFInsert*>(Child);
    return Insert != nullptr && Insert->GetBlock() != nullptr ? NumberOf(Insert->GetBlock()) : -1;
  };
  const std::size_t Count = Blocks.size();
  // The holders of each block, one per insert: those of block B are
  // Holders[HolderStart[B] .. HolderStart[B + 1]).
  std::vector<int32_t> HolderStart(Count + 1, 0);
  std::vector<std::pair<int32_t, int32_t>> Held;
  for (std::size_t B = 0; B < Count; ++B) {
    for (int32_t I = 0; I < Blocks[B]->GetCount(); ++I) {
      if (const int32_t S = Shown(Blocks[B]->GetEntity(I)); S >= 0) {
        Held.emplace_back(S, int32_t(B));
        ++HolderStart[std::size_t(S) + 1];
      }
    }
  }
  for (std::size_t B = 1; B <= Count; ++B) HolderStart[B] += HolderStart[B - 1];
  std::vector<int32_t> Holders(Held.size());
  {
    std::vector<int32_t> Fill(HolderStart.begin(), HolderStart.end() - 1);
    for (const auto& [Shows, Holder] : Held) Holders[std::size_t(Fill[std::size_t(Shows)]++)] = Holder;
  }
  // Stale: the reopened blocks and every block holding a stale one.
  enum : uint8_t { Fresh, Stale, Refreshing, Refreshed };
  std::vector<uint8_t> State(Count, Fresh);
  std::vector<int32_t> Work;
  for (const int32_t Index : ReopenedBlocks) {
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(Index, Entry);
    const int32_t B = NumberOf(static_cast<const TqdDXFEntity*>(Entry.Obj));
    if (B < 0 || State[std::size_t(B)] != Fresh) continue;
    State[std::size_t(B)] = Stale;
    Work.push_back(B);
  }
  while (!Work.empty()) {
    const int32_t B = Work.back();
    Work.pop_back();
    for (int32_t K = HolderStart[std::size_t(B)]; K < HolderStart[std::size_t(B) + 1]; ++K) {
      const int32_t H = Holders[std::size_t(K)];
      if (State[std::size_t(H)] != Fresh) continue;
      State[std::size_t(H)] = Stale;
      Work.push_back(H);
    }
  }
  // Depth first: a stale block is loaded again once every stale block it
  // holds is and, after each of those, the insert of it; so each block
  // once, after the blocks it holds.  A block met again while the blocks
  // it holds are refreshed (blocks holding each other) is not waited for:
  // its insert takes the box it has then.
  std::vector<std::pair<int32_t, int32_t>> Stack;  // (block, next child)
  for (std::size_t Root = 0; Root < Count; ++Root) {
    if (State[Root] != Stale) continue;
    State[Root] = Refreshing;
    Stack.emplace_back(int32_t(Root), 0);
    while (!Stack.empty()) {
      const int32_t B = Stack.back().first;
      int32_t Next = Stack.back().second;
      TqdDXFBlock* Block = Blocks[std::size_t(B)];
      int32_t Deeper = -1;
      for (; Next < Block->GetCount(); ++Next) {
        TqdDXFEntity* Child = Block->GetEntity(Next);
        const int32_t S = Shown(Child);
        if (S < 0 || State[std::size_t(S)] == Fresh) continue;
        if (State[std::size_t(S)] == Stale) {
          Deeper = S;
          break;
        }
        LoadEntity(Child, Converter);
      }
      Stack.back().second = Next;
      if (Deeper >= 0) {
        // The child is met again, and loaded, once its block is.
        State[std::size_t(Deeper)] = Refreshing;
        Stack.emplace_back(Deeper, 0);
        continue;
      }
      // A block not loaded yet (a layout's, which takes entities) makes
      // its box when it loads.
      if (Block->IsLoaded()) {
        Block->SetLoaded(false);
        LoadEntity(Block, Converter);
      }
      State[std::size_t(B)] = Refreshed;
      Stack.pop_back();
    }
  }
}

void TdwgReader::NotePassedOver() {
  if (ChainWhole.empty()) return;
  if (!ReopenedBlocks.empty()) RefreshReopenedBlocks();
  // (owner's map index, entity's map index) of the entities their owner's
  // whole chain passed over and that loaded into that owner.
  std::vector<std::pair<int32_t, int32_t>> Passed;
  for (int32_t I = 0, Count = ObjectsMap.GetCount(); I < Count; ++I) {
    if (ChainFollowed[std::size_t(I)] != 0 || OwnerInFile[std::size_t(I)] == 0) continue;
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(I, Entry);
    if (Entry.Obj == nullptr) continue;
    if (const int32_t OwnerIndex = PassedOverOwner(I); OwnerIndex >= 0) Passed.emplace_back(OwnerIndex, I);
  }
  std::stable_sort(Passed.begin(), Passed.end(),
                   [](const std::pair<int32_t, int32_t>& A, const std::pair<int32_t, int32_t>& B) { return A.first < B.first; });
  for (std::size_t K = 0; K < Passed.size();) {
    std::size_t End = K;
    while (End < Passed.size() && Passed[End].first == Passed[K].first) ++End;
    const std::size_t Taken = End - K;
    TqdObjectsMapItem Entry{};
    ObjectsMap.GetItem(Passed[K].first, Entry);
    try {
      LoadNotes.push_back("DWG entity chain of " + DWGHandleText(Entry.Handle) + " passes over entities: " +
                          std::to_string(Taken) + (Taken == 1 ? " entity" : " entities") +
                          " taken by their owner handle");
    } catch (const std::bad_alloc&) {
      // Without memory for the message the entities are still taken.
    }
    K = End;
  }
}

TqdDXFEntity* TdwgReader::LoadObjectFor(int32_t Index, TdwgObject* Owner, TdwgObject* Requester) {
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(Index, Entry);
  if (EntryStates[std::size_t(Index)] != esNone) return static_cast<TqdDXFEntity*>(Entry.Obj);
  const uint64_t Handle = Entry.Handle;
  NextEntityHandle = 0;
  EntryStates[std::size_t(Index)] = esLoading;
  const auto Fail = [&](const Exception& E) -> TqdDXFEntity* {
    RecordObjectError(E, Handle);
    EntryStates[std::size_t(Index)] = esDone;
    ObjectsMap.SetObject(Index, nullptr);
    return nullptr;
  };
  if (LoadDepth >= MaxLoadDepth) return Fail(EdwgError(sObjectsTooDeep));
  TRestore<int32_t> Depth(LoadDepth, LoadDepth + 1);
  // The type a failure of this object is reported with.
  TRestore<int32_t> TypeNow(LoadingType, -1);

  // The object's bytes, its type and the reader for it.
  TdwgObjectFrame Frame{};
  int32_t Type = 0;
  try {
    if (Entry.Offset == dwgBadOffset) throw EReadError(sObjectOutside);
    FrameObject(Entry.Offset, Frame);
    Type = Frame.Type;
    LoadingType = Frame.Type;
    if (Version == acR2007)
      Type = FixClassType(TdwgCursor{Frame.Data.Data, Frame.Start, Frame.End}, Frame.HandleStart - Frame.Start, Type);
  } catch (const Exception& E) {
    return Fail(E);
  }
  TdwgObject* R = CreateObjectReader(Type, Owner);
  if (R != nullptr && LoadingChain && R->Item != nullptr && R->Item->IsClass(TqdDXFLayout::StaticClassInfo())) {
    // Layouts wait until the chain is loaded; the walk comes back to them.
    R->FreeItem();
    ReleaseObjectReader(R);
    EntryStates[std::size_t(Index)] = esNone;
    return nullptr;
  }
  ReportProgress(TProgressStage::Running);
  if (R == nullptr) {
    EntryStates[std::size_t(Index)] = esDone;
    ObjectsMap.SetObject(Index, nullptr);
    return nullptr;
  }

  struct TReaderGuard {
    TdwgReader& Reader;
    TdwgObject* R;
    ~TReaderGuard() { Reader.ReleaseObjectReader(R); }
  } Guard{*this, R};
  // When a foreign exception passes, an item still the loader's goes.
  bool ItemSettled = false;
  struct TItemGuard {
    TdwgReader& Reader;
    TdwgObject& R;
    bool& Settled;
    ~TItemGuard() {
      if (!Settled) Reader.DiscardItem(R);
    }
  } ItemGuard{*this, *R, ItemSettled};

  ObjectsMap.SetObject(Index, R->Item);
  R->SetDataPosition(Frame.Start);
  R->Handle = Handle;
  if (R->Item != nullptr) R->Item->SetHandle(Handle);
  TdwgCursor C = Frame.Data;
  bool Framed = true;
  try {
    if (Version >= acR2007) R->SetStreams(TdwgCursor{Frame.Data.Data, Frame.Start, Frame.End}, Frame.HandleStart - Frame.Start);
    if (Version >= acR2000 && Version <= acR2004) R->SetDataSize(int64_t(Frame.HandleStart - Frame.Start));
    ReadHandleRef(C, Handle);  // the object's own handle
  } catch (const Exception& E) {
    RecordObjectError(E, Handle);
    Framed = false;
  }
  if (Framed) ReadObjectGuarded(R, C);

  // From here on the item may be in a container; FinishObject says which.
  ItemSettled = true;
  TqdDXFEntity* Result = FinishObject(*R, Requester);
  if (Result == nullptr) DiscardItem(*R);
  EntryStates[std::size_t(Index)] = esDone;
  ObjectsMap.SetObject(Index, Result);
  return Result;
}

TqdDXFEntity* TdwgReader::FinishObject(TdwgObject& R, TdwgObject* Requester) {
  try {
    R.Link();
  } catch (const Exception& E) {
    RecordObjectError(E, R.Handle);
  }
  // The reader that asked for this object as its owner: its item goes in
  // here now, as this object could not be found by handle before.
  if (Requester != nullptr) {
    for (auto I = Frames.size(); I-- > 0;) {
      if (Frames[I].Reader != Requester) continue;
      TqdDXFEntity* Placed = AddToOwner(Requester, R.Item);
      SetEntryObject(Requester->Handle, Placed);
      Frames[I].Placed = true;
      Frames[I].PlacedItem = Placed;
      break;
    }
  }
  std::size_t Own = Frames.size();
  while (Own-- > 0 && Frames[Own].Reader != &R) {
  }
  TqdDXFEntity* OwnerItem = nullptr;
  {
    TRestore<TdwgObject*> Lookup(OwnerLookup, &R);
    try {
      OwnerItem = R.GetOwner();
    } catch (const Exception& E) {
      RecordObjectError(E, R.Handle);
    }
  }
  if (Own < Frames.size() && Frames[Own].Placed) return Frames[Own].PlacedItem;
  return AddToOwner(&R, OwnerItem);
}

TqdDXFEntity* TdwgReader::AddToOwner(TdwgObject* ObjectReader, TqdDXFEntity* Owner) {
  TqdDXFEntity* Item = ObjectReader->Item;
  if (Item == nullptr) return nullptr;
  if (IsSelfPlaced(Item)) {
    AddToConverterGuarded(ObjectReader);
    return Item;
  }
  if (Owner == nullptr) return nullptr;

  bool Added = false;
  const auto* Block = dynamic_cast<const TqdDXFBlock*>(Item);
  if (Block != nullptr && Owner->FindEntByName(Block->GetName()) == Item) {
    // A block the owner took already.
  } else if (!ObjectReader->Merged) {
    int32_t At = -1;
    try {
      At = Owner->AddEntity(Item);
      if (At < 0) At = TakePassedOver(ObjectReader->Handle, Owner, Item);
    } catch (const Exception& E) {
      RecordObjectError(E, ObjectReader->Handle);
    }
    if (At < 0) return nullptr;
    Added = true;
  }

  // Owned entities: block contents, polyline vertices, insert attributes.
  // Those the map lacks are left out (with a note); an R13-R2000 chain
  // whose first or last entity the map lacks loads what it reaches and
  // the owner's entities by their owner handle.
  if (Version >= acR2004 ? !ObjectReader->OwnedHandles.empty()
                         : ObjectReader->FirstOwned != 0 || ObjectReader->LastOwned != 0) {
    SetEntryObject(ObjectReader->Handle, Item);
    TRestore<bool> Chain(LoadingChain, true);
    TRestore<TdwgObject*> Lookup(OwnerLookup, nullptr);
    if (Version >= acR2004)
      LoadOwnedList(ObjectReader->Handle, ObjectReader->OwnedHandles);
    else
      LoadChain(ObjectReader->Handle, ObjectReader->FirstOwned, ObjectReader->LastOwned);
  }

  if (dynamic_cast<const TqdDXFProxy*>(Item) != nullptr) {
    Proxies.push_back(Item);
    return Item;
  }
  if (AddToConverterGuarded(ObjectReader)) return Item;
  // Not registered: the item leaves its owner again, before it is freed.
  // An owner that keeps it frees it itself: the item stays its owner's (the
  // failure recorded ends the load).
  if (Added) {
    Owner->RemoveEntity(Item);
    if (HoldsChild(Owner, Item)) return Item;
  }
  SetEntryObject(ObjectReader->Handle, nullptr);
  return nullptr;
}

bool TdwgReader::ForgetItem(TqdDXFEntity* Item) noexcept {
  // The item and everything it owns: the map entries and lists that name
  // them let go.
  std::vector<TqdDXFEntity*>& Stack = ForgetStack;
  Stack.clear();
  Stack.push_back(Item);
  bool Freeable = true;
  while (!Stack.empty()) {
    TqdDXFEntity* E = Stack.back();
    Stack.pop_back();
    const int32_t Index = ObjectsMap.IndexOf(E->GetHandle());
    if (Index >= 0) {
      TqdObjectsMapItem Entry{};
      ObjectsMap.GetItem(Index, Entry);
      if (Entry.Obj == E) ObjectsMap.SetObject(Index, nullptr);
    }
    EraseLast(PendingInserts, E);
    EraseLast(Proxies, E);
    if (const auto* B = dynamic_cast<const TqdDXFBlock*>(E)) {
      EraseLast(PendingBlocks, B);
      const auto It = PendingBlockNames.find(UpperASCII(B->GetName()));
      if (It != PendingBlockNames.end() && It->second == B) PendingBlockNames.erase(It);
    }
    for (TLoadFrame& F : Frames)
      if (F.Placed && F.PlacedItem == E) F.PlacedItem = nullptr;
    // The children as they are before any leaves: the walk over them ends
    // whatever a removal does to the owner's list.
    const std::size_t From = Stack.size();
    for (int32_t I = 0, N = E->GetCount(); I < N; ++I)
      if (TqdDXFEntity* Child = E->GetEntity(I)) Stack.push_back(Child);
    for (std::size_t K = Stack.size(); K-- > From;) {
      TqdDXFEntity* Child = Stack[K];
      // A child that another load still holds leaves and goes back to
      // that load, which frees it as an item without owner.
      bool Live = false;
      for (TLoadFrame& F : Frames) {
        if (F.Reader->Item == Child) Live = true;
        if (F.Placed && F.PlacedItem == Child) F.PlacedItem = nullptr;
      }
      if (!Live) continue;
      Stack.erase(Stack.begin() + std::ptrdiff_t(K));
      E->RemoveEntity(Child);
      if (HoldsChild(E, Child)) Freeable = false;
    }
  }
  return Freeable;
}

void TdwgReader::DiscardItem(TdwgObject& R) noexcept {
  if (R.Item == nullptr) return;
  if (R.Merged) {
    // The item is a table's existing entry.
    R.Item = nullptr;
    return;
  }
  if (!ForgetItem(R.Item)) {
    // An owner kept a child that another load holds and frees: the item
    // is left unfreed (out of the document's list) rather than free that
    // child under its load.
    if (TqdDXFConverter* Doc = R.Item->GetListOwner()) Doc->UnregisterEntity(R.Item);
    R.Item = nullptr;
    return;
  }
  try {
    R.FreeItem();
  } catch (...) {
  }
  R.Item = nullptr;
}

// ---------------------------------------------------------------- after the objects

void TdwgReader::ReadContents() {
  if (ObjectsMap.GetCount() == 0) return;
  PrepareLoading();
  ReportProgress(TProgressStage::Starting);
  LoadObjects(0, ObjectsMap.GetLastIndex(), nullptr);
  if (!HasObjectError()) {
    try {
      NotePassedOver();
      OrderBlocksAsTheFile();
      ApplyHeaderHandles();
      ResolvePendingInserts();
      CompleteDWGProxies(*this);
    } catch (const Exception& E) {
      RecordObjectError(E, 0);
    }
    if (!HasObjectError()) FinishPendingBlocks();
  }
  ReportProgress(TProgressStage::Ending);
  RaiseObjectError();
}

namespace {

// The work lists of OrderAsTheFile, kept from block to block: nothing is
// allocated per child, and per block only when a block is the largest yet.
struct TChainScratch {
  // By map index: the first child of the block being ordered with that
  // handle, else -1 (all -1 again between blocks).
  std::vector<int32_t> ChildOfIndex;
  // By child: its map index, -1 when the map lacks its handle.
  std::vector<int32_t> IndexOfChild;
  // The children the map lacks, by handle (children the reader did not
  // load from the map; none in most blocks).
  std::vector<std::pair<uint64_t, int32_t>> Unmapped;
  std::vector<int32_t> Next;
  std::vector<uint8_t> Named;
  std::vector<uint8_t> Done;
  std::vector<TqdDXFEntity*> Ordered;
};

// Items put in the order of the chains that NextInList (by map index: the
// handle after the object in its owner's list, 0 for none) gives: first
// the chain from the owner's first entity (the first child whose map
// index Heads marks, when Heads is not empty), whose links name their
// children before any other link does, so that a link back into it (a
// ring) leaves it in its order up to that link; then a chain from each
// child no other child names as its next, the chains in the order of
// their first children; the children on no such chain (a ring) after them
// as they were.  A next handle names the first child with that handle; a
// child named once is not named again, the head never.  Linear in the
// block's size: each handle is found through the map's table (no search
// per child), the children through ChildOfIndex.
void OrderAsTheFile(std::vector<TqdDXFEntity*>& Items, const TqdObjectsMap& Map,
                    const std::vector<uint64_t>& NextInList, const std::vector<uint8_t>& Heads, TChainScratch& S) {
  const std::size_t N = Items.size();
  if (N < 2) return;
  S.IndexOfChild.resize(N);
  S.Unmapped.clear();
  for (std::size_t I = 0; I < N; ++I) {
    const uint64_t Handle = Items[I]->GetHandle();
    const int32_t Index = Map.IndexOf(Handle);
    S.IndexOfChild[I] = Index;
    if (Index < 0)
      S.Unmapped.emplace_back(Handle, int32_t(I));
    else if (S.ChildOfIndex[std::size_t(Index)] < 0)
      S.ChildOfIndex[std::size_t(Index)] = int32_t(I);
  }
  if (!S.Unmapped.empty()) std::sort(S.Unmapped.begin(), S.Unmapped.end());
  const auto ChildOf = [&S, &Map](uint64_t Handle) -> int32_t {
    const int32_t Index = Map.IndexOf(Handle);
    if (Index >= 0) return S.ChildOfIndex[std::size_t(Index)];
    // A child with a handle the map lacks is found only among those.
    const auto It = std::lower_bound(S.Unmapped.begin(), S.Unmapped.end(), std::pair<uint64_t, int32_t>{Handle, 0});
    return It != S.Unmapped.end() && It->first == Handle ? It->second : -1;
  };
  S.Next.assign(N, -1);
  S.Named.assign(N, 0);
  bool Any = false;
  // Whether every link names the child right after it: the order stays.
  bool InOrder = true;
  // The child that child I's link names, now named (-1: none).
  const auto Link = [&](std::size_t I) -> int32_t {
    const int32_t Index = S.IndexOfChild[I];
    if (Index < 0 || std::size_t(Index) >= NextInList.size()) return -1;
    const uint64_t Handle = NextInList[std::size_t(Index)];
    if (Handle == 0) return -1;
    const int32_t To = ChildOf(Handle);
    if (To < 0 || std::size_t(To) == I || S.Named[std::size_t(To)] != 0) return -1;
    S.Next[I] = To;
    S.Named[std::size_t(To)] = 1;
    Any = true;
    if (std::size_t(To) != I + 1) InOrder = false;
    return To;
  };
  int32_t Head = -1;
  for (std::size_t I = 0; I < N && !Heads.empty() && Head < 0; ++I) {
    const int32_t Index = S.IndexOfChild[I];
    if (Index >= 0 && std::size_t(Index) < Heads.size() && Heads[std::size_t(Index)] != 0) Head = int32_t(I);
  }
  if (Head >= 0) {
    if (Head > 0) InOrder = false;
    S.Named[std::size_t(Head)] = 1;
    for (int32_t K = Head; K >= 0;) K = Link(std::size_t(K));
  }
  for (std::size_t I = 0; I < N; ++I)
    if (S.Next[I] < 0) Link(I);
  for (std::size_t I = 0; I < N; ++I)
    if (S.IndexOfChild[I] >= 0) S.ChildOfIndex[std::size_t(S.IndexOfChild[I])] = -1;
  if (!Any || InOrder) return;
  S.Ordered.clear();
  S.Done.assign(N, 0);
  const auto Emit = [&](int32_t From) {
    for (int32_t K = From; K >= 0 && S.Done[std::size_t(K)] == 0; K = S.Next[std::size_t(K)]) {
      S.Done[std::size_t(K)] = 1;
      S.Ordered.push_back(Items[std::size_t(K)]);
    }
  };
  if (Head >= 0) Emit(Head);
  for (std::size_t I = 0; I < N; ++I)
    if (S.Named[I] == 0) Emit(int32_t(I));
  for (std::size_t I = 0; I < N; ++I)
    if (S.Done[I] == 0) S.Ordered.push_back(Items[I]);
  Items.swap(S.Ordered);
}

}  // namespace

void TdwgReader::OrderBlocksAsTheFile() {
  if (Converter == nullptr) return;
  TChainScratch Scratch;
  Scratch.ChildOfIndex.assign(std::size_t(ObjectsMap.GetCount()), -1);
  if (TqdDXFGroup* Blocks = Converter->GetTable(tiBlocks))
    for (TqdDXFEntity* E : Blocks->GetItems())
      if (auto* Block = dynamic_cast<TqdDXFGroup*>(E))
        OrderAsTheFile(Block->GetItemList(), ObjectsMap, NextInList, ChainHead, Scratch);
  // Layout blocks that BLOCKS does not list.
  for (int32_t I = 0; I < Converter->GetLayoutCount(); ++I)
    if (TqdDXFBlock* Block = Converter->GetLayout(I)->GetBlockIfAny())
      OrderAsTheFile(Block->GetItemList(), ObjectsMap, NextInList, ChainHead, Scratch);
}

void TdwgReader::ApplyHeaderHandles() {
  TqdHeadVarStruct& H = *Converter->GetHeadVars();
  // Names only where the tables give one; the header's defaults stay else.
  const auto Apply = [this](uint64_t Handle, std::string& Var) {
    if (Handle == 0) return;
    std::string Name = GetTableItemName(Handle);
    if (!Name.empty()) Var = std::move(Name);
  };
  Apply(CLayerHandle, H.CLAYER);
  Apply(CELTypeHandle, H.CELTYPE);
  Apply(TextStyleHandle, H.TEXTSTYLE);
  Apply(DimStyleHandle, H.DIMSTYLE);
  if (Version < acR2000) return;
  const std::array<uint64_t, 4> Arrows{DimBlkHandle, DimBlk1Handle, DimBlk2Handle, DimLdrBlkHandle};
  for (std::size_t I = 0; I < Arrows.size(); ++I)
    if (Arrows[I] == 0 || ObjectByHandle(nullptr, Arrows[I]) != nullptr)
      H.DimStyle.ArrowKinds[I] = TqdArrowKind(ArrowBlockCode(Arrows[I]));
}

void TdwgReader::ResolvePendingInserts() {
  if (!PendingInserts.empty()) Converter->UpdateInsertsAndDimensions(&PendingInserts);
}

struct TdwgReader::TTreeContext {
  // Blocks whose tree is being loaded: a block reached again through its
  // own inserts is not walked again.
  std::unordered_set<const TqdDXFEntity*> InProgress;
};

void TdwgReader::FinishPendingBlocks() {
  if (PendingBlocks.empty()) return;
  for (TqdDXFBlock* B : PendingBlocks) B->SetLoaded(false);
  TTreeContext Context;
  try {
    for (TqdDXFBlock* B : PendingBlocks) LoadEntityTree(B, 0, Context);
  } catch (const Exception& E) {
    RecordObjectError(E, 0);
  }
}

void TdwgReader::LoadEntityTree(TqdDXFEntity* Entity, int32_t Depth, TTreeContext& Context) {
  if (Entity == nullptr) return;
  if (Depth > MaxLoadDepth) {
    RecordObjectError(EdwgError(sBlocksTooDeep), Entity->GetHandle());
    throw EdwgError(sBlocksTooDeep);
  }
  auto* Block = dynamic_cast<TqdDXFBlock*>(Entity);
  if (Block != nullptr && Context.InProgress.count(Block) != 0) return;
  if (const auto* Insert = dynamic_cast<const TqdDXFInsert*>(Entity))
    if (Insert->GetBlock() != nullptr) LoadEntityTree(Insert->GetBlock(), Depth + 1, Context);
  if (Block == nullptr || !Block->IsLoaded()) {
    if (Block != nullptr) Context.InProgress.insert(Block);
    for (int32_t I = 0; I < Entity->GetCount(); ++I) LoadEntityTree(Entity->GetEntity(I), Depth + 1, Context);
    if (Block != nullptr) Context.InProgress.erase(Block);
  }
  LoadEntity(Entity, Converter);
}

// ---------------------------------------------------------------- services

TqdHeadVarStruct* TdwgReader::GetHeadVars() const noexcept {
  return Converter != nullptr ? Converter->GetHeadVars() : nullptr;
}

std::string TdwgReader::GetTableItemName(uint64_t Handle) {
  const auto* Item = ObjectByHandleAs<TqdDXFPenTableItem>(nullptr, Handle);
  return Item != nullptr ? Item->GetName() : std::string();
}

int8_t TdwgReader::ArrowBlockCode(uint64_t BlockHandle) {
  if (BlockHandle == 0) return 0;
  const TqdDXFEntity* Block = ObjectByHandle(nullptr, BlockHandle);
  return int8_t(GetArrowTypeByName(Block != nullptr ? Block->GetName() : std::string(), -1));
}

bool TdwgReader::IsAcadApp(uint64_t AppHandle) {
  const auto* App = ObjectByHandleAs<TqdDXFPenTableItem>(nullptr, AppHandle);
  if (App == nullptr) return false;
  const std::string Name = App->GetName();
  return Name.compare(0, 4, "ACAD") == 0;
}

TqdDXFLineType* TdwgReader::LineTypeByIndex(int32_t Index) {
  if (Index < 0 || std::size_t(Index) >= LineTypeHandles.size()) return nullptr;
  return ObjectByHandleAs<TqdDXFLineType>(nullptr, LineTypeHandles[std::size_t(Index)]);
}

void TdwgReader::ReplaceItem(TqdDXFEntity* Old, TqdDXFEntity* New) {
  if (Old == nullptr || Old == New) return;
  // The map entries of both handles (Old's usually; New may hold Old's
  // handle already).
  for (const uint64_t H : {Old->GetHandle(), New != nullptr ? New->GetHandle() : uint64_t(0)}) {
    for (int32_t I = ObjectsMap.IndexOf(H); I >= 0 && I < ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Entry{};
      ObjectsMap.GetItem(I, Entry);
      if (Entry.Handle != H) break;
      if (Entry.Obj == Old) ObjectsMap.SetObject(I, New);
    }
  }
  for (TLoadFrame& F : Frames) {
    if (F.Reader->Item == Old) F.Reader->Item = New;
    if (F.Placed && F.PlacedItem == Old) F.PlacedItem = New;
  }
  std::replace(PendingInserts.begin(), PendingInserts.end(), Old, New);
  std::replace(Proxies.begin(), Proxies.end(), Old, New);
  if (auto* OldBlock = dynamic_cast<TqdDXFBlock*>(Old)) {
    auto* NewBlock = dynamic_cast<TqdDXFBlock*>(New);
    std::replace(PendingBlocks.begin(), PendingBlocks.end(), OldBlock, NewBlock);
    for (auto& [Name, B] : PendingBlockNames)
      if (B == OldBlock) B = NewBlock;
  }
  // The registered-entity list: New takes Old's place when Old had one.
  if (TqdDXFConverter* Doc = Old->GetListOwner()) {
    Doc->UnregisterEntity(Old);
    if (New != nullptr && New->GetListOwner() == nullptr) Doc->RegisterEntityInList(New);
  }
}

bool TdwgReader::MergeWithTableEntry(TqdDXFEntity* Table, TqdDXFEntity*& Entry) {
  if (Table == nullptr || Entry == nullptr) return false;
  TqdDXFEntity* Existing = Table->FindEntByName(Entry->GetName());
  if (Existing == nullptr || Existing == Entry) return false;
  TqdDXFEntity* Old = Entry;
  Existing->AssignEntity(Old);
  Existing->SetHandle(Old->GetHandle());
  for (TLoadFrame& F : Frames)
    if (F.Reader->Item == Old) F.Reader->Merged = true;
  ReplaceItem(Old, Existing);
  if (Table->IndexOfEntity(Old) >= 0) Table->RemoveEntity(Old);
  Entry = Existing;
  delete Old;
  return true;
}

void TdwgReader::AddPendingInsert(TqdDXFEntity* Insert) {
  if (Insert != nullptr) PendingInserts.push_back(Insert);
}

void TdwgReader::AddPendingBlock(TqdDXFBlock* Block) {
  if (Block == nullptr) return;
  if (PendingBlockNames.emplace(UpperASCII(Block->GetName()), Block).second) PendingBlocks.push_back(Block);
}

TqdDXFBlock* TdwgReader::FindPendingBlock(const std::string& Name) const {
  const auto It = PendingBlockNames.find(UpperASCII(Name));
  return It != PendingBlockNames.end() ? It->second : nullptr;
}

void TdwgReader::AddProxy(TqdDXFEntity* Proxy) {
  if (Proxy != nullptr) Proxies.push_back(Proxy);
}

}  // namespace qd
