#pragma once
// Line-like entities: the pen line base of every entity with a base point,
// a thickness, its own line weight and an optional extrusion.
//
// This first version is the class in its place in the class tree (proxies
// and the solid-model classes derive from it); its fields and the line,
// solid, trace, 3D face and point entities come with the line-like entities
// work.

#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFPenLine : public TqdDXFObjectEntityLineType {
  QD_CLASS(TqdDXFPenLine)
};

}  // namespace qd
