#pragma once
// The solid-model entity classes: holders of boundary-representation data
// (regions, bodies, 3D solids), the face groups their mesh and wireframe
// building makes, and surfaces read as proxies.
//
// This first version fixes the classes in the class tree with their kind
// codes and the behaviour the document, the walk and the paper-space
// viewports rely on: a solid is a group whose children (its boundary
// pieces and generated geometry) are counted by GetCount, and its walk
// always shows them.  Parsing the solid data, the pen line that carries the
// drawing properties, and mesh building come with the solids work.

#include "document/DXFConv_proxy.h"
#include "document/DXFConv_tables.h"

namespace qd {

// A group of generated geometry standing for one solid-model entity.
class TqdBrepEntity : public TqdDXFGroup {
  QD_CLASS(TqdBrepEntity)
  bool UsesInternalGroup() const override { return true; }
  // EntityProc for the entity (its answer does not stop the walk), every
  // child, then FinishProc, also when a child's walk raised.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
};

// The holder of a solid's data.
class TqdDXFACISEntity : public TqdBrepEntity {
  QD_CLASS(TqdDXFACISEntity)
};

// REGION: its children are its boundary pieces; a paper-space viewport
// takes a region with at least one child as its clip boundary.
class TqdDXFRegion : public TqdDXFACISEntity {
  QD_CLASS(TqdDXFRegion)
  TqdEntType GetEntType() const override { return ceRegion; }
};

class TqdDXFBody : public TqdDXFACISEntity {
  QD_CLASS(TqdDXFBody)
  TqdEntType GetEntType() const override { return ceBody; }
};

class TqdDXF3dSolid : public TqdDXFACISEntity {
  QD_CLASS(TqdDXF3dSolid)
  TqdEntType GetEntType() const override { return ce3dSolid; }
};

// A face group made from a solid's data.
class TqdDXFACISIndexFace : public TqdBrepEntity {
  QD_CLASS(TqdDXFACISIndexFace)
  TqdEntType GetEntType() const override { return ce3dSolid; }
};

// A group with a mesh context of its own.
class TqdBrepGroup : public TqdBrepEntity {
  QD_CLASS(TqdBrepGroup)
};

// A group that uses its parent group's mesh context.
class TqdBrepGroupChild : public TqdBrepGroup {
  QD_CLASS(TqdBrepGroupChild)
};

class TqdBrepIndexFace : public TqdBrepGroupChild {
  QD_CLASS(TqdBrepIndexFace)
  TqdEntType GetEntType() const override { return ceBrepIndexFace; }
};

// A surface object: proxy graphics only.
class TqdDXFSurface : public TqdDXFProxy {
  QD_CLASS(TqdDXFSurface)
  TqdEntType GetEntType() const override { return ceSurface; }
};

// Registers the solid-model classes by their type names (see
// InitializeDocumentClasses).  Idempotent.
void InitializeSolidClasses();

}  // namespace qd
