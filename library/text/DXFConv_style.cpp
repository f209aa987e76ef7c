// Text styles (first version: the table item).

#include "text/DXFConv_style.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFStyle, TqdDXFPenTableItem)

}  // namespace qd
