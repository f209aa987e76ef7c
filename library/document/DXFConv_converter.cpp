// The drawing document.

#include "document/DXFConv_converter.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_table.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_xref.h"
#include "foundation/qdFunction.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_style.h"
#include "fonts/SHX.h"

namespace qd {

QD_CLASS_INFO(TqdDXFConverter, TqdListObject)

namespace {

// The class of the items that FindOrAddTableItem makes in table Index;
// nullptr where the item class does not exist yet (image definitions) or
// for an index outside the tables.
const TClassInfo* GetTableItemClass(uint8_t Index) {
  switch (Index) {
    case tiTables: return &TqdDXFTable::StaticClassInfo();
    case tiBlocks: return &TqdDXFBlock::StaticClassInfo();
    case tiEntities: return &TqdDXFEntity::StaticClassInfo();
    case tiLTypes: return &TqdDXFLineType::StaticClassInfo();
    case tiLayers: return &TqdDXFLayer::StaticClassInfo();
    case tiStyles: return &TqdDXFStyle::StaticClassInfo();
    case tiDimStyles: return &TqdDXFDimensionStyle::StaticClassInfo();
    case tiBlockRecords: return &TqdDXFBlockRecord::StaticClassInfo();
    case tiVPorts: return &TqdDXFVport::StaticClassInfo();
    case tiMLineStyles: return &TqdMLineStyle::StaticClassInfo();
    case tiLayouts: return &TqdDXFLayout::StaticClassInfo();
    case tiTableStyles: return &TqdDXFAcadTableStyle::StaticClassInfo();
    default: return nullptr;
  }
}

// Keeps a document's status and puts it back.
class TStatusGuard {
public:
  // The status is read at construction and written back by the destructor. This also happens while
  // an exception unwinds, so ClearBlocks cannot leave the document stuck in stClearing.
  explicit TStatusGuard(TqdDXFConverter* Doc) noexcept : Doc(Doc), Saved(Doc->GetStatus()) {}
  ~TStatusGuard() { Doc->SetStatus(Saved); }
  TStatusGuard(const TStatusGuard&) = delete;
  TStatusGuard& operator=(const TStatusGuard&) = delete;

private:
  TqdDXFConverter* Doc;
  uint8_t Saved;
};

}  // namespace

// For example, folders "A" and "B" with Option ";C" build "A;B;;C". Collapsing gives "A;B;C", and
// the trailing separator gives "A;B;C;". When there are no folders and Option is empty, the result
// is empty.
std::string BuildSHXSearchPath(const TStringList* SupportFolders, std::string_view Option) {
  std::string Path;
  if (SupportFolders != nullptr)
    for (int32_t I = 0; I < SupportFolders->GetCount(); ++I) Path += SupportFolders->Get(I) + ";";
  Path += Option;
  // The search restarts at P after each erase, so a run such as ";;;" shrinks to a single ';'.
  for (std::size_t P = Path.find(";;"); P != std::string::npos; P = Path.find(";;", P)) Path.erase(P, 1);
  if (!Path.empty() && Path.front() == ';') Path.erase(0, 1);
  if (!Path.empty() && Path.back() != ';') Path += ';';
  return Path;
}

// ---------------------------------------------------------------- construction and destruction

TqdDXFConverter::TqdDXFConverter(const TqdConverterParams& Params) : HeadVars(DefaultHeadVars) {
  // The destructor does not run for a constructor that throws. The catch therefore runs Teardown
  // itself, and Teardown checks every pointer, so a half-built state is fine.
  try {
    FileName = Params.FileName;
    // A non-zero DeferHandles makes the deferred list. Entities without a handle that are
    // registered while loading join it and get numbered later in AssignHandles.
    if (Params.DeferHandles != 0) CreateEntityList();
    FontSubstitution = FontSubstitutionCallback;
    if (SharedDocumentList) {
      References = SharedDocumentList;
    } else {
      // A document's own list is sorted and ignores duplicates, so adding the same document twice
      // keeps one entry.
      References = TqdReferenceList::Create();
      References->SetDuplicates(dupIgnore);
      References->SetSorted(true);
    }
    References->Add(this);
    // These groups are made with no parent, so the Tables slots own them and Teardown frees them.
    Tables[tiTables] = static_cast<TqdDXFGroup*>(
        FindOrAddChild(nullptr, TqdDXFSection::StaticClassInfo(), std::string(TableNames[tiTables])));
    Tables[tiBlocks] = static_cast<TqdDXFGroup*>(
        FindOrAddChild(nullptr, TqdDXFSection::StaticClassInfo(), std::string(TableNames[tiBlocks])));
    Tables[tiMLineStyles] = static_cast<TqdDXFGroup*>(
        FindOrAddChild(nullptr, TqdDXFTable::StaticClassInfo(), std::string(TableNames[tiMLineStyles])));
    Tables[tiLayouts] = static_cast<TqdDXFGroup*>(
        FindOrAddChild(nullptr, TqdDXFGroup::StaticClassInfo(), std::string(TableNames[tiLayouts])));
    Tables[tiImageDefs] = static_cast<TqdDXFGroup*>(
        FindOrAddChild(nullptr, TqdDXFTable::StaticClassInfo(), std::string(TableNames[tiImageDefs])));
    SplineParts = GetSplinePartCount();
    CircleParts = GetCirclePartCount();
    // Slot 0 is always the model layout and slot 1 the first paper layout. AddLayout, SetLayout,
    // FreeModelLayout, FreePaperLayout and ApplySortTables all rely on that order.
    AppendLayout(new TqdDXFLayout());
    auto* Paper = new TqdDXFLayout();
    Paper->SetName("Layout1");
    AppendLayout(Paper);
    TStringList Support;
    if (UseACADFontPaths) GetAutoCADSupportPaths(&Support);
    SHXFonts = std::make_unique<TqdSHXFontList>(BuildSHXSearchPath(&Support, SHXSearchPath), DefaultSHXFont);
    RawDoubleByteText = qd::RawDoubleByteText;
    YAxisUp = true;
    CreateSections();
    InitHeadVars();
  } catch (...) {
    Teardown();
    throw;
  }
}

TqdDXFConverter::~TqdDXFConverter() { Teardown(); }

void TqdDXFConverter::Release() {
  // The count never goes below zero. A document released while its count is already zero is
  // destroyed at once.
  if (UsageCount > 0) --UsageCount;
  if (UsageCount > 0) return;
  // The last user lets go.  A document that is still loading stops first;
  // it is freed either way, so that no document outlives its users.
  if (Status == stLoading) {
    StopLoading();
    Status = stIdle;
  }
  Destroy();
}

// The deleter's destructor deletes this when the function ends, after DoAfterDestroy. It also does
// so while unwinding from a hook. Callers must not touch the document after Destroy. The
// destructor's own Teardown returns at once because TornDown is already set.
void TqdDXFConverter::Destroy() {
  // The document goes even when a hook raises.
  struct TDeleter {
    TqdDXFConverter* Doc;
    ~TDeleter() { delete Doc; }
  } Deleter{this};
  DoBeforeDestroy();
  Teardown();
  DoAfterDestroy();
}

void TqdDXFConverter::DoBeforeDestroy() {}
void TqdDXFConverter::DoAfterDestroy() {}
void TqdDXFConverter::StopLoading() {}

void TqdDXFConverter::Teardown() {
  // Teardown can be reached from the constructor's catch, from Destroy and from the destructor.
  // The flag makes every call after the first do nothing.
  if (TornDown) return;
  TornDown = true;
  // The deferred list goes first. FreeEntityList clears each listed entity's FListOwner, so
  // entities freed below no longer point back at the list.
  FreeEntityList();
  ClearDrawing();
  Status = stDestroying;
  FreeSource();
  // TABLES and BLOCKS are listed under SECTIONS without being owned there.
  if (Sections != nullptr) {
    // These must leave Sections before Sections itself is freed further down, so each one is freed
    // exactly once.
    if (Tables[tiTables] != nullptr) Sections->RemoveEntity(Tables[tiTables]);
    if (Tables[tiBlocks] != nullptr) Sections->RemoveEntity(Tables[tiBlocks]);
  }
  for (uint8_t I : {tiTables, tiBlocks, tiMLineStyles, tiImageDefs}) FreeObjectAndNil(Tables[I]);
  Xrefs.clear();
  FreeObjectAndNil(Tables[tiTableStyles]);
  FreeObjectAndNil(Sections);
  ObjectsSection = nullptr;
  // The paper layout at index 1 goes before the model layout. Removing index 0 first would shift
  // the paper layout down, and it would then be deleted as the model layout instead.
  FreePaperLayout();
  FreeModelLayout();
  FreeObjectAndNil(Tables[tiLayouts]);
  SHXFonts.reset();
  for (TqdDXFEntity*& T : SortTables) FreeObjectAndNil(T);
  SortTables.clear();
  XrefSearchPaths.reset();
  // The document leaves the list it shares with other documents, then drops its own hold on that
  // list.
  if (References) {
    References->Remove(this);
    References.reset();
  }
}

std::unique_ptr<std::vector<void*>> TqdDXFConverter::GetChildren() {
  auto L = std::make_unique<std::vector<void*>>();
  // There is one entry per table index, and entries may be nullptr. The tiEntities entry is the
  // current layout's block, not a stored table.
  for (uint8_t I = 0; I < TableCount; ++I) L->push_back(GetTable(I));
  return L;
}

int32_t TqdDXFConverter::CheckVersion(const std::string& ID, TqdDWGVersion& Version) {
  return DecodeDWGVersionID(ID, Version);
}

void TqdDXFConverter::CreateSections() {
  Sections = dynamic_cast<TqdDXFSection*>(FindOrAddChild(nullptr, TqdDXFSection::StaticClassInfo(), "SECTIONS"));
}

void TqdDXFConverter::DoNotify(TqdDXFEntity* Entity) {
  if (OnEntityCreated) OnEntityCreated(Entity);
}

// ---------------------------------------------------------------- tables

TqdDXFTable* TqdDXFConverter::TableAt(uint8_t Index) const {
  // This returns nullptr for an index out of range and for a slot whose object is not a
  // TqdDXFTable.
  return Index < TableCount ? dynamic_cast<TqdDXFTable*>(Tables[Index]) : nullptr;
}

TqdDXFGroup* TqdDXFConverter::GetTable(uint8_t Index) {
  // The high bit is ignored, so for example 0x85 and 0x05 name the same table. tiEntities resolves
  // to the current layout's block, not to a slot.
  const uint8_t I = Index & 0x7F;
  if (I == tiEntities) return GetCurrentBlock();
  return I < TableCount ? Tables[I] : nullptr;
}

void TqdDXFConverter::SetTable(uint8_t Index, TqdDXFEntity* Table) {
  const uint8_t I = Index & 0x7F;
  // Sections and tables are type-checked, and nullptr clears a slot. Indices not listed here, such
  // as tiEntities, tiMLineStyles and tiLayouts, are silently ignored.
  switch (I) {
    case tiTables:
    case tiBlocks:
      if (Table != nullptr && !Table->Is<TqdDXFSection>())
        throw EInvalidCast(std::string("Invalid class typecast: ") + Table->ClassName() + " is not a section");
      break;
    case tiLTypes:
    case tiLayers:
    case tiStyles:
    case tiDimStyles:
    case tiBlockRecords:
    case tiVPorts:
    case tiImageDefs:
    case tiTableStyles:
      if (Table != nullptr && !Table->Is<TqdDXFTable>())
        throw EInvalidCast(std::string("Invalid class typecast: ") + Table->ClassName() + " is not a table");
      break;
    default:
      return;
  }
  Tables[I] = static_cast<TqdDXFGroup*>(Table);
}

TqdDXFEntity* TqdDXFConverter::FindOrAddChild(TqdDXFEntity* Parent, const TClassInfo& ItemClass,
                                              const std::string& Name) {
  // With a parent, an existing child of that name is returned instead of a new one. Without a
  // parent, the caller owns the returned item.
  if (Parent != nullptr)
    if (TqdDXFEntity* Found = Parent->FindEntByName(Name)) return Found;
  std::unique_ptr<TqdDXFEntity> Item = CreateEntityOfClass(ItemClass);
  // The hook sees the new item before its converter and name are set.
  DoNotify(Item.get());
  Item->SetConverter(this);
  Item->SetName(Name);
  TqdDXFEntity* Added = Item.get();
  if (Parent == nullptr) return Item.release();
  // When the parent's AddEntity reports a negative index, the caller gets nullptr.
  return Parent->AddEntity(std::move(Item)) >= 0 ? Added : nullptr;
}

TqdDXFTable* TqdDXFConverter::AddTable(const std::string& Name) {
  // Tables live under the TABLES section. Loads runs whether the table was found or newly made, so
  // LoadedCount counts every call.
  TqdDXFEntity* T = FindOrAddChild(Tables[tiTables], TqdDXFTable::StaticClassInfo(), Name);
  if (T != nullptr) Loads(T);
  return dynamic_cast<TqdDXFTable*>(T);
}

TqdDXFTable* TqdDXFConverter::AddTableByIndex(uint8_t Index) {
  // The block-record table uses the TqdDXFBlockRecords class, not a plain table. SyncBlockRecords
  // relies on this when deciding whether the records are a view.
  if (Index == tiBlockRecords) {
    TqdDXFEntity* T = FindOrAddChild(Tables[tiTables], TqdDXFBlockRecords::StaticClassInfo(),
                                     std::string(TableNames[tiBlockRecords]));
    if (T != nullptr) Loads(T);
    return dynamic_cast<TqdDXFTable*>(T);
  }
  if (Index >= TableCount) return nullptr;
  return AddTable(std::string(TableNames[Index]));
}

void TqdDXFConverter::CreateDefaultTables() {
  // This walks the contiguous index range from tiLTypes to tiVPorts, so it depends on the order of
  // those constants.
  for (uint8_t I = tiLTypes; I <= tiVPorts; ++I) SetTable(I, AddTableByIndex(I));
  AttachSections();
}

void TqdDXFConverter::AttachSections() {
  if (Sections == nullptr) return;
  // A section is added only when it is not already listed, so repeated calls never list it twice.
  for (uint8_t I : {tiTables, tiBlocks})
    if (Tables[I] != nullptr && Sections->IndexOfEntity(Tables[I]) < 0) Sections->AddEntity(Tables[I]);
}

TqdDXFSection* TqdDXFConverter::GetObjectsSection() {
  // The result is cached once found. A document without Sections always gets nullptr. Otherwise an
  // existing OBJECTS section is preferred and one is made only when none exists.
  if (ObjectsSection != nullptr || Sections == nullptr) return ObjectsSection;
  ObjectsSection = dynamic_cast<TqdDXFSection*>(Sections->FindEntByName("OBJECTS"));
  if (ObjectsSection == nullptr)
    ObjectsSection =
        dynamic_cast<TqdDXFSection*>(FindOrAddChild(Sections, TqdDXFSection::StaticClassInfo(), "OBJECTS"));
  return ObjectsSection;
}

TqdDXFEntity* TqdDXFConverter::FindOrAddTableItem(const std::string& Name, uint8_t Index) {
  const uint8_t I = Index & 0x7F;
  TqdDXFEntity* T = GetTable(I);
  // A missing table is made according to its kind. The table-style table has no parent and is
  // owned through its slot. The tiEntities case adds an unnamed table.
  if (T == nullptr) {
    if (I == tiBlockRecords) {
      T = FindOrAddChild(Tables[tiTables], TqdDXFBlockRecords::StaticClassInfo(),
                         std::string(TableNames[tiBlockRecords]));
      if (T != nullptr) Loads(T);
    } else if (I == tiTableStyles) {
      T = FindOrAddChild(nullptr, TqdDXFTable::StaticClassInfo(), std::string(TableNames[tiTableStyles]));
      if (T != nullptr) Loads(T);
    } else if (I == tiEntities) {
      T = AddTable(std::string());
    } else if (I < TableCount) {
      T = AddTable(std::string(TableNames[I]));
    }
    if (T == nullptr) return nullptr;
    SetTable(I, T);
  }
  if (TqdDXFEntity* Found = T->FindEntByName(Name)) return Found;
  const TClassInfo* ItemClass = GetTableItemClass(I);
  // Kinds without an item class, such as image definitions, yield nullptr even when the table
  // exists.
  if (ItemClass == nullptr) return nullptr;
  TqdDXFEntity* Item = FindOrAddChild(T, *ItemClass, Name);
  if (Item != nullptr) Loads(Item);
  return Item;
}

// ---------------------------------------------------------------- lookups

TqdDXFLayer* TqdDXFConverter::LayerByName(const std::string& Name) {
  return dynamic_cast<TqdDXFLayer*>(FindOrAddTableItem(Name, tiLayers));
}

TqdDXFStyle* TqdDXFConverter::StyleByName(const std::string& Name) {
  // Only style names are upper-cased here. An empty name falls back to sStandard.
  std::string N = UpperCaseName(Name);
  if (N.empty()) N = std::string(sStandard);
  return dynamic_cast<TqdDXFStyle*>(FindOrAddTableItem(N, tiStyles));
}

TqdDXFDimensionStyle* TqdDXFConverter::DimStyleByName(const std::string& Name) {
  return dynamic_cast<TqdDXFDimensionStyle*>(FindOrAddTableItem(Name, tiDimStyles));
}

TqdDXFBlockRecord* TqdDXFConverter::BlockRecordByName(const std::string& Name) {
  return dynamic_cast<TqdDXFBlockRecord*>(FindOrAddTableItem(Name, tiBlockRecords));
}

TqdDXFLineType* TqdDXFConverter::LineTypeByName(const std::string& Name) const {
  // Unlike the ByName lookups above, line types and blocks are only searched for, never created.
  const TqdDXFGroup* T = Tables[tiLTypes];
  return T != nullptr ? dynamic_cast<TqdDXFLineType*>(T->FindEntByName(Name)) : nullptr;
}

TqdDXFBlock* TqdDXFConverter::BlockByName(const std::string& Name) const {
  const TqdDXFGroup* T = Tables[tiBlocks];
  return T != nullptr ? dynamic_cast<TqdDXFBlock*>(T->FindEntByName(Name)) : nullptr;
}

TqdDXFLayout* TqdDXFConverter::LayoutByName(const std::string& Name) const {
  int32_t I = -1;
  // When the search succeeds, FindChildByName leaves the layout's position in I.
  return FindChildByName(Tables[tiLayouts], Name, false, I) ? GetLayout(I) : nullptr;
}

namespace {

template <class T>
T* ItemOf(const TqdDXFGroup* Table, int32_t Index) {
  // A missing table yields nullptr, and so does an entity of another class.
  return Table != nullptr ? dynamic_cast<T*>(Table->GetEntity(Index)) : nullptr;
}

}  // namespace

TqdDXFBlock* TqdDXFConverter::GetBlock(int32_t Index) const { return ItemOf<TqdDXFBlock>(Tables[tiBlocks], Index); }
TqdDXFLayer* TqdDXFConverter::GetLayer(int32_t Index) const { return ItemOf<TqdDXFLayer>(Tables[tiLayers], Index); }
TqdDXFLineType* TqdDXFConverter::GetLineType(int32_t Index) const {
  return ItemOf<TqdDXFLineType>(Tables[tiLTypes], Index);
}
TqdDXFStyle* TqdDXFConverter::GetStyle(int32_t Index) const { return ItemOf<TqdDXFStyle>(Tables[tiStyles], Index); }
TqdDXFEntity* TqdDXFConverter::GetImageDef(int32_t Index) const {
  return ItemOf<TqdDXFEntity>(Tables[tiImageDefs], Index);
}

TqdDXFEntity* TqdDXFConverter::GetCurrentEntity(int32_t Index) {
  TqdDXFBlock* B = GetCurrentBlock();
  return B != nullptr ? B->GetEntity(Index) : nullptr;
}

TqdDXFLayout* TqdDXFConverter::GetLayout(int32_t Index) const {
  return ItemOf<TqdDXFLayout>(Tables[tiLayouts], Index);
}

int32_t TqdDXFConverter::GetLayoutCount() const {
  return Tables[tiLayouts] != nullptr ? Tables[tiLayouts]->GetCount() : 0;
}

int32_t TqdDXFConverter::GetTableCount(uint8_t Index) {
  const TqdDXFGroup* T = GetTable(Index);
  return T != nullptr ? T->GetCount() : 0;
}

TqdDXFBlock* TqdDXFConverter::GetCurrentBlock() {
  // The current block follows CurrentLayoutIndex: slot 0 gives model space.
  TqdDXFLayout* L = GetLayout(CurrentLayoutIndex);
  return L != nullptr ? L->GetBlock() : nullptr;
}

TFMatrix TqdDXFConverter::GetModelMatrix() const {
  const TqdDXFLayout* L = GetModelLayout();
  return L != nullptr ? L->GetLayoutMatrix() : IdentityMatrix;
}

// This maps a handle to an upper-cased record name. It returns an empty name when the table or the
// record is missing, and ApplySortTables skips that case.
std::string TqdDXFConverter::GetBlockRecordName(uint64_t AHandle) {
  const TqdDXFGroup* T = Tables[tiBlockRecords];
  if (T == nullptr) return {};
  const TqdDXFEntity* R = T->FindEntByHandle(AHandle);
  return R != nullptr ? UpperCaseName(R->GetName()) : std::string();
}

// ---------------------------------------------------------------- layouts

void TqdDXFConverter::AppendLayout(TqdDXFLayout* Layout) {
  // Ownership passes in. Without a layouts table the layout is freed on return, so callers must
  // not use the pointer afterwards.
  std::unique_ptr<TqdDXFLayout> Owned(Layout);  // freed unless the table takes it
  if (Owned == nullptr) return;
  Owned->SetConverter(this);
  if (Tables[tiLayouts] != nullptr) Tables[tiLayouts]->AddEntity(std::move(Owned));
}

void TqdDXFConverter::AddLayout(TqdDXFLayout* Layout) {
  if (Layout == nullptr) return;
  Layout->SetConverter(this);
  const TqdDXFBlock* B = Layout->GetBlock();
  const std::string BlockName = B != nullptr ? UpperCaseName(B->GetName()) : std::string();
  // A model-space block takes slot 0, and a paper-space block takes slot 1 after being flagged as
  // paper space. A layout whose name already stands at index 2 or above replaces that layout.
  // Anything else is appended, including a name that matches slot 0 or 1.
  if (BlockName == sModelSpace) {
    SetLayout(0, Layout);
    return;
  }
  Layout->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  if (BlockName == sPaperSpace) {
    SetLayout(1, Layout);
    return;
  }
  const int32_t I = Tables[tiLayouts] != nullptr ? Tables[tiLayouts]->IndexOfName(Layout->GetName()) : -1;
  if (I >= 2)
    SetLayout(I, Layout);
  else
    AppendLayout(Layout);
}

void TqdDXFConverter::SetLayout(int32_t Index, TqdDXFLayout* Layout) {
  TqdDXFGroup* Layouts = Tables[tiLayouts];
  // Ownership of Layout passes in, except on these early returns. An index past the end appends,
  // and setting the layout already in place does nothing.
  if (Layout == nullptr || Layouts == nullptr || Index < 0) return;
  if (Index >= Layouts->GetCount()) {
    Layout->SetConverter(this);
    Layouts->AddEntity(std::unique_ptr<TqdDXFEntity>(Layout));
    return;
  }
  auto* Old = dynamic_cast<TqdDXFLayout*>(Layouts->GetEntity(Index));
  if (Old == Layout) return;
  Layout->SetConverter(this);
  TqdDXFBlock* Former = Layout->GetBlockIfAny();
  if (Old != nullptr && Old->GetBlockIfAny() != nullptr && Old->GetBlockIfAny() != Former) {
    // Layout takes over the old block, filled as it is, under the handles
    // of its own former block and record.
    TqdDXFBlock* Kept = Old->GetBlockIfAny();
    Old->SetBlock(nullptr);
    Layout->SetBlock(Kept);
    // A damaged file can give Layout the block another layout shows: that
    // block stays, with its handles, where it is.
    bool Shown = false;
    // The loop stops at the first layout showing Former. It never runs when Layout had no block.
    for (int32_t I = 0; I < Layouts->GetCount() && Former != nullptr && !Shown; ++I) {
      const auto* Other = static_cast<const TqdDXFLayout*>(Layouts->GetEntity(I));
      Shown = Other != nullptr && Other->GetBlockIfAny() == Former;
    }
    if (Shown) Former->SetLayoutBlock(true);
    if (Former != nullptr && !Shown) {
      SwapHandles(Kept, Former);
      SwapHandles(Kept->GetBlockRecord(), Former->GetBlockRecord());
      // Former is removed from BLOCKS and emptied before it is freed, so the table holds no freed
      // pointer.
      if (Tables[tiBlocks] != nullptr) Tables[tiBlocks]->RemoveEntity(Former);
      Former->Clear(true);
      delete Former;
    }
  }
  // By this point Old no longer holds the block Layout took over, so freeing Old does not free
  // Kept.
  Layouts->SetEntity(Index, Layout);
  delete Old;
}

void TqdDXFConverter::LoadLayouts() {
  // The count is read again on every pass, so a layout added while loading is also loaded.
  for (int32_t I = 0; I < GetLayoutCount(); ++I) LoadEntity(GetLayout(I), this);
}

void TqdDXFConverter::FreeModelLayout() {
  TqdDXFGroup* Layouts = Tables[tiLayouts];
  // DeleteEntity hands back the removed layout, which is freed here. The next layout moves to
  // index 0.
  if (Layouts != nullptr && Layouts->GetCount() >= 1) delete Layouts->DeleteEntity(0);
}

void TqdDXFConverter::FreePaperLayout() {
  TqdDXFGroup* Layouts = Tables[tiLayouts];
  if (Layouts != nullptr && Layouts->GetCount() >= 2) delete Layouts->DeleteEntity(1);
}

void TqdDXFConverter::DeleteEmptyLayouts(bool AlsoFirstPaper) {
  TqdDXFGroup* Layouts = Tables[tiLayouts];
  if (Layouts == nullptr) return;
  for (int32_t I = 2; I < Layouts->GetCount();) {
    const auto* L = dynamic_cast<const TqdDXFLayout*>(Layouts->GetEntity(I));
    if (L != nullptr && L->IsEmpty())
      delete Layouts->DeleteEntity(I);
    else
      ++I;
  }
  if (AlsoFirstPaper) FreePaperLayout();
}

// ---------------------------------------------------------------- loading and handles

void TqdDXFConverter::SetLoading(bool Value, int32_t) {
  if (Value) {
    // Entering loading with deferred handles clears the handles of every table except the
    // tiEntities slot. A repeat call while already loading keeps them.
    if (Status != stLoading && EntityList) ClearHandles();
    Status = stLoading;
  } else {
    Status = stIdle;
    // Leaving loading makes any missing defaults and then numbers the deferred entities.
    EnsureDefaults();
  }
}

void TqdDXFConverter::Loads(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  LoadEntity(Entity, this);
  ++LoadedCount;
}

void TqdDXFConverter::LoadsChildren(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  // All children are registered before any is told it was loaded. nullptr children are skipped.
  RegisterChildren(Entity);
  for (int32_t I = 0; I < Entity->GetCount(); ++I) {
    if (TqdDXFEntity* C = Entity->GetEntity(I)) {
      C->Loaded(this);
      ++LoadedCount;
    }
  }
}

void TqdDXFConverter::RegisterEntity(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  uint64_t H = Entity->GetHandle();
  // While loading with a deferred list, a child without a handle joins the list only when it is
  // registrable, and otherwise stays without a handle. A handle it brings only raises the seed.
  if (Status == stLoading && EntityList) {
    if (H == 0) {
      if (Entity->IsRegistrable()) {
        Entity->SetConverter(this);
        RegisterEntityInList(Entity);
      }
    } else if (H > HandleSeed) {
      HandleSeed = H;
    }
    return;
  }
  // Outside that case, a zero handle gets the next number. For example, seed 0x20 gives handle
  // 0x21. A handle the entity brings is kept and only raises the seed.
  if (CheckHandle(H)) Entity->SetHandle(H);
}

void TqdDXFConverter::RegisterChildren(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  const int32_t N = Entity->GetCount();
  // Every child by its own handle: one that brings a handle raises the
  // counter, one without gets the next handle (or, while handles are
  // deferred, joins the list).  Deciding for all children by the first one
  // would leave children without handle, or let later handles collide with
  // those the children brought.
  for (int32_t I = 0; I < N; ++I) RegisterEntity(Entity->GetEntity(I));
}

bool TqdDXFConverter::CheckHandle(uint64_t& AHandle) noexcept {
  if (AHandle == 0) {
    ++HandleSeed;
    AHandle = HandleSeed;
    return true;
  }
  // For example, seed 0x20 with handle 0x50 moves the seed to 0x50, so later handles cannot
  // collide with it.
  if (AHandle > HandleSeed) HandleSeed = AHandle;
  return false;
}

void TqdDXFConverter::CreateEntityList() {
  if (EntityList) return;
  EntityList = std::make_unique<std::vector<TqdDXFEntity*>>();
  EntityList->reserve(2032);
}

void TqdDXFConverter::RegisterEntityInList(TqdDXFEntity* Entity) {
  // An entity on another document's list is first taken off that list. FListSlot records its
  // position so removal needs no search.
  if (!EntityList || Entity == nullptr || Entity->FListOwner == this) return;
  if (Entity->FListOwner != nullptr) Entity->FListOwner->UnregisterEntity(Entity);
  Entity->FListOwner = this;
  Entity->FListSlot = EntityList->size();
  EntityList->push_back(Entity);
}

void TqdDXFConverter::UnregisterEntity(TqdDXFEntity* Entity) {
  if (Entity == nullptr || Entity->FListOwner != this || !EntityList) return;
  // The slot is set to nullptr rather than erased, so every other entity's FListSlot stays valid.
  // AssignHandles and FreeEntityList skip these holes.
  if (Entity->FListSlot < EntityList->size() && (*EntityList)[Entity->FListSlot] == Entity)
    (*EntityList)[Entity->FListSlot] = nullptr;
  Entity->FListOwner = nullptr;
}

void TqdDXFConverter::FreeEntityList() noexcept {
  if (!EntityList) return;
  for (TqdDXFEntity* E : *EntityList)
    if (E != nullptr) E->FListOwner = nullptr;
  EntityList.reset();
}

void TqdDXFConverter::AssignHandles() {
  if (!EntityList) return;
  // The list goes first, so that nothing done below registers again.
  std::unique_ptr<std::vector<TqdDXFEntity*>> List = std::move(EntityList);
  // Handles follow list order. For example, seed 0x40 and three entries without handles give 0x41,
  // 0x42 and 0x43. Entries that gained a handle meanwhile keep it.
  for (TqdDXFEntity* E : *List) {
    if (E == nullptr) continue;
    E->FListOwner = nullptr;
    if (E->GetHandle() == 0) {
      ++HandleSeed;
      E->SetHandle(HandleSeed);
    }
  }
}

void TqdDXFConverter::ClearHandles() {
  for (uint8_t I = 0; I < TableCount; ++I)
    if (I != tiEntities) ClearHandlesRecursive(Tables[I]);
}

void TqdDXFConverter::EnsureDefaults() {
  if (Tables[tiLTypes] == nullptr) SetTable(tiLTypes, AddTable(std::string(TableNames[tiLTypes])));
  // The three standard line types come first, so layers below can be given Continuous.
  for (std::string_view N : {sByLayer, sByBlock, sContinuous}) FindOrAddTableItem(std::string(N), tiLTypes);
  FindOrAddTableItem(HeadVars.TEXTSTYLE, tiStyles);
  // The header's dimension style is given the header's dimension text style only when it has none
  // yet.
  if (auto* DS = dynamic_cast<TqdDXFDimensionStyle*>(FindOrAddTableItem(HeadVars.DIMSTYLE, tiDimStyles)))
    if (DS->GetTextStyle() == nullptr)
      DS->SetTextStyle(dynamic_cast<TqdDXFStyle*>(FindOrAddTableItem(HeadVars.DIMTXSTY, tiStyles)));
  StyleByName(std::string(sStandard));
  DimStyleByName(std::string(sStandard));
  // Sections and tables that are still missing are made, then every one of them is loaded.
  for (uint8_t I : {tiTables, tiBlocks, tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlockRecords, tiVPorts}) {
    if (Tables[I] != nullptr) continue;
    if (I == tiTables || I == tiBlocks)
      SetTable(I, FindOrAddChild(nullptr, TqdDXFSection::StaticClassInfo(), std::string(TableNames[I])));
    else
      SetTable(I, AddTableByIndex(I));
  }
  for (uint8_t I : {tiTables, tiBlocks, tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlockRecords, tiVPorts})
    LoadEntity(Tables[I], this);
  if (const TqdDXFGroup* Layers = Tables[tiLayers]) {
    for (int32_t I = 0; I < Layers->GetCount(); ++I) {
      auto* L = dynamic_cast<TqdDXFLayer*>(Layers->GetEntity(I));
      if (L != nullptr && L->GetLineType() == nullptr) L->SetLineType(LineTypeByName(std::string(sContinuous)));
    }
  }
  // Layouts beyond the first two are dropped when empty. The first paper layout is dropped too,
  // but only when it is empty itself.
  if (GetLayoutCount() >= 2 && GetLayout(1) != nullptr) DeleteEmptyLayouts(GetLayout(1)->IsEmpty());
  // Handles are assigned last, so every default made above also gets one.
  AssignHandles();
}

// ---------------------------------------------------------------- header and settings

bool TqdDXFConverter::GetPaperSpaceActive() {
  // A negative value means not yet decided. It is then set once: true when TILEMODE is 0 and at
  // least two layouts exist. Later changes to either are not seen.
  if (PaperSpaceActive < 0) PaperSpaceActive = (HeadVars.TILEMODE == 0 && GetLayoutCount() >= 2) ? 1 : 0;
  return PaperSpaceActive != 0;
}

bool TqdDXFConverter::GetRasterFrameVisible() {
  TqdDXFSection* Objects = GetObjectsSection();
  if (Objects != nullptr)
    if (auto* V = dynamic_cast<TqdCADRasterVariables*>(Objects->FindEntByName("RASTERVARIABLES")))
      return V->GetFrameVisible() != 0;
  // Without a RASTERVARIABLES object, frames count as visible.
  return true;
}

void TqdDXFConverter::SetCircleParts(int32_t Value) {
  // A value of 1 or less selects the default count. For example, 0 becomes GetCirclePartCount().
  // Curves are reloaded only when the count actually changes.
  const int32_t Parts = Value <= 1 ? GetCirclePartCount() : Value;
  if (Parts == CircleParts) return;
  CircleParts = Parts;
  ReloadCurves(true);
}

void TqdDXFConverter::SetSplineParts(int32_t Value) {
  const int32_t Parts = Value <= 1 ? GetSplinePartCount() : Value;
  if (Parts == SplineParts) return;
  SplineParts = Parts;
  ReloadCurves(false);
}

void TqdDXFConverter::SubstituteFont(const std::string& Text, bool Unicode, std::string& FontName, void* Data) {
  // The callback, when present, may replace this default.
  FontName = Unicode ? "Arial Unicode MS" : "Arial";
  if (FontSubstitution != nullptr) FontSubstitution(Text, this, Unicode, FontName, Data);
}

// ---------------------------------------------------------------- views and matrices

TqdDXFVport* TqdDXFConverter::GetActiveVport() {
  // The *ACTIVE vport is made when absent and then cached. ClearDrawing drops the cache together
  // with the table.
  if (ActiveVport == nullptr) ActiveVport = dynamic_cast<TqdDXFVport*>(FindOrAddTableItem("*ACTIVE", tiVPorts));
  return ActiveVport;
}

TFPoint TqdDXFConverter::GetViewDirection() {
  const TqdDXFVport* V = GetActiveVport();
  return V != nullptr ? V->GetViewDirection() : DefaultExtrusion;
}

double TqdDXFConverter::GetActiveViewTwist() {
  const TqdDXFVport* V = GetActiveVport();
  return V != nullptr ? V->GetTwistAngle() : 0.0;
}

bool TqdDXFConverter::IsNonPlanView() {
  const TFPoint D = GetViewDirection();
  // A direction such as (0, 0, 1) is a plan view. Any non-zero X or Y makes it non-plan.
  return D.X != 0.0 || D.Y != 0.0;
}

void TqdDXFConverter::SetActiveView(TqdDXFVport* Entity) {
  ActiveVport = Entity;
  if (Entity != nullptr)
    BuildOCSRotInverseMatrix(Entity->GetViewDirection(), ViewMatrix, Entity->GetTwistAngle());
  else
    ViewMatrix = IdentityMatrix;
  // A drawing whose Y axis points down also has its Y mirrored after the view rotation.
  if (!YAxisUp) {
    TFMatrix Mirror;
    MakeScaleMatrix(Mirror, 1.0, -1.0, 1.0);
    ViewMatrix = MultiplyMatrix(ViewMatrix, Mirror);
  }
}

TqdDXFConverter* TqdDXFConverter::GetXrefChainMatrix(TFMatrix& M) {
  // M gathers this document's insert matrix, then each parent's in turn. The topmost document
  // reached is returned.
  M = InsertMatrix;
  TqdDXFConverter* Doc = this;
  std::vector<const TqdDXFConverter*> Seen{this};
  while (Doc->ParentDocument != nullptr) {
    // A chain that runs into itself ends where it closes.
    if (std::find(Seen.begin(), Seen.end(), Doc->ParentDocument) != Seen.end()) break;
    Doc = Doc->ParentDocument;
    Seen.push_back(Doc);
    M = MultiplyMatrix(M, Doc->InsertMatrix);
  }
  return Doc;
}

// ---------------------------------------------------------------- external references

void TqdDXFConverter::LinkXrefDocument(TqdDXFConverter* Parent, TqdDXFConverter* Child, TqdDXFEntity* Xref) {
  if (Child == nullptr) return;
  Child->IsXrefDocument = true;
  Child->ParentDocument = Parent;
  Child->XrefOwner = Xref;
  // The child joins the parent's reference list and leaves its own. Nothing changes when they
  // already share one or when the parent has no list.
  if (Parent == nullptr || !Parent->References || Child->References == Parent->References) return;
  if (Child->References) Child->References->Remove(Child);
  Child->References = Parent->References;
  Child->References->Add(Child);
}

TStringList* TqdDXFConverter::GetXrefSearchPaths() {
  if (!XrefSearchPaths) XrefSearchPaths = std::make_unique<TStringList>();
  return XrefSearchPaths.get();
}

// ---------------------------------------------------------------- source stream

void TqdDXFConverter::SetSource(TStream* Stream) {
  if (Stream == Source) return;
  // The old source is released first, and it is deleted only when owned.
  FreeSource();
  Source = Stream;
}

void TqdDXFConverter::SetOwnsSource(bool Value) {
  if (Value == OwnsSource) return;
  // Changing ownership releases the current source, so the new setting applies only to the next
  // one.
  FreeSource();
  OwnsSource = Value;
}

void TqdDXFConverter::FreeSource() {
  TStream* S = Source;
  Source = nullptr;
  if (OwnsSource) delete S;
}

void TqdDXFConverter::CopySourceFromStream(TStream& Stream) {
  const int64_t N = Stream.Remaining();
  static const uint8_t Tail[4] = {'\r', '\n', 0, 0};
  // One block of the final size: the copy is as large as the drawing.
  std::vector<uint8_t> Block;
  if (N > 0) Block.reserve(std::size_t(N) + sizeof(Tail));
  auto Copy = std::make_unique<TMemoryStream>(std::move(Block));
  if (N > 0) Copy->CopyFrom(Stream, N);
  // A CR, LF and two zero bytes follow the copy. For example, 100 remaining bytes give a 104-byte
  // source read from position 0.
  Copy->WriteBuffer(Tail, 4);
  Copy->SetPosition(0);
  // The old source is freed only after copying, because Stream may be that very source.
  FreeSource();
  Source = Copy.release();
  OwnsSource = true;
}

// ---------------------------------------------------------------- passes after reading

void TqdDXFConverter::SyncBlockRecords() {
  TqdDXFTable* Blocks = TableAt(tiBlocks);
  if (Blocks == nullptr) return;
  TqdDXFTable* Records = TableAt(tiBlockRecords);
  // The BLOCK_RECORD view always shows the blocks' own records: nothing to
  // exchange.
  const bool IsView = Records == nullptr || Records->Is<TqdDXFBlockRecords>();
  for (int32_t I = Blocks->GetCount() - 1; I >= 0; --I) {
    auto* B = dynamic_cast<TqdDXFBlock*>(Blocks->GetEntity(I));
    if (B == nullptr) continue;
    B->SetConverter(this);
    // With a view there is nothing to exchange, but each block still gets this converter.
    if (IsView) continue;
    TqdDXFBlockRecord* Own = B->GetBlockRecord();
    auto* R = dynamic_cast<TqdDXFBlockRecord*>(Records->FindEntByName(B->GetName()));
    if (R == Own) continue;
    int32_t C = Records->GetCount();
    // A record read on its own gives its place, handle and properties to
    // the block's record; a record that belongs to another block is left
    // alone.
    if (R != nullptr && R->GetBlock() == nullptr) {
      C = Records->IndexOfEntity(R);
      Records->DeleteEntity(C);
      // Own takes R's handle and properties and then R's place at index C. Without such an R, C
      // stays at the count and Own is appended. The min keeps C inside the list after a deletion.
      CopyEntityAndHandle(Own, R);
      delete R;
    }
    if (Records->IndexOfEntity(Own) < 0) Records->InsertEntity(std::min(C, Records->GetCount()), Own);
  }
  if (IsView) return;
  // A model or paper record left with no block of its name is removed and freed.
  for (std::string_view Name : {sModelSpace, sPaperSpace}) {
    if (Blocks->FindEntByName(std::string(Name)) != nullptr) continue;
    auto* R = dynamic_cast<TqdDXFBlockRecord*>(Records->FindEntByName(std::string(Name)));
    if (R != nullptr && R->GetBlock() == nullptr) {
      Records->RemoveEntity(R);
      delete R;
    }
  }
}

void TqdDXFConverter::SortEntitiesByElevation() {
  TqdDXFBlock* B = GetCurrentBlock();
  if (B == nullptr || B->GetCount() < 2) return;
  auto Elevation = [](const TqdDXFEntity* E) {
    const TFRect Box = E->GetBox();
    return (Box.Z1() + Box.Z2()) / 2.0;
  };
  // The sort runs only when some entity's middle elevation differs from the first one by more than
  // 1e-6. A flat drawing keeps its order.
  const double E0 = Elevation(B->GetEntity(0));
  for (int32_t I = 1; I < B->GetCount(); ++I) {
    if (std::fabs(Elevation(B->GetEntity(I)) - E0) > 1e-6) {
      B->SortChildren(CompareByElevation);
      return;
    }
  }
}

bool TqdDXFConverter::ApplySortTable(TqdDXFEntity* Table, TqdDXFEntity* Block) {
  auto* T = dynamic_cast<TqdDXFSortEntsTable*>(Table);
  // This yields false for a table that is not a sort table and for a missing block.
  return T != nullptr && Block != nullptr && T->ApplyToBlock(Block);
}

void TqdDXFConverter::ApplySortTables() {
  const TqdDXFGroup* Blocks = Tables[tiBlocks];
  for (TqdDXFEntity* E : SortTables) {
    const auto* T = dynamic_cast<const TqdDXFSortEntsTable*>(E);
    if (T == nullptr) continue;
    const std::string Name = GetBlockRecordName(T->GetBlockRecordHandle());
    if (Name.empty()) continue;
    TqdDXFEntity* Block = nullptr;
    // Model and paper names map to the blocks of layouts 0 and 1. Any other name is looked up in
    // BLOCKS.
    if (Name == sModelSpace) {
      if (GetLayoutCount() > 0) Block = GetLayout(0)->GetBlock();
    } else if (Name == sPaperSpace) {
      if (GetLayoutCount() > 1) Block = GetLayout(1)->GetBlock();
    } else if (Blocks != nullptr) {
      Block = Blocks->FindEntByName(Name);
    }
    if (Block != nullptr) ApplySortTable(E, Block);
  }
}

bool TqdDXFConverter::UpdateInsertsAndDimensions(const std::vector<TqdDXFEntity*>* List) {
  // Without a list, every entity in every block is resolved. The result is true when any call
  // returned true.
  if (List == nullptr) return ForEachBlockEntity(ResolveInsertBlock);
  bool Any = false;
  for (TqdDXFEntity* E : *List)
    if (ResolveInsertBlock(E, this)) Any = true;
  return Any;
}

void TqdDXFConverter::ReloadCurves(bool CircleParts) {
  // In stNoReload status no curve is reloaded.
  if (Status == stNoReload) return;
  const TqdDXFGroup* Blocks = Tables[tiBlocks];
  if (Blocks == nullptr) return;
  for (int32_t I = 0; I < Blocks->GetCount(); ++I) {
    const TqdDXFEntity* B = Blocks->GetEntity(I);
    for (int32_t J = 0; B != nullptr && J < B->GetCount(); ++J) {
      TqdDXFEntity* E = B->GetEntity(J);
      if (NeedsReload(E, CircleParts))
        LoadEntity(E, this);
      else if (auto* X = dynamic_cast<TqdDXFXref*>(E))
        // A nested drawing draws its curves with its host's part counts.
        X->PassPartCounts(this);
    }
  }
}

TqdDXFViewport* TqdDXFConverter::CreateDefaultViewport(const TFPoint& Center, bool DoLoads, double Width,
                                                      double Height, bool FitAspect) {
  // The model's extents in drawing coordinates; a model without extents is
  // shown as the single point at the origin.
  TFRect Box{{0, 0, 0}, {0, 0, 0}};
  if (const TqdDXFLayout* Model = GetModelLayout()) {
    const TFRect B = Model->GetBox();
    // A box with inverted corners counts as no extents.
    if (B.TopLeft.X <= B.BottomRight.X && B.BottomRight.Y <= B.TopLeft.Y) {
      Box = B;
      TransformRect(Box, Model->GetLayoutMatrix());
    }
  }
  const double DX = std::fabs(Box.BottomRight.X - Box.TopLeft.X);
  const double DY = std::fabs(Box.TopLeft.Y - Box.BottomRight.Y);
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetConverter(this);
  V->SetLayer(LayerByName(HeadVars.CLAYER));
  V->SetCenter(Center);
  V->SetWidth(Width);
  V->SetHeight(Height);
  V->SetViewCenter(TFPoint{(Box.TopLeft.X + Box.BottomRight.X) / 2.0, (Box.TopLeft.Y + Box.BottomRight.Y) / 2.0,
                           (Box.TopLeft.Z + Box.BottomRight.Z) / 2.0});
  double ViewHeight = DY;
  // For example, DX 200, DY 50 and a 10 by 10 viewport give RX 20 and RY 5. The view height
  // becomes 200, so the whole width fits.
  if (FitAspect && Width > 1e-9 && Height > 1e-9) {
    const double RX = DX / Width;
    const double RY = ViewHeight / Height;
    if (RY < RX) ViewHeight = Height * RX;
  }
  V->SetViewHeight(ViewHeight);
  if (YAxisUp) {
    V->SetViewDirection(GetViewDirection());
    V->SetTwistAngle(GetActiveViewTwist());
  } else {
    V->SetViewDirection(TFPoint{0, 0, -1});
    V->SetTwistAngle(180.0);
  }
  V->SetStatus(-1);
  V->SetID(0);
  V->SetViewTarget(TFPoint{0, 0, 0});
  V->SetDrawFrame(true);
  if (DoLoads) Loads(V.get());
  // The caller owns the viewport.
  return V.release();
}

bool TqdDXFConverter::ForEachBlockEntity(const std::function<bool(TqdDXFEntity*, TqdDXFConverter*)>& Proc) {
  const TqdDXFGroup* Blocks = Tables[tiBlocks];
  // Every entity is visited even after Proc returns true. A missing blocks table or an empty Proc
  // gives false.
  if (Blocks == nullptr || !Proc) return false;
  bool Any = false;
  for (int32_t I = 0; I < Blocks->GetCount(); ++I) {
    const TqdDXFEntity* B = Blocks->GetEntity(I);
    for (int32_t J = 0; B != nullptr && J < B->GetCount(); ++J)
      if (Proc(B->GetEntity(J), this)) Any = true;
  }
  return Any;
}

void TqdDXFConverter::ClearBlocks() {
  TqdDXFTable* Blocks = TableAt(tiBlocks);
  if (Blocks == nullptr) return;
  TStatusGuard Guard(this);
  Status = stClearing;
  LoadedCount = 0;
  // The external references lived in the blocks that go.
  Xrefs.clear();
  std::vector<const TqdDXFBlock*> LayoutBlocks;
  // Blocks shown by layouts stay, emptied and put back in the name index. All other blocks are
  // freed.
  for (int32_t I = 0; I < GetLayoutCount(); ++I)
    if (const TqdDXFLayout* L = GetLayout(I)) LayoutBlocks.push_back(L->GetBlockIfAny());
  Blocks->ClearNameIndex();
  for (int32_t I = 0; I < Blocks->GetCount();) {
    TqdDXFEntity* E = Blocks->GetEntity(I);
    if (std::find(LayoutBlocks.begin(), LayoutBlocks.end(), E) != LayoutBlocks.end()) {
      E->Clear(true);
      Blocks->AddToNameIndex(E);
      ++I;
    } else {
      delete Blocks->DeleteEntity(I);
    }
  }
}

void TqdDXFConverter::ClearDrawing() {
  const uint8_t OldStatus = Status;
  try {
    // The document leaves its reference list and is not added again here.
    if (References) References->Remove(this);
    Status = stClearing;
    LoadedCount = 0;
    if (TqdDXFGroup* Layouts = Tables[tiLayouts]) {
      // The model layout and first paper layout are emptied, and all later layouts are freed.
      if (Layouts->GetCount() >= 1) Layouts->GetEntity(0)->Clear(true);
      if (Layouts->GetCount() >= 2) Layouts->GetEntity(1)->Clear(true);
      while (Layouts->GetCount() > 2) delete Layouts->DeleteEntity(Layouts->GetCount() - 1);
      // The blocks go below: the layouts that stay let go of theirs, so
      // that no layout keeps a freed block.
      for (int32_t I = 0; I < Layouts->GetCount(); ++I)
        if (auto* L = dynamic_cast<TqdDXFLayout*>(Layouts->GetEntity(I))) L->SetBlock(nullptr);
    }
    // The active vport and the external references are freed with their
    // tables and blocks.
    ActiveVport = nullptr;
    Xrefs.clear();
    if (Tables[tiBlocks] != nullptr) Tables[tiBlocks]->Clear(true);
    for (uint8_t I = tiLTypes; I <= tiVPorts; ++I) {
      TqdDXFGroup* T = Tables[I];
      if (T == nullptr) continue;
      // Each table leaves its slot and TABLES before it is freed, so clearing TABLES below cannot
      // free it a second time.
      Tables[I] = nullptr;
      if (Tables[tiTables] != nullptr) Tables[tiTables]->RemoveEntity(T);
      delete T;
    }
    if (Tables[tiTables] != nullptr) Tables[tiTables]->Clear(true);
    ObjectsSection = nullptr;
    if (Sections != nullptr) {
      // The sections are taken out first, so clearing Sections leaves them to their slots.
      if (Tables[tiBlocks] != nullptr) Sections->RemoveEntity(Tables[tiBlocks]);
      if (Tables[tiTables] != nullptr) Sections->RemoveEntity(Tables[tiTables]);
      Sections->Clear(true);
    }
    Status = stIdle;
  } catch (...) {
    // Emptying goes on as far as it can; the document stays usable.
    Status = stIdle;
  }
  // A document cleared while loading goes on loading. Any other earlier status ends as stIdle.
  if (OldStatus == stLoading) Status = stLoading;
}

}  // namespace qd
