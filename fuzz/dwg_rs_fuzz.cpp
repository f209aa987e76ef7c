// libFuzzer target of the Reed-Solomon decoder and RSDecodeInterleaved: the
// first byte picks the code (bit 0: t = 8, else t = 2) and the number of
// interleaved words (bits 1-3, plus 1); the rest is the interleaved source.
// Any bytes decode or raise EqdRSCoderError; a decoded word must be a code
// word (decoding it again corrects nothing) and differ from the input in at
// most t bytes.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dwg/DWG_rscoder.h"

namespace {
const qd::TqdRSCoder& Coder(bool Header) {
  static const qd::TqdRSCoder C8 = [] {
    qd::TqdRSCoder C;
    qd::InitDWG2007HeaderCoder(C);
    return C;
  }();
  static const qd::TqdRSCoder C2 = [] {
    qd::TqdRSCoder C;
    qd::InitDWG2007DataCoder(C);
    return C;
  }();
  return Header ? C8 : C2;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const qd::TqdRSCoder& C = Coder((Data[0] & 1) != 0);
  const int32_t Blocks = ((Data[0] >> 1) & 7) + 1;
  const int64_t SrcLength = static_cast<int64_t>(Size - 1);
  // One word directly.
  if (SrcLength >= 255) {
    std::array<uint8_t, 255> W{}, Orig{};
    std::copy(Data + 1, Data + 256, W.begin());
    Orig = W;
    const int32_t R = C.Decode(W.data());
    int Changed = 0;
    for (int I = 0; I < 255; ++I) Changed += W[static_cast<size_t>(I)] != Orig[static_cast<size_t>(I)];
    if (R < 0 ? Changed != 0 : (Changed != R || R > C.ErrorCount() || C.Decode(W.data()) != 0))
      std::abort();
  }
  const auto Src = std::make_unique<uint8_t[]>(static_cast<size_t>(SrcLength) + 1);
  std::copy(Data + 1, Data + Size, Src.get());
  const int64_t DstLength = int64_t{Blocks} * C.DataLength();
  const auto Dst = std::make_unique<uint8_t[]>(static_cast<size_t>(DstLength));
  try {
    const int64_t Written = qd::RSDecodeInterleaved(Dst.get(), Src.get(), DstLength, C, Blocks, SrcLength);
    if (Written < 0 || Written > DstLength) std::abort();
  } catch (const qd::EqdRSCoderError&) {
  }
  return 0;
}
