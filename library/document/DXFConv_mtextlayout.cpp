// The multiline-text layout: the half of TqdMTextParser that wraps runs at
// the reference width while they are read, and afterwards places every run
// on its line, aligns the lines, adds the slashes of "#" fractions and the
// frames of tolerances.
//
// Measures: a run's advance is its box's right edge minus its insertion X,
// its width the box's right minus left edge, its box height top minus
// bottom; a run without box (nothing measured) counts from its position
// with no size.  A, D and E are a run's ascent, descent and the height of
// its shapes above the ascent (0 for TrueType runs); D0 and E0 those of the
// reference run "0" of the text's base format.
//
// Cost: wrapping finds the part of a run that fits by a galloping search
// over its word (or, in table cells, character) boundaries, so a run is
// measured a logarithmic number of times per break, not once per word, and
// runs are cut to a bounded length before they are wrapped
// (TqdMTextParser::CutLongRun).

#include <algorithm>
#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mtextparser.h"
#include "document/DXFConv_polyline.h"
#include "foundation/qdFunction_angles.h"
#include "platform/Numbers.h"

namespace qd {

namespace {

double RightOf(const TqdDXFText& T) { return IsBadBox(T.GetBox()) ? T.GetPoint2().X : T.GetBox().Right(); }
double LeftOf(const TqdDXFText& T) { return IsBadBox(T.GetBox()) ? T.GetPoint2().X : T.GetBox().Left(); }
double AdvanceOf(const TqdDXFText& T) { return RightOf(T) - T.GetPoint().X; }
double WidthOf(const TqdDXFText& T) { return RightOf(T) - LeftOf(T); }
double BoxHeightOf(const TqdDXFText& T) {
  return IsBadBox(T.GetBox()) ? 0.0 : T.GetBox().Top() - T.GetBox().Bottom();
}
double BoxTopOf(const TqdDXFText& T) { return IsBadBox(T.GetBox()) ? T.GetPoint2().Y : T.GetBox().Top(); }
double BoxBottomOf(const TqdDXFText& T) { return IsBadBox(T.GetBox()) ? T.GetPoint2().Y : T.GetBox().Bottom(); }

// A run without run info counts as kind 0, the same as an unstacked run.
uint8_t KindOf(const TqdDXFText& T) { return T.GetRunInfo() != nullptr ? T.GetRunInfo()->StackKind : 0; }
// Only runs of kinds 0 and 4 may take a line break moved back from the run after them (see
// WrapLines).
bool IsPlainKind(uint8_t K) { return K == 0 || K == 4; }

// An empty string counts as blank too, so TrimCellLines also drops empty runs at a line's ends.
bool IsBlankText(std::string_view S) {
  return std::all_of(S.begin(), S.end(), [](char C) { return C == ' '; });
}

bool EndsWithBlank(const std::string& S) { return !S.empty() && S.back() == ' '; }

// Only spaces are skipped; a text of nothing but spaces gives the empty string.
std::string WithoutLeadingBlanks(const std::string& S) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  return S.substr(I);
}

// The byte lengths of the UTF-8 prefixes of S of 1, 2, ... characters.
std::vector<std::size_t> CharacterEnds(const std::string& S) {
  // Any byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so the end
  // before it is recorded; the string's size is always the last end. For example, "aé" (bytes 61
  // C3 A9) gives {1, 3}, and an empty string gives no ends.
  std::vector<std::size_t> Ends;
  for (std::size_t I = 1; I <= S.size(); ++I)
    if (I == S.size() || (static_cast<unsigned char>(S[I]) & 0xC0) != 0x80) Ends.push_back(I);
  return Ends;
}

// The first index in [0, N) for which Pred holds; Pred must be false up to
// some index and true from there on, and true at N - 1.  The search gallops
// from the start (1, 2, 4 ... steps), so an answer near the start tests
// only short prefixes of a long run.
template <class P>
std::size_t FirstTrue(std::size_t N, P&& Pred) {
  // N must be at least 1, and index N - 1 is never tested while galloping. For example, N = 10
  // with the answer 5: 0, 1, 3 and 7 are tested, 7 holds, and the binary search over 4..7 tests 5
  // and then 4, returning 5.
  std::size_t Lo = 0, Hi = 0, Step = 1;
  while (Hi < N - 1 && !Pred(Hi)) {
    Lo = Hi + 1;
    Hi = std::min(N - 1, Hi + Step);
    Step *= 2;
  }
  while (Lo < Hi) {
    const std::size_t Mid = Lo + (Hi - Lo) / 2;
    if (Pred(Mid))
      Hi = Mid;
    else
      Lo = Mid + 1;
  }
  return Lo;
}

}  // namespace

// ---------------------------------------------------------------- wrapping

void TqdMTextParser::WrapLines(int32_t Index) {
  // Index is the first run added since the last call; LineWidth carries over from that call unless
  // this run starts its line at X 0.
  TqdDXFText* First = RunAt(Index);
  if (First == nullptr || !First->RunInfo) return;
  if (First->Point.X == 0.0) LineWidth = 0.0;
  for (int32_t I = Index; I < RunCount(); ++I) {
    TqdDXFText* R = RunAt(I);
    if (R == nullptr || !R->RunInfo) continue;
    // A run starts a line when it sits at X 0 or carries the line-start mark.
    const bool AtStart = R->Point.X == 0.0 || R->RunInfo->LineStart;
    if (AtStart) LineWidth = 0.0;
    // Tabs move the width forward to their stop; max keeps a stop left of the current width from
    // moving it back.
    if (R->RunInfo->TabCount > 0) LineWidth = std::max(LineWidth, NextTabStop(*R));
    const double A = AdvanceOf(*R);
    if (LineWidth + A <= RefWidth) {
      LineWidth += A;
      continue;
    }
    // Too long: break at a blank of this run, or, when it has none and
    // does not start its line, at a blank of the plain run before it.
    int32_t K = I;
    // KBefore is the line's width before run K, so a split of K measures its line again from
    // there.
    double KBefore = LineWidth;
    std::size_t Blank = R->Text.find(' ');
    if (Blank == std::string::npos && I > 0 && !AtStart) {
      TqdDXFText* P = RunAt(I - 1);
      if (P != nullptr && P->RunInfo && IsPlainKind(P->RunInfo->StackKind)) {
        K = I - 1;
        // In the run before, a trailing blank is preferred, so the break falls right before this
        // run; otherwise its first blank is used.
        Blank = EndsWithBlank(P->Text) ? P->Text.size() - 1 : P->Text.find(' ');
        const bool PAtStart = P->Point.X == 0.0 || P->RunInfo->LineStart;
        // Run P's own advance is taken off the width, clamped at 0, or the width is 0 when P
        // starts its line.
        KBefore = PAtStart ? 0.0 : std::max(0.0, LineWidth - AdvanceOf(*P));
      }
    }
    TqdDXFText* RK = RunAt(K);
    if (Blank == std::string::npos || RK == nullptr) {
      LineWidth += A;  // a word without blanks stays whole
      continue;
    }
    // No split is needed here: the run after K moves to X 0 and is reloaded there.
    if (Blank + 1 == RK->Text.size()) {
      // The blank ends run K: the run after it starts the next line.
      if (K + 1 < RunCount()) {
        if (TqdDXFText* N = RunAt(K + 1)) {
          N->Point.X = 0.0;
          N->Point2.X = 0.0;
          Reload(*N);
        }
        LineWidth = 0.0;
        // The loop's increment then visits run K + 1 with a width of 0.
        I = K;  // the run after K is visited next
        continue;
      }
      // K is the last run, so nothing follows that could start a line.
      LineWidth += A;
      continue;
    }
    if (SplitRun(K, KBefore)) {
      // Run K changed: its line is measured again from it.
      LineWidth = KBefore;
      I = K - 1;
      continue;
    }
    // SplitRun may have reloaded the run with another text, so its advance is measured again.
    if (TqdDXFText* Again = RunAt(I)) LineWidth += AdvanceOf(*Again);
  }
}

// Returns true when the run moved to a new line or was cut in two; LineWidth is set to WidthBefore
// first, and the measures below add to it.
bool TqdMTextParser::SplitRun(int32_t Index, double WidthBefore) {
  TqdDXFText* R = RunAt(Index);
  if (R == nullptr || !R->RunInfo) return false;
  LineWidth = WidthBefore;
  const std::string Full = R->Text;
  // A run of one character, or none, cannot be cut.
  if (CharacterEnds(Full).size() <= 1) return false;
  const bool AtStart = R->Point.X == 0.0 || R->RunInfo->LineStart;
  // Breakable: whether the whole run may move to a new line, which is allowed only when the run
  // before it ends with a blank.
  bool Breakable = true;
  if (!AtStart && Index > 0) {
    const TqdDXFText* P = RunAt(Index - 1);
    Breakable = P != nullptr && EndsWithBlank(P->Text);
  }
  // Ends[0]: the first word with its leading blanks; every later end adds
  // the next word and the blank that follows it.
  std::vector<std::size_t> Ends;
  // For example, "ab cd ef" gives Ends {2, 6, 8}, that is "ab", "ab cd " and "ab cd ef"; the last
  // end always equals the text's size.
  std::size_t E = 0;
  while (E < Full.size() && Full[E] == ' ') ++E;
  while (E < Full.size() && Full[E] != ' ') ++E;
  Ends.push_back(E);
  while (E < Full.size()) {
    while (E < Full.size() && Full[E] == ' ') ++E;
    while (E < Full.size() && Full[E] != ' ') ++E;
    if (E < Full.size()) ++E;
    Ends.push_back(E);
  }
  // Each measurement sets and reloads the run's text, so R holds the last prefix tested until the
  // final text is set below.
  auto Measure = [&](std::size_t End) {
    R->SetRawText(Full.substr(0, End));
    Reload(*R);
    return WidthOf(*R);
  };
  // The line may break before the run only between words: after a run
  // that ends with a blank, or before a run that starts with one.  A word
  // whose letters change format on the way is never torn apart.
  if (!Full.empty() && Full[0] == ' ') Breakable = true;
  bool Changed = false;
  const double FirstWidth = Measure(Ends[0]);
  // The width used here includes the first word's leading blanks.
  if (Breakable && !AtStart && FirstWidth + LineWidth > RefWidth) {
    // Not even the first word fits here: the whole run starts a new line.
    R->Point.X = 0.0;
    R->Point2.X = 0.0;
    R->Point2.Y = 0.0;
    LineWidth = 0.0;
    Changed = true;
  }
  // The first prefix that no longer fits, or the whole text.
  const std::size_t J = FirstTrue(Ends.size(), [&](std::size_t I) {
    // The last end is the whole text, so the predicate is true at the last index, as FirstTrue
    // needs.
    return Ends[I] >= Full.size() || !(Measure(Ends[I]) + LineWidth < RefWidth);
  });
  // J is the first prefix that overflows, and Fit is the prefix before it, which ends with a
  // blank.
  bool HasFit = J > 0;
  std::string Fit = HasFit ? Full.substr(0, Ends[J - 1]) : std::string();
  // Without its trailing blank, the overflowing prefix may still fit. For example, "ab cd "
  // overflows but "ab cd" fits, so Final is "ab cd" rather than "ab".
  std::string Cand = Full.substr(0, Ends[J]);
  if (EndsWithBlank(Cand)) Cand.pop_back();
  if (Measure(Cand.size()) + LineWidth < RefWidth) {
    Fit = Cand;
    HasFit = true;
  }
  // When no prefix fits, the first word is kept anyway, so the run never becomes empty.
  const std::string Final = HasFit ? Fit : Cand;
  R->SetRawText(Final);
  Reload(*R);
  // The blanks after the kept part belong to neither part.
  std::size_t S = Final.size();
  while (S < Full.size() && Full[S] == ' ') ++S;
  // Only blanks remained: no new run is made, and one blank is added back so that the run ends
  // with a blank and the next run may break before it.
  if (S >= Full.size()) {
    if (Full.size() > Final.size()) {
      R->SetRawText(Final + " ");
      Reload(*R);
    }
    return Changed;
  }
  // The rest becomes a run of the same format right after this one, at X 0 and marked as a line
  // start, so the wrap loop treats it as the start of a new line.
  auto N = std::make_unique<TqdDXFText>();
  N->SetMTextPart(true);
  CopyRunFormat(*R, *N);
  N->SetRawText(Full.substr(S));
  TqdMTextRunInfo& Info = *N->RunInfo;
  Info.LineStart = true;
  Info.TabCount = 0;  // the tabs stay with the start of the run
  Info.FieldStart = false;
  // The emptiness flag is copied with the format, so it is computed again for the new text.
  Info.IsEmpty = N->IsEmpty();
  N->Point = TFPoint{0, 0, 0};
  N->Point2 = TFPoint{0, 0, 0};
  AddRun(std::move(N), Index + 1);
  return true;
}

// The width restarts at 0, and the run moves to X 0 with a reset Point2 before it is measured
// again.
void TqdMTextParser::StartNewLine(TqdDXFText& Run) {
  LineWidth = 0.0;
  if (Run.RunInfo) Run.RunInfo->LineStart = true;
  Run.Point.X = 0.0;
  Run.Point2.X = 0.0;
  Run.Point2.Y = 0.0;
  Reload(Run);
}

// Each run is cut after its first word and the blanks that follow it. The rest becomes the next
// run, placed at the run's right edge, and is visited in turn, so every word ends up in a run of
// its own. For example, "ab  cd ef" becomes "ab  ", "cd " and "ef".
void TqdMTextParser::SplitCellRuns(int32_t Index) {
  for (int32_t I = Index; I < RunCount(); ++I) {
    TqdDXFText* R = RunAt(I);
    if (R == nullptr || !R->RunInfo) continue;
    const std::string T = R->Text;
    std::size_t E = T.find(' ');
    // A run without blanks is one word already.
    if (E == std::string::npos) continue;
    while (E < T.size() && T[E] == ' ') ++E;
    // Only trailing blanks follow the word: nothing to split off.
    if (E >= T.size()) continue;
    R->SetRawText(T.substr(0, E));
    Reload(*R);
    auto N = std::make_unique<TqdDXFText>();
    N->SetMTextPart(true);
    CopyRunFormat(*R, *N);
    N->SetRawText(T.substr(E));
    N->RunInfo->TabCount = 0;
    N->RunInfo->IsEmpty = N->IsEmpty();
    N->Point = TFPoint{RightOf(*R), R->Point.Y, R->Point.Z};
    N->Point2 = N->Point;
    AddRun(std::move(N), I + 1);
  }
}

void TqdMTextParser::WrapCellLines(int32_t Index) {
  SplitCellRuns(Index);
  // A first run at X 0 starts a new line, so the width carried over from earlier calls is dropped.
  if (TqdDXFText* First = RunAt(Index); First != nullptr && First->Point.X == 0.0) LineWidth = 0.0;
  for (int32_t I = Index; I < RunCount(); ++I) {
    TqdDXFText* R = RunAt(I);
    if (R == nullptr || !R->RunInfo) continue;
    double W = AdvanceOf(*R);
    if (LineWidth + W > RefWidth) {
      const TqdDXFText* Prev = I > 0 ? RunAt(I - 1) : nullptr;
      // After a run ending with a blank, the whole run moves to a new line, without its leading
      // blanks, before any cut by characters is tried.
      if (Prev != nullptr && EndsWithBlank(Prev->Text)) {
        R->SetRawText(WithoutLeadingBlanks(R->Text));
        StartNewLine(*R);
        W = AdvanceOf(*R);
      }
      const std::string Whole = R->Text;
      if (LineWidth + W > RefWidth) {
        // The longest prefix of at least one character that fits (one
        // character when none does): widths grow with the prefix, so the
        // first prefix that does not fit is searched for.
        const std::vector<std::size_t> Ends = CharacterEnds(Whole);
        if (Ends.size() > 1) {
          auto Fits = [&](std::size_t End) {
            R->SetRawText(Whole.substr(0, End));
            Reload(*R);
            return LineWidth + AdvanceOf(*R) <= RefWidth;
          };
          const std::size_t J =
              FirstTrue(Ends.size(), [&](std::size_t K) { return K + 1 == Ends.size() || !Fits(Ends[K]); });
          R->SetRawText(Whole.substr(0, Ends[J > 0 ? J - 1 : 0]));
          Reload(*R);
          W = AdvanceOf(*R);
        }
      }
      if (LineWidth + W > RefWidth || R->Text.empty()) {
        // Not even one character fits: the whole text on a line of its own.
        const std::string T = WithoutLeadingBlanks(Whole);
        if (T.empty()) {
          RemoveRun(I);
          --I;
          continue;
        }
        R->SetRawText(T);
        StartNewLine(*R);
        W = AdvanceOf(*R);
      } else if (R->Text.size() < Whole.size()) {
        const std::size_t L = R->Text.size();
        if (Whole[L] == ' ') {
          R->SetRawText(R->Text + " ");
          Reload(*R);
        }
        const std::string Rest = WithoutLeadingBlanks(Whole.substr(L));
        if (!Rest.empty()) {
          auto N = std::make_unique<TqdDXFText>();
          N->SetMTextPart(true);
          CopyRunFormat(*R, *N);
          N->SetRawText(Rest);
          N->RunInfo->TabCount = 0;
          N->RunInfo->IsEmpty = N->IsEmpty();
          N->Point = TFPoint{0, 0, 0};
          N->Point2 = N->Point;
          if (TqdDXFText* Added = AddRun(std::move(N), I + 1)) StartNewLine(*Added);
        }
        // StartNewLine on the added run has already reset the width to 0, so nothing may be added
        // for this run.
        W = 0.0;
      }
    }
    LineWidth += W;
  }
}

// ---------------------------------------------------------------- tabs

double TqdMTextParser::NextTabStop(const TqdDXFText& Run) const {
  // Returns the X where the run's text starts after its TabCount tabs, counted from its Point2.X.
  const TqdMTextRunInfo& Info = *Run.RunInfo;
  const int32_t N = Info.TabCount;
  // A run without tabs keeps the position stored for it.
  if (N < 1) return Info.NoTabPosition;
  // The default tab spacing is four times the text's height.
  const double U = 4.0 * MText->GetHeight();
  const double X = Run.Point2.X;
  // With a zero, negative or non-finite spacing, or a non-finite X, the run stays where it is.
  if (!(U > 0) || !std::isfinite(U) || !std::isfinite(X)) return X;
  // P is the indent stop: the magnitude of IndentLeft when Indent1 is not negative, otherwise that
  // of Indent1; it counts as a stop only when it is not zero.
  const double P = Info.Indent1 >= 0 ? std::fabs(Info.IndentLeft) : std::fabs(Info.Indent1);
  const bool Counts = P > 0;
  std::vector<double> Stops;
  if (Counts) Stops.push_back(P);
  // At most 15 explicit stops are read.
  const int32_t StopCount = std::clamp(Info.TabStopCount, 0, 15);
  for (int32_t I = 0; I < StopCount; ++I) Stops.push_back(Info.TabStops[static_cast<std::size_t>(I)]);
  const auto Found = std::find_if(Stops.begin(), Stops.end(), [X](double S) { return S >= X; });
  if (Found != Stops.end()) {
    const std::size_t I = static_cast<std::size_t>(Found - Stops.begin());
    if (I == 0 && N == 1) return Stops[0];
    // The found stop takes the first tab, and each further tab takes the next stop.
    const std::size_t At = I + static_cast<std::size_t>(N) - 1;
    if (At < Stops.size()) return Stops[At];
  }
  // The tabs run past the listed stops: the rest follow at the default spacing after the last
  // stop, rounded to a multiple of it. For example, U = 10, stops {15, 30}, no indent, X = 5 and N
  // = 3 give 10 * (3 - 2) + 10 * 3 = 40.
  if (StopCount > 0 && Stops.back() > X) {
    const double L = Stops.back();
    const double C = Counts ? 1.0 : 0.0;
    const double E = (N - StopCount == static_cast<int32_t>(C)) ? 1.0 : 0.0;
    return U * (N + E - StopCount - C) + U * static_cast<double>(Round(L / U));
  }
  // Without usable stops, the default grid applies: X = 12, U = 10 and N = 1 give 20, and X = 20
  // gives 30, so a run already on a stop moves to the next one.
  return (std::floor(X / U) + N) * U;
}

// ---------------------------------------------------------------- placing lines

void TqdMTextParser::FinishLines() {
  // Sign is -1 when the converter's Y axis does not point up; LineY moves by -Sign times each
  // line's height, so lines follow each other downward on the page.
  Sign = Converter != nullptr && !Converter->GetYAxisUp() ? -1.0 : 1.0;
  FrameGap1 = FrameGap2 = 0.0;
  if (Frames != nullptr) {
    const bool R14 = Converter != nullptr && Converter->GetHeadVars()->Version == acR14;
    // FrameGap1 is the margin inside a frame before the first run and after the last; FrameGap2 is
    // the gap before each field. Release-14 documents get four times the gaps.
    FrameGap1 = R14 ? FrameHeight : FrameHeight * 0.25;
    FrameGap2 = R14 ? 2 * FrameHeight : FrameHeight * 0.5;
  }
  LineY = 0.0;
  // Line spacing style 2 ignores the extra height of shapes above the ascent (see PlaceLine).
  ExactSpacing = MText->GetLineSpacingStyle() == 2;
  SpacingFactor = MText->GetLineSpacingFactor();
  // A zero, negative or NaN spacing factor counts as 1.
  if (!(SpacingFactor > 0) || !std::isfinite(SpacingFactor)) SpacingFactor = 1.0;
  int32_t I = 0;
  while (I < RunCount()) {
    const int32_t End = MeasureLine(I);
    PlaceLine(I, End);
    // The max makes sure the loop always moves on.
    I = std::max(End, I + 1);
  }
}

// The line ends before the next run that sits at X 0. The line-start mark is cleared on every run
// of the line, lower parts included, and set again on its first run, so only line starts carry it
// afterwards; AlignLines and TrimCellLines find lines by it.
int32_t TqdMTextParser::MeasureLine(int32_t Start) {
  Line = TLineMeasure{};
  int32_t J = Start;
  for (; J < RunCount(); ++J) {
    TqdDXFText* R = RunAt(J);
    if (R == nullptr || !R->RunInfo) continue;
    if (J > Start && R->Point.X == 0.0) break;
    TqdMTextRunInfo& Info = *R->RunInfo;
    Info.LineStart = false;
    const TqdTextMetrics& M = Info.Metrics;
    Line.MaxExtra = std::max(Line.MaxExtra, M.ExtraAbove);
    Line.MaxAlign = std::max(Line.MaxAlign, R->VAlign);
    // Stacked kinds get a class from 2 to 6; the line keeps the highest class and the tallest
    // stack height, while plain runs only compete for the tallest ascent plus descent.
    int32_t Class = 0;
    double H = -1.0;
    switch (Info.StackKind) {
      case skFractionUpper:
      case skStackUpper: {
        Class = 4;
        TqdDXFText* Low = RunAt(J + 1);
        if (Low != nullptr && KindOf(*Low) == skLower) {
          // An upper part with its lower part spans from the upper's box top to the lower's box
          // bottom, plus the lower's box height and the upper's descent.
          H = (BoxTopOf(*R) - BoxBottomOf(*Low)) + BoxHeightOf(*Low) + M.Descent;
          Low->RunInfo->LineStart = false;
          Line.MaxExtra = std::max(Line.MaxExtra, Low->RunInfo->Metrics.ExtraAbove);
          Line.MaxAlign = std::max(Line.MaxAlign, Low->VAlign);
          ++J;  // the lower part goes with its upper part
        } else {
          H = 2 * BoxHeightOf(*R) + M.Descent;
        }
        if (Info.StackKind == skFractionUpper) {
          // The fraction bar.
          R->Font->SetStyle(static_cast<TrkFontStyles>(R->Font->GetStyle() | rkFontStyles(fmUnderline)));
        }
        break;
      }
      case skLower:
      case skSlashText:
        Class = 3;
        H = 2 * BoxHeightOf(*R) + M.Descent;
        break;
      case skUpperAlone:
        Class = 2;
        H = 2 * BoxHeightOf(*R) + M.Descent;
        break;
      case skDiagonalUpperAlone:
      case skDiagonalLowerAlone:
        Class = 6;
        H = M.Ascent;
        break;
      case skDiagonalUpper:
      case skDiagonalLower:
        Class = 5;
        H = 2 * BoxHeightOf(*R);
        break;
      default: {
        const double AD = M.Ascent + M.Descent;
        if (AD > Line.MaxLineHeight) {
          Line.MaxLineHeight = AD;
          Line.Tallest = J;
        }
        break;
      }
    }
    if (Class > 0) {
      Line.StackClass = std::max(Line.StackClass, Class);
      Line.MaxStack = std::max(Line.MaxStack, H);
    }
  }
  if (TqdDXFText* F = RunAt(Start); F != nullptr && F->RunInfo) F->RunInfo->LineStart = true;
  return J;
}

void TqdMTextParser::PlaceLine(int32_t Start, int32_t End) {
  TqdDXFText* First = RunAt(Start);
  if (First == nullptr || !First->RunInfo) return;
  // The line's first run info is kept in Current; PlaceRunX takes its left bearing.
  Current = *First->RunInfo;
  const double S = Sign, F = SpacingFactor;
  const double D0 = RefMetrics.Descent;
  LineY -= S * Current.ParagraphGap;
  const TqdDXFText* Tallest = Line.Tallest >= 0 ? RunAt(Line.Tallest) : nullptr;
  // Without a plain run, the text's own height stands in for the tallest run's, and its ascent
  // counts as 0.
  const double TallHeight = Tallest != nullptr ? Tallest->Height : MText->GetHeight();
  const double TallAscent = Tallest != nullptr ? Tallest->RunInfo->Metrics.Ascent : 0.0;

  // A line without stacked parts: each run's Point2.Y lies below LineY by the tallest height minus
  // its own height, plus any extra. For example, with heights 5 and 3, no extra, S = F = 1 and
  // LineY = 0, the smaller run sits at -2; the next line then starts at the tallest run's Y minus
  // its ascent plus descent and D0.
  if (Line.StackClass == 0) {
    const double Extra = ExactSpacing ? 0.0 : Line.MaxExtra;
    for (int32_t J = Start; J < End; ++J) {
      TqdDXFText* R = RunAt(J);
      if (R == nullptr || !R->RunInfo) continue;
      R->Point = TFPoint{0, 0, 0};
      PlaceRunX(J, Start);
      R->Point2.Y = LineY - (TallHeight - R->Height + Extra) * S * F;
      Reload(*R);
    }
    const double TallY = Tallest != nullptr ? Tallest->Point2.Y : LineY;
    const double LineHeight = Line.MaxLineHeight >= 0 ? Line.MaxLineHeight : MText->GetHeight();
    LineY = TallY - (LineHeight + D0) * S * F;
    return;
  }

  double MaxStack = Line.MaxStack;
  if (MaxStack < 1e-6) MaxStack = TallHeight;
  // Centered: the stacked parts are at least as tall as the tallest plain run's ascent (or no
  // plain run exists), so each part is centred within MaxStack around LineY; otherwise alignment 3
  // lowers them by the full height difference and 4 by half of it.
  const bool Centered = Tallest == nullptr || TallAscent <= MaxStack;
  // The Y of an upper part (Diagonal: of a "#" fraction part).
  auto UpperY = [&](const TqdDXFText& R, bool Diagonal) {
    const double BH = BoxHeightOf(R);
    const double Own = Diagonal ? 2 * BH : 2 * BH + R.RunInfo->Metrics.Descent;
    if (Centered) return LineY - (MaxStack - Own) * 0.5 * S;
    double Y = LineY;
    if (Line.MaxAlign == 3) Y -= (TallHeight - MaxStack) * S;
    else if (Line.MaxAlign == 4) Y -= (TallHeight - MaxStack) * 0.5 * S;
    return Y;
  };
  double KeepY = Tallest != nullptr ? LineY : LineY;
  double KeepH = -1e300;
  bool Kept = false;
  // Keeps the run whose Y minus its height is largest in magnitude; the next line is measured from
  // that run's Y and height.
  auto Keep = [&](double Y, double H) {
    if (!Kept || std::fabs(Y - H) > std::fabs(KeepY - KeepH)) {
      KeepY = Y;
      KeepH = H;
      Kept = true;
    }
  };
  for (int32_t J = Start; J < End; ++J) {
    TqdDXFText* R = RunAt(J);
    if (R == nullptr || !R->RunInfo) continue;
    R->Point = TFPoint{0, 0, 0};
    PlaceRunX(J, Start);
    const TqdTextMetrics& M = R->RunInfo->Metrics;
    const double BH = BoxHeightOf(*R);
    double H = BH;
    switch (R->RunInfo->StackKind) {
      case skFractionUpper:
      case skStackUpper: {
        R->VAlign = 3;
        R->Point2.Y = UpperY(*R, false);
        Reload(*R);
        Keep(R->Point2.Y, BoxHeightOf(*R));
        TqdDXFText* Low = RunAt(J + 1);
        // The lower part is placed here only when it belongs to the same line; it goes under its
        // upper part by the upper's box height plus descent and takes the upper's X.
        if (Low != nullptr && J + 1 < End && KindOf(*Low) == skLower) {
          Low->VAlign = 3;
          Low->Point = TFPoint{0, 0, 0};
          PlaceRunX(J + 1, Start);
          Low->Point2.Y = R->Point2.Y - (BoxHeightOf(*R) + M.Descent) * S;
          Reload(*Low);
          Keep(Low->Point2.Y, BoxHeightOf(*Low));
          ++J;
        }
        // Both parts are already reloaded and kept, so the shared steps after the switch are
        // skipped.
        continue;
      }
      case skLower:
      case skSlashText:
        R->VAlign = 3;
        R->Point2.Y = UpperY(*R, false) - (BH + M.Descent) * S;
        break;
      case skUpperAlone:
        R->VAlign = 3;
        R->Point2.Y = UpperY(*R, false);
        break;
      case skDiagonalUpperAlone:
      case skDiagonalUpper:
        R->VAlign = 3;
        R->Point2.Y = UpperY(*R, true);
        break;
      case skDiagonalLower:
      case skDiagonalLowerAlone:
        R->VAlign = 3;
        R->Point2.Y = UpperY(*R, true) - BH * S;
        break;
      default: {
        // Plain runs in a stacked line are aligned by their ascent against the tallest one, and
        // shifted by the same alignment rule the stacked parts use, inverted.
        double Y = LineY - (TallAscent - M.Ascent + M.ExtraAbove) * S;
        if (Centered) {
          if (Line.MaxAlign == 3) Y += (TallHeight - MaxStack) * S;
          else if (Line.MaxAlign == 4) Y += (TallHeight - MaxStack) * 0.5 * S;
        }
        R->VAlign = 3;
        R->Point2.Y = Y;
        H = M.Ascent + M.Descent;
        break;
      }
    }
    Reload(*R);
    Keep(R->Point2.Y, H);
  }
  // The next line starts below the kept run by its height and D0, times the spacing factor.
  LineY = KeepY - (KeepH + D0) * S * F;
}

// Sets only Point2.X; callers reload the run afterwards.
void TqdMTextParser::PlaceRunX(int32_t Index, int32_t LineStartIndex) {
  TqdDXFText* R = RunAt(Index);
  if (R == nullptr || !R->RunInfo) return;
  TqdMTextRunInfo& Info = *R->RunInfo;
  const TqdDXFText* Prev = Index > LineStartIndex ? RunAt(Index - 1) : nullptr;
  double X = 0.0;
  if (Prev != nullptr) {
    const TqdDXFText* Base = Prev;
    // After a lower part, the next run follows the wider of the lower and its upper part.
    if (KindOf(*Prev) == skLower && Index - 2 >= LineStartIndex) {
      const TqdDXFText* Up = RunAt(Index - 2);
      if (Up != nullptr && (KindOf(*Up) == skFractionUpper || KindOf(*Up) == skStackUpper) &&
          RightOf(*Up) > RightOf(*Prev))
        Base = Up;
    }
    // A field starts FrameGap2 after the previous run, with its left bearing taken off so its ink
    // begins there.
    if (Info.FieldStart)
      X = RightOf(*Base) + FrameGap2 - Info.Metrics.LeftBearing;
    else
      X = RightOf(*Base) + (Base->RunInfo ? Base->RunInfo->Metrics.TrailingAdvance : 0.0);
  } else if (Frames != nullptr) {
    X += FrameGap1;
  }
  if (Info.StackKind == skDiagonalLowerAlone) X += Info.Metrics.TrailingAdvance;
  if (Prev != nullptr && KindOf(*Prev) == skDiagonalUpperAlone && Prev->RunInfo)
    X += Prev->RunInfo->Metrics.TrailingAdvance;
  // A lower part takes its upper part's X, so the two are stacked over each other.
  if (Info.StackKind == skLower && Prev != nullptr &&
      (KindOf(*Prev) == skFractionUpper || KindOf(*Prev) == skStackUpper)) {
    X = Prev->Point2.X;
  } else if (Frames == nullptr) {
    if (Info.LineStart) {
      X = (Info.FirstLine ? Info.Indent1 : 0.0) + Info.IndentLeft;
      // A negative first-line indent never moves the line left of 0.
      if (X < 0 && Info.FirstLine && Info.Indent1 < 0) X = 0.0;
    }
    if (Info.TabCount > 0) {
      // NextTabStop counts from Point2.X, so the position before the tabs is stored first.
      R->Point2.X = X;
      X = NextTabStop(*R);
    }
  }
  // The line's first run moves left by the left bearing of the run that starts the line, so its
  // ink starts at the computed X.
  if (Prev == nullptr) X -= Current.Metrics.LeftBearing;
  R->Point2.X = X;
}

// ---------------------------------------------------------------- aligning

void TqdMTextParser::ShiftRunX(TqdDXFText& Run, double DX) {
  // Every X the run keeps is moved by the same amount (points, offset, box and the matrix's
  // translation), so the run needs no reload after a shift.
  Run.Point.X += DX;
  if (Run.HasPoint2()) Run.Point2.X += DX;
  Run.AlignOffset.X += DX;
  if (!IsBadBox(Run.Box)) {
    Run.Box.TopLeft.X += DX;
    Run.Box.BottomRight.X += DX;
  }
  Run.Matrix.M[3].X += DX;
}

void TqdMTextParser::AlignLines() {
  const uint8_t Attach = MText->GetAttachmentPoint();
  // For attachments 2, 5 and 8 a line is moved by half the room left up to the reference width,
  // for every other attachment by all of it; lines wider than the reference width, or with a
  // non-finite shift, stay where they are.
  const bool Half = Attach == 2 || Attach == 5 || Attach == 8;
  int32_t I = 0;
  const int32_t N = RunCount();
  while (I < N) {
    int32_t E = I + 1;
    while (E < N) {
      const TqdDXFText* T = RunAt(E);
      if (T != nullptr && T->RunInfo && T->RunInfo->LineStart) break;
      ++E;
    }
    const TqdDXFText* Last = RunAt(E - 1);
    if (Last != nullptr) {
      double Shift = RefWidth - RightOf(*Last);
      if (Half) Shift /= 2;
      if (Shift >= 0 && std::isfinite(Shift))
        for (int32_t J = I; J < E; ++J)
          if (TqdDXFText* T = RunAt(J)) ShiftRunX(*T, Shift);
    }
    I = E;
  }
}

void TqdMTextParser::TrimCellLines() {
  int32_t I = 0;
  while (I < RunCount()) {
    int32_t E = I + 1;
    while (E < RunCount()) {
      const TqdDXFText* T = RunAt(E);
      if (T != nullptr && T->RunInfo && T->RunInfo->LineStart) break;
      ++E;
    }
    // Blank runs at the end of the line, then at its start (the start keeps
    // the line's start mark by passing it on).
    while (E - 1 > I) {
      const TqdDXFText* T = RunAt(E - 1);
      if (T == nullptr || !IsBlankText(T->Text)) break;
      RemoveRun(E - 1);
      --E;
    }
    while (E - I > 1) {
      TqdDXFText* T = RunAt(I);
      if (T == nullptr || !IsBlankText(T->Text)) break;
      // Passing the marks on keeps the line findable by its start and keeps the first-line indent
      // rule.
      if (TqdDXFText* Next = RunAt(I + 1); Next != nullptr && Next->RunInfo && T->RunInfo) {
        Next->RunInfo->LineStart = T->RunInfo->LineStart;
        Next->RunInfo->FirstLine = T->RunInfo->FirstLine;
      }
      RemoveRun(I);
      --E;
    }
    TqdDXFText* FirstRun = RunAt(I);
    TqdDXFText* LastRun = RunAt(E - 1);
    if (FirstRun != nullptr) {
      std::string T = WithoutLeadingBlanks(FirstRun->Text);
      // When one run makes up the whole line, its trailing blanks go as well.
      if (FirstRun == LastRun)
        while (EndsWithBlank(T)) T.pop_back();
      if (T != FirstRun->Text) {
        FirstRun->SetRawText(T);
        Reload(*FirstRun);
      }
    }
    if (LastRun != nullptr && LastRun != FirstRun) {
      std::string T = LastRun->Text;
      while (EndsWithBlank(T)) T.pop_back();
      if (T != LastRun->Text) {
        LastRun->SetRawText(T);
        Reload(*LastRun);
      }
    }
    I = E;
  }
}

// ---------------------------------------------------------------- slashes and frames

void TqdMTextParser::AddFractionSlashes() {
  const int32_t N = RunCount();
  for (int32_t I = 0; I < N; ++I) {
    const TqdDXFText* R = RunAt(I);
    if (R == nullptr || !R->RunInfo) continue;
    const uint8_t K = R->RunInfo->StackKind;
    const double Trail = R->RunInfo->Metrics.TrailingAdvance;
    TFPoint C{0, 0, 0};
    const TqdDXFText* Next = I + 1 < N ? RunAt(I + 1) : nullptr;
    if (K == skDiagonalUpper && Next != nullptr && KindOf(*Next) == skDiagonalLower) {
      C = TFPoint{(LeftOf(*Next) + RightOf(*R)) / 2, (BoxTopOf(*Next) + BoxBottomOf(*R)) / 2, 0};
      ++I;
    } else if (K == skDiagonalUpperAlone || K == skDiagonalUpper) {
      // A part without a partner gets its slash half its trailing advance beside it, at its bottom
      // (upper) or its top (lower).
      C = TFPoint{RightOf(*R) + Trail / 2, BoxBottomOf(*R), 0};
    } else if (K == skDiagonalLowerAlone) {
      C = TFPoint{LeftOf(*R) - Trail / 2, BoxTopOf(*R), 0};
    } else {
      continue;
    }
    auto Slash = std::make_unique<TqdDXFLine>();
    TFPoint A, B;
    // The slash's two ends come from C at 55 and 235 degrees, that is in opposite directions, with
    // the run's height as the distance.
    PolarPoint(C, A, R->Height, 55.0);
    PolarPoint(C, B, R->Height, 235.0);
    Slash->SetPoint(A);
    Slash->SetPoint1(B);
    Slash->SetLayer(R->GetLayer());
    Slash->SetColorCAD(R->GetColorCAD());
    Slash->SetLineWeight(R->GetLineWeight());
    TqdDXFLine* L = Slash.get();
    if (Converter != nullptr) Converter->DoNotify(L);
    // The slash is loaded only when the block takes it; the pointer is taken before ownership
    // moves to the block.
    if (Target->AddEntity(std::unique_ptr<TqdDXFEntity>(Slash.release())) >= 0) LoadEntity(L, Converter);
  }
}

// Each line of the layout becomes one framed row: its texts are moved to the row's Y, a separator
// line goes before each field start, and a closed polyline from X 0 to the last run's right edge
// plus FrameGap1 frames the row.
void TqdMTextParser::BuildToleranceFrames() {
  const bool R14 = Converter != nullptr && Converter->GetHeadVars()->Version == acR14;
  const double FH = FrameHeight;
  double PrevBottom = 0.0;
  int32_t G = 0;
  const int32_t N = RunCount();
  int32_t I = 0;
  // Each frame entity gets the frame colour, is handed to Frames and is then loaded through the
  // pointer taken before the move.
  auto AddFrameEntity = [this](std::unique_ptr<TqdDXFEntity> E) {
    E->SetColorCAD(FrameColor);
    TqdDXFEntity* Raw = E.get();
    if (Converter != nullptr) Converter->DoNotify(Raw);
    Frames->push_back(std::move(E));
    LoadEntity(Raw, Converter);
  };
  while (I < N) {
    int32_t E = I + 1;
    while (E < N) {
      const TqdDXFText* T = RunAt(E);
      if (T == nullptr || (T->RunInfo && T->RunInfo->LineStart)) break;
      ++E;
    }
    // M is the tallest box height among the row's runs; only release-14 rows use it.
    double M = 0.0;
    for (int32_t J = I; J < E; ++J)
      if (const TqdDXFText* T = RunAt(J)) M = std::max(M, BoxHeightOf(*T));
    double Top, Bottom;
    if (!R14) {
      // Rows are FH high and stack downward from Y 0, with texts a quarter of FH below the row's
      // top. For example, FH = 2 and G = 1 give a top at -2, texts at -2.5 and a bottom at -4.
      Top = -FH * G;
      const double TextY = Top - FH * 0.25;
      Bottom = Top - FH;
      for (int32_t J = I; J < E; ++J)
        if (TqdDXFText* T = RunAt(J)) T->Point2.Y = TextY;
    } else {
      // Release 14: the first row starts above the text's height by FH minus half of M, and each
      // later row starts at the bottom of the row before it. Rows are 2 FH + M high, and each
      // run's box centre moves to the row's middle.
      Top = G == 0 ? FH - MText->GetHeight() + M * 0.5 : PrevBottom;
      const double TextY = Top - FH - M * 0.5;
      Bottom = Top - 2 * FH - M;
      for (int32_t J = I; J < E; ++J)
        if (TqdDXFText* T = RunAt(J)) T->Point2.Y += TextY - (BoxTopOf(*T) + BoxBottomOf(*T)) / 2;
    }
    for (int32_t J = I + 1; J < E; ++J) {
      const TqdDXFText* T = RunAt(J);
      const TqdDXFText* P = RunAt(J - 1);
      if (T == nullptr || P == nullptr || !T->RunInfo || !T->RunInfo->FieldStart) continue;
      // Only X values are taken from the boxes, so measuring before the runs are reloaded at their
      // new Y is enough.
      const double X = (RightOf(*P) + LeftOf(*T)) / 2;
      auto Sep = std::make_unique<TqdDXFLine>();
      Sep->SetPoint(TFPoint{X, Bottom, 0});
      Sep->SetPoint1(TFPoint{X, Top, 0});
      AddFrameEntity(std::move(Sep));
    }
    const TqdDXFText* Last = RunAt(E - 1);
    const double R = (Last != nullptr ? RightOf(*Last) : 0.0) + FrameGap1;
    auto Frame = std::make_unique<TqdDXFLWPolyline>();
    Frame->AddVertex(TFPoint{0, Top, 0});
    Frame->AddVertex(TFPoint{R, Top, 0});
    Frame->AddVertex(TFPoint{R, Bottom, 0});
    Frame->AddVertex(TFPoint{0, Bottom, 0});
    Frame->SetClosed(true);
    AddFrameEntity(std::move(Frame));
    for (int32_t J = I; J < E; ++J)
      if (TqdDXFText* T = RunAt(J)) Reload(*T);
    PrevBottom = Bottom;
    ++G;
    I = E;
  }
}

}  // namespace qd
