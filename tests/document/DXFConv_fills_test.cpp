// Filled regions: the boundary builder of curve polygons (chaining,
// reversing, splitting, excluded paths), closing and boxes of
// poly-polygons, the object coordinate system of curve polygons, gradient
// settings, copies and the document routines that ask about fills.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "document/CADImage_drawstate.h"
#include "document/support/DocumentTestSupport.h"

namespace qd {
namespace {

// Compares X and Y separately, each within Tol; the default 1e-9 suits coordinates that the
// builder should reproduce exactly.
void ExpectPoint(const TF2DPoint& Actual, double X, double Y, double Tol = 1e-9) {
  EXPECT_NEAR(Actual.X, X, Tol);
  EXPECT_NEAR(Actual.Y, Y, Tol);
}

using test::ExpectBox;

using test::NewDocument;

// Returns a heap line; every caller hands it to a path's Add and never deletes it.
Tqd2DLine* Line(double X1, double Y1, double X2, double Y2) {
  auto* L = new Tqd2DLine;
  L->SetStartPoint({X1, Y1});
  L->SetEndPoint({X2, Y2});
  return L;
}

// Copies the generated points of polygon Index. The vector is empty when GetBoundary returns null,
// which happens for an index past the end, so callers index [0] only where a polygon is expected.
std::vector<TF2DPoint> PolygonPoints(const TqdCADPolyPolygon& P, int32_t Index) {
  std::vector<TF2DPoint> R;
  const TF2DPointList* L = P.GetBoundary(Index);
  if (L == nullptr) return R;
  for (int32_t I = 0; I < L->GetCount(); ++I) R.push_back(L->GetPoint(I));
  return R;
}

// Index of the first polygon point within 1e-9 of (X, Y), -1 when none.
int32_t IndexOfPoint(const std::vector<TF2DPoint>& Pts, double X, double Y) {
  // The first match wins, so (0, 0), which opens the polygon and is repeated to close it, reports
  // index 0.
  for (std::size_t I = 0; I < Pts.size(); ++I)
    if (std::fabs(Pts[I].X - X) < 1e-9 && std::fabs(Pts[I].Y - Y) < 1e-9) return static_cast<int32_t>(I);
  return -1;
}

// A curve polygon that is not solid, as a hatch is.
class TPatternedPolygon : public TqdCADCurvePolygon {
public:
  // Returning false lets a path with flag 32 still produce a polygon in
  // ExcludedPathsGiveNoPolygon, where a solid polygon skips it.
  bool IsSolidFill() const override { return false; }
};

// A poly-polygon that counts its fill generations.
class TCountingPolygon : public TqdCADPolyPolygon {
public:
  // Counts calls instead of building a fill, so the tests can check that Loaded asks for one fill
  // when it has points and none when every boundary is empty.
  void GenerateFill() override { ++Fills; }
  int Fills = 0;
};

// ---------------------------------------------------------------- the boundary builder

TEST(CurvePolygon, FourLinesInAnyOrderAndDirectionMakeOneClosedSquare) {
  // A document is needed for Loads, which also puts the polygon on layer "0", as checked below.
  TqdConverterRef Doc = NewDocument();
  TqdCADCurvePolygon P;
  Tqd2DBoundaryList* Path = P.AddBoundaryList(1);
  // The lines are stored out of chain order, and the top and left run against it; the builder must
  // produce (0,0)->(2,0)->(2,2)->(0,2)->(0,0).
  Path->Add(Line(0, 0, 2, 0));  // bottom
  Path->Add(Line(0, 2, 2, 2));  // top, stored left to right
  Path->Add(Line(0, 2, 0, 0));  // left, downwards
  Path->Add(Line(2, 2, 2, 0));  // right, downwards
  Doc->Loads(&P);

  ASSERT_EQ(P.GetBoundaryCount(), 1);
  const auto Pts = PolygonPoints(P, 0);
  // The four corners, plus the first corner repeated to close the polygon.
  ASSERT_EQ(Pts.size(), 5u);
  const TF2DPoint Expected[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  for (std::size_t I = 0; I < 5; ++I) ExpectPoint(Pts[I], Expected[I].X, Expected[I].Y);
  ExpectBox(P.GetBox(), 0, 0, 0, 2, 2, 0);

  // The path is stored in the order and direction of the chain, without
  // generated points.
  ASSERT_EQ(P.GetBoundaryListCount(), 1);
  Tqd2DBoundaryList* Stored = P.GetBoundaryList(0);
  ASSERT_EQ(Stored->GetCount(), 4);
  for (int32_t I = 0; I < 4; ++I) {
    auto* L = static_cast<Tqd2DLine*>(Stored->GetCurve(I));
    ExpectPoint(L->StartPoint, Expected[I].X, Expected[I].Y);
    ExpectPoint(L->EndPoint, Expected[I + 1].X, Expected[I + 1].Y);
  }
  EXPECT_EQ(P.GetLayer(), Doc->LayerByName("0"));

  // Loading again rebuilds the same polygon from the normalised path.
  P.Loaded(Doc.Get());
  ASSERT_EQ(P.GetBoundaryCount(), 1);
  const auto Again = PolygonPoints(P, 0);
  ASSERT_EQ(Again.size(), 5u);
  for (std::size_t I = 0; I < 5; ++I) ExpectPoint(Again[I], Expected[I].X, Expected[I].Y);
}

TEST(CurvePolygon, LineArcEllipseAndSplineChainIntoOnePolygon) {
  TqdCADCurvePolygon P;
  Tqd2DBoundaryList* Path = P.AddBoundaryList(1);
  // Stored out of order; the spline runs against the chain.
  auto* Spline = new Tqd2DSpline;  // (0, 0) .. (-0.5, 1) .. (0, 2)
  Spline->SetDegree(2);
  for (TF2DPoint C : {TF2DPoint{0, 0}, TF2DPoint{-1, 1}, TF2DPoint{0, 2}}) Spline->AddControlPoint(C);
  for (float K : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f}) Spline->AddKnot(K);
  // Params 0 and 180 put the ends at Center plus and minus MajorPoint, (2, 2) and (0, 2); the top
  // point (1, 2.5) lies 0.5 above the centre.
  auto* Ellipse = new Tqd2DEllipse;  // (2, 2) over (1, 2.5) to (0, 2)
  Ellipse->SetPolarAngles(false);
  Ellipse->SetCounterClockwise(true);
  Ellipse->Center = {1, 2};
  Ellipse->MajorPoint = {1, 0};
  Ellipse->Radius = 0.5;
  Ellipse->StartParam = 0;
  Ellipse->EndParam = 180;
  // Counterclockwise from 270 to 90 on the unit circle around (2, 1): it starts at (2, 0), passes
  // 0 degrees at (3, 1) and ends at (2, 2).
  auto* Arc = new Tqd2DArc;  // (2, 0) over (3, 1) to (2, 2)
  Arc->SetCounterClockwise(true);
  Arc->Center = {2, 1};
  Arc->Radius = 1;
  Arc->StartParam = 270;
  Arc->EndParam = 90;
  Path->Add(Line(0, 0, 2, 0));
  Path->Add(Spline);
  Path->Add(Ellipse);
  Path->Add(Arc);
  // A null document is accepted, so the chain can be built without one.
  P.Loaded(nullptr);

  ASSERT_EQ(P.GetBoundaryCount(), 1);
  const auto Pts = PolygonPoints(P, 0);
  // The arc and the ellipse are both expected to give GetCirclePartCount() + 1 points. The spline
  // count is taken from a copy, so the original's generated points stay untouched for the check at
  // the end.
  const int32_t ArcPoints = GetCirclePartCount() + 1;
  Tqd2DSpline Probe;
  Probe.AssignCurve(Spline);
  Probe.GeneratePoints();
  const int32_t SplinePoints = Probe.GetGeneratedCount();
  // Every edge's first point repeats the last one and is dropped; the last
  // spline point is the first point, so closing adds nothing.
  EXPECT_EQ(static_cast<int32_t>(Pts.size()), 2 + (ArcPoints - 1) * 2 + (SplinePoints - 1));
  ExpectPoint(Pts.front(), 0, 0);
  ExpectPoint(Pts.back(), 0, 0);
  const int32_t IBottom = IndexOfPoint(Pts, 2, 0);
  const int32_t IArc = IndexOfPoint(Pts, 3, 1);
  const int32_t IArcEnd = IndexOfPoint(Pts, 2, 2);
  const int32_t IEllipse = IndexOfPoint(Pts, 1, 2.5);
  const int32_t IEllipseEnd = IndexOfPoint(Pts, 0, 2);
  const int32_t ISpline = IndexOfPoint(Pts, -0.5, 1);
  // (2, 0), the line's end, must be the second point, because the chain starts with the bottom
  // line.
  EXPECT_EQ(IBottom, 1);
  EXPECT_LT(IBottom, IArc);
  EXPECT_LT(IArc, IArcEnd);
  EXPECT_LT(IArcEnd, IEllipse);
  EXPECT_LT(IEllipse, IEllipseEnd);
  EXPECT_LT(IEllipseEnd, ISpline);
  // Every point from the arc's start to its end lies on the unit circle around (2, 1), so nothing
  // from another edge is mixed into the arc's run.
  for (int32_t I = IBottom; I <= IArcEnd; ++I)
    EXPECT_NEAR(std::hypot(Pts[I].X - 2, Pts[I].Y - 1), 1.0, 1e-9);
  // The box's X runs from -0.5 (the spline's bulge) to 3 (the arc), and its Y reaches 2.5 (the
  // ellipse top).
  ExpectBox(P.GetBox(), -0.5, 0, 0, 3, 2.5, 0);

  // The stored path is in chain order: line, arc, ellipse, spline.
  Tqd2DBoundaryList* Stored = P.GetBoundaryList(0);
  ASSERT_EQ(Stored->GetCount(), 4);
  EXPECT_EQ(Stored->GetCurve(1), Arc);
  EXPECT_EQ(Stored->GetCurve(2), Ellipse);
  EXPECT_EQ(Stored->GetCurve(3), Spline);
  // The edges kept in the path carry no generated points.
  EXPECT_EQ(Spline->GetGeneratedCount(), 0);
}

TEST(CurvePolygon, GapsBelowTheToleranceAreBridgedLargerOnesSplitThePath) {
  struct Case {
    const char* Name;
    double Gap;
    int32_t Polygons;
  };
  // The bridging tolerance lies between these two gaps: 0.004 is joined and 0.006 is not.
  const Case Cases[] = {{"0.004 apart", 0.004, 1}, {"0.006 apart", 0.006, 2}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdCADCurvePolygon P;
    // Flags 3 are given so the test can check that a path split off from this one carries the same
    // flags.
    Tqd2DBoundaryList* Path = P.AddBoundaryList(3);
    Path->Add(Line(0, 0, 1, 0));
    // The second line starts Gap to the right of where the first ends. When bridged, the points
    // are (0,0), (1,0), (1+Gap,0), (1,1), (0,0).
    Path->Add(Line(1 + C.Gap, 0, 1, 1));
    Tqd2DBoundaryList* Next = P.AddBoundaryList(1);
    Next->Add(Line(5, 5, 6, 5));
    P.Loaded(nullptr);
    // The Next path adds one polygon beyond those of the first path.
    EXPECT_EQ(P.GetBoundaryCount(), C.Polygons + 1);
    ASSERT_EQ(P.GetBoundaryListCount(), C.Polygons + 1);
    if (C.Polygons == 1) {
      const auto Pts = PolygonPoints(P, 0);
      ASSERT_EQ(Pts.size(), 5u);  // both lines, the bridged gap, closed
      ExpectPoint(Pts[1], 1, 0);
      ExpectPoint(Pts[2], 1 + C.Gap, 0);
    } else {
      // The second line went to a path of its own, right after the first,
      // with the same flags; the following path comes after it.
      EXPECT_EQ(P.GetBoundaryList(0)->GetCount(), 1);
      ASSERT_EQ(P.GetBoundaryList(1)->GetCount(), 1);
      EXPECT_EQ(P.GetBoundaryList(1)->GetFlags(), 3);
      ExpectPoint(static_cast<Tqd2DLine*>(P.GetBoundaryList(1)->GetCurve(0))->StartPoint, 1 + C.Gap, 0);
      ExpectPoint(PolygonPoints(P, 1)[0], 1 + C.Gap, 0);
    }
    // The Next path's polygon comes after every polygon from the first path, at index C.Polygons.
    ExpectPoint(PolygonPoints(P, C.Polygons)[0], 5, 5);
  }
}

TEST(CurvePolygon, AnEdgeReachedBackwardsIsTurnedToFollowTheChain) {
  // Only the right side's start continues the chain: the builder works
  // backwards from it and reaches the left side by its start point.
  TqdCADCurvePolygon P;
  Tqd2DBoundaryList* Path = P.AddBoundaryList(1);
  Path->Add(Line(1, 0, 1, 1));  // right, upwards
  Path->Add(Line(1, 0, 0, 0));  // bottom, leftwards
  auto* Left = Line(0, 0, 0, 1);
  Path->Add(Left);  // left, upwards
  P.Loaded(nullptr);
  const auto Pts = PolygonPoints(P, 0);
  // The result starts at the far end of the backward walk. The left side is turned to run
  // (0,1)->(0,0), the bottom is turned to (0,0)->(1,0), the right side is kept as stored, and the
  // polygon closes at (0,1).
  const TF2DPoint Expected[] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(Pts.size(), 5u);
  for (std::size_t I = 0; I < 5; ++I) ExpectPoint(Pts[I], Expected[I].X, Expected[I].Y);
  // The left line is still the same object, now first in the path, with its start and end swapped
  // in place.
  EXPECT_EQ(P.GetBoundaryList(0)->GetCurve(0), Left);
  ExpectPoint(Left->StartPoint, 0, 1);
}

TEST(CurvePolygon, ExcludedPathsGiveNoPolygon) {
  struct Case {
    const char* Name;
    uint8_t Flags;
    bool Solid;
    int32_t Polygons;
  };
  // As the cases show, flag 128 excludes a path in every case, and flag 32 excludes it only on a
  // solid polygon. With bit 2 (36) set as well, the solid polygon keeps it, and 31 lacks bit 32
  // altogether.
  const Case Cases[] = {
      {"flag 128 solid", 128, true, 0},        {"flag 128 patterned", 128, false, 0},
      {"flags 32 patterned", 32, false, 1},    {"flags 32 solid", 32, true, 0},
      {"flags 36 solid (bit 2)", 36, true, 1}, {"flags 31 solid", 31, true, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TqdCADCurvePolygon> P =
        C.Solid ? std::make_unique<TqdCADCurvePolygon>() : std::make_unique<TPatternedPolygon>();
    Tqd2DBoundaryList* Path = P->AddBoundaryList(C.Flags);
    Path->Add(Line(0, 0, 1, 0));
    // StartParam is left at its default; the test's own note gives the arc as running from (1, 0)
    // over (0.5, 0.5) to (0, 0), which closes the line into a half disc.
    auto* Arc = new Tqd2DArc;  // from (1, 0) over (0.5, 0.5) to (0, 0)
    Arc->SetCounterClockwise(true);
    Arc->Center = {0.5, 0};
    Arc->Radius = 0.5;
    Arc->EndParam = 180;
    Path->Add(Arc);
    P->Loaded(nullptr);
    EXPECT_EQ(P->GetBoundaryCount(), C.Polygons);
    // The stored box is valid exactly when a polygon was built.
    EXPECT_EQ(IsBadBox(P->GetStoredBox()) == 0, C.Polygons > 0);
    // Skipped paths keep their edges, without generated points as well.
    ASSERT_EQ(P->GetBoundaryList(0)->GetCount(), 2);
    EXPECT_EQ(P->GetBoundaryList(0)->GetCurve(1), Arc);
    EXPECT_EQ(Arc->GetGeneratedCount(), 0);
  }
}

TEST(CurvePolygon, PreparationNormalisesTheEntries) {
  TqdCADCurvePolygon P;
  auto& Data = P.GetBoundaryData();
  // A path with a missing edge.
  Tqd2DBoundaryList* First = P.AddBoundaryList(1);
  First->Add(Line(0, 0, 1, 0));
  // The null edge is removed: after loading, this path holds only its two lines.
  First->Add(static_cast<Tqd2DCurve*>(nullptr));
  First->Add(Line(1, 0, 0, 1));
  // A plain list of edges, handed over with its edges.
  auto* Plain = new TqdList;
  Plain->Add(static_cast<TObject*>(Line(3, 0, 4, 0)));
  Plain->Add(static_cast<TObject*>(Line(4, 0, 3, 1)));
  // The raw data vector is filled directly, bypassing AddBoundaryList. Loading wraps the plain
  // list into a path with flags 0 that holds the same two lines.
  Data.push_back(static_cast<TObject*>(Plain));
  // An object that is no path: freed, its entry emptied; the walk stops
  // there, so the path after it gives no polygon.
  Data.push_back(static_cast<TObject*>(new TqdSingleList));
  Tqd2DBoundaryList* Last = P.AddBoundaryList(1);
  Last->Add(Line(9, 9, 10, 9));
  // There are two polygons, from the first path and from the plain list. The path after the
  // foreign object is kept in place but never walked.
  P.Loaded(nullptr);

  ASSERT_EQ(P.GetBoundaryListCount(), 4);
  EXPECT_EQ(P.GetBoundaryList(0)->GetCount(), 2);
  ASSERT_NE(P.GetBoundaryList(1), nullptr);
  EXPECT_EQ(P.GetBoundaryList(1)->GetFlags(), 0);
  EXPECT_EQ(P.GetBoundaryList(1)->GetCount(), 2);
  EXPECT_EQ(Data[2], nullptr);
  EXPECT_EQ(P.GetBoundaryList(3), Last);
  EXPECT_EQ(P.GetBoundaryCount(), 2);
  // The plain list's polygon is (3,0), (4,0), (3,1), closed back to (3,0).
  ExpectPoint(PolygonPoints(P, 1)[0], 3, 0);
  EXPECT_EQ(PolygonPoints(P, 1).size(), 4u);
}

TEST(CurvePolygon, FindNextEdge) {
  Tqd2DBoundaryList Path;
  Path.Add(Line(0, 0, 1, 0));
  Path.Add(Line(5, 5, 1.001, 0));  // end near (1, 0)
  Path.Add(Line(1.002, 0, 7, 7));  // start a little farther
  Path.Add(Line(1.001, 0, 1.001, 0));  // both ends equally near
  bool Flag = true;
  // Only edges after index 0 are searched. Edge 1's end and both ends of edge 3 lie 0.001 away,
  // and edge 2's start lies 0.002 away; the earlier of the tied edges, 1, is returned.
  EXPECT_EQ(TqdCADCurvePolygon::FindNextEdge(&Path, {1, 0}, Flag, 0.005, 0), 1);
  EXPECT_FALSE(Flag);  // reached by its end
  // Searching after index 1 gives 3 rather than 2, so the nearest candidate within tolerance wins,
  // not the first. Edge 3's start and end are equally near, and Flag is true.
  EXPECT_EQ(TqdCADCurvePolygon::FindNextEdge(&Path, {1, 0}, Flag, 0.005, 1), 3);
  EXPECT_TRUE(Flag);  // a tie counts the start
  // Every candidate after index 0 is 0.001 away, above the tolerance of 0.0005. Edge 0's exact end
  // at (1, 0) is not searched.
  EXPECT_EQ(TqdCADCurvePolygon::FindNextEdge(&Path, {1, 0}, Flag, 0.0005, 0), -1);
  Flag = false;
  // No edge comes after index 3, the last one.
  EXPECT_EQ(TqdCADCurvePolygon::FindNextEdge(&Path, {1, 0}, Flag, 0.005, 3), -1);
  EXPECT_FALSE(Flag);
  // A null path also gives -1.
  EXPECT_EQ(TqdCADCurvePolygon::FindNextEdge(nullptr, {1, 0}, Flag, 0.005, 0), -1);
}

// ---------------------------------------------------------------- poly-polygons

TEST(PolyPolygon, LoadedClosesPolygonsAndBoxesThem) {
  TCountingPolygon P;
  TF2DPointList* A = P.AddBoundary();
  A->Add({1, 1});
  A->Add({4, 1});
  A->Add({4, 3});
  // The null entry still takes an index: A is 0, B is 2 and the empty list is 3.
  P.AddBoundary(nullptr);  // a missing entry is passed over
  TF2DPointList* B = P.AddBoundary();
  B->Add({-1, 0});
  B->Add({0, 5});
  B->Add({-1, 0});  // closed already
  P.AddBoundary();  // empty
  // Loaded closes A by appending its first point, so A ends with 4 points. B already ends on its
  // start and keeps 3, and the empty list stays empty.
  P.Loaded(nullptr);
  EXPECT_EQ(A->GetCount(), 4);
  ExpectPoint(A->GetLast(), 1, 1);
  EXPECT_EQ(B->GetCount(), 3);
  EXPECT_EQ(P.GetBoundary(3)->GetCount(), 0);
  // The box covers only A and B: from (-1, 0) to (4, 5).
  ExpectBox(P.GetBox(), -1, 0, 0, 4, 5, 0);
  EXPECT_EQ(P.Fills, 1);
  EXPECT_EQ(P.GetPatternName(), "SOLID");
  EXPECT_TRUE(P.IsSolidFill());
  // A plain poly-polygon reports a solid fill, and rotating its pattern returns false.
  EXPECT_FALSE(P.RotatePattern(10));
  EXPECT_EQ(P.GetBoundary(9), nullptr);
}

TEST(PolyPolygon, EmptyBoundariesKeepTheEmptyBoxAndGenerateNoFill) {
  TCountingPolygon P;
  P.AddBoundary();
  P.AddBoundary(nullptr);
  P.Loaded(nullptr);
  EXPECT_NE(IsBadBox(P.GetBox()), 0);
  // The box is compared with EmptyBox itself, so it is the untouched empty box and not merely some
  // bad box.
  EXPECT_EQ(P.GetBox().BottomRight.Y, EmptyBox.BottomRight.Y);
  EXPECT_EQ(P.Fills, 0);
}

TEST(PolyPolygon, AssignCopiesTheNonEmptyPolygons) {
  TqdCADPolyPolygon Source;
  Source.AddBoundary()->Add({1, 2});
  Source.AddBoundary();
  Source.AddBoundary(nullptr);
  TqdCADPolyPolygon Target;
  Target.AddBoundary()->Add({9, 9});
  Target.AssignEntity(&Source);
  // The empty and null source entries are dropped, and the target's own polygon is replaced.
  ASSERT_EQ(Target.GetBoundaryCount(), 1);
  // The copy holds its own point list with the same points.
  EXPECT_NE(Target.GetBoundary(0), Source.GetBoundary(0));
  ExpectPoint(Target.GetBoundary(0)->GetFirst(), 1, 2);
}

TEST(PolyPolygon, PropertiesNameThePatternAndTheFill) {
  TqdCADGradientPolygon G;
  // A named gradient makes the hatch name property read "GRADIENT", while the solid fill property
  // stays true.
  G.SetGradientName("LINEAR");
  auto* Name = G.FindProperty<TqdHatchName>();
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(Name->GetValue(), "GRADIENT");
  auto* Solid = G.FindProperty<TqdSolidFill>();
  ASSERT_NE(Solid, nullptr);
  EXPECT_TRUE(Solid->GetValue());

  TqdCADCurvePolygon C;
  C.SetElevation({7, 8, 9});
  auto* E = C.FindProperty<TqdElevation>();
  ASSERT_NE(E, nullptr);
  // The elevation property shows X as 0 even though 7 was set; only Z keeps the given value.
  EXPECT_EQ(E->GetPoint().X, 0.0);
  EXPECT_EQ(E->GetPoint().Z, 9.0);
  EXPECT_NE(C.FindProperty<TqdExtrusion>(), nullptr);
  EXPECT_NE(C.FindProperty<TqdOffset>(), nullptr);
}

// ---------------------------------------------------------------- object coordinates

void AddRectangle(TqdCADCurvePolygon& P, double W, double H) {
  Tqd2DBoundaryList* Path = P.AddBoundaryList(1);
  Path->Add(Line(0, 0, W, 0));
  Path->Add(Line(W, 0, W, H));
  Path->Add(Line(W, H, 0, H));
  Path->Add(Line(0, H, 0, 0));
}

TEST(CurvePolygon, BoxFollowsElevationAndExtrusion) {
  struct Case {
    const char* Name;
    TFPoint Extrusion;
    double Elevation;
    bool Transform;
    double X1, Y1, Z1, X2, Y2, Z2;
  };
  // Only the default extrusion (0, 0, 1) with elevation 0 has no transform. For the X extrusion
  // the elevation of 3 moves the box along world X.
  const Case Cases[] = {
      {"no transform", {0, 0, 1}, 0, false, 0, 0, 0, 2, 1, 0},
      {"raised by 5", {0, 0, 1}, 5, true, 0, 0, 5, 2, 1, 5},
      // Seen from below: object X runs along world -X, Z is flipped.
      {"extruded downwards", {0, 0, -1}, 5, true, -2, 0, -5, 0, 1, -5},
      // Extrusion along world X: object X is world Y, object Y world Z.
      {"extruded along X", {1, 0, 0}, 3, true, 3, 0, 0, 3, 2, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdCADCurvePolygon P;
    AddRectangle(P, 2, 1);
    P.SetExtrusion(C.Extrusion);
    P.SetElevation({0, 0, C.Elevation});
    EXPECT_EQ(P.HasTransform(), C.Transform);
    P.Loaded(nullptr);
    // The stored box stays in object coordinates in every case; only GetBox is mapped through the
    // elevation and extrusion.
    ExpectBox(P.GetStoredBox(), 0, 0, 0, 2, 1, 0);
    ExpectBox(P.GetBox(), C.X1, C.Y1, C.Z1, C.X2, C.Y2, C.Z2, 1e-12);
    // The reported points are the corners of the object coordinate box.
    std::vector<TFPoint> Corners;
    auto Collect = [&](const TFPoint& Q) { Corners.push_back(Q); };
    // EnumPoints returns false here after reporting the 8 corners. Only the order of the first two
    // is pinned down.
    EXPECT_FALSE(P.EnumPoints(true, MakeFPointMethod(Collect)));
    ASSERT_EQ(Corners.size(), 8u);
    EXPECT_TRUE(IsEqualFPoint(Corners[0], TFPoint{0, 1, 0}, 0));
    EXPECT_TRUE(IsEqualFPoint(Corners[1], TFPoint{2, 0, 0}, 0));
  }
}

TEST(CurvePolygon, NoPointsFromABadBox) {
  TqdCADCurvePolygon P;
  // Nothing was added, so loading leaves a bad box.
  P.Loaded(nullptr);
  int Calls = 0;
  auto Count = [&](const TFPoint&) { ++Calls; };
  EXPECT_FALSE(P.EnumPoints(true, MakeFPointMethod(Count)));
  EXPECT_EQ(Calls, 0);
  EXPECT_NE(IsBadBox(P.GetBox()), 0);
}

TEST(CurvePolygon, WalkComposesTheObjectMatrixOnlyWithATransform) {
  TqdConverterRef Doc = NewDocument();
  TqdDrawState State = MakeDrawState();
  // The draw state scales by 4. It is a local that the document only points to, so the checks
  // after each walk can read it directly.
  MakeScaleMatrix(State.DrawMatrix, 4, 4, 4);
  State.XScale = 4.0f;
  State.YScale = 4.0f;
  Doc->SetDrawState(&State);
  for (double Elevation : {0.0, 5.0}) {
    SCOPED_TRACE(Elevation);
    TqdCADCurvePolygon P;
    AddRectangle(P, 2, 1);
    P.SetElevation({0, 0, Elevation});
    // With elevation 0 the polygon has no transform, and the walk passes the state on unchanged.
    Doc->Loads(&P);
    std::vector<TqdDrawState> Seen;
    TqdEntityProc Proc = [&](TqdDXFEntity*) {
      Seen.push_back(*Doc->GetDrawState());
      return int32_t(1);
    };
    P.Iterate(Doc.Get(), Proc, TqdEntityProc());
    ASSERT_EQ(Seen.size(), 1u);
    if (Elevation == 0.0) {
      EXPECT_EQ(Seen[0].XScale, 4.0f);
      EXPECT_EQ(Seen[0].DrawMatrix[3].Z, 0.0);
    } else {
      // With a transform, the state passed on has its X and Y scale set to 0 and the object matrix
      // composed in: elevation 5 times scale 4 gives a Z shift of 20.
      EXPECT_EQ(Seen[0].XScale, 0.0f);
      EXPECT_EQ(Seen[0].YScale, 0.0f);
      // The elevation comes first, then the image's scale.
      EXPECT_DOUBLE_EQ(Seen[0].DrawMatrix[3].Z, 20.0);
      EXPECT_DOUBLE_EQ(Seen[0].DrawMatrix[0].X, 4.0);
    }
    // Put back afterwards, also when the walk raises.
    EXPECT_EQ(State.XScale, 4.0f);
    EXPECT_EQ(State.DrawMatrix[3].Z, 0.0);
    // A walk that throws must still leave the caller's state as it was, which the two checks after
    // it confirm.
    TqdEntityProc Raising = [&](TqdDXFEntity*) -> int32_t { throw Exception("raised"); };
    EXPECT_THROW(P.Iterate(Doc.Get(), Raising, TqdEntityProc()), Exception);
    EXPECT_EQ(State.XScale, 4.0f);
    EXPECT_EQ(State.DrawMatrix[3].Z, 0.0);
  }
  // State is destroyed before Doc at scope exit, so it is detached first.
  Doc->SetDrawState(nullptr);
}

// ---------------------------------------------------------------- copies

TEST(CurvePolygon, AssignCopiesPathsElevationAndExtrusion) {
  TqdCADCurvePolygon Source;
  AddRectangle(Source, 3, 2);
  // An empty path with flags 16; Assign leaves it out.
  Source.AddBoundaryList(16);  // empty: not copied
  Source.SetElevation({0, 0, 4});
  Source.SetExtrusion({0, 0, -1});
  // "cylinder" must map to gradient type 2, as checked on the copy.
  Source.SetGradientName("cylinder");
  Source.SetGradientAngle(30);
  Source.Loaded(nullptr);

  TqdCADCurvePolygon Target;
  // The target's own path is replaced by the copied one.
  Target.AddBoundaryList(1)->Add(Line(9, 9, 8, 8));
  Target.AssignEntity(&Source);
  ASSERT_EQ(Target.GetBoundaryListCount(), 1);
  EXPECT_NE(Target.GetBoundaryList(0), Source.GetBoundaryList(0));
  ASSERT_EQ(Target.GetBoundaryList(0)->GetCount(), 4);
  EXPECT_TRUE(Target.GetBoundaryList(0)->GetCurve(2)->IsEqual(Source.GetBoundaryList(0)->GetCurve(2)));
  // The curves are deep copies: equal to the source curves but separate objects.
  EXPECT_NE(Target.GetBoundaryList(0)->GetCurve(2), Source.GetBoundaryList(0)->GetCurve(2));
  EXPECT_EQ(Target.GetElevation().Z, 4.0);
  EXPECT_EQ(Target.GetExtrusion().Z, -1.0);
  EXPECT_EQ(Target.GetGradientType(), 2);
  EXPECT_EQ(Target.GetGradientAngle(), 30.0);
  EXPECT_EQ(Target.GetOCSMatrix()[3].Z, Source.GetOCSMatrix()[3].Z);
  Target.Loaded(nullptr);
  // Extrusion (0, 0, -1) flips X, so the 3 by 2 rectangle covers X from -3 to 0, at Z -4 from the
  // elevation of 4.
  ExpectBox(Target.GetBox(), -3, 0, -4, 0, 2, -4, 1e-12);

  // Children: one wrapper of the paths, owned by the entity.
  auto Children = Target.GetChildren();
  ASSERT_EQ(Children->size(), 1u);
  auto* Wrapper = dynamic_cast<TqdBoundaryData*>(static_cast<TObject*>((*Children)[0]));
  ASSERT_NE(Wrapper, nullptr);
  EXPECT_EQ(Wrapper->GetList(), &Target.GetBoundaryData());
}

// ---------------------------------------------------------------- gradients

TEST(GradientPolygon, NamesAndTypes) {
  struct Case {
    std::string Name;
    uint8_t Type;
    const char* Back;
  };
  // Trailing NULs are ignored and case does not matter. An empty or NUL-only name means no
  // gradient. An unrecognised name gets type 10 and reads back as "UNKNOWN", and any nonzero type
  // names the pattern GRADIENT.
  const Case Cases[] = {
      {std::string("linear\0\0", 8), 4, "LINEAR"},
      {"", 0, ""},
      {std::string("\0", 1), 0, ""},
      {"InvSpherical", 9, "INVSPHERICAL"},
      {"Curved", 1, "CURVED"},
      {"PLASMA", 10, "UNKNOWN"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Back);
    TqdCADGradientPolygon G;
    G.SetGradientName(C.Name);
    EXPECT_EQ(G.GetGradientType(), C.Type);
    EXPECT_EQ(G.GetGradientName(), C.Back);
    EXPECT_EQ(G.GetPatternName(), C.Type != 0 ? "GRADIENT" : "SOLID");
  }
  TqdCADGradientPolygon G;
  // A type with no name reads back as an empty string.
  G.SetGradientType(11);
  EXPECT_EQ(G.GetGradientName(), "");
}

TEST(GradientPolygon, Colours) {
  TqdCADGradientPolygon G;
  // By default the gradient is centered and runs from blue to white.
  EXPECT_EQ(G.GetCentered(), 1);
  EXPECT_EQ(G.GetGradientColor(0), RGBColor(0, 0, 255));
  EXPECT_EQ(G.GetGradientColor(1), RGBColor(255, 255, 255));
  TqdColorCAD C;
  // Indices outside 0 and 1 report an inactive colour 7.
  for (int32_t Index : {2, -1}) {
    G.GetGradientColorCAD(Index, C);
    EXPECT_EQ(C.Active, 0);
    EXPECT_EQ(C.Color, 7);
  }
  const TqdColorCAD Red{0, 1, {}};
  G.SetGradientColorCAD(1, Red);
  G.SetGradientColorCAD(2, TqdColorCAD{0, 3, {}});
  // Setting out-of-range indices changes neither stored colour: index 1 keeps Red and index 0
  // stays blue.
  G.SetGradientColorCAD(-1, TqdColorCAD{0, 3, {}});
  G.GetGradientColorCAD(1, C);
  EXPECT_EQ(C, Red);
  G.GetGradientColorCAD(0, C);
  // A default colour reports its RGB value in Color.
  EXPECT_EQ(C.Color, static_cast<int32_t>(RGBColor(0, 0, 255)));

  TqdCADGradientPolygon Copy;
  G.SetCentered(0);
  G.SetGradientName("hemispherical");
  // Assign copies the colours, the centered flag and the type; "hemispherical" is type 3.
  Copy.AssignEntity(&G);
  Copy.GetGradientColorCAD(1, C);
  EXPECT_EQ(C, Red);
  EXPECT_EQ(Copy.GetCentered(), 0);
  EXPECT_EQ(Copy.GetGradientType(), 3);
}

TEST(FillRoutines, NeedsReloadAndIsGradientFill) {
  TqdCADPolyPolygon Plain;
  TqdCADGradientPolygon NoGradient;
  TqdCADGradientPolygon Linear;
  Linear.SetGradientName("LINEAR");
  TqdCADCurvePolygon Curve;
  TqdCADCurvePolygon Defined;
  Defined.SetGradientType(TqdCADGradientPolygon::GradientUnknown);
  TPatternedPolygon Hatch;
  TqdDXFLine LineEntity;
  struct Case {
    const char* Name;
    const TqdDXFEntity* Entity;
    bool ReloadCircles, ReloadSplines, Gradient;
  };
  // Curve polygons and their descendants need a reload for both circles and splines, and no other
  // class here does. A gradient fill is reported only when a gradient type is set, including on a
  // curve polygon. A null entity gives false everywhere.
  const Case Cases[] = {
      {"poly-polygon", &Plain, false, false, false},
      {"gradient polygon without gradient", &NoGradient, false, false, false},
      {"linear gradient", &Linear, false, false, true},
      {"curve polygon", &Curve, true, true, false},
      {"curve polygon with a fill definition", &Defined, true, true, true},
      {"descendant of the curve polygon", &Hatch, true, true, false},
      {"line", &LineEntity, false, false, false},
      {"nothing", nullptr, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(NeedsReload(C.Entity, true), C.ReloadCircles);
    EXPECT_EQ(NeedsReload(C.Entity, false), C.ReloadSplines);
    EXPECT_EQ(IsGradientFill(C.Entity), C.Gradient);
  }
}

TEST(FillRoutines, ClassesAreRegisteredByName) {
  // The classes are registered first; each name, spelled as given, must then resolve and create an
  // entity of the expected kind.
  InitializeDocumentClasses();
  struct Case {
    const char* TypeName;
    TqdEntType Kind;
  };
  for (const Case& C : {Case{"polypolygon", cePolyPolygon}, Case{"GradientPolygon", ceGradientPolygon},
                        Case{"curvepolygon", ceCurvePolygon}}) {
    SCOPED_TRACE(C.TypeName);
    const TClassInfo* Info = FindEntityClass(C.TypeName);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(CreateEntityOfClass(*Info)->GetEntType(), C.Kind);
  }
}

}  // namespace
}  // namespace qd
