// Object loading: drawings of fixture objects built here (read by fixture
// reader classes through a table of their own) for the order of loading,
// owners loaded on demand, merged table entries, failures and nesting; and
// damaged copies of a real drawing for the summary exception.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_attrib.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_tables.h"
#include "dwg/DWG_bits.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_types.h"
#include "dwg/support/BitWriter.h"
#include "dwg/support/DwgTestFiles.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

using test::TBitWriter;

// ---------------------------------------------------------------- fixture objects

// What the fixture readers saw, in order.
struct TLog {
  std::vector<uint64_t> Order;
  std::map<uint64_t, int> Reads;
  std::map<uint64_t, TqdDXFEntity*> Refs;
};
TLog* Log = nullptr;

// Behaviour flags of a fixture object.
constexpr uint32_t fThrowRead = 1;      // ReadData raises EConvertError
constexpr uint32_t fThrowRegister = 2;  // AddToConverter raises EConvertError
constexpr uint32_t fMerge = 4;          // merges into the layer table by name
constexpr uint32_t fNoOwner = 8;        // GetOwner gives no owner
constexpr uint32_t fNotesNext = 16;     // notes its next handle as an entity's link
constexpr uint32_t fOwnedList = 32;     // a list of owned handles follows (BL count, H each;
                                        // before R2004 the first and the last)
constexpr uint32_t fInBlocks = 64;      // its owner is the document's block table

// Fields: BL flags, H owner, H next entity, H a reference resolved in Link,
// TV a name; with fOwnedList an owned list as the reader's own
// (TdwgObject::ReadOwnedRange).  The owner is the object of the owner
// handle, else the model layout's block.
class TFixtureReader : public TdwgObject {
public:
  TFixtureReader(TdwgReader* R, TdwgObject* O) : TdwgObject(R, O) {}

  void ReadData(TdwgCursor& C) override {
    if (Log != nullptr) {
      Log->Order.push_back(Handle);
      ++Log->Reads[Handle];
    }
    Flags = ReadBL(C);
    OwnerHandle = ReadHandle(C);
    NextHandle = ReadHandle(C);
    RefHandle = ReadHandle(C);
    ReadText(C, Name);
    if ((Flags & fOwnedList) != 0) {
      OwnedCount = int32_t(ReadBL(C));
      ReadOwnedRange(C, 0);
    }
    if ((Flags & fThrowRead) != 0) throw EConvertError("fixture read");
    if (!Name.empty() && Item != nullptr) Item->SetName(Name);
    // As an entity reader: the link is known once the record is read.
    if ((Flags & fNotesNext) != 0) {
      Reader->NoteNextInList(Handle, NextHandle);
      Reader->NoteOwnerInFile(Handle, OwnerHandle != 0 ? OwnerHandle : TdwgReader::SpaceOwner);
    }
  }
  void Link() override {
    if (RefHandle != 0 && Log != nullptr) Log->Refs[Handle] = Reader->ObjectByHandle(this, RefHandle);
  }
  TqdDXFEntity* GetOwner() override {
    TqdDXFEntity* Result = nullptr;
    TqdDXFConverter* Doc = Reader->GetConverter();
    if ((Flags & fMerge) != 0) {
      TqdDXFEntity* Table = Doc->GetTable(tiLayers);
      Reader->MergeWithTableEntry(Table, Item);
      Result = Table;
    } else if ((Flags & fInBlocks) != 0) {
      Result = Doc->GetTable(tiBlocks);
    } else if (OwnerHandle != 0) {
      Result = Reader->ObjectByHandle(this, OwnerHandle);
    } else if ((Flags & fNoOwner) == 0) {
      Result = Doc->GetLayout(0)->GetBlock();
    }
    Reader->NextEntityHandle = NextHandle;
    return Result;
  }
  void AddToConverter() override {
    if ((Flags & fThrowRegister) != 0) throw EConvertError("fixture register");
    TdwgObject::AddToConverter();
  }

  uint32_t Flags = 0;
  uint64_t OwnerHandle = 0;
  uint64_t NextHandle = 0;
  uint64_t RefHandle = 0;
  std::string Name;
};

// Reads nothing of its own and has no owner: every object of a real
// drawing is framed, its extended data passed and its item dropped.
class TPlainReader : public TdwgObject {
public:
  TPlainReader(TdwgReader* R, TdwgObject* O) : TdwgObject(R, O) {}
};

constexpr int32_t tyPoint = 19;   // a point item
constexpr int32_t tyBlock = 49;   // a block item (a container)
constexpr int32_t tyLayer = 51;   // a layer item
// Owners of their own kind of child, and the children.
constexpr int32_t tyAttrib = 2;
constexpr int32_t tyInsert = 7;
constexpr int32_t tyMInsert = 8;
constexpr int32_t tyVertex = 10;
constexpr int32_t tyMVertex = 11;
constexpr int32_t tyPolyline = 15;
constexpr int32_t tyDimension = 20;
constexpr int32_t tyMLine = 47;

const TdwgTypeTable& FixtureTable() {
  static const TdwgTypeTable Table = [] {
    TdwgTypeTable T{};
    T[tyPoint] = DWGTypeEntryOf<TFixtureReader, TqdDXFPoint>();
    T[tyBlock] = DWGTypeEntryOf<TFixtureReader, TqdDXFBlock>();
    T[tyLayer] = DWGTypeEntryOf<TFixtureReader, TqdDXFLayer>();
    T[tyAttrib] = DWGTypeEntryOf<TFixtureReader, TqdDXFAttrib>();
    T[tyInsert] = DWGTypeEntryOf<TFixtureReader, TqdDXFInsert>();
    T[tyMInsert] = DWGTypeEntryOf<TFixtureReader, TqdCADMInsert>();
    T[tyVertex] = DWGTypeEntryOf<TFixtureReader, TqdDXFVertex>();
    T[tyMVertex] = DWGTypeEntryOf<TFixtureReader, TqdMVertex>();
    T[tyPolyline] = DWGTypeEntryOf<TFixtureReader, TqdDXFPolyline>();
    T[tyDimension] = DWGTypeEntryOf<TFixtureReader, TqdDXFDimension>();
    T[tyMLine] = DWGTypeEntryOf<TFixtureReader, TqdCADMLine>();
    return T;
  }();
  return Table;
}

const TdwgTypeTable& PlainTable() {
  static const TdwgTypeTable Table = [] {
    TdwgTypeTable T{};
    for (auto& E : T) E = DWGTypeEntryOf<TPlainReader, TqdDXFPoint>();
    return T;
  }();
  return Table;
}

struct TObj {
  uint64_t Handle;
  int32_t Type = tyPoint;
  uint32_t Flags = 0;
  uint64_t Owner = 0;
  uint64_t Next = 0;
  uint64_t Ref = 0;
  std::string Name{};
  std::vector<uint64_t> Owned{};
};

void PutBS(TBitWriter& W, int32_t V) { W.Bits(0, 2).LE(uint16_t(V), 2); }
void PutBL(TBitWriter& W, uint32_t V) { W.Bits(0, 2).LE(V, 4); }
// A hard pointer (code 5) with its value's bytes, the most significant first.
void PutH(TBitWriter& W, uint64_t V) {
  uint8_t Bytes[8];
  int N = 0;
  for (uint64_t X = V; X != 0; X >>= 8) Bytes[N++] = uint8_t(X);
  W.RC(uint8_t(0x50 | N));
  while (N > 0) W.RC(Bytes[--N]);
}

// An R2000 object: MS size, BS type, RL data bits, own handle, no extended
// data, the fixture fields.
std::vector<uint8_t> EncodeObject(const TObj& O) {
  TBitWriter Rest;
  PutH(Rest, O.Handle);
  PutBS(Rest, 0);  // no extended data
  PutBL(Rest, O.Flags);
  PutH(Rest, O.Owner);
  PutH(Rest, O.Next);
  PutH(Rest, O.Ref);
  PutBS(Rest, int32_t(O.Name.size()));
  for (char Ch : O.Name) Rest.RC(uint8_t(Ch));
  if ((O.Flags & fOwnedList) != 0) {
    PutBL(Rest, uint32_t(O.Owned.size()));
    for (const uint64_t H : O.Owned) PutH(Rest, H);
  }
  TBitWriter Head;
  PutBS(Head, O.Type);
  const uint64_t Bits = Head.BitCount() + 32 + Rest.BitCount();
  TBitWriter W;
  W.Append(Head).LE(uint32_t(Bits), 4).Append(Rest).Align();
  std::vector<uint8_t> Out;
  Out.push_back(uint8_t(W.Bytes.size()));
  Out.push_back(uint8_t(W.Bytes.size() >> 8));
  Out.insert(Out.end(), W.Bytes.begin(), W.Bytes.end());
  return Out;
}

// A reader over data built in memory.  The owner of an object not loaded
// yet is its fixture field (points only).
class TTestReader : public TdwgReader {
public:
  explicit TTestReader(TqdDXFConverter* Doc) : TdwgReader(Doc, nullptr) {}
  void UseData(std::vector<uint8_t> Bytes) {
    Data = std::make_unique<TMemoryStream>(std::move(Bytes));
    DecodedStream = Data.get();
    DecodedSize = Data->GetSize();
  }
  uint64_t PeekEntityOwner(int32_t Index) override {
    TqdObjectsMapItem E{};
    ObjectsMap.GetItem(Index, E);
    TdwgObjectFrame Frame{};
    FrameObject(E.Offset, Frame);
    if (Frame.Type != tyPoint) return 0;
    TdwgCursor C = Frame.Data;
    ReadHandleRef(C, E.Handle);
    ReadBS(C);  // no extended data
    ReadBL(C);  // flags
    return ReadHandleRef(C, E.Handle);
  }

private:
  std::unique_ptr<TMemoryStream> Data;
};

// A document and a reader over fixture objects (their map in the order
// given, sorted by handle).
struct TFixture {
  explicit TFixture(const std::vector<TObj>& Objs = {})
      : Doc(TqdConverterRef::Adopt(new TqdDWGConverter())), Reader(Doc.Get()) {
    Log = &Seen;
    std::vector<uint8_t> Bytes(16, 0);
    for (const TObj& O : Objs) {
      Reader.ObjectsMap.Add(int32_t(Bytes.size()), nullptr, O.Handle);
      const std::vector<uint8_t> E = EncodeObject(O);
      Bytes.insert(Bytes.end(), E.begin(), E.end());
    }
    Reader.ObjectsMap.Sort();
    Data = Bytes;
    Reader.UseData(std::move(Bytes));
    Reader.Version = acR2000;
    Reader.TypeTable = &FixtureTable();
  }
  ~TFixture() { Log = nullptr; }
  TqdDXFBlock* ModelBlock() { return Doc.Get()->GetLayout(0)->GetBlock(); }
  // The message of the exception ReadContents raises ("" when none).
  template <class E>
  std::string ReadFails() {
    try {
      Reader.ReadContents();
    } catch (const E& X) {
      return X.GetMessage();
    }
    return "";
  }

  // The offset of map entry Index and the bit where its object's fields
  // begin (after the type and the stored size).
  int32_t OffsetOf(int32_t Index) const {
    TqdObjectsMapItem E{};
    Reader.ObjectsMap.GetItem(Index, E);
    return E.Offset;
  }
  uint64_t DataBitOf(int32_t Index) const {
    TdwgObjectFrame Frame{};
    Reader.FrameObject(OffsetOf(Index), Frame);
    return Frame.Data.Pos;
  }

  TLog Seen;
  TqdConverterRef Doc;
  TTestReader Reader;
  std::vector<uint8_t> Data;
};

// The bits of W written over Bytes from bit Pos on.
void Overlay(std::vector<uint8_t>& Bytes, uint64_t Pos, const TBitWriter& W) {
  for (uint64_t I = 0; I < W.BitCount(); ++I, ++Pos) {
    const uint8_t Mask = uint8_t(0x80u >> (Pos % 8));
    if (((W.Bytes[I / 8] >> (7 - I % 8)) & 1u) != 0)
      Bytes[Pos / 8] |= Mask;
    else
      Bytes[Pos / 8] &= uint8_t(~Mask);
  }
}

// ---------------------------------------------------------------- order and on-demand loading

TEST(DWGLoader, FollowsTheEntityChainBeforeTheMapOrder) {
  // The map lists 10, 11, 12, 13; the chain says 10, 12, 11.
  TFixture F({{0x10, tyPoint, 0, 0, 0x12}, {0x11}, {0x12, tyPoint, 0, 0, 0x11}, {0x13}});
  std::vector<TProgressStage> Stages;
  int32_t LastDone = -1;
  F.Reader.OnProgress = [&](TProgressStage S, int32_t Done, int32_t Total) {
    Stages.push_back(S);
    LastDone = Done;
    EXPECT_EQ(Total, 4);
  };
  F.Reader.ReadContents();
  EXPECT_EQ(F.Seen.Order, (std::vector<uint64_t>{0x10, 0x12, 0x11, 0x13}));
  EXPECT_EQ(F.ModelBlock()->GetCount(), 4);
  ASSERT_GE(Stages.size(), 2u);
  EXPECT_EQ(Stages.front(), TProgressStage::Starting);
  EXPECT_EQ(Stages.back(), TProgressStage::Ending);
  EXPECT_EQ(LastDone, 4);
}

// Objects load by handle (and on demand), but the blocks end in the order
// of the file's lists: up to R2000 the entities' next links, from R2004
// the owner's list of owned handles.  Here both say 13, 10, 12, 11, which
// the walk meets as 10, 11, 12, 13; a ring (14, 15) without a first entity
// stays behind the chain as loaded.
TEST(DWGLoader, BlocksTakeTheOrderOfTheFilesLists) {
  {
    SCOPED_TRACE("next links");
    TFixture F({{0x10, tyPoint, fNotesNext, 0, 0x12},
                {0x11, tyPoint, fNotesNext},
                {0x12, tyPoint, fNotesNext, 0, 0x11},
                {0x13, tyPoint, fNotesNext, 0, 0x10},
                {0x14, tyPoint, fNotesNext, 0, 0x15},
                {0x15, tyPoint, fNotesNext, 0, 0x14}});
    F.Reader.ReadContents();
    std::vector<uint64_t> Order;
    for (int32_t I = 0; I < F.ModelBlock()->GetCount(); ++I) Order.push_back(F.ModelBlock()->GetEntity(I)->GetHandle());
    EXPECT_EQ(Order, (std::vector<uint64_t>{0x13, 0x10, 0x12, 0x11, 0x14, 0x15}));
  }
  {
    SCOPED_TRACE("owned list");
    TObj List{0x20, tyPoint, fOwnedList | fNoOwner};
    List.Owned = {0x13, 0x10, 0x12, 0x11};
    TFixture F({{0x10}, {0x11}, {0x12}, {0x13}, List});
    F.Reader.Version = acR2004;
    F.Reader.ReadContents();
    std::vector<uint64_t> Order;
    for (int32_t I = 0; I < F.ModelBlock()->GetCount(); ++I) Order.push_back(F.ModelBlock()->GetEntity(I)->GetHandle());
    EXPECT_EQ(Order, (std::vector<uint64_t>{0x13, 0x10, 0x12, 0x11}));
  }
}

// The rules of the order where the links disagree, each with the model
// block's order it gives (the walk loads by handle, following a link only
// to an object not loaded yet):
struct TLinkCase {
  const char* What;
  std::vector<TObj> Objs;
  std::vector<uint64_t> Want;
};

TEST(DWGLoader, BlockOrderWhereTheLinksDisagree) {
  constexpr uint64_t Far = uint64_t(1) << 32;
  const TLinkCase Cases[] = {
      // 12 and 13 both name 10: the first child naming it takes it; 13
      // starts a chain of its own.
      {"two links to one child",
       {{0x10, tyPoint, fNotesNext},
        {0x11, tyPoint, fNotesNext},
        {0x12, tyPoint, fNotesNext, 0, 0x10},
        {0x13, tyPoint, fNotesNext, 0, 0x10}},
       {0x11, 0x12, 0x10, 0x13}},
      // A link to itself names nothing, so 11 starts its own chain.
      {"a link to itself",
       {{0x10, tyPoint, fNotesNext}, {0x11, tyPoint, fNotesNext, 0, 0x11}, {0x12, tyPoint, fNotesNext, 0, 0x10}},
       {0x11, 0x12, 0x10}},
      // A link to no child of the block (an object the map lacks, an
      // object of no block) ends the chain.
      {"links out of the block",
       {{0x0F, tyPoint, fNoOwner},
        {0x10, tyPoint, fNotesNext},
        {0x11, tyPoint, fNotesNext, 0, 0x99},
        {0x12, tyPoint, fNotesNext, 0, 0x0F},
        {0x13, tyPoint, fNotesNext, 0, 0x10}},
       {0x11, 0x12, 0x13, 0x10}},
      // Handles far above the others (found above the map's direct table).
      {"handles far apart",
       {{0x10, tyPoint, fNotesNext},
        {0x11, tyPoint, fNotesNext, 0, Far},
        {Far, tyPoint, fNotesNext},
        {Far + 1, tyPoint, fNotesNext, 0, 0x10}},
       {0x11, Far, Far + 1, 0x10}},
  };
  for (const TLinkCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TFixture F(C.Objs);
    F.Reader.ReadContents();
    std::vector<uint64_t> Order;
    for (int32_t I = 0; I < F.ModelBlock()->GetCount(); ++I) Order.push_back(F.ModelBlock()->GetEntity(I)->GetHandle());
    EXPECT_EQ(Order, C.Want);
  }
}

// R13 to R2000: a block names its first and last entity, and the
// entities' next links give the rest.  The chain runs in any order of the
// handles, also through the entity whose owner lookup loads the block
// (met first by the walk in map order when the block's handle is above
// its entities').  Where it breaks, the map entries from the first entity
// on follow in map order (each chain met there followed) up to the last
// entity, then the block's entities that nothing reached, in map order,
// and the load leaves a note; after loading the block takes the order of
// the links that hold.  Each case: the block's first and last entity, the
// links (entity -> next, none where not given), where the block's handle
// stands, the block's entities in the order the load leaves them and the
// note ("" for none).  Entities 0x16 and 0x17 are block 0x20's, whose
// chain is whole: no walk of the other block takes them.
struct TChainCase {
  const char* What;
  uint64_t First, Last;
  std::vector<std::pair<uint64_t, uint64_t>> Links;
  uint64_t BlockHandle;
  std::vector<uint64_t> Want;
  std::string Note;
};

TEST(DWGLoader, OwnedChainsLoadWholeInTheirOrderAndDamagedOnesEnd) {
  constexpr uint64_t Above = 0x30, Below = 0x08;
  const std::vector<std::pair<uint64_t, uint64_t>> Shuffled{{0x13, 0x10}, {0x10, 0x15}, {0x15, 0x11},
                                                            {0x11, 0x14}, {0x14, 0x12}, {0x12, 0}};
  const TChainCase Cases[] = {
      {"block above its entities", 0x13, 0x12, Shuffled, Above, {0x13, 0x10, 0x15, 0x11, 0x14, 0x12}, ""},
      {"block below its entities", 0x13, 0x12, Shuffled, Below, {0x13, 0x10, 0x15, 0x11, 0x14, 0x12}, ""},
      {"reversed", 0x15, 0x10,
       {{0x15, 0x14}, {0x14, 0x13}, {0x13, 0x12}, {0x12, 0x11}, {0x11, 0x10}, {0x10, 0}}, Above,
       {0x15, 0x14, 0x13, 0x12, 0x11, 0x10}, ""},
      // Damaged: the walk ends wherever the chain breaks, and the map
      // order from the first entity takes what the chain did not reach;
      // the chain from the first entity keeps its place up to the break,
      // and the note counts every entity it did not bring.
      {"a ring", 0x10, 0x15, {{0x10, 0x11}, {0x11, 0x12}, {0x12, 0x10}}, Above,
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15},
       "DWG entity chain of $30 breaks after $12: 3 entities taken by their owner handle"},
      {"a link to itself", 0x10, 0x15, {{0x10, 0x14}, {0x12, 0x12}}, Above, {0x10, 0x14, 0x11, 0x12, 0x13, 0x15},
       "DWG entity chain of $30 breaks after $14: 4 entities taken by their owner handle"},
      {"a link out of the map", 0x10, 0x15, {{0x10, 0x99}, {0x12, 0x11}, {0x14, 0x13}}, Above,
       {0x10, 0x12, 0x11, 0x14, 0x13, 0x15},
       "DWG entity chain of $30 breaks after $10: 5 entities taken by their owner handle"},
      {"a link to an object that is no entity", 0x10, 0x15, {{0x10, 0x40}, {0x12, 0x11}}, Above,
       {0x10, 0x12, 0x11, 0x13, 0x14, 0x15},
       "DWG entity chain of $30 breaks after $10: 5 entities taken by their owner handle"},
      {"a link to the other block's entity", 0x10, 0x15, {{0x10, 0x11}, {0x11, 0x16}}, Below,
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15},
       "DWG entity chain of $8 breaks after $11: 4 entities taken by their owner handle"},
      // The map order up to the last entity reaches nothing here: the
      // block's other entities are taken by their owner handle, and the
      // one whose owner lookup loaded the block (0x10) counts with them.
      {"broken with the last before the first", 0x14, 0x11, {{0x14, 0x15}, {0x15, 0x99}}, Above,
       {0x14, 0x15, 0x10, 0x11, 0x12, 0x13},
       "DWG entity chain of $30 breaks after $15: 4 entities taken by their owner handle"},
      {"broken at once, the last before the first", 0x15, 0x10, {{0x15, 0x16}}, Below,
       {0x15, 0x10, 0x11, 0x12, 0x13, 0x14},
       "DWG entity chain of $8 breaks after $15: 5 entities taken by their owner handle"},
  };
  for (const TChainCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<TObj> Objs;
    for (uint64_t H = 0x10; H <= 0x15; ++H) {
      TObj E{H, tyPoint, fNotesNext, C.BlockHandle};
      for (const auto& [From, To] : C.Links)
        if (From == H) E.Next = To;
      Objs.push_back(E);
    }
    TObj Block{C.BlockHandle, tyBlock, fOwnedList | fInBlocks, 0, 0, 0, "CHAINED"};
    Block.Owned = {C.First, C.Last};
    Objs.push_back(Block);
    Objs.push_back(TObj{0x16, tyPoint, fNotesNext, 0x20, 0x17});
    Objs.push_back(TObj{0x17, tyPoint, fNotesNext, 0x20});
    TObj Other{0x20, tyBlock, fOwnedList | fInBlocks, 0, 0, 0, "OTHER"};
    Other.Owned = {0x16, 0x17};
    Objs.push_back(Other);
    // The object a link names that is no entity: a layer.
    Objs.push_back(TObj{0x40, tyLayer, fMerge, 0, 0, 0, "CHAIN"});
    TFixture F(Objs);
    F.Reader.ReadContents();
    const auto HandlesOf = [&](uint64_t Handle) {
      std::vector<uint64_t> R;
      if (const TqdDXFEntity* B = F.Reader.ObjectByHandle(nullptr, Handle))
        for (int32_t I = 0; I < B->GetCount(); ++I) R.push_back(B->GetEntity(I)->GetHandle());
      return R;
    };
    EXPECT_EQ(HandlesOf(C.BlockHandle), C.Want);
    EXPECT_EQ(HandlesOf(0x20), (std::vector<uint64_t>{0x16, 0x17}));
    EXPECT_EQ(F.Reader.LoadNotes, C.Note.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Note});
    // Every object read once.
    for (const TObj& O : Objs) EXPECT_EQ(F.Seen.Reads[O.Handle], 1) << std::hex << O.Handle;
  }
}

// A map that names an owner twice (two entries of one handle, each with a
// record of the block) has its chain walked once: a whole chain leaves no
// note, a broken one its one note.
TEST(DWGLoader, AnOwnerTheMapNamesTwiceLeavesOneNoteAtMost) {
  for (const bool Broken : {false, true}) {
    SCOPED_TRACE(Broken ? "broken chain" : "whole chain");
    TObj Block{0x30, tyBlock, fOwnedList | fInBlocks, 0, 0, 0, "TWICE"};
    Block.Owned = {0x10, 0x13};
    const std::vector<TObj> Objs{{0x10, tyPoint, fNotesNext, 0x30, 0x11},
                                 {0x11, tyPoint, fNotesNext, 0x30, Broken ? uint64_t(0x99) : uint64_t(0x12)},
                                 {0x12, tyPoint, fNotesNext, 0x30, 0x13},
                                 {0x13, tyPoint, fNotesNext, 0x30},
                                 Block,
                                 Block};
    TFixture F(Objs);
    ASSERT_EQ(F.Reader.ObjectsMap.GetCount(), 6);
    F.Reader.ReadContents();
    EXPECT_EQ(F.Reader.LoadNotes,
              Broken ? std::vector<std::string>{"DWG entity chain of $30 breaks after $11: 2 entities taken by their "
                                                "owner handle"}
                     : std::vector<std::string>{});
    // The entities in the blocks of both records together, each once.
    std::vector<uint64_t> Held;
    for (const TqdDXFEntity* B : F.Doc.Get()->GetTable(tiBlocks)->GetItems())
      for (int32_t I = 0; I < B->GetCount(); ++I) Held.push_back(B->GetEntity(I)->GetHandle());
    EXPECT_EQ(Held, (std::vector<uint64_t>{0x10, 0x11, 0x12, 0x13}));
    for (uint64_t H = 0x10; H <= 0x13; ++H) EXPECT_EQ(F.Seen.Reads[H], 1) << std::hex << H;
  }
}

// Block A's chain breaks at once, and the map order from its first entity
// to its last runs through the entities of block C, whose handle is above
// them and whose chain runs against the map: the entity A's walk takes
// first loads C, whose chain goes on through that entity (taken by A's
// walk in map order, not along a chain) and gives C whole.
TEST(DWGLoader, AnOwnersChainRunsThroughAnEntityAnotherWalkTookInMapOrder) {
  TObj A{0x08, tyBlock, fOwnedList | fInBlocks, 0, 0, 0, "A"};
  A.Owned = {0x10, 0x18};
  TObj C{0x30, tyBlock, fOwnedList | fInBlocks, 0, 0, 0, "C"};
  C.Owned = {0x14, 0x13};
  const std::vector<TObj> Objs{A,
                               {0x10, tyPoint, fNotesNext, 0x08, 0x99},
                               {0x11, tyPoint, fNotesNext, 0x30, 0x12},
                               {0x12, tyPoint, fNotesNext, 0x30, 0x13},
                               {0x13, tyPoint, fNotesNext, 0x30},
                               {0x14, tyPoint, fNotesNext, 0x30, 0x11},
                               {0x18, tyPoint, fNotesNext, 0x08},
                               C};
  TFixture F(Objs);
  F.Reader.ReadContents();
  const auto HandlesOf = [&](uint64_t Block) {
    std::vector<uint64_t> R;
    if (const TqdDXFEntity* B = F.Reader.ObjectByHandle(nullptr, Block))
      for (int32_t I = 0; I < B->GetCount(); ++I) R.push_back(B->GetEntity(I)->GetHandle());
    return R;
  };
  EXPECT_EQ(HandlesOf(0x30), (std::vector<uint64_t>{0x14, 0x11, 0x12, 0x13}));
  EXPECT_EQ(HandlesOf(0x08), (std::vector<uint64_t>{0x10, 0x18}));
  for (const TObj& O : Objs) EXPECT_EQ(F.Seen.Reads[O.Handle], 1) << std::hex << O.Handle;
}

TEST(DWGLoader, StoppedLoadingLeavesTheRestWithoutError) {
  TFixture F({{0x10}, {0x11}, {0x12}, {0x13}});
  // Stopped while the second object loads: it completes, nothing follows.
  F.Reader.OnProgress = [&](TProgressStage, int32_t Done, int32_t) {
    if (Done == 1) F.Doc.Get()->StopLoading();
  };
  EXPECT_NO_THROW(F.Reader.ReadContents());
  EXPECT_EQ(F.Seen.Order, (std::vector<uint64_t>{0x10, 0x11}));
  EXPECT_EQ(F.ModelBlock()->GetCount(), 2);
}

TEST(DWGLoader, ObjectRequestedByHandleLoadsOnceAndReferencesResolve) {
  // 0x20 refers to 0x30 before the walk reaches it, 0x30 back to 0x20
  // (still loading then), and 0x40 to a handle the map lacks.
  TFixture F({{0x20, tyPoint, 0, 0, 0, 0x30}, {0x30, tyPoint, 0, 0, 0, 0x20}, {0x40, tyPoint, 0, 0, 0, 0x99}});
  F.Reader.ReadContents();
  EXPECT_EQ(F.Seen.Reads[0x30], 1);
  EXPECT_EQ(F.Seen.Order, (std::vector<uint64_t>{0x20, 0x30, 0x40}));
  TqdDXFEntity* A = F.Reader.ObjectByHandle(nullptr, 0x20);
  TqdDXFEntity* B = F.Reader.ObjectByHandle(nullptr, 0x30);
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(F.Seen.Refs[0x20], B);
  EXPECT_EQ(F.Seen.Refs[0x30], A);
  EXPECT_EQ(F.Seen.Refs[0x40], nullptr);
  EXPECT_EQ(A->GetHandle(), 0x20u);
  // 0x30 was placed first, while 0x20 was linking.
  EXPECT_EQ(F.ModelBlock()->IndexOfEntity(B), 0);
  EXPECT_EQ(F.ModelBlock()->IndexOfEntity(A), 1);
}

TEST(DWGLoader, OwnerLoadedOnDemandTakesTheAskingObjectOnce) {
  // 0x30 belongs to the block object 0x40, which the walk reaches later.
  TFixture F({{0x30, tyPoint, 0, 0x40}, {0x40, tyBlock}});
  F.Reader.ReadContents();
  TqdDXFEntity* Owner = F.Reader.ObjectByHandle(nullptr, 0x40);
  TqdDXFEntity* Child = F.Reader.ObjectByHandle(nullptr, 0x30);
  ASSERT_NE(Owner, nullptr);
  ASSERT_NE(Child, nullptr);
  ASSERT_EQ(Owner->GetCount(), 1);
  EXPECT_EQ(Owner->GetEntity(0), Child);
  ASSERT_EQ(F.ModelBlock()->GetCount(), 1);
  EXPECT_EQ(F.ModelBlock()->GetEntity(0), Owner);
  EXPECT_EQ(F.Seen.Reads[0x40], 1);
}

TEST(DWGLoader, ObjectsWithoutOwnerOrReaderAreDroppedAndNotLoadedAgain) {
  // 0x50 has no owner (its item is freed), 0x51 is of a type without a
  // reader; 0x52 refers to both.
  TFixture F({{0x50, tyPoint, fNoOwner}, {0x51, 3}, {0x52, tyPoint, 0, 0, 0, 0x50}});
  F.Reader.ReadContents();
  EXPECT_EQ(F.Reader.ObjectByHandle(nullptr, 0x50), nullptr);
  EXPECT_EQ(F.Reader.ObjectByHandle(nullptr, 0x51), nullptr);
  EXPECT_EQ(F.Seen.Refs[0x52], nullptr);
  EXPECT_EQ(F.Seen.Reads[0x50], 1);
  EXPECT_EQ(F.ModelBlock()->GetCount(), 1);
}

// ---------------------------------------------------------------- replaced items

TEST(DWGLoader, MergedTableEntryReplacesTheItemForLaterReferences) {
  // 0x60 is a layer "0", which the document has: the existing layer takes
  // its handle and stands for it; 0x61 refers to it afterwards.
  TFixture F({{0x60, tyLayer, fMerge, 0, 0, 0, "0"}, {0x61, tyPoint, 0, 0, 0, 0x60}});
  TqdDXFEntity* Existing = F.Doc.Get()->LayerByName("0");
  const int32_t Layers = F.Doc.Get()->GetTableCount(tiLayers);
  F.Reader.ReadContents();
  EXPECT_EQ(F.Reader.ObjectByHandle(nullptr, 0x60), Existing);
  EXPECT_EQ(F.Seen.Refs[0x61], Existing);
  EXPECT_EQ(Existing->GetHandle(), 0x60u);
  EXPECT_EQ(F.Doc.Get()->GetTableCount(tiLayers), Layers);
}

TEST(DWGLoader, ReplaceItemUpdatesMapAndPendingLists) {
  TFixture F({TObj{0x70}});
  F.Reader.ReadContents();
  TqdDXFEntity* Old = F.Reader.ObjectByHandle(nullptr, 0x70);
  ASSERT_NE(Old, nullptr);
  F.Reader.AddPendingInsert(Old);
  auto New = std::make_unique<TqdDXFPoint>();
  New->SetHandle(0x70);
  F.ModelBlock()->RemoveEntity(Old);
  F.Reader.ReplaceItem(Old, New.get());
  delete Old;
  EXPECT_EQ(F.Reader.ObjectByHandle(nullptr, 0x70), New.get());
  ASSERT_EQ(F.Reader.PendingInserts.size(), 1u);
  EXPECT_EQ(F.Reader.PendingInserts[0], New.get());
}

// ---------------------------------------------------------------- failures

TEST(DWGLoader, FailedObjectEndsInOneSummaryException) {
  // The third object raises in ReadData; the rest is not loaded, the
  // blocks are cleared and the exception's class, the object's type and
  // handle and the failure's own message are named.
  TFixture F({{0x2F1}, {0x2F2}, {0x2F3, tyPoint, fThrowRead}, {0x2F4}, {0x2F5}});
  EXPECT_EQ(F.ReadFails<EConvertError>(), "EConvertError: LINE, handle $2F3: fixture read");
  EXPECT_EQ(F.Seen.Order, (std::vector<uint64_t>{0x2F1, 0x2F2, 0x2F3}));
  EXPECT_EQ(F.ModelBlock()->GetCount(), 0);
}

TEST(DWGLoader, FailedRegistrationTakesTheItemOutOfItsOwnerBeforeFreeingIt) {
  // The owner (the model block, cleared and freed with its children when
  // the exception is raised) keeps no pointer to the freed point: ASan
  // reports the dangling child or a second free otherwise.
  TFixture F({{0x80}, {0x81, tyPoint, fThrowRegister}, {0x82}});
  EXPECT_EQ(F.ReadFails<EConvertError>(), "EConvertError: LINE, handle $81: fixture register");
  EXPECT_EQ(F.Seen.Reads.count(0x82), 0u);
  EXPECT_EQ(F.ModelBlock()->GetCount(), 0);
}

// An owner and the kind of child it holds in a list of its own (a block
// holds its entities in the group's list).
struct TOwnerKind {
  const char* Name;
  int32_t Owner, Child;
};

const TOwnerKind OwnerKinds[] = {
    {"block", tyBlock, tyPoint},          {"insert", tyInsert, tyAttrib},
    {"multiple insert", tyMInsert, tyAttrib}, {"dimension", tyDimension, tyAttrib},
    {"polyline", tyPolyline, tyVertex},   {"multiline", tyMLine, tyMVertex},
};

// What a load of fixture objects left, as text: the summary exception's
// message (empty when none); the model block's entities, each with the
// handles of its children in brackets; and, after a load without error,
// the handles whose map entries still give an object.
std::string LoadOutcome(TFixture& F) {
  std::string Out = F.ReadFails<Exception>();
  const auto Hex = [](uint64_t H) {
    char B[24];
    std::snprintf(B, sizeof(B), "%llX", static_cast<unsigned long long>(H));
    return std::string(B);
  };
  Out += " | model:";
  const TqdDXFBlock* Model = F.ModelBlock();
  for (int32_t I = 0; I < Model->GetCount(); ++I) {
    const TqdDXFEntity* E = Model->GetEntity(I);
    Out += " " + Hex(E->GetHandle()) + "[";
    for (int32_t K = 0; K < E->GetCount(); ++K) Out += (K > 0 ? " " : "") + Hex(E->GetEntity(K)->GetHandle());
    Out += "]";
  }
  if (!F.Reader.HasObjectError()) {
    Out += " | mapped:";
    for (int32_t I = 0; I < F.Reader.ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Entry{};
      F.Reader.ObjectsMap.GetItem(I, Entry);
      if (Entry.Obj != nullptr) Out += " " + Hex(Entry.Handle);
    }
  }
  return Out;
}

// The outcome of loading Objs, first in a child process whose processor
// time is limited (a load that never ends fails there), then here, where
// the sanitizers see the whole load and its end.
void ExpectLoadOutcome(const std::vector<TObj>& Objs, const std::string& Want) {
  const auto Load = [&Objs] {
    TFixture F(Objs);
    return LoadOutcome(F);
  };
  const std::string InChild = test::RunWithCpuLimit(60, Load);
  EXPECT_EQ(InChild, Want);
  if (InChild != Want) return;
  TFixture F(Objs);
  EXPECT_EQ(LoadOutcome(F), Want);
  for (const TObj& O : Objs) EXPECT_LE(F.Seen.Reads[O.Handle], 1) << std::hex << O.Handle;
}

// An owner loaded on demand by its child's owner lookup takes the child
// in, and then goes itself (it has no owner, or its registration fails)
// while the child is still loading: the child leaves the owner before the
// owner is freed and goes back to its own load, which frees it as an item
// without owner.  For every kind of owner.
TEST(DWGLoader, AnOwnerDiscardedWhileItsChildLoadsLetsTheChildGo) {
  for (const TOwnerKind& K : OwnerKinds) {
    SCOPED_TRACE(K.Name);
    {
      SCOPED_TRACE("the owner has no owner");
      ExpectLoadOutcome({{0x10, K.Child, 0, 0x20}, {0x20, K.Owner, fNoOwner}, {0x30}},
                        " | model: 30[] | mapped: 30");
    }
    {
      SCOPED_TRACE("the owner's registration fails");
      TqdConverterRef Doc(TqdConverterRef::Adopt(new TqdDWGConverter()));
      TdwgReader Names(Doc.Get(), nullptr);
      ExpectLoadOutcome({{0x10, K.Child, 0, 0x20}, {0x20, K.Owner, fThrowRegister}, {0x30}},
                        "EConvertError: " + Names.TypeName(K.Owner) + ", handle $20: fixture register | model:");
    }
  }
}

// A child whose registration fails leaves the owner that took it before it
// is freed, for every kind of owner: the owner (freed with the model block
// when the exception is raised) keeps no pointer to it.
TEST(DWGLoader, FailedRegistrationTakesTheChildOutOfEveryKindOfOwner) {
  TqdConverterRef Doc(TqdConverterRef::Adopt(new TqdDWGConverter()));
  TdwgReader Names(Doc.Get(), nullptr);
  for (const TOwnerKind& K : OwnerKinds) {
    SCOPED_TRACE(K.Name);
    const std::string Want =
        "EConvertError: " + Names.TypeName(K.Child) + ", handle $11: fixture register | model:";
    // The child loads from the owner's list of what it owns (as the file
    // gives it), once the owner is placed.
    TObj Listing{0x10, K.Owner, fOwnedList};
    Listing.Owned = {0x11, 0x11};
    ExpectLoadOutcome({Listing, {0x11, K.Child, fThrowRegister, 0x10}, {0x12}}, Want);
    // The child loads on demand from the owner's own reference, while the
    // owner reads.
    ExpectLoadOutcome({{0x10, K.Owner, 0, 0, 0, 0x11}, {0x11, K.Child, fThrowRegister, 0x10}, {0x12}}, Want);
  }
}

// Damage to the second fixture object: its extended-data size (the BS
// after its own handle) becomes 00 + RS Size.
std::function<void(TFixture&, std::vector<uint8_t>&)> ExtendedDataSize(uint16_t Size) {
  return [Size](TFixture& F, std::vector<uint8_t>& B) {
    TBitWriter W;
    PutH(W, 0x91);
    W.Bits(0, 2).LE(Size, 2);
    Overlay(B, F.DataBitOf(1), W);
  };
}

TEST(DWGLoader, ObjectsOutsideTheirBytesFail) {
  // The second of three objects damaged; it fails and the third is not
  // loaded.
  struct TCase {
    const char* Name;
    std::function<void(TFixture&, std::vector<uint8_t>&)> Damage;
    // An object that cannot be framed has no type to name.
    const char* Message;
  };
  const std::vector<TCase> Cases = {
      {"size past the end",
       [](TFixture& F, std::vector<uint8_t>& B) {
         B[std::size_t(F.OffsetOf(1))] = 0xFF;  // MS 0x7FFF
         B[std::size_t(F.OffsetOf(1)) + 1] = 0x7F;
       },
       "EReadError: handle $91: DWG object lies outside the data"},
      {"stored bit size beyond the object",
       [](TFixture& F, std::vector<uint8_t>& B) {
         // The RL's high byte (just before the fields) becomes 0x7F.
         TBitWriter W;
         W.RC(0x7F);
         Overlay(B, F.DataBitOf(1) - 8, W);
       },
       "EReadError: handle $91: DWG object sizes do not fit the object"},
      {"negative extended-data size", ExtendedDataSize(0x8005),
       "EReadError: LINE, handle $91: DWG extended data size is invalid"},
      {"extended data past the object", ExtendedDataSize(0x0100),
       "EReadError: LINE, handle $91: DWG extended data size is invalid"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFixture F({{0x90}, {0x91}, {0x92}});
    std::vector<uint8_t> Bytes = F.Data;
    Case.Damage(F, Bytes);
    F.Reader.UseData(std::move(Bytes));
    EXPECT_EQ(F.ReadFails<EReadError>(), Case.Message);
    EXPECT_EQ(F.Seen.Reads.count(0x92), 0u);
    EXPECT_EQ(F.ModelBlock()->GetCount(), 0);
  }
}

TEST(DWGLoader, DeepOwnerChainFailsInsteadOfOverflowingTheStack) {
  // Object k belongs to object k + 1, 10,000 deep; each is loaded by its
  // child's owner lookup.
  std::vector<TObj> Objs;
  constexpr uint64_t First = 0x1000;
  constexpr int Count = 10000;
  for (int I = 0; I < Count; ++I)
    Objs.push_back({First + uint64_t(I), tyBlock, 0, I + 1 < Count ? First + uint64_t(I) + 1 : 0});
  TFixture F(Objs);
  const std::string Message = F.ReadFails<EdwgError>();
  // The object one past the deepest nesting allowed is the one that fails.
  char Expected[96];
  std::snprintf(Expected, sizeof(Expected), "EdwgError: BLOCK_HEADER, handle $%llX: DWG objects nest too deeply",
                static_cast<unsigned long long>(First + TdwgReader::MaxLoadDepth));
  EXPECT_EQ(Message, Expected);
  EXPECT_EQ(F.ModelBlock()->GetCount(), 0);
}

TEST(DWGLoader, SummaryExceptionKeepsTheRecordedClass) {
  TFixture F;
  F.Reader.RecordObjectError(EdwgError("first"), 0x12AB);
  F.Reader.RecordObjectError(EConvertError("second"), 0x1);
  EXPECT_TRUE(F.Reader.Terminated());
  try {
    F.Reader.RaiseObjectError();
    FAIL() << "no exception";
  } catch (const EdwgError& E) {
    EXPECT_STREQ(E.ClassName(), "EdwgError");
    EXPECT_EQ(E.GetMessage(), "EdwgError: handle $12AB: first");
  }
  TFixture G;
  G.Reader.RecordObjectError(EReadError("x"), 0);
  EXPECT_THROW(
      {
        try {
          G.Reader.RaiseObjectError();
        } catch (const EReadError& E) {
          EXPECT_EQ(E.GetMessage(), "EReadError: x");
          throw;
        }
      },
      EReadError);
}

// ---------------------------------------------------------------- pending blocks

TEST(DWGLoader, BlockThatInsertsItselfFinishesLoading) {
  // B inserts itself and C; C inserts B.
  TFixture F({TObj{0xA0, 3}});
  TqdDXFConverter* Doc = F.Doc.Get();
  auto* Blocks = Doc->GetTable(tiBlocks);
  TqdDXFBlock* B = new TqdDXFBlock();
  TqdDXFBlock* C = new TqdDXFBlock();
  B->SetName("B");
  C->SetName("C");
  ASSERT_GE(Blocks->AddEntity(B), 0);
  ASSERT_GE(Blocks->AddEntity(C), 0);
  const auto InsertOf = [](TqdDXFBlock* Target) {
    auto* I = new TqdDXFInsert();
    I->SetBlock(Target);
    return I;
  };
  ASSERT_GE(B->AddEntity(InsertOf(B)), 0);
  ASSERT_GE(B->AddEntity(InsertOf(C)), 0);
  ASSERT_GE(C->AddEntity(InsertOf(B)), 0);
  F.Reader.AddPendingBlock(B);
  F.Reader.AddPendingBlock(C);
  F.Reader.AddPendingBlock(B);  // once per name
  EXPECT_EQ(F.Reader.PendingBlocks.size(), 2u);
  EXPECT_EQ(F.Reader.FindPendingBlock("b"), B);
  F.Reader.ReadContents();
  EXPECT_TRUE(B->IsLoaded());
  EXPECT_TRUE(C->IsLoaded());
}

// ---------------------------------------------------------------- services

TEST(DWGLoader, ReaderServices) {
  TFixture F({{0xB0, tyLayer, 0, 0, 0, 0, "ACAD_X"}, {0xB1, tyLayer, 0, 0, 0, 0, "OTHER"},
              {0xB2, tyBlock, 0, 0, 0, 0, "_DOT"}});
  F.Reader.LineTypeHandles = {0xB0};
  EXPECT_EQ(F.Reader.GetTableItemName(0xB1), "OTHER");
  EXPECT_EQ(F.Reader.GetTableItemName(0xB2), "");  // a block is no table item
  EXPECT_EQ(F.Reader.GetTableItemName(0xFFFF), "");
  EXPECT_TRUE(F.Reader.IsAcadApp(0xB0));
  EXPECT_FALSE(F.Reader.IsAcadApp(0xB1));
  EXPECT_FALSE(F.Reader.IsAcadApp(0xFFFF));
  EXPECT_EQ(F.Reader.ArrowBlockCode(0), 0);
  EXPECT_EQ(F.Reader.ArrowBlockCode(0xFFFF), -1);
  EXPECT_EQ(F.Reader.ArrowBlockCode(0xB2), GetArrowTypeByName("_DOT", -1));
  EXPECT_EQ(F.Reader.LineTypeByIndex(1), nullptr);
  EXPECT_EQ(F.Reader.LineTypeByIndex(-1), nullptr);
  EXPECT_EQ(F.Reader.GetHeadVars(), F.Doc.Get()->GetHeadVars());
  EXPECT_DOUBLE_EQ(TdwgReader::LineWeightFromHundredths(25), 0.25);
  EXPECT_DOUBLE_EQ(TdwgReader::LineWeightFromHundredths(-2), -2.0);
}

TEST(DWGLoader, CreateObjectReaderMapsTypeCodes) {
  TFixture F;
  TdwgTypeTable Table{};
  Table[tyPoint] = DWGTypeEntryOf<TFixtureReader, TqdDXFPoint>();
  Table[54] = DWGTypeEntryOf<TFixtureReader, TqdDXFPoint>();
  Table[83] = DWGTypeEntryOf<TFixtureReader, TqdDXFPoint>();
  F.Reader.TypeTable = &Table;
  F.Reader.ClassTypes = {0, uint8_t(tyPoint), 54};  // classes 500, 501, 502
  const struct {
    int32_t Code;
    bool Made;
  } Cases[] = {{tyPoint, true}, {54, false}, {55, false}, {500, false}, {501, true},
               {502, true},     {498, true}, {499, false}, {93, false}, {20, false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Code);
    TdwgObject* R = F.Reader.CreateObjectReader(Case.Code, nullptr);
    EXPECT_EQ(R != nullptr, Case.Made);
    if (R == nullptr) continue;
    EXPECT_NE(R->Item, nullptr);
    R->FreeItem();
    F.Reader.ReleaseObjectReader(R);
  }
}

// ---------------------------------------------------------------- real drawings

// The R2000 drawing read with a reader of every type that passes the
// extended data and drops the items; the message of the exception raised
// ("" when none).
std::string LoadPlain(const std::vector<uint8_t>& Bytes, int32_t* Loaded = nullptr, int32_t* Count = nullptr) {
  TqdConverterRef Doc(TqdConverterRef::Adopt(new TqdDWGConverter()));
  TMemoryStream Source(Bytes);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.Version = acR2000;
  Reader.TypeTable = &PlainTable();
  try {
    Reader.Read();
  } catch (const Exception& E) {
    return E.GetMessage();
  }
  if (Loaded != nullptr) *Loaded = Reader.ObjectsMap.GetUsedCount();
  if (Count != nullptr) *Count = Reader.ObjectsMap.GetCount();
  return "";
}

// The drawing read as a picture, with the readers of the library; the
// message of the exception raised ("" when none).
std::string LoadImage(const std::vector<uint8_t>& Bytes) {
  TqdDWGImage Image;
  TMemoryStream Stream(Bytes);
  try {
    Image.LoadFromStream(Stream);
  } catch (const Exception& E) {
    EXPECT_EQ(Image.GetConverter()->GetLayout(0)->GetBlock()->GetCount(), 0);
    return E.GetMessage();
  }
  return "";
}

// The map and the frame of the first object of a type in the drawing.
struct TFound {
  uint64_t Handle = 0;
  int32_t Offset = -1;
  uint64_t DataBit = 0;
};
TFound FindObjectOfType(const std::vector<uint8_t>& Bytes, int32_t Type) {
  TqdConverterRef Doc(TqdConverterRef::Adopt(new TqdDWGConverter()));
  TMemoryStream Source(Bytes);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.Version = acR2000;
  Reader.ReadHeader();
  for (int32_t I = 0; I < Reader.ObjectsMap.GetCount(); ++I) {
    TqdObjectsMapItem E{};
    Reader.ObjectsMap.GetItem(I, E);
    TdwgObjectFrame Frame{};
    Reader.FrameObject(E.Offset, Frame);
    if (Frame.Type == Type) return {E.Handle, E.Offset, Frame.Data.Pos};
  }
  return {};
}

// The summary exception's message: "<Class>: [<Type>, ]handle $<HEX>:
// <Message>".
std::string HandleMessage(const char* Class, const char* Type, uint64_t Handle, const char* Message) {
  char S[160];
  std::snprintf(S, sizeof(S), "%s: %s%shandle $%llX: %s", Class, Type, *Type != 0 ? ", " : "",
                static_cast<unsigned long long>(Handle), Message);
  return S;
}

TEST(DWGLoaderFile, EveryObjectOfTheDrawingIsFramedAndPassed) {
  int32_t Loaded = 0;
  int32_t Count = 0;
  EXPECT_EQ(LoadPlain(test::ReadDWGTestFile("example_2000.dwg"), &Loaded, &Count), "");
  EXPECT_GT(Count, 500);
  EXPECT_EQ(Loaded, Count);
}

TEST(DWGLoaderFile, DamagedCopiesEndInTheSummaryException) {
  const std::vector<uint8_t> Original = test::ReadDWGTestFile("example_2000.dwg");
  const TFound Line = FindObjectOfType(Original, 19);
  ASSERT_GT(Line.Offset, 0);

  // One line's extended-data size made negative (BS 00 + RS 0xFFF0 after
  // its own handle).
  {
    std::vector<uint8_t> Bytes = Original;
    TBitWriter W;
    PutH(W, Line.Handle);
    W.Bits(0, 2).LE(0xFFF0, 2);
    Overlay(Bytes, Line.DataBit, W);
    const std::string Want = HandleMessage("EReadError", "LINE", Line.Handle, "DWG extended data size is invalid");
    EXPECT_EQ(LoadPlain(Bytes), Want);
    EXPECT_EQ(LoadImage(Bytes), Want);
  }
  // The same line's size past the end of the data (MS words 0xFFFF, 0x7FFF).
  {
    std::vector<uint8_t> Bytes = Original;
    for (int I = 0; I < 3; ++I) Bytes[std::size_t(Line.Offset) + std::size_t(I)] = 0xFF;
    Bytes[std::size_t(Line.Offset) + 3] = 0x7F;
    const std::string Want = HandleMessage("EReadError", "", Line.Handle, "DWG object lies outside the data");
    EXPECT_EQ(LoadPlain(Bytes), Want);
    EXPECT_EQ(LoadImage(Bytes), Want);
  }
  // A map offset past the end: the first pair of the map's second block
  // (whose offset counts from 0) moved to 1,000,000 in its own three bytes.
  {
    std::vector<uint8_t> Bytes = Original;
    TqdConverterRef Doc(TqdConverterRef::Adopt(new TqdDWGConverter()));
    TMemoryStream Source(Bytes);
    TdwgReader Reader(Doc.Get(), &Source);
    Reader.Version = acR2000;
    Reader.ReadHeader();
    int64_t MapAt = -1;
    for (const TdwgLocator& L : Reader.GetLocators())
      if (L.Number == dwgLocObjectMap) MapAt = L.Address;
    ASSERT_GT(MapAt, 0);
    const std::size_t Second = std::size_t(MapAt) + ((std::size_t(Bytes[std::size_t(MapAt)]) << 8) | Bytes[std::size_t(MapAt) + 1]) + 2;
    std::size_t P = Second + 2;
    uint64_t Handle = 0;
    for (int Shift = 0;; Shift += 7) {
      Handle |= uint64_t(Bytes[P] & 0x7F) << Shift;
      if ((Bytes[P++] & 0x80) == 0) break;
    }
    std::size_t N = 0;
    while ((Bytes[P + N] & 0x80) != 0) ++N;
    ASSERT_EQ(N + 1, 3u) << "the offset's MC is not three bytes";
    constexpr uint32_t Far = 1000000;
    Bytes[P] = uint8_t(0x80 | (Far & 0x7F));
    Bytes[P + 1] = uint8_t(0x80 | ((Far >> 7) & 0x7F));
    Bytes[P + 2] = uint8_t((Far >> 14) & 0x3F);
    const std::string Want = HandleMessage("EReadError", "", Handle, "DWG object lies outside the data");
    EXPECT_EQ(LoadPlain(Bytes), Want);
    EXPECT_EQ(LoadImage(Bytes), Want);
  }
}

// A damaged drawing (found by fuzzing) whose layout names a BLOCK entity
// where its block header belongs: the entity's block, loaded on the
// layout's demand, waits for a header like any unclaimed one and is freed
// with the load, not lost (LeakSanitizer checks); the layouts the document
// keeps all have their blocks.
TEST(DWGLoaderFile, ABlockLoadedForALayoutThatNamesItsEntityIsNotLost) {
  std::ifstream In(std::string(QD_SOURCE_DIR) + "/tests/dwg/fixtures/layout_names_block_entity_2000.dwg",
                   std::ios::binary);
  ASSERT_TRUE(In.good());
  const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  TqdDWGImage Image;
  TMemoryStream Stream(Bytes);
  Image.LoadFromStream(Stream);
  TqdDXFConverter* Doc = Image.GetConverter();
  ASSERT_GE(Doc->GetLayoutCount(), 1);
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I)
    EXPECT_NE(Doc->GetLayout(I)->GetBlockIfAny(), nullptr) << Doc->GetLayout(I)->GetName();
}

TEST(DWGLoaderFile, ModelSpaceOfTheExampleInThreeReleases) {
  // The same drawing saved by three releases: its plain geometry.
  const std::map<std::string, int> Expected{{"LINE", 8},  {"ARC", 2},   {"ELLIPSE", 1}, {"POINT", 1},
                                            {"3DFACE", 2}, {"SOLID", 1}, {"SPLINE", 2}};
  for (const char* File : {"example_r13.dwg", "example_r14.dwg", "example_2000.dwg"}) {
    SCOPED_TRACE(File);
    TqdDWGImage Image;
    TMemoryStream Stream(test::ReadDWGTestFile(File));
    Image.LoadFromStream(Stream);
    TqdDXFBlock* Model = Image.GetConverter()->GetLayout(0)->GetBlock();
    // The kinds counted (other kinds the drawing holds are not).
    std::map<std::string, int> Kinds;
    for (int32_t I = 0; I < Model->GetCount(); ++I) {
      const std::string Kind = Model->GetEntity(I)->GetDescription();
      if (Expected.count(Kind) != 0) ++Kinds[Kind];
    }
    EXPECT_EQ(Kinds, Expected);
  }
}

}  // namespace
}  // namespace qd
