#pragma once
// A list of strings with an optional object per entry: our stand-in for the
// class library's string list, with only what the library uses.
//
// - Entries are UTF-8 strings, each with an object pointer (nullptr when
//   none).  With OwnsObjects the list frees an entry's object when the entry
//   is deleted, when the list is cleared and when the list is destroyed;
//   PutObject never frees the object it replaces.
// - Sorted lists keep their order by CompareOrder (by default the whole
//   strings through CompareStrings); Add finds the place by binary search and
//   applies Duplicates: dupIgnore returns the index of the equal entry and
//   adds nothing, dupAccept adds, dupError raises EStringListError.  Insert
//   and Put raise on a sorted list, as a place given by the caller would
//   break the order.
// - CompareStrings compares UTF-8 by code point; without CaseSensitive
//   (the default) ASCII letters compare without regard to case.  Derived
//   lists may widen the comparison.
// - The text form joins every string followed by CR LF and splits at CR, LF
//   or CR LF; a break at the very end gives no extra empty string.
// - Names and values: an entry "name=value" (NameValueSeparator "=" by
//   default) has the name before the first separator; an entry without the
//   separator has an empty name.
// Indexes are 0-based; an index outside 0..Count-1 raises EStringListError.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"

namespace qd {

QD_DECLARE_EXCEPTION(EStringListError, Exception);

// Scoped, as the typed lists of the foundation name their own duplicate
// modes dupIgnore, dupAccept and dupError (with the same values).
enum class TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TStringList : public TObject {
  QD_CLASS(TStringList)
public:
  TStringList() = default;
  explicit TStringList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }

  // Adds S (sorted lists: at its place, see Duplicates); returns its index.
  int32_t Add(const std::string& S) { return AddObject(S, nullptr); }
  int32_t AddObject(const std::string& S, TObject* Obj);
  // Index may be Count (append).  Raises on a sorted list.
  void Insert(int32_t Index, const std::string& S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int32_t Index, const std::string& S, TObject* Obj);
  void Delete(int32_t Index);
  void Clear();

  const std::string& Get(int32_t Index) const;
  // Replaces the string; raises on a sorted list.
  void Put(int32_t Index, const std::string& S);
  TObject* GetObject(int32_t Index) const;
  void PutObject(int32_t Index, TObject* Obj);

  // Index of the first entry equal to S (binary search when sorted), -1 when absent.
  virtual int32_t IndexOf(const std::string& S) const;
  int32_t IndexOfObject(const TObject* Obj) const noexcept;
  // Index of the first entry whose name equals Name by CompareStrings, -1 when absent.
  virtual int32_t IndexOfName(const std::string& Name) const;
  // Sorted: binary search; True when found, Index the match (the first one
  // when duplicates are accepted) or the insertion place.  Unsorted: linear
  // search; Index the match or Count.
  virtual bool Find(const std::string& S, int32_t& Index) const;

  std::string GetName(int32_t Index) const;
  std::string GetValueFromIndex(int32_t Index) const;
  // The value of the entry named Name, empty when absent.
  std::string GetValue(const std::string& Name) const;
  // Sets the value of the entry named Name, adds "Name=Value" when absent;
  // an empty Value deletes the entry.
  void SetValue(const std::string& Name, const std::string& Value);
  // The name part of S: the text before the first NameValueSeparator, empty
  // when S has none.
  std::string_view ExtractName(std::string_view S) const noexcept;

  virtual std::string GetTextStr() const;
  // Clears the list and adds the lines of Text.
  virtual void SetTextStr(const std::string& Text);

  // Sorts the entries by CompareOrder (equal entries keep their order).
  void Sort();
  bool GetSorted() const noexcept { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates GetDuplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { FDuplicates = Value; }
  bool GetCaseSensitive() const noexcept { return FCaseSensitive; }
  // Re-sorts a sorted list, as its order may change with the comparison.
  void SetCaseSensitive(bool Value);
  char GetNameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char Value) noexcept { FNameValueSeparator = Value; }
  bool GetOwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }
  // Kept for callers that bracket bulk changes; the list sends no change
  // notifications, so they do nothing.
  void BeginUpdate() noexcept {}
  void EndUpdate() noexcept {}

  // Negative, 0 or positive as A orders before, equal to or after B.
  virtual int32_t CompareStrings(std::string_view A, std::string_view B) const;

protected:
  // The order of a sorted list: CompareStrings of the whole strings here.
  virtual int32_t CompareOrder(std::string_view A, std::string_view B) const { return CompareStrings(A, B); }
  void CheckIndex(int32_t Index) const;
  // Splits Text at CR, LF or CR LF and adds the lines.
  void AddLines(std::string_view Text);

private:
  struct TItem {
    std::string Str;
    TObject* Obj;
  };
  std::vector<TItem> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  char FNameValueSeparator = '=';
};

}  // namespace qd
