// Test drawings read by our DWG reader and saved as DXF of R13, R14 and
// 2000: every entity record names its owner, which the group sequence of
// the written text and ezdxf's audit (no recovery) both confirm.  Saved as
// R12, the records that keep their subclass markers there (multiline
// texts, leaders, tolerances, fills, wipeouts, OLE frames) keep their
// layer, colour and space as ezdxf reads them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"
#include "platform/support/DXFGroupFile.h"
#include "platform/support/PeerReaders.h"
#include "platform/support/PythonTestSupport.h"

namespace qd {
namespace {

std::string SaveDXF(TqdCADImage& Image, uint8_t Version) {
  TqdCADtoDXF Writer(&Image);
  Writer.SetVersion(Version);
  TMemoryStream Stream;
  Writer.SaveToStream(Stream);
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.GetSize()));
}

// Drawings with polylines, inserts with attributes and paper-space
// entities inside and outside blocks, of R13 to 2010.
const char* const OwnerDrawings[] = {"example_r13.dwg",  "example_r14.dwg",     "example_2000.dwg",
                                     "example_2010.dwg", "2000/Cone.dwg",       "2000/entities-2d.dwg",
                                     "r14/v.dwg",        "2004/HatchG.dwg"};

TEST(DWGSavedAsDXF, EveryEntityRecordNamesItsOwnerAndEzdxfRepairsNothing) {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_dxfsave";
  std::filesystem::create_directories(Dir);
  std::vector<std::string> Paths;
  std::map<std::string, int> SubEntitiesInBlocks;  // VERTEX, ATTRIB and SEQEND records
  for (const char* Name : OwnerDrawings) {
    const std::unique_ptr<TqdDWGImage> Image = test::LoadDWGBytes(test::ReadDWGTestFile(Name));
    for (const auto& [Version, Id] : {std::pair{acR13, "AC1012"}, {acR14, "AC1014"}, {acR2000, "AC1015"}}) {
      SCOPED_TRACE(std::string(Name) + " " + Id);
      const std::string Bytes = SaveDXF(*Image, Version);
      const test::TDXFGroupFile F(Bytes);
      const std::vector<std::string> Faults = test::EntityOwnerFaults(F);
      for (std::size_t I = 0; I < Faults.size() && I < 8; ++I) ADD_FAILURE() << Faults[I];
      EXPECT_TRUE(Faults.empty()) << Faults.size() << " records without their owner";
      for (const test::TDXFRecord& R : F.Records("BLOCKS")) {
        const std::string& Kind = R.front().Value;
        if (Kind == "VERTEX" || Kind == "ATTRIB" || Kind == "SEQEND") ++SubEntitiesInBlocks[Id];
      }
      std::string Stem = Name;
      for (char& C : Stem)
        if (C == '/' || C == '.') C = '_';
      const std::string Path = (Dir / (Stem + "_" + Id + ".dxf")).string();
      std::ofstream(Path, std::ios::binary) << Bytes;
      Paths.push_back(Path);
    }
  }
  // The drawings hold what the check is about.
  for (const char* Id : {"AC1012", "AC1014", "AC1015"}) EXPECT_GT(SubEntitiesInBlocks[Id], 100) << Id;
  const test::TPeerResult R = test::ReadWithPeers(Paths);
  if (!R.Ran) GTEST_SKIP() << "python3 with ezdxf and GDAL's bindings is not installed";
  for (const std::string& P : Paths) {
    const test::TPeerVerdict& V = R.Files.at(P);
    for (std::size_t I = 0; I < V.Complaints.size() && I < 4; ++I) ADD_FAILURE() << P << ": " << V.Complaints[I];
    EXPECT_TRUE(V.Complaints.empty()) << P << ": " << V.Complaints.size() << " complaints";
    EXPECT_GT(V.GdalFeatures, 0) << P;
  }
}

// A record of a kind that keeps its subclass markers in every version, as
// ezdxf reads it.  Names in files before AC1012 take fewer characters (a
// space becomes "_"), so a block, layer or line type is named by its place
// in its table (layout blocks left out), or by its name when the table
// lacks it (BYLAYER).
struct TMarkedRecord {
  std::string Space;  // "model", "paper" or "block <place>"
  std::string Kind, Layer, Colour, LineType;
  std::string Names;  // of the block, layer and line type, for a message
  std::string Key() const { return Space + " " + Kind + " layer " + Layer + " colour " + Colour + " " + LineType; }
};

// Per written file, ezdxf's reading of its records of those kinds in file
// order.  Raster images and multilines are left out: files before AC1012
// hold none (a multiline goes out as its lines).  Empty when python3 or
// ezdxf is missing.
std::map<std::string, std::vector<TMarkedRecord>> EzdxfMarkedRecords(const std::vector<std::string>& Paths,
                                                                     std::string& Output) {
  std::string List;
  for (const std::string& P : Paths) List += "    r'" + P + "',\n";
  int Status = 0;
  const auto Out = test::RunPython(test::EzdxfScript(R"PY(
KINDS = {'MTEXT', 'LEADER', 'TOLERANCE', 'HATCH', 'WIPEOUT', 'MPOLYGON', 'OLE2FRAME'}
def places(names):
    return {n.lower(): i for i, n in enumerate(names)}
def place(table, name):
    return '#%d' % table[name.lower()] if name.lower() in table else name.upper()
def walk(doc, space, block, entities):
    layers = places(l.dxf.name for l in doc.layers)
    linetypes = places(l.dxf.name for l in doc.linetypes)
    for e in entities:
        if e.dxftype() in KINDS:
            print('\t'.join((space, e.dxftype(), place(layers, e.dxf.layer), str(e.dxf.color),
                             place(linetypes, e.dxf.linetype), '%s/%s/%s' % (block, e.dxf.layer, e.dxf.linetype))))
for path in [
)PY" + List + R"PY(]:
    print('file', path)
    doc = ezdxf.readfile(path)
    walk(doc, 'model', '', doc.modelspace())
    walk(doc, 'paper', '', doc.layouts.active_layout())
    for i, b in enumerate(b for b in doc.blocks if not b.is_any_layout):
        walk(doc, 'block %d' % i, b.name, b)
)PY"),
                                   &Status);
  std::map<std::string, std::vector<TMarkedRecord>> R;
  if (!Out || Status == 3) return R;
  Output = *Out;
  EXPECT_EQ(Status, 0) << *Out;
  std::istringstream In(*Out);
  std::vector<TMarkedRecord>* Records = nullptr;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("file ", 0) == 0) {
      Records = &R[Line.substr(5)];
      continue;
    }
    std::vector<std::string> F;
    std::istringstream Fields(Line);
    for (std::string Field; std::getline(Fields, Field, '\t');) F.push_back(Field);
    if (Records == nullptr || F.size() != 6) {
      ADD_FAILURE() << "unexpected line: " << Line;
      continue;
    }
    Records->push_back(TMarkedRecord{F[0], F[1], F[2], F[3], F[4], F[5]});
  }
  return R;
}

// Every test drawing our reader reads, saved as R12 and as 2000: each
// record of the kinds that keep their markers has in ezdxf's reading of
// the R12 copy the space, layer, colour and line type it has in the 2000
// copy.  One python3 run reads all files.
TEST(DWGSavedAsR12DXF, RecordsWithSubclassMarkersKeepLayerColourAndSpace) {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_dxfsave_r12";
  std::filesystem::create_directories(Dir);
  std::vector<std::string> Paths;
  for (const std::string& Name : test::DWGTestDrawings()) {
    if (test::IsUnreadTestDrawing(Name)) continue;
    SCOPED_TRACE(Name);
    const std::unique_ptr<TqdDWGImage> Image = test::LoadDWGBytes(test::ReadDWGTestFile(Name));
    std::string Stem = Name;
    for (char& C : Stem)
      if (C == '/' || C == '.') C = '_';
    for (const uint8_t Version : {acR12, acR2000}) {
      const std::string Path = (Dir / (Stem + (Version == acR12 ? "_R12" : "_2000") + ".dxf")).string();
      std::ofstream(Path, std::ios::binary) << SaveDXF(*Image, Version);
      Paths.push_back(Path);
    }
  }
  if (Paths.empty()) GTEST_SKIP() << "the test drawings are not there";
  std::string Output;
  const auto Records = EzdxfMarkedRecords(Paths, Output);
  if (Records.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";
  std::size_t Compared = 0, OffLayerZero = 0, OwnColour = 0, InPaper = 0, InBlocks = 0;
  for (std::size_t P = 0; P + 1 < Paths.size(); P += 2) {
    const std::string& R12 = Paths[P];
    ASSERT_TRUE(Records.count(R12) == 1 && Records.count(Paths[P + 1]) == 1) << R12 << "\n" << Output;
    const std::vector<TMarkedRecord>& Old = Records.at(R12);
    const std::vector<TMarkedRecord>& New = Records.at(Paths[P + 1]);
    EXPECT_EQ(Old.size(), New.size()) << R12;
    std::size_t Differences = 0;
    for (std::size_t I = 0; I < std::min(Old.size(), New.size()); ++I) {
      if (Old[I].Key() == New[I].Key()) continue;
      if (++Differences <= 3)
        ADD_FAILURE() << R12 << " record " << I << ": " << Old[I].Key() << " (" << Old[I].Names << ")\n  2000: "
                      << New[I].Key() << " (" << New[I].Names << ")";
    }
    EXPECT_EQ(Differences, 0U) << R12 << ": " << Differences << " of " << New.size() << " records differ";
    Compared += New.size();
    for (const TMarkedRecord& R : New) {
      OffLayerZero += R.Names.find("/0/") == std::string::npos ? 1 : 0;
      OwnColour += R.Colour != "256" ? 1 : 0;
      InPaper += R.Space == "paper" ? 1 : 0;
      InBlocks += R.Space.rfind("block ", 0) == 0 ? 1 : 0;
    }
  }
  // The drawings hold what the check is about: such records off layer 0,
  // with a colour of their own, in paper space and in blocks.
  EXPECT_GT(Compared, 100U);
  EXPECT_GT(OffLayerZero, 50U);
  EXPECT_GT(OwnColour, 0U);
  EXPECT_GT(InPaper, 0U);
  EXPECT_GT(InBlocks, 0U);
}

}  // namespace
}  // namespace qd
