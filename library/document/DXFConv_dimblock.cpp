// The construction of a dimension's block, step by step (see
// DXFConv_dimblock.h for the order and what each step does).

#include "document/DXFConv_dimblock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/DXFConv.h"
#include "document/DXFConv_arrows.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_text.h"
#include "foundation/qdFunction.h"

namespace qd {

namespace {

using TTextFrame = TqdDimensionBlockBuilder::TTextFrame;
using TLinePair = TqdDimensionBlockBuilder::TLinePair;

constexpr const char* LineBlockName = "qdCLOSEDFILEDLINE";
// Converts radians to degrees when multiplied (atan2, atan and SafeArcSin results) and degrees to
// radians when divided, as in the text turn of PlaceMeasurementText.
constexpr double Deg = 180.0 / std::numbers::pi;

TFPoint Add(const TFPoint& A, const TFPoint& B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
TFPoint Sub(const TFPoint& A, const TFPoint& B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
TFPoint Mul(const TFPoint& A, double K) { return {A.X * K, A.Y * K, A.Z * K}; }
// Distance in the XY plane only; the Z of both points is ignored here and in every helper built on
// it.
double Dist2D(const TFPoint& A, const TFPoint& B) { return std::hypot(B.X - A.X, B.Y - A.Y); }
// A square tolerance: each coordinate is compared on its own, so points Eps apart in both X and Y
// still count as the same.
bool SameXY(const TFPoint& A, const TFPoint& B, double Eps) {
  return std::fabs(A.X - B.X) <= Eps && std::fabs(A.Y - B.Y) <= Eps;
}

// The foot of the perpendicular from P on the line through A and B (A for a
// line of zero length).
TFPoint Foot(const TFPoint& P, const TFPoint& A, const TFPoint& B) {
  const double DX = B.X - A.X, DY = B.Y - A.Y;
  const double L2 = DX * DX + DY * DY;
  // A line shorter than about 1e-9 has no direction to project on, so the first point stands in
  // for the foot.
  if (L2 <= 1e-18) return A;
  // T is P's projection along A-B in units of its length; for P(2,3), A(0,0), B(4,0): T = 8 / 16 =
  // 0.5, foot (2,0), keeping A's Z.
  const double T = ((P.X - A.X) * DX + (P.Y - A.Y) * DY) / L2;
  return {A.X + T * DX, A.Y + T * DY, A.Z};
}

// Direction of B - A in degrees, [0, 360).
double AngleDeg(const TFPoint& A, const TFPoint& B) {
  // Coincident points give 0 rather than whatever atan2 returns for a zero vector.
  if (SameXY(A, B, 1e-9)) return 0.0;
  double R = std::atan2(B.Y - A.Y, B.X - A.X) * Deg;
  // atan2 gives (-180, 180]; a negative result is lifted into [0, 360), so a direction straight
  // down, -90, becomes 270.
  if (R < 0) R += 360.0;
  return R;
}

// -1 when P lies more than 1e-6 below the line through A and B (right of a
// vertical line), else +1.
int Side(const TFPoint& P, const TFPoint& A, const TFPoint& B) {
  // A line whose ends differ by at most 1e-6 in X is treated as vertical, because the slope below
  // would divide by that difference.
  if (std::fabs(A.X - B.X) <= 1e-6) return P.X > A.X + 1e-6 ? -1 : 1;
  // Y of the line at P's X; for A(0,0), B(2,2) and P(1,0), Y = 1 and P lies below it, so the
  // result is -1.
  const double Y = A.Y + (B.Y - A.Y) * (P.X - A.X) / (B.X - A.X);
  return P.Y < Y - 1e-6 ? -1 : 1;
}

double LineDistance(const TFPoint& P, const TFPoint& A, const TFPoint& B) {
  const double L = Dist2D(A, B);
  if (L <= 1e-12) return Dist2D(P, A);
  // Twice the triangle area over the base length gives the distance to the infinite line through A
  // and B; a segment of no length falls back to the distance from A.
  return std::fabs((B.X - A.X) * (A.Y - P.Y) - (A.X - P.X) * (B.Y - A.Y)) / L;
}

// Crossing of segments P1-P2 and Q1-Q2 (ends included).
bool SegmentCrossing(const TFPoint& P1, const TFPoint& P2, const TFPoint& Q1, const TFPoint& Q2, TFPoint& X) {
  const double RX = P2.X - P1.X, RY = P2.Y - P1.Y, SX = Q2.X - Q1.X, SY = Q2.Y - Q1.Y;
  const double Den = RX * SY - RY * SX;
  // Parallel or collinear segments report no crossing, even when they overlap.
  if (std::fabs(Den) <= 1e-12) return false;
  // T runs along P1-P2 and U along Q1-Q2; both must lie in [0, 1] within E for the segments
  // themselves, not their lines, to meet.
  const double T = ((Q1.X - P1.X) * SY - (Q1.Y - P1.Y) * SX) / Den;
  const double U = ((Q1.X - P1.X) * RY - (Q1.Y - P1.Y) * RX) / Den;
  constexpr double E = 1e-9;
  if (T < -E || T > 1 + E || U < -E || U > 1 + E) return false;
  // The crossing takes the Z of P1.
  X = {P1.X + T * RX, P1.Y + T * RY, P1.Z};
  return true;
}

// The sides top, right, bottom and left of the box with corners C (top
// left, top right, bottom right, bottom left) tested against segment A-B in
// this order; at most two crossings.
int CountBoxCrossings(const TFPoint& A, const TFPoint& B, const std::array<TFPoint, 4>& C, TFPoint& X1,
                      TFPoint& X2) {
  int N = 0;
  // The loop stops after two crossings, the most a straight segment can have with a convex box.
  for (int I = 0; I < 4 && N < 2; ++I) {
    TFPoint X;
    if (!SegmentCrossing(A, B, C[size_t(I)], C[size_t((I + 1) % 4)], X)) continue;
    // A crossing through a corner is met on two sides: count it once.
    if (N == 1 && SameXY(X, X1, 1e-9)) continue;
    (N == 0 ? X1 : X2) = X;
    ++N;
  }
  return N;
}

// P strictly inside the convex box with corners C (in order round it).
bool InsideBox(const TFPoint& P, const std::array<TFPoint, 4>& C) {
  // Sign of the first edge's cross product; every other edge must match it, so either winding of
  // the corners works.
  int Sign = 0;
  for (size_t I = 0; I < 4; ++I) {
    const TFPoint& A = C[I];
    const TFPoint& B = C[(I + 1) % 4];
    const double Cross = (B.X - A.X) * (P.Y - A.Y) - (B.Y - A.Y) * (P.X - A.X);
    // A point on an edge's line makes the cross product near zero and counts as outside, so points
    // on the border are not inside.
    if (std::fabs(Cross) <= 1e-12) return false;
    const int S = Cross > 0 ? 1 : -1;
    if (Sign != 0 && S != Sign) return false;
    Sign = S;
  }
  return true;
}

}  // namespace

// Copies the dimension's points, type, override and rotation, and reads gap, arrow size, extension
// offset and extension through Vars; the gap is taken as its absolute value and UserText comes
// from the UserTextPosition bit of DimType.
TqdDimensionBlockBuilder::TqdDimensionBlockBuilder(TqdDXFDimension& Dim, TqdDXFConverter& ADoc,
                                                   TqdDXFGroup& ABlocks, TqdDXFBlock& AOwn)
    : Doc(ADoc),
      Blocks(ABlocks),
      Own(AOwn),
      Vars(Dim.GetDimProperties()),
      DefPoint(Dim.GetDefPoint()),
      MiddlePoint(Dim.GetMiddlePoint()),
      LinDefPoint1(Dim.GetLinDefPoint1()),
      LinDefPoint2(Dim.GetLinDefPoint2()),
      DimType(Dim.GetDimType()),
      TextOverride(Dim.GetTextOverride()),
      TextRotation(Dim.GetTextRotation()),
      G(std::fabs(Vars->GetTextGap())),
      A(Vars->GetArrowSize()),
      O(Vars->GetExtLineOffset()),
      E(Vars->GetExtLineExtension()),
      UserText((DimType & TqdDXFDimension::UserTextPosition) != 0) {}

TqdDimensionBlockBuilder::~TqdDimensionBlockBuilder() = default;

// The steps share the builder's fields, so their order matters: text is made before it is
// measured, lines exist before the fit is chosen, the fit can create the leader that the
// above-leader step moves, and the text is handed to the block only after its last placement.
void TqdDimensionBlockBuilder::Build() {
  AddLineBlock();
  AddDefinitionPoints();
  MakeText();
  ConstructLines();
  PlaceTextAndChooseFit();
  ApplyFit();
  PlaceTextAboveDimensionLine();
  PlaceTextAboveLeader();
  AddLines();
  AddText();
  AddArrowsAndLineInserts();
}

// AddEntity's result is an index, negative when the block did not take the entity; only then is
// false returned.
bool TqdDimensionBlockBuilder::AddToBlock(std::unique_ptr<TqdDXFEntity> Entity) {
  return Own.AddEntity(std::move(Entity)) >= 0;
}

// ---------------------------------------------------------------- the steps

void TqdDimensionBlockBuilder::AddLineBlock() {
  // The filled-line block is made once per document; a later dimension finds it by name and reuses
  // it.
  if (Doc.BlockByName(LineBlockName) != nullptr) return;
  auto* LB = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddChild(&Blocks, TqdDXFBlock::StaticClassInfo(), LineBlockName));
  // A found block that is already loaded or already has entities is left untouched.
  if (LB == nullptr || LB->IsLoaded() || LB->GetCount() != 0) return;
  auto Line = std::make_unique<TqdDXFLine>();
  // One line in block units from x = -1 to x = -1/3; AddArrowsAndLineInserts scales it by the
  // extension E.
  Line->SetPoint(TFPoint{-1.0 / 3.0, 0, 0});
  Line->SetPoint1(TFPoint{-1, 0, 0});
  // By-block colour makes the line take the colour of each insert that shows it.
  Line->SetColorCAD(ColorCADByBlock);
  Doc.DoNotify(Line.get());
  TqdDXFLine* L1 = Line.get();
  // The line is loaded only when the block took it; the block itself is loaded in either case.
  if (LB->AddEntity(std::move(Line)) >= 0) Doc.Loads(L1);
  Doc.Loads(LB);
}

void TqdDimensionBlockBuilder::AddDefinitionPoints() {
  // Restores the document's point display mode when the function is left, however it is left,
  // after it is set to 0 here.
  struct TKeepPDMode {
    TqdDXFConverter& D;
    int32_t Mode;
    ~TKeepPDMode() { D.SetPointDisplayMode(Mode); }
  } Keep{Doc, Doc.GetPointDisplayMode()};
  Doc.SetPointDisplayMode(0);
  // When the document has no DEFPOINTS layer the points get a null layer and nothing is made
  // unplottable.
  TqdDXFLayer* DefLayer = Doc.LayerByName("DEFPOINTS");
  if (DefLayer != nullptr) DefLayer->SetPlottable(0);
  // The second origin's point is added before the first, fixing their order in the block.
  for (const TFPoint& P : {LinDefPoint2, LinDefPoint1}) {
    auto Pt = std::make_unique<TqdDXFPoint>();
    Pt->SetPoint(P);
    Pt->SetColorCAD(ColorCADByBlock);
    Pt->SetLayer(DefLayer);
    Doc.DoNotify(Pt.get());
    TqdDXFPoint* Added = Pt.get();
    if (AddToBlock(std::move(Pt))) Doc.Loads(Added);
  }
}

void TqdDimensionBlockBuilder::MakeText() {
  // TextOwned owns the text until AddText moves it into the block; Text is the raw pointer the
  // steps use meanwhile.
  TextOwned = std::make_unique<TqdDXFText>();
  Text = TextOwned.get();
  Doc.DoNotify(Text);
  // An override is shown as given; otherwise the straight distance between the two origins is
  // formatted.
  Text->SetText(!TextOverride.empty() ? TextOverride : MeasuredText(Dist2D(LinDefPoint1, LinDefPoint2)));
  Text->SetColorCAD(Vars->GetTextColor());
  Text->SetHeight(Vars->GetTextHeight());
  Text->ApplyStyle(Vars->GetTextStyle());
  // Placed at the origin only to measure it: ConstructLines uses Frame.W before the text has a
  // real position.
  Frame = PlaceMeasurementText(TFPoint{0, 0, 0});
}

void TqdDimensionBlockBuilder::ConstructLines() {
  // Both extension lines start as zero-length pairs at their origins; the branches below replace
  // them.
  Ext2 = {LinDefPoint2, LinDefPoint2};
  Ext1 = {LinDefPoint1, LinDefPoint1};
  if (Dist2D(DefPoint, LinDefPoint2) > 1e-6) {
    // U is the unit direction from the second origin to DefPoint. For origins (0,0) and (10,0)
    // with DefPoint (10,5): U = (0,1), H = 5, and Ext1 ends at the foot (0,5).
    const double H = Dist2D(LinDefPoint2, DefPoint);
    const TFPoint U{(DefPoint.X - LinDefPoint2.X) / H, (DefPoint.Y - LinDefPoint2.Y) / H, 0};
    Ext2 = {LinDefPoint2, DefPoint};
    Ext1 = {LinDefPoint1, Foot(DefPoint, LinDefPoint1, Add(LinDefPoint1, Mul(U, H)))};
    // Both extension lines start the offset O away from their origins, towards the dimension line.
    Ext2.P = Add(Ext2.P, Mul(U, O));
    Ext1.P = Add(Ext1.P, Mul(U, O));
    // For user-placed text above the second origin, or below it with the text point left of
    // DefPoint, both extension lines end on the line through MiddlePoint parallel to the dimension
    // line.
    if (UserText && (DefPoint.Y > LinDefPoint2.Y || (DefPoint.Y < LinDefPoint2.Y && MiddlePoint.X < DefPoint.X))) {
      if (std::fabs(Ext1.P1.X - Ext2.P1.X) <= 1e-6) {
        Ext1.P1.X = MiddlePoint.X;
        Ext2.P1.X = MiddlePoint.X;
      } else {
        const TFPoint M2 = Add(MiddlePoint, Sub(Ext2.P1, Ext1.P1));
        Ext1.P1 = Foot(Ext1.P1, MiddlePoint, M2);
        Ext2.P1 = Foot(Ext2.P1, MiddlePoint, M2);
      }
    }
    // The halves start E back along U from the extension ends, so the extension lines run E beyond
    // the dimension line.
    Half2.P = Sub(Ext2.P1, Mul(U, E));
    Half1.P = Sub(Ext1.P1, Mul(U, E));
  } else if (DimType == 129) {
    // A user-positioned aligned dimension whose definition point lies on
    // the second origin: the extension lines reach the line through the
    // text point parallel to the origins.
    const bool Vertical = std::fabs(LinDefPoint1.X - LinDefPoint2.X) <= 1e-6;
    // M2 is a second point on the line through the text point parallel to the origins.
    const TFPoint M2 = Add(MiddlePoint, Sub(LinDefPoint2, LinDefPoint1));
    auto ToLevel = [&](const TFPoint& P) {
      return Vertical ? TFPoint{MiddlePoint.X, P.Y, P.Z} : Foot(P, MiddlePoint, M2);
    };
    Ext1 = {LinDefPoint1, ToLevel(LinDefPoint1)};
    Ext2 = {LinDefPoint2, ToLevel(LinDefPoint2)};
    const double MinX = std::min(Ext1.P1.X, Ext2.P1.X), MaxX = std::max(Ext1.P1.X, Ext2.P1.X);
    const double MinY = std::min(Ext1.P1.Y, Ext2.P1.Y), MaxY = std::max(Ext1.P1.Y, Ext2.P1.Y);
    // Outside is true when the text point is beyond the box spanned by the two extension ends.
    const bool Outside = MiddlePoint.X < MinX || MiddlePoint.X > MaxX || MiddlePoint.Y < MinY || MiddlePoint.Y > MaxY;
    // The text's bottom edge is horizontal before the text is turned.
    const bool NotParallel = std::fabs(LinDefPoint2.Y - LinDefPoint1.Y) > 1e-9;
    if (Outside && NotParallel) {
      const double L1 = Dist2D(Ext1.P, Ext1.P1);
      double DX = Frame.W, DY = 0;
      // DY is the rise over the text width along the slope of the first extension line.
      if (L1 > 1e-6) DY = std::fabs(std::tan(SafeArcSin((Ext1.P.Y - Ext1.P1.Y) / L1)) * Frame.W);
      // No shift when the text point is below and left of DefPoint, the first extension line has
      // no length, or it is within 0.2 of vertical in X.
      if ((MiddlePoint.X < DefPoint.X && MiddlePoint.Y < DefPoint.Y) || L1 <= 1e-6 ||
          std::fabs(Ext1.P.X - Ext1.P1.X) <= 0.2) {
        DX = 0;
        DY = 0;
      }
      const TFPoint& Lo = Ext1.P1.X <= Ext2.P1.X ? Ext1.P1 : Ext2.P1;
      const TFPoint& Hi = Ext1.P1.X <= Ext2.P1.X ? Ext2.P1 : Ext1.P1;
      const bool Rising = Ext1.P1.X != Ext2.P1.X && Dist2D(Ext1.P1, Ext2.P1) > 1e-6 && Lo.Y > Hi.Y &&
                          (MiddlePoint.X <= DefPoint.X || DefPoint.Y <= MiddlePoint.Y);
      // The X shift goes right for a dimension line that falls from left to right under the
      // conditions above, otherwise left; the Y shift goes up when DefPoint is not above the text
      // point.
      const double MX = Rising ? DX : -DX;
      const double MY = DefPoint.Y <= MiddlePoint.Y ? DY : -DY;
      for (TLinePair* Ext : {&Ext1, &Ext2}) {
        Ext->P1.X += MX;
        Ext->P1.Y += MY;
      }
    }
    Half1.P = Ext1.P1;
    Half2.P = Ext2.P1;
    // Sn and Cs are the absolute slope of the first extension line, defaulting to straight up (1,
    // 0) when it has no length.
    double Sn = 1, Cs = 0;
    const double L1 = Dist2D(Ext1.P, Ext1.P1);
    if (L1 > 1e-12) {
      Sn = std::fabs(Ext1.P1.Y - Ext1.P.Y) / L1;
      Cs = std::fabs(Ext1.P1.X - Ext1.P.X) / L1;
    }
    for (TLinePair* Ext : {&Ext1, &Ext2}) {
      // Each line keeps its own X direction but always moves up in Y: the start by O, the end by
      // E.
      const TFPoint V{Ext->P.X <= Ext->P1.X ? Cs : -Cs, Sn, 0};
      Ext->P = Add(Ext->P, Mul(V, O));
      Ext->P1 = Add(Ext->P1, Mul(V, E));
    }
  } else if (DimType == 0 && PointSegmentPosition2D(TF2DPoint{MiddlePoint.X, MiddlePoint.Y},
                                                    TF2DPoint{LinDefPoint1.X, LinDefPoint1.Y},
                                                    TF2DPoint{LinDefPoint2.X, LinDefPoint2.Y}, 0) <= 1) {
    // The definition point lies on the second origin and the text off the
    // line through the origins: the dimension measures from DefPoint to the
    // foot Q of the first origin on the line through DefPoint and the text
    // point.  LinDefPoint2 itself is not changed.
    // The foot is taken on a vertical line too: the first origin itself
    // would measure a slanted distance there.
    const TFPoint Q = Foot(LinDefPoint1, DefPoint, MiddlePoint);
    // FixedHalves stops ApplyFit from moving the halves and skips the reset at the end of this
    // function; Half1First makes the line angle run from Half2 to Half1.
    FixedHalves = true;
    Half1First = true;
    if (TextOverride.empty()) Text->SetText(MeasuredText(Dist2D(DefPoint, Q)));
    Ext1 = {LinDefPoint1, Q};
    TFPoint V{0, 1, 0};
    // The unit direction from the first origin to Q; straight up when they coincide.
    if (Dist2D(LinDefPoint1, Q) > 1e-12) V = Mul(Sub(Q, LinDefPoint1), 1.0 / Dist2D(LinDefPoint1, Q));
    Ext1.P = Add(Ext1.P, Mul(V, O));
    Ext1.P1 = Add(Ext1.P1, Mul(V, E));
    // Both halves span the whole measured line, in opposite directions.
    Half1 = {Q, DefPoint};
    Half2 = {DefPoint, Q};
  } else {
    // Any other dimension whose definition point lies on the second origin
    // measures nothing along its extension lines: they shrink to their
    // origins and the halves start there.
    Half2.P = Ext2.P;
    Half1.P = Ext1.P;
  }
  // Halves not fixed start with no length at their start points; ApplyFit decides where they end.
  if (!FixedHalves) {
    Half2.P1 = Half2.P;
    Half1.P1 = Half1.P;
  }
}

void TqdDimensionBlockBuilder::PlaceTextAndChooseFit() {
  // LineAngle feeds the readable text rotation in PlaceMeasurementText, so the text is measured
  // again below.
  LineAngle = Half1First ? AngleDeg(Half2.P, Half1.P) : AngleDeg(Half1.P, Half2.P);
  Frame = PlaceMeasurementText(TFPoint{0, 0, 0});
  // Automatic text of the non-user kinds sits at the middle of the dimension line; user-placed or
  // fixed dimensions use the given text point.
  TextPos = DimType < 128 && !FixedHalves ? TFPoint{(Half1.P.X + Half2.P.X) / 2, (Half1.P.Y + Half2.P.Y) / 2, 0}
                                          : MiddlePoint;
  // The insertion point moves back by half the frame's width and height.
  TextPos.X -= Frame.W / 2;
  TextPos.Y -= Frame.H / 2;
  // User-placed text is raised by the gap, or 1.4 times the gap for non-TrueType fonts.
  if (UserText) TextPos.Y += Text->IsTrueTypeFont() ? G : 1.4 * G;
  Frame = PlaceMeasurementText(TextPos);

  L = Dist2D(Half1.P, Half2.P);
  Crossings = CountBoxCrossings(Half2.P, Half1.P, Frame.Corners, C1, C2);
  // Wl is how much of the line the text covers: the chord between the two crossings of its frame,
  // else the text width.
  Wl = Crossings == 2 ? Dist2D(C1, C2) : Frame.W;
  const auto Between = [&](double X) {
    return X > std::min(Half1.P.X, Half2.P.X) && X < std::max(Half1.P.X, Half2.P.X);
  };
  if (DimType < 129) {
    // With G = 1, A = 2.5 and Wl = 10: L = 20 gives mode 1 (over 19), L = 15 gives 3, L = 8 gives
    // 2 (under 10) and L = 7 gives 4 (at most 7.5).
    if (L > 4 * G + 2 * A + Wl)
      Mode = 1;
    else if (L <= 3 * A)
      Mode = 4;
    else if (L < 4 * A || L <= 1.0)
      Mode = 2;
    else
      Mode = 3;
    // A user-placed rotated dimension (128) whose text lies beside, not between, the two ends
    // drops from mode 1 to mode 2.
    if (DimType == 128 && Mode == 1 && !Between(TextPos.X)) Mode = 2;
  } else if (Crossings == 2) {
    // When the text crosses the line, an end within an arrow size of either crossing gives mode 3,
    // otherwise 1.
    Mode = (Dist2D(Half2.P, C1) < A || Dist2D(Half1.P, C2) < A || Dist2D(Half2.P, C2) < A ||
            Dist2D(Half1.P, C1) < A)
               ? 3
               : 1;
  } else if (Crossings > 1 || Between(TextPos.X) || L <= 3 * A) {
    Mode = 4;
  } else {
    Mode = 2;
  }
}

void TqdDimensionBlockBuilder::ApplyFit() {
  // Fixed halves skip every change here and keep the halves ConstructLines made.
  switch (FixedHalves ? 0 : Mode) {
    case 0:
      break;
    case 1: {
      TFPoint X1 = C1, X2 = C2;
      if (Crossings < 2) {
        // The line does not pass through the text (a user-placed text off
        // its end or away from it): a half that starts inside the text box
        // stays at its start, every other half runs to the one crossing, or
        // to the middle of the line when there is none, so the line shows
        // wherever the text is not.
        const TFPoint Meet = Crossings == 1 ? C1
                                            : TFPoint{(Half1.P.X + Half2.P.X) / 2, (Half1.P.Y + Half2.P.Y) / 2,
                                                      Half1.P.Z};
        Half2.P1 = InsideBox(Half2.P, Frame.Corners) ? Half2.P : Meet;
        Half1.P1 = InsideBox(Half1.P, Frame.Corners) ? Half1.P : Meet;
        break;
      }
      // The half made first (half 2 here) takes the nearer crossing point.
      if (Dist2D(Half2.P, X1) < Dist2D(Half2.P, X2)) {
        Half2.P1 = X1;
        Half1.P1 = X2;
      } else {
        Half2.P1 = X2;
        Half1.P1 = X1;
      }
      break;
    }
    case 2:
      // Mode 2: each half spans the whole line, towards the other's start; the text then goes
      // outside with a leader.
      Half2.P1 = Half1.P;
      Half1.P1 = Half2.P;
      PlaceTextOutside();
      break;
    default: {
      // Modes 3 and 4: each half becomes a zero-length pair at the other half's start.
      const TFPoint S2 = Half2.P;
      Half2 = {Half1.P, Half1.P};
      Half1 = {S2, S2};
      // In mode 4, when the room left after the text and two gaps is less than one gap, the text
      // goes outside; for L = 7, G = 1 and Wl = 10 the room is -5.
      if (Mode == 4 && L - (2 * G + Wl) < G && DimType != 129) PlaceTextOutside();
      break;
    }
  }
}

void TqdDimensionBlockBuilder::PlaceTextAboveDimensionLine() {
  const uint8_t TextAbove = Vars->GetTextAbove();
  // Text mode 0 or 3 keeps the text on the line; only modes 1 and 3 move it off.
  if (TextAbove == 0 || TextAbove == 3 || (Mode != 1 && Mode != 3)) return;
  TLinePair& FirstHalf = Half1First ? Half1 : Half2;
  TLinePair& OtherHalf = Half1First ? Half2 : Half1;
  // The reference line is the first half, else the other half, else the line between the extension
  // ends, whichever first has a length.
  TLinePair Ref = FirstHalf;
  if (Dist2D(Ref.P, Ref.P1) <= 1e-9) Ref = OtherHalf;
  if (Dist2D(Ref.P, Ref.P1) <= 1e-9) Ref = {Ext1.P1, Ext2.P1};
  TFPoint D{0, 0, 0};
  // The text moves along the second extension line, else the first, else square to the first half,
  // turned clockwise.
  if (Dist2D(Ext2.P, Ext2.P1) > 1e-9)
    D = Mul(Sub(Ext2.P1, Ext2.P), 1.0 / Dist2D(Ext2.P, Ext2.P1));
  else if (Dist2D(Ext1.P, Ext1.P1) > 1e-9)
    D = Mul(Sub(Ext1.P1, Ext1.P), 1.0 / Dist2D(Ext1.P, Ext1.P1));
  else if (Dist2D(FirstHalf.P, FirstHalf.P1) > 1e-9) {
    const TFPoint V = Mul(Sub(FirstHalf.P1, FirstHalf.P), 1.0 / Dist2D(FirstHalf.P, FirstHalf.P1));
    D = {V.Y, -V.X, 0};
  }
  double Lr = Dist2D(Ref.P, Ref.P1);
  // A reference line of no length is replaced by a long test distance of 1024.
  if (Lr <= 1e-6) Lr = 1024;
  // With text mode 1, the side of the line on which a point one reference length along D from the
  // text lies sets the sign of the move; other modes move along D.
  const double B = TextAbove == 1 ? Side(Add(TextPos, Mul(D, Lr)), Ref.P, Ref.P1) : 1.0;
  Frame = PlaceMeasurementText(TextPos);
  double Cmax = 0;
  // Moving by the largest distance of a frame corner from the line clears the whole frame off it.
  for (const TFPoint& P : Frame.Corners) Cmax = std::max(Cmax, LineDistance(P, Ref.P, Ref.P1));
  TextPos = Add(TextPos, Mul(D, B * Cmax));
  TextPos.Z = 0;
  if (Mode == 1) {
    // Mode 1: the text no longer breaks the line, so the first half runs to the other half's start
    // and the other half has no length.
    FirstHalf.P1 = OtherHalf.P;
    OtherHalf.P1 = OtherHalf.P;
  }
}

void TqdDimensionBlockBuilder::PlaceTextAboveLeader() {
  const uint8_t TextAbove = Vars->GetTextAbove();
  // Only a leader made by PlaceTextOutside is followed here.
  if (TextAbove == 0 || TextAbove == 3 || (Mode != 2 && Mode != 4) || !HasLeader) return;
  // A horizontal line of zero length gives no direction: the leader leads.
  const bool UseHorizontal = HasHorizontal && Dist2D(Horizontal.P, Horizontal.P1) > 1e-9;
  const TLinePair& Ref = UseHorizontal ? Horizontal : Leader;
  // Text mode 1 moves the text to the opposite side of the reference line; other modes move it to
  // DefPoint's side of the leader.
  const double Sa = TextAbove == 1 ? -Side(TextPos, Ref.P, Ref.P1) : Side(DefPoint, Leader.P, Leader.P1);
  Frame = PlaceMeasurementText(TextPos);
  double Cmax = 0;
  for (const TFPoint& P : Frame.Corners) Cmax = std::max(Cmax, LineDistance(P, Ref.P, Ref.P1));
  // The text moves vertically by its farthest corner's distance plus a gap.
  TextPos.Y += Sa * (Cmax + G);
  Frame = PlaceMeasurementText(TextPos);
  if (UseHorizontal) {
    // The end away from the leader runs under the whole text.
    TFPoint& Free = SameXY(Horizontal.P, Leader.P1, 1e-9) ? Horizontal.P1 : Horizontal.P;
    // Corners 0 and 1 are the top-left and top-right of the frame; the free end goes to whichever
    // is farther from it.
    const double Left = Frame.Corners[0].X, Right = Frame.Corners[1].X;
    Free.X = std::fabs(Left - Free.X) > std::fabs(Right - Free.X) ? Left : Right;
  } else {
    // Without a horizontal line the leader is lengthened to the foot, on its own line, of the
    // frame corner that lies farthest from its middle.
    const TFPoint Mid{(Leader.P.X + Leader.P1.X) / 2, (Leader.P.Y + Leader.P1.Y) / 2, Leader.P.Z};
    TFPoint Far = Leader.P1;
    double FarDist = -1;
    for (const TFPoint& C : Frame.Corners) {
      const TFPoint F = Foot(C, Leader.P, Leader.P1);
      if (Dist2D(F, Mid) > FarDist) {
        FarDist = Dist2D(F, Mid);
        Far = F;
      }
    }
    Far.Z = Leader.P.Z;
    // The leader end nearer that foot moves onto it.
    if (Dist2D(Leader.P, Far) < Dist2D(Leader.P1, Far))
      Leader.P = Far;
    else
      Leader.P1 = Far;
  }
}

void TqdDimensionBlockBuilder::AddLines() {
  const bool Vis1 = !Vars->GetSuppressDimLine1(), Vis2 = !Vars->GetSuppressDimLine2();
  if (HasLeader) {
    // The leader lines take the visibility of the half next to them, chosen in PlaceTextOutside.
    const bool NearVisible = NearIsHalf2 ? Vis2 : Vis1;
    if (HasHorizontal) MakeLine(Horizontal, ColorCADByBlock, LineWeightByBlock, NearVisible);
    MakeLine(Leader, ColorCADByBlock, LineWeightByBlock, NearVisible);
  }
  MakeLine(Ext2, Vars->GetExtLineColor(), Vars->GetExtLineWeight(), !Vars->GetSuppressExtLine2());
  MakeLine(Ext1, Vars->GetExtLineColor(), Vars->GetExtLineWeight(), !Vars->GetSuppressExtLine1());
  MakeLine(Half2, Vars->GetDimLineColor(), Vars->GetDimLineWeight(), Vis2);
  MakeLine(Half1, Vars->GetDimLineColor(), Vars->GetDimLineWeight(), Vis1);
}

void TqdDimensionBlockBuilder::AddText() {
  // A user-positioned rotated dimension shows its projected length.
  if (DimType == 128 && TextOverride.empty()) Text->SetText(MeasuredText(L));
  // The final placement, including any turn, made before the text's ownership passes to the block.
  PlaceMeasurementText(TextPos);
  AddToBlock(std::move(TextOwned));
}

void TqdDimensionBlockBuilder::AddArrowsAndLineInserts() {
  const bool Vis1 = !Vars->GetSuppressDimLine1(), Vis2 = !Vars->GetSuppressDimLine2();
  // The first arrow goes to the half start nearer the first origin.
  const double D1 = Dist2D(Half1.P, LinDefPoint1), D2 = Dist2D(Half2.P, LinDefPoint1);
  const bool FirstIsHalf1 = D1 < D2 || (D1 == D2 && !Half1First);  // a tie goes to the half made second
  const TFPoint First = FirstIsHalf1 ? Half1.P : Half2.P;
  const TFPoint Second = FirstIsHalf1 ? Half2.P : Half1.P;
  const bool FirstVisible = FirstIsHalf1 ? Vis1 : Vis2;
  const bool SecondVisible = FirstIsHalf1 ? Vis2 : Vis1;
  double Angle = 0.0;
  {
    const double DX = First.X - Second.X, DY = First.Y - Second.Y, Len = std::hypot(DX, DY);
    // Angle of the line from Second to First; near-vertical lines use arcsine instead of dividing
    // by a tiny DX.
    if (Len <= 1e-12)
      Angle = 0.0;
    else if (std::fabs(DX) < 1e-6)
      Angle = SafeArcSin(DY / Len) * Deg;
    else
      Angle = std::atan(DY / DX) * Deg;
    // atan only gives (-90, 90); with a negative DX in modes 1 and 2 the angle turns 180. For
    // First (0,0) and Second (10,0) this gives 180.
    if (DX < 0 && (Mode == 1 || Mode == 2)) Angle += 180.0;
  }
  // Slots 2 and 3 choose the style's first and second arrow blocks; the second arrow points the
  // opposite way.
  MakeInsert(ArrowBlock(Vars->GetFirstArrowKind(), 2), First, Angle, A, FirstVisible);
  MakeInsert(ArrowBlock(Vars->GetSecondArrowKind(), 3), Second, Angle + 180.0, A, SecondVisible);
  // Without a user text position, the filled-line block is inserted at both ends, scaled by the
  // extension.
  if (!UserText) {
    TqdDXFBlock* LB = Doc.BlockByName(LineBlockName);
    MakeInsert(LB, First, Angle + 180.0, E, FirstVisible);
    MakeInsert(LB, Second, Angle + 180.0, E, SecondVisible);
  }
}

// ---------------------------------------------------------------- helpers of the steps

std::string TqdDimensionBlockBuilder::MeasuredText(double Distance) const {
  std::string S;
  // The distance is scaled by the style's linear scale before formatting, so 12.5 at scale 2 shows
  // 25 with the style's decimals.
  FloatToStrFSep(Vars->GetDecimals(), ',', S, Distance * Vars->GetLinearScale());
  return S;
}

TTextFrame TqdDimensionBlockBuilder::PlaceMeasurementText(const TFPoint& Pos) {
  const int32_t HorizontalMode = Vars->GetTextHorizontalMode();
  const bool Rotated = std::fabs(TextRotation) > 1e-6;
  TTextFrame F;
  Text->SetPoint(Pos);
  // The rotation is cleared first, so the box read after loading is the box of the unturned text.
  Text->SetRotation(0);
  Doc.Loads(Text);
  const double Rot = Rotated ? TextRotation : MakeReadableAngle(HorizontalMode, LineAngle);
  const TFRect Box = Text->GetBox();
  F.W = Box.BottomRight.X - Box.TopLeft.X;
  F.H = Box.TopLeft.Y - Box.BottomRight.Y;
  // Non-TrueType text gets its frame grown by the gap on every side; W and H stay the text's own
  // size.
  const double Grow = Text->IsTrueTypeFont() ? 0.0 : G;
  const double Le = Box.TopLeft.X - Grow, R = Box.BottomRight.X + Grow;
  const double T = Box.TopLeft.Y + Grow, B = Box.BottomRight.Y - Grow;
  F.Corners = {TFPoint{Le, T, 0}, TFPoint{R, T, 0}, TFPoint{R, B, 0}, TFPoint{Le, B, 0}};
  // The text is turned only in horizontal mode 1 or with an explicit rotation, and never by 0 or
  // 360 degrees.
  if ((HorizontalMode == 1 || Rotated) && std::fabs(Rot) > 1e-9 && std::fabs(Rot - 360.0) > 1e-9) {
    // The turn is about the box centre; the insertion point and the frame corners turn together,
    // then the text is loaded again.
    const TFPoint C{(Box.TopLeft.X + Box.BottomRight.X) / 2, (Box.TopLeft.Y + Box.BottomRight.Y) / 2, 0};
    const double S = std::sin(Rot / Deg), Co = std::cos(Rot / Deg);
    auto Turn = [&](const TFPoint& P) {
      const double X = P.X - C.X, Y = P.Y - C.Y;
      return TFPoint{C.X + X * Co - Y * S, C.Y + X * S + Y * Co, P.Z};
    };
    Text->SetPoint(Turn(Pos));
    for (TFPoint& P : F.Corners) P = Turn(P);
    Text->SetRotation(Rot);
    Doc.Loads(Text);
  }
  return F;
}

void TqdDimensionBlockBuilder::PlaceTextOutside() {
  // Arrows inside (modes 1 and 2) use a leader one arrow size long, others twice that.
  const bool ArrowsInside = Mode == 1 || Mode == 2;
  const TFPoint Ref = UserText ? MiddlePoint : DefPoint;
  // N is the half start nearer the reference point, which gets the leader; on a tie it is half 2.
  NearIsHalf2 = Dist2D(Half2.P, Ref) <= Dist2D(Half1.P, Ref);
  const TFPoint N = NearIsHalf2 ? Half2.P : Half1.P;
  const TFPoint F = NearIsHalf2 ? Half1.P : Half2.P;
  const double Gs = N.X > F.X ? 1.0 : -1.0;
  const double DX = N.X - F.X, DY = N.Y - F.Y, Len = std::hypot(DX, DY);
  // Alpha is the line's slope in [0, pi/2]; a line with no length keeps 0.
  double Alpha = 0.0;
  if (std::fabs(DX) >= 1e-6)
    Alpha = std::atan(std::fabs(DY / DX));
  else if (Len > 1e-6)
    Alpha = SafeArcSin(std::fabs(DY) / Len);
  if (DimType == 129) {
    // The user's text point leads: the leader runs towards it.
    const double Gm = N.X > MiddlePoint.X ? 1.0 : -1.0;
    HasLeader = true;
    HasHorizontal = true;
    if (Alpha >= 0.2617993877991494) {
      // Where the line through F and N meets the horizontal through the
      // text point (FN is at least 15 degrees steep here).
      const double T = (MiddlePoint.Y - F.Y) / (N.Y - F.Y);
      const TFPoint P{F.X + T * (N.X - F.X), MiddlePoint.Y, N.Z};
      Leader = {N, P};
      // A horizontal one arrow size long ends at the leader's end, starting on the side away from
      // N.
      Horizontal = {TFPoint{P.X - Gm * A, P.Y, P.Z}, P};
      TextPos = Horizontal.P;
      TextPos.Z = 0;
      // The text goes before the horizontal's start with a gap and its width when the start lies
      // left of P, otherwise a gap after it.
      TextPos.X += Horizontal.P.X <= P.X ? -(G + Frame.W) : G;
    } else {
      TFPoint End = MiddlePoint;
      End.Z = N.Z;
      // Farther than an arrow and a gap from N, the leader end moves half a text width from the
      // text point.
      if (Dist2D(MiddlePoint, N) > A + G) End.X += N.X <= F.X ? Frame.W / 2 : -Frame.W / 2;
      End.Y += (N.Y <= F.Y ? 1.0 : -1.0) * 2 * A * std::sin(Alpha);
      Leader = {N, End};
      // A zero-length horizontal, which PlaceTextAboveLeader skips.
      Horizontal = {N, N};
      TextPos = TFPoint{End.X <= N.X ? End.X - Gm * G - Frame.W / 2 : End.X - Gm * A, End.Y, 0};
    }
    // The text is centred vertically on its line.
    TextPos.Y -= Frame.H / 2;
    return;
  }
  const double Sign = N.Y > F.Y ? 1.0 : -1.0;  // the other kinds
  const double K = ArrowsInside ? A : 2 * A;
  // The leader continues the line beyond N, Gs and Sign keeping its direction: N (10,0), F (0,0),
  // A = 2.5 in mode 2 give (10,0) to (12.5,0).
  Leader = {N, TFPoint{N.X + Gs * std::cos(Alpha) * K, N.Y + Sign * std::sin(Alpha) * K, N.Z}};
  HasLeader = true;
  // A leader within 15 degrees of horizontal has the text right after it; a steeper one gets a
  // horizontal of one arrow size first.
  if (Alpha <= 0.2617993877991494) {
    TextPos = TFPoint{Leader.P1.X + Gs * G, Leader.P1.Y, 0};
  } else {
    Horizontal = {Leader.P1, TFPoint{Leader.P1.X + Gs * A, Leader.P1.Y, Leader.P1.Z}};
    HasHorizontal = true;
    TextPos = TFPoint{Horizontal.P1.X + Gs * G, Horizontal.P1.Y, 0};
    // Text left of the horizontal moves back by its width, so its end, not its start, faces the
    // horizontal.
    if (TextPos.X < Horizontal.P.X) TextPos.X -= Frame.W;
  }
  TextPos.Y -= Frame.H / 2;
}

void TqdDimensionBlockBuilder::MakeLine(const TLinePair& P, const TqdColorCAD& Color, double Weight, bool Visible) {
  auto Line = std::make_unique<TqdDXFLine>();
  Doc.DoNotify(Line.get());
  Line->SetPoint(P.P);
  Line->SetPoint1(P.P1);
  Line->SetColorCAD(Color);
  Line->SetLineWeight(Weight);
  Line->SetVisible(Visible);
  Doc.Loads(Line.get());
  // AddToBlock's result is not checked.
  AddToBlock(std::move(Line));
}

TqdDXFBlock* TqdDimensionBlockBuilder::ArrowBlock(TqdArrowKind Kind, int32_t Slot) {
  if (Kind == 19) {
    // A user arrow: the block the style names for this arrow (DIMBLK1 or
    // DIMBLK2 with separate arrows, else DIMBLK).  Without one the closed
    // filled arrow stands in.
    TqdDXFBlock* User = Vars->GetSeparateArrows() ? Vars->GetArrowBlockOf(Slot) : nullptr;
    // Without separate arrows, or without a block for this slot, the block of slot 1 is used.
    if (User == nullptr) User = Vars->GetArrowBlockOf(1);
    // The block being built is never used, since it would be inserted into itself.
    if (User != nullptr && User != &Own) return User;
  }
  // Kinds outside 0 to 20, and a user kind without a usable block, become kind 0; names are
  // indexed one past the kind.
  if (Kind < 0 || Kind > 20 || Kind == 19) Kind = 0;
  const std::string BName(ArrowBlockNames[size_t(Kind + 1)]);
  TqdDXFBlock* B = Doc.BlockByName(BName);
  if (B != nullptr) return B;
  B = dynamic_cast<TqdDXFBlock*>(Doc.FindOrAddChild(&Blocks, TqdDXFBlock::StaticClassInfo(), BName));
  // A new arrow block is built and loaded only when it is empty and not yet loaded.
  if (B != nullptr && !B->IsLoaded() && B->GetCount() == 0) {
    BuildArrowBlock(&Doc, B, Kind);
    Doc.Loads(B);
  }
  return B;
}

void TqdDimensionBlockBuilder::MakeInsert(TqdDXFBlock* B, const TFPoint& P, double Angle, double Scale,
                                          bool Visible) {
  // No insert is made when there is no block, for instance when the arrow block could not be found
  // or made.
  if (B == nullptr) return;
  auto Ins = std::make_unique<TqdDXFInsert>();
  Doc.DoNotify(Ins.get());
  Ins->SetBlock(B);
  Ins->SetPoint(P);
  Ins->SetAngle(Angle);
  Ins->SetScale(TFPoint{Scale, Scale, Scale});
  Ins->SetColorCAD(Vars->GetDimLineColor());
  Ins->SetLineWeight(Vars->GetDimLineWeight());
  Ins->SetVisible(Visible);
  Doc.Loads(Ins.get());
  AddToBlock(std::move(Ins));
}

}  // namespace qd
