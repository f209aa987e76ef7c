// The DXF text writer: group writers, colours, line weights, the template
// of an empty file, table names, saving and what a save leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "FerrowinTestSupport.h"
#include "PyxmorePlayer.h"

namespace qd {
namespace {

using test::ReadGroups;
using test::SaveText;
using test::TGroups;

// The guard exists before Output is pointed at the local vector, so it is in place whatever Write
// does, including the throwing cases. Lines is returned after the guard's scope ends.
std::vector<std::string> Written(TqdPyxmore& E, const std::function<void()>& Write) {
  std::vector<std::string> Lines;
  TqdOutputGuard Keep(E);
  E.Output = &Lines;
  Write();
  return Lines;
}

// Values of a code in the groups from the first record of the type on.
std::vector<std::string> ValuesOf(const TGroups& G, const std::string& Type, int Code) {
  std::vector<std::string> R;
  bool In = false;
  for (auto& [C, V] : G) {
    if (C == 0) In = V == Type;
    else if (In && C == Code) R.push_back(V);
  }
  return R;
}

size_t CountRecords(const TGroups& G, const std::string& Type) {
  size_t N = 0;
  // The comparison adds as 0 or 1.
  for (auto& [C, V] : G) N += C == 0 && V == Type;
  return N;
}

std::string ReadFile(const std::string& Path) {
  // Binary mode keeps the CRLF line ends, so the fixtures compare byte for byte.
  std::ifstream F(Path, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

// Codes are right-aligned in three columns, and four-digit codes are written as they are. Floats
// use the shortest form, with an E exponent and no plus sign or leading zeros (1E-7). Handles are
// hex with at least two digits. CR LF inside a string becomes two spaces.
TEST(FerrowinWriter, GroupWritersFormatCodesValuesAndHandles) {
  TqdPyxmore E;
  struct TCase {
    std::function<void()> Write;
    std::vector<std::string> Lines;
  };
  const std::vector<TCase> Cases = {
      {[&] { E.WriteGroupInt(0, 7); }, {"  0", "7"}},
      {[&] { E.WriteGroupString(5, "A"); }, {"  5", "A"}},
      {[&] { E.WriteGroupString(1001, "ACAD"); }, {"1001", "ACAD"}},
      {[&] { E.WriteGroupFloat(40, 1); }, {" 40", "1"}},
      {[&] { E.WriteGroupFloat(40, 0.5); }, {" 40", "0.5"}},
      {[&] { E.WriteGroupFloat(10, 1E20); }, {" 10", "1E20"}},
      {[&] { E.WriteGroupFloat(10, -1E20); }, {" 10", "-1E20"}},
      {[&] { E.WriteGroupFloat(42, 1E-7); }, {" 42", "1E-7"}},
      {[&] { E.WriteGroupFloat(10, 12.3456789012345); }, {" 10", "12.3456789012345"}},
      {[&] { E.HandleCounter = 0x1FF; E.WriteNextHandle(); }, {"  5", "1FF"}},
      {[&] { E.HandleCounter = 3; E.WriteNextHandle(); }, {"  5", "03"}},
      {[&] { E.WriteGroupString(1, "two\r\nlines"); }, {"  1", "two  lines"}},
  };
  for (size_t i = 0; i < Cases.size(); ++i) EXPECT_EQ(Written(E, Cases[i].Write), Cases[i].Lines) << "case " << i;
  // The last handle case set the counter to 3, wrote "03", and left 4. So the handle writer writes
  // the current value and then advances it.
  EXPECT_EQ(E.HandleCounter, 4);
}

// NaN and both infinities make the float writer throw EPyxmoreError. A NaN in a figure makes the
// whole save throw, and afterwards Output points at EntityLines again.
TEST(FerrowinWriter, NonFiniteNumbersRaise) {
  TqdPyxmore E;
  for (double V : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(Written(E, [&] { E.WriteGroupFloat(10, V); }), EPyxmoreError);
  TPyxmoreData D;
  D.Point1 = {std::nan(""), 0, 0};
  E.AddLine(D);
  TMemoryStream S;
  EXPECT_THROW(E.SaveToStream(S), EPyxmoreError);
  EXPECT_EQ(E.Output, &E.EntityLines);
}

TEST(FerrowinWriter, EmptyExporterMatchesTheFixtures) {
  for (uint8_t Version : {0, 1}) {
    TqdPyxmore E;
    E.SetVersion(Version);
    const std::string Text = SaveText(E);
    // QD_SOURCE_DIR comes from the build, so the fixtures are found in the source tree whatever
    // the working directory is.
    const std::string Fixture = std::string(QD_SOURCE_DIR) + "/apps/ferrowin/tests/fixtures/" +
                                (Version == 0 ? "empty_r14.dxf" : "empty_r2000.dxf");
    EXPECT_EQ(Text, ReadFile(Fixture)) << Fixture;
    const TGroups G = ReadGroups(Text);
    EXPECT_EQ(CountRecords(G, "LAYER"), 1u);
    EXPECT_EQ(ValuesOf(G, "SECTION", 5).front(), "22");  // $HANDSEED
  }
}

// The low byte of a colour here is red, so the 420 true colour swaps red and blue: 0x102030 is
// written as 0x302010, after the nearest index. 0xFFFFFF gives index 255, 0x3FFFFFFF gives 0, and
// 0x2FFFFFFF writes no colour group at all.
TEST(FerrowinWriter, ColoursAndLineWeights) {
  TqdPyxmore E;
  struct TCase {
    uint32_t Color;
    bool AltBlack;
    std::vector<std::string> Lines;
  };
  const TCase Cases[] = {
      {0x0000FF, false, {" 62", "1"}},
      {0x102030, false, {" 62", std::to_string(E.ConvertColor(0x102030)), "420", std::to_string(0x302010)}},
      {0, false, {" 62", "7"}},
      // A colour whose nearest entry is 250 keeps its true colour; black
      // and the default colour drawn as 250 are colour 250 alone.
      {0x343434, false, {" 62", "250", "420", std::to_string(0x343434)}},
      {0, true, {" 62", "250"}},
      {0x1FFFFFFF, true, {" 62", "250"}},
      // So does a colour whose nearest entry is 7 (near white: cream,
      // light blue-grey), with or without AlternativeBlack; the default
      // colour is colour 7 alone.
      {0xF0FBFF, false, {" 62", "7", "420", std::to_string(0xFFFBF0)}},
      {0xF8E5E5, true, {" 62", "7", "420", std::to_string(0xE5E5F8)}},
      {0x1FFFFFFF, false, {" 62", "7"}},
      {0xFFFFFF, false, {" 62", "255"}},
      {0x3FFFFFFF, false, {" 62", "0"}},
      {0x2FFFFFFF, false, {}},
  };
  ASSERT_EQ(E.ConvertColor(0x343434), 250);
  ASSERT_EQ(E.ConvertColor(0xF0FBFF), 7);
  ASSERT_EQ(E.ConvertColor(0xF8E5E5), 7);
  for (const TCase& C : Cases) {
    // AlternativeBlack is a global shared by the whole process, so each case sets it and the loop
    // resets it afterwards.
    AlternativeBlack = C.AltBlack;
    TPyxmoreData D;
    D.Color = C.Color;
    EXPECT_EQ(Written(E, [&] { E.WriteColor(D); }), C.Lines) << std::hex << C.Color;
  }
  // Reset so that later tests start with the global off.
  AlternativeBlack = false;

  struct TWeight {
    float Width;
    bool Use01MM;
    double Ratio;
    int32_t Weight;
  };
  // Each row holds width, Use01MM, PenWidthRatio and expected weight. The widths 0.3 and 0.4 give
  // -1, 2.6 gives 30, 25 gives 211, 12 in 0.01 mm gives 9, and 1 at ratio 0.5 gives 50.
  const TWeight Weights[] = {{0.3f, false, -1, -1}, {2.6f, false, -1, 30}, {25, false, -1, 211},
                             {0.4f, false, -1, -1}, {12, true, -1, 9},     {1, false, 0.5, 50}};
  for (const TWeight& W : Weights) {
    // Both settings stay on E, so each case sets them again.
    E.Use01MM = W.Use01MM;
    E.PenWidthRatio = W.Ratio;
    EXPECT_EQ(E.LineWeightOf(W.Width), W.Weight) << W.Width;
  }
}

// A pen width of 25, which the table above turns into weight 211, still writes no code 370 group
// in an R14 file.
TEST(FerrowinWriter, R14HasNoLineWeights) {
  TqdPyxmore E;
  E.SetVersion(0);
  TPyxmoreData D;
  D.PenWidth = 25;
  D.Point2 = {10, 10, 0};
  E.AddLine(D);
  const TGroups G = ReadGroups(SaveText(E));
  for (auto& [C, V] : G) EXPECT_NE(C, 370);
}

// "A" is dropped because it equals "a" ignoring case. Each of <, > and ; becomes an underscore,
// and the repeated name adds nothing but stays current. Likewise "_dash" adds no line type beside
// "_DASH". Text styles are matched on font name ignoring case, and width factors 1 and 0 both give
// STANDARD, so one style remains.
TEST(FerrowinWriter, TableNamesAreSafeAndUniqueIgnoringCase) {
  TqdPyxmore E;
  for (const char* Name : {"a", "A", "0", "my<file>;x", "my<file>;x"})
    E.SetCurrentLayer(std::make_unique<TqdExpDXFLayer>(Name));
  E.AddLineType("_DASH", {8, -2});
  E.AddLineType("_dash", {5, -2});
  E.GetPlayer().EnsureLineType(1);
  const TGroups G = ReadGroups(SaveText(E));
  EXPECT_EQ(ValuesOf(G, "LAYER", 2), (std::vector<std::string>{"0", "a", "my_file__x"}));
  EXPECT_EQ(CountRecords(G, "LTYPE"), 3u);  // BYBLOCK, BYLAYER, _DASH
  EXPECT_EQ(E.CurrentLayerName, "my_file__x");
  // The exact lookup finds no "A", so the current layer does not change.
  E.SetCurrentLayerName("A");  // names are matched exactly here
  EXPECT_EQ(E.CurrentLayerName, "my_file__x");
  E.SetCurrentLayerName("a");
  EXPECT_EQ(E.CurrentLayerName, "a");
  EXPECT_EQ(E.StyleByFontName("arial.ttf"), E.StyleByFontName("ARIAL.TTF"));
  EXPECT_EQ(E.StyleByWidthFactor(1), "STANDARD");
  EXPECT_EQ(E.StyleByWidthFactor(0), "STANDARD");
  EXPECT_EQ(E.TextStyles.size(), 1u);
}

// After Clear only layer "0" remains and is current, the open block is gone, Output is back on
// EntityLines, and the saved text equals a new exporter's.
TEST(FerrowinWriter, ClearRestoresTheCreatedState) {
  TqdPyxmore E;
  E.SetCurrentLayer(std::make_unique<TqdExpDXFLayer>("L"));
  E.BeginBlock("B");
  E.AddLine({});
  E.AddLineType("X", {1, -1});
  E.Clear();
  ASSERT_EQ(E.Layers.size(), 1u);
  EXPECT_EQ(E.CurrentLayer, E.Layers[0].get());
  EXPECT_EQ(E.CurrentLayerName, "0");
  EXPECT_FALSE(E.InBlock);
  EXPECT_EQ(E.Output, &E.EntityLines);
  TqdPyxmore Fresh;
  EXPECT_EQ(SaveText(E), SaveText(Fresh));
}

TEST(FerrowinWriter, TwoSavesGiveEqualBytes) {
  TqdPyxmore E;
  // With ParseWhite set, the white hatch added below is kept as a figure in the drawing.
  E.ParseWhite = true;
  BuildSampleDrawing(E, 1);
  TPyxmoreData W;
  W.Color = 0xFFFFFF;
  W.Boundaries = {{{0, 0, 0}, {50, 0, 0}, {50, 50, 0}, {0, 50, 0}}};
  W.Count = 1;
  E.AddHatch(W);
  // The counters are taken after drawing and before the first save, so any state a save left
  // behind would show in the checks below.
  const int32_t Handles = E.HandleCounter;
  const size_t Blocks = E.Blocks.size();
  const std::string First = SaveText(E);
  EXPECT_EQ(SaveText(E), First);
  EXPECT_EQ(E.HandleCounter, Handles);
  EXPECT_EQ(E.Blocks.size(), Blocks);
  EXPECT_EQ(E.DimensionBlockCounter, 0u);
}

// A dimension drawn in an open block is written into that block's lines and leaves the block open;
// nothing goes to Figures. BlockByName finds "Outer" from "outer" ignoring case.
TEST(FerrowinWriter, DimensionInsideABlockKeepsTheBlockOpen) {
  TqdPyxmore E;
  E.BeginBlock("Outer");
  TPyxmoreData D;
  D.Point1 = {0, 5, 0};
  D.Point2 = {10, 0, 0};
  D.Point3 = {0, 0, 0};
  E.AddDimension(D);
  EXPECT_TRUE(E.InBlock);
  E.AddLine(D);  // still in "Outer"
  E.EndBlock();
  const TqdExpDXFBlock* Outer = E.BlockByName("outer");
  ASSERT_NE(Outer, nullptr);
  size_t Lines = 0, Dims = 0;
  // Lines alternate between code and value, so a record starts where "  0" is followed by its
  // type; the i + 1 bound keeps each pair in range.
  for (size_t i = 0; i + 1 < Outer->Lines.size(); ++i) {
    Lines += Outer->Lines[i] == "  0" && Outer->Lines[i + 1] == "LINE";
    Dims += Outer->Lines[i] == "  0" && Outer->Lines[i + 1] == "DIMENSION";
  }
  EXPECT_EQ(Lines, 1u);
  EXPECT_EQ(Dims, 1u);
  EXPECT_TRUE(E.Figures.empty());
  ReadGroups(SaveText(E));
}

TEST(FerrowinWriter, SaveToFileReplacesSafelyAndWarnsOfUndefinedInserts) {
  const std::string Dir = test::OutputDir();
  const std::string File = Dir + "/saved.dxf";
  std::ofstream(File) << "old";
  std::string Caption, Text;
  // The global hook receives caption and text; it is cleared before the checks so no later test
  // sees it.
  PyxmoreWarningHook = [&](const std::string& C, const std::string& T) { Caption = C, Text = T; };
  TqdPyxmore E;
  TPyxmoreData I;
  I.Name = "Later";
  // Of the two inserts of "Later", one added before the block exists and one after, the saved file
  // keeps one INSERT and the warning names "Later".
  E.AddInsert(I);
  E.BeginBlock("Later");
  E.EndBlock();
  E.AddInsert(I);
  E.SetCurrentLayer(std::make_unique<TqdExpDXFLayer>("Other"));
  E.AddLine(I);  // the last figure's layer is not the block ends' layer
  E.SaveToFile(File);
  PyxmoreWarningHook = nullptr;
  EXPECT_EQ(ReadFile(File), SaveText(E));
  EXPECT_EQ(Caption, "WARNING");
  EXPECT_EQ(Text, "Undefined insert names:\r\rLater\n\rStatus: deleted.");
  const TGroups Saved = ReadGroups(ReadFile(File));
  EXPECT_EQ(CountRecords(Saved, "INSERT"), 1u);
  EXPECT_EQ(ValuesOf(Saved, "ENDBLK", 8), (std::vector<std::string>{"0", "0", "0"}));
  // A folder that does not exist raises EFCreateError. A directory given as the file name raises
  // Exception, at the end.
  EXPECT_THROW(E.SaveToFile(Dir + "/missing-folder/x.dxf"), EFCreateError);
  // A failed save leaves the file as it was and no temporary file behind.
  const std::string Before = ReadFile(File);
  TPyxmoreData Bad;
  Bad.Point1 = {std::nan(""), 0, 0};
  E.AddLine(Bad);
  EXPECT_THROW(E.SaveToFile(File), EPyxmoreError);
  EXPECT_EQ(ReadFile(File), Before);
  // rfind with position 0 tests only for the prefix; a temporary file of this save would begin
  // with ".saved.dxf.".
  for (auto& Entry : std::filesystem::directory_iterator(Dir))
    EXPECT_EQ(Entry.path().filename().string().rfind(".saved.dxf.", 0), std::string::npos) << Entry.path();
  EXPECT_THROW(E.SaveToFile(Dir), Exception);
}

TEST(FerrowinWriter, TextsLeaveInCodePage1252) {
  TqdPyxmore E;
  TPyxmoreData T;
  // The UTF-8 bytes for é must come out as the single code page 1252 byte E9, followed by CRLF.
  T.Name = "caf\xC3\xA9";
  T.TextHeight = 2;
  E.AddText(T);
  const std::string Text = SaveText(E);
  EXPECT_NE(Text.find("caf\xE9\r\n"), std::string::npos);
}

// Clear after the full sample, then one line: the total of ezdxf's recover and audit errors and
// fixes must be 0, and model space must hold exactly 1 entity.
TEST(FerrowinWriter, ClearDrawSavePassesEzdxf) {
  TqdPyxmore E;
  BuildSampleDrawing(E, 1);
  E.Clear();
  TPyxmoreData D;
  D.Point2 = {10, 20, 0};
  E.AddLine(D);
  const std::string File = test::OutputDir() + "/clear_draw.dxf";
  std::ofstream(File, std::ios::binary) << SaveText(E);
  int Status = 0;
  const auto Out = test::RunPython(
      "import sys\ntry:\n    import ezdxf\n    from ezdxf import recover\nexcept ImportError:\n    sys.exit(3)\n"
      "doc, a = recover.readfile('" + File + "')\n"
      "b = doc.audit()\n"
      "print(len(a.errors) + len(a.fixes) + len(b.errors) + len(b.fixes), len(doc.modelspace()))\n",
      &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  EXPECT_EQ(*Out, "0 1\n");
}

}  // namespace
}  // namespace qd
