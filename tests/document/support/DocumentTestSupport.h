#pragma once
// Helpers shared by the document tests.

#include <optional>
#include <string>

#include "document/DXFConv.h"
#include "platform/support/PythonTestSupport.h"

namespace qd::test {

// A new document with its default tables and the default items in them.
TqdConverterRef NewDocument();

// Appends a boundary path of four lines around (X0, Y0)-(X1, Y1) to P.
void AddRectanglePath(TqdCADCurvePolygon& P, double X0, double Y0, double X1, double Y1);

// Expects each of the six sides of Actual within Tol of the values given.
void ExpectBox(const TFRect& Actual, double X1, double Y1, double Z1, double X2, double Y2, double Z2,
               double Tol = 1e-9);

// A paper-space viewport of Width x Height at Center on Sheet, showing
// ViewHeight of the model, on layer "0", registered and loaded.
TqdDXFViewport* AddPaperViewport(TqdDXFConverter& Doc, TqdDXFLayout& Sheet, const TFPoint& Center, double Width,
                                 double Height, double ViewHeight);

// A paper layout "Sheet" appended to Doc, with its own viewport: Width x
// Height at Center, showing ViewHeight of the model.
TqdDXFLayout* AddPaperSheet(TqdDXFConverter& Doc, const TFPoint& Center, double Width, double Height,
                            double ViewHeight);

}  // namespace qd::test
