// Draw-order tables.

#include "document/DXFConv_sortents.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_tables.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFSortEntsTable, TqdDXFObjectEntity)

TqdDXFSortEntsTable::TqdDXFSortEntsTable()
    : SortHandles(std::make_unique<TqdInt64List>()), EntityHandles(std::make_unique<TqdInt64List>()) {}

TqdDXFSortEntsTable::~TqdDXFSortEntsTable() = default;

void TqdDXFSortEntsTable::Loaded(TqdDXFConverter* AConverter) {
  if (AConverter != nullptr) {
    std::vector<TqdDXFEntity*>& Tables = AConverter->GetSortTables();
    if (std::find(Tables.begin(), Tables.end(), this) == Tables.end()) Tables.push_back(this);
  }
  TqdDXFObjectEntity::Loaded(AConverter);
}

int32_t TqdDXFSortEntsTable::GetPairCount() const {
  return std::min(SortHandles->GetCount(), EntityHandles->GetCount());
}

bool TqdDXFSortEntsTable::ApplyToBlock(TqdDXFEntity* Block) {
  // dynamic_cast gives nullptr both for a null Block and for any entity that is not a group, so
  // both cases answer false.
  auto* G = dynamic_cast<TqdDXFGroup*>(Block);
  if (G == nullptr) return false;
  Reorder(G->GetItemList());
  return true;
}

void TqdDXFSortEntsTable::Reorder(std::vector<TqdDXFEntity*>& List) const {
  if (List.size() < 2 || GetPairCount() == 0) return;
  uint64_t Min = 0;
  uint64_t Max = 0;
  GetHandleRange(List, Min, Max);
  // Min and Max start at one value and only widen, so the subtraction cannot wrap. Example:
  // handles 0x18..0x2F give a span of 0x17 and are ordered by slots. A span of 0 (all handles
  // equal), or of SlotSpanLimit and up, takes the two-pass sort instead.
  const uint64_t Span = Max - Min;
  if (Span > 0 && Span < SlotSpanLimit)
    ReorderBySlots(List, Min, Max);
  else
    SortBySwappedHandles(List);
}

void TqdDXFSortEntsTable::GetHandleRange(const std::vector<TqdDXFEntity*>& List, uint64_t& Min, uint64_t& Max) const {
  // For an empty List both start at 0, and Min then stays 0.
  Min = Max = List.empty() ? 0 : List[0]->GetHandle();
  auto Widen = [&](uint64_t H) {
    Min = std::min(Min, H);
    Max = std::max(Max, H);
  };
  // Stored handles are signed: a negative one becomes a very large unsigned value here and raises
  // Max.
  for (int32_t I = 0; I < SortHandles->GetCount(); ++I) Widen(static_cast<uint64_t>(SortHandles->GetItem(I)));
  for (int32_t I = 0; I < EntityHandles->GetCount(); ++I) Widen(static_cast<uint64_t>(EntityHandles->GetItem(I)));
  for (const TqdDXFEntity* E : List) Widen(E->GetHandle());
}

void TqdDXFSortEntsTable::ReorderBySlots(std::vector<TqdDXFEntity*>& List, uint64_t Min, uint64_t Max) const {
  // The entities that share a handle form one unit that moves as a whole;
  // only slots that hold something exist (an ordered map from handle to
  // slot).  A unit moved out leaves an empty place behind, so the positions
  // recorded for the others stay valid, and every step costs the same
  // whatever the span of the handles.
  struct TUnit {
    std::vector<TqdDXFEntity*> Entities;
    uint64_t Slot;
    std::size_t Index;
  };
  struct TSlot {
    std::vector<int32_t> Units;  // -1: an empty place
    std::size_t Live = 0;
  };
  std::vector<TUnit> Units;
  std::unordered_map<uint64_t, int32_t> UnitOfHandle;
  std::map<uint64_t, TSlot> Order;
  UnitOfHandle.reserve(List.size());
  // The first entity with a handle opens a unit in that handle's own slot, so at first the slots
  // hold the units in ascending handle order. Later entities with the same handle join that unit,
  // in list order.
  for (TqdDXFEntity* E : List) {
    const uint64_t H = E->GetHandle();
    auto [It, New] = UnitOfHandle.try_emplace(H, static_cast<int32_t>(Units.size()));
    if (New) {
      TSlot& Slot = Order[H];
      Units.push_back(TUnit{{}, H, Slot.Units.size()});
      Slot.Units.push_back(It->second);
      ++Slot.Live;
    }
    Units[static_cast<std::size_t>(It->second)].Entities.push_back(E);
  }
  const int32_t Pairs = GetPairCount();
  for (int32_t I = 0; I < Pairs; ++I) {
    const uint64_t S = static_cast<uint64_t>(EntityHandles->GetItem(I));
    const uint64_t T = static_cast<uint64_t>(SortHandles->GetItem(I));
    // A pair is skipped when its entity handle is 0, when either handle lies outside Min..Max, or
    // when no entity of List has its entity handle.
    if (S == 0 || S < Min || S > Max || T < Min || T > Max) continue;
    auto U = UnitOfHandle.find(S);
    if (U == UnitOfHandle.end()) continue;
    TUnit& Unit = Units[static_cast<std::size_t>(U->second)];
    // Order[T] makes an empty slot for a sort handle that no entity has. std::map nodes never
    // move, so Target stays valid when Order[Unit.Slot] inserts below. Example: entities A 5, B 6,
    // C 7 and the pair (7, 5): C goes behind A, giving A, C, B.
    TSlot& Target = Order[T];
    // Already alone in the target slot: nothing to do.
    if (Unit.Slot == T && Target.Live == 1) continue;
    TSlot& From = Order[Unit.Slot];
    // The old place is blanked, not erased, so every other unit's Index still points at its own
    // place.
    From.Units[Unit.Index] = -1;
    --From.Live;
    Unit.Slot = T;
    Unit.Index = Target.Units.size();
    Target.Units.push_back(U->second);
    ++Target.Live;
  }
  std::size_t N = 0;
  // Slots come out in ascending handle order. Each entity lies in one unit, and each unit in one
  // live place, so N reaches List's size.
  for (const auto& [H, Slot] : Order)
    for (int32_t Id : Slot.Units)
      if (Id >= 0)
        for (TqdDXFEntity* E : Units[static_cast<std::size_t>(Id)].Entities) List[N++] = E;
  List.resize(N);
}

namespace {

void SortByHandle(std::vector<TqdDXFEntity*>& List) {
  std::stable_sort(List.begin(), List.end(),
                   [](const TqdDXFEntity* A, const TqdDXFEntity* B) { return CompareByHandle(A, B) < 0; });
}

}  // namespace

void TqdDXFSortEntsTable::SortBySwappedHandles(std::vector<TqdDXFEntity*>& List) const {
  // Every entity gets back exactly the handle it had, also when a sort
  // handle equals the handle of another entity.
  std::vector<std::pair<TqdDXFEntity*, uint64_t>> Saved;
  Saved.reserve(List.size());
  // The handles are saved before any change, so both the normal exit and the exception exit can
  // restore every one of them.
  for (TqdDXFEntity* E : List) Saved.emplace_back(E, E->GetHandle());
  try {
    // ReplaceHandles binary-searches the handles, so List must be sorted by handle first.
    SortByHandle(List);
    ReplaceHandles(List, *EntityHandles, *SortHandles);
    SortByHandle(List);
  } catch (...) {
    for (auto& [E, H] : Saved) E->SetHandle(H);
    throw;
  }
  for (auto& [E, H] : Saved) E->SetHandle(H);
}

void TqdDXFSortEntsTable::ReplaceHandles(std::vector<TqdDXFEntity*>& List, const TqdInt64List& From,
                                         const TqdInt64List& To) {
  std::vector<uint64_t> Handles;
  Handles.reserve(List.size());
  // The handles are read once, before any change, so a pair cannot match a handle that an earlier
  // pair gave. Example: with pairs (5, 6) and (6, 2), the entity with 5 ends at 6, not at 2.
  for (const TqdDXFEntity* E : List) Handles.push_back(E->GetHandle());
  const int32_t N = std::min(From.GetCount(), To.GetCount());
  for (int32_t I = 0; I < N; ++I) {
    const uint64_t H = static_cast<uint64_t>(From.GetItem(I));
    auto It = std::lower_bound(Handles.begin(), Handles.end(), H);
    // All entities with handle H take To[I]; when From lists H twice, the later pair wins.
    for (; It != Handles.end() && *It == H; ++It)
      List[static_cast<std::size_t>(It - Handles.begin())]->SetHandle(static_cast<uint64_t>(To.GetItem(I)));
  }
}

}  // namespace qd
