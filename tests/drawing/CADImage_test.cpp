// The drawing image: construction, sharing of the document, extents,
// picture size, layouts, the update bracket and progress.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction_colors.h"
#include "graphics/GDIPLUS.h"
#include "drawing/support/DrawingTestSupport.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

using test::AddLine;
using test::NewImage;

TEST(CADImage, ANewImageIsOnePixelAndOwnsAnEmptyDocument) {
  TqdCADImage Image;
  ASSERT_NE(Image.GetConverter(), nullptr);
  EXPECT_EQ(Image.GetConverter()->GetUsageCount(), 1);
  EXPECT_EQ(Image.GetCurrentLayout(), nullptr);
  EXPECT_EQ(Image.GetWidth(), 1);
  EXPECT_EQ(Image.GetHeight(), 1);
  // The contrast colour of the white background is its grey, not white.
  EXPECT_EQ(Image.GetContrastColor(), int32_t(ColorToGray(0xFFFFFF)));
  EXPECT_NE(Image.GetContrastColor(), 0xFFFFFF);
}

TEST(CADImage, TheGdiPlusSwitchDecidesWhatANewImageUses) {
  GdiPlusAvailable = false;
  TqdCADImage Without;
  GdiPlusAvailable = true;
  TqdCADImage With;
  EXPECT_FALSE(Without.GetGdiPlusPresent());
  EXPECT_TRUE(With.GetGdiPlusPresent());
}

TEST(CADImage, AnImageWithHandlesKeepsItsEntitiesByHandleFromTheStart) {
  TqdCADImage Plain;
  TqdImageWithHandles WithHandles;
  EXPECT_FALSE(Plain.GetConverter()->HasEntityList());
  EXPECT_TRUE(WithHandles.GetConverter()->HasEntityList());
  EXPECT_EQ(WithHandles.GetConverter()->GetUsageCount(), 1);
}

// The picture scale follows the larger side of the bordered extents.
TEST(CADImage, PictureScaleFollowsTheLargerSide) {
  struct Case {
    double Side;   // drawing units along X (Y is a tenth)
    double Scale;  // expected PictureScale
  };
  // BorderKind 1, BorderSize 0.125: the bordered side is 1.25 times the
  // drawing's.  4 units give 5 (below 10: ten times larger); 65,534 give
  // 81,917.5 (32767 / 81917.5 = 0.4); 100 give 125 (never enlarged).
  const Case Cases[] = {{4.0, 10.0}, {65534.0, 32767.0 / 81917.5}, {100.0, 1.0}};
  for (const Case& C : Cases) {
    auto Image = NewImage();
    AddLine(*Image, 0, 0, C.Side, C.Side / 10);
    Image->RecalcExtents();
    EXPECT_DOUBLE_EQ(Image->GetPictureScale(), C.Scale) << C.Side;
  }
  // Without the border the larger side itself counts: 5 units and 65,534.
  for (const Case& C : {Case{5.0, 10.0}, Case{65534.0, 0.5}}) {
    auto Image = NewImage();
    Image->SetWithoutBorder(true);
    AddLine(*Image, 0, 0, C.Side, C.Side / 10);
    Image->RecalcExtents();
    EXPECT_DOUBLE_EQ(Image->GetPictureScale(), C.Scale) << C.Side;
  }
}

TEST(CADImage, BorderedExtentsAndAnOddWidthThatStaysOdd) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 100, 50);
  Image->RecalcExtents();
  EXPECT_DOUBLE_EQ(Image->GetExtentsWidth(), 125.0);
  EXPECT_DOUBLE_EQ(Image->GetExtentsHeight(), 62.5);
  // 125 x 62.5 at scale 1: 125 stays 125 (one rounding, not +0.5 and then
  // a second rounding), 62.5 goes to the even 62.
  EXPECT_EQ(Image->GetWidth(), 125);
  EXPECT_EQ(Image->GetHeight(), 62);

  Image->SetWithoutBorder(true);
  EXPECT_EQ(Image->GetWidth(), 100);
  EXPECT_EQ(Image->GetHeight(), 50);
}

TEST(CADImage, ABadLayoutBoxShowsTheUnitSquare) {
  auto Image = NewImage();
  Image->RecalcExtents();  // no entities: the layout's box is empty
  EXPECT_DOUBLE_EQ(Image->GetExtentsLeft(), 0);
  EXPECT_DOUBLE_EQ(Image->GetExtentsRight(), 1);
  EXPECT_DOUBLE_EQ(Image->GetExtentsTop(), 1);
  EXPECT_EQ(Image->GetWidth(), 10);
  EXPECT_EQ(Image->GetHeight(), 10);

  // A host may supply a box of its own for an empty drawing.
  auto Other = NewImage();
  Other->OnExtentsChange = [](TObject*, TFRect& Box) {
    Box = TFRect{{-2, 3, 0}, {2, -3, 0}};
    return true;
  };
  Other->RecalcExtents();
  EXPECT_DOUBLE_EQ(Other->GetExtentsWidth(), 4);
  EXPECT_DOUBLE_EQ(Other->GetExtentsHeight(), 6);
}

TEST(CADImage, CopiesShareTheDocumentUntilTheLastOneGoes) {
  auto A = NewImage();
  AddLine(*A, 0, 0, 10, 10);
  A->RecalcExtents();
  A->SetBackgroundColor(0);
  A->SetComment("shared");
  TqdDXFConverter* Doc = A->GetConverter();
  auto B = std::make_unique<TqdCADImage>();
  B->Assign(A.get());
  EXPECT_EQ(B->GetConverter(), Doc);
  EXPECT_EQ(Doc->GetUsageCount(), 2);
  EXPECT_EQ(B->GetCurrentLayout(), A->GetCurrentLayout());
  EXPECT_EQ(B->GetBackgroundColor(), 0);
  EXPECT_EQ(B->GetContrastColor(), int32_t(0xFFFFFF));  // grey of black is white
  EXPECT_EQ(B->GetComment(), "shared");
  EXPECT_EQ(B->GetWidth(), A->GetWidth());
  A.reset();
  // B still draws the shared document (ASan would see a freed one).
  EXPECT_EQ(Doc->GetUsageCount(), 1);
  EXPECT_EQ(Doc->GetModelLayout()->GetBlock()->GetCount(), 1);
  B->RecalcExtents();
  EXPECT_GT(B->GetWidth(), 1);
}

TEST(CADImage, ChangingLayoutsFiresTheNotificationsAndTellsTheDocument) {
  // A new document has the model layout and one paper layout.
  auto Image = std::make_unique<TqdCADImage>();
  Image->GetConverter()->CreateDefaultTables();
  AddLine(*Image, 0, 0, 10, 10);
  int Before = 0, After = 0;
  Image->OnBeforeChangeLayout = [&](TObject*) { ++Before; };
  Image->OnAfterChangeLayout = [&](TObject*) {
    ++After;
    return 7;
  };
  ASSERT_GE(Image->GetLayoutCount(), 2);
  EXPECT_EQ(Image->SetCurrentLayout(Image->GetLayout(1)), 7);
  EXPECT_EQ(Image->GetCurrentLayout(), Image->GetLayout(1));
  EXPECT_EQ(Image->GetConverter()->GetCurrentLayoutIndex(), 1);
  Image->SetCurrentLayout(Image->GetLayout(0));
  EXPECT_EQ(Image->GetConverter()->GetCurrentLayoutIndex(), 0);
  EXPECT_EQ(Before, 2);
  EXPECT_EQ(After, 2);
  // No layout: identity draw matrix and the unit square.
  Image->SetCurrentLayout(nullptr);
  EXPECT_EQ(Image->GetCurrentLayout(), nullptr);
  EXPECT_DOUBLE_EQ(Image->GetExtentsRight(), 1);
}

TEST(CADImage, TheUpdateBracketRecomputesExtentsOnceAtTheOutermostEnd) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 10, 10);
  Image->RecalcExtents();
  int Begins = 0, Ends = 0;
  Image->OnBeginUpdate = [&](TObject*) { ++Begins; };
  Image->OnEndUpdate = [&](TObject*) { ++Ends; };
  Image->BeginUpdate();
  Image->BeginUpdate();
  Image->SetWithoutBorder(true);
  Image->EndUpdate();
  EXPECT_EQ(Ends, 0);
  Image->EndUpdate();
  Image->EndUpdate();  // never below zero: this one ends again
  EXPECT_EQ(Begins, 1);
  EXPECT_EQ(Ends, 2);
  EXPECT_DOUBLE_EQ(Image->GetExtentsWidth(), 10);
}

TEST(CADImage, ProgressReportsRunAtMostOncePerInterval) {
  TqdCADImage Image;
  int Reports = 0, Pumps = 0;
  Image.OnProgress = [&](TObject*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) { ++Reports; };
  ProcessMessagesHook = [&] { ++Pumps; };
  Image.DoProgress(TProgressStage::Starting, 0, 10);
  const auto Start = std::chrono::steady_clock::now();
  int Calls = 0;
  // At least a thousand calls, however long a loaded machine takes for them.
  while (Calls < 1000 || std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(100)) {
    Image.DoProgress(TProgressStage::Running, 5, 10);
    ++Calls;
  }
  const auto Elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
  Image.DoProgress(TProgressStage::Ending, 10, 10);
  ProcessMessagesHook = nullptr;
  // Starting and ending always report; running reports at most once per
  // 256 ms bucket the loop reached, however often it is called (a loaded
  // machine may stretch the loop, so the bound follows the time it took).
  const int MaxRunning = int(Elapsed / 256) + 2;
  EXPECT_GE(Reports, 2);
  EXPECT_LE(Reports, 2 + MaxRunning);
  EXPECT_LT(Reports, Calls / 2);
  EXPECT_EQ(Pumps, Reports);
  // Disabled progress reports nothing.
  const int Before = Reports;
  Image.SetProgressEnabled(false);
  Image.DoProgress(TProgressStage::Ending, 10, 10);
  EXPECT_EQ(Reports, Before);
}

TEST(CADImage, SavingAnImageBuiltInCodeWritesNothing) {
  auto Image = NewImage();
  AddLine(*Image, 0, 0, 1, 1);
  TMemoryStream Out;
  Image->SaveToStream(Out);
  EXPECT_EQ(Out.GetSize(), 0);
}

TEST(CADImage, AFailedLoadLeavesTheCurrentDirectory) {
  const auto Before = std::filesystem::current_path();
  TqdCADImage Image;
  EXPECT_THROW(Image.LoadFromFile(std::string(QD_TESTDATA_DIR) + "/no-such-folder/missing.dwg"), Exception);
  EXPECT_EQ(std::filesystem::current_path(), Before);

  // A file that opens: loading runs in its folder and the directory is
  // put back afterwards.
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "load";
  std::filesystem::create_directories(Dir);
  const std::string File = (Dir / "bytes.bin").string();
  {
    TFileStream S(File, TFileMode::Create);
    S.Write("abc", 3);
  }
  KeepSourceStream = true;
  Image.LoadFromFile(File);
  KeepSourceStream = false;
  EXPECT_EQ(std::filesystem::current_path(), Before);
  EXPECT_EQ(Image.GetFileName(), File);
  EXPECT_EQ(Image.GetConverter()->GetFileName(), "bytes.bin");
}

TEST(CADImage, KeptSourceStreamIsWrittenBackAndCopied) {
  KeepSourceStream = true;
  TqdCADImage Image;
  TMemoryStream In(std::vector<uint8_t>{1, 2, 3, 4, 5});
  In.SetPosition(2);
  Image.LoadFromStream(In);
  EXPECT_EQ(In.GetPosition(), 2);  // the caller's position is kept
  TMemoryStream Out;
  Image.SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), (std::vector<uint8_t>{3, 4, 5}));
  TqdCADImage Copy;
  Copy.Assign(&Image);
  TMemoryStream Out2;
  Copy.SaveToStream(Out2);
  KeepSourceStream = false;
  EXPECT_EQ(Out2.Bytes(), (std::vector<uint8_t>{3, 4, 5}));
}

// The image's file save writes what SaveToStream writes through the safe
// save: one that fails half-way (the file size limit, as a full disk)
// raises and leaves the old file as it was, with nothing new beside it.
TEST(CADImage, AFailedFileSaveLeavesTheOldFile) {
  std::vector<uint8_t> Bytes(20000);
  for (std::size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<uint8_t>(I * 7 + I / 256);
  // The option is read by loads and saves alike.
  KeepSourceStream = true;
  struct TOptionBack {
    ~TOptionBack() { KeepSourceStream = false; }
  } OptionBack;
  TqdCADImage Image;
  TMemoryStream In(Bytes);
  Image.LoadFromStream(In);

  char Tmpl[] = "/tmp/qd_cadimage_save_XXXXXX";
  ASSERT_NE(::mkdtemp(Tmpl), nullptr);
  const std::string Folder = Tmpl, Target = Folder + "/drawing.dwg";
  const std::string Old(10000, 'o');
  std::ofstream(Target, std::ios::binary) << Old;
  const std::string Result = test::RunWithFileSizeLimit(4096, [&] {
    Image.SaveToFile(Target);
    return std::string("saved");
  });
  EXPECT_EQ(Result, "EWriteError: Cannot write file \"" + Target + "\". " + std::strerror(EFBIG));
  EXPECT_TRUE(test::ReadFile(Target) == Old) << "the old file was changed";
  EXPECT_EQ(test::FolderEntries(Folder), std::set<std::string>{"drawing.dwg"});
  Image.SaveToFile(Target);
  EXPECT_TRUE(test::ReadFile(Target) == std::string(Bytes.begin(), Bytes.end()));
  ::unlink(Target.c_str());
  ::rmdir(Folder.c_str());
}

TEST(CADImage, MeasurementIsReadOnceFromTheHeader) {
  TqdCADImage Image;
  Image.GetConverter()->GetHeadVars()->MEASUREMENT = 1;
  EXPECT_TRUE(Image.IsMetric());
  EXPECT_EQ(Image.GetMeasurementUnits(), 2);
  Image.GetConverter()->GetHeadVars()->MEASUREMENT = 0;
  EXPECT_TRUE(Image.IsMetric());  // cached
  EXPECT_EQ(Image.GetMeasurementUnits(), 1);
  Image.SetMeasurement(0x80);
  EXPECT_FALSE(Image.IsMetric());
}

TEST(CADImage, LayoutBoxInTheViewPlanes) {
  auto Image = NewImage();
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(TFPoint{1, 2, 3});
  L->SetPoint1(TFPoint{4, 6, 9});
  test::AddToModel(*Image, std::move(L));
  Image->RecalcExtents();
  TFRect B;
  Image->GetLayoutBoxInPlane(0, B);
  test::ExpectBox(B, 1, 2, 3, 4, 6, 9);
  Image->GetLayoutBoxInPlane(1, B);  // X and Z exchanged
  test::ExpectBox(B, 3, 2, 1, 9, 6, 4);
  Image->GetLayoutBoxInPlane(2, B);  // Y and Z crosswise
  test::ExpectBox(B, 1, 3, 2, 4, 9, 6);
}

}  // namespace
}  // namespace qd
