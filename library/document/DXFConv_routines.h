#pragma once
// Document-wide routines shared by the entity classes, the document, the
// renderer and the writers: the shared continuous pattern, handle routines
// and comparers, box union, name helpers, making entities from their class
// records, and the registration of the document's classes by type name.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qdCollections.h"
#include "foundation/qdTypes.h"
#include "platform/Object.h"

namespace qd {

class TqdDXFEntity;
class TqdLines;

// The process-wide continuous pattern (no elements) of entities without a
// line type, layer pattern or layer.  Made on first use, freed at exit.
TqdLines* DefaultLines();

// The reference list of open documents that a new document joins instead
// of making its own; set by the external-reference loader while it loads a
// nested drawing, empty otherwise.
inline std::shared_ptr<IqdCollectionPointer> SharedDocumentList;

// ---------------------------------------------------------------- names

// Name with the ASCII letters in upper case.  Names of table items are
// compared without regard to case everywhere, so the letters beyond ASCII
// keep their case in the stored names.
std::string UpperCaseName(std::string_view Name);
// A non-empty Name equal, without regard to case, to "BYLAYER",
// "CONTINUOUS" or "BYBLOCK" becomes that name written exactly so and the
// result is True; otherwise False and Name unchanged.
bool NormalizeLineTypeName(std::string& Name);
// From the last child of Group down to the first: the first child whose
// description (GetDescription) equals Name (case-sensitive or not).  True
// with its index; False with Index -1.
bool FindChildByName(const TqdDXFEntity* Group, std::string_view Name, bool CaseSensitive, int32_t& Index);

// ---------------------------------------------------------------- handles

// A and B exchange their handles.
void SwapHandles(TqdDXFEntity* A, TqdDXFEntity* B);
// The entity's handle and those of all its children, depth first, become 0.
void ClearHandlesRecursive(TqdDXFEntity* Entity);
// The handles compared unsigned: -1, 0 or 1 (sorting gives ascending
// handles).
int32_t CompareByHandle(const TqdDXFEntity* A, const TqdDXFEntity* B);
// The elevation sums (Z1 + Z2 of the boxes) compared with the tolerance
// 1e-6: -1, 0 or 1.
int32_t CompareByElevation(const TqdDXFEntity* A, const TqdDXFEntity* B);

// ---------------------------------------------------------------- boxes

// Box grows by Other's two corners unless Other is a bad box (NaN or
// inverted, which includes the empty box).
void UnionBox(TFRect& Box, const TFRect& Other) noexcept;

// ---------------------------------------------------------------- classes

// A new entity of the class Info stands for.  Raises EArgumentError when
// Info cannot make objects or makes no entity.  Constructors that refuse
// (block records) raise their own exception.
std::unique_ptr<TqdDXFEntity> CreateEntityOfClass(const TClassInfo& Info);

// Registers the document's classes under their lower-case type names in the
// process-wide registry of property classes (PropertyTypes), so that a class
// is found by its type name ("line", "layer", "drawing" ...).  Idempotent;
// the library's initialisation calls it once, and units that add entity
// classes register theirs the same way.
void InitializeDocumentClasses();
// The entity class registered under TypeName (any case), or nullptr.
const TClassInfo* FindEntityClass(std::string_view TypeName);

}  // namespace qd
