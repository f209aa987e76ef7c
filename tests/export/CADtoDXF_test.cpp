#include "export/CADtoDXF.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

#include "document/DXFConv.h"
#include "document/support/DocumentTestSupport.h"
#include "export/support/DXFEveryKindSuite.h"
#include "export/support/DXFTestSupport.h"
#include "platform/CodePages.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

using test::TDXFGroupFile;
using test::TDXFRecord;

// ---------------------------------------------------------------- group lines

// A writer whose group writers run outside a save, into memory.
class TProbeWriter : public TqdCADtoDXF {
public:
  using TqdCADtoDXF::TqdCADtoDXF;
  using TqdCADtoDXF::TOwnerScope;
  std::string Run(const std::function<void(TProbeWriter&)>& Body) {
    TMemoryStream Stream;
    Output = std::make_unique<TBufferedStream>(&Stream, 4096);
    Body(*this);
    Output->Flush();
    Output.reset();
    return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.GetSize()));
  }
};

// The scope that makes a POLYLINE or INSERT the owner of the records after
// it puts the owner back when it ends: only one object may do so, so it can
// be neither copied nor moved (OwnedByLastEntity returns it as a prvalue).
static_assert(!std::is_copy_constructible_v<TProbeWriter::TOwnerScope> &&
              !std::is_move_constructible_v<TProbeWriter::TOwnerScope>);

TEST(DXFGroupLines, CodesAreRightAlignedAndRealsTakeTheShortestForm) {
  auto Image = test::NewImage();
  TProbeWriter W(Image.get());
  struct Case {
    std::function<void(TProbeWriter&)> Write;
    const char* Expected;
  };
  const Case Cases[] = {
      {[](TProbeWriter& X) { X.WriteString(0, "SECTION"); }, "  0\r\nSECTION\r\n"},
      {[](TProbeWriter& X) { X.WriteString(1001, "ACAD"); }, "1001\r\nACAD\r\n"},
      {[](TProbeWriter& X) { X.WriteInteger(70, -12); }, " 70\r\n-12\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 0.5); }, " 40\r\n0.5\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 12); }, " 40\r\n12\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, -3.25); }, " 40\r\n-3.25\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 0.0001); }, " 40\r\n0.0001\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 1e-6); }, " 40\r\n1E-6\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 1e15); }, " 40\r\n1E15\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 1.5e20); }, " 40\r\n1.5E20\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 0.0); }, " 40\r\n0\r\n"},
      {[](TProbeWriter& X) { X.WriteFloat(40, 1.0 / 3.0); }, " 40\r\n0.333333333333333\r\n"},
      {[](TProbeWriter& X) { X.WriteHex(5, 0x100000001ull); }, "  5\r\n100000001\r\n"},
      {[](TProbeWriter& X) { X.WriteHex(330, 0xABCull); }, "330\r\nABC\r\n"},
  };
  for (const Case& C : Cases) EXPECT_EQ(W.Run(C.Write), C.Expected);
}

// Values as they reach the file, by version and code page.
TEST(DXFGroupLines, ValuesAreConvertedForTheVersionAndControlCharactersUseCarets) {
  struct Case {
    uint8_t Version;
    int32_t CodePage;
    const char* Value;
    const char* Expected;
  };
  const Case Cases[] = {
      {acR2000, 0, test::sCafe, "caf\xE9"},
      {acR2000, 0, "\xE7\x9D\xB7", "\\U+7777"},                  // not in 1252
      {acR12, 1251, "\xD0\x96", "\xC6"},                        // Cyrillic Zhe in 1251
      {acR12, 1251, test::sCafe, "caf\\U+00E9"},                // 1251 has no e acute
      {acR2007, 1251, "\xE7\x9D\xB7\xD0\x96", "\xE7\x9D\xB7\xD0\x96"},  // UTF-8 files
      {acR2010, 0, "line\r\nbreak\ttab", "line^M^Jbreak^Itab"},
      {acR12, 0, "a\nb", "a^Jb"},
  };
  for (const Case& C : Cases) {
    auto Image = test::NewImage();
    Image->GetConverter()->SetCodePage(C.CodePage);
    auto Text = std::make_unique<TqdDXFText>();
    Text->SetText(C.Value);
    Text->SetHeight(1);
    test::Place(*Image, std::move(Text));
    const TDXFGroupFile F(test::SaveDXF(*Image, C.Version));
    std::string Got = "<no TEXT>";
    for (const TDXFRecord& R : F.Records("ENTITIES"))
      if (R.front().Value == "TEXT") Got = test::ValueOf(R, 1);
    EXPECT_EQ(Got, C.Expected) << int(C.Version) << " " << C.Value;
  }
}

TEST(DXFHeader, CodePageNameFollowsTheDocument) {
  auto Image = test::NewImage();
  EXPECT_EQ(TDXFGroupFile(test::SaveDXF(*Image, acR2000)).HeaderVar("$DWGCODEPAGE").at(0).Value, "ANSI_1252");
  Image->GetConverter()->SetCodePage(1251);
  EXPECT_EQ(TDXFGroupFile(test::SaveDXF(*Image, acR2000)).HeaderVar("$DWGCODEPAGE").at(0).Value, "ANSI_1251");
}

// ---------------------------------------------------------------- the drawing with every kind

struct TVersionCase {
  uint8_t Version;
  const char* Id;
};
const TVersionCase AllVersions[] = {{acR9, "AC1004"},  {acR10, "AC1006"}, {acR11, "AC1007"}, {acR12, "AC1009"},
                                    {acR13, "AC1012"}, {acR14, "AC1014"}, {acR2000, "AC1015"},
                                    {acR2004, "AC1018"}, {acR2007, "AC1021"}, {acR2010, "AC1024"}};

// Records in ENTITIES by version: what the version mapping leaves.
std::map<std::string, int32_t> ExpectedEntityCounts(uint8_t Version) {
  std::map<std::string, int32_t> C{{"POINT", 1},   {"LINE", 3},     {"SOLID", 1},     {"3DFACE", 1},
                                   {"CIRCLE", 1},  {"ARC", 1},      {"TEXT", 3},      {"MTEXT", 1},
                                   {"INSERT", 2},  {"ATTRIB", 2},   {"DIMENSION", 7}, {"LEADER", 1},
                                   {"TOLERANCE", 1}, {"VIEWPORT", 2}};
  // Lines: 1, two of the proxy, one of the solid; polylines: 2-D, 3-D, mesh,
  // polyface and the solid's wireframe.
  C["LINE"] = 4;
  const int32_t Polylines = 5;
  const int32_t PolylineVertices = 3 + 3 + 6 + 5 + 4;
  C["POLYLINE"] = Polylines;
  C["VERTEX"] = PolylineVertices;
  C["SEQEND"] = Polylines + 2;  // and one after the attributes of each insert
  if (Version >= acR14) {
    C["LWPOLYLINE"] = 1;
  } else {
    C["POLYLINE"] += 1;
    C["VERTEX"] += 3;
    C["SEQEND"] += 1;
  }
  if (Version >= acR13) {
    C["ELLIPSE"] = 1;
    C["SPLINE"] = 5;
  } else {
    C["POLYLINE"] += 6;  // the ellipse and five splines as drawn points
    C["SEQEND"] += 6;
    C["VERTEX"] = -1;    // drawn points: counted apart
  }
  return C;
}

using DXFEveryKind = test::TEveryKindSuite<TVersionCase>;

TEST_P(DXFEveryKind, RecordsHandlesAndReferencesHoldTogether) {
  const TVersionCase V = GetParam();
  const std::string Bytes = test::SaveDXF(*Image, V.Version);
  const TDXFGroupFile F(Bytes);
  EXPECT_EQ(F.HeaderVar("$ACADVER").at(0).Value, V.Id);

  std::map<std::string, int32_t> Counts = F.EntityCounts();
  std::map<std::string, int32_t> Expected = ExpectedEntityCounts(V.Version);
  if (Expected["VERTEX"] < 0) {
    EXPECT_GT(Counts["VERTEX"], 21 + 3 + 6 * 4);
    Counts.erase("VERTEX");
    Expected.erase("VERTEX");
  }
  EXPECT_EQ(Counts, Expected);

  const bool R13 = V.Version >= acR13;
  EXPECT_EQ(F.HasSection("CLASSES"), R13);
  const std::vector<uint64_t> Handles = F.Handles();
  const std::set<uint64_t> Unique(Handles.begin(), Handles.end());
  EXPECT_EQ(Unique.size(), Handles.size()) << "handles repeat";
  const std::vector<test::TDXFGroup> Seed = F.HeaderVar("$HANDSEED");
  // Before AC1012 only the records those files lack keep subclass markers.
  for (const TDXFRecord& R : F.Records("ENTITIES")) {
    const bool Keeps = R.front().Value == "MTEXT" || R.front().Value == "LEADER" || R.front().Value == "TOLERANCE";
    EXPECT_EQ(test::ValueOf(R, 100) == "AcDbEntity", R13 || Keeps) << R.front().Value;
  }
  if (!R13) {
    EXPECT_TRUE(Handles.empty());
    EXPECT_TRUE(Seed.empty());
    for (const test::TDXFGroup& G : F.Groups()) {
      EXPECT_NE(G.Code, 330);
      EXPECT_NE(G.Code, 370);
    }
    return;
  }
  ASSERT_EQ(Seed.size(), 1u);
  EXPECT_EQ(Seed[0].Value.size(), 16u);
  const uint64_t SeedValue = std::stoull(Seed[0].Value, nullptr, 16);
  EXPECT_GT(SeedValue, *Unique.rbegin());
  // Every reference names a written handle or "0".
  for (const test::TDXFGroup& G : F.Groups()) {
    if (G.Code != 330 && (G.Code < 340 || G.Code > 344)) continue;
    if (G.Value == "0") continue;
    EXPECT_TRUE(Unique.count(std::stoull(G.Value, nullptr, 16)) == 1) << G.Code << " " << G.Value;
  }
  // An extruded solid carries its extrusion once.
  for (const TDXFRecord& R : F.Records("ENTITIES")) {
    if (R.front().Value != "SOLID") continue;
    EXPECT_EQ(std::count_if(R.begin(), R.end(), [](const test::TDXFGroup& G) { return G.Code == 210; }), 1);
  }
}

// The subclass markers the DXF reference gives each kind of POLYLINE and
// its VERTEX records (from AC1012 on; older files have none), by the
// polyline's flags: 2-D (no 8, 16 or 64), 3-D (8), polygon mesh (16),
// polyface mesh (64, its face record a marker of its own).  Meshes and
// polyface meshes have no widths.
TEST_P(DXFEveryKind, PolylineSubclassesFollowTheirKind) {
  const TVersionCase V = GetParam();
  const TDXFGroupFile F(test::SaveDXF(*Image, V.Version));
  const std::vector<TDXFRecord> Records = F.Records("ENTITIES");
  const auto Markers = [](const TDXFRecord& R) {
    std::string S;
    for (const test::TDXFGroup& G : R)
      if (G.Code == 100 && G.Value != "AcDbEntity") S += (S.empty() ? "" : " ") + G.Value;
    return S;
  };
  std::set<std::string> Seen;
  for (std::size_t I = 0; I < Records.size(); ++I) {
    const TDXFRecord& P = Records[I];
    if (P.front().Value != "POLYLINE") continue;
    const int32_t Flags = std::stoi(test::ValueOf(P, 70, "0"));
    const bool Mesh = (Flags & 16) != 0, Face = (Flags & 64) != 0, ThreeD = (Flags & 8) != 0;
    const std::string Kind = Mesh ? "mesh" : Face ? "polyface" : ThreeD ? "3-D" : "2-D";
    SCOPED_TRACE(Kind);
    Seen.insert(Kind);
    if (Mesh || Face) {
      EXPECT_EQ(test::ValueOf(P, 40), "");
      EXPECT_EQ(test::ValueOf(P, 41), "");
    }
    const bool R13 = V.Version >= acR13;
    EXPECT_EQ(Markers(P), !R13    ? ""
                          : Mesh  ? "AcDbPolygonMesh"
                          : Face  ? "AcDbPolyFaceMesh"
                          : ThreeD ? "AcDb3dPolyline"
                                   : "AcDb2dPolyline");
    for (++I; I < Records.size() && Records[I].front().Value == "VERTEX"; ++I) {
      const bool FaceRecord = Face && test::ValueOf(Records[I], 70) == "128";
      EXPECT_EQ(Markers(Records[I]), !R13         ? ""
                                     : FaceRecord ? "AcDbFaceRecord"
                                     : Mesh       ? "AcDbVertex AcDbPolygonMeshVertex"
                                     : Face       ? "AcDbVertex AcDbPolyFaceMeshVertex"
                                     : ThreeD     ? "AcDbVertex AcDb3dPolylineVertex"
                                                  : "AcDbVertex AcDb2dVertex");
    }
  }
  EXPECT_EQ(Seen, (std::set<std::string>{"2-D", "3-D", "mesh", "polyface"}));
}

TEST_P(DXFEveryKind, StringsOfUTF8VersionsAreValidAndOthersAreBytesOfTheCodePage) {
  const TVersionCase V = GetParam();
  const std::string Bytes = test::SaveDXF(*Image, V.Version);
  const bool Valid = UTF16ToUTF8(UTF8ToUTF16(Bytes)) == Bytes;
  if (V.Version >= acR2007) {
    EXPECT_TRUE(Valid);
    EXPECT_NE(Bytes.find(test::sUnicodeText), std::string::npos);
  } else {
    EXPECT_NE(Bytes.find("\\U+7777"), std::string::npos);
    EXPECT_NE(Bytes.find("caf\xE9"), std::string::npos);
  }
}

TEST_P(DXFEveryKind, NamesAreSanitisedByVersion) {
  const TVersionCase V = GetParam();
  const TDXFGroupFile F(test::SaveDXF(*Image, V.Version));
  const std::string Layer = V.Version <= acR14 ? "Lines__1_" : "Lines #1_";
  const std::string Style = V.Version <= acR14 ? "TEXT_STYLE_" : "TEXT STYLE_";
  std::set<std::string> Layers, Styles, LineLayers, MTextStyles;
  for (const TDXFRecord& R : F.Records("TABLES")) {
    if (R.front().Value == "LAYER") Layers.insert(test::ValueOf(R, 2));
    if (R.front().Value == "STYLE") Styles.insert(test::ValueOf(R, 2));
  }
  for (const TDXFRecord& R : F.Records("ENTITIES")) {
    if (R.front().Value == "LINE") LineLayers.insert(test::ValueOf(R, 8));
    if (R.front().Value == "MTEXT" || R.front().Value == "TEXT") MTextStyles.insert(test::ValueOf(R, 7));
  }
  EXPECT_EQ(Layers.count(Layer), 1u);
  EXPECT_EQ(Styles.count(Style), 1u);
  EXPECT_EQ(LineLayers.count(Layer), 1u);
  EXPECT_EQ(MTextStyles, std::set<std::string>{Style});
}

INSTANTIATE_TEST_SUITE_P(Versions, DXFEveryKind, ::testing::ValuesIn(AllVersions),
                         [](const auto& Info) { return std::string(Info.param.Id); });

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// ---------------------------------------------------------------- a save changes nothing

// Takes Limit bytes, then refuses every write (a full disk).
class TFullStream : public TMemoryStream {
public:
  explicit TFullStream(int64_t ALimit) : Limit(ALimit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t Room = std::max<int64_t>(0, Limit - GetSize());
    return TMemoryStream::Write(Buffer, std::min(Count, Room));
  }

private:
  int64_t Limit;
};

// The first ENTITIES record named Name.
TDXFRecord RecordsNamedIn(const TDXFGroupFile& F, const std::string& Name) {
  for (TDXFRecord& R : F.Records("ENTITIES"))
    if (R.front().Value == Name) return R;
  return {};
}

struct TDocumentState {
  uint64_t Seed;
  int32_t Blocks, Records, Layouts;
  const TqdDXFBlock* PaperBlock;
  uint64_t LooseHandle;
  bool operator==(const TDocumentState&) const = default;
};

TEST(DXFSave, LeavesTheDocumentAsItWasAndRepeatsItsBytes) {
  auto Image = test::NewImage();
  test::BuildEveryKind(*Image);
  TqdDXFConverter* Doc = Image->GetConverter();
  // A second paper layout that has no block yet, an entity and a text
  // style that were never registered (no handles).
  auto Empty = std::make_unique<TqdDXFLayout>();
  Empty->SetName("Empty sheet");
  Empty->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  TqdDXFLayout* EmptyLayout = Empty.get();
  Doc->AppendLayout(Empty.release());
  auto Loose = std::make_unique<TqdDXFLine>();
  Loose->SetPoint1(TFPoint{1, 1, 0});
  TqdDXFLine* LooseLine = Loose.get();
  Doc->GetLayout(0)->GetBlock()->AddEntity(std::move(Loose));
  auto Style = std::make_unique<TqdDXFStyle>();
  Style->SetName("UNREGISTERED");
  TqdDXFStyle* LooseStyle = Style.get();
  Doc->GetTable(tiStyles)->AddEntity(std::move(Style));
  Doc->DimStyleByName("STANDARD")->SetTextStyle(LooseStyle);

  auto State = [&] {
    return TDocumentState{Doc->GetHandleSeed(),     Doc->GetTable(tiBlocks)->GetCount(),
                          Doc->GetTableCount(tiBlockRecords), Doc->GetLayoutCount(),
                          EmptyLayout->GetBlockIfAny(), LooseLine->GetHandle()};
  };
  const TDocumentState Before = State();
  ASSERT_EQ(Before.PaperBlock, nullptr);
  ASSERT_EQ(Before.LooseHandle, 0u);

  TqdCADtoDXF Writer(Image.get());
  Writer.SetVersion(acR2000);
  std::vector<int32_t> Progress;
  Writer.OnProgress = [&](TObject*, TProgressStage Stage, uint8_t Percent, bool, const TRect&, const std::string&) {
    Progress.push_back(static_cast<int32_t>(Stage) * 1000 + Percent);
  };
  TMemoryStream First, Second;
  Writer.SaveToStream(First);
  EXPECT_EQ(State(), Before);
  // One start, the steps between the sections, one end.
  EXPECT_EQ(Progress, (std::vector<int32_t>{0, 1001, 1009, 1034, 1099, 2100}));
  for (int64_t Limit : {int64_t(10), int64_t(5000), First.GetSize() - 3}) {
    TFullStream Full(Limit);
    EXPECT_THROW(Writer.SaveToStream(Full), EWriteError) << Limit;
    EXPECT_EQ(State(), Before) << Limit;
  }
  Writer.SaveToStream(Second);
  ASSERT_EQ(First.GetSize(), Second.GetSize());
  EXPECT_EQ(std::memcmp(First.Memory(), Second.Memory(), static_cast<size_t>(First.GetSize())), 0);

  // The file names the paper layout without block by a record of its own,
  // and the unregistered style by one handle, in its record and in the
  // dimension style's reference.
  const TDXFGroupFile F(std::string(reinterpret_cast<const char*>(First.Memory()), First.GetSize()));
  std::string StyleHandle, Referenced;
  std::set<std::string> Records;
  for (const TDXFRecord& R : F.Records("TABLES")) {
    if (R.front().Value == "STYLE" && test::ValueOf(R, 2) == "UNREGISTERED") StyleHandle = test::ValueOf(R, 5);
    if (R.front().Value == "DIMSTYLE" && test::ValueOf(R, 2) == "STANDARD") Referenced = test::ValueOf(R, 340);
    if (R.front().Value == "BLOCK_RECORD") Records.insert(test::ValueOf(R, 2));
  }
  EXPECT_FALSE(StyleHandle.empty());
  EXPECT_EQ(Referenced, StyleHandle);
  EXPECT_EQ(Records.count("*PAPER_SPACE2"), 1u);
  const std::vector<uint64_t> Handles = F.Handles();
  EXPECT_EQ(std::set<uint64_t>(Handles.begin(), Handles.end()).size(), Handles.size());
}

TEST(DXFSave, HandlesAreWrittenWholeAndTheSeedLiesAboveThem) {
  auto Image = test::NewImage();
  auto L = std::make_unique<TqdDXFLine>();
  L->SetHandle(0x100000005ull);
  test::Place(*Image, std::move(L));
  const TDXFGroupFile F(test::SaveDXF(*Image, acR2000));
  EXPECT_EQ(test::ValueOf(RecordsNamedIn(F, "LINE"), 5), "100000005");
  const std::vector<uint64_t> Handles = F.Handles();
  const uint64_t Max = *std::max_element(Handles.begin(), Handles.end());
  EXPECT_GT(Max, 0x100000005ull);  // the fresh handles of the tables come after the line's
  char Seed[17];
  std::snprintf(Seed, sizeof Seed, "%016llX", static_cast<unsigned long long>(Max + 1));
  EXPECT_EQ(F.HeaderVar("$HANDSEED").at(0).Value, Seed);
}

TEST(DXFSave, FileSaveOfTheDemoFormatReplacesTheTargetWhole) {
  auto Image = test::NewImage();
  test::BuildEveryKind(*Image);
  const std::string Path = test::OutputFolder() + "/saved.dxf";
  TqdCADtoDXF Writer(Image.get());
  Writer.SaveToFile(Path);
  std::ifstream In(Path, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Bytes, test::SaveDXF(*Image, acR2000));
  EXPECT_EQ(TDXFGroupFile(Bytes).Groups().back().Value, "EOF");
}

// The files the tests save go into a folder of the test process, which goes
// with the process and no other: run the test above in a process of its
// own, with a temporary folder of its own that already holds a folder named
// as a process of the same id in another PID namespace would once have
// named its own, and look at what the child made and left.
TEST(DXFSave, TheTestOutputFolderGoesWithTheTestProcess) {
  namespace fs = std::filesystem;
  const fs::path Temp = test::ProcessTempFolder() / "child-temp";
  const fs::path Log = test::ProcessTempFolder() / "child-folders.txt";
  const fs::path Report = test::ProcessTempFolder() / "child-report.json";
  fs::create_directories(Temp);
  std::string Filter = "--gtest_filter=DXFSave.FileSaveOfTheDemoFormatReplacesTheTargetWhole";
  std::string Output = "--gtest_output=json:" + Report.string();
  std::string Program = "/proc/self/exe";
  char* Argv[] = {Program.data(), Filter.data(), Output.data(), nullptr};
  std::vector<std::string> Env;
  for (char** E = environ; *E != nullptr; ++E)
    if (std::strncmp(*E, "TMPDIR=", 7) != 0 && std::strncmp(*E, "QD_TEST_FOLDER_LOG=", 19) != 0) Env.emplace_back(*E);
  Env.push_back("TMPDIR=" + Temp.string());
  Env.push_back("QD_TEST_FOLDER_LOG=" + Log.string());
  std::vector<char*> Envp;
  for (std::string& E : Env) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  pid_t Child = 0;
  ASSERT_EQ(::posix_spawn(&Child, Program.c_str(), nullptr, nullptr, Argv, Envp.data()), 0);
  // What another process of the same id would have made.
  const fs::path Other = Temp / ("qd_export_dxf_" + std::to_string(Child));
  fs::create_directories(Other);
  std::ofstream(Other / "theirs.dxf") << "0\nEOF\n";
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
  // The child ran the saving test, and made exactly one folder of its own.
  const std::string Json = test::ReadFile(Report.string());
  EXPECT_NE(Json.find("\"tests\": 1,"), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"failures\": 0,"), std::string::npos) << Json;
  std::istringstream Lines(test::ReadFile(Log.string()));
  std::vector<std::string> Made;
  for (std::string L; std::getline(Lines, L);) Made.push_back(L);
  ASSERT_EQ(Made.size(), 1u);
  EXPECT_EQ(fs::path(Made[0]).parent_path(), Temp);
  // Its folder is gone; the other process's is as it was.
  EXPECT_FALSE(fs::exists(Made[0]));
  EXPECT_EQ(test::FolderEntries(Temp.string()), std::set<std::string>{Other.filename().string()});
  EXPECT_EQ(test::ReadFile((Other / "theirs.dxf").string()), "0\nEOF\n");
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// ---------------------------------------------------------------- records

std::vector<TDXFRecord> RecordsNamed(const TDXFGroupFile& F, const std::string& Section, const std::string& Name) {
  std::vector<TDXFRecord> Out;
  for (TDXFRecord& R : F.Records(Section))
    if (R.front().Value == Name) Out.push_back(std::move(R));
  return Out;
}

int32_t CountCode(const TDXFRecord& R, int32_t Code) {
  return static_cast<int32_t>(std::count_if(R.begin(), R.end(), [&](const test::TDXFGroup& G) { return G.Code == Code; }));
}

TEST(DXFSave, CustomPropertiesStopAtTenAndThenChangeNoMore) {
  auto Image = test::NewImage();
  TqdCADtoDXF W(Image.get());
  for (int32_t I = 0; I < 10; ++I) W.AddCustomProperty("P" + std::to_string(I), "v" + std::to_string(I));
  struct TCase {
    const char* Name;
    const char* Value;
  };
  // With ten present, neither a new name nor a new value of a present one
  // is taken; empty names and values never are.
  for (const TCase& C : {TCase{"P10", "new"}, TCase{"P3", "changed"}, TCase{"", "x"}, TCase{"P4", ""}})
    W.AddCustomProperty(C.Name, C.Value);
  const TStringList& P = W.GetCustomProperties();
  ASSERT_EQ(P.GetCount(), 10);
  for (int32_t I = 0; I < 10; ++I) EXPECT_EQ(P.GetValue("P" + std::to_string(I)), "v" + std::to_string(I));
  // Below ten a present one is replaced.
  W.DeleteCustomProperty("P9");
  W.AddCustomProperty("P3", "changed");
  EXPECT_EQ(P.GetValue("P3"), "changed");
  EXPECT_EQ(P.GetCount(), 9);
}

TEST(DXFSplines, ControlFormOnlyWithACompleteKnotVector) {
  struct Case {
    uint8_t Degree;
    int32_t Controls;
    int32_t Knots;    // -1: a clamped vector of Controls + Degree + 1
    int32_t Weights;  // weights given
    bool ControlForm;
  };
  const Case Cases[] = {
      {2, 4, -1, 0, true},  {3, 5, -1, 5, true},  {5, 7, -1, 0, true},
      {3, 5, 0, 0, false},  {5, 7, 9, 0, false},  {3, 5, -1, 2, false},
  };
  for (const Case& C : Cases) {
    auto Image = test::NewImage();
    auto S = std::make_unique<TqdDXFSpline>();
    S->SetDegree(C.Degree);
    for (int32_t I = 0; I < C.Controls; ++I) S->GetControlPoints().Add(TFPoint{I * 1.0, (I % 2) * 1.0, 0});
    const int32_t Knots = C.Knots < 0 ? C.Controls + C.Degree + 1 : C.Knots;
    for (int32_t I = 0; I < Knots; ++I) S->AddKnot(std::clamp(I - C.Degree, 0, C.Controls - C.Degree));
    for (int32_t I = 0; I < C.Weights; ++I) S->AddWeight(1.0);
    const TqdDXFSpline* Raw = test::Place(*Image, std::move(S));
    const int32_t Drawn = Raw->GetPointCount();
    const auto Splines = RecordsNamed(TDXFGroupFile(test::SaveDXF(*Image, acR2000)), "ENTITIES", "SPLINE");
    ASSERT_EQ(Splines.size(), 1u);
    const TDXFRecord& R = Splines[0];
    EXPECT_EQ(test::ValueOf(R, 71), C.ControlForm || Drawn < 2 ? std::to_string(C.Degree) : "1");
    if (C.ControlForm) {
      EXPECT_EQ(CountCode(R, 40), Knots) << int(C.Degree);
      EXPECT_EQ(CountCode(R, 10), C.Controls);
      EXPECT_EQ(CountCode(R, 41), C.Weights);
      EXPECT_EQ(CountCode(R, 11), 0);
    } else if (Drawn >= 2) {
      // The drawn points, joined by a spline of degree 1 (clamped knots
      // 0, 0, 1, ..., n - 1, n - 1).
      EXPECT_EQ(test::ValueOf(R, 74), "0") << int(C.Degree) << " " << Knots;
      EXPECT_EQ(CountCode(R, 11), 0);
      EXPECT_EQ(CountCode(R, 40), Drawn + 2);
      EXPECT_EQ(CountCode(R, 10), Drawn);
    } else {
      // A single drawn point stands as a fit point.
      EXPECT_EQ(test::ValueOf(R, 74), std::to_string(Drawn)) << int(C.Degree) << " " << Knots;
      EXPECT_EQ(CountCode(R, 11), Drawn);
      EXPECT_EQ(CountCode(R, 40), 0);
      EXPECT_EQ(CountCode(R, 10), 0);
    }
  }
}

TEST(DXFDimensions, EachKindKeepsItsTypeSubclassAndPoints) {
  auto Image = test::NewImage();
  test::BuildEveryKind(*Image);
  const auto Dims = RecordsNamed(TDXFGroupFile(test::SaveDXF(*Image, acR2000)), "ENTITIES", "DIMENSION");
  ASSERT_EQ(Dims.size(), 7u);
  struct Case {
    const char* Subclass;
    std::vector<int32_t> Points;  // point groups after the kind's subclass
  };
  const Case Cases[] = {{"AcDbAlignedDimension", {13, 14}}, {"AcDbAlignedDimension", {13, 14}},
                        {"AcDb2LineAngularDimension", {13, 14, 15, 16}}, {"AcDbDiametricDimension", {15}},
                        {"AcDbRadialDimension", {15}}, {"AcDb3PointAngularDimension", {13, 14, 15}},
                        {"AcDbOrdinateDimension", {13, 14}}};
  for (int32_t Kind = 0; Kind < 7; ++Kind) {
    const TDXFRecord& R = Dims[static_cast<size_t>(Kind)];
    EXPECT_EQ(test::ValueOf(R, 70), std::to_string(Kind | 32));
    std::vector<std::string> Subclasses;
    for (const auto& G : R)
      if (G.Code == 100) Subclasses.push_back(G.Value);
    std::vector<std::string> ExpectedSub{"AcDbEntity", "AcDbDimension", Cases[Kind].Subclass};
    if (Kind == 0) ExpectedSub.push_back("AcDbRotatedDimension");
    EXPECT_EQ(Subclasses, ExpectedSub) << Kind;
    for (int32_t Code : {13, 14, 15, 16}) {
      const bool Wanted = std::find(Cases[Kind].Points.begin(), Cases[Kind].Points.end(), Code) !=
                          Cases[Kind].Points.end();
      EXPECT_EQ(CountCode(R, Code), Wanted ? 1 : 0) << Kind << " " << Code;
    }
  }
  // The radial kinds' 15 is the point the document keeps for it.
  EXPECT_EQ(test::ValueOf(Dims[4], 15), "320");
}

TEST(DXFMText, PiecesOf250CharactersAreCutBetweenCodePoints) {
  struct Case {
    std::string Text;
    std::vector<size_t> Pieces;  // code points of each 3 group, then of the 1 group
  };
  std::string Cjk;
  for (int32_t I = 0; I < 300; ++I) Cjk += "\xE7\x9D\xB7";
  const Case Cases[] = {{std::string(500, 'x'), {250, 250, 0}},
                        {std::string(249, 'x'), {249}},
                        {std::string(250, 'x'), {250, 0}},
                        {Cjk, {250, 50}},
                        {"a\r\nb\nc", {7}}};
  for (uint8_t Version : {acR2000, acR2007}) {
    for (const Case& C : Cases) {
      auto Image = test::NewImage();
      auto M = std::make_unique<TqdDXFMText>();
      M->SetText(C.Text);
      M->SetHeight(1);
      test::Place(*Image, std::move(M));
      const auto Texts = RecordsNamed(TDXFGroupFile(test::SaveDXF(*Image, Version)), "ENTITIES", "MTEXT");
      ASSERT_EQ(Texts.size(), 1u);
      std::vector<size_t> Pieces;
      std::string Joined;
      for (const auto& G : Texts[0]) {
        if (G.Code != 3 && G.Code != 1) continue;
        // A code point of this text is one byte, three UTF-8 bytes or "\U+XXXX".
        size_t N = 0;
        for (size_t I = 0; I < G.Value.size(); ++N)
          I += G.Value.compare(I, 3, "\\U+") == 0 ? 7 : (static_cast<unsigned char>(G.Value[I]) >= 0xE0 ? 3 : 1);
        Pieces.push_back(N);
        Joined += G.Value;
      }
      if (C.Text.find('\n') != std::string::npos) {
        EXPECT_EQ(Joined, "a\\Pb\\Pc");
      }
      EXPECT_EQ(Pieces, C.Pieces) << int(Version) << " " << C.Text.size();
    }
  }
}

TEST(DXFTexts, CaretsInTextValuesAreFollowedByABlankOnlyInTEXT) {
  auto Image = test::NewImage();
  auto T = std::make_unique<TqdDXFText>();
  T->SetText("x^y");
  test::Place(*Image, std::move(T));
  auto M = std::make_unique<TqdDXFMText>();
  M->SetText("x^y");
  test::Place(*Image, std::move(M));
  const TDXFGroupFile F(test::SaveDXF(*Image, acR2000));
  EXPECT_EQ(test::ValueOf(RecordsNamed(F, "ENTITIES", "TEXT").at(0), 1), "x^ y");
  EXPECT_EQ(test::ValueOf(RecordsNamed(F, "ENTITIES", "MTEXT").at(0), 1), "x^y");
}

// ---------------------------------------------------------------- sections

TEST(DXFSections, DefaultTablesOfAnEmptyDrawing) {
  auto Image = std::make_unique<TqdCADImage>();  // no tables at all
  for (uint8_t Version : {acR12, acR2000}) {
    const TDXFGroupFile F(test::SaveDXF(*Image, Version));
    std::vector<std::string> LineTypes;
    for (const TDXFRecord& R : RecordsNamed(F, "TABLES", "LTYPE")) LineTypes.push_back(test::ValueOf(R, 2));
    EXPECT_EQ(LineTypes, (std::vector<std::string>{"ByBlock", "ByLayer"}));
    const auto Styles = RecordsNamed(F, "TABLES", "STYLE");
    ASSERT_EQ(Styles.size(), 1u);
    EXPECT_EQ(test::ValueOf(Styles[0], 2), "STANDARD");
    EXPECT_EQ(test::ValueOf(Styles[0], 42), "10");
    EXPECT_EQ(test::ValueOf(Styles[0], 3), "simplex.shx");
    const auto Layers = RecordsNamed(F, "TABLES", "LAYER");
    ASSERT_EQ(Layers.size(), 1u);
    EXPECT_EQ(test::ValueOf(Layers[0], 6), "CONTINUOUS");
    EXPECT_EQ(RecordsNamed(F, "TABLES", "DIMSTYLE").size(), 1u);
    EXPECT_EQ(RecordsNamed(F, "TABLES", "BLOCK_RECORD").size(), Version >= acR13 ? 2u : 0u);
  }
}

TEST(DXFSections, LineTypesLayersAndHeaderOfADrawingBuiltInCode) {
  auto Image = test::NewImage();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->LayerByName("Redline");
  Doc->GetHeadVars()->CLAYER = "Layer #2";
  Doc->GetHeadVars()->CELTYPE = "Dash ?";
  const TDXFGroupFile F(test::SaveDXF(*Image, acR14));
  std::vector<std::string> LineTypes, Layers;
  for (const TDXFRecord& R : RecordsNamed(F, "TABLES", "LTYPE")) LineTypes.push_back(test::ValueOf(R, 2));
  for (const TDXFRecord& R : RecordsNamed(F, "TABLES", "LAYER")) Layers.push_back(test::ValueOf(R, 2));
  EXPECT_EQ(LineTypes, (std::vector<std::string>{"CONTINUOUS", "BYLAYER", "BYBLOCK"}));
  EXPECT_EQ(std::count(Layers.begin(), Layers.end(), "Redline"), 0);
  EXPECT_EQ(F.HeaderVar("$CLAYER").at(0).Value, "Layer__2");
  EXPECT_EQ(F.HeaderVar("$CELTYPE").at(0).Value, "Dash__");
  EXPECT_EQ(F.HeaderVar("$DIMSTYLE").at(0).Value, "STANDARD");
  EXPECT_TRUE(F.HeaderVar("$CECOLOR").empty());  // BYLAYER
  EXPECT_TRUE(F.HeaderVar("$PLIMMIN").empty());
  Doc->GetHeadVars()->CECOLOR = TqdColorCAD{0, 3, {}};
  EXPECT_EQ(TDXFGroupFile(test::SaveDXF(*Image, acR14)).HeaderVar("$CECOLOR").at(0).Value, "3");
}

TEST(DXFSections, PaperLayoutsOtherThanTheFirstBecomeNumberedBlocks) {
  auto Image = test::NewImage();
  test::BuildEveryKind(*Image);
  TqdDXFConverter* Doc = Image->GetConverter();
  auto Sheet = std::make_unique<TqdDXFLayout>();
  Sheet->SetName("Sheet 2");
  Sheet->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  TqdDXFLayout* Second = Sheet.get();
  Doc->Loads(Second);
  Doc->AppendLayout(Sheet.release());
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint1(TFPoint{10, 10, 0});
  test::Place(*Image, std::move(L), Second);
  Second->UpdateExtents(Doc);
  auto Redline = std::make_unique<TqdDXFBlock>();
  Redline->SetName("redLine");
  Doc->Loads(Redline.get());
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Redline));
  const TDXFGroupFile F(test::SaveDXF(*Image, acR2000));
  std::map<std::string, int32_t> BlockEntities;
  std::string Current;
  for (const TDXFRecord& R : F.Records("BLOCKS")) {
    if (R.front().Value == "BLOCK") Current = test::ValueOf(R, 2);
    else if (R.front().Value != "ENDBLK") ++BlockEntities[Current];
  }
  EXPECT_EQ(BlockEntities.count("*MODEL_SPACE"), 0u);
  EXPECT_EQ(BlockEntities["*PAPER_SPACE2"], 1);
  EXPECT_EQ(BlockEntities.count("REDLINE"), 0u);
  std::set<std::string> Blocks;
  for (const TDXFRecord& R : RecordsNamed(F, "BLOCKS", "BLOCK")) Blocks.insert(test::ValueOf(R, 2));
  EXPECT_EQ(Blocks.count("REDLINE"), 0u);
  EXPECT_EQ(Blocks.count("*PAPER_SPACE2"), 1u);
  EXPECT_EQ(Blocks.count("*PAPER_SPACE1"), 0u);  // the first paper layout is *PAPER_SPACE itself
  // Three layouts: $PLIMMIN and $PLIMMAX come from layout 1.
  EXPECT_EQ(F.HeaderVar("$PLIMMIN").size(), 2u);
  // Files before AC1015 have no layouts: the second paper layout's block
  // would be a layout block without a layout.
  for (uint8_t V : {acR12, acR14}) {
    std::set<std::string> Older;
    for (const TDXFRecord& R : RecordsNamed(TDXFGroupFile(test::SaveDXF(*Image, V)), "BLOCKS", "BLOCK"))
      Older.insert(test::ValueOf(R, 2));
    EXPECT_EQ(Older.count("*PAPER_SPACE2"), 0u) << int(V);
    EXPECT_EQ(Older.count("$PAPER_SPACE2"), 0u) << int(V);
  }
}

// The paper limits written for the paper layout ($PLIMMIN, $PLIMMAX and
// the 10 and 11 groups of its LAYOUT object): the limits the drawing holds
// for it (its own; for layout 1 else the header's paper limits a file
// gave), else the corners of its contents, else a new document's sheet
// (0, 0) to (12, 9); never a pair of zero area (LibreCAD prints a drawing
// on such a page as a dot).  An empty paper layout used to write (0, 0)
// twice, and the limits of the layout or the header were not written.
TEST(DXFSections, PaperLimitsAreTheLayoutsOwnElseItsContentsNeverOfZeroArea) {
  struct TLimits {
    TF2DPoint Min, Max;
  };
  struct TCase {
    const char* What;
    bool ThirdLayout;                   // more than one paper layout
    std::optional<TLimits> Layout;      // the layout's own limits
    std::optional<TLimits> Header;      // paper limits from a read file
    std::optional<TLimits> Line;        // a line in the layout, corner to corner
    std::optional<std::string> Expected;  // "x1 y1 x2 y2"; nullopt: not written
  };
  const TLimits Sheet{{-6.35, -6.35}, {273.05, 209.55}}, A3{{0, 0}, {420, 297}}, Empty{{0, 0}, {0, 0}},
      Inverted{{10, 10}, {5, 20}}, Lines{{10, 20}, {50, 40}}, Flat{{10, 20}, {50, 20}};
  const TCase Cases[] = {
      {"one empty paper layout", false, {}, {}, {}, std::nullopt},
      {"two empty paper layouts", true, {}, {}, {}, "0 0 12 9"},
      {"contents, no limits", true, {}, {}, Lines, "10 20 50 40"},
      {"limits and contents", true, Sheet, {}, Lines, "-6.35 -6.35 273.05 209.55"},
      {"limits of zero area and contents", true, Empty, {}, Lines, "10 20 50 40"},
      {"inverted limits, empty", true, Inverted, {}, {}, "0 0 12 9"},
      {"header limits, empty", true, {}, A3, {}, "0 0 420 297"},
      {"header limits and contents", true, {}, A3, Lines, "0 0 420 297"},
      {"header and layout limits", true, Sheet, A3, {}, "-6.35 -6.35 273.05 209.55"},
      {"header limits of zero area, empty", true, {}, Empty, {}, "0 0 12 9"},
      {"contents of zero area", true, {}, {}, Flat, "0 0 12 9"},
      {"one paper layout with header limits", false, {}, A3, {}, "0 0 420 297"},
      {"one paper layout with limits", false, Sheet, {}, Lines, "-6.35 -6.35 273.05 209.55"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Image = test::NewImage();
    TqdDXFConverter* Doc = Image->GetConverter();
    const auto AddPaperLayout = [Doc](const char* Name) {
      auto L = std::make_unique<TqdDXFLayout>();
      L->SetName(Name);
      L->SetSpaceFlag(TqdDXFLayout::PaperSpace);
      TqdDXFLayout* Raw = L.get();
      Doc->Loads(Raw);
      Doc->AppendLayout(L.release());
      return Raw;
    };
    TqdDXFLayout* Paper = AddPaperLayout("Layout1");
    if (C.ThirdLayout) AddPaperLayout("Sheet 2");
    ASSERT_EQ(Doc->GetLayout(1), Paper);
    if (C.Layout) Paper->SetLimits(C.Layout->Min, C.Layout->Max);
    if (C.Header) {
      TqdHeadVarStruct& H = *Doc->GetHeadVars();
      H.HasPaperLimits = true;
      H.PLIMMIN = C.Header->Min;
      H.PLIMMAX = C.Header->Max;
    }
    if (C.Line) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(TFPoint{C.Line->Min.X, C.Line->Min.Y, 0});
      L->SetPoint1(TFPoint{C.Line->Max.X, C.Line->Max.Y, 0});
      test::Place(*Image, std::move(L), Paper);
      Paper->UpdateExtents(Doc);
    }
    const TDXFGroupFile F(test::SaveDXF(*Image, acR2000));
    std::string Header;
    for (const char* Var : {"$PLIMMIN", "$PLIMMAX"})
      for (const test::TDXFGroup& G : F.HeaderVar(Var)) Header += (Header.empty() ? "" : " ") + G.Value;
    std::string Object;
    for (const TDXFRecord& R : RecordsNamed(F, "OBJECTS", "LAYOUT")) {
      // The layout's groups follow its subclass marker (the plot settings'
      // page setup name is a 1 group too).
      const auto Layout = std::find_if(R.begin(), R.end(), [](const test::TDXFGroup& G) {
        return G.Code == 100 && G.Value == "AcDbLayout";
      });
      const TDXFRecord Own(Layout, R.end());
      if (test::ValueOf(Own, 1) == Paper->GetName())
        for (int32_t Code : {10, 20, 11, 21}) Object += (Object.empty() ? "" : " ") + test::ValueOf(Own, Code);
    }
    // The LAYOUT object always has limits; the header has them as expected.
    EXPECT_EQ(Header, C.Expected.value_or(""));
    EXPECT_EQ(Object, C.Expected.value_or("0 0 12 9"));
  }
}

// A drawing without a paper layout (a read file's empty ones are dropped)
// writes the header's paper limits a file gave, where they bound an area,
// and no LAYOUT object for them; a drawing built in code holds none and
// writes none.  Before, a drawing without a paper layout wrote none.
TEST(DXFSections, PaperLimitsOfADrawingWithoutAPaperLayoutAreTheHeaders) {
  struct TCase {
    const char* What;
    std::optional<std::pair<TF2DPoint, TF2DPoint>> Header;  // paper limits from a read file
    const char* Expected;                                   // "x1 y1 x2 y2"; "" not written
  };
  const TCase Cases[] = {
      {"no header limits", {}, ""},
      {"an A3 sheet", std::make_pair(TF2DPoint{0, 0}, TF2DPoint{420, 297}), "0 0 420 297"},
      {"a sheet less its margins", std::make_pair(TF2DPoint{-6.35, -6.35}, TF2DPoint{273.05, 209.55}),
       "-6.35 -6.35 273.05 209.55"},
      {"zero area", std::make_pair(TF2DPoint{0, 0}, TF2DPoint{0, 0}), ""},
      {"inverted", std::make_pair(TF2DPoint{10, 10}, TF2DPoint{5, 20}), ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Image = test::NewImage();
    TqdDXFConverter* Doc = Image->GetConverter();
    ASSERT_EQ(Doc->GetLayoutCount(), 1);
    if (C.Header) {
      TqdHeadVarStruct& H = *Doc->GetHeadVars();
      H.HasPaperLimits = true;
      H.PLIMMIN = C.Header->first;
      H.PLIMMAX = C.Header->second;
    }
    for (uint8_t V : {uint8_t(acR12), uint8_t(acR2000)}) {
      const TDXFGroupFile F(test::SaveDXF(*Image, V));
      std::string Header;
      for (const char* Var : {"$PLIMMIN", "$PLIMMAX"})
        for (const test::TDXFGroup& G : F.HeaderVar(Var)) Header += (Header.empty() ? "" : " ") + G.Value;
      EXPECT_EQ(Header, C.Expected) << int(V);
      EXPECT_EQ(RecordsNamed(F, "OBJECTS", "LAYOUT").size(), V >= acR2000 ? 1u : 0u) << int(V);
    }
  }
}

// ---------------------------------------------------------------- OLE frames

TEST(DXFOle, FrameHeaderBytes) {
  TqdDXFOle2Frame Frame;
  Frame.SetPoint(TFPoint{1.5, 2.5, 9});
  Frame.SetPoint1(TFPoint{4, 8, 9});
  Frame.SetReserved(6);
  Frame.SetDrawAspect(1);
  Frame.SetOleData(std::string(300, 'x'));
  std::array<uint8_t, 128> H{};
  TqdCADDirectExport::FillOleHeader(Frame, 0x01020304, &H);
  auto U16 = [&](size_t O) { return uint32_t(H[O]) | uint32_t(H[O + 1]) << 8; };
  auto U32 = [&](size_t O) { return U16(O) | U16(O + 2) << 16; };
  auto D = [&](size_t O) {
    double V;
    std::memcpy(&V, &H[O], 8);
    return V;
  };
  struct Field {
    size_t Offset;
    double Value;
  };
  const Field Doubles[] = {{2, 1.5}, {10, 2.5}, {18, 0}, {26, 4}, {34, 2.5}, {42, 0},
                           {50, 4},  {58, 8},   {66, 0}, {74, 1.5}, {82, 8}, {90, 0}};
  EXPECT_EQ(U16(0), 0x5580u);
  for (const Field& F : Doubles) EXPECT_EQ(D(F.Offset), F.Value) << F.Offset;
  const std::pair<size_t, uint32_t> Words[] = {{98, 0x01020304}, {102, 7}, {106, 256}, {110, 2},
                                               {116, 0},         {120, 1}, {124, 300}};
  for (const auto& [Offset, Value] : Words) EXPECT_EQ(U32(Offset), Value) << Offset;
  EXPECT_EQ(U16(114), 1u);
  TqdCADDirectExport::FillOleHeader(Frame, 0, nullptr);  // nothing to fill
}

}  // namespace
}  // namespace qd

namespace qd {
namespace {

// A picture-only image of W x H pixels whose U vector is U (one pixel
// long per unit of ImageSize) and V vector V.
std::unique_ptr<TqdDXFImageEnt> PictureImage(int32_t W, int32_t H, TFPoint U, TFPoint V) {
  auto Image = std::make_unique<TqdDXFImageEnt>();
  TBitmap Bitmap(W, H, pf24bit);
  Image->SetPictureGraphic(&Bitmap);
  Image->SetPoint(TFPoint{100, 200, 0});
  Image->SetUVector(U);
  Image->SetVVector(V);
  Image->SetImageSize(TFPoint{static_cast<double>(W), static_cast<double>(H), 1});
  return Image;
}

struct TFrameSeen {
  TFPoint Point, Point1;
  size_t DataSize;
  int32_t Reserved;
};

std::vector<TFrameSeen> Frames(TqdDXFImageEnt& Image, TqdDWGExportDataClass* Data = nullptr) {
  auto Doc = test::NewImage();
  TqdCADtoDXF Writer(Doc.get());
  std::vector<TFrameSeen> Seen;
  Writer.ConvertPictureToOle(
      &Image, Data, false,
      [&](void*, TqdDXFOle2Frame& F, TObject*) {
        Seen.push_back({F.GetPoint(), F.GetPoint1(), F.GetOleData().size(), F.GetReserved()});
        return static_cast<int32_t>(Seen.size());
      },
      nullptr);
  return Seen;
}

TEST(DXFOle, PictureTilesCoverTheImageBox) {
  // 2000 x 1500 pixels of 24 bits are 9 MB: four tiles of 1000 x 750.
  auto Image = PictureImage(2000, 1500, TFPoint{0.5, 0, 0}, TFPoint{0, 0.5, 0});
  TqdDWGExportDataClass Carrier;
  const std::vector<TFrameSeen> Seen = Frames(*Image, &Carrier);
  ASSERT_EQ(Seen.size(), 4u);
  EXPECT_EQ(Carrier.OleFrameCount, 4);
  double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300, Area = 0;
  for (const TFrameSeen& F : Seen) {
    MinX = std::min(MinX, F.Point.X);
    MinY = std::min(MinY, F.Point.Y);
    MaxX = std::max(MaxX, F.Point1.X);
    MaxY = std::max(MaxY, F.Point1.Y);
    Area += (F.Point1.X - F.Point.X) * (F.Point1.Y - F.Point.Y);
    EXPECT_DOUBLE_EQ(F.Point1.X - F.Point.X, 500.0);
    EXPECT_DOUBLE_EQ(F.Point1.Y - F.Point.Y, 375.0);
    EXPECT_GT(F.DataSize, 1000u * 750u * 3u);
  }
  EXPECT_DOUBLE_EQ(MinX, 100);
  EXPECT_DOUBLE_EQ(MinY, 200);
  EXPECT_DOUBLE_EQ(MaxX, 1100);
  EXPECT_DOUBLE_EQ(MaxY, 950);
  EXPECT_DOUBLE_EQ(Area, 1000.0 * 750.0);
}

TEST(DXFOle, APictureAlongPlusYIsTurnedUpright) {
  // U along +Y (90 degrees), V along -X: the 40 x 10 picture is turned by
  // 270 degrees into 10 x 40 pixels and fills the image's box, 10 wide
  // (V) and 80 high (U), from its top-left corner (90, 280).
  auto Image = PictureImage(40, 10, TFPoint{0, 2, 0}, TFPoint{-1, 0, 0});
  const std::vector<TFrameSeen> Seen = Frames(*Image);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_DOUBLE_EQ(Seen[0].Point.X, 90.0);
  EXPECT_DOUBLE_EQ(Seen[0].Point.Y, 200.0);
  EXPECT_DOUBLE_EQ(Seen[0].Point1.X, 100.0);
  EXPECT_DOUBLE_EQ(Seen[0].Point1.Y, 280.0);
  // Unturned, the same picture gives 40 x 10 pixels.
  auto Plain = PictureImage(40, 10, TFPoint{2, 0, 0}, TFPoint{0, 1, 0});
  const std::vector<TFrameSeen> Flat = Frames(*Plain);
  ASSERT_EQ(Flat.size(), 1u);
  EXPECT_DOUBLE_EQ(Flat[0].Point1.X - Flat[0].Point.X, 80.0);
  EXPECT_DOUBLE_EQ(Flat[0].Point1.Y - Flat[0].Point.Y, 10.0);
  // A small metafile is one frame holding the whole picture.
  TMetafile Meta;
  Meta.SetWidth(30);
  Meta.SetHeight(20);
  {
    TMetafileCanvas Canvas(Meta);
    Canvas.Close();
  }
  auto MetaImage = std::make_unique<TqdDXFImageEnt>();
  MetaImage->SetPictureGraphic(&Meta);
  MetaImage->SetPoint(TFPoint{0, 0, 0});
  MetaImage->SetUVector(TFPoint{1, 0, 0});
  MetaImage->SetVVector(TFPoint{0, 1, 0});
  MetaImage->SetImageSize(TFPoint{30, 20, 1});
  const std::vector<TFrameSeen> One = Frames(*MetaImage);
  ASSERT_EQ(One.size(), 1u);
  EXPECT_DOUBLE_EQ(One[0].Point1.X - One[0].Point.X, 30.0);
  EXPECT_DOUBLE_EQ(One[0].Point1.Y - One[0].Point.Y, 20.0);
  // Without a picture nothing is made.
  TqdDXFImageEnt Empty;
  EXPECT_TRUE(Frames(Empty).empty());
}

}  // namespace
}  // namespace qd
