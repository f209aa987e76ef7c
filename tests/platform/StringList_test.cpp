/*
 * Tests a string list that can keep itself sorted, holds an optional object beside each string and
 * can own and free those objects. Each test builds lists, reads them back through the small
 * Strings helper and checks the order, the returned indexes and the exceptions. The TCounted
 * objects share a counter, so a test can tell when an owning list has freed them. Changes of
 * sorting, case sensitivity, separator and duplicate policy are checked both before and after
 * entries exist.
 */
#include "platform/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qd {
namespace {

// Copies the entries in index order through Get, so that a whole list can be compared with one
// vector.
std::vector<std::string> Strings(const TStringList& L) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < L.GetCount(); ++i) r.push_back(L.Get(i));
  return r;
}

// An object that counts how many of its kind are alive.
class TCounted : public TObject {
public:
  // Holds a reference to the caller's counter, so the counter must outlive every TCounted made
  // with it.
  explicit TCounted(int& Alive) : Alive(Alive) { ++Alive; }
  ~TCounted() override { --Alive; }

private:
  int& Alive;
};

TEST(StringListTest, SortedAddAppliesDuplicates) {
  struct Case {
    TDuplicates Dup;
    std::vector<std::string> Expected;
    // The first "b" sits at index 1 of a, b, c, so the second one either finds it there or is
    // inserted in front of it.
    int32_t SecondIndex;  // index Add returns for the second "b"
  };
  const Case cases[] = {
      {TDuplicates::dupIgnore, {"a", "b", "c"}, 1},
      {TDuplicates::dupAccept, {"a", "b", "b", "c"}, 1},
  };
  for (const Case& c : cases) {
    TStringList L;
    L.SetDuplicates(c.Dup);
    L.SetSorted(true);
    // "a" sorts before "c", so it takes index 0 and pushes "c" to 1.
    EXPECT_EQ(L.Add("c"), 0);
    EXPECT_EQ(L.Add("a"), 0);
    EXPECT_EQ(L.Add("b"), 1);
    EXPECT_EQ(L.Add("b"), c.SecondIndex);
    EXPECT_EQ(Strings(L), c.Expected) << int(c.Dup);
  }
  TStringList L;
  L.SetDuplicates(TDuplicates::dupError);
  L.SetSorted(true);
  L.Add("x");
  // A rejected duplicate must leave the list with its single entry.
  EXPECT_THROW(L.Add("x"), EStringListError);
  EXPECT_EQ(L.GetCount(), 1);
}

TEST(StringListTest, FindGivesFirstMatchOrInsertionPlace) {
  TStringList L;
  L.SetDuplicates(TDuplicates::dupAccept);
  L.SetSorted(true);
  for (const char* s : {"m", "m", "m", "m", "a", "z", "m"}) L.Add(s);
  int32_t index = -1;
  EXPECT_TRUE(L.Find("m", index));
  // Sorted, the list reads a, m, m, m, m, m, z.
  EXPECT_EQ(index, 1);  // the first of five "m", whatever the probe hits
  EXPECT_EQ(L.IndexOf("m"), 1);
  EXPECT_FALSE(L.Find("n", index));
  // An absent string reports where it would be inserted: "n" goes before "z" at 6, and "0" sorts
  // before "a" at 0.
  EXPECT_EQ(index, 6);
  EXPECT_FALSE(L.Find("0", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(L.IndexOf("n"), -1);

  // Unsorted: a linear search, Count when absent.
  TStringList U;
  U.Add("q");
  U.Add("p");
  EXPECT_TRUE(U.Find("p", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(U.Find("r", index));
  // When the string is absent, an unsorted Find reports Count, here 2.
  EXPECT_EQ(index, 2);
}

TEST(StringListTest, CaseSensitivity) {
  TStringList L;
  L.Add("Alpha");
  L.Add("alpha");
  // Without case, "ALPHA" matches both entries, and the first one, at index 0, is returned.
  EXPECT_EQ(L.IndexOf("ALPHA"), 0);  // not case-sensitive by default
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf("ALPHA"), -1);
  EXPECT_EQ(L.IndexOf("alpha"), 1);

  // A sorted list is re-sorted when the comparison changes: "B" < "a" by
  // code point, but "a" < "B" without case.
  TStringList S;
  S.SetCaseSensitive(true);
  S.Add("a");
  S.Add("B");
  S.SetSorted(true);
  EXPECT_EQ(Strings(S), (std::vector<std::string>{"B", "a"}));
  S.SetCaseSensitive(false);
  EXPECT_EQ(Strings(S), (std::vector<std::string>{"a", "B"}));
  int32_t index;
  EXPECT_TRUE(S.Find("b", index));
  // Without case, "b" matches "B", which now sits at index 1.
  EXPECT_EQ(index, 1);
}

TEST(StringListTest, TextSplitsAtAnyLineEndAndJoinsWithCrLf) {
  struct Case {
    std::string Text;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
      {"x\r\r\ny", {"x", "", "y"}},
  };
  for (const Case& c : cases) {
    TStringList L;
    L.Add("old");
    // SetTextStr replaces the entries, so the "old" entry never appears in the result.
    L.SetTextStr(c.Text);
    EXPECT_EQ(Strings(L), c.Lines) << c.Text;
  }
  TStringList L;
  L.Add("a");
  L.Add("");
  L.Add("b");
  // Each line, the last included, is followed by CR LF.
  EXPECT_EQ(L.GetTextStr(), "a\r\n\r\nb\r\n");
  TStringList Empty;
  EXPECT_EQ(Empty.GetTextStr(), "");
}

TEST(StringListTest, NamesAndValues) {
  TStringList L;
  L.Add("plain");
  L.Add("k1=v1");
  L.Add("k2=v=2");
  L.Add("=nameless");
  EXPECT_EQ(L.GetName(0), "");
  EXPECT_EQ(L.GetName(1), "k1");
  EXPECT_EQ(L.GetValueFromIndex(2), "v=2");  // cut at the first separator
  EXPECT_EQ(L.GetValueFromIndex(0), "");
  EXPECT_EQ(L.IndexOfName("plain"), -1);     // no separator, no name
  EXPECT_EQ(L.IndexOfName("K2"), 2);         // not case-sensitive
  // "=nameless" has an empty name, so a search for the empty name finds it.
  EXPECT_EQ(L.IndexOfName(""), 3);
  EXPECT_EQ(L.GetValue("k1"), "v1");
  EXPECT_EQ(L.GetValue("missing"), "");

  L.SetValue("k1", "new");
  EXPECT_EQ(L.Get(1), "k1=new");
  L.SetValue("k3", "3");
  EXPECT_EQ(L.Get(4), "k3=3");
  // Setting an empty value deletes the entry, which brings the count from 5 back to 4.
  L.SetValue("k2", "");
  EXPECT_EQ(L.IndexOfName("k2"), -1);
  EXPECT_EQ(L.GetCount(), 4);

  L.SetNameValueSeparator(':');
  L.Add("a:b");
  EXPECT_EQ(L.GetValue("a"), "b");
  // Under the ':' separator, "k1=new" has no separator and so no name.
  EXPECT_EQ(L.IndexOfName("k1"), -1);

  // A sorted list keeps its order when a value changes.
  TStringList S;
  S.SetSorted(true);
  S.Add("b=1");
  S.Add("c=2");
  S.SetValue("b", "9");
  // SetValue inserts new entries at their sorted place rather than at the end.
  S.SetValue("a", "0");
  EXPECT_EQ(Strings(S), (std::vector<std::string>{"a=0", "b=9", "c=2"}));
}

TEST(StringListTest, OwnedObjectsAreFreedWithTheirEntries) {
  int alive = 0;
  {
    TStringList L(true);
    L.AddObject("a", new TCounted(alive));
    L.AddObject("b", new TCounted(alive));
    L.AddObject("c", new TCounted(alive));
    L.Add("no object");
    EXPECT_EQ(alive, 3);
    L.Delete(0);
    EXPECT_EQ(alive, 2);
    // Only entries with an object free one, so the plain entry frees nothing.
    L.SetTextStr("x\r\ny");  // clears, freeing
    EXPECT_EQ(alive, 0);
    L.AddObject("d", new TCounted(alive));
  }
  EXPECT_EQ(alive, 0);  // the destructor frees the rest

  TCounted kept(alive);
  {
    TStringList L;  // not owning
    L.AddObject("k", &kept);
    // A list that does not own its objects leaves them alive on Clear and on destruction.
    L.Clear();
    L.AddObject("k", &kept);
  }
  EXPECT_EQ(alive, 1);
}

TEST(StringListTest, SetValueOntoAnEqualEntryOfASortedOwningList) {
  // "a=1" renamed to "a=2" meets the entry "a=2" already there.
  int alive = 0;
  {
    TStringList L(true);
    L.SetSorted(true);
    L.SetDuplicates(TDuplicates::dupIgnore);
    L.AddObject("a=1", new TCounted(alive));
    L.AddObject("a=2", new TCounted(alive));
    // Under dupIgnore, the renamed "a=2" clashes with the existing entry and is dropped, and its
    // object is freed.
    L.SetValue("a", "2");  // the renamed entry is dropped, its object freed
    EXPECT_EQ(L.GetCount(), 1);
    EXPECT_EQ(L.Get(0), "a=2");
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  {
    TStringList L(true);
    L.SetSorted(true);
    L.SetDuplicates(TDuplicates::dupError);
    L.AddObject("a=1", new TCounted(alive));
    L.AddObject("a=2", new TCounted(alive));
    // Under dupError the rename throws, and the list keeps both entries and both objects.
    EXPECT_THROW(L.SetValue("a", "2"), EStringListError);
    // The list is as it was.
    ASSERT_EQ(L.GetCount(), 2);
    EXPECT_EQ(L.Get(0), "a=1");
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(StringListTest, ObjectsFollowTheirStringsWhenSorted) {
  int alive = 0;
  TStringList L(true);
  TCounted* b = new TCounted(alive);
  TCounted* a = new TCounted(alive);
  L.AddObject("b", b);
  L.AddObject("a", a);
  // Sorting moves each object together with its string.
  L.SetSorted(true);
  EXPECT_EQ(L.GetObject(0), a);
  EXPECT_EQ(L.GetObject(1), b);
  EXPECT_EQ(L.IndexOfObject(b), 1);
  // None of the objects is null, so searching for null finds nothing.
  EXPECT_EQ(L.IndexOfObject(nullptr), -1);
}

TEST(StringListTest, BadIndexesAndSortedEditsRaise) {
  TStringList L;
  L.Add("a");
  EXPECT_THROW(L.Get(-1), EStringListError);
  EXPECT_THROW(L.Get(1), EStringListError);
  EXPECT_THROW(L.Delete(1), EStringListError);
  EXPECT_THROW(L.GetObject(5), EStringListError);
  EXPECT_THROW(L.Insert(2, "x"), EStringListError);
  L.Insert(1, "end");  // Count is a valid place
  L.Insert(0, "start");
  EXPECT_EQ(Strings(L), (std::vector<std::string>{"start", "a", "end"}));
  L.Put(1, "b");
  EXPECT_EQ(L.Get(1), "b");

  L.SetSorted(true);
  // Once the list is sorted, Insert and Put throw, since either could break the order.
  EXPECT_THROW(L.Insert(0, "x"), EStringListError);
  EXPECT_THROW(L.Put(0, "x"), EStringListError);
  // Turning sorting on reorders the existing entries.
  EXPECT_EQ(Strings(L), (std::vector<std::string>{"b", "end", "start"}));
}

TEST(StringListTest, ClassInfo) {
  TStringList L;
  EXPECT_STREQ(L.ClassName(), "TStringList");
  // Create makes a new instance through the class information, and the caller must delete it.
  TObject* made = TStringList::StaticClassInfo().Create();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Is<TStringList>());
  delete made;
}

}  // namespace
}  // namespace qd
