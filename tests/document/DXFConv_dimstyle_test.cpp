/*
 * Tests for the dimension style and its per-dimension override object: default variables, loading
 * from a header, arrow kinds, arrow-block references and assignment, overrides and their extended
 * data, and behaviour inside a document. Each style stores four arrow slots, the main, first,
 * second and leader arrow, reached by GetArrowBlockOf(1..4). Each slot has a kind byte in
 * ArrowKinds[0..3], where -1 means not set and 19 a user block. A style registers itself once in
 * the reference list of each block it holds. An override object reads any variable it has not set
 * from its parent style, and the bits returned by GetOverrides record which variables it has set.
 */
#include "document/DXFConv_dimstyle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/ExtData.h"
#include "foundation/qdConsts.h"

using namespace qd;

namespace {

// True when E is in B's reference list; the const_cast is there only because IndexOf takes a
// non-const pointer.
bool Refers(TqdDXFBlock& B, const TqdDXFEntity* E) {
  return B.GetReferences()->IndexOf(const_cast<TqdDXFEntity*>(E)) >= 0;
}

// Builds a free-standing block that belongs to no document, so arrow kinds can be derived from the
// block name alone.
std::unique_ptr<TqdDXFBlock> NamedBlock(const std::string& Name) {
  auto B = std::make_unique<TqdDXFBlock>();
  B->SetName(Name);
  return B;
}

// ---------------------------------------------------------------- defaults

TEST(DimensionStyle, NewStyleHasTheDefaultVariables) {
  TqdDXFDimensionStyle S;
  struct Case {
    const char* Var;
    std::function<double(const TqdDXFDimensionStyle&)> Get;
    double Want;
  };
  // Each case turns a getter into a double so that flags, kinds and lengths can be checked in one
  // loop; the label is printed when a check fails.
  const std::vector<Case> Cases = {
      {"DIMASZ", [](auto& D) { return D.GetArrowSize(); }, 0.18},
      {"DIMSAH", [](auto& D) { return double(D.GetSeparateArrows()); }, 0},
      {"DIMCEN", [](auto& D) { return D.GetCenterMark(); }, 0.09},
      {"DIMSD1", [](auto& D) { return double(D.GetSuppressDimLine1()); }, 0},
      {"DIMSD2", [](auto& D) { return double(D.GetSuppressDimLine2()); }, 0},
      {"DIMSE1", [](auto& D) { return double(D.GetSuppressExtLine1()); }, 0},
      {"DIMSE2", [](auto& D) { return double(D.GetSuppressExtLine2()); }, 0},
      {"DIMDEC", [](auto& D) { return double(D.GetDecimals()); }, 4},
      {"DIMEXE", [](auto& D) { return D.GetExtLineExtension(); }, 0.18},
      {"DIMEXO", [](auto& D) { return D.GetExtLineOffset(); }, 0.0625},
      {"DIMGAP", [](auto& D) { return D.GetTextGap(); }, 0.0625},
      {"DIMLFAC", [](auto& D) { return D.GetLinearScale(); }, 1.0},
      {"DIMLWD", [](auto& D) { return D.GetDimLineWeight(); }, -1.0},
      {"DIMLWE", [](auto& D) { return D.GetExtLineWeight(); }, -1.0},
      {"DIMSCALE", [](auto& D) { return D.GetScale(); }, 1.0},
      {"DIMTAD", [](auto& D) { return double(D.GetTextAbove()); }, 0},
      {"DIMTIH", [](auto& D) { return double(D.GetTextInsideHorizontal()); }, 1},
      {"DIMTIX", [](auto& D) { return double(D.GetTextInsideExt()); }, 0},
      {"DIMTOH", [](auto& D) { return double(D.GetTextOutsideHorizontal()); }, 1},
      {"DIMTXT", [](auto& D) { return D.GetTextHeight(); }, 0.18},
      {"DIMBLK kind", [](auto& D) { return double(D.GetArrowKind()); }, 0},
      {"DIMBLK1 kind", [](auto& D) { return double(D.GetArrowKind1()); }, 0},
      {"DIMBLK2 kind", [](auto& D) { return double(D.GetArrowKind2()); }, 0},
      {"DIMLDRBLK kind", [](auto& D) { return double(D.GetLeaderArrowKind()); }, 0},
      {"horizontal mode", [](auto& D) { return double(D.GetTextHorizontalMode()); }, 0},
      {"DIMALTF (kept)", [](auto& D) { return D.GetVars().DIMALTF; }, 1.0},
      {"DIMALT (kept)", [](auto& D) { return double(D.GetVars().DIMALT); }, 0},
  };
  for (const Case& C : Cases) EXPECT_DOUBLE_EQ(C.Get(S), C.Want) << C.Var;
  // All three colours start as ByBlock.
  for (const TqdColorCAD& C : {S.GetDimLineColor(), S.GetExtLineColor(), S.GetTextColor()})
    EXPECT_EQ(C, ColorCADByBlock);
  EXPECT_TRUE(S.GetVars().DIMPOST.empty());
  EXPECT_TRUE(S.GetVars().DIMAPOST.empty());
  EXPECT_EQ(S.GetName(), "STANDARD");
  EXPECT_EQ(S.GetTextStyle(), nullptr);
  // No slot has a block until a document loads the style.
  for (int32_t I = 1; I <= 4; ++I) EXPECT_EQ(S.GetArrowBlockOf(I), nullptr);
}

TEST(DimensionStyle, LoadFromHeaderTakesTheHeaderVariablesAndDropsTheTextStyle) {
  // Starts from a copy of the default header variables, so only DIMASZ and DIMPOST differ from a
  // fresh style.
  TqdHeadVarStruct H = DefaultHeadVars;
  H.DimStyle.DIMASZ = 2.5;
  H.DimStyle.DIMPOST = "mm";
  TqdDXFDimensionStyle S;
  TqdDXFStyle TS;
  S.SetTextStyle(&TS);
  // Loading replaces the whole variable set and clears the text style pointer, even though it was
  // set beforehand.
  S.LoadFromHeader(&H);
  EXPECT_DOUBLE_EQ(S.GetArrowSize(), 2.5);
  EXPECT_EQ(S.GetVars().DIMPOST, "mm");
  EXPECT_EQ(S.GetTextStyle(), nullptr);
  // A null header resets the variables to their defaults, so the arrow size returns to 0.18.
  S.LoadFromHeader(nullptr);
  EXPECT_DOUBLE_EQ(S.GetArrowSize(), 0.18);
}

TEST(DimensionStyle, TextHorizontalModeFollowsTihThenToh) {
  struct Case {
    bool Tih, Toh;
    int32_t Want;
  };
  // TIH on gives mode 0 whatever TOH is; with TIH off, TOH on gives 2 and TOH off gives 1.
  for (const Case& C : {Case{true, true, 0}, Case{true, false, 0}, Case{false, true, 2}, Case{false, false, 1}}) {
    TqdDXFDimensionStyle S;
    S.SetTextInsideHorizontal(C.Tih);
    S.SetTextOutsideHorizontal(C.Toh);
    EXPECT_EQ(S.GetTextHorizontalMode(), C.Want) << C.Tih << C.Toh;
  }
}

TEST(DimensionStyle, SettersStoreWhatGettersRead) {
  TqdDXFDimensionStyle S;
  // 0x81 is outside the usual 0..3 range of DIMTAD and is still returned unchanged.
  S.SetTextAbove(0x81);
  EXPECT_EQ(S.GetVars().DIMTAD, 0x81);  // the byte kept as an integer
  EXPECT_EQ(S.GetTextAbove(), 0x81);
  // Setting one colour leaves the other two at ByBlock.
  S.SetDimLineColor(TqdColorCAD{0, 3, {}});
  EXPECT_EQ(S.GetDimLineColor().Color, 3);
  EXPECT_EQ(S.GetExtLineColor(), ColorCADByBlock);
  S.SetSuppressExtLine2(true);
  EXPECT_TRUE(S.GetSuppressExtLine2());
  EXPECT_FALSE(S.GetSuppressExtLine1());
}

// ---------------------------------------------------------------- arrow kinds

TEST(DimensionStyle, UnsetKindBytesFallBack) {
  TqdDXFDimensionStyle S;
  // A main kind of -1 reads as 0, the default arrow, even though the second slot holds 5.
  S.GetVars().ArrowKinds = {-1, -1, 5, -1};
  EXPECT_EQ(S.GetArrowKind(), 0);  // not set reads as the default arrow
  S.GetVars().ArrowKinds = {3, -1, 5, -1};
  EXPECT_EQ(S.GetArrowKind1(), 3);
  EXPECT_EQ(S.GetArrowKind2(), 5);
  // A leader or first-arrow kind of -1 falls back to the main kind, 3 here.
  EXPECT_EQ(S.GetLeaderArrowKind(), 3);
  // While separate arrows are off, both ends use the main kind, so the second end reads 3 and not
  // 5.
  EXPECT_EQ(S.GetFirstArrowKind(), 3);
  EXPECT_EQ(S.GetSecondArrowKind(), 3);
  // With separate arrows on, the first end uses kind1 (-1, so 3) and the second end uses kind2
  // (5).
  S.SetSeparateArrows(true);
  EXPECT_EQ(S.GetFirstArrowKind(), 3);
  EXPECT_EQ(S.GetSecondArrowKind(), 5);
}

TEST(DimensionStyle, KindOfABlockComesFromItsName) {
  // A null block has kind 0.
  EXPECT_EQ(TqdDXFDimensionStyle::ArrowKindOfBlock(nullptr), 0);
  struct Case {
    const char* Name;
    int Want;
  };
  // Case and the leading underscore are ignored, so "_oblique" and "Oblique" both give 5; "_NONE"
  // gives 20; any name that is not a known arrow gives the user kind 19.
  for (const Case& C : {Case{"_OBLIQUE", 5}, Case{"_oblique", 5}, Case{"Oblique", 5}, Case{"_CLOSEDFILLED", 0},
                        Case{"_NONE", 20}, Case{"MyArrow", 19}}) {
    auto B = NamedBlock(C.Name);
    EXPECT_EQ(TqdDXFDimensionStyle::ArrowKindOfBlock(B.get()), C.Want) << C.Name;
    TqdDXFDimensionStyle S;
    S.SetArrowBlock1(B.get());
    // Setting a block also writes the kind derived from its name into that slot's kind byte.
    EXPECT_EQ(S.GetVars().ArrowKinds[1], C.Want) << C.Name;
    EXPECT_EQ(S.GetArrowBlock1(), B.get());
  }
}

TEST(DimensionStyle, KindsWithoutDocumentOnlyStoreNotSetAndUser) {
  TqdDXFDimensionStyle S;
  // Without a document the kind cannot be turned into a block, so 0 is stored and the slot stays
  // empty.
  S.SetArrowKind1(6);  // needs a document to find or make "_OPEN"
  EXPECT_EQ(S.GetVars().ArrowKinds[1], 0);
  EXPECT_EQ(S.GetArrowBlockOf(2), nullptr);
  S.SetArrowKind1(19);
  EXPECT_EQ(S.GetVars().ArrowKinds[1], 19);
  // 255 is taken as the not-set value and stored as -1.
  S.SetCheckedArrowKind(255);
  EXPECT_EQ(S.GetVars().ArrowKinds[0], -1);
  S.SetArrowKind(19);
  // The checked setter would replace 200 with the default arrow, but without a document that fails
  // and the previous kind 19 is kept.
  S.SetCheckedArrowKind(200);  // out of range: the default arrow, which needs a document
  EXPECT_EQ(S.GetVars().ArrowKinds[0], 19);
}

// ---------------------------------------------------------------- block references

TEST(DimensionStyle, BlockReferencesFollowTheSlots) {
  auto B = NamedBlock("_DOT");
  auto Other = NamedBlock("_OPEN");
  TqdDXFDimensionStyle S;
  S.SetArrowBlock1(B.get());
  S.SetArrowBlock2(B.get());
  // One style appears once in a block's reference list even when two of its slots hold that block.
  EXPECT_EQ(B->GetReferences()->GetCount(), 1);  // once, whatever the number of slots
  // Emptying slot 2 keeps the reference, because slot 3 still holds B, and resets kind1 to 0.
  S.SetArrowBlock1(nullptr);
  EXPECT_TRUE(Refers(*B, &S));
  EXPECT_EQ(S.GetVars().ArrowKinds[1], 0);
  // Replacing the last slot that held B drops the style from B's list; the kind becomes 6 from the
  // name "_OPEN".
  S.SetArrowBlock2(Other.get());
  EXPECT_FALSE(Refers(*B, &S));
  EXPECT_TRUE(Refers(*Other, &S));
  EXPECT_EQ(S.GetVars().ArrowKinds[2], 6);

  // ReplaceArrowBlock swaps every slot holding Other for B, moves the reference and returns true.
  EXPECT_TRUE(S.ReplaceArrowBlock(Other.get(), B.get()));
  EXPECT_FALSE(Refers(*Other, &S));
  EXPECT_TRUE(Refers(*B, &S));
  EXPECT_EQ(S.GetArrowBlockOf(3), B.get());
  // No slot holds Other any more, so nothing is replaced and the call returns false.
  EXPECT_FALSE(S.ReplaceArrowBlock(Other.get(), B.get()));
}

TEST(DimensionStyle, FreedStyleLeavesItsBlocks) {
  auto B = NamedBlock("_DOT");
  auto L = NamedBlock("_OPEN");
  {
    auto S = std::make_unique<TqdDXFDimensionStyle>();
    S->SetArrowBlock(B.get());
    S->SetArrowBlock2(B.get());
    S->SetLeaderArrowBlock(L.get());
    auto P = std::make_unique<TqdDXFDimensionProperties>();
    // Giving the override object a parent copies the parent's blocks, so the object registers with
    // B as a second referrer.
    P->SetParentStyle(S.get());  // the copy refers to the blocks too
    EXPECT_EQ(B->GetReferences()->GetCount(), 2);
    // Destroying the override object takes only its own reference out of B's list.
    P.reset();
    EXPECT_EQ(B->GetReferences()->GetCount(), 1);
  }
  // When the style is destroyed, it takes itself out of the lists of all its blocks, including the
  // leader block L.
  EXPECT_FALSE(B->HasReferences());
  EXPECT_FALSE(L->HasReferences());
  B.reset();  // a stale pointer would be touched here
  L.reset();
}

TEST(DimensionStyle, FreedBlockEmptiesTheSlotsThatHeldIt) {
  auto B = NamedBlock("_DOT");
  auto Keep = NamedBlock("_OPEN");
  TqdDXFDimensionStyle S;
  // B fills slots 1 and 3, and Keep then fills slot 2.
  S.SetArrowBlock(B.get());
  S.SetArrowBlock2(B.get());
  S.SetArrowBlock1(Keep.get());
  // Destroying the block empties every slot that held it and leaves the other slots as they are.
  B.reset();
  EXPECT_EQ(S.GetArrowBlockOf(1), nullptr);
  EXPECT_EQ(S.GetArrowBlockOf(3), nullptr);
  EXPECT_EQ(S.GetArrowBlockOf(2), Keep.get());
  // 3 is the kind derived from the name "_DOT".
  EXPECT_EQ(S.GetVars().ArrowKinds[0], 3);  // the kind survives the block
}

TEST(DimensionStyle, AssignEntityCopiesBlocksVariablesAndTextStyle) {
  auto B = NamedBlock("_ARCHTICK");
  TqdDXFStyle TS;
  TqdDXFDimensionStyle A;
  A.SetName("ARCH");
  A.SetArrowBlock(B.get());
  A.SetTextHeight(2.5);
  A.SetTextStyle(&TS);
  TqdDXFDimensionStyle C;
  // Copies name, variables, slots and text style, and registers C with each copied block.
  C.AssignEntity(&A);
  EXPECT_EQ(C.GetName(), "ARCH");
  EXPECT_EQ(C.GetArrowBlock(), B.get());
  // 4 is the kind derived from "_ARCHTICK"; it comes with the copied variables.
  EXPECT_EQ(C.GetArrowKind(), 4);
  EXPECT_DOUBLE_EQ(C.GetTextHeight(), 2.5);
  EXPECT_EQ(C.GetTextStyle(), &TS);
  EXPECT_TRUE(Refers(*B, &C));
}

// ---------------------------------------------------------------- overrides

TEST(DimensionProperties, UnsetVariablesAreReadLiveFromTheParent) {
  TqdDXFDimensionStyle Parent;
  TqdDXFDimensionProperties P;
  // A new parent starts with no overrides.
  P.SetParentStyle(&Parent);
  EXPECT_EQ(P.GetParentStyle(), &Parent);
  EXPECT_EQ(P.GetOverrides(), 0u);

  Parent.SetArrowSize(5.0);
  Parent.SetTextHeight(3.0);
  // Reading an unset variable goes through to the parent at the time of the call, not to a copy
  // taken at SetParentStyle.
  EXPECT_DOUBLE_EQ(P.GetArrowSize(), 5.0);  // follows the style
  // Writing through the override object sets only that variable's bit and never changes the
  // parent.
  P.SetArrowSize(1.5);
  EXPECT_EQ(P.GetOverrides(), DimVarBit(dvDIMASZ));
  EXPECT_DOUBLE_EQ(P.GetArrowSize(), 1.5);
  Parent.SetArrowSize(7.0);
  EXPECT_DOUBLE_EQ(P.GetArrowSize(), 1.5);  // broken off
  EXPECT_DOUBLE_EQ(P.GetTextHeight(), 3.0);
  EXPECT_DOUBLE_EQ(Parent.GetArrowSize(), 7.0);

  // A new parent drops every override.
  TqdDXFDimensionStyle Other;
  // Changing the parent clears the override bits, so the arrow size is read from Other, whose
  // default is 0.18.
  P.SetParentStyle(&Other);
  EXPECT_EQ(P.GetOverrides(), 0u);
  EXPECT_DOUBLE_EQ(P.GetArrowSize(), 0.18);
  // With no parent, reads come from the object's own copy of the last parent's values.
  P.SetParentStyle(nullptr);
  EXPECT_EQ(P.GetParentStyle(), nullptr);
  EXPECT_DOUBLE_EQ(P.GetArrowSize(), 0.18);  // the copy of the former parent
}

TEST(DimensionProperties, EverySetterMarksItsOwnVariable) {
  struct Case {
    const char* Name;
    std::function<void(TqdDXFDimensionStyle&)> Set;
    TqdDimensionVar Var;
  };
  auto Blk = NamedBlock("_DOT");
  TqdDXFStyle TS;
  // Each case names the setter and the single variable whose bit it must set; the arrow-block
  // setters mark their own slot.
  const std::vector<Case> Cases = {
      {"ArrowSize", [](auto& D) { D.SetArrowSize(1); }, dvDIMASZ},
      {"ArrowBlock", [&](auto& D) { D.SetArrowBlock(Blk.get()); }, dvDIMBLK},
      {"ArrowBlock1", [&](auto& D) { D.SetArrowBlock1(Blk.get()); }, dvDIMBLK1},
      {"ArrowBlock2", [&](auto& D) { D.SetArrowBlock2(Blk.get()); }, dvDIMBLK2},
      {"LeaderArrowBlock", [&](auto& D) { D.SetLeaderArrowBlock(Blk.get()); }, dvDIMLDRBLK},
      {"ArrowKind1 user", [](auto& D) { D.SetArrowKind1(19); }, dvDIMBLK1},
      {"SuppressDimLine1", [](auto& D) { D.SetSuppressDimLine1(true); }, dvDIMSD1},
      {"SuppressDimLine2", [](auto& D) { D.SetSuppressDimLine2(true); }, dvDIMSD2},
      {"SuppressExtLine1", [](auto& D) { D.SetSuppressExtLine1(true); }, dvDIMSE1},
      {"SuppressExtLine2", [](auto& D) { D.SetSuppressExtLine2(true); }, dvDIMSE2},
      {"DimLineColor", [](auto& D) { D.SetDimLineColor(ColorCADByBlock); }, dvDIMCLRD},
      {"ExtLineColor", [](auto& D) { D.SetExtLineColor(ColorCADByBlock); }, dvDIMCLRE},
      {"TextColor", [](auto& D) { D.SetTextColor(ColorCADByBlock); }, dvDIMCLRT},
      {"DimLineWeight", [](auto& D) { D.SetDimLineWeight(0.3); }, dvDIMLWD},
      {"ExtLineWeight", [](auto& D) { D.SetExtLineWeight(0.3); }, dvDIMLWE},
      {"TextInsideExt", [](auto& D) { D.SetTextInsideExt(1); }, dvDIMTIX},
      {"LinearScale", [](auto& D) { D.SetLinearScale(2); }, dvDIMLFAC},
      {"Decimals", [](auto& D) { D.SetDecimals(2); }, dvDIMDEC},
      {"TextHeight", [](auto& D) { D.SetTextHeight(2); }, dvDIMTXT},
      {"TextAbove", [](auto& D) { D.SetTextAbove(1); }, dvDIMTAD},
      {"CenterMark", [](auto& D) { D.SetCenterMark(2); }, dvDIMCEN},
      {"TextStyle", [&](auto& D) { D.SetTextStyle(&TS); }, dvDIMTXSTY},
      {"TextGap", [](auto& D) { D.SetTextGap(2); }, dvDIMGAP},
      {"ExtLineExtension", [](auto& D) { D.SetExtLineExtension(2); }, dvDIMEXE},
      {"ExtLineOffset", [](auto& D) { D.SetExtLineOffset(2); }, dvDIMEXO},
      {"TextInsideHorizontal", [](auto& D) { D.SetTextInsideHorizontal(false); }, dvDIMTIH},
      {"TextOutsideHorizontal", [](auto& D) { D.SetTextOutsideHorizontal(false); }, dvDIMTOH},
      {"Scale", [](auto& D) { D.SetScale(2); }, dvDIMSCALE},
      {"SeparateArrows", [](auto& D) { D.SetSeparateArrows(true); }, dvDIMSAH},
  };
  TqdDXFDimensionStyle Parent;
  // A fresh override object per case, so the bitmask must equal exactly that one variable's bit.
  for (const Case& C : Cases) {
    TqdDXFDimensionProperties P;
    P.SetParentStyle(&Parent);
    C.Set(P);
    EXPECT_EQ(P.GetOverrides(), DimVarBit(C.Var)) << C.Name;
  }
  // Each override object unregisters from Blk when it goes out of scope at the end of its loop
  // pass.
  EXPECT_FALSE(Blk->HasReferences());  // every override object left the block
  TqdDXFDimensionProperties P;
  P.SetParentStyle(&Parent);
  // GetValueHolder returns the object that supplies a variable's value; for a variable number with
  // no override bit, the parent always supplies it.
  EXPECT_EQ(P.GetValueHolder(TqdDimensionVar(40), false), &Parent);  // beyond the set: never overridden
}

TEST(DimensionProperties, OverriddenBlockSlotsAndTextStyleBreakOff) {
  auto B = NamedBlock("_DOT");
  auto B2 = NamedBlock("_OPEN");
  TqdDXFStyle TS1, TS2;
  TqdDXFDimensionStyle Parent;
  TqdDXFDimensionProperties P;
  P.SetParentStyle(&Parent);
  Parent.SetArrowBlock1(B.get());
  Parent.SetTextStyle(&TS1);
  // Slot and text style are read from the parent until they are overridden.
  EXPECT_EQ(P.GetArrowBlockOf(2), B.get());
  EXPECT_EQ(P.GetTextStyle(), &TS1);
  // Overriding slot 2 and the text style moves only the override object onto the new block; the
  // parent keeps B and TS1.
  P.SetArrowBlock1(B2.get());
  P.SetTextStyle(&TS2);
  EXPECT_EQ(P.GetArrowBlockOf(2), B2.get());
  EXPECT_EQ(P.GetTextStyle(), &TS2);
  EXPECT_EQ(Parent.GetArrowBlockOf(2), B.get());
  EXPECT_EQ(Parent.GetTextStyle(), &TS1);
  // The override object leaves B's reference list once it no longer holds B in any slot.
  EXPECT_FALSE(Refers(*B, &P));
  EXPECT_TRUE(Refers(*B2, &P));
}

TEST(DimensionProperties, AssignmentTakesOverParentAndOverridesOnlyFromAnOverrideObject) {
  TqdDXFDimensionStyle Parent;
  TqdDXFDimensionProperties A;
  A.SetParentStyle(&Parent);
  A.SetTextGap(0.5);
  TqdDXFDimensionProperties B;
  // Assigning from another override object copies its parent, its override bits and the overridden
  // values.
  B.AssignEntity(&A);
  EXPECT_EQ(B.GetParentStyle(), &Parent);
  EXPECT_EQ(B.GetOverrides(), DimVarBit(dvDIMGAP));
  EXPECT_DOUBLE_EQ(B.GetTextGap(), 0.5);

  // Assigning from a plain style drops the parent and every override bit.
  B.AssignEntity(&Parent);
  EXPECT_EQ(B.GetParentStyle(), nullptr);
  EXPECT_EQ(B.GetOverrides(), 0u);
}

TEST(DimensionProperties, ExtendedDataListsTheOverriddenVariables) {
  TqdDXFDimensionStyle Parent;
  TqdDXFDimensionProperties P;
  P.SetParentStyle(&Parent);
  TqdCADExtendedData Data;
  // With no overrides GetExtData returns false and adds nothing to Data; a null target also
  // returns false.
  EXPECT_FALSE(P.GetExtData(&Data));  // nothing overridden
  EXPECT_EQ(Data.GetCount(), 0);
  EXPECT_FALSE(P.GetExtData(nullptr));

  P.SetTextHeight(2.5);
  // Each override is written as a pair: an integer item with the variable's code, 140 for the text
  // height here, then a real item with the value.
  ASSERT_TRUE(P.GetExtData(&Data));
  ASSERT_EQ(Data.GetCount(), 2);
  EXPECT_EQ(Data.GetCode(0), 1070);
  EXPECT_EQ(Data.GetSmallInt(0), 140);
  EXPECT_EQ(Data.GetCode(1), 1040);
  EXPECT_DOUBLE_EQ(Data.GetDouble(1), 2.5);

  // Several variables come in the fixed order, whatever the order of writing;
  // the suppression flags, centre mark, extension lengths and scale follow
  // the others, so that no override is lost.
  TqdDXFDimensionProperties Q;
  Q.SetParentStyle(&Parent);
  Q.SetExtLineWeight(0.26);
  Q.SetCenterMark(1.0);
  Q.SetDimLineColor(TqdColorCAD{0, 5, {}});
  Q.SetLinearScale(2.0);
  TqdCADExtendedData D2;
  ASSERT_TRUE(Q.GetExtData(&D2));
  // Written in the fixed order, not in the order the setters were called: 144 with the scale 2.0,
  // 176 with colour 5, 372 with the weight written as the integer 25, and 141 with the centre mark
  // 1.0 last.
  const std::vector<std::pair<int16_t, double>> Want = {
      {1070, 144}, {1040, 2.0}, {1070, 176}, {1070, 5}, {1070, 372}, {1070, 25}, {1070, 141}, {1040, 1.0}};
  ASSERT_EQ(D2.GetCount(), int32_t(Want.size()));
  for (int32_t I = 0; I < D2.GetCount(); ++I) {
    EXPECT_EQ(D2.GetCode(I), Want[size_t(I)].first) << I;
    EXPECT_EQ(D2.GetAltCode(I), Want[size_t(I)].first) << I;
    // Only real items (1040) are read as doubles; the other items are read as small integers.
    const double Got = D2.GetCode(I) == 1040 ? D2.GetDouble(I) : D2.GetSmallInt(I);
    EXPECT_DOUBLE_EQ(Got, Want[size_t(I)].second) << I;
  }
}

// ---------------------------------------------------------------- with a document

class DimStyleDocTest : public testing::Test {
protected:
  // Each test gets a new document with its default tables, styles and blocks.
  void SetUp() override {
    Doc = TqdConverterRef::Create();
    Doc->EnsureDefaults();
  }
  TqdConverterRef Doc;
};

TEST_F(DimStyleDocTest, LoadedStyleGetsClosedFilledArrowsInEverySlot) {
  // The default style is loaded, so its arrow slots are filled.
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("STANDARD");
  ASSERT_NE(S, nullptr);
  TqdDXFBlock* CF = Doc->BlockByName("_CLOSEDFILLED");
  ASSERT_NE(CF, nullptr);
  EXPECT_TRUE(CF->IsLoaded());
  EXPECT_GT(CF->GetCount(), 0);  // built as an arrow head
  // All four slots hold the same closed-filled block, and kind 0 is its kind.
  for (int32_t I = 1; I <= 4; ++I) EXPECT_EQ(S->GetArrowBlockOf(I), CF) << I;
  EXPECT_TRUE(Refers(*CF, S));
  EXPECT_EQ(S->GetArrowKind(), 0);
}

TEST_F(DimStyleDocTest, LoadingFillsOnlyEmptySlotsFromTheirKinds) {
  // The style is built by hand, handed to the dimension-style table, and only then loaded, so the
  // loading rules can be seen slot by slot.
  auto* S = new TqdDXFDimensionStyle;
  S->SetName("KINDS");
  auto Mine = NamedBlock("_ORIGIN");
  S->SetLeaderArrowBlock(Mine.get());
  // Kinds are not set, user, 3 and 7; the leader slot already holds Mine.
  S->GetVars().ArrowKinds = {-1, 19, 3, 7};
  Doc->GetTable(tiDimStyles)->AddEntity(S);
  Doc->Loads(S);
  // Loading creates blocks only for empty slots with a known kind: not set and user stay empty,
  // kind 3 gets "_DOT", and the filled leader slot is not touched.
  EXPECT_EQ(S->GetArrowBlockOf(1), nullptr);  // not set stays without block
  EXPECT_EQ(S->GetArrowBlockOf(2), nullptr);  // a user arrow needs its block by name
  EXPECT_EQ(S->GetVars().ArrowKinds[1], 19);
  EXPECT_EQ(S->GetArrowBlockOf(3), Doc->BlockByName("_DOT"));
  EXPECT_EQ(S->GetArrowBlockOf(4), Mine.get());  // a slot with a block is kept
  // Emptying the slot takes the style out of Mine's list before Mine is freed at the end of the
  // test.
  S->SetLeaderArrowBlock(nullptr);
  EXPECT_FALSE(Mine->HasReferences());
}

TEST_F(DimStyleDocTest, ArrowKindsFindOrMakeTheirBlocks) {
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("ARCH");
  // The document's defaults include no "_OPEN" block.
  ASSERT_EQ(Doc->BlockByName("_OPEN"), nullptr);
  // With a document, kind 6 makes the "_OPEN" block, builds its contents, puts it in slot 2 and
  // registers the style.
  S->SetArrowKind1(6);
  TqdDXFBlock* Open = Doc->BlockByName("_OPEN");
  ASSERT_NE(Open, nullptr);
  EXPECT_TRUE(Open->IsLoaded());
  EXPECT_EQ(S->GetArrowBlockOf(2), Open);
  EXPECT_EQ(S->GetVars().ArrowKinds[1], 6);
  EXPECT_TRUE(Refers(*Open, S));

  // A second style finds the same block.
  TqdDXFDimensionStyle* T = Doc->DimStyleByName("OTHER");
  // Looking the block up by name means a second style reuses "_OPEN" and does not create another
  // copy.
  T->SetLeaderArrowKind(6);
  EXPECT_EQ(T->GetLeaderArrowBlock(), Open);

  // Out-of-range kinds are checked to the default arrow.
  S->SetCheckedArrowKind(77);
  EXPECT_EQ(S->GetArrowBlock(), Doc->BlockByName("_CLOSEDFILLED"));
  EXPECT_EQ(S->GetVars().ArrowKinds[0], 0);
}

TEST_F(DimStyleDocTest, ReadersSetArrowsByName) {
  auto* S = new TqdDXFDimensionStyle;
  S->SetName("READ");
  Doc->GetTable(tiDimStyles)->AddEntity(S);
  // Slot numbers here are 1-based, so 3 is the second arrow; the call also attaches the style to
  // the document, and the name is upper-cased when the block is found or made.
  S->SetArrowBlockNameIn(3, "_Oblique", Doc.Get());
  EXPECT_EQ(S->GetConverter(), Doc.Get());
  TqdDXFBlock* Ob = Doc->BlockByName("_OBLIQUE");
  ASSERT_NE(Ob, nullptr);
  EXPECT_EQ(S->GetArrowBlockOf(3), Ob);
  EXPECT_EQ(S->GetVars().ArrowKinds[2], 5);

  // A name that is not a known arrow makes a block under the upper-cased name, fills it with the
  // default head and stores the user kind 19.
  S->SetArrowBlockNameIn(4, "MyTick", Doc.Get());  // a user block: made with the default head
  TqdDXFBlock* U = Doc->BlockByName("MYTICK");
  ASSERT_NE(U, nullptr);
  EXPECT_GT(U->GetCount(), 0);
  EXPECT_EQ(S->GetVars().ArrowKinds[3], 19);
}

TEST_F(DimStyleDocTest, FreedStyleAndOverridesLeaveDocumentBlocks) {
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("GONE");
  // Kind 3 for the second arrow makes the "_DOT" block in the document.
  S->SetArrowKind2(3);
  TqdDXFBlock* Dot = Doc->BlockByName("_DOT");
  ASSERT_NE(Dot, nullptr);
  auto* P = new TqdDXFDimensionProperties;
  P->SetParentStyle(S);
  EXPECT_TRUE(Refers(*Dot, P));
  delete P;
  // Refers only compares pointers, so the freed P is never dereferenced.
  EXPECT_FALSE(Refers(*Dot, P));
  TqdDXFGroup* Table = Doc->GetTable(tiDimStyles);
  // The style is first taken out of the table and then deleted here, so its destructor must also
  // unregister it from Dot.
  Table->DeleteEntity(Table->IndexOfEntity(S));
  delete S;
  EXPECT_FALSE(Dot->HasReferences());
  // The document frees its blocks later; ASan reports a stale referrer.
}

TEST_F(DimStyleDocTest, OverridesWriteBlockRecordHandles) {
  TqdDXFDimensionStyle* S = Doc->DimStyleByName("STANDARD");
  TqdDXFDimensionProperties P;
  // The converter lets the override object find the block record of its arrow block.
  P.SetConverter(Doc.Get());
  P.SetParentStyle(S);
  // Kind 3 makes or finds "_DOT" and marks the main arrow slot as overridden.
  P.SetArrowKind(3);
  TqdDXFBlock* Dot = Doc->BlockByName("_DOT");
  ASSERT_NE(Dot, nullptr);
  TqdCADExtendedData Data;
  ASSERT_TRUE(P.GetExtData(&Data));
  ASSERT_EQ(Data.GetCount(), 2);
  // A block slot is written as its variable code, 342 here, followed by a handle item (1005), not
  // by a real value.
  EXPECT_EQ(Data.GetSmallInt(0), 342);
  EXPECT_EQ(Data.GetCode(1), 1005);
  const TqdDXFEntity* Rec = Doc->GetTable(tiBlockRecords)->FindEntByName("_DOT");
  ASSERT_NE(Rec, nullptr);
  ASSERT_NE(Rec->GetHandle(), 0u);
  // The handle is the handle of the block record named "_DOT", read from the block-records table.
  EXPECT_EQ(Data.GetInt64(1), int64_t(Rec->GetHandle()));
  P.SetConverter(nullptr);
}

}  // namespace
