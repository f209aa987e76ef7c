#pragma once
// Static embedded objects made from graphics, for writers that store a
// picture as an OLE frame.

#include <cstdint>
#include <string>

namespace qd {

class TGraphic;

// Data := the compound-file bytes (a whole number of 512-byte sectors) of a
// static object showing Graphic in clipboard format Format:
// - 2 (bitmap): the pixels of a TBitmap or TqdBitmap as they are, any other
//   graphic drawn onto a 24-bit bitmap of its size; stored as a
//   device-independent bitmap;
// - 14 (enhanced metafile): only for a TMetafile; stored as it is;
// - 3 (metafile picture): Windows metafiles cannot be made here, so the
//   picture is stored as an enhanced metafile (a TMetafile as it is, any
//   other graphic recorded onto a metafile canvas of its size).
// The extent is the graphic's size in 0.01 mm (pixels at the screen's
// pixels per inch; a metafile's own frame size).  Raises EConvertError for
// an empty graphic or a format the graphic cannot give, EArgumentError for
// another format; Data is then unchanged.
void MakeOleStaticData(const TGraphic& Graphic, uint16_t Format, std::string& Data);

}  // namespace qd
