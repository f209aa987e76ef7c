/*
 * Turns a graphic into the bytes of a static OLE object in one of three clipboard formats.
 * MakeOleStaticData first checks the format and that the graphic is not empty. It then builds
 * either a device-independent bitmap (a bitmap's own pixels, or the graphic drawn onto a 24-bit
 * bitmap) or a metafile (the graphic's own, or one recorded through a metafile canvas). It passes
 * that to MakeStaticOleObject with an extent in 0.01 mm.
 */
#include "graphics/qdOle.h"

#include <memory>

#include "platform/DeviceContext.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Ole.h"
#include "graphics/qdBitmap.h"

namespace qd {

namespace {

// Pixels to 0.01 mm: 2540 per inch divided by pixels per inch, or by 96 when the screen reports
// none; 192 pixels at 96 per inch give 5080.
int32_t PixelsToHimetric(int32_t Pixels, int32_t PerInch) { return MulDiv(Pixels, 2540, PerInch > 0 ? PerInch : 96); }

}  // namespace

void MakeOleStaticData(const TGraphic& Graphic, uint16_t Format, std::string& Data) {
  if (Format != CF_BITMAP && Format != CF_METAFILEPICT && Format != CF_ENHMETAFILE)
    throw EArgumentError("A static object takes the clipboard formats 2, 3 and 14, not " + std::to_string(Format));
  if (Graphic.GetEmpty()) throw EConvertError("An empty picture cannot become a static object");
  const int32_t W = Graphic.GetWidth();
  const int32_t H = Graphic.GetHeight();
  const TDeviceCaps Caps = GetScreenCaps();
  std::vector<uint8_t> Bytes;
  if (Format == CF_BITMAP) {
    TDib Dib;
    if (const auto* B = dynamic_cast<const TBitmap*>(&Graphic)) {
      Dib = B->GetDib();
    } else if (const auto* Q = dynamic_cast<const TqdBitmap*>(&Graphic)) {
      Dib = Q->GetDib();
    } else {
      TBitmap Stretched(W, H, pf24bit);
      Graphic.Draw(Stretched.GetCanvas(), MakeRect(0, 0, W, H));
      Dib = Stretched.GetDib();
    }
    if (Dib.Empty()) throw EConvertError("The picture has no pixels");
    Bytes = MakeStaticOleObject(Dib, PixelsToHimetric(Dib.GetWidth(), Caps.LogPixelsX),
                                PixelsToHimetric(Dib.GetHeight(), Caps.LogPixelsY));
  } else if (const auto* M = dynamic_cast<const TMetafile*>(&Graphic)) {
    Bytes = MakeStaticOleObject(*M, M->GetMMWidth(), M->GetMMHeight());
  } else if (Format == CF_ENHMETAFILE) {
    throw EConvertError("Only a metafile can become a static object of an enhanced metafile");
  } else {
    TMetafile Recorded;
    Recorded.SetWidth(W);
    Recorded.SetHeight(H);
    {
      TMetafileCanvas Canvas(Recorded);
      Graphic.Draw(Canvas, MakeRect(0, 0, W, H));
      Canvas.Close();
    }
    if (Recorded.GetEmpty()) throw EConvertError("The picture could not be recorded as a metafile");
    Bytes = MakeStaticOleObject(Recorded, PixelsToHimetric(W, Caps.LogPixelsX), PixelsToHimetric(H, Caps.LogPixelsY));
  }
  // Assigned last, after every check that can throw, so a failure leaves Data unchanged.
  Data.assign(Bytes.begin(), Bytes.end());
}

}  // namespace qd
