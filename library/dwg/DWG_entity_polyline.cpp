// The polyline family's readers (see DWG_entity_polyline.h).

#include "document/DXFConv_mline.h"
#include "document/DXFConv_polyline.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"

namespace qd {

// ---------------------------------------------------------------- classic polylines

void TdwgPolyline::ReadData(TdwgCursor& C) {
  // The record comes before the handles, so the R2004 owned count is known when OwnedRange reads
  // the vertex handles.
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  PolylineHandleFields(f);
}

void TdwgPolyline::ReadEntityData(TdwgCursor& C) {
  const TdwgPolylineData D = ReadRecord(C, Polyline2DFields<TdwgFieldReader>);
  // This must be stored before the handle part is read, because it sizes the vertex handle range.
  SetOwnedCount(D);
  if (auto* P = ItemAs<TqdDXFPolyline>()) {
    // Bit 0 of the flags word marks a closed polyline.
    P->SetClosed((D.Flags & 1) != 0);
    P->SetStartWidth(D.StartWidth);
    P->SetEndWidth(D.EndWidth);
    P->SetThickness(D.Thickness);
    P->SetElevation(D.Elevation);
    P->SetExtrusion(D.Extrusion);
  }
}

void TdwgPolyline3D::ReadEntityData(TdwgCursor& C) {
  // The 3-D record stores its flags as an RC; Polyline3DFields widens them into the same int16
  // Flags field.
  const TdwgPolylineData D = ReadRecord(C, Polyline3DFields<TdwgFieldReader>);
  SetOwnedCount(D);
  if (auto* P = ItemAs<TqdDXFPolyline>()) {
    P->SetIs3D(true);
    P->SetClosed((D.Flags & 1) != 0);
  }
}

void TdwgPFace::ReadEntityData(TdwgCursor& C) {
  const TdwgPolylineData D = ReadRecord(C, PolyfaceFields<TdwgFieldReader>);
  SetOwnedCount(D);
  if (auto* P = ItemAs<TqdDXFPolyline>()) {
    // The flags are replaced by the polyface flag instead of being read. For this kind, M and N
    // carry the vertex and face counts.
    P->SetFlags(TqdCADBasePolyline::FlagPolyFaceMesh);
    P->SetM(D.M);
    P->SetN(D.N);
  }
}

void TdwgMesh::ReadEntityData(TdwgCursor& C) {
  const TdwgPolylineData D = ReadRecord(C, MeshFields<TdwgFieldReader>);
  SetOwnedCount(D);
  if (auto* P = ItemAs<TqdDXFPolyline>()) {
    P->SetFlags(D.Flags);
    P->SetClosed((D.Flags & 1) != 0);
    // A surface density replaces the vertex count it belongs to.
    P->SetM(D.MDensity != 0 ? D.MDensity : D.M);
    // For example, N 4 with NDensity 6 gives N 6, while NDensity 0 keeps N 4.
    P->SetN(D.NDensity != 0 ? D.NDensity : D.N);
  }
}

// ---------------------------------------------------------------- vertices

void TdwgVertex::ReadEntityData(TdwgCursor& C) {
  const TdwgVertexData D = ReadRecord(C, VertexFields<TdwgFieldReader>);
  if (auto* Vx = ItemAs<TqdDXFVertex>()) {
    Vx->SetFlags(D.Flags);
    // A 3-D, mesh or polyface vertex carries only flags and a position.
    Vx->SetPoint(D.Point);
  }
}

void TdwgVertex2D::ReadEntityData(TdwgCursor& C) {
  const TdwgVertexData D = ReadRecord(C, Vertex2DFields<TdwgFieldReader>);
  if (auto* Vx = ItemAs<TqdDXFVertex>()) {
    Vx->SetFlags(D.Flags);
    Vx->SetPoint(D.Point);
    // Vertex2DFields has already expanded a negative stored start width into equal start and end
    // widths, so both setters take plain values.
    Vx->SetStartWidth(D.StartWidth);
    Vx->SetEndWidth(D.EndWidth);
    Vx->SetBulge(D.Bulge);
  }
}

void TdwgVertexFace::ReadEntityData(TdwgCursor& C) {
  const TdwgVertexData D = ReadRecord(C, VertexFaceFields<TdwgFieldReader>);
  if (auto* Vx = ItemAs<TqdDXFVertex>()) {
    // Face records store no flags of their own, so the face-record flag is set here.
    Vx->SetFlags(TqdDXFVertex::FlagFaceRecord);
    Vx->SetFaceIndex1(D.Face[0]);
    Vx->SetFaceIndex2(D.Face[1]);
    Vx->SetFaceIndex3(D.Face[2]);
    Vx->SetFaceIndex4(D.Face[3]);
  }
}

// ---------------------------------------------------------------- lightweight polyline

void TdwgLWPline::ReadEntityData(TdwgCursor& C) {
  const TdwgLWPlineData D = ReadRecord(C, LWPlineFields<TdwgFieldReader>);
  auto* P = ItemAs<TqdDXFPolyline>();
  // Without a polyline item, the record is still consumed but nothing is kept.
  if (P == nullptr) return;
  P->SetClosed((D.Flags & dwgLWClosed) != 0);
  // The plinegen bit 0x100 drives the continuous line type setting.
  P->SetContinuousLineType((D.Flags & dwgLWPlineGen) != 0);
  P->SetConstantWidth(D.ConstWidth);
  P->SetElevation(D.Elevation);
  P->SetThickness(D.Thickness);
  P->SetExtrusion(D.Extrusion);
  // Each point becomes a vertex at Z 0, with the elevation held on the polyline. For example, 3
  // points and 2 bulges leave the third vertex with its default bulge.
  for (std::size_t I = 0; I < D.Points.size(); ++I) {
    TqdDXFVertex* Vx = P->AddVertex(TFPoint{D.Points[I].X, D.Points[I].Y, 0.0});
    // Bulges and widths beyond the points are read and dropped.
    if (I < D.Bulges.size()) Vx->SetBulge(D.Bulges[I]);
    if (I < D.Widths.size()) {
      Vx->SetStartWidth(D.Widths[I].X);
      Vx->SetEndWidth(D.Widths[I].Y);
    }
  }
}

// ---------------------------------------------------------------- multiline

void TdwgMLine::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  // Only the style handle follows the common handles.
  MLineHandleFields(f, StyleHandle);
}

void TdwgMLine::Link() {
  auto* M = ItemAs<TqdCADMLine>();
  // The style is resolved before the common link; a zero or unresolved handle leaves the style
  // unset.
  if (M != nullptr && Reader != nullptr && StyleHandle != 0)
    if (auto* Style = Reader->ObjectByHandleAs<TqdMLineStyle>(this, StyleHandle)) M->SetStyle(Style);
  TdwgEntity::Link();
}

void TdwgMLine::ReadEntityData(TdwgCursor& C) {
  const TdwgMLineData D = ReadRecord(C, MLineFields<TdwgFieldReader>);
  auto* M = ItemAs<TqdCADMLine>();
  if (M == nullptr) return;
  M->SetScale(D.Scale);
  M->SetJustification(D.Justification);
  M->SetStartPoint(D.BasePoint);
  M->SetExtrusion(D.Extrusion);
  // The BS flags are narrowed to 8 bits for the item.
  M->SetFlags(uint8_t(D.Flags));
  // Line and Param are running indices into the flat ParamCounts and Params lists, advanced across
  // all vertices in stored order.
  std::size_t Line = 0, Param = 0;
  for (const TdwgMLineVertexData& Vx : D.Vertices) {
    auto V = std::make_unique<TqdMVertex>();
    V->SetPosition(Vx.Position);
    V->SetDirection(Vx.Direction);
    V->SetMiter(Vx.Miter);
    // Each style line becomes one element holding that line's segment parameters. The fill
    // parameters are not carried over.
    for (uint8_t L = 0; L < D.LineCount; ++L, ++Line) {
      V->NewElement();
      for (uint16_t I = 0; I < D.ParamCounts[Line]; ++I) V->AddParam(float(D.Params[Param++]));
    }
    V->PadLastElement();
    // Ownership of the new vertex moves into the multiline.
    static_cast<TqdDXFEntity*>(M)->AddEntity(std::move(V));
  }
}

}  // namespace qd
