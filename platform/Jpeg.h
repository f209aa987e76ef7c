#pragma once
// JPEG files through libjpeg: decoding into a device-independent bitmap and
// encoding one.
//
// Grey pictures decode to 8 bits with a grey colour table, colour and CMYK
// pictures to 24 bits.  Decoder errors, a file that ends early, pictures
// larger than MaxImageBytes and progressive files with an absurd number of
// scans raise EReadError with libjpeg's message.

#include <cstdint>
#include <vector>

#include "platform/Dib.h"
#include "platform/Streams.h"

namespace qd {

// Decodes a JPEG file held in memory; Used (when given) receives the number
// of bytes up to the end-of-image marker.
TDib DecodeJpeg(const uint8_t* Data, std::size_t Size, std::size_t* Used = nullptr);
// Decodes the JPEG file that starts at the stream's position; the stream is
// read to its end and left after the end-of-image marker.
TDib ReadJpeg(TStream& Stream);

// Encodes a bitmap as a baseline JPEG file (Quality 1 .. 100, pinned).
// Grayscale writes one luminance channel.  Alpha, where the bitmap has
// one, is flattened over white.  Raises EArgumentError for an empty bitmap
// and EWriteError when libjpeg fails.
std::vector<uint8_t> EncodeJpeg(const TDib& Dib, int Quality = 90, bool Grayscale = false);
void WriteJpeg(const TDib& Dib, TStream& Stream, int Quality = 90, bool Grayscale = false);

// True when the bytes start with the JPEG start-of-image marker.
bool IsJpegSignature(const void* Data, std::size_t Size) noexcept;

}  // namespace qd
