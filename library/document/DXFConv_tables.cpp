// Pen entities, table items, groups, tables, sections and block records.

#include "document/DXFConv_tables.h"
#include "document/DXFConv_children.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_sortents.h"
#include "foundation/qdComparer.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFPenEntity, TqdDXFObjectEntityColor)
QD_CLASS_INFO(TqdDXFPenTableItem, TqdDXFPenEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFObjectEntityLineType, TqdDXFPenEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFLineType, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdDXFLayer, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdDXFGroup, TqdDXFObjectEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFGroupName, TqdDXFGroup)
QD_CLASS_INFO_CREATABLE(TqdDXFTable, TqdDXFGroupName)
QD_CLASS_INFO_CREATABLE(TqdDXFSection, TqdDXFTable)
QD_CLASS_INFO_CREATABLE(TqdDXFBlockRecord, TqdDXFObjectEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFBlockRecords, TqdDXFTable)
QD_CLASS_INFO_CREATABLE(TqdDXFSeqend, TqdDXFObjectEntity)
QD_CLASS_INFO_CREATABLE(TqdCADRasterVariables, TqdDXFObjectEntity)

// ---------------------------------------------------------------- TqdDXFPenEntity

TqdListAutoDeleted* TqdDXFPenEntity::GetProperties() {
  // Adds the line type scale to whatever properties the colour base class lists.
  TqdListAutoDeleted* L = TqdDXFObjectEntityColor::GetProperties();
  L->Add(TqdLineTypeScale::CreateValue(LineTypeScale));
  return L;
}

// The base class gets the first chance. Null or unknown properties return false so that a caller
// can try elsewhere.
bool TqdDXFPenEntity::SetProperty(TqdObject* P) {
  if (TqdDXFObjectEntityColor::SetProperty(P)) return true;
  if (P != nullptr && P->Is<TqdLineTypeScale>()) {
    SetLineTypeScale(static_cast<TqdLineTypeScale*>(P)->GetValue());
    return true;
  }
  return false;
}

// The scale is copied only from another pen entity. Other sources change only what the base class
// copies.
void TqdDXFPenEntity::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntityColor::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFPenEntity>())
    LineTypeScale = static_cast<const TqdDXFPenEntity*>(Source)->LineTypeScale;
}

// An entity with no line pattern at all counts as solid.
bool TqdDXFPenEntity::IsSolidDrawable() const {
  const TqdLines* L = GetLines();
  return L == nullptr || L->IsSolid();
}

// ---------------------------------------------------------------- TqdDXFPenTableItem

void TqdDXFPenTableItem::SetName(const std::string& S) {
  // Setting the same name does nothing. Otherwise the name changes only inside RenameIndexed's
  // callback, the same way table and group names change.
  if (S == Name) return;
  RenameIndexed(this, [&] { Name = S; });
}

std::string TqdDXFPenTableItem::GetDescription() const {
  return Name.empty() ? TqdDXFPenEntity::GetDescription() : Name;
}

// The name goes through SetName, so a rename takes the same path as any other rename.
void TqdDXFPenTableItem::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenEntity::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFPenTableItem>()) {
    SetName(Source->GetName());
    ItemFlags = static_cast<const TqdDXFPenTableItem*>(Source)->ItemFlags;
  }
}

// ---------------------------------------------------------------- TqdDXFObjectEntityLineType

TqdListAutoDeleted* TqdDXFObjectEntityLineType::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFPenEntity::GetProperties();
  // The line type is listed by reference, and only when one is set.
  if (LineType != nullptr) L->AddReference(LineType);
  return L;
}

bool TqdDXFObjectEntityLineType::SetProperty(TqdObject* P) {
  if (TqdDXFPenEntity::SetProperty(P)) return true;
  if (P != nullptr && P->Is<TqdDXFLineType>()) {
    SetLineType(static_cast<TqdDXFLineType*>(P));
    return true;
  }
  return false;
}

void TqdDXFObjectEntityLineType::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenEntity::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFObjectEntityLineType>())
    LineType = static_cast<const TqdDXFObjectEntityLineType*>(Source)->LineType;
}

void TqdDXFObjectEntityLineType::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenEntity::Loaded(AConverter);
  // A line type that is still unset after loading becomes the converter's ByLayer line type.
  if (LineType == nullptr && AConverter != nullptr) LineType = AConverter->LineTypeByName(std::string(sByLayer));
}

TqdLines* TqdDXFObjectEntityLineType::GetLines() const {
  // The entity's own line type is used unless it is ByLayer. ByLayer falls through to the layer's
  // lines, and with no layer, to DefaultLines.
  if (LineType != nullptr && LineType->GetName() != sByLayer) return LineType->GetLines();
  if (Layer != nullptr) return Layer->GetLines();
  return DefaultLines();
}

// ---------------------------------------------------------------- TqdDXFLineType

TqdDXFLineType::TqdDXFLineType() : Lines(std::make_unique<TqdLines>()) {}

TqdDXFLineType::~TqdDXFLineType() = default;

void TqdDXFLineType::SetLineTypeScale(double Value) {
  // Keeps the pattern's scale in step with the item's scale.
  TqdDXFPenTableItem::SetLineTypeScale(Value);
  Lines->SetScale(Value);
}

void TqdDXFLineType::SetName(const std::string& S) {
  std::string N = S;
  // The name is normalised before the base class compares it with the stored one.
  NormalizeLineTypeName(N);
  TqdDXFPenTableItem::SetName(N);
}

void TqdDXFLineType::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFLineType>())
    Lines->Assign(*static_cast<const TqdDXFLineType*>(Source)->Lines);
}

// Calls TqdDXFObjectEntity::Loaded directly, so the Loaded of the classes in between, including
// the ByLayer default, does not run for a line type.
void TqdDXFLineType::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntity::Loaded(AConverter);
  // CONTINUOUS draws plain whatever elements it was given.  The elements go
  // before the pattern is prepared, so no prepared dash survives either.
  if (UpperCaseName(Name) == sContinuous) Lines->ClearElements();
  Lines->BuildPattern(AConverter);
}

// ---------------------------------------------------------------- TqdDXFLayer

TqdDXFLayer::TqdDXFLayer() { ColorCAD = ColorCADLayerDefault; }

TqdListAutoDeleted* TqdDXFLayer::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFPenTableItem::GetProperties();
  // The visibility and locked state are added after the base properties, as values of their own.
  L->Add(TqdLayerVisible::CreateValue(GetVisibility()));
  L->Add(TqdLayerLocked::CreateValue(GetLocked()));
  return L;
}

bool TqdDXFLayer::SetProperty(TqdObject* P) {
  if (TqdDXFPenTableItem::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->Is<TqdLayerVisible>()) {
    SetVisibility(static_cast<TqdLayerVisible*>(P)->GetValue());
    return true;
  }
  if (P->Is<TqdLayerLocked>()) {
    SetLocked(static_cast<TqdLayerLocked*>(P)->GetValue());
    return true;
  }
  return false;
}

// A layer with no line type draws with DefaultLines.
TqdLines* TqdDXFLayer::GetLines() const { return LineType != nullptr ? LineType->GetLines() : DefaultLines(); }

void TqdDXFLayer::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFLayer>()) return;
  const auto* S = static_cast<const TqdDXFLayer*>(Source);
  IsOn = S->IsOn;
  ViewportFrozen = S->ViewportFrozen;
  ExtraFlag = S->ExtraFlag;
  // Plottable is stored as 0 or 1 and is 0 for any layer named DEFPOINTS, whatever the source
  // held.
  Plottable = IsLayerPlottable(S) ? 1 : 0;
}

void TqdDXFLayer::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntity::Loaded(AConverter);
  if (ColorCAD.Color < 0) {
    // A negative colour is the stored form of a switched-off layer.
    ColorCAD.Color = ColorCAD.Color == INT32_MIN ? INT32_MAX : -ColorCAD.Color;
    IsOn = 0;
  }
  if (LineType != nullptr && AConverter != nullptr) {
    const std::string N = UpperCaseName(LineType->GetName());
    // ByLayer and ByBlock mean nothing on a layer itself, so they become Continuous.
    if (N == sByLayer || N == sByBlock) LineType = AConverter->LineTypeByName(std::string(sContinuous));
  }
}

void TqdDXFLayer::SetFrozen(bool Value) noexcept {
  // Sets or clears only the frozen bit; the other item flags are kept.
  ItemFlags = Value ? uint8_t(ItemFlags | FlagFrozen) : uint8_t(ItemFlags & ~FlagFrozen);
}

void TqdDXFLayer::SetLocked(bool Value) noexcept {
  ItemFlags = Value ? uint8_t(ItemFlags | FlagLocked) : uint8_t(ItemFlags & ~FlagLocked);
}

bool IsLayerFrozen(const TqdDXFLayer* Layer) noexcept {
  return Layer != nullptr && (Layer->GetItemFlags() & TqdDXFLayer::FlagFrozen) != 0;
}

bool IsLayerPlottable(const TqdDXFLayer* Layer) {
  // DEFPOINTS never plots, whatever its plottable flag says; the name is compared in upper case.
  return Layer != nullptr && Layer->GetPlottable() != 0 && UpperCaseName(Layer->GetName()) != "DEFPOINTS";
}

// ---------------------------------------------------------------- TqdDXFGroup

TqdDXFGroup::TqdDXFGroup() : Box(EmptyBox) {}

// The destructor frees every child through Clear(true).
TqdDXFGroup::~TqdDXFGroup() { TqdDXFGroup::Clear(true); }

TqdDXFEntity* TqdDXFGroup::GetEntity(int32_t Index) const {
  // Returns nullptr for an index outside 0..GetCount()-1, instead of throwing.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Items[static_cast<std::size_t>(Index)];
}

int32_t TqdDXFGroup::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Items, Entity); }

// Null entities and out-of-range indices are ignored. If the slot held the lead viewport and it is
// replaced, a new lead is chosen from the remaining items.
void TqdDXFGroup::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || Index < 0 || Index >= GetCount()) return;
  TqdDXFEntity*& Slot = Items[static_cast<std::size_t>(Index)];
  const bool LeadGone = Slot == LeadViewport && Entity != LeadViewport;
  Slot = Entity;
  if (LeadGone) LeadViewportRemoved();
}

bool TqdDXFGroup::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  // An Index equal to GetCount() appends.
  if (Entity == nullptr || Index < 0 || Index > GetCount()) return false;
  Items.insert(Items.begin() + Index, Entity);
  return true;
}

TqdDXFEntity* TqdDXFGroup::DeleteEntity(int32_t Index) {
  // If the removed child was the lead viewport, a new lead is chosen from the children that
  // remain.
  TqdDXFEntity* E = TakeChildAt(Items, Index);
  if (E == LeadViewport) LeadViewportRemoved();
  return E;
}

void TqdDXFGroup::Clear(bool FreeItems) {
  // The lead viewport goes with the children, and numbering starts again
  // at 0 for the viewports added afterwards.
  LeadViewport = nullptr;
  SequenceCounter = -1;
  while (!Items.empty()) {
    // Out of the list first, so that a destructor looking at the group never
    // meets the child it is freeing.
    TqdDXFEntity* E = Items.back();
    Items.pop_back();
    if (FreeItems) delete E;
  }
}

int32_t TqdDXFGroup::IndexOfName(const std::string& Name) const {
  int32_t Index = -1;
  // Gives -1 when no child has the name.
  FindChildByName(this, Name, false, Index);
  return Index;
}

void TqdDXFGroup::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntity::Loaded(AConverter);
  UpdateBox();
}

std::unique_ptr<std::vector<void*>> TqdDXFGroup::GetChildren() {
  // A new vector of the child pointers; the children themselves are not copied.
  return std::make_unique<std::vector<void*>>(Items.begin(), Items.end());
}

void TqdDXFGroup::UpdateBox() {
  // Only visible children count. A group with none keeps EmptyBox.
  Box = EmptyBox;
  for (const TqdDXFEntity* E : Items)
    if (E->GetVisible()) UnionBox(Box, E->GetBox());
}

void TqdDXFGroup::IterateItems(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                               const TqdEntityProc& FinishProc) {
  // By index: a callback that removes children ends the walk early instead
  // of reading past the list.
  for (std::size_t I = 0; I < Items.size(); ++I) Items[I]->Iterate(AConverter, EntityProc, FinishProc);
}

void TqdDXFGroup::AddSequenced(TqdDXFEntity* Entity, bool SetOwner) {
  // Only entities that implement IqdSequencedViewport take part; all others return at once.
  auto* V = dynamic_cast<IqdSequencedViewport*>(Entity);
  if (V == nullptr) return;
  // Numbering saturates at INT32_MAX instead of overflowing. After Clear the counter is -1, so the
  // first viewport gets 0.
  if (SequenceCounter < INT32_MAX) ++SequenceCounter;
  V->SetSequence(SequenceCounter);
  if (SetOwner) V->SetOwnerBlock(this);
  if (LeadViewport == nullptr || LeadViewport == Entity) {
    LeadViewport = Entity;
    return;
  }
  // A viewport built in code is added before it is registered, so its
  // handle is still 0: that says nothing about its place, and it must not
  // take number 0 (the sheet) from a viewport that has a handle.
  const uint64_t H = Entity->GetHandle();
  const uint64_t LeadH = LeadViewport->GetHandle();
  // The viewport with the lower handle takes the lead and number 0. A lead with handle 0x50 and
  // sequence 0, plus a new viewport with handle 0x20 and sequence 1, swap: the new one gets 0 and
  // the old one gets 1.
  if (H != 0 && LeadH != 0 && H < LeadH) {
    if (auto* Lead = dynamic_cast<IqdSequencedViewport*>(LeadViewport)) {
      const int32_t N = Lead->GetSequence();
      Lead->SetSequence(V->GetSequence());
      V->SetSequence(N);
    }
    LeadViewport = Entity;
  }
}

// Picks the sequenced viewport with the lowest handle among the children, or nullptr if there is
// none. Sequence numbers are left as they were.
void TqdDXFGroup::LeadViewportRemoved() {
  LeadViewport = nullptr;
  for (TqdDXFEntity* E : Items)
    if (dynamic_cast<IqdSequencedViewport*>(E) != nullptr &&
        (LeadViewport == nullptr || E->GetHandle() < LeadViewport->GetHandle()))
      LeadViewport = E;
}

void TqdDXFGroup::AddCopiesOf(const TqdDXFEntity* Source, TqdDXFConverter* AConverter) {
  if (Source == nullptr) return;
  // Copies are loaded through AConverter if one is given, otherwise through this group's
  // converter. Copies that AddEntity rejects with a negative index are not loaded.
  TqdDXFConverter* Target = AConverter != nullptr ? AConverter : Converter;
  const int32_t N = Source->GetCount();
  for (int32_t I = 0; I < N; ++I) {
    const TqdDXFEntity* Child = Source->GetEntity(I);
    if (Child == nullptr) continue;
    std::unique_ptr<TqdDXFEntity> Copy = CreateEntityOfClass(Child->GetClassInfo());
    Copy->AssignEntity(Child);
    TqdDXFEntity* E = Copy.get();
    if (AddEntity(std::move(Copy)) < 0) continue;
    if (Target != nullptr) Target->Loads(E);
  }
}

void TqdDXFGroup::SortChildren(int32_t (*Compare)(const TqdDXFEntity* A, const TqdDXFEntity* B)) {
  if (Compare == nullptr) return;
  // Stable, so children that compare equal keep their order.
  std::stable_sort(Items.begin(), Items.end(),
                   [Compare](const TqdDXFEntity* A, const TqdDXFEntity* B) { return Compare(A, B) < 0; });
}

void SortEntitiesByHandle(TqdDXFGroup* Group) {
  if (Group != nullptr) Group->SortChildren(CompareByHandle);
}

// ---------------------------------------------------------------- TqdDXFGroupName

void TqdDXFGroupName::SetName(const std::string& S) {
  if (S == Name) return;
  RenameIndexed(this, [&] { Name = S; });
}

std::string TqdDXFGroupName::GetDescription() const {
  return Name.empty() ? TqdDXFGroup::GetDescription() : Name;
}

void TqdDXFGroupName::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFGroup::AssignEntity(Source);
  if (Source != nullptr && Source->Is<TqdDXFGroupName>()) Name = static_cast<const TqdDXFGroupName*>(Source)->Name;
}

TqdListAutoDeleted* TqdDXFGroupName::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFGroup::GetProperties();
  // The name is listed after the base group's properties.
  L->Add(TqdName::CreateValue(Name));
  return L;
}

// ---------------------------------------------------------------- TqdDXFTable

namespace {

// Returns nullptr for items that do not carry the index link. Those items cannot tell the table
// when they are renamed.
TqdNameIndexLink* LinkOf(TqdDXFEntity* E) { return dynamic_cast<TqdNameIndexLink*>(E); }

}  // namespace

// A table's items by name, names compared without regard to case as the
// document compares them (TqdTypeComparer::CmpStr); among equal names the
// items in the order they were filed.  Hashed, so that filing and finding
// take the same time in a table of a hundred thousand layers as in one of
// ten.
class TqdTableNameIndex {
public:
  void Add(const std::string& Name, TqdDXFEntity* Item) {
    // A second item under the same name pushes the previous one into Earlier. Filing A and then B
    // under "0" leaves Last B and Earlier [A].
    TFiled& F = Map[Name];
    if (F.Last != nullptr) F.Earlier.push_back(F.Last);
    F.Last = Item;
  }
  // Whether Item was filed (under Name, else under any name) and is removed.
  bool Remove(std::string_view Name, const TqdDXFEntity* Item) {
    auto It = Map.find(Name);
    if (It == Map.end() || !Unfile(It->second, Item)) {
      // A slow scan over every name, for items whose entry sits under an old name.
      for (It = Map.begin(); It != Map.end() && !Unfile(It->second, Item); ++It) {
      }
      if (It == Map.end()) return false;
    }
    // A name left with no item is erased, so Find never meets an empty entry.
    if (It->second.Last == nullptr) Map.erase(It);
    return true;
  }
  // The item filed last under Name; nullptr for none.
  TqdDXFEntity* Find(std::string_view Name) const {
    const auto It = Map.find(Name);
    return It != Map.end() ? It->second.Last : nullptr;
  }
  template <class F>
  void ForEachItem(F&& Fn) const {
    // Within a name, items come in filing order. The order of the names themselves follows the
    // hash map and is not fixed.
    for (const auto& [Name, Filed] : Map) {
      for (TqdDXFEntity* E : Filed.Earlier) Fn(E);
      Fn(Filed.Last);
    }
  }
  void Clear() { Map.clear(); }

private:
  struct THash {
    using is_transparent = void;
    // Both functors are transparent, so lookups by string_view build no std::string. Hash and
    // equality both ignore case, so names that compare equal also hash alike.
    std::size_t operator()(std::string_view S) const noexcept { return TqdTypeComparer::HashStr(S, false); }
  };
  struct TEqual {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const noexcept {
      return TqdTypeComparer::CmpStr(A, B, false) == 0;
    }
  };
  // The last filed in place: a name filed once needs no list.
  struct TFiled {
    TqdDXFEntity* Last = nullptr;
    std::vector<TqdDXFEntity*> Earlier;
  };
  static bool Unfile(TFiled& F, const TqdDXFEntity* Item) {
    // Removing Last promotes the newest earlier item. With Earlier [A] and Last B, removing B
    // leaves Last A and Earlier empty.
    if (F.Last == Item) {
      F.Last = nullptr;
      if (!F.Earlier.empty()) {
        F.Last = F.Earlier.back();
        F.Earlier.pop_back();
      }
      return true;
    }
    const auto At = std::find(F.Earlier.begin(), F.Earlier.end(), Item);
    if (At == F.Earlier.end()) return false;
    // Removing from Earlier keeps the order of the rest.
    F.Earlier.erase(At);
    return true;
  }
  std::unordered_map<std::string, TFiled, THash, TEqual> Map;
};

TqdDXFTable::TqdDXFTable() = default;

// Also clears the owner link of each indexed item that points at this table.
TqdDXFTable::~TqdDXFTable() { DropNameIndex(); }

void TqdDXFTable::SetName(const std::string& S) {
  if (S != Name) RenameIndexed(this, [&] { Name = S; });
  // Only a named table other than ENTITIES or HEADER keeps an index. Renaming to one of those, or
  // to an empty name, drops it.
  if (!S.empty() && S != "ENTITIES" && S != "HEADER")
    MakeNameIndex();
  else
    DropNameIndex();
}

void TqdDXFTable::MakeNameIndex() {
  if (NameIndex) return;
  NameIndex = std::make_unique<TqdTableNameIndex>();
  // Items added while the table had no index are filed now, in their order,
  // so that among equal names the last child is found.
  for (TqdDXFEntity* E : Items) AddToNameIndex(E);
}

void TqdDXFTable::ClearNameIndex() {
  if (!NameIndex) return;
  NameIndex->ForEachItem([this](TqdDXFEntity* E) {
    TqdNameIndexLink* L = LinkOf(E);
    // Only links that point at this table are cleared.
    if (L != nullptr && L->NameIndexOwner == this) L->NameIndexOwner = nullptr;
  });
  NameIndex->Clear();
}

void TqdDXFTable::DropNameIndex() {
  ClearNameIndex();
  NameIndex.reset();
}

void TqdDXFTable::RebuildNameIndex() {
  if (!NameIndex) return;
  ClearNameIndex();
  for (TqdDXFEntity* E : Items) AddToNameIndex(E);
}

bool TqdDXFTable::AddToNameIndex(TqdDXFEntity* Item) {
  // Returns true when there is no index, since there is nothing to file; returns false only for a
  // null item.
  if (!NameIndex) return true;
  if (Item == nullptr) return false;
  NameIndex->Add(Item->GetName(), Item);
  if (TqdNameIndexLink* L = LinkOf(Item)) L->NameIndexOwner = this;
  return true;
}

int32_t TqdDXFTable::RemoveFromNameIndex(const TqdDXFEntity* Item) {
  // Returns -1 for no index, a null item, or an item that was not filed, and 0 after a removal.
  if (!NameIndex || Item == nullptr) return -1;
  // The entry is normally filed under the item's present name: the index
  // looks there first, then anywhere (an item without link may have been
  // renamed).
  if (!NameIndex->Remove(Item->GetName(), Item)) return -1;
  TqdNameIndexLink* L = LinkOf(const_cast<TqdDXFEntity*>(Item));
  if (L != nullptr && L->NameIndexOwner == this) L->NameIndexOwner = nullptr;
  return 0;
}

bool TqdDXFTable::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || Index < 0 || Index > GetCount()) return false;
  // SEQEND entities are refused outright. Viewports are numbered without being given this table as
  // owner.
  if (Entity->GetEntType() == ceSeqend) return false;
  AddSequenced(Entity, false);
  AddToNameIndex(Entity);
  // The checks above match the base class's, so the index entry and the list entry are added
  // together.
  return TqdDXFGroupName::InsertEntity(Index, Entity);
}

void TqdDXFTable::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || Index < 0 || Index >= GetCount()) return;
  // The old item is unfiled before the new one is filed, so a slot replaced by itself ends up
  // filed once.
  RemoveFromNameIndex(GetEntity(Index));
  TqdDXFGroupName::SetEntity(Index, Entity);
  AddToNameIndex(Entity);
}

TqdDXFEntity* TqdDXFTable::DeleteEntity(int32_t Index) {
  TqdDXFEntity* E = TqdDXFGroupName::DeleteEntity(Index);
  if (E != nullptr) RemoveFromNameIndex(E);
  return E;
}

void TqdDXFTable::Clear(bool FreeItems) {
  // The index goes first: it must never name a freed item.
  ClearNameIndex();
  TqdDXFGroupName::Clear(FreeItems);
}

TqdDXFEntity* TqdDXFTable::FindEntByName(const std::string& AName) const {
  // Without an index, the search falls back to the base class.
  if (!NameIndex) return TqdDXFGroupName::FindEntByName(AName);
  for (int Pass = 0; Pass < 2; ++Pass) {
    TqdDXFEntity* E = NameIndex->Find(AName);
    if (E == nullptr) return nullptr;
    // An item renamed behind the index's back (one without link) leaves an
    // entry under its old name: the index is filed again from the items.
    if (TqdTypeComparer::CmpStr(E->GetName(), AName, false) == 0) return E;
    // The index is rebuilt at most once per lookup. If the name still does not match, the result
    // is nullptr.
    if (Pass == 0) const_cast<TqdDXFTable*>(this)->RebuildNameIndex();
  }
  return nullptr;
}

void TqdDXFTable::AssignEntity(const TqdDXFEntity* Source) {
  // Only the base group's data is copied; the name index is not rebuilt here.
  TqdDXFGroupName::AssignEntity(Source);
}

// ---------------------------------------------------------------- TqdDXFSection

void TqdDXFSection::RegisterInConverter(TqdDXFConverter*) {}

bool TqdDXFSection::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  // Layouts are kept in LAYOUTS and draw-order tables in the document's
  // list of them: the section takes note without holding either.
  if (Entity != nullptr && (Entity->Is<TqdDXFLayout>() || Entity->Is<TqdDXFSortEntsTable>())) return true;
  return TqdDXFTable::InsertEntity(Index, Entity);
}

// ---------------------------------------------------------------- TqdDXFBlockRecord

TqdDXFBlockRecord::TqdDXFBlockRecord() {
  // A record is made only by its block, through the TFromBlock constructor.
  throw Exception(std::string("Cannot create ") + ClassName() + " directly");
}

TqdDXFBlockRecord::TqdDXFBlockRecord(TFromBlock, TqdDXFBlock* Owner) noexcept : Block(Owner) {}

TqdDXFBlockRecord::~TqdDXFBlockRecord() { Block = nullptr; }

// The name lives on the block: with no block it is empty, and SetName does nothing.
std::string TqdDXFBlockRecord::GetName() const { return Block != nullptr ? Block->GetName() : std::string(); }

void TqdDXFBlockRecord::SetName(const std::string& S) {
  if (Block != nullptr) Block->SetName(S);
}

std::string TqdDXFBlockRecord::GetDescription() const {
  std::string N = GetName();
  return N.empty() ? TqdDXFObjectEntity::GetDescription() : N;
}

// ---------------------------------------------------------------- TqdDXFBlockRecords

TqdDXFBlockRecords::TqdDXFBlockRecords() { TqdDXFTable::SetName(std::string(TableNames[tiBlockRecords])); }

// BLOCKS is read from the converter each time. It is nullptr without a converter or when that
// table is not a TqdDXFTable.
TqdDXFTable* TqdDXFBlockRecords::GetBlocks() const {
  if (Converter == nullptr) return nullptr;
  return dynamic_cast<TqdDXFTable*>(Converter->GetTable(tiBlocks));
}

namespace {

TqdDXFEntity* RecordOf(TqdDXFEntity* E) {
  auto* B = dynamic_cast<TqdDXFBlock*>(E);
  return B != nullptr ? B->GetBlockRecord() : nullptr;
}

TqdDXFBlock* BlockOf(const TqdDXFEntity* E) {
  auto* R = dynamic_cast<const TqdDXFBlockRecord*>(E);
  return R != nullptr ? R->GetBlock() : nullptr;
}

}  // namespace

// Block records are a view over BLOCKS: count, lookup and index all go through the blocks and
// their records, and nothing is stored here.
int32_t TqdDXFBlockRecords::GetCount() const {
  const TqdDXFTable* B = GetBlocks();
  return B != nullptr ? B->GetCount() : 0;
}

TqdDXFEntity* TqdDXFBlockRecords::GetEntity(int32_t Index) const {
  const TqdDXFTable* B = GetBlocks();
  return B != nullptr ? RecordOf(B->GetEntity(Index)) : nullptr;
}

TqdDXFEntity* TqdDXFBlockRecords::FindEntByName(const std::string& AName) const {
  const TqdDXFTable* B = GetBlocks();
  return B != nullptr ? RecordOf(B->FindEntByName(AName)) : nullptr;
}

int32_t TqdDXFBlockRecords::IndexOfName(const std::string& AName) const {
  const TqdDXFTable* B = GetBlocks();
  return B != nullptr ? B->IndexOfName(AName) : -1;
}

int32_t TqdDXFBlockRecords::IndexOfEntity(const TqdDXFEntity* Entity) const {
  const TqdDXFTable* B = GetBlocks();
  const TqdDXFBlock* Block = BlockOf(Entity);
  return B != nullptr && Block != nullptr ? B->IndexOfEntity(Block) : -1;
}

int32_t TqdDXFBlockRecords::AddEntity(TqdDXFEntity* Entity) {
  TqdDXFTable* B = GetBlocks();
  TqdDXFBlock* Block = BlockOf(Entity);
  // The record's block is what gets filed in BLOCKS. The result is -1 when there is no BLOCKS
  // table or the entity is not a record with a block.
  return B != nullptr && Block != nullptr ? B->AddEntity(Block) : -1;
}

bool TqdDXFBlockRecords::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  TqdDXFTable* B = GetBlocks();
  TqdDXFBlock* Block = BlockOf(Entity);
  return B != nullptr && Block != nullptr && B->InsertEntity(Index, Block);
}

void TqdDXFBlockRecords::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  TqdDXFTable* B = GetBlocks();
  TqdDXFBlock* Block = BlockOf(Entity);
  if (B != nullptr && Block != nullptr) B->SetEntity(Index, Block);
}

TqdDXFEntity* TqdDXFBlockRecords::DeleteEntity(int32_t Index) {
  TqdDXFTable* B = GetBlocks();
  // Removes the block from BLOCKS and hands back its record.
  return B != nullptr ? RecordOf(B->DeleteEntity(Index)) : nullptr;
}

// ---------------------------------------------------------------- external-reference layers

namespace {

// The block of BLOCKS in Doc that holds Entity as a child.
TqdDXFBlock* BlockHolding(TqdDXFConverter* Doc, const TqdDXFEntity* Entity) {
  // A linear scan of every block in BLOCKS; the first block that holds the entity wins.
  if (Doc == nullptr || Entity == nullptr) return nullptr;
  const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  if (Blocks == nullptr) return nullptr;
  for (TqdDXFEntity* E : Blocks->GetItems())
    if (auto* B = dynamic_cast<TqdDXFBlock*>(E); B != nullptr && B->IndexOfEntity(Entity) >= 0) return B;
  return nullptr;
}

}  // namespace

// For a layer in an external-reference document, finds the matching layer in the top document's
// LAYERS. Layer "0" keeps its name. Any other name gets its block's name as a prefix: block "PLAN"
// and layer "WALLS" give "PLAN|WALLS". The result is nullptr when no layer of that name exists.
TqdDXFLayer* GetXrefLayer(const TqdDXFLayer* Layer) {
  if (Layer == nullptr) return nullptr;
  TqdDXFConverter* Doc = Layer->GetConverter();
  if (Doc == nullptr || !Doc->GetIsXrefDocument()) return nullptr;
  // Up to the document without parent; a loop of parents ends the climb.
  TqdDXFConverter* Root = Doc;
  // Every document visited so far. Meeting one again stops the climb at the last new parent.
  std::vector<const TqdDXFConverter*> Seen{Doc};
  while (Root->GetParentDocument() != nullptr) {
    TqdDXFConverter* P = Root->GetParentDocument();
    if (std::find(Seen.begin(), Seen.end(), P) != Seen.end()) break;
    Seen.push_back(P);
    Root = P;
  }
  std::string Key = Layer->GetName();
  if (Key != "0") {
    // The external-reference entity is a block or the child of one in the
    // parent document's BLOCKS.
    TqdDXFEntity* Owner = Doc->GetXrefOwner();
    TqdDXFBlock* B = dynamic_cast<TqdDXFBlock*>(Owner);
    if (B == nullptr && Owner != nullptr) {
      // The owner's own converter, if it has one, otherwise the parent document.
      TqdDXFConverter* Host = Owner->GetConverter() != nullptr ? Owner->GetConverter() : Doc->GetParentDocument();
      B = BlockHolding(Host, Owner);
    }
    if (B != nullptr) Key = B->GetName() + "|" + Key;
  }
  // The lookup ignores case because LAYERS is a table with a name index.
  TqdDXFGroup* Layers = Root->GetTable(tiLayers);
  return Layers != nullptr ? dynamic_cast<TqdDXFLayer*>(Layers->FindEntByName(Key)) : nullptr;
}

}  // namespace qd
