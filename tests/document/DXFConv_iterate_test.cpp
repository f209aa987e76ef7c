// The iteration protocol and the guards of shared state.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// A leaf with a name, standing for a drawable entity.
class TLeaf : public TqdDXFObjectEntityLineType {
public:
  // Passing false for InClip makes IsInClipBox answer false, so the walk skips this leaf entirely,
  // as with "hidden" in the fixture.
  explicit TLeaf(std::string N, bool InClip = true) : Tag(std::move(N)), InClip(InClip) {}
  std::string GetDescription() const override { return Tag; }
  TqdEntType GetEntType() const override { return ceLine; }
  // The converter argument is ignored, which lets the clip test below call Iterate with a null
  // converter.
  bool IsInClipBox(TqdDXFConverter*) const override { return InClip; }
  std::string Tag;
  bool InClip;
};

// An entity with content that follows the contract of the protocol (as
// inserts and leaders do): its content is walked only when the entity
// callback answers non-zero.
class TComplex : public TqdDXFGroup {
public:
  explicit TComplex(std::string N) : Tag(std::move(N)) {}
  std::string GetDescription() const override { return Tag; }
  TqdEntType GetEntType() const override { return ceInsert; }
  // IterateWithContent reports this entity first; the lambda walks the children through
  // IterateItems only when the entity callback answered non-zero. The tests expect the finish
  // callback after the content, no finish when the answer was zero, and no finish when the content
  // raises.
  int32_t Iterate(TqdDXFConverter* C, const TqdEntityProc& EntityProc, const TqdEntityProc& FinishProc) override {
    return IterateWithContent(C, EntityProc, FinishProc,
                              [&](int32_t) { IterateItems(C, EntityProc, FinishProc); });
  }
  std::string Tag;
};

// The proxy keeps the base Iterate. The tests expect it to walk its content whatever the entity
// callback answers, and to call the finish callback even when that content raises.
class TProxy : public TqdDXFProxy {
public:
  explicit TProxy(std::string N) : Tag(std::move(N)) {}
  std::string GetDescription() const override { return Tag; }
  std::string Tag;
};

// Records the walk as "E:name" and "F:name"; the entity callback answers
// from Answers by name (1 when not listed).
struct TRecorder {
  std::vector<std::string> Log;
  std::vector<std::pair<std::string, int32_t>> Answers;
  std::string ThrowAt;
  // The lambda captures this, so the recorder must outlive the walk. The name is logged before the
  // throw check, so the entity that raises still appears in Log. The first matching entry in
  // Answers wins.
  TqdEntityProc EntityProc() {
    return [this](TqdDXFEntity* E) {
      const std::string N = E->GetDescription();
      Log.push_back("E:" + N);
      if (N == ThrowAt) throw Exception("stop at " + N);
      for (auto& [Name, A] : Answers)
        if (Name == N) return A;
      return int32_t(1);
    };
  }
  // The answer of the finish callback is fixed at 0; the tests check only the order of calls.
  TqdEntityProc FinishProc() {
    return [this](TqdDXFEntity* E) {
      Log.push_back("F:" + E->GetDescription());
      return int32_t(0);
    };
  }
};

// Model layout: a, C1 [c1, c2], P [p1], C2 [d1], hidden, b.
struct TWalkFixture {
  // Each fixture creates its own document, so repeated walks in one test start from an untouched
  // model.
  TqdConverterRef Doc = TqdConverterRef::Create();
  // The order of AddEntity calls sets the walk order. Children are added before their owner is
  // added to the model.
  TWalkFixture() {
    TqdDXFLayout* Model = Doc->GetModelLayout();
    Model->AddEntity(new TLeaf("a"));
    auto* C1 = new TComplex("C1");
    C1->AddEntity(new TLeaf("c1"));
    C1->AddEntity(new TLeaf("c2"));
    Model->AddEntity(C1);
    auto* P = new TProxy("P");
    P->AddEntity(new TLeaf("p1"));
    Model->AddEntity(P);
    auto* C2 = new TComplex("C2");
    C2->AddEntity(new TLeaf("d1"));
    Model->AddEntity(C2);
    Model->AddEntity(new TLeaf("hidden", false));
    Model->AddEntity(new TLeaf("b"));
  }
};

// Leaves get no "F:" entry. "hidden" is absent because it lies outside the clip box. Each owner's
// "E:" precedes its content and its "F:" follows it.
TEST(Iteration, TheWalkReportsEntitiesBeforeTheirContentAndFinishesAfter) {
  TWalkFixture F;
  TRecorder R;
  F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:a", "E:C1", "E:c1", "E:c2", "F:C1", "E:P", "E:p1", "F:P", "E:C2",
                                             "E:d1", "F:C2", "E:b"}));
}

TEST(Iteration, AZeroAnswerStopsTheExpansionOfThatEntityOnly) {
  struct Case {
    const char* Refused;
    std::vector<std::string> Expected;
  };
  const Case Cases[] = {
      // The complex entity is reported, its content and its finish are not.
      {"C1", {"E:a", "E:C1", "E:P", "E:p1", "F:P", "E:C2", "E:d1", "F:C2", "E:b"}},
      // A proxy always shows its content.
      {"P", {"E:a", "E:C1", "E:c1", "E:c2", "F:C1", "E:P", "E:p1", "F:P", "E:C2", "E:d1", "F:C2", "E:b"}},
      // A leaf's answer changes nothing.
      {"a", {"E:a", "E:C1", "E:c1", "E:c2", "F:C1", "E:P", "E:p1", "F:P", "E:C2", "E:d1", "F:C2", "E:b"}},
  };
  // A fresh fixture and recorder per case keep the answers and logs of one case out of the next.
  for (const Case& C : Cases) {
    TWalkFixture F;
    TRecorder R;
    R.Answers = {{C.Refused, 0}};
    F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc());
    EXPECT_EQ(R.Log, C.Expected) << C.Refused;
  }
}

TEST(Iteration, AnEmptyFinishCallbackIsNotCalledAndAnEmptyEntityCallbackExpandsNothing) {
  TWalkFixture F;
  TRecorder R;
  // An empty finish callback removes every "F:" entry. Content is still expanded because each
  // answer is 1.
  F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), R.EntityProc(), TqdEntityProc());
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:a", "E:C1", "E:c1", "E:c2", "E:P", "E:p1", "E:C2", "E:d1", "E:b"}));

  // Without an entity callback only the content that is always shown (the
  // proxy's) is walked; nothing is reported.
  TRecorder Finish;
  // An empty entity callback counts as a zero answer, so C1 and C2 are not expanded. The proxy's
  // content is walked, but p1 is never reported, which leaves only the proxy's finish.
  F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), TqdEntityProc(), Finish.FinishProc());
  EXPECT_EQ(Finish.Log, (std::vector<std::string>{"F:P"}));
}

TEST(Iteration, AProxyFinishesAlsoWhenItsContentRaises) {
  TWalkFixture F;
  TRecorder R;
  // Raising at p1 stops the walk before C2 and b. "F:P" is still logged while the exception passes
  // through the proxy.
  R.ThrowAt = "p1";
  EXPECT_THROW(F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), R.EntityProc(), R.FinishProc()), Exception);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:a", "E:C1", "E:c1", "E:c2", "F:C1", "E:P", "E:p1", "F:P"}));

  // A complex entity whose content raises does not finish.
  TRecorder S;
  // When c2 raises, "F:C1" is missing from the log, unlike the proxy case above.
  S.ThrowAt = "c2";
  EXPECT_THROW(F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), S.EntityProc(), S.FinishProc()), Exception);
  EXPECT_EQ(S.Log, (std::vector<std::string>{"E:a", "E:C1", "E:c1", "E:c2"}));
}

TEST(Iteration, TheLayoutWalkResetsTheDrawingStateAndPutsItBack) {
  TWalkFixture F;
  TqdDrawState State = MakeDrawState();
  // The marker is only compared by address and is never dereferenced.
  TqdDXFInsert* const Marker = reinterpret_cast<TqdDXFInsert*>(&State);  // any non-null value
  State.CurrentInsert = Marker;
  State.CurrentColor = 0x123456;
  State.XScale = 2.0f;
  State.YScale = 3.0f;
  MakeTranslateMatrixXYZ(State.BlockTransform, 5, 6, 7);
  MakeScaleMatrix(State.DrawMatrix, 4, 4, 4);
  // The document holds a pointer to this local state; it is cleared at the end before State goes
  // away.
  F.Doc->SetDrawState(&State);

  std::vector<TqdDrawState> Seen;
  // Each call copies the state the document exposes at that moment, so later changes do not alter
  // Seen.
  TqdEntityProc Proc = [&](TqdDXFEntity*) {
    Seen.push_back(*F.Doc->GetDrawState());
    return int32_t(1);
  };
  F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), Proc, TqdEntityProc());
  ASSERT_FALSE(Seen.empty());
  // The first callback (entity a) sees the reset state. The insert, colour, scales, block lines
  // and block translation are back at their defaults, while the draw matrix keeps the image's
  // scale of 4.
  const TqdDrawState& During = Seen.front();
  EXPECT_EQ(During.CurrentInsert, nullptr);
  EXPECT_EQ(During.CurrentColor, int32_t(ColorCodeByLayer));
  EXPECT_EQ(During.XScale, 0.0f);
  EXPECT_EQ(During.YScale, 0.0f);
  EXPECT_EQ(During.BlockLines, DefaultLines());
  // Row 3 of the matrix holds the translation; MakeTranslateMatrixXYZ(5,6,7) puts {5,6,7} there,
  // as checked after the raising walk.
  EXPECT_TRUE(IsEqualFPoint(During.BlockTransform[3], TFPoint{0, 0, 0}, 0));
  EXPECT_EQ(During.DrawMatrix[0].X, 4.0);  // the draw matrix is the image's

  // Afterwards, and after a walk that raises, the state is as it was.
  EXPECT_EQ(State.CurrentInsert, Marker);
  EXPECT_EQ(State.CurrentColor, 0x123456);
  // The callback writes 99 into State directly. The checks after the throw expect 0x123456, so the
  // walk writes its saved copy back over changes made during it.
  TqdEntityProc Raising = [&](TqdDXFEntity* E) -> int32_t {
    State.CurrentColor = 99;
    if (E->GetDescription() == "c1") throw Exception("raised");
    return 1;
  };
  EXPECT_THROW(F.Doc->GetModelLayout()->Iterate(F.Doc.Get(), Raising, TqdEntityProc()), Exception);
  EXPECT_EQ(State.CurrentInsert, Marker);
  EXPECT_EQ(State.CurrentColor, 0x123456);
  EXPECT_EQ(State.XScale, 2.0f);
  EXPECT_TRUE(IsEqualFPoint(State.BlockTransform[3], TFPoint{5, 6, 7}, 0));
  F.Doc->SetDrawState(nullptr);
}

TEST(Iteration, GuardsPutSharedStateBackWhenAnExceptionPasses) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  TFMatrix Start;
  MakeTranslateMatrixXYZ(Start, 1, 2, 3);
  // The translation (1,2,3) puts 2 in row 3's Y, which each case checks afterwards.
  Doc->SetDrawMatrix(Start);
  const TFRect Clip = MakeFRect(0, 10, 0, 10, 0, 0);
  Doc->SetClipBox(Clip);
  Doc->SetClipActive(true);
  TqdDrawState State = MakeDrawState();
  Doc->SetDrawState(&State);

  struct Case {
    const char* Name;
    std::function<void()> Change;
  };
  // Each case changes one piece of shared document state inside a guard's scope and then throws.
  // The guard's destructor must put the piece back during unwinding.
  const Case Cases[] = {
      {"insert matrix",
       [&] {
         TqdInsertMatrixGuard G(Doc.Get());
         Doc->SetDrawMatrix(IdentityMatrix);
         throw std::runtime_error("x");
       }},
      {"clip",
       [&] {
         TqdClipGuard G(Doc.Get());
         Doc->SetClipBox(EmptyBox);
         Doc->SetClipActive(false);
         throw std::runtime_error("x");
       }},
      {"expand inserts",
       [&] {
         // The second argument sets the flag for the guard's lifetime; outside it the flag reads
         // false.
         TqdExpandInsertsGuard G(Doc.Get(), true);
         EXPECT_TRUE(Doc->GetExpandInsertsDirectly());
         throw std::runtime_error("x");
       }},
      {"drawing state",
       [&] {
         // The state reached through GetState is the document's; after the throw, State again
         // holds MakeDrawState's values.
         TqdDrawStateGuard G(Doc.Get());
         G.GetState()->CurrentColor = 5;
         G.GetState()->NotPlainMatrix = 1;
         throw std::runtime_error("x");
       }},
  };
  // Every piece is checked after each case, so a guard that disturbed state it does not own would
  // also fail.
  for (const Case& C : Cases) {
    EXPECT_THROW(C.Change(), std::runtime_error) << C.Name;
    EXPECT_EQ(Doc->GetDrawMatrix()[3].Y, 2.0) << C.Name;
    EXPECT_TRUE(Doc->GetClipActive()) << C.Name;
    EXPECT_EQ(Doc->GetClipBox().Right(), 10.0) << C.Name;
    EXPECT_FALSE(Doc->GetExpandInsertsDirectly()) << C.Name;
    EXPECT_EQ(State.CurrentColor, int32_t(ColorCodeByLayer)) << C.Name;
    EXPECT_EQ(State.NotPlainMatrix, 0) << C.Name;
  }
  // Without a drawing state the guard has nothing to keep.
  Doc->SetDrawState(nullptr);
  // With no drawing state, or with no document, the guard holds nothing and GetState gives null.
  TqdDrawStateGuard None(Doc.Get());
  EXPECT_EQ(None.GetState(), nullptr);
  TqdDrawStateGuard NoDocument(nullptr);
  EXPECT_EQ(NoDocument.GetState(), nullptr);
}

TEST(Iteration, EntitiesOutsideTheClipBoxAreNotReported) {
  TLeaf Out("out", false);
  TLeaf In("in", true);
  int Calls = 0;
  TqdEntityProc Proc = [&](TqdDXFEntity*) { return ++Calls; };
  // Outside the clip box the leaf answers 0 without calling the callback. Inside, it returns the
  // callback's answer: the counter yields 1 and then 2.
  EXPECT_EQ(Out.Iterate(nullptr, Proc, TqdEntityProc()), 0);
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(In.Iterate(nullptr, Proc, TqdEntityProc()), 1);
  EXPECT_EQ(In.Iterate(nullptr, Proc, TqdEntityProc()), 2);  // the callback's answer is returned
}

}  // namespace
}  // namespace qd
