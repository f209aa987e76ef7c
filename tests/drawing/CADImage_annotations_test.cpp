// A sheet of annotations drawn: linear dimensions of every construction
// (rotated, vertical, aligned, user-placed text, a user arrow block),
// leaders (straight and spline) and a table with a merged title, a filled
// header cell and a red inner border.  The picture goes to
// <build>/test-output/pictures/annotations_sheet.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "document/DXFConv.h"
#include "drawing/support/DrawingTestSupport.h"
#include "platform/support/FontTestSupport.h"

namespace qd {
namespace {

constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, Yellow = 0xFFFF00, Cyan = 0x00FFFF;

TqdColorCAD Aci(int32_t Index) { return TqdColorCAD{0, Index, {}}; }

class AnnotationSheet : public testing::Test {
protected:
  static void SetUpTestSuite() {
    test::UseTestFonts();
    InitializeTextDrawing();
  }
  void SetUp() override {
    Image = test::NewImage();
    Image->SetStretch(false);
    Doc = Image->GetConverter();
    TqdDXFDimensionStyle* S = Doc->DimStyleByName("STANDARD");
    S->SetArrowSize(0.8);
    S->SetTextHeight(1.0);
    S->SetTextGap(0.25);
    S->SetExtLineExtension(0.4);
    S->SetExtLineOffset(0.3);
  }
  TqdDXFDimension* AddDimension(TFPoint P1, TFPoint P2, TFPoint Def, TFPoint Mid, uint8_t Type, int32_t Color) {
    auto D = std::make_unique<TqdDXFDimension>();
    D->SetLinDefPoint1(P1);
    D->SetLinDefPoint2(P2);
    D->SetDefPoint(Def);
    D->SetMiddlePoint(Mid);
    D->SetDimType(Type);
    D->GetDimProperties()->SetDimLineColor(Aci(Color));
    D->GetDimProperties()->SetExtLineColor(Aci(Color));
    return test::AddToModel(*Image, std::move(D));
  }
  TqdDXFLeader* AddLeader(std::initializer_list<TFPoint> Points, bool Spline, int32_t Color) {
    auto L = std::make_unique<TqdDXFLeader>();
    for (const TFPoint& P : Points) L->AddVertex(P);
    L->SetSplinePath(Spline ? 1 : 0);
    L->SetColorCAD(Aci(Color));
    return test::AddToModel(*Image, std::move(L));
  }
  TPoint PixelOf(const TFPoint& P) const {
    TPoint Pt;
    Image->WorldToScreen(P, Pt);
    return Pt;
  }
  // Whether a pixel of Color lies within R pixels of P.
  static bool InkNear(const TSurface& S, TPoint P, uint32_t Color, int32_t R = 2) {
    for (int32_t Y = P.Y - R; Y <= P.Y + R; ++Y)
      for (int32_t X = P.X - R; X <= P.X + R; ++X)
        if (X >= 0 && Y >= 0 && X < S.GetWidth() && Y < S.GetHeight() && test::Rgb(S, X, Y) == Color) return true;
    return false;
  }
  std::unique_ptr<TqdCADImage> Image;
  TqdDXFConverter* Doc = nullptr;
};

TEST_F(AnnotationSheet, DimensionsLeadersAndATable) {
  // Dimensions, bottom half of the sheet.
  AddDimension({0, 0, 0}, {12, 0, 0}, {12, -3, 0}, {6, -3, 0}, 0, 1);            // rotated, red
  AddDimension({16, 0, 0}, {16, 10, 0}, {19, 10, 0}, {19, 5, 0}, 0, 3);          // vertical, green
  AddDimension({22, 0, 0}, {30, 6, 0}, {31.8, 3.6, 0}, {27.8, 0.6, 0}, 1, 5);    // aligned, blue
  AddDimension({0, 6, 0}, {8, 6, 0}, {8, 9, 0}, {10, 10.5, 0}, 128, 6);           // user text, magenta
  AddDimension({0, 14, 0}, {1.5, 14, 0}, {1.5, 16, 0}, {0.75, 16, 0}, 0, 2);      // short, yellow
  // A user arrow: a circle block, used by a dimension in cyan.
  {
    auto B = std::make_unique<TqdDXFBlock>();
    B->SetName("RINGARROW");
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{-0.5, 0, 0});
    C->SetRadius(0.5);
    C->SetColorCAD(ColorCADByBlock);
    Doc->Loads(C.get());
    B->AddEntity(std::move(C));
    TqdDXFBlock* Raw = B.get();
    ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(std::move(B)), 0);
    Doc->Loads(Raw);
    TqdDXFDimensionStyle* Ring = Doc->DimStyleByName("RING");
    Ring->SetArrowSize(0.8);
    Ring->SetTextHeight(1.0);
    Ring->SetArrowBlock(Raw);
    auto D = std::make_unique<TqdDXFDimension>();
    D->SetStyle(Ring);
    D->SetLinDefPoint1({4, 14, 0});
    D->SetLinDefPoint2({14, 14, 0});
    D->SetDefPoint({14, 17, 0});
    D->SetMiddlePoint({9, 17, 0});
    D->GetDimProperties()->SetDimLineColor(Aci(4));
    test::AddToModel(*Image, std::move(D));
  }
  // Leaders.
  TqdDXFLeader* Straight = AddLeader({{34, 10, 0}, {38, 14, 0}, {42, 14, 0}}, false, 1);
  AddLeader({{34, 2, 0}, {37, 6, 0}, {40, 4, 0}, {43, 7, 0}}, true, 5);
  // The table: 3 x 3 cells of 6 x 2.5 from (0, 32); title merged over the
  // row; a yellow header cell; a red border between columns 1 and 2.
  auto T = std::make_unique<TqdDXFAcadTable>();
  T->SetSize(3, 3);
  for (int32_t C = 0; C < 3; ++C) T->SetColumnWidth(C, 6);
  for (int32_t R = 0; R < 3; ++R) T->SetRowHeight(R, 2.5);
  T->SetPoint({0, 32, 0});
  T->GetCell(0, 0)->SetColSpan(3);
  const char* Texts[3][3] = {{"Parts list", "", ""}, {"Item", "Qty", "Note"}, {"Bolt", "12", "M8"}};
  for (int32_t R = 0; R < 3; ++R)
    for (int32_t C = 0; C < 3; ++C) {
      TqdAcadTableCell* Cell = T->GetCell(C, R);
      Cell->SetText(Texts[R][C]);
      Cell->GetStyle()->SetTextHeight(1.0);
      Cell->GetStyle()->SetAlignment(R == 0 ? 5 : 4);
      if (C == 1) {
        Cell->GetStyle()->SetBorderColor(cbRight, Aci(1));
        Cell->SetOverrideFlags(TqdAcadTableCell::BorderOverrideMask(bkColor, cbRight));
      }
    }
  TqdAcadTableCell* Header = T->GetCell(2, 1);
  Header->GetStyle()->SetFillEnabled(true);
  Header->GetStyle()->SetFillColor(Aci(2));
  TqdDXFAcadTable* Table = test::AddToModel(*Image, std::move(T));
  ASSERT_NE(Table, nullptr);
  ASSERT_NE(Table->GetBlock(), nullptr);

  Image->RecalcExtents();
  const TSurface S = test::Render(*Image, 900, 700);
  test::SavePng(S, "annotations_sheet");
  EXPECT_EQ(Image->GetSkippedKindCount(), 0);

  // The rotated dimension's line lies DIMEXE inside the extension lines'
  // ends (Y = -3 + 0.4), beside its text; nothing red below it.
  EXPECT_TRUE(InkNear(S, PixelOf({2.0, -2.6, 0}), Red, 1));
  EXPECT_FALSE(InkNear(S, PixelOf({2.0, -3.4, 0}), Red, 1));
  // The vertical dimension's extension line from (16.3, 0) to its end.
  EXPECT_TRUE(InkNear(S, PixelOf({17.5, 0, 0}), Green));
  // The arrow head of the straight leader: filled just behind its tip.
  const TFPoint Tip = Straight->GetFirstPoint();
  EXPECT_TRUE(InkNear(S, PixelOf({Tip.X + 0.35, Tip.Y + 0.35, 0}), Red, 1));
  // The spline leader passes its second vertex.
  EXPECT_TRUE(InkNear(S, PixelOf({37, 6, 0}), Blue));
  // The user arrow's ring: centred 0.4 inside the left end of the line
  // (Y = 17 - 0.18, this style's DIMEXE), radius 0.4, so its top stands
  // 0.4 above the line.
  EXPECT_TRUE(InkNear(S, PixelOf({4.4, 17.22, 0}), Cyan, 1));
  EXPECT_FALSE(InkNear(S, PixelOf({5.6, 17.22, 0}), Cyan, 1));
  // The table: the yellow fill in the header cell, the red border between
  // columns 1 and 2 in the data row, none inside the merged title.
  EXPECT_EQ(test::Rgb(S, PixelOf({12 + 5.5, 32 - 2.5 - 0.3, 0}).X, PixelOf({12 + 5.5, 32 - 2.5 - 0.3, 0}).Y), Yellow);
  EXPECT_TRUE(InkNear(S, PixelOf({12, 32 - 6.2, 0}), Red, 1));
  EXPECT_FALSE(InkNear(S, PixelOf({12, 32 - 0.3, 0}), Red, 1));
  EXPECT_FALSE(InkNear(S, PixelOf({6, 32 - 0.3, 0}), 0x000000, 1));
}

}  // namespace
}  // namespace qd
