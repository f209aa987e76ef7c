#pragma once
// Draw-order tables.  A draw-order table, read from a DWG file, pairs
// entity handles with sort handles: the entity with handle EntityHandles[i]
// is drawn at the place of SortHandles[i].  The document applies every
// table to the block it names after reading.

#include <cstdint>
#include <memory>
#include <vector>

#include "document/DXFConv_entity.h"
#include "foundation/qdLists.h"

namespace qd {

class TqdDXFSortEntsTable : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFSortEntsTable)
  // Spans of handles from this size on are ordered by the two-pass sort.
  static constexpr uint64_t SlotSpanLimit = 5000000;

  // Both handle lists empty.
  TqdDXFSortEntsTable();
  ~TqdDXFSortEntsTable() override;

  // Joins the document's list of draw-order tables (once: loading again
  // does not list the table twice), then the inherited Loaded.  The
  // document owns the tables of that list.
  void Loaded(TqdDXFConverter* AConverter) override;

  // False when Block is no group; otherwise its children are reordered.
  bool ApplyToBlock(TqdDXFEntity* Block);
  // Puts List into draw order.  Nothing for fewer than two entities or a
  // table without pairs.  Every entity of List stays in it exactly once.
  void Reorder(std::vector<TqdDXFEntity*>& List) const;
  // The smallest and largest handle (unsigned) of List and of both lists
  // of the table; both are List[0]'s handle to begin with.
  void GetHandleRange(const std::vector<TqdDXFEntity*>& List, uint64_t& Min, uint64_t& Max) const;
  // Orders List by slots, one per handle that occurs: each pair moves the
  // entities of its entity handle to the slot of its sort handle, behind
  // what is there already.  Entities that share a handle move together
  // and are all kept.  Memory grows with the number of entities and pairs,
  // not with the span of the handles.
  void ReorderBySlots(std::vector<TqdDXFEntity*>& List, uint64_t Min, uint64_t Max) const;
  // Orders List by the sort handles of its entities: sorted by handle, the
  // table's entities take their sort handles, sorted again; then every
  // entity gets back the handle it had.
  void SortBySwappedHandles(std::vector<TqdDXFEntity*>& List) const;
  // List is sorted by handle: for every i the entities whose handle (as
  // it was when the call began) equals From[i] take the handle To[i]; a
  // missing handle is skipped.
  static void ReplaceHandles(std::vector<TqdDXFEntity*>& List, const TqdInt64List& From, const TqdInt64List& To);

  TqdInt64List* GetSortHandles() const noexcept { return SortHandles.get(); }
  TqdInt64List* GetEntityHandles() const noexcept { return EntityHandles.get(); }
  uint64_t GetBlockRecordHandle() const noexcept { return BlockRecordHandle; }
  void SetBlockRecordHandle(uint64_t Value) noexcept { BlockRecordHandle = Value; }
  // The number of complete pairs (the shorter list decides).
  int32_t GetPairCount() const;

private:
  std::unique_ptr<TqdInt64List> SortHandles;
  std::unique_ptr<TqdInt64List> EntityHandles;
  uint64_t BlockRecordHandle = 0;
};

}  // namespace qd
