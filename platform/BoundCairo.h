/*
 * Makes Cairo calls in the including file go through functions bound at run time from
 * libcairo.so.2 rather than through symbols linked at build time. The list below is handed to
 * QD_BOUND_LIBRARY, which gives the function table TCairoFunctions and its accessor
 * CairoFunctions(). The defines at the end then turn each listed name into a member read on that
 * accessor's result, so cairo_paint(cr) becomes a call through the bound member cairo_paint_. The
 * order of the three parts is required: cairo.h first, then the binding, then the defines.
 */
#pragma once
// Cairo, bound by name when first used (SharedLibrary.h): libcairo.so.2. For
// the GDI+ stand-in's drawing: GdipFlat.cpp.  Included in place of the
// library's headers: it includes them and makes the names of the functions
// below stand for the bound ones in the including file.

#include <cairo.h>

#include "platform/SharedLibrary.h"

// Every Cairo function the drawing code calls must appear both here and in a matching define
// below. A listed name with no define still compiles against cairo.h's own declaration. A define
// with no list entry names a table member that does not exist.
#define QD_CAIRO_FUNCTIONS(X) \
  X(cairo_clip) \
  X(cairo_close_path) \
  X(cairo_create) \
  X(cairo_curve_to) \
  X(cairo_destroy) \
  X(cairo_fill) \
  X(cairo_get_matrix) \
  X(cairo_identity_matrix) \
  X(cairo_image_surface_create) \
  X(cairo_image_surface_create_for_data) \
  X(cairo_image_surface_get_data) \
  X(cairo_image_surface_get_stride) \
  X(cairo_line_to) \
  X(cairo_matrix_init) \
  X(cairo_mesh_pattern_begin_patch) \
  X(cairo_mesh_pattern_end_patch) \
  X(cairo_mesh_pattern_line_to) \
  X(cairo_mesh_pattern_move_to) \
  X(cairo_mesh_pattern_set_corner_color_rgba) \
  X(cairo_move_to) \
  X(cairo_paint) \
  X(cairo_pattern_add_color_stop_rgba) \
  X(cairo_pattern_create_for_surface) \
  X(cairo_pattern_create_linear) \
  X(cairo_pattern_create_mesh) \
  X(cairo_pattern_destroy) \
  X(cairo_pattern_set_extend) \
  X(cairo_pattern_set_filter) \
  X(cairo_pattern_set_matrix) \
  X(cairo_recording_surface_create) \
  X(cairo_recording_surface_ink_extents) \
  X(cairo_rectangle) \
  X(cairo_scale) \
  X(cairo_set_antialias) \
  X(cairo_set_dash) \
  X(cairo_set_fill_rule) \
  X(cairo_set_line_cap) \
  X(cairo_set_line_join) \
  X(cairo_set_line_width) \
  X(cairo_set_miter_limit) \
  X(cairo_set_operator) \
  X(cairo_set_source) \
  X(cairo_set_source_rgba) \
  X(cairo_set_source_surface) \
  X(cairo_status) \
  X(cairo_stroke) \
  X(cairo_surface_destroy) \
  X(cairo_surface_flush) \
  X(cairo_surface_mark_dirty) \
  X(cairo_transform) \
  X(cairo_translate) \
  X(cairo_user_to_device_distance)

namespace qd {

// CairoFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TCairoFunctions, CairoFunctions, "libcairo.so.2", QD_CAIRO_FUNCTIONS)

}  // namespace qd

// These are object-like defines, so a name is replaced wherever it appears as a token in the
// including file, not only in calls. The parentheses keep the member access a single operand, so
// an argument list after it calls the bound function.
#define cairo_clip (::qd::CairoFunctions().cairo_clip_)
#define cairo_close_path (::qd::CairoFunctions().cairo_close_path_)
// Had these defines come before the include, cairo.h's prototype cairo_t
// *cairo_create(cairo_surface_t *) would turn into a member access on a function call and fail to
// compile; that is why every define follows the include and the binding.
#define cairo_create (::qd::CairoFunctions().cairo_create_)
#define cairo_curve_to (::qd::CairoFunctions().cairo_curve_to_)
#define cairo_destroy (::qd::CairoFunctions().cairo_destroy_)
#define cairo_fill (::qd::CairoFunctions().cairo_fill_)
#define cairo_get_matrix (::qd::CairoFunctions().cairo_get_matrix_)
#define cairo_identity_matrix (::qd::CairoFunctions().cairo_identity_matrix_)
#define cairo_image_surface_create (::qd::CairoFunctions().cairo_image_surface_create_)
#define cairo_image_surface_create_for_data (::qd::CairoFunctions().cairo_image_surface_create_for_data_)
#define cairo_image_surface_get_data (::qd::CairoFunctions().cairo_image_surface_get_data_)
#define cairo_image_surface_get_stride (::qd::CairoFunctions().cairo_image_surface_get_stride_)
#define cairo_line_to (::qd::CairoFunctions().cairo_line_to_)
#define cairo_matrix_init (::qd::CairoFunctions().cairo_matrix_init_)
#define cairo_mesh_pattern_begin_patch (::qd::CairoFunctions().cairo_mesh_pattern_begin_patch_)
#define cairo_mesh_pattern_end_patch (::qd::CairoFunctions().cairo_mesh_pattern_end_patch_)
#define cairo_mesh_pattern_line_to (::qd::CairoFunctions().cairo_mesh_pattern_line_to_)
#define cairo_mesh_pattern_move_to (::qd::CairoFunctions().cairo_mesh_pattern_move_to_)
#define cairo_mesh_pattern_set_corner_color_rgba (::qd::CairoFunctions().cairo_mesh_pattern_set_corner_color_rgba_)
#define cairo_move_to (::qd::CairoFunctions().cairo_move_to_)
#define cairo_paint (::qd::CairoFunctions().cairo_paint_)
#define cairo_pattern_add_color_stop_rgba (::qd::CairoFunctions().cairo_pattern_add_color_stop_rgba_)
#define cairo_pattern_create_for_surface (::qd::CairoFunctions().cairo_pattern_create_for_surface_)
#define cairo_pattern_create_linear (::qd::CairoFunctions().cairo_pattern_create_linear_)
#define cairo_pattern_create_mesh (::qd::CairoFunctions().cairo_pattern_create_mesh_)
#define cairo_pattern_destroy (::qd::CairoFunctions().cairo_pattern_destroy_)
#define cairo_pattern_set_extend (::qd::CairoFunctions().cairo_pattern_set_extend_)
#define cairo_pattern_set_filter (::qd::CairoFunctions().cairo_pattern_set_filter_)
#define cairo_pattern_set_matrix (::qd::CairoFunctions().cairo_pattern_set_matrix_)
#define cairo_recording_surface_create (::qd::CairoFunctions().cairo_recording_surface_create_)
#define cairo_recording_surface_ink_extents (::qd::CairoFunctions().cairo_recording_surface_ink_extents_)
#define cairo_rectangle (::qd::CairoFunctions().cairo_rectangle_)
#define cairo_scale (::qd::CairoFunctions().cairo_scale_)
#define cairo_set_antialias (::qd::CairoFunctions().cairo_set_antialias_)
#define cairo_set_dash (::qd::CairoFunctions().cairo_set_dash_)
#define cairo_set_fill_rule (::qd::CairoFunctions().cairo_set_fill_rule_)
#define cairo_set_line_cap (::qd::CairoFunctions().cairo_set_line_cap_)
#define cairo_set_line_join (::qd::CairoFunctions().cairo_set_line_join_)
#define cairo_set_line_width (::qd::CairoFunctions().cairo_set_line_width_)
#define cairo_set_miter_limit (::qd::CairoFunctions().cairo_set_miter_limit_)
#define cairo_set_operator (::qd::CairoFunctions().cairo_set_operator_)
#define cairo_set_source (::qd::CairoFunctions().cairo_set_source_)
#define cairo_set_source_rgba (::qd::CairoFunctions().cairo_set_source_rgba_)
#define cairo_set_source_surface (::qd::CairoFunctions().cairo_set_source_surface_)
// Token replacement here rewrites cairo_status wherever it is written, called or not. The enum
// type cairo_status_t is a different token and is left alone.
#define cairo_status (::qd::CairoFunctions().cairo_status_)
#define cairo_stroke (::qd::CairoFunctions().cairo_stroke_)
#define cairo_surface_destroy (::qd::CairoFunctions().cairo_surface_destroy_)
#define cairo_surface_flush (::qd::CairoFunctions().cairo_surface_flush_)
#define cairo_surface_mark_dirty (::qd::CairoFunctions().cairo_surface_mark_dirty_)
#define cairo_transform (::qd::CairoFunctions().cairo_transform_)
#define cairo_translate (::qd::CairoFunctions().cairo_translate_)
#define cairo_user_to_device_distance (::qd::CairoFunctions().cairo_user_to_device_distance_)
