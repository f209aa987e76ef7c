// The sample drawing of the window, built through the drawing operations,
// read by ezdxf and drawn by LibreCAD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FerrowinTestSupport.h"
#include "platform/Png.h"

namespace qd {
namespace {

using test::ReadGroups;
using test::RunPython;
using test::SaveText;

// Saves the text and lets ezdxf recover and audit it; returns what the
// script printed (counts per layer and per block), or skips without ezdxf.
std::string EzdxfCounts(const std::string& Text, const std::string& Name) {
  // The script below opens this same path when it gets no argument, so the two names must stay in
  // step.
  const std::string File = test::OutputDir() + "/" + Name;
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the script reads it.
  std::ofstream(File, std::ios::binary) << Text;
  int Status = 0;
  // Exit status 3 means ezdxf could not be imported. Otherwise the script prints one RECOVER or
  // AUDIT line per error or fix, then sorted "MS layer type count" lines, then one "BLOCK name
  // type=count ..." line for each block other than model and paper space.
  const auto Out = RunPython(
      "import sys\n"
      "try:\n"
      "    import ezdxf\n"
      "    from ezdxf import recover\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "doc, auditor = recover.readfile(sys.argv[1] if len(sys.argv) > 1 else '" + File + "')\n"
      "for e in auditor.errors: print('RECOVER-ERROR', e.message)\n"
      "for f in auditor.fixes: print('RECOVER-FIX', f.message)\n"
      "a = doc.audit()\n"
      "for e in a.errors: print('AUDIT-ERROR', e.message)\n"
      "for f in a.fixes: print('AUDIT-FIX', f.message)\n"
      "from collections import Counter\n"
      "c = Counter((e.dxf.layer, e.dxftype()) for e in doc.modelspace())\n"
      "for k in sorted(c): print('MS', k[0], k[1], c[k])\n"
      "for b in doc.blocks:\n"
      "    if b.name.upper() in ('*MODEL_SPACE', '*PAPER_SPACE'): continue\n"
      "    cb = Counter(e.dxftype() for e in b)\n"
      "    print('BLOCK', b.name, ' '.join('%s=%d' % (k, cb[k]) for k in sorted(cb)))\n",
      &Status);
  // No output at all and status 3 both become the "SKIP" marker that callers compare against.
  if (!Out || Status == 3) return "SKIP";
  // Any other nonzero status fails the test, but the output is still returned so the callers'
  // checks print it.
  EXPECT_EQ(Status, 0) << *Out;
  return *Out;
}

// Version 0 builds the sample for R14 and version 1 for R2000. Each text is parsed by the test's
// own group reader before ezdxf reads it.
TEST(FerrowinSample, EzdxfReadsBothReleasesWithoutErrorOrFix) {
  for (uint8_t Version : {0, 1}) {
    SCOPED_TRACE(Version == 0 ? "R14" : "R2000");
    TqdPyxmore E;
    BuildSampleDrawing(E, Version);
    const std::string Text = SaveText(E);
    ReadGroups(Text);
    const std::string Out = EzdxfCounts(Text, Version == 0 ? "sample_r14.dxf" : "sample_r2000.dxf");
    if (Out == "SKIP") GTEST_SKIP() << "ezdxf is not installed";
    // Every recover and audit line has ERROR or FIX in its prefix, so these two searches cover
    // both passes.
    EXPECT_EQ(Out.find("ERROR"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("FIX"), std::string::npos) << Out;
    // What was drawn, per layer and per block.
    for (const char* Line :
         {"MS 0 ARC 1\n", "MS 0 CIRCLE 1\n", "MS 0 ELLIPSE 1\n", "MS 0 HATCH 1\n", "MS 0 LINE 1\n",
          "MS 0 LWPOLYLINE 2\n", "MS 0 MTEXT 1\n", "MS 0 SOLID 1\n", "MS 0 TEXT 1\n", "MS Bezier INSERT 1\n",
          "MS Blocks INSERT 4\n", "MS Dimensions DIMENSION 4\n", "MS Dimensions LWPOLYLINE 1\n",
          "MS Hatch INSERT 1\n", "MS Hatch_with_pattern_data HATCH 1\n", "MS Hatch_with_pattern_data LWPOLYLINE 3\n",
          "BLOCK 1 LWPOLYLINE=1 TEXT=1\n", "BLOCK 2 CIRCLE=1\n", "BLOCK 3 HATCH=1\n",
          Version == 0 ? "BLOCK 4 SPLINE=1\n" : "BLOCK 4 SPLINE=1\n", "BLOCK _OPEN LINE=3\n", "BLOCK _NONE \n",
          "BLOCK _CLOSED LINE=4\n", "BLOCK _CLOSEDFILLED SOLID=1\n", "BLOCK _CLOSEDBLANK LINE=3\n",
          "BLOCK _ORIGIN CIRCLE=1 LINE=1\n", "BLOCK _ORIGIN2 CIRCLE=2 LINE=1\n"})
      EXPECT_NE(Out.find(Line), std::string::npos) << Line << " missing in\n" << Out;
    // The 16 lines starting with "MS " must match the 16 model-space entries listed above one for
    // one, so an extra layer and type pair fails the test. The search resumes one character after
    // each hit.
    size_t Ms = 0, Dims = 0;
    for (size_t P = Out.find("MS "); P != std::string::npos; P = Out.find("MS ", P + 1)) ++Ms;
    // Anonymous dimension blocks have names starting with *D; four are expected, one per DIMENSION
    // on the Dimensions layer.
    for (size_t P = Out.find("BLOCK *D"); P != std::string::npos; P = Out.find("BLOCK *D", P + 1)) {
      ++Dims;
      const std::string Content = " INSERT=2 LINE=4 MTEXT=1 POINT=3\n";
      // P + 6 skips "BLOCK ", so the find lands on the space after the block name. For "BLOCK *D1
      // INSERT=2 ..." the comparison starts at the space after "*D1", and the block's type counts
      // must match exactly.
      EXPECT_EQ(Out.compare(Out.find(' ', P + 6), Content.size(), Content), 0) << Out.substr(P, 60);
    }
    EXPECT_EQ(Ms, 16u);
    EXPECT_EQ(Dims, 4u);
  }
}

// LibreCAD draws the R2000 sample into a PDF beside the DXF (whatever its
// -o says); pdftoppm makes the PNG people look at.  The picture shows ink
// and the green SOLID.
TEST(FerrowinSample, LibreCADDrawsTheSample) {
  // The command runs through the shell; if either tool is not found, command -v fails and the test
  // is skipped.
  if (std::system("command -v librecad > /dev/null && command -v pdftoppm > /dev/null") != 0)
    GTEST_SKIP() << "librecad or pdftoppm is missing";
  TqdPyxmore E;
  BuildSampleDrawing(E, 1);
  const std::string Dir = test::OutputDir();
  const std::string Dxf = Dir + "/sample_librecad.dxf";
  std::ofstream(Dxf, std::ios::binary) << SaveText(E);
  // Outputs from an earlier run are removed, so the exists check and the decode below can only see
  // files from this run.
  std::filesystem::remove(Dir + "/sample_librecad.pdf");
  std::filesystem::remove(Dir + "/sample_librecad-1.png");
  // Runs in the output directory with the offscreen Qt platform, and timeout stops it after 600
  // seconds; a nonzero status fails the test.
  ASSERT_EQ(std::system(("cd '" + Dir + "' && QT_QPA_PLATFORM=offscreen timeout 600 librecad dxf2pdf -a "
                         "sample_librecad.dxf > /dev/null 2>&1").c_str()), 0);
  ASSERT_TRUE(std::filesystem::exists(Dir + "/sample_librecad.pdf"));
  // pdftoppm at 72 dpi names page one "<prefix>-1.png", which is the file loaded next.
  ASSERT_EQ(std::system(("pdftoppm -png -r 72 '" + Dir + "/sample_librecad.pdf' '" + Dir + "/sample_librecad'").c_str()), 0);
  TMemoryStream Png;
  Png.LoadFromFile(Dir + "/sample_librecad-1.png");
  const TDib Dib = DecodePng(Png.Memory(), Png.Bytes().size());
  // At least 24 bits gives each pixel three colour bytes, so Step is 3 or 4.
  ASSERT_GE(Dib.GetBitCount(), 24);
  const int Step = Dib.GetBitCount() / 8;
  size_t Ink = 0, Green = 0;
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y) {
    const uint8_t* Row = Dib.ScanLine(Y);
    for (int32_t X = 0; X < Dib.GetWidth(); ++X) {
      // Channels are read in blue, green, red order from each pixel.
      const uint8_t B = Row[X * Step], G = Row[X * Step + 1], R = Row[X * Step + 2];
      // Ink counts every pixel with any channel below 200, that is, anything not near white. Green
      // counts pixels with strong green and weak red and blue, the colour of the SOLID.
      Ink += R < 200 || G < 200 || B < 200;
      Green += G > 150 && R < 100 && B < 100;
    }
  }
  EXPECT_GT(Ink, 2000u);
  EXPECT_GT(Green, 100u);
}

}  // namespace
}  // namespace qd
