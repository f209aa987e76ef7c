// Multilines and multiline styles: element offsets, joints and end caps
// against hand-computed points, dashes from vertex parameters, fills, boxes,
// copies, and the repairs of vertices read with missing or broken data.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction.h"
#include "document/support/DocumentTestSupport.h"

namespace qd {
namespace {

// Parameters are stored in single precision.
constexpr double Tol = 1e-5;
const double R2 = std::sqrt(2.0);

void ExpectPoint(const TFPoint& Actual, const TFPoint& Expected, double T = Tol) {
  EXPECT_NEAR(Actual.X, Expected.X, T);
  EXPECT_NEAR(Actual.Y, Expected.Y, T);
  EXPECT_NEAR(Actual.Z, Expected.Z, T);
}

void ExpectPoints(const std::vector<TFPoint>& Actual, const std::vector<TFPoint>& Expected) {
  ASSERT_EQ(Actual.size(), Expected.size());
  for (std::size_t I = 0; I < Actual.size(); ++I) {
    SCOPED_TRACE("point " + std::to_string(I));
    ExpectPoint(Actual[I], Expected[I]);
  }
}

using test::NewDocument;

// A style in Doc's MLINESTYLES table with elements at the given offsets.
TqdMLineStyle* AddStyle(TqdDXFConverter* Doc, const std::string& Name, const std::vector<double>& Offsets) {
  auto* S = dynamic_cast<TqdMLineStyle*>(Doc->FindOrAddTableItem(Name, tiMLineStyles));
  EXPECT_NE(S, nullptr);
  if (S == nullptr) return nullptr;
  for (double O : Offsets) S->AddEntry(DefaultColorCAD, nullptr, O);
  return S;
}

// The vertex points of the polyline children of the multiline's block, one
// list per polyline, in block order (fill polygons are skipped).
std::vector<std::vector<TFPoint>> Runs(const TqdCADMLine& M) {
  std::vector<std::vector<TFPoint>> R;
  const TqdDXFBlock* B = M.GetPrivateBlock();
  for (int32_t I = 0; I < B->GetCount(); ++I) {
    const auto* P = dynamic_cast<const TqdDXFPolyline*>(B->GetEntity(I));
    if (P == nullptr) continue;
    std::vector<TFPoint> Pts;
    for (const TqdDXFVertex* V : P->GetVertices()) Pts.push_back(V->GetPoint());
    R.push_back(Pts);
  }
  return R;
}

// A vertex with its parameters given per element.
TqdMVertex* AddVertex(TqdCADMLine& M, const TFPoint& Pos, const TFPoint& Dir, const TFPoint& Miter,
                      const std::vector<std::vector<float>>& Params) {
  auto* V = new TqdMVertex();
  V->SetPosition(Pos);
  V->SetDirection(Dir);
  V->SetMiter(Miter);
  for (const auto& L : Params) {
    V->NewElement();
    for (float F : L) V->AddParam(F);
  }
  V->PadLastElement();
  EXPECT_GE(M.AddEntity(V), 0);
  return V;
}

// ---------------------------------------------------------------- geometry from points

TEST(MLineGeometry, ElementsFollowTheRunWithMiteredJointsAndSquareCaps) {
  // Style: elements at +0.5 (left of the run) and -0.5.  Expected points
  // are the elements' corners worked out by hand: at a joint the
  // intersection of the two offset lines, at an open end the point square
  // to the segment.
  const std::vector<TFPoint> L{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  const std::vector<TFPoint> Bend{{0, 0, 0}, {10, 0, 0}, {20, 10, 0}};
  // A closed square given with repeated points (zero-length segments).
  const std::vector<TFPoint> Square{{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  // A run that turns back on itself.
  const std::vector<TFPoint> Hairpin{{0, 0, 0}, {10, 0, 0}, {0, 0, 0}};
  struct Case {
    const char* Name;
    const std::vector<TFPoint>* Points;
    bool Closed;
    uint8_t Justification;
    double Scale;
    std::vector<TFPoint> Upper, Lower;  // elements +0.5 and -0.5
    TFRect Box;
  };
  const Case Cases[] = {
      {"zero, 1", &L, false, TqdCADMLine::JustZero, 1,
       {{0, 0.5, 0}, {9.5, 0.5, 0}, {9.5, 10, 0}},
       {{0, -0.5, 0}, {10.5, -0.5, 0}, {10.5, 10, 0}},
       TFRect{{0, 10, 0}, {10.5, -0.5, 0}}},
      {"top, 1", &L, false, TqdCADMLine::JustTop, 1,
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
       {{0, -1, 0}, {11, -1, 0}, {11, 10, 0}},
       TFRect{{0, 10, 0}, {11, -1, 0}}},
      {"bottom, 1", &L, false, TqdCADMLine::JustBottom, 1,
       {{0, 1, 0}, {9, 1, 0}, {9, 10, 0}},
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
       TFRect{{0, 10, 0}, {10, 0, 0}}},
      {"zero, 2", &L, false, TqdCADMLine::JustZero, 2,
       {{0, 1, 0}, {9, 1, 0}, {9, 10, 0}},
       {{0, -1, 0}, {11, -1, 0}, {11, 10, 0}},
       TFRect{{0, 10, 0}, {11, -1, 0}}},
      {"bottom, 2", &L, false, TqdCADMLine::JustBottom, 2,
       {{0, 2, 0}, {8, 2, 0}, {8, 10, 0}},
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
       TFRect{{0, 10, 0}, {10, 0, 0}}},
      // A negative scale turns the elements over the justification line.
      {"top, -1", &L, false, TqdCADMLine::JustTop, -1,
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}},
       {{0, 1, 0}, {9, 1, 0}, {9, 10, 0}},
       TFRect{{0, 10, 0}, {10, 0, 0}}},
      // A 45-degree turn: the joint lies where y = +-1 meets the offset
      // lines of the second segment, x - y = 10 -+ sqrt 2.
      {"zero, 2, 45 degrees", &Bend, false, TqdCADMLine::JustZero, 2,
       {{0, 1, 0}, {11 - R2, 1, 0}, {20 - 1 / R2, 10 + 1 / R2, 0}},
       {{0, -1, 0}, {9 + R2, -1, 0}, {20 + 1 / R2, 10 - 1 / R2, 0}},
       TFRect{{0, 10 + 1 / R2, 0}, {20 + 1 / R2, -1, 0}}},
      {"closed square", &Square, true, TqdCADMLine::JustZero, 1,
       {{0.5, 0.5, 0}, {9.5, 0.5, 0}, {9.5, 9.5, 0}, {0.5, 9.5, 0}},
       {{-0.5, -0.5, 0}, {10.5, -0.5, 0}, {10.5, 10.5, 0}, {-0.5, 10.5, 0}},
       TFRect{{-0.5, 10.5, 0}, {10.5, -0.5, 0}}},
      // The turn-back joint takes the square miter of the leaving segment.
      {"hairpin", &Hairpin, false, TqdCADMLine::JustZero, 1,
       {{0, 0.5, 0}, {10, -0.5, 0}, {0, -0.5, 0}},
       {{0, -0.5, 0}, {10, 0.5, 0}, {0, 0.5, 0}},
       TFRect{{0, 0.5, 0}, {10, -0.5, 0}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdConverterRef Doc = NewDocument();
    TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, -0.5});
    TqdCADMLine M;
    M.SetStyle(S);
    M.SetClosed(C.Closed);
    M.SetJustification(C.Justification);
    M.SetScale(C.Scale);
    M.GenerateVertices(*C.Points);
    EXPECT_EQ(M.GetCount(), static_cast<int32_t>(C.Upper.size()));
    ExpectPoint(M.GetStartPoint(), (*C.Points)[0]);
    Doc->Loads(&M);

    const auto R = Runs(M);
    ASSERT_EQ(R.size(), 2u);
    {
      SCOPED_TRACE("upper");
      ExpectPoints(R[0], C.Upper);
    }
    {
      SCOPED_TRACE("lower");
      ExpectPoints(R[1], C.Lower);
    }
    for (int32_t I = 0; I < M.GetPrivateBlock()->GetCount(); ++I) {
      const auto* P = static_cast<const TqdDXFPolyline*>(M.GetPrivateBlock()->GetEntity(I));
      EXPECT_EQ(P->IsClosed(), C.Closed);
      EXPECT_TRUE(P->GetIs3D());
    }
    const TFRect B = M.GetBox();
    EXPECT_NEAR(B.Left(), C.Box.Left(), Tol);
    EXPECT_NEAR(B.Right(), C.Box.Right(), Tol);
    EXPECT_NEAR(B.Top(), C.Box.Top(), Tol);
    EXPECT_NEAR(B.Bottom(), C.Box.Bottom(), Tol);
  }
}

TEST(MLineGeometry, GeneratedVerticesCarryUnitDirectionsMitersAndOneParameterPairPerElement) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, 0, -0.5});
  TqdCADMLine M;
  M.SetStyle(S);
  M.SetJustification(TqdCADMLine::JustZero);
  const std::vector<TFPoint> Pts{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  M.GenerateVertices(Pts);
  ASSERT_EQ(M.GetCount(), 3);
  // The last vertex of an open run keeps the direction of the segment that
  // reaches it.
  ExpectPoint(M.GetVertex(0)->GetDirection(), {1, 0, 0});
  ExpectPoint(M.GetVertex(1)->GetDirection(), {0, 1, 0});
  ExpectPoint(M.GetVertex(2)->GetDirection(), {0, 1, 0});
  ExpectPoint(M.GetVertex(0)->GetMiter(), {0, 1, 0});
  ExpectPoint(M.GetVertex(1)->GetMiter(), {-1 / R2, 1 / R2, 0});
  ExpectPoint(M.GetVertex(2)->GetMiter(), {-1, 0, 0});
  for (int32_t K = 0; K < 3; ++K) {
    const TqdMVertex* V = M.GetVertex(K);
    ASSERT_EQ(V->GetElementCount(), 3);
    for (int32_t E = 0; E < 3; ++E) {
      EXPECT_EQ(V->GetParamCount(E), 2);
      EXPECT_EQ(V->GetParam(E, 1), 0.0);
    }
    // The joint's miter is longer by 1 / cos 45.
    const double F = K == 1 ? R2 : 1.0;
    EXPECT_NEAR(V->GetParam(0, 0), 0.5 * F, Tol);
    EXPECT_NEAR(V->GetParam(1, 0), 0.0, Tol);
    EXPECT_NEAR(V->GetParam(2, 0), -0.5 * F, Tol);
  }

  // Without style the vertices carry no parameters; a single point gives
  // one vertex with a usable direction.
  TqdCADMLine Bare;
  Bare.GenerateVertices(std::vector<TFPoint>{{3, 4, 0}, {3, 4, 0}});
  ASSERT_EQ(Bare.GetCount(), 1);
  EXPECT_EQ(Bare.GetVertex(0)->GetElementCount(), 0);
  EXPECT_GT(VectorLength(Bare.GetVertex(0)->GetDirection()), 0.5);
  Bare.GenerateVertices(std::vector<TFPoint>{});
  EXPECT_EQ(Bare.GetCount(), 0);
}

// ---------------------------------------------------------------- geometry from vertex parameters

TEST(MLineGeometry, VertexParametersGiveOffsetsAndDashes) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, -0.5});
  TqdCADMLine M;
  M.SetStyle(S);
  // The miter is not square at the middle vertex: the element's point lies
  // at Position + parameter 0 x Miter whatever the direction.
  AddVertex(M, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0.5f, 0}, {-0.5f, 0}});
  AddVertex(M, {10, 0, 0}, {1, 0, 0}, {0.6f, 0.8f, 0}, {{0.5f, 0, 1, 2}, {-0.5f, 0}});
  AddVertex(M, {20, 0, 0}, {1, 0, 0}, {0, 1, 0}, {{0.5f, 0}, {-0.5f, 0}});
  Doc->Loads(&M);
  const auto R = Runs(M);
  // The first element is cut after the dash (0, 1) at the middle vertex:
  // the gap runs from 1 to 2 along the direction.
  ASSERT_EQ(R.size(), 3u);
  ExpectPoints(R[0], {{0, 0.5, 0}, {10.3, 0.4, 0}, {11.3, 0.4, 0}});
  ExpectPoints(R[1], {{12.3, 0.4, 0}, {20, 0.5, 0}});
  ExpectPoints(R[2], {{0, -0.5, 0}, {9.7, -0.4, 0}, {20, -0.5, 0}});

  // The block entities are drawn BYBLOCK where they say so: the multiline
  // itself becomes colour and line type BYBLOCK.
  EXPECT_EQ(M.GetColorCAD(), ColorCADByBlock);
  ASSERT_NE(M.GetLineType(), nullptr);
  EXPECT_EQ(M.GetLineType()->GetName(), "BYBLOCK");
}

TEST(MLineGeometry, ElementPolylinesTakeTheElementsAndTheMultilinesSettings) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {});
  TqdDXFLineType* Dashed = dynamic_cast<TqdDXFLineType*>(Doc->FindOrAddTableItem("DASHED", tiLTypes));
  ASSERT_NE(Dashed, nullptr);
  S->AddEntry(TqdColorCAD{0, 1, {}}, Dashed, 1);
  S->AddEntry(TqdColorCAD{1, 0x00FF00, {}}, nullptr, -1);
  TqdCADMLine M;
  M.SetStyle(S);
  M.SetLayer(Doc->LayerByName("WALLS"));
  M.SetLineTypeScale(3);
  M.SetLineWeight(0.35);
  M.GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {5, 0, 0}});
  Doc->Loads(&M);
  ASSERT_EQ(M.GetPrivateBlock()->GetCount(), 2);
  const auto* P0 = static_cast<const TqdDXFPolyline*>(M.GetPrivateBlock()->GetEntity(0));
  const auto* P1 = static_cast<const TqdDXFPolyline*>(M.GetPrivateBlock()->GetEntity(1));
  EXPECT_EQ(P0->GetColorCAD(), (TqdColorCAD{0, 1, {}}));
  EXPECT_EQ(P0->GetLineType(), Dashed);
  EXPECT_EQ(P1->GetColorCAD(), (TqdColorCAD{1, 0x00FF00, {}}));
  for (const auto* P : {P0, P1}) {
    EXPECT_EQ(P->GetLayer()->GetName(), "WALLS");
    EXPECT_EQ(P->GetLineTypeScale(), 3.0);
    EXPECT_EQ(P->GetLineWeight(), 0.35);
    EXPECT_TRUE(P->GetContinuousLineType());
  }
}

TEST(MLineGeometry, BrokenVertexDataGivesSafeGeometry) {
  // Vertices as a damaged file may deliver them.  Each case has one
  // element at offset 1 and checks the element's points.
  const TFPoint Zero{0, 0, 0};
  const double NaN = std::nan("");
  struct Case {
    const char* Name;
    std::vector<std::pair<TFPoint, TFPoint>> DirMiter;  // per vertex at x = 0, 10
    std::vector<std::vector<std::vector<float>>> Params;
    std::vector<TFPoint> Expected;
  };
  const Case Cases[] = {
      // A miter of length 0 would put the element onto the vertices: the
      // square miter of the direction stands in.
      {"zero miter", {{{1, 0, 0}, Zero}, {{1, 0, 0}, Zero}}, {{{1, 0}}, {{1, 0}}}, {{0, 1, 0}, {10, 1, 0}}},
      {"miter not a number", {{{1, 0, 0}, {NaN, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}}, {{{1, 0}}, {{1, 0}}},
       {{0, 1, 0}, {10, 1, 0}}},
      // Direction and miter both missing: the direction of the segment
      // between the positions.
      {"zero direction and miter", {{Zero, Zero}, {Zero, Zero}}, {{{1, 0, 2, 3}}, {{1, 0}}},
       {{0, 1, 0}, {2, 1, 0}, {3, 1, 0}, {10, 1, 0}}},
      // A vertex without a list for the element, and one with an empty
      // list, contribute nothing.
      {"missing element lists", {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}}, {{}, {{1, 0}}}, {{10, 1, 0}}},
      {"empty element list", {{{1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}}, {{{}}, {{1, 0}}}, {{10, 1, 0}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdConverterRef Doc = NewDocument();
    TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {1});
    TqdCADMLine M;
    M.SetStyle(S);
    for (std::size_t K = 0; K < C.DirMiter.size(); ++K) {
      auto* V = new TqdMVertex();
      V->SetPosition(TFPoint{10.0 * double(K), 0, 0});
      V->SetDirection(C.DirMiter[K].first);
      V->SetMiter(C.DirMiter[K].second);
      for (const auto& L : C.Params[K]) {
        V->NewElement();
        for (float F : L) V->AddParam(F);
      }
      ASSERT_GE(M.AddEntity(V), 0);
    }
    Doc->Loads(&M);
    std::vector<TFPoint> All;
    for (const auto& Run : Runs(M)) All.insert(All.end(), Run.begin(), Run.end());
    ExpectPoints(All, C.Expected);
  }
}

TEST(MLineGeometry, TheExtrusionDoesNotMoveTheWorldVertices) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {1});
  TqdCADMLine M;
  M.SetStyle(S);
  M.SetExtrusion(TFPoint{0, 0, -1});
  AddVertex(M, {2, 3, 0}, {1, 0, 0}, {0, 1, 0}, {{1, 0}});
  AddVertex(M, {6, 3, 0}, {1, 0, 0}, {0, 1, 0}, {{1, 0}});
  Doc->Loads(&M);
  const TFRect B = M.GetBox();
  EXPECT_NEAR(B.Left(), 2, Tol);
  EXPECT_NEAR(B.Right(), 6, Tol);
  EXPECT_NEAR(B.Top(), 4, Tol);
  EXPECT_NEAR(B.Bottom(), 4, Tol);
  ExpectPoint(TransformFPoint(TFPoint{6, 4, 0}, M.GetMatrix()), {6, 4, 0});
  // The stored extrusion is kept for the writers and handed to the lines.
  ExpectPoint(M.GetExtrusion(), {0, 0, -1});
  ExpectPoint(M.GetPrivateBlock()->GetEntity(0)->GetExtrusion(), {0, 0, -1});
}

// ---------------------------------------------------------------- fill

TEST(MLineFill, AFilledStyleAddsTheOutlineAlongTheOuterAndBackAlongTheInnerElement) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, 0, -1});
  S->SetFlags(TqdMLineStyle::FlagFill);
  S->SetColorCAD(TqdColorCAD{0, 3, {}});
  TqdCADMLine M;
  M.SetStyle(S);
  M.SetJustification(TqdCADMLine::JustZero);
  M.GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  Doc->Loads(&M);

  const std::vector<TF2DPoint> Expected{{0, 0.5}, {9.5, 0.5}, {9.5, 10}, {11, 10}, {11, -1}, {0, -1}};
  std::vector<TF2DPoint> Outline;
  M.GetFillOutline(Outline);
  ASSERT_EQ(Outline.size(), Expected.size());

  TqdDXFBlock* B = M.GetPrivateBlock();
  ASSERT_EQ(B->GetCount(), 4);
  auto* Fill = dynamic_cast<TqdCADPolyPolygon*>(B->GetEntity(0));
  ASSERT_NE(Fill, nullptr);
  EXPECT_EQ(Fill->GetColorCAD(), (TqdColorCAD{0, 3, {}}));
  ASSERT_EQ(Fill->GetBoundaryCount(), 1);
  const TF2DPointList* L = Fill->GetBoundary(0);
  ASSERT_NE(L, nullptr);
  // The polygon may close itself by repeating its first point.
  ASSERT_GE(L->GetCount(), 6);
  for (std::size_t I = 0; I < Expected.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_NEAR(Outline[I].X, Expected[I].X, Tol);
    EXPECT_NEAR(Outline[I].Y, Expected[I].Y, Tol);
    EXPECT_NEAR(L->GetPoint(int32_t(I)).X, Expected[I].X, Tol);
    EXPECT_NEAR(L->GetPoint(int32_t(I)).Y, Expected[I].Y, Tol);
  }
  const TFRect Box = M.GetBox();
  EXPECT_NEAR(Box.Left(), 0, Tol);
  EXPECT_NEAR(Box.Right(), 11, Tol);
  EXPECT_NEAR(Box.Bottom(), -1, Tol);

  // Without the fill flag there is no polygon.
  S->SetFlags(0);
  Doc->Loads(&M);
  EXPECT_EQ(B->GetCount(), 3);
  for (int32_t I = 0; I < B->GetCount(); ++I) EXPECT_EQ(B->GetEntity(I)->GetEntType(), cePolyline);
}

// ---------------------------------------------------------------- lifecycle

TEST(MLineLifecycle, WithoutStyleLoadedKeepsTheFormerContent) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, -0.5});
  TqdCADMLine M;
  M.SetStyle(S);
  M.GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {4, 0, 0}});
  Doc->Loads(&M);
  ASSERT_EQ(M.GetPrivateBlock()->GetCount(), 2);
  // Loading again rebuilds, it does not add.
  Doc->Loads(&M);
  EXPECT_EQ(M.GetPrivateBlock()->GetCount(), 2);
  M.SetStyle(nullptr);
  M.GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}});
  Doc->Loads(&M);
  const auto R = Runs(M);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[0].size(), 2u);
}

TEST(MLineLifecycle, ACopyHasItsOwnBlockAndVertices) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "S", {0.5, -0.5});
  auto Source = std::make_unique<TqdCADMLine>();
  Source->SetStyle(S);
  Source->SetClosed(true);
  Source->SetJustification(TqdCADMLine::JustBottom);
  Source->SetScale(2.5);
  Source->GenerateVertices(std::vector<TFPoint>{{1, 1, 0}, {5, 1, 0}, {5, 5, 0}});
  Doc->Loads(Source.get());

  TqdCADMLine Copy;
  Copy.AssignEntity(Source.get());
  EXPECT_EQ(Copy.GetStyle(), S);
  EXPECT_TRUE(Copy.IsClosed());
  EXPECT_EQ(Copy.GetJustification(), TqdCADMLine::JustBottom);
  EXPECT_EQ(Copy.GetScale(), 2.5);
  ExpectPoint(Copy.GetStartPoint(), {1, 1, 0});
  EXPECT_EQ(Copy.GetBlock(), Copy.GetPrivateBlock());
  EXPECT_NE(Copy.GetPrivateBlock(), Source->GetPrivateBlock());
  ASSERT_EQ(Copy.GetCount(), 3);
  for (int32_t K = 0; K < 3; ++K) {
    EXPECT_NE(Copy.GetVertex(K), Source->GetVertex(K));
    EXPECT_EQ(Copy.GetVertex(K)->GetParam(0, 0), Source->GetVertex(K)->GetParam(0, 0));
  }
  // Changing the copy's parameters leaves the source's alone.
  Copy.GetVertex(0)->AddParam(7.0f);
  EXPECT_EQ(Source->GetVertex(0)->GetParamCount(1), 2);
  Doc->Loads(&Copy);
  EXPECT_EQ(Runs(Copy).size(), 2u);
  EXPECT_EQ(Runs(*Source).size(), 2u);
  // The source goes first: the copy's block and walk stay intact.
  Source.reset();
  EXPECT_EQ(Runs(Copy).size(), 2u);
  int32_t Lines = 0;
  Copy.Iterate(Doc.Get(), [&](TqdDXFEntity* E) {
    if (E->GetEntType() == cePolyline) ++Lines;
    return int32_t(1);
  }, TqdEntityProc());
  EXPECT_EQ(Lines, 2);

  // Copying onto itself keeps everything.
  Copy.AssignEntity(&Copy);
  EXPECT_EQ(Copy.GetCount(), 3);
}

TEST(MLineLifecycle, TheChildrenAreVerticesOnlyAndTheBlockCannotBeReplaced) {
  TqdConverterRef Doc = NewDocument();
  TqdCADMLine M;
  TqdDXFLine Line;
  EXPECT_FALSE(M.InsertEntity(0, &Line));
  auto* V = new TqdMVertex();
  EXPECT_FALSE(M.InsertEntity(1, V));
  ASSERT_TRUE(M.InsertEntity(0, V));
  EXPECT_EQ(M.GetEntity(0), V);
  EXPECT_EQ(M.IndexOfEntity(V), 0);
  M.SetEntity(0, &Line);
  EXPECT_EQ(M.GetEntity(0), V);
  EXPECT_EQ(M.DeleteEntity(0), V);
  EXPECT_EQ(M.GetCount(), 0);
  delete V;

  // The property list has the justification instead of block name, angle
  // and scale; a block name does not take the private block away.
  TqdListAutoDeleted* L = M.GetProperties();
  bool HasJust = false;
  for (TqdObject* P : *L) {
    EXPECT_FALSE(P->IsClass(TqdBlockName::StaticClassInfo()));
    EXPECT_FALSE(P->IsClass(TqdAngle::StaticClassInfo()));
    EXPECT_FALSE(P->IsClass(TqdScale::StaticClassInfo()));
    if (P->IsClass(TqdJustification::StaticClassInfo())) HasJust = true;
  }
  EXPECT_TRUE(HasJust);
  auto* Other = new TqdDXFBlock();
  Other->SetName("OTHER");
  ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(Other), 0);
  M.SetConverter(Doc.Get());
  auto Name = TqdBlockName::CreateValue(std::string("OTHER"));
  EXPECT_FALSE(M.SetProperty(Name.get()));
  EXPECT_EQ(M.GetBlock(), M.GetPrivateBlock());
  auto Just = TqdJustification::CreateValue(int32_t(2));
  EXPECT_TRUE(M.SetProperty(Just.get()));
  EXPECT_EQ(M.GetJustification(), 2);
  EXPECT_EQ(M.GetDescription(), "MLINE");
  EXPECT_EQ(M.GetEntType(), ceMLine);
}

// ---------------------------------------------------------------- vertices and styles

TEST(MLineVertex, ElementListsArePaddedAndCopiedDeeply) {
  TqdMVertex V;
  V.AddParam(4.0f);  // without NewElement a list is started
  EXPECT_EQ(V.GetElementCount(), 1);
  V.NewElement();  // pads (4) to (4, 0)
  V.AddParam(1.5f);
  V.AddParam(2.5f);
  V.AddParam(3.5f);
  V.NewElement();
  V.PadLastElement();  // an empty list becomes (0, 0)
  ASSERT_EQ(V.GetElementCount(), 3);
  EXPECT_EQ(V.GetParamCount(0), 2);
  EXPECT_EQ(V.GetParam(0, 0), 4.0);
  EXPECT_EQ(V.GetParam(0, 1), 0.0);
  EXPECT_EQ(V.GetParamCount(1), 3);
  EXPECT_EQ(V.GetParam(1, 2), 3.5);
  EXPECT_EQ(V.GetParamCount(2), 2);
  // Outside the lists: nothing, no fault.
  EXPECT_EQ(V.GetParamCount(3), 0);
  EXPECT_EQ(V.GetParam(1, 3), 0.0);
  EXPECT_EQ(V.GetParam(-1, 0), 0.0);

  V.SetPosition({1, 2, 3});
  V.SetDirection({0, 1, 0});
  V.SetMiter({-1, 0, 0});
  TqdMVertex C;
  C.AddParam(9.0f);
  C.AssignEntity(&V);
  ExpectPoint(C.GetPosition(), {1, 2, 3});
  ExpectPoint(C.GetDirection(), {0, 1, 0});
  ExpectPoint(C.GetMiter(), {-1, 0, 0});
  ASSERT_EQ(C.GetElementCount(), 3);
  C.AddParam(8.0f);
  EXPECT_EQ(C.GetParamCount(2), 3);
  EXPECT_EQ(V.GetParamCount(2), 2);
}

TEST(MLineStyle, EntriesAreAddedInsertedAndCopied) {
  TqdConverterRef Doc = NewDocument();
  TqdMLineStyle* S = AddStyle(Doc.Get(), "Walls", {});
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(Doc->GetTable(tiMLineStyles)->FindEntByName("WALLS"), S);
  TqdDXFLineType* ByBlock = Doc->LineTypeByName("BYBLOCK");
  TqdMLineEntry* A = S->AddEntry(TqdColorCAD{0, 5, {}}, ByBlock, 0.25);
  EXPECT_EQ(A->GetOffset(), 0.25);
  EXPECT_EQ(A->GetColorCAD(), (TqdColorCAD{0, 5, {}}));
  EXPECT_EQ(A->GetLineType(), ByBlock);
  auto* B = new TqdMLineEntry();
  B->SetOffset(-2);
  EXPECT_TRUE(S->InsertEntity(0, B));
  TqdDXFLine NotAnEntry;
  EXPECT_FALSE(S->InsertEntity(0, &NotAnEntry));
  auto Outside = std::make_unique<TqdMLineEntry>();
  EXPECT_FALSE(S->InsertEntity(5, Outside.get()));
  ASSERT_EQ(S->GetCount(), 2);
  EXPECT_EQ(S->GetEntry(0), B);
  EXPECT_EQ(S->GetEntry(1), A);
  EXPECT_EQ(S->GetEntry(2), nullptr);
  EXPECT_EQ(S->GetEntity(0), nullptr);  // entries are reached through GetEntry
  EXPECT_EQ(S->GetMaxOffset(), 0.25);
  EXPECT_EQ(S->GetMinOffset(), -2.0);

  S->SetFlags(TqdMLineStyle::FlagFill);
  S->SetColorCAD(TqdColorCAD{0, 2, {}});
  TqdMLineStyle Copy;
  Copy.AddEntry(DefaultColorCAD, nullptr, 99);
  Copy.AssignEntity(S);
  EXPECT_EQ(Copy.GetName(), "Walls");
  EXPECT_EQ(Copy.GetFlags(), TqdMLineStyle::FlagFill);
  EXPECT_EQ(Copy.GetColorCAD(), (TqdColorCAD{0, 2, {}}));
  ASSERT_EQ(Copy.GetCount(), 2);
  EXPECT_NE(Copy.GetEntry(1), A);
  EXPECT_EQ(Copy.GetEntry(1)->GetOffset(), 0.25);
  EXPECT_EQ(Copy.GetEntry(1)->GetLineType(), ByBlock);
  EXPECT_EQ(Copy.GetEntry(0)->GetOffset(), -2.0);
}

TEST(MLineStyle, TheClassesAreFoundByTypeName) {
  InitializeDocumentClasses();
  EXPECT_EQ(FindEntityClass("mline"), &TqdCADMLine::StaticClassInfo());
  EXPECT_EQ(FindEntityClass(TqdObject::TypeNameOfClass(TqdMLineStyle::StaticClassInfo())),
            &TqdMLineStyle::StaticClassInfo());
  std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(TqdCADMLine::StaticClassInfo());
  EXPECT_EQ(E->GetEntType(), ceMLine);
}

}  // namespace
}  // namespace qd
