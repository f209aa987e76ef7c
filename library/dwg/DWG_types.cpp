// The object type table (see DWG_types.h).

#include "dwg/DWG_types.h"

namespace qd {

// The table is built once by a function-local static, whose initialisation C++ makes thread-safe;
// the proxy family registers last, so each entry it assigns replaces any set earlier for the same
// code.
const TdwgTypeTable& DWGTypeTable() noexcept {
  static const TdwgTypeTable Table = [] {
    TdwgTypeTable T{};
    RegisterDWGEntityReaders(T);
    RegisterDWGTableReaders(T);
    RegisterDWGProxyReaders(T);
    return T;
  }();
  return Table;
}

void* TdwgReaderArena::Allocate(std::size_t Size, std::size_t Align) {
  if (Align == 0) Align = 1;
  // The mark is pushed before the search, so every successful Allocate leaves one mark for Release
  // to pop, and a failed one pops it again before rethrowing.
  Marks.push_back(TMark{Chunk, Top});
  for (;;) {
    if (Chunk < Chunks.size()) {
      TChunk& C = Chunks[Chunk];
      const auto Base = reinterpret_cast<std::uintptr_t>(C.Data.get());
      // The absolute address is aligned, not the offset: with Base 0x1008, Top 3 and Align 16,
      // 0x100B rounds up to 0x1010, giving At 8.
      const std::size_t At = ((Base + Top + Align - 1) & ~(std::uintptr_t(Align) - 1)) - Base;
      // At is checked first because rounding can carry it past the chunk's end, and C.Size - At
      // would then wrap.
      if (At <= C.Size && Size <= C.Size - At) {
        Top = At + Size;
        return C.Data.get() + At;
      }
      ++Chunk;
      Top = 0;
      continue;
    }
    // The new chunk lands at index Chunk, so the next pass of the loop tries it.
    const std::size_t Need = Size + Align > ChunkSize ? Size + Align : ChunkSize;
    try {
      Chunks.push_back(TChunk{std::make_unique<std::byte[]>(Need), Need});
    } catch (...) {
      Chunk = Marks.back().Chunk;
      Top = Marks.back().Top;
      Marks.pop_back();
      throw;
    }
  }
}

void TdwgReaderArena::Release() noexcept {
  if (Marks.empty()) return;
  Chunk = Marks.back().Chunk;
  Top = Marks.back().Top;
  Marks.pop_back();
}

}  // namespace qd
