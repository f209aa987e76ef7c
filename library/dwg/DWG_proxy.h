#pragma once
// Proxy graphics: the drawing commands a proxy entity (or a surface) keeps
// to show itself, decoded into ordinary document entities that become the
// proxy's children, and the pass after loading that gives those children
// their layer, line type, colour and text style from the drawing's tables.
//
// A block is: RL total size, RL command count, then the commands, each an
// RL size (bytes, counting the size and the opcode), an RL opcode and its
// fields.  Every command and every field must lie inside its command and
// the block: the first one that does not ends the decoding, and the proxy
// keeps the children made so far.  Every command continues at its end.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/qdTypes.h"

namespace qd {

class TdwgReader;
class TqdDXFEntity;
class TqdDXFProxy;

// The drawing attributes a child was decoded under.  Indexes count in the
// order of the drawing's tables (see CompleteDWGProxies); -1 is unset.
struct TdwgProxyAttributes {
  int32_t Layer = -1;
  int32_t LineType = -1;
  int32_t Color = -1;
  int32_t LineWeight = 0;
  int32_t Marker = 0;
  double LineTypeScale = 0.0;
  int32_t PlotStyle1 = 0;
  int32_t PlotStyle2 = 0;
  // A true colour (0x00BBGGRR) set by the colour command with method 0xC2.
  uint32_t TrueColor = 0;
  uint8_t HasTrueColor = 0;
};

// The attribute record of child Index of Proxy (the default record when
// none is kept).
TdwgProxyAttributes GetProxyAttributes(const TqdDXFProxy& Proxy, int32_t Index);

// Decodes the Size bytes of a proxy-graphics block at Data into children of
// Target; texts come from the code page CodePage.  A malformed command ends
// the decoding quietly (the children made so far stay); nothing raises for
// bad data.
void DecodeProxyGraphics(const uint8_t* Data, std::size_t Size, TqdDXFProxy& Target, int32_t CodePage);

// After all objects are loaded: every proxy the reader collected gets its
// children's attributes resolved against the tables, then the children and
// the proxy itself are registered with the document.
void CompleteDWGProxies(TdwgReader& Reader);

// The angle of V's X and Y in degrees, from 0 up to 360.
double ProxyDirectionAngle(const TFPoint& V) noexcept;

}  // namespace qd
