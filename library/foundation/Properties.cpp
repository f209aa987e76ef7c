/*
 * Implements property objects: typed values (floating-point and integer numbers, Booleans,
 * strings, CAD colours, handles, 3D and 2D points, a size mode) that turn into text and parse text
 * back with the process-wide decimal separator. TqdListAutoDeleted keeps an ordered list of object
 * pointers, owning some of the objects and only referring to others. TqdListObject finds
 * properties by class or type name through GetProperties, which in this class replaces the
 * previous list with a new empty one on each call. Two lazily built registries map lower-cased
 * type names to class records and class records to one-byte ids. File-level counters track how
 * many atoms and lists are alive.
 */
#include "foundation/Properties.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_strings.h"
#include "platform/Exception.h"  // EConvertError

namespace qd {

namespace {

// Raised by both TqdAtomObject constructors, including the copy constructor, and lowered by its
// destructor, so every destroyed atom was counted once; read by GetLivePropertyObjectCount.
int32_t GLiveAtoms = 0;
// Raised by the TqdListAutoDeleted constructor and lowered at the end of its destructor; read by
// GetLivePropertyListCount.
int32_t GLiveLists = 0;

// A Prefix longer than S gives false; an empty Prefix always gives true.
bool StartsWith(std::string_view S, std::string_view Prefix) noexcept {
  return S.size() >= Prefix.size() && S.substr(0, Prefix.size()) == Prefix;
}

// Only 'A' to 'Z' change, so bytes of UTF-8 sequences pass through unchanged; used to build
// case-insensitive keys for the type registry and for size mode names.
std::string LowerAscii(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return R;
}

bool IsBlank(char C) noexcept { return C == ' ' || C == '\t'; }

// Text to a Double with the process-wide decimal separator: blanks around
// the number are allowed, nothing else.  False for an empty text, for a
// "." while another separator is in force, and for anything that does not
// read as a finite number.
bool TryTextToFloat(std::string_view Text, double& V) {
  // Trims spaces and tabs from both ends by moving A forward and B back. Example: " 1,5 " with
  // separator ',' becomes "1,5", then "1.5", then 1.5.
  std::size_t A = 0, B = Text.size();
  while (A < B && IsBlank(Text[A])) ++A;
  while (B > A && IsBlank(Text[B - 1])) --B;
  // Text that is empty or entirely blank is rejected here.
  if (A == B) return false;
  std::string S(Text.substr(A, B - A));
  const char Sep = GetDecimalSeparator();
  // With a separator other than '.', a '.' is not a separator in the input, so "1.5" is rejected
  // under ','; the separator is then swapped for '.' because ValFloatDot reads only dots.
  if (Sep != '.') {
    if (S.find('.') != std::string::npos) return false;
    std::replace(S.begin(), S.end(), Sep, '.');
  }
  // A non-zero Code from ValFloatDot counts as a failed read; infinity and NaN are rejected as
  // well.
  int32_t Code = 0;
  const double R = ValFloatDot(S, Code);
  if (Code != 0 || !std::isfinite(R)) return false;
  // V is written only on success, so a caller's old value survives bad text
  // (TqdDouble::SetValueText depends on this).
  V = R;
  return true;
}

double TextToFloat(std::string_view Text) {
  double V = 0.0;
  // The throwing form used by the point setters; the message quotes the text exactly as it was
  // passed in.
  if (!TryTextToFloat(Text, V)) throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
  return V;
}

// Writes with the same process-wide separator that TryTextToFloat expects when it reads.
std::string FloatText(double V) {
  std::string S;
  FloatToStrSep(GetDecimalSeparator(), S, V);
  return S;
}

// Raised by the TqdFPoint coordinate getters when that coordinate's flag is clear.
[[noreturn]] void NoSetValue() { throw Exception("No set value"); }

}  // namespace

// ---------------------------------------------------------------- class-info records

QD_CLASS_INFO(TqdObject, TqdInterfacedObject)
QD_CLASS_INFO(TqdAtomObject, TqdObject)
QD_CLASS_INFO(TqdValidateData, TqdAtomObject)
QD_CLASS_INFO(TqdEnumObject, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdListAutoDeleted, TObject)
QD_CLASS_INFO_CREATABLE(TqdListObject, TqdObject)

QD_CLASS_INFO_CREATABLE(TqdDouble, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdInteger, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdIndex, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdBoolean, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdString, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdCADColor, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdUInt64, TqdAtomObject)
QD_CLASS_INFO_CREATABLE(TqdFPoint, TqdValidateData)
QD_CLASS_INFO_CREATABLE(TqdF2DPoint, TqdValidateData)
QD_CLASS_INFO_CREATABLE(TqdSizeMode, TqdEnumObject)

QD_CLASS_INFO_CREATABLE(TqdBasePoint, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdElevation, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdExtrusion, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdOffset, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdPoint1, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdPoint2, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdPoint3, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdRadPt, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdScale, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdStart, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdStartTangentVector, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdEndTangentVector, TqdFPoint)
QD_CLASS_INFO_CREATABLE(TqdCenterPoint, TqdF2DPoint)
QD_CLASS_INFO_CREATABLE(TqdMajorPoint, TqdF2DPoint)
QD_CLASS_INFO_CREATABLE(TqdStartPoint, TqdF2DPoint)
QD_CLASS_INFO_CREATABLE(TqdEndPoint, TqdF2DPoint)
QD_CLASS_INFO_CREATABLE(TqdAngle, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdArea, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdArrowSize, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdBulge, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdCircleLength, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdColSpacing, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdDimScaleOverall, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdEndAngle, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdEndParam, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdEndWidth, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdHeight, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdLength, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdLineTypeScale, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdLineWeight, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdObliquing, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdPatternScale, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdRadius, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdRatio, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdRotation, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdRowSpacing, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdSpecUnitInInch, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdSpecUnitInMM, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdStartAngle, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdStartParam, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdStartWidth, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdTurnHeight, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdTurns, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdWidth, TqdDouble)
QD_CLASS_INFO_CREATABLE(TqdArrowType, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdColumnCount, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdCount, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdDegree, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdFlags, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdHorDPU, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdImageIndex, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdIntHeight, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdIntWidth, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdJpegQuality, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdJustification, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdPixelFormat, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdRowCount, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdVertDPU, TqdInteger)
QD_CLASS_INFO_CREATABLE(TqdClockwise, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdDPURatio, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdLayerLocked, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdLayerVisible, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdSaveRatio, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdSolidFill, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdTrancparent, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdUsable, TqdBoolean)
QD_CLASS_INFO_CREATABLE(TqdBlockName, TqdString)
QD_CLASS_INFO_CREATABLE(TqdFileName, TqdString)
QD_CLASS_INFO_CREATABLE(TqdHatchName, TqdString)
QD_CLASS_INFO_CREATABLE(TqdLayerName, TqdString)
QD_CLASS_INFO_CREATABLE(TqdName, TqdString)
QD_CLASS_INFO_CREATABLE(TqdTag, TqdString)
QD_CLASS_INFO_CREATABLE(TqdTextValue, TqdString)
QD_CLASS_INFO_CREATABLE(TqdValue, TqdString)
QD_CLASS_INFO_CREATABLE(TqdHandle, TqdUInt64)

QD_CLASS_INFO_CREATABLE(TqdFPointList, TqdListObject)
QD_CLASS_INFO_CREATABLE(TqdFitPoints, TqdFPointList)
QD_CLASS_INFO_CREATABLE(TqdControlPoints, TqdFPointList)
QD_CLASS_INFO_CREATABLE(TqdSingleValueList, TqdListObject)
QD_CLASS_INFO_CREATABLE(TqdKnots, TqdSingleValueList)
QD_CLASS_INFO_CREATABLE(TqdWeights, TqdSingleValueList)
QD_CLASS_INFO_CREATABLE(TqdBoundaryData, TqdListObject)

// ---------------------------------------------------------------- TqdObject

std::string TqdObject::TypeNameOfClass(const TClassInfo& Info) {
  // The list branch is checked first, then the atom branch. Examples: a list "TqdCADX" gives "X",
  // a list "Tqd2DX" gives "hX", and a list such as TqdFitPoints keeps its whole name
  // "TqdFitPoints". Atoms lose only "Tqd", so the atom TqdCADColor gives "CADColor" rather than
  // "Color".
  const std::string_view Name = Info.Name;
  if (Info.InheritsFrom(TqdListObject::StaticClassInfo())) {
    if (StartsWith(Name, "TqdDXF") || StartsWith(Name, "TqdCAD")) return std::string(Name.substr(6));
    if (StartsWith(Name, "Tqd2D")) return "h" + std::string(Name.substr(5));
    return std::string(Name);
  }
  if (Info.InheritsFrom(TqdAtomObject::StaticClassInfo()))
    return std::string(StartsWith(Name, "Tqd") ? Name.substr(3) : Name);
  // Only classes that are neither lists nor atoms get here; the DXF/CAD prefix is stripped before
  // the shorter "Tqd" rule.
  if (StartsWith(Name, "TqdDXF") || StartsWith(Name, "TqdCAD")) return std::string(Name.substr(6));
  if (StartsWith(Name, "Tqd")) return std::string(Name.substr(3));
  return std::string(Name);
}

// Uses the object's dynamic class record, so a subclass gets its own name without overriding this.
void TqdObject::GetTypeName(std::string& S) const { S = TypeNameOfClass(GetClassInfo()); }

// The default value text is the type name; value classes override it.
void TqdObject::GetValueText(std::string& S) const { GetTypeName(S); }

// By default all text is refused and nothing changes.
bool TqdObject::SetValueText(std::string_view Text) {
  (void)Text;
  return false;
}

// Walks from the end so that removing an entry does not shift the indexes still to be visited.
// List.Delete drops only the pointer, so an owned object stays alive until the list is destroyed.
void TqdObject::DeleteByClass(TqdListAutoDeleted& List, const TClassInfo& AClass) {
  for (int32_t I = List.GetCount() - 1; I >= 0; --I)
    if (List.GetItem(I)->IsClass(AClass)) List.Delete(I);
}

// ---------------------------------------------------------------- TqdAtomObject

TqdAtomObject::TqdAtomObject() noexcept { ++GLiveAtoms; }
// Copies count as well, so the decrement in the destructor always has a matching increment.
TqdAtomObject::TqdAtomObject(const TqdAtomObject& Other) noexcept : TqdObject(Other) { ++GLiveAtoms; }
TqdAtomObject::~TqdAtomObject() { --GLiveAtoms; }

// ---------------------------------------------------------------- TqdListAutoDeleted

TqdListAutoDeleted::TqdListAutoDeleted() noexcept { ++GLiveLists; }

TqdListAutoDeleted::~TqdListAutoDeleted() {
  // The items go first, so that no item pointer outlives its object; owned
  // objects are freed last to first.
  FItems.clear();
  while (!FOwned.empty()) FOwned.pop_back();
  --GLiveLists;
}

// An owned object sits in FOwned, which holds it, and in FItems, which gives its position among
// the referenced objects.
void TqdListAutoDeleted::AddOwned(std::unique_ptr<TqdObject> Obj) {
  FItems.reserve(FItems.size() + 1);  // nothing can fail after the object is owned
  FOwned.push_back(std::move(Obj));
  FItems.push_back(FOwned.back().get());
}

// A nullptr is ignored. References are not owned, and the same pointer may be added more than
// once.
void TqdListAutoDeleted::AddReference(TqdObject* Obj) {
  if (Obj != nullptr) FItems.push_back(Obj);
}

// Out-of-range indexes throw EListError here, whereas Delete ignores them.
TqdObject* TqdListAutoDeleted::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EListError("Property list index out of bounds (" + std::to_string(Index) + ")");
  return FItems[std::size_t(Index)];
}

// Compares pointers only and gives the first matching position, or -1.
int32_t TqdListAutoDeleted::IndexOf(const TqdObject* Obj) const noexcept {
  for (std::size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I] == Obj) return int32_t(I);
  return -1;
}

// Removes the pointer only; an owned object is released with the list, and Owns still reports it.
void TqdListAutoDeleted::Delete(int32_t Index) noexcept {
  if (Index < 0 || Index >= GetCount()) return;
  FItems.erase(FItems.begin() + Index);
}

// Searches FOwned, not FItems, so the answer is unaffected by Delete.
bool TqdListAutoDeleted::Owns(const TqdObject* Obj) const noexcept {
  if (Obj == nullptr) return false;
  for (const auto& P : FOwned)
    if (P.get() == Obj) return true;
  return false;
}

// ---------------------------------------------------------------- TqdListObject

TqdListObject::TqdListObject() = default;
TqdListObject::~TqdListObject() = default;

// The new list is built before the old one is replaced, so if construction throws, the old list
// stays.
TqdListAutoDeleted* TqdListObject::NewPropertyList() {
  auto L = std::make_unique<TqdListAutoDeleted>();
  FProperties = std::move(L);  // frees the previous list and its objects
  return FProperties.get();
}

// Each call yields a fresh, empty list and frees the one returned before.
TqdListAutoDeleted* TqdListObject::GetProperties() { return NewPropertyList(); }

// GetProperties replaces the list on every call, so a pointer found here stays valid only until
// the next call that reaches GetProperties on this object.
TqdObject* TqdListObject::FindPropertyByClass(const TClassInfo& AClass) {
  TqdListAutoDeleted* L = GetProperties();
  if (L == nullptr) return nullptr;
  for (TqdObject* P : *L)
    if (P != nullptr && P->IsClass(AClass)) return P;
  return nullptr;
}

// One TypeName buffer is reused for every item; null entries are skipped, and the first item whose
// type name matches through CompareStrings is returned.
TqdObject* TqdListObject::FindPropertyByName(std::string_view Name) {
  TqdListAutoDeleted* L = GetProperties();
  if (L == nullptr) return nullptr;
  std::string TypeName;
  for (TqdObject* P : *L) {
    if (P == nullptr) continue;
    P->GetTypeName(TypeName);
    if (CompareStrings(TypeName, Name, false) == 0) return P;
  }
  return nullptr;
}

// Here there are no children, given as nullptr rather than an empty vector.
std::unique_ptr<std::vector<void*>> TqdListObject::GetChildren() { return nullptr; }

// Here no property is accepted.
bool TqdListObject::SetProperty(TqdObject* P) {
  (void)P;
  return false;
}

// ---------------------------------------------------------------- numbers

void TqdDouble::GetValueText(std::string& S) const { S = FloatText(Value); }

// Returns false and leaves Value as it was for text that does not read as a finite number.
bool TqdDouble::SetValueText(std::string_view Text) { return TryTextToFloat(Text, Value); }

// An exact comparison, unlike TqdFPoint, which allows a tolerance.
bool TqdDouble::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdDouble>() && static_cast<const TqdDouble*>(Other)->Value == Value;
}

void TqdInteger::GetValueText(std::string& S) const { S = std::to_string(Value); }

// Reports success as soon as TextToInt returns, whatever the text was.
bool TqdInteger::SetValueText(std::string_view Text) {
  Value = TextToInt(Text);
  return true;
}

bool TqdInteger::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdInteger>() && static_cast<const TqdInteger*>(Other)->Value == Value;
}

// Accepts 0 to Bound inclusive. With Bound 3, "3" is stored and "4" or "-1" gives false with Value
// unchanged.
bool TqdIndex::SetValueText(std::string_view Text) {
  const int32_t N = TextToInt(Text);
  if (N < 0 || N > Bound) return false;
  Value = N;
  return true;
}

// ---------------------------------------------------------------- Boolean, string, colour, handle

void TqdBoolean::GetValueText(std::string& S) const { S = Value ? "True" : "False"; }

// Only the exact, case-sensitive texts that GetValueText writes are accepted; "true" gives false
// and leaves Value as it was.
bool TqdBoolean::SetValueText(std::string_view Text) {
  if (Text == "True") {
    Value = true;
    return true;
  }
  if (Text == "False") {
    Value = false;
    return true;
  }
  return false;
}

bool TqdBoolean::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdBoolean>() && static_cast<const TqdBoolean*>(Other)->Value == Value;
}

void TqdString::GetValueText(std::string& S) const { S = Value; }

bool TqdString::SetValueText(std::string_view Text) {
  Value = std::string(Text);
  return true;
}

bool TqdString::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdString>() && static_cast<const TqdString*>(Other)->Value == Value;
}

void TqdCADColor::GetValueText(std::string& S) const { S = ColorCADToStr(Value); }

// Always reports success, whatever StrToColorCAD makes of the text.
bool TqdCADColor::SetValueText(std::string_view Text) {
  StrToColorCAD(Text, Value);
  return true;
}

// Colours are compared through IsSameColorCAD, not by field equality.
bool TqdCADColor::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdCADColor>() &&
         IsSameColorCAD(static_cast<const TqdCADColor*>(Other)->Value, Value);
}

// Writes the low 32 bits as uppercase hex without leading zeros. Eight hex digits cover 32 bits,
// which fits Buf. Example: 0x1000000FF gives "FF", and the do-while makes 0 give "0".
void TqdUInt64::GetValueText(std::string& S) const {
  static constexpr char Digits[] = "0123456789ABCDEF";
  uint32_t V = uint32_t(Value);  // the low 32 bits
  char Buf[8];
  int N = 0;
  do {
    Buf[N++] = Digits[V & 15u];
    V >>= 4;
  } while (V != 0);
  S.clear();
  while (N > 0) S.push_back(Buf[--N]);
}

bool TqdUInt64::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdUInt64>() && static_cast<const TqdUInt64*>(Other)->Value == Value;
}

// ---------------------------------------------------------------- points

double TqdFPoint::GetX() const {
  // Each getter throws "No set value" when that coordinate's flag is clear.
  if ((Flags & FlagX) == 0) NoSetValue();
  return X;
}

double TqdFPoint::GetY() const {
  if ((Flags & FlagY) == 0) NoSetValue();
  return Y;
}

double TqdFPoint::GetZ() const {
  if ((Flags & FlagZ) == 0) NoSetValue();
  return Z;
}

// Sets all three flags, so the getters and ApplyToPoint use every coordinate.
void TqdFPoint::SetPoint(const TFPoint& P) noexcept {
  X = P.X;
  Y = P.Y;
  Z = P.Z;
  Flags = FlagX | FlagY | FlagZ;
}

// Only flagged coordinates override Base. With only FlagX set and X = 5, Base (1, 2, 3) gives (5,
// 2, 3).
TFPoint TqdFPoint::ApplyToPoint(const TFPoint& Base) const noexcept {
  TFPoint R = Base;
  if ((Flags & FlagX) != 0) R.X = X;
  if ((Flags & FlagY) != 0) R.Y = Y;
  if ((Flags & FlagZ) != 0) R.Z = Z;
  return R;
}

// Goes through the getters, so it throws when any of the three flags is clear.
void TqdFPoint::GetValueText(std::string& S) const {
  S = FloatText(GetX()) + ", " + FloatText(GetY()) + ", " + FloatText(GetZ());
}

// One number is parsed and written into every flagged coordinate: with FlagY|FlagZ, "2.5" sets Y
// and Z to 2.5. Unreadable text throws before any coordinate changes; false means no flag was set.
bool TqdFPoint::SetValueText(std::string_view Text) {
  const double V = TextToFloat(Text);
  if ((Flags & FlagX) != 0) X = V;
  if ((Flags & FlagY) != 0) Y = V;
  if ((Flags & FlagZ) != 0) Z = V;
  return (Flags & (FlagX | FlagY | FlagZ)) != 0;
}

// Compares the stored X, Y and Z whatever the flags, within a tolerance of 1e-9.
bool TqdFPoint::IsEqual(const TqdObject* Other) const {
  if (Other == nullptr || !Other->Is<TqdFPoint>()) return false;
  const auto* O = static_cast<const TqdFPoint*>(Other);
  return IsEqualFPoint(TFPoint{X, Y, Z}, TFPoint{O->X, O->Y, O->Z}, 1e-9);
}

void TqdF2DPoint::SetPoint(const TF2DPoint& P) noexcept {
  X = P.X;
  Y = P.Y;
  Flags = FlagX | FlagY;
}

// Unlike the 3D point, this reads the fields directly and ignores the flags.
void TqdF2DPoint::GetValueText(std::string& S) const { S = FloatText(X) + ", " + FloatText(Y); }

bool TqdF2DPoint::SetValueText(std::string_view Text) {
  const double V = TextToFloat(Text);
  if ((Flags & FlagX) != 0) X = V;
  if ((Flags & FlagY) != 0) Y = V;
  return (Flags & (FlagX | FlagY)) != 0;
}

// An exact comparison of both coordinates, with no tolerance.
bool TqdF2DPoint::IsEqual(const TqdObject* Other) const {
  if (Other == nullptr || !Other->Is<TqdF2DPoint>()) return false;
  const auto* O = static_cast<const TqdF2DPoint*>(Other);
  return O->X == X && O->Y == Y;
}

// ---------------------------------------------------------------- size mode

void TqdSizeMode::GetValueText(std::string& S) const {
  // Value indexes SizeModeNames; an out-of-range value prints as its number.
  if (Value < SizeModeNames.size())
    S = std::string(SizeModeNames[Value]);
  else
    S = std::to_string(int32_t(Value));
}

// Matches names case-insensitively for ASCII and stores the name's index. The number printed for
// an out-of-range value is not accepted back.
bool TqdSizeMode::SetValueText(std::string_view Text) {
  for (std::size_t I = 0; I < SizeModeNames.size(); ++I)
    if (LowerAscii(SizeModeNames[I]) == LowerAscii(Text)) {
      Value = uint8_t(I);
      return true;
    }
  return false;
}

bool TqdSizeMode::IsEqual(const TqdObject* Other) const {
  return Other != nullptr && Other->Is<TqdSizeMode>() && static_cast<const TqdSizeMode*>(Other)->Value == Value;
}

// ---------------------------------------------------------------- list wrappers

std::unique_ptr<std::vector<void*>> TqdBoundaryData::GetChildren() {
  // Returns a new vector holding copies of the pointers in FList, or an empty vector when FList is
  // nullptr.
  auto L = std::make_unique<std::vector<void*>>();
  if (FList != nullptr) *L = *FList;
  return L;
}

// ---------------------------------------------------------------- registries

bool TqdGlobalqdTypes::Add(std::string_view TypeName, const TClassInfo& Info) {
  // FItems stays sorted by lower-cased key so that Add and Find can both use lower_bound. A key
  // that differs only in case, such as "radius" against "Radius", is a duplicate: false is
  // returned and the first class is kept.
  std::string Key = LowerAscii(TypeName);
  const auto It = std::lower_bound(FItems.begin(), FItems.end(), Key,
                                   [](const TItem& A, const std::string& K) { return A.Key < K; });
  if (It != FItems.end() && It->Key == Key) return false;
  FItems.insert(It, TItem{std::move(Key), &Info});
  return true;
}

const TClassInfo* TqdGlobalqdTypes::Find(std::string_view TypeName) const {
  // Lowers the name the same way as Add, so lookups ignore ASCII case.
  const std::string Key = LowerAscii(TypeName);
  const auto It = std::lower_bound(FItems.begin(), FItems.end(), Key,
                                   [](const TItem& A, const std::string& K) { return A.Key < K; });
  return (It != FItems.end() && It->Key == Key) ? It->Info : nullptr;
}

void RegisterPropertyClass(TqdGlobalqdTypes& Types, const TClassInfo& AClass) {
  // The result of Add is dropped, so a second class with the same type name is silently not
  // registered.
  Types.Add(TqdObject::TypeNameOfClass(AClass), AClass);
}

TqdGlobalqdTypes& PropertyTypes() {
  // A function-local static, built once on the first call. Each key is the lower-cased
  // TypeNameOfClass, for example "cadcolor" for TqdCADColor and "tqdcontrolpoints" for the list
  // TqdControlPoints.
  static TqdGlobalqdTypes Types = [] {
    TqdGlobalqdTypes T;
    const TClassInfo* Classes[] = {
        &TqdBasePoint::StaticClassInfo(),      &TqdCenterPoint::StaticClassInfo(),
        &TqdElevation::StaticClassInfo(),      &TqdExtrusion::StaticClassInfo(),
        &TqdOffset::StaticClassInfo(),         &TqdMajorPoint::StaticClassInfo(),
        &TqdEndPoint::StaticClassInfo(),       &TqdStartPoint::StaticClassInfo(),
        &TqdPoint1::StaticClassInfo(),         &TqdPoint2::StaticClassInfo(),
        &TqdPoint3::StaticClassInfo(),         &TqdRadPt::StaticClassInfo(),
        &TqdCount::StaticClassInfo(),          &TqdDegree::StaticClassInfo(),
        &TqdIndex::StaticClassInfo(),          &TqdBlockName::StaticClassInfo(),
        &TqdLayerName::StaticClassInfo(),      &TqdName::StaticClassInfo(),
        &TqdTextValue::StaticClassInfo(),      &TqdTag::StaticClassInfo(),
        &TqdValue::StaticClassInfo(),          &TqdRadius::StaticClassInfo(),
        &TqdWidth::StaticClassInfo(),          &TqdHeight::StaticClassInfo(),
        &TqdEndAngle::StaticClassInfo(),       &TqdStartAngle::StaticClassInfo(),
        &TqdEndParam::StaticClassInfo(),       &TqdStartParam::StaticClassInfo(),
        &TqdLength::StaticClassInfo(),         &TqdArea::StaticClassInfo(),
        &TqdCircleLength::StaticClassInfo(),   &TqdLineTypeScale::StaticClassInfo(),
        &TqdBulge::StaticClassInfo(),          &TqdStartWidth::StaticClassInfo(),
        &TqdEndWidth::StaticClassInfo(),       &TqdRatio::StaticClassInfo(),
        &TqdHandle::StaticClassInfo(),         &TqdStartTangentVector::StaticClassInfo(),
        &TqdEndTangentVector::StaticClassInfo(), &TqdScale::StaticClassInfo(),
        &TqdPatternScale::StaticClassInfo(),   &TqdArrowSize::StaticClassInfo(),
        &TqdArrowType::StaticClassInfo(),      &TqdDimScaleOverall::StaticClassInfo(),
        &TqdCADColor::StaticClassInfo(),       &TqdControlPoints::StaticClassInfo(),
        &TqdFitPoints::StaticClassInfo(),      &TqdKnots::StaticClassInfo(),
        &TqdWeights::StaticClassInfo(),        &TqdStart::StaticClassInfo(),
        &TqdTurns::StaticClassInfo(),          &TqdTurnHeight::StaticClassInfo(),
        &TqdColumnCount::StaticClassInfo(),    &TqdRowCount::StaticClassInfo(),
        &TqdColSpacing::StaticClassInfo(),     &TqdRowSpacing::StaticClassInfo(),
        &TqdClockwise::StaticClassInfo(),      &TqdSolidFill::StaticClassInfo(),
        &TqdFileName::StaticClassInfo(),       &TqdHatchName::StaticClassInfo(),
        &TqdJustification::StaticClassInfo(),  &TqdBoundaryData::StaticClassInfo(),
        &TqdLayerVisible::StaticClassInfo(),   &TqdLayerLocked::StaticClassInfo(),
        &TqdLineWeight::StaticClassInfo(),
    };
    for (const TClassInfo* C : Classes) RegisterPropertyClass(T, *C);
    return T;
  }();
  return Types;
}

void TqdGlobalqdObjectsInfo::AddClassId(const TClassInfo& AClass, uint8_t Id) {
  // std::less is used because it gives a total order even for pointers to unrelated objects, which
  // the plain '<' does not promise.
  const std::less<const TClassInfo*> Less;
  // After the records of the same class, so that the first one added stays
  // first.
  const auto It = std::upper_bound(FItems.begin(), FItems.end(), &AClass,
                                   [&Less](const TClassInfo* C, const TItem& A) { return Less(C, A.Info); });
  FItems.insert(It, TItem{&AClass, Id});
}

bool TqdGlobalqdObjectsInfo::GetClassId(const TClassInfo& AClass, uint8_t& Id) const noexcept {
  // Binary search over the pointer order kept by AddClassId; Id is written only when the class is
  // found, and then holds the first id added for it.
  const std::less<const TClassInfo*> Less;
  const auto It = std::lower_bound(FItems.begin(), FItems.end(), &AClass,
                                   [&Less](const TItem& A, const TClassInfo* C) { return Less(A.Info, C); });
  if (It == FItems.end() || It->Info != &AClass) return false;
  Id = It->Id;
  return true;
}

// A linear scan, since the items are sorted by class rather than by id; when an id repeats, the
// first item in pointer order wins.
const TClassInfo* TqdGlobalqdObjectsInfo::FindClassById(uint8_t Id) const noexcept {
  for (const TItem& I : FItems)
    if (I.Id == Id) return I.Info;
  return nullptr;
}

TqdGlobalqdObjectsInfo& PropertyClassIds() {
  static TqdGlobalqdObjectsInfo Ids = [] {
    // Ids 13 and 14 are not assigned, so FindClassById gives nullptr for them.
    TqdGlobalqdObjectsInfo R;
    R.AddClassId(TqdSizeMode::StaticClassInfo(), 1);
    R.AddClassId(TqdIntWidth::StaticClassInfo(), 2);
    R.AddClassId(TqdIntHeight::StaticClassInfo(), 3);
    R.AddClassId(TqdSaveRatio::StaticClassInfo(), 4);
    R.AddClassId(TqdPixelFormat::StaticClassInfo(), 5);
    R.AddClassId(TqdHorDPU::StaticClassInfo(), 6);
    R.AddClassId(TqdVertDPU::StaticClassInfo(), 7);
    R.AddClassId(TqdDPURatio::StaticClassInfo(), 8);
    R.AddClassId(TqdSpecUnitInMM::StaticClassInfo(), 9);
    R.AddClassId(TqdSpecUnitInInch::StaticClassInfo(), 10);
    R.AddClassId(TqdImageIndex::StaticClassInfo(), 11);
    R.AddClassId(TqdUsable::StaticClassInfo(), 12);
    R.AddClassId(TqdJpegQuality::StaticClassInfo(), 15);
    R.AddClassId(TqdTrancparent::StaticClassInfo(), 16);
    return R;
  }();
  return Ids;
}

// ---------------------------------------------------------------- helpers

void FreePropertyObjects(std::vector<TqdObject*>& List) {
  detail::DeleteListItems(List, true);
  // The vector is emptied after DeleteListItems, so the caller gets it back with no entries.
  List.clear();
}

// Example: after one TqdDouble is made and then copied, 2 is reported until either is destroyed.
int32_t GetLivePropertyObjectCount() noexcept { return GLiveAtoms; }
int32_t GetLivePropertyListCount() noexcept { return GLiveLists; }

}  // namespace qd
