// The creators of a solid's mesh blocks and wireframe entities.

#include <cmath>
#include <string>

#include "acis/qdBrepConverter.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_routines.h"

namespace qd {

// Builds the drawing entities for a solid's mesh and wireframe. The creator keeps a target entity,
// a stack of open blocks and an optional face group, and CurrentTarget picks the innermost of
// these as the place new entities go. BeginFaceBlock and EndFaces must be called in nested pairs.
// Each begin pushes the previous block, names a new block, files it in BLOCKS and inserts it into
// the current target. Each end pops the block, drops empty face groups and inserts of empty
// blocks, and loads the rest. EmitSegment passes mesh segments through AddLineSegment, which
// extends the last polyline or turns a matching line into a 3-D polyline.
TqdCreatorEntityBase::TqdCreatorEntityBase(TqdDXFConverter* AConverter, TqdDXFEntity* ATarget)
    : Converter(AConverter), Target(ATarget) {}

TqdCreatorEntityBase::~TqdCreatorEntityBase() = default;

TqdDXFEntity* TqdCreatorEntityBase::CurrentTarget() const noexcept {
  // Innermost first: a face group lives inside FaceBlock, and FaceBlock is inserted into an outer
  // level or into Target.
  if (FaceGroup != nullptr) return FaceGroup;
  if (FaceBlock != nullptr) return FaceBlock;
  return Target;
}

int32_t TqdCreatorEntityBase::AddEntity(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return -1;
  TqdDXFEntity* To = CurrentTarget();
  // With nowhere to put it, the entity is freed here, so a caller must not use Entity after any
  // call.
  if (To == nullptr) {
    delete Entity;
    return -1;
  }
  return To->AddEntity(std::unique_ptr<TqdDXFEntity>(Entity));
}

namespace {

// A new face group with Target's properties and the colour BYBLOCK.
template <class T>
T* NewFaceGroup(TqdDXFEntity* Target) {
  auto* F = new T();
  F->AssignEntity(Target);
  // Set after AssignEntity, so BYBLOCK replaces whatever colour AssignEntity took from Target.
  F->SetColorCAD(ColorCADByBlock);
  return F;
}

}  // namespace

TqdDXFEntity* TqdCreatorEntityBase::CreateIndexFace(int32_t FaceIndex) {
  auto* F = NewFaceGroup<TqdBrepIndexFace>(Target);
  // ParentGroup is null when Target is not a TqdBrepGroup.
  F->ParentGroup = dynamic_cast<TqdBrepGroup*>(Target);
  F->FaceIndex = FaceIndex;
  return F;
}

TqdDXFEntity* TqdCreatorEntityBase::CreateEntity(const TClassInfo& EntityClass) const {
  // Held by unique_ptr until the release, so a throwing setter does not leak it.
  std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(EntityClass);
  E->SetConverter(Converter);
  if (Target != nullptr) {
    E->SetLineTypeScale(Target->GetLineTypeScale());
    E->SetLineType(Target->GetLineType());
    E->SetLayer(Target->GetLayer());
    // Only entities that go straight into Target take its colour; inside a block or face group
    // they get BYBLOCK, so the colour of the insert shows.
    E->SetColorCAD(CurrentTarget() == Target ? Target->GetColorCAD() : ColorCADByBlock);
  }
  return E.release();
}

std::string TqdCreatorEntityBase::NextBlockName() const {
  // Counted per document; a name the drawing holds already is passed over.
  // Ten digits with leading zeros: the names sort as they are made, so each
  // new one is filed at the end of BLOCKS' name index.
  for (;;) {
    const int32_t N = Converter->GetBrepBlockCounter() + 1;
    // The counter advances before the name is checked, so a taken name is skipped for good and is
    // never tried again.
    Converter->SetBrepBlockCounter(N);
    std::string Digits = std::to_string(N);
    // N = 42 gives Digits "42", eight zeros of padding and the name qdBrepBlock_0000000042; a
    // number with ten or more digits gets no padding.
    std::string Name = "qdBrepBlock_" + std::string(Digits.size() < 10 ? 10 - Digits.size() : 0, '0') + Digits;
    if (Converter->BlockByName(Name) == nullptr) return Name;
  }
}

void TqdCreatorEntityBase::BeginFaceBlock(int32_t FaceIndex) {
  TqdDXFGroup* Blocks = Converter != nullptr ? Converter->GetTable(tiBlocks) : nullptr;
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetColor(0x3FFFFFFF);
  TqdDXFBlock* B = Block.get();
  // Pushed even when no block can be made, so every BeginFaceBlock leaves one entry for its
  // EndFaces to pop.
  BlockStack.push_back(FaceBlock);
  if (Blocks != nullptr) B->SetName(NextBlockName());
  if (Blocks == nullptr || Blocks->AddEntity(std::move(Block)) < 0) {
    // No BLOCKS to hold it: the level stays open without a block, so the
    // nesting of the walk holds; nothing is drawn into it.
    FaceBlock = nullptr;
    FaceGroup = nullptr;
    LastInsert = nullptr;
    return;
  }
  // Made while FaceBlock and FaceGroup still name the enclosing level, so the insert lands there
  // and takes its colour by CreateEntity's rule.
  auto* Insert = static_cast<TqdDXFInsert*>(CreateEntity(TqdDXFInsert::StaticClassInfo()));
  Insert->SetBlock(B);
  // LastInsert is null when the enclosing level refused the insert.
  LastInsert = AddEntity(Insert) >= 0 ? Insert : nullptr;
  FaceBlock = B;
  FaceGroup = nullptr;
  if (FaceIndex != -1) {
    TqdDXFEntity* G = CreateIndexFace(FaceIndex);
    // The face group stays open only if the block took it.
    FaceGroup = B->AddEntity(std::unique_ptr<TqdDXFEntity>(G)) >= 0 ? G : nullptr;
  }
}

void TqdCreatorEntityBase::EndFaces() {
  FaceGroup = nullptr;
  TqdDXFBlock* B = FaceBlock;
  TqdDXFBlock* Prev = nullptr;
  if (!BlockStack.empty()) {
    Prev = BlockStack.back();
    BlockStack.pop_back();
  }
  FaceBlock = Prev;
  // Nothing to tidy when this level had no block of its own, or when the restored block is the
  // same one.
  if (B == nullptr || Prev == B || Converter == nullptr) return;
  for (int32_t I = 0; I < B->GetCount();) {
    TqdDXFEntity* C = B->GetEntity(I);
    if (C->Is<TqdBrepIndexFace>() || C->Is<TqdDXFACISIndexFace>()) {
      // A face group that got no segments is removed from the block and freed.
      if (C->GetCount() == 0) {
        delete B->DeleteEntity(I);
        continue;
      }
      // Children of a kept face group are loaded before the group itself, which is loaded below.
      for (int32_t K = 0; K < C->GetCount(); ++K) Converter->Loads(C->GetEntity(K));
    } else if (C->GetEntType() == ceInsert) {
      TqdDXFBlock* Inner = static_cast<TqdDXFInsert*>(C)->GetBlock();
      // An insert whose block is missing or empty is dropped together with that block. The block
      // is first taken out of BLOCKS, so BLOCKS no longer points to it once it is freed.
      if (Inner == nullptr || Inner->GetCount() == 0) {
        if (Inner != nullptr) {
          // The block was added lately: found from the end of BLOCKS.
          TqdDXFGroup* Blocks = Converter->GetTable(tiBlocks);
          // K starts at -1 when there is no BLOCKS table, so nothing is searched.
          for (int32_t K = Blocks != nullptr ? Blocks->GetCount() - 1 : -1; K >= 0; --K)
            if (Blocks->GetEntity(K) == Inner) {
              // The returned pointer is not freed here; Inner is freed once below.
              Blocks->DeleteEntity(K);
              break;
            }
          delete Inner;
        }
        delete B->DeleteEntity(I);
        continue;
      }
    }
    Converter->Loads(C);
    ++I;
  }
  // The block is loaded after everything it holds.
  Converter->Loads(B);
}

TqdDXFEntity* TqdCreatorEntityBase::AddLineSegment(const TClassInfo& EntityClass, bool& IsNew, const TFPoint* Start) {
  IsNew = true;
  TqdDXFEntity* To = CurrentTarget();
  if (Start != nullptr && To != nullptr && To->GetCount() > 0) {
    TqdDXFEntity* L = nullptr;
    int32_t At = To->GetCount() - 1;
    // Walks back over inserts to the last entity that is not an insert; the loop's final decrement
    // leaves At one below L's index.
    for (; At >= 0 && L == nullptr; --At) {
      TqdDXFEntity* C = To->GetEntity(At);
      if (C->GetEntType() != ceInsert) L = C;
    }
    ++At;  // L's index
    auto Meets = [&](const TFPoint& P) { return IsEqualFPointEps(P, *Start, 1e-9); };
    // With segments (0,0,0)-(1,0,0) and then (1,0,0)-(1,1,0), the first becomes a line. The second
    // finds that line and replaces it with a polyline of (0,0,0) and (1,0,0), and EmitSegment then
    // adds (1,1,0). A third segment from (1,1,0) extends that polyline.
    if (L != nullptr && L->GetEntType() == ceLine) {
      auto* Line = static_cast<TqdDXFLine*>(L);
      if (Meets(Line->GetPoint1())) {
        auto* Poly = static_cast<TqdDXFPolyline*>(CreateEntity(TqdDXFPolyline::StaticClassInfo()));
        Poly->SetIs3D(true);
        Poly->AddVertex(Line->GetPoint());
        Poly->AddVertex(Line->GetPoint1());
        // The line is removed and freed; the polyline is new, so IsNew stays true and the caller
        // adds it.
        delete To->DeleteEntity(At);
        return Poly;
      }
    } else if (L != nullptr && L->GetEntType() == cePolyline) {
      auto* Poly = static_cast<TqdDXFPolyline*>(L);
      // A polyline whose last vertex meets Start is extended in place; IsNew false tells the
      // caller not to add it again.
      if (Poly->GetCount() > 0 && Meets(Poly->GetVertex(Poly->GetCount() - 1)->GetPoint())) {
        IsNew = false;
        return Poly;
      }
    }
  }
  return CreateEntity(EntityClass);
}

// ---------------------------------------------------------------- SAT creator

TqdSatCreatorEntity::TqdSatCreatorEntity(TqdSATParser* AParser, TqdDXFEntity* ATarget)
    : TqdCreatorEntityBase(AParser->Converter, ATarget), Parser(AParser) {}

int32_t TqdSatCreatorEntity::AddEntity(TqdDXFEntity* Entity) {
  // The parser adjusts the entity before the base class places or frees it.
  if (Entity != nullptr) Parser->AdjustEntity(Entity);
  return TqdCreatorEntityBase::AddEntity(Entity);
}

TqdDXFEntity* TqdSatCreatorEntity::CreateIndexFace(int32_t FaceIndex) {
  auto* F = NewFaceGroup<TqdDXFACISIndexFace>(Target);
  // Target is null when the target is not a TqdDXFACISEntity.
  F->Target = dynamic_cast<TqdDXFACISEntity*>(Target);
  F->FaceIndex = FaceIndex;
  return F;
}

// ---------------------------------------------------------------- segments

void EmitSegment(const TqdSegmentOutput* Output) {
  if (Output == nullptr) return;
  // Parse sets UserData2 to the creator.
  auto* Creator = static_cast<TqdCreatorEntityBase*>(Output->UserData2);
  if (Creator == nullptr) return;
  const TFPoint P1{Output->P1.X, Output->P1.Y, Output->P1.Z};
  const TFPoint P2{Output->P2.X, Output->P2.Y, Output->P2.Z};
  auto Finite = [](const TFPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z); };
  auto Within = [](const TFPoint& P) {
    constexpr double Far = 9e9;
    return std::fabs(P.X) < Far && std::fabs(P.Y) < Far && std::fabs(P.Z) < Far;
  };
  // A segment is kept when both ends are finite and at least one end is within 9e9 on every axis:
  // (1e10,0,0)-(0,0,0) is kept and (1e10,0,0)-(2e10,0,0) is dropped.
  if (!Finite(P1) || !Finite(P2) || (!Within(P1) && !Within(P2))) return;
  bool IsNew = true;
  TqdDXFEntity* E = Creator->AddLineSegment(TqdDXFLine::StaticClassInfo(), IsNew, &P1);
  // A line gets both points; a polyline's last vertex already equals P1, so only P2 is appended.
  if (E->GetEntType() == ceLine) {
    auto* Line = static_cast<TqdDXFLine*>(E);
    Line->SetPoint(P1);
    Line->SetPoint1(P2);
  } else if (E->GetEntType() == cePolyline) {
    static_cast<TqdDXFPolyline*>(E)->AddVertex(P2);
  }
  if (IsNew) Creator->AddEntity(E);
}

}  // namespace qd
