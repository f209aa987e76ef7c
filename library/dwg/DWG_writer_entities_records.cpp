// The entity writer's records of fills, raster images, wipeouts, OLE
// frames, viewports, multilines, leaders and tolerances (see
// DWG_writer_entities.h): values for the reader's declarations.

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "document/DXFConv.h"
#include "document/DXFConv_boundary.h"
#include "document/DXFConv_hatchlines.h"
#include "dwg/DWG_undefined.h"
#include "dwg/DWG_writer.h"
#include "dwg/DWG_writer_entities.h"
#include "export/CADtoDXF.h"

namespace qd {

namespace {

// Angles read from the entities are multiplied by this before they go into a record: pattern
// angles, arc and ellipse parameters and the viewport twist.
constexpr double DegToRad = 3.14159265358979323846 / 180.0;

// The writing visitor of an OLE frame: the header bytes the declaration
// passes over come from the frame's 128-byte header.
class TdwgOleEncoder : public TdwgFieldEncoder {
public:
  // The header is held by reference, so the array must outlive the encoder; WriteOleFrame keeps
  // both on its own stack for the length of one record.
  TdwgOleEncoder(TqdDWGBits& Bits, int32_t CodePage, const std::array<uint8_t, 128>& AHeader)
      : TdwgFieldEncoder(Bits, CodePage), Header(AHeader) {}
  // Each skipped byte is copied from the header at the running position At, so bytes the
  // declaration passes over keep the header's own content; positions past 127 give zero. For
  // example, At 126 and N 4 write Header[126], Header[127], 0, 0.
  void SkipBytes(uint64_t N) {
    for (uint64_t I = 0; I < N; ++I, ++At) Cursor().WriteRC(At < Header.size() ? Header[At] : 0);
  }
  // A point of three doubles fills 24 header bytes, so At steps past them and a later skip resumes
  // after the point, in the same layout HeaderPoint reads.
  void RD3(const TFPoint& V) {
    TdwgFieldEncoder::RD3(V);
    At += 24;
  }
  // Only a one-byte RC moves the header position; for a uint8_t argument this non-template
  // overload wins over the template below.
  void RC(const uint8_t& V) {
    TdwgFieldEncoder::RC(V);
    ++At;
  }
  // RC of any other argument type is encoded the same way but leaves At unchanged.
  template <class T>
  void RC(const T& V) {
    TdwgFieldEncoder::RC(V);
  }

private:
  const std::array<uint8_t, 128>& Header;
  std::size_t At = 0;
};

// Three doubles are copied from 24 bytes starting at At; memcpy reads them whatever the alignment.
// At + 24 must stay within 128: WriteOleFrame's last corner starts at 74 and ends at 98.
TFPoint HeaderPoint(const std::array<uint8_t, 128>& H, std::size_t At) {
  double V[3];
  std::memcpy(V, H.data() + At, sizeof V);
  return TFPoint{V[0], V[1], V[2]};
}

}  // namespace

// ---------------------------------------------------------------- hatches

void TdwgEntityWriter::FillHatch(TqdDXFEntity* E, TdwgHatchData& D, bool MPolygon) {
  // Every hatch-like entity is read as a poly-polygon; only one that is also a curve polygon has
  // boundary lists, elevation and pattern, and any other takes the point-list branch below.
  auto* Poly = static_cast<TqdCADPolyPolygon*>(E);
  auto* Curve = dynamic_cast<TqdCADCurvePolygon*>(E);
  // HatchData is reused between records, so the previous hatch's paths, vertices and edges are
  // cleared before anything is appended.
  D = TdwgHatchData{};
  D.MPolygon = MPolygon;
  D.MPolygonVersion = 1;
  D.PatternName = Poly->GetPatternName();
  D.SolidFill = Poly->IsSolidFill();
  if (Curve != nullptr) {
    D.Elevation = Curve->GetElevation().Z;
    D.Extrusion = Curve->GetExtrusion();
    for (int32_t I = 0; I < Curve->GetBoundaryListCount(); ++I) {
      const Tqd2DBoundaryList* Path = Curve->GetBoundaryList(I);
      if (Path != nullptr) AddHatchPath(D, *Path);
    }
    const auto* Hatch = dynamic_cast<const TqdCADHatch*>(E);
    // Pattern lines are filled only for a non-solid fill of an actual hatch. Each line's dashes go
    // one after another into D.Dashes, and DashCount tells how many of them belong to that line,
    // in order.
    if (!D.SolidFill && Hatch != nullptr) {
      D.PatternAngle = Hatch->GetPatternAngle() * DegToRad;
      D.PatternScale = Hatch->GetPatternScale();
      for (const auto& L : Hatch->GetPatternLines()) {
        TdwgPatternLineData P;
        P.Angle = L->Angle * DegToRad;
        P.BasePoint = L->BasePoint;
        P.Offset = L->Offset;
        const int32_t Dashes = L->HasDashes != 0 ? GetHatchDashCount(*L) : 0;
        P.DashCount = uint16_t(Dashes);
        for (int32_t K = 0; K < Dashes; ++K) D.Dashes.push_back(L->Dashes->GetItem(K));
        D.PatternLines.push_back(P);
      }
    }
    // Fill colour and offset are read only for an MPolygon record.
    if (MPolygon) {
      Curve->GetFillColor(D.FillColor);
      Curve->GetOffset(D.Offset);
    }
  } else {
    // Plain point lists: closed polyline paths without bulges; a repeated
    // first point is left to the closing edge.
    for (const auto& B : Poly->GetBoundaries()) {
      if (B == nullptr) continue;
      int32_t N = B->GetCount();
      // A repeated first point is dropped: five points with the fifth equal to the first give N 4,
      // and the closed path draws the fourth edge. N > 1 keeps a one-point list whole.
      if (N > 1 && B->GetPoint(0).X == B->GetPoint(N - 1).X && B->GetPoint(0).Y == B->GetPoint(N - 1).Y) --N;
      TdwgHatchPath P;
      P.Flags = dwgPathPolyline;
      P.Closed = true;
      P.VertexCount = uint32_t(N);
      for (int32_t I = 0; I < N; ++I) {
        const TF2DPoint Pt = B->GetPoint(I);
        D.Vertices.push_back(TF2DPoint{Pt.X, Pt.Y});
        D.Bulges.push_back(0.0);
      }
      D.Paths.push_back(P);
    }
  }
  // A pattern fill that ends up with no pattern lines, such as a plain point-list entity or a
  // hatch without lines, is written as solid.
  if (!D.SolidFill && D.PatternLines.empty()) D.SolidFill = true;
  D.PixelSize = 1e-6;
}

// A path becomes one polyline path when its first curve is a polyline and either the record is an
// MPolygon or the path's flags ask for a polyline; any other path becomes a list of edges.
// Vertices and bulges are appended flat to D and VertexCount tells how many belong to this path.
void TdwgEntityWriter::AddHatchPath(TdwgHatchData& D, const Tqd2DBoundaryList& Path) {
  TdwgHatchPath P;
  const Tqd2DCurve* First = Path.GetCount() > 0 ? Path.GetCurve(0) : nullptr;
  const auto* Poly = dynamic_cast<const Tqd2DPolyline*>(First);
  if ((D.MPolygon || (Path.GetFlags() & Tqd2DBoundaryList::FlagPolyline) != 0) && Poly != nullptr) {
    P.Flags = Path.GetFlags() | dwgPathPolyline;
    P.HasBulges = Poly->GetBulgeCount() > 0;
    // MPolygon paths are always closed, whatever the polyline says.
    P.Closed = D.MPolygon || Poly->GetClosed();
    P.VertexCount = uint32_t(Poly->GetVertexCount());
    for (int32_t I = 0; I < Poly->GetVertexCount(); ++I) {
      TF2DPoint V;
      Poly->GetVertex(I, V);
      D.Vertices.push_back(V);
      // Without bulges a zero is still pushed, so Bulges keeps one entry per vertex.
      D.Bulges.push_back(P.HasBulges ? Poly->GetBulge(I) : 0.0);
    }
    D.Paths.push_back(P);
    return;
  }
  // An edge path clears the polyline bit; EdgeCount grows by one for each edge appended, through
  // Line or directly.
  P.Flags = Path.GetFlags() & ~uint32_t(dwgPathPolyline);
  // The lambda holds P by reference so it counts into this path; it is also handed to
  // ForEachSegment for polyline curves.
  const auto Line = [&](const TF2DPoint& A, const TF2DPoint& B) {
    TdwgHatchEdge Ed;
    Ed.Type = 1;
    Ed.P1 = A;
    Ed.P2 = B;
    D.Edges.push_back(Ed);
    ++P.EdgeCount;
  };
  for (const Tqd2DCurve* C : Path.GetCurves()) {
    if (C == nullptr) continue;
    switch (C->GetEdgeType()) {
      case Tqd2DCurve::EdgeLine: {
        const auto* L = static_cast<const Tqd2DLine*>(C);
        Line(L->StartPoint, L->EndPoint);
        break;
      }
      // Arcs and ellipses share the Tqd2DArc fields; the dynamic_cast tells them apart, giving
      // type 3 with the major point in P2 for an ellipse and type 2 for an arc.
      case Tqd2DCurve::EdgeArc:
      case Tqd2DCurve::EdgeEllipse: {
        const auto* A = static_cast<const Tqd2DArc*>(C);
        const auto* El = dynamic_cast<const Tqd2DEllipse*>(C);
        TdwgHatchEdge Ed;
        Ed.Type = El != nullptr ? 3 : 2;
        Ed.P1 = A->Center;
        if (El != nullptr) Ed.P2 = El->MajorPoint;
        Ed.Radius = A->Radius;
        Ed.StartAngle = A->StartParam * DegToRad;
        Ed.EndAngle = A->EndParam * DegToRad;
        Ed.CounterClockwise = A->GetCounterClockwise();
        D.Edges.push_back(Ed);
        ++P.EdgeCount;
        break;
      }
      case Tqd2DCurve::EdgeSpline: {
        const auto* S = static_cast<const Tqd2DSpline*>(C);
        TdwgHatchEdge Ed;
        Ed.Type = 4;
        Ed.Degree = S->GetDegree();
        // A spline counts as rational only when it has one weight per control point; otherwise
        // each weight is written as 1.0, so Weights always stays parallel to Controls.
        Ed.Rational = S->GetRational() && S->GetWeightCount() == S->GetControlPointCount();
        Ed.Periodic = S->GetPeriodic();
        Ed.KnotCount = uint32_t(S->GetKnotCount());
        Ed.ControlCount = uint32_t(S->GetControlPointCount());
        for (int32_t K = 0; K < S->GetKnotCount(); ++K) D.Knots.push_back(S->GetKnot(K));
        for (int32_t K = 0; K < S->GetControlPointCount(); ++K) {
          TF2DPoint Pt;
          S->GetControlPoint(K, Pt);
          D.Controls.push_back(Pt);
          D.Weights.push_back(Ed.Rational ? S->GetWeight(K) : 1.0);
        }
        D.Edges.push_back(Ed);
        ++P.EdgeCount;
        break;
      }
      // Each segment of a polyline curve, given as its two ends, becomes a line edge in this path.
      case Tqd2DCurve::EdgePolyline: {
        const auto* L = static_cast<const Tqd2DPolyline*>(C);
        L->ForEachSegment(Line);
        break;
      }
      default: {
        // An edge of an unknown kind keeps its place as a line between its
        // ends.
        TF2DPoint A, B;
        C->GetStartPoint(A);
        C->GetEndPoint(B);
        Line(A, B);
        break;
      }
    }
  }
  D.Paths.push_back(P);
}

void TdwgEntityWriter::WriteHatch(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t Type) {
  TdwgHatchData& D = HatchData;
  // The record type alone decides whether the MPolygon fields are filled.
  FillHatch(E, D, Type == dwgWriteMPolygon);
  WriteRecord(Type, H, E, L, Parent, [&](TdwgFieldEncoder& f) { HatchFields(f, D); }, NoHandles);
}

// ---------------------------------------------------------------- images, wipeouts, OLE frames

void TdwgEntityWriter::WriteImage(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t Type) {
  // Images and wipeouts are both read as a wipeout; Type decides which record they become.
  const auto* Wp = static_cast<const TqdCADWipeout*>(E);
  TdwgWipeOutData D;
  D.ClassVersion = 0;
  D.Point = Wp->GetPoint();
  D.UVector = Wp->GetUVector();
  D.VVector = Wp->GetVVector();
  D.ImageSize = Wp->GetImageSize();
  D.ImageSize.Z = 0.0;
  D.DisplayFlags = int16_t(Wp->GetFlags());
  D.Clipping = Wp->GetClippingState() != 0;
  D.ClipType = Wp->GetClipBoundaryType();
  // A rectangle keeps exactly two corners: with one clip point the result is that point and (0,
  // 0). A polygon keeps all points plus a copy of the first when NeedsClosingPoint says so; any
  // other clip type is written as 0 with no points.
  if (D.ClipType == dwgClipRectangle) {
    // Two corners; a missing one is the origin.
    D.ClipPoints.assign(2, TF2DPoint{0, 0});
    for (int32_t I = 0; I < 2 && I < Wp->GetClipPointCount(); ++I) D.ClipPoints[std::size_t(I)] = Wp->GetClipPoints()[std::size_t(I)];
  } else if (D.ClipType == dwgClipPolygon) {
    D.ClipPoints = Wp->GetClipPoints();
    if (TqdCADtoDXF::NeedsClosingPoint(Wp)) D.ClipPoints.push_back(D.ClipPoints.front());
  } else {
    D.ClipType = 0;
  }
  WriteRecord(
      Type, H, E, L, Parent, [&](TdwgFieldEncoder& f) { WipeOutFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        // Only an image record names its definition; a wipeout, or an image without one, writes
        // handle 0.
        uint64_t Def = 0;
        if (Type == dwgWriteImage)
          if (const TqdDXFImageDef* ImageDef = TqdCADtoDXF::GetImageDefOf(E)) Def = W.ImageDefHandleOf(ImageDef);
        ImageHandleFields(f, Def);
        f.H(uint64_t(0), uint8_t(3));  // the definition's reactor
      });
}

void TdwgEntityWriter::WriteOleFrame(const TqdDXFOle2Frame& Frame, const TLink& L, uint64_t H, TqdDXFEntity* Props,
                                     const TqdDXFEntity* Parent) {
  // Zero-filled, so any byte FillOleHeader leaves untouched is written as zero.
  std::array<uint8_t, 128> Header{};
  // The frame's handle is unique in the save and the same in every save.
  TqdCADDirectExport::FillOleHeader(Frame, uint32_t(H), &Header);
  TdwgOLE2FrameData D;
  D.Flags = Frame.GetOleType();
  D.Mode = 0;
  D.Length = uint32_t(Frame.GetOleData().size() + dwgOleHeaderSize);
  // The four corners are read from header offsets 2, 26, 50 and 74.
  for (int I = 0; I < 4; ++I) D.Corners[I] = HeaderPoint(Header, 2 + 24 * std::size_t(I));
  D.DrawAspect = Header[120];
  D.Trailer = 1;
  D.Data = Frame.GetOleData();
  // The record is started directly rather than through WriteRecord, because its fields need the
  // OLE encoder over the same bit cursor that Begin returns, after the common entity data.
  TqdDWGBits& B = Begin(74, H, Props, L.Mode).Cursor();
  // One enlargement for the whole data.
  B.Reserve(B.ByteSize() + D.Length + 64);
  TdwgOleEncoder f(B, W.CodePage, Header);
  OLE2FrameFields(f, D);
  EndCommon(L, LayerOf(Props, Parent));
  Finish(H);
}

uint64_t TdwgEntityWriter::WritePicture(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent) {
  // A picture without definition becomes OLE frames, one per tile; the
  // first takes the image's handle, each names a handle drawn for the
  // next.  After the last tile the drawn handle is given to an invisible
  // point that links on to the image's neighbour, since the conversion
  // tells no tile that it is the last.
  auto* Image = static_cast<TqdDXFImageEnt*>(E);
  // Own is the handle of the tile about to be written and Prev that of the one before. Two tiles
  // with H 100 and drawn handles 101, 102: frame 100 links L.Prev to 101, frame 101 links 100 to
  // 102, and the point 102 links 101 to L.Next; 102 is returned.
  uint64_t Own = H, Prev = L.Prev;
  int32_t Count = 0;
  W.ConvertPictureToOle(
      Image, nullptr, false,
      [&](void*, TqdDXFOle2Frame& Frame, TObject*) -> int32_t {
        const uint64_t Next = W.NextHandle();
        WriteOleFrame(Frame, TLink{L.Owner, L.Mode, Prev, Next}, Own, E, Parent);
        Prev = Own;
        Own = Next;
        ++Count;
        return 1;
      },
      nullptr);
  // With no tiles at all the invisible point takes H itself and the image's own links.
  WritePlaceholder(E, TLink{L.Owner, L.Mode, Prev, L.Next}, Own, Parent);
  (void)Count;
  return Own;
}

uint64_t TdwgEntityWriter::WriteFill(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent) {
  // The fill drawn into a picture-only image over its box (the DXF writer
  // writes the same image), on the fill's layer and in its colour; the
  // image is the save's own.  A fill that gives no picture keeps its place
  // in the links as an invisible point.
  auto* Fill = static_cast<TqdCADFill*>(E);
  // The image is owned here and freed on return, after WritePicture has written every tile from
  // it.
  std::unique_ptr<TqdDXFImageEnt> Image = Fill->MakeImageEnt(W.GetConverter());
  if (!Image) {
    WritePlaceholder(E, L, H, Parent);
    return H;
  }
  Image->SetLayer(Fill->GetLayer());
  Image->SetColorCAD(Fill->GetColorCAD());
  // The fill stands in as parent when there is none, so a missing layer falls back to the fill's.
  return WritePicture(Image.get(), L, H, Parent != nullptr ? Parent : E);
}

// ---------------------------------------------------------------- viewports

void TdwgEntityWriter::WriteViewport(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  auto* V = static_cast<TqdDXFViewport*>(E);
  TdwgViewportData D;
  D.Center = V->GetCenter();
  D.Width = V->GetWidth();
  D.Height = V->GetHeight();
  D.ViewTarget = V->GetViewTarget();
  D.ViewDirection = V->GetViewDirection();
  D.Twist = V->GetTwistAngle() * DegToRad;
  D.ViewHeight = V->GetViewHeight();
  D.LensLength = 50.0;
  D.FrontClip = V->GetFrontClip();
  D.BackClip = V->GetBackClip();
  D.ViewCenter = V->GetViewCenter();
  D.SnapSpacing = TFPoint{0.5, 0.5, 0};
  D.CircleZoom = 100;
  D.StatusFlags = uint32_t(V->GetStatusFlags());
  D.UcsPerViewport = true;
  // New work lands in the plane: the origin of the viewport's system.
  D.UcsOrigin = TFPoint{0, 0, 0};
  WriteRecord(
      34, H, E, L, Parent, [&](TdwgFieldEncoder& f) { ViewportFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        std::vector<uint64_t> Frozen;
        const TqdDXFEntity* ClipEntity = V->GetClipEntity(W.GetConverter());
        // Without a clip entity the clip handle is 0.
        uint64_t Clip = ClipEntity != nullptr ? W.HandleOrFresh(ClipEntity) : 0;
        uint64_t Header = 0;
        const TqdDWGCreatedElements& Created = W.GetCreatedElements();
        // The header handle is the first created element of the viewport-header code owned by this
        // viewport's handle, and 0 when none matches; it is written in the handle fields and once
        // more after them.
        for (int32_t I = 0; I < Created.GetCount() && Header == 0; ++I)
          if (Created[I].Code == dwgCodeVPEntHdr && Created[I].Owner == H) Header = Created[I].Handle;
        ViewportHandleFields(f, 0, Frozen, Clip, Header);
        f.H(Header);
        f.H(uint64_t(0));  // named UCS
        f.H(uint64_t(0));  // base UCS
      });
}

// ---------------------------------------------------------------- multilines, leaders, tolerances

void TdwgEntityWriter::WriteMLine(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* M = static_cast<const TqdCADMLine*>(E);
  TdwgMLineData D;
  D.Scale = M->GetScale();
  D.Justification = M->GetJustification();
  D.BasePoint = M->GetStartPoint();
  D.Extrusion = M->GetExtrusion();
  D.Flags = M->GetFlags();
  // The line count comes from the first vertex, and each vertex writes exactly that many parameter
  // groups: with LineCount 2, a vertex of one element gives ParamCounts n0, 0. Null vertices are
  // skipped.
  const TqdMVertex* First = M->GetCount() > 0 ? M->GetVertex(0) : nullptr;
  D.LineCount = uint8_t(First != nullptr ? First->GetElementCount() : 0);
  for (int32_t I = 0; I < M->GetCount(); ++I) {
    const TqdMVertex* Vx = M->GetVertex(I);
    if (Vx == nullptr) continue;
    D.Vertices.push_back(TdwgMLineVertexData{Vx->GetPosition(), Vx->GetDirection(), Vx->GetMiter()});
    for (int32_t K = 0; K < D.LineCount; ++K) {
      const int32_t N = K < Vx->GetElementCount() ? Vx->GetParamCount(K) : 0;
      D.ParamCounts.push_back(uint16_t(N));
      // Every element is written with no fill parameters.
      D.FillCounts.push_back(0);
      for (int32_t P = 0; P < N; ++P) D.Params.push_back(Vx->GetParam(K, P));
    }
  }
  WriteRecord(
      47, H, E, L, Parent, [&](TdwgFieldEncoder& f) { MLineFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        uint64_t Style = M->GetStyle() != nullptr ? W.HandleOrFresh(M->GetStyle()) : 0;
        MLineHandleFields(f, Style);
      });
}

void TdwgEntityWriter::WriteLeader(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  auto* Ld = static_cast<TqdDXFLeader*>(E);
  TdwgLeaderData D;
  D.AnnotationType = 3;
  D.PathType = int16_t(Ld->GetSplinePath() != 0 ? 1 : 0);
  // The record points into the leader's own control points instead of copying them; the leader
  // outlives this call, which covers the record's writing.
  D.Vertices = &Ld->GetControlPoints();
  D.Count = uint32_t(D.Vertices->GetCount());
  // The origin is the first control point, or zero for a leader without points.
  D.Origin = D.Count > 0 ? D.Vertices->GetPoint(0) : TFPoint{0, 0, 0};
  D.Extrusion = Ld->GetExtrusion();
  D.HookLineFlag = false;
  D.ArrowHeadOn = Ld->GetArrowHeadFlag() != 0;
  D.ByBlockColor = 8;
  WriteRecord(
      45, H, E, L, Parent, [&](TdwgFieldEncoder& f) { LeaderFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        // No annotation is linked: its handle is written as 0.
        uint64_t Annotation = 0;
        uint64_t Style = StyleHandleOf(Ld->GetDimStyle(), true);
        LeaderHandleFields(f, Annotation, Style);
      });
}

void TdwgEntityWriter::WriteTolerance(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent,
                                  uint16_t /*Type*/) {
  const auto* T = static_cast<const TqdDXFTolerance*>(E);
  TdwgToleranceData D;
  D.Point = T->GetPoint();
  // A tolerance without a direction is written along the x axis.
  D.Direction = T->HasDirection() ? T->GetDirection() : TFPoint{1, 0, 0};
  D.Extrusion = T->GetExtrusion();
  D.Text = T->GetText();
  WriteRecord(
      46, H, E, L, Parent, [&](TdwgFieldEncoder& f) { ToleranceFields(f, D); },
      [&](TdwgFieldEncoder& f) {
        uint64_t Style = StyleHandleOf(T->GetDimStyle(), true);
        f.H(Style);
      });
}

}  // namespace qd
