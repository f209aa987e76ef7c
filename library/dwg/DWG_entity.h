#pragma once
// The entity readers of R13 and later drawings: TdwgEntity (the common
// entity data every entity record begins with, its handles, linking and
// owner) and the readers of the plain geometric records.

#include "dwg/DWG_fields.h"

namespace qd {

}  // namespace qd
