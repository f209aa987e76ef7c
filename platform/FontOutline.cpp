/*
 * Turns a glyph outline, given as points tagged on-curve, conic or cubic, into TGlyphContour
 * records, and flattens those records into polygons. BuildGlyphContours checks the contour ends,
 * then BuildOneContour walks each contour and feeds a TContourWriter. The writer groups straight
 * points into Line records and conic runs into QSpline records, and approximates cubic pieces by
 * quadratics through CubicToQuadratics. FlattenGlyphContours replays the records under a transform
 * and subdivides each quadratic with FlattenQuad. GetContoursExtent bounds the stored points.
 */
#include "platform/FontOutline.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qd {

namespace {

// The midpoint serves as the implied on-curve point between two conic controls.
TPointF Mid(TPointF A, TPointF B) noexcept { return {(A.X + B.X) * 0.5, (A.Y + B.Y) * 0.5}; }

// Collects the records of one contour.
class TContourWriter {
public:
  // Current starts at the contour's start and is the first point of the first cubic piece, so the
  // writer must be built after Out.Start is set.
  explicit TContourWriter(TGlyphContour& C) : Contour(C), Current(C.Start) {}

  void LineTo(TPointF P) {
    // Consecutive straight points share one Line record whose Count grows; three in a row make one
    // record with Count 3.
    if (Contour.Records.empty() || Contour.Records.back().Kind != TOutlineRecordKind::Line)
      Contour.Records.push_back({TOutlineRecordKind::Line, 0});
    Contour.Records.back().Count++;
    Contour.Points.push_back(P);
    Current = P;
  }
  // A run of off-curve points (Controls) ending on the curve at End.
  void QSplineTo(const std::vector<TPointF>& Controls, TPointF End) {
    // A QSpline record counts its controls plus its end, so two conics and an on-curve point give
    // Count 3.
    Contour.Records.push_back({TOutlineRecordKind::QSpline, static_cast<int32_t>(Controls.size()) + 1});
    Contour.Points.insert(Contour.Points.end(), Controls.begin(), Controls.end());
    Contour.Points.push_back(End);
    Current = End;
  }
  void CubicTo(TPointF C1, TPointF C2, TPointF End, double Tolerance) {
    Scratch.clear();
    CubicToQuadratics(Current, C1, C2, End, Tolerance, Scratch);
    // CubicToQuadratics emits (control, end) pairs, and each pair becomes its own QSpline record
    // of two points.
    for (size_t I = 0; I + 1 < Scratch.size(); I += 2) {
      Contour.Records.push_back({TOutlineRecordKind::QSpline, 2});
      Contour.Points.push_back(Scratch[I]);
      Contour.Points.push_back(Scratch[I + 1]);
    }
    Current = End;
  }

private:
  TGlyphContour& Contour;
  TPointF Current;
  std::vector<TPointF> Scratch;
};

void BuildOneContour(const TPointF* Points, const TOutlinePointTag* Tags, int32_t First, int32_t Last,
                     double CubicTolerance, TGlyphContour& Out) {
  const int32_t N = Last - First + 1;
  // A contour of one point keeps only its start and gets no records.
  if (N == 1) {
    Out.Start = Points[First];
    return;
  }
  // The walk visits every point but the start; the contour then ends at the
  // start (or at the implied start point between two off-curve points).
  std::vector<int32_t> Walk;
  Walk.reserve(static_cast<size_t>(N));
  // The start is the first point if on-curve, else the last, else the midpoint of the last and
  // first conics (then every point is walked). For example, tags conic, conic, on give the third
  // point as start and walk the first two.
  if (Tags[First] == TOutlinePointTag::On) {
    Out.Start = Points[First];
    for (int32_t I = First + 1; I <= Last; ++I) Walk.push_back(I);
  } else if (Tags[Last] == TOutlinePointTag::On) {
    Out.Start = Points[Last];
    for (int32_t I = First; I < Last; ++I) Walk.push_back(I);
  } else {
    // With a cubic tag at either end there is no on-curve start to begin from, so the contour is
    // refused.
    if (Tags[First] == TOutlinePointTag::Cubic || Tags[Last] == TOutlinePointTag::Cubic)
      throw EFontError("Glyph outline: a cubic contour without on-curve points");
    Out.Start = Mid(Points[Last], Points[First]);
    for (int32_t I = First; I <= Last; ++I) Walk.push_back(I);
  }
  TContourWriter W(Out);
  std::vector<TPointF> Conics;
  const size_t M = Walk.size();
  for (size_t K = 0; K < M; ++K) {
    const int32_t I = Walk[K];
    switch (Tags[I]) {
      case TOutlinePointTag::On:
        if (!Conics.empty()) {
          W.QSplineTo(Conics, Points[I]);
          Conics.clear();
        } else {
          W.LineTo(Points[I]);
        }
        break;
      case TOutlinePointTag::Conic:
        Conics.push_back(Points[I]);
        break;
      case TOutlinePointTag::Cubic: {
        if (!Conics.empty()) throw EFontError("Glyph outline: a cubic point follows a quadratic one");
        // A cubic piece takes two controls and then an on-curve end. When the pair are the last
        // points walked, the piece ends at the contour's start.
        if (K + 1 >= M || Tags[Walk[K + 1]] != TOutlinePointTag::Cubic)
          throw EFontError("Glyph outline: a cubic control point without its pair");
        TPointF End = Out.Start;
        if (K + 2 < M) {
          if (Tags[Walk[K + 2]] != TOutlinePointTag::On)
            throw EFontError("Glyph outline: a cubic piece without an on-curve end");
          End = Points[Walk[K + 2]];
        }
        W.CubicTo(Points[I], Points[Walk[K + 1]], End, CubicTolerance);
        // Together with the loop's ++K, this moves past the second control and the end point,
        // which CubicTo has already used.
        K += 2;
        break;
      }
      default:
        throw EFontError("Glyph outline: unknown point tag");
    }
  }
  // Conics left over at the end of the walk close onto the start.
  if (!Conics.empty()) W.QSplineTo(Conics, Out.Start);
}

void FlattenQuad(TPointF P0, TPointF C, TPointF P2, double Tolerance, std::vector<TPointF>& Out) {
  // The chord error of a step h is |P0 - 2C + P2| h^2 / 4.
  const double DX = P0.X - 2.0 * C.X + P2.X, DY = P0.Y - 2.0 * C.Y + P2.Y;
  const double D = std::sqrt(DX * DX + DY * DY);
  // Without a positive tolerance the curve gets 256 steps. Otherwise the count is sqrt(D / (4
  // tolerance)) rounded up, clamped to 1..256; D = 16 with tolerance 0.25 gives 4 steps.
  int32_t N = 256;
  if (Tolerance > 0.0) {
    const double Steps = std::ceil(std::sqrt(D / (4.0 * Tolerance)));
    N = Steps < 1.0 ? 1 : (Steps > 256.0 ? 256 : static_cast<int32_t>(Steps));
  }
  // Only inner points and P2 are added; P0 is already in Out as the end of the previous piece.
  for (int32_t J = 1; J < N; ++J) {
    const double T = static_cast<double>(J) / N, U = 1.0 - T;
    Out.push_back({U * U * P0.X + 2.0 * U * T * C.X + T * T * P2.X, U * U * P0.Y + 2.0 * U * T * C.Y + T * T * P2.Y});
  }
  Out.push_back(P2);
}

}  // namespace

void BuildGlyphContours(const TPointF* Points, const TOutlinePointTag* Tags, int32_t PointCount,
                        const int32_t* ContourEnds, int32_t ContourCount, double CubicTolerance,
                        std::vector<TGlyphContour>& Out) {
  // Ends must strictly increase and stay below PointCount, so every contour has at least one
  // point. All ends are checked before any contour is built, so a bad end throws with Out
  // unchanged.
  if (PointCount < 0 || ContourCount < 0) throw EFontError("Glyph outline: negative point or contour count");
  if (ContourCount > 0 && (ContourEnds == nullptr || Points == nullptr || Tags == nullptr))
    throw EFontError("Glyph outline: missing points");
  int32_t Prev = -1;
  for (int32_t C = 0; C < ContourCount; ++C) {
    if (ContourEnds[C] <= Prev || ContourEnds[C] >= PointCount)
      throw EFontError("Glyph outline: contour end " + std::to_string(ContourEnds[C]) + " out of order or range");
    Prev = ContourEnds[C];
  }
  Prev = -1;
  for (int32_t C = 0; C < ContourCount; ++C) {
    TGlyphContour Contour;
    // Each contour runs from the point after the previous end through its own end.
    BuildOneContour(Points, Tags, Prev + 1, ContourEnds[C], CubicTolerance, Contour);
    Out.push_back(std::move(Contour));
    Prev = ContourEnds[C];
  }
}

void CubicToQuadratics(TPointF P0, TPointF C1, TPointF C2, TPointF P3, double Tolerance, std::vector<TPointF>& Out) {
  // One quadratic with control (3 (C1 + C2) - P0 - P3) / 4 is within
  // sqrt(3) / 36 |P3 - 3 C2 + 3 C1 - P0| of the cubic; a piece of parameter
  // length h scales that by h^3.
  const double DX = P3.X - 3.0 * C2.X + 3.0 * C1.X - P0.X, DY = P3.Y - 3.0 * C2.Y + 3.0 * C1.Y - P0.Y;
  const double Err = std::sqrt(3.0) / 36.0 * std::sqrt(DX * DX + DY * DY);
  // The piece count is the cube root of Err / tolerance rounded up, with the 1e-9 keeping an exact
  // cube from getting one more, clamped to 1..64. Err 8 with tolerance 1 gives 2 pieces. A NaN
  // count becomes 1.
  int32_t N = 64;
  if (Tolerance > 0.0) {
    const double Steps = std::ceil(std::cbrt(Err / Tolerance) - 1e-9);
    N = !(Steps >= 1.0) ? 1 : (Steps > 64.0 ? 64 : static_cast<int32_t>(Steps));
  }
  // B(t) and B'(t) of the cubic.
  auto Point = [&](double T) {
    const double U = 1.0 - T;
    const double A = U * U * U, B = 3.0 * U * U * T, C = 3.0 * U * T * T, D = T * T * T;
    return TPointF{A * P0.X + B * C1.X + C * C2.X + D * P3.X, A * P0.Y + B * C1.Y + C * C2.Y + D * P3.Y};
  };
  auto Tangent = [&](double T) {
    const double U = 1.0 - T;
    const double A = 3.0 * U * U, B = 6.0 * U * T, C = 3.0 * T * T;
    return TPointF{A * (C1.X - P0.X) + B * (C2.X - C1.X) + C * (P3.X - C2.X),
                   A * (C1.Y - P0.Y) + B * (C2.Y - C1.Y) + C * (P3.Y - C2.Y)};
  };
  // Each piece is the cubic over one step, rebuilt from its end points and tangents and reduced to
  // one quadratic. Neighbouring pieces share ends, so Out receives N (control, end) pairs.
  TPointF Start = P0;
  TPointF StartTangent = Tangent(0.0);
  const double H = 1.0 / N;
  for (int32_t I = 1; I <= N; ++I) {
    const double T = static_cast<double>(I) / N;
    // The last end is P3 itself, so the pieces finish exactly at the cubic's end.
    const TPointF End = I == N ? P3 : Point(T);
    const TPointF EndTangent = Tangent(T);
    // The piece's cubic controls are Start + h/3 B'(a) and End - h/3 B'(b).
    const double Q1X = Start.X + H / 3.0 * StartTangent.X, Q1Y = Start.Y + H / 3.0 * StartTangent.Y;
    const double Q2X = End.X - H / 3.0 * EndTangent.X, Q2Y = End.Y - H / 3.0 * EndTangent.Y;
    Out.push_back({(3.0 * (Q1X + Q2X) - Start.X - End.X) / 4.0, (3.0 * (Q1Y + Q2Y) - Start.Y - End.Y) / 4.0});
    Out.push_back(End);
    Start = End;
    StartTangent = EndTangent;
  }
}

void FlattenGlyphContours(const std::vector<TGlyphContour>& Contours, const TOutlineTransform& Transform,
                          double Tolerance, std::vector<TPointF>& Points, std::vector<int32_t>& Counts) {
  for (const TGlyphContour& C : Contours) {
    const size_t Begin = Points.size();
    const TPointF Start = Transform.Apply(C.Start);
    // The start is pushed once. Current then follows the last on-curve point, so each quadratic
    // begins where the previous one ended.
    Points.push_back(Start);
    TPointF Current = Start;
    size_t Next = 0;
    for (const TOutlineRecord& R : C.Records) {
      const size_t Count = R.Count > 0 ? static_cast<size_t>(R.Count) : 0;
      // A negative count is taken as 0, and End is capped at the stored points, so a record that
      // claims more points stops at the last one.
      const size_t End = std::min(C.Points.size(), Next + Count);
      // A QSpline record of one point is only its end and is drawn like a line.
      if (R.Kind == TOutlineRecordKind::Line || End - Next == 1) {
        for (size_t I = Next; I < End; ++I) Points.push_back(Current = Transform.Apply(C.Points[I]));
      } else {
        // Off-curve points with implied on-curve midpoints; the last point
        // of the record is on the curve.
        for (size_t I = Next; I + 1 < End; ++I) {
          const TPointF Ctl = Transform.Apply(C.Points[I]);
          const TPointF Following = Transform.Apply(C.Points[I + 1]);
          // Between two controls the quadratic ends at their midpoint; the last control ends on
          // the record's final point. Controls A, B and end E give (Current, A, mid(A,B)) and
          // (mid(A,B), B, E).
          const TPointF To = I + 2 < End ? Mid(Ctl, Following) : Following;
          FlattenQuad(Current, Ctl, To, Tolerance, Points);
          Current = To;
        }
      }
      Next = End;
    }
    // The closing edge is implied.
    if (Points.size() - Begin > 1 && Points.back().X == Start.X && Points.back().Y == Start.Y) Points.pop_back();
    // Points and Counts are appended to, never cleared. Each count tells the caller how many of
    // Points belong to that contour.
    Counts.push_back(static_cast<int32_t>(Points.size() - Begin));
  }
}

bool GetContoursExtent(const std::vector<TGlyphContour>& Contours, double& Left, double& Bottom, double& Right,
                       double& Top) {
  // The bounds cover starts and stored points, controls included, so the box can be larger than
  // the drawn curve. With no points the outputs are left untouched and false is returned.
  bool Any = false;
  double L = 0, B = 0, R = 0, T = 0;
  auto Add = [&](TPointF P) {
    if (!Any) {
      L = R = P.X;
      B = T = P.Y;
      Any = true;
      return;
    }
    L = std::min(L, P.X);
    R = std::max(R, P.X);
    B = std::min(B, P.Y);
    T = std::max(T, P.Y);
  };
  for (const TGlyphContour& C : Contours) {
    Add(C.Start);
    for (const TPointF& P : C.Points) Add(P);
  }
  if (Any) {
    Left = L;
    Bottom = B;
    Right = R;
    Top = T;
  }
  return Any;
}

}  // namespace qd
