#pragma once
// The readers of drawings before R13: releases R2.10 to R12 (version
// identifiers AC2.10, AC1001 to AC1004, AC1006, AC1009).
//
// These files are byte-oriented: little-endian RC, RS, RL and RD values,
// fixed-width names cut at their first zero byte and RS-strings (an RS
// length, then the bytes).  The file header (84 bytes) gives the entity
// section, the blocks section and the descriptors of the block-record,
// layer and line-type tables; from AC1006 on a descriptor at 0x500 gives the
// viewport-record table.  A descriptor is RS entry size, RS count, RS flags,
// RL start.
//
// Entity records: RC type, RC flags, RS length (the whole record, type
// byte included), RS layer index, RS options, then the optional common
// fields the flags select and the entity's own data.  Type + 128 marks an
// erased record.  Type 18 is a jump: its RL target sends reading to the
// extra area after the blocks section (0x80 in the high byte), to the
// blocks section (0x40), or to an absolute offset.
//
// Every offset, size and count read is checked: a record must fit its
// section, a field its record; a jump may reach each target once.  A bad
// file raises EdwgError naming the offset.  Nesting is bounded by the
// format: a BLOCK inside a block, or a polyline, insert or block record
// among a polyline's or an insert's children, is a corrupt file.
//
// Lines and points are 2D (Z from the elevation stack) in R9 files and
// when their elevation flag is set, 3D otherwise; only R9 stores that
// elevation for them.  Dimension points are 2D in R9 files, 3D later.
//
// The document is filled with the classes the R13 and later readers use:
// layers, line types, viewport records, blocks with their records, layouts
// ("Model" and "Layout" + n, their blocks "*[Model]", "*[Layout<n>]"; a
// layout made on demand is appended, so index n keeps block n), and the
// entities.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dwg/DWG_reader.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFEntity;
class TqdDXFLayer;
class TqdDXFLineType;

// A table descriptor of the file header.
struct Tdwg12Descriptor {
  uint16_t EntrySize = 0;
  int16_t Count = 0;
  uint16_t Flags = 0;
  uint32_t Start = 0;
};

// The fields of one record header and its common entity data while the
// record is read.
struct Tdwg12Record {
  uint64_t Offset = 0;  // of the type byte in the file
  uint64_t Length = 0;
  uint8_t Type = 0;
  uint8_t EntityFlags = 0;
  uint16_t Options = 0;
  uint8_t ExtraFlags = 0;
  uint16_t LayerIndex = 0;
  int32_t Color = -1;          // -1: not stored
  int32_t LineTypeIndex = -1;  // -1: not stored
  bool HasThickness = false;
  double Thickness = 0.0;
  uint64_t Handle = 0;
  uint64_t EEDPos = 0;  // bits from the record's start
  uint64_t EEDSize = 0;
  bool Elevated = false;  // an elevation was pushed for this record
  TdwgCursor C;           // bounded to the record
};

// R2.10 to R11 (acR9, acR10): names of 32 bytes, line-type indexes RC.
class Tdwg11Reader : public TdwgReader {
public:
  Tdwg11Reader(TqdDXFConverter* AConverter, TStream* AStream);
  ~Tdwg11Reader() override;

  // The 84 header bytes and (after acR9) the viewport-record descriptor;
  // every section and table is checked against the file.
  void ReadHeader() override;
  // These files hold no preview: nothing.
  void ReadPreview() override;
  // Tables, layouts, blocks, entities, then the items are loaded.
  void ReadContents() override;

  // The byte width of table-entry names.
  virtual int32_t GetNameFieldSize() const noexcept { return 32; }
  // An entity's line-type index: RC here, RS in R12.
  virtual int32_t ReadLineTypeIndex(TdwgCursor& C);

  // The entity records from Start to End into the current owners.
  void ReadEntities(uint64_t Start, uint64_t End);
  // A new block with its record, named Name (an existing block of that
  // name is taken), listed with the blocks.
  TqdDXFBlock* NewBlockRecord(const std::string& Name);
  // Makes layout Index current, creating layouts up to it.  Below 0 the
  // current layout stays; layouts are made up to MaxLayouts.
  void SelectLayout(int32_t Index);

  // The elevation stack holds four values; a fifth is a corrupt file.
  static constexpr int32_t MaxElevations = 4;
  static constexpr int32_t MaxLayouts = 256;
  static constexpr int32_t MaxDashes = 12;

  // What was read (tests look at these).
  const std::vector<TqdDXFBlock*>& GetLayoutBlocks() const noexcept { return LayoutBlocks; }
  int32_t GetCurrentLayout() const noexcept { return CurrentLayout; }
  int64_t GetTotalWork() const noexcept { return TotalWork; }

private:
  // Where reading stands: the position and the end of the area it is in.
  struct TPlace {
    uint64_t Pos;
    uint64_t End;
  };
  // What a record read at the top level or as a child gave.
  enum class TRecordKind { Item, Skipped, EndBlock, SeqEnd };

  const uint8_t* Bytes() const noexcept;
  uint64_t FileSize() const noexcept { return uint64_t(DecodedSize); }
  Tdwg12Descriptor ReadDescriptor(uint64_t At) const;
  void CheckDescriptor(const Tdwg12Descriptor& D, const char* Name) const;
  // A cursor over the table entry at Pos (Size bytes), after its flags and
  // name (which it returns).
  TdwgCursor EntryCursor(uint64_t Pos, uint16_t Size, uint8_t& Flags, std::string& Name);
  std::string ReadName(TdwgCursor& C);
  std::string ReadRSString(TdwgCursor& C);

  void ReadBlockRecords();
  void MakeLayouts();
  void ReadLineTypes();
  void ReadLayers();
  void ReadViewportRecords();
  void ReadBlocksSection();
  void FinishLayouts();
  void LoadItems();
  void LoadTree(TqdDXFEntity* Entity, int32_t Depth);

  // Reads the record at P.Pos and moves P past it (a jump moves P to its
  // target).  Parent: the group item that takes a child (nullptr at the top
  // level, where the current owner takes it); Depth 0 top level, 1 inside a
  // block, 2 among a polyline's or an insert's children.  InBlocks: the
  // record lies in the blocks section, where only blocks are taken.
  TRecordKind ReadRecord(TPlace& P, TqdDXFEntity* Parent, int32_t Depth, bool InBlocks);
  // A jump record at P.Pos: P moves to its target.
  void FollowJump(TPlace& P, const Tdwg12Record& R);
  // The record header at P.Pos, checked against P.End.
  Tdwg12Record ReadRecordHeader(const TPlace& P);
  // The common entity data into R; SelectSpace: a paper-space record
  // selects its layout (top-level records of the entity section).
  void ReadCommon(Tdwg12Record& R, bool SelectSpace);
  // The item a record makes (nullptr: the record is skipped).
  TqdDXFEntity* NewItem(const Tdwg12Record& R) const;
  void ApplyCommon(const Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadEntityData(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadText(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadAttribute(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadInsert(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadDimension(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadPolyline(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadVertex(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadViewport(Tdwg12Record& R, TqdDXFEntity* Item);
  void ReadViewportEED(Tdwg12Record& R, TqdDXFEntity* Item);
  // The block of a block index (the file's block records only).
  TqdDXFBlock* BlockByIndex(int32_t Index) const noexcept;
  TqdDXFBlock* BlockAt(uint64_t Offset) const noexcept;
  // The children of a group record until ENDBLK (blocks) or SEQEND.
  void ReadChildren(TPlace& P, TqdDXFEntity* Group, bool Block, bool InBlocks);
  // Two RD and the elevation on top of the stack as Z.
  TFPoint Read2D(TdwgCursor& C) const;
  // An extrusion when Stored, else (0, 0, 1).
  static TFPoint ReadExtrusion(TdwgCursor& C, bool Stored);
  // An RD pushed on the elevation stack; a fifth nested one is corrupt.
  void PushElevation(Tdwg12Record& R);
  void Progress(uint64_t Length);
  [[noreturn]] void Corrupt(const char* What, uint64_t Offset) const;

  std::vector<TqdDXFBlock*> Blocks;  // by block-record index
  // The block records of the file (the first entries of Blocks): the
  // blocks an insert may name.
  int32_t FileBlockRecords = 0;
  // The blocks by the offset of their BLOCK record (the first record that
  // names an offset has it).
  std::unordered_map<uint64_t, TqdDXFBlock*> BlockOffsets;
  std::vector<TqdDXFLayer*> Layers;
  std::vector<TqdDXFLineType*> LineTypes;
  std::vector<TqdDXFBlock*> LayoutBlocks;
  TqdDXFEntity* CurrentOwner = nullptr;
  int32_t CurrentLayout = 0;
  TqdDXFEntity* ActiveVport = nullptr;

  uint64_t EntitiesStart = 0, EntitiesEnd = 0, BlocksStart = 0, BlocksEnd = 0, ExtraStart = 0;
  Tdwg12Descriptor BlockRecordTable, LayerTable, LineTypeTable, ViewportTable;
  bool HasViewportTable = false;

  double Elevations[MaxElevations + 1] = {};
  int32_t ElevationDepth = 0;
  std::unordered_set<uint64_t> JumpTargets;
  int64_t TotalWork = 1;
  int64_t WorkDone = 0;
};

// R12 (AC1009): names of 34 bytes, line-type indexes RS.
class Tdwg12Reader : public Tdwg11Reader {
public:
  using Tdwg11Reader::Tdwg11Reader;
  int32_t GetNameFieldSize() const noexcept override { return 34; }
  int32_t ReadLineTypeIndex(TdwgCursor& C) override;
};

// The reader of a release: Tdwg11Reader before R12, Tdwg12Reader for R12,
// TdwgReader from R13 on.
std::unique_ptr<TdwgReader> NewDWGReader(TqdDWGVersion Version, TqdDXFConverter* Converter, TStream* Stream);

}  // namespace qd
