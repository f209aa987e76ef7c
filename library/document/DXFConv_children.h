// Child lists of owners that keep their children in a vector of their own
// kind (groups, polylines, inserts, multilines, proxies, multiline styles):
// the take and find behind their DeleteEntity and IndexOfEntity, so that
// every owner lets a child go the same way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qd {

class TqdDXFEntity;

// Takes the child at Index out of List (the caller frees it or gives it
// on); nothing for an index outside the list.
template <class T>
T* TakeChildAt(std::vector<T*>& List, int32_t Index) {
  if (Index < 0 || std::size_t(Index) >= List.size()) return nullptr;
  T* Child = List[std::size_t(Index)];
  List.erase(List.begin() + Index);
  return Child;
}

// Where Entity stands in List; -1 when it is not there.
template <class T>
int32_t IndexOfChild(const std::vector<T*>& List, const TqdDXFEntity* Entity) {
  const auto It = std::find_if(List.begin(), List.end(), [Entity](const T* C) { return C == Entity; });
  return It == List.end() ? -1 : int32_t(It - List.begin());
}

}  // namespace qd
