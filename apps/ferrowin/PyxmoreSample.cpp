// The sample drawing that the window's "Make DXF directly" saves, built only
// through the exporter's drawing operations.
#include "Pyxmore.h"

namespace qd {

namespace {

// Builds a point list from X,Y pairs in the order given, with every Z set to 0; an empty list
// gives an empty result.
TqdPointList Points(std::initializer_list<std::pair<double, double>> XY) {
  TqdPointList R;
  for (auto& [X, Y] : XY) R.push_back({X, Y, 0});
  return R;
}

// Only the colour and the two corners are set; every other field keeps its TPyxmoreData default.
void Rectangle(TqdPyxmore& E, uint32_t Color, double X1, double Y1, double X2, double Y2) {
  TPyxmoreData D;
  D.Color = Color;
  D.Point1 = {X1, Y1, 0};
  D.Point2 = {X2, Y2, 0};
  E.AddRectangle(D);
}

// Hands SetCurrentLayer a new layer of that name through a unique_ptr, so the following entities
// go on that layer until the next call.
void Layer(TqdPyxmore& E, const std::string& Name) { E.SetCurrentLayer(std::make_unique<TqdExpDXFLayer>(Name)); }

// Each call builds its own dimension style, so the four dimensions below differ only in the
// arguments given here.
void Dimension(TqdPyxmore& E, const std::string& Text, uint8_t Arrow1, uint8_t Arrow2, float Size, float Extension,
               float Offset, float Height, float Gap, uint32_t Color, TFPoint P1, TFPoint P2, TFPoint P3) {
  TqdPyxmoreDimStyle S;
  S.Arrow1 = Arrow1;
  S.Arrow2 = Arrow2;
  S.ArrowSize = Size;
  S.Extension = Extension;
  S.Offset = Offset;
  S.TextHeight = Height;
  S.Gap = Gap;
  TPyxmoreData D;
  D.Name = Text;
  D.DimStyle = S;
  D.Color = Color;
  D.Point1 = P1;
  D.Point2 = P2;
  D.Point3 = P3;
  E.AddDimension(D);
}

// The name must match a block begun with BeginBlock earlier; the same scale is used on both axes.
void Insert(TqdPyxmore& E, const std::string& Name, double X, double Y, double Scale) {
  TPyxmoreData D;
  D.Color = 0x2FFFFFFF;
  D.Name = Name;
  D.Point1 = {X, Y, 0};
  D.ScaleX = D.ScaleY = Scale;
  E.AddInsert(D);
}

}  // namespace

// The order matters: line types are added before the entities that name them (the line, circle and
// arc below), and blocks are ended before the inserts that refer to them.
void BuildSampleDrawing(TqdPyxmore& E, uint8_t Version) {
  E.SetVersion(Version);
  // 1. Line types.
  E.AddLineType("_SOLID", {5, 0});
  // Each pattern lists dashes as positive lengths and gaps as negative ones; the zeros in
  // ACADISO06W100 are between its gaps.
  E.AddLineType("_DASH", {5, -2});
  E.AddLineType("_DOT", {2, -2});
  E.AddLineType("_DASHDOT", {5, -2, 2, -2});
  E.AddLineType("_DASHDOTDOT", {5, -2, 2, -2, 2, -2});
  E.AddLineType("ACADISO06W100", {24, -3, 0, -3, 0, -3, 0, -3});

  // 2. Blocks.
  E.BeginBlock("1");
  Rectangle(E, 0, 0, -3, 10, 0);
  {
    TPyxmoreData T;
    T.Name = "Block";
    T.TextHeight = 1;
    T.Point1 = {1, -2, 0};
    E.AddText(T);
  }
  E.EndBlock();
  E.BeginBlock("2");
  {
    TPyxmoreData C;
    C.Color = ACIPalette[44];
    C.Radius = 40;
    E.AddCircle(C);
  }
  E.EndBlock();
  E.BeginBlock("3");
  {
    // The exporter's pattern unit is saved and restored, so only this block's hatch is built with
    // 50.
    const float Unit = E.HatchPatternUnit;
    E.HatchPatternUnit = 50;
    TPyxmoreData H;
    H.Color = ACIPalette[255];
    H.FillKind = 4;
    H.Boundaries = {Points({{300, -100}, {0, -100}, {100, 0}})};
    H.Count = 1;
    E.AddHatch(H);
    E.HatchPatternUnit = Unit;
  }
  E.EndBlock();
  // The curve has 13 points, a start point followed by four groups of three points.
  const TqdPointList Bezier = Points({{200, 230}, {190, 310}, {280, 330}, {310, 310}, {340, 290}, {390, 270},
                                      {355, 225}, {330, 240}, {305, 255}, {415, 255}, {440, 240}, {480, 220},
                                      {430, 200}});
  E.BeginBlock("4");
  {
    TPyxmoreData B;
    B.Color = ACIPalette[224];
    TqdPointList Flipped = Bezier;
    // The Y values are negated only in this copy, so Bezier itself keeps its values.
    for (TFPoint& P : Flipped) P.Y = -P.Y;
    B.Boundaries = {Flipped};
    B.Count = 1;
    E.AddPolyBezier(B, 0);
  }
  E.EndBlock();

  // 3. Layer "0".
  E.SetCurrentLayerName("0");
  {
    TPyxmoreData M;
    M.Name = "{\\fCourier New|b0|i1;\\LMTEXT sample\\P\\C1;red \\C5;blue}";
    M.TextHeight = 9;
    M.Point1 = {370, 60, 0};
    E.AddMText(M);
    TPyxmoreData T;
    T.Name = "Ferrowin";
    T.TextHeight = 50;
    T.Point1 = {57, 76, 0};
    E.AddText(T);
    TPyxmoreData L;
    L.Color = ACIPalette[135];
    L.Name = "ACADISO06W100";
    L.PenWidth = 10;
    L.Point1 = {10, 10, 0};
    L.Point2 = {200, 10, 0};
    E.AddLine(L);
  }
  Rectangle(E, 0xFFFF, 80, 10, 120, 30);
  {
    TPyxmoreData P;
    P.Color = 0x224AF5;
    P.Flags = 1;
    P.ConstWidth = 5;
    P.Boundaries = {Points({{310, -190}, {-60, -100}, {-60, 100}, {20, 170}, {600, 170}, {680, 100}, {680, -100}})};
    P.Count = 1;
    E.AddPolyline(P, 0);
    TPyxmoreData C;
    C.Color = ACIPalette[44];
    C.Name = "_DASHDOT";
    C.PenWidth = 1;
    C.Point1 = {12, 12, 0};
    C.Radius = 45;
    E.AddCircle(C);
    TPyxmoreData S;
    S.Color = ACIPalette[3];
    S.Point1 = {240, -50, 0};
    S.Point2 = {300, -40, 0};
    S.Point3 = {260, -90, 0};
    S.Point4 = {310, -80, 0};
    E.AddSolid(S);
    TPyxmoreData A;
    A.Color = 0x8000;
    A.Name = "_DASH";
    A.PenWidth = 3;
    A.Point1 = {100, 20, 0};
    A.Radius = 30;
    A.StartAngle = -90;
    A.EndAngle = 90;
    E.AddArc(A);
    TPyxmoreData El;
    El.Color = ACIPalette[221];
    El.Point1 = {20, -70, 0};
    El.Point2 = {30, 30, 0};
    El.Radius = 0.6f;
    El.StartAngle = 0;
    El.EndAngle = 360;
    E.AddEllipse(El);
    // The same data is reused, so the hatch has the ellipse's centre, axes and angles; only the
    // colour and the fill and outline kinds change.
    El.Color = ACIPalette[240];
    El.FillKind = 6;
    El.OutlineKind = 3;
    E.AddHatch(El);
  }

  // 4. A pattern hatch with three boundaries.
  Layer(E, "Hatch_with_pattern_data");
  {
    // The same three boundaries feed the pattern hatch and the outlines below; each is closed by
    // repeating its first point.
    const std::vector<TqdPointList> Bounds = {
        Points({{400, 0}, {400, -100}, {600, -100}, {600, 0}, {400, 0}}),
        Points({{420, -30}, {430, -70}, {560, -80}, {580, -50}, {540, -20}, {420, -30}}),
        Points({{490, -35}, {460, -60}, {540, -50}, {490, -35}})};
    TPyxmoreData H;
    H.Color = 0x424F35;
    H.FillKind = 1;
    H.ScaleX = 1;
    H.Boundaries = Bounds;
    H.Count = 3;
    // Every pattern line gets the same two middle values, 8 and 7; only the angle, base point and
    // dashes vary.
    auto Line = [](float Angle, float BX, float BY, std::vector<float> Dashes) {
      return TqdPatternLine{Angle, BX, BY, 8, 7, std::move(Dashes)};
    };
    E.AddPatternHatch(H,
                      {Line(0, 0, 0, {2, -1, 2, -3}), Line(0, 0, 4, {2, -1, 2, -3}), Line(0, 0, 2, {2, -2, 1, -3}),
                       Line(90, 0, 0, {-2, 2, -3}), Line(90, 2, 0, {2, -5}), Line(90, 3, 0, {4, -3}),
                       Line(90, 5, 0, {2, -5})},
                      "Morvanta", 0, 0);
    TPyxmoreData P;
    P.Color = 0x424F35;
    P.Boundaries = Bounds;
    P.Count = 3;
    // One polyline per boundary: the last argument picks which of the three boundaries is written.
    for (int32_t i = 0; i < 3; ++i) E.AddPolyline(P, i);
  }

  // 5. Dimensions.
  Layer(E, "Dimensions");
  // The dimensions measure this box: the first uses its right edge (430,10 to 430,30), the second
  // its top, the third its left and the fourth its bottom.
  Rectangle(E, ACIPalette[255], 400, 10, 430, 30);
  const uint32_t C74 = ACIPalette[74], C135 = ACIPalette[135];
  Dimension(E, "Text override", 6, 20, 3, 0.5f, 0.1f, 1, 0.1f, C74, {440, 20, 0}, {430, 10, 0}, {430, 30, 0});
  Dimension(E, "", 2, 0, 1, 0.1f, 0.1f, 0.5f, 0.1f, C74, {410, 35, 0}, {400, 30, 0}, {430, 30, 0});
  Dimension(E, "", 0, 1, 5, 0.5f, 0.4f, 2, 0.4f, C135, {390, 20, 0}, {400, 10, 0}, {400, 30, 0});
  Dimension(E, "", 7, 8, 2, 0.18f, 0.2f, 1.5f, 0.2f, C135, {410, 5, 0}, {400, 10, 0}, {430, 10, 0});

  // 6. Inserts.
  Layer(E, "Blocks");
  // Block "1" is inserted three times at scales 3, 5 and 10, stacked downward in Y.
  Insert(E, "1", 70, -30, 3);
  Insert(E, "1", 70, -40, 5);
  Insert(E, "1", 70, -60, 10);
  Insert(E, "2", 12, 80, 1);
  // Each Layer call before an insert puts that block reference on its own layer.
  Layer(E, "Hatch");
  Insert(E, "3", 120, 80, 1);
  Layer(E, "Bezier");
  Insert(E, "4", 0, 200, 1);
}

}  // namespace qd
