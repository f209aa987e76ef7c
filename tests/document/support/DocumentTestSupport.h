#pragma once
// Helpers shared by the document tests.

#include "document/DXFConv.h"

namespace qd::test {

// A new document with its default tables and the default items in them.
TqdConverterRef NewDocument();

// Expects each of the six sides of Actual within Tol of the values given.
void ExpectBox(const TFRect& Actual, double X1, double Y1, double Z1, double X2, double Y2, double Z2,
               double Tol = 1e-9);

}  // namespace qd::test
