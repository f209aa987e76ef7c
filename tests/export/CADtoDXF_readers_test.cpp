// Files of the DXF writer read by readers we did not write: ezdxf (its
// recover mode and auditor) and GDAL's DXF driver.  Both tests skip when
// their reader is not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "export/CADtoDXF.h"
#include "export/support/DXFEveryKindSuite.h"
#include "export/support/DXFFillKinds.h"
#include "export/support/DXFTestSupport.h"

namespace qd {
namespace {

struct TReaderCase {
  uint8_t Version;
  const char* Id;
  // Model-space entity counts as the reader sees them: ELLIPSE and SPLINE
  // are polylines before AC1012, LWPOLYLINE before AC1014; the proxy shows
  // its two lines, the 3D solid its polyline and line.
  const char* ModelCounts;
};

const TReaderCase ReaderCases[] = {
    {acR12, "AC1009",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 INSERT:2 LEADER:1 LINE:4 MTEXT:1 POINT:1 POLYLINE:12 SOLID:1 TEXT:3 "
     "TOLERANCE:1"},
    {acR13, "AC1012",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 MTEXT:1 POINT:1 POLYLINE:6 SOLID:1 "
     "SPLINE:5 TEXT:3 TOLERANCE:1"},
    {acR14, "AC1014",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 LWPOLYLINE:1 MTEXT:1 POINT:1 "
     "POLYLINE:5 SOLID:1 SPLINE:5 TEXT:3 TOLERANCE:1"},
    {acR2000, "AC1015",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 LWPOLYLINE:1 MTEXT:1 POINT:1 "
     "POLYLINE:5 SOLID:1 SPLINE:5 TEXT:3 TOLERANCE:1"},
    {acR2004, "AC1018",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 LWPOLYLINE:1 MTEXT:1 POINT:1 "
     "POLYLINE:5 SOLID:1 SPLINE:5 TEXT:3 TOLERANCE:1"},
    {acR2007, "AC1021",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 LWPOLYLINE:1 MTEXT:1 POINT:1 "
     "POLYLINE:5 SOLID:1 SPLINE:5 TEXT:3 TOLERANCE:1"},
    {acR2010, "AC1024",
     "3DFACE:1 ARC:1 CIRCLE:1 DIMENSION:7 ELLIPSE:1 INSERT:2 LEADER:1 LINE:4 LWPOLYLINE:1 MTEXT:1 POINT:1 "
     "POLYLINE:5 SOLID:1 SPLINE:5 TEXT:3 TOLERANCE:1"},
};

class DXFReaders : public test::TEveryKindSuite<TReaderCase> {
protected:
  std::string SaveCase(const std::string& Suffix) {
    const std::string Path = test::OutputFolder() + "/every_kind_" + GetParam().Id + Suffix + ".dxf";
    test::WriteFile(Path, test::SaveDXF(*Image, GetParam().Version));
    return Path;
  }
};

// The MTEXT value as a reader gives it back: line breaks as "\P".
std::string ExpectedMText() {
  std::string S = test::LongMText();
  std::string R;
  for (char C : S) R += C == '\n' ? std::string("\\P") : std::string(1, C);
  return R;
}

TEST_P(DXFReaders, EzdxfRecoversAuditsAndReadsTheValuesBack) {
  const std::string Path = SaveCase("");
  const std::string Expected = test::OutputFolder() + "/expected_" + GetParam().Id + ".txt";
  test::WriteFile(Expected, std::string(test::sUnicodeText) + "\n" + test::sCafe + "\n" + test::sCaretText + "\n" +
                                ExpectedMText() + "\n");
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript(R"PY(
from ezdxf import recover
from collections import Counter
doc, auditor = recover.readfile(')PY" + Path + R"PY(')
report = doc.audit()
print('version', doc.dxfversion)
print('problems', len(auditor.errors) + len(auditor.fixes) + len(report.errors) + len(report.fixes))
for e in list(auditor.errors) + list(auditor.fixes) + list(report.errors) + list(report.fixes):
    print('  ', e.code, e.message)
msp = doc.modelspace()
print('model', ' '.join('%s:%d' % kv for kv in sorted(Counter(e.dxftype() for e in msp).items())))
paper = [l for l in doc.layouts if l.name != 'Model']
print('paper', ' '.join(sorted(e.dxftype() for l in paper for e in l)))
expected = open(')PY" + Expected + R"PY(', encoding='utf-8').read().split('\n')
texts = [t.plain_text() for t in msp.query('TEXT')]
print('texts', texts == expected[:3])
print('mtext', [m.text for m in msp.query('MTEXT')] == [expected[3]])
attribs = sorted(a.dxf.text for i in msp.query('INSERT') for a in i.attribs)
print('attribs', attribs)
print('layers', 'Lines #1_' in doc.layers or 'Lines__1_' in doc.layers)
print('clayer', doc.header['$CLAYER'])
)PY"),
                                  &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const TReaderCase& C = GetParam();
  // ezdxf takes R13 and R14 files up to AC1015 as it loads them.
  const std::string ExpectedVersion = C.Version == acR13 || C.Version == acR14 ? "AC1015" : C.Id;
  EXPECT_NE(Out->find("version " + ExpectedVersion + "\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("problems 0\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find(std::string("model ") + C.ModelCounts + "\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("paper VIEWPORT VIEWPORT\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("texts True\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("mtext True\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("attribs ['value one', 'value two']\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("layers True\n"), std::string::npos) << *Out;
  EXPECT_NE(Out->find("clayer 0\n"), std::string::npos) << *Out;
}

TEST_P(DXFReaders, GdalReadsTheKindsItKnows) {
  const std::string Path = SaveCase("_gdal");
  int Status = 0;
  const auto Out = test::RunPython(test::GdalDxfScript(Path, R"PY(
features = list(ds.GetLayerByName('entities'))
print('features', len(features) > 0)
# Files before AC1012 carry no subclass markers, so GDAL names no kinds.
n = Counter((f.GetField('SubClasses') or '').split(':')[-1] for f in features)
for k in ('AcDbCircle', 'AcDbArc', 'AcDbEllipse', 'AcDbFace', 'AcDbMText', 'AcDbPolyline', 'AcDbPolyFaceMesh'):
    print(k, n.get(k, 0))
print('blocks', ds.GetLayerByName('blocks') is not None)
)PY"),
                                   &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with GDAL is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const uint8_t V = GetParam().Version;
  EXPECT_NE(Out->find("features True\n"), std::string::npos) << *Out;
  if (V < acR13) return;
  const std::map<std::string, int> Expected{{"AcDbCircle", 1}, {"AcDbArc", 1},
                                            {"AcDbEllipse", V >= acR13 ? 1 : 0}, {"AcDbFace", 1},
                                            {"AcDbMText", 1}, {"AcDbPolyline", V >= acR14 ? 1 : 0},
                                            {"AcDbPolyFaceMesh", 1}};
  for (const auto& [Kind, Count] : Expected)
    EXPECT_NE(Out->find(Kind + " " + std::to_string(Count) + "\n"), std::string::npos) << Kind << "\n" << *Out;
  EXPECT_NE(Out->find("blocks True\n"), std::string::npos) << *Out;
}

// A dimension of style "ISO-25", saved in every version: ezdxf's auditor
// finds the style in the DIMSTYLE table (R12 and older included) and
// changes nothing.
TEST(DXFReadersAllVersions, EzdxfFindsTheDimensionStyleOfEveryVersion) {
  auto Image = test::NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  auto D = std::make_unique<TqdDXFDimension>();
  D->SetStyle(Doc->DimStyleByName("ISO-25"));
  D->SetDefPoint(TFPoint{0, 10, 0});
  D->SetMiddlePoint(TFPoint{5, 12, 0});
  D->SetLinDefPoint1(TFPoint{0, 0, 0});
  D->SetLinDefPoint2(TFPoint{10, 0, 0});
  test::Place(*Image, std::move(D));
  Image->RecalcExtents();
  std::string Paths;
  for (uint8_t V = 0; V <= acR2010; ++V) {
    const std::string Path = test::OutputFolder() + "/dimstyle_v" + std::to_string(V) + ".dxf";
    test::WriteFile(Path, test::SaveDXF(*Image, V));
    Paths += "'" + Path + "', ";
  }
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript("for p in [" + Paths + R"PY(]:
    doc = ezdxf.readfile(p)
    report = doc.audit()
    dims = [d.dxf.dimstyle for d in doc.modelspace().query('DIMENSION')]
    print(p[-7:], len(report.errors) + len(report.fixes), dims,
          [f.message for f in list(report.errors) + list(report.fixes)])
)PY"),
                                   &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  for (uint8_t V = 0; V <= acR2010; ++V)
    EXPECT_NE(Out->find("_v" + std::to_string(V) + ".dxf 0 ['ISO-25'] []\n"), std::string::npos)
        << "version " << int(V) << "\n"
        << *Out;
}

// A 2-D polyline with a bulge, at elevation 3 under the extrusion
// (0, 0, -1), whose object X axis is world -X: ezdxf reads a 2-D polyline
// and puts its points at world (-1, 2, -3) and (-5, 2, -3).
TEST(DXFReadersAllVersions, EzdxfPlacesAnExtruded2DPolylineInTheWorld) {
  auto Image = test::NewImage();
  auto Poly = std::make_unique<TqdDXFPolyline>();
  for (const double X : {1.0, 5.0}) {
    auto V = std::make_unique<TqdDXFVertex>();
    V->SetPoint(TFPoint{X, 2, 3});
    V->SetBulge(X == 1.0 ? 0.5 : 0.0);
    Poly->AddEntity(std::move(V));
  }
  Poly->SetElevation(3);
  Poly->SetExtrusion(TFPoint{0, 0, -1});
  test::Place(*Image, std::move(Poly));
  Image->RecalcExtents();
  const std::string Path = test::OutputFolder() + "/extruded_2d_polyline.dxf";
  test::WriteFile(Path, test::SaveDXF(*Image, acR2000));
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript("doc = ezdxf.readfile('" + Path + R"PY(')
p = doc.modelspace().query('POLYLINE')[0]
print(p.get_mode(), [f.message for f in doc.audit().fixes])
ocs, z = p.ocs(), p.dxf.elevation.z
print(' '.join('(%g %g %g)' % tuple(ocs.to_wcs((v.dxf.location.x, v.dxf.location.y, z))) for v in p.vertices))
print([v.dxf.bulge for v in p.vertices])
)PY"),
                                   &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  EXPECT_EQ(*Out, "AcDb2dPolyline []\n(-1 2 -3) (-5 2 -3)\n[0.5, 0]\n");
}

// $TILEMODE is the drawing's, whichever layout the image shows: a drawing
// of TILEMODE 0 shown in model space, and one of TILEMODE 1 shown in paper
// space, keep theirs in every version ezdxf reads.
TEST(DXFReadersAllVersions, EzdxfReadsTheDrawingsTileMode) {
  for (const int32_t TileMode : {0, 1}) {
    SCOPED_TRACE(TileMode);
    auto Image = test::NewImage();
    test::BuildEveryKind(*Image);
    Image->GetConverter()->GetHeadVars()->TILEMODE = TileMode;
    Image->SetCurrentLayout(Image->GetConverter()->GetLayout(TileMode == 0 ? 0 : 1));
    std::string Paths;
    for (uint8_t V = 0; V <= acR2010; ++V) {
      const std::string Path =
          test::OutputFolder() + "/tilemode" + std::to_string(TileMode) + "_v" + std::to_string(V) + ".dxf";
      test::WriteFile(Path, test::SaveDXF(*Image, V));
      Paths += "'" + Path + "', ";
    }
    int Status = 0;
    const auto Out = test::RunPython(
        test::EzdxfScript("print(sorted({ezdxf.readfile(p).header['$TILEMODE'] for p in [" + Paths + "]}))\n"),
        &Status);
    if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
    ASSERT_EQ(Status, 0) << *Out;
    EXPECT_EQ(*Out, "[" + std::to_string(TileMode) + "]\n");
  }
}

// A spline by fit points (free ends, and given end tangents) is written
// with the control points and knots of the curve we draw through them:
// ezdxf's B-spline of the written record, evaluated at the chord-length
// parameters of the fit points, passes through the points we draw; GDAL,
// which takes splines by their control points, reads the file without an
// error.
TEST(DXFReadersAllVersions, AFitSplineCarriesTheControlPointsOfItsDrawnCurve) {
  for (const bool Tangents : {false, true}) {
    SCOPED_TRACE(Tangents);
    auto Image = test::NewImage();
    auto S = std::make_unique<TqdDXFSpline>();
    for (const TFPoint& P : {TFPoint{0, 0, 0}, TFPoint{10, 5, 1}, TFPoint{20, -3, 2}, TFPoint{24, 8, 0},
                             TFPoint{40, 8, -1}})
      S->GetFitPoints().Add(P);
    if (Tangents) {
      S->SetStartTangent(TFPoint{0, 1, 0});
      S->SetEndTangent(TFPoint{0.6, -0.8, 0});
    }
    const TqdDXFSpline* Raw = test::Place(*Image, std::move(S));
    Image->RecalcExtents();
    const std::string Path = test::OutputFolder() + "/fit_spline_" + std::to_string(int(Tangents)) + ".dxf";
    test::WriteFile(Path, test::SaveDXF(*Image, acR2000));
    // Our drawn points, Parts per fit segment, the last one the last fit
    // point.
    const int32_t Parts = Raw->GetPointCount() / 4;
    ASSERT_EQ(Raw->GetPointCount(), 4 * Parts);
    std::ostringstream Drawn;
    Drawn.precision(17);
    for (int32_t I = 0; I < Raw->GetPointCount(); ++I) {
      const TFPoint P = Raw->GetPoints().GetPoint(I);
      Drawn << P.X << ' ' << P.Y << ' ' << P.Z << '\n';
    }
    const std::string DrawnPath = test::OutputFolder() + "/fit_spline_drawn.txt";
    test::WriteFile(DrawnPath, Drawn.str());
    int Status = 0;
    const auto Out = test::RunPython(test::EzdxfScript("doc = ezdxf.readfile('" + Path + "')\nparts = " +
                                                       std::to_string(Parts) + "\ndrawn = open('" + DrawnPath +
                                                       R"PY(').read().split('\n')
from ezdxf.math import Vec3
drawn = [Vec3(*map(float, l.split())) for l in drawn if l]
s = doc.modelspace().query('SPLINE')[0]
print('audit', [f.message for f in doc.audit().fixes])
fit = [Vec3(p) for p in s.fit_points]
chords = [fit[i].distance(fit[i + 1]) for i in range(len(fit) - 1)]
t = [0.0]
for c in chords: t.append(t[-1] + c / sum(chords))
bs = s.construction_tool()
worst = 0.0
for i, p in enumerate(drawn):
    k, j = divmod(i, parts)
    u = 1.0 if i == len(drawn) - 1 else t[k] + (t[k + 1] - t[k]) * j / parts
    worst = max(worst, bs.point(u).distance(p))
print('degree', s.dxf.degree, 'controls', len(s.control_points), 'fit', len(fit), 'off', worst < 1e-9)
)PY"),
                                     &Status);
    if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
    ASSERT_EQ(Status, 0) << *Out;
    EXPECT_EQ(*Out, "audit []\ndegree 3 controls 10 fit 5 off True\n");
    const auto Gdal = test::RunPython(test::GdalDxfScript(Path, R"PY(
errors = []
gdal.PushErrorHandler(lambda c, n, m: errors.append(m) if c >= gdal.CE_Failure else None)
print(sum(1 for f in ds.GetLayerByName('entities')), errors)
)PY"),
                                      &Status);
    if (!Gdal || Status == 3) continue;
    EXPECT_EQ(*Gdal, "1 []\n");
  }
}

// The records that keep their subclass markers in files before AC1012
// (multiline texts, leaders, tolerances, the hatch family, wipeouts, OLE
// frames), all on layer "Marked" with colour 3, one multiline text in
// paper space: ezdxf reads each record of the R9 and the R12 file on that
// layer with that colour, the one in paper space there.
TEST(DXFReadersBeforeR13, RecordsWithSubclassMarkersKeepLayerColourAndSpace) {
  auto Image = test::NewImage();
  test::BuildEveryKind(*Image);
  const test::TFillKinds Kinds = test::BuildFillKinds(*Image, false);
  TqdDXFConverter* Doc = Image->GetConverter();
  auto Paper = std::make_unique<TqdDXFMText>();
  Paper->SetPoint(TFPoint{5, 5, 0});
  Paper->SetHeight(2.5);
  Paper->SetRefWidth(50);
  Paper->SetText("in paper space");
  test::Place(*Image, std::move(Paper), Doc->GetLayout(1));
  const TqdColorCAD Green{0, 3, ""};
  // Before 2000 a gradient's first colour stands for its own.
  Kinds.Gradient->SetGradientColorCAD(0, Green);
  TqdDXFLayer* Marked = Doc->LayerByName("Marked");
  for (TqdDXFLayout* Layout : {Doc->GetLayout(0), Doc->GetLayout(1)})
    for (TqdDXFEntity* E : Layout->GetBlock()->GetItems()) {
      E->SetLayer(Marked);
      E->SetColorCAD(Green);
    }
  std::string Paths;
  for (const uint8_t V : {acR9, acR12}) {
    const std::string Path = test::OutputFolder() + "/marked_records_v" + std::to_string(V) + ".dxf";
    test::WriteFile(Path, test::SaveDXF(*Image, V));
    Paths += "r'" + Path + "', ";
  }
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript(R"PY(
from collections import Counter
KINDS = {'MTEXT', 'LEADER', 'TOLERANCE', 'HATCH', 'MPOLYGON', 'WIPEOUT', 'OLE2FRAME'}
for path in [)PY" + Paths + R"PY(]:
    doc = ezdxf.readfile(path)
    seen, wrong = Counter(), []
    for space, layout in (('model', doc.modelspace()), ('paper', doc.layouts.active_layout())):
        for e in layout:
            if e.dxftype() not in KINDS:
                continue
            seen[space + ' ' + e.dxftype()] += 1
            got = (e.dxf.layer.upper(), e.dxf.color)
            if got != ('MARKED', 3):
                wrong.append('%s %s %s' % (space, e.dxftype(), got))
    print(doc.dxfversion, ' '.join('%s:%d' % kv for kv in sorted(seen.items())))
    print('wrong', len(wrong), wrong[:4])
)PY"),
                                   &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const std::string Seen = "model HATCH:7 model LEADER:1 model MPOLYGON:1 model MTEXT:1 "
                           "model OLE2FRAME:2 model TOLERANCE:1 model WIPEOUT:2 paper MTEXT:1\nwrong 0 []\n";
  EXPECT_EQ(*Out, "AC1009 " + Seen + "AC1009 " + Seen);
}

INSTANTIATE_TEST_SUITE_P(Versions, DXFReaders, ::testing::ValuesIn(ReaderCases),
                         [](const auto& Info) { return std::string(Info.param.Id); });

}  // namespace
}  // namespace qd
