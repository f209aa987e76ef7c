/*
 * Builds the sample drawings in code. NewImage makes a fresh document with default tables, then
 * each picture sequence adds table items and entities to it and finally computes the extents.
 * Table items go through AddTableItem into their table. Entities are built as unique_ptrs, given
 * colour, layer and line type, and handed to Place, which registers them and appends them to a
 * layout, giving up ownership only when that succeeds. Several builders look items up by name
 * (line type, text style, spline layer, dimension style, paper layout), so the item must be added
 * earlier in the same drawing; every builder works on the current Image, which must exist.
 */
#include "SampleDrawings.h"

#include <array>

#include "document/qdLines.h"
#include "foundation/qdConsts.h"
#include "platform/Exception.h"

namespace qd::demo {

namespace {

// A point in the drawing plane: Z is always 0.
TFPoint P(double X, double Y) { return TFPoint{X, Y, 0.0}; }

// Appends a vertex record to a polyline; unlike AddLWVertex it keeps the given Z.
void AddVertex(TqdDXFPolyline& Polyline, double X, double Y, double Z) {
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetPoint(TFPoint{X, Y, Z});
  Polyline.AddEntity(std::move(V));
}

// Bulge follows the DXF rule tan(angle/4): 0.2 bows each side into an arc of about 4·atan(0.2) ≈
// 45°; 0 would give a straight side.
void AddLWVertex(TqdDXFPolyline& Polyline, double X, double Y, double Bulge) {
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetPoint(P(X, Y));
  V->SetBulge(Bulge);
  Polyline.AddEntity(std::move(V));
}

// Face indices are 1-based positions among the polyline's point vertices; 0 as the fourth index
// leaves the face with three corners.
void AddFaceVertex(TqdDXFPolyline& Polyline, int32_t I1, int32_t I2, int32_t I3, int32_t I4) {
  auto V = std::make_unique<TqdDXFVertex>();
  V->SetFaceIndex1(I1);
  V->SetFaceIndex2(I2);
  V->SetFaceIndex3(I3);
  V->SetFaceIndex4(I4);
  V->SetFlags(128);  // a face record of a polyface mesh
  Polyline.AddEntity(std::move(V));
}

}  // namespace

// ---------------------------------------------------------------- the drawing

bool TSampleDrawings::NewImage() {
  // The previous drawing is freed first, so whether this returns true or false, the old drawing is
  // gone.
  Image.reset();
  Image = std::make_unique<TqdCADImage>();
  try {
    TqdDXFConverter* D = Doc();
    D->CreateDefaultTables();
    D->EnsureDefaults();
    TqdDXFDimensionStyle* Style = D->DimStyleByName(D->GetHeadVars()->DIMSTYLE);
    Style->SetArrowKind1(6);  // "_OPEN"
    D->Loads(Style);
  } catch (const Exception&) {
    // Only the library's Exception is caught; on it Image ends as nullptr, which is what btSave's
    // warning and the pictures' early return test for.
    Image.reset();
    return false;
  }
  return true;
}

bool TSampleDrawings::AddToLayout(TqdDXFEntity* Entity, const std::string& LayoutName) {
  TqdDXFConverter* D = Doc();
  // An empty name picks layout 0, the model layout.
  TqdDXFLayout* Layout = LayoutName.empty() ? D->GetLayout(0) : D->LayoutByName(LayoutName);
  if (Layout == nullptr) return false;
  // The entity is notified and loaded into the document before the layout takes it; a negative
  // index from AddEntity counts as failure.
  D->DoNotify(Entity);
  D->Loads(Entity);
  return Layout->AddEntity(Entity) >= 0;
}

void TSampleDrawings::AddTableItem(TqdDXFEntity* Table, std::unique_ptr<TqdDXFEntity> Item) {
  // Item is loaded while still owned here, then moved into the table, which owns it from then on.
  Doc()->Loads(Item.get());
  Table->AddEntity(std::move(Item));
}

void TSampleDrawings::SetNewLayer(TqdDXFEntity& Entity, const char* Name) {
  Entity.SetLayer(Doc()->LayerByName(Name));
}

void TSampleDrawings::SetNewLineType(TqdDXFEntity& Entity) {
  Entity.SetLineTypeObject(Doc()->LineTypeByName(sNewLineType));
}

// ---------------------------------------------------------------- the buttons

bool TSampleDrawings::Picture1() {
  if (!NewImage()) return false;
  AddLineType();
  AddPolyline();
  AddLWPolyline();
  AddBlockWithAttributes();
  Image->RecalcExtents();
  return true;
}

bool TSampleDrawings::Picture2() {
  if (!NewImage()) return false;
  // The picture sequences call Image->RecalcExtents last, after every entity is placed, so the
  // extents cover all of them.
  AddPolyline();
  AddTextStyle();
  AddText();
  AddUnicodeText();
  AddMText();
  Image->RecalcExtents();
  return true;
}

bool TSampleDrawings::Picture3() {
  if (!NewImage()) return false;
  AddLineType();
  AddLine();
  AddLWPolyline();
  AddArc();
  AddCircle();
  Image->RecalcExtents();
  return true;
}

bool TSampleDrawings::Picture4() {
  if (!NewImage()) return false;
  // The spline layer is added before AddSpline, which looks it up by name.
  AddSplineLayer();
  AddPolyline();
  AddPolyfaceMesh();
  AddSpline();
  AddSolid();
  // AddDimensionStyle precedes AddDimension, which looks the style up by the name "TEST".
  AddDimensionStyle();
  AddDimension();
  AddHatch();
  Image->RecalcExtents();
  return true;
}

bool TSampleDrawings::FullPicture() {
  if (!NewImage()) return false;
  AddSplineLayer();
  // Table items come first: the line type, text style and spline layer are found by name by the
  // entity builders after them.
  AddLineType();
  AddTextStyle();
  AddText();
  AddUnicodeText();
  AddMText();
  AddLine();
  AddPolyline();
  AddPolyfaceMesh();
  AddLWPolyline();
  AddSpline();
  AddArc();
  AddCircle();
  AddSolid();
  AddDimension();
  AddHatch();
  AddImage();
  AddBlockWithAttributes();
  Image->RecalcExtents();
  // The paper layout comes after the extents: they are those of the model.
  AddLayout();
  // Both viewports go to the layout named sLayoutTest, so they need AddLayout to have run;
  // otherwise Place finds no layout and frees them.
  AddLayoutViewport();
  AddPaperViewport();
  return true;
}

// ---------------------------------------------------------------- table items

void TSampleDrawings::AddSplineLayer() {
  auto Layer = std::make_unique<TqdDXFLayer>();
  Layer->SetName(sSplineLayer);
  // The colour values put red in the low byte: the tests expect the polyline's 0x80 as qRgb(128,
  // 0, 0) and the line's 0xFF0000 as blue.
  Layer->SetColor(0x7F9FFF);
  AddTableItem(Doc()->GetTable(tiLayers), std::move(Layer));
}

void TSampleDrawings::AddLineType() {
  auto LineType = std::make_unique<TqdDXFLineType>();
  LineType->SetName(sNewLineType);
  // A positive length is a dash and a negative one a gap: 25 drawn, 12.5 blank, repeating every
  // 37.5 units.
  LineType->GetLines()->SetDashes({25.0, -12.5});
  AddTableItem(Doc()->GetTable(tiLTypes), std::move(LineType));
}

void TSampleDrawings::AddTextStyle() {
  auto Style = std::make_unique<TqdDXFStyle>();
  Style->SetName(sTextStyle);
  // AddUnicodeText refers to this style by sTextStyle, so it must be in the table first.
  Style->SetFontFile("SimSun");
  AddTableItem(Doc()->GetTable(tiStyles), std::move(Style));
}

void TSampleDrawings::AddDimensionStyle() {
  auto Style = std::make_unique<TqdDXFDimensionStyle>();
  // The arrow is a block of the document: the style must know it first.
  Style->SetConverter(Doc());
  Style->SetArrowSize(10);
  Style->SetCheckedArrowKind(3);  // "_DOT"
  Style->SetTextHeight(12);
  Style->SetExtLineExtension(5);
  Style->SetExtLineOffset(20);
  Style->SetDecimals(2);
  Style->SetTextAbove(1);
  Style->SetName("TEST");
  Style->SetScale(1.0);
  AddTableItem(Doc()->GetTable(tiDimStyles), std::move(Style));
}

// ---------------------------------------------------------------- entities

TqdDXFEntity* TSampleDrawings::AddText() {
  // The entity builders all end in Place: the returned pointer is owned by the layout, and on
  // failure the entity is already freed.
  auto T = std::make_unique<TqdDXFText>();
  T->SetText("Text");
  T->SetPoint(P(10, 280));
  T->SetHeight(10);
  T->SetColor(0x808000);
  SetNewLayer(*T);
  return Place(std::move(T));
}

TqdDXFEntity* TSampleDrawings::AddUnicodeText() {
  auto T = std::make_unique<TqdDXFText>();
  // The text holds \U+ escapes; the style set next is the SimSun one from AddTextStyle.
  T->SetText("Unicode+Chinese: \\U+00B11\\U+00B0\\U+7777");
  T->SetStyleRef(Doc()->StyleByName(sTextStyle));
  T->SetPoint(P(10, 265));
  T->SetHeight(10);
  T->SetColor(0x808000);
  SetNewLayer(*T);
  return Place(std::move(T));
}

TqdDXFEntity* TSampleDrawings::AddMText() {
  auto T = std::make_unique<TqdDXFMText>();
  T->SetText("MText (center)");
  T->SetPoint(P(125, 250));
  // Centred on x = 125 with a reference width of 250, the text box spans x 0 to 250, the width of
  // the AddPolyline rectangle.
  T->SetRefWidth(250);
  T->SetAttachmentPoint(5);
  T->SetHeight(15);
  T->SetColor(0x808000);
  SetNewLayer(*T);
  return Place(std::move(T));
}

TqdDXFEntity* TSampleDrawings::AddLine() {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(P(80, 100));
  L->SetPoint1(P(150, 150));
  L->SetColor(0xFF0000);
  SetNewLineType(*L);
  L->SetLineWeight(0.7);
  SetNewLayer(*L);
  return Place(std::move(L));
}

TqdDXFEntity* TSampleDrawings::AddPolyline() {
  auto L = std::make_unique<TqdDXFPolyline>();
  L->SetClosed(true);
  // The line weight is the last entry of LineWeightTable scaled by 0.01.
  L->SetLineWeight(LineWeightTable.back() * 0.01);
  // Four vertices plus SetClosed make a 250 by 300 rectangle from the origin.
  AddVertex(*L, 0, 0, 0);
  AddVertex(*L, 0, 300, 0);
  AddVertex(*L, 250, 300, 0);
  AddVertex(*L, 250, 0, 0);
  L->SetColor(0x80);
  SetNewLineType(*L);
  SetNewLayer(*L);
  return Place(std::move(L));
}

TqdDXFEntity* TSampleDrawings::AddPolyfaceMesh() {
  auto L = std::make_unique<TqdDXFPolyline>();
  L->SetFlags(64);
  // M and N match what follows: 10 point vertices and 3 face records.
  L->SetM(10);
  L->SetN(3);
  static constexpr std::array<std::array<double, 2>, 10> Points{{{157, 177},
                                                                 {190, 196},
                                                                 {223, 176},
                                                                 {209, 203},
                                                                 {234, 218},
                                                                 {201, 218},
                                                                 {190, 244},
                                                                 {179, 219},
                                                                 {148, 219},
                                                                 {172, 204}}};
  // The point vertices go in before the face records, whose indices count among them.
  for (const auto& Pt : Points) AddVertex(*L, Pt[0], Pt[1], 0);
  AddFaceVertex(*L, 1, 5, 8, 0);
  AddFaceVertex(*L, 3, 7, 10, 0);
  AddFaceVertex(*L, 9, 8, 10, 0);
  L->SetColor(0xFF);
  SetNewLayer(*L);
  return Place(std::move(L));
}

TqdDXFEntity* TSampleDrawings::AddLWPolyline() {
  auto L = std::make_unique<TqdDXFLWPolyline>();
  L->SetClosed(true);
  L->SetConstantWidth(4.0);
  // The LW polyline's rectangle reaches 50 units beyond the polyline's on each side.
  AddLWVertex(*L, -50, -50, 0.2);
  AddLWVertex(*L, -50, 350, 0.2);
  AddLWVertex(*L, 300, 350, 0.2);
  AddLWVertex(*L, 300, -50, 0.2);
  L->SetColor(0x800000);
  SetNewLineType(*L);
  SetNewLayer(*L);
  return Place(std::move(L));
}

TqdDXFEntity* TSampleDrawings::AddSpline() {
  auto S = std::make_unique<TqdDXFSpline>();
  SetNewLayer(*S, sSplineLayer);
  static constexpr std::array<std::array<double, 2>, 8> Controls{{{193.7569940313442, 215.218107688496},
                                                                  {190.008602213157, 216.4199761372127},
                                                                  {183.0984428627155, 218.6356203125639},
                                                                  {182.2793581329382, 203.2744864580255},
                                                                  {195.7311751699836, 211.4104840390326},
                                                                  {194.9308559557102, 195.9080522313814},
                                                                  {188.1155501874722, 198.1118624085731},
                                                                  {184.5274675101238, 199.2721116167301}}};
  for (const auto& C : Controls) S->GetControlPoints().Add(P(C[0], C[1]));
  // Twelve knots for eight control points give order 4 (a cubic): 8 + 4 = 12, with the first and
  // last knots each repeated four times so the curve starts and ends on its end control points.
  static constexpr std::array<float, 12> Knots{0.0f,       0.0f,       0.0f,       0.0f,       9.3693676f, 17.272427f,
                                               26.432034f, 34.544910f, 43.564945f, 43.564945f, 43.564945f, 43.564945f};
  for (float K : Knots) S->AddKnot(K);
  return Place(std::move(S));
}

TqdDXFEntity* TSampleDrawings::AddArc() {
  auto A = std::make_unique<TqdDXFArc>();
  // Angles are in degrees: the arc runs 150° from 60° to 210°.
  A->SetStartAngle(60);
  A->SetEndAngle(210);
  A->SetRadius(50);
  A->SetPoint(P(110, 160));
  A->SetColor(0x8000);
  SetNewLineType(*A);
  SetNewLayer(*A);
  return Place(std::move(A));
}

TqdDXFEntity* TSampleDrawings::AddCircle() {
  auto C = std::make_unique<TqdDXFCircle>();
  // The line type scale multiplies the pattern: the 25-unit dash of sNewLineType becomes 2.5 on
  // this circle.
  C->SetLineTypeScale(0.1);
  C->SetRadius(30);
  // Same centre as the arc, inside its 50 radius.
  C->SetPoint(P(110, 160));
  C->SetColor(0x8000);
  SetNewLineType(*C);
  SetNewLayer(*C);
  return Place(std::move(C));
}

TqdDXFEntity* TSampleDrawings::AddSolid() {
  auto S = std::make_unique<TqdDXFSolid>();
  S->SetPoint(P(20, 50));
  S->SetPoint1(P(80, 50));
  S->SetPoint2(P(80, 90));
  S->SetPoint3(P(20, 90));
  S->SetColor(0x800000);
  SetNewLayer(*S);
  return Place(std::move(S));
}

TqdDXFEntity* TSampleDrawings::AddDimension() {
  auto D = std::make_unique<TqdDXFDimension>();
  D->SetDefPoint(P(200, 150));
  D->SetLinDefPoint1(P(20, 88));
  D->SetLinDefPoint2(P(200, 38));
  D->SetTextGap(5);
  D->SetStyle(Doc()->DimStyleByName("TEST"));
  SetNewLayer(*D);
  return Place(std::move(D));
}

TqdDXFEntity* TSampleDrawings::AddHatch() {
  auto H = std::make_unique<TqdCADHatch>();
  H->SetPatternName("ANSI31");
  Tqd2DBoundaryList* Boundary = H->AddBoundaryList(7);
  auto Edge = std::make_unique<Tqd2DPolyline>();
  // The boundary is closed by repeating the first vertex (200, 40) as the last.
  Edge->AddVertex(TF2DPoint{200, 40});
  Edge->AddVertex(TF2DPoint{93, 29});
  Edge->AddVertex(TF2DPoint{150, 120});
  Edge->AddVertex(TF2DPoint{200, 40});
  // The boundary list takes the raw pointer released from Edge.
  Boundary->Add(Edge.release());
  H->SetColor(0xFF0000);
  auto Line = std::make_unique<TqdHatchPatternLine>();
  Line->Angle = 45;
  Line->BasePoint = TFPoint{0, 0, 0};
  Line->Offset = TFPoint{-0.1, 0.1, 0};
  Line->DashCount = 0;
  Line->HasDashes = 0;
  // The hatch owns the pattern line through its list of unique_ptrs.
  H->GetPatternLines().push_back(std::move(Line));
  SetNewLayer(*H);
  return Place(std::move(H));
}

TqdDXFEntity* TSampleDrawings::AddImage() {
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName(sSampleBitmap);
  Doc()->Loads(Def.get());
  // When the bitmap is not found (the path is read against the current folder), the definition is
  // freed here by its unique_ptr and no image entity is made.
  if (Def->GetPicture() == nullptr || Def->GetPicture()->GetGraphic() == nullptr) return nullptr;
  // DefPtr stays valid after the table takes ownership; the image entity refers to it.
  TqdDXFImageDef* DefPtr = Def.get();
  TqdDXFEntity* Defs = Doc()->GetTable(tiImageDefs);
  Defs->AddEntity(std::move(Def));
  auto E = std::make_unique<TqdDXFImageEnt>();
  E->SetImageDef(DefPtr);
  E->SetPoint(P(180, 100));
  E->SetUVector(TFPoint{1, 0, 0});
  E->SetVVector(TFPoint{0, 1, 0});
  E->SetImageSize(DefPtr->GetImageSize());
  E->SetWidth(59);
  if (TqdDXFImageEnt* Placed = Place(std::move(E))) return Placed;
  // Place has already freed the image entity; the definition is taken back out of the table and
  // freed, so no definition is left without its image.
  Defs->RemoveEntity(DefPtr);
  delete DefPtr;
  return nullptr;
}

TqdDXFEntity* TSampleDrawings::AddBlockWithAttributes() {
  TqdDXFConverter* D = Doc();
  auto Insert = std::make_unique<TqdDXFInsert>();
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName("AttribsTest");
  Block->SetFlags(2);

  auto Attdef = std::make_unique<TqdDXFAttdef>();
  Attdef->SetTag("ATTDEF#1");
  Attdef->SetText("This is ATTDEF text");
  Attdef->SetHeight(1.0);
  D->DoNotify(Attdef.get());
  D->Loads(Attdef.get());
  // The attribute definition is loaded and given to the block before the block itself is
  // registered.
  Block->AddEntity(std::move(Attdef));

  D->DoNotify(Block.get());
  D->Loads(Block.get());
  TqdDXFBlock* BlockPtr = Block.get();
  // The block goes into the Blocks table before the insert refers to it; BlockPtr keeps it
  // reachable after the move.
  D->GetTable(tiBlocks)->AddEntity(std::move(Block));

  Insert->SetBlock(BlockPtr);
  Insert->SetPoint(P(90, 90));
  auto Attrib = std::make_unique<TqdDXFAttrib>();
  Attrib->SetPoint(P(10, 10));
  // The tag matches the block's attribute definition "ATTDEF#1".
  Attrib->SetTag("ATTDEF#1");
  Attrib->SetValue("ATTRIB text!");
  Attrib->SetHeight(20);
  D->DoNotify(Attrib.get());
  D->Loads(Attrib.get());
  Insert->AddEntity(std::move(Attrib));
  return Place(std::move(Insert));
}

// ---------------------------------------------------------------- the paper layout

void TSampleDrawings::AddLayout() {
  auto Layout = std::make_unique<TqdDXFLayout>();
  Layout->SetName(sLayoutTest);
  Doc()->Loads(Layout.get());
  // The document takes the raw pointer released here.
  Doc()->AppendLayout(Layout.release());
}

TqdDXFEntity* TSampleDrawings::AddLayoutViewport() {
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetCenter(TFPoint{0, 0, 0});
  V->SetWidth(297);
  V->SetHeight(210);
  V->SetViewCenter(V->GetCenter());
  // A view height equal to the viewport's own 210 shows the view at scale 1.
  V->SetViewHeight(V->GetHeight());
  V->SetStatusFlags(32800);
  return Place(std::move(V), sLayoutTest);
}

TqdDXFEntity* TSampleDrawings::AddPaperViewport() {
  std::unique_ptr<TqdDXFViewport> V(Doc()->CreateDefaultViewport(TFPoint{0, 0, 0}, false, 297, 210, false));
  // When the document gives no viewport there is nothing to place.
  if (!V) return nullptr;
  V->SetViewHeight(170);
  return Place(std::move(V), sLayoutTest);
}

}  // namespace qd::demo
