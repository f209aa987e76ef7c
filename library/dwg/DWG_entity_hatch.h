#pragma once
// Hatches and MPolygons of R13 and later drawings: filled regions bounded
// by paths of 2-D edges, with pattern line families or a gradient.  A
// solid-filled hatch does not stay a hatch: it becomes a plain filled
// region (TqdCADCurvePolygon) that takes over what was read, through the
// loader's item replacement, so that nothing keeps the freed hatch.
//
// The two records share one layout with a few differences (an MPolygon
// has a leading version, no associative bit, polyline paths without flags,
// one style field and a fill colour and offset); the declaration branches
// on the kind, so reading and writing follow the same rules.

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/DWG_entity.h"

namespace qd {

class TqdCADCurvePolygon;

// One edge of a boundary path; the spline's lists lie in the record's flat
// lists, in edge order.
struct TdwgHatchEdge {
  // 1 line, 2 circular arc, 3 elliptic arc, 4 spline; other types hold
  // nothing and add no edge.
  uint8_t Type = 1;
  // Line: start and end; arc: centre; ellipse: centre and the end of the
  // major axis relative to it.
  TF2DPoint P1{0, 0};
  TF2DPoint P2{0, 0};
  // Arc: radius; ellipse: ratio of minor to major axis.
  double Radius = 0.0;
  // Radians (arc angles, ellipse parameters).
  double StartAngle = 0.0;
  double EndAngle = 0.0;
  bool CounterClockwise = true;
  // Spline.
  uint32_t Degree = 3;
  bool Rational = false;
  bool Periodic = false;
  uint32_t KnotCount = 0;
  uint32_t ControlCount = 0;
  // R2010 on.
  uint32_t FitCount = 0;
};

struct TdwgHatchPath {
  uint32_t Flags = 0;
  uint32_t EdgeCount = 0;
  // Polyline paths (flag 2; every MPolygon path).
  bool HasBulges = false;
  bool Closed = false;
  uint32_t VertexCount = 0;
  // Hatches: the number of boundary objects (their handles are not read).
  uint32_t BoundaryObjects = 0;
};

struct TdwgPatternLineData {
  double Angle = 0.0;
  TFPoint BasePoint{0, 0, 0};
  TFPoint Offset{0, 0, 0};
  uint16_t DashCount = 0;
};

// Path flags.
inline constexpr uint32_t dwgPathPolyline = 2;
inline constexpr uint32_t dwgPathDerived = 4;
// The flags of an MPolygon path.
inline constexpr uint8_t dwgMPolygonPathFlags = 7;

struct TdwgHatchData {
  // The record kind: MPolygon (internal type 87) or hatch.
  bool MPolygon = false;
  // MPolygon: the leading version.
  uint32_t MPolygonVersion = 0;
  // R2004 on: the gradient.
  uint32_t GradientFlag = 0;
  uint32_t GradientReserved = 0;
  double GradientAngle = 0.0;
  double GradientShift = 0.0;
  uint32_t SingleColor = 0;
  double Tint = 0.0;
  std::vector<double> ColorValues;
  std::vector<TqdColorCAD> Colors;
  std::string GradientName;

  std::string PatternName;
  double Elevation = 0.0;
  TFPoint Extrusion{0, 0, 1};
  bool SolidFill = false;
  bool Associative = false;

  std::vector<TdwgHatchPath> Paths;
  std::vector<TdwgHatchEdge> Edges;
  std::vector<double> Knots;
  std::vector<TF2DPoint> Controls;
  // One weight per control point when read (1 when not rational).
  std::vector<double> Weights;
  // Fit points, then (for an edge with fit points) its two tangents.
  std::vector<TF2DPoint> Fits;
  std::vector<TF2DPoint> Tangents;
  // Polyline paths' vertices and their bulges (one per vertex when read;
  // 0 without stored bulges).
  std::vector<TF2DPoint> Vertices;
  std::vector<double> Bulges;

  int16_t Style = 0;
  int16_t PatternType = 1;
  // Pattern data, when not solid.
  double PatternAngle = 0.0;
  double PatternScale = 1.0;
  bool DoubleHatch = false;
  std::vector<TdwgPatternLineData> PatternLines;
  std::vector<double> Dashes;
  double PixelSize = 0.0;
  // MPolygon.
  TqdColorCAD FillColor{};
  TFPoint Offset{0, 0, 0};
  std::vector<TF2DPoint> Seeds;

  // True when a path has dwgPathDerived (a pixel size follows).
  bool HasDerivedPath() const noexcept {
    for (const TdwgHatchPath& P : Paths)
      if ((P.Flags & dwgPathDerived) != 0) return true;
    return false;
  }
};

// Positions in the record's flat lists (edges, knots, control points, fit
// points, tangents, polyline vertices, dashes) while the record is read,
// written or applied.
struct TdwgHatchCursor {
  std::size_t Edge = 0, Knot = 0, Control = 0, Fit = 0, Tangent = 0, Vertex = 0, Dash = 0;
};

template <class F>
void HatchGradientFields(F& f, TdwgHatchData& D) {
  f.BL(D.GradientFlag);
  f.BL(D.GradientReserved);
  f.BD(D.GradientAngle);
  f.BD(D.GradientShift);
  f.BL(D.SingleColor);
  f.BD(D.Tint);
  uint32_t N = uint32_t(D.Colors.size());
  f.BL(N);
  // A colour takes a BD and a CMC: four bits at least.
  ListRoom(f, N, 4);
  if constexpr (F::Reading) {
    D.ColorValues.resize(N);
    D.Colors.resize(N);
  }
  for (uint32_t I = 0; I < N; ++I) {
    f.BD(D.ColorValues[I]);
    f.CMC(D.Colors[I]);
  }
  f.TV(D.GradientName);
}

// One element of a flat list: appended when reading, taken at the cursor
// position when writing.
template <class F, class T>
T& HatchElement(std::vector<T>& V, std::size_t& At) {
  if constexpr (F::Reading) {
    V.emplace_back();
    ++At;
    return V.back();
  } else {
    return V[At++];
  }
}

template <class F>
void HatchEdgeFields(F& f, TdwgHatchData& D, TdwgHatchEdge& E, TdwgHatchCursor& W) {
  const auto Point = [&f](TF2DPoint& P) {
    f.RD(P.X);
    f.RD(P.Y);
  };
  f.RC(E.Type);
  switch (E.Type) {
    case 1:
      Point(E.P1);
      Point(E.P2);
      break;
    case 2:
      Point(E.P1);
      f.BD(E.Radius);
      f.BD(E.StartAngle);
      f.BD(E.EndAngle);
      f.B(E.CounterClockwise);
      break;
    case 3:
      Point(E.P1);
      Point(E.P2);
      f.BD(E.Radius);
      f.BD(E.StartAngle);
      f.BD(E.EndAngle);
      f.B(E.CounterClockwise);
      break;
    case 4: {
      f.BL(E.Degree);
      f.B(E.Rational);
      f.B(E.Periodic);
      f.BL(E.KnotCount);
      f.BL(E.ControlCount);
      ListRoom(f, E.KnotCount, dwgMinBitsBD);
      ListRoom(f, E.ControlCount, 2 * dwgMinBitsRD + (E.Rational ? dwgMinBitsBD : 0));
      if constexpr (F::Reading) {
        D.Knots.reserve(D.Knots.size() + E.KnotCount);
        D.Controls.reserve(D.Controls.size() + E.ControlCount);
      }
      for (uint32_t I = 0; I < E.KnotCount; ++I) f.BD(HatchElement<F>(D.Knots, W.Knot));
      for (uint32_t I = 0; I < E.ControlCount; ++I) {
        Point(HatchElement<F>(D.Controls, W.Control));
        if constexpr (F::Reading) D.Weights.push_back(1.0);
        if (E.Rational) f.BD(D.Weights[W.Control - 1]);
      }
      if (f.Version() >= acR2010) {
        f.BL(E.FitCount);
        if (E.FitCount > 0) {
          ListRoom(f, uint64_t(E.FitCount) + 2, 2 * dwgMinBitsRD);
          for (uint32_t I = 0; I < E.FitCount; ++I) Point(HatchElement<F>(D.Fits, W.Fit));
          Point(HatchElement<F>(D.Tangents, W.Tangent));
          Point(HatchElement<F>(D.Tangents, W.Tangent));
        }
      }
      break;
    }
    default:
      break;
  }
}

// A polyline path: a hatch stores the bulge bit first, an MPolygon the
// closed bit.
template <class F>
void HatchPolylineFields(F& f, TdwgHatchData& D, TdwgHatchPath& P, TdwgHatchCursor& W) {
  if (D.MPolygon) {
    f.B(P.Closed);
    f.B(P.HasBulges);
  } else {
    f.B(P.HasBulges);
    f.B(P.Closed);
  }
  f.BL(P.VertexCount);
  ListRoom(f, P.VertexCount, 2 * dwgMinBitsRD + (P.HasBulges ? dwgMinBitsBD : 0));
  if constexpr (F::Reading) {
    D.Vertices.reserve(D.Vertices.size() + P.VertexCount);
    D.Bulges.reserve(D.Bulges.size() + P.VertexCount);
  }
  for (uint32_t I = 0; I < P.VertexCount; ++I) {
    TF2DPoint& V = HatchElement<F>(D.Vertices, W.Vertex);
    f.RD(V.X);
    f.RD(V.Y);
    if constexpr (F::Reading) D.Bulges.push_back(0.0);
    if (P.HasBulges) f.BD(D.Bulges[W.Vertex - 1]);
  }
}

template <class F>
void HatchPathFields(F& f, TdwgHatchData& D, TdwgHatchCursor& W) {
  uint32_t N = uint32_t(D.Paths.size());
  f.BL(N);
  // A path takes at least its flags or bits and a count.
  ListRoom(f, N, 4);
  if constexpr (F::Reading) D.Paths.resize(N);
  for (TdwgHatchPath& P : D.Paths) {
    if (D.MPolygon) {
      P.Flags = dwgMPolygonPathFlags;
      HatchPolylineFields(f, D, P, W);
      continue;
    }
    f.BL(P.Flags);
    if ((P.Flags & dwgPathPolyline) == 0) {
      f.BL(P.EdgeCount);
      // An edge takes its type byte at least.
      ListRoom(f, P.EdgeCount, 8);
      if constexpr (F::Reading) D.Edges.reserve(D.Edges.size() + P.EdgeCount);
      for (uint32_t I = 0; I < P.EdgeCount; ++I) HatchEdgeFields(f, D, HatchElement<F>(D.Edges, W.Edge), W);
    } else {
      HatchPolylineFields(f, D, P, W);
    }
    f.BL(P.BoundaryObjects);
  }
}

template <class F>
void HatchPatternFields(F& f, TdwgHatchData& D, TdwgHatchCursor& W) {
  f.BD(D.PatternAngle);
  f.BD(D.PatternScale);
  f.B(D.DoubleHatch);
  uint16_t N = uint16_t(D.PatternLines.size());
  f.BS(N);
  // A line takes five BD and a BS at least.
  ListRoom(f, N, 5 * dwgMinBitsBD + 2);
  if constexpr (F::Reading) D.PatternLines.resize(N);
  for (TdwgPatternLineData& L : D.PatternLines) {
    f.BD(L.Angle);
    f.BD2(L.BasePoint);
    f.BD2(L.Offset);
    f.BS(L.DashCount);
    ListRoom(f, L.DashCount, dwgMinBitsBD);
    if constexpr (F::Reading) D.Dashes.reserve(D.Dashes.size() + L.DashCount);
    for (uint16_t I = 0; I < L.DashCount; ++I) f.BD(HatchElement<F>(D.Dashes, W.Dash));
  }
}

template <class F>
void HatchFields(F& f, TdwgHatchData& D) {
  const TqdDWGVersion V = f.Version();
  TdwgHatchCursor W;
  if (D.MPolygon) f.BL(D.MPolygonVersion);
  if (V >= acR2004) HatchGradientFields(f, D);
  if (V >= acR2007) f.TV(D.PatternName);
  f.BD(D.Elevation);
  f.BD3(D.Extrusion);
  if (V < acR2007) f.TV(D.PatternName);
  f.B(D.SolidFill);
  if (!D.MPolygon) f.B(D.Associative);
  HatchPathFields(f, D, W);
  if (D.MPolygon) {
    f.BS(D.Style);
  } else {
    f.BS(D.Style);
    f.BS(D.PatternType);
  }
  if (!D.SolidFill) HatchPatternFields(f, D, W);
  // Only a hatch stores a pixel size (for its derived paths); MPolygon
  // paths carry the derived flag but the record has no such field.
  if (!D.MPolygon && D.HasDerivedPath()) f.BD(D.PixelSize);
  if (D.MPolygon) {
    f.CMC(D.FillColor);
    f.RD2(D.Offset);
  }
  uint32_t NSeeds = uint32_t(D.Seeds.size());
  f.BL(NSeeds);
  ListRoom(f, NSeeds, 2 * dwgMinBitsRD);
  if constexpr (F::Reading) D.Seeds.resize(NSeeds);
  for (TF2DPoint& S : D.Seeds) {
    f.RD(S.X);
    f.RD(S.Y);
  }
}

// A hatch; a solid one is replaced by a filled region.
class TdwgHatch : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;

  // The target after the solid-fill bit: a hatch that is solid gives way
  // to a new filled region with its data and handle (the loader's
  // ReplaceItem moves every reference over before the hatch is freed); the
  // target from then on, or nullptr without an item of the family.
  virtual TqdCADCurvePolygon* ApplySolidFill(bool Solid);

protected:
  // Reads the record of kind MPolygon and applies it to the item.
  void ReadHatch(TdwgCursor& C, bool MPolygon);
};

// An MPolygon: kept whatever its fill, which it records.
class TdwgMPolygon : public TdwgHatch {
public:
  using TdwgHatch::TdwgHatch;
  void ReadEntityData(TdwgCursor& C) override;
  TqdCADCurvePolygon* ApplySolidFill(bool Solid) override;
};

}  // namespace qd
