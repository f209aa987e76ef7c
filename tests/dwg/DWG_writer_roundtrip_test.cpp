// Every test drawing our reader opens, saved as an R2000 file and read
// back: the document comparison of the test support finds what it held
// (kinds written otherwise by design expected), every written file passes
// the strict checks of the test support, and a second round changes
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_text.h"
#include "document/qdLines.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer.h"
#include "export/CADtoDXF.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"
#include "foundation/qdFunction_colors.h"
#include "platform/Exception.h"
#include "platform/support/LibreCADCheck.h"
#include "platform/support/PeerReaders.h"
#include "platform/support/PythonTestSupport.h"

namespace qd {
namespace {

using test::LoadDWGBytes;
using test::SaveAsR2000;

void ExpectNone(const std::vector<std::string>& Problems, const char* What) {
  for (std::size_t I = 0; I < Problems.size() && I < 8; ++I) ADD_FAILURE() << What << ": " << Problems[I];
  EXPECT_TRUE(Problems.empty()) << What << ": " << Problems.size() << " problems";
}

class DWGRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(DWGRoundTrip, ComesBackAsItWasAndASecondRoundChangesNothing) {
  if (test::IsUnreadTestDrawing(GetParam())) {
    EXPECT_THROW(LoadDWGBytes(test::ReadDWGTestFile(GetParam())), std::exception);
    GTEST_SKIP() << "our reader does not read its release";
  }
  const std::unique_ptr<TqdDWGImage> Source = LoadDWGBytes(test::ReadDWGTestFile(GetParam()));
  // Nothing in the drawing is broken: the load leaves no note.
  EXPECT_EQ(Source->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{});
  const std::vector<uint8_t> File = SaveAsR2000(*Source);
  ExpectNone(test::VerifyDWGFile(File), "CRCs and sentinels");
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
  const std::unique_ptr<TqdDWGImage> Back = LoadDWGBytes(File);
  EXPECT_EQ(Back->GetDWGConverter()->GetLoadNotes(), std::vector<std::string>{});
  ExpectNone(test::CompareDWGDocuments(*Source->GetConverter(), *Back->GetConverter()), "first round");
  const std::vector<uint8_t> Again = SaveAsR2000(*Back);
  // The objects the writer makes for a save (controls, dictionaries and
  // the like) take new handles above the seed each time; their number
  // stays.
  EXPECT_EQ(test::ReadDWGObjects(Again).size(), test::ReadDWGObjects(File).size());
  const std::unique_ptr<TqdDWGImage> Twice = LoadDWGBytes(Again);
  ExpectNone(test::CompareDWGDocuments(*Back->GetConverter(), *Twice->GetConverter()), "second round");
}

INSTANTIATE_TEST_SUITE_P(TestData, DWGRoundTrip, ::testing::ValuesIn(test::DWGTestDrawings()),
                         [](const ::testing::TestParamInfo<std::string>& I) {
                           std::string N = I.param;
                           for (char& C : N)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return N;
                         });

// ---------------------------------------------------------------- ground truth

// The properties the authoring program listed for the entity of a ".txt"
// beside a drawing: name -> value as printed (numbers in parentheses for
// points and lists, a list cut short ending in "...").
std::map<std::string, std::string> GroundTruth(const std::string& Name, std::string& Interface) {
  std::map<std::string, std::string> R;
  std::ifstream In(test::DWGTestPath(Name));
  std::string Line;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    if (Line.rfind("; IAcad", 0) == 0) Interface = Line.substr(2, Line.find(':') - 2);
    if (Line.rfind(";   ", 0) != 0) continue;
    const std::size_t Eq = Line.find(" = ");
    if (Eq == std::string::npos) continue;
    std::string Key = Line.substr(4, Eq - 4);
    if (const std::size_t RO = Key.find(" (RO)"); RO != std::string::npos) Key.resize(RO);
    std::string Value = Line.substr(Eq + 3);
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"') Value = Value.substr(1, Value.size() - 2);
    R[Key] = Value;
  }
  return R;
}

// The numbers of a listed value ("(1.5 -2 0.0 ...)", "8.2931", "1.0e-010").
std::vector<double> Numbers(const std::string& Value) {
  std::vector<double> V;
  std::istringstream In(Value[0] == '(' ? Value.substr(1, Value.find(')') - 1) : Value);
  std::string Word;
  while (In >> Word)
    if (Word != "...") V.push_back(std::strtod(Word.c_str(), nullptr));
  return V;
}

// The ground truth prints six significant digits.
void ExpectListed(const std::map<std::string, std::string>& Truth, const std::string& Key,
                  const std::vector<double>& Got, double Scale = 1.0) {
  const auto It = Truth.find(Key);
  ASSERT_NE(It, Truth.end()) << Key;
  const std::vector<double> Want = Numbers(It->second);
  ASSERT_FALSE(Want.empty()) << Key;
  // A list cut short gives its first values.
  ASSERT_GE(Got.size(), Want.size()) << Key;
  if (It->second.find("...") == std::string::npos) {
    EXPECT_EQ(Got.size(), Want.size()) << Key;
  }
  for (std::size_t I = 0; I < Want.size(); ++I)
    EXPECT_NEAR(Got[I] * Scale, Want[I], 1e-5 * std::max(1.0, std::fabs(Want[I]))) << Key << " " << I;
}

std::vector<double> Xyz(const TFPoint& P) { return {P.X, P.Y, P.Z}; }

template <class TList>
std::vector<double> Flat(const TList& L, bool WithZ) {
  std::vector<double> V;
  for (int32_t I = 0; I < L.GetCount(); ++I) {
    V.push_back(L.GetPoint(I).X);
    V.push_back(L.GetPoint(I).Y);
    if (WithZ) V.push_back(L.GetPoint(I).Z);
  }
  return V;
}

std::vector<double> Vertices(const TqdDXFPolyline& P, bool WithZ) {
  std::vector<double> V;
  for (int32_t I = 0; I < P.GetCount(); ++I) {
    const TFPoint Q = P.GetVertex(I)->GetPoint();
    V.push_back(Q.X);
    V.push_back(Q.Y);
    if (WithZ) V.push_back(Q.Z);
  }
  return V;
}

constexpr double DegToRad = 3.14159265358979323846 / 180.0;

// Each ".txt" of the 2000 folder checked on what its drawing's written
// file reads back as: the listed entity, found by its handle, on its layer
// with its kind's listed values.
TEST(DWGWriterGroundTruth, TheWrittenFilesOfThe2000FolderCarryTheListedValues) {
  std::vector<std::string> Names;
  for (const auto& F : std::filesystem::directory_iterator(test::DWGTestPath("2000")))
    if (F.path().extension() == ".txt") Names.push_back(F.path().stem().string());
  std::sort(Names.begin(), Names.end());
  ASSERT_GE(Names.size(), 12u);
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    std::string Interface;
    const auto Truth = GroundTruth("2000/" + Name + ".txt", Interface);
    ASSERT_NE(Truth.count("Handle"), 0u);
    const uint64_t Handle = std::stoull(Truth.at("Handle"), nullptr, 16);
    const std::unique_ptr<TqdDWGImage> Back =
        LoadDWGBytes(SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile("2000/" + Name + ".dwg"))));
    const TqdDXFEntity* E = nullptr;
    for (const TqdDXFEntity* X : Back->GetConverter()->GetLayout(0)->GetBlock()->GetItems())
      if (X->GetHandle() == Handle) E = X;
    ASSERT_NE(E, nullptr) << std::hex << Handle;
    ASSERT_NE(E->GetLayer(), nullptr);
    EXPECT_EQ(E->GetLayer()->GetName(), Truth.at("Layer"));
    if (Interface == "IAcadArc" || Interface == "IAcadCircle") {
      const auto* C = dynamic_cast<const TqdDXFCircle*>(E);
      ASSERT_NE(C, nullptr) << Interface;
      ExpectListed(Truth, "Center", Xyz(C->GetPoint()));
      ExpectListed(Truth, "Radius", {C->GetRadius()});
      if (const auto* A = dynamic_cast<const TqdDXFArc*>(E)) {
        ExpectListed(Truth, "StartAngle", {A->GetStartAngle()}, DegToRad);
        ExpectListed(Truth, "EndAngle", {A->GetEndAngle()}, DegToRad);
      }
    } else if (Interface == "IAcadEllipse") {
      const auto* El = dynamic_cast<const TqdDXFEllipse*>(E);
      ASSERT_NE(El, nullptr);
      ExpectListed(Truth, "Center", Xyz(El->GetPoint()));
      ExpectListed(Truth, "MajorAxis", Xyz(El->GetRadPt()));
      ExpectListed(Truth, "RadiusRatio", {El->GetRatio()});
      ExpectListed(Truth, "StartAngle", {El->GetStartAngle()}, DegToRad);
      ExpectListed(Truth, "EndAngle", {El->GetEndAngle()}, DegToRad);
    } else if (Interface == "IAcadLine") {
      const auto* L = dynamic_cast<const TqdDXFLine*>(E);
      ASSERT_NE(L, nullptr);
      ExpectListed(Truth, "StartPoint", Xyz(L->GetPoint()));
      ExpectListed(Truth, "EndPoint", Xyz(L->GetPoint1()));
    } else if (Interface == "IAcadPoint") {
      const auto* Pt = dynamic_cast<const TqdDXFPoint*>(E);
      ASSERT_NE(Pt, nullptr);
      ExpectListed(Truth, "Coordinates", Xyz(Pt->GetPoint()));
    } else if (Interface == "IAcadLWPolyline" || Interface == "IAcad3DPolyline") {
      const auto* L = dynamic_cast<const TqdDXFPolyline*>(E);
      ASSERT_NE(L, nullptr);
      ExpectListed(Truth, "Coordinates", Vertices(*L, Interface == "IAcad3DPolyline"));
      EXPECT_EQ(L->IsClosed(), Truth.at("Closed") != "0");
      if (Truth.count("Elevation") != 0) ExpectListed(Truth, "Elevation", {L->GetElevation()});
    } else if (Interface == "IAcadSpline") {
      const auto* S = dynamic_cast<const TqdDXFSpline*>(E);
      ASSERT_NE(S, nullptr);
      ExpectListed(Truth, "Degree2", {double(S->GetDegree())});
      ExpectListed(Truth, "FitPoints", Flat(S->GetFitPoints(), true));
    } else if (Interface == "IAcadMText") {
      const auto* M = dynamic_cast<const TqdDXFMText*>(E);
      ASSERT_NE(M, nullptr);
      ExpectListed(Truth, "InsertionPoint", Xyz(M->GetPoint()));
      ExpectListed(Truth, "Height", {M->GetHeight()});
      ExpectListed(Truth, "Width", {M->GetRefWidth()});
      EXPECT_EQ(M->GetText(), Truth.at("TextString"));
    } else if (Interface == "IAcadMLine") {
      const auto* M = dynamic_cast<const TqdCADMLine*>(E);
      ASSERT_NE(M, nullptr);
      std::vector<double> V;
      for (int32_t I = 0; I < M->GetCount(); ++I)
        for (double C : Xyz(M->GetVertex(I)->GetPosition())) V.push_back(C);
      ExpectListed(Truth, "Coordinates", V);
      ExpectListed(Truth, "MLineScale", {M->GetScale()});
      ExpectListed(Truth, "Justification", {double(M->GetJustification())});
    } else if (Interface == "IAcadHelix") {
      // The release keeps a helix as a proxy of its drawn path: the written
      // parts' first, a 3-D polyline, carries the helix's handle.  Its
      // points wind about the axis from the base radius to the top radius
      // and rise to the height.
      const auto* L = dynamic_cast<const TqdDXFPolyline*>(E);
      ASSERT_NE(L, nullptr) << E->GetEntType();
      ASSERT_GT(L->GetCount(), 10);
      const std::vector<double> Axis = Numbers(Truth.at("Position"));
      const double Base = Numbers(Truth.at("BaseRadius"))[0], Top = Numbers(Truth.at("TopRadius"))[0];
      const double Height = Numbers(Truth.at("Height"))[0];
      for (int32_t I = 0; I < L->GetCount(); ++I) {
        const TFPoint Q = L->GetVertex(I)->GetPoint();
        const double R = std::hypot(Q.X - Axis[0], Q.Y - Axis[1]);
        EXPECT_GE(R, Base - 1e-3) << I;
        EXPECT_LE(R, Top + 1e-3) << I;
        EXPECT_GE(Q.Z, Axis[2] - 1e-3) << I;
        EXPECT_LE(Q.Z, Axis[2] + Height + 1e-3) << I;
      }
      EXPECT_NEAR(std::hypot(L->GetVertex(0)->GetPoint().X - Axis[0], L->GetVertex(0)->GetPoint().Y - Axis[1]), Base,
                  1e-4);
    } else {
      ADD_FAILURE() << "no check for " << Interface;
    }
  }
}

// The numbers our document gives an entity, in the order the ezdxf script
// below lists its DXF twin's (empty for kinds it does not list).
std::vector<double> DxfNumbers(const TqdDXFEntity* E) {
  std::vector<double> V;
  const auto Add = [&V](const TFPoint& P) { V.insert(V.end(), {P.X, P.Y, P.Z}); };
  switch (E->GetEntType() & 0x7F) {
    case cePoint:
      Add(static_cast<const TqdDXFPoint*>(E)->GetPoint());
      break;
    case ceLine:
      Add(static_cast<const TqdDXFLine*>(E)->GetPoint());
      Add(static_cast<const TqdDXFLine*>(E)->GetPoint1());
      break;
    case ceArc:
    case ceCircle: {
      const auto* C = static_cast<const TqdDXFCircle*>(E);
      Add(C->GetPoint());
      V.push_back(C->GetRadius());
      if (const auto* A = dynamic_cast<const TqdDXFArc*>(E)) V.insert(V.end(), {A->GetStartAngle(), A->GetEndAngle()});
      break;
    }
    case ceSolid:
    case ceTrace: {
      const auto* S = static_cast<const TqdDXFSolid*>(E);
      for (const TFPoint& P : {S->GetPoint(), S->GetPoint1(), S->GetPoint2(), S->GetPoint3()}) Add(P);
      break;
    }
    case ceText:
    case ceAttdef:
    case ceShape: {
      // An aligned text (3) takes the height that fits its two points
      // when loaded: the file's height is not kept.
      const auto* T = static_cast<const TqdDXFText*>(E);
      Add(T->GetPoint());
      if (T->GetHAlign() != 3) V.push_back(T->GetHeight());
      V.push_back(T->GetRotation());
      break;
    }
    case ceInsert: {
      const auto* I = static_cast<const TqdDXFInsert*>(E);
      Add(I->GetPoint());
      Add(I->GetScale());
      V.push_back(I->GetAngle());
      break;
    }
    case ceLWPolyline: {
      const auto* P = static_cast<const TqdDXFPolyline*>(E);
      for (int32_t I = 0; I < P->GetCount(); ++I)
        V.insert(V.end(), {P->GetVertex(I)->GetPoint().X, P->GetVertex(I)->GetPoint().Y, P->GetVertex(I)->GetBulge()});
      V.push_back(P->IsClosed() ? 1 : 0);
      break;
    }
    case ceDimension: {
      const auto* D = static_cast<const TqdDXFDimension*>(E);
      for (const TFPoint& P : {D->GetDefPoint(), D->GetMiddlePoint(), D->GetLinDefPoint1(), D->GetLinDefPoint2()}) Add(P);
      V.push_back(D->GetDimType());
      break;
    }
    default:
      break;
  }
  return V;
}

// The DXF file the authoring program wrote beside entities-2d.dwg, read by
// ezdxf: each model-space entity of its written file, found by handle, has
// the DXF twin's kind, layer and numbers.
TEST(DWGWriterGroundTruth, TheWrittenEntities2DMatchesItsDxfTwinReadByEzdxf) {
  const std::string Script = test::EzdxfScript(
      "d = ezdxf.readfile('" + test::DWGTestPath("2000/entities-2d.dxf") +
      "')\n"
      "def p(v): return [v[0], v[1], v[2] if len(v) > 2 else 0.0]\n"
      "for e in d.modelspace():\n"
      "    t = e.dxftype(); x = e.dxf\n"
      "    if t == 'POINT': v = p(x.location)\n"
      "    elif t == 'LINE': v = p(x.start) + p(x.end)\n"
      "    elif t == 'CIRCLE': v = p(x.center) + [x.radius]\n"
      "    elif t == 'ARC': v = p(x.center) + [x.radius, x.start_angle, x.end_angle]\n"
      "    elif t in ('SOLID', 'TRACE'): v = p(x.vtx0) + p(x.vtx1) + p(x.vtx2) + p(x.vtx3)\n"
      "    elif t in ('TEXT', 'ATTDEF'): v = p(x.insert) + ([] if x.halign == 3 else [x.height]) + [x.rotation]\n"
      "    elif t == 'SHAPE': v = p(x.insert) + [x.size, x.rotation]\n"
      "    elif t == 'INSERT': v = p(x.insert) + [x.xscale, x.yscale, x.zscale, x.rotation]\n"
      "    elif t == 'LWPOLYLINE': v = [c for q in e.get_points('xyb') for c in q] + [1.0 if e.closed else 0.0]\n"
      "    elif t == 'DIMENSION': v = p(x.defpoint) + p(x.text_midpoint) + p(x.defpoint2) + p(x.defpoint3) + "
      "[x.dimtype]\n"
      "    else: v = []\n"
      "    print(x.handle, t, x.layer, ' '.join(repr(float(c)) for c in v))\n");
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(Script, &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const std::unique_ptr<TqdDWGImage> Back =
      LoadDWGBytes(SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile("2000/entities-2d.dwg"))));
  std::map<uint64_t, const TqdDXFEntity*> ByHandle;
  for (const TqdDXFEntity* E : Back->GetConverter()->GetLayout(0)->GetBlock()->GetItems())
    ByHandle[E->GetHandle()] = E;
  const std::map<std::string, int32_t> Kinds{{"POINT", cePoint},   {"LINE", ceLine},       {"CIRCLE", ceCircle},
                                             {"ARC", ceArc},       {"SOLID", ceSolid},     {"TRACE", ceTrace},
                                             {"TEXT", ceText},     {"ATTDEF", ceAttdef},   {"SHAPE", ceShape},
                                             {"INSERT", ceInsert}, {"LWPOLYLINE", ceLWPolyline},
                                             {"DIMENSION", ceDimension}};
  std::istringstream In(*Out);
  std::string Line;
  int32_t Checked = 0;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Handle, Type, Layer;
    L >> Handle >> Type >> Layer;
    SCOPED_TRACE(Line);
    std::vector<double> Want;
    double X;
    while (L >> X) Want.push_back(X);
    const auto It = ByHandle.find(std::stoull(Handle, nullptr, 16));
    ASSERT_NE(It, ByHandle.end());
    const TqdDXFEntity* E = It->second;
    ASSERT_NE(Kinds.count(Type), 0u);
    EXPECT_EQ(E->GetEntType() & 0x7F, Kinds.at(Type));
    ASSERT_NE(E->GetLayer(), nullptr);
    EXPECT_EQ(E->GetLayer()->GetName(), Layer);
    const std::vector<double> Got = DxfNumbers(E);
    ASSERT_EQ(Got.size(), Want.size());
    for (std::size_t I = 0; I < Want.size(); ++I) EXPECT_NEAR(Got[I], Want[I], 1e-9 * std::max(1.0, std::fabs(Want[I]))) << I;
    ++Checked;
  }
  EXPECT_EQ(Checked, 13);
  // Nothing more in model space than its DXF twin holds.
  EXPECT_EQ(ByHandle.size(), 13u);
}

// Values named for example_2000.dwg, on its written file: the frozen,
// locked layer (0x75D), the "ISO-25" style's DIMLWD and the dimension
// types by handle.  (0x430, an ordinate dimension, stores flags 11, its
// text at the default place, and ordinate flags 1, X type: 64 | 32 | 6.)
TEST(DWGWriterGroundTruth, TheWrittenExample2000KeepsTheReadersNamedValues) {
  const std::unique_ptr<TqdDWGImage> Back =
      LoadDWGBytes(SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile("example_2000.dwg"))));
  TqdDXFConverter& Doc = *Back->GetConverter();
  std::map<uint64_t, int> Types;
  for (const TqdDXFEntity* E : Doc.GetLayout(0)->GetBlock()->GetItems())
    if (const auto* D = dynamic_cast<const TqdDXFDimension*>(E)) Types[E->GetHandle()] = D->GetDimType();
  std::vector<int> InOrder;
  for (const auto& [Handle, Type] : Types) InOrder.push_back(Type);
  EXPECT_EQ(InOrder, (std::vector<int>{33, 38, 102, 34, 38, 32, 32, 32, 32}));
  EXPECT_EQ(Types.begin()->first, 0x37Eu);
  const auto* Style = dynamic_cast<const TqdDXFDimensionStyle*>(Doc.GetTable(tiDimStyles)->FindEntByName("ISO-25"));
  ASSERT_NE(Style, nullptr);
  EXPECT_EQ(Style->GetDimLineWeight(), -2.0);
  // (Its stored word, 0x3F9, is checked by the table writer's tests.)
  std::vector<uint64_t> FrozenLocked;
  for (const TqdDXFEntity* E : Doc.GetTable(tiLayers)->GetItems())
    if (const auto* L = dynamic_cast<const TqdDXFLayer*>(E); L != nullptr && (L->GetItemFlags() & 7) == 5)
      FrozenLocked.push_back(L->GetHandle());
  EXPECT_EQ(FrozenLocked, std::vector<uint64_t>{0x75D});
}

// ---------------------------------------------------------------- GDAL

bool HasOgrinfo() { return std::system("command -v ogrinfo >/dev/null 2>&1") == 0; }

std::filesystem::path OutputDir() {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_roundtrip";
  std::filesystem::create_directories(Dir);
  return Dir;
}

using test::GdalGeometries;

std::string Listed(const std::map<std::string, std::vector<std::string>>& M) {
  std::string S;
  for (const auto& [Layer, Lines] : M) {
    S += Layer + ":\n";
    for (const auto& L : Lines) S += "  " + L + "\n";
  }
  return S;
}

TEST(DWGWriterGdal, LaterReleasesListAsTheirWrittenR2000Twins) {
  if (!HasOgrinfo()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  const std::filesystem::path Dir = OutputDir();
  for (const char* Name : {"Arc", "Line", "Text", "circle", "example"}) {
    const bool Example = std::string(Name) == "example";
    const std::string Twin = Example ? std::string("example_2000.dwg") : std::string("2000/") + Name + ".dwg";
    const auto Expected =
        GdalGeometries((Dir / (std::string(Name) + "_2000.dwg")).string(),
                       SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile(Twin))));
    EXPECT_FALSE(Expected.empty()) << Name;
    for (const char* Release : {"2004", "2007", "2010", "2013"}) {
      const std::string Source =
          Example ? std::string("example_") + Release + ".dwg" : std::string(Release) + "/" + Name + ".dwg";
      SCOPED_TRACE(Source);
      const std::vector<uint8_t> File = SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile(Source)));
      const auto Got = GdalGeometries((Dir / (std::string(Name) + "_" + Release + ".dwg")).string(), File);
      EXPECT_EQ(Listed(Got), Listed(Expected));
    }
  }
}

TEST(DWGWriterGdal, AFixtureOnThreeLayersListsAsTheDocumentHoldsIt) {
  if (!HasOgrinfo()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  // Per layer, the geometry GDAL gives each entity: its type and numbers.
  std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> Want;
  const auto Add = [&](const char* Layer, std::unique_ptr<TqdDXFEntity> E, const char* Type,
                       std::vector<double> Numbers) {
    E->SetLayer(Doc->LayerByName(Layer));
    Doc->Loads(E.get());
    ASSERT_GE(Model->AddEntity(std::move(E)), 0);
    Want[Layer].emplace_back(Type, std::move(Numbers));
  };
  const auto Line = [](TFPoint A, TFPoint B) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(A);
    L->SetPoint1(B);
    return L;
  };
  const auto Point = [](TFPoint A) {
    auto P = std::make_unique<TqdDXFPoint>();
    P->SetPoint(A);
    return P;
  };
  Add("Walls", Line({0, 0, 0}, {10, 0, 0}), "LINESTRING Z", {0, 0, 0, 10, 0, 0});
  Add("Doors", Point({2.5, 3.25, 0}), "POINT Z", {2.5, 3.25, 0});
  Add("Walls", Line({10, 0, 0}, {10, 7.5, 0}), "LINESTRING Z", {10, 0, 0, 10, 7.5, 0});
  Add("Notes", Line({-1, -2, 0}, {-3, -4, 0}), "LINESTRING Z", {-1, -2, 0, -3, -4, 0});
  Add("Doors", Point({4, 5, 0}), "POINT Z", {4, 5, 0});
  auto Run = std::make_unique<TqdDXFLWPolyline>();
  for (const TFPoint& P : {TFPoint{1, 1, 0}, TFPoint{3, 1, 0}, TFPoint{3, 2.5, 0}}) Run->AddVertex(P);
  Add("Notes", std::move(Run), "LINESTRING Z", {1, 1, 0, 3, 1, 0, 3, 2.5, 0});
  // (GDAL lists arcs with angles of its own, so none is in the fixture.)
  Add("Walls", Line({10, 7.5, 0}, {0, 7.5, 0}), "LINESTRING Z", {10, 7.5, 0, 0, 7.5, 0});
  Image.RecalcExtents();
  const std::vector<uint8_t> File = SaveAsR2000(Image);
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  const auto Got = GdalGeometries((OutputDir() / "three_layers.dwg").string(), File);
  EXPECT_EQ(Got.size(), Want.size()) << Listed(Got);
  for (const auto& [Layer, Features] : Want) {
    SCOPED_TRACE(Layer);
    const auto It = Got.find(Layer);
    ASSERT_NE(It, Got.end()) << Listed(Got);
    ASSERT_EQ(It->second.size(), Features.size()) << Listed(Got);
    for (std::size_t I = 0; I < Features.size(); ++I) {
      const std::string& L = It->second[I];
      EXPECT_EQ(L.substr(0, L.find(" (")), Features[I].first) << L;
      const std::vector<double> N = test::GeometryNumbers(L.substr(L.find(" (")));
      ASSERT_EQ(N.size(), Features[I].second.size()) << L;
      for (std::size_t K = 0; K < N.size(); ++K) EXPECT_NEAR(N[K], Features[I].second[K], 1e-6) << L;
    }
  }
}

// 300 layers and 300 blocks: the layer and block controls count more
// entries than a byte holds, where a BS and a BL differ; GDAL reads the
// count as a BL and finds every layer with its line, and LibreCAD reads
// every record.
TEST(DWGWriterGdal, TablesOfMoreThan255EntriesListEveryLayer) {
  if (!HasOgrinfo()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  constexpr int Count = 300;
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  const auto Line = [](double Y) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(TFPoint{0, Y, 0});
    L->SetPoint1(TFPoint{1, Y, 0});
    return L;
  };
  const auto Name = [](const char* Prefix, int I) {
    std::string N = std::to_string(I);
    return Prefix + std::string(3 - N.size(), '0') + N;
  };
  for (int I = 0; I < Count; ++I) {
    auto L = Line(I);
    L->SetLayer(Doc->LayerByName(Name("L", I)));
    Doc->Loads(L.get());
    ASSERT_GE(Model->AddEntity(std::move(L)), 0);
    auto* Block = static_cast<TqdDXFBlock*>(
        Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), Name("B", I)));
    ASSERT_NE(Block, nullptr);
    auto Inner = Line(0);
    Doc->Loads(Inner.get());
    ASSERT_GE(Block->AddEntity(std::move(Inner)), 0);
  }
  Image.RecalcExtents();
  const std::vector<uint8_t> File = SaveAsR2000(Image);
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  const auto Got = GdalGeometries((OutputDir() / "300_layers.dwg").string(), File);
  // LibreCAD reads the count as a BL too: with a BS it took a count of
  // hundreds of millions and read handles for minutes.
  const test::TLibreCADResult L = test::OpenInLibreCAD({(OutputDir() / "300_layers.dwg").string()}, OutputDir().string());
  if (L.Ran) {
    EXPECT_TRUE(L.Failures.empty()) << L.Output;
  }
  for (int I = 0; I < Count; ++I) {
    const auto It = Got.find(Name("L", I));
    ASSERT_NE(It, Got.end()) << Name("L", I) << "\n" << Listed(Got).substr(0, 2000);
    ASSERT_EQ(It->second.size(), 1u) << Name("L", I);
    const std::vector<double> N = test::GeometryNumbers(It->second[0].substr(It->second[0].find(" (")));
    ASSERT_EQ(N.size(), 6u) << It->second[0];
    EXPECT_EQ(N[1], double(I)) << It->second[0];
  }
  // Our reader finds every layer and block too.
  const std::unique_ptr<TqdDWGImage> Back = LoadDWGBytes(File);
  TqdDXFConverter* B = Back->GetConverter();
  EXPECT_NE(B->GetTable(tiLayers)->FindEntByName(Name("L", Count - 1)), nullptr);
  EXPECT_NE(B->GetTable(tiBlocks)->FindEntByName(Name("B", Count - 1)), nullptr);
  EXPECT_EQ(B->GetLayout(0)->GetBlock()->GetCount(), Count);
}

// ---------------------------------------------------------------- other readers

// The share of the peer check a test drawing falls in: the shuffled
// drawing (the largest by far: its files take as long to read as all the
// others together), the example drawings, and every other drawing.  Each
// share is a test suite of its own, which CTest runs beside the others.
std::string PeerShareOf(const std::string& Name) {
  if (Name.rfind("reordered/", 0) == 0) return "reordered";
  if (Name.rfind("example_", 0) == 0) return "examples";
  return "drawings";
}

class DWGWrittenFilesAndPeers : public ::testing::TestWithParam<std::string> {};

// Every test drawing our reader reads (of the share), written as DXF in
// all ten versions and as DWG: ezdxf's auditor finds nothing to repair in
// the DXF files (R12 and older included) and GDAL reports no error on any
// file; GDAL's DWG reader, which ends its list at the first entity it
// cannot decode, lists at least as much of each written R2000 file as of
// the authoring program's own.  One python3 run reads the share's files.
TEST_P(DWGWrittenFilesAndPeers, EveryTestDrawingInEveryVersionIsReadWithoutComplaint) {
  const std::filesystem::path Dir = OutputDir() / "peers";
  std::filesystem::create_directories(Dir);
  std::vector<std::string> Paths;
  std::map<std::string, std::string> Originals;  // written DWG -> the R2000 original
  for (const std::string& Name : test::DWGTestDrawings()) {
    if (test::IsUnreadTestDrawing(Name) || PeerShareOf(Name) != GetParam()) continue;
    SCOPED_TRACE(Name);
    std::string Stem = Name;
    for (char& C : Stem)
      if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
    const std::unique_ptr<TqdDWGImage> Image = LoadDWGBytes(test::ReadDWGTestFile(Name));
    for (uint8_t V = 0; V <= acR2010; ++V) {
      const std::string Path = (Dir / (Stem + "_v" + std::to_string(V) + ".dxf")).string();
      TqdCADtoDXF Writer(Image.get());
      Writer.SetVersion(V);
      Writer.SaveToFile(Path);
      Paths.push_back(Path);
    }
    const std::string Dwg = (Dir / (Stem + ".dwg")).string();
    const std::vector<uint8_t> File = SaveAsR2000(*Image);
    std::ofstream(Dwg, std::ios::binary).write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
    Paths.push_back(Dwg);
    if (Name.rfind("2000/", 0) == 0 || Name == "example_2000.dwg") Originals[Dwg] = test::DWGTestPath(Name);
  }
  if (Paths.empty()) {
    ASSERT_TRUE(test::DWGTestDrawings().empty()) << "no test drawing falls in the share " << GetParam();
    GTEST_SKIP() << "the test drawings are not there";
  }
  std::vector<std::string> All = Paths;
  for (const auto& [Written, Original] : Originals) All.push_back(Original);
  const test::TPeerResult R = test::ReadWithPeers(All);
  if (!R.Ran) GTEST_SKIP() << "python3 with ezdxf and GDAL's bindings is not installed";
  for (const std::string& P : Paths) {
    const test::TPeerVerdict& V = R.Files.at(P);
    for (const std::string& C : V.Complaints) ADD_FAILURE() << P << ": " << C;
    EXPECT_GE(V.GdalFeatures, 0) << P << " does not open in GDAL";
  }
  for (const auto& [Written, Original] : Originals)
    EXPECT_GE(R.Files.at(Written).GdalFeatures, R.Files.at(Original).GdalFeatures) << Written;
}

// (A share's name is the suite's prefix: "Reordered/DWGWrittenFilesAndPeers".)
INSTANTIATE_TEST_SUITE_P(Drawings, DWGWrittenFilesAndPeers, ::testing::Values("drawings"));
INSTANTIATE_TEST_SUITE_P(Examples, DWGWrittenFilesAndPeers, ::testing::Values("examples"));
INSTANTIATE_TEST_SUITE_P(Reordered, DWGWrittenFilesAndPeers, ::testing::Values("reordered"));

// ---------------------------------------------------------------- entity order

std::vector<uint64_t> HandlesOf(const TqdDXFEntity* Block) {
  std::vector<uint64_t> H;
  for (int32_t I = 0; Block != nullptr && I < Block->GetCount(); ++I) H.push_back(Block->GetEntity(I)->GetHandle());
  return H;
}

std::string Hex(const std::vector<uint64_t>& Handles) {
  std::string S;
  for (const uint64_t H : Handles) {
    char B[24];
    std::snprintf(B, sizeof B, "%s%llX", S.empty() ? "" : " ", static_cast<unsigned long long>(H));
    S += B;
  }
  return S;
}

// entities-2d.dwg holds POINT, LINE, ARC ... in its entity chain, and so
// does the DXF file the authoring program wrote of it (read by ezdxf).
// Our load keeps that order, a save writes it, and GDAL's DWG reader,
// which stops at the first entity it cannot decode (a SHAPE), lists the
// entities before the SHAPE of the written file.
TEST(DWGEntityOrder, AFileKeepsItsOrderThroughLoadAndSave) {
  int Status = 0;
  const auto Out = test::RunPython(
      test::EzdxfScript("d = ezdxf.readfile('" + test::DWGTestPath("2000/entities-2d.dxf") +
                        "')\nprint(' '.join(e.dxf.handle for e in d.modelspace()))\n"),
      &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const std::unique_ptr<TqdDWGImage> Image = LoadDWGBytes(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  const TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
  EXPECT_EQ(Hex(HandlesOf(Model)) + "\n", *Out);
  const std::vector<uint8_t> File = SaveAsR2000(*Image);
  const std::unique_ptr<TqdDWGImage> Back = LoadDWGBytes(File);
  EXPECT_EQ(Hex(HandlesOf(Back->GetConverter()->GetLayout(0)->GetBlock())) + "\n", *Out);
  if (!HasOgrinfo()) return;
  // POINT, LINE, ARC, CIRCLE, TEXT (GDAL's own DWG reader stops at the
  // entity after them, as it does on the authoring program's file).
  std::size_t Features = 0;
  for (const auto& [Layer, Lines] : GdalGeometries((OutputDir() / "entities-2d_order.dwg").string(), File))
    Features += Lines.size();
  EXPECT_EQ(Features, 5u);
}

// A drawing whose list order is not its handle order, nor its elevation
// order, in model space and in a block: the written chains follow the
// lists (GDAL lists the model's lines in that order), and our reader gives
// the lists back as they were, also when it meets the entities before the
// block headers that name the first of them.
TEST(DWGEntityOrder, ListsOtherThanHandleOrderComeBackAsTheyWere) {
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  auto* Block =
      static_cast<TqdDXFBlock*>(Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "B"));
  const auto Fill = [&](TqdDXFBlock* Target, double Y) {
    for (const double Z : {5.0, 0.0, 9.0, -2.0, 1.0}) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(TFPoint{Z, Y, Z});
      L->SetPoint1(TFPoint{Z + 1, Y, Z});
      Doc->Loads(L.get());
      ASSERT_GE(Target->AddEntity(std::move(L)), 0);
    }
    // Neither handle nor elevation order: 2 0 4 1 3 of the added order,
    // elevations 9 5 1 0 -2.
    std::vector<TqdDXFEntity*>& Items = Target->GetItemList();
    Items = {Items[2], Items[0], Items[4], Items[1], Items[3]};
  };
  Fill(Model, 0);
  Fill(Block, 10);
  auto Ins = std::make_unique<TqdDXFInsert>();
  Ins->SetBlock(Block);
  Doc->Loads(Ins.get());
  ASSERT_GE(Model->AddEntity(std::move(Ins)), 0);
  // The block headers above their entities (as in files where entities
  // were made before their block): loading by handle meets the entities
  // first.
  Model->GetBlockRecord()->SetHandle(0x7000);
  Block->GetBlockRecord()->SetHandle(0x7001);
  Doc->SetHandleSeed(0x7002);
  Image.RecalcExtents();
  const std::vector<uint64_t> WantModel = HandlesOf(Model), WantBlock = HandlesOf(Block);
  const std::vector<uint8_t> File = SaveAsR2000(Image);
  ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
  const std::unique_ptr<TqdDWGImage> Back = LoadDWGBytes(File);
  EXPECT_EQ(Hex(HandlesOf(Back->GetConverter()->GetLayout(0)->GetBlock())), Hex(WantModel));
  EXPECT_EQ(Hex(HandlesOf(Back->GetConverter()->GetTable(tiBlocks)->FindEntByName("B"))), Hex(WantBlock));
  if (!HasOgrinfo()) return;
  // GDAL: the model's five lines (at Y 0) by their start X.
  std::string Xs;
  for (const auto& [Layer, Lines] : GdalGeometries((OutputDir() / "list_order.dwg").string(), File))
    for (const std::string& L : Lines) {
      if (L.rfind("LINESTRING", 0) != 0) continue;
      const std::vector<double> N = test::GeometryNumbers(L.substr(L.find(" (")));
      if (N.size() == 6 && N[1] == 0.0) Xs += std::to_string(int(N[0])) + " ";
    }
  EXPECT_EQ(Xs, "9 5 1 0 -2 ");
}

// ---------------------------------------------------------------- damaged documents

struct TDamageCase {
  const char* Name;
  std::function<void(TqdDXFConverter&)> Damage;
};

TEST(DWGWriterDamaged, ADamagedDocumentRaisesAndLeavesTheFileAndDocumentAlone) {
  const auto TwoLines = [](TqdDXFConverter& Doc, const std::function<uint64_t(TqdDXFConverter&)>& Second) {
    TqdDXFBlock* Model = Doc.GetLayout(0)->GetBlock();
    uint64_t Handle = 0;
    for (int I = 0; I < 2; ++I) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint1(TFPoint{double(I + 1), 1, 0});
      Doc.Loads(L.get());
      if (I == 0)
        Handle = L->GetHandle();
      else
        L->SetHandle(Second(Doc) != 0 ? Second(Doc) : Handle);
      ASSERT_GE(Model->AddEntity(std::move(L)), 0);
    }
  };
  const std::vector<TDamageCase> Cases{
      {"two entities with one handle",
       [&](TqdDXFConverter& Doc) { TwoLines(Doc, [](TqdDXFConverter&) { return uint64_t(0); }); }},
      {"an entity with a layer's handle",
       [&](TqdDXFConverter& Doc) {
         TwoLines(Doc, [](TqdDXFConverter& D) { return D.LayerByName("0")->GetHandle(); });
       }},
      {"an entity of a block with a model-space entity's handle",
       [&](TqdDXFConverter& Doc) {
         auto M = std::make_unique<TqdDXFLine>();
         Doc.Loads(M.get());
         const uint64_t Handle = M->GetHandle();
         ASSERT_GE(Doc.GetLayout(0)->GetBlock()->AddEntity(std::move(M)), 0);
         auto* Door = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("DOOR", tiBlocks));
         Door->SetLoaded(false);
         auto L = std::make_unique<TqdDXFLine>();
         Doc.Loads(L.get());
         L->SetHandle(Handle);
         ASSERT_GE(Door->AddEntity(std::move(L)), 0);
         Doc.Loads(Door);
       }},
  };
  const std::filesystem::path Dir = OutputDir() / "damaged";
  for (const TDamageCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::string Path = (Dir / "kept.dwg").string();
    const std::vector<uint8_t> Old = test::ReadDWGTestFile("2000/Line.dwg");
    {
      std::ofstream Out(Path, std::ios::binary);
      Out.write(reinterpret_cast<const char*>(Old.data()), std::streamsize(Old.size()));
    }
    TqdCADImage Image;
    TqdDXFConverter& Doc = *Image.GetConverter();
    Doc.CreateDefaultTables();
    Doc.EnsureDefaults();
    Case.Damage(Doc);
    const std::vector<uint64_t> Before = test::DocumentDigest(Doc);
    TqdCADtoDWG W(&Image);
    EXPECT_THROW(W.SaveToFile(Path), EDWGExportError);
    EXPECT_EQ(test::DocumentDigest(Doc), Before);
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> Kept((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Kept == Old);
    std::vector<std::string> Left;
    for (const auto& F : std::filesystem::directory_iterator(Dir)) Left.push_back(F.path().filename().string());
    EXPECT_EQ(Left, std::vector<std::string>{"kept.dwg"});
  }
}

// The writer refuses a block record without its block ("Block is nil"),
// but the document cannot hold one: a record is made only by its block,
// which frees it with itself; made any other way (directly, or by its
// class as the loaders make entries by name) it raises; and the document's
// BLOCK_RECORD table shows the records of its blocks.
TEST(DWGWriterDamaged, ABlockRecordWithoutItsBlockCannotBeMade) {
  EXPECT_THROW(TqdDXFBlockRecord(), Exception);
  EXPECT_THROW(delete TqdDXFBlockRecord::StaticClassInfo().Create(), Exception);
  TqdCADImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  Doc.CreateDefaultTables();
  Doc.EnsureDefaults();
  EXPECT_THROW(Doc.FindOrAddTableItem("ALONE", tiBlockRecords), Exception);
  auto* Door = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("DOOR", tiBlocks));
  ASSERT_NE(Door, nullptr);
  const TqdDXFGroup* Records = Doc.GetTable(tiBlockRecords);
  ASSERT_NE(Records, nullptr);
  int32_t Orphans = 0, Found = 0;
  for (int32_t I = 0; I < Records->GetCount(); ++I) {
    const auto* R = dynamic_cast<const TqdDXFBlockRecord*>(Records->GetEntity(I));
    ASSERT_NE(R, nullptr);
    Orphans += R->GetBlock() == nullptr ? 1 : 0;
    Found += R == Door->GetBlockRecord() ? 1 : 0;
  }
  EXPECT_EQ(Orphans, 0);
  EXPECT_EQ(Found, 1);
}

// ---------------------------------------------------------------- the comparison itself

const TqdDXFEntity* FirstOfKind(TqdDXFConverter& Doc, int32_t Kind) {
  for (const TqdDXFEntity* E : Doc.GetLayout(0)->GetBlock()->GetItems())
    if ((E->GetEntType() & 0x7F) == Kind) return E;
  return nullptr;
}

// Each change made to one of two loads of a drawing is found.
TEST(DWGDocumentComparison, FindsEveryChangeItLooksFor) {
  const std::vector<uint8_t> Bytes = test::ReadDWGTestFile("example_2000.dwg");
  const std::vector<test::TDocumentChange> Cases{
      {"nothing", "", [](TqdDXFConverter&) {}},
      {"header", "LTSCALE", [](TqdDXFConverter& D) { D.GetHeadVars()->LTSCALE += 1e-6; }},
      {"layer flags", "flags",
       [](TqdDXFConverter& D) {
         auto* L = dynamic_cast<TqdDXFLayer*>(D.GetTable(tiLayers)->GetItems().back());
         L->SetLocked(!L->GetLocked());
       }},
      {"line type element", "elements",
       [](TqdDXFConverter& D) {
         for (TqdDXFEntity* E : D.GetTable(tiLTypes)->GetItems())
           if (auto* L = dynamic_cast<TqdDXFLineType*>(E))
             if (L->GetLines() != nullptr) {
               auto Dash = std::make_unique<TqdLTypeElement>();
               Dash->Length = 0.5;
               L->GetLines()->AddElementRecord(std::move(Dash));
               return;
             }
         FAIL() << "no line type";
       }},
      {"dimension style", "DIMPOST",
       [](TqdDXFConverter& D) {
         dynamic_cast<TqdDXFDimensionStyle*>(D.GetTable(tiDimStyles)->GetItems().back())->GetVars().DIMPOST = "<>!";
       }},
      {"a line moved by 1e-7 of its size", "end",
       [](TqdDXFConverter& D) {
         auto* L = const_cast<TqdDXFLine*>(dynamic_cast<const TqdDXFLine*>(FirstOfKind(D, ceLine)));
         const double X = L->GetPoint1().X;
         L->SetPoint1(TFPoint{X + 1e-7 * std::max(1.0, std::fabs(X)), L->GetPoint1().Y, L->GetPoint1().Z});
         D.Loads(L);
       }},
      {"a text", "text",
       [](TqdDXFConverter& D) {
         const_cast<TqdDXFText*>(dynamic_cast<const TqdDXFText*>(FirstOfKind(D, ceText)))->SetText("changed");
       }},
      {"an entity gone", "entities missing",
       [](TqdDXFConverter& D) {
         TqdDXFBlock* Model = D.GetLayout(0)->GetBlock();
         delete Model->DeleteEntity(Model->GetCount() - 1);
       }},
      {"two entities swapped", "handle",
       [](TqdDXFConverter& D) {
         auto& Items = D.GetLayout(0)->GetBlock()->GetItemList();
         std::swap(Items[3], Items[4]);
       }},
      {"a colour", "colour",
       [](TqdDXFConverter& D) {
         auto* E = const_cast<TqdDXFEntity*>(FirstOfKind(D, ceLine));
         TqdColorCAD C{};
         MakeColorCAD(0, E->GetColorCAD().Color == 5 ? 6 : 5, C);
         E->SetColorCAD(C);
       }},
  };
  const std::unique_ptr<TqdDWGImage> A = LoadDWGBytes(Bytes);
  test::ExpectChangesFound(*A->GetConverter(), Bytes, Cases);
}

}  // namespace
}  // namespace qd
