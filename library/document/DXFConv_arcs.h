#pragma once
// Arc routines shared by the curve entities, the renderer and the writers:
// vertices sampled along arcs, arcs from bulges, and the parameters of a
// circle, arc or ellipse drawn as one device arc.

#include <cstdint>
#include <vector>

#include "foundation/qdTypes.h"

namespace qd {

class TqdDXFArc;
class TqdDXFEntity;
class TqdDXFPolyline;
class TqdDXFVertex;
struct TqdDrawState;

// What GetArcDrawParams finds out.
struct TqdArcDrawParams {
  TFRect Box;          // device-space box of the full circle or ellipse
  TFPoint Center;      // device-space centre
  TFPoint EndPoint;    // device-space arc ends (exchanged when the draw
  TFPoint StartPoint;  // matrix mirrors)
  double StartAngle;   // radians in [0, 2 pi): directions of StartPoint and
  double EndAngle;     // EndPoint seen from Center
  double HalfWidth;    // half the width and height of Box
  double HalfHeight;
  bool Valid;          // drawable as one device arc; the rest only then
};

// N + 1 points on the circle through P1, P2, P3 (in space): with FullCircle
// the whole turn, otherwise the arc from P1 in the direction of the points,
// at most half a turn.  False, and nothing added, when the points are
// collinear or coincide.
bool ArcPointsBy3Points(const TFPoint& P1, const TFPoint& P2, const TFPoint& P3, int32_t N, bool FullCircle,
                        std::vector<TFPoint>& Points);
// N + 1 points Center + Radius (cos t StartDir + sin t (unit(Axis x
// StartDir))) for t from 0 to Sweep (radians).  StartDir is taken as given
// (a unit vector).  N = 0 gives the start point; nothing for N < 0.
bool ArcPoints(const TFPoint& Center, const TFPoint& Axis, double Radius, double Sweep, const TFPoint& StartDir,
               int32_t N, std::vector<TFPoint>& Points);

// The same points handed as new vertices to Polyline's AddEntity (a vertex
// the polyline refuses is freed).  Any exception gives False; vertices
// already added stay.
bool AddArcVerticesBy3Points(TqdDXFEntity* Polyline, const TFPoint& P1, const TFPoint& P2, const TFPoint& P3,
                             int32_t N, bool FullCircle);
bool AddArcVertices(TqdDXFEntity* Polyline, const TFPoint& Center, const TFPoint& Axis, double Radius, double Sweep,
                    const TFPoint& StartDir, int32_t N);

// Arc becomes the arc of the bulge segment P1 P2: centre, radius and the
// angles in degrees.
void SetArcByBulge(TqdDXFArc* Arc, const TFPoint& P1, const TFPoint& P2, double Bulge);
// A new vertex at P, with Bulge when not 0, appended to List; the list's
// owner frees it.
TqdDXFVertex* AddVertexToList(std::vector<TqdDXFVertex*>& List, const TFPoint& P, double Bulge);
// A new vertex at P (with Bulge when not 0) appended to the polyline.
TqdDXFVertex* AddPolylineVertex(TqdDXFPolyline* Polyline, const TFPoint& P, double Bulge);

// For a circle, arc or ellipse (extrusion exactly (0, 0, 1); an ellipse
// only with its major axis along X or Y) under State's draw matrix: the
// device box, centre, ends and angles of one device arc.  State is not
// changed (the scales are computed on a copy).  Params.Valid False when the
// entity cannot be drawn so.
void GetArcDrawParams(const TqdDXFEntity* Entity, const TqdDrawState& State, TqdArcDrawParams& Params);

}  // namespace qd
