#pragma once
// Our stand-in for the separate solid-mesh library: its C entry points and
// the records that cross them.
//
// The library meshes one face of a boundary-representation model at a time
// inside a context the caller owns.  The caller hands over the face's
// placement (qdBeginMakeShape), its surface (qdAdd...Surface), its loops as
// wires of edge curves (qdBeginWire, qdAddEllipse/qdAddStraight/qdAddBSpline,
// qdEndWire), and finishes the face (qdEndMakeShape); the library then
// reports the face as a CAD user sees a solid: the boundary of its
// triangle mesh (Kind 1) and, on a curved face, a few lines along the
// surface (Kind 0: a cone's straight lines, a sphere's meridians and
// equator, a torus's circles, at quarter turns), as straight segments
// through the segment callbacks of the parameters last given to the context
// (qdInitParser), in chains whose segments follow on from each other; the
// triangulation's inner edges are not reported (QuorvexMeshTriangles gives
// the triangles).  The
// finished mesh stays in the context: a later qdInitParser and
// qdEndMakeShape (or qdFile3DVectFile) report it again without meshing.
//
// Every entry point uses the C calling convention, returns 0 on success and
// -1 on failure, and never lets an exception out.  A face whose surface, a
// piece of whose loops, or whose placement the mesher cannot take is refused:
// the surface entry point answers -1 (the caller abandons the shape) or
// qdEndMakeShape does.  What is taken:
// - planes, cones (a sine of 0 is a cylinder), spheres and tori, trimmed by
//   their loops in the surface's parameter space, periodic seams unwrapped;
//   a sphere or torus face without loops is the whole closed surface;
//   spline surfaces are refused;
// - straight, elliptic and exact B-spline edge curves (and the plain line
//   and circular-arc pieces of qdAddLine and qdAddArc), each flattened from
//   the edge's own data alone, so that two faces sharing an edge get the very
//   same points along it and meet without cracks;
// - the body's placement (three axis rows, an offset row, a scale) applied
//   to every point reported; triangles turned by the face's sense.
// Non-finite numbers, zero-length axes and radii, counts outside the record
// arrays and anything else that cannot describe a surface or curve are
// refused.  The chord rule follows the parameters' tolerance (the largest
// gap between a curve and its chord, relative to the curve's radius), with
// caps per face so that no value in a file makes the mesher allocate without
// bound.
//
// The records keep the fields of the library's calling convention in a C
// layout of our own for 64-bit pointers; their sizes and offsets are fixed by
// the static_asserts below.  Fields the caller does not set carry no defined
// value and are not read.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qd {

extern "C" {

// A point or vector of three doubles.
struct TqdMeshPoint {
  double X, Y, Z;
};

// Owned by the caller, written by the library.  Initialized is non-zero
// once qdInitContext has run; State is the library's own data.
struct TqdQuorvexContext {
  int32_t Word0;
  int32_t Initialized;
  void* State;
};

// One straight segment P1-P2 of a face's mesh, as a segment callback gets
// it.  Kind is 1 for a segment on the face's boundary, 0 for one of the
// lines shown inside a curved face.
struct TqdSegmentOutput {
  int32_t Kind;
  TqdMeshPoint P1;
  TqdMeshPoint P2;
  void* UserData2;
};

using TqdSegmentCallback = void (*)(const TqdSegmentOutput* Output);

// Handed over by qdInitParser.  Segments go to SegmentCallback1, or to
// SegmentCallback2 when the first is not set.
struct TqdMeshParams {
  void* UserData1;
  void* UserData2;  // passed back in every TqdSegmentOutput
  TqdSegmentCallback SegmentCallback1;
  TqdSegmentCallback SegmentCallback2;
  void* Callback3;
  void* Extra;
  double Tolerance;  // chord rule; 0 or an unusable value means 0.001
};

// Finishes a shape.  A record of zero bytes (or no record) abandons the
// shape being built; a real finish always carries the Word9 pointer.
struct TqdShapeFinish {
  int32_t Mode;
  int32_t* Word9;
  int32_t Word10;
  int32_t Word12;
  int32_t Word13;
};

struct TqdFile3DVectSource {
  int32_t Word0;
  int32_t Word1;
  int32_t FaceIndex;
  void* UserData1;
  int32_t Word9;
};

// The body's placement: a point P of the model is reported as
// Scale * (P.X * AxisX + P.Y * AxisY + P.Z * AxisZ) + Offset.  ManyLoops is
// 1 when the face has more than 50 loops.
struct TqdShapeStart {
  TqdMeshPoint AxisX;
  TqdMeshPoint AxisY;
  TqdMeshPoint AxisZ;
  TqdMeshPoint Offset;
  double Scale;
  int32_t ManyLoops;
};

// The senses of the first coedge of a loop whose curve was taken.
struct TqdWireEnd {
  int32_t CoEdgeReversed;
  int32_t EdgeReversed;
};

// A reference to the caller's contiguous array, valid during the call.
// ElementSize is 24 for points, 8 for doubles, 4 for 32-bit integers.
struct TqdArrayRef {
  int32_t Count;
  int32_t ElementSize;
  const void* Data;
};

// The end of every curve record: the edge's parameters and vertices and
// the senses of the edge (against its curve) and of the coedge (against the
// edge).  The mesher flattens from StartPoint to EndPoint in the edge's
// sense and reverses the points for a reversed coedge.
struct TqdEdgePart {
  double StartParam;
  double EndParam;
  TqdMeshPoint StartPoint;
  TqdMeshPoint EndPoint;
  int32_t EdgeReversed;
  int32_t CoEdgeReversed;
};

// ---- surfaces; FaceReversed: the face's normal is against the surface's

// A cone around the axis Normal through Centre whose section at Centre is
// the ellipse of MajorAxis and Ratio; the radius grows by SineAngle /
// CosineAngle per unit along Normal.  The surface normal points away from
// the axis when CosineAngle is positive, towards it when negative.
// Reversed is the sense of the cone's own parameters (not used for the
// mesh).
struct TqdConeData {
  TqdMeshPoint Centre;
  TqdMeshPoint Normal;
  TqdMeshPoint MajorAxis;
  double Ratio;
  double SineAngle;
  double CosineAngle;
  int32_t Reversed;
  int32_t FaceReversed;
};

// The plane through RootPoint with normal Normal; UDirection fixes the
// parameters' first axis.  ReverseV is the handedness of the plane's own
// parameters (not used for the mesh).
struct TqdPlaneData {
  TqdMeshPoint RootPoint;
  TqdMeshPoint Normal;
  TqdMeshPoint UDirection;
  int32_t ReverseV;
  int32_t FaceReversed;
};

// A sphere; a negative Radius turns its normal inwards.
struct TqdSphereData {
  TqdMeshPoint Centre;
  double Radius;
  TqdMeshPoint UDirection;
  TqdMeshPoint PoleDirection;
  int32_t ReverseV;
  int32_t FaceReversed;
};

// A torus around the axis Normal; a negative MinorRadius turns its normal
// inwards.
struct TqdTorusData {
  TqdMeshPoint Centre;
  TqdMeshPoint Normal;
  double MajorRadius;
  double MinorRadius;
  TqdMeshPoint UDirection;
  int32_t ReverseV;
  int32_t FaceReversed;
};

struct TqdSplineDirection {
  int32_t Degree;
  int32_t Periodic;
  int32_t Zero;
  TqdArrayRef Knots;
  TqdArrayRef Multiplicities;
};

struct TqdSplineSurfaceData {
  TqdSplineDirection U;
  TqdSplineDirection V;
  TqdArrayRef ControlPoints;
  TqdArrayRef Weights;
  int32_t FaceReversed;
};

// ---- curves

struct TqdEllipseData {
  TqdMeshPoint Centre;
  TqdMeshPoint Normal;
  TqdMeshPoint MajorAxis;
  double Ratio;
  int32_t Unbounded;
  TqdEdgePart Part;
};

struct TqdStraightData {
  TqdMeshPoint Direction;
  TqdMeshPoint RootPoint;
  int32_t Unbounded;
  TqdEdgePart Part;
};

// Knots holds each distinct knot once with its multiplicity beside it; the
// end knots count Degree times, so there are (sum of multiplicities -
// Degree + 1) control points.  Weights is empty or holds one weight per
// control point.
struct TqdBSplineData {
  int32_t Degree;
  int32_t Periodic;
  int32_t Zero;
  TqdArrayRef ControlPoints;
  TqdArrayRef Weights;
  TqdArrayRef Knots;
  TqdArrayRef Multiplicities;
  int32_t Unbounded;
  TqdEdgePart Part;
};

// A straight piece from P1 to P2 (qdAddLine).
struct TqdLineData {
  TqdMeshPoint P1;
  TqdMeshPoint P2;
};

// A circular arc around Centre in the plane of Normal, from Start turning by
// Sweep radians (counter-clockwise about Normal when positive) (qdAddArc).
struct TqdArcData {
  TqdMeshPoint Centre;
  TqdMeshPoint Normal;
  TqdMeshPoint Start;
  double Sweep;
};

// ---- entry points

int32_t qdInitContext(TqdQuorvexContext* Ctx);
int32_t qdFreeContext(TqdQuorvexContext* Ctx);
int32_t qdEndMakeShape(TqdQuorvexContext* Ctx, const TqdShapeFinish* Finish);
// Drops the shape being built; the finished mesh of the context stays.
int32_t qdFailureMakeShape(TqdQuorvexContext* Ctx);
// Reports the context's finished mesh again; -1 when it has none.
int32_t qdFile3DVectFile(TqdQuorvexContext* Ctx, const TqdFile3DVectSource* Source, const TqdShapeFinish* Finish);
int32_t qdBeginMakeShape(TqdQuorvexContext* Ctx, const TqdShapeStart* Start);
// Inverse := the placement that undoes Placement (scale folded into the
// axes, Inverse->Scale 1); -1 for a placement without inverse.
int32_t qdInvertMatrix(const TqdShapeStart* Placement, TqdShapeStart* Inverse);
int32_t qdEndWire(TqdQuorvexContext* Ctx, const TqdWireEnd* End);
int32_t qdBeginWire(TqdQuorvexContext* Ctx);
int32_t qdAddConeSurface(TqdQuorvexContext* Ctx, const TqdConeData* Data);
int32_t qdAddPlaneSurface(TqdQuorvexContext* Ctx, const TqdPlaneData* Data);
int32_t qdAddTorusSurface(TqdQuorvexContext* Ctx, const TqdTorusData* Data);
int32_t qdAddSphereSurface(TqdQuorvexContext* Ctx, const TqdSphereData* Data);
int32_t qdAddSplineSurface(TqdQuorvexContext* Ctx, const TqdSplineSurfaceData* Data);
int32_t qdAddEllipse(TqdQuorvexContext* Ctx, const TqdEllipseData* Data);
int32_t qdAddArc(TqdQuorvexContext* Ctx, const TqdArcData* Data);
int32_t qdAddLine(TqdQuorvexContext* Ctx, const TqdLineData* Data);
int32_t qdAddStraight(TqdQuorvexContext* Ctx, const TqdStraightData* Data);
int32_t qdAddBSpline(TqdQuorvexContext* Ctx, const TqdBSplineData* Data);
int32_t qdInitParser(TqdQuorvexContext* Ctx, const TqdMeshParams* Params);

}  // extern "C"

// The address of the entry point of that name (one of the twenty above), as
// a library module answers a look-up by name; nullptr for any other name.
using TqdQuorvexProc = void (*)();
TqdQuorvexProc QuorvexProcAddress(const char* Name) noexcept;

// The triangles of the context's finished mesh (points as reported, three
// indices per triangle, turned by the face's sense); False, and both lists
// empty, when the context has no finished mesh.
bool QuorvexMeshTriangles(const TqdQuorvexContext* Ctx, std::vector<TqdMeshPoint>& Vertices,
                          std::vector<uint32_t>& Triangles);

// ---- the caps that bound one face's mesh

inline constexpr int32_t QuorvexMaxTurnSteps = 1024;       // steps of a full turn
inline constexpr int32_t QuorvexMaxEdgePoints = 1 << 16;    // points of one flattened edge
inline constexpr int32_t QuorvexMaxFacePoints = 1 << 18;    // boundary points of one face
inline constexpr int32_t QuorvexMaxGridPoints = 1 << 15;    // inner points of one face
inline constexpr int32_t QuorvexMaxDegree = 25;             // B-spline degree
inline constexpr int32_t QuorvexMaxArray = 1 << 22;         // entries of one record array

// ---- layout of the records

static_assert(sizeof(TqdMeshPoint) == 24);
static_assert(sizeof(TqdQuorvexContext) == 16 && offsetof(TqdQuorvexContext, Initialized) == 4 &&
              offsetof(TqdQuorvexContext, State) == 8);
static_assert(sizeof(TqdSegmentOutput) == 64 && offsetof(TqdSegmentOutput, P1) == 8 &&
              offsetof(TqdSegmentOutput, P2) == 32 && offsetof(TqdSegmentOutput, UserData2) == 56);
static_assert(sizeof(TqdMeshParams) == 56 && offsetof(TqdMeshParams, SegmentCallback1) == 16 &&
              offsetof(TqdMeshParams, Tolerance) == 48);
static_assert(sizeof(TqdShapeFinish) == 32 && offsetof(TqdShapeFinish, Word9) == 8 &&
              offsetof(TqdShapeFinish, Word13) == 24);
static_assert(sizeof(TqdFile3DVectSource) == 32 && offsetof(TqdFile3DVectSource, UserData1) == 16 &&
              offsetof(TqdFile3DVectSource, Word9) == 24);
static_assert(sizeof(TqdShapeStart) == 112 && offsetof(TqdShapeStart, Offset) == 72 &&
              offsetof(TqdShapeStart, Scale) == 96 && offsetof(TqdShapeStart, ManyLoops) == 104);
static_assert(sizeof(TqdWireEnd) == 8);
static_assert(sizeof(TqdArrayRef) == 16 && offsetof(TqdArrayRef, Data) == 8);
static_assert(sizeof(TqdEdgePart) == 72 && offsetof(TqdEdgePart, StartPoint) == 16 &&
              offsetof(TqdEdgePart, EndPoint) == 40 && offsetof(TqdEdgePart, EdgeReversed) == 64 &&
              offsetof(TqdEdgePart, CoEdgeReversed) == 68);
static_assert(sizeof(TqdConeData) == 104 && offsetof(TqdConeData, Ratio) == 72 &&
              offsetof(TqdConeData, SineAngle) == 80 && offsetof(TqdConeData, CosineAngle) == 88 &&
              offsetof(TqdConeData, Reversed) == 96 && offsetof(TqdConeData, FaceReversed) == 100);
static_assert(sizeof(TqdPlaneData) == 80 && offsetof(TqdPlaneData, ReverseV) == 72 &&
              offsetof(TqdPlaneData, FaceReversed) == 76);
static_assert(sizeof(TqdSphereData) == 88 && offsetof(TqdSphereData, Radius) == 24 &&
              offsetof(TqdSphereData, PoleDirection) == 56 && offsetof(TqdSphereData, FaceReversed) == 84);
static_assert(sizeof(TqdTorusData) == 96 && offsetof(TqdTorusData, MajorRadius) == 48 &&
              offsetof(TqdTorusData, UDirection) == 64 && offsetof(TqdTorusData, FaceReversed) == 92);
static_assert(sizeof(TqdSplineDirection) == 48 && offsetof(TqdSplineDirection, Knots) == 16 &&
              offsetof(TqdSplineDirection, Multiplicities) == 32);
static_assert(sizeof(TqdSplineSurfaceData) == 136 && offsetof(TqdSplineSurfaceData, V) == 48 &&
              offsetof(TqdSplineSurfaceData, ControlPoints) == 96 && offsetof(TqdSplineSurfaceData, Weights) == 112 &&
              offsetof(TqdSplineSurfaceData, FaceReversed) == 128);
static_assert(sizeof(TqdEllipseData) == 160 && offsetof(TqdEllipseData, Unbounded) == 80 &&
              offsetof(TqdEllipseData, Part) == 88);
static_assert(sizeof(TqdStraightData) == 128 && offsetof(TqdStraightData, Unbounded) == 48 &&
              offsetof(TqdStraightData, Part) == 56);
static_assert(sizeof(TqdBSplineData) == 160 && offsetof(TqdBSplineData, ControlPoints) == 16 &&
              offsetof(TqdBSplineData, Multiplicities) == 64 && offsetof(TqdBSplineData, Unbounded) == 80 &&
              offsetof(TqdBSplineData, Part) == 88);
static_assert(sizeof(TqdLineData) == 48);
static_assert(sizeof(TqdArcData) == 80 && offsetof(TqdArcData, Sweep) == 72);

}  // namespace qd
