// OLE frames on the pages of every writer: a paint program's "Bitmap
// Image" object (its native BMP, no presentation) shows its bitmap the
// right way up in the PDF (pdftoppm) and SVG (rsvg-convert) pictures and
// goes to CGM and HP-GL/2 as a cell array and a raster block; a frame
// whose data shows nothing is drawn as its outline everywhere.  Both once
// drew nothing at all.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoCGM.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "platform/Dib.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/OleTestSupport.h"
#include "support/CGMTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PageWriterTestSupport.h"
#include "support/PlotFileTestSupport.h"

namespace qd {
namespace {

using test::P;

bool Reddish(uint32_t Rgb) { return test::IsReddish(Rgb & 0xFFFFFF); }
bool Bluish(uint32_t Rgb) { return test::IsBluish(Rgb & 0xFFFFFF); }
bool Greenish(uint32_t Rgb) {
  const int R = int((Rgb >> 16) & 0xFF), G = int((Rgb >> 8) & 0xFF), B = int(Rgb & 0xFF);
  return G > R + 60 && G > B + 60;
}

// The box of the pixels Is accepts in a W x H picture read by At
// (0xRRGGBB, or 0xAARRGGBB with A 0 where nothing is drawn).
test::TPixelBox BoxOf(int32_t W, int32_t H, const std::function<uint32_t(int32_t, int32_t)>& At,
                      bool (*Is)(uint32_t)) {
  test::TPixelBox B{W, H, -1, -1};
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X)
      if (Is(At(X, Y))) {
        B.Left = std::min(B.Left, X), B.Right = std::max(B.Right, X);
        B.Top = std::min(B.Top, Y), B.Bottom = std::max(B.Bottom, Y);
      }
  return B;
}

// The bitmap above red, below blue; the outline of the empty frame green
// with white inside.
void ExpectPicture(int32_t W, int32_t H, const std::function<uint32_t(int32_t, int32_t)>& At,
                   const std::string& Writer) {
  const test::TPixelBox Red = BoxOf(W, H, At, Reddish), Blue = BoxOf(W, H, At, Bluish),
                        Green = BoxOf(W, H, At, Greenish);
  ASSERT_GT(Red.Right, Red.Left + 10) << Writer;
  ASSERT_GT(Blue.Right, Blue.Left + 10) << Writer;
  EXPECT_LT(Red.Bottom, Blue.Top + 2) << Writer;
  EXPECT_NEAR(Red.Left, Blue.Left, 2) << Writer;
  EXPECT_NEAR(Red.Right, Blue.Right, 2) << Writer;
  // The picture is 40 x 20 units and the empty frame beside it as large.
  ASSERT_GT(Green.Right, Green.Left + 10) << Writer;
  EXPECT_NEAR(Green.Right - Green.Left, Red.Right - Red.Left, 4) << Writer;
  EXPECT_NEAR(Green.Bottom - Green.Top, Blue.Bottom - Red.Top, 4) << Writer;
  EXPECT_GT(Green.Left, Red.Right) << Writer;
  // White, or nothing at all (SVG's background is transparent).
  const uint32_t Inside = At((Green.Left + Green.Right) / 2, (Green.Top + Green.Bottom) / 2);
  EXPECT_TRUE((Inside & 0xFFFFFF) == 0xFFFFFF || (Inside >> 24) == 0) << Writer << " " << std::hex << Inside;
}

class OleFramesOnPages : public testing::Test {
protected:
  void SetUp() override {
    Image = test::NewImage();
    TqdDXFConverter* Doc = Image->GetConverter();
    // 20 x 10 pixels: the upper half red, the lower half blue.
    TDib Bitmap(20, 10, 24);
    for (int32_t Y = 0; Y < 10; ++Y)
      for (int32_t X = 0; X < 20; ++X) Bitmap.SetPixel(X, Y, Y < 5 ? 0xFFFF0000 : 0xFF0000FF);
    const std::pair<TFPoint, std::string> Frames[] = {{P(0, 20), test::PaintObjectData(Bitmap)},
                                                      {P(60, 20), std::string("no object")}};
    for (const auto& [Corner, Data] : Frames) {
      auto F = std::make_unique<TqdDXFOle2Frame>();
      F->SetPoint(Corner);
      F->SetPoint1(P(Corner.X + 40, 0));
      F->SetOleData(Data);
      F->SetColor(0x00FF00);
      F->SetLayer(Doc->LayerByName("0"));
      test::Place(*Image, std::move(F));
    }
    Image->RecalcExtents();
  }
  std::string Path(const std::string& Name) const { return test::OutputFolder() + "/ole_" + Name; }
  std::unique_ptr<TqdCADImage> Image;
};

TEST_F(OleFramesOnPages, PDF) {
  if (const std::string Missing = test::MissingPDFTools(); !Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  TqdPDFExport E(Image.get());
  const std::string Bytes = test::SavePDF(E);
  EXPECT_EQ(test::PDFProblems(Path("frames.pdf"), Bytes), "");
  const test::TRendered R = test::RenderPage(Path("frames.pdf"), 1, 72, Path("frames_pdf"));
  ASSERT_GT(R.Width, 0);
  ExpectPicture(R.Width, R.Height, [&](int32_t X, int32_t Y) { return R.At(X, Y); }, "PDF");
}

TEST_F(OleFramesOnPages, SVG) {
  if (const std::string Missing = test::MissingSVGTools(); !Missing.empty()) GTEST_SKIP() << "missing: " << Missing;
  TqdCADtoSVG E(Image.get());
  const std::string Bytes = test::SavePDF(E);
  EXPECT_EQ(test::SVGProblems(Path("frames.svg"), Bytes, Path("frames_svg.png")), "");
  const TDib D = test::ReadPngFile(Path("frames_svg.png"));
  ASSERT_GT(D.GetWidth(), 0);
  ExpectPicture(D.GetWidth(), D.GetHeight(), [&](int32_t X, int32_t Y) { return D.GetPixel(X, Y); }, "SVG");
}

TEST_F(OleFramesOnPages, CGMAndHPGL) {
  {
    TqdCADtoCGM E(Image.get());
    const test::TCgmFile F = test::WalkCGM(test::SavePDF(E));
    EXPECT_EQ(F.Problems, "");
    ASSERT_EQ(F.Images.size(), 1u);
    EXPECT_EQ(F.Images[0].Width, 20);
    EXPECT_EQ(F.Images[0].Height, 10);
    // The empty frame: one closed outline of five points.
    const auto Lines = F.All(test::cgm::Primitive, test::cgm::Polyline);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0]->Params.size(), 5u * 4);
  }
  {
    TqdCADtoHPGL E(Image.get());
    const test::THPGLFile F = test::ReadHPGL(test::SavePDF(E));
    EXPECT_EQ(F.Problems, "");
    ASSERT_EQ(F.Pages.size(), 1u);
    ASSERT_EQ(F.Pages[0].Rasters.size(), 1u);
    EXPECT_EQ(int64_t(F.Pages[0].Rasters[0].Width) * F.Pages[0].Rasters[0].Height, 20 * 10);
    EXPECT_EQ(F.Pages[0].Strokes, 4);
  }
}

// The empty frame's outline as LibreOffice draws the CGM file and hp2xx
// the HP-GL/2 file (the cell array and the raster block are checked in the
// files above: hp2xx draws no raster blocks): a green outline, twice as
// wide as high, white inside, in the right part of the picture, where the
// frame lies right of the bitmap's frame.
TEST_F(OleFramesOnPages, EmptyFrameInLibreOfficeAndHp2xx) {
  auto ExpectOutline = [](const TDib& D, bool (*Is)(uint32_t), const char* Tool) {
    const test::TPixelBox B =
        BoxOf(D.GetWidth(), D.GetHeight(), [&](int32_t X, int32_t Y) { return D.GetPixel(X, Y); }, Is);
    ASSERT_GT(B.Right, B.Left + 10) << Tool;
    EXPECT_NEAR(double(B.Right - B.Left) / (B.Bottom - B.Top), 2.0, 0.2) << Tool;
    EXPECT_TRUE(test::IsWhite(D.GetPixel((B.Left + B.Right) / 2, (B.Top + B.Bottom) / 2))) << Tool;
    EXPECT_GT(B.Left, D.GetWidth() / 3) << Tool;
  };
  if (test::HasLibreOffice()) {
    const std::string Folder = Path("cgm");
    ::mkdir(Folder.c_str(), 0777);
    TqdCADtoCGM E(Image.get());
    test::WriteFile(Folder + "/frames.cgm", test::SavePDF(E));
    const std::string Run = test::ConvertWithLibreOffice(Folder, false);
    const TDib D = test::ReadPngFile(Folder + "/frames.png");
    ASSERT_GT(D.GetWidth(), 0) << Run;
    ExpectOutline(D, Greenish, "LibreOffice");
  }
  if (test::RunTool("command -v hp2xx").Status == 0) {
    TqdCADtoHPGL E(Image.get());
    EXPECT_EQ(test::HPGLProblems(Path("frames.plt"), test::SavePDF(E), 1, Path("frames_plt")), "");
    const TDib D = test::ReadPngFile(Path("frames_plt") + "-1.png");
    ASSERT_GT(D.GetWidth(), 0);
    ExpectOutline(D, [](uint32_t Rgb) { return !test::IsWhite(Rgb); }, "hp2xx");
  }
}

}  // namespace
}  // namespace qd
