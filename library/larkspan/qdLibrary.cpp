#include "larkspan/qdLibrary.h"

#include "acis/DXFConv_brep.h"
#include "document/DXFConv_routines.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_image.h"
#include "graphics/GDIPLUS.h"

namespace qd {

void InitializeLibrary() {
  // Built on the first call only; one thread, so no lock is needed.
  static const bool Initialized = [] {
    InitializeDocumentClasses();
    InitializeSolidClasses();
    // Started once for the process; the counted start-up is left running
    // until exit, as the drawing code expects the layer to be there.
    InitializeGdiPlus();
    // The drawing layer lends pattern fills the drawing of their tiles and
    // line types the glyphs of their text and shape elements.
    InitializeDrawing();
    // DWG files open as pictures ("dwg", "dwt", "gp2" and the clipboard
    // format of DWG pictures).
    InitializeDWG();
    return true;
  }();
  (void)Initialized;
}

}  // namespace qd
