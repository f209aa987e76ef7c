#pragma once
// pixman, bound by name when first used (SharedLibrary.h): libpixman-1.so.0.
// For the regions of Region.cpp.  Included in place of the library's headers:
// it includes them and makes the names of the functions below stand for the
// bound ones in the including file.

#include <pixman.h>

#include "platform/SharedLibrary.h"

#define QD_PIXMAN_FUNCTIONS(X) \
  X(pixman_region32_contains_point) \
  X(pixman_region32_contains_rectangle) \
  X(pixman_region32_copy) \
  X(pixman_region32_equal) \
  X(pixman_region32_extents) \
  X(pixman_region32_fini) \
  X(pixman_region32_init) \
  X(pixman_region32_init_rects) \
  X(pixman_region32_init_with_extents) \
  X(pixman_region32_intersect) \
  X(pixman_region32_n_rects) \
  X(pixman_region32_not_empty) \
  X(pixman_region32_rectangles) \
  X(pixman_region32_subtract) \
  X(pixman_region32_translate) \
  X(pixman_region32_union)

namespace qd {

// PixmanFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TPixmanFunctions, PixmanFunctions, "libpixman-1.so.0", QD_PIXMAN_FUNCTIONS)

}  // namespace qd

#define pixman_region32_contains_point (::qd::PixmanFunctions().pixman_region32_contains_point_)
#define pixman_region32_contains_rectangle (::qd::PixmanFunctions().pixman_region32_contains_rectangle_)
#define pixman_region32_copy (::qd::PixmanFunctions().pixman_region32_copy_)
#define pixman_region32_equal (::qd::PixmanFunctions().pixman_region32_equal_)
#define pixman_region32_extents (::qd::PixmanFunctions().pixman_region32_extents_)
#define pixman_region32_fini (::qd::PixmanFunctions().pixman_region32_fini_)
#define pixman_region32_init (::qd::PixmanFunctions().pixman_region32_init_)
#define pixman_region32_init_rects (::qd::PixmanFunctions().pixman_region32_init_rects_)
#define pixman_region32_init_with_extents (::qd::PixmanFunctions().pixman_region32_init_with_extents_)
#define pixman_region32_intersect (::qd::PixmanFunctions().pixman_region32_intersect_)
#define pixman_region32_n_rects (::qd::PixmanFunctions().pixman_region32_n_rects_)
#define pixman_region32_not_empty (::qd::PixmanFunctions().pixman_region32_not_empty_)
#define pixman_region32_rectangles (::qd::PixmanFunctions().pixman_region32_rectangles_)
#define pixman_region32_subtract (::qd::PixmanFunctions().pixman_region32_subtract_)
#define pixman_region32_translate (::qd::PixmanFunctions().pixman_region32_translate_)
#define pixman_region32_union (::qd::PixmanFunctions().pixman_region32_union_)
