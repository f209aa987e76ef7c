// The dimension-style reader (see DWG_tables.h).

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_style.h"
#include "dwg/DWG_tables.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

// The arrow block name of arrow Index (0 DIMBLK, 1 DIMBLK1, 2 DIMBLK2) of an
// R13 or R14 record: the kind of the stored name (-1 for none, 19 for a
// user block); the current style's empty name takes the header's kind; a
// named kind becomes its block name, a user block keeps its own.
std::string R13ArrowName(const std::string& Stored, int32_t Index, bool IsCurrent, const TqdHeadVarStruct* Header) {
  // The stored name is turned into an arrow kind, with -1 given as the value to use when the name
  // matches no kind, so an empty name or a user block's own name normally yields -1 here.
  int32_t Kind = GetArrowTypeByName(Stored, -1);
  // Only the current style with an empty stored name falls back to the header, and Index picks
  // that arrow's entry. For example, Stored "" with Index 1 and a header kind of 5 makes Kind 5,
  // and the function returns the block name of kind 5 instead of "".
  if (IsCurrent && Stored.empty() && Kind == -1 && Header != nullptr) {
    const int32_t HeaderKind = Header->DimStyle.ArrowKinds[std::size_t(Index)];
    if (HeaderKind != -1) Kind = HeaderKind;
  }
  if (Kind == -1 || Kind == 19) return Stored;
  std::string Name;
  GetArrowNameByType(Kind, Name);
  return Name;
}

}  // namespace

// The record's fields are read into R before the Item check, so the cursor is consumed even when
// Item is not a dimension style.
void TdwgDimStyle::ReadData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgDimStyleRecord R;
  DimStyleFields(f, R);
  auto* S = dynamic_cast<TqdDXFDimensionStyle*>(Item);
  if (S == nullptr) return;
  TqdHeadVarStruct* Header = Reader != nullptr ? Reader->GetHeadVars() : nullptr;
  S->SetName(R.Header.Name);
  // The current style starts from the header's variables; the record's
  // values then overwrite them.
  if (Header != nullptr && UpperCaseName(R.Header.Name) == UpperCaseName(Header->DIMSTYLE)) S->LoadFromHeader(Header);
  // Flag0 is merged into bit 0 of the header flags. For example, Flags 0x10 with Flag0 set gives
  // 0x11.
  S->SetItemFlags(uint8_t(R.Header.Flags | (R.Flag0 ? 1 : 0)));
  S->SetTextInsideHorizontal(R.DIMTIH);
  S->SetTextOutsideHorizontal(R.DIMTOH);
  S->SetSuppressExtLine1(R.DIMSE1);
  S->SetSuppressExtLine2(R.DIMSE2);
  S->GetVars().DIMALT = R.DIMALT ? 1 : 0;
  S->GetVars().DIMALTF = R.DIMALTF;
  S->SetSeparateArrows(R.DIMSAH);
  S->SetTextInsideExt(R.DIMTIX ? 1 : 0);
  S->SetSuppressDimLine1(R.DIMSD1);
  S->SetSuppressDimLine2(R.DIMSD2);
  S->SetTextAbove(uint8_t(R.DIMTAD));
  S->SetDecimals(R.DIMDEC);
  S->SetScale(R.DIMSCALE);
  S->SetArrowSize(R.DIMASZ);
  S->SetExtLineOffset(R.DIMEXO);
  S->SetExtLineExtension(R.DIMEXE);
  S->SetTextHeight(R.DIMTXT);
  S->SetCenterMark(R.DIMCEN);
  S->SetLinearScale(R.DIMLFAC);
  S->SetTextGap(R.DIMGAP);
  S->SetDimLineColor(R.DIMCLRD);
  S->SetExtLineColor(R.DIMCLRE);
  S->SetTextColor(R.DIMCLRT);
  // Only the handle is kept here. Link resolves it once the text style object can be looked up.
  TextStyleHandle = R.TextStyleHandle;
  // Before R2000 the arrows are stored as block names and are applied here. Slot I + 1 maps
  // DIMBLK, DIMBLK1 and DIMBLK2 to slots 1, 2 and 3. From R2000 the arrows are block handles,
  // which Link resolves.
  if (GetVersion() < acR2000) {
    // The nonzero check keeps a style with no handle from matching a reader whose DimStyleHandle
    // was never set.
    const bool IsCurrent = Reader != nullptr && Handle != 0 && Handle == Reader->DimStyleHandle;
    TqdDXFConverter* Conv = Converter();
    const std::string* Names[3] = {&R.DIMBLK, &R.DIMBLK1, &R.DIMBLK2};
    for (int32_t I = 0; I < 3; ++I)
      S->SetArrowBlockNameIn(I + 1, R13ArrowName(*Names[I], I, IsCurrent, Header), Conv);
    return;
  }
  S->GetVars().DIMPOST = R.DIMPOST;
  S->GetVars().DIMAPOST = R.DIMAPOST;
  // Line weights are stored in hundredths and converted through the reader's helper.
  S->SetDimLineWeight(TdwgReader::LineWeightFromHundredths(R.DIMLWD));
  S->SetExtLineWeight(TdwgReader::LineWeightFromHundredths(R.DIMLWE));
  ArrowBlockHandle = R.ArrowBlockHandle;
  LeaderArrowBlockHandle = R.LeaderArrowBlockHandle;
  ArrowBlock1Handle = R.ArrowBlock1Handle;
  ArrowBlock2Handle = R.ArrowBlock2Handle;
}

// The text style is resolved in a fixed order: the record's own handle first, then the reader's
// DimTxStyHandle, and only when both are 0 is it looked up by the header's DIMTXSTY name.
void TdwgDimStyle::Link() {
  MergeInto(tiDimStyles);
  auto* S = dynamic_cast<TqdDXFDimensionStyle*>(Item);
  TqdDXFConverter* Conv = Converter();
  if (S == nullptr || Conv == nullptr) return;
  S->SetConverter(Conv);
  uint64_t StyleHandle = TextStyleHandle != 0 ? TextStyleHandle : Reader->DimTxStyHandle;
  if (StyleHandle == 0)
    S->SetTextStyle(Conv->StyleByName(Reader->GetHeadVars()->DIMTXSTY));
  else
    S->SetTextStyle(Reader->ObjectByHandleAs<TqdDXFStyle>(this, StyleHandle));
  // Arrows for these versions were already named in ReadData.
  if (GetVersion() < acR2000) return;
  auto BlockOf = [this](uint64_t H) { return H != 0 ? Reader->ObjectByHandleAs<TqdDXFBlock>(this, H) : nullptr; };
  // A zero DIMBLK or leader handle selects arrow kind 0 instead of a block. For DIMBLK1 and
  // DIMBLK2, BlockOf passes a null block straight to the setter.
  if (ArrowBlockHandle == 0)
    S->SetArrowKind(0);
  else
    S->SetArrowBlock(BlockOf(ArrowBlockHandle));
  if (LeaderArrowBlockHandle == 0)
    S->SetLeaderArrowKind(0);
  else
    S->SetLeaderArrowBlock(BlockOf(LeaderArrowBlockHandle));
  S->SetArrowBlock1(BlockOf(ArrowBlock1Handle));
  S->SetArrowBlock2(BlockOf(ArrowBlock2Handle));
}

// Dimension styles are owned by the converter's dimension-style table.
TqdDXFEntity* TdwgDimStyle::GetOwner() { return Table(tiDimStyles); }

}  // namespace qd
