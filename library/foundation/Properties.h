#pragma once
// Property objects: the small object model through which the document and
// every entity expose their values generically.
//
//   TqdObject          the root: type name, value text, equality.
//   TqdAtomObject      one typed value (a number, point, string, colour ...).
//                      The property's kind is its class: TqdRadius is a
//                      TqdDouble whose type name is "Radius".
//   TqdListObject      an object that lists its values as property objects
//                      (GetProperties) and may have children; every entity
//                      and the drawing document descend from it.
//
// Type names come from class names: atoms drop a leading "Tqd" ("TqdRadius"
// gives "Radius", "TqdCADColor" "CADColor"); list objects drop a leading
// "TqdDXF" or "TqdCAD" ("TqdDXFLine" gives "Line"), turn a leading "Tqd2D"
// into "h" ("Tqd2DLine" gives "hLine") and keep any other name whole
// ("TqdFitPoints"); other objects drop "TqdDXF"/"TqdCAD", else "Tqd".
//
// Lifetime of property objects (who frees what):
// - Value objects made with CreateValue are owned by the std::unique_ptr it
//   returns.  Handing one to a TqdListAutoDeleted (Add) moves the ownership
//   to the list.
// - TqdListObject::GetProperties returns a list that the object itself owns:
//   callers never free it nor its items.  The list, and every property object
//   it owns, stays valid until the next GetProperties call on the same object
//   (FindPropertyByClass and FindPropertyByName make one) or until the object
//   is destroyed, whichever comes first; then it is freed.  So an object keeps
//   at most one property list alive, and repeated calls do not grow memory.
//   A pointer found with FindPropertyByName is valid for the same time.
// - Objects added to a property list by reference (AddReference, for example
//   an entity's layer) are never freed by the list.
// - Overrides of GetProperties obtain their list from the inherited
//   GetProperties (or NewPropertyList) and add to it; they never create a list
//   of their own.  SetProperty implementations must not call GetProperties or
//   the FindProperty routines on the same object, as that frees the list the
//   property being applied may come from.
//
// Number text uses the process-wide decimal separator (GetDecimalSeparator,
// qdConsts.h), never the C locale.  Conversion errors are EConvertError
// (platform/Exception.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"
#include "platform/Exception.h"
#include "platform/Object.h"

namespace qd {

class TqdListAutoDeleted;

// Per-class "virtual constructor" of a property class: Name::CreateValue(...)
// makes a Name from the arguments its base class's constructors take.
#define QD_PROPERTY_CREATE(Name)                                  \
  template <class... TArgs>                                       \
  static std::unique_ptr<Name> CreateValue(TArgs&&... Args) {     \
    return std::make_unique<Name>(std::forward<TArgs>(Args)...);  \
  }

// Declares a property class Name that adds nothing to its base but its
// class-info record (defined in the .cpp with QD_CLASS_INFO_CREATABLE) and
// its CreateValue.
#define QD_PROPERTY_CLASS(Name, Base) \
  class Name : public Base {          \
    QD_CLASS(Name)                    \
    using Base::Base;                 \
    QD_PROPERTY_CREATE(Name)          \
  }

// ---------------------------------------------------------------- roots

class TqdObject : public TqdInterfacedObject {
  QD_CLASS(TqdObject)
  // The type name derived from the class name (see the rules above).
  virtual void GetTypeName(std::string& S) const;
  // The value as text; GetTypeName in the base.
  virtual void GetValueText(std::string& S) const;
  // Sets the value from text; False when the text was not taken.  False in
  // the base.
  virtual bool SetValueText(std::string_view Text);
  // True for the point properties.
  virtual bool HasCoordinates() const { return false; }
  virtual bool IsEqual(const TqdObject* Other) const = 0;

  // Removes from List, scanning from the end, every item whose class is
  // exactly AClass.  Nothing is freed at once: an item the list owns lives on
  // until the list goes.
  static void DeleteByClass(TqdListAutoDeleted& List, const TClassInfo& AClass);
  // The type name of a class by the rules above.
  static std::string TypeNameOfClass(const TClassInfo& Info);
};

// One value.  Every live atom is counted (GetLivePropertyObjectCount).
class TqdAtomObject : public TqdObject {
  QD_CLASS(TqdAtomObject)
  TqdAtomObject() noexcept;
  TqdAtomObject(const TqdAtomObject& Other) noexcept;
  TqdAtomObject& operator=(const TqdAtomObject&) = default;
  ~TqdAtomObject() override;
};

// A value with coordinates, and which of them it carries.
class TqdValidateData : public TqdAtomObject {
  QD_CLASS(TqdValidateData)
  static constexpr uint8_t FlagX = 1;
  static constexpr uint8_t FlagY = 2;
  static constexpr uint8_t FlagZ = 4;
  uint8_t Flags = 0;
};

// A value from a fixed set of names.
class TqdEnumObject : public TqdAtomObject {
  QD_CLASS(TqdEnumObject)
  virtual int32_t GetValueCount() const = 0;
};

// ---------------------------------------------------------------- the list of properties

// The list GetProperties returns.  It owns the objects added with Add and
// borrows those added with AddReference.  Removing an item (Delete,
// DeleteByClass) takes it out of the list's items without freeing it: an
// owned object is freed with the list, so pointers handed out earlier stay
// valid as long as the list.  Every live list is counted
// (GetLivePropertyListCount).
class TqdListAutoDeleted : public TObject {
  QD_CLASS(TqdListAutoDeleted)
  TqdListAutoDeleted() noexcept;
  TqdListAutoDeleted(const TqdListAutoDeleted&) = delete;
  TqdListAutoDeleted& operator=(const TqdListAutoDeleted&) = delete;
  ~TqdListAutoDeleted() override;

  // Appends Obj and takes ownership of it; returns it.  nullptr is not added.
  template <class T>
  T* Add(std::unique_ptr<T> Obj) {
    T* P = Obj.get();
    if (P != nullptr) AddOwned(std::unique_ptr<TqdObject>(Obj.release()));
    return P;
  }
  // Appends an object the list does not own (it must outlive the list or be
  // removed before it goes).  nullptr is not added.
  void AddReference(TqdObject* Obj);

  int32_t GetCount() const noexcept { return int32_t(FItems.size()); }
  // Raises EListError for an index outside the items.
  TqdObject* GetItem(int32_t Index) const;
  TqdObject* operator[](int32_t Index) const { return GetItem(Index); }
  // Index of Obj among the items, -1 when absent.
  int32_t IndexOf(const TqdObject* Obj) const noexcept;
  // Removes item Index (see the class comment); nothing for an index outside
  // the items.
  void Delete(int32_t Index) noexcept;
  // True when the list frees Obj when it goes.
  bool Owns(const TqdObject* Obj) const noexcept;

  std::vector<TqdObject*>::const_iterator begin() const noexcept { return FItems.begin(); }
  std::vector<TqdObject*>::const_iterator end() const noexcept { return FItems.end(); }

private:
  void AddOwned(std::unique_ptr<TqdObject> Obj);
  std::vector<TqdObject*> FItems;
  std::vector<std::unique_ptr<TqdObject>> FOwned;
};

// ---------------------------------------------------------------- list objects

class TqdListObject : public TqdObject {
  QD_CLASS(TqdListObject)
  TqdListObject();
  TqdListObject(const TqdListObject&) = delete;
  TqdListObject& operator=(const TqdListObject&) = delete;
  ~TqdListObject() override;

  // The first property of GetProperties whose class is exactly AClass, or
  // nullptr.  Valid until the next GetProperties call on this object.
  virtual TqdObject* FindPropertyByClass(const TClassInfo& AClass);
  // The first property of GetProperties whose type name equals Name without
  // regard to case, or nullptr.  Valid as above.
  virtual TqdObject* FindPropertyByName(std::string_view Name);
  // A new list of property objects holding copies of the object's current
  // values, owned by this object (see the lifetime rules above); empty in the
  // base.  Overrides call the inherited GetProperties and add to its list.
  virtual TqdListAutoDeleted* GetProperties();
  // A new list of the child objects; the caller owns the list, not the
  // items.  nullptr in the base.
  virtual std::unique_ptr<std::vector<void*>> GetChildren();
  // What GetChildren yields: 0 none in the base.
  virtual int32_t GetChildKind() const { return 0; }
  // Applies one property object back to the object; False when the property
  // is not recognised (always in the base).
  virtual bool SetProperty(TqdObject* P);
  // True only for the same object.
  bool IsEqual(const TqdObject* Other) const override { return Other == this; }

  // FindPropertyByClass for a class known at compile time.
  template <class T>
  T* FindProperty() {
    return static_cast<T*>(FindPropertyByClass(T::StaticClassInfo()));
  }

protected:
  // Makes the object's new property list, freeing the previous one.
  TqdListAutoDeleted* NewPropertyList();

private:
  std::unique_ptr<TqdListAutoDeleted> FProperties;
};

// ---------------------------------------------------------------- value classes

// A Double.  Text: the number in the general format with the process-wide
// decimal separator; reading a text that is not a number gives False.
class TqdDouble : public TqdAtomObject {
  QD_CLASS(TqdDouble)
  TqdDouble() = default;
  explicit TqdDouble(double V) noexcept : Value(V) {}
  QD_PROPERTY_CREATE(TqdDouble)
  double GetValue() const noexcept { return Value; }
  void SetValue(double V) noexcept { Value = V; }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override;
  // Other is a TqdDouble (or descendant) with exactly the same value.
  bool IsEqual(const TqdObject* Other) const override;
  double Value = 0.0;
};

// An Integer in decimal; reading a text that is not an integer raises
// EConvertError.
class TqdInteger : public TqdAtomObject {
  QD_CLASS(TqdInteger)
  TqdInteger() = default;
  explicit TqdInteger(int32_t V) noexcept : Value(V) {}
  QD_PROPERTY_CREATE(TqdInteger)
  int32_t GetValue() const noexcept { return Value; }
  void SetValue(int32_t V) noexcept { Value = V; }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override;
  bool IsEqual(const TqdObject* Other) const override;
  int32_t Value = 0;
};

// An index 0..Bound.  A new index is -1 (none) with Bound -1 (nothing valid)
// unless given.  SetValueText stores a number only within 0..Bound and
// answers whether it did; a text that is not an integer raises
// EConvertError.
class TqdIndex : public TqdInteger {
  QD_CLASS(TqdIndex)
  TqdIndex() noexcept : TqdInteger(-1) {}
  explicit TqdIndex(int32_t V) noexcept : TqdInteger(V) {}
  TqdIndex(int32_t V, int32_t ABound) noexcept : TqdInteger(V), Bound(ABound) {}
  QD_PROPERTY_CREATE(TqdIndex)
  bool SetValueText(std::string_view Text) override;
  int32_t Bound = -1;
};

// A Boolean: "True" or "False", exactly (case-sensitive) both ways.
class TqdBoolean : public TqdAtomObject {
  QD_CLASS(TqdBoolean)
  TqdBoolean() = default;
  explicit TqdBoolean(bool V) noexcept : Value(V) {}
  QD_PROPERTY_CREATE(TqdBoolean)
  bool GetValue() const noexcept { return Value; }
  void SetValue(bool V) noexcept { Value = V; }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override;
  bool IsEqual(const TqdObject* Other) const override;
  bool Value = false;
};

// A string, taken as it is; equality is case-sensitive.
class TqdString : public TqdAtomObject {
  QD_CLASS(TqdString)
  TqdString() = default;
  explicit TqdString(std::string V) : Value(std::move(V)) {}
  QD_PROPERTY_CREATE(TqdString)
  const std::string& GetValue() const noexcept { return Value; }
  void SetValue(std::string V) { Value = std::move(V); }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override;
  bool IsEqual(const TqdObject* Other) const override;
  std::string Value;
};

// A colour record; text by ColorCADToStr / StrToColorCAD (which raises
// EConvertError for a bad number); equality by IsSameColorCAD.  A new one
// is BYLAYER.
class TqdCADColor : public TqdAtomObject {
  QD_CLASS(TqdCADColor)
  TqdCADColor() : Value(DefaultColorCAD) {}
  explicit TqdCADColor(TqdColorCAD V) : Value(std::move(V)) {}
  QD_PROPERTY_CREATE(TqdCADColor)
  const TqdColorCAD& GetValue() const noexcept { return Value; }
  void SetValue(const TqdColorCAD& V) { Value = V; }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override;
  bool IsEqual(const TqdObject* Other) const override;
  TqdColorCAD Value;
};

// An unsigned 64-bit value (a handle).  Text: the low 32 bits in upper-case
// hexadecimal without leading zeros; text is not accepted back (False).
class TqdUInt64 : public TqdAtomObject {
  QD_CLASS(TqdUInt64)
  TqdUInt64() = default;
  explicit TqdUInt64(uint64_t V) noexcept : Value(V) {}
  QD_PROPERTY_CREATE(TqdUInt64)
  uint64_t GetValue() const noexcept { return Value; }
  void SetValue(uint64_t V) noexcept { Value = V; }
  void GetValueText(std::string& S) const override;
  bool SetValueText(std::string_view Text) override { (void)Text; return false; }
  bool IsEqual(const TqdObject* Other) const override;
  uint64_t Value = 0;
};

// A 3-D point of which only the flagged coordinates are set.  A point made
// from a TFPoint has all three flags.
class TqdFPoint : public TqdValidateData {
  QD_CLASS(TqdFPoint)
  TqdFPoint() = default;
  explicit TqdFPoint(const TFPoint& P) noexcept { SetPoint(P); }
  QD_PROPERTY_CREATE(TqdFPoint)
  // The coordinate; raises Exception "No set value" when its flag is clear.
  double GetX() const;
  double GetY() const;
  double GetZ() const;
  // (GetX, GetY, GetZ): raises unless all three are set.
  TFPoint GetPoint() const { return {GetX(), GetY(), GetZ()}; }
  // Stores P and sets all three flags.
  void SetPoint(const TFPoint& P) noexcept;
  // Base with each flagged coordinate replaced by this point's.
  TFPoint ApplyToPoint(const TFPoint& Base) const noexcept;
  bool HasCoordinates() const override { return true; }
  // "X, Y, Z" (raises as GetX when a coordinate is not set).
  void GetValueText(std::string& S) const override;
  // The whole text read as one number stored in every flagged coordinate;
  // True when any flag is set.  A text that is not a number raises
  // EConvertError.
  bool SetValueText(std::string_view Text) override;
  // Other is a TqdFPoint whose coordinates are within 1e-9 of these (flags
  // not compared).
  bool IsEqual(const TqdObject* Other) const override;
  double X = 0.0, Y = 0.0, Z = 0.0;
};

// A 2-D point; the flags X and Y as for TqdFPoint.
class TqdF2DPoint : public TqdValidateData {
  QD_CLASS(TqdF2DPoint)
  TqdF2DPoint() = default;
  explicit TqdF2DPoint(const TF2DPoint& P) noexcept { SetPoint(P); }
  QD_PROPERTY_CREATE(TqdF2DPoint)
  TF2DPoint GetPoint() const noexcept { return {X, Y}; }
  // Stores P and sets the flags X and Y.
  void SetPoint(const TF2DPoint& P) noexcept;
  bool HasCoordinates() const override { return true; }
  // "X, Y".
  void GetValueText(std::string& S) const override;
  // The whole text read as one number stored in X and/or Y as flagged; True
  // when either flag is set.  A text that is not a number raises
  // EConvertError.
  bool SetValueText(std::string_view Text) override;
  // Other is a TqdF2DPoint with exactly the same coordinates.
  bool IsEqual(const TqdObject* Other) const override;
  double X = 0.0, Y = 0.0;
};

// The size mode of the image-export settings: 0 Actual, 1 Maximum, 2 Custom,
// 3 Same (SizeModeNames).
class TqdSizeMode : public TqdEnumObject {
  QD_CLASS(TqdSizeMode)
  TqdSizeMode() = default;
  explicit TqdSizeMode(uint8_t V) noexcept : Value(V) {}
  QD_PROPERTY_CREATE(TqdSizeMode)
  uint8_t GetValue() const noexcept { return Value; }
  void SetValue(uint8_t B) noexcept { Value = B; }
  int32_t GetValueCount() const override { return 4; }
  // The name of the mode; a value outside 0..3 gives its number.
  void GetValueText(std::string& S) const override;
  // The name compared without regard to case; False when none matches.
  bool SetValueText(std::string_view Text) override;
  // Other is a TqdSizeMode with the same value.
  bool IsEqual(const TqdObject* Other) const override;
  uint8_t Value = 0;
};

// ---------------------------------------------------------------- property classes

// Points.
QD_PROPERTY_CLASS(TqdBasePoint, TqdFPoint);
QD_PROPERTY_CLASS(TqdElevation, TqdFPoint);
QD_PROPERTY_CLASS(TqdExtrusion, TqdFPoint);
QD_PROPERTY_CLASS(TqdOffset, TqdFPoint);
QD_PROPERTY_CLASS(TqdPoint1, TqdFPoint);
QD_PROPERTY_CLASS(TqdPoint2, TqdFPoint);
QD_PROPERTY_CLASS(TqdPoint3, TqdFPoint);
QD_PROPERTY_CLASS(TqdRadPt, TqdFPoint);
QD_PROPERTY_CLASS(TqdScale, TqdFPoint);
QD_PROPERTY_CLASS(TqdStart, TqdFPoint);
QD_PROPERTY_CLASS(TqdStartTangentVector, TqdFPoint);
QD_PROPERTY_CLASS(TqdEndTangentVector, TqdFPoint);
// 2-D points.
QD_PROPERTY_CLASS(TqdCenterPoint, TqdF2DPoint);
QD_PROPERTY_CLASS(TqdMajorPoint, TqdF2DPoint);
QD_PROPERTY_CLASS(TqdStartPoint, TqdF2DPoint);
QD_PROPERTY_CLASS(TqdEndPoint, TqdF2DPoint);
// Numbers.
QD_PROPERTY_CLASS(TqdAngle, TqdDouble);
QD_PROPERTY_CLASS(TqdArea, TqdDouble);
QD_PROPERTY_CLASS(TqdArrowSize, TqdDouble);
QD_PROPERTY_CLASS(TqdBulge, TqdDouble);
QD_PROPERTY_CLASS(TqdCircleLength, TqdDouble);
QD_PROPERTY_CLASS(TqdColSpacing, TqdDouble);
QD_PROPERTY_CLASS(TqdDimScaleOverall, TqdDouble);
QD_PROPERTY_CLASS(TqdEndAngle, TqdDouble);
QD_PROPERTY_CLASS(TqdEndParam, TqdDouble);
QD_PROPERTY_CLASS(TqdEndWidth, TqdDouble);
QD_PROPERTY_CLASS(TqdHeight, TqdDouble);
QD_PROPERTY_CLASS(TqdLength, TqdDouble);
QD_PROPERTY_CLASS(TqdLineTypeScale, TqdDouble);
QD_PROPERTY_CLASS(TqdLineWeight, TqdDouble);
QD_PROPERTY_CLASS(TqdObliquing, TqdDouble);
QD_PROPERTY_CLASS(TqdPatternScale, TqdDouble);
QD_PROPERTY_CLASS(TqdRadius, TqdDouble);
QD_PROPERTY_CLASS(TqdRatio, TqdDouble);
QD_PROPERTY_CLASS(TqdRotation, TqdDouble);
QD_PROPERTY_CLASS(TqdRowSpacing, TqdDouble);
QD_PROPERTY_CLASS(TqdSpecUnitInInch, TqdDouble);
QD_PROPERTY_CLASS(TqdSpecUnitInMM, TqdDouble);
QD_PROPERTY_CLASS(TqdStartAngle, TqdDouble);
QD_PROPERTY_CLASS(TqdStartParam, TqdDouble);
QD_PROPERTY_CLASS(TqdStartWidth, TqdDouble);
QD_PROPERTY_CLASS(TqdTurnHeight, TqdDouble);
QD_PROPERTY_CLASS(TqdTurns, TqdDouble);
QD_PROPERTY_CLASS(TqdWidth, TqdDouble);
// Integers.
QD_PROPERTY_CLASS(TqdArrowType, TqdInteger);
QD_PROPERTY_CLASS(TqdColumnCount, TqdInteger);
QD_PROPERTY_CLASS(TqdCount, TqdInteger);
QD_PROPERTY_CLASS(TqdDegree, TqdInteger);
QD_PROPERTY_CLASS(TqdFlags, TqdInteger);
QD_PROPERTY_CLASS(TqdHorDPU, TqdInteger);
QD_PROPERTY_CLASS(TqdImageIndex, TqdInteger);
QD_PROPERTY_CLASS(TqdIntHeight, TqdInteger);
QD_PROPERTY_CLASS(TqdIntWidth, TqdInteger);
QD_PROPERTY_CLASS(TqdJpegQuality, TqdInteger);
QD_PROPERTY_CLASS(TqdJustification, TqdInteger);
QD_PROPERTY_CLASS(TqdPixelFormat, TqdInteger);
QD_PROPERTY_CLASS(TqdRowCount, TqdInteger);
QD_PROPERTY_CLASS(TqdVertDPU, TqdInteger);
// Flags.
QD_PROPERTY_CLASS(TqdClockwise, TqdBoolean);
QD_PROPERTY_CLASS(TqdDPURatio, TqdBoolean);
QD_PROPERTY_CLASS(TqdLayerLocked, TqdBoolean);
QD_PROPERTY_CLASS(TqdLayerVisible, TqdBoolean);
QD_PROPERTY_CLASS(TqdSaveRatio, TqdBoolean);
QD_PROPERTY_CLASS(TqdSolidFill, TqdBoolean);
QD_PROPERTY_CLASS(TqdTrancparent, TqdBoolean);
QD_PROPERTY_CLASS(TqdUsable, TqdBoolean);
// Texts.
QD_PROPERTY_CLASS(TqdBlockName, TqdString);
QD_PROPERTY_CLASS(TqdFileName, TqdString);
QD_PROPERTY_CLASS(TqdHatchName, TqdString);
QD_PROPERTY_CLASS(TqdLayerName, TqdString);
QD_PROPERTY_CLASS(TqdName, TqdString);
QD_PROPERTY_CLASS(TqdTag, TqdString);
QD_PROPERTY_CLASS(TqdTextValue, TqdString);
QD_PROPERTY_CLASS(TqdValue, TqdString);
// Handles.
QD_PROPERTY_CLASS(TqdHandle, TqdUInt64);

// ---------------------------------------------------------------- list wrappers

// Each wraps a list it does not own; its type name is its whole class name.

class TqdFPointList : public TqdListObject {
  QD_CLASS(TqdFPointList)
  TqdFPointList() = default;
  explicit TqdFPointList(TFPointList* L) noexcept : FList(L) {}
  static std::unique_ptr<TqdFPointList> CreateList(TFPointList* L) { return std::make_unique<TqdFPointList>(L); }
  TFPointList* GetList() const noexcept { return FList; }

private:
  TFPointList* FList = nullptr;
};

class TqdSingleValueList : public TqdListObject {
  QD_CLASS(TqdSingleValueList)
  TqdSingleValueList() = default;
  explicit TqdSingleValueList(TqdBaseList* L) noexcept : FList(L) {}
  static std::unique_ptr<TqdSingleValueList> CreateList(TqdBaseList* L) {
    return std::make_unique<TqdSingleValueList>(L);
  }
  TqdBaseList* GetList() const noexcept { return FList; }

private:
  TqdBaseList* FList = nullptr;
};

// Wraps the list of hatch boundary paths of a curve polygon.
class TqdBoundaryData : public TqdListObject {
  QD_CLASS(TqdBoundaryData)
  TqdBoundaryData() = default;
  explicit TqdBoundaryData(std::vector<void*>* L) noexcept : FList(L) {}
  void SetList(std::vector<void*>* L) noexcept { FList = L; }
  std::vector<void*>* GetList() const noexcept { return FList; }
  // A new list holding a copy of the wrapped list's pointers (empty when no
  // list is wrapped).
  std::unique_ptr<std::vector<void*>> GetChildren() override;

private:
  std::vector<void*>* FList = nullptr;
};

#define QD_PROPERTY_LIST_CLASS(Name, Base, ListType)                                    \
  class Name : public Base {                                                            \
    QD_CLASS(Name)                                                                      \
    using Base::Base;                                                                   \
    static std::unique_ptr<Name> CreateList(ListType* L) { return std::make_unique<Name>(L); } \
  }

QD_PROPERTY_LIST_CLASS(TqdFitPoints, TqdFPointList, TFPointList);
QD_PROPERTY_LIST_CLASS(TqdControlPoints, TqdFPointList, TFPointList);
QD_PROPERTY_LIST_CLASS(TqdKnots, TqdSingleValueList, TqdBaseList);
QD_PROPERTY_LIST_CLASS(TqdWeights, TqdSingleValueList, TqdBaseList);

// ---------------------------------------------------------------- registries

// Property classes by the lower-case type name of the class.
class TqdGlobalqdTypes {
public:
  // Adds Info under TypeName (compared without regard to ASCII case); a name
  // already present keeps its first class, and the result is then False.
  bool Add(std::string_view TypeName, const TClassInfo& Info);
  // The class registered under TypeName (any case), or nullptr.
  const TClassInfo* Find(std::string_view TypeName) const;
  int32_t GetCount() const noexcept { return int32_t(FItems.size()); }

private:
  struct TItem {
    std::string Key;
    const TClassInfo* Info;
  };
  std::vector<TItem> FItems;  // sorted by Key
};

// Adds AClass to Types under the lower-case type name of the class.
void RegisterPropertyClass(TqdGlobalqdTypes& Types, const TClassInfo& AClass);

// The process-wide registry of property classes, holding this unit's classes
// from its first use; the document unit registers more.
TqdGlobalqdTypes& PropertyTypes();

// Identifiers of classes: {class, Id} records ordered by the class record's
// address; several records for one class are kept.
class TqdGlobalqdObjectsInfo {
public:
  void AddClassId(const TClassInfo& AClass, uint8_t Id);
  // The Id of the first record of AClass; False when there is none.
  bool GetClassId(const TClassInfo& AClass, uint8_t& Id) const noexcept;
  // The class of the first record with Id (in class order), or nullptr.
  const TClassInfo* FindClassById(uint8_t Id) const noexcept;
  int32_t GetCount() const noexcept { return int32_t(FItems.size()); }

private:
  struct TItem {
    const TClassInfo* Info;
    uint8_t Id;
  };
  std::vector<TItem> FItems;
};

// The process-wide ids of the image-export settings: TqdSizeMode 1,
// TqdIntWidth 2, TqdIntHeight 3, TqdSaveRatio 4, TqdPixelFormat 5,
// TqdHorDPU 6, TqdVertDPU 7, TqdDPURatio 8, TqdSpecUnitInMM 9,
// TqdSpecUnitInInch 10, TqdImageIndex 11, TqdUsable 12, TqdJpegQuality 15,
// TqdTrancparent 16.
TqdGlobalqdObjectsInfo& PropertyClassIds();

// ---------------------------------------------------------------- helpers

// Frees every object of List, last to first, and clears it.
void FreePropertyObjects(std::vector<TqdObject*>& List);

// The number of value objects (TqdAtomObject) and of property lists
// (TqdListAutoDeleted) alive now.
int32_t GetLivePropertyObjectCount() noexcept;
int32_t GetLivePropertyListCount() noexcept;

}  // namespace qd
