#pragma once
// Dimension styles: the items of the DIMSTYLE table.
//
// This first version holds what the document needs: the variables record
// (the defaults of the default header) and the text style (DIMTXSTY) that
// the end of loading fills in.  Arrow blocks, the value holders and the
// per-entity overrides come with the dimension styles work.

#include "document/DXFConv_tables.h"
#include "text/DXFConv_dimvars.h"

namespace qd {

class TqdDXFStyle;

class TqdDXFDimensionStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFDimensionStyle)
  TqdDXFDimensionStyle();

  const TqdDimStyle& GetVars() const noexcept { return Vars; }
  TqdDimStyle& GetVars() noexcept { return Vars; }
  // DIMTXSTY: a text style of the STYLE table (borrowed), or nullptr.
  TqdDXFStyle* GetTextStyle() const noexcept { return TextStyle; }
  void SetTextStyle(TqdDXFStyle* Value) noexcept { TextStyle = Value; }

private:
  TqdDimStyle Vars;
  TqdDXFStyle* TextStyle = nullptr;
};

}  // namespace qd
