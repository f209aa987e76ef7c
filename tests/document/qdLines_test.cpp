#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction.h"
#include "foundation/qdLists.h"
#include "platform/Exception.h"
#include "document/qdLines.h"

namespace qd {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct XY {
  double X, Y;
};
struct Seg {
  XY A, B;
};

TFPoint P(double X, double Y) { return MakeFPoint(X, Y, 0.0); }

// A point list made from its points.
struct Pts : TFPointList {
  Pts() = default;
  Pts(std::initializer_list<TFPoint> Points) { AppendOpenArray(Points); }
};

// The output as segments; every output must consist of whole pairs.
std::vector<Seg> SegmentsOf(const TFPointList& L) {
  EXPECT_EQ(L.GetCount() % 2, 0) << "output is not made of pairs";
  std::vector<Seg> R;
  for (int32_t i = 0; i + 1 < L.GetCount(); i += 2) {
    TFPoint a = L.GetPoint(i), b = L.GetPoint(i + 1);
    R.push_back({{a.X, a.Y}, {b.X, b.Y}});
  }
  return R;
}

std::string Show(const std::vector<Seg>& S) {
  std::string r;
  for (const Seg& s : S)
    r += "[(" + std::to_string(s.A.X) + "," + std::to_string(s.A.Y) + ")-(" + std::to_string(s.B.X) + "," +
         std::to_string(s.B.Y) + ")] ";
  return r;
}

// Equal within 1e-9; NaN matches NaN.
bool Near(double A, double B) { return (std::isnan(A) && std::isnan(B)) || std::fabs(A - B) < 1e-9; }

void ExpectSegments(const TFPointList& L, const std::vector<Seg>& Expected, const std::string& Name) {
  std::vector<Seg> Got = SegmentsOf(L);
  ASSERT_EQ(Got.size(), Expected.size()) << Name << ": got " << Show(Got);
  for (std::size_t i = 0; i < Got.size(); ++i) {
    const Seg& g = Got[i];
    const Seg& e = Expected[i];
    EXPECT_TRUE(Near(g.A.X, e.A.X) && Near(g.A.Y, e.A.Y) && Near(g.B.X, e.B.X) && Near(g.B.Y, e.B.Y))
        << Name << ": segment " << i << " differs; got " << Show(Got);
  }
}

double DrawnLength(const TFPointList& L) {
  double s = 0.0;
  for (const Seg& g : SegmentsOf(L)) s += std::hypot(g.B.X - g.A.X, g.B.Y - g.A.Y);
  return s;
}

// A prepared pattern of plain dashes.
std::unique_ptr<TqdLines> Pattern(std::initializer_list<double> Dashes, double Scale = 1.0, bool Continuous = false,
                                  bool FitWhole = false) {
  auto L = std::make_unique<TqdLines>();
  L->SetDashes(Dashes);
  L->SetScale(Scale);
  L->SetContinuous(Continuous);
  L->SetFitWhole(FitWhole);
  L->BuildPattern(nullptr);
  return L;
}

// Installs a glyph builder for one test and removes it afterwards.
class GlyphBuilderGuard {
public:
  explicit GlyphBuilderGuard(TqdLTypeGlyphBuilder B) : Old(SetLineTypeGlyphBuilder(std::move(B))) {}
  ~GlyphBuilderGuard() { SetLineTypeGlyphBuilder(std::move(Old)); }

private:
  TqdLTypeGlyphBuilder Old;
};

// A builder that lays every element out as the polyline (0,0)-(1,0)-(1,1)
// in a unit box and says it came from SHX.
uint8_t HookBuilder(TqdDXFConverter*, const TqdLTypeElement&, TqdGlyphPolylines& Glyphs, TFRect& Box) {
  Glyphs = {{P(0, 0), P(1, 0), P(1, 1)}};
  Box = MakeFRect2D(0, 1, 1, 0);
  return PatternItemSHX;
}

std::unique_ptr<TqdLTypeElement> TextElement(double Length, uint8_t ExtraFlags = 0) {
  auto E = std::make_unique<TqdLTypeElement>();
  E->Flags = LTypeElementText | ExtraFlags;
  E->Length = Length;
  E->Scale = 1.0;
  E->Text = "A";
  return E;
}

// ---------------------------------------------------------------- free routines

TEST(LineTypeRoutines, TolerantComparisonAndFloor) {
  struct CompareCase {
    double A, B;
    int32_t Expected;
  } compares[] = {
      {2.0, 1.0, 0},                  // A clearly greater
      {1.0, 2.0, 1},                  // B clearly greater
      {1.0, 1.0, 2},                  // equal
      {1.0, 1.0 + 4e-16, 3},          // B greater but within the tolerance
      {1e6, 1e6 + 1e-10, 3},          // relative tolerance
      {0.0, 2e-15, 1},                // beyond the absolute floor
      {0.0, 5e-16, 3},                // within the absolute floor
  };
  for (const auto& c : compares) EXPECT_EQ(CompareTolerant(c.A, c.B), c.Expected) << c.A << " vs " << c.B;

  struct FloorCase {
    double X;
    int32_t Expected;
  } floors[] = {
      {2.9999999999999996, 3}, {2.6, 2}, {3.0, 3}, {2.5, 2}, {3.5, 3}, {-0.5, -1}, {-2.6, -3}, {0.0, 0},
      {NaN, 0}, {1e20, std::numeric_limits<int32_t>::max()}, {-1e20, std::numeric_limits<int32_t>::min()},
  };
  for (const auto& c : floors) EXPECT_EQ(FloorTolerant(c.X), c.Expected) << c.X;
}

TEST(LineTypeRoutines, DirectionAngleAndExactEquality) {
  constexpr double Pi = std::numbers::pi;
  struct Case {
    TFPoint V;
    double Expected;
  } cases[] = {
      {P(1, 0), 0.0},
      {P(1, 1), Pi / 4},
      {P(-1, 1), 3 * Pi / 4},
      {P(-1, -1), 5 * Pi / 4},
      {P(1, -1), 7 * Pi / 4},
      {P(-1, 0), Pi},
      {P(0, 2), Pi / 2},
      {P(5e-7, -2), 3 * Pi / 2},  // |X| below 1e-6 counts as vertical
      {P(0, 0), Pi / 2},
      {P(1, -1e-300), 0.0},       // never the full turn
  };
  for (const auto& c : cases) {
    double a = GetDirectionAngle(c.V);
    EXPECT_NEAR(a, c.Expected, 1e-12) << c.V.X << "," << c.V.Y;
    EXPECT_TRUE(a >= 0.0 && a < 2 * Pi);
  }
  EXPECT_TRUE(IsSameFPoint(MakeFPoint(1, 2, 3), MakeFPoint(1, 2, 3)));
  EXPECT_FALSE(IsSameFPoint(MakeFPoint(1, 2, 3), MakeFPoint(1, 2, 3 + 1e-15)));
}

// ---------------------------------------------------------------- element list and settings

TEST(LineTypeElements, ListOperations) {
  TqdLines L;
  EXPECT_TRUE(L.IsSolid());
  EXPECT_EQ(L.GetScale(), 1.0);
  EXPECT_FALSE(L.GetContinuous());
  EXPECT_FALSE(L.GetFitWhole());

  L.SetDashes({25.0, -12.5, 0.0});
  ASSERT_EQ(L.GetElementCount(), 3);
  EXPECT_FALSE(L.IsSolid());
  EXPECT_EQ(L.GetElement(1)->Length, -12.5);
  EXPECT_EQ(L.GetElement(-1), nullptr);
  EXPECT_EQ(L.GetElement(3), nullptr);
  // New elements are zero-filled.
  const TqdLTypeElement* dot = L.GetElement(2);
  EXPECT_EQ(dot->Flags, 0);
  EXPECT_EQ(dot->Scale, 0.0);
  EXPECT_TRUE(dot->Text.empty());
  EXPECT_FALSE(dot->Style.IsSet());

  // A caller's record is taken over; addresses stay put as others follow.
  auto rec = TextElement(-1.0);
  TqdLTypeElement* raw = rec.get();
  EXPECT_EQ(L.AddElementRecord(std::move(rec)), 3);
  EXPECT_EQ(L.AddElementRecord(nullptr), -1);
  for (int i = 0; i < 100; ++i) L.AddDash(1.0);
  EXPECT_EQ(L.GetElement(3), raw);
  EXPECT_EQ(L.GetElementCount(), 104);

  // SetDashes replaces; appending the own list copies each record once.
  L.SetDashes({1.0, -2.0});
  L.AddElements(L.GetElements());
  ASSERT_EQ(L.GetElementCount(), 4);
  EXPECT_EQ(L.GetElement(2)->Length, 1.0);
  EXPECT_EQ(L.GetElement(3)->Length, -2.0);
  EXPECT_NE(L.GetElement(0), L.GetElement(2));

  L.ClearElements();
  EXPECT_EQ(L.GetElementCount(), 0);
  EXPECT_TRUE(L.IsSolid());
  L.AddDash(1.0);
  EXPECT_TRUE(L.IsSolid()) << "one element is still solid";
}

TEST(LineTypeElements, AssignCopiesDeeplyAndDropsThePreparedPattern) {
  TqdLines Src;
  Src.SetDashes({2.0, -1.0});
  Src.AddElementRecord(TextElement(-0.5));
  Src.GetElement(2)->Style.SetHandle(0x4A);
  Src.SetScale(3.0);
  Src.SetContinuous(true);
  Src.SetFitWhole(true);
  Src.BuildPattern(nullptr);

  auto Dst = Pattern({0.0, -1.0});
  ASSERT_TRUE(Dst->IsDotDashPair());
  Dst->Assign(Src);
  EXPECT_EQ(Dst->GetScale(), 3.0);
  EXPECT_TRUE(Dst->GetContinuous());
  EXPECT_TRUE(Dst->GetFitWhole());
  EXPECT_EQ(Dst->GetPatternLength(), 3.5);
  ASSERT_EQ(Dst->GetElementCount(), 3);
  EXPECT_EQ(Dst->GetElement(2)->Text, "A");
  EXPECT_EQ(Dst->GetElement(2)->Style.GetHandle(), 0x4Au);
  // The old dot-gap items are gone: the copy draws plain until prepared.
  EXPECT_TRUE(Dst->GetPrepared().empty());
  EXPECT_FALSE(Dst->IsDotDashPair());
  TFPointList out;
  Dst->ApplyToSegment(P(0, 0), P(100, 0), out);
  ExpectSegments(out, {{{0, 0}, {100, 0}}}, "assigned, not prepared");

  // Deep copy: the source's records are not shared.
  Src.GetElement(0)->Length = 7.0;
  Src.GetElement(2)->Text = "changed";
  EXPECT_EQ(Dst->GetElement(0)->Length, 2.0);
  EXPECT_EQ(Dst->GetElement(2)->Text, "A");
  EXPECT_NE(Dst->GetElement(0), Src.GetElement(0));

  Dst->Assign(*Dst);
  EXPECT_EQ(Dst->GetElementCount(), 3) << "self-assignment keeps the elements";
}

TEST(LineTypeElements, StyleHolder) {
  TqdLTypeStyleRef S;
  EXPECT_FALSE(S.IsSet());
  S.SetHandle(0x1234);
  EXPECT_TRUE(S.IsSet());
  EXPECT_FALSE(S.IsLinked());
  EXPECT_EQ(S.GetHandle(), 0x1234u);
  EXPECT_EQ(S.GetReference(), nullptr);
  auto* style = reinterpret_cast<TqdDXFStyle*>(&S);  // any address stands for a linked style
  S.SetReference(style);
  EXPECT_TRUE(S.IsLinked());
  EXPECT_EQ(S.GetReference(), style);
  EXPECT_EQ(S.GetHandle(), 0u) << "linking replaces the handle";
  S.SetHandle(0);
  EXPECT_FALSE(S.IsSet()) << "handle 0 is no style";
  S.SetReference(style);
  S.Clear();
  EXPECT_FALSE(S.IsSet());
}

TEST(LineTypeElements, ScaleIsAlwaysPositiveAndFinite) {
  struct Case {
    double Value, Expected;
  } cases[] = {{-2.0, 2.0}, {2.5, 2.5}, {0.0, 1.0}, {1e-7, 1.0}, {-1e-7, 1.0},
               {1e-6, 1e-6}, {NaN, 1.0}, {Inf, 1.0}, {-Inf, 1.0}};
  TqdLines L;
  for (const auto& c : cases) {
    L.SetScale(c.Value);
    EXPECT_EQ(L.GetScale(), c.Expected) << c.Value;
  }
}

// ---------------------------------------------------------------- preparation

TEST(LineTypePreparation, LengthsItemsAndUnusablePatterns) {
  {
    auto L = Pattern({0.5, -0.25, 0.0});
    EXPECT_EQ(L->GetPatternLength(), 0.75);
    EXPECT_EQ(L->GetPatternSize(), 0.75);
    ASSERT_EQ(L->GetPrepared().size(), 3u);
    for (const auto& item : L->GetPrepared()) {
      EXPECT_EQ(item.Kind, PatternItemSimple);
      EXPECT_TRUE(item.Glyphs.empty());
    }
    EXPECT_EQ(L->GetPrepared()[1].Value, -0.25);
    EXPECT_FALSE(L->IsDotDashPair());
  }
  EXPECT_TRUE(Pattern({0.0, -1.0, 2.0})->IsDotDashPair());
  EXPECT_FALSE(Pattern({0.0, 1.0})->IsDotDashPair());

  // Patterns that have no length, or no finite one, keep no prepared items.
  struct Case {
    const char* Name;
    std::vector<double> Dashes;
  } unusable[] = {
      {"all dots", {0.0, 0.0}},
      {"NaN length", {1.0, NaN}},
      {"infinite length", {1.0, -Inf}},
      {"overflowing sum", {1e308, -1e308}},
  };
  for (const auto& c : unusable) {
    TqdLines L;
    L.SetDashes(std::span<const double>(c.Dashes));
    L.BuildPattern(nullptr);
    EXPECT_TRUE(L.GetPrepared().empty()) << c.Name;
    EXPECT_TRUE(std::isfinite(L.GetPatternSize())) << c.Name;
    TFPointList out;
    L.ApplyToSegment(P(0, 0), P(10, 0), out);
    ExpectSegments(out, {{{0, 0}, {10, 0}}}, c.Name);
  }

  // A rebuild follows the elements; without one the old items stay in use.
  auto L = Pattern({1.0, -1.0});
  L->SetDashes({3.0, -3.0});
  EXPECT_EQ(L->GetPatternLength(), 2.0);
  L->BuildPattern(nullptr);
  EXPECT_EQ(L->GetPatternLength(), 6.0);
  EXPECT_EQ(L->GetPrepared()[0].Value, 3.0);
}

TEST(LineTypePreparation, EmbeddedElementsWithoutGlyphBuilder) {
  // Until texts can be laid out, an embedded element keeps only its length.
  TqdLines L;
  L.AddDash(2.0);
  L.AddElementRecord(TextElement(-1.0));  // a gap carrying a text
  L.AddElementRecord(TextElement(0.0));   // a bare text: no item at all
  auto shapeNoStyle = std::make_unique<TqdLTypeElement>();
  shapeNoStyle->Flags = LTypeElementShape;  // without a style it is a plain dot
  L.AddElementRecord(std::move(shapeNoStyle));
  L.AddDash(-1.0);
  L.BuildPattern(nullptr);
  EXPECT_EQ(L.GetPatternLength(), 4.0);
  EXPECT_EQ(L.GetPatternSize(), 4.0);
  ASSERT_EQ(L.GetPrepared().size(), 4u);
  const double values[] = {2.0, -1.0, 0.0, -1.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(L.GetPrepared()[i].Kind, PatternItemSimple);
    EXPECT_EQ(L.GetPrepared()[i].Value, values[i]);
  }
  TqdGlyphPolylines glyphs{{P(0, 0), P(1, 1)}};
  TFRect box = MakeFRect2D(0, 1, 1, 0);
  EXPECT_EQ(GetLineTypeTextGlyphs(nullptr, *L.GetElement(1), glyphs, box), 0);
  EXPECT_TRUE(glyphs.empty());
  EXPECT_EQ(IsBadBox(box), 1);
}

TEST(LineTypePreparation, GlyphBuilderResults) {
  struct Case {
    const char* Name;
    TqdLTypeGlyphBuilder Builder;
    uint8_t ExtraFlags;
    size_t Items;          // prepared items of [dash 2, text element with Length -2]
    uint8_t EmbeddedKind;  // kind of the third item, when there is one
    double Size;
  } cases[] = {
      {"SHX glyphs", HookBuilder, 0, 3, PatternItemSHX, 6.0},
      {"absolute rotation", HookBuilder, LTypeElementAbsoluteRotation, 3, PatternItemSHX | PatternItemAbsolute, 6.0},
      {"TrueType glyphs",
       [](TqdDXFConverter* C, const TqdLTypeElement& E, TqdGlyphPolylines& G, TFRect& B) {
         HookBuilder(C, E, G, B);
         return PatternItemTrueType;
       },
       0, 3, PatternItemTrueType, 6.0},
      {"bad box: no glyphs, no size",
       [](TqdDXFConverter* C, const TqdLTypeElement& E, TqdGlyphPolylines& G, TFRect& B) {
         HookBuilder(C, E, G, B);
         B = EmptyBox;
         return PatternItemSHX;
       },
       0, 2, 0, 4.0},
      {"no glyphs but a box: size grows",
       [](TqdDXFConverter*, const TqdLTypeElement&, TqdGlyphPolylines&, TFRect& B) {
         B = MakeFRect2D(0, 3, 2, 0);
         return uint8_t(0);
       },
       0, 2, 0, 9.0},
      {"unknown kind counts as none",
       [](TqdDXFConverter* C, const TqdLTypeElement& E, TqdGlyphPolylines& G, TFRect& B) {
         HookBuilder(C, E, G, B);
         return uint8_t(7);
       },
       0, 2, 0, 6.0},
      {"a failing font leaves no glyphs",
       [](TqdDXFConverter*, const TqdLTypeElement&, TqdGlyphPolylines& G, TFRect& B) -> uint8_t {
         G = {{P(0, 0), P(1, 0)}};
         B = MakeFRect2D(0, 1, 1, 0);
         throw Exception("font file unreadable");
       },
       0, 2, 0, 4.0},
  };
  for (const auto& c : cases) {
    GlyphBuilderGuard guard(c.Builder);
    TqdLines L;
    L.AddDash(2.0);
    L.AddElementRecord(TextElement(-2.0, c.ExtraFlags));
    ASSERT_NO_THROW(L.BuildPattern(nullptr)) << c.Name;
    EXPECT_EQ(L.GetPatternLength(), 4.0) << c.Name;
    EXPECT_EQ(L.GetPatternSize(), c.Size) << c.Name;
    ASSERT_EQ(L.GetPrepared().size(), c.Items) << c.Name;
    if (c.Items == 3) {
      const TqdPatternItem& item = L.GetPrepared()[2];
      EXPECT_EQ(item.Kind, c.EmbeddedKind) << c.Name;
      ASSERT_EQ(item.Glyphs.size(), 1u) << c.Name;
      EXPECT_EQ(item.Glyphs[0].size(), 3u) << c.Name;
    }
  }

  // Shapes are laid out only with a style; a handle not yet linked counts.
  int calls = 0;
  GlyphBuilderGuard guard([&](TqdDXFConverter* C, const TqdLTypeElement& E, TqdGlyphPolylines& G, TFRect& B) {
    ++calls;
    EXPECT_EQ(E.ShapeNumber, 135);
    return HookBuilder(C, E, G, B);
  });
  TqdLines L;
  L.AddDash(1.0);
  auto shape = std::make_unique<TqdLTypeElement>();
  shape->Flags = LTypeElementShape;
  shape->ShapeNumber = 135;
  shape->Length = -1.0;
  TqdLTypeElement* raw = shape.get();
  L.AddElementRecord(std::move(shape));
  L.BuildPattern(nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(L.GetPrepared().size(), 2u);
  raw->Style.SetHandle(0x51);
  L.BuildPattern(nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(L.GetPrepared().size(), 3u);
}

// ---------------------------------------------------------------- application

struct ApplyCase {
  const char* Name;
  std::function<std::unique_ptr<TqdLines>()> Make;
  std::function<void(const TqdLines&, TFPointList&)> Apply;
  std::vector<Seg> Expected;
};

void RunCases(const std::vector<ApplyCase>& Cases) {
  for (const auto& c : Cases) {
    auto L = c.Make();
    TFPointList out;
    c.Apply(*L, out);
    ExpectSegments(out, c.Expected, c.Name);
  }
}

auto Segment(TFPoint A, TFPoint B) {
  return [=](const TqdLines& L, TFPointList& R) { L.ApplyToSegment(A, B, R); };
}
auto Curve(std::initializer_list<TFPoint> Pts, bool Closed) {
  std::vector<TFPoint> v(Pts);
  return [v, Closed](const TqdLines& L, TFPointList& R) {
    TFPointList pts;
    pts.AppendOpenArray(std::span<const TFPoint>(v));
    L.ApplyToCurve(pts, R, Closed);
  };
}

TEST(LineTypeApplication, MainCases) {
  const int32_t Limit = LineTypePointLimit;
  RunCases({
      // Dashes 0.5 and gaps 0.25 on a segment of 2: two whole periods, the
      // remaining 0.5 put half at each end through the start offset.
      {"dash-gap on a segment", [] { return Pattern({0.5, -0.25}); }, Segment(P(0, 0), P(2, 0)),
       {{{0, 0}, {0.5, 0}}, {{0.75, 0}, {1.25, 0}}, {{1.5, 0}, {2, 0}}}},
      {"the same reversed", [] { return Pattern({0.5, -0.25}); }, Segment(P(2, 0), P(0, 0)),
       {{{2, 0}, {1.5, 0}}, {{1.25, 0}, {0.75, 0}}, {{0.5, 0}, {0, 0}}}},
      {"scale 2 doubles every length", [] { return Pattern({0.5, -0.25}, 2.0); }, Segment(P(0, 0), P(4, 0)),
       {{{0, 0}, {1, 0}}, {{1.5, 0}, {2.5, 0}}, {{3, 0}, {4, 0}}}},
      {"diagonal segment", [] { return Pattern({0.5, -0.25}); }, Segment(P(0, 0), P(1.2, 1.6)),
       {{{0, 0}, {0.3, 0.4}}, {{0.45, 0.6}, {0.75, 1.0}}, {{0.9, 1.2}, {1.2, 1.6}}}},
      // Start offset: (2.2 - 1.5 + 0.5) / 2 = 0.6 centres the periods (0.6
      // drawn at each end); a continuous pattern starts with its own first
      // dash instead and ends where its periods end.
      {"start offset centred", [] { return Pattern({0.5, -0.25}); }, Segment(P(0, 0), P(2.2, 0)),
       {{{0, 0}, {0.6, 0}}, {{0.85, 0}, {1.35, 0}}, {{1.6, 0}, {2.2, 0}}}},
      {"start offset continuous", [] { return Pattern({0.5, -0.25}, 1.0, true); }, Segment(P(0, 0), P(2.2, 0)),
       {{{0, 0}, {0.5, 0}}, {{0.75, 0}, {1.25, 0}}, {{1.5, 0}, {2.0, 0}}}},
      {"gap first takes the offset", [] { return Pattern({-1.0, 1.0}); }, Segment(P(0, 0), P(5, 0)),
       {{{2, 0}, {3, 0}}, {{4, 0}, {5, 0}}}},
      // The last whole period's dash runs on to the end of the segment.
      {"last dash runs to the end", [] { return Pattern({1.0, -1.0}); }, Segment(P(0, 0), P(3, 0)),
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}}},
      {"dots and gaps", [] { return Pattern({0.0, -1.0}); }, Segment(P(0, 0), P(3.5, 0)),
       {{{0, 0}, {0, 0}}, {{1.25, 0}, {1.25, 0}}, {{2.25, 0}, {2.25, 0}}, {{3.5, 0}, {3.5, 0}}}},
      {"dot pattern on a short segment: dots at the ends", [] { return Pattern({0.0, -1.0}); },
       Segment(P(0, 0), P(0.5, 0)), {{{0, 0}, {0, 0}}, {{0.5, 0}, {0.5, 0}}}},
      {"dash pattern on a short segment: plain", [] { return Pattern({1.0, -1.0}); }, Segment(P(0, 0), P(1.5, 0)),
       {{{0, 0}, {1.5, 0}}}},
      {"zero-length segment with a dot pattern", [] { return Pattern({0.0, -1.0}); }, Segment(P(1, 1), P(1, 1)),
       {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}}},
      {"empty pattern is solid", [] { return std::make_unique<TqdLines>(); }, Segment(P(0, 0), P(9, 0)),
       {{{0, 0}, {9, 0}}}},
      {"unprepared pattern is solid",
       [] {
         auto L = std::make_unique<TqdLines>();
         L->SetDashes({1.0, -1.0});
         return L;
       },
       Segment(P(0, 0), P(9, 0)), {{{0, 0}, {9, 0}}}},
      // Point limit: a segment as long as LineTypePointLimit periods or
      // longer draws plain.
      {"point limit reached", [] { return Pattern({1.0, -1.0}); }, Segment(P(0, 0), P(2.0 * Limit, 0)),
       {{{0, 0}, {2.0 * Limit, 0}}}},
      {"point limit through the scale", [] { return Pattern({1.0, -1.0}, 0.5); }, Segment(P(0, 0), P(Limit, 0)),
       {{{0, 0}, {double(Limit), 0}}}},
      {"point limit with a dot pattern", [] { return Pattern({0.0, -1.0}); }, Segment(P(0, 0), P(Limit + 1.0, 0)),
       {{{0, 0}, {Limit + 1.0, 0}}}},
      {"NaN end point", [] { return Pattern({1.0, -1.0}); }, Segment(P(0, 0), P(NaN, 0)),
       {{{0, 0}, {NaN, 0}}}},
  });
}

TEST(LineTypeApplication, PointLimitBoundary) {
  auto L = Pattern({1.0, -1.0});
  TFPointList out;
  const double len = 2.0 * (LineTypePointLimit - 1);  // one period below the limit
  L->ApplyToSegment(P(0, 0), P(len, 0), out);
  ASSERT_EQ(out.GetCount(), 2 * LineTypePointLimit) << "one dash per period plus the centred ends";
  EXPECT_EQ(out.GetPoint(0).X, 0.0);
  EXPECT_NEAR(out.GetPoint(1).X, 0.5, 1e-9);
  EXPECT_EQ(out.GetLast().X, len);
  EXPECT_NEAR(DrawnLength(out), len / 2.0, 1e-6);
}

TEST(LineTypeApplication, Curves) {
  RunCases({
      {"open run with a corner", [] { return Pattern({1.0, -1.0}); }, Curve({P(0, 0), P(3, 0), P(3, 3)}, false),
       {{{0, 0}, {0.5, 0}}, {{1.5, 0}, {2.5, 0}}, {{3, 0.5}, {3, 1.5}}, {{3, 2.5}, {3, 3}}}},
      {"a dash split at the corner", [] { return Pattern({2.0, -1.0}); },
       Curve({P(0, 0), P(0.5, 0), P(0.5, 5.5)}, false),
       {{{0, 0}, {0.5, 0}}, {{0.5, 0}, {0.5, 0.5}}, {{0.5, 1.5}, {0.5, 3.5}}, {{0.5, 4.5}, {0.5, 5.5}}}},
      // Perimeter 12 holds 4.8 periods of 2.5: closed, the pattern is
      // stretched by 1.2 so that 4 whole periods fill it, and the half first
      // dash meets the last one at the start.
      {"closed run fitted to whole periods", [] { return Pattern({1.0, -1.5}); },
       Curve({P(0, 0), P(3, 0), P(3, 3), P(0, 3)}, true),
       {{{0, 0}, {0.6, 0}},
        {{2.4, 0}, {3, 0}},
        {{3, 0}, {3, 0.6}},
        {{3, 2.4}, {3, 3}},
        {{3, 3}, {2.4, 3}},
        {{0.6, 3}, {0, 3}},
        {{0, 3}, {0, 2.4}},
        {{0, 0.6}, {0, 0}}}},
      {"closed run already closed", [] { return Pattern({1.0, -1.5}); },
       Curve({P(0, 0), P(3, 0), P(3, 3), P(0, 3), P(0, 0)}, true),
       {{{0, 0}, {0.6, 0}},
        {{2.4, 0}, {3, 0}},
        {{3, 0}, {3, 0.6}},
        {{3, 2.4}, {3, 3}},
        {{3, 3}, {2.4, 3}},
        {{0.6, 3}, {0, 3}},
        {{0, 3}, {0, 2.4}},
        {{0, 0.6}, {0, 0}}}},
      {"the same run open is not stretched", [] { return Pattern({1.0, -1.5}); },
       Curve({P(0, 0), P(3, 0), P(3, 3), P(0, 3), P(0, 0)}, false),
       {{{0, 0}, {1.5, 0}},
        {{3, 0}, {3, 1}},
        {{3, 2.5}, {3, 3}},
        {{3, 3}, {2.5, 3}},
        {{1, 3}, {0, 3}},
        {{0, 3}, {0, 3}},  // a dash ending exactly on a vertex leaves an empty piece
        {{0, 1.5}, {0, 0}}}},
      // Fitting on an open run of 5.6 with periods of 2.
      {"periodic centred", [] { return Pattern({1.0, -1.0}); }, Curve({P(0, 0), P(5.6, 0)}, false),
       {{{0, 0}, {1.3, 0}}, {{2.3, 0}, {3.3, 0}}, {{4.3, 0}, {5.6, 0}}}},
      {"continuous runs on", [] { return Pattern({1.0, -1.0}, 1.0, true); }, Curve({P(0, 0), P(5.6, 0)}, false),
       {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{4, 0}, {5, 0}}}},
      {"continuous fitted whole", [] { return Pattern({1.0, -1.0}, 1.0, true, true); },
       Curve({P(0, 0), P(5.6, 0)}, false), {{{0, 0}, {1.3, 0}}, {{2.3, 0}, {3.3, 0}}, {{4.3, 0}, {5.6, 0}}}},
      {"all points equal: one dot", [] { return Pattern({1.0, -1.0}); }, Curve({P(2, 2), P(2, 2), P(2, 2)}, true),
       {{{2, 2}, {2, 2}}}},
      {"one point: one dot", [] { return Pattern({1.0, -1.0}); }, Curve({P(4, 1)}, false), {{{4, 1}, {4, 1}}}},
      {"shorter than a period: plain", [] { return Pattern({1.0, -1.0}); }, Curve({P(0, 0), P(1, 0), P(1, 0.5)}, false),
       {{{0, 0}, {1, 0}}, {{1, 0}, {1, 0.5}}}},
      {"dot pattern on a short run: dots at the ends", [] { return Pattern({0.0, -1.0}); },
       Curve({P(0, 0), P(0.3, 0), P(0.3, 0.3)}, false), {{{0, 0}, {0, 0}}, {{0.3, 0.3}, {0.3, 0.3}}}},
      {"repeated points are dropped", [] { return Pattern({1.0, -1.0}); },
       Curve({P(0, 0), P(0, 0), P(3, 0), P(3, 0), P(3, 3)}, false),
       {{{0, 0}, {0.5, 0}}, {{1.5, 0}, {2.5, 0}}, {{3, 0.5}, {3, 1.5}}, {{3, 2.5}, {3, 3}}}},
      {"NaN point: plain", [] { return Pattern({1.0, -1.0}); }, Curve({P(0, 0), P(5, 0), P(NaN, 1)}, false),
       {{{0, 0}, {5, 0}}, {{5, 0}, {NaN, 1}}}},
      {"point limit over the run", [] { return Pattern({1.0, -1.0}); },
       Curve({P(0, 0), P(8001, 0), P(8001, 8001)}, false), {{{0, 0}, {8001, 0}}, {{8001, 0}, {8001, 8001}}}},
      {"one segment longer than the limit", [] { return Pattern({1.0, -1.0}); },
       Curve({P(0, 0), P(16000.5, 0), P(16000.5, 0.5)}, false),
       {{{0, 0}, {16000.5, 0}}, {{16000.5, 0}, {16000.5, 0.5}}}},
  });
}

TEST(LineTypeApplication, ContinuousFittedClosedRun) {
  // Perimeter 12 holds 4.8 periods of 2.5; fitted whole it takes 5 periods
  // of 2.4, each dash 0.96 long, the first starting at the run's start.
  auto L = Pattern({1.0, -1.5}, 1.0, true, true);
  Pts pts{P(0, 0), P(3, 0), P(3, 3), P(0, 3)};
  TFPointList out;
  L->ApplyToCurve(pts, out, true);
  std::vector<Seg> s = SegmentsOf(out);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].A.X, 0.0);
  EXPECT_EQ(s[0].A.Y, 0.0);
  EXPECT_NEAR(s[0].B.X, 0.96, 1e-9);
  EXPECT_NEAR(DrawnLength(out), 5 * 0.96, 1e-9);
  // Without FitWhole a closed continuous run is stretched to 4 periods.
  auto C = Pattern({1.0, -1.5}, 1.0, true);
  TFPointList out2;
  C->ApplyToCurve(pts, out2, true);
  EXPECT_NEAR(DrawnLength(out2), 4 * 1.2, 1e-9);
}

TEST(LineTypeApplication, SegmentsOfAList) {
  struct Case {
    const char* Name;
    std::vector<TFPoint> Points;
    bool Closed;
    std::vector<Seg> Expected;
  } cases[] = {
      {"open", {P(0, 0), P(2, 0), P(2, 2)}, false, {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}}},
      {"closed", {P(0, 0), P(2, 0), P(2, 2)}, true, {{{0, 0}, {2, 0}}, {{2, 0}, {2, 2}}, {{2, 2}, {0, 0}}}},
      {"repeats skipped", {P(0, 0), P(2, 0), P(2, 1e-10), P(2, 2)}, false, {{{0, 0}, {2, 0}}, {{2, 1e-10}, {2, 2}}}},
      {"first pair always", {P(0, 0), P(0, 0), P(1, 0)}, false, {{{0, 0}, {0, 0}}, {{0, 0}, {1, 0}}}},
      {"closed and closing point given", {P(0, 0), P(2, 0), P(0, 0)}, true, {{{0, 0}, {2, 0}}, {{2, 0}, {0, 0}}}},
      {"one point", {P(3, 3)}, true, {}},
  };
  TqdLines solid;
  for (const auto& c : cases) {
    TFPointList pts, out;
    pts.AppendOpenArray(std::span<const TFPoint>(c.Points));
    solid.ApplyToSegments(pts, out, c.Closed);
    ExpectSegments(out, c.Expected, c.Name);
  }
  // Each segment is patterned on its own.
  auto L = Pattern({0.5, -0.25});
  Pts pts{P(0, 0), P(2, 0), P(2, 2)}, out;
  L->ApplyToSegments(pts, out, false);
  ExpectSegments(out,
                 {{{0, 0}, {0.5, 0}}, {{0.75, 0}, {1.25, 0}}, {{1.5, 0}, {2, 0}},
                  {{2, 0}, {2, 0.5}}, {{2, 0.75}, {2, 1.25}}, {{2, 1.5}, {2, 2}}},
                 "patterned segments");
}

TEST(LineTypeApplication, Polylines) {
  const std::vector<Seg> firstTwo = {{{0, 0}, {0.5, 0}}, {{0.75, 0}, {1.25, 0}}, {{1.5, 0}, {2, 0}},
                                     {{2, 0}, {2, 0.5}}, {{2, 0.75}, {2, 1.25}}, {{2, 1.5}, {2, 2}}};
  auto L = Pattern({0.5, -0.25});
  {
    // Straight segments restart the pattern at each vertex.
    Pts pts{P(0, 0), P(2, 0), P(2, 2)}, out;
    const int32_t kinds[] = {1, 1, 1};
    L->ApplyToPolyline(pts, kinds, false, out);
    ExpectSegments(out, firstTwo, "straight segments");
    // Closed adds the closing segment, patterned as a segment of its own.
    TFPointList closed, closing;
    L->ApplyToPolyline(pts, kinds, true, closed);
    L->ApplyToSegment(P(2, 2), P(0, 0), closing);
    ASSERT_EQ(closed.GetCount(), out.GetCount() + closing.GetCount());
    for (int32_t i = 0; i < closing.GetCount(); ++i)
      EXPECT_TRUE(IsSameFPoint(closed.GetPoint(out.GetCount() + i), closing.GetPoint(i)));
  }
  {
    // A repeated vertex uses up its entry.
    Pts pts{P(0, 0), P(2, 0), P(2, 0), P(2, 2)}, out;
    const int32_t kinds[] = {1, 1, 1, 1};
    L->ApplyToPolyline(pts, kinds, false, out);
    ExpectSegments(out, firstTwo, "repeated vertex");
  }
  {
    // A curve piece of 3 points (as a bulge leaves it, ending on the next
    // vertex's own point), then a straight segment; control points (-1)
    // and empty entries add nothing.
    auto D = Pattern({1.0, -1.0});
    Pts pts{P(0, 0), P(3, 0), P(3, 3), P(3, 3), P(6, 3)}, out;
    const int32_t kinds[] = {-1, 3, 0, 1, 1};
    D->ApplyToPolyline(pts, kinds, false, out);
    ExpectSegments(out,
                   {{{0, 0}, {0.5, 0}}, {{1.5, 0}, {2.5, 0}}, {{3, 0.5}, {3, 1.5}}, {{3, 2.5}, {3, 3}},
                    {{3, 3}, {4, 3}}, {{5, 3}, {6, 3}}},
                   "curve piece and segment");
  }
  {
    // Kinds from a damaged file: pieces beyond the points are clipped.
    auto D = Pattern({1.0, -1.0});
    Pts pts{P(0, 0), P(3, 0), P(3, 3)}, out;
    const int32_t kinds[] = {1, 2000000000, 1, 7};
    D->ApplyToPolyline(pts, kinds, false, out);
    ExpectSegments(out, {{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{3, 0}, {3, 1}}, {{3, 2}, {3, 3}}}, "clipped piece");
    TFPointList out2, closing;
    D->ApplyToPolyline(pts, std::span<const int32_t>(), true, out2);
    D->ApplyToSegment(P(3, 3), P(0, 0), closing);
    ASSERT_GT(closing.GetCount(), 2);
    EXPECT_TRUE(out2.IsEqual(&closing)) << "no kinds: only the closing segment";
  }
  {
    // Continuous: the pattern runs on over the vertices, repeats dropped.
    auto C = Pattern({1.0, -1.0}, 1.0, true);
    Pts pts{P(0, 0), P(0, 0), P(2.5, 0), P(2.5, 0), P(2.5, 3.5)}, out;
    const int32_t kinds[] = {1, 1, 1, 1, 1};
    C->ApplyToPolyline(pts, kinds, false, out);
    ExpectSegments(out, {{{0, 0}, {1, 0}}, {{2, 0}, {2.5, 0}}, {{2.5, 0}, {2.5, 0.5}}, {{2.5, 1.5}, {2.5, 2.5}}},
                   "continuous");
  }
  {
    // Continuous and closed: the run is closed, but only FitWhole fits it.
    auto C = Pattern({1.0, -1.5}, 1.0, true);
    Pts pts{P(0, 0), P(3, 0), P(3, 3), P(0, 3)}, out, curve;
    const int32_t kinds[] = {1, 1, 1, 1};
    C->ApplyToPolyline(pts, kinds, true, out);
    Pts run{P(0, 0), P(3, 0), P(3, 3), P(0, 3), P(0, 0)};
    C->ApplyToCurve(run, curve, false);
    EXPECT_TRUE(out.IsEqual(&curve)) << "closed continuous polyline = open run through the closing point";
    EXPECT_NEAR(DrawnLength(out), 5.0, 1e-9) << "not stretched";
    C->SetFitWhole(true);
    TFPointList fitted;
    C->ApplyToPolyline(pts, kinds, true, fitted);
    EXPECT_NEAR(DrawnLength(fitted), 5 * 0.96, 1e-9);
  }
}

// ---------------------------------------------------------------- embedded glyphs

TEST(LineTypeGlyphs, PlacementAlongTheLine) {
  GlyphBuilderGuard guard(HookBuilder);
  auto make = [](uint8_t Flags, double Scale) {
    auto L = std::make_unique<TqdLines>();
    L->AddDash(2.0);
    L->AddElementRecord(TextElement(-2.0, Flags));
    L->SetScale(Scale);
    L->BuildPattern(nullptr);
    return L;
  };
  struct Case {
    const char* Name;
    uint8_t Flags;
    double Scale;
    TFPoint A, B;
    std::vector<Seg> Expected;
  } cases[] = {
      // dash (offset 1), gap 2, the glyph at 3, then the last dash to the end.
      {"along X", 0, 1.0, P(0, 0), P(4, 0),
       {{{0, 0}, {1, 0}}, {{3, 0}, {4, 0}}, {{4, 0}, {4, 1}}, {{3, 0}, {4, 0}}}},
      {"turned with the line", 0, 1.0, P(0, 0), P(0, 4),
       {{{0, 0}, {0, 1}}, {{0, 3}, {0, 4}}, {{0, 4}, {-1, 4}}, {{0, 3}, {0, 4}}}},
      {"absolute rotation", LTypeElementAbsoluteRotation, 1.0, P(0, 0), P(0, 4),
       {{{0, 0}, {0, 1}}, {{0, 3}, {1, 3}}, {{1, 3}, {1, 4}}, {{0, 3}, {0, 4}}}},
      {"scaled", 0, 2.0, P(0, 0), P(8, 0),
       {{{0, 0}, {2, 0}}, {{6, 0}, {8, 0}}, {{8, 0}, {8, 2}}, {{6, 0}, {8, 0}}}},
  };
  for (const auto& c : cases) {
    auto L = make(c.Flags, c.Scale);
    TFPointList out;
    L->ApplyToSegment(c.A, c.B, out);
    ExpectSegments(out, c.Expected, c.Name);
  }
  // Along a run the glyph follows the segment it falls on.
  auto L = make(0, 1.0);
  Pts pts{P(0, 0), P(2, 0), P(2, 2)}, out;
  L->ApplyToCurve(pts, out, false);
  ExpectSegments(out, {{{0, 0}, {1, 0}}, {{2, 1}, {2, 2}}, {{2, 2}, {1, 2}}, {{2, 1}, {2, 2}}}, "on a run");
}

TEST(LineTypeGlyphs, GlyphOutputIsCapped) {
  // A glyph of 40000 points placed at every period of a long segment.
  GlyphBuilderGuard guard([](TqdDXFConverter*, const TqdLTypeElement&, TqdGlyphPolylines& G, TFRect& B) {
    std::vector<TFPoint> big;
    for (int i = 0; i < 40000; ++i) big.push_back(P(i * 1e-5, (i % 2) * 0.1));
    G = {big, big};
    B = MakeFRect2D(0, 0.1, 0.4, 0);
    return PatternItemSHX;
  });
  TqdLines L;
  L.AddDash(1.0);
  L.AddElementRecord(TextElement(-1.0));
  L.BuildPattern(nullptr);
  TFPointList out;
  L.ApplyToSegment(P(0, 0), P(200, 0), out);  // 100 periods: 101 dashes with the two half ends
  const int32_t Cap = 8 * LineTypePointLimit;
  EXPECT_GT(out.GetCount(), Cap);
  // Glyph pairs stop once the cap is passed; every dash still comes out.
  EXPECT_LE(out.GetCount(), Cap + 2 + 2 * 101);
  int32_t dashes = 0;
  for (const Seg& s : SegmentsOf(out))
    if (s.A.Y == 0.0 && s.B.Y == 0.0 && s.B.X - s.A.X >= 0.5 - 1e-9) ++dashes;
  EXPECT_EQ(dashes, 101);
}

// ---------------------------------------------------------------- walks that must end

TEST(LineTypeBounds, DegenerateWalksEnd) {
  // A continuous dot followed by a dash has a start offset of 0: the first
  // dash is empty, and the walk must still move on along the segment.
  for (bool continuous : {false, true}) {
    auto L = Pattern({0.0, 1.0}, 1.0, continuous);
    TFPointList out;
    L->ApplyToSegment(P(0, 0), P(3, 0), out);
    ExpectSegments(out,
                   {{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}, {{0, 0}, {1, 0}},
                    {{1, 0}, {1, 0}}, {{1, 0}, {2, 0}}, {{3, 0}, {3, 0}}},
                   continuous ? "continuous dot-dash" : "dot-dash");
  }
  {
    // An embedded element first and one dash, fitted whole on an open run
    // of whole periods: the last cycle's dashes would advance by an offset
    // of 0 for ever.
    GlyphBuilderGuard guard([](TqdDXFConverter*, const TqdLTypeElement&, TqdGlyphPolylines& G, TFRect& B) {
      G = {{P(0, 0), P(0, 0.1)}};
      B = MakeFRect2D(0, 0.1, 0, 0);
      return PatternItemSHX;
    });
    TqdLines L;
    L.AddElementRecord(TextElement(0.0));
    L.AddDash(1.0);
    L.SetContinuous(true);
    L.SetFitWhole(true);
    L.BuildPattern(nullptr);
    ASSERT_EQ(L.GetPrepared().size(), 2u);
    Pts pts{P(0, 0), P(3, 0)}, out;
    L.ApplyToCurve(pts, out, false);
    EXPECT_EQ(out.GetCount() % 2, 0);
    EXPECT_LE(out.GetCount(), 4 * 2 * (3 + 3));
    for (const Seg& s : SegmentsOf(out)) {
      EXPECT_TRUE(s.A.X >= 0.0 && s.A.X <= 3.0 && s.B.X >= 0.0 && s.B.X <= 3.0);
    }
  }
  {
    // Tiny elements beside large ones: bounded by the point limit.
    auto L = Pattern({1e-300, -1.0});
    TFPointList out;
    L->ApplyToSegment(P(0, 0), P(1000, 0), out);
    EXPECT_LE(out.GetCount(), 2 * 1002);
    Pts pts{P(0, 0), P(500, 0), P(500, 500)}, out2;
    L->ApplyToCurve(pts, out2, true);
    EXPECT_LE(out2.GetCount(), 2 * 2002 + 8);
  }
}

}  // namespace
}  // namespace qd
