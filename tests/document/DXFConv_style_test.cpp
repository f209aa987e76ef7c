/*
 * Tests text styles: a new style's defaults, how loading settles the font file, face, style and
 * width factor, the extended data of TrueType faces, registration with the document's SHX font
 * list, shape-file entries, folder stripping and copying. Before each test the fixture points the
 * global SHX search path at the sample fonts, clears the SHX file caches and makes a fresh
 * document with its default tables. TearDown restores the saved path. LoadStyle fetches a style by
 * name through the document, sets its fields and calls Loads last, and that load is the step the
 * assertions depend on.
 */
#include "document/DXFConv_style.h"

#include <gtest/gtest.h>

#include <string>

#include "document/DXFConv.h"
#include "foundation/ExtData.h"
#include "foundation/qdConsts.h"
#include "platform/support/FontTestSupport.h"
#include "fonts/SHX.h"

using namespace qd;

namespace {

// Folder of the sample SHX fonts under the test data directory; SetUp hands it to SHXSearchPath.
const std::string ShxDir = std::string(QD_TESTDATA_DIR) + "/shx";

// A document whose SHX registry searches the sample fonts.
class StyleTest : public testing::Test {
protected:
  // The test fonts are installed once for the whole suite, before any fixture object is set up.
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    // The global path is saved first so TearDown can put it back and later suites see the path
    // they expect.
    SavedPath = SHXSearchPath;
    SHXSearchPath = ShxDir;
    // The caches are cleared after the path changes, so each test starts from the sample folder
    // rather than from files looked up earlier.
    ClearSHXFileCaches();
    Doc = TqdConverterRef::Create();
    // Default tables exist before any test asks the document for a style by name.
    Doc->CreateDefaultTables();
  }
  void TearDown() override { SHXSearchPath = SavedPath; }

  // The flags and width factor have defaults so each test sets only what it checks; all fields are
  // set before Loads so the load sees them together.
  TqdDXFStyle* LoadStyle(const std::string& Name, const std::string& FontFile, uint8_t ItemFlags = 0,
                         uint8_t GenFlags = 0, double WidthFactor = 1.0) {
    TqdDXFStyle* S = Doc->StyleByName(Name);
    S->SetFontFile(FontFile);
    S->SetItemFlags(ItemFlags);
    S->SetGenerationFlags(GenFlags);
    S->SetWidthFactor(WidthFactor);
    Doc->Loads(S);
    return S;
  }

  std::string SavedPath;
  TqdConverterRef Doc;
};

// A style made directly, without a document, keeps its constructor values and has no registered
// text style record.
TEST_F(StyleTest, ANewStyleHasItsDefaults) {
  TqdDXFStyle S;
  EXPECT_EQ(S.GetName(), "STANDARD");
  EXPECT_EQ(S.GetFontFile(), "txt");
  EXPECT_DOUBLE_EQ(S.GetWidthFactor(), 1.0);
  EXPECT_DOUBLE_EQ(S.GetLastHeight(), 2.5);
  EXPECT_EQ(S.GetFaceName(), "");
  EXPECT_EQ(S.GetBigFontFile(), "");
  EXPECT_EQ(S.GetTextStyleRec(), nullptr);
  TqdCADExtendedData Data;
  EXPECT_FALSE(S.GetExtData(&Data));  // an SHX style carries no face
  EXPECT_EQ(Data.GetCount(), 0);
}

TEST_F(StyleTest, LoadingSettlesTheFont) {
  struct Case {
    const char* FontFile;
    double WidthFactor;
    const char* ExpectedFontFile;
    const char* ExpectedFace;
    TrkFontStyles ExpectedStyle;
    double ExpectedWidth;
  };
  // An empty file falls back to simplex.shx. A width factor of 0 or -2 reads back as 1. An unknown
  // TrueType file keeps its name but gets an empty face and no style bits.
  const Case Cases[] = {
      // The installed-font table maps the file to "Liberation Sans Bold".
      {"c:\\fonts\\LiberationSans-Bold.ttf", 1, "c:\\fonts\\LiberationSans-Bold.ttf", "Liberation Sans",
       rkFontStyles(fmBold), 1},
      {"LiberationSerif-Italic.TTF", 0.5, "LiberationSerif-Italic.TTF", "Liberation Serif", rkFontStyles(fmItalic),
       0.5},
      {"nosuch.ttf", 1, "nosuch.ttf", "", 0, 1},
      {"", 1, "simplex.shx", "", 0, 1},
      {"iso3098.shx", 0, "iso3098.shx", "", 0, 1},
      {"iso3098.shx", -2, "iso3098.shx", "", 0, 1},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.FontFile);
    // Every case loads the same style "S" again, which is why the face and font style are reset at
    // the end of each pass.
    TqdDXFStyle* S = LoadStyle("S", C.FontFile, 0, 0, C.WidthFactor);
    EXPECT_EQ(S->GetFontFile(), C.ExpectedFontFile);
    EXPECT_EQ(S->GetFaceName(), C.ExpectedFace);
    EXPECT_EQ(S->GetFontStyle(), C.ExpectedStyle);
    EXPECT_DOUBLE_EQ(S->GetWidthFactor(), C.ExpectedWidth);
    ASSERT_NE(S->GetTextStyleRec(), nullptr);
    EXPECT_EQ(S->GetTextStyleRec()->StyleName, "S");
    S->SetFaceName("");  // the next case starts from the file again
    S->SetFontStyle(0);
  }
}

// Four items come back: the application name "ACAD" under code 1001, the face, then two 1071
// integers. The last carries the font style, 0x2000000 for bold and 0x3000000 for bold italic.
TEST_F(StyleTest, TrueTypeStylesDescribeTheirFaceInExtendedData) {
  TqdDXFStyle* Bold = LoadStyle("B", "LiberationSans-Bold.ttf");
  TqdCADExtendedData Data;
  ASSERT_TRUE(Bold->GetExtData(&Data));
  ASSERT_EQ(Data.GetCount(), 4);
  EXPECT_EQ(Data.GetCode(0), 1001);
  EXPECT_EQ(Data.GetString(0), "ACAD");
  EXPECT_EQ(Data.GetString(1), "Liberation Sans");
  EXPECT_EQ(Data.GetCode(2), 1071);
  EXPECT_EQ(Data.GetInteger(2), 0);
  EXPECT_EQ(Data.GetInteger(3), 0x2000000);

  // A face and style set directly, without a load, are what GetExtData reports.
  TqdDXFStyle* BoldItalic = Doc->StyleByName("BI");
  BoldItalic->SetFaceName("Liberation Serif");
  BoldItalic->SetFontStyle(rkFontStyles(fmBold, fmItalic));
  TqdCADExtendedData Data2;
  ASSERT_TRUE(BoldItalic->GetExtData(&Data2));
  EXPECT_EQ(Data2.GetString(1), "Liberation Serif");
  EXPECT_EQ(Data2.GetInteger(3), 0x3000000);

  // A TrueType file unknown here: the face stays empty and so does the item.
  TqdDXFStyle* Lost = LoadStyle("L", "nosuch.ttf");
  // Even with an empty face the TrueType file still yields extended data, so GetExtData returns
  // true.
  TqdCADExtendedData Data3;
  ASSERT_TRUE(Lost->GetExtData(&Data3));
  EXPECT_EQ(Data3.GetString(1), "");
}

TEST_F(StyleTest, RegistersItsValuesWithTheSHXRegistry) {
  // Vertical comes from the item flags, backward from the generation flags; both reach the
  // registered record and the Is accessors.
  TqdDXFStyle* S = LoadStyle("vert", "iso3098.shx", TqdDXFStyle::FlagVertical, TqdDXFStyle::GenBackward);
  const TqdTextStyle* First = S->GetTextStyleRec();
  const int32_t Count = Doc->GetSHXFonts()->GetTextStyleCount();
  S->SetObliqueAngle(15);
  Doc->Loads(S);  // every load registers anew
  const TqdTextStyle* R = S->GetTextStyleRec();
  ASSERT_NE(R, nullptr);
  // The second load appends a new record instead of updating the first, so the registry grows by
  // one.
  EXPECT_NE(R, First);
  EXPECT_EQ(Doc->GetSHXFonts()->GetTextStyleCount(), Count + 1);
  // The new record sits at the old count, at the end of the registry.
  EXPECT_EQ(Doc->GetSHXFonts()->GetTextStyle(Count), R);
  // The record's name is upper case although the style was named "vert".
  EXPECT_EQ(R->StyleName, "VERT");
  EXPECT_EQ(R->Vertical, 1);
  EXPECT_EQ(R->Backward, 1);
  EXPECT_EQ(R->UpsideDown, 0);
  EXPECT_DOUBLE_EQ(R->ObliqueAngle, 15);
  EXPECT_TRUE(R->FontFound);
  EXPECT_NE(R->FontPath.find("iso3098.shx"), std::string::npos);
  EXPECT_TRUE(S->IsVertical());
  EXPECT_TRUE(S->IsBackward());
  EXPECT_FALSE(S->IsUpsideDown());
}

// Loading a shape-file entry clears its name and adds the file to the list's shape files.
// FindShape then turns the name "my-shape" into shape number 1.
TEST_F(StyleTest, AShapeFileEntryLosesItsNameAndRegistersItsShapes) {
  TqdSHXFontList* L = Doc->GetSHXFonts();
  const int32_t Before = L->GetShapeFiles().GetCount();
  TqdDXFStyle* S = LoadStyle("SHAPES", "test_shape.shx", TqdDXFStyle::FlagShapeFile);
  EXPECT_EQ(S->GetName(), "");
  EXPECT_EQ(L->GetShapeFiles().GetCount(), Before + 1);
  uint16_t Number = 0;
  std::string Name = "my-shape", File;
  ASSERT_TRUE(L->FindShape(Number, Name, File));
  EXPECT_EQ(Number, 1);
}

// Folders written with backslashes or slashes are both cut off; a bare name and an empty string
// pass unchanged.
TEST_F(StyleTest, FontFileNameDropsTheFolder) {
  TqdDXFStyle S;
  const std::pair<const char*, const char*> Cases[] = {
      {"c:\\acad\\fonts\\romans.shx", "romans.shx"},
      {"/usr/share/fonts/x.ttf", "x.ttf"},
      {"txt", "txt"},
      {"", ""},
  };
  for (const auto& [File, Expected] : Cases) {
    S.SetFontFile(File);
    EXPECT_EQ(S.GetFontFileName(), Expected) << File;
  }
}

// AssignEntity copies the name, flags, fonts, heights, angle and width factor, but not the text
// style record the source got from its load.
TEST_F(StyleTest, ACopyTakesTheFontsButNotTheRegistration) {
  TqdDXFStyle* S = LoadStyle("SRC", "iso3098.shx", TqdDXFStyle::FlagVertical, TqdDXFStyle::GenUpsideDown, 0.7);
  S->SetBigFontFile("kst32b.shx");
  S->SetFaceName("Face");
  S->SetFontStyle(rkFontStyles(fmItalic));
  S->SetFixedHeight(3);
  S->SetLastHeight(4);
  S->SetObliqueAngle(12);
  ASSERT_NE(S->GetTextStyleRec(), nullptr);
  TqdDXFStyle Copy;
  Copy.AssignEntity(S);
  EXPECT_EQ(Copy.GetName(), "SRC");
  EXPECT_EQ(Copy.GetItemFlags(), TqdDXFStyle::FlagVertical);
  EXPECT_EQ(Copy.GetFontFile(), "iso3098.shx");
  EXPECT_EQ(Copy.GetBigFontFile(), "kst32b.shx");
  EXPECT_EQ(Copy.GetFaceName(), "Face");
  EXPECT_EQ(Copy.GetFontStyle(), rkFontStyles(fmItalic));
  EXPECT_FLOAT_EQ(Copy.GetFixedHeight(), 3);
  EXPECT_FLOAT_EQ(Copy.GetLastHeight(), 4);
  EXPECT_FLOAT_EQ(Copy.GetObliqueAngle(), 12);
  EXPECT_FLOAT_EQ(Copy.GetWidthFactor(), 0.7f);
  EXPECT_TRUE(Copy.IsUpsideDown());
  EXPECT_EQ(Copy.GetTextStyleRec(), nullptr);
}

}  // namespace
