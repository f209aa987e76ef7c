#pragma once
// Text styles: the items of the STYLE table.
//
// This first version is the named table item the document creates and
// looks up ("STANDARD" and the styles texts name).  Fonts, heights, widths
// and the registration with the SHX font registry come with the text
// styles work.

#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFStyle)
};

}  // namespace qd
