// The symbol-table readers: block headers, layers, the line-type control
// object, line types, text styles, registered applications and viewport
// records; and the registration of every reader of this family (see
// DWG_tables.h).

#include "dwg/DWG_tables.h"

#include <new>
#include <numbers>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_plot.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_table.h"
#include "document/DXFConv_tables.h"
#include "document/qdLines.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_types.h"
#include "platform/CodePages.h"

namespace qd {

// Turns the stored symbol-table records of a drawing into document objects in two passes. ReadData
// runs a record's field declaration through TdwgFieldReader into a plain record, then copies its
// values into the reader's Item while keeping handles in the reader. Link later resolves those
// handles through the reader, and most readers also merge their item into an existing table entry
// of the same name; GetOwner names the document table each item goes under. Block headers and
// BLOCK entities share blocks through the reader's PendingBlockRecords, so a header's Link may
// swap its own block for one made earlier. RegisterDWGTableReaders maps object type numbers to a
// reader class and an item class.
QD_CLASS_INFO_CREATABLE(TqdDbColor, TqdDXFObjectEntityColor)

namespace {

// Angles are stored in radians and the document keeps degrees, so every angle read here is
// multiplied by this constant: 0.5 rad becomes about 28.65 degrees.
constexpr double RadToDeg = 180.0 / std::numbers::pi;

}  // namespace

void CheckDWGCount(const TdwgCursor& C, int64_t Count, uint64_t MinBits) {
  // Checks a count taken from the file against the bits left before any list is sized to it; the
  // label names the failing value in the error.
  CheckCountRoom(C, Count, MinBits, "item count");
}

// ---------------------------------------------------------------- base

TqdDXFConverter* TdwgTableObject::Converter() const noexcept {
  return Reader != nullptr ? Reader->GetConverter() : nullptr;
}

TqdDXFGroup* TdwgTableObject::Table(uint8_t Index) const {
  TqdDXFConverter* Conv = Converter();
  return Conv != nullptr ? Conv->GetTable(Index) : nullptr;
}

// Entry is passed by reference because MergeWithTableEntry may replace it with the entry already
// in the table. Only on success does the reader adopt that entry and set Merged. Without a table,
// item or reader, nothing changes.
void TdwgTableObject::MergeInto(uint8_t Index) {
  TqdDXFGroup* T = Table(Index);
  if (T == nullptr || Item == nullptr || Reader == nullptr) return;
  TqdDXFEntity* Entry = Item;
  if (Reader->MergeWithTableEntry(T, Entry)) {
    Item = Entry;
    Merged = true;
  }
}

// ---------------------------------------------------------------- pending block records

TdwgPendingBlockRecords::~TdwgPendingBlockRecords() {
  // Only blocks still waiting are freed here; Take removes a block from the list before handing it
  // out, so a claimed block is never freed twice.
  for (auto& [Handle, Block] : Blocks) delete Block;
}

// Linear search that removes and returns the first pair with this handle; nullptr when no block
// waits under it.
TqdDXFBlock* TdwgPendingBlockRecords::Take(uint64_t Handle) {
  for (std::size_t I = 0; I < Blocks.size(); ++I) {
    if (Blocks[I].first != Handle) continue;
    TqdDXFBlock* B = Blocks[I].second;
    Blocks.erase(Blocks.begin() + std::ptrdiff_t(I));
    return B;
  }
  return nullptr;
}

// No duplicate check: a second block added under the same handle is reached by Take only after the
// first has been taken.
void TdwgPendingBlockRecords::Add(uint64_t Handle, TqdDXFBlock* Block) { Blocks.emplace_back(Handle, Block); }

// ---------------------------------------------------------------- block header

TqdDXFEntity* TdwgBlock::NewItem(TdwgReader* /*Reader*/, TdwgObject* Owner) {
  // When the owning block record already has a block, that block becomes this header's item, so
  // header and record end up with one block rather than two.
  if (Owner != nullptr)
    if (auto* Record = dynamic_cast<TqdDXFBlockRecord*>(Owner->Item); Record != nullptr && Record->GetBlock() != nullptr)
      return Record->GetBlock();
  return new TqdDXFBlock();
}

// Only the values Link needs are stored here; the block is updated in Link, after a BLOCK entity
// may have been read.
void TdwgBlock::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgBlockHeaderRecord R;
  BlockHeaderFields(f, R);
  BlockFlags = R.BlockFlags();
  BasePoint = R.BasePoint;
  XrefPath = std::move(R.XrefPath);
  BlockEntityHandle = R.BlockEntityHandle;
  RecordName = std::move(R.Header.Name);
}

void TdwgBlock::Link() {
  auto* Block = dynamic_cast<TqdDXFBlock*>(Item);
  if (Block == nullptr || Reader == nullptr) return;
  TqdDXFBlockRecord* Record = nullptr;
  // Take removes the waiting block from the list, so its ownership passes to this reader.
  TqdDXFBlock* Waiting = Reader->PendingBlockRecords ? Reader->PendingBlockRecords->Take(BlockEntityHandle) : nullptr;
  if (Waiting != nullptr && Waiting != Block) {
    // The BLOCK entity was read first and made a block of its own: that
    // block takes this reader's place everywhere before the new one goes.
    Reader->ReplaceItem(Block, Waiting);
    // Other references are redirected to Waiting before Block is freed; deleting first would leave
    // them pointing at freed memory.
    delete Block;
    Item = Waiting;
    Block = Waiting;
    Block->SetHandle(Handle);
    Record = Block->GetBlockRecord();
  } else {
    // A record found by handle counts only if it belongs to this very block; otherwise the block's
    // own record is used.
    Record = Reader->ObjectByHandleAs<TqdDXFBlockRecord>(this, BlockEntityHandle);
    if (Record == nullptr || Record->GetBlock() != Block) Record = Block->GetBlockRecord();
  }
  // A BLOCK entity read names the block, whatever name it gives.
  if (Record->GetName().empty()) {
    // An empty record name means no BLOCK entity named it, so the header's stored name is used;
    // NameDWGBlock settles empty and clashing names.
    NameDWGBlock(Reader, *Record, RecordName, Handle);
    try {
      Reader->LoadNotes.push_back("DWG block record " + DWGHandleText(Handle) + ": its BLOCK entity " +
                                  DWGHandleText(BlockEntityHandle) + " is not read; the block takes the record's name " +
                                  Record->GetName());
    } catch (const std::bad_alloc&) {
      // Without memory for the message the block keeps its name.
    }
  }
  Block->SetFlags(uint8_t(BlockFlags));
  Block->SetXrefPath(XrefPath);
  Block->SetBasePoint(BasePoint);
  // Order matters: the record takes the handle the block holds, then the block takes the BLOCK
  // entity's handle. Reversing the two lines would give both the BLOCK entity's handle.
  Record->SetHandle(Block->GetHandle());
  Block->SetHandle(BlockEntityHandle);
}

TqdDXFEntity* TdwgBlock::GetOwner() { return Table(tiBlocks); }

void TdwgBlock::AddToConverter() {
  if (Reader != nullptr && Item != nullptr) {
    // When another block is pending under this block's name, this one is not added, so the pending
    // block keeps that name in the document.
    const TqdDXFBlock* Pending = Reader->FindPendingBlock(Item->GetName());
    if (Pending != nullptr && Pending != Item) return;
  }
  TdwgObject::AddToConverter();
}

// ---------------------------------------------------------------- layer

void ApplyLayerValues(TdwgObject& Reader, const TdwgLayerRecord& R) {
  auto* Layer = dynamic_cast<TqdDXFLayer*>(Reader.Item);
  if (Layer == nullptr) return;
  const uint16_t V = R.Values;
  Layer->SetName(R.Header.Name);
  // Only header bits 16 and 64 survive, e.g. header flags 0x51 give 0x50; the value bits then add
  // frozen, frozen-in-new-viewports and locked.
  uint8_t Flags = uint8_t(R.Header.Flags & (16 | 64));
  if ((V & 1) != 0) Flags |= TqdDXFLayer::FlagFrozen;
  if ((V & 4) != 0) Flags |= 2;  // frozen in new viewports
  if ((V & 8) != 0) Flags |= TqdDXFLayer::FlagLocked;
  Layer->SetItemFlags(Flags);
  // Value bit 2 means the layer is off, so visibility is its inverse.
  Layer->SetVisibility((V & 2) == 0);
  if (Reader.GetVersion() >= acR2000) {
    Layer->SetPlottable((V & 16) != 0 ? 1 : 0);
    // Bits 5..9 hold the line-weight code: Values 0x1A0 gives (0x1A0 & 0x3E0) >> 5 = 13.
    Reader.ApplyLineWeightCode((V & 0x3E0) >> 5);
  }
  Layer->SetColorCAD(R.Color);
}

void TdwgLayer::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgLayerRecord R;
  LayerFields(f, R);
  ApplyLayerValues(*this, R);
  // Only a line-type handle with reference code 5 is kept; any other code leaves 0, and Link then
  // sets no line type.
  LineTypeHandle = R.LineTypeCode == 5 ? R.LineTypeHandle : 0;
}

void TdwgLayer::Link() {
  // Merging first makes the line type land on whichever item survives the merge.
  MergeInto(tiLayers);
  if (LineTypeHandle == 0 || Reader == nullptr || Item == nullptr) return;
  if (auto* LT = Reader->ObjectByHandleAs<TqdDXFLineType>(this, LineTypeHandle)) Item->SetLineType(LT);
}

TqdDXFEntity* TdwgLayer::GetOwner() { return Table(tiLayers); }

// ---------------------------------------------------------------- line-type control

void TdwgLTControl::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgControlRecord R;
  ControlFields(f, R);
  LineTypeHandles = std::move(R.Entries);
}

void TdwgLTControl::Link() {
  if (Reader == nullptr) return;
  // The first control object moves its list in and any later ones append. Clearing afterwards
  // means a second Link of the same reader adds nothing.
  if (Reader->LineTypeHandles.empty())
    Reader->LineTypeHandles = std::move(LineTypeHandles);
  else
    Reader->LineTypeHandles.insert(Reader->LineTypeHandles.end(), LineTypeHandles.begin(), LineTypeHandles.end());
  LineTypeHandles.clear();
}

// ---------------------------------------------------------------- line type

std::string LTypeStringAt(const std::string& Area, int32_t Index, bool Wide, int32_t CodePage) {
  std::size_t Pos = 0;
  const std::size_t Unit = Wide ? 2 : 1;
  auto IsZeroAt = [&](std::size_t P) {
    return Wide ? Area[P] == 0 && Area[P + 1] == 0 : Area[P] == 0;
  };
  // Skips Index zero-ended texts. For the narrow area "AB\0C\0" and Index 1, Pos stops at 2 on the
  // zero and steps to 3, End stops at 4, and "C" is returned. In wide mode a unit is two bytes and
  // a terminator is two zero bytes at an even offset.
  for (int32_t I = 0; I < Index; ++I) {
    while (Pos + Unit <= Area.size() && !IsZeroAt(Pos)) Pos += Unit;
    Pos += Unit;
  }
  // An index past the last text, or an area without room for one unit, gives an empty string.
  if (Pos + Unit > Area.size()) return std::string();
  std::size_t End = Pos;
  while (End + Unit <= Area.size() && !IsZeroAt(End)) End += Unit;
  if (!Wide) return DWGTextToUTF8(Area.substr(Pos, End - Pos), CodePage);
  std::u16string W;
  W.reserve((End - Pos) / 2);
  for (std::size_t P = Pos; P < End; P += 2)
    W.push_back(char16_t(uint8_t(Area[P]) | (uint16_t(uint8_t(Area[P + 1])) << 8)));
  return UTF16ToUTF8(W);
}

void TdwgLType::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgLTypeRecord R;
  LTypeFields(f, R);
  auto* LT = dynamic_cast<TqdDXFLineType*>(Item);
  if (LT == nullptr) return;
  LT->SetName(R.Header.Name);
  LT->SetItemFlags(uint8_t(R.Header.Flags));
  TqdLines* Lines = LT->GetLines();
  if (Lines == nullptr) return;
  // From R2007 the texts are UTF-16; earlier ones are in the drawing's code page.
  const bool Wide = GetVersion() >= acR2007;
  int32_t TextIndex = 0;
  for (const TdwgLTypeDash& D : R.Dashes) {
    auto E = std::make_unique<TqdLTypeElement>();
    E->Flags = uint8_t(D.ShapeFlags);
    E->Length = D.Length;
    E->Scale = D.Scale;
    E->Rotation = D.Rotation * RadToDeg;
    E->OffsetX = D.OffsetX;
    E->OffsetY = D.OffsetY;
    // Text elements take the area's texts in order of appearance, not by dash index: dashes shape,
    // text, text take texts 0 and 1.
    if ((D.ShapeFlags & LTypeElementText) != 0) {
      E->Text = LTypeStringAt(R.Strings, TextIndex++, Wide, GetCodePage());
      E->ShapeNumber = 0;
    } else {
      E->ShapeNumber = D.ShapeNumber;
    }
    // The style handle stays unresolved here; Link turns it into a reference once the styles have
    // been read.
    if (D.StyleHandle != 0) E->Style.SetHandle(D.StyleHandle);
    Lines->AddElementRecord(std::move(E));
  }
}

void TdwgLType::Link() {
  MergeInto(tiLTypes);
  auto* LT = dynamic_cast<TqdDXFLineType*>(Item);
  if (LT == nullptr || LT->GetLines() == nullptr || Reader == nullptr) return;
  TqdLines* Lines = LT->GetLines();
  // Walks from the last element down; only elements still holding a non-zero handle are resolved,
  // and an unknown handle yields whatever ObjectByHandleAs returns.
  for (int32_t I = Lines->GetElementCount(); I-- > 0;) {
    TqdLTypeStyleRef& Ref = Lines->GetElement(I)->Style;
    if (Ref.Kind != TqdLTypeStyleRef::TKind::Handle || Ref.Handle == 0) continue;
    Ref.SetReference(Reader->ObjectByHandleAs<TqdDXFStyle>(this, Ref.Handle));
  }
}

TqdDXFEntity* TdwgLType::GetOwner() { return Table(tiLTypes); }

// ---------------------------------------------------------------- text style

void TdwgStyle::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgStyleRecord R;
  StyleFields(f, R);
  auto* S = dynamic_cast<TqdDXFStyle*>(Item);
  if (S == nullptr) return;
  S->SetName(R.Header.Name);
  uint8_t Flags = uint8_t(R.Header.Flags);
  // The shape-file and vertical switches are folded into the header flags as item flags.
  if (R.ShapeFile) Flags |= TqdDXFStyle::FlagShapeFile;
  if (R.Vertical) Flags |= TqdDXFStyle::FlagVertical;
  S->SetItemFlags(Flags);
  S->SetFixedHeight(R.FixedHeight);
  S->SetWidthFactor(R.WidthFactor);
  S->SetObliqueAngle(R.ObliqueAngle * RadToDeg);
  S->SetGenerationFlags(R.GenerationFlags);
  S->SetLastHeight(R.LastHeight);
  S->SetFontFile(R.FontFile);
  S->SetBigFontFile(R.BigFontFile);
}

void TdwgStyle::Link() { MergeInto(tiStyles); }

TqdDXFEntity* TdwgStyle::GetOwner() { return Table(tiStyles); }

// Only extended data of the application the reader treats as ACAD reaches ApplyEEDApp.
bool TdwgStyle::AcceptsEEDApp(uint64_t AppHandle) { return Reader != nullptr && Reader->IsAcadApp(AppHandle); }

void TdwgStyle::ApplyEEDApp(TqdCADExtendedData& Data, uint64_t /*AppHandle*/) {
  auto* S = dynamic_cast<TqdDXFStyle*>(Item);
  if (S == nullptr) return;
  for (int32_t I = 0; I < Data.GetCount(); ++I) {
    const int16_t Code = Data.GetCode(I);
    // A 1071 integer carries font-style bits: 0x02000000 bold and 0x01000000 italic, so 0x03000000
    // gives both. Each later 1071 or 1000 overwrites the earlier value.
    if (Code == 1071) {
      const uint32_t W = uint32_t(Data.GetInteger(I));
      TrkFontStyles Style = 0;
      if ((W & 0x02000000u) != 0) Style |= rkFontStyles(fmBold);
      if ((W & 0x01000000u) != 0) Style |= rkFontStyles(fmItalic);
      S->SetFontStyle(Style);
    } else if (Code == 1000) {
      S->SetFaceName(Data.GetString(I));
    }
  }
}

// ---------------------------------------------------------------- registered application

void TdwgAppID::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgTableEntryHeader H;
  TableEntryHeaderFields(f, H);
  if (auto* P = dynamic_cast<TqdDXFPenTableItem*>(Item)) {
    P->SetName(H.Name);
    P->SetItemFlags(uint8_t(H.Flags));
  }
}

void TdwgAppID::Link() {
  // Registered applications have no table index of their own; their table is the entry named APPID
  // inside the tables group, found by name.
  TqdDXFGroup* Tables = Table(tiTables);
  TqdDXFEntity* Apps = Tables != nullptr ? Tables->FindEntByName("APPID") : nullptr;
  if (Apps == nullptr || Item == nullptr || Reader == nullptr) return;
  TqdDXFEntity* Entry = Item;
  if (Reader->MergeWithTableEntry(Apps, Entry)) {
    Item = Entry;
    Merged = true;
  }
}

TqdDXFEntity* TdwgAppID::GetOwner() {
  TqdDXFGroup* Tables = Table(tiTables);
  if (Tables == nullptr) return nullptr;
  if (TqdDXFEntity* Apps = Tables->FindEntByName("APPID")) return Apps;
  auto Apps = std::make_unique<TqdDXFTable>();
  Apps->SetName("APPID");
  // The raw pointer is taken before the move empties the unique_ptr. A negative AddEntity result
  // gives nullptr.
  TqdDXFEntity* Kept = Apps.get();
  return Tables->AddEntity(std::move(Apps)) >= 0 ? Kept : nullptr;
}

// ---------------------------------------------------------------- viewport record

void TdwgVPort::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgVPortRecord R;
  VPortFields(f, R);
  auto* VP = dynamic_cast<TqdDXFVport*>(Item);
  if (VP == nullptr) return;
  // Names are upper-cased, so the "*ACTIVE" test in Link matches however the file spells it.
  VP->SetName(UpperCaseName(R.Header.Name));
  VP->SetViewHeight(R.ViewHeight);
  // Aspect ratio is width over height; a zero height falls back to the width itself, so width 12
  // with height 0 gives 12 instead of a division by zero.
  VP->SetAspectRatio(R.ViewHeight != 0.0 ? R.ViewWidth / R.ViewHeight : R.ViewWidth);
  VP->SetViewCenter(TFPoint{R.ViewCenter.X, R.ViewCenter.Y, 0.0});
  VP->SetViewTarget(R.ViewTarget);
  VP->SetViewDirection(R.ViewDirection);
  VP->SetTwistAngle(R.TwistAngle * RadToDeg);
  VP->SetCircleZoomPercent(R.CircleZoom);
  if (GetVersion() >= acR2000) {
    VP->SetUCSOrigin(R.UCSOrigin);
    VP->SetUCSXAxis(R.UCSXAxis);
    VP->SetUCSYAxis(R.UCSYAxis);
  }
}

void TdwgVPort::Link() {
  // Only the first "*ACTIVE" viewport linked while ActiveViewPending is set becomes the active
  // view; clearing the flag makes later ones return early.
  if (Reader == nullptr || !Reader->ActiveViewPending) return;
  auto* VP = dynamic_cast<TqdDXFVport*>(Item);
  if (VP == nullptr || VP->GetName() != "*ACTIVE" || Converter() == nullptr) return;
  Converter()->SetActiveView(VP);
  Reader->ActiveViewPending = false;
}

TqdDXFEntity* TdwgVPort::GetOwner() { return Table(tiVPorts); }

// ---------------------------------------------------------------- registration

void RegisterDWGTableReaders(TdwgTypeTable& Table) {
  // A block record is made with its block (never on its own).
  Table[4] = DWGTypeEntryOf<TdwgBlockRecord, TqdDXFBlock>();
  // The NewItem overrides for block records (4) and block headers (49) let the two readers share
  // one block instead of each making its own.
  Table[4].NewItem = &TdwgBlockRecord::NewItem;
  Table[49] = DWGTypeEntryOf<TdwgBlock, TqdDXFBlock>();
  Table[49].NewItem = &TdwgBlock::NewItem;
  Table[51] = DWGTypeEntryOf<TdwgLayer, TqdDXFLayer>();
  // Each type number is assigned once, so the order of these lines does not matter; a second
  // assignment to the same index would replace the first.
  Table[56] = DWGTypeEntryOf<TdwgLTControl, TqdDXFSeqend>();
  Table[57] = DWGTypeEntryOf<TdwgLType, TqdDXFLineType>();
  Table[53] = DWGTypeEntryOf<TdwgStyle, TqdDXFStyle>();
  Table[67] = DWGTypeEntryOf<TdwgAppID, TqdDXFPenTableItem>();
  Table[65] = DWGTypeEntryOf<TdwgVPort, TqdDXFVport>();
  Table[69] = DWGTypeEntryOf<TdwgDimStyle, TqdDXFDimensionStyle>();
  Table[42] = DWGTypeEntryOf<TdwgDictionary, TqdDXFEntity>();
  Table[82] = DWGTypeEntryOf<TdwgLayout, TqdDXFLayout>();
  Table[92] = DWGTypeEntryOf<TdwgPlotSettings, TqdDXFPlotSettings>();
  Table[55] = DWGTypeEntryOf<TdwgImageDef, TqdDXFImageDef>();
  Table[91] = DWGTypeEntryOf<TdwgRasterVariables, TqdCADRasterVariables>();
  Table[58] = DWGTypeEntryOf<TdwgSortEntsTable, TqdDXFSortEntsTable>();
  Table[89] = DWGTypeEntryOf<TdwgDbColor, TqdDbColor>();
  Table[90] = DWGTypeEntryOf<TdwgAcadTableStyle, TqdDXFAcadTableStyle>();
  Table[73] = DWGTypeEntryOf<TdwgMLStyle, TqdMLineStyle>();
  Table[86] = DWGTypeEntryOf<TdwgWipeoutVar, TqdDXFSeqend>();
}

}  // namespace qd
