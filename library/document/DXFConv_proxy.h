#pragma once
// Proxy entities: objects of applications this library does not know.  A
// proxy holds the entities decoded from the object's proxy graphics as its
// children, measures itself by them and always walks them when it is drawn
// or exported.  Also the flat polygon record that the renderer and the
// writers read for the entity kinds 35 and 36.
//
// Proxies may hold proxies.  A proxy never holds itself, directly or
// through the proxies below it (such a child is refused), children are
// freed without recursion, and a walk expands at most MaxNesting proxies
// inside each other, so no content can exhaust the stack.

#include <cstdint>
#include <vector>

#include "document/DXFConv_lines.h"

namespace qd {

class TqdDXFProxy : public TqdDXFPenLine {
  QD_CLASS(TqdDXFProxy)
  // Proxies walked inside each other deeper than this show no content.
  static constexpr int32_t MaxNesting = 128;

  TqdDXFProxy();
  // Frees the children (the children of child proxies too, without
  // recursion).
  ~TqdDXFProxy() override;

  TqdEntType GetEntType() const override { return ceProxy; }
  TFRect GetBox() const override { return Box; }
  int32_t GetCount() const override { return static_cast<int32_t>(Children.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  // Inserts at Index (0..GetCount); False for nullptr, another index, the
  // proxy itself or a proxy that holds this one (at any depth).
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Replaces without freeing; refused as InsertEntity refuses.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes and returns child Index (not freed); nullptr when none.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // Inherited, then the children are freed (FreeItems) or only let go.
  void Clear(bool FreeItems) override;
  bool UsesInternalGroup() const override { return true; }
  // EntityProc for the proxy (its answer does not stop the walk), every
  // child, then FinishProc, also when a child's walk raised.  A proxy that
  // is being walked already, or that lies deeper than MaxNesting proxies,
  // is reported and finished without its children.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; Box := the union of the visible children's boxes.
  void Loaded(TqdDXFConverter* AConverter) override;

  // The drawing attributes under which each child was decoded, one record
  // per child, filled by the DWG reader; kept and freed with the proxy.
  std::vector<std::vector<uint8_t>>& GetAttributes() noexcept { return Attributes; }
  const std::vector<std::vector<uint8_t>>& GetAttributes() const noexcept { return Attributes; }

  // True when Entity is this proxy or lies among the children of this
  // proxy or of the proxies below it.
  bool HoldsEntity(const TqdDXFEntity* Entity) const;

private:
  // Frees the entities of List and, instead of recursing, the children of
  // every proxy among them; List is empty afterwards.
  static void FreeEntities(std::vector<TqdDXFEntity*>& List);
  // Whether Entity may become a child.
  bool AcceptsChild(const TqdDXFEntity* Entity) const;

  TFRect Box;
  std::vector<TqdDXFEntity*> Children;  // owned
  std::vector<std::vector<uint8_t>> Attributes;
  bool Walking = false;
};

// A flat polygon record (entity kinds 35 and 36): the X, Y pairs of all its
// points in order, in single precision, and the point counts of its rings.
struct TqdFlatPoly {
  std::vector<float> Values;
  std::vector<int32_t> Counts;

  // The number of values div 2.
  int32_t GetPointCount() const noexcept;
  // Point Index: X = value 2 * Index, Y = value 2 * Index + 1, Z = 0.  False,
  // with the origin, outside the points.
  bool GetPoint(int32_t Index, TFPoint& P) const noexcept;
  // Point Index, the origin outside the points.
  TFPoint PointAt(int32_t Index) const noexcept {
    TFPoint P{0, 0, 0};
    GetPoint(Index, P);
    return P;
  }
};

// An entity of kind 35 or 36 that carries a flat polygon record: the image
// draws it through this interface (no class of the library makes such
// entities yet; readers that do implement it).
class IqdFlatPolyHolder {
public:
  virtual ~IqdFlatPolyHolder() = default;
  virtual const TqdFlatPoly& GetFlatPoly() const = 0;
};

class TqdDXFEntity;
// The flat polygon record of E; nullptr when E carries none.
const TqdFlatPoly* FlatPolyOf(const TqdDXFEntity* E);

}  // namespace qd
