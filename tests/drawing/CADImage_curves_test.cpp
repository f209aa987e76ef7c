// The drawing of points, lines, solids, 3-D faces, circles, arcs,
// polylines, meshes, polyface meshes and splines: what reaches an exporter
// as drawing events, and what lands on a screen surface.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "drawing/support/DrawingTestSupport.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

using test::AddLine;
using test::AddToModel;
using test::CountInk;
using test::NewImage;
using test::Render;
using test::Rgb;
using test::SavePng;
using test::TEventRecorder;
using test::TRecordedEvent;

// The value set on entities as their colour; ALineOnScreenInksItsEndPixel reads a line of this
// colour back from the surface as 0xFF0000, so entity colours and surface pixels order their bytes
// the other way round.
constexpr int32_t Red = 0x0000FF;

// An image in export mode with every drawing event recorded.
struct TExportRun {
  std::unique_ptr<TqdCADImage> Image = NewImage();
  // Declared after Image so that, members being built in declaration order, the recorder binds to
  // an image that already exists.
  TEventRecorder Rec{*Image};

  TExportRun() {
    // The tests below count on a 100-unit box fitting the 1000 x 1000 rect at 10 pixels to a unit.
    Image->SetIsExporting(true);
    Image->SetWithoutBorder(true);
    Image->SetStretch(false);  // the same scale along X and Y
  }
  TqdDXFConverter* Doc() const { return Image->GetConverter(); }
  // The walk over the model fitted into 1000 x 1000.
  void Draw() {
    // Extents are recalculated first, so the fit covers every entity added since the run was made.
    Image->RecalcExtents();
    Image->DrawForExport(TRect{0, 0, 1000, 1000});
  }
  // Where the draw matrix in force puts a world point.
  TPoint Px(double X, double Y, double Z = 0.0) const {
    // This reads the matrix left by the last draw or SetDrawMatrix, so it only means something
    // after one of them.
    TPoint P;
    Image->WorldToScreen(TFPoint{X, Y, Z}, P);
    return P;
  }
  std::vector<const TRecordedEvent*> Geometry() const { return Rec.Geometry(); }
  // A line type of the given dash lengths (pattern units).
  TqdDXFLineType* LineType(const std::string& Name, std::initializer_list<double> Dashes) const {
    // The item is found or added by name in the line-type table. Positive dashes draw, negative
    // ones are gaps and a zero is a dot. The dashes are set before Loaded runs.
    auto* LT = static_cast<TqdDXFLineType*>(Doc()->FindOrAddTableItem(Name, tiLTypes));
    LT->GetLines()->SetDashes(Dashes);
    LT->Loaded(Doc());
    return LT;
  }
};

// Reaches the image's protected routines, buffers and target.
class TProbeImage : public TqdCADImage {
public:
  using TqdCADImage::Canvas;
  using TqdCADImage::DrawMesh;
  using TqdCADImage::PatternPoints;
  using TqdCADImage::ScreenPoints;
  using TqdCADImage::SegmentPoints;
};

// The probe is built directly rather than through test::NewImage, and its converter then gets
// default tables and default items, as a fresh document does.
std::unique_ptr<TProbeImage> NewProbe() {
  auto Image = std::make_unique<TProbeImage>();
  Image->GetConverter()->CreateDefaultTables();
  Image->GetConverter()->EnsureDefaults();
  return Image;
}

// Device = world scaled by Scale, Y downwards from 1000 as on a screen.
TFMatrix ScreenMatrix(double Scale) {
  // At Scale 1 the point (10, 10, 0) goes to (10, 990): X is kept, Y is flipped and lifted by
  // 1000, and Z moves nothing in the device plane.
  return TFMatrix{{{Scale, 0, 0}, {0, -Scale, 0}, {0, 0, Scale}, {0, 1000, 0}}};
}

// A view from the front and above: Z moves points up the device as Y does.
TFMatrix ObliqueMatrix() { return TFMatrix{{{1, 0, 0}, {0, -1, 0}, {0.5, -0.5, 0}, {0, 1000, 0}}}; }

// The line type is set only when one is given, so a null leaves the polyline's default.
TqdDXFLWPolyline* AddPolyline(TqdCADImage& Image, std::initializer_list<TFPoint> Points, bool Closed = false,
                              TqdDXFLineType* LineType = nullptr) {
  auto P = std::make_unique<TqdDXFLWPolyline>();
  for (const TFPoint& V : Points) P->AddVertex(V);
  P->SetClosed(Closed);
  if (LineType != nullptr) P->SetLineType(LineType);
  return AddToModel(Image, std::move(P));
}

// Turns a brace list into the vector type that recorded points are compared with.
std::vector<TPoint> Pts(std::initializer_list<TPoint> L) { return std::vector<TPoint>(L); }

// A device context that records path calls and the polylines it draws.
class TPathDC : public TDeviceContext {
public:
  using TDeviceContext::TDeviceContext;
  // Each override notes its name and then calls the base, so the surface is still inked and the
  // base result is returned.
  bool BeginPath() override {
    Calls += "begin ";
    return TDeviceContext::BeginPath();
  }
  bool CloseFigure() override {
    Calls += "close ";
    return TDeviceContext::CloseFigure();
  }
  bool EndPath() override {
    Calls += "end ";
    return TDeviceContext::EndPath();
  }
  bool StrokePath() override {
    Calls += "stroke ";
    return TDeviceContext::StrokePath();
  }
  bool Polyline(const TPoint* P, int32_t N) override {
    Calls += "polyline ";
    // Copies the N points as passed, so a test can compare exact device points.
    Lines.emplace_back(P, P + N);
    return TDeviceContext::Polyline(P, N);
  }
  std::string Calls;
  std::vector<std::vector<TPoint>> Lines;
};

// ---------------------------------------------------------------- points and lines

TEST(CurvesExport, AZeroLengthLineIsOnePixelInItsColour) {
  TExportRun Run;
  AddLine(*Run.Image, 5, 5, 5, 5)->SetColor(Red);
  Run.Draw();
  const auto Geometry = Run.Geometry();
  // The one line is the whole model, so the only geometry is a Pixel event whose first value is
  // the colour.
  ASSERT_EQ(Geometry.size(), 1u);
  EXPECT_EQ(Geometry[0]->Name, "Pixel");
  EXPECT_EQ(Geometry[0]->Points, Pts({Run.Px(5, 5)}));
  EXPECT_EQ(Geometry[0]->Values[0], Red);
}

TEST(CurvesExport, ALineIsItsTwoPixels) {
  TExportRun Run;
  // Alone in the model, the line sets the fitted box, and both ends go out as device points.
  AddLine(*Run.Image, 0, 0, 30, 10);
  Run.Draw();
  const auto Geometry = Run.Geometry();
  ASSERT_EQ(Geometry.size(), 1u);
  EXPECT_EQ(Geometry[0]->Name, "Polyline");
  EXPECT_EQ(Geometry[0]->Points, Pts({Run.Px(0, 0), Run.Px(30, 10)}));
}

TEST(CurvesExport, APointWithoutThicknessIsATwoPixelPolyline) {
  TExportRun Run;
  AddLine(*Run.Image, 0, 0, 100, 100);  // room around the point
  auto Point = std::make_unique<TqdDXFPoint>();
  Point->SetPoint(TFPoint{40, 60, 0});
  AddToModel(*Run.Image, std::move(Point));
  Run.Draw();
  const auto Lines = Run.Rec.Named("Polyline");
  // Lines[0] is the diagonal added for room; the point comes second, as its pixel and the one to
  // its right.
  ASSERT_EQ(Lines.size(), 2u);
  const TPoint P = Run.Px(40, 60);
  EXPECT_EQ(Lines[1]->Points, Pts({P, TPoint{P.X + 1, P.Y}}));
}

TEST(CurvesDirect, APointsSecondPixelIsItsRaisedPointWhenThatShows) {
  struct TCase {
    const char* Name;
    float Thickness;
    TFMatrix Matrix;
    TPoint Second;  // for the point (10, 10, 0)
  };
  // Under ObliqueMatrix, Z of 10 adds (5, -5), so the raised point (10, 10, 10) lands at (15,
  // 985). Seen from above it falls back on (10, 990), and the right-hand pixel is used instead.
  const TCase Cases[] = {
      {"no thickness", 0.0f, ScreenMatrix(1), {11, 990}},
      {"thickness seen from above", 10.0f, ScreenMatrix(1), {11, 990}},
      {"thickness seen obliquely", 10.0f, ObliqueMatrix(), {15, 985}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TExportRun Run;
    auto Owned = std::make_unique<TqdDXFPoint>();
    Owned->SetPoint(TFPoint{10, 10, 0});
    Owned->SetThickness(C.Thickness);
    TqdDXFPoint* Point = AddToModel(*Run.Image, std::move(Owned));
    // Drawn directly with a matrix set by hand rather than through Draw's fit, so the device
    // points follow straight from the matrices.
    Run.Image->SetDrawMatrix(C.Matrix);
    Run.Image->DrawPoint(Point);
    const auto Geometry = Run.Geometry();
    ASSERT_EQ(Geometry.size(), 1u);
    EXPECT_EQ(Geometry[0]->Points, Pts({TPoint{10, 990}, C.Second}));
  }
}

TEST(CurvesDirect, AThickLineIsItsOutlineUpTheThickness) {
  TExportRun Run;
  auto Owned = std::make_unique<TqdDXFLine>();
  // Only Point1 is set; the expected outline shows the other end at the origin.
  Owned->SetPoint1(TFPoint{20, 0, 0});
  Owned->SetThickness(10);
  TqdDXFLine* Line = AddToModel(*Run.Image, std::move(Owned));
  Run.Image->SetDrawMatrix(ObliqueMatrix());
  Run.Image->DrawLine(Line);
  auto Geometry = Run.Geometry();
  ASSERT_EQ(Geometry.size(), 1u);
  // The base (0,0)-(20,0) lies on Y 1000. The same ends raised by 10 become (+5, -5), and the
  // outline closes back at the start.
  EXPECT_EQ(Geometry[0]->Points,
            Pts({TPoint{0, 1000}, TPoint{20, 1000}, TPoint{25, 995}, TPoint{5, 995}, TPoint{0, 1000}}));

  // Seen from above the outline of a zero-length thick line is one pixel.
  Run.Rec.Events.clear();
  // Both ends now sit at the origin, and from above the raised ends fall on the base, so the
  // outline shrinks to one pixel.
  Line->SetPoint1(TFPoint{0, 0, 0});
  Run.Image->SetDrawMatrix(ScreenMatrix(1));
  Run.Image->DrawLine(Line);
  Geometry = Run.Geometry();
  ASSERT_EQ(Geometry.size(), 1u);
  EXPECT_EQ(Geometry[0]->Name, "Pixel");
}

// ---------------------------------------------------------------- patterns

TEST(CurvesExport, APatternIsDrawnSolidWhenItsPeriodDoesNotShow) {
  // The polyline spans 100 x 50 units: 10 pixels to a unit.
  struct TCase {
    const char* Name;
    double Dash;     // dash and gap length, units
    double LTScale;  // the drawing's line-type scale
    bool Dashed;
  };
  const TCase Cases[] = {
      {"a period of 40 pixels", 2.0, 1.0, true},
      {"a period of 1 pixel", 0.05, 1.0, false},
      {"a period of 40 pixels under LTSCALE 1/100", 2.0, 0.01, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TExportRun Run;
    // LTScale is set before the line type is made and before the draw, which scales the pattern by
    // it.
    Run.Doc()->SetLTScale(C.LTScale);
    TqdDXFLineType* LT = Run.LineType("DASHED", {C.Dash, -C.Dash});
    // The pattern's scale before the draw; the check after the draw expects the same value back.
    const double Scale = LT->GetLines()->GetScale();
    // The path is 150 units at 10 pixels a unit. Dash 2 plus gap 2 is a period of 4 units, 40
    // pixels. Dash 0.05 gives 0.1 unit, 1 pixel, and LTScale 0.01 brings the 40-pixel period down
    // to 0.4 pixel.
    AddPolyline(*Run.Image, {{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}, false, LT);
    Run.Draw();
    const auto Geometry = Run.Geometry();
    EXPECT_EQ(LT->GetLines()->GetScale(), Scale) << "the pattern's scale is put back";
    if (C.Dashed) {
      // 150 units of dash and gap, 4 units a period: dashes of two points.
      EXPECT_GE(Geometry.size(), 30u);
      for (const TRecordedEvent* E : Geometry) EXPECT_EQ(E->Points.size(), 2u) << E->Name;
    } else {
      // Too fine to show, the pattern is dropped, and the path goes out as one polyline through
      // its three corners.
      ASSERT_EQ(Geometry.size(), 1u);
      EXPECT_EQ(Geometry[0]->Name, "Polyline");
      EXPECT_EQ(Geometry[0]->Points, Pts({Run.Px(0, 0), Run.Px(100, 0), Run.Px(100, 50)}));
    }
  }
}

TEST(CurvesExport, DashesAndDotsOfALine) {
  TExportRun Run;
  // Dash 2, gap 1, dot, gap 1: a period of 4 units (40 pixels).
  TqdDXFLineType* LT = Run.LineType("DASHDOT", {2.0, -1.0, 0.0, -1.0});
  AddLine(*Run.Image, 0, 0, 100, 0)->SetLineType(LT);
  AddLine(*Run.Image, 0, 50, 0, 50.001);  // the box's height
  Run.Draw();
  const auto Dashes = Run.Rec.Named("Polyline");
  const auto Dots = Run.Rec.Named("PolyPolyline");
  ASSERT_GE(Dashes.size(), 20u);
  // Every dot of the line comes out in a single PolyPolyline event, and each dot is a piece of two
  // points.
  ASSERT_EQ(Dots.size(), 1u);
  EXPECT_GE(Dots[0]->Counts.size(), 20u);
  for (int32_t Count : Dots[0]->Counts) EXPECT_EQ(Count, 2);
  // A dot is a pixel and the pixel next to it; a dash runs along the line.
  for (std::size_t I = 0; I + 1 < Dots[0]->Points.size(); I += 2) {
    const TPoint A = Dots[0]->Points[I], B = Dots[0]->Points[I + 1];
    EXPECT_EQ(B.X, A.X);
    EXPECT_EQ(B.Y, A.Y + 1);
    EXPECT_EQ(A.Y, Run.Px(0, 0).Y);
  }
  // Dashes of 20 pixels along the line; the pattern is centred on it, so
  // the two end dashes may be shorter.
  std::size_t Whole = 0;
  for (const TRecordedEvent* E : Dashes) {
    ASSERT_EQ(E->Points.size(), 2u);
    EXPECT_EQ(E->Points[0].Y, Run.Px(0, 0).Y);
    EXPECT_EQ(E->Points[1].Y, Run.Px(0, 0).Y);
    const int32_t Length = std::abs(E->Points[1].X - E->Points[0].X);
    EXPECT_LE(Length, 21);
    Whole += Length >= 19 ? 1 : 0;
  }
  EXPECT_GE(Whole + 2, Dashes.size());
}

TEST(CurvesExport, NearbyPointsOfARunAreThinnedButCornersStay) {
  TExportRun Run;
  AddLine(*Run.Image, 100, 100, 100, 100);  // the box: 10 pixels a unit
  // Steps of 0.01 unit are a tenth of a pixel.
  auto Owned = std::make_unique<TqdDXFLWPolyline>();
  // 2001 vertices: 1001 along X up to the corner (10, 0), then 1000 up to (10, 10). Each leg is 10
  // units, 100 pixels.
  for (int32_t I = 0; I <= 1000; ++I) Owned->AddVertex(TFPoint{I * 0.01, 0, 0});
  for (int32_t I = 1; I <= 1000; ++I) Owned->AddVertex(TFPoint{10, I * 0.01, 0});
  AddToModel(*Run.Image, std::move(Owned));
  Run.Draw();
  const auto Lines = Run.Rec.Named("Polyline");
  ASSERT_EQ(Lines.size(), 1u);
  const std::vector<TPoint>& P = Lines[0]->Points;
  // Thinning must keep the first point and the corner, and it must leave no two neighbours equal
  // and no step over one pixel in X plus Y.
  EXPECT_LT(P.size(), 1000u) << "of 2001";
  EXPECT_EQ(P.front(), Run.Px(0, 0));
  EXPECT_NE(std::find(P.begin(), P.end(), Run.Px(10, 0)), P.end()) << "the corner";
  EXPECT_LE(std::abs(P.back().Y - Run.Px(10, 10).Y), 1);
  for (std::size_t I = 1; I < P.size(); ++I) {
    EXPECT_NE(P[I], P[I - 1]) << I;
    EXPECT_LE(std::abs(P[I].X - P[I - 1].X) + std::abs(P[I].Y - P[I - 1].Y), 1) << "no gap at " << I;
  }
}

// A curve whose every point lies within half a pixel of its first one
// puts out nothing: its box says so before its points are made, so a
// small picture of a dense drawing makes none; one a little larger draws.
TEST(CurvesExport, ACurveWithinHalfAPixelDrawsNothingAndMakesNoPoints) {
  struct TCase {
    double Radius;  // units, 10 pixels a unit
    bool Drawn;
  };
  // Radii of 0.01 and 0.02 units are 0.1 and 0.2 pixel, so every point is within half a pixel of
  // the first. 0.1 unit is a whole pixel and draws.
  for (const TCase C : {TCase{0.01, false}, TCase{0.02, false}, TCase{0.1, true}, TCase{1.0, true}}) {
    TExportRun Run;
    AddLine(*Run.Image, 0, 0, 100, 100);
    auto Owned = std::make_unique<TqdDXFEllipse>();
    Owned->SetPoint(TFPoint{50, 50, 0});
    Owned->SetRadPt(TFPoint{C.Radius, 0, 0});
    Owned->SetRatio(1.0);
    TqdDXFEllipse* E = AddToModel(*Run.Image, std::move(Owned));
    // Adding the ellipse makes no points; the draw decides whether they are ever made.
    ASSERT_TRUE(E->ArePointsDeferred());
    Run.Draw();
    EXPECT_EQ(Run.Geometry().size(), C.Drawn ? 2u : 1u) << C.Radius << ": the line, and the curve when drawn";
    if (!C.Drawn) {
      // A curve skipped by its box never made its points, so nothing was spent on them.
      EXPECT_TRUE(E->ArePointsDeferred()) << C.Radius;
    }
  }
}

// ---------------------------------------------------------------- solids and faces

TEST(CurvesExport, ASolidSeenFromAboveIsOneFilledPolygon) {
  // No draw matrix is set, so the fit views the model from above, where thickness adds nothing to
  // the outline.
  for (double Thickness : {0.0, 10.0}) {
    SCOPED_TRACE(Thickness);
    TExportRun Run;
    auto Owned = std::make_unique<TqdDXFSolid>();
    Owned->SetPoint(TFPoint{0, 0, 0});
    Owned->SetPoint1(TFPoint{40, 0, 0});
    Owned->SetPoint2(TFPoint{0, 30, 0});
    Owned->SetPoint3(TFPoint{40, 30, 0});
    Owned->SetThickness(Thickness);
    AddToModel(*Run.Image, std::move(Owned));
    Run.Draw();
    const auto Geometry = Run.Geometry();
    ASSERT_EQ(Geometry.size(), 1u);
    EXPECT_EQ(Geometry[0]->Name, "Polygon");
    // Drawing order: first, second, fourth, third corner.
    EXPECT_EQ(Geometry[0]->Points, Pts({Run.Px(0, 0), Run.Px(40, 0), Run.Px(40, 30), Run.Px(0, 30)}));
  }
}

TEST(CurvesDirect, AThickSolidSeenObliquelyIsAWireBoxOnScreenAndItsBottomInExport) {
  // Outside export the drawing goes to the TPathDC set as Canvas, which is why its Lines are
  // checked; Polyline and Polygon are unbound from the recorder first.
  for (bool Exporting : {false, true}) {
    SCOPED_TRACE(Exporting);
    auto Image = NewProbe();
    TEventRecorder Rec(*Image);
    TSurface S(100, 100);
    TPathDC DC(&S);
    Image->SetIsExporting(Exporting);
    if (!Exporting) {
      Rec.Unbind("Polyline");
      Rec.Unbind("Polygon");
      Image->Canvas = &DC;
    }
    auto Owned = std::make_unique<TqdDXFSolid>();
    // Point is left at its default, which the expected base shows at the origin.
    Owned->SetPoint1(TFPoint{40, 0, 0});
    Owned->SetPoint2(TFPoint{0, 30, 0});
    Owned->SetPoint3(TFPoint{40, 30, 0});
    Owned->SetThickness(10);
    TqdDXFSolid* Solid = AddToModel(static_cast<TqdCADImage&>(*Image), std::move(Owned));
    Image->SetDrawMatrix(ObliqueMatrix());
    Image->DrawSolid(Solid);
    // DC is local to this pass, so Canvas is cleared before it goes out of scope.
    Image->Canvas = nullptr;
    // ObliqueMatrix at Z 0 maps (40, 30) to (40, 970). The top, 10 up, is shifted by (5, -5), as
    // the second outline shows.
    const std::vector<TPoint> Bottom = {{0, 1000}, {40, 1000}, {40, 970}, {0, 970}, {0, 1000}};
    if (Exporting) {
      const auto Geometry = Rec.Geometry();
      ASSERT_EQ(Geometry.size(), 1u);
      EXPECT_EQ(Geometry[0]->Name, "Polygon");
      // Export gives only the base, as a filled polygon of its four corners without the closing
      // point.
      EXPECT_EQ(Geometry[0]->Points, std::vector<TPoint>(Bottom.begin(), Bottom.begin() + 4));
      continue;
    }
    // Two closed outlines, then the four upright edges.
    ASSERT_EQ(DC.Lines.size(), 6u);
    // The base and the top come first, as closed outlines; Lines[2] to Lines[5] are the upright
    // edges, each from a base corner to its raised one.
    EXPECT_EQ(DC.Lines[0], Bottom);
    EXPECT_EQ(DC.Lines[1], Pts({{5, 995}, {45, 995}, {45, 965}, {5, 965}, {5, 995}}));
    EXPECT_EQ(DC.Lines[2], Pts({{0, 1000}, {5, 995}}));
    EXPECT_EQ(DC.Lines[5], Pts({{0, 970}, {5, 965}}));
  }
}

TEST(CurvesExport, A3dFaceDrawsOnlyItsVisibleEdges) {
  // Corners 1 to 4: (0,0), (40,0), (40,30), (0,30); flag bit k hides edge
  // k+1 (edge 1 runs from corner 1 to corner 2, edge 4 back to corner 1).
  struct TCase {
    int32_t Flags;
    std::vector<std::pair<int, int>> Edges;  // corner numbers
  };
  // Flag 5 sets bits 0 and 2, hiding edges 1 and 3. Flag 10 sets bits 1 and 3, hiding edges 2 and
  // 4. Flag 15 hides all four.
  const TCase Cases[] = {
      {0, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
      {5, {{2, 3}, {4, 1}}},
      {10, {{1, 2}, {3, 4}}},
      {15, {}},
  };
  const TFPoint Corner[4] = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Flags);
    TExportRun Run;
    AddLine(*Run.Image, -10, -10, 50, 40);  // keeps the fit when no edge shows
    auto Owned = std::make_unique<TqdDXF3dFace>();
    Owned->SetPoint(Corner[0]);
    Owned->SetPoint1(Corner[1]);
    Owned->SetPoint2(Corner[2]);
    Owned->SetPoint3(Corner[3]);
    Owned->SetEdgeFlags(C.Flags);
    AddToModel(*Run.Image, std::move(Owned));
    Run.Draw();
    auto Lines = Run.Rec.Named("Polyline");
    // Lines[0] is the framing line drawn before the face, hence the one extra.
    ASSERT_EQ(Lines.size(), C.Edges.size() + 1);
    for (std::size_t I = 0; I < C.Edges.size(); ++I) {
      const TFPoint& A = Corner[C.Edges[I].first - 1];
      const TFPoint& B = Corner[C.Edges[I].second - 1];
      EXPECT_EQ(Lines[I + 1]->Points, Pts({Run.Px(A.X, A.Y), Run.Px(B.X, B.Y)})) << I;
    }
  }
}

// ---------------------------------------------------------------- meshes

TqdDXFPolyline* AddPolyFace(TqdCADImage& Image, std::initializer_list<TFPoint> Vertices,
                            std::initializer_list<std::array<int32_t, 4>> Faces) {
  // M counts the location vertices and N the faces. Each face then follows as one more vertex at
  // the origin, flagged as a face record, with four 1-based indices into the first M vertices.
  auto P = std::make_unique<TqdDXFPolyline>();
  P->SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh);
  P->SetM(int32_t(Vertices.size()));
  P->SetN(int32_t(Faces.size()));
  for (const TFPoint& V : Vertices) P->AddVertex(V);
  for (const auto& F : Faces) {
    TqdDXFVertex* V = P->AddVertex(TFPoint{0, 0, 0});
    V->SetFlags(TqdDXFVertex::FlagFaceRecord);
    V->SetFaceIndex1(F[0]);
    V->SetFaceIndex2(F[1]);
    V->SetFaceIndex3(F[2]);
    V->SetFaceIndex4(F[3]);
  }
  return AddToModel(Image, std::move(P));
}

TEST(CurvesExport, APolyfaceFaceDrawsTheEdgesThatStartVisible) {
  struct TCase {
    std::array<int32_t, 4> Face;
    std::vector<std::pair<int, int>> Edges;  // 1-based vertex numbers
  };
  // A negative index hides the edge that starts at that vertex. A zero after three indices closes
  // the face back to its first vertex. An index past the vertices, or a zero at once, stops the
  // face with the edges so far.
  const TCase Cases[] = {
      {{1, -2, 3, 0}, {{1, 2}, {3, 1}}},
      {{1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
      {{1, 2, 9, 0}, {{1, 2}}},         // vertex 9 does not exist
      {{-1, -2, -3, -4}, {}},           // every edge hidden
      {{0, 1, 2, 3}, {}},               // the face ends at once
      {{2, 4, -2147483647 - 1, 0}, {{2, 4}}},
  };
  const TFPoint V[4] = {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Face[0] << "," << C.Face[1] << "," << C.Face[2] << "," << C.Face[3]);
    TExportRun Run;
    AddPolyFace(*Run.Image, {V[0], V[1], V[2], V[3]}, {C.Face});
    Run.Draw();
    const auto Pieces = Run.Rec.Named("PolyPolyline");
    if (C.Edges.empty()) {
      EXPECT_TRUE(Run.Geometry().empty());
      continue;
    }
    ASSERT_EQ(Pieces.size(), 1u);
    // Each visible edge is a separate two-point piece of a single PolyPolyline.
    EXPECT_EQ(Pieces[0]->Counts, std::vector<int32_t>(C.Edges.size(), 2));
    std::vector<TPoint> Expected;
    for (const auto& [From, To] : C.Edges) {
      Expected.push_back(Run.Px(V[From - 1].X, V[From - 1].Y));
      Expected.push_back(Run.Px(V[To - 1].X, V[To - 1].Y));
    }
    EXPECT_EQ(Pieces[0]->Points, Expected);
  }
}

TEST(CurvesExport, APolygonMeshIsItsRowsThenItsColumns) {
  for (bool ClosedInN : {false, true}) {
    SCOPED_TRACE(ClosedInN);
    TExportRun Run;
    auto Owned = std::make_unique<TqdDXFPolyline>();
    // M = 2 rows of N = 3 vertices, added row by row; FlagClosedInN closes every row.
    Owned->SetFlags(TqdCADBasePolyline::Flag3DMesh | (ClosedInN ? TqdCADBasePolyline::FlagClosedInN : 0));
    Owned->SetM(2);
    Owned->SetN(3);
    for (int32_t Row = 0; Row < 2; ++Row)
      for (int32_t Col = 0; Col < 3; ++Col) Owned->AddVertex(TFPoint{Col * 10.0, Row * 10.0, 0});
    AddToModel(*Run.Image, std::move(Owned));
    Run.Draw();
    const auto Pieces = Run.Rec.Named("PolyPolyline");
    ASSERT_EQ(Pieces.size(), 1u);
    // A row is its three vertices, plus its first one again when closed in N.
    const int32_t RowCount = ClosedInN ? 4 : 3;
    EXPECT_EQ(Pieces[0]->Counts, (std::vector<int32_t>{RowCount, RowCount, 2, 2, 2}));
    std::vector<TPoint> Expected;
    for (int32_t Row = 0; Row < 2; ++Row) {
      for (int32_t Col = 0; Col < 3; ++Col) Expected.push_back(Run.Px(Col * 10.0, Row * 10.0));
      if (ClosedInN) Expected.push_back(Run.Px(0, Row * 10.0));
    }
    // After the rows come the three columns, each of two points going down the rows.
    for (int32_t Col = 0; Col < 3; ++Col)
      for (int32_t Row = 0; Row < 2; ++Row) Expected.push_back(Run.Px(Col * 10.0, Row * 10.0));
    EXPECT_EQ(Pieces[0]->Points, Expected);
  }
}

TEST(CurvesDirect, AThickPolylineIsItsBaseItsTopAndTheUprightEdges) {
  TExportRun Run;
  auto Owned = std::make_unique<TqdDXFLWPolyline>();
  Owned->AddVertex(TFPoint{0, 0, 0});
  Owned->AddVertex(TFPoint{20, 0, 0});
  Owned->AddVertex(TFPoint{20, 10, 0});
  Owned->SetThickness(10);
  TqdDXFLWPolyline* Poly = AddToModel(*Run.Image, std::move(Owned));
  Run.Image->SetDrawMatrix(ObliqueMatrix());
  Run.Image->DrawPolyline(Poly);
  const auto Pieces = Run.Rec.Named("PolyPolyline");
  ASSERT_EQ(Pieces.size(), 1u);
  // Base and top are runs of three, then one upright edge at each of the three vertices.
  EXPECT_EQ(Pieces[0]->Counts, (std::vector<int32_t>{3, 3, 2, 2, 2}));
  // ObliqueMatrix maps (20, 10, 0) to (20, 990), and thickness 10 adds (5, -5), giving (25, 985).
  EXPECT_EQ(Pieces[0]->Points, Pts({{0, 1000}, {20, 1000}, {20, 990},     // base
                                    {5, 995}, {25, 995}, {25, 985},       // top
                                    {0, 1000}, {5, 995}, {20, 1000},      // upright edges
                                    {25, 995}, {20, 990}, {25, 985}}));
}

TEST(CurvesDirect, AThickDashedPolylineIsItsDashesAndTheirUprightEdges) {
  TExportRun Run;
  TqdDXFLineType* LT = Run.LineType("DASHED", {2.0, -2.0});
  auto Owned = std::make_unique<TqdDXFLWPolyline>();
  Owned->AddVertex(TFPoint{0, 0, 0});
  Owned->AddVertex(TFPoint{40, 0, 0});
  Owned->SetThickness(5);
  Owned->SetLineType(LT);
  TqdDXFLWPolyline* Poly = AddToModel(*Run.Image, std::move(Owned));
  ASSERT_FALSE(Poly->GetLineTypeNotApplied()) << "the pattern is in the points";
  // Half is half the points the pattern put into the polyline; each dash is a pair of them.
  const int32_t Half = Poly->GetPointCount() / 2;
  Run.Image->SetDrawMatrix(ObliqueMatrix());
  Run.Image->DrawPolyline(Poly);
  const auto Pieces = Run.Rec.Named("PolyPolyline");
  ASSERT_EQ(Pieces.size(), 1u);
  // Half / 2 dashes below, as many above, and an upright edge at each of
  // the Half dash ends.
  EXPECT_EQ(Pieces[0]->Counts, std::vector<int32_t>(std::size_t(2 * Half), 2));
  const std::vector<TPoint>& P = Pieces[0]->Points;
  ASSERT_EQ(P.size(), std::size_t(2 * Half + 2 * Half));
  for (int32_t K = 0; K < Half; ++K) {
    const TPoint Top = P[std::size_t(2 * Half + 2 * K)], Bottom = P[std::size_t(2 * Half + 2 * K + 1)];
    // 5 up is (2.5, -2.5) on the device, each end rounded on its own.
    EXPECT_NEAR(Top.X - Bottom.X, 2.5, 1.0) << K;
    EXPECT_EQ(Top.Y - Bottom.Y, -2) << K;
  }
}

TEST(CurvesDirect, MeshCountsThatDoNotFitThePointsDrawNothing) {
  auto Probe = NewProbe();
  TProbeImage& Image = *Probe;
  Image.SetIsExporting(true);
  TEventRecorder Rec(Image);
  auto Owned = std::make_unique<TqdDXFLWPolyline>();
  for (int32_t I = 0; I < 4; ++I) Owned->AddVertex(TFPoint{I * 10.0, 0, 0});
  TqdDXFLWPolyline* Poly = AddToModel(static_cast<TqdCADImage&>(Image), std::move(Owned));
  Image.SetDrawMatrix(ScreenMatrix(1));
  // There are four points. 3 x 3 asks for nine, zero or negative counts make no grid, and 65536 x
  // 65536 is 2^32, past a 32-bit int; none of these may draw.
  for (const auto& [M, N] : {std::pair{3, 3}, std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, -4},
                             std::pair{65536, 65536}}) {
    Image.DrawMesh(Poly, M, N, Poly->GetPoints(), true);
    EXPECT_TRUE(Rec.Geometry().empty()) << M << " x " << N;
  }
  // 2 x 2 fits the four points: two rows of two, then two columns of two.
  Image.DrawMesh(Poly, 2, 2, Poly->GetPoints(), true);
  ASSERT_EQ(Rec.Geometry().size(), 1u);
  EXPECT_EQ(Rec.Geometry()[0]->Counts, (std::vector<int32_t>{2, 2, 2, 2}));
}

TEST(CurvesDirect, PointBuffersAreCutBackOrReserved) {
  TProbeImage Image;
  // ResetPointBuffers(false) empties all three buffers and cuts one grown past a million points
  // back to room for a million, while a small one keeps its room. ResetPointBuffers(true) leaves
  // all three with room for 100,000.
  Image.ScreenPoints.resize(1500000);
  Image.SegmentPoints.resize(200);
  Image.PatternPoints.SetCapacity(1200000);
  Image.PatternPoints.Add(TFPoint{1, 2, 3});
  Image.ResetPointBuffers(false);
  EXPECT_TRUE(Image.ScreenPoints.empty());
  EXPECT_TRUE(Image.SegmentPoints.empty());
  EXPECT_EQ(Image.PatternPoints.GetCount(), 0);
  EXPECT_EQ(Image.ScreenPoints.capacity(), 1000000u);
  EXPECT_GE(Image.SegmentPoints.capacity(), 200u) << "a small buffer keeps its room";
  EXPECT_EQ(Image.PatternPoints.GetCapacity(), 1000000);
  Image.ResetPointBuffers(true);
  EXPECT_EQ(Image.ScreenPoints.capacity(), 100000u);
  EXPECT_EQ(Image.SegmentPoints.capacity(), 100000u);
  EXPECT_EQ(Image.PatternPoints.GetCapacity(), 100000);
}

// ---------------------------------------------------------------- wide polylines

TEST(CurvesExport, AWidePolylineFillsItsOutlineInTheEntityColour) {
  TExportRun Run;
  TqdDXFLWPolyline* Poly = AddPolyline(*Run.Image, {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}});
  Poly->SetConstantWidth(4);
  Poly->SetColor(Red);
  Run.Doc()->Loads(Poly);
  Run.Draw();
  const auto Quads = Run.Rec.Named("Polygon");
  // Two segments give two quadrilaterals of four corners each.
  ASSERT_EQ(Quads.size(), 2u);
  for (const TRecordedEvent* Q : Quads) EXPECT_EQ(Q->Points.size(), 4u);
  // The mitred outer corner of the first quadrilateral lies at (42, -2).
  const std::vector<TPoint>& First = Quads[0]->Points;
  // Half the width of 4 is 2. The first segment's lower edge at Y -2 and the second's outer edge
  // at X 42 meet at this mitre.
  EXPECT_NE(std::find(First.begin(), First.end(), Run.Px(42, -2)), First.end());
  // The brush takes the entity's colour before the fill.
  const auto It = std::find_if(Run.Rec.Events.begin(), Run.Rec.Events.end(),
                               [](const TRecordedEvent& E) { return E.Name == "Polygon"; });
  // Walks back from the first Polygon to the nearest brush SetColor, the colour in force for the
  // fill.
  const auto Brush = std::find_if(std::make_reverse_iterator(It), Run.Rec.Events.rend(), [](const TRecordedEvent& E) {
    return E.Name == "SetColor" && E.Values[1] == ckBrush;
  });
  ASSERT_NE(Brush, Run.Rec.Events.rend());
  EXPECT_EQ(Brush->Values[0], Red);
}

// ---------------------------------------------------------------- arcs

TqdDXFArc* AddArc(TqdCADImage& Image, TFPoint Centre, double Radius, double Start, double End) {
  auto A = std::make_unique<TqdDXFArc>();
  A->SetPoint(Centre);
  A->SetRadius(Radius);
  A->SetStartAngle(Start);
  A->SetEndAngle(End);
  return AddToModel(Image, std::move(A));
}

TEST(CurvesExport, NativeArcsGoOutAsOneArcOnlyWhenSolidInAPlanView) {
  struct TCase {
    const char* Name;
    bool Native;
    bool Dashed;
    bool Arc;
  };
  const TCase Cases[] = {
      {"native, solid", true, false, true},
      {"native, dashed", true, true, false},
      {"not native", false, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TExportRun Run;
    Run.Image->SetNativeArcs(C.Native);
    // Centre (50, 50), radius 40, from 0 to 90 degrees: it starts at (90, 50) and ends at (50,
    // 90).
    TqdDXFArc* Arc = AddArc(*Run.Image, TFPoint{50, 50, 0}, 40, 0, 90);
    if (C.Dashed) Arc->SetLineType(Run.LineType("DASHED", {2.0, -2.0}));
    // The line sets the box to 100 x 100, so 10 pixels to a unit.
    AddLine(*Run.Image, 0, 0, 100, 100);
    Run.Draw();
    const auto Arcs = Run.Rec.Named("Arc");
    if (!C.Arc) {
      EXPECT_TRUE(Arcs.empty());
      EXPECT_GT(Run.Geometry().size(), 1u) << "drawn from its points";
      continue;
    }
    ASSERT_EQ(Arcs.size(), 1u);
    EXPECT_EQ(Run.Geometry().size(), 2u);
    const TPoint C0 = Run.Px(10, 50), C1 = Run.Px(90, 50), C2 = Run.Px(50, 10), C3 = Run.Px(50, 90);
    const TPoint S = Run.Px(90, 50), E = Run.Px(50, 90);
    // The bounding box of the full circle as left, top, right, bottom, then the start and end
    // points. Y runs down the device, so top and bottom are taken by min and max.
    EXPECT_EQ(Arcs[0]->Values, (std::vector<int32_t>{C0.X, std::min(C2.Y, C3.Y), C1.X, std::max(C2.Y, C3.Y), S.X,
                                                     S.Y, E.X, E.Y}));
  }
}

TEST(CurvesExport, ANativeArcWhoseEndsMeetIsTheWholeEllipseOrAPixel) {
  for (bool Whole : {true, false}) {
    SCOPED_TRACE(Whole);
    TExportRun Run;
    Run.Image->SetNativeArcs(true);
    AddLine(*Run.Image, 0, 0, 100, 100);
    if (Whole) {
      auto E = std::make_unique<TqdDXFEllipse>();
      E->SetPoint(TFPoint{50, 50, 0});
      E->SetRadPt(TFPoint{40, 0, 0});
      E->SetRatio(0.5);
      AddToModel(*Run.Image, std::move(E));
    } else {
      AddArc(*Run.Image, TFPoint{50, 50, 0}, 40, 0, 0.01);  // 0.07 pixel long
    }
    Run.Draw();
    const auto Arcs = Run.Rec.Named("Arc");
    if (!Whole) {
      EXPECT_TRUE(Arcs.empty());
      ASSERT_EQ(Run.Rec.Count("Pixel"), 1);
      continue;
    }
    ASSERT_EQ(Arcs.size(), 1u);
    // Ratio 0.5 of a major radius of 40 is 20, so the ellipse spans Y 30 to 70. A whole ellipse
    // starts and ends at its major axis end (90, 50).
    const TPoint Right = Run.Px(90, 50), Top = Run.Px(50, 70), Bottom = Run.Px(50, 30);
    EXPECT_EQ(Arcs[0]->Values, (std::vector<int32_t>{Run.Px(10, 50).X, std::min(Top.Y, Bottom.Y), Right.X,
                                                     std::max(Top.Y, Bottom.Y), Right.X, Right.Y, Right.X,
                                                     Right.Y}));
  }
}

TEST(CurvesDirect, ATurningDrawMatrixKeepsOnlyCirclesNative) {
  TExportRun Run;
  Run.Image->SetNativeArcs(true);
  TqdDXFArc* Arc = AddArc(*Run.Image, TFPoint{50, 50, 0}, 40, 0, 90);
  auto Owned = std::make_unique<TqdDXFCircle>();
  Owned->SetPoint(TFPoint{50, 50, 0});
  Owned->SetRadius(40);
  TqdDXFCircle* Circle = AddToModel(*Run.Image, std::move(Owned));
  // Turned by 30 degrees, scaled alike in X and Y.
  const double C = std::cos(M_PI / 6), S = std::sin(M_PI / 6);
  // A turn of 30 degrees, with (500, 500) added. The arc is drawn from its points as one Polyline,
  // while the circle, whose shape the turn keeps, stays one Arc.
  Run.Image->SetDrawMatrix(TFMatrix{{{C, S, 0}, {-S, C, 0}, {0, 0, 1}, {500, 500, 0}}});
  Run.Image->DrawArc(Arc);
  EXPECT_EQ(Run.Rec.Count("Arc"), 0);
  EXPECT_EQ(Run.Rec.Count("Polyline"), 1);
  Run.Rec.Events.clear();
  Run.Image->DrawCircle(Circle);
  const auto Arcs = Run.Rec.Named("Arc");
  ASSERT_EQ(Arcs.size(), 1u);
  const TPoint Centre = Run.Px(50, 50);
  // The whole circle: a box of radius 40 about the centre, equal ends.
  EXPECT_EQ(Arcs[0]->Values, (std::vector<int32_t>{Centre.X - 40, Centre.Y - 40, Centre.X + 40, Centre.Y + 40,
                                                   Centre.X + 40, Centre.Y, Centre.X + 40, Centre.Y}));
  // Scaled unlike in X and Y a turned circle is an ellipse at an angle.
  Run.Rec.Events.clear();
  // X is doubled as well as turned, so the circle's image is no longer a circle.
  Run.Image->SetDrawMatrix(TFMatrix{{{2 * C, 2 * S, 0}, {-S, C, 0}, {0, 0, 1}, {500, 500, 0}}});
  Run.Image->DrawCircle(Circle);
  EXPECT_EQ(Run.Rec.Count("Arc"), 0);
}

// Ink in the quadrants about a pixel: above-right, above-left, below-left,
// below-right on the screen.
std::array<int64_t, 4> QuadrantInk(const TSurface& S, TPoint C) {
  std::array<int64_t, 4> Ink{};
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
    for (int32_t X = 0; X < S.GetWidth(); ++X) {
      // White pixels are skipped, and so are those within one pixel of the centre's row or column,
      // so ink on the axes counts in no quadrant.
      if (Rgb(S, X, Y) == 0xFFFFFFu || std::abs(X - C.X) <= 1 || std::abs(Y - C.Y) <= 1) continue;
      // Index 0 is above-right, 1 above-left, 2 below-left and 3 below-right; Y grows downwards.
      const int Q = Y < C.Y ? (X > C.X ? 0 : 1) : (X < C.X ? 2 : 3);
      ++Ink[std::size_t(Q)];
    }
  return Ink;
}

TEST(CurvesScreen, AnArcRunsCounterClockwiseFromItsStartNativeOrNot) {
  for (bool Native : {false, true}) {
    SCOPED_TRACE(Native);
    auto Image = NewImage();
    Image->SetNativeArcs(Native);
    AddArc(*Image, TFPoint{0, 0, 0}, 40, 0, 90)->SetColor(Red);
    // Two pixel lines fix the box to (-50, -50)-(50, 50). The one at (50, 50) lands above-right;
    // the one at (-50, -50) is the single pixel allowed outside quadrant 0.
    AddLine(*Image, -50, -50, -50, -50);  // the box: a pixel at its corner
    AddLine(*Image, 50, 50, 50, 50);
    Image->RecalcExtents();
    const TSurface S = Render(*Image, 200, 200);
    SavePng(S, Native ? "arc_native" : "arc_points");
    TPoint Centre;
    Image->WorldToScreen(TFPoint{0, 0, 0}, Centre);
    const auto Ink = QuadrantInk(S, Centre);
    EXPECT_GT(Ink[0], 40);
    EXPECT_EQ(Ink[1] + Ink[2] + Ink[3], 1) << "only the lower-left corner pixel";
  }
}

// ---------------------------------------------------------------- closed outlines

TEST(CurvesScreen, AClosedThinPolylineIsStrokedAsAPathAndAnOpenOneGetsItsEndPixel) {
  for (bool Closed : {true, false}) {
    SCOPED_TRACE(Closed);
    auto Image = NewImage();
    AddPolyline(*Image, {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}}, Closed)->SetColor(Red);
    Image->RecalcExtents();
    TSurface S(200, 200);
    TPathDC DC(&S);
    Image->Draw(DC, TRect{0, 0, 200, 200});
    ASSERT_EQ(DC.Lines.size(), 1u);
    const std::vector<TPoint>& P = DC.Lines[0];
    ASSERT_EQ(P.size(), 5u);
    TPoint Last;
    Image->WorldToScreen(TFPoint{0, 30, 0}, Last);
    if (Closed) {
      // Closed, the outline goes through the path calls and its fifth point repeats the first.
      EXPECT_EQ(DC.Calls, "begin polyline close end stroke ");
      EXPECT_EQ(P[4], P[0]);
    } else {
      // Open, it is a bare polyline whose fifth point lies one pixel below the last corner, so
      // that corner's pixel gets ink.
      EXPECT_EQ(DC.Calls, "polyline ");
      EXPECT_EQ(P[3], Last);
      EXPECT_EQ(P[4], (TPoint{Last.X, Last.Y + 1}));
    }
    // Every corner pixel is inked, the end of the open outline too.
    for (const TPoint& Corner : P) {
      // The extra point of the open outline is skipped.
      if (&Corner == &P[4] && !Closed) continue;
      EXPECT_NE(Rgb(S, Corner.X, Corner.Y), 0xFFFFFFu) << Corner.X << "," << Corner.Y;
    }
  }
}

TEST(CurvesScreen, ALineOnScreenInksItsEndPixel) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 40, 30)->SetColor(Red);
  Image->RecalcExtents();
  TSurface S(200, 200);
  TPathDC DC(&S);
  Image->Draw(DC, TRect{0, 0, 200, 200});
  TPoint Start, End;
  Image->WorldToScreen(TFPoint{0, 0, 0}, Start);
  Image->WorldToScreen(TFPoint{40, 30, 0}, End);
  ASSERT_EQ(DC.Lines.size(), 1u);
  // As with the open polyline, the end pixel is reached by a third point one pixel below it.
  EXPECT_EQ(DC.Lines[0], Pts({Start, End, TPoint{End.X, End.Y + 1}}));
  EXPECT_EQ(Rgb(S, Start.X, Start.Y), 0xFF0000u);
  EXPECT_EQ(Rgb(S, End.X, End.Y), 0xFF0000u);
}

TEST(CurvesExport, AClosedPolylineEndsAtItsFirstPointAndAnOpenOneGetsNoExtraPoint) {
  for (bool Closed : {true, false}) {
    SCOPED_TRACE(Closed);
    TExportRun Run;
    AddPolyline(*Run.Image, {{0, 0, 0}, {40, 0, 0}, {40, 30, 0}, {0, 30, 0}}, Closed);
    Run.Draw();
    const auto Geometry = Run.Geometry();
    ASSERT_EQ(Geometry.size(), 1u);
    std::vector<TPoint> Expected = {Run.Px(0, 0), Run.Px(40, 0), Run.Px(40, 30), Run.Px(0, 30)};
    // Only a closed outline repeats its first point; an open one ends on its last vertex.
    if (Closed) Expected.push_back(Expected.front());
    EXPECT_EQ(Geometry[0]->Points, Expected);
  }
}

// ---------------------------------------------------------------- splines

TqdDXFSpline* AddSpline(TqdCADImage& Image, TqdDXFLineType* LineType) {
  auto S = std::make_unique<TqdDXFSpline>();
  for (const TFPoint& P : {TFPoint{0, 0, 0}, TFPoint{30, 60, 0}, TFPoint{70, -60, 0}, TFPoint{100, 0, 0}})
    S->GetControlPoints().Add(P);
  // Knots 0,0,0,0,1,1,1,1 on four control points make a clamped cubic, which starts at (0, 0) and
  // ends at (100, 0).
  for (double K : {0, 0, 0, 0, 1, 1, 1, 1}) S->AddKnot(K);
  if (LineType != nullptr) S->SetLineType(LineType);
  return AddToModel(Image, std::move(S));
}

TEST(CurvesExport, ASplineIsOneRunOrItsDashes) {
  for (bool Dashed : {false, true}) {
    SCOPED_TRACE(Dashed);
    TExportRun Run;
    TqdDXFSpline* Spline = AddSpline(*Run.Image, Dashed ? Run.LineType("DASHED", {3.0, -3.0}) : nullptr);
    // Once added, the spline holds more points than its four control points.
    ASSERT_GT(Spline->GetPointCount(), 4);
    Run.Draw();
    const auto Geometry = Run.Geometry();
    if (!Dashed) {
      ASSERT_EQ(Geometry.size(), 1u);
      EXPECT_EQ(Geometry[0]->Points.front(), Run.Px(0, 0));
      EXPECT_EQ(Geometry[0]->Points.back(), Run.Px(100, 0));
    } else {
      // Dashes of two points, and dashes too short to show as dots.
      EXPECT_GT(Run.Rec.Count("Polyline"), 10);
      for (const TRecordedEvent* E : Run.Rec.Named("Polyline")) EXPECT_EQ(E->Points.size(), 2u);
      for (const TRecordedEvent* E : Run.Rec.Named("PolyPolyline"))
        EXPECT_EQ(E->Counts, std::vector<int32_t>(E->Counts.size(), 2));
      // Every geometry event of the dashed spline is one of these two kinds.
      EXPECT_EQ(Geometry.size(), std::size_t(Run.Rec.Count("Polyline") + Run.Rec.Count("PolyPolyline")));
    }
  }
}

// ---------------------------------------------------------------- pictures

// Each kind alone on a screen surface: it leaves ink, and only inside its
// own box (one pixel of slack).  The pictures are kept for people to see.
TEST(CurvesScreen, EveryKindInksItsOwnBox) {
  struct TCase {
    const char* Name;
    std::function<void(TqdCADImage&)> Build;
    // The ink a picture must show; the lone point case asks for only 3.
    int64_t MinInk = 20;
  };
  const TCase Cases[] = {
      {"line", [](TqdCADImage& I) { AddLine(I, 0, 0, 100, 60); }},
      {"point",
       [](TqdCADImage& I) {
         auto P = std::make_unique<TqdDXFPoint>();
         P->SetPoint(TFPoint{50, 30, 0});
         AddToModel(I, std::move(P));
         // Two zero-length lines at (0, 0) and (100, 60) give the lone point a box to sit in.
         AddLine(I, 0, 0, 0, 0);
         AddLine(I, 100, 60, 100, 60);
       },
       3},
      {"circle",
       [](TqdCADImage& I) {
         auto C = std::make_unique<TqdDXFCircle>();
         C->SetPoint(TFPoint{50, 30, 0});
         C->SetRadius(30);
         AddToModel(I, std::move(C));
       }},
      {"arc", [](TqdCADImage& I) { AddArc(I, TFPoint{50, 30, 0}, 30, 30, 300); }},
      {"ellipse",
       [](TqdCADImage& I) {
         auto E = std::make_unique<TqdDXFEllipse>();
         E->SetPoint(TFPoint{50, 30, 0});
         E->SetRadPt(TFPoint{50, 0, 0});
         E->SetRatio(0.5);
         AddToModel(I, std::move(E));
       }},
      {"closed polyline", [](TqdCADImage& I) { AddPolyline(I, {{0, 0, 0}, {100, 10, 0}, {60, 60, 0}}, true); }},
      {"bulged polyline",
       [](TqdCADImage& I) {
         auto P = std::make_unique<TqdDXFLWPolyline>();
         P->AddVertex(TFPoint{0, 0, 0}, 0.5);
         P->AddVertex(TFPoint{100, 0, 0});
         P->AddVertex(TFPoint{100, 60, 0});
         AddToModel(I, std::move(P));
       }},
      {"wide polyline",
       [](TqdCADImage& I) {
         TqdDXFLWPolyline* P = AddPolyline(I, {{5, 5, 0}, {95, 5, 0}, {50, 55, 0}});
         P->SetConstantWidth(6);
         I.GetConverter()->Loads(P);
       }},
      {"dashed polyline",
       [](TqdCADImage& I) {
         auto* LT = static_cast<TqdDXFLineType*>(I.GetConverter()->FindOrAddTableItem("DASHED", tiLTypes));
         LT->GetLines()->SetDashes({4.0, -2.0});
         LT->Loaded(I.GetConverter());
         AddPolyline(I, {{0, 0, 0}, {100, 0, 0}, {100, 60, 0}, {0, 60, 0}}, true, LT);
       }},
      {"spline", [](TqdCADImage& I) { AddSpline(I, nullptr); }},
      {"solid",
       [](TqdCADImage& I) {
         auto S = std::make_unique<TqdDXFSolid>();
         S->SetPoint1(TFPoint{100, 0, 0});
         S->SetPoint2(TFPoint{20, 60, 0});
         S->SetPoint3(TFPoint{80, 60, 0});
         AddToModel(I, std::move(S));
       }},
      {"3d face",
       [](TqdCADImage& I) {
         auto F = std::make_unique<TqdDXF3dFace>();
         F->SetPoint1(TFPoint{100, 0, 0});
         F->SetPoint2(TFPoint{80, 60, 0});
         F->SetPoint3(TFPoint{20, 60, 0});
         AddToModel(I, std::move(F));
       }},
      {"mesh",
       [](TqdCADImage& I) {
         auto P = std::make_unique<TqdDXFPolyline>();
         P->SetFlags(TqdCADBasePolyline::Flag3DMesh);
         P->SetM(3);
         P->SetN(4);
         for (int32_t Row = 0; Row < 3; ++Row)
           for (int32_t Col = 0; Col < 4; ++Col) P->AddVertex(TFPoint{Col * 33.0, Row * 30.0, 0});
         AddToModel(I, std::move(P));
       }},
      {"polyface",
       [](TqdCADImage& I) {
         // The third face's -4 hides the edge that starts at vertex 4.
         AddPolyFace(I, {{0, 0, 0}, {100, 0, 0}, {100, 60, 0}, {0, 60, 0}, {50, 30, 0}},
                     {{1, 2, 5, 0}, {2, 3, 5, 0}, {3, -4, 5, 0}});
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Image = NewImage();
    C.Build(*Image);
    Image->RecalcExtents();
    const TSurface S = Render(*Image, 240, 160);
    std::string File = std::string("curves_") + C.Name;
    std::replace(File.begin(), File.end(), ' ', '_');
    SavePng(S, File);
    EXPECT_GE(CountInk(S), C.MinInk);
    TFRect Box;
    // The drawing's box is mapped to the screen, and every pixel that is not white must lie within
    // one pixel of it.
    Image->GetDrawingBox(Box);
    TRect R;
    Image->ScreenRectOfBox(Box, R);
    for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
      for (int32_t X = 0; X < S.GetWidth(); ++X)
        if (Rgb(S, X, Y) != 0xFFFFFFu) {
          ASSERT_TRUE(X >= R.Left - 1 && X <= R.Right + 1 && Y >= R.Top - 1 && Y <= R.Bottom + 1)
              << X << "," << Y << " outside " << R.Left << "," << R.Top << "," << R.Right << "," << R.Bottom;
        }
  }
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// Curves whose points come on demand draw the same events whether the image
// keeps the points a draw generates or draws them from its own buffer; with
// keeping off the curves keep none.  Arcs and ellipses are flattened for the
// target and never make points of their own.
TEST(CurvePointsDrawing, KeepingOrNotTheGeneratedPointsDrawsTheSameEvents) {
  // Fills Curves with raw pointers to the polyline, the ellipse and the arc, in that order, for
  // the checks inside each run.
  auto Run = [](bool Keep, std::vector<TqdCADBasePolyline*>& Curves) {
    auto Image = test::NewImage();
    Image->SetIsExporting(true);
    Image->SetWithoutBorder(true);
    Image->SetKeepCurvePoints(Keep);
    test::TEventRecorder Rec{*Image};
    auto P = std::make_unique<TqdDXFPolyline>();
    // Six vertices with bulges alternating 0.5 and -0.8, so each segment is an arc, bending one
    // way and then the other.
    for (int32_t K = 0; K < 6; ++K) P->AddVertex(TFPoint{K * 3.0, double(K % 2), 0}, K % 2 == 0 ? 0.5 : -0.8);
    auto E = std::make_unique<TqdDXFEllipse>();
    E->SetPoint(TFPoint{8, 6, 0});
    E->SetRadPt(TFPoint{3, 2, 0});
    E->SetRatio(0.4);
    E->SetStartAngle(30);
    E->SetEndAngle(300);
    Curves = {P.get(), E.get()};
    test::AddToModel(*Image, std::move(P));
    test::AddToModel(*Image, std::move(E));
    // From 200 to 80 degrees, so the arc passes through 0.
    Curves.push_back(AddArc(*Image, TFPoint{2, 8, 0}, 2.5, 200, 80));
    for (TqdCADBasePolyline* C : Curves) EXPECT_TRUE(C->ArePointsDeferred());
    Image->RecalcExtents();
    Image->DrawForExport(TRect{0, 0, 1000, 1000});
    // After the draw only the bulged polyline holds points, and only with keeping on; the ellipse
    // and arc never make any.
    for (TqdCADBasePolyline* C : Curves) EXPECT_EQ(C->ArePointsDeferred(), !Keep || C != Curves[0]);
    std::vector<std::vector<TPoint>> Drawn;
    for (const test::TRecordedEvent* Ev : Rec.Geometry()) Drawn.push_back(Ev->Points);
    return Drawn;
  };
  std::vector<TqdCADBasePolyline*> Curves;
  const std::vector<std::vector<TPoint>> Kept = Run(true, Curves);
  const std::vector<std::vector<TPoint>> Passing = Run(false, Curves);
  ASSERT_GE(Kept.size(), 3u);
  // Both runs draw the same geometry events with the same points.
  EXPECT_EQ(Kept, Passing);
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// A draw keeps no points of small polylines, circles or arcs: each is made
// again more cheaply than a heap block is kept for it (a million of them
// made the first draw of a large drawing twice as slow as the next), while
// a long bulged polyline keeps what the draw made.
TEST(CurvePointsDrawing, SmallCurvesKeepNothingAfterADraw) {
  auto Image = test::NewImage();
  auto Square = std::make_unique<TqdDXFLWPolyline>();
  for (const TFPoint& V : {TFPoint{0, 0, 0}, TFPoint{4, 0, 0}, TFPoint{4, 4, 0}, TFPoint{0, 4, 0}}) Square->AddVertex(V);
  Square->SetClosed(true);
  auto Bulged = std::make_unique<TqdDXFLWPolyline>();
  // Four vertices 3 apart, each with bulge 0.6.
  for (int32_t K = 0; K < 4; ++K) Bulged->AddVertex(TFPoint{10.0 + K * 3, 0, 0}, 0.6);
  auto Circle = std::make_unique<TqdDXFCircle>();
  Circle->SetPoint(TFPoint{20, 10, 0});
  Circle->SetRadius(3);
  const std::vector<TqdCADBasePolyline*> Small = {test::AddToModel(*Image, std::move(Square)),
                                                  test::AddToModel(*Image, std::move(Circle)),
                                                  AddArc(*Image, TFPoint{30, 10, 0}, 3, 10, 200)};
  TqdCADBasePolyline* Long = test::AddToModel(*Image, std::move(Bulged));
  Image->RecalcExtents();
  // The second render must not make the small curves keep points either.
  for (int Draw = 0; Draw < 2; ++Draw) {
    const TSurface S = test::Render(*Image, 400, 300);
    for (TqdCADBasePolyline* C : Small) EXPECT_TRUE(C->ArePointsDeferred()) << int(C->GetEntType());
    EXPECT_FALSE(Long->ArePointsDeferred());
    // The long polyline keeps its points, more than four bulged vertices alone.
    EXPECT_GT(Long->GetPointCount(), 16);
  }
}

// Circles, arcs and ellipses are flattened for their size on the target:
// every chord stays within half a device unit of the curve (plus the
// rounding of its ends to whole units), from a circle a few units across
// to one of thousands, and a small circle takes a few chords where the
// document's part count (48) would give it 49 points.
TEST(CurvePointsDrawing, CurvesAreFlattenedForTheirSizeOnTheTarget) {
  struct TCase {
    const char* Name;
    double Radius;   // device units (one drawing unit is one device unit)
    int32_t MaxPoints;
  };
  // MaxPoints bounds each curve's point count for its radius; tiny is 1.5 units, large 4000.
  const TCase Cases[] = {{"tiny", 1.5, 6}, {"small", 7.2, 12}, {"medium", 100, 60}, {"large", 4000, 300}};
  for (const TCase& C : Cases) {
    auto Image = test::NewImage();
    Image->SetIsExporting(true);
    Image->SetWithoutBorder(true);
    test::TEventRecorder Rec{*Image};
    auto Circle = std::make_unique<TqdDXFCircle>();
    Circle->SetPoint(TFPoint{5000, 5000, 0});
    Circle->SetRadius(C.Radius);
    test::AddToModel(*Image, std::move(Circle));
    auto Ellipse = std::make_unique<TqdDXFEllipse>();
    Ellipse->SetPoint(TFPoint{5000, 5000, 0});
    Ellipse->SetRadPt(TFPoint{C.Radius, 0, 0});
    Ellipse->SetRatio(0.5);
    Ellipse->SetStartAngle(0);
    Ellipse->SetEndAngle(360);
    test::AddToModel(*Image, std::move(Ellipse));
    // Fixed extents of 10,000 units onto 10,000 device units.
    Image->RecalcExtents();
    // Fixed extents of 10,000 units drawn into 10,000 device units, so one unit is one device unit
    // and the radius is in device units.
    Image->SetFixedExtents(TFRect{{0, 10000, 0}, {10000, 0, 0}});
    Image->DrawForExport(TRect{0, 0, 10000, 10000});
    const auto Lines = Rec.Named("Polyline");
    // The circle and the ellipse each go out as one polyline.
    ASSERT_EQ(Lines.size(), 2u) << C.Name;
    for (int K = 0; K < 2; ++K) {
      const std::vector<TPoint>& Pts = Lines[std::size_t(K)]->Points;
      EXPECT_LE(Pts.size(), std::size_t(C.MaxPoints)) << C.Name;
      EXPECT_GE(Pts.size(), 5u) << C.Name;  // a closed curve: four chords at least
      // Lines[0] is the circle and Lines[1] the ellipse, whose minor radius is half the major.
      const double RY = K == 0 ? C.Radius : C.Radius / 2;
      // The distance from the curve (in the ellipse's own measure) of each
      // point and of each chord's midpoint.
      auto Off = [&](double X, double Y) {
        const double U = (X - 5000) / C.Radius, V = (Y - 5000) / RY;
        // The gap between 1 and the point's scaled distance from the centre, times RY. For the
        // circle this is exact; for the ellipse it is the ellipse's own measure.
        return std::fabs(std::sqrt(U * U + V * V) - 1) * RY;
      };
      for (std::size_t I = 0; I + 1 < Pts.size(); ++I) {
        // A point may be off by half a unit plus the rounding of its coordinates, within 0.75. A
        // chord's midpoint adds the chord's own sag, within 1.25.
        EXPECT_LE(Off(Pts[I].X, Pts[I].Y), 0.75) << C.Name << " point " << I;
        EXPECT_LE(Off((Pts[I].X + Pts[I + 1].X) / 2.0, (Pts[I].Y + Pts[I + 1].Y) / 2.0), 1.25) << C.Name << " chord " << I;
      }
    }
  }
}

}  // namespace
}  // namespace qd
