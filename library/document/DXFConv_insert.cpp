// Inserts and multiple inserts.

#include "document/DXFConv_insert.h"
#include "document/DXFConv_children.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_effective.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_xref.h"
#include "foundation/qdFunction.h"
#include "document/DXFConv_attrib.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFInsert, TqdDXFCustomVertex)
QD_CLASS_INFO_CREATABLE(TqdCADMInsert, TqdDXFInsert)

namespace {

// How many insert walks are open at the moment (one thread walks).
int32_t OpenInsertWalks = 0;

struct TOpenWalkCounter {
  TOpenWalkCounter() noexcept { ++OpenInsertWalks; }
  ~TOpenWalkCounter() { --OpenInsertWalks; }
  TOpenWalkCounter(const TOpenWalkCounter&) = delete;
  TOpenWalkCounter& operator=(const TOpenWalkCounter&) = delete;
};

// Marks a block as being walked for the guard's lifetime.
struct TBlockWalkMark {
  // Sets the block's walking flag so that a nested insert of the same block sees IsWalking and
  // does not expand it again; the destructor clears the flag on every way out of Iterate.
  explicit TBlockWalkMark(TqdDXFBlock* B) noexcept : Block(B) { Block->SetWalking(true); }
  ~TBlockWalkMark() { Block->SetWalking(false); }
  TBlockWalkMark(const TBlockWalkMark&) = delete;
  TBlockWalkMark& operator=(const TBlockWalkMark&) = delete;
  TqdDXFBlock* Block;
};

// The outward step handed to GetInheritedLayerInChain: an insert's DrawParent, or nullptr for a
// null entity or any entity that is not an insert.
const TqdDXFEntity* DrawParentOf(const TqdDXFEntity* Insert) {
  return Insert != nullptr && Insert->Is<TqdDXFInsert>() ? static_cast<const TqdDXFInsert*>(Insert)->GetDrawParent()
                                                         : nullptr;
}

TFPoint AddPoints(const TFPoint& A, const TFPoint& B) noexcept { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
TFPoint SubPoints(const TFPoint& A, const TFPoint& B) noexcept { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }

}  // namespace

// ---------------------------------------------------------------- TqdDXFInsert

TqdDXFInsert::TqdDXFInsert() : Box(EmptyBox) {}

// The attributes are freed first; SetBlock(nullptr) then takes this insert out of the block's
// References, so the block keeps no pointer to it.
TqdDXFInsert::~TqdDXFInsert() {
  FreeAttribs();
  SetBlock(nullptr);
}

// Each pointer is popped before it is deleted, so the vector never holds a freed attribute while
// the loop runs.
void TqdDXFInsert::FreeAttribs() {
  while (!Attribs.empty()) {
    TqdDXFAttrib* A = Attribs.back();
    Attribs.pop_back();
    delete A;
  }
}

TqdListAutoDeleted* TqdDXFInsert::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFCustomVertex::GetProperties();
  L->Add(TqdBlockName::CreateValue(GetName()));
  L->Add(TqdExtrusion::CreateValue(Extrusion));
  L->Add(TqdAngle::CreateValue(GetAngle()));
  L->Add(TqdScale::CreateValue(Scale));
  return L;
}

// Copies only the attribute pointers into a new vector; the attributes stay owned by the insert.
std::unique_ptr<std::vector<void*>> TqdDXFInsert::GetChildren() {
  return std::make_unique<std::vector<void*>>(Attribs.begin(), Attribs.end());
}

bool TqdDXFInsert::SetProperty(TqdObject* P) {
  if (TqdDXFCustomVertex::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdAngle::StaticClassInfo())) {
    SetAngle(static_cast<TqdAngle*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdBlockName::StaticClassInfo())) {
    // Through SetBlock, so that the block knows its new referrer and can
    // detach the insert when it goes.
    if (TqdDXFBlock* B = FindBlockByName(Converter, static_cast<TqdBlockName*>(P)->GetValue())) SetBlock(B);
    // An unknown name still counts as handled: the current block stays, and FindBlockByName keeps
    // the name as pending for ResolveAndReload.
    return true;
  }
  if (P->IsClass(TqdExtrusion::StaticClassInfo())) {
    Extrusion = static_cast<TqdExtrusion*>(P)->ApplyToPoint(Extrusion);
    return true;
  }
  if (P->IsClass(TqdScale::StaticClassInfo())) {
    Scale = static_cast<TqdScale*>(P)->ApplyToPoint(Scale);
    return true;
  }
  return false;
}

TqdDXFEntity* TqdDXFInsert::GetEntity(int32_t Index) const { return GetAttrib(Index); }

TqdDXFAttrib* TqdDXFInsert::GetAttrib(int32_t Index) const {
  // Any index outside 0..GetCount()-1 gives nullptr.
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return Attribs[static_cast<std::size_t>(Index)];
}

std::string TqdDXFInsert::GetName() const { return Block != nullptr ? Block->GetName() : std::string(); }

std::string TqdDXFInsert::GetDescription() const {
  std::string D = TqdDXFCustomVertex::GetDescription();
  if (Block != nullptr) D += " " + Block->GetName();
  return D;
}

void TqdDXFInsert::SetExtrusion(const TFPoint& V) {
  // Only an exact zero vector is replaced by +Z; very short vectors pass unchanged.
  Extrusion = (V.X == 0.0 && V.Y == 0.0 && V.Z == 0.0) ? TFPoint{0, 0, 1} : V;
}

void TqdDXFInsert::SetEntity(int32_t Index, TqdDXFEntity* Entity) {
  if (Index < 0 || Index >= GetCount() || Entity == nullptr || !Entity->Is<TqdDXFAttrib>()) return;
  Attribs[static_cast<std::size_t>(Index)] = static_cast<TqdDXFAttrib*>(Entity);
}

bool TqdDXFInsert::InsertEntity(int32_t Index, TqdDXFEntity* Entity) {
  // Both the entity kind and the class must say attribute; an Index equal to GetCount() appends.
  if (Entity == nullptr || Entity->GetEntType() != ceAttrib || !Entity->Is<TqdDXFAttrib>()) return false;
  if (Index < 0 || Index > GetCount()) return false;
  Attribs.insert(Attribs.begin() + Index, static_cast<TqdDXFAttrib*>(Entity));
  return true;
}

TqdDXFEntity* TqdDXFInsert::DeleteEntity(int32_t Index) { return TakeChildAt(Attribs, Index); }

int32_t TqdDXFInsert::IndexOfEntity(const TqdDXFEntity* Entity) const { return IndexOfChild(Attribs, Entity); }

// For a loaded external drawing, for example, a block base of (1, 0, 0) and an INSBASE of (2, 3,
// 0) give (3, 3, 0).
TFPoint TqdDXFInsert::GetBlockBasePoint() const {
  if (Block == nullptr) return TFPoint{0, 0, 0};
  TFPoint B = Block->GetBasePoint();
  // A loaded external drawing is placed by its own insertion base.
  if (const auto* X = dynamic_cast<const TqdDXFXref*>(Block->GetXref()); X != nullptr && Block->IsXref())
    if (const TqdDXFConverter* N = X->GetNestedDocument()) B = AddFPoint(B, N->GetHeadVars()->INSBASE);
  return B;
}

void TqdDXFInsert::SetBlock(TqdDXFBlock* ABlock) {
  // The early return keeps the block's References from losing and then regaining the same entry.
  if (ABlock == Block) return;
  if (Block != nullptr) Block->RemoveReference(this);
  Block = ABlock;
  if (Block != nullptr) Block->AddReference(this);
}

TqdDXFBlock* TqdDXFInsert::FindBlockByName(TqdDXFConverter* AConverter, const std::string& Name) {
  // A null converter counts as not found, so the name becomes pending. The first pending name is
  // kept until a lookup succeeds.
  TqdDXFBlock* B = AConverter != nullptr ? AConverter->BlockByName(Name) : nullptr;
  if (B != nullptr)
    PendingBlockName.clear();
  else if (PendingBlockName.empty())
    PendingBlockName = Name;
  return B;
}

void TqdDXFInsert::ResolveAndReload(TqdDXFConverter* AConverter) {
  if (!PendingBlockName.empty()) {
    // The name is copied because FindBlockByName clears or assigns PendingBlockName while it reads
    // Name, which would otherwise refer to that same string.
    const std::string Name = PendingBlockName;
    SetBlock(FindBlockByName(AConverter, Name));
  }
  // The block is loaded again here even when it is loaded already, unlike LoadBlock, which skips a
  // loaded block.
  if (Block != nullptr) LoadEntity(Block, AConverter);
  Loaded(AConverter);
}

void TqdDXFInsert::CalcMatrix() {
  // Matrix is both the input and the output of BuildInsertMatrix, so it is reset first. The base
  // point goes in negated so that it lands at the origin before scaling and rotation.
  ResetMatrix();
  const TFPoint B = GetBlockBasePoint();
  BuildInsertMatrix(GetPoint(), Scale, GetExtrusion(), TFPoint{-B.X, -B.Y, -B.Z}, GetAngle(), Matrix, Matrix);
}

bool TqdDXFInsert::DecomposeMatrix(TFPoint& Offset, TFPoint& AScale, double& Rotation) const noexcept {
  return DecomposeMatrix2D(Matrix, Offset, AScale, Rotation);
}

TqdDXFLayer* TqdDXFInsert::GetInheritedLayer() const { return GetInheritedLayerInChain(this, &DrawParentOf); }

bool TqdDXFInsert::LoadBlock(TqdDXFConverter* AConverter) {
  if (Block == nullptr) return false;
  if (!Block->IsLoaded()) LoadEntity(Block, AConverter);
  // A block without entities still counts when the insert has attributes, so that they get a box.
  return Block->GetCount() > 0 || HasAttribs();
}

void TqdDXFInsert::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  // Box is emptied before the block test, so an insert without a block, or with an empty block and
  // no attributes, ends with an empty box and an unchanged Matrix.
  Box = EmptyBox;
  if (!LoadBlock(AConverter)) return;
  if (TqdDXFEntity* X = Block->GetXref(); X != nullptr && Converter != nullptr) {
    std::vector<TqdDXFEntity*>& Xrefs = Converter->GetXrefs();
    // Each external-reference entity is listed once in the converter's Xrefs, however many inserts
    // refer to it.
    if (std::find(Xrefs.begin(), Xrefs.end(), X) == Xrefs.end()) Xrefs.push_back(X);
  }
  Box = Block->GetBox();
  CalcMatrix();
  // The block box is in block coordinates and goes through the matrix. The attribute boxes are
  // unioned as they are, since SetPoint, SetAngle and SetScale keep the attributes placed beside
  // the insert.
  if (Block->GetCount() > 0 && IsBadBox(Box) == 0) TransformRect(Box, Matrix);
  for (const TqdDXFAttrib* A : Attribs)
    if (!A->IsInvisible()) UnionBox(Box, A->GetBox());
  if (Layer == nullptr && Converter != nullptr) SetLayer(Converter->LayerByName("0"));
}

void TqdDXFInsert::SubstituteByBlock(TqdDrawState& State) const {
  State.CurrentInsert = const_cast<TqdDXFInsert*>(this);
  State.CurrentColor = GetColor();
  State.XScale = 0.0f;
  State.YScale = 0.0f;
  const TqdDXFLineType* LT = GetLineType();
  // With a BYBLOCK line type, BlockLines keeps whatever the caller put there (in Iterate, the
  // enclosing level's pattern); with no line type, the insert's own lines are used.
  if (LT == nullptr || LT->GetName() != sByBlock) State.BlockLines = GetLines();
}

int32_t TqdDXFInsert::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                              const TqdEntityProc& FinishProc) {
  // A converter passed in takes precedence over the insert's own.
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  int32_t Expand = 0;
  // ExpandInsertsDirectly forces a full expansion (1) without asking EntityProc, but only when
  // there is a block. Otherwise EntityProc answers; without an EntityProc, Expand stays 0.
  if (Doc != nullptr && Doc->GetExpandInsertsDirectly() && Block != nullptr)
    Expand = 1;
  else if (EntityProc)
    Expand = EntityProc(this);
  // A zero answer skips the whole walk, FinishProc included.
  if (Expand == 0) return 0;
  {
    // The root document's InsertMatrix carries this insert's matrix for the
    // length of the walk; the guard puts it back.
    std::optional<TqdInsertMatrixGuard> RootGuard;
    if (Converter != nullptr) {
      TFMatrix Chain = IdentityMatrix;
      if (TqdDXFConverter* Root = Converter->GetXrefChainMatrix(Chain)) {
        RootGuard.emplace(Root);
        // The root document draws with this insert's matrix times the chain matrix until RootGuard
        // is destroyed.
        Root->SetDrawMatrix(MultiplyMatrix(Matrix, Chain));
      }
    }
    // The drawing state as found; the guard puts it back.
    TqdDrawStateGuard StateGuard(Doc);
    TqdDrawState* S = StateGuard.GetState();
    // DrawParent is taken before S is overwritten, so it is the insert current at the enclosing
    // level (nullptr at the top, or without a drawing state).
    DrawParent = S != nullptr ? S->CurrentInsert : nullptr;
    // The counter is constructed before CanExpand is computed, so OpenInsertWalks already counts
    // this walk: with MaxNesting at 128, the 128th nested walk still expands and the 129th does
    // not.
    TOpenWalkCounter Counter;

    // The attribute definitions of the block are drawn after the attributes
    // (and only with them), never with the other entities.
    std::vector<TqdDXFAttdef*> Defs;
    // New is filled only when there is a drawing state; the attribute definitions are later drawn
    // with it as the block level's state.
    TqdDrawState New{};
    // A block already open further out (a ring of blocks) or nesting
    // without end is not expanded again.
    const bool CanExpand = Block != nullptr && !Block->IsWalking() && OpenInsertWalks <= MaxNesting;
    // An answer other than 1, or a block that cannot expand, skips the block's entities but still
    // goes on to the attributes.
    if (Expand == 1 && CanExpand) {
      if (S != nullptr) {
        New.DrawMatrixBackup = S->DrawMatrixBackup;
        New.DrawMatrix = MultiplyMatrix(Matrix, S->DrawMatrix);
        New.NotPlainMatrix = MatrixHasRotation(New.DrawMatrix, false) ? 1 : 0;
        // Composed in the order the drawing state keeps it: the enclosing
        // transform first, then this insert's matrix.
        New.BlockTransform = MultiplyMatrix(S->BlockTransform, Matrix);
        // BlockLines is copied from the outer level before SubstituteByBlock, so that a BYBLOCK
        // line type inherits it.
        New.BlockLines = S->BlockLines;
        SubstituteByBlock(New);
        *S = New;
      }
      TBlockWalkMark Mark(Block);
      for (int32_t I = 0; I < Block->GetCount(); ++I) {
        TqdDXFEntity* E = Block->GetEntity(I);
        if (E == nullptr) continue;
        // Definitions are collected, not drawn, and only when the block expands; without
        // expansion, each attribute is matched against nothing.
        if (E->IsClass(TqdDXFAttdef::StaticClassInfo()))
          Defs.push_back(static_cast<TqdDXFAttdef*>(E));
        else
          E->Iterate(AConverter, EntityProc, FinishProc);
      }
    }
    if (HasAttribs()) {
      if (S != nullptr) {
        *S = StateGuard.GetSaved();
        SubstituteByBlock(*S);
      }
      for (std::size_t I = 0; I < Attribs.size(); ++I) {
        TqdDXFAttrib* A = Attribs[I];
        // The first definition whose tag equals the attribute's tag is used.
        auto Def = std::find_if(Defs.begin(), Defs.end(),
                                [A](const TqdDXFAttdef* D) { return D->GetTag() == A->GetTag(); });
        if (Def != Defs.end()) {
          // A matched attribute is drawn whether or not it is invisible. A non-constant definition
          // is first flagged with SetSkipOnce; a constant one is not.
          if (!(*Def)->IsConstant()) (*Def)->SetSkipOnce(true);
          A->Iterate(AConverter, EntityProc, FinishProc);
        } else if (!A->IsInvisible()) {
          A->Iterate(AConverter, EntityProc, FinishProc);
        }
      }
      // The collected definitions are drawn after all attributes, in the block level's state, and
      // only when the insert has attributes.
      if (!Defs.empty()) {
        if (S != nullptr) *S = New;
        for (TqdDXFAttdef* D : Defs) D->Iterate(AConverter, EntityProc, FinishProc);
      }
    }
    // The guards put the drawing state and the root's InsertMatrix back.
  }
  // DrawParent is read again after the guards have put the drawing state back.
  if (TqdDrawState* S = Doc != nullptr ? Doc->GetDrawState() : nullptr) DrawParent = S->CurrentInsert;
  // FinishProc runs once per walk that got past the zero test, also when the block was not
  // expanded.
  if (FinishProc) FinishProc(this);
  return Expand;
}

void TqdDXFInsert::SetPoint(const TFPoint& V) {
  // The delta is taken before Point changes: moving Point from (1, 1, 0) to (4, 5, 0) moves each
  // attribute by (3, 4, 0).
  MoveAttribs(SubPoints(V, Point));
  Point = V;
}

void TqdDXFInsert::MoveAttribs(const TFPoint& Delta) {
  for (TqdDXFAttrib* A : Attribs) {
    A->SetPoint(AddPoints(A->GetPoint(), Delta));
    if (A->HasPoint2()) A->SetPoint2(AddPoints(A->GetPoint2(), Delta));
  }
}

void TqdDXFInsert::SetAngle(double Value) {
  // The change is measured from the stored float angle: Angle 30 and Value 45 turn each attribute
  // by 15 about Point and add 15 to its rotation.
  const double D = Value - static_cast<double>(Angle);
  Angle = static_cast<float>(Value);
  const TFPoint P = Point;
  auto Turn = [&P, D](const TFPoint& Q) {
    TFPoint R;
    RotateFPointZ(SubPoints(Q, P), R, D);
    return AddPoints(R, P);
  };
  for (TqdDXFAttrib* A : Attribs) {
    A->SetPoint(Turn(A->GetPoint()));
    if (A->HasPoint2()) A->SetPoint2(Turn(A->GetPoint2()));
    A->SetRotation(A->GetRotation() + D);
  }
}

void TqdDXFInsert::SetScale(const TFPoint& Value) {
  // A zero component of the old scale gives no ratio: the attributes stay.
  if (HasAttribs() && Scale.X != 0.0 && Scale.Y != 0.0 && Scale.Z != 0.0) {
    // From a scale of (1, 1, 1) to (2, 4, 1), R is (2, 4, 1): each attribute point moves 2 times
    // and 4 times as far from Point in X and Y.
    const TFPoint R{Value.X / Scale.X, Value.Y / Scale.Y, Value.Z / Scale.Z};
    const TFPoint P = Point;
    auto Stretch = [&P, &R](const TFPoint& Q) {
      return TFPoint{P.X + (Q.X - P.X) * R.X, P.Y + (Q.Y - P.Y) * R.Y, P.Z + (Q.Z - P.Z) * R.Z};
    };
    for (auto It = Attribs.rbegin(); It != Attribs.rend(); ++It) {
      TqdDXFAttrib* A = *It;
      const double OldHeight = A->GetHeight();
      const double NewHeight = OldHeight * R.Y;
      A->SetHeight(NewHeight);
      if (NewHeight != 0.0)
        A->SetWidthFactor(A->GetWidthFactor() * R.X * (OldHeight / NewHeight));
      else
        A->SetWidthFactor(A->GetWidthFactor() * R.X * OldHeight);
      A->SetPoint(Stretch(A->GetPoint()));
      if (A->HasPoint2()) A->SetPoint2(Stretch(A->GetPoint2()));
    }
  }
  // Scale is stored even when the attributes were left as they were.
  Scale = Value;
}

void TqdDXFInsert::AssignAttrib(TqdDXFAttrib* Target, const TqdDXFAttrib* Source) {
  if (Target != nullptr) Target->AssignEntity(Source);
}

void TqdDXFInsert::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCustomVertex::AssignEntity(Source);
  // The base class is assigned first. A null source, the insert itself, or a source that is not an
  // insert keeps only that base part; the self test also keeps FreeAttribs from freeing the
  // attributes about to be copied.
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFInsert>()) return;
  const auto* S = static_cast<const TqdDXFInsert*>(Source);
  Angle = S->Angle;
  FreeAttribs();
  for (const TqdDXFAttrib* SA : S->Attribs) {
    // Each copy is made in the exact class of the source attribute.
    std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(SA->GetClassInfo());
    auto* A = static_cast<TqdDXFAttrib*>(E.get());
    AssignAttrib(A, SA);
    // When InsertEntity refuses the copy, E still owns it and frees it at the end of this pass of
    // the loop.
    if (!InsertEntity(GetCount(), A)) continue;
    E.release();
    LoadEntity(A, Converter);
  }
  // SetBlock is used so that this insert joins the source block's References.
  SetBlock(S->Block);
  Extrusion = S->Extrusion;
  SetLineType(S->GetLineType());
  // The matrix is copied, not rebuilt from the copied placement.
  Matrix = S->Matrix;
  PendingBlockName = S->PendingBlockName;
  DrawParent = S->DrawParent;
  Scale = S->Scale;
}

// ---------------------------------------------------------------- TqdCADMInsert

TqdListAutoDeleted* TqdCADMInsert::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFInsert::GetProperties();
  L->Add(TqdColumnCount::CreateValue(int32_t(ColCount)));
  L->Add(TqdRowCount::CreateValue(int32_t(RowCount)));
  L->Add(TqdColSpacing::CreateValue(ColSpacing));
  L->Add(TqdRowSpacing::CreateValue(RowSpacing));
  return L;
}

bool TqdCADMInsert::SetProperty(TqdObject* P) {
  if (TqdDXFInsert::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdColumnCount::StaticClassInfo())) {
    // The count keeps only the low 16 bits: 65537 becomes 1, and 0 stays 0.
    ColCount = static_cast<uint16_t>(static_cast<TqdColumnCount*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdRowCount::StaticClassInfo())) {
    RowCount = static_cast<uint16_t>(static_cast<TqdRowCount*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdColSpacing::StaticClassInfo())) {
    ColSpacing = static_cast<TqdColSpacing*>(P)->GetValue();
    return true;
  }
  if (P->IsClass(TqdRowSpacing::StaticClassInfo())) {
    RowSpacing = static_cast<TqdRowSpacing*>(P)->GetValue();
    return true;
  }
  return false;
}

TFRect TqdCADMInsert::GetBox() const {
  TFRect R = TqdDXFInsert::GetBox();
  // A bad box is returned unchanged.
  if (IsBadBox(R) != 0) return R;
  // With ColCount 3, ColSpacing 10 and RowCount 1, DX is 20 and DY is 0, so a box of (0, 0)-(5, 5)
  // grows to (0, 0)-(25, 5); a negative spacing extends the box towards smaller values.
  const double DX = (double(ColCount) - 1.0) * ColSpacing, DY = (double(RowCount) - 1.0) * RowSpacing;
  const TFRect B = R;
  UnionBox(R, TFRect{TFPoint{B.TopLeft.X + DX, B.TopLeft.Y + DY, B.TopLeft.Z},
                     TFPoint{B.BottomRight.X + DX, B.BottomRight.Y + DY, B.BottomRight.Z}});
  return R;
}

int32_t TqdCADMInsert::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                               const TqdEntityProc& FinishProc) {
  // The insert is moved from cell to cell; the point, the attributes'
  // points and the matrix are put back exactly when the walk ends, also
  // when an exception passes.
  struct TRestore {
    TqdCADMInsert* Self;
    TFPoint P0;
    std::vector<std::pair<TFPoint, TFPoint>> AttribPoints;
    ~TRestore() {
      Self->Point = P0;
      for (std::size_t I = 0; I < AttribPoints.size() && I < Self->Attribs.size(); ++I) {
        Self->Attribs[I]->SetPoint(AttribPoints[I].first);
        Self->Attribs[I]->SetPoint2(AttribPoints[I].second);
      }
      // The matrix is rebuilt after Point is back, so that it matches the original placement.
      Self->CalcMatrix();
    }
  } Restore{this, GetPoint(), {}};
  // The snapshot is taken before the first SetPoint moves the attributes.
  Restore.AttribPoints.reserve(Attribs.size());
  for (const TqdDXFAttrib* A : Attribs) Restore.AttribPoints.emplace_back(A->GetPoint(), A->GetPoint2());

  const TFPoint P0 = Restore.P0;
  TFPoint C = P0;
  int32_t Result = 0;
  for (uint16_t Row = 0; Row < RowCount; ++Row) {
    // C.X starts over in each row while C.Y accumulates: 2 rows of 3 cells, with spacings 10 and
    // 5, place cells at X offsets 0, 10 and 20, first at Y offset 0 and then at 5, for six walks.
    C.X = P0.X;
    for (uint16_t Col = 0; Col < ColCount; ++Col) {
      // SetPoint carries the attributes along, and CalcMatrix rebuilds Matrix for the cell, since
      // the inherited walk draws through Matrix.
      SetPoint(C);
      CalcMatrix();
      // Result keeps only the last cell's answer; a count of 0 walks no cell and gives 0.
      Result = TqdDXFInsert::Iterate(AConverter, EntityProc, FinishProc);
      C.X += ColSpacing;
    }
    C.Y += RowSpacing;
  }
  return Result;
}

void TqdCADMInsert::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFInsert::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdCADMInsert>()) return;
  const auto* S = static_cast<const TqdCADMInsert*>(Source);
  // The setters ignore counts outside 1..65535, so such a source count leaves this insert's own
  // count in place.
  SetColCount(S->ColCount);
  SetRowCount(S->RowCount);
  ColSpacing = S->ColSpacing;
  RowSpacing = S->RowSpacing;
}

void TqdCADMInsert::SetColCount(int32_t Value) noexcept {
  // For example, 0 and 70000 are both ignored.
  if (Value >= 1 && Value <= 65535) ColCount = static_cast<uint16_t>(Value);
}

void TqdCADMInsert::SetRowCount(int32_t Value) noexcept {
  if (Value >= 1 && Value <= 65535) RowCount = static_cast<uint16_t>(Value);
}

}  // namespace qd
