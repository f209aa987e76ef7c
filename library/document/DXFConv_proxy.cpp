// Proxy entities and flat polygon records.

#include "document/DXFConv_proxy.h"
#include "document/DXFConv_children.h"

#include <algorithm>
#include <limits>

#include "document/DXFConv_routines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFProxy, TqdDXFPenLine)

namespace {

// How many proxy walks are open at the moment (one thread walks).
int32_t OpenProxyWalks = 0;

// Counts an open walk and marks the proxy as walked for the guard's
// lifetime.
class TProxyWalkMark {
public:
  explicit TProxyWalkMark(bool& Flag) noexcept : Flag(Flag) {
    Flag = true;
    ++OpenProxyWalks;
  }
  ~TProxyWalkMark() {
    --OpenProxyWalks;
    Flag = false;
  }
  TProxyWalkMark(const TProxyWalkMark&) = delete;
  TProxyWalkMark& operator=(const TProxyWalkMark&) = delete;

private:
  bool& Flag;
};

}  // namespace

// ---------------------------------------------------------------- TqdDXFProxy

TqdDXFProxy::TqdDXFProxy() : Box(EmptyBox) {}

TqdDXFProxy::~TqdDXFProxy() { FreeEntities(Children); }

void TqdDXFProxy::FreeEntities(std::vector<TqdDXFEntity*>& List) {
  std::vector<TqdDXFEntity*> Pending;
  Pending.swap(List);
  while (!Pending.empty()) {
    TqdDXFEntity* E = Pending.back();
    Pending.pop_back();
    // A child proxy hands its children over before it goes, so that a deep
    // chain of proxies is freed in this loop, not by nested destructors.
    if (E->Is<TqdDXFProxy>()) {
      std::vector<TqdDXFEntity*>& Inner = static_cast<TqdDXFProxy*>(E)->Children;
      Pending.insert(Pending.end(), Inner.begin(), Inner.end());
      Inner.clear();
    }
    delete E;
  }
}

bool TqdDXFProxy::HoldsEntity(const TqdDXFEntity* Entity) const {
  if (Entity == nullptr) return false;
  if (Entity == this) return true;
  // Depth first through the proxies below, without recursion.
  std::vector<const TqdDXFProxy*> Stack{this};
  while (!Stack.empty()) {
    const TqdDXFProxy* P = Stack.back();
    Stack.pop_back();
    for (const TqdDXFEntity* C : P->Children) {
      if (C == Entity) return true;
      if (C->Is<TqdDXFProxy>()) Stack.push_back(static_cast<const TqdDXFProxy*>(C));
    }
  }
  return false;
}

bool TqdDXFProxy::AcceptsChild(const TqdDXFEntity* Entity) const {
  if (Entity == nullptr || Entity == this) return false;
  // A proxy that holds this one would make a ring: walks and freeing would
  // never end.
  return !(Entity->Is<TqdDXFProxy>() && static_cast<const TqdDXFProxy*>(Entity)->HoldsEntity(this));
}

TqdDXFEntity* TqdDXFProxy::GetEntity(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Children[static_cast<std::size_t>(Index)];
}

bool TqdDXFProxy::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Index < 0 || Index > GetCount() || !AcceptsChild(Entity)) return false;
  Children.insert(Children.begin() + Index, Entity);
  return true;
}

void TqdDXFProxy::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Index < 0 || Index >= GetCount() || !AcceptsChild(Entity)) return;
  Children[static_cast<std::size_t>(Index)] = Entity;
}

TqdDXFEntity* TqdDXFProxy::DeleteEntity(int32_t Index) { return TakeChildAt(Children, Index); }

int32_t TqdDXFProxy::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Children, Entity); }

void TqdDXFProxy::Clear(bool FreeItems) {
  TqdDXFPenLine::Clear(FreeItems);
  if (FreeItems)
    FreeEntities(Children);
  else
    Children.clear();
}

int32_t TqdDXFProxy::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                             const TqdEntityProc& FinishProc) {
  return IterateAlwaysExpanded(EntityProc, FinishProc, [&] {
    if (Walking || OpenProxyWalks >= MaxNesting) return;
    TProxyWalkMark Mark(Walking);
    // By index: a callback that changes the children does not leave the
    // walk on a stale position.
    for (std::size_t I = 0; I < Children.size(); ++I) Children[I]->Iterate(AConverter, EntityProc, FinishProc);
  });
}

void TqdDXFProxy::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenLine::Loaded(AConverter);
  Box = EmptyBox;
  for (const TqdDXFEntity* E : Children)
    if (E->GetVisible()) UnionBox(Box, E->GetBox());
}

// ---------------------------------------------------------------- TqdFlatPoly

int32_t TqdFlatPoly::GetPointCount() const noexcept {
  return static_cast<int32_t>(std::min<std::size_t>(Values.size() / 2, std::numeric_limits<int32_t>::max()));
}

bool TqdFlatPoly::GetPoint(int32_t Index, TFPoint& P) const noexcept {
  if (Index < 0 || Index >= GetPointCount()) {
    P = TFPoint{0, 0, 0};
    return false;
  }
  const std::size_t I = 2 * static_cast<std::size_t>(Index);
  P = TFPoint{Values[I], Values[I + 1], 0.0};
  return true;
}

const TqdFlatPoly* FlatPolyOf(const TqdDXFEntity* E) {
  const auto* Holder = dynamic_cast<const IqdFlatPolyHolder*>(E);
  return Holder != nullptr ? &Holder->GetFlatPoly() : nullptr;
}

}  // namespace qd
