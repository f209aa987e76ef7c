/*
 * Tests the property objects that expose an object's fields as named, typed values with text
 * forms, and the lists and registries around them. TestCircle follows the entities' cycle:
 * GetProperties builds a fresh list of owned value objects plus borrowed references, a caller
 * changes one through SetValueText, and SetProperty hands it back so the object copies the value
 * into its own field. The other tests pin down how type names come from class names, how each
 * value kind parses and prints under the process decimal separator, when two values are equal,
 * what a property list owns, and how classes are found by name or by a one-byte id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Properties.h"
#include "platform/Graphics.h"  // EConvertError

using namespace qd;

// ---------------------------------------------------------------- fixtures: small classes of the tree

namespace qd {
namespace {

// List objects named like the document's entity classes, for the type-name
// rules.
class TqdDXFLine : public TqdListObject {
  // Each class declares itself with QD_CLASS and gets a creatable record below; the type-name test
  // builds every case from that record.
  QD_CLASS(TqdDXFLine)
};
class TqdCADHatch : public TqdListObject {
  QD_CLASS(TqdCADHatch)
};
class Tqd2DLine : public TqdListObject {
  QD_CLASS(Tqd2DLine)
};
// An object that is neither a value nor a list.
class TqdDXFThing : public TqdObject {
  // Equality is identity only, as this object holds no value to compare.
  QD_CLASS(TqdDXFThing)
  bool IsEqual(const TqdObject* Other) const override { return Other == this; }
};
class TqdPlainThing : public TqdObject {
  QD_CLASS(TqdPlainThing)
  bool IsEqual(const TqdObject* Other) const override { return Other == this; }
};
class OtherPrefixThing : public TqdObject {
  QD_CLASS(OtherPrefixThing)
  bool IsEqual(const TqdObject* Other) const override { return Other == this; }
};

// Records for the six classes, each naming its parent; Create on them must return an instance.
QD_CLASS_INFO_CREATABLE(TqdDXFLine, TqdListObject)
QD_CLASS_INFO_CREATABLE(TqdCADHatch, TqdListObject)
QD_CLASS_INFO_CREATABLE(Tqd2DLine, TqdListObject)
QD_CLASS_INFO_CREATABLE(TqdDXFThing, TqdObject)
QD_CLASS_INFO_CREATABLE(TqdPlainThing, TqdObject)
QD_CLASS_INFO_CREATABLE(OtherPrefixThing, TqdObject)

}  // namespace
}  // namespace qd

namespace {

// A layer stand-in: a list object that a circle refers to and does not own.
class TestLayer : public TqdListObject {};

// An entity-like object with a point, a radius and a layer, exposed and
// edited through property objects as the entities do.
class TestCircle : public TqdListObject {
public:
  // The fields the properties read from and write back to; Center, Radius and LayerName each match
  // one property class.
  TFPoint Center{1, 2, 3};
  double Radius = 2.5;
  std::string LayerName = "0";
  // Borrowed, never owned; when set, it is listed by reference after the three values.
  TestLayer* Layer = nullptr;

  TqdListAutoDeleted* GetProperties() override {
    // The base list is empty for a plain list object, so the three owned values take 0..2 and the
    // layer, if set, lands at 3.
    TqdListAutoDeleted* L = TqdListObject::GetProperties();
    L->Add(TqdBasePoint::CreateValue(Center));
    L->Add(TqdRadius::CreateValue(Radius));
    L->Add(TqdLayerName::CreateValue(LayerName));
    if (Layer != nullptr) L->AddReference(Layer);
    return L;
  }
  bool SetProperty(TqdObject* P) override {
    // The base refuses every property, as BaseAnswers shows, so each one falls through to the
    // class checks.
    if (TqdListObject::SetProperty(P)) return true;
    if (P->IsClass(TqdBasePoint::StaticClassInfo())) {
      // ApplyToPoint copies only the flagged coordinates, so a property with FlagY alone moves
      // only Y.
      Center = static_cast<TqdFPoint*>(P)->ApplyToPoint(Center);
      return true;
    }
    if (P->IsClass(TqdRadius::StaticClassInfo())) {
      Radius = static_cast<TqdDouble*>(P)->Value;
      return true;
    }
    if (P->IsClass(TqdLayerName::StaticClassInfo())) {
      LayerName = static_cast<TqdString*>(P)->Value;
      return true;
    }
    // Unknown property classes are refused and no field changes.
    return false;
  }
};

// Wraps the out-parameter getters so checks can compare text directly.
std::string TypeName(const TqdObject& O) {
  std::string S;
  O.GetTypeName(S);
  return S;
}

std::string ValueText(const TqdObject& O) {
  std::string S;
  O.GetValueText(S);
  return S;
}

}  // namespace

// ---------------------------------------------------------------- type names

TEST(PropertyTypeNames, DerivedFromClassNames) {
  // Value classes drop "Tqd"; list objects named with "TqdDXF" or "TqdCAD" drop that, Tqd2DLine
  // becomes "hLine", and other list objects keep the full name; plain objects drop "TqdDXF" or
  // "Tqd", and other names stay as they are.
  struct Case {
    const TClassInfo* Info;
    const char* Name;
  } cases[] = {
      {&TqdRadius::StaticClassInfo(), "Radius"},
      {&TqdCADColor::StaticClassInfo(), "CADColor"},  // values drop only "Tqd"
      {&TqdBasePoint::StaticClassInfo(), "BasePoint"},
      {&TqdHandle::StaticClassInfo(), "Handle"},
      {&TqdIndex::StaticClassInfo(), "Index"},
      {&TqdSizeMode::StaticClassInfo(), "SizeMode"},
      {&TqdDXFLine::StaticClassInfo(), "Line"},
      {&TqdCADHatch::StaticClassInfo(), "Hatch"},
      {&Tqd2DLine::StaticClassInfo(), "hLine"},
      {&TqdFitPoints::StaticClassInfo(), "TqdFitPoints"},  // other list objects keep the whole name
      {&TqdBoundaryData::StaticClassInfo(), "TqdBoundaryData"},
      {&TqdListObject::StaticClassInfo(), "TqdListObject"},
      {&TqdDXFThing::StaticClassInfo(), "Thing"},
      {&TqdPlainThing::StaticClassInfo(), "PlainThing"},
      {&OtherPrefixThing::StaticClassInfo(), "OtherPrefixThing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TqdObject::TypeNameOfClass(*c.Info), c.Name);
    // An instance made from the class record answers the same.
    std::unique_ptr<TObject> Obj(c.Info->Create());
    ASSERT_NE(Obj, nullptr) << c.Name;
    auto* P = dynamic_cast<TqdObject*>(Obj.get());
    ASSERT_NE(P, nullptr) << c.Name;
    EXPECT_EQ(TypeName(*P), c.Name);
    EXPECT_TRUE(P->IsClass(*c.Info));
  }
  // The base value text of an object is its type name.
  TqdDXFThing Thing;
  EXPECT_EQ(ValueText(Thing), "Thing");
  // The base object accepts no text and reports that with false.
  EXPECT_FALSE(Thing.SetValueText("x"));
}

// ---------------------------------------------------------------- values and their text

TEST(PropertyValues, DoubleTextUsesTheProcessSeparator) {
  auto R = TqdRadius::CreateValue(2.5);
  static_assert(std::is_same_v<decltype(R), std::unique_ptr<TqdRadius>>);
  EXPECT_EQ(TypeName(*R), "Radius");
  // Without a guard the separator is '.'.
  EXPECT_EQ(ValueText(*R), "2.5");
  {
    // The guard sets the process separator to ',' and restores it when the block ends, so the
    // later checks see '.' again.
    TDecimalSeparatorGuard Comma(',');
    EXPECT_EQ(ValueText(*R), "2,5");
    // Value is what the radius holds after each call in turn: failed calls leave the last good
    // value, 7.
    struct Case {
      const char* Text;
      bool Ok;
      double Value;  // after the call
    } cases[] = {
        {"4,25", true, 4.25}, {" -1,5E2 ", true, -150}, {"7", true, 7},
        {"4.25", false, 7},  // "." is not the separator in force
        {"abc", false, 7},    {"", false, 7},         {"1,5x", false, 7}, {"1e999", false, 7},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(R->SetValueText(c.Text), c.Ok) << c.Text;
      EXPECT_EQ(R->Value, c.Value) << c.Text;
    }
  }
  EXPECT_TRUE(R->SetValueText("0.125"));
  EXPECT_EQ(R->GetValue(), 0.125);
  R->SetValue(1e20);
  // Large values print with an upper-case exponent and no plus sign.
  EXPECT_EQ(ValueText(*R), "1E20");
}

TEST(PropertyValues, IntegersIndexesAndBooleans) {
  auto I = TqdCount::CreateValue(-12);
  EXPECT_EQ(ValueText(*I), "-12");
  // A leading "$" reads hexadecimal, so "$10" gives 16.
  EXPECT_TRUE(I->SetValueText("$10"));
  EXPECT_EQ(I->Value, 16);
  // Text that is no integer throws rather than returning false, and the value stays.
  EXPECT_THROW(I->SetValueText("1.5"), EConvertError);
  EXPECT_EQ(I->Value, 16);

  // An index stores only 0..Bound and says whether it did.
  TqdIndex Idx(-1, 5);
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Value;
  } cases[] = {{"7", false, -1}, {"-1", false, -1}, {"3", true, 3}, {"5", true, 5}, {"6", false, 5}, {"0", true, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Idx.SetValueText(c.Text), c.Ok) << c.Text;
    EXPECT_EQ(Idx.Value, c.Value) << c.Text;
  }
  // Non-numeric text throws, as for the plain integer.
  EXPECT_THROW(Idx.SetValueText("x"), EConvertError);
  EXPECT_FALSE(TqdIndex().SetValueText("0"));  // a new index has no valid value
  EXPECT_EQ(TqdIndex::CreateValue(4)->Value, 4);

  auto B = TqdClockwise::CreateValue(true);
  EXPECT_EQ(ValueText(*B), "True");
  EXPECT_FALSE(B->SetValueText("false"));  // exactly "True" or "False"
  EXPECT_TRUE(B->Value);
  EXPECT_TRUE(B->SetValueText("False"));
  EXPECT_FALSE(B->Value);
  EXPECT_EQ(ValueText(*B), "False");
  // A leading space is refused as well, and the value stays false.
  EXPECT_FALSE(B->SetValueText(" True"));
  EXPECT_FALSE(B->Value);
}

TEST(PropertyValues, StringsColoursHandlesAndSizeModes) {
  auto S = TqdLayerName::CreateValue("Walls");
  EXPECT_EQ(ValueText(*S), "Walls");
  // Strings accept any text, including ';' and non-ASCII bytes.
  EXPECT_TRUE(S->SetValueText("Doors; ü"));
  EXPECT_EQ(S->Value, "Doors; ü");

  TqdCADColor C;
  EXPECT_EQ(C.Value, DefaultColorCAD);
  // The default colour prints as three ';'-separated fields, the last one empty.
  EXPECT_EQ(ValueText(C), "0;256;");
  // A "$" field reads hexadecimal, so $FF is 255, and the text prints back unchanged.
  EXPECT_TRUE(C.SetValueText("1;$FF;BOOK"));
  EXPECT_EQ(C.Value, (TqdColorCAD{1, 255, "BOOK"}));
  EXPECT_EQ(ValueText(C), "1;$FF;BOOK");
  // A field that is no number throws.
  EXPECT_THROW(C.SetValueText("x;1"), EConvertError);

  struct HandleCase {
    uint64_t Value;
    const char* Text;
  } handles[] = {{0, "0"}, {0x2F3, "2F3"}, {0xDEADBEEF, "DEADBEEF"}, {0x1000000ABull, "AB"}};
  for (const auto& h : handles) {
    auto H = TqdHandle::CreateValue(h.Value);
    EXPECT_EQ(ValueText(*H), h.Text);
    // Setting a handle from text is always refused and the value stays.
    EXPECT_FALSE(H->SetValueText("10"));
    EXPECT_EQ(H->Value, h.Value);
  }

  TqdSizeMode M;
  // Four named values, the default printing "Actual".
  EXPECT_EQ(M.GetValueCount(), 4);
  EXPECT_EQ(ValueText(M), "Actual");
  // Names match in any case and print in their own case; "custom" is value 2.
  EXPECT_TRUE(M.SetValueText("custom"));
  EXPECT_EQ(M.Value, 2);
  EXPECT_EQ(ValueText(M), "Custom");
  EXPECT_FALSE(M.SetValueText("other"));
  EXPECT_EQ(M.Value, 2);
  M.SetValue(9);
  EXPECT_EQ(ValueText(M), "9");  // outside the names: its number
}

TEST(PropertyValues, PointFlagsDecideWhatIsSetAndRead) {
  TqdBasePoint P;
  P.X = 1;
  P.Z = 3;
  // Only Y is flagged, so text sets Y alone and only Y can be read back.
  P.Flags = TqdValidateData::FlagY;
  EXPECT_TRUE(P.HasCoordinates());
  EXPECT_TRUE(P.SetValueText("7"));
  EXPECT_EQ(P.Y, 7);
  EXPECT_EQ(P.X, 1);
  EXPECT_EQ(P.Z, 3);
  EXPECT_EQ(P.GetY(), 7);
  // An unflagged coordinate throws Exception with the message "No set value".
  try {
    P.GetX();
    FAIL() << "GetX of an unset coordinate must raise";
  } catch (const Exception& E) {
    EXPECT_EQ(E.GetMessage(), "No set value");
  }
  EXPECT_THROW(P.GetZ(), Exception);
  // GetPoint and the value text need every coordinate, so both throw as well.
  EXPECT_THROW(P.GetPoint(), Exception);
  std::string S;
  EXPECT_THROW(P.GetValueText(S), Exception);
  // ApplyToPoint takes Y from the property and keeps X and Z of the given point.
  const TFPoint Applied = P.ApplyToPoint({10, 20, 30});
  EXPECT_EQ(Applied.X, 10);
  EXPECT_EQ(Applied.Y, 7);
  EXPECT_EQ(Applied.Z, 30);
  // Non-numeric text throws EConvertError and Y keeps 7.
  EXPECT_THROW(P.SetValueText("seven"), EConvertError);
  EXPECT_EQ(P.Y, 7);

  TqdBasePoint None;
  EXPECT_FALSE(None.SetValueText("5"));  // no flag: nothing is stored
  EXPECT_EQ(None.X, 0);

  auto Full = TqdExtrusion::CreateValue(TFPoint{0.5, -2, 1e-5});
  // CreateValue of a 3-D point flags all three coordinates, 7; a 2-D one flags X and Y, 3.
  EXPECT_EQ(Full->Flags, 7);
  // Coordinates join with ", ", and each follows the double format, separator included.
  EXPECT_EQ(ValueText(*Full), "0.5, -2, 1E-5");
  {
    TDecimalSeparatorGuard Comma(',');
    EXPECT_EQ(ValueText(*Full), "0,5, -2, 1E-5");
  }
  const TFPoint G = Full->GetPoint();
  EXPECT_EQ(G.X, 0.5);
  EXPECT_EQ(G.Y, -2);

  auto P2 = TqdCenterPoint::CreateValue(TF2DPoint{1, 2});
  EXPECT_EQ(P2->GetPoint().X, 1);
  EXPECT_EQ(P2->GetPoint().Y, 2);
  EXPECT_EQ(P2->Flags, 3);
  EXPECT_TRUE(P2->HasCoordinates());
  EXPECT_EQ(ValueText(*P2), "1, 2");
  // With only X flagged, one number sets X and keeps Y.
  P2->Flags = TqdValidateData::FlagX;
  EXPECT_TRUE(P2->SetValueText("4"));
  EXPECT_EQ(P2->X, 4);
  EXPECT_EQ(P2->Y, 2);
  P2->Flags = 0;
  EXPECT_FALSE(P2->SetValueText("5"));
  // A value without points has no coordinates.
  EXPECT_FALSE(TqdRadius().HasCoordinates());
}

TEST(PropertyValues, Equality) {
  auto R = TqdRadius::CreateValue(2.5);
  auto W = TqdWidth::CreateValue(2.5);
  auto I2 = TqdCount::CreateValue(2);
  // TqdIndex(2, 9) holds 2 with bound 9, so it matches the count of 2.
  auto Idx2 = std::make_unique<TqdIndex>(2, 9);
  auto H1 = TqdHandle::CreateValue(0x1000000ABull);
  auto H2 = TqdHandle::CreateValue(0xABull);  // same text, other handle
  auto S1 = TqdName::CreateValue("A");
  auto S2 = TqdTag::CreateValue("a");
  auto P1 = TqdPoint1::CreateValue(TFPoint{1, 2, 3});
  auto P2 = TqdPoint2::CreateValue(TFPoint{1 + 1e-12, 2, 3});
  auto Q1 = TqdStartPoint::CreateValue(TF2DPoint{1, 2});
  auto Q2 = TqdEndPoint::CreateValue(TF2DPoint{1 + 1e-12, 2});
  auto C1 = TqdCADColor::CreateValue(TqdColorCAD{0, 1, "X"});
  auto C2 = TqdCADColor::CreateValue(TqdColorCAD{0, 1, "Y"});
  auto C3 = TqdCADColor::CreateValue(TqdColorCAD{1, 0xFF, ""});
  auto M1 = TqdSizeMode::CreateValue(uint8_t(2));
  auto B1 = TqdSolidFill::CreateValue(false);
  struct Case {
    const TqdObject* A;
    const TqdObject* B;
    bool Equal;
  } cases[] = {
      {R.get(), W.get(), true},     // one class family, same value
      {R.get(), I2.get(), false},
      {R.get(), nullptr, false},
      {I2.get(), Idx2.get(), true},
      {Idx2.get(), I2.get(), true},
      {H1.get(), H2.get(), false},  // all 64 bits compare
      {S1.get(), S2.get(), false},  // case-sensitive
      {P1.get(), P2.get(), true},   // within 1e-9
      {P1.get(), Q1.get(), false},
      {Q1.get(), Q2.get(), false},  // 2-D points compare exactly
      {C1.get(), C2.get(), true},   // names ignored
      {C1.get(), C3.get(), false},  // no palette look-up
      {M1.get(), I2.get(), false},  // a size mode equals only a size mode
      {B1.get(), I2.get(), false},
      {B1.get(), B1.get(), true},
  };
  // IsEqual is called on A with B, so order matters; the count and index pair is checked both
  // ways.
  for (std::size_t K = 0; K < std::size(cases); ++K) EXPECT_EQ(cases[K].A->IsEqual(cases[K].B), cases[K].Equal) << K;
}

// ---------------------------------------------------------------- list objects

TEST(TqdListObject, BaseAnswers) {
  TqdListObject O;
  // Even the base returns a list, empty, rather than null.
  TqdListAutoDeleted* L = O.GetProperties();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->GetCount(), 0);
  EXPECT_EQ(O.GetChildren(), nullptr);
  EXPECT_EQ(O.GetChildKind(), 0);
  auto R = TqdRadius::CreateValue(1.0);
  EXPECT_FALSE(O.SetProperty(R.get()));
  // Equality is by identity, so a second empty object differs.
  EXPECT_TRUE(O.IsEqual(&O));
  TqdListObject Other;
  EXPECT_FALSE(O.IsEqual(&Other));
  EXPECT_EQ(O.FindPropertyByName("Radius"), nullptr);
  EXPECT_EQ(O.FindPropertyByClass(TqdRadius::StaticClassInfo()), nullptr);
}

TEST(TqdListObject, FindByNameAndClass) {
  TestLayer Layer;
  TestCircle C;
  C.Layer = &Layer;
  TqdObject* R = C.FindPropertyByName("radius");  // any case
  ASSERT_NE(R, nullptr);
  EXPECT_TRUE(R->IsClass(TqdRadius::StaticClassInfo()));
  EXPECT_EQ(ValueText(*R), "2.5");  // still readable after the search
  TqdObject* N = C.FindPropertyByName("LAYERNAME");
  ASSERT_NE(N, nullptr);
  EXPECT_TRUE(N->IsClass(TqdLayerName::StaticClassInfo()));
  EXPECT_EQ(ValueText(*N), "0");
  EXPECT_EQ(C.FindPropertyByName("Diameter"), nullptr);
  EXPECT_EQ(C.FindPropertyByClass(TqdWidth::StaticClassInfo()), nullptr);
  // By class means exactly that class, not a descendant.
  EXPECT_EQ(C.FindPropertyByClass(TqdDouble::StaticClassInfo()), nullptr);
  // FindProperty searches by its template class, here finding the point built from Center.
  TqdBasePoint* P = C.FindProperty<TqdBasePoint>();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->GetPoint().Z, 3);
  // The layer is in the list by reference.
  TqdListAutoDeleted* L = C.GetProperties();
  ASSERT_EQ(L->GetCount(), 4);
  EXPECT_EQ(L->GetItem(3), &Layer);
  // The list owns the values it created but not the borrowed layer.
  EXPECT_FALSE(L->Owns(&Layer));
  EXPECT_TRUE(L->Owns(L->GetItem(0)));
  EXPECT_EQ(L->IndexOf(&Layer), 3);
}

TEST(TqdListObject, EditCycle) {
  TestCircle C;
  {
    TDecimalSeparatorGuard Comma(',');
    TqdListAutoDeleted* L = C.GetProperties();
    TqdObject* R = nullptr;
    // The list is walked as a caller would, picking the radius by its type name.
    for (TqdObject* P : *L) {
      std::string N;
      P->GetTypeName(N);
      if (N == "Radius") R = P;
    }
    ASSERT_NE(R, nullptr);
    // Under the comma guard the radius parses "4,5", and SetProperty copies 4.5 into the field.
    ASSERT_TRUE(R->SetValueText("4,5"));
    EXPECT_TRUE(C.SetProperty(R));
  }
  EXPECT_EQ(C.Radius, 4.5);

  // A point property changes only its flagged coordinates.
  auto* P = C.FindProperty<TqdBasePoint>();
  ASSERT_NE(P, nullptr);
  // Only Y of the found point property is flagged before its text is set.
  P->Flags = TqdValidateData::FlagY;
  ASSERT_TRUE(P->SetValueText("7"));
  EXPECT_TRUE(C.SetProperty(P));
  EXPECT_EQ(C.Center.X, 1);
  EXPECT_EQ(C.Center.Y, 7);
  EXPECT_EQ(C.Center.Z, 3);

  // The cast holds because the layer name property is a TqdString, as SetProperty also assumes.
  auto* N = static_cast<TqdString*>(C.FindPropertyByName("LayerName"));
  ASSERT_TRUE(N->SetValueText("Walls"));
  EXPECT_TRUE(C.SetProperty(N));
  EXPECT_EQ(C.LayerName, "Walls");

  // A property the object does not know is refused.
  auto Other = TqdWidth::CreateValue(9.0);
  EXPECT_FALSE(C.SetProperty(Other.get()));
  EXPECT_EQ(C.Radius, 4.5);
}

TEST(TqdListObject, RepeatedGetPropertiesDoesNotGrowMemory) {
  // Live counters are taken first, so the checks are relative to whatever other tests left alive.
  const int32_t Atoms0 = GetLivePropertyObjectCount();
  const int32_t Lists0 = GetLivePropertyListCount();
  TestLayer Layer;
  {
    TestCircle C;
    C.Layer = &Layer;
    // Across 1000 calls at most the newest list and its three values stay alive, so older lists
    // and their values are freed as new ones are made.
    for (int K = 0; K < 1000; ++K) {
      C.GetProperties();
      ASSERT_NE(C.FindPropertyByName("Radius"), nullptr);
      ASSERT_NE(C.FindPropertyByClass(TqdBasePoint::StaticClassInfo()), nullptr);
      // The layer reference adds nothing to the count of live property objects.
      ASSERT_LE(GetLivePropertyObjectCount(), Atoms0 + 3) << K;
      ASSERT_LE(GetLivePropertyListCount(), Lists0 + 1) << K;
    }
    EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0 + 3);
    EXPECT_EQ(GetLivePropertyListCount(), Lists0 + 1);
  }
  // The object took its last list with it; the layer it referred to lives on.
  EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0);
  EXPECT_EQ(GetLivePropertyListCount(), Lists0);
  // The layer is still usable, and its own list is empty.
  EXPECT_EQ(Layer.GetProperties()->GetCount(), 0);
}

TEST(TqdListAutoDeleted, OwnershipAndRemoval) {
  const int32_t Atoms0 = GetLivePropertyObjectCount();
  TestLayer Layer;
  {
    TqdListAutoDeleted L;
    // Add returns the added object typed as its own class.
    TqdRadius* R = L.Add(TqdRadius::CreateValue(3.0));
    L.Add(TqdWidth::CreateValue(1.0));
    L.Add(TqdRadius::CreateValue(4.0));
    L.AddReference(&Layer);
    EXPECT_EQ(L.Add(std::unique_ptr<TqdRadius>()), nullptr);  // nothing added
    // A null reference is not added either, so the count stays 4.
    L.AddReference(nullptr);
    ASSERT_EQ(L.GetCount(), 4);
    EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0 + 3);
    // Indexes outside 0..3 throw EListError.
    EXPECT_THROW(L.GetItem(4), EListError);
    EXPECT_THROW(L.GetItem(-1), EListError);

    // Removing by class keeps the removed objects alive as long as the list.
    TqdObject::DeleteByClass(L, TqdRadius::StaticClassInfo());
    // Both radii go and the width stays, so removal matches the exact class.
    ASSERT_EQ(L.GetCount(), 2);
    EXPECT_TRUE(L[0]->IsClass(TqdWidth::StaticClassInfo()));
    EXPECT_EQ(L[1], &Layer);
    // R is still alive and owned, only no longer listed.
    EXPECT_EQ(R->Value, 3.0);
    EXPECT_TRUE(L.Owns(R));
    EXPECT_EQ(L.IndexOf(R), -1);
    L.Delete(7);  // ignored
    // Deleting the reference at index 1 frees nothing, so the live count is unchanged.
    L.Delete(1);
    EXPECT_EQ(L.GetCount(), 1);
    EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0 + 3);
  }
  // Leaving the scope frees the three owned values, the two removed radii among them.
  EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0);
  EXPECT_TRUE(Layer.IsEqual(&Layer));  // the borrowed object was not freed
}

TEST(ListWrappers, WrapWithoutOwning) {
  TFPointList Points;
  Points.Add(TFPoint{1, 2, 3});
  // CreateList wraps the given list by pointer; GetList returns that same pointer.
  auto Fit = TqdFitPoints::CreateList(&Points);
  static_assert(std::is_same_v<decltype(Fit), std::unique_ptr<TqdFitPoints>>);
  EXPECT_EQ(Fit->GetList(), &Points);
  EXPECT_EQ(TypeName(*Fit), "TqdFitPoints");
  // The fit points wrapper is a kind of TqdFPointList.
  EXPECT_TRUE(Fit->Is<TqdFPointList>());

  TqdDoubleList Knots;
  auto K = TqdKnots::CreateList(&Knots);
  EXPECT_EQ(K->GetList(), &Knots);
  EXPECT_EQ(TypeName(*K), "TqdKnots");

  int A = 0, B = 0;
  std::vector<void*> Paths{&A, &B};
  TqdBoundaryData D;
  // Before SetList the children are an empty list, not null.
  EXPECT_EQ(D.GetChildren()->size(), 0u);
  D.SetList(&Paths);
  EXPECT_EQ(D.GetList(), &Paths);
  auto Children = D.GetChildren();
  ASSERT_NE(Children, nullptr);
  // The children hold the same paths as the wrapped list.
  EXPECT_EQ(*Children, Paths);
  Children->clear();  // a copy: the wrapped list keeps its paths
  EXPECT_EQ(Paths.size(), 2u);
  EXPECT_TRUE(D.IsEqual(&D));
}

// ---------------------------------------------------------------- registries

TEST(PropertyRegistries, TypesByName) {
  // The shared registry maps type names to classes, matched in any case; list wrappers go under
  // their full names.
  TqdGlobalqdTypes& T = PropertyTypes();
  struct Case {
    const char* Name;
    const TClassInfo* Info;
  } cases[] = {
      {"radius", &TqdRadius::StaticClassInfo()},
      {"RADIUS", &TqdRadius::StaticClassInfo()},
      {"BasePoint", &TqdBasePoint::StaticClassInfo()},
      {"cadcolor", &TqdCADColor::StaticClassInfo()},
      {"index", &TqdIndex::StaticClassInfo()},
      {"handle", &TqdHandle::StaticClassInfo()},
      {"lineweight", &TqdLineWeight::StaticClassInfo()},
      {"tqdfitpoints", &TqdFitPoints::StaticClassInfo()},
      {"tqdboundarydata", &TqdBoundaryData::StaticClassInfo()},
      {"fitpoints", nullptr},
      {"sizemode", nullptr},  // not a registered property class
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(T.Find(c.Name), c.Info) << c.Name;
  // The 65 classes of this unit, each under its own name.
  EXPECT_EQ(T.GetCount(), 65);
  // A registered class can be made from its record.
  std::unique_ptr<TObject> Obj(T.Find("startangle")->Create());
  ASSERT_NE(Obj, nullptr);
  EXPECT_TRUE(Obj->IsClass(TqdStartAngle::StaticClassInfo()));

  // Registering more, as the document unit does.
  TqdGlobalqdTypes Local;
  // RegisterPropertyClass files each class under its type name, so "Line" and "hLine" are the
  // keys.
  RegisterPropertyClass(Local, TqdDXFLine::StaticClassInfo());
  RegisterPropertyClass(Local, Tqd2DLine::StaticClassInfo());
  EXPECT_EQ(Local.Find("line"), &TqdDXFLine::StaticClassInfo());
  EXPECT_EQ(Local.Find("HLINE"), &Tqd2DLine::StaticClassInfo());
  // Add refuses a name already present, matched in any case, and keeps the first class.
  EXPECT_FALSE(Local.Add("Line", TqdCADHatch::StaticClassInfo()));  // the first class stays
  EXPECT_EQ(Local.Find("line"), &TqdDXFLine::StaticClassInfo());
  EXPECT_EQ(Local.GetCount(), 2);
}

TEST(PropertyRegistries, ClassIds) {
  TqdGlobalqdObjectsInfo& Ids = PropertyClassIds();
  struct Case {
    const TClassInfo* Info;
    int Id;  // -1: none
  } cases[] = {
      {&TqdSizeMode::StaticClassInfo(), 1},     {&TqdIntWidth::StaticClassInfo(), 2},
      {&TqdIntHeight::StaticClassInfo(), 3},    {&TqdSaveRatio::StaticClassInfo(), 4},
      {&TqdPixelFormat::StaticClassInfo(), 5},  {&TqdHorDPU::StaticClassInfo(), 6},
      {&TqdVertDPU::StaticClassInfo(), 7},      {&TqdDPURatio::StaticClassInfo(), 8},
      {&TqdSpecUnitInMM::StaticClassInfo(), 9}, {&TqdSpecUnitInInch::StaticClassInfo(), 10},
      {&TqdImageIndex::StaticClassInfo(), 11},  {&TqdUsable::StaticClassInfo(), 12},
      {&TqdJpegQuality::StaticClassInfo(), 15}, {&TqdTrancparent::StaticClassInfo(), 16},
      {&TqdRadius::StaticClassInfo(), -1},      {&TqdInteger::StaticClassInfo(), -1},
  };
  for (const auto& c : cases) {
    uint8_t Id = 0;
    // GetClassId returns whether the class has an id and writes it to Id when it does.
    EXPECT_EQ(Ids.GetClassId(*c.Info, Id), c.Id >= 0) << c.Info->Name;
    if (c.Id >= 0) {
      EXPECT_EQ(Id, c.Id) << c.Info->Name;
      // The lookup by id leads back to the same class record.
      EXPECT_EQ(Ids.FindClassById(uint8_t(c.Id)), c.Info);
    }
  }
  EXPECT_EQ(Ids.FindClassById(13), nullptr);

  TqdGlobalqdObjectsInfo Local;
  // A local table keeps duplicates: Radius gets two records, so the count is 3, and lookups answer
  // the first, 3.
  Local.AddClassId(TqdRadius::StaticClassInfo(), 3);
  Local.AddClassId(TqdWidth::StaticClassInfo(), 5);
  Local.AddClassId(TqdRadius::StaticClassInfo(), 4);
  EXPECT_EQ(Local.GetCount(), 3);
  uint8_t Id = 0;
  EXPECT_TRUE(Local.GetClassId(TqdRadius::StaticClassInfo(), Id));
  EXPECT_EQ(Id, 3);  // the first record of the class
  EXPECT_TRUE(Local.GetClassId(TqdWidth::StaticClassInfo(), Id));
  EXPECT_EQ(Id, 5);
}

TEST(FreePropertyObjects, FreesAndClears) {
  const int32_t Atoms0 = GetLivePropertyObjectCount();
  // Two live objects released from their owners, plus a null entry.
  std::vector<TqdObject*> List{TqdRadius::CreateValue(1.0).release(), TqdName::CreateValue("x").release(), nullptr};
  EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0 + 2);
  // Frees each non-null entry, passes over the null one, and empties the vector.
  FreePropertyObjects(List);
  EXPECT_TRUE(List.empty());
  EXPECT_EQ(GetLivePropertyObjectCount(), Atoms0);
}
