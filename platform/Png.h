#pragma once
// PNG files through libpng: decoding into a device-independent bitmap and
// encoding one, losslessly.
//
// Every PNG colour type decodes to 24 bits, or to 32 bits with an alpha
// channel (straight, not premultiplied) when the file has transparency;
// 16-bit samples are reduced to 8.  Errors raise EReadError with libpng's
// message; pictures larger than MaxImageBytes are refused before decoding.

#include <cstdint>
#include <vector>

#include "platform/Dib.h"
#include "platform/Streams.h"

namespace qd {

// Decodes a PNG file held in memory; Used (when given) receives the number
// of bytes up to the end of its last chunk.
TDib DecodePng(const uint8_t* Data, std::size_t Size, std::size_t* Used = nullptr);
// Decodes the PNG file that starts at the stream's position; the stream is
// left after the bytes the decoder used.
TDib ReadPng(TStream& Stream);

// Encodes a bitmap: 32 bits with alpha as RGBA, everything else as RGB.
std::vector<uint8_t> EncodePng(const TDib& Dib);
void WritePng(const TDib& Dib, TStream& Stream);

// True when the bytes start with the eight-byte PNG signature.
bool IsPngSignature(const void* Data, std::size_t Size) noexcept;

}  // namespace qd
