#pragma once
// The polyline family of R13 and later drawings: classic polylines (2-D,
// 3-D, polyface and polygon meshes) whose vertices are records of their
// own, the vertex records, lightweight polylines that keep their vertices
// inside the record, and multilines.
//
// A classic polyline names its vertices in its handle part (first and last
// before R2004, every one from R2004); the loader then loads them as the
// polyline's children, each vertex finding the polyline as its owner.

#include <cstdint>
#include <vector>

#include "dwg/DWG_entity.h"

namespace qd {

// ---------------------------------------------------------------- classic polylines

// The fields of the four polyline records; each kind uses its own.
struct TdwgPolylineData {
  // 2-D and mesh: the flags word; 3-D: the RC flags.
  int16_t Flags = 0;
  int16_t CurveType = 0;
  uint8_t CurveFlags3D = 0;
  double StartWidth = 0.0;
  double EndWidth = 0.0;
  double Thickness = 0.0;
  double Elevation = 0.0;
  TFPoint Extrusion{0, 0, 1};
  // Polyface: vertex and face counts; mesh: M and N and their densities.
  int16_t M = 0;
  int16_t N = 0;
  int16_t MDensity = 0;
  int16_t NDensity = 0;
  // R2004 on: the number of vertex handles in the handle part.
  uint32_t OwnedCount = 0;
};

template <class F>
void PolylineOwnedCount(F& f, TdwgPolylineData& D) {
  if (f.Version() >= acR2004) f.BL(D.OwnedCount);
}

template <class F>
void Polyline2DFields(F& f, TdwgPolylineData& D) {
  f.BS(D.Flags);
  f.BS(D.CurveType);
  f.BD(D.StartWidth);
  f.BD(D.EndWidth);
  f.BT(D.Thickness);
  f.BD(D.Elevation);
  f.BE(D.Extrusion);
  PolylineOwnedCount(f, D);
}

template <class F>
void Polyline3DFields(F& f, TdwgPolylineData& D) {
  f.RC(D.CurveFlags3D);
  uint8_t Flags = uint8_t(D.Flags);
  f.RC(Flags);
  D.Flags = Flags;
  PolylineOwnedCount(f, D);
}

template <class F>
void PolyfaceFields(F& f, TdwgPolylineData& D) {
  f.BS(D.M);
  f.BS(D.N);
  PolylineOwnedCount(f, D);
}

template <class F>
void MeshFields(F& f, TdwgPolylineData& D) {
  f.BS(D.Flags);
  f.BS(D.CurveType);
  f.BS(D.M);
  f.BS(D.N);
  f.BS(D.MDensity);
  f.BS(D.NDensity);
  PolylineOwnedCount(f, D);
}

// The vertex handles after the common handles (the end-of-sequence handle
// that follows is not read).
template <class F>
void PolylineHandleFields(F& f) {
  f.OwnedRange(0);
}

// A 2-D polyline; the other kinds read their own fields into the same
// document class.
class TdwgPolyline : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  // The common data and the record, then the vertex handles.
  void ReadData(TdwgCursor& C) override;
  void ReadEntityData(TdwgCursor& C) override;

protected:
  // The owned-handle count of R2004 and later for ReadOwnedRange.
  void SetOwnedCount(const TdwgPolylineData& D) noexcept { OwnedCount = int32_t(D.OwnedCount); }
};

class TdwgPolyline3D : public TdwgPolyline {
public:
  using TdwgPolyline::TdwgPolyline;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgPFace : public TdwgPolyline {
public:
  using TdwgPolyline::TdwgPolyline;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgMesh : public TdwgPolyline {
public:
  using TdwgPolyline::TdwgPolyline;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- vertices

struct TdwgVertexData {
  uint8_t Flags = 0;
  TFPoint Point{0, 0, 0};
  double StartWidth = 0.0;
  double EndWidth = 0.0;
  double Bulge = 0.0;
  // R2010 on.
  uint32_t Id = 0;
  double Tangent = 0.0;
  // Polyface face records: the four vertex indices.
  int16_t Face[4] = {0, 0, 0, 0};
};

template <class F>
void VertexFields(F& f, TdwgVertexData& D) {
  f.RC(D.Flags);
  f.BD3(D.Point);
}

// A negative start width stands for equal start and end widths of its
// absolute value, and no end width is stored.
template <class F>
void Vertex2DFields(F& f, TdwgVertexData& D) {
  VertexFields(f, D);
  double Start = D.StartWidth;
  if constexpr (!F::Reading) {
    if (D.StartWidth > 0.0 && D.StartWidth == D.EndWidth) Start = -D.StartWidth;
  }
  f.BD(Start);
  if (Start < 0.0) {
    D.StartWidth = D.EndWidth = -Start;
  } else {
    D.StartWidth = Start;
    f.BD(D.EndWidth);
  }
  f.BD(D.Bulge);
  if (f.Version() >= acR2010) f.BL(D.Id);
  f.BD(D.Tangent);
}

template <class F>
void VertexFaceFields(F& f, TdwgVertexData& D) {
  for (int16_t& I : D.Face) f.BS(I);
}

// 3-D, mesh and polyface vertices: flags and position.
class TdwgVertex : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

class TdwgVertex2D : public TdwgVertex {
public:
  using TdwgVertex::TdwgVertex;
  void ReadEntityData(TdwgCursor& C) override;
};

// A polyface face record: flags 128 and four vertex indices.
class TdwgVertexFace : public TdwgVertex {
public:
  using TdwgVertex::TdwgVertex;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- lightweight polyline

// Flag bits of the lightweight polyline record.
inline constexpr int16_t dwgLWExtrusion = 0x1;
inline constexpr int16_t dwgLWThickness = 0x2;
inline constexpr int16_t dwgLWConstWidth = 0x4;
inline constexpr int16_t dwgLWElevation = 0x8;
inline constexpr int16_t dwgLWBulges = 0x10;
inline constexpr int16_t dwgLWWidths = 0x20;
inline constexpr int16_t dwgLWPlineGen = 0x100;
inline constexpr int16_t dwgLWClosed = 0x200;
inline constexpr int16_t dwgLWVertexIds = 0x400;

struct TdwgLWPlineData {
  int16_t Flags = 0;
  double ConstWidth = 0.0;
  double Elevation = 0.0;
  double Thickness = 0.0;
  TFPoint Extrusion{0, 0, 1};
  std::vector<TF2DPoint> Points;
  std::vector<double> Bulges;
  // R2010 on, with dwgLWVertexIds.
  std::vector<uint32_t> Ids;
  // Start and end width of each vertex.
  std::vector<TF2DPoint> Widths;
};

// From R2010 the vertex-identifier count stands between the bulge count
// and the width count, and the identifiers between the bulges and the
// widths.  Every count is checked against the bits left before its list is
// sized.
template <class F>
void LWPlineFields(F& f, TdwgLWPlineData& D) {
  const TqdDWGVersion V = f.Version();
  f.BS(D.Flags);
  if ((D.Flags & dwgLWConstWidth) != 0) f.BD(D.ConstWidth);
  if ((D.Flags & dwgLWElevation) != 0) f.BD(D.Elevation);
  if ((D.Flags & dwgLWThickness) != 0) f.BD(D.Thickness);
  if ((D.Flags & dwgLWExtrusion) != 0) f.BD3(D.Extrusion);
  const bool HasIds = V >= acR2010 && (D.Flags & dwgLWVertexIds) != 0;
  uint32_t NPoints = uint32_t(D.Points.size());
  uint32_t NBulges = (D.Flags & dwgLWBulges) != 0 ? uint32_t(D.Bulges.size()) : 0;
  uint32_t NIds = HasIds ? uint32_t(D.Ids.size()) : 0;
  uint32_t NWidths = (D.Flags & dwgLWWidths) != 0 ? uint32_t(D.Widths.size()) : 0;
  f.BL(NPoints);
  if ((D.Flags & dwgLWBulges) != 0) f.BL(NBulges);
  if (HasIds) f.BL(NIds);
  if ((D.Flags & dwgLWWidths) != 0) f.BL(NWidths);
  // The first point takes two RD, a later one at least two DD (R2000 on).
  ListRoom(f, NPoints, V >= acR2000 ? 4 : 2 * dwgMinBitsRD);
  ListRoom(f, NBulges, dwgMinBitsBD);
  ListRoom(f, NIds, 2);
  ListRoom(f, NWidths, 2 * dwgMinBitsBD);
  if constexpr (F::Reading) {
    D.Points.resize(NPoints);
    D.Bulges.resize(NBulges);
    D.Ids.resize(NIds);
    D.Widths.resize(NWidths);
  }
  for (uint32_t I = 0; I < NPoints; ++I) {
    TF2DPoint& P = D.Points[I];
    if (I == 0 || V < acR2000) {
      f.RD(P.X);
      f.RD(P.Y);
    } else {
      f.DD(P.X, D.Points[I - 1].X);
      f.DD(P.Y, D.Points[I - 1].Y);
    }
  }
  for (double& B : D.Bulges) f.BD(B);
  for (uint32_t& Id : D.Ids) f.BL(Id);
  for (TF2DPoint& W : D.Widths) {
    f.BD(W.X);
    f.BD(W.Y);
  }
}

class TdwgLWPline : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- multiline

struct TdwgMLineVertexData {
  TFPoint Position{0, 0, 0};
  TFPoint Direction{0, 0, 0};
  TFPoint Miter{0, 0, 0};
};

struct TdwgMLineData {
  double Scale = 1.0;
  uint8_t Justification = 0;
  TFPoint BasePoint{0, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  int16_t Flags = 0;
  uint8_t LineCount = 0;
  std::vector<TdwgMLineVertexData> Vertices;
  // For every vertex and, within it, every line of the style, in stored
  // order: the number of segment parameters and of area-fill parameters;
  // the parameters themselves one after the other in Params and
  // FillParams.
  std::vector<uint16_t> ParamCounts;
  std::vector<uint16_t> FillCounts;
  std::vector<double> Params;
  std::vector<double> FillParams;
};

template <class F>
void MLineFields(F& f, TdwgMLineData& D) {
  f.BD(D.Scale);
  f.RC(D.Justification);
  f.BD3(D.BasePoint);
  f.BD3(D.Extrusion);
  f.BS(D.Flags);
  f.RC(D.LineCount);
  uint16_t NVertices = uint16_t(D.Vertices.size());
  f.BS(NVertices);
  // A vertex takes nine BD and two BS per line at least.
  ListRoom(f, NVertices, 9 * dwgMinBitsBD + uint64_t(D.LineCount) * 4);
  if constexpr (F::Reading) {
    D.Vertices.resize(NVertices);
    D.ParamCounts.assign(std::size_t(NVertices) * D.LineCount, 0);
    D.FillCounts.assign(std::size_t(NVertices) * D.LineCount, 0);
  }
  std::size_t Line = 0, Param = 0, Fill = 0;
  // One parameter list: its count, then the values.
  const auto List = [&f](uint16_t& Count, std::vector<double>& Values, std::size_t& At) {
    f.BS(Count);
    ListRoom(f, Count, dwgMinBitsBD);
    if constexpr (F::Reading) Values.resize(At + Count);
    for (uint16_t I = 0; I < Count; ++I) f.BD(Values[At++]);
  };
  for (TdwgMLineVertexData& Vx : D.Vertices) {
    f.BD3(Vx.Position);
    f.BD3(Vx.Direction);
    f.BD3(Vx.Miter);
    for (uint8_t L = 0; L < D.LineCount; ++L, ++Line) {
      List(D.ParamCounts[Line], D.Params, Param);
      List(D.FillCounts[Line], D.FillParams, Fill);
    }
  }
}

template <class F>
void MLineHandleFields(F& f, uint64_t& StyleHandle) {
  f.H(StyleHandle);
}

class TdwgMLine : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  // The common data and the record, then the style handle.
  void ReadData(TdwgCursor& C) override;
  // The style, then the common link.
  void Link() override;
  void ReadEntityData(TdwgCursor& C) override;

  uint64_t StyleHandle = 0;
};

}  // namespace qd
