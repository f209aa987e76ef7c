// Owners of entity records (group 330) and the widths of LWPOLYLINE
// vertices, checked on the written text and with ezdxf's audit.

#include "export/CADtoDXF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "export/support/DXFTestSupport.h"
#include "platform/support/PeerReaders.h"
#include "platform/support/PythonTestSupport.h"

namespace qd {
namespace {

using test::TDXFGroupFile;
using test::TDXFRecord;

// Points in these drawings lie in the XY plane, so Z is 0.
TFPoint Pt(double X, double Y) { return TFPoint{X, Y, 0}; }

// Builds a polyline of type TPoly with one vertex per point, in the given order, and calls
// Doc.Loads only after every vertex is attached. The caller owns the result and must place it or
// give it to a block.
template <class TPoly>
std::unique_ptr<TPoly> PolylineThrough(TqdDXFConverter& Doc, std::initializer_list<TFPoint> Points) {
  auto Poly = std::make_unique<TPoly>();
  for (const TFPoint& P : Points) {
    auto V = std::make_unique<TqdDXFVertex>();
    V->SetPoint(P);
    Poly->AddEntity(std::move(V));
  }
  Doc.Loads(Poly.get());
  return Poly;
}

// Each insert gets two attributes, tagged A and B with values "value A" and "value B", at the
// insert point with height 2. Each attribute is loaded before it is attached, and the insert is
// loaded after both.
std::unique_ptr<TqdDXFInsert> InsertWithAttribs(TqdDXFConverter& Doc, TqdDXFBlock* Block, const TFPoint& At) {
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(Block);
  Insert->SetPoint(At);
  for (const char* Tag : {"A", "B"}) {
    auto A = std::make_unique<TqdDXFAttrib>();
    A->SetPoint(At);
    A->SetTag(Tag);
    A->SetValue(std::string("value ") + Tag);
    A->SetHeight(2);
    Doc.Loads(A.get());
    Insert->AddEntity(std::move(A));
  }
  Doc.Loads(Insert.get());
  return Insert;
}

// The block takes ownership of Entities, and then the blocks table takes ownership of the block.
// The returned pointer stays owned by Doc's table.
TqdDXFBlock* NewBlock(TqdDXFConverter& Doc, const std::string& Name,
                      std::vector<std::unique_ptr<TqdDXFEntity>> Entities) {
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName(Name);
  for (auto& E : Entities) Block->AddEntity(std::move(E));
  Doc.Loads(Block.get());
  // The raw pointer must be read here, because the move on the next line leaves Block empty.
  TqdDXFBlock* Raw = Block.get();
  Doc.GetTable(tiBlocks)->AddEntity(std::move(Block));
  return Raw;
}

// The fold moves each pointer into the vector in argument order as a TqdDXFEntity. For example,
// Entities(std::move(Line)) gives a vector of one element.
template <class... T>
std::vector<std::unique_ptr<TqdDXFEntity>> Entities(std::unique_ptr<T>... E) {
  std::vector<std::unique_ptr<TqdDXFEntity>> V;
  (V.push_back(std::move(E)), ...);
  return V;
}

// A block "INNER" with a line; a block "OUTER" with a 2-D polyline, a
// lightweight polyline with widths and an insert of INNER with two
// attributes; in model space an insert of OUTER with attributes and a
// polyline; in a paper layout a polyline and an insert with attributes.
std::unique_ptr<TqdCADImage> NestedDrawing() {
  auto Image = test::NewImage();
  TqdDXFConverter& Doc = *Image->GetConverter();
  auto Line = std::make_unique<TqdDXFLine>();
  Line->SetPoint1(Pt(5, 5));
  Doc.Loads(Line.get());
  TqdDXFBlock* Inner = NewBlock(Doc, "INNER", Entities(std::move(Line)));
  auto LW = PolylineThrough<TqdDXFLWPolyline>(Doc, {Pt(0, 20), Pt(10, 20), Pt(10, 30)});
  // Only the middle vertex gets a start width, so OUTER holds a lightweight polyline whose
  // vertices carry width groups.
  LW->GetVertices()[1]->SetStartWidth(1);
  TqdDXFBlock* Outer =
      NewBlock(Doc, "OUTER",
               Entities(PolylineThrough<TqdDXFPolyline>(Doc, {Pt(0, 0), Pt(10, 0), Pt(10, 10)}), std::move(LW),
                        InsertWithAttribs(Doc, Inner, Pt(20, 0))));
  test::Place(*Image, InsertWithAttribs(Doc, Outer, Pt(100, 0)));
  test::Place(*Image, PolylineThrough<TqdDXFPolyline>(Doc, {Pt(0, 50), Pt(10, 50)}));
  auto Sheet = std::make_unique<TqdDXFLayout>();
  Sheet->SetName("Sheet");
  Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  // Paper is taken before release, so it still points at the layout after Doc takes ownership.
  TqdDXFLayout* Paper = Sheet.get();
  Doc.Loads(Paper);
  Doc.AppendLayout(Sheet.release());
  test::Place(*Image, PolylineThrough<TqdDXFPolyline>(Doc, {Pt(0, 0), Pt(50, 0), Pt(50, 20)}), Paper);
  // INNER is inserted twice: inside OUTER and again in paper space.
  test::Place(*Image, InsertWithAttribs(Doc, Inner, Pt(30, 30)), Paper);
  Image->RecalcExtents();
  return Image;
}

// The record names of a section, each once, with "+paper" for records in
// paper space.
std::set<std::string> KindsIn(const TDXFGroupFile& F, const std::string& Section) {
  std::set<std::string> Kinds;
  for (const TDXFRecord& R : F.Records(Section))
    Kinds.insert(R.front().Value + (test::ValueOf(R, 67) == "1" ? "+paper" : ""));
  return Kinds;
}

struct TOwnerVersion {
  uint8_t Version;
  const char* Id;
};
// Each writer version is paired with the $ACADVER string that names its trace and output file,
// from AC1012 on.
const TOwnerVersion OwnerVersions[] = {
    {acR13, "AC1012"}, {acR14, "AC1014"}, {acR2000, "AC1015"}, {acR2010, "AC1024"}};

// Vertices, attributes and sequence ends inside blocks and in both spaces
// name the polyline or insert they follow; every other entity its block
// record; ezdxf's audit (no recovery) then finds nothing to delete or fix.
TEST(DXFOwners, EveryEntityRecordFromAC1012OnNamesItsOwner) {
  std::vector<std::string> Paths;
  for (const TOwnerVersion& V : OwnerVersions) {
    SCOPED_TRACE(V.Id);
    auto Image = NestedDrawing();
    const std::string Bytes = test::SaveDXF(*Image, V.Version);
    const TDXFGroupFile F(Bytes);
    // The drawing has what the check is about: sub-entities in a block
    // and in paper space.
    const std::set<std::string> Blocks = KindsIn(F, "BLOCKS"), Entities = KindsIn(F, "ENTITIES");
    // A count of 1 means the kind appears at least once in the section.
    for (const char* Kind : {"POLYLINE", "VERTEX", "SEQEND", "INSERT", "ATTRIB", "LINE"})
      EXPECT_EQ(Blocks.count(Kind), 1u) << Kind;
    for (const char* Kind : {"POLYLINE", "VERTEX", "INSERT", "ATTRIB", "SEQEND", "POLYLINE+paper", "VERTEX+paper",
                             "ATTRIB+paper", "SEQEND+paper"})
      EXPECT_EQ(Entities.count(Kind), 1u) << Kind;
    // Each fault becomes its own failure, and the loop goes on, so every version is still written
    // and read by the peers.
    for (const std::string& Fault : test::EntityOwnerFaults(F)) ADD_FAILURE() << Fault;
    const std::string Path = test::OutputFolder() + "/owners_" + V.Id + ".dxf";
    test::WriteFile(Path, Bytes);
    Paths.push_back(Path);
  }
  // All the files go to the peer readers in one run after the loop. A skip there leaves the
  // failures already recorded above.
  const test::TPeerResult R = test::ReadWithPeers(Paths);
  if (!R.Ran) GTEST_SKIP() << "python3 with ezdxf and GDAL's bindings is not installed";
  for (const std::string& P : Paths)
    for (const std::string& C : R.Files.at(P).Complaints) ADD_FAILURE() << P << ": " << C;
}

// The owner check itself: hand-laid records it must refuse.
TEST(DXFOwners, TheOwnerCheckFindsWhatIsMissingOrWrong) {
  // Each code and each value goes on its own line, ended by CRLF, as DXF text.
  const auto File = [](const std::vector<std::string>& Lines) {
    std::string S;
    for (const std::string& L : Lines) S += L + "\r\n";
    return TDXFGroupFile(S);
  };
  // Model space has handle 1F and paper space 1B; these are the owners that the 330 groups below
  // refer to.
  const std::vector<std::string> Tables = {"  0", "SECTION", "  2", "TABLES", "  0", "BLOCK_RECORD", "  5", "1F",
                                           "  2", "*Model_Space", "  0", "BLOCK_RECORD", "  5", "1B", "  2",
                                           "*Paper_Space", "  0", "ENDSEC"};
  const auto With = [&](const std::vector<std::string>& Entities) {
    std::vector<std::string> L = Tables;
    L.insert(L.end(), {"  0", "SECTION", "  2", "ENTITIES"});
    L.insert(L.end(), Entities.begin(), Entities.end());
    L.insert(L.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return File(L);
  };
  struct Case {
    const char* Name;
    std::vector<std::string> Entities;
    size_t Faults;
  };
  // In "right", the vertex and SEQEND name polyline 20 and the paper line names 1B, giving 0
  // faults. In "no owners", each of the three records lacks 330, giving 3. In "no SEQEND", a
  // polyline is followed by a line with no sequence end, giving 1.
  const Case Cases[] = {
      {"right", {"  0", "POLYLINE", "  5", "20", "330", "1F", "  0", "VERTEX", "  5", "21", "330", "20", "  0",
                 "SEQEND", "  5", "22", "330", "20", "  0", "LINE", "  5", "23", "330", "1B", " 67", "1"}, 0},
      {"vertex names the space", {"  0", "POLYLINE", "  5", "20", "330", "1F", "  0", "VERTEX", "  5", "21", "330",
                                  "1F", "  0", "SEQEND", "  5", "22", "330", "20"}, 1},
      {"no owners", {"  0", "INSERT", "  5", "20", " 66", "1", "  0", "ATTRIB", "  5", "21", "  0", "SEQEND", "  5",
                     "22"}, 3},
      {"paper entity names model space", {"  0", "LINE", "  5", "23", "330", "1F", " 67", "1"}, 1},
      {"no SEQEND", {"  0", "POLYLINE", "  5", "20", "330", "1F", "  0", "LINE", "  5", "23", "330", "1F"}, 1},
  };
  for (const Case& C : Cases) EXPECT_EQ(test::EntityOwnerFaults(With(C.Entities)).size(), C.Faults) << C.Name;
}

// ---------------------------------------------------------------- LWPOLYLINE widths

// The groups after the vertex count, as "code code ...", with their values
// apart.
void VertexGroups(const TDXFRecord& R, std::string& Codes, std::vector<std::string>& Widths) {
  // In turns on at group 90, the vertex count. Codes 90, 70 and 43 are skipped as polyline groups,
  // and the walk stops at the extrusion groups. Each vertex then reads as "10 20", plus "40 41"
  // where widths are written, and 42 for a bulge.
  bool In = false;
  for (const test::TDXFGroup& G : R) {
    if (G.Code == 90) In = true;
    if (!In || G.Code == 90 || G.Code == 70 || G.Code == 43) continue;
    if (G.Code == 210 || G.Code == 220 || G.Code == 230) break;
    Codes += (Codes.empty() ? "" : " ") + std::to_string(G.Code);
    if (G.Code == 40 || G.Code == 41) Widths.push_back(G.Value);
  }
}

// Where any vertex has a width, every vertex carries 40 and 41 (zero where
// it has none) right after its point; where none has, no vertex does.
TEST(DXFLWPolyline, WidthsGoOnEveryVertexOrOnNone) {
  struct Case {
    const char* Name;
    // A case with all zero pairs and a zero constant expects no width groups at all.
    std::vector<std::pair<double, double>> Widths;  // start, end per vertex
    double Constant;
    const char* Codes;
    std::vector<std::string> Values;
  };
  const Case Cases[] = {
      {"none", {{0, 0}, {0, 0}, {0, 0}}, 0, "10 20 10 20 42 10 20", {}},
      {"constant only", {{0, 0}, {0, 0}, {0, 0}}, 2, "10 20 10 20 42 10 20", {}},
      {"middle vertex",
       {{0, 0}, {1.5, 0.5}, {0, 0}},
       0,
       "10 20 40 41 10 20 40 41 42 10 20 40 41",
       {"0", "0", "1.5", "0.5", "0", "0"}},
      {"end width of the last",
       {{0, 0}, {0, 0}, {0, 3}},
       0,
       "10 20 40 41 10 20 40 41 42 10 20 40 41",
       {"0", "0", "0", "0", "0", "3"}},
  };
  std::vector<std::string> Paths;
  for (const uint8_t Version : {acR14, acR2000, acR2010}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(Version));
      auto Image = test::NewImage();
      TqdDXFConverter& Doc = *Image->GetConverter();
      auto LW = PolylineThrough<TqdDXFLWPolyline>(Doc, {Pt(0, 0), Pt(10, 0), Pt(10, 10)});
      // The bulge on the middle vertex puts a 42 group in the codes, showing that the widths sit
      // between the point and the bulge.
      LW->GetVertices()[1]->SetBulge(0.25);
      for (size_t I = 0; I < C.Widths.size(); ++I) {
        LW->GetVertices()[I]->SetStartWidth(C.Widths[I].first);
        LW->GetVertices()[I]->SetEndWidth(C.Widths[I].second);
      }
      LW->SetConstantWidth(C.Constant);
      test::Place(*Image, std::move(LW));
      const std::string Bytes = test::SaveDXF(*Image, Version);
      const TDXFGroupFile F(Bytes);
      std::vector<TDXFRecord> Found;
      for (const TDXFRecord& R : F.Records("ENTITIES"))
        if (R.front().Value == "LWPOLYLINE") Found.push_back(R);
      ASSERT_EQ(Found.size(), 1u);
      // ValueOf falls back to "none" when there is no group 43. A constant width of 2 is expected
      // as the text "2".
      EXPECT_EQ(test::ValueOf(Found[0], 43, "none"), C.Constant != 0 ? "2" : "none");
      std::string Codes;
      std::vector<std::string> Values;
      VertexGroups(Found[0], Codes, Values);
      EXPECT_EQ(Codes, C.Codes);
      EXPECT_EQ(Values, C.Values);
      // Only the R2000 files go to ezdxf, one per case, named 0 to 3 by the current size of Paths.
      if (Version == acR2000) {
        const std::string Path = test::OutputFolder() + "/lwpolyline_widths_" + std::to_string(Paths.size()) + ".dxf";
        test::WriteFile(Path, Bytes);
        Paths.push_back(Path);
      }
    }
  }
  // ezdxf reads the widths back at their vertices.
  std::string List;
  // Raw triple-quoted strings keep any backslashes in the paths as written.
  for (const std::string& P : Paths) List += "r'''" + P + "''', ";
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript("for p in [" + List + R"PY(]:
    doc = ezdxf.readfile(p)
    e = doc.modelspace().query('LWPOLYLINE')[0]
    print(' '.join('%g/%g' % (s, w) for (s, w) in e.get_points('se')))
)PY"),
                                   &Status);
  // Exit status 3 counts as ezdxf missing, the same as no output.
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  // One line per case, in the order of Cases, gives start/end width per vertex with %g. The third
  // line, "0/0 1.5/0.5 0/0", is the middle-vertex case.
  EXPECT_EQ(*Out, "0/0 0/0 0/0\n0/0 0/0 0/0\n0/0 1.5/0.5 0/0\n0/0 0/0 0/3\n");
}

}  // namespace
}  // namespace qd
