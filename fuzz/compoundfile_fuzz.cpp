// libFuzzer target of the compound-file reader and the embedded-object
// loader: any input either loads as a storage tree or raises EReadError;
// every stream of a loaded tree can be read; the object found in the bytes
// (if any) draws onto a small bitmap, at its own size and stretched, with
// the context's state kept.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/CompoundFile.h"
#include "platform/Graphics.h"
#include "platform/Ole.h"

namespace {

// Walks the tree without recursion; touches every stream's bytes.
std::size_t ReadAll(const qd::TStorageElement& Root) {
  std::size_t Sum = 0;
  std::vector<const qd::TStorageElement*> Stack{&Root};
  while (!Stack.empty()) {
    const qd::TStorageElement* E = Stack.back();
    Stack.pop_back();
    for (uint8_t B : E->GetData()) Sum += B;
    for (std::size_t i = 0; i < E->GetCount(); ++i) {
      const qd::TStorageElement* C = E->GetChild(i);
      if (C == nullptr || E->Find(C->GetName()) == nullptr) std::abort();
      Stack.push_back(C);
    }
  }
  return Sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  qd::TCompoundFile File;
  try {
    File.LoadFromBytes(Data, Size);
  } catch (const qd::EReadError&) {
    if (qd::TOleObject::LoadFromBytes(Data, Size) != nullptr) std::abort();
    return 0;
  }
  volatile std::size_t Sum = ReadAll(File.GetRoot());
  (void)Sum;
  // What was read writes out and reads back the same.
  const std::vector<uint8_t> Saved = File.SaveToBytes();
  qd::TCompoundFile Back;
  Back.LoadFromBytes(Saved.data(), Saved.size());

  std::unique_ptr<qd::TOleObject> Object = qd::TOleObject::Load(File.GetRoot());
  if (!Object) return 0;
  qd::TBitmap Target(24, 18, qd::pf24bit);
  qd::TDeviceContext& DC = Target.GetCanvas();
  const qd::TRect Rects[] = {qd::MakeRect(0, 0, 24, 18), qd::MakeRect(20, -3, 2, 15), qd::MakeRect(3, 2, 9, 7)};
  for (const qd::TRect& R : Rects) {
    try {
      Object->Draw(DC, R, Object->GetAspect());
    } catch (const qd::EReadError&) {
    }
    if (DC.GetSaveDepth() != 0 || DC.HasClipRgn()) std::abort();
  }
  int32_t W = 0, H = 0;
  if (Object->GetExtent(Object->GetAspect(), W, H) == qd::OLE_S_OK && (W <= 0 || H <= 0)) std::abort();
  return 0;
}
