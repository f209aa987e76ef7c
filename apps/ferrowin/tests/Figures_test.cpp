// Figure records, their geometry routines and the white-rectangle pass.
#include <gtest/gtest.h>

#include <cmath>

#include "FerrowinTestSupport.h"

namespace qd {
namespace {

using test::ReadGroups;
using test::SaveText;
using test::TGroups;

// The groups of the ENTITIES section.
TGroups Entities(TqdPyxmore& E) {
  // Every test below goes through ReadGroups here, so a malformed save fails it as well.
  // Collecting starts after the (2, ENTITIES) pair and stops at the first (0, ENDSEC), and both
  // markers are left out.
  const TGroups G = ReadGroups(SaveText(E));
  TGroups R;
  bool In = false;
  for (size_t i = 0; i < G.size(); ++i) {
    if (G[i].first == 2 && G[i].second == "ENTITIES") In = true;
    else if (In && G[i] == std::make_pair(0, std::string("ENDSEC"))) break;
    else if (In) R.push_back(G[i]);
  }
  return R;
}

// Returns the values of one code in file order, so a test checks count and order at once; Types
// applies it to code 0, the entity names.
std::vector<std::string> Values(const TGroups& G, int Code) {
  std::vector<std::string> R;
  for (auto& [C, V] : G)
    if (C == Code) R.push_back(V);
  return R;
}

std::vector<std::string> Types(const TGroups& G) { return Values(G, 0); }

TqdPointList Line(int N) {
  TqdPointList P;
  // The points zigzag along x: N = 4 gives (0,0), (1,1), (2,0), (3,1).
  for (int i = 0; i < N; ++i) P.push_back({double(i), double(i % 2), 0});
  return P;
}

TEST(FerrowinFigures, PolyBeziersOfEveryCount) {
  struct TCase {
    int Points;
    std::string Type;
    std::vector<std::string> Knots;
    std::vector<std::string> Counts;  // 72, 73 of a spline
  };
  // Counts of the form 3k+1 (4, 7, 13) are expected as one SPLINE of k segments with 4k control
  // points, with code 72 as the knot count, 73 as the control point count and each knot value
  // repeated four times. Counts of 1, 2 and 5 stay an LWPOLYLINE whose code 90 is the vertex
  // count.
  const std::vector<TCase> Cases = {
      {1, "LWPOLYLINE", {}, {}},
      {2, "LWPOLYLINE", {}, {}},
      {4, "SPLINE", {"0", "0", "0", "0", "1", "1", "1", "1"}, {"8", "4"}},
      {5, "LWPOLYLINE", {}, {}},
      {7, "SPLINE", {"0", "0", "0", "0", "0.125", "0.125", "0.125", "0.125", "1", "1", "1", "1"}, {"12", "8"}},
      {13, "SPLINE", {"0", "0", "0", "0", "0.0625", "0.0625", "0.0625", "0.0625", "0.125", "0.125", "0.125", "0.125",
                      "0.1875", "0.1875", "0.1875", "0.1875", "1", "1", "1", "1"}, {"20", "16"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Points);
    TqdPyxmore E;
    TPyxmoreData D;
    D.Boundaries = {Line(C.Points)};
    D.Count = 1;
    E.AddPolyBezier(D, 0);
    const TGroups G = Entities(E);
    ASSERT_EQ(Types(G), std::vector<std::string>{C.Type});
    if (C.Type == "SPLINE") {
      EXPECT_EQ(Values(G, 40), C.Knots);
      EXPECT_EQ(Values(G, 72), std::vector<std::string>{C.Counts[0]});
      EXPECT_EQ(Values(G, 73), std::vector<std::string>{C.Counts[1]});
      EXPECT_EQ(Values(G, 10).size(), std::stoul(C.Counts[1]));
    } else {
      EXPECT_EQ(Values(G, 90), std::vector<std::string>{std::to_string(C.Points)});
    }
  }
}

TEST(FerrowinFigures, BezierAsPolylineSamplesTheCurve) {
  TqdPyxmore E;
  E.BezierAsPolyline = true;
  TPyxmoreData D;
  D.Boundaries = {{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}};
  E.AddPolyBezier(D, 0);
  const TGroups G = Entities(E);
  const auto T = Types(G);
  ASSERT_GE(T.size(), 4u);
  EXPECT_EQ(T.front(), "POLYLINE");
  EXPECT_EQ(T.back(), "SEQEND");
  // X[0] is the POLYLINE's own point, so the first vertex is X[1].
  const auto X = Values(G, 10), Y = Values(G, 20);
  // First and last control points, and the curve's middle at (5, 7.5).
  EXPECT_EQ(X[1], "0");
  EXPECT_EQ(X.back(), "10");
  bool Middle = false;
  // For these control points x(t) = 30t² − 20t³, which is 5 only at t = 0.5, where y = 0.375·10 +
  // 0.375·10 = 7.5. The sampling must therefore hit t = 0.5 exactly for the equality on x to hold.
  for (size_t i = 0; i < X.size(); ++i) Middle |= std::stod(X[i]) == 5 && std::fabs(std::stod(Y[i]) - 7.5) < 1e-9;
  EXPECT_TRUE(Middle);
}

TEST(FerrowinFigures, HatchBoundariesAndPatterns) {
  {
    TqdPyxmore E;
    TPyxmoreData D;
    D.FillKind = 2;
    // The first boundary repeats its start point and the second has only two points; the checks
    // below need the repeat dropped and the short boundary discarded.
    D.Boundaries = {{{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 10, 0}}, {{0, 0, 0}, {1, 1, 0}}};
    E.AddHatch(D);
    const auto* H = static_cast<TqdExpDXFHatch*>(E.Figures[0].get());
    ASSERT_EQ(H->BoundaryCount, 1);
    EXPECT_EQ(H->Boundaries[0].size(), 3u);  // A, B, C
    const TGroups G = Entities(E);
    // These are hatch codes: 91 boundary paths, 78 pattern lines, 53 angle, 43 base x, 45 and 46
    // offset, 79 dash items. FillKind 2 is expected to give one undashed pattern line with a y
    // offset of 15.
    EXPECT_EQ(Values(G, 91), std::vector<std::string>{"1"});
    EXPECT_EQ(Values(G, 78), std::vector<std::string>{"1"});
    EXPECT_EQ(Values(G, 53), std::vector<std::string>{"0"});
    EXPECT_EQ(Values(G, 43), std::vector<std::string>{"0"});
    EXPECT_EQ(Values(G, 45), std::vector<std::string>{"0"});
    EXPECT_EQ(Values(G, 46), std::vector<std::string>{"15"});
    EXPECT_EQ(Values(G, 79), std::vector<std::string>{"0"});
  }
  {
    // Bezier boundaries: 4 points a spline edge, 5 points a polygon.
    TqdPyxmore E;
    TPyxmoreData D;
    D.OutlineKind = 1;
    D.Boundaries = {Line(4), Line(5)};
    E.AddHatch(D);
    const TGroups G = Entities(E);
    EXPECT_EQ(Values(G, 91), std::vector<std::string>{"2"});
    // Code 72 is an edge type here: one 4 for the spline edge, then five 1s for the five line
    // edges of the polygon; code 97 appears once per boundary path.
    EXPECT_EQ(Values(G, 72), (std::vector<std::string>{"4", "1", "1", "1", "1", "1"}));
    EXPECT_EQ(Values(G, 97).size(), 2u);
  }
  {
    // Nothing kept: nothing written.
    TqdPyxmore E;
    TPyxmoreData D;
    D.Boundaries = {Line(2)};
    E.AddHatch(D);
    // A two-point boundary is dropped, and a hatch with no boundary left writes nothing.
    EXPECT_TRUE(Entities(E).empty());
  }
}

TEST(FerrowinFigures, TextAlignment) {
  struct TCase {
    uint8_t H, V;
    std::vector<std::string> G72, G73, G11;
  };
  // Each case is (H, V, expected 72, 73, 11). The default (0, 0) writes none of them; 1 and 2 give
  // 72 alone, 6 gives 73 = 1 alone and 8 gives both. Whenever one is written, code 11 comes too:
  // Point1.X (5), except for V = 3, where it is Point2.X (7).
  const std::vector<TCase> Cases = {
      {0, 0, {}, {}, {}},
      {1, 0, {"1"}, {}, {"5"}},
      {2, 0, {"2"}, {}, {"5"}},
      {6, 0, {}, {"1"}, {"5"}},
      {8, 0, {"2"}, {"1"}, {"5"}},
      {0, 3, {}, {"3"}, {"7"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.H) * 10 + C.V);
    TqdPyxmore E;
    TPyxmoreData D;
    D.Name = "T";
    D.TextHeight = 2;
    D.Point1 = {5, 1, 0};
    D.Point2 = {7, 3, 0};
    D.HAlign = C.H;
    D.VAlign = C.V;
    E.AddText(D);
    const TGroups G = Entities(E);
    EXPECT_EQ(Values(G, 72), C.G72);
    EXPECT_EQ(Values(G, 73), C.G73);
    EXPECT_EQ(Values(G, 11), C.G11);
    // With no rotation or style set, codes 50 and 7 are not written.
    EXPECT_TRUE(Values(G, 50).empty());
    EXPECT_TRUE(Values(G, 7).empty());
  }
}

TEST(FerrowinFigures, ExplodeAndOutlines) {
  TPyxmoreData D;
  D.Boundaries = {Line(3)};
  TqdExpDXFPolyline Open(D, 0);
  TqdFigureList Lines;
  Open.Explode(Lines);
  EXPECT_EQ(Lines.size(), 2u);
  D.Flags = 1;
  TqdExpDXFPolyline Closed(D, 0);
  Lines.clear();
  Closed.Explode(Lines);
  // The closed polyline adds the segment back to its first point, so 3 points give 3 lines instead
  // of 2.
  EXPECT_EQ(Lines.size(), 3u);

  // A full circle gives 31 lines; a rotated ellipse stays on its own curve.
  TPyxmoreData C;
  C.Radius = 10;
  C.EndAngle = 360;
  Lines.clear();
  TqdExpDXFEllipse(C, false).Explode(Lines);
  EXPECT_EQ(Lines.size(), 31u);
  C.Point2 = {6, 8, 0};  // major axis of length 10 at 53.13 degrees
  C.Radius = 0.5f;
  Lines.clear();
  TqdExpDXFEllipse Ellipse(C, true);
  Ellipse.Explode(Lines);
  const double Ux = 0.6, Uy = 0.8;
  for (auto& L : Lines) {
    const TFPoint P = L->Data.Point1;
    // Each exploded point is turned into the ellipse's own axes by the unit major direction (0.6,
    // 0.8). It must then lie on x²/10² + y²/5² = 1, since the minor half axis is 10 × 0.5.
    const double A = P.X * Ux + P.Y * Uy, B = -P.X * Uy + P.Y * Ux;
    EXPECT_NEAR(A * A / 100 + B * B / 25, 1.0, 1e-9);
  }
  TqdPointList Outline;
  Ellipse.GetOutlinePoints(Outline);
  EXPECT_EQ(Outline.size(), 49u);
  for (const TFPoint& P : Outline) {
    const double A = P.X * Ux + P.Y * Uy, B = -P.X * Uy + P.Y * Ux;
    EXPECT_NEAR(A * A / 100 + B * B / 25, 1.0, 1e-9);
  }
  // An elliptic arc explodes on its own ellipse, from the end of the major
  // axis to the end of the minor one.
  C.OutlineKind = 1;
  C.StartAngle = 0;
  // An end angle of π/2 is a quarter turn from the major axis end (6, 8) to the minor axis end
  // 5·(−0.8, 0.6) = (−4, 3).
  C.EndAngle = static_cast<float>(M_PI / 2);
  Lines.clear();
  TqdExpDXFArc(C).Explode(Lines);
  ASSERT_FALSE(Lines.empty());
  EXPECT_NEAR(Lines.front()->Data.Point1.X, 6, 1e-6);
  EXPECT_NEAR(Lines.front()->Data.Point1.Y, 8, 1e-6);
  EXPECT_NEAR(Lines.back()->Data.Point2.X, -4, 1e-6);
  EXPECT_NEAR(Lines.back()->Data.Point2.Y, 3, 1e-6);
  // The box of the rotated ellipse: half widths sqrt(36 + 16), sqrt(64 + 9).
  EXPECT_TRUE(Ellipse.IntersectsRect(MakeRect(7, 0, 9, 1)));
  EXPECT_FALSE(Ellipse.IntersectsRect(MakeRect(9, -10, 12, 10)));
}

TEST(FerrowinFigures, ArcRangesAndOutlines) {
  struct TCase {
    double S, E, WantS, WantE;
  };
  // Angles go in as degrees and come out as radians. From 270 to 90 becomes −90 to 90, an end
  // below its start gains 360 (90 to 0 becomes 90 to 360), and 720 drops whole turns to 0.
  const TCase Cases[] = {{0, 90, 0, 90}, {-90, 90, -90, 90}, {270, 90, -90, 90}, {90, 0, 90, 360}, {720, 10, 0, 10}};
  for (const TCase& C : Cases) {
    double S = C.S, E = C.E;
    NormalizeArcRange(S, E);
    EXPECT_NEAR(S, C.WantS * M_PI / 180, 1e-12) << C.S << " " << C.E;
    EXPECT_NEAR(E, C.WantE * M_PI / 180, 1e-12) << C.S << " " << C.E;
  }
  TPyxmoreData A;
  A.Radius = 2;
  A.StartAngle = 0;
  A.EndAngle = 90;
  TqdPointList P;
  TqdExpDXFArc(A).GetOutlinePoints(P);
  ASSERT_EQ(P.size(), 49u);
  EXPECT_NEAR(P.front().X, 2, 1e-12);
  EXPECT_NEAR(P.back().Y, 2, 1e-12);
}

TEST(FerrowinFigures, CutSegmentByRect) {
  const TRect R = MakeRect(0, 0, 10, 10);
  struct TCase {
    TFPoint A, B;
    std::vector<std::pair<TFPoint, TFPoint>> Pieces;
  };
  // Each case lists the pieces left outside the rectangle: a crossing segment keeps two, one
  // ending inside keeps one, one lying inside keeps none, and one passing by stays whole.
  const std::vector<TCase> Cases = {
      {{-5, 5, 0}, {15, 5, 0}, {{{-5, 5, 0}, {0, 5, 0}}, {{10, 5, 0}, {15, 5, 0}}}},
      {{-5, 5, 0}, {5, 5, 0}, {{{-5, 5, 0}, {0, 5, 0}}}},
      {{2, 2, 0}, {8, 8, 0}, {}},
      {{-5, 20, 0}, {15, 20, 0}, {{{-5, 20, 0}, {15, 20, 0}}}},
      {{5, -5, 0}, {5, 15, 0}, {{{5, -5, 0}, {5, 0, 0}}, {{5, 10, 0}, {5, 15, 0}}}},
  };
  for (const TCase& C : Cases) {
    std::vector<std::pair<TFPoint, TFPoint>> Out;
    CutSegmentByRect(C.A, C.B, R, Out);
    ASSERT_EQ(Out.size(), C.Pieces.size()) << C.A.X << "," << C.A.Y;
    for (size_t i = 0; i < Out.size(); ++i) {
      // The comparison is exact, so cut points must land on the edges themselves, such as (0, 5)
      // and (10, 5).
      EXPECT_EQ(Out[i].first.X, C.Pieces[i].first.X);
      EXPECT_EQ(Out[i].first.Y, C.Pieces[i].first.Y);
      EXPECT_EQ(Out[i].second.X, C.Pieces[i].second.X);
      EXPECT_EQ(Out[i].second.Y, C.Pieces[i].second.Y);
    }
  }
}

// A white solid rectangle cuts what lies under it and stays out of the file;
// what is drawn over it stays whole.
TEST(FerrowinFigures, WhitePassCutsWhatLiesUnder) {
  auto Draw = [](TqdPyxmore& E) {
    TPyxmoreData L;
    L.Point1 = {-10, 5, 0};
    L.Point2 = {20, 5, 0};
    E.AddLine(L);
    TPyxmoreData C;
    C.Point1 = {5, 5, 0};
    C.Radius = 3;
    C.EndAngle = 360;
    E.AddCircle(C);
    TPyxmoreData M;
    M.Name = "ABCDEFGHIJ";
    M.Point1 = {-5, 6, 0};
    M.TextWidth = 20;
    M.TextHeight = 2;
    E.AddMText(M);
    TPyxmoreData P;
    P.Boundaries = {{{-5, 2, 0}, {15, 2, 0}, {15, 8, 0}}};
    E.AddPolyline(P, 0);
  };
  auto White = [](TqdPyxmore& E) {
    TPyxmoreData W;
    // A white fill over the square 0..10 by 0..10; with ParseWhite it cuts what was added before
    // it and is itself left out of the file.
    W.Color = 0xFFFFFF;
    W.Boundaries = {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}};
    E.AddHatch(W);
  };
  TqdPyxmore Under;
  Under.ParseWhite = true;
  Draw(Under);
  White(Under);
  const TGroups G = Entities(Under);
  // Line: two pieces; circle: all 31 pieces inside, none kept; MTEXT (from
  // -5 to 15): the quarter left of the rectangle and the quarter right of
  // it; polyline:
  // its first segment cut in two, its second outside.
  EXPECT_EQ(Types(G), (std::vector<std::string>{"LINE", "LINE", "MTEXT", "MTEXT", "LINE", "LINE", "LINE"}));
  // Each outer piece spans 5 of the 20 units, a quarter of the ten characters, and keeps two of
  // them.
  EXPECT_EQ(Values(G, 1), (std::vector<std::string>{"AB", "IJ"}));
  EXPECT_EQ(Values(G, 10)[2], "-5");
  // The right MTEXT starts at the rectangle's edge, x = 10, while the left keeps its start at −5;
  // the two LINE entities before them take indices 0 and 1.
  EXPECT_EQ(Values(G, 10)[3], "10");

  TqdPyxmore Over;
  Over.ParseWhite = true;
  White(Over);
  Draw(Over);
  // Added first, the white rectangle has nothing under it: later figures stay whole, and the hatch
  // still does not appear.
  EXPECT_EQ(Types(Entities(Over)), (std::vector<std::string>{"LINE", "CIRCLE", "MTEXT", "LWPOLYLINE"}));
}

TEST(FerrowinFigures, MTextTrimmedAtNinetyDegreesByTopAndBottom) {
  TPyxmoreData M;
  M.Name = "ABCDEFGHIJ";
  M.Point1 = {5, -5, 0};
  M.Rotation = 90;
  M.TextWidth = 20;
  M.TextHeight = 2;
  TqdExpDXFMText Text(M);
  const TRect R = MakeRect(0, 0, 10, 10);
  ASSERT_TRUE(Text.IntersectsRect(R));
  TqdFigureList Parts;
  Text.TrimByRect(R, Parts);
  ASSERT_EQ(Parts.size(), 2u);
  // From -5 to 15 upwards: a quarter below the rectangle, a quarter above.
  EXPECT_EQ(Parts[0]->Data.Name, "AB");
  EXPECT_EQ(Parts[1]->Data.Name, "IJ");
  // The upper piece starts at the rectangle's top, y = 10, on the text's unchanged x.
  EXPECT_DOUBLE_EQ(Parts[1]->Data.Point1.Y, 10);
  EXPECT_DOUBLE_EQ(Parts[1]->Data.Point1.X, 5);
}

}  // namespace
}  // namespace qd
