#pragma once
// The creators: they put the entities made from a solid model into the
// drawing.  The mesh of every face arrives as straight segments
// (EmitSegment), which the creator merges into lines and 3-D polylines
// inside a block per face; the face blocks are inserted into a block per
// shell and those into a block per model, whose insert goes into the solid
// entity.  Blocks are opened and closed strictly nested; closing a block
// loads what it holds and drops what stayed empty.
//
// Block names are "qdBrepBlock_" and a number of ten digits counted per
// document (TqdDXFConverter::GetBrepBlockCounter), skipping names BLOCKS
// holds already, so the same drawing always gets the same names.

#include <cstdint>
#include <memory>
#include <vector>

#include "acis/DXFConv_brep.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFInsert;
class TqdSATParser;

class TqdCreatorEntityBase {
public:
  TqdCreatorEntityBase(TqdDXFConverter* AConverter, TqdDXFEntity* ATarget);
  // The stack is emptied; the blocks belong to the document.
  virtual ~TqdCreatorEntityBase();
  TqdCreatorEntityBase(const TqdCreatorEntityBase&) = delete;
  TqdCreatorEntityBase& operator=(const TqdCreatorEntityBase&) = delete;

  // Hands Entity to CurrentTarget, which owns it from then on (a refused
  // entity is freed); its index there, or -1.
  virtual int32_t AddEntity(TqdDXFEntity* Entity);
  // A new face group for the face FaceIndex of the target's meshed faces,
  // with the target's properties and the colour BYBLOCK.
  virtual TqdDXFEntity* CreateIndexFace(int32_t FaceIndex);

  // The face group when one is open, else the open block, else the target.
  TqdDXFEntity* CurrentTarget() const noexcept;
  // A new entity of the class with the document, the target's line type,
  // line-type scale and layer, and the target's colour when it goes into the
  // target itself, BYBLOCK otherwise.  The caller owns it until AddEntity.
  TqdDXFEntity* CreateEntity(const TClassInfo& EntityClass) const;
  // Opens a block inserted into the current target; FaceIndex -1 for the
  // model and shell blocks, else the face's index (a face group is opened
  // in the block).
  void BeginFaceBlock(int32_t FaceIndex);
  // Closes the open block: empty face groups, and inserts of blocks that
  // stayed empty together with those blocks, are removed; the rest and the
  // block are loaded.  The block before it becomes the open one.
  void EndFaces();
  // The entity that takes a segment starting at Start (nullptr: none): the
  // last line or polyline of the current target when it ends at Start (a
  // line becomes a 3-D polyline in its place), else a new entity of
  // EntityClass.  IsNew tells whether the caller must add it.
  TqdDXFEntity* AddLineSegment(const TClassInfo& EntityClass, bool& IsNew, const TFPoint* Start);

  TqdDXFConverter* GetConverter() const noexcept { return Converter; }
  TqdDXFEntity* GetTarget() const noexcept { return Target; }
  TqdDXFBlock* GetFaceBlock() const noexcept { return FaceBlock; }
  TqdDXFInsert* GetLastInsert() const noexcept { return LastInsert; }

protected:
  // The next free block name of the document.
  std::string NextBlockName() const;

  TqdDXFConverter* Converter;         // borrowed
  TqdDXFEntity* Target;               // borrowed
  std::vector<TqdDXFBlock*> BlockStack;  // the blocks opened before FaceBlock
  TqdDXFBlock* FaceBlock = nullptr;
  TqdDXFEntity* FaceGroup = nullptr;
  TqdDXFInsert* LastInsert = nullptr;
};

// The creator of the SAT reader: entities are adjusted by the reader before
// they are added, and face groups are TqdDXFACISIndexFace.
class TqdSatCreatorEntity : public TqdCreatorEntityBase {
public:
  TqdSatCreatorEntity(TqdSATParser* AParser, TqdDXFEntity* ATarget);
  int32_t AddEntity(TqdDXFEntity* Entity) override;
  TqdDXFEntity* CreateIndexFace(int32_t FaceIndex) override;

private:
  TqdSATParser* Parser;  // borrowed
};

// The segment callback: one straight segment of a face's mesh to the
// creator in the output's UserData2.  Segments with a coordinate that is not
// finite, or with neither end within 9e9 of the origin on all axes, are
// dropped.
void EmitSegment(const TqdSegmentOutput* Output);

}  // namespace qd
