#pragma once
// Document-wide routines shared by the entity classes, the document, the
// renderer and the writers: the unit's globals (the shared continuous
// pattern, the user code replacements), name helpers and lookups, external
// file names, handle routines and comparers, point and box routines, the
// arc-axis cache of the drawing state, the object stack, making entities
// from their class records, and the registration of the document's classes
// by type name.  Effective properties, arcs, pictures and the buffered
// stream have headers of their own (DXFConv_effective.h, DXFConv_arcs.h,
// DXFConv_pictures.h, DXFConv_bufstream.h).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qdCollections.h"
#include "foundation/qdTypes.h"
#include "platform/Object.h"
#include "platform/StringList.h"

namespace qd {

class TqdDXFConverter;
class TqdDXFBlockRecord;
class TqdDXFEntity;
class TqdDXFImageEnt;
class TqdLines;
struct TqdDrawState;

// The process-wide continuous pattern (no elements) of entities without a
// line type, layer pattern or layer.  Made on first use, freed at exit.
TqdLines* DefaultLines();

// The reference list of open documents that a new document joins instead
// of making its own; set by the external-reference loader while it loads a
// nested drawing, empty otherwise.
inline std::shared_ptr<IqdCollectionPointer> SharedDocumentList;

// User replacements that the text entities apply before their built-in
// codes: entries "code=replacement".  Empty at start; the library never adds
// to it (an application may).  Made on first use, freed at exit.
TStringList& SpecialCodeList();

// Read by the writers; 0 and never changed by the library.
inline int32_t ExportRoundTrip = 0;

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

// Index of S in Strings[0..High] compared case-sensitively; -1 when absent.
int32_t IndexOfString(std::string_view S, std::span<const std::string> Strings, int32_t High);
// 1-based position of the first C in S, 0 when absent.
int32_t WidePos(std::u16string_view S, char16_t C) noexcept;
// B when Flag, else A.
constexpr uint8_t ChooseByte(bool Flag, uint8_t A, uint8_t B) noexcept { return Flag ? B : A; }
// For a table item (layer, line type, style ...) named "PREFIX|NAME" of an
// external reference: the BLOCK_RECORD entry of Document named PREFIX
// (any case).  nullptr when either is nullptr, the name has no "|" or
// starts with it, or no such record exists.
TqdDXFBlockRecord* FindXrefBlockRecord(const TqdDXFEntity* Item, TqdDXFConverter* Document);

// Whether the document's reload of curves rebuilds Entity: always for a
// curve polygon (and so for hatches); else with CircleParts every
// polyline-based entity (circles, arcs, polylines ...), otherwise splines.
bool NeedsReload(const TqdDXFEntity* Entity, bool CircleParts);
// Entity is a gradient polygon (or descendant) whose gradient type is not 0.
bool IsGradientFill(const TqdDXFEntity* Entity);
// For an insert without block: a pending block name is resolved and the
// insert reloaded (ResolveAndReload).  True when the insert has a block
// afterwards; False for any other entity and for an insert that had a
// block already.
bool ResolveInsertBlock(TqdDXFEntity* Entity, TqdDXFConverter* Document);

// ---------------------------------------------------------------- external files

// S begins with "http://" or "www." (exact case).
bool IsURL(std::string_view S) noexcept;
// Not a network name (two leading slashes or backslashes) and the file
// exists.
bool IsLocalFile(const std::string& Name);
// True when References is nullptr or empty, or no document in it was read
// from the file FileName (their file paths and FileName compared resolved:
// absolute, normal, links followed).  Documents without file path never
// match.
bool IsNewXrefFile(const IqdCollectionPointer* References, const std::string& FileName);

// How the writers place an image entity: 0 when it has an image definition;
// else 1 when ClipCount is -1; else, with the directions (degrees) from the
// insertion point to the U corner and to the V corner: 2 when the U
// direction is not a multiple of 90; 1 when the V direction is one and Mode
// is 1; else 2.  nullptr gives 0.
int32_t GetImageOrientation(const TqdDXFImageEnt* Image, int32_t ClipCount, int32_t Mode);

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

// ---------------------------------------------------------------- points and boxes

// Box grows by Other's two corners unless Other is a bad box (NaN or
// inverted, which includes the empty box).
void UnionBox(TFRect& Box, const TFRect& Other) noexcept;
// Left and Right move by DX, Top and Bottom by DY, Z1 and Z2 by DZ.
void OffsetBox(TFRect& Box, double DX, double DY, double DZ) noexcept;
// Left <= Right and Bottom <= Top afterwards; Z untouched.
void NormalizeBox2D(TFRect& Box) noexcept;
// -1 when Box or Clip is a bad box; else Box's two corners transformed by M
// (normalised in X and Y) related to Clip by BoxRelation: -1 no overlap,
// 1 inside Clip, 0 overlapping.
int32_t GetBoxRelation(const TFRect& Box, const TFRect& Clip, const TFMatrix& M) noexcept;
// The unit square: Left 0, Top 1, Right 1, Bottom 0, Z 0.
void GetUnitBox(TFRect& Box) noexcept;
// R := A + B, or A - B when not Add.
void AddOrSubPoint(const TFPoint& A, const TFPoint& B, bool Add, TFPoint& R) noexcept;
// Any coordinate not exactly 0.
bool IsNonZeroVector(const TFPoint& V) noexcept;
// Some coordinate differs by 1e-6 or more.
bool PointsDiffer(const TFPoint& A, const TFPoint& B) noexcept;
// P from the object coordinate system of Extrusion to world coordinates.
void TransformByExtrusion(TFPoint& P, const TFPoint& Extrusion) noexcept;
// The arc cosine in radians, tolerant of |X| slightly above 1.
double ArcCosOf(double X) noexcept;
// Degrees for a dimension text that must read from left or below: 0 when
// Flag <= 0; Angle + 180 when 90 < Angle < 180; Angle - 180 when
// 180 <= Angle <= 270; else Angle.
double MakeReadableAngle(int32_t Flag, double Angle) noexcept;
// Fills the drawing state's cached X scale, Y scale and rotation (degrees)
// of its draw matrix when both scales are 0: the lengths of the images of
// the unit X and Y vectors, the X scale 0 below 1e-10 and negated when the
// matrix mirrors, the rotation the direction of the image of X.
void CalcArcAxes(TqdDrawState& State) noexcept;

// ---------------------------------------------------------------- object stack

// A stack of owned objects.
class TqdStackObject {
public:
  TqdStackObject() = default;
  ~TqdStackObject() { Clear(); }
  TqdStackObject(const TqdStackObject&) = delete;
  TqdStackObject& operator=(const TqdStackObject&) = delete;

  // Appends Item; the stack owns it (nullptr is kept as an empty slot).
  void Push(TObject* Item) { Items.push_back(Item); }
  // The last item, removed and handed to the caller; nullptr when empty.
  TObject* Pop() noexcept;
  // Frees every item and empties the stack.
  void Clear() noexcept;
  int32_t GetCount() const noexcept { return static_cast<int32_t>(Items.size()); }
  TObject* Peek() const noexcept { return Items.empty() ? nullptr : Items.back(); }

private:
  std::vector<TObject*> Items;
};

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
