// The sample drawings saved as R2000 DWG files: each written file passes
// the strict checks of the DWG test support, reads back as the picture
// held it (one document comparison, kinds written otherwise by design
// expected), and a second round changes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SampleDrawings.h"
#include "dwg/DWG_image.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgVerify.h"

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

TEST(SampleDrawingsDWG, EveryPictureComesBackAsItWasAndASecondRoundChangesNothing) {
  const TPicture Pictures[] = {{"btPicture1", &TSampleDrawings::Picture1},
                               {"btPicture2", &TSampleDrawings::Picture2},
                               {"btPicture3", &TSampleDrawings::Picture3},
                               {"btPicture4", &TSampleDrawings::Picture4},
                               {"btnCreateDXFDirectly", &TSampleDrawings::FullPicture}};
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

}  // namespace
}  // namespace qd::demo
