#pragma once
// The collection interfaces through which lists are reached without knowing
// their class.  Interfaces are abstract classes; objects that implement them
// without reference counting are owned as usual, reference-counted ones are
// held by std::shared_ptr (see docs/ARCHITECTURE.md).

#include <cstdint>

#include "foundation/qdComparer.h"
#include "foundation/qdTypes.h"

namespace qd {

// Turns a pointer item into a point: Proc(Data, Item, out P).
using TqdItemPointProc = void (*)(const void* Data, const void* Item, TFPoint& P);
struct TqdItemPointMethod {
  TqdItemPointProc Code = nullptr;
  const void* Data = nullptr;
  bool IsAssigned() const noexcept { return Code != nullptr; }
};

class IqdCollectionBase {
public:
  virtual ~IqdCollectionBase() = default;
  virtual int32_t GetCount() const = 0;
  virtual void Delete(int32_t Index) = 0;
};

class IqdCollectionBaseSort : public virtual IqdCollectionBase {
public:
  virtual uint8_t GetDuplicates() const = 0;
  virtual bool GetSorted() const = 0;
  virtual void SetDuplicates(uint8_t Value) = 0;
  virtual void SetSorted(bool Value) = 0;
  virtual void SetCompare(TqdCompareMethod Method) = 0;
};

class IqdCollectionPointer : public virtual IqdCollectionBaseSort {
public:
  virtual int32_t Add(void* P) = 0;
  virtual int32_t IndexOf(void* P) = 0;
  virtual void* GetItem(int32_t Index) const = 0;
  virtual TqdItemPointMethod GetItemProc() const = 0;
  virtual int32_t Remove(void* P) = 0;
  virtual void SetItem(int32_t Index, void* P) = 0;
  virtual void SetItemProc(TqdItemPointMethod Method) = 0;
};

// A read-only sequence of points.  Its count is GetPointCount, not
// GetCount: a pointer list implements this interface and IqdCollectionBase
// at once, and its number of points (0 while no item procedure is set)
// differs from its number of items, so the two counts need two names.
class IqdCollectionPoints {
public:
  virtual ~IqdCollectionPoints() = default;
  virtual void GetPoint(int32_t Index, TFPoint& P) const = 0;
  virtual int32_t GetPointCount() const = 0;
};

}  // namespace qd
