// Multiline texts and tolerances.

#include "document/DXFConv_mtext.h"

#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_mtextparser.h"
#include "document/DXFConv_style.h"
#include "foundation/ExtData.h"
#include "foundation/Properties.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_geometry.h"

namespace qd {

// A multiline text is an insert of a private block it owns: Loaded fills in a missing style and
// layer, empties the block, has Format run the text parser into it, then sets the block's base
// point from the attachment point and builds the placement matrix and box. A tolerance is a
// multiline text laid out at its overall scale and framed, with its stored height and point put
// back afterwards. It also writes its dimension-style values as ACAD extended data between
// BeginExtData and EndExtData.
QD_CLASS_INFO_CREATABLE(TqdDXFMText, TqdDXFInsert)
QD_CLASS_INFO_CREATABLE(TqdDXFTolerance, TqdDXFMText)

// ---------------------------------------------------------------- TqdDXFMText

TqdDXFMText::TqdDXFMText() : PrivateBlock(std::make_unique<TqdDXFBlock>()) { SetBlock(PrivateBlock.get()); }

TqdDXFMText::~TqdDXFMText() {
  // The block lists this text among its references: the text leaves first.
  SetBlock(nullptr);
  PrivateBlock.reset();
}

// Counts as set only when both X and Y differ from the unset marker, so SetAngle's reset disables
// the direction in Loaded.
bool TqdDXFMText::HasDirection() const noexcept { return Direction.X != UnsetPoint.X && Direction.Y != UnsetPoint.Y; }

// Scale entries of the insert are dropped; the reference width is handed out as a double and the
// style only when one is set.
TqdListAutoDeleted* TqdDXFMText::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFInsert::GetProperties();
  TqdObject::DeleteByClass(*L, TqdScale::StaticClassInfo());
  L->Add(TqdHeight::CreateValue(Height));
  if (Style != nullptr) L->AddReference(Style);
  L->Add(TqdWidth::CreateValue(static_cast<double>(RefWidth)));
  L->Add(TqdTextValue::CreateValue(Text));
  return L;
}

bool TqdDXFMText::SetProperty(TqdObject* P) {
  // Insert properties win: any class the insert accepts never reaches the height, width or text
  // branches below.
  if (TqdDXFInsert::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdHeight::StaticClassInfo())) {
    Height = static_cast<TqdHeight*>(P)->GetValue();
    return true;
  }
  if (P->IsClass(TqdWidth::StaticClassInfo())) {
    RefWidth = static_cast<float>(static_cast<TqdWidth*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdTextValue::StaticClassInfo())) {
    Text = static_cast<TqdTextValue*>(P)->GetValue();
    return true;
  }
  return false;
}

void TqdDXFMText::SetAngle(double Value) {
  TqdDXFInsert::SetAngle(Value);
  // Forgetting the direction makes Loaded orient by this angle instead of a stored direction
  // vector.
  Direction = UnsetPoint;
}

void TqdDXFMText::SetDefaultLineWeight(int32_t Hundredths) {
  // Only an unset (zero) weight takes the default; hundredths become units, so 25 gives 0.25.
  if (LineWeight == 0.0) LineWeight = Hundredths / 100.0;
}

std::string TqdDXFMText::GetDescription() const { return Text + " " + TqdDXFInsert::GetDescription(); }

void TqdDXFMText::AssignEntity(const TqdDXFEntity* Source) {
  // The base copy may leave the source's block attached, so the own block is set again right
  // after.
  TqdDXFInsert::AssignEntity(Source);
  // The own block stays the text's block, emptied: Loaded rebuilds it.
  SetBlock(PrivateBlock.get());
  PrivateBlock->Clear(true);
  PrivateBlock->SetLoaded(false);
  const auto* S = dynamic_cast<const TqdDXFMText*>(Source);
  if (S == nullptr || S == this) return;
  AttachmentPoint = S->AttachmentPoint;
  Height = S->Height;
  Direction = S->Direction;
  LineSpacingFactor = S->LineSpacingFactor;
  RefWidth = S->RefWidth;
  Style = S->Style;
  LineSpacingStyle = S->LineSpacingStyle;
  Text = S->Text;
  LineWeight = S->LineWeight;
}

bool TqdDXFMText::Format(TqdDXFConverter* AConverter, TqdMTextFrames* Frames, double FrameHeight,
                         const TqdColorCAD& FrameColor) {
  TqdMTextParser Parser(AConverter);
  Parser.Frames = Frames;
  Parser.FrameColor = FrameColor;
  Parser.FrameHeight = FrameHeight;
  // The parser writes the laid-out text, and any frames into Frames, into the private block.
  return Parser.Parse(this, PrivateBlock.get());
}

void TqdDXFMText::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  if (Block != PrivateBlock.get()) SetBlock(PrivateBlock.get());
  if (Style == nullptr && Doc != nullptr) Style = Doc->StyleByName("STANDARD");
  Box = EmptyBox;
  PrivateBlock->Clear(true);
  PrivateBlock->SetLoaded(false);
  if (Layer == nullptr && Doc != nullptr) SetLayer(Doc->LayerByName("0"));
  // On a failed layout the box stays empty and no matrix is built.
  if (!Format(Doc, nullptr, 0.0, DefaultColorCAD)) return;
  // After parsing the block is marked unloaded again so LoadEntity loads its new content with the
  // same document.
  PrivateBlock->SetLoaded(false);
  LoadEntity(PrivateBlock.get(), Doc);

  // The block's base point by the attachment point; runs are laid out
  // downwards from Y = 0 at their top.
  const TFRect B = PrivateBlock->GetBox();
  if (IsBadBox(B) != 0) return;
  // The width is at least the reference width: a box 4 wide with RefWidth 10 gives W = 10, and
  // attachment 3 then puts Base.X at 10.
  const double W = std::max(B.Right() - B.Left(), static_cast<double>(RefWidth));
  const double H = B.Top() - B.Bottom();
  TFPoint Base{0, 0, 0};
  switch (AttachmentPoint) {
    case 2: case 5: case 8: Base.X = W / 2; break;
    case 3: case 6: case 9: Base.X = W; break;
    default: break;
  }
  switch (AttachmentPoint) {
    // Rows go down from Y = 0: with H = 6, attachment 8 gives Base = (W / 2, -3); the baseline
    // case sits a further half text height lower.
    case 4: case 5: case 6: Base.Y = -H / 2; break;
    case 7: case 8: case 9: Base.Y = -H; break;
    case AttachBaseline: Base.Y = -H / 2 - Height / 2; break;
    default: break;
  }
  PrivateBlock->SetBasePoint(Base);

  // Orientation: the rotation angle, or the direction vector taken into
  // the object coordinates of the plane it spans with the extrusion.
  TFPoint N = Extrusion;
  double A = GetAngle();
  const bool SameAsExtrusion =
      Direction.X == Extrusion.X && Direction.Y == Extrusion.Y && Direction.Z == Extrusion.Z;
  if (HasDirection() && !SameAsExtrusion) {
    // D × (E × D) is the part of the extrusion square to the direction; it is zero when the two
    // are parallel, and then the extrusion stays the normal.
    const TFPoint C = CrossFPoint(Direction, CrossFPoint(Extrusion, Direction));
    if (C.X != 0.0 || C.Y != 0.0 || C.Z != 0.0) N = C;
    TFPoint D = Direction;
    PointWCSToOCS(D, N);
    // The angle is the direction's heading in that plane in degrees, e.g. an object-coordinate
    // direction (0, 1) gives 90.
    if (D.X != 0.0 || D.Y != 0.0) A = std::atan2(D.Y, D.X) * 180.0 / 3.14159265358979323846;
  }
  // The matrix composes the base shift, the insert's scale, the rotation with extrusion and the
  // shift to the insertion point, in that order.
  TFMatrix M;
  MakeTranslateMatrix(TFPoint{-Base.X, -Base.Y, -Base.Z}, M);
  const TFPoint& S = TqdDXFInsert::GetScale();
  TFMatrix T;
  MakeScaleMatrix(T, S.X, S.Y, S.Z);
  M = MultiplyMatrix(M, T);
  BuildRotExtrusionMatrix(N, T, A);
  M = MultiplyMatrix(M, T);
  MakeTranslateMatrix(Point, T);
  Matrix = MultiplyMatrix(M, T);
  Box = B;
  TransformRect(Box, Matrix);
}

// ---------------------------------------------------------------- TqdDXFTolerance

TqdDXFTolerance::TqdDXFTolerance() = default;

TqdDXFTolerance::~TqdDXFTolerance() = default;

TqdListAutoDeleted* TqdDXFTolerance::GetProperties() {
  // A tolerance hands out no angle or width; it adds the overall scale.
  TqdListAutoDeleted* L = TqdDXFMText::GetProperties();
  TqdObject::DeleteByClass(*L, TqdAngle::StaticClassInfo());
  TqdObject::DeleteByClass(*L, TqdWidth::StaticClassInfo());
  L->Add(TqdDimScaleOverall::CreateValue(static_cast<double>(ScaleOverall)));
  return L;
}

bool TqdDXFTolerance::SetProperty(TqdObject* P) {
  if (TqdDXFMText::SetProperty(P)) return true;
  if (P != nullptr && P->IsClass(TqdDimScaleOverall::StaticClassInfo())) {
    ScaleOverall = static_cast<float>(static_cast<TqdDimScaleOverall*>(P)->GetValue());
    return true;
  }
  return false;
}

bool TqdDXFTolerance::BeginExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr) return false;
  // Opens the ACAD application's DSTYLE group; EndExtData writes the matching closing brace.
  Data->AddString(1001, "ACAD", 1000);
  Data->AddString(1000, "DSTYLE", 1000);
  Data->AddString(1002, "{", 1000);
  return true;
}

void TqdDXFTolerance::EndExtData(TqdCADExtendedData* Data) {
  if (Data != nullptr) Data->AddString(1002, "}", 1000);
}

bool TqdDXFTolerance::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr) return false;
  BeginExtData(Data);
  // Each value is written as a 1070 code number followed by the value; the style entry appears
  // only for a style with a nonzero handle.
  Data->AddSmallInt(1070, 176, 1070);
  Data->AddSmallInt(1070, static_cast<int16_t>(ColorCADToACIEx(FrameColor, false, nullptr)), 1070);
  if (Style != nullptr && Style->GetHandle() != 0) {
    Data->AddSmallInt(1070, 340, 1070);
    Data->AddInt64(1005, static_cast<int64_t>(Style->GetHandle()), 1005);
  }
  Data->AddSmallInt(1070, 40, 1070);
  Data->AddDouble(1040, ScaleOverall, 1040);
  Data->AddSmallInt(1070, 140, 1070);
  Data->AddDouble(1040, Height, 1040);
  EndExtData(Data);
  // True whenever Data holds anything, entries present before the call included.
  return Data->GetCount() > 0;
}

void TqdDXFTolerance::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFMText::AssignEntity(Source);
  const auto* S = dynamic_cast<const TqdDXFTolerance*>(Source);
  if (S == nullptr || S == this) return;
  FrameColor = S->FrameColor;
  ScaleOverall = S->ScaleOverall;
  DimStyle = S->DimStyle;
  TextGapOverride = S->TextGapOverride;
}

void TqdDXFTolerance::SetTextGap(double Value) {
  // Magnitudes up to 1e-6 clear the override: 5e-7 resets it, 0.5 is stored.
  if (std::fabs(Value) <= 1e-6)
    TextGapOverride.reset();
  else
    TextGapOverride = Value;
}

void TqdDXFTolerance::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
  if (DimStyle == nullptr && Doc != nullptr) DimStyle = Doc->DimStyleByName("STANDARD");
  if (Style == nullptr) {
    if (DimStyle != nullptr) Style = DimStyle->GetTextStyle();
    if (Style == nullptr && Doc != nullptr) Style = Doc->StyleByName("STANDARD");
  }
  // These defaults are kept after loading, since the restore below captures the height only after
  // this line.
  if (Height == 0.0 && DimStyle != nullptr) Height = DimStyle->GetTextHeight();
  // The layout runs at the overall scale; the stored height and point are
  // put back on every path.
  struct TRestore {
    TqdDXFTolerance& Self;
    double Height;
    TFPoint Point;
    // The destructor runs when Loaded returns or throws, so the scaled values never outlive the
    // call, while the matrix and box built from them stay.
    ~TRestore() {
      Self.Height = Height;
      Self.Point = Point;
    }
  } Restore{*this, Height, Point};
  // With Height 2.5 and ScaleOverall 2 the layout uses 5 and the insertion point is raised by 5.
  Height = ScaleOverall * Height;
  Point.Y += Height;
  TqdDXFMText::Loaded(AConverter);
}

bool TqdDXFTolerance::Format(TqdDXFConverter* AConverter, TqdMTextFrames* Frames, double FrameHeight,
                             const TqdColorCAD& Color) {
  // Caller-supplied frames pass straight through with the caller's colour; otherwise the tolerance
  // collects its own frames in its FrameColor at twice the text height.
  if (Frames != nullptr) return TqdDXFMText::Format(AConverter, Frames, FrameHeight, Color);
  TqdMTextFrames Own;
  bool Result = false;
  {
    // A tolerance is framed with the spacing of later releases in a
    // release-14 document too.
    TqdHeadVarStruct* Vars = AConverter != nullptr ? AConverter->GetHeadVars() : nullptr;
    struct TVersion {
      TqdHeadVarStruct* Vars;
      TqdDWGVersion Saved;
      // The inner scope makes this restore run before the frames are moved into the block.
      ~TVersion() {
        if (Vars != nullptr) Vars->Version = Saved;
      }
    } Version{Vars, Vars != nullptr ? Vars->Version : acR9};
    if (Vars != nullptr && Vars->Version == acR14) Vars->Version = acR2000;
    Result = TqdDXFMText::Format(AConverter, &Own, 2 * Height, FrameColor);
  }
  // Frame entities are added after the parsed text, so they follow it in the block; the moved-from
  // slots in Own are left empty.
  for (std::unique_ptr<TqdDXFEntity>& E : Own) PrivateBlock->AddEntity(std::move(E));
  return Result;
}

}  // namespace qd
