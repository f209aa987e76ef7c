/*
 * Tests the path helpers in two parts. Pure string cases cover splitting at either separator,
 * changing extensions, joining and trimming separators, and spotting absolute names. A PathsTree
 * fixture builds a real folder tree in the temporary folder for case-insensitive lookup, the
 * escape rules and existence checks. SetUp builds a fresh tree for each fixture test and TearDown
 * deletes it, so a test may remove files without affecting the others.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace qd;
namespace fs = std::filesystem;

namespace {

TEST(Paths, SplitsNamesAtEitherSeparator) {
  struct Case {
    std::string Name, FilePath, FileDir, FileName, FileExt;
  };
  // A drive prefix splits like a separator ("C:x.shx" gives path and dir "C:"). An extension is
  // looked for only after the last separator, so "a.b/c" has none. FileDir drops a trailing
  // separator but keeps a lone root ("/x" gives "/").
  const Case cases[] = {
      {"FONTS\\Simplex.SHX", "FONTS\\", "FONTS", "Simplex.SHX", ".SHX"},
      {"/usr/share/fonts/a.ttf", "/usr/share/fonts/", "/usr/share/fonts", "a.ttf", ".ttf"},
      {"C:\\ACAD\\fonts/x.shx", "C:\\ACAD\\fonts/", "C:\\ACAD\\fonts", "x.shx", ".shx"},
      {"C:x.shx", "C:", "C:", "x.shx", ".shx"},
      {"a.b/c", "a.b/", "a.b", "c", ""},
      {"name", "", "", "name", ""},
      {"/x", "/", "/", "x", ""},
      {"dir\\", "dir\\", "dir", "", ""},
      {"arch.tar.gz", "", "", "arch.tar.gz", ".gz"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtractFilePath(c.Name), c.FilePath);
    EXPECT_EQ(ExtractFileDir(c.Name), c.FileDir);
    EXPECT_EQ(ExtractFileName(c.Name), c.FileName);
    EXPECT_EQ(ExtractFileExt(c.Name), c.FileExt);
  }
}

TEST(Paths, ChangesExtensionsOfTheNamePartOnly) {
  // With an empty extension only the last one goes: "f.tar.gz" becomes "f.tar". A dot in a folder
  // part is never taken as the extension.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"a\\b.shx", ".shp", "a\\b.shp"},
      {"a.b/c", ".x", "a.b/c.x"},
      {"a.b\\c", ".x", "a.b\\c.x"},
      {"f.tar.gz", "", "f.tar"},
      {"f", ".dwg", "f.dwg"},
  };
  for (const auto& [name, ext, expected] : cases) EXPECT_EQ(ChangeFileExt(name, ext), expected) << name;
}

TEST(Paths, JoinsAndTrimsWithOneSeparator) {
  // Backslashes become '/' and the seam keeps exactly one separator. An empty folder yields the
  // name alone, and an empty name yields the folder alone.
  const std::tuple<std::string, std::string, std::string> joins[] = {
      {"fonts", "a\\b.shx", "fonts/a/b.shx"},
      {"fonts/", "x", "fonts/x"},
      {"fonts\\", "\\x", "fonts/x"},
      {"", "a\\b", "a/b"},
      {"dir", "", "dir"},
      {"/", "x", "/x"},
  };
  for (const auto& [folder, name, expected] : joins) EXPECT_EQ(JoinPath(folder, name), expected) << folder << "|" << name;

  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("c:\\a\\"), "c:\\a\\");
  // An empty name stays empty rather than becoming a root.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  // Every trailing separator is stripped ("/a//" gives "/a"), but a lone root survives.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("a\\"), "a");
  EXPECT_EQ(ToNativeSeparators("a\\b/c\\"), "a/b/c/");
}

TEST(Paths, RecognisesAbsoluteNames) {
  // A colon makes a name absolute only after a single letter, so "C:x" counts while "1:x" and ":x"
  // do not.
  for (const char* p : {"/x", "\\x", "\\\\server\\share", "C:\\x", "c:/x", "C:x"}) EXPECT_TRUE(IsAbsolutePath(p)) << p;
  for (const char* p : {"", "x", "x/y", "..\\x", "1:x", ":x"}) EXPECT_FALSE(IsAbsolutePath(p)) << p;
}

// A folder tree in the temporary folder, removed at the end:
//   outside.txt
//   root/fonts/simplex.shx, root/fonts/Romans.SHX, root/fonts/dir.shx/
//   root/Sub/Deep/file.TXT
//   root/Case.txt, root/case.txt
class PathsTree : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qd_paths_XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and returns null on failure. The assertion stops SetUp
    // before Base is used.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Base = tmpl;
    Root = Base + "/root";
    fs::create_directories(Root + "/fonts/dir.shx");
    fs::create_directories(Root + "/Sub/Deep");
    // outside.txt sits in Base beside root, so the escape tests have a real file to reach.
    for (const char* f : {"/outside.txt"}) Touch(Base + f);
    // Case.txt and case.txt can coexist only on a case-sensitive file system, and the tie-break
    // cases below depend on both.
    for (const char* f : {"/fonts/simplex.shx", "/fonts/Romans.SHX", "/Sub/Deep/file.TXT", "/Case.txt", "/case.txt"})
      Touch(Root + f);
  }
  void TearDown() override { fs::remove_all(Base); }
  // The temporary stream writes one byte and closes at the end of the statement.
  static void Touch(const std::string& Path) { std::ofstream(Path) << "x"; }

  std::string Base, Root;
};

TEST_F(PathsTree, FindsNamesWithoutRegardToCase) {
  // "." components and doubled separators are skipped while matching.
  const std::pair<std::string, std::string> cases[] = {
      {"FONTS\\Simplex.SHX", "/fonts/simplex.shx"},
      {"fonts/ROMANS.shx", "/fonts/Romans.SHX"},
      {"sub\\deep\\FILE.txt", "/Sub/Deep/file.TXT"},
      {".\\fonts\\\\simplex.shx", "/fonts/simplex.shx"},
      {"case.txt", "/case.txt"},  // the exact name wins
      {"CASE.TXT", "/Case.txt"},  // otherwise the first in byte order
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FindFileCaseInsensitive(Root, name), Root + expected) << name;
}

TEST_F(PathsTree, MissingNamesAndWrongKindsAreNotFound) {
  // Each name here gives "": a folder where a file is wanted, a path through a file, and empty,
  // "." or bare separators.
  for (const char* name : {"fonts\\missing.shx", "nofolder\\simplex.shx", "fonts", "fonts\\dir.shx",
                           "fonts\\simplex.shx\\x", "", ".", "\\\\"}) {
    EXPECT_EQ(FindFileCaseInsensitive(Root, name), "") << name;
  }
  // PathFindDirectory turns the kind around, so folders are found and files are not.
  EXPECT_EQ(FindFileCaseInsensitive(Root, "FONTS", PathFindDirectory), Root + "/fonts");
  EXPECT_EQ(FindFileCaseInsensitive(Root, "fonts\\DIR.SHX", PathFindDirectory), Root + "/fonts/dir.shx");
  EXPECT_EQ(FindFileCaseInsensitive(Root, "fonts\\simplex.shx", PathFindDirectory), "");
}

TEST_F(PathsTree, NamesDoNotEscapeTheFolderUnlessAllowed) {
  const std::string outside = Base + "/outside.txt";
  EXPECT_EQ(FindFileCaseInsensitive(Root, "..\\outside.txt"), "");
  EXPECT_EQ(FindFileCaseInsensitive(Root, "fonts/../../outside.txt"), "");
  // Any ".." is refused without PathAllowParent, even one that stays inside the folder.
  EXPECT_EQ(FindFileCaseInsensitive(Root, "fonts/../fonts/simplex.shx"), "");
  EXPECT_EQ(FindFileCaseInsensitive(Root, outside), "");
  EXPECT_EQ(FindFileCaseInsensitive(Root, "C:\\root\\fonts\\simplex.shx"), "");
  // The explicit length keeps the embedded NUL and the text after it. The name is refused even
  // with PathAllowParent.
  EXPECT_EQ(FindFileCaseInsensitive(Root, std::string("fonts\0/../../outside.txt", 24), PathAllowParent), "");

  // fs::equivalent is used so the check holds whichever spelling of the path comes back.
  EXPECT_TRUE(fs::equivalent(FindFileCaseInsensitive(Root, "..\\OUTSIDE.txt", PathAllowParent), outside));
  EXPECT_TRUE(fs::equivalent(FindFileCaseInsensitive(Root, "fonts/../../outside.txt", PathAllowParent), outside));
  EXPECT_EQ(FindFileCaseInsensitive(Root, outside, PathAllowAbsolute), outside);
  EXPECT_EQ(FindFileCaseInsensitive("", ToNativeSeparators(outside), PathAllowAbsolute), outside);
  // Allowed as absolute, this drive path still names no existing file, so the result is empty.
  EXPECT_EQ(FindFileCaseInsensitive(Root, "C:\\root\\fonts\\simplex.shx", PathAllowAbsolute), "");
}

TEST_F(PathsTree, ExistenceChecks) {
  EXPECT_TRUE(FileExists(Root + "/fonts/simplex.shx"));
  EXPECT_FALSE(FileExists(Root + "/fonts"));
  EXPECT_FALSE(FileExists(Root + "/fonts/none.shx"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(Root + "/fonts"));
  EXPECT_FALSE(DirectoryExists(Root + "/fonts/simplex.shx"));
  EXPECT_FALSE(DirectoryExists(""));

  EXPECT_TRUE(FolderHasFileWithExt(Root + "/fonts", ".shx"));
  // The extension matches with or without its dot and regardless of case.
  EXPECT_TRUE(FolderHasFileWithExt(Root + "/fonts", "SHX"));
  EXPECT_FALSE(FolderHasFileWithExt(Root + "/fonts", ".ttf"));
  EXPECT_FALSE(FolderHasFileWithExt(Root + "/Sub", ".txt"));  // only directly inside
  EXPECT_FALSE(FolderHasFileWithExt(Root + "/missing", ".shx"));
  fs::remove(Root + "/fonts/simplex.shx");
  fs::remove(Root + "/fonts/Romans.SHX");
  // With both files removed, only the folder dir.shx remains.
  EXPECT_FALSE(FolderHasFileWithExt(Root + "/fonts", ".shx"));  // a folder named *.shx does not count
}

}  // namespace
