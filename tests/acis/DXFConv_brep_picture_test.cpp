// The torus of the sample files drawn by the image, seen from above and
// from the side, in the solid's colour, and a plate with holes that shows
// its faces' outlines; the pictures are kept for people to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "acis/support/AcisTestSupport.h"
#include "drawing/support/DrawingTestSupport.h"
#include "foundation/qdFunction_colors.h"

namespace qd {
namespace {

using namespace qd::test;

constexpr uint32_t Blue = 0x0000FF;  // colour index 5

struct TView {
  const char* Name;
  TFPoint Direction;
};

TEST(SolidPicture, TheMeshedTorusIsDrawnInTheSolidsColourFromAnyView) {
  const TView Views[] = {{"torus_top", {0, 0, 1}}, {"torus_side", {1, -1, 1}}};
  for (const TView& V : Views) {
    SCOPED_TRACE(V.Name);
    std::unique_ptr<TqdCADImage> Image = NewImage();
    TqdDXFConverter* Doc = Image->GetConverter();
    TqdDXF3dSolid* S = AddSolid(Doc, ReadDxfSolid(TorusPath("r2010")));
    ASSERT_EQ(S->GetCount(), 1);  // meshed
    // The colour set after meshing reaches every edge of the face blocks.
    TqdColorCAD C;
    MakeColorCAD(0, 5, C);
    S->SetColorCAD(C);
    TqdDXFVport* Port = Doc->GetActiveVport();
    Port->SetViewDirection(V.Direction);
    Doc->SetActiveView(Port);
    Image->ApplyLoadedView(Doc);
    Image->RecalcExtents();

    const TSurface Picture = Render(*Image, 400, 400);
    SavePng(Picture, V.Name);
    int64_t BluePixels = 0, Other = 0;
    for (int32_t Y = 0; Y < 400; ++Y)
      for (int32_t X = 0; X < 400; ++X) {
        const uint32_t P = Rgb(Picture, X, Y);
        if (P == Blue) ++BluePixels;
        else if (P != 0xFFFFFF) ++Other;
      }
    // Four circles round the tube and four round the axis.
    EXPECT_GT(BluePixels, 1500);
    EXPECT_LT(Other, BluePixels / 10);  // anti-aliased edges at most
    // The hole in the middle is empty; the ring around it is drawn.
    EXPECT_EQ(Rgb(Picture, 200, 200), 0xFFFFFFu);
  }
}

// The blue runs of a row (Vertical: a column) of the picture.
int32_t BlueRuns(const TSurface& Picture, int32_t At, bool Vertical) {
  int32_t Runs = 0;
  bool In = false;
  const int32_t N = Vertical ? Picture.GetHeight() : Picture.GetWidth();
  for (int32_t K = 0; K < N; ++K) {
    const bool B = (Vertical ? Rgb(Picture, At, K) : Rgb(Picture, K, At)) == Blue;
    if (B && !In) ++Runs;
    In = B;
  }
  return Runs;
}

// A plate with two round holes seen from above shows the outlines of its
// faces: its rectangle and the two circles, and nothing across the top face
// (the triangles of a face are not drawn).
TEST(SolidPicture, AFaceShowsItsBoundaryNotItsTriangles) {
  std::unique_ptr<TqdCADImage> Image = NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXF3dSolid* S = AddSolid(Doc, PlateWithHolesSolid(60, 30, 8, 6).Sat());
  ASSERT_EQ(S->GetCount(), 1);  // meshed
  TqdColorCAD C;
  MakeColorCAD(0, 5, C);
  S->SetColorCAD(C);
  Image->RecalcExtents();
  const TSurface Picture = Render(*Image, 400, 400);
  SavePng(Picture, "plate_with_holes_top");
  // The plate's extent in the picture.
  int32_t Left = 400, Right = -1, Top = 400, Bottom = -1;
  for (int32_t Y = 0; Y < 400; ++Y)
    for (int32_t X = 0; X < 400; ++X)
      if (Rgb(Picture, X, Y) == Blue) {
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
      }
  ASSERT_GT(Right - Left, 200);
  ASSERT_GT(Bottom - Top, 100);
  // A row between the plate's edge and the holes (which take its middle
  // fifth to three fifths) meets the two ends of the plate only; so does the
  // column through the middle, between the holes; a row through the holes'
  // centres meets the plate's ends and each hole's circle twice.
  for (const double F : {0.15, 0.85}) EXPECT_EQ(BlueRuns(Picture, Top + int32_t(F * (Bottom - Top)), false), 2) << F;
  EXPECT_EQ(BlueRuns(Picture, (Left + Right) / 2, true), 2);
  EXPECT_EQ(BlueRuns(Picture, (Top + Bottom) / 2, false), 6);
}

}  // namespace
}  // namespace qd
