#pragma once
// Arrow-head blocks.  Dimension and leader arrow heads are ordinary blocks of
// the document's BLOCKS section, named after their kind (ArrowBlockNames) and
// shown through inserts scaled by the arrow size and turned along the line.
//
// Every arrow is drawn in a unit frame: the tip at the origin, pointing in
// +X, its body reaching back to X = -1.  Most kinds add a "tail", a line on
// the X axis that carries the dimension line on into the arrow.  Every piece
// has the colour and line weight BYBLOCK, so it takes those of the insert
// that shows it.

#include "document/DXFConv_dimvars.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFConverter;

// Appends the pieces of arrow kind Kind to Block: each piece is announced to
// Converter (DoNotify), added to Block, given the BYBLOCK colour and line
// weight and loaded.  The block itself is not loaded here; the caller has
// created and named it and loads it afterwards.  The block is marked as
// the library's own arrow (TqdDXFBlock::IsLibraryArrow), so that a block of
// the same name read from a file later takes its place.
// Kind 20 ("_NONE") adds nothing; kind 19 (a user block), -1 and any value
// outside 1..20 get the closed filled arrow of kind 0.
// Raises EArgumentError for a nullptr Converter or Block and for a block
// already loaded (it takes no children; nothing is announced or added), and
// when Block refuses a piece otherwise: the refused piece is freed, pieces
// added before it stay in the block.
void BuildArrowBlock(TqdDXFConverter* Converter, TqdDXFBlock* Block, TqdArrowKind Kind);

}  // namespace qd
