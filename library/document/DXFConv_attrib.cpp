// Attribute definitions and attributes.

#include "document/DXFConv_attrib.h"

#include "document/DXFConv_converter.h"
#include "document/CADImage_drawstate.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFAttdef, TqdDXFText)
QD_CLASS_INFO_CREATABLE(TqdDXFAttrib, TqdDXFAttdef)

// ---------------------------------------------------------------- TqdDXFAttdef

bool TqdDXFAttdef::SetValueText(std::string_view S) {
  // A definition stores the text as its value only, so the displayed text (the tag) is left as it
  // was.
  Value = std::string(S);
  return true;
}

TqdListAutoDeleted* TqdDXFAttdef::GetProperties() {
  TqdListAutoDeleted* L = TqdDXFText::GetProperties();
  // The text's own value property is removed so that the list reports Value rather than the
  // displayed text.
  TqdObject::DeleteByClass(*L, TqdTextValue::StaticClassInfo());
  L->Add(TqdTag::CreateValue(Tag));
  L->Add(TqdValue::CreateValue(Value));
  L->Add(TqdFlags::CreateValue(int32_t(Flags)));
  return L;
}

bool TqdDXFAttdef::SetProperty(TqdObject* P) {
  // The base class is tried first, so a property the text already handles never reaches the tag or
  // value branches.
  if (TqdDXFText::SetProperty(P)) return true;
  if (P == nullptr) return false;
  if (P->IsClass(TqdTag::StaticClassInfo())) {
    // SetTag is virtual: for a definition it also replaces the displayed text, for an attribute it
    // sets the tag only.
    SetTag(static_cast<TqdTag*>(P)->GetValue());
    return true;
  }
  if (P->IsClass(TqdValue::StaticClassInfo())) {
    SetValue(static_cast<TqdValue*>(P)->GetValue());
    return true;
  }
  return false;
}

int32_t TqdDXFAttdef::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                              const TqdEntityProc& FinishProc) {
  if (IsClass(TqdDXFAttdef::StaticClassInfo())) {
    // A document passed in wins over the entity's own.
    TqdDXFConverter* Doc = AConverter != nullptr ? AConverter : Converter;
    const TqdDrawState* S = Doc != nullptr ? Doc->GetDrawState() : nullptr;
    const bool InInsert = S != nullptr && S->CurrentInsert != nullptr;
    // The mark is taken first, so that it never outlives the pass it was
    // set for (a definition hidden anyway would keep it and be skipped by a
    // later pass that should show it).
    if (SkipOnce) {
      SkipOnce = false;
      return 0;
    }
    // Example: Flags 4 (verify) or 1 (invisible) hides it, Flags 0 hides it, Flags 8 (preset) lets
    // it through.
    if (InInsert && (Flags == 0 || (Flags & (FlagInvisible | FlagVerify)) != 0)) return 0;
    // When the text already equals the value, the definition draws itself; otherwise the cached
    // copy is made once and reused until Loaded or AssignEntity drops it.
    if (InInsert && Text != Value) {
      if (!ShownValue) {
        auto Copy = std::make_unique<TqdDXFAttdef>();
        Copy->AssignEntity(this);
        Copy->SetText(Value);
        Copy->Loaded(Doc);
        ShownValue = std::move(Copy);
      }
      // The text's Iterate is called on the copy directly, so the copy's own SkipOnce and flag
      // checks are not applied a second time.
      return ShownValue->TqdDXFText::Iterate(AConverter, EntityProc, FinishProc);
    }
  } else if (IsInvisible()) {
    return 0;
  }
  return TqdDXFText::Iterate(AConverter, EntityProc, FinishProc);
}

void TqdDXFAttdef::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFText::Loaded(AConverter);
  ShownValue.reset();
}

void TqdDXFAttdef::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFText::AssignEntity(Source);
  ShownValue.reset();
  if (Source == nullptr || !Source->Is<TqdDXFAttdef>()) return;
  const auto* S = static_cast<const TqdDXFAttdef*>(Source);
  Flags = S->Flags;
  // The skip mark belongs to a drawing pass and is never copied.
  SkipOnce = false;
  // Copies first: Source may be this object.
  const std::string SourceTag = S->Tag, SourceValue = S->Value;
  // Tag before value: for an attribute receiving the copy, SetValue runs last, so its displayed
  // text ends as the value.
  SetTag(SourceTag);
  SetValue(SourceValue);
}

std::string TqdDXFAttdef::GetDescription() const {
  std::string D = TqdDXFText::GetDescription();
  const std::size_t Blank = D.find(' ');
  // Example: "ATTDEF X" with tag "T" becomes "ATTDEF T = X"; a description without a blank is left
  // unchanged.
  if (Blank != std::string::npos) D.insert(Blank + 1, Tag + " = ");
  return D;
}

void TqdDXFAttdef::SetTag(const std::string& S) {
  SetText(S);
  // The tag is read back from Text, so it holds the form SetText stored, not necessarily S as
  // passed.
  Tag = Text;
}

void TqdDXFAttdef::SetValue(const std::string& S) { Value = S; }

// ---------------------------------------------------------------- TqdDXFAttrib

bool TqdDXFAttrib::SetValueText(std::string_view S) {
  SetValue(std::string(S));
  return true;
}

void TqdDXFAttrib::SetTag(const std::string& S) { Tag = S; }

void TqdDXFAttrib::SetValue(const std::string& S) {
  SetText(S);
  // The value is read back from Text after SetText, in the same way as a definition's tag.
  Value = Text;
}

}  // namespace qd
