// The SAT reader.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "acis/qdBrepConverter.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_curves.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_strings.h"

namespace qd {

namespace {

// Reads the SAT text held by a solid entity into a tree of bodies, lumps, shells, faces, loops,
// coedges and edges, with their curves and surfaces, and then has the entity build its mesh
// through a creator. Parse drives the steps in order: SplitRecords unmasks the text and splits it
// into records, ReadHeader cuts off the header and finds the body records, and ReadBody follows
// references from each body down the tree. Records are string views into the entity's data,
// Decoded or strings kept in Owned. The readers share the Ok flag, the reference shift, a work
// budget and per-chain stamps that end circular reference chains. Without meshing, edges are also
// drawn as lines, ellipses and splines through the creator.
constexpr std::string_view FileHeaderRecord = "ACIS File Header";

bool Has(std::string_view S, std::string_view W) { return S.find(W) != std::string_view::npos; }

// A word as a number with "." as decimal separator; False for a word that
// is not one (an empty word included).
bool NumberOf(std::string_view W, double& V) {
  // ValFloatDot reports failure through a nonzero Code; V is left untouched on failure.
  if (W.empty()) return false;
  int32_t Code = 0;
  const double R = ValFloatDot(W, Code);
  if (Code != 0) return false;
  V = R;
  return true;
}

bool IntegerOf(std::string_view W, int32_t& V) {
  // The leading '+' is stripped because from_chars does not accept one. The whole word must be
  // read, so "12x" fails, and a lone '+' fails as empty.
  if (!W.empty() && W.front() == '+') W.remove_prefix(1);
  const char* End = W.data() + W.size();
  const auto R = std::from_chars(W.data(), End, V);
  return !W.empty() && R.ec == std::errc() && R.ptr == End;
}

double NumberOr0(std::string_view W) {
  double V = 0;
  return NumberOf(W, V) ? V : 0.0;
}

template <std::size_t N>
int32_t IndexIn(const std::array<std::string_view, N>& Names, std::string_view W) {
  // Names are matched in order; the answer is the position, or -1 when W is absent.
  for (std::size_t I = 0; I < N; ++I)
    if (Names[I] == W) return int32_t(I);
  return -1;
}

// Lines as a string list takes them: CR LF, LF and CR end a line.  The
// lines are views into S.
void SplitLines(std::string_view S, std::vector<std::string_view>& Out) {
  Out.clear();
  std::size_t P = 0;
  while (P < S.size()) {
    std::size_t E = P;
    while (E < S.size() && S[E] != '\r' && S[E] != '\n') ++E;
    Out.push_back(S.substr(P, E - P));
    // CR counts with a following LF as one end. "a\r\n\r\nb" gives "a", "" and "b", and a final
    // line end adds no empty line.
    if (E < S.size()) E += S[E] == '\r' && E + 1 < S.size() && S[E + 1] == '\n' ? 2 : 1;
    P = E;
  }
}

// Every run of Sep in S becomes one Sep.
void CollapseDoubled(std::string& S, char Sep) {
  std::string R;
  R.reserve(S.size());
  for (char C : S)
    if (!(C == Sep && !R.empty() && R.back() == Sep)) R.push_back(C);
  S.swap(R);
}

std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && uint8_t(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && uint8_t(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

}  // namespace

TqdSATParser::TqdSATParser(TqdDXFConverter* AConverter) : Converter(AConverter) {}
TqdSATParser::~TqdSATParser() = default;

// Counts pieces from 0, and a piece counts only when a separator ends it. When the separators run
// out, the answer is empty if N is the trailing unterminated piece and a single space otherwise.
// For "a b c" with ' ': N 1 gives "b", N 2 gives an empty view and N 5 gives " ".
std::string_view TqdSATParser::GetToken(std::string_view Text, int32_t N, char Sep) {
  if (Text.empty()) return {};
  std::size_t P = 0;
  for (int32_t K = 0;; ++K) {
    const std::size_t E = Text.find(Sep, P);
    if (E == std::string_view::npos) return K == N && P < Text.size() ? std::string_view() : std::string_view(" ");
    if (K == N) return Text.substr(P, E - P);
    P = E + 1;
  }
}

// ---------------------------------------------------------------- records

std::string_view TqdSATParser::Own(std::string Text) {
  // Owned keeps the rebuilt record text alive while Records points into it; SplitRecords clears it
  // at the start.
  Owned.push_back(std::move(Text));
  return Owned.back();
}

void TqdSATParser::SplitRecords() {
  Records.clear();
  TabbedRecords.clear();
  Owned.clear();
  Decoded.clear();
  const std::string& S = Entity->GetSATData();
  // Plain text is split as it stands; other text is first unmasked byte by byte with SATTextMask.
  if (Entity->IsPlainText != 0) {
    SplitLines(S, Records);
  } else {
    std::string& T = Decoded;
    T.reserve(S.size() + S.size() / 8);
    for (char E : S) {
      const char C = char(uint8_t(E) ^ SATTextMask);
      // NUL, LF and CR are dropped from the unmasked text, so the lines come only from the line
      // ends added after each terminator.
      if (C == 0 || C == 10 || C == 13) continue;
      if (C == 31) {
        T.push_back('_');
      } else if (C == Terminator) {
        // A separator and CR LF follow each terminator, giving one record per line and a separator
        // after the terminator for the word readers.
        T.push_back(Terminator);
        T.push_back(Separator);
        T += "\r\n";
      } else {
        T.push_back(C);
      }
    }
    SplitLines(T, Records);
    // A header that runs on into the first body record is cut off it.
    const std::string Body = std::string("body") + Separator;
    for (std::size_t I = 0; I < Records.size(); ++I) {
      const std::size_t P = Records[I].find(Body);
      // Only the first record holding the body word is looked at; the loop stops after it, whether
      // it was split or not.
      if (P == std::string_view::npos) continue;
      if (P > 0) {
        const std::string_view Rest = Records[I].substr(P);
        Records[I] = Records[I].substr(0, P);
        Records.insert(Records.begin() + std::ptrdiff_t(I + 1), Rest);
      }
      break;
    }
  }
  // Attribute records are joined only when the entity says its records are not split already.
  if (Entity->RecordsSplit == 0) JoinAttribRecords();
}

void TqdSATParser::JoinAttribRecords() {
  const std::string Marker = std::string(1, char(4)) + "-attrib";
  std::vector<std::string_view> Out;
  Out.reserve(Records.size());
  for (std::size_t I = 0; I < Records.size(); ++I) {
    Out.push_back(Records[I]);
    // A record holding either marker is joined with the next one, and that one is skipped. Because
    // of the skip, the line after a joined pair is never joined onto it.
    if (I + 1 < Records.size() && (Has(Out.back(), "DXID-attrib") || Has(Out.back(), Marker))) {
      Out.back() = Own(std::string(Out.back()) + std::string(Records[I + 1]));
      ++I;
    }
  }
  Records.swap(Out);
}

void TqdSATParser::ReadHeaderValues(const std::vector<std::string_view>& Lines) {
  // Called after ReadHeader removes the header lines, so record 0 below is the first body.
  Ok = true;
  std::string Text;
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    if (I > 0) Text += "\r\n";
    Text += Lines[I];
  }
  Header.Text = Text;
  auto TokenInt = [&](int32_t N, int32_t Default) {
    int32_t V = 0;
    // Words that are not integers fall back to the defaults: version 200, and 0 for the counts and
    // flags.
    return IntegerOf(GetToken(Text, N, Separator), V) ? V : Default;
  };
  Header.Version = TokenInt(0, 200);
  Header.VersionRead = Header.Version;
  Header.RecordCount = TokenInt(1, 0);
  Header.BodyCount = TokenInt(2, 0);
  Header.Flags = TokenInt(3, 0);
  // The level the records are written in shows in the body record: from
  // level 200 on it carries at least five references.
  if (!Records.empty() && GetRecordName(0) == "body") {
    const auto Refs = std::count(Records[0].begin(), Records[0].end(), '$');
    // A first body with five '$' raises a version of 106 to 200, and one with three lowers 700 to
    // 199. VersionRead keeps the value as written.
    Header.Version = Refs > 4 ? std::max(Header.Version, 200) : std::min(Header.Version, 199);
  }
}

// A line without the terminator is joined with the following lines, each behind a separator, up to
// a line that holds the terminator; the doubled separators are then collapsed.
void TqdSATParser::RejoinRecords() {
  std::vector<std::string_view> Out;
  Out.reserve(Records.size());
  for (std::size_t I = 0; I < Records.size(); ++I) {
    const std::string_view R = Trimmed(Records[I]);
    // The terminator is passed as a one-character view.
    if (Has(R, std::string_view(&Terminator, 1))) {
      Out.push_back(R);
      continue;
    }
    std::string J(R);
    while (I + 1 < Records.size()) {
      ++I;
      const std::string_view Next = Trimmed(Records[I]);
      J.push_back(Separator);
      J.append(Next);
      if (Has(Next, std::string_view(&Terminator, 1))) break;
    }
    CollapseDoubled(J, Separator);
    Out.push_back(Own(std::move(J)));
  }
  Records.swap(Out);
}

bool TqdSATParser::ReadHeader() {
  BodyIndices.clear();
  const std::string Body = std::string("body") + Separator;
  std::size_t First = Records.size();
  int32_t Count = 0;
  // The body records must be adjacent: the scan stops at the first other record after the first
  // body.
  for (std::size_t I = 0; I < Records.size(); ++I) {
    if (Has(Records[I], Body)) {
      if (First == Records.size()) First = I;
      // Indices count from 0 when SourceVersion is set and from 1 otherwise; they are corrected
      // below.
      BodyIndices.push_back(Entity->SourceVersion != 0 ? Count : Count + 1);
      ++Count;
    } else if (First != Records.size()) {
      break;
    }
  }
  // With no body, false is returned and Records still holds the header.
  if (Count == 0) return false;
  const std::vector<std::string_view> HeaderLines(Records.begin(), Records.begin() + std::ptrdiff_t(First));
  Records.erase(Records.begin(), Records.begin() + std::ptrdiff_t(First));
  bool AsmHeader = false;
  for (const std::string_view L : HeaderLines) {
    const std::size_t P = L.find_first_not_of(" \t");
    // A line counts as asmheader when, after leading spaces and tabs, the word ends the line or is
    // followed by a separator.
    if (P != std::string_view::npos && L.substr(P, 9) == "asmheader" && (P + 9 == L.size() || L[P + 9] == Separator))
      AsmHeader = true;
  }
  ReadHeaderValues(HeaderLines);
  // Joined only for SourceVersion text, after the header lines are gone.
  if (Entity->SourceVersion != 0) RejoinRecords();
  // Record numbers count an "asmheader" record before the first body: the
  // placeholder stands in for it.  Without one the body is record 0 and the
  // indices (which count from 1 for text) come down by one.
  if (AsmHeader) {
    // With asmheader and SourceVersion set, indices 0 and 1 become 1 and 2, behind the
    // placeholder. Without asmheader and with SourceVersion 0, indices 1 and 2 become 0 and 1.
    Records.insert(Records.begin(), FileHeaderRecord);
    if (Entity->SourceVersion != 0)
      for (int32_t& B : BodyIndices) ++B;
  } else if (Entity->SourceVersion == 0) {
    for (int32_t& B : BodyIndices) --B;
  }
  // Tabs do not count in the records; the spline surface reader needs them
  // still, so the records that had any keep a copy as read.
  for (std::size_t I = 0; I < Records.size(); ++I)
    if (Records[I].find('\t') != std::string_view::npos) {
      // Filled in increasing record order, which the binary search in RawRecord relies on.
      TabbedRecords.emplace_back(int32_t(I), Records[I]);
      std::string Clean(Records[I]);
      Clean.erase(std::remove(Clean.begin(), Clean.end(), '\t'), Clean.end());
      Records[I] = Own(std::move(Clean));
    }
  return true;
}

std::string_view TqdSATParser::GetRecord(int32_t I) {
  if (I < 0 || std::size_t(I) >= Records.size()) {
    // An index out of range clears Ok and gives an empty view, so readers can go on and check Ok
    // once.
    Ok = false;
    return {};
  }
  return Records[std::size_t(I)];
}

std::string_view TqdSATParser::RawRecord(int32_t I) const {
  // Filed in record order.
  const auto It = std::lower_bound(TabbedRecords.begin(), TabbedRecords.end(), I,
                                   [](const auto& E, int32_t K) { return E.first < K; });
  if (It != TabbedRecords.end() && It->first == I) return It->second;
  return I >= 0 && std::size_t(I) < Records.size() ? Records[std::size_t(I)] : std::string_view();
}

std::string_view TqdSATParser::GetRecordName(int32_t I) {
  const std::string_view R = GetRecord(I);
  std::size_t P = 0;
  while (P < R.size() && !((R[P] >= 'a' && R[P] <= 'z') || (R[P] >= 'A' && R[P] <= 'Z'))) ++P;
  const std::size_t E = P < R.size() ? R.find(Separator, P) : std::string_view::npos;
  if (E == std::string_view::npos) {
    // A record with no letter, or with no separator after the name, clears Ok.
    Ok = false;
    return {};
  }
  return R.substr(P, E - P);
}

bool TqdSATParser::HasName(int32_t I, std::string_view Name) const {
  // The same scan as GetRecordName, but it leaves Ok alone, so a failed check does not fail the
  // read.
  if (I < 0 || std::size_t(I) >= Records.size()) return false;
  const std::string_view R = Records[std::size_t(I)];
  std::size_t P = 0;
  while (P < R.size() && !((R[P] >= 'a' && R[P] <= 'z') || (R[P] >= 'A' && R[P] <= 'Z'))) ++P;
  const std::size_t E = P < R.size() ? R.find(Separator, P) : std::string_view::npos;
  return E != std::string_view::npos && R.substr(P, E - P) == Name;
}

std::string_view TqdSATParser::GetRecordData(int32_t I, int32_t N) {
  const std::string_view R = GetRecord(I);
  std::size_t P = std::string_view::npos;
  for (int32_t K = 0; K < N; ++K) {
    P = R.find('$', P == std::string_view::npos ? 0 : P + 1);
    if (P == std::string_view::npos) break;
  }
  // The text after the separator that follows the N-th '$', counting from 1. "edge $1 $2 $3 0 1 #"
  // with N 2 gives "$3 0 1 #". N below 1, or too few '$', clears Ok.
  const std::size_t S = P == std::string_view::npos ? P : R.find(Separator, P);
  if (N < 1 || S == std::string_view::npos) {
    Ok = false;
    return {};
  }
  return R.substr(S + 1);
}

std::string_view TqdSATParser::GetRecordBraced(int32_t I) {
  const std::string_view R = GetRecord(I);
  const std::size_t A = R.find('{'), B = R.rfind('}');
  // The whole record is answered when either brace is missing or the braces enclose nothing; rfind
  // takes the outermost pair.
  if (A == std::string_view::npos || B == std::string_view::npos || B <= A + 1) return R;
  return R.substr(A + 1, B - A - 1);
}

bool TqdSATParser::ValidateKind(int32_t I, std::initializer_list<std::string_view> Names) {
  bool Match = false;
  for (std::string_view N : Names) Match = Match || HasName(I, N);
  // Ok takes the result either way.
  Ok = Match;
  return Match;
}

std::size_t TqdSATParser::ReversedPos(int32_t I, std::string_view Word) {
  const std::string_view R = GetRecord(I);
  const std::size_t P = R.find(Word);
  // Gives the position after the start of Word, or 0 when Word is absent or "forward" comes
  // earlier; callers test only for a value above 0.
  if (P == std::string_view::npos) return 0;
  const std::size_t F = R.find("forward");
  if (F != std::string_view::npos && F < P) return 0;
  return P + 1;
}

bool TqdSATParser::Contains(int32_t I, std::string_view Word) { return Has(GetRecord(I), Word); }

bool TqdSATParser::SenseReversed(std::string_view Token, std::string_view Reversed) const noexcept {
  // Below version 200 as written, a sense of "1" also counts as reversed.
  return Token == Reversed || (Header.VersionRead < 200 && Token == "1");
}

std::string_view TqdSATParser::TokenAfterReference(int32_t I, int32_t N) {
  // Unlike GetReference, failures here give an empty view and leave Ok untouched.
  if (I < 0 || std::size_t(I) >= Records.size() || N < 1) return {};
  const std::string_view R = Records[std::size_t(I)];
  std::size_t P = std::string_view::npos;
  for (int32_t K = 0; K < N; ++K) {
    P = R.find('$', P == std::string_view::npos ? 0 : P + 1);
    if (P == std::string_view::npos) return {};
  }
  const std::size_t S = R.find(Separator, P);
  if (S == std::string_view::npos) return {};
  std::size_t E = S + 1;
  while (E < R.size() && R[E] != Separator && R[E] != Terminator) ++E;
  return R.substr(S + 1, E - S - 1);
}

int32_t TqdSATParser::GetReference(int32_t I, int32_t N, bool CheckKind, bool AllowSelf, std::string_view Name) {
  const std::string_view R = GetRecord(I);
  std::size_t P = std::string_view::npos;
  for (int32_t K = 0; K < N; ++K) {
    P = R.find('$', P == std::string_view::npos ? 0 : P + 1);
    if (P == std::string_view::npos) break;
  }
  if (N < 1 || P == std::string_view::npos) {
    Ok = false;
    return 0;
  }
  std::size_t E = R.find(Separator, P + 1);
  if (E == std::string_view::npos) E = R.find(Terminator, P + 1);
  if (E == std::string_view::npos) E = R.size();
  int32_t V = 0;
  // A word that is not an integer reads as 0, which callers take as no reference.
  if (!IntegerOf(R.substr(P + 1, E - P - 1), V)) V = 0;
  // A lump's shell or a shell's face that names a record of another kind
  // shows record numbers one ahead of the list: so are the references read
  // from here on, until the next such decision.
  if (CheckKind) ShiftReferences = Ok && V > 0 && !HasName(V, Name);
  // The shift applies to all later references: a lump's shell reference 7 that is not a shell
  // turns it on and reads as 6. The INT32_MIN test stops the decrement from overflowing.
  if (ShiftReferences && V > INT32_MIN) --V;
  // A record that refers to itself fails with -1 unless AllowSelf is set.
  if (V == I && !AllowSelf) {
    Ok = false;
    return -1;
  }
  return V;
}

bool TqdSATParser::Seen(TChain C, uint32_t Stamp, int32_t Record) {
  if (Record < 0 || std::size_t(Record) >= Records.size()) return false;
  // One stamp per walk lets the tables be reused without clearing; a record already holding this
  // walk's stamp has been visited.
  uint32_t& S = Stamps[C][std::size_t(Record)];
  if (S == Stamp) return true;
  S = Stamp;
  return false;
}

bool TqdSATParser::Charge(int32_t I) {
  // Each visit costs 32 plus the record's length. A 1000-byte text starts with 16 × 1000 + 65536 =
  // 81536, and a visit to a 40-byte record costs 72. An exhausted budget clears Ok.
  Budget -= 32 + (I >= 0 && std::size_t(I) < Records.size() ? int64_t(Records[std::size_t(I)].size()) : 0);
  if (Budget < 0) Ok = false;
  return Ok;
}

// ---------------------------------------------------------------- data texts

std::string_view TqdSATParser::ReadWord(TCursor& C) const {
  const std::size_t E = C.P <= C.D.size() ? C.D.find(Separator, C.P) : std::string_view::npos;
  // A last word with no separator after it is not returned and C.P stays put; ReadDouble and
  // ReadInteger take that as the end.
  if (E == std::string_view::npos) return {};
  const std::string_view W = C.D.substr(C.P, E - C.P);
  C.P = E + 1;
  return W;
}

TqdSATParser::TNumber TqdSATParser::ReadDouble(TCursor& C, double& V) const {
  const std::size_t Before = C.P;
  const std::string_view W = ReadWord(C);
  // Only a cursor that did not move gives rdEnd; an empty word between doubled separators moves it
  // and gives rdNotNumber.
  if (C.P == Before) return rdEnd;
  return NumberOf(W, V) ? rdOk : rdNotNumber;
}

TqdSATParser::TNumber TqdSATParser::ReadInteger(TCursor& C, int32_t& V) const {
  const std::size_t Before = C.P;
  const std::string_view W = ReadWord(C);
  if (C.P == Before) return rdEnd;
  return IntegerOf(W, V) ? rdOk : rdNotNumber;
}

TFPoint TqdSATParser::ReadPoint3(TCursor& C) const {
  TFPoint P{0, 0, 0};
  // Words before X that are not numbers are skipped; Y and Z must follow directly, or they become
  // 0.
  for (;;) {
    const TNumber R = ReadDouble(C, P.X);
    if (R != rdNotNumber) break;
  }
  if (ReadDouble(C, P.Y) != rdOk) P.Y = 0;
  if (ReadDouble(C, P.Z) != rdOk) P.Z = 0;
  return P;
}

void TqdSATParser::ReadInterval(TCursor& C, double& Start, double& End) const {
  Start = UnboundedStart;
  End = UnboundedEnd;
  // Each end is read only after an "F" word; any other word leaves the unbounded default and uses
  // up only that one word.
  if (ReadWord(C) == "F" && ReadDouble(C, Start) != rdOk) Start = UnboundedStart;
  if (ReadWord(C) == "F" && ReadDouble(C, End) != rdOk) End = UnboundedEnd;
}

std::size_t TqdSATParser::TokensLeft(const TCursor& C) const {
  if (C.P >= C.D.size()) return 0;
  // Separators after C.P bound the words still readable; counts are checked against this before
  // any arrays grow.
  return std::size_t(std::count(C.D.begin() + std::ptrdiff_t(C.P), C.D.end(), Separator));
}

// ---------------------------------------------------------------- parse

bool TqdSATParser::Parse(TqdDXFACISEntity* AEntity) {
  Entity = AEntity;
  if (Entity == nullptr) return false;
  Separator = Entity->Separator;
  Terminator = Entity->Terminator;
  if (Converter == nullptr || Entity->GetSATData().empty() || Entity->GetRoot() == nullptr) return false;
  Bodies = &Entity->GetRoot()->GetBodies();
  SplitRecords();
  if (!ReadHeader()) return false;
  Ok = true;
  ShiftReferences = false;
  // Made after the header so that AdjustEntity and the wire adders can use it during the read.
  Creator = std::make_unique<TqdSatCreatorEntity>(this, Entity);
  MeshUsable = QuorvexAvailable();
  Budget = 16 * int64_t(Entity->GetSATData().size()) + 65536;
  // One stamp table per chain kind, sized to the records.
  for (auto& S : Stamps) S.assign(Records.size(), 0);
  bool Read = true;
  try {
    for (int32_t B : BodyIndices) ReadBody(B);
  } catch (...) {
    // The entity keeps nothing of a failed read and gets no mesh.
    Read = false;
    // The call is made as TqdDXFGroup's own Clear, not through any override in the entity's class.
    static_cast<TqdDXFGroup*>(Entity)->TqdDXFGroup::Clear(true);
    Bodies->clear();
  }
  const bool Result = Read && Ok;
  try {
    // The mesh is made even when Ok is false after a read that completed; only a thrown read skips
    // it.
    if (Read) {
      TqdMeshSource Source{};
      Source.SegmentCallback1 = &EmitSegment;
      Source.SegmentCallback2 = &EmitSegment;
      Source.UserData1 = this;
      // Both segment callbacks go to EmitSegment, which casts UserData2 back to the creator.
      Source.UserData2 = Creator.get();
      Entity->CreateMesh(Source, 0.001);
    }
  } catch (...) {
    // Children are loaded and the creator is dropped on both paths; the exception is then passed
    // on.
    Converter->LoadsChildren(Entity);
    Creator.reset();
    throw;
  }
  Converter->LoadsChildren(Entity);
  Creator.reset();
  return Result;
}

// ---------------------------------------------------------------- readers

void TqdSATParser::ReadBody(int32_t I) {
  if (!Ok) return;
  CurrentBody = nullptr;
  if (!Charge(I)) return;
  TFMatrix M = IdentityMatrix;
  double Scale = 1.0;
  // From the transform record, version 200 and later skip one leading number, then read the rows
  // of M as points and then the scale.
  const int32_t T = GetReference(I, Ordinal(5));
  if (T > 0 && Ok) {
    TCursor C{GetRecordData(T, 1)};
    double Skip = 0;
    if (Header.Version >= 200) ReadDouble(C, Skip);
    for (TFPoint& Row : M.M) Row = ReadPoint3(C);
    if (ReadDouble(C, Scale) != rdOk) Scale = 1.0;
  }
  int32_t L = GetReference(I, Ordinal(3));
  if (L < 0) {
    Ok = false;
    return;
  }
  auto Body = std::make_unique<TqdBody>();
  Body->Matrix = M;
  Body->Scale = Scale;
  TqdBody* B = Body.get();
  Bodies->push_back(std::move(Body));
  CurrentBody = B;
  // Lumps form a chain through each lump's next reference; the stamp ends the walk if it comes
  // back to a lump.
  const uint32_t Chain = NewChain();
  while (L > 0 && Ok && !Seen(chLump, Chain, L)) L = ReadLump(B, L);
}

// A lump or a shell: a node of class T below Parent whose children form the
// chain that starts at reference First (a record of kind Name, or the
// references are shifted); answers the reference of the next such node.
template <class T, class P, class F>
int32_t TqdSATParser::ReadNode(P* Parent, int32_t I, int32_t First, std::string_view Name, TChain Chain,
                               F&& ReadChild) {
  // Answers -1 once the budget is spent, which ends the caller's loop.
  if (!Charge(I)) return -1;
  T* Node = Parent->template AddChild<T>();
  // The first child's reference decides the reference shift for everything read after it.
  int32_t C = GetReference(I, First, true, false, Name);
  const uint32_t Stamp = NewChain();
  while (C > 0 && Ok && !Seen(Chain, Stamp, C)) C = ReadChild(Node, C);
  return GetReference(I, Ordinal(3));
}

int32_t TqdSATParser::ReadLump(TqdBody* Body, int32_t I) {
  return ReadNode<TqdBrepLump>(Body, I, Ordinal(4), "shell", chShell,
                               [this](TqdBrepLump* L, int32_t C) { return ReadShell(L, C); });
}

int32_t TqdSATParser::ReadShell(TqdBrepLump* Lump, int32_t I) {
  return ReadNode<TqdBrepShell>(Lump, I, Ordinal(5), "face", chFace,
                                [this](TqdBrepShell* S, int32_t C) { return ReadFace(S, C); });
}

int32_t TqdSATParser::ReadFace(TqdBrepShell* Shell, int32_t I) {
  if (!Charge(I)) return -1;
  auto* Face = Shell->AddChild<TqdBrepFace>();
  // Reset per face: an unread curve or spline in any of its loops drops the face's surface at the
  // end.
  Unsupported = false;
  Face->SetReversed(ReversedPos(I, "reversed") > 0 ? 1 : 0);
  const int32_t S = GetReference(I, Ordinal(7));
  if (S > 0 && Ok) ReadSurface(Face, S);
  int32_t L = GetReference(I, Ordinal(4));
  const uint32_t Chain = NewChain();
  while (L > 0 && Ok && !Seen(chLoop, Chain, L)) L = ReadLoop(Face, L);
  if (Unsupported) Face->Surface.reset();
  return GetReference(I, Ordinal(3));
}

int32_t TqdSATParser::ReadLoop(TqdBrepFace* Face, int32_t I) {
  if (!Ok || !Charge(I)) return -1;
  if (!MeshUsable) AddLoopMarker();
  const int32_t C = GetReference(I, Ordinal(4));
  // A first coedge of the wrong kind clears Ok, which stops the walk and makes the loop answer -1.
  ValidateKind(C, {"coedge", "tcoedge-coedge"});
  auto* Loop = Face->AddChild<TqdBrepLoop>();
  const uint32_t Chain = NewChain();
  for (int32_t Cur = C; Cur > 0 && Ok && !Seen(chCoEdge, Chain, Cur);) {
    const int32_t Next = ReadCoEdge(Loop, Cur);
    // The coedges form a ring, so reaching the first one again ends the walk; the stamp ends rings
    // that never pass it.
    if (Next == C) break;
    Cur = Next;
  }
  return Ok ? GetReference(I, Ordinal(3)) : -1;
}

int32_t TqdSATParser::ReadCoEdge(TqdBrepLoop* Loop, int32_t I) {
  if (!Ok || !Charge(I)) return -1;
  const int32_t E = GetReference(I, Ordinal(6));
  ValidateKind(E, {"edge", "tedge-edge"});
  // CoEdgeReversed stays set while the wire entities of this coedge's edge are added, for
  // AdjustEntity.
  CoEdgeReversed = Contains(I, "reversed") || SenseReversed(TokenAfterReference(I, Ordinal(6)), "reversed");
  auto* CoEdge = Loop->AddChild<TqdBrepCoEdge>();
  CoEdge->SetReversed(CoEdgeReversed ? 1 : 0);
  ReadEdge(CoEdge, E);
  // The next coedge may be this one in a loop of a single coedge, hence AllowSelf.
  return GetReference(I, Ordinal(3), false, true);
}

void TqdSATParser::ReadEdge(TqdBrepCoEdge* CoEdge, int32_t I) {
  if (!Ok || !Charge(I)) return;
  const int32_t V1 = GetReference(I, Ordinal(3));
  const int32_t V2 = GetReference(I, Ordinal(4));
  const bool Good1 = ValidateKind(V1, {"vertex", "tvertex-vertex"});
  StartPoint = ReadVertexPoint(V1);
  const bool Good2 = ValidateKind(V2, {"vertex", "tvertex-vertex"});
  EndPoint = ReadVertexPoint(V2);
  // The edge is added only when both vertex records are of a vertex kind and Ok holds.
  if (!Good1 || !Good2 || !Ok) return;
  auto* Edge = CoEdge->AddChild<TqdBrepEdge>();
  Edge->StartPoint = StartPoint;
  Edge->EndPoint = EndPoint;
  const std::string_view D = GetRecordData(I, Ordinal(2));
  // Parameters are read only when the second word of the data is not a reference; the word before
  // each one is skipped.
  if (!D.empty() && !Has(GetToken(D, 1, Separator), "$")) {
    TCursor C{D};
    ReadWord(C);
    if (ReadDouble(C, Edge->StartParam) != rdOk) Edge->StartParam = 0;
    ReadWord(C);
    if (ReadDouble(C, Edge->EndParam) != rdOk) Edge->EndParam = 0;
  }
  const bool EdgeReversed = Contains(I, "reversed") || SenseReversed(TokenAfterReference(I, Ordinal(6)), "reversed");
  Edge->SetReversed(EdgeReversed ? 1 : 0);
  const int32_t Cv = GetReference(I, Ordinal(6));
  if (Cv > 0 && Ok) ReadCurve(Edge, Cv);
}

TFPoint TqdSATParser::ReadVertexPoint(int32_t V) {
  const uint32_t Chain = NewChain();
  while (Ok) {
    if (V < 0 || std::size_t(V) >= Records.size() || Records[std::size_t(V)].empty()) break;
    // A chain of vertices that comes back to itself names no point.
    if (Seen(chVertex, Chain, V) || !Charge(V)) break;
    // The vertex's point reference; a vertex-like record found there is followed in turn, and an
    // attribute fails.
    const int32_t P = GetReference(V, Ordinal(4));
    if (!Ok) break;
    if (Contains(P, "point")) return ReadPoint(P);
    if (!Ok) break;
    if (Contains(P, "attrib")) {
      Ok = false;
      break;
    }
    V = P;
  }
  return TFPoint{0, 0, 0};
}

TFPoint TqdSATParser::ReadPoint(int32_t P) {
  const std::string_view D = GetRecordData(P, Ordinal(2));
  if (D.empty()) {
    Ok = false;
    return TFPoint{0, 0, 0};
  }
  // Coordinates that are not numbers read as 0.
  return TFPoint{NumberOr0(GetToken(D, 0, Separator)), NumberOr0(GetToken(D, 1, Separator)),
                 NumberOr0(GetToken(D, 2, Separator))};
}

void TqdSATParser::ReadCurve(TqdBrepEdge* Edge, int32_t Cr) {
  if (!Ok || !Charge(Cr)) return;
  const std::string_view Name = GetRecordName(Cr);
  if (!Ok) return;
  if (Name == "straight-curve") {
    TCursor C{GetRecordData(Cr, Ordinal(2))};
    auto S = std::make_unique<TqdBrepStraightCurve>();
    S->RootPoint = ReadPoint3(C);
    S->Direction = ReadPoint3(C);
    ReadInterval(C, S->Start, S->End);
    Edge->Curve = std::move(S);
    // Without meshing, the edge is drawn right away from the vertex points just read.
    if (!MeshUsable) AddWireLine();
  } else if (Name == "ellipse-curve") {
    TCursor C{GetRecordData(Cr, Ordinal(2))};
    auto E = std::make_unique<TqdBrepEllipsCurve>();
    E->Centre = ReadPoint3(C);
    E->Normal = ReadPoint3(C);
    E->MajorAxis = ReadPoint3(C);
    // Words before the ratio that are not numbers are skipped.
    for (TNumber R = rdNotNumber; R == rdNotNumber;) R = ReadDouble(C, E->Ratio);
    ReadInterval(C, E->Start, E->End);
    // The reference is taken before the move; the object stays the same one inside Edge->Curve.
    const TqdBrepEllipsCurve& Ref = *E;
    Edge->Curve = std::move(E);
    if (!MeshUsable) AddWireEllipse(Ref);
  } else if (Name == "intcurve-curve") {
    ReadIntCurve(Edge, Cr);
  } else {
    Unsupported = true;  // a helix, or a curve kind not read
  }
}

void TqdSATParser::ReadSurface(TqdBrepFace* Face, int32_t Sr) {
  if (!Ok || !Charge(Sr)) return;
  const std::string_view Name = GetRecordName(Sr);
  if (!Ok) return;
  if (Name == "spline-surface") {
    ReadSplineSurface(Face, Sr);
    return;
  }
  TCursor C{GetRecordData(Sr, Ordinal(2))};
  auto Number = [&]() {
    double V = 0;
    return ReadDouble(C, V) == rdOk ? V : 0.0;
  };
  if (Name == "plane-surface") {
    auto S = std::make_unique<TqdBrepPlaneSurface>();
    S->RootPoint = ReadPoint3(C);
    S->Normal = ReadPoint3(C);
    S->UDirection = ReadPoint3(C);
    // Reversed when the word appears anywhere in the record, or when the next word passes
    // SenseReversed.
    S->ReverseV = Contains(Sr, "reverse_v") || SenseReversed(ReadWord(C), "reverse_v");
    Face->Surface = std::move(S);
  } else if (Name == "sphere-surface") {
    auto S = std::make_unique<TqdBrepSphereSurface>();
    S->Centre = ReadPoint3(C);
    S->Radius = Number();
    S->UDirection = ReadPoint3(C);
    S->PoleDirection = ReadPoint3(C);
    S->ReverseV = Contains(Sr, "reverse_v") || SenseReversed(ReadWord(C), "reverse_v");
    Face->Surface = std::move(S);
  } else if (Name == "torus-surface") {
    auto S = std::make_unique<TqdBrepTorusSurface>();
    S->Centre = ReadPoint3(C);
    S->Normal = ReadPoint3(C);
    S->MajorRadius = Number();
    S->MinorRadius = Number();
    S->UDirection = ReadPoint3(C);
    S->ReverseV = Contains(Sr, "reverse_v") || SenseReversed(ReadWord(C), "reverse_v");
    Face->Surface = std::move(S);
  } else if (Name == "cone-surface") {
    auto S = std::make_unique<TqdBrepConeSurface>();
    TqdBrepEllipsCurve& E = *S->BaseEllipse;
    E.Centre = ReadPoint3(C);
    E.Normal = ReadPoint3(C);
    E.MajorAxis = ReadPoint3(C);
    E.Ratio = Number();
    ReadInterval(C, E.Start, E.End);
    S->SineAngle = Number();
    S->CosineAngle = Number();
    S->UScale = Number();
    S->Reversed = Contains(Sr, "reversed") || SenseReversed(ReadWord(C), "reversed");
    Face->Surface = std::move(S);
  }
}

bool TqdSATParser::ReadBSpline(TCursor& C, bool Rational, TqdBrepBs3Curve& B) {
  if (ReadInteger(C, B.Degree) != rdOk || B.Degree < 0) return false;
  B.Closure = IndexIn(SATClosureNames, ReadWord(C));
  int32_t Count = 0;
  // Each knot needs two words, so a count larger than the words left fails before anything grows.
  if (ReadInteger(C, Count) != rdOk || Count < 0 || 2 * std::size_t(Count) > TokensLeft(C)) return false;
  int64_t Sum = 0;
  for (int32_t K = 0; K < Count; ++K) {
    double Knot = 0;
    int32_t Mult = 0;
    ReadDouble(C, Knot);
    if (ReadInteger(C, Mult) != rdOk || Mult < 0) return false;
    B.Knots.Add(Knot);
    B.Multiplicities.Add(Mult);
    Sum += Mult;
  }
  // Degree 3 with multiplicities 4 and 4 sums to 8, giving 8 - 3 + 1 = 6 control points; a
  // rational point takes four words.
  const int64_t Points = std::max<int64_t>(0, Sum - B.Degree + 1);
  if (uint64_t(Points) * (Rational ? 4u : 3u) > TokensLeft(C)) return false;
  for (int64_t K = 0; K < Points; ++K) {
    B.ControlPoints.Add(ReadPoint3(C));
    if (Rational) {
      double W = 0;
      ReadDouble(C, W);
      B.Weights.Add(W);
    }
  }
  double Dropped = 0;
  // One number and four words after the points are read and thrown away.
  ReadDouble(C, Dropped);
  for (int32_t K = 0; K < 4; ++K) ReadWord(C);
  return true;
}

void TqdSATParser::ReadIntCurve(TqdBrepEdge* Edge, int32_t Cr) {
  std::string D(GetRecordBraced(Cr));
  if (MeshUsable && !D.empty() && Separator != ' ') CollapseDoubled(D, Separator);
  const std::string_view Kind = GetToken(D, 1, Separator);
  // Without meshing, the text is drawn as a spline, and the face's surface is later dropped.
  if (!MeshUsable) {
    Unsupported = true;
    AddWireSpline(D);
    return;
  }
  // An unknown kind leaves the edge without a curve and does not mark the face as unsupported.
  if (IndexIn(SATIntCurveNames, Kind) < 0) return;
  const std::string_view W2 = GetToken(D, 2, Separator);
  // The B-spline kind word stands at index 2 when word 2 is a kind name, otherwise at index 3.
  const int32_t Word = IndexIn(SATBSplineKindNames, W2) >= 0 ? 2 : 3;
  const std::string_view W = GetToken(D, Word, Separator);
  // Reading starts after the B-spline word: past Word + 1 separators.
  TCursor C{D};
  for (int32_t K = 0; K <= Word && C.P <= D.size(); ++K) {
    const std::size_t E = D.find(Separator, C.P);
    C.P = E == std::string::npos ? D.size() + 1 : E + 1;
  }
  auto Ex = std::make_unique<TqdBrepExactCurve>();
  if (C.P > D.size() || !ReadBSpline(C, W == "nurbs", *Ex->BSpline)) {
    Unsupported = true;
    return;
  }
  Edge->Curve = std::move(Ex);
}

void TqdSATParser::ReadSplineSurface(TqdBrepFace* Face, int32_t Sr) {
  std::string D(GetRecordBraced(Sr));
  std::string_view Kind = GetToken(D, 1, Separator);
  if (Kind == "sweepsur") {
    // The sweep's own data stands after 25 tab-separated parts of the raw
    // record; tabs inside inner braces belong to their part.
    const std::string_view Raw = RawRecord(Sr);
    const std::size_t A = Raw.find('{'), B = Raw.rfind('}');
    std::string Inner = A != std::string_view::npos && B != std::string_view::npos && B > A
                            ? std::string(Raw.substr(A + 1, B - A - 1))
                            : std::string(Raw);
    int32_t Depth = 0;
    // Depth counts braces, so only tabs at the top level split parts.
    for (char& Ch : Inner) {
      if (Ch == '{') ++Depth;
      if (Ch == '}') --Depth;
      if (Ch == '\t' && Depth > 0) Ch = ' ';
    }
    D = " sweepsur ";
    std::size_t P = 0;
    for (int32_t Part = 0; P <= Inner.size(); ++Part) {
      std::size_t E = Inner.find('\t', P);
      if (E == std::string::npos) E = Inner.size();
      // Parts from index 25 on are appended behind spaces; the earlier parts are skipped.
      if (Part >= 25) {
        D.push_back(' ');
        D.append(Inner, P, E - P);
      }
      P = E + 1;
    }
    CollapseDoubled(D, ' ');
    Kind = GetToken(D, 1, Separator);
  }
  if (IndexIn(SATSplineSurfaceNames, Kind) < 0) return;
  // The old exactsur layout puts the B-spline word at index 2. It applies to text written at
  // version 300 or below when there is no converter or the drawing's release is R2000 or older.
  const bool OldExact = Kind == "exactsur" && Header.VersionRead <= 300 &&
                        (Converter == nullptr || Converter->GetHeadVars()->Version <= acR2000);
  const int32_t Word = OldExact ? 2 : 3;
  const std::string_view W = GetToken(D, Word, Separator);
  TCursor C{D};
  for (int32_t K = 0; K <= Word && C.P <= D.size(); ++K) {
    const std::size_t E = D.find(Separator, C.P);
    C.P = E == std::string::npos ? D.size() + 1 : E + 1;
  }
  if (C.P > D.size()) return;
  auto S = std::make_unique<TqdBrepExactSplineSurface>();
  TqdBrepBs3Surface& U = *S->U;
  TqdBrepBs3Surface& V = *S->V;
  const bool Rational = W == "nurbs";
  auto Fail = [&] { Unsupported = true; };
  if (ReadInteger(C, U.Degree) != rdOk || ReadInteger(C, V.Degree) != rdOk || U.Degree < 0 || V.Degree < 0)
    return Fail();
  if (Rational || W == "nubs") {
    // A rational text has one more word before the closures, which is skipped.
    if (Rational) ReadWord(C);
    U.Closure = IndexIn(SATSurfaceClosureNames, ReadWord(C));
    V.Closure = IndexIn(SATSurfaceClosureNames, ReadWord(C));
    U.Singularity = IndexIn(SATSingularityNames, ReadWord(C));
    V.Singularity = IndexIn(SATSingularityNames, ReadWord(C));
  }
  int32_t Ku = 0, Kv = 0;
  // Each knot needs two words, checked for both directions before any knot is read.
  if (ReadInteger(C, Ku) != rdOk || ReadInteger(C, Kv) != rdOk || Ku < 0 || Kv < 0 ||
      2 * (uint64_t(Ku) + uint64_t(Kv)) > TokensLeft(C))
    return Fail();
  int64_t Sum[2] = {0, 0};
  for (int32_t Dir = 0; Dir < 2; ++Dir) {
    TqdBrepBs3Surface& X = Dir == 0 ? U : V;
    for (int32_t K = 0; K < (Dir == 0 ? Ku : Kv); ++K) {
      double Knot = 0;
      int32_t Mult = 0;
      ReadDouble(C, Knot);
      if (ReadInteger(C, Mult) != rdOk || Mult < 0) return Fail();
      X.Knots.Add(Knot);
      X.Multiplicities.Add(Mult);
      Sum[Dir] += Mult;
    }
  }
  // Degrees 3 and 1 with multiplicity sums 8 and 2 give Nu 6 and Nv 2, and twelve points are read.
  const int64_t Nu = std::max<int64_t>(0, Sum[0] - U.Degree + 1), Nv = std::max<int64_t>(0, Sum[1] - V.Degree + 1);
  const std::size_t Left = TokensLeft(C);
  // Each count alone is checked first, so the product is formed only from counts no larger than
  // the words left.
  if (Nu > int64_t(Left) || Nv > int64_t(Left) || uint64_t(Nu) * uint64_t(Nv) * (Rational ? 4u : 3u) > Left)
    return Fail();
  // The U and V arrays only carry the counts; the points themselves go into the surface's own
  // list.
  U.ControlPoints.SetCount(int32_t(Nu));
  V.ControlPoints.SetCount(int32_t(Nv));
  for (int64_t K = 0; K < Nu * Nv; ++K) {
    S->ControlPoints.Add(ReadPoint3(C));
    if (Rational) {
      double Wt = 0;
      ReadDouble(C, Wt);
      S->Weights.Add(Wt);
    }
  }
  Face->Surface = std::move(S);
}

// ---------------------------------------------------------------- wireframe

TFPoint TqdSATParser::PlaceVector(const TFPoint& V) const noexcept {
  if (CurrentBody == nullptr) return V;
  // A vector takes the body's matrix and scale but no translation; PlacePoint adds row 3 of the
  // matrix.
  return ScaleFPoint(TransformVector(V, CurrentBody->Matrix), CurrentBody->Scale);
}

TFPoint TqdSATParser::PlacePoint(const TFPoint& P) const noexcept {
  if (CurrentBody == nullptr) return P;
  return AddFPoint(PlaceVector(P), CurrentBody->Matrix.M[3]);
}

void TqdSATParser::AdjustEntity(TqdDXFEntity* E) const {
  // Only wire entities made without meshing while the current coedge is reversed change: a line's
  // ends are swapped, and ellipses and splines get flag 8.
  if (!CoEdgeReversed || MeshUsable || E == nullptr) return;
  switch (E->GetEntType()) {
    case ceLine: {
      auto* L = static_cast<TqdDXFLine*>(E);
      const TFPoint P = L->GetPoint();
      L->SetPoint(L->GetPoint1());
      L->SetPoint1(P);
      break;
    }
    case ceEllipse:
    case ceSpline: {
      auto* C = static_cast<TqdCADBasePolyline*>(E);
      C->SetFlags(C->GetFlags() | 8);
      break;
    }
    default:
      break;
  }
}

// One empty entity per loop, added straight to the SAT entity and not through the creator.
void TqdSATParser::AddLoopMarker() { Entity->AddEntity(std::make_unique<TqdDXFEntity>()); }

void TqdSATParser::AddWireLine() {
  auto* L = static_cast<TqdDXFLine*>(Creator->CreateEntity(TqdDXFLine::StaticClassInfo()));
  L->SetPoint(PlacePoint(StartPoint));
  L->SetPoint1(PlacePoint(EndPoint));
  Creator->AddEntity(L);
}

void TqdSATParser::AddWireEllipse(const TqdBrepEllipsCurve& E) {
  auto* El = static_cast<TqdDXFEllipse*>(Creator->CreateEntity(TqdDXFEllipse::StaticClassInfo()));
  TFPoint Centre = PlacePoint(E.Centre);
  const TFPoint Normal = PlaceVector(E.Normal);
  TFPoint Major = PlaceVector(E.MajorAxis);
  TFPoint S = PlacePoint(StartPoint), Ep = PlacePoint(EndPoint);
  El->SetExtrusion(Normal);
  // With an extrusion, every point is moved into its object coordinates before the angles are
  // taken.
  if (El->HasExtrusion()) {
    PointWCSToOCS(Major, Normal);
    PointWCSToOCS(Centre, Normal);
    PointWCSToOCS(S, Normal);
    PointWCSToOCS(Ep, Normal);
  }
  El->SetPoint(Centre);
  El->SetRadPt(Major);
  El->SetRatio(E.Ratio);
  double Start = GetEllipseAngle(Centre, Major, S, E.Ratio, true);
  double End = GetEllipseAngle(Centre, Major, Ep, E.Ratio, true);
  const TqdDWGVersion Release = Converter->GetHeadVars()->Version;
  if (End > 180.01 && Start < 179.9 && Entity->SourceVersion == 0 && Release > acR2000) std::swap(Start, End);
  // After this, End is above Start: start 300 and end 60 become 300 and 420, and equal angles give
  // a full turn.
  if (Start >= End) End += 360;
  El->SetStartAngle(Start);
  El->SetEndAngle(End);
  El->SetWCSInput(0);  // the points are in the extrusion's coordinates already
  Creator->AddEntity(El);
}

void TqdSATParser::AddWireSpline(std::string_view D) {
  auto PosAfter = [&](std::string_view W) -> std::size_t {
    const std::size_t P = D.find(W);
    return P == std::string_view::npos ? 0 : P + W.size();
  };
  const std::size_t Bld = PosAfter("bldcur");
  if (Bld > 0) {
    TCursor C{D, std::min(Bld + 1, D.size())};
    const std::string_view Next = ReadWord(C);
    // A blend curve followed by an open or periodic word is not drawn.
    if (Next == "open" || Next == "periodic") return;
  }
  const bool Parcur = Has(D, "parcur");
  const bool Exactcur = Has(D, "exactcur");
  const bool Nurbs = Has(D, "nurbs");
  const bool Periodic = Has(D, "periodic");
  int32_t Degree = 3;
  // Reading starts after the later of the two words; the position is 0 when neither is present.
  TCursor C{D, std::max(PosAfter("nubs"), PosAfter("nurbs"))};
  if (C.P > 0) {
    ++C.P;  // past the separator after the word
    for (TNumber R = rdNotNumber; R == rdNotNumber;) R = ReadInteger(C, Degree);
  }
  C.P = std::max({C.P, PosAfter("open") + 1, PosAfter("closed") + 1, PosAfter("periodic") + 1});
  // C.P is 1 only when neither a nubs or nurbs word nor a closure word was found; degrees outside
  // 0 to 25 are refused as well.
  if (C.P == 1 || Degree < 0 || Degree > 25) return;
  int32_t Count = 0;
  for (TNumber R = rdNotNumber; R == rdNotNumber;) R = ReadInteger(C, Count);
  if (Count < 0 || 2 * std::size_t(Count) > TokensLeft(C)) return;
  std::vector<std::pair<double, int32_t>> Knots;
  Knots.reserve(std::size_t(Count));
  int64_t Values = 0;
  for (int32_t K = 0; K < Count; ++K) {
    double Knot = 0;
    int32_t Mult = 0;
    for (TNumber R = rdNotNumber; R == rdNotNumber;) R = ReadDouble(C, Knot);
    if (ReadInteger(C, Mult) != rdOk || Mult < 0) return;
    Knots.emplace_back(Knot, Mult);
    Values += Mult;
  }
  // The control points the knots call for must be in the text.
  const int64_t Wanted = Values + 1 - Degree;
  // Degree 3 with multiplicities summing to 10 wants 8 points, which need at least 24 words.
  if (Wanted > 0 && uint64_t(Wanted) * 3 > TokensLeft(C)) return;
  auto* S = static_cast<TqdDXFSpline*>(Creator->CreateEntity(TqdDXFSpline::StaticClassInfo()));
  // Own frees the spline on every early return; it is released only when the spline is added.
  std::unique_ptr<TqdDXFSpline> Own(S);
  for (const auto& [Knot, Mult] : Knots)
    for (int32_t K = 0; K < Mult; ++K) S->AddKnot(Knot);
  if (S->GetKnotCount() < (Bld > 0 ? 3 : 2)) return;
  // Weights are kept with nurbs. With FormatFlag they are read and thrown away for parcur, or for
  // exactcur that is not periodic. Otherwise the text has none.
  const int32_t WeightMode = Nurbs ? 1 : (Entity->FormatFlag != 0 && (Parcur || (Exactcur && !Periodic))) ? 2 : 0;
  // A number of a control point; empty words between doubled separators are
  // passed over.
  auto Number = [&](double& V) {
    for (;;) {
      const std::size_t Before = C.P;
      const std::string_view W = ReadWord(C);
      if (C.P == Before) return false;
      if (W.empty()) continue;
      return NumberOf(W, V);
    }
  };
  for (int64_t K = 0; K < Wanted; ++K) {
    TFPoint P{0, 0, 0};
    if (!Number(P.X) || !Number(P.Y) || !Number(P.Z)) break;
    S->GetControlPoints().Add(PlacePoint(P));
    double W = 0;
    if (WeightMode == 1 && Number(W)) S->AddWeight(W);
    if (WeightMode == 2) Number(W);
  }
  if (S->GetControlCount() < 2) return;
  if (Degree > 0) S->SetDegree(uint8_t(Degree));
  // Rational only with a weight for every control point.
  if (S->GetWeightCount() == S->GetControlCount()) S->SetFlags(S->GetFlags() | TqdDXFSpline::FlagRational);
  // With fewer than four knots more than control points, the first and last knots are each
  // repeated once more.
  if (S->GetKnotCount() > 0 && S->GetKnotCount() - S->GetControlCount() < 4) {
    S->GetKnots().Insert(0, S->GetKnots().GetFirst());
    S->GetKnots().Add(S->GetKnots().GetLast());
  }
  Creator->AddEntity(Own.release());
}

}  // namespace qd
