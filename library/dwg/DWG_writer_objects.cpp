// The DWG writer's non-graphic objects: application ids, the table control
// objects, block records with their BLOCK and ENDBLK entities, text
// styles, line types, layers, the "*ACTIVE" viewport entry, dimension
// styles, the named-object dictionaries and what they own (see
// DWG_writer.h).  Every record goes through the reader's declaration
// (DWG_tables.h, DWG_tables_objects.h) run with TdwgObjectEncoder.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_plot.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_viewport.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_tables.h"
#include "dwg/DWG_writer.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;
constexpr uint16_t dwgCodeBlock = 4;
constexpr uint16_t dwgCodeEndBlock = 5;
constexpr uint16_t dwgCodeBlockHeader = 49;
constexpr uint16_t dwgCodeVPort = 65;
constexpr uint16_t dwgCodeMLineStyle = 73;
constexpr uint16_t dwgCodeXRecord = 79;
// The flag the two layout block records carry.
constexpr int32_t LayoutBlockFlag = 64;

// The header of a table entry: name and the flags the record keeps.
TdwgTableEntryHeader EntryHeader(std::string Name, int32_t Flags) {
  // EntryHeader keeps only bits 16 and 64 of the given flags and drops every other bit. For
  // example, Flags 71 (64 + 4 + 2 + 1) leaves 64, and a layout record's LayoutBlockFlag passes
  // through unchanged.
  TdwgTableEntryHeader H;
  H.Name = std::move(Name);
  H.Flags = Flags & (16 | 64);
  return H;
}

// The entries of a style table: "STANDARD" first when the table lacks it,
// every item of kind T, then the names the header asked for that the table
// lacks (save-local entries of Code).  Write(Item or nullptr, Handle, Name).
template <class T, class FWrite>
void WriteStyleEntries(TqdCADtoDWG& W, uint8_t Index, uint16_t Code, FWrite&& Write) {
  // A null table is allowed. In that case only the "STANDARD" entry and the header-created names
  // are written.
  const TqdDXFGroup* Table = W.GetConverter()->GetTable(Index);
  const std::string Standard(sStandard);
  // When the table has no "STANDARD", one is written first, under the handle TableItemHandle gives
  // that name. The later loops must then not write it a second time.
  if (Table == nullptr || Table->FindEntByName(Standard) == nullptr)
    Write(nullptr, W.TableItemHandle(Index, Standard, Code), Standard);
  if (Table != nullptr)
    for (const TqdDXFEntity* E : Table->GetItems())
      if (const auto* S = dynamic_cast<const T*>(E)) Write(S, W.HandleOrFresh(S), S->GetName());
  const TqdDWGCreatedElements& Created = W.GetCreatedElements();
  for (int32_t I = 0; I < Created.GetCount(); ++I) {
    const TqdDWGCreatedElement& C = Created[I];
    // Only created elements of this table's Code are written. Empty names are skipped, and so is
    // any name equal to "STANDARD" after upper-casing, because that entry already came from the
    // table or from the first step.
    if (C.Code == Code && !C.Name.empty() && UpperAscii(C.Name) != Standard) Write(nullptr, C.Handle, C.Name);
  }
}

}  // namespace

// ---------------------------------------------------------------- the visitor

void TdwgObjectEncoder::HandlesBegin() {
  // Records call this after their data fields and before their handle references. Phase restarts
  // at 0 for the handle writes that follow.
  Writer.EndObjectData();
  Phase = 0;
}

// ---------------------------------------------------------------- defaults

void TqdCADtoDWG::InitDefaults() {
  // The base defaults come first. The scale list is then rebuilt from empty, so calling this twice
  // does not duplicate entries.
  TqdCADDirectExport::InitDefaults();
  ScaleList.clear();
  const auto Add = [this](const char* Name, const char* Caption, double Paper, double Drawing, bool Unit) {
    ScaleList.push_back(TqdDWGScale{Name, Caption, Paper, Drawing, Unit});
  };
  Add("A0", "1:1", 1, 1, true);
  // Scales of the form "1:n" get keys A1 to A9 for the first nine values and B0, B1 for 50 and
  // 100. For example, I = 3 gives "A4" with caption "1:8", paper 1 and drawing 8.
  const double Ones[] = {2, 4, 5, 8, 10, 16, 20, 30, 40, 50, 100};
  for (std::size_t I = 0; I < std::size(Ones); ++I) {
    const std::string Name = I < 9 ? "A" + std::to_string(I + 1) : "B" + std::to_string(I - 9);
    const std::string Caption = "1:" + std::to_string(int(Ones[I]));
    Add(Name.c_str(), Caption.c_str(), 1, Ones[I], false);
  }
  // Enlarging scales get keys B2 to B6. For example, Manys[4] = 100 gives "B6", caption "100:1",
  // paper 100 and drawing 1.
  const double Manys[] = {2, 4, 8, 10, 100};
  for (std::size_t I = 0; I < std::size(Manys); ++I) {
    const std::string Name = "B" + std::to_string(I + 2);
    const std::string Caption = std::to_string(int(Manys[I])) + ":1";
    Add(Name.c_str(), Caption.c_str(), Manys[I], 1, false);
  }
  struct TInch {
    const char* Name;
    const char* Caption;
    double Paper;
  };
  const TInch Inches[] = {
      {"B7", "1/128\" = 1'-0\"", 1.0 / 128}, {"B8", "1/64\" = 1'-0\"", 1.0 / 64},
      {"B9", "1/32\" = 1'-0\"", 1.0 / 32},   {"C0", "1/16\" = 1'-0\"", 1.0 / 16},
      {"C1", "3/32\" = 1'-0\"", 3.0 / 32},   {"C2", "1/8\" = 1'-0\"", 1.0 / 8},
      {"C3", "3/16\" = 1'-0\"", 3.0 / 16},   {"C4", "1/4\" = 1'-0\"", 1.0 / 4},
      {"C5", "3/8\" = 1'-0\"", 3.0 / 8},     {"C6", "1/2\" = 1'-0\"", 1.0 / 2},
      {"C7", "3/4\" = 1'-0\"", 3.0 / 4},     {"C8", "1\" = 1'-0\"", 1},
      {"C9", "1-1/2\" = 1'-0\"", 1.5},       {"D0", "3\" = 1'-0\"", 3},
      {"D1", "6\" = 1'-0\"", 6},             {"D2", "1'-0\" = 1'-0\"", 12}};
  // Each imperial scale maps Paper inches to 12 drawing units. For example, C4 is 0.25 to 12. With
  // A0 and the two loops this makes 33 scales, keyed A0 through D2, which become the
  // ACAD_SCALELIST entries.
  for (const TInch& I : Inches) Add(I.Name, I.Caption, I.Paper, 12, false);
  // WriteDictionaries writes these pairs as DICTIONARYVAR objects, keyed by variable name, under
  // AcDbVariableDictionary.
  DictionaryVariables = {{"CANNOSCALE", "1:1"}, {"DIMASSOC", "2"}, {"HIDETEXT", "1"}};
}

// ---------------------------------------------------------------- handles

uint64_t TqdCADtoDWG::BlockRecordHandleOf(const TqdDXFBlock* Block) {
  // A missing block yields 0, and callers store that as "no block". The dimension-style arrow
  // handles rely on this.
  if (Block == nullptr) return 0;
  if (const TqdDXFBlockRecord* Record = Block->GetBlockRecord()) return HandleOrFresh(Record);
  // A block without a table record gets one fresh handle on first request. try_emplace makes every
  // later call return that same handle. WriteObjects clears the map before each run.
  const auto [It, Added] = RecordHandles.try_emplace(Block, 0);
  if (Added) It->second = NextHandle();
  return It->second;
}

uint64_t TqdCADtoDWG::ImageDefHandleOf(const TqdDXFImageDef* Def) {
  // The set keeps each definition once, and the vector keeps the order of first request.
  // ACAD_IMAGE_DICT later appends these after the IMAGEDEFS table's own definitions.
  if (ImageDefsOfImagesSet.insert(Def).second) ImageDefsOfImages.push_back(Def);
  return HandleOrFresh(Def);
}

uint64_t TqdCADtoDWG::LayoutRecordHandleOf(int32_t Index) {
  if (const TqdDXFBlock* Block = LayoutBlockOf(GetConverter()->GetLayout(Index))) return BlockRecordHandleOf(Block);
  // A layout without a block gets a record of its own, under one handle
  // for the record and the layout that names it.
  uint64_t& H = LayoutRecords[std::size_t(Index)];
  if (H == 0) H = NextHandle();
  return H;
}

uint64_t TqdCADtoDWG::LayerHandleOf(const TqdDXFEntity* Entity) {
  const TqdDXFLayer* Layer = Entity != nullptr ? Entity->GetLayer() : nullptr;
  if (Layer != nullptr) return HandleOrFresh(Layer);
  // An entity with no layer, or no entity at all, falls back to the header's current layer.
  // Failing that, it uses the handle of table entry "0".
  return HeaderHandles.Layer != 0 ? HeaderHandles.Layer
                                  : TableItemHandle(tiLayers, std::string("0"), dwgCodeLayer);
}

// ---------------------------------------------------------------- framing

TdwgObjectEncoder TqdCADtoDWG::BeginRecord(uint16_t TypeCode, uint64_t Handle, uint64_t Owner,
                                           const TqdDXFEntity* Source) {
  // BeginObject starts the record with its type code and handle. Extended data, or an empty
  // marker, must follow directly.
  TqdDWGBits& B = BeginObject(TypeCode, Handle);
  if (Source != nullptr) {
    TqdCADExtendedData Data;
    // GetExtData is reached through a non-const pointer. An empty extended-data set is treated
    // like none.
    if (const_cast<TqdDXFEntity*>(Source)->GetExtData(&Data) && Data.GetCount() > 0) {
      WriteEED(B, &Data);
      return TdwgObjectEncoder(*this, B, CodePage, Owner);
    }
  }
  // Without extended data, a zero short stands in its place.
  B.WriteBS(0);
  return TdwgObjectEncoder(*this, B, CodePage, Owner);
}

template <class TRecord, class FFields>
void TqdCADtoDWG::WriteEntry(uint16_t TypeCode, uint64_t Handle, uint64_t Owner, const TqdDXFEntity* Source,
                             TRecord& R, FFields&& Fields, std::vector<uint64_t>& Entries) {
  // A zero handle is rejected before anything is begun, so no half-written record remains.
  if (Handle == 0) throw EDWGExportError("Handle is invalid");
  TdwgObjectEncoder f = BeginRecord(TypeCode, Handle, Owner, Source);
  Fields(f, R);
  // The handle joins Entries only after its record is finished. The control object is written from
  // this list afterwards.
  FinishObject(Handle);
  Entries.push_back(Handle);
}

uint64_t TqdCADtoDWG::WriteAppId(const std::string& Name, uint64_t Handle) {
  // The APPID control's handle must already exist. Without it, no application record can name its
  // owner, so the export stops.
  const uint64_t Control = HandleOf(nullptr, false, {}, dwgCodeAppIdControl);
  if (Control == 0) throw EDWGExportError("Table (APPID) (67) cannot be found");
  TdwgObjectEncoder f = BeginRecord(dwgCodeAppId, Handle, Control, nullptr);
  TdwgTableEntryHeader H = EntryHeader(Name, 0);
  TableEntryHeaderFields(f, H);
  // The entry's own byte (not read by the reader).
  f.RC(uint8_t(0));
  f.HandlesBegin();
  f.HandlesUntilCode(5);
  FinishObject(Handle);
  AppIdEntries.push_back(Handle);
  return Handle;
}

void TqdCADtoDWG::WriteControl(uint16_t TypeCode, uint64_t Handle, const std::vector<uint64_t>& Entries,
                               std::initializer_list<uint64_t> Special) {
  // Every table needs its control handle. A zero handle aborts the export with the type code in
  // the message.
  if (Handle == 0) throw EDWGExportError("Table (" + std::to_string(TypeCode) + ") cannot be found");
  // Control objects are written with owner 0.
  TdwgObjectEncoder f = BeginRecord(TypeCode, Handle, 0, nullptr);
  TdwgControlRecord R;
  R.Count = uint32_t(Entries.size());
  R.DimStyleControl = TypeCode == dwgCodeDimStyleControl;
  R.Entries = Entries;
  // Special handles follow the counted entries and are not counted. Examples are the model and
  // paper records for blocks, and ByBlock and ByLayer for line types.
  R.Special = Special;
  ControlFields(f, R);
  FinishObject(Handle);
}

// ---------------------------------------------------------------- block records

void TqdCADtoDWG::WriteBlockEnd(uint16_t TypeCode, uint64_t Handle, uint64_t RecordHandle, uint8_t EntityMode,
                                const std::string* Name, const TqdDXFEntity* Source) {
  // Writes a BLOCK (Name given) or ENDBLK (Name null) entity. It is owned by, and names as owner,
  // the block record at RecordHandle.
  if (Handle == 0) throw EDWGExportError("Handle is invalid");
  TqdDWGBits& B = BeginObject(TypeCode, Handle);
  B.WriteBS(0);     // no extended data
  B.WriteB(false);  // no graphics
  // This encoder is built directly, bypassing BeginRecord, because the extended-data marker and
  // the no-graphics bit were written by hand just above.
  TdwgObjectEncoder f(*this, B, CodePage, RecordHandle);
  TdwgEntityCommon E;
  E.EntityMode = EntityMode;
  E.NoLinks = false;
  E.ColorWord = 256;
  E.LineTypeFlags = 0;
  E.LineWeight = 29;
  EntityCommonFields(f, E);
  if (Name != nullptr) {
    std::string N = *Name;
    BlockEntityFields(f, N);
  }
  TdwgEntityHandles H;
  H.Owner = RecordHandle;
  // The layer comes from the source block, or from the LayerHandleOf fallback when there is no
  // block.
  H.Layer = LayerHandleOf(Source);
  EntityHandleFields(f, E, H);
  FinishObject(Handle);
}

void TqdCADtoDWG::WriteBlockRecord(const TqdDXFBlock* Block, const std::string& Name, uint64_t RecordHandle,
                                   uint64_t LayoutHandle, uint8_t EntityMode) {
  // Handles for BLOCK and ENDBLK are fixed before the entities are written. A missing block still
  // gets a fresh BLOCK handle.
  const uint64_t BlockHandle = Block != nullptr ? HandleOrFresh(Block) : NextHandle();
  const uint64_t EndHandle = NextHandle();
  uint64_t First = 0, Last = 0;
  // The entities (the entity writer links them and reports the ends).
  if (Block != nullptr) WriteOwnedEntities(*Block, RecordHandle, First, Last);

  TdwgBlockHeaderRecord R;
  const int32_t Flags = Block != nullptr ? Block->GetFlags() : 0;
  // Layout records (EntityMode 1 or 2) get LayoutBlockFlag in place of the block's flags.
  // EntryHeader then keeps only bits 16 and 64.
  R.Header = EntryHeader(Name, EntityMode != 0 ? LayoutBlockFlag : Flags);
  // A record is anonymous by flag bit 1, or by a leading '*' on an ordinary block. For example,
  // "*U12" with mode 0 is anonymous, while a '*' layout name with mode 2 is not.
  R.Anonymous = (Flags & 1) != 0 || (!Name.empty() && Name[0] == '*' && EntityMode == 0);
  R.HasAttributes = (Flags & 2) != 0;
  R.IsXref = (Flags & 4) != 0;
  R.IsOverlay = (Flags & 8) != 0;
  R.Loaded = false;
  // Layout records always carry the origin as their base point.
  R.BasePoint = Block != nullptr && EntityMode == 0 ? Block->GetBasePoint() : TFPoint{0, 0, 0};
  R.XrefPath = Block != nullptr ? Block->GetXrefPath() : std::string();
  // The inserts are not listed (the list may be empty): an insert the
  // document refers to need not be written, or not under its own handle
  // (parts of a converted entity), and records precede some of them.
  R.InsertCount = 0;
  R.BlockEntityHandle = BlockHandle;
  R.EndBlockHandle = EndHandle;
  R.LayoutHandle = LayoutHandle;
  // Controls[0] is the block control, which owns every block record.
  R.OwnerHandle = HeaderHandles.Controls[0];
  TdwgObjectEncoder f = BeginRecord(dwgCodeBlockHeader, RecordHandle, R.OwnerHandle, nullptr);
  // The entity list ends go on the encoder, where the block header fields pick them up.
  f.First = First;
  f.Last = Last;
  BlockHeaderFields(f, R);
  FinishObject(RecordHandle);

  // Order is record, then BLOCK, then ENDBLK, using the handles reserved at the top.
  WriteBlockEnd(dwgCodeBlock, BlockHandle, RecordHandle, EntityMode, &Name, Block);
  WriteBlockEnd(dwgCodeEndBlock, EndHandle, RecordHandle, EntityMode, nullptr, Block);
  // Model and paper records (modes 2 and 1) stay out of the list. WriteBlockRecords passes them to
  // the control as special handles instead.
  if (EntityMode == 0) BlockEntries.push_back(RecordHandle);
}

void TqdCADtoDWG::WriteBlockRecords() {
  TqdDXFConverter* Doc = GetConverter();
  // A record of the table whose block is gone cannot be written.
  if (const TqdDXFGroup* Records = Doc->GetTable(tiBlockRecords))
    for (const TqdDXFEntity* E : Records->GetItems())
      if (const auto* Record = dynamic_cast<const TqdDXFBlockRecord*>(E); Record != nullptr && Record->GetBlock() == nullptr)
        throw EDWGExportError("Block is nil");
  std::string Model, Paper;
  GetModelSpaceName(Model);
  GetPaperSpaceName(Paper);
  const TqdDXFLayout* PaperLayout = GetPaperLayout();
  int32_t PaperIndex = -1;
  // If the paper layout appears more than once, the last index wins. It stays -1 when the layout
  // is absent.
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I)
    if (Doc->GetLayout(I) == PaperLayout) PaperIndex = I;
  const uint64_t Layout1 = HandleOf(nullptr, false, "Layout1", dwgCodeLayout);
  // LayoutHandles always has an element 0, because WriteObjects adds one when there are no
  // layouts.
  WriteBlockRecord(LayoutBlockOf(Doc->GetModelLayout()), Model, HeaderHandles.ModelRecord, LayoutHandles[0], 2);
  WriteBlockRecord(LayoutBlockOf(PaperLayout), Paper, HeaderHandles.PaperRecord,
                   PaperIndex >= 0 ? LayoutHandles[std::size_t(PaperIndex)] : Layout1, 1);
  EnumBlocks(0, [&](TqdDXFBlock* Block, const std::string& Name, int32_t LayoutIndex, int32_t) {
    const uint64_t Layout = LayoutIndex >= 0 ? LayoutHandles[std::size_t(LayoutIndex)] : 0;
    // Blocks of other layouts take LayoutRecordHandleOf, the same record handle WriteLayouts gives
    // their layout. Plain blocks take BlockRecordHandleOf, so inserts written earlier point to the
    // same handle.
    const uint64_t Record = LayoutIndex >= 0 ? LayoutRecordHandleOf(LayoutIndex) : BlockRecordHandleOf(Block);
    WriteBlockRecord(Block, Name, Record, Layout, 0);
  });
  // Ordinary records are counted entries. Model and paper follow as special handles, in that
  // order.
  WriteControl(dwgCodeBlockControl, HeaderHandles.Controls[0], BlockEntries,
               {HeaderHandles.ModelRecord, HeaderHandles.PaperRecord});
}

// ---------------------------------------------------------------- styles, line types, layers

void TqdCADtoDWG::WriteStyles() {
  const uint64_t Control = HeaderHandles.Controls[2];
  const auto Write = [&](const TqdDXFStyle* S, uint64_t Handle, const std::string& Name) {
    TdwgStyleRecord R;
    const uint8_t Flags = S != nullptr ? S->GetItemFlags() : 0;
    // Shape-file styles are written with an empty name. Other names go through SanitizedName
    // first.
    R.Header = EntryHeader((Flags & TqdDXFStyle::FlagShapeFile) != 0 ? std::string() : SanitizedName(Name), Flags);
    R.ShapeFile = (Flags & TqdDXFStyle::FlagShapeFile) != 0;
    R.Vertical = (Flags & TqdDXFStyle::FlagVertical) != 0;
    if (S != nullptr) {
      R.FixedHeight = S->GetFixedHeight();
      R.WidthFactor = S->GetWidthFactor();
      // The document keeps oblique angles in degrees, and the record stores radians. For example,
      // 15 degrees is about 0.2618.
      R.ObliqueAngle = S->GetObliqueAngle() * DegToRad;
      R.GenerationFlags = S->GetGenerationFlags();
      R.LastHeight = S->GetLastHeight();
      R.FontFile = S->GetFontFile();
      R.BigFontFile = S->GetBigFontFile();
    } else {
      // A "STANDARD" the table lacks gets a last height of 10 and the default SHX font. Its other
      // fields keep their TdwgStyleRecord defaults.
      R.LastHeight = 10.0;
      R.FontFile = DefaultSHXFont;
    }
    R.OwnerHandle = Control;
    WriteEntry(dwgCodeStyle, Handle, Control, S, R, [](auto& f, auto& X) { StyleFields(f, X); }, StyleEntries);
  };
  WriteStyleEntries<TqdDXFStyle>(*this, tiStyles, dwgCodeStyle, Write);
  // The control lists the entries in the order WriteStyleEntries produced them.
  WriteControl(dwgCodeStyleControl, Control, StyleEntries);
}

void TqdCADtoDWG::WriteLineTypes() {
  TqdDXFConverter* Doc = GetConverter();
  const TqdDXFGroup* Types = Doc->GetTable(tiLTypes);
  const uint64_t Control = HeaderHandles.Controls[3];
  const auto Write = [&](const TqdDXFLineType* LT, uint64_t Handle, const std::string& Name) {
    if (Handle == 0) throw EDWGExportError("Handle is invalid");
    TdwgLTypeRecord R;
    R.Header = EntryHeader(SanitizedName(Name), LT != nullptr ? LT->GetItemFlags() : 0);
    // The pattern length and description are derived here for both real line types and the
    // placeholders, where LT is null.
    GetLineTypeDescription(LT, R.PatternLength, R.Description);
    R.Alignment = 'A';
    const TqdLines* Lines = LT != nullptr ? LT->GetLines() : nullptr;
    if (Lines != nullptr) {
      for (const auto& El : Lines->GetElements()) {
        TdwgLTypeDash D;
        D.Length = El->Length;
        // A text element's string goes into Strings, so its shape number is written as 0.
        D.ShapeNumber = (El->Flags & LTypeElementText) != 0 ? 0 : El->ShapeNumber;
        D.OffsetX = El->OffsetX;
        D.OffsetY = El->OffsetY;
        D.Scale = El->Scale;
        D.Rotation = El->Rotation * DegToRad;
        D.ShapeFlags = El->Flags;
        // A style reference becomes the style's handle, and a raw handle is copied. Any other kind
        // leaves the dash's default handle.
        if (El->Style.Kind == TqdLTypeStyleRef::TKind::Reference && El->Style.Style != nullptr)
          D.StyleHandle = HandleOrFresh(El->Style.Style);
        else if (El->Style.Kind == TqdLTypeStyleRef::TKind::Handle)
          D.StyleHandle = El->Style.Handle;
        // Every text element's string in order, each ended by a zero.
        if ((El->Flags & LTypeElementText) != 0) {
          R.Strings += DWGTextFromUTF8(El->Text, CodePage);
          R.Strings.push_back('\0');
        }
        R.Dashes.push_back(D);
        // At most 255 dashes are kept. Elements beyond that are dropped, along with their strings.
        if (R.Dashes.size() == 255) break;
      }
    }
    // The joined strings are capped at dwgLTypeStringsR2004 bytes. The last kept byte is forced to
    // zero, so the cut block still ends in a terminator.
    if (R.Strings.size() > dwgLTypeStringsR2004) {
      R.Strings.resize(dwgLTypeStringsR2004);
      R.Strings.back() = '\0';
    }
    TdwgObjectEncoder f = BeginRecord(dwgCodeLType, Handle, Control, LT);
    LTypeFields(f, R);
    FinishObject(Handle);
  };
  uint64_t ByLayer = 0, ByBlock = 0;
  if (Types != nullptr) {
    for (const TqdDXFEntity* E : Types->GetItems()) {
      const auto* LT = dynamic_cast<const TqdDXFLineType*>(E);
      if (LT == nullptr) continue;
      const std::string Upper = UpperAscii(LT->GetName());
      const uint64_t H = HandleOrFresh(LT);
      // ByLayer and ByBlock do not enter LTypeEntries; they go to the control's special slots.
      // Only the first item of each name is used, and later items with the same name are not
      // written at all.
      if (Upper == sByLayer || Upper == sByBlock) {
        uint64_t& Special = Upper == sByLayer ? ByLayer : ByBlock;
        if (Special != 0) continue;  // the first of a name
        Special = H;
      } else {
        LTypeEntries.push_back(H);
      }
      Write(LT, H, LT->GetName());
    }
  }
  // Either special line type the table lacks is written under the header's reserved handle, so the
  // header and the control agree.
  if (ByLayer == 0) Write(nullptr, ByLayer = HeaderHandles.ByLayer, "ByLayer");
  if (ByBlock == 0) Write(nullptr, ByBlock = HeaderHandles.ByBlock, "ByBlock");
  // A CONTINUOUS the header names but the table lacks.
  if (Types == nullptr || Types->FindEntByName(std::string(sContinuous)) == nullptr) {
    Write(nullptr, HeaderHandles.Continuous, "Continuous");
    // The placeholder CONTINUOUS is a counted entry, added after the table's own line types.
    LTypeEntries.push_back(HeaderHandles.Continuous);
  }
  // The special slots go ByBlock first, then ByLayer.
  WriteControl(dwgCodeLTypeControl, Control, LTypeEntries, {ByBlock, ByLayer});
}

void TqdCADtoDWG::WriteLayers() {
  TqdDXFConverter* Doc = GetConverter();
  const TqdDXFGroup* Layers = Doc->GetTable(tiLayers);
  const uint64_t Control = HeaderHandles.Controls[1];
  // A layer without a line type points at the header's CONTINUOUS handle, which WriteLineTypes
  // always leaves present.
  const auto LineTypeHandle = [&](const TqdDXFLineType* LT) {
    if (LT != nullptr) return HandleOrFresh(LT);
    return HeaderHandles.Continuous;
  };
  const auto Write = [&](const TqdDXFLayer* L, uint64_t Handle, const std::string& Name) {
    if (Handle == 0) throw EDWGExportError("Handle is invalid");
    TdwgLayerRecord R;
    const uint8_t Flags = L != nullptr ? L->GetItemFlags() : 0;
    R.Header = EntryHeader(SanitizedName(Name), Flags);
    // Frozen 1, off 2, frozen in new viewports 4, locked 8, plotted 16,
    // the line-weight code in bits 5..9 (as the reader maps them back).
    uint16_t V = 0;
    if (L != nullptr) {
      if (IsLayerFrozen(L)) V |= 1;
      if (!L->GetVisibility()) V |= 2;
      // Item-flag bit 2 of the layer sets the "frozen in new viewports" bit.
      if ((Flags & 2) != 0) V |= 4;
      if (L->GetLocked()) V |= 8;
      if (IsLayerPlottable(L)) V |= 16;
      V |= uint16_t((ConvertLineWeight(true, L->GetLineWeight()) & 31) << 5);
      R.Color = L->GetColorCAD();
    } else {
      // A layer made only for the file is plotted, has the default line weight, and takes its
      // color from MakeColorCAD(0, 7).
      V = uint16_t(16 | ((ConvertLineWeight(true, LineWeightDefault) & 31) << 5));
      MakeColorCAD(0, 7, R.Color);
    }
    R.Values = V;
    R.LineTypeHandle = LineTypeHandle(L != nullptr ? L->GetLineType() : nullptr);
    TdwgObjectEncoder f = BeginRecord(dwgCodeLayer, Handle, Control, L);
    LayerFields(f, R);
    FinishObject(Handle);
    // Layer "0" leads the control's list.
    if (UpperAscii(Name) == "0")
      LayerEntries.insert(LayerEntries.begin(), Handle);
    else
      LayerEntries.push_back(Handle);
  };
  // When the table has no layer "0", it is written first under the handle TableItemHandle reserves
  // for that name.
  if (Layers == nullptr || Layers->FindEntByName("0") == nullptr)
    Write(nullptr, TableItemHandle(tiLayers, "0", dwgCodeLayer), "0");
  bool RedlineUsed = false;
  if (Layers != nullptr) {
    for (const TqdDXFEntity* E : Layers->GetItems()) {
      const auto* L = dynamic_cast<const TqdDXFLayer*>(E);
      if (L == nullptr) continue;
      // "REDLINE" only when something is on it (the entities name it).
      if (IsRedline(L->GetName()) && !RedlineUsed) {
        if (!LayerInUse(L)) continue;
        RedlineUsed = true;
      }
      Write(L, HandleOrFresh(L), L->GetName());
    }
  }
  for (int32_t I = 0; I < CreatedElements.GetCount(); ++I) {
    const TqdDWGCreatedElement& C = CreatedElements[I];
    // Header-created layers are added here, except one named exactly "0", which was already
    // written from the table or above.
    if (C.Code == dwgCodeLayer && C.Name != "0") Write(nullptr, C.Handle, C.Name);
  }
  WriteControl(dwgCodeLayerControl, Control, LayerEntries);
}

// ---------------------------------------------------------------- viewport entry, dimension styles

void TqdCADtoDWG::WriteViewportTable() {
  const uint64_t Control = HeaderHandles.Controls[6];
  // The single viewport entry gets a fresh handle. MakeModelViewport builds a temporary viewport
  // under that handle, which is released when this method returns.
  const uint64_t Handle = NextHandle();
  const std::unique_ptr<TqdDXFViewport> V = MakeModelViewport(Handle);
  TdwgVPortRecord R;
  R.Header = EntryHeader("*ACTIVE", 0);
  R.ViewHeight = V->GetViewHeight();
  // The width follows the viewport's aspect ratio. For example, view height 50 with size 800 by
  // 600 gives 50 × 800 / 600 ≈ 66.67. A zero height gives a square view.
  R.ViewWidth = V->GetHeight() != 0.0 ? V->GetViewHeight() * V->GetWidth() / V->GetHeight() : V->GetViewHeight();
  R.ViewCenter = V->GetViewCenter();
  R.ViewTarget = V->GetViewTarget();
  R.ViewDirection = V->GetViewDirection();
  R.TwistAngle = V->GetTwistAngle() * DegToRad;
  R.FrontClip = V->GetFrontClip();
  R.BackClip = V->GetBackClip();
  R.ZoomIconGrid = 0;
  R.SnapIsoPair = 0;
  R.GridSpacing = TFPoint{1, 1, 0};
  R.SnapSpacing = TFPoint{1, 1, 0};
  R.UCSPerViewport = false;
  R.UCSOrigin = TFPoint{0, 0, 0};
  TdwgObjectEncoder f = BeginRecord(dwgCodeVPort, Handle, Control, nullptr);
  VPortFields(f, R);
  // The elevation, the orthographic type and the three handles after the
  // common ones (none here).
  f.BD(0.0);
  f.BS(int16_t(0));
  f.HandlesBegin();
  f.HandlesUntilCode(5);
  f.Cursor().WriteHandleRef(5, 0);
  f.Cursor().WriteHandleRef(5, 0);
  FinishObject(Handle);
  // The control lists only this "*ACTIVE" entry.
  WriteControl(dwgCodeVPortControl, Control, {Handle});
}

void TqdCADtoDWG::WriteDimStyles() {
  const uint64_t Control = HeaderHandles.Controls[8];
  const auto Write = [&](const TqdDXFDimensionStyle* S, uint64_t Handle, const std::string& Name) {
    TdwgDimStyleRecord R;
    R.Header = EntryHeader(Name, S != nullptr ? S->GetItemFlags() : 0);
    // Flag0 comes from item-flag bit 1 and is false when there is no style.
    R.Flag0 = S != nullptr && (S->GetItemFlags() & 1) != 0;
    // Without a style the header's variables stand for it.
    const TqdDimStyle& H = GetConverter()->GetHeadVars()->DimStyle;
    if (S != nullptr) {
      const TqdDimStyle& Vars = S->GetVars();
      R.DIMTIH = S->GetTextInsideHorizontal();
      R.DIMTOH = S->GetTextOutsideHorizontal();
      R.DIMSE1 = S->GetSuppressExtLine1();
      R.DIMSE2 = S->GetSuppressExtLine2();
      R.DIMALT = Vars.DIMALT != 0;
      R.DIMALTF = Vars.DIMALTF;
      R.DIMPOST = Vars.DIMPOST;
      R.DIMAPOST = Vars.DIMAPOST;
      R.DIMSAH = S->GetSeparateArrows();
      R.DIMTIX = S->GetTextInsideExt() != 0;
      R.DIMSD1 = S->GetSuppressDimLine1();
      R.DIMSD2 = S->GetSuppressDimLine2();
      R.DIMTAD = S->GetTextAbove();
      R.DIMDEC = int16_t(S->GetDecimals());
      R.DIMSCALE = S->GetScale();
      R.DIMASZ = S->GetArrowSize();
      R.DIMEXO = S->GetExtLineOffset();
      R.DIMEXE = S->GetExtLineExtension();
      R.DIMTXT = S->GetTextHeight() == 0.0 ? 2.5 : S->GetTextHeight();
      R.DIMCEN = S->GetCenterMark();
      R.DIMLFAC = S->GetLinearScale() == 0.0 ? 1.0 : S->GetLinearScale();
      R.DIMGAP = S->GetTextGap();
      R.DIMCLRD = S->GetDimLineColor();
      R.DIMCLRE = S->GetExtLineColor();
      R.DIMCLRT = S->GetTextColor();
      R.DIMLWD = int16_t(ConvertLineWeight(false, S->GetDimLineWeight()));
      R.DIMLWE = int16_t(ConvertLineWeight(false, S->GetExtLineWeight()));
      const TqdDXFStyle* Text = S->GetTextStyle();
      R.TextStyleHandle = Text != nullptr ? HandleOrFresh(Text) : HeaderHandles.DimTextStyle;
      // The arrow blocks are taken by the index GetArrowBlockOf uses: 4 for the leader, 1, 2 and 3
      // for the arrows. A missing block gives handle 0.
      R.LeaderArrowBlockHandle = BlockRecordHandleOf(S->GetArrowBlockOf(4));
      R.ArrowBlockHandle = BlockRecordHandleOf(S->GetArrowBlockOf(1));
      R.ArrowBlock1Handle = BlockRecordHandleOf(S->GetArrowBlockOf(2));
      R.ArrowBlock2Handle = BlockRecordHandleOf(S->GetArrowBlockOf(3));
    } else {
      // Without a style, every variable is copied from the header's dimension style. Arrow and
      // text style handles come from the header handles.
      DWGDimVarsFrom(H, R);
      // A "STANDARD" the table lacks draws its texts level and every line
      // and mark of the dimension.
      if (UpperAscii(Name) == sStandard) {
        // This is the case where the table lacks "STANDARD".
        R.DIMTIH = R.DIMTOH = true;
        R.DIMSE1 = R.DIMSE2 = R.DIMSD1 = R.DIMSD2 = false;
        R.DIMCEN = 0.0;
      }
      R.DIMLWD = int16_t(ConvertLineWeight(false, H.DIMLWD));
      R.DIMLWE = int16_t(ConvertLineWeight(false, H.DIMLWE));
      R.TextStyleHandle = HeaderHandles.DimTextStyle;
      R.ArrowBlockHandle = HeaderHandles.Arrows[0];
      R.ArrowBlock1Handle = HeaderHandles.Arrows[1];
      R.ArrowBlock2Handle = HeaderHandles.Arrows[2];
      R.LeaderArrowBlockHandle = HeaderHandles.Arrows[3];
    }
    R.OwnerHandle = Control;
    WriteEntry(dwgCodeDimStyle, Handle, Control, S, R, [](auto& f, auto& X) { DimStyleFields(f, X); },
               DimStyleEntries);
  };
  WriteStyleEntries<TqdDXFDimensionStyle>(*this, tiDimStyles, dwgCodeDimStyle, Write);
  WriteControl(dwgCodeDimStyleControl, Control, DimStyleEntries);
}

// ---------------------------------------------------------------- dictionaries

void TqdCADtoDWG::WriteDictionary(uint64_t Handle, uint64_t Owner,
                                  const std::vector<std::pair<std::string, uint64_t>>& Entries) {
  TdwgDictionaryRecord R;
  R.Count = uint32_t(Entries.size());
  R.Cloning = 1;
  R.HardOwner = 0;
  R.OwnerHandle = Owner;
  for (const auto& [Name, H] : Entries) {
    // A name of a single space is written as an empty string. Every other name is written as
    // given.
    R.Names.push_back(Name == " " ? std::string() : Name);
    R.Handles.push_back(H);
  }
  TdwgObjectEncoder f = BeginRecord(dwgCodeDictionary, Handle, Owner, nullptr);
  f.HandleCode = 2;
  DictionaryFields(f, R);
  FinishObject(Handle);
}

void TqdCADtoDWG::WriteLayouts(uint64_t Dictionary, std::vector<std::pair<std::string, uint64_t>>& Entries) {
  TqdDXFConverter* Doc = GetConverter();
  const TqdDXFLayout* PaperLayout = GetPaperLayout();
  const auto Write = [&](const TqdDXFLayout* L, uint64_t Handle, const std::string& Name, int16_t Tab,
                         uint64_t Record, bool Model) {
    if (Record == 0) throw EDWGExportError("Handle is invalid");
    // The layout's plot settings are copied. A layout without them uses A4PlotSettings.
    TqdPlotSettingsData Plot = L != nullptr && L->GetPlotSettings() != nullptr ? *L->GetPlotSettings()->GetData()
                                                                                  : A4PlotSettings;
    TdwgLayoutRecord R;
    R.Name = Name;
    R.TabOrder = Tab;
    R.Flags = 1;
    // A layout made for the file alone (L nullptr) has the header's paper
    // limits a file gave, else the default sheet.
    TF2DPoint Min, Max;
    // GetLayoutLimits also handles a null layout. Extents are set only for a real layout and
    // otherwise keep their defaults.
    GetLayoutLimits(L, Min, Max);
    R.LimitsMin = TFPoint{Min.X, Min.Y, 0};
    R.LimitsMax = TFPoint{Max.X, Max.Y, 0};
    if (L != nullptr) {
      GetLayoutCorner(L, false, R.ExtentsMin, true);
      GetLayoutCorner(L, true, R.ExtentsMax, true);
    }
    // The insertion base is the origin for every layout.
    R.InsertionBase = TFPoint{0, 0, 0};
    R.OwnerHandle = Dictionary;
    R.BlockHandle = Record;
    // The layout's first viewport.
    if (!Model && L != nullptr)
      if (const TqdDXFBlock* B = LayoutBlockOf(L))
        for (const TqdDXFEntity* E : B->GetItems())
          if (E->GetEntType() == ceViewport) {
            R.LastViewportHandle = HandleOrFresh(E);
            break;
          }
    // The LAYOUT type code is a class number looked up at run time, not a fixed code. The
    // dictionary is both owner and reactor.
    TdwgObjectEncoder f = BeginRecord(uint16_t(ClassNumber("LAYOUT")), Handle, Dictionary, nullptr);
    f.SetReactor(Dictionary);
    LayoutFields(f, Plot, R);
    FinishObject(Handle);
    Entries.emplace_back(Name, Handle);
  };
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I) {
    const TqdDXFLayout* L = Doc->GetLayout(I);
    // Index 0 is always model. The paper layout takes the paper record, and others take
    // LayoutRecordHandleOf, matching the handles WriteBlockRecords used.
    const uint64_t Record = I == 0 ? HeaderHandles.ModelRecord
                            : L == PaperLayout ? HeaderHandles.PaperRecord
                                               : LayoutRecordHandleOf(I);
    // Layout 0 is always named "Model", whatever its own name is. The tab order equals the
    // layout's index.
    Write(L, LayoutHandles[std::size_t(I)], I == 0 ? std::string("Model") : L->GetName(), int16_t(I), Record, I == 0);
  }
  if (PaperLayout == nullptr)
    Write(nullptr, HandleOf(nullptr, false, "Layout1", dwgCodeLayout), "Layout1", 1, HeaderHandles.PaperRecord,
          false);
}

void TqdCADtoDWG::WriteDictionaries() {
  TqdDXFConverter* Doc = GetConverter();
  // NamedObjectDictNames[0] is the root. Every later name with a handle becomes one of its
  // entries; names without a handle are left out.
  const uint64_t Root = HandleOf(nullptr, false, NamedObjectDictNames[0], dwgCodeDictionary);
  std::vector<std::pair<std::string, uint64_t>> RootEntries;
  for (std::size_t I = 1; I < NamedObjectDictNames.size(); ++I) {
    const std::string Name(NamedObjectDictNames[I]);
    const uint64_t H = HandleOf(nullptr, false, Name, dwgCodeDictionary);
    if (H != 0) RootEntries.emplace_back(Name, H);
  }
  // The root is written first, with owner 0, before any of the objects it lists.
  WriteDictionary(Root, 0, RootEntries);
  // Every name gets a dictionary at the end of the loop. Names without a branch get an empty one,
  // while the three branches that end in continue write a different object under the same handle.
  for (const auto& [Name, Handle] : RootEntries) {
    std::vector<std::pair<std::string, uint64_t>> Entries;
    if (Name == "ACAD_MLINESTYLE") {
      if (const TqdDXFGroup* Styles = Doc->GetTable(tiMLineStyles)) {
        const TqdDXFGroup* Types = Doc->GetTable(tiLTypes);
        for (const TqdDXFEntity* E : Styles->GetItems()) {
          const auto* S = dynamic_cast<const TqdMLineStyle*>(E);
          if (S == nullptr) continue;
          const uint64_t H = HandleOrFresh(S);
          TdwgMLStyleRecord R;
          R.Name = S->GetName();
          R.Flags = SwapMLStyleFlags(S->GetFlags());
          R.FillColor = S->GetColorCAD();
          // Start and end angles are both pi / 2, i.e. 90 degrees in radians.
          R.StartAngle = R.EndAngle = std::numbers::pi / 2;
          // At most 255 elements are written per style.
          for (int32_t J = 0; J < S->GetCount() && J < 255; ++J) {
            const TqdMLineEntry* En = S->GetEntry(J);
            TdwgMLStyleElement El;
            El.Offset = En->GetOffset();
            El.Color = En->GetColorCAD();
            const int32_t At = Types != nullptr && En->GetLineType() != nullptr
                                   ? Types->IndexOfEntity(En->GetLineType())
                                   : -1;
            // The line type's position in the table is shifted down by two. For example, position
            // 5 gives 3, while positions 0 and 1, or no line type, give 0x7FFF.
            El.LineTypeIndex = int16_t(At > 1 ? At - 2 : 0x7FFF);
            R.Elements.push_back(El);
          }
          // Each multi-line style is owned by the ACAD_MLINESTYLE dictionary and keyed by its own
          // name.
          TdwgObjectEncoder f = BeginRecord(dwgCodeMLineStyle, H, Handle, nullptr);
          MLStyleFields(f, R);
          f.HandlesBegin();
          f.HandlesUntilCode(3);
          FinishObject(H);
          Entries.emplace_back(R.Name, H);
        }
      }
    } else if (Name == "ACAD_LAYOUT") {
      WriteLayouts(Handle, Entries);
    } else if (Name == "ACAD_SCALELIST") {
      // Each scale in ScaleList gets a new handle on every write. Its key is the scale's name,
      // such as "C4", and the caption is written as its text.
      const int32_t Number = ClassNumber("SCALE");
      for (const TqdDWGScale& S : ScaleList) {
        const uint64_t H = NextHandle();
        TdwgObjectEncoder f = BeginRecord(uint16_t(Number), H, Handle, nullptr);
        f.SetReactor(Handle);
        f.CommonData();
        f.BS(int16_t(0));
        f.TV(S.Caption);
        f.BD(S.PaperUnits);
        f.BD(S.DrawingUnits);
        f.B(S.IsUnitScale);
        f.HandlesBegin();
        f.HandlesUntilCode(3);
        FinishObject(H);
        Entries.emplace_back(S.Name, H);
      }
    } else if (Name == "AcDbVariableDictionary") {
      const int32_t Number = ClassNumber("DICTIONARYVAR");
      // Each variable becomes a DICTIONARYVAR object keyed by its name. The value is written as
      // text after a zero byte.
      for (const auto& [Var, Value] : DictionaryVariables) {
        const uint64_t H = NextHandle();
        TdwgObjectEncoder f = BeginRecord(uint16_t(Number), H, Handle, nullptr);
        f.SetReactor(Handle);
        f.CommonData();
        f.RC(uint8_t(0));
        f.TV(Value);
        f.HandlesBegin();
        f.HandlesUntilCode(3);
        FinishObject(H);
        Entries.emplace_back(Var, H);
      }
    } else if (Name == "ACAD_WIPEOUT_VARS") {
      // Not a dictionary: the wipeout variables under this handle.
      TdwgWipeoutVarRecord R;
      // DisplayFrame is 0 when the document hides wipeout frames, and 1 otherwise.
      R.DisplayFrame = Doc->GetHideWipeoutFrames() ? 0 : 1;
      TdwgObjectEncoder f = BeginRecord(uint16_t(ClassNumber("WIPEOUTVARIABLES")), Handle, Root, nullptr);
      WipeoutVarFields(f, R);
      f.HandlesBegin();
      f.HandlesUntilCode(3);
      FinishObject(Handle);
      continue;
    } else if (Name == "ACAD_IMAGE_VARS") {
      TdwgRasterVariablesRecord R;
      TqdDXFSection* Objects = Doc->GetObjectsSection();
      const auto* V = Objects != nullptr
                          ? dynamic_cast<const TqdCADRasterVariables*>(Objects->FindEntByName("RASTERVARIABLES"))
                          : nullptr;
      // Without a RASTERVARIABLES object in the objects section, the frame is written as hidden.
      R.DisplayFrame = V != nullptr && V->GetFrameVisible() != 0 ? 1 : 0;
      TdwgObjectEncoder f = BeginRecord(uint16_t(ClassNumber("RASTERVARIABLES")), Handle, Root, nullptr);
      RasterVariablesFields(f, R);
      f.BS(int16_t(50));  // image quality: high
      f.BS(int16_t(0));   // units: none
      f.HandlesBegin();
      f.HandlesUntilCode(3);
      FinishObject(Handle);
      continue;
    } else if (Name == "DWGPROPS") {
      // The drawing properties are an XRecord under this handle, owned by the root.
      WriteDrawingProperties(Handle, Root);
      continue;
    } else if (Name == "ACAD_IMAGE_DICT") {
      // Each definition once, whatever number of images shows it: those of
      // the IMAGEDEFS table, then those images named that it lacks.
      std::vector<const TqdDXFImageDef*> Defs;
      if (const TqdDXFGroup* Table = Doc->GetTable(tiImageDefs))
        for (const TqdDXFEntity* E : Table->GetItems())
          if (const auto* D = dynamic_cast<const TqdDXFImageDef*>(E)) Defs.push_back(D);
      // Definitions that images asked for through ImageDefHandleOf are appended after the table's
      // own. Duplicates are dropped below by handle.
      Defs.insert(Defs.end(), ImageDefsOfImages.begin(), ImageDefsOfImages.end());
      const int32_t Number = ClassNumber("IMAGEDEF");
      std::unordered_set<uint64_t> Written;
      for (const TqdDXFImageDef* D : Defs) {
        const uint64_t H = HandleOrFresh(D);
        // A definition whose handle was already written, from the table or from an image, is
        // skipped.
        if (!Written.insert(H).second) continue;
        std::string Key = D->GetName();
        // An unnamed definition is keyed by position. For example, with two entries written, it
        // becomes "IMAGE3".
        if (Key.empty()) Key = "IMAGE" + std::to_string(Entries.size() + 1);
        TdwgImageDefRecord R;
        R.Size = D->GetImageSize();
        R.FileName = D->GetFileName();
        TdwgObjectEncoder f = BeginRecord(uint16_t(Number), H, Handle, nullptr);
        f.SetReactor(Handle);
        ImageDefFields(f, R, false);
        f.B(true);          // loaded
        f.RC(uint8_t(0));   // no resolution units
        // Each pixel's size is the reciprocal of the image size. For example, 200 by 100 gives
        // 0.005 by 0.01, and a zero or negative size gives 1.
        f.RD2(TFPoint{R.Size.X > 0 ? 1.0 / R.Size.X : 1.0, R.Size.Y > 0 ? 1.0 / R.Size.Y : 1.0, 0});
        f.HandlesBegin();
        f.HandlesUntilCode(3);
        FinishObject(H);
        Entries.emplace_back(Key, H);
      }
    }
    WriteDictionary(Handle, Root, Entries);
  }
}

// ---------------------------------------------------------------- owned entities, viewport headers, properties

void TqdCADtoDWG::WriteOwnedEntities(const TqdDXFBlock& Block, uint64_t Owner, uint64_t& First, uint64_t& Last) {
  // Both ends start at 0, so a block with no entities leaves the record's list empty.
  First = Last = 0;
  WriteBlockEntities(Block.GetItems(), Owner, First, Last);
}

void TqdCADtoDWG::WriteViewportEntityHeaders() {
  // The control is written even when no viewport entity headers were created, with an empty list.
  const uint64_t Control = HandleOf(nullptr, false, {}, dwgCodeVPEntHdrControl);
  std::vector<uint64_t> Entries;
  for (int32_t I = 0; I < CreatedElements.GetCount(); ++I) {
    const TqdDWGCreatedElement C = CreatedElements[I];
    // Only created elements with the VPEntHdr code become records. They are written under the
    // handle and owner chosen when they were created.
    if (C.Code != dwgCodeVPEntHdr) continue;
    TdwgObjectEncoder f = BeginRecord(dwgCodeVPEntHdr, C.Handle, Control, nullptr);
    f.CommonData();
    // The name is "1" when the element's Value is 1, and empty otherwise.
    f.TV(std::string(C.Value == 1 ? "1" : ""));
    f.B(true);
    f.BS(int16_t(0));
    f.B(false);
    f.B(false);
    f.HandlesBegin();
    f.HandlesUntilCode(5);
    // The element's Owner is written as a handle reference.
    f.Cursor().WriteHandleRef(4, C.Owner);
    f.Cursor().WriteHandleRef(5, 0);
    FinishObject(C.Handle);
    Entries.push_back(C.Handle);
  }
  WriteControl(dwgCodeVPEntHdrControl, Control, Entries);
}

void TqdCADtoDWG::WriteDrawingProperties(uint64_t Handle, uint64_t Owner) {
  // The properties are first gathered as code and value pairs in a separate buffer. Their byte
  // count and raw bytes are then copied into the XRecord.
  TqdDWGBits Items(WriteVersion);
  const auto Text = [&](int16_t Code, const std::string& S) {
    Items.WriteRS(Code);
    Items.WriteTextWithCodePage(S, CodePage);
  };
  Text(1, "DWGPROPS COOKIE");
  Text(2, GetTitle());
  Text(3, GetSubject());
  Text(4, GetAuthor());
  Text(6, GetComments());
  Text(7, GetKeywords());
  Text(8, GetLastSavedBy());
  Text(9, GetRevisionNumber());
  const int32_t Custom = GetCustomProperties().GetCount();
  for (int32_t I = 0; I < 10; ++I) {
    std::string V = "=";
    // There are always ten custom slots, codes 300 to 309. A present property is written value
    // first, then name; for example, "Rev" with value "B" gives "B=Rev". Absent ones are just "=".
    if (I < Custom) V = GetCustomProperties().GetValueFromIndex(I) + "=" + GetCustomProperties().GetName(I);
    Text(int16_t(300 + I), V);
  }
  for (const int16_t Code : {int16_t(40), int16_t(41), int16_t(42)}) {
    Items.WriteRS(Code);
    Items.WriteRD(0.0);
  }
  Text(1, GetHyperlinkBase());
  Items.WriteRS(90);
  // The count of custom properties is capped at 10, matching the ten slots written above.
  Items.WriteRL(uint32_t(std::min(Custom, 10)));
  TdwgObjectEncoder f = BeginRecord(dwgCodeXRecord, Handle, Owner, nullptr);
  f.SetReactor(Owner);
  f.CommonData();
  // The buffer's byte count goes before the bytes, so a reader knows where the data ends.
  f.BL(uint32_t(Items.ByteSize()));
  f.Cursor().WriteBytes(Items.Data(), Items.ByteSize());
  f.BS(int16_t(1));
  f.HandlesBegin();
  f.HandlesUntilCode(3);
  FinishObject(Handle);
}

bool TqdCADtoDWG::LayerInUse(const TqdDXFEntity* Layer) const {
  TqdDXFConverter* Doc = GetConverter();
  // Only items directly in a group are checked. Entities nested inside inserts are not followed.
  const auto InGroup = [Layer](const TqdDXFGroup* G) {
    if (G == nullptr) return false;
    for (const TqdDXFEntity* E : G->GetItems())
      if (E != nullptr && E->GetLayer() == Layer) return true;
    return false;
  };
  // The search covers every group in the blocks table, then each layout's block. It stops at the
  // first entity on this layer.
  if (const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks))
    for (const TqdDXFEntity* B : Blocks->GetItems())
      if (InGroup(dynamic_cast<const TqdDXFGroup*>(B))) return true;
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I)
    if (InGroup(LayoutBlockOf(Doc->GetLayout(I)))) return true;
  return false;
}

// ---------------------------------------------------------------- the order

void TqdCADtoDWG::WriteObjects() {
  TqdDXFConverter* Doc = GetConverter();
  // The per-run lists and caches are emptied, so a second call starts from nothing and does not
  // reuse old handles.
  BlockEntries.clear();
  StyleEntries.clear();
  LTypeEntries.clear();
  LayerEntries.clear();
  DimStyleEntries.clear();
  AppIdEntries.clear();
  RecordHandles.clear();
  ImageDefsOfImages.clear();
  ImageDefsOfImagesSet.clear();
  // Layout handles first: block records and layouts name each other.
  LayoutHandles.assign(std::size_t(Doc->GetLayoutCount()), 0);
  for (int32_t I = 0; I < Doc->GetLayoutCount(); ++I) LayoutHandles[std::size_t(I)] = HandleOrFresh(Doc->GetLayout(I));
  // With no layouts, one fresh handle is added so that index 0 exists for the model record.
  if (LayoutHandles.empty()) LayoutHandles.push_back(NextHandle());
  // LayoutRecords is sized to match LayoutHandles, which LayoutRecordHandleOf needs.
  LayoutRecords.assign(LayoutHandles.size(), 0);

  // ACAD is written first, then the program's own application if it has a name.
  AcadAppHandle = WriteAppId("ACAD", AppHandle("ACAD"));
  OwnAppHandle = AppName.empty() ? 0 : WriteAppId(AppName, AppHandle(AppName));
  // The UCS and VIEW tables are written as controls with no entries.
  for (const uint16_t Code : {dwgCodeUcsControl, dwgCodeViewControl})
    WriteControl(Code, HandleOf(nullptr, false, {}, Code), {});
  // The viewport entity headers are written before the block records, from the CreatedElements
  // list.
  WriteViewportEntityHeaders();
  // Each writer below fills its own entry list and closes with its control. The dictionaries come
  // last because they use the layout and record handles made by the block records.
  WriteBlockRecords();
  WriteStyles();
  WriteLineTypes();
  WriteLayers();
  WriteViewportTable();
  WriteDimStyles();
  WriteDictionaries();
  // Applications named by extended data written above (AppOrder grows
  // while they are written: none of these has extended data).
  for (std::size_t I = 0; I < AppOrder.size(); ++I) {
    const auto [Name, H] = AppOrder[I];
    if (std::find(AppIdEntries.begin(), AppIdEntries.end(), H) == AppIdEntries.end()) WriteAppId(Name, H);
  }
  // The APPID control lists every application written, in the order they were written.
  WriteControl(dwgCodeAppIdControl, HandleOf(nullptr, false, {}, dwgCodeAppIdControl), AppIdEntries);
}

}  // namespace qd
