// Document-wide routines.

#include "document/DXFConv_routines.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_viewport.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction.h"
#include "platform/Paths.h"
#include "document/CADImage_drawstate.h"
#include "document/qdLines.h"

namespace qd {

// Built on the first call and kept until the program ends; every call returns the same object.
TqdLines* DefaultLines() {
  static TqdLines Lines;
  return &Lines;
}

// Like DefaultLines, one function-local list is shared by every caller.
TStringList& SpecialCodeList() {
  static TStringList List;
  return List;
}

// ---------------------------------------------------------------- names

std::string UpperCaseName(std::string_view Name) {
  // Only ASCII a to z are raised; other bytes stay as they are, so multibyte UTF-8 sequences pass
  // through unchanged, e.g. "ByLayer" becomes "BYLAYER".
  std::string R(Name);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return R;
}

// Compared case-insensitively with the three known line-type names. On a match, Name takes the
// constant's own spelling and the result is True. An empty or unknown name returns False and
// leaves Name unchanged.
bool NormalizeLineTypeName(std::string& Name) {
  if (Name.empty()) return false;
  const std::string U = UpperCaseName(Name);
  for (std::string_view Known : {sByLayer, sContinuous, sByBlock}) {
    if (U == Known) {
      Name = std::string(Known);
      return true;
    }
  }
  return false;
}

// Scans from the last child to the first, so the last child with a matching description wins. Null
// children are skipped. Index stays -1 when nothing matches.
bool FindChildByName(const TqdDXFEntity* Group, std::string_view Name, bool CaseSensitive, int32_t& Index) {
  Index = -1;
  if (Group == nullptr) return false;
  for (int32_t I = Group->GetCount() - 1; I >= 0; --I) {
    const TqdDXFEntity* E = Group->GetEntity(I);
    if (E != nullptr && CompareStrings(E->GetDescription(), Name, CaseSensitive) == 0) {
      Index = I;
      return true;
    }
  }
  return false;
}

// Passes IndexOfStrArray a case-sensitive comparison.
int32_t IndexOfString(std::string_view S, std::span<const std::string> Strings, int32_t High) {
  return IndexOfStrArray(S, Strings, High,
                         [](std::string_view A, std::string_view B) { return CompareStrings(A, B, true); });
}

// Returns a 1-based position, with 0 for absent, e.g. u"ab|c" with '|' gives find 2 and result 3.
int32_t WidePos(std::u16string_view S, char16_t C) noexcept {
  const std::size_t P = S.find(C);
  return P == std::u16string_view::npos ? 0 : static_cast<int32_t>(P + 1);
}

// Only pen table items are looked up. The prefix is the part of the name before the first '|':
// "PLAN|WALLS" gives "PLAN", matched case-insensitively against block record names in table order.
// A name with no bar, or one starting with a bar, gives nullptr.
TqdDXFBlockRecord* FindXrefBlockRecord(const TqdDXFEntity* Item, TqdDXFConverter* Document) {
  if (Item == nullptr || Document == nullptr) return nullptr;
  if (!Item->Is<TqdDXFPenTableItem>()) return nullptr;
  const std::string Name = Item->GetName();
  const std::size_t Bar = Name.find('|');
  if (Bar == std::string::npos || Bar == 0) return nullptr;
  const std::string_view Prefix(Name.data(), Bar);
  TqdDXFGroup* Records = Document->GetTable(tiBlockRecords);
  if (Records == nullptr) return nullptr;
  const int32_t N = Records->GetCount();
  for (int32_t I = 0; I < N; ++I) {
    TqdDXFEntity* E = Records->GetEntity(I);
    if (E != nullptr && E->Is<TqdDXFBlockRecord>() && CompareStrings(E->GetName(), Prefix, false) == 0)
      return static_cast<TqdDXFBlockRecord*>(E);
  }
  return nullptr;
}

// Curve polygons always qualify. With CircleParts every base polyline does; otherwise only splines
// do.
bool NeedsReload(const TqdDXFEntity* Entity, bool CircleParts) {
  if (Entity == nullptr) return false;
  // Boundary edges are flattened with both part counts.
  if (Entity->Is<TqdCADCurvePolygon>()) return true;
  if (CircleParts) return Entity->Is<TqdCADBasePolyline>();
  return Entity->Is<TqdDXFSpline>();
}

// A gradient polygon whose gradient type is 0 is not counted.
bool IsGradientFill(const TqdDXFEntity* Entity) {
  return Entity != nullptr && Entity->Is<TqdCADGradientPolygon>() &&
         static_cast<const TqdCADGradientPolygon*>(Entity)->GetGradientType() != 0;
}

// True only when the insert had no block and now has one, so an insert that already had a block
// returns False. A pending name is resolved first; only if that leaves no block does a dimension
// build its own.
bool ResolveInsertBlock(TqdDXFEntity* Entity, TqdDXFConverter* Document) {
  if (Entity == nullptr || !Entity->Is<TqdDXFInsert>()) return false;
  auto* Insert = static_cast<TqdDXFInsert*>(Entity);
  if (Insert->GetBlock() != nullptr) return false;
  if (!Insert->GetPendingBlockName().empty()) Insert->ResolveAndReload(Document);
  // A dimension whose block is still missing builds it.
  if (Insert->GetBlock() == nullptr && Insert->Is<TqdDXFDimension>())
    static_cast<TqdDXFDimension*>(Insert)->BuildBlock(Document);
  return Insert->GetBlock() != nullptr;
}

// ---------------------------------------------------------------- external files

bool IsURL(std::string_view S) noexcept { return S.starts_with("http://") || S.starts_with("www."); }

// Names starting with two slashes or two backslashes are refused before the file system is asked.
bool IsLocalFile(const std::string& Name) {
  if (Name.size() >= 2 && ((Name[0] == '/' && Name[1] == '/') || (Name[0] == '\\' && Name[1] == '\\')))
    return false;
  return FileExists(Name);
}

// True when there is no list, the name is empty, or no listed document's path resolves to the same
// canonical path. Documents with an empty path are ignored. Each item is read as a
// TqdDXFConverter.
bool IsNewXrefFile(const IqdCollectionPointer* References, const std::string& FileName) {
  if (References == nullptr || FileName.empty()) return true;
  const int32_t N = References->GetCount();
  if (N <= 0) return true;
  // Files are told apart by their resolved paths: equal bare names in two
  // folders are two drawings, and two names of one file are one.
  const std::string Resolved = CanonicalFilePath(FileName);
  for (int32_t I = 0; I < N; ++I) {
    const auto* Doc = static_cast<const TqdDXFConverter*>(References->GetItem(I));
    if (Doc != nullptr && !Doc->GetFilePath().empty() && CanonicalFilePath(Doc->GetFilePath()) == Resolved)
      return false;
  }
  return true;
}

// Returns 0 without an image or when it has an image definition, and 1 when ClipCount is -1.
// Otherwise the U corner's angle must be an exact multiple of 90, and 1 also needs the V angle to
// be one and Mode 1, e.g. U 90, V 180, Mode 1 gives 1; Mode 0 gives 2.
int32_t GetImageOrientation(const TqdDXFImageEnt* Image, int32_t ClipCount, int32_t Mode) {
  if (Image == nullptr || Image->GetImageDef() != nullptr) return 0;
  if (ClipCount == -1) return 1;
  const TFPoint Origin = Image->GetPoint();
  const double AngleU = GetAngleByPoints(Origin, Image->GetCornerU(), 0, 1e-9);
  if (FloatMod(AngleU, 90.0) != 0.0) return 2;
  const double AngleV = GetAngleByPoints(Origin, Image->GetCornerV(), 0, 1e-9);
  return FloatMod(AngleV, 90.0) == 0.0 && Mode == 1 ? 1 : 2;
}

// ---------------------------------------------------------------- handles

void SwapHandles(TqdDXFEntity* A, TqdDXFEntity* B) {
  // A null on either side leaves both handles as they were. H holds A's handle because A is
  // overwritten first.
  if (A == nullptr || B == nullptr) return;
  const uint64_t H = A->GetHandle();
  A->SetHandle(B->GetHandle());
  B->SetHandle(H);
}

// Clears depth first through GetEntity, so the recursion is as deep as the nesting of children.
void ClearHandlesRecursive(TqdDXFEntity* Entity) {
  if (Entity == nullptr) return;
  Entity->SetHandle(0);
  const int32_t N = Entity->GetCount();
  for (int32_t I = 0; I < N; ++I) ClearHandlesRecursive(Entity->GetEntity(I));
}

// Orders by the unsigned 64-bit handle, as a sort comparison.
int32_t CompareByHandle(const TqdDXFEntity* A, const TqdDXFEntity* B) {
  return CompareUInt64(A->GetHandle(), B->GetHandle());
}

int32_t CompareByElevation(const TqdDXFEntity* A, const TqdDXFEntity* B) {
  const TFRect BA = A->GetBox();
  const TFRect BB = B->GetBox();
  const double D = (BA.Z1() + BA.Z2()) - (BB.Z1() + BB.Z2());
  if (D > 1e-6) return 1;
  if (D < -1e-6) return -1;
  return 0;
}

// ---------------------------------------------------------------- boxes

void UnionBox(TFRect& Box, const TFRect& Other) noexcept {
  // A bad Other is skipped, so an empty box never pulls Box toward its placeholder corners.
  if (IsBadBox(Other) != 0) return;
  ExpandBox(Box, Other.TopLeft);
  ExpandBox(Box, Other.BottomRight);
}

// All six edges move; Top and Bottom both shift by DY.
void OffsetBox(TFRect& Box, double DX, double DY, double DZ) noexcept {
  Box.Left() += DX;
  Box.Right() += DX;
  Box.Top() += DY;
  Box.Bottom() += DY;
  Box.Z1() += DZ;
  Box.Z2() += DZ;
}

// Leaves Left <= Right and Bottom <= Top (Top holds the larger Y); Z is not touched.
void NormalizeBox2D(TFRect& Box) noexcept {
  if (Box.Left() > Box.Right()) std::swap(Box.Left(), Box.Right());
  if (Box.Bottom() > Box.Top()) std::swap(Box.Top(), Box.Bottom());
}

// Returns -1 when either box is bad. Only the two stored corners are transformed, and the box they
// span after normalizing is compared with Clip.
int32_t GetBoxRelation(const TFRect& Box, const TFRect& Clip, const TFMatrix& M) noexcept {
  if (IsBadBox(Box) != 0 || IsBadBox(Clip) != 0) return -1;
  TFRect B{TransformFPoint(Box.TopLeft, M), TransformFPoint(Box.BottomRight, M)};
  NormalizeBox2D(B);
  return BoxRelation(Clip, B);
}

// Top is at Y 1 and Bottom at Y 0, the order NormalizeBox2D keeps.
void GetUnitBox(TFRect& Box) noexcept { Box = TFRect{{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}}; }

void AddOrSubPoint(const TFPoint& A, const TFPoint& B, bool Add, TFPoint& R) noexcept {
  R = Add ? TFPoint{A.X + B.X, A.Y + B.Y, A.Z + B.Z} : TFPoint{A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}

// An exact test: any coordinate that is not exactly 0 makes the vector non-zero.
bool IsNonZeroVector(const TFPoint& V) noexcept { return V.X != 0.0 || V.Y != 0.0 || V.Z != 0.0; }

// True when any coordinate differs by at least the 1e-6 tolerance of IsLessEps.
bool PointsDiffer(const TFPoint& A, const TFPoint& B) noexcept {
  return !IsLessEps(A.X - B.X, 1e-6) || !IsLessEps(A.Y - B.Y, 1e-6) || !IsLessEps(A.Z - B.Z, 1e-6);
}

void TransformByExtrusion(TFPoint& P, const TFPoint& Extrusion) noexcept { PointOCSToWCS(P, Extrusion); }

// For X in -1..1 this equals acos(X), e.g. X = 0 gives atan2(1, 0) = pi/2. fabs keeps the square
// root defined when rounding puts X slightly outside that range.
double ArcCosOf(double X) noexcept { return std::atan2(std::sqrt(std::fabs(1.0 - X * X)), X); }

// Flag <= 0 gives 0. Angles in (90, 180) gain 180 (120 becomes 300) and angles in [180, 270] lose
// 180 (200 becomes 20), so the text is not upside down; others stay.
double MakeReadableAngle(int32_t Flag, double Angle) noexcept {
  if (Flag <= 0) return 0.0;
  if (Angle > 90.0 && Angle < 180.0) return Angle + 180.0;
  if (Angle >= 180.0 && Angle <= 270.0) return Angle - 180.0;
  return Angle;
}

// Runs only while both scales are still 0. SX and SY are the lengths of the first two matrix rows.
// SX is negated for a mirrored pair, e.g. rows (-1,0) and (0,1): 0 > -1, so SX = -1. The rotation
// is the first row's angle in degrees; the identity gives 1, 1, 0.
void CalcArcAxes(TqdDrawState& State) noexcept {
  if (State.XScale != 0.0f || State.YScale != 0.0f) return;
  const TFMatrix& M = State.DrawMatrix;
  double SX = std::sqrt(M[0].X * M[0].X + M[0].Y * M[0].Y + M[0].Z * M[0].Z);
  const double SY = std::sqrt(M[1].X * M[1].X + M[1].Y * M[1].Y + M[1].Z * M[1].Z);
  if (std::fabs(SX) < 1e-10) SX = 0.0;
  if (M[0].Y * M[1].X > M[0].X * M[1].Y) SX = -SX;
  State.XScale = static_cast<float>(SX);
  State.YScale = static_cast<float>(SY);
  State.Rotation = static_cast<float>(RadToDegree(std::atan2(M[0].Y, M[0].X)));
}

// ---------------------------------------------------------------- object stack

TObject* TqdStackObject::Pop() noexcept {
  // Last pushed comes first; the popped item passes to the caller, and an empty stack gives
  // nullptr.
  if (Items.empty()) return nullptr;
  TObject* Item = Items.back();
  Items.pop_back();
  return Item;
}

// The stack owns its items: Clear deletes each one.
void TqdStackObject::Clear() noexcept {
  for (TObject* Item : Items) delete Item;
  Items.clear();
}

// ---------------------------------------------------------------- classes

std::unique_ptr<TqdDXFEntity> CreateEntityOfClass(const TClassInfo& Info) {
  // Throws EArgumentError when the class has no factory. The object is held by a
  // unique_ptr<TObject> so that a non-entity is freed when the second error is thrown, and is
  // released only after the cast succeeds.
  if (Info.Factory == nullptr)
    throw EArgumentError(std::string("The class ") + Info.Name + " cannot be created from its class record");
  std::unique_ptr<TObject> Obj(Info.Create());
  auto* E = dynamic_cast<TqdDXFEntity*>(Obj.get());
  if (E == nullptr) throw EArgumentError(std::string("The class ") + Info.Name + " is not an entity class");
  Obj.release();
  return std::unique_ptr<TqdDXFEntity>(E);
}

// Registers every listed class with the shared property types, in list order.
void InitializeDocumentClasses() {
  TqdGlobalqdTypes& Types = PropertyTypes();
  // The document's own classes and those of the table items made with it.
  const std::initializer_list<const TClassInfo*> Classes{
      &TqdDXFEntity::StaticClassInfo(),          &TqdDXFObjectEntity::StaticClassInfo(),
      &TqdDXFObjectEntityColor::StaticClassInfo(), &TqdDXFPenEntity::StaticClassInfo(),
      &TqdDXFPenTableItem::StaticClassInfo(),    &TqdDXFObjectEntityLineType::StaticClassInfo(),
      &TqdDXFLineType::StaticClassInfo(),        &TqdDXFLayer::StaticClassInfo(),
      &TqdDXFStyle::StaticClassInfo(),           &TqdDXFDimensionStyle::StaticClassInfo(),
      &TqdDXFGroup::StaticClassInfo(),           &TqdDXFGroupName::StaticClassInfo(),
      &TqdDXFTable::StaticClassInfo(),           &TqdDXFSection::StaticClassInfo(),
      &TqdDXFBlockRecord::StaticClassInfo(),     &TqdDXFBlockRecords::StaticClassInfo(),
      &TqdDXFBlock::StaticClassInfo(),           &TqdDXFLayout::StaticClassInfo(),
      &TqdDXFVport::StaticClassInfo(),           &TqdDXFSeqend::StaticClassInfo(),
      &TqdCADRasterVariables::StaticClassInfo(), &TqdDXFPenLine::StaticClassInfo(),
      &TqdDXFProxy::StaticClassInfo(),           &TqdDXFConverter::StaticClassInfo(),
      // The drawing objects, by the type names the files and the property
      // pages use ("line", "circle", "insert" ...).
      &TqdCADHelix::StaticClassInfo(),           &TqdDXFArc::StaticClassInfo(),
      &TqdDXFAttdef::StaticClassInfo(),          &TqdDXFAttrib::StaticClassInfo(),
      &TqdDXFCircle::StaticClassInfo(),          &TqdDXFDimension::StaticClassInfo(),
      &TqdDXFEllipse::StaticClassInfo(),         &TqdDXFInsert::StaticClassInfo(),
      &TqdCADMInsert::StaticClassInfo(),         &TqdDXFLine::StaticClassInfo(),
      &TqdDXFLWPolyline::StaticClassInfo(),      &TqdDXFPoint::StaticClassInfo(),
      &TqdDXFPolyline::StaticClassInfo(),        &TqdDXFSolid::StaticClassInfo(),
      &TqdDXFTrace::StaticClassInfo(),           &TqdDXF3dFace::StaticClassInfo(),
      &TqdDXFSortEntsTable::StaticClassInfo(),   &TqdDXFSpline::StaticClassInfo(),
      &TqdDXFText::StaticClassInfo(),            &TqdDXFVertex::StaticClassInfo(),
      &TqdDXFShape::StaticClassInfo(),            &TqdDXFMText::StaticClassInfo(),
      &TqdDXFTolerance::StaticClassInfo(),         &TqdDXFLeader::StaticClassInfo(),
      &TqdDXFAcadTable::StaticClassInfo(),         &TqdDXFAcadTableStyle::StaticClassInfo(),
      &TqdDXFOwneredItem::StaticClassInfo(),       &TqdDXFDictionary::StaticClassInfo(),
      &TqdDXFFieldList::StaticClassInfo(),         &TqdDXFField::StaticClassInfo(),
      &TqdDXFPlotSettings::StaticClassInfo(),   &TqdDXFViewport::StaticClassInfo(),
      &TqdCADPolyPolygon::StaticClassInfo(),     &TqdCADGradientPolygon::StaticClassInfo(),
      &TqdCADCurvePolygon::StaticClassInfo(),
      &TqdCADHatch::StaticClassInfo(),           &TqdCADMPolygon::StaticClassInfo(),
      &TqdCADFill::StaticClassInfo(),
      &TqdCADWipeout::StaticClassInfo(),         &TqdDXFImageDef::StaticClassInfo(),
      &TqdDXFImageEnt::StaticClassInfo(),        &TqdDXFXref::StaticClassInfo(),
      &TqdDXFOle2Frame::StaticClassInfo(),
      &TqdCADMLine::StaticClassInfo(),           &TqdMLineStyle::StaticClassInfo(),
  };
  for (const TClassInfo* Info : Classes) RegisterPropertyClass(Types, *Info);
}

// Unknown names and classes not derived from TqdDXFEntity both give nullptr.
const TClassInfo* FindEntityClass(std::string_view TypeName) {
  const TClassInfo* Info = PropertyTypes().Find(TypeName);
  if (Info == nullptr || !Info->InheritsFrom(TqdDXFEntity::StaticClassInfo())) return nullptr;
  return Info;
}

}  // namespace qd
