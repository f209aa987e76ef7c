#pragma once
// The drawing with every kind of the DXF writer's fill, image, OLE, table
// and flat records, and the test-side classes the library leaves to
// readers (flat polygon holders, a drawing variable).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"

namespace qd::test {

// An entity of kind 35 (or 36 with Hatch) carrying a flat polygon record.
class TTestFlatPoly : public TqdDXFObjectEntityLineType, public IqdFlatPolyHolder {
public:
  explicit TTestFlatPoly(bool AHatch) : Hatch(AHatch) {}
  TqdEntType GetEntType() const override { return Hatch ? ceFlatHatch : ceFlatPoly; }
  const TqdFlatPoly& GetFlatPoly() const override { return Flat; }
  void AddPoint(double X, double Y) {
    Flat.Values.push_back(static_cast<float>(X));
    Flat.Values.push_back(static_cast<float>(Y));
  }
  TqdFlatPoly Flat;

private:
  bool Hatch;
};

// A drawing variable of the OBJECTS section: its value is its value text.
class TTestDictionaryVar : public TqdDXFObjectEntity {
public:
  TTestDictionaryVar(std::string AName, std::string AValue) : Name(std::move(AName)), Value(std::move(AValue)) {}
  std::string GetName() const override { return Name; }
  std::string GetDescription() const override { return Name; }
  void GetValueText(std::string& S) const override { S = Value; }
  std::string Name;
  std::string Value;
};

// The document's OBJECTS section with a named-object dictionary holding
// ACAD_PLOTSETTINGS (one page setup), ACAD_IMAGE_VARS with its
// RASTERVARIABLES object and, when OleFrame is not empty, a variable
// dictionary whose OLEFRAME variable has that value.  Returns the variable
// object (nullptr without one).
TTestDictionaryVar* BuildObjects(TqdCADImage& Image, const std::string& OleFrame, bool RasterObject = true);

// What BuildFillKinds puts into the model layout.
struct TFillKinds {
  TqdCADHatch* Pattern;        // ANSI31 over an edge path of lines and a polyline path with bulges
  TqdCADHatch* User;           // pattern named "User": a dashed family, arcs, elliptic arcs, a spline, a derived path
  TqdCADCurvePolygon* Solid;   // solid fill
  TqdCADCurvePolygon* Gradient;
  TqdCADMPolygon* MPolygon;
  TqdCADPolyPolygon* Polygon;  // polygons without curves
  TqdCADFill* Fill;
  TqdDXFImageEnt* Image;       // with a definition of a real file
  TqdDXFImageEnt* Missing;     // with a definition of a missing file
  TqdDXFImageEnt* Picture;     // picture only (nullptr unless asked for)
  TqdCADWipeout* WipeRect;
  TqdCADWipeout* WipePolygon;
  TqdDXFOle2Frame* Ole;        // 100 data bytes
  TqdDXFAcadTable* Table;      // with a table style
  TqdDXFAcadTable* PlainTable; // without
  TTestFlatPoly* FlatPoly;     // runs of 1, 2 and 5 points
  TTestFlatPoly* FlatHatch;    // two groups
  std::string OleData;
};

// The real picture file of the image with a definition (tallowmere.bmp).
std::string SampleBitmapPath();
// Adds every kind to Image's model layout (and its definitions and table
// style to the document).  With LargePicture a picture-only image of more
// than 7 MB is added, which is written as several OLE frames.
TFillKinds BuildFillKinds(TqdCADImage& Image, bool LargePicture);

}  // namespace qd::test
