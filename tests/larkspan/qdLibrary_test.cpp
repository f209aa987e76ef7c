// The library's initialisation: the document and solid classes are
// registered by type name, once.

#include <gtest/gtest.h>

#include "acis/DXFConv_brep.h"
#include "larkspan/qdLibrary.h"
#include "document/DXFConv.h"
#include "document/DXFConv_viewport.h"
#include "document/qdLines.h"
#include "foundation/Properties.h"
#include "graphics/GDIPLUS.h"

namespace qd {
namespace {

TEST(Library, InitializationRegistersTheDocumentAndSolidClassesOnce) {
  // This program registers nothing else, so the classes are unknown before.
  EXPECT_EQ(FindEntityClass("line"), nullptr);
  EXPECT_EQ(FindEntityClass("3dsolid"), nullptr);
  EXPECT_EQ(GdiPlusStatus(), -1);
  const int32_t Before = PropertyTypes().GetCount();

  InitializeLibrary();
  struct Case {
    const char* TypeName;
    const TClassInfo* Class;
  };
  const Case Cases[] = {
      {"LINE", &TqdDXFLine::StaticClassInfo()},         {"insert", &TqdDXFInsert::StaticClassInfo()},
      {"viewport", &TqdDXFViewport::StaticClassInfo()}, {"layer", &TqdDXFLayer::StaticClassInfo()},
      {"3dSolid", &TqdDXF3dSolid::StaticClassInfo()},   {"region", &TqdDXFRegion::StaticClassInfo()},
      {"surface", &TqdDXFSurface::StaticClassInfo()},  {"mtext", &TqdDXFMText::StaticClassInfo()},
      {"tolerance", &TqdDXFTolerance::StaticClassInfo()},
  };
  for (const Case& C : Cases) EXPECT_EQ(FindEntityClass(C.TypeName), C.Class) << C.TypeName;
  const int32_t After = PropertyTypes().GetCount();
  EXPECT_GT(After, Before);
  EXPECT_EQ(GdiPlusStatus(), 0);  // the vector-graphics layer is started
  // Line types get the glyphs of their text elements from the drawing.
  const TqdLTypeGlyphBuilder Builder = SetLineTypeGlyphBuilder({});
  EXPECT_TRUE(Builder);
  SetLineTypeGlyphBuilder(Builder);

  // Later calls, and the subsystems' own routines called again, add nothing.
  InitializeLibrary();
  InitializeDocumentClasses();
  InitializeSolidClasses();
  EXPECT_EQ(PropertyTypes().GetCount(), After);
  EXPECT_EQ(FindEntityClass("line"), &TqdDXFLine::StaticClassInfo());
}

}  // namespace
}  // namespace qd
