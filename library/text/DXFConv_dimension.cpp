// Dimensions (first version: the dimension as an insert of its block).

#include "text/DXFConv_dimension.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFDimension, TqdDXFInsert)

}  // namespace qd
