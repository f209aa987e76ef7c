// Effective layer, colour and line weight through layer "0", BYLAYER,
// BYBLOCK and nested inserts.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_insert.h"

namespace qd {
namespace {

constexpr int32_t Red = 0x0000FF;
constexpr int32_t Green = 0x00FF00;
constexpr int32_t Blue = 0xFF0000;
constexpr int32_t Yellow = 0x00FFFF;
constexpr int32_t Cyan = 0xFFFF00;
constexpr int32_t ByLayer = static_cast<int32_t>(ColorCodeByLayer);
constexpr int32_t ByBlock = static_cast<int32_t>(ColorCodeByBlock);
constexpr int32_t Default = static_cast<int32_t>(ColorCodeDefault);

// A layer of a case: name, colour, line weight.  An empty name is "no layer".
struct LayerSpec {
  const char* Name;
  int32_t Color;
  double Weight;
};
constexpr LayerSpec NoLayer{"", 0, 0};

// An entity or an insert of a case.
struct ObjSpec {
  LayerSpec Layer;
  int32_t Color;
  double Weight;
};

struct Case {
  const char* What;
  ObjSpec Entity;
  std::vector<ObjSpec> Inserts;  // innermost first
  const char* Layer;             // expected effective layer name, "" for none
  int32_t Color;
  double Weight;
};

// Builds the objects of a case: free-standing layers, the entity (a line)
// and the chain of inserts linked through DrawParent.
class Scene {
public:
  explicit Scene(const Case& C) {
    Entity.SetLayer(MakeLayer(C.Entity.Layer));
    Entity.SetColor(C.Entity.Color);
    Entity.SetLineWeight(C.Entity.Weight);
    for (const ObjSpec& S : C.Inserts) {
      auto I = std::make_unique<TqdDXFInsert>();
      I->SetLayer(MakeLayer(S.Layer));
      I->SetColor(S.Color);
      I->SetLineWeight(S.Weight);
      Inserts.push_back(std::move(I));
    }
    for (std::size_t K = 0; K + 1 < Inserts.size(); ++K) Inserts[K]->SetDrawParent(Inserts[K + 1].get());
  }
  const TqdDXFInsert* Innermost() const { return Inserts.empty() ? nullptr : Inserts.front().get(); }

  TqdDXFLine Entity;

private:
  TqdDXFLayer* MakeLayer(const LayerSpec& S) {
    if (S.Name[0] == '\0') return nullptr;
    auto L = std::make_unique<TqdDXFLayer>();
    L->SetName(S.Name);
    L->SetColor(S.Color);
    L->SetLineWeight(S.Weight);
    Layers.push_back(std::move(L));
    return Layers.back().get();
  }
  std::vector<std::unique_ptr<TqdDXFLayer>> Layers;
  std::vector<std::unique_ptr<TqdDXFInsert>> Inserts;
};

const LayerSpec LayerL{"L", Red, 0.35};
const LayerSpec LayerM{"M", Blue, 0.7};
const LayerSpec LayerN{"N", Cyan, 0.25};
const LayerSpec Layer0{"0", Green, 0.13};
const LayerSpec LayerDefW{"D", Red, LineWeightDefault};
const LayerSpec LayerByBlockColor{"B", ByBlock, 0.5};

TEST(EffectiveProperties, TableThroughNestedInserts) {
  const std::vector<Case> Cases = {
      {"bylayer at top level", {LayerL, ByLayer, -1}, {}, "L", Red, 0.35},
      {"own colour and weight at top level", {LayerL, Yellow, 0.5}, {}, "L", Yellow, 0.5},
      {"byblock at top level", {LayerL, ByBlock, -2}, {}, "L", Default, 0},
      {"no layer at top level, own colour", {NoLayer, Yellow, -1}, {}, "", Default, -1},
      {"no layer, default weight", {NoLayer, Yellow, -3}, {}, "", Default, 0},
      {"layer 0 inside an insert on M", {Layer0, ByLayer, -1}, {{LayerM, Yellow, 0.5}}, "M", Blue, 0.7},
      {"layer 0 at top level", {Layer0, ByLayer, -1}, {}, "0", Green, 0.13},
      {"own layer inside an insert wins", {LayerL, ByLayer, -1}, {{LayerM, Yellow, 0.5}}, "L", Red, 0.35},
      {"byblock inside a green insert", {LayerL, ByBlock, -2}, {{LayerM, Green, 0.5}}, "L", Green, 0.5},
      {"byblock through a byblock insert",
       {LayerL, ByBlock, -2},
       {{LayerM, ByBlock, -2}, {LayerN, Yellow, 0.3}},
       "L",
       Yellow,
       0.3},
      {"byblock through a bylayer insert", {LayerL, ByBlock, -2}, {{LayerM, ByLayer, -1}}, "L", Blue, 0.7},
      {"layer 0 through inserts on layer 0",
       {Layer0, ByLayer, -1},
       {{Layer0, Yellow, 0.5}, {LayerN, Green, 0.9}},
       "N",
       Cyan,
       0.25},
      // Block content on layer 0 inserted on layer 0: the most common
      // block of all takes the insert's colour and weight.
      {"byblock on layer 0 inside an insert on layer 0", {Layer0, ByBlock, -2}, {{Layer0, Yellow, 0.5}}, "0", Yellow,
       0.5},
      {"bylayer on layer 0 inside inserts on layer 0", {Layer0, ByLayer, -1}, {{Layer0, Yellow, 0.5}}, "0", Green,
       0.13},
      {"no layer, bylayer inside an insert on M", {NoLayer, ByLayer, -1}, {{LayerM, Yellow, 0.5}}, "M", Blue, -1},
      {"no layer, byblock inside a yellow insert", {NoLayer, ByBlock, -2}, {{LayerM, Yellow, 0.5}}, "M", Yellow,
       -2},
      {"no effective layer keeps the code", {NoLayer, ByLayer, -1}, {{Layer0, Yellow, 0.5}}, "", ByLayer, -1},
      {"layer colour byblock takes the insert's", {LayerByBlockColor, ByLayer, -1}, {{LayerM, Yellow, 0.5}}, "B",
       Yellow, 0.5},
      {"layer colour byblock at top level", {LayerByBlockColor, ByLayer, -1}, {}, "B", Default, 0.5},
      {"layer of default weight", {LayerDefW, ByLayer, -1}, {}, "D", Red, 0},
      {"default weight inside an insert", {LayerL, ByLayer, -3}, {{LayerM, Yellow, 0.5}}, "L", Red, 0},
      {"weight byblock through a byblock insert", {LayerL, ByLayer, -2}, {{LayerM, Yellow, -2}, {LayerN, Green, 0.9}},
       "L", Red, 0.9},
      {"weight byblock, insert by layer", {LayerL, ByLayer, -2}, {{LayerM, Yellow, -1}}, "L", Red, 0.7},
      {"weight byblock never settled", {LayerL, ByLayer, -2}, {{Layer0, Yellow, -2}}, "L", Red, 0},
      {"odd negative weight counts as by layer", {LayerL, ByLayer, -1.5}, {}, "L", Red, 0.35},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Scene S(C);
    const TqdDXFLayer* L = GetEffectiveLayer(&S.Entity, S.Innermost());
    EXPECT_EQ(L != nullptr ? L->GetName() : std::string(), C.Layer);
    EXPECT_EQ(GetEffectiveColor(&S.Entity, S.Innermost()), C.Color);
    EXPECT_DOUBLE_EQ(GetEffectiveLineWeight(&S.Entity, S.Innermost()), C.Weight);
  }
}

TEST(EffectiveProperties, ChainRoutinesFollowTheGivenParents) {
  // The chain routines serve any chain; with no parent function only the
  // innermost insert counts.
  Case C{"", {Layer0, ByBlock, -2}, {{Layer0, ByBlock, -2}, {LayerN, Yellow, 0.4}}, "", 0, 0};
  Scene S(C);
  EXPECT_EQ(GetEffectiveColor(&S.Entity, S.Innermost()), Yellow);
  // Only the innermost insert counts, and it is BYBLOCK itself: the
  // foreground colour.
  EXPECT_EQ(GetEffectiveColorInChain(&S.Entity, S.Innermost(), nullptr), Default);
  EXPECT_DOUBLE_EQ(GetEffectiveLineWeightInChain(&S.Entity, S.Innermost(), nullptr), 0.0);
  EXPECT_DOUBLE_EQ(GetEffectiveLineWeight(&S.Entity, S.Innermost()), 0.4);
  EXPECT_EQ(GetEffectiveLayer(nullptr, nullptr), nullptr);
  EXPECT_EQ(GetEffectiveColor(nullptr, nullptr), Default);
  EXPECT_FALSE(IsLayerZero(nullptr));
}

TEST(EffectiveProperties, ExternalReferenceLayersStandForTheRootDrawingsLayers) {
  TqdConverterRef Root = TqdConverterRef::Create();
  TqdConverterRef Child = TqdConverterRef::Create();
  auto* Plan = Root->FindOrAddChild(Root->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "Plan");
  TqdDXFConverter::LinkXrefDocument(Root.Get(), Child.Get(), Plan);
  TqdDXFLayer* RootWalls = Root->LayerByName("PLAN|Walls");
  RootWalls->SetColor(Red);
  TqdDXFLayer* ChildWalls = Child->LayerByName("Walls");
  ChildWalls->SetColor(Green);
  TqdDXFLayer* ChildZero = Child->LayerByName("0");

  TqdDXFLine Line;
  Line.SetLayer(ChildWalls);
  Line.SetColor(ByLayer);
  TqdDXFInsert Insert;
  Insert.SetLayer(ChildZero);
  // The governing layer is the root drawing's; the colour at the top level
  // comes from the entity's own layer, inside an insert from the governing
  // one.
  EXPECT_EQ(GetEffectiveLayer(&Line, nullptr), RootWalls);
  EXPECT_EQ(GetEffectiveLayer(&Line, &Insert), RootWalls);
  EXPECT_EQ(GetEffectiveColor(&Line, nullptr), Green);
  EXPECT_EQ(GetEffectiveColor(&Line, &Insert), Red);
  // A layer of the child that the root does not know stays itself.
  TqdDXFLayer* ChildOther = Child->LayerByName("Other");
  Line.SetLayer(ChildOther);
  EXPECT_EQ(GetEffectiveLayer(&Line, nullptr), ChildOther);
}

}  // namespace
}  // namespace qd
