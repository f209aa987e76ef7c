// Text styles.

#include "document/DXFConv_style.h"

#include "document/DXFConv_converter.h"
#include "foundation/ExtData.h"
#include "foundation/qdConsts.h"
#include "fonts/SHX.h"
#include "fonts/qdFontTable.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFStyle, TqdDXFPenTableItem)

namespace {

std::string UpperASCIICopy(std::string S) {
  // Only ASCII a-z change, so the ".TTF" test ignores ASCII case and leaves all other bytes as
  // they are.
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return S;
}

// This matches ".TTF" anywhere in the name, so "a.ttf.bak" counts as TrueType too.
bool HasTrueTypeExt(const std::string& S) { return UpperASCIICopy(S).find(".TTF") != std::string::npos; }

}  // namespace

TqdDXFStyle::TqdDXFStyle() { Name = "STANDARD"; }

bool TqdDXFStyle::BeginExtData(TqdCADExtendedData* Data) {
  if (Data != nullptr) Data->AddString(1001, "ACAD", 1000);
  return true;
}

void TqdDXFStyle::EndExtData(TqdCADExtendedData*) {}

std::string TqdDXFStyle::GetFontFileName() const {
  // Drawings made elsewhere carry either separator.
  const std::size_t Slash = FontFile.find_last_of("\\/:");
  return Slash == std::string::npos ? FontFile : FontFile.substr(Slash + 1);
}

void TqdDXFStyle::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFPenTableItem::Loaded(AConverter);
  // A width factor of 0 (or one not positive) would collapse every text.
  if (!(WidthFactor >= 1e-6f)) WidthFactor = 1.0f;
  // A shape-file entry is then registered below under the empty name.
  if ((ItemFlags & FlagShapeFile) != 0 && !Name.empty()) SetName("");
  if (FaceName.empty()) {
    const std::string F = GetFontFileName();
    if (HasTrueTypeExt(F)) {
      const std::string Face = GetFaceOfFontFile(F);
      if (!Face.empty()) {
        FontStyle = FaceStyleFromName(Face);
        FaceName = StripFaceStyle(Face);
        // When stripping leaves no face, the file name up to ".TTF" is used: "Arial.ttf" gives
        // "Arial". The upper-case copy has the same length, so its index fits F.
        if (FaceName.empty()) FaceName = F.substr(0, UpperASCIICopy(F).find(".TTF"));
      }
    } else if (F.empty()) {
      // F is also empty for a path that ends in a separator, and such a path is replaced too.
      FontFile = DefaultSHXFont;
    }
  }
  // The record is cleared first, so without a document or a registry no record from an earlier
  // load is kept.
  TextStyleRec = nullptr;
  if (Converter != nullptr && Converter->GetSHXFonts() != nullptr)
    TextStyleRec = Converter->GetSHXFonts()->RegisterStyle(Name, FontFile, BigFontFile, IsVertical(), IsUpsideDown(),
                                                           IsBackward(), ObliqueAngle, WidthFactor);
}

void TqdDXFStyle::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  if (Source == nullptr || !Source->Is<TqdDXFStyle>()) return;
  const auto* S = static_cast<const TqdDXFStyle*>(Source);
  ItemFlags = S->ItemFlags;
  BigFontFile = S->BigFontFile;
  FixedHeight = S->FixedHeight;
  FaceName = S->FaceName;
  FontStyle = S->FontStyle;
  LastHeight = S->LastHeight;
  ObliqueAngle = S->ObliqueAngle;
  FontFile = S->FontFile;
  GenerationFlags = S->GenerationFlags;
  WidthFactor = S->WidthFactor;
  // The source's record is not shared; the copy gets its own when it is loaded.
  TextStyleRec = nullptr;
}

bool TqdDXFStyle::GetExtData(TqdCADExtendedData* Data) {
  if (Data == nullptr || (FaceName.empty() && !HasTrueTypeExt(FontFile))) return false;
  std::string Face = FaceName;
  // A face taken from the font file is only written here; it is not stored in FaceName.
  if (Face.empty()) Face = StripFaceStyle(GetFaceOfFontFile(GetFontFileName()));
  BeginExtData(Data);
  Data->AddString(1000, Face, 1000);
  Data->AddInteger(1071, 0, 1071);
  int32_t Word = 0;
  if ((FontStyle & rkFontStyles(fmItalic)) != 0) Word |= 0x1000000;
  if ((FontStyle & rkFontStyles(fmBold)) != 0) Word |= 0x2000000;
  Data->AddInteger(1071, Word, 1071);
  EndExtData(Data);
  // GetCount counts every item of Data, including any it held before this call.
  return Data->GetCount() > 0;
}

}  // namespace qd
