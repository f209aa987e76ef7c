// Dimension styles and the per-entity dimension overrides.

#include "document/DXFConv_dimstyle.h"

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_types.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_dwg.h"
#include "document/DXFConv_arrows.h"
#include "document/DXFConv_style.h"

#include <cctype>
#include <cmath>

namespace qd {

// Implements dimension styles and the per-entity override object derived from them. Getters read
// through ReadHolder, and most setters write through WriteVars or GetValueHolder(V, true). A plain
// style is its own holder, while an override object sets a variable's bit when it is written and
// forwards reads of unmarked variables to its parent style. Four arrow slots each pair a
// referenced block with a kind byte, where -1 falls back to slot 1. A style keeps a swap-remove
// list of users and notifies them when it is destroyed, which lets override objects copy their
// inherited values in ReleaseParent. Overrides travel as 1070 number/value pairs inside an ACAD
// DSTYLE extended-data list.
QD_CLASS_INFO_CREATABLE(TqdDXFDimensionStyle, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdDXFDimensionProperties, TqdDXFDimensionStyle)

namespace {

// The variable of arrow slot Index (1..4).
TqdDimensionVar ArrowVar(int32_t Index) noexcept { return TqdDimensionVar(dvDIMBLK + Index - 1); }

// The slot setters and GetArrowBlockOf check this first; out-of-range indices do nothing or return
// null.
bool ValidSlot(int32_t Index) noexcept { return Index >= 1 && Index <= 4; }

}  // namespace

// ---------------------------------------------------------------- life cycle

TqdDXFDimensionStyle::TqdDXFDimensionStyle() : Vars(DefaultHeadVars.DimStyle) {
  // Vars start as the default header's dimension variables.
  Name = "STANDARD";
}

TqdDXFDimensionStyle::~TqdDXFDimensionStyle() {
  // Users are told first, while the style is still whole: a user's override
  // object takes the values it read from here.
  std::vector<TqdDimStyleUser*> Leaving;
  // The list is swapped out and every slot is set to -1 before any callback runs, so a RemoveUser
  // reached from DimStyleFreed finds nothing to remove and cannot disturb the loop.
  Leaving.swap(Users);
  for (TqdDimStyleUser* U : Leaving) U->DimStyleSlot = -1;
  // Users are notified while Vars, TextStyle and the arrow blocks are still set, so an override
  // object can copy them.
  for (TqdDimStyleUser* U : Leaving) U->DimStyleFreed(this);
  TextStyle = nullptr;
  // Clearing each slot through SetOwnArrowSlot releases the block references this style took.
  for (int32_t I = 1; I <= 4; ++I) SetOwnArrowSlot(I, nullptr);
  TqdDXFPenTableItem::SetConverter(nullptr);
}

// A plain style holds every variable itself, for reading and for writing alike.
TqdDXFDimensionStyle* TqdDXFDimensionStyle::GetValueHolder(TqdDimensionVar, bool) { return this; }

// A plain style has no parent; the override object replaces this.
void TqdDXFDimensionStyle::SetParentStyle(TqdDXFDimensionStyle*) {}

void TqdDXFDimensionStyle::LoadFromHeader(const TqdHeadVarStruct* Header) {
  // A null header falls back to the defaults; the text style is not taken from the header and is
  // cleared.
  Vars = (Header != nullptr ? Header : &DefaultHeadVars)->DimStyle;
  TextStyle = nullptr;
}

void TqdDXFDimensionStyle::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenTableItem::Loaded(AConverter);
  if (GetConverter() == nullptr) return;
  // Slots still without a block are filled from their kind bytes once a converter exists; kinds -1
  // and 19 only rewrite the byte.
  for (int32_t I = 1; I <= 4; ++I)
    if (ArrowBlocks[I - 1] == nullptr) SetArrowKindOf(Vars.ArrowKinds[I - 1], I);
}

void TqdDXFDimensionStyle::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  const auto* S = dynamic_cast<const TqdDXFDimensionStyle*>(Source);
  // A copy from itself returns here, before the slot loop could reassign its own blocks.
  if (S == nullptr || S == this) return;
  // Going through SetArrowBlockOf keeps block references counted; on an override object it also
  // marks the arrow variables as overridden.
  for (int32_t I = 1; I <= 4; ++I) SetArrowBlockOf(I, S->ArrowBlocks[I - 1]);
  Vars = S->Vars;
  TextStyle = S->TextStyle;
}

// ---------------------------------------------------------------- getters

double TqdDXFDimensionStyle::GetArrowSize() const { return ReadHolder(dvDIMASZ)->Vars.DIMASZ; }

TqdDXFBlock* TqdDXFDimensionStyle::GetArrowBlockOf(int32_t Index) const {
  if (!ValidSlot(Index)) return nullptr;
  // Reads the slot of whichever object holds that slot's variable, so an override object shows its
  // parent's block until it overrides it.
  return ReadHolder(ArrowVar(Index))->ArrowBlocks[Index - 1];
}

TqdDXFBlock* TqdDXFDimensionStyle::GetArrowBlock1() const {
  TqdDXFBlock* B = GetArrowBlockOf(2);
  // An empty slot 2 falls back to the shared arrow block; slots 3 and 4 below do the same.
  return B != nullptr ? B : GetArrowBlock();
}

TqdDXFBlock* TqdDXFDimensionStyle::GetArrowBlock2() const {
  TqdDXFBlock* B = GetArrowBlockOf(3);
  return B != nullptr ? B : GetArrowBlock();
}

TqdDXFBlock* TqdDXFDimensionStyle::GetLeaderArrowBlock() const {
  TqdDXFBlock* B = GetArrowBlockOf(4);
  return B != nullptr ? B : GetArrowBlock();
}

TqdColorCAD TqdDXFDimensionStyle::GetDimLineColor() const { return ReadHolder(dvDIMCLRD)->Vars.DIMCLRD; }
TqdColorCAD TqdDXFDimensionStyle::GetExtLineColor() const { return ReadHolder(dvDIMCLRE)->Vars.DIMCLRE; }
TqdColorCAD TqdDXFDimensionStyle::GetTextColor() const { return ReadHolder(dvDIMCLRT)->Vars.DIMCLRT; }
int32_t TqdDXFDimensionStyle::GetDecimals() const { return ReadHolder(dvDIMDEC)->Vars.DIMDEC; }
bool TqdDXFDimensionStyle::GetSeparateArrows() const { return ReadHolder(dvDIMSAH)->Vars.DIMSAH != 0; }
bool TqdDXFDimensionStyle::GetSuppressDimLine1() const { return ReadHolder(dvDIMSD1)->Vars.DIMSD1 != 0; }
bool TqdDXFDimensionStyle::GetSuppressDimLine2() const { return ReadHolder(dvDIMSD2)->Vars.DIMSD2 != 0; }
bool TqdDXFDimensionStyle::GetSuppressExtLine1() const { return ReadHolder(dvDIMSE1)->Vars.DIMSE1 != 0; }
bool TqdDXFDimensionStyle::GetSuppressExtLine2() const { return ReadHolder(dvDIMSE2)->Vars.DIMSE2 != 0; }
bool TqdDXFDimensionStyle::GetTextInsideHorizontal() const { return ReadHolder(dvDIMTIH)->Vars.DIMTIH != 0; }
bool TqdDXFDimensionStyle::GetTextOutsideHorizontal() const { return ReadHolder(dvDIMTOH)->Vars.DIMTOH != 0; }
double TqdDXFDimensionStyle::GetExtLineExtension() const { return ReadHolder(dvDIMEXE)->Vars.DIMEXE; }
double TqdDXFDimensionStyle::GetExtLineOffset() const { return ReadHolder(dvDIMEXO)->Vars.DIMEXO; }
double TqdDXFDimensionStyle::GetLinearScale() const { return ReadHolder(dvDIMLFAC)->Vars.DIMLFAC; }
double TqdDXFDimensionStyle::GetDimLineWeight() const { return ReadHolder(dvDIMLWD)->Vars.DIMLWD; }
double TqdDXFDimensionStyle::GetExtLineWeight() const { return ReadHolder(dvDIMLWE)->Vars.DIMLWE; }
double TqdDXFDimensionStyle::GetScale() const { return ReadHolder(dvDIMSCALE)->Vars.DIMSCALE; }
double TqdDXFDimensionStyle::GetCenterMark() const { return ReadHolder(dvDIMCEN)->Vars.DIMCEN; }
double TqdDXFDimensionStyle::GetTextHeight() const { return ReadHolder(dvDIMTXT)->Vars.DIMTXT; }
double TqdDXFDimensionStyle::GetTextGap() const { return ReadHolder(dvDIMGAP)->Vars.DIMGAP; }
// Only the low byte of DIMTAD is kept.
uint8_t TqdDXFDimensionStyle::GetTextAbove() const { return uint8_t(ReadHolder(dvDIMTAD)->Vars.DIMTAD & 0xFF); }
TqdDXFStyle* TqdDXFDimensionStyle::GetTextStyle() const { return ReadHolder(dvDIMTXSTY)->TextStyle; }
int32_t TqdDXFDimensionStyle::GetTextInsideExt() const { return ReadHolder(dvDIMTIX)->Vars.DIMTIX; }

// The kind bytes are read through the holder like every other variable, so
// an override object follows its parent's arrows until it overrides them.
TqdArrowKind TqdDXFDimensionStyle::OwnKindByte(int32_t Index) const noexcept {
  return ReadHolder(ArrowVar(Index))->Vars.ArrowKinds[size_t(Index - 1)];
}

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind() const noexcept {
  const TqdArrowKind K = OwnKindByte(1);
  // Slot 1 has nothing to fall back to, so -1 there reads as kind 0.
  return K == -1 ? TqdArrowKind(0) : K;
}

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind1() const noexcept {
  const TqdArrowKind K = OwnKindByte(2);
  // Example: slot 1 with kind 5 and slot 2 with kind -1 give 5 here.
  return K == -1 ? GetArrowKind() : K;
}

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind2() const noexcept {
  const TqdArrowKind K = OwnKindByte(3);
  return K == -1 ? GetArrowKind() : K;
}

TqdArrowKind TqdDXFDimensionStyle::GetLeaderArrowKind() const noexcept {
  const TqdArrowKind K = OwnKindByte(4);
  return K == -1 ? GetArrowKind() : K;
}

TqdArrowKind TqdDXFDimensionStyle::GetFirstArrowKind() const {
  // Without DIMSAH both ends use the slot 1 kind, and slots 2 and 3 are ignored.
  return GetSeparateArrows() ? GetArrowKind1() : GetArrowKind();
}

TqdArrowKind TqdDXFDimensionStyle::GetSecondArrowKind() const {
  return GetSeparateArrows() ? GetArrowKind2() : GetArrowKind();
}

int32_t TqdDXFDimensionStyle::GetTextHorizontalMode() const {
  // DIMTIH on gives 0; with DIMTIH off, DIMTOH on gives 2 and DIMTOH off gives 1.
  if (GetTextInsideHorizontal()) return 0;
  return GetTextOutsideHorizontal() ? 2 : 1;
}

TqdArrowKind TqdDXFDimensionStyle::ArrowKindOfBlock(const TqdDXFBlock* Block) {
  if (Block == nullptr) return 0;
  // A null block counts as kind 0; otherwise the kind comes from the block's name, with 19 passed
  // as the second argument of GetArrowTypeByName.
  return TqdArrowKind(GetArrowTypeByName(Block->GetName(), 19));
}

// ---------------------------------------------------------------- setters

void TqdDXFDimensionStyle::SetArrowSize(double Value) { WriteVars(dvDIMASZ).DIMASZ = Value; }
void TqdDXFDimensionStyle::SetDimLineColor(const TqdColorCAD& Value) { WriteVars(dvDIMCLRD).DIMCLRD = Value; }
void TqdDXFDimensionStyle::SetExtLineColor(const TqdColorCAD& Value) { WriteVars(dvDIMCLRE).DIMCLRE = Value; }
void TqdDXFDimensionStyle::SetTextColor(const TqdColorCAD& Value) { WriteVars(dvDIMCLRT).DIMCLRT = Value; }
void TqdDXFDimensionStyle::SetDecimals(int32_t Value) { WriteVars(dvDIMDEC).DIMDEC = Value; }
void TqdDXFDimensionStyle::SetSeparateArrows(bool Value) { WriteVars(dvDIMSAH).DIMSAH = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetSuppressDimLine1(bool Value) { WriteVars(dvDIMSD1).DIMSD1 = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetSuppressDimLine2(bool Value) { WriteVars(dvDIMSD2).DIMSD2 = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetSuppressExtLine1(bool Value) { WriteVars(dvDIMSE1).DIMSE1 = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetSuppressExtLine2(bool Value) { WriteVars(dvDIMSE2).DIMSE2 = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetTextInsideHorizontal(bool Value) { WriteVars(dvDIMTIH).DIMTIH = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetTextOutsideHorizontal(bool Value) { WriteVars(dvDIMTOH).DIMTOH = Value ? 1 : 0; }
void TqdDXFDimensionStyle::SetExtLineExtension(double Value) { WriteVars(dvDIMEXE).DIMEXE = Value; }
void TqdDXFDimensionStyle::SetExtLineOffset(double Value) { WriteVars(dvDIMEXO).DIMEXO = Value; }
void TqdDXFDimensionStyle::SetLinearScale(double Value) { WriteVars(dvDIMLFAC).DIMLFAC = Value; }
void TqdDXFDimensionStyle::SetDimLineWeight(double Value) { WriteVars(dvDIMLWD).DIMLWD = Value; }
void TqdDXFDimensionStyle::SetExtLineWeight(double Value) { WriteVars(dvDIMLWE).DIMLWE = Value; }
void TqdDXFDimensionStyle::SetScale(double Value) { WriteVars(dvDIMSCALE).DIMSCALE = Value; }
void TqdDXFDimensionStyle::SetCenterMark(double Value) { WriteVars(dvDIMCEN).DIMCEN = Value; }
void TqdDXFDimensionStyle::SetTextHeight(double Value) { WriteVars(dvDIMTXT).DIMTXT = Value; }
void TqdDXFDimensionStyle::SetTextGap(double Value) { WriteVars(dvDIMGAP).DIMGAP = Value; }
void TqdDXFDimensionStyle::SetTextAbove(uint8_t Value) { WriteVars(dvDIMTAD).DIMTAD = Value; }
// TextStyle lives outside Vars, so the holder is asked for directly; on an override object this
// marks DIMTXSTY as overridden.
void TqdDXFDimensionStyle::SetTextStyle(TqdDXFStyle* Value) { GetValueHolder(dvDIMTXSTY, true)->TextStyle = Value; }
void TqdDXFDimensionStyle::SetTextInsideExt(int32_t Value) { WriteVars(dvDIMTIX).DIMTIX = Value; }

// ---------------------------------------------------------------- arrows

void TqdDXFDimensionStyle::SetOwnArrowSlot(int32_t Index, TqdDXFBlock* Block) {
  if (!ValidSlot(Index)) return;
  TqdDXFBlock*& Slot = ArrowBlocks[Index - 1];
  // Reference counts change only when the slot really changes.
  if (Slot != Block) {
    TqdDXFBlock* Old = Slot;
    Slot = Block;
    if (Old != nullptr) {
      bool StillUsed = false;
      // One block may fill several slots; its reference is dropped only when no slot holds it any
      // more.
      for (TqdDXFBlock* B : ArrowBlocks) StillUsed = StillUsed || B == Old;
      if (!StillUsed) Old->RemoveReference(this);
    }
    if (Block != nullptr) Block->AddReference(this);
  }
  // The kind byte always follows the slot's block, even when the block is unchanged: an empty slot
  // reads as kind 0, so a -1 is lost here.
  Vars.ArrowKinds[Index - 1] = ArrowKindOfBlock(Slot);
}

void TqdDXFDimensionStyle::SetArrowBlockOf(int32_t Index, TqdDXFBlock* Block) {
  if (!ValidSlot(Index)) return;
  // Writes into the slot of the holder for that slot's variable; on an override object that holder
  // is the object itself, and the variable is marked as overridden.
  GetValueHolder(ArrowVar(Index), true)->SetOwnArrowSlot(Index, Block);
}

void TqdDXFDimensionStyle::SetArrowKindOf(int32_t Kind, int32_t Index) {
  if (!ValidSlot(Index)) return;
  // Kinds outside the table count as the default arrow rather than reading
  // past the name table.
  if (Kind < -1 || Kind > 20) Kind = 0;
  // Kinds -1 (fall back) and 19 (user arrow) name no built-in block: only the byte changes, and
  // the slot's block stays.
  if (Kind == -1 || Kind == 19) {
    WriteVars(ArrowVar(Index)).ArrowKinds[Index - 1] = TqdArrowKind(Kind);
    return;
  }
  // The name table is indexed from kind -1, so kind 0 reads entry 1.
  SetArrowBlockNameOf(std::string(ArrowBlockNames[size_t(Kind + 1)]), Index, Kind);
}

void TqdDXFDimensionStyle::SetArrowBlockNameOf(const std::string& AName, int32_t Index, int32_t Kind) {
  if (!ValidSlot(Index)) return;
  std::string BlockName = AName;
  // An empty name with a valid kind takes that kind's built-in name.
  if (BlockName.empty() && Kind >= 0 && Kind <= 20) BlockName = std::string(ArrowBlockNames[size_t(Kind + 1)]);
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr || BlockName.empty()) return;
  TqdDXFBlock* Block = Doc->BlockByName(BlockName);
  // Only a block missing from the document is looked up or made in BLOCKS; it is built as an arrow
  // only when it is still empty and unloaded.
  if (Block == nullptr) {
    TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
    if (Blocks == nullptr) return;
    Block = dynamic_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), BlockName));
    if (Block == nullptr) return;
    // Kind -1, which SetArrowBlockNameIn passes, derives the kind to build from the name, with 0
    // as the second argument.
    const int32_t BuildKind = Kind == -1 ? GetArrowTypeByName(BlockName, 0) : Kind;
    // A block made here is new and empty; one found by FindOrAddChild under
    // another spelling is already built and loaded.
    if (!Block->IsLoaded() && Block->GetCount() == 0) {
      BuildArrowBlock(Doc, Block, TqdArrowKind(BuildKind));
      Doc->Loads(Block);
    }
  }
  SetArrowBlockOf(Index, Block);
}

void TqdDXFDimensionStyle::SetArrowBlockNameIn(int32_t Index, const std::string& AName,
                                               TqdDXFConverter* AConverter) {
  // The converter is set first because the name lookup and the block making both go through
  // GetConverter.
  SetConverter(AConverter);
  SetArrowBlockNameOf(AName, Index, -1);
}

bool TqdDXFDimensionStyle::ReplaceArrowBlock(TqdDXFBlock* Old, TqdDXFBlock* New) {
  bool Any = false;
  // Every slot that holds Old is moved to New; the result is true when at least one slot was.
  for (int32_t I = 1; I <= 4; ++I)
    if (ArrowBlocks[I - 1] == Old) {
      SetArrowBlockOf(I, New);
      Any = true;
    }
  return Any;
}

void TqdDXFDimensionStyle::ForgetArrowBlock(const TqdDXFBlock* Block) noexcept {
  // Only the pointers are cleared: no reference is released and the kind bytes stay as they are.
  for (TqdDXFBlock*& B : ArrowBlocks)
    if (B == Block) B = nullptr;
}

// ---------------------------------------------------------------- users

void WriteDStyleOpening(TqdCADExtendedData* Data) {
  if (Data == nullptr) return;
  // This is the opening that ReadExtData searches for: 1001 ACAD, 1000 DSTYLE, 1002 {.
  Data->AddString(1001, "ACAD", 1000);
  Data->AddString(1000, "DSTYLE", 1000);
  Data->AddString(1002, "{", 1000);
}

void WriteDStyleClosing(TqdCADExtendedData* Data) {
  if (Data != nullptr) Data->AddString(1002, "}", 1000);
}

void TqdDXFDimensionStyle::AddUser(TqdDimStyleUser* User) {
  if (User == nullptr) return;
  const int32_t Slot = User->DimStyleSlot;
  // DimStyleSlot is the user's index in Users; a user already at its slot is not added twice.
  if (Slot >= 0 && size_t(Slot) < Users.size() && Users[size_t(Slot)] == User) return;
  User->DimStyleSlot = static_cast<int32_t>(Users.size());
  Users.push_back(User);
}

void TqdDXFDimensionStyle::RemoveUser(TqdDimStyleUser* User) noexcept {
  if (User == nullptr) return;
  const int32_t Slot = User->DimStyleSlot;
  // A slot that does not point back at this user (-1, stale, or from another style's list) is
  // ignored.
  if (Slot < 0 || size_t(Slot) >= Users.size() || Users[size_t(Slot)] != User) return;
  // The last user moves into the freed slot.
  TqdDimStyleUser* Last = Users.back();
  Users[size_t(Slot)] = Last;
  Last->DimStyleSlot = Slot;
  Users.pop_back();
  User->DimStyleSlot = -1;
}

void TqdDimStyleUser::ChangeDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props,
                                     TqdDXFDimensionStyle* New) {
  if (Style != New) {
    if (Style != nullptr) Style->RemoveUser(this);
    if (New != nullptr) New->AddUser(this);
  }
  Style = New;
  // The override object is re-parented even when the style stays the same, and that clears its
  // overrides.
  if (Props != nullptr) Props->SetParentStyle(New);
}

void TqdDimStyleUser::TakeDefaultDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props,
                                          TqdDXFConverter* Doc) {
  // Only a dimension without a style and with a converter gets the default.
  if (Style != nullptr || Doc == nullptr) return;
  Style = Doc->DimStyleByName("STANDARD");
  if (Style == nullptr) return;
  Style->AddUser(this);
  // An override object that already has a parent is left alone; one without a parent gets Style
  // through AdoptParent rather than SetParentStyle.
  if (Props != nullptr && Props->GetParentStyle() == nullptr) Props->AdoptParent(Style);
}

void TqdDimStyleUser::ForgetDimStyle(TqdDXFDimensionStyle*& Style, TqdDXFDimensionProperties* Props,
                                     const TqdDXFDimensionStyle* Gone) {
  if (Style != Gone) return;
  Style = nullptr;
  // The inherited values are copied into the override object before it loses its parent, so its
  // reads keep returning the values it inherited.
  if (Props != nullptr && Props->GetParentStyle() == Gone) Props->ReleaseParent();
}

// ---------------------------------------------------------------- overrides

TqdDXFDimensionProperties::~TqdDXFDimensionProperties() { ParentStyle = nullptr; }

TqdDXFDimensionStyle* TqdDXFDimensionProperties::GetValueHolder(TqdDimensionVar Index, bool ForWrite) {
  // Writing marks the variable, so later reads of it stop at this object.
  if (ForWrite) Overrides |= DimVarBit(Index);
  // Reads of unmarked variables go to the parent's holder, which may forward again when the parent
  // is itself an override object.
  if (ParentStyle != nullptr && (Overrides & DimVarBit(Index)) == 0) return ParentStyle->GetValueHolder(Index, false);
  return this;
}

void TqdDXFDimensionProperties::SetParentStyle(TqdDXFDimensionStyle* Style) {
  // Overrides and parent are cleared first; the copy from Style then fills this object's own Vars,
  // text style and arrows.
  Overrides = 0;
  ParentStyle = nullptr;
  if (Style == nullptr || Style == this) return;
  AssignEntity(Style);
  // Set after the copy because AssignEntity clears ParentStyle.
  ParentStyle = Style;
}

void TqdDXFDimensionProperties::AssignEntity(const TqdDXFEntity* Source) {
  if (Source == this) return;
  TqdDXFDimensionStyle::AssignEntity(Source);
  // The base copy marked the arrow variables through SetArrowBlockOf; the bits are reset here and
  // taken from the source only when the source is an override object too.
  Overrides = 0;
  ParentStyle = nullptr;
  if (const auto* P = dynamic_cast<const TqdDXFDimensionProperties*>(Source)) {
    ParentStyle = P->ParentStyle;
    Overrides = P->Overrides;
  }
}

void TqdDXFDimensionProperties::ReleaseParent() {
  TqdDXFDimensionStyle* P = ParentStyle;
  if (P == nullptr) return;
  ParentStyle = nullptr;
  // Values are read through P's holder chain, so a variable that P itself inherits comes from P's
  // parent.
  auto From = [P](TqdDimensionVar V) -> const TqdDXFDimensionStyle& { return *P->GetValueHolder(V, false); };
  auto Take = [&](TqdDimensionVar V, auto Field) {
    // Only variables not overridden here are copied; overridden ones keep this object's values.
    if (!IsOverridden(V)) Vars.*Field = From(V).GetVars().*Field;
  };
  Take(dvDIMASZ, &TqdDimStyle::DIMASZ);
  Take(dvDIMSD1, &TqdDimStyle::DIMSD1);
  Take(dvDIMSD2, &TqdDimStyle::DIMSD2);
  Take(dvDIMSE1, &TqdDimStyle::DIMSE1);
  Take(dvDIMSE2, &TqdDimStyle::DIMSE2);
  Take(dvDIMCLRD, &TqdDimStyle::DIMCLRD);
  Take(dvDIMCLRE, &TqdDimStyle::DIMCLRE);
  Take(dvDIMCLRT, &TqdDimStyle::DIMCLRT);
  Take(dvDIMLWD, &TqdDimStyle::DIMLWD);
  Take(dvDIMLWE, &TqdDimStyle::DIMLWE);
  Take(dvDIMTIX, &TqdDimStyle::DIMTIX);
  Take(dvDIMLFAC, &TqdDimStyle::DIMLFAC);
  Take(dvDIMDEC, &TqdDimStyle::DIMDEC);
  Take(dvDIMTXT, &TqdDimStyle::DIMTXT);
  Take(dvDIMTAD, &TqdDimStyle::DIMTAD);
  Take(dvDIMCEN, &TqdDimStyle::DIMCEN);
  Take(dvDIMGAP, &TqdDimStyle::DIMGAP);
  Take(dvDIMEXE, &TqdDimStyle::DIMEXE);
  Take(dvDIMEXO, &TqdDimStyle::DIMEXO);
  Take(dvDIMTIH, &TqdDimStyle::DIMTIH);
  Take(dvDIMTOH, &TqdDimStyle::DIMTOH);
  Take(dvDIMSCALE, &TqdDimStyle::DIMSCALE);
  Take(dvDIMSAH, &TqdDimStyle::DIMSAH);
  if (!IsOverridden(dvDIMTXSTY)) TextStyle = P->GetTextStyle();
  for (int32_t I = 1; I <= 4; ++I) {
    const TqdDimensionVar V = ArrowVar(I);
    if (IsOverridden(V)) continue;
    // The block goes through SetOwnArrowSlot so a reference is taken; the kind byte is then copied
    // over, since SetOwnArrowSlot derives it from the block and would turn -1 into 0.
    SetOwnArrowSlot(I, P->GetArrowBlockOf(I));
    Vars.ArrowKinds[size_t(I - 1)] = From(V).GetVars().ArrowKinds[size_t(I - 1)];
  }
}

namespace {

// The handle of the block record named like Block; 0 without block or
// record.  The record is looked up, never made.
uint64_t BlockRecordHandle(TqdDXFConverter* Doc, const TqdDXFBlock* Block) {
  if (Doc == nullptr || Block == nullptr) return 0;
  TqdDXFGroup* Records = Doc->GetTable(tiBlockRecords);
  // The record is matched by the block's name; a block without a record gives 0.
  const TqdDXFEntity* R = Records != nullptr ? Records->FindEntByName(Block->GetName()) : nullptr;
  return R != nullptr ? R->GetHandle() : 0;
}

}  // namespace

bool TqdDXFDimensionProperties::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr || Overrides == 0) return false;
  BeginExtData(Data);
  auto Number = [Data](int16_t N) { Data->AddSmallInt(1070, N, 1070); };
  // Integers are written as 16-bit values, so any wider value is truncated.
  auto Int = [Data](int32_t V) { Data->AddSmallInt(1070, int16_t(V), 1070); };
  auto Dbl = [Data](double V) { Data->AddDouble(1040, V, 1040); };
  auto Handle = [Data](uint64_t H) { Data->AddInt64(1005, int64_t(H), 1005); };
  // Colours go out as colour indices, and ReadExtData reads them back as index colours.
  auto Color = [](const TqdColorCAD& C) { return ColorCADToACIEx(C, false, nullptr); };
  TqdDXFConverter* Doc = GetConverter();
  const TqdDimStyle& V = Vars;
  if (IsOverridden(dvDIMLFAC)) { Number(144); Dbl(V.DIMLFAC); }
  if (IsOverridden(dvDIMTIH)) { Number(73); Int(V.DIMTIH); }
  if (IsOverridden(dvDIMTOH)) { Number(74); Int(V.DIMTOH); }
  if (IsOverridden(dvDIMTAD)) { Number(77); Int(V.DIMTAD); }
  if (IsOverridden(dvDIMTIX)) { Number(174); Int(V.DIMTIX); }
  if (IsOverridden(dvDIMCLRD)) { Number(176); Int(Color(V.DIMCLRD)); }
  if (IsOverridden(dvDIMCLRE)) { Number(177); Int(Color(V.DIMCLRE)); }
  if (IsOverridden(dvDIMCLRT)) { Number(178); Int(Color(V.DIMCLRT)); }
  if (IsOverridden(dvDIMDEC)) { Number(271); Int(V.DIMDEC); }
  if (IsOverridden(dvDIMASZ)) { Number(41); Dbl(V.DIMASZ); }
  if (IsOverridden(dvDIMTXT)) { Number(140); Dbl(V.DIMTXT); }
  if (IsOverridden(dvDIMGAP)) { Number(147); Dbl(V.DIMGAP); }
  if (IsOverridden(dvDIMSAH)) { Number(173); Int(V.DIMSAH); }
  // Without a text style the handle 0 is written, which ReadExtData rejects.
  if (IsOverridden(dvDIMTXSTY)) { Number(340); Handle(TextStyle != nullptr ? TextStyle->GetHandle() : 0); }
  // Arrow handles need the BLOCK_RECORD table, so without a converter the arrow overrides are left
  // out.
  if (Doc != nullptr) {
    if (IsOverridden(dvDIMLDRBLK)) { Number(341); Handle(BlockRecordHandle(Doc, GetLeaderArrowBlock())); }
    if (IsOverridden(dvDIMBLK)) { Number(342); Handle(BlockRecordHandle(Doc, GetArrowBlock())); }
    if (IsOverridden(dvDIMBLK1)) { Number(343); Handle(BlockRecordHandle(Doc, GetArrowBlock1())); }
    if (IsOverridden(dvDIMBLK2)) { Number(344); Handle(BlockRecordHandle(Doc, GetArrowBlock2())); }
  }
  // Line weights go out as rounded codes that LineWeightOfCode reads back.
  if (IsOverridden(dvDIMLWD)) { Number(371); Int(RoundLineWeight(V.DIMLWD)); }
  if (IsOverridden(dvDIMLWE)) { Number(372); Int(RoundLineWeight(V.DIMLWE)); }
  // The remaining overridable variables follow, so that no override is lost
  // when a drawing is written and read again.
  if (IsOverridden(dvDIMSD1)) { Number(281); Int(V.DIMSD1); }
  if (IsOverridden(dvDIMSD2)) { Number(282); Int(V.DIMSD2); }
  if (IsOverridden(dvDIMSE1)) { Number(75); Int(V.DIMSE1); }
  if (IsOverridden(dvDIMSE2)) { Number(76); Int(V.DIMSE2); }
  if (IsOverridden(dvDIMCEN)) { Number(141); Dbl(V.DIMCEN); }
  if (IsOverridden(dvDIMEXE)) { Number(44); Dbl(V.DIMEXE); }
  if (IsOverridden(dvDIMEXO)) { Number(42); Dbl(V.DIMEXO); }
  if (IsOverridden(dvDIMSCALE)) { Number(40); Dbl(V.DIMSCALE); }
  EndExtData(Data);
  return true;
}

namespace {

bool IsStringItem(const TqdCADExtendedData& D, int32_t I, int16_t Code, std::string_view Text) {
  // Code and string type must both match; the text is compared without regard to case.
  if (D.GetCode(I) != Code || D.GetDataType(I) != edtString) return false;
  const std::string S = D.GetString(I);
  if (S.size() != Text.size()) return false;
  for (size_t K = 0; K < S.size(); ++K)
    if (std::toupper(static_cast<unsigned char>(S[K])) != std::toupper(static_cast<unsigned char>(Text[K])))
      return false;
  return true;
}

// The value of a 1070 item as an integer; false for another kind.
bool ReadInt(const TqdCADExtendedData& D, int32_t I, int32_t& Value) {
  switch (D.GetDataType(I)) {
    case edtSmallInt: Value = D.GetSmallInt(I); return true;
    case edtInteger: Value = D.GetInteger(I); return true;
    case edtByte: Value = D.GetByte(I); return true;
    default: return false;
  }
}

bool ReadReal(const TqdCADExtendedData& D, int32_t I, double& Value) {
  switch (D.GetDataType(I)) {
    case edtDouble: Value = D.GetDouble(I); break;
    case edtSingle: Value = D.GetSingle(I); break;
    default: return false;
  }
  // Infinite or NaN values count as unreadable.
  return std::isfinite(Value);
}

bool ReadHandle(const TqdCADExtendedData& D, int32_t I, uint64_t& Value) {
  switch (D.GetDataType(I)) {
    case edtInt64: Value = static_cast<uint64_t>(D.GetInt64(I)); return true;
    // An object item gives the entity's handle; an object that is not an entity fails.
    case edtObject: {
      const auto* E = dynamic_cast<const TqdDXFEntity*>(D.GetObject(I));
      Value = E != nullptr ? E->GetHandle() : 0;
      return E != nullptr;
    }
    default: return false;
  }
}

// A line weight written by RoundLineWeight: hundredths of a millimetre, or
// one of the codes -1, -2, -3.
double LineWeightOfCode(int32_t Code) noexcept { return Code < 0 ? double(Code) : Code / 100.0; }

TqdColorCAD IndexColor(int32_t Index) noexcept {
  TqdColorCAD C = ColorCADByBlock;
  MakeColorCAD(0, Index, C);
  return C;
}

}  // namespace

int32_t TqdDXFDimensionProperties::ReadExtData(const TqdCADExtendedData& Data) {
  const int32_t Count = Data.GetCount();
  int32_t I = 0;
  // The list starts with 1001 "ACAD", 1000 "DSTYLE", 1002 "{".
  while (I + 2 < Count && !(IsStringItem(Data, I, 1001, "ACAD") && IsStringItem(Data, I + 1, 1000, "DSTYLE") &&
                            IsStringItem(Data, I + 2, 1002, "{")))
    ++I;
  // Without the opening nothing is set and 0 is returned.
  if (I + 2 >= Count) return 0;
  I += 3;
  TqdDXFConverter* Doc = GetConverter();
  int32_t Set = 0;
  // Items are read as number/value pairs until the closing brace; a last item without a partner is
  // never read.
  for (; I + 1 < Count; I += 2) {
    if (IsStringItem(Data, I, 1002, "}")) break;
    int32_t Number = 0;
    if (Data.GetCode(I) != 1070 || !ReadInt(Data, I, Number)) {
      // Together with the loop's +2 this advances by one item, so a stray item shifts the pairing
      // by one step.
      --I;  // not a variable number: step one item only
      continue;
    }
    const int32_t V = I + 1;
    int32_t N = 0;
    double R = 0;
    uint64_t H = 0;
    // A value of the wrong type or range leaves the variable alone and is not counted; the pair is
    // still consumed.
    bool Ok = true;
    switch (Number) {
      case 144: Ok = ReadReal(Data, V, R); if (Ok) SetLinearScale(R); break;
      case 73: Ok = ReadInt(Data, V, N); if (Ok) SetTextInsideHorizontal(N != 0); break;
      case 74: Ok = ReadInt(Data, V, N); if (Ok) SetTextOutsideHorizontal(N != 0); break;
      case 77: Ok = ReadInt(Data, V, N); if (Ok) SetTextAbove(uint8_t(N & 0xFF)); break;
      case 174: Ok = ReadInt(Data, V, N); if (Ok) SetTextInsideExt(N); break;
      case 176: Ok = ReadInt(Data, V, N); if (Ok) SetDimLineColor(IndexColor(N)); break;
      case 177: Ok = ReadInt(Data, V, N); if (Ok) SetExtLineColor(IndexColor(N)); break;
      case 178: Ok = ReadInt(Data, V, N); if (Ok) SetTextColor(IndexColor(N)); break;
      // Negative decimals are rejected.
      case 271: Ok = ReadInt(Data, V, N) && N >= 0; if (Ok) SetDecimals(N); break;
      case 41: Ok = ReadReal(Data, V, R); if (Ok) SetArrowSize(R); break;
      case 140: Ok = ReadReal(Data, V, R); if (Ok) SetTextHeight(R); break;
      case 147: Ok = ReadReal(Data, V, R); if (Ok) SetTextGap(R); break;
      case 40: Ok = ReadReal(Data, V, R); if (Ok) SetScale(R); break;
      case 173: Ok = ReadInt(Data, V, N); if (Ok) SetSeparateArrows(N != 0); break;
      case 281: Ok = ReadInt(Data, V, N); if (Ok) SetSuppressDimLine1(N != 0); break;
      case 282: Ok = ReadInt(Data, V, N); if (Ok) SetSuppressDimLine2(N != 0); break;
      case 75: Ok = ReadInt(Data, V, N); if (Ok) SetSuppressExtLine1(N != 0); break;
      case 76: Ok = ReadInt(Data, V, N); if (Ok) SetSuppressExtLine2(N != 0); break;
      case 141: Ok = ReadReal(Data, V, R); if (Ok) SetCenterMark(R); break;
      case 44: Ok = ReadReal(Data, V, R); if (Ok) SetExtLineExtension(R); break;
      case 42: Ok = ReadReal(Data, V, R); if (Ok) SetExtLineOffset(R); break;
      case 371: Ok = ReadInt(Data, V, N); if (Ok) SetDimLineWeight(LineWeightOfCode(N)); break;
      case 372: Ok = ReadInt(Data, V, N); if (Ok) SetExtLineWeight(LineWeightOfCode(N)); break;
      case 340: {
        TqdDXFGroup* Styles = Doc != nullptr ? Doc->GetTable(tiStyles) : nullptr;
        // Handle 0, an unknown handle or an entity that is not a style sets nothing.
        auto* S = Styles != nullptr && ReadHandle(Data, V, H) && H != 0
                      ? dynamic_cast<TqdDXFStyle*>(Styles->FindEntByHandle(H))
                      : nullptr;
        Ok = S != nullptr;
        if (Ok) SetTextStyle(S);
        break;
      }
      case 341:
      case 342:
      case 343:
      case 344: {
        TqdDXFGroup* Records = Doc != nullptr ? Doc->GetTable(tiBlockRecords) : nullptr;
        auto* Rec = Records != nullptr && ReadHandle(Data, V, H) && H != 0
                        ? dynamic_cast<TqdDXFBlockRecord*>(Records->FindEntByHandle(H))
                        : nullptr;
        // A record without a block is rejected too.
        Ok = Rec != nullptr && Rec->GetBlock() != nullptr;
        // 341 is the leader's slot 4; 342..344 are slots 1..3.
        if (Ok) SetArrowBlockOf(Number == 341 ? 4 : Number - 341, Rec->GetBlock());
        break;
      }
      // Unknown numbers are skipped together with their value item.
      default: Ok = false; break;
    }
    if (Ok) ++Set;
  }
  // The result counts the variables set, not the pairs read.
  return Set;
}

}  // namespace qd
