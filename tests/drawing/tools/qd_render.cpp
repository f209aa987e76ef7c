// Renders the sample drawings of the drawing tests to PNG files, for people
// who want to look at what the image draws.
//
//   qd_render [sample] [width [height]]
//
// Samples: "curves" (every curve and polyline kind).  Without a height the
// picture takes the drawing's proportions.  The pictures go to
// <build>/test-output/pictures/<sample>.png; the path of each is printed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawing/support/DrawingTestSupport.h"
#include "platform/Exception.h"

int main(int argc, char** argv) {
  using namespace qd;
  const std::string Sample = argc > 1 ? argv[1] : "curves";
  const int32_t Width = argc > 2 ? std::atoi(argv[2]) : 1000;
  int32_t Height = argc > 3 ? std::atoi(argv[3]) : 0;
  if (Width <= 0 || Height < 0 || Width > 20000 || Height > 20000) {
    std::fprintf(stderr, "qd_render: width and height must be 1 to 20000\n");
    return 2;
  }
  try {
    auto Image = test::NewImage();
    if (Sample == "curves") {
      test::BuildCurveSample(*Image);
    } else {
      std::fprintf(stderr, "qd_render: unknown sample \"%s\" (known: curves)\n", Sample.c_str());
      return 2;
    }
    if (Height == 0)
      Height = std::max(1, int32_t(double(Width) * Image->GetExtentsHeight() / Image->GetExtentsWidth() + 0.5));
    const TSurface S = test::Render(*Image, Width, std::min(Height, 20000));
    std::printf("%s\n", test::SavePng(S, Sample).c_str());
    return 0;
  } catch (const Exception& E) {
    std::fprintf(stderr, "qd_render: %s\n", E.what());
    return 1;
  }
}
