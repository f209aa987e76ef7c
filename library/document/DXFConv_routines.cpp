// Document-wide routines.

#include "document/DXFConv_routines.h"

#include <initializer_list>

#include "document/DXFConv.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction.h"
#include "rendering/qdLines.h"

namespace qd {

TqdLines* DefaultLines() {
  static TqdLines Lines;
  return &Lines;
}

// ---------------------------------------------------------------- names

std::string UpperCaseName(std::string_view Name) {
  std::string R(Name);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return R;
}

bool NormalizeLineTypeName(std::string& Name) {
  if (Name.empty()) return false;
  const std::string U = UpperCaseName(Name);
  for (std::string_view Known : {sByLayer, sContinuous, sByBlock}) {
    if (U == Known) {
      Name = std::string(Known);
      return true;
    }
  }
  return false;
}

bool FindChildByName(const TqdDXFEntity* Group, std::string_view Name, bool CaseSensitive, int32_t& Index) {
  Index = -1;
  if (Group == nullptr) return false;
  for (int32_t I = Group->GetCount() - 1; I >= 0; --I) {
    const TqdDXFEntity* E = Group->GetEntity(I);
    if (E != nullptr && CompareStrings(E->GetDescription(), Name, CaseSensitive) == 0) {
      Index = I;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- handles

void SwapHandles(TqdDXFEntity* A, TqdDXFEntity* B) {
  if (A == nullptr || B == nullptr) return;
  const uint64_t H = A->GetHandle();
  A->SetHandle(B->GetHandle());
  B->SetHandle(H);
}

void ClearHandlesRecursive(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  Entity->SetHandle(0);
  const int32_t N = Entity->GetCount();
  for (int32_t I = 0; I < N; ++I) ClearHandlesRecursive(Entity->GetEntity(I));
}

int32_t CompareByHandle(const TqdDXFEntity* A, const TqdDXFEntity* B) {
  return CompareUInt64(A->GetHandle(), B->GetHandle());
}

int32_t CompareByElevation(const TqdDXFEntity* A, const TqdDXFEntity* B) {
  const TFRect BA = A->GetBox();
  const TFRect BB = B->GetBox();
  const double D = (BA.Z1() + BA.Z2()) - (BB.Z1() + BB.Z2());
  if (D > 1e-6) return 1;
  if (D < -1e-6) return -1;
  return 0;
}

// ---------------------------------------------------------------- boxes

void UnionBox(TFRect& Box, const TFRect& Other) noexcept {
  if (IsBadBox(Other) != 0) return;
  ExpandBox(Box, Other.TopLeft);
  ExpandBox(Box, Other.BottomRight);
}

// ---------------------------------------------------------------- classes

std::unique_ptr<TqdDXFEntity> CreateEntityOfClass(const TClassInfo& Info) {
  if (Info.Factory == nullptr)
    throw EArgumentError(std::string("The class ") + Info.Name + " cannot be created from its class record");
  std::unique_ptr<TObject> Obj(Info.Create());
  auto* E = dynamic_cast<TqdDXFEntity*>(Obj.get());
  if (E == nullptr) throw EArgumentError(std::string("The class ") + Info.Name + " is not an entity class");
  Obj.release();
  return std::unique_ptr<TqdDXFEntity>(E);
}

void InitializeDocumentClasses() {
  TqdGlobalqdTypes& Types = PropertyTypes();
  // The document's own classes and those of the table items made with it.
  const std::initializer_list<const TClassInfo*> Classes{
      &TqdDXFEntity::StaticClassInfo(),          &TqdDXFObjectEntity::StaticClassInfo(),
      &TqdDXFObjectEntityColor::StaticClassInfo(), &TqdDXFPenEntity::StaticClassInfo(),
      &TqdDXFPenTableItem::StaticClassInfo(),    &TqdDXFObjectEntityLineType::StaticClassInfo(),
      &TqdDXFLineType::StaticClassInfo(),        &TqdDXFLayer::StaticClassInfo(),
      &TqdDXFStyle::StaticClassInfo(),           &TqdDXFDimensionStyle::StaticClassInfo(),
      &TqdDXFGroup::StaticClassInfo(),           &TqdDXFGroupName::StaticClassInfo(),
      &TqdDXFTable::StaticClassInfo(),           &TqdDXFSection::StaticClassInfo(),
      &TqdDXFBlockRecord::StaticClassInfo(),     &TqdDXFBlockRecords::StaticClassInfo(),
      &TqdDXFBlock::StaticClassInfo(),           &TqdDXFLayout::StaticClassInfo(),
      &TqdDXFVport::StaticClassInfo(),           &TqdDXFSeqend::StaticClassInfo(),
      &TqdCADRasterVariables::StaticClassInfo(), &TqdDXFPenLine::StaticClassInfo(),
      &TqdDXFProxy::StaticClassInfo(),           &TqdDXFConverter::StaticClassInfo(),
  };
  for (const TClassInfo* Info : Classes) RegisterPropertyClass(Types, *Info);
}

const TClassInfo* FindEntityClass(std::string_view TypeName) {
  const TClassInfo* Info = PropertyTypes().Find(TypeName);
  if (Info == nullptr || !Info->InheritsFrom(TqdDXFEntity::StaticClassInfo())) return nullptr;
  return Info;
}

}  // namespace qd
