// The object type table (see DWG_types.h).

#include "dwg/DWG_types.h"

namespace qd {

const TdwgTypeTable& DWGTypeTable() noexcept {
  static const TdwgTypeTable Table = [] {
    TdwgTypeTable T{};
    RegisterDWGEntityReaders(T);
    RegisterDWGTableReaders(T);
    return T;
  }();
  return Table;
}

}  // namespace qd
