/*
 * Makes libpng calls in the including file go through functions bound at run time from
 * libpng16.so.16. QD_BOUND_LIBRARY turns the name list into a function table. The defines then
 * send every listed name to that table. The includes, the binding and the defines must stay in
 * this order, so that png.h is read before any of its names are redefined.
 */
#pragma once
// libpng, bound by name when first used (SharedLibrary.h): libpng16.so.16. For
// PNG files: Png.cpp.  Included in place of the library's headers: it includes
// them and makes the names of the functions below stand for the bound ones in
// the including file.

#include <png.h>

#include "platform/SharedLibrary.h"

// The reader and writer in the including file may call only functions listed here, each paired
// with a define below. The entries must match what png.h declares, since the bound members take
// their names from this list.
#define QD_PNG_FUNCTIONS(X) \
  X(png_create_info_struct) \
  X(png_create_read_struct) \
  X(png_create_write_struct) \
  X(png_destroy_read_struct) \
  X(png_destroy_write_struct) \
  X(png_error) \
  X(png_get_IHDR) \
  X(png_get_bit_depth) \
  X(png_get_channels) \
  X(png_get_error_ptr) \
  X(png_get_io_ptr) \
  X(png_get_rowbytes) \
  X(png_get_valid) \
  X(png_longjmp) \
  X(png_read_end) \
  X(png_read_image) \
  X(png_read_info) \
  X(png_read_update_info) \
  X(png_set_IHDR) \
  X(png_set_bgr) \
  X(png_set_chunk_malloc_max) \
  X(png_set_expand_gray_1_2_4_to_8) \
  X(png_set_gray_to_rgb) \
  X(png_set_interlace_handling) \
  X(png_set_longjmp_fn) \
  X(png_set_palette_to_rgb) \
  X(png_set_read_fn) \
  X(png_set_strip_16) \
  X(png_set_tRNS_to_alpha) \
  X(png_set_write_fn) \
  X(png_write_end) \
  X(png_write_info) \
  X(png_write_row)

namespace qd {

// PngFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TPngFunctions, PngFunctions, "libpng16.so.16", QD_PNG_FUNCTIONS)

}  // namespace qd

// The replacement happens at each point of use, so png.h's own macros that expand to these names
// also reach the bound functions once these defines are in force.
#define png_create_info_struct (::qd::PngFunctions().png_create_info_struct_)
#define png_create_read_struct (::qd::PngFunctions().png_create_read_struct_)
#define png_create_write_struct (::qd::PngFunctions().png_create_write_struct_)
#define png_destroy_read_struct (::qd::PngFunctions().png_destroy_read_struct_)
#define png_destroy_write_struct (::qd::PngFunctions().png_destroy_write_struct_)
#define png_error (::qd::PngFunctions().png_error_)
#define png_get_IHDR (::qd::PngFunctions().png_get_IHDR_)
#define png_get_bit_depth (::qd::PngFunctions().png_get_bit_depth_)
#define png_get_channels (::qd::PngFunctions().png_get_channels_)
#define png_get_error_ptr (::qd::PngFunctions().png_get_error_ptr_)
#define png_get_io_ptr (::qd::PngFunctions().png_get_io_ptr_)
#define png_get_rowbytes (::qd::PngFunctions().png_get_rowbytes_)
#define png_get_valid (::qd::PngFunctions().png_get_valid_)
#define png_longjmp (::qd::PngFunctions().png_longjmp_)
#define png_read_end (::qd::PngFunctions().png_read_end_)
#define png_read_image (::qd::PngFunctions().png_read_image_)
#define png_read_info (::qd::PngFunctions().png_read_info_)
#define png_read_update_info (::qd::PngFunctions().png_read_update_info_)
#define png_set_IHDR (::qd::PngFunctions().png_set_IHDR_)
#define png_set_bgr (::qd::PngFunctions().png_set_bgr_)
#define png_set_chunk_malloc_max (::qd::PngFunctions().png_set_chunk_malloc_max_)
#define png_set_expand_gray_1_2_4_to_8 (::qd::PngFunctions().png_set_expand_gray_1_2_4_to_8_)
#define png_set_gray_to_rgb (::qd::PngFunctions().png_set_gray_to_rgb_)
#define png_set_interlace_handling (::qd::PngFunctions().png_set_interlace_handling_)
// png.h's png_jmpbuf macro expands to a call of png_set_longjmp_fn. With this define in place,
// setjmp-based error handling in the including file also goes through the bound function.
#define png_set_longjmp_fn (::qd::PngFunctions().png_set_longjmp_fn_)
#define png_set_palette_to_rgb (::qd::PngFunctions().png_set_palette_to_rgb_)
#define png_set_read_fn (::qd::PngFunctions().png_set_read_fn_)
#define png_set_strip_16 (::qd::PngFunctions().png_set_strip_16_)
#define png_set_tRNS_to_alpha (::qd::PngFunctions().png_set_tRNS_to_alpha_)
#define png_set_write_fn (::qd::PngFunctions().png_set_write_fn_)
#define png_write_end (::qd::PngFunctions().png_write_end_)
#define png_write_info (::qd::PngFunctions().png_write_info_)
#define png_write_row (::qd::PngFunctions().png_write_row_)
