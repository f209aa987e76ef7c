/*
 * Turns outlines of platform fonts, taken at GlyphReferenceHeight, into cached point contours,
 * with quadratic pieces flattened by one shared generator. It then draws, measures and extracts
 * strings of them through a matrix. TqdTextGlyph holds one face's glyphs, with codes below 256 in
 * fixed slots and wider codes appended behind them and found through WideIndex. It also derives a
 * Scale from a reference character or the ascent. DrawText creates missing glyphs on demand, while
 * MeasureText and GetTextOutlines skip codes not yet loaded. TqdContainerOfTextGlyphs keeps the
 * sets sorted by a face-and-style key under a recursive lock and empties itself when its last user
 * leaves.
 */
#include "fonts/TTF.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_flatten.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_strings.h"
#include "foundation/qdLists.h"
#include "platform/Numbers.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdGlyph, TObject)
QD_CLASS_INFO_CREATABLE(TqdGDIAdapter, TObject)
QD_CLASS_INFO_CREATABLE(TqdTextGlyph, TObject)
QD_CLASS_INFO_CREATABLE(TqdContainerOfTextGlyphs, TObject)

namespace {

// Codes below this count live at their own index. Each wider code gets the next slot after them.
constexpr int32_t SlotCount = 256;

// The flattener of quadratic pieces: quality 4 (about 0.7 glyph units of
// flatness at the reference height).
struct TGlyphCurveGenerator {
  TqdGeneratorShapeEdge Generator;
  TGlyphCurveGenerator() { Generator.SetQuality(4); }
};
TqdGeneratorShapeEdge& GlyphCurveGenerator() {
  // One generator serves every glyph set. LoadOutline locks it around each outline, because it
  // writes into a single output list.
  static TGlyphCurveGenerator G;
  return G.Generator;
}

// The scratch lists of DrawGlyph, reused from glyph to glyph.  One pair per
// thread, so outputs on different threads cannot mix their points.
struct TGlyphScratch {
  std::vector<TPoint> DevicePoints;
  std::vector<int32_t> PolygonCounts;
};
TGlyphScratch& GlyphScratch() {
  thread_local TGlyphScratch Scratch;
  return Scratch;
}

// NaN becomes 0 and values beyond float range clamp to ±FLT_MAX, so 1e300 becomes FLT_MAX.
float ToSingle(double V) noexcept {
  if (std::isnan(V)) return 0.0f;
  constexpr double Max = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(V, -Max, Max));
}

TqdGlyphPoint ToGlyphPoint(const TPointF& P) noexcept { return {ToSingle(P.X), ToSingle(P.Y)}; }

// The font the outlines of a set are taken from: Font's description at the
// reference height, without the writing direction (outlines are upright).
TFontHandle MakeReferenceFont(const TFont& Font) {
  TrkFont F;
  F.Assign(&Font);
  F.SetHeight(GlyphReferenceHeight);
  TLogFont LF;
  F.FillLogFont(LF);
  LF.lfEscapement = 0;
  LF.lfOrientation = 0;
  return CreateFontIndirect(LF);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free routines

void GetGlyphCodes(std::string_view Text, std::u16string_view Wide, std::vector<char32_t>& Codes) {
  // Non-empty Wide wins; otherwise Text is decoded, empty or not.
  if (!Wide.empty()) DecodeCodePoints(Wide, Codes);
  else DecodeCodePoints(Text, Codes);
}

// Picks the character whose height sets the scale of a face from its PANOSE family type and the
// arm or x-height digit. '\0', given for family 5 with arm style 1, tells CalcScale to use the
// ascent instead.
char GlyphScaleReference(const TPanose& P) noexcept {
  switch (P.bFamilyType) {
    case 2: return P.bXHeight == 1 ? 'Q' : 'W';
    case 3: return P.bArmStyle == 6 ? 'H' : 'W';
    case 4: return P.bArmStyle == 7 ? 'X' : 'h';
    case 5: return P.bArmStyle == 1 ? '\0' : 'h';
    default: return 'W';
  }
}

bool HasOwnGlyph(const TFontObject& Font, char32_t Code) { return Font.HasGlyph(Code); }

bool GlyphInFont(TFont& Font, char32_t Code) {
  // Sets the caller's font to the reference height as a side effect.
  Font.SetHeight(GlyphReferenceHeight);
  TFontHandle H = Font.GetHandle();
  return H != nullptr && HasOwnGlyph(*H, Code);
}

std::string GetFontNameTrimmed(const TFont& Font) {
  std::string N = Font.GetName();
  // Cuts the name at its first NUL.
  const size_t Z = N.find('\0');
  if (Z != std::string::npos) N.resize(Z);
  return N;
}

TPoint GlyphPointToDevice(double X, double Y, const TFMatrix& M) noexcept {
  const TF2DPoint P = TransformGlyphPoint(X, Y, M);
  // Rounded, then clamped to the 32-bit device range.
  return {Clamp32(Round(P.X)), Clamp32(Round(P.Y))};
}

TFPoint GlyphPointToWorld(double X, double Y, const TFMatrix& M) noexcept {
  const TF2DPoint P = TransformGlyphPoint(X, Y, M);
  // Every point takes the Z of the matrix translation.
  return {P.X, P.Y, M.M[3].Z};
}

// ---------------------------------------------------------------------------
// TqdGlyph

void TqdGlyph::LoadOutline(const TGlyphOutline& Outline, TqdGeneratorShapeEdge& Generator) {
  // Rebuilds the contours from an outline. Each contour starts at C.Start, and each record
  // consumes the next R.Count points. Line records add their points as they are. A quadratic
  // record of N points gives N - 1 pieces, with each interior end at the midpoint of two
  // neighbouring control points: for N = 3, Last–P0–mid(P0, P1), then mid–P1–P2. Each contour is
  // closed by repeating its first point, and the ink box is taken over all points.
  Contours.clear();
  TFPointList Inner;
  Generator.Lock();
  Generator.SetOutputList(&Inner);
  try {
    for (const TGlyphContour& C : Outline.Contours) {
      TqdGlyphContour Contour;
      Contour.push_back(ToGlyphPoint(C.Start));
      size_t First = 0;
      for (const TOutlineRecord& R : C.Records) {
        // A negative count counts as zero.
        const size_t N = R.Count > 0 ? static_cast<size_t>(R.Count) : 0;
        // A record reaching past the contour's points stops the rest of that contour's records.
        if (First > C.Points.size() || N > C.Points.size() - First) break;  // malformed: stop at what is there
        const TPointF* P = C.Points.data() + First;
        First += N;
        if (R.Kind == TOutlineRecordKind::Line) {
          for (size_t I = 0; I < N; ++I) Contour.push_back(ToGlyphPoint(P[I]));
        } else if (R.Kind == TOutlineRecordKind::QSpline && N >= 2) {
          for (size_t I = 0; I + 1 < N; ++I) {
            const TqdGlyphPoint Last = Contour.back();
            const TFPoint P0{Last.X, Last.Y, 0.0};
            const TFPoint Ctl{P[I].X, P[I].Y, 0.0};
            TFPoint End{P[I + 1].X, P[I + 1].Y, 0.0};
            if (I + 2 < N) End = {(P[I].X + P[I + 1].X) / 2, (P[I].Y + P[I + 1].Y) / 2, 0.0};
            Contour.push_back(Last);
            Inner.Clear();
            Generator.GenerateQuadBezier(P0, Ctl, End);
            // Only the generator's inner points are copied; the piece's end is added after them.
            for (int32_t K = 0; K < Inner.GetCount(); ++K) {
              const TFPoint Q = Inner.GetList()[K];
              Contour.push_back({ToSingle(Q.X), ToSingle(Q.Y)});
            }
            Contour.push_back({ToSingle(End.X), ToSingle(End.Y)});
          }
        }
      }
      Contour.push_back(Contour.front());
      Contours.push_back(std::move(Contour));
    }
  } catch (...) {
    Generator.SetOutputList(nullptr);
    Generator.Unlock();
    throw;
  }
  Generator.SetOutputList(nullptr);
  Generator.Unlock();

  float L = 1e20f, T = -1e20f, R = -1e20f, B = 1e20f;
  bool Any = false;
  for (const TqdGlyphContour& C : Contours)
    for (const TqdGlyphPoint& P : C) {
      L = std::min(L, P.X);
      R = std::max(R, P.X);
      B = std::min(B, P.Y);
      T = std::max(T, P.Y);
      Any = true;
    }
  // An outline with no points gets an all-zero ink box.
  if (!Any) L = T = R = B = 0.0f;
  Top = T;
  Bottom = B;
  InkLeft = L;
  InkRight = R;
  Left = 0.0f;
  // The horizontal extent runs from 0 to the cell advance of the outline metrics.
  Right = static_cast<float>(Outline.Metrics.CellIncX);
}

// ---------------------------------------------------------------------------
// TqdGDIAdapter

void TqdGDIAdapter::Polyline(const TPoint* Points, int32_t Count) {
  // Forwards to the device context only when there is one and there is something to draw.
  if (DC != nullptr && Points != nullptr && Count > 0) DC->Polyline(Points, Count);
}

void TqdGDIAdapter::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t CountOfCounts) {
  if (DC != nullptr && Points != nullptr && Counts != nullptr && CountOfCounts > 0)
    DC->PolyPolygon(Points, Counts, CountOfCounts);
}

void TqdGDIAdapter::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t CountOfCounts) {
  if (DC != nullptr && Points != nullptr && Counts != nullptr && CountOfCounts > 0)
    DC->PolyPolyline(Points, Counts, CountOfCounts);
}

void TqdGDIAdapter::SetPolyFillMode(TPolyFillMode Mode) {
  if (DC != nullptr) DC->SetPolyFillMode(Mode);
}

// ---------------------------------------------------------------------------
// TqdTextGlyph

TqdTextGlyph::TqdTextGlyph() { Glyphs.resize(SlotCount); }

TqdTextGlyph::~TqdTextGlyph() = default;

void TqdTextGlyph::SetFace(const std::string& AFaceName, TrkFontStyles AStyle) {
  FaceName = AFaceName;
  Style = AStyle;
}

// Counts the slots holding a glyph, fixed and wide alike.
int32_t TqdTextGlyph::GetGlyphCount() const noexcept {
  int32_t N = 0;
  for (const auto& G : Glyphs)
    if (G) ++N;
  return N;
}

TqdGlyph* TqdTextGlyph::GetGlyph(char32_t Code) const {
  if (Code < SlotCount) return Glyphs[Code].get();
  const auto It = WideIndex.find(Code);
  return It == WideIndex.end() ? nullptr : Glyphs[SlotCount + static_cast<size_t>(It->second)].get();
}

// With no font the glyph is empty: no contours and a zero box. A code below 256 replaces its slot.
// A wide code always appends a new glyph, while emplace keeps any earlier index, so every caller
// here looks the code up first.
TqdGlyph* TqdTextGlyph::CreateGlyph(const TFontObject* Font, char32_t Code) {
  auto G = std::make_unique<TqdGlyph>();
  if (Font != nullptr) {
    TGlyphOutline Outline;
    Font->GetGlyphOutline(Code, Outline);
    G->LoadOutline(Outline, GlyphCurveGenerator());
  }
  TqdGlyph* Result = G.get();
  if (Code < SlotCount) {
    Glyphs[Code] = std::move(G);
  } else {
    WideIndex.emplace(Code, static_cast<int32_t>(WideCodes.size()));
    WideCodes.push_back(Code);
    Glyphs.push_back(std::move(G));
  }
  return Result;
}

TqdGlyph* TqdTextGlyph::EnsureGlyph(char32_t Code) {
  if (TqdGlyph* G = GetGlyph(Code)) return G;
  // The reference font is made from the stored face on first need. Without a face name the glyph
  // stays empty.
  if (!RefFont && !FaceName.empty()) {
    TrkFont F;
    F.SetName(FaceName);
    F.SetStyle(Style);
    F.SetCharset(Charset);
    RefFont = MakeReferenceFont(F);
  }
  return CreateGlyph(RefFont.get(), Code);
}

void TqdTextGlyph::LoadFont(std::string_view Text, std::u16string_view Wide, uint8_t ACharset, TrkFontStyles AStyle,
                            const std::string& AFaceName) {
  TrkFont F;
  F.SetName(AFaceName);
  F.SetStyle(AStyle);
  F.SetCharset(ACharset);
  // Kept for the reference font EnsureGlyph may make later.
  Charset = ACharset;
  LoadGlyphs(Text, Wide, F);
}

void TqdTextGlyph::LoadGlyphs(std::string_view Text, std::u16string_view Wide, const TFont& Font) {
  TFontHandle H = MakeReferenceFont(Font);
  // The first reference font made is the one EnsureGlyph reuses.
  if (!RefFont) RefFont = H;
  const TFontObject* F = H.get();
  auto Ensure = [&](char32_t Code) {
    if (GetGlyph(Code) == nullptr) CreateGlyph(F, Code);
  };
  // 'Q' and 'y' are always loaded, because the strike-out and underline positions are read from
  // them.
  Ensure(U'Q');
  Ensure(U'y');
  std::vector<char32_t> Codes;
  GetGlyphCodes(Text, Wide, Codes);
  for (char32_t C : Codes) Ensure(C);
  // The scale is set only while it is not positive, so later loads keep the first one.
  if (Scale <= 0.0) {
    if (F != nullptr) CalcScale(*F);
    else Scale = 1.0;  // no face at all: glyph units stay drawing units
  }
}

void TqdTextGlyph::CalcScale(const TFontObject& Font) {
  const TOutlineTextMetric& M = Font.GetOutlineTextMetrics();
  Ascent = std::abs(M.otmAscent);
  Descent = std::abs(M.otmDescent);
  char Ref = GlyphScaleReference(M.otmPanoseNumber);
  // A reference of '\0' scales the ascent to the reference height.
  if (Ref == 0) {
    const int32_t A = M.otmTextMetrics.tmAscent;
    if (A > 0) {
      Scale = static_cast<double>(GlyphReferenceHeight) / A;
      return;
    }
    Ref = 'h';  // a symbol face without ascent: measure as the other symbol faces
  }
  CalcScaleFromChar(Font, Ref);
}

void TqdTextGlyph::CalcScaleFromChar(const TFontObject& Font, char Code) {
  TGlyphOutline O;
  Font.GetGlyphOutline(static_cast<unsigned char>(Code), O);
  // The reference character's ink height. If the metrics report none, the loaded glyph's top minus
  // bottom is used.
  double H = O.Metrics.BlackBoxY;
  if (H == 0.0) {
    const TqdGlyph* G = GetGlyph(static_cast<unsigned char>(Code));
    if (G == nullptr) G = CreateGlyph(&Font, static_cast<unsigned char>(Code));
    H = static_cast<double>(G->GetTop()) - G->GetBottom();
  }
  // A face without a measurable reference character keeps glyph units as
  // they are instead of blowing them up by 5472 / 1e-6.
  Scale = std::fabs(H) < 1e-6 ? 1.0 : GlyphReferenceHeight / H;
}

float TqdTextGlyph::GetUnderlineY() const {
  // The underline sits at the bottom of 'y', or at 0 without it.
  const TqdGlyph* Y = GetGlyph(U'y');
  return Y != nullptr ? Y->GetBottom() : 0.0f;
}

float TqdTextGlyph::GetStrikeOutY() const {
  const TqdGlyph* Q = GetGlyph(U'Q');
  // Midway between the top of 'Q' and the underline.
  return ((Q != nullptr ? Q->GetTop() : 0.0f) + GetUnderlineY()) / 2;
}

void TqdTextGlyph::DrawGlyph(const TqdGlyph& Glyph, TqdGDIAdapter& Adapter, const TFMatrix& Matrix, float AdvanceX) {
  TGlyphScratch& S = GlyphScratch();
  S.DevicePoints.clear();
  S.PolygonCounts.clear();
  // Each contour becomes one polygon or polyline of the call. Points move right by AdvanceX in
  // glyph units before the matrix is applied.
  for (const TqdGlyphContour& C : Glyph.GetContours()) {
    S.PolygonCounts.push_back(static_cast<int32_t>(C.size()));
    for (const TqdGlyphPoint& P : C)
      S.DevicePoints.push_back(GlyphPointToDevice(static_cast<double>(P.X) + AdvanceX, P.Y, Matrix));
  }
  const int32_t N = static_cast<int32_t>(S.PolygonCounts.size());
  if (Filled) Adapter.PolyPolygon(S.DevicePoints.data(), S.PolygonCounts.data(), N);
  else Adapter.PolyPolyline(S.DevicePoints.data(), S.PolygonCounts.data(), N);
}

void TqdTextGlyph::DrawDecorationLine(TqdGDIAdapter& Adapter, const TFMatrix& Matrix, float Y, float Length) {
  const TPoint Line[2] = {GlyphPointToDevice(0.0, Y, Matrix), GlyphPointToDevice(Length, Y, Matrix)};
  Adapter.Polyline(Line, 2);
}

void TqdTextGlyph::DrawText(TDeviceContext* DC, TrkFontStyles AStyle, const TFMatrix& Matrix,
                            std::u16string_view Wide, std::string_view Text) {
  TqdGDIAdapter& Adapter = GetCurrentGDIAdapter();
  Adapter.DC = DC;
  // Winding fill, so overlapping contours of a glyph fill together.
  Adapter.SetPolyFillMode(TPolyFillMode::Winding);
  std::vector<char32_t> Codes;
  GetGlyphCodes(Text, Wide, Codes);
  float Advance = 0.0f;
  for (char32_t C : Codes) {
    const TqdGlyph* G = EnsureGlyph(C);
    Adapter.DC = DC;
    DrawGlyph(*G, Adapter, Matrix, Advance);
    // The advance stays in glyph units, and the decoration lines span from 0 to its total.
    Advance += G->GetAdvance();
  }
  if ((AStyle & rkFontStyles(fmUnderline)) != 0) DrawDecorationLine(Adapter, Matrix, GetUnderlineY(), Advance);
  if ((AStyle & rkFontStyles(fmStrikeOut)) != 0) DrawDecorationLine(Adapter, Matrix, GetStrikeOutY(), Advance);
}

void TqdTextGlyph::MeasureText(std::string_view Text, std::u16string_view Wide, TFRect& Box, TqdTextMetrics* Metrics,
                               const TFMatrix& Matrix) {
  std::vector<char32_t> Codes;
  GetGlyphCodes(Text, Wide, Codes);
  double L = 1e20, T = -1e20, R = -1e20, B = 1e20;
  double Advance = 0.0;
  bool Any = false;
  // Only glyphs already loaded are measured; others add neither box nor advance.
  for (char32_t C : Codes) {
    const TqdGlyph* G = GetGlyph(C);
    if (G == nullptr) continue;
    // Both the left and the right edge are tested, so the box holds whichever order a backward
    // glyph gives.
    L = std::min({L, G->GetLeft() + Advance, G->GetRight() + Advance});
    R = std::max({R, G->GetLeft() + Advance, G->GetRight() + Advance});
    T = std::max({T, static_cast<double>(G->GetTop()), static_cast<double>(G->GetBottom())});
    B = std::min({B, static_cast<double>(G->GetTop()), static_cast<double>(G->GetBottom())});
    Advance += G->GetAdvance();
    Any = true;
  }
  if (!Any) L = T = R = B = 0.0;
  Box = MakeFRect2D(L, T, R, B);
  // The box is built in glyph units and then transformed by the matrix.
  TransformRect(Box, Matrix);
  if (Metrics == nullptr) return;
  *Metrics = TTFZeroMetrics;
  if (Codes.empty()) return;
  // Ascent and Descent are measured as the transformed length of an X-axis vector of that size, so
  // the matrix's scale applies to them.
  const TFPoint O = TransformFPoint(ZeroFPoint, Matrix);
  Metrics->Ascent = DistanceFPointEps(O, TransformFPoint(MakeFPoint(Ascent, 0.0), Matrix), 1e-9);
  Metrics->Descent = DistanceFPointEps(O, TransformFPoint(MakeFPoint(Descent, 0.0), Matrix), 1e-9);
}

int32_t TqdTextGlyph::GetTextOutlines(std::string_view Text, std::u16string_view Wide, const TFPoint* Tolerance,
                                      TqdGlyphPolylines& Polylines, const TFMatrix& Matrix, TrkFontStyles AStyle) {
  std::vector<char32_t> Codes;
  GetGlyphCodes(Text, Wide, Codes);
  int32_t Result = 0;
  double Advance = 0.0;
  for (char32_t C : Codes) {
    const TqdGlyph* G = GetGlyph(C);
    if (G == nullptr) continue;
    for (const TqdGlyphContour& Contour : G->GetContours()) {
      std::vector<TFPoint>& Line = Polylines.emplace_back();
      Line.reserve(Contour.size());
      for (const TqdGlyphPoint& P : Contour) {
        const TFPoint W = TransformFPoint(MakeFPoint(P.X + Advance, P.Y), Matrix);
        // Points within the tolerance on every axis of the previous point are dropped.
        if (Tolerance != nullptr && !Line.empty() && IsEqualFPointAxes(W, Line.back(), *Tolerance)) continue;
        Line.push_back(W);
      }
      // Counts contour polylines only; the decoration lines added below are not counted.
      ++Result;
    }
    Advance += G->GetAdvance();
  }
  auto AddLinePair = [&](double Y) {
    Polylines.push_back({GlyphPointToWorld(0.0, Y, Matrix), GlyphPointToWorld(Advance, Y, Matrix)});
  };
  if ((AStyle & rkFontStyles(fmUnderline)) != 0) AddLinePair(GetUnderlineY());
  if ((AStyle & rkFontStyles(fmStrikeOut)) != 0) AddLinePair(GetStrikeOutY());
  return Result;
}

// ---------------------------------------------------------------------------
// TqdContainerOfTextGlyphs

namespace {

// The same comparison IndexOfFont uses for equality, so the sort order and the lookup agree.
bool KeyLess(std::string_view A, std::string_view B) { return CompareStrings(A, B, false) < 0; }

}  // namespace

TqdContainerOfTextGlyphs::~TqdContainerOfTextGlyphs() = default;

// The face name followed by the style in decimal: face "Face" with style 3 gives "Face3".
std::string TqdContainerOfTextGlyphs::GlyphSetKey(std::string_view FaceName, TrkFontStyles Style) {
  std::string K(FaceName);
  K += std::to_string(static_cast<unsigned>(Style));
  return K;
}

int32_t TqdContainerOfTextGlyphs::IndexOfFont(std::string_view FaceName, TrkFontStyles Style) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const std::string Key = GlyphSetKey(FaceName, Style);
  // A binary search, which relies on Sets being kept sorted by KeyLess.
  auto It = std::lower_bound(Sets.begin(), Sets.end(), Key,
                             [](const auto& Item, const std::string& K) { return KeyLess(Item.first, K); });
  if (It == Sets.end() || CompareStrings(It->first, Key, false) != 0) return -1;
  return static_cast<int32_t>(It - Sets.begin());
}

TqdTextGlyph* TqdContainerOfTextGlyphs::GetGlyphSet(int32_t Index) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (Index < 0 || static_cast<size_t>(Index) >= Sets.size()) return nullptr;
  return Sets[static_cast<size_t>(Index)].second.get();
}

int32_t TqdContainerOfTextGlyphs::GetCount() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return static_cast<int32_t>(Sets.size());
}

TqdTextGlyph* TqdContainerOfTextGlyphs::AddFont(const TrkFont& Font) {
  return AddGlyphSet(GetFontNameTrimmed(Font), Font.GetStyle(), Font.GetCharset());
}

TqdTextGlyph* TqdContainerOfTextGlyphs::AddGlyphSet(const std::string& FaceName, TrkFontStyles Style,
                                                    uint8_t Charset) {
  // The recursive lock lets FindOrAddGlyphSet hold it while calling the other locked members.
  std::lock_guard<std::recursive_mutex> G(FLock);
  auto Set = std::make_unique<TqdTextGlyph>();
  Set->SetFace(FaceName, Style);
  TqdTextGlyph* Result = Set.get();
  std::string Key = GlyphSetKey(FaceName, Style);
  // Inserts after any equal keys, so this member alone does not prevent a duplicate;
  // FindOrAddGlyphSet looks the key up first.
  auto It = std::upper_bound(Sets.begin(), Sets.end(), Key,
                             [](const std::string& K, const auto& Item) { return KeyLess(K, Item.first); });
  Sets.emplace(It, std::move(Key), std::move(Set));
  // Empty text loads just 'Q' and 'y' and sets the scale.
  Result->LoadFont({}, {}, Charset, Style, FaceName);
  return Result;
}

TqdTextGlyph* TqdContainerOfTextGlyphs::FindOrAddGlyphSet(const std::string& FaceName, TrkFontStyles Style,
                                                          uint8_t Charset) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const int32_t I = IndexOfFont(FaceName, Style);
  return I >= 0 ? GetGlyphSet(I) : AddGlyphSet(FaceName, Style, Charset);
}

void TqdContainerOfTextGlyphs::Clear() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Destroys every set, so pointers from GetGlyphSet or AddGlyphSet no longer hold.
  Sets.clear();
}

void TqdContainerOfTextGlyphs::AddUser() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  ++UserCount;
}

void TqdContainerOfTextGlyphs::RemoveUser() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The count never goes below zero. The sets are cleared whenever no user is left, extra removals
  // included.
  if (UserCount > 0) --UserCount;
  if (UserCount <= 0) Clear();
}

int32_t TqdContainerOfTextGlyphs::GetUserCount() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return UserCount;
}

}  // namespace qd
