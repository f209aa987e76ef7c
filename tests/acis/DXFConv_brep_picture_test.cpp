// The torus of the sample files drawn by the image, seen from above and
// from the side, in the solid's colour; the pictures are kept for people to
// look at.

#include <gtest/gtest.h>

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
    EXPECT_GT(BluePixels, 10000);
    EXPECT_LT(Other, BluePixels / 10);  // anti-aliased edges at most
    // The hole in the middle is empty; the ring around it is drawn.
    EXPECT_EQ(Rgb(Picture, 200, 200), 0xFFFFFFu);
  }
}

}  // namespace
}  // namespace qd
