// The SAT reader: records and header, format levels, references and their
// shift, chains that end or cycle, curves and surfaces, counts that promise
// more than the text holds.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv_curves.h"

namespace qd {
namespace {

using namespace qd::test;

// SAT text of a level-700 header and the records given.
std::string Sat(const std::vector<std::string>& Records, const std::string& Version = "700") {
  std::string T = Version + " 0 1 0 \r\n@8 TestTool @12 ACIS 32.0 NT @24 Tue Apr 26 10:25:44 2022 \r\n1 1e-06 1e-10 \r\n";
  for (const std::string& R : Records) T += R + "\r\n";
  return T + "End-of-ACIS-data \r\n";
}

const TqdBrepFace* FirstFace(const TqdDXFACISEntity& E) {
  const auto& B = E.GetRoot()->GetBodies();
  if (B.empty() || B[0]->GetChildren().empty()) return nullptr;
  const auto& Lump = *B[0]->GetChildren()[0];
  if (Lump.GetChildren().empty() || Lump.GetChildren()[0]->GetChildren().empty()) return nullptr;
  return static_cast<const TqdBrepFace*>(Lump.GetChildren()[0]->GetChildren()[0].get());
}

std::size_t CountFaces(const TqdDXFACISEntity& E) {
  std::size_t N = 0;
  for (const auto& B : E.GetRoot()->GetBodies())
    for (const auto& L : B->GetChildren())
      for (const auto& S : L->GetChildren()) N += S->GetChildren().size();
  return N;
}

// The sphere of radius 4 at the origin as the only face: records body,
// lump, transform, shell, face, surface.
std::vector<std::string> SphereRecords(int32_t Shift = 0) {
  auto R = [&](int32_t I) { return "$" + std::to_string(I >= 3 ? I + Shift : I); };
  return {"body $-1 -1 $-1 " + R(1) + " $-1 " + R(2) + " #",
          "lump $-1 -1 $-1 $-1 " + R(3) + " " + R(0) + " #",
          "transform $-1 -1 1 0 0 0 1 0 0 0 1 0 0 0 1 no_rotate no_reflect no_shear #",
          "shell $-1 -1 $-1 $-1 $-1 " + R(4) + " $-1 " + R(1) + " #",
          "face $-1 -1 $-1 $-1 $-1 " + R(3) + " $-1 " + R(5) + " forward single #",
          "sphere-surface $-1 -1 $-1 0 0 0 4 1 0 0 0 0 1 forward_v I I I I #"};
}

TEST(SatText, TokensAsTheReaderCountsThem) {
  struct TCase {
    const char* Text;
    int32_t N;
    const char* Token;
  };
  const TCase Cases[] = {
      {"a b c ", 1, "b"}, {"a b c ", 0, "a"}, {"a b c", 2, ""}, {"a b", 5, " "}, {"", 0, ""}, {" x ", 0, ""},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TqdSATParser::GetToken(C.Text, C.N, ' '), C.Token) << C.Text << " " << C.N;
}

TEST(SatReader, FormatLevelsAndHeaderFormsGiveTheSameBox) {
  const TSatSolid Box = BoxSolid(2, 3, 4);
  std::string Joined = Box.Sat();
  // The encoded form the drawing reader stores: separator 127, no line
  // breaks (records end at their terminator), the header running into the
  // body record.
  std::string Raw;
  for (char C : Joined)
    if (C != '\r' && C != '\n') Raw.push_back(C == ' ' ? char(127) : C);
  struct TCase {
    const char* Name;
    std::string Text;
    bool Encoded;
  };
  std::string Level400Header = Box.Sat(400);
  Level400Header.replace(0, 3, "700");  // records of level 400 under a header of 700
  std::string Level700Header = Box.Sat(700);
  Level700Header.replace(0, 3, "106");  // and the other way round
  const TCase Cases[] = {
      {"level 700", Box.Sat(700), false},
      {"level 700 with asmheader", Box.Sat(700, true), false},
      {"level 400", Box.Sat(400), false},
      {"level 400 records, header 700", Level400Header, false},
      {"level 700 records, header 106", Level700Header, false},
      {"encoded, header on the body's line", EncodeSATText(Raw), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = new TqdDXF3dSolid();
    if (C.Encoded) {
      S->SetSATData(C.Text);
      S->Separator = char(127);
    } else {
      S->SetSATData(C.Text);
      S->Separator = ' ';
      S->IsPlainText = 1;
    }
    Doc->GetCurrentBlock()->AddEntity(std::unique_ptr<TqdDXFEntity>(S));
    Doc->Loads(S);
    EXPECT_EQ(CountFaces(*S), 6u);
    const TMeshSummary M = SummarizeMesh(*S);
    EXPECT_EQ(M.Faces, 6u);
    EXPECT_EQ(M.OpenEdges, 0u);
    EXPECT_NEAR(M.Volume, 24, 24e-9);
  }
}

TEST(SatReader, ReferencesThatRunOneAheadAreShifted) {
  // Numbered as if a record stood before the shell that the text lacks:
  // the lump's shell reference names the face, which is no shell, so the
  // references from there on count one lower.
  for (int32_t Shift : {0, 1, 2}) {
    SCOPED_TRACE(Shift);
    std::vector<std::string> R = SphereRecords(std::min(Shift, 1));
    // The smallest reference there is, read while references are shifted.
    if (Shift == 2) R[1] = "lump $-1 -1 $-1 $-2147483648 $4 $0 #";
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), Sat(R));
    const TqdBrepFace* F = FirstFace(*S);
    ASSERT_NE(F, nullptr);
    ASSERT_TRUE(F->Surface);
    EXPECT_EQ(F->Surface->GetBrepKind(), bkSphere);
    EXPECT_NEAR(SummarizeMesh(*S).Volume, 4.0 / 3 * std::numbers::pi * 64, 0.01 * 4.0 / 3 * std::numbers::pi * 64);
  }
}

TEST(SatReader, AttributeRecordsSplitOverTwoLinesAreJoined) {
  std::vector<std::string> R = SphereRecords();
  // An attribute of the body, split after its name.
  R[0] = "body $6 -1 $-1 $1 $-1 $2 #";
  R.push_back("DXID-attrib $-1 -1 $-1 $-1");
  R.push_back("$0 1 2 3 #");
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = new TqdDXF3dSolid();
  S->SetSATData(Sat(R));
  S->Separator = ' ';
  S->IsPlainText = 1;  // RecordsSplit stays 0: attributes are joined
  Doc->GetCurrentBlock()->AddEntity(std::unique_ptr<TqdDXFEntity>(S));
  Doc->Loads(S);
  ASSERT_NE(FirstFace(*S), nullptr);
  EXPECT_TRUE(FirstFace(*S)->Surface);
}

TEST(SatReader, ChainsEndAtSelfReferencesAndCycles) {
  struct TCase {
    const char* Name;
    std::function<void(std::vector<std::string>&)> Edit;
    std::size_t Lumps, Faces;
  };
  const TCase Cases[] = {
      {"face naming itself as the next face",
       [](auto& R) { R[4] = "face $-1 -1 $-1 $4 $-1 $3 $-1 $5 forward single #"; }, 1, 1},
      {"lumps naming each other",
       [](auto& R) {
         R[1] = "lump $-1 -1 $-1 $6 $3 $0 #";
         R.push_back("lump $-1 -1 $-1 $1 $3 $0 #");
       },
       2, 2},
      {"shell naming itself as the next shell",
       [](auto& R) { R[3] = "shell $-1 -1 $-1 $3 $-1 $4 $-1 $1 #"; }, 1, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> R = SphereRecords();
    C.Edit(R);
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), Sat(R));
    ASSERT_EQ(S->GetRoot()->GetBodies().size(), 1u);
    EXPECT_EQ(S->GetRoot()->GetBodies()[0]->GetChildren().size(), C.Lumps);
    EXPECT_EQ(CountFaces(*S), C.Faces);
  }
}

// A planar face bounded by one straight edge and one other edge of the
// curve given, from (4, 0, 0) back to the origin.
std::string HalfFace(const std::string& Curve, bool Level700Params = true) {
  TSatSolid S;
  const int32_t A = S.AddVertex({0, 0, 0}), B = S.AddVertex({4, 0, 0});
  const int32_t Line = S.StraightEdge(A, B);
  const int32_t Arc = S.CurveEdge(B, A, Curve, 0, 1);
  const int32_t F = S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  S.AddLoop(F, {{Line, false}, {Arc, false}});
  return S.Sat(Level700Params ? 700 : 400);
}

const TqdBrepEdge* EdgeOf(const TqdBrepFace& F, std::size_t CoEdge) {
  const auto& Loop = *F.GetChildren().at(0);
  const auto& C = *Loop.GetChildren().at(CoEdge);
  return C.GetChildren().empty() ? nullptr : static_cast<const TqdBrepEdge*>(C.GetChildren()[0].get());
}

TEST(SatReader, CurvesIntervalsAndEdgeParameters) {
  const std::string Bezier = TSatSolid::ExactCurve(3, {{0, 3}, {1, 3}}, {{4, 0, 0}, {4, 2, 0}, {0, 2, 0}, {0, 0, 0}},
                                                   {1, 2, 2, 1});
  TqdConverterRef Doc = NewSolidDocument();
  {
    auto* S = AddSolid(Doc.Get(), HalfFace(Bezier));
    const TqdBrepFace* F = FirstFace(*S);
    ASSERT_NE(F, nullptr);
    EXPECT_TRUE(F->Surface);
    const TqdBrepEdge* Line = EdgeOf(*F, 0);
    ASSERT_NE(Line, nullptr);
    ASSERT_EQ(Line->Curve->GetBrepKind(), bkStraight);
    EXPECT_EQ(Line->Curve->Start, UnboundedStart);  // "I I"
    EXPECT_EQ(Line->Curve->End, UnboundedEnd);
    EXPECT_EQ(Line->EndParam, 4);  // level 700 edges carry their parameters
    const TqdBrepEdge* Curve = EdgeOf(*F, 1);
    ASSERT_EQ(Curve->Curve->GetBrepKind(), bkExactCurve);
    const TqdBrepBs3Curve& B = *static_cast<const TqdBrepExactCurve&>(*Curve->Curve).BSpline;
    EXPECT_EQ(B.Degree, 3);
    EXPECT_EQ(B.Closure, 0);
    EXPECT_EQ(B.Knots.GetCount(), 2);
    EXPECT_EQ(B.Multiplicities.GetItem(1), 3);
    ASSERT_EQ(B.ControlPoints.GetCount(), 4);
    EXPECT_EQ(B.ControlPoints.GetPoint(1).Y, 2);
    ASSERT_EQ(B.Weights.GetCount(), 4);
    EXPECT_EQ(B.Weights.GetItem(2), 2);
  }
  {
    // Older records carry no parameters; a bounded interval "F 0 F 10".
    std::string T = HalfFace(TSatSolid::Straight({4, 0, 0}, {-1, 0, 0}), false);
    const std::size_t P = T.find("straight-curve $-1 4 0 0 -1 0 0 I I #");
    ASSERT_NE(P, std::string::npos);
    T.replace(P, 37, "straight-curve $-1 4 0 0 -1 0 0 F 0 F 10 #");
    auto* S = AddSolid(Doc.Get(), T);
    const TqdBrepEdge* E = EdgeOf(*FirstFace(*S), 1);
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->StartParam, 0);
    EXPECT_EQ(E->EndParam, 0);
    EXPECT_EQ(E->Curve->Start, 0);
    EXPECT_EQ(E->Curve->End, 10);
  }
  {
    // A helix is not read: its face loses its surface.
    auto* S = AddSolid(Doc.Get(), HalfFace("helix $-1 -1 $-1 0 0 0 #"));
    EXPECT_FALSE(FirstFace(*S)->Surface);
    EXPECT_FALSE(EdgeOf(*FirstFace(*S), 1)->Curve);
  }
}

TEST(SatReader, CountsBeyondTheTextMakeTheCurveUnsupported) {
  auto Knots = [](const std::string& Values) {
    return "intcurve-curve $-1 -1 $-1 forward { exactcur nurbs 3 open " + Values +
           " 4 0 0 1 4 2 0 1 0 2 0 1 0 0 0 1 0 null_surface null_surface nullbs nullbs } I I #";
  };
  struct TCase {
    const char* Name;
    std::string Curve;
  };
  const TCase Cases[] = {
      {"knot count of two thousand million", Knots("2000000000 0 3 1 3")},
      {"negative multiplicity", Knots("2 0 -5 1 3")},
      {"negative degree", "intcurve-curve $-1 -1 $-1 forward { exactcur nubs -3 open 2 0 3 1 3 0 0 0 } I I #"},
      {"more points than the text holds", Knots("2 0 300 1 300")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (bool Mesh : {true, false}) {
      TqdConverterRef Doc = NewSolidDocument();
      std::unique_ptr<TqdQuorvexThreadOff> Off;
      if (!Mesh) Off = std::make_unique<TqdQuorvexThreadOff>();
      auto* S = AddSolid(Doc.Get(), HalfFace(C.Curve));
      const TqdBrepFace* F = FirstFace(*S);
      ASSERT_NE(F, nullptr);
      EXPECT_FALSE(F->Surface);
      EXPECT_FALSE(EdgeOf(*F, 1)->Curve);
      // The wireframe makes no spline of it either: a marker and the line.
      if (!Mesh) {
        EXPECT_EQ(S->GetCount(), 2);
      }
    }
  }
  // A spline surface promising more knots than the text holds.
  std::string T = BoxSolid(1, 1, 1).Sat();
  const std::string Spline = "spline-surface $-1 -1 $-1 forward { exactsur full nubs 1 1 open open none none "
                             "2000000000 2 0 1 1 1 0 1 1 1 0 0 0 } I I I I #";
  const std::size_t P = T.find("plane-surface");
  T.replace(P, T.find('#', P) + 1 - P, Spline);
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), T);
  EXPECT_FALSE(FirstFace(*S)->Surface);
  EXPECT_EQ(CensusOf(*S).FaceGroups, 5u);
}

TEST(SatReader, AVertexChainBackToItselfEndsQuietly) {
  std::string T = HalfFace(TSatSolid::Straight({4, 0, 0}, {-1, 0, 0}));
  // Each vertex names, where its point should be, the other vertex: a ring
  // that names no point.  The edge is read with both ends at the origin.
  const std::size_t V1 = T.find("vertex $-1 -1 $-1 ");
  const std::size_t End1 = T.find('#', V1);
  const std::size_t V2 = T.find("vertex $-1 -1 $-1 ", End1);
  ASSERT_NE(V2, std::string::npos);
  // Record numbers: count the lines before each vertex record.
  auto RecordOf = [&](std::size_t Pos) {
    return int32_t(std::count(T.begin(), T.begin() + std::ptrdiff_t(Pos), '\n')) - 3;
  };
  const std::string R1 = "vertex $-1 -1 $-1 $-1 $" + std::to_string(RecordOf(V2)) + " #";
  const std::string R2 = "vertex $-1 -1 $-1 $-1 $" + std::to_string(RecordOf(V1)) + " #";
  T.replace(V2, T.find('#', V2) + 1 - V2, R2);
  T.replace(V1, End1 + 1 - V1, R1);
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), T);
  const TqdBrepFace* F = FirstFace(*S);
  ASSERT_NE(F, nullptr);
  const TqdBrepEdge* E = EdgeOf(*F, 0);
  ASSERT_NE(E, nullptr);
  for (const TFPoint& P : {E->StartPoint, E->EndPoint}) {
    EXPECT_EQ(P.X, 0);
    EXPECT_EQ(P.Y, 0);
    EXPECT_EQ(P.Z, 0);
  }
  EXPECT_EQ(F->GetChildren()[0]->GetChildren().size(), 2u);
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

using namespace qd::test;

TEST(SatReader, ASweptSurfaceIsReadFromTheDataAfterItsSweep) {
  // The sweep's own data follows 25 tab-separated parts; a tab inside
  // braces belongs to its part.
  std::string Record = "spline-surface $-1 -1 $-1 forward { sweepsur ";
  for (int I = 1; I < 25; ++I) Record += I == 3 ? "\t{ a\tb } " : "\tp ";
  Record += "\tfull nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 0 0 1 1 0 1 0 1 1 1 1 1 0 } I I I I #";
  std::string T = BoxSolid(1, 1, 1).Sat();
  const std::string Top = TSatSolid::Plane({0, 0, 1}, {0, 0, 1}, {1, 0, 0});
  const std::size_t P = T.find(Top);
  ASSERT_NE(P, std::string::npos);
  T.replace(P, Top.size(), Record);
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), T);
  const auto& Shell = *S->GetRoot()->GetBodies()[0]->GetChildren()[0]->GetChildren()[0];
  const auto& Face = static_cast<const TqdBrepFace&>(*Shell.GetChildren()[1]);
  ASSERT_TRUE(Face.Surface);
  ASSERT_EQ(Face.Surface->GetBrepKind(), bkExactSplineSurface);
  const auto& Sp = static_cast<const TqdBrepExactSplineSurface&>(*Face.Surface);
  ASSERT_EQ(Sp.ControlPoints.GetCount(), 4);
  EXPECT_EQ(Sp.ControlPoints.GetPoint(3).Z, 1);
  EXPECT_EQ(Sp.U->Singularity, 0);
  // The mesh library takes no spline surface: five faces meshed.
  EXPECT_EQ(S->GetFaces()->size(), 5u);
}

}  // namespace
}  // namespace qd
