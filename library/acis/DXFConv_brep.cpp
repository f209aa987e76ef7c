// The solid-model entity classes.

#include "acis/DXFConv_brep.h"

#include <initializer_list>

#include "foundation/Properties.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdBrepEntity, TqdDXFGroup)
QD_CLASS_INFO_CREATABLE(TqdDXFACISEntity, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFRegion, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFBody, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXF3dSolid, TqdDXFACISEntity)
QD_CLASS_INFO_CREATABLE(TqdDXFACISIndexFace, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdBrepGroup, TqdBrepEntity)
QD_CLASS_INFO_CREATABLE(TqdBrepGroupChild, TqdBrepGroup)
QD_CLASS_INFO_CREATABLE(TqdBrepIndexFace, TqdBrepGroupChild)
QD_CLASS_INFO_CREATABLE(TqdDXFSurface, TqdDXFProxy)

int32_t TqdBrepEntity::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                               const TqdEntityProc& FinishProc) {
  return IterateAlwaysExpanded(EntityProc, FinishProc,
                               [&] { IterateItems(AConverter, EntityProc, FinishProc); });
}

void InitializeSolidClasses() {
  for (const TClassInfo* Info :
       {&TqdBrepEntity::StaticClassInfo(), &TqdDXFACISEntity::StaticClassInfo(), &TqdDXFRegion::StaticClassInfo(),
        &TqdDXFBody::StaticClassInfo(), &TqdDXF3dSolid::StaticClassInfo(), &TqdDXFACISIndexFace::StaticClassInfo(),
        &TqdBrepGroup::StaticClassInfo(), &TqdBrepGroupChild::StaticClassInfo(),
        &TqdBrepIndexFace::StaticClassInfo(), &TqdDXFSurface::StaticClassInfo()})
    RegisterPropertyClass(PropertyTypes(), *Info);
}

}  // namespace qd
