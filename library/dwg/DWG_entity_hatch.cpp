// The hatch and MPolygon readers (see DWG_entity_hatch.h).

#include <cmath>
#include <memory>

#include "document/DXFConv_boundary.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_hatchlines.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"

namespace qd {

namespace {

// Every stored angle passed on below is in radians and goes through this factor, so a start angle
// of pi/2 becomes 90.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

// The edges of one path onto List; Edge, Knot and Control advance over the
// record's flat lists.
void AddEdges(Tqd2DBoundaryList& List, const TdwgHatchData& D, const TdwgHatchPath& P, TdwgHatchCursor& At) {
  // The path takes its EdgeCount edges from D.Edges starting at At.Edge; the cursor is shared by
  // all paths, so each path resumes where the previous stopped, and paths must be applied in
  // record order.
  for (uint32_t I = 0; I < P.EdgeCount; ++I) {
    const TdwgHatchEdge& E = D.Edges[At.Edge++];
    switch (E.Type) {
      case 1: {
        auto L = std::make_unique<Tqd2DLine>();
        L->SetStartPoint(E.P1);
        L->SetEndPoint(E.P2);
        List.Add(std::move(L));
        break;
      }
      case 2:
      case 3: {
        std::unique_ptr<Tqd2DArc> A;
        // An ellipse is built behind the arc pointer so that the centre, radius and angle steps
        // below serve both kinds; for an ellipse Radius holds the minor-to-major axis ratio.
        if (E.Type == 3) {
          auto El = std::make_unique<Tqd2DEllipse>();
          El->MajorPoint = E.P2;
          // The angles are parameters.
          El->SetPolarAngles(false);
          A = std::move(El);
        } else {
          A = std::make_unique<Tqd2DArc>();
        }
        A->Center = E.P1;
        A->Radius = E.Radius;
        A->StartParam = E.StartAngle * RadToDeg;
        A->EndParam = E.EndAngle * RadToDeg;
        A->SetCounterClockwise(E.CounterClockwise);
        List.Add(std::move(A));
        break;
      }
      case 4: {
        auto S = std::make_unique<Tqd2DSpline>();
        S->SetDegree(uint8_t(E.Degree));
        S->SetRational(E.Rational);
        S->SetPeriodic(E.Periodic);
        // Knots come from the shared knot position; control points and weights share At.Control,
        // because reading appends one weight per control point.
        for (uint32_t K = 0; K < E.KnotCount; ++K) S->AddKnot(float(D.Knots[At.Knot++]));
        for (uint32_t K = 0; K < E.ControlCount; ++K, ++At.Control) {
          S->AddControlPoint(D.Controls[At.Control]);
          if (E.Rational) S->AddWeight(float(D.Weights[At.Control]));
        }
        List.Add(std::move(S));
        break;
      }
      // Other types add no edge, yet At.Edge has already moved past them.
      default:
        break;
    }
  }
}

// A polyline path's one edge onto List.
void AddPolylineEdge(Tqd2DBoundaryList& List, const TdwgHatchData& D, const TdwgHatchPath& P, TdwgHatchCursor& At) {
  auto Poly = std::make_unique<Tqd2DPolyline>();
  // Vertices and bulges share At.Vertex, because reading stores one bulge per vertex (0 without
  // stored bulges).
  for (uint32_t I = 0; I < P.VertexCount; ++I, ++At.Vertex) {
    Poly->AddVertex(D.Vertices[At.Vertex]);
    if (P.HasBulges) Poly->AddBulge(float(D.Bulges[At.Vertex]));
  }
  Poly->SetClosed(P.Closed);
  List.Add(std::move(Poly));
}

// The pattern families of D onto H, angle and scale as stored.
void ApplyPattern(TqdCADHatch& H, const TdwgHatchData& D) {
  // The old families are cleared first, so applying the pattern again does not add them twice.
  H.ClearPatternLines();
  H.SetPatternAngle(D.PatternAngle * RadToDeg);
  H.SetPatternScale(D.PatternScale);
  // The dash position runs across the lines: a line with 2 dashes and then one with 3 take
  // D.Dashes[0..1] and D.Dashes[2..4].
  std::size_t Dash = 0;
  for (const TdwgPatternLineData& L : D.PatternLines) {
    auto Line = std::make_unique<TqdHatchPatternLine>();
    Line->Angle = L.Angle * RadToDeg;
    Line->BasePoint = TFPoint{L.BasePoint.X, L.BasePoint.Y, 0.0};
    Line->Offset = TFPoint{L.Offset.X, L.Offset.Y, 0.0};
    Line->DashCount = L.DashCount;
    if (L.DashCount != 0) {
      Line->HasDashes = 1;
      Line->Dashes = std::make_unique<TqdDoubleList>();
      Line->Dashes->SetCapacity(L.DashCount);
      for (uint16_t I = 0; I < L.DashCount; ++I) Line->Dashes->Add(D.Dashes[Dash++]);
    }
    H.AddPatternLine(std::move(Line));
  }
}

}  // namespace

TqdCADCurvePolygon* TdwgHatch::ApplySolidFill(bool Solid) {
  auto* Hatch = ItemAs<TqdCADCurvePolygon>();
  // The item is returned as it is when the hatch is not solid, when there is no item, or when the
  // item is already of the plain region class itself.
  if (!Solid || Hatch == nullptr || Hatch->IsClass(TqdCADCurvePolygon::StaticClassInfo())) return Hatch;
  auto Region = std::make_unique<TqdCADCurvePolygon>();
  CopyEntityAndHandle(Region.get(), Hatch);
  // ReplaceItem must run before the delete, so that no holder keeps the freed hatch.
  TqdCADCurvePolygon* New = Region.release();
  // Every holder of the hatch (the map, pending lists, the document's
  // registered entities, the readers) takes the region before the hatch
  // goes; it is in no container yet.
  if (Reader != nullptr) Reader->ReplaceItem(Hatch, New);
  Item = New;
  delete Hatch;
  return New;
}

void TdwgHatch::ReadEntityData(TdwgCursor& C) { ReadHatch(C, false); }

void TdwgHatch::ReadHatch(TdwgCursor& C, bool MPolygon) {
  TdwgFieldReader f(C, *this);
  TdwgHatchData D;
  D.MPolygon = MPolygon;
  // The whole record is read before any check on the item, so the cursor ends past its fields even
  // when nothing is applied.
  HatchFields(f, D);
  auto* G = ItemAs<TqdCADCurvePolygon>();
  if (G == nullptr) return;
  if (GetVersion() >= acR2004) {
    G->SetGradientAngle(D.GradientAngle * RadToDeg);
    // A shift within 1e-6 of zero counts as centred.
    G->SetCentered(std::fabs(D.GradientShift) < 1e-6 ? 1 : 0);
    // Only the first two gradient colours are used.
    for (std::size_t I = 0; I < 2 && I < D.Colors.size(); ++I) G->SetGradientColorCAD(int32_t(I), D.Colors[I]);
    if (D.GradientFlag != 0) {
      G->SetGradientName(D.GradientName);
      // The link leaves the entity colour alone: the fill keeps its
      // gradient colours.
      MakeColorCAD(1, dwgColorUnset, Color);
    } else {
      G->SetGradientName("");
    }
  }
  G->SetPatternName(D.PatternName);
  G->SetElevation(TFPoint{0, 0, D.Elevation});
  G->SetExtrusion(D.Extrusion);
  // From here on only T is used: G may have been freed and replaced.
  TqdCADCurvePolygon* T = ApplySolidFill(D.SolidFill);
  if (T == nullptr) return;
  TdwgHatchCursor At;
  for (const TdwgHatchPath& P : D.Paths) {
    // The low byte of the path flags is the boundary kind; every MPolygon path has the flags 7.
    Tqd2DBoundaryList* List = T->AddBoundaryList(uint8_t(P.Flags & 0xFF));
    if (D.MPolygon || (P.Flags & dwgPathPolyline) != 0)
      AddPolylineEdge(*List, D, P, At);
    else
      AddEdges(*List, D, P, At);
  }
  // Pattern families go only onto a non-solid target that is a TqdCADHatch.
  if (!T->IsSolidFill())
    if (auto* H = dynamic_cast<TqdCADHatch*>(T)) ApplyPattern(*H, D);
  // Only an MPolygon record stores the fill colour and offset.
  if (D.MPolygon) {
    T->SetFillColor(D.FillColor);
    T->SetOffset(D.Offset);
  }
}

void TdwgMPolygon::ReadEntityData(TdwgCursor& C) { ReadHatch(C, true); }

TqdCADCurvePolygon* TdwgMPolygon::ApplySolidFill(bool Solid) {
  auto* Target = ItemAs<TqdCADCurvePolygon>();
  // The MPolygon keeps its item and only records the fill bit on it.
  if (Target != nullptr) Target->SetSolidFill(Solid);
  return Target;
}

}  // namespace qd
