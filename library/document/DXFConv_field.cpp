// Ownered items, dictionaries, the field list and fields.

#include "document/DXFConv_field.h"

#include <algorithm>

#include "foundation/qdFunction_strings.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFOwneredItem, TqdDXFPenTableItem)
QD_CLASS_INFO_CREATABLE(TqdDXFDictionary, TqdDXFGroup)
QD_CLASS_INFO_CREATABLE(TqdDXFFieldList, TqdDXFDictionary)
QD_CLASS_INFO_CREATABLE(TqdDXFField, TqdDXFOwneredItem)

// ---------------------------------------------------------------- ownered items

TqdDXFOwneredItem::~TqdDXFOwneredItem() {
  // Both fields are reset without freeing anything, since the owner is only borrowed.
  OwnerIndex = 0;
  Owner = nullptr;
}

// The copy ends up pointing at the same borrowed owner, with the same owner index, as Source.
void TqdDXFOwneredItem::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFPenTableItem::AssignEntity(Source);
  if (const auto* S = dynamic_cast<const TqdDXFOwneredItem*>(Source)) {
    Owner = S->GetOwner();
    OwnerIndex = S->OwnerIndex;
  }
}

// ---------------------------------------------------------------- dictionaries

void TqdDXFDictionary::SetName(const std::string& S) {
  // RemoveEntity answers true only when the dictionary really was among the owner's children. So
  // only a dictionary that was listed is added back, and the owner can then place it by its new
  // name.
  const bool Listed = Owner != nullptr && Owner->RemoveEntity(this);
  Name = S;
  if (Listed) Owner->AddEntity(static_cast<TqdDXFEntity*>(this));
}

std::string TqdDXFDictionary::GetDescription() const {
  // An empty name falls back to the group's description, so the class name shows instead of a
  // blank.
  return Name.empty() ? TqdDXFGroup::GetDescription() : Name;
}

void TqdDXFDictionary::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFGroup::AssignEntity(Source);
  // The D != this test keeps a self-assignment from removing the dictionary from its owner and
  // adding it back for nothing.
  if (const auto* D = dynamic_cast<const TqdDXFDictionary*>(Source); D != nullptr && D != this) SetName(D->Name);
}

TqdDXFEntity* TqdDXFFieldList::DeleteEntity(int32_t Index) {
  // The field is taken before the inherited removal, because afterwards Index no longer names it.
  auto* Field = dynamic_cast<TqdDXFField*>(GetEntity(Index));
  TqdDXFEntity* Removed = TqdDXFDictionary::DeleteEntity(Index);
  if (Field == nullptr) return Removed;
  // Out of the list first, so a field that lists itself among its own
  // descendants ends the walk.
  for (TqdDXFEntity* E : GetItems())
    if (auto* Other = dynamic_cast<TqdDXFField*>(E)) {
      auto& C = Other->GetChildFields();
      C.erase(std::remove(C.begin(), C.end(), Field), C.end());
    }
  // The child list is copied because each recursive DeleteEntity below edits the child lists of
  // the remaining fields. The children are deleted from the last one back, and each index is
  // looked up again because every deletion shifts the ones after it. A child that is not in the
  // list (K < 0) is left alone. Each nested call also frees that child's own children.
  const std::vector<TqdDXFField*> Kids = Field->GetChildFields();
  for (auto It = Kids.rbegin(); It != Kids.rend(); ++It) {
    const int32_t K = IndexOfEntity(*It);
    if (K >= 0) delete DeleteEntity(K);
  }
  return Removed;
}

// ---------------------------------------------------------------- fields

TqdDXFField::TqdDXFField()
    : Values(std::make_unique<TqdCADExtendedData>()), Data(std::make_unique<TqdCADExtendedData>()) {}

TqdDXFField::~TqdDXFField() {
  // Every cell that shows this field has its Field pointer cleared, so no cell keeps a pointer to
  // the freed field.
  Users.Release([](TqdAcadTableCell* C) { C->Field = nullptr; });
}

std::string TqdDXFField::GetDescription() const { return FieldCode + " " + TqdDXFOwneredItem::GetDescription(); }

void TqdDXFField::BuildFieldCode() {
  FieldCode.clear();
  // Evaluator "AcVar", Expression "Date", HasFormat 1 and Format "%tc1" give \AcVar Date \f
  // "%tc1". "AcExpr" with "1+2" gives \AcExpr (1+2). An evaluator that does not start with "Ac"
  // gives the bare expression with no leading blank.
  if (Evaluator.compare(0, 2, "Ac") == 0) FieldCode = "\\" + Evaluator;
  if (!FieldCode.empty()) FieldCode += ' ';
  if (Evaluator == "AcExpr")
    FieldCode += "(" + Expression + ")";
  else
    FieldCode += Expression;
  if (HasFormat != 0) FieldCode += " \\f";
  if (!Format.empty()) FieldCode += " \"" + Format + "\"";
}

namespace {

std::string TrimRightSpaces(std::string S) {
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.pop_back();
  return S;
}

std::string TrimLeftSpaces(const std::string& S) {
  size_t I = 0;
  while (I < S.size() && static_cast<unsigned char>(S[I]) <= ' ') ++I;
  return S.substr(I);
}

}  // namespace

void TqdDXFField::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFOwneredItem::Loaded(AConverter);
  // A field loaded without a code gets one built from its parts. Otherwise the parts are read back
  // out of the code, so an existing code is never rebuilt.
  if (FieldCode.empty()) {
    BuildFieldCode();
    return;
  }
  // This parses backwards from the end. With Format "%tc1", the code \AcVar Date \f "%tc1" loses
  // the quoted format and then the trailing \f, which sets HasFormat to 1. It then loses
  // everything up to the end of "AcVar", which leaves "Date". HasFormat is only ever set here,
  // never cleared.
  std::string E = TrimLeftSpaces(TrimRightSpaces(FieldCode));
  if (!Format.empty()) {
    const size_t At = E.find("\"" + Format + "\"");
    if (At != std::string::npos) E = TrimRightSpaces(E.substr(0, At));
  }
  if (E.size() >= 2 && E.compare(E.size() - 2, 2, "\\f") == 0) {
    E = TrimRightSpaces(E.substr(0, E.size() - 2));
    HasFormat = 1;
  }
  if (!Evaluator.empty()) {
    const size_t At = E.find(Evaluator);
    if (At != std::string::npos) E = TrimLeftSpaces(E.substr(At + Evaluator.size()));
  }
  Expression = StripParentheses(E);
}

void TqdDXFField::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFOwneredItem::AssignEntity(Source);
  const auto* F = dynamic_cast<const TqdDXFField*>(Source);
  if (F == nullptr || F == this) return;
  // Child fields are copied with their own children; a chain of children
  // that leads back to a field would never end, so copies stop at a depth
  // no real drawing reaches.
  static int32_t Depth = 0;
  struct TDepth {
    TDepth() { ++Depth; }
    ~TDepth() { --Depth; }
  } Guard;
  const bool CopyChildren = Depth <= 32;
  Values->Assign(F->Values.get());
  Data->Assign(F->Data.get());
  // Children that were copied earlier and handed to an owner stay with that owner. Only copies
  // kept by this field are freed here.
  Children.clear();
  OwnedChildren.clear();
  auto* Owner = dynamic_cast<TqdDXFEntity*>(F->GetOwner());
  for (const TqdDXFField* Child : F->Children) {
    // A field that names itself as a child is skipped, as is a null child.
    if (!CopyChildren || Child == nullptr || Child == F) continue;
    auto Copy = std::make_unique<TqdDXFField>();
    Copy->AssignEntity(Child);
    TqdDXFField* Raw = Copy.get();
    if (Owner != nullptr) {
      // A refused copy is freed by the owner: it is not listed then.
      if (Owner->AddEntity(std::unique_ptr<TqdDXFEntity>(Copy.release())) < 0) continue;
    } else {
      OwnedChildren.push_back(std::move(Copy));
    }
    Children.push_back(Raw);
  }
  Evaluator = F->Evaluator;
  Expression = F->Expression;
  FieldCode = F->FieldCode;
  HasFormat = F->HasFormat;
  References = F->References;
  Format = F->Format;
}

}  // namespace qd
