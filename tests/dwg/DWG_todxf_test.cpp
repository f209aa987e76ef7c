// Drawings read from DWG files and written again as DXF: the same drawing
// in every release from R14 to R2013, saved in three DXF versions, read by
// ezdxf (a reader we did not write), which must find nothing to repair and
// the entities the DWG file holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"
#include "platform/support/LibreCADCheck.h"

namespace qd {
namespace {

// The model space of example_*.dwg by entity type, as ezdxf counts it in
// a file of AC1015 or later (lightweight polylines, splines and ellipses
// keep their kinds there).  Proxies and solids go out as what they hold:
// the arc dimension's 6 lines, 2 polylines along its arcs, 2 polyface
// meshes and its text; the multileader's 2 texts, 2 lines and filled
// polygon (a hatch); the two regions' 4 lines each; the solid as an insert
// of its face blocks; the table as an insert of its block.
const std::map<std::string, int> ExampleModelSpace{
    {"LINE", 8 + 6 + 2 + 8}, {"LWPOLYLINE", 11}, {"ARC", 2},         {"SPLINE", 2},    {"ELLIPSE", 1},
    {"POINT", 1},            {"MTEXT", 1},       {"TEXT", 2 + 1 + 2}, {"INSERT", 10 + 2}, {"HATCH", 1 + 1},
    {"3DFACE", 2},           {"DIMENSION", 9},   {"SOLID", 1},       {"MLINE", 1},     {"WIPEOUT", 2},
    {"ATTDEF", 2},           {"POLYLINE", 2 + 4}, {"TOLERANCE", 1}};

struct TRoundTrip {
  const char* File;
  uint8_t Version;
};

void PrintTo(const TRoundTrip& C, std::ostream* Os) { *Os << C.File << " as version " << int(C.Version); }

class DWGToDXF : public testing::TestWithParam<TRoundTrip> {};

// ezdxf's verdict on a DXF file: "fixes errors" from its recovering reader
// plus its auditor, then one "TYPE count" line per model-space type.
std::optional<std::string> EzdxfVerdict(const std::string& Path, int& Status) {
  return test::RunPython(test::EzdxfScript(R"PY(
import collections
from ezdxf import recover
doc, auditor = recover.readfile(')PY" + Path + R"PY(')
audit = doc.audit()
print(len(auditor.fixes) + len(audit.fixes), len(auditor.errors) + len(audit.errors))
for fix in list(auditor.fixes) + list(audit.fixes) + list(auditor.errors) + list(audit.errors):
    print('#', fix.message)
for kind, n in sorted(collections.Counter(e.dxftype() for e in doc.modelspace()).items()):
    print(kind, n)
)PY"),
                         &Status);
}

TEST_P(DWGToDXF, EzdxfReadsTheDrawingWithoutRepairs) {
  const TRoundTrip& C = GetParam();
  TMemoryStream Source(test::ReadDWGTestFile(C.File));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);

  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_todxf";
  std::filesystem::create_directories(Dir);
  const std::string Path =
      (Dir / (std::filesystem::path(C.File).stem().string() + "_" + std::to_string(C.Version) + ".dxf")).string();
  TqdCADtoDXF Writer(&Image);
  Writer.SetVersion(C.Version);
  Writer.SaveToFile(Path);

  int Status = 0;
  const std::optional<std::string> Out = EzdxfVerdict(Path, Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  std::istringstream In(*Out);
  int Fixes = -1, Errors = -1;
  In >> Fixes >> Errors;
  EXPECT_EQ(Fixes, 0) << *Out;
  EXPECT_EQ(Errors, 0) << *Out;
  std::map<std::string, int> Kinds;
  std::string Kind;
  int N = 0;
  while (In >> Kind) {
    if (Kind == "#") {
      std::getline(In, Kind);
      continue;
    }
    In >> N;
    Kinds[Kind] = N;
  }
  EXPECT_EQ(Kinds, ExampleModelSpace);
}

// example_2000.dwg holds the limits of an A3 sheet, (0, 0) to (420, 297)
// (GDAL lists them from the file).  Written again, as DXF in every version
// and as DWG, the file keeps them; its extents are those of the model
// space; and the model layout comes first in the tab order, with 0 (ezdxf
// sorts by tab order, then name, so only a tie would show a 1 there).
TEST(DWGToDXFHeader, LimitsStayExtentsAreTheModelsAndTheModelLayoutComesFirst) {
  TMemoryStream Source(test::ReadDWGTestFile("example_2000.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  const TFRect Box = Image.GetConverter()->GetLayout(0)->GetBox();
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_todxf";
  std::filesystem::create_directories(Dir);
  std::string Paths;
  for (uint8_t V = 0; V <= acR2010; ++V) {
    const std::string Path = (Dir / ("example_2000_header_" + std::to_string(V) + ".dxf")).string();
    TqdCADtoDXF Writer(&Image);
    Writer.SetVersion(V);
    Writer.SaveToFile(Path);
    Paths += "'" + Path + "', ";
  }
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(test::EzdxfScript("for p in [" + Paths + R"PY(]:
    d = ezdxf.readfile(p)
    h = d.header
    v = lambda n: h.get(n, (float('nan'), float('nan')))  # a variable left out prints as nan
    print('%g %g %g %g' % (v('$LIMMIN')[0], v('$LIMMIN')[1], v('$LIMMAX')[0], v('$LIMMAX')[1]),
          '%.6f %.6f %.6f %.6f' % (v('$EXTMIN')[0], v('$EXTMIN')[1], v('$EXTMAX')[0], v('$EXTMAX')[1]),
          d.layout_names_in_taborder()[0], d.layouts.get('Model').dxf.taborder)
)PY"),
                                                         &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  char Extents[200];
  std::snprintf(Extents, sizeof Extents, "%.6f %.6f %.6f %.6f", Box.Left(), Box.Bottom(), Box.Right(), Box.Top());
  const std::string Line = std::string("0 0 420 297 ") + Extents + " Model 0\n";
  std::string Expected;
  for (uint8_t V = 0; V <= acR2010; ++V) Expected += Line;
  EXPECT_EQ(*Out, Expected);

  // The DWG file: GDAL lists the header's limits and extents.
  const std::vector<uint8_t> File = test::SaveAsR2000(Image);
  const std::string Info = test::OgrinfoOf((Dir / "example_2000_header.dwg").string(), File, "-so -al");
  EXPECT_NE(Info.find("$LIMMIN=[0,0,0]"), std::string::npos) << Info.substr(0, 3000);
  EXPECT_NE(Info.find("$LIMMAX=[420,297,0]"), std::string::npos) << Info.substr(0, 3000);
  const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
  const TqdHeadVarStruct& H = *Back->GetConverter()->GetHeadVars();
  EXPECT_TRUE(H.HasLimits);
  EXPECT_EQ(H.LIMMAX.X, 420.0);
  EXPECT_EQ(H.LIMMAX.Y, 297.0);
}

// ---------------------------------------------------------------- paper limits

// The example drawings of every release from 2000 on: the same drawing,
// whose paper layouts are empty.  Its paper space has the limits of a
// letter sheet less its margins, about (-6.35, -6.35) to (273.05, 209.55)
// (GDAL lists them from example_2000.dwg), in the header and in the first
// paper layout.
const char* const PaperLimitsExamples[] = {"example_2000.dwg", "example_2004.dwg", "example_2007.dwg",
                                           "example_2010.dwg", "example_2013.dwg"};

std::filesystem::path PaperLimitsDir() {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_todxf_plim";
  std::filesystem::create_directories(Dir);
  return Dir;
}

std::string LimitsLine(const TF2DPoint& Min, const TF2DPoint& Max) {
  char S[160];
  std::snprintf(S, sizeof S, "%.9g %.9g %.9g %.9g", Min.X, Min.Y, Max.X, Max.Y);
  return S;
}

// The corners GDAL lists for Name ("$PLIMMIN=[x,y,z]") in ogrinfo's output.
std::optional<TF2DPoint> GdalPoint(const std::string& Info, const std::string& Name) {
  const std::size_t At = Info.find(Name + "=[");
  TF2DPoint P{};
  if (At == std::string::npos || std::sscanf(Info.c_str() + At + Name.size() + 2, "%lf,%lf", &P.X, &P.Y) != 2)
    return std::nullopt;
  return P;
}

// The drawing saved as DWG 2000 (kept as <Stem>_2000.dwg): GDAL lists the
// paper limits in its header as Limits; the file read back by us.
std::unique_ptr<TqdDWGImage> SaveAsDWGWithPaperLimits(TqdCADImage& Image, const std::string& Stem,
                                                      const std::string& Limits) {
  const std::vector<uint8_t> Dwg = test::SaveAsR2000(Image);
  const std::string Info = test::OgrinfoOf((PaperLimitsDir() / (Stem + "_2000.dwg")).string(), Dwg, "-so -al");
  const std::optional<TF2DPoint> Min = GdalPoint(Info, "$PLIMMIN"), Max = GdalPoint(Info, "$PLIMMAX");
  if (!Min || !Max)
    ADD_FAILURE() << Stem << ": GDAL lists no paper limits\n" << Info.substr(0, 3000);
  else
    EXPECT_EQ(LimitsLine(*Min, *Max), Limits) << Stem;
  return test::LoadDWGBytes(Dwg);
}

// Written as DXF 2000 and 2010, each drawing keeps the paper limits it
// holds: ezdxf reads them in the header ($PLIMMIN, $PLIMMAX) and in the
// paper space's LAYOUT object; before, both were the corners of the empty
// layout's contents, (0, 0) and (0, 0).  Saved as DWG 2000, the header
// keeps them too (GDAL lists them), and the file reads back with them.
TEST(DWGToDXFHeader, PaperLimitsAreTheDrawingsOwn) {
  std::string Paths, Expected, Limits2000;
  for (const char* File : PaperLimitsExamples) {
    SCOPED_TRACE(File);
    TMemoryStream Source(test::ReadDWGTestFile(File));
    TqdDWGImage Image;
    Image.LoadFromStream(Source);
    TqdDXFConverter* Doc = Image.GetConverter();
    ASSERT_GT(Doc->GetLayoutCount(), 2);
    const TqdHeadVarStruct& H = *Doc->GetHeadVars();
    const TqdDXFLayout* Paper = Doc->GetLayout(1);
    ASSERT_TRUE(H.HasPaperLimits);
    ASSERT_TRUE(Paper->HasLimits());
    // Only its overall viewport, which is not shown: no extents.
    EXPECT_GT(Paper->GetBox().Left(), Paper->GetBox().Right());
    // The header and the layout object are two records of the file: they agree.
    const std::string Limits = LimitsLine(H.PLIMMIN, H.PLIMMAX);
    EXPECT_EQ(LimitsLine(Paper->GetLimMin(), Paper->GetLimMax()), Limits);
    EXPECT_NEAR(H.PLIMMAX.X - H.PLIMMIN.X, 279.4, 0.01);
    EXPECT_NEAR(H.PLIMMAX.Y - H.PLIMMIN.Y, 215.9, 0.01);
    if (Limits2000.empty()) Limits2000 = Limits;
    const std::string Stem = std::filesystem::path(File).stem().string();
    for (uint8_t V : {uint8_t(acR2000), uint8_t(acR2010)}) {
      const std::string Path = (PaperLimitsDir() / (Stem + "_" + std::to_string(V) + ".dxf")).string();
      TqdCADtoDXF Writer(&Image);
      Writer.SetVersion(V);
      Writer.SaveToFile(Path);
      Paths += "'" + Path + "', ";
      Expected += Path + " " + Limits + " " + Limits + "\n";
    }

    // DWG 2000: GDAL lists the header's paper limits; they read back in the
    // header and in the layout.
    const std::unique_ptr<TqdDWGImage> Back = SaveAsDWGWithPaperLimits(Image, Stem, Limits);
    const TqdHeadVarStruct& BackH = *Back->GetConverter()->GetHeadVars();
    const TqdDXFLayout* BackPaper = Back->GetConverter()->GetLayout(1);
    EXPECT_EQ(LimitsLine(BackH.PLIMMIN, BackH.PLIMMAX), Limits);
    EXPECT_EQ(LimitsLine(BackPaper->GetLimMin(), BackPaper->GetLimMax()), Limits);
  }

  // GDAL reads the source file of 2000 itself.
  const std::vector<uint8_t> Source = test::ReadDWGTestFile("example_2000.dwg");
  const std::string Info = test::OgrinfoOf((PaperLimitsDir() / "example_2000_source.dwg").string(), Source, "-so -al");
  const std::optional<TF2DPoint> Min = GdalPoint(Info, "$PLIMMIN"), Max = GdalPoint(Info, "$PLIMMAX");
  ASSERT_TRUE(Min && Max) << Info.substr(0, 3000);
  EXPECT_EQ(LimitsLine(*Min, *Max), Limits2000);

  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(test::EzdxfScript("for p in [" + Paths + R"PY(]:
    d = ezdxf.readfile(p)
    v = lambda n: d.header.get(n, (float('nan'), float('nan')))  # a variable left out prints as nan
    l = d.layouts.active_layout().dxf
    print(p, '%.9g %.9g %.9g %.9g' % (v('$PLIMMIN')[0], v('$PLIMMIN')[1], v('$PLIMMAX')[0], v('$PLIMMAX')[1]),
          '%.9g %.9g %.9g %.9g' % (l.limmin[0], l.limmin[1], l.limmax[0], l.limmax[1]))
)PY"),
                                                         &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  EXPECT_EQ(*Out, Expected);
}

// Drawings whose paper layouts are all empty: the reader drops them, and
// the header's paper limits are all that is left of the paper space.  The
// public files of each release here hold (0, 0) to (12, 9) (GDAL lists them
// from the R2000 ones); the first again with the limits of an A3 sheet, as
// drawings set up for A3 hold.  Written as DXF, each file keeps them in
// $PLIMMIN and $PLIMMAX (ezdxf reads them; before, neither was written);
// saved as DWG 2000, the header keeps them (GDAL lists them; the paper
// layout the writer makes had the default sheet) and reads back with them.
TEST(DWGToDXFHeader, PaperLimitsStayWhenNoPaperLayoutIsLeft) {
  struct TCase {
    const char* File;
    std::optional<std::pair<TF2DPoint, TF2DPoint>> Set;  // limits put into the header after loading
  };
  const TCase Cases[] = {
      {"2000/Arc.dwg", {}},         {"2000/entities-2d.dwg", {}}, {"2004/HatchG.dwg", {}},
      {"2007/Line.dwg", {}},        {"2010/Text.dwg", {}},        {"2013/circle.dwg", {}},
      {"r14/v.dwg", {}},            {"2000/Arc.dwg", std::make_pair(TF2DPoint{0, 0}, TF2DPoint{420, 297})},
  };
  std::string Paths, Expected;
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    const std::vector<uint8_t> Source = test::ReadDWGTestFile(C.File);
    TMemoryStream Stream(Source);
    TqdDWGImage Image;
    Image.LoadFromStream(Stream);
    TqdDXFConverter* Doc = Image.GetConverter();
    ASSERT_EQ(Doc->GetLayoutCount(), 1);
    TqdHeadVarStruct& H = *Doc->GetHeadVars();
    ASSERT_TRUE(H.HasPaperLimits);
    const std::string Stem = "nolayout_" + std::to_string(N++);
    if (C.Set) {
      H.PLIMMIN = C.Set->first;
      H.PLIMMAX = C.Set->second;
    } else if (std::string(C.File).starts_with("2000/")) {
      // GDAL reads the source's header: the limits are the file's.
      const std::string Info = test::OgrinfoOf((PaperLimitsDir() / (Stem + "_source.dwg")).string(), Source, "-so -al");
      const std::optional<TF2DPoint> Min = GdalPoint(Info, "$PLIMMIN"), Max = GdalPoint(Info, "$PLIMMAX");
      ASSERT_TRUE(Min && Max) << Info.substr(0, 3000);
      EXPECT_EQ(LimitsLine(*Min, *Max), LimitsLine(H.PLIMMIN, H.PLIMMAX));
    }
    const std::string Limits = LimitsLine(H.PLIMMIN, H.PLIMMAX);
    for (uint8_t V : {uint8_t(acR12), uint8_t(acR2000), uint8_t(acR2010)}) {
      const std::string Path = (PaperLimitsDir() / (Stem + "_" + std::to_string(V) + ".dxf")).string();
      TqdCADtoDXF Writer(&Image);
      Writer.SetVersion(V);
      Writer.SaveToFile(Path);
      Paths += "'" + Path + "', ";
      Expected += Path + " " + Limits + "\n";
    }

    const std::unique_ptr<TqdDWGImage> Back = SaveAsDWGWithPaperLimits(Image, Stem, Limits);
    const TqdHeadVarStruct& BackH = *Back->GetConverter()->GetHeadVars();
    EXPECT_TRUE(BackH.HasPaperLimits);
    EXPECT_EQ(LimitsLine(BackH.PLIMMIN, BackH.PLIMMAX), Limits);
  }

  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(test::EzdxfScript("for p in [" + Paths + R"PY(]:
    v = ezdxf.readfile(p).header.get
    n = (float('nan'), float('nan'))  # a variable left out prints as nan
    a, b = v('$PLIMMIN', n), v('$PLIMMAX', n)
    print(p, '%.9g %.9g %.9g %.9g' % (a[0], a[1], b[0], b[1]))
)PY"),
                                                         &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  EXPECT_EQ(*Out, Expected);
}

// LibreCAD prints a DXF file on a page of the file's paper limits, the
// drawing fitted into it: with limits of zero area it printed the whole
// drawing as a dot of a few pixels in the middle of an A4 page.  Now the
// drawing's lines cross most of the page's width and height.
TEST(DWGToDXFHeader, LibreCADPrintsTheDrawingAcrossThePage) {
  std::vector<std::string> Files;
  for (const char* File : PaperLimitsExamples) {
    TMemoryStream Source(test::ReadDWGTestFile(File));
    TqdDWGImage Image;
    Image.LoadFromStream(Source);
    const std::string Stem = std::filesystem::path(File).stem().string();
    for (uint8_t V : {uint8_t(acR2000), uint8_t(acR2010)}) {
      Files.push_back((PaperLimitsDir() / (Stem + "_print_" + std::to_string(V) + ".dxf")).string());
      TqdCADtoDXF Writer(&Image);
      Writer.SetVersion(V);
      Writer.SaveToFile(Files.back());
    }
  }
  const test::TLibreCADPrint Print = test::PrintWithLibreCAD(Files, (PaperLimitsDir() / "librecad").string());
  if (!Print.Ran) GTEST_SKIP() << "librecad or pdftoppm is not installed";
  ASSERT_EQ(Print.Pages.size(), Files.size());
  for (const test::TLibreCADPage& Page : Print.Pages) {
    SCOPED_TRACE(Page.File);
    ASSERT_TRUE(Page.Printed) << Print.Output;
    EXPECT_GT(Page.InkWidthShare(), 0.6) << Page.InkLeft << ".." << Page.InkRight << " of " << Page.Width;
    EXPECT_GT(Page.InkHeightShare(), 0.6) << Page.InkTop << ".." << Page.InkBottom << " of " << Page.Height;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRelease, DWGToDXF,
                         testing::Values(TRoundTrip{"example_r14.dwg", acR2000},
                                         TRoundTrip{"example_2000.dwg", acR2000},
                                         TRoundTrip{"example_2000.dwg", acR2004},
                                         TRoundTrip{"example_2000.dwg", acR2010},
                                         TRoundTrip{"example_2004.dwg", acR2000},
                                         TRoundTrip{"example_2007.dwg", acR2007},
                                         TRoundTrip{"example_2010.dwg", acR2010},
                                         TRoundTrip{"example_2013.dwg", acR2010}),
                         [](const testing::TestParamInfo<TRoundTrip>& I) {
                           return std::filesystem::path(I.param.File).stem().string() + "_as_" +
                                  std::to_string(int(I.param.Version));
                         });

}  // namespace
}  // namespace qd
