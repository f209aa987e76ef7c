#pragma once
// Proxy entities: objects of applications this library does not know.  A
// proxy holds the entities decoded from the object's proxy graphics as its
// children, measures itself by them and always walks them when it is drawn
// or exported.

#include <cstdint>
#include <vector>

#include "document/DXFConv_lines.h"

namespace qd {

class TqdDXFProxy : public TqdDXFPenLine {
  QD_CLASS(TqdDXFProxy)
  TqdDXFProxy();
  // Frees the children.
  ~TqdDXFProxy() override;

  TqdEntType GetEntType() const override { return ceProxy; }
  TFRect GetBox() const override { return Box; }
  int32_t GetCount() const override { return static_cast<int32_t>(Children.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override;
  // Inserts at Index (0..GetCount); False only for nullptr or another index.
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Replaces without freeing.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Inherited, then the children are freed (FreeItems) or only let go.
  void Clear(bool FreeItems) override;
  bool UsesInternalGroup() const override { return true; }
  // EntityProc for the proxy (its answer does not stop the walk), every
  // child, then FinishProc, also when a child's walk raised.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; Box := the union of the visible children's boxes.
  void Loaded(TqdDXFConverter* AConverter) override;

  // The drawing attributes under which each child was decoded, one record
  // per child, filled by the DWG reader; kept and freed with the proxy.
  std::vector<std::vector<uint8_t>>& GetAttributes() noexcept { return Attributes; }

private:
  TFRect Box;
  std::vector<TqdDXFEntity*> Children;  // owned
  std::vector<std::vector<uint8_t>> Attributes;
};

}  // namespace qd
