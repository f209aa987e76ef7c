// Dimension styles (first version: the table item with its variables).

#include "text/DXFConv_dimstyle.h"

#include "document/DXFConv_types.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFDimensionStyle, TqdDXFPenTableItem)

TqdDXFDimensionStyle::TqdDXFDimensionStyle() : Vars(DefaultHeadVars.DimStyle) {}

}  // namespace qd
