// Paper-space viewports: the view matrix, the boxes, the state rules, the
// walk of the model through a viewport and the shared state it puts back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void ExpectPointNear(const TFPoint& A, const TFPoint& B, double Eps = 1e-9) {
  EXPECT_NEAR(A.X, B.X, Eps);
  EXPECT_NEAR(A.Y, B.Y, Eps);
  EXPECT_NEAR(A.Z, B.Z, Eps);
}

void ExpectMatrixEq(const TFMatrix& A, const TFMatrix& B) {
  for (int I = 0; I < 4; ++I) ExpectPointNear(A.M[I], B.M[I], 1e-12);
}

void ExpectBoxEq(const TFRect& A, const TFRect& B) {
  ExpectPointNear(A.TopLeft, B.TopLeft, 1e-9);
  ExpectPointNear(A.BottomRight, B.BottomRight, 1e-9);
}

bool IsEmptyBox(const TFRect& B) {
  return B.TopLeft.X == EmptyBox.TopLeft.X && B.BottomRight.X == EmptyBox.BottomRight.X &&
         B.TopLeft.Y == EmptyBox.TopLeft.Y && B.BottomRight.Y == EmptyBox.BottomRight.Y;
}

// A named leaf of the model.
class TLeaf : public TqdDXFObjectEntityLineType {
public:
  explicit TLeaf(std::string N) : Tag(std::move(N)) {}
  std::string GetDescription() const override { return Tag; }
  TqdEntType GetEntType() const override { return ceLine; }
  TFRect GetBox() const override { return MakeFRect(0, 1, 0, 1, 0, 0); }
  std::string Tag;
};

// Stands for a region: a solid entity whose children bound it.
class TRegionLike : public TqdDXFGroup {
public:
  TqdEntType GetEntType() const override { return ceRegion; }
};

// ---------------------------------------------------------------- view matrix

TEST(ViewportMatrix, MapsModelPointsOntoThePaper) {
  struct Case {
    const char* Name;
    TFPoint Center;
    double Height;
    TFPoint ViewCenter;
    double ViewHeight;
    double Twist;
    TFPoint Direction, Target;
    TFPoint Model, Paper;
  };
  const Case Cases[] = {
      // Scale 20 / 10 = 2 about the view centre (5, 5), which lands on (100, 50).
      {"view centre on centre", {100, 50, 0}, 20, {5, 5, 0}, 10, 0, {0, 0, 1}, {0, 0, 0}, {5, 5, 0}, {100, 50, 0}},
      {"scale 2 in X", {100, 50, 0}, 20, {5, 5, 0}, 10, 0, {0, 0, 1}, {0, 0, 0}, {6, 5, 0}, {102, 50, 0}},
      {"scale 2 in Y and Z", {100, 50, 0}, 20, {5, 5, 0}, 10, 0, {0, 0, 1}, {0, 0, 0}, {5, 7, 1}, {100, 54, 2}},
      // No view height: scale 1.
      {"view height 0", {3, 4, 0}, 10, {0, 0, 0}, 0, 0, {0, 0, 1}, {0, 0, 0}, {1, 2, 0}, {4, 6, 0}},
      {"view height 20 on 10", {0, 0, 0}, 10, {0, 0, 0}, 20, 0, {0, 0, 1}, {0, 0, 0}, {4, 2, 0}, {2, 1, 0}},
      // No paper height counts as 1.
      {"both heights 0", {0, 0, 0}, 0, {0, 0, 0}, 0, 0, {0, 0, 1}, {0, 0, 0}, {7, -3, 0}, {7, -3, 0}},
      {"paper height 0", {0, 0, 0}, 0, {0, 0, 0}, 4, 0, {0, 0, 1}, {0, 0, 0}, {4, 8, 0}, {1, 2, 0}},
      // Signs of the heights do not mirror the view.
      {"negative heights", {0, 0, 0}, -10, {0, 0, 0}, -20, 0, {0, 0, 1}, {0, 0, 0}, {4, 2, 0}, {2, 1, 0}},
      {"view height NaN", {0, 0, 0}, 10, {0, 0, 0}, NaN, 0, {0, 0, 1}, {0, 0, 0}, {4, 2, 0}, {4, 2, 0}},
      // A twist of 90 degrees turns the model a quarter turn counter-clockwise.
      {"twist 90, X axis", {10, 0, 0}, 1, {0, 0, 0}, 1, 90, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {10, 1, 0}},
      {"twist 90, Y axis", {10, 0, 0}, 1, {0, 0, 0}, 1, 90, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {9, 0, 0}},
      {"twist NaN", {0, 0, 0}, 1, {0, 0, 0}, 1, NaN, {0, 0, 1}, {0, 0, 0}, {1, 2, 0}, {1, 2, 0}},
      // Seen from +X: model Y runs right, model Z up.
      {"right side view", {0, 0, 0}, 1, {0, 0, 0}, 1, 0, {1, 0, 0}, {0, 0, 0}, {0, 2, 3}, {2, 3, 0}},
      // Seen from below and turned half round: Y is mirrored.
      {"from below, twist 180", {0, 0, 0}, 1, {0, 0, 0}, 1, 180, {0, 0, -1}, {0, 0, 0}, {1, 2, 0}, {1, -2, 0}},
      // The target point plus the view centre lands on the centre.
      {"target and view centre", {0, 0, 0}, 1, {1, 1, 0}, 1, 0, {0, 0, 1}, {10, 20, 0}, {11, 21, 0}, {0, 0, 0}},
      {"target, one unit right", {0, 0, 0}, 1, {1, 1, 0}, 1, 0, {0, 0, 1}, {10, 20, 0}, {12, 21, 0}, {1, 0, 0}},
      // Degenerate and unnormalised directions.
      {"zero direction", {0, 0, 0}, 1, {0, 0, 0}, 1, 0, {0, 0, 0}, {0, 0, 0}, {1, 2, 0}, {1, 2, 0}},
      {"NaN direction", {0, 0, 0}, 1, {0, 0, 0}, 1, 0, {NaN, 0, 1}, {0, 0, 0}, {1, 2, 0}, {1, 2, 0}},
      {"long direction", {0, 0, 0}, 1, {0, 0, 0}, 1, 0, {0, 0, 5}, {0, 0, 0}, {1, 2, 0}, {1, 2, 0}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFViewport V;
    V.SetCenter(C.Center);
    V.SetHeight(C.Height);
    V.SetWidth(5);
    V.SetViewCenter(C.ViewCenter);
    V.SetViewHeight(C.ViewHeight);
    V.SetTwistAngle(C.Twist);
    V.SetViewDirection(C.Direction);
    V.SetViewTarget(C.Target);
    V.Loaded(nullptr);
    ExpectPointNear(TransformFPoint(C.Model, V.GetViewMatrix()), C.Paper);
  }
}

TEST(ViewportMatrix, AnUnusableDirectionIsStoredAsLookingDown) {
  const std::pair<TFPoint, TFPoint> Cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{0, NaN, 0}, {0, 0, 1}},
      {{0, 0, -1}, {0, 0, -1}},
      {{1e-300, 0, 0}, {1e-300, 0, 0}},
  };
  for (const auto& [In, Out] : Cases) {
    TqdDXFViewport V;
    V.SetViewDirection(In);
    EXPECT_EQ(V.GetViewDirection().Z, In.Z);  // only Loaded changes the field
    V.Loaded(nullptr);
    EXPECT_EQ(V.GetViewDirection().X, Out.X);
    EXPECT_EQ(V.GetViewDirection().Y, Out.Y);
    EXPECT_EQ(V.GetViewDirection().Z, Out.Z);
    for (int I = 0; I < 4; ++I) {
      EXPECT_TRUE(std::isfinite(V.GetViewMatrix().M[I].X));
      EXPECT_TRUE(std::isfinite(V.GetViewMatrix().M[I].Y));
    }
  }
}

// ---------------------------------------------------------------- boxes and state

// A document with a paper layout "Sheet" (layout 2) whose block receives
// viewports.
struct TSheetFixture {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayout* Sheet = nullptr;
  TSheetFixture() {
    Doc->CreateDefaultTables();
    Sheet = new TqdDXFLayout();
    Sheet->SetName("Sheet");
    Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
    Doc->AppendLayout(Sheet);
  }
  // A viewport of 40 x 20 at (100, 50) added to Layout and loaded.
  TqdDXFViewport* AddViewport(TqdDXFLayout* Layout, int32_t ID = 1) {
    auto* V = new TqdDXFViewport();
    V->SetCenter(TFPoint{100, 50, 0});
    V->SetWidth(40);
    V->SetHeight(20);
    V->SetViewHeight(10);
    V->SetID(ID);
    // A handle before the block numbers it: the block gives number 0 to the
    // viewport with the smallest handle, and "none yet" (0) would be it.
    Doc->RegisterEntity(V);
    EXPECT_GE(Layout->AddEntity(V), 0);
    Doc->Loads(V);
    return V;
  }
};

TEST(ViewportState, TheSheetIsNumberedFirstAndShowsNoModel) {
  TSheetFixture F;
  TqdDXFViewport* First = F.AddViewport(F.Sheet);
  TqdDXFViewport* Second = F.AddViewport(F.Sheet);
  const TFRect Expected = MakeFRect(80, 60, 0, 120, 40, 0);
  EXPECT_EQ(First->GetSequence(), 0);
  EXPECT_EQ(Second->GetSequence(), 1);
  EXPECT_FALSE(First->ShowsModel());
  EXPECT_TRUE(Second->ShowsModel());
  // Both have their rectangle; only the one that shows the model reports it.
  ExpectBoxEq(First->GetPaperBox(), Expected);
  EXPECT_TRUE(IsEmptyBox(First->GetBox()));
  ExpectBoxEq(Second->GetBox(), Expected);
  // Switched off, a viewport reports its box again.
  First->SetOff(true);
  EXPECT_EQ(First->GetStatus(), 0);
  EXPECT_TRUE(First->IsOff());
  ExpectBoxEq(First->GetBox(), Expected);
  // With the group recording itself as owner, the sequence alone decides.
  F.Sheet->GetBlock()->AddSequenced(Second, true);
  EXPECT_EQ(Second->GetOwnerBlock(), F.Sheet->GetBlock());
  EXPECT_EQ(Second->GetSequence(), 2);
  EXPECT_TRUE(Second->ShowsModel());
  Second->SetSequence(0);
  EXPECT_FALSE(Second->ShowsModel());
}

TEST(ViewportState, ShowsModelWithoutOwnerBlock) {
  struct Case {
    int32_t Status, ID, Sequence, Flags;
    bool Shows, Shown;
  };
  const Case Cases[] = {
      {1, 2, 0, 0, true, true},
      {1, 1, 0, 0, false, true},    // the sheet
      {1, 1, -1, 0, false, true},   // never numbered, ID 1
      {1, 1, 1, 0, true, true},
      {-1, 0, 0, 0, true, true},    // "on" as SetOff(false) and the default viewport give it
      {0, 2, 3, 0, false, true},    // off by status, frame still shown
      {1, 2, 3, TqdDXFViewport::StatusOff, false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Status << " " << C.ID << " " << C.Sequence << " " << C.Flags);
    TqdDXFViewport V;
    V.SetStatus(C.Status);
    V.SetID(C.ID);
    V.SetSequence(C.Sequence);
    V.SetStatusFlags(C.Flags);
    EXPECT_EQ(V.ShowsModel(), C.Shows);
    EXPECT_EQ(V.IsShown(), C.Shown);
  }
  // Without frame, an off viewport shows nothing at all.
  TqdDXFViewport V;
  EXPECT_FALSE(V.SetDrawFrame(false));
  V.SetOff(true);
  EXPECT_FALSE(V.IsShown());
  V.SetOff(false);
  EXPECT_EQ(V.GetStatus(), -1);
  EXPECT_EQ(V.GetStatusFlags() & TqdDXFViewport::StatusOff, 0);
  EXPECT_TRUE(V.IsShown());
}

TEST(ViewportState, AViewportInTheModelIsOffWithoutFrameOrBox) {
  // Placed in the model layout's block either with the block as recorded
  // owner, or only held by it.
  for (const bool RecordOwner : {true, false}) {
    SCOPED_TRACE(RecordOwner);
    TSheetFixture F;
    TqdDXFLayout* Model = F.Doc->GetModelLayout();
    auto* V = new TqdDXFViewport();
    V->SetCenter(TFPoint{1, 1, 0});
    V->SetWidth(2);
    V->SetHeight(2);
    V->SetID(2);
    ASSERT_GE(Model->AddEntity(V), 0);
    if (RecordOwner) Model->GetBlock()->AddSequenced(V, true);
    F.Doc->Loads(V);
    EXPECT_TRUE(V->IsInModelSpace());
    EXPECT_TRUE(V->IsOff());
    EXPECT_EQ(V->GetStatus(), 0);
    EXPECT_NE(V->GetStatusFlags() & TqdDXFViewport::StatusOff, 0);
    EXPECT_EQ(V->GetDrawFrame(), 0);
    EXPECT_FALSE(V->ShowsModel());
    EXPECT_TRUE(IsEmptyBox(V->GetBox()));
    ExpectBoxEq(V->GetPaperBox(), MakeFRect(0, 2, 0, 2, 0, 0));
    // Neither can be switched back on there.
    V->SetOff(false);
    EXPECT_TRUE(V->IsOff());
    EXPECT_TRUE(V->SetDrawFrame(true));
    EXPECT_EQ(V->GetDrawFrame(), 0);
  }
}

// ---------------------------------------------------------------- clip boundary

TEST(ViewportClip, ClipEntityByHandleAndUsableBoundaries) {
  TSheetFixture F;
  F.Doc->SetCurrentLayoutIndex(2);
  TqdDXFBlock* Block = F.Sheet->GetBlock();
  ASSERT_EQ(F.Doc->GetCurrentBlock(), Block);
  auto* Square = new TqdDXFPolyline();
  for (const TFPoint& P : {TFPoint{0, 0, 0}, TFPoint{1, 0, 0}, TFPoint{1, 1, 0}, TFPoint{0, 1, 0}}) Square->AddVertex(P);
  auto* Segment = new TqdDXFPolyline();
  Segment->AddVertex(TFPoint{0, 0, 0});
  Segment->AddVertex(TFPoint{1, 0, 0});
  auto* Region = new TRegionLike();
  auto* EmptyRegion = new TRegionLike();
  Region->AddEntity(new TLeaf("edge"));
  auto* Leaf = new TLeaf("not a boundary");
  for (TqdDXFEntity* E : std::vector<TqdDXFEntity*>{Square, Segment, Region, EmptyRegion, Leaf}) {
    ASSERT_GE(Block->AddEntity(E), 0);
    F.Doc->Loads(E);
  }
  struct Case {
    TqdDXFEntity* Entity;
    bool IsBoundary;
  };
  const Case Cases[] = {{Square, true}, {Segment, false}, {Region, true}, {EmptyRegion, false}, {Leaf, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Entity->GetDescription());
    // Without owner block: found in the current layout's block, not kept.
    TqdDXFViewport V;
    V.SetClipHandle(C.Entity->GetHandle());
    EXPECT_EQ(V.GetClipEntity(F.Doc.Get()), C.Entity);
    EXPECT_EQ(V.GetClipHandle(), C.Entity->GetHandle());
    EXPECT_EQ(V.GetClipBoundary(F.Doc.Get()), C.IsBoundary ? C.Entity : nullptr);
    // With owner block: found among its children and kept.
    TqdDXFViewport W;
    W.SetOwnerBlock(Block);
    W.SetClipHandle(C.Entity->GetHandle());
    EXPECT_EQ(W.GetClipEntity(F.Doc.Get()), C.Entity);
    EXPECT_EQ(W.GetClipHandle(), 0u);
    EXPECT_EQ(W.GetClipEntity(nullptr), C.Entity);
  }
  TqdDXFViewport V;
  V.SetClipHandle(999999);
  EXPECT_EQ(V.GetClipEntity(F.Doc.Get()), nullptr);
  EXPECT_EQ(V.GetClipEntity(nullptr), nullptr);  // no document
  V.SetClipEntity(nullptr);
  EXPECT_NE(V.GetStatusFlags() & TqdDXFViewport::StatusClippedByEntity, 0);
  V.SetClipEntity(Square);
  EXPECT_EQ(V.GetClipBoundary(nullptr), Square);
}

// ---------------------------------------------------------------- writers' data

TEST(ViewportData, ExtendedDataCarriesTheView) {
  TqdDXFViewport V;
  V.SetViewTarget(TFPoint{1, 2, 3});
  V.SetViewDirection(TFPoint{0, 1, 1});
  V.SetTwistAngle(30);
  V.SetViewHeight(12.5);
  V.SetViewCenter(TFPoint{4, 5, 0});
  V.OffsetViewCenter(TFPoint{1, -1, 7});
  V.SetFrontClip(2);
  V.SetBackClip(-3);
  TqdCADExtendedData D;
  ASSERT_TRUE(V.GetExtData(&D));
  ASSERT_EQ(D.GetCount(), 14);
  const int16_t Codes[] = {1001, 1000, 1002, 1070, 1010, 1010, 1040, 1040, 1040, 1040, 1040, 1040, 1040, 1002};
  for (int32_t I = 0; I < 14; ++I) EXPECT_EQ(D.GetCode(I), Codes[I]) << I;
  EXPECT_EQ(D.GetString(0), "ACAD");
  EXPECT_EQ(D.GetString(1), "MVIEW");
  EXPECT_EQ(D.GetString(2), "{");
  EXPECT_EQ(D.GetSmallInt(3), 16);
  ExpectPointNear(D.GetFPoint(4), TFPoint{1, 2, 3});
  ExpectPointNear(D.GetFPoint(5), TFPoint{0, 1, 1});
  const double Reals[] = {30, 12.5, 5, 4, 50, 2, -3};
  for (int32_t I = 0; I < 7; ++I) EXPECT_DOUBLE_EQ(D.GetDouble(6 + I), Reals[I]) << I;
  EXPECT_EQ(D.GetString(13), "}");
  EXPECT_FALSE(V.GetExtData(nullptr));
  // Any viewport, even a new one, gives the same 14 items.
  TqdDXFViewport Fresh;
  TqdCADExtendedData E;
  EXPECT_TRUE(Fresh.GetExtData(&E));
  EXPECT_EQ(E.GetCount(), 14);
}

TEST(ViewportData, AssignCopiesTheDefinitionNotThePlaceOrBoxes) {
  TSheetFixture F;
  F.AddViewport(F.Sheet);
  TqdDXFViewport* Src = F.AddViewport(F.Sheet, 3);
  Src->SetViewTarget(TFPoint{1, 2, 3});
  Src->SetViewDirection(TFPoint{1, 0, 0});
  Src->SetTwistAngle(45);
  Src->SetFrontClip(1);
  Src->SetBackClip(2);
  Src->SetStatusFlags(TqdDXFViewport::StatusClippedByEntity);
  Src->SetClipHandle(77);
  Src->GetFrozenLayers()->Add(5);
  Src->GetFrozenLayers()->Add(9);
  F.Doc->Loads(Src);
  TqdDXFViewport Copy;
  Copy.AssignEntity(Src);
  EXPECT_EQ(Copy.GetCenter().X, 100.0);
  EXPECT_EQ(Copy.GetWidth(), 40.0);
  EXPECT_EQ(Copy.GetHeight(), 20.0);
  EXPECT_EQ(Copy.GetViewHeight(), 10.0);
  EXPECT_EQ(Copy.GetID(), 3);
  EXPECT_EQ(Copy.GetViewTarget().Z, 3.0);
  EXPECT_EQ(Copy.GetViewDirection().X, 1.0);
  EXPECT_EQ(Copy.GetTwistAngle(), 45.0);
  EXPECT_EQ(Copy.GetFrontClip(), 1.0);
  EXPECT_EQ(Copy.GetBackClip(), 2.0);
  EXPECT_EQ(Copy.GetStatusFlags(), TqdDXFViewport::StatusClippedByEntity);
  EXPECT_EQ(Copy.GetClipHandle(), 77u);
  ExpectMatrixEq(Copy.GetViewMatrix(), Src->GetViewMatrix());
  ASSERT_EQ(Copy.GetFrozenLayers()->GetCount(), 2);
  EXPECT_EQ(Copy.GetFrozenLayers()->GetItem(1), 9);
  EXPECT_NE(Copy.GetFrozenLayers(), Src->GetFrozenLayers());
  // The place in the block and the boxes stay the copy's own.
  EXPECT_EQ(Copy.GetSequence(), -1);
  EXPECT_TRUE(IsEmptyBox(Copy.GetPaperBox()));
  Copy.Loaded(nullptr);
  ExpectBoxEq(Copy.GetPaperBox(), Src->GetPaperBox());
}

// ---------------------------------------------------------------- walking

// Records the walk as "E:name" and "F:name"; throws at the entity named
// ThrowAt and answers AnswerForViewport for viewports.
struct TRecorder {
  std::vector<std::string> Log;
  std::string ThrowAt;
  int32_t AnswerForViewport = 1;
  std::function<void(TqdDXFEntity*)> Probe;
  TqdEntityProc EntityProc() {
    return [this](TqdDXFEntity* E) {
      const std::string N = E->GetDescription();
      Log.push_back("E:" + N);
      if (Probe) Probe(E);
      if (N == ThrowAt) throw Exception("stop at " + N);
      return E->GetEntType() == ceViewport ? AnswerForViewport : int32_t(1);
    };
  }
  TqdEntityProc FinishProc() {
    return [this](TqdDXFEntity* E) {
      Log.push_back("F:" + E->GetDescription());
      return int32_t(0);
    };
  }
};

// The model holds "a" on layer A and "h" on layer HIDE; the sheet holds
// its own sheet viewport and a viewport V that freezes HIDE and OUTER.
// The document draws through State, whose draw matrix scales by 2 and
// moves by (1000, 0).
struct TWalkFixture : TSheetFixture {
  TqdDrawState State = MakeDrawState();
  TqdDXFLayer* A = nullptr;
  TqdDXFLayer* Hide = nullptr;
  TqdDXFLayer* Outer = nullptr;
  TqdDXFViewport* SheetViewport = nullptr;
  TqdDXFViewport* V = nullptr;
  TFMatrix DocDrawMatrix;
  TWalkFixture() {
    A = Doc->LayerByName("A");
    Hide = Doc->LayerByName("HIDE");
    Outer = Doc->LayerByName("OUTER");
    TqdDXFLayout* Model = Doc->GetModelLayout();
    auto* LeafA = new TLeaf("a");
    LeafA->SetLayer(A);
    auto* LeafH = new TLeaf("h");
    LeafH->SetLayer(Hide);
    Model->AddEntity(LeafA);
    Model->AddEntity(LeafH);
    SheetViewport = AddViewport(Sheet);
    V = AddViewport(Sheet, 2);
    V->GetFrozenLayers()->Add(static_cast<int64_t>(Hide->GetHandle()));
    V->GetFrozenLayers()->Add(static_cast<int64_t>(Outer->GetHandle()));
    MakeScaleOffsetMatrix(TFPoint{2, 2, 1}, TFPoint{1000, 0, 0}, State.DrawMatrix);
    State.DrawMatrixBackup = State.DrawMatrix;
    State.CurrentColor = 5;
    State.XScale = 2;
    State.YScale = 2;
    Doc->SetDrawState(&State);
    // Shared state as an enclosing walk might have left it.
    MakeTranslateMatrixXYZ(DocDrawMatrix, 7, 8, 0);
    Doc->SetDrawMatrix(DocDrawMatrix);
    Doc->SetClipBox(MakeFRect(-1, 1, 0, 1, -1, 0));
    Doc->SetClipActive(false);
    Outer->SetViewportFrozen(1);
  }

  // The shared state is back to what the fixture set.
  void ExpectRestored() const {
    ExpectMatrixEq(State.DrawMatrix, [] {
      TFMatrix M;
      MakeScaleOffsetMatrix(TFPoint{2, 2, 1}, TFPoint{1000, 0, 0}, M);
      return M;
    }());
    ExpectMatrixEq(State.DrawMatrixBackup, State.DrawMatrix);
    EXPECT_EQ(State.CurrentColor, 5);
    EXPECT_EQ(State.XScale, 2.0f);
    EXPECT_EQ(State.NotPlainMatrix, 0);
    ExpectMatrixEq(Doc->GetDrawMatrix(), DocDrawMatrix);
    ExpectBoxEq(Doc->GetClipBox(), MakeFRect(-1, 1, 0, 1, -1, 0));
    EXPECT_FALSE(Doc->GetClipActive());
    EXPECT_EQ(Hide->GetViewportFrozen(), 0);
    EXPECT_EQ(Outer->GetViewportFrozen(), 1);  // frozen before the walk, kept
    EXPECT_EQ(A->GetViewportFrozen(), 0);
    EXPECT_FALSE(V->IsInWalk());
  }
};

TEST(ViewportWalk, ShowsTheModelWithItsViewAndPutsEverythingBack) {
  struct Case {
    const char* Name;
    std::string ThrowAt;
    int32_t AnswerForViewport;
    std::vector<std::string> Log;
  };
  const Case Cases[] = {
      {"complete", "", 1, {"E:VIEWPORT", "E:a", "E:h", "F:VIEWPORT"}},
      // The model is walked whatever the callback answers for the viewport.
      {"answer 0", "", 0, {"E:VIEWPORT", "E:a", "E:h", "F:VIEWPORT"}},
      // No finish call when the walk is cut short.
      {"throw in the model", "h", 1, {"E:VIEWPORT", "E:a", "E:h"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWalkFixture F;
    TRecorder R;
    R.ThrowAt = C.ThrowAt;
    R.AnswerForViewport = C.AnswerForViewport;
    int32_t Probes = 0;
    R.Probe = [&](TqdDXFEntity* E) {
      if (E->GetEntType() == ceViewport) return;
      ++Probes;
      // Inside the walk: the view composed into the drawing state and the
      // root's InsertMatrix, the viewport's clip, its frozen layers.
      const TFMatrix& VM = F.V->GetViewMatrix();
      TFMatrix Outer;
      MakeScaleOffsetMatrix(TFPoint{2, 2, 1}, TFPoint{1000, 0, 0}, Outer);
      ExpectMatrixEq(F.State.DrawMatrix, MultiplyMatrix(VM, Outer));
      ExpectMatrixEq(F.State.DrawMatrixBackup, MultiplyMatrix(VM, Outer));
      EXPECT_EQ(F.State.CurrentInsert, nullptr);
      EXPECT_EQ(F.State.CurrentColor, int32_t(ColorCodeByLayer));
      EXPECT_EQ(F.State.XScale, 0.0f);
      EXPECT_EQ(F.State.NotPlainMatrix, 0);
      ExpectMatrixEq(F.Doc->GetDrawMatrix(), MultiplyMatrix(VM, F.DocDrawMatrix));
      EXPECT_TRUE(F.Doc->GetClipActive());
      // Paper (80..120, 40..60) through the draw matrix.
      ExpectBoxEq(F.Doc->GetClipBox(), MakeFRect(1160, 120, 0, 1240, 80, 0));
      EXPECT_EQ(F.Hide->GetViewportFrozen(), 1);
      EXPECT_EQ(F.Outer->GetViewportFrozen(), 1);
      EXPECT_EQ(F.A->GetViewportFrozen(), 0);
      EXPECT_TRUE(F.V->IsInWalk());
    };
    if (C.ThrowAt.empty())
      F.Sheet->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
    else
      EXPECT_THROW(F.Sheet->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc()), Exception);
    EXPECT_EQ(R.Log, C.Log);
    EXPECT_EQ(Probes, 2);
    F.ExpectRestored();
    // The viewport walks again afterwards.
    TRecorder Again;
    F.V->Iterate(F.Doc.Get(), Again.EntityProc(), Again.FinishProc());
    EXPECT_EQ(Again.Log, (std::vector<std::string>{"E:VIEWPORT", "E:a", "E:h", "F:VIEWPORT"}));
  }
}

TEST(ViewportWalk, WithoutDrawingStateTheClipIsThePaperBox) {
  TWalkFixture F;
  F.Doc->SetDrawState(nullptr);
  TRecorder R;
  TFRect Seen = EmptyBox;
  R.Probe = [&](TqdDXFEntity* E) {
    if (E->GetEntType() != ceViewport) Seen = F.Doc->GetClipBox();
  };
  F.V->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  ExpectBoxEq(Seen, MakeFRect(80, 60, 0, 120, 40, 0));
  EXPECT_EQ(R.Log.size(), 4u);
}

TEST(ViewportWalk, OffViewportsReportOnlyThemselves) {
  TWalkFixture F;
  TRecorder R;
  // The sheet viewport (status 1) is not reported; switched off (status 0)
  // it is reported and finished without walking the model.
  F.SheetViewport->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  EXPECT_TRUE(R.Log.empty());
  F.V->SetOff(true);
  F.V->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:VIEWPORT", "F:VIEWPORT"}));
  F.ExpectRestored();
}

TEST(ViewportWalk, AViewportReachedInsideItsOwnWalkDrawsNothing) {
  // A viewport in block B, which the model inserts: walking the viewport
  // walks the model, which reaches the viewport again.
  TWalkFixture F;
  auto* B = new TqdDXFBlock();
  B->SetName("B");
  ASSERT_GE(F.Doc->GetTable(tiBlocks)->AddEntity(B), 0);
  auto* Nested = new TqdDXFViewport();
  Nested->SetWidth(1);
  Nested->SetHeight(1);
  Nested->SetID(2);
  ASSERT_GE(B->AddEntity(Nested), 0);
  auto* I = new TqdDXFInsert();
  I->SetBlock(B);
  ASSERT_GE(F.Doc->GetModelLayout()->AddEntity(I), 0);
  F.Doc->Loads(Nested);
  F.Doc->Loads(I);
  ASSERT_TRUE(Nested->ShowsModel());
  TRecorder R;
  Nested->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:VIEWPORT", "E:a", "E:h", "E:INSERT B", "F:INSERT B", "F:VIEWPORT"}));
  EXPECT_FALSE(Nested->IsInWalk());
}

TEST(ViewportWalk, AViewportHeldByTheModelDoesNotShowTheModelAgain) {
  TWalkFixture F;
  TqdDXFViewport* InModel = F.AddViewport(F.Doc->GetModelLayout(), 2);
  ASSERT_TRUE(InModel->IsInModelSpace());
  TRecorder R;
  F.Sheet->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  // The model-space viewport is reported once, inside the sheet viewport's
  // walk, and shows nothing of the model.
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:VIEWPORT", "E:a", "E:h", "E:VIEWPORT", "F:VIEWPORT", "F:VIEWPORT"}));
  // The same when the walked document holds a viewport that belongs to no
  // document of its own.
  auto* Foreign = new TqdDXFViewport();
  Foreign->SetID(2);
  Foreign->SetSequence(5);
  TqdDXFBlock* ModelBlock = F.Doc->GetModelLayout()->GetBlock();
  ModelBlock->SetLoaded(false);
  ASSERT_GE(ModelBlock->AddEntity(Foreign), 0);
  ASSERT_TRUE(Foreign->ShowsModel());
  TRecorder Again;
  Foreign->Iterate(F.Doc.Get(), Again.EntityProc(), Again.FinishProc());
  EXPECT_TRUE(Again.Log.empty());
}

// ---------------------------------------------------------------- the default viewport

TEST(ViewportDefault, ANewLayoutShowsTheWholeModelThroughIt) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  TqdDXFLayout* Model = Doc->GetModelLayout();
  auto* Left = new TLeaf("left");
  Model->AddEntity(Left);
  auto* Right = new TLeaf("right");
  Model->AddEntity(Right);
  // The model's extents: (0, 0) to (20, 5).
  struct TBox : TqdDXFObjectEntityLineType {
    TFRect GetBox() const override { return MakeFRect(0, 5, 0, 20, 0, 0); }
    TqdEntType GetEntType() const override { return ceLine; }
    std::string GetDescription() const override { return "extent"; }
  };
  Model->AddEntity(new TBox());
  Model->UpdateExtents(Doc.Get());
  auto* Sheet = new TqdDXFLayout();
  Sheet->SetName("Sheet");
  Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  Doc->AppendLayout(Sheet);
  TqdDXFViewport* V = Doc->CreateDefaultViewport(TFPoint{100, 50, 0}, false, 40, 20, true);
  ASSERT_GE(Sheet->AddEntity(V), 0);
  Doc->Loads(V);
  // The first viewport of the sheet, but not the sheet itself (ID 0), and
  // on (status -1): it shows the model.
  EXPECT_EQ(V->GetSequence(), 0);
  EXPECT_EQ(V->GetStatus(), -1);
  EXPECT_TRUE(V->ShowsModel());
  EXPECT_TRUE(V->IsShown());
  ExpectBoxEq(V->GetBox(), MakeFRect(80, 60, 0, 120, 40, 0));
  // The model's width fills the paper width: view height 10, scale 2.
  EXPECT_DOUBLE_EQ(V->GetViewHeight(), 10.0);
  ExpectPointNear(TransformFPoint(TFPoint{10, 2.5, 0}, V->GetViewMatrix()), TFPoint{100, 50, 0});
  ExpectPointNear(TransformFPoint(TFPoint{0, 0, 0}, V->GetViewMatrix()), TFPoint{80, 45, 0});
  ExpectPointNear(TransformFPoint(TFPoint{20, 5, 0}, V->GetViewMatrix()), TFPoint{120, 55, 0});
  TRecorder R;
  Sheet->Iterate(Doc.Get(), R.EntityProc(), R.FinishProc());
  EXPECT_EQ(R.Log,
            (std::vector<std::string>{"E:VIEWPORT", "E:left", "E:right", "E:extent", "F:VIEWPORT"}));
}

}  // namespace
}  // namespace qd
