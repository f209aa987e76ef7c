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

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFDimensionStyle, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdDXFDimensionProperties, TqdDXFDimensionStyle)

namespace {

// The variable of arrow slot Index (1..4).
TqdDimensionVar ArrowVar(int32_t Index) noexcept { return TqdDimensionVar(dvDIMBLK + Index - 1); }

bool ValidSlot(int32_t Index) noexcept { return Index >= 1 && Index <= 4; }

}  // namespace

// ---------------------------------------------------------------- life cycle

TqdDXFDimensionStyle::TqdDXFDimensionStyle() : Vars(DefaultHeadVars.DimStyle) {
  Name = "STANDARD";
}

TqdDXFDimensionStyle::~TqdDXFDimensionStyle() {
  TextStyle = nullptr;
  for (int32_t I = 1; I <= 4; ++I) SetOwnArrowSlot(I, nullptr);
  TqdDXFPenTableItem::SetConverter(nullptr);
}

TqdDXFDimensionStyle* TqdDXFDimensionStyle::GetValueHolder(TqdDimensionVar, bool) { return this; }

void TqdDXFDimensionStyle::SetParentStyle(TqdDXFDimensionStyle*) {}

void TqdDXFDimensionStyle::LoadFromHeader(const TqdHeadVarStruct* Header) {
  Vars = (Header != nullptr ? Header : &DefaultHeadVars)->DimStyle;
  TextStyle = nullptr;
}

void TqdDXFDimensionStyle::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenTableItem::Loaded(AConverter);
  if (GetConverter() == nullptr) return;
  for (int32_t I = 1; I <= 4; ++I)
    if (ArrowBlocks[I - 1] == nullptr) SetArrowKindOf(Vars.ArrowKinds[I - 1], I);
}

void TqdDXFDimensionStyle::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  const auto* S = dynamic_cast<const TqdDXFDimensionStyle*>(Source);
  if (S == nullptr || S == this) return;
  for (int32_t I = 1; I <= 4; ++I) SetArrowBlockOf(I, S->ArrowBlocks[I - 1]);
  Vars = S->Vars;
  TextStyle = S->TextStyle;
}

// ---------------------------------------------------------------- getters

double TqdDXFDimensionStyle::GetArrowSize() const { return ReadHolder(dvDIMASZ)->Vars.DIMASZ; }

TqdDXFBlock* TqdDXFDimensionStyle::GetArrowBlockOf(int32_t Index) const {
  if (!ValidSlot(Index)) return nullptr;
  return ReadHolder(ArrowVar(Index))->ArrowBlocks[Index - 1];
}

TqdDXFBlock* TqdDXFDimensionStyle::GetArrowBlock1() const {
  TqdDXFBlock* B = GetArrowBlockOf(2);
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
uint8_t TqdDXFDimensionStyle::GetTextAbove() const { return uint8_t(ReadHolder(dvDIMTAD)->Vars.DIMTAD & 0xFF); }
TqdDXFStyle* TqdDXFDimensionStyle::GetTextStyle() const { return ReadHolder(dvDIMTXSTY)->TextStyle; }
int32_t TqdDXFDimensionStyle::GetTextInsideExt() const { return ReadHolder(dvDIMTIX)->Vars.DIMTIX; }

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind() const noexcept {
  const TqdArrowKind K = Vars.ArrowKinds[0];
  return K == -1 ? TqdArrowKind(0) : K;
}

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind1() const noexcept {
  return Vars.ArrowKinds[1] == -1 ? GetArrowKind() : Vars.ArrowKinds[1];
}

TqdArrowKind TqdDXFDimensionStyle::GetArrowKind2() const noexcept {
  return Vars.ArrowKinds[2] == -1 ? GetArrowKind() : Vars.ArrowKinds[2];
}

TqdArrowKind TqdDXFDimensionStyle::GetLeaderArrowKind() const noexcept {
  return Vars.ArrowKinds[3] == -1 ? GetArrowKind() : Vars.ArrowKinds[3];
}

TqdArrowKind TqdDXFDimensionStyle::GetFirstArrowKind() const {
  return GetSeparateArrows() ? GetArrowKind1() : GetArrowKind();
}

TqdArrowKind TqdDXFDimensionStyle::GetSecondArrowKind() const {
  return GetSeparateArrows() ? GetArrowKind2() : GetArrowKind();
}

int32_t TqdDXFDimensionStyle::GetTextHorizontalMode() const {
  if (GetTextInsideHorizontal()) return 0;
  return GetTextOutsideHorizontal() ? 2 : 1;
}

TqdArrowKind TqdDXFDimensionStyle::ArrowKindOfBlock(const TqdDXFBlock* Block) {
  if (Block == nullptr) return 0;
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
void TqdDXFDimensionStyle::SetTextStyle(TqdDXFStyle* Value) { GetValueHolder(dvDIMTXSTY, true)->TextStyle = Value; }
void TqdDXFDimensionStyle::SetTextInsideExt(int32_t Value) { WriteVars(dvDIMTIX).DIMTIX = Value; }

// ---------------------------------------------------------------- arrows

void TqdDXFDimensionStyle::SetOwnArrowSlot(int32_t Index, TqdDXFBlock* Block) {
  if (!ValidSlot(Index)) return;
  TqdDXFBlock*& Slot = ArrowBlocks[Index - 1];
  if (Slot != Block) {
    TqdDXFBlock* Old = Slot;
    Slot = Block;
    if (Old != nullptr) {
      bool StillUsed = false;
      for (TqdDXFBlock* B : ArrowBlocks) StillUsed = StillUsed || B == Old;
      if (!StillUsed) Old->RemoveReference(this);
    }
    if (Block != nullptr) Block->AddReference(this);
  }
  Vars.ArrowKinds[Index - 1] = ArrowKindOfBlock(Slot);
}

void TqdDXFDimensionStyle::SetArrowBlockOf(int32_t Index, TqdDXFBlock* Block) {
  if (!ValidSlot(Index)) return;
  GetValueHolder(ArrowVar(Index), true)->SetOwnArrowSlot(Index, Block);
}

void TqdDXFDimensionStyle::SetArrowKindOf(int32_t Kind, int32_t Index) {
  if (!ValidSlot(Index)) return;
  // Kinds outside the table count as the default arrow rather than reading
  // past the name table.
  if (Kind < -1 || Kind > 20) Kind = 0;
  if (Kind == -1 || Kind == 19) {
    WriteVars(ArrowVar(Index)).ArrowKinds[Index - 1] = TqdArrowKind(Kind);
    return;
  }
  SetArrowBlockNameOf(std::string(ArrowBlockNames[size_t(Kind + 1)]), Index, Kind);
}

void TqdDXFDimensionStyle::SetArrowBlockNameOf(const std::string& AName, int32_t Index, int32_t Kind) {
  if (!ValidSlot(Index)) return;
  std::string BlockName = AName;
  if (BlockName.empty() && Kind >= 0 && Kind <= 20) BlockName = std::string(ArrowBlockNames[size_t(Kind + 1)]);
  TqdDXFConverter* Doc = GetConverter();
  if (Doc == nullptr || BlockName.empty()) return;
  TqdDXFBlock* Block = Doc->BlockByName(BlockName);
  if (Block == nullptr) {
    TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
    if (Blocks == nullptr) return;
    Block = dynamic_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Blocks, TqdDXFBlock::StaticClassInfo(), BlockName));
    if (Block == nullptr) return;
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
  SetConverter(AConverter);
  SetArrowBlockNameOf(AName, Index, -1);
}

bool TqdDXFDimensionStyle::ReplaceArrowBlock(TqdDXFBlock* Old, TqdDXFBlock* New) {
  bool Any = false;
  for (int32_t I = 1; I <= 4; ++I)
    if (ArrowBlocks[I - 1] == Old) {
      SetArrowBlockOf(I, New);
      Any = true;
    }
  return Any;
}

void TqdDXFDimensionStyle::ForgetArrowBlock(const TqdDXFBlock* Block) noexcept {
  for (TqdDXFBlock*& B : ArrowBlocks)
    if (B == Block) B = nullptr;
}

// ---------------------------------------------------------------- overrides

TqdDXFDimensionProperties::~TqdDXFDimensionProperties() { ParentStyle = nullptr; }

TqdDXFDimensionStyle* TqdDXFDimensionProperties::GetValueHolder(TqdDimensionVar Index, bool ForWrite) {
  if (ForWrite) Overrides |= DimVarBit(Index);
  if (ParentStyle != nullptr && (Overrides & DimVarBit(Index)) == 0) return ParentStyle->GetValueHolder(Index, false);
  return this;
}

void TqdDXFDimensionProperties::SetParentStyle(TqdDXFDimensionStyle* Style) {
  Overrides = 0;
  ParentStyle = nullptr;
  if (Style == nullptr || Style == this) return;
  AssignEntity(Style);
  ParentStyle = Style;
}

void TqdDXFDimensionProperties::AssignEntity(const TqdDXFEntity* Source) {
  if (Source == this) return;
  TqdDXFDimensionStyle::AssignEntity(Source);
  Overrides = 0;
  ParentStyle = nullptr;
  if (const auto* P = dynamic_cast<const TqdDXFDimensionProperties*>(Source)) {
    ParentStyle = P->ParentStyle;
    Overrides = P->Overrides;
  }
}

namespace {

// The handle of the block record named like Block; 0 without block or
// record.  The record is looked up, never made.
uint64_t BlockRecordHandle(TqdDXFConverter* Doc, const TqdDXFBlock* Block) {
  if (Doc == nullptr || Block == nullptr) return 0;
  TqdDXFGroup* Records = Doc->GetTable(tiBlockRecords);
  const TqdDXFEntity* R = Records != nullptr ? Records->FindEntByName(Block->GetName()) : nullptr;
  return R != nullptr ? R->GetHandle() : 0;
}

}  // namespace

bool TqdDXFDimensionProperties::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr || Overrides == 0) return false;
  BeginExtData(Data);
  auto Number = [Data](int16_t N) { Data->AddSmallInt(1070, N, 1070); };
  auto Int = [Data](int32_t V) { Data->AddSmallInt(1070, int16_t(V), 1070); };
  auto Dbl = [Data](double V) { Data->AddDouble(1040, V, 1040); };
  auto Handle = [Data](uint64_t H) { Data->AddInt64(1005, int64_t(H), 1005); };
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
  if (IsOverridden(dvDIMTXSTY)) { Number(340); Handle(TextStyle != nullptr ? TextStyle->GetHandle() : 0); }
  if (Doc != nullptr) {
    if (IsOverridden(dvDIMLDRBLK)) { Number(341); Handle(BlockRecordHandle(Doc, GetLeaderArrowBlock())); }
    if (IsOverridden(dvDIMBLK)) { Number(342); Handle(BlockRecordHandle(Doc, GetArrowBlock())); }
    if (IsOverridden(dvDIMBLK1)) { Number(343); Handle(BlockRecordHandle(Doc, GetArrowBlock1())); }
    if (IsOverridden(dvDIMBLK2)) { Number(344); Handle(BlockRecordHandle(Doc, GetArrowBlock2())); }
  }
  if (IsOverridden(dvDIMLWD)) { Number(371); Int(RoundLineWeight(V.DIMLWD)); }
  if (IsOverridden(dvDIMLWE)) { Number(372); Int(RoundLineWeight(V.DIMLWE)); }
  EndExtData(Data);
  return true;
}

}  // namespace qd
