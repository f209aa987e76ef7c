// Dimensions: the entity, its override object, and finding or making its
// block; the block's content is built by TqdDimensionBlockBuilder
// (DXFConv_dimblock.cpp).

#include "document/DXFConv_dimension.h"

#include "document/DXFConv.h"
#include "document/DXFConv_dimblock.h"
#include "foundation/ExtData.h"

namespace qd {

// Implements the dimension entity around its anonymous block. Loaded gives a dimension without
// style the STANDARD style and, when the converter's status is not 1 and the block is the
// library's own, rebuilds the block before the insert's own load runs. BuildBlock settles which
// block to use (the existing one, one named by the pending name, or a new *qdDim name), resets it
// to flags 1, an origin base point and the default colour, has TqdDimensionBlockBuilder fill it,
// loads it and moves the insertion point to the origin. Overrides live in DimProperties, which is
// made on first use with Style as parent.
QD_CLASS_INFO_CREATABLE(TqdDXFDimension, TqdDXFInsert)

TqdDXFDimension::~TqdDXFDimension() {
  // The style's user list holds a slot index into this object; leaving it keeps the style from
  // calling DimStyleFreed on a destroyed dimension.
  if (Style != nullptr) Style->RemoveUser(this);
}

void TqdDXFDimension::DimStyleFreed(TqdDXFDimensionStyle* AStyle) {
  ForgetDimStyle(Style, DimProperties.get(), AStyle);
}

bool TqdDXFDimension::BeginExtData(TqdCADExtendedData* Data) {
  WriteDStyleOpening(Data);
  return true;
}

void TqdDXFDimension::EndExtData(TqdCADExtendedData* Data) { WriteDStyleClosing(Data); }

bool TqdDXFDimension::GetExtData(TqdCADExtendedData* Data) {
  // Without any override nothing is written, not even the DSTYLE opening.
  if (Data == nullptr || !DimProperties || DimProperties->GetOverrides() == 0) return false;
  // The override object writes its pairs without an opening of its own.
  BeginExtData(Data);
  // The converter is needed to turn the text style and the arrow blocks into handles; without it
  // the arrow overrides are left out.
  DimProperties->SetConverter(GetConverter());
  DimProperties->GetExtData(Data);
  EndExtData(Data);
  return true;
}

int32_t TqdDXFDimension::ReadExtData(const TqdCADExtendedData& Data) {
  TqdDXFDimensionProperties* P = GetDimProperties();
  // Reading resolves handles through the converter's STYLE and BLOCK_RECORD tables;
  // GetDimProperties makes the override object if there is none.
  P->SetConverter(GetConverter());
  return P->ReadExtData(Data);
}

void TqdDXFDimension::SetStyle(TqdDXFDimensionStyle* AStyle) { ChangeDimStyle(Style, DimProperties.get(), AStyle); }

TqdDXFDimensionProperties* TqdDXFDimension::GetDimProperties() {
  if (!DimProperties) {
    DimProperties = std::make_unique<TqdDXFDimensionProperties>();
    DimProperties->SetParentStyle(Style);
  }
  return DimProperties.get();
}

bool TqdDXFDimension::HasOwnBlock() const {
  // A missing block counts as own, so a dimension without a block gets one built.
  return Block == nullptr || Block->GetName().find("qdDim") != std::string::npos;
}

void TqdDXFDimension::NewBlockName(TqdDXFConverter* AConverter, std::string& Name) {
  Name.clear();
  if (AConverter == nullptr) return;
  int32_t Counter = AConverter->GetDimBlockCounter();
  // Example: with counter 5 and *qdDim5 taken, the loop tries *qdDim6; if that name is free, Name
  // becomes *qdDim6 and the stored counter becomes 7, one past the name used.
  do {
    Name = "*qdDim" + std::to_string(Counter);
    ++Counter;
  } while (AConverter->BlockByName(Name) != nullptr);
  AConverter->SetDimBlockCounter(Counter);
}

void TqdDXFDimension::Loaded(TqdDXFConverter* AConverter) {
  // Overrides made before the first load stay.
  TakeDefaultDimStyle(Style, DimProperties.get(), AConverter);
  if (AConverter != nullptr && AConverter->GetStatus() != 1 && HasOwnBlock()) BuildBlock(AConverter);
  TqdDXFInsert::Loaded(AConverter);
}

void TqdDXFDimension::AssignEntity(const TqdDXFEntity* Source) {
  const bool KeepOwn = HasOwnBlock();
  TqdDXFBlock* OwnBlock = Block;
  const std::string OwnPending = PendingBlockName;
  // The base copy takes the source's Block and pending name; TRestore puts back this dimension's
  // own block and name at scope exit, also after the early return for a source that is not a
  // dimension. Pending refers to OwnPending, which is declared earlier and so destroyed later.
  struct TRestore {
    TqdDXFDimension* Self;
    bool Keep;
    TqdDXFBlock* B;
    const std::string& Pending;
    ~TRestore() {
      if (!Keep) return;
      Self->SetBlock(B);
      Self->PendingBlockName = Pending;
    }
  } Restore{this, KeepOwn, OwnBlock, OwnPending};
  TqdDXFInsert::AssignEntity(Source);
  const auto* D = dynamic_cast<const TqdDXFDimension*>(Source);
  if (D == nullptr) return;
  DefPoint = D->DefPoint;
  SetStyle(D->Style);
  DimType = D->DimType;
  LinDefPoint1 = D->LinDefPoint1;
  LinDefPoint2 = D->LinDefPoint2;
  MiddlePoint = D->MiddlePoint;
  TextOverride = D->TextOverride;
  TextRotation = D->TextRotation;
  // Copied after SetStyle, whose re-parenting would otherwise wipe the copied overrides.
  if (D->DimProperties)
    GetDimProperties()->AssignEntity(D->DimProperties.get());
  else
    DimProperties.reset();
}

// ---------------------------------------------------------------- the block

void TqdDXFDimension::BuildBlock(TqdDXFConverter* Doc) {
  if (Doc == nullptr) return;
  // Checked before a name is taken, so a dimension that builds nothing does
  // not use up a number of the counter.
  if (MiddlePoint.X == DefPoint.X && MiddlePoint.Y == DefPoint.Y) return;
  // Kinds 0 and 1, plain or with bit 7 (UserTextPosition) set; only these go on when the block was
  // made elsewhere.
  const bool Linear = DimType == 0 || DimType == 1 || DimType == 128 || DimType == 129;
  if (!Linear && !HasOwnBlock()) return;
  TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  if (Blocks == nullptr) return;

  // A pending name that names a block made elsewhere: that block is the
  // dimension's and is kept as it is.
  if (Block == nullptr && !PendingBlockName.empty()) {
    if (TqdDXFBlock* Found = Doc->BlockByName(PendingBlockName)) {
      SetBlock(Found);
      PendingBlockName.clear();
      // An adopted block that the library did not make is kept untouched; one with a library name
      // falls through and is rebuilt.
      if (!HasOwnBlock()) return;
    }
  }
  std::string Name;
  if (Block != nullptr)
    Name = Block->GetName();
  else if (!PendingBlockName.empty())
    Name = PendingBlockName;
  else
    NewBlockName(Doc, Name);
  if (Name.empty()) return;

  if (Block != nullptr) {
    Block->Clear(true);
  } else {
    auto NewBlock = std::make_unique<TqdDXFBlock>();
    NewBlock->SetName(Name);
    TqdDXFBlock* B = NewBlock.get();
    if (Blocks->AddEntity(std::move(NewBlock)) < 0) return;
    SetBlock(B);
    PendingBlockName.clear();
  }
  TqdDXFBlock* Own = Block;
  Own->SetFlags(1);
  Own->SetBasePoint(TFPoint{0, 0, 0});
  Own->SetColorCAD(DefaultColorCAD);
  // The builder is a temporary: it is constructed, run and destroyed in this one statement.
  TqdDimensionBlockBuilder(*this, *Doc, *Blocks, *Own).Build();
  Doc->Loads(Own);
  // The block holds drawing coordinates, so the insert itself sits at the origin.
  Point = TFPoint{0, 0, 0};
}

}  // namespace qd
