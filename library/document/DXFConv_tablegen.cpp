// The table generator: the block of a table entity from its grid.

#include <algorithm>
#include <charconv>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_field.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_tables.h"
#include "foundation/qdFunction_angles.h"

namespace qd {

TqdAcadTableGenerator::TqdAcadTableGenerator(TqdDXFConverter* AConverter, TqdDXFAcadTable* ATable)
    : Doc(AConverter), Table(ATable) {}

TqdAcadTableGenerator::~TqdAcadTableGenerator() = default;

// The corners go top-left, top-right, bottom-left, bottom-right. A solid joins its third and
// fourth points in reverse order, so this order fills the whole rectangle instead of drawing two
// triangles that cross.
std::unique_ptr<TqdDXFSolid> TqdAcadTableGenerator::AddCellFill(const TqdAcadTableCell& Cell, const TFRect& R) {
  auto S = std::make_unique<TqdDXFSolid>();
  S->SetColorCAD(Cell.GetFillColor());
  S->SetPoint(TFPoint{R.Left(), R.Top(), 0});
  S->SetPoint1(TFPoint{R.Right(), R.Top(), 0});
  S->SetPoint2(TFPoint{R.Left(), R.Bottom(), 0});
  S->SetPoint3(TFPoint{R.Right(), R.Bottom(), 0});
  return S;
}

// Builds one cell's text inside the cell's rectangle less the style's margins. Notify and Load let
// the caller run DoNotify and Loads on the text again. Generate passes false for both because it
// does those steps itself when it adds the text to the block.
std::unique_ptr<TqdDXFMText> TqdAcadTableGenerator::MakeCellText(const TqdAcadTableCell& Cell, bool Notify,
                                                                 bool Load) {
  auto T = std::make_unique<TqdDXFMText>();
  T->SetCellTextFlag(true);
  T->SetHeight(Cell.GetTextHeight());
  T->SetText(Cell.GetText());
  const int32_t Align = Cell.GetAlignment();
  // Any alignment outside 1..9, such as 0 or 12, falls back to attachment point 1.
  const uint8_t Attach = static_cast<uint8_t>(Align >= 1 && Align <= 9 ? Align : 1);
  T->SetAttachmentPoint(Attach);
  T->SetStyle(Cell.GetTextStyle());
  T->SetColorCAD(Cell.GetTextColor());
  T->SetAngle(Cell.GetRotation());
  TFRect R = MergedRect(Cell);
  const TqdDXFAcadTableStyle* Style = Table->GetStyle();
  // The rectangle shrinks by the margin on each side. If the margins are wider than the cell, the
  // width comes out negative and is clamped to 0 below.
  InflateBox(R, -Style->GetHorzCellMargin(), -Style->GetVertCellMargin(), 0.0);
  T->SetRefWidth(std::max(R.Right() - R.Left(), 0.0));
  TFPoint Want;
  GetAlignmentPoint(Attach, R, Want, T->GetHeight());
  T->SetPoint(Want);
  // The text must be loaded before GetBox, so that the box holds the laid-out extents and not
  // stale ones.
  if (Doc != nullptr) Doc->Loads(T.get());
  // The laid-out text's box may sit off the requested anchor (line
  // spacing, glyph extents): move the text so its box anchor lands there.
  const TFRect Box = T->GetBox();
  if (IsBadBox(Box) == 0) {
    TFPoint Got;
    GetAlignmentPoint(Attach, Box, Got, T->GetHeight());
    // The point moves by the gap between the anchor that was asked for and the anchor found. For
    // example, Want.X 10 and Got.X 9.5 give a new X of 10.5. This assumes the box moves with the
    // insertion point.
    T->SetPoint(TFPoint{Want.X + (Want.X - Got.X), Want.Y + (Want.Y - Got.Y), Want.Z});
  }
  if (Notify && Doc != nullptr) Doc->DoNotify(T.get());
  if (Load && Doc != nullptr) Doc->Loads(T.get());
  return T;
}

// Takes the rectangle from the ColumnX and RowY edges that Generate fills. If the cell or its span
// reaches past those edges, it uses the cell's own GetMergedRect. RowY runs downward as negative
// values, so the rectangle's first corner is the upper-left one.
TFRect TqdAcadTableGenerator::MergedRect(const TqdAcadTableCell& Cell) const {
  const int32_t C = Cell.GetColumn(), R = Cell.GetRow();
  const int32_t C2 = C + std::max(Cell.GetColSpan(), 1), R2 = R + std::max(Cell.GetRowSpan(), 1);
  if (C < 0 || R < 0 || size_t(C2) >= ColumnX.size() || size_t(R2) >= RowY.size()) {
    TFRect Rect;
    Cell.GetMergedRect(Rect);
    return Rect;
  }
  const bool Spans = !Cell.IsMainCell() || Cell.HasMergeOffset();
  // The full span is used only for a cell that is covered or has a merge offset. For example, a
  // main cell at column 1 with colspan 2 and no offset still covers only ColumnX[1]..ColumnX[2].
  const int32_t CEnd = Spans ? C2 : C + 1, REnd = Spans ? R2 : R + 1;
  return TFRect{TFPoint{ColumnX[size_t(C)], RowY[size_t(R)], 0}, TFPoint{ColumnX[size_t(CEnd)], RowY[size_t(REnd)], 0}};
}

// Reads the index that follows "_FldIdx" in the field code and picks that child field. The result
// is the child's first value with group code 301. It returns false, leaving Text unchanged, when
// any of these steps fails.
bool TqdAcadTableGenerator::FieldCellText(const TqdAcadTableCell& Cell, std::string& Text) {
  const TqdDXFField* F = Cell.GetField();
  if (F == nullptr) return false;
  const std::string& Code = F->GetFieldCode();
  const size_t At = Code.find("_FldIdx");
  if (At == std::string::npos) return false;
  // The index starts one character after the marker ("_FldIdx 0").
  const size_t From = At + 7 + 1;
  if (From >= Code.size()) return false;
  int32_t Index = -1;
  const char* First = Code.data() + From;
  const auto [Ptr, Ec] = std::from_chars(First, Code.data() + Code.size(), Index);
  // A bad index skips this field only: the rest of the table is built.
  if (Ec != std::errc() || Ptr == First || Index < 0 || size_t(Index) >= F->GetChildFields().size()) return false;
  const TqdDXFField* Child = F->GetChildFields()[size_t(Index)];
  if (Child == nullptr) return false;
  const TqdCADExtendedData& V = Child->GetValues();
  for (int32_t I = 0; I < V.GetCount(); ++I)
    if (V.GetCode(I) == 301) {
      Text = V.GetString(I);
      return true;
    }
  return false;
}

// Returns nullptr when there is no converter, no table, or the table has no block of its own. An
// existing block is cleared and reused; otherwise one is created through CreateBlock. In both
// cases the table's block is set to nullptr before the entities are built.
TqdDXFBlock* TqdAcadTableGenerator::Generate() {
  if (Doc == nullptr || Table == nullptr || !Table->HasOwnBlock()) return nullptr;
  TqdDXFBlock* B = Table->GetBlock();
  if (B != nullptr) {
    Table->SetBlock(nullptr);
    B->Clear(true);
  } else {
    TqdDXFAcadTable::CreateBlock(Table, Doc);
    B = Table->GetBlock();
    if (B == nullptr) return nullptr;
    Table->SetBlock(nullptr);
  }

  std::vector<std::unique_ptr<TqdDXFEntity>> Fills, Texts, Lines;
  const int32_t Rows = Table->GetRowCount(), Cols = Table->GetColumnCount();
  // Cumulative edges of the grid, one more than the number of columns or rows. Widths 10 and 20
  // give ColumnX 0, 10, 30. Heights 5 and 8 give RowY 0, -5, -13, with rows running downward.
  ColumnX.assign(size_t(Cols) + 1, 0.0);
  RowY.assign(size_t(Rows) + 1, 0.0);
  for (int32_t C = 0; C < Cols; ++C) ColumnX[size_t(C) + 1] = ColumnX[size_t(C)] + Table->GetColumnWidth(C);
  for (int32_t R = 0; R < Rows; ++R) RowY[size_t(R) + 1] = RowY[size_t(R)] - Table->GetRowHeight(R);
  for (int32_t R = 0; R < Rows; ++R)
    for (int32_t C = 0; C < Cols; ++C) {
      TqdAcadTableCell* Cell = Table->GetCell(C, R);
      // Cells covered by a merge are skipped. Their fill and text come from the main cell's merged
      // rectangle.
      if (!Cell->IsMainCell()) continue;
      if (Cell->IsFillEnabled()) Fills.push_back(AddCellFill(*Cell, MergedRect(*Cell)));
      if (Cell->GetField() != nullptr) {
        std::string Value;
        if (FieldCellText(*Cell, Value)) {
          // The field's value is stored in the cell, because MakeCellText reads the text from the
          // cell.
          Cell->SetText(Value);
          Texts.push_back(MakeCellText(*Cell, false, false));
        }
      } else if (Cell->GetCellType() == 1 && !Cell->GetText().empty()) {
        Texts.push_back(MakeCellText(*Cell, false, false));
      }
      // Skips the columns that this cell's span covers: a colspan of 3 moves C on by 2 more. Rows
      // covered by a row span are still visited, and IsMainCell rejects them.
      C += std::max(Cell->GetColSpan(), 1) - 1;
    }
  AddBorderLines(Lines, true);
  AddBorderLines(Lines, false);
  // Entities go into the block as all fills, then all texts, then all lines. Each one is notified
  // and loaded first.
  for (auto* List : {&Fills, &Texts, &Lines})
    for (auto& E : *List) {
      Doc->DoNotify(E.get());
      Doc->Loads(E.get());
      B->AddEntity(std::move(E));
    }
  Doc->Loads(B);
  return B;
}

// Draws the grid lines of one axis. For each grid line it chooses the cell border that governs
// each segment, numbers runs of matching segments, and emits one line per run. Segments inside a
// merge get id 0 and draw nothing. Hidden borders get id -1 and are still drawn, on DEFPOINTS with
// a fixed colour.
void TqdAcadTableGenerator::AddBorderLines(std::vector<std::unique_ptr<TqdDXFEntity>>& List, bool Rows) {
  const int32_t RowCount = Table->GetRowCount(), ColCount = Table->GetColumnCount();
  if (RowCount == 0 || ColCount == 0) return;
  // Grid lines run across the other axis: horizontal ones (Rows) have one
  // segment per column, vertical ones one per row.
  const int32_t Lines = Rows ? RowCount + 1 : ColCount + 1;
  const int32_t Segments = Rows ? ColCount : RowCount;
  const int32_t Before = Rows ? cbTop : cbLeft, After = Rows ? cbBottom : cbRight;
  auto CellAt = [&](int32_t Line, int32_t Seg) {
    return Rows ? Table->GetCell(Seg, Line) : Table->GetCell(Line, Seg);
  };
  // Drawn: a visible border that does not run inside a merge.
  auto Shown = [](const TSegment& S) { return S.Cell->GetBorderVisible(S.Border) && S.Inside < 1; };
  TqdDXFLayer* Defpoints = nullptr;
  int32_t Run = 1;
  double Offset = 0.0;  // the grid line's position across: X for columns, -Y for rows
  for (int32_t G = 0; G < Lines; ++G) {
    Grid.clear();
    for (int32_t S = 0; S < Segments; ++S) {
      TSegment Seg{1, nullptr, 0, 0};
      if (G == 0) {
        Seg.Cell = CellAt(0, S);
        Seg.Border = Before;
      } else if (G == Lines - 1) {
        Seg.Cell = CellAt(G - 1, S);
        Seg.Border = After;
      } else {
        const TqdAcadTableCell* A = CellAt(G - 1, S);
        const TqdAcadTableCell* B = CellAt(G, S);
        // The border a cell overrides wins over its neighbour's default;
        // otherwise the lower (right) cell's, unless only the upper (left)
        // one is visible.
        const bool BOwn = (B->GetFlagValue() & TqdAcadTableCell::GetBorderFlagBit(Before)) != 0;
        const bool AOwn = (A->GetFlagValue() & TqdAcadTableCell::GetBorderFlagBit(After)) != 0;
        bool UseA;
        if (BOwn != AOwn)
          UseA = AOwn;
        else
          UseA = !B->GetBorderVisible(Before) && A->GetBorderVisible(After);
        Seg.Cell = UseA ? A : B;
        Seg.Border = UseA ? After : Before;
        // The upper or left cell's offset, 1 or more, marks the segment as lying inside a merged
        // area. The outer grid lines keep 0.
        Seg.Inside = Rows ? A->GetRowOffset() : A->GetColOffset();
      }
      Grid.push_back(Seg);
    }
    // Run numbers: equal visible neighbours share one; Ref is the last
    // segment that was not skipped.
    TSegment* Ref = &Grid[0];
    // Hidden segments that are not inside a merge (-1) chain into one another. Segments inside a
    // merge (0) do not become Ref, so a visible segment after them is compared with the last
    // visible or hidden one before them.
    Ref->Id = Shown(*Ref) ? Run : (Ref->Inside >= 1 ? 0 : -1);
    for (size_t I = 1; I < Grid.size(); ++I) {
      TSegment& E = Grid[I];
      const bool RefVis = Ref->Id > 0;
      const bool EVis = Shown(E);
      if (RefVis && EVis) {
        if (Ref->Cell->SameBorder(Ref->Border, *E.Cell, E.Border)) {
          E.Id = Ref->Id;
        } else {
          Run = Ref->Id + 1;
          E.Id = Run;
        }
        Ref = &E;
      } else if (EVis) {
        ++Run;
        E.Id = Run;
        Ref = &E;
      } else if (E.Inside >= 1) {
        E.Id = 0;
      } else {
        E.Id = -1;
        Ref = &E;
      }
    }
    // Run moves past every id used on this grid line, so the next line starts with fresh numbers.
    ++Run;

    // Lines: one per run of neighbouring segments with the same number.
    double Along = 0.0;
    size_t I = 0;
    while (I < Grid.size()) {
      const TSegment& First = Grid[I];
      const double Start = Along;
      size_t J = I;
      while (J < Grid.size() && Grid[J].Id == First.Id) {
        // Along adds up the lengths of the segments in the run. With widths 10, 20, 10 and ids 1,
        // 1, 2, this gives one line from 0 to 30 and another from 30 to 40.
        Along += Rows ? Table->GetColumnWidth(int32_t(J)) : Table->GetRowHeight(int32_t(J));
        ++J;
      }
      if (First.Id != 0) {
        auto L = std::make_unique<TqdDXFLine>();
        if (Rows) {
          L->SetPoint(TFPoint{Start, -Offset, 0});
          L->SetPoint1(TFPoint{Along, -Offset, 0});
        } else {
          L->SetPoint(TFPoint{Offset, -Start, 0});
          L->SetPoint1(TFPoint{Offset, -Along, 0});
        }
        TqdColorCAD Color;
        First.Cell->GetBorderColor(First.Border, Color);
        L->SetLineWeight(First.Cell->GetBorderLineWeight(First.Border));
        if (First.Id == -1) {
          if (Defpoints == nullptr) Defpoints = Doc->LayerByName("DEFPOINTS");
          L->SetLayer(Defpoints);
          MakeColorCAD(0, 8, Color);
        }
        L->SetColorCAD(Color);
        List.push_back(std::move(L));
      }
      I = J;
    }
    // Offset moves to the next grid line's position across the table. Horizontal lines sit at Y =
    // -Offset; vertical lines sit at X = Offset and run down to -Along.
    if (G < Lines - 1) Offset += Rows ? Table->GetRowHeight(G) : Table->GetColumnWidth(G);
  }
}

}  // namespace qd
