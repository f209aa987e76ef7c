#pragma once
// Dimensions: inserts of an anonymous block that holds the dimension's
// visible parts.  Drawing and export see only that block.
//
// This first version is the dimension as an insert of a block it was given
// (as the DWG reader gives it): its kind code and its block placed with the
// origin as base point.  The definition points, style, overrides and the
// building of the block come with the dimension work.

#include "document/DXFConv_insert.h"

namespace qd {

class TqdDXFDimension : public TqdDXFInsert {
  QD_CLASS(TqdDXFDimension)
  TqdEntType GetEntType() const override { return ceDimension; }
  // The block of a dimension holds drawing coordinates: always the origin.
  TFPoint GetBlockBasePoint() const override { return TFPoint{0, 0, 0}; }
};

}  // namespace qd
