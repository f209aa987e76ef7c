// The multiline-text parser: reading the formatted string into runs.  The
// layout half (wrapping, placing, aligning, slashes and frames) is in
// DXFConv_mtextlayout.cpp.
//
// A run is a single-line text with the MText-part flag.  While it is read
// it sits outside Target; a finished run with text is announced to the
// document, added to Target, registered and loaded.  Formats pass from run
// to run only through the group stack (indexes of runs in Target whose
// format the following runs take) and through Current (the record of the
// last run: indents, tab stops and the rest).  A format code applies to a
// run that has no text yet; a code met after text ends the run and is read
// again at the start of the next one.

#include "document/DXFConv_mtextparser.h"

#include <algorithm>
#include <cmath>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_style.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_strings.h"
#include "platform/CodePages.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

namespace qd {

namespace {

bool IsDigit(char C) noexcept { return C >= '0' && C <= '9'; }

char Upper(char C) noexcept { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Gives 0..15 for a hex digit in either case and -1 for anything else, so callers can treat a
// negative result as "not hex".
int32_t HexValue(char C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  C = Upper(C);
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// An empty string counts as blank too, since all_of is true over no characters, so Parse gives up
// on an empty text as well as on one of spaces only.
bool IsBlankText(std::string_view S) noexcept {
  return std::all_of(S.begin(), S.end(), [](char C) { return C == ' '; });
}

// Characters (code points) of a UTF-8 string.
std::size_t Utf8Length(std::string_view S) noexcept {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (C3 A9) counts as
  // one character.
  return static_cast<std::size_t>(
      std::count_if(S.begin(), S.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; }));
}

// A run counts as having text when either its narrow or its Unicode string holds anything; the
// loops in ReadRun and Parse decide on this test.
bool HasText(const TqdDXFText& Run) noexcept { return !Run.GetText().empty() || !Run.GetUnicodeText().empty(); }

// The UTF-8 form of a code point; nothing for 0 (it would cut the string
// wherever it is handed on).
void AppendCodePoint(std::string& S, char32_t C) {
  if (C == 0) return;
  // Surrogate code points have no valid UTF-8 form, so they become U+FFFD.
  if (C >= 0xD800 && C <= 0xDFFF) C = 0xFFFD;
  // Picks the byte count from the range, e.g. 0xE9 is below 0x800 and gives 0xC0|(0xE9>>6) = C3,
  // then 0x80|(0xE9&0x3F) = A9.
  if (C < 0x80) {
    S.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    S.push_back(static_cast<char>(0xC0 | (C >> 6)));
    S.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    S.push_back(static_cast<char>(0xE0 | (C >> 12)));
    S.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    S.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    S.push_back(static_cast<char>(0xF0 | (C >> 18)));
    S.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    S.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    S.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

// The file extension of a font name in upper case ("" without one).
std::string UpperExtension(std::string_view Name) {
  // The result is compared with ".SHX" in ApplyFontCode.
  std::string E = ExtractFileExt(Name);
  for (char& C : E) C = Upper(C);
  return E;
}

// Colour indexes outside 0 .. 256 are not colours of a run.
int32_t ColorIndexOrDefault(std::string_view S) {
  // A NaN fails both comparisons, so the negated test also sends it to 0; "7.9" truncates to 7.
  const double V = StrToFloatPrefixDef(S, 0.0);
  if (!(V >= 0 && V <= 256)) return 0;
  return static_cast<int32_t>(V);
}

// Heights beyond this are not believable for a run: the code is ignored.
constexpr double MaxRunHeight = 1e20;

// The factor paragraph values are stored with.
constexpr double ParagraphValueFactor = 0.999963199872;

}  // namespace

// ---------------------------------------------------------------- life

TqdMTextParser::TqdMTextParser(TqdDXFConverter* AConverter) : Converter(AConverter) {}

TqdMTextParser::~TqdMTextParser() = default;

// ---------------------------------------------------------------- runs

int32_t TqdMTextParser::RunCount() const { return Target != nullptr ? Target->GetCount() : 0; }

// Null when there is no Target, when GetEntity gives nothing for Index, or when the entity there
// is not a text.
TqdDXFText* TqdMTextParser::RunAt(int32_t Index) const {
  if (Target == nullptr) return nullptr;
  TqdDXFEntity* E = Target->GetEntity(Index);
  return E != nullptr && E->Is<TqdDXFText>() ? static_cast<TqdDXFText*>(E) : nullptr;
}

// The converter is told of the run before it joins Target. An Index outside 0 .. count-1 appends;
// any other inserts before that place. Null comes back when either step fails, and callers check
// for it.
TqdDXFText* TqdMTextParser::AddRun(std::unique_ptr<TqdDXFText> Run, int32_t Index) {
  if (Run == nullptr || Target == nullptr) return nullptr;
  TqdDXFText* R = Run.get();
  if (Converter != nullptr) Converter->DoNotify(R);
  if (Index < 0 || Index >= Target->GetCount()) {
    // On an append, ownership passes through the unique_ptr. On an insert, Target gets a raw
    // pointer, and the run is released only once the insert has succeeded.
    if (Target->AddEntity(std::unique_ptr<TqdDXFEntity>(Run.release())) < 0) return nullptr;
  } else {
    if (!Target->InsertEntity(Index, R)) return nullptr;  // freed with Run
    Run.release();
  }
  // Loading happens only after the run sits in Target.
  LoadEntity(R, Converter);
  return R;
}

void TqdMTextParser::RemoveRun(int32_t Index) {
  if (Target == nullptr) return;
  // The entity that DeleteEntity hands back is destroyed here.
  delete Target->DeleteEntity(Index);
}

// Called after a run's text, format or position changes and before its Box is read, e.g. to set
// PenX.
void TqdMTextParser::Reload(TqdDXFText& Run) { Run.Loaded(Converter); }

bool TqdMTextParser::IsTableCell() const { return MText != nullptr && MText->GetCellTextFlag(); }

// MText must be set, since it is dereferenced without a check. The run starts at the pen position,
// so it follows the previous run on its line. VAlign 3 is the case in which ApplyHeightCode moves
// Point.Y by the full height change.
std::unique_ptr<TqdDXFText> TqdMTextParser::NewRun() {
  auto R = std::make_unique<TqdDXFText>();
  R->SetMTextPart(true);
  TqdDXFStyle* S = MText->GetStyle();
  R->SetStyleRef(S);
  R->SetStyle(S);
  R->WidthFactor = S != nullptr ? S->GetWidthFactor() : 1.0;
  R->SetLayer(MText->GetLayer());
  R->SetHeight(MText->GetHeight());
  R->VAlign = 3;
  R->HAlign = 0;
  R->Point = TFPoint{PenX, 0, 0};
  R->Point2 = R->Point;
  R->SetColorCAD(MText->GetColorCAD());
  R->CreateMetrics();
  // RunInfo exists only after CreateMetrics. It is copied from Current so indents, tab stops and
  // counts carry over, and only the per-run fields below are reset.
  TqdMTextRunInfo& Info = *R->RunInfo;
  Info = Current;
  Info.NoTabPosition = 0.0;
  Info.ParagraphGap = 0.0;
  Info.StackKind = skPlain;
  R->LineWeight = MText->GetLineWeight();
  return R;
}

// Copies a run's format (and its text, which callers replace with SetRawText). It serves the
// pieces of a cut run, the lower part of a stack and the probe for a paragraph mark.
void TqdMTextParser::CopyRunFormat(const TqdDXFText& Source, TqdDXFText& Dest) {
  Dest.SetStyleRef(Source.Style);
  Dest.SetStyle(Source.Style);
  Dest.WidthFactor = Source.WidthFactor;
  Dest.SetLayer(Source.GetLayer());
  Dest.SetHeight(Source.Height);
  Dest.VAlign = Source.VAlign;
  Dest.HAlign = Source.HAlign;
  Dest.Font->Assign(Source.Font.get());
  Dest.SetColorCAD(Source.GetColorCAD());
  Dest.FontName = Source.FontName;
  Dest.Text = Source.Text;
  Dest.UnicodeText = Source.UnicodeText;
  Dest.TextFlags = Source.TextFlags;
  Dest.CreateMetrics();
  if (Source.RunInfo) *Dest.RunInfo = *Source.RunInfo;
  TqdMTextRunInfo& Info = *Dest.RunInfo;
  // These fields belong to the source run's place in the text, not to its format, so the copy
  // starts them afresh.
  Info.NbspCount = 0;
  Info.NoTabPosition = 0.0;
  Info.ParagraphGap = 0.0;
  Info.StackKind = skPlain;
  Info.FirstLine = false;
  Dest.LineWeight = Source.LineWeight;
  Dest.ObliqueAngle = Source.ObliqueAngle;
  // The same rule Parse applies to every read run: an italic run in a non-TrueType font is drawn
  // slanted by 15 degrees.
  if (!Dest.IsTrueTypeFont() && (Dest.Font->GetStyle() & rkFontStyles(fmItalic)) != 0) Dest.ObliqueAngle = 15.0f;
}

// ---------------------------------------------------------------- Parse

bool TqdMTextParser::Parse(TqdDXFMText* AMText, TqdDXFEntity* ATarget) {
  // Reads all of MText's text into runs in Target, then lays them out. Gives true only when at
  // least one run left in Target is not empty, and false for a missing MText or Target or a blank
  // text.
  MText = AMText;
  Target = ATarget;
  FieldStartPending = false;
  if (MText == nullptr || Target == nullptr) return false;
  // A block target is emptied first, so a second parse of the same MText does not add to the runs
  // of the first.
  if (auto* B = dynamic_cast<TqdDXFBlock*>(Target)) {
    B->Clear(true);
    B->SetLoaded(false);
  }
  RefWidth = MText->GetRefWidth();
  // A NaN or negative width becomes 0, which leaves alignment to the width the runs themselves
  // span.
  if (!std::isfinite(RefWidth) || RefWidth < 0) RefWidth = 0;
  Text = SubstituteSpecialCodes(MText->GetText());
  if (IsBlankText(Text)) return false;

  GroupStack.clear();
  ParagraphMarks.clear();
  GroupFormatPending = false;
  Pos = 0;
  Size = Text.size();
  LineWidth = 0.0;
  PenX = 0.0;
  LineY = 0.0;
  Current = TqdMTextRunInfo{};

  {
    // A run "0" in the MText's own format is measured once. Its metrics feed the paragraph gaps,
    // and the run itself is never added to Target.
    std::unique_ptr<TqdDXFText> Ref = NewRun();
    Ref->SetRawText("0");
    Ref->Loaded(Converter);
    RefMetrics = Ref->RunInfo->Metrics;
  }

  // The run records go when the parse ends, also when an exception passes.
  struct TFreeRecords {
    TqdMTextParser& P;
    ~TFreeRecords() {
      if (!P.KeepRunRecords)
        for (int32_t I = P.RunCount() - 1; I >= 0; --I)
          if (TqdDXFText* R = P.RunAt(I)) R->FreeMetrics();
    }
  } FreeRecords{*this};

  bool Slashes = false;
  while (Pos < Size) {
    const std::size_t Before = Pos;
    std::unique_ptr<TqdDXFText> Run;
    // Once MaxRuns runs exist, no more codes are read: one last run takes the whole remainder
    // verbatim, and Pos = Size ends the loop.
    if (RunCount() >= MaxRuns) {
      // Enough runs: the rest of the text as it stands.
      Run = NewRun();
      InheritGroupFormat(*Run);
      Run->Text = Text.substr(Pos);
      Pos = Size;
    } else {
      Run = ReadRun();
    }
    // Every code consumes what it reads; a run that took nothing and holds
    // nothing would read the same place again.
    if (Pos == Before && !HasText(*Run)) ++Pos;
    if (!Run->IsTrueTypeFont() && (Run->Font->GetStyle() & rkFontStyles(fmItalic)) != 0) Run->ObliqueAngle = 15.0f;
    // Paragraph breaks are settled before Current copies the run's record, so FirstLine and the
    // gap are part of what the next run sees.
    ApplyParagraphBreaks(*Run);
    // Current takes the record even from a run without text, so a code alone in its run (say
    // "\pl3;") still passes its indent on.
    Current = *Run->RunInfo;
    Current.NbspCount = 0;
    // A run without text is freed here. Its TabCount stays in Current, so several "^I" before the
    // text add up in the next run that has text.
    if (!HasText(*Run)) continue;
    Current.TabCount = 0;
    TqdMTextRunInfo& Info = *Run->RunInfo;
    Info.FieldStart = FieldStartPending && Frames != nullptr;
    FieldStartPending = false;
    Info.IsEmpty = Run->IsEmpty();
    // The stack kind is read before the run is moved into Target.
    const uint8_t Kind = Info.StackKind;
    TqdDXFText* Added = AddRun(std::move(Run));
    if (Added == nullptr) continue;
    // Only plain runs wrap, and only when the MText has a width of its own. A long run is first
    // cut into pieces, then wrapping starts from the first piece.
    if (Kind == skPlain) {
      if (MText->GetRefWidth() > 0) {
        const int32_t First = RunCount() - 1;
        CutLongRun(First);
        if (IsTableCell() && dynamic_cast<TqdDXFBlock*>(Target) != nullptr)
          WrapCellLines(First);
        else
          WrapLines(First);
      }
      if (TqdDXFText* Last = RunAt(RunCount() - 1)) {
        Reload(*Last);
        PenX = IsBadBox(Last->Box) ? Last->Point2.X : Last->Box.Right();
      }
    } else if (ParseStack(RunCount() - 1) == 3) {
      Slashes = true;
    }
  }

  FinishLines();
  const uint8_t Attach = MText->GetAttachmentPoint();
  // For attachment point values other than 0, 1, 4 and 7, the lines are aligned within the wider
  // of the given width and the span the runs cover.
  if (RunCount() > 0 && Attach != 0 && Attach != 1 && Attach != 4 && Attach != 7) {
    double L = 1e300, R = -1e300;
    for (int32_t I = 0; I < RunCount(); ++I) {
      const TqdDXFText* T = RunAt(I);
      if (T == nullptr || IsBadBox(T->Box)) continue;
      L = std::min(L, T->Box.Left());
      R = std::max(R, T->Box.Right());
    }
    // E.g. runs spanning 0 .. 12 with a given width of 10 raise RefWidth to 12.
    if (R >= L) RefWidth = std::max(RefWidth, R - L);
    if (RefWidth > 0) {
      if (IsTableCell()) TrimCellLines();
      AlignLines();
    }
  }
  if (Slashes) AddFractionSlashes();
  if (Frames != nullptr) BuildToleranceFrames();

  // Walks from the end so Result sees every run. It frees each run's record unless KeepRunRecords
  // asks to keep them.
  bool Result = false;
  for (int32_t I = RunCount() - 1; I >= 0; --I) {
    TqdDXFText* R = RunAt(I);
    if (R == nullptr || !R->RunInfo) continue;
    if (!R->RunInfo->IsEmpty) Result = true;
    if (!KeepRunRecords) R->FreeMetrics();
  }
  return Result;
}

// ---------------------------------------------------------------- ReadRun

std::unique_ptr<TqdDXFText> TqdMTextParser::ReadRun() {
  // Builds one run, reading from Pos until the run ends, the text ends, or a "\S" code makes it a
  // stack. Codes apply only while the run is still without text; any code met after text ends the
  // run without being consumed. Flags reset here limit the group inheritance and the group push to
  // once per run.
  std::unique_ptr<TqdDXFText> Run = NewRun();
  RunInherited = false;
  RunGrouped = false;
  RunEnded = false;
  // Set after a "\U+" or "\M+" run, so the run after one takes the format of the group that run
  // pushed.
  if (!GroupStack.empty() && GroupStack.back() < RunCount() && GroupFormatPending) {
    InheritGroupFormat(*Run);
    GroupFormatPending = false;
  }
  TqdMTextRunInfo& Info = *Run->RunInfo;
  while (Pos < Size && !RunEnded && Info.StackKind == skPlain) {
    const char C = Text[Pos];
    const bool Has = HasText(*Run);
    switch (C) {
      case '%':
        // "%%V" marks a field only when Frames is set. A run with text ends before the marker and
        // leaves it for the next run, which consumes it.
        if (Frames != nullptr && Pos + 2 < Size && Text[Pos + 1] == '%' && Upper(Text[Pos + 2]) == 'V') {
          if (!Has) {
            FieldStartPending = true;
            Pos += 3;
          }
          RunEnded = true;
        } else if (Info.NbspCount > 0) {
          RunEnded = true;
        } else {
          Run->Text.push_back(C);
          ++Pos;
        }
        break;
      case '\\':
      case '|':
        // With text present, "\\" is kept as one "\" (e.g. "a\\b" reads "a\b"). Any other code
        // ends the run, with the group marked first. A "\" or "|" as the last character is kept as
        // "\".
        if (Has) {
          if (Pos + 1 < Size) {
            if (Text[Pos + 1] != '\\') {
              MarkGroupOnEnd();
              RunEnded = true;
            } else {
              Run->Text.push_back('\\');
              Pos += 2;
            }
          } else {
            Run->Text.push_back('\\');
            ++Pos;
          }
        } else {
          InheritGroupFormat(*Run);
          ApplyFormatCode(*Run);
        }
        break;
      case '^':
        if (Pos + 1 >= Size) {
          ++Pos;  // a "^" at the end is dropped
        } else {
          const char N = Upper(Text[Pos + 1]);
          // "^J" moves the run back to the line start; "^I" counts a tab. Any other "^" stays in
          // the text.
          if (N == 'I' || N == 'J') {
            if (Has) {
              RunEnded = true;
            } else {
              Pos += 2;
              if (N == 'J') {
                Run->Point.X = 0.0;
                Run->Point2.X = 0.0;
              } else if (Info.TabCount < INT32_MAX) {
                ++Info.TabCount;
              }
            }
          } else if (Info.NbspCount > 0) {
            RunEnded = true;
          } else {
            Run->Text.push_back('^');
            ++Pos;
          }
        }
        break;
      // Stray ";" are dropped here, including those left by ApplyFontCode, ApplyHeightCode and
      // ReadUntil, which stop in front of them.
      case ';':
        ++Pos;
        break;
      case '{':
        if (Has) {
          RunEnded = true;
        } else {
          // A "{" that opens the whole text starts no group.
          if (Pos != 0) {
            InheritGroupFormat(*Run);
            PushGroup();
          }
          ++Pos;
        }
        break;
      case '}':
        // The run takes its group's format before the group closes: a run
        // that ends a nested group keeps the format of the group around it.
        InheritGroupFormat(*Run);
        if (!GroupStack.empty()) GroupStack.pop_back();
        ++Pos;
        RunEnded = true;
        break;
      default:
        if (Info.NbspCount > 0) {
          RunEnded = true;
        } else {
          Run->Text.push_back(C);
          ++Pos;
        }
        break;
    }
  }
  // Every run takes the group format exactly once, even one that met no code.
  if (!RunInherited) InheritGroupFormat(*Run);
  return Run;
}

// ---------------------------------------------------------------- groups

void TqdMTextParser::InheritGroupFormat(TqdDXFText& Run) {
  // Runs take the format of the run whose index is on top of the group stack. There is nothing to
  // take while the stack is empty or while that index names no text run.
  if (RunInherited) return;
  RunInherited = true;
  if (GroupStack.empty()) return;
  const TqdDXFText* S = RunAt(GroupStack.back());
  if (S == nullptr) return;
  Run.Height = S->Height;
  Run.WidthFactor = S->WidthFactor;
  Run.SetLayer(S->GetLayer());
  Run.VAlign = S->VAlign;
  Run.HAlign = S->HAlign;
  Run.ObliqueAngle = S->ObliqueAngle;
  Run.SetColorCAD(S->GetColorCAD());
  Run.Font->Assign(S->Font.get());
  Run.Font->SetColor(S->Font->GetColor());
  Run.FontName = S->FontName;
  // Of the flags, only the three that describe the font are taken; the run keeps the others.
  constexpr uint8_t Bits = (1u << tfTrueType) | (1u << tfSubstituted) | (1u << tfOwnFontFile);
  Run.TextFlags = static_cast<uint8_t>((Run.TextFlags & ~Bits) | (S->TextFlags & Bits));
}

// "\$" brings back the group's height, font and line start, and moves the run down by its own
// height.
void TqdMTextParser::RestoreGroupFormat(TqdDXFText& Run) {
  if (GroupStack.empty()) return;
  const TqdDXFText* S = RunAt(GroupStack.back());
  if (S == nullptr) return;
  Run.Height = S->Height;
  Run.Font->Assign(S->Font.get());
  Run.FontName = S->FontName;
  Run.Point.X = S->Point.X;
  Run.Point2.X = S->Point.X;
  Run.Point.Y -= Run.Height;
  Run.Point2.Y = Run.Point.Y;
}

void TqdMTextParser::MarkGroupOnEnd() {
  if (RunGrouped) return;
  RunGrouped = true;
  // The index the run will have when it is appended. When the top of the stack names no run or an
  // empty one, that entry is replaced instead of a new one being pushed.
  const int32_t Index = RunCount();
  if (!GroupStack.empty()) {
    const int32_t Top = GroupStack.back();
    const TqdDXFText* T = Top < RunCount() ? RunAt(Top) : nullptr;
    if (T == nullptr || T->IsEmpty()) {
      GroupStack.back() = Index;
      return;
    }
  }
  GroupStack.push_back(Index);
}

void TqdMTextParser::PushGroup() {
  // Pushes at most once per run, with the index the run will have when appended.
  if (RunGrouped) return;
  RunGrouped = true;
  GroupStack.push_back(RunCount());
}

// ---------------------------------------------------------------- format codes

void TqdMTextParser::ApplyFormatCode(TqdDXFText& Run) {
  // Pos is at "\" or "|". ReadRun calls this only for a run without text, so setting Run.Text
  // outright loses nothing.
  const bool Bar = Text[Pos] == '|';
  // A lone "\" at the end stays as text; a lone "|" is dropped.
  if (Pos + 1 >= Size) {
    if (!Bar) Run.Text.push_back('\\');
    ++Pos;
    return;
  }
  TqdMTextRunInfo& Info = *Run.RunInfo;
  const char L = Text[Pos + 1];
  // The character after a one-letter switch ("\A1", "\B0"), consumed unless
  // it starts the next code.
  auto SwitchValue = [this]() -> char {
    // None of the three lambdas moves Pos past Size.
    if (Pos >= Size) return 0;
    const char N = Text[Pos];
    if (N != '\\' && N != '|') ++Pos;
    return N;
  };
  auto SetStyleBit = [&Run](TrkFontStyle Bit, bool On) {
    TrkFontStyles S = Run.Font->GetStyle();
    S = On ? static_cast<TrkFontStyles>(S | rkFontStyles(Bit)) : static_cast<TrkFontStyles>(S & ~rkFontStyles(Bit));
    Run.Font->SetStyle(S);
  };
  // The characters up to (not including) one of Stops, or the end.
  auto ReadUntil = [this](std::string_view Stops) {
    const std::size_t Start = Pos;
    while (Pos < Size && Stops.find(Text[Pos]) == std::string_view::npos) ++Pos;
    return std::string_view(Text).substr(Start, Pos - Start);
  };
  // The same, and a ";" that ends them is consumed (any other stop starts
  // what follows).
  auto ReadArgument = [this, &ReadUntil](std::string_view Stops) {
    const std::string_view A = ReadUntil(Stops);
    if (Pos < Size && Text[Pos] == ';') ++Pos;
    return A;
  };
  switch (L) {
    case '$':
      Pos += 2;
      RestoreGroupFormat(Run);
      return;
    // "1" gives 4 and "2" gives 5, the two values ApplyHeightCode shifts for; anything else gives
    // 3.
    case 'A':
    case 'a': {
      Pos += 2;
      const char N = SwitchValue();
      Run.VAlign = N == '1' ? 4 : N == '2' ? 5 : 3;
      return;
    }
    case 'B':
    case 'b':
      Pos += 2;
      SetStyleBit(fmBold, SwitchValue() == '1');
      return;
    case 'I':
    case 'i':
      Pos += 2;
      SetStyleBit(fmItalic, SwitchValue() == '1');
      return;
    case 'C':
    case 'c': {
      Pos += 2;
      const std::string_view Num = ReadArgument(";|");
      // After "|" the number is a charset. "\C" gives an index colour (kind 0, e.g. "\C1;" gives
      // 1), and "\c" a true colour (kind 1) limited to 0 .. 0xFFFFFF.
      if (Bar) {
        const double V = StrToFloatPrefixDef(Num, 1.0);
        Run.Font->SetCharset(V >= 0 && V <= 255 ? static_cast<uint8_t>(V) : DEFAULT_CHARSET);
      } else if (L == 'C') {
        Run.SetColorCAD(TqdColorCAD{0, ColorIndexOrDefault(Num), {}});
      } else {
        const double V = StrToFloatPrefixDef(Num, 0.0);
        const int32_t C = V >= 0 && V <= 0xFFFFFF ? static_cast<int32_t>(V) : 0;
        Run.SetColorCAD(TqdColorCAD{1, C, {}});
      }
      return;
    }
    case 'F':
    case 'f':
      Pos += 2;
      ApplyFontCode(Run, L);
      return;
    case 'H':
    case 'h':
      Pos += 2;
      ApplyHeightCode(Run);
      return;
    case 'L':
    case 'l':
      Pos += 2;
      // Upper-case letters switch underline and strikeout on, lower-case letters switch them off.
      SetStyleBit(fmUnderline, L == 'L');
      return;
    case 'O':
    case 'o':
      Pos += 2;
      SetStyleBit(fmStrikeOut, L == 'O');
      return;
    case 'M':
    case 'm':
      // A "\M" that ApplyMultiByteCode refuses falls through to the unknown-code path below.
      if (ApplyMultiByteCode(Run)) return;
      break;
    case 'P':
      // Each "\P" records a height: a "@" measured in the run's format, plus the reference run's
      // descent and space above. The heights wait in ParagraphMarks until the next run with text.
      // "|P" is skipped.
      Pos += 2;
      if (!Bar) {
        TqdDXFText Mark;
        Mark.SetMTextPart(true);
        CopyRunFormat(Run, Mark);
        Mark.SetRawText("@");
        Mark.Loaded(Converter);
        const TqdTextMetrics& M = Mark.RunInfo->Metrics;
        ParagraphMarks.push_back(M.Ascent + M.Descent + RefMetrics.Descent + RefMetrics.ExtraAbove);
      }
      return;
    case 'p': {
      Pos += 2;
      // Only "\pi", "\pl" and "\pt" are read. The arguments of any other "\p" are skipped up to
      // ";" or "|", and ReadRun then drops the ";".
      const char N = Pos < Size ? Upper(Text[Pos]) : 0;
      if (N == 'I' || N == 'L' || N == 'T')
        ApplyParagraphCode(Run);
      else
        ReadUntil(";|");
      return;
    }
    case 'Q': {
      Pos += 2;
      const std::size_t Start = Pos;
      while (Pos < Size && (IsDigit(Text[Pos]) || Text[Pos] == '-' || Text[Pos] == '.')) ++Pos;
      if (Pos == Start) return;
      double V = StrToFloatPrefixDef(std::string_view(Text).substr(Start, Pos - Start), 0.0);
      if (!std::isfinite(V)) return;
      // Angles outside ±85 lose the nearest multiple of 360: 370 gives 370 - 1*360 = 10, and -300
      // gives -300 + 360 = 60.
      if (V < -85 || V > 85) V -= static_cast<double>(Round(V / 360.0)) * 360.0;
      Run.SetObliqueAngle(V);
      return;
    }
    case 'S':
    case 's': {
      Pos += 2;
      // With a ";", the stack text becomes the run and the non-plain kind stops ReadRun's loop;
      // Parse then splits it with ParseStack. Without one, the rest of the text shows as written,
      // "\S" included, in a plain run.
      const std::size_t Semi = Text.find(';', Pos);
      if (Semi != std::string::npos) {
        Run.Text = Text.substr(Pos, Semi - Pos);
        Pos = Semi + 1;
        Info.StackKind = skFractionUpper;  // a complete stack: Parse splits it
      } else {
        Run.Text = "\\S" + Text.substr(Pos);
        Pos = Size;
      }
      Run.UnicodeText.clear();
      PushGroup();
      return;
    }
    case 'T':
    case 't':
      // Tracking: read and not applied; a following code keeps its "\".
      Pos += 2;
      ReadArgument("\\;");
      return;
    case 'U':
    case 'u':
      if (ApplyUnicodeCode(Run)) return;
      break;
    case 'W':
    case 'w': {
      Pos += 2;
      const std::string_view Num = ReadArgument("\\;");
      // An empty argument keeps the width; any other is parsed with 0.0 as the fallback.
      if (!Num.empty()) Run.WidthFactor = StrToFloatPrefixDef(Num, 0.0);
      return;
    }
    case '~':
      Pos += 2;
      Run.Text.push_back(' ');
      if (Info.NbspCount < INT32_MAX) ++Info.NbspCount;
      return;
    default:
      break;
  }
  // An unknown code: after "\" it shows as written ("\\" as one "\"); after
  // "|" it is skipped, except a second "|", which starts the next code.
  if (Bar) {
    // "||" advances by one, so the second "|" is read as the next code.
    Pos += L == '|' ? 1 : 2;
  } else if (L == '\\') {
    Run.Text.push_back('\\');
    Pos += 2;
  } else {
    Run.Text.push_back('\\');
    ++Pos;
  }
}

// The name runs up to ";", "{", "|", "}" or a "\" that does not start "\U+" or "\M+"; those two
// are stepped over as part of the name, three characters at a time. The stop is not consumed:
// "\fArial|b1|i0;" names "Arial", and the following "|b1" and "|i0" are read as codes that set
// bold and italic again.
void TqdMTextParser::ApplyFontCode(TqdDXFText& Run, char Code) {
  const std::size_t Start = Pos;
  while (Pos < Size) {
    const char C = Text[Pos];
    if (C == ';' || C == '{' || C == '|' || C == '}') break;
    if (C == '\\') {
      const bool Escape = Pos + 2 < Size && (Upper(Text[Pos + 1]) == 'U' || Upper(Text[Pos + 1]) == 'M') &&
                          Text[Pos + 2] == '+';
      if (!Escape) break;
      Pos += 3;
      continue;
    }
    ++Pos;
  }
  std::string Name = Text.substr(Start, Pos - Start);
  std::string ShxFile;
  // A name with "\U+" escapes falls back to a fixed font: DefaultSHXFont after "\F", "Arial" after
  // "\f".
  if (Name.find("\\U+") != std::string::npos || Name.find("\\u+") != std::string::npos) {
    if (Code == 'F') {
      Name = DefaultSHXFont;
      ShxFile = Name;
    } else {
      Name = "Arial";
    }
  } else {
    if (Name.empty()) return;  // no name: the font stays
    const std::string Ext = UpperExtension(Name);
    // A ".shx" extension, or no extension after "\F" ("\Ftxt;" gives "txt.shx"), selects an SHX
    // font. Its FontName is the file name with the extension changed to "". Every other name is a
    // TrueType font.
    if (Ext == ".SHX")
      ShxFile = Name;
    else if (Ext.empty() && Code == 'F')
      ShxFile = Name + ".shx";
  }
  if (!ShxFile.empty()) {
    Run.SetTrueTypeFont(false);
    Run.FontName = ChangeFileExt(ShxFile, "");
  } else {
    Run.SetTrueTypeFont(true);
    Run.FontName = Name;
  }
  // The run's own font file decides its SHX shapes, not the style's.
  Run.SetTextFlag(tfOwnFontFile, true);
  Run.Font->SetName(Run.FontName.empty() ? Name : Run.FontName);
  TrkFontStyles S = Run.Font->GetStyle();
  // Bold and italic are cleared, so only "|b" and "|i" codes after the name set them.
  S = static_cast<TrkFontStyles>(S & ~rkFontStyles(fmBold, fmItalic));
  Run.Font->SetStyle(S);
}

// Digits, "." and "," form the number, and a following "x" makes it a factor of the current
// height: "\H2.5x" on height 4 gives 10. The ";" after it is left for ReadRun.
void TqdMTextParser::ApplyHeightCode(TqdDXFText& Run) {
  const std::size_t Start = Pos;
  // The last character of the text is never part of the number, so a
  // "\H2" that ends the text changes nothing.
  while (Pos + 1 < Size && (IsDigit(Text[Pos]) || Text[Pos] == '.' || Text[Pos] == ',')) ++Pos;
  const std::string_view Num = std::string_view(Text).substr(Start, Pos - Start);
  bool Factor = false;
  if (Pos < Size && (Text[Pos] == 'x' || Text[Pos] == 'X')) {
    Factor = true;
    ++Pos;
  }
  if (Num.empty()) return;
  int32_t Code = 0;
  double V = ValFloatDot(Num, Code);
  if (Code != 0) return;  // not a number: the height stays
  if (Factor) V *= Run.Height;
  // Rejects NaN, zero, negative heights and those above MaxRunHeight.
  if (!(V > 0) || !(V <= MaxRunHeight)) return;
  const double Delta = V - Run.Height;
  Run.SetHeight(V);
  // Keeps the run's placement as the height changes: for VAlign 3, Point.Y rises by the whole
  // change (6 for 4 → 10), and for 4 by half of it.
  if (Run.VAlign == 3) {
    Run.Point.Y += Delta;
  } else if (Run.VAlign == 4) {
    Run.Point.Y += Delta / 2;
  }
  Run.Point2.Y = Run.Point.Y;
}

// Items are split by commas up to ";". A letter selects the field that its own number and later
// numbers set: "i-2,l4,t6,12" sets Indent1 to -2, IndentLeft to 4 and tab stops 6 and 12, each
// scaled by ParagraphValueFactor. Items before any letter are skipped.
void TqdMTextParser::ApplyParagraphCode(TqdDXFText& Run) {
  TqdMTextRunInfo& Info = *Run.RunInfo;
  char Selected = 0;
  bool FirstStop = true;
  while (Pos < Size && Text[Pos] != ';') {
    std::string Num;
    while (Pos < Size && Text[Pos] != ',' && Text[Pos] != ';') {
      const char C = Text[Pos];
      const char U = Upper(C);
      if (U == 'I' || U == 'L' || U == 'T')
        Selected = U;
      else if (IsDigit(C) || C == '-' || C == '.')
        Num.push_back(C);
      ++Pos;
    }
    if (Pos < Size && Text[Pos] == ',') ++Pos;
    if (Selected == 0) continue;
    double V = StrToFloatPrefixDef(Num, 0.0) * ParagraphValueFactor;
    if (!std::isfinite(V)) V = 0.0;
    if (Selected == 'I') {
      Info.Indent1 = V;
    } else if (Selected == 'L') {
      Info.IndentLeft = V;
    } else {
      // The first tab stop in a code replaces the old list. At most 15 stops are kept, and extra
      // ones are read and dropped.
      if (FirstStop) {
        Info.TabStopCount = 0;
        FirstStop = false;
      }
      if (Info.TabStopCount < 15) Info.TabStops[static_cast<std::size_t>(Info.TabStopCount++)] = static_cast<float>(V);
    }
  }
  if (Pos < Size) ++Pos;  // the ";"
}

// Reads a chain of "\U+hhhh" escapes into one run, which then ends; the run pushes a group and
// leaves its format pending for the run after it.
bool TqdMTextParser::ApplyUnicodeCode(TqdDXFText& Run) {
  // "\U+hhhh" at P (the first escape may start with "|").
  auto Code = [this](std::size_t P, bool First) -> int32_t {
    // Needs all seven characters, and four hex digits after "+"; otherwise -1 ends the chain.
    if (P + 7 > Size || Upper(Text[P + 1]) != 'U' || Text[P + 2] != '+') return -1;
    if (!First && Text[P] != '\\') return -1;
    int32_t V = 0;
    for (std::size_t I = P + 3; I < P + 7; ++I) {
      const int32_t H = HexValue(Text[I]);
      if (H < 0) return -1;
      V = V * 16 + H;
    }
    return V;
  };
  int32_t C = Code(Pos, true);
  if (C < 0) return false;
  char32_t Pending = 0;  // a high surrogate waiting for its low half
  while (C >= 0) {
    Pos += 7;
    // Surrogate pairs combine: D83D then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
    // unpaired half gives U+FFFD, a lone low half through AppendCodePoint.
    if (C >= 0xD800 && C <= 0xDBFF) {
      if (Pending != 0) AppendCodePoint(Run.Text, 0xFFFD);
      Pending = static_cast<char32_t>(C);
    } else if (C >= 0xDC00 && C <= 0xDFFF && Pending != 0) {
      AppendCodePoint(Run.Text, 0x10000 + ((Pending - 0xD800) << 10) + (static_cast<char32_t>(C) - 0xDC00));
      Pending = 0;
    } else {
      if (Pending != 0) AppendCodePoint(Run.Text, 0xFFFD);
      Pending = 0;
      AppendCodePoint(Run.Text, static_cast<char32_t>(C));
    }
    C = Code(Pos, false);
  }
  if (Pending != 0) AppendCodePoint(Run.Text, 0xFFFD);
  Run.UnicodeText.clear();
  GroupFormatPending = true;
  PushGroup();
  RunEnded = true;
  return true;
}

bool TqdMTextParser::ApplyMultiByteCode(TqdDXFText& Run) {
  // "\M+nhhll" takes eight characters. The digit n and the two hex bytes go to DecodeCharCode, and
  // a byte that is not valid hex counts as 0.
  if (Pos + 2 < Size && Text[Pos + 2] == '+' && Pos + 8 <= Size) {
    const char Digit = Text[Pos + 3];
    const int32_t H1 = HexValue(Text[Pos + 4]), H2 = HexValue(Text[Pos + 5]);
    const int32_t L1 = HexValue(Text[Pos + 6]), L2 = HexValue(Text[Pos + 7]);
    const uint8_t High = H1 < 0 || H2 < 0 ? 0 : static_cast<uint8_t>(H1 * 16 + H2);
    const uint8_t Low = L1 < 0 || L2 < 0 ? 0 : static_cast<uint8_t>(L1 * 16 + L2);
    AppendCodePoint(Run.Text, Run.DecodeCharCode(Converter, High, false, Digit, Low));
    Run.UnicodeText.clear();
    Pos += 8;
    PushGroup();
    RunEnded = true;
    return true;
  }
  // A code cut short returns false, so ApplyFormatCode shows it as written; "\M" without "+"
  // becomes the text "\M".
  if (Pos + 2 < Size && Text[Pos + 2] == '+') return false;  // cut short: shown as written
  Run.Text = "\\M";
  Run.UnicodeText.clear();
  Pos += 2;
  return true;
}

// ---------------------------------------------------------------- paragraphs

void TqdMTextParser::ApplyParagraphBreaks(TqdDXFText& Run) {
  // FirstLine marks the run that opens the text or follows a "\P". Only a run with text takes the
  // pending gap and starts at the line's left edge.
  TqdMTextRunInfo& Info = *Run.RunInfo;
  Info.FirstLine = !ParagraphMarks.empty() || RunCount() == 0;
  if (ParagraphMarks.empty() || !HasText(Run)) return;
  Run.Point.X = 0.0;
  Run.Point2.X = 0.0;
  // The first mark ends the paragraph before (only the space above the
  // line, E0, unless nothing came before); every further one is an empty
  // paragraph of its own height.
  double Gap = RunCount() > 0 ? RefMetrics.ExtraAbove : ParagraphMarks[0];
  // E.g. three marks a, b and c after earlier runs give ExtraAbove + b + c.
  for (std::size_t I = 1; I < ParagraphMarks.size(); ++I) Gap += ParagraphMarks[I];
  Info.ParagraphGap = Gap;
  ParagraphMarks.clear();
}

// Splits a run longer than MaxWrapRunBytes bytes. The first piece stays in the run at Index, and
// the others are appended after it with the same format, each starting at the right edge of the
// one before. Parse calls it for the last run, so appending keeps the text order.
void TqdMTextParser::CutLongRun(int32_t Index) {
  TqdDXFText* R = RunAt(Index);
  if (R == nullptr || R->Text.size() <= MaxWrapRunBytes) return;
  const std::string Full = R->Text;
  // The pieces: up to the last blank within the limit, else up to the
  // limit (never inside a character).
  std::vector<std::size_t> Cuts;
  std::size_t At = 0;
  while (Full.size() - At > MaxWrapRunBytes) {
    std::size_t End = At + MaxWrapRunBytes;
    const std::size_t Blank = Full.rfind(' ', End - 1);
    // A blank counts as a cut point only in the second half of the window. Otherwise the cut steps
    // back over continuation bytes so no character is split.
    if (Blank != std::string::npos && Blank >= At + MaxWrapRunBytes / 2) {
      End = Blank + 1;
    } else {
      while (End > At + 1 && (static_cast<unsigned char>(Full[End]) & 0xC0) == 0x80) --End;
    }
    Cuts.push_back(End);
    At = End;
  }
  Cuts.push_back(Full.size());
  R->SetRawText(Full.substr(0, Cuts[0]));
  R->RunInfo->IsEmpty = R->IsEmpty();
  Reload(*R);
  TqdDXFText* Prev = R;
  for (std::size_t I = 1; I < Cuts.size(); ++I) {
    auto N = std::make_unique<TqdDXFText>();
    N->SetMTextPart(true);
    CopyRunFormat(*R, *N);
    N->SetRawText(Full.substr(Cuts[I - 1], Cuts[I] - Cuts[I - 1]));
    N->RunInfo->TabCount = 0;
    N->RunInfo->FieldStart = false;
    N->RunInfo->IsEmpty = N->IsEmpty();
    // The piece follows the one before on its line.
    const double X = IsBadBox(Prev->Box) ? Prev->Point2.X : Prev->Box.Right();
    N->Point = TFPoint{X, Prev->Point.Y, Prev->Point.Z};
    N->Point2 = N->Point;
    if (TqdDXFText* Added = AddRun(std::move(N))) Prev = Added;
  }
}

// ---------------------------------------------------------------- stacks

void TqdMTextParser::CenterStackTexts(TqdDXFText& Upper, TqdDXFText& Lower) {
  // Pads the upper text when the lower one is longer: lower 7 characters and upper 2 give K = 5
  // and N = Round(2.0) = 2, so 3 spaces go on each side.
  const int64_t K = static_cast<int64_t>(Utf8Length(Lower.Text)) - static_cast<int64_t>(Utf8Length(Upper.Text));
  const int64_t N = Round(static_cast<double>(K) / 2.0 - 0.5);
  if (N > 0) {
    const std::string Pad(static_cast<std::size_t>(N + 1), ' ');
    Upper.Text = Pad + Upper.Text + Pad;
    Upper.UnicodeText.clear();
  }
}

// Splits a stack text at the first "/", else "^", else "#". A leading "/" makes slash text with
// the leading separators and spaces removed; otherwise the upper part is before the separator and
// the lower part after it. "1/2" gives a fraction, "^2" a lone lower part and "x^" a lone upper
// part. Gives 3 for "#", so Parse knows slashes are needed, and 0 otherwise; PenX ends past the
// widest part.
int32_t TqdMTextParser::ParseStack(int32_t Index) {
  TqdDXFText* R = RunAt(Index);
  if (R == nullptr || !R->RunInfo) return 0;
  TqdMTextRunInfo& Info = *R->RunInfo;
  auto Right = [](const TqdDXFText& T) { return IsBadBox(T.Box) ? T.Point2.X : T.Box.Right(); };
  const std::string T = R->Text;
  char Sep = '/';
  std::size_t At = T.find('/');
  if (At == std::string::npos) {
    Sep = '^';
    At = T.find('^');
  }
  if (At == std::string::npos) {
    Sep = '#';
    At = T.find('#');
  }
  if (At == std::string::npos) {
    Info.StackKind = skPlain;
    PenX = Right(*R);
    return 0;
  }
  std::string Lower;
  if (Sep == '/' && At == 0) {
    Info.StackKind = skSlashText;
    std::size_t S = 0;
    while (S < T.size() && (T[S] == '/' || T[S] == '#' || T[S] == '^' || T[S] == ' ')) ++S;
    R->SetRawText(T.substr(S));
  } else {
    Info.StackKind = Sep == '#' ? skDiagonalUpperAlone : skUpperAlone;
    std::size_t S = At + 1;
    while (S < T.size() && T[S] == ' ') ++S;
    Lower = T.substr(S);
    R->SetRawText(T.substr(0, At));
  }
  const int32_t Result = Sep == '#' ? 3 : 0;
  // The stack counts as empty only when both parts are blank.
  Info.IsEmpty = R->IsEmpty() && IsBlankText(Lower);
  // An empty upper part with a lower part ("\S^2;", the usual subscript)
  // keeps the lower part: it becomes a lone lower part below.
  if (R->Text.empty() && Lower.empty()) {
    RemoveRun(Index);
    return 0;
  }
  if (!Lower.empty() && IsBlankText(R->Text)) {
    R->SetRawText(Lower);
    Info.StackKind = Sep == '#' ? skDiagonalLowerAlone : skLower;
    Reload(*R);
    PenX = Right(*R);
    if (Info.StackKind == skDiagonalLowerAlone) PenX += Info.Metrics.TrailingAdvance;
    return Result;
  }
  Reload(*R);
  if (Lower.empty()) {
    PenX = Right(*R);
    if (Info.StackKind == skDiagonalUpperAlone) PenX += Info.Metrics.TrailingAdvance;
    return Result;
  }
  // The lower part goes directly after the upper one. For "#" it starts at the upper part's right
  // edge; for the other kinds it shares the upper part's position and the texts are centred over
  // each other.
  auto L = std::make_unique<TqdDXFText>();
  L->SetMTextPart(true);
  CopyRunFormat(*R, *L);
  L->Point = R->Point;
  L->Point2 = R->Point2;
  L->SetRawText(Lower);
  TqdMTextRunInfo& LInfo = *L->RunInfo;
  if (Sep == '#') {
    Info.StackKind = skDiagonalUpper;
    LInfo.StackKind = skDiagonalLower;
    L->Point.X = Right(*R);
    L->Point2.X = L->Point.X;
  } else {
    Info.StackKind = Sep == '/' ? skFractionUpper : skStackUpper;
    LInfo.StackKind = skLower;
  }
  LInfo.IsEmpty = L->IsEmpty();
  TqdDXFText* Low = AddRun(std::move(L), Index + 1);
  if (Low == nullptr) {
    PenX = Right(*R);
    return Result;
  }
  if (Sep != '#') {
    CenterStackTexts(*R, *Low);
    Reload(*R);
    Reload(*Low);
  }
  PenX = std::max(Right(*R), Right(*Low));
  return Result;
}

}  // namespace qd
