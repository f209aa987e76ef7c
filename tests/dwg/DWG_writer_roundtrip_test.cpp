// Every test drawing our reader opens, saved as an R2000 file and read
// back: the document comparison of the test support finds what it held
// (kinds written otherwise by design expected), every written file passes
// the strict checks of the test support, and a second round changes
// nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/qdLines.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer.h"
#include "dwg/support/DwgCompare.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"
#include "foundation/qdFunction_colors.h"

namespace qd {
namespace {

using test::LoadDWGBytes;
using test::SaveAsR2000;

void ExpectNone(const std::vector<std::string>& Problems, const char* What) {
  for (std::size_t I = 0; I < Problems.size() && I < 8; ++I) ADD_FAILURE() << What << ": " << Problems[I];
  EXPECT_TRUE(Problems.empty()) << What << ": " << Problems.size() << " problems";
}

// The test drawings, by their path below the dwg folder, in order.
std::vector<std::string> TestDrawings() {
  std::vector<std::string> R;
  const std::filesystem::path Root = test::DWGTestPath("");
  if (!std::filesystem::is_directory(Root)) return R;
  for (const auto& F : std::filesystem::recursive_directory_iterator(Root))
    if (F.is_regular_file() && F.path().extension() == ".dwg")
      R.push_back(std::filesystem::relative(F.path(), Root).generic_string());
  std::sort(R.begin(), R.end());
  return R;
}

class DWGRoundTrip : public ::testing::TestWithParam<std::string> {};

// The test drawings of releases our reader does not read.
bool Unread(const std::string& Name) { return Name == "r1.4/entities.dwg" || Name == "sample_2018.dwg"; }

TEST_P(DWGRoundTrip, ComesBackAsItWasAndASecondRoundChangesNothing) {
  if (Unread(GetParam())) {
    EXPECT_THROW(LoadDWGBytes(test::ReadDWGTestFile(GetParam())), std::exception);
    GTEST_SKIP() << "our reader does not read its release";
  }
  const std::unique_ptr<TqdDWGImage> Source = LoadDWGBytes(test::ReadDWGTestFile(GetParam()));
  const std::vector<uint8_t> File = SaveAsR2000(*Source);
  ExpectNone(test::VerifyDWGFile(File), "CRCs and sentinels");
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  ExpectNone(test::VerifyDWGEntityLists(File), "entity lists");
  const std::unique_ptr<TqdDWGImage> Back = LoadDWGBytes(File);
  ExpectNone(test::CompareDWGDocuments(*Source->GetConverter(), *Back->GetConverter()), "first round");
  const std::vector<uint8_t> Again = SaveAsR2000(*Back);
  // The objects the writer makes for a save (controls, dictionaries and
  // the like) take new handles above the seed each time; their number
  // stays.
  EXPECT_EQ(test::ReadDWGObjects(Again).size(), test::ReadDWGObjects(File).size());
  const std::unique_ptr<TqdDWGImage> Twice = LoadDWGBytes(Again);
  ExpectNone(test::CompareDWGDocuments(*Back->GetConverter(), *Twice->GetConverter()), "second round");
}

INSTANTIATE_TEST_SUITE_P(TestData, DWGRoundTrip, ::testing::ValuesIn(TestDrawings()),
                         [](const ::testing::TestParamInfo<std::string>& I) {
                           std::string N = I.param;
                           for (char& C : N)
                             if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
                           return N;
                         });

// ---------------------------------------------------------------- GDAL

bool HasOgrinfo() { return std::system("command -v ogrinfo >/dev/null 2>&1") == 0; }

std::filesystem::path OutputDir() {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer_roundtrip";
  std::filesystem::create_directories(Dir);
  return Dir;
}

using test::GdalGeometries;

std::string Listed(const std::map<std::string, std::vector<std::string>>& M) {
  std::string S;
  for (const auto& [Layer, Lines] : M) {
    S += Layer + ":\n";
    for (const auto& L : Lines) S += "  " + L + "\n";
  }
  return S;
}

TEST(DWGWriterGdal, LaterReleasesListAsTheirWrittenR2000Twins) {
  if (!HasOgrinfo()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  const std::filesystem::path Dir = OutputDir();
  for (const char* Name : {"Arc", "Line", "Text", "circle", "example"}) {
    const bool Example = std::string(Name) == "example";
    const std::string Twin = Example ? std::string("example_2000.dwg") : std::string("2000/") + Name + ".dwg";
    const auto Expected =
        GdalGeometries((Dir / (std::string(Name) + "_2000.dwg")).string(),
                       SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile(Twin))));
    EXPECT_FALSE(Expected.empty()) << Name;
    for (const char* Release : {"2004", "2007", "2010", "2013"}) {
      const std::string Source =
          Example ? std::string("example_") + Release + ".dwg" : std::string(Release) + "/" + Name + ".dwg";
      SCOPED_TRACE(Source);
      const std::vector<uint8_t> File = SaveAsR2000(*LoadDWGBytes(test::ReadDWGTestFile(Source)));
      const auto Got = GdalGeometries((Dir / (std::string(Name) + "_" + Release + ".dwg")).string(), File);
      EXPECT_EQ(Listed(Got), Listed(Expected));
    }
  }
}

TEST(DWGWriterGdal, AFixtureOnThreeLayersListsAsTheDocumentHoldsIt) {
  if (!HasOgrinfo()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  TqdCADImage Image;
  TqdDXFConverter* Doc = Image.GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  // Per layer, the geometry GDAL gives each entity: its type and numbers.
  std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> Want;
  const auto Add = [&](const char* Layer, std::unique_ptr<TqdDXFEntity> E, const char* Type,
                       std::vector<double> Numbers) {
    E->SetLayer(Doc->LayerByName(Layer));
    Doc->Loads(E.get());
    ASSERT_GE(Model->AddEntity(std::move(E)), 0);
    Want[Layer].emplace_back(Type, std::move(Numbers));
  };
  const auto Line = [](TFPoint A, TFPoint B) {
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(A);
    L->SetPoint1(B);
    return L;
  };
  const auto Point = [](TFPoint A) {
    auto P = std::make_unique<TqdDXFPoint>();
    P->SetPoint(A);
    return P;
  };
  Add("Walls", Line({0, 0, 0}, {10, 0, 0}), "LINESTRING Z", {0, 0, 0, 10, 0, 0});
  Add("Doors", Point({2.5, 3.25, 0}), "POINT Z", {2.5, 3.25, 0});
  Add("Walls", Line({10, 0, 0}, {10, 7.5, 0}), "LINESTRING Z", {10, 0, 0, 10, 7.5, 0});
  Add("Notes", Line({-1, -2, 0}, {-3, -4, 0}), "LINESTRING Z", {-1, -2, 0, -3, -4, 0});
  Add("Doors", Point({4, 5, 0}), "POINT Z", {4, 5, 0});
  auto Run = std::make_unique<TqdDXFLWPolyline>();
  for (const TFPoint& P : {TFPoint{1, 1, 0}, TFPoint{3, 1, 0}, TFPoint{3, 2.5, 0}}) Run->AddVertex(P);
  Add("Notes", std::move(Run), "LINESTRING Z", {1, 1, 0, 3, 1, 0, 3, 2.5, 0});
  // (GDAL lists arcs with angles of its own, so none is in the fixture.)
  Add("Walls", Line({10, 7.5, 0}, {0, 7.5, 0}), "LINESTRING Z", {10, 7.5, 0, 0, 7.5, 0});
  Image.RecalcExtents();
  const std::vector<uint8_t> File = SaveAsR2000(Image);
  ExpectNone(test::VerifyDWGObjects(File), "objects");
  const auto Got = GdalGeometries((OutputDir() / "three_layers.dwg").string(), File);
  EXPECT_EQ(Got.size(), Want.size()) << Listed(Got);
  for (const auto& [Layer, Features] : Want) {
    SCOPED_TRACE(Layer);
    const auto It = Got.find(Layer);
    ASSERT_NE(It, Got.end()) << Listed(Got);
    ASSERT_EQ(It->second.size(), Features.size()) << Listed(Got);
    for (std::size_t I = 0; I < Features.size(); ++I) {
      const std::string& L = It->second[I];
      EXPECT_EQ(L.substr(0, L.find(" (")), Features[I].first) << L;
      const std::vector<double> N = test::GeometryNumbers(L.substr(L.find(" (")));
      ASSERT_EQ(N.size(), Features[I].second.size()) << L;
      for (std::size_t K = 0; K < N.size(); ++K) EXPECT_NEAR(N[K], Features[I].second[K], 1e-6) << L;
    }
  }
}

// ---------------------------------------------------------------- damaged documents

// What a save must leave alone: the handle seed and, per table, block and
// layout, the handles of their items in order.
std::vector<uint64_t> Digest(TqdDXFConverter& Doc) {
  std::vector<uint64_t> D{Doc.GetHandleSeed()};
  for (uint8_t T : {tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlocks, tiLayouts}) {
    const TqdDXFGroup* G = Doc.GetTable(T);
    D.push_back(G != nullptr ? uint64_t(G->GetCount()) : ~uint64_t(0));
    if (G != nullptr)
      for (const TqdDXFEntity* E : G->GetItems()) D.push_back(E->GetHandle());
  }
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I)
    if (const TqdDXFBlock* B = Doc.GetLayout(I)->GetBlockIfAny())
      for (const TqdDXFEntity* E : B->GetItems()) D.push_back(E->GetHandle());
  return D;
}

struct TDamageCase {
  const char* Name;
  std::function<void(TqdDXFConverter&)> Damage;
};

TEST(DWGWriterDamaged, ADamagedDocumentRaisesAndLeavesTheFileAndDocumentAlone) {
  const auto TwoLines = [](TqdDXFConverter& Doc, const std::function<uint64_t(TqdDXFConverter&)>& Second) {
    TqdDXFBlock* Model = Doc.GetLayout(0)->GetBlock();
    uint64_t Handle = 0;
    for (int I = 0; I < 2; ++I) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint1(TFPoint{double(I + 1), 1, 0});
      Doc.Loads(L.get());
      if (I == 0)
        Handle = L->GetHandle();
      else
        L->SetHandle(Second(Doc) != 0 ? Second(Doc) : Handle);
      ASSERT_GE(Model->AddEntity(std::move(L)), 0);
    }
  };
  const std::vector<TDamageCase> Cases{
      {"two entities with one handle",
       [&](TqdDXFConverter& Doc) { TwoLines(Doc, [](TqdDXFConverter&) { return uint64_t(0); }); }},
      {"an entity with a layer's handle",
       [&](TqdDXFConverter& Doc) {
         TwoLines(Doc, [](TqdDXFConverter& D) { return D.LayerByName("0")->GetHandle(); });
       }},
      {"an entity of a block with a model-space entity's handle",
       [&](TqdDXFConverter& Doc) {
         auto M = std::make_unique<TqdDXFLine>();
         Doc.Loads(M.get());
         const uint64_t Handle = M->GetHandle();
         ASSERT_GE(Doc.GetLayout(0)->GetBlock()->AddEntity(std::move(M)), 0);
         auto* Door = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddTableItem("DOOR", tiBlocks));
         Door->SetLoaded(false);
         auto L = std::make_unique<TqdDXFLine>();
         Doc.Loads(L.get());
         L->SetHandle(Handle);
         ASSERT_GE(Door->AddEntity(std::move(L)), 0);
         Doc.Loads(Door);
       }},
  };
  const std::filesystem::path Dir = OutputDir() / "damaged";
  for (const TDamageCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    const std::string Path = (Dir / "kept.dwg").string();
    const std::vector<uint8_t> Old = test::ReadDWGTestFile("2000/Line.dwg");
    {
      std::ofstream Out(Path, std::ios::binary);
      Out.write(reinterpret_cast<const char*>(Old.data()), std::streamsize(Old.size()));
    }
    TqdCADImage Image;
    TqdDXFConverter& Doc = *Image.GetConverter();
    Doc.CreateDefaultTables();
    Doc.EnsureDefaults();
    Case.Damage(Doc);
    const std::vector<uint64_t> Before = Digest(Doc);
    TqdCADtoDWG W(&Image);
    EXPECT_THROW(W.SaveToFile(Path), EDWGExportError);
    EXPECT_EQ(Digest(Doc), Before);
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> Kept((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(Kept == Old);
    std::vector<std::string> Left;
    for (const auto& F : std::filesystem::directory_iterator(Dir)) Left.push_back(F.path().filename().string());
    EXPECT_EQ(Left, std::vector<std::string>{"kept.dwg"});
  }
}

// ---------------------------------------------------------------- the comparison itself

const TqdDXFEntity* FirstOfKind(TqdDXFConverter& Doc, int32_t Kind) {
  for (const TqdDXFEntity* E : Doc.GetLayout(0)->GetBlock()->GetItems())
    if ((E->GetEntType() & 0x7F) == Kind) return E;
  return nullptr;
}

// Each change made to one of two loads of a drawing is found.
struct TChangeCase {
  const char* Name;
  const char* Expected;  // a part of the difference reported
  std::function<void(TqdDXFConverter&)> Change;
};

TEST(DWGDocumentComparison, FindsEveryChangeItLooksFor) {
  const std::vector<uint8_t> Bytes = test::ReadDWGTestFile("example_2000.dwg");
  const std::vector<TChangeCase> Cases{
      {"nothing", "", [](TqdDXFConverter&) {}},
      {"header", "LTSCALE", [](TqdDXFConverter& D) { D.GetHeadVars()->LTSCALE += 1e-6; }},
      {"layer flags", "flags",
       [](TqdDXFConverter& D) {
         auto* L = dynamic_cast<TqdDXFLayer*>(D.GetTable(tiLayers)->GetItems().back());
         L->SetLocked(!L->GetLocked());
       }},
      {"line type element", "elements",
       [](TqdDXFConverter& D) {
         for (TqdDXFEntity* E : D.GetTable(tiLTypes)->GetItems())
           if (auto* L = dynamic_cast<TqdDXFLineType*>(E))
             if (L->GetLines() != nullptr) {
               auto Dash = std::make_unique<TqdLTypeElement>();
               Dash->Length = 0.5;
               L->GetLines()->AddElementRecord(std::move(Dash));
               return;
             }
         FAIL() << "no line type";
       }},
      {"dimension style", "DIMPOST",
       [](TqdDXFConverter& D) {
         dynamic_cast<TqdDXFDimensionStyle*>(D.GetTable(tiDimStyles)->GetItems().back())->GetVars().DIMPOST = "<>!";
       }},
      {"a line moved by 1e-7 of its size", "box corner",
       [](TqdDXFConverter& D) {
         auto* L = const_cast<TqdDXFLine*>(dynamic_cast<const TqdDXFLine*>(FirstOfKind(D, ceLine)));
         const double X = L->GetPoint1().X;
         L->SetPoint1(TFPoint{X + 1e-7 * std::max(1.0, std::fabs(X)), L->GetPoint1().Y, L->GetPoint1().Z});
         D.Loads(L);
       }},
      {"a text", "text",
       [](TqdDXFConverter& D) {
         const_cast<TqdDXFText*>(dynamic_cast<const TqdDXFText*>(FirstOfKind(D, ceText)))->SetText("changed");
       }},
      {"an entity gone", "entities missing",
       [](TqdDXFConverter& D) {
         TqdDXFBlock* Model = D.GetLayout(0)->GetBlock();
         delete Model->DeleteEntity(Model->GetCount() - 1);
       }},
      {"two entities swapped", "handle",
       [](TqdDXFConverter& D) {
         auto& Items = D.GetLayout(0)->GetBlock()->GetItemList();
         std::swap(Items[3], Items[4]);
       }},
      {"a colour", "colour",
       [](TqdDXFConverter& D) {
         auto* E = const_cast<TqdDXFEntity*>(FirstOfKind(D, ceLine));
         TqdColorCAD C{};
         MakeColorCAD(0, E->GetColorCAD().Color == 5 ? 6 : 5, C);
         E->SetColorCAD(C);
       }},
  };
  const std::unique_ptr<TqdDWGImage> A = LoadDWGBytes(Bytes);
  for (const TChangeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::unique_ptr<TqdDWGImage> B = LoadDWGBytes(Bytes);
    Case.Change(*B->GetConverter());
    const std::vector<std::string> Found = test::CompareDWGDocuments(*A->GetConverter(), *B->GetConverter());
    if (*Case.Expected == 0) {
      EXPECT_EQ(Found, std::vector<std::string>{});
      continue;
    }
    ASSERT_FALSE(Found.empty());
    EXPECT_NE(Found.front().find(Case.Expected), std::string::npos) << Found.front();
  }
}

}  // namespace
}  // namespace qd
