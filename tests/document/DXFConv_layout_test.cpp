// Layouts (extents with inserts on switched-off layers, plot settings taken
// from the page setup, box corners) and VPORT entries.

#include <gtest/gtest.h>

#include <string>

#include "document/DXFConv.h"
#include "document/DXFConv_insert.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// Line-typed entity whose box is fixed at construction, so a test can place exact extents; it
// reports itself as ceLine.
class TBoxEntity : public TqdDXFObjectEntityLineType {
public:
  explicit TBoxEntity(const TFRect& B) : Box(B) {}
  TFRect GetBox() const override { return Box; }
  TqdEntType GetEntType() const override { return ceLine; }
  TFRect Box;
};

// Each case builds a fresh document with two layers. Block Part holds a unit box on ChildLayer, an
// insert of it at (10, 10) sits on InsertLayer, and a shown box reaching Right -4 sits beside it.
// The model extents end at Right 11 only if the insert counts, and at -4 otherwise. The table
// shows that an insert on a switched-off layer counts only while its child is shown, and that a
// frozen insert never counts, even with a shown child.
TEST(Layouts, InsertsOnSwitchedOffLayersCountWhenTheirBlockShowsSomething) {
  enum TLayerState { On, Off, Frozen, ViewportFrozen };
  struct Case {
    const char* What;
    TLayerState InsertLayer;
    TLayerState ChildLayer;
    bool Counts;
  };
  const Case Cases[] = {
      {"insert on a shown layer", On, Off, true},
      {"insert off, child shown", Off, On, true},
      {"insert off, child off", Off, Off, false},
      {"insert off, child frozen", Off, Frozen, false},
      {"insert off, child frozen in the viewport", Off, ViewportFrozen, false},
      {"insert frozen, child shown", Frozen, On, false},
  };
  for (const Case& C : Cases) {
    TqdConverterRef Doc = TqdConverterRef::Create();
    // Off only clears visibility, while Frozen and ViewportFrozen keep the layer visible and set
    // just their own flag, so each state differs from On in a single setting.
    auto Layer = [&](TLayerState S, const char* Name) {
      TqdDXFLayer* L = Doc->LayerByName(Name);
      L->SetVisibility(S != Off);
      L->SetFrozen(S == Frozen);
      L->SetViewportFrozen(S == ViewportFrozen ? 1 : 0);
      return L;
    };
    TqdDXFLayer* InsertLayer = Layer(C.InsertLayer, "InsertLayer");
    TqdDXFLayer* ChildLayer = Layer(C.ChildLayer, "ChildLayer");

    auto* Block = new TqdDXFBlock();
    Block->SetName("Part");
    ASSERT_GE(Doc->GetTable(tiBlocks)->AddEntity(Block), 0);
    // MakeFRect takes left, top, Z1, right, bottom, Z2: this is the square 0..1 in X and Y, so the
    // insert at (10, 10) reaches Right 11.
    auto* Child = new TBoxEntity(MakeFRect(0, 1, 0, 1, 0, 0));
    Child->SetLayer(ChildLayer);
    Block->AddEntity(Child);
    Doc->Loads(Block);

    TqdDXFLayout* Model = Doc->GetModelLayout();
    // Left -5, top -4, right -4, bottom -5: this gives the Right of -4 that the extents keep when
    // the insert is left out.
    auto* Shown = new TBoxEntity(MakeFRect(-5, -4, 0, -4, -5, 0));
    Model->AddEntity(Shown);
    auto* Insert = new TqdDXFInsert();
    Insert->SetBlock(Block);
    Insert->SetPoint(TFPoint{10, 10, 0});
    Insert->SetLayer(InsertLayer);
    Model->AddEntity(Insert);
    Doc->Loads(Insert);
    // The insert's own box is the same in every case, so any difference at the final check comes
    // from UpdateExtents choosing whether to add it.
    ASSERT_EQ(Insert->GetBox().Right(), 11.0) << C.What;

    Model->UpdateExtents(Doc.Get());
    EXPECT_EQ(Model->GetBox().Right(), C.Counts ? 11.0 : -4.0) << C.What;
  }
}

// The paper layout names its page setup in lower case while the objects section holds "Office A4",
// so the lookup ignores case. Loading copies the object's data, including its spelling of the name
// and the paper size it got from SetData(nullptr), which equals that of A4PlotSettings.
TEST(Layouts, LoadedTakesThePlotSettingsOfItsPageSetup) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  auto* Setup = new TqdDXFPlotSettings();
  Setup->SetData(nullptr);
  Setup->GetData()->PageSetupName = "Office A4";
  ASSERT_GE(Doc->GetObjectsSection()->AddEntity(Setup), 0);

  TqdDXFLayout* Paper = Doc->GetLayout(1);
  ASSERT_NE(Paper, nullptr);
  Paper->GetPlotSettings()->GetData()->PageSetupName = "office a4";
  // HasPaperSize turns true only through the load, not through naming the setup.
  EXPECT_FALSE(Paper->HasPaperSize());
  LoadEntity(Paper, Doc.Get());
  EXPECT_TRUE(Paper->HasPaperSize());
  EXPECT_EQ(Paper->GetPlotSettings()->GetData()->PaperSizeName, A4PlotSettings.PaperSizeName);
  EXPECT_EQ(Paper->GetPlotSettings()->GetData()->PageSetupName, "Office A4");

  // Without an object of that name the layout keeps its own settings.
  TqdDXFLayout* Model = Doc->GetModelLayout();
  Model->GetPlotSettings()->GetData()->PageSetupName = "Missing";
  LoadEntity(Model, Doc.Get());
  EXPECT_FALSE(Model->HasPaperSize());
  EXPECT_EQ(Model->GetPlotSettings()->GetData()->PageSetupName, "Missing");
}

// With MakeFRect(1, 8, 2, 5, 3, 4) the top-left is (1, 8, 2) and the bottom-right (5, 3, 4), so
// the helpers return the box corners unchanged; a fresh layout gives the corners of EmptyBox.
TEST(Layouts, BoxCorners) {
  TBoxEntity E(MakeFRect(1, 8, 2, 5, 3, 4));
  EXPECT_TRUE(IsEqualFPoint(TqdDXFLayout::GetBoxTopLeft(&E), TFPoint{1, 8, 2}, 0));
  EXPECT_TRUE(IsEqualFPoint(TqdDXFLayout::GetBoxBottomRight(&E), TFPoint{5, 3, 4}, 0));
  TqdDXFLayout L;  // empty box
  EXPECT_TRUE(IsEqualFPoint(TqdDXFLayout::GetLayoutTopLeft(&L), EmptyBox.TopLeft, 0));
  EXPECT_TRUE(IsEqualFPoint(TqdDXFLayout::GetLayoutBottomRight(&L), EmptyBox.BottomRight, 0));
}

// A fresh entry has zoom 100, aspect 1, view direction +Z and the UCS values checked here; its
// description reads "VPORT" until it gets a name.
TEST(Vports, ANewEntryAndItsViewDirection) {
  TqdDXFVport V;
  EXPECT_EQ(V.GetCircleZoomPercent(), 100);
  EXPECT_EQ(V.GetAspectRatio(), 1.0);
  EXPECT_TRUE(IsEqualFPoint(V.GetViewDirection(), TFPoint{0, 0, 1}, 0));
  EXPECT_TRUE(IsEqualFPoint(V.GetUCSOrigin(), TFPoint{0, 0, 1}, 0));
  EXPECT_TRUE(IsEqualFPoint(V.GetUCSYAxis(), TFPoint{0, 1, 0}, 0));
  EXPECT_TRUE(IsEqualFPoint(V.GetUCSXAxis(), TFPoint{1, 0, 0}, 0));
  EXPECT_EQ(V.GetDescription(), "VPORT");
  V.SetName("*ACTIVE");
  EXPECT_EQ(V.GetDescription(), "*ACTIVE");

  struct Case {
    TFPoint In, Out;
  };
  // A zero view direction turns into (0, 0, 1); every other vector is kept as given, including a
  // reversed one and one of length 1e-300.
  const Case Cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{1, 2, 3}, {1, 2, 3}},
      {{0, 0, -1}, {0, 0, -1}},
      {{1e-300, 0, 0}, {1e-300, 0, 0}},  // only an exactly zero vector is replaced
  };
  for (const Case& C : Cases) {
    V.SetViewDirection(C.In);
    EXPECT_TRUE(IsEqualFPoint(V.GetViewDirection(), C.Out, 0)) << C.In.X << " " << C.In.Y << " " << C.In.Z;
  }
}

}  // namespace
}  // namespace qd
