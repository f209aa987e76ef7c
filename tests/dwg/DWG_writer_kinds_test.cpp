// A drawing built in code with an entity of every kind the DWG writer
// handles, saved as an R2000 file and read back: the document comparison
// of the test support finds each kind's values again (to 1e-9), the kinds
// written otherwise by design expected, and a second round changes
// nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "document/DXFConv.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_patternfill.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_polyline.h"
#include "document/qdLines.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_table.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_wipeout.h"
#include "document/DXFConv_xref.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer_entities.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgVerify.h"
#include "foundation/qdFunction_colors.h"
#include "platform/Graphics.h"

namespace qd {
namespace {

// Reports at most the first 12 problems as separate failures, so a broken file does not flood the
// log, then adds one expectation carrying the full count; an empty list passes with no output.
void ExpectNone(const std::vector<std::string>& Problems, const char* What) {
  for (std::size_t I = 0; I < Problems.size() && I < 12; ++I) ADD_FAILURE() << What << ": " << Problems[I];
  EXPECT_TRUE(Problems.empty()) << What << ": " << Problems.size() << " problems";
}

// An entity of kind 35 carrying a flat polygon (as the drawing layer makes
// them).
class TFlatPoly : public TqdDXFObjectEntityLineType, public IqdFlatPolyHolder {
public:
  // Hatch picks which of the two kinds GetEntType reports, so one class stands for both the flat
  // polygon and the flat hatch that the writer writes in different ways.
  explicit TFlatPoly(bool AHatch = false) : Hatch(AHatch) {}
  TqdEntType GetEntType() const override { return Hatch ? ceFlatHatch : ceFlatPoly; }
  // Gives the holder interface the member Flat, which callers fill directly; BuildOthers puts six
  // values and a count of 3 into it.
  const TqdFlatPoly& GetFlatPoly() const override { return Flat; }
  TqdFlatPoly Flat;
  bool Hatch;
};

// The drawing: every kind in model space on layer "KINDS" (some on their
// own layers), a block with attribute definitions and an insert of it, a
// paper layout with a viewport.
class TKindsDrawing {
public:
  // Doc is a reference into the converter that Image owns, so Image must stay declared before Doc:
  // members are built in declaration order, and Image has to exist before GetConverter is called
  // on it.
  TKindsDrawing() : Doc(*Image.GetConverter()) {
    Doc.CreateDefaultTables();
    Doc.EnsureDefaults();
    // Points drawn as a cross in a circle (their boxes follow).
    Doc.GetHeadVars()->PDMODE = 35;
    Doc.GetHeadVars()->PDSIZE = 0.2;
    // Layout 0's block is model space, where Add puts every entity unless another block is given.
    Model = Doc.GetLayout(0)->GetBlock();
    // Add gives this layer to every entity that arrives without a layer of its own.
    Kinds = Doc.LayerByName("KINDS");
  }

  // Gives a layer to any entity that lacks one, loads the entity against the document while the
  // test still owns it, and then moves it into the block (model space when Into is null). It
  // returns the raw pointer so callers can keep a handle on the entity. A negative index from
  // AddEntity records a failure, but the pointer is still returned.
  template <class T>
  T* Add(std::unique_ptr<T> E, TqdDXFBlock* Into = nullptr) {
    if (E->GetLayer() == nullptr) E->SetLayer(Kinds);
    // Loads runs before AddEntity, so the entity is prepared against the document before the block
    // takes ownership.
    Doc.Loads(E.get());
    // The pointer is taken before std::move, because E is empty once the block has it.
    T* R = E.get();
    EXPECT_GE((Into != nullptr ? Into : Model)->AddEntity(std::move(E)), 0);
    return R;
  }

  TqdCADImage Image;
  TqdDXFConverter& Doc;
  TqdDXFBlock* Model;
  TqdDXFLayer* Kinds;
};

// Z defaults to 0, so every point built with two arguments lies in the XY plane.
TFPoint P(double X, double Y, double Z = 0) { return TFPoint{X, Y, Z}; }

void BuildCurves(TKindsDrawing& K) {
  auto Pt = std::make_unique<TqdDXFPoint>();
  Pt->SetPoint(P(1.5, -2.25));
  K.Add(std::move(Pt));
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(P(1, 2));
  L->SetPoint1(P(4.125, 5));
  K.Add(std::move(L));
  auto C = std::make_unique<TqdDXFCircle>();
  C->SetPoint(P(10, 20));
  C->SetRadius(2.5);
  K.Add(std::move(C));
  auto A = std::make_unique<TqdDXFArc>();
  A->SetPoint(P(1, 1));
  A->SetRadius(3);
  A->SetStartAngle(30);
  A->SetEndAngle(200);
  K.Add(std::move(A));
  auto E = std::make_unique<TqdDXFEllipse>();
  E->SetPoint(P(5, 5));
  E->SetRadPt(P(4, 1));
  E->SetRatio(0.5);
  E->SetStartAngle(20);
  E->SetEndAngle(250);
  K.Add(std::move(E));
  auto S = std::make_unique<TqdDXFSolid>();
  S->SetPoint1(P(1, 0));
  S->SetPoint2(P(0, 1));
  S->SetPoint3(P(1, 1.5));
  K.Add(std::move(S));
  auto T = std::make_unique<TqdDXFTrace>();
  T->SetPoint1(P(3, 0));
  T->SetPoint2(P(0, 0.5));
  T->SetPoint3(P(3, 0.5));
  K.Add(std::move(T));
  auto F = std::make_unique<TqdDXF3dFace>();
  F->SetPoint1(P(1, 0, 0));
  F->SetPoint2(P(1, 1, 0));
  F->SetPoint3(P(0, 1, 0));
  // The comparison test changes these edge flags from 5 to 4 and expects the comparison to report
  // "edge flags".
  F->SetEdgeFlags(5);
  K.Add(std::move(F));
  // Splines of both forms: control data (rational, degree 2) and fit data.
  auto SC = std::make_unique<TqdDXFSpline>();
  SC->SetDegree(2);
  // Four control points (0,0), (1,1), (2,0), (3,1) with weights 1.0, 1.5, 2.0 and 2.5. Because the
  // weights are not all equal, the rational flag set below has values to carry.
  for (int I = 0; I < 4; ++I) {
    SC->GetControlPoints().Add(P(I, I % 2));
    SC->GetWeights().Add(1.0f + 0.5f * float(I));
  }
  // Seven knots, as the NURBS rule needs: 4 control points + degree 2 + 1. Three zeros and three
  // ones clamp the ends. The comparison test changes knot 3 (0.5) to 0.625.
  for (float Kn : {0.f, 0.f, 0.f, 0.5f, 1.f, 1.f, 1.f}) SC->GetKnots().Add(Kn);
  SC->SetFlags(TqdDXFSpline::FlagRational);
  K.Add(std::move(SC));
  auto SF = std::make_unique<TqdDXFSpline>();
  // The second spline has only fit data (four fit points, degree 3) and no control points, so both
  // spline forms reach the writer.
  SF->SetDegree(3);
  for (const TFPoint& Q : {P(0, 0), P(2, 1), P(4, -1), P(6, 0.5)}) SF->GetFitPoints().Add(Q);
  K.Add(std::move(SF));
}

void BuildPolylines(TKindsDrawing& K) {
  auto LW = std::make_unique<TqdDXFLWPolyline>();
  // AddVertex returns the new vertex, so the widths below are set through the returned pointer
  // without looking the vertex up again.
  LW->AddVertex(P(0, 0), 0.5);
  LW->AddVertex(P(2, 0))->SetStartWidth(0.25);
  LW->AddVertex(P(2, 3));
  LW->SetClosed(true);
  K.Add(std::move(LW));
  auto P2 = std::make_unique<TqdDXFPolyline>();
  P2->AddVertex(P(0, 10), 0.25);
  P2->AddVertex(P(4, 10))->SetEndWidth(0.5);
  P2->AddVertex(P(8, 12));
  K.Add(std::move(P2));
  // In the plane: our reader appends a 3-D polyline that leaves the plane
  // after the other entities of its block.
  auto P3 = std::make_unique<TqdDXFPolyline>();
  P3->SetIs3D(true);
  for (double X : {0.0, 4.0, 8.0}) P3->AddVertex(P(X, 14 + X));
  K.Add(std::move(P3));
  auto Mesh = std::make_unique<TqdDXFPolyline>();
  // The mesh header declares 4 by 1 vertices. The four vertices below carry the mesh vertex flags,
  // and a fifth vertex carrying only flag 128 holds the face indices.
  Mesh->SetFlags(64);
  Mesh->SetM(4);
  Mesh->SetN(1);
  for (const TFPoint& Q : {P(20, 0), P(22, 0), P(22, 2), P(20, 2)}) Mesh->AddVertex(Q)->SetFlags(128 | 64);
  TqdDXFVertex* Face = Mesh->AddVertex(P(0, 0));
  Face->SetFlags(128);
  Face->SetFaceIndex1(1);
  Face->SetFaceIndex2(2);
  Face->SetFaceIndex3(3);
  // The negative fourth index is kept as it is; the comparison test changes it to 4 on vertex 4
  // and expects "face index" to be reported.
  Face->SetFaceIndex4(-4);
  K.Add(std::move(Mesh));
}

void BuildTexts(TKindsDrawing& K) {
  auto T = std::make_unique<TqdDXFText>();
  T->SetPoint(P(1, 2));
  T->SetHeight(2.5);
  T->SetRotation(30);
  T->SetWidthFactor(0.75);
  T->SetObliqueAngle(15);
  T->SetText("Gr\xC3\xBC\xC3\x9F" "e");
  K.Add(std::move(T));
  auto R = std::make_unique<TqdDXFText>();
  R->SetPoint(P(1, 6));
  R->SetPoint2(P(9, 6));
  R->SetHAlign(2);
  R->SetVAlign(1);
  R->SetHeight(1);
  R->SetText("right");
  K.Add(std::move(R));
  auto M = std::make_unique<TqdDXFMText>();
  M->SetPoint(P(4, 4));
  M->SetText("one^Jtwo");
  M->SetHeight(1.25);
  K.Add(std::move(M));
  auto S = std::make_unique<TqdDXFShape>();
  S->SetPoint(P(30, 3));
  S->SetHeight(2);
  S->SetRotation(45);
  S->SetShapeNumber(132);
  S->SetShapeName("TRACK1");
  K.Add(std::move(S));
  auto Tol = std::make_unique<TqdDXFTolerance>();
  Tol->SetPoint(P(7, 7));
  Tol->SetText("{\\Fgdt;j}%%v0.1");
  K.Add(std::move(Tol));
}

void BuildBlocks(TKindsDrawing& K) {
  auto* Door = dynamic_cast<TqdDXFBlock*>(K.Doc.FindOrAddTableItem("DOOR", tiBlocks));
  ASSERT_NE(Door, nullptr);
  // The block is marked as not loaded while its line and attribute definition go in, and
  // Loads(Door) runs only after both are added, so the load sees the block's full content.
  Door->SetLoaded(false);
  auto Leaf = std::make_unique<TqdDXFLine>();
  // Only the end point is set, so the line starts at the default start point and runs to (1,0).
  Leaf->SetPoint1(P(1, 0));
  K.Add(std::move(Leaf), Door);
  auto Def = std::make_unique<TqdDXFAttdef>();
  Def->SetTag("WIDTH");
  Def->SetValue("0.9");
  Def->SetFlags(TqdDXFAttdef::FlagVerify);
  Def->SetPoint(P(0, 1));
  Def->SetHeight(0.25);
  K.Add(std::move(Def), Door);
  K.Doc.Loads(Door);
  auto I = std::make_unique<TqdDXFInsert>();
  I->SetBlock(Door);
  I->SetPoint(P(40, 5));
  I->SetScale(P(2, 3, 1));
  I->SetAngle(30);
  auto A = std::make_unique<TqdDXFAttrib>();
  A->SetTag("WIDTH");
  A->SetValue("1.2");
  A->SetPoint(P(40, 8));
  A->SetHeight(0.5);
  // The attribute goes into the insert through I->AddEntity rather than through K.Add, so it has
  // to be loaded here by hand. The insert itself is loaded by Add afterwards.
  K.Doc.Loads(A.get());
  I->AddEntity(std::move(A));
  K.Add(std::move(I));
  // A 3 by 2 array of the same block, spaced 1.5 and 2.5. The comparison test finds it as the
  // second entity of kind ceInsert and changes its row spacing to 2.75.
  auto M = std::make_unique<TqdCADMInsert>();
  M->SetBlock(Door);
  M->SetPoint(P(50, 5));
  M->SetColCount(3);
  M->SetRowCount(2);
  M->SetColSpacing(1.5);
  M->SetRowSpacing(2.5);
  K.Add(std::move(M));
}

// The seven kinds of dimension, each with the points its record keeps.
void BuildDimensions(TKindsDrawing& K) {
  // Each kind gets its own row at Y = 60 + 10·Kind, running from 60 to 120. For example Kind 4 has
  // Y = 100, so its radius point is (3,103); the comparison test moves that point to (3,103.5).
  for (uint8_t Kind = 0; Kind <= 6; ++Kind) {
    auto D = std::make_unique<TqdDXFDimension>();
    const double Y = 60 + 10.0 * Kind;
    D->SetDimType(uint8_t(32 | Kind));
    D->SetDefPoint(P(10, Y + 1));
    D->SetLinDefPoint1(P(0, Y));
    D->SetLinDefPoint2(P(8, Y + 2));
    D->SetRadDefPoint(P(3, Y + 3));
    D->SetArcDefPoint(P(5, Y + 4));
    D->SetMiddlePoint(P(4, Y + 5));
    // Only kind 3 gets a text override; every other kind gets an empty one.
    D->SetTextOverride(Kind == 3 ? "<> mm" : "");
    K.Add(std::move(D));
  }
}

void BuildFills(TKindsDrawing& K) {
  auto H = std::make_unique<TqdCADHatch>();
  H->SetPatternName("ANSI31");
  Tqd2DBoundaryList* Path = H->AddBoundaryList(1);
  auto Edge = std::make_unique<Tqd2DPolyline>();
  // The last vertex repeats the first, (60,0), so the triangle closes explicitly. The comparison
  // test moves vertex 1 from (66,0) to (66.5,0).
  for (const TF2DPoint& Q : {TF2DPoint{60, 0}, TF2DPoint{66, 0}, TF2DPoint{66, 4}, TF2DPoint{60, 0}}) Edge->AddVertex(Q);
  Path->Add(std::move(Edge));
  auto Line = std::make_unique<TqdHatchPatternLine>();
  Line->Angle = 45;
  Line->Offset = TFPoint{-0.1, 0.1, 0};
  H->GetPatternLines().push_back(std::move(Line));
  K.Add(std::move(H));
  auto MP = std::make_unique<TqdCADMPolygon>();
  Tqd2DBoundaryList* Ring = MP->AddBoundaryList(1);
  auto Square = std::make_unique<Tqd2DPolyline>();
  // Unlike the hatch path above, the square does not repeat its first vertex.
  for (const TF2DPoint& Q : {TF2DPoint{70, 0}, TF2DPoint{74, 0}, TF2DPoint{74, 4}, TF2DPoint{70, 4}}) Square->AddVertex(Q);
  Ring->Add(std::move(Square));
  K.Add(std::move(MP));
  // A plain and a gradient polygon come back as solid hatches.
  auto Plain = std::make_unique<TqdCADPolyPolygon>();
  for (const TF2DPoint& Q : {TF2DPoint{80, 0}, TF2DPoint{84, 0}, TF2DPoint{84, 3}}) Plain->AddBoundary()->Add(Q);
  K.Add(std::move(Plain));
  auto Gradient = std::make_unique<TqdCADGradientPolygon>();
  TF2DPointList* G = Gradient->AddBoundary();
  for (const TF2DPoint& Q : {TF2DPoint{90, 0}, TF2DPoint{94, 0}, TF2DPoint{94, 3}}) G->Add(Q);
  Gradient->SetGradientAngle(30);
  K.Add(std::move(Gradient));
}

void BuildPictures(TKindsDrawing& K) {
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName("kinds-picture.png");
  // The definition is loaded and registered in the image definitions table. DefPtr is kept before
  // the move so that both images below can name the same definition.
  K.Doc.Loads(Def.get());
  TqdDXFImageDef* DefPtr = Def.get();
  K.Doc.GetTable(tiImageDefs)->AddEntity(std::move(Def));
  // Two images of one definition: the definition is written once.
  for (double X : {100.0, 110.0}) {
    auto I = std::make_unique<TqdDXFImageEnt>();
    I->SetImageDef(DefPtr);
    I->SetPoint(P(X, 0));
    I->SetUVector(P(0.5, 0));
    I->SetVVector(P(0, 0.5));
    I->SetImageSize(P(16, 8));
    K.Add(std::move(I));
  }
  // An image of a picture only: OLE frame tiles by design.
  TBitmap Bitmap(16, 8, pf24bit);
  auto Picture = std::make_unique<TqdDXFImageEnt>();
  Picture->SetPictureGraphic(&Bitmap);
  Picture->SetPoint(P(115, 0));
  Picture->SetUVector(P(0.25, 0));
  Picture->SetVVector(P(0, 0.25));
  Picture->SetImageSize(P(16, 8));
  K.Add(std::move(Picture));
  // The clip points are a triangle with corners (0,0), (1,0) and (1,1), placed at the wipeout's
  // point (120,0).
  auto W = std::make_unique<TqdCADWipeout>();
  W->SetPoint(P(120, 0));
  W->SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  for (const TF2DPoint& Q : {TF2DPoint{0, 0}, TF2DPoint{1, 0}, TF2DPoint{1, 1}}) W->AddClipPoint(Q.X, Q.Y);
  K.Add(std::move(W));
  // The comparison test finds this frame after read-back by its point's X of 130, which sets it
  // apart from the tiles written for the picture.
  auto O = std::make_unique<TqdDXFOle2Frame>();
  O->SetPoint(P(130, 5));
  O->SetPoint1(P(134, 2));
  O->SetOleType(2);
  // The storage is built in three pieces because a std::string made from a const char* stops at
  // the first NUL. Appending '\0' as a single char keeps the zero byte inside the data.
  std::string Storage = "\xD0\xCF\x11\xE0";
  Storage += '\0';
  Storage += "storage bytes";
  O->SetOleData(Storage);
  K.Add(std::move(O));
}

void BuildOthers(TKindsDrawing& K) {
  auto ML = std::make_unique<TqdCADMLine>();
  // Each of the three vertices carries direction (1,0) and miter (0,1). The comparison test moves
  // vertex 1 from (145,0) to (145,0.5).
  ML->SetScale(2);
  ML->SetJustification(TqdCADMLine::JustZero);
  for (const TFPoint& Q : {P(140, 0), P(145, 0), P(145, 5)}) {
    auto V = std::make_unique<TqdMVertex>();
    V->SetPosition(Q);
    V->SetDirection(P(1, 0));
    V->SetMiter(P(0, 1));
    ML->AddEntity(std::move(V));
  }
  K.Add(std::move(ML));
  auto Leader = std::make_unique<TqdDXFLeader>();
  // Two control points; the comparison test appends a third, (155,4), and expects "leader points"
  // to be reported.
  Leader->GetControlPoints().Add(P(150, 0));
  Leader->GetControlPoints().Add(P(153, 4));
  Leader->SetArrowHeadFlag(1);
  K.Add(std::move(Leader));
  // Written otherwise by design: a table as an insert of its block,
  // proxies and solids as their parts (an empty one as an invisible
  // point), flat polygons as their runs, a flat hatch as solid hatches, an
  // external reference as an invisible point.
  auto Table = std::make_unique<TqdDXFAcadTable>();
  Table->SetSize(2, 2);
  Table->SetPoint(P(170, 0));
  K.Add(std::move(Table));
  auto Proxy = std::make_unique<TqdDXFProxy>();
  auto Part = std::make_unique<TqdDXFLine>();
  Part->SetPoint(P(180, 0));
  // The end X of 181 is how the comparison test finds this part after read-back, when it changes
  // the end to (181,2).
  Part->SetPoint1(P(181, 1));
  // Add gives a layer only to the entity it receives, so the proxy's parts are given layer KINDS
  // here by hand.
  Part->SetLayer(K.Kinds);
  Proxy->AddEntity(std::move(Part));
  auto Circle = std::make_unique<TqdDXFCircle>();
  Circle->SetPoint(P(182, 0));
  Circle->SetRadius(0.5);
  Circle->SetLayer(K.Kinds);
  Proxy->AddEntity(std::move(Circle));
  K.Add(std::move(Proxy));
  K.Add(std::make_unique<TqdDXFRegion>());
  auto Solid = std::make_unique<TqdDXF3dSolid>();
  auto Edge = std::make_unique<TqdDXFLine>();
  Edge->SetPoint(P(185, 0));
  Edge->SetPoint1(P(186, 0));
  Edge->SetLayer(K.Kinds);
  Solid->AddEntity(std::move(Edge));
  K.Add(std::move(Solid));
  K.Add(std::make_unique<TqdDXFBody>());
  // Two flat entities: one reports ceFlatPoly and the other ceFlatHatch. Each has six values and a
  // count of 3.
  for (bool Hatch : {false, true}) {
    auto Flat = std::make_unique<TFlatPoly>(Hatch);
    for (float V : {190.f, 0.f, 192.f, 0.f, 192.f, 2.f}) Flat->Flat.Values.push_back(V);
    Flat->Flat.Counts.push_back(3);
    K.Add(std::move(Flat));
  }
  K.Add(std::make_unique<TqdDXFXref>());
}

// Entities that leave the plane: our reader puts them after the others
// of their block, so they come last.
void BuildSpatial(TKindsDrawing& K) {
  auto Helix = std::make_unique<TqdCADHelix>();
  Helix->SetStart(P(161, 0));
  Helix->SetRadius(1);
  Helix->SetTurns(2);
  Helix->SetTurnHeight(0.5);
  K.Add(std::move(Helix));
  auto Pt = std::make_unique<TqdDXFPoint>();
  // The same X and Y as the first point, but raised to Z 0.75 and given a thickness, so this
  // entity belongs with the ones that leave the plane.
  Pt->SetPoint(P(1.5, -2.25, 0.75));
  Pt->SetThickness(0.5f);
  K.Add(std::move(Pt));
  auto S = std::make_unique<TqdDXFSolid>();
  // Every corner is at Z 2. Unlike the planar solid in BuildCurves, the first point is set here as
  // well.
  S->SetPoint(P(0, 0, 2));
  S->SetPoint1(P(1, 0, 2));
  S->SetPoint2(P(0, 1, 2));
  S->SetPoint3(P(1, 1.5, 2));
  K.Add(std::move(S));
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(P(1, 2, 3));
  L->SetPoint1(P(4.125, 5, 3));
  L->SetThickness(2);
  K.Add(std::move(L));
}

// Common properties: colour, line type, weight, line type scale,
// visibility, extrusion.
void BuildProperties(TKindsDrawing& K) {
  // FindOrAddTableItem may return an entry that is not a line type; the cast then gives null, and
  // ASSERT_NE returns from this void function.
  auto* Dashed = dynamic_cast<TqdDXFLineType*>(K.Doc.FindOrAddTableItem("DASHED", tiLTypes));
  ASSERT_NE(Dashed, nullptr);
  // The dash pattern is set before Loads(Dashed), so the loaded line type already holds its
  // lengths.
  Dashed->GetLines()->SetDashes({0.5, -0.25});
  K.Doc.Loads(Dashed);
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(P(200, 0));
  L->SetPoint1(P(205, 0));
  TqdColorCAD Green{};
  MakeColorCAD(0, 3, Green);
  L->SetColorCAD(Green);
  L->SetLineType(Dashed);
  L->SetLineWeight(0.35);
  // The comparison test resets every entity whose line type scale is not 1 back to 1.
  L->SetLineTypeScale(2.5);
  K.Add(std::move(L));
  auto Hidden = std::make_unique<TqdDXFCircle>();
  Hidden->SetPoint(P(210, 0));
  Hidden->SetRadius(1);
  Hidden->SetVisibility(false);
  K.Add(std::move(Hidden));
  auto Down = std::make_unique<TqdDXFArc>();
  Down->SetPoint(P(215, 0));
  Down->SetRadius(1);
  Down->SetStartAngle(10);
  Down->SetEndAngle(80);
  // The comparison test finds any entity whose extrusion has a negative Z and sets it to (0,0,1).
  Down->SetExtrusion(P(0, 0, -1));
  K.Add(std::move(Down));
}

// A text style away from its defaults (vertical, backward and upside
// down, a big font) and a line type with a text and a shape element.
void BuildStyles(TKindsDrawing& K) {
  auto* S = dynamic_cast<TqdDXFStyle*>(K.Doc.FindOrAddTableItem("UPRIGHT", tiStyles));
  ASSERT_NE(S, nullptr);
  S->SetFontFile("txt.shx");
  S->SetBigFontFile("bigfont.shx");
  S->SetItemFlags(TqdDXFStyle::FlagVertical);
  S->SetGenerationFlags(TqdDXFStyle::GenBackward | TqdDXFStyle::GenUpsideDown);
  S->SetWidthFactor(0.8);
  S->SetObliqueAngle(12);
  S->SetFixedHeight(2.5);
  K.Doc.Loads(S);
  auto* Gas = dynamic_cast<TqdDXFLineType*>(K.Doc.FindOrAddTableItem("GAS_LINE", tiLTypes));
  ASSERT_NE(Gas, nullptr);
  // The line type gets a dash first, then a text element and then a shape element. The comparison
  // test sets OffsetY of element 1 to 0.
  Gas->GetLines()->AddDash(0.5);
  auto Text = std::make_unique<TqdLTypeElement>();
  Text->Flags = LTypeElementText | LTypeElementAbsoluteRotation;
  Text->Length = -0.2;
  Text->Text = "GAS";
  Text->Scale = 0.1;
  Text->Rotation = 15;
  Text->OffsetX = -0.1;
  Text->OffsetY = -0.05;
  // The text element refers to the UPRIGHT style built above, so that style has to exist and be
  // loaded before the line type is.
  Text->Style.SetReference(S);
  Gas->GetLines()->AddElementRecord(std::move(Text));
  auto Shape = std::make_unique<TqdLTypeElement>();
  Shape->Flags = LTypeElementShape;
  Shape->Length = -0.3;
  Shape->ShapeNumber = 132;
  Shape->Scale = 0.2;
  // The shape element refers to the STANDARD text style, looked up by name in the document.
  Shape->Style.SetReference(K.Doc.StyleByName("STANDARD"));
  Gas->GetLines()->AddElementRecord(std::move(Shape));
  // Gas is loaded only after all three of its elements are added.
  K.Doc.Loads(Gas);
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(P(240, 0));
  L->SetPoint1(P(250, 0));
  L->SetLineType(Gas);
  K.Add(std::move(L));
  auto T = std::make_unique<TqdDXFText>();
  T->SetPoint(P(240, 5));
  T->SetHeight(2.5);
  T->SetText("down");
  T->SetStyleRef(S);
  K.Add(std::move(T));
}

// A dimension style with every kept variable away from its default, and
// a dimension of it.
void BuildDimensionStyle(TKindsDrawing& K) {
  // The dimension style shares its name with the layer KINDS; the two live in different tables,
  // and BuildHeader names both.
  auto* S = dynamic_cast<TqdDXFDimensionStyle*>(K.Doc.FindOrAddTableItem("KINDS", tiDimStyles));
  ASSERT_NE(S, nullptr);
  // The style is given the converter before any of the setters below run.
  S->SetConverter(&K.Doc);
  TqdDimStyle& V = S->GetVars();
  V.DIMALT = 1;
  V.DIMALTF = 2.5;
  V.DIMAPOST = "[]\"";
  V.DIMPOST = "<> mm";
  S->SetArrowSize(0.3);
  S->SetSeparateArrows(true);
  S->SetArrowKind1(4);
  S->SetArrowKind2(7);
  S->SetLeaderArrowKind(5);
  // The comparison test changes this value to -0.25 and expects "DIMCEN" to be reported.
  S->SetCenterMark(-0.2);
  TqdColorCAD C{};
  MakeColorCAD(0, 1, C);
  S->SetDimLineColor(C);
  MakeColorCAD(0, 2, C);
  S->SetExtLineColor(C);
  MakeColorCAD(0, 3, C);
  S->SetTextColor(C);
  S->SetSuppressDimLine1(true);
  S->SetSuppressExtLine1(true);
  S->SetSuppressExtLine2(true);
  S->SetDecimals(3);
  S->SetExtLineExtension(0.25);
  S->SetExtLineOffset(0.1);
  S->SetTextGap(0.15);
  S->SetLinearScale(2);
  S->SetDimLineWeight(0.35);
  S->SetExtLineWeight(0.5);
  S->SetScale(4);
  S->SetTextAbove(1);
  S->SetTextInsideHorizontal(false);
  S->SetTextInsideExt(1);
  S->SetTextOutsideHorizontal(false);
  S->SetTextHeight(0.3);
  // The style is loaded once every variable and setter above has been applied.
  K.Doc.Loads(S);
  auto D = std::make_unique<TqdDXFDimension>();
  // 32 | 1 is the same type value that BuildDimensions gives its kind 1.
  D->SetDimType(32 | 1);
  D->SetDefPoint(P(230, 5));
  D->SetLinDefPoint1(P(220, 0));
  D->SetLinDefPoint2(P(230, 0));
  D->SetMiddlePoint(P(225, 5));
  D->SetStyle(S);
  K.Add(std::move(D));
}

void BuildPaper(TKindsDrawing& K) {
  auto Layout = std::make_unique<TqdDXFLayout>();
  Layout->SetName("Sheet");
  // The layout is loaded while the unique_ptr still owns it. release() then hands the raw pointer
  // to AppendLayout, and the new layout is fetched again as the last one.
  K.Doc.Loads(Layout.get());
  K.Doc.AppendLayout(Layout.release());
  TqdDXFLayout* Sheet = K.Doc.GetLayout(K.Doc.GetLayoutCount() - 1);
  // The paper layout's block must exist, because both entities below are added into it.
  ASSERT_NE(Sheet->GetBlock(), nullptr);
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetCenter(P(100, 50));
  V->SetWidth(180);
  V->SetHeight(90);
  V->SetViewCenter(P(10, 20));
  V->SetViewHeight(45);
  V->SetTwistAngle(15);
  // The viewport is the first entity in the sheet's block. The comparison test reaches it through
  // GetEntity(0) of the last layout and sets its view height to 46.
  K.Add(std::move(V), Sheet->GetBlock());
  auto L = std::make_unique<TqdDXFLine>();
  // Only the end point is set, so the line runs from the default start to (297,210).
  L->SetPoint1(P(297, 210));
  K.Add(std::move(L), Sheet->GetBlock());
}

// Header values away from their defaults.
void BuildHeader(TKindsDrawing& K) {
  TqdHeadVarStruct& H = *K.Doc.GetHeadVars();
  // These header names refer to entries made by the earlier builders (layer KINDS, line type
  // DASHED, style UPRIGHT, dimension style KINDS), so BuildHeader has to run after them.
  H.CLAYER = "KINDS";
  H.CELTYPE = "DASHED";
  H.CELTSCALE = 1.5;
  H.CELWEIGHT = 0.25;
  MakeColorCAD(0, 5, H.CECOLOR);
  H.DIMSTYLE = "KINDS";
  H.DIMTXSTY = "UPRIGHT";
  H.TEXTSTYLE = "UPRIGHT";
  H.FILLETRAD = 0.5;
  H.INSUNITS = 4;
  H.LTSCALE = 2;
  H.MEASUREMENT = 1;
  H.TEXTSIZE = 0.3;
  H.UCSORG = P(1, 2, 0);
  // The X direction (0,1,0) and the Y direction (-1,0,0) are perpendicular. The comparison test
  // sets UCSXDIR back to (1,0,0).
  H.UCSXDIR = P(0, 1, 0);
  H.UCSYDIR = P(-1, 0, 0);
  H.INSBASE = P(3, 4, 0);
  H.ATTMODE = 2;
  // DimStyleByName is used without a null check; the KINDS style comes from BuildDimensionStyle,
  // which must run first.
  H.DimStyle = K.Doc.DimStyleByName("KINDS")->GetVars();
}

// The builders fill one drawing in a fixed order. BuildSpatial comes after every planar
// model-space builder, because the reader puts out-of-plane entities last. BuildHeader comes last,
// because it names the tables the others make.
std::unique_ptr<TKindsDrawing> BuildKinds() {
  auto K = std::make_unique<TKindsDrawing>();
  BuildCurves(*K);
  BuildPolylines(*K);
  BuildTexts(*K);
  BuildBlocks(*K);
  BuildDimensions(*K);
  BuildFills(*K);
  BuildPictures(*K);
  BuildOthers(*K);
  BuildProperties(*K);
  BuildStyles(*K);
  BuildDimensionStyle(*K);
  BuildSpatial(*K);
  BuildPaper(*K);
  BuildHeader(*K);
  // Extents are recalculated once, after every entity is in, so the saves below start from extents
  // that match the content.
  K->Image.RecalcExtents();
  return K;
}

TEST(DWGWriterKinds, EveryKindComesBackWithItsValuesAndASecondRoundChangesNothing) {
  const std::unique_ptr<TKindsDrawing> K = BuildKinds();
  // The digest taken before the save lets the test see whether the save changed the document.
  const std::vector<uint64_t> Before = test::DocumentDigest(K->Doc);
  const std::vector<uint8_t> File = test::SaveAsR2000(K->Image);
  // The save left the drawing alone (the picture's tiles and the paper
  // space's overall viewport are the save's own).
  EXPECT_EQ(test::DocumentDigest(K->Doc), Before);
  // A second save of the same drawing must give byte for byte the same file.
  EXPECT_EQ(test::SaveAsR2000(K->Image), File);
  ExpectNone(test::VerifyDWGFile(File), "CRCs and sentinels");
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
  const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
  TqdDXFConverter& B = *Back->GetConverter();
  // Comparing the built document with the one read back covers every kind's values, with the
  // by-design exceptions that the kinds' comments list.
  ExpectNone(test::CompareDWGDocuments(K->Doc, B), "first round");
  // Both images name the one definition, written once.
  std::vector<const TqdDXFImageDef*> Defs;
  // Only model-space images are collected; the picture-only image comes back as frames, so it adds
  // nothing here.
  for (const TqdDXFEntity* E : B.GetLayout(0)->GetBlock()->GetItems())
    if (const auto* I = dynamic_cast<const TqdDXFImageEnt*>(E)) Defs.push_back(I->GetImageDef());
  // (The picture-only image reads back as frames.)
  ASSERT_EQ(Defs.size(), 2u);
  EXPECT_NE(Defs[0], nullptr);
  EXPECT_EQ(Defs[0], Defs[1]);
  EXPECT_EQ(B.GetTable(tiImageDefs)->GetCount(), 1);
  // GDAL opens it and lists its layer (up to the first record it cannot
  // read, TRACE here).
  if (std::system("command -v ogrinfo >/dev/null 2>&1") == 0) {
    const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_kinds";
    std::filesystem::create_directories(Dir);
    int Status = -1;
    // The bytes are written under the test output directory, and ogrinfo lists them as a summary
    // of all layers.
    const std::string Listed = test::OgrinfoOf((Dir / "kinds.dwg").string(), File, "-al -so", &Status);
    EXPECT_EQ(Status, 0) << Listed;
    EXPECT_NE(Listed.find("Layer name: KINDS"), std::string::npos) << Listed;
  }
  // The second round saves the drawing that was read back. The number of objects must match the
  // first file's, and the reread must compare equal to Back.
  const std::vector<uint8_t> Again = test::SaveAsR2000(*Back);
  EXPECT_EQ(test::ReadDWGObjects(Again).size(), test::ReadDWGObjects(File).size());
  const std::unique_ptr<TqdDWGImage> Twice = test::LoadDWGBytes(Again);
  ExpectNone(test::CompareDWGDocuments(B, *Twice->GetConverter()), "second round");
}

// A pattern fill is written as its picture (OLE frames of the metafile it
// draws into), as the DXF writer writes it as an image: not as the solid
// hatch its "SOLID" pattern name and solid flag would make of it.
TEST(DWGWriterKinds, APatternFillIsWrittenAsItsPictureNotAsASolidHatch) {
  TKindsDrawing K;
  TqdFillDefinition Definition;
  // The definition carries one line across its 10 by 10 pattern box. It lives on the stack, and
  // the fill holds only a pointer to it.
  Definition.SetFlags(TqdFillDefinition::FlagOwnedByFill);
  Definition.SetPatternBox(TFRect{{0, 0, 0}, {10, 10, 0}});
  auto DefLine = std::make_unique<TqdDXFLine>();
  DefLine->SetPoint(P(0, 0));
  DefLine->SetPoint1(P(10, 10));
  Definition.AddPatternEntity(std::move(DefLine));
  auto Fill = std::make_unique<TqdCADFill>();
  Tqd2DBoundaryList* Path = Fill->AddBoundaryList(1);
  const TF2DPoint Corners[4] = {{0, 0}, {60, 0}, {60, 40}, {0, 40}};
  // The edges close the rectangle: for I = 3, (I + 1) % 4 is 0, so the last edge runs from (0,40)
  // back to (0,0).
  for (int I = 0; I < 4; ++I) {
    auto Edge = std::make_unique<Tqd2DLine>();
    Edge->SetStartPoint(Corners[I]);
    Edge->SetEndPoint(Corners[(I + 1) % 4]);
    Path->Add(std::move(Edge));
  }
  Fill->SetDefinition(&Definition);
  // This checks the precondition the test depends on: the fill does report itself as solid, yet it
  // must still be written as a picture.
  ASSERT_TRUE(Fill->IsSolidFill());
  K.Add(std::move(Fill));
  auto After = std::make_unique<TqdDXFLine>();
  After->SetPoint(P(70, 0));
  After->SetPoint1(P(80, 10));
  K.Add(std::move(After));
  K.Image.RecalcExtents();
  const std::vector<uint64_t> Before = test::DocumentDigest(K.Doc);
  const std::vector<uint8_t> File = test::SaveAsR2000(K.Image);
  // The picture is the save's own.
  EXPECT_EQ(test::DocumentDigest(K.Doc), Before);
  ExpectNone(test::VerifyDWGFile(File), "CRCs and sentinels");
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
  // Object types 78 and 74 are counted straight from the records of the file, without going
  // through the reader.
  int32_t Hatches = 0, Frames = 0;
  for (const auto& O : test::ReadDWGObjects(File)) {
    Hatches += O.Type == 78;
    Frames += O.Type == 74;
  }
  EXPECT_EQ(Hatches, 0);
  EXPECT_GE(Frames, 1);
  // Read back: the frame covers the fill's box, and the line follows it.
  const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
  std::vector<const TqdDXFEntity*> Model;
  for (const TqdDXFEntity* E : Back->GetConverter()->GetLayout(0)->GetBlock()->GetItems())
    if (E->GetVisible()) Model.push_back(E);
  ASSERT_EQ(Model.size(), 2u);
  const auto* Frame = dynamic_cast<const TqdDXFOle2Frame*>(Model[0]);
  ASSERT_NE(Frame, nullptr);
  EXPECT_FALSE(Frame->GetOleData().empty());
  const TFRect Box = Frame->GetBox();
  EXPECT_NEAR(Box.Left(), 0, 1e-6);
  EXPECT_NEAR(Box.Right(), 60, 1e-6);
  // min and max are taken so the check holds whichever of Top and Bottom the box keeps as the
  // larger Y.
  EXPECT_NEAR(std::min(Box.Top(), Box.Bottom()), 0, 1e-6);
  EXPECT_NEAR(std::max(Box.Top(), Box.Bottom()), 40, 1e-6);
  // The type is masked with 0x7F before it is compared, as Nth masks it.
  EXPECT_EQ(Model[1]->GetEntType() & 0x7F, ceLine);
}

// The entity of kind Kind (the N-th of that kind) in model space.
template <class T>
T* Nth(TqdDXFConverter& K, int32_t Kind, int N = 0) {
  // Post-decrement compares N's old value, so the call returns the (N+1)-th match. With N = 1, the
  // first match sees 1 and leaves N at 0, and the second match returns. The result is null when
  // fewer entities of the kind exist, or when dynamic_cast finds a different class.
  for (TqdDXFEntity* E : K.GetLayout(0)->GetBlock()->GetItems())
    if ((E->GetEntType() & 0x7F) == Kind && N-- == 0) return dynamic_cast<T*>(E);
  return nullptr;
}

// The comparison sees a change of each kind's own values, not only of its
// extents: one change at a time to a fresh read of the written drawing.
TEST(DWGWriterKinds, TheComparisonFindsAChangeOfEachKindsValues) {
  const std::vector<test::TDocumentChange> Cases{
      {"nothing", "", [](TqdDXFConverter&) {}},
      {"the header's UCS", "UCSXDIR", [](TqdDXFConverter& K) { K.GetHeadVars()->UCSXDIR = P(1, 0, 0); }},
      {"the header's dimension variable", "DIMTAD", [](TqdDXFConverter& K) { K.GetHeadVars()->DimStyle.DIMTAD = 0; }},
      {"a knot", "knot",
       [](TqdDXFConverter& K) {
         // Knot 3 is the inner knot 0.5 of the control-data spline, the first ceSpline.
         Nth<TqdDXFSpline>(K, ceSpline)->GetKnots().SetItem(3, 0.625f);
       }},
      {"a fit point", "fit points", [](TqdDXFConverter& K) { Nth<TqdDXFSpline>(K, ceSpline, 1)->GetFitPoints().Add(P(7, 7)); }},
      {"a bulge", "bulge", [](TqdDXFConverter& K) { Nth<TqdDXFPolyline>(K, cePolyline)->GetVertex(0)->SetBulge(0.3); }},
      {"a face index", "face index",
       [](TqdDXFConverter& K) { Nth<TqdDXFPolyline>(K, cePolyline, 2)->GetVertex(4)->SetFaceIndex4(4); }},
      {"an arc's end", "end angle", [](TqdDXFConverter& K) { Nth<TqdDXFArc>(K, ceArc)->SetEndAngle(201); }},
      {"a ratio", "ratio", [](TqdDXFConverter& K) { Nth<TqdDXFEllipse>(K, ceEllipse)->SetRatio(0.5000001); }},
      {"edge flags", "edge flags", [](TqdDXFConverter& K) { Nth<TqdDXF3dFace>(K, ce3dFace)->SetEdgeFlags(4); }},
      {"an oblique angle", "oblique", [](TqdDXFConverter& K) { Nth<TqdDXFText>(K, ceText)->SetObliqueAngle(16); }},
      {"an attribute's value", "attribute value",
       [](TqdDXFConverter& K) { Nth<TqdDXFInsert>(K, ceInsert)->GetAttrib(0)->SetValue("1.3"); }},
      {"a row spacing", "row spacing", [](TqdDXFConverter& K) { Nth<TqdCADMInsert>(K, ceInsert, 1)->SetRowSpacing(2.75); }},
      {"a radius point", "radius point",
       [](TqdDXFConverter& K) { Nth<TqdDXFDimension>(K, ceDimension, 4)->SetRadDefPoint(P(3, 103.5)); }},
      {"a hatch boundary", "boundary point",
       [](TqdDXFConverter& K) {
         // Point 1 of boundary 0 is the hatch's (66,0); it moves by half a unit.
         TqdCADHatch* H = Nth<TqdCADHatch>(K, ceHatch);
         H->GetBoundary(0)->SetPoint(1, TF2DPoint{66.5, 0});
       }},
      {"an image's V vector", "V vector", [](TqdDXFConverter& K) { Nth<TqdDXFImageEnt>(K, ceImageEnt)->SetVVector(P(0, 0.6)); }},
      {"OLE data", "OLE data",
       [](TqdDXFConverter& K) {
         // The frame of the fixture, after the picture's tiles.
         for (TqdDXFEntity* E : K.GetLayout(0)->GetBlock()->GetItems())
           if (auto* O = dynamic_cast<TqdDXFOle2Frame*>(E); O != nullptr && O->GetPoint().X == 130) O->SetOleData("other");
       }},
      {"a multiline vertex", "vertex",
       [](TqdDXFConverter& K) { Nth<TqdCADMLine>(K, ceMLine)->GetVertex(1)->SetPosition(P(145, 0.5)); }},
      {"a leader point", "leader points",
       [](TqdDXFConverter& K) { Nth<TqdDXFLeader>(K, ceLeader)->GetControlPoints().Add(P(155, 4)); }},
      {"a proxy's part", "part 0: end",
       [](TqdDXFConverter& K) {
         // The part is found by its end X of 181 among the model-space lines, because the proxy is
         // read back as its parts.
         for (TqdDXFEntity* E : K.GetLayout(0)->GetBlock()->GetItems())
           if (auto* L = dynamic_cast<TqdDXFLine*>(E); L != nullptr && L->GetPoint1().X == 181) L->SetPoint1(P(181, 2));
       }},
      {"an extrusion", "extrusion",
       [](TqdDXFConverter& K) {
         for (TqdDXFEntity* E : K.GetLayout(0)->GetBlock()->GetItems())
           if (E->GetExtrusion().Z < 0) E->SetExtrusion(P(0, 0, 1));
       }},
      {"a line type scale", "line type scale",
       [](TqdDXFConverter& K) {
         for (TqdDXFEntity* E : K.GetLayout(0)->GetBlock()->GetItems())
           if (E->GetLineTypeScale() != 1.0) E->SetLineTypeScale(1.0);
       }},
      {"a style's centre mark", "DIMCEN",
       [](TqdDXFConverter& K) { K.DimStyleByName("KINDS")->SetCenterMark(-0.25); }},
      {"a style's arrow", "arrow kind", [](TqdDXFConverter& K) { K.DimStyleByName("KINDS")->SetArrowKind2(0); }},
      {"a style's suffix", "DIMAPOST", [](TqdDXFConverter& K) { K.DimStyleByName("KINDS")->GetVars().DIMAPOST = ""; }},
      {"a text style's generation", "generation",
       [](TqdDXFConverter& K) { K.StyleByName("UPRIGHT")->SetGenerationFlags(0); }},
      {"a line type element's offset", "offset",
       [](TqdDXFConverter& K) {
         // The cast result is used without a check; GAS_LINE comes from BuildStyles.
         dynamic_cast<TqdDXFLineType*>(K.GetTable(tiLTypes)->FindEntByName("GAS_LINE"))->GetLines()->GetElement(1)->OffsetY = 0;
       }},
      {"a viewport's view", "view height",
       [](TqdDXFConverter& K) {
         TqdDXFBlock* Sheet = K.GetLayout(K.GetLayoutCount() - 1)->GetBlock();
         dynamic_cast<TqdDXFViewport*>(Sheet->GetEntity(0))->SetViewHeight(46);
       }},
  };
  // The drawing is built and saved once. Per the comment above the test, each case changes a fresh
  // read of File and is compared against A->Doc.
  const std::unique_ptr<TKindsDrawing> A = BuildKinds();
  const std::vector<uint8_t> File = test::SaveAsR2000(A->Image);
  test::ExpectChangesFound(A->Doc, File, Cases);
}

}  // namespace
}  // namespace qd
