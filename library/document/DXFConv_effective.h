#pragma once
// The effective layer, colour and line weight of an entity while it is
// drawn: BYLAYER and BYBLOCK values resolved through the entity's layer,
// layer "0" and the chain of block references (inserts) being drawn,
// innermost first, each reaching the one it is drawn inside.
//
// Layer names are compared with "0" exactly (case-sensitive).  Colours are
// colour values or the codes ColorCodeDefault, ColorCodeByLayer and
// ColorCodeByBlock; line weights are millimetres with -1 by layer, -2 by
// block and -3 default.
//
// The chain routines take the innermost insert as an entity and a function
// that gives the insert an insert is drawn inside (nullptr at the top), so
// they serve any chain of references; the insert entities use them with
// their DrawParent.

#include <cstdint>

namespace qd {

class TqdDXFEntity;
class TqdDXFInsert;
class TqdDXFLayer;

// The insert that Insert is drawn inside, nullptr at the outermost level.
using TqdInsertParentFunc = const TqdDXFEntity* (*)(const TqdDXFEntity* Insert);

// True for a layer named exactly "0"; False for nullptr.
bool IsLayerZero(const TqdDXFLayer* Layer);
// Layer, or the root drawing's layer standing for it when Layer belongs to
// a drawing loaded as an external reference.  nullptr for nullptr.
TqdDXFLayer* MapXrefLayer(TqdDXFLayer* Layer);

// The first insert from Inserts outward whose own layer (mapped as by
// MapXrefLayer) exists and is not named "0"; nullptr when none.
TqdDXFLayer* GetInheritedLayerInChain(const TqdDXFEntity* Inserts, TqdInsertParentFunc Parent);

// The layer that governs the entity's BYLAYER properties: its own layer
// (mapped as by MapXrefLayer); inside inserts, when that is missing or
// named "0", the inherited layer of the chain.
TqdDXFLayer* GetEffectiveLayerInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                      TqdInsertParentFunc Parent);
// The colour the entity is drawn with: a colour value or ColorCodeDefault.
// BYLAYER takes the effective layer's colour (layer "0" inside inserts
// passes the question outward), BYBLOCK the colour of the inserts from the
// innermost outward.  An entity without layer at the top level yields
// ColorCodeDefault.  Inside inserts, when no effective layer exists, the
// BYLAYER or BYBLOCK code is returned unchanged.
int32_t GetEffectiveColorInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                 TqdInsertParentFunc Parent);
// The line weight the entity is drawn with, millimetres: its own weight
// when not negative; by layer the layer's (layer "0" inside inserts passes
// the question outward to the inserts' layers), by block the inserts'
// own weights from the innermost outward.  0 when the weight resolves to
// the default or stays unresolved.  Negative only for an entity without
// layer whose own weight is -2 .. 0 (returned unchanged).
double GetEffectiveLineWeightInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                     TqdInsertParentFunc Parent);

// The routines for the chain of inserts being drawn: Inserts is the
// innermost insert (the drawing state's CurrentInsert) or nullptr at the
// top level, and the chain continues through each insert's DrawParent.
TqdDXFLayer* GetEffectiveLayer(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts);
int32_t GetEffectiveColor(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts);
double GetEffectiveLineWeight(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts);

}  // namespace qd
