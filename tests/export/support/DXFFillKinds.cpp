/*
 * Fills a drawing with one entity of each fill-related kind and keeps what Place returns for each
 * in a TFillKinds. It also builds an objects section of dictionaries. Small helpers build closed
 * four-line rectangles, a polyline square with one arc side, hatch pattern families and image
 * frames sized in pixels. Image definitions go through the converter's Loads and into the
 * image-definition table before the entities that refer to them are placed, and RecalcExtents runs
 * once after everything is placed. BuildObjects hangs plot settings, image variables and, when an
 * OLE frame value is given, a variable dictionary entry under one root dictionary.
 */
#include "DXFFillKinds.h"

#include <memory>

#include "export/support/DXFTestSupport.h"
#include "platform/Graphics.h"

namespace qd::test {

namespace {

TqdColorCAD Indexed(int32_t I) { return TqdColorCAD{0, I, {}}; }
// Red goes in the low byte and blue in the high byte: Rgb(255, 0, 0) packs to 0x0000FF and Rgb(0,
// 0, 255) to 0xFF0000.
TqdColorCAD Rgb(uint8_t R, uint8_t G, uint8_t B) {
  return TqdColorCAD{1, static_cast<int32_t>(R | (G << 8) | (B << 16)), {}};
}

void AddLine(Tqd2DBoundaryList* Path, double X0, double Y0, double X1, double Y1) {
  auto L = std::make_unique<Tqd2DLine>();
  L->SetStartPoint({X0, Y0});
  L->SetEndPoint({X1, Y1});
  Path->Add(std::move(L));
}

// Four lines, each starting where the last ended, so the path closes: (X0, Y0), (X1, Y0), (X1,
// Y1), (X0, Y1) and back.
void AddRectangle(TqdCADCurvePolygon& P, double X0, double Y0, double X1, double Y1, uint8_t Flags = 1) {
  Tqd2DBoundaryList* Path = P.AddBoundaryList(Flags);
  AddLine(Path, X0, Y0, X1, Y0);
  AddLine(Path, X1, Y0, X1, Y1);
  AddLine(Path, X1, Y1, X0, Y1);
  AddLine(Path, X0, Y1, X0, Y0);
}

// A closed polyline path: a square with one bulged side.
void AddBulgedSquare(TqdCADCurvePolygon& P, double X0, double Y0, double S) {
  Tqd2DBoundaryList* Path = P.AddBoundaryList(Tqd2DBoundaryList::FlagPolyline | Tqd2DBoundaryList::FlagExternal);
  auto Poly = std::make_unique<Tqd2DPolyline>();
  Poly->SetClosed(true);
  Poly->AddVertex({X0, Y0});
  Poly->AddBulge(0.0f);
  Poly->AddVertex({X0 + S, Y0});
  // There is one bulge per vertex, for the segment leaving it. The 0.5 on the second vertex bends
  // the side up to (X0 + S, Y0 + S) into an arc of 4 * atan(0.5), about 106 degrees, while the
  // other sides stay straight.
  Poly->AddBulge(0.5f);
  Poly->AddVertex({X0 + S, Y0 + S});
  Poly->AddBulge(0.0f);
  Poly->AddVertex({X0, Y0 + S});
  Poly->AddBulge(0.0f);
  Path->Add(std::move(Poly));
}

TqdHatchPatternLine* AddFamily(TqdCADHatch& H, double Angle, double BX, double BY, double OX, double OY,
                               std::initializer_list<double> Dashes) {
  auto L = std::make_unique<TqdHatchPatternLine>();
  L->Angle = Angle;
  L->BasePoint = TFPoint{BX, BY, 0};
  L->Offset = TFPoint{OX, OY, 0};
  // Dashes, DashCount and HasDashes are set together, and only when dashes are given; an empty
  // list leaves a solid family.
  if (Dashes.size() > 0) {
    L->Dashes = std::make_unique<TqdDoubleList>();
    for (double D : Dashes) L->Dashes->Add(D);
    L->DashCount = static_cast<int32_t>(Dashes.size());
    L->HasDashes = 1;
  }
  return H.AddPatternLine(std::move(L));
}

// The definition goes through Loads and then into the image-definition table, which takes
// ownership. The raw pointer is returned for the entities that refer to it.
TqdDXFImageDef* AddImageDef(TqdCADImage& Image, const std::string& File) {
  TqdDXFConverter* Doc = Image.GetConverter();
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName(File);
  TqdDXFImageDef* Raw = Def.get();
  Doc->Loads(Raw);
  Doc->GetTable(tiImageDefs)->AddEntity(std::unique_ptr<TqdDXFEntity>(Def.release()));
  return Raw;
}

// An image of W x H pixels at (X, Y), each pixel Pixel units wide.
template <class T>
std::unique_ptr<T> Frame(double X, double Y, double W, double H, double Pixel) {
  auto E = std::make_unique<T>();
  E->SetPoint(TFPoint{X, Y, 0});
  // The U and V vectors are each one pixel long, so the frame covers W * Pixel by H * Pixel units:
  // 64 x 32 pixels at 1.0 give 64 x 32 units.
  E->SetUVector(TFPoint{Pixel, 0, 0});
  E->SetVVector(TFPoint{0, Pixel, 0});
  E->SetImageSize(TFPoint{W, H, 0});
  return E;
}

}  // namespace

std::string SampleBitmapPath() { return std::string(QD_SOURCE_DIR) + "/apps/larkspandemo/Images/tallowmere.bmp"; }

TFillKinds BuildFillKinds(TqdCADImage& Image, bool LargePicture) {
  TqdDXFConverter* Doc = Image.GetConverter();
  TFillKinds K{};

  // Hatch with a predefined pattern: two families, one dashed.
  auto Pattern = std::make_unique<TqdCADHatch>();
  Pattern->SetPatternName("ANSI31");
  AddRectangle(*Pattern, 0, 200, 100, 260);
  AddBulgedSquare(*Pattern, 20, 210, 30);
  Pattern->SetPatternScale(2.0);
  Pattern->SetPatternAngle(15.0);
  AddFamily(*Pattern, 45, 0, 0, -2.25, 2.25, {});
  // Dashes follow the DXF sign rule: 3.0 is a dash, -1.5 a gap and 0.0 a dot.
  AddFamily(*Pattern, 135, 1, 0, -2.25, -2.25, {3.0, -1.5, 0.0, -1.5});
  Pattern->SetColorCAD(Indexed(1));
  K.Pattern = Place(Image, std::move(Pattern));

  // A user pattern over arcs, elliptic arcs and a spline; its second path
  // is marked derived.
  auto User = std::make_unique<TqdCADHatch>();
  User->SetPatternName("User");
  {
    // The outer path closes piece by piece. A line runs to (180, 200), an arc goes
    // counter-clockwise about (180, 220) from 270 to 90 degrees and ends at (180, 240), a line
    // runs back to (120, 240), and the half ellipse goes from parameter 0 at (120, 240) to 180 at
    // (120, 200).
    Tqd2DBoundaryList* Path = User->AddBoundaryList(Tqd2DBoundaryList::FlagExternal);
    AddLine(Path, 120, 200, 180, 200);
    auto Arc = std::make_unique<Tqd2DArc>();
    Arc->Center = {180, 220};
    Arc->Radius = 20;
    Arc->StartParam = 270;
    Arc->EndParam = 90;
    Arc->SetCounterClockwise(true);
    Path->Add(std::move(Arc));
    AddLine(Path, 180, 240, 120, 240);
    auto El = std::make_unique<Tqd2DEllipse>();
    El->Center = {120, 220};
    El->MajorPoint = {0, 20};
    El->Radius = 0.5;
    El->StartParam = 0;
    El->EndParam = 180;
    El->SetCounterClockwise(true);
    Path->Add(std::move(El));
    Tqd2DBoundaryList* Inner = User->AddBoundaryList(Tqd2DBoundaryList::FlagDerived);
    auto S = std::make_unique<Tqd2DSpline>();
    // A clamped cubic: four control points need 4 + 3 + 1 = 8 knots. The repeated 0s and 1s make
    // it start at (140, 215) and end at (160, 215), where the line closes the path.
    S->SetDegree(3);
    for (double X : {140.0, 145.0, 155.0, 160.0}) S->AddControlPoint({X, X == 140.0 || X == 160.0 ? 215.0 : 230.0});
    for (float U : {0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) S->AddKnot(U);
    Inner->Add(std::move(S));
    AddLine(Inner, 160, 215, 140, 215);
  }
  AddFamily(*User, 30, 0, 0, 0, 3, {5.0, -2.0});
  K.User = Place(Image, std::move(User));

  auto Solid = std::make_unique<TqdCADCurvePolygon>();
  AddRectangle(*Solid, 200, 200, 240, 240);
  Solid->SetColorCAD(Indexed(3));
  K.Solid = Place(Image, std::move(Solid));

  auto Gradient = std::make_unique<TqdCADCurvePolygon>();
  AddRectangle(*Gradient, 260, 200, 320, 240);
  Gradient->SetGradientName("CYLINDER");
  Gradient->SetGradientAngle(30.0);
  Gradient->SetCentered(0);
  Gradient->SetGradientColorCAD(0, Rgb(255, 0, 0));
  Gradient->SetGradientColorCAD(1, Rgb(0, 0, 255));
  Gradient->SetColorCAD(Indexed(5));
  K.Gradient = Place(Image, std::move(Gradient));

  auto MPolygon = std::make_unique<TqdCADMPolygon>();
  AddBulgedSquare(*MPolygon, 340, 200, 40);
  MPolygon->SetFillColor(Indexed(4));
  MPolygon->SetOffset(TFPoint{1, 2, 0});
  K.MPolygon = Place(Image, std::move(MPolygon));

  auto Polygon = std::make_unique<TqdCADPolyPolygon>();
  // Two triangles side by side, spanning X 400 to 420 and 430 to 450, as two boundaries of one
  // entity.
  for (double X : {400.0, 430.0}) {
    TF2DPointList* B = Polygon->AddBoundary();
    B->Add(TF2DPoint{X, 200});
    B->Add(TF2DPoint{X + 20, 200});
    B->Add(TF2DPoint{X + 10, 220});
  }
  K.Polygon = Place(Image, std::move(Polygon));

  // A pattern fill of one line per tile; the fill keeps a copy of the
  // definition.
  TqdFillDefinition Definition;
  Definition.SetFlags(TqdFillDefinition::FlagOwnedByFill);
  Definition.SetPatternBox(TFRect{{0, 0, 0}, {10, 10, 0}});
  auto DefLine = std::make_unique<TqdDXFLine>();
  DefLine->SetPoint({0, 0, 0});
  DefLine->SetPoint1({10, 10, 0});
  Definition.AddPatternEntity(std::move(DefLine));
  auto Fill = std::make_unique<TqdCADFill>();
  AddRectangle(*Fill, 500, 200, 560, 240);
  Fill->SetDefinition(&Definition);
  K.Fill = Place(Image, std::move(Fill));

  // Images: of a real file, of a missing one, and (when asked) a picture
  // of the image's own above the 7 MB tile size.
  TqdDXFImageDef* Def = AddImageDef(Image, SampleBitmapPath());
  const TFPoint Size = Def->GetImageSize();
  auto Img = Frame<TqdDXFImageEnt>(0, 300, Size.X, Size.Y, 0.25);
  Img->SetImageDef(Def);
  Img->SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  // A triangular clip in pixel units: the two bottom corners of the image size and the middle of
  // its top edge.
  for (const TF2DPoint& C : {TF2DPoint{0, 0}, TF2DPoint{Size.X, 0}, TF2DPoint{Size.X / 2, Size.Y}})
    Img->AddClipPoint(C.X, C.Y);
  K.Image = Place(Image, std::move(Img));
  auto Missing = Frame<TqdDXFImageEnt>(100, 300, 64, 32, 1.0);
  Missing->SetImageDef(AddImageDef(Image, "/nonexistent/folder/missing picture.png"));
  K.Missing = Place(Image, std::move(Missing));
  if (LargePicture) {
    TBitmap Big(1700, 1600, pf24bit);  // 8.16 MB of pixels
    // 1700 x 1600 pixels at 0.05 units each cover 85 x 80 units.
    auto Pic = Frame<TqdDXFImageEnt>(200, 300, 1700, 1600, 0.05);
    Pic->SetPictureGraphic(&Big);
    K.Picture = Place(Image, std::move(Pic));
  }

  // Each wipeout is one pixel of 40 units, and its clip points lie within -0.5 to 0.5 on both
  // axes.
  auto WipeRect = Frame<TqdCADWipeout>(0, 400, 1, 1, 40);
  WipeRect->SetClipBoundaryType(TqdCADWipeout::ClipRectangle);
  WipeRect->AddClipPoint(-0.5, -0.5);
  WipeRect->AddClipPoint(0.5, 0.5);
  K.WipeRect = Place(Image, std::move(WipeRect));
  auto WipePolygon = Frame<TqdCADWipeout>(60, 400, 1, 1, 40);
  WipePolygon->SetClipBoundaryType(TqdCADWipeout::ClipPolygon);
  // The fourth point (-0.2, 0.3) makes the clip a quadrilateral that is not a rectangle.
  for (const TF2DPoint& C : {TF2DPoint{-0.5, -0.5}, TF2DPoint{0.5, -0.5}, TF2DPoint{0.5, 0.5}, TF2DPoint{-0.2, 0.3}})
    WipePolygon->AddClipPoint(C.X, C.Y);
  K.WipePolygon = Place(Image, std::move(WipePolygon));

  auto Ole = std::make_unique<TqdDXFOle2Frame>();
  // Bytes 11, 48, 85 and so on, modulo 256. K.OleData holds the same string that the frame is
  // given.
  for (int32_t I = 0; I < 100; ++I) K.OleData += static_cast<char>((I * 37 + 11) & 0xFF);
  Ole->SetOleData(K.OleData);
  Ole->SetPoint(TFPoint{120, 400, 0});
  Ole->SetPoint1(TFPoint{160, 430, 0});
  K.Ole = Place(Image, std::move(Ole));

  // Tables: one following a style, one without.
  auto* Style = dynamic_cast<TqdDXFAcadTableStyle*>(Doc->FindOrAddTableItem("Report", tiTableStyles));
  for (bool Styled : {true, false}) {
    auto T = std::make_unique<TqdDXFAcadTable>();
    // Two columns and three rows, with widths 20 and 25 and heights 6, 7 and 8. GetCell takes the
    // column first, so column 1, row 2 reads r2c1.
    T->SetSize(2, 3);
    for (int32_t C = 0; C < 2; ++C) T->SetColumnWidth(C, 20.0 + 5 * C);
    for (int32_t R = 0; R < 3; ++R) T->SetRowHeight(R, 6.0 + R);
    // The plain table sits 80 units right of the styled one.
    T->SetPoint(TFPoint{200.0 + (Styled ? 0 : 80), 460, 0});
    if (Styled) T->SetStyleRef(Style);
    for (int32_t R = 0; R < 3; ++R)
      for (int32_t C = 0; C < 2; ++C) T->GetCell(C, R)->SetText("r" + std::to_string(R) + "c" + std::to_string(C));
    (Styled ? K.Table : K.PlainTable) = Place(Image, std::move(T));
  }

  // Flat kinds: runs of 1, 2 and 5 points; hatch groups of 2 and 1
  // boundaries.
  auto Flat = std::make_unique<TTestFlatPoly>(false);
  // Eight points zigzag between Y 300 and 305, and the counts 1 + 2 + 5 use all eight.
  for (int32_t I = 0; I < 8; ++I) Flat->AddPoint(300 + I * 5, 300 + (I % 2) * 5);
  Flat->Flat.Counts = {1, 2, 5};
  K.FlatPoly = Place(Image, std::move(Flat));
  auto FlatHatch = std::make_unique<TTestFlatPoly>(true);
  for (const TF2DPoint& C : {TF2DPoint{400, 300}, TF2DPoint{440, 300}, TF2DPoint{440, 340}, TF2DPoint{400, 340},
                             TF2DPoint{410, 310}, TF2DPoint{430, 310}, TF2DPoint{420, 330}, TF2DPoint{460, 300},
                             TF2DPoint{480, 300}, TF2DPoint{470, 320}})
    FlatHatch->AddPoint(C.X, C.Y);
  // The points form an outer square of 4 and an inner triangle of 3, then a separate triangle of 3
  // from X 460 to 480, ten points in all.
  FlatHatch->Flat.Counts = {2, 4, 3, 1, 3, 0};
  K.FlatHatch = Place(Image, std::move(FlatHatch));
  Image.RecalcExtents();
  return K;
}

TTestDictionaryVar* BuildObjects(TqdCADImage& Image, const std::string& OleFrame, bool RasterObject) {
  TqdDXFConverter* Doc = Image.GetConverter();
  TqdDXFSection* Objects = Doc->GetObjectsSection();
  // Each object goes through Loads before its owner takes it. The raw pointer is kept so children
  // can be added or the object read back.
  auto AddTo = [Doc](TqdDXFEntity* Owner, std::unique_ptr<TqdDXFEntity> E) {
    TqdDXFEntity* Raw = E.get();
    Doc->Loads(Raw);
    Owner->AddEntity(std::move(E));
    return Raw;
  };
  auto Dictionary = [](const std::string& Name) {
    auto D = std::make_unique<TqdDXFDictionary>();
    D->SetName(Name);
    return D;
  };
  TqdDXFEntity* Root = AddTo(Objects, Dictionary("DICTIONARY"));
  TqdDXFEntity* Plot = AddTo(Root, Dictionary("ACAD_PLOTSETTINGS"));
  auto Setup = std::make_unique<TqdDXFPlotSettings>();
  TqdPlotSettingsData Data = A4PlotSettings;
  Data.PageSetupName = "A4 setup";
  Data.PaperSizeName = "ISO_A4_(210.00_x_297.00_MM)";
  Data.PlotRotation = 1;
  Data.PlotOrigin = TF2DPoint{12.5, 33.25};
  Data.WindowMin = TF2DPoint{1, 2};
  Data.WindowMax = TF2DPoint{200, 100};
  Setup->SetData(&Data);
  AddTo(Plot, std::move(Setup));
  AddTo(Root, Dictionary("ACAD_IMAGE_VARS"));
  // The raster variables go straight into the objects section, not under ACAD_IMAGE_VARS, which
  // stays empty.
  if (RasterObject) {
    auto Raster = std::make_unique<TqdCADRasterVariables>();
    Raster->SetFrameVisible(1);
    AddTo(Objects, std::move(Raster));
  }
  // Without an OLE frame value no variable dictionary is added, and nullptr is returned.
  if (OleFrame.empty()) return nullptr;
  TqdDXFEntity* Vars = AddTo(Root, Dictionary("AcDbVariableDictionary"));
  auto* Var =
      static_cast<TTestDictionaryVar*>(AddTo(Objects, std::make_unique<TTestDictionaryVar>("OLEFRAME", OleFrame)));
  // The dictionary's entry is a second variable with an empty value. It carries the handle of the
  // one already added to the objects section and goes into the dictionary without Loads.
  auto Entry = std::make_unique<TTestDictionaryVar>("OLEFRAME", "");
  Entry->SetHandle(Var->GetHandle());
  Vars->AddEntity(std::move(Entry));
  return Var;
}

}  // namespace qd::test
