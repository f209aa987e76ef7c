// Test drawings read by our DWG reader and saved as DXF of R13, R14 and
// 2000: every entity record names its owner, which the group sequence of
// the written text and ezdxf's audit (no recovery) both confirm.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "export/CADtoDXF.h"
#include "platform/Streams.h"
#include "platform/support/DXFGroupFile.h"
#include "platform/support/PeerReaders.h"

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

}  // namespace
}  // namespace qd
