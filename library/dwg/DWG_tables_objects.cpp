// The readers of dictionaries, layouts, plot settings, image definitions,
// raster variables, draw-order tables, colour-book colours, table styles,
// multiline styles and wipeout variables (see DWG_tables_objects.h).

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_field.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_plot.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_table.h"
#include "dwg/DWG_tables.h"
#include "foundation/qdFunction_colors.h"

namespace qd {

// ---------------------------------------------------------------- plot settings data

void TdwgReader::ReadPlotSettingsData(TdwgObject& ObjectReader, TdwgCursor& C, TqdPlotSettingsData& Data) {
  // Lets other object readers read plot-settings fields into Data through a field reader tied to
  // ObjectReader.
  TdwgFieldReader f(C, ObjectReader);
  PlotSettingsFields(f, Data);
}

// ---------------------------------------------------------------- dictionary

void TdwgDictionary::ReadData(TdwgCursor& C) {
  // Each entry's handle is mapped to its name in the reader's named values, and a later entry with
  // the same handle overwrites the earlier name. TdwgAcadTableStyle::Link reads these names back.
  TdwgFieldReader f(C, *this);
  TdwgDictionaryRecord R;
  DictionaryFields(f, R);
  if (Reader == nullptr) return;
  // The loop expects Names and Handles to hold at least Count entries each.
  for (uint32_t I = 0; I < R.Count; ++I) {
    // The image-variables object is loaded as soon as its entry is seen, instead of waiting for
    // map order.
    if (R.Names[I] == "ACAD_IMAGE_VARS") Reader->ObjectByHandle(this, R.Handles[I]);
    Reader->GetNamedValues()[R.Handles[I]] = R.Names[I];
  }
}

// ---------------------------------------------------------------- layout

void TdwgLayout::ReadData(TdwgCursor& C) {
  auto* L = dynamic_cast<TqdDXFLayout*>(Item);
  // A layout without plot settings is skipped before any field is read, because LayoutFields
  // writes into those settings.
  if (L == nullptr || L->GetPlotSettings() == nullptr) return;
  TdwgFieldReader f(C, *this);
  TdwgLayoutRecord R;
  LayoutFields(f, *L->GetPlotSettings()->GetData(), R);
  L->SetName(R.Name);
  L->SetLimits(TF2DPoint{R.LimitsMin.X, R.LimitsMin.Y}, TF2DPoint{R.LimitsMax.X, R.LimitsMax.Y});
  // The block handle is kept for Link, which resolves it when no block header owns this layout.
  BlockHandle = R.BlockHandle;
}

void TdwgLayout::Link() {
  auto* L = dynamic_cast<TqdDXFLayout*>(Item);
  TqdDXFConverter* Conv = Converter();
  if (L == nullptr || Conv == nullptr) return;
  TqdDXFBlock* Block = nullptr;
  // A block header that loaded this layout supplies the block directly. Otherwise the stored
  // handle is looked up.
  if (dynamic_cast<TdwgBlock*>(Owner) != nullptr)
    Block = dynamic_cast<TqdDXFBlock*>(Owner->Item);
  else if (BlockHandle != 0)
    Block = Reader->ObjectByHandleAs<TqdDXFBlock>(this, BlockHandle);
  if (Block != nullptr) L->SetBlock(Block);
  // A layout that takes the place of the document's model or first paper
  // layout keeps that layout's block and frees its own, whose handles the
  // kept block takes: the kept block and record stand for the freed ones in
  // the map first.
  if (Block != nullptr) {
    // Index picks which existing layout this one may replace: 0 for model space, 1 for paper
    // space, or the position of the layout with the same name when that position is 2 or more. For
    // example, a name found at position 3 gives Index 3, and one found at position 1 gives -1.
    const std::string BlockName = UpperCaseName(Block->GetName());
    int32_t Index = -1;
    if (BlockName == sModelSpace)
      Index = 0;
    else if (BlockName == sPaperSpace)
      Index = 1;
    else if (TqdDXFGroup* Layouts = Conv->GetTable(tiLayouts))
      Index = Layouts->IndexOfName(L->GetName()) >= 2 ? Layouts->IndexOfName(L->GetName()) : -1;
    TqdDXFLayout* Old = Index >= 0 && Index < Conv->GetLayoutCount() ? Conv->GetLayout(Index) : nullptr;
    // Nothing is replaced when no layout exists at Index, when that layout is this one, or when it
    // has no block.
    TqdDXFBlock* Kept = Old != nullptr && Old != L ? Old->GetBlockIfAny() : nullptr;
    if (Kept != nullptr && Kept != Block) {
      // The map files a block under its header's handle, which its record
      // carries, and the record under the BLOCK entity's handle, which the
      // block carries (TdwgBlock::Link): the replacement looks items up by
      // their own handles, so each goes by the handle of its entry here.
      TqdDXFBlockRecord* Record = Block->GetBlockRecord();
      // For example, with header handle 0x1F and entity handle 0x20, the block temporarily carries
      // 0x1F and the record 0x20 so each ReplaceItem call finds its map entry. Both handles are
      // then restored.
      const uint64_t HeaderHandle = Record->GetHandle(), EntityHandle = Block->GetHandle();
      Block->SetHandle(HeaderHandle);
      Record->SetHandle(EntityHandle);
      Reader->ReplaceItem(Record, Kept->GetBlockRecord());
      Reader->ReplaceItem(Block, Kept);
      Block->SetHandle(EntityHandle);
      Record->SetHandle(HeaderHandle);
    }
  }
  // The layout is handed to the document whether or not a replacement took place.
  Conv->AddLayout(L);
}

// The loader places layouts itself (Link hands them to the document).
TqdDXFEntity* TdwgLayout::GetOwner() { return nullptr; }

// ---------------------------------------------------------------- plot settings

void TdwgPlotSettings::ReadData(TdwgCursor& C) {
  auto* P = dynamic_cast<TqdDXFPlotSettings*>(Item);
  if (P == nullptr) return;
  TdwgFieldReader f(C, *this);
  // The common object data is read before the plot-settings fields, which go straight into the
  // item's data.
  f.CommonData();
  PlotSettingsFields(f, *P->GetData());
}

void TdwgPlotSettings::Link() {
  TqdDXFConverter* Conv = Converter();
  if (Conv == nullptr || Item == nullptr) return;
  // The entry with this item's name under DICTIONARY then ACAD_PLOTSETTINGS is found in the
  // objects section and made owned by the item. If any step finds nothing, the item is left
  // unlinked.
  TqdDXFEntity* Dict = Conv->GetObjectsSection()->FindEntByName("DICTIONARY");
  TqdDXFEntity* Settings = Dict != nullptr ? Dict->FindEntByName("ACAD_PLOTSETTINGS") : nullptr;
  TqdDXFEntity* Entry = Settings != nullptr ? Settings->FindEntByName(Item->GetName()) : nullptr;
  if (auto* Owned = dynamic_cast<TqdDXFOwneredItem*>(Entry)) Owned->SetOwner(Item);
}

TqdDXFEntity* TdwgPlotSettings::GetOwner() {
  TqdDXFConverter* Conv = Converter();
  return Conv != nullptr ? Conv->GetObjectsSection() : nullptr;
}

// ---------------------------------------------------------------- image definition

void TdwgImageDef::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  // The class version tells the form: below 500 the plain one; a class
  // number whose class is the image definition the tagged one.
  TdwgCursor Peek = C;
  TdwgFieldReader Probe(Peek, *this);
  Probe.CommonData();
  uint32_t Version = 0;
  Probe.BL(Version);
  // Only a version of 500 or more that maps to internal class type 55 selects the tagged form. Any
  // other version reads the plain form.
  const bool Tagged = Version >= 500 && Reader != nullptr && Reader->ClassTypeToInternal(int32_t(Version)) == 55;
  TdwgImageDefRecord R;
  ImageDefFields(f, R, Tagged);
  if (auto* D = dynamic_cast<TqdDXFImageDef*>(Item)) D->SetFileName(R.FileName);
}

void TdwgImageDef::Link() {
  TqdDXFConverter* Conv = Converter();
  if (Conv == nullptr || Item == nullptr) return;
  // GetOwner returns null, so Link is where the definition is placed in the image-definitions
  // table.
  if (TqdDXFGroup* Defs = Conv->GetTable(tiImageDefs)) Defs->AddEntity(Item);
}

TqdDXFEntity* TdwgImageDef::GetOwner() { return nullptr; }

// ---------------------------------------------------------------- raster variables

void TdwgRasterVariables::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgRasterVariablesRecord R;
  RasterVariablesFields(f, R);
  // The frame is shown only when DisplayFrame is exactly 1. Any other value hides it.
  if (auto* V = dynamic_cast<TqdCADRasterVariables*>(Item)) V->SetFrameVisible(R.DisplayFrame == 1 ? 1 : 0);
}

TqdDXFEntity* TdwgRasterVariables::GetOwner() {
  TqdDXFConverter* Conv = Converter();
  return Conv != nullptr ? Conv->GetObjectsSection() : nullptr;
}

// ---------------------------------------------------------------- draw-order table

void TdwgSortEntsTable::ReadData(TdwgCursor& C) {
  auto* T = dynamic_cast<TqdDXFSortEntsTable*>(Item);
  if (T == nullptr) return;
  TdwgFieldReader f(C, *this);
  TdwgSortEntsRecord R;
  SortEntsFields(f, R);
  // Handles are stored as signed 64-bit values in the table's lists.
  for (const uint64_t H : R.SortHandles) T->GetSortHandles()->Add(int64_t(H));
  for (const uint64_t H : R.EntityHandles) T->GetEntityHandles()->Add(int64_t(H));
  T->SetBlockRecordHandle(R.BlockHandle);
}

// ---------------------------------------------------------------- colour-book colour

void TdwgDbColor::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgDbColorRecord R;
  DbColorFields(f, R);
  // The colour's album string takes ColorName even when Item is null.
  R.Color.AlbumString = ColorName;
  if (Item == nullptr) return;
  Item->SetColorCAD(R.Color);
  Item->SetName(ColorName);
}

TqdDXFEntity* TdwgDbColor::GetOwner() {
  if (Reader == nullptr) return nullptr;
  // The colour-book group is created on the first call and owned by the reader, which deletes it
  // through the stored deleter. Later calls return the same group.
  if (!Reader->ColorBookTable)
    Reader->ColorBookTable = std::unique_ptr<TqdDXFEntity, void (*)(TqdDXFEntity*)>(
        new TqdDXFGroup(), [](TqdDXFEntity* G) { delete G; });
  return Reader->ColorBookTable.get();
}

// ---------------------------------------------------------------- table style

void ReadTableStyleColor(TdwgObject& O, TdwgCursor& C, TqdColorCAD& Color) {
  const int16_t I = ReadBS(C);
  Color.AlbumString.clear();
  // An index of 0 in files up to R2000 selects the colour-book form. It reads a value, then a flag
  // byte whose bits 0 and 1 say whether a colour name and a book name follow.
  if (I == 0 && O.GetVersion() <= acR2000) {
    // The colour-book form.
    const uint32_t V = ReadBL(C);
    const uint8_t Flags = ReadRC(C);
    if ((Flags & 1) != 0) O.ReadText(C, O.ColorName);
    if ((Flags & 2) != 0) O.ReadText(C, O.BookName);
    // The top byte of the value selects one of three colour forms. Any other top byte yields index
    // 256.
    switch (V >> 24) {
      case 0xC1: MakeColorCAD(0, 0, Color); break;
      case 0xC2: MakeColorCAD(1, int32_t(SwapRGBToBGR(V)), Color); break;
      case 0xC3: MakeColorCAD(0, int32_t(V & 0xFFFFFF), Color); break;
      default: MakeColorCAD(0, 256, Color); break;
    }
    return;
  }
  const auto Bits = uint16_t(I);
  if (Bits <= 4095) {
    MakeColorCAD(0, I, Color);
    return;
  }
  // The flag form.
  if ((Bits & 0x8000) != 0 && (Bits & 0x4000) == 0)
    MakeColorCAD(1, int32_t(SwapRGBToBGR(ReadBL(C))), Color);
  else
    MakeColorCAD(0, Bits & 0xFFF, Color);
  // The transparency value is read only to move the cursor past it.
  if ((Bits & 0x2000) != 0) ReadBL(C);  // transparency
}

void TdwgAcadTableStyle::ReadData(TdwgCursor& C) {
  auto* S = dynamic_cast<TqdDXFAcadTableStyle*>(Item);
  // From R2010 the record keeps another layout; the style keeps its
  // defaults.
  if (S == nullptr || GetVersion() >= acR2010) return;
  TdwgFieldReader f(C, *this);
  TdwgTableStyleRecord R;
  TableStyleFields(f, R);
  S->SetDescription(R.Description);
  S->SetFlowDirection(R.FlowDirection);
  S->SetItemFlags(uint8_t(R.Flags));
  S->SetHorzCellMargin(R.HorzCellMargin);
  S->SetVertCellMargin(R.VertCellMargin);
  S->SetSuppressTitle(R.SuppressTitle ? 1 : 0);
  S->SetSuppressHeader(R.SuppressHeader ? 1 : 0);
  // Each of the three cell styles takes its text, fill and per-border settings from the matching
  // record row.
  for (uint8_t Row = 0; Row < 3; ++Row) {
    TqdAcadTableCellStyle* Cell = S->GetCellStyle(Row);
    const TdwgCellStyleRecord& CR = R.Cells[Row];
    Cell->SetTextHeight(CR.TextHeight);
    Cell->SetAlignment(CR.Alignment);
    Cell->SetTextColor(CR.TextColor);
    Cell->SetFillColor(CR.FillColor);
    Cell->SetFillEnabled(CR.FillEnabled);
    for (int32_t B = 0; B < TqdAcadTableCellStyle::GetBorderCount(); ++B) {
      const TdwgCellStyleBorder& Border = CR.Borders[std::size_t(B)];
      Cell->SetBorderLineWeight(B, TdwgReader::LineWeightFromHundredths(Border.LineWeight));
      Cell->SetBorderVisible(B, Border.Visible);
      Cell->SetBorderColor(B, Border.Color);
    }
  }
  // The per-row text-style handles are kept for Link.
  CellTextStyleHandles = R.TextStyleHandles;
}

void TdwgAcadTableStyle::Link() {
  auto* S = dynamic_cast<TqdDXFAcadTableStyle*>(Item);
  if (S == nullptr || Reader == nullptr || GetVersion() >= acR2010) return;
  for (uint8_t Row = 0; Row < 3; ++Row)
    if (CellTextStyleHandles[Row] != 0)
      S->GetCellStyle(Row)->SetTextStyle(Reader->ObjectByHandleAs<TqdDXFStyle>(this, CellTextStyleHandles[Row]));
  const auto& Names = Reader->GetNamedValues();
  // The style's name comes from the dictionary entry that pointed at this handle, if one was read.
  if (const auto It = Names.find(Handle); It != Names.end()) S->SetName(It->second);
}

TqdDXFEntity* TdwgAcadTableStyle::GetOwner() {
  TqdDXFConverter* Conv = Converter();
  if (Conv == nullptr) return nullptr;
  if (TqdDXFGroup* T = Conv->GetTable(tiTableStyles)) return T;
  // When the converter has no table-style table, one named TABLESTYLE is created and registered,
  // so later calls reuse it.
  auto* T = new TqdDXFTable();
  T->SetName("TABLESTYLE");
  Conv->SetTable(tiTableStyles, T);
  return T;
}

// ---------------------------------------------------------------- multiline style

uint16_t SwapMLStyleFlags(uint16_t Flags) noexcept {
  // Bits 0, 1, 5, 6, 9 and 10 are cleared, and then each pair (0,1), (5,6) and (9,10) is swapped.
  // For example, 0x0021 becomes 0x0042.
  uint16_t Out = Flags & uint16_t(~((1u << 0) | (1u << 1) | (1u << 5) | (1u << 6) | (1u << 9) | (1u << 10)));
  for (const auto& [A, B] : {std::pair{0, 1}, std::pair{5, 6}, std::pair{9, 10}}) {
    if ((Flags & (1u << A)) != 0) Out |= uint16_t(1u << B);
    if ((Flags & (1u << B)) != 0) Out |= uint16_t(1u << A);
  }
  return Out;
}

void TdwgMLStyle::ReadData(TdwgCursor& C) {
  auto* S = dynamic_cast<TqdMLineStyle*>(Item);
  if (S == nullptr) return;
  TdwgFieldReader f(C, *this);
  TdwgMLStyleRecord R;
  MLStyleFields(f, R);
  S->SetName(R.Name);
  S->SetFlags(SwapMLStyleFlags(R.Flags));
  S->SetColorCAD(R.FillColor);
  for (const TdwgMLStyleElement& E : R.Elements) {
    TqdColorCAD Color{};
    // When Active is 0, Color is an ACI index and is converted first. Otherwise Color is used as
    // the colour value itself.
    MakeColorCAD(1, E.Color.Active == 0 ? ACIToColor(E.Color.Color) : E.Color.Color, Color);
    TqdMLineEntry* Entry = S->AddEntry(Color, nullptr, E.Offset);
    // Only the index is stored here. Link resolves it to a line type.
    Entry->SetLineTypeIndex(E.LineTypeIndex);
  }
}

void TdwgMLStyle::Link() {
  auto* S = dynamic_cast<TqdMLineStyle*>(Item);
  TqdDXFConverter* Conv = Converter();
  if (S == nullptr || Conv == nullptr) return;
  for (int32_t I = 0; I < S->GetCount(); ++I) {
    TqdMLineEntry* E = S->GetEntry(I);
    const int32_t Index = E->GetLineTypeIndex();
    TqdDXFEntity* LT = nullptr;
    // Index 32766 maps to the ByBlock line type and 32767 to ByLayer, either found or added in the
    // line-type table. Any other index goes through the reader, and a result that is not a line
    // type becomes null.
    if (Index == 32766)
      LT = Conv->FindOrAddTableItem(std::string(sByBlock), tiLTypes);
    else if (Index == 32767)
      LT = Conv->FindOrAddTableItem(std::string(sByLayer), tiLTypes);
    else
      LT = Reader->LineTypeByIndex(Index);
    E->SetLineType(dynamic_cast<TqdDXFLineType*>(LT));
  }
}

TqdDXFEntity* TdwgMLStyle::GetOwner() { return Table(tiMLineStyles); }

// ---------------------------------------------------------------- wipeout variables

void TdwgWipeoutVar::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgWipeoutVarRecord R;
  WipeoutVarFields(f, R);
  // Frames are hidden only when DisplayFrame is 0. Any other value shows them.
  HideFrames = R.DisplayFrame == 0;
}

void TdwgWipeoutVar::Link() {
  // The setting reaches the document only at link time.
  if (TqdDXFConverter* Conv = Converter()) Conv->SetHideWipeoutFrames(HideFrames);
}

}  // namespace qd
