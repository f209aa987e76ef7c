// The SAT reader: records and header, format levels, references and their
// shift, chains that end or cycle, curves and surfaces, counts that promise
// more than the text holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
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

// The nodes of the entity's tree by level: lumps, shells, faces, loops,
// coedges.
using TTree = std::array<std::size_t, 5>;
TTree TreeOf(const TqdDXFACISEntity& E) {
  TTree N{};
  for (const auto& B : E.GetRoot()->GetBodies())
    for (const auto& Lump : B->GetChildren()) {
      ++N[0];
      for (const auto& Shell : Lump->GetChildren()) {
        ++N[1];
        for (const auto& Face : Shell->GetChildren()) {
          ++N[2];
          for (const auto& Loop : Face->GetChildren()) {
            ++N[3];
            N[4] += Loop->GetChildren().size();
          }
        }
      }
    }
  return N;
}

std::size_t CountFaces(const TqdDXFACISEntity& E) { return TreeOf(E)[2]; }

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

// Level-400 text as level 106 writes it: the senses of coedges, edges and
// surfaces as integers (1 reversed or reverse_v, 0 forward or forward_v);
// faces keep their words.
std::string AsLevel106(std::string Sat) {
  Sat.replace(0, 3, "106");
  for (const auto& [Word, Number] :
       {std::pair{" reversed $", " 1 $"}, std::pair{" forward $", " 0 $"}, std::pair{" forward #", " 0 #"},
        std::pair{" forward_v ", " 0 "}, std::pair{" reverse_v ", " 1 "}})
    for (std::size_t P; (P = Sat.find(Word)) != std::string::npos;)
      Sat.replace(P, std::string_view(Word).size(), Number);
  return Sat;
}

// The senses the reader found, in tree order: per face the plane's
// reverse_v, then per coedge its own sense and its edge's.
std::vector<int32_t> SensesOf(const TqdDXFACISEntity& E) {
  std::vector<int32_t> Out;
  for (const auto& B : E.GetRoot()->GetBodies())
    for (const auto& Lump : B->GetChildren())
      for (const auto& Shell : Lump->GetChildren())
        for (const auto& F : Shell->GetChildren()) {
          const auto& Face = static_cast<const TqdBrepFace&>(*F);
          const auto* Plane = dynamic_cast<const TqdBrepPlaneSurface*>(Face.Surface.get());
          Out.push_back(Plane != nullptr && Plane->ReverseV ? 1 : 0);
          for (const auto& Loop : F->GetChildren())
            for (const auto& C : Loop->GetChildren()) {
              Out.push_back(C->GetReversed());
              Out.push_back(C->GetChildren().empty() ? -1 : C->GetChildren()[0]->GetReversed());
            }
        }
  return Out;
}

TEST(SatReader, Level106WritesSensesAsIntegers) {
  std::string Level400 = BoxSolid(2, 3, 4).Sat(400);
  Level400.replace(Level400.find(" forward_v "), 11, " reverse_v ");
  const std::string Level106 = AsLevel106(Level400);
  ASSERT_EQ(Level106.find("reverse"), std::string::npos);
  TqdConverterRef Doc = NewSolidDocument();
  auto* Words = AddSolid(Doc.Get(), Level400);
  auto* Numbers = AddSolid(Doc.Get(), Level106);
  const std::vector<int32_t> Expected = SensesOf(*Words);
  ASSERT_EQ(std::count(Expected.begin(), Expected.end(), 1), 13);  // one plane, 12 coedges
  EXPECT_EQ(SensesOf(*Numbers), Expected);
  // From level 200 on a sense is a word: a 1 there says nothing.
  std::string Level400One = Level400;
  Level400One.replace(Level400One.find(" reverse_v "), 11, " 1 ");
  const std::vector<int32_t> One = SensesOf(*AddSolid(Doc.Get(), Level400One));
  EXPECT_EQ(std::count(One.begin(), One.end(), 1), 12);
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

// The records of SAT text, header and end line left out.
std::vector<std::string> RecordsOf(const std::string& Text) {
  std::vector<std::string> R;
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) {
    if (!L.empty() && L.back() == '\r') L.pop_back();
    R.push_back(L);
  }
  return {R.begin() + 3, R.end() - 1};
}

// The record with its reference N (counted from 0 after the kind) set to
// record Ref.
std::string WithRef(const std::string& Record, int32_t N, int32_t Ref) {
  std::size_t P = Record.find(' ');
  for (int32_t K = 0; K < N; ++K) P = Record.find(' ', P + 1);
  const std::size_t E = Record.find(' ', P + 1);
  return Record.substr(0, P + 1) + "$" + std::to_string(Ref) + Record.substr(E);
}

TEST(SatReader, ChainsEndAtSelfReferencesAndCycles) {
  // Records of the sphere: body 0, lump 1, transform 2, shell 3, face 4,
  // surface 5; records added get 6 on.  Of the half face: ... shell 3,
  // face 4, loop 5, coedges 6 and 7 (a ring), edges, curves, vertices,
  // points, surface 16; records added get 17 on.  Every chain's next is
  // reference 3 of its records.
  const std::vector<std::string> Sphere = SphereRecords();
  const std::vector<std::string> Half = RecordsOf(HalfFace(TSatSolid::Straight({4, 0, 0}, {-1, 0, 0})));
  ASSERT_EQ(Half.size(), 17u);
  ASSERT_EQ(Half[5].rfind("loop ", 0), 0u);
  ASSERT_EQ(Half[7].rfind("coedge ", 0), 0u);
  // Record Of names Ring[0] as the next of its chain; each further entry of
  // Ring is the next of a copy of Of added as the record Ring names before
  // it.
  struct TCase {
    const char* Name;
    const std::vector<std::string>& Base;
    std::size_t Of;
    std::vector<int32_t> Ring;
    TTree Tree;  // lumps, shells, faces, loops, coedges
  };
  const TCase Cases[] = {
      {"as written", Half, 0, {}, {1, 1, 1, 1, 2}},
      {"face naming itself as the next face", Sphere, 4, {4}, {1, 1, 1, 0, 0}},
      {"lumps naming each other", Sphere, 1, {6, 1}, {2, 2, 2, 0, 0}},
      {"shell naming itself as the next shell", Sphere, 3, {3}, {1, 1, 1, 0, 0}},
      {"shells naming each other", Sphere, 3, {6, 3}, {1, 2, 2, 0, 0}},
      {"three faces in a ring", Sphere, 4, {6, 7, 4}, {1, 1, 3, 0, 0}},
      {"loop naming itself as the next loop", Half, 5, {5}, {1, 1, 1, 1, 2}},
      {"loops naming each other", Half, 5, {17, 5}, {1, 1, 1, 2, 4}},
      // 6 -> 7 -> 17 -> 7 -> ...
      {"coedge ring that never comes back to its first coedge", Half, 7, {17, 7}, {1, 1, 1, 1, 3}},
      {"coedge naming itself after the first", Half, 7, {7}, {1, 1, 1, 1, 2}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> R = C.Base;
    for (std::size_t K = 0; K < C.Ring.size(); ++K) {
      if (K == 0) {
        R[C.Of] = WithRef(R[C.Of], 3, C.Ring[0]);
      } else {
        ASSERT_EQ(int32_t(R.size()), C.Ring[K - 1]);
        R.push_back(WithRef(R[C.Of], 3, C.Ring[K]));
      }
    }
    // Meshed and as a wireframe: the chains end the same way.
    for (bool Mesh : {true, false}) {
      SCOPED_TRACE(Mesh ? "meshed" : "wireframe");
      std::unique_ptr<TqdQuorvexThreadOff> Off;
      if (!Mesh) Off = std::make_unique<TqdQuorvexThreadOff>();
      TqdConverterRef Doc = NewSolidDocument();
      auto* S = AddSolid(Doc.Get(), Sat(R));
      ASSERT_EQ(S->GetRoot()->GetBodies().size(), 1u);
      EXPECT_EQ(TreeOf(*S), C.Tree);
    }
  }
}

TEST(SatReader, RecordsSharedByManyChainsStopAtTheReadBudget) {
  // A chain of Lumps lumps that all name one shell, whose chain holds Faces
  // faces on one sphere surface: followed in full, Lumps x Faces faces
  // (four million).  Records: body 0, transform 1, surface 2, the lumps
  // from 3, the shell, the faces.
  constexpr int32_t Lumps = 2000, Faces = 2000;
  constexpr int32_t Shell = 3 + Lumps;
  std::vector<std::string> R = {"body $-1 -1 $-1 $3 $-1 $1 #",
                                "transform $-1 -1 1 0 0 0 1 0 0 0 1 0 0 0 1 no_rotate no_reflect no_shear #",
                                "sphere-surface $-1 -1 $-1 0 0 0 4 1 0 0 0 0 1 forward_v I I I I #"};
  auto Ref = [](int32_t I) { return "$" + std::to_string(I); };
  // The shell (record At) and its faces after it.
  auto AddShell = [&](std::vector<std::string>& To, int32_t At) {
    To.push_back("shell $-1 -1 $-1 $-1 $-1 " + Ref(At + 1) + " $-1 $3 #");
    for (int32_t K = 0; K < Faces; ++K)
      To.push_back("face $-1 -1 $-1 " + Ref(K + 1 < Faces ? At + K + 2 : -1) + " $-1 " + Ref(At) +
                   " $-1 $2 forward single #");
  };
  // One lump with the shell is read whole: the faces alone do not spend
  // the budget.
  std::vector<std::string> One = R;
  One.push_back("lump $-1 -1 $-1 $-1 $4 $0 #");
  AddShell(One, 4);
  EXPECT_TRUE(ReadsWhole(Sat(One)));
  for (int32_t K = 0; K < Lumps; ++K)
    R.push_back("lump $-1 -1 $-1 " + Ref(K + 1 < Lumps ? 4 + K : -1) + " " + Ref(Shell) + " $0 #");
  AddShell(R, Shell);
  const std::string Text = Sat(R);
  EXPECT_FALSE(ReadsWhole(Text));
  const TqdQuorvexThreadOff Off;  // the faces read, not meshed
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), Text);
  const TTree T = TreeOf(*S);
  // More than one lump's faces were read before the budget ran out, far
  // fewer than all, and the tree stays within the size of the text.
  EXPECT_GT(T[2], std::size_t(Faces));
  EXPECT_LT(T[0], std::size_t(Lumps));
  EXPECT_LT(T[0] + T[1] + T[2], Text.size() / 4);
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
