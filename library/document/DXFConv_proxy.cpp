// Proxy entities.

#include "document/DXFConv_proxy.h"

#include "document/DXFConv_routines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFProxy, TqdDXFPenLine)

TqdDXFProxy::TqdDXFProxy() : Box(EmptyBox) {}

TqdDXFProxy::~TqdDXFProxy() {
  while (!Children.empty()) {
    TqdDXFEntity* E = Children.back();
    Children.pop_back();
    delete E;
  }
}

TqdDXFEntity* TqdDXFProxy::GetEntity(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Children[static_cast<std::size_t>(Index)];
}

bool TqdDXFProxy::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || Index < 0 || Index > GetCount()) return false;
  Children.insert(Children.begin() + Index, Entity);
  return true;
}

void TqdDXFProxy::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Entity == nullptr || Index < 0 || Index >= GetCount()) return;
  Children[static_cast<std::size_t>(Index)] = Entity;
}

void TqdDXFProxy::Clear(bool FreeItems) {
  TqdDXFPenLine::Clear(FreeItems);
  while (!Children.empty()) {
    TqdDXFEntity* E = Children.back();
    Children.pop_back();
    if (FreeItems) delete E;
  }
}

int32_t TqdDXFProxy::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                             const TqdEntityProc& FinishProc) {
  return IterateAlwaysExpanded(EntityProc, FinishProc, [&] {
    for (std::size_t I = 0; I < Children.size(); ++I) Children[I]->Iterate(AConverter, EntityProc, FinishProc);
  });
}

void TqdDXFProxy::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenLine::Loaded(AConverter);
  Box = EmptyBox;
  for (const TqdDXFEntity* E : Children)
    if (E->GetVisible()) UnionBox(Box, E->GetBox());
}

}  // namespace qd
