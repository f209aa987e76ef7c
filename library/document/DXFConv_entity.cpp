// The entity base and its object layers.

#include "document/DXFConv_entity.h"

#include "document/DXFConv_converter.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_tables.h"
#include "foundation/qdFunction.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFEntity, TqdListObject)
QD_CLASS_INFO_CREATABLE(TqdDXFObjectEntity, TqdDXFEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFObjectEntityColor, TqdDXFObjectEntity)

// ---------------------------------------------------------------- TqdDXFEntity

TqdDXFEntity::TqdDXFEntity() = default;

// Leaving the owner's list here means that list never keeps a pointer to a destroyed entity.
TqdDXFEntity::~TqdDXFEntity() { LeaveEntityList(); }

void TqdDXFEntity::LeaveEntityList() {
  if (FListOwner != nullptr) FListOwner->UnregisterEntity(this);
}

// Each level calls its base first and then appends its own values, so a derived class's list holds
// the base's properties ahead of its own.
TqdListAutoDeleted* TqdDXFEntity::GetProperties() {
  TqdListAutoDeleted* L = TqdListObject::GetProperties();
  L->Add(TqdLineWeight::CreateValue(GetLineWeight()));
  return L;
}

// The base gets P first, so each kind of property is taken by the first level that knows it, and
// the result tells the caller whether any level used it.
bool TqdDXFEntity::SetProperty(TqdObject* P) {
  if (TqdListObject::SetProperty(P)) return true;
  if (P != nullptr && P->Is<TqdLineWeight>()) {
    SetLineWeight(static_cast<TqdLineWeight*>(P)->GetValue());
    return true;
  }
  return false;
}

// The base entity has no children, no extended data and no stored attributes, so these defaults
// report nothing and ignore every value; subclasses override the ones they keep.
bool TqdDXFEntity::BeginExtData(TqdCADExtendedData*) { return false; }
void TqdDXFEntity::EndExtData(TqdCADExtendedData*) {}
TqdDXFEntity* TqdDXFEntity::GetEntity(int32_t) const { return nullptr; }
bool TqdDXFEntity::BuildInternalGroup(TqdDXFConverter*) { return false; }
TqdLines* TqdDXFEntity::GetLines() const { return DefaultLines(); }

// A frozen or hidden layer hides the entity whatever its own flag says; an entity without a layer
// goes by its own flag alone.
bool TqdDXFEntity::GetVisibility() const {
  const TqdDXFLayer* L = GetLayer();
  if (L != nullptr && (IsLayerFrozen(L) || !L->GetVisibility())) return false;
  return GetVisible();
}

void TqdDXFEntity::RegisterInConverter(TqdDXFConverter* Converter) {
  if (Converter != nullptr) Converter->RegisterEntity(this);
}

int32_t TqdDXFEntity::Iterate(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                              const TqdEntityProc&) {
  // An entity without children hands only itself to EntityProc, and the second procedure is not
  // used at this level. The result is 0 when the entity lies outside the clip box or no procedure
  // is given.
  if (!IsInClipBox(Converter) || !EntityProc) return 0;
  return EntityProc(this);
}

bool TqdDXFEntity::IsInClipBox(TqdDXFConverter*) const { return true; }
void TqdDXFEntity::Loaded(TqdDXFConverter*) {}
void TqdDXFEntity::SetColorCAD(const TqdColorCAD&) {}
void TqdDXFEntity::SetConverter(TqdDXFConverter*) {}
void TqdDXFEntity::SetExtrusion(const TFPoint&) {}
void TqdDXFEntity::SetEntity(int32_t, TqdDXFEntity*) {}
void TqdDXFEntity::SetHandle(uint64_t) {}
void TqdDXFEntity::SetLayer(TqdDXFLayer*) {}
void TqdDXFEntity::SetFlagBits8To11(uint16_t) {}
void TqdDXFEntity::SetFlagBits12To15(uint16_t) {}
void TqdDXFEntity::SetLineType(TqdDXFLineType*) {}
void TqdDXFEntity::SetLineTypeScale(double) {}
void TqdDXFEntity::SetLineWeight(double) {}
void TqdDXFEntity::SetFlagBit4(bool) {}
void TqdDXFEntity::SetName(const std::string&) {}
void TqdDXFEntity::SetSpareDouble(double) {}
void TqdDXFEntity::SetSpareValue(int32_t) {}
void TqdDXFEntity::SetVisibility(bool) {}
void TqdDXFEntity::SetVisible(bool) {}

// Only the line weight and the line-type scale are copied here, through the virtual accessors, so
// a class whose setters do nothing keeps neither.
void TqdDXFEntity::AssignEntity(const TqdDXFEntity* Source) {
  if (Source == nullptr) return;
  SetLineWeight(Source->GetLineWeight());
  SetLineTypeScale(Source->GetLineTypeScale());
}

void TqdDXFEntity::Clear(bool) {}
// The base InsertEntity refuses every entity, so here the result is -1 unless a subclass accepts
// inserts.
int32_t TqdDXFEntity::AddEntity(TqdDXFEntity* Entity) { return AddEntityAtEnd(Entity); }
TqdDXFEntity* TqdDXFEntity::DeleteEntity(int32_t) { return nullptr; }
int32_t TqdDXFEntity::IndexOfEntity(const TqdDXFEntity*) const { return -1; }
int32_t TqdDXFEntity::IndexOfName(const std::string&) const { return -1; }
bool TqdDXFEntity::InsertEntity(int32_t, TqdDXFEntity*) { return false; }

TqdDXFEntity* TqdDXFEntity::FindEntByName(const std::string& Name) const {
  const int32_t I = IndexOfName(Name);
  return I < 0 ? nullptr : GetEntity(I);
}

void TqdDXFEntity::EmptyNotify() {}

std::string TqdDXFEntity::GetDescription() const { return GetEntityKindName(this, 6); }

bool TqdDXFEntity::GetExtData(TqdCADExtendedData*) { return false; }

// A bad box yields no points. Otherwise the two opposite corners come first, and All adds the
// other six for all eight.
void EnumBoxCorners(const TFRect& Box, bool All, const TqdFPointMethod& Proc) {
  if (!Proc.IsAssigned() || IsBadBox(Box) != 0) return;
  const double X1 = Box.Left(), Y1 = Box.Top(), Z1 = Box.Z1();
  const double X2 = Box.Right(), Y2 = Box.Bottom(), Z2 = Box.Z2();
  Proc(TFPoint{X1, Y1, Z1});
  Proc(TFPoint{X2, Y2, Z2});
  if (All) {
    Proc(TFPoint{X1, Y1, Z2});
    Proc(TFPoint{X1, Y2, Z1});
    Proc(TFPoint{X1, Y2, Z2});
    Proc(TFPoint{X2, Y1, Z1});
    Proc(TFPoint{X2, Y1, Z2});
    Proc(TFPoint{X2, Y2, Z1});
  }
}

// The result is false on every path at this level; the points go only through Proc.
bool TqdDXFEntity::EnumPoints(bool All, TqdFPointMethod Proc) {
  if (Proc.IsAssigned()) EnumBoxCorners(GetBox(), All, Proc);
  return false;
}

void TqdDXFEntity::SetSpareValue2(int32_t) {}
void TqdDXFEntity::SetDefaultLineWeight(int32_t) {}

int32_t TqdDXFEntity::AddEntity(std::unique_ptr<TqdDXFEntity> Entity) {
  const int32_t Index = AddEntity(Entity.get());
  // Ownership passes only when the add succeeds; otherwise the unique_ptr still deletes the entity
  // on return.
  if (Index >= 0) Entity.release();  // the container owns it now
  return Index;
}

int32_t TqdDXFEntity::AddEntityAtEnd(TqdDXFEntity* Entity) {
  // The index taken before inserting is the end position, so a count of 3 puts the new child at
  // index 3.
  const int32_t Index = GetCount();
  return InsertEntity(Index, Entity) ? Index : -1;
}

bool TqdDXFEntity::RemoveEntity(TqdDXFEntity* Entity) {
  bool Removed = false;
  // The search repeats until nothing is found, so every occurrence goes: an entity held at indices
  // 1 and 4 takes two passes and returns true.
  for (int32_t I = IndexOfEntity(Entity); I >= 0; I = IndexOfEntity(Entity)) {
    const int32_t Before = GetCount();
    DeleteEntity(I);
    // A container whose DeleteEntity keeps the child would loop forever.
    if (GetCount() >= Before) break;
    Removed = true;
  }
  return Removed;
}

// A linear scan that returns the first child with the handle and skips nullptr children.
int32_t TqdDXFEntity::IndexOfHandle(uint64_t AHandle) const {
  const int32_t N = GetCount();
  for (int32_t I = 0; I < N; ++I) {
    const TqdDXFEntity* E = GetEntity(I);
    if (E != nullptr && E->GetHandle() == AHandle) return I;
  }
  return -1;
}

TqdDXFEntity* TqdDXFEntity::FindEntByHandle(uint64_t AHandle) const {
  const int32_t I = IndexOfHandle(AHandle);
  return I < 0 ? nullptr : GetEntity(I);
}

int32_t TqdDXFEntity::GetColor() const { return static_cast<int32_t>(ColorCADToColor(GetColorCAD(), nullptr)); }

void TqdDXFEntity::SetColor(int32_t Value) {
  TqdColorCAD C = GetColorCAD();
  // The conversion starts from the current colour record, so any part of it that ColorToColorCAD
  // leaves alone keeps its value.
  ColorToColorCAD(static_cast<TColor>(Value), nullptr, C);
  SetColorCAD(C);
}

void TqdDXFEntity::SetLineTypeObject(TObject* Obj) {
  // Nullptr or any object that is not a line type clears the line type.
  SetLineType(Obj != nullptr && Obj->Is<TqdDXFLineType>() ? static_cast<TqdDXFLineType*>(Obj) : nullptr);
}

// This opens a group of application data named "ACAD" with the keyword and a "{" (code 1002);
// WriteExtDataEnd must follow to close it with "}".
void TqdDXFEntity::WriteExtDataHeader(TqdCADExtendedData* Data, std::string_view Keyword) {
  if (Data == nullptr) return;
  Data->AddString(1001, "ACAD");
  Data->AddString(1000, Keyword);
  Data->AddString(1002, "{");
}

void TqdDXFEntity::WriteExtDataEnd(TqdCADExtendedData* Data) {
  if (Data != nullptr) Data->AddString(1002, "}");
}

// ---------------------------------------------------------------- TqdDXFObjectEntity

TqdDXFObjectEntity::TqdDXFObjectEntity() = default;

// The destructor uses the ownership flag recorded when the group was built.
TqdDXFObjectEntity::~TqdDXFObjectEntity() { ReleaseInternalGroup(InternalGroupOwnsItems); }

TqdListAutoDeleted* TqdDXFObjectEntity::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFEntity::GetProperties();
  L->Add(TqdHandle::CreateValue(Handle));
  // The handle is always listed, but the layer only when one is set.
  if (Layer != nullptr) L->AddReference(Layer);
  return L;
}

bool TqdDXFObjectEntity::SetProperty(TqdObject* P) {
  if (TqdDXFEntity::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->Is<TqdDXFLayer>()) {
    SetLayer(static_cast<TqdDXFLayer*>(P));
    return true;
  }
  if (P->Is<TqdLayerName>()) {
    // A layer name is still reported as taken when there is no converter or the name is unknown,
    // and the layer then stays unchanged.
    if (Converter != nullptr) {
      if (TqdDXFLayer* L = Converter->LayerByName(static_cast<TqdLayerName*>(P)->GetValue())) SetLayer(L);
    }
    return true;
  }
  return false;
}

void TqdDXFObjectEntity::ReleaseInternalGroup(bool OwnsItems) {
  TqdDXFGroup* G = InternalGroup;
  if (G == nullptr) return;
  // The pointer is cleared first, so the entity never refers to a group that is being torn down.
  InternalGroup = nullptr;
  if (OwnsItems) {
    for (int32_t I = G->GetCount() - 1; I >= 0; --I) delete G->DeleteEntity(I);
  }
  // The group never frees items it does not own: they are taken out first.
  while (G->GetCount() > 0) G->DeleteEntity(G->GetCount() - 1);
  G->Clear(false);
  delete G;
}

void TqdDXFObjectEntity::FreeInternalGroup() {
  if (!UsesInternalGroup()) return;
  // This asks OwnsInternalGroupItems again instead of using the flag recorded at build time.
  ReleaseInternalGroup(OwnsInternalGroupItems());
}

bool TqdDXFObjectEntity::BuildInternalGroup(TqdDXFConverter* AConverter) {
  if (!UsesInternalGroup()) return false;
  // The order matters: the old group is freed, a new one is made, the ownership flag is recorded
  // for the destructor, and then the group is filled.
  FreeInternalGroup();
  InternalGroup = new TqdDXFGroup();
  InternalGroupOwnsItems = OwnsInternalGroupItems();
  return FillInternalGroup(AConverter);
}

bool TqdDXFObjectEntity::FillInternalGroup(TqdDXFConverter*) {
  if (InternalGroup == nullptr) return false;
  // A group that already has items is left as it is, and children with handle 0 are never added.
  if (InternalGroup->GetCount() > 0) return true;
  const int32_t N = GetCount();
  for (int32_t I = 0; I < N; ++I) {
    TqdDXFEntity* E = GetEntity(I);
    if (E != nullptr && E->GetHandle() != 0) InternalGroup->AddEntity(E);
  }
  return InternalGroup->GetCount() > 0;
}

void TqdDXFObjectEntity::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFEntity::Loaded(AConverter);
  // The base step runs first, then SetConverter registers the entity in the converter's list.
  SetConverter(AConverter);
}

void TqdDXFObjectEntity::SetConverter(TqdDXFConverter* AConverter) {
  // Setting the same converter again is a no-op, so an entity is never registered twice; otherwise
  // it leaves its old list before joining the new one.
  if (AConverter == Converter) return;
  LeaveEntityList();
  Converter = AConverter;
  if (AConverter != nullptr) AConverter->RegisterEntityInList(this);
}

void TqdDXFObjectEntity::SetFlagBits8To11(uint16_t W) {
  // For example, a word 0x1234 and W 0xABCD give 0x1034 | 0x0B00 = 0x1B34. Only bits 8 to 11
  // change.
  ObjectFlagWord = uint16_t((ObjectFlagWord & 0xF0FFu) | (W & 0x0F00u));
}

void TqdDXFObjectEntity::SetFlagBits12To15(uint16_t W) {
  // For example, a word 0x1234 and W 0xABCD give 0x0234 | 0xA000 = 0xA234.
  ObjectFlagWord = uint16_t((ObjectFlagWord & 0x0FFFu) | (W & 0xF000u));
}

void TqdDXFObjectEntity::SetFlagBit4(bool B) {
  ObjectFlags = B ? uint8_t(ObjectFlags | FlagSpareBit4) : uint8_t(ObjectFlags & ~FlagSpareBit4);
}

void TqdDXFObjectEntity::SetVisible(bool Value) {
  // Visible is stored inverted: true clears FlagInvisible.
  ObjectFlags = Value ? uint8_t(ObjectFlags & ~FlagInvisible) : uint8_t(ObjectFlags | FlagInvisible);
}

void TqdDXFObjectEntity::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFEntity::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFObjectEntity>()) return;
  const auto* S = static_cast<const TqdDXFObjectEntity*>(Source);
  // The converter goes through SetConverter so that this entity joins that converter's list; the
  // layer pointer is shared, and the handle is not copied.
  SetConverter(S->GetConverter());
  Layer = S->Layer;
  ObjectFlags = S->ObjectFlags;
  ObjectFlagWord = S->ObjectFlagWord;
}

// ---------------------------------------------------------------- TqdDXFObjectEntityColor

TqdDXFObjectEntityColor::TqdDXFObjectEntityColor() : ColorCAD(DefaultHeadVars.CECOLOR) {}

TqdListAutoDeleted* TqdDXFObjectEntityColor::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFObjectEntity::GetProperties();
  L->Add(TqdCADColor::CreateValue(ColorCAD));
  return L;
}

bool TqdDXFObjectEntityColor::SetProperty(TqdObject* P) {
  if (TqdDXFObjectEntity::SetProperty(P)) return true;
  if (P != nullptr && P->Is<TqdCADColor>()) {
    SetColorCAD(static_cast<TqdCADColor*>(P)->GetValue());
    return true;
  }
  return false;
}

void TqdDXFObjectEntityColor::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntity::AssignEntity(Source);
  // The colour is copied only from a source that keeps one, so copying from a plain object entity
  // leaves this entity's colour unchanged.
  if (Source != nullptr && Source->Is<TqdDXFObjectEntityColor>())
    ColorCAD = static_cast<const TqdDXFObjectEntityColor*>(Source)->ColorCAD;
}

// ---------------------------------------------------------------- free routines

void CopyEntityAndHandle(TqdDXFEntity* Target, const TqdDXFEntity* Source) {
  if (Target == nullptr || Source == nullptr) return;
  // AssignEntity leaves the handle alone, so it is set here as a separate step.
  Target->AssignEntity(Source);
  Target->SetHandle(Source->GetHandle());
}

void LoadEntity(TqdDXFEntity* Entity, TqdDXFConverter* Converter) {
  if (Entity == nullptr) return;
  // The entity is registered before Loaded runs, so Loaded sees it already known to the converter.
  Entity->RegisterInConverter(Converter);
  Entity->Loaded(Converter);
}

}  // namespace qd
