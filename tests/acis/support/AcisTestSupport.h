#pragma once
// Helpers of the solid tests: the solids of the sample DXF files, a small
// SAT writer for fixtures, a SAT-to-SAB writer, the mesh of a loaded solid
// in numbers, and library modules that stand in for the mesh library.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acis/qdBrepConverter.h"
#include "document/DXFConv.h"

namespace qd::test {

// A document with its default tables.
TqdConverterRef NewSolidDocument();

// The SAT text of the first 3DSOLID of a DXF file: groups 1 (a new line)
// and 3 (the line goes on) decoded, lines ended by CR LF.
std::string ReadDxfSolid(const std::string& Path);
// The sample files of the torus: ../shared/testdata/acis/torus_<Release>.dxf.
std::string TorusPath(const std::string& Release);

// A new solid of class T with the text loaded (LoadFromStream, version
// Version), separator blank, added to the document's current block and
// loaded.  The block owns it.
template <class T = TqdDXF3dSolid>
T* AddSolid(TqdDXFConverter* Doc, const std::string& Data, uint8_t Version = 0, char Separator = ' ');
TqdDXFACISEntity* AddSolidOf(TqdDXFConverter* Doc, std::unique_ptr<TqdDXFACISEntity> E, const std::string& Data,
                             uint8_t Version, char Separator);
template <class T>
T* AddSolid(TqdDXFConverter* Doc, const std::string& Data, uint8_t Version, char Separator) {
  return static_cast<T*>(AddSolidOf(Doc, std::make_unique<T>(), Data, Version, Separator));
}

// Whether the reader gets through every chain of the data (loaded as by
// AddSolid) without running out of its read budget or meeting a broken
// record: the answer of a fresh parse, which the entity does not keep.  The
// parse runs on a wireframe solid of a document of its own.
bool ReadsWhole(const std::string& Data, uint8_t Version = 0);

// SAT text as binary ACIS data: the signature, a few header values, then
// every record from the first (after the header lines) as tagged values.
// Numbers with a point or exponent become doubles, other numbers integers
// (the three integer widths and both string widths are used, so that every
// tag of the reader is met), "$n" references, "forward"/"reversed" their
// tags, "{" "}" braces, "#" the record end, "a-b" a sub-type name and a
// name; any other word a string.
std::string SatToSab(const std::string& Sat, char Separator = ' ');

// ---------------------------------------------------------------- mesh

// The mesh of every meshed face of the entity's tree, in world
// coordinates, with its volume, area, box, each triangle's normal (its
// area vector, by the right-hand rule) and the directed edges whose reverse
// is missing (none for a closed mesh whose triangles agree in sense).
struct TMeshSummary {
  std::size_t Faces = 0;
  std::size_t Triangles = 0;
  double Volume = 0;
  double Area = 0;
  std::size_t OpenEdges = 0;  // Open.size()
  TFRect Box = EmptyBox;
  std::vector<TqdMeshPoint> Vertices;
  std::vector<TFPoint> Normals;
  std::vector<std::pair<TFPoint, TFPoint>> Open;
};
TMeshSummary SummarizeMesh(const TqdDXFACISEntity& E);

// The children of every block below the entity's inserts, all levels.
struct TBlockCensus {
  std::size_t Inserts = 0;
  std::size_t Blocks = 0;
  std::size_t FaceGroups = 0;
  std::size_t Lines = 0;
  std::size_t Polylines = 0;
  std::size_t Polylines3D = 0;  // of Polylines, those flagged 3D
  std::size_t Other = 0;
  std::vector<std::string> BlockNames;
  std::vector<TFPoint> Points;  // every line end and polyline vertex
  // Every line and every polyline piece between neighbouring vertices.
  std::vector<std::pair<TFPoint, TFPoint>> Segments;
};
TBlockCensus CensusOf(const TqdDXFEntity& E);

// ---------------------------------------------------------------- SAT fixtures

// A solid model written as SAT text of level 700 (level 400 on request):
// one body (placed by Offset and Scale), one lump, one shell and the faces
// added.  Edges are shared by the faces that use them.
class TSatSolid {
public:
  TFPoint Offset{0, 0, 0};
  double Scale = 1;

  int32_t AddVertex(const TFPoint& P);
  // A straight edge between two vertices; the same pair in either order
  // gives the same edge.
  int32_t StraightEdge(int32_t V1, int32_t V2);
  // A full circle around Centre in the plane of Normal starting at Start.
  int32_t CircleEdge(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Start);
  // An edge between two vertices along the given curve record.
  int32_t CurveEdge(int32_t V1, int32_t V2, const std::string& Curve, double T0, double T1);
  // A face on the surface record; returns its index.
  int32_t AddFace(const std::string& Surface, bool Reversed = false);
  // A loop of the face from its coedges: (edge, reversed) pairs in order.
  void AddLoop(int32_t Face, const std::vector<std::pair<int32_t, bool>>& CoEdges);
  // A loop of straight edges through the vertices in order.
  void AddPolygonLoop(int32_t Face, const std::vector<int32_t>& Vertices);
  // The SAT text; levels below 700 write the older records (fewer fields);
  // AsmHeader puts an "asmheader" record before the body.
  std::string Sat(int32_t Level = 700, bool AsmHeader = false) const;

  // Records of surfaces and curves.
  static std::string Plane(const TFPoint& Root, const TFPoint& Normal, const TFPoint& U);
  static std::string Cone(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Major, double Ratio,
                          double Sine, double Cosine);
  static std::string Sphere(const TFPoint& Centre, double Radius, const TFPoint& U, const TFPoint& Pole);
  static std::string Torus(const TFPoint& Centre, const TFPoint& Normal, double Major, double Minor, const TFPoint& U);
  static std::string Straight(const TFPoint& Root, const TFPoint& Direction);
  static std::string Ellipse(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Major, double Ratio);
  // An exact B-spline curve; Weights empty for "nubs".
  static std::string ExactCurve(int32_t Degree, const std::vector<std::pair<double, int32_t>>& Knots,
                                const std::vector<TFPoint>& Points, const std::vector<double>& Weights);
  // A bilinear exact spline surface through four corners.
  static std::string SplineSurface(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D);

private:
  struct TEdge {
    int32_t V1, V2;
    std::string Curve;
    double T0, T1;
  };
  struct TFace {
    std::string Surface;
    bool Reversed;
    std::vector<std::vector<std::pair<int32_t, bool>>> Loops;
  };
  std::vector<TFPoint> Vertices;
  std::vector<TEdge> Edges;
  std::vector<TFace> Faces;
  std::map<std::pair<int32_t, int32_t>, int32_t> Straights;
};

// The unit box [0, A] x [0, B] x [0, C], faces turned outwards.
TSatSolid BoxSolid(double A, double B, double C);
// A cylinder of radius R around Z from z 0 to H: a cone surface with sine
// 0, two planes, two circular edges.
TSatSolid CylinderSolid(double R, double H);
// A cone frustum around Z: radius R1 at z 0, R2 at z H.
TSatSolid FrustumSolid(double R1, double R2, double H);
// The plate [0, A] x [0, B] x [0, C] with two round holes of radius R
// through it along Z, centred at a third and two thirds of its length:
// planes trimmed by circles, and two cylinder walls whose faces look into
// the holes.
TSatSolid PlateWithHolesSolid(double A, double B, double C, double R);

// A number as SAT writes it ("." and the shortest form that reads back).
std::string SatNumber(double V);

// ---------------------------------------------------------------- library modules

// Puts the linked mesh library back when it goes.
class TQuorvexModuleScope {
public:
  explicit TQuorvexModuleScope(TqdQuorvexModule Module) { SetQuorvexModule(std::move(Module)); }
  ~TQuorvexModuleScope() { RestoreQuorvexModule(); }
  TQuorvexModuleScope(const TQuorvexModuleScope&) = delete;
  TQuorvexModuleScope& operator=(const TQuorvexModuleScope&) = delete;
};

// A module that records every call it gets and answers as told.  Only one
// is active at a time (its entry points are plain functions).
struct TRecordedCall {
  std::string Name;
  TqdShapeStart Start{};
  TqdShapeFinish Finish{};
  bool ZeroFinish = false;
  int32_t FaceReversed = 0;
};
class TRecordingModule {
public:
  TRecordingModule();
  ~TRecordingModule();
  TRecordingModule(const TRecordingModule&) = delete;
  TRecordingModule& operator=(const TRecordingModule&) = delete;

  // The module to install; Missing lists entry points it lacks.
  TqdQuorvexModule Module(std::vector<std::string> Missing = {});
  std::vector<TRecordedCall> Calls;
  // The names of the calls only.
  std::vector<std::string> Names() const;
  // Surfaces refused (answered -1) by the n-th surface call (from 0).
  std::vector<int32_t> RefuseSurface;
  // The answer of qdEndMakeShape for a real finish.
  int32_t EndResult = 0;
  // Segments reported by every real qdEndMakeShape, through the parameters'
  // first callback.
  std::vector<std::pair<TqdMeshPoint, TqdMeshPoint>> Segments;
  // The surface entry points raise instead of answering.
  bool Throw = false;
  // How often the module was asked for qdInitContext (once per binding).
  int32_t Bindings = 0;
  int32_t SurfaceCalls = 0;
};

}  // namespace qd::test
