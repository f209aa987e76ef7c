#pragma once
// The multiline-text parser and layout: turns the formatted string of one
// multiline text into single-line text runs in a target block, then wraps,
// places and aligns them.
//
// Format codes (after "\", and after "|" which introduces codes the same
// way):
//   \A0 \A1 \A2   vertical alignment of the runs (top, middle, bottom)
//   \B1 \B0       bold; \I1 \I0 italic; \L \l underline; \O \o overline
//   \Cn;          colour index n; \cn; true colour n; |cn charset n
//   \Fname;       SHX font (".shx" added), \fname; TrueType face ("x.shx"
//                 names an SHX file either way)
//   \Hn; \Hnx;    height, or a factor of the current height
//   \Qn;          oblique angle; \Wn; width factor; \Tn; tracking (ignored)
//   \S...;        stacked text: "a/b" fraction, "a^b" tolerance stack,
//                 "a#b" diagonal fraction
//   \P            paragraph break; \pi..,l..,t..; indents and tab stops
//   \U+hhhh       a Unicode character; \M+nhhhh a double-byte character
//   \~            non-breaking space; \$ back to the group's height and font
//   ^I tab, ^J line break, {...} group, ";" outside a code is dropped
// Unknown codes appear as text ("\K" shows "\K"; "\\" one backslash).
//
// Runs carry a TqdMTextRunInfo record while the parser works (freed when
// Parse returns).  Stack kinds of that record:
//   0 plain; 1 upper part of a "/" fraction; 2 upper part of a "^" stack;
//   3 lower part of a "/" or "^" stack (also alone when the upper part is
//   blank); 5 upper part whose lower part is empty; 6 stacked text starting
//   with "/" (shown plain); 7 upper part of a "#" fraction whose lower part
//   is empty; 8 upper part of a "#" fraction; 9 its lower part; 10 a lone
//   lower part of a "#" fraction.  Kind 4 is never made and placed as 0.
//
// Bounds: the parser reads every code within the string (a code cut short
// by the end of the string ends where the string ends), every loop consumes
// at least one character or makes a run strictly shorter, at most 15 tab
// stops are kept, and numbers never depend on the locale.  Runs grow with
// the string up to MaxRuns; wrapping measures runs of bounded length, so the
// time grows with the string times the logarithm of a line's words.
//
// Layout (DXFConv_mtextlayout.cpp): runs wrap at the reference width while
// they are read; afterwards every line is measured and placed downwards
// from Y = 0 (upwards when the document works Y-mirrored), aligned for the
// attachment point, "#" fractions get their slash lines and tolerances
// their frames.  Runs are placed by their second alignment point.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/DXFConv_mtext.h"
#include "document/DXFConv_text.h"

namespace qd {

class TqdDXFConverter;

// Stack kinds (TqdMTextRunInfo::StackKind).
inline constexpr uint8_t skPlain = 0;
inline constexpr uint8_t skFractionUpper = 1;
inline constexpr uint8_t skStackUpper = 2;
inline constexpr uint8_t skLower = 3;
inline constexpr uint8_t skUpperAlone = 5;
inline constexpr uint8_t skSlashText = 6;
inline constexpr uint8_t skDiagonalUpperAlone = 7;
inline constexpr uint8_t skDiagonalUpper = 8;
inline constexpr uint8_t skDiagonalLower = 9;
inline constexpr uint8_t skDiagonalLowerAlone = 10;

class TqdMTextParser {
public:
  explicit TqdMTextParser(TqdDXFConverter* AConverter);
  ~TqdMTextParser();
  TqdMTextParser(const TqdMTextParser&) = delete;
  TqdMTextParser& operator=(const TqdMTextParser&) = delete;

  // Lays the text out into Target (as a rule the text's private block,
  // whose children are freed first).  True when at least one run draws
  // something; False for a blank text (Target is left empty).
  bool Parse(TqdDXFMText* AMText, TqdDXFEntity* ATarget);

  // Tolerance layouts: the list that receives the frame lines (nullptr for
  // ordinary texts), their colour and their height unit.
  TqdMTextFrames* Frames = nullptr;
  TqdColorCAD FrameColor = DefaultColorCAD;
  double FrameHeight = 0.0;
  // When set, the runs keep their records after Parse, for callers that
  // inspect how the text was read and placed (stack kinds, tabs, lines).
  bool KeepRunRecords = false;

  // The wrapping width after Parse (raised to the laid-out width for
  // aligned attachments).
  double GetRefWidth() const noexcept { return RefWidth; }

private:
  // ---- reading (DXFConv_mtextparser.cpp)
  std::unique_ptr<TqdDXFText> NewRun();
  std::unique_ptr<TqdDXFText> ReadRun();
  void ApplyFormatCode(TqdDXFText& Run);
  void ApplyFontCode(TqdDXFText& Run, char Code);
  void ApplyHeightCode(TqdDXFText& Run);
  void ApplyParagraphCode(TqdDXFText& Run);
  bool ApplyUnicodeCode(TqdDXFText& Run);
  bool ApplyMultiByteCode(TqdDXFText& Run);
  void InheritGroupFormat(TqdDXFText& Run);
  void RestoreGroupFormat(TqdDXFText& Run);
  // The run's index (the next child of Target) on the group stack: pushed,
  // or in place of a top entry whose run is blank or not in Target yet.
  void MarkGroupOnEnd();
  void PushGroup();
  void ApplyParagraphBreaks(TqdDXFText& Run);
  // Runs longer than this are cut (after a blank where one is near) into
  // runs that follow each other on the line before they are wrapped, so
  // that breaking a long text into lines measures short runs only.
  static constexpr std::size_t MaxWrapRunBytes = 256;
  void CutLongRun(int32_t Index);
  // At most this many runs: the rest of a longer text becomes one last run
  // as it stands.
  static constexpr int32_t MaxRuns = 50000;
  // Splits a stacked run; 3 for a "#" fraction (slashes to add), else 0.
  int32_t ParseStack(int32_t Index);
  void CenterStackTexts(TqdDXFText& Upper, TqdDXFText& Lower);
  // ---- layout (DXFConv_mtextlayout.cpp)
  void WrapLines(int32_t Index);
  // Breaks run Index at a blank so that its first part fits after
  // WidthBefore; True when the run changed its line or text.
  bool SplitRun(int32_t Index, double WidthBefore);
  void WrapCellLines(int32_t Index);
  void SplitCellRuns(int32_t Index);
  void StartNewLine(TqdDXFText& Run);
  double NextTabStop(const TqdDXFText& Run) const;
  void FinishLines();
  int32_t MeasureLine(int32_t Start);
  void PlaceLine(int32_t Start, int32_t End);
  void PlaceRunX(int32_t Index, int32_t LineStartIndex);
  void AlignLines();
  void TrimCellLines();
  void AddFractionSlashes();
  void BuildToleranceFrames();
  void ShiftRunX(TqdDXFText& Run, double DX);
  // ---- runs
  int32_t RunCount() const;
  TqdDXFText* RunAt(int32_t Index) const;
  // Hands a new run to the document and Target at Index (appended for -1),
  // then registers and loads it; the run's address.
  TqdDXFText* AddRun(std::unique_ptr<TqdDXFText> Run, int32_t Index = -1);
  void RemoveRun(int32_t Index);
  void Reload(TqdDXFText& Run);
  void CopyRunFormat(const TqdDXFText& Source, TqdDXFText& Target);
  bool IsTableCell() const;

  // The state of a parse; see DXFConv_mtextparser.cpp.
  TqdDXFConverter* Converter;
  TqdDXFEntity* Target = nullptr;
  double RefWidth = 0.0;
  TqdTextMetrics RefMetrics{};
  bool FieldStartPending = false;
  std::size_t Pos = 0;
  std::size_t Size = 0;
  double LineWidth = 0.0;
  std::vector<int32_t> GroupStack;
  // One entry per pending "\P": the height its empty paragraph takes (the
  // mark "@" in the format of its place, measured when it is read).
  std::vector<double> ParagraphMarks;
  bool GroupFormatPending = false;
  double PenX = 0.0;
  double LineY = 0.0;
  TqdDXFMText* MText = nullptr;
  std::string Text;
  TqdMTextRunInfo Current{};
  // Per run being read: whether it took the group format and whether it
  // put itself on the group stack already.
  bool RunInherited = false;
  bool RunGrouped = false;
  bool RunEnded = false;
  // Placing: the direction of lines (-1 in a Y-mirrored document), the
  // frame gaps of tolerances, exact spacing and the spacing factor.
  double Sign = 1.0;
  double FrameGap1 = 0.0;
  double FrameGap2 = 0.0;
  bool ExactSpacing = false;
  double SpacingFactor = 1.0;
  // Measures of the line being placed (MeasureLine).
  struct TLineMeasure {
    double MaxExtra = 0.0;
    uint8_t MaxAlign = 0;
    int32_t Tallest = -1;
    double MaxLineHeight = -1.0;
    int32_t StackClass = 0;
    double MaxStack = -1.0;
  } Line;
};

}  // namespace qd
