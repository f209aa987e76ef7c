// The mesh walk and the creators: the calls each face makes to the mesh
// library, the blocks the segments go into and how they merge, what is
// dropped and cleaned up, block names, and the wireframe made without the
// library.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_polyline.h"

namespace qd {
namespace {

using namespace qd::test;

std::vector<std::string> FaceCalls(bool Refused, bool Fails) {
  std::vector<std::string> C{"qdInitContext", "qdInitParser", "qdBeginMakeShape", "qdAddPlaneSurface"};
  if (!Refused)
    for (int L = 0; L < 1; ++L) {
      C.push_back("qdBeginWire");
      for (int K = 0; K < 4; ++K) C.push_back("qdAddStraight");
      C.push_back("qdEndWire");
    }
  C.push_back("qdEndMakeShape");
  if (Fails && !Refused) C.push_back("qdFreeContext");
  return C;
}

TSatSolid PlacedBox() {
  TSatSolid B = BoxSolid(1, 2, 3);
  B.Offset = {5, 6, 7};
  B.Scale = 2;
  return B;
}

TEST(MeshWalk, EachFaceCallsTheLibraryInItsOrder) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Refuse;
    int32_t EndResult;
  };
  const TCase Cases[] = {{"all taken", {}, 0}, {"third refused", {2}, 0}, {"every shape fails", {}, -1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordingModule Rec;
    Rec.RefuseSurface = C.Refuse;
    Rec.EndResult = C.EndResult;
    const TQuorvexModuleScope Scope(Rec.Module());
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), PlacedBox().Sat());
    std::vector<std::string> Want;
    for (int32_t F = 0; F < 6; ++F) {
      const bool Refused = std::find(C.Refuse.begin(), C.Refuse.end(), F) != C.Refuse.end();
      const auto Calls = FaceCalls(Refused, C.EndResult == -1);
      Want.insert(Want.end(), Calls.begin(), Calls.end());
    }
    EXPECT_EQ(Rec.Names(), Want);
    for (const TRecordedCall& Call : Rec.Calls) {
      if (Call.Name == "qdBeginMakeShape") {
        // The body's rows and scale, and few loops.
        EXPECT_EQ(Call.Start.AxisX.X, 1);
        EXPECT_EQ(Call.Start.AxisY.Y, 1);
        EXPECT_EQ(Call.Start.AxisZ.Z, 1);
        EXPECT_EQ(Call.Start.Offset.X, 5);
        EXPECT_EQ(Call.Start.Offset.Z, 7);
        EXPECT_EQ(Call.Start.Scale, 2);
        EXPECT_EQ(Call.Start.ManyLoops, 0);
      }
      if (Call.Name == "qdEndMakeShape") {
        // A refused surface abandons its shape with a record of zeros;
        // the others finish with the request's words.
        const bool Abandon = Call.ZeroFinish;
        EXPECT_EQ(Abandon, Call.Finish.Word9 == nullptr);
      }
    }
    std::size_t Zero = 0;
    for (const TRecordedCall& Call : Rec.Calls) Zero += Call.Name == "qdEndMakeShape" && Call.ZeroFinish;
    EXPECT_EQ(Zero, C.Refuse.size());
    // Freed contexts are marked so.
    for (const TqdBrepFace* F : *S->GetFaces()) EXPECT_EQ(F->MeshContext.Initialized, C.EndResult == -1 ? 0 : 1);
    EXPECT_EQ(S->GetFaces()->size(), 6 - C.Refuse.size());
  }
}

TEST(MeshWalk, AFaceWithMoreThanFiftyLoopsSaysSo) {
  TSatSolid S;
  const int32_t F = S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  for (int32_t K = 0; K < 51; ++K) {
    const int32_t A = S.AddVertex({double(K), 0, 0}), B = S.AddVertex({K + 0.5, 0, 0}), C = S.AddVertex({double(K), 1, 0});
    S.AddPolygonLoop(F, {A, B, C});
  }
  TRecordingModule Rec;
  const TQuorvexModuleScope Scope(Rec.Module());
  TqdConverterRef Doc = NewSolidDocument();
  AddSolid(Doc.Get(), S.Sat());
  int32_t Seen = 0;
  for (const TRecordedCall& Call : Rec.Calls)
    if (Call.Name == "qdBeginMakeShape") {
      EXPECT_EQ(Call.Start.ManyLoops, 1);
      ++Seen;
    }
  EXPECT_EQ(Seen, 1);
}

TEST(MeshWalk, ASecondBuildReportsTheKeptMeshesOnly) {
  TRecordingModule Rec;
  const TQuorvexModuleScope Scope(Rec.Module());
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  Rec.Calls.clear();
  TqdCreatorEntityBase Creator(Doc.Get(), S);
  TqdMeshSource Source{};
  Source.SegmentCallback1 = Source.SegmentCallback2 = &EmitSegment;
  Source.UserData2 = &Creator;
  Rec.Segments = {{{0, 0, 0}, {1, 0, 0}}};
  S->CreateMesh(Source, 0.001);
  std::vector<std::string> Want;
  for (int F = 0; F < 6; ++F) {
    Want.push_back("qdInitParser");
    Want.push_back("qdEndMakeShape");
  }
  EXPECT_EQ(Rec.Names(), Want);
  // The faces reported again get blocks of their own as on the first build.
  EXPECT_EQ(S->GetFaces()->size(), 6u);
  // A request for one face reports that face alone.
  Rec.Calls.clear();
  Source.Mode = 1;
  Source.FaceIndex = 4;
  S->CreateMesh(Source, 0.001);
  EXPECT_EQ(Rec.Names(), (std::vector<std::string>{"qdInitParser", "qdEndMakeShape"}));
  Source.FaceIndex = 99;  // none such: nothing
  Rec.Calls.clear();
  S->CreateMesh(Source, 0.001);
  EXPECT_TRUE(Rec.Calls.empty());
}

TEST(MeshWalk, SegmentsMergeIntoPolylinesAndUnusableOnesAreDropped) {
  const TqdMeshPoint A{0, 0, 0}, B{1, 0, 0}, C{1, 1, 0}, D{0, 1, 0};
  const double Nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* Name;
    std::vector<std::pair<TqdMeshPoint, TqdMeshPoint>> Segments;
    std::size_t Lines, Polylines, Points;
  };
  const TCase Cases[] = {
      {"a chain", {{A, B}, {B, C}, {C, D}}, 0, 1, 4},
      {"a gap of 2e-9 starts a new line", {{A, B}, {{1, 2e-9, 0}, C}}, 2, 0, 4},
      {"a gap of 5e-10 does not", {{A, B}, {{1, 5e-10, 0}, C}}, 0, 1, 3},
      {"two chains", {{A, B}, {B, C}, {D, A}}, 1, 1, 5},
      {"not a number", {{{Nan, 0, 0}, B}, {A, {0, INFINITY, 0}}}, 0, 0, 0},
      {"both ends far", {{{1e10, 0, 0}, {0, 0, -2e10}}}, 0, 0, 0},
      {"one end far", {{{1e10, 0, 0}, A}}, 1, 0, 2},
  };
  for (const TCase& Cs : Cases) {
    SCOPED_TRACE(Cs.Name);
    TRecordingModule Rec;
    Rec.Segments = Cs.Segments;
    const TQuorvexModuleScope Scope(Rec.Module());
    TqdConverterRef Doc = NewSolidDocument();
    TSatSolid S;
    S.AddFace(TSatSolid::Sphere({0, 0, 0}, 1, {1, 0, 0}, {0, 0, 1}));
    auto* E = AddSolid(Doc.Get(), S.Sat());
    const TBlockCensus Cn = CensusOf(*E);
    EXPECT_EQ(Cn.Lines, Cs.Lines);
    EXPECT_EQ(Cn.Polylines, Cs.Polylines);
    EXPECT_EQ(Cn.Polylines3D, Cs.Polylines);  // a merged chain is a 3-D polyline
    EXPECT_EQ(Cn.Points.size(), Cs.Points);
    // Without a segment the face's group, block and insert go.
    EXPECT_EQ(Cn.FaceGroups, Cs.Points > 0 ? 1u : 0u);
    EXPECT_EQ(Cn.Blocks, Cs.Points > 0 ? 3u : 1u);
  }
}

TEST(MeshWalk, BlocksAreNamedPerDocumentAndEmptyOnesGo) {
  std::vector<std::string> First;
  for (int Run = 0; Run < 2; ++Run) {
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
    const TBlockCensus C = CensusOf(*S);
    EXPECT_EQ(C.Blocks, 8u);  // model, shell, six faces
    if (Run == 0) {
      First = C.BlockNames;
      EXPECT_EQ(First.front(), "qdBrepBlock_0000000001");
    } else {
      EXPECT_EQ(C.BlockNames, First);
    }
    // Every block is in BLOCKS and loaded.
    for (const std::string& N : C.BlockNames) {
      TqdDXFBlock* B = Doc->BlockByName(N);
      ASSERT_NE(B, nullptr);
      EXPECT_TRUE(B->IsLoaded());
    }
  }
  // A drawing that has a block of such a name keeps it; the solid's block
  // takes the next number.
  TqdConverterRef Doc = NewSolidDocument();
  auto Own = std::make_unique<TqdDXFBlock>();
  Own->SetName("qdBrepBlock_0000000001");
  TqdDXFBlock* Mine = Own.get();
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Own));
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  EXPECT_EQ(Doc->BlockByName("qdBrepBlock_0000000001"), Mine);
  EXPECT_EQ(CensusOf(*S).BlockNames.front(), "qdBrepBlock_0000000002");
  // All faces refused: the model block's insert stays, empty; no shell
  // block is left in the drawing.
  TRecordingModule Rec;
  Rec.RefuseSurface = {0, 1, 2, 3, 4, 5};
  const TQuorvexModuleScope Scope(Rec.Module());
  const int32_t Before = Doc->GetTableCount(tiBlocks);
  auto* Failed = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  ASSERT_EQ(Failed->GetCount(), 1);
  const auto* Model = static_cast<const TqdDXFInsert*>(Failed->GetEntity(0));
  ASSERT_NE(Model->GetBlock(), nullptr);
  EXPECT_EQ(Model->GetBlock()->GetCount(), 0);
  EXPECT_EQ(Doc->GetTableCount(tiBlocks), Before + 1);
}

// ---------------------------------------------------------------- wireframe

std::vector<std::vector<const TqdDXFEntity*>> LoopsOf(const TqdDXFEntity& E) {
  std::vector<std::vector<const TqdDXFEntity*>> L;
  for (int32_t I = 0; I < E.GetCount(); ++I) {
    const TqdDXFEntity* X = E.GetEntity(I);
    if (X->GetClassInfo().Name == std::string("TqdDXFEntity"))
      L.emplace_back();
    else if (!L.empty())
      L.back().push_back(X);
  }
  return L;
}

TEST(Wireframe, LoopsOfLinesRunHeadToTailWherePlaced) {
  TqdConverterRef Doc = NewSolidDocument();
  const TqdQuorvexThreadOff Off;
  auto* S = AddSolid(Doc.Get(), PlacedBox().Sat());
  const auto Loops = LoopsOf(*S);
  ASSERT_EQ(Loops.size(), 6u);
  for (const auto& L : Loops) {
    ASSERT_EQ(L.size(), 4u);
    for (std::size_t I = 0; I < 4; ++I) {
      ASSERT_EQ(L[I]->GetEntType(), ceLine);
      const auto* A = static_cast<const TqdDXFLine*>(L[I]);
      const auto* B = static_cast<const TqdDXFLine*>(L[(I + 1) % 4]);
      // A reversed coedge's line runs from its edge's end to its start.
      EXPECT_TRUE(IsEqualFPointEps(A->GetPoint1(), B->GetPoint(), 1e-12));
      // Placed by the body: the box [0,1]x[0,2]x[0,3] scaled by 2 at (5,6,7).
      for (const TFPoint& P : {A->GetPoint(), A->GetPoint1()}) {
        EXPECT_TRUE(P.X == 5 || P.X == 7);
        EXPECT_TRUE(P.Y == 6 || P.Y == 10);
        EXPECT_TRUE(P.Z == 7 || P.Z == 13);
      }
    }
  }
}

TEST(Wireframe, ARegionGetsItsEllipsesEvenWithTheLibrary) {
  // A disc of radius 3 at (1, 2, 0).
  TSatSolid Disc;
  const int32_t E = Disc.CircleEdge({1, 2, 0}, {0, 0, 1}, {4, 2, 0});
  Disc.AddLoop(Disc.AddFace(TSatSolid::Plane({1, 2, 0}, {0, 0, 1}, {1, 0, 0})), {{E, false}});
  ASSERT_TRUE(QuorvexAvailable());
  TqdConverterRef Doc = NewSolidDocument();
  auto* R = AddSolid<TqdDXFRegion>(Doc.Get(), Disc.Sat());
  ASSERT_EQ(R->GetCount(), 2);
  EXPECT_EQ(R->GetEntity(0)->GetEntType(), ceNone);
  ASSERT_EQ(R->GetEntity(1)->GetEntType(), ceEllipse);
  const auto* El = static_cast<const TqdDXFEllipse*>(R->GetEntity(1));
  EXPECT_EQ(El->GetPoint().X, 1);
  EXPECT_EQ(El->GetPoint().Y, 2);
  EXPECT_EQ(El->GetRadPt().X, 3);
  EXPECT_EQ(El->GetRatio(), 1);
  EXPECT_NEAR(El->GetStartAngle(), 0, 1e-9);
  EXPECT_NEAR(El->GetEndAngle(), 360, 1e-9);
  // The region leaves the thread's meshing as it found it; a 3D solid of
  // the same data is meshed.
  EXPECT_FALSE(IsQuorvexDisabledInThread());
  {
    const TqdQuorvexThreadOff Off;
    AddSolid<TqdDXFRegion>(Doc.Get(), Disc.Sat());
    EXPECT_TRUE(IsQuorvexDisabledInThread());
  }
  auto* Solid = AddSolid(Doc.Get(), Disc.Sat());
  EXPECT_EQ(CensusOf(*Solid).FaceGroups, 1u);
}

TEST(Wireframe, HalfCircleAnglesByRelease) {
  // A half circle from (0, 3) to (0, -3) through (-3, 0): parameters 90 to
  // 270; newer releases read their angles the other way round.
  TSatSolid H;
  const int32_t A = H.AddVertex({0, 3, 0}), B = H.AddVertex({0, -3, 0});
  const int32_t Arc = H.CurveEdge(A, B, TSatSolid::Ellipse({0, 0, 0}, {0, 0, 1}, {3, 0, 0}, 1), M_PI / 2, 3 * M_PI / 2);
  const int32_t Chord = H.StraightEdge(B, A);
  H.AddLoop(H.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0})), {{Arc, false}, {Chord, true}});
  struct TCase {
    TqdDWGVersion Release;
    uint8_t SourceVersion;
    double Start, End;
  };
  const TCase Cases[] = {{acR2000, 0, 90, 270}, {acR2004, 0, 270, 450}, {acR2013, 0, 270, 450}, {acR2004, 1, 90, 270}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.Release));
    TqdConverterRef Doc = NewSolidDocument();
    Doc->GetHeadVars()->Version = C.Release;
    auto* R = AddSolid<TqdDXFRegion>(Doc.Get(), H.Sat(), C.SourceVersion);
    const TqdDXFEllipse* El = nullptr;
    for (int32_t I = 0; I < R->GetCount(); ++I)
      if (R->GetEntity(I)->GetEntType() == ceEllipse) El = static_cast<const TqdDXFEllipse*>(R->GetEntity(I));
    ASSERT_NE(El, nullptr);
    EXPECT_NEAR(El->GetStartAngle(), C.Start, 1e-9);
    EXPECT_NEAR(El->GetEndAngle(), C.End, 1e-9);
  }
}

TEST(Wireframe, SplinesAreRationalOnlyWithAWeightForEveryPoint) {
  const std::vector<TFPoint> Quad{{4, 0, 0}, {2, 3, 0}, {0, 0, 0}};
  const std::vector<TFPoint> Cubic{{4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 0, 0}};
  struct TCase {
    const char* Name;
    std::string Curve;
    int32_t Degree, Points;
    bool Rational;
  };
  const TCase Cases[] = {
      {"degree 2 without weights", TSatSolid::ExactCurve(2, {{0, 2}, {1, 2}}, Quad, {}), 2, 3, false},
      {"degree 2 with weights", TSatSolid::ExactCurve(2, {{0, 2}, {1, 2}}, Quad, {1, 0.5, 1}), 2, 3, true},
      {"degree 3 with weights", TSatSolid::ExactCurve(3, {{0, 3}, {1, 3}}, Cubic, {1, 2, 2, 1}), 3, 4, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSatSolid S;
    const int32_t A = S.AddVertex({0, 0, 0}), B = S.AddVertex({4, 0, 0});
    const int32_t Line = S.StraightEdge(A, B);
    const int32_t Curve = S.CurveEdge(B, A, C.Curve, 0, 1);
    S.AddLoop(S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0})), {{Line, false}, {Curve, false}});
    TqdConverterRef Doc = NewSolidDocument();
    // Without the drawing reader's format flag, a point of an exact curve
    // is followed by no extra number.
    auto* R = new TqdDXFRegion();
    R->FormatFlag = 0;
    R->Separator = ' ';
    R->SetSATData(S.Sat());
    R->IsPlainText = 1;
    R->RecordsSplit = 1;
    Doc->GetCurrentBlock()->AddEntity(std::unique_ptr<TqdDXFEntity>(R));
    Doc->Loads(R);
    ASSERT_EQ(R->GetCount(), 3);
    ASSERT_EQ(R->GetEntity(2)->GetEntType(), ceSpline);
    const auto* Sp = static_cast<const TqdDXFSpline*>(R->GetEntity(2));
    EXPECT_EQ(Sp->GetDegree(), C.Degree);
    ASSERT_EQ(Sp->GetControlCount(), C.Points);
    EXPECT_EQ(Sp->IsRational(), C.Rational);
    EXPECT_EQ(Sp->GetWeightCount(), C.Rational ? C.Points : 0);
    // The end knots once more than the record lists them: a clamped curve.
    EXPECT_EQ(Sp->GetKnotCount(), C.Points + C.Degree + 1);
    EXPECT_TRUE(IsEqualFPointEps(Sp->GetControlPoint(0), {4, 0, 0}, 0));
  }
}

}  // namespace
}  // namespace qd
