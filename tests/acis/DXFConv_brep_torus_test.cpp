// The torus of the sample DXF files, read from each release's SAT text and
// from the same text as SAB, meshed and unmeshed.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "acis/support/AcisTestSupport.h"

namespace qd {
namespace {

using namespace qd::test;

constexpr double R = 32, Rm = 10;  // the torus's radii (the file writes 31.999999999999993)

// The distance of P from the torus around Z through (128, 135, 0), relative
// to the torus's size.
double TorusError(const TqdMeshPoint& P) {
  const double X = P.X - 128, Y = P.Y - 135, Z = P.Z;
  const double Ring = std::hypot(X, Y) - 31.999999999999993;
  return std::fabs(std::hypot(Ring, Z) - Rm) / (R + Rm);
}

void ExpectTorusTree(const TqdDXFACISEntity& E) {
  ASSERT_NE(E.GetRoot(), nullptr);
  const auto& Bodies = E.GetRoot()->GetBodies();
  ASSERT_EQ(Bodies.size(), 1u);
  const TqdBody& B = *Bodies[0];
  EXPECT_EQ(B.Matrix.M[3].X, 128);
  EXPECT_EQ(B.Matrix.M[3].Y, 135);
  EXPECT_EQ(B.Matrix.M[3].Z, 0);
  EXPECT_EQ(B.Matrix.M[0].X, 1);
  EXPECT_EQ(B.Matrix.M[1].Y, 1);
  EXPECT_EQ(B.Matrix.M[2].Z, 1);
  EXPECT_EQ(B.Scale, 1);
  ASSERT_EQ(B.GetChildren().size(), 1u);                   // lump
  ASSERT_EQ(B.GetChildren()[0]->GetChildren().size(), 1u);  // shell
  const auto& Faces = B.GetChildren()[0]->GetChildren()[0]->GetChildren();
  ASSERT_EQ(Faces.size(), 1u);
  const auto& Face = static_cast<const TqdBrepFace&>(*Faces[0]);
  EXPECT_TRUE(Face.GetChildren().empty());  // no loops
  ASSERT_TRUE(Face.Surface);
  ASSERT_EQ(Face.Surface->GetBrepKind(), bkTorus);
  const auto& T = static_cast<const TqdBrepTorusSurface&>(*Face.Surface);
  EXPECT_EQ(T.Centre.X, 0);
  EXPECT_EQ(T.Centre.Y, 0);
  EXPECT_EQ(T.Centre.Z, 0);
  EXPECT_EQ(T.Normal.Z, 1);
  EXPECT_NEAR(T.MajorRadius, R, 1e-12);
  EXPECT_EQ(T.MinorRadius, Rm);
}

void ExpectTorusMesh(const TqdDXFACISEntity& E) {
  // One insert of the model block, which holds one shell block, which holds
  // one face block with its face group of lines and 3-D polylines.
  ASSERT_EQ(E.GetCount(), 1);
  ASSERT_EQ(E.GetEntity(0)->GetEntType(), ceInsert);
  const TBlockCensus C = CensusOf(E);
  EXPECT_EQ(C.Inserts, 3u);
  EXPECT_EQ(C.Blocks, 3u);
  EXPECT_EQ(C.FaceGroups, 1u);
  EXPECT_GT(C.Polylines, 0u);
  EXPECT_EQ(C.Polylines3D, C.Polylines);
  EXPECT_EQ(C.Other, 0u);
  double Worst = 0;
  for (const TFPoint& P : C.Points) Worst = std::max(Worst, TorusError({P.X, P.Y, P.Z}));
  EXPECT_LT(Worst, 1e-9);

  const TMeshSummary M = SummarizeMesh(E);
  EXPECT_EQ(M.Faces, 1u);
  EXPECT_EQ(M.OpenEdges, 0u);
  const double Volume = 2 * std::numbers::pi * std::numbers::pi * R * Rm * Rm;
  const double Area = 4 * std::numbers::pi * std::numbers::pi * R * Rm;
  EXPECT_NEAR(M.Volume, Volume, 0.01 * Volume);  // positive: turned outwards
  EXPECT_GT(M.Volume, 0);
  EXPECT_NEAR(M.Area, Area, 0.005 * Area);
  // The extents to the chord tolerance (0.001 of the radius).
  const double Tol = 0.001 * (R + Rm);
  EXPECT_NEAR(M.Box.Left(), 86, Tol);
  EXPECT_NEAR(M.Box.Bottom(), 93, Tol);
  EXPECT_NEAR(M.Box.Z1(), -10, Tol);
  EXPECT_NEAR(M.Box.Right(), 170, Tol);
  EXPECT_NEAR(M.Box.Top(), 177, Tol);
  EXPECT_NEAR(M.Box.Z2(), 10, Tol);
}

class TorusFile : public ::testing::TestWithParam<const char*> {};

TEST_P(TorusFile, MeshedFromSat) {
  const std::string Sat = ReadDxfSolid(TorusPath(GetParam()));
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), Sat);
  ExpectTorusTree(*S);
  ExpectTorusMesh(*S);
  // Read whole: nothing cut short by the read budget.
  EXPECT_TRUE(ReadsWhole(Sat));
}

TEST_P(TorusFile, MeshedFromSab) {
  const std::string Sab = SatToSab(ReadDxfSolid(TorusPath(GetParam())));
  for (uint8_t Version : {uint8_t(0), uint8_t(1)}) {
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), Sab, Version);
    EXPECT_EQ(S->IsPlainText, 1);
    EXPECT_EQ(S->SourceVersion, Version);
    ExpectTorusTree(*S);
    ExpectTorusMesh(*S);
    EXPECT_TRUE(ReadsWhole(Sab, Version));
  }
}

TEST_P(TorusFile, UnmeshedHasNoEdges) {
  TqdConverterRef Doc = NewSolidDocument();
  const TqdQuorvexThreadOff Off;
  auto* S = AddSolid(Doc.Get(), ReadDxfSolid(TorusPath(GetParam())));
  ExpectTorusTree(*S);
  EXPECT_EQ(S->GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Releases, TorusFile, ::testing::Values("r2000", "r2004", "r2007", "r2010"));

}  // namespace
}  // namespace qd
