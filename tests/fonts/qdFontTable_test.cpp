/*
 * Tests the font table code: file kinds by extension, style words in face names, reading a
 * TrueType full name from the 'name' table, and TqdTableFonts, which maps face names, font files
 * and file kinds in both directions. Full names are read from small font files that NameFont
 * builds in memory, holding a 'head' table record and a 'name' table, and that the fixture writes
 * into a folder of its own for each test. The process-wide table and face list are checked against
 * the installed test fonts. The last two tests run in fresh processes to compare face types with
 * the face list and saved rows with the rows read from the font files.
 */
#include "fonts/qdFontTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"
#include "platform/support/FreshProcess.h"

using namespace qd;

namespace {

constexpr const char* LiberationDir = "/usr/share/fonts/truetype/liberation2/";

class FontTableTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    // The folder name includes the test's name, so tests never share files; TearDown removes the
    // whole folder.
    Dir = test::ProcessTempFolder() /
          ("fonttable_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // Writes the bytes under Name in the test folder and returns the full path. Writing the same
  // name again replaces the file, which the case loops rely on.
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    const std::string P = (Dir / Name).string();
    std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
    return P;
  }

  std::filesystem::path Dir;
};

// ---- a small font file holding a 'name' table only

struct TNameRecord {
  // One 'name' table record: platform, encoding, language and name ID as stored, plus the string's
  // raw bytes, written into the table's storage area.
  uint16_t Platform, Encoding, Language, NameId;
  std::vector<uint8_t> Bytes;
};

// Writes big-endian, the byte order of TrueType files; only the low 16 bits of V are written.
void Put16(std::vector<uint8_t>& B, uint32_t V) {
  B.push_back(static_cast<uint8_t>(V >> 8));
  B.push_back(static_cast<uint8_t>(V));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, V >> 16);
  Put16(B, V & 0xFFFF);
}
std::vector<uint8_t> Utf16BE(const std::u16string& S) {
  std::vector<uint8_t> B;
  for (char16_t C : S) Put16(B, C);
  return B;
}
std::vector<uint8_t> Bytes(const std::string& S) { return std::vector<uint8_t>(S.begin(), S.end()); }

// Builds a 12-byte offset table and two 16-byte table records ('head' with zero offset and length,
// then Tag). The 'name' table follows at byte 44. Version and Tag let tests make a file that is
// not plain TrueType or has no 'name' table.
std::vector<uint8_t> NameFont(const std::vector<TNameRecord>& Records, uint32_t Version = 0x00010000,
                              const char* Tag = "name") {
  std::vector<uint8_t> Table;
  Put16(Table, 0);
  Put16(Table, static_cast<uint32_t>(Records.size()));
  // The string storage starts after the 6-byte header and the 12-byte records, so one record gives
  // an offset of 18.
  Put16(Table, static_cast<uint32_t>(6 + 12 * Records.size()));
  std::vector<uint8_t> Storage;
  for (const TNameRecord& R : Records) {
    Put16(Table, R.Platform);
    Put16(Table, R.Encoding);
    Put16(Table, R.Language);
    Put16(Table, R.NameId);
    Put16(Table, static_cast<uint32_t>(R.Bytes.size()));
    // Each record's offset is relative to the storage area, so strings are packed in the order of
    // the records.
    Put16(Table, static_cast<uint32_t>(Storage.size()));
    Storage.insert(Storage.end(), R.Bytes.begin(), R.Bytes.end());
  }
  Table.insert(Table.end(), Storage.begin(), Storage.end());
  std::vector<uint8_t> F;
  Put32(F, Version);
  Put16(F, 2);  // two tables: another one first, then 'name'
  Put16(F, 0);
  Put16(F, 0);
  Put16(F, 0);
  F.insert(F.end(), {'h', 'e', 'a', 'd'});
  Put32(F, 0);
  Put32(F, 0);
  Put32(F, 0);
  F.insert(F.end(), Tag, Tag + 4);
  Put32(F, 0);
  // 12 bytes of offset table plus two 16-byte table records put the 'name' table at offset 44.
  Put32(F, 12 + 32);
  Put32(F, static_cast<uint32_t>(Table.size()));
  F.insert(F.end(), Table.begin(), Table.end());
  return F;
}

// ---------------------------------------------------------------------------
// Small routines

TEST_F(FontTableTest, FileKindsByExtension) {
  EXPECT_EQ(FontFileKinds[1], ".TTF");
  struct Case {
    const char* Name;
    int32_t Kind;
  } Cases[] = {
      {"arial.ttf", fkTrueType}, {"ARIALBD.TTF", fkTrueType}, {"cambria.ttc", fkTrueTypeCollection},
      {"modern.fon", fkRaster},  {"x.shx", fkSHX},            {"x", fkOther},
      {"x.otf", fkOther},        {"", fkOther},               {"fonts.ttf/txt", fkOther},
      {"/usr/share/fonts/a.Ttf", fkTrueType},
  };
  // The kind depends only on the last extension, case ignored, so "fonts.ttf/txt" is not TrueType
  // and ".otf" counts as other.
  for (const Case& C : Cases) EXPECT_EQ(GetFontFileKind(C.Name), C.Kind) << C.Name;
}

TEST_F(FontTableTest, StyleWordsOfFaceNames) {
  struct Case {
    const char* Face;
    const char* Stripped;
    TrkFontStyles Style;
  } Cases[] = {
      {"Arial Bold Italic", "Arial", rkFontStyles(fmBold, fmItalic)},
      {"Arial Italic", "Arial", rkFontStyles(fmItalic)},
      {"Arial Black", "Arial Black", 0},
      {"Liberation Sans Bold", "Liberation Sans", rkFontStyles(fmBold)},
      {"Modern  (Plotter)", "Modern", 0},
      {"Modern (Plotter)", "Modern (Plotter)", 0},
      {"Boldface", "Boldface", 0},
      {"", "", 0},
  };
  // Only a trailing " Bold", " Italic" or both are taken as styles. "Arial Black" and "Boldface"
  // keep their names, and "Modern  (Plotter)" with two spaces loses its parenthesis while the
  // one-space form keeps it.
  for (const Case& C : Cases) {
    EXPECT_EQ(StripFaceStyle(C.Face), C.Stripped) << C.Face;
    EXPECT_EQ(FaceStyleFromName(C.Face), C.Style) << C.Face;
  }
}

// ---------------------------------------------------------------------------
// Full names from font files

TEST_F(FontTableTest, FullNameOfInstalledFaces) {
  std::string Name;
  ASSERT_TRUE(ReadTrueTypeFullName(std::string(LiberationDir) + "LiberationSans-Bold.ttf", Name));
  EXPECT_EQ(Name, "Liberation Sans Bold");
  ASSERT_TRUE(ReadTrueTypeFullName("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", Name));
  EXPECT_EQ(Name, "DejaVu Serif");
}

// Records with platform 3 and encoding 1 are UTF-16BE; the Mac record is single-byte, with 0x8E as
// e-acute, and both are expected back as UTF-8.
TEST_F(FontTableTest, FullNameRecordChoice) {
  const TNameRecord Mac{1, 0, 0, 4, Bytes("Caf\x8E Mac")};  // Mac Roman e-acute
  const TNameRecord German{3, 1, 1031, 4, Utf16BE(u"Fett")};
  const TNameRecord English{3, 1, 1033, 4, Utf16BE(u"Caf\u00E9 Bold")};
  const TNameRecord Family{3, 1, 1033, 1, Utf16BE(u"Family only")};
  const TNameRecord Empty{3, 1, 1033, 4, {}};
  const TNameRecord Other{3, 10, 1033, 4, Utf16BE(u"UCS-4")};
  struct Case {
    const char* What;
    std::vector<TNameRecord> Records;
    const char* Expected;
  } Cases[] = {
      {"1033 replaces an earlier language", {German, English}, "Caf\xC3\xA9 Bold"},
      {"language 0 replaces 1033", {English, Mac}, "Caf\xC3\xA9 Mac"},
      {"the first when no preferred one follows", {German, Family}, "Fett"},
      {"records of length 0 and other ids are skipped", {Family, Empty, German}, "Fett"},
      {"an unknown encoding gives nothing", {Other}, ""},
      {"no full name", {Family}, ""},
  };
  for (const Case& C : Cases) {
    // Starting from "old" shows that every call overwrites Name, with "" when no record fits.
    std::string Name = "old";
    const bool Ok = ReadTrueTypeFullName(Write("f.ttf", NameFont(C.Records)), Name);
    EXPECT_EQ(Name, C.Expected) << C.What;
    // The result is true exactly when a name was found, so it follows whether the expected text is
    // empty.
    EXPECT_EQ(Ok, *C.Expected != 0) << C.What;
  }
}

TEST_F(FontTableTest, FullNameOfBrokenFilesIsEmpty) {
  // With one 9-character name the file is 80 bytes: 44 bytes of directory, 18 of table header and
  // record, and 18 of UTF-16 text.
  const std::vector<uint8_t> Good = NameFont({{3, 1, 1033, 4, Utf16BE(u"Good Name")}});
  std::string Name;
  ASSERT_TRUE(ReadTrueTypeFullName(Write("good.ttf", Good), Name));
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"empty file", {}},
      {"collection", NameFont({{3, 1, 1033, 4, Utf16BE(u"X")}}, 0x74746366)},
      {"CFF outlines", NameFont({{3, 1, 1033, 4, Utf16BE(u"X")}}, 0x4F54544F)},
      {"no name table", NameFont({{3, 1, 1033, 4, Utf16BE(u"X")}}, 0x00010000, "post")},
      {"directory cut short", std::vector<uint8_t>(Good.begin(), Good.begin() + 30)},
      {"records cut short", std::vector<uint8_t>(Good.begin(), Good.begin() + 50)},
      {"string cut short", std::vector<uint8_t>(Good.begin(), Good.end() - 3)},
  };
  for (const Case& C : Cases) {
    Name = "old";
    EXPECT_FALSE(ReadTrueTypeFullName(Write("bad.ttf", C.Bytes), Name)) << C.What;
    EXPECT_EQ(Name, "") << C.What;
  }
  // Offsets far outside the file.
  std::vector<uint8_t> Far = Good;
  // Byte 36 is the high byte of the 'name' table's offset field (record at 28, tag and checksum
  // before it), so the offset points far past the end of the file.
  Far[12 + 16 + 8] = 0x7F;  // the name table's offset
  EXPECT_FALSE(ReadTrueTypeFullName(Write("far.ttf", Far), Name));
  std::vector<uint8_t> Huge = Good;
  // Bytes 46 and 47 hold the record count; the low byte was already 1, so the count becomes 0xFF01
  // while only one record exists. The reader still returns the name from that record.
  Huge[12 + 32 + 2] = 0xFF;  // record count 0xFF01
  Huge[12 + 32 + 3] = 0x01;
  EXPECT_TRUE(ReadTrueTypeFullName(Write("huge.ttf", Huge), Name));  // the records there are read, the rest is not
  EXPECT_FALSE(ReadTrueTypeFullName((Dir / "missing.ttf").string(), Name));
}

// ---------------------------------------------------------------------------
// The table

TEST_F(FontTableTest, EntriesFromFilesAndValueNames) {
  TqdTableFonts T;
  T.SetFontsFolder(LiberationDir);
  // Relative file names are taken from the fonts folder, and a readable TrueType file gives its
  // face from its full name.
  T.AddEntry("Liberation Sans Bold (TrueType)", "LiberationSans-Bold.ttf");  // read from the file
  // A file that cannot be read gives its face from the value name, with " (Plotter)" dropped, and
  // only the file name is stored.
  T.AddEntry("Modern (Plotter)", (Dir / "modern.fon").string());            // nothing to read
  T.AddEntry("Odd Face (TrueType)", Write("odd.ttf", NameFont({{3, 1, 1033, 4, Utf16BE(u" Odd Face (Test) ")}})));
  // A blank value name for a file that cannot be read yields no row, so the count is 3.
  T.AddEntry("  ", (Dir / "blank.ttf").string());  // no face at all: no entry
  T.BuildIndexes();
  ASSERT_EQ(T.GetCount(), 3);
  EXPECT_EQ(T.GetFace(0), "Liberation Sans Bold");
  EXPECT_EQ(T.GetFile(0), "LiberationSans-Bold.ttf");
  EXPECT_EQ(T.GetFileKind(0), fkTrueType);
  EXPECT_EQ(T.GetFace(1), "Modern");
  EXPECT_EQ(T.GetFile(1), "modern.fon");
  EXPECT_EQ(T.GetFileKind(1), fkRaster);
  EXPECT_EQ(T.GetFace(2), "Odd Face");
  // Lookups by face or by file ignore case; an unknown face gives kind 0 and an empty file name.
  EXPECT_EQ(T.GetFaceOfFile("MODERN.FON"), "Modern");
  EXPECT_EQ(T.GetFileOfFace("odd face"), "odd.ttf");
  EXPECT_EQ(T.GetKindOfFace("modern"), fkRaster);
  EXPECT_EQ(T.GetKindOfFace("Nothing"), 0);
  EXPECT_EQ(T.GetFileOfFace("Nothing"), "");
}

// A table whose font files report faces of the test's choosing.
class TRecordTable : public TqdTableFonts {
public:
  // The faces that ReadResourceFaces reports for every file, and each full path it was asked for,
  // in order.
  std::vector<TqdFontResourceFace> Records;
  std::vector<std::string> Asked;

protected:
  int32_t ReadResourceFaces(const std::string& Path, std::vector<TqdFontResourceFace>& Faces) override {
    Asked.push_back(Path);
    Faces = Records;
    return static_cast<int32_t>(Faces.size());
  }
};

TEST_F(FontTableTest, CollectionsGetOneEntryPerDistinctFace) {
  TRecordTable T;
  T.SetFontsFolder("/fonts");
  // Two identical Cambria records become one row, and weight 700 with the italic flag gives the
  // row "Cambria Bold Italic".
  T.Records = {{"Cambria", 400, false}, {"Cambria", 400, false}, {"Cambria Math", 400, false},
               {"Cambria", 700, true}};
  T.AddEntry("Cambria & Cambria Math (TrueType)", "cambria.ttc");
  // A collection whose file reports no faces still gets one row, named from the value name.
  T.Records = {};
  T.AddEntry("Next (TrueType)", "next.ttc");
  T.BuildIndexes();
  // Relative file names are joined to the fonts folder before the table asks for their faces.
  EXPECT_EQ(T.Asked, (std::vector<std::string>{"/fonts/cambria.ttc", "/fonts/next.ttc"}));
  ASSERT_EQ(T.GetCount(), 4);
  const char* Faces[] = {"Cambria", "Cambria Math", "Cambria Bold Italic", "Next"};
  for (int32_t I = 0; I < 4; ++I) {
    EXPECT_EQ(T.GetFace(I), Faces[I]);
    EXPECT_EQ(T.GetFile(I), I < 3 ? "cambria.ttc" : "next.ttc");
    EXPECT_EQ(T.GetFileKind(I), fkTrueTypeCollection);
  }
  EXPECT_EQ(T.GetFileOfFace("cambria math"), "cambria.ttc");
  EXPECT_EQ(T.GetKindOfFace("Cambria Bold Italic"), fkTrueTypeCollection);
}

TEST_F(FontTableTest, InstalledFontsBothWays) {
  struct Case {
    const char* Face;
    const char* File;
  } Cases[] = {
      {"Liberation Sans Bold", "LiberationSans-Bold.ttf"},
      {"Liberation Serif Bold Italic", "LiberationSerif-BoldItalic.ttf"},
      {"Liberation Mono", "LiberationMono-Regular.ttf"},
      {"DejaVu Sans", "DejaVuSans.ttf"},
      {"DejaVu Sans Mono Bold", "DejaVuSansMono-Bold.ttf"},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(GetFontFileOfFace(C.Face), C.File) << C.Face;
    EXPECT_EQ(GetFaceOfFontFile(C.File), C.Face) << C.File;
    EXPECT_EQ(GetFaceFileKind(C.Face), fkTrueType) << C.Face;
    EXPECT_FALSE(IsNonTrueTypeFace(C.Face)) << C.Face;
  }
  // Without regard to case.
  EXPECT_EQ(GetFontFileOfFace("LIBERATION SANS BOLD"), "LiberationSans-Bold.ttf");
  EXPECT_EQ(GetFaceOfFontFile("liberationsans-bold.TTF"), "Liberation Sans Bold");
  // Fonts the test configuration leaves out, and names that are no font.
  EXPECT_EQ(GetFaceOfFontFile("DejaVuSans-Oblique.ttf"), "");
  EXPECT_EQ(GetFontFileOfFace("Arial"), "");
  EXPECT_TRUE(IsNonTrueTypeFace("Arial"));
  EXPECT_TRUE(SystemFontTable.IsLoaded());
  // The system table holds exactly the 18 files of the test configuration.
  EXPECT_EQ(SystemFontTable.GetCount(), 18);  // 12 Liberation and 6 DejaVu files
}

TEST_F(FontTableTest, FaceListAndFontTypes) {
  const TqdParser& L = GetSystemFontList();
  const TqdNodeSample* Root = L.GetNodes().FindByName("Fonts");
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Root->FindAttribute("version")->GetValue(), "1.0");
  const auto* R = dynamic_cast<const TqdNode*>(Root);
  ASSERT_NE(R, nullptr);
  // The face list is a tree of Fonts, then FullName elements, then FaceName elements; the last
  // argument here makes the name match exact.
  const TqdNodeSample* Full = R->FindChildByAttribute("FullName", "name", "Liberation Sans Bold", true);
  ASSERT_NE(Full, nullptr);
  ASSERT_EQ(Full->GetChildCount(), 1);
  const TqdNodeSample* Face = Full->GetChild(0);
  EXPECT_EQ(Face->FindAttribute("name")->GetValue(), "Liberation Sans");
  EXPECT_EQ(Face->FindAttribute("Style")->GetValue(), "Bold");
  EXPECT_EQ(Face->FindAttribute("FontType")->GetValueAsInteger(), TRUETYPE_FONTTYPE);
  EXPECT_EQ(Face->FindAttribute("FontFlags")->GetValueAsInteger(), 0x40020);

  // 2 is returned for a TrueType face name. A full name that is not a face name gives 1, and
  // GetFaceTrueTypeState gives -1 for an unknown face.
  EXPECT_EQ(GetFaceFontType("Liberation Sans"), 2);
  EXPECT_EQ(GetFaceFontType("dejavu sans mono"), 2);
  EXPECT_EQ(GetFaceTrueTypeState("DejaVu Serif"), 1);
  EXPECT_EQ(GetFaceFontType("Liberation Sans Bold"), 1);  // a full name is not a face name
  EXPECT_EQ(GetFaceTrueTypeState("No Such Face"), -1);
}

// The type of every installed family (and of the name in other cases) is
// the one a walk over the face list finds: the first full-name element with
// a face element of that name, ASCII case ignored.  With the test fonts and
// with the machine's (where families share full names), each in a process
// of its own.
int CheckFaceTypesAgainstTheFaceList() {
  // Returns 0 when all names agree, 1 on any mismatch or when 20 or fewer names were checked, and
  // 2 when the list has no Fonts element.
  const auto* Root = dynamic_cast<const TqdNode*>(GetSystemFontList().GetNodes().FindByName("Fonts"));
  if (Root == nullptr) return 2;
  const auto Walk = [&](const std::string& Face) {
    for (int32_t I = 0; I < Root->GetChildCount(); ++I) {
      const auto* Full = dynamic_cast<const TqdNode*>(Root->GetChild(I));
      // The final false lets the match ignore case, and the first full-name element holding a
      // matching face decides, even when later elements would differ.
      const TqdNodeSample* F = Full->FindChildByAttribute("FaceName", "name", Face, false);
      if (F == nullptr) continue;
      const int32_t T = F->FindAttribute("FontType")->GetValueAsInteger();
      // The walk turns a face element's FontType into the same codes as GetFaceFontType: 2 for
      // TrueType, 8 for raster, -1 for any other type, and 1 when no element matches.
      return T == TRUETYPE_FONTTYPE ? 2 : T == RASTER_FONTTYPE ? 8 : -1;
    }
    return 1;
  };
  // An unknown name and the empty name are checked besides each family in its own spelling and in
  // ASCII lower case.
  std::vector<std::string> Names = {"No Such Face", ""};
  for (const TFontFaceInfo& F : EnumFontFaces()) {
    Names.push_back(F.Family);
    std::string Lower = F.Family;
    for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    Names.push_back(Lower);
  }
  int Wrong = 0;
  for (const std::string& N : Names)
    if (GetFaceFontType(N) != Walk(N)) {
      std::fprintf(stderr, "%s: %d, the list says %d\n", N.c_str(), GetFaceFontType(N), Walk(N));
      ++Wrong;
    }
  return Names.size() > 20 && Wrong == 0 ? 0 : 1;
}

TEST(FontTableFaceTypes, AreThoseOfTheFaceList) {
  // One pass uses the test fonts and one the machine's fonts, each in a new process, so the font
  // configuration is chosen before any font code runs there.
  for (const bool TestFonts : {true, false}) {
    QD_IN_FRESH_PROCESS({
      if (TestFonts) test::UseTestFonts();
      else unsetenv("FONTCONFIG_FILE");
      return CheckFaceTypesAgainstTheFaceList();
    });
  }
}

// The rows of a table, one line each.
std::string Rows(const TqdTableFonts& T) {
  // Face, file and kind joined by '|', one row per line, so two tables compare as one string.
  std::string S;
  for (int32_t I = 0; I < T.GetCount(); ++I)
    S += T.GetFace(I) + "|" + T.GetFile(I) + "|" + std::to_string(T.GetFileKind(I)) + "\n";
  return S;
}

// The process-wide table keeps its rows beside the font index: a later
// process takes them from there instead of reading every font file, and
// gets the table the files give.  Checked with the test fonts and with the
// machine's, with a damaged file of rows and with a FIFO in its place (which
// must not be waited on).
TEST(FontTableSavedRows, TheSavedRowsGiveTheTableTheFilesGive) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache");
  // The saved rows live under XDG_CACHE_HOME, which each step points at the shared scratch folder,
  // so every step sees the rows the step before left.
  const std::string RowsFile = Cache + "/larkspan/font-table";
  // The order of the steps matters. A step with FromSavedRows false must rebuild and save the
  // rows, because the font set changed or the rows file was damaged or replaced; the step after it
  // must then use them.
  const struct {
    bool TestFonts;
    const char* Damage;  // written over the saved rows by the process first; nullptr: none
    bool FromSavedRows;
    bool Fifo = false;  // a FIFO put in place of the saved rows by the process first
  } Steps[] = {
      {true, nullptr, false},  {true, nullptr, true},         {false, nullptr, false},
      {false, nullptr, true},  {false, "not a table", false}, {false, nullptr, true},
      {false, nullptr, false, true}, {false, nullptr, true},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(std::string("test fonts ") + (S.TestFonts ? "yes" : "no") + ", damage " +
                 (S.Damage != nullptr ? S.Damage : S.Fifo ? "a FIFO" : "none"));
    QD_IN_FRESH_PROCESS({
      ::alarm(30);  // a process that waits dies of the signal instead of hanging
      if (S.Damage != nullptr) test::WriteBytes(RowsFile, S.Damage);
      if (S.Fifo) {
        std::filesystem::remove(RowsFile);
        if (::mkfifo(RowsFile.c_str(), 0644) != 0) return 1;
      }
      setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
      if (S.TestFonts) test::UseTestFonts();
      else unsetenv("FONTCONFIG_FILE");
      TqdTableFonts FromFiles;  // keeps no rows: reads the files
      FromFiles.Load();
      SystemFontTable.Load();
      const std::string Want = Rows(FromFiles), Got = Rows(SystemFontTable);
      const bool Ok = FromFiles.GetCount() >= 18 && !FromFiles.IsFromSavedRows() && Got == Want &&
                      SystemFontTable.IsFromSavedRows() == S.FromSavedRows;
      if (!Ok)
        std::fprintf(stderr, "saved rows %d\nfrom the files:\n%s\nthe table:\n%s\n",
                     int(SystemFontTable.IsFromSavedRows()), Want.c_str(), Got.c_str());
      return Ok ? 0 : 1;
    });
  }
  // After the damaged step, a later step rewrote the rows file, so the damage text is gone.
  EXPECT_NE(test::ReadFile(RowsFile), "not a table");
}

}  // namespace
