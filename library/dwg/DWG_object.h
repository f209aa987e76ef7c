#pragma once
// The object reader's base: the state every object of an R13 or later
// drawing is read with, and the object-level reading helpers (texts,
// handles, colours, line weights).
//
// Objects of R2007 and later are divided into three streams: the data
// stream (the fields), the string stream (every text) and the handle stream
// (every handle reference).  A TdwgObject keeps the cursors of the last two;
// ReadText and ReadHandle take the data cursor and read from the string or
// handle stream instead when the drawing is R2007 or later and the streams
// were set (SetStreams).  Earlier releases keep everything in one stream.
//
// Texts come out in UTF-8: TU texts directly from UTF-16, 8-bit texts from
// the drawing's code page (the document's, set from the file header).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dwg/DWG_bits.h"
#include "foundation/ExtData.h"
#include "foundation/qdConsts.h"

namespace qd {

class TdwgReader;
class TqdDXFEntity;

// The extended data kept for one object, one block per application.
using TqdExtendedDataList = std::vector<std::unique_ptr<TqdCADExtendedData>>;

// Line weights by DWG line-weight code: hundredths of a millimetre for the
// codes 0..23, then -1 (by layer) for 24..29, -2 (by block) for 30 and -3
// (default) for 31.
inline constexpr std::array<int32_t, 32> DWGLineWeightCodes{
    0,  5,  9,  13, 15, 18, 20, 25, 30, 35, 40, 50, 53, 60, 70, 80, 90, 100, 106, 120, 140, 158,
    200, 211, -1, -1, -1, -1, -1, -1, -2, -3};

// The line weight of a code in millimetres: DWGLineWeightCodes times 0.01
// for positive weights, the negative codes kept; -1 (by layer) for codes
// outside 0..31.
double LineWeightByCode(int32_t Code) noexcept;

class TdwgObject {
public:
  // Reader may be nullptr: texts are then always read in the 8-bit form
  // from the given cursor, in the process-wide ANSI code page.
  explicit TdwgObject(TdwgReader* AReader, TdwgObject* AOwner = nullptr) noexcept
      : Owner(AOwner), Reader(AReader) {}
  virtual ~TdwgObject();
  TdwgObject(const TdwgObject&) = delete;
  TdwgObject& operator=(const TdwgObject&) = delete;

  // The string and handle streams of an R2007 or later object whose data
  // begins at Data.Pos and spans DataSize bits (LocateStringStream); the
  // handle stream runs from there to Data.End, which becomes ObjectEnd.
  // Data is not moved.  A size that does not fit raises EReadError.
  void SetStreams(const TdwgCursor& Data, uint64_t DataSize);
  bool HasStreams() const noexcept { return StreamsSet; }

  // TV: with streams (R2007 and later) a TU from the string stream,
  // otherwise the 8-bit form from C in the drawing's code page; UTF-8.
  void ReadText(TdwgCursor& C, std::string& S);
  // ReadText, then every TAB becomes "^I", every LF "^J", and a final zero
  // character goes.
  void ReadTextEscaped(TdwgCursor& C, std::string& S);
  // H relative to Handle, from the handle stream when streams are set.
  uint64_t ReadHandle(TdwgCursor& C, uint8_t* Code = nullptr);
  // CMC into a colour record (kind 0 index, kind 1 RGB); from R2004 on also
  // the flag form and the colour-book form, whose names go to ColorName
  // and BookName.
  void ReadColor(TdwgCursor& C, TqdColorCAD& Color);
  // CMC as the document's 32-bit colour code.
  int32_t ReadColorValue(TdwgCursor& C);

  // The line weight of a DWG line-weight code (LineWeightByCode) into the
  // item; nothing without an item.
  void ApplyLineWeightCode(int32_t Code);

  // ---------------------------------------------------------------- loading steps
  // The loader (TdwgReader::LoadObject) calls, for every object, in this
  // order: SetDataPosition (the cursor after the object's type), SetDataSize
  // (R2000 and R2004: the stored size of the data in bits), ReadEED,
  // ReadData (its exceptions are caught and recorded by the loader), Link,
  // GetOwner; then the item goes into that owner and AddToConverter
  // registers it with the document.

  // The object's own fields; the base reads nothing.  Table and object
  // readers begin with ReadCommonData (or ReadTableEntryHeader), entity
  // readers with the common entity data.
  virtual void ReadData(TdwgCursor& C);
  // Turns the handles read by ReadData into document objects
  // (TdwgReader::ObjectByHandle); the base has none.
  virtual void Link() {}
  // The container the item goes into; nullptr: none (the item is dropped).
  virtual TqdDXFEntity* GetOwner() { return nullptr; }
  // Registers the item with the document (TqdDXFConverter::Loads).
  virtual void AddToConverter();
  // Frees the item, which ended up in no container (the loader calls it
  // once, after the item left its owner and the loader's lists); Item
  // becomes nullptr.  A reader whose item is owned by another document
  // object (a block record by its block) frees that instead.
  virtual void FreeItem();
  // The size of the object's data in bits and the cursor position of its
  // data, for readers that keep raw data; the base keeps neither.
  virtual void SetDataSize(int64_t /*Bits*/) {}
  virtual int64_t GetDataSize() const { return 0; }
  virtual void SetDataPosition(uint64_t /*Pos*/) {}
  virtual uint64_t GetDataPosition() const { return 0; }

  // ---------------------------------------------------------------- common data

  // The data every non-entity object holds before its own fields: R13 and
  // R14 the object size (RL, dropped); ReactorCount (BL); from R2004 the
  // bit whose 0 means an extended dictionary follows; from R2013 the
  // binary-data bit (dropped).  A reactor count that the handles left in
  // the object cannot hold (8 bits each) raises EReadError.
  virtual void ReadCommonData(TdwgCursor& C);
  // The reactor and extended-dictionary handles of the handle block, values
  // dropped: from R2004 Count handles and one more when HasXDictionary;
  // before, handles until the one of code 3 (the extended dictionary).
  void SkipHandles(TdwgCursor& C, int32_t Count);
  // The header of a symbol-table record: the common data, the name, and the
  // flags: up to R2004 a B (bit 64), a BS (the xref index, dropped) and a B
  // (bit 16, externally dependent); from R2007 one BS of all flag bits.
  void ReadTableEntryHeader(TdwgCursor& C, int32_t& Flags, std::string& Name);
  // The owned-entity handles of a block record, polyline or insert: before
  // R2004 FirstOwned and LastOwned (none when Flags has bit 4 or 8: an
  // external reference); from R2004 OwnedCount handles into OwnedHandles
  // (a count the bits left cannot hold raises EReadError).
  void ReadOwnedRange(TdwgCursor& C, int32_t Flags);

  // ---------------------------------------------------------------- extended data

  // Every extended-data block: BS size (0 ends), the application handle,
  // then size bytes.  A block is decoded (ReadEEDApp, then ApplyEEDApp)
  // only when WantsEED and AcceptsEEDApp agree; the next block always
  // starts size bytes after the handle.  A negative size, or one that
  // passes the cursor's end, raises EReadError.  Returns EEDList.
  TqdExtendedDataList& ReadEED(TdwgCursor& C);
  // One application's data between C and End (bits) as a data object whose
  // first item is the application handle (1001); kept in EEDList and
  // returned when it holds more than that, else nullptr.  Strings longer
  // than the block raise EReadError through the cursor bound.
  virtual TqdCADExtendedData* ReadEEDApp(TdwgCursor& C, uint64_t End, uint64_t AppHandle);
  virtual bool WantsEED() const { return false; }
  virtual bool AcceptsEEDApp(uint64_t /*AppHandle*/) { return false; }
  virtual void ApplyEEDApp(TqdCADExtendedData& /*Data*/, uint64_t /*AppHandle*/) {}
  // The kept extended data; ExtractEEDList hands it over and leaves the
  // object's list empty.
  TqdExtendedDataList& GetEEDList() noexcept { return EEDList; }
  TqdExtendedDataList ExtractEEDList() noexcept { return std::move(EEDList); }

  // The release the object is read for (acR2000 without a reader).
  TqdDWGVersion GetVersion() const noexcept;
  // The drawing's code page (0: the process-wide ANSI code page).
  int32_t GetCodePage() const noexcept;

  TdwgObject* Owner;
  TdwgReader* Reader;
  // The document object being filled (not owned).
  TqdDXFEntity* Item = nullptr;
  uint64_t Handle = 0;
  // The item was replaced by an existing table entry of its name.
  bool Merged = false;
  int32_t ReactorCount = 0;
  // Owned entities: the first and last handle (before R2004) or all of
  // them (from R2004, OwnedCount read by the record before the handles).
  uint64_t FirstOwned = 0;
  uint64_t LastOwned = 0;
  int32_t OwnedCount = 0;
  std::vector<uint64_t> OwnedHandles;
  TqdExtendedDataList EEDList;
  std::string BookName;
  std::string ColorName;
  // R2007 and later: the string and handle streams, the object's end.
  TdwgCursor StringCursor{};
  TdwgCursor HandleCursor{};
  uint64_t ObjectEnd = 0;
  // R2010 and later: where the handle stream begins.
  uint64_t HandleStreamStart = 0;
  bool HasXDictionary = false;

private:
  // The cursor handles are read from: the handle stream when set.
  TdwgCursor& HandleSource(TdwgCursor& C) noexcept;
  bool StreamsSet = false;
};

}  // namespace qd
