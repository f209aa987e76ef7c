#pragma once
// The extended data of one drawing object: an ordered list of typed items,
// each with a group code, a second group code and a value of one of eleven
// kinds.  A plain container: it knows nothing of applications or of the
// meaning of codes.
//
// Value kinds (DataType) and the layout of their value memory, as GetData
// hands it out:
//    1 Byte          1 byte
//    2 SmallInt      2 bytes
//    3 Integer       4 bytes
//    4 Int64         8 bytes (handles)
//    5 Single        4 bytes
//    6 Double        8 bytes
//    7 string        a 32-bit length (the byte count of the UTF-8 text)
//                    followed by the bytes and one terminating zero byte
//                    not counted in the length; no memory for an empty
//                    string
//    8 TF2DPoint     16 bytes
//    9 TFPoint       24 bytes
//   10 binary chunk  one length byte followed by that many bytes (at most
//                    255); AddBinary always writes the length byte, only
//                    ChangeDataType (AllocData with Size 0) leaves a chunk
//                    without memory
//   11 object        one TObject* (writers emit the object's handle)
// Value memory is owned by the item and allocated with std::malloc; a
// caller that hands memory to AddItem allocates it with AllocData (or
// std::malloc) in the kind's layout.
//
// Reading: each typed reader answers only for items of its own kind
// (GetByte for kind 1, GetSmallInt for kind 2, ..., GetObject for kind 11)
// and gives its default for any other kind, for an item without value
// memory and for an index outside the items: 0, the empty string, (0, 0),
// (0, 0, 0) or nullptr.  No reader converts between kinds (GetInteger of a
// SmallInt item is 0), so none reads past an item's value memory.
//
// Indexes are 0-based.  An index outside the items is never an error: the
// readers give their defaults and the changing operations do nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qdTypes.h"
#include "platform/Object.h"

namespace qd {

// Value kinds.
inline constexpr uint8_t edtByte = 1;
inline constexpr uint8_t edtSmallInt = 2;
inline constexpr uint8_t edtInteger = 3;
inline constexpr uint8_t edtInt64 = 4;
inline constexpr uint8_t edtSingle = 5;
inline constexpr uint8_t edtDouble = 6;
inline constexpr uint8_t edtString = 7;
inline constexpr uint8_t edtF2DPoint = 8;
inline constexpr uint8_t edtFPoint = 9;
inline constexpr uint8_t edtBinary = 10;
inline constexpr uint8_t edtObject = 11;

// The longest string kept, in characters (code points), and the largest
// binary chunk, in bytes.
inline constexpr int32_t ExtDataMaxStringLength = 250;
inline constexpr int32_t ExtDataMaxBinarySize = 255;
// The second group code of every binary chunk.
inline constexpr int16_t ExtDataBinaryAltCode = 1004;

struct TqdCADExtendedDataItem {
  uint8_t DataType;  // the value kind
  int16_t Code;      // the group code; items are looked up by it
  int16_t AltCode;   // a second group code carried with the item
  void* Data;        // the value memory, owned by the item (may be nullptr)
};

class TqdCADExtendedData : public TObject {
  QD_CLASS(TqdCADExtendedData)
  TqdCADExtendedData() = default;
  TqdCADExtendedData(const TqdCADExtendedData&) = delete;
  TqdCADExtendedData& operator=(const TqdCADExtendedData&) = delete;
  ~TqdCADExtendedData() override;

  // Value memory for a kind, from std::malloc and zero-filled: the kind's
  // fixed size for kinds 1 to 6, 8, 9 and 11; for kind 7 a 32-bit length
  // Size followed by Size zero bytes and a terminating zero; for kind 10 a
  // length byte Size (at most 255) followed by Size zero bytes; nullptr for
  // kinds 7 and 10 when Size <= 0 and for any other kind.
  static void* AllocData(uint8_t DataType, int32_t Size);
  // Releases value memory made by AllocData or std::malloc.
  static void FreeData(void* Data) noexcept;

  // ---- adding: each appends one item and returns its index
  // Appends an item over value memory the caller allocated (see AllocData);
  // the item owns it from now on.
  int32_t AddItem(int16_t Code, uint8_t DataType, void* Data, int16_t AltCode = 0);
  int32_t AddByte(int16_t Code, uint8_t Value, int16_t AltCode = 0);
  int32_t AddSmallInt(int16_t Code, int16_t Value, int16_t AltCode = 0);
  int32_t AddInteger(int16_t Code, int32_t Value, int16_t AltCode = 0);
  int32_t AddInt64(int16_t Code, int64_t Value, int16_t AltCode = 0);
  int32_t AddSingle(int16_t Code, float Value, int16_t AltCode = 0);
  int32_t AddDouble(int16_t Code, double Value, int16_t AltCode = 0);
  // S is cut to its first 250 characters (code points; a UTF-8 sequence is
  // never split, and every byte that does not continue a sequence counts as
  // one character).  An empty S gives an item without value memory.
  int32_t AddString(int16_t Code, std::string_view S, int16_t AltCode = 0);
  int32_t AddF2DPoint(int16_t Code, const TF2DPoint& P, int16_t AltCode = 0);
  int32_t AddFPoint(int16_t Code, const TFPoint& P, int16_t AltCode = 0);
  // A block of Size + 1 bytes: the length byte Size, then Size bytes copied
  // from Data (zero bytes when Data is nullptr).  Size 0 gives the one
  // length byte 0.
  int32_t AddBinary(int16_t Code, uint8_t Size, const void* Data, int16_t AltCode = ExtDataBinaryAltCode);
  int32_t AddObject(int16_t Code, TObject* Obj, int16_t AltCode = 0);

  // ---- reading
  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // The item record, nullptr for an index outside the items.
  const TqdCADExtendedDataItem* GetItem(int32_t Index) const noexcept;
  // 0 for no item.
  uint8_t GetDataType(int32_t Index) const noexcept;
  int16_t GetAltCode(int32_t Index) const noexcept;
  // The item's Code; -1 for no item.
  int16_t GetCode(int32_t Index) const noexcept;
  // The raw value memory (layouts above); nullptr for no item.
  void* GetData(int32_t Index) const noexcept;
  uint8_t GetByte(int32_t Index) const noexcept;
  int16_t GetSmallInt(int32_t Index) const noexcept;
  int32_t GetInteger(int32_t Index) const noexcept;
  int64_t GetInt64(int32_t Index) const noexcept;
  float GetSingle(int32_t Index) const noexcept;
  double GetDouble(int32_t Index) const noexcept;
  std::string GetString(int32_t Index) const;
  TF2DPoint GetF2DPoint(int32_t Index) const noexcept;
  TFPoint GetFPoint(int32_t Index) const noexcept;
  TObject* GetObject(int32_t Index) const noexcept;

  // ---- changing
  // Write into the value memory of a kind 1 (SetByte) or kind 4 (SetInt64)
  // item; nothing for an item of another kind or no item.
  void SetByte(int32_t Index, uint8_t Value) noexcept;
  void SetInt64(int32_t Index, int64_t Value) noexcept;
  void SetCode(int32_t Index, int16_t Code) noexcept;
  // When the kind differs: the old value memory is released and
  // AllocData(DataType, 0) gives the new (so strings and binary chunks get
  // none, fixed kinds get zeroed memory).
  void ChangeDataType(int32_t Index, uint8_t DataType);
  // Releases the item and its value memory and removes it.
  void Delete(int32_t Index);
  // Releases every item.
  void Clear() noexcept;
  // Index of the first item with that Code, -1 when there is none.
  int32_t IndexOfCode(int16_t Code) const noexcept;
  // True when an item with that Code exists; Index is written only then.
  bool FindCode(int16_t Code, int32_t& Index) const noexcept;
  // Clears, then re-adds every item of Source in order with its Code, value
  // and AltCode (binary chunks with their bytes and AltCode 1004, a chunk
  // without value memory as such; an item of a kind outside 1..11 keeps its
  // kind and codes without value memory).
  // Assigning the object to itself changes nothing; nullptr clears.
  virtual void Assign(const TqdCADExtendedData* Source);

private:
  struct TItemDeleter {
    void operator()(TqdCADExtendedDataItem* Item) const noexcept;
  };
  using TItemPtr = std::unique_ptr<TqdCADExtendedDataItem, TItemDeleter>;

  TqdCADExtendedDataItem* Item(int32_t Index) const noexcept;
  // The value memory of item Index when it is of kind DataType, else
  // nullptr.
  const void* KindData(int32_t Index, uint8_t DataType) const noexcept;
  int32_t AddFixed(int16_t Code, uint8_t DataType, const void* Value, int16_t AltCode);

  std::vector<TItemPtr> FItems;
};

}  // namespace qd
