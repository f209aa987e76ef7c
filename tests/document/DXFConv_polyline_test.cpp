// Polylines: point generation, bulges, meshes, faces, thickness, children
// and boxes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"

namespace qd {
namespace {

// Each coordinate is checked separately within Tol, so an error just under Tol in all three
// coordinates still passes.
void ExpectPoint(const TFPoint& Actual, const TFPoint& Expected, double Tol = 1e-9) {
  EXPECT_NEAR(Actual.X, Expected.X, Tol);
  EXPECT_NEAR(Actual.Y, Expected.Y, Tol);
  EXPECT_NEAR(Actual.Z, Expected.Z, Tol);
}

using test::ExpectBox;

using test::NewDocument;

// Reads the generated points by index, so it only sees what the most recent load produced.
std::vector<TFPoint> PointsOf(const TqdCADBasePolyline& P) {
  std::vector<TFPoint> R;
  for (int32_t I = 0; I < P.GetPointCount(); ++I) R.push_back(P.GetPointByIndex(I));
  return R;
}

TEST(Polyline, StraightVerticesOpenAndClosed) {
  TqdConverterRef Doc = NewDocument();
  for (bool Closed : {false, true}) {
    SCOPED_TRACE(Closed);
    TqdDXFPolyline P;
    P.AddVertex({0, 0, 0});
    P.AddVertex({4, 0, 0});
    P.AddVertex({4, 3, 0});
    P.SetClosed(Closed);
    Doc->Loads(&P);
    EXPECT_EQ(P.IsClosed(), Closed);
    // Each straight vertex contributes one point, and closing adds none: the same three points and
    // part counts come out whether Closed is false or true.
    EXPECT_EQ(P.GetPartCounts(), (std::vector<int32_t>{1, 1, 1}));
    const auto Pts = PointsOf(P);
    ASSERT_EQ(Pts.size(), 3u);
    ExpectPoint(Pts[2], {4, 3, 0});
    ExpectBox(P.GetBox(), 0, 0, 0, 4, 3, 0);
    // Loads sets the converter and puts the polyline on layer 0 when it was given neither.
    EXPECT_EQ(P.GetConverter(), Doc.Get());
    ASSERT_NE(P.GetLayer(), nullptr);
    EXPECT_EQ(P.GetLayer()->GetName(), "0");
  }
}

TEST(Polyline, BulgeSegmentHasCirclePartsPlusOnePointsOnItsArc) {
  struct Case {
    int32_t CircleParts;
    int32_t Expected;
  };
  // The generator clamps the part count to 3..255.
  const Case Cases[] = {{48, 49}, {12, 13}, {100, 101}, {1000, 256}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.CircleParts);
    TqdConverterRef Doc = NewDocument();
    Doc->SetCircleParts(C.CircleParts);
    TqdDXFPolyline P;
    P.AddVertex({0, 0, 0}, 1.0);
    P.AddVertex({2, 0, 0});
    Doc->Loads(&P);
    ASSERT_EQ(P.GetPartCounts().size(), 2u);
    // The bulge vertex yields its clamped part count plus one points, both arc ends included; for
    // example, 48 parts give 49. The last vertex adds one more point, which repeats (2, 0).
    EXPECT_EQ(P.GetPartCounts()[0], C.Expected);
    EXPECT_EQ(P.GetPartCounts()[1], 1);
    const auto Pts = PointsOf(P);
    ASSERT_EQ(Pts.size(), std::size_t(C.Expected + 1));
    ExpectPoint(Pts.front(), {0, 0, 0});
    ExpectPoint(Pts[std::size_t(C.Expected - 1)], {2, 0, 0});
    ExpectPoint(Pts.back(), {2, 0, 0});
    for (int32_t I = 0; I < C.Expected; ++I) {
      // A bulge of 1 makes a half circle, so every arc point lies at distance 1 from the chord's
      // midpoint (1, 0).
      EXPECT_NEAR(std::hypot(Pts[std::size_t(I)].X - 1, Pts[std::size_t(I)].Y), 1.0, 1e-9) << I;
      EXPECT_LE(Pts[std::size_t(I)].Y, 1e-12) << "a bulge of 1 from (0,0) to (2,0) runs below the chord";
    }
    // The half circle passes through (1, -1), which is the middle point
    // when the part count is even.
    if ((C.Expected - 1) % 2 == 0) ExpectPoint(Pts[std::size_t((C.Expected - 1) / 2)], {1, -1, 0});
    // With an odd part count no point lies exactly at the bottom.
    const TFRect Box = P.GetBox();
    // Only the clamped case has an odd count (255 parts). Its lowest points sit half a step (pi /
    // 510 radians) from the bottom, about 1.9e-5 above -1, which is inside the 1e-4 allowed.
    EXPECT_NEAR(Box.Bottom(), -1.0, (C.Expected - 1) % 2 == 0 ? 1e-9 : 1e-4);
    EXPECT_NEAR(Box.Left(), 0.0, 1e-12);
    EXPECT_NEAR(Box.Right(), 2.0, 1e-12);
    EXPECT_NEAR(Box.Top(), 0.0, 1e-12);
  }
}

TEST(Polyline, ClosingBulgeRunsBackToTheFirstVertex) {
  TqdConverterRef Doc = NewDocument();
  Doc->SetCircleParts(8);
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({2, 0, 0}, 1.0);  // half circle from (2,0) back to (0,0), above
  P.SetClosed(true);
  Doc->Loads(&P);
  // With 8 circle parts the closing arc adds 9 points, from (2, 0) to (0, 0). That makes 1 + 9 =
  // 10 points, puts the arc's top (1, 1) at Pts[1 + 4], and brings the last point back to the
  // first vertex.
  EXPECT_EQ(P.GetPartCounts(), (std::vector<int32_t>{1, 9}));
  const auto Pts = PointsOf(P);
  ASSERT_EQ(Pts.size(), 10u);
  ExpectPoint(Pts[5], {1, 1, 0});
  ExpectPoint(Pts.back(), {0, 0, 0});
  ExpectBox(P.GetBox(), 0, 0, 0, 2, 1, 0);
}

TEST(Polyline, ControlPointsAndFaceRecords) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({1, 1, 0})->SetFlags(16);
  P.AddVertex({2, 0, 0});
  TqdDXFVertex* Face = P.AddVertex({9, 9, 9});
  Face->SetFlags(128);
  Face->SetFaceIndex1(1);
  Face->SetFaceIndex2(2);
  Face->SetFaceIndex3(-3);
  Doc->Loads(&P);
  // A flag 16 vertex is recorded as -1 and gives no point. A flag 128 vertex is recorded as 4, and
  // its four face indices go to GetFaces with the unset fourth one as 0. Only (0, 0) and (2, 0)
  // remain as points, so (9, 9, 9) stays out of the box.
  EXPECT_EQ(P.GetPartCounts(), (std::vector<int32_t>{1, -1, 1, 4}));
  const auto Pts = PointsOf(P);
  ASSERT_EQ(Pts.size(), 2u);
  ExpectPoint(Pts[1], {2, 0, 0});
  ASSERT_NE(P.GetFaces(), nullptr);
  EXPECT_EQ(*P.GetFaces(), (std::vector<int32_t>{1, 2, -3, 0}));
  ExpectBox(P.GetBox(), 0, 0, 0, 2, 0, 0);
  // A reload starts the faces afresh.
  P.Loaded(Doc.Get());
  EXPECT_EQ(P.GetFaces()->size(), 4u);
}

TEST(Polyline, MeshesAndPolyfaceMeshes) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline Mesh;
  // Flag3DMesh with M x N = 2 x 2 takes the four vertices as a grid. Thickness and extrusion are
  // set so the checks can show a 3-D mesh uses neither.
  Mesh.SetFlags(TqdCADBasePolyline::Flag3DMesh);
  Mesh.SetM(2);
  Mesh.SetN(2);
  for (const TFPoint& V : {TFPoint{0, 0, 0}, TFPoint{1, 0, 1}, TFPoint{0, 1, 2}, TFPoint{1, 1, 3}})
    Mesh.AddVertex(V);
  Mesh.SetThickness(5);
  Mesh.SetExtrusion({0, 0, -1});
  Doc->Loads(&Mesh);
  EXPECT_TRUE(Mesh.IsMesh());
  EXPECT_TRUE(Mesh.GetIsMesh3D());
  EXPECT_FALSE(Mesh.HasExtrusion()) << "a 3-D mesh has no extrusion";
  EXPECT_EQ(Mesh.GetPointCount(), 4) << "a mesh gets no thickness copy";
  ExpectPoint(Mesh.GetPointByIndex(3), {1, 1, 3});

  TqdDXFPolyline Faces;
  // Three position vertices plus one face record that names them as 1, 2 and 3.
  Faces.SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh);
  Faces.SetM(3);
  Faces.SetN(1);
  Faces.AddVertex({0, 0, 0});
  Faces.AddVertex({1, 0, 0});
  Faces.AddVertex({0, 1, 0});
  TqdDXFVertex* F = Faces.AddVertex({});
  F->SetFlags(128);
  F->SetFaceIndex1(1);
  F->SetFaceIndex2(2);
  F->SetFaceIndex3(3);
  Doc->Loads(&Faces);
  EXPECT_TRUE(Faces.IsPolyFaceMesh());
  EXPECT_FALSE(Faces.IsMesh());
  Faces.SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh | TqdCADBasePolyline::FlagClosed);
  EXPECT_FALSE(Faces.IsPolyFaceMesh()) << "the flags must be exactly 64";
}

TEST(Polyline, ThicknessDoublesThePointsAlongTheExtrusion) {
  struct Case {
    bool Extruded;
    TFPoint Raise;
  };
  const Case Cases[] = {{false, {0, 0, 2}}, {true, {0, 0, -2}}};
  TqdConverterRef Doc = NewDocument();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Extruded);
    TqdDXFPolyline P;
    P.AddVertex({1, 0, 0});
    P.AddVertex({3, 0, 0});
    P.AddVertex({3, 2, 0});
    P.SetThickness(2);
    if (C.Extruded) P.SetExtrusion({0, 0, -1});
    Doc->Loads(&P);
    const auto Pts = PointsOf(P);
    ASSERT_EQ(Pts.size(), 6u);
    // The second half repeats the first, raised by the thickness along the extrusion: +2 in Z
    // normally, and -2 in Z under the (0, 0, -1) extrusion.
    for (std::size_t I = 0; I < 3; ++I) ExpectPoint(Pts[I + 3], AddFPoint(Pts[I], C.Raise));
    // (x, y, z) in the OCS of (0, 0, -1) is (-x, y, -z).
    ExpectPoint(Pts[1], C.Extruded ? TFPoint{-3, 0, 0} : TFPoint{3, 0, 0});
    if (C.Extruded) {
      // Mirrored, X runs from -3 to -1, and the raise takes Z down to -2, so the box spans (-3, 0,
      // -2) to (-1, 2, 0).
      ExpectBox(P.GetBox(), -3, 0, -2, -1, 2, 0);
    } else {
      ExpectBox(P.GetBox(), 1, 0, 0, 3, 2, 2);
    }
  }
}

TEST(Polyline, ThreeDPolylineIgnoresItsExtrusion) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.SetIs3D(true);
  P.SetExtrusion({0, 0, -1});
  P.AddVertex({1, 2, 3});
  P.AddVertex({4, 5, 6});
  Doc->Loads(&P);
  EXPECT_TRUE(P.GetIs3D());
  // The extrusion vector stays stored, but HasExtrusion is false while the polyline is 3-D, so the
  // points stay as given. It is true again once the polyline is no longer 3-D.
  EXPECT_NE(P.GetExtrusionVector(), nullptr);
  EXPECT_FALSE(P.HasExtrusion());
  ExpectPoint(P.GetPointByIndex(0), {1, 2, 3});
  ExpectBox(P.GetBox(), 1, 2, 3, 4, 5, 6);
  P.SetIs3D(false);
  EXPECT_TRUE(P.HasExtrusion());
}

TEST(Polyline, ChildrenAreExactlyVertices) {
  TqdDXFPolyline P;
  auto* V1 = new TqdDXFVertex();
  // InsertEntity accepts only vertices, at an index within 0..Count. A refused vertex is not
  // taken, so V0 can be inserted after the out-of-range attempt.
  EXPECT_TRUE(P.InsertEntity(0, V1));
  TqdDXFLine Line;
  EXPECT_FALSE(P.InsertEntity(1, &Line));
  TqdDXFPoint Point;
  EXPECT_FALSE(P.InsertEntity(1, &Point));
  auto* V0 = new TqdDXFVertex();
  EXPECT_FALSE(P.InsertEntity(5, V0)) << "outside 0..Count";
  EXPECT_TRUE(P.InsertEntity(0, V0));
  EXPECT_EQ(P.GetCount(), 2);
  EXPECT_EQ(P.GetEntity(0), V0);
  EXPECT_EQ(P.IndexOfEntity(V1), 1);
  EXPECT_EQ(P.GetChildKind(), 2);
  auto Children = P.GetChildren();
  ASSERT_EQ(Children->size(), 2u);
  EXPECT_EQ((*Children)[1], V1);
  // DeleteEntity unlinks the vertex and returns it, and the test then deletes V0 itself. V1 is
  // left in the list for Clear(true).
  EXPECT_EQ(P.DeleteEntity(0), V0);
  EXPECT_EQ(P.GetCount(), 1);
  delete V0;
  P.Clear(true);
  EXPECT_EQ(P.GetCount(), 0);

  TqdDWGPolyline D;
  D.SetElevation(7);
  auto* Flat = new TqdDXFVertex();
  Flat->SetPoint({1, 1, 0});
  auto* High = new TqdDXFVertex();
  High->SetPoint({1, 1, 2});
  ASSERT_TRUE(D.InsertEntity(0, Flat));
  ASSERT_TRUE(D.InsertEntity(1, High));
  // Inserting into a DWG polyline gives a vertex with Z 0 the polyline's elevation of 7, while a
  // nonzero Z of 2 is kept.
  EXPECT_EQ(Flat->GetPoint().Z, 7.0);
  EXPECT_EQ(High->GetPoint().Z, 2.0);
  EXPECT_EQ(D.GetEntType(), cePolyline);
  EXPECT_EQ(TqdDXFLWPolyline().GetEntType(), ceLWPolyline);
  EXPECT_EQ(TqdCADBasePolyline().GetEntType(), ceNone);
}

TEST(Polyline, AssignCopiesVerticesAndWidths) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline Source;
  Source.AddVertex({0, 0, 0}, 0.5)->SetStartWidth(1);
  Source.AddVertex({3, 0, 0});
  Source.SetM(4);
  Source.SetN(5);
  Source.SetStartWidth(1);
  Source.SetEndWidth(2);
  Source.SetConstantWidth(3);
  Source.SetClosed(true);
  Doc->Loads(&Source);
  TqdDXFPolyline Copy;
  Copy.AddVertex({9, 9, 9});
  Copy.AssignEntity(&Source);
  // A count of 2 shows that Copy's own (9, 9, 9) vertex was dropped and replaced by new vertices
  // copied from Source's two.
  ASSERT_EQ(Copy.GetCount(), 2);
  EXPECT_NE(Copy.GetVertex(0), Source.GetVertex(0));
  EXPECT_EQ(Copy.GetVertex(0)->GetBulge(), 0.5);
  EXPECT_EQ(Copy.GetVertex(0)->GetStartWidth(), 1);
  EXPECT_EQ(Copy.GetM(), 4);
  EXPECT_EQ(Copy.GetN(), 5);
  EXPECT_EQ(Copy.GetStartWidth(), 1);
  EXPECT_EQ(Copy.GetEndWidth(), 2);
  EXPECT_EQ(Copy.GetConstantWidth(), 3);
  EXPECT_TRUE(Copy.IsClosed());
  EXPECT_EQ(Copy.GetPointCount(), 0) << "points come with Loaded";
  EXPECT_EQ(Copy.GetOutline(), nullptr);
}

TEST(Polyline, PropertiesAndEnumeration) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({2, 1, 0});
  Doc->Loads(&P);
  // GetProperties builds the list that FindProperty searches: a polyline carries a line weight but
  // no base point.
  P.GetProperties();
  EXPECT_EQ(P.FindProperty<TqdBasePoint>(), nullptr);
  EXPECT_NE(P.FindProperty<TqdLineWeight>(), nullptr);

  std::vector<TFPoint> Out;
  auto Collect = [&Out](const TFPoint& Q) { Out.push_back(Q); };
  // With true, EnumPoints passes each generated point and returns true. With false it passes the
  // two box corners instead, the first being (0, 1, 0), and returns false.
  EXPECT_TRUE(P.EnumPoints(true, MakeFPointMethod(Collect)));
  ASSERT_EQ(Out.size(), 2u);
  ExpectPoint(Out[1], {2, 1, 0});
  Out.clear();
  EXPECT_FALSE(P.EnumPoints(false, MakeFPointMethod(Collect)));
  ASSERT_EQ(Out.size(), 2u) << "the box corners";
  ExpectPoint(Out[0], {0, 1, 0});

  TqdDXFPolyline Empty;
  Doc->Loads(&Empty);
  // A polyline with no vertices loads to a bad box, and EnumPoints then passes nothing and returns
  // false.
  EXPECT_EQ(IsBadBox(Empty.GetBox()), 1);
  Out.clear();
  EXPECT_FALSE(Empty.EnumPoints(true, MakeFPointMethod(Collect)));
  EXPECT_TRUE(Out.empty());
}

TEST(Polyline, LoadedScalesThePatternOnlyForItsLength) {
  TqdConverterRef Doc = NewDocument();
  Doc->SetLTScale(3);
  TqdDXFLineType* Dashed = static_cast<TqdDXFLineType*>(Doc->FindOrAddTableItem("DASHED", tiLTypes));
  ASSERT_NE(Dashed, nullptr);
  Dashed->GetLines()->SetDashes({1.0, -1.0});
  Dashed->Loaded(Doc.Get());
  Dashed->SetLineTypeScale(0.5);
  TqdDXFPolyline P;
  P.SetLineType(Dashed);
  P.SetLineTypeScale(2);
  P.SetThickness(1);  // a thick polyline takes its pattern into its points
  P.AddVertex({0, 0, 0});
  P.AddVertex({12, 0, 0});
  Doc->Loads(&P);
  // Loaded may change the pattern's scale while it works, but the line type must read 0.5 again
  // afterwards.
  EXPECT_DOUBLE_EQ(Dashed->GetLines()->GetScale(), 0.5) << "restored after Loaded";
  EXPECT_FALSE(P.GetLineTypeNotApplied());
  // Scale 3 x 0.5 x 2 = 3: a period of 6 on a length of 12, so the pattern
  // gives a handful of dash pairs, then each is raised by the thickness.
  const int32_t Half = P.GetPointCount() / 2;
  ASSERT_GT(Half, 0);
  EXPECT_EQ(Half % 2, 0) << "pairs of points";
  EXPECT_LE(Half, 8);
  for (int32_t I = 0; I < Half; ++I)
    ExpectPoint(P.GetPointByIndex(I + Half), AddFPoint(P.GetPointByIndex(I), {0, 0, 1}));

  // A thick polyline needing more than an eighth of the usual period limit
  // keeps its points (drawn plain): 12 / 0.003 = 4000 periods > 1000.
  Dashed->GetLines()->SetDashes({0.0005, -0.0005});
  Dashed->Loaded(Doc.Get());
  P.Loaded(Doc.Get());
  // Refused, the four points are the two vertices and their raised copies, just as with no
  // pattern.
  EXPECT_TRUE(P.GetLineTypeNotApplied());
  EXPECT_EQ(P.GetPointCount(), 4);
  // Within the cap (a period of 2 x 3 = 6: two periods) it applies again.
  Dashed->GetLines()->SetDashes({1.0, -1.0});
  Dashed->Loaded(Doc.Get());
  P.Loaded(Doc.Get());
  EXPECT_FALSE(P.GetLineTypeNotApplied());

  // Without thickness the pattern is left to drawing time.
  P.SetThickness(0);
  P.Loaded(Doc.Get());
  EXPECT_TRUE(P.GetLineTypeNotApplied());
  // At thickness 0 the flag stays set and only the two vertex points are made.
  EXPECT_EQ(P.GetPointCount(), 2);
}

}  // namespace
}  // namespace qd
