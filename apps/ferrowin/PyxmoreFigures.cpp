/*
 * Turns drawing figures into DXF records through the TqdPyxmore writer, and cuts figures against a
 * rectangle for clipping. Each figure's WriteDXF writes a record head, then colour, line type and
 * geometry as group codes, with lengths passed through ScaleValue where needed. For clipping,
 * ClipFigureByWhiteRect tests a figure's rounded integer box against the rectangle, explodes
 * curves and outlines into line figures made by NewLine, and keeps only the pieces outside the
 * rectangle via CutSegmentByRect. Bezier chains become clamped cubic B-splines, written as SPLINE
 * or sampled into a vertex polyline. A dimension first writes an anonymous block holding its
 * lines, arrows and text, then a DIMENSION record that points at that block.
 */
#include <algorithm>
#include <cmath>

#include "Pyxmore.h"
#include "foundation/qdFunction_strings.h"
#include "platform/CodePages.h"

namespace qd {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Magnitudes of 1e12 or more, and NaN (the comparison fails), are clamped to ±1e12, with NaN
// giving -1e12. Other values go through nearbyint in the current rounding mode, which by default
// rounds halves to even, so 2.5 gives 2.
int64_t RoundEven(double X) noexcept {
  if (!(std::fabs(X) < 1e12)) return X > 0 ? int64_t(1e12) : -int64_t(1e12);
  return static_cast<int64_t>(std::nearbyint(X));
}

// Narrows to int32 by clamping, so 3e9 becomes INT32_MAX rather than wrapping.
int32_t RoundInt(double X) noexcept {
  const int64_t V = RoundEven(X);
  return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

// Closed-interval overlap test, so rectangles that only touch at an edge still meet. It expects
// Left <= Right and Top <= Bottom, as RoundedBox produces.
bool Meets(const TRect& A, const TRect& B) noexcept {
  return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

// The new line copies the whole data of the source figure, so colour, line type and weight carry
// over. Boundaries and Count are cleared so the line holds only its two end points, and it stays
// on the source's layer.
std::unique_ptr<TqdExpDXFFigure> NewLine(const TqdExpDXFFigure& From, const TFPoint& A, const TFPoint& B) {
  TPyxmoreData D = From.Data;
  D.Boundaries.clear();
  D.Count = 0;
  D.Point1 = A;
  D.Point2 = B;
  auto L = std::make_unique<TqdExpDXFLine>(D);
  L->LayerName = From.LayerName;
  return L;
}

// Part count of an exploded arc of the sweep (radians).
int32_t ExplodeSteps(double Sweep) noexcept {
  const int64_t R = RoundEven(Sweep / Pi * 16);
  if (R < 4) return 3;
  return static_cast<int32_t>(std::min<int64_t>(R - 1, 4096));
}

// The ellipse of a figure: centre, major axis vector, minor axis vector.
struct TEllipseAxes {
  TFPoint C, Major, Minor;
  TFPoint At(double T) const noexcept {
    return {C.X + Major.X * std::cos(T) + Minor.X * std::sin(T), C.Y + Major.Y * std::cos(T) + Minor.Y * std::sin(T),
            C.Z};
  }
  TRect Box() const noexcept {
    const double HX = std::hypot(Major.X, Minor.X), HY = std::hypot(Major.Y, Minor.Y);
    return RoundedBox(C.X - HX, C.Y - HY, C.X + HX, C.Y + HY);
  }
};

// A circle uses Radius along X and Y. For an ellipse, Point2 is the major axis vector and Radius
// scales that vector turned 90° counterclockwise into the minor axis, so Radius works as a
// minor/major ratio. WriteEllipseHead writes it unscaled as group 40.
TEllipseAxes AxesOf(const TPyxmoreData& D, bool Elliptic) noexcept {
  if (!Elliptic) return {D.Point1, {D.Radius, 0, 0}, {0, D.Radius, 0}};
  const TFPoint M = D.Point2;
  return {D.Point1, M, {-M.Y * D.Radius, M.X * D.Radius, 0}};
}

// The N chords join points at evenly spaced parameters, and the first and last points lie exactly
// at Start and End.
void ExplodeAxes(const TqdExpDXFFigure& F, const TEllipseAxes& E, double Start, double End, TqdFigureList& Lines) {
  const int32_t N = ExplodeSteps(End - Start);
  TFPoint Prev = E.At(Start);
  for (int32_t i = 1; i <= N; ++i) {
    const TFPoint Next = E.At(Start + (End - Start) * i / N);
    Lines.push_back(NewLine(F, Prev, Next));
    Prev = Next;
  }
}

// Writes a direction (scaled like lengths, not counted in the extents).
void WriteVector(TqdPyxmore& E, int32_t Code, const TFPoint& V) {
  // The Y part goes to Code + 10, for example 11 and 21.
  E.WriteGroupFloat(Code, E.ScaleValue(V.X));
  E.WriteGroupFloat(Code + 10, E.ScaleValue(V.Y));
}

// Centre as group 10 and the major axis through WriteVector as 11/21. The ratio in 40 is not
// passed through ScaleValue, unlike the circle radius.
void WriteEllipseHead(TqdPyxmore& E, const TPyxmoreData& D) {
  E.WriteRecordHead("ELLIPSE", "AcDbEllipse");
  E.WriteColor(D);
  E.WriteLineTypeAndWeight(D);
  E.WriteLTypeScale();
  E.WritePoint(10, D.Point1);
  WriteVector(E, 11, D.Point2);
  E.WriteGroupFloat(40, D.Radius);
}

void WriteLine(TqdPyxmore& E, const TPyxmoreData& D) {
  E.WriteRecordHead("LINE", "AcDbLine");
  E.WriteColor(D);
  E.WriteLineTypeAndWeight(D);
  E.WriteLTypeScale();
  E.WritePoint(10, D.Point1);
  E.WritePoint(11, D.Point2);
}

// The head gets the vertex count, and each vertex is written in 2D, so Z values are dropped.
void WriteLWPolyline(TqdPyxmore& E, const TPyxmoreData& D, const TqdPointList& Points) {
  E.WriteLWPolylineHead(D, static_cast<int32_t>(Points.size()));
  for (const TFPoint& P : Points) E.WritePoint2D(10, P);
}

// Closed polygon edges of one hatch boundary.
void WritePolygonPath(TqdPyxmore& E, const TqdPointList& B) {
  // HATCH boundary path with a type flag in 92 and the edge count in 93. Each edge is a line (72 =
  // 1) from point 10 to point 11.
  E.WriteGroupInt(92, 1);
  E.WriteGroupInt(93, static_cast<int64_t>(B.size()));
  for (size_t i = 0; i < B.size(); ++i) {
    E.WriteGroupInt(72, 1);
    E.WritePoint2D(10, B[i]);
    // The modulo makes the last edge run back to the first point, closing the path. An empty list
    // writes 93 = 0 and no edges.
    E.WritePoint2D(11, B[(i + 1) % B.size()]);
  }
  E.WriteGroupInt(97, 0);
}

// One start point plus three points per cubic segment: 4, 7, 10, …
bool IsBezierCount(size_t N) noexcept { return N >= 4 && (N - 4) % 3 == 0; }

}  // namespace

// Sorts the corners, so Left <= Right and Top <= Bottom whatever order the two points come in. Top
// is the smaller Y.
TRect RoundedBox(double X1, double Y1, double X2, double Y2) noexcept {
  return MakeRect(RoundInt(std::min(X1, X2)), RoundInt(std::min(Y1, Y2)), RoundInt(std::max(X1, X2)),
                  RoundInt(std::max(Y1, Y2)));
}

// ---------------------------------------------------------------- geometry routines

void NormalizeArcRange(double& Start, double& End) noexcept {
  // Takes degrees and returns radians. Only when Start > End is Start moved by the nearest
  // multiple of 360, and End then gets one more turn if still below. For example, 400→30 becomes
  // 40→390, a 350° sweep, and 190→10 becomes -170→10.
  if (Start > End) Start -= 360.0 * static_cast<double>(RoundEven(Start / 360.0));
  if (End < Start) End += 360.0;
  Start = Start * Pi / 180.0;
  End = End * Pi / 180.0;
}

void AddRotatedEllipticArc(TqdPointList& Points, const TFPoint& C, double Rx, double Ry, double StartDeg,
                           double EndDeg, double Sin, double Cos, int32_t N) {
  // Pushes N + 1 points, both ends included. Sin and Cos turn the axes Rx and Ry around C, and
  // every point keeps C's Z.
  NormalizeArcRange(StartDeg, EndDeg);
  const double Step = (EndDeg - StartDeg) / N;
  for (int32_t i = 0; i <= N; ++i) {
    const double T = StartDeg + Step * i;
    Points.push_back({C.X + Cos * Rx * std::cos(T) - Sin * Ry * std::sin(T),
                      C.Y + Sin * Rx * std::cos(T) + Cos * Ry * std::sin(T), C.Z});
  }
}

// Converts a Bezier chain into clamped cubic B-spline data, for lists that pass IsBezierCount.
// Interior joints (index 3, 6, …, not the last point) are duplicated. So for N = 3s + 1 points
// there are M = 4s control points, and M + 4 knots: each value is repeated four times, ending with
// four 1.0.
void BezierToBSpline(const TqdPointList& Points, TqdPointList& Control, std::vector<double>& Knots, bool SingleStep) {
  const size_t N = Points.size();
  // M equals the control count that the loop below produces. For example, 7 points give 7/3 + 6 =
  // 8.
  const size_t M = N / 3 + N - 1;
  Control.clear();
  Knots.clear();
  for (size_t i = 0; i < N; ++i) {
    Control.push_back(Points[i]);
    if (i % 3 == 0 && i > 0 && i + 1 < N) Control.push_back(Points[i]);
  }
  // SingleStep computes the knot step in float precision, as the SPLINE record uses; hatch edges
  // use double. With 7 points the knots are 0×4, 1/8×4, 1×4.
  const double K = SingleStep ? static_cast<double>(1.0f / static_cast<float>(M)) : 1.0 / static_cast<double>(M);
  for (size_t j = 0; j < M; j += 4)
    for (int r = 0; r < 4; ++r) Knots.push_back(static_cast<double>(j / 4) * K);
  for (int r = 0; r < 4; ++r) Knots.push_back(1.0);
}

// Knots is taken by value, so the padding below, which repeats the last knot until there are N +
// 4, does not reach the caller.
void SampleBSpline(const TqdPointList& Control, std::vector<double> Knots, TqdPointList& Result, double Fraction) {
  const size_t N = Control.size();
  if (N == 0 || Knots.empty()) return;
  while (Knots.size() < N + 4) Knots.push_back(Knots.back());
  Result.push_back(Control.front());
  // Cox–de Boor recursion. Degree 0 uses half-open spans, and zero-width denominators are skipped,
  // so repeated knots give no division by zero.
  auto Basis = [&](auto& Self, int P, size_t I, double U) -> double {
    if (P == 0) return Knots[I] <= U && U < Knots[I + 1] ? 1.0 : 0.0;
    double V = 0;
    const double D1 = Knots[I + P] - Knots[I], D2 = Knots[I + P + 1] - Knots[I + 1];
    if (D1 != 0) V += (U - Knots[I]) / D1 * Self(Self, P - 1, I, U);
    if (D2 != 0) V += (Knots[I + P + 1] - U) / D2 * Self(Self, P - 1, I + 1, U);
    return V;
  };
  if (N > 3) {
    // Each span [Knots[i], Knots[i+1]] for i ≥ 3 is stepped by its width times Fraction, so 0.05
    // gives 20 samples per span. Zero-width spans, and any non-positive Fraction, are skipped.
    // Each sample is the weighted sum of control points i-3 to i.
    for (size_t i = 3; i < N; ++i) {
      const double A = Knots[i], B = Knots[i + 1];
      const double Step = std::fabs(B - A) * Fraction;
      if (Step <= 0) continue;
      for (double U = A; U < B; U += Step) {
        TFPoint S{0, 0, 0};
        for (size_t j = 0; j < 4; ++j) {
          const double W = Basis(Basis, 3, i + j - 3, U);
          S.X += W * Control[i + j - 3].X;
          S.Y += W * Control[i + j - 3].Y;
          S.Z += W * Control[i + j - 3].Z;
        }
        Result.push_back(S);
      }
    }
  }
  // The end point is added explicitly, because the half-open spans never sample U at the last
  // knot.
  Result.push_back(Control.back());
}

// Keeps only what lies outside R. Both ends are rounded to integers, and the crossing with each
// side the segment strictly passes yields the piece on that side's outer half. For example,
// (0,5)→(20,5) against Left 5, Right 15, Top 0, Bottom 10 gives (0,5)→(5,5) and (15,5)→(20,5).
// Output points have Z = 0.
void CutSegmentByRect(const TFPoint& A, const TFPoint& B, const TRect& R,
                      std::vector<std::pair<TFPoint, TFPoint>>& Out) {
  // Integer end points, limited so that the products below stay in range.
  auto Coord = [](double V) { return std::clamp<int64_t>(RoundEven(V), -(int64_t(1) << 30), int64_t(1) << 30); };
  // The clamp to ±2^30 keeps each difference within 2^31, so the products in the interpolation fit
  // in int64.
  const int64_t C1[2] = {Coord(A.X), Coord(A.Y)}, C2[2] = {Coord(B.X), Coord(B.Y)};
  const int64_t Lo[2] = {R.Left, R.Top}, Hi[2] = {R.Right, R.Bottom};
  auto P = [](const int64_t* C) { return TFPoint{double(C[0]), double(C[1]), 0}; };
  bool Crossed = false;
  // The vertical sides (Axis 0), then the horizontal ones.
  for (int Axis = 0; Axis < 2; ++Axis) {
    const int Other = 1 - Axis;
    for (int Side = 0; Side < 2; ++Side) {
      const int64_t S = Side == 0 ? Lo[Axis] : Hi[Axis];
      // Strict comparisons: an end point lying exactly on a side line does not count as a
      // crossing.
      if (!((C1[Axis] < S && S < C2[Axis]) || (C2[Axis] < S && S < C1[Axis]))) continue;
      int64_t Cut[2];
      Cut[Axis] = S;
      // Integer interpolation along the other axis, truncating toward zero.
      Cut[Other] = C1[Other] + (S - C1[Axis]) * (C2[Other] - C1[Other]) / (C2[Axis] - C1[Axis]);
      if (Cut[Other] < Lo[Other] || Cut[Other] > Hi[Other]) continue;
      Crossed = true;
      // On the low side the first end is outside when it is below S, and on the high side when it
      // is above. The emitted piece always runs from the outside end to the cut point.
      const bool FromFirst = Side == 0 ? C1[Axis] < S : S < C1[Axis];
      Out.push_back(FromFirst ? std::make_pair(P(C1), P(Cut)) : std::make_pair(P(Cut), P(C2)));
    }
  }
  if (Crossed) return;
  // With no crossing, the segment is either wholly inside and dropped, or wholly outside and kept.
  // Testing the first end strictly inside decides which.
  const bool FirstInside = Lo[0] < C1[0] && C1[0] < Hi[0] && Lo[1] < C1[1] && C1[1] < Hi[1];
  if (!FirstInside) Out.emplace_back(P(C1), P(C2));
}

// Returns false when the figure is left as it is: it lies clear of R, or its kind is not clipped
// here. Returns true when Out received its replacement pieces, which can be none.
bool ClipFigureByWhiteRect(const TqdExpDXFFigure& Figure, const TRect& R, TqdFigureList& Out) {
  const TqdFigureKind K = Figure.Kind();
  if (K == TqdFigureKind::MText) {
    // MText is split into the text parts that lie beside the rectangle, not into lines.
    if (!Figure.IntersectsRect(R)) return false;
    static_cast<const TqdExpDXFMText&>(Figure).TrimByRect(R, Out);
    return true;
  }
  auto CutInto = [&](const TFPoint& A, const TFPoint& B) {
    std::vector<std::pair<TFPoint, TFPoint>> Pieces;
    CutSegmentByRect(A, B, R, Pieces);
    for (auto& [U, V] : Pieces) Out.push_back(NewLine(Figure, U, V));
  };
  if (K == TqdFigureKind::Line) {
    const TPyxmoreData& D = Figure.Data;
    // The rounded box test avoids cutting lines that cannot reach R.
    if (!Meets(RoundedBox(D.Point1.X, D.Point1.Y, D.Point2.X, D.Point2.Y), R)) return false;
    CutInto(D.Point1, D.Point2);
    return true;
  }
  const bool Explodes = K == TqdFigureKind::Rectangle || K == TqdFigureKind::Ellipse || K == TqdFigureKind::Arc ||
                        K == TqdFigureKind::Polyline || K == TqdFigureKind::PolyBezier;
  // All other kinds in the list are exploded into line figures, and each line is cut on its own.
  if (!Explodes || !Figure.IntersectsRect(R)) return false;
  TqdFigureList Lines;
  Figure.Explode(Lines);
  for (auto& L : Lines) CutInto(L->Data.Point1, L->Data.Point2);
  return true;
}

// ---------------------------------------------------------------- figure base

void TqdExpDXFFigure::GetOutlinePoints(TqdPointList& Points) const {
  // Appends every boundary in order, with no separators between them.
  for (const TqdPointList& B : Data.Boundaries) Points.insert(Points.end(), B.begin(), B.end());
}

void TqdExpDXFFigure::ExplodePoints(const TqdPointList& Points, bool Closed, TqdFigureList& Lines) const {
  for (size_t i = 1; i < Points.size(); ++i) Lines.push_back(NewLine(*this, Points[i - 1], Points[i]));
  // The closing edge is added only for more than two points, so a closed two-point list does not
  // run back over itself.
  if (Closed && Points.size() > 2) Lines.push_back(NewLine(*this, Points.back(), Points.front()));
}

// ---------------------------------------------------------------- simple figures

void TqdExpDXFLine::GetOutlinePoints(TqdPointList& Points) const {
  Points.push_back(Data.Point1);
  Points.push_back(Data.Point2);
}

void TqdExpDXFLine::WriteDXF(TqdPyxmore& E) { WriteLine(E, Data); }

// POINT carries only colour and position: no line type or scale is written.
void TqdExpDXFPixel::WriteDXF(TqdPyxmore& E) {
  E.WriteRecordHead("POINT", "AcDbPoint");
  E.WriteColor(Data);
  E.WritePoint(10, Data.Point1);
}

void TqdExpDXFSolid::WriteDXF(TqdPyxmore& E) {
  E.WriteRecordHead("SOLID", "AcDbTrace");
  E.WriteColor(Data);
  E.WritePoint(10, Data.Point1);
  E.WritePoint(11, Data.Point2);
  E.WritePoint(12, Data.Point3);
  E.WritePoint(13, Data.Point4);
}

// Walks the axis-aligned rectangle spanned by Point1 and Point2 around its edge. The two derived
// corners get Z = 0.
TqdPointList TqdExpDXFRectangle::Corners() const {
  const TFPoint& A = Data.Point1;
  const TFPoint& B = Data.Point2;
  return {A, {B.X, A.Y, 0}, B, {A.X, B.Y, 0}};
}

void TqdExpDXFRectangle::Explode(TqdFigureList& Lines) const { ExplodePoints(Corners(), true, Lines); }

bool TqdExpDXFRectangle::IntersectsRect(const TRect& R) const {
  return Meets(RoundedBox(Data.Point1.X, Data.Point1.Y, Data.Point2.X, Data.Point2.Y), R);
}

void TqdExpDXFRectangle::GetOutlinePoints(TqdPointList& Points) const {
  const TqdPointList C = Corners();
  Points.insert(Points.end(), C.begin(), C.end());
}

void TqdExpDXFRectangle::WriteDXF(TqdPyxmore& E) {
  // A copy is flagged closed (Flags = 1) for the LWPOLYLINE, leaving the figure's own flags
  // untouched.
  TPyxmoreData D = Data;
  D.Flags = 1;
  WriteLWPolyline(E, D, Corners());
}

// ---------------------------------------------------------------- texts

void TqdExpDXFText::WriteDXF(TqdPyxmore& E) {
  E.WriteRecordHead("TEXT", "AcDbText");
  E.WriteColor(Data);
  E.WritePoint(10, Data.Point1);
  E.WriteGroupFloat(40, E.ScaleValue(Data.TextHeight));
  // Width factor and rotation are written only when non-zero. Flags bit 1 adds a fixed 15° oblique
  // angle in 51.
  if (Data.WidthFactor != 0) E.WriteGroupFloat(41, Data.WidthFactor);
  if (Data.Rotation != 0) E.WriteGroupFloat(50, Data.Rotation);
  if (Data.Flags & 1) E.WriteGroupFloat(51, 15.0);
  if (Data.TextStyle != nullptr) E.WriteGroupString(7, Data.TextStyle->Name);
  // The player's alignment codes as TEXT's horizontal (72) and vertical
  // (73) justification: 1 centre, 2 right; 6, 7, 8 the bottom row; a
  // vertical code 3 (top) comes with its alignment point in Point2.
  int32_t H = 0, V = 0;
  switch (Data.HAlign) {
    case 1: H = 1; break;
    case 2: H = 2; break;
    case 6: V = 1; break;
    case 7: H = 1; V = 1; break;
    case 8: H = 2; V = 1; break;
    default: break;
  }
  // A VAlign of 1–3 replaces any vertical code that the HAlign switch set.
  if (Data.VAlign == 1 || Data.VAlign == 2 || Data.VAlign == 3) V = Data.VAlign;
  if (H != 0 || V != 0) {
    if (H != 0) E.WriteGroupInt(72, H);
    // The second alignment point is written only when some justification is set. It uses Point2
    // whenever VAlign is non-zero, and Point1 otherwise.
    E.WritePoint(11, Data.VAlign != 0 ? Data.Point2 : Data.Point1);
  }
  E.WriteGroupString(1, Data.Name);
  E.WriteGroupString(100, "AcDbText");
  // The vertical justification is written after the second AcDbText subclass marker, where TEXT
  // keeps it.
  if (V != 0) E.WriteGroupInt(73, V);
}

// The text box starts at the insertion point. At 0° it runs right by the width and down by the
// height; at 90° right by the height and up by the width; at 270° left by the height and down by
// the width. Any other rotation never counts as intersecting, so such texts are not clipped.
bool TqdExpDXFMText::IntersectsRect(const TRect& R) const {
  const double X = Data.Point1.X, Y = Data.Point1.Y, W = Data.TextWidth, H = Data.TextHeight;
  if (std::fabs(Data.Rotation) < 1e-6) return Meets(RoundedBox(X, Y, X + W, Y - H), R);
  if (std::fabs(Data.Rotation - 90) < 1e-6) return Meets(RoundedBox(X, Y, X + H, Y + W), R);
  if (std::fabs(Data.Rotation - 270) < 1e-6) return Meets(RoundedBox(X, Y, X - H, Y - W), R);
  return false;
}

// Keeps the parts of the text that lie before and after R along its direction. Each part gets
// characters in proportion to the covered width. For example, X = 0, W = 100, a 20-character body,
// Left 25 and Right 60 give 5 characters at X = 0 and the last 8 at X = 60, 40 wide. No parts are
// made when the width is not positive.
void TqdExpDXFMText::TrimByRect(const TRect& R, TqdFigureList& Parts) const {
  const double W = Data.TextWidth;
  if (!(W > 0)) return;
  // Prefix: the format codes up to the first ";" and a following "\L";
  // a closing brace of a formatted text goes with every part.
  const std::u16string T = UTF8ToUTF16(Data.Name);
  // With no ';' the prefix is empty. With a '\L' right after the first ';', that code joins the
  // prefix too.
  size_t Cut = T.find(u';');
  Cut = Cut == std::u16string::npos ? 0 : Cut + 1;
  if (Cut > 0 && T.compare(Cut, 2, u"\\L") == 0) Cut += 2;
  const std::u16string Prefix = T.substr(0, Cut);
  std::u16string Body = T.substr(Cut);
  std::u16string Suffix;
  // The closing brace is moved out of the body, so each part can close the brace that its copy of
  // the prefix opens.
  if (!Prefix.empty() && Prefix[0] == u'{' && !Body.empty() && Body.back() == u'}') {
    Suffix = u"}";
    Body.pop_back();
  }
  const double Len = static_cast<double>(Body.size());
  auto Part = [&](size_t From, size_t Count, double X, double Y) {
    // Skipping empty parts also keeps Len non-zero in the width division, since a positive count
    // means a non-empty body.
    if (Count == 0) return;
    TPyxmoreData D = Data;
    D.Name = UTF16ToUTF8(Prefix + Body.substr(From, Count) + Suffix);
    D.TextWidth = static_cast<float>(Count * W / Len);
    D.Point1.X = X;
    D.Point1.Y = Y;
    auto M = std::make_unique<TqdExpDXFMText>(D);
    M->LayerName = LayerName;
    Parts.push_back(std::move(M));
  };
  // Rounds Len·F to a character count in the range 0..Len.
  auto Chars = [&](double F) { return static_cast<size_t>(std::clamp<int64_t>(RoundEven(Len * F), 0, int64_t(Len))); };
  const double X = Data.Point1.X, Y = Data.Point1.Y;
  if (std::fabs(Data.Rotation) < 1e-6) {
    if (R.Left > X) Part(0, Chars((R.Left - X) / W), X, Y);
    if (R.Right < X + W) {
      const double F = (X + W - R.Right) / W;
      const size_t K = Chars(F);
      // The tail part starts at X + W - F·W, which is R.Right.
      Part(Body.size() - K, K, X + W - F * W, Y);
    }
  } else if (std::fabs(Data.Rotation - 90) < 1e-6) {
    // At 90° the text runs upward from Y, so the head part ends at R.Top (the smaller Y) and the
    // tail starts at R.Bottom.
    if (R.Top > Y) Part(0, Chars((R.Top - Y) / W), X, Y);
    if (R.Bottom < Y + W) {
      const double F = (Y + W - R.Bottom) / W;
      const size_t K = Chars(F);
      Part(Body.size() - K, K, X, Y + W - F * W);
    }
  } else if (std::fabs(Data.Rotation - 270) < 1e-6) {
    // At 270° the text runs downward from Y. The head part reaches down to R.Bottom.
    if (R.Bottom < Y) Part(0, Chars((Y - R.Bottom) / W), X, Y);
    if (R.Top > Y - W) {
      // F = (R.Top - (Y - W)) / W is the share from the text's far end up to R.Top. So the tail
      // part starts exactly at R.Top.
      const double F = (W - Y + R.Top) / W;
      const size_t K = Chars(F);
      Part(Body.size() - K, K, X, Y - (W - F * W));
    }
  }
}

void TqdExpDXFMText::WriteDXF(TqdPyxmore& E) {
  E.WriteRecordHead("MTEXT", "AcDbMText");
  E.WriteColor(Data);
  E.WritePoint(10, Data.Point1);
  E.WriteGroupFloat(40, E.ScaleValue(Data.TextHeight));
  if (Data.Rotation != 0) E.WriteGroupFloat(50, Data.Rotation);
  // The attachment code is HAlign + 1, capped at 9. The style name comes from the writer according
  // to the width factor.
  if (Data.HAlign != 0) E.WriteGroupInt(71, std::min<int32_t>(Data.HAlign + 1, 9));
  E.WriteGroupString(1, Data.Name);
  E.WriteGroupString(7, E.StyleByWidthFactor(Data.WidthFactor));
  E.WriteGroupInt(73, 2);
}

// ---------------------------------------------------------------- polylines and Beziers

TqdExpDXFPolyline::TqdExpDXFPolyline(const TPyxmoreData& AData, int32_t Index) : TqdExpDXFFigure(AData) {
  // An index outside the boundary list leaves Points empty. Count records how many boundaries the
  // source had, capped at 0xFFFF.
  if (Index >= 0 && static_cast<size_t>(Index) < AData.Boundaries.size()) Points = AData.Boundaries[Index];
  Data.Count = static_cast<uint16_t>(std::min<size_t>(AData.Boundaries.size(), 0xFFFF));
  Data.Boundaries.clear();  // the figure keeps its own points only
  UpdateBox();
}

// Point1 and Point2 become the minimum and maximum XY corners with Z = 0. With no points they keep
// the values copied from the source data.
void TqdExpDXFPolyline::UpdateBox() {
  if (Points.empty()) return;
  TFPoint Lo = Points.front(), Hi = Points.front();
  for (const TFPoint& P : Points) {
    Lo.X = std::min(Lo.X, P.X);
    Lo.Y = std::min(Lo.Y, P.Y);
    Hi.X = std::max(Hi.X, P.X);
    Hi.Y = std::max(Hi.Y, P.Y);
  }
  Data.Point1 = {Lo.X, Lo.Y, 0};
  Data.Point2 = {Hi.X, Hi.Y, 0};
}

// Only Flags exactly 1 closes the outline.
void TqdExpDXFPolyline::Explode(TqdFigureList& Lines) const { ExplodePoints(Points, Data.Flags == 1, Lines); }

bool TqdExpDXFPolyline::IntersectsRect(const TRect& R) const {
  // An empty polyline never intersects, even if its Point1 and Point2 would.
  return !Points.empty() && Meets(RoundedBox(Data.Point1.X, Data.Point1.Y, Data.Point2.X, Data.Point2.Y), R);
}

void TqdExpDXFPolyline::GetOutlinePoints(TqdPointList& Out) const { Out.insert(Out.end(), Points.begin(), Points.end()); }

void TqdExpDXFPolyline::WriteDXF(TqdPyxmore& E) { WriteLWPolyline(E, Data, Points); }

void TqdExpDXFPolyBezier::WriteDXF(TqdPyxmore& E) {
  // Only chains of whole cubic segments are splines.
  if (!IsBezierCount(Points.size())) {
    // Point counts that are not whole cubic chains fall back to a plain LWPOLYLINE through the
    // same points.
    WriteLWPolyline(E, Data, Points);
    return;
  }
  TqdPointList Control;
  std::vector<double> Knots;
  BezierToBSpline(Points, Control, Knots, true);
  const int64_t M = static_cast<int64_t>(Control.size());
  // BezierAsPolyline picks the older POLYLINE/VERTEX form, sampled from the same B-spline, over a
  // SPLINE record.
  if (!E.BezierAsPolyline) {
    E.WriteRecordHead("SPLINE", "AcDbSpline");
    E.WriteColor(Data);
    E.WriteLineTypeAndWeight(Data);
    E.WriteLTypeScale();
    E.WriteGroupFloat(210, 0);
    E.WriteGroupFloat(220, 0);
    E.WriteGroupFloat(230, 1);
    // Planar flag 8, degree 3, then knot count M + 4, control count M and no fit points. The knot
    // list from BezierToBSpline has exactly M + 4 entries for a valid Bezier count.
    E.WriteGroupInts({{70, 8}, {71, 3}, {72, M + 4}, {73, M}, {74, 0}});
    E.WriteGroupFloat(42, 1e-7);
    E.WriteGroupFloat(43, 1e-7);
    for (double K : Knots) E.WriteGroupFloat(40, K);
    for (const TFPoint& P : Control) E.WritePoint(10, P);
    return;
  }
  TqdPointList Sampled;
  SampleBSpline(Control, Knots, Sampled, 0.05);
  E.WriteRecordHead("POLYLINE", "AcDb2dPolyline");
  E.WriteColor(Data);
  E.WriteLineTypeAndWeight(Data);
  // 66 = 1 announces the VERTEX records that follow, and SEQEND ends them.
  E.WriteGroupInt(66, 1);
  E.WriteGroupFloat(10, 0);
  E.WriteGroupFloat(20, 0);
  E.WriteGroupFloat(30, 0);
  E.WriteGroupInt(70, 0);
  for (const TFPoint& P : Sampled) {
    E.WriteRecordHead("VERTEX", "AcDbVertex");
    E.WriteGroupString(100, "AcDb2dVertex");
    E.WritePoint(10, P);
  }
  E.WriteRecordHead("SEQEND", nullptr);
}

// ---------------------------------------------------------------- circles, ellipses, arcs

void TqdExpDXFEllipse::Explode(TqdFigureList& Lines) const {
  // A circle or ellipse keeps its start and end angles in degrees, converted to radians here.
  // Elliptic arcs already hold radians.
  ExplodeAxes(*this, AxesOf(Data, IsEllipse), Data.StartAngle * Pi / 180, Data.EndAngle * Pi / 180, Lines);
}

// Tests the box of the whole ellipse, not just the covered angles.
bool TqdExpDXFEllipse::IntersectsRect(const TRect& R) const { return Meets(AxesOf(Data, IsEllipse).Box(), R); }

void TqdExpDXFEllipse::GetOutlinePoints(TqdPointList& Points) const {
  const TEllipseAxes A = AxesOf(Data, IsEllipse);
  // The axis lengths and the major axis direction feed the generic rotated arc, sampled over the
  // full 360°.
  const double Rx = std::hypot(A.Major.X, A.Major.Y), Ry = std::hypot(A.Minor.X, A.Minor.Y);
  const double Angle = std::atan2(A.Major.Y, A.Major.X);
  AddRotatedEllipticArc(Points, A.C, Rx, Ry, 0, 360, std::sin(Angle), std::cos(Angle));
}

void TqdExpDXFEllipse::WriteDXF(TqdPyxmore& E) {
  if (IsEllipse) {
    WriteEllipseHead(E, Data);
    return;
  }
  // For a circle, Radius is a length and goes through ScaleValue. For an ellipse it is the ratio
  // written in WriteEllipseHead.
  E.WriteRecordHead("CIRCLE", "AcDbCircle");
  E.WriteColor(Data);
  E.WriteLineTypeAndWeight(Data);
  E.WriteLTypeScale();
  E.WritePoint(10, Data.Point1);
  E.WriteGroupFloat(40, E.ScaleValue(Data.Radius));
}

namespace {
// The arc's sweep in radians on its own curve, the end past the start.
void ArcRange(const TPyxmoreData& D, bool Elliptic, double& Start, double& End) noexcept {
  // Elliptic arcs hold radians and circular ones degrees. In both, an end at or before the start
  // gains one turn, so equal angles mean a full turn. For example, circular 350→10 becomes a 20°
  // sweep.
  if (Elliptic) {
    Start = D.StartAngle;
    End = D.EndAngle;
    if (End <= Start) End += 2 * Pi;
  } else {
    Start = D.StartAngle * Pi / 180;
    End = D.EndAngle * Pi / 180;
    if (D.EndAngle <= D.StartAngle) End += 2 * Pi;
  }
}
}  // namespace

void TqdExpDXFArc::Explode(TqdFigureList& Lines) const {
  double S, T;
  ArcRange(Data, ArcKind == 1, S, T);
  ExplodeAxes(*this, AxesOf(Data, ArcKind == 1), S, T, Lines);
}

bool TqdExpDXFArc::IntersectsRect(const TRect& R) const { return Meets(AxesOf(Data, ArcKind == 1).Box(), R); }

void TqdExpDXFArc::GetOutlinePoints(TqdPointList& Points) const {
  // Stored boundary points, when present, take the place of a computed outline.
  if (!Data.Boundaries.empty()) {
    TqdExpDXFFigure::GetOutlinePoints(Points);
    return;
  }
  if (ArcKind != 1) {
    // Sin 0 and Cos 1 leave the circle unrotated, and its angles are already in degrees.
    AddRotatedEllipticArc(Points, Data.Point1, Data.Radius, Data.Radius, Data.StartAngle, Data.EndAngle, 0, 1);
    return;
  }
  const TEllipseAxes A = AxesOf(Data, true);
  const double Rx = std::hypot(A.Major.X, A.Major.Y), Ry = std::hypot(A.Minor.X, A.Minor.Y);
  const double Angle = std::atan2(A.Major.Y, A.Major.X);
  // Elliptic arc angles are radians, so they are converted back to the degrees
  // AddRotatedEllipticArc expects.
  AddRotatedEllipticArc(Points, A.C, Rx, Ry, Data.StartAngle * 180 / Pi, Data.EndAngle * 180 / Pi, std::sin(Angle),
                        std::cos(Angle));
}

void TqdExpDXFArc::WriteDXF(TqdPyxmore& E) {
  // ArcKind 0 writes a circular ARC with angles in degrees, and 1 an ELLIPSE. Any other value
  // writes nothing.
  if (ArcKind == 0) {
    E.WriteRecordHead("ARC", "AcDbCircle");
    E.WriteColor(Data);
    E.WriteLineTypeAndWeight(Data);
    E.WriteLTypeScale();
    E.WritePoint(10, Data.Point1);
    E.WriteGroupFloat(40, E.ScaleValue(Data.Radius));
    E.WriteGroupString(100, "AcDbArc");
    E.WriteGroupFloat(50, Data.StartAngle);
    E.WriteGroupFloat(51, Data.EndAngle);
  } else if (ArcKind == 1) {
    WriteEllipseHead(E, Data);
    // Start and end parameters are written only when they differ. Otherwise the record stays a
    // full ellipse.
    if (std::fabs(Data.EndAngle - Data.StartAngle) > 1e-6) {
      E.WriteGroupFloat(41, Data.StartAngle);
      E.WriteGroupFloat(42, Data.EndAngle);
    }
  }
}

// ---------------------------------------------------------------- hatches

TqdExpDXFHatch::TqdExpDXFHatch(const TPyxmoreData& AData)
    : TqdExpDXFFigure(AData),
      PatternAngle(AData.Rotation),
      PatternScale(static_cast<float>(AData.ScaleX)),
      FillKind(AData.FillKind),
      OutlineKind(AData.OutlineKind) {
  SetPatternFromFill();
  // Outline kinds 2 and 3 are one circular or elliptic edge taken from the figure's own data.
  // Kinds 0 and 1 copy the boundaries with more than two points. For kind 0, a point equal to the
  // one two places before is dropped, so A B A C becomes A B C.
  if (OutlineKind == 2 || OutlineKind == 3) {
    BoundaryCount = 1;
  } else if (OutlineKind <= 1) {
    for (const TqdPointList& Src : AData.Boundaries) {
      if (Src.size() <= 2) continue;
      TqdPointList B;
      B.reserve(Src.size());
      for (size_t i = 0; i < Src.size(); ++i) {
        // A point equal to the one two places before is a spike's return.
        if (OutlineKind == 0 && i >= 2 && Src[i].X == Src[i - 2].X && Src[i].Y == Src[i - 2].Y) continue;
        B.push_back(Src[i]);
      }
      // Boundaries left with fewer than three points after filtering are dropped.
      if (B.size() >= 3) Boundaries.push_back(std::move(B));
    }
    BoundaryCount = static_cast<int32_t>(Boundaries.size());
  }
  // The copies now live in Boundaries, so the data's list is emptied.
  Data.Boundaries.clear();
}

void TqdExpDXFHatch::SetPatternFromFill() {
  static const char* const Names[8] = {"SOLID", "UserDefined", "LINE", "LINE", "ANSI31", "ANSI31", "NET", "ANSI37"};
  // Only FillKind 0 sets the solid flag. Kinds 0–7 take their pattern name from the table.
  Data.Flags = FillKind == 0 ? 1 : 0;
  PatternName = FillKind < 8 ? Names[FillKind] : "SOLID";
}

void TqdExpDXFHatch::WriteDXF(TqdPyxmore& E) {
  // Outline kinds above 3 write nothing, and so do polygon kinds that kept no boundary.
  if (OutlineKind > 3 || (OutlineKind <= 1 && Boundaries.empty())) return;
  // U is the base line spacing of the built-in patterns. A PatternScale near zero falls back to
  // the writer's HatchScale.
  const double U = 0.05 * (E.Use01MM ? 1.0 : E.HatchPatternUnit);
  const double S = PatternScale <= 1e-6 ? E.HatchScale : PatternScale;
  E.WriteRecordHead("HATCH", "AcDbHatch");
  E.WriteColor(Data);
  E.WriteGroupFloat(10, 0);
  E.WriteGroupFloat(20, 0);
  E.WriteGroupFloat(30, 0);
  E.WriteGroupFloat(210, 0);
  E.WriteGroupFloat(220, 0);
  E.WriteGroupFloat(230, 1);
  E.WriteGroupString(2, SafeTableName(PatternName));
  // 70 is the solid-fill flag and 71 (associativity) is always 0. 91 counts the boundary paths
  // that follow.
  E.WriteGroupInt(70, Data.Flags);
  E.WriteGroupInt(71, 0);
  if (OutlineKind == 0) {
    E.WriteGroupInt(91, static_cast<int64_t>(Boundaries.size()));
    for (const TqdPointList& B : Boundaries) WritePolygonPath(E, B);
  } else if (OutlineKind == 1) {
    E.WriteGroupInt(91, static_cast<int64_t>(Boundaries.size()));
    for (const TqdPointList& B : Boundaries) {
      // A boundary of whole cubic segments is a spline edge, any other a polygon.
      if (!IsBezierCount(B.size())) {
        WritePolygonPath(E, B);
        continue;
      }
      TqdPointList Control;
      std::vector<double> Knots;
      BezierToBSpline(B, Control, Knots, false);
      const int64_t M = static_cast<int64_t>(Control.size());
      // One spline edge (72 = 4) of degree 3, not rational and not periodic, with M + 4 knots and
      // M control points in 2D.
      E.WriteGroupInts({{92, 1}, {93, 1}, {72, 4}, {94, 3}, {73, 0}, {74, 0}, {95, M + 4}, {96, M}});
      for (double K : Knots) E.WriteGroupFloat(40, K);
      for (const TFPoint& P : Control) E.WritePoint2D(10, P);
      E.WriteGroupInt(97, 0);
    }
  } else {
    // A single path with one edge whose type in 72 is the outline kind itself: 2 is a circular
    // arc, 3 an elliptic arc.
    E.WriteGroupInts({{91, 1}, {92, 1}, {93, 1}, {72, OutlineKind}});
    E.WritePoint2D(10, Data.Point1);
    if (OutlineKind == 2) {
      // The circle radius is scaled like a length. The ellipse instead writes its major axis
      // vector and an unscaled ratio.
      E.WriteGroupFloat(40, E.ScaleValue(Data.Radius));
    } else {
      WriteVector(E, 11, Data.Point2);
      E.WriteGroupFloat(40, Data.Radius);
    }
    E.WriteGroupFloat(50, Data.StartAngle);
    E.WriteGroupFloat(51, Data.EndAngle);
    E.WriteGroupInts({{73, 1}, {97, 0}});
  }
  E.WriteGroupInt(75, HatchStyle);
  // Solid fills stop after pattern type 1. Patterned fills add angle, scale and their line
  // definitions, with every length multiplied by S.
  if (Data.Flags == 1) {
    E.WriteGroupInt(76, 1);
  } else {
    E.WriteGroupInt(76, PatternType);
    E.WriteGroupFloat(52, PatternAngle);
    E.WriteGroupFloat(41, S);
    E.WriteGroupInt(77, 0);
    struct TBuiltIn {
      double Angle, OX, OY;
    };
    auto Write = [&](double Angle, double BX, double BY, double OX, double OY) {
      E.WriteGroupFloat(53, Angle);
      E.WriteGroupFloat(43, BX * S);
      E.WriteGroupFloat(44, BY * S);
      E.WriteGroupFloat(45, OX * S);
      E.WriteGroupFloat(46, OY * S);
    };
    // User-defined lines are used only for FillKind 1 with stored lines. Their dashes are scaled
    // by S too.
    if (FillKind == 1 && !PatternLines.empty()) {
      E.WriteGroupInt(78, static_cast<int64_t>(PatternLines.size()));
      for (const TqdPatternLine& L : PatternLines) {
        Write(L.Angle, L.BaseX, L.BaseY, L.OffsetX, L.OffsetY);
        E.WriteGroupInt(79, static_cast<int64_t>(L.Dashes.size()));
        for (float Dash : L.Dashes) E.WriteGroupFloat(49, Dash * S);
      }
    } else {
      std::vector<TBuiltIn> Lines;
      // Built-in lines are continuous (no dashes) and offset by U. For example, kind 6 pairs
      // horizontal and vertical lines into a grid, and kind 7 crosses 45° and 135° lines.
      switch (FillKind) {
        case 2: Lines = {{0, 0, U}}; break;
        case 3: Lines = {{90, -U, 0}}; break;
        case 4: Lines = {{135, -U, -U}}; break;
        case 5: Lines = {{45, -U, U}}; break;
        case 6: Lines = {{0, 0, U}, {90, -U, U}}; break;
        case 7: Lines = {{45, -U, U}, {135, -U, -U}}; break;
        default: Lines = {{0, -U, U}}; break;
      }
      E.WriteGroupInt(78, static_cast<int64_t>(Lines.size()));
      for (const TBuiltIn& L : Lines) {
        Write(L.Angle, 0, 0, L.OX, L.OY);
        E.WriteGroupInt(79, 0);
      }
    }
  }
  // One seed point, at the origin.
  E.WriteGroupInt(98, 1);
  E.WriteGroupFloat(10, 0);
  E.WriteGroupFloat(20, 0);
}

// ---------------------------------------------------------------- dimensions

namespace {

// A negative Distance goes back past From, away from To. Coincident points return From unchanged.
// Z always comes from From.
TFPoint Toward(const TFPoint& From, const TFPoint& To, double Distance) {
  const double L = std::hypot(To.X - From.X, To.Y - From.Y);
  if (L <= 0) return From;
  return {From.X + (To.X - From.X) / L * Distance, From.Y + (To.Y - From.Y) / L * Distance, From.Z};
}

// The arrow block of the kind, made when missing; its BLOCK_RECORD handle.
int32_t EnsureArrowBlock(TqdPyxmore& E, uint8_t Kind) {
  // The caller limits Kind to at most ArrowNone before it indexes the name table. An existing
  // block of that name is reused.
  const std::string Name = PyxmoreArrowNames[Kind];
  if (TqdExpDXFBlock* B = E.BlockByName(Name)) return B->RecordHandle;
  // The guard keeps the writer's output state across the BeginBlock/EndBlock pair below.
  TqdOutputGuard Keep(E);
  E.BeginBlock(Name);
  TPyxmoreData D;
  D.Color = 0x3FFFFFFF;  // by block
  auto Line = [&](double X1, double Y1, double X2, double Y2) {
    D.Point1 = {X1, Y1, 0};
    D.Point2 = {X2, Y2, 0};
    E.AddFigure(std::make_unique<TqdExpDXFLine>(D));
  };
  auto Circle = [&](double R) {
    D.Point1 = {0, 0, 0};
    D.Radius = static_cast<float>(R);
    E.AddCircle(D);
  };
  // Arrows are drawn at unit length, with the tip at the origin and the head pointing along +X. S
  // gives a head width of one third of its length, and inserts scale the block by the arrow size.
  const double S = 1.0 / 6.0;
  switch (Kind) {
    // Kind 1 is a closed outline head. Kind 2 adds a shaft line back to -1. Kind 6 is an open head
    // with a shaft.
    case 1: case 2: case 6:
      if (Kind != 6) Line(-1, -S, -1, S);
      Line(-1, S, 0, 0);
      Line(-1, -S, 0, 0);
      if (Kind != 1) Line(0, 0, -1, 0);
      break;
    case ArrowOrigin:
      Circle(0.5);
      Line(0, 0, -1, 0);
      break;
    case ArrowOrigin2:
      Circle(0.5);
      Circle(0.25);
      Line(-0.5, 0, -1, 0);
      break;
    case ArrowNone:
      break;
    // Any other kind is a filled SOLID triangle. The tip is given twice as the third and fourth
    // corners.
    default:
      D.Point1 = {-1, -S, 0};
      D.Point2 = {-1, S, 0};
      D.Point3 = {0, 0, 0};
      D.Point4 = {0, 0, 0};
      E.AddSolid(D);
      break;
  }
  E.EndBlock();
  // The handle is read from the block just built, so the lookup runs again after EndBlock.
  return E.BlockByName(Name)->RecordHandle;
}

}  // namespace

void TqdExpDXFDimension::WriteDXF(TqdPyxmore& E) {
  TqdOutputGuard Keep(E);  // the blocks made here end where they began
  TFPoint P1 = Data.Point1, P2 = Data.Point2, P3 = Data.Point3;
  // The dimension is vertical when P1's Y lies strictly between the Y values of the two measured
  // points, and horizontal otherwise. After the swap, P2 is the upper or right point, and E1 and
  // E2 are its and P3's projections onto the dimension line through P1.
  const bool Vertical = P1.Y > std::min(P2.Y, P3.Y) && P1.Y < std::max(P2.Y, P3.Y);
  TFPoint E1, E2;
  if (Vertical) {
    if (P2.Y < P3.Y) std::swap(P2, P3);
    E1 = {P1.X, P2.Y, 0};
    E2 = {P1.X, P3.Y, 0};
  } else {
    if (P2.X < P3.X) std::swap(P2, P3);
    E1 = {P2.X, P1.Y, 0};
    E2 = {P3.X, P1.Y, 0};
  }
  const float Measure = static_cast<float>(std::hypot(E2.X - E1.X, E2.Y - E1.Y));
  std::string Text = Data.Name;
  // Without given text, the measured distance is formatted with '.' as decimal separator.
  if (Text.empty()) FloatToStrSep('.', Text, Measure);
  const double H = DimStyle.TextHeight, G = DimStyle.Gap, O = DimStyle.Offset, X = DimStyle.Extension,
               A = DimStyle.ArrowSize;
  const double Chars = static_cast<double>(UTF8ToUTF16(Text).size());

  const uint8_t Kind1 = std::min<uint8_t>(DimStyle.Arrow1, ArrowNone), Kind2 = std::min<uint8_t>(DimStyle.Arrow2, ArrowNone);
  DimStyle.ArrowHandle1 = EnsureArrowBlock(E, Kind1);
  DimStyle.ArrowHandle2 = EnsureArrowBlock(E, Kind2);
  // The dimension line stops short of each tip: by the full arrow size, by half for the origin
  // kinds, and not at all for ArrowNone. M is the midpoint of the shortened line.
  auto Shorten = [&](uint8_t Kind) { return Kind == ArrowNone ? 0.0 : (Kind == ArrowOrigin || Kind == ArrowOrigin2) ? A / 2 : A; };
  const TFPoint S1 = Toward(E1, E2, Shorten(Kind1)), S2 = Toward(E2, E1, Shorten(Kind2));
  const TFPoint M = Vertical ? TFPoint{E1.X, (S1.Y + S2.Y) / 2, 0} : TFPoint{(S1.X + S2.X) / 2, E1.Y, 0};

  // Each dimension gets a fresh "*D" block name from the writer's counter, and the counter is
  // incremented.
  const std::string BlockName = "*D" + std::to_string(E.DimensionBlockCounter++);
  E.BeginBlock(BlockName);
  TPyxmoreData D;
  D.Color = Data.Color;
  auto Line = [&](const TFPoint& U, const TFPoint& V) {
    D.Point1 = U;
    D.Point2 = V;
    E.AddFigure(std::make_unique<TqdExpDXFLine>(D));
  };
  // Each extension line starts O short of its measured point and runs X past the dimension line,
  // because a negative distance extends beyond E1 or E2.
  Line(Toward(P2, E1, O), Toward(E1, P2, -X));
  Line(Toward(P3, E2, O), Toward(E2, P3, -X));
  if (Vertical) {
    Line(S1, {M.X, M.Y + H / 2 + G, 0});
    Line({M.X, M.Y - H / 2 - G, 0}, S2);
  } else {
    // The line is split around the text. Horizontally the gap is half of Chars × H plus G on each
    // side of M; vertically it is half a text height plus G.
    Line(S1, {M.X + Chars * H / 2 + G, M.Y, 0});
    Line({M.X - Chars * H / 2 - G, M.Y, 0}, S2);
  }
  auto Insert = [&](uint8_t Kind, const TFPoint& At, float Rotation) {
    TPyxmoreData I;
    I.Color = 0x2FFFFFFF;
    I.Name = PyxmoreArrowNames[Kind];
    I.Point1 = At;
    I.ScaleX = I.ScaleY = A;
    I.Rotation = Rotation;
    E.AddInsert(I);
  };
  // Rotations of 0/180 or 90/270 turn each +X arrow block outward at its end of the dimension
  // line.
  Insert(Kind1, E1, Vertical ? 90.0f : 0.0f);
  Insert(Kind2, E2, Vertical ? 270.0f : 180.0f);
  TPyxmoreData T;
  T.Color = Data.Color;
  T.Name = Text;
  T.TextHeight = static_cast<float>(H);
  // HAlign 6 becomes MTEXT attachment 7 in WriteDXF. The insertion point is set so the text sits
  // centred on M.
  T.HAlign = 6;
  T.Point1 = {M.X - Chars * H / 2, M.Y - H / 2, 0};
  E.AddMText(T);
  for (const TFPoint* P : {&P2, &P3, &E2}) {
    TPyxmoreData Pt;
    Pt.Color = Data.Color;
    Pt.Point1 = *P;
    E.AddPixel(Pt);
  }
  E.EndBlock();
  // Output is switched back to what the guard saved and InBlock is cleared, so the DIMENSION
  // record below is written outside the block.
  E.Output = Keep.Saved();
  E.InBlock = false;

  E.WriteRecordHead("DIMENSION", "AcDbDimension");
  E.WriteGroupString(2, BlockName);
  E.WriteColor(Data);
  E.WritePoint(10, E2);
  E.WritePoint(11, M);
  // 33 combines the aligned dimension type 1 with the flag 32, which marks the block as used only
  // by this dimension. E2 serves as the definition point and M as the text midpoint.
  E.WriteGroupInt(70, 33);
  // Only a non-zero writer Version gets the text override, attachment 5 and the measured value in
  // 42.
  if (E.Version != 0) {
    if (!Data.Name.empty()) E.WriteGroupString(1, Data.Name);
    E.WriteGroupInt(71, 5);
    E.WriteGroupFloat(42, Measure);
  }
  E.WriteGroupString(3, "STANDARD");
  E.WriteGroupString(100, "AcDbAlignedDimension");
  E.WritePoint(13, P2);
  E.WritePoint(14, P3);
  if (Data.DimStyle) E.WriteDimStyleOverrides("ACAD", DimStyle);
}

}  // namespace qd
