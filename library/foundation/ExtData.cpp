/*
 * TqdCADExtendedData keeps an ordered list of owned items, each holding a code, an alternate code,
 * a type byte and a calloc'd value block whose layout depends on the type: raw bytes for fixed
 * kinds, a 32-bit length plus bytes plus a zero for strings, and a length byte plus bytes for
 * binary chunks. The Add methods build the block with AllocData, MakeStringData or CheckedCalloc
 * and hand it to AddItem, which takes ownership. Readers go through Item and KindData, so an
 * out-of-range index or a mismatched type gives a default value rather than a read. TItemDeleter
 * frees each block with FreeData when an item is erased, cleared or destroyed.
 */
#include "foundation/ExtData.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdCADExtendedData, TObject)

namespace {

// Bytes of value memory of a fixed-size kind, 0 for the others.
size_t FixedSize(uint8_t DataType) noexcept {
  // Sizes both the allocation in AllocData and the copy in AddFixed, so the two always agree for a
  // kind.
  switch (DataType) {
    case edtByte: return 1;
    case edtSmallInt: return 2;
    case edtInteger:
    case edtSingle: return 4;
    case edtInt64:
    case edtDouble: return 8;
    case edtF2DPoint: return sizeof(TF2DPoint);
    case edtFPoint: return sizeof(TFPoint);
    case edtObject: return sizeof(TObject*);
    default: return 0;
  }
}

void* CheckedCalloc(size_t Size) {
  // calloc zero-fills, so a fresh block reads as zero (or an empty string of its length) until it
  // is written.
  void* p = std::calloc(1, Size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Byte count of the first MaxChars characters of S: a character starts at
// every byte that is not a UTF-8 continuation byte (10xxxxxx), so the cut
// never falls inside a sequence.
size_t Utf8PrefixBytes(std::string_view S, int32_t MaxChars) noexcept {
  // Example: for "aé b" with MaxChars 2, 'a' and 0xC3 each start a character and 0xA9 does not; at
  // ' ' the count is already 2, so 3 is returned and "aé" is kept whole.
  int32_t chars = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const auto b = static_cast<unsigned char>(S[i]);
    if ((b & 0xC0) != 0x80) {
      if (chars == MaxChars) return i;
      ++chars;
    }
  }
  return S.size();
}

// A string block: 32-bit length, the bytes, a terminating zero.
void* MakeStringData(std::string_view S) {
  // An empty string gets no block; GetString then sees null data and returns "".
  if (S.empty()) return nullptr;
  const auto len = static_cast<uint32_t>(S.size());
  // The extra byte stays zero from calloc and serves as the terminator.
  auto* p = static_cast<uint8_t*>(CheckedCalloc(sizeof(uint32_t) + S.size() + 1));
  std::memcpy(p, &len, sizeof len);
  std::memcpy(p + sizeof len, S.data(), S.size());
  return p;
}

}  // namespace

void TqdCADExtendedData::TItemDeleter::operator()(TqdCADExtendedDataItem* Item) const noexcept {
  if (Item == nullptr) return;
  FreeData(Item->Data);
  delete Item;
}

TqdCADExtendedData::~TqdCADExtendedData() { Clear(); }

void* TqdCADExtendedData::AllocData(uint8_t DataType, int32_t Size) {
  // A string block of Size bytes, all zero, behind its 32-bit length.
  if (DataType == edtString) {
    if (Size <= 0) return nullptr;
    const auto len = static_cast<uint32_t>(Size);
    auto* p = static_cast<uint8_t*>(CheckedCalloc(sizeof(uint32_t) + len + 1));
    std::memcpy(p, &len, sizeof len);
    return p;
  }
  if (DataType == edtBinary) {
    if (Size <= 0) return nullptr;
    if (Size > ExtDataMaxBinarySize) Size = ExtDataMaxBinarySize;
    auto* p = static_cast<uint8_t*>(CheckedCalloc(static_cast<size_t>(Size) + 1));
    // The first byte records the chunk length, taken after the clamp to ExtDataMaxBinarySize.
    p[0] = static_cast<uint8_t>(Size);
    return p;
  }
  const size_t n = FixedSize(DataType);
  // Size 0 or less for strings and binaries, and any unlisted kind, gives null value memory.
  return n == 0 ? nullptr : CheckedCalloc(n);
}

void TqdCADExtendedData::FreeData(void* Data) noexcept { std::free(Data); }

// ---------------------------------------------------------------- adding

int32_t TqdCADExtendedData::AddItem(int16_t Code, uint8_t DataType, void* Data, int16_t AltCode) {
  // The item takes the memory over even when growing the list fails.
  std::unique_ptr<void, void (*)(void*)> guard(Data, &std::free);
  // The reserve comes first so that emplace_back cannot reallocate; if reserve or the item's
  // allocation throws, release has not run yet and the guard frees Data.
  FItems.reserve(FItems.size() + 1);
  FItems.emplace_back(new TqdCADExtendedDataItem{DataType, Code, AltCode, guard.release()});
  return GetCount() - 1;
}

int32_t TqdCADExtendedData::AddFixed(int16_t Code, uint8_t DataType, const void* Value, int16_t AltCode) {
  // With Size 0, AllocData gives a zeroed block of FixedSize bytes for the fixed kinds.
  void* p = AllocData(DataType, 0);
  std::memcpy(p, Value, FixedSize(DataType));
  return AddItem(Code, DataType, p, AltCode);
}

int32_t TqdCADExtendedData::AddByte(int16_t Code, uint8_t Value, int16_t AltCode) {
  return AddFixed(Code, edtByte, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddSmallInt(int16_t Code, int16_t Value, int16_t AltCode) {
  return AddFixed(Code, edtSmallInt, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddInteger(int16_t Code, int32_t Value, int16_t AltCode) {
  return AddFixed(Code, edtInteger, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddInt64(int16_t Code, int64_t Value, int16_t AltCode) {
  return AddFixed(Code, edtInt64, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddSingle(int16_t Code, float Value, int16_t AltCode) {
  return AddFixed(Code, edtSingle, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddDouble(int16_t Code, double Value, int16_t AltCode) {
  return AddFixed(Code, edtDouble, &Value, AltCode);
}
int32_t TqdCADExtendedData::AddF2DPoint(int16_t Code, const TF2DPoint& P, int16_t AltCode) {
  return AddFixed(Code, edtF2DPoint, &P, AltCode);
}
int32_t TqdCADExtendedData::AddFPoint(int16_t Code, const TFPoint& P, int16_t AltCode) {
  return AddFixed(Code, edtFPoint, &P, AltCode);
}
int32_t TqdCADExtendedData::AddObject(int16_t Code, TObject* Obj, int16_t AltCode) {
  return AddFixed(Code, edtObject, &Obj, AltCode);
}

int32_t TqdCADExtendedData::AddString(int16_t Code, std::string_view S, int16_t AltCode) {
  // The cut counts characters, not bytes, so a multi-byte text keeps up to ExtDataMaxStringLength
  // whole characters.
  S = S.substr(0, Utf8PrefixBytes(S, ExtDataMaxStringLength));
  return AddItem(Code, edtString, MakeStringData(S), AltCode);
}

int32_t TqdCADExtendedData::AddBinary(int16_t Code, uint8_t Size, const void* Data, int16_t AltCode) {
  // Always the length byte, also for an empty chunk (AllocData gives none
  // for Size 0).
  auto* p = static_cast<uint8_t*>(CheckedCalloc(static_cast<size_t>(Size) + 1));
  p[0] = Size;
  // With null Data the chunk keeps Size zero bytes.
  if (Data != nullptr) std::memcpy(p + 1, Data, Size);
  return AddItem(Code, edtBinary, p, AltCode);
}

// ---------------------------------------------------------------- reading

TqdCADExtendedDataItem* TqdCADExtendedData::Item(int32_t Index) const noexcept {
  // Every reader and writer goes through this bounds check, so any index is accepted.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

const TqdCADExtendedDataItem* TqdCADExtendedData::GetItem(int32_t Index) const noexcept { return Item(Index); }

uint8_t TqdCADExtendedData::GetDataType(int32_t Index) const noexcept {
  const auto* it = Item(Index);
  // A missing item reads as type 0; GetCode reports -1 instead.
  return it ? it->DataType : 0;
}

int16_t TqdCADExtendedData::GetAltCode(int32_t Index) const noexcept {
  const auto* it = Item(Index);
  return it ? it->AltCode : 0;
}

int16_t TqdCADExtendedData::GetCode(int32_t Index) const noexcept {
  const auto* it = Item(Index);
  return it ? it->Code : -1;
}

void* TqdCADExtendedData::GetData(int32_t Index) const noexcept {
  const auto* it = Item(Index);
  return it ? it->Data : nullptr;
}

const void* TqdCADExtendedData::KindData(int32_t Index, uint8_t DataType) const noexcept {
  const auto* it = Item(Index);
  // A mismatched type gives null, so the typed getters return their defaults rather than reading a
  // block of another size.
  return (it && it->DataType == DataType) ? it->Data : nullptr;
}

namespace {

template <class T>
T ReadAs(const void* Data, T Default) noexcept {
  // Covers both a missing or mistyped item and an item whose value memory is null.
  if (Data == nullptr) return Default;
  T v;
  // memcpy reads the value without relying on the block's alignment for T.
  std::memcpy(&v, Data, sizeof v);
  return v;
}

}  // namespace

uint8_t TqdCADExtendedData::GetByte(int32_t Index) const noexcept {
  return ReadAs<uint8_t>(KindData(Index, edtByte), 0);
}
int16_t TqdCADExtendedData::GetSmallInt(int32_t Index) const noexcept {
  return ReadAs<int16_t>(KindData(Index, edtSmallInt), 0);
}
int32_t TqdCADExtendedData::GetInteger(int32_t Index) const noexcept {
  return ReadAs<int32_t>(KindData(Index, edtInteger), 0);
}
int64_t TqdCADExtendedData::GetInt64(int32_t Index) const noexcept {
  return ReadAs<int64_t>(KindData(Index, edtInt64), 0);
}
float TqdCADExtendedData::GetSingle(int32_t Index) const noexcept {
  return ReadAs<float>(KindData(Index, edtSingle), 0.0f);
}
double TqdCADExtendedData::GetDouble(int32_t Index) const noexcept {
  return ReadAs<double>(KindData(Index, edtDouble), 0.0);
}
TF2DPoint TqdCADExtendedData::GetF2DPoint(int32_t Index) const noexcept {
  return ReadAs<TF2DPoint>(KindData(Index, edtF2DPoint), TF2DPoint{0, 0});
}
TFPoint TqdCADExtendedData::GetFPoint(int32_t Index) const noexcept {
  return ReadAs<TFPoint>(KindData(Index, edtFPoint), TFPoint{0, 0, 0});
}
TObject* TqdCADExtendedData::GetObject(int32_t Index) const noexcept {
  return ReadAs<TObject*>(KindData(Index, edtObject), nullptr);
}

std::string TqdCADExtendedData::GetString(int32_t Index) const {
  const auto* p = static_cast<const uint8_t*>(KindData(Index, edtString));
  if (p == nullptr) return {};
  uint32_t len;
  std::memcpy(&len, p, sizeof len);
  // The length comes from the block header; the trailing zero is not included.
  return std::string(reinterpret_cast<const char*>(p + sizeof len), len);
}

// ---------------------------------------------------------------- changing

void TqdCADExtendedData::SetByte(int32_t Index, uint8_t Value) noexcept {
  auto* it = Item(Index);
  // Writes only into an existing block of the matching kind; anything else is ignored.
  if (it && it->DataType == edtByte && it->Data) std::memcpy(it->Data, &Value, sizeof Value);
}

void TqdCADExtendedData::SetInt64(int32_t Index, int64_t Value) noexcept {
  auto* it = Item(Index);
  if (it && it->DataType == edtInt64 && it->Data) std::memcpy(it->Data, &Value, sizeof Value);
}

void TqdCADExtendedData::SetCode(int32_t Index, int16_t Code) noexcept {
  if (auto* it = Item(Index)) it->Code = Code;
}

void TqdCADExtendedData::ChangeDataType(int32_t Index, uint8_t DataType) {
  auto* it = Item(Index);
  if (it == nullptr || it->DataType == DataType) return;
  // The new block is made before the old one is freed, so a throwing allocation leaves the item as
  // it was; strings and binaries end up with null data.
  void* p = AllocData(DataType, 0);
  FreeData(it->Data);
  it->Data = p;
  it->DataType = DataType;
}

void TqdCADExtendedData::Delete(int32_t Index) {
  if (Item(Index) == nullptr) return;
  // Erasing destroys the owning pointer, whose deleter frees the value block.
  FItems.erase(FItems.begin() + Index);
  if (FItems.empty()) FItems.shrink_to_fit();
}

void TqdCADExtendedData::Clear() noexcept {
  // Emptied before the items go, so nothing sees a half-released list.
  std::vector<TItemPtr> items;
  // After the swap the member is already empty; the local vector frees the items when it goes out
  // of scope.
  items.swap(FItems);
}

int32_t TqdCADExtendedData::IndexOfCode(int16_t Code) const noexcept {
  // Returns the first item with the code, by a linear scan.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Code == Code) return static_cast<int32_t>(i);
  return -1;
}

bool TqdCADExtendedData::FindCode(int16_t Code, int32_t& Index) const noexcept {
  const int32_t i = IndexOfCode(Code);
  // Index is left unchanged when the code is absent.
  if (i < 0) return false;
  Index = i;
  return true;
}

void TqdCADExtendedData::Assign(const TqdCADExtendedData* Source) {
  // Without this check, Clear would empty the source before it is copied.
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  for (int32_t i = 0; i < Source->GetCount(); ++i) {
    const TqdCADExtendedDataItem& s = *Source->FItems[static_cast<size_t>(i)];
    switch (s.DataType) {
      // Each value is read through the typed getter and added as a new block, so no value memory
      // is shared with the source.
      case edtByte: AddByte(s.Code, Source->GetByte(i), s.AltCode); break;
      case edtSmallInt: AddSmallInt(s.Code, Source->GetSmallInt(i), s.AltCode); break;
      case edtInteger: AddInteger(s.Code, Source->GetInteger(i), s.AltCode); break;
      case edtInt64: AddInt64(s.Code, Source->GetInt64(i), s.AltCode); break;
      case edtSingle: AddSingle(s.Code, Source->GetSingle(i), s.AltCode); break;
      case edtDouble: AddDouble(s.Code, Source->GetDouble(i), s.AltCode); break;
      case edtString: AddString(s.Code, Source->GetString(i), s.AltCode); break;
      case edtF2DPoint: AddF2DPoint(s.Code, Source->GetF2DPoint(i), s.AltCode); break;
      case edtFPoint: AddFPoint(s.Code, Source->GetFPoint(i), s.AltCode); break;
      case edtBinary: {
        // A chunk without value memory (ChangeDataType makes one) stays so.
        const auto* p = static_cast<const uint8_t*>(s.Data);
        if (p != nullptr)
          AddBinary(s.Code, p[0], p + 1, ExtDataBinaryAltCode);
        else
          AddItem(s.Code, edtBinary, nullptr, ExtDataBinaryAltCode);
        break;
      }
      // Only the pointer is copied; both lists then name the same object.
      case edtObject: AddObject(s.Code, Source->GetObject(i), s.AltCode); break;
      // Unlisted kinds are copied as type and codes only, with no value memory.
      default: AddItem(s.Code, s.DataType, nullptr, s.AltCode); break;
    }
  }
}

}  // namespace qd
