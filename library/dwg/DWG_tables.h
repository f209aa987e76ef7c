#pragma once
// The readers of symbol-table records, dictionaries, layouts and the other
// non-entity objects of R13 and later drawings.

#include "dwg/DWG_fields.h"

namespace qd {

}  // namespace qd
