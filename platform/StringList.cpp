/*
 * Implements TStringList as a vector of string and object pairs, plus flags for sorting, case,
 * ownership, duplicates and the name-value separator. Equality goes through CompareStrings and
 * order through CompareOrder; both are virtual, so derived lists can change matching. Find is the
 * shared search that AddObject and IndexOf use on sorted lists, and its result is both a match and
 * an insertion place. Operations that remove entries from an owning list free their objects.
 * SetValue on a sorted list re-adds the entry so that the order holds.
 */
#include "platform/StringList.h"

#include <algorithm>

namespace qd {

QD_CLASS_INFO_CREATABLE(TStringList, TObject)

namespace {
// Only a to z are changed; bytes of 128 and above pass through, so non-ASCII letters always
// compare by case.
inline unsigned char FoldAscii(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
}  // namespace

TStringList::~TStringList() {
  if (FOwnsObjects)
    for (TItem& it : FItems) delete it.Obj;
}

void TStringList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= GetCount())
    throw EStringListError("String list index out of bounds (" + std::to_string(Index) + ")");
}

int32_t TStringList::AddObject(const std::string& S, TObject* Obj) {
  // With dupAccept, Find's index is the first equal entry, so a new duplicate goes in before the
  // existing equal ones.
  int32_t index;
  if (!FSorted) {
    index = GetCount();
  } else if (Find(S, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError)
      throw EStringListError("String list does not allow duplicates: \"" + S + "\"");
  }
  FItems.insert(FItems.begin() + index, TItem{S, Obj});
  return index;
}

void TStringList::InsertObject(int32_t Index, const std::string& S, TObject* Obj) {
  if (FSorted) throw EStringListError("Operation not allowed on a sorted string list");
  if (Index < 0 || Index > GetCount())
    throw EStringListError("String list index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, TItem{S, Obj});
}

void TStringList::Delete(int32_t Index) {
  CheckIndex(Index);
  TObject* obj = FItems[static_cast<size_t>(Index)].Obj;
  // The entry leaves the list before its object is freed, as in Clear.
  FItems.erase(FItems.begin() + Index);
  if (FOwnsObjects) delete obj;
}

void TStringList::Clear() {
  // The entries leave the list before their objects are freed, so a
  // destructor that looks at the list sees it consistent.
  std::vector<TItem> old;
  old.swap(FItems);
  if (FOwnsObjects)
    for (TItem& it : old) delete it.Obj;
}

const std::string& TStringList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Str;
}

void TStringList::Put(int32_t Index, const std::string& S) {
  if (FSorted) throw EStringListError("Operation not allowed on a sorted string list");
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Str = S;
}

TObject* TStringList::GetObject(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<size_t>(Index)].Obj;
}

void TStringList::PutObject(int32_t Index, TObject* Obj) {
  CheckIndex(Index);
  FItems[static_cast<size_t>(Index)].Obj = Obj;
}

int32_t TStringList::IndexOf(const std::string& S) const {
  // A sorted list is searched through CompareOrder, an unsorted one through CompareStrings, so
  // derived lists where these differ may match differently.
  if (FSorted) {
    int32_t index;
    return Find(S, index) ? index : -1;
  }
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareStrings(FItems[i].Str, S) == 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t TStringList::IndexOfObject(const TObject* Obj) const noexcept {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Obj == Obj) return static_cast<int32_t>(i);
  return -1;
}

int32_t TStringList::IndexOfName(const std::string& Name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string& s = FItems[i].Str;
    // Entries without the separator are skipped, so Name "" matches "=x" but never a plain "x".
    // The search is linear even when sorted, as the order is by whole string.
    if (s.find(FNameValueSeparator) != std::string::npos && CompareStrings(ExtractName(s), Name) == 0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

bool TStringList::Find(const std::string& S, int32_t& Index) const {
  if (!FSorted) {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (CompareStrings(FItems[i].Str, S) == 0) {
        Index = static_cast<int32_t>(i);
        return true;
      }
    Index = GetCount();
    return false;
  }
  bool found = false;
  // Example with [B,B,B] and S = B: under dupIgnore the search stops at Index 1; under dupAccept
  // it goes on down to Index 0.
  int32_t l = 0, h = GetCount() - 1;
  while (l <= h) {
    int32_t i = l + (h - l) / 2;
    int32_t c = CompareOrder(FItems[static_cast<size_t>(i)].Str, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        if (FDuplicates != TDuplicates::dupAccept) l = i;  // stop here; else go on to the first match
      }
    }
  }
  // When nothing is found, l is the first entry ordered after S, which is where S belongs.
  Index = l;
  return found;
}

std::string_view TStringList::ExtractName(std::string_view S) const noexcept {
  size_t p = S.find(FNameValueSeparator);
  // The view points into S, so S must outlive it; GetName copies.
  return p == std::string_view::npos ? std::string_view() : S.substr(0, p);
}

std::string TStringList::GetName(int32_t Index) const { return std::string(ExtractName(Get(Index))); }

std::string TStringList::GetValueFromIndex(int32_t Index) const {
  const std::string& s = Get(Index);
  size_t p = s.find(FNameValueSeparator);
  // Only the first separator splits, so "a=b=c" has the value "b=c".
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

std::string TStringList::GetValue(const std::string& Name) const {
  int32_t i = IndexOfName(Name);
  return i < 0 ? std::string() : GetValueFromIndex(i);
}

void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  int32_t i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = Name + FNameValueSeparator + Value;
  if (i < 0) {
    Add(line);
  } else if (FSorted) {
    // A sorted list keeps its order: the entry is taken out and added anew.
    // When the new text equals another entry, duplicates rules decide: the
    // entry is dropped (its owned object freed) or, on error, put back.
    TItem old = FItems[static_cast<size_t>(i)];
    FItems.erase(FItems.begin() + i);
    // The count is taken after the erase, so an unchanged count after AddObject means dupIgnore
    // dropped the entry and its object left the list.
    const int32_t before = GetCount();
    try {
      AddObject(line, old.Obj);
    } catch (...) {
      FItems.insert(FItems.begin() + i, old);
      throw;
    }
    if (GetCount() == before && FOwnsObjects) delete old.Obj;
  } else {
    // In an unsorted list the entry keeps its place and its object.
    FItems[static_cast<size_t>(i)].Str = line;
  }
}

std::string TStringList::GetTextStr() const {
  std::string r;
  for (const TItem& it : FItems) {
    r += it.Str;
    // Every line, the last included, ends with CR LF; an empty list gives "".
    r += "\r\n";
  }
  return r;
}

// E.g. "a\r\nb\n" adds "a" and "b", "a\n\nb" adds "a", "" and "b", and "\r\r" adds two empty
// strings.
void TStringList::AddLines(std::string_view Text) {
  size_t p = 0, n = Text.size();
  while (p < n) {
    size_t start = p;
    while (p < n && Text[p] != '\r' && Text[p] != '\n') ++p;
    Add(std::string(Text.substr(start, p - start)));
    if (p < n && Text[p] == '\r') ++p;
    if (p < n && Text[p] == '\n') ++p;
  }
}

void TStringList::SetTextStr(const std::string& Text) {
  BeginUpdate();
  // Clear frees owned objects first; lines then go through Add, so a sorted list applies its
  // duplicates rule to them.
  Clear();
  AddLines(Text);
  EndUpdate();
}

void TStringList::Sort() {
  // stable_sort keeps equal entries in their earlier order; it runs whether or not the list is
  // sorted.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const TItem& a, const TItem& b) { return CompareOrder(a.Str, b.Str) < 0; });
}

void TStringList::SetSorted(bool Value) {
  if (Value && !FSorted) Sort();
  // Turning sorting off leaves the entries in their current order.
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  // Folding changes which entries are equal and their order, e.g. "b" and "B".
  if (FSorted) Sort();
}

int32_t TStringList::CompareStrings(std::string_view A, std::string_view B) const {
  // UTF-8 byte order is code-point order.
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (!FCaseSensitive) {
      a = FoldAscii(a);
      b = FoldAscii(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  // A shorter string that is a prefix orders first, e.g. "ab" before "abc". Without CaseSensitive,
  // letters fold to upper case, so "_x" (0x5F) orders after both "Ax" and "ax" (0x41).
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace qd
