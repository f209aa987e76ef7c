#pragma once
// Helpers shared by the document tests.

#include <optional>
#include <string>

#include "document/DXFConv.h"

namespace qd::test {

// A new document with its default tables and the default items in them.
TqdConverterRef NewDocument();

// Appends a boundary path of four lines around (X0, Y0)-(X1, Y1) to P.
void AddRectanglePath(TqdCADCurvePolygon& P, double X0, double Y0, double X1, double Y1);

// Expects each of the six sides of Actual within Tol of the values given.
void ExpectBox(const TFRect& Actual, double X1, double Y1, double Z1, double X2, double Y2, double Z2,
               double Tol = 1e-9);

// Runs Script with the system's python3 and returns what it printed
// (standard error included) with its exit code in Status; nullopt when
// python3 is missing or cannot be started.  Checks against DXF libraries we
// did not write use it (a script exits 3 when its library is missing).
std::optional<std::string> RunPython(const std::string& Script, int* Status);

// Body behind the lines that import ezdxf, or end the script with exit code
// 3 when it is not installed.
std::string EzdxfScript(const std::string& Body);

}  // namespace qd::test
