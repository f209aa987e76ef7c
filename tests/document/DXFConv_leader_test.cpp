// Leaders: the arrow insert (rotation, scale, hiding), the knots of a
// spline path, hook lines, extended data, copying and the walk.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "support/DocumentTestSupport.h"

namespace qd {
namespace {

constexpr double Tol = 1e-9;

// Each test starts with a new document. NewLeader adds the vertices in order and loads the leader
// unless Load is false, which lets a test set flags before the first load; the returned pointer
// owns the leader.
class Leader : public testing::Test {
protected:
  void SetUp() override { Doc = test::NewDocument(); }
  // A leader through Points, loaded into the document.
  std::unique_ptr<TqdDXFLeader> NewLeader(const std::vector<TFPoint>& Points, bool Load = true) {
    auto L = std::make_unique<TqdDXFLeader>();
    for (const TFPoint& P : Points) L->AddVertex(P);
    if (Load) Doc->Loads(L.get());
    return L;
  }
  TqdConverterRef Doc;
};

TEST_F(Leader, ArrowTurnsTowardsTheFirstVertex) {
  struct TCase {
    TFPoint Second;
    double Rotation;
  };
  // The angle is the direction from the second vertex back to the first, in degrees: second (0,
  // 10) gives (0, -10), so -90; second (-5, -5) gives (5, 5), so 45.
  const TCase Cases[] = {
      {{10, 0, 0}, 180.0}, {{0, 10, 0}, -90.0}, {{-10, 0, 0}, 0.0}, {{0, -10, 0}, 90.0}, {{-5, -5, 0}, 45.0}};
  for (const TCase& C : Cases) {
    auto L = NewLeader({{0, 0, 0}, C.Second});
    const TqdDXFInsert* A = L->GetArrowInsert();
    SCOPED_TRACE(C.Rotation);
    EXPECT_TRUE(A->GetVisible());
    EXPECT_NEAR(A->GetAngle(), C.Rotation, 1e-9);
    // Scale 0.18 is the arrow size of the STANDARD style at scale 1, and the insert sits on the
    // first vertex.
    EXPECT_NEAR(A->GetScale().X, 0.18, Tol);
    EXPECT_NEAR(A->GetScale().Y, 0.18, Tol);
    EXPECT_NEAR(A->GetPoint().X, 0, Tol);
    EXPECT_NEAR(A->GetPoint().Y, 0, Tol);
    ASSERT_NE(A->GetBlock(), nullptr);
    EXPECT_EQ(A->GetBlock()->GetName(), "_CLOSEDFILLED");
    EXPECT_EQ(L->GetDimStyle(), Doc->DimStyleByName("STANDARD"));
  }
}

TEST_F(Leader, ArrowDirectionSkipsVerticesOnTheFirstOne) {
  // The second vertex repeats the first: the third one gives the direction.
  auto L = NewLeader({{1, 1, 0}, {1, 1, 0}, {1, 11, 0}});
  EXPECT_NEAR(L->GetArrowInsert()->GetAngle(), -90.0, 1e-9);
  EXPECT_TRUE(L->GetArrowInsert()->GetVisible());
  // The tip of the arrow is at the first vertex; its tail ends two arrow
  // sizes up the path.
  const TFRect B = L->GetArrowInsert()->GetBox();
  EXPECT_NEAR(B.Bottom(), 1.0, 1e-6);
  EXPECT_NEAR(B.Top(), 1.0 + 2 * 0.18, 1e-6);
  // The half width across the path is S / 6 = 0.03, so Left is 1 - 0.03 = 0.97, while the tail
  // reaches 1 + 0.36 = 1.36.
  EXPECT_NEAR(B.Left(), 1.0 - 0.18 / 6, 1e-6);
  // The leader's own box runs to the last vertex at Y 11.
  EXPECT_NEAR(L->GetBox().Top(), 11.0, 1e-9);
  EXPECT_NEAR(L->GetFirstPoint().Y, 1.0, Tol);
  EXPECT_NEAR(L->GetLastPoint().Y, 11.0, Tol);
}

TEST_F(Leader, ArrowHiddenWhenLongerThanHalfTheFirstSegment) {
  struct TCase {
    double Length;
    uint8_t ArrowFlag;
    bool Visible;
  };
  // S = 0.18: half the segment must be at least 0.18.
  const TCase Cases[] = {{0.3, 1, false}, {0.36, 1, true}, {5.0, 1, true}, {5.0, 0, false}};
  for (const TCase& C : Cases) {
    auto L = NewLeader({{0, 0, 0}, {C.Length, 0, 0}, {C.Length + 4, 2, 0}}, false);
    L->SetArrowHeadFlag(C.ArrowFlag);
    Doc->Loads(L.get());
    EXPECT_EQ(L->GetArrowInsert()->GetVisible(), C.Visible) << C.Length << " flag " << int(C.ArrowFlag);
  }
}

// With one vertex there is no direction, so the insert gets no block and stays hidden.
TEST_F(Leader, OneVertexShowsNoArrow) {
  auto L = NewLeader({{2, 2, 0}});
  EXPECT_FALSE(L->GetArrowInsert()->GetVisible());
  EXPECT_EQ(L->GetArrowInsert()->GetBlock(), nullptr);
}

// Chords of 3 and 4 give parameters 0, 3 and 3 + 4 = 7, with the end values repeated in the knot
// list. The second load must rebuild the same seven knots rather than add more.
TEST_F(Leader, SplinePathGetsChordLengthKnotsOnEveryLoad) {
  auto L = NewLeader({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}}, false);
  L->SetSplinePath(1);
  Doc->Loads(L.get());
  const std::vector<double> Expected{0, 0, 3, 7, 7, 7, 7};
  auto Knots = [&] {
    std::vector<double> K;
    for (int32_t I = 0; I < L->GetKnotCount(); ++I) K.push_back(L->GetKnot(I));
    return K;
  };
  EXPECT_EQ(Knots(), Expected);
  Doc->Loads(L.get());
  EXPECT_EQ(Knots(), Expected);
  // The drawn curve starts at the first vertex, passes the middle one and
  // ends at the last.
  ASSERT_GT(L->GetPointCount(), 3);
  EXPECT_NEAR(L->GetPointByIndex(0).X, 0, 1e-6);
  EXPECT_NEAR(L->GetPointByIndex(0).Y, 0, 1e-6);
  const TFPoint End = L->GetPointByIndex(L->GetPointCount() - 1);
  EXPECT_NEAR(End.X, 3, 1e-6);
  EXPECT_NEAR(End.Y, 4, 1e-6);
  bool PassesMiddle = false;
  for (int32_t I = 0; I < L->GetPointCount(); ++I)
    PassesMiddle = PassesMiddle || (std::abs(L->GetPointByIndex(I).X - 3) < 1e-6 && std::abs(L->GetPointByIndex(I).Y) < 1e-6);
  EXPECT_TRUE(PassesMiddle);
}

// Without the spline flag no knots are kept, and the drawn points are just the three vertices.
TEST_F(Leader, StraightPathKeepsNoKnots) {
  auto L = NewLeader({{0, 0, 0}, {3, 0, 0}, {3, 4, 0}});
  EXPECT_EQ(L->GetKnotCount(), 0);
  EXPECT_EQ(L->GetPointCount(), 3);
}

// Extension moves the last vertex by DIMASZ x DIMSCALE = 0.18, along +X (5.18) or against it when
// HookDirection is 0 (4.82), and then adds a vertex back at the old end (5, 5). The hook flag adds
// a vertex at X 2.8, which is 2.2 back from the old end in both hook cases.
TEST_F(Leader, HookLines) {
  struct TCase {
    const char* Name;
    bool NoExtension;
    int32_t HookDirection, HookFlag;
    std::vector<TFPoint> Expected;
  };
  // DIMASZ 0.18 and DIMSCALE 1; text height 0.2, text width 2; direction +X.
  const TCase Cases[] = {
      {"extension", false, 1, 0, {{0, 0, 0}, {5.18, 5, 0}, {5, 5, 0}}},
      {"extension backwards", false, 0, 0, {{0, 0, 0}, {4.82, 5, 0}, {5, 5, 0}}},
      {"nothing", true, 1, 0, {{0, 0, 0}, {5, 5, 0}}},
      {"hook", true, 1, 1, {{0, 0, 0}, {5, 5, 0}, {2.8, 5, 0}}},
      // After the extension the last two vertices share Y: no new vertex.
      {"extension and hook", false, 1, 1, {{0, 0, 0}, {5.18, 5, 0}, {2.8, 5, 0}}},
  };
  for (const TCase& C : Cases) {
    auto L = NewLeader({{0, 0, 0}, {5, 5, 0}});
    L->AddHookLine(C.NoExtension, C.HookDirection, 0.2, 2.0, C.HookFlag, TFPoint{1, 0, 0});
    // Control counts differ per case (3, 3, 2, 3, 3), so the count is asserted before any point is
    // indexed.
    ASSERT_EQ(L->GetControlCount(), static_cast<int32_t>(C.Expected.size())) << C.Name;
    for (size_t I = 0; I < C.Expected.size(); ++I) {
      EXPECT_NEAR(L->GetControlPoint(int32_t(I)).X, C.Expected[I].X, 1e-9) << C.Name << " " << I;
      EXPECT_NEAR(L->GetControlPoint(int32_t(I)).Y, C.Expected[I].Y, 1e-9) << C.Name << " " << I;
    }
  }
}

// SetArrowSize overrides DIMASZ with 0.5 and DIMSCALE with 1, replacing the style's live 2. The
// arrow scale after the load is therefore 0.5 x 1.
TEST_F(Leader, ArrowSizeOverridesScaleTooAndShowsInExtendedData) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  Doc->DimStyleByName("STANDARD")->SetScale(2.0);
  EXPECT_NEAR(L->GetScale(), 2.0, Tol);  // read live from the style
  L->SetArrowSize(0.5);
  EXPECT_NEAR(L->GetScale(), 1.0, Tol);
  EXPECT_TRUE(L->GetDimProperties()->IsOverridden(dvDIMSCALE));
  EXPECT_TRUE(L->GetDimProperties()->IsOverridden(dvDIMASZ));
  Doc->Loads(L.get());
  EXPECT_NEAR(L->GetArrowInsert()->GetScale().X, 0.5, Tol);

  TqdCADExtendedData Data;
  ASSERT_TRUE(L->GetExtData(&Data));
  // The ten items are the application name, "DSTYLE", an opening brace, the pair 40 with 1.0 and
  // the pair 41 with 0.5 for the two overrides, 341 with the handle of the _CLOSEDFILLED block
  // record, and the closing brace.
  ASSERT_EQ(Data.GetCount(), 10);
  EXPECT_EQ(Data.GetString(0), "ACAD");
  EXPECT_EQ(Data.GetString(1), "DSTYLE");
  EXPECT_EQ(Data.GetString(2), "{");
  EXPECT_EQ(Data.GetAltCode(0), 1000);
  EXPECT_EQ(Data.GetSmallInt(3), 40);
  EXPECT_NEAR(Data.GetDouble(4), 1.0, Tol);
  EXPECT_EQ(Data.GetSmallInt(5), 41);
  EXPECT_NEAR(Data.GetDouble(6), 0.5, Tol);
  EXPECT_EQ(Data.GetSmallInt(7), 341);
  const TqdDXFBlockRecord* R = Doc->BlockRecordByName("_CLOSEDFILLED");
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(uint64_t(Data.GetInt64(8)), R->GetHandle());
  // A nonzero handle keeps the handle comparison above from passing on two zeros.
  EXPECT_NE(R->GetHandle(), 0u);
  EXPECT_EQ(Data.GetString(9), "}");
  EXPECT_EQ(Data.GetCode(9), 1002);
}

TEST_F(Leader, LeaderArrowKindMakesItsBlock) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  L->SetLeaderArrowKind(3);  // "_DOT", made in BLOCKS
  Doc->Loads(L.get());
  ASSERT_NE(L->GetArrowInsert()->GetBlock(), nullptr);
  EXPECT_EQ(L->GetArrowInsert()->GetBlock()->GetName(), "_DOT");
  // A new leader block replaces it on the next load.
  TqdDXFBlock* Open = Doc->BlockByName("_OPEN");
  // If the document lacks _OPEN, setting kind 6 is relied on to create it; the assert then
  // requires a block either way.
  if (Open == nullptr) {
    L->SetLeaderArrowKind(6);
    Open = Doc->BlockByName("_OPEN");
  }
  ASSERT_NE(Open, nullptr);
  L->SetLeaderArrowBlock(Open);
  // Setting a block clears the insert's block until the next load picks up the new one.
  EXPECT_EQ(L->GetArrowInsert()->GetBlock(), nullptr);
  Doc->Loads(L.get());
  EXPECT_EQ(L->GetArrowInsert()->GetBlock(), Open);
}

// Colour and visibility reach the arrow insert at once, without a load.
TEST_F(Leader, ColourAndVisibilityReachTheArrow) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  TqdColorCAD Red = ColorCADByBlock;
  MakeColorCAD(0, 1, Red);
  L->SetColorCAD(Red);
  EXPECT_TRUE(IsSameColorCAD(L->GetArrowInsert()->GetColorCAD(), Red));
  L->SetVisible(false);
  EXPECT_FALSE(L->GetArrowInsert()->GetVisible());
}

TEST_F(Leader, WalkShowsPathThenArrow) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  std::vector<int32_t> Kinds;
  // Records each walked entity's type and returns 1 to keep the walk going.
  auto Proc = [&](TqdDXFEntity* E) {
    Kinds.push_back(E->GetEntType());
    return 1;
  };
  L->Iterate(Doc.Get(), Proc, nullptr);
  // The arrow insert is expanded directly: its pieces follow the path.
  const std::vector<int32_t> Expected{ceLeader, ceSolid, ceLine};
  EXPECT_EQ(Kinds, Expected);
  EXPECT_FALSE(Doc->GetExpandInsertsDirectly());  // put back
  // A hidden arrow is not walked.
  Kinds.clear();
  // Flag 0 hides the arrow on the next load, so the walk then yields the leader alone.
  L->SetArrowHeadFlag(0);
  Doc->Loads(L.get());
  L->Iterate(Doc.Get(), Proc, nullptr);
  EXPECT_EQ(Kinds, std::vector<int32_t>{ceLeader});
}

// The copy gets the vertices, spline flag, style and arrow size. It gets its own override set and
// its own arrow insert, which has no block until the copy is loaded; after that it scales by 0.25.
TEST_F(Leader, CopyTakesDefinitionAndOverridesButNotTheArrow) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  L->SetArrowSize(0.25);
  L->SetSplinePath(1);
  auto C = std::make_unique<TqdDXFLeader>();
  C->AssignEntity(L.get());
  EXPECT_EQ(C->GetControlCount(), 2);
  EXPECT_EQ(C->GetSplinePath(), 1);
  EXPECT_EQ(C->GetDimStyle(), L->GetDimStyle());
  EXPECT_NEAR(C->GetArrowSize(), 0.25, Tol);
  EXPECT_NE(C->GetDimProperties(), L->GetDimProperties());
  EXPECT_NE(C->GetArrowInsert(), L->GetArrowInsert());
  EXPECT_EQ(C->GetArrowInsert()->GetBlock(), nullptr);
  Doc->Loads(C.get());
  EXPECT_NEAR(C->GetArrowInsert()->GetScale().X, 0.25, Tol);
}

// The list holds TqdArrowSize but none of the spline curve properties (control points, knots,
// degree), and setting TqdArrowSize writes the arrow size.
TEST_F(Leader, PropertiesShowArrowSizeInsteadOfTheCurve) {
  auto L = NewLeader({{0, 0, 0}, {10, 0, 0}});
  TqdListAutoDeleted* Props = L->GetProperties();  // owned by the leader
  bool HasArrowSize = false, HasCurve = false;
  for (int32_t I = 0; I < Props->GetCount(); ++I) {
    const TqdObject* P = Props->GetItem(I);
    if (P->IsClass(TqdArrowSize::StaticClassInfo())) HasArrowSize = true;
    if (P->IsClass(TqdControlPoints::StaticClassInfo()) || P->IsClass(TqdKnots::StaticClassInfo()) ||
        P->IsClass(TqdDegree::StaticClassInfo()))
      HasCurve = true;
  }
  EXPECT_TRUE(HasArrowSize);
  EXPECT_FALSE(HasCurve);
  TqdArrowSize Size;
  Size.SetValue(0.4);
  EXPECT_TRUE(L->SetProperty(&Size));
  EXPECT_NEAR(L->GetArrowSize(), 0.4, Tol);
}

}  // namespace
}  // namespace qd
