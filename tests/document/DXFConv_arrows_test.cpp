// Arrow-head blocks: the pieces each kind puts into a block, their BYBLOCK
// colour and weight, the loaded block's box, and an arrow shown by an insert.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "platform/Exception.h"
#include "document/DXFConv_arrows.h"

namespace qd {
namespace {

constexpr double Tol = 1e-8;
constexpr double F = 1.0 / 6.0;
constexpr double T = 0.57735027;  // tan 30 degrees

TqdConverterRef NewDocument() {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  return Doc;
}

// A block as the callers make it: created, named after the kind, in BLOCKS.
TqdDXFBlock* AddArrowBlock(TqdDXFConverter* Doc, TqdArrowKind Kind) {
  auto* B = new TqdDXFBlock();
  const bool Named = Kind >= 0 && Kind <= 20;
  B->SetName(Named ? std::string(ArrowBlockNames[std::size_t(Kind + 1)]) : "_ARROW" + std::to_string(int(Kind)));
  EXPECT_GE(Doc->GetTable(tiBlocks)->AddEntity(B), 0);
  return B;
}

void ExpectPointNear(const TFPoint& A, const TFPoint& B, const std::string& What) {
  EXPECT_NEAR(A.X, B.X, Tol) << What;
  EXPECT_NEAR(A.Y, B.Y, Tol) << What;
  EXPECT_NEAR(A.Z, B.Z, Tol) << What;
}

// ---------------------------------------------------------------- pieces

// One expected piece.  Line: P[0]-P[1].  Circle/arc: centre P[0], radius,
// angles.  Solid: P[0..3] as first to fourth corner.  Wide polyline: closed,
// vertices P[0] and P[1] with Bulge each, constant Width.
struct TExpectedPiece {
  TqdEntType Type;
  std::vector<TFPoint> P;
  double Radius = 0, StartAngle = 0, EndAngle = 0, Width = 0, Bulge = 0;
};

TExpectedPiece L(double X1, double Y1, double X2, double Y2) {
  return {ceLine, {{X1, Y1, 0}, {X2, Y2, 0}}};
}
TExpectedPiece C(double R) { return {ceCircle, {{0, 0, 0}}, R}; }
TExpectedPiece A(double X, double Y, double R, double S, double E) { return {ceArc, {{X, Y, 0}}, R, S, E}; }
TExpectedPiece S(TFPoint P0, TFPoint P1, TFPoint P2, TFPoint P3) { return {ceSolid, {P0, P1, P2, P3}}; }
TExpectedPiece W(double X1, double Y1, double X2, double Y2, double Width, double Bulge) {
  return {ceLWPolyline, {{X1, Y1, 0}, {X2, Y2, 0}}, 0, 0, 0, Width, Bulge};
}

struct TArrowCase {
  int Kind;
  std::vector<TExpectedPiece> Pieces;
  // The tail: a line on the X axis after the pieces.
  std::optional<std::pair<double, double>> Tail;
};

const std::vector<TArrowCase>& ArrowCases() {
  static const std::vector<TArrowCase> Cases{
      {0, {S({-1, F, 0}, {0, 0, 0}, {-1, F, 0}, {-1, -F, 0})}, {{-1, -2}}},
      {1, {L(-1, F, 0, 0), L(0, 0, -1, -F), L(-1, F, -1, -F)}, std::nullopt},
      {2, {L(-1, F, 0, 0), L(0, 0, -1, -F), L(-1, F, -1, -F)}, {{0, -1}}},
      {3, {W(-0.25, 0, 0.25, 0, 0.5, 1)}, {{-0.5, -1}}},
      {4, {W(-0.5, -0.5, 0.5, 0.5, 0.15, 0)}, std::nullopt},
      {5, {L(-0.5, -0.5, 0.5, 0.5)}, std::nullopt},
      {6, {L(-1, F, 0, 0), L(0, 0, -1, -F)}, {{0, -1}}},
      {7, {C(0.5)}, {{0, -1}}},
      {8, {C(0.5), C(0.25)}, {{-0.5, -1}}},
      {9, {L(-0.5, 0.5, 0, 0), L(0, 0, -0.5, -0.5)}, {{0, -1}}},
      {10, {L(-1, 0.26794919, 0, 0), L(0, 0, -1, -0.26794919)}, {{0, -1}}},
      {11, {W(-0.0625, 0, 0.0625, 0, 0.5, 1)}, std::nullopt},
      {12, {C(0.5)}, {{-0.5, -1}}},
      {13, {C(0.25)}, std::nullopt},
      {14,
       {L(-0.5, -0.5, 0.5, -0.5), L(0.5, -0.5, 0.5, 0.5), L(0.5, 0.5, -0.5, 0.5), L(-0.5, 0.5, -0.5, -0.5)},
       {{-0.5, -1}}},
      {15, {S({-0.5, 0.5, 0}, {0.5, 0.5, 0}, {-0.5, -0.5, 0}, {0.5, -0.5, 0})}, {{-0.5, -1}}},
      {16, {L(0, T, -1, 0), L(-1, 0, 0, -T), L(0, -T, 0, T)}, std::nullopt},
      {17, {S({0, T, 0}, {-1, 0, 0}, {0, -T, 0}, {0, -T, 0})}, std::nullopt},
      {18,
       {A(0.44488802, -0.09133463, 0.45416667, 102, 168), A(-0.44488802, 0.09133463, 0.45416667, 282, 348)},
       std::nullopt},
      // A user arrow, none and kinds beyond the table fall back to the
      // closed filled arrow.
      {19, {S({-1, F, 0}, {0, 0, 0}, {-1, F, 0}, {-1, -F, 0})}, {{-1, -2}}},
      {25, {S({-1, F, 0}, {0, 0, 0}, {-1, F, 0}, {-1, -F, 0})}, {{-1, -2}}},
      {-1, {S({-1, F, 0}, {0, 0, 0}, {-1, F, 0}, {-1, -F, 0})}, {{-1, -2}}},
      {20, {}, std::nullopt},
  };
  return Cases;
}

void ExpectPiece(const TqdDXFEntity* E, const TExpectedPiece& X, const std::string& What) {
  ASSERT_NE(E, nullptr) << What;
  ASSERT_EQ(E->GetEntType(), X.Type) << What;
  switch (X.Type) {
    case ceLine: {
      auto* Line = dynamic_cast<const TqdDXFLine*>(E);
      ASSERT_NE(Line, nullptr) << What;
      ExpectPointNear(Line->GetPoint(), X.P[0], What + " start");
      ExpectPointNear(Line->GetPoint1(), X.P[1], What + " end");
      break;
    }
    case ceCircle:
    case ceArc: {
      auto* Circle = dynamic_cast<const TqdDXFCircle*>(E);
      ASSERT_NE(Circle, nullptr) << What;
      ExpectPointNear(Circle->GetPoint(), X.P[0], What + " centre");
      EXPECT_NEAR(Circle->GetRadius(), X.Radius, Tol) << What;
      if (X.Type == ceArc) {
        auto* Arc = dynamic_cast<const TqdDXFArc*>(E);
        ASSERT_NE(Arc, nullptr) << What;
        EXPECT_NEAR(Arc->GetStartAngle(), X.StartAngle, Tol) << What;
        EXPECT_NEAR(Arc->GetEndAngle(), X.EndAngle, Tol) << What;
      }
      break;
    }
    case ceSolid: {
      auto* Solid = dynamic_cast<const TqdDXFSolid*>(E);
      ASSERT_NE(Solid, nullptr) << What;
      ExpectPointNear(Solid->GetPoint(), X.P[0], What + " corner 1");
      ExpectPointNear(Solid->GetPoint1(), X.P[1], What + " corner 2");
      ExpectPointNear(Solid->GetPoint2(), X.P[2], What + " corner 3");
      ExpectPointNear(Solid->GetPoint3(), X.P[3], What + " corner 4");
      break;
    }
    case ceLWPolyline: {
      auto* Poly = dynamic_cast<const TqdDXFLWPolyline*>(E);
      ASSERT_NE(Poly, nullptr) << What;
      EXPECT_TRUE(Poly->IsClosed()) << What;
      EXPECT_NEAR(Poly->GetConstantWidth(), X.Width, Tol) << What;
      ASSERT_EQ(Poly->GetVertices().size(), 2u) << What;
      for (std::size_t I = 0; I < 2; ++I) {
        ExpectPointNear(Poly->GetVertices()[I]->GetPoint(), X.P[I], What + " vertex " + std::to_string(I));
        EXPECT_NEAR(Poly->GetVertices()[I]->GetBulge(), X.Bulge, Tol) << What;
      }
      // Loaded: the points (bulges flattened) and the width outline exist.
      if (X.Bulge != 0)
        EXPECT_GT(Poly->GetPointCount(), 2) << What;
      else
        EXPECT_GE(Poly->GetPointCount(), 2) << What;
      EXPECT_NE(Poly->GetOutline(), nullptr) << What;
      break;
    }
    default:
      FAIL() << What << ": unexpected kind of piece";
  }
}

TEST(ArrowBlock, EachKindGivesItsPiecesAndTailWithByBlockColourAndWeight) {
  for (const TArrowCase& Case : ArrowCases()) {
    SCOPED_TRACE("kind " + std::to_string(Case.Kind));
    TqdConverterRef Doc = NewDocument();
    TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), TqdArrowKind(Case.Kind));
    // Loading the first piece would make layer "0", which the document
    // announces too; make it beforehand so that only pieces are announced.
    Doc->LayerByName("0");
    // Every piece is announced before it joins the block and gets a handle.
    std::vector<TqdDXFEntity*> Announced;
    Doc->OnEntityCreated = [&](TqdDXFEntity* E) {
      EXPECT_EQ(Block->IndexOfEntity(E), -1);
      EXPECT_EQ(E->GetHandle(), 0u);
      Announced.push_back(E);
    };
    BuildArrowBlock(Doc.Get(), Block, TqdArrowKind(Case.Kind));
    Doc->OnEntityCreated = nullptr;

    const std::size_t Expected = Case.Pieces.size() + (Case.Tail ? 1 : 0);
    ASSERT_EQ(std::size_t(Block->GetCount()), Expected);
    ASSERT_EQ(Announced.size(), Expected);
    for (std::size_t I = 0; I < Case.Pieces.size(); ++I)
      ExpectPiece(Block->GetEntity(int32_t(I)), Case.Pieces[I], "piece " + std::to_string(I));
    if (Case.Tail)
      ExpectPiece(Block->GetEntity(int32_t(Case.Pieces.size())),
                  L(Case.Tail->first, 0, Case.Tail->second, 0), "tail");
    for (int32_t I = 0; I < Block->GetCount(); ++I) {
      const TqdDXFEntity* E = Block->GetEntity(I);
      EXPECT_EQ(E, Announced[std::size_t(I)]) << "announced in order";
      EXPECT_EQ(E->GetColorCAD(), ColorCADByBlock) << "piece " << I;
      EXPECT_EQ(E->GetLineWeight(), LineWeightByBlock) << "piece " << I;
      EXPECT_NE(E->GetHandle(), 0u) << "piece " << I << " registered";
    }
    // The block itself is left for the caller to load.
    EXPECT_FALSE(Block->IsLoaded());
  }
}

TEST(ArrowBlock, AppendsToWhatTheBlockHolds) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), 7);
  BuildArrowBlock(Doc.Get(), Block, 13);
  BuildArrowBlock(Doc.Get(), Block, 7);
  ASSERT_EQ(Block->GetCount(), 3);
  ExpectPiece(Block->GetEntity(0), C(0.25), "first build");
  ExpectPiece(Block->GetEntity(1), C(0.5), "second build");
  ExpectPiece(Block->GetEntity(2), L(0, 0, -1, 0), "second build's tail");
}

// ---------------------------------------------------------------- errors

TEST(ArrowBlock, RefusesMissingArgumentsAndLoadedBlocks) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), 0);
  EXPECT_THROW(BuildArrowBlock(nullptr, Block, 0), EArgumentError);
  EXPECT_THROW(BuildArrowBlock(Doc.Get(), nullptr, 0), EArgumentError);
  EXPECT_EQ(Block->GetCount(), 0);

  Doc->Loads(Block);
  ASSERT_TRUE(Block->IsLoaded());
  int Announced = 0;
  Doc->OnEntityCreated = [&](TqdDXFEntity*) { ++Announced; };
  EXPECT_THROW(BuildArrowBlock(Doc.Get(), Block, 14), EArgumentError);
  EXPECT_EQ(Block->GetCount(), 0);
  EXPECT_EQ(Announced, 0);
}

TEST(ArrowBlock, AListenerThatRaisesLosesNoPiece) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), 2);
  Doc->OnEntityCreated = [](TqdDXFEntity*) { throw Exception("listener"); };
  EXPECT_THROW(BuildArrowBlock(Doc.Get(), Block, 2), Exception);
  // The piece being announced was freed (the leak checker watches this).
  EXPECT_EQ(Block->GetCount(), 0);
}

// ---------------------------------------------------------------- boxes

TEST(ArrowBlock, LoadedBlockBoxes) {
  // Integral arcs: no quarter of the circle lies inside 102..168 or
  // 282..348 degrees, so each arc's box is that of its end points.
  const double CX = 0.44488802, CY = 0.09133463, R = 0.45416667;
  const double Deg = M_PI / 180.0;
  const double IntegralRight = CX + R * std::cos(102 * Deg);
  const double IntegralTop = -CY + R * std::sin(102 * Deg);
  struct TBoxCase {
    int Kind;
    double Left, Top, Right, Bottom;
  } Cases[] = {
      // Solid -1..0 by +-1/6, tail back to -2.
      {0, -2, F, 0, -F},
      // Dot: a circle of radius 0.25 drawn 0.5 wide reaches 0.5 from the
      // tip; tail from -0.5 to -1.
      {3, -1, 0.5, 0.5, -0.5},
      // Circle of radius 0.5 about the tip, tail to -1.
      {7, -1, 0.5, 0.5, -0.5},
      // Square of side 1 about the tip, tail from -0.5 to -1.
      {14, -1, 0.5, 0.5, -0.5},
      // Filled square, same extent.
      {15, -1, 0.5, 0.5, -0.5},
      // Triangle from the tip line (0, +-tan 30) back to (-1, 0).
      {17, -1, T, 0, -T},
      {18, -IntegralRight, IntegralTop, IntegralRight, -IntegralTop},
  };
  for (const TBoxCase& Case : Cases) {
    SCOPED_TRACE("kind " + std::to_string(Case.Kind));
    TqdConverterRef Doc = NewDocument();
    TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), TqdArrowKind(Case.Kind));
    BuildArrowBlock(Doc.Get(), Block, TqdArrowKind(Case.Kind));
    Doc->Loads(Block);
    const TFRect Box = Block->GetBox();
    EXPECT_NEAR(Box.Left(), Case.Left, 1e-7);
    EXPECT_NEAR(Box.Top(), Case.Top, 1e-7);
    EXPECT_NEAR(Box.Right(), Case.Right, 1e-7);
    EXPECT_NEAR(Box.Bottom(), Case.Bottom, 1e-7);
  }
}

TEST(ArrowBlock, InsertScalesAndTurnsTheArrow) {
  TqdConverterRef Doc = NewDocument();
  TqdDXFBlock* Block = AddArrowBlock(Doc.Get(), 0);
  BuildArrowBlock(Doc.Get(), Block, 0);
  Doc->Loads(Block);
  TqdDXFInsert I;
  I.SetBlock(Block);
  I.SetPoint({10, 5, 0});
  I.SetScale({0.18, 0.18, 0.18});
  I.SetAngle(180);
  Doc->Loads(&I);
  // The tip stays on the insertion point; the base, one arrow size behind
  // the tip, lies 0.18 to its right, so the arrow points in -X.
  ExpectPointNear(TransformFPoint({0, 0, 0}, I.GetMatrix()), {10, 5, 0}, "tip");
  ExpectPointNear(TransformFPoint({-1, 0, 0}, I.GetMatrix()), {10.18, 5, 0}, "base");
  // Solid 10..10.18 by +-0.03, tail on to 10.36.
  const TFRect Box = I.GetBox();
  EXPECT_NEAR(Box.Left(), 10, 1e-9);
  EXPECT_NEAR(Box.Right(), 10.36, 1e-9);
  EXPECT_NEAR(Box.Top(), 5.03, 1e-9);
  EXPECT_NEAR(Box.Bottom(), 4.97, 1e-9);
}

}  // namespace
}  // namespace qd
