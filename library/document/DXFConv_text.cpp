// Single-line texts and shapes.

#include "document/DXFConv_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_routines.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_strings.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "document/DXFConv_style.h"
#include "fonts/qdFontTable.h"

namespace qd {

// Turns single-line text and shape entities into drawable geometry. Text codes are first
// rewritten: SubstituteSpecialCodes handles the %% codes, and DecodeTextEscapes turns %%nnn, \U+
// and \M+ into UTF-16. Loaded resets the derived state and then takes one of three routes. Under-
// and overline codes go to a private multiline text. Otherwise it tries LayoutSHX, but only for a
// styled non-TrueType text in a document with raw double-byte text, and falls back to
// LayoutTrueType. Both layouts call BuildMatrix and then CalcAlignOffset, fold width, rotation,
// extrusion, mirroring and offset into Matrix, and map Box through it. GetSHXOutlines later relies
// on the SHXText, WideText and Matrix that the layout left. TqdDXFShape reuses these fields for
// one shape code looked up in shape files.
QD_CLASS_INFO_CREATABLE(TqdDXFText, TqdDXFCustomVertex)
QD_CLASS_INFO_CREATABLE(TqdDXFShape, TqdDXFText)

// ---------------------------------------------------------------- strings

namespace {

// Only ASCII letters change; every other byte, including UTF-8 lead and trail bytes, passes
// through as is.
char UpperChar(char C) noexcept { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

std::string UpperASCIICopy(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = UpperChar(C);
  return R;
}

// Position of Needle in S from From, ASCII letters compared without regard
// to case; npos when absent.
std::size_t FindCI(std::string_view S, std::string_view Needle, std::size_t From = 0) {
  // An empty needle, or one longer than S, finds nothing; a From past the end also gives npos
  // because the loop condition fails at once.
  if (Needle.empty() || S.size() < Needle.size()) return std::string::npos;
  // Tries every start where the needle still fits and compares it letter by letter.
  for (std::size_t I = From; I + Needle.size() <= S.size(); ++I) {
    std::size_t J = 0;
    while (J < Needle.size() && UpperChar(S[I + J]) == UpperChar(Needle[J])) ++J;
    if (J == Needle.size()) return I;
  }
  return std::string::npos;
}

void ReplaceAllCI(std::string& S, std::string_view Name, std::string_view Value) {
  if (Name.empty()) return;
  std::size_t Pos = 0;
  while ((Pos = FindCI(S, Name, Pos)) != std::string::npos) {
    S.replace(Pos, Name.size(), Value);
    // The scan resumes after the inserted value, so a value that contains the name is not
    // rescanned; replacing "%%d" with "%%d%%d" still ends.
    Pos += Value.size();
  }
}

int32_t HexDigit(char C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  C = UpperChar(C);
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  // -1 tells HexPair that the character is not a hex digit.
  return -1;
}

// Two hexadecimal digits; a pair that is not hexadecimal counts as 0.
uint8_t HexPair(char A, char B) noexcept {
  const int32_t H = HexDigit(A), L = HexDigit(B);
  // Example: 'F','f' gives 15 * 16 + 15 = 255; 'G','1' gives 0 because 'G' is not hex.
  return (H < 0 || L < 0) ? 0 : static_cast<uint8_t>(H * 16 + L);
}

bool IsDigit(char C) noexcept { return C >= '0' && C <= '9'; }

char16_t CharOfCode(uint8_t High, bool IsUnicode, char CodePageDigit, uint8_t Low, bool RawMultiByte) {
  // For \U+ codes, or when raw double-byte text is wanted, the two bytes are the code point
  // itself: High 0x22, Low 0x05 gives U+2205.
  if (IsUnicode || RawMultiByte) return static_cast<char16_t>(High * 256 + Low);
  // The digit after \M+ picks the double-byte code page kind handed to DBCSToWideChar; a non-digit
  // there counts as kind 0.
  const int32_t Kind = IsDigit(CodePageDigit) ? CodePageDigit - '0' : 0;
  return DBCSToWideChar(High, Low, Kind);
}

// The underline and overline codes, which the text draws without their
// lines for now.
void DropDecorationCodes(std::string& S) {
  // Case is ignored, so "%%U" and "%%O" go as well.
  ReplaceAllCI(S, "%%u", "");
  ReplaceAllCI(S, "%%o", "");
}

int32_t DocCodePage(const TqdDXFConverter* Doc) noexcept {
  const int32_t CP = Doc != nullptr ? Doc->GetCodePage() : 0;
  // A missing document, or one whose code page is 0, falls back to the system ANSI code page.
  return CP != 0 ? CP : GetAnsiCodePage();
}

// UTF-16 text to bytes of the code page for an SHX font; characters the
// code page cannot hold become "?".
std::string WideToSHXBytes(std::u16string_view W, int32_t CodePage) {
  std::string R;
  if (!WideToMultiByte(CodePage, W, R)) {
    R.clear();
    // Fallback when conversion fails: each UTF-16 unit below 256 is kept as that byte.
    for (char16_t C : W) R.push_back(C < 256 ? static_cast<char>(C) : '?');
  }
  return R;
}

}  // namespace

// Entries of SpecialCodeList are "name=value" pairs applied in list order; an entry without '=' is
// skipped. Because the list runs first, a list entry for %%d, %%p or %%c wins over the built-in
// replacements below.
void SubstituteSpecialCodes(std::string_view S, std::string& R) {
  R = std::string(S);
  const TStringList& L = SpecialCodeList();
  for (int32_t I = 0; I < L.GetCount(); ++I) {
    const std::string& Entry = L.Get(I);
    const std::size_t Eq = Entry.find('=');
    if (Eq == std::string::npos) continue;
    ReplaceAllCI(R, std::string_view(Entry).substr(0, Eq), std::string_view(Entry).substr(Eq + 1));
  }
  // These insert the UTF-8 degree and plus-minus signs.
  ReplaceAllCI(R, "%%d", "\u00B0");
  ReplaceAllCI(R, "%%p", "\u00B1");
  // %%c becomes the \U+ escape rather than the character, so DecodeTextEscapes produces U+2205
  // when Loaded decodes the text.
  ReplaceAllCI(R, "%%c", "\\U+2205");
}

std::string SubstituteSpecialCodes(std::string_view S) {
  std::string R;
  SubstituteSpecialCodes(S, R);
  return R;
}

// Repeatedly takes the earliest of the three markers from Pos, converts the UTF-8 run before it,
// then decodes the marker. An empty result means nothing was decoded, and the caller falls back to
// Text.
std::u16string DecodeTextEscapes(std::string_view Text, bool RawMultiByte) {
  std::u16string Result;
  bool Consumed = false;
  std::size_t Pos = 0;
  while (Pos < Text.size()) {
    const std::size_t U = FindCI(Text, "\\U+", Pos);
    const std::size_t M = FindCI(Text, "\\M+", Pos);
    const std::size_t P = Text.find("%%", Pos);
    // Markers that are absent give npos, the largest size_t, so they never win the min.
    const std::size_t E = std::min({U, M, P});
    if (E == std::string::npos) break;
    const std::string_view Before = Text.substr(Pos, E - Pos);
    if (E == P) {
      std::size_t N = 0;
      while (N < 3 && E + 2 + N < Text.size() && IsDigit(Text[E + 2 + N])) ++N;
      Result += UTF8ToUTF16(Before);
      Consumed = true;
      if (N > 0) {
        int32_t Code = 0;
        for (std::size_t I = 0; I < N; ++I) Code = Code * 10 + (Text[E + 2 + I] - '0');
        // A NUL would cut the string short wherever it is handed on.
        if (Code != 0) Result.push_back(static_cast<char16_t>(Code));
      }
      // Skips "%%" and the digits that were read.
      Pos = E + 2 + N;
      continue;
    }
    const bool IsUnicode = E == U;
    // "\U+XXXX" is 7 characters; "\M+nXXXX" is 8 because of its code page digit n.
    const std::size_t Len = IsUnicode ? 7 : 8;
    // A truncated escape ends decoding; if something was decoded earlier, the rest from Pos,
    // escape included, is appended verbatim below.
    if (E + Len > Text.size()) break;  // not enough characters: the scan ends
    const std::size_t H = E + (IsUnicode ? 3 : 4);
    // The \M+ code page digit sits right after "\M+".
    const char Digit = IsUnicode ? '0' : Text[E + 3];
    Result += UTF8ToUTF16(Before);
    const char16_t C = CharOfCode(HexPair(Text[H], Text[H + 1]), IsUnicode, Digit, HexPair(Text[H + 2], Text[H + 3]),
                                  RawMultiByte);
    if (C != 0) Result.push_back(C);
    Consumed = true;
    Pos = E + Len;
  }
  // This is the case where no marker was decoded. A text made only of "%%000" also ends empty,
  // since its NUL is dropped.
  if (!Consumed) return {};
  Result += UTF8ToUTF16(Text.substr(Pos));
  return Result;
}

// ---------------------------------------------------------------- TqdDXFText

TqdDXFText::TqdDXFText() : Box(EmptyBox), Font(std::make_unique<TrkExtFont>()) {
  // New texts default to Arial; FontName copies the name back from the font object, and the font
  // colour follows the entity colour.
  Font->SetName("Arial");
  FontName = Font->GetName();
  Font->SetColor(static_cast<TColor>(ColorCADToColor(GetColorCAD())));
}

TqdDXFText::~TqdDXFText() = default;

TqdListAutoDeleted* TqdDXFText::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFCustomVertex::GetProperties();
  // Reports GivenHeight rather than Height, because Height may have been refitted by alignment in
  // Loaded.
  L->Add(TqdHeight::CreateValue(GivenHeight));
  L->Add(TqdRotation::CreateValue(Rotation));
  L->Add(TqdObliquing::CreateValue(static_cast<double>(ObliqueAngle)));
  // The style is added as a reference only when the text has one.
  if (Style != nullptr) L->AddReference(Style);
  L->Add(TqdTextValue::CreateValue(Text));
  return L;
}

bool TqdDXFText::SetProperty(TqdObject* P) {
  // The base class gets the first chance; true means the property was consumed.
  if (TqdDXFCustomVertex::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdHeight::StaticClassInfo())) {
    SetHeight(static_cast<TqdHeight*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdRotation::StaticClassInfo())) {
    SetRotation(static_cast<TqdRotation*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdObliquing::StaticClassInfo())) {
    SetObliqueAngle(static_cast<TqdObliquing*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdTextValue::StaticClassInfo())) {
    SetText(static_cast<TqdTextValue*>(P)->GetValue());
    return true;
  }
  return false;
}

int32_t TqdDXFText::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                            const TqdEntityProc& FinishProc) {
  // Returns 0 and calls nothing when the text lies outside the clip box; otherwise returns 1, even
  // when EntityProc is empty.
  if (!IsInClipBox(AConverter)) return 0;
  // A text with under- or overlines is visited through its private multiline text, not as itself.
  if (DecorationMText)
    DecorationMText->Iterate(AConverter, EntityProc, FinishProc);
  else if (EntityProc)
    EntityProc(this);
  return 1;
}

void TqdDXFText::SetColorCAD(const TqdColorCAD& C) {
  TqdDXFCustomVertex::SetColorCAD(C);
  // Keeps the font colour in step with the entity colour.
  Font->SetColor(static_cast<TColor>(ColorCADToColor(GetColorCAD())));
}

void TqdDXFText::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCustomVertex::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFText>()) return;
  const auto* S = static_cast<const TqdDXFText*>(Source);
  Extrusion = S->Extrusion;
  Font->Assign(S->Font.get());
  HAlign = S->HAlign;
  Height = S->Height;
  GivenHeight = S->GivenHeight;
  TextFlags = S->TextFlags;
  Matrix = S->Matrix;
  ObliqueAngle = S->ObliqueAngle;
  Point2 = S->Point2;
  Rotation = S->Rotation;
  WidthFactor = S->WidthFactor;
  // A source without a style leaves this text's style as it was.
  if (S->Style != nullptr) Style = S->Style;
  Text = S->Text;
  GenerationFlags = S->GenerationFlags;
  LineWeight = S->LineWeight;
  VAlign = S->VAlign;
  FontName = S->FontName;
  // Derived data is cleared rather than copied, so the next Loaded rebuilds it from the copied
  // fields.
  SHXText.clear();
  WideText.clear();
  UnicodeText.clear();
  DecorationMText.reset();
}

std::string TqdDXFText::GetDescription() const { return Text + " " + TqdDXFCustomVertex::GetDescription(); }

// A width factor of 0 would collapse every glyph, so such a text does not count as solid-drawable.
bool TqdDXFText::IsSolidDrawable() const { return !IsEmpty() && WidthFactor != 0.0; }

void TqdDXFText::SetDefaultLineWeight(int32_t Hundredths) {
  // 0 means no weight of its own: 25 hundredths gives 0.25.
  if (LineWeight == 0.0) LineWeight = Hundredths / 100.0;
}

// Returns the text unchanged; the code page is not used here.
void TqdDXFText::GetDisplayText(const std::string& AText, int32_t, std::string& S) const { S = AText; }

std::string TqdDXFText::GetSHXFontFile() const {
  // TrueType text, or text without a font name, has no SHX file; otherwise "txt" becomes
  // "txt.shx".
  if (IsTrueTypeFont() || FontName.empty()) return {};
  return FontName + ".shx";
}

bool TqdDXFText::IsEmpty() const {
  // Blank means spaces only; an empty string also counts as blank, but a tab does not.
  const bool TextBlank = std::all_of(Text.begin(), Text.end(), [](char C) { return C == ' '; });
  const bool WideBlank = std::all_of(UnicodeText.begin(), UnicodeText.end(), [](char16_t C) { return C == u' '; });
  return TextBlank && WideBlank;
}

void TqdDXFText::GetAlignmentPoint(TFPoint& P, double& OffsetX, double& OffsetY, double Ascent, double Width) {
  // Any alignment other than left/baseline anchors on Point2.
  P = (HAlign != 0 || VAlign != 0) ? Point2 : Point;
  if (HAlign == 1 || HAlign == 4) OffsetX = -Width / 2;
  else if (HAlign == 2) OffsetX = -Width;
  // For aligned (3) and fit (5), the factor stretches the text over the baseline: Point (0,0),
  // Point2 (10,0) and Width 5 give F = 2. Aligned doubles Height and Ascent as well as the width;
  // fit changes only the width.
  if ((HAlign == 3 || HAlign == 5) && Width > 1e-6) {
    P = Point;
    const double F = std::hypot(Point2.X - Point.X, Point2.Y - Point.Y) / Width;
    if (HAlign == 3) {
      Height *= F;
      Ascent *= F;
    }
    WidthFactor *= F;
    if (HAlign == 5 && VAlign == 0) {
      const double DX = Point2.X - Point.X, DY = Point2.Y - Point.Y;
      if (DX != 0.0 || DY != 0.0) {
        double A = std::atan2(DY, DX) * 180.0 / std::numbers::pi;
        // atan2 returns angles in (-180, 180]; a baseline straight down gives -90, stored as 270.
        if (A < 0) A += 360.0;
        Rotation = A;
      }
    }
    AdjustMirroredRotation();
  }
  switch (VAlign) {
    case 0: OffsetY = 0.8 * Ascent; break;
    case 1: OffsetY = Ascent; break;
    case 2: OffsetY = Ascent / 2; break;
    default: break;
  }
  // Middle alignment (4) centres vertically on the ascent, whatever VAlign says.
  if (HAlign == 4) OffsetY = Ascent / 2;
}

void TqdDXFText::SetText(const std::string& S) {
  SubstituteSpecialCodes(S, Text);
  // The decoded wide text is stale now; the next Loaded decodes it again.
  UnicodeText.clear();
}

void TqdDXFText::SetObliqueAngle(double Value) noexcept {
  if (!std::isfinite(Value)) return;
  // Folds the angle into [0, 180): 200 gives 20 and -30 gives 150.
  double A = Value - std::floor(Value / 180.0) * 180.0;
  // At 90 degrees the shear tangent would be infinite, so that angle (from 90 or -90 input)
  // becomes no slant.
  if (std::fabs(A) == 90.0) A = 0.0;
  ObliqueAngle = static_cast<float>(A);
}

// Both coordinates must differ from the unset marker; a point that matches it in only one
// coordinate still counts as unset.
bool TqdDXFText::HasPoint2() const noexcept { return Point2.X != UnsetPoint.X && Point2.Y != UnsetPoint.Y; }

void TqdDXFText::ApplyStyle(TqdDXFStyle* S) {
  if (S == nullptr) return;
  SetStyleRef(S);
  // Unlike SetStyle, this always takes the style's slant and width factor, overriding the text's
  // own values.
  ObliqueAngle = static_cast<float>(S->GetObliqueAngle());
  WidthFactor = S->GetWidthFactor();
}

void TqdDXFText::SetStyle(TqdDXFStyle* S) {
  Style = S;
  // Any previous face style is reset, including when the style is removed.
  Font->SetStyle(0);
  if (S == nullptr) return;
  if (!S->GetFaceName().empty()) {
    const std::string& F = S->GetFaceName();
    // A face name makes the text TrueType and drops everything from the first dot: "Arial.ttf"
    // becomes "Arial".
    FontName = F.substr(0, F.find('.'));
    Font->SetStyle(S->GetFontStyle());
    SetTrueTypeFont(true);
  } else {
    FontName = S->GetFontFileName();
    const std::size_t Dot = FontName.find('.');
    if (Dot == std::string::npos) {
      SetTrueTypeFont(false);
    } else {
      const int32_t Kind = GetFontFileKind(FontName);
      SetTrueTypeFont(Kind != fkSHX);
      // SHX and unknown-kind files lose their extension. TrueType-like files keep it, so that
      // LayoutTrueType can later look up their face by file name.
      if (Kind == fkOther || Kind == fkSHX) FontName.resize(Dot);
    }
  }
  Font->SetName(FontName);
  // With a big font, FontName is emptied after the font object was named, so GetSHXFontFile
  // returns nothing and SHX lookups go through the style.
  if (!S->GetBigFontFile().empty()) FontName.clear();
  if (IsMTextPart()) {
    // Parts of a multiline text take the style's slant and width only where their own are still at
    // the defaults 0 and 1.
    if (ObliqueAngle == 0.0f) ObliqueAngle = static_cast<float>(S->GetObliqueAngle());
    if (WidthFactor == 1.0) WidthFactor = S->GetWidthFactor();
  }
}

void TqdDXFText::SetFontFile(const std::string& Name) {
  if (Name.empty()) {
    // An empty name only clears the own-file flag; the current font is kept.
    SetTextFlag(tfOwnFontFile, false);
    return;
  }
  SetTextFlag(tfOwnFontFile, true);
  const int32_t Kind = GetFontFileKind(Name);
  if (Kind >= fkTrueType && Kind <= fkRaster) SetTrueTypeFontName(Name);
  else if (Kind == fkSHX) SetSHXFontName(Name);
  else if (!GetFontFileOfFace(Name).empty()) SetTrueTypeFontName(Name);
  else SetSHXFontName(Name);
}

void TqdDXFText::SetTrueTypeFontName(const std::string& Name) {
  // SHX files are refused here and leave the text unchanged.
  if (Name.empty() || GetFontFileKind(Name) == fkSHX) return;
  SetTrueTypeFont(true);
  const int32_t Kind = GetFontFileKind(Name);
  if (Kind >= fkTrueType && Kind <= fkRaster) {
    FontName = GetFaceOfFontFile(ExtractFileName(Name));
    // A file the installed-font table does not know keeps its name without
    // extension, so that the text still names a face to look for.
    if (FontName.empty()) FontName = ChangeFileExt(ExtractFileName(Name), "");
  } else {
    // A name that is not a font file is taken as a face name as it stands.
    FontName = Name;
  }
  Font->SetName(FontName);
}

void TqdDXFText::SetSHXFontName(const std::string& Name) {
  if (Name.empty()) return;
  const int32_t Kind = GetFontFileKind(Name);
  const bool HasExt = ExtractFileName(Name).find('.') != std::string::npos;
  // A name whose file part has a non-SHX extension is ignored; a name without any extension is
  // taken as an SHX font.
  if (HasExt && Kind != fkSHX) return;
  SetTrueTypeFont(false);
  FontName = HasExt ? ChangeFileExt(Name, "") : Name;
  Font->SetName(FontName);
}

std::string TqdDXFText::GetFontName() const {
  // A standalone text with a style reports the style's font file; a multiline text part, or a text
  // without a style, reports its font object's name.
  if (Style == nullptr || IsMTextPart()) return Font->GetName();
  return Style->GetFontFileName();
}

bool TqdDXFText::IsUpsideDown() const {
  if (Style != nullptr && Style->IsUpsideDown()) return true;
  // Bit value 4 of the generation flags marks upside-down text, as in DXF group 71; the style's
  // own flag is enough on its own.
  return (GenerationFlags & 4) != 0;
}

void TqdDXFText::SetTextFlag(int32_t Bit, bool Value) noexcept {
  // TextFlags holds 8 bits, so any bit outside 0 to 7 is ignored.
  if (Bit < 0 || Bit > 7) return;
  if (Value) TextFlags = static_cast<uint8_t>(TextFlags | (1u << Bit));
  else TextFlags = static_cast<uint8_t>(TextFlags & ~(1u << Bit));
}

void TqdDXFText::CreateMetrics() {
  // The run info is created once and then kept.
  if (!RunInfo) RunInfo = std::make_unique<TqdMTextRunInfo>();
}

void TqdDXFText::AdjustMirroredRotation() {
  if (!IsTrueTypeFont() || !IsBackward() || !IsUpsideDown()) return;
  // Only TrueType text that is both backward and upside down turns half a turn: 200 gives 20, 30
  // gives 210, and exactly 180 gives 360.
  Rotation = Rotation > 180.0 ? Rotation - 180.0 : Rotation + 180.0;
}

char16_t TqdDXFText::DecodeCharCode(TqdDXFConverter* AConverter, uint8_t High, bool IsUnicode, char CodePageDigit,
                                    uint8_t Low) const {
  const TqdDXFConverter* Doc = Document(AConverter);
  // Raw double-byte codes are kept only for SHX fonts, and only when the document asks for them.
  const bool Raw = !IsTrueTypeFont() && Doc != nullptr && Doc->GetRawDoubleByteText();
  return CharOfCode(High, IsUnicode, CodePageDigit, Low, Raw);
}

// ---- layout

void TqdDXFText::BuildMatrix(TqdDXFConverter* Doc, TSigns& Signs, double& B) {
  const bool Upside = IsUpsideDown();
  Signs.Y = Upside ? -1 : 1;
  // The style's backward flag counts 2 and the text's own counts 1. Signs.X mirrors when either is
  // set, while S3 is +1 only when the style alone sets it.
  const int32_t Back = (Style != nullptr && Style->IsBackward() ? 2 : 0) + (IsBackward() ? 1 : 0);
  Signs.X = Back == 0 ? 1 : -1;
  Signs.S3 = Back == 2 ? 1 : -1;
  // Upside-down text uses 2 * bottom - top; other text uses bottom + top.
  B = Upside ? 2 * Box.Bottom() - Box.Top() : Box.Bottom() + Box.Top();
  Matrix = IdentityMatrix;
  // With the document's Y axis pointing down, the matrix starts with Y flipped.
  if (Doc != nullptr && !Doc->GetYAxisUp()) Matrix.M[1].Y = -1;
  if (ObliqueAngle != 0.0f) {
    // Example: a slant of 15 degrees with width factor 1 gives a shear of about 0.268; a width
    // factor of 2 halves it.
    const double Shear = std::tan(ObliqueAngle * std::numbers::pi / 180.0) / WidthFactor;
    if (std::isfinite(Shear)) Matrix.M[1].X = Shear;
    else Matrix = IdentityMatrix;
  }
}

// C is the signed text width, B the signed height and A the plain height. The offset is built in
// the text's own frame, rotated by Rotation, moved to the anchor P and, for extruded text, mapped
// through the extrusion into AlignOffset.
void TqdDXFText::CalcAlignOffset(const TSigns& Signs, double C, double B, double A) {
  TFPoint Offset{0, 0, 0};
  TFPoint P = (HAlign != 0 || VAlign != 0) ? Point2 : Point;
  if (HAlign == 1 || HAlign == 4) Offset.X = C * Signs.S3 * WidthFactor / 2;
  else if (HAlign == 2 && !(C < 0 && Signs.X > 0)) Offset.X = C * Signs.S3 * WidthFactor;
  if (C > 0 && (HAlign == 3 || HAlign == 5)) {
    P = Point;
    const double DX = Point2.X - Point.X, DY = Point2.Y - Point.Y;
    // Example: C 10 and a baseline 20 long give F = 2; aligned then doubles Height and B.
    const double F = std::hypot(DX, DY) / C;
    if (HAlign == 3) {
      Height *= F;
      B *= F;
    } else {
      WidthFactor *= F;
    }
    if (VAlign == 0) {
      double R = 0;
      // Axis-aligned baselines get exact angles: DX 0 and DY -3 give 270. Diagonal baselines take
      // atan2, which can be negative, such as -45.
      if (DX != 0 && DY != 0) R = std::atan2(DY, DX) * 180.0 / std::numbers::pi;
      else if (DY != 0) R = DY > 0 ? 90 : 270;
      else if (DX != 0) R = DX > 0 ? 0 : 180;
      Rotation = R;
    }
    // After the fit, the width factor is 1 for aligned text and exactly F for fit text.
    WidthFactor = HAlign == 3 ? 1.0 : F;
    AdjustMirroredRotation();
  }
  switch (VAlign) {
    case 1: Offset.Y = B / 3; break;
    case 2: Offset.Y = -B / 2; break;
    case 3: Offset.Y = -B; break;
    default: break;
  }
  // Middle alignment (4) overrides the vertical offset with half of A.
  if (HAlign == 4) Offset.Y = -A / 2;
  TFMatrix R;
  MakeRotateMatrixZ(R, Rotation);
  AlignOffset = TransformVector(Offset, R);
  AlignOffset = TFPoint{AlignOffset.X + P.X, AlignOffset.Y + P.Y, AlignOffset.Z + P.Z};
  if (IsExtruded(Extrusion)) TransformByExtrusion(AlignOffset, Extrusion);
}

std::optional<std::string_view> TqdDXFText::SHXBytes() const {
  // No bytes are returned when wide text is set, so the SHX engine draws the wide text instead.
  if (!WideText.empty()) return std::nullopt;
  return std::string_view(SHXText);
}

namespace {

// The text as the SHX engine takes it: AText turned into its display form
// (kept in Display), or none when AText is none.
std::optional<std::string_view> ShownText(const TqdDXFText& Text, std::optional<std::string_view> AText,
                                          int32_t CodePage, std::string& Display) {
  // No bytes in gives no bytes out; otherwise the display form is built into Display, which must
  // outlive the returned view.
  if (!AText) return std::nullopt;
  Text.GetDisplayText(std::string(*AText), CodePage, Display);
  return std::string_view(Display);
}

}  // namespace

bool TqdDXFText::GetSHXMetrics(std::optional<std::string_view> AText, std::u16string_view Wide,
                               TqdSHXStringMetrics& M, TqdSHXFontList* FontList, int32_t CodePage) {
  if (FontList == nullptr) return false;
  std::string Display;
  const std::optional<std::string_view> Shown = ShownText(*this, AText, CodePage, Display);
  const TrkFontStyles FS = Font->GetStyle();
  // A text whose font comes from its style has no own file, so its style record is used first.
  const std::string Own = IsFontFromStyle() ? std::string() : GetSHXFontFile();
  bool Ok = false;
  // Fonts are tried in this order: the style record, the text's own SHX file, then the style by
  // name. Nothing found leaves Ok false.
  if (Own.empty() && Style != nullptr && Style->GetTextStyleRec() != nullptr)
    Ok = FontList->GetMetricsByStyle(*Style->GetTextStyleRec(), Shown, Wide, FS, M);
  else if (!GetSHXFontFile().empty())
    Ok = FontList->GetMetricsByFontFile(GetSHXFontFile(), Shown, Wide, false, FS, M);
  else if (Style != nullptr)
    Ok = FontList->GetMetricsByStyleName(Style->GetName(), Shown, Wide, FS, M);
  if (TqdTextMetrics* Metrics = GetMetrics(); Ok && Metrics != nullptr) {
    // Guards only the division; with Above 0 the result is false anyway.
    const double Above = M.Above != 0 ? M.Above : 1e-6;
    // K maps the font's above-baseline size onto Height: Above 6 and Height 3 give K = 0.5 for
    // every metric.
    const double K = Height / Above;
    Metrics->Ascent = M.Above * K;
    Metrics->Descent = M.Below * K;
    Metrics->Width = M.Width * K;
    Metrics->Height = M.Height * K;
    Metrics->LeftBearing = M.Left * K;
    Metrics->Bottom = M.Bottom * K;
    Metrics->Right = M.Right * K;
    Metrics->Top = M.Top * K;
    Metrics->ExtraAbove = M.Top * K - Metrics->Ascent;
    // Tiny or negative room above the ascent counts as none.
    if (Metrics->ExtraAbove < 1e-6) Metrics->ExtraAbove = 0;
    Metrics->TrailingAdvance = M.Advance * K - Metrics->Right;
  }
  return Ok && M.Above != 0;
}

bool TqdDXFText::GetSHXPolylines(std::optional<std::string_view> AText, std::u16string_view Wide,
                                 TqdSHXStringMetrics& M, TqdSHXPoints& Points, TqdSHXFontList* FontList,
                                 int32_t CodePage) {
  if (FontList == nullptr) return false;
  std::string Display;
  const std::optional<std::string_view> Shown = ShownText(*this, AText, CodePage, Display);
  const TrkFontStyles FS = Font->GetStyle();
  const std::string Own = IsFontFromStyle() ? std::string() : GetSHXFontFile();
  // Same font order as GetSHXMetrics, so the outlines and the metrics come from the same font.
  if (Own.empty() && Style != nullptr && Style->GetTextStyleRec() != nullptr)
    return FontList->GetPolylinesByStyle(*Style->GetTextStyleRec(), Shown, Wide, FS, Points, M);
  if (!GetSHXFontFile().empty())
    return FontList->GetPolylinesByFontFile(GetSHXFontFile(), Shown, Wide, FS, Points, false, M);
  if (Style != nullptr) return FontList->GetPolylinesByStyleName(Style->GetName(), Shown, Wide, FS, Points, M);
  return false;
}

bool TqdDXFText::GetOutlinePoints(TqdSHXFontList* FontList, int32_t CodePage, TqdSHXPoints& Points,
                                  double& Scale) {
  TqdSHXStringMetrics Met;
  if (!GetSHXPolylines(SHXBytes(), WideText, Met, Points, FontList, CodePage)) return false;
  // Scales font units to drawing height; an Above of 0 leaves the scale at 1.
  Scale = Met.Above != 0 ? Height / Met.Above : 1.0;
  return true;
}

void TqdDXFText::GetSHXOutlines(TqdSHXFontList* FontList, TqdGlyphPolylines* Lists, int32_t CodePage,
                                std::vector<int32_t>* DevicePoints, std::vector<int32_t>* Counts,
                                const TFMatrix* Extra) {
  // There are two output modes. With both DevicePoints and Counts, integer device points go out
  // with one count per polyline; otherwise Lists receives float polylines. A call with neither
  // valid returns empty-handed.
  if (Lists == nullptr && DevicePoints == nullptr) return;
  const bool DeviceMode = Counts != nullptr && DevicePoints != nullptr;
  if (!DeviceMode && Lists == nullptr) return;
  TqdSHXPoints Points;
  double Scale = 1.0;
  if (!GetOutlinePoints(FontList, CodePage, Points, Scale) || Points.empty()) return;
  TFMatrix M = IdentityMatrix;
  MakeScaleMatrix(M, Scale, Scale, 1);
  // The height scale comes first, then the layout matrix from Loaded, then the optional Extra.
  M = MultiplyMatrix(M, Matrix);
  if (Extra != nullptr) M = MultiplyMatrix(M, *Extra);

  std::vector<TFPoint> Current;
  auto Close = [&]() {
    // Polylines with fewer than two points are dropped, so a lone pen-up move draws nothing.
    if (Current.size() >= 2) {
      if (DeviceMode) {
        for (const TFPoint& P : Current) {
          TPoint D;
          TransformToPoint(P, M, D);
          DevicePoints->push_back(D.X);
          DevicePoints->push_back(D.Y);
        }
        Counts->push_back(static_cast<int32_t>(Current.size()));
      } else {
        std::vector<TFPoint> L;
        L.reserve(Current.size());
        for (const TFPoint& P : Current) L.push_back(TransformFPoint(P, M));
        Lists->push_back(std::move(L));
      }
    }
    Current.clear();
  };
  const int32_t Parts = std::max(1, GetCirclePartCount());
  for (std::size_t I = 0; I < Points.size(); ++I) {
    const TqdSHXPoint& S = Points[I];
    const TFPoint P{S.X, S.Y, 0};
    if (I == 0) {
      Current.push_back(P);
      continue;
    }
    // Lifting the pen ends the current polyline and starts a new one at this point.
    if (!S.PenDown) {
      Close();
      Current.push_back(P);
      continue;
    }
    if (S.Bulge != 0 && !Current.empty()) {
      // The arc from the previous point to this one: included angle
      // 4 * atan(bulge), turned about its centre in equal steps.
      const TFPoint A = Current.back();
      // Example: bulge 1 gives Theta = pi, a half circle. A chord of 2 then has radius 1 and its
      // centre at the chord's midpoint; with 4 parts, 3 inner points are added at 45-degree steps.
      const double Theta = 4.0 * std::atan(S.Bulge);
      const double DX = P.X - A.X, DY = P.Y - A.Y;
      const double Chord = std::hypot(DX, DY);
      // A zero chord or a zero half-angle sine gives no arc, only the straight segment.
      if (Chord > 0 && std::sin(Theta / 2) != 0) {
        const double R = Chord / (2 * std::sin(Theta / 2));
        const double H = R * std::cos(Theta / 2);  // centre's distance from the chord's midpoint
        const double MX = (A.X + P.X) / 2 - H * DY / Chord;
        const double MY = (A.Y + P.Y) / 2 + H * DX / Chord;
        const double Step = Theta / Parts;
        for (int32_t K = 1; K < Parts; ++K) {
          const double C = std::cos(Step * K), Sn = std::sin(Step * K);
          Current.push_back(TFPoint{MX + (A.X - MX) * C - (A.Y - MY) * Sn, MY + (A.X - MX) * Sn + (A.Y - MY) * C, 0});
        }
      }
      Current.push_back(P);
      continue;
    }
    Current.push_back(P);
  }
  Close();
}

bool TqdDXFText::LayoutSHX(TqdDXFConverter* Doc) {
  // Doc must not be null here; Loaded calls this only when it has a document.
  TqdSHXFontList* FontList = Doc->GetSHXFonts();
  if (FontList == nullptr || Style == nullptr) return false;
  const int32_t CodePage = DocCodePage(Doc);
  std::string Shown = Text;
  DropDecorationCodes(Shown);
  // The default output is bytes of the document's code page, made from the text without its
  // decoration codes.
  SHXText = WideToSHXBytes(UTF8ToUTF16(Shown), CodePage);
  WideText.clear();
  std::u16string W;
  std::string F = GetSHXFontFile();
  if (F.empty()) F = Style->GetFontFileName();
  bool Unicode = false;
  // Decides whether the SHX font takes Unicode. A font from the style is looked up by its style
  // record, otherwise by file name.
  if (IsFontFromStyle() && Style->GetTextStyleRec() != nullptr) Unicode = FontList->FindFont(Style->GetTextStyleRec(), {});
  else if (!F.empty()) Unicode = FontList->FindFont(nullptr, F);
  const bool Big = !Style->GetBigFontFile().empty();
  // Unicode or big fonts take the wide text. A Unicode font with no decoded text converts the
  // shown text itself; a big font with no decoded text stays on bytes.
  if (Unicode || Big) {
    W = UnicodeText;
    // A lone Æ in the Symbol face is drawn as U+2205 instead.
    if (Shown == "\u00C6" && Font->GetName() == "Symbol") W = u"\u2205";
    if (!Big && W.empty()) W = UTF8ToUTF16(Shown);
  } else if (!UnicodeText.empty()) {
    // Byte fonts still see decoded escapes, re-encoded to the code page.
    SHXText = WideToSHXBytes(UnicodeText, CodePage);
  }
  if (!W.empty()) {
    SHXText.clear();
    WideText = W;
  }
  TqdSHXStringMetrics M;
  TqdSHXPoints Points;
  // A failure here makes Loaded fall back to the TrueType layout.
  if (!GetSHXPolylines(SHXBytes(), WideText, M, Points, FontList, CodePage) || Points.empty() || M.Above == 0)
    return false;
  if (!GetSHXMetrics(SHXBytes(), WideText, M, FontList, CodePage)) return false;
  // Example: Height 2.5 and Above 5 give K = 0.5 for the box corners.
  double K = Height / M.Above;
  Box = TFRect{{M.Left * K, M.Top * K, 0}, {M.Right * K, M.Bottom * K, 0}};
  TSigns Signs;
  double B = 0;
  BuildMatrix(Doc, Signs, B);
  // BuildMatrix's B is passed as the plain height A, which is used only by middle alignment.
  CalcAlignOffset(Signs, M.Width * K * Signs.X, Height * Signs.Y, B);
  // An aligned text changed its height: the box follows.
  K = Height / M.Above;
  Box = TFRect{{M.Left * K, M.Top * K, 0}, {M.Right * K, M.Bottom * K, 0}};
  TFMatrix T;
  MakeScaleMatrix(T, WidthFactor, 1, 1);
  Matrix = MultiplyMatrix(Matrix, T);
  // When exactly one axis is mirrored, the rotation changes sign so that the mirrored text still
  // turns the same way on screen.
  BuildRotExtrusionMatrix(Extrusion, T, Signs.X * Signs.Y * Rotation);
  Matrix = MultiplyMatrix(Matrix, T);
  // Mirroring and the move to the aligned point come last, so they act on the already rotated
  // text.
  MakeScaleOffsetMatrix(TFPoint{Signs.X, Signs.Y, 1}, AlignOffset, T);
  Matrix = MultiplyMatrix(Matrix, T);
  TransformRect(Box, Matrix);
  return true;
}

void TqdDXFText::LayoutTrueType(TqdDXFConverter* Doc) {
  std::string Shown = Text;
  DropDecorationCodes(Shown);
  // A lone Æ in the Symbol face is left without wide text, so it is drawn through Shown as a
  // Symbol glyph.
  const bool SymbolChar = Shown == "\u00C6" && Font->GetName() == "Symbol";
  if (UnicodeText.empty() && !SymbolChar) UnicodeText = UTF8ToUTF16(Shown);

  // The face.
  if (IsMTextPart() || Style == nullptr || Style->GetFaceName().empty()) {
    bool Substitute = IsFontSubstituted();
    // A text with a font file of its own keeps it.
    std::string N = IsMTextPart() || Style == nullptr || !IsFontFromStyle() ? Font->GetName() : Style->GetFontFileName();
    if (N.empty()) {
      Substitute = true;
    } else {
      const int32_t Kind = GetFontFileKind(N);
      if (Kind == fkTrueType || Kind == fkTrueTypeCollection) {
        const std::string Face = GetFaceOfFontFile(ExtractFileName(N));
        if (Face.empty()) {
          N = Style != nullptr ? Style->GetFaceName() : std::string();
          // Neither the installed fonts nor the style know the file: the
          // substitute is the only face that can be drawn.
          if (N.empty()) Substitute = true;
        } else {
          // The installed face name may carry its style, which goes to the font; the name is used
          // without it.
          Font->SetStyle(FaceStyleFromName(Face));
          N = StripFaceStyle(Face);
        }
      } else if (Kind == fkRaster) {
        Substitute = true;
      } else if (IsMTextPart()) {
        // A multiline text part keeps its face only when GetFaceTrueTypeState reports 1 for it.
        Substitute = GetFaceTrueTypeState(N) != 1;
      } else {
        // Strips the four characters of ".shx".
        if (Kind == fkSHX) N.resize(N.size() - 4);
        // A system face that is not installed but has an installed
        // TrueType stand-in is drawn as that face (the device picks the
        // stand-in), not replaced by the document's substitute font.
        Substitute = IsNonTrueTypeFace(N) && !HasTrueTypeStandIn(N);
      }
    }
    SetFontSubstituted(Substitute);
    if (Substitute) {
      std::string Sub;
      // Without a document the substitute is Arial.
      if (Doc != nullptr) Doc->SubstituteFont(Text, false, Sub, nullptr);
      else Sub = "Arial";
      Font->SetName(Sub);
    } else {
      Font->SetName(N);
    }
  }
  if (Style != nullptr && !Style->GetBigFontFile().empty() && !UnicodeText.empty()) {
    // Big-font text with wide characters needs a Unicode face; "Arial Unicode MS" is the default,
    // which the document may replace.
    std::string Sub = "Arial Unicode MS";
    if (Doc != nullptr) Doc->SubstituteFont(Text, true, Sub, nullptr);
    Font->SetName(Sub);
  }
  if (UnicodeText.find(u'\u2205') != std::u16string::npos) {
    TrkFont Probe;
    Probe.SetName(Font->GetName());
    Probe.SetStyle(Font->GetStyle());
    // U+2205 falls back to Ø when the chosen face has no glyph for it.
    if (!GlyphInFont(Probe, 0x2205)) std::replace(UnicodeText.begin(), UnicodeText.end(), u'\u2205', u'\u00D8');
  }
  ReplaceAllCI(Shown, "^ ", "^");
  WideText = UnicodeText;

  TqdTextGlyph* Set = GlyphCache.FindOrAddGlyphSet(GetFontNameTrimmed(*Font), Font->GetStyle(), Font->GetCharset());
  if (Set == nullptr) return;
  Set->LoadGlyphs(Shown, WideText, *Font);
  // Glyphs are stored at GlyphReferenceHeight, so S scales them to Height, adjusted by the set's
  // own scale.
  const double S = Height * Set->GetScale() / GlyphReferenceHeight;
  TSigns Signs;
  double B = 0;
  BuildMatrix(Doc, Signs, B);
  TFMatrix T;
  MakeScaleMatrix(T, S * WidthFactor, S, 1);
  Matrix = MultiplyMatrix(Matrix, T);
  TFRect Measured = EmptyBox;
  Set->MeasureText(Shown, WideText, Measured, nullptr, Matrix);
  double W = Measured.Right() - Measured.Left();
  // The measured width is brought back to width factor 1, because CalcAlignOffset multiplies by
  // WidthFactor itself.
  if (std::fabs(WidthFactor) > 1e-6) W /= WidthFactor;
  // CalcAlignOffset may refit Height and WidthFactor for aligned or fit text; the saved values let
  // the matrix follow by their ratio: Height 2 refitted to 4 adds a uniform scale of 2.
  const double H0 = Height, WF0 = WidthFactor;
  CalcAlignOffset(Signs, Signs.X * W, Signs.Y * Height, Height);
  if (Height != H0 && H0 != 0 && Height != 0) {
    MakeUniformScaleMatrix(T, Height / H0);
    Matrix = MultiplyMatrix(Matrix, T);
  }
  if (WidthFactor != WF0 && WF0 != 0) {
    MakeScaleMatrix(T, WidthFactor / WF0, 1, 1);
    Matrix = MultiplyMatrix(Matrix, T);
  }
  BuildRotExtrusionMatrix(Extrusion, T, Signs.X * Signs.Y * Rotation);
  Matrix = MultiplyMatrix(Matrix, T);
  MakeScaleOffsetMatrix(TFPoint{Signs.X, Signs.Y, 1}, AlignOffset, T);
  Matrix = MultiplyMatrix(Matrix, T);
  // A second measurement with the full matrix gives the final box and fills the metrics.
  Set->MeasureText(Shown, WideText, Box, GetMetrics(), Matrix);
}

void TqdDXFText::BuildDecorationMText(TqdDXFConverter* Doc) {
  // Applies the mirror turn first, so the multiline text receives the final rotation.
  AdjustMirroredRotation();
  auto D = std::make_unique<TqdDXFMText>();
  if (Doc != nullptr) Doc->DoNotify(D.get());
  D->SetVisible(GetVisible());
  D->SetStyle(Style);
  // The multiline text gets its own width scale only when the text's width factor differs from the
  // style's.
  if (Style != nullptr && GetWidthFactor() != Style->GetWidthFactor()) D->SetScale(TFPoint{WidthFactor, 1, 1});
  // A copy of the point is mapped: the text's own point stays in its
  // object coordinates, so loading again gives the same place.
  TFPoint P = Point;
  if (IsExtruded(Extrusion)) TransformByExtrusion(P, Extrusion);
  D->SetPoint(P);
  D->SetExtrusion(Extrusion);
  D->SetAngle(Rotation);
  D->SetColorCAD(GetColorCAD());
  D->SetHeight(Height);
  // Baseline attachment keeps the multiline text on the same baseline point as the single-line
  // text.
  D->SetAttachmentPoint(TqdDXFMText::AttachBaseline);
  std::string S = Text;
  // Under- and overline codes become the multiline text's \L/\l and \O/\o codes.
  ReplaceTextAlternate(S, "%%u", "\\L", "\\l");
  ReplaceTextAlternate(S, "%%o", "\\O", "\\o");
  D->SetText(S);
  D->SetLayer(GetLayer());
  D->SetLineWeight(LineWeight);
  // The raw pointer is taken before the move, since D is empty afterwards; the multiline text is
  // laid out after it is stored, and its box becomes this text's box.
  TqdDXFMText* Raw = D.get();
  DecorationMText = std::move(D);
  LoadEntity(Raw, Doc);
  Box = Raw->GetBox();
}

void TqdDXFText::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  TqdDXFConverter* Doc = Document(AConverter);
  // A new load drops any old decoration text; it is rebuilt below when still needed.
  DecorationMText.reset();
  // A non-breaking space of a multiline text is measured as full stops and
  // shown as blanks.
  const int32_t Nbsp = RunInfo ? std::min(RunInfo->NbspCount, 4096) : 0;
  if (Nbsp > 0) {
    Text.assign(static_cast<std::size_t>(Nbsp), '.');
    UnicodeText.clear();
  }
  // Each load fits the height anew from the one given.
  Height = GivenHeight;
  // Texts without a style fall back to the document's STANDARD style.
  if (Style == nullptr && Doc != nullptr) SetStyleRef(Doc->StyleByName("STANDARD"));
  if (!IsMTextPart()) {
    UnicodeText.clear();
    // Reapplying the style refreshes the font when the style changed since the last load.
    if (IsFontFromStyle() && Style != nullptr) SetStyle(Style);
  }
  if (!HasPoint2()) {
    // Without a second point there is nothing to align to, so the text falls back to
    // left/baseline.
    HAlign = 0;
    VAlign = 0;
  }
  // Texts without a layer go to layer "0".
  if (Layer == nullptr && Doc != nullptr) SetLayer(Doc->LayerByName("0"));
  Box = EmptyBox;
  Matrix = IdentityMatrix;
  // The default anchor is the insertion point; layout replaces it with the aligned one.
  AlignOffset = Point;
  SHXText.clear();
  WideText.clear();
  if (!IsMTextPart() && (FindCI(Text, "%%u") != std::string::npos || FindCI(Text, "%%o") != std::string::npos)) {
    // Under- and overlines: a private multiline text shows the text.
    BuildDecorationMText(Doc);
    return;
  }
  if (!IsMTextPart()) {
    const bool Raw = !IsTrueTypeFont() && Doc != nullptr && Doc->GetRawDoubleByteText();
    UnicodeText = DecodeTextEscapes(Text, Raw);
  }
  if (Text.empty() && UnicodeText.empty()) return;
  // A standalone text of blanks only keeps an empty box.
  if (!IsMTextPart() && IsEmpty()) return;
  // A width factor of 0 or below collapses or mirrors every glyph; mirroring
  // is the generation flags' business.
  if (!(WidthFactor > 0) || !std::isfinite(WidthFactor)) WidthFactor = 1.0;
  if (!std::isfinite(Height)) Height = 0.0;
  bool Done = false;
  if (Doc != nullptr && Style != nullptr && !IsTrueTypeFont() && Doc->GetRawDoubleByteText())
    Done = LayoutSHX(Doc) && !IsBadBox(Box);
  if (!Done) {
    // Clears whatever the failed SHX attempt left in Box.
    Box = EmptyBox;
    LayoutTrueType(Doc);
  }
  if (Nbsp > 0) {
    Text.assign(static_cast<std::size_t>(Nbsp), ' ');
    UnicodeText.clear();
    if (!WideText.empty()) WideText.assign(static_cast<std::size_t>(Nbsp), u' ');
    // Only the outputs that layout filled are turned into blanks, so the SHX-or-wide choice is
    // kept.
    if (!SHXText.empty()) SHXText.assign(static_cast<std::size_t>(Nbsp), ' ');
  }
}

// ---------------------------------------------------------------- TqdDXFShape

TqdDXFShape::TqdDXFShape() {
  // A shape starts as SHX with no font name; Loaded finds its file.
  FontName.clear();
  SetTrueTypeFont(false);
}

void TqdDXFShape::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFText::AssignEntity(Source);
  // Shape fields are copied only from another shape; other texts pass on only the text fields
  // above.
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFShape>()) return;
  const auto* S = static_cast<const TqdDXFShape*>(Source);
  ShapeName = S->ShapeName;
  ShapeNumber = S->ShapeNumber;
}

// No scale is applied here because Loaded already put Height into Matrix.
bool TqdDXFShape::GetOutlinePoints(TqdSHXFontList* FontList, int32_t, TqdSHXPoints& Points, double& Scale) {
  Scale = 1.0;
  if (FontList == nullptr || Text.empty()) return false;
  // The file Loaded found the shape in (its name is the shape's FontName).
  const std::string File = TqdDXFText::GetSHXFontFile();
  if (File.empty()) return false;
  TqdSHXStringMetrics M;
  return FontList->GetPolylinesByFontFile(File, std::string_view(SHXText), {}, 0, Points, false, M);
}

std::string TqdDXFShape::GetSHXFontFile() const {
  // A styled shape reports the style's file in upper case.
  if (Style != nullptr) return UpperASCIICopy(Style->GetFontFileName());
  return TqdDXFText::GetSHXFontFile();
}

void TqdDXFShape::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  TqdDXFConverter* Doc = Document(AConverter);
  if (Layer == nullptr && Doc != nullptr) SetLayer(Doc->LayerByName("0"));
  Box = EmptyBox;
  AlignOffset = Point;
  Matrix = IdentityMatrix;
  // Only the width factor is sanitized; there is no alignment step for shapes.
  if (!(WidthFactor > 0) || !std::isfinite(WidthFactor)) WidthFactor = 1.0;
  if (ObliqueAngle != 0.0f) {
    const double Shear = std::tan(ObliqueAngle * std::numbers::pi / 180.0) / WidthFactor;
    if (std::isfinite(Shear)) Matrix.M[1].X = Shear;
  }
  std::string F = Style != nullptr ? UpperASCIICopy(Style->GetFontFileName()) : std::string();
  // The file that holds the shape, when the registry's shape files know it.
  std::string ShapeFile;
  TqdSHXFontList* FontList = Doc != nullptr ? Doc->GetSHXFonts() : nullptr;
  if (FontList != nullptr) {
    uint16_t Number = static_cast<uint16_t>(ShapeNumber);
    std::string Name = ShapeName;
    std::string File;
    // A shape name takes precedence: the number is cleared, so the lookup goes by name and fills
    // in the number.
    if (!ShapeName.empty()) Number = 0;
    if ((!Name.empty() || Number != 0) && FontList->FindShape(Number, Name, File)) {
      ShapeNumber = static_cast<int16_t>(Number);
      ShapeName = Name;
      F = File;
      ShapeFile = File;
    }
  }
  // A file name with a non-SHX extension is ignored here and leaves FontName as it was.
  SetSHXFontName(ExtractFileName(F));
  if (ShapeNumber != 0) {
    // The low byte of the shape number is the one-character code to draw: number 135 gives the
    // single byte 135.
    Text = std::string(1, static_cast<char>(ShapeNumber & 0xFF));
    UnicodeText.clear();
  }
  SHXText = Text;
  WideText.clear();
  if (FontName.empty() || FontList == nullptr || Text.empty()) return;
  TqdSHXStringMetrics M;
  TqdSHXPoints Points;
  // Shapes are looked up by code in their file, not through the style's
  // text font.
  if (ShapeFile.empty()) ShapeFile = GetSHXFontFile();
  if (!FontList->GetPolylinesByFontFile(ShapeFile, std::string_view(SHXText), {}, 0, Points, false, M) ||
      Points.empty())
    return;
  if (!FontList->GetMetricsByFontFile(ShapeFile, std::string_view(SHXText), {}, false, 0, M)) return;
  Box = TFRect{{M.Left, M.Top, 0}, {M.Right, M.Bottom, 0}};
  TFMatrix T;
  // Shape metrics are not normalised by Above, so the box is scaled straight by Height and the
  // width factor.
  MakeScaleMatrix(T, Height * WidthFactor, Height, 1);
  Matrix = MultiplyMatrix(Matrix, T);
  BuildRotExtrusionMatrix(Extrusion, T, Rotation);
  Matrix = MultiplyMatrix(Matrix, T);
  // Shapes are anchored at their insertion point, without any alignment offset.
  MakeTranslateMatrix(Point, T);
  Matrix = MultiplyMatrix(Matrix, T);
  TransformRect(Box, Matrix);
}

}  // namespace qd
