// The DWG picture on real drawings: versions recognised or refused, the
// header variables against the DXF file the authoring program wrote (read
// by ezdxf), preview-only reading, damaged copies, the security flags and
// the registrations with the picture system.

#include "dwg/DWG_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/DXFConv_blocks.h"
#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgTestFiles.h"
#include "foundation/qdConsts.h"
#include "platform/Clipboard.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

void PutLE32(std::vector<uint8_t>& B, std::size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) B[At + std::size_t(I)] = uint8_t(V >> (8 * I));
}
uint32_t GetLE32(const std::vector<uint8_t>& B, std::size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}

// Sets DWGPreviewOnly for a scope.
class TPreviewOnly {
public:
  explicit TPreviewOnly(bool Value) : Saved(DWGPreviewOnly) { DWGPreviewOnly = Value; }
  ~TPreviewOnly() { DWGPreviewOnly = Saved; }

private:
  bool Saved;
};

// An image loaded from Bytes (from offset Skip of the stream).
std::unique_ptr<TqdDWGImage> Load(const std::vector<uint8_t>& Bytes, int64_t Skip = 0) {
  TMemoryStream Stream(Bytes);
  Stream.SetPosition(Skip);
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromStream(Stream);
  return Image;
}

int32_t EntityCount(TqdDWGImage& Image) { return Image.GetConverter()->GetCurrentBlock()->GetCount(); }

// The exception a load raises: its kind and message ("" and "" for none).
struct TOutcome {
  std::string Kind;
  std::string Message;
};
TOutcome LoadOutcome(const std::vector<uint8_t>& Bytes) {
  try {
    Load(Bytes);
    return {};
  } catch (const EdwgError& E) {
    return {"EdwgError", E.what()};
  } catch (const EReadError& E) {
    return {"EReadError", E.what()};
  } catch (const Exception& E) {
    return {"Exception", E.what()};
  }
}

TEST(DWGImage, VersionsAreReadOrRefusedWithTheirMessages) {
  struct TCase {
    const char* File;
    const char* Kind;  // "" loads
    const char* Message;
    TqdDWGVersion Version;
  };
  const TCase Cases[] = {
      {"example_r13.dwg", "", "", acR13},
      {"example_r14.dwg", "", "", acR14},
      {"example_2000.dwg", "", "", acR2000},
      {"sample_2018.dwg", "EdwgError", "Unsupported new DWG version ID: \"AC1032\"", acR9},
      {"r1.4/entities.dwg", "EdwgError", "Unsupported old DWG version ID: \"AC1.40\"", acR9},
      {"r11/entities-2d.dwg", "", "", acR12},
      {"example_2004.dwg", "", "", acR2004},
      // A DXF file opened as a drawing: its line break is quoted escaped.
      {"2000/entities-2d.dxf", "EdwgError", "Unsupported old DWG version ID: \"  0\\r\\nS\"", acR9},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.File);
    const std::vector<uint8_t> Bytes = test::ReadDWGTestFile(T.File);
    const TOutcome O = LoadOutcome(Bytes);
    EXPECT_EQ(O.Kind, T.Kind);
    EXPECT_EQ(O.Message, T.Message);
    if (O.Kind.empty()) {
      auto Image = Load(Bytes);
      EXPECT_EQ(Image->GetConverter()->GetHeadVars()->Version, T.Version);
      // Before R13 the file names no code page: the system's ANSI one (0).
      EXPECT_EQ(Image->GetConverter()->GetCodePage(), T.Version >= acR13 ? 1252 : 0);
      EXPECT_TRUE(Image->IsDWGImage());
    }
  }
}

// The identifier is quoted with its printable ASCII characters as they
// are; a line break, tab or carriage return as \n, \t, \r, any other byte
// as \xHH, and the quote and the backslash escaped.
TEST(DWGImage, VersionMessageQuotesPrintableCharactersOnly) {
  const struct {
    std::string ID;
    const char* Message;
  } Cases[] = {
      {"AC1032", "Unsupported new DWG version ID: \"AC1032\""},
      {std::string("  0\r\nS", 6), "Unsupported old DWG version ID: \"  0\\r\\nS\""},
      {std::string("\t\0\x01\x7f\x80\xff", 6), "Unsupported old DWG version ID: \"\\t\\x00\\x01\\x7F\\x80\\xFF\""},
      {"A\"B\\C", "Unsupported old DWG version ID: \"A\\\"B\\\\C\""},
  };
  for (const auto& T : Cases) {
    TqdDWGVersion Version = acR9;
    const int32_t Status = DecodeDWGVersionID(T.ID, Version);
    ASSERT_NE(Status, 0) << T.Message;
    EXPECT_EQ(DWGVersionMessage(Status, T.ID), T.Message);
  }
}

// The example drawing is metric in every release: R13 to R2000 keep
// MEASUREMENT in a section of its own, R2004 and later in the template
// section (R2004 once fell back to imperial).
TEST(DWGImage, MeasurementOfEveryRelease) {
  for (const char* File : {"example_r13.dwg", "example_r14.dwg", "example_2000.dwg", "example_2004.dwg",
                           "example_2007.dwg", "example_2010.dwg", "example_2013.dwg"}) {
    SCOPED_TRACE(File);
    auto Image = Load(test::ReadDWGTestFile(File));
    EXPECT_EQ(Image->GetConverter()->GetHeadVars()->MEASUREMENT, 1);
  }
}

TEST(DWGImage, ADocumentGivenByAssignStillRefusesUnsupportedVersions) {
  TqdCADImage Plain;
  TqdDWGImage Image;
  Image.Assign(&Plain);  // shares a document that is no DWG document
  ASSERT_EQ(Image.GetDWGConverter(), nullptr);
  TMemoryStream Stream(test::ReadDWGTestFile("sample_2018.dwg"));
  try {
    Image.LoadFromStream(Stream);
    ADD_FAILURE() << "no exception";
  } catch (const EdwgError& E) {
    EXPECT_STREQ(E.what(), "Unsupported new DWG version ID: \"AC1032\"");
  }
  EXPECT_EQ(Stream.GetPosition(), 0);  // the identifier was not consumed
}

TEST(DWGImage, EmptyStreamGivesAnEmptyDrawing) {
  auto Image = Load({});
  EXPECT_EQ(EntityCount(*Image), 0);
  EXPECT_EQ(Image->GetPreviewBitmap(), nullptr);
  EXPECT_FALSE(Image->GetEmpty());
}

// What the reader keeps of a header, as text, for comparing two loads.
std::string HeaderDigest(TqdDWGImage& Image) {
  const TqdDXFConverter* Doc = Image.GetConverter();
  const TqdHeadVarStruct& H = *Doc->GetHeadVars();
  char B[512];
  const auto& E = Doc->GetStoredExtents();
  std::snprintf(B, sizeof B, "%d %llx %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %d %.17g", H.DWGCODEPAGE,
                static_cast<unsigned long long>(Doc->GetHandleSeed()), E[0], E[1], E[2], E[3], E[4], E[5],
                H.TEXTSIZE, H.DimStyle.DIMASZ, H.INSUNITS, H.CELWEIGHT);
  return B;
}

TEST(DWGImage, DrawingBehindOtherBytesReadsTheSameHeader) {
  const std::vector<uint8_t> Plain = test::ReadDWGTestFile("2000/entities-2d.dwg");
  std::vector<uint8_t> Shifted(1000, 0xA5);
  Shifted.insert(Shifted.end(), Plain.begin(), Plain.end());
  auto A = Load(Plain);
  auto B = Load(Shifted, 1000);
  EXPECT_EQ(HeaderDigest(*A), HeaderDigest(*B));
  EXPECT_DOUBLE_EQ(B->GetConverter()->GetHeadVars()->TEXTSIZE, 0.2);
}

// HANDSEED as the reader read it.  The document numbers the objects it
// makes while loading (arrow blocks of dimensions, say) on from there.
uint64_t ReaderHandSeed(const std::string& File) {
  TqdConverterRef Doc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Stream(test::ReadDWGTestFile(File));
  TdwgReader Reader(Doc.Get(), &Stream);
  Reader.Version = acR2000;
  Reader.Read();
  EXPECT_GE(Doc->GetHandleSeed(), Reader.HandSeed);
  return Reader.HandSeed;
}

// The header of entities-2d.dwg as the issue lists it.
TEST(DWGImage, HeaderVariablesOfAnR2000Drawing) {
  auto Image = Load(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  TqdDXFConverter* Doc = Image->GetConverter();
  const TqdHeadVarStruct& H = *Doc->GetHeadVars();
  const TqdDimStyle& D = H.DimStyle;
  EXPECT_EQ(H.DWGCODEPAGE, 1250);
  // The file's own HANDSEED is the next free handle, one above the highest
  // handle of its object map (0x52).  The DXF the authoring program wrote
  // from it says 54: there one object was numbered 0x54 on export.
  EXPECT_EQ(ReaderHandSeed("2000/entities-2d.dwg"), 0x53u);
  // The objects the document made when loading ended were numbered on
  // from the file's seed.
  EXPECT_GT(Doc->GetHandleSeed(), 0x54u);
  const auto& E = Doc->GetStoredExtents();
  const double Expected[6] = {0.92889, -0.00027, -0.00153, 9.43414, 9.12730, 5.00031};
  for (int I = 0; I < 6; ++I) EXPECT_NEAR(E[std::size_t(I)], Expected[I], 1e-5) << I;
  EXPECT_DOUBLE_EQ(H.TEXTSIZE, 0.2);
  EXPECT_DOUBLE_EQ(H.FILLETRAD, 0.5);
  EXPECT_EQ(H.ATTMODE, 1);
  EXPECT_DOUBLE_EQ(D.DIMASZ, 0.18);
  EXPECT_DOUBLE_EQ(D.DIMEXO, 0.0625);
  EXPECT_DOUBLE_EQ(D.DIMTXT, 0.18);
  EXPECT_DOUBLE_EQ(D.DIMCEN, 0.09);
  EXPECT_DOUBLE_EQ(D.DIMGAP, 0.09);
  EXPECT_EQ(D.DIMDEC, 4);
  EXPECT_DOUBLE_EQ(D.DIMALTF, 25.4);
  EXPECT_DOUBLE_EQ(D.DIMLWD, -2.0);
  EXPECT_DOUBLE_EQ(D.DIMLWE, -2.0);
  EXPECT_DOUBLE_EQ(H.CELWEIGHT, -1.0);
  EXPECT_EQ(H.INSUNITS, 1);
}

TEST(DWGImage, HeaderVariablesOfTheR2000Example) {
  auto Image = Load(test::ReadDWGTestFile("example_2000.dwg"));
  const TqdHeadVarStruct& H = *Image->GetConverter()->GetHeadVars();
  EXPECT_EQ(H.INSUNITS, 4);
  EXPECT_DOUBLE_EQ(H.CELWEIGHT, -1.0);
  EXPECT_DOUBLE_EQ(H.DimStyle.DIMLWD, -2.0);
  EXPECT_DOUBLE_EQ(H.TEXTSIZE, 100.0);
  EXPECT_EQ(H.DWGCODEPAGE, 1252);
}

// ---------------------------------------------------------------- against ezdxf

TEST(DWGImage, HeaderVariablesMatchTheDXFTheAuthoringProgramWrote) {
  const std::string Script =
      test::EzdxfScript("h = ezdxf.readfile('" +
      test::DWGTestPath("2000/entities-2d.dxf") +
      "').header\n"
      "for k in ['$TEXTSIZE','$FILLETRAD','$ATTMODE','$LTSCALE','$PDMODE','$PDSIZE','$CELTSCALE',\n"
      "          '$CELWEIGHT','$INSUNITS','$TILEMODE','$DIMSCALE','$DIMASZ','$DIMEXO','$DIMEXE','$DIMTXT',\n"
      "          '$DIMCEN','$DIMGAP','$DIMALTF','$DIMLFAC','$DIMDEC','$DIMTAD','$DIMTIH','$DIMTOH',\n"
      "          '$DIMSE1','$DIMSE2','$DIMTIX','$DIMSAH','$DIMALT','$DIMSD1','$DIMSD2',\n"
      "          '$DIMLWD','$DIMLWE','$CECOLOR','$DIMCLRD','$DIMCLRE','$DIMCLRT','$MEASUREMENT']:\n"
      "    print(k[1:], float(h.get(k)))\n"
      "for k in ['$EXTMIN','$EXTMAX','$INSBASE','$UCSORG','$UCSXDIR','$UCSYDIR']:\n"
      "    v = h.get(k)\n"
      "    for i, c in enumerate('XYZ'):\n"
      "        print(k[1:] + c, float(v[i]))\n"
      "print('DWGCODEPAGE', float(h.get('$DWGCODEPAGE').split('_')[-1]))\n");
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(Script, &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf (Debian python3-ezdxf) is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  std::map<std::string, double> Want;
  {
    std::size_t Pos = 0;
    while (Pos < Out->size()) {
      const std::size_t End = Out->find('\n', Pos);
      const std::string Line = Out->substr(Pos, End - Pos);
      Pos = End == std::string::npos ? Out->size() : End + 1;
      const std::size_t Space = Line.find(' ');
      if (Space != std::string::npos) Want[Line.substr(0, Space)] = std::strtod(Line.c_str() + Space + 1, nullptr);
    }
  }
  // HANDSEED is not compared: the export numbered one object anew (see
  // HeaderVariablesOfAnR2000Drawing).
  ASSERT_EQ(Want.size(), 37u + 18u + 1u);

  auto Image = Load(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  const TqdDXFConverter* Doc = Image->GetConverter();
  const TqdHeadVarStruct& H = *Doc->GetHeadVars();
  const TqdDimStyle& D = H.DimStyle;
  // DXF keeps DIMLWD, DIMLWE and CELWEIGHT in hundredths for positive
  // weights; the document in millimetres.
  auto Weight = [](double V) { return V > 0 ? V * 0.01 : V; };
  const auto& E = Doc->GetStoredExtents();
  const std::map<std::string, double> Got{
      {"TEXTSIZE", H.TEXTSIZE},   {"FILLETRAD", H.FILLETRAD}, {"ATTMODE", H.ATTMODE},
      {"LTSCALE", H.LTSCALE},     {"PDMODE", H.PDMODE},       {"PDSIZE", H.PDSIZE},
      {"CELTSCALE", H.CELTSCALE}, {"CELWEIGHT", H.CELWEIGHT}, {"INSUNITS", H.INSUNITS},
      {"TILEMODE", H.TILEMODE},   {"DIMSCALE", D.DIMSCALE},   {"DIMASZ", D.DIMASZ},
      {"DIMEXO", D.DIMEXO},       {"DIMEXE", D.DIMEXE},       {"DIMTXT", D.DIMTXT},
      {"DIMCEN", D.DIMCEN},       {"DIMGAP", D.DIMGAP},       {"DIMALTF", D.DIMALTF},
      {"DIMLFAC", D.DIMLFAC},     {"DIMDEC", D.DIMDEC},       {"DIMTAD", D.DIMTAD},
      {"DIMTIH", D.DIMTIH},       {"DIMTOH", D.DIMTOH},       {"DIMSE1", D.DIMSE1},
      {"DIMSE2", D.DIMSE2},       {"DIMTIX", D.DIMTIX},       {"DIMSAH", D.DIMSAH},
      {"DIMALT", D.DIMALT},       {"DIMSD1", D.DIMSD1},       {"DIMSD2", D.DIMSD2},
      {"DIMLWD", D.DIMLWD},       {"DIMLWE", D.DIMLWE},       {"CECOLOR", H.CECOLOR.Color},
      {"DIMCLRD", D.DIMCLRD.Color}, {"DIMCLRE", D.DIMCLRE.Color}, {"DIMCLRT", D.DIMCLRT.Color},
      {"MEASUREMENT", H.MEASUREMENT},
      {"EXTMINX", E[0]},          {"EXTMINY", E[1]},          {"EXTMINZ", E[2]},
      {"EXTMAXX", E[3]},          {"EXTMAXY", E[4]},          {"EXTMAXZ", E[5]},
      {"INSBASEX", H.INSBASE.X},  {"INSBASEY", H.INSBASE.Y},  {"INSBASEZ", H.INSBASE.Z},
      {"UCSORGX", H.UCSORG.X},    {"UCSORGY", H.UCSORG.Y},    {"UCSORGZ", H.UCSORG.Z},
      {"UCSXDIRX", H.UCSXDIR.X},  {"UCSXDIRY", H.UCSXDIR.Y},  {"UCSXDIRZ", H.UCSXDIR.Z},
      {"UCSYDIRX", H.UCSYDIR.X},  {"UCSYDIRY", H.UCSYDIR.Y},  {"UCSYDIRZ", H.UCSYDIR.Z},
      {"DWGCODEPAGE", H.DWGCODEPAGE},
  };
  for (const auto& [Name, Value] : Want) {
    SCOPED_TRACE(Name);
    const auto It = Got.find(Name);
    ASSERT_NE(It, Got.end());
    const bool IsWeight = Name == "DIMLWD" || Name == "DIMLWE" || Name == "CELWEIGHT";
    EXPECT_NEAR(It->second, IsWeight ? Weight(Value) : Value, 1e-9);
  }
}

// ---------------------------------------------------------------- preview only

TEST(DWGImage, PreviewOnlyReadsTheBitmapAndNothingElse) {
  TPreviewOnly Scope(true);
  struct TCase {
    const char* File;
    int32_t Width, Height;
  };
  const TCase Cases[] = {
      {"example_2000.dwg", 184, 126}, {"example_r13.dwg", 216, 140}, {"example_r14.dwg", 216, 140},
      // Later releases keep the preview where the file header says, so it
      // is read before their containers.
      {"example_2004.dwg", 216, 140}, {"example_2007.dwg", 672, 448}, {"example_2010.dwg", 672, 448}};
  const std::filesystem::path OutDir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "pictures";
  std::filesystem::create_directories(OutDir);
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.File);
    auto Image = Load(test::ReadDWGTestFile(T.File));
    ASSERT_NE(Image->GetPreviewBitmap(), nullptr);
    EXPECT_EQ(Image->GetWidth(), T.Width);
    EXPECT_EQ(Image->GetHeight(), T.Height);
    EXPECT_EQ(EntityCount(*Image), 0);
    // The preview as a picture for people to look at.
    TPngImage Png;
    Png.Assign(Image->GetPreviewBitmap());
    Png.SaveToFile((OutDir / (std::filesystem::path(T.File).stem().string() + "_preview.png")).string());
  }

  // Without a bitmap preview (this one holds a PNG) the whole drawing is
  // read: through its container to the header variables and beyond.
  {
    TqdDWGImage Whole;
    TMemoryStream Stream(test::ReadDWGTestFile("example_2013.dwg"));
    Whole.LoadFromStream(Stream);
    EXPECT_GT(EntityCount(Whole), 0);
    EXPECT_EQ(Whole.GetPreviewBitmap(), nullptr);
    EXPECT_EQ(Whole.GetConverter()->GetHeadVars()->INSUNITS, 4);
    EXPECT_DOUBLE_EQ(Whole.GetConverter()->GetHeadVars()->TEXTSIZE, 100.0);
  }

  // A copy of an image with a preview takes only the bitmap.
  auto Source = Load(test::ReadDWGTestFile("example_2000.dwg"));
  TqdDWGImage Copy;
  Copy.Assign(Source.get());
  ASSERT_NE(Copy.GetPreviewBitmap(), nullptr);
  EXPECT_NE(Copy.GetPreviewBitmap(), Source->GetPreviewBitmap());
  EXPECT_NE(Copy.GetConverter(), Source->GetConverter());
  EXPECT_EQ(Copy.GetWidth(), 184);

  // Drawing shows the bitmap: the picture drawn at its own size has the
  // preview's pixels.
  TBitmap Target(184, 126);
  Source->Draw(Target.GetCanvas(), TRect{0, 0, 184, 126});
  TBitmap& Preview = *Source->GetPreviewBitmap();
  Preview.SetPixelFormat(pf24bit);
  Target.SetPixelFormat(pf24bit);
  int32_t Same = 0;
  for (int32_t Y = 0; Y < 126; ++Y) Same += std::memcmp(Target.GetScanLine(Y), Preview.GetScanLine(Y), 184 * 3) == 0;
  EXPECT_EQ(Same, 126);
}

TEST(DWGImage, WithoutPreviewOnlyNoBitmapIsKept) {
  TPreviewOnly Scope(false);
  auto Image = Load(test::ReadDWGTestFile("example_2000.dwg"));
  EXPECT_EQ(Image->GetPreviewBitmap(), nullptr);
}

// ---------------------------------------------------------------- damaged files

TEST(DWGImage, DamagedCopiesFailCleanlyOrFallBack) {
  const std::vector<uint8_t> Good = test::ReadDWGTestFile("example_2000.dwg");
  const uint32_t PreviewAddress = GetLE32(Good, 13);
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    bool PreviewOnly;
    const char* Kind;  // "" for a load that falls back
    const char* Message;
    std::function<void(TqdDWGImage&)> Check;  // for a load that falls back
  };
  const char* Corrupted = "DWG file header is corrupted";
  auto Truncate = [](std::size_t N) { return [N](std::vector<uint8_t>& B) { B.resize(N); }; };
  // Locator I's address and size are at 25 + 9 I + 1 and + 5.
  auto SetLocator = [](int I, uint32_t Address, uint32_t Size) {
    return [=](std::vector<uint8_t>& B) {
      PutLE32(B, 25 + 9 * std::size_t(I) + 1, Address);
      PutLE32(B, 25 + 9 * std::size_t(I) + 5, Size);
    };
  };
  auto NoPreview = [](TqdDWGImage& I) { EXPECT_EQ(I.GetPreviewBitmap(), nullptr); };
  const std::vector<TCase> Cases{
      {"truncated at 6", Truncate(6), false, "EReadError", Corrupted, nullptr},
      {"truncated at 24", Truncate(24), false, "EReadError", Corrupted, nullptr},
      {"truncated at 100", Truncate(100), false, "EReadError", Corrupted, nullptr},
      {"truncated at half", Truncate(Good.size() / 2), false, "EReadError", Corrupted, nullptr},
      {"truncated at 3: no version", Truncate(3), false, "EdwgError", "Unsupported old DWG version ID: \"AC1\"",
       nullptr},
      {"locator count 0xFFFFFFFF", [](std::vector<uint8_t>& B) { PutLE32(B, 21, 0xFFFFFFFF); }, false,
       "EReadError", Corrupted, nullptr},
      {"header locator past the end", SetLocator(0, uint32_t(Good.size()) - 10, 578), false, "EReadError",
       Corrupted, nullptr},
      {"header locator wrapping in 32 bits", SetLocator(0, 0xFFFFFF00, 0x200), false, "EReadError", Corrupted,
       nullptr},
      {"measurement locator past the end", SetLocator(4, 0xFFFFFFFF, 4), false, "EReadError", Corrupted, nullptr},
      {"preview address past the end", [](std::vector<uint8_t>& B) { PutLE32(B, 13, 0x7FFFFFF0); }, true, "", "",
       [](TqdDWGImage& I) {
         EXPECT_EQ(I.GetPreviewBitmap(), nullptr);
         EXPECT_DOUBLE_EQ(I.GetConverter()->GetHeadVars()->TEXTSIZE, 100.0);  // the whole drawing was read
       }},
      {"preview entry of size 0x7FFFFFFF",
       [PreviewAddress](std::vector<uint8_t>& B) {
         // Every entry claims the size.
         for (uint32_t I = 0; I < B[PreviewAddress + 20]; ++I) PutLE32(B, PreviewAddress + 21 + 9 * I + 5, 0x7FFFFFFF);
       },
       true, "", "", NoPreview},
      {"preview entry starting past the end",
       [PreviewAddress](std::vector<uint8_t>& B) {
         for (uint32_t I = 0; I < B[PreviewAddress + 20]; ++I) PutLE32(B, PreviewAddress + 21 + 9 * I + 1, 0xFFFFFFF0);
       },
       true, "", "", NoPreview},
      {"preview bitmap header broken",
       [PreviewAddress](std::vector<uint8_t>& B) {
         for (uint32_t I = 0; I < B[PreviewAddress + 20]; ++I)
           if (B[PreviewAddress + 21 + 9 * I] == 2) PutLE32(B, GetLE32(B, PreviewAddress + 21 + 9 * I + 1), 0xFFFF);
       },
       true, "", "", NoPreview},
      {"broken header sentinel",
       [](std::vector<uint8_t>& B) { B[GetLE32(B, 25 + 1)] ^= 0xFF; }, false, "", "",
       [](TqdDWGImage& I) {
         // The defaults stay.
         EXPECT_DOUBLE_EQ(I.GetConverter()->GetHeadVars()->TEXTSIZE, DefaultHeadVars.TEXTSIZE);
         EXPECT_EQ(I.GetConverter()->GetHeadVars()->INSUNITS, DefaultHeadVars.INSUNITS);
         for (const double V : I.GetConverter()->GetStoredExtents()) EXPECT_EQ(V, 0.0);
       }},
      {"header section cut short (too small for its variables)", SetLocator(0, 24603, 40), false, "EReadError",
       "DWG header variables section is corrupted: DWG data ends early: 8 bits wanted, 6 left", nullptr},
      {"a repeated header locator is read once",
       [](std::vector<uint8_t>& B) {
         // The classes locator becomes a second header over other bytes.
         B[25 + 9] = 0;
         PutLE32(B, 25 + 9 + 1, 0);
       },
       false, "", "", [](TqdDWGImage& I) { EXPECT_DOUBLE_EQ(I.GetConverter()->GetHeadVars()->TEXTSIZE, 100.0); }},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    std::vector<uint8_t> Bytes = Good;
    T.Damage(Bytes);
    TPreviewOnly Scope(T.PreviewOnly);
    const TOutcome O = LoadOutcome(Bytes);
    EXPECT_EQ(O.Kind, T.Kind);
    EXPECT_EQ(O.Message, T.Message);
    if (O.Kind.empty() && T.Check) {
      auto Image = Load(Bytes);
      T.Check(*Image);
    }
  }
}

TEST(DWGImage, OnlyThePasswordBitMeansEncrypted) {
  const std::vector<uint8_t> Good = test::ReadDWGTestFile("example_2004.dwg");
  struct TCase {
    uint8_t Flags;
    const char* Message;
  };
  // 0x10 (signed), 0x20 (time-stamped) and 0x02 (hidden preview) files
  // read like the original.
  const TOutcome Original = LoadOutcome(Good);
  const TCase Cases[] = {{0x01, "Encrypted by password"},
                         {0x03, "Encrypted by password"},
                         {0x10, nullptr},
                         {0x20, nullptr},
                         {0x02, nullptr}};
  for (const TCase& T : Cases) {
    SCOPED_TRACE(int(T.Flags));
    std::vector<uint8_t> Bytes = Good;
    Bytes[24] = T.Flags;
    const TOutcome O = LoadOutcome(Bytes);
    EXPECT_EQ(O.Kind, T.Message != nullptr ? "EdwgError" : Original.Kind);
    EXPECT_EQ(O.Message, T.Message != nullptr ? T.Message : Original.Message);
  }
}

// ---------------------------------------------------------------- registrations

TEST(DWGImage, RegisteredForItsFileTypesAndClipboardFormat) {
  InitializeDWG();
  InitializeDWG();  // counted: nothing more
  EXPECT_NE(DWGImageClipboardFormat, 0);
  EXPECT_EQ(GetClipboardFormatName(DWGImageClipboardFormat), "Morvanta DWG Image");
  EXPECT_EQ(FindClipboardGraphicClass(DWGImageClipboardFormat), &TqdDWGImage::StaticClassInfo());
  for (const char* Ext : {"dwg", "DWT", ".gp2"}) EXPECT_EQ(TPicture::FindGraphicClass(Ext), &TqdDWGImage::StaticClassInfo()) << Ext;
  bool SawDwt = false;
  for (const TFileFormat& F : TPicture::GetFileFormats())
    if (F.Extension == "dwt") SawDwt = F.Description == "AutoCAD DWT";
  EXPECT_TRUE(SawDwt);
  EXPECT_EQ(TqdDWGImage().GetClipboardFormat(), DWGImageClipboardFormat);

  // A picture opens a drawing by its extension.
  TPicture Picture;
  Picture.LoadFromFile(test::DWGTestPath("2000/entities-2d.dwg"));
  auto* Image = dynamic_cast<TqdDWGImage*>(Picture.GetGraphic());
  ASSERT_NE(Image, nullptr);
  EXPECT_EQ(Image->GetConverter()->GetCodePage(), 1250);

  FinalizeDWG();
  EXPECT_EQ(TPicture::FindGraphicClass("dwg"), &TqdDWGImage::StaticClassInfo());  // one registration left
  FinalizeDWG();
  EXPECT_EQ(TPicture::FindGraphicClass("dwg"), nullptr);
  EXPECT_EQ(FindClipboardGraphicClass(DWGImageClipboardFormat), nullptr);
}

// A name that is no drawing file says what it is instead, the same way from
// the image and from a picture opening it by its extension.
TEST(DWGImage, AFolderOrAMissingFileIsNamedAsSuch) {
  namespace fs = std::filesystem;
  const fs::path Folder = test::ProcessTempFolder() / "folder.dwg";
  fs::create_directories(Folder);
  struct TCase {
    std::string Path;
    const char* Says;
  };
  const TCase Cases[] = {{Folder.string(), "Is a directory"}, {(Folder / "missing.dwg").string(), "No such file or directory"}};
  InitializeDWG();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    const std::string Expected = "Cannot open file \"" + C.Path + "\". " + C.Says;
    TqdDWGImage Image;
    try {
      Image.LoadFromFile(C.Path);
      ADD_FAILURE() << "loaded";
    } catch (const EStreamError& E) {
      EXPECT_EQ(std::string(E.what()), Expected);
    }
    TPicture Picture;
    try {
      Picture.LoadFromFile(C.Path);
      ADD_FAILURE() << "loaded";
    } catch (const EStreamError& E) {
      EXPECT_EQ(std::string(E.what()), Expected);
    }
  }
  FinalizeDWG();
}

}  // namespace
}  // namespace qd
