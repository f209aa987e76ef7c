// Blocks whose entity chain (R13 to R2000: each entity names the next of
// its block) does not run in handle order load whole and in the chain's
// order: a block of a public drawing whose chains were shuffled, and
// blocks built here, whose entities refer to other objects, saved as DWG
// 2000 with their chains in several orders and read back.  Chains broken
// in one link (in the public drawing's bytes, or by the writer's link
// hook) lose nothing: every entity whose record names the owner comes
// back, into that owner alone, and the load says where the chain broke.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_wipeout.h"
#include "dwg/DWG_bits.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_writer.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Streams.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"

namespace qd {
namespace {

std::vector<uint64_t> HandlesOf(const TqdDXFEntity* Block) {
  std::vector<uint64_t> R;
  if (Block == nullptr) return R;
  for (int32_t I = 0; I < Block->GetCount(); ++I) R.push_back(Block->GetEntity(I)->GetHandle());
  return R;
}

// ---------------------------------------------------------------- a public drawing

// Block "A$C1D113276" of reordered/blocks-shuffled-2000.dwg in the order of
// the file's own links: read from the file's bytes by a separate decoder
// written from the format's description (the object map, then of every
// entity record its common data and its handle stream: owner, previous and
// next entity).  The 94 records whose owner is the block's header form one
// chain from the first to the last, each naming the one before it as its
// previous; handle order is another.
const uint64_t ShuffledChain[] = {
    0xACD9, 0xAC56, 0xAC48, 0xACC2, 0xAC6D, 0xACCB, 0xACB6, 0xAC74, 0xAC71, 0xAC59, 0xAC52, 0xAD3F, 0xACF7, 0xACF2,
    0xAD12, 0xAD0F, 0xAC69, 0xAD03, 0xACFC, 0xAC5A, 0xAC5B, 0xAC50, 0xACD2, 0xAC5C, 0xAC61, 0xAC95, 0xAD2C, 0xAC63,
    0xAD41, 0xAD3E, 0xAC4E, 0xAD26, 0xAD40, 0xAC4A, 0xAC51, 0xAC5D, 0xAC53, 0xAC6E, 0xACC8, 0xAC70, 0xAC60, 0xAC5E,
    0xAC6B, 0xACE8, 0xAC57, 0xAC4D, 0xACBC, 0xAC5F, 0xACB0, 0xACAA, 0xAD02, 0xAC55, 0xAC6C, 0xAC9A, 0xAC66, 0xAD32,
    0xACC9, 0xACCA, 0xACD4, 0xAC84, 0xACD3, 0xACCC, 0xAC58, 0xAC79, 0xAC4F, 0xAC4C, 0xAC72, 0xAC65, 0xAC73, 0xAD09,
    0xACA0, 0xAD11, 0xAC64, 0xACA5, 0xACE3, 0xAC8A, 0xACED, 0xAD13, 0xAC8F, 0xAD14, 0xAD1A, 0xAC67, 0xAC6A, 0xAD20,
    0xAD38, 0xAC54, 0xAC6F, 0xAC4B, 0xAC7E, 0xAD10, 0xAC49, 0xAC68, 0xAC62, 0xACDE};

TEST(DWGLoaderChain, AShuffledBlockOfAPublicDrawingLoadsWholeInChainOrder) {
  const std::unique_ptr<TqdDWGImage> Image =
      test::LoadDWGBytes(test::ReadDWGTestFile("reordered/blocks-shuffled-2000.dwg"));
  TqdDXFConverter* Doc = Image->GetConverter();
  const TqdDXFEntity* Block = Doc->GetTable(tiBlocks)->FindEntByName("A$C1D113276");
  ASSERT_NE(Block, nullptr);
  const std::vector<uint64_t> Want(std::begin(ShuffledChain), std::end(ShuffledChain));
  ASSERT_FALSE(std::is_sorted(Want.begin(), Want.end()));
  EXPECT_EQ(HandlesOf(Block), Want);
  std::map<int, int> Kinds;
  for (int32_t I = 0; I < Block->GetCount(); ++I) ++Kinds[int(Block->GetEntity(I)->GetEntType())];
  EXPECT_EQ(Kinds, (std::map<int, int>{{ceLine, 45}, {ceInsert, 15}, {ceDimension, 26}, {ceMText, 8}}));
  // Every block of the drawing: the same decoder finds 4247 entities owned
  // by the 126 block headers other than the layouts', each block one chain.
  int32_t Blocks = 0, Entities = 0;
  for (const TqdDXFEntity* E : Doc->GetTable(tiBlocks)->GetItems()) {
    const auto* B = dynamic_cast<const TqdDXFBlock*>(E);
    if (B == nullptr || B->IsLayoutBlock()) continue;
    ++Blocks;
    Entities += B->GetCount();
  }
  EXPECT_EQ(Blocks, 126);
  EXPECT_EQ(Entities, 4247);
}

// "$" and the handle in upper-case hexadecimal, as the load's notes write it.
std::string HandleText(uint64_t H) {
  char B[24];
  std::snprintf(B, sizeof B, "$%llX", static_cast<unsigned long long>(H));
  return B;
}

// File (an R2000 drawing) with the next link of entity Handle made Link:
// the reference's bytes rewritten as an absolute reference of the same
// length whose value is Link (a failure when Link needs more bytes), the
// object's CRC computed again.  Owner: the owner handle the entity's
// record names.
std::vector<uint8_t> WithNextLink(std::vector<uint8_t> File, uint64_t Handle, uint64_t Link, uint64_t& Owner) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Source(File);
  TdwgReader Reader(Doc.Get(), &Source);
  Reader.ReadHeader();
  TdwgEntity E(&Reader, nullptr);
  TdwgEntityCommon Common;
  TdwgEntityHandles Handles;
  test::DecodeEntityLinks(Reader, E, Handle, Common, Handles);
  EXPECT_EQ(Common.EntityMode, 0);
  EXPECT_FALSE(Common.NoLinks);
  Owner = Handles.Owner;
  int32_t Index = -1;
  const int32_t Offset = Reader.FindObject(Index, Handle);
  TdwgObjectFrame F;
  Reader.FrameObject(Offset, F);
  // The handles: owner, reactors up to the extension dictionary (code 3),
  // previous, next.
  TdwgCursor C = MakeCursor(File.data(), File.size(), F.HandleStart);
  EXPECT_EQ(ReadHandleRef(C, Handle), Owner);
  uint8_t Code = 0;
  do {
    ReadHandleRef(C, Handle, &Code);
  } while (Code != 3);
  EXPECT_EQ(ReadHandleRef(C, Handle), Handles.Previous);
  const uint64_t At = C.Pos;
  EXPECT_EQ(ReadHandleRef(C, Handle), Handles.Next);
  EXPECT_NE(Handles.Next, 0u);
  const uint64_t Bytes = (C.Pos - At) / 8 - 1;
  EXPECT_TRUE(Bytes >= 8 || (Link >> (8 * Bytes)) == 0) << "link " << Link << " in " << Bytes << " bytes";
  for (uint64_t I = 0; I < C.Pos - At; ++I) {
    // Code 4 and the byte count, then Link's bytes, the most significant
    // first.
    const uint64_t Byte = I < 8 ? (0x40u | Bytes) : (Link >> (8 * (Bytes - 1 - (I / 8 - 1)))) & 0xFFu;
    const bool One = ((Byte >> (7 - I % 8)) & 1u) != 0;
    const uint8_t Mask = uint8_t(0x80u >> ((At + I) % 8));
    uint8_t& B = File[std::size_t((At + I) / 8)];
    B = One ? uint8_t(B | Mask) : uint8_t(B & ~Mask);
  }
  TdwgCursor Size = MakeCursor(File.data(), File.size(), uint64_t(Offset) * 8);
  const uint32_t L = ReadMS(Size);
  const std::size_t End = std::size_t(Size.Pos / 8) + L;
  const uint16_t CRC = UpdateCRC16(File.data() + Offset, 0xC0C1, int32_t(End - std::size_t(Offset)));
  File[End] = uint8_t(CRC);
  File[End + 1] = uint8_t(CRC >> 8);
  return File;
}

// The shuffled block's chain broken by a null next link after its first,
// 12th, 20th and 82nd entity (the map order from the first entity to the
// last reached 3, 13, 21 and 93 of the 94 entities before), or by a link
// from its 48th entity back to its first or its 24th (a ring): the
// block's other entities are taken by their owner handle, every one
// counted in the load's note, and the block takes the chain's order again
// from the links that hold, the chain up to the ring first.  The file's
// own CRCs hold (the edit keeps every size).
TEST(DWGLoaderChain, AShuffledBlockBrokenInOneLinkKeepsEveryEntity) {
  const std::vector<uint8_t> File = test::ReadDWGTestFile("reordered/blocks-shuffled-2000.dwg");
  const std::vector<uint64_t> Want(std::begin(ShuffledChain), std::end(ShuffledChain));
  const std::pair<std::size_t, uint64_t> Breaks[] = {
      {0, 0}, {11, 0}, {19, 0}, {81, 0}, {47, ShuffledChain[0]}, {47, ShuffledChain[23]}};
  for (const auto& [Position, Link] : Breaks) {
    SCOPED_TRACE("link after entity " + std::to_string(Position + 1) + " to " + HandleText(Link));
    uint64_t Owner = 0;
    const std::vector<uint8_t> Damaged = WithNextLink(File, ShuffledChain[Position], Link, Owner);
    EXPECT_EQ(test::VerifyDWGFile(Damaged), std::vector<std::string>{});
    const std::unique_ptr<TqdDWGImage> Image = test::LoadDWGBytes(Damaged);
    TqdDXFConverter* Doc = Image->GetConverter();
    EXPECT_EQ(HandlesOf(Doc->GetTable(tiBlocks)->FindEntByName("A$C1D113276")), Want);
    int32_t Entities = 0;
    for (const TqdDXFEntity* E : Doc->GetTable(tiBlocks)->GetItems())
      if (const auto* B = dynamic_cast<const TqdDXFBlock*>(E); B != nullptr && !B->IsLayoutBlock())
        Entities += B->GetCount();
    EXPECT_EQ(Entities, 4247);
    EXPECT_EQ(Image->GetDWGConverter()->GetLoadNotes(),
              std::vector<std::string>{"DWG entity chain of " + HandleText(Owner) + " breaks after " +
                                       HandleText(ShuffledChain[Position]) + ": " + std::to_string(93 - Position) +
                                       " entities taken by their owner handle"});
  }
  // The file as it is breaks nowhere.
  EXPECT_EQ(test::LoadDWGBytes(File)->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- blocks built here

TFPoint P(double X, double Y) { return TFPoint{X, Y, 0}; }

// A drawing with the block "PART", whose entities refer to other objects:
// two dimensions (each with the block the document builds for it), two
// inserts of "DOOR" with an attribute each, a hatch, a leader with its
// text beside it, a polyline with its vertices, lines, a circle and a
// text; model space inserts "PART".
struct TPartDrawing {
  TPartDrawing() : Doc(*Image.GetConverter()) {
    Doc.CreateDefaultTables();
    Doc.EnsureDefaults();
    Door = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("DOOR", tiBlocks));
    Part = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("PART", tiBlocks));
  }
  template <class T>
  T* Add(std::unique_ptr<T> E, TqdDXFBlock* Into) {
    Doc.Loads(E.get());
    T* R = E.get();
    EXPECT_GE(Into->AddEntity(std::move(E)), 0);
    return R;
  }

  TqdCADImage Image;
  TqdDXFConverter& Doc;
  TqdDXFBlock* Door;
  TqdDXFBlock* Part;
};

std::unique_ptr<TPartDrawing> BuildPart() {
  auto D = std::make_unique<TPartDrawing>();
  TPartDrawing& K = *D;
  if (K.Door == nullptr || K.Part == nullptr) {
    ADD_FAILURE() << "no block";
    return D;
  }
  K.Door->SetLoaded(false);
  auto Leaf = std::make_unique<TqdDXFLine>();
  Leaf->SetPoint1(P(1, 0));
  K.Add(std::move(Leaf), K.Door);
  auto Def = std::make_unique<TqdDXFAttdef>();
  Def->SetTag("WIDTH");
  Def->SetValue("0.9");
  Def->SetPoint(P(0, 1));
  Def->SetHeight(0.25);
  K.Add(std::move(Def), K.Door);
  K.Doc.Loads(K.Door);

  K.Part->SetLoaded(false);
  for (int I = 0; I < 4; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(P(I, 0));
    L->SetPoint1(P(I + 1, 2));
    K.Add(std::move(L), K.Part);
  }
  for (int I = 0; I < 2; ++I) {
    auto Dim = std::make_unique<TqdDXFDimension>();
    const double Y = 10 + 5.0 * I;
    Dim->SetDimType(uint8_t(32 | I));
    Dim->SetDefPoint(P(10, Y + 1));
    Dim->SetLinDefPoint1(P(0, Y));
    Dim->SetLinDefPoint2(P(8, Y + 2));
    Dim->SetMiddlePoint(P(4, Y + 3));
    K.Add(std::move(Dim), K.Part);
  }
  for (int I = 0; I < 2; ++I) {
    auto Ins = std::make_unique<TqdDXFInsert>();
    Ins->SetBlock(K.Door);
    Ins->SetPoint(P(20 + 3 * I, 0));
    auto A = std::make_unique<TqdDXFAttrib>();
    A->SetTag("WIDTH");
    A->SetValue(I == 0 ? "1.2" : "0.8");
    A->SetPoint(P(20 + 3 * I, 1));
    A->SetHeight(0.5);
    K.Doc.Loads(A.get());
    Ins->AddEntity(std::move(A));
    K.Add(std::move(Ins), K.Part);
  }
  auto H = std::make_unique<TqdCADHatch>();
  H->SetPatternName("ANSI31");
  Tqd2DBoundaryList* Path = H->AddBoundaryList(1);
  auto Edge = std::make_unique<Tqd2DPolyline>();
  for (const TF2DPoint& Q : {TF2DPoint{30, 0}, TF2DPoint{36, 0}, TF2DPoint{36, 4}, TF2DPoint{30, 0}}) Edge->AddVertex(Q);
  Path->Add(std::move(Edge));
  auto Line = std::make_unique<TqdHatchPatternLine>();
  Line->Angle = 45;
  Line->Offset = TFPoint{-0.1, 0.1, 0};
  H->GetPatternLines().push_back(std::move(Line));
  K.Add(std::move(H), K.Part);
  auto Leader = std::make_unique<TqdDXFLeader>();
  Leader->GetControlPoints().Add(P(40, 0));
  Leader->GetControlPoints().Add(P(43, 4));
  Leader->SetArrowHeadFlag(1);
  K.Add(std::move(Leader), K.Part);
  auto Note = std::make_unique<TqdDXFMText>();
  Note->SetPoint(P(43.5, 4));
  Note->SetText("note");
  Note->SetHeight(1);
  K.Add(std::move(Note), K.Part);
  auto Poly = std::make_unique<TqdDXFPolyline>();
  for (const TFPoint& Q : {P(50, 0), P(54, 0), P(54, 3)}) Poly->AddVertex(Q);
  K.Add(std::move(Poly), K.Part);
  auto C = std::make_unique<TqdDXFCircle>();
  C->SetPoint(P(60, 0));
  C->SetRadius(2);
  K.Add(std::move(C), K.Part);
  auto T = std::make_unique<TqdDXFText>();
  T->SetPoint(P(0, -3));
  T->SetHeight(1);
  T->SetText("part");
  K.Add(std::move(T), K.Part);
  K.Doc.Loads(K.Part);

  auto Ins = std::make_unique<TqdDXFInsert>();
  Ins->SetBlock(K.Part);
  Ins->SetPoint(P(100, 100));
  K.Add(std::move(Ins), K.Doc.GetLayout(0)->GetBlock());
  return D;
}

// 0..N-1 in an order given by Seed (the same on every machine).
std::vector<std::size_t> Shuffled(std::size_t N, uint32_t Seed) {
  std::vector<std::size_t> R(N);
  std::iota(R.begin(), R.end(), std::size_t(0));
  uint32_t X = Seed;
  for (std::size_t I = N; I > 1; --I) {
    X = X * 1664525u + 1013904223u;
    std::swap(R[I - 1], R[(X >> 8) % I]);
  }
  return R;
}

// PART built with its block's own records (its header and its BLOCK
// entity) below its entities' handles or above them, the extents made,
// and its entity list in handle order or shuffled (the order written).
std::unique_ptr<TPartDrawing> ArrangedPart(bool RecordsAbove, bool Shuffle) {
  std::unique_ptr<TPartDrawing> D = BuildPart();
  if (D->Part == nullptr) return D;
  if (RecordsAbove) {
    uint64_t Seed = std::max<uint64_t>(D->Doc.GetHandleSeed(), 0x10000);
    D->Part->SetHandle(Seed++);
    D->Part->GetBlockRecord()->SetHandle(Seed++);
    D->Doc.SetHandleSeed(Seed);
  }
  D->Image.RecalcExtents();
  if (Shuffle) {
    std::vector<TqdDXFEntity*>& Items = D->Part->GetItemList();
    const std::vector<TqdDXFEntity*> ByHandle = Items;
    const std::vector<std::size_t> Order = Shuffled(Items.size(), 7);
    for (std::size_t I = 0; I < Order.size(); ++I) Items[I] = ByHandle[Order[I]];
  }
  return D;
}

// Run on PART in each arrangement ArrangedPart makes: its block's records
// below or above its entities, its entities in handle order or shuffled.
template <typename Check>
void ForEachArrangement(Check&& Run) {
  for (const bool Above : {false, true}) {
    for (const bool Shuffle : {false, true}) {
      SCOPED_TRACE(std::string(Above ? "block's records above its entities" : "block's records below") +
                   (Shuffle ? ", shuffled" : ", handle order"));
      const std::unique_ptr<TPartDrawing> D = ArrangedPart(Above, Shuffle);
      ASSERT_NE(D->Part, nullptr);
      Run(*D);
    }
  }
}

// PART's chain in handle order, reversed and shuffled, with the block's
// own records (its header and its BLOCK entity) below its entities'
// handles or above them: loading by handle then meets an entity before
// the header that names the chain's first, and the header loads on that
// entity's demand.  Each file is read back whole: PART holds every entity
// in the written order, and the document comparison finds every entity
// of every block (the dimensions' blocks, the inserts' attributes) as it
// was.
TEST(DWGLoaderChain, BlocksWrittenWithShuffledChainsComeBackWholeInOrder) {
  for (const bool Above : {false, true}) {
    SCOPED_TRACE(Above ? "block's records above its entities" : "block's records below its entities");
    const std::unique_ptr<TPartDrawing> D = ArrangedPart(Above, false);
    ASSERT_NE(D->Part, nullptr);
    TqdDXFConverter& Doc = D->Doc;
    std::vector<TqdDXFEntity*>& Items = D->Part->GetItemList();
    const std::vector<TqdDXFEntity*> ByHandle = Items;
    ASSERT_EQ(ByHandle.size(), 14u);
    ASSERT_TRUE(std::is_sorted(ByHandle.begin(), ByHandle.end(),
                               [](const TqdDXFEntity* A, const TqdDXFEntity* B) { return A->GetHandle() < B->GetHandle(); }));
    std::vector<std::vector<std::size_t>> Orders;
    std::vector<std::size_t> Straight(ByHandle.size());
    std::iota(Straight.begin(), Straight.end(), std::size_t(0));
    Orders.push_back(Straight);
    Orders.emplace_back(Straight.rbegin(), Straight.rend());
    for (const uint32_t Seed : {1u, 7u, 42u, 1234u}) Orders.push_back(Shuffled(ByHandle.size(), Seed));
    for (const std::vector<std::size_t>& Order : Orders) {
      std::string Name;
      for (const std::size_t I : Order) Name += std::to_string(I) + " ";
      SCOPED_TRACE("order " + Name);
      for (std::size_t I = 0; I < Order.size(); ++I) Items[I] = ByHandle[Order[I]];
      const std::vector<uint64_t> Want = HandlesOf(D->Part);
      const std::vector<uint8_t> File = test::SaveAsR2000(D->Image);
      EXPECT_TRUE(test::VerifyDWGEntityLists(File).empty());
      const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
      TqdDXFConverter& B = *Back->GetConverter();
      const TqdDXFEntity* Part = B.GetTable(tiBlocks)->FindEntByName("PART");
      ASSERT_NE(Part, nullptr);
      EXPECT_EQ(HandlesOf(Part), Want);
      int32_t Attributes = 0, DimensionBlocks = 0;
      for (int32_t I = 0; I < Part->GetCount(); ++I) {
        if (const auto* Ins = dynamic_cast<const TqdDXFInsert*>(Part->GetEntity(I))) {
          if (const auto* Dim = dynamic_cast<const TqdDXFDimension*>(Ins))
            DimensionBlocks += Dim->GetBlock() != nullptr && Dim->GetBlock()->GetCount() > 0;
          else
            Attributes += Ins->GetCount();
        }
      }
      EXPECT_EQ(Attributes, 2);
      EXPECT_EQ(DimensionBlocks, 2);
      const std::vector<std::string> Differences = test::CompareDWGDocuments(Doc, B);
      for (std::size_t I = 0; I < Differences.size() && I < 8; ++I) ADD_FAILURE() << Differences[I];
    }
  }
}

// ---------------------------------------------------------------- chains written broken

// The kinds of damage written into one next link, each as the handle the
// link is given: Own is the entity's own handle, Earlier one before it in
// its chain (itself for the first), Other an entity of another owner,
// Table a layer's and End the owner's own end record (its ENDBLK or
// SEQEND).  Each breaks the chain after the entity: every entity after it
// is taken by its owner handle, and the load's one note says so.
struct TDamage {
  const char* What;
  uint64_t (*Link)(uint64_t Own, uint64_t Earlier, uint64_t Other, uint64_t Table, uint64_t End);
};
const TDamage Damages[] = {
    {"a null link", [](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) -> uint64_t { return 0; }},
    {"a handle not in the map", [](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) -> uint64_t { return 0xFFFFF0; }},
    {"the entity itself", [](uint64_t Own, uint64_t, uint64_t, uint64_t, uint64_t) { return Own; }},
    {"another owner's entity", [](uint64_t, uint64_t, uint64_t Other, uint64_t, uint64_t) { return Other; }},
    {"a table entry", [](uint64_t, uint64_t, uint64_t, uint64_t Table, uint64_t) { return Table; }},
    {"a link back into the chain", [](uint64_t, uint64_t Earlier, uint64_t, uint64_t, uint64_t) { return Earlier; }},
    {"the owner's end record", [](uint64_t, uint64_t, uint64_t, uint64_t, uint64_t End) { return End; }},
};

// The handle of the record of stored type Type (5 ENDBLK, 6 SEQEND) whose
// owner is Owner in File, as its own bytes give it; 0 when there is none.
uint64_t EndRecordOf(const std::vector<uint8_t>& File, uint64_t Owner, uint16_t Type) {
  for (const test::TDWGObjectInfo& O : test::ReadDWGObjects(File))
    if (O.Type == Type && O.Refs.size() > 1 && O.Refs[1].second == Owner) return O.Handle;
  ADD_FAILURE() << "no record of type " << Type << " owned by " << HandleText(Owner);
  return 0;
}

// "N entity" or "N entities".
std::string Entities(std::size_t N) { return std::to_string(N) + (N == 1 ? " entity" : " entities"); }

// Image saved as R2000 with the next link of the record of handle At set
// to Link.
std::vector<uint8_t> SaveWithLink(TqdCADImage& Image, uint64_t At, uint64_t Link) {
  TqdCADtoDWG W(&Image);
  W.Clock = [] { return 46370.5; };
  int32_t Changed = 0;
  W.OnEntityNextLink = [&](uint64_t Handle, uint64_t& Next) {
    if (Handle != At) return;
    Next = Link;
    ++Changed;
  };
  TMemoryStream S;
  W.SaveToStream(S);
  EXPECT_EQ(Changed, 1);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return {P, P + S.GetSize()};
}

// The one note of a load whose chain of Owner broke after the record At,
// Taken entities taken by their owner handle.
void ExpectBrokenAfter(const TqdDWGImage& Image, uint64_t Owner, uint64_t At, std::size_t Taken) {
  EXPECT_EQ(Image.GetDWGConverter()->GetLoadNotes(),
            std::vector<std::string>{"DWG entity chain of " + HandleText(Owner) + " breaks after " + HandleText(At) +
                                     ": " + Entities(Taken) + " taken by their owner handle"});
}

// PART's chain (14 entities of many kinds) in handle order and shuffled,
// its block's records below or above its entities, broken in each way
// after its first, seventh or 13th entity: PART comes back whole, in the
// order written (the links that hold give it), DOOR (whose first entity
// a damaged link names) keeps its own two, the document comparison finds
// every entity of every block as it was, and the note counts every
// entity after the break.
TEST(DWGLoaderChain, BlocksWrittenWithABrokenChainComeBackWhole) {
  ForEachArrangement([](TPartDrawing& D) {
    TqdDXFConverter& Doc = D.Doc;
    const std::vector<uint64_t> Want = HandlesOf(D.Part);
    const std::vector<uint64_t> Door = HandlesOf(D.Door);
    ASSERT_EQ(Door.size(), 2u);
    const TqdDXFEntity* Layer = Doc.GetTable(tiLayers)->FindEntByName("0");
    ASSERT_NE(Layer, nullptr);
    ASSERT_NE(Layer->GetHandle(), 0u);
    const uint64_t Record = D.Part->GetBlockRecord()->GetHandle();
    const uint64_t End = EndRecordOf(test::SaveAsR2000(D.Image), Record, 5);
    for (const std::size_t Position : {0u, 6u, 12u}) {
      for (const TDamage& Damage : Damages) {
        SCOPED_TRACE(std::string(Damage.What) + " after entity " + std::to_string(Position + 1));
        const uint64_t At = Want[Position];
        const uint64_t Link = Damage.Link(At, Want[Position / 2], Door[0], Layer->GetHandle(), End);
        const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(D.Image, At, Link));
        TqdDXFConverter& B = *Back->GetConverter();
        EXPECT_EQ(HandlesOf(B.GetTable(tiBlocks)->FindEntByName("PART")), Want);
        EXPECT_EQ(HandlesOf(B.GetTable(tiBlocks)->FindEntByName("DOOR")), Door);
        const std::vector<std::string> Differences = test::CompareDWGDocuments(Doc, B);
        for (std::size_t I = 0; I < Differences.size() && I < 4; ++I) ADD_FAILURE() << Differences[I];
        ExpectBrokenAfter(*Back, Record, At, Want.size() - 1 - Position);
      }
    }
  });
}

// In model space of Image: a polyline of eight vertices and an insert of
// five attributes, each beside a second one (three vertices, two
// attributes); the handles of their children in list order or shuffled.
// The four owners in that order.
std::vector<TqdDXFEntity*> BuildOwners(TqdCADImage& Image, bool Shuffle) {
  TqdDXFConverter& Doc = *Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  TqdDXFBlock* Model = Doc.GetLayout(0)->GetBlock();
  TqdDXFBlock* Tag = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("TAG", tiBlocks));
  if (Tag == nullptr) {
    ADD_FAILURE() << "no block";
    return {};
  }
  Tag->SetLoaded(false);
  auto Mark = std::make_unique<TqdDXFCircle>();
  Mark->SetRadius(1);
  Doc.Loads(Mark.get());
  EXPECT_GE(Tag->AddEntity(std::move(Mark)), 0);
  Doc.Loads(Tag);
  std::vector<TqdDXFEntity*> Owners;
  for (const int N : {8, 3}) {
    auto Poly = std::make_unique<TqdDXFPolyline>();
    for (int I = 0; I < N; ++I) Poly->AddVertex(P(I, (I * 7) % 5 + 10 * int(Owners.size())));
    Doc.Loads(Poly.get());
    Owners.push_back(Poly.get());
    EXPECT_GE(Model->AddEntity(std::move(Poly)), 0);
  }
  for (const int N : {5, 2}) {
    auto Ins = std::make_unique<TqdDXFInsert>();
    Ins->SetBlock(Tag);
    Ins->SetPoint(P(30, 10.0 * double(Owners.size())));
    for (int I = 0; I < N; ++I) {
      auto A = std::make_unique<TqdDXFAttrib>();
      A->SetTag("T" + std::to_string(I));
      A->SetValue("v" + std::to_string(I));
      A->SetPoint(P(30, I));
      A->SetHeight(0.5);
      Doc.Loads(A.get());
      Ins->AddEntity(std::move(A));
    }
    Doc.Loads(Ins.get());
    Owners.push_back(Ins.get());
    EXPECT_GE(Model->AddEntity(std::move(Ins)), 0);
  }
  // Fresh handles for every child, in list order or shuffled.
  uint64_t Seed = std::max<uint64_t>(Doc.GetHandleSeed(), 0x10000);
  for (TqdDXFEntity* O : Owners) {
    const std::vector<std::size_t> Order =
        Shuffle ? Shuffled(std::size_t(O->GetCount()), 42) : Shuffled(std::size_t(O->GetCount()), 0);
    for (int32_t I = 0; I < O->GetCount(); ++I) {
      const std::size_t To = Shuffle ? Order[std::size_t(I)] : std::size_t(I);
      O->GetEntity(I)->SetHandle(Seed + To);
    }
    Seed += uint64_t(O->GetCount());
  }
  Doc.SetHandleSeed(Seed);
  Image.RecalcExtents();
  return Owners;
}

// The owners of BuildOwners with one next link of the first polyline's or
// the first insert's children broken in each way: every child comes back
// into its own owner, the chain before the damage in the order written, in
// the order written altogether where the handles run in list order, the
// second owners keep their own children alone, and the note counts every
// child after the break.
TEST(DWGLoaderChain, VerticesAndAttributesOfABrokenChainComeBackToTheirOwner) {
  for (const bool Shuffle : {false, true}) {
    SCOPED_TRACE(Shuffle ? "children's handles shuffled" : "children's handles in list order");
    TqdCADImage Image;
    TqdDXFConverter& Doc = *Image.GetConverter();
    const std::vector<TqdDXFEntity*> Owners = BuildOwners(Image, Shuffle);
    ASSERT_EQ(Owners.size(), 4u);
    const uint64_t Layer = Doc.GetTable(tiLayers)->FindEntByName("0")->GetHandle();
    ASSERT_NE(Layer, 0u);
    // The first and second polyline, the first and second insert.
    const std::vector<uint8_t> Intact = test::SaveAsR2000(Image);
    for (const std::size_t Pair : {0u, 2u}) {
      const std::vector<uint64_t> Want = HandlesOf(Owners[Pair]);
      const std::vector<uint64_t> Beside = HandlesOf(Owners[Pair + 1]);
      const uint64_t End = EndRecordOf(Intact, Owners[Pair]->GetHandle(), 6);
      if (Shuffle) {
        ASSERT_FALSE(std::is_sorted(Want.begin(), Want.end()));
      }
      for (const std::size_t Position : {std::size_t(0), Want.size() / 2, Want.size() - 2}) {
        for (const TDamage& Damage : Damages) {
          SCOPED_TRACE(std::string(Pair == 0 ? "vertices: " : "attributes: ") + Damage.What + " after child " +
                       std::to_string(Position + 1));
          const uint64_t At = Want[Position];
          const uint64_t Link = Damage.Link(At, Want[Position / 2], Beside[0], Layer, End);
          const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(Image, At, Link));
          const TqdDXFEntity* Mine = Back->GetConverter()->GetLayout(0)->GetBlock()->GetEntity(int32_t(Pair));
          const TqdDXFEntity* Other = Back->GetConverter()->GetLayout(0)->GetBlock()->GetEntity(int32_t(Pair) + 1);
          ASSERT_NE(Mine, nullptr);
          ASSERT_NE(Other, nullptr);
          ASSERT_EQ(Mine->GetHandle(), Owners[Pair]->GetHandle());
          std::vector<uint64_t> Got = HandlesOf(Mine);
          EXPECT_EQ(HandlesOf(Other), Beside);
          ASSERT_GE(Got.size(), Position + 1);
          EXPECT_EQ(std::vector<uint64_t>(Got.begin(), Got.begin() + std::ptrdiff_t(Position) + 1),
                    std::vector<uint64_t>(Want.begin(), Want.begin() + std::ptrdiff_t(Position) + 1));
          if (!Shuffle) {
            EXPECT_EQ(Got, Want);
          }
          std::sort(Got.begin(), Got.end());
          std::vector<uint64_t> Sorted = Want;
          std::sort(Sorted.begin(), Sorted.end());
          EXPECT_EQ(Got, Sorted);
          ExpectBrokenAfter(*Back, Owners[Pair]->GetHandle(), At, Want.size() - 1 - Position);
        }
      }
    }
  }
}


// ---------------------------------------------------------------- links that jump ahead

// The one note of a load that found Taken entities of the owner Owner
// that its chain passed over.
void ExpectPassedOver(const TqdDWGImage& Image, uint64_t Owner, std::size_t Taken) {
  EXPECT_EQ(Image.GetDWGConverter()->GetLoadNotes(),
            std::vector<std::string>{"DWG entity chain of " + HandleText(Owner) + " passes over entities: " +
                                     Entities(Taken) + " taken by their owner handle"});
}

// Want's handles sorted, and Got's: the same set; Got keeps Want's order
// up to Through.
void ExpectSameEntities(std::vector<uint64_t> Got, std::vector<uint64_t> Want, std::size_t Through) {
  ASSERT_GE(Got.size(), std::min(Through + 1, Want.size()));
  EXPECT_EQ(std::vector<uint64_t>(Got.begin(), Got.begin() + std::ptrdiff_t(Through) + 1),
            std::vector<uint64_t>(Want.begin(), Want.begin() + std::ptrdiff_t(Through) + 1));
  std::sort(Got.begin(), Got.end());
  std::sort(Want.begin(), Want.end());
  EXPECT_EQ(Got, Want);
}

// The next links whose damage the chain walk cannot see: the link after
// child From names a later child of the same chain, so the chain still
// reaches the owner's last child.  (From, To) as positions in the list.
const std::pair<std::size_t, std::size_t> Jumps[] = {{0, 2}, {0, 12}, {5, 9}, {11, 13}};

// PART's chain (14 entities, block's records below or above them, in
// handle order and shuffled) with one next link jumping ahead: the
// entities passed over come back into PART all the same (after the chain,
// which the intact links order), DOOR keeps its own two, nothing else
// changes and the load names PART's chain.
TEST(DWGLoaderChain, BlocksWhoseChainJumpsAheadKeepEveryEntity) {
  ForEachArrangement([](TPartDrawing& D) {
    TqdDXFConverter& Doc = D.Doc;
    const std::vector<uint64_t> Want = HandlesOf(D.Part);
    const std::vector<uint64_t> Door = HandlesOf(D.Door);
    ASSERT_EQ(Want.size(), 14u);
    const uint64_t Record = D.Part->GetBlockRecord()->GetHandle();
    for (const auto& [From, To] : Jumps) {
      SCOPED_TRACE("link after entity " + std::to_string(From + 1) + " to entity " + std::to_string(To + 1));
      const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(D.Image, Want[From], Want[To]));
      TqdDXFConverter& B = *Back->GetConverter();
      auto* Part = dynamic_cast<TqdDXFBlock*>(B.GetTable(tiBlocks)->FindEntByName("PART"));
      ASSERT_NE(Part, nullptr);
      ExpectSameEntities(HandlesOf(Part), Want, From);
      EXPECT_EQ(HandlesOf(B.GetTable(tiBlocks)->FindEntByName("DOOR")), Door);
      // Put back in the order written, PART and everything else are as
      // they were (the entities taken late are complete, and so is PART).
      std::vector<TqdDXFEntity*>& Got = Part->GetItemList();
      std::stable_sort(Got.begin(), Got.end(), [&Want](const TqdDXFEntity* L, const TqdDXFEntity* R) {
        return std::find(Want.begin(), Want.end(), L->GetHandle()) < std::find(Want.begin(), Want.end(), R->GetHandle());
      });
      const std::vector<std::string> Differences = test::CompareDWGDocuments(Doc, B);
      for (std::size_t I = 0; I < Differences.size() && I < 4; ++I) ADD_FAILURE() << Differences[I];
      ExpectPassedOver(*Back, Record, To - From - 1);
    }
    // Written intact, the same blocks load without a note.
    EXPECT_EQ(test::LoadDWGBytes(test::SaveAsR2000(D.Image))->GetDWGConverter()->GetLoadNotes(),
              std::vector<std::string>{});
  });
}

// The owners of BuildOwners with one next link of the first polyline's or
// the first insert's children jumping ahead in their chain: the children
// passed over come back into their own owner after the chain, the second
// owners keep their own children alone, and the load names the chain.
TEST(DWGLoaderChain, VerticesAndAttributesWhoseChainJumpsAheadComeBackToTheirOwner) {
  for (const bool Shuffle : {false, true}) {
    SCOPED_TRACE(Shuffle ? "children's handles shuffled" : "children's handles in list order");
    TqdCADImage Image;
    const std::vector<TqdDXFEntity*> Owners = BuildOwners(Image, Shuffle);
    ASSERT_EQ(Owners.size(), 4u);
    for (const std::size_t Pair : {0u, 2u}) {
      const std::vector<uint64_t> Want = HandlesOf(Owners[Pair]);
      const std::vector<uint64_t> Beside = HandlesOf(Owners[Pair + 1]);
      const std::size_t Last = Want.size() - 1;
      for (const auto& [From, To] : {std::pair<std::size_t, std::size_t>{0, 2}, {0, Last}, {1, Last - 1}, {Last - 2, Last}}) {
        SCOPED_TRACE(std::string(Pair == 0 ? "vertices: " : "attributes: ") + "link after child " +
                     std::to_string(From + 1) + " to child " + std::to_string(To + 1));
        const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(Image, Want[From], Want[To]));
        const TqdDXFEntity* Model = Back->GetConverter()->GetLayout(0)->GetBlock();
        ASSERT_EQ(Model->GetCount(), 4);
        const TqdDXFEntity* Mine = Model->GetEntity(int32_t(Pair));
        ASSERT_EQ(Mine->GetHandle(), Owners[Pair]->GetHandle());
        ExpectSameEntities(HandlesOf(Mine), Want, From);
        EXPECT_EQ(HandlesOf(Model->GetEntity(int32_t(Pair) + 1)), Beside);
        ExpectPassedOver(*Back, Owners[Pair]->GetHandle(), To - From - 1);
      }
    }
    EXPECT_EQ(test::LoadDWGBytes(test::SaveAsR2000(Image))->GetDWGConverter()->GetLoadNotes(),
              std::vector<std::string>{});
  }
}


// ---------------------------------------------------------------- boxes of the blocks holding a repaired block

// Nested blocks: Blocks[0] ("INNER") of three lines, (10,0)-(11,1),
// (100,50)-(110,0) and (12,0)-(13,1); every further block holds an insert
// of the one before it at the origin; model space an insert of the last
// at (1000,0).  All blocks are made before any entity, so their records
// come before the entities in the map (or, moved, after them).
struct TNestedDrawing {
  TqdCADImage Image;
  std::vector<TqdDXFBlock*> Blocks;
  std::vector<uint64_t> Lines;
};

struct TNesting {
  const char* What;
  std::vector<std::string> Names;
  bool RecordsAbove;
  // The last block also holds an insert of INNER at (200,0): INNER reaches
  // it along two paths.
  bool Diamond;
  // INNER also holds an insert of the last block: blocks holding each
  // other, as in a damaged file.
  bool Ring;
};

std::unique_ptr<TNestedDrawing> BuildNested(const TNesting& N) {
  auto D = std::make_unique<TNestedDrawing>();
  TqdDXFConverter& Doc = *D->Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  for (const std::string& Name : N.Names) {
    auto* B = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem(Name, tiBlocks));
    if (B == nullptr) {
      ADD_FAILURE() << "no block " << Name;
      return D;
    }
    B->SetLoaded(false);
    D->Blocks.push_back(B);
  }
  // An insert loads its block: the inserts the blocks hold are left
  // unloaded, so that every block still takes entities.
  const auto Add = [&Doc](std::unique_ptr<TqdDXFEntity> E, TqdDXFEntity* Into) {
    if (dynamic_cast<TqdDXFInsert*>(E.get()) == nullptr || Into == Doc.GetLayout(0)->GetBlock()) Doc.Loads(E.get());
    TqdDXFEntity* R = E.get();
    EXPECT_GE(Into->AddEntity(std::move(E)), 0);
    return R;
  };
  const auto InsertOf = [](TqdDXFBlock* Block, TFPoint At) {
    auto Ins = std::make_unique<TqdDXFInsert>();
    Ins->SetBlock(Block);
    Ins->SetPoint(At);
    return Ins;
  };
  TqdDXFBlock* Inner = D->Blocks.front();
  for (const auto& [From, To] : {std::pair{P(10, 0), P(11, 1)}, {P(100, 50), P(110, 0)}, {P(12, 0), P(13, 1)}}) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(From);
    L->SetPoint1(To);
    D->Lines.push_back(Add(std::move(L), Inner)->GetHandle());
  }
  for (std::size_t I = 1; I < D->Blocks.size(); ++I) Add(InsertOf(D->Blocks[I - 1], P(0, 0)), D->Blocks[I]);
  if (N.Diamond) Add(InsertOf(Inner, P(200, 0)), D->Blocks.back());
  if (N.Ring) Add(InsertOf(D->Blocks.back(), P(0, 0)), Inner);
  for (TqdDXFBlock* B : D->Blocks) Doc.Loads(B);
  Add(InsertOf(D->Blocks.back(), P(1000, 0)), Doc.GetLayout(0)->GetBlock());
  if (N.RecordsAbove) {
    uint64_t Seed = std::max<uint64_t>(Doc.GetHandleSeed(), 0x10000);
    for (TqdDXFBlock* B : D->Blocks) {
      B->SetHandle(Seed++);
      B->GetBlockRecord()->SetHandle(Seed++);
    }
    Doc.SetHandleSeed(Seed);
  }
  D->Image.RecalcExtents();
  return D;
}

void ExpectSameBox(const TFRect& Got, const TFRect& Want) {
  EXPECT_DOUBLE_EQ(Got.Left(), Want.Left());
  EXPECT_DOUBLE_EQ(Got.Top(), Want.Top());
  EXPECT_DOUBLE_EQ(Got.Right(), Want.Right());
  EXPECT_DOUBLE_EQ(Got.Bottom(), Want.Bottom());
}

// INNER's chain with the link after its first line jumping to its third:
// INNER takes the line passed over after it was registered, and every
// block holding it, directly or through other blocks, and every insert of
// those, has the box it has in the intact file; so has model space's
// insert, and the drawing's extents are the intact file's.
TEST(DWGLoaderChain, BlocksHoldingABlockThatTookPassedOverEntitiesHaveTheIntactBoxes) {
  const TNesting Nestings[] = {
      {"two levels", {"INNER", "OUTER"}, false, false, false},
      {"two levels, records above", {"INNER", "OUTER"}, true, false, false},
      {"three levels", {"INNER", "MIDDLE", "OUTER"}, false, false, false},
      {"three levels, records above", {"INNER", "MIDDLE", "OUTER"}, true, false, false},
      {"three levels, OUTER also holding INNER", {"INNER", "MIDDLE", "OUTER"}, false, true, false},
      {"four levels, the last also holding INNER", {"INNER", "B1", "B2", "OUTER"}, true, true, false},
  };
  for (const TNesting& N : Nestings) {
    SCOPED_TRACE(N.What);
    const std::unique_ptr<TNestedDrawing> D = BuildNested(N);
    ASSERT_EQ(D->Blocks.size(), N.Names.size());
    ASSERT_EQ(D->Lines.size(), 3u);
    const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(test::SaveAsR2000(D->Image));
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(D->Image, D->Lines[0], D->Lines[2]));
    ExpectPassedOver(*Back, D->Blocks.front()->GetBlockRecord()->GetHandle(), 1);
    TqdDXFConverter& W = *Intact->GetConverter();
    TqdDXFConverter& B = *Back->GetConverter();
    ExpectSameEntities(HandlesOf(B.GetTable(tiBlocks)->FindEntByName("INNER")), D->Lines, 0);
    // The intact file's outermost block reaches the line passed over (and
    // INNER's insert at (200,0)).
    const TqdDXFEntity* Outer = W.GetTable(tiBlocks)->FindEntByName(N.Names.back());
    ASSERT_NE(Outer, nullptr);
    EXPECT_EQ(Outer->GetBox().Right(), N.Diamond ? 310.0 : 110.0);
    EXPECT_EQ(Outer->GetBox().Top(), 50.0);
    for (const std::string& Name : N.Names) {
      SCOPED_TRACE(Name);
      const TqdDXFEntity* Want = W.GetTable(tiBlocks)->FindEntByName(Name);
      const TqdDXFEntity* Got = B.GetTable(tiBlocks)->FindEntByName(Name);
      ASSERT_NE(Want, nullptr);
      ASSERT_NE(Got, nullptr);
      ExpectSameBox(Got->GetBox(), Want->GetBox());
      // Each child (INNER's line passed over comes last) as in the intact file.
      ASSERT_EQ(Got->GetCount(), Want->GetCount());
      std::map<uint64_t, const TqdDXFEntity*> WantChildren;
      for (int32_t I = 0; I < Want->GetCount(); ++I) WantChildren[Want->GetEntity(I)->GetHandle()] = Want->GetEntity(I);
      for (int32_t I = 0; I < Got->GetCount(); ++I) {
        const auto It = WantChildren.find(Got->GetEntity(I)->GetHandle());
        ASSERT_NE(It, WantChildren.end());
        ExpectSameBox(Got->GetEntity(I)->GetBox(), It->second->GetBox());
      }
    }
    const TqdDXFEntity* ModelWant = W.GetLayout(0)->GetBlock();
    const TqdDXFEntity* ModelGot = B.GetLayout(0)->GetBlock();
    ASSERT_EQ(ModelWant->GetCount(), 1);
    ASSERT_EQ(ModelGot->GetCount(), 1);
    ExpectSameBox(ModelGot->GetEntity(0)->GetBox(), ModelWant->GetEntity(0)->GetBox());
    ExpectSameBox(ModelGot->GetBox(), ModelWant->GetBox());
    EXPECT_DOUBLE_EQ(Back->GetExtentsLeft(), Intact->GetExtentsLeft());
    EXPECT_DOUBLE_EQ(Back->GetExtentsRight(), Intact->GetExtentsRight());
    EXPECT_DOUBLE_EQ(Back->GetExtentsTop(), Intact->GetExtentsTop());
    EXPECT_DOUBLE_EQ(Back->GetExtentsBottom(), Intact->GetExtentsBottom());
  }
}

// Blocks holding each other (INNER holds an insert of the outermost
// block, as only a damaged file has), INNER's chain jumping over its
// second line: the load ends, INNER keeps every entity and has its box of
// the intact file, and the load names INNER's chain.  (Boxes of blocks
// holding each other have no right value: the intact file's are empty.)
TEST(DWGLoaderChain, BlocksHoldingEachOtherAroundABlockThatTookPassedOverEntitiesLoad) {
  const TNesting Rings[] = {
      {"INNER holding itself", {"INNER"}, false, false, true},
      {"two levels", {"INNER", "OUTER"}, false, false, true},
      {"three levels, records above", {"INNER", "MIDDLE", "OUTER"}, true, false, true},
  };
  for (const TNesting& N : Rings) {
    SCOPED_TRACE(N.What);
    const std::unique_ptr<TNestedDrawing> D = BuildNested(N);
    ASSERT_EQ(D->Blocks.size(), N.Names.size());
    ASSERT_EQ(D->Lines.size(), 3u);
    ASSERT_EQ(D->Blocks.front()->GetCount(), 4);
    const std::unique_ptr<TqdDWGImage> Intact = test::LoadDWGBytes(test::SaveAsR2000(D->Image));
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(D->Image, D->Lines[0], D->Lines[2]));
    ExpectPassedOver(*Back, D->Blocks.front()->GetBlockRecord()->GetHandle(), 1);
    const TqdDXFEntity* Want = Intact->GetConverter()->GetTable(tiBlocks)->FindEntByName("INNER");
    const TqdDXFEntity* Got = Back->GetConverter()->GetTable(tiBlocks)->FindEntByName("INNER");
    ASSERT_NE(Want, nullptr);
    ASSERT_NE(Got, nullptr);
    EXPECT_EQ(Got->GetCount(), 4);
    EXPECT_EQ(Want->GetBox().Right(), 110.0);
    ExpectSameBox(Got->GetBox(), Want->GetBox());
    for (const std::string& Name : N.Names) EXPECT_NE(Back->GetConverter()->GetTable(tiBlocks)->FindEntByName(Name), nullptr) << Name;
  }
}

// ---------------------------------------------------------------- model and paper space

// Model space with six lines and paper space (the first layout) with
// three, saved as R2000 with one next link changed: model space's chain
// linked into paper space's and paper space's into model space's (each
// space is an owner of its own: the chain breaks there, its note names the
// space's record and the link's entity, and the other space's chain stays
// whole), model space's jumping ahead over two lines (they come back, with
// a note) and linked back to its first line (a ring: the order up to it
// stays).  Each space holds its own entities in the order written.
TEST(DWGLoaderChain, ModelAndPaperSpaceAreOwnersOfTheirOwn) {
  TqdCADImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  auto Sheet = std::make_unique<TqdDXFLayout>();
  Sheet->SetName("Sheet");
  Doc.Loads(Sheet.get());
  Doc.AppendLayout(Sheet.release());
  ASSERT_EQ(Doc.GetLayoutCount(), 2);
  for (const auto& [Index, Count] : {std::pair<int32_t, int>{0, 6}, {1, 3}}) {
    TqdDXFBlock* Space = Doc.GetLayout(Index)->GetBlock();
    for (int I = 0; I < Count; ++I) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(P(I, 10.0 * Index));
      L->SetPoint1(P(I + 1, 10.0 * Index + 2));
      Doc.Loads(L.get());
      ASSERT_GE(Space->AddEntity(std::move(L)), 0);
    }
  }
  Image.RecalcExtents();
  const std::vector<uint8_t> Intact = test::SaveAsR2000(Image);
  uint64_t ModelRecord = 0, PaperRecord = 0;
  {
    TqdConverterRef Probe = TqdConverterRef::Adopt(new TqdDWGConverter());
    TMemoryStream Source(Intact);
    TdwgReader Reader(Probe.Get(), &Source);
    Reader.ReadHeader();
    ModelRecord = Reader.ModelSpaceRecordHandle;
    PaperRecord = Reader.PaperSpaceRecordHandle;
  }
  ASSERT_NE(ModelRecord, 0u);
  ASSERT_NE(PaperRecord, 0u);
  const std::unique_ptr<TqdDWGImage> Whole = test::LoadDWGBytes(Intact);
  EXPECT_EQ(Whole->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{});
  // The spaces as written (paper space may hold the writer's viewport).
  const std::vector<uint64_t> Model = HandlesOf(Whole->GetConverter()->GetLayout(0)->GetBlock());
  const std::vector<uint64_t> Paper = HandlesOf(Whole->GetConverter()->GetLayout(1)->GetBlock());
  ASSERT_EQ(Model, HandlesOf(Doc.GetLayout(0)->GetBlock()));
  ASSERT_GE(Paper.size(), 3u);
  const std::string Taken = " taken by their owner handle";
  const struct {
    const char* What;
    uint64_t At, Link;
    std::string Note;
  } Cases[] = {
      {"model space into paper space", Model[2], Paper[0],
       "DWG entity chain of " + HandleText(ModelRecord) + " breaks after " + HandleText(Model[2]) + ": 3 entities" +
           Taken},
      {"paper space into model space", Paper[0], Model[3],
       "DWG entity chain of " + HandleText(PaperRecord) + " breaks after " + HandleText(Paper[0]) + ": " +
           Entities(Paper.size() - 1) + Taken},
      {"model space ahead", Model[1], Model[4],
       "DWG entity chain of " + HandleText(ModelRecord) + " passes over entities: 2 entities" + Taken},
      {"model space back to its first", Model[4], Model[0],
       "DWG entity chain of " + HandleText(ModelRecord) + " breaks after " + HandleText(Model[4]) + ": 1 entity" +
           Taken},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(SaveWithLink(Image, Case.At, Case.Link));
    EXPECT_EQ(Back->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{Case.Note});
    const std::vector<uint64_t> GotModel = HandlesOf(Back->GetConverter()->GetLayout(0)->GetBlock());
    if (Case.At == Model[1])
      ExpectSameEntities(GotModel, Model, 1);
    else
      EXPECT_EQ(GotModel, Model);
    EXPECT_EQ(HandlesOf(Back->GetConverter()->GetLayout(1)->GetBlock()), Paper);
  }
}

// ---------------------------------------------------------------- the work of a damaged map

// A drawing whose block ROW holds Lines lines (their handles falling along
// the chain), inserted in model space, saved as R2000 with the link after
// ROW's first line null (the chain breaks at once), then read with
// Repeats more object-map entries naming ROW's header (the same handle and
// offset): each loads ROW's header again and walks its chain again.  The
// chain walks' steps; Back gets the document.
uint64_t StepsWithARepeatedOwner(int32_t Lines, int32_t Repeats, TqdConverterRef& Back) {
  TqdCADImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  auto* Row = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("ROW", tiBlocks));
  if (Row == nullptr) {
    ADD_FAILURE() << "no block";
    return 0;
  }
  Row->SetLoaded(false);
  for (int32_t I = 0; I < Lines; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(P(I, 0));
    L->SetPoint1(P(I, 1));
    Doc.Loads(L.get());
    EXPECT_GE(Row->AddEntity(std::move(L)), 0);
  }
  Doc.Loads(Row);
  // The chain runs from the highest handle down: the map order from its
  // first entity to its last passes none, and the owner's group holds
  // every line after the first.
  std::reverse(Row->GetItemList().begin(), Row->GetItemList().end());
  auto Ins = std::make_unique<TqdDXFInsert>();
  Ins->SetBlock(Row);
  Doc.Loads(Ins.get());
  EXPECT_GE(Doc.GetLayout(0)->GetBlock()->AddEntity(std::move(Ins)), 0);
  const uint64_t Header = Row->GetBlockRecord()->GetHandle();
  const std::vector<uint8_t> File = SaveWithLink(Image, Row->GetEntity(0)->GetHandle(), 0);

  Back = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Source(File);
  TdwgReader Reader(Back.Get(), &Source);
  Reader.ReadHeader();
  const int32_t Index = Reader.ObjectsMap.IndexOf(Header);
  EXPECT_GE(Index, 0);
  if (Index < 0) return 0;
  TqdObjectsMapItem Entry{};
  Reader.ObjectsMap.GetItem(Index, Entry);
  for (int32_t I = 0; I < Repeats; ++I) Reader.ObjectsMap.Add(Entry.Offset, nullptr, Header);
  Back->SetLoading(true, 0);
  Reader.ReadContents();
  Back->SetLoading(false, 0);
  EXPECT_GT(Reader.ChainSteps, 0u);
  // The repair is linear: a few steps per map entry.
  EXPECT_LE(Reader.ChainSteps, 8u * uint64_t(Reader.ObjectsMap.GetCount()));
  return Reader.ChainSteps;
}

// A map that names one owner's header many times loads that owner as
// often: its broken chain is walked each time, but the owner's group of
// entities is taken once, so the work grows with the map's size (twice
// the lines and twice the repeats: twice the steps), not with their
// product.  ROW keeps every line.
TEST(DWGLoaderChain, AnOwnerRepeatedInTheMapCostsWorkInProportion) {
  TqdConverterRef Small, Large;
  const uint64_t SmallSteps = StepsWithARepeatedOwner(200, 200, Small);
  const uint64_t LargeSteps = StepsWithARepeatedOwner(400, 400, Large);
  EXPECT_LE(LargeSteps, SmallSteps * 5 / 2) << SmallSteps << " steps, then " << LargeSteps;
  for (const auto& [Doc, Lines] : {std::pair<TqdDXFConverter*, int32_t>{Small.Get(), 200}, {Large.Get(), 400}}) {
    const TqdDXFEntity* Row = Doc->GetTable(tiBlocks)->FindEntByName("ROW");
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Row->GetCount(), Lines);
  }
}


// ---------------------------------------------------------------- proxy entities

// File (an R2000 drawing) with the stored type of the object at map
// offset Offset, a class number written as a BS of 16 bits, made 498 (an
// entity of a class the file does not name: a proxy entity), the
// object's CRC computed again.
std::vector<uint8_t> WithProxyType(std::vector<uint8_t> File, int32_t Offset) {
  TdwgCursor C = MakeCursor(File.data(), File.size(), uint64_t(Offset) * 8);
  const uint32_t L = ReadMS(C);
  const uint64_t At = C.Pos;
  EXPECT_EQ(ReadBB(C), 0);
  EXPECT_GE(ReadRS(C), int16_t(dwgFirstClassNumber));
  // The RS after the prefix, least significant byte first.
  for (uint64_t I = 0; I < 16; ++I) {
    const uint32_t Byte = I < 8 ? uint32_t(dwgClassEntity) & 0xFFu : uint32_t(dwgClassEntity) >> 8;
    const bool One = ((Byte >> (7 - I % 8)) & 1u) != 0;
    const uint64_t Bit = At + 2 + I;
    const uint8_t Mask = uint8_t(0x80u >> (Bit % 8));
    uint8_t& B = File[std::size_t(Bit / 8)];
    B = One ? uint8_t(B | Mask) : uint8_t(B & ~Mask);
  }
  const std::size_t End = std::size_t(At / 8) + L;
  const uint16_t CRC = UpdateCRC16(File.data() + Offset, 0xC0C1, int32_t(End - std::size_t(Offset)));
  File[End] = uint8_t(CRC);
  File[End + 1] = uint8_t(CRC >> 8);
  return File;
}

// Block PROXIES: four lines and, between the second and the third, a
// proxy entity (a wipeout written, its stored type made 498) with the
// highest handle, so that it lies in the map beyond the chain's last
// entity.  The chain broken by a null link after the second line (the
// entities the map order from the first to the last entity misses are
// taken by their owner handle) or jumping from the second line over the
// proxy (the entities passed over come back to their owner): the proxy
// is kept either way, with the note counting it.
TEST(DWGLoaderChain, AProxyEntityOfABrokenChainStaysInItsBlock) {
  TqdCADImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  auto* Block = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("PROXIES", tiBlocks));
  ASSERT_NE(Block, nullptr);
  Block->SetLoaded(false);
  for (int I = 0; I < 4; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(P(I, 0));
    L->SetPoint1(P(I, 3));
    Doc.Loads(L.get());
    ASSERT_GE(Block->AddEntity(std::move(L)), 0);
  }
  auto W = std::make_unique<TqdCADWipeout>();
  W->SetPoint(P(10, 0));
  W->SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  for (const TF2DPoint& Q : {TF2DPoint{0, 0}, TF2DPoint{1, 0}, TF2DPoint{1, 1}}) W->AddClipPoint(Q.X, Q.Y);
  Doc.Loads(W.get());
  ASSERT_GE(Block->AddEntity(std::move(W)), 0);
  Doc.Loads(Block);
  std::vector<TqdDXFEntity*>& Items = Block->GetItemList();
  std::rotate(Items.begin() + 2, Items.begin() + 4, Items.end());
  const std::vector<uint64_t> Want = HandlesOf(Block);
  ASSERT_TRUE(std::is_sorted(Want.begin(), Want.begin() + 2));
  ASSERT_EQ(Want[2], *std::max_element(Want.begin(), Want.end()));
  auto Ins = std::make_unique<TqdDXFInsert>();
  Ins->SetBlock(Block);
  Doc.Loads(Ins.get());
  ASSERT_GE(Doc.GetLayout(0)->GetBlock()->AddEntity(std::move(Ins)), 0);
  const uint64_t Header = Block->GetBlockRecord()->GetHandle();
  const struct {
    const char* What;
    uint64_t Link;
    std::string Note;
  } Cases[] = {
      {"a null link", 0, "breaks after " + HandleText(Want[1]) + ": 3 entities taken by their owner handle"},
      {"a link over the proxy", Want[3], "passes over entities: 1 entity taken by their owner handle"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    std::vector<uint8_t> File = SaveWithLink(Image, Want[1], Case.Link);
    {
      TqdConverterRef Probe = TqdConverterRef::Adopt(new TqdDWGConverter());
      TMemoryStream Source(File);
      TdwgReader Reader(Probe.Get(), &Source);
      Reader.ReadHeader();
      int32_t Index = -1;
      const int32_t Offset = Reader.FindObject(Index, Want[2]);
      ASSERT_GE(Index, 0);
      File = WithProxyType(std::move(File), Offset);
    }
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
    const TqdDXFEntity* Got = Back->GetConverter()->GetTable(tiBlocks)->FindEntByName("PROXIES");
    ASSERT_NE(Got, nullptr);
    std::vector<uint64_t> Handles = HandlesOf(Got);
    ASSERT_EQ(Handles.size(), Want.size());
    const auto Proxy = std::find(Handles.begin(), Handles.end(), Want[2]);
    ASSERT_NE(Proxy, Handles.end());
    EXPECT_NE(dynamic_cast<const TqdDXFProxy*>(Got->GetEntity(int32_t(Proxy - Handles.begin()))), nullptr);
    std::sort(Handles.begin(), Handles.end());
    std::vector<uint64_t> Sorted = Want;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(Handles, Sorted);
    EXPECT_EQ(Back->GetDWGConverter()->GetLoadNotes(),
              std::vector<std::string>{"DWG entity chain of " + HandleText(Header) + " " + Case.Note});
  }
}

}  // namespace
}  // namespace qd
