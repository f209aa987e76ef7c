// Line-like entities: pen lines, vertices, lines, solids, traces, 3D faces
// and points with their display shapes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "document/support/DocumentTestSupport.h"

namespace qd {
namespace {

// Tolerance for values that should come out exact apart from rounding.
constexpr double Eps = 1e-9;

// Compares each coordinate on its own, so a failure names the axis.
void ExpectPoint(const TFPoint& Actual, const TFPoint& Expected, double Tol = Eps) {
  EXPECT_NEAR(Actual.X, Expected.X, Tol);
  EXPECT_NEAR(Actual.Y, Expected.Y, Tol);
  EXPECT_NEAR(Actual.Z, Expected.Z, Tol);
}

// Checks all six bounds, each labelled, in the order MakeFRect takes them.
void ExpectBox(const TFRect& Actual, const TFRect& Expected, double Tol = Eps) {
  EXPECT_NEAR(Actual.Left(), Expected.Left(), Tol) << "Left";
  EXPECT_NEAR(Actual.Top(), Expected.Top(), Tol) << "Top";
  EXPECT_NEAR(Actual.Z1(), Expected.Z1(), Tol) << "Z1";
  EXPECT_NEAR(Actual.Right(), Expected.Right(), Tol) << "Right";
  EXPECT_NEAR(Actual.Bottom(), Expected.Bottom(), Tol) << "Bottom";
  EXPECT_NEAR(Actual.Z2(), Expected.Z2(), Tol) << "Z2";
}

// Box from the minimum and maximum corners.
TFRect BoxOf(double X1, double Y1, double Z1, double X2, double Y2, double Z2) {
  // MakeFRect wants left, top, Z1, right, bottom, Z2, and top is the larger Y, so Y2 comes second:
  // BoxOf(1, -1, 0, 4, 2, 5) is MakeFRect(1, 2, 0, 4, -1, 5).
  return MakeFRect(X1, Y2, Z1, X2, Y1, Z2);
}

// Collects every point that EnumPoints reports, in order. Result receives its return value, which
// the tests below read as true when the entity gave its own points and false when it gave its box
// corners.
std::vector<TFPoint> Enumerate(TqdDXFEntity& E, bool All, bool* Result = nullptr) {
  std::vector<TFPoint> Out;
  auto Collect = [&Out](const TFPoint& P) { Out.push_back(P); };
  const bool R = E.EnumPoints(All, MakeFPointMethod(Collect));
  if (Result != nullptr) *Result = R;
  return Out;
}

using test::NewDocument;

// ---------------------------------------------------------------- kinds and defaults

TEST(LineLike, KindCodesAndClassTree) {
  struct Case {
    std::unique_ptr<TqdDXFEntity> E;
    TqdEntType Kind;
    const char* Name;
  };
  std::vector<Case> Cases;
  Cases.push_back({std::make_unique<TqdDXFPenLine>(), ceNone, "pen line"});
  Cases.push_back({std::make_unique<TqdDXFCustomVertex>(), ceNone, "custom vertex"});
  Cases.push_back({std::make_unique<TqdDXFVertex>(), ceNone, "vertex"});
  Cases.push_back({std::make_unique<TqdDXFLine>(), ceLine, "line"});
  Cases.push_back({std::make_unique<TqdDXFSolid>(), ceSolid, "solid"});
  Cases.push_back({std::make_unique<TqdDXFTrace>(), ceTrace, "trace"});
  Cases.push_back({std::make_unique<TqdDXF3dFace>(), ce3dFace, "3dface"});
  Cases.push_back({std::make_unique<TqdDXFPoint>(), cePoint, "point"});
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.E->GetEntType(), C.Kind);
    EXPECT_EQ(C.E->GetLineTypeScale(), 1.0);
    EXPECT_EQ(C.E->GetLineWeight(), -1.0);
  }
  EXPECT_TRUE(TqdDXFTrace().Is<TqdDXFSolid>());
  EXPECT_TRUE(TqdDXF3dFace().Is<TqdDXFLine>());
  EXPECT_TRUE(TqdDXFPoint().Is<TqdDXFCustomVertex>());
  EXPECT_FALSE(TqdDXFPoint().Is<TqdDXFPenLine>());
  EXPECT_FALSE(TqdDXFVertex().IsRegistrable());
  EXPECT_TRUE(TqdDXFLine().IsRegistrable());
  TqdDXFPoint P;
  ExpectPoint(P.GetExtrusion(), {0, 0, 1});
  EXPECT_EQ(P.GetDisplayShapes(), nullptr);
}

// ---------------------------------------------------------------- pen line

TEST(PenLine, SetExtrusionStoresOnlyNonDefaultVectors) {
  struct Case {
    TFPoint V;
    bool Stored;
  };
  // Offsets of 1e-10 from +Z count as the default and are not stored, while 1e-8 is stored, so the
  // tolerance lies between the two.
  const Case Cases[] = {
      {{0, 0, 1 + 1e-10}, false}, {{1e-10, -1e-10, 1}, false}, {{0, 0, 1}, false},
      {{0, 0, -1}, true},         {{0, 0, 1 + 1e-8}, true},    {{0.6, 0, 0.8}, true},
  };
  for (const Case& C : Cases) {
    TqdDXFLine L;
    L.SetExtrusion({1, 0, 0});  // something stored first: a default must free it
    L.SetExtrusion(C.V);
    SCOPED_TRACE(testing::Message() << C.V.X << "," << C.V.Y << "," << C.V.Z);
    EXPECT_EQ(L.HasExtrusion(), C.Stored);
    EXPECT_EQ(L.GetExtrusionVector() != nullptr, C.Stored);
    // An unstored extrusion reads back as +Z.
    ExpectPoint(L.GetExtrusion(), C.Stored ? C.V : TFPoint{0, 0, 1});
  }
}

TEST(PenLine, DefaultLineWeightOnlyReplacesByLayer) {
  struct Case {
    double Before;
    int32_t Hundredths;
    double After;
  };
  // Only -1 takes the default, converted from hundredths: 25 gives 0.25 and 0 gives 0.0. Weights
  // of -2 and -3 and an explicit 0.5 stay as they are, and the stored weight agrees with the read
  // one.
  const Case Cases[] = {{-1.0, 25, 0.25}, {-2.0, 25, -2.0}, {-3.0, 50, -3.0}, {0.5, 25, 0.5}, {-1.0, 0, 0.0}};
  for (const Case& C : Cases) {
    TqdDXFLine L;
    L.SetLineWeight(C.Before);
    L.SetDefaultLineWeight(C.Hundredths);
    EXPECT_DOUBLE_EQ(L.GetLineWeight(), C.After) << C.Before << " " << C.Hundredths;
    EXPECT_DOUBLE_EQ(L.GetStoredLineWeight(), C.After);
  }
}

// SetPoint stores the object point. The load keeps it and sets the world point from it, so
// GetPoint and GetObjectPoint differ once the extrusion is not +Z.
TEST(PenLine, LoadedMovesPointOutOfTheExtrusionAndLinksTheDocument) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPenLine E;
  E.SetPoint({1, 2, 3});
  E.SetExtrusion({0, 0, -1});
  Doc->Loads(&E);
  // (x, y, z) in the OCS of (0, 0, -1) is (-x, y, -z) in the world.
  ExpectPoint(E.GetPoint(), {-1, 2, -3});
  ExpectPoint(E.GetObjectPoint(), {1, 2, 3});
  // Loading again (after a change of the header, say) converts the same
  // object point, not the world point once more.
  E.Loaded(Doc.Get());
  ExpectPoint(E.GetPoint(), {-1, 2, -3});
  // A point set after loading is the new object point.
  E.SetPoint({4, 0, 0});
  E.Loaded(Doc.Get());
  ExpectPoint(E.GetPoint(), {-4, 0, 0});
  // After the extrusion returns to +Z and the entity is loaded, both points read (-4, 0, 0): the
  // world point is kept and the object point now equals it.
  E.SetExtrusion({0, 0, 1});
  E.Loaded(Doc.Get());
  ExpectPoint(E.GetPoint(), {-4, 0, 0});
  ExpectPoint(E.GetObjectPoint(), {-4, 0, 0});
  E.SetPoint({1, 2, 3});
  E.SetExtrusion({0, 0, -1});
  E.Loaded(Doc.Get());
  // The copy takes the object point, so its own load gives the same world point (-1, 2, -3)
  // instead of converting the world point a second time.
  TqdDXFPenLine Copy;
  Copy.AssignEntity(&E);
  Copy.Loaded(Doc.Get());
  ExpectPoint(Copy.GetPoint(), {-1, 2, -3});
  // The load also links the document and gives a line type and a nonzero handle, and the box is
  // the single world point.
  EXPECT_EQ(E.GetConverter(), Doc.Get());
  EXPECT_NE(E.GetLineType(), nullptr);
  EXPECT_NE(E.GetHandle(), 0u);
  ExpectBox(E.GetBox(), BoxOf(-1, 2, -3, -1, 2, -3));
}

// Points, thickness, weight and extrusion are copied. The extrusion vector is a fresh allocation,
// while layer and line type are the same table entries.
TEST(PenLine, AssignEntityCopiesTheDefinition) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFLine Source;
  Source.SetPoint({1, 2, 3});
  Source.SetPoint1({4, 5, 6});
  Source.SetThickness(2.5);
  Source.SetLineWeight(0.35);
  Source.SetExtrusion({0, 1, 0});
  Source.SetLayer(Doc->LayerByName("Walls"));
  Source.SetLineType(Doc->LineTypeByName("CONTINUOUS"));
  TqdDXFLine Copy;
  Copy.AssignEntity(&Source);
  ExpectPoint(Copy.GetPoint(), {1, 2, 3});
  ExpectPoint(Copy.GetPoint1(), {4, 5, 6});
  EXPECT_EQ(Copy.GetThickness(), 2.5);
  EXPECT_EQ(Copy.GetLineWeight(), 0.35);
  ASSERT_TRUE(Copy.HasExtrusion());
  EXPECT_NE(Copy.GetExtrusionVector(), Source.GetExtrusionVector()) << "the vector is copied, not shared";
  ExpectPoint(Copy.GetExtrusion(), {0, 1, 0});
  EXPECT_EQ(Copy.GetLayer(), Source.GetLayer());
  EXPECT_EQ(Copy.GetLineType(), Source.GetLineType());
  // A source without extrusion frees the copy's vector.
  TqdDXFLine Plain;
  Copy.AssignEntity(&Plain);
  EXPECT_FALSE(Copy.HasExtrusion());
}

// ---------------------------------------------------------------- line

TEST(Line, LoadedKeepsWorldEndPointsAndSetsWhatTheBaseSets) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFLine L;
  L.SetPoint({1, 2, 3});
  L.SetPoint1({4, 6, 3});
  L.SetExtrusion({0, 0, -1});
  Doc->Loads(&L);
  Doc->Loads(&L);  // repeatable
  ExpectPoint(L.GetPoint(), {1, 2, 3});
  ExpectPoint(L.GetPoint1(), {4, 6, 3});
  EXPECT_EQ(L.GetConverter(), Doc.Get()) << "the document link is set although the pen line's step is skipped";
  ASSERT_NE(L.GetLayer(), nullptr);
  EXPECT_EQ(L.GetLayer()->GetName(), "0");
  ASSERT_NE(L.GetLineType(), nullptr);
  EXPECT_EQ(L.GetLineType()->GetName(), "BYLAYER");
  EXPECT_DOUBLE_EQ(L.GetLength(), 5.0);
}

TEST(Line, BoxAndPoints) {
  struct Case {
    TFPoint P, P1;
    double Thickness;
    TFRect Box;
  };
  // Thickness widens the Z range: +2 lifts the top from 5 to 7, and -3 lowers the bottom from 0 to
  // -3. Equal end points give a one-point box.
  const Case Cases[] = {
      {{1, 2, 0}, {4, -1, 5}, 0.0, BoxOf(1, -1, 0, 4, 2, 5)},
      {{1, 2, 0}, {4, -1, 5}, 2.0, BoxOf(1, -1, 0, 4, 2, 7)},
      {{1, 2, 0}, {4, -1, 5}, -3.0, BoxOf(1, -1, -3, 4, 2, 5)},
      {{0, 0, 0}, {0, 0, 0}, 0.0, BoxOf(0, 0, 0, 0, 0, 0)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Thickness);
    TqdDXFLine L;
    L.SetPoint(C.P);
    L.SetPoint1(C.P1);
    L.SetThickness(C.Thickness);
    ExpectBox(L.GetBox(), C.Box);
    bool Own = false;
    const std::vector<TFPoint> Pts = Enumerate(L, false, &Own);
    // Only a line without thickness reports its two end points and returns true; a thick one
    // returns false and gives its box corners instead.
    if (C.Thickness == 0.0) {
      EXPECT_TRUE(Own);
      ASSERT_EQ(Pts.size(), 2u);
      ExpectPoint(Pts[0], C.P);
      ExpectPoint(Pts[1], C.P1);
    } else {
      EXPECT_FALSE(Own) << "a thick line reports its box corners";
      ASSERT_EQ(Pts.size(), 2u);
      ExpectPoint(Pts[0], C.Box.TopLeft);
      ExpectPoint(Pts[1], C.Box.BottomRight);
    }
  }
}

TEST(Line, PropertiesReadAndApplyFlaggedCoordinates) {
  TqdDXFLine L;
  L.SetPoint({0, 0, 0});
  L.SetPoint1({3, 4, 0});
  // GetProperties builds the list, and the length 5, Point1 and the base point are then found in
  // it.
  TqdListAutoDeleted* Props = L.GetProperties();
  ASSERT_NE(Props, nullptr);
  auto* Len = L.FindProperty<TqdLength>();
  ASSERT_NE(Len, nullptr);
  EXPECT_DOUBLE_EQ(Len->GetValue(), 5.0);
  auto* P1 = L.FindProperty<TqdPoint1>();
  ASSERT_NE(P1, nullptr);
  ExpectPoint(P1->GetPoint(), {3, 4, 0});
  ASSERT_NE(L.FindProperty<TqdBasePoint>(), nullptr);

  TqdPoint1 OnlyX;
  OnlyX.X = 10;
  // FlagX limits the write to X, so Point1 keeps Y 4 and Z 0.
  OnlyX.Flags = TqdValidateData::FlagX;
  EXPECT_TRUE(L.SetProperty(&OnlyX));
  ExpectPoint(L.GetPoint1(), {10, 4, 0});
  TqdBasePoint Base(TFPoint{1, 1, 1});
  EXPECT_TRUE(L.SetProperty(&Base));
  ExpectPoint(L.GetPoint(), {1, 1, 1});
  TqdLength NewLength(100.0);
  // Length is derived from the ends, so setting it is refused and Point1 stays as it was.
  EXPECT_FALSE(L.SetProperty(&NewLength)) << "the length is derived";
  ExpectPoint(L.GetPoint1(), {10, 4, 0});
}

// ---------------------------------------------------------------- solid

TEST(Solid, CornersAndBoxWithoutExtrusion) {
  // Without extrusion no world corners are made. Corners come in drawing order P, P1, P3, P2, so
  // index 2 is Point3 (4, 3, 1) and index 3 is Point2. The box's Z runs from 0 to the highest
  // corner, 1, plus thickness 2, which gives 3.
  TqdConverterRef Doc = NewDocument();
  TqdDXFSolid S;
  S.SetPoint({0, 0, 0});
  S.SetPoint1({4, 0, 0});
  S.SetPoint2({0, 3, 0});
  S.SetPoint3({4, 3, 1});
  S.SetThickness(2);
  Doc->Loads(&S);
  EXPECT_EQ(S.GetWorldCorners(), nullptr);
  const auto C = S.GetCorners();
  ExpectPoint(C[0], {0, 0, 0});
  ExpectPoint(C[1], {4, 0, 0});
  ExpectPoint(C[2], {4, 3, 1});
  ExpectPoint(C[3], {0, 3, 0});
  ExpectBox(S.GetBox(), BoxOf(0, 0, 0, 4, 3, 3));
  // With thickness 0 the solid enumerates its four corners in the same drawing order.
  S.SetThickness(0);
  const std::vector<TFPoint> Pts = Enumerate(S, false);
  ASSERT_EQ(Pts.size(), 4u);
  ExpectPoint(Pts[2], {4, 3, 1});
  ExpectPoint(Pts[3], {0, 3, 0});
}

TEST(Solid, ExtrusionGivesWorldCornersAndCopiesDropThem) {
  TqdConverterRef Doc = NewDocument();
  // The same checks run for the solid, the trace and the 3D face, each built from its class info.
  for (const TClassInfo* Info : {&TqdDXFSolid::StaticClassInfo(), &TqdDXFTrace::StaticClassInfo(),
                                 &TqdDXF3dFace::StaticClassInfo()}) {
    SCOPED_TRACE(Info->Name);
    std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(*Info);
    auto* S = static_cast<TqdDXFSolid*>(E.get());
    S->SetPoint({1, 0, 2});
    S->SetPoint1({3, 0, 2});
    S->SetPoint2({1, 2, 2});
    S->SetPoint3({3, 2, 2});
    S->SetExtrusion({0, 0, -1});
    S->SetThickness(1);
    Doc->Loads(S);
    // A non-default extrusion makes the load build world corners.
    ASSERT_NE(S->GetWorldCorners(), nullptr);
    // OCS of (0, 0, -1): (x, y, z) -> (-x, y, -z); drawing order P, P1, P3, P2.
    const auto C = S->GetCorners();
    ExpectPoint(C[0], {-1, 0, -2});
    ExpectPoint(C[1], {-3, 0, -2});
    ExpectPoint(C[2], {-3, 2, -2});
    ExpectPoint(C[3], {-1, 2, -2});
    // The stored corners stay in object coordinates.
    ExpectPoint(S->GetPoint(), {1, 0, 2});
    // The thickness raises the world corners in world Z.
    ExpectBox(S->GetBox(), BoxOf(-3, 0, -2, -1, 2, -1));
    bool Own = false;
    const std::vector<TFPoint> Pts = Enumerate(*S, false, &Own);
    // With world corners the entity reports them itself: four points in drawing order.
    EXPECT_TRUE(Own);
    ASSERT_EQ(Pts.size(), 4u);
    ExpectPoint(Pts[1], {-3, 0, -2});

    std::unique_ptr<TqdDXFEntity> CopyE = CreateEntityOfClass(*Info);
    auto* Copy = static_cast<TqdDXFSolid*>(CopyE.get());
    // AssignEntity copies the object corners but not the world ones.
    Copy->AssignEntity(S);
    EXPECT_EQ(Copy->GetWorldCorners(), nullptr) << "Loaded rebuilds the world corners";
    ExpectPoint(Copy->GetPoint3(), {3, 2, 2});
    Doc->Loads(Copy);
    ASSERT_NE(Copy->GetWorldCorners(), nullptr);
    ExpectPoint(Copy->GetCorners()[2], {-3, 2, -2});
    // Taking the extrusion away and loading again frees the world corners.
    Copy->SetExtrusion({0, 0, 1});
    Copy->Loaded(Doc.Get());
    EXPECT_EQ(Copy->GetWorldCorners(), nullptr);
  }
}

// ---------------------------------------------------------------- vertex

TEST(Vertex, FaceIndicesAndFlags) {
  // Face indices live in a record made on the first write, so reads before that return 0 and leave
  // it absent. SetFaceIndex3(5) gives {0, 0, 5, 0}, and negative indices are kept.
  TqdDXFVertex V;
  EXPECT_EQ(V.GetFaceIndex3(), 0);
  EXPECT_EQ(V.GetFace(), nullptr) << "reading creates nothing";
  V.SetFaceIndex3(5);
  ASSERT_NE(V.GetFace(), nullptr);
  EXPECT_EQ(*V.GetFace(), (TqdFaceIndices{0, 0, 5, 0}));
  V.SetFaceIndex1(-2);
  EXPECT_EQ(V.GetFaceIndex1(), -2);

  struct Case {
    uint8_t Flags;
    bool Face, Control;
  };
  // Flag 128 alone marks a face record, and 16 marks a spline frame control point even together
  // with 128. 64 with 128 is neither, so 128 counts as a face record only without 16 or 64.
  const Case Cases[] = {{128, true, false}, {128 | 16, false, true}, {16, false, true}, {0, false, false},
                        {64 | 128, false, false}};
  for (const Case& C : Cases) {
    V.SetFlags(C.Flags);
    EXPECT_EQ(V.IsFaceRecord(), C.Face) << int(C.Flags);
    EXPECT_EQ(V.IsSplineFrameControlPoint(), C.Control) << int(C.Flags);
  }
}

TEST(Vertex, AssignAndPropertiesLeaveTheHandle) {
  TqdDXFVertex Source;
  Source.SetHandle(77);
  Source.SetPoint({1, 2, 3});
  Source.SetBulge(0.5);
  Source.SetStartWidth(1);
  Source.SetEndWidth(2);
  Source.SetFlags(128);
  Source.SetFaceIndex2(9);
  TqdDXFVertex Copy;
  Copy.SetHandle(5);
  // AssignEntity copies the point, bulge, widths, flags and a new face record, but the destination
  // keeps its own handle, 5.
  Copy.AssignEntity(&Source);
  EXPECT_EQ(Copy.GetHandle(), 5u);
  ExpectPoint(Copy.GetPoint(), {1, 2, 3});
  EXPECT_EQ(Copy.GetBulge(), 0.5);
  EXPECT_EQ(Copy.GetStartWidth(), 1);
  EXPECT_EQ(Copy.GetEndWidth(), 2);
  EXPECT_EQ(Copy.GetFlags(), 128);
  ASSERT_NE(Copy.GetFace(), nullptr);
  EXPECT_NE(Copy.GetFace(), Source.GetFace());
  EXPECT_EQ(Copy.GetFaceIndex2(), 9);
  // A source without a face record frees the copy's.
  TqdDXFVertex Empty;
  Copy.AssignEntity(&Empty);
  EXPECT_EQ(Copy.GetFace(), nullptr);

  // The handle property shows 77 but refuses a write, while bulge and end width accept theirs.
  Source.GetProperties();
  auto* H = Source.FindProperty<TqdHandle>();
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->GetValue(), 77u);
  TqdHandle NewHandle(uint64_t(99));
  EXPECT_FALSE(Source.SetProperty(&NewHandle));
  EXPECT_EQ(Source.GetHandle(), 77u);
  TqdBulge B(-1.0);
  EXPECT_TRUE(Source.SetProperty(&B));
  EXPECT_EQ(Source.GetBulge(), -1.0);
  TqdEndWidth W(4.0);
  EXPECT_TRUE(Source.SetProperty(&W));
  EXPECT_EQ(Source.GetEndWidth(), 4.0);
  // A vertex's box is its single point.
  ExpectBox(Source.GetBox(), BoxOf(1, 2, 3, 1, 2, 3));
}

// ---------------------------------------------------------------- point

struct ShapeCase {
  int32_t Mode;
  double Size;
  std::vector<std::size_t> Runs;  // point count of each run
  double Reach;                   // half the box's X extent (0: no shapes)
};

TEST(Point, DisplayShapesByMode) {
  const double S = std::sqrt(0.5);
  // Low byte 0 or 1 makes no shapes; 2 gives a plus, 3 an x whose arms reach 2 x sqrt(0.5) in X,
  // and 4 a vertical tick with no X reach. Bit 32 adds a circle of 49 points with radius Size / 2
  // = 1, and bit 64 adds a closed square of 5 points reaching 1. With low byte 0 a one-point run
  // comes first; with 1 it is left out.
  const std::vector<ShapeCase> Cases = {
      {0, 2, {}, 0},
      {1, 2, {}, 0},
      {2, 2, {2, 2}, 2},
      {3, 2, {2, 2}, 2 * S},
      {4, 2, {2}, 0},
      {5, 2, {}, 0},  // a shape-less mode above 1 keeps an empty shape list
      {32, 2, {1, 49}, 1},
      {33, 2, {49}, 1},
      {34, 0, {2, 2, 49}, 1},  // PDSIZE 0 means 1
      {35, 2, {2, 2, 49}, 2 * S},
      {64, 2, {1, 5}, 1},
      {96, 2, {1, 49, 5}, 1},
      {97, 2, {49, 5}, 1},
      {2 + 256, -2, {2, 2}, 2},  // only the low byte counts; a negative size keeps its sign
  };
  TqdConverterRef Doc = NewDocument();
  for (const ShapeCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << "PDMODE " << C.Mode << " PDSIZE " << C.Size);
    Doc->GetHeadVars()->PDMODE = C.Mode;
    Doc->GetHeadVars()->PDSIZE = C.Size;
    TqdDXFPoint P;
    P.SetPoint({10, 20, 0});
    Doc->Loads(&P);
    const TqdPointDisplayShapes* Shapes = P.GetDisplayShapes();
    // Low byte 0 or 1 gives no shape list at all, and the box is the point.
    if ((C.Mode & 0xFF) <= 1) {
      EXPECT_EQ(Shapes, nullptr);
      ExpectBox(P.GetBox(), BoxOf(10, 20, 0, 10, 20, 0));
      continue;
    }
    ASSERT_NE(Shapes, nullptr);
    std::vector<std::size_t> Counts;
    for (const auto& R : Shapes->Runs) Counts.push_back(R.size());
    EXPECT_EQ(Counts, C.Runs);
    // Mode 5 leaves an empty list, so there is no box to check.
    if (C.Runs.empty()) continue;
    ExpectBox(P.GetBox(), Shapes->Box);
    EXPECT_NEAR(Shapes->Box.Right() - 10, C.Reach, 1e-9);
    EXPECT_NEAR(10 - Shapes->Box.Left(), C.Reach, 1e-9);
    // With All set, the point reports the corners of its shape box rather than the shape points.
    const std::vector<TFPoint> Pts = Enumerate(P, true);
    ASSERT_EQ(Pts.size(), 2u);
    ExpectPoint(Pts[0], Shapes->Box.TopLeft);
    ExpectPoint(Pts[1], Shapes->Box.BottomRight);
  }
}

TEST(Point, ShapeGeometry) {
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDSIZE = 2;
  TqdDXFPoint P;
  P.SetPoint({10, 20, 0});

  // PDMODE 35: the arms of the "x" reach Size from the point, the circle
  // has radius Size / 2.
  Doc->GetHeadVars()->PDMODE = 35;
  Doc->Loads(&P);
  const TqdPointDisplayShapes* Sh = P.GetDisplayShapes();
  ASSERT_NE(Sh, nullptr);
  // Runs 0 and 1 are the arms of the x, at distance 2; run 2 is the circle of radius 1, which
  // starts at (11, 20) and closes there.
  ASSERT_EQ(Sh->Runs.size(), 3u);
  for (int R = 0; R < 2; ++R)
    for (const TFPoint& Q : Sh->Runs[std::size_t(R)]) EXPECT_NEAR(DistanceFPointEps(Q, {10, 20, 0}, 0), 2.0, 1e-9);
  for (const TFPoint& Q : Sh->Runs[2]) EXPECT_NEAR(DistanceFPointEps(Q, {10, 20, 0}, 0), 1.0, 1e-9);
  ExpectPoint(Sh->Runs[2].front(), {11, 20, 0});
  ExpectPoint(Sh->Runs[2].back(), {11, 20, 0}, 1e-9);

  // PDMODE 66: "+" and a square of side Size, corners in the stated order.
  Doc->GetHeadVars()->PDMODE = 66;
  P.Loaded(Doc.Get());
  ASSERT_EQ(P.GetDisplayShapes()->Runs.size(), 3u);
  const auto& Plus = P.GetDisplayShapes()->Runs[0];
  // The plus starts with its vertical arm, from the top (10, 22) to the bottom (10, 18). The
  // square of side 2 runs clockwise from the top-left and closes on it.
  ExpectPoint(Plus[0], {10, 22, 0});
  ExpectPoint(Plus[1], {10, 18, 0});
  const auto& Square = P.GetDisplayShapes()->Runs[2];
  ASSERT_EQ(Square.size(), 5u);
  ExpectPoint(Square[0], {9, 21, 0});
  ExpectPoint(Square[1], {11, 21, 0});
  ExpectPoint(Square[2], {11, 19, 0});
  ExpectPoint(Square[3], {9, 19, 0});
  ExpectPoint(Square[4], {9, 21, 0});

  // PDMODE 4: a tick of Size / 2 upwards.
  Doc->GetHeadVars()->PDMODE = 4;
  P.Loaded(Doc.Get());
  ASSERT_EQ(P.GetDisplayShapes()->Runs.size(), 1u);
  ExpectPoint(P.GetDisplayShapes()->Runs[0][0], {10, 20, 0});
  ExpectPoint(P.GetDisplayShapes()->Runs[0][1], {10, 21, 0});
  // The tick gives a box from the point up to (10, 21).
  ExpectBox(P.GetBox(), BoxOf(10, 20, 0, 10, 21, 0));

  // Circle parts follow the document.
  Doc->SetCircleParts(12);
  Doc->GetHeadVars()->PDMODE = 33;
  P.Loaded(Doc.Get());
  ASSERT_EQ(P.GetDisplayShapes()->Runs.size(), 1u);
  // 12 circle parts give 13 points, the first repeated at the end; the 49 in the table above comes
  // from the test document's own setting.
  EXPECT_EQ(P.GetDisplayShapes()->Runs[0].size(), 13u);
}

TEST(Point, ExtrusionAndThicknessTurnTheShapes) {
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDMODE = 4;
  Doc->GetHeadVars()->PDSIZE = 2;
  TqdDXFPoint P;
  P.SetPoint({5, 0, 0});
  // The plane of (1, 0, 0): its X axis is world Y, its Y axis world Z.
  P.SetExtrusion({1, 0, 0});
  // Extrusion (1, 0, 0) with thickness 3 gives two tick runs, the second one raised by the
  // thickness.
  P.SetThickness(3);
  Doc->Loads(&P);
  const TqdPointDisplayShapes* Sh = P.GetDisplayShapes();
  ASSERT_NE(Sh, nullptr);
  ASSERT_EQ(Sh->Runs.size(), 2u) << "the tick and its raised copy";
  // The tick's object +Y end maps to world +Z, giving (5, 0, 1).
  ExpectPoint(Sh->Runs[0][1], {5, 0, 1});
  // Raised by (0, 0, 3) turned by the extrusion: world X.
  ExpectPoint(Sh->Runs[1][0], {8, 0, 0});
  ExpectPoint(Sh->Runs[1][1], {8, 0, 1});
  // The box covers both runs: X 5..8 and Z 0..1.
  ExpectBox(P.GetBox(), BoxOf(5, 0, 0, 8, 0, 1));

  // Without shapes: the point and the point raised along the extrusion.
  Doc->GetHeadVars()->PDMODE = 0;
  P.Loaded(Doc.Get());
  EXPECT_EQ(P.GetDisplayShapes(), nullptr);
  // Without shapes, the points are the point and its copy raised along the extrusion to (8, 0, 0).
  const std::vector<TFPoint> Pts = Enumerate(P, false);
  ASSERT_EQ(Pts.size(), 2u);
  ExpectPoint(Pts[1], {8, 0, 0});
  // The plain box raises in world Z.
  ExpectBox(P.GetBox(), BoxOf(5, 0, 0, 5, 0, 3));
}

TEST(Point, DefpointsLayerHidesShapesCaseSensitively) {
  struct Case {
    const char* Layer;
    bool Shapes;
  };
  // Only a layer named exactly DEFPOINTS hides the shapes; otherwise PDMODE 3 gives shapes.
  const Case Cases[] = {{"DEFPOINTS", false}, {"Defpoints", true}, {"0", true}};
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDMODE = 3;
  for (const Case& C : Cases) {
    TqdDXFPoint P;
    P.SetLayer(Doc->LayerByName(C.Layer));
    ASSERT_NE(P.GetLayer(), nullptr);
    Doc->Loads(&P);
    // Layer names are compared without case in the table: check the name
    // the point's layer really carries.
    const bool ExactDefpoints = P.GetLayer()->GetName() == "DEFPOINTS";
    EXPECT_EQ(P.GetDisplayShapes() != nullptr, !ExactDefpoints) << C.Layer;
  }
  // A layer outside the table keeps its own name, so "Defpoints" stays in mixed case here and
  // keeps the shapes; renaming it and loading again drops them.
  TqdDXFLayer Own;
  Own.SetName("Defpoints");
  TqdDXFPoint P;
  P.SetLayer(&Own);
  Doc->Loads(&P);
  EXPECT_NE(P.GetDisplayShapes(), nullptr) << "a name differing in case keeps the shapes";
  Own.SetName("DEFPOINTS");
  P.Loaded(Doc.Get());
  EXPECT_EQ(P.GetDisplayShapes(), nullptr);
}

TEST(Point, AssignDropsShapes) {
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDMODE = 2;
  TqdDXFPoint Source;
  Source.SetPoint({1, 2, 3});
  Source.SetThickness(4);
  Source.SetExtrusion({0, 0, -1});
  Doc->Loads(&Source);
  TqdDXFPoint Copy;
  Doc->Loads(&Copy);
  ASSERT_NE(Copy.GetDisplayShapes(), nullptr);
  // Copying leaves the copy without shapes until its next load, while the point, thickness and
  // extrusion come across.
  Copy.AssignEntity(&Source);
  EXPECT_EQ(Copy.GetDisplayShapes(), nullptr);
  ExpectPoint(Copy.GetPoint(), {1, 2, 3});
  EXPECT_EQ(Copy.GetThickness(), 4.0f);
  ExpectPoint(Copy.GetExtrusion(), {0, 0, -1});
}

// True when no coordinate is infinite or NaN.
bool IsFinitePoint(const TFPoint& P) { return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z); }

TEST(LineLike, ZeroLengthExtrusionGivesFiniteGeometry) {
  // A normal of length 0 has no plane: it is read as the world axes, never
  // as a division by zero.
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDMODE = 35;
  TqdDXFPoint P;
  P.SetPoint({1, 2, 3});
  P.SetExtrusion({0, 0, 0});
  P.SetThickness(1);
  Doc->Loads(&P);
  ASSERT_NE(P.GetDisplayShapes(), nullptr);
  for (const auto& Run : P.GetDisplayShapes()->Runs)
    for (const TFPoint& Q : Run) EXPECT_TRUE(IsFinitePoint(Q));
  // IsBadBox returns 0 for a usable box.
  EXPECT_EQ(IsBadBox(P.GetBox()), 0);

  TqdDXFSolid S;
  S.SetPoint({1, 1, 0});
  S.SetPoint1({2, 1, 0});
  S.SetExtrusion({0, 0, 0});
  Doc->Loads(&S);
  // A zero normal still yields world corners. Because they are mapped with the world axes they
  // equal the object points, so P1 stays (2, 1, 0).
  ASSERT_NE(S.GetWorldCorners(), nullptr);
  for (const TFPoint& Q : S.GetCorners()) EXPECT_TRUE(IsFinitePoint(Q));
  ExpectPoint(S.GetCorners()[1], {2, 1, 0});
  EXPECT_EQ(IsBadBox(S.GetBox()), 0);
}

// An insert that reports itself as a dimension.
class TFakeDimension : public TqdDXFInsert {
public:
  // Only the type is overridden, which is enough for the point to see its current insert as a
  // dimension.
  TqdEntType GetEntType() const override { return ceDimension; }
};

// The walk reads the current insert from the document's draw state. Under a plain insert the
// shapes stay; under a dimension the walk returns 2, drops the shapes and leaves PDMODE reading 2.
// Proc returns the running count of its calls, and two calls are seen over both walks.
TEST(Point, IterateInsideADimensionDropsShapesAndRestoresPdmode) {
  TqdConverterRef Doc = NewDocument();
  Doc->GetHeadVars()->PDMODE = 2;
  TqdDXFPoint P;
  Doc->Loads(&P);
  ASSERT_NE(P.GetDisplayShapes(), nullptr);
  TqdDrawState State = MakeDrawState();
  Doc->SetDrawState(&State);
  int32_t Calls = 0;
  auto Proc = [&Calls](TqdDXFEntity*) { return ++Calls; };

  TqdDXFInsert Plain;
  State.CurrentInsert = &Plain;
  P.Iterate(Doc.Get(), Proc, nullptr);
  EXPECT_NE(P.GetDisplayShapes(), nullptr) << "an ordinary insert keeps the shapes";

  TFakeDimension Dim;
  State.CurrentInsert = &Dim;
  EXPECT_EQ(P.Iterate(Doc.Get(), Proc, nullptr), 2);
  EXPECT_EQ(P.GetDisplayShapes(), nullptr);
  EXPECT_EQ(Doc->GetHeadVars()->PDMODE, 2);
  EXPECT_EQ(Calls, 2);
  // Clears the draw state that was set from the local State's address before the test returns.
  Doc->SetDrawState(nullptr);
}

}  // namespace
}  // namespace qd
