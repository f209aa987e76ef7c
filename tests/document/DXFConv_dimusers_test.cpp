// Dimensions and their styles: user arrow blocks in the built block, the
// style's list of users (freeing a style in use), and a dimension's
// overrides through its extended data and back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "platform/support/FontTestSupport.h"
#include "support/DocumentTestSupport.h"

namespace qd {
namespace {

constexpr double Tol = 1e-9;

class DimensionUsers : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override { Doc = test::NewDocument(); }
  std::unique_ptr<TqdDXFDimension> NewDimension(TqdDXFDimensionStyle* Style = nullptr) {
    auto D = std::make_unique<TqdDXFDimension>();
    D->SetLinDefPoint1(TFPoint{0, 0, 0});
    D->SetLinDefPoint2(TFPoint{10, 0, 0});
    D->SetDefPoint(TFPoint{10, 5, 0});
    D->SetMiddlePoint(TFPoint{5, 5, 0});
    if (Style != nullptr) D->SetStyle(Style);
    return D;
  }
  // A block "MYARROW" with one circle, loaded.
  TqdDXFBlock* UserBlock(const std::string& Name = "MYARROW") {
    auto B = std::make_unique<TqdDXFBlock>();
    B->SetName(Name);
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetRadius(0.5);
    Doc->Loads(C.get());
    B->AddEntity(std::move(C));
    TqdDXFBlock* Raw = B.get();
    EXPECT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
    Doc->Loads(Raw);
    return Raw;
  }
  // The blocks of the arrow inserts of D's block (the first two inserts).
  static std::vector<std::string> ArrowBlockNames(const TqdDXFDimension& D) {
    std::vector<std::string> Names;
    const TqdDXFBlock* B = D.GetBlock();
    for (int32_t I = 0; B != nullptr && I < B->GetCount(); ++I)
      if (auto* In = dynamic_cast<TqdDXFInsert*>(B->GetEntity(I)); In != nullptr && In->GetBlock() != nullptr &&
                                                                     In->GetBlock()->GetName() != "qdCLOSEDFILEDLINE")
        Names.push_back(In->GetBlock()->GetName());
    return Names;
  }
  TqdConverterRef Doc;
};

TEST_F(DimensionUsers, UserArrowBlocksAppearInTheDimensionBlock) {
  TqdDXFBlock* Mine = UserBlock();
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("USERARROWS");
  S->SetArrowBlock(Mine);
  EXPECT_EQ(S->GetArrowKind(), 19);
  auto D = NewDimension(S);
  Doc->Loads(D.get());
  EXPECT_EQ(ArrowBlockNames(*D), (std::vector<std::string>{"MYARROW", "MYARROW"}));

  // Separate arrows: a user block first, a named kind second.
  S->SetSeparateArrows(true);
  S->SetArrowBlock1(Mine);
  S->SetArrowKind2(3);  // "_DOT"
  Doc->Loads(D.get());
  EXPECT_EQ(ArrowBlockNames(*D), (std::vector<std::string>{"MYARROW", "_DOT"}));

  // A user kind without any block falls back to the closed filled arrow.
  auto Bare = NewDimension();
  Bare->GetDimProperties()->SetArrowBlock(nullptr);
  Bare->GetDimProperties()->SetArrowKind(19);
  Doc->Loads(Bare.get());
  EXPECT_EQ(ArrowBlockNames(*Bare), (std::vector<std::string>{"_CLOSEDFILLED", "_CLOSEDFILLED"}));
}

// A user-placed text that the dimension line meets only once (the text
// hangs over the line's end): the line still shows up to the text.
TEST_F(DimensionUsers, UserTextOffTheLineLeavesTheLineVisible) {
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("STANDARD");
  S->SetTextHeight(1.0);
  S->SetExtLineExtension(0.4);
  auto D = std::make_unique<TqdDXFDimension>();
  D->SetLinDefPoint1({0, 6, 0});
  D->SetLinDefPoint2({8, 6, 0});
  D->SetDefPoint({8, 9, 0});
  D->SetMiddlePoint({10, 10.5, 0});  // the text hangs over the right end
  D->SetDimType(128);
  Doc->Loads(D.get());
  ASSERT_NE(D->GetBlock(), nullptr);
  const TqdDXFText* Text = nullptr;
  std::vector<const TqdDXFLine*> Halves;
  for (int32_t I = 0; I < D->GetBlock()->GetCount(); ++I) {
    const TqdDXFEntity* E = D->GetBlock()->GetEntity(I);
    if (auto* T = dynamic_cast<const TqdDXFText*>(E)) Text = T;
    if (auto* L = dynamic_cast<const TqdDXFLine*>(E); L != nullptr && L->GetPoint().Y == L->GetPoint1().Y)
      Halves.push_back(L);
  }
  ASSERT_NE(Text, nullptr);
  ASSERT_EQ(Halves.size(), 2u);
  // The line crosses only the text's left side: the half from the left
  // origin runs up to it, the half that starts under the text stays put.
  const double TextLeft = Text->GetBox().Left();
  double Longest = 0.0;
  for (const TqdDXFLine* L : Halves) {
    Longest = std::max(Longest, L->GetLength());
    EXPECT_LE(std::max(L->GetPoint().X, L->GetPoint1().X), 8.0 + 1e-9);
  }
  EXPECT_NEAR(Longest, TextLeft, 0.3);  // up to the text box (grown by the gap for SHX)
  EXPECT_GT(Longest, 7.0);
}

TEST_F(DimensionUsers, StylesListTheirUsers) {
  TqdDXFDimensionStyle* A = Doc->DimStyleByName("A");
  TqdDXFDimensionStyle* B = Doc->DimStyleByName("B");
  auto D1 = NewDimension(A);
  auto D2 = NewDimension(A);
  auto L = std::make_unique<TqdDXFLeader>();
  L->SetDimStyle(A);
  EXPECT_EQ(A->GetUserCount(), 3);
  D1->SetStyle(B);
  EXPECT_EQ(A->GetUserCount(), 2);
  EXPECT_EQ(B->GetUserCount(), 1);
  D2.reset();
  EXPECT_EQ(A->GetUserCount(), 1);
  EXPECT_EQ(A->GetUser(0), static_cast<TqdDimStyleUser*>(L.get()));
  L->SetDimStyle(nullptr);
  EXPECT_EQ(A->GetUserCount(), 0);
  // A dimension loaded without style takes "STANDARD" and is listed there.
  auto D3 = NewDimension();
  Doc->Loads(D3.get());
  EXPECT_EQ(D3->GetStyle(), Doc->DimStyleByName("STANDARD"));
  EXPECT_GE(D3->GetStyle()->GetUserCount(), 1);
}

TEST_F(DimensionUsers, FreeingAStyleInUseLeavesNoPointerToIt) {
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("DOOMED");
  S->SetArrowSize(0.4);
  S->SetTextHeight(0.3);
  auto D = NewDimension(S);
  D->SetTextGap(0.2);  // an override
  Doc->Loads(D.get());
  auto L = std::make_unique<TqdDXFLeader>();
  L->AddVertex(TFPoint{0, 0, 0});
  L->AddVertex(TFPoint{5, 5, 0});
  L->SetDimStyle(S);
  L->SetScale(2.0);
  Doc->Loads(L.get());

  TqdDXFGroup* Table = Doc->GetTable(tiDimStyles);
  ASSERT_TRUE(Table->RemoveEntity(S));
  delete S;

  EXPECT_EQ(D->GetStyle(), nullptr);
  EXPECT_EQ(D->GetDimProperties()->GetParentStyle(), nullptr);
  // The values read from the style stay; the override stays an override.
  EXPECT_NEAR(D->GetArrowSize(), 0.4, Tol);
  EXPECT_NEAR(D->GetTextHeight(), 0.3, Tol);
  EXPECT_NEAR(D->GetTextGap(), 0.2, Tol);
  EXPECT_TRUE(D->GetDimProperties()->IsOverridden(dvDIMGAP));
  EXPECT_FALSE(D->GetDimProperties()->IsOverridden(dvDIMASZ));
  EXPECT_EQ(L->GetDimStyle(), nullptr);
  EXPECT_NEAR(L->GetArrowSize(), 0.4, Tol);
  EXPECT_NEAR(L->GetScale(), 2.0, Tol);
  // Both load again (the dimension takes "STANDARD") and are copied safely.
  Doc->Loads(D.get());
  Doc->Loads(L.get());
  EXPECT_EQ(D->GetStyle(), Doc->DimStyleByName("STANDARD"));
  EXPECT_NEAR(D->GetTextGap(), 0.2, Tol);
  auto Copy = std::make_unique<TqdDXFDimension>();
  Copy->AssignEntity(D.get());
  EXPECT_NEAR(Copy->GetTextGap(), 0.2, Tol);
}

TEST_F(DimensionUsers, OverridesSurviveTheirExtendedData) {
  TqdDXFStyle* Text = Doc->StyleByName("NOTES");
  TqdDXFBlock* Mine = UserBlock();
  auto D = NewDimension();
  Doc->Loads(D.get());
  TqdDXFDimensionProperties* P = D->GetDimProperties();
  TqdColorCAD Red = ColorCADByBlock;
  MakeColorCAD(0, 1, Red);
  P->SetLinearScale(2.0);
  P->SetTextInsideHorizontal(false);
  P->SetTextAbove(1);
  P->SetDimLineColor(Red);
  P->SetDecimals(2);
  P->SetArrowSize(0.25);
  P->SetTextHeight(0.35);
  P->SetTextGap(0.1);
  P->SetTextStyle(Text);
  P->SetArrowBlock(Mine);
  P->SetDimLineWeight(0.35);
  P->SetSuppressExtLine1(true);
  P->SetExtLineOffset(0.125);
  P->SetScale(1.5);

  TqdCADExtendedData Data;
  ASSERT_TRUE(D->GetExtData(&Data));
  EXPECT_EQ(Data.GetString(0), "ACAD");
  EXPECT_EQ(Data.GetString(1), "DSTYLE");
  EXPECT_EQ(Data.GetString(2), "{");
  EXPECT_EQ(Data.GetString(Data.GetCount() - 1), "}");
  EXPECT_EQ(Data.GetAltCode(1), 1000);
  EXPECT_EQ(Data.GetAltCode(Data.GetCount() - 1), 1000);
  // Three opening items, a number and a value per variable, one closing item.
  EXPECT_EQ(Data.GetCount(), 3 + 2 * 14 + 1);

  auto Back = NewDimension();
  Doc->Loads(Back.get());
  EXPECT_EQ(Back->ReadExtData(Data), 14);
  const TqdDXFDimensionProperties* Q = Back->GetDimProperties();
  EXPECT_EQ(Q->GetOverrides(), P->GetOverrides());
  EXPECT_NEAR(Q->GetLinearScale(), 2.0, Tol);
  EXPECT_FALSE(Q->GetTextInsideHorizontal());
  EXPECT_EQ(Q->GetTextAbove(), 1);
  EXPECT_EQ(Q->GetDimLineColor(), Red);
  EXPECT_EQ(Q->GetDecimals(), 2);
  EXPECT_NEAR(Q->GetArrowSize(), 0.25, Tol);
  EXPECT_NEAR(Q->GetTextHeight(), 0.35, Tol);
  EXPECT_NEAR(Q->GetTextGap(), 0.1, Tol);
  EXPECT_EQ(Q->GetTextStyle(), Text);
  EXPECT_EQ(Q->GetArrowBlockOf(1), Mine);
  EXPECT_EQ(Q->GetArrowKind(), 19);
  EXPECT_NEAR(Q->GetDimLineWeight(), 0.35, Tol);
  EXPECT_TRUE(Q->GetSuppressExtLine1());
  EXPECT_NEAR(Q->GetExtLineOffset(), 0.125, Tol);
  EXPECT_NEAR(Q->GetScale(), 1.5, Tol);
  // The rebuilt dimension shows what the overrides say.
  Doc->Loads(Back.get());
  EXPECT_EQ(ArrowBlockNames(*Back), (std::vector<std::string>{"MYARROW", "MYARROW"}));

  // A dimension without overrides writes nothing.
  auto Plain = NewDimension();
  TqdCADExtendedData None;
  EXPECT_FALSE(Plain->GetExtData(&None));
  EXPECT_EQ(None.GetCount(), 0);
}

TEST_F(DimensionUsers, ReadingBadExtendedDataSetsOnlyWhatIsSound) {
  struct TCase {
    const char* Name;
    std::function<void(TqdCADExtendedData&)> Fill;
    int32_t Set;
  };
  auto Open = [](TqdCADExtendedData& D) {
    D.AddString(1001, "ACAD");
    D.AddString(1000, "DSTYLE");
    D.AddString(1002, "{");
  };
  const TCase Cases[] = {
      {"empty", [](TqdCADExtendedData&) {}, 0},
      {"other application only",
       [](TqdCADExtendedData& D) {
         D.AddString(1001, "OTHER");
         D.AddSmallInt(1070, 140);
         D.AddDouble(1040, 9.0);
       },
       0},
      {"unknown number, then a good one",
       [&](TqdCADExtendedData& D) {
         Open(D);
         D.AddSmallInt(1070, 999);
         D.AddSmallInt(1070, 5);
         D.AddSmallInt(1070, 140);
         D.AddDouble(1040, 0.5);
         D.AddString(1002, "}");
       },
       1},
      {"value of the wrong kind",
       [&](TqdCADExtendedData& D) {
         Open(D);
         D.AddSmallInt(1070, 140);
         D.AddString(1000, "tall");
         D.AddSmallInt(1070, 271);
         D.AddDouble(1040, 3.0);
       },
       0},
      {"handle of nothing, truncated list",
       [&](TqdCADExtendedData& D) {
         Open(D);
         D.AddSmallInt(1070, 340);
         D.AddInt64(1005, 0x7FFFFFFF);
         D.AddSmallInt(1070, 342);
         D.AddInt64(1005, 1);
         D.AddSmallInt(1070, 41);
       },
       0},
      {"stray items before the numbers",
       [&](TqdCADExtendedData& D) {
         Open(D);
         D.AddDouble(1040, 1.0);
         D.AddSmallInt(1070, 41);
         D.AddDouble(1040, 0.75);
         D.AddString(1002, "}");
         D.AddSmallInt(1070, 140);  // after the list: not read
         D.AddDouble(1040, 9.0);
       },
       1},
  };
  for (const TCase& C : Cases) {
    TqdCADExtendedData Data;
    C.Fill(Data);
    auto D = NewDimension();
    Doc->Loads(D.get());
    EXPECT_EQ(D->ReadExtData(Data), C.Set) << C.Name;
    EXPECT_NEAR(D->GetTextHeight(), std::string(C.Name).rfind("unknown", 0) == 0 ? 0.5 : 0.18, Tol) << C.Name;
  }
}

// The numbers we write are the DXF group codes of the variables we mean: a
// DXF library we did not write reads our "DSTYLE" items back as the same
// variables and values.
TEST_F(DimensionUsers, ADXFReaderUnderstandsTheOverrides) {
  auto D = NewDimension();
  Doc->Loads(D.get());
  TqdDXFDimensionProperties* P = D->GetDimProperties();
  P->SetLinearScale(2.0);
  P->SetTextInsideHorizontal(false);
  P->SetTextOutsideHorizontal(false);
  P->SetTextAbove(1);
  P->SetTextInsideExt(1);
  P->SetDimLineColor(TqdColorCAD{0, 1, {}});
  P->SetExtLineColor(TqdColorCAD{0, 3, {}});
  P->SetTextColor(TqdColorCAD{0, 5, {}});
  P->SetDecimals(2);
  P->SetArrowSize(0.25);
  P->SetTextHeight(0.35);
  P->SetTextGap(0.1);
  P->SetSeparateArrows(true);
  P->SetDimLineWeight(0.35);
  P->SetExtLineWeight(0.5);
  P->SetSuppressDimLine1(true);
  P->SetSuppressDimLine2(true);
  P->SetSuppressExtLine1(true);
  P->SetSuppressExtLine2(true);
  P->SetCenterMark(0.2);
  P->SetExtLineExtension(0.3);
  P->SetExtLineOffset(0.125);
  P->SetScale(1.5);
  TqdCADExtendedData Data;
  ASSERT_TRUE(D->GetExtData(&Data));
  // The items as a Python list of (code, value), after the application name.
  std::ostringstream Items;
  for (int32_t I = 1; I < Data.GetCount(); ++I) {
    Items << "(" << Data.GetCode(I) << ",";
    switch (Data.GetDataType(I)) {
      case edtString: Items << "'" << Data.GetString(I) << "'"; break;
      case edtDouble: Items << Data.GetDouble(I); break;
      default: Items << Data.GetSmallInt(I); break;
    }
    Items << "),";
  }
  const std::string Script =
      test::EzdxfScript("doc = ezdxf.new('R2000')\n"
      "d = doc.modelspace().add_linear_dim(base=(0, 3), p1=(0, 0), p2=(10, 0)).dimension\n"
      "d.set_xdata('ACAD', [" + Items.str() + "])\n"
      "for k, v in sorted(d.override().dimstyle_attribs.items()):\n"
      "    print(k, float(v))\n");
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(Script, &Status);
  if (!Out || Status == 3) GTEST_SKIP() << "python3 with ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Out;
  const std::string Want =
      "dimasz 0.25\ndimcen 0.2\ndimclrd 1.0\ndimclre 3.0\ndimclrt 5.0\ndimdec 2.0\ndimexe 0.3\n"
      "dimexo 0.125\ndimgap 0.1\ndimlfac 2.0\ndimlwd 35.0\ndimlwe 50.0\ndimsah 1.0\ndimscale 1.5\n"
      "dimsd1 1.0\ndimsd2 1.0\ndimse1 1.0\ndimse2 1.0\ndimtad 1.0\ndimtih 0.0\ndimtix 1.0\n"
      "dimtoh 0.0\ndimtxt 0.35\n";
  EXPECT_EQ(*Out, Want);
}

}  // namespace
}  // namespace qd
