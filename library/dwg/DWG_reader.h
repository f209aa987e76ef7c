#pragma once
// The reader of R13 to R2013 drawings: the file header and its section
// locators, the bitmap preview, the sections read so far (header variables,
// measurement, template), and the reading of any section into a buffer.
//
// File layout of R13 to R2000 (little-endian): the six-byte version
// identifier, the preview address (RL at 13), the code-page index (RS at
// 19), the number N of section locators (RL at 21), then N locators of nine
// bytes (number RC, address RL, size RL).  R2004 and later files keep the
// same first bytes but put the sections in a container, which is decoded
// into a flat stream of the R2000 layout (DWG_container.h) that the
// sections are then read from; the document keeps the file's own bytes.
//
// Addresses count from the position the source stream had when reading
// began (a drawing may follow other bytes).  Every section, the file header
// and the preview are checked against the data before they are read: a
// section outside it raises EReadError "DWG file header is corrupted"; a
// preview that does not fit is no preview.
//
// Reading order: Read = ReadHeader (which, for the option DWGPreviewOnly,
// looks for the bitmap preview first and stops when it finds one), then
// ReadContents unless a preview was kept.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dwg/DWG_bits.h"
#include "dwg/DWG_types.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFConverter;
class TqdDWGConverter;
class TqdDXFEntity;
class TqdDXFLineType;
struct TqdHeadVarStruct;
struct TqdPlotSettingsData;
struct TdwgPendingBlockRecords;
class TqdSegmentedFile;
class TdwgObject;
struct TdwgObjectFrame;
struct TdwgHeaderVars;

// Errors of DWG reading: versions, protection, containers.
QD_DECLARE_EXCEPTION(EdwgError, Exception);

// A data page of a container that could not be read: its section's
// locator number and its place in that section (DWG_container.h).
struct TdwgLostPage {
  uint8_t Section;
  int64_t Offset;
  int64_t Size;
};

// A data page of a container: its section, where it lies in the file
// (Blocks: its interleaved Reed-Solomon words, 0 when it has none) and
// where its output went in the section.
struct TdwgDataPage {
  uint8_t Section;
  int64_t FileAddress;
  int64_t FileSize;
  int32_t Blocks;
  int64_t Offset;
  int64_t Size;
};

// What a container decoder found besides the flat stream.
struct TdwgContainerInfo {
  // The number of locator slots of the flat stream (5, 6 or 7).
  int32_t LocatorCount = 0;
  // Gap entries of the page map (R2004, R2010, R2013).
  int32_t PageMapGaps = 0;
  std::vector<TdwgLostPage> LostPages;
  // The data pages of the sections taken, in decoding order.
  std::vector<TdwgDataPage> DataPages;
};

// One section locator of the file header.
struct TdwgLocator {
  uint8_t Number;
  uint32_t Address;
  uint32_t Size;
};

// Section locator numbers.
inline constexpr uint8_t dwgLocHeader = 0;
inline constexpr uint8_t dwgLocClasses = 1;
inline constexpr uint8_t dwgLocObjectMap = 2;
inline constexpr uint8_t dwgLocFreeSpace = 3;
inline constexpr uint8_t dwgLocMeasurement = 4;
inline constexpr uint8_t dwgLocTemplate = 5;
inline constexpr uint8_t dwgLocDataStore = 6;

// Bits of the R2004 and later security flags.
inline constexpr uint32_t dwgSecurityEncrypted = 0x01;      // data encrypted by a password
inline constexpr uint32_t dwgSecurityHiddenPreview = 0x02;  // preview and summary encrypted

// The message of a release that has no reader yet.
std::string DWGVersionNotReadMessage(const std::string& ID);

// Runs Parse, the reading of a section's bytes (header variables, classes,
// object map, template) once the section lies in the data.  An exception
// it raises is raised again of the same class as "DWG <Section> section is
// corrupted: <its message>", so the failure names the section as well as
// what failed in it (the file header's own failures are raised before).
template <class TParse>
void ParseDWGSection(const char* Section, TParse&& Parse) {
  try {
    Parse();
  } catch (const Exception& E) {
    E.GetExceptionClass().Raise(std::string("DWG ") + Section + " section is corrupted: " + E.GetMessage());
  }
}

using TdwgProgressEvent = std::function<void(TProgressStage Stage, int32_t Done, int32_t Total)>;

class TdwgReader {
public:
  // Converter: the document filled (borrowed); Stream: the drawing, read
  // from its current position (borrowed).
  TdwgReader(TqdDXFConverter* AConverter, TStream* AStream);
  virtual ~TdwgReader();
  TdwgReader(const TdwgReader&) = delete;
  TdwgReader& operator=(const TdwgReader&) = delete;

  // ReadHeader, then ReadContents unless a preview bitmap was kept.
  void Read();
  // The file header, the preview (preview-only reading), the code page and
  // the sections by their locators.
  virtual void ReadHeader();
  // The bitmap preview: kept as the document's preview bitmap when the
  // section, its BMP entry and the bitmap are sound; otherwise nothing.
  virtual void ReadPreview();
  // The objects: every map entry loaded (LoadObjects), the header's
  // handles turned into names, pending inserts and blocks finished; a
  // failed object ends in RaiseObjectError.
  virtual void ReadContents();

  // Raises EReadError "DWG file header is corrupted" unless Size bytes at
  // Address lie inside the data; then LoadSectionBuffer.
  void ReadSection(int64_t Address, int64_t Size);
  // Buffer := the Size bytes at Address: a pointer into the decoded stream,
  // or a copy from the source into the reader's own block.
  void LoadSectionBuffer(int64_t Address, int64_t Size);
  // The bytes of data from the reading position on: the decoded stream's,
  // or the source's from its start position.
  int64_t GetDataSize() const noexcept;

  // The header-variables section (locator 0).
  void ReadHeaderVariables(int64_t Address, int64_t Size);
  // MEASUREMENT from the four bytes at Address (before R2004).
  void ReadMeasurement(int64_t Address);
  // The template section (R2004 and later): its description, dropped, and
  // MEASUREMENT.
  void ReadTemplate(int64_t Address, int64_t Size);
  // The classes section (locator 1; DWG_classes.h): ClassTypes and
  // ClassNames.  A section without its sentinel, or whose stored size does
  // not fit, is ignored; a class list that overruns its size raises
  // EReadError.
  void ReadClasses(int64_t Address, int64_t Size);
  // The object map (locator 2; DWG_classes.h) into ObjectsMap, sorted by
  // handle.  A block longer than a writer makes (DWGObjectMapBlockMax and
  // one pair) or running past the
  // section raises EdwgError.  An offset outside the data is kept as
  // dwgBadOffset, so the object of that handle fails when it is loaded.
  // Blocks whose CRC fails leave the LoadNotes message "DWG object map
  // fails its CRC in 1 of 3 blocks".  As each pair is read, the record it
  // names is looked at (its own handle, read from the bytes without a
  // cursor); FileUnderRecordHandles runs only when a record carries another
  // handle or none that can be read, or the handles do not rise.
  void ReadObjectMap(int64_t Address, int64_t Size);
  // The handle the record at map offset Offset carries (its first field
  // after the framing FrameObject reads): False when no record can be
  // framed there, its handle is not absolute or runs past the record, or
  // is 0.  Nothing is raised: a damaged map may name many such offsets.
  bool PeekRecordHandle(int32_t Offset, uint64_t& Handle) const noexcept;
  // The record at map offset Offset can be framed and the CRC after its
  // data (seed 0xC0C1, over its size fields and data) holds.
  bool RecordCRCHolds(int32_t Offset) const noexcept;
  // A damaged map names records by handles they do not carry (a changed
  // handle delta shifts every later entry of its block; a changed offset
  // delta points entries at other entries' records), and references to
  // those objects find others or nothing.  Every record is filed once,
  // under one handle, and no handle names two records:
  // - a sound record (an entry names the handle it carries, or its CRC
  //   holds) is filed under the handle it carries; of several carrying one
  //   handle, the one an entry of that handle names, else the first in map
  //   order;
  // - the others (a record failing its CRC, one that cannot be read, a
  //   sound one whose handle another took) keep the map's handle of their
  //   first entry whose handle no record took;
  // - the other entries of a record, and the entries of a record left
  //   without a handle, are not loaded.
  // LoadNotes messages: "DWG object map names other handles than the
  // records carry at 71 entries: 71 filed under their records' handles"
  // (", 1 kept under the map's (the record's is taken)"); "DWG object
  // records fail their CRC and carry other handles than the map names at
  // 1 entry, kept under the map's: $10000"; "DWG object map entries not
  // loaded (their record is filed under another handle): $23"; "DWG
  // object map entries not loaded (their handles are other records'):
  // $24" (the first eight handles of a list, then " and N more").
  void FileUnderRecordHandles();
  // ClassTypes[Code - 500] when that entry exists and is not 0; otherwise
  // Code unchanged.
  int32_t ClassTypeToInternal(int32_t Code) const noexcept;
  // The object at Offset of the flat stream: its size (MS), type and the
  // bit sizes that divide it, each checked against the object's bytes.  An
  // offset outside the data, an object passing the data's end, or a stored
  // bit size larger than the object raises EReadError.
  void FrameObject(int64_t Offset, TdwgObjectFrame& Frame) const;
  // The map offset of Handle and its index; 0 and -1 when absent.
  int32_t FindObject(int32_t& Index, uint64_t Handle) const noexcept;

  // ---------------------------------------------------------- object loading (DWG_loader.cpp)
  // Loading nests: an object asks for another by handle while it reads,
  // links or looks for its owner, and that object loads at once.  Nesting
  // deeper than this fails the object that would pass it (files can chain
  // owners or blocks without end; real drawings stay far below).
  static constexpr int32_t MaxLoadDepth = 512;
  // The type table objects are made from; nullptr: DWGTypeTable() (tests
  // load with tables of their own).
  const TdwgTypeTable* TypeTable = nullptr;

  // The reader object of a stored type code with Owner as its owner, placed
  // in the loader's reusable storage, with its new document object (Item,
  // notified to the document).  nullptr for the file codes 54 and 55, codes
  // that map to no reader (class numbers through ClassTypeToInternal, 498
  // as the proxy entity, above 92, empty entries).  A reader made here is
  // released with ReleaseObjectReader, the last one made first.
  TdwgObject* CreateObjectReader(int32_t TypeCode, TdwgObject* Owner);
  // The internal type code an object of the stored type TypeCode is read
  // as (CreateObjectReader's, and the chain repair's peek at an entity's
  // owner): class numbers through ClassTypeToInternal, 498 as the proxy
  // entity; -1 for the file codes 54 and 55 and codes outside the table.
  int32_t ReaderType(int32_t TypeCode) const noexcept;
  // Destroys the reader last made by CreateObjectReader (not its item).
  void ReleaseObjectReader(TdwgObject* ObjectReader) noexcept;
  // Loads the map entries First..Last (indexes), following the chain of
  // NextEntityHandle first.  Stops when Terminated.
  void LoadObjects(int32_t First, int32_t Last, TdwgObject* Owner);
  // R2004 and later: the entities of owner Owner (its handle) by the
  // handles its record lists, in order; those the map lacks are left out
  // with the LoadNotes message "DWG entity list of $1F names 2 entities
  // the object map lacks: $2A, $2B".  Stops when Terminated.
  void LoadOwnedList(uint64_t Owner, const std::vector<uint64_t>& Handles);
  // R13 to R2000: the entities owner Owner (its handle) names as its first
  // (FirstHandle) and last (LastHandle), loaded along their next links
  // (NextInList) up to the last.  A first entity the map lacks starts no
  // chain (it breaks at the start), a last one the map lacks ends none:
  // the chain breaks where it leaves the map, and the note says which
  // handle the map lacks.  An entity of the chain that is loading
  // or loaded already (the one whose owner lookup loads the owner, one
  // loaded through another reference or by another owner's walk in map
  // order) is passed through its own next link, so the chain goes on
  // whatever order the handles run in.  The chain breaks at a link to
  // nothing, out of the map, to an entry some chain followed before (the
  // entity itself, one earlier in the chain), to an object that records
  // no next link (a table entry, a kind the reader skips) or to an entity
  // whose record names another owner (NoteOwnerInFile; it loads into that
  // owner; model and paper space are two owners) or to an owner's end
  // record (ENDBLK, SEQEND).  Then the map entries from the first's + 1
  // to the last's (none when the map lacks either) load in map order, each chain met there followed as above, and after
  // them the owner's entities that nothing reached: every map entry not
  // loaded yet whose record names Owner (PeekEntityOwner), in map order;
  // LoadNotes
  // says where the chain broke and how many of the owner's entities its
  // chain did not bring (not for a chain that ends at a kind the reader
  // skips when no entity was left to its group).  Entities always go into
  // the owner their own record names.  All the walks of a load together
  // follow each map entry along a chain once and take it in map order
  // once (entries passed either way are skipped there), and each owner's
  // group once, so they are linear in the map's size whatever a damaged
  // file links, and a ring ends.
  void LoadChain(uint64_t Owner, uint64_t FirstHandle, uint64_t LastHandle);
  // Loads the object of map entry Index (its offset and handle): framed to
  // its own bytes, read, linked and added to its owner.  The document
  // object, or nullptr when it is skipped, fails or ends up in no owner (it
  // is freed then).  A failure is recorded (RecordObjectError) and raised
  // later as one summary exception.  The reader object is given, in order:
  // its streams (R2007 and later), SetDataPosition with the first bit after
  // the object's size field, its Handle (and the item's), SetDataSize with
  // the stored data size in bits (R2000 and R2004: the handles begin that
  // many bits after the data position), then ReadEED and ReadData with a
  // cursor after the object's own handle that cannot leave the object.
  TqdDXFEntity* LoadObject(int32_t Index, TdwgObject* Owner);
  // Puts the reader's item into Owner and registers it (see DWG_loader.cpp);
  // the item placed, or nullptr: then the item is in no container and
  // LoadObject frees it.
  TqdDXFEntity* AddToOwner(TdwgObject* ObjectReader, TqdDXFEntity* Owner);
  // ReadEED and ReadData of the reader, and its AddToConverter; a library
  // exception is recorded (the first one only) and gives False.
  bool ReadObjectGuarded(TdwgObject* ObjectReader, TdwgCursor& C);
  bool AddToConverterGuarded(TdwgObject* ObjectReader);
  // Keeps the class of E and Handle when no failure is recorded yet.
  void RecordObjectError(const Exception& E, uint64_t Handle) noexcept;
  // True once loading was stopped by the document or an object failed.
  bool Terminated() const noexcept;
  bool HasObjectError() const noexcept { return ErrorClass != nullptr; }
  // Nothing without a recorded failure; otherwise the blocks are cleared
  // and a new exception of the recorded class is raised with the object's
  // type, its handle and the failure's own message: "<ClassName>: CIRCLE,
  // handle $<HEX>: <message>" (the handle's low 32 bits; without a handle
  // "<ClassName>: <message>").
  void RaiseObjectError();
  // The DXF name of a stored type code: the fixed types' names, the
  // classes section's names, else "object type <code>".
  std::string TypeName(int32_t StoredType) const;
  // OnProgress with Stage, the map entries holding an object and all map
  // entries.
  void ReportProgress(TProgressStage Stage);
  // R2007 only: objects of the class codes 498 and 499 name their class in
  // their string stream; the class number of that name (ClassNames), else
  // TypeCode.  Data: the object's cursor at its data start S (End the
  // object's end); DataSize: the stored data size in bits from S.
  int32_t FixClassType(const TdwgCursor& Data, uint64_t DataSize, int32_t TypeCode);

  // ---------------------------------------------------------- services for object readers
  // The document object of Handle; when its map entry holds none yet the
  // object is loaded at once, with Requester as its owner.  nullptr when the
  // handle is not in the map or its object is skipped or failed.
  TqdDXFEntity* ObjectByHandle(TdwgObject* Requester, uint64_t Handle);
  // The document's header variables.
  TqdHeadVarStruct* GetHeadVars() const noexcept;
  // The dictionary entries read so far: entry handle -> entry name.
  std::unordered_map<uint64_t, std::string>& GetNamedValues() noexcept { return NamedValues; }
  // The name of the table item (TqdDXFPenTableItem) of Handle; "" when the
  // object is none.
  std::string GetTableItemName(uint64_t Handle);
  // 0 for the handle 0; else the arrow kind of the name of the block (or
  // block record) of BlockHandle, -1 when it is absent or not an arrow.
  int8_t ArrowBlockCode(uint64_t BlockHandle);
  // The registered application of AppHandle exists and its name begins with
  // "ACAD".
  bool IsAcadApp(uint64_t AppHandle);
  // The line type whose handle stands at Index of LineTypeHandles; nullptr
  // outside the list.
  TqdDXFLineType* LineTypeByIndex(int32_t Index);
  // When Table holds another item of Entry's name: that item takes Entry's
  // values and handle, replaces it everywhere (ReplaceItem; the readers
  // whose item it was are marked Merged), Entry (taken out of Table first
  // when it is there) is freed and Entry := the item; True.  Else False.
  bool MergeWithTableEntry(TqdDXFEntity* Table, TqdDXFEntity*& Entry);
  // Old gives way to New before Old is freed by the caller: the map entries
  // holding Old, the reader objects whose item it is, the pending lists and
  // the document's registered-entity list hold New instead.  Old must be in
  // no container when it is freed.
  void ReplaceItem(TqdDXFEntity* Old, TqdDXFEntity* New);
  // An insert or dimension whose block is not known yet; its block name is
  // resolved after loading (UpdateInsertsAndDimensions).
  void AddPendingInsert(TqdDXFEntity* Insert);
  // A block whose contents are loaded again after all objects are read
  // (once per name, any letter case); the pending block of Name or nullptr.
  void AddPendingBlock(TqdDXFBlock* Block);
  TqdDXFBlock* FindPendingBlock(const std::string& Name) const;
  // A proxy entity loaded (completed against the tables after loading).
  void AddProxy(TqdDXFEntity* Proxy);
  // Value x 0.01 when positive, else Value (the negative codes kept).
  static double LineWeightFromHundredths(double Value) noexcept { return Value > 0 ? Value * 0.01 : Value; }
  // ObjectByHandle when the object is a T, else nullptr.
  template <class T>
  T* ObjectByHandleAs(TdwgObject* Requester, uint64_t Handle) {
    return dynamic_cast<T*>(ObjectByHandle(Requester, Handle));
  }
  // The next entity of an R13 to R2000 block's chain: set by an entity
  // reader when its owner is asked for, followed by the loader before the
  // map walk goes on.
  uint64_t NextEntityHandle = 0;
  // Next follows Handle in the list of its owner as the file holds it (R13
  // to R2000 an entity's next link, from R2004 the owner's list of what it
  // owns).  Objects load in another order (by handle, or on demand); after
  // loading, every block is put in the file's order (OrderBlocksAsTheFile).
  void NoteNextInList(uint64_t Handle, uint64_t Next);
  // R13 to R2000: the owner an entity's record names, SpaceRecordOf its
  // entity mode for an entity of model or paper space (stored without
  // owner handle).  An owner's chain walk (LoadChain) ends at an object
  // whose record names another owner or that noted none (no entity).
  void NoteOwnerInFile(uint64_t Handle, uint64_t Owner);
  // The owner of an entity of entity mode Mode: the paper space block
  // record for 1, the model space one for 2 (the header's handles), else
  // or when the header names none SpaceOwner, which every chain walk
  // takes as its own.
  uint64_t SpaceRecordOf(uint8_t Mode) const noexcept;
  static constexpr uint64_t SpaceOwner = ~uint64_t(0);
  // R13 to R2000: the owner of the record of map entry Index when it is an
  // entity of a kind a block, polyline or insert holds, read without
  // loading it: its extended data and graphics passed, its entity mode,
  // then for mode 0 the first handle (the owner handle); the paper or
  // model space block record for mode 1 or 2.  0 otherwise, also when the
  // record is damaged (its own load reports that).
  virtual uint64_t PeekEntityOwner(int32_t Index);
  // What the load found broken and mended, one message each: "DWG entity
  // chain of $1F breaks after $2A: 3 entities taken by their owner handle"
  // (an owner's chain of entities that ends before its last entity; "at
  // the start" when its first entity is not the owner's; the count is of
  // every entity of the owner its chain did not bring; " (the object map
  // lacks its first entity $29)" or "last entity" before the colon when
  // that is why); "DWG entity
  // chain of $1F passes over entities: 2 entities taken by their owner
  // handle" (a whole chain that missed entities of its owner).
  std::vector<std::string> LoadNotes;
  // The steps the chain repairs of a load took: LoadChain's entries
  // followed, passed in map order and looked at in an owner's group, and
  // the entries GroupEntriesByOwner looked at.  Linear in the map's size
  // whatever a damaged file links; tests count the work by it.
  uint64_t ChainSteps = 0;

  // The R2004 and later file header: maintenance version, preview address,
  // code page, security flags, summary-info and VBA-project addresses.
  void ReadExtendedFileHeader();

  TqdDXFConverter* GetConverter() const noexcept { return Converter; }
  const uint8_t* GetBuffer() const noexcept { return Buffer; }
  // A cursor over the section last read.
  TdwgCursor SectionCursor() const noexcept { return MakeCursor(Buffer, uint64_t(BufferSize)); }
  const std::vector<TdwgLocator>& GetLocators() const noexcept { return Locators; }

  TqdDWGVersion Version = acR2000;
  uint8_t MaintenanceVersion = 6;
  TdwgProgressEvent OnProgress;
  // A header value handed to the image after reading (ISOLINES).
  int32_t HeaderDisplayFlag = 0;
  // File offset of the preview section, from the file header.
  int64_t PreviewAddress = 0;
  // R2004 and later file-header values.
  uint8_t AppVersion = 0;
  uint8_t AppMaintenanceVersion = 0;
  uint32_t SecurityFlags = 0;
  uint32_t SummaryInfoAddress = 0;
  uint32_t VBAProjectAddress = 0;
  // Handles kept from the header variables, turned into names when the
  // objects are loaded.
  uint64_t HandSeed = 0;
  uint64_t CLayerHandle = 0;
  uint64_t TextStyleHandle = 0;
  uint64_t CELTypeHandle = 0;
  uint64_t DimStyleHandle = 0;
  uint64_t CMLStyleHandle = 0;
  uint64_t DimTxStyHandle = 0;
  uint64_t DimLdrBlkHandle = 0;
  uint64_t DimBlkHandle = 0;
  uint64_t DimBlk1Handle = 0;
  uint64_t DimBlk2Handle = 0;
  // The block records of paper and model space: the owners of entities
  // stored without an owner handle (entity mode 1 and 2).
  uint64_t PaperSpaceRecordHandle = 0;
  uint64_t ModelSpaceRecordHandle = 0;

  // Internal type codes by class number - 500 (0: no reader), and class
  // numbers by C++ class name in upper case.
  std::vector<uint8_t> ClassTypes;
  std::unordered_map<std::string, int32_t> ClassNames;
  // DXF names in upper case by class number - 500.
  std::vector<std::string> ClassDXFNames;
  // Handle, offset and loaded object of every object, sorted by handle.
  TqdObjectsMap ObjectsMap;
  // The offset stored for a map entry whose offset lies outside the data.
  static constexpr int32_t dwgBadOffset = -1;

  // ---------------------------------------------------------- loading state
  // Handles of line types by index (the line-type control object's list).
  std::vector<uint64_t> LineTypeHandles;
  // Inserts and dimensions waiting for their block (borrowed).
  std::vector<TqdDXFEntity*> PendingInserts;
  // Blocks loaded again after all objects are read (borrowed), in order.
  std::vector<TqdDXFBlock*> PendingBlocks;
  // Proxy entities loaded (borrowed).
  std::vector<TqdDXFEntity*> Proxies;
  // Dictionary entries: handle -> name.
  std::unordered_map<uint64_t, std::string> NamedValues;
  // Set while the entities owned by a block, polyline or insert load.
  bool LoadingChain = false;

  // ---------------------------------------------------------- table readers' state (DWG_tables*.cpp)
  // The plot-settings data of a layout or plot-settings object, read for
  // ObjectReader at C.
  void ReadPlotSettingsData(TdwgObject& ObjectReader, TdwgCursor& C, TqdPlotSettingsData& Data);
  // Block records read before any block header claimed them, by the handle
  // of their BLOCK entity; the blocks they belong to are owned here until
  // a block header takes them (made on first use; DWG_tables.h).
  std::unique_ptr<TdwgPendingBlockRecords, void (*)(TdwgPendingBlockRecords*)> PendingBlockRecords{nullptr, nullptr};
  // The colour-book colours (TqdDbColor) read, owned until the reader goes
  // (made on first use; a TqdDXFGroup).
  std::unique_ptr<TqdDXFEntity, void (*)(TqdDXFEntity*)> ColorBookTable{nullptr, nullptr};
  // True until the first "*ACTIVE" viewport record became the view.
  bool ActiveViewPending = true;

  // ---------------------------------------------------------- data store and proxies (DWG_undefined.cpp)
  // The R2013 data store (locator 6), read on first use; nullptr for other
  // releases or without the section.  The store's errors are raised.
  TqdSegmentedFile* GetDataStore();
  std::unique_ptr<TqdSegmentedFile, void (*)(TqdSegmentedFile*)> DataStore{nullptr, nullptr};
  bool DataStoreRead = false;

protected:
  // The header variables the document keeps, from the section as read
  // (DWG_headervars.h).
  void ApplyHeaderVariables(const TdwgHeaderVars& V);
  // Reads the locators of the file header (after the copy into memory).
  void ReadLocators(uint32_t Count);
  // Calls the reader of each locator, in stored order, once per number.
  void ReadSections();

  TqdDXFConverter* Converter;
  TStream* Source;
  // Position of the drawing's first byte in Source.
  int64_t SourceBase = 0;
  // The flat in-memory stream the sections are read from (the document's
  // copy of the file), and the bytes of it that are drawing data.
  TMemoryStream* DecodedStream = nullptr;
  int64_t DecodedSize = 0;
  // The section last read and its size.
  const uint8_t* Buffer = nullptr;
  int64_t BufferSize = 0;
  // The reader's own block for sections read from the source.
  std::vector<uint8_t> OwnedBuffer;
  std::vector<TdwgLocator> Locators;
  // The flat stream of an R2004 or later container when the document does
  // not keep it.
  std::unique_ptr<TMemoryStream> OwnedContainer;

public:
  // What the container decoder of an R2004 or later drawing found (gaps,
  // lost pages); empty for earlier releases.
  TdwgContainerInfo ContainerInfo;

private:
  // ---- object loading (DWG_loader.cpp)
  // A map entry's loading state: not tried, in progress, done.
  enum : uint8_t { esNone = 0, esLoading = 1, esDone = 2 };
  void PrepareLoading();
  // LoadObject; Requester: the reader whose owner this object is, looked
  // up by its GetOwner (its item goes into this object's item once this
  // object is linked).
  TqdDXFEntity* LoadObjectFor(int32_t Index, TdwgObject* Owner, TdwgObject* Requester);
  // The steps after ReadData: link, the requester placed into this item,
  // owner, AddToOwner; the result.
  TqdDXFEntity* FinishObject(TdwgObject& R, TdwgObject* Requester);
  // Frees an item that ended up in no container: its map entries and the
  // pending lists forget it (and what it owns) first.
  void DiscardItem(TdwgObject& R) noexcept;
  // The map entries and lists let go of Item and what it owns; a child that
  // another load still holds leaves its owner.  False when an owner kept
  // such a child: freeing Item would free that child under its load.
  bool ForgetItem(TqdDXFEntity* Item) noexcept;
  void SetEntryObject(uint64_t Handle, TqdDXFEntity* Obj) noexcept;
  void ApplyHeaderHandles();
  // Each block's children in the order of the chains NoteNextInList
  // recorded: first the chain from the owner's first entity (ChainHead) up
  // to a link back into it, then a chain from each child no other child
  // names as its next, the chains in the order of their first children;
  // children on no such chain (a ring) after them as they were.
  void OrderBlocksAsTheFile();
  void ResolvePendingInserts();
  void FinishPendingBlocks();
  struct TTreeContext;
  void LoadEntityTree(TqdDXFEntity* Entity, int32_t Depth, TTreeContext& Context);

  TdwgReaderArena Arena;
  std::vector<uint8_t> EntryStates;
  // By map index: the handle that follows the object in its owner's list
  // in the file (0: none recorded).
  std::vector<uint64_t> NextInList;
  // The entries LoadChain passed: by map index (and one past the map's
  // end), the index itself while the entry is not passed, else an index
  // nearer the first entry after it that is not (followed with path
  // halving).  Made at the first LoadChain of a load.
  std::vector<int32_t> ChainUnpassed;
  // By map index: 1 once LoadChain reached the entry along a chain.
  std::vector<uint8_t> ChainFollowed;
  // The first entry from Index on that LoadChain has not passed.
  int32_t FirstUnpassed(int32_t Index) noexcept;
  // By map index: the owner handle an entity's record names, as read
  // (NoteOwnerInFile; 0 when not read or none stored).
  std::vector<uint64_t> OwnerInFile;
  // The map entries not loaded when the first chain of a load broke,
  // grouped by the map index of the owner their record names
  // (PeekEntityOwner), each group in map order: the group of owner O is
  // OwnedEntries[OwnedStart[O] .. OwnedStart[O + 1]).  Made once per load,
  // at the first broken chain (empty until then).
  std::vector<int32_t> OwnedStart;
  std::vector<int32_t> OwnedEntries;
  // By owner: the first entry of its group that LoadChain has not taken
  // (each group is walked once per load).
  std::vector<int32_t> OwnedNext;
  void GroupEntriesByOwner();
  // By map index: 1 for an owner whose chain LoadChain followed whole,
  // from its first entity to its last, 2 once such a block took entities
  // its chain passed over (it is then in ReopenedBlocks).  Made with
  // ChainFollowed.
  std::vector<uint8_t> ChainWhole;
  // By map index: 1 for an owner LoadChain walked (a map that names an
  // owner twice has it walked once, with one note at most).  Made with
  // ChainFollowed.
  std::vector<uint8_t> ChainWalked;
  // By map index: 1 for the first entity of an owner's chain, reached as
  // that owner's (OrderBlocksAsTheFile starts there).  Made with
  // ChainFollowed.
  std::vector<uint8_t> ChainHead;
  // Map entry Index holds an ENDBLK or SEQEND record.
  bool IsEndRecord(int32_t Index) const;
  // A damaged link that jumps ahead to a later entity of the same chain
  // leaves the chain whole: the entities it passes over load in map order
  // into the owner their record names.  For map entry Index: the map
  // index of that owner when its chain was whole, the chain did not reach
  // the entry and the entry is an entity of a kind an owner holds
  // (PeekEntityOwner names the owner); else -1.
  int32_t PassedOverOwner(int32_t Index);
  // Owner refused Item, the item of map entry Handle: when Owner is a
  // registered block and the entry one its whole chain passed over, the
  // block takes the item (its map index noted in ReopenedBlocks) and the
  // item's index in the block is returned; else -1.
  int32_t TakePassedOver(uint64_t Handle, TqdDXFEntity* Owner, TqdDXFEntity* Item);
  std::vector<int32_t> ReopenedBlocks;
  // The blocks of ReopenedBlocks and every block holding one of them,
  // directly or through other blocks, loaded again (their boxes made anew;
  // a block not loaded yet is left to make its box when it loads) with the
  // inserts of them they hold: each block once, after the blocks it holds
  // (blocks holding each other: each once all the same).  One pass over
  // the map and the blocks' children, and a sort of the blocks.
  void RefreshReopenedBlocks();
  // After all objects are read: RefreshReopenedBlocks; a LoadNotes message
  // for each owner that holds entities its whole chain passed over, "DWG
  // entity chain of $1F passes over entities: 2 entities taken by their
  // owner handle".  One pass over the map; only the entries no chain
  // reached are peeked.
  void NotePassedOver();
  // The reader objects alive, innermost last, with what an owner loaded on
  // demand made of each one's item.
  struct TLoadFrame {
    TdwgObject* Reader;
    bool Placed;
    TqdDXFEntity* PlacedItem;
  };
  std::vector<TLoadFrame> Frames;
  int32_t LoadDepth = 0;
  // Converter as a DWG document (whose StopLoading Terminated answers),
  // found at the first call.
  mutable const TqdDWGConverter* StopSource = nullptr;
  mutable bool StopSourceFound = false;
  // The reader whose GetOwner runs: the object it loads on demand by its
  // handle places the reader's item into itself.
  TdwgObject* OwnerLookup = nullptr;
  // The work list of ForgetItem, kept for the next item.
  std::vector<TqdDXFEntity*> ForgetStack;
  // Pending blocks by upper-case name.
  std::unordered_map<std::string, TqdDXFBlock*> PendingBlockNames;
  // The first failure: its class, message, the handle of its object and
  // that object's type name.
  const TExceptionClass* ErrorClass = nullptr;
  uint64_t ErrorHandle = 0;
  std::string ErrorMessage;
  std::string ErrorTypeName;
  // The stored type code of the object LoadObject reads now (-1: none).
  int32_t LoadingType = -1;
};

}  // namespace qd
