#pragma once
// libjpeg, bound by name when first used (SharedLibrary.h): libjpeg.so.62. For
// JPEG files: Jpeg.cpp.  Included in place of the library's headers: it
// includes them and makes the names of the functions below stand for the bound
// ones in the including file.

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include "platform/SharedLibrary.h"

#define QD_JPEG_FUNCTIONS(X) \
  X(jpeg_CreateCompress) \
  X(jpeg_CreateDecompress) \
  X(jpeg_destroy_compress) \
  X(jpeg_destroy_decompress) \
  X(jpeg_finish_compress) \
  X(jpeg_finish_decompress) \
  X(jpeg_mem_dest) \
  X(jpeg_mem_src) \
  X(jpeg_read_header) \
  X(jpeg_read_scanlines) \
  X(jpeg_set_defaults) \
  X(jpeg_set_quality) \
  X(jpeg_start_compress) \
  X(jpeg_start_decompress) \
  X(jpeg_std_error) \
  X(jpeg_write_scanlines)

namespace qd {

// JpegFunctions(): the functions, the library opened and bound on the first call.
QD_BOUND_LIBRARY(TJpegFunctions, JpegFunctions, "libjpeg.so.62", QD_JPEG_FUNCTIONS)

}  // namespace qd

#define jpeg_CreateCompress (::qd::JpegFunctions().jpeg_CreateCompress_)
#define jpeg_CreateDecompress (::qd::JpegFunctions().jpeg_CreateDecompress_)
#define jpeg_destroy_compress (::qd::JpegFunctions().jpeg_destroy_compress_)
#define jpeg_destroy_decompress (::qd::JpegFunctions().jpeg_destroy_decompress_)
#define jpeg_finish_compress (::qd::JpegFunctions().jpeg_finish_compress_)
#define jpeg_finish_decompress (::qd::JpegFunctions().jpeg_finish_decompress_)
#define jpeg_mem_dest (::qd::JpegFunctions().jpeg_mem_dest_)
#define jpeg_mem_src (::qd::JpegFunctions().jpeg_mem_src_)
#define jpeg_read_header (::qd::JpegFunctions().jpeg_read_header_)
#define jpeg_read_scanlines (::qd::JpegFunctions().jpeg_read_scanlines_)
#define jpeg_set_defaults (::qd::JpegFunctions().jpeg_set_defaults_)
#define jpeg_set_quality (::qd::JpegFunctions().jpeg_set_quality_)
#define jpeg_start_compress (::qd::JpegFunctions().jpeg_start_compress_)
#define jpeg_start_decompress (::qd::JpegFunctions().jpeg_start_decompress_)
#define jpeg_std_error (::qd::JpegFunctions().jpeg_std_error_)
#define jpeg_write_scanlines (::qd::JpegFunctions().jpeg_write_scanlines_)
