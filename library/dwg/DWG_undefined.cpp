// Proxy, ACIS, table, leader and tolerance records (see DWG_undefined.h).

#include "dwg/DWG_undefined.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_style.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_datastore.h"
#include "dwg/DWG_proxy.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_types.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Exception.h"

namespace qd {

namespace {

// Thrown when a declared byte count is larger than the whole bytes left in the cursor.
constexpr const char* sProxyGraphicsInvalid = "DWG proxy graphics size is invalid";
constexpr const char* sSATBlockInvalid = "DWG ACIS text block size does not fit the object";
constexpr std::size_t ACISChunk = 1024;

// Zero when Pos is at or past End, so the size checks never underflow.
uint64_t BitsLeft(const TdwgCursor& C) noexcept { return C.End > C.Pos ? C.End - C.Pos : 0; }

// Extended-data items by the group code the reader gives them.
constexpr int16_t eedString = 1000;
constexpr int16_t eedControl = 1002;
constexpr int16_t eedHandle = 1005;
constexpr int16_t eedReal = 1040;
constexpr int16_t eedShort = 1070;

// The item's group code: the reader keeps the kind in the alternative code
// for most items and in the code for strings and controls.
int16_t EEDKind(const TqdCADExtendedData& D, int32_t I) noexcept {
  // Strings and controls are recognised by their own code; any other item falls back to its code
  // only when the alternative code is 0.
  const int16_t Code = D.GetCode(I);
  if (Code == eedControl || Code == eedString) return Code;
  const int16_t Alt = D.GetAltCode(I);
  return Alt != 0 ? Alt : Code;
}

int32_t EEDShort(const TqdCADExtendedData& D, int32_t I) noexcept {
  // A data type of 0 means the short was stored as a byte.
  return D.GetDataType(I) == 0 ? D.GetByte(I) : D.GetSmallInt(I);
}

}  // namespace

// ---------------------------------------------------------------- the reader's data store

TqdSegmentedFile* TdwgReader::GetDataStore() {
  // The flag is set before any check, so the lookup runs at most once and a failed one returns
  // null on every later call.
  if (DataStoreRead) return DataStore.get();
  DataStoreRead = true;
  if (Version < acR2013 || DecodedStream == nullptr) return nullptr;
  for (const TdwgLocator& L : Locators) {
    if (L.Number != dwgLocDataStore) continue;
    const int64_t Address = int64_t(L.Address);
    const int64_t Size = int64_t(L.Size);
    // Only the first data-store locator is used: a bad one returns null without trying others, and
    // comparing Size with DecodedSize - Address avoids overflow in Address + Size.
    if (Size <= 0 || Address < 0 || Address > DecodedSize || Size > DecodedSize - Address) return nullptr;
    const auto* Base = static_cast<const uint8_t*>(DecodedStream->Memory());
    // Load runs while the store is still owned locally, so an exception from it frees the store
    // and leaves DataStore empty.
    std::unique_ptr<TqdSegmentedFile, void (*)(TqdSegmentedFile*)> Store(
        new TqdSegmentedFile(Converter, Size, Base + Address), [](TqdSegmentedFile* S) { delete S; });
    Store->Load();
    DataStore = std::move(Store);
    return DataStore.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------- undefined entities

uint64_t TdwgUndefinedEntity::DataEnd(const TdwgCursor& C) const noexcept {
  // The end of the record's data when its size is known and the sum neither wraps nor passes
  // C.End; e.g. position 1000, size 200, cursor end 5000 gives 1200, while size 0 gives 5000.
  if (DataSize > 0) {
    const uint64_t End = DataPosition + uint64_t(DataSize);
    if (End >= DataPosition && End <= C.End) return End;
  }
  return C.End;
}

void TdwgUndefinedEntity::JumpToDataEnd(TdwgCursor& C) const noexcept {
  // Only with a known size: later releases read on in their own streams.
  if (DataSize <= 0) return;
  const uint64_t End = DataEnd(C);
  // The cursor only ever moves forward.
  if (End > C.Pos) C.Pos = End;
}

// Undefined entities read nothing of their own and skip to the data end.
void TdwgUndefinedEntity::ReadEntityData(TdwgCursor& C) { JumpToDataEnd(C); }

void TdwgProxy::SkipGraphics(TdwgCursor& C) {
  // The size counts bytes: a BLL from R2010, an RL before, checked against the bytes left before
  // any allocation.
  const uint64_t Size = GetVersion() >= acR2010 ? ReadBLL(C) : ReadRL(C);
  if (Size > BitsLeft(C) / 8) throw EReadError(sProxyGraphicsInvalid);
  std::vector<uint8_t> Bytes(static_cast<std::size_t>(Size));
  ReadRawBytes(C, Bytes.data(), Size);
  // The bytes are always consumed but decoded only when the item is a TqdDXFProxy.
  if (auto* Proxy = ItemAs<TqdDXFProxy>()) DecodeProxyGraphics(Bytes.data(), Bytes.size(), *Proxy, GetCodePage());
}

TqdDXFEntity* TdwgProxy::GetOwner() {
  TqdDXFEntity* Owner = TdwgEntity::GetOwner();
  // The block is loaded again once the proxies are complete, so that it
  // measures them.
  if (auto* Block = dynamic_cast<TqdDXFBlock*>(Owner); Block != nullptr && Reader != nullptr)
    Reader->AddPendingBlock(Block);
  return Owner;
}

// ---------------------------------------------------------------- ACIS entities

int32_t DecodeSATByte(uint8_t B) noexcept {
  // Bytes 0x20..0x7F map in reverse to 127..32 (0x20 gives 127, 0x7F gives 32), a tab also gives
  // 127, and every other byte gives -1 and is dropped.
  if (B >= 0x20 && B <= 0x7F) return 159 - B;
  if (B == 9) return 127;
  return -1;
}

bool TdwgACISEntity::HandOverSAB(const void* Data, int64_t Size) {
  auto* Target = ItemAs<TqdDXFACISEntity>();
  if (Target == nullptr || Data == nullptr || Size <= 0) return false;
  // Returns true only if the buffer produced SAT data.
  Target->Separator = ' ';
  Target->LoadFromBuffer(Data, Size, 0);
  Target->RecordsSplit = 1;
  return !Target->GetSATData().empty();
}

void TdwgACISEntity::ReadEntityData(TdwgCursor& C) {
  auto* Target = ItemAs<TqdDXFACISEntity>();
  // Cleared first so that an entity whose data is missing or skipped ends with empty SAT text.
  if (Target != nullptr) Target->SetSATData("");
  TdwgFieldReader f(C, *this);
  TdwgACISHead Head;
  ACISFormatField(f, Head);
  if (Target != nullptr) Target->FormatFlag = Head.Format != 0 ? 1 : 0;

  // From R2013 the solid's data sits in the data store, found by this object's handle; no entry,
  // or one of another kind, leaves the text empty.
  TqdSegmentedFile* Store = GetVersion() >= acR2013 && Reader != nullptr ? Reader->GetDataStore() : nullptr;
  if (Store != nullptr) {
    const int32_t Index = Store->IndexOfHandle(Handle);
    if (Index >= 0) {
      TqdDatSegEntry E{};
      Store->GetEntryData(Index, E);
      if (E.Kind == dsKindACIS && E.Data != nullptr) HandOverSAB(E.Data, E.Size);
    }
  } else {
    // Before R2013 the data follows in the record: text blocks when the format is nonzero, binary
    // chunks otherwise, and only when the marker matches and there is an item to fill.
    ACISVersionFields(f, Head);
    if (Head.Marker == 0x40 && Target != nullptr) {
      if (Head.Format != 0)
        ReadSATBlocks(C, *Target);
      else
        ReadBinaryChunks(C);
    }
  }
  // Whatever branch ran, the cursor ends at the record's data end.
  JumpToDataEnd(C);
}

void TdwgACISEntity::ReadSATBlocks(TdwgCursor& C, TqdDXFACISEntity& Target) {
  std::string Text;
  std::vector<uint8_t> Block;
  for (;;) {
    // Each block is a BL byte count and its bytes; a count of 0 ends the list, and a count larger
    // than the bytes left throws.
    const uint32_t Size = ReadBL(C);
    if (Size == 0) break;
    if (Size > BitsLeft(C) / 8) throw EReadError(sSATBlockInvalid);
    Block.resize(Size);
    ReadRawBytes(C, Block.data(), Size);
    for (uint8_t B : Block) {
      const int32_t Ch = DecodeSATByte(B);
      // Mapped bytes are combined with SATTextMask before being appended.
      if (Ch >= 0) Text += char(uint8_t(Ch) ^ SATTextMask);
    }
  }
  Target.SetSATData(Text);
}

void TdwgACISEntity::ReadBinaryChunks(TdwgCursor& C) {
  // At most the bytes left in the record's data: a last chunk shorter
  // than 1024 bytes is read as far as it goes.
  const uint64_t End = DataEnd(C);
  // Data grows chunk by chunk, and only the tail not yet searched is scanned again.
  std::vector<uint8_t> Data;
  std::size_t SearchFrom = 0;
  std::size_t Cut = std::size_t(-1);
  // Gives the index of the marker's first byte, or size_t(-1) when it is absent from From on.
  const auto Find = [&Data](std::size_t From, const char* Marker, std::size_t Size) {
    const auto It = std::search(Data.begin() + std::ptrdiff_t(From), Data.end(), Marker, Marker + Size);
    return It == Data.end() ? std::size_t(-1) : std::size_t(It - Data.begin());
  };
  while (C.Pos < End) {
    const uint64_t Left = (End - C.Pos) / 8;
    if (Left == 0) break;
    // With 2500 bytes left the reads are 1024, 1024 and 452 bytes.
    const std::size_t N = std::size_t(std::min<uint64_t>(ACISChunk, Left));
    const std::size_t Old = Data.size();
    Data.resize(Old + N);
    ReadRawBytes(C, Data.data() + Old, N);
    std::size_t At = Find(SearchFrom, ACISBinaryEndMarker, ACISBinaryEndMarkerSize);
    // The text end marker is searched only when the binary one is absent.
    if (At == std::size_t(-1)) At = Find(SearchFrom, ACISTextEndMarker, ACISTextEndMarkerSize);
    if (At != std::size_t(-1)) {
      Cut = At;
      break;
    }
    // A marker split between two chunks is found in the next pass.
    if (Data.size() > ACISBinaryEndMarkerSize) SearchFrom = Data.size() - ACISBinaryEndMarkerSize;
  }
  // Data is cut at the marker's first byte, so the marker and anything after it are dropped; with
  // no marker, every byte read is handed over.
  if (Cut != std::size_t(-1)) Data.resize(Cut);
  HandOverSAB(Data.data(), int64_t(Data.size()));
}

// ---------------------------------------------------------------- table

void TdwgAcadTable::ReadData(TdwgCursor& C) {
  // The entity's common data comes first, then the block and table-style handles kept for Link.
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  AcadTableHandleFields(f, BlockHandle, TableStyleHandle);
}

void TdwgAcadTable::ReadEntityData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TFPoint P{0, 0, 0};
  // Only the insertion point reaches the insert; the cursor then skips the rest of the data.
  AcadTableFields(f, P);
  if (auto* I = ItemAs<TqdDXFInsert>()) I->SetPoint(P);
  JumpToDataEnd(C);
}

void TdwgAcadTable::Link() {
  // The block is looked up by handle; a zero handle or a missing item leaves the insert without a
  // block.
  if (BlockHandle != 0 && Reader != nullptr)
    if (auto* I = ItemAs<TqdDXFInsert>()) I->SetBlock(Reader->ObjectByHandleAs<TqdDXFBlock>(this, BlockHandle));
  TdwgEntity::Link();
}

// ---------------------------------------------------------------- leader

bool TdwgStyleOverrideEntity::AcceptsEEDApp(uint64_t AppHandle) {
  // Extended data is applied only from the application the reader recognises as the ACAD one.
  return Reader != nullptr && Reader->IsAcadApp(AppHandle);
}

void TdwgLeader::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  uint64_t Annotation = 0;
  // The annotation handle is read and discarded.
  LeaderHandleFields(f, Annotation, DimStyleHandle);
}

void TdwgLeader::ReadEntityData(TdwgCursor& C) {
  auto* L = ItemAs<TqdDXFLeader>();
  TFPointList Scratch;
  TdwgLeaderData D;
  D.Vertices = &Scratch;
  TdwgFieldReader f(C, *this);
  LeaderFields(f, D);
  AnnotationType = D.AnnotationType;
  XDirection = D.XDirection;
  HookLineFlag = D.HookLineFlag ? 1 : 0;
  // Before R2000 gap and arrow size come from the record; later they come only from extended data,
  // and the box width is kept only before R2010.
  if (GetVersion() < acR2000) Gap = D.Gap;
  BoxWidth = GetVersion() < acR2010 ? D.BoxWidth : 0.0;
  if (GetVersion() < acR2000) RecordArrowSize = D.ArrowSize;
  // Without a leader item the values above are still kept for Link.
  if (L == nullptr) return;
  L->SetSplinePath(D.PathType == 1 ? 1 : 0);
  for (int32_t I = 0; I < Scratch.GetCount(); ++I) L->AddVertex(Scratch.GetPoint(I));
  L->SetExtrusion(D.Extrusion);
  L->SetArrowHeadFlag(D.ArrowHeadOn ? 1 : 0);
}

// Item 0 is skipped; each control item toggles Inside, and a short sets Code unless it directly
// follows a short 77 inside the braces, e.g. control, 77, 1, control sets TextAbove to 1.
void TdwgLeader::ApplyEEDApp(TqdCADExtendedData& Data, uint64_t /*AppHandle*/) {
  bool Inside = false;
  int32_t Code = -1;
  bool AfterCode = false;
  for (int32_t I = 1; I < Data.GetCount(); ++I) {
    const int16_t Kind = EEDKind(Data, I);
    const bool WasCode = AfterCode;
    AfterCode = false;
    switch (Kind) {
      case eedControl: Inside = !Inside; break;
      case eedShort:
        if (Inside && WasCode && Code == 77) {
          TextAbove = EEDShort(Data, I);
          Code = -1;
        } else {
          Code = EEDShort(Data, I);
          AfterCode = true;
        }
        break;
      case eedHandle: {
        const uint64_t H = uint64_t(Data.GetInt64(I));
        // Handles are applied by the last code whether inside the braces or not; a block handle
        // also resets the matching arrow kind to 0.
        switch (Code) {
          case 340: TextStyleHandle = H; break;
          case 341: LeaderArrowBlockHandle = H; LeaderArrowKind = 0; break;
          case 342: ArrowBlockHandle = H; ArrowKind = 0; break;
          case 343: ArrowBlock1Handle = H; ArrowKind1 = 0; break;
          case 344: ArrowBlock2Handle = H; ArrowKind2 = 0; break;
          default: break;
        }
        break;
      }
      case eedReal:
        if (!Inside) break;
        if (Code == 40) ScaleOverride = Data.GetDouble(I);
        if (Code == 41) ArrowSizeOverride = Data.GetDouble(I);
        if (Code == 147) Gap = Data.GetDouble(I);
        break;
      case eedString: {
        if (!Inside) break;
        // An unknown name gives -1, which becomes 255, the value Link treats as unset.
        const uint8_t K = uint8_t(GetArrowTypeByName(Data.GetString(I), -1));
        if (Code == 5) ArrowKind = K;
        if (Code == 6) ArrowKind1 = K;
        if (Code == 7) ArrowKind2 = K;
        break;
      }
      default: break;
    }
  }
}

void TdwgLeader::Link() {
  TdwgEntity::Link();
  auto* L = ItemAs<TqdDXFLeader>();
  if (L == nullptr || Reader == nullptr) return;
  TqdDXFConverter* Doc = Reader->GetConverter();
  if (DimStyleHandle != 0) L->SetDimStyle(Reader->ObjectByHandleAs<TqdDXFDimensionStyle>(this, DimStyleHandle));
  // A missing or unresolved style falls back to the document's STANDARD one.
  if (L->GetDimStyle() == nullptr && Doc != nullptr) L->SetDimStyle(Doc->DimStyleByName("STANDARD"));
  // A negative TextAbove means no override was read, so the style's value is taken.
  if (TextAbove < 0 && L->GetDimStyle() != nullptr) TextAbove = L->GetDimStyle()->GetTextAbove();

  if (GetVersion() >= acR2000) {
    // From R2000 an arrow-size override also rewrites the scale: the overridden one, or the
    // leader's current one when none was given.
    if (ArrowSizeOverride != 0.0) {
      if (ScaleOverride == 0.0) ScaleOverride = L->GetScale();
      L->SetArrowSize(ArrowSizeOverride);
    }
    if (ScaleOverride != 0.0) L->SetScale(ScaleOverride);
  } else if (RecordArrowSize != 0.0) {
    L->SetArrowSize(RecordArrowSize);
  }

  const auto BlockOf = [this](uint64_t H) {
    return H != 0 ? Reader->ObjectByHandleAs<TqdDXFBlock>(this, H) : nullptr;
  };
  if (TextStyleHandle != 0)
    if (auto* S = Reader->ObjectByHandleAs<TqdDXFStyle>(this, TextStyleHandle)) L->SetTextStyle(S);
  if (auto* B = BlockOf(ArrowBlockHandle)) L->SetArrowBlock(B);
  if (auto* B = BlockOf(ArrowBlock1Handle)) L->SetArrowBlock1(B);
  if (auto* B = BlockOf(ArrowBlock2Handle)) L->SetArrowBlock2(B);

  // The leader's own arrow is chosen in order: its block, its kind, a kind shared by both ends,
  // the general kind, then a block shared by both ends.
  if (LeaderArrowBlockHandle != 0) {
    if (auto* B = BlockOf(LeaderArrowBlockHandle)) L->SetLeaderArrowBlock(B);
  } else if (LeaderArrowKind != 255) {
    L->SetLeaderArrowKind(LeaderArrowKind);
  } else if (ArrowKind1 != 255 && ArrowKind1 == ArrowKind2) {
    L->SetLeaderArrowKind(ArrowKind1);
  } else if (ArrowKind != 255) {
    L->SetLeaderArrowKind(ArrowKind);
  } else if (ArrowBlock1Handle != 0 && ArrowBlock1Handle == ArrowBlock2Handle) {
    L->SetLeaderArrowBlock(L->GetArrowBlock1());
  }

  // Annotation type 3 gets no hook line.
  if (AnnotationType != 3) L->AddHookLine(false, HookLineFlag, BoxWidth, Gap, TextAbove, XDirection);
}

// ---------------------------------------------------------------- tolerance

void TdwgTolerance::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  // Only the dimension-style handle is read here; the rest waits for ReadEntityData.
  f.H(DimStyleHandle);
}

void TdwgTolerance::ReadEntityData(TdwgCursor& C) {
  TdwgToleranceData D;
  TdwgFieldReader f(C, *this);
  ToleranceFields(f, D);
  auto* T = ItemAs<TqdDXFTolerance>();
  if (T == nullptr) return;
  // The record's height is used only before R2000 and when nonzero; otherwise extended data with
  // code 140 can set it.
  if (f.Version() < acR2000 && D.Height != 0.0) T->SetHeight(D.Height);
  T->SetPoint(D.Point);
  T->SetDirection(D.Direction);
  T->SetExtrusion(D.Extrusion);
  T->SetText(D.Text);
}

void TdwgTolerance::ApplyEEDApp(TqdCADExtendedData& Data, uint64_t /*AppHandle*/) {
  auto* T = ItemAs<TqdDXFTolerance>();
  for (int32_t I = 1; I < Data.GetCount(); ++I) {
    const int16_t Kind = EEDKind(Data, I);
    // Each value is read by the short directly before it, so items pair as code then value.
    const bool PrevShort = I > 1 && EEDKind(Data, I - 1) == eedShort;
    const int32_t Prev = PrevShort ? EEDShort(Data, I - 1) : -1;
    if (Kind == eedHandle) {
      // Every handle item sets the text style, whatever code precedes it, and the last one wins.
      TextStyleHandle = uint64_t(Data.GetInt64(I));
    } else if (Kind == eedReal && PrevShort) {
      const double V = Data.GetDouble(I);
      if (Prev == 40 && T != nullptr) T->SetScale(V);
      if (Prev == 140 && T != nullptr) T->SetHeight(V);
      if (Prev == 147) GapOverride = V;
    } else if (Kind == eedShort && PrevShort && Prev == 176) {
      FrameColorIndex = EEDShort(Data, I);
    }
  }
}

void TdwgTolerance::Link() {
  auto* T = ItemAs<TqdDXFTolerance>();
  if (T != nullptr && Reader != nullptr) {
    if (DimStyleHandle != 0) T->SetDimStyle(Reader->ObjectByHandleAs<TqdDXFDimensionStyle>(this, DimStyleHandle));
    if (TextStyleHandle != 0)
      if (auto* S = Reader->ObjectByHandleAs<TqdDXFStyle>(this, TextStyleHandle)) T->SetStyle(S);
    TqdColorCAD Frame{};
    // The frame colour is built from FrameColorIndex whether or not extended data set it.
    MakeColorCAD(0, FrameColorIndex, Frame);
    T->SetDimLineColor(Frame);
    // The gap override is applied to R14 drawings only.
    if (GetVersion() == acR14) T->SetTextGap(GapOverride);
  }
  TdwgEntity::Link();
}

// ---------------------------------------------------------------- registration

void RegisterDWGProxyReaders(TdwgTypeTable& Table) {
  Table[dwgTypeProxyEntity] = DWGTypeEntryOf<TdwgProxy, TqdDXFProxy>();
  // Type 88 is read by the proxy reader but fills a surface item.
  Table[88] = DWGTypeEntryOf<TdwgProxy, TqdDXFSurface>();
  Table[84] = DWGTypeEntryOf<TdwgAcadTable, TqdDXFInsert>();
  Table[37] = DWGTypeEntryOf<TdwgRegion, TqdDXFRegion>();
  Table[38] = DWGTypeEntryOf<Tdwg3dSolid, TqdDXF3dSolid>();
  Table[39] = DWGTypeEntryOf<TdwgBody, TqdDXFBody>();
  Table[45] = DWGTypeEntryOf<TdwgLeader, TqdDXFLeader>();
  Table[46] = DWGTypeEntryOf<TdwgTolerance, TqdDXFTolerance>();
}

}  // namespace qd
