// The table and object readers (see DWG_tables.h).

#include "dwg/DWG_tables.h"

#include "dwg/DWG_types.h"

namespace qd {

void RegisterDWGTableReaders(TdwgTypeTable& /*Table*/) {}

}  // namespace qd
