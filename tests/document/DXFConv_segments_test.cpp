// Width outlines of polylines: quadrilaterals, tapers, arc clamping, mitres,
// joins between straight pieces and arcs, dashed outlines, and widths that
// stay as the polyline defines them.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"

namespace qd {
namespace {

void ExpectXY(const TFPoint& Actual, double X, double Y, double Tol = 1e-9) {
  EXPECT_NEAR(Actual.X, X, Tol);
  EXPECT_NEAR(Actual.Y, Y, Tol);
}

using test::NewDocument;

std::vector<TFPoint> OutlineOf(const TqdDXFPolyline& P) {
  std::vector<TFPoint> R;
  if (const TFPointList* O = P.GetOutline())
    for (int32_t I = 0; I < O->GetCount(); ++I) R.push_back(O->GetPoint(I));
  return R;
}

TEST(WidthOutline, RightAngleGetsAMitreAtHalfRootTwo) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({1, 0, 0});
  P.AddVertex({1, 1, 0});
  P.SetConstantWidth(1);
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 8u);
  // First piece: right-hand side first (P0 + h n, P1 + h n, P1 - h n, P0 - h n).
  ExpectXY(O[0], 0, -0.5);
  ExpectXY(O[3], 0, 0.5);
  // The outer corner is shared by both pieces and lies sqrt(2)/2 from the vertex.
  ExpectXY(O[1], 1.5, -0.5);
  ExpectXY(O[4], 1.5, -0.5);
  EXPECT_NEAR(std::hypot(O[1].X - 1, O[1].Y), std::sqrt(2.0) / 2, 1e-12);
  // The inner corner likewise.
  ExpectXY(O[2], 0.5, 0.5);
  ExpectXY(O[7], 0.5, 0.5);
  ExpectXY(O[5], 1.5, 1);
  ExpectXY(O[6], 0.5, 1);
  // The box holds the outline: hand-computed.
  const TFRect B = P.GetBox();
  EXPECT_NEAR(B.Left(), 0, 1e-12);
  EXPECT_NEAR(B.Bottom(), -0.5, 1e-12);
  EXPECT_NEAR(B.Right(), 1.5, 1e-12);
  EXPECT_NEAR(B.Top(), 1, 1e-12);
}

TEST(WidthOutline, SharpAnglesStayUnjoined) {
  struct Case {
    double Angle;  // interior angle at the middle vertex, degrees
    bool Joined;
  };
  const Case Cases[] = {{135, true}, {90, true}, {45, true}, {30, true}, {28, false}, {20, false}};
  TqdConverterRef Doc = NewDocument();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Angle);
    const double T = (180.0 - C.Angle) * std::numbers::pi / 180.0;
    TqdDXFPolyline P;
    P.AddVertex({0, 0, 0});
    P.AddVertex({10, 0, 0});
    P.AddVertex({10 + 10 * std::cos(T), 10 * std::sin(T), 0});
    P.SetConstantWidth(1);
    Doc->Loads(&P);
    const auto O = OutlineOf(P);
    ASSERT_EQ(O.size(), 8u);
    const bool Shared = std::fabs(O[1].X - O[4].X) < 1e-9 && std::fabs(O[1].Y - O[4].Y) < 1e-9;
    EXPECT_EQ(Shared, C.Joined);
    if (C.Joined) {
      // The mitre corner lies h / sin(angle / 2) from the vertex.
      const double Expected = 0.5 / std::sin(C.Angle * std::numbers::pi / 360.0);
      EXPECT_NEAR(std::hypot(O[1].X - 10, O[1].Y), Expected, 1e-9);
    } else {
      ExpectXY(O[1], 10, -0.5);  // left where the piece ends
    }
  }
}

TEST(WidthOutline, ClosedOutlineJoinsTheLastPieceToTheFirst) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  for (const TFPoint& V : {TFPoint{0, 0, 0}, TFPoint{10, 0, 0}, TFPoint{10, 10, 0}, TFPoint{0, 10, 0}})
    P.AddVertex(V);
  P.SetClosed(true);
  P.SetConstantWidth(1);
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 16u);
  ExpectXY(O[0], -0.5, -0.5);  // first piece's start corner, mitred with the last piece
  ExpectXY(O[3], 0.5, 0.5);
  ExpectXY(O[13], -0.5, -0.5);
  const TFRect B = P.GetBox();
  EXPECT_NEAR(B.Left(), -0.5, 1e-12);
  EXPECT_NEAR(B.Bottom(), -0.5, 1e-12);
  EXPECT_NEAR(B.Right(), 10.5, 1e-12);
  EXPECT_NEAR(B.Top(), 10.5, 1e-12);
}

TEST(WidthOutline, TaperRunsFromStartToEndWidth) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  TqdDXFVertex* V = P.AddVertex({0, 0, 0});
  V->SetStartWidth(0);
  V->SetEndWidth(2);
  P.AddVertex({10, 0, 0});
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 4u);
  ExpectXY(O[0], 0, 0);
  ExpectXY(O[1], 10, -1);
  ExpectXY(O[2], 10, 1);
  ExpectXY(O[3], 0, 0);
}

TEST(WidthOutline, BuildingNeverChangesTheDefinedWidths) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({10, 0, 0});
  P.AddVertex({10, 10, 0});
  // The polyline's start width stands in for a constant width ...
  P.SetStartWidth(1.5);
  Doc->Loads(&P);
  EXPECT_EQ(P.GetConstantWidth(), 0.0);
  EXPECT_EQ(P.GetStartWidth(), 1.5);
  ASSERT_EQ(OutlineOf(P).size(), 8u);
  ExpectXY(OutlineOf(P)[0], 0, -0.75);
  // ... and drawing again (which rebuilds the outline) leaves it so.
  P.BuildWidthOutline(nullptr, nullptr);
  P.BuildWidthOutline(nullptr, nullptr);
  EXPECT_EQ(P.GetConstantWidth(), 0.0);

  // Later the polyline gets a taper of its own: it must show, not the width
  // a former build would have saved.
  P.SetStartWidth(0);
  P.GetVertex(0)->SetStartWidth(0);
  P.GetVertex(0)->SetEndWidth(2);
  P.Loaded(Doc.Get());
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 4u) << "the second segment has no width";
  ExpectXY(O[0], 0, 0);
  ExpectXY(O[1], 10, -1);

  // Vertices sharing one width are drawn with it; the fields stay.
  TqdDXFPolyline Q;
  for (int I = 0; I < 3; ++I) {
    TqdDXFVertex* V = Q.AddVertex({10.0 * I, 0, 0});
    V->SetStartWidth(1);
    V->SetEndWidth(1);
  }
  Doc->Loads(&Q);
  EXPECT_EQ(Q.GetConstantWidth(), 0.0);
  EXPECT_EQ(Q.GetStartWidth(), 0.0);
  EXPECT_EQ(OutlineOf(Q).size(), 8u);
}

TEST(WidthOutline, SegmentsWithoutWidthAreSkipped) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  TqdDXFVertex* V0 = P.AddVertex({0, 0, 0});
  V0->SetStartWidth(1);
  V0->SetEndWidth(1);
  P.AddVertex({10, 0, 0});
  TqdDXFVertex* V2 = P.AddVertex({10, 10, 0});
  V2->SetStartWidth(2);
  V2->SetEndWidth(2);
  P.AddVertex({0, 10, 0});
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 8u);
  ExpectXY(O[1], 10, -0.5);  // no join across the skipped segment
  ExpectXY(O[4], 10, 11);
}

TEST(WidthOutline, ArcWidthIsClampedToTheRadius) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0}, 1.0);  // half circle of radius 1 about (1, 0), below
  P.AddVertex({2, 0, 0});
  P.SetConstantWidth(4);
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 48u * 4) << "49 arc points give 48 pieces; the repeated end point gives none";
  for (std::size_t I = 0; I < O.size(); ++I) {
    const double D = std::hypot(O[I].X - 1, O[I].Y);
    // The inner corners (0 and 1 of every quadrilateral) meet at the centre,
    // the outer ones at twice the radius.
    EXPECT_NEAR(D, (I % 4 < 2) ? 0.0 : 2.0, 1e-9) << I;
  }
  const TFRect B = P.GetBox();
  EXPECT_NEAR(B.Left(), -1, 1e-9);
  EXPECT_NEAR(B.Right(), 3, 1e-9);
  EXPECT_NEAR(B.Bottom(), -2, 1e-9);
  EXPECT_NEAR(B.Top(), 0, 1e-9);
}

TEST(WidthOutline, StraightPiecesMeetArcsOnTheirCrossLines) {
  TqdConverterRef Doc = NewDocument();
  // Straight, then a half circle about (2, 1) starting at (2, 0).
  TqdDXFPolyline P;
  P.AddVertex({0, -1, 0});
  P.AddVertex({2, 0, 0}, 1.0);
  P.AddVertex({2, 2, 0});
  P.SetConstantWidth(0.5);
  Doc->Loads(&P);
  auto O = OutlineOf(P);
  ASSERT_GE(O.size(), 8u);
  // The straight piece's end corners moved onto the line x = 2, along its
  // own edges.
  EXPECT_NEAR(O[1].X, 2, 1e-9);
  EXPECT_NEAR(O[2].X, 2, 1e-9);
  EXPECT_NEAR(CrossFPoint2D(SubFPoint(O[1], O[0]), TFPoint{2, 1, 0}), 0, 1e-9);
  EXPECT_NEAR(CrossFPoint2D(SubFPoint(O[2], O[3]), TFPoint{2, 1, 0}), 0, 1e-9);

  // A half circle about (1, 0) ending at (2, 0), then a straight piece.
  TqdDXFPolyline Q;
  Q.AddVertex({0, 0, 0}, 1.0);
  Q.AddVertex({2, 0, 0});
  Q.AddVertex({3, -1, 0});
  Q.SetConstantWidth(0.5);
  Doc->Loads(&Q);
  O = OutlineOf(Q);
  ASSERT_EQ(O.size(), 48u * 4 + 4);
  const TFPoint B0 = O[O.size() - 4], B3 = O[O.size() - 1];
  // The straight piece's start corners lie on the arc's end cross line y = 0.
  EXPECT_NEAR(B0.Y, 0, 1e-9);
  EXPECT_NEAR(B3.Y, 0, 1e-9);
}

TEST(WidthOutline, ExtrudedOutlineIsInWorldCoordinates) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({10, 0, 0});
  P.SetConstantWidth(2);
  P.SetExtrusion({0, 0, -1});
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 4u);
  // In the plane of (0, 0, -1), (x, y, z) is the world point (-x, y, -z).
  ExpectXY(O[0], 0, -1);
  ExpectXY(O[1], -10, -1);
  ExpectXY(O[2], -10, 1);
  ExpectXY(O[3], 0, 1);
  const TFRect B = P.GetBox();
  EXPECT_NEAR(B.Left(), -10, 1e-9);
  EXPECT_NEAR(B.Right(), 0, 1e-9);
  EXPECT_NEAR(B.Bottom(), -1, 1e-9);
  EXPECT_NEAR(B.Top(), 1, 1e-9);
}

TEST(WidthOutline, DashedOutlineHasOneQuadrilateralPerDash) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({10, 0, 0});
  P.SetConstantWidth(1);
  Doc->Loads(&P);

  TqdLines Lines;
  Lines.SetDashes({1.0, -1.0});
  Lines.BuildPattern(nullptr);
  TFPointList Run;
  Run.AppendOpenArray({TFPoint{0, 0, 0}, TFPoint{10, 0, 0}});
  TFPointList Dashes;
  const int32_t Kinds[1] = {2};
  Lines.ApplyToPolyline(Run, std::span<const int32_t>(Kinds, 1), false, Dashes);
  ASSERT_GT(Dashes.GetCount(), 2);

  P.BuildWidthOutline(&Lines, nullptr);
  EXPECT_EQ(P.GetOutlineLines(), &Lines);
  auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), std::size_t(Dashes.GetCount()) * 2) << "four points per dash pair";
  for (std::size_t Q = 0; Q < O.size() / 4; ++Q) {
    const TFPoint D0 = Dashes.GetPoint(int32_t(2 * Q)), D1 = Dashes.GetPoint(int32_t(2 * Q + 1));
    ExpectXY(O[4 * Q], D0.X, -0.5);
    ExpectXY(O[4 * Q + 1], D1.X, -0.5);
    ExpectXY(O[4 * Q + 2], D1.X, 0.5);
  }

  // A matrix that doubles the drawing halves the dashes in the world.
  const TFMatrix Twice{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}}};
  P.BuildWidthOutline(&Lines, &Twice);
  EXPECT_GT(OutlineOf(P).size(), O.size());

  // More dash points than the limit: the outline is built without dashes.
  TqdLines Fine;
  Fine.SetDashes({0.001, -0.001});
  Fine.BuildPattern(nullptr);
  P.BuildWidthOutline(&Fine, nullptr);
  O = OutlineOf(P);
  ASSERT_EQ(O.size(), 4u);
  ExpectXY(O[1], 10, -0.5);

  // A solid pattern counts as none.
  TqdLines Solid;
  P.BuildWidthOutline(&Solid, nullptr);
  EXPECT_EQ(P.GetOutlineLines(), nullptr);
  EXPECT_EQ(OutlineOf(P).size(), 4u);
}

TEST(WidthOutline, CoincidentVerticesGiveNoDegenerateQuadrilateral) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({0, 0, 0});
  P.AddVertex({10, 0, 0});
  P.SetConstantWidth(1);
  Doc->Loads(&P);
  const auto O = OutlineOf(P);
  ASSERT_EQ(O.size(), 4u) << "the zero-length piece has no direction and no quadrilateral";
  for (const TFPoint& Q : O) EXPECT_TRUE(std::isfinite(Q.X) && std::isfinite(Q.Y));
  ExpectXY(O[0], 0, -0.5);
  ExpectXY(O[2], 10, 0.5);
}

TEST(WidthOutline, NoWidthNoOutline) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFPolyline P;
  P.AddVertex({0, 0, 0});
  P.AddVertex({10, 0, 0});
  Doc->Loads(&P);
  EXPECT_FALSE(P.HasWidth());
  EXPECT_EQ(P.GetOutline(), nullptr);
  // A creator without polyline or points builds nothing.
  TqdCreatorSegments Empty;
  Empty.Build(false);
  TqdDXFPolyline Unloaded;
  Unloaded.AddVertex({0, 0, 0})->SetStartWidth(1);
  TqdCreatorSegments NoPoints(&Unloaded, nullptr, nullptr);
  NoPoints.Build(false);
  EXPECT_EQ(Unloaded.GetOutline(), nullptr);
}

}  // namespace
}  // namespace qd
