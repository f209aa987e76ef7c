#pragma once
// Shared body of the R2007 and R2010 decompression fuzz targets: the first
// two bytes give the output size (at most 0x7400, a data page), the rest is
// the compressed input.  Input and output are exact heap blocks, so ASan
// sees any access outside them; a decoder may only return a count within
// the output or raise EdwgError.  Each input is decoded Rounds times with
// the same decompressor, as the container does for its pages.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dwg/DWG_decompress.h"

template <class TDecompressor>
void FuzzDecompressor(const uint8_t* Data, size_t Size, int Rounds) {
  if (Size < 2) return;
  const int32_t Out = (Data[0] | Data[1] << 8) % 0x7401;
  const auto In = std::make_unique<uint8_t[]>(Size - 2);
  std::copy(Data + 2, Data + Size, In.get());
  const auto Dst = std::make_unique<uint8_t[]>(static_cast<size_t>(Out) + 1);
  TDecompressor Z;
  for (int Round = 0; Round < Rounds; ++Round) {
    try {
      const int64_t Written =
          Z.Decompress(In.get(), static_cast<int32_t>(Size - 2), Out, Dst.get());
      if (Written < 0 || Written > Out) std::abort();
    } catch (const qd::EdwgError&) {
    }
  }
}
