#pragma once
// Embedded objects for the tests of the object stand-in and of OLE frames:
// storages laid out by hand after the public description of OLE storages
// and presentation streams, and a Windows metafile laid out by hand.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Dib.h"

namespace qd::test {

// The compound file of a paint program's "Bitmap Image" object: a root of
// its class with the streams "\1Ole", "\1CompObj", "\3ObjInfo" and
// "\1Ole10Native" (a 32-bit size, then Bitmap as a BMP file), and no
// presentation stream.
std::string PaintObjectData(const TDib& Bitmap);

// A Windows metafile without placeable header whose window is 100 x 50
// units: its left half filled in Left, its right half in Right (colours
// as 0x00BBGGRR), without outlines.
std::vector<uint8_t> HalvesWindowsMetafile(uint32_t Left, uint32_t Right);

// The compound file of an object whose only picture is the presentation
// stream "\2OlePres000" holding the Windows metafile Wmf (clipboard format
// 3, the content aspect) with the extent Width x Height in 0.01 mm.
std::string MetafileObjectData(const std::vector<uint8_t>& Wmf, uint32_t Width, uint32_t Height);

}  // namespace qd::test
