/*
 * Builds drawings for the drawing tests, records what the image draws, and renders and inspects
 * pictures. NewImage makes an image whose converter has default tables, and every entity is handed
 * to AddToModel, which moves it into the model layout and loads it. BuildCurveSample walks a grid
 * of 20-unit cells, placing each entity kind in its own cell with a colour index derived from the
 * cell number, and then recalculates the extents. TEventRecorder replaces the image's draw events
 * with handlers that capture the recorder and append to Events, so its destructor must reset those
 * events before the recorder goes away. Render, Rgb, CountInk and SavePng draw onto a surface,
 * read it back or write it out.
 */
#include "drawing/support/DrawingTestSupport.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"
#include "platform/Dib.h"
#include "platform/Png.h"

namespace qd::test {

// The converter gets its default tables and then its default items before any entity is added, so
// entities added later can find the layouts and tables they need.
std::unique_ptr<TqdCADImage> NewImage() {
  auto Image = std::make_unique<TqdCADImage>();
  Image->GetConverter()->CreateDefaultTables();
  Image->GetConverter()->EnsureDefaults();
  return Image;
}

// Both ends lie at Z 0; the result is nullptr when the model layout refuses the line, as
// AddToModel returns.
TqdDXFLine* AddLine(TqdCADImage& Image, double X1, double Y1, double X2, double Y2) {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(TFPoint{X1, Y1, 0});
  L->SetPoint1(TFPoint{X2, Y2, 0});
  return AddToModel(Image, std::move(L));
}

namespace {

// The colour index of a cell's entity, so neighbours differ.
TqdColorCAD CellColour(int32_t Cell) { return TqdColorCAD{0, 1 + Cell % 6, {}}; }

// The colour is set before AddToModel loads the entity. For example, cell 7 gives colour index 1 +
// 7 % 6 = 2, so cell 7 differs from cells 6 and 8.
template <class T>
T* Place(TqdCADImage& Image, std::unique_ptr<T> E, int32_t Cell) {
  E->SetColorCAD(CellColour(Cell));
  return AddToModel(Image, std::move(E));
}

}  // namespace

void BuildCurveSample(TqdCADImage& Image) {
  TqdDXFConverter* Doc = Image.GetConverter();
  // Cells of 20 x 20 units, five per row; X, Y are a cell's lower left.
  int32_t Cell = 0;
  // The cell's corner is computed before Cell is post-incremented. For example, the seventh call
  // (Cell 6) gives X = 1 * 20 = 20 and Y = 60 - 1 * 20 = 40; the fourteen calls below fill rows at
  // Y 60, 40 and 20.
  auto Next = [&Cell](double& X, double& Y) {
    X = double(Cell % 5) * 20.0;
    Y = 60.0 - double(Cell / 5) * 20.0;
    return Cell++;
  };
  double X, Y;
  int32_t C;

  // The points sit at X + 4, X + 9 and X + 14; only the last has a thickness.
  C = Next(X, Y);  // points, one with thickness
  for (int32_t I = 0; I < 3; ++I) {
    auto P = std::make_unique<TqdDXFPoint>();
    P->SetPoint(TFPoint{X + 4 + I * 5, Y + 10, 0});
    if (I == 2) P->SetThickness(5.0f);
    Place(Image, std::move(P), C);
  }

  // C + 1 and C + 2 only shift the colour index; they take no cell, because only Next advances
  // Cell.
  C = Next(X, Y);  // a plain line, a dashed line, a thick line
  {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(TFPoint{X + 2, Y + 2, 0});
    L->SetPoint1(TFPoint{X + 18, Y + 18, 0});
    Place(Image, std::move(L), C);
    auto Dash = std::make_unique<TqdDXFLineType>();
    Dash->SetName("SAMPLEDASH");
    Dash->GetLines()->SetDashes({2.0, -1.0});
    // The raw pointer is taken before the move, because the table then owns the line type and the
    // dashed line must refer to it.
    TqdDXFLineType* DashType = Dash.get();
    Doc->GetTable(tiLTypes)->AddEntity(std::move(Dash));
    // The line type is added to its table and loaded before the dashed line that uses it is
    // placed.
    Doc->Loads(DashType);
    auto D = std::make_unique<TqdDXFLine>();
    D->SetPoint(TFPoint{X + 2, Y + 18, 0});
    D->SetPoint1(TFPoint{X + 18, Y + 2, 0});
    D->SetLineType(DashType);
    Place(Image, std::move(D), C + 1);
    auto T = std::make_unique<TqdDXFLine>();
    T->SetPoint(TFPoint{X + 2, Y + 10, 0});
    T->SetPoint1(TFPoint{X + 18, Y + 10, 0});
    T->SetThickness(3);
    Place(Image, std::move(T), C + 2);
  }

  C = Next(X, Y);  // a solid and a trace
  {
    // DXF solids join their third and fourth points crosswise, so this order gives a square rather
    // than a crossed shape.
    auto S = std::make_unique<TqdDXFSolid>();
    S->SetPoint(TFPoint{X + 2, Y + 2, 0});
    S->SetPoint1(TFPoint{X + 9, Y + 2, 0});
    S->SetPoint2(TFPoint{X + 2, Y + 9, 0});
    S->SetPoint3(TFPoint{X + 9, Y + 9, 0});
    Place(Image, std::move(S), C);
    auto T = std::make_unique<TqdDXFTrace>();
    T->SetPoint(TFPoint{X + 11, Y + 11, 0});
    T->SetPoint1(TFPoint{X + 18, Y + 11, 0});
    T->SetPoint2(TFPoint{X + 11, Y + 18, 0});
    T->SetPoint3(TFPoint{X + 18, Y + 18, 0});
    Place(Image, std::move(T), C + 1);
  }

  C = Next(X, Y);  // a 3-D face with one invisible edge
  {
    auto F = std::make_unique<TqdDXF3dFace>();
    F->SetPoint(TFPoint{X + 2, Y + 2, 0});
    F->SetPoint1(TFPoint{X + 18, Y + 4, 0});
    F->SetPoint2(TFPoint{X + 16, Y + 18, 0});
    F->SetPoint3(TFPoint{X + 3, Y + 15, 0});
    // In DXF face flags, the value 2 marks the second edge, from Point1 to Point2, as invisible.
    F->SetEdgeFlags(2);
    Place(Image, std::move(F), C);
  }

  C = Next(X, Y);  // a circle
  {
    auto Ci = std::make_unique<TqdDXFCircle>();
    Ci->SetPoint(TFPoint{X + 10, Y + 10, 0});
    Ci->SetRadius(8);
    Place(Image, std::move(Ci), C);
  }

  C = Next(X, Y);  // an arc and an ellipse
  {
    auto A = std::make_unique<TqdDXFArc>();
    A->SetPoint(TFPoint{X + 10, Y + 10, 0});
    A->SetRadius(8);
    // Angles are in degrees, so the arc runs 210 degrees counterclockwise from 30 to 240.
    A->SetStartAngle(30);
    A->SetEndAngle(240);
    Place(Image, std::move(A), C);
    auto E = std::make_unique<TqdDXFEllipse>();
    E->SetPoint(TFPoint{X + 10, Y + 10, 0});
    // The major axis is (6, 2) from the centre, about 6.32 long; ratio 0.4 makes the minor axis
    // about 2.53, and 0 to 360 closes the ellipse.
    E->SetRadPt(TFPoint{6, 2, 0});
    E->SetRatio(0.4);
    E->SetStartAngle(0);
    E->SetEndAngle(360);
    Place(Image, std::move(E), C + 1);
  }

  C = Next(X, Y);  // a polyline with bulges and a wide polyline
  {
    auto P = std::make_unique<TqdDXFPolyline>();
    // A bulge is the tangent of a quarter of the arc's angle, and its sign picks the side. Here
    // 0.5 and -0.5 curve the two segments to opposite sides, and the last vertex needs no bulge.
    P->AddVertex(TFPoint{X + 2, Y + 14, 0}, 0.5);
    P->AddVertex(TFPoint{X + 9, Y + 14, 0}, -0.5);
    P->AddVertex(TFPoint{X + 16, Y + 14, 0});
    Place(Image, std::move(P), C);
    auto W = std::make_unique<TqdDXFPolyline>();
    W->AddVertex(TFPoint{X + 2, Y + 4, 0});
    W->AddVertex(TFPoint{X + 10, Y + 8, 0});
    W->AddVertex(TFPoint{X + 18, Y + 4, 0});
    W->SetConstantWidth(1.5);
    Place(Image, std::move(W), C + 1);
  }

  C = Next(X, Y);  // a closed light-weight polyline
  {
    auto L = std::make_unique<TqdDXFLWPolyline>();
    // The four corner offsets are shared with the polyface cell below; SetClosed supplies the edge
    // from the last corner back to the first.
    for (const TFPoint& P : {TFPoint{2, 2, 0}, TFPoint{18, 2, 0}, TFPoint{18, 18, 0}, TFPoint{2, 18, 0}})
      L->AddVertex(TFPoint{X + P.X, Y + P.Y, 0});
    L->SetClosed(true);
    Place(Image, std::move(L), C);
  }

  C = Next(X, Y);  // a 3 x 3 mesh
  {
    auto M = std::make_unique<TqdDXFPolyline>();
    M->SetFlags(TqdCADBasePolyline::Flag3DMesh);
    M->SetM(3);
    M->SetN(3);
    for (int32_t I = 0; I < 3; ++I)
      for (int32_t J = 0; J < 3; ++J) M->AddVertex(TFPoint{X + 3 + 7 * J, Y + 3 + 7 * I, double((I + J) % 2)});
    Place(Image, std::move(M), C);
  }

  C = Next(X, Y);  // a polyface mesh of two faces, one edge hidden
  {
    auto F = std::make_unique<TqdDXFPolyline>();
    F->SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh);
    F->SetM(4);
    F->SetN(2);
    for (const TFPoint& P : {TFPoint{2, 2, 0}, TFPoint{18, 2, 0}, TFPoint{18, 18, 0}, TFPoint{2, 18, 0}})
      F->AddVertex(TFPoint{X + P.X, Y + P.Y, 0});
    // After the four position vertices, each face record (flag 128) holds 1-based vertex indices,
    // and a negative index hides the edge starting at that vertex. Here -3 hides the edge from
    // vertex 3. M is the vertex count and N the face count.
    for (const std::array<int32_t, 3>& Face : {std::array<int32_t, 3>{1, 2, -3}, std::array<int32_t, 3>{3, 4, 1}}) {
      TqdDXFVertex* V = F->AddVertex(TFPoint{});
      V->SetFlags(128);
      V->SetFaceIndex1(Face[0]);
      V->SetFaceIndex2(Face[1]);
      V->SetFaceIndex3(Face[2]);
    }
    Place(Image, std::move(F), C);
  }

  C = Next(X, Y);  // a spline from control points
  {
    auto S = std::make_unique<TqdDXFSpline>();
    S->SetDegree(3);
    // Degree 3 with 4 control points needs 4 + 3 + 1 = 8 knots; the clamped vector 0,0,0,0,1,1,1,1
    // makes the curve one Bézier segment through its end points.
    S->GetControlPoints().AppendOpenArray(
        {{X + 2, Y + 2, 0}, {X + 6, Y + 18, 0}, {X + 14, Y + 2, 0}, {X + 18, Y + 18, 0}});
    for (double K : {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) S->AddKnot(K);
    Place(Image, std::move(S), C);
  }

  C = Next(X, Y);  // a spline through fit points
  {
    auto S = std::make_unique<TqdDXFSpline>();
    S->SetDegree(3);
    // No knots or control points are set; the spline carries only its fit points.
    S->GetFitPoints().AppendOpenArray({{X + 2, Y + 10, 0}, {X + 7, Y + 17, 0}, {X + 12, Y + 3, 0}, {X + 18, Y + 10, 0}});
    Place(Image, std::move(S), C);
  }

  C = Next(X, Y);  // a helix seen from above
  {
    auto H = std::make_unique<TqdCADHelix>();
    H->SetPoint(TFPoint{X + 10, Y + 10, 0});
    // The start point is 8 units from the centre, equal to the radius.
    H->SetStart(TFPoint{X + 18, Y + 10, 0});
    H->SetRadius(8);
    H->SetTurns(3);
    H->SetTurnHeight(2);
    Place(Image, std::move(H), C);
  }

  C = Next(X, Y);  // a multiline of two elements
  {
    // The style may already exist, so entries are added only when it is empty; this keeps a second
    // call from doubling them. A failed cast leaves the multiline with a null style.
    auto* Style = dynamic_cast<TqdMLineStyle*>(Doc->FindOrAddTableItem("SAMPLE", tiMLineStyles));
    if (Style != nullptr && Style->GetCount() == 0) {
      Style->AddEntry(DefaultColorCAD, nullptr, 1.0);
      Style->AddEntry(DefaultColorCAD, nullptr, -1.0);
    }
    auto M = std::make_unique<TqdCADMLine>();
    M->SetStyle(Style);
    M->SetJustification(TqdCADMLine::JustZero);
    M->GenerateVertices(std::vector<TFPoint>{{X + 2, Y + 4, 0}, {X + 10, Y + 16, 0}, {X + 18, Y + 4, 0}});
    Place(Image, std::move(M), C);
  }
  // This runs last, so the extents cover every entity placed above; qd_render sizes its height
  // from them.
  Image.RecalcExtents();
}

TEventRecorder::TEventRecorder(TqdCADImage& AImage) : Image(AImage) {
  TqdDrawEvents& E = Image.Events;
  // The returned reference is valid only until the next push_back, so each handler fills its
  // record at once.
  auto Add = [this](const char* Name) -> TRecordedEvent& {
    Events.push_back(TRecordedEvent{Name, {}, {}, {}, {}, 0.0});
    return Events.back();
  };
  E.OnPixel = [Add](const TPoint& P, int32_t Color) {
    TRecordedEvent& R = Add("Pixel");
    R.Points = {P};
    R.Values = {Color};
  };
  auto Points = [Add](const char* Name) {
    return [Add, Name](const TPoint* P, int32_t Count) { Add(Name).Points.assign(P, P + Count); };
  };
  E.OnPolyline = Points("Polyline");
  E.OnPolygon = Points("Polygon");
  auto Poly = [Add](const char* Name) {
    // The piece counts are summed in 64 bits to find how many points to copy; for example, counts
    // {3, 2} copy 5 points.
    return [Add, Name](const TPoint* P, const int32_t* Counts, int32_t Count) {
      TRecordedEvent& R = Add(Name);
      R.Counts.assign(Counts, Counts + Count);
      int64_t Total = 0;
      for (int32_t I = 0; I < Count; ++I) Total += Counts[I];
      R.Points.assign(P, P + Total);
    };
  };
  E.OnPolyPolyline = Poly("PolyPolyline");
  E.OnPolyPolygon = Poly("PolyPolygon");
  // Only the kind, position, options and count are kept; the rectangle, strings and spacing are
  // ignored.
  E.OnText = [Add](uint8_t Kind, int32_t X, int32_t Y, int32_t Options, const TRect*, const char*, const char16_t*,
                   int32_t Count, const int32_t*) { Add("Text").Values = {Kind, X, Y, Options, Count}; };
  E.OnArc = [Add](int32_t L, int32_t T, int32_t R, int32_t B, int32_t XS, int32_t YS, int32_t XE, int32_t YE) {
    Add("Arc").Values = {L, T, R, B, XS, YS, XE, YE};
  };
  auto Rects = [Add](const char* Name) {
    return [Add, Name](const TRect* R, int32_t Count) { Add(Name).Rects.assign(R, R + Count); };
  };
  E.OnFillRects = Rects("FillRects");
  E.OnClipRects = Rects("ClipRects");
  E.OnCloseFigure = [Add] { Add("CloseFigure"); };
  E.OnDrawImage = [Add](const TRect& R, const TGraphic*) { Add("DrawImage").Rects = {R}; };
  E.OnDrawImageCorners = [Add](const TPoint& O, const TPoint& U, const TGraphic*, const TPoint& V, const TPoint& F) {
    Add("DrawImageCorners").Points = {O, U, V, F};
  };
  E.OnSaveState = [Add] { Add("SaveState"); };
  E.OnRestoreState = [Add] { Add("RestoreState"); };
  E.OnNextEntity = [Add] { Add("NextEntity"); };
  E.OnSetColor = [Add](int32_t Color, uint8_t Kind) { Add("SetColor").Values = {Color, Kind}; };
  E.OnSetFont = [Add](const TFont&) { Add("SetFont"); };
  E.OnSetStyle = [Add](int32_t Style, uint8_t Kind) { Add("SetStyle").Values = {Style, Kind}; };
  E.OnSetPenWidth = [Add](double W) { Add("SetPenWidth").Width = W; };
  E.OnAuxEvent1 = [Add] { Add("AuxEvent1"); };
  E.OnAuxEvent2 = [Add] { Add("AuxEvent2"); };
}

// Every handler captures this, so a default-constructed event set replaces all of them before the
// recorder's storage ends.
TEventRecorder::~TEventRecorder() { Image.Events = TqdDrawEvents{}; }

// Only the names listed here can be unbound. Any other name, including CloseFigure, AuxEvent1 and
// AuxEvent2, adds a non-fatal test failure and changes nothing.
void TEventRecorder::Unbind(std::string_view Name) {
  TqdDrawEvents& E = Image.Events;
  if (Name == "Pixel") E.OnPixel = nullptr;
  else if (Name == "Polyline") E.OnPolyline = nullptr;
  else if (Name == "Polygon") E.OnPolygon = nullptr;
  else if (Name == "PolyPolyline") E.OnPolyPolyline = nullptr;
  else if (Name == "PolyPolygon") E.OnPolyPolygon = nullptr;
  else if (Name == "Text") E.OnText = nullptr;
  else if (Name == "Arc") E.OnArc = nullptr;
  else if (Name == "FillRects") E.OnFillRects = nullptr;
  else if (Name == "ClipRects") E.OnClipRects = nullptr;
  else if (Name == "DrawImage") E.OnDrawImage = nullptr;
  else if (Name == "DrawImageCorners") E.OnDrawImageCorners = nullptr;
  else if (Name == "SaveState") E.OnSaveState = nullptr;
  else if (Name == "RestoreState") E.OnRestoreState = nullptr;
  else if (Name == "NextEntity") E.OnNextEntity = nullptr;
  else if (Name == "SetColor") E.OnSetColor = nullptr;
  else if (Name == "SetFont") E.OnSetFont = nullptr;
  else if (Name == "SetStyle") E.OnSetStyle = nullptr;
  else if (Name == "SetPenWidth") E.OnSetPenWidth = nullptr;
  else ADD_FAILURE() << "no event named " << Name;
}

int32_t TEventRecorder::Count(std::string_view Name) const {
  int32_t N = 0;
  for (const TRecordedEvent& E : Events) N += E.Name == Name ? 1 : 0;
  return N;
}

// The pointers point into Events and stay valid only while Events is not changed.
std::vector<const TRecordedEvent*> TEventRecorder::Named(std::string_view Name) const {
  std::vector<const TRecordedEvent*> Result;
  for (const TRecordedEvent& E : Events)
    if (E.Name == Name) Result.push_back(&E);
  return Result;
}

// Text, images, colour, style, state and entity markers are left out, so only drawn shapes remain.
std::vector<const TRecordedEvent*> TEventRecorder::Geometry() const {
  std::vector<const TRecordedEvent*> Result;
  for (const TRecordedEvent& E : Events)
    if (E.Name == "Pixel" || E.Name == "Polyline" || E.Name == "Polygon" || E.Name == "PolyPolyline" ||
        E.Name == "PolyPolygon" || E.Name == "Arc" || E.Name == "FillRects")
      Result.push_back(&E);
  return Result;
}

TSurface Render(TqdCADImage& Image, int32_t Width, int32_t Height) {
  TSurface S(Width, Height);
  TDeviceContext DC(&S);
  Image.Draw(DC, TRect{0, 0, Width, Height});
  return S;
}

// Masking drops the top byte; for example, 0xFF123456 becomes 0x123456.
uint32_t Rgb(const TSurface& S, int32_t X, int32_t Y) { return S.GetPixel(X, Y) & 0xFFFFFFu; }

// Any pixel whose colour is not pure white counts, scanning every row and column.
int64_t CountInk(const TSurface& S) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
    for (int32_t X = 0; X < S.GetWidth(); ++X) N += Rgb(S, X, Y) != 0xFFFFFFu ? 1 : 0;
  return N;
}

// The folder is created if needed, and an existing file of the same name is replaced; the surface
// is written as a 24-bit image, so any alpha is lost.
std::string SavePng(const TSurface& S, const std::string& Name) {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "pictures";
  std::filesystem::create_directories(Dir);
  const std::filesystem::path Path = Dir / (Name + ".png");
  const std::vector<uint8_t> Bytes = EncodePng(TDib::FromSurface(S, 24));
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return Path.string();
}

}  // namespace qd::test
