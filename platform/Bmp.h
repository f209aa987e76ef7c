#pragma once
// BMP files: reading and writing device-independent bitmaps.
//
// The reader takes the 12-byte core header and the 40-, 52-, 56-, 108- and
// 124-byte information headers; 1, 4, 8, 16, 24 and 32 bits per pixel;
// bottom-up and top-down rows; uncompressed pixels and bit-field masks.
// Run-length and embedded JPEG/PNG compression are refused.  Every field is
// checked before use: a malformed, truncated or oversized file raises
// EReadError with a message and never allocates more than the file can fill.

#include "platform/Dib.h"
#include "platform/Streams.h"

namespace qd {

// Reads one BMP file starting at the stream's position (offsets inside the
// file count from there).  Afterwards the stream stands after the pixels.
TDib ReadBmp(TStream& Stream);

// Writes Dib as a BMP file at the stream's position: the 40-byte header
// (followed by the three masks when the format is not plain 5-5-5 or
// 8-8-8, or a 108-byte header when the bitmap has an alpha channel), the
// colour table, then the pixels bottom-up.  Raises EArgumentError for an
// empty bitmap.
void WriteBmp(const TDib& Dib, TStream& Stream);

// True when the bytes start with the BMP signature "BM".
bool IsBmpSignature(const void* Data, std::size_t Size) noexcept;

}  // namespace qd
