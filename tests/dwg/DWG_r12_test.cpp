// Drawings before R13 (R2.10 to R12): the test drawings against their
// ground truth (the R11 drawing against the DXF file the authoring program
// wrote, read by ezdxf), layouts and views, and drawings built byte by byte
// for the table records, layouts and every kind of damage.

#include "dwg/DWG_r12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_viewport.h"
#include "document/qdLines.h"
#include "document/support/DocumentTestSupport.h"
#include "drawing/support/DrawingTestSupport.h"
#include "dwg/DWG_image.h"
#include "dwg/support/Dwg12Writer.h"
#include "dwg/support/DwgTestFiles.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::Dwg12Jump;
using test::Dwg12Record;
using test::TDwg12Bytes;
using test::TDwg12File;

// Loads through the image, the same path a file on disk takes, including the document's end of
// loading.
std::unique_ptr<TqdDWGImage> LoadBytes(const std::vector<uint8_t>& Bytes) {
  TMemoryStream Stream(Bytes);
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromStream(Stream);
  return Image;
}

// The message of the EdwgError a load raises; "" when it loads.
std::string LoadError(const std::vector<uint8_t>& Bytes) {
  // Only EdwgError is caught; any other exception leaves the function and fails the test.
  try {
    LoadBytes(Bytes);
  } catch (const EdwgError& E) {
    return E.what();
  }
  return "";
}

// A document read by the reader alone, before the document's end of
// loading tidies layouts and tables.
struct TDirectRead {
  TqdConverterRef Doc;
  std::unique_ptr<TdwgReader> Reader;
  // Stream is built in the initialiser list, before the body hands its address to the reader.
  explicit TDirectRead(const std::vector<uint8_t>& Bytes, TqdDWGVersion Version)
        : Doc(TqdConverterRef::Adopt(new TqdDWGConverter(TqdConverterParams{}))), Stream(Bytes) {
    Reader = NewDWGReader(Version, Doc.Get(), &Stream);
    Reader->Version = Version;
    // Loading is left on after Read; each test that uses this calls SetLoading(false, 0) itself
    // when it is done.
    Doc->SetLoading(true, 0);
    Reader->Read();
  }
  // A reference cast, so it throws std::bad_cast when the version's reader is not a Tdwg11Reader.
  Tdwg11Reader& R12() { return dynamic_cast<Tdwg11Reader&>(*Reader); }
  TMemoryStream Stream;
};

std::string Num(double V) {
  char B[32];
  // Values under 1e-12 in magnitude print as 0, so -0 and rounding residue compare equal; %g keeps
  // six significant digits, as in 0.929289.
  std::snprintf(B, sizeof B, "%g", std::abs(V) < 1e-12 ? 0.0 : V);
  return B;
}

std::string Pt(const TFPoint& P) { return "(" + Num(P.X) + ", " + Num(P.Y) + ", " + Num(P.Z) + ")"; }

std::string Corners(const TqdDXFSolid& S) {
  return Pt(S.GetPoint()) + " " + Pt(S.GetPoint1()) + " " + Pt(S.GetPoint2()) + " " + Pt(S.GetPoint3());
}

// One line per entity with the values the ground truth gives.
std::string Describe(TqdDXFEntity* E) {
  // Each cast comes before the cast to any class it derives from: trace and 3D face before solid,
  // attribute definition before text, arc before circle, dimension before insert.
  if (auto* P = dynamic_cast<TqdDXFPoint*>(E)) return "POINT " + Pt(P->GetPoint());
  if (auto* A = dynamic_cast<TqdDXFArc*>(E))
    return "ARC " + Pt(A->GetPoint()) + " r" + Num(A->GetRadius()) + " " + Num(A->GetStartAngle()) + "-" +
           Num(A->GetEndAngle());
  if (auto* C = dynamic_cast<TqdDXFCircle*>(E)) return "CIRCLE " + Pt(C->GetPoint()) + " r" + Num(C->GetRadius());
  if (auto* F = dynamic_cast<TqdDXF3dFace*>(E)) return "3DFACE " + Corners(*F);
  if (auto* T = dynamic_cast<TqdDXFTrace*>(E)) return "TRACE " + Corners(*T);
  if (auto* S = dynamic_cast<TqdDXFSolid*>(E)) return "SOLID " + Corners(*S);
  if (auto* L = dynamic_cast<TqdDXFLine*>(E)) return "LINE " + Pt(L->GetPoint()) + " " + Pt(L->GetPoint1());
  if (auto* A = dynamic_cast<TqdDXFAttdef*>(E))
    return std::string(dynamic_cast<TqdDXFAttrib*>(E) != nullptr ? "ATTRIB " : "ATTDEF ") + A->GetTag() + " \"" +
           A->GetValue() + "\" " + Pt(A->GetPoint()) + " h" + Num(A->GetHeight()) + " " + Num(A->GetRotation());
  if (auto* T = dynamic_cast<TqdDXFText*>(E))
    return "TEXT \"" + T->GetText() + "\" " + Pt(T->GetPoint()) + " align " + Num(T->GetHAlign()) + " " +
           Pt(T->GetPoint2());
  if (auto* D = dynamic_cast<TqdDXFDimension*>(E))
    return "DIMENSION " + (D->GetBlock() != nullptr ? D->GetBlock()->GetName() : std::string("-"));
  if (auto* I = dynamic_cast<TqdDXFInsert*>(E)) {
    std::string S = "INSERT " + (I->GetBlock() != nullptr ? I->GetBlock()->GetName() : std::string("-")) + " " +
                    Pt(I->GetPoint()) + " s" + Num(I->GetScale().X) + " " + Num(I->GetAngle());
    // An insert's own children, such as its attributes, follow in brackets.
    for (int32_t K = 0; K < I->GetCount(); ++K) S += " [" + Describe(I->GetEntity(K)) + "]";
    return S;
  }
  if (auto* P = dynamic_cast<TqdDXFPolyline*>(E)) {
    std::string S = P->IsClosed() ? "POLYLINE closed" : "POLYLINE";
    // Only vertex children are listed; other children of a polyline are left out.
    for (int32_t K = 0; K < P->GetCount(); ++K)
      if (auto* V = dynamic_cast<TqdDXFVertex*>(P->GetEntity(K))) S += " " + Pt(V->GetPoint());
    return S;
  }
  // Any other kind is given by its class name alone.
  return E->ClassName();
}

std::vector<std::string> DescribeAll(TqdDXFEntity* Block) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < Block->GetCount(); ++I) Out.push_back(Describe(Block->GetEntity(I)));
  return Out;
}

std::vector<std::string> ModelSpace(TqdDWGImage& Image) {
  return DescribeAll(Image.GetConverter()->GetLayout(0)->GetBlock());
}

// ---------------------------------------------------------------- the test drawings

const std::vector<std::string> R210Entities = {
    "POINT (1, 2, 0)",
    "LINE (2, 3, 0) (3, 4, 0)",
    "ARC (5, 5, 0) r1 270-0",
    "CIRCLE (3, 1, 0) r1",
    "TEXT \"FOO\" (1, 4, 0) align 3 (3, 4, 0)",
    "TRACE (0.929289, 5.07071, 0) (1.07071, 4.92929, 0) (1.92929, 6.07071, 0) (2.07071, 5.92929, 0)",
    "POINT (1, 7, 0)",
    "INSERT BLOCK1 (6, 1, 0) s0.5 30",
    "SOLID (7, 1, 0) (8, 2, 0) (7, 3, 0) (8, 4, 0)",
    "ATTDEF ATTR1 \"3\" (9, 5, 0) h0.2 60",
    "INSERT BLOCK2 (2, 2, 0) s0.5 30 [ATTRIB ATTR2 \"4\" (2, 2, 0) h0.1 90]",
    "POLYLINE (5, 7, 0) (6, 8, 0) (7, 7, 0)",
};

// The R9 and R10 drawings hold R2.10's list without its seventh entry, plus a closed polyline, a
// dimension and a 3D face.
std::vector<std::string> R9Entities() {
  std::vector<std::string> E = R210Entities;
  E.erase(E.begin() + 6);  // the repeated point is R2.10's
  E.push_back("POLYLINE closed (5.5, 7.5, 0) (6.5, 8.5, 0) (7.5, 7.5, 0)");
  E.push_back("DIMENSION *D2");
  E.push_back("3DFACE (0, 7, 0) (4, 8, 0) (3, 9, 0) (2, 8, 0)");
  return E;
}

TEST(DWGR12Drawings, EntitiesOfR210R9AndR10) {
  struct TCase {
    const char* File;
    std::vector<std::string> Entities;
    bool Defpoints;
    const char* Block1;
    const char* Block2;
  };
  const char* Line61 = "LINE (6, 1, 0) (7, 2, 0)";
  const char* Attr12 = "ATTDEF ATTR2 \"3\" (1, 2, 0) h0.2 60";
  // R10 stores its blocks' contents at other points than R2.10 and R9.
  const TCase Cases[] = {
      {"r2.10/entities.dwg", R210Entities, false, Line61, Attr12},
      {"r9/entities.dwg", R9Entities(), true, Line61, Attr12},
      {"r10/entities.dwg", R9Entities(), true, "LINE (0, 0, 0) (1, 1, 0)", "ATTDEF ATTR2 \"3\" (0, 0, 0) h0.2 60"},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.File);
    auto Image = LoadBytes(test::ReadDWGTestFile(T.File));
    // No loose vertices, shapes, 3D lines, repeats or erased records.
    EXPECT_EQ(ModelSpace(*Image), T.Entities);
    TqdDXFConverter* Doc = Image->GetConverter();
    // The inserted blocks hold what the file gives them.
    ASSERT_NE(Doc->BlockByName("BLOCK1"), nullptr);
    EXPECT_EQ(DescribeAll(Doc->BlockByName("BLOCK1")), std::vector<std::string>{T.Block1});
    ASSERT_NE(Doc->BlockByName("BLOCK2"), nullptr);
    EXPECT_EQ(DescribeAll(Doc->BlockByName("BLOCK2")), std::vector<std::string>{T.Block2});
    TqdDXFLayer* Def = nullptr;
    // The layer is looked up through the table, without LayerByName.
    auto* Layers = Doc->GetTable(tiLayers);
    for (int32_t I = 0; I < Layers->GetCount(); ++I)
      if (Layers->GetEntity(I)->GetName() == "DEFPOINTS") Def = dynamic_cast<TqdDXFLayer*>(Layers->GetEntity(I));
    EXPECT_EQ(Def != nullptr, T.Defpoints);
    if (Def != nullptr) {
      // DEFPOINTS is loaded hidden.
      EXPECT_FALSE(Def->GetVisibility());
    }
    if (T.Defpoints) {
      ASSERT_NE(Doc->BlockByName("*D2"), nullptr);
      // R9 and R10 hold the dimension's block *D2, and it is not empty.
      EXPECT_GT(Doc->BlockByName("*D2")->GetCount(), 0);
    }
  }
}

TEST(DWGR12Drawings, R11MatchesTheDXFOfTheAuthoringProgram) {
  // The values of the authoring program's DXF, one line per entity kind.
  const std::string Script = test::EzdxfScript(R"(
d = ezdxf.readfile(PATH)
def p(v): return ' '.join(repr(float(c)) for c in v)
for e in d.modelspace():
    t = e.dxftype()
    if t == 'POINT': print('POINT', p(e.dxf.location))
    elif t == 'LINE': print('LINE', p(e.dxf.start), p(e.dxf.end))
    elif t == 'ARC': print('ARC', p(e.dxf.center), e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle)
    elif t == 'CIRCLE': print('CIRCLE', p(e.dxf.center), e.dxf.radius)
    elif t == 'TEXT': print('TEXT', p(e.dxf.insert), p(e.dxf.align_point))
    elif t in ('TRACE', 'SOLID'): print(t, p(e.dxf.vtx0), p(e.dxf.vtx1), p(e.dxf.vtx2), p(e.dxf.vtx3))
    elif t == 'INSERT' and e.dxf.name == 'BLOCK1':
        print('INSERT', p(e.dxf.insert), e.dxf.xscale, e.dxf.rotation)
    elif t == 'ATTDEF': print('ATTDEF', p(e.dxf.insert), e.dxf.height, e.dxf.rotation)
    elif t == 'LWPOLYLINE': print('POLYLINEZ', e.dxf.elevation)
)");
  int Status = 0;
  const std::optional<std::string> Truth =
      test::RunPython("PATH = r'" + test::DWGTestPath("2000/entities-2d.dxf") + "'\n" + Script, &Status);
  ASSERT_TRUE(Truth.has_value());
  if (Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Truth;
  std::map<std::string, std::vector<double>> Expected;
  std::istringstream Lines(*Truth);
  // Each output line is a kind followed by its numbers, all appended under that kind.
  for (std::string Line; std::getline(Lines, Line);) {
    std::istringstream W(Line);
    std::string Kind;
    W >> Kind;
    for (double V; W >> V;) Expected[Kind].push_back(V);
  }
  // Nine entity kinds plus POLYLINEZ, the elevation of the lightweight polyline.
  ASSERT_EQ(Expected.size(), 10u) << *Truth;

  auto Image = LoadBytes(test::ReadDWGTestFile("r11/entities-2d.dwg"));
  TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
  std::map<std::string, std::vector<double>> Got;
  const auto Add = [](std::vector<double>& V, const TFPoint& P) { V.insert(V.end(), {P.X, P.Y, P.Z}); };
  for (int32_t I = 0; I < Model->GetCount(); ++I) {
    TqdDXFEntity* E = Model->GetEntity(I);
    if (auto* P = dynamic_cast<TqdDXFPoint*>(E)) {
      Add(Got["POINT"], P->GetPoint());
    } else if (auto* A = dynamic_cast<TqdDXFArc*>(E)) {
      Add(Got["ARC"], A->GetPoint());
      Got["ARC"].insert(Got["ARC"].end(), {A->GetRadius(), A->GetStartAngle(), A->GetEndAngle()});
    } else if (auto* C = dynamic_cast<TqdDXFCircle*>(E)) {
      Add(Got["CIRCLE"], C->GetPoint());
      Got["CIRCLE"].push_back(C->GetRadius());
    } else if (auto* At = dynamic_cast<TqdDXFAttdef*>(E)) {
      Add(Got["ATTDEF"], At->GetPoint());
      Got["ATTDEF"].insert(Got["ATTDEF"].end(), {At->GetHeight(), At->GetRotation()});
    } else if (auto* T = dynamic_cast<TqdDXFText*>(E)) {
      // The height of aligned text is fitted between its points on loading.
      Add(Got["TEXT"], T->GetPoint());
      // Text is compared by its two points only, since its height is fitted when loading.
      Add(Got["TEXT"], T->GetPoint2());
    } else if (auto* S = dynamic_cast<TqdDXFSolid*>(E)) {
      const std::string K = dynamic_cast<TqdDXFTrace*>(E) != nullptr ? "TRACE" : "SOLID";
      for (const TFPoint& Q : {S->GetPoint(), S->GetPoint1(), S->GetPoint2(), S->GetPoint3()}) Add(Got[K], Q);
    } else if (auto* L = dynamic_cast<TqdDXFLine*>(E)) {
      Add(Got["LINE"], L->GetPoint());
      Add(Got["LINE"], L->GetPoint1());
    } else if (auto* D = dynamic_cast<TqdDXFDimension*>(E)) {
      (void)D;
    } else if (auto* Ins = dynamic_cast<TqdDXFInsert*>(E)) {
      // Only the BLOCK1 insert is in the ground truth; the other insert is checked against a fixed
      // description.
      if (Ins->GetBlock() != nullptr && Ins->GetBlock()->GetName() == "BLOCK1") {
        Add(Got["INSERT"], Ins->GetPoint());
        Got["INSERT"].insert(Got["INSERT"].end(), {Ins->GetScale().X, Ins->GetAngle()});
      } else {
        // BLOCK2 with its attribute, both at Z 4.
        EXPECT_EQ(Describe(Ins), "INSERT BLOCK2 (2, 2, 4) s0.5 30 [ATTRIB ATTR2 \"4\" (2, 2, 4) h0.1 90]");
      }
    } else if (auto* P = dynamic_cast<TqdDXFPolyline*>(E)) {
      // The DXF gives one elevation for the polyline; every loaded vertex must carry it as its Z.
      ASSERT_EQ(P->GetCount(), 3);
      for (int32_t K = 0; K < 3; ++K)
        EXPECT_EQ(dynamic_cast<TqdDXFVertex*>(P->GetEntity(K))->GetPoint().Z, Expected["POLYLINEZ"][0]);
    }
  }
  // The elevation was checked per vertex above and has no entry in Got, so it leaves before the
  // kinds are compared.
  Expected.erase("POLYLINEZ");
  ASSERT_EQ(Got.size(), Expected.size());
  for (const auto& [Kind, Values] : Expected) {
    SCOPED_TRACE(Kind);
    ASSERT_EQ(Got[Kind].size(), Values.size());
    // Each value must match to within 1e-9, in the order of the entities.
    for (std::size_t I = 0; I < Values.size(); ++I) EXPECT_NEAR(Got[Kind][I], Values[I], 1e-9) << I;
  }
}

TEST(DWGR12Drawings, R11FaceIsThreeDimensional) {
  auto Image = LoadBytes(test::ReadDWGTestFile("r11/entities-3d.dwg"));
  int32_t Faces = 0;
  for (const std::string& S : ModelSpace(*Image))
    if (S.rfind("3DFACE", 0) == 0) {
      ++Faces;
      EXPECT_EQ(S, "3DFACE (0, 7, 1) (4, 8, 2) (3, 9, 3) (2, 8, 4)");
    }
  EXPECT_EQ(Faces, 1);
}

TEST(DWGR12Drawings, ActiveViewAndLayouts) {
  struct TCase {
    const char* File;
    TqdDWGVersion Version;
    bool HasView;
    double CX, CY, Height;
  };
  // R9 and R2.10 (read with the R9 reader) have no active view entry.
  const TCase Cases[] = {
      {"r10/entities.dwg", acR10, true, 7.21903, 4.5, 10.45688},
      {"r11/entities-2d.dwg", acR12, true, 6.21325, 4.5, 9},
      {"r9/entities.dwg", acR9, false, 0, 0, 0},
      {"r2.10/entities.dwg", acR9, false, 0, 0, 0},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.File);
    TDirectRead D(test::ReadDWGTestFile(T.File), T.Version);
    auto* VPorts = D.Doc->GetTable(tiVPorts);
    auto* Active = dynamic_cast<TqdDXFVport*>(VPorts->FindEntByName("*ACTIVE"));
    EXPECT_EQ(Active != nullptr, T.HasView);
    if (Active != nullptr) {
      EXPECT_NEAR(Active->GetViewCenter().X, T.CX, 1e-5);
      EXPECT_NEAR(Active->GetViewCenter().Y, T.CY, 1e-5);
      EXPECT_NEAR(Active->GetViewHeight(), T.Height, 1e-5);
      EXPECT_EQ(Pt(Active->GetViewDirection()), "(0, 0, 1)");
    }
    // A model layout and one paper layout, with blocks of their names.
    ASSERT_EQ(D.Doc->GetLayoutCount(), 2);
    EXPECT_EQ(D.Doc->GetLayout(1)->GetName(), "Layout1");
    EXPECT_EQ(D.Doc->GetLayout(0)->GetBlock()->GetName(), "*[Model]");
    EXPECT_EQ(D.Doc->GetLayout(1)->GetBlock()->GetName(), "*[Layout1]");
    // The reader reports a positive amount of work for progress.
    EXPECT_GT(D.R12().GetTotalWork(), 0);
    D.Doc->SetLoading(false, 0);
  }
}

TEST(DWGR12Drawings, BlocksDimensionsInsertsAndTooOldFiles) {
  {
    auto Image = LoadBytes(test::ReadDWGTestFile("r2.10/block.dwg"));
    TqdDXFConverter* Doc = Image->GetConverter();
    // A block name of 31 characters is kept whole.
    ASSERT_NE(Doc->BlockByName("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345"), nullptr);
    EXPECT_EQ(DescribeAll(Doc->BlockByName("ABCDEFGHIJKLMNOPQRSTUVWXYZ12345")),
              std::vector<std::string>{"LINE (1, 2, 0) (3, 4, 0)"});
    ASSERT_NE(Doc->BlockByName("BLOCK"), nullptr);
    EXPECT_EQ(DescribeAll(Doc->BlockByName("BLOCK")), std::vector<std::string>{"LINE (5, 6, 0) (7, 8, 0)"});
  }
  {
    auto Image = LoadBytes(test::ReadDWGTestFile("r2.6/dim.dwg"));
    std::vector<std::string> Kinds;
    std::vector<TqdDXFBlock*> DimBlocks;
    TqdDXFBlock* Model = Image->GetConverter()->GetLayout(0)->GetBlock();
    for (int32_t I = 0; I < Model->GetCount(); ++I) {
      const std::string S = Describe(Model->GetEntity(I));
      // The kind is the first word of the description.
      Kinds.push_back(S.substr(0, S.find(' ')));
      if (auto* D = dynamic_cast<TqdDXFDimension*>(Model->GetEntity(I))) DimBlocks.push_back(D->GetBlock());
    }
    EXPECT_EQ(Kinds, (std::vector<std::string>{"CIRCLE", "DIMENSION", "ARC", "DIMENSION", "LINE", "LINE",
                                                "DIMENSION", "DIMENSION", "DIMENSION"}));
    ASSERT_EQ(DimBlocks.size(), 5u);
    for (std::size_t I = 0; I < DimBlocks.size(); ++I) {
      ASSERT_NE(DimBlocks[I], nullptr);
      EXPECT_GT(DimBlocks[I]->GetCount(), 0);
      // Each dimension has its own block, none shared with an earlier one.
      for (std::size_t J = 0; J < I; ++J) EXPECT_NE(DimBlocks[I], DimBlocks[J]);
    }
  }
  {
    auto Image = LoadBytes(test::ReadDWGTestFile("r10/tmp_line.dwg"));
    const std::vector<std::string> All = ModelSpace(*Image);
    ASSERT_EQ(All.size(), 1u);
    // The drawing reduces to a single insert of BLOCK1.
    EXPECT_EQ(All[0].rfind("INSERT BLOCK1 ", 0), 0u) << All[0];
  }
  // An R1.4 drawing is refused, and the message quotes its version ID.
  EXPECT_EQ(LoadError(test::ReadDWGTestFile("r1.4/entities.dwg")), "Unsupported old DWG version ID: \"AC1.40\"");
}

TEST(DWGR12Drawings, R11DrawingRenders) {
  auto Image = LoadBytes(test::ReadDWGTestFile("r11/entities-2d.dwg"));
  const TSurface S = test::Render(*Image, 800, 600);
  // Lines, arcs, texts, fills and the inserts draw ink; the picture is kept
  // for people to look at.
  EXPECT_GT(test::CountInk(S), 2000);
  const std::string Path = test::SavePng(S, "dwg_r11_entities_2d");
  // An empty path means the picture was not saved.
  EXPECT_FALSE(Path.empty());
}

// ---------------------------------------------------------------- built drawings

// A drawing with a layer, a line type and one block "B" holding a line.
TDwg12File BaseFile(const std::string& ID = "AC1009") {
  // Block B is a record of type 12 (the type the nesting case repeats to open a second block), a
  // line, then a record of type 13.
  TDwg12File F(ID);
  F.LineType("CONTINUOUS", 0, {});
  F.Layer(0, "0", 7, 0);
  F.BlockRecord(0, "B", F.BlockOffset());
  F.Blocks.Raw(Dwg12Record(12, 0, 0, TDwg12Bytes().P2(0, 0)));
  F.Blocks.Raw(Dwg12Record(1, 0, 0, TDwg12Bytes().P3(0, 0, 0).P3(1, 1, 0)));
  F.Blocks.Raw(Dwg12Record(13, 0, 0, TDwg12Bytes()));
  return F;
}

TDwg12Bytes Line3D() { return TDwg12Bytes().P3(1, 2, 3).P3(4, 5, 6); }

TEST(DWGR12Built, TableRecords) {
  TDwg12File F = BaseFile();
  // A negative colour turns the layer off with the colour's absolute value: -3 gives colour 3,
  // off.
  F.Layer(0, "OFF", -3);
  // -32768 has no positive counterpart in 16 bits; the layer is off and falls back to colour 7, as
  // layer colour 0 does.
  F.Layer(0, "WIDE", -32768);
  F.Layer(0, "ZERO", 0);
  std::vector<double> Dashes;
  for (int I = 1; I <= 15; ++I) Dashes.push_back(I);
  // Fifteen dashes are given; the line type keeps 12 elements.
  F.LineType("LONG", 15, Dashes);
  // A viewport record with flags 64 (referenced): records of every table
  // keep their flags.
  F.Viewport("*ACTIVE", 1, 2, 3, 64);
  F.Layer(64, "USED", 1);
  // Lines on layer 1 ("OFF") and on an index beyond the table.
  F.Entities.Raw(Dwg12Record(1, 0, 0, Line3D(), -1, 1));
  F.Entities.Raw(Dwg12Record(1, 0, 0, Line3D(), -1, 99));
  auto Image = LoadBytes(F.Build());
  TqdDXFConverter* Doc = Image->GetConverter();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  ASSERT_EQ(Model->GetCount(), 2);
  EXPECT_EQ(Model->GetEntity(0)->GetLayer(), Doc->LayerByName("OFF"));
  const TqdDXFLayer* Default = Model->GetEntity(1)->GetLayer();
  ASSERT_NE(Default, nullptr);
  EXPECT_EQ(Default->GetName(), "0");
  const struct {
    const char* Name;
    int32_t Color;
    bool On;
  } Layers[] = {{"OFF", 3, false}, {"WIDE", 7, false}, {"ZERO", 7, true}};
  for (const auto& L : Layers) {
    SCOPED_TRACE(L.Name);
    TqdDXFLayer* Layer = Doc->LayerByName(L.Name);
    EXPECT_EQ(Layer->GetColorCAD().Color, L.Color);
    EXPECT_EQ(Layer->GetVisibility(), L.On);
  }
  TqdDXFLineType* Long = Doc->LineTypeByName("LONG");
  ASSERT_NE(Long, nullptr);
  ASSERT_EQ(Long->GetLines()->GetElementCount(), 12);
  EXPECT_EQ(Doc->LayerByName("USED")->GetItemFlags(), 64);
  auto* Active = dynamic_cast<TqdDXFVport*>(Doc->GetTable(tiVPorts)->FindEntByName("*ACTIVE"));
  ASSERT_NE(Active, nullptr);
  EXPECT_EQ(Active->GetObjectFlags(), 64);
  EXPECT_DOUBLE_EQ(Active->GetViewHeight(), 3);
}

TEST(DWGR12Built, PaperSpaceRecordsAndLayoutSelection) {
  TDwg12File F = BaseFile();
  // Two paper-space block records, both with block offset 0xFFFFFF.
  F.BlockRecord(0, "*PAPER_SPACE", 0xFFFFFF);
  F.BlockRecord(0, "*PAPER_SPACE2", 0xFFFFFF);
  // Lines in paper space: layouts 2 and 1, then -1 (the model stays) and
  // 32767 (beyond the layouts a drawing may have: the model stays).
  for (const int16_t Layout : {2, 1, -1, 32767})
    F.Entities.Raw(Dwg12Record(1, 0x40, 0, TDwg12Bytes().RC(4).RS(Layout).Raw(Line3D().Bytes)));
  // A multiple insert of B: columns and rows.
  F.Entities.Raw(Dwg12Record(14, 0, 0x30, TDwg12Bytes().RS(0).P2(1, 1).RS(3).RS(4)));
  TDirectRead D(F.Build(), acR12);
  ASSERT_EQ(D.Doc->GetLayoutCount(), 3);
  EXPECT_EQ(D.Doc->GetLayout(1)->GetName(), "Layout1");
  EXPECT_EQ(D.Doc->GetLayout(2)->GetName(), "Layout2");
  EXPECT_EQ(D.Doc->GetLayout(1)->GetBlock()->GetName(), "*[Layout1]");
  EXPECT_EQ(D.Doc->GetLayout(2)->GetBlock()->GetName(), "*[Layout2]");
  // Layouts 2 and 1 each receive their own line; -1 and 32767 leave their lines in model space,
  // which therefore holds three entities.
  EXPECT_EQ(D.Doc->GetLayout(1)->GetBlock()->GetCount(), 1);
  EXPECT_EQ(D.Doc->GetLayout(2)->GetBlock()->GetCount(), 1);
  TqdDXFBlock* Model = D.Doc->GetLayout(0)->GetBlock();
  ASSERT_EQ(Model->GetCount(), 3);
  auto* M = dynamic_cast<TqdCADMInsert*>(Model->GetEntity(2));
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->GetColCount(), 3);
  EXPECT_EQ(M->GetRowCount(), 4);
  EXPECT_EQ(M->GetBlock(), D.Doc->BlockByName("B"));
  D.Doc->SetLoading(false, 0);
}

// A paper-space viewport with its extended data: a frozen layer's handle,
// the view.  Its integers are view settings, not layouts: the viewport
// stays with the other paper-space entities in the one paper layout, even
// where the fifth integer is 1 as in drawings saved by the authoring
// program (which once moved it alone into a new "Layout2").
TEST(DWGR12Built, ViewportExtendedData) {
  for (const int16_t Fifth : {1, 2}) {
    SCOPED_TRACE(Fifth);
    TDwg12File F = BaseFile();
    // A line in paper space: extra flags 4 (paper space), RS layout 1.
    F.Entities.Raw(Dwg12Record(1, 0x40, 0, TDwg12Bytes().RC(4).RS(1).Raw(Line3D().Bytes)));
    TDwg12Bytes X;
    // Four reals under code 40: 0, then the view height 12.5, then the view centre (3, 4).
    X.RC(40).RD(0).RC(40).RD(12.5).RC(40).RD(3).RC(40).RD(4);
    // Five integers under code 70, all 0 but the fifth, set by the loop.
    for (int16_t I = 1; I <= 5; ++I) X.RC(70).RS(I == 5 ? Fifth : 0);
    // An 8-byte handle under code 3 names the frozen layer 0x1234; two points under code 10
    // follow, the first of them the view target (1, 2, 3).
    X.RC(3).LE(0x1234, 8).RC(10).P3(1, 2, 3).RC(10).P3(0, 0, 1).RC(0).RC(3).Raw({'A', 'B', 'C'}).RC(1).RC(0).RC(0);
    // Extra flags 2 (extended data) | 4 (paper space), the extended data,
    // RS layout 1; centre, width, height, status.
    TDwg12Bytes V;
    // The extended data's length comes before its bytes; then layout 1, centre (5, 6, 0), width
    // 10, height 8 and status 1.
    V.RC(2 | 4).RS(int32_t(X.Bytes.size())).Raw(X.Bytes).RS(1).P3(5, 6, 0).RD(10).RD(8).RS(1);
    F.Entities.Raw(Dwg12Record(24, 0x40, 0, V));
    TDirectRead D(F.Build(), acR12);
    // With Fifth 1 or 2, no second paper layout is made.
    ASSERT_EQ(D.Doc->GetLayoutCount(), 2);
    TqdDXFBlock* Paper = D.Doc->GetLayout(1)->GetBlock();
    ASSERT_EQ(Paper->GetCount(), 2);
    EXPECT_NE(dynamic_cast<TqdDXFLine*>(Paper->GetEntity(0)), nullptr);
    auto* VP = dynamic_cast<TqdDXFViewport*>(Paper->GetEntity(1));
    ASSERT_NE(VP, nullptr);
    EXPECT_EQ(Pt(VP->GetCenter()), "(5, 6, 0)");
    EXPECT_EQ(VP->GetViewHeight(), 12.5);
    EXPECT_EQ(Pt(VP->GetViewCenter()), "(3, 4, 0)");
    EXPECT_EQ(Pt(VP->GetViewTarget()), "(1, 2, 3)");
    ASSERT_NE(VP->GetFrozenLayers(), nullptr);
    ASSERT_EQ(VP->GetFrozenLayers()->GetCount(), 1);
    EXPECT_EQ(VP->GetFrozenLayers()->GetItem(0), 0x1234);
    D.Doc->SetLoading(false, 0);
  }
}

TEST(DWGR12Built, DamagedFilesRaiseClearErrors) {
  struct TCase {
    const char* Name;
    std::function<void(TDwg12File&)> Build;
    std::function<void(std::vector<uint8_t>&)> Poke;
    const char* Message;
  };
  // Each case that only adds one entity record captures the record by value and appends it to the
  // entity section.
  const auto Entity = [](std::vector<uint8_t> R) { return [R](TDwg12File& F) { F.Entities.Raw(R); }; };
  const auto NoPoke = [](std::vector<uint8_t>&) {};
  // Pokes rewrite a header field of the built bytes with SetLE(bytes, offset, value, width) after
  // building.
  const TCase Cases[] = {
      // Lengths read unsigned: 0x8000 reaches past the section, 5 is
      // shorter than a record's header.
      {"length 0x8000", Entity(Dwg12Record(1, 0, 0, Line3D(), 0x8000)), NoPoke, "reaches past its section"},
      {"length 5", Entity(Dwg12Record(1, 0, 0, Line3D(), 5)), NoPoke, "shorter than its header"},
      {"fields past the record", Entity(Dwg12Record(1, 0, 0, TDwg12Bytes().P3(1, 2, 3))), NoPoke,
       "passes the end of its record"},
      {"handle of nine bytes", Entity(Dwg12Record(1, 0x20, 0, TDwg12Bytes().RC(9).Zeros(9).Raw(Line3D().Bytes))),
       NoPoke, "handle of more than eight bytes"},
      {"RS-string past the record", Entity(Dwg12Record(7, 0, 0, TDwg12Bytes().P2(0, 0).RD(1).RS(500))), NoPoke,
       "passes the end of its record"},
      {"extended data past the record", Entity(Dwg12Record(1, 0x40, 0, TDwg12Bytes().RC(2).RS(900))), NoPoke,
       "passes the end of its record"},
      {"descriptor past the file", [](TDwg12File&) {},
       [](std::vector<uint8_t>& B) { TDwg12File::SetLE(B, 54 + 2, 30000, 2); }, "layer table reaches past"},
      {"entities start above end", [](TDwg12File&) {},
       [](std::vector<uint8_t>& B) { TDwg12File::SetLE(B, 20, 0x600, 4); }, "starts after its end"},
      {"blocks past the file", [](TDwg12File&) {},
       [](std::vector<uint8_t>& B) { TDwg12File::SetLE(B, 36, 0x7FFFFFFF, 4); }, "blocks section reaches past"},
      {"jump out of the file", Entity(Dwg12Jump(0x7FFFFFF0)), NoPoke, "outside the drawing's sections"},
      {"jump to itself", Entity(Dwg12Jump(0x510)), NoPoke, "reached before"},
      // A polyline inside a polyline's children, each with an elevation:
      // the nesting is refused before the elevations could overflow.
      {"nested polylines",
       [](TDwg12File& F) {
         // Five polyline records of type 19, each with flag 4 and an elevation, so each one falls
         // among the previous one's children.
         for (int I = 0; I < 5; ++I) F.Entities.Raw(Dwg12Record(19, 4, 0, TDwg12Bytes().RD(I)));
       },
       NoPoke, "group record among a polyline's"},
      {"BLOCK inside a block",
       [](TDwg12File& F) {
         // 100000 BLOCK records; loading refuses the first nested one.
         for (int I = 0; I < 100000; ++I) F.Blocks.Raw(Dwg12Record(12, 0, 0, TDwg12Bytes().P2(0, 0)));
       },
       NoPoke, "BLOCK record inside a block"},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TDwg12File F = BaseFile();
    // This case starts from a file without BaseFile's block, so B's record points at offset 0 and
    // its own BLOCK record is the first.
    if (std::string(T.Name) == "BLOCK inside a block") {
      // B's own BLOCK record opens, the next one is nested in it.
      F = TDwg12File();
      F.Layer(0, "0", 7);
      F.BlockRecord(0, "B", 0);
    }
    T.Build(F);
    std::vector<uint8_t> Bytes = F.Build();
    T.Poke(Bytes);
    const std::string Message = LoadError(Bytes);
    // Each case is matched on a part of its message, not the whole.
    EXPECT_NE(Message.find(T.Message), std::string::npos) << Message;
  }
}

// A polygon mesh with smooth-surface densities (option 0x40): a density
// that is set replaces its vertex count, as the R13 reader does; 0 keeps
// the count.
TEST(DWGR12Built, MeshDensitiesReplaceTheirVertexCounts) {
  TDwg12File F = BaseFile();
  // Options: 0x01 flags (16: polygon mesh), 0x10 M, 0x20 N, 0x40 the M
  // and N densities.
  F.Entities.Raw(Dwg12Record(19, 0x80, 0x01 | 0x10 | 0x20 | 0x40, TDwg12Bytes().RC(16).RS(3).RS(2).RS(6).RS(0)));
  // Six vertex records of type 20 on a 3 by 2 grid, closed by a type 17 record.
  for (int I = 0; I < 6; ++I) F.Entities.Raw(Dwg12Record(20, 0, 0, TDwg12Bytes().P2(I % 3, I / 3)));
  F.Entities.Raw(Dwg12Record(17, 0, 0, TDwg12Bytes()));
  TDirectRead D(F.Build(), acR12);
  TqdDXFBlock* Model = D.Doc->GetLayout(0)->GetBlock();
  ASSERT_EQ(Model->GetCount(), 1);
  auto* P = dynamic_cast<TqdDXFPolyline*>(Model->GetEntity(0));
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetM(), 6);
  EXPECT_EQ(P->GetN(), 2);
  D.Doc->SetLoading(false, 0);
}

TEST(DWGR12Built, JumpsReachTheExtraAreaAndComeBack) {
  // A closed polyline in the extra area after the blocks section, reached
  // by a jump, whose vertices follow in the entity section after a jump
  // back, as R9 and R10 files store it.
  TDwg12File F = BaseFile("AC1004");
  // The entity section begins at byte 84 of the built file, so Back is the file offset of the
  // record after the first jump.
  const uint32_t Start = 84;
  // The first record jumps to the extra area, so the polyline there is read before the vertices
  // that follow this jump.
  F.Entities.Raw(Dwg12Jump(0x80000000));
  // Back points at the first vertex record of the entity section.
  const uint32_t Back = Start + uint32_t(F.Entities.Bytes.size());
  for (int I = 0; I < 3; ++I) F.Entities.Raw(Dwg12Record(20, 0, 0, TDwg12Bytes().P2(I, I + 1)));
  F.Entities.Raw(Dwg12Record(17, 0, 0, TDwg12Bytes()));
  F.Entities.Raw(Dwg12Record(2, 0, 0, TDwg12Bytes().P2(9, 9)));
  // A polyline of type 19 with flags 0x80 and option 1, whose flag byte 1 closes it.
  F.Extra.Raw(Dwg12Record(19, 0x80, 1, TDwg12Bytes().RC(1)));
  // The jump back into the entity section, where the vertices, the closing record and the point
  // follow.
  F.Extra.Raw(Dwg12Jump(Back));
  auto Image = LoadBytes(F.Build());
  // The polyline from the extra area takes the vertices that follow the jump back, and the point
  // comes after it.
  EXPECT_EQ(ModelSpace(*Image),
            (std::vector<std::string>{"POLYLINE closed (0, 1, 0) (1, 2, 0) (2, 3, 0)", "POINT (9, 9, 0)"}));
}

}  // namespace
}  // namespace qd
