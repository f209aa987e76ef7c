// Points of curves generated on demand: the box computed from the geometry
// at load equals the box of the points generated later, the points are the
// same whoever asks first and however, copies and changes of the definition
// behave, and curves that keep their points (thickness, width) still do.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// The box ExpandBox gives over every point of the list.
TFRect BoxOfPoints(const TFPointList& L) {
  TFRect B = EmptyBox;
  for (int32_t I = 0; I < L.GetCount(); ++I) ExpandBox(B, L.GetPoint(I));
  return B;
}

void ExpectSameBox(const TFRect& A, const TFRect& B, const std::string& What) {
  // Exact: the box must be the one the points give, not a close one.
  EXPECT_EQ(A.Left(), B.Left()) << What;
  EXPECT_EQ(A.Right(), B.Right()) << What;
  EXPECT_EQ(A.Top(), B.Top()) << What;
  EXPECT_EQ(A.Bottom(), B.Bottom()) << What;
  EXPECT_EQ(A.Z1(), B.Z1()) << What;
  EXPECT_EQ(A.Z2(), B.Z2()) << What;
}

void ExpectSamePoints(const TFPointList& A, const TFPointList& B, const std::string& What) {
  ASSERT_EQ(A.GetCount(), B.GetCount()) << What;
  for (int32_t I = 0; I < A.GetCount(); ++I) {
    const TFPoint P = A.GetPoint(I), Q = B.GetPoint(I);
    ASSERT_TRUE(P.X == Q.X && P.Y == Q.Y && P.Z == Q.Z) << What << " point " << I;
  }
}

// Loads E, then checks what a deferred curve promises: no points kept yet,
// the count known without them, points generated for a caller that keeps
// none equal to the points kept on first use, and the box of those points
// equal to the box computed at load.
void CheckDeferredCurve(TqdCADBasePolyline& E, TqdDXFConverter* Doc, const std::string& What) {
  E.Loaded(Doc);
  ASSERT_TRUE(E.ArePointsDeferred()) << What;
  const TFRect Box = E.GetBox();
  const int32_t Count = E.GetPointCount();
  TFPointList Buffer;
  const TFPointList& Passing = E.GetPointsInto(Buffer);
  EXPECT_EQ(&Passing, &Buffer) << What;
  EXPECT_TRUE(E.ArePointsDeferred()) << What << ": a passing use keeps nothing";
  const TFPointList& Kept = E.GetPoints();
  EXPECT_FALSE(E.ArePointsDeferred()) << What;
  EXPECT_EQ(Kept.GetCount(), Count) << What;
  ExpectSamePoints(Buffer, Kept, What);
  ExpectSameBox(Box, BoxOfPoints(Kept), What);
  EXPECT_EQ(&E.GetPointsInto(Buffer), &Kept) << What << ": kept points are handed out as they are";
}

class CurvePoints : public ::testing::Test {
protected:
  TqdConverterRef Doc = TqdConverterRef::Create();
};

// ---------------------------------------------------------------- circles, arcs, ellipses

struct TArcCase {
  const char* Name;
  TFPoint Centre;
  double Radius, Start, End;
};

TEST_F(CurvePoints, ArcBoxesEqualTheBoxOfTheirPointsAcrossQuadrants) {
  const TArcCase Cases[] = {
      {"full circle", {1, 2, 3}, 2.0, 0, 360},
      {"first quadrant", {0, 0, 0}, 1.0, 10, 80},
      {"across 90", {5, -5, 0}, 3.0, 60, 120},
      {"across 0 (350..10)", {0, 0, 0}, 1.0, 350, 10},
      {"three quadrants", {100, 100, 0}, 7.5, 30, 300},
      {"reversed (30..20)", {0, 0, 1}, 2.0, 30, 20},
      {"ends on the axes", {0, 0, 0}, 1.0, 90, 270},
      {"tiny around 90", {1e5, 1e5, 0}, 1e3, 89.999, 90.001},
      {"far centre", {1e7, -3e6, 0}, 0.25, 170, 190},
      {"negative angles", {0, 0, 0}, 4.0, -100, -10},
      {"more than a turn", {2, 2, 0}, 1.0, 45, 700},
      {"symmetric about 90", {0, 0, 0}, 1.0, 45, 135},
      {"symmetric about 180", {-3, 0, 0}, 1e-3, 170, 190},
  };
  // Odd part counts put two samples at equal distances from an extreme.
  for (const int32_t Parts : {48, 47, 13, 5, 255}) {
    Doc->SetCircleParts(Parts);
    for (const TArcCase& C : Cases) {
      TqdDXFArc A;
      A.SetPoint(C.Centre);
      A.SetRadius(C.Radius);
      A.SetStartAngle(C.Start);
      A.SetEndAngle(C.End);
      CheckDeferredCurve(A, Doc.Get(), std::string(C.Name) + ", parts " + std::to_string(Parts));
    }
  }
}

TEST_F(CurvePoints, EllipseBoxesEqualTheBoxOfTheirPoints) {
  struct TCase {
    const char* Name;
    TFPoint RadPt;
    double Ratio, Start, End;
  } Cases[] = {
      {"axis along X", {3, 0, 0}, 0.5, 0, 360},
      {"rotated 30 degrees", {3 * 0.8660254037844386, 1.5, 0}, 0.3, 0, 360},
      {"rotated, partial", {-2, 5, 0}, 0.25, 20, 250},
      {"thin", {10, 10, 0}, 1e-6, 0, 360},
      {"round", {0, 4, 0}, 1.0, 100, 460},
      {"across the end", {1, -7, 0}, 0.6, 300, 30},
  };
  for (const auto& C : Cases) {
    TqdDXFEllipse E;
    E.SetPoint(TFPoint{12.5, -4, 2});
    E.SetRadPt(C.RadPt);
    E.SetRatio(C.Ratio);
    E.SetStartAngle(C.Start);
    E.SetEndAngle(C.End);
    CheckDeferredCurve(E, Doc.Get(), C.Name);
  }
}

TEST_F(CurvePoints, ExtrudedCirclesAreBoxedInWorldCoordinates) {
  TqdDXFCircle C;
  C.SetPoint(TFPoint{1, 2, 3});
  C.SetRadius(5.0);
  C.SetExtrusion(TFPoint{0.6, 0, 0.8});
  CheckDeferredCurve(C, Doc.Get(), "extruded circle");
}

// Random arcs and ellipses at many scales and part counts: the box from the
// geometry never differs from the box of the points in any bit.
TEST_F(CurvePoints, RandomArcsAndEllipsesKeepExactBoxes) {
  std::mt19937_64 Random(13);
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  auto Scale = [&](double Lo, double Hi) { return std::pow(10.0, Lo + (Hi - Lo) * Unit(Random)); };
  for (int32_t I = 0; I < 3000; ++I) {
    Doc->SetCircleParts(3 + int32_t(Unit(Random) * 200));
    const TFPoint Centre{(Unit(Random) - 0.5) * Scale(-3, 7), (Unit(Random) - 0.5) * Scale(-3, 7), Unit(Random)};
    const double Start = (Unit(Random) - 0.3) * 720, End = (Unit(Random) - 0.3) * 720;
    const std::string What = "case " + std::to_string(I);
    if (I % 2 == 0) {
      TqdDXFArc A;
      A.SetPoint(Centre);
      A.SetRadius(Scale(-4, 6));
      A.SetStartAngle(Start);
      A.SetEndAngle(I % 6 == 0 ? Start + 1e-7 : End);
      CheckDeferredCurve(A, Doc.Get(), What);
    } else {
      TqdDXFEllipse E;
      E.SetPoint(Centre);
      const double R = Scale(-4, 6), T = Unit(Random) * 7;
      E.SetRadPt(TFPoint{R * std::cos(T), R * std::sin(T), 0});
      E.SetRatio(I % 5 == 0 ? 1.0 : Unit(Random));
      E.SetStartAngle(Start);
      E.SetEndAngle(End);
      CheckDeferredCurve(E, Doc.Get(), What);
    }
  }
}

// ---------------------------------------------------------------- polylines

TEST_F(CurvePoints, BulgedPolylineBoxesEqualTheBoxOfTheirPoints) {
  struct TCase {
    const char* Name;
    double Bulge;
    bool Closed;
  } Cases[] = {
      {"quarter arcs", 0.4142135623730951, false},
      {"half circles", 1.0, false},
      {"nearly full circles", 20.0, true},
      {"clockwise", -0.7, false},
      {"tiny bulges", 1e-9, true},
      {"alternating sides", 0.0, false},  // bulge set per vertex below
  };
  for (const auto& C : Cases) {
    TqdDXFPolyline P;
    for (int32_t K = 0; K < 12; ++K) {
      const double B = C.Bulge != 0.0 ? C.Bulge : (K % 2 == 0 ? 0.4 : -0.4);
      P.AddVertex(TFPoint{K * 2.0 + 1000, (K % 3) * 1.5 - 70, 0.1 * K}, K == 5 ? 0.0 : B);
    }
    P.SetClosed(C.Closed);
    CheckDeferredCurve(P, Doc.Get(), C.Name);
    EXPECT_EQ(P.GetPartCounts().size(), 12u) << C.Name;
  }
}

TEST_F(CurvePoints, RandomBulgedPolylinesKeepExactBoxes) {
  std::mt19937_64 Random(7);
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  for (int32_t I = 0; I < 400; ++I) {
    Doc->SetCircleParts(3 + int32_t(Unit(Random) * 120));
    TqdDXFPolyline P;
    const double Size = std::pow(10.0, -2 + 8 * Unit(Random));
    const int32_t Count = 2 + int32_t(Unit(Random) * 8);
    for (int32_t K = 0; K < Count; ++K) {
      const double B = (Unit(Random) - 0.5) * std::pow(10.0, -6 + 8 * Unit(Random));
      P.AddVertex(TFPoint{(Unit(Random) - 0.5) * Size, (Unit(Random) - 0.5) * Size, Unit(Random)}, B);
    }
    P.SetClosed(I % 3 == 0);
    CheckDeferredCurve(P, Doc.Get(), "polyline " + std::to_string(I));
  }
}

TEST_F(CurvePoints, ExtrudedPolylinesAreBoxedInWorldCoordinates) {
  TqdDXFLWPolyline P;
  P.AddVertex(TFPoint{0, 0, 0}, 1.0);
  P.AddVertex(TFPoint{4, 0, 0}, -0.3);
  P.AddVertex(TFPoint{4, 3, 0});
  P.SetExtrusion(TFPoint{0, -0.6, -0.8});
  CheckDeferredCurve(P, Doc.Get(), "extruded polyline");
}

// Polylines with a width or a thickness, meshes, and curves with a thickness
// keep their points from Loaded on, as before.
TEST_F(CurvePoints, CurvesWithThicknessOrWidthKeepTheirPoints) {
  TqdDXFCircle Thick;
  Thick.SetRadius(1.0);
  Thick.SetThickness(2.0);
  Thick.Loaded(Doc.Get());
  EXPECT_FALSE(Thick.ArePointsDeferred());
  EXPECT_EQ(Thick.GetPointCount(), 2 * 49);

  TqdDXFPolyline Wide;
  Wide.AddVertex(TFPoint{0, 0, 0}, 0.5);
  Wide.AddVertex(TFPoint{5, 0, 0});
  Wide.SetConstantWidth(0.5);
  Wide.Loaded(Doc.Get());
  EXPECT_FALSE(Wide.ArePointsDeferred());
  ASSERT_NE(Wide.GetOutline(), nullptr);

  TqdDXFPolyline Mesh;
  Mesh.SetM(2);
  Mesh.SetN(2);
  for (const TFPoint& Q : {TFPoint{0, 0, 0}, TFPoint{1, 0, 0}, TFPoint{0, 1, 0}, TFPoint{1, 1, 1}}) Mesh.AddVertex(Q);
  Mesh.Loaded(Doc.Get());
  EXPECT_FALSE(Mesh.ArePointsDeferred());
  EXPECT_TRUE(Mesh.IsMesh());
}

// ---------------------------------------------------------------- copies and changes

TEST_F(CurvePoints, CopiesLoadTheSamePointsWhetherOrNotTheSourceFilledThem) {
  for (const bool Filled : {false, true}) {
    TqdDXFEllipse Source;
    Source.SetPoint(TFPoint{1, 1, 0});
    Source.SetRadPt(TFPoint{2, 1, 0});
    Source.SetRatio(0.5);
    Source.SetStartAngle(10);
    Source.SetEndAngle(200);
    Source.Loaded(Doc.Get());
    if (Filled) Source.GetPoints();
    TqdDXFEllipse Copy;
    Copy.AssignEntity(&Source);
    Copy.Loaded(Doc.Get());
    ExpectSamePoints(Copy.GetPoints(), Source.GetPoints(), Filled ? "filled source" : "deferred source");
    ExpectSameBox(Copy.GetBox(), Source.GetBox(), "copy");
  }
}

TEST_F(CurvePoints, ThreadsAskingAtOnceReadTheSamePoints) {
  // Two images may draw one document from two threads; the first use of a
  // curve's points then comes from both at once.
  constexpr int32_t Curves = 200, Threads = 4;
  std::vector<std::unique_ptr<TqdDXFCircle>> Circles;
  std::vector<TFPointList> Expected(Curves);
  for (int32_t I = 0; I < Curves; ++I) {
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{double(I), 0, 0});
    C->SetRadius(1 + I % 7);
    C->Loaded(Doc.Get());
    ASSERT_TRUE(C->ArePointsDeferred());
    C->GetPointsInto(Expected[size_t(I)]);
    Circles.push_back(std::move(C));
  }
  std::vector<std::vector<const TFPointList*>> Seen(Threads);
  {
    std::vector<std::thread> Pool;
    for (int32_t T = 0; T < Threads; ++T)
      Pool.emplace_back([&, T] {
        for (const auto& C : Circles) Seen[size_t(T)].push_back(&C->GetPoints());
      });
    for (std::thread& T : Pool) T.join();
  }
  for (int32_t I = 0; I < Curves; ++I) {
    for (int32_t T = 1; T < Threads; ++T) EXPECT_EQ(Seen[size_t(T)][size_t(I)], Seen[0][size_t(I)]);
    ExpectSamePoints(*Seen[0][size_t(I)], Expected[size_t(I)], "circle " + std::to_string(I));
  }
}

TEST_F(CurvePoints, AssigningOntoACurveWithGeneratedPointsDropsThem) {
  TqdDXFArc Small, Large;
  Small.SetRadius(1.0);
  Small.SetEndAngle(90);
  Large.SetRadius(10.0);
  Large.SetEndAngle(90);
  Small.Loaded(Doc.Get());
  Large.Loaded(Doc.Get());
  ASSERT_NEAR(Large.GetPoints().GetFirst().X, 10.0, 1e-12);
  Large.AssignEntity(&Small);
  // The points now follow the copied definition; Loaded brings the box.
  EXPECT_NEAR(Large.GetPoints().GetFirst().X, 1.0, 1e-12);
  Large.Loaded(Doc.Get());
  ExpectSamePoints(Large.GetPoints(), Small.GetPoints(), "assigned");
  ExpectSameBox(Large.GetBox(), Small.GetBox(), "assigned");
}

TEST_F(CurvePoints, ChangingTheDefinitionDropsGeneratedPoints) {
  TqdDXFCircle C;
  C.SetRadius(1.0);
  C.Loaded(Doc.Get());
  EXPECT_NEAR(C.GetPoints().GetFirst().X, 1.0, 1e-12);
  C.SetRadius(3.0);
  EXPECT_TRUE(C.ArePointsDeferred());
  EXPECT_NEAR(C.GetPoints().GetFirst().X, 3.0, 1e-12);

  TqdDXFPolyline P;
  P.AddVertex(TFPoint{0, 0, 0}, 1.0);
  P.AddVertex(TFPoint{2, 0, 0});
  P.Loaded(Doc.Get());
  EXPECT_EQ(P.GetPoints().GetCount(), 50);
  P.AddVertex(TFPoint{3, 0, 0}, 0.5);
  EXPECT_EQ(P.GetPointCount(), 51);
  EXPECT_EQ(P.GetPoints().GetCount(), 51);
  // Closed, the last vertex's bulge makes an arc back to the first.
  P.SetClosed(true);
  EXPECT_EQ(P.GetPointCount(), 99);
  EXPECT_EQ(P.GetPoints().GetLast().X, 0.0);
}

// The part count is the document's at Loaded: changing it afterwards changes
// nothing until the curve is loaded again.
TEST_F(CurvePoints, PointsFollowThePartCountOfTheirLastLoad) {
  TqdDXFCircle C;
  C.SetRadius(1.0);
  C.Loaded(Doc.Get());
  Doc->SetCircleParts(12);
  EXPECT_EQ(C.GetPointCount(), 49);
  EXPECT_EQ(C.GetPoints().GetCount(), 49);
  C.Loaded(Doc.Get());
  EXPECT_EQ(C.GetPoints().GetCount(), 13);
}

// Walking a loaded drawing and reading boxes leaves the points ungenerated;
// few-point curves report their own points to EnumPoints.
TEST_F(CurvePoints, EnumPointsReportsSmallCurvesWithoutKeepingLargeOnes) {
  Doc->SetCircleParts(3);
  TqdDXFCircle Small;
  Small.SetRadius(1.0);
  Small.Loaded(Doc.Get());
  std::vector<TFPoint> Seen;
  auto Collect = [&Seen](const TFPoint& P) { Seen.push_back(P); };
  EXPECT_TRUE(Small.EnumPoints(true, MakeFPointMethod(Collect)));
  EXPECT_EQ(Seen.size(), 4u);
  EXPECT_TRUE(Small.ArePointsDeferred());
  Doc->SetCircleParts(48);
  TqdDXFCircle Large;
  Large.SetRadius(1.0);
  Large.Loaded(Doc.Get());
  EXPECT_FALSE(Large.EnumPoints(true, MakeFPointMethod(Collect)));
  EXPECT_TRUE(Large.ArePointsDeferred());
}

}  // namespace
}  // namespace qd
