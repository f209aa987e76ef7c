// Effective layer, colour and line weight through the chain of inserts.

#include "document/DXFConv_effective.h"

#include "document/DXFConv.h"
#include "document/DXFConv_insert.h"

namespace qd {

namespace {

constexpr int32_t CodeDefault = static_cast<int32_t>(ColorCodeDefault);
constexpr int32_t CodeByLayer = static_cast<int32_t>(ColorCodeByLayer);
constexpr int32_t CodeByBlock = static_cast<int32_t>(ColorCodeByBlock);

bool IsByCode(int32_t C) noexcept { return C == CodeByLayer || C == CodeByBlock; }

// Without a parent function the walk stops after the first insert, so a nullptr Parent limits a
// chain to Inserts alone; GetEffectiveColorInChain relies on this to read a single insert's own
// layer.
const TqdDXFEntity* NextInsert(const TqdDXFEntity* I, TqdInsertParentFunc Parent) {
  return Parent != nullptr ? Parent(I) : nullptr;
}

// Every link reached through this function is cast to TqdDXFInsert, so a chain walked with it must
// hold only inserts.
const TqdDXFEntity* DrawParentOf(const TqdDXFEntity* Insert) {
  return static_cast<const TqdDXFInsert*>(Insert)->GetDrawParent();
}

}  // namespace

bool IsLayerZero(const TqdDXFLayer* Layer) { return Layer != nullptr && Layer->GetName() == "0"; }

TqdDXFLayer* MapXrefLayer(TqdDXFLayer* Layer) {
  if (Layer == nullptr) return nullptr;
  TqdDXFLayer* X = GetXrefLayer(Layer);
  return X != nullptr ? X : Layer;
}

// Inserts without a layer are passed over just like inserts on "0", and the walk stops at the
// first other layer.
TqdDXFLayer* GetInheritedLayerInChain(const TqdDXFEntity* Inserts, TqdInsertParentFunc Parent) {
  for (const TqdDXFEntity* I = Inserts; I != nullptr; I = NextInsert(I, Parent)) {
    TqdDXFLayer* L = MapXrefLayer(I->GetLayer());
    if (L != nullptr && !IsLayerZero(L)) return L;
  }
  return nullptr;
}

TqdDXFLayer* GetEffectiveLayerInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                      TqdInsertParentFunc Parent) {
  if (Entity == nullptr) return nullptr;
  TqdDXFLayer* L = MapXrefLayer(Entity->GetLayer());
  // At the top level the mapped layer is returned as it is, even when it is nullptr or "0".
  if (Inserts == nullptr) return L;
  if (L != nullptr && !IsLayerZero(L)) return L;
  // Layer "0" inside inserts that are all on "0" stays "0": the entity then
  // takes its BYBLOCK and BYLAYER values through the chain like any other,
  // instead of coming back as an unresolved code.
  TqdDXFLayer* Inherited = GetInheritedLayerInChain(Inserts, Parent);
  return Inherited != nullptr ? Inherited : L;
}

int32_t GetEffectiveColorInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                 TqdInsertParentFunc Parent) {
  if (Entity == nullptr) return CodeDefault;
  int32_t C = Entity->GetColor();
  // A negative colour is treated as unset and drawn with the default.
  if (C < 0) C = CodeDefault;
  TqdDXFLayer* L = nullptr;
  // At the top level, or with a concrete colour, the entity's own layer is read without
  // MapXrefLayer; the BYLAYER case is settled at the end.
  if (Inserts == nullptr || !IsByCode(C)) {
    L = Entity->GetLayer();
    if (L == nullptr) C = CodeDefault;
  } else {
    L = GetEffectiveLayerInChain(Entity, Inserts, Parent);
    if (L == nullptr) return C;
    bool Walk = true;
    // BYLAYER on a real layer takes that layer's colour at once; the walk continues only when the
    // layer itself says BYBLOCK. For example, an entity set to BYLAYER on a layer of colour 5
    // returns 5 with no walk.
    if (C == CodeByLayer && !IsLayerZero(L)) {
      C = L->GetColor();
      Walk = C == CodeByBlock;
    }
    if (Walk) {
      // BYBLOCK takes each insert's own colour, BYLAYER the colour of an
      // insert's layer, until a value settles it.
      TqdDXFLayer* W = nullptr;
      // For example, an entity set to BYBLOCK, an inner insert set to BYLAYER on "0", and an outer
      // insert on layer "B" of colour 3. The first pass turns C into BYLAYER and keeps it, because
      // W is "0". The second pass leaves C alone, since it is not BYBLOCK, then takes 3 from "B"
      // and stops.
      for (const TqdDXFEntity* I = Inserts; I != nullptr; I = NextInsert(I, Parent)) {
        if (C == CodeByBlock) C = I->GetColor();
        W = GetEffectiveLayerInChain(I, nullptr, nullptr);
        if (C == CodeByLayer && W != nullptr && !IsLayerZero(W)) C = W->GetColor();
        if (!IsByCode(C)) break;
      }
      // If the chain runs out still on BYLAYER, the outermost insert's layer gives the colour,
      // even when that layer is "0".
      if (W != nullptr && C == CodeByLayer) C = W->GetColor();
    }
  }
  if (C == CodeByLayer && L != nullptr) C = L->GetColor();
  // A code left over, for example BYBLOCK at the top level, draws with the default.
  if (IsByCode(C)) C = CodeDefault;
  return C;
}

double GetEffectiveLineWeightInChain(const TqdDXFEntity* Entity, const TqdDXFEntity* Inserts,
                                     TqdInsertParentFunc Parent) {
  if (Entity == nullptr) return 0.0;
  double W = Entity->GetLineWeight();
  if (W >= 0) return W;
  // Values below -2, such as -3 (default), become 0.
  if (W < LineWeightByBlock) W = 0.0;
  const TqdDXFLayer* Layer = Entity->GetLayer();
  // Without a layer, -1 and -2 come back unchanged.
  if (Layer == nullptr) return W;
  if (W < 0 && W != LineWeightByBlock) W = LineWeightByLayer;
  const bool OnZero = IsLayerZero(Layer);
  if (W == LineWeightByLayer && !OnZero) W = Layer->GetLineWeight();
  if (W == LineWeightByLayer || W == LineWeightByBlock) {
    // Here the inserts' layers are read without MapXrefLayer, unlike in the colour walk.
    if (Inserts != nullptr && (W == LineWeightByBlock || OnZero)) {
      for (const TqdDXFEntity* I = Inserts; I != nullptr; I = NextInsert(I, Parent)) {
        if (W == LineWeightByBlock) W = I->GetLineWeight();
        if (W == LineWeightByLayer) {
          const TqdDXFLayer* IL = I->GetLayer();
          if (IL != nullptr && !IsLayerZero(IL)) W = IL->GetLineWeight();
        }
        if (W != LineWeightByLayer && W != LineWeightByBlock) break;
      }
    } else if (W == LineWeightByLayer) {
      W = Layer->GetLineWeight();
    }
  }
  // BYLAYER left after the walk, as when every insert is on "0", takes the entity's own layer's
  // weight.
  if (W == LineWeightByLayer) W = Layer->GetLineWeight();
  // Whatever is still a code (or another negative value from an insert)
  // draws with the default weight.
  if (W < 0) W = 0.0;
  return W;
}

// These three bind the chain routines to each insert's DrawParent.
TqdDXFLayer* GetEffectiveLayer(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts) {
  return GetEffectiveLayerInChain(Entity, Inserts, DrawParentOf);
}

int32_t GetEffectiveColor(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts) {
  return GetEffectiveColorInChain(Entity, Inserts, DrawParentOf);
}

double GetEffectiveLineWeight(const TqdDXFEntity* Entity, const TqdDXFInsert* Inserts) {
  return GetEffectiveLineWeightInChain(Entity, Inserts, DrawParentOf);
}

}  // namespace qd
