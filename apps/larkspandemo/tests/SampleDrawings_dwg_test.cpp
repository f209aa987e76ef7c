// The sample drawings saved as R2000 DWG files: each written file passes
// the strict checks of the DWG test support, reads back as the picture
// held it (one document comparison, kinds written otherwise by design
// expected), and a second round changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SampleDrawings.h"
#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgVerify.h"
#include "export/CADtoDXF.h"
#include "platform/support/LibreCADCheck.h"
#include "platform/support/PeerReaders.h"

namespace qd::demo {
namespace {

void ExpectNone(const std::vector<std::string>& Problems, const std::string& What) {
  for (std::size_t I = 0; I < Problems.size() && I < 8; ++I) ADD_FAILURE() << What << ": " << Problems[I];
  EXPECT_TRUE(Problems.empty()) << What << ": " << Problems.size() << " problems";
}

struct TPicture {
  const char* Button;
  bool (TSampleDrawings::*Build)();
};

// The picture buttons and their builders.
const TPicture Pictures[] = {{"btPicture1", &TSampleDrawings::Picture1},
                             {"btPicture2", &TSampleDrawings::Picture2},
                             {"btPicture3", &TSampleDrawings::Picture3},
                             {"btPicture4", &TSampleDrawings::Picture4},
                             {"btnCreateDXFDirectly", &TSampleDrawings::FullPicture}};

TEST(SampleDrawingsDWG, EveryPictureComesBackAsItWasAndASecondRoundChangesNothing) {
  for (const TPicture& P : Pictures) {
    SCOPED_TRACE(P.Button);
    TSampleDrawings S;
    ASSERT_TRUE((S.*P.Build)());
    TqdDXFConverter& Source = *S.Image->GetConverter();
    ASSERT_GT(Source.GetLayout(0)->GetCount(), 0);
    const std::vector<uint64_t> Before = test::DocumentDigest(Source);
    const std::vector<uint8_t> File = test::SaveAsR2000(*S.Image);
    // The save left the picture as it was.
    EXPECT_EQ(test::DocumentDigest(Source), Before);
    ExpectNone(test::VerifyDWGFile(File), "CRCs and sentinels");
    ExpectNone(test::VerifyDWGObjects(File), "objects");
    ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
    const std::unique_ptr<TqdDWGImage> Back = test::LoadDWGBytes(File);
    ExpectNone(test::CompareDWGDocuments(Source, *Back->GetConverter()), "first round");
    const std::vector<uint8_t> Again = test::SaveAsR2000(*Back);
    ExpectNone(test::VerifyDWGObjects(Again), "objects of the second round");
    EXPECT_EQ(test::ReadDWGObjects(Again).size(), test::ReadDWGObjects(File).size());
    const std::unique_ptr<TqdDWGImage> Twice = test::LoadDWGBytes(Again);
    ExpectNone(test::CompareDWGDocuments(*Back->GetConverter(), *Twice->GetConverter()), "second round");
  }
}

// Every picture written as DXF in all ten versions and as DWG: ezdxf's
// auditor finds nothing to repair in the DXF files (R12 and older
// included), GDAL opens every file without an error, and LibreCAD reads
// the R12 and R2000 DXF files of the fullest pictures whole.
TEST(SampleDrawingsPeers, EveryPictureInEveryVersionIsReadWithoutComplaint) {
  const std::string Out = std::string(QD_TEST_OUTPUT_DIR) + "/larkspandemo/peers";
  std::filesystem::create_directories(Out);
  std::vector<std::string> Paths, ForLibreCAD;
  for (const TPicture& P : Pictures) {
    SCOPED_TRACE(P.Button);
    TSampleDrawings S;
    ASSERT_TRUE((S.*P.Build)());
    for (uint8_t V = 0; V <= acR2010; ++V) {
      const std::string Path = Out + "/" + P.Button + "_v" + std::to_string(V) + ".dxf";
      TqdCADtoDXF Writer(S.Image.get());
      Writer.SetVersion(V);
      Writer.SaveToFile(Path);
      Paths.push_back(Path);
      if ((V == acR12 || V == acR2000) && (P.Build == &TSampleDrawings::Picture4 ||
                                           P.Build == &TSampleDrawings::FullPicture))
        ForLibreCAD.push_back(Path);
    }
    const std::vector<uint8_t> File = test::SaveAsR2000(*S.Image);
    Paths.push_back(Out + "/" + P.Button + ".dwg");
    std::ofstream(Paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(File.data()), std::streamsize(File.size()));
  }
  const test::TPeerResult R = test::ReadWithPeers(Paths);
  if (R.Ran) {
    for (const std::string& P : Paths) {
      const test::TPeerVerdict& V = R.Files.at(P);
      for (const std::string& C : V.Complaints) ADD_FAILURE() << P << ": " << C;
      EXPECT_GT(V.GdalFeatures, 0) << P;
    }
  }
  const test::TLibreCADResult L = test::OpenInLibreCAD(ForLibreCAD, Out);
  if (L.Ran) {
    EXPECT_TRUE(L.Failures.empty()) << L.Output;
  }
  if (!R.Ran || !L.Ran) GTEST_SKIP() << "python3 with ezdxf and GDAL's bindings, or LibreCAD, is missing";
}

}  // namespace
}  // namespace qd::demo
