// Line-like entities (first version: the pen line base).

#include "document/DXFConv_lines.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFPenLine, TqdDXFObjectEntityLineType)

}  // namespace qd
