/*
 * Tests of attribute definitions and attributes: a definition shows its tag as text, and an
 * attribute shows its value. A definition decodes "%%" codes in its tag, and an attribute decodes
 * them in its value. The tests also cover which flags report invisible or constant, which
 * properties the entity lists and sets, and what a copy between the two kinds carries. A fixture
 * with a draw state checks which of them reach the Iterate callback inside and outside an insert.
 */
#include "document/DXFConv_attrib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction_angles.h"
#include "platform/support/FontTestSupport.h"
#include "document/CADImage_drawstate.h"
#include "fonts/TTF.h"

using namespace qd;

namespace {

// A definition turns "%%d" in its tag into the degree sign and shows the tag as text. An attribute
// keeps its tag raw, shows nothing until it has a value, and decodes the value instead;
// SetValueText turns "%%c" into the escape "\U+2205", not the character.
TEST(AttribTags, DefinitionsShowTheirTagAttributesTheirValue) {
  TqdDXFAttdef Def;
  Def.SetTag("%%dTAG");
  EXPECT_EQ(Def.GetTag(), "\u00B0TAG");
  EXPECT_EQ(Def.GetText(), "\u00B0TAG");
  Def.SetValue("%%p1");
  EXPECT_EQ(Def.GetValue(), "%%p1");  // a definition's value is kept as given
  EXPECT_EQ(Def.GetText(), "\u00B0TAG");

  TqdDXFAttrib A;
  A.SetTag("%%dTAG");
  EXPECT_EQ(A.GetTag(), "%%dTAG");
  EXPECT_EQ(A.GetText(), "");
  A.SetValue("%%p1");
  EXPECT_EQ(A.GetValue(), "\u00B11");
  EXPECT_EQ(A.GetText(), "\u00B11");
  EXPECT_TRUE(A.SetValueText("%%c"));
  EXPECT_EQ(A.GetText(), "\\U+2205");

  TqdDXFAttdef Named;
  Named.SetTag("ROOM");
  Named.SetText("Name");
  EXPECT_EQ(Named.GetDescription(), "Name ROOM = ATTDEF");
}

TEST(AttribTags, FlagsAndProperties) {
  TqdDXFAttdef Def;
  Def.SetFlags(TqdDXFAttdef::FlagInvisible | TqdDXFAttdef::FlagConstant);
  EXPECT_TRUE(Def.IsInvisible());
  EXPECT_TRUE(Def.IsConstant());
  // SetFlags replaces every flag at once: setting only FlagVerify clears invisible and constant.
  Def.SetFlags(TqdDXFAttdef::FlagVerify);
  EXPECT_FALSE(Def.IsInvisible());
  EXPECT_FALSE(Def.IsConstant());

  Def.SetTag("T");
  Def.SetValue("V");
  TqdListAutoDeleted* L = Def.GetProperties();  // kept by the entity
  bool HasText = false, HasTag = false, HasValue = false, HasFlags = false;
  for (TqdObject* P : *L) {
    HasText |= P->IsClass(TqdTextValue::StaticClassInfo());
    HasTag |= P->IsClass(TqdTag::StaticClassInfo());
    HasValue |= P->IsClass(TqdValue::StaticClassInfo());
    HasFlags |= P->IsClass(TqdFlags::StaticClassInfo());
  }
  // The list holds tag, value and flags but no text value, since a definition's text follows its
  // tag.
  EXPECT_FALSE(HasText);
  EXPECT_TRUE(HasTag && HasValue && HasFlags);
  auto Tag = TqdTag::CreateValue(std::string("NEW"));
  EXPECT_TRUE(Def.SetProperty(Tag.get()));
  EXPECT_EQ(Def.GetTag(), "NEW");
  // Setting the tag through a property also moves the shown text with it.
  EXPECT_EQ(Def.GetText(), "NEW");
}

// The walk of definitions and attributes, inside an insert and outside.
class AttribWalk : public testing::Test {
protected:
  static void SetUpTestSuite() { test::UseTestFonts(); }
  void SetUp() override {
    Doc = TqdConverterRef::Create();
    Doc->CreateDefaultTables();
    State = TqdDrawState{};
    // The walk reads the current insert from this draw state; each case points CurrentInsert at
    // the fixture's Insert or at nothing.
    Doc->SetDrawState(&State);
  }
  void TearDown() override {
    Doc->SetDrawState(nullptr);
    GlyphCache.Clear();
  }
  // The entity that reached the callback, nullptr when none did.
  TqdDXFEntity* Walk(TqdDXFEntity* E) {
    // Seen keeps the last entity the callback was given, so nullptr means nothing was drawn.
    TqdDXFEntity* Seen = nullptr;
    E->Iterate(Doc.Get(), [&Seen](TqdDXFEntity* X) {
      Seen = X;
      return 1;
    }, {});
    return Seen;
  }
  TqdConverterRef Doc;
  TqdDrawState State{};
  TqdDXFInsert Insert;
};

TEST_F(AttribWalk, DefinitionsAndAttributesAreShownByTheirFlags) {
  struct Case {
    const char* Name;
    bool Attrib;
    uint8_t Flags;
    bool InInsert;
    bool SkipOnce;
    bool Drawn;
    const char* Shown;
  };
  // Outside an insert a plain definition is drawn with its tag. Inside one, only a constant,
  // visible definition not marked skip-once is drawn, showing its default. Attributes are drawn
  // with their value unless invisible.
  const Case Cases[] = {
      {"plain definition with its block", false, 0, false, false, true, "TAG"},
      {"plain definition in an insert", false, 0, true, false, false, "TAG"},
      {"constant definition in an insert", false, TqdDXFAttdef::FlagConstant, true, false, true, "default"},
      {"constant, invisible", false, TqdDXFAttdef::FlagConstant | TqdDXFAttdef::FlagInvisible, true, false, false,
       "TAG"},
      {"preset, to be verified", false, TqdDXFAttdef::FlagPreset | TqdDXFAttdef::FlagVerify, true, false, false,
       "TAG"},
      {"constant, skipped once", false, TqdDXFAttdef::FlagConstant, true, true, false, "TAG"},
      {"attribute", true, 0, true, false, true, "value"},
      {"invisible attribute", true, TqdDXFAttdef::FlagInvisible, true, false, false, "value"},
      {"constant attribute", true, TqdDXFAttdef::FlagConstant, false, false, true, "value"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TqdDXFAttdef> E(C.Attrib ? new TqdDXFAttrib() : new TqdDXFAttdef());
    E->SetTag("TAG");
    E->SetValue(C.Attrib ? "value" : "default");
    E->SetFlags(C.Flags);
    E->SetHeight(2);
    E->SetSkipOnce(C.SkipOnce);
    Doc->Loads(E.get());
    State.CurrentInsert = C.InInsert ? &Insert : nullptr;
    TqdDXFEntity* Seen = Walk(E.get());
    EXPECT_EQ(Seen != nullptr, C.Drawn);
    // Drawing never changes the definition: a definition keeps its tag as
    // its text, also when an insert shows its value.
    EXPECT_EQ(E->GetText(), C.Attrib ? "value" : "TAG");
    // The skip-once mark is used up by the walk, also in the case it kept from drawing.
    EXPECT_FALSE(E->GetSkipOnce());
    if (Seen != nullptr) {
      ASSERT_TRUE(Seen->Is<TqdDXFAttdef>());
      // For a constant definition in an insert, the drawn entity shows "default" while E still
      // shows "TAG", so Seen need not be E itself.
      EXPECT_EQ(static_cast<TqdDXFAttdef*>(Seen)->GetText(), C.Shown);
      EXPECT_EQ(Seen->GetEntType(), E->GetEntType());
      EXPECT_EQ(IsBadBox(Seen->GetBox()), 0);
    }
  }
}

TEST_F(AttribWalk, ACopyTakesTagValueAndFlags) {
  TqdDXFAttdef Def;
  Def.SetTag("ROOM");
  Def.SetValue("101");
  Def.SetFlags(TqdDXFAttdef::FlagPreset);
  Def.SetHeight(3);
  TqdDXFAttrib A;
  A.SetSkipOnce(true);
  // AssignEntity carries tag, value, flags and height but clears skip-once; the copy shows text by
  // the rule of its own kind.
  A.AssignEntity(&Def);
  EXPECT_EQ(A.GetTag(), "ROOM");
  EXPECT_EQ(A.GetValue(), "101");
  EXPECT_EQ(A.GetText(), "101");  // the attribute shows the value
  EXPECT_EQ(A.GetFlags(), TqdDXFAttdef::FlagPreset);
  EXPECT_FALSE(A.GetSkipOnce());
  EXPECT_DOUBLE_EQ(A.GetHeight(), 3);
  TqdDXFAttdef Back;
  Back.AssignEntity(&A);
  EXPECT_EQ(Back.GetText(), "ROOM");  // the definition shows the tag
}

}  // namespace
