// The solid-model entity classes: their place in the class tree, their kind
// codes, their children and their walk.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acis/DXFConv_brep.h"
#include "document/DXFConv.h"

namespace qd {
namespace {

TEST(SolidClasses, KindCodesAndBases) {
  struct Case {
    const TClassInfo* Class;
    TqdEntType Kind;
    const TClassInfo* Base;
  };
  const Case Cases[] = {
      {&TqdDXFRegion::StaticClassInfo(), ceRegion, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXFBody::StaticClassInfo(), ceBody, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXF3dSolid::StaticClassInfo(), ce3dSolid, &TqdDXFACISEntity::StaticClassInfo()},
      {&TqdDXFACISIndexFace::StaticClassInfo(), ce3dSolid, &TqdBrepEntity::StaticClassInfo()},
      {&TqdBrepIndexFace::StaticClassInfo(), ceBrepIndexFace, &TqdBrepGroupChild::StaticClassInfo()},
      {&TqdBrepGroupChild::StaticClassInfo(), ceNone, &TqdBrepGroup::StaticClassInfo()},
      {&TqdBrepGroup::StaticClassInfo(), ceNone, &TqdBrepEntity::StaticClassInfo()},
      {&TqdDXFACISEntity::StaticClassInfo(), ceNone, &TqdBrepEntity::StaticClassInfo()},
      {&TqdBrepEntity::StaticClassInfo(), ceNone, &TqdDXFGroup::StaticClassInfo()},
      {&TqdDXFSurface::StaticClassInfo(), ceSurface, &TqdDXFProxy::StaticClassInfo()},
  };
  for (const Case& C : Cases) {
    std::unique_ptr<TqdDXFEntity> E = CreateEntityOfClass(*C.Class);
    EXPECT_EQ(E->GetEntType(), C.Kind) << C.Class->Name;
    EXPECT_EQ(C.Class->Parent, C.Base) << C.Class->Name;
    EXPECT_TRUE(E->IsClass(*C.Class));
  }
  // The chains the document and the viewports rely on.
  TqdBrepIndexFace Face;
  EXPECT_TRUE(Face.Is<TqdBrepGroup>());
  EXPECT_TRUE(Face.Is<TqdBrepEntity>());
  EXPECT_TRUE(Face.Is<TqdDXFGroup>());
  TqdDXFSurface Surface;
  EXPECT_TRUE(Surface.Is<TqdDXFPenLine>());
  EXPECT_FALSE(Surface.Is<TqdBrepEntity>());
}

TEST(SolidClasses, ARegionCountsItsBoundaryPieces) {
  TqdDXFRegion Region;
  EXPECT_EQ(Region.GetCount(), 0);
  EXPECT_TRUE(Region.UsesInternalGroup());
  Region.AddEntity(new TqdDXFObjectEntityLineType());
  Region.AddEntity(new TqdDXFObjectEntityLineType());
  EXPECT_EQ(Region.GetCount(), 2);
  EXPECT_NE(Region.GetEntity(1), nullptr);
  Region.Clear(true);
  EXPECT_EQ(Region.GetCount(), 0);
}

TEST(SolidClasses, ASolidShowsItsContentWhateverTheCallbackAnswers) {
  struct Case {
    std::function<std::unique_ptr<TqdDXFEntity>()> Make;
    const char* Name;
  };
  const Case Cases[] = {
      {[] { return std::unique_ptr<TqdDXFEntity>(new TqdDXF3dSolid()); }, "solid"},
      {[] { return std::unique_ptr<TqdDXFEntity>(new TqdDXFSurface()); }, "surface"},
  };
  for (const Case& C : Cases) {
    std::unique_ptr<TqdDXFEntity> Solid = C.Make();
    auto* Child = new TqdDXFObjectEntityLineType();
    ASSERT_GE(Solid->AddEntity(Child), 0);
    std::vector<const TqdDXFEntity*> Log;
    TqdEntityProc Proc = [&](TqdDXFEntity* E) {
      Log.push_back(E);
      return int32_t(0);
    };
    int Finished = 0;
    TqdEntityProc Finish = [&](TqdDXFEntity* E) {
      EXPECT_EQ(E, Solid.get());
      ++Finished;
      return int32_t(0);
    };
    Solid->Iterate(nullptr, Proc, Finish);
    EXPECT_EQ(Log, (std::vector<const TqdDXFEntity*>{Solid.get(), Child})) << C.Name;
    EXPECT_EQ(Finished, 1) << C.Name;

    // A child that raises: the solid still finishes, the exception passes.
    TqdEntityProc Raising = [&](TqdDXFEntity* E) -> int32_t {
      if (E == Child) throw Exception("child");
      return 1;
    };
    EXPECT_THROW(Solid->Iterate(nullptr, Raising, Finish), Exception);
    EXPECT_EQ(Finished, 2) << C.Name;
  }
}

TEST(SolidClasses, SolidClassesAreFoundByTypeName) {
  InitializeSolidClasses();
  EXPECT_EQ(FindEntityClass("region"), &TqdDXFRegion::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("3dsolid"), &TqdDXF3dSolid::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("surface"), &TqdDXFSurface::StaticClassInfo());
  EXPECT_EQ(FindEntityClass("TqdBrepIndexFace"), &TqdBrepIndexFace::StaticClassInfo());
}

}  // namespace
}  // namespace qd
