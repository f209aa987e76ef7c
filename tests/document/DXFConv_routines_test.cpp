// Document-wide routines: handles, names, boxes, arcs, device arcs, the
// object stack, picture files and previews, insert blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"
#include "platform/Graphics.h"
#include "document/CADImage_drawstate.h"
#include "graphics/qdBitmap.h"
#include "document/qdLines.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

constexpr double Pi = std::numbers::pi;

// Compares each axis on its own with the same absolute tolerance, so a failure names the
// coordinate that drifted; the default of 1e-9 suits exact geometry.
void ExpectPointNear(const TFPoint& P, double X, double Y, double Z, double Eps = 1e-9) {
  EXPECT_NEAR(P.X, X, Eps);
  EXPECT_NEAR(P.Y, Y, Eps);
  EXPECT_NEAR(P.Z, Z, Eps);
}

// An entity with a box of its own.
class TBoxed : public TqdDXFObjectEntity {
public:
  // GetBox is overridden to return the stored box as given, so the elevation comparisons below
  // work on chosen Z values without any geometry being loaded.
  explicit TBoxed(const TFRect& B) : Box(B) {}
  TFRect GetBox() const override { return Box; }
  TFRect Box;
};

// ---------------------------------------------------------------- handles

TEST(Routines, HandlesSwapClearAndCompare) {
  // Table holds A and B, and A holds Inner, which gives the recursive clear two levels to reach.
  TqdDXFTable Table;
  auto* A = new TqdDXFTable();
  auto* B = new TqdDXFTable();
  auto* Inner = new TqdDXFTable();
  A->AddEntity(Inner);
  Table.AddEntity(A);
  Table.AddEntity(B);
  Table.SetHandle(1);
  A->SetHandle(2);
  B->SetHandle(3);
  Inner->SetHandle(4);
  // Only these two handles are exchanged; Table and Inner keep 1 and 4 until the clear.
  SwapHandles(A, B);
  EXPECT_EQ(A->GetHandle(), 3u);
  EXPECT_EQ(B->GetHandle(), 2u);
  // Clearing from the root must reach the grandchild Inner as well as the direct children, which
  // is why the loop checks all four.
  ClearHandlesRecursive(&Table);
  for (const TqdDXFEntity* E : {static_cast<TqdDXFEntity*>(&Table), static_cast<TqdDXFEntity*>(A),
                                static_cast<TqdDXFEntity*>(B), static_cast<TqdDXFEntity*>(Inner)})
    EXPECT_EQ(E->GetHandle(), 0u);
  ClearHandlesRecursive(nullptr);  // nothing happens

  // Handles compare unsigned: all 64 bits set is greater than 1.
  A->SetHandle(std::numeric_limits<uint64_t>::max());
  // With the maximum value on A, a signed comparison would read it as -1 and order A first; the
  // expected 1 shows that handles compare unsigned.
  B->SetHandle(1);
  EXPECT_EQ(CompareByHandle(A, B), 1);
  EXPECT_EQ(CompareByHandle(B, A), -1);
  EXPECT_EQ(CompareByHandle(A, A), 0);

  // Elevation: the sums of Z1 + Z2 compared with a tolerance of 1e-6.
  TBoxed Low(TFRect{{0, 1, 0.0}, {1, 0, 1.0}});
  // Near sums to 1.0000005 against Low's 1.0, a gap of 5e-7 inside the 1e-6 tolerance, so the two
  // compare equal; High's 1.00001 lies 1e-5 above and compares greater.
  TBoxed Near(TFRect{{0, 1, 0.0}, {1, 0, 1.0000005}});
  TBoxed High(TFRect{{0, 1, 0.0}, {1, 0, 1.00001}});
  EXPECT_EQ(CompareByElevation(&Low, &Near), 0);
  EXPECT_EQ(CompareByElevation(&High, &Low), 1);
  EXPECT_EQ(CompareByElevation(&Low, &High), -1);
}

// ---------------------------------------------------------------- names

TEST(Routines, NamesAndSmallTests) {
  struct NameCase {
    const char* In;
    bool Known;
    const char* Out;
  };
  // The three known names come back upper-cased and the call answers true; unknown names,
  // including the empty one and one that only begins with a known name, are left as given and
  // answer false.
  for (const NameCase& C : {NameCase{"Continuous", true, "CONTINUOUS"}, NameCase{"bylayer", true, "BYLAYER"},
                            NameCase{"ByBlock", true, "BYBLOCK"}, NameCase{"Dashed", false, "Dashed"},
                            NameCase{"", false, ""}, NameCase{"CONTINUOUS2", false, "CONTINUOUS2"}}) {
    std::string Name = C.In;
    EXPECT_EQ(NormalizeLineTypeName(Name), C.Known) << C.In;
    EXPECT_EQ(Name, C.Out);
  }

  // FindChildByName looks from the last child back: the later of two equal
  // descriptions wins; case follows the flag.
  TqdDXFTable Group;
  // Two children named Walls, at indices 0 and 2, let the test see which of the equal names the
  // backward search returns.
  for (const char* N : {"Walls", "Doors", "Walls"}) {
    auto* T = new TqdDXFTable();
    T->SetName(N);
    Group.AddEntity(T);
  }
  // Index starts at 7 so the test sees it overwritten both on success and with -1 on failure.
  int32_t Index = 7;
  EXPECT_TRUE(FindChildByName(&Group, "Walls", true, Index));
  EXPECT_EQ(Index, 2);
  EXPECT_FALSE(FindChildByName(&Group, "DOORS", true, Index));
  EXPECT_EQ(Index, -1);
  EXPECT_TRUE(FindChildByName(&Group, "DOORS", false, Index));
  EXPECT_EQ(Index, 1);

  const std::vector<std::string> Strings{"alpha", "Beta", "gamma"};
  // The third argument is the highest index searched, inclusive: High 2 finds Beta at 1, while
  // High 1 leaves gamma at index 2 out of reach.
  EXPECT_EQ(IndexOfString("Beta", Strings, 2), 1);
  EXPECT_EQ(IndexOfString("beta", Strings, 2), -1);  // case-sensitive
  EXPECT_EQ(IndexOfString("gamma", Strings, 1), -1);  // beyond High
  // The position is 1-based and counts the first match, so the first 'b' in abcb gives 2; a
  // missing character gives 0.
  EXPECT_EQ(WidePos(u"abcb", u'b'), 2);
  EXPECT_EQ(WidePos(u"abc", u'z'), 0);
  // The third argument is returned when the flag is true, the second when it is false.
  EXPECT_EQ(ChooseByte(true, 1, 2), 2);
  EXPECT_EQ(ChooseByte(false, 1, 2), 1);

  struct UrlCase {
    const char* S;
    bool Url;
  };
  for (const UrlCase& C : {UrlCase{"http://example.org/a.png", true}, UrlCase{"HTTP://example.org", false},
                           UrlCase{"www.example.org", true}, UrlCase{"WWW.example.org", false},
                           UrlCase{"https://x", false}, UrlCase{"", false}})
    EXPECT_EQ(IsURL(C.S), C.Url) << C.S;

  struct AngleCase {
    int32_t Flag;
    double Angle, Result;
  };
  // With flag 1, the cases 135, 180 and 270 are turned by 180 degrees modulo 360, while 90 and 300
  // stay as they are; flags 0 and -1 give 0 whatever the angle.
  for (const AngleCase& C : {AngleCase{1, 135, 315}, AngleCase{1, 180, 0}, AngleCase{1, 270, 90},
                             AngleCase{1, 300, 300}, AngleCase{0, 135, 0}, AngleCase{1, 90, 90},
                             AngleCase{-1, 200, 0}})
    EXPECT_DOUBLE_EQ(MakeReadableAngle(C.Flag, C.Angle), C.Result) << C.Flag << " " << C.Angle;
}

TEST(Routines, XrefBlockRecordByNamePrefix) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  // Only the blocks plan and site exist; the part of a layer name before its first bar picks the
  // block.
  auto* Plan = static_cast<TqdDXFBlock*>(
      Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "plan"));
  Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "site");
  ASSERT_NE(Doc->GetTable(tiBlockRecords), nullptr);
  TqdDXFLayer Layer;
  struct Case {
    const char* Name;
    bool Found;
  };
  // PLAN|WALLS and Plan|a|b both find plan regardless of case and of later bars; a name with no
  // bar, an empty prefix or an unknown block finds nothing.
  for (const Case& C : {Case{"PLAN|WALLS", true}, Case{"Plan|a|b", true}, Case{"WALLS", false},
                        Case{"|WALLS", false}, Case{"ROOF|WALLS", false}}) {
    Layer.SetName(C.Name);
    // A match yields the block record that the block exposes, not the block itself.
    EXPECT_EQ(FindXrefBlockRecord(&Layer, Doc.Get()), C.Found ? Plan->GetBlockRecord() : nullptr) << C.Name;
  }
  Layer.SetName("PLAN|WALLS");
  // Without a document there is nothing to search, so even a matching name yields null.
  EXPECT_EQ(FindXrefBlockRecord(&Layer, nullptr), nullptr);
  // Only table items have such names.
  TqdDXFTable NotAnItem;
  NotAnItem.SetName("PLAN|WALLS");
  EXPECT_EQ(FindXrefBlockRecord(&NotAnItem, Doc.Get()), nullptr);
}

// ---------------------------------------------------------------- points and boxes

TEST(Routines, PointsAndBoxes) {
  // TopLeft holds the larger Y; OffsetBox adds (1, -1, 2) to both corners, giving (2,3,2) and
  // (4,1,3).
  TFRect Box{{1, 4, 0}, {3, 2, 1}};
  OffsetBox(Box, 1, -1, 2);
  ExpectPointNear(Box.TopLeft, 2, 3, 2);
  ExpectPointNear(Box.BottomRight, 4, 1, 3);

  TFRect Inverted{{5, 0, 7}, {1, 3, 2}};
  // X and Y are put in order so that Left is the smaller X and Top the larger Y, turning (5,0) and
  // (1,3) into (1,3) and (5,0); the Z values stay in their slots.
  NormalizeBox2D(Inverted);
  ExpectPointNear(Inverted.TopLeft, 1, 3, 7);  // Z untouched
  ExpectPointNear(Inverted.BottomRight, 5, 0, 2);

  TFRect Unit;
  // The unit box spans 0 to 1 in X and Y, with both Z values 0.
  GetUnitBox(Unit);
  ExpectPointNear(Unit.TopLeft, 0, 1, 0);
  ExpectPointNear(Unit.BottomRight, 1, 0, 0);

  // Box relation after the matrix: inside, overlapping, apart, bad boxes.
  const TFRect Clip{{0, 10, 0}, {10, 0, 0}};
  TFMatrix Shift = IdentityMatrix;
  // Row 3 of the matrix is the translation: shifted by (4,4), the unit box lies inside the 0 to 10
  // clip, giving 1.
  Shift[3] = TFPoint{4, 4, 0};
  EXPECT_EQ(GetBoxRelation(Unit, Clip, Shift), 1);
  // Shifted to X 9.5 to 10.5, the box crosses the clip edge, giving 0.
  Shift[3] = TFPoint{9.5, 4, 0};
  EXPECT_EQ(GetBoxRelation(Unit, Clip, Shift), 0);
  // At X 20 the box lies wholly outside, giving -1.
  Shift[3] = TFPoint{20, 4, 0};
  EXPECT_EQ(GetBoxRelation(Unit, Clip, Shift), -1);
  TFMatrix Mirror = IdentityMatrix;  // corners swap: normalised before relating
  Mirror[0] = TFPoint{-1, 0, 0};
  // With x' = -x + 5, X 0 to 1 maps to 5 to 4, which lies inside the clip once the corners are put
  // in order.
  Mirror[3] = TFPoint{5, 5, 0};
  EXPECT_EQ(GetBoxRelation(Unit, Clip, Mirror), 1);
  // A bad box on either side counts as apart, giving -1.
  EXPECT_EQ(GetBoxRelation(EmptyBox, Clip, IdentityMatrix), -1);
  EXPECT_EQ(GetBoxRelation(Unit, EmptyBox, IdentityMatrix), -1);

  TFRect U = EmptyBox;
  // Uniting two empty boxes stays bad; the first real box then becomes the whole result, and the
  // NaN box leaves it the unit box.
  UnionBox(U, EmptyBox);
  EXPECT_NE(IsBadBox(U), 0);
  UnionBox(U, Unit);
  UnionBox(U, TFRect{{std::nan(""), 5, 0}, {9, 0, 0}});  // a NaN box is ignored
  ExpectPointNear(U.TopLeft, 0, 1, 0);
  ExpectPointNear(U.BottomRight, 1, 0, 0);

  TFPoint R;
  AddOrSubPoint({1, 2, 3}, {4, 5, 6}, true, R);
  ExpectPointNear(R, 5, 7, 9);
  AddOrSubPoint({1, 2, 3}, {4, 5, 6}, false, R);
  ExpectPointNear(R, -3, -3, -3);
  EXPECT_FALSE(IsNonZeroVector({0, 0, 0}));
  // Any non-zero component counts, however small, so the test is exact and not against a
  // tolerance.
  EXPECT_TRUE(IsNonZeroVector({0, 0, 1e-300}));
  // Differences of 5e-7 per axis count as the same point, while 1e-6 in Z counts as a different
  // one, so the threshold lies between the two.
  EXPECT_FALSE(PointsDiffer({1, 2, 3}, {1 + 5e-7, 2, 3 - 5e-7}));
  EXPECT_TRUE(PointsDiffer({1, 2, 3}, {1, 2, 3 + 1e-6}));
  TFPoint P{1, 0, 0};
  TransformByExtrusion(P, {0, 0, -1});  // the mirrored object system flips X
  ExpectPointNear(P, -1, 0, 0);

  // Results are radians in the range 0 to pi.
  EXPECT_DOUBLE_EQ(ArcCosOf(1.0), 0.0);
  EXPECT_NEAR(ArcCosOf(0.0), Pi / 2, 1e-15);
  EXPECT_NEAR(ArcCosOf(-1.0), Pi, 1e-15);
  EXPECT_NEAR(ArcCosOf(1.0 + 1e-12), 0.0, 1e-5);  // no NaN just above 1
}

TEST(Routines, ArcAxesOfTheDrawMatrix) {
  TqdDrawState S = MakeDrawState();
  // XScale, YScale and Rotation are filled from the X and Y rows of DrawMatrix: an X row of (-2,0)
  // gives XScale -2 and, pointing along -X, 180 degrees; a Y row of (0,3) gives YScale 3.
  S.DrawMatrix[0] = TFPoint{-2, 0, 0};
  S.DrawMatrix[1] = TFPoint{0, 3, 0};
  CalcArcAxes(S);
  EXPECT_FLOAT_EQ(S.XScale, -2.0f);
  EXPECT_FLOAT_EQ(S.YScale, 3.0f);
  EXPECT_FLOAT_EQ(S.Rotation, 180.0f);
  // Cached scales are kept whatever the matrix.
  S.DrawMatrix = IdentityMatrix;
  CalcArcAxes(S);
  EXPECT_FLOAT_EQ(S.XScale, -2.0f);
  // With XScale 0 but YScale 5, the call still changes neither value.
  S.XScale = 0.0f;
  S.YScale = 5.0f;
  CalcArcAxes(S);
  EXPECT_FLOAT_EQ(S.XScale, 0.0f);
  EXPECT_FLOAT_EQ(S.YScale, 5.0f);
  // A rotated, degenerate X axis.
  TqdDrawState T = MakeDrawState();
  // An X row of (0, 1e-12) is taken as zero length, giving XScale 0, yet its direction still gives
  // a rotation of 90 degrees; the Y row, untouched, gives YScale 1.
  T.DrawMatrix[0] = TFPoint{0, 1e-12, 0};
  CalcArcAxes(T);
  EXPECT_FLOAT_EQ(T.XScale, 0.0f);
  EXPECT_FLOAT_EQ(T.YScale, 1.0f);
  EXPECT_FLOAT_EQ(T.Rotation, 90.0f);
}

// ---------------------------------------------------------------- arcs

std::vector<TFPoint> VertexPoints(const TqdDXFPolyline& P) {
  // Copies the vertex points in order so the arc tests can index and compare them.
  std::vector<TFPoint> R;
  for (const TqdDXFVertex* V : P.GetVertices()) R.push_back(V->GetPoint());
  return R;
}

TEST(Routines, ArcVerticesThroughThreePointsAndAlongAnArc) {
  TqdDXFPolyline Poly;
  // The three points lie on the unit circle centred at (1,0); with 2 segments, the three vertices
  // fall exactly on the given points.
  ASSERT_TRUE(AddArcVerticesBy3Points(&Poly, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, 2, false));
  std::vector<TFPoint> V = VertexPoints(Poly);
  ASSERT_EQ(V.size(), 3u);
  ExpectPointNear(V[0], 0, 0, 0);
  ExpectPointNear(V[1], 1, 1, 0);
  ExpectPointNear(V[2], 2, 0, 0);

  // Collinear and coincident points add nothing.
  TqdDXFPolyline Flat;
  // Points on one line have no circle through them, and coincident points have none either; both
  // calls fail without adding vertices.
  EXPECT_FALSE(AddArcVerticesBy3Points(&Flat, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, 4, false));
  EXPECT_FALSE(AddArcVerticesBy3Points(&Flat, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 4, true));
  EXPECT_EQ(Flat.GetCount(), 0);

  // A circle in a vertical plane (the X-Y pair cannot determine the centre):
  // every point at the radius, the turn closed.
  std::vector<TFPoint> Circle;
  // All three points have Y 0, so the circle lies in the X-Z plane; 8 segments with the closing
  // flag give 9 points, the last repeating the first.
  ASSERT_TRUE(ArcPointsBy3Points({1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, 8, true, Circle));
  ASSERT_EQ(Circle.size(), 9u);
  for (const TFPoint& P : Circle) {
    EXPECT_NEAR(std::hypot(P.X, P.Z), 1.0, 1e-9);
    EXPECT_NEAR(P.Y, 0.0, 1e-9);
  }
  ExpectPointNear(Circle.front(), Circle.back().X, Circle.back().Y, Circle.back().Z, 1e-9);

  // Along an arc: half a turn from (1,0,0) through (0,1,0) to (-1,0,0).
  TqdDXFPolyline Half;
  // Centre at the origin, normal +Z, radius 1, sweep pi from (1,0,0) over 4 segments: 5 vertices
  // 45 degrees apart.
  ASSERT_TRUE(AddArcVertices(&Half, {0, 0, 0}, {0, 0, 1}, 1.0, Pi, {1, 0, 0}, 4));
  V = VertexPoints(Half);
  ASSERT_EQ(V.size(), 5u);
  ExpectPointNear(V[0], 1, 0, 0);
  ExpectPointNear(V[1], std::sqrt(0.5), std::sqrt(0.5), 0);
  ExpectPointNear(V[2], 0, 1, 0);
  ExpectPointNear(V[4], -1, 0, 0);
  TqdDXFPolyline None;
  // A negative segment count adds nothing yet still reports success; only a null polyline fails.
  EXPECT_TRUE(AddArcVertices(&None, {0, 0, 0}, {0, 0, 1}, 1.0, Pi, {1, 0, 0}, -1));
  EXPECT_EQ(None.GetCount(), 0);
  EXPECT_FALSE(AddArcVertices(nullptr, {0, 0, 0}, {0, 0, 1}, 1.0, Pi, {1, 0, 0}, 4));
}

TEST(Routines, ArcFromBulgeAndVertexLists) {
  TqdDXFArc Arc;
  // A bulge of 1 is a half circle: for the chord (0,0)-(2,0) the centre is the midpoint (1,0) and
  // the radius is half the chord, 1.
  SetArcByBulge(&Arc, {0, 0, 0}, {2, 0, 0}, 1.0);  // half a turn
  ExpectPointNear(Arc.GetPoint(), 1, 0, 0);
  EXPECT_NEAR(Arc.GetRadius(), 1.0, 1e-12);
  // The angles lead from P1 to P2 around the centre.
  const double S = Arc.GetStartAngle() * Pi / 180, E = Arc.GetEndAngle() * Pi / 180;
  EXPECT_NEAR(1 + std::cos(S), 0.0, 1e-9);
  EXPECT_NEAR(1 + std::cos(E), 2.0, 1e-9);

  std::vector<TqdDXFVertex*> List;
  // Each vertex is created, appended and returned; the vector only holds the pointers, so the loop
  // below frees them.
  TqdDXFVertex* A = AddVertexToList(List, {1, 2, 3}, 0.0);
  TqdDXFVertex* B = AddVertexToList(List, {4, 5, 6}, 0.5);
  ASSERT_EQ(List.size(), 2u);
  EXPECT_EQ(List[1], B);
  EXPECT_EQ(A->GetBulge(), 0.0);
  EXPECT_EQ(B->GetBulge(), 0.5);
  ExpectPointNear(B->GetPoint(), 4, 5, 6);
  for (TqdDXFVertex* V : List) delete V;

  TqdDXFPolyline Poly;
  // The vertex is appended to the polyline and returned with its bulge, and the test does not free
  // it.
  TqdDXFVertex* P = AddPolylineVertex(&Poly, {7, 8, 9}, -1.0);
  ASSERT_EQ(Poly.GetCount(), 1);
  EXPECT_EQ(Poly.GetVertex(0), P);
  EXPECT_EQ(P->GetBulge(), -1.0);
}

TEST(Routines, DeviceArcParameters) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TqdDXFArc Arc;
  // Radius 2 from 0 to 90 degrees at the origin, drawn with a fresh state: the box is the full
  // circle's square, -2 to 2, and the ends lie at (2,0) and (0,2).
  Arc.SetRadius(2.0);
  Arc.SetStartAngle(0.0);
  Arc.SetEndAngle(90.0);
  Arc.Loaded(Doc.Get());
  TqdDrawState State = MakeDrawState();
  TqdArcDrawParams P{};
  GetArcDrawParams(&Arc, State, P);
  ASSERT_TRUE(P.Valid);
  EXPECT_NEAR(P.Box.Left(), -2, 1e-12);
  EXPECT_NEAR(P.Box.Top(), 2, 1e-12);
  EXPECT_NEAR(P.Box.Right(), 2, 1e-12);
  EXPECT_NEAR(P.Box.Bottom(), -2, 1e-12);
  EXPECT_DOUBLE_EQ(P.HalfWidth, 2);
  EXPECT_DOUBLE_EQ(P.HalfHeight, 2);
  ExpectPointNear(P.StartPoint, 2, 0, 0);
  ExpectPointNear(P.EndPoint, 0, 2, 0);
  EXPECT_NEAR(P.StartAngle, 0, 1e-9);
  EXPECT_NEAR(P.EndAngle, Pi / 2, 1e-9);
  EXPECT_FLOAT_EQ(State.XScale, 0.0f);  // the caller's state is not changed

  // A mirror in X exchanges the ends; the angles stay in [0, 2 pi).
  State.DrawMatrix[0] = TFPoint{-1, 0, 0};
  GetArcDrawParams(&Arc, State, P);
  ASSERT_TRUE(P.Valid);
  ExpectPointNear(P.StartPoint, 0, 2, 0);
  ExpectPointNear(P.EndPoint, -2, 0, 0);
  EXPECT_NEAR(P.StartAngle, Pi / 2, 1e-9);
  EXPECT_NEAR(P.EndAngle, Pi, 1e-9);

  // An arc below its centre has angles beyond pi.
  TqdDXFArc Low;
  Low.SetRadius(1.0);
  // 200 and 300 degrees become 200 pi/180 and 300 pi/180, not wrapped to negative values.
  Low.SetStartAngle(200.0);
  Low.SetEndAngle(300.0);
  Low.Loaded(Doc.Get());
  GetArcDrawParams(&Low, MakeDrawState(), P);
  ASSERT_TRUE(P.Valid);
  EXPECT_NEAR(P.StartAngle, 200 * Pi / 180, 1e-9);
  EXPECT_NEAR(P.EndAngle, 300 * Pi / 180, 1e-9);

  // Not one device arc: a reversed extrusion, a turned ellipse, a line.
  TqdDXFArc Flipped;
  Flipped.SetRadius(1.0);
  Flipped.SetExtrusion({0, 0, -1});
  Flipped.Loaded(Doc.Get());
  GetArcDrawParams(&Flipped, MakeDrawState(), P);
  EXPECT_FALSE(P.Valid);
  TqdDXFEllipse Turned;
  // A major axis at 30 degrees leaves the ellipse turned against the device axes.
  Turned.SetRadPt({std::cos(Pi / 6), std::sin(Pi / 6), 0});
  Turned.SetRatio(0.5);
  Turned.Loaded(Doc.Get());
  GetArcDrawParams(&Turned, MakeDrawState(), P);
  EXPECT_FALSE(P.Valid);
  TqdDXFLine Line;
  GetArcDrawParams(&Line, MakeDrawState(), P);
  EXPECT_FALSE(P.Valid);

  // An ellipse along X: the box spans the major and minor radii.
  TqdDXFEllipse Upright;
  // A major radius of 3 along X with ratio 0.5 gives a half height of 3 x 0.5 = 1.5.
  Upright.SetRadPt({3, 0, 0});
  Upright.SetRatio(0.5);
  Upright.Loaded(Doc.Get());
  GetArcDrawParams(&Upright, MakeDrawState(), P);
  ASSERT_TRUE(P.Valid);
  EXPECT_NEAR(P.HalfWidth, 3, 1e-12);
  EXPECT_NEAR(P.HalfHeight, 1.5, 1e-12);
}

// ---------------------------------------------------------------- object stack

TEST(Routines, ObjectStack) {
  TqdStackObject Stack;
  // Popping an empty stack yields null.
  EXPECT_EQ(Stack.Pop(), nullptr);
  auto* A = new TqdDXFTable();
  auto* B = new TqdDXFTable();
  Stack.Push(A);
  Stack.Push(B);
  // Null can be pushed, and it comes back like any other entry.
  Stack.Push(nullptr);
  EXPECT_EQ(Stack.Pop(), nullptr);
  TObject* Top = Stack.Pop();
  EXPECT_EQ(Top, B);
  // A popped object is no longer on the stack, so the caller frees it.
  delete Top;
  Stack.Push(new TqdDXFTable());
  // A and the new table remain, since null and B were popped.
  EXPECT_EQ(Stack.GetCount(), 2);
  Stack.Clear();  // frees A and the last one (the leak checker watches)
  EXPECT_EQ(Stack.GetCount(), 0);
  Stack.Push(new TqdDXFTable());  // freed by the destructor
}

// ---------------------------------------------------------------- files and pictures

// A folder of its own under the temporary folder, removed afterwards, and
// the current folder restored.
class TempFolder {
public:
  // The current folder is saved so the destructor can restore it, because the picture test changes
  // it.
  TempFolder() {
    Path = test::ProcessTempFolder() / "routines";
    std::filesystem::create_directories(Path);
    Saved = std::filesystem::current_path();
  }
  ~TempFolder() {
    // The folder is restored before the removal, and the removal uses the error-code form so that
    // it does not throw from a destructor.
    std::filesystem::current_path(Saved);
    std::error_code Ec;
    std::filesystem::remove_all(Path, Ec);
  }
  std::filesystem::path Path, Saved;
};

TEST(Routines, PictureFilesAndLocalNames) {
  TempFolder Dir;
  // A real 5x3 bitmap beside a file that begins with BM but holds no valid bitmap.
  TBitmap Source(5, 3, pf24bit);
  const std::string File = (Dir.Path / "pic.bmp").string();
  Source.SaveToFile(File);
  std::FILE* Bad = std::fopen((Dir.Path / "bad.bmp").string().c_str(), "wb");
  ASSERT_NE(Bad, nullptr);
  std::fputs("BM not a bitmap", Bad);
  std::fclose(Bad);

  TPicture Pic;
  EXPECT_TRUE(LoadPictureFile(Pic, File));
  EXPECT_EQ(Pic.GetWidth(), 5);
  // A folder that does not exist: the bare name in the current folder.
  TPicture FromHere;
  std::filesystem::current_path(Dir.Path);
  // The given folder does not exist, so the bare name pic.bmp is looked for in the current folder,
  // set to Dir just before.
  EXPECT_TRUE(LoadPictureFile(FromHere, "/no/such/folder/pic.bmp"));
  EXPECT_EQ(FromHere.GetHeight(), 3);
  TPicture Missing, Broken;
  // other.bmp exists neither in the given folder nor in the current one.
  EXPECT_FALSE(LoadPictureFile(Missing, "/no/such/folder/other.bmp"));
  EXPECT_FALSE(LoadPictureFile(Broken, "bad.bmp"));  // the error is swallowed

  // A path counts as local only when the file exists and is not a network path, whichever slash
  // style it uses.
  EXPECT_TRUE(IsLocalFile(File));
  EXPECT_FALSE(IsLocalFile(File + ".none"));
  EXPECT_FALSE(IsLocalFile("//server/share/pic.bmp"));
  EXPECT_FALSE(IsLocalFile("\\\\server\\share\\pic.bmp"));

  // Open documents are known by the resolved paths of their files.
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->SetFileName("plan.dwg");
  // The document has a file name but no resolved path yet, so nothing matches and the file counts
  // as new.
  EXPECT_TRUE(IsNewXrefFile(Doc->GetReferences().get(), "/drawings/plan.dwg"));  // no file path
  Doc->SetFilePath("/drawings/plan.dwg");
  // Without a reference list, every file is new.
  EXPECT_TRUE(IsNewXrefFile(nullptr, "plan.dwg"));
  EXPECT_FALSE(IsNewXrefFile(Doc->GetReferences().get(), "/drawings/plan.dwg"));
  // The dot-dot segment resolves to the open document's path, so the file is not new.
  EXPECT_FALSE(IsNewXrefFile(Doc->GetReferences().get(), "/drawings/old/../plan.dwg"));
  EXPECT_TRUE(IsNewXrefFile(Doc->GetReferences().get(), "/other/plan.dwg"));
  EXPECT_TRUE(IsNewXrefFile(Doc->GetReferences().get(), "/drawings/site.dwg"));
}

TEST(Routines, ReducedPreviews) {
  struct Case {
    int32_t W, H, Divisor, RW, RH;
  };
  // Each side is divided by Divisor, with a floor of 1; when a side would exceed 4096, both are
  // scaled by the same factor, so 40000x20000 over 4 gives 10000x5000 and then 4096x2048.
  for (const Case& C : {Case{3, 10000, 4, 1, 2500}, Case{40000, 20000, 4, 4096, 2048}, Case{40000, 20000, 8, 4096, 2048},
                        Case{16, 8, 8, 2, 1}, Case{7, 7, 8, 1, 1}, Case{100000, 3, 4, 4096, 1}}) {
    int32_t W = 0, H = 0;
    ReducedPictureSize(C.W, C.H, C.Divisor, W, H);
    EXPECT_EQ(W, C.RW) << C.W << "x" << C.H << "/" << C.Divisor;
    EXPECT_EQ(H, C.RH) << C.W << "x" << C.H << "/" << C.Divisor;
  }

  // A real reduction keeps the picture: a bitmap of one colour stays so.
  TBitmap Source(3, 10000, pf24bit);
  TDeviceContext& DC = Source.GetCanvas();
  DC.FillRect(TRect{0, 0, 3, 10000}, MakeSolidBrush(0x2040C0));
  std::unique_ptr<TqdBitmap> Preview = ReducePictureBy4(Source);
  ASSERT_NE(Preview, nullptr);
  EXPECT_EQ(Preview->GetWidth(), 1);
  EXPECT_EQ(Preview->GetHeight(), 2500);
  TBitmap Back;
  Preview->AssignTo(Back);
  const uint8_t* Row = Back.GetScanLine(1234);
  EXPECT_EQ(Row[0], 0x20);  // B, G, R of 0x2040C0 (0x00BBGGRR)
  EXPECT_EQ(Row[1], 0x40);
  EXPECT_EQ(Row[2], 0xC0);
  // Dividing by 8 gives a height of 10000 / 8 = 1250.
  std::unique_ptr<TqdBitmap> Small = ReducePictureBy8(Source);
  EXPECT_EQ(Small->GetHeight(), 1250);
}

// Reports a fixed extent of 2540 by 5080 and returns Answer, which the code under test takes as
// success when it is 0.
class TFakeOle : public IqdOleObject {
public:
  int32_t Answer = 0;
  int32_t GetExtent(int32_t Aspect, int32_t& W, int32_t& H) override {
    LastAspect = Aspect;
    W = 2540;
    H = 5080;
    return Answer;
  }
  int32_t LastAspect = 0;
};

TEST(Routines, OleExtentInScreenPixels) {
  TFakeOle Ole;
  int32_t W = 0, H = 0;
  // The extent is in hundredths of a millimetre: 2540 is one inch and 5080 two, converted with the
  // screen's pixels per inch.
  ASSERT_TRUE(GetOleExtentPixels(&Ole, 1, W, H));
  EXPECT_EQ(Ole.LastAspect, 1);
  EXPECT_EQ(W, GetScreenCaps().LogPixelsX);  // one inch
  EXPECT_EQ(H, 2 * GetScreenCaps().LogPixelsY);
  Ole.Answer = 1;
  // A non-zero answer fails and leaves W and H as the object set them, unconverted.
  EXPECT_FALSE(GetOleExtentPixels(&Ole, 1, W, H));
  EXPECT_EQ(W, 2540);  // as the object left it
  EXPECT_FALSE(GetOleExtentPixels(nullptr, 1, W, H));
}

// ---------------------------------------------------------------- reload and insert blocks

TEST(Routines, ReloadTestsAndInsertBlocks) {
  TqdDXFCircle Circle;
  TqdDXFSpline Spline;
  TqdDXFLine Line;
  // A circle needs a reload only when the flag is set, a spline always, and a line or null never.
  EXPECT_TRUE(NeedsReload(&Circle, true));
  EXPECT_FALSE(NeedsReload(&Circle, false));
  EXPECT_TRUE(NeedsReload(&Spline, false));
  EXPECT_TRUE(NeedsReload(&Spline, true));  // a spline is a polyline-based curve too
  EXPECT_FALSE(NeedsReload(&Line, true));
  EXPECT_FALSE(NeedsReload(nullptr, true));

  TqdConverterRef Doc = TqdConverterRef::Create();
  auto* Door = static_cast<TqdDXFBlock*>(
      Doc->FindOrAddChild(Doc->GetTable(tiBlocks), TqdDXFBlock::StaticClassInfo(), "DOOR"));
  TqdDXFInsert Pending;
  Pending.SetPendingBlockName("door");
  // The pending name door matches the block DOOR without regard to case, and the insert then holds
  // that block.
  EXPECT_TRUE(ResolveInsertBlock(&Pending, Doc.Get()));
  EXPECT_EQ(Pending.GetBlock(), Door);
  EXPECT_FALSE(ResolveInsertBlock(&Pending, Doc.Get()));  // had its block already
  TqdDXFInsert Unknown;
  Unknown.SetPendingBlockName("WINDOW");
  EXPECT_FALSE(ResolveInsertBlock(&Unknown, Doc.Get()));
  TqdDXFInsert Nameless;
  // An insert with no pending name, and an entity that is not an insert, both answer false.
  EXPECT_FALSE(ResolveInsertBlock(&Nameless, Doc.Get()));
  EXPECT_FALSE(ResolveInsertBlock(&Line, Doc.Get()));
}

// ---------------------------------------------------------------- start-up

TEST(Routines, DrawingObjectClassesAreFoundByTypeName) {
  // The class registry is filled first; names then match whatever their case, as Circle and INSERT
  // show.
  InitializeDocumentClasses();
  struct Case {
    const char* Name;
    const TClassInfo* Info;
  };
  const Case Cases[] = {
      {"line", &TqdDXFLine::StaticClassInfo()},           {"Circle", &TqdDXFCircle::StaticClassInfo()},
      {"arc", &TqdDXFArc::StaticClassInfo()},             {"ellipse", &TqdDXFEllipse::StaticClassInfo()},
      {"spline", &TqdDXFSpline::StaticClassInfo()},       {"helix", &TqdCADHelix::StaticClassInfo()},
      {"INSERT", &TqdDXFInsert::StaticClassInfo()},       {"minsert", &TqdCADMInsert::StaticClassInfo()},
      {"polyline", &TqdDXFPolyline::StaticClassInfo()},   {"lwpolyline", &TqdDXFLWPolyline::StaticClassInfo()},
      {"vertex", &TqdDXFVertex::StaticClassInfo()},       {"point", &TqdDXFPoint::StaticClassInfo()},
      {"solid", &TqdDXFSolid::StaticClassInfo()},         {"trace", &TqdDXFTrace::StaticClassInfo()},
      {"3dface", &TqdDXF3dFace::StaticClassInfo()},       {"text", &TqdDXFText::StaticClassInfo()},
      {"attdef", &TqdDXFAttdef::StaticClassInfo()},       {"attrib", &TqdDXFAttrib::StaticClassInfo()},
      {"dimension", &TqdDXFDimension::StaticClassInfo()}, {"sortentstable", &TqdDXFSortEntsTable::StaticClassInfo()},
      {"plotsettings", &TqdDXFPlotSettings::StaticClassInfo()},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(FindEntityClass(C.Name), C.Info) << C.Name;
    // A class found by name makes entities of that class.
    if (C.Info != nullptr && C.Info->Factory != nullptr) {
      std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(*C.Info);
      EXPECT_TRUE(E->IsClass(*C.Info)) << C.Name;
    }
  }
}

TEST(Routines, UnitGlobals) {
  // ExportRoundTrip starts at 0 and the special code list starts empty; both accessors return the
  // same single object on each call.
  EXPECT_EQ(ExportRoundTrip, 0);
  EXPECT_EQ(SpecialCodeList().GetCount(), 0);
  EXPECT_EQ(&SpecialCodeList(), &SpecialCodeList());
  ASSERT_NE(DefaultLines(), nullptr);
  EXPECT_EQ(DefaultLines(), DefaultLines());
  EXPECT_TRUE(DefaultLines()->IsSolid());  // continuous
}

}  // namespace
}  // namespace qd
