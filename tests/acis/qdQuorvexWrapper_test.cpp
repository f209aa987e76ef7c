// The binding of the mesh library: one binding per process, a library
// without its parser entry counts as absent, entries that fail answer -1,
// and the switches for the process and for one thread.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "acis/support/AcisTestSupport.h"
#include "foundation/qdConsts.h"

namespace qd {
namespace {

using namespace qd::test;

TEST(QuorvexBinding, AnAbsentLibraryIsTriedOnceAndGivesWireframes) {
  struct TCase {
    const char* Name;
    bool Empty;  // an empty module: no library at all
    std::vector<std::string> Missing;
    bool Available;
  };
  const TCase Cases[] = {
      {"complete", false, {}, true},
      {"without qdInitParser", false, {"qdInitParser"}, false},
      {"without anything", false, {"qdInitContext", "qdFreeContext", "qdEndMakeShape", "qdFailureMakeShape",
                            "qdFile3DVectFile", "qdBeginMakeShape", "qdInvertMatrix", "qdEndWire", "qdBeginWire",
                            "qdAddConeSurface", "qdAddPlaneSurface", "qdAddTorusSurface", "qdAddSphereSurface",
                            "qdAddSplineSurface", "qdAddEllipse", "qdAddArc", "qdAddLine", "qdAddStraight",
                            "qdAddBSpline", "qdInitParser"},
       false},
      {"empty module", true, {}, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRecordingModule Rec;
    const TQuorvexModuleScope Scope(C.Empty ? TqdQuorvexModule() : Rec.Module(C.Missing));
    EXPECT_FALSE(QuorvexLoadTried);
    // The first call tries the load; the later ones find it tried.
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(QuorvexAvailable(), C.Available);
      EXPECT_TRUE(QuorvexLoadTried);
    }
    // A missing entry answers -1 without reaching anything.
    TqdQuorvexContext Ctx{};
    EXPECT_EQ(QuorvexInitParser(&Ctx, nullptr), C.Available ? 0 : -1);
    // Without the library a solid is a wireframe; with it, face blocks.
    TqdConverterRef Doc = NewSolidDocument();
    auto* S = AddSolid(Doc.Get(), BoxSolid(1, 2, 3).Sat());
    if (C.Available) {
      ASSERT_EQ(S->GetCount(), 1);
      EXPECT_EQ(S->GetEntity(0)->GetEntType(), ceInsert);
    } else {
      EXPECT_EQ(S->GetCount(), 6 + 12 * 2);  // a marker per loop, a line per coedge
    }
    // Neither the calls nor the solid tried again: a module was asked once
    // (an empty one has nothing to ask).
    EXPECT_TRUE(QuorvexLoadTried);
    if (!C.Empty) {
      EXPECT_EQ(Rec.Bindings, 1);
    }
  }
  // The linked library again.
  EXPECT_TRUE(QuorvexAvailable());
}

TEST(QuorvexBinding, AnEntryThatRaisesAnswersMinusOne) {
  TRecordingModule Rec;
  Rec.Throw = true;
  const TQuorvexModuleScope Scope(Rec.Module());
  ASSERT_TRUE(QuorvexAvailable());
  TqdQuorvexContext Ctx{};
  const TqdPlaneData D{};
  EXPECT_EQ(QuorvexAddPlaneSurface(&Ctx, &D), -1);
  // In a solid: every face is refused, so no face keeps a block.
  TqdConverterRef Doc = NewSolidDocument();
  auto* S = AddSolid(Doc.Get(), BoxSolid(1, 1, 1).Sat());
  const TBlockCensus C = CensusOf(*S);
  EXPECT_EQ(C.Blocks, 1u);  // the model block only
  EXPECT_EQ(C.FaceGroups, 0u);
}

TEST(QuorvexBinding, SwitchesForTheProcessAndForOneThread) {
  ASSERT_TRUE(QuorvexAvailable());
  QuorvexDisabled = true;
  EXPECT_FALSE(QuorvexAvailable());
  EXPECT_TRUE(IsQuorvexDisabled());
  QuorvexDisabled = false;
  EXPECT_TRUE(QuorvexAvailable());

  bool Inside = true, InsideAfter = false, Restored = true;
  std::thread T([&] {
    DisableQuorvexInThread();
    Inside = QuorvexAvailable();
    EnableQuorvexInThread();
    InsideAfter = QuorvexAvailable();
    {
      const TqdQuorvexThreadOff Off;
      const TqdQuorvexThreadOff Nested;
    }
    Restored = IsQuorvexDisabledInThread();
  });
  // The main thread keeps its library while the other thread's is off.
  EXPECT_TRUE(QuorvexAvailable());
  T.join();
  EXPECT_FALSE(Inside);
  EXPECT_TRUE(InsideAfter);
  EXPECT_FALSE(Restored);
  EXPECT_TRUE(QuorvexAvailable());
  // The guard puts back a switch that was on before it.
  DisableQuorvexInThread();
  { const TqdQuorvexThreadOff Off; }
  EXPECT_TRUE(IsQuorvexDisabledInThread());
  EnableQuorvexInThread();
}

}  // namespace
}  // namespace qd
