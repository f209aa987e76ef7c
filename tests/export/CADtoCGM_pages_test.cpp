// CGM pages as LibreOffice shows them.  Its CGM import scales a picture's
// VDC extent into a box 28 cm wide and 21 cm high at the top left of the
// slide, keeping the picture's proportions, and leaves the slide as its
// new presentations have it: 28 x 15.75 cm (16:9) in 7.4.  A page less
// wide than 16:9 therefore hangs below the slide's bottom edge and its
// lower part is cut from the slide's PNG and PDF, whatever the metafile
// and picture descriptors say (SCALING MODE, DEVICE VIEWPORT and its
// mapping, MAXIMUM VDC EXTENT, metafile versions 1 to 4 and real VDC all
// gave the same picture).  These tests hold our side: every page's VDC
// extent has the drawing's proportions, with the drawing in its middle;
// LibreOffice takes the page whole: on a slide of 28 x 21 cm ("Screen
// 4:3") all four sides of the frame show, the box they make has the
// drawing's proportions, and a paper sheet's title strip along its bottom
// edge is there; as opened, the same picture starts at the slide's top
// left.  The files and PNGs stay in the output folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoCGM.h"
#include "platform/Dib.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/PythonTestSupport.h"
#include "support/CGMTestSupport.h"
#include "support/DXFTestSupport.h"
#include "support/PageWriterTestSupport.h"
#include "support/PDFTestSupport.h"
#include "support/PlotFileTestSupport.h"

namespace qd {
namespace {

using namespace test::cgm;
using test::AddLine;
using test::P;

struct TPageCase {
  const char* Name;
  double Width, Height;  // drawing units
  bool Sheet;            // a paper layout with a title strip and a viewport
};

// A frame of four red lines around Width x Height in the model.
void BuildFrame(TqdCADImage& Image, double W, double H) {
  const TFPoint Corners[] = {P(0, 0), P(W, 0), P(W, H), P(0, H)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4], 0x0000FF);
  AddLine(Image, P(W * 0.25, H * 0.5), P(W * 0.75, H * 0.5), 0x808080);
  Image.RecalcExtents();
}

// A paper sheet of W x H (the current layout): a red border at its edges,
// a green title strip (a solid) H / 10 high along the bottom edge, and a
// viewport above it onto a grey model cross.
void BuildSheet(TqdCADImage& Image, double W, double H) {
  TqdDXFConverter* Doc = Image.GetConverter();
  AddLine(Image, P(-50, 0), P(50, 0), 0x808080);
  AddLine(Image, P(0, -50), P(0, 50), 0x808080);
  TqdDXFLayout* Sheet = test::AddPaperSheet(*Doc, P(W / 2, H / 2), W, H, 100);
  test::AddPaperViewport(*Doc, *Sheet, P(W / 2, H * 0.55), W * 0.8, H * 0.7, 120);
  auto Strip = std::make_unique<TqdDXFSolid>();
  Strip->SetPoint(P(0, 0));
  Strip->SetPoint1(P(W, 0));
  Strip->SetPoint2(P(0, H / 10));
  Strip->SetPoint3(P(W, H / 10));
  Strip->SetColor(0x00FF00);
  test::Place(Image, std::move(Strip), Sheet);
  const TFPoint Corners[] = {P(0, 0), P(W, 0), P(W, H), P(0, H)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4], 0x0000FF, Sheet);
  Image.SetCurrentLayout(Sheet);
  Image.RecalcExtents();
}

bool IsInk(uint32_t ARGB) { return !test::IsWhite(ARGB); }

bool IsStripGreen(uint32_t ARGB) {
  const int R = int((ARGB >> 16) & 0xFF), G = int((ARGB >> 8) & 0xFF), B = int(ARGB & 0xFF);
  return G > 150 && R < 100 && B < 100;
}

// The share of the pixels along one side of Box (Side 0 left, 1 right,
// 2 top, 3 bottom) that have ink within 2 pixels inwards of that side.
double SideInk(const TDib& Dib, const test::TPixelBox& Box, int Side) {
  const bool Upright = Side < 2;
  const int32_t From = Upright ? Box.Top : Box.Left, To = Upright ? Box.Bottom : Box.Right;
  int32_t Inked = 0;
  for (int32_t T = From; T <= To; ++T) {
    bool Any = false;
    for (int32_t D = 0; D <= 2 && !Any; ++D) {
      const int32_t X = Side == 0 ? Box.Left + D : Side == 1 ? Box.Right - D : T;
      const int32_t Y = Side == 2 ? Box.Top + D : Side == 3 ? Box.Bottom - D : T;
      Any = IsInk(Dib.GetPixel(X, Y));
    }
    Inked += Any;
  }
  return To >= From ? double(Inked) / (To - From + 1) : 0;
}

// S as a Python string literal.
std::string PythonQuoted(const std::string& S) {
  std::string Out = "'";
  for (const char Ch : S) {
    if (Ch == '\\' || Ch == '\'') Out += '\\';
    Out += Ch;
  }
  return Out + "'";
}

// Every file of Folder that Patterns match converted by LibreOffice to
// Format, in Folder; the output of the call.
std::string Convert(const std::string& Folder, const std::string& Patterns, const std::string& Format) {
  return test::RunTool("cd " + test::ShellQuoted(Folder) + " && " + test::LibreOfficeCommand() + " --convert-to " +
                       Format + " --outdir " + test::ShellQuoted(Folder) + " " + Patterns)
      .Output;
}

// Every file NAME.odp of Folder copied as NAME-28x21.odp with its slide
// 21 cm high (Impress's "Screen 4:3", 28 x 21 cm); the script's output,
// empty when all went well.
std::string SlidesOf28By21(const std::string& Folder) {
  int Status = 0;
  const std::optional<std::string> Run = test::RunPython(
      "import glob, os, sys, zipfile\n"
      "os.chdir(" + PythonQuoted(Folder) + ")\n"
      "for name in sorted(glob.glob('*.odp')):\n"
      "    if name.endswith('-28x21.odp'):\n"
      "        continue\n"
      "    src = zipfile.ZipFile(name)\n"
      "    dst = zipfile.ZipFile(name[:-4] + '-28x21.odp', 'w')\n"
      "    for item in src.infolist():\n"
      "        data = src.read(item.filename)\n"
      "        if item.filename == 'styles.xml':\n"
      "            text = data.decode('utf-8')\n"
      "            old = 'fo:page-width=\"28cm\" fo:page-height=\"15.75cm\"'\n"
      "            if text.count(old) != 1:\n"
      "                print(name, 'has no single slide of 28 x 15.75 cm')\n"
      "                sys.exit(1)\n"
      "            data = text.replace(old, 'fo:page-width=\"28cm\" fo:page-height=\"21cm\"').encode('utf-8')\n"
      "        dst.writestr(item, data)\n"
      "    dst.close()\n",
      &Status);
  if (!Run) return "python3 is not installed";
  return Status == 0 ? std::string() : *Run;
}

TEST(CGMPagesInLibreOffice, EveryPageIsWholeOnASlideOf28By21cm) {
  const TPageCase Cases[] = {
      {"wide", 200, 100, false},      // wider than the 16:9 slide
      {"landscape", 420, 297, false}, // an A-series sheet across
      {"square", 100, 100, false},    // a page of four solids
      {"portrait", 297, 420, false},
      {"sheet", 420, 297, true},      // a paper layout with its title strip
  };
  const std::string Folder = test::OutputFolder() + "/cgm_pages_libreoffice";
  ::mkdir(Folder.c_str(), 0777);
  for (const TPageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Image = test::NewImage();
    if (C.Sheet)
      BuildSheet(*Image, C.Width, C.Height);
    else
      BuildFrame(*Image, C.Width, C.Height);
    TqdCADtoCGM E(Image.get());
    const std::string Bytes = test::SavePDF(E);
    const test::TCgmFile F = test::WalkCGM(Bytes);
    EXPECT_EQ(F.Problems, "");
    // The extent has the drawing's proportions, its longer side 16352,
    // and the drawing lies in its middle with the same proportions (inside
    // the page's border).
    ASSERT_EQ(F.Extents.size(), 1u);
    const TRect X = F.Extents[0];
    EXPECT_EQ(X.Left, 0);
    EXPECT_EQ(X.Top, 0);
    EXPECT_EQ(std::max(X.Right, X.Bottom), TqdCADtoCGM::PageLength);
    EXPECT_NEAR(double(X.Right) / X.Bottom, C.Width / C.Height, 2.0 / std::min(X.Right, X.Bottom));
    TRect Reach{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const test::TCgmElement* L : F.All(Primitive, Polyline))
      for (std::size_t I = 0; I < L->Params.size() / 4; ++I) {
        Reach.Left = std::min(Reach.Left, L->Word(2 * I));
        Reach.Right = std::max(Reach.Right, L->Word(2 * I));
        Reach.Top = std::min(Reach.Top, L->Word(2 * I + 1));
        Reach.Bottom = std::max(Reach.Bottom, L->Word(2 * I + 1));
      }
    ASSERT_LT(Reach.Left, Reach.Right);
    EXPECT_NEAR(Reach.Left, X.Right - Reach.Right, 2);
    EXPECT_NEAR(Reach.Top, X.Bottom - Reach.Bottom, 2);
    EXPECT_NEAR(double(Reach.Right - Reach.Left) / (Reach.Bottom - Reach.Top), C.Width / C.Height,
                0.002 * C.Width / C.Height);
    test::WriteFile(Folder + "/" + C.Name + ".cgm", Bytes);
  }

  if (!test::HasLibreOffice()) GTEST_SKIP() << "soffice is not installed";
  // The presentations saved and copied with slides 21 cm high; then the
  // pages as opened (on the 16:9 slide) and those copies rendered.  (The
  // saved presentation comes back with its closed outlines, the
  // viewport's frame, filled in LibreOffice's default blue: a loss of its
  // own round trip, beside the point here.)
  const std::string Saved = Convert(Folder, "*.cgm", "odp");
  const std::string Edit = SlidesOf28By21(Folder);
  ASSERT_EQ(Edit, "") << Saved;
  const std::string Run = Convert(Folder, "*.cgm *-28x21.odp", "png");
  for (const TPageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const double Aspect = C.Width / C.Height;
    const TDib B = test::ReadPngFile(Folder + "/" + C.Name + "-28x21.png");
    ASSERT_GT(B.GetWidth(), 0) << Run;
    // 28 x 21 cm; the page fills the box's width or its height (its
    // border is white).
    EXPECT_NEAR(double(B.GetWidth()) / B.GetHeight(), 4.0 / 3, 0.01);
    const test::TPixelBox Box = test::PixelsBox(B, test::IsRed);
    ASSERT_GT(Box.Right - Box.Left, 50) << Run;
    const double Seen = double(Box.Right - Box.Left) / (Box.Bottom - Box.Top);
    EXPECT_NEAR(Seen, Aspect, Aspect * 0.02);
    const double Filled = Aspect >= 4.0 / 3 ? double(Box.Right - Box.Left) / (B.GetWidth() - 1)
                                            : double(Box.Bottom - Box.Top) / (B.GetHeight() - 1);
    EXPECT_NEAR(Filled, 0.8, 0.02);
    for (int Side = 0; Side < 4; ++Side) EXPECT_GT(SideInk(B, Box, Side), 0.95) << "side " << Side;

    // As opened, the same picture from the slide's top left: the frame's
    // top, left and right sides where they are on the larger slide.
    const TDib A = test::ReadPngFile(Folder + "/" + C.Name + ".png");
    ASSERT_EQ(A.GetWidth(), B.GetWidth()) << Run;
    const test::TPixelBox Top = test::PixelsBox(A, test::IsRed);
    ASSERT_GT(Top.Right - Top.Left, 50) << Run;
    EXPECT_NEAR(Top.Left, Box.Left, 2);
    EXPECT_NEAR(Top.Right, Box.Right, 2);
    EXPECT_NEAR(Top.Top, Box.Top, 2);
    EXPECT_GT(SideInk(A, Top, 2), 0.95);
    if (C.Sheet) {
      // The title strip spans the sheet along its bottom edge, a tenth of
      // its height.
      const test::TPixelBox Strip = test::PixelsBox(B, IsStripGreen);
      ASSERT_GT(Strip.Right, Strip.Left) << Run;
      const int32_t W = Box.Right - Box.Left, H = Box.Bottom - Box.Top;
      EXPECT_NEAR(Strip.Left, Box.Left, W / 50);
      EXPECT_NEAR(Strip.Right, Box.Right, W / 50);
      EXPECT_NEAR(Strip.Bottom, Box.Bottom, H / 50);
      EXPECT_NEAR(Strip.Bottom - Strip.Top, H / 10, H / 50);
    }
  }
}

}  // namespace
}  // namespace qd
