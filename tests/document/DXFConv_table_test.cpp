// Table entities: sizes, cells and their index checks, merges, the
// effective-style rules and border override masks; the generated block
// (border lines, fills, cell texts, field values); fields and field lists.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction_angles.h"
#include "platform/support/FontTestSupport.h"
#include "support/DocumentTestSupport.h"

namespace qd {
namespace {

// Tolerance for coordinates, which are sums of the widths and heights that NewTable sets.
constexpr double Tol = 1e-9;

// Starts from ColorCADByBlock and lets MakeColorCAD put the index in, so equal indexes give
// colours that compare equal.
TqdColorCAD Indexed(int32_t Index) {
  TqdColorCAD C = ColorCADByBlock;
  MakeColorCAD(0, Index, C);
  return C;
}

// Each test gets a fresh document; the test fonts are installed once for the suite.
class Table : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override { Doc = test::NewDocument(); }
  // A table of Cols x Rows with widths 2, 3, 4, ... and heights 1, 1.5, ...
  std::unique_ptr<TqdDXFAcadTable> NewTable(int32_t Cols, int32_t Rows) {
    auto T = std::make_unique<TqdDXFAcadTable>();
    T->SetSize(Cols, Rows);
    // Example: NewTable(3, 2) gives column widths 2, 3 and 4 (9 in all) and row heights 1 and 1.5.
    // Rows run downward from y = 0, so the row edges are at 0, -1 and -2.5.
    for (int32_t C = 0; C < Cols; ++C) T->SetColumnWidth(C, 2.0 + C);
    for (int32_t R = 0; R < Rows; ++R) T->SetRowHeight(R, 1.0 + 0.5 * R);
    return T;
  }
  // The children of T's block of class E.
  template <class E>
  static std::vector<E*> Parts(const TqdDXFAcadTable& T) {
    std::vector<E*> Out;
    const TqdDXFBlock* B = T.GetBlock();
    // With no block the result is empty. The IsClass test on E's class info narrows what
    // dynamic_cast lets through, and the block's order is kept.
    for (int32_t I = 0; B != nullptr && I < B->GetCount(); ++I)
      if (auto* P = dynamic_cast<E*>(B->GetEntity(I)); P != nullptr && P->IsClass(E::StaticClassInfo()))
        Out.push_back(P);
    return Out;
  }
  // Lines of the block that run along X (horizontal) or along Y.
  static std::vector<TqdDXFLine*> LinesAlong(const TqdDXFAcadTable& T, bool Horizontal) {
    std::vector<TqdDXFLine*> Out;
    for (TqdDXFLine* L : Parts<TqdDXFLine>(T))
      if ((std::fabs(L->GetPoint().Y - L->GetPoint1().Y) < Tol) == Horizontal) Out.push_back(L);
    return Out;
  }
  // Both end points are checked in their stored order, so a line drawn from the other end fails.
  static void ExpectLine(const TqdDXFLine* L, double X0, double Y0, double X1, double Y1, const std::string& What) {
    EXPECT_NEAR(L->GetPoint().X, X0, Tol) << What;
    EXPECT_NEAR(L->GetPoint().Y, Y0, Tol) << What;
    EXPECT_NEAR(L->GetPoint1().X, X1, Tol) << What;
    EXPECT_NEAR(L->GetPoint1().Y, Y1, Tol) << What;
  }
  TqdConverterRef Doc;
};

// ---------------------------------------------------------------- grid

TEST_F(Table, DefaultSizes) {
  // Without a document a row is 0.3 high and a column 3.0 wide. A negative row index gives 0, and
  // an index past the end gives the last row's height.
  auto T = std::make_unique<TqdDXFAcadTable>();
  EXPECT_NEAR(T->GetRowHeight(0), 0.3, Tol);
  EXPECT_NEAR(T->GetColumnWidth(0), 3.0, Tol);
  EXPECT_NEAR(T->GetRowHeight(-1), 0.0, Tol);
  T->SetSize(2, 3);
  EXPECT_EQ(T->GetColumnCount(), 2);
  EXPECT_EQ(T->GetRowCount(), 3);
  EXPECT_NEAR(T->GetRowHeight(2), 0.3, Tol);
  EXPECT_NEAR(T->GetColumnWidth(1), 3.0, Tol);
  T->SetRowHeight(2, 0.8);
  EXPECT_NEAR(T->GetRowHeight(7), 0.8, Tol);  // past the end: the last one
  // AddRow returns the index of the new row, and that row copies the last height, 0.8.
  EXPECT_EQ(T->AddRow(), 3);
  EXPECT_NEAR(T->GetRowHeight(3), 0.8, Tol);
  // A document's text size counts.
  Doc->GetHeadVars()->TEXTSIZE = 0.5;
  auto D = std::make_unique<TqdDXFAcadTable>();
  Doc->Loads(D.get());
  EXPECT_NEAR(D->GetRowHeight(0), 0.62, Tol);
  EXPECT_NEAR(D->GetColumnWidth(0), 6.2, Tol);
}

TEST_F(Table, IndexesOutsideTheTableRaise) {
  auto T = NewTable(3, 3);
  T->GetCell(2, 2)->SetText("corner");
  // The error message names the column and row that were asked for.
  try {
    T->GetCell(5, 7);
    FAIL() << "no error";
  } catch (const EListError& E) {
    EXPECT_NE(std::string(E.what()).find("column 5, row 7"), std::string::npos) << E.what();
  }
  EXPECT_THROW(T->GetCell(-1, 0), EListError);
  EXPECT_THROW(T->SetRowHeight(3, 1.0), EListError);
  EXPECT_THROW(T->SetColumnWidth(-1, 1.0), EListError);
  EXPECT_EQ(T->GetCell(2, 2)->GetText(), "corner");  // nothing landed there
  EXPECT_EQ(T->FindCell(5, 7), nullptr);
  auto Empty = std::make_unique<TqdDXFAcadTable>();
  // An empty table raises even for cell (0, 0).
  EXPECT_THROW(Empty->GetCell(0, 0), EListError);
}

TEST_F(Table, CellsKnowTheirPlaceAfterInsertsAndDeletes) {
  auto T = NewTable(3, 3);
  TqdAcadTableCell* C = T->GetCell(2, 2);
  // A row inserted above and a column inserted to the left move the same cell object to (3, 3),
  // and its own column and row follow.
  T->InsertRow(0);
  T->InsertColumn(1);
  EXPECT_EQ(T->GetCell(3, 3), C);
  EXPECT_EQ(C->GetColumn(), 3);
  EXPECT_EQ(C->GetRow(), 3);
  // Deleting row 0 moves the cell to row 1 of the two rows left.
  T->DeleteRows(0, 1);
  EXPECT_EQ(T->GetRowCount(), 2);
  EXPECT_EQ(C->GetRow(), 1);
  // After shrinking to 2 x 2, the cells that remain report places that match their indexes.
  T->SetSize(2, 2);
  EXPECT_EQ(T->GetColumnCount(), 2);
  EXPECT_EQ(T->GetCell(1, 1)->GetColumn(), 1);
  EXPECT_EQ(T->GetCell(1, 1)->GetRow(), 1);
}

TEST_F(Table, MergeSpansAndRectangles) {
  auto T = NewTable(4, 3);  // widths 2 3 4 5, heights 1 1.5 2
  // The arguments after the start count extra columns and rows: (1, 1, 2, 1) covers columns 1 to 3
  // and rows 1 to 2. That gives spans 3 and 2, and each offset is the number of cells still to the
  // right or below: 2 and 1 at the main cell, 0 at the far corner.
  T->MergeCells(1, 1, 2, 1);
  const TqdAcadTableCell* M = T->GetCell(1, 1);
  EXPECT_TRUE(M->IsMainCell());
  EXPECT_EQ(M->GetColSpan(), 3);
  EXPECT_EQ(M->GetRowSpan(), 2);
  EXPECT_EQ(M->GetColOffset(), 2);
  EXPECT_EQ(M->GetRowOffset(), 1);
  TqdAcadTableCell* Covered = T->GetCell(3, 2);
  EXPECT_FALSE(Covered->IsMainCell());
  EXPECT_EQ(Covered->GetColOffset(), 0);
  EXPECT_EQ(Covered->GetRowOffset(), 0);
  EXPECT_EQ(Covered->GetMainCell(), M);
  EXPECT_EQ(T->GetCell(2, 1)->GetColOffset(), 1);
  TFRect R;
  // The merged rect starts after column 0 (left 2) and ends at 2 + 3 + 4 + 5 = 14. Top is -1 below
  // row 0, and bottom is -1 - 1.5 - 2 = -4.5.
  M->GetMergedRect(R);
  EXPECT_NEAR(R.Left(), 2, Tol);
  EXPECT_NEAR(R.Right(), 2 + 3 + 4 + 5, Tol);
  EXPECT_NEAR(R.Top(), -1, Tol);
  EXPECT_NEAR(R.Bottom(), -1 - 1.5 - 2, Tol);
  // Cell (0, 2) alone: its top is at -(1 + 1.5) = -2.5 and its right edge at width 2.
  T->GetCell(0, 2)->GetCellRect(R);
  EXPECT_NEAR(R.Top(), -2.5, Tol);
  EXPECT_NEAR(R.Right(), 2, Tol);
  // A merge reaching past the table is clipped to it.
  auto U = NewTable(2, 2);
  // From column 1 only one column remains, and from row 0 two rows remain, so the spans clip to 1
  // and 2.
  U->MergeCells(1, 0, 5, 5);
  EXPECT_EQ(U->GetCell(1, 0)->GetColSpan(), 1);
  EXPECT_EQ(U->GetCell(1, 0)->GetRowSpan(), 2);
  // Loading rebuilds the merges from the main cells' spans.
  auto V = NewTable(3, 2);
  // Only the main cell's span is set; loading marks (1, 0) as covered and fills in the offsets.
  V->GetCell(0, 0)->SetColSpan(2);
  Doc->Loads(V.get());
  EXPECT_FALSE(V->GetCell(1, 0)->IsMainCell());
  EXPECT_EQ(V->GetCell(0, 0)->GetColOffset(), 1);
}

TEST_F(Table, EffectiveStyleRules) {
  // The document creates the table style, and loading gives each cell style the STANDARD text
  // style.
  auto* S = dynamic_cast<TqdDXFAcadTableStyle*>(Doc->FindOrAddTableItem("Report", tiTableStyles));
  ASSERT_NE(S, nullptr);
  EXPECT_NE(S->GetCellStyle(rtData)->GetTextStyle(), nullptr);  // STANDARD, given on load
  S->GetCellStyle(rtTitle)->SetTextColor(Indexed(1));
  S->GetCellStyle(rtHeader)->SetTextColor(Indexed(3));
  S->GetCellStyle(rtData)->SetTextColor(Indexed(5));
  S->GetCellStyle(rtTitle)->SetTextHeight(0.5);
  S->GetCellStyle(rtHeader)->SetBorderColor(cbTop, Indexed(4));
  auto T = NewTable(2, 3);
  // Rows take their cell kind from the style: row 0 uses the title, row 1 the header, row 2 the
  // data style.
  T->SetStyleRef(S);
  TqdAcadTableCell* Title = T->GetCell(0, 0);
  TqdAcadTableCell* Header = T->GetCell(0, 1);
  TqdAcadTableCell* Data = T->GetCell(0, 2);
  EXPECT_EQ(Title->GetTextColor(), Indexed(1));
  EXPECT_EQ(Header->GetTextColor(), Indexed(3));
  EXPECT_EQ(Data->GetTextColor(), Indexed(5));
  EXPECT_NEAR(Title->GetTextHeight(), 0.5, Tol);
  // The cell's own value counts once its style sets the property.
  Data->GetStyle()->SetTextColor(Indexed(6));
  // A value set on the cell's style alone does not count until SetPropertySet marks cpTextColor as
  // set.
  EXPECT_EQ(Data->GetTextColor(), Indexed(5));
  Data->GetStyle()->SetPropertySet(cpTextColor, true);
  EXPECT_EQ(Data->GetTextColor(), Indexed(6));
  Title->GetStyle()->SetTextHeight(0.25);
  // With override flag 32 the title's own text height, 0.25, wins over the table style's 0.5.
  Title->SetOverrideFlags(32);
  EXPECT_NEAR(Title->GetTextHeight(), 0.25, Tol);
  // Borders follow the table style unless their kind is overridden.
  TqdColorCAD C;
  Header->GetBorderColor(cbTop, C);
  EXPECT_EQ(C, Indexed(4));
  Header->GetStyle()->SetBorderColor(cbTop, Indexed(2));
  // 64 is the top-border colour mask, as the BorderOverrideMasks cases show; with it the cell's
  // own red replaces the style's colour 4.
  Header->SetOverrideFlags(64);
  Header->GetBorderColor(cbTop, C);
  EXPECT_EQ(C, Indexed(2));
  // Without a table style the cell's own style holds everything.
  T->SetStyleRef(nullptr);
  EXPECT_EQ(Title->GetTextColor(), ColorCADByBlock);
}

TEST_F(Table, BorderOverrideMasks) {
  struct TCase {
    int32_t Kind, Border, Mask, FlagBit;
  };
  // Each kind takes four bits, one per border in the order top, right, bottom, left: colour 64 to
  // 512, lineweight 1024 to 8192, visibility 16384 to 131072. Inside borders and the unknown kind
  // 3 give 0. FlagBit is 1, 2, 4 or 8 in the same order.
  const TCase Cases[] = {
      {bkColor, cbTop, 64, 1},          {bkColor, cbRight, 128, 2},        {bkColor, cbBottom, 256, 4},
      {bkColor, cbLeft, 512, 8},        {bkLineWeight, cbTop, 1024, 1},    {bkLineWeight, cbLeft, 8192, 8},
      {bkVisibility, cbTop, 16384, 1},  {bkVisibility, cbLeft, 131072, 8}, {bkColor, cbInsideHorizontal, 0, 0},
      {bkColor, cbInsideVertical, 0, 0}, {3, cbTop, 0, 1},
  };
  auto T = NewTable(1, 1);
  TqdAcadTableCell* Cell = T->GetCell(0, 0);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Kind << "/" << C.Border);
    EXPECT_EQ(TqdAcadTableCell::BorderOverrideMask(C.Kind, C.Border), C.Mask);
    Cell->SetOverrideFlags(C.Mask);
    Cell->SetFlagValue(0);
    // UpdateBorderFlag sets the border's bit only when the override flags hold a mask for it; with
    // mask 0 the flag value stays 0.
    Cell->UpdateBorderFlag(C.Border);
    EXPECT_EQ(Cell->GetFlagValue(), C.Mask != 0 ? C.FlagBit : 0);
  }
  // Inside borders always count as overridden.
  Cell->SetOverrideFlags(0);
  EXPECT_TRUE(Cell->IsBorderColorOverridden(cbInsideVertical));
  EXPECT_FALSE(Cell->IsBorderColorOverridden(cbTop));
}

// ---------------------------------------------------------------- the generated block

TEST_F(Table, TwoByTwoGetsOuterAndInnerLinesAcrossTheWholeTable) {
  auto T = NewTable(2, 2);  // 5 wide, 2.5 high
  Doc->Loads(T.get());
  ASSERT_NE(T->GetBlock(), nullptr);
  // Block names begin with "*TqdTbl"; rfind at position 0 tests only that prefix.
  EXPECT_EQ(T->GetBlock()->GetName().rfind("*TqdTbl", 0), 0u);
  const auto H = LinesAlong(*T, true);
  const auto V = LinesAlong(*T, false);
  ASSERT_EQ(H.size(), 3u);
  ASSERT_EQ(V.size(), 3u);
  // The row edges are at 0, -1 and -2.5 and the column edges at 0, 2 and 5. Each line runs across
  // the whole table, so there are three of each rather than one per cell edge.
  const double Ys[] = {0, -1, -2.5}, Xs[] = {0, 2, 5};
  for (int I = 0; I < 3; ++I) {
    ExpectLine(H[size_t(I)], 0, Ys[I], 5, Ys[I], "horizontal " + std::to_string(I));
    ExpectLine(V[size_t(I)], Xs[I], 0, Xs[I], -2.5, "vertical " + std::to_string(I));
    EXPECT_EQ(H[size_t(I)]->GetColorCAD(), ColorCADByBlock);
  }
  EXPECT_TRUE(Parts<TqdDXFSolid>(*T).empty());
  EXPECT_TRUE(Parts<TqdDXFMText>(*T).empty());
}

TEST_F(Table, ARedInnerBorderColoursItsGridLine) {
  auto T = NewTable(3, 2);  // widths 2 3 4
  for (int32_t R = 0; R < 2; ++R) {
    TqdAcadTableCell* Middle = T->GetCell(1, R);
    // Both rows' middle cell gets the red right border, so the whole line at x = 2 + 3 = 5 is red.
    // The mask makes the cell's colour count over the table's.
    Middle->GetStyle()->SetBorderColor(cbRight, Indexed(1));
    Middle->SetOverrideFlags(TqdAcadTableCell::BorderOverrideMask(bkColor, cbRight));
  }
  Doc->Loads(T.get());
  const auto V = LinesAlong(*T, false);
  ASSERT_EQ(V.size(), 4u);
  const double Xs[] = {0, 2, 5, 9};
  for (int I = 0; I < 4; ++I) {
    ExpectLine(V[size_t(I)], Xs[I], 0, Xs[I], -2.5, "vertical " + std::to_string(I));
    EXPECT_EQ(V[size_t(I)]->GetColorCAD(), I == 2 ? Indexed(1) : ColorCADByBlock) << I;
  }
  EXPECT_EQ(LinesAlong(*T, true).size(), 3u);
}

TEST_F(Table, NoLineRunsInsideMergedCells) {
  auto T = NewTable(2, 2);
  // Merging row 0 across both columns removes x = 2 there, so the inner vertical starts at y = -1.
  T->GetCell(0, 0)->SetColSpan(2);
  Doc->Loads(T.get());
  const auto V = LinesAlong(*T, false);
  ASSERT_EQ(V.size(), 3u);
  ExpectLine(V[0], 0, 0, 0, -2.5, "left");
  ExpectLine(V[1], 2, -1, 2, -2.5, "inner, below the merge only");
  ExpectLine(V[2], 5, 0, 5, -2.5, "right");
  const auto H = LinesAlong(*T, true);
  ASSERT_EQ(H.size(), 3u);
  ExpectLine(H[0], 0, 0, 5, 0, "top across the merge");
  ExpectLine(H[2], 0, -2.5, 5, -2.5, "bottom");
}

TEST_F(Table, InvisibleBordersGoToDefpointsInColour8) {
  auto T = NewTable(2, 2);
  TqdAcadTableCell* C = T->GetCell(0, 0);
  // The top border of cell (0, 0) runs from x 0 to 2, so the top line splits at x = 2. The hidden
  // part goes to layer DEFPOINTS in colour 8, and the rest keeps its layer.
  C->GetStyle()->SetBorderVisible(cbTop, false);
  C->SetOverrideFlags(TqdAcadTableCell::BorderOverrideMask(bkVisibility, cbTop));
  Doc->Loads(T.get());
  const auto H = LinesAlong(*T, true);
  ASSERT_EQ(H.size(), 4u);  // the top line splits in two
  ExpectLine(H[0], 0, 0, 2, 0, "invisible part");
  ASSERT_NE(H[0]->GetLayer(), nullptr);
  EXPECT_EQ(H[0]->GetLayer()->GetName(), "DEFPOINTS");
  EXPECT_EQ(H[0]->GetColorCAD(), Indexed(8));
  ExpectLine(H[1], 2, 0, 5, 0, "visible part");
  EXPECT_NE(H[1]->GetLayer()->GetName(), "DEFPOINTS");
}

TEST_F(Table, AFilledMergedCellGetsOneSolid) {
  auto T = NewTable(2, 3);
  TqdAcadTableCell* C = T->GetCell(1, 0);
  // Cell (1, 0) spanning two rows covers x 2 to 5 and y 0 to -2.5, and the merge gets one solid
  // rather than one per row.
  C->SetRowSpan(2);
  C->GetStyle()->SetFillEnabled(true);
  C->GetStyle()->SetFillColor(Indexed(2));
  Doc->Loads(T.get());
  const auto S = Parts<TqdDXFSolid>(*T);
  ASSERT_EQ(S.size(), 1u);
  EXPECT_EQ(S[0]->GetColorCAD(), Indexed(2));
  const auto Corners = S[0]->GetCorners();  // drawing order: 1st, 2nd, 4th, 3rd
  const double X0 = 2, X1 = 5, Y0 = 0, Y1 = -2.5;
  const double Want[4][2] = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}};
  for (int I = 0; I < 4; ++I) {
    EXPECT_NEAR(Corners[size_t(I)].X, Want[I][0], Tol) << I;
    EXPECT_NEAR(Corners[size_t(I)].Y, Want[I][1], Tol) << I;
  }
  // The fills come first in the block, under the lines.
  EXPECT_EQ(T->GetBlock()->GetEntity(0), S[0]);
  // No line between the two merged rows in column 1.
  for (TqdDXFLine* L : LinesAlong(*T, true))
    if (std::fabs(L->GetPoint().Y + 1.0) < Tol) {
      // Any line at y = -1 stays within column 0 (x up to 2), so none crosses the merged cell.
      EXPECT_LE(std::max(L->GetPoint().X, L->GetPoint1().X), 2 + Tol);
    }
}

TEST_F(Table, CellTextsArePlacedByAlignment) {
  auto T = NewTable(3, 3);
  struct TCase {
    int32_t Col, Row, Align;
  };
  // Codes 1 to 9 read as a 3 x 3 grid. (Align - 1) % 3 picks left, centre or right, and (Align -
  // 1) / 3 picks top, middle or bottom: 5 is centre-middle, 9 right-bottom, 3 right-top.
  const TCase Cases[] = {{0, 0, 1}, {1, 1, 5}, {2, 2, 9}, {2, 0, 3}};
  for (const TCase& C : Cases) {
    TqdAcadTableCell* Cell = T->GetCell(C.Col, C.Row);
    Cell->SetText("Ab" + std::to_string(C.Align));
    Cell->GetStyle()->SetAlignment(C.Align);
  }
  Doc->Loads(T.get());
  const auto Texts = Parts<TqdDXFMText>(*T);
  ASSERT_EQ(Texts.size(), 4u);
  const double M = 0.06;  // the default margins
  for (const TqdDXFMText* Text : Texts) {
    const TCase* C = nullptr;
    // Each text is matched to its case by its string, so the order of texts in the block does not
    // matter.
    for (const TCase& K : Cases)
      if (Text->GetText() == "Ab" + std::to_string(K.Align)) C = &K;
    ASSERT_NE(C, nullptr);
    SCOPED_TRACE(Text->GetText());
    EXPECT_TRUE(Text->GetCellTextFlag());
    TFRect R;
    T->GetCell(C->Col, C->Row)->GetCellRect(R);
    // The cell rect, shrunk by the margin on each side, is the area whose aligned edge or centre
    // the text box must meet; the text's reference width equals that area's width.
    InflateBox(R, -M, -M, 0);
    const TFRect B = Text->GetBox();
    ASSERT_EQ(IsBadBox(B), 0);
    const int32_t Col = (C->Align - 1) % 3, Row = (C->Align - 1) / 3;
    const double WantX = Col == 0 ? R.Left() : Col == 1 ? (R.Left() + R.Right()) / 2 : R.Right();
    const double GotX = Col == 0 ? B.Left() : Col == 1 ? (B.Left() + B.Right()) / 2 : B.Right();
    const double WantY = Row == 0 ? R.Top() : Row == 1 ? (R.Top() + R.Bottom()) / 2 : R.Bottom();
    const double GotY = Row == 0 ? B.Top() : Row == 1 ? (B.Top() + B.Bottom()) / 2 : B.Bottom();
    EXPECT_NEAR(GotX, WantX, 1e-6);
    EXPECT_NEAR(GotY, WantY, 1e-6);
    EXPECT_NEAR(Text->GetRefWidth(), R.Right() - R.Left(), 1e-6);
  }
}

TEST_F(Table, BlocksAreNumberedAndNeverShared) {
  // With the counter at 4 the next table's block is *TqdTbl5 and the one after that *TqdTbl6.
  Doc->SetTableBlockCounter(4);
  auto A = NewTable(1, 1);
  Doc->Loads(A.get());
  EXPECT_EQ(A->GetBlock()->GetName(), "*TqdTbl5");
  auto B = NewTable(2, 1);
  Doc->Loads(B.get());
  EXPECT_EQ(B->GetBlock()->GetName(), "*TqdTbl6");
  auto Copy = NewTable(1, 1);
  Doc->Loads(Copy.get());
  TqdDXFBlock* Own = Copy->GetBlock();
  // AssignEntity takes B's grid but Copy keeps its own block, and reloading fills that block with
  // Copy's own lines.
  Copy->AssignEntity(B.get());
  EXPECT_EQ(Copy->GetBlock(), Own);
  EXPECT_EQ(Copy->GetColumnCount(), 2);
  Doc->Loads(Copy.get());
  EXPECT_EQ(Copy->GetBlock(), Own);
  EXPECT_EQ(LinesAlong(*Copy, false).size(), 3u);
  EXPECT_EQ(LinesAlong(*B, false).size(), 3u);
  // Reloading refills the same block.
  const std::string Name = A->GetBlock()->GetName();
  Doc->Loads(A.get());
  EXPECT_EQ(A->GetBlock()->GetName(), Name);
  // Two horizontal lines for a 1 x 1 table show the refill replaced the old lines rather than
  // adding to them.
  EXPECT_EQ(LinesAlong(*A, true).size(), 2u);
}

// ---------------------------------------------------------------- fields

TEST_F(Table, FieldCodesRoundTrip) {
  struct TCase {
    const char* Evaluator;
    const char* Expression;
    uint8_t HasFormat;
    const char* Format;
    const char* Code;
  };
  // AcExpr puts the expression in parentheses. AcVar adds \f and the quoted format when HasFormat
  // is 1. Any other evaluator gives the bare expression. SetFieldCode parses each code back.
  const TCase Cases[] = {
      {"AcExpr", "1+2", 0, "", "\\AcExpr (1+2)"},
      {"AcVar", "Date", 1, "%tc1", "\\AcVar Date \\f \"%tc1\""},
      {"Other", "x", 0, "", "x"},
  };
  for (const TCase& C : Cases) {
    auto F = std::make_unique<TqdDXFField>();
    F->SetEvaluator(C.Evaluator);
    F->SetExpression(C.Expression);
    F->SetHasFormat(C.HasFormat);
    F->SetFormat(C.Format);
    Doc->Loads(F.get());
    EXPECT_EQ(F->GetFieldCode(), C.Code);
    auto Back = std::make_unique<TqdDXFField>();
    Back->SetEvaluator(C.Evaluator);
    Back->SetFormat(C.Format);
    // The evaluator and format are set before the code, as in the forward case, so only the
    // expression and HasFormat come from parsing.
    Back->SetFieldCode(C.Code);
    Doc->Loads(Back.get());
    EXPECT_EQ(Back->GetExpression(), C.Expression) << C.Code;
    EXPECT_EQ(Back->GetHasFormat(), C.HasFormat) << C.Code;
  }
}

TEST_F(Table, FieldCellsShowTheirChildsCachedValueAndABadIndexSkipsOnlyThatField) {
  auto List = std::make_unique<TqdDXFFieldList>();
  auto Value = std::make_unique<TqdDXFField>();
  // The child's cached value is stored under code 301, and that string is what the cell shows.
  Value->GetValues().AddString(301, "42.5");
  TqdDXFField* Child = Value.get();
  List->AddEntity(std::move(Value));
  auto Good = std::make_unique<TqdDXFField>();
  // _FldIdx 0 picks the only child, while index 7 points past it, so only that field's cell goes
  // without text.
  Good->SetFieldCode("%<\\_FldIdx 0>%");
  Good->GetChildFields().push_back(Child);
  auto Bad = std::make_unique<TqdDXFField>();
  Bad->SetFieldCode("%<\\_FldIdx 7>%");
  Bad->GetChildFields().push_back(Child);
  auto T = NewTable(3, 1);
  T->GetCell(0, 0)->SetField(Good.get());
  T->GetCell(1, 0)->SetField(Bad.get());
  T->GetCell(2, 0)->SetText("plain");
  Doc->Loads(T.get());
  std::vector<std::string> Shown;
  for (const TqdDXFMText* M : Parts<TqdDXFMText>(*T)) Shown.push_back(M->GetText());
  // The bad field's cell gives no text, yet the grid is still built with all four vertical lines
  // of its three columns.
  EXPECT_EQ(Shown, (std::vector<std::string>{"42.5", "plain"}));
  EXPECT_EQ(T->GetCell(0, 0)->GetText(), "42.5");
  EXPECT_EQ(LinesAlong(*T, false).size(), 4u);
}

TEST_F(Table, FieldListFreesTheChildrenOfADeletedField) {
  auto List = std::make_unique<TqdDXFFieldList>();
  auto Parent = std::make_unique<TqdDXFField>();
  auto Kid = std::make_unique<TqdDXFField>();
  auto Other = std::make_unique<TqdDXFField>();
  TqdDXFField* P = Parent.get();
  TqdDXFField* K = Kid.get();
  TqdDXFField* O = Other.get();
  P->GetChildFields().push_back(K);
  K->GetChildFields().push_back(P);  // a loop ends too
  O->GetChildFields().push_back(P);
  List->AddEntity(std::move(Parent));
  List->AddEntity(std::move(Kid));
  List->AddEntity(std::move(Other));
  // Deleting the parent also removes the kid, the loop back to the parent ends, and Other loses
  // its link to the parent. DeleteEntity hands the parent to the caller to free.
  std::unique_ptr<TqdDXFEntity> Taken(List->DeleteEntity(List->IndexOfEntity(P)));
  EXPECT_EQ(Taken.get(), P);
  EXPECT_EQ(List->GetCount(), 1);
  EXPECT_EQ(List->GetEntity(0), O);
  EXPECT_TRUE(O->GetChildFields().empty());
}

TEST_F(Table, FieldCopiesItsChildrenIntoTheOwner) {
  auto List = std::make_unique<TqdDXFFieldList>();
  auto Kid = std::make_unique<TqdDXFField>();
  Kid->GetValues().AddString(301, "v");
  TqdDXFField* K = Kid.get();
  List->AddEntity(std::move(Kid));
  TqdDXFField Source;
  Source.SetOwner(List.get());
  Source.GetChildFields().push_back(K);
  Source.SetEvaluator("AcVar");
  TqdDXFField Copy;
  // Because Source has an owner, the child is copied into that owner's list, which then has two
  // entries, and the copy links to the new child rather than to K.
  Copy.AssignEntity(&Source);
  ASSERT_EQ(Copy.GetChildFields().size(), 1u);
  EXPECT_NE(Copy.GetChildFields()[0], K);
  EXPECT_EQ(Copy.GetChildFields()[0]->GetValues().GetString(0), "v");
  EXPECT_EQ(List->GetCount(), 2);
  EXPECT_EQ(Copy.GetEvaluator(), "AcVar");
  // Without an owner the copy keeps the child copies itself.
  TqdDXFField Lone;
  // K belongs to List, but Lone has no owner, so the copy's child is not added there.
  Lone.GetChildFields().push_back(K);
  TqdDXFField Copy2;
  Copy2.AssignEntity(&Lone);
  EXPECT_EQ(Copy2.GetChildFields().size(), 1u);
  EXPECT_EQ(List->GetCount(), 2);
}

TEST_F(Table, AFreedTableStyleLeavesItsTablesWithTheirOwnStyle) {
  auto* S = dynamic_cast<TqdDXFAcadTableStyle*>(Doc->FindOrAddTableItem("Report", tiTableStyles));
  TqdDXFGroup* Styles = Doc->GetTable(tiTableStyles);
  ASSERT_NE(Styles, nullptr);
  ASSERT_NE(S, nullptr);
  // A red title colour and a fill on the title style give one red text and a solid for each title
  // cell.
  S->GetCellStyle(rtTitle)->SetTextColor(Indexed(1));
  S->GetCellStyle(rtTitle)->SetFillEnabled(true);
  auto T = NewTable(2, 2);
  T->GetCell(0, 0)->SetText("Title");
  T->SetStyleRef(S);
  Doc->Loads(T.get());
  ASSERT_EQ(Parts<TqdDXFMText>(*T).size(), 1u);
  EXPECT_EQ(Parts<TqdDXFMText>(*T)[0]->GetColorCAD(), Indexed(1));
  EXPECT_EQ(Parts<TqdDXFSolid>(*T).size(), 2u);  // the title row's two cells

  // Freeing the style clears the table's reference, so a copy made afterwards has none either.
  ASSERT_TRUE(Styles->RemoveEntity(S));
  delete S;
  EXPECT_EQ(T->GetStyleRef(), nullptr);
  auto Copy = std::make_unique<TqdDXFAcadTable>();
  Copy->AssignEntity(T.get());
  EXPECT_EQ(Copy->GetStyleRef(), nullptr);
  // Built again, the original and its copy look like tables without a
  // style: the cells' own (unfilled, by-block) formatting.
  for (TqdDXFAcadTable* Built : {T.get(), Copy.get()}) {
    Doc->Loads(Built);
    EXPECT_FALSE(Built->GetCell(0, 0)->HasTableStyle());
    const auto Texts = Parts<TqdDXFMText>(*Built);
    ASSERT_EQ(Texts.size(), 1u);
    EXPECT_EQ(Texts[0]->GetText(), "Title");
    EXPECT_EQ(Texts[0]->GetColorCAD(), ColorCADByBlock);
    EXPECT_TRUE(Parts<TqdDXFSolid>(*Built).empty());
    // Both still get the three horizontal lines of any 2 x 2 table.
    EXPECT_EQ(LinesAlong(*Built, true).size(), 3u);
  }
}

TEST_F(Table, AFreedFieldLeavesItsCellsWithTheTextTheyShowed) {
  // The field goes alone (taken from its list), or with the whole list.
  for (const bool WholeList : {false, true}) {
    SCOPED_TRACE(WholeList ? "whole list freed" : "field deleted from its list");
    auto List = std::make_unique<TqdDXFFieldList>();
    auto Value = std::make_unique<TqdDXFField>();
    Value->GetValues().AddString(301, "42.5");
    auto Shown = std::make_unique<TqdDXFField>();
    Shown->SetFieldCode("%<\\_FldIdx 0>%");
    Shown->GetChildFields().push_back(Value.get());
    TqdDXFField* F = Shown.get();
    List->AddEntity(std::move(Value));
    List->AddEntity(std::move(Shown));
    auto T = NewTable(2, 1);
    T->GetCell(0, 0)->SetField(F);
    T->GetCell(1, 0)->SetText("plain");
    Doc->Loads(T.get());
    ASSERT_EQ(T->GetCell(0, 0)->GetText(), "42.5");
    auto Copy = std::make_unique<TqdDXFAcadTable>();
    Copy->AssignEntity(T.get());
    // The copy shares the same field, which then counts both tables' cells as its users.
    EXPECT_EQ(Copy->GetCell(0, 0)->GetField(), F);
    EXPECT_EQ(F->GetUsers().GetCount(), 2);

    // Either way of freeing the field clears it from every cell that used it.
    if (WholeList)
      List.reset();
    else
      delete List->DeleteEntity(List->IndexOfEntity(F));
    EXPECT_EQ(T->GetCell(0, 0)->GetField(), nullptr);
    EXPECT_EQ(Copy->GetCell(0, 0)->GetField(), nullptr);
    auto Again = std::make_unique<TqdDXFAcadTable>();
    // A copy made after the field is gone takes over the cell's shown text.
    Again->AssignEntity(T.get());
    // Without the field the cell is a text cell showing the value it had.
    for (TqdDXFAcadTable* Built : {T.get(), Copy.get(), Again.get()}) {
      Doc->Loads(Built);
      std::vector<std::string> Texts;
      for (const TqdDXFMText* M : Parts<TqdDXFMText>(*Built)) Texts.push_back(M->GetText());
      EXPECT_EQ(Texts, (std::vector<std::string>{"42.5", "plain"}));
    }
  }
}

TEST_F(Table, CopiesJoinAndLeaveTheUsersOfTheirStyleAndField) {
  auto S = std::make_unique<TqdDXFAcadTableStyle>();
  auto F = std::make_unique<TqdDXFField>();
  auto A = NewTable(1, 1);
  A->SetStyleRef(S.get());
  A->GetCell(0, 0)->SetField(F.get());
  auto B = std::make_unique<TqdDXFAcadTable>();
  B->AssignEntity(A.get());
  auto C = std::make_unique<TqdDXFAcadTable>();
  C->AssignEntity(A.get());
  // A and its two copies make three users of both the style and the field.
  EXPECT_EQ(S->GetUsers().GetCount(), 3);
  EXPECT_EQ(F->GetUsers().GetCount(), 3);
  // Copying again, or assigning the same references, lists nobody twice.
  C->AssignEntity(A.get());
  A->SetStyleRef(S.get());
  A->GetCell(0, 0)->SetField(F.get());
  EXPECT_EQ(S->GetUsers().GetCount(), 3);
  EXPECT_EQ(F->GetUsers().GetCount(), 3);

  // The copy in the middle of the lists goes; the others stay listed.
  B.reset();
  EXPECT_EQ(S->GetUsers().GetCount(), 2);
  EXPECT_EQ(F->GetUsers().GetCount(), 2);
  for (TqdDXFAcadTable* T : {A.get(), C.get()}) {
    EXPECT_TRUE(S->GetUsers().Has(T));
    EXPECT_EQ(T->GetStyleRef(), S.get());
    EXPECT_TRUE(F->GetUsers().Has(T->GetCell(0, 0)));
  }
  // A table moving to another style leaves the first.
  auto S2 = std::make_unique<TqdDXFAcadTableStyle>();
  C->SetStyleRef(S2.get());
  EXPECT_EQ(S->GetUsers().GetCount(), 1);
  EXPECT_EQ(S2->GetUsers().GetCount(), 1);
  C.reset();
  EXPECT_EQ(S2->GetUsers().GetCount(), 0);
  EXPECT_EQ(F->GetUsers().GetCount(), 1);
  // Freed after the copies, the style and the field leave nothing behind;
  // cells that go leave the field's users first.
  S.reset();
  EXPECT_EQ(A->GetStyleRef(), nullptr);
  // Sizing the table to nothing frees its cells, and they leave the field's users as they go.
  A->SetSize(0, 0);
  EXPECT_EQ(F->GetUsers().GetCount(), 0);
  A->SetSize(1, 1);
  A->GetCell(0, 0)->SetField(F.get());
  // Freeing the field while a cell uses it clears that cell's link.
  F.reset();
  EXPECT_EQ(A->GetCell(0, 0)->GetField(), nullptr);
}

TEST_F(Table, DictionaryNamesAndStyleCopies) {
  auto Owner = std::make_unique<TqdDXFGroup>();
  auto D = std::make_unique<TqdDXFDictionary>();
  TqdDXFDictionary* Dict = D.get();
  Dict->SetOwner(Owner.get());
  Owner->AddEntity(std::move(D));
  // Naming the dictionary also sets its description, and the owner then finds it under that name.
  Dict->SetName("ACAD_FIELDLIST");
  EXPECT_EQ(Dict->GetName(), "ACAD_FIELDLIST");
  EXPECT_EQ(Dict->GetDescription(), "ACAD_FIELDLIST");
  EXPECT_EQ(Owner->GetCount(), 1);
  EXPECT_EQ(Owner->FindEntByName("ACAD_FIELDLIST"), Dict);

  TqdDXFAcadTableStyle A;
  A.SetHorzCellMargin(0.2);
  A.GetCellStyle(rtHeader)->SetFillEnabled(true);
  TqdDXFAcadTableStyle B;
  // The copy keeps the margin and the cell styles, and its cell styles are owned by the copy
  // rather than by A.
  B.AssignEntity(&A);
  EXPECT_NEAR(B.GetHorzCellMargin(), 0.2, Tol);
  EXPECT_TRUE(B.GetCellStyle(rtHeader)->GetFillEnabled());
  EXPECT_EQ(B.GetCellStyle(rtHeader)->GetOwner(), &B);
}

}  // namespace
}  // namespace qd
