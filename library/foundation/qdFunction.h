#pragma once
// The unit of free support routines.  Its declarations are kept by topic in
// the qdFunction_<topic>.h headers; including this header gives all of them.
//
//   qdFunction_geometry.h  vectors, object coordinate systems, matrices
//   qdFunction_angles.h    angles, boxes, tolerant tests, 2-D intersections,
//                          point in polygon
//   qdFunction_strings.h   text, numbers, lists and system helpers

#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_strings.h"
#include "foundation/qdFunction_flatten.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_dwg.h"
