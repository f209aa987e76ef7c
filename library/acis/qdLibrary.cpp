#include "acis/qdLibrary.h"

#include "acis/DXFConv_brep.h"
#include "document/DXFConv_routines.h"

namespace qd {

void InitializeLibrary() {
  // Built on the first call only; one thread, so no lock is needed.
  static const bool Initialized = [] {
    InitializeDocumentClasses();
    InitializeSolidClasses();
    return true;
  }();
  (void)Initialized;
}

}  // namespace qd
