// The readers of drawings before R13: file structure, tables, layouts and
// loading (see DWG_r12.h).  The entity records are in DWG_r12_entities.cpp.

#include "dwg/DWG_r12.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_entity.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_tables.h"
#include "document/qdLines.h"
#include "foundation/qdFunction_colors.h"
#include "platform/Exception.h"

namespace qd {

namespace {

// The fixed header that ReadHeader reads; a file shorter than this is rejected before anything is
// copied or read.
constexpr uint64_t HeaderSize = 84;
// Only files after acR9 have the viewport-record descriptor at this offset, and ReadHeader checks
// that its 10 bytes lie inside the file before reading them.
constexpr uint64_t ViewportDescriptorAt = 0x500;
// RS entry size, RS count, RS flags and RL start: 2 + 2 + 2 + 4 bytes.
constexpr uint64_t DescriptorSize = 10;
// Bytes of a viewport record after its name.
constexpr uint64_t ViewportRecordData = 216;
// Bounds how deep LoadTree follows an insert into its block. Beyond this depth the insert's block
// is not loaded first, but the insert's own children still are.
constexpr int32_t MaxLoadDepth = 64;

// Compares case-blind, byte by byte with std::toupper. The result is true only when both strings
// end at the same place, so "*model_space" matches "*MODEL_SPACE", while "AB" and "ABC" do not
// match in either order.
bool SameText(const std::string& A, const char* B) {
  std::size_t I = 0;
  for (; I < A.size() && B[I] != 0; ++I)
    if (std::toupper(static_cast<unsigned char>(A[I])) != std::toupper(static_cast<unsigned char>(B[I]))) return false;
  return I == A.size() && B[I] == 0;
}

// True when the first N characters of A equal Prefix, case-blind, so "*Paper_Space3" starts with
// "*PAPER_SPACE". An A shorter than Prefix never matches.
bool StartsWithText(const std::string& A, const char* Prefix) {
  const std::size_t N = std::char_traits<char>::length(Prefix);
  return A.size() >= N && SameText(A.substr(0, N), Prefix);
}

}  // namespace

// ---------------------------------------------------------------- reader

std::unique_ptr<TdwgReader> NewDWGReader(TqdDWGVersion Version, TqdDXFConverter* Converter, TStream* Stream) {
  // Releases before R12 get the reader with 32-byte names and R12 gets the one with 34-byte names.
  // Every later release goes to the base reader.
  if (Version < acR12) return std::make_unique<Tdwg11Reader>(Converter, Stream);
  if (Version == acR12) return std::make_unique<Tdwg12Reader>(Converter, Stream);
  return std::make_unique<TdwgReader>(Converter, Stream);
}

Tdwg11Reader::Tdwg11Reader(TqdDXFConverter* AConverter, TStream* AStream) : TdwgReader(AConverter, AStream) {}

Tdwg11Reader::~Tdwg11Reader() = default;

// Null until ReadHeader has taken the converter's memory copy. Every file offset the reader uses
// counts from this pointer.
const uint8_t* Tdwg11Reader::Bytes() const noexcept {
  return DecodedStream != nullptr ? DecodedStream->Memory() : nullptr;
}

// Formats the offset in hex into the message and throws EdwgError. It never returns, so no caller
// needs a path after it.
void Tdwg11Reader::Corrupt(const char* What, uint64_t Offset) const {
  char Buf[160];
  std::snprintf(Buf, sizeof Buf, "DWG file is corrupted at offset 0x%llX: %s", static_cast<unsigned long long>(Offset),
                What);
  throw EdwgError(Buf);
}

// Before R12 an entity's line-type index is one byte. R12 overrides this with two bytes, which
// shifts every later field of the record.
int32_t Tdwg11Reader::ReadLineTypeIndex(TdwgCursor& C) { return ReadRC(C); }

int32_t Tdwg12Reader::ReadLineTypeIndex(TdwgCursor& C) { return ReadRS(C); }

// Callers keep At + 10 inside the file: the three header descriptors end by byte 84, which
// ReadHeader has checked, and the viewport descriptor is checked before it is read.
Tdwg12Descriptor Tdwg11Reader::ReadDescriptor(uint64_t At) const {
  TdwgCursor C = MakeCursor(Bytes() + At, DescriptorSize);
  Tdwg12Descriptor D;
  D.EntrySize = uint16_t(ReadRS(C));
  D.Count = ReadRS(C);
  D.Flags = uint16_t(ReadRS(C));
  D.Start = ReadRL(C);
  return D;
}

// A count of zero or below marks an empty table and is not checked further. The end is computed in
// 64 bits, so size times count cannot wrap. For example, ten 35-byte entries starting at 0x1000
// end at 0x115E, and that must not pass the file's size.
void Tdwg11Reader::CheckDescriptor(const Tdwg12Descriptor& D, const char* Name) const {
  if (D.Count <= 0) return;
  // Every entry holds at least its flags and name.
  if (D.EntrySize < uint64_t(GetNameFieldSize()) + 1) {
    const std::string What = std::string("the ") + Name + " table's entries are shorter than their names";
    Corrupt(What.c_str(), D.Start);
  }
  const uint64_t End = uint64_t(D.Start) + uint64_t(D.EntrySize) * uint64_t(D.Count);
  if (End > FileSize()) {
    const std::string What = std::string("the ") + Name + " table reaches past the end of the file";
    Corrupt(What.c_str(), D.Start);
  }
}

void Tdwg11Reader::ReadHeader() {
  const int64_t Limit = GetDataSize();
  if (Limit < int64_t(HeaderSize)) throw EdwgError("DWG file is corrupted: the file is shorter than its header");
  // The document keeps the file's bytes; everything is read from that copy.
  Source->SetPosition(SourceBase);
  Converter->CopySourceFromStream(*Source);
  DecodedStream = dynamic_cast<TMemoryStream*>(Converter->GetSource());
  if (DecodedStream == nullptr) throw EdwgError("DWG file is corrupted: the file cannot be read");
  // DecodedSize is the limit that FileSize gives every later check.
  DecodedSize = Limit;

  // The cursor starts at byte 20, where the section fields begin. The offsets passed to Corrupt
  // below are those fields' byte positions.
  TdwgCursor H = MakeCursor(Bytes(), HeaderSize, 20 * 8);
  EntitiesStart = ReadRL(H);
  EntitiesEnd = ReadRL(H);
  BlocksStart = ReadRL(H);
  // The field at byte 32 is read only to step past it.
  ReadRL(H);
  const uint32_t BlocksEndField = ReadRL(H);
  // A zero blocks-end field stands for the end of the file. The extra area that 0x80 jumps reach
  // begins where the blocks section ends.
  BlocksEnd = BlocksEndField != 0 ? BlocksEndField : FileSize();
  ExtraStart = BlocksEnd;
  // After these checks, FollowJump and the section loops can rely on each section lying inside the
  // file and starting no later than it ends.
  if (EntitiesStart > EntitiesEnd) Corrupt("the entity section starts after its end", 20);
  if (EntitiesEnd > FileSize()) Corrupt("the entity section reaches past the end of the file", 24);
  if (BlocksStart > BlocksEnd) Corrupt("the blocks section starts after its end", 28);
  if (BlocksEnd > FileSize()) Corrupt("the blocks section reaches past the end of the file", 36);

  // The block-record, layer and line-type descriptors sit at bytes 44, 54 and 74; the ten bytes at
  // 64 are not read.
  BlockRecordTable = ReadDescriptor(44);
  LayerTable = ReadDescriptor(54);
  LineTypeTable = ReadDescriptor(74);
  CheckDescriptor(BlockRecordTable, "block-record");
  CheckDescriptor(LayerTable, "layer");
  CheckDescriptor(LineTypeTable, "line-type");
  // Versions above acR9 (AC1006 on) carry the viewport-record table.
  HasViewportTable = Version > acR9;
  if (HasViewportTable) {
    if (FileSize() < ViewportDescriptorAt + DescriptorSize) Corrupt("the viewport descriptor lies past the end of the file", ViewportDescriptorAt);
    ViewportTable = ReadDescriptor(ViewportDescriptorAt);
    CheckDescriptor(ViewportTable, "viewport");
  }
}

void Tdwg11Reader::ReadPreview() {}

// Work is counted in bytes and capped at TotalWork. When the total passes INT32_MAX, both numbers
// are divided by one scale. For example, a total of 5,000,000,000 gives 5e9 / 2147483647 + 1 = 3,
// so the callback sees at most 1,666,666,666.
void Tdwg11Reader::Progress(uint64_t Length) {
  WorkDone += int64_t(Length);
  if (!OnProgress) return;
  const int64_t Total = std::max<int64_t>(TotalWork, 1);
  const int64_t Done = std::min(WorkDone, Total);
  // Scaled to 32 bits for the callback.
  const int64_t Scale = Total > INT32_MAX ? Total / INT32_MAX + 1 : 1;
  OnProgress(TProgressStage::Running, int32_t(Done / Scale), int32_t(Total / Scale));
}

// The order matters: layers look up line types by index, and entities look up layers, line types
// and block records. The blocks section also needs the offsets collected from the block records.
void Tdwg11Reader::ReadContents() {
  // 1. Work to do; a header whose sections give none still reports safely.
  const auto TableWork = [](const Tdwg12Descriptor& D) {
    return D.Count > 0 ? int64_t(D.EntrySize) * D.Count : 0;
  };
  // The block-record table is left out of the total, so WorkDone can pass TotalWork; Progress caps
  // it.
  TotalWork = TableWork(LayerTable) + TableWork(LineTypeTable) + int64_t(EntitiesEnd) + int64_t(BlocksEnd) +
              (HasViewportTable ? TableWork(ViewportTable) : 0) - int64_t(EntitiesStart) - int64_t(BlocksStart);
  // ReadHeader has already rejected sections that start after their end, so the sum cannot be
  // negative. An empty drawing gives zero, which is raised to 1.
  if (TotalWork <= 0) TotalWork = 1;
  if (OnProgress) OnProgress(TProgressStage::Starting, 0, 100);

  // 2-5. Block records and layouts.
  ReadBlockRecords();
  MakeLayouts();
  // 6. The other tables.
  ReadLineTypes();
  ReadLayers();
  if (HasViewportTable) ReadViewportRecords();
  // 7. Blocks, then 8. entities.
  ReadBlocksSection();
  CurrentLayout = 0;
  CurrentOwner = LayoutBlocks[0];
  ReadEntities(EntitiesStart, EntitiesEnd);
  // 9-11. Layouts, loading, the active view.
  FinishLayouts();
  // Loading runs only after every record is in place, so a block is complete when LoadTree reaches
  // it through an insert.
  LoadItems();
  // Set only when a viewport record named *ACTIVE was read.
  if (ActiveVport != nullptr) Converter->SetActiveView(static_cast<TqdDXFVport*>(ActiveVport));
  if (OnProgress) OnProgress(TProgressStage::Ending, 100, 100);
}

// ---------------------------------------------------------------- tables

std::string Tdwg11Reader::ReadName(TdwgCursor& C) {
  // The field is always N bytes wide (32 or 34, inside the 64-byte buffer), so the cursor moves by
  // N even when the name is shorter. For example, "WALLS" followed by zeros gives "WALLS", and a
  // field with no zero byte keeps all N bytes.
  const int32_t N = GetNameFieldSize();
  char Buf[64] = {};
  ReadRawBytes(C, Buf, uint64_t(N));
  const std::size_t Len = std::find(Buf, Buf + N, '\0') - Buf;
  return DWGTextToUTF8(std::string(Buf, Len), Converter->GetCodePage());
}

std::string Tdwg11Reader::ReadRSString(TdwgCursor& C) {
  // A zero length returns an empty string at once. Otherwise CheckRoom makes sure all N bytes lie
  // inside the cursor before they are copied from its byte position. Everything from the first
  // zero byte on is dropped before the code-page conversion.
  const uint16_t N = uint16_t(ReadRS(C));
  if (N == 0) return std::string();
  CheckRoom(C, uint64_t(N) * 8);
  std::string S(reinterpret_cast<const char*>(C.Data + C.Pos / 8), N);
  C.Pos += uint64_t(N) * 8;
  const std::size_t Zero = S.find('\0');
  if (Zero != std::string::npos) S.resize(Zero);
  return DWGTextToUTF8(S, Converter->GetCodePage());
}

TdwgCursor Tdwg11Reader::EntryCursor(uint64_t Pos, uint16_t Size, uint8_t& Flags, std::string& Name) {
  // The cursor covers only this entry's Size bytes, which CheckDescriptor has placed inside the
  // file.
  TdwgCursor C = MakeCursor(Bytes() + Pos, Size);
  Flags = ReadRC(C);
  Name = ReadName(C);
  return C;
}

TqdDXFBlock* Tdwg11Reader::NewBlockRecord(const std::string& Name) {
  auto* B = dynamic_cast<TqdDXFBlock*>(
      Converter->FindOrAddChild(Converter->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), Name));
  // The block is listed even when it is null or already listed, so each record's position in
  // Blocks stays its index in the table.
  Blocks.push_back(B);
  return B;
}

void Tdwg11Reader::ReadBlockRecords() {
  const Tdwg12Descriptor& D = BlockRecordTable;
  int32_t ModelIndex = -1;
  // Slot 0 is reserved for the model block and is filled after the loop.
  LayoutBlocks.assign(1, nullptr);
  for (int32_t I = 0; I < D.Count && !Terminated(); ++I) {
    const uint64_t Pos = uint64_t(D.Start) + uint64_t(I) * D.EntrySize;
    uint8_t Flags = 0;
    std::string Name;
    uint32_t Offset = 0;
    try {
      TdwgCursor C = EntryCursor(Pos, D.EntrySize, Flags, Name);
      // Only the low 30 bits are kept. The offset counts from the start of the blocks section and
      // is what BlockAt matches.
      Offset = ReadRL(C) & 0x3FFFFFFF;
    } catch (const EReadError&) {
      // A field read past the entry becomes a corrupt-file error naming the entry's position.
      Corrupt("a block record is shorter than its fields", Pos);
    }
    Progress(D.EntrySize);
    // A '$' spelling is turned into '*' so that the space tests below see it.
    if (SameText(Name, "$MODEL_SPACE") || SameText(Name, "$PAPER_SPACE")) Name[0] = '*';
    // Number is this record's index. An anonymous record (flag 0x80) at index 4 becomes "*U4". A
    // record with flag 1, or with no name, gets the index appended, so "*D" at index 5 becomes
    // "*D5" and an empty name becomes "5".
    const std::string Number = std::to_string(Blocks.size());
    if ((Flags & 0x80) != 0)
      Name = "*U" + Number;
    else if ((Flags & 1) != 0 || Name.empty())
      Name += Number;
    // Space records become layout blocks, numbered in file order.
    bool Model = false, Paper = false;
    if (SameText(Name, "*MODEL_SPACE")) {
      Name = "*[Model]";
      Model = true;
    } else if (StartsWithText(Name, "*PAPER_SPACE")) {
      // Once LayoutBlocks holds MaxLayouts entries, further paper-space records become ordinary
      // blocks named with their index appended.
      Paper = int32_t(LayoutBlocks.size()) < MaxLayouts;
      Name = Paper ? "*[Layout" + std::to_string(LayoutBlocks.size()) + "]" : Name + Number;
    }
    TqdDXFBlock* B = NewBlockRecord(Name);
    // emplace keeps the first block for an offset, so a later record naming the same offset is not
    // mapped.
    if (B != nullptr) BlockOffsets.emplace(uint64_t(Offset), B);
    if (Model) ModelIndex = int32_t(Blocks.size()) - 1;
    if (Paper && B != nullptr) LayoutBlocks.push_back(B);
  }
  // Blocks made after this point, such as layout blocks, lie beyond the file's records, and
  // BlockByIndex refuses them to inserts and dimensions.
  FileBlockRecords = int32_t(Blocks.size());
  // The model layout's block: the file's, or a new one.
  LayoutBlocks[0] = ModelIndex >= 0 ? Blocks[std::size_t(ModelIndex)] : NewBlockRecord("*[Model]");
}

void Tdwg11Reader::MakeLayouts() {
  // Without paper-space records one paper layout is made.
  if (LayoutBlocks.size() == 1) LayoutBlocks.push_back(NewBlockRecord("*[Layout1]"));
  for (TqdDXFBlock* B : LayoutBlocks)
    if (B == nullptr) throw EdwgError("DWG layout block cannot be made");
}

void Tdwg11Reader::ReadLineTypes() {
  const Tdwg12Descriptor& D = LineTypeTable;
  TqdDXFGroup* Table = Converter->GetTable(tiLTypes);
  for (int32_t I = 0; I < D.Count && !Terminated(); ++I) {
    const uint64_t Pos = uint64_t(D.Start) + uint64_t(I) * D.EntrySize;
    uint8_t Flags = 0;
    std::string Name;
    TqdDXFLineType* LT = nullptr;
    try {
      TdwgCursor C = EntryCursor(Pos, D.EntrySize, Flags, Name);
      LT = dynamic_cast<TqdDXFLineType*>(Converter->FindOrAddChild(Table, TqdDXFLineType::StaticClassInfo(), Name));
      // 49 bytes after the name are passed over before the dash count.
      SkipBits(C, 49 * 8);
      // At most MaxDashes dashes are read: with a stored count of 20, only the first 12 are added.
      const int32_t Count = std::min<int32_t>(ReadRC(C), MaxDashes);
      if (Count > 0) {
        ReadRD(C);  // the pattern length
        for (int32_t J = 0; J < Count; ++J) {
          const double Dash = ReadRD(C);
          if (LT != nullptr && LT->GetLines() != nullptr) LT->GetLines()->AddDash(Dash);
        }
      }
    } catch (const EReadError&) {
      Corrupt("a line type is shorter than its fields", Pos);
    }
    Progress(D.EntrySize);
    if (LT != nullptr) {
      LT->SetItemFlags(Flags);
      Converter->Loads(LT);
    }
    // Pushed even when null, so a line-type index from a layer or an entity still maps to the
    // table position.
    LineTypes.push_back(LT);
  }
}

void Tdwg11Reader::ReadLayers() {
  const Tdwg12Descriptor& D = LayerTable;
  TqdDXFGroup* Table = Converter->GetTable(tiLayers);
  for (int32_t I = 0; I < D.Count && !Terminated(); ++I) {
    const uint64_t Pos = uint64_t(D.Start) + uint64_t(I) * D.EntrySize;
    uint8_t Flags = 0;
    std::string Name;
    int32_t Color = 7, LineType = -1;
    try {
      TdwgCursor C = EntryCursor(Pos, D.EntrySize, Flags, Name);
      Color = ReadRS(C);
      // Taken as unsigned, so the index is never negative and only its upper bound needs checking.
      LineType = uint16_t(ReadRS(C));
    } catch (const EReadError&) {
      Corrupt("a layer is shorter than its fields", Pos);
    }
    Progress(D.EntrySize);
    auto* L = dynamic_cast<TqdDXFLayer*>(Converter->FindOrAddChild(Table, TqdDXFLayer::StaticClassInfo(), Name));
    // Pushed even when null, keeping each layer at its table index for ApplyCommon.
    Layers.push_back(L);
    if (L == nullptr) continue;
    // A negative colour switches the layer off; the index is its magnitude,
    // and what is no colour index shows as white.
    L->SetVisibility(Color >= 0);
    // For example, -3 gives a layer that is off with colour 3, while 0 or 300 gives 7.
    int32_t Index = Color < 0 ? -Color : Color;
    if (Index < 1 || Index > 255) Index = 7;
    TqdColorCAD CAD{};
    MakeColorCAD(0, Index, CAD);
    L->SetColorCAD(CAD);
    if (LineType >= 0 && LineType < int32_t(LineTypes.size()) && LineTypes[std::size_t(LineType)] != nullptr)
      L->SetLineType(LineTypes[std::size_t(LineType)]);
    L->SetItemFlags(Flags);
    Converter->Loads(L);
  }
}

void Tdwg11Reader::ReadViewportRecords() {
  const Tdwg12Descriptor& D = ViewportTable;
  TqdDXFGroup* Table = Converter->GetTable(tiVPorts);
  // The flags byte plus the name field: 33 bytes before R12 and 35 in R12.
  const uint64_t NameEnd = 1 + uint64_t(GetNameFieldSize());
  for (int32_t I = 0; I < D.Count && !Terminated(); ++I) {
    const uint64_t Pos = uint64_t(D.Start) + uint64_t(I) * D.EntrySize;
    uint8_t Flags = 0;
    std::string Name;
    TdwgCursor C = EntryCursor(Pos, D.EntrySize, Flags, Name);
    Progress(D.EntrySize);
    // Each record must hold 216 data bytes after its name; the last field read is the byte at
    // offset 146.
    if (D.EntrySize < NameEnd + ViewportRecordData) Corrupt("a viewport record is shorter than its fields", Pos);
    auto* V = dynamic_cast<TqdDXFVport*>(Converter->FindOrAddChild(Table, TqdDXFVport::StaticClassInfo(), Name));
    if (V == nullptr) continue;
    // Offsets count from the end of the name field.
    const auto At = [&C, NameEnd](uint64_t Offset) -> TdwgCursor& {
      C.Pos = (NameEnd + Offset) * 8;
      return C;
    };
    V->SetViewTarget(Read3RD(At(32)));
    V->SetViewDirection(Read3RD(At(56)));
    V->SetTwistAngle(ReadRD(At(80)) * 180.0 / 3.14159265358979323846);
    V->SetViewHeight(ReadRD(At(88)));
    V->SetViewCenter(Read2RD(At(96)));
    V->SetAspectRatio(ReadRD(At(112)));
    V->SetCircleZoomPercent(ReadRC(At(146)));
    V->SetObjectFlags(Flags);
    Converter->Loads(V);
    // Only the first record named *ACTIVE becomes the active view.
    if (ActiveVport == nullptr && SameText(Name, "*ACTIVE")) ActiveVport = V;
  }
}

// ---------------------------------------------------------------- layouts

void Tdwg11Reader::SelectLayout(int32_t Index) {
  // Indexes outside 0 to 255 are ignored, so a negative index read from a record leaves that
  // record in the current layout.
  if (Index < 0 || Index >= MaxLayouts) return;
  // New layouts are appended, so that index and block stay paired.
  while (int32_t(LayoutBlocks.size()) <= Index) {
    TqdDXFBlock* B = NewBlockRecord("*[Layout" + std::to_string(LayoutBlocks.size()) + "]");
    if (B == nullptr) throw EdwgError("DWG layout block cannot be made");
    LayoutBlocks.push_back(B);
  }
  CurrentLayout = Index;
  CurrentOwner = LayoutBlocks[std::size_t(Index)];
}

void Tdwg11Reader::FinishLayouts() {
  // Layouts the converter already has are kept, and one is appended for each layout block beyond
  // them. With two layouts and four blocks, "Layout2" and "Layout3" are added.
  for (int32_t I = Converter->GetLayoutCount(); I < int32_t(LayoutBlocks.size()); ++I) {
    auto* L = new TqdDXFLayout();
    L->SetName("Layout" + std::to_string(I));
    Converter->DoNotify(L);
    Converter->AppendLayout(L);
  }
  const int32_t N = std::min<int32_t>(Converter->GetLayoutCount(), int32_t(LayoutBlocks.size()));
  for (int32_t I = 0; I < N; ++I)
    if (TqdDXFLayout* L = Converter->GetLayout(I)) L->SetBlock(LayoutBlocks[std::size_t(I)]);
}

// ---------------------------------------------------------------- loading

void Tdwg11Reader::LoadTree(TqdDXFEntity* Entity, int32_t Depth) {
  if (Entity == nullptr) return;
  auto* Block = dynamic_cast<TqdDXFBlock*>(Entity);
  // A block already loaded, or still being walked higher up the recursion, returns at once, which
  // stops an insert cycle.
  if (Block != nullptr && (Block->IsLoaded() || Block->IsWalking())) return;
  if (Depth < MaxLoadDepth)
    if (const auto* Insert = dynamic_cast<const TqdDXFInsert*>(Entity)) LoadTree(Insert->GetBlock(), Depth + 1);
  if (Block != nullptr) Block->SetWalking(true);
  try {
    for (int32_t I = 0; I < Entity->GetCount(); ++I) LoadTree(Entity->GetEntity(I), Depth + 1);
  } catch (...) {
    // The walking mark is cleared before the error goes on, so the block is not left marked.
    if (Block != nullptr) Block->SetWalking(false);
    throw;
  }
  if (Block != nullptr) Block->SetWalking(false);
  // Loaded after all its children: the order is post-order.
  Converter->Loads(Entity);
}

void Tdwg11Reader::LoadItems() {
  // Every block is walked, layout blocks included; LoadTree returns early for a block marked
  // loaded or in progress.
  for (TqdDXFBlock* B : Blocks) LoadTree(B, 0);
}

}  // namespace qd
