/*
 * Builds drawings for the DXF writer tests and saves them to memory. NewImage gives an image with
 * default tables; BuildEveryKind then adds entities through Place and the small helpers for
 * vertices, splines, blocks and attributes, and recalculates the extents at the end. Children of a
 * block, insert, proxy or solid are passed to the document's Loads before they are added, as Place
 * does for top-level entities. SaveDXF runs the writer of a chosen version into a memory stream
 * and returns its bytes as a string.
 */
#include "DXFTestSupport.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

#include "acis/DXFConv_brep.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd::test {

// ---------------------------------------------------------------- drawings

std::unique_ptr<TqdCADImage> NewImage() {
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  return Image;
}

namespace {

TFPoint P(double X, double Y, double Z = 0) { return TFPoint{X, Y, Z}; }

// The polyline owns the vertex afterwards, and the returned pointer lets a caller set fields after
// adding, as the polyface face record does. Vertices are not passed to Loads here.
TqdDXFVertex* AddVertex(TqdDXFPolyline& Poly, const TFPoint& Point, uint8_t Flags = 0, double Bulge = 0) {
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetPoint(Point);
  V->SetFlags(Flags);
  V->SetBulge(Bulge);
  TqdDXFVertex* Raw = V.get();
  Poly.AddEntity(std::move(V));
  return Raw;
}

// A clamped uniform knot vector for Count control points of Degree.
void AddClampedKnots(TqdDXFSpline& S, int32_t Count, int32_t Degree) {
  // Produces Count + Degree + 1 knots: Degree + 1 zeros, Inner - 1 evenly spaced inner values and
  // Degree + 1 ones. For Count 5 and Degree 3, Inner is 2 and the knots are 0,0,0,0,0.5,1,1,1,1.
  // Every call below has Count > Degree.
  const int32_t Inner = Count - Degree;
  for (int32_t I = 0; I <= Degree; ++I) S.AddKnot(0);
  for (int32_t I = 1; I < Inner; ++I) S.AddKnot(static_cast<double>(I) / Inner);
  for (int32_t I = 0; I <= Degree; ++I) S.AddKnot(1);
}

TqdDXFSpline* AddSpline(TqdCADImage& Image, int32_t Degree, int32_t Count, bool Knots, double Y) {
  auto S = std::make_unique<TqdDXFSpline>();
  S->SetDegree(static_cast<uint8_t>(Degree));
  // The control points zigzag: odd indices sit 10 above Y, so for Y 100, point 3 is (30, 110).
  for (int32_t I = 0; I < Count; ++I) S->GetControlPoints().Add(P(I * 10.0, Y + (I % 2) * 10.0));
  if (Knots) AddClampedKnots(*S, Count, Degree);
  return Place(Image, std::move(S));
}

// Each block holds one line from (0,0) to (5,5). The line is loaded before it goes into the block,
// and the block is loaded before it moves into the blocks table, which then owns it; the returned
// pointer stays valid through that table.
TqdDXFBlock* AddBlock(TqdCADImage& Image, const std::string& Name) {
  TqdDXFConverter* Doc = Image.GetConverter();
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName(Name);
  auto Line = std::make_unique<TqdDXFLine>();
  Line->SetPoint(P(0, 0));
  Line->SetPoint1(P(5, 5));
  Doc->Loads(Line.get());
  Block->AddEntity(std::move(Line));
  Doc->Loads(Block.get());
  TqdDXFBlock* Raw = Block.get();
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Block));
  return Raw;
}

// The attribute is loaded through the document, then owned by Insert.
void AddAttrib(TqdCADImage& Image, TqdDXFInsert& Insert, const std::string& Tag, const std::string& Value) {
  auto A = std::make_unique<TqdDXFAttrib>();
  A->SetPoint(P(1, 1));
  A->SetTag(Tag);
  A->SetValue(Value);
  A->SetHeight(2);
  Image.GetConverter()->Loads(A.get());
  Insert.AddEntity(std::move(A));
}

}  // namespace

// Size is counted in bytes. The 15-byte start grows by six bytes per step to 303, " \P" brings it
// to 306, and ten-byte runs stop at 1206 bytes.
std::string LongMText() {
  std::string S = "First line\nCJK ";
  while (S.size() < 300) S += "\xE7\x9D\xB7\xE6\x96\x87";  // two CJK characters
  S += " \\P";
  while (S.size() < 1200) S += "abcdefghij";
  return S;
}

void BuildEveryKind(TqdCADImage& Image) {
  TqdDXFConverter* Doc = Image.GetConverter();
  // 0.6² + 0.8² = 1, so the vector has unit length.
  const TFPoint Up{0.6, 0.0, 0.8};  // a unit extrusion off the Z axis

  auto Point = std::make_unique<TqdDXFPoint>();
  Point->SetPoint(P(1, 2, 3));
  Place(Image, std::move(Point));

  auto Line = std::make_unique<TqdDXFLine>();
  Line->SetPoint(P(0, 0));
  Line->SetPoint1(P(100, 50));
  Line->SetLayer(Doc->LayerByName("Lines #1?"));
  Place(Image, std::move(Line));

  auto Solid = std::make_unique<TqdDXFSolid>();
  Solid->SetPoint(P(0, 0));
  Solid->SetPoint1(P(10, 0));
  Solid->SetPoint2(P(0, 10));
  Solid->SetPoint3(P(10, 10));
  Solid->SetExtrusion(Up);
  Place(Image, std::move(Solid));

  auto Face = std::make_unique<TqdDXF3dFace>();
  Face->SetPoint(P(0, 0, 1));
  Face->SetPoint1(P(10, 0, 2));
  Face->SetPoint2(P(10, 10, 3));
  Face->SetPoint3(P(0, 10, 4));
  Place(Image, std::move(Face));

  auto Circle = std::make_unique<TqdDXFCircle>();
  Circle->SetPoint(P(50, 50));
  Circle->SetRadius(20);
  Place(Image, std::move(Circle));

  auto Arc = std::make_unique<TqdDXFArc>();
  Arc->SetPoint(P(60, 50));
  Arc->SetRadius(15);
  Arc->SetStartAngle(30);
  Arc->SetEndAngle(200);
  Place(Image, std::move(Arc));

  auto Ellipse = std::make_unique<TqdDXFEllipse>();
  Ellipse->SetPoint(P(80, 20));
  Ellipse->SetRadPt(P(30, 0));
  Ellipse->SetRatio(0.5);
  Ellipse->SetExtrusion(Up);
  Place(Image, std::move(Ellipse));

  // Polylines: 2-D with a bulge, 3-D, a 3 x 2 mesh, a polyface mesh and a
  // lightweight one.
  auto Poly2D = std::make_unique<TqdDXFPolyline>();
  AddVertex(*Poly2D, P(0, 0), 0, 0.5);
  AddVertex(*Poly2D, P(20, 0));
  AddVertex(*Poly2D, P(20, 20));
  Place(Image, std::move(Poly2D));

  auto Poly3D = std::make_unique<TqdDXFPolyline>();
  Poly3D->SetIs3D(true);
  // The vertex flags are the DXF values: 32 for a 3-D polyline vertex, 64 for a mesh vertex, 128 +
  // 64 = 192 for a polyface position vertex, and 128 alone for a face record.
  AddVertex(*Poly3D, P(0, 0, 0), 32);
  AddVertex(*Poly3D, P(5, 5, 5), 32);
  AddVertex(*Poly3D, P(10, 0, 10), 32);
  Place(Image, std::move(Poly3D));

  auto Mesh = std::make_unique<TqdDXFPolyline>();
  Mesh->SetFlags(TqdCADBasePolyline::Flag3DMesh);
  Mesh->SetM(3);
  Mesh->SetN(2);
  // Six vertices in I-major order, as M = 3 by N = 2 gives, with Z = I + J, so the last one is
  // (20, 10, 3).
  for (int32_t I = 0; I < 3; ++I)
    for (int32_t J = 0; J < 2; ++J) AddVertex(*Mesh, P(I * 10.0, J * 10.0, I + J), 64);
  Place(Image, std::move(Mesh));

  auto PolyFace = std::make_unique<TqdDXFPolyline>();
  PolyFace->SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh);
  // M matches the four position vertices below and N the single face record.
  PolyFace->SetM(4);
  PolyFace->SetN(1);
  AddVertex(*PolyFace, P(0, 0, 0), 192);
  AddVertex(*PolyFace, P(10, 0, 0), 192);
  AddVertex(*PolyFace, P(10, 10, 0), 192);
  AddVertex(*PolyFace, P(0, 10, 5), 192);
  TqdDXFVertex* FaceRec = AddVertex(*PolyFace, P(0, 0, 0), 128);
  // The face indices are one-based into the four position vertices.
  FaceRec->SetFaceIndex1(1);
  FaceRec->SetFaceIndex2(2);
  FaceRec->SetFaceIndex3(3);
  FaceRec->SetFaceIndex4(4);
  Place(Image, std::move(PolyFace));

  auto LW = std::make_unique<TqdDXFLWPolyline>();
  AddVertex(*LW, P(0, 0));
  // A negative bulge makes the segment from (30,0) to (30,30) an arc running clockwise.
  AddVertex(*LW, P(30, 0), 0, -0.25);
  AddVertex(*LW, P(30, 30));
  LW->SetClosed(true);
  Place(Image, std::move(LW));

  // Splines: control form of degree 2, 3 and 5; control points without
  // knots; a spline by fit points.
  AddSpline(Image, 2, 4, true, 100);
  AddSpline(Image, 3, 5, true, 120);
  AddSpline(Image, 5, 7, true, 140);
  AddSpline(Image, 3, 5, false, 160);
  auto FitSpline = std::make_unique<TqdDXFSpline>();
  // Only fit points are given: no degree, control points or knots.
  for (int32_t I = 0; I < 5; ++I) FitSpline->GetFitPoints().Add(P(I * 10.0, 180 + (I % 2) * 10.0));
  Place(Image, std::move(FitSpline));

  // Texts.
  for (const char* S : {sUnicodeText, sCafe, sCaretText}) {
    auto T = std::make_unique<TqdDXFText>();
    T->SetPoint(P(0, -20));
    T->SetHeight(3);
    T->SetText(S);
    T->SetStyle(Doc->StyleByName("Text Style?"));
    Place(Image, std::move(T));
  }
  auto MText = std::make_unique<TqdDXFMText>();
  MText->SetPoint(P(0, -40));
  MText->SetHeight(2.5);
  MText->SetRefWidth(100);
  MText->SetText(LongMText());
  MText->SetStyle(Doc->StyleByName("Text Style?"));
  Place(Image, std::move(MText));

  // An insert and a multiple insert, both with attributes.
  TqdDXFBlock* Block = AddBlock(Image, "Attribs Block");
  auto Attdef = std::make_unique<TqdDXFAttdef>();
  Attdef->SetTag("TAG1");
  Attdef->SetText("default");
  Attdef->SetHeight(1);
  Doc->Loads(Attdef.get());
  Block->AddEntity(std::move(Attdef));
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(Block);
  Insert->SetPoint(P(200, 0));
  AddAttrib(Image, *Insert, "TAG1", "value one");
  Place(Image, std::move(Insert));
  auto MInsert = std::make_unique<TqdCADMInsert>();
  MInsert->SetBlock(Block);
  MInsert->SetPoint(P(250, 0));
  MInsert->SetColCount(3);
  MInsert->SetRowCount(2);
  MInsert->SetColSpacing(20);
  MInsert->SetRowSpacing(15);
  AddAttrib(Image, *MInsert, "TAG1", "value two");
  Place(Image, std::move(MInsert));

  // One dimension of each kind: the linear ones build their own blocks,
  // the others show a block made for them here, as a reader gives one.
  for (uint8_t Kind = 0; Kind <= 6; ++Kind) {
    auto D = std::make_unique<TqdDXFDimension>();
    D->SetDimType(Kind);
    D->SetDefPoint(P(300, 150 + Kind * 20.0));
    D->SetMiddlePoint(P(310, 160 + Kind * 20.0));
    D->SetLinDefPoint1(P(300, 100 + Kind * 20.0));
    D->SetLinDefPoint2(P(350, 100 + Kind * 20.0));
    D->SetRadDefPoint(P(320, 120 + Kind * 20.0));
    D->SetArcDefPoint(P(330, 125 + Kind * 20.0));
    if (Kind > 1) D->SetBlock(AddBlock(Image, "*D" + std::to_string(Kind)));
    Place(Image, std::move(D));
  }

  auto Leader = std::make_unique<TqdDXFLeader>();
  Leader->AddVertex(P(0, 300));
  Leader->AddVertex(P(20, 320));
  Leader->AddVertex(P(40, 320));
  Place(Image, std::move(Leader));

  auto Tol = std::make_unique<TqdDXFTolerance>();
  Tol->SetPoint(P(100, 300));
  Tol->SetText("{\\Fgdt;j}%%v0.5%%v%%v%%v%%v");
  Tol->SetHeight(2.5);
  Place(Image, std::move(Tol));

  // A proxy showing two lines.
  auto Proxy = std::make_unique<TqdDXFProxy>();
  for (int32_t I = 0; I < 2; ++I) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(P(400, I * 10.0));
    L->SetPoint1(P(450, I * 10.0));
    Doc->Loads(L.get());
    Proxy->AddEntity(std::move(L));
  }
  Place(Image, std::move(Proxy));

  // A 3D solid whose wireframe children are made here (meshing its data
  // is the solids' business): a 3-D polyline and a line.
  TqdDXF3dSolid* Solid3D = Place(Image, std::make_unique<TqdDXF3dSolid>());
  auto Frame = std::make_unique<TqdDXFPolyline>();
  Frame->SetIs3D(true);
  for (int32_t I = 0; I < 4; ++I) AddVertex(*Frame, P(500 + (I % 2) * 10.0, (I / 2) * 10.0, I), 32);
  Doc->Loads(Frame.get());
  Solid3D->AddEntity(std::move(Frame));
  auto Edge = std::make_unique<TqdDXFLine>();
  Edge->SetPoint(P(500, 0, 0));
  Edge->SetPoint1(P(500, 0, 10));
  Doc->Loads(Edge.get());
  Solid3D->AddEntity(std::move(Edge));

  // A paper layout with one viewport.
  auto Sheet = std::make_unique<TqdDXFLayout>();
  Sheet->SetName("Sheet 1");
  Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  TqdDXFLayout* Paper = Sheet.get();
  // The layout is loaded before AppendLayout takes it as a raw pointer; Paper stays usable
  // afterwards for placing the viewport.
  Doc->Loads(Paper);
  Doc->AppendLayout(Sheet.release());
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetCenter(P(100, 100));
  V->SetWidth(200);
  V->SetHeight(150);
  V->SetViewCenter(P(200, 100));
  V->SetViewHeight(300);
  V->SetID(2);
  Place(Image, std::move(V), Paper);
  // Runs once everything, including the paper-space viewport, is in place.
  Image.RecalcExtents();
}

// ---------------------------------------------------------------- saving

std::string SaveDXF(TqdCADImage& Image, uint8_t Version) {
  TqdCADtoDXF Writer(&Image);
  Writer.SetVersion(Version);
  TMemoryStream Stream;
  Writer.SaveToStream(Stream);
  // Copies exactly GetSize bytes, so NUL bytes in the output are kept.
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.GetSize()));
}

std::string OutputFolder() {
  // The process's own folder, gone with the process.
  return ProcessTempFolder().string();
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  // The temporary stream writes and closes at the end of the statement; if the file can't be
  // opened, nothing reports it.
  std::ofstream(Path, std::ios::binary) << Bytes;
}

}  // namespace qd::test
