// Proxy entities: children, box, the walk that always shows the content,
// clearing, guards against rings and deep nesting; flat polygon records.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "foundation/qdFunction.h"

namespace qd {
namespace {

// A line from (X1, Y1) to (X2, Y2) named Tag for the walk's log.
class TTagLine : public TqdDXFLine {
public:
  TTagLine(std::string T, double X1, double Y1, double X2, double Y2) : Tag(std::move(T)) {
    SetPoint(TFPoint{X1, Y1, 0});
    SetPoint1(TFPoint{X2, Y2, 0});
  }
  std::string GetDescription() const override { return Tag; }
  std::string Tag;
};

class TTagProxy : public TqdDXFProxy {
public:
  explicit TTagProxy(std::string T) : Tag(std::move(T)) {}
  std::string GetDescription() const override { return Tag; }
  std::string Tag;
};

// Records "E:name" and "F:name"; the entity callback answers Answer.
struct TRecorder {
  std::vector<std::string> Log;
  int32_t Answer = 1;
  std::string ThrowAt;
  TqdEntityProc EntityProc() {
    return [this](TqdDXFEntity* E) {
      Log.push_back("E:" + E->GetDescription());
      if (E->GetDescription() == ThrowAt) throw Exception("stop");
      return Answer;
    };
  }
  TqdEntityProc FinishProc() {
    return [this](TqdDXFEntity* E) {
      Log.push_back("F:" + E->GetDescription());
      return int32_t(0);
    };
  }
};

TEST(Proxy, TheBoxIsTheUnionOfTheVisibleChildren) {
  TqdConverterRef Doc = TqdConverterRef::Create();
  struct Case {
    const char* Name;
    std::vector<bool> Visible;  // of the children a, b, c
    bool Empty;
    double Left, Bottom, Right, Top;
  };
  const Case Cases[] = {
      {"all visible", {true, true, true}, false, -1, 0, 8, 9},
      {"b hidden", {true, false, true}, false, 0, 0, 8, 3},
      {"all hidden", {false, false, false}, true, 0, 0, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TqdDXFProxy P;
    TqdDXFEntity* Kids[] = {new TTagLine("a", 0, 0, 2, 3), new TTagLine("b", -1, 9, 4, 4),
                            new TTagLine("c", 5, 1, 8, 2)};
    for (int I = 0; I < 3; ++I) {
      Kids[I]->SetVisible(C.Visible[std::size_t(I)]);
      ASSERT_EQ(P.AddEntity(Kids[I]), I);
    }
    Doc->Loads(&P);
    const TFRect B = P.GetBox();
    if (C.Empty) {
      EXPECT_NE(IsBadBox(B), 0);
      continue;
    }
    EXPECT_DOUBLE_EQ(B.Left(), C.Left);
    EXPECT_DOUBLE_EQ(B.Bottom(), C.Bottom);
    EXPECT_DOUBLE_EQ(B.Right(), C.Right);
    EXPECT_DOUBLE_EQ(B.Top(), C.Top);
  }

  // A proxy inside a proxy counts with the box it was loaded with.
  TqdDXFProxy Outer;
  auto* Inner = new TqdDXFProxy();
  Inner->AddEntity(new TTagLine("i", 10, 10, 12, 11));
  Doc->Loads(Inner);
  Outer.AddEntity(Inner);
  Outer.AddEntity(new TTagLine("o", 0, 0, 1, 1));
  Doc->Loads(&Outer);
  EXPECT_DOUBLE_EQ(Outer.GetBox().Right(), 12);
  EXPECT_DOUBLE_EQ(Outer.GetBox().Top(), 11);
  EXPECT_DOUBLE_EQ(Outer.GetBox().Left(), 0);
}

TEST(Proxy, ChildrenAreInsertedReplacedRemovedAndCleared) {
  TqdDXFProxy P;
  auto* A = new TTagLine("a", 0, 0, 1, 1);
  auto* B = new TTagLine("b", 0, 0, 1, 1);
  auto* C = new TTagLine("c", 0, 0, 1, 1);
  EXPECT_EQ(P.AddEntity(A), 0);
  EXPECT_TRUE(P.InsertEntity(0, B));
  EXPECT_FALSE(P.InsertEntity(3, C));
  EXPECT_FALSE(P.InsertEntity(0, nullptr));
  EXPECT_EQ(P.GetEntity(0), B);
  EXPECT_EQ(P.GetEntity(1), A);
  EXPECT_EQ(P.GetEntity(2), nullptr);
  EXPECT_EQ(P.IndexOfEntity(A), 1);

  // Replacing does not free the former child.
  P.SetEntity(0, C);
  EXPECT_EQ(P.GetEntity(0), C);
  EXPECT_EQ(P.DeleteEntity(0), C);
  EXPECT_EQ(P.GetCount(), 1);
  delete C;

  // Clearing without freeing lets the children go alive; the sanitizer
  // reports it when they are freed twice or lost.
  P.Clear(false);
  EXPECT_EQ(P.GetCount(), 0);
  EXPECT_EQ(A->GetDescription(), "a");
  EXPECT_EQ(B->GetDescription(), "b");
  P.AddEntity(A);
  P.AddEntity(B);
  P.Clear(true);
  EXPECT_EQ(P.GetCount(), 0);

  // Drawing attributes are kept per child and freed with the proxy.
  P.GetAttributes().push_back({1, 2, 3});
  EXPECT_EQ(P.GetAttributes().size(), 1u);
  EXPECT_EQ(P.GetEntType(), ceProxy);
  EXPECT_TRUE(P.UsesInternalGroup());
}

TEST(Proxy, TheWalkShowsTheContentWhateverTheAnswerAndFinishesAlsoOnErrors) {
  auto Build = [](TTagProxy& P) {
    P.AddEntity(new TTagLine("a", 0, 0, 1, 1));
    auto* Inner = new TTagProxy("Q");
    Inner->AddEntity(new TTagLine("q", 0, 0, 1, 1));
    P.AddEntity(Inner);
    P.AddEntity(new TTagLine("b", 0, 0, 1, 1));
  };
  for (int32_t Answer : {0, 1, 2}) {
    SCOPED_TRACE(Answer);
    TTagProxy P("P");
    Build(P);
    TRecorder R;
    R.Answer = Answer;
    EXPECT_EQ(P.Iterate(nullptr, R.EntityProc(), R.FinishProc()), Answer);
    EXPECT_EQ(R.Log, (std::vector<std::string>{"E:P", "E:a", "E:Q", "E:q", "F:Q", "E:b", "F:P"}));
  }
  TTagProxy P("P");
  Build(P);
  TRecorder R;
  R.ThrowAt = "q";
  EXPECT_THROW(P.Iterate(nullptr, R.EntityProc(), R.FinishProc()), Exception);
  EXPECT_EQ(R.Log, (std::vector<std::string>{"E:P", "E:a", "E:Q", "E:q", "F:Q", "F:P"}));
  // The proxy can be walked again afterwards.
  TRecorder Again;
  P.Iterate(nullptr, Again.EntityProc(), TqdEntityProc());
  EXPECT_EQ(Again.Log.size(), 5u);
}

TEST(Proxy, RingsOfProxiesAreRefused) {
  TqdDXFProxy A;
  auto* B = new TqdDXFProxy();
  auto* C = new TqdDXFProxy();
  EXPECT_EQ(A.AddEntity(&A), -1);
  ASSERT_EQ(A.AddEntity(B), 0);
  ASSERT_EQ(B->AddEntity(C), 0);
  // C would hold A, which holds C.
  EXPECT_EQ(C->AddEntity(&A), -1);
  EXPECT_EQ(C->AddEntity(B), -1);
  EXPECT_TRUE(A.HoldsEntity(C));
  EXPECT_FALSE(C->HoldsEntity(B));
  // Nor through replacement.
  auto* D = new TTagLine("d", 0, 0, 1, 1);
  ASSERT_EQ(C->AddEntity(D), 0);
  C->SetEntity(0, B);
  EXPECT_EQ(C->GetEntity(0), D);
  // A proxy beside, not above, is fine.
  auto* E = new TqdDXFProxy();
  ASSERT_EQ(A.AddEntity(E), 1);
  EXPECT_EQ(C->IndexOfEntity(D), 0);
}

TEST(Proxy, DeepNestingNeitherExhaustsTheStackNorWalksWithoutEnd) {
  // A chain of proxies each holding the next, deeper than any stack could
  // follow with one frame per level.
  constexpr int32_t Depth = 100000;
  auto Root = std::make_unique<TqdDXFProxy>();
  TqdDXFProxy* Tail = Root.get();
  for (int32_t I = 0; I < Depth; ++I) {
    auto* Next = new TqdDXFProxy();
    ASSERT_EQ(Tail->AddEntity(Next), 0);
    Tail = Next;
  }
  int32_t Reported = 0, Finished = 0;
  Root->Iterate(nullptr, [&](TqdDXFEntity*) { return ++Reported, int32_t(1); },
                [&](TqdDXFEntity*) { return ++Finished, int32_t(0); });
  // The walk stops expanding after MaxNesting levels: the proxy at that
  // depth is still reported and finished.
  EXPECT_EQ(Reported, TqdDXFProxy::MaxNesting + 1);
  EXPECT_EQ(Finished, Reported);
  Root.reset();  // frees the whole chain
}

TEST(Proxy, ACallbackThatWalksTheProxyAgainDoesNotRecurse) {
  TTagProxy P("P");
  P.AddEntity(new TTagLine("a", 0, 0, 1, 1));
  std::vector<std::string> Log;
  TqdEntityProc Proc = [&](TqdDXFEntity* E) -> int32_t {
    Log.push_back(E->GetDescription());
    // Walking the proxy again from inside its own walk (bounded here, so
    // that a failure shows as a long log rather than a crash).
    if (E->GetDescription() == "a" && Log.size() < 50) P.Iterate(nullptr, Proc, TqdEntityProc());
    return 1;
  };
  P.Iterate(nullptr, Proc, TqdEntityProc());
  // The inner walk reports the proxy but does not open its content again.
  EXPECT_EQ(Log, (std::vector<std::string>{"P", "a", "P"}));
}

TEST(FlatPoly, PointsArePairsOfValues) {
  struct Case {
    std::vector<float> Values;
    int32_t Count;
  };
  const Case Cases[] = {{{}, 0}, {{1, 2}, 1}, {{1, 2, 3, 4, 5, 6}, 3}, {{1, 2, 3, 4, 5, 6, 7}, 3}};
  for (const Case& C : Cases) {
    TqdFlatPoly F{C.Values, {}};
    EXPECT_EQ(F.GetPointCount(), C.Count);
  }
  TqdFlatPoly F{{1.5f, -2, 3, 4, 5, 6, 7}, {3}};
  TFPoint P{9, 9, 9};
  ASSERT_TRUE(F.GetPoint(2, P));
  EXPECT_EQ(P.X, 5.0);
  EXPECT_EQ(P.Y, 6.0);
  EXPECT_EQ(P.Z, 0.0);
  ASSERT_TRUE(F.GetPoint(0, P));
  EXPECT_EQ(P.X, 1.5);
  EXPECT_EQ(P.Y, -2.0);
  // The odd last value is no point; outside the points the origin.
  EXPECT_FALSE(F.GetPoint(3, P));
  EXPECT_EQ(P.X, 0.0);
  EXPECT_FALSE(F.GetPoint(-1, P));
}

}  // namespace
}  // namespace qd
