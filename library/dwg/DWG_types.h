#pragma once
// The object type table: for every internal type code 0..92 the reader
// class that reads objects of that type and the document object it fills.
// Fixed DWG type codes are used unchanged; class-defined types reach the
// table through ClassTypes (DWGClassTypeByName).  Codes without an entry
// are skipped when loading.
//
// Each reader family fills its own entries (RegisterDWGEntityReaders,
// RegisterDWGTableReaders); DWGTypeTable builds the table once from them.
//
// A reader object lives only while its object loads, and loads nest (an
// object asks for another by handle while it reads or links), so the
// loader keeps reader objects in a stack of reusable storage: an entry
// gives the size and alignment of its reader class and constructs it in
// place, and no heap block is taken per object for reader state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace qd {

class TdwgObject;
class TdwgReader;
class TqdDXFEntity;

inline constexpr int32_t dwgTypeCount = 93;

struct TdwgTypeEntry {
  // The reader class: its size and alignment, and its construction in
  // Storage (which has that size and alignment) for Reader and Owner.
  uint32_t ReaderSize = 0;
  uint32_t ReaderAlign = 0;
  TdwgObject* (*Construct)(void* Storage, TdwgReader* Reader, TdwgObject* Owner) = nullptr;
  // A new document object of the type, not yet in any container.  Owner is
  // the reader the object is loaded for (a block record and its block take
  // each other's item instead of a new one).
  TqdDXFEntity* (*NewItem)(TdwgReader* Reader, TdwgObject* Owner) = nullptr;

  bool HasReader() const noexcept { return Construct != nullptr; }
};

using TdwgTypeTable = std::array<TdwgTypeEntry, dwgTypeCount>;

// The entry of a reader class TReader (constructed from the drawing reader
// and the owner) that fills a new TItem.
template <class TReader, class TItem>
constexpr TdwgTypeEntry DWGTypeEntryOf() noexcept {
  return TdwgTypeEntry{
      uint32_t(sizeof(TReader)), uint32_t(alignof(TReader)),
      [](void* Storage, TdwgReader* Reader, TdwgObject* Owner) -> TdwgObject* {
        return ::new (Storage) TReader(Reader, Owner);
      },
      [](TdwgReader*, TdwgObject*) -> TqdDXFEntity* { return new TItem(); }};
}

// The loader's storage for reader objects: blocks of memory handed out and
// given back in last-in, first-out order.  The blocks stay for the next
// objects, so loading takes no heap memory for reader state once the
// deepest nesting has been reached.
class TdwgReaderArena {
public:
  TdwgReaderArena() = default;
  TdwgReaderArena(const TdwgReaderArena&) = delete;
  TdwgReaderArena& operator=(const TdwgReaderArena&) = delete;

  // Size bytes aligned to Align (a power of two).
  void* Allocate(std::size_t Size, std::size_t Align);
  // Gives back the block handed out last.
  void Release() noexcept;
  // Blocks handed out and not given back.
  std::size_t GetDepth() const noexcept { return Marks.size(); }

private:
  static constexpr std::size_t ChunkSize = 64 * 1024;
  struct TChunk {
    std::unique_ptr<std::byte[]> Data;
    std::size_t Size;
  };
  struct TMark {
    std::size_t Chunk;
    std::size_t Top;
  };
  std::vector<TChunk> Chunks;
  std::vector<TMark> Marks;
  std::size_t Chunk = 0;
  std::size_t Top = 0;
};

// The table, built on first use (thread-safe).
const TdwgTypeTable& DWGTypeTable() noexcept;

// The families' entries.
void RegisterDWGEntityReaders(TdwgTypeTable& Table);
void RegisterDWGTableReaders(TdwgTypeTable& Table);
// Proxies, surfaces, ACIS entities, tables, leaders and tolerances
// (DWG_undefined.cpp).
void RegisterDWGProxyReaders(TdwgTypeTable& Table);

}  // namespace qd
