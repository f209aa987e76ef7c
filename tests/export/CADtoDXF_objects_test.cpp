// The OBJECTS section and the records of fills, images, OLE frames, tables
// and flat kinds, by version: read by our group reader, by ezdxf (recover
// and auditor, values read back) and by GDAL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "document/DXFConv_layout.h"
#include "document/DXFConv_plot.h"
#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "export/CADtoDXF.h"
#include "export/support/DXFFillKinds.h"
#include "export/support/DXFTestSupport.h"
#include "platform/Streams.h"
#include "platform/support/PythonTestSupport.h"

namespace qd {
namespace {

using test::TDXFGroup;
using test::TDXFGroupFile;
using test::TDXFRecord;

// A number as the readback scripts print it: six significant digits, no
// negative zero.
std::string Num(double V) {
  // Values within 1e-9 of zero print as "0", so -0.0 or a residue such as -3e-10 reads the same as
  // in the script's n(). Otherwise the value is printed as "%.6g", so 12.3456789 gives "12.3457"
  // and 200.0 gives "200".
  if (std::fabs(V) < 1e-9) V = 0;
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.6g", V);
  return Buf;
}

// Upper-case hexadecimal with no prefix and no leading zeros, the form handles take in group 5 and
// in ezdxf's dxf.handle. For example, 0x2A gives "2A". It is also used one nibble at a time below
// to spell out data bytes.
std::string Hex(uint64_t H) {
  char Buf[20];
  // Twenty characters hold the sixteen digits of any 64-bit value plus the terminator.
  std::snprintf(Buf, sizeof Buf, "%llX", static_cast<unsigned long long>(H));
  return Buf;
}

// Joins the records of the six sections in this fixed order, so records found later with Named
// come back in section order. A section the file lacks adds nothing.
std::vector<TDXFRecord> AllRecords(const TDXFGroupFile& F) {
  std::vector<TDXFRecord> Out;
  for (const char* S : {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"})
    for (TDXFRecord& R : F.Records(S)) Out.push_back(std::move(R));
  return Out;
}

// Matches on the first group of a record, its kind name (group 0). Matching records are copied in
// order.
std::vector<TDXFRecord> Named(const std::vector<TDXFRecord>& Records, const std::string& Name) {
  std::vector<TDXFRecord> Out;
  for (const TDXFRecord& R : Records)
    if (R.front().Value == Name) Out.push_back(R);
  return Out;
}

// Returns every value of the code in file order, repeats kept, or an empty list. This covers codes
// that a record holds several times, such as OLE lines (310) or multiline offsets (49).
std::vector<std::string> ValuesOf(const TDXFRecord& R, int32_t Code) {
  std::vector<std::string> Out;
  for (const TDXFGroup& G : R)
    if (G.Code == Code) Out.push_back(G.Value);
  return Out;
}

// ---------------------------------------------------------------- the drawing with every kind, by version

struct TVersionCase {
  // One of the library's version constants, compared with <, >= and == against acR13 and the
  // others.
  uint8_t Version;
  // The $ACADVER string of the version. It also names the test case and the saved file.
  const char* Id;
};
// Our group reader reads every version, ezdxf and GDAL AC1009 on.  A
// version takes seconds (the save of the large picture, the reading of its
// file), so the versions go in groups, each a test suite of its own that
// CTest runs beside the others.
const TVersionCase R9toR12[] = {{acR9, "AC1004"}, {acR10, "AC1006"}, {acR12, "AC1009"}};
const TVersionCase R13toR2000[] = {{acR13, "AC1012"}, {acR14, "AC1014"}, {acR2000, "AC1015"}};
const TVersionCase R2004toR2010[] = {{acR2004, "AC1018"}, {acR2007, "AC1021"}, {acR2010, "AC1024"}};
// The readers' group starts at AC1009, because ezdxf and GDAL read only from that version on, so
// AC1009 also appears in R9toR12 of the structural suite.
const TVersionCase R12toR2000[] = {{acR12, "AC1009"}, {acR13, "AC1012"}, {acR14, "AC1014"}, {acR2000, "AC1015"}};

// Each instantiated suite builds one drawing in SetUpTestSuite. Its cases then save, parse and
// write to disk the file of their own version at most once each, through lazily filled maps keyed
// by version. The static members are shared by both derived suites, and each teardown clears them.
class DXFFillKindsFixture : public ::testing::TestWithParam<TVersionCase> {
protected:
  static void SetUpTestSuite() {
    Image = test::NewImage();
    test::BuildEveryKind(*Image);
    Kinds = test::BuildFillKinds(*Image, true);
    test::BuildObjects(*Image, "");
    // Plot origins off the axes, so that a lost coordinate shows.
    for (int32_t I = 0; I < Image->GetConverter()->GetLayoutCount(); ++I)
      if (TqdDXFPlotSettings* P = Image->GetConverter()->GetLayout(I)->GetPlotSettings())
        P->GetData()->PlotOrigin = TF2DPoint{2.5 + I, 7.75 + I};
  }
  // Empties the caches together with the drawing, so that the next suite never reuses bytes,
  // parses or paths made from an earlier drawing.
  static void TearDownTestSuite() {
    Files.clear();
    Parsed.clear();
    Paths.clear();
    Image.reset();
  }
  // The file of a case, saved once.
  static const std::string& BytesOf(const TVersionCase& Case) {
    // operator[] creates an empty entry on first use, and an empty string counts as "not saved
    // yet".
    std::string& B = Files[Case.Version];
    if (B.empty()) B = test::SaveDXF(*Image, Case.Version);
    return B;
  }
  // GetParam is static in the gtest parameter interface, which lets these static helpers see the
  // running case.
  static const std::string& Bytes() { return BytesOf(GetParam()); }
  // That file read as group pairs, once.
  static const TDXFGroupFile& Groups() {
    // The parse is keyed by version like the bytes. Bytes() saves first if no case has done so
    // yet.
    std::unique_ptr<TDXFGroupFile>& F = Parsed[GetParam().Version];
    if (F == nullptr) F = std::make_unique<TDXFGroupFile>(Bytes());
    return *F;
  }
  // That file on disk, written once.
  static const std::string& SavePathOf(const TVersionCase& Case) {
    // Saves the version's bytes if needed and writes them under OutputFolder as
    // fill_kinds_<Id>.dxf.
    std::string& Path = Paths[Case.Version];
    if (Path.empty()) {
      const std::string Name = test::OutputFolder() + "/fill_kinds_" + Case.Id + ".dxf";
      test::WriteFile(Name, BytesOf(Case));
      // The path is recorded only after the write returns. If WriteFile throws, the entry stays
      // empty and the next call tries again.
      Path = Name;
    }
    return Path;
  }
  // The drawing shared by every case of the running suite.
  static inline std::unique_ptr<TqdCADImage> Image;
  // The fill-kind entities BuildFillKinds placed, whose handles and values the tests compare with
  // what the readers print.
  static inline test::TFillKinds Kinds;
  // Saved bytes per version.
  static inline std::map<uint8_t, std::string> Files;
  // Group files parsed from Files, per version.
  static inline std::map<uint8_t, std::unique_ptr<TDXFGroupFile>> Parsed;
  // Disk paths per version, used by the reader scripts.
  static inline std::map<uint8_t, std::string> Paths;
};
// An empty subclass, so the structural tests form suites of their own, separate from the reader
// suites.
class DXFFillKinds : public DXFFillKindsFixture {};

// The versions of the readers' suite whose files one python3 run reads:
// the group of the case (as the suite is instantiated below).
std::vector<TVersionCase> ReaderGroupOf(const TVersionCase& Case) {
  // The two lists repeat the two reader instantiations below. For example, acR2007 gives the three
  // versions of R2004toR2010, and acR13 gives the four of R12toR2000.
  for (const std::vector<TVersionCase>& Group : {std::vector<TVersionCase>(std::begin(R12toR2000), std::end(R12toR2000)),
                                                 std::vector<TVersionCase>(std::begin(R2004toR2010), std::end(R2004toR2010))})
    for (const TVersionCase& C : Group)
      if (C.Version == Case.Version) return Group;
  // A version in neither group, such as acR9, comes back alone.
  return {Case};
}

// Adds to the fixture a cache of python3 runs per reader name and version, so one process serves
// every version of a group.
class DXFFillKindsReaders : public DXFFillKindsFixture {
protected:
  // Clears the runs before the base class releases the files they were made from.
  static void TearDownTestSuite() {
    Runs.clear();
    DXFFillKindsFixture::TearDownTestSuite();
  }
  // What the script that Script makes for a file path printed for this
  // case's file, and its exit code: the first case that asks runs the
  // scripts of every version of its group in one python3 process (one
  // start of python3 and the reader for them all).  Nullopt without
  // python3.
  static std::optional<test::TPythonRun> PeerRun(const std::string& Reader,
                                                 const std::function<std::string(const std::string&)>& Script) {
    // The runs are keyed first by reader, so the ezdxf and GDAL tests of the same version each
    // start their own process.
    std::map<uint8_t, std::optional<test::TPythonRun>>& Of = Runs[Reader];
    // A version with no entry has not run yet. A stored nullopt still counts as run, so a machine
    // without python3 is not retried.
    if (Of.count(GetParam().Version) == 0) {
      const std::vector<TVersionCase> Group = ReaderGroupOf(GetParam());
      std::vector<std::string> Scripts;
      // SavePathOf writes the file of every version in the group, including versions whose cases
      // have not started yet.
      for (const TVersionCase& C : Group) Scripts.push_back(Script(SavePathOf(C)));
      // One python3 process runs all the scripts. Out is empty when python3 is missing.
      const auto Out = test::RunPythonScripts(Scripts);
      for (std::size_t I = 0; I < Group.size(); ++I)
        Of[Group[I].Version] = Out ? std::optional<test::TPythonRun>((*Out)[I]) : std::nullopt;
    }
    return Of[GetParam().Version];
  }
  // Reader name, then version, then that version's run or nullopt.
  static inline std::map<std::string, std::map<uint8_t, std::optional<test::TPythonRun>>> Runs;
};

// Records of the fill kinds (hatches, polygon fills, wipeouts, framed
// pictures, the table) and the flat runs among them in ENTITIES, by version.
std::map<std::string, int32_t> ExpectedCounts(uint8_t Version, int32_t PictureTiles) {
  // Counts only the fill-kind records. For example, with three picture tiles OLE2FRAME is 1 + 1 +
  // 3 = 5.
  std::map<std::string, int32_t> C{
      {"HATCH", 5 + 2},    // five of the family, two flat groups
      {"MPOLYGON", 1},     {"WIPEOUT", 2},
      {"OLE2FRAME", 1 + 1 + PictureTiles},  // the frame, the fill's picture, the tiles
      {"ACAD_TABLE", 1},
      {"LINE", 1},  // the flat run of two points
  };
  // IMAGE records exist from AC1012 on; older files get none.
  if (Version >= acR13) C["IMAGE"] = 2;
  // The flat run of five points is an LWPOLYLINE from AC1014 on. Before that it is a POLYLINE of
  // five VERTEX records closed by a SEQEND.
  if (Version >= acR14)
    C["LWPOLYLINE"] = 1;
  else
    C["POLYLINE"] = 1, C["VERTEX"] = 5, C["SEQEND"] = 1;
  return C;
}

TEST_P(DXFFillKinds, RecordsReferencesAndClassesHoldTogether) {
  const uint8_t V = GetParam().Version;
  const TDXFGroupFile& F = Groups();
  const std::vector<TDXFRecord> Records = AllRecords(F);

  // Counts of the fill kinds: everything the every-kind drawing has
  // besides, one INSERT more (the table without style).
  std::map<std::string, int32_t> Counts = F.EntityCounts();
  const std::map<std::string, int32_t> Expected = ExpectedCounts(V, Kinds.Picture->GetTileCount());
  EXPECT_GE(Kinds.Picture->GetTileCount(), 2);
  for (const auto& [Kind, N] : Expected) {
    // What the every-kind drawing writes of the kind by itself, subtracted so that only the fill
    // kinds' records are compared. For example, at AC1015 LINE must total 4 + 1 = 5. POLYLINE's
    // own count is 5 from AC1014, 6 at AC1012 and 12 before.
    const int32_t Before = Kind == "LINE"         ? 4
                           : Kind == "POLYLINE"   ? (V >= acR14 ? 5 : V >= acR13 ? 6 : 12)
                           : Kind == "LWPOLYLINE" ? 1
                                                  : 0;
    // Their own counts are not listed here, so they are skipped.
    if (Kind == "VERTEX" || Kind == "SEQEND") continue;  // the every-kind drawing's own vary by version
    // operator[] reads an absent kind as 0, so a kind that is missing altogether fails with 0 -
    // Before.
    EXPECT_EQ(Counts[Kind] - Before, N) << Kind;
  }
  // INSERT is checked as a total: the count includes one for the table without style.
  EXPECT_EQ(Counts["INSERT"], 3);
  if (V < acR13) {
    EXPECT_EQ(Counts.count("IMAGE"), 0u);
  }

  // R12 and older: no OBJECTS section, no handles.
  EXPECT_EQ(F.HasSection("OBJECTS"), V >= acR13);
  // Files before AC1012 have no handles, so the reference checks below do not apply to them.
  if (V < acR13) {
    EXPECT_TRUE(F.Handles().empty());
    return;
  }
  const std::vector<uint64_t> Handles = F.Handles();
  const std::set<uint64_t> Unique(Handles.begin(), Handles.end());
  // Each handle may be defined once in the file.
  EXPECT_EQ(Unique.size(), Handles.size()) << "handles repeat";
  for (const TDXFGroup& G : F.Groups()) {
    // Only the pointer and owner codes are checked: 330, 340 to 344, 350 and 360.
    if (G.Code != 330 && G.Code != 350 && G.Code != 360 && (G.Code < 340 || G.Code > 344)) continue;
    // "0" is a null reference and is allowed.
    if (G.Value == "0") continue;
    // Each other reference must parse as hexadecimal and name a handle the file defines. A 330 of
    // "1F" passes only if some record has group 5 "1F". A non-hex value makes stoull throw, which
    // fails the test.
    EXPECT_EQ(Unique.count(std::stoull(G.Value, nullptr, 16)), 1u) << G.Code << " " << G.Value;
  }
  // Every object names its owner.
  for (const TDXFRecord& R : F.Records("OBJECTS")) EXPECT_FALSE(ValuesOf(R, 330).empty()) << R.front().Value;
  // Every class-defined record has its CLASS row in the same file.
  std::set<std::string> Classes;
  // Group 1 of a CLASS record is the record name it declares.
  for (const TDXFRecord& R : F.Records("CLASSES")) Classes.insert(test::ValueOf(R, 1));
  for (const TDXFRecord& R : Records) {
    const std::string& Name = R.front().Value;
    // Built once on first use, then shared across cases.
    static const std::set<std::string> ClassDefined{"IMAGE",      "IMAGEDEF",   "WIPEOUT",      "WIPEOUTVARIABLES",
                                                    "MPOLYGON",   "TABLESTYLE", "ACAD_TABLE",   "PLOTSETTINGS",
                                                    "RASTERVARIABLES", "DICTIONARYVAR"};
    if (ClassDefined.count(Name) != 0) {
      EXPECT_EQ(Classes.count(Name), 1u) << Name;
    }
  }
  // The picture-only image became frames, so the file has the OLEFRAME
  // variable, of value 0.
  const std::vector<TDXFRecord> Vars = Named(Records, "DICTIONARYVAR");
  // Exactly one DICTIONARYVAR record anywhere in the file.
  ASSERT_EQ(Vars.size(), 1u);
  EXPECT_EQ(test::ValueOf(Vars[0], 1), "0");
  // Layouts from AC1015 on, in tab order; the first is the model layout, 0.
  const std::vector<TDXFRecord> Layouts = Named(Records, "LAYOUT");
  // LAYOUT objects exist only from AC1015 on.
  if (V < acR2000) {
    EXPECT_TRUE(Layouts.empty());
  } else {
    ASSERT_EQ(Layouts.size(), static_cast<size_t>(Image->GetConverter()->GetLayoutCount()));
    // Group 71 is the tab order and must equal the position. For example, the third LAYOUT has 71
    // = "2".
    for (size_t I = 0; I < Layouts.size(); ++I) EXPECT_EQ(test::ValueOf(Layouts[I], 71), std::to_string(I));
    // The embedded plot settings come first: their flags mark the model layout.
    EXPECT_EQ(ValuesOf(Layouts[0], 1).back(), "Model");
    // The first group 70 belongs to the embedded plot settings; "0" is used when it is absent.
    // Flag 1024 must be set on the model layout and clear on the second layout.
    EXPECT_EQ(std::stoi(test::ValueOf(Layouts[0], 70, "0")) & 1024, 1024);
    EXPECT_EQ(std::stoi(test::ValueOf(Layouts[1], 70, "0")) & 1024, 0);
  }
  // A save leaves the picture frames' handles with the save: the image's
  // own handle names the first frame.
  EXPECT_EQ(Unique.count(Kinds.Picture->GetHandle()), 1u);
}

// Every kind the writer handles, the records it writes several of (OLE
// tiles, flat runs and groups, vertices, attributes) included, names its
// owner from AC1012 on; older files have no owners to name.
TEST_P(DXFFillKinds, EveryEntityRecordNamesItsOwner) {
  // Runs over every section and every entity kind the writer produces.
  const TDXFGroupFile& F = Groups();
  const std::vector<std::string> Faults = test::EntityOwnerFaults(F);
  // At most eight faults are reported one by one, so a broken version does not flood the log. The
  // line below still gives the total.
  for (std::size_t I = 0; I < Faults.size() && I < 8; ++I) ADD_FAILURE() << Faults[I];
  EXPECT_TRUE(Faults.empty()) << Faults.size() << " records without their owner";
  const std::vector<TDXFRecord> Entities = F.Records("ENTITIES");
  // Counts the ENTITIES records that carry any 330 group. ValueOf returns an empty string when the
  // group is absent.
  const auto Owned = std::count_if(Entities.begin(), Entities.end(),
                                   [](const TDXFRecord& R) { return !test::ValueOf(R, 330).empty(); });
  // From AC1012 every entity must have its owner. Before that, none may have one.
  if (GetParam().Version >= acR13)
    EXPECT_EQ(Owned, std::ptrdiff_t(Entities.size()));
  else
    EXPECT_EQ(Owned, 0);
}

// The values ezdxf reads back, line by line as the script prints them.
std::string ExpectedPaths(const TqdCADCurvePolygon& H) {
  // Builds, boundary by boundary, the text that the script's paths() prints for the same hatch or
  // polygon, so the whole string can be matched in the output.
  std::ostringstream S;
  for (int32_t I = 0; I < H.GetBoundaryListCount(); ++I) {
    const Tqd2DBoundaryList* Path = H.GetBoundaryList(I);
    // A path with no curves gives nullptr, which sends it down the edge branch.
    const auto* Poly = dynamic_cast<const Tqd2DPolyline*>(Path->GetCount() > 0 ? Path->GetCurve(0) : nullptr);
    // The polyline form is used only when the path's flag says polyline and its first curve really
    // is a polyline. For example, a closed square prints " P1(0,0,0)(1,0,0)(1,1,0)(0,1,0)".
    if ((Path->GetFlags() & Tqd2DBoundaryList::FlagPolyline) != 0 && Poly != nullptr) {
      S << " P" << (Poly->GetClosed() ? 1 : 0);
      for (int32_t V = 0; V < Poly->GetVertexCount(); ++V) {
        TF2DPoint P;
        Poly->GetVertex(V, P);
        S << "(" << Num(P.X) << "," << Num(P.Y) << "," << Num(Poly->GetBulge(V)) << ")";
      }
      // The rest of a polyline path is not read.
      continue;
    }
    // Edge form: one letter and values per curve. A curve of any other kind adds nothing, just as
    // the script ignores unknown edges.
    S << " E";
    for (const Tqd2DCurve* C : Path->GetCurves()) {
      if (const auto* L = dynamic_cast<const Tqd2DLine*>(C)) {
        S << "L(" << Num(L->StartPoint.X) << "," << Num(L->StartPoint.Y) << "," << Num(L->EndPoint.X) << ","
          << Num(L->EndPoint.Y) << ")";
      } else if (const auto* El = dynamic_cast<const Tqd2DEllipse*>(C)) {
        // The Radius field is printed where the script prints ezdxf's ratio, so the line matches
        // only when the two agree.
        S << "E(" << Num(El->Center.X) << "," << Num(El->Center.Y) << "," << Num(El->MajorPoint.X) << ","
          << Num(El->MajorPoint.Y) << "," << Num(El->Radius) << "," << Num(El->StartParam) << ","
          << Num(El->EndParam) << "," << El->GetCounterClockwise() << ")";
      } else if (const auto* A = dynamic_cast<const Tqd2DArc*>(C)) {
        S << "A(" << Num(A->Center.X) << "," << Num(A->Center.Y) << "," << Num(A->Radius) << ","
          << Num(A->StartParam) << "," << Num(A->EndParam) << "," << A->GetCounterClockwise() << ")";
      } else if (const auto* Sp = dynamic_cast<const Tqd2DSpline*>(C)) {
        // int() makes the degree print as a number whatever its integer type.
        S << "S(" << int(Sp->GetDegree());
        // The knots come first, then the control points, in the script's order.
        for (int32_t K = 0; K < Sp->GetKnotCount(); ++K) S << "," << Num(Sp->GetKnot(K));
        for (int32_t K = 0; K < Sp->GetControlPointCount(); ++K) {
          TF2DPoint P;
          Sp->GetControlPoint(K, P);
          S << ",(" << Num(P.X) << "," << Num(P.Y) << ")";
        }
        S << ")";
      }
    }
  }
  return S.str();
}

// The script's hatch line: handle, pattern name, solid flag, the pattern part for TqdCADHatch
// objects, then the paths.
std::string ExpectedHatch(const TqdCADCurvePolygon& H, const std::string& Name) {
  std::ostringstream S;
  S << "hatch " << Hex(H.GetHandle()) << " " << Name << " solid=" << (H.IsSolidFill() ? 1 : 0);
  if (const auto* P = dynamic_cast<const TqdCADHatch*>(&H)) {
    // The pattern type is 0 for the name "USER" in any letter case and 1 for every other name. See
    // the case test in DXFHatches.
    S << " type=" << (UpperAscii(Name) == "USER" ? 0 : 1) << " angle=" << Num(P->GetPatternAngle())
      << " scale=" << Num(P->GetPatternScale()) << " lines=";
    for (const auto& L : P->GetPatternLines()) {
      S << "[" << Num(L->Angle) << "," << Num(L->BasePoint.X) << "," << Num(L->BasePoint.Y) << ","
        << Num(L->Offset.X) << "," << Num(L->Offset.Y);
      // A line without a dash list prints only its five values.
      for (int32_t I = 0; L->Dashes != nullptr && I < L->Dashes->GetCount(); ++I)
        S << "," << Num(L->Dashes->GetItem(I));
      S << "]";
    }
  }
  S << " paths=" << ExpectedPaths(H);
  return S.str();
}

// Prints one fact per line: the number of recover and audit problems and their messages, the
// model-space counts by type, then lines for hatches, gradients (from AC1018), multipolygons,
// images, wipeouts, small OLE frames, layouts, plot settings and multiline styles. The tests look
// for whole lines with find. OLE frames of 1000 bytes or more are left out, and the others print
// their data after the 128-byte header.
constexpr const char* ReadBackScript = R"PY(
from ezdxf import recover
from collections import Counter
import sys
def n(v):
    v = 0.0 if abs(v) < 1e-9 else v
    return '%.6g' % v
doc, auditor = recover.readfile(sys.argv[1])
report = doc.audit()
print('problems', len(auditor.errors) + len(auditor.fixes) + len(report.errors) + len(report.fixes))
for e in list(auditor.errors) + list(auditor.fixes) + list(report.errors) + list(report.fixes):
    print('  ', e.code, e.message)
msp = doc.modelspace()
print('model', ' '.join('%s:%d' % kv for kv in sorted(Counter(e.dxftype() for e in msp).items())))
def paths(h):
    out = ''
    for p in h.paths:
        if p.type.name == 'POLYLINE_PATH' or p.__class__.__name__ == 'PolylinePath':
            out += ' P%d' % int(p.is_closed) + ''.join('(%s,%s,%s)' % (n(v[0]), n(v[1]), n(v[2])) for v in p.vertices)
            continue
        out += ' E'
        for e in p.edges:
            k = e.__class__.__name__
            if k == 'LineEdge':
                out += 'L(%s,%s,%s,%s)' % (n(e.start[0]), n(e.start[1]), n(e.end[0]), n(e.end[1]))
            elif k == 'ArcEdge':
                out += 'A(%s,%s,%s,%s,%s,%d)' % (n(e.center[0]), n(e.center[1]), n(e.radius), n(e.start_angle), n(e.end_angle), int(e.ccw))
            elif k == 'EllipseEdge':
                out += 'E(%s,%s,%s,%s,%s,%s,%s,%d)' % (n(e.center[0]), n(e.center[1]), n(e.major_axis[0]), n(e.major_axis[1]), n(e.ratio), n(e.start_angle), n(e.end_angle), int(e.ccw))
            elif k == 'SplineEdge':
                out += 'S(%d' % e.degree + ''.join(',' + n(k) for k in e.knot_values) + ''.join(',(%s,%s)' % (n(c[0]), n(c[1])) for c in e.control_points) + ')'
    return out
for h in msp.query('HATCH'):
    s = 'hatch %s %s solid=%d' % (h.dxf.handle, h.dxf.pattern_name, h.dxf.solid_fill)
    if not h.dxf.solid_fill and h.pattern is not None and len(h.pattern.lines):
        s += ' type=%d angle=%s scale=%s lines=' % (h.dxf.pattern_type, n(h.dxf.pattern_angle), n(h.dxf.pattern_scale))
        for l in h.pattern.lines:
            s += '[' + ','.join([n(l.angle), n(l.base_point[0]), n(l.base_point[1]), n(l.offset[0]), n(l.offset[1])] + [n(d) for d in l.dash_length_items]) + ']'
    s += ' paths=' + paths(h)
    print(s)
    if h.gradient is not None and doc.dxfversion >= 'AC1018':
        g = h.gradient
        print('gradient %s %s %s %s %s %s' % (h.dxf.handle, g.color1, g.color2, n(g.rotation), n(g.centered), g.name))
for m in msp.query('MPOLYGON'):
    print('mpolygon', m.dxf.handle, 'fill', m.dxf.get('fill_color'), 'paths=' + paths(m))
for i in msp.query('IMAGE'):
    d = i.image_def
    print('image', i.dxf.handle, d.dxf.filename, '%dx%d' % (d.dxf.image_size[0], d.dxf.image_size[1]), len(i.boundary_path))
for w in msp.query('WIPEOUT'):
    print('wipeout', w.dxf.handle, ' '.join('(%s,%s)' % (n(v[0]), n(v[1])) for v in w.boundary_path))
for o in msp.query('OLE2FRAME'):
    if len(o.binary_data()) < 1000: print('ole', o.dxf.handle, o.acdb_ole2frame.get_first_value(90, None), o.binary_data()[128:].hex())
print('layouts', '|'.join(l.name for l in doc.layouts))
def plot(d):
    g = lambda k: 'missing' if d.get(k) is None else n(d.get(k))
    return 'origin %s %s window %s %s %s %s' % tuple(g(k) for k in ('plot_origin_x_offset', 'plot_origin_y_offset', 'plot_window_x1', 'plot_window_y1', 'plot_window_x2', 'plot_window_y2'))
if doc.dxfversion >= 'AC1015':
    for l in doc.layouts:
        print('layout', l.name, plot(l.dxf_layout.dxf))
if 'ACAD_PLOTSETTINGS' in doc.rootdict:
    print('plotsettings', '|'.join(k for k, v in doc.rootdict['ACAD_PLOTSETTINGS'].items()))
    for k, v in doc.rootdict['ACAD_PLOTSETTINGS'].items():
        print('plotsetting', k, plot(v.dxf))
print('mlinestyles', '|'.join(sorted(name for name, s in doc.mline_styles)))
)PY";

TEST_P(DXFFillKindsReaders, EzdxfRecoversAuditsAndReadsTheValuesBack) {
  const uint8_t V = GetParam().Version;
  // The script is written once. Each version's run then executes it with sys.argv set to that
  // version's file.
  const std::string Script = test::OutputFolder() + "/readback.py";
  test::WriteFile(Script, ReadBackScript);
  const auto Run = PeerRun("ezdxf", [&](const std::string& Path) {
    return test::EzdxfScript("import sys\nsys.argv = ['', '" + Path + "']\nexec(open('" + Script + "').read())\n");
  });
  // Exit code 3 is taken as the reader missing, as the skip message says.
  if (!Run || Run->Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  const int Status = Run->Status;
  const std::optional<std::string> Out = Run->Output;
  ASSERT_EQ(Status, 0) << *Out;
  // "problems 0" means that recover's auditor and audit() together found no errors and made no
  // fixes.
  EXPECT_NE(Out->find("problems 0\n"), std::string::npos) << *Out;
  // ezdxf counts by type: the fill kinds' records as written.
  const std::map<std::string, int32_t> Expected = ExpectedCounts(V, Kinds.Picture->GetTileCount());
  // The model line has the form " KIND:N". A kind that Expected lacks, such as IMAGE before
  // AC1012, must not appear in it at all.
  for (const char* Kind : {"HATCH", "MPOLYGON", "WIPEOUT", "OLE2FRAME", "ACAD_TABLE", "IMAGE"}) {
    const auto It = Expected.find(Kind);
    const std::string Entry = std::string(" ") + Kind + ":" + std::to_string(It != Expected.end() ? It->second : 0);
    if (It == Expected.end())
      EXPECT_EQ(Out->find(std::string(" ") + Kind + ":"), std::string::npos) << Kind << "\n" << *Out;
    else
      EXPECT_NE(Out->find(Entry), std::string::npos) << Entry << "\n" << *Out;
  }
  // Before AC1012 only the counts are compared.
  if (V < acR13) return;  // R12 readers keep the records, not their values
  // The pattern hatch and the user hatch, each with the name it is written under.
  for (const auto& [H, Name] : {std::pair{Kinds.Pattern, "ANSI31"}, std::pair{Kinds.User, "User"}})
    EXPECT_NE(Out->find(ExpectedHatch(*H, Name) + "\n"), std::string::npos) << ExpectedHatch(*H, Name) << "\n"
                                                                               << *Out;
  EXPECT_NE(Out->find(ExpectedHatch(*Kinds.Solid, "SOLID") + "\n"), std::string::npos) << *Out;
  // The fill colour 4 is read back from AC1018 on. Earlier, ezdxf reports None.
  EXPECT_NE(Out->find("mpolygon " + Hex(Kinds.MPolygon->GetHandle()) + " fill " + (V >= acR2004 ? "4" : "None") +
                      " paths=" + ExpectedPaths(*Kinds.MPolygon) + "\n"),
            std::string::npos)
      << *Out;
  if (V >= acR2004) {
    // The gradient's colours, rotation, centred flag and name, as the script formats them.
    EXPECT_NE(Out->find("gradient " + Hex(Kinds.Gradient->GetHandle()) + " (255, 0, 0) (0, 0, 255) 30 1 CYLINDER\n"),
              std::string::npos)
        << *Out;
  }
  // Image definitions: file name and pixel size, the missing file 0 x 0.
  const TFPoint Size = Kinds.Image->GetImageDef()->GetImageSize();
  // A bitmap that failed to load would give 0x0, so the size is first required to be positive.
  EXPECT_GT(Size.X, 0);
  // File name, pixel size, and a clip boundary of four vertices.
  EXPECT_NE(Out->find("image " + Hex(Kinds.Image->GetHandle()) + " " + test::SampleBitmapPath() + " " +
                      std::to_string(int(Size.X)) + "x" + std::to_string(int(Size.Y)) + " 4\n"),
            std::string::npos)
      << *Out;
  // A definition whose file is missing has a size of 0x0.
  EXPECT_NE(Out->find("image " + Hex(Kinds.Missing->GetHandle()) + " /nonexistent/folder/missing picture.png 0x0"),
            std::string::npos)
      << *Out;
  // Wipeout clips: the rectangle's two corners, the polygon closed.
  EXPECT_NE(Out->find("wipeout " + Hex(Kinds.WipeRect->GetHandle()) + " (-0.5,-0.5) (0.5,0.5)\n"), std::string::npos)
      << *Out;
  // The polygon's four corners, with the first repeated to close it.
  EXPECT_NE(Out->find("wipeout " + Hex(Kinds.WipePolygon->GetHandle()) +
                      " (-0.5,-0.5) (0.5,-0.5) (0.5,0.5) (-0.2,0.3) (-0.5,-0.5)\n"),
            std::string::npos)
      << *Out;
  // The OLE frame's data bytes after the 128-byte header.
  std::string DataHex;
  // Each byte becomes two hex digits, high nibble first, for example 0xAB gives "AB". They are
  // lowered below to match Python's bytes.hex().
  for (unsigned char C : Kinds.OleData) DataHex += Hex(C >> 4) + Hex(C & 15);
  std::transform(DataHex.begin(), DataHex.end(), DataHex.begin(), ::tolower);
  // 228 is the frame's group 90, the data length plus the 128-byte header, per the DXFOle test.
  EXPECT_NE(Out->find("ole " + Hex(Kinds.Ole->GetHandle()) + " 228 " + DataHex + "\n"), std::string::npos) << *Out;
  // Layouts and plot settings exist only from AC1015 on.
  if (V >= acR2000) {
    std::string Names;
    for (int32_t I = 0; I < Image->GetConverter()->GetLayoutCount(); ++I)
      Names += (I > 0 ? "|" : "") + Image->GetConverter()->GetLayout(I)->GetName();
    EXPECT_NE(Out->find("layouts " + Names + "\n"), std::string::npos) << *Out;
    // ACAD_PLOTSETTINGS holds a single page setup, "A4 setup".
    EXPECT_NE(Out->find("plotsettings A4 setup\n"), std::string::npos) << *Out;
    // The values of the page setup and of each layout's plot settings.
    EXPECT_NE(Out->find("plotsetting A4 setup origin 12.5 33.25 window 1 2 200 100\n"), std::string::npos) << *Out;
    for (int32_t I = 0; I < Image->GetConverter()->GetLayoutCount(); ++I) {
      const TqdDXFLayout* L = Image->GetConverter()->GetLayout(I);
      // A layout without plot settings is compared with DefaultPlotSettings. Layout 1, for
      // example, expects origin 3.5 8.75, as set in SetUpTestSuite.
      const TqdPlotSettingsData& D = L->GetPlotSettings() != nullptr ? *L->GetPlotSettings()->GetData()
                                                                       : DefaultPlotSettings;
      const std::string Line = "layout " + L->GetName() + " origin " + Num(D.PlotOrigin.X) + " " +
                               Num(D.PlotOrigin.Y) + " window " + Num(D.WindowMin.X) + " " + Num(D.WindowMin.Y) +
                               " " + Num(D.WindowMax.X) + " " + Num(D.WindowMax.Y) + "\n";
      EXPECT_NE(Out->find(Line), std::string::npos) << Line << *Out;
    }
  }
  // Multiline styles are sorted by name; the drawing has STANDARD only.
  EXPECT_NE(Out->find("mlinestyles STANDARD\n"), std::string::npos) << *Out;
}

TEST_P(DXFFillKindsReaders, GdalCountsItsTypes) {
  // Counts the features of GDAL's 'entities' layer by the last subclass in SubClasses.
  const auto Run = PeerRun("gdal", [](const std::string& Path) {
    return test::GdalDxfScript(Path, R"PY(
n = Counter((f.GetField('SubClasses') or '').split(':')[-1] for f in ds.GetLayerByName('entities'))
for k in ('AcDbHatch', 'AcDbPolyline'):
    print(k, n.get(k, 0))
)PY");
  });
  if (!Run || Run->Status == 3) GTEST_SKIP() << "python3 with GDAL is not installed";
  const int Status = Run->Status;
  const std::optional<std::string> Out = Run->Output;
  ASSERT_EQ(Status, 0) << *Out;
  // Files before AC1012 carry no subclass markers, so only the run itself is checked.
  if (GetParam().Version < acR13) return;  // no subclass names for GDAL to report
  // Seven hatches: the five of the family and the two flat groups, as in ExpectedCounts.
  EXPECT_NE(Out->find("AcDbHatch 7\n"), std::string::npos) << *Out;
  // Two AcDbPolyline features from AC1014 on: the every-kind drawing's LWPOLYLINE and the flat
  // run's. Earlier polylines are POLYLINE records.
  EXPECT_NE(Out->find(std::string("AcDbPolyline ") + (GetParam().Version >= acR14 ? "2" : "0") + "\n"),
            std::string::npos)
      << *Out;
}

// Names each case by its version string, such as "AC1014".
std::string VersionName(const ::testing::TestParamInfo<TVersionCase>& Info) { return Info.param.Id; }
// Each instantiation is a separate suite, with its own SetUpTestSuite and its own drawing.
INSTANTIATE_TEST_SUITE_P(R9toR12, DXFFillKinds, ::testing::ValuesIn(R9toR12), VersionName);
INSTANTIATE_TEST_SUITE_P(R13toR2000, DXFFillKinds, ::testing::ValuesIn(R13toR2000), VersionName);
INSTANTIATE_TEST_SUITE_P(R2004toR2010, DXFFillKinds, ::testing::ValuesIn(R2004toR2010), VersionName);
// The reader suites start at AC1009 and match the groups in ReaderGroupOf.
INSTANTIATE_TEST_SUITE_P(R12toR2000, DXFFillKindsReaders, ::testing::ValuesIn(R12toR2000), VersionName);
INSTANTIATE_TEST_SUITE_P(R2004toR2010, DXFFillKindsReaders, ::testing::ValuesIn(R2004toR2010), VersionName);


// ---------------------------------------------------------------- OBJECTS edge cases

TDXFGroupFile Save(TqdCADImage& Image, uint8_t Version) { return TDXFGroupFile(test::SaveDXF(Image, Version)); }

// The group 3 entry names of the first OBJECTS record, the root dictionary. The list is empty when
// the file has no objects.
std::vector<std::string> RootEntries(const TDXFGroupFile& F) {
  const std::vector<TDXFRecord> Objects = F.Records("OBJECTS");
  return Objects.empty() ? std::vector<std::string>{} : ValuesOf(Objects.front(), 3);
}

// A picture-only image of W x H pixels in the model layout.
TqdDXFImageEnt* PlacePicture(TqdCADImage& Image, int32_t W, int32_t H) {
  // A picture-only image backed by a 24-bit bitmap of W x H pixels. A W of 0 makes a picture
  // without pixels.
  auto Pic = std::make_unique<TqdDXFImageEnt>();
  TBitmap Bitmap(W, H, pf24bit);
  Pic->SetPictureGraphic(&Bitmap);
  Pic->SetImageSize(TFPoint{double(W), double(H), 0});
  return test::Place(Image, std::move(Pic));
}

TEST(DXFObjects, DefaultsOfADrawingWithoutStylesLayoutsOrPictures) {
  auto Image = test::NewImage();
  struct TCase {
    uint8_t Version;
    std::vector<std::string> Root;
  };
  // The root entries every version from AC1012 on writes for an empty drawing, compared in this
  // order. ACAD_LAYOUT follows from AC1015 on.
  const std::vector<std::string> Always{"ACAD_GROUP", "ACAD_MATERIAL", "ACAD_WIPEOUT_VARS", "ACAD_MLINESTYLE"};
  std::vector<std::string> WithLayouts = Always;
  WithLayouts.push_back("ACAD_LAYOUT");
  const TCase Cases[] = {{acR13, Always}, {acR14, Always}, {acR2000, WithLayouts}, {acR2010, WithLayouts}};
  for (const TCase& C : Cases) {
    const TDXFGroupFile F = Save(*Image, C.Version);
    // Cast to int so the version prints as a number, not a character.
    EXPECT_EQ(RootEntries(F), C.Root) << int(C.Version);
    const std::vector<TDXFRecord> Objects = F.Records("OBJECTS");
    // Exactly one multiline style, STANDARD, of two elements at +-0.5.
    const std::vector<TDXFRecord> Styles = Named(Objects, "MLINESTYLE");
    ASSERT_EQ(Styles.size(), 1u);
    EXPECT_EQ(test::ValueOf(Styles[0], 2), "STANDARD");
    // Two elements, at offsets 0.5 and then -0.5.
    EXPECT_EQ(ValuesOf(Styles[0], 49), (std::vector<std::string>{"0.5", "-0.5"}));
    // An empty drawing has one layout from AC1015 on, and none before.
    EXPECT_EQ(Named(Objects, "LAYOUT").size(), C.Version >= acR2000 ? 1u : 0u);
    // The root has owner 0, every other object its dictionary.
    EXPECT_EQ(test::ValueOf(Objects.front(), 330), "0");
    const std::string Root = test::ValueOf(Objects.front(), 5);
    for (const TDXFRecord& R : Objects)
      if (R.front().Value == "DICTIONARY" && &R != &Objects.front()) {
        EXPECT_EQ(test::ValueOf(R, 330), Root);
      }
    // at(0) throws if no WIPEOUTVARIABLES was written. Its flag 70 is "1" by default and "0" once
    // the frames are hidden.
    EXPECT_EQ(test::ValueOf(Named(Objects, "WIPEOUTVARIABLES").at(0), 70), "1");
  }
  Image->GetConverter()->SetHideWipeoutFrames(true);
  EXPECT_EQ(test::ValueOf(Named(Save(*Image, acR2000).Records("OBJECTS"), "WIPEOUTVARIABLES").at(0), 70), "0");
}

TEST(DXFObjects, LayoutsGetOneHandleEachInTheirEntryRecordAndBlockRecord) {
  // The default layouts of a drawing built in code were never registered.
  auto Image = test::NewImage();
  // Adds a paper-space layout, so the file needs two LAYOUT objects, each with a block record.
  TqdDXFConverter* Doc = Image->GetConverter();
  auto Sheet = std::make_unique<TqdDXFLayout>();
  Sheet->SetName("Sheet");
  Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  Doc->AppendLayout(Sheet.release());
  // Handle 0 marks a layout the document never registered.
  ASSERT_EQ(Doc->GetLayout(0)->GetHandle(), 0u);
  const TDXFGroupFile F = Save(*Image, acR2000);
  const std::vector<TDXFRecord> Objects = F.Records("OBJECTS");
  std::vector<std::string> Entries;
  for (const TDXFRecord& R : Objects)
    if (R.front().Value == "DICTIONARY" && test::ValueOf(R, 3) == "Model") Entries = ValuesOf(R, 350);
  ASSERT_EQ(Doc->GetLayoutCount(), 2);
  const std::vector<TDXFRecord> Layouts = Named(Objects, "LAYOUT");
  ASSERT_EQ(Layouts.size(), 2u);
  ASSERT_EQ(Entries.size(), 2u);
  std::map<std::string, std::string> Records;  // handle -> name
  for (const TDXFRecord& R : F.Records("TABLES"))
    if (R.front().Value == "BLOCK_RECORD") Records[test::ValueOf(R, 5)] = test::ValueOf(R, 2);
  for (size_t I = 0; I < 2; ++I) {
    // The I-th dictionary entry is the handle of the I-th LAYOUT.
    EXPECT_EQ(test::ValueOf(Layouts[I], 5), Entries[I]);
    // The last 330 of a LAYOUT is its block record, whose name tells model space from paper space.
    EXPECT_EQ(Records[ValuesOf(Layouts[I], 330).back()], I == 0 ? "*MODEL_SPACE" : "*PAPER_SPACE");
  }
  // The file's handles are given during the save only; the document's layouts keep handle 0.
  EXPECT_EQ(Doc->GetLayout(0)->GetHandle(), 0u);
  EXPECT_EQ(Doc->GetLayout(1)->GetHandle(), 0u);
}

TEST(DXFObjects, ImageDefinitionsWithoutPixelsAndRasterVariablesWithoutObject) {
  auto Image = test::NewImage();
  // The third argument leaves the RASTERVARIABLES object out.
  test::BuildObjects(*Image, "", false);  // ACAD_IMAGE_VARS, but no RASTERVARIABLES
  auto Def = std::make_unique<TqdDXFImageDef>();
  Def->SetFileName("/nonexistent/empty.bmp");
  TqdDXFImageDef* Raw = Def.get();
  Image->GetConverter()->Loads(Raw);
  // The table receives the definition as an owning pointer, and Raw still points at it.
  Image->GetConverter()->GetTable(tiImageDefs)->AddEntity(std::unique_ptr<TqdDXFEntity>(Def.release()));
  const TDXFGroupFile F = Save(*Image, acR2000);
  const std::vector<std::string> Root = RootEntries(F);
  // Without a RASTERVARIABLES object, ACAD_IMAGE_VARS is left out of the root.
  EXPECT_EQ(std::count(Root.begin(), Root.end(), "ACAD_IMAGE_VARS"), 0);
  EXPECT_EQ(Root.front(), "ACAD_IMAGE_DICT");
  const std::vector<TDXFRecord> Defs = Named(F.Records("OBJECTS"), "IMAGEDEF");
  ASSERT_EQ(Defs.size(), 1u);
  EXPECT_EQ(test::ValueOf(Defs[0], 1), "/nonexistent/empty.bmp");
  // Without pixels, the size (10, 20) and the pixel size (11, 21) are all "0".
  for (int32_t Code : {10, 20, 11, 21}) EXPECT_EQ(test::ValueOf(Defs[0], Code), "0") << Code;
  EXPECT_EQ(Named(F.Records("OBJECTS"), "RASTERVARIABLES").size(), 0u);
}

// The OLEFRAME variable: the document's value, or 0 in the file when a
// picture became OLE frames; never changed in the document.
TEST(DXFObjects, OleFrameVariableGoesToTheFileOnly) {
  struct TCase {
    const char* DocumentValue;  // "" none
    bool Picture;
    const char* FileValue;      // nullptr: no variable
  };
  // No value and no picture: no variable. A picture: "0". Value "2" alone: "2". Value "2" with a
  // picture: "0".
  const TCase Cases[] = {{"", false, nullptr}, {"", true, "0"}, {"2", false, "2"}, {"2", true, "0"}};
  for (const TCase& C : Cases) {
    auto Image = test::NewImage();
    // May return nullptr, which the check at the end allows for.
    test::TTestDictionaryVar* Var = test::BuildObjects(*Image, C.DocumentValue);
    if (C.Picture) {
      PlacePicture(*Image, 16, 8);
    }
    TqdCADtoDXF Writer(Image.get());
    Writer.SetVersion(acR2004);
    TMemoryStream First, Second;
    Writer.SaveToStream(First);
    Writer.SaveToStream(Second);
    const std::string Bytes(reinterpret_cast<const char*>(First.Memory()), First.GetSize());
    // Two saves by the same writer must give the same bytes, so the first save leaves nothing
    // behind that changes the second.
    EXPECT_EQ(Bytes, std::string(reinterpret_cast<const char*>(Second.Memory()), Second.GetSize()));
    const TDXFGroupFile F(Bytes);
    const std::vector<TDXFRecord> Vars = Named(F.Records("OBJECTS"), "DICTIONARYVAR");
    std::set<std::string> Classes;
    for (const TDXFRecord& R : F.Records("CLASSES")) Classes.insert(test::ValueOf(R, 1));
    const std::string What = std::string(C.DocumentValue) + (C.Picture ? " picture" : "");
    if (C.FileValue == nullptr) {
      EXPECT_TRUE(Vars.empty()) << What;
    } else {
      ASSERT_EQ(Vars.size(), 1u) << What;
      EXPECT_EQ(test::ValueOf(Vars[0], 1), C.FileValue) << What;
      // The class row is in the same file, from the first save on.
      EXPECT_EQ(Classes.count("DICTIONARYVAR"), 1u) << What;
    }
    // The document's own value must come through the saves unchanged.
    if (Var != nullptr) {
      EXPECT_EQ(Var->Value, C.DocumentValue) << What;
    }
  }
}

// ---------------------------------------------------------------- records

TEST(DXFHatches, GradientColourByVersionAndUserPatternsInAnyCase) {
  auto Image = test::NewImage();
  // Places the fill kinds without the picture frames of the suite's drawing.
  const test::TFillKinds K = test::BuildFillKinds(*Image, false);
  // Kept to show the saves do not change the gradient's colour.
  const TqdColorCAD Own = K.Gradient->GetColorCAD();
  for (uint8_t V : {acR2000, acR2004}) {
    const TDXFGroupFile F = Save(*Image, V);
    TDXFRecord G;
    for (const TDXFRecord& R : F.Records("ENTITIES"))
      if (test::ValueOf(R, 5) == Hex(K.Gradient->GetHandle())) G = R;
    ASSERT_FALSE(G.empty());
    if (V == acR2000) {
      // At AC1015 the hatch carries the first gradient colour as true colour 420 (0xFF0000 is
      // 16711680) and no 450 gradient groups.
      EXPECT_EQ(test::ValueOf(G, 420), std::to_string(0xFF0000)) << "the first gradient colour";
      EXPECT_TRUE(ValuesOf(G, 450).empty());
    } else {
      // From AC1018 on the gradient is written: colour 5, both colours in 421 and the name in 470.
      EXPECT_EQ(test::ValueOf(G, 62), "5");
      EXPECT_EQ(ValuesOf(G, 421), (std::vector<std::string>{std::to_string(0xFF0000), std::to_string(0x0000FF)}));
      EXPECT_EQ(test::ValueOf(G, 470), "CYLINDER");
    }
  }
  EXPECT_EQ(K.Gradient->GetColorCAD(), Own);
  struct TCase {
    const char* Name;
    const char* Type;
  };
  // Any letter case of "user" gives pattern type 0. "USERS" differs by one letter and gives 1.
  for (const TCase& C : {TCase{"user", "0"}, TCase{"USER", "0"}, TCase{"User", "0"}, TCase{"ANSI31", "1"},
                         TCase{"USERS", "1"}}) {
    // The name is changed between saves, so each save must read the current name.
    K.User->SetPatternName(C.Name);
    TDXFRecord H;
    for (const TDXFRecord& R : Save(*Image, acR2000).Records("ENTITIES"))
      if (test::ValueOf(R, 5) == Hex(K.User->GetHandle())) H = R;
    EXPECT_EQ(test::ValueOf(H, 76), C.Type) << C.Name;
  }
}

TEST(DXFOle, DataNotAWholeNumberOfLinesEndsWithAShorterLine) {
  // 96 bytes plus the 128-byte header make 224, seven full lines. 100 make 228, eight lines with 8
  // hex digits in the last. 1 makes 129, five lines with 2 digits in the last.
  for (size_t Size : {size_t(96), size_t(100), size_t(1)}) {
    auto Image = test::NewImage();
    auto Ole = std::make_unique<TqdDXFOle2Frame>();
    Ole->SetOleData(std::string(Size, '\xAB'));
    test::Place(*Image, std::move(Ole));
    const TDXFRecord R = Named(Save(*Image, acR2000).Records("ENTITIES"), "OLE2FRAME").at(0);
    // Group 90 counts the header together with the data.
    EXPECT_EQ(test::ValueOf(R, 90), std::to_string(Size + 128));
    const std::vector<std::string> Lines = ValuesOf(R, 310);
    // Rounds up to whole 32-byte lines; for example (100 + 128 + 31) / 32 = 8.
    ASSERT_EQ(Lines.size(), (Size + 128 + 31) / 32) << Size;
    size_t Bytes = 0;
    for (size_t I = 0; I < Lines.size(); ++I) {
      // Every line but the last holds exactly 32 bytes, that is 64 hex digits.
      if (I + 1 < Lines.size()) {
        EXPECT_EQ(Lines[I].size(), 64u);
      }
      Bytes += Lines[I].size() / 2;
    }
    EXPECT_EQ(Bytes, Size + 128);
    // The data is all 0xAB, so the last line ends with its byte in upper-case hex.
    EXPECT_EQ(Lines.back().substr(Lines.back().size() - 2), "AB");
    EXPECT_EQ(test::ValueOf(R, 1), "OLE");
  }
}

TEST(DXFTables, CellsStyleAndBlockReferencesOfATableWithStyle) {
  auto Image = test::NewImage();
  const test::TFillKinds K = test::BuildFillKinds(*Image, false);
  const TDXFGroupFile F = Save(*Image, acR2004);
  const TDXFRecord T = Named(F.Records("ENTITIES"), "ACAD_TABLE").at(0);
  // 91 is the row count and 92 the column count.
  EXPECT_EQ(test::ValueOf(T, 91), "3");
  EXPECT_EQ(test::ValueOf(T, 92), "2");
  // 141 holds the row heights and 142 the column widths.
  EXPECT_EQ(ValuesOf(T, 141), (std::vector<std::string>{"6", "7", "8"}));
  EXPECT_EQ(ValuesOf(T, 142), (std::vector<std::string>{"20", "25"}));
  // The cell texts, row by row.
  EXPECT_EQ(ValuesOf(T, 1), (std::vector<std::string>{"r0c0", "r0c1", "r1c0", "r1c1", "r2c0", "r2c1"}));
  const TDXFRecord Style = Named(F.Records("OBJECTS"), "TABLESTYLE").at(0);
  // 342 names the TABLESTYLE object's handle.
  EXPECT_EQ(test::ValueOf(T, 342), test::ValueOf(Style, 5));
  std::string Record;
  for (const TDXFRecord& R : F.Records("TABLES"))
    if (R.front().Value == "BLOCK_RECORD" && test::ValueOf(R, 2) == test::ValueOf(T, 2)) Record = test::ValueOf(R, 5);
  // 343 names the block record of the table's block, whose name is in the table's group 2.
  EXPECT_EQ(test::ValueOf(T, 343), Record);
  // The table without style is a block reference of its own block.
  size_t Inserts = 0;
  // The plain table is written as an INSERT that carries the table's own handle.
  for (const TDXFRecord& R : Named(F.Records("ENTITIES"), "INSERT"))
    Inserts += test::ValueOf(R, 5) == Hex(K.PlainTable->GetHandle()) ? 1 : 0;
  EXPECT_EQ(Inserts, 1u);
}

// Flat kinds: counts that run past the lists write what fits.
TEST(DXFFlat, RunsAndGroupsStopAtTheEndOfTheirLists) {
  struct TCase {
    bool Hatch;
    int32_t Points;
    std::vector<int32_t> Counts;
    uint8_t Version;
    std::map<std::string, int32_t> Records;
    // Each group's boundary count, or each run's vertex count, in file order.
    std::vector<std::string> PointCounts;  // 90 of LWPOLYLINE, 93 of HATCH
  };
  // A run of two points writes a LINE, five points an LWPOLYLINE, and a single point nothing. For
  // hatches, a count of boundaries is followed by that many point counts, and a boundary count of
  // 0 ends the list. With five points, {3,4,4,4} gets 4, 1 and 0 points. {2,4,3,1,3,0} over ten
  // points makes two hatches: 4 and 3, then 3.
  const TCase Cases[] = {
      {false, 8, {1, 2, 5}, acR2000, {{"LINE", 1}, {"LWPOLYLINE", 1}}, {"5"}},
      {false, 8, {1, 2, 5}, acR12, {{"LINE", 1}, {"POLYLINE", 1}, {"VERTEX", 5}, {"SEQEND", 1}}, {}},
      {false, 4, {3, 50}, acR2000, {{"LWPOLYLINE", 1}}, {"3"}},   // the second run has one point left
      {false, 4, {2, -7, 1000000}, acR2000, {{"LINE", 2}}, {}},    // a negative run takes nothing
      {false, 0, {5}, acR2000, {}, {}},
      {true, 10, {2, 4, 3, 1, 3, 0}, acR2000, {{"HATCH", 2}}, {"4", "3", "3"}},
      {true, 10, {0, 2, 4, 3}, acR2000, {}, {}},                   // starts with 0: nothing
      {true, 5, {3, 4, 4, 4}, acR2000, {{"HATCH", 1}}, {"4", "1", "0"}},
      {true, 5, {9, 2}, acR2000, {{"HATCH", 1}}, {"2"}},           // nine boundaries announced, one listed
  };
  for (const TCase& C : Cases) {
    auto Image = test::NewImage();
    auto Flat = std::make_unique<test::TTestFlatPoly>(C.Hatch);
    for (int32_t I = 0; I < C.Points; ++I) Flat->AddPoint(I, I * I);
    Flat->Flat.Counts = C.Counts;
    test::Place(*Image, std::move(Flat));
    const TDXFGroupFile F = Save(*Image, C.Version);
    std::map<std::string, int32_t> Counts = F.EntityCounts();
    // The whole map is compared, so no other record may appear.
    EXPECT_EQ(Counts, C.Records) << C.Hatch << " " << C.Points;
    std::vector<std::string> PointCounts;
    for (const TDXFRecord& R : F.Records("ENTITIES"))
      for (const std::string& V : ValuesOf(R, C.Hatch ? 93 : 90)) PointCounts.push_back(V);
    EXPECT_EQ(PointCounts, C.PointCounts) << C.Hatch << " " << C.Points;
    // Every record of one entity has a handle of its own.
    const std::vector<uint64_t> Handles = F.Handles();
    // A flat entity written as several records must give each record a handle of its own.
    EXPECT_EQ(std::set<uint64_t>(Handles.begin(), Handles.end()).size(), Handles.size());
  }
}

TEST(DXFSave, FillKindsLeaveTheDocumentAsItWasAndRepeatTheirBytes) {
  auto Image = test::NewImage();
  test::BuildFillKinds(*Image, false);
  test::TTestDictionaryVar* Var = test::BuildObjects(*Image, "5");
  TqdDXFConverter* Doc = Image->GetConverter();
  // The seed must not move, so a save takes no handles from the document.
  const uint64_t Seed = Doc->GetHandleSeed();
  std::vector<TqdColorCAD> Colors;
  for (TqdDXFEntity* E : Doc->GetLayout(0)->GetBlock()->GetItems()) Colors.push_back(E->GetColorCAD());
  // Checks the seed, the variable and the colour of each model entity against the values recorded
  // before the first save.
  auto Unchanged = [&](const std::string& What) {
    EXPECT_EQ(Doc->GetHandleSeed(), Seed) << What;
    EXPECT_EQ(Var->Value, "5") << What;
    size_t I = 0;
    for (TqdDXFEntity* E : Doc->GetLayout(0)->GetBlock()->GetItems()) EXPECT_EQ(E->GetColorCAD(), Colors[I++]) << What;
  };
  for (uint8_t V : {acR2000, acR2010}) {
    TqdCADtoDXF Writer(Image.get());
    Writer.SetVersion(V);
    TMemoryStream First, Second;
    Writer.SaveToStream(First);
    Unchanged("first save");
    // A stream that refuses part-way: the document is as it was.
    class TFull : public TMemoryStream {
    public:
      // Accepts bytes only up to 20000 in total and returns the shorter count. At size 19990, for
      // example, a write of 50 takes 10. The writer must turn this into EWriteError.
      int64_t Write(const void* B, int64_t N) override {
        return TMemoryStream::Write(B, std::min<int64_t>(N, std::max<int64_t>(0, 20000 - GetSize())));
      }
    } Full;
    EXPECT_THROW(Writer.SaveToStream(Full), EWriteError);
    Unchanged("failed save");
    // After the failed save, a new save must give exactly the bytes of the first.
    Writer.SaveToStream(Second);
    ASSERT_EQ(First.GetSize(), Second.GetSize());
    EXPECT_EQ(std::memcmp(First.Memory(), Second.Memory(), static_cast<size_t>(First.GetSize())), 0);
  }
}


// A multiline names its style, which OBJECTS now holds; ezdxf finds it.
TEST(DXFMLine, StyleReferenceNamesTheWrittenStyle) {
  auto Image = test::NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  // The cast returns nullptr if the table item is not a multiline style.
  auto* Style = dynamic_cast<TqdMLineStyle*>(Doc->FindOrAddTableItem("SAMPLE", tiMLineStyles));
  ASSERT_NE(Style, nullptr);
  Style->AddEntry(TqdColorCAD{0, 1, {}}, nullptr, 1.0);
  // The second element uses the first line type, if the table has one.
  Style->AddEntry(TqdColorCAD{0, 3, {}}, Doc->GetTable(tiLTypes)->GetCount() > 0
                                             ? dynamic_cast<TqdDXFLineType*>(Doc->GetTable(tiLTypes)->GetEntity(0))
                                             : nullptr,
                  -1.0);
  auto M = std::make_unique<TqdCADMLine>();
  M->SetStyle(Style);
  M->SetJustification(TqdCADMLine::JustZero);
  M->GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {10, 5, 0}, {20, 0, 0}});
  test::Place(*Image, std::move(M));
  for (uint8_t V : {acR13, acR2000, acR2010}) {
    // One file per version, so each ezdxf run reads its own.
    const std::string Path = test::OutputFolder() + "/mline_" + std::to_string(V) + ".dxf";
    const std::string Bytes = test::SaveDXF(*Image, V);
    test::WriteFile(Path, Bytes);
    const TDXFGroupFile F(Bytes);
    const TDXFRecord Line = Named(F.Records("ENTITIES"), "MLINE").at(0);
    const std::vector<TDXFRecord> Styles = Named(F.Records("OBJECTS"), "MLINESTYLE");
    ASSERT_EQ(Styles.size(), 1u);
    // The multiline's 340 names the handle of the only MLINESTYLE written.
    EXPECT_EQ(test::ValueOf(Line, 340), test::ValueOf(Styles[0], 5));
    // Only SAMPLE is written here, with its offsets 1 and -1.
    EXPECT_EQ(ValuesOf(Styles[0], 49), (std::vector<std::string>{"1", "-1"}));
    int Status = 0;
    const auto Out = test::RunPython(test::EzdxfScript(R"PY(
from ezdxf import recover
doc, auditor = recover.readfile(')PY" + Path + R"PY(')
report = doc.audit()
for e in list(auditor.errors) + list(auditor.fixes) + list(report.errors) + list(report.fixes):
    print('  ', e.code, e.message)
m = doc.modelspace().query('MLINE')[0]
print('style', m.style.dxf.name, len(m.style.elements), len(m.vertices))
)PY"),
                                     &Status);
    // A skip inside the loop ends the test at the first version that needs python3.
    if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
    ASSERT_EQ(Status, 0) << *Out;
    // The style name, its two elements and the three vertices.
    EXPECT_EQ(*Out, "style SAMPLE 2 3\n") << int(V);
  }
}


// A multiline without style names "STANDARD" and the handle of the
// MLINESTYLE of that name the file holds: the default one the writer adds
// (the document has no styles, or none of that name) or the document's.
// Files before AC1012 have no multilines: a styled one is written as the
// polylines it draws.  ezdxf's auditor changes nothing in any of them.
TEST(DXFMLine, AMultilineWithoutStyleNamesTheStandardStyle) {
  struct TCase {
    const char* Name;
    const char* DocumentStyle;  // "" none
  };
  for (const TCase& C : {TCase{"no styles", ""}, TCase{"another style", "SAMPLE"}, TCase{"its own", "Standard"}}) {
    SCOPED_TRACE(C.Name);
    auto Image = test::NewImage();
    TqdDXFConverter* Doc = Image->GetConverter();
    TqdMLineStyle* Style = nullptr;
    // An empty name means the document gets no style.
    if (*C.DocumentStyle != '\0') {
      Style = dynamic_cast<TqdMLineStyle*>(Doc->FindOrAddTableItem(C.DocumentStyle, tiMLineStyles));
      ASSERT_NE(Style, nullptr);
      Style->AddEntry(TqdColorCAD{0, 1, {}}, nullptr, 1.0);
      Style->AddEntry(TqdColorCAD{0, 3, {}}, nullptr, -1.0);
    }
    // Places an unstyled multiline, then a styled one when the document has a style.
    for (TqdMLineStyle* S : {static_cast<TqdMLineStyle*>(nullptr), Style}) {
      auto M = std::make_unique<TqdCADMLine>();
      M->SetStyle(S);
      M->GenerateVertices(std::vector<TFPoint>{{0, 0, 0}, {10, 5, 0}, {20, 0, 0}});
      test::Place(*Image, std::move(M));
      if (Style == nullptr) break;
    }
    for (uint8_t V : {acR12, acR13, acR2000}) {
      SCOPED_TRACE(int(V));
      const std::string Path = test::OutputFolder() + "/mline_standard_" + std::to_string(V) + ".dxf";
      const std::string Bytes = test::SaveDXF(*Image, V);
      test::WriteFile(Path, Bytes);
      const TDXFGroupFile F(Bytes);
      std::string Standard;
      // Finds STANDARD in any case, so the document's "Standard" counts.
      for (const TDXFRecord& R : Named(F.Records("OBJECTS"), "MLINESTYLE"))
        if (UpperAscii(test::ValueOf(R, 2)) == "STANDARD") Standard = test::ValueOf(R, 5);
      const std::vector<TDXFRecord> Lines = Named(F.Records("ENTITIES"), "MLINE");
      // AC1009 has no multilines. The styled one becomes one POLYLINE per element, and the
      // unstyled one writes nothing.
      if (V < acR13) {
        EXPECT_TRUE(Lines.empty());
        // The styled multiline's two elements.
        EXPECT_EQ(Named(F.Records("ENTITIES"), "POLYLINE").size(), Style != nullptr ? 2u : 0u);
      } else {
        ASSERT_FALSE(Lines.empty());
        ASSERT_FALSE(Standard.empty());
        // Group 2 is "STANDARD" in upper case even when the document's style is "Standard".
        EXPECT_EQ(test::ValueOf(Lines[0], 2), "STANDARD");
        EXPECT_EQ(test::ValueOf(Lines[0], 340), Standard);
      }
      int Status = 0;
      // The multiline without style holds no element parameters (it draws
      // nothing here): ezdxf's auditor rebuilds its geometry from the
      // style (215), the only change it may make.
      const auto Out = test::RunPython(test::EzdxfScript("doc = ezdxf.readfile('" + Path + R"PY(')
bare = ['MLINE(#%s)' % m.dxf.handle for m in doc.modelspace().query('MLINE') if m.dxf.style_element_count == 0]
report = doc.audit()
for e in list(report.errors) + list(report.fixes):
    if e.code != 215 or not any(b in e.message for b in bare):
        print('  ', e.code, e.message)
print('styles', sorted(m.style.dxf.name.upper() for m in doc.modelspace().query('MLINE')))
)PY"),
                                       &Status);
      if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
      ASSERT_EQ(Status, 0) << *Out;
      // ezdxf's names are upper-cased and sorted, so the "its own" case expects "['STANDARD',
      // 'STANDARD']".
      const std::string Styles = V < acR13 ? "[]" : Style == nullptr ? "['STANDARD']"
                                                                      : "['" + UpperAscii(C.DocumentStyle) + "', 'STANDARD']";
      EXPECT_EQ(*Out, "styles " + Styles + "\n");
    }
  }
}

// A picture without pixels is no picture: no frame, no OLEFRAME variable,
// nothing that is not a finite number.
TEST(DXFImages, APictureWithoutPixelsWritesNoFrame) {
  auto Image = test::NewImage();
  // Zero pixels wide, eight high.
  PlacePicture(*Image, 0, 8);
  const std::string Bytes = test::SaveDXF(*Image, acR2000);
  const TDXFGroupFile F(Bytes);
  EXPECT_EQ(F.EntityCounts().count("OLE2FRAME"), 0u);
  EXPECT_TRUE(Named(F.Records("OBJECTS"), "DICTIONARYVAR").empty());
  // Searches the raw bytes, so a non-finite value anywhere in the file is caught.
  for (const char* Bad : {"inf", "nan", "INF", "NAN"}) EXPECT_EQ(Bytes.find(Bad), std::string::npos) << Bad;
}


// What a save found out about pictures is not carried into the next save
// of the same writer.
TEST(DXFObjects, AnOleFrameVariableOfOneSaveIsNotTheNextOnes) {
  auto Image = test::NewImage();
  TqdDXFImageEnt* Placed = PlacePicture(*Image, 16, 8);
  TqdCADtoDXF Writer(Image.get());
  Writer.SetVersion(acR2000);
  // Each call saves again with the same writer and parses the result.
  auto Save = [&Writer] {
    TMemoryStream S;
    Writer.SaveToStream(S);
    return TDXFGroupFile(std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.GetSize())));
  };
  auto HasClass = [](const TDXFGroupFile& F) {
    for (const TDXFRecord& R : F.Records("CLASSES"))
      if (test::ValueOf(R, 1) == "DICTIONARYVAR") return true;
    return false;
  };
  const TDXFGroupFile With = Save();
  EXPECT_EQ(Named(With.Records("OBJECTS"), "DICTIONARYVAR").size(), 1u);
  EXPECT_TRUE(HasClass(With));
  TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
  const int32_t Index = Model->IndexOfEntity(Placed);
  ASSERT_GE(Index, 0);
  // DeleteEntity returns the removed entity, which the test then deletes.
  delete Model->DeleteEntity(Index);
  // The second save has no picture, so neither the variable nor its class may remain from the
  // first.
  const TDXFGroupFile Without = Save();
  EXPECT_TRUE(Named(Without.Records("OBJECTS"), "DICTIONARYVAR").empty());
  EXPECT_FALSE(HasClass(Without));
}

}  // namespace
}  // namespace qd
