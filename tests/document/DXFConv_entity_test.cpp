// The entity base and the object entity layers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_mtext.h"
#include "foundation/qdFunction.h"
#include "document/qdLines.h"

namespace qd {
namespace {

// An object entity with a box of its own, standing for a geometric entity.
class TBoxEntity : public TqdDXFObjectEntityLineType {
public:
  explicit TBoxEntity(const TFRect& B = EmptyBox) : Box(B) {}
  TFRect GetBox() const override { return Box; }
  TFRect Box;
};

// An entity with generated sub-entities in its internal group.
class TGeneratingEntity : public TqdDXFGroup {
public:
  explicit TGeneratingEntity(bool Owns) : Owns(Owns) {}
  bool UsesInternalGroup() const override { return true; }
  bool OwnsInternalGroupItems() const override { return Owns; }
  bool FillInternalGroup(TqdDXFConverter* C) override {
    if (!Owns) return TqdDXFGroup::FillInternalGroup(C);
    GetInternalGroup()->AddEntity(new TqdDXFObjectEntity());
    GetInternalGroup()->AddEntity(new TqdDXFObjectEntity());
    return true;
  }
  bool Owns;
};

TEST(EntityBase, NewEntitiesHaveTheNeutralDefaults) {
  struct Case {
    const char* Name;
    std::unique_ptr<TqdDXFEntity> E;
  };
  std::vector<Case> Cases;
  Cases.push_back({"entity", std::make_unique<TqdDXFEntity>()});
  Cases.push_back({"object entity", std::make_unique<TqdDXFObjectEntity>()});
  Cases.push_back({"colour entity", std::make_unique<TqdDXFObjectEntityColor>()});
  Cases.push_back({"pen entity", std::make_unique<TqdDXFPenEntity>()});
  Cases.push_back({"line-type entity", std::make_unique<TqdDXFObjectEntityLineType>()});
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(C.E->GetLineWeight(), -1.0);
    EXPECT_EQ(C.E->GetLineTypeScale(), 1.0);
    EXPECT_EQ(C.E->GetColorCAD(), (TqdColorCAD{0, 256, {}}));
    EXPECT_EQ(C.E->GetColor(), int32_t(ColorCodeByLayer));
    EXPECT_EQ(C.E->GetHandle(), 0u);
    EXPECT_EQ(C.E->GetLayer(), nullptr);
    EXPECT_EQ(C.E->GetConverter(), nullptr);
    EXPECT_TRUE(C.E->GetVisible());
    EXPECT_TRUE(C.E->GetVisibility());
    EXPECT_EQ(C.E->GetEntType(), ceNone);
    EXPECT_EQ(C.E->GetEntTypeRec().SubKind, 0);
    EXPECT_EQ(C.E->GetEntTypeRec().Kind, ceNone);
    EXPECT_EQ(IsBadBox(C.E->GetBox()), 1);
    EXPECT_TRUE(IsEqualFPoint(C.E->GetExtrusion(), TFPoint{0, 0, 1}, 0));
    EXPECT_EQ(C.E->GetLines(), DefaultLines());
    EXPECT_TRUE(DefaultLines()->IsSolid());
  }
  // Only document objects take part in handle registration.
  EXPECT_FALSE(TqdDXFEntity().IsRegistrable());
  EXPECT_TRUE(TqdDXFObjectEntity().IsRegistrable());
}

TEST(EntityBase, VisibilityFlagAndTheSpareBitsAreIndependent) {
  TqdDXFObjectEntity E;
  E.SetFlagBit4(true);
  E.SetVisible(false);
  EXPECT_EQ(E.GetObjectFlags(), 0x90);
  EXPECT_FALSE(E.GetVisible());
  EXPECT_TRUE(E.GetFlagBit4());
  E.SetVisible(true);
  EXPECT_EQ(E.GetObjectFlags(), 0x10);
  E.SetFlagBit4(false);
  EXPECT_EQ(E.GetObjectFlags(), 0x00);

  E.SetObjectFlagWord(0x1234);
  E.SetFlagBits8To11(0xFFFF);
  EXPECT_EQ(E.GetObjectFlagWord(), 0x1F34);
  EXPECT_EQ(E.GetFlagBits8To11(), 0x0F00);
  E.SetFlagBits12To15(0xFFFF);
  EXPECT_EQ(E.GetObjectFlagWord(), 0xFF34);
  EXPECT_EQ(E.GetFlagBits12To15(), 0xF000);
  E.SetFlagBits8To11(0);
  EXPECT_EQ(E.GetObjectFlagWord(), 0xF034);
}

TEST(EntityBase, EffectiveVisibilityFollowsTheLayer) {
  struct Case {
    bool LayerOn, Frozen, Visible, Expected;
  };
  const Case Cases[] = {
      {true, false, true, true},   {false, false, true, false}, {true, true, true, false},
      {true, false, false, false}, {false, true, false, false},
  };
  for (const Case& C : Cases) {
    TqdDXFLayer L;
    L.SetVisibility(C.LayerOn);
    L.SetFrozen(C.Frozen);
    TqdDXFObjectEntity E;
    E.SetLayer(&L);
    E.SetVisible(C.Visible);
    EXPECT_EQ(E.GetVisibility(), C.Expected) << C.LayerOn << C.Frozen << C.Visible;
    EXPECT_EQ(E.GetVisible(), C.Visible);
  }
}

TEST(EntityBase, RemoveEntityTakesEveryOccurrenceWithoutFreeing) {
  TqdDXFGroup G;
  auto* A = new TqdDXFObjectEntity();
  auto* B = new TqdDXFObjectEntity();
  EXPECT_EQ(G.AddEntity(A), 0);
  EXPECT_EQ(G.AddEntity(B), 1);
  EXPECT_EQ(G.AddEntity(A), 2);
  EXPECT_TRUE(G.RemoveEntity(A));
  ASSERT_EQ(G.GetCount(), 1);
  EXPECT_EQ(G.GetEntity(0), B);
  EXPECT_FALSE(G.RemoveEntity(A));
  delete A;  // still alive: the group let it go without freeing it
}

// Every kind of owner lets one child go through RemoveEntity: the child
// leaves the children (the others stay, in order) and is not freed, and a
// second removal answers false.  Loading relies on it to take a child out
// of an owner it is about to free.
TEST(EntityBase, EveryOwnerKindLetsAChildGo) {
  struct TKind {
    const char* Name;
    std::function<TqdDXFEntity*()> Owner, Child;
  };
  const auto Attrib = [] { return new TqdDXFAttrib(); };
  const auto Plain = [] { return new TqdDXFObjectEntity(); };
  const auto Vertex = [] { return new TqdDXFVertex(); };
  const std::vector<TKind> Kinds = {
      {"group", [] { return new TqdDXFGroup(); }, Plain},
      {"block", [] { return new TqdDXFBlock(); }, [] { return new TqdDXFPoint(); }},
      {"table", [] { return new TqdDXFTable(); }, [] { return new TqdDXFLayer(); }},
      {"proxy", [] { return new TqdDXFProxy(); }, Plain},
      {"insert", [] { return new TqdDXFInsert(); }, Attrib},
      {"multiple insert", [] { return new TqdCADMInsert(); }, Attrib},
      {"dimension", [] { return new TqdDXFDimension(); }, Attrib},
      {"multiline text", [] { return new TqdDXFMText(); }, Attrib},
      {"polyline", [] { return new TqdDXFPolyline(); }, Vertex},
      {"light-weight polyline", [] { return new TqdDXFLWPolyline(); }, Vertex},
      {"polyline read from DWG", [] { return new TqdDWGPolyline(); }, Vertex},
      {"multiline", [] { return new TqdCADMLine(); }, [] { return new TqdMVertex(); }},
      {"multiline style", [] { return new TqdMLineStyle(); }, [] { return new TqdMLineEntry(); }},
  };
  for (const TKind& K : Kinds) {
    SCOPED_TRACE(K.Name);
    std::unique_ptr<TqdDXFEntity> Owner(K.Owner());
    TqdDXFEntity* First = K.Child();
    TqdDXFEntity* Middle = K.Child();
    TqdDXFEntity* Last = K.Child();
    for (TqdDXFEntity* C : {First, Middle, Last}) ASSERT_GE(Owner->AddEntity(C), 0);
    const int32_t Count = Owner->GetCount();
    ASSERT_EQ(Count, 3);
    EXPECT_TRUE(Owner->RemoveEntity(Middle));
    EXPECT_EQ(Owner->GetCount(), Count - 1);
    EXPECT_EQ(Owner->IndexOfEntity(Middle), -1);
    EXPECT_EQ(Owner->IndexOfEntity(Last), Count - 2);
    for (int32_t I = 0; I < Owner->GetCount(); ++I) EXPECT_NE(Owner->GetEntity(I), Middle);
    EXPECT_FALSE(Owner->RemoveEntity(Middle));
    delete Middle;  // still alive: the owner let it go without freeing it
  }
  // A container whose removal keeps the child says so, and the removal ends.
  struct TKeeping : TqdDXFGroup {
    TqdDXFEntity* DeleteEntity(int32_t) override { return nullptr; }
  } Keeping;
  auto* Kept = new TqdDXFObjectEntity();
  ASSERT_EQ(Keeping.AddEntity(Kept), 0);
  EXPECT_FALSE(Keeping.RemoveEntity(Kept));
  EXPECT_EQ(Keeping.GetCount(), 1);
}

TEST(EntityBase, AddingAnOwnedEntityKeepsItOrFreesIt) {
  // Counts its own destruction, so a refused entity is seen to be freed.
  struct TCounted : TqdDXFObjectEntity {
    explicit TCounted(int& Freed) : Freed(Freed) {}
    ~TCounted() override { ++Freed; }
    int& Freed;
  };
  int Freed = 0;
  {
    TqdDXFGroup Group;
    auto* Kept = new TCounted(Freed);
    EXPECT_EQ(Group.AddEntity(std::unique_ptr<TqdDXFEntity>(Kept)), 0);
    EXPECT_EQ(Group.GetEntity(0), Kept);
    EXPECT_EQ(Freed, 0);
    // A plain entity takes no children: the refused one goes at once.
    TqdDXFEntity Refusing;
    EXPECT_EQ(Refusing.AddEntity(std::make_unique<TCounted>(Freed)), -1);
    EXPECT_EQ(Freed, 1);
    // A layout hands children to its block; without one it refuses, and
    // the overriding class still offers the owning form.
    TqdDXFLayout Layout;
    EXPECT_EQ(Layout.AddEntity(std::make_unique<TCounted>(Freed)), -1);
    EXPECT_EQ(Freed, 2);
  }
  EXPECT_EQ(Freed, 3);  // the group freed the one it kept
}

TEST(EntityBase, ChildLookupsByHandleAndName) {
  TqdDXFGroup G;
  const char* Names[] = {"first", "Second", "second"};
  uint64_t H = 0x10;
  for (const char* N : Names) {
    auto* E = new TqdDXFTable();
    E->SetName(N);
    E->SetHandle(H++);
    G.AddEntity(E);
  }
  EXPECT_EQ(G.IndexOfHandle(0x11), 1);
  EXPECT_EQ(G.FindEntByHandle(0x12), G.GetEntity(2));
  EXPECT_EQ(G.IndexOfHandle(0x99), -1);
  EXPECT_EQ(G.FindEntByHandle(0x99), nullptr);
  // By description without regard to case, the last one first.
  EXPECT_EQ(G.IndexOfName("SECOND"), 2);
  EXPECT_EQ(G.FindEntByName("FIRST"), G.GetEntity(0));
  EXPECT_EQ(G.FindEntByName("third"), nullptr);
  EXPECT_EQ(G.GetEntity(-1), nullptr);
  EXPECT_EQ(G.GetEntity(3), nullptr);
}

TEST(EntityBase, EnumPointsReportsTheCornersOfAGoodBoxOnly) {
  std::vector<TFPoint> Got;
  auto Collect = [&](const TFPoint& P) { Got.push_back(P); };

  TBoxEntity Empty;
  EXPECT_FALSE(Empty.EnumPoints(true, MakeFPointMethod(Collect)));
  EXPECT_TRUE(Got.empty());

  TBoxEntity E(MakeFRect(1, 20, 3, 10, 2, 30));
  EXPECT_FALSE(E.EnumPoints(false, MakeFPointMethod(Collect)));
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_TRUE(IsEqualFPoint(Got[0], TFPoint{1, 20, 3}, 0));
  EXPECT_TRUE(IsEqualFPoint(Got[1], TFPoint{10, 2, 30}, 0));

  Got.clear();
  E.EnumPoints(true, MakeFPointMethod(Collect));
  const TFPoint Expected[] = {{1, 20, 3},  {10, 2, 30}, {1, 20, 30}, {1, 2, 3},
                              {1, 2, 30},  {10, 20, 3}, {10, 20, 30}, {10, 2, 3}};
  ASSERT_EQ(Got.size(), 8u);
  for (int I = 0; I < 8; ++I) EXPECT_TRUE(IsEqualFPoint(Got[I], Expected[I], 0)) << I;

  // A NaN coordinate makes the box bad.
  Got.clear();
  TBoxEntity NaNBox(MakeFRect(std::nan(""), 1, 0, 2, 0, 0));
  NaNBox.EnumPoints(true, MakeFPointMethod(Collect));
  EXPECT_TRUE(Got.empty());
}

TEST(EntityBase, AssignEntityCopiesTheDefinitionButNotTheHandle) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayer* L = Doc->LayerByName("Walls");
  TqdDXFPenEntity Source;
  Source.SetConverter(Doc.Get());
  Source.SetLayer(L);
  Source.SetVisible(false);
  Source.SetFlagBit4(true);
  Source.SetObjectFlagWord(0x0A00);
  Source.SetHandle(0x77);
  Source.SetColorCAD(TqdColorCAD{1, 0x123456, "book"});
  Source.SetLineTypeScale(2.5);

  TqdDXFPenEntity Target;
  Target.SetHandle(0x5);
  Target.AssignEntity(&Source);
  EXPECT_EQ(Target.GetLayer(), L);
  EXPECT_EQ(Target.GetConverter(), Doc.Get());
  EXPECT_EQ(Target.GetObjectFlags(), Source.GetObjectFlags());
  EXPECT_EQ(Target.GetObjectFlagWord(), 0x0A00);
  EXPECT_EQ(Target.GetColorCAD(), Source.GetColorCAD());
  EXPECT_EQ(Target.GetLineTypeScale(), 2.5);
  EXPECT_EQ(Target.GetHandle(), 0x5u);

  TqdDXFPenEntity Copy;
  CopyEntityAndHandle(&Copy, &Source);
  EXPECT_EQ(Copy.GetHandle(), 0x77u);
  EXPECT_EQ(Copy.GetLayer(), L);

  // A plain object entity takes what it has: no colour of its own.
  TqdDXFObjectEntity Plain;
  Plain.AssignEntity(&Source);
  EXPECT_EQ(Plain.GetLayer(), L);
  EXPECT_EQ(Plain.GetColorCAD(), DefaultColorCAD);
  Plain.AssignEntity(nullptr);
  EXPECT_EQ(Plain.GetLayer(), L);
}

TEST(EntityBase, ColourCodesTravelBothWays) {
  struct Case {
    TqdColorCAD Color;
    int32_t Code;
  };
  const Case Cases[] = {
      {{0, 256, {}}, int32_t(ColorCodeByLayer)},
      {{0, 0, {}}, int32_t(ColorCodeByBlock)},
      {{0, 7, {}}, int32_t(ColorCodeDefault)},
      {{0, 1, {}}, int32_t(RGBColor(255, 0, 0))},
      {{1, int32_t(RGBColor(1, 2, 3)), {}}, int32_t(RGBColor(1, 2, 3))},
  };
  for (const Case& C : Cases) {
    TqdDXFObjectEntityColor E;
    E.SetColorCAD(C.Color);
    EXPECT_EQ(E.GetColor(), C.Code);
    TqdDXFObjectEntityColor F;
    F.SetColor(C.Code);
    EXPECT_EQ(F.GetColorCAD().Active, C.Color.Active);
    EXPECT_EQ(F.GetColorCAD().Color, C.Color.Color);
  }
  // The base has no colour to set.
  TqdDXFEntity Base;
  Base.SetColor(int32_t(RGBColor(255, 0, 0)));
  EXPECT_EQ(Base.GetColor(), int32_t(ColorCodeByLayer));
}

TEST(EntityBase, PropertiesExposeAndTakeBackTheValues) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFLayer* L = Doc->LayerByName("A");
  TqdDXFPenEntity E;
  E.SetConverter(Doc.Get());
  E.SetLayer(L);
  E.SetHandle(0x2A);
  E.SetColorCAD(TqdColorCAD{0, 3, {}});

  TqdListAutoDeleted* P = E.GetProperties();
  std::vector<std::string> Names;
  for (TqdObject* O : *P) {
    std::string N;
    O->GetTypeName(N);
    Names.push_back(N);
  }
  EXPECT_EQ(Names, (std::vector<std::string>{"LineWeight", "Handle", "Layer", "CADColor", "LineTypeScale"}));
  // The layer is listed by reference: the table keeps owning it.
  EXPECT_EQ(P->GetItem(2), L);
  EXPECT_FALSE(P->Owns(L));
  std::string Text;
  P->GetItem(1)->GetValueText(Text);
  EXPECT_EQ(Text, "2A");

  // The edit cycle: find, change, apply.
  auto* Color = static_cast<TqdCADColor*>(E.FindPropertyByName("cadcolor"));
  ASSERT_NE(Color, nullptr);
  Color->SetValue(TqdColorCAD{0, 5, {}});
  EXPECT_TRUE(E.SetProperty(Color));
  EXPECT_EQ(E.GetColorCAD().Color, 5);

  TqdLayerName Name("Fresh");
  EXPECT_TRUE(E.SetProperty(&Name));
  ASSERT_NE(E.GetLayer(), nullptr);
  EXPECT_EQ(E.GetLayer()->GetName(), "Fresh");
  EXPECT_EQ(Doc->LayerByName("FRESH"), E.GetLayer());

  TqdLineTypeScale Scale(3.0);
  EXPECT_TRUE(E.SetProperty(&Scale));
  EXPECT_EQ(E.GetLineTypeScale(), 3.0);
  TqdRadius Unknown(1.0);
  EXPECT_FALSE(E.SetProperty(&Unknown));
  EXPECT_FALSE(E.SetProperty(nullptr));

  // Without a document a layer name is taken but changes nothing.
  TqdDXFObjectEntity Loose;
  EXPECT_TRUE(Loose.SetProperty(&Name));
  EXPECT_EQ(Loose.GetLayer(), nullptr);
}

TEST(EntityBase, DescriptionsAndTypeNamesComeFromTheClass) {
  struct Case {
    std::unique_ptr<TqdDXFEntity> E;
    const char* Description;
    const char* TypeName;
  };
  std::vector<Case> Cases;
  Cases.push_back({std::make_unique<TqdDXFEntity>(), "ENTITY", "Entity"});
  Cases.push_back({std::make_unique<TqdDXFGroup>(), "GROUP", "Group"});
  Cases.push_back({std::make_unique<TqdDXFLayer>(), "LAYER", "Layer"});
  Cases.push_back({std::make_unique<TqdCADRasterVariables>(), "RASTERVARIABLES", "RasterVariables"});
  for (const Case& C : Cases) {
    EXPECT_EQ(C.E->GetDescription(), C.Description);
    std::string T;
    C.E->GetTypeName(T);
    EXPECT_EQ(T, C.TypeName);
  }
  TqdDXFLayer Named;
  EXPECT_EQ(Named.GetName(), "");  // an item's name is its own, empty at first
  Named.SetName("Doors");
  EXPECT_EQ(Named.GetDescription(), "Doors");
  EXPECT_EQ(Named.GetName(), "Doors");
  // Objects without a name of their own are named by their description.
  EXPECT_EQ(TqdDXFGroup().GetName(), "GROUP");
}

TEST(EntityBase, InternalGroupsFreeWhatTheyOwnAndOnlyThat) {
  // Not owned: the group lists the entity's own children with handles.
  TGeneratingEntity Borrowing(false);
  auto* A = new TqdDXFObjectEntity();
  auto* B = new TqdDXFObjectEntity();
  A->SetHandle(1);
  Borrowing.AddEntity(A);
  Borrowing.AddEntity(B);
  EXPECT_TRUE(Borrowing.BuildInternalGroup(nullptr));
  ASSERT_NE(Borrowing.GetInternalGroup(), nullptr);
  EXPECT_EQ(Borrowing.GetInternalGroup()->GetCount(), 1);
  EXPECT_EQ(Borrowing.GetInternalGroup()->GetEntity(0), A);
  Borrowing.FreeInternalGroup();
  EXPECT_EQ(Borrowing.GetInternalGroup(), nullptr);
  EXPECT_EQ(Borrowing.GetCount(), 2);  // the children are alive and still here

  // Built again, then left to the destructor: the children are freed once,
  // by the entity, not by the group.
  EXPECT_TRUE(Borrowing.BuildInternalGroup(nullptr));

  // Owned: the generated entities go with the group, also in the
  // destructor (the sanitizers report a leak otherwise).
  auto Owning = std::make_unique<TGeneratingEntity>(true);
  EXPECT_TRUE(Owning->BuildInternalGroup(nullptr));
  EXPECT_EQ(Owning->GetInternalGroup()->GetCount(), 2);
  EXPECT_TRUE(Owning->BuildInternalGroup(nullptr));  // rebuilt: the first ones go
  EXPECT_EQ(Owning->GetInternalGroup()->GetCount(), 2);
  Owning.reset();

  // A class without internal group builds none.
  TqdDXFGroup Plain;
  EXPECT_FALSE(Plain.BuildInternalGroup(nullptr));
  EXPECT_EQ(Plain.GetInternalGroup(), nullptr);
}

// A class that contributes extended data the way writers expect it.
class TContributing : public TqdDXFObjectEntity {
public:
  bool BeginExtData(TqdCADExtendedData* Data) override {
    WriteExtDataHeader(Data, "DSTYLE");
    return true;
  }
  void EndExtData(TqdCADExtendedData* Data) override { WriteExtDataEnd(Data); }
  bool GetExtData(TqdCADExtendedData* Data) override {
    BeginExtData(Data);
    Data->AddSmallInt(1070, 40);
    Data->AddDouble(1040, 2.5);
    EndExtData(Data);
    return true;
  }
};

TEST(EntityBase, ExtendedDataIsOpenedAndClosedForWriters) {
  TqdCADExtendedData Data;
  TqdDXFObjectEntity Plain;
  EXPECT_FALSE(Plain.GetExtData(&Data));
  EXPECT_FALSE(Plain.BeginExtData(&Data));
  Plain.EndExtData(&Data);
  EXPECT_EQ(Data.GetCount(), 0);

  TContributing E;
  EXPECT_TRUE(E.GetExtData(&Data));
  struct Item {
    int16_t Code;
    const char* Text;
  };
  const Item Expected[] = {{1001, "ACAD"}, {1000, "DSTYLE"}, {1002, "{"}, {1070, nullptr}, {1040, nullptr},
                           {1002, "}"}};
  ASSERT_EQ(Data.GetCount(), 6);
  for (int32_t I = 0; I < 6; ++I) {
    EXPECT_EQ(Data.GetCode(I), Expected[I].Code) << I;
    if (Expected[I].Text != nullptr) {
      EXPECT_EQ(Data.GetString(I), Expected[I].Text) << I;
    }
  }
  EXPECT_EQ(Data.GetSmallInt(3), 40);
  TqdDXFEntity::WriteExtDataHeader(nullptr, "X");  // nothing to write into
}

TEST(EntityBase, ClassRecordsAnswerIsExactlyAndInheritsFrom) {
  TqdDXFLayer L;
  EXPECT_TRUE(L.IsClass(TqdDXFLayer::StaticClassInfo()));
  EXPECT_FALSE(L.IsClass(TqdDXFPenTableItem::StaticClassInfo()));
  EXPECT_TRUE(L.Is<TqdDXFPenTableItem>());
  EXPECT_TRUE(L.Is<TqdDXFObjectEntityColor>());
  EXPECT_TRUE(L.Is<TqdDXFEntity>());
  EXPECT_TRUE(L.Is<TqdListObject>());
  EXPECT_FALSE(L.Is<TqdDXFGroup>());

  // Entities are made from their class records.
  std::unique_ptr<TqdDXFEntity> Made = CreateEntityOfClass(TqdDXFTable::StaticClassInfo());
  EXPECT_TRUE(Made->IsClass(TqdDXFTable::StaticClassInfo()));
  EXPECT_THROW(CreateEntityOfClass(TqdDXFPenTableItem::StaticClassInfo()), EArgumentError);
  EXPECT_THROW(CreateEntityOfClass(TqdListAutoDeleted::StaticClassInfo()), EArgumentError);
  try {
    CreateEntityOfClass(TqdDXFBlockRecord::StaticClassInfo());
    FAIL() << "a block record was made directly";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Cannot create TqdDXFBlockRecord directly");
  }
}

TEST(EntityBase, ClassesAreFoundByTypeName) {
  InitializeDocumentClasses();
  InitializeDocumentClasses();  // a second call changes nothing
  struct Case {
    const char* Name;
    const TClassInfo* Info;
  };
  const Case Cases[] = {
      {"layer", &TqdDXFLayer::StaticClassInfo()},     {"LINETYPE", &TqdDXFLineType::StaticClassInfo()},
      {"Table", &TqdDXFTable::StaticClassInfo()},     {"block", &TqdDXFBlock::StaticClassInfo()},
      {"layout", &TqdDXFLayout::StaticClassInfo()},   {"entity", &TqdDXFEntity::StaticClassInfo()},
      {"proxy", &TqdDXFProxy::StaticClassInfo()},     {"dimensionstyle", &TqdDXFDimensionStyle::StaticClassInfo()},
      {"radius", nullptr},                            {"nosuchclass", nullptr},
  };
  for (const Case& C : Cases) EXPECT_EQ(FindEntityClass(C.Name), C.Info) << C.Name;
  // The document is registered too, though it is no entity.
  EXPECT_EQ(PropertyTypes().Find("converter"), &TqdDXFConverter::StaticClassInfo());
  std::unique_ptr<TqdDXFEntity> Made = CreateEntityOfClass(*FindEntityClass("layer"));
  EXPECT_TRUE(Made->Is<TqdDXFLayer>());
}

}  // namespace
}  // namespace qd
