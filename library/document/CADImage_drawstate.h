#pragma once
// The drawing state: what an image's walk of a layout knows about the place
// it is drawing at.  The image holds one record; while it draws a document,
// the document's DrawState points at it.  Layouts reset it when a walk
// starts; inserts, viewports and external references save it, compose their
// matrices into it for their contents and put it back afterwards.

#include <cstdint>

#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"

namespace qd {

class TqdDXFInsert;  // a block reference (the document's insert entities)
class TqdLines;      // a line-type pattern

struct TqdDrawState {
  // World to device pixels.
  TFMatrix DrawMatrix;
  // The draw matrix of the enclosing level, kept while a block is drawn.
  TFMatrix DrawMatrixBackup;
  // The innermost block reference being drawn; nullptr at the top level.
  TqdDXFInsert* CurrentInsert;
  // Block coordinates to the coordinates of the walked layout.
  TFMatrix BlockTransform;
  // The colour that BYBLOCK entities take (a colour value or colour code).
  int32_t CurrentColor;
  // Cached X and Y scale and rotation (degrees) of the draw matrix; both
  // scales 0 mean "not computed yet".
  float XScale;
  float YScale;
  float Rotation;
  // Non-zero when the draw matrix rotates or shears.
  uint8_t NotPlainMatrix;
  // The line pattern of the enclosing block, used for the line type BYBLOCK.
  TqdLines* BlockLines;
};

// A state with identity matrices, no insert, colour BYLAYER, scales to be
// computed and no block pattern.
inline TqdDrawState MakeDrawState() noexcept {
  return TqdDrawState{IdentityMatrix, IdentityMatrix, nullptr, IdentityMatrix, int32_t(ColorCodeByLayer),
                      0.0f,           0.0f,           0.0f,    0,              nullptr};
}

}  // namespace qd
