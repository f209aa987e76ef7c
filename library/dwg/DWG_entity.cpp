// The entity readers (see DWG_entity.h).

#include "dwg/DWG_entity.h"

#include "dwg/DWG_types.h"

namespace qd {

void RegisterDWGEntityReaders(TdwgTypeTable& /*Table*/) {}

}  // namespace qd
