// Arrow-head blocks: the geometry of each arrow kind in its unit frame.

#include "document/DXFConv_arrows.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_polyline.h"
#include "platform/Exception.h"

namespace qd {
namespace {

// Half the height of the closed and open arrows: their flanks run from the
// tip to (-1, +-1/6).
constexpr double Flank = 1.0 / 6.0;
// tan 15 degrees: the flanks of the 30-degree open arrow.
constexpr double Tan15 = 0.26794919243112270;
// tan 30 degrees: the half height of the datum triangles.
constexpr double Tan30 = 0.57735026918962576;
// The two arcs of the integral sign, symmetric about the origin.
constexpr double IntegralX = 0.44488802;
constexpr double IntegralY = 0.09133463;
constexpr double IntegralRadius = 0.45416667;

enum class TPieceKind { Line, Circle, Arc, Solid, WidePolyline };

// One piece of an arrow.  Line: P[0] to P[1].  Circle and arc: centre P[0],
// Radius, arcs from StartAngle to EndAngle in degrees.  Solid: the corners
// P[0] to P[3] in the order of the solid's first to fourth point.  Wide
// polyline: a closed two-vertex polyline through P[0] and P[1], each vertex
// with Bulge, of constant Width.
struct TPiece {
  TPieceKind Kind;
  std::array<TFPoint, 4> P{};
  double Radius = 0.0;
  double StartAngle = 0.0;
  double EndAngle = 0.0;
  double Width = 0.0;
  double Bulge = 0.0;
};

TFPoint Pt(double X, double Y) { return TFPoint{X, Y, 0.0}; }

TPiece Line(double X1, double Y1, double X2, double Y2) {
  TPiece R{TPieceKind::Line};
  R.P[0] = Pt(X1, Y1);
  R.P[1] = Pt(X2, Y2);
  return R;
}

TPiece Circle(double Radius) {
  TPiece R{TPieceKind::Circle};
  R.Radius = Radius;
  return R;
}

TPiece Arc(double X, double Y, double Radius, double StartAngle, double EndAngle) {
  TPiece R{TPieceKind::Arc};
  R.P[0] = Pt(X, Y);
  R.Radius = Radius;
  R.StartAngle = StartAngle;
  R.EndAngle = EndAngle;
  return R;
}

TPiece Solid(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D) {
  TPiece R{TPieceKind::Solid};
  R.P = {A, B, C, D};
  return R;
}

TPiece WidePolyline(double X1, double Y1, double X2, double Y2, double Width, double Bulge) {
  TPiece R{TPieceKind::WidePolyline};
  R.P[0] = Pt(X1, Y1);
  R.P[1] = Pt(X2, Y2);
  R.Width = Width;
  R.Bulge = Bulge;
  return R;
}

// The pieces of Kind, its tail (if any) last.
std::vector<TPiece> ArrowPieces(TqdArrowKind Kind) {
  switch (Kind) {
    case 1:  // _CLOSEDBLANK
      return {Line(-1, Flank, 0, 0), Line(0, 0, -1, -Flank), Line(-1, Flank, -1, -Flank)};
    case 2:  // _CLOSED
      return {Line(-1, Flank, 0, 0), Line(0, 0, -1, -Flank), Line(-1, Flank, -1, -Flank),
              Line(0, 0, -1, 0)};
    case 3:  // _DOT
      return {WidePolyline(-0.25, 0, 0.25, 0, 0.5, 1.0), Line(-0.5, 0, -1, 0)};
    case 4:  // _ARCHTICK
      return {WidePolyline(-0.5, -0.5, 0.5, 0.5, 0.15, 0.0)};
    case 5:  // _OBLIQUE
      return {Line(-0.5, -0.5, 0.5, 0.5)};
    case 6:  // _OPEN
      return {Line(-1, Flank, 0, 0), Line(0, 0, -1, -Flank), Line(0, 0, -1, 0)};
    case 7:  // _ORIGIN
      return {Circle(0.5), Line(0, 0, -1, 0)};
    case 8:  // _ORIGIN2
      return {Circle(0.5), Circle(0.25), Line(-0.5, 0, -1, 0)};
    case 9:  // _OPEN90
      return {Line(-0.5, 0.5, 0, 0), Line(0, 0, -0.5, -0.5), Line(0, 0, -1, 0)};
    case 10:  // _OPEN30
      return {Line(-1, Tan15, 0, 0), Line(0, 0, -1, -Tan15), Line(0, 0, -1, 0)};
    case 11:  // _DOTSMALL
      return {WidePolyline(-0.0625, 0, 0.0625, 0, 0.5, 1.0)};
    case 12:  // _DOTBLANK
      return {Circle(0.5), Line(-0.5, 0, -1, 0)};
    case 13:  // _SMALL
      return {Circle(0.25)};
    case 14:  // _BOXBLANK
      return {Line(-0.5, -0.5, 0.5, -0.5), Line(0.5, -0.5, 0.5, 0.5), Line(0.5, 0.5, -0.5, 0.5),
              Line(-0.5, 0.5, -0.5, -0.5), Line(-0.5, 0, -1, 0)};
    case 15:  // _BOXFILLED
      return {Solid(Pt(-0.5, 0.5), Pt(0.5, 0.5), Pt(-0.5, -0.5), Pt(0.5, -0.5)), Line(-0.5, 0, -1, 0)};
    case 16:  // _DATUMBLANK
      return {Line(0, Tan30, -1, 0), Line(-1, 0, 0, -Tan30), Line(0, -Tan30, 0, Tan30)};
    case 17:  // _DATUMFILLED
      return {Solid(Pt(0, Tan30), Pt(-1, 0), Pt(0, -Tan30), Pt(0, -Tan30))};
    case 18:  // _INTEGRAL
      return {Arc(IntegralX, -IntegralY, IntegralRadius, 102.0, 168.0),
              Arc(-IntegralX, IntegralY, IntegralRadius, 282.0, 348.0)};
    case 20:  // _NONE
      return {};
    default:  // _CLOSEDFILLED, also for a user arrow and unknown kinds
      return {Solid(Pt(-1, Flank), Pt(0, 0), Pt(-1, Flank), Pt(-1, -Flank)), Line(-1, 0, -2, 0)};
  }
}

std::unique_ptr<TqdDXFEntity> MakePiece(const TPiece& Piece) {
  switch (Piece.Kind) {
    case TPieceKind::Line: {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(Piece.P[0]);
      L->SetPoint1(Piece.P[1]);
      return L;
    }
    case TPieceKind::Circle: {
      auto C = std::make_unique<TqdDXFCircle>();
      C->SetPoint(Piece.P[0]);
      C->SetRadius(Piece.Radius);
      return C;
    }
    case TPieceKind::Arc: {
      auto A = std::make_unique<TqdDXFArc>();
      A->SetPoint(Piece.P[0]);
      A->SetRadius(Piece.Radius);
      A->SetStartAngle(Piece.StartAngle);
      A->SetEndAngle(Piece.EndAngle);
      return A;
    }
    case TPieceKind::Solid: {
      auto S = std::make_unique<TqdDXFSolid>();
      S->SetPoint(Piece.P[0]);
      S->SetPoint1(Piece.P[1]);
      S->SetPoint2(Piece.P[2]);
      S->SetPoint3(Piece.P[3]);
      return S;
    }
    case TPieceKind::WidePolyline: {
      auto W = std::make_unique<TqdDXFLWPolyline>();
      W->AddVertex(Piece.P[0], Piece.Bulge);
      W->AddVertex(Piece.P[1], Piece.Bulge);
      W->SetConstantWidth(Piece.Width);
      W->SetClosed(true);
      return W;
    }
  }
  return nullptr;
}

}  // namespace

void BuildArrowBlock(TqdDXFConverter* Converter, TqdDXFBlock* Block, TqdArrowKind Kind) {
  if (Converter == nullptr || Block == nullptr)
    throw EArgumentError("BuildArrowBlock: no document or no block");
  // A loaded block refuses children: say so before any piece is announced,
  // so that no listener sees an entity that is then freed.
  if (Block->IsLoaded())
    throw EArgumentError("BuildArrowBlock: the block \"" + Block->GetName() + "\" is already loaded");
  for (const TPiece& Piece : ArrowPieces(Kind)) {
    std::unique_ptr<TqdDXFEntity> Entity = MakePiece(Piece);
    Converter->DoNotify(Entity.get());
    TqdDXFEntity* Added = Entity.get();
    if (Block->AddEntity(std::move(Entity)) < 0)
      throw EArgumentError("BuildArrowBlock: the block \"" + Block->GetName() + "\" takes no more entities");
    Added->SetColorCAD(ColorCADByBlock);
    Added->SetLineWeight(LineWeightByBlock);
    LoadEntity(Added, Converter);
  }
  Block->SetLibraryArrow(true);
}

}  // namespace qd
