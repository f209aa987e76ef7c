/*
 * Checks the shell-folder helpers: the value name returned for each folder id, lookup of the
 * system font folder, the search for the first folder whose tree holds a .ttf file, and how
 * special folders resolve from HOME, the XDG base variables and a user-dirs.dirs file. TempTree
 * gives each test its own temporary directory and deletes it in TearDown. XDGFolders builds on
 * TempTree: before each test it saves HOME and the three XDG variables, clears them, and points
 * HOME at a fresh folder. Afterwards it restores every saved value, so later tests see the process
 * environment unchanged.
 */
#include "foundation/qdShellAPI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace qd;
namespace fs = std::filesystem;

namespace {

// Walks Dir recursively and reports whether any regular file has a .ttf extension in any letter
// case. The error_code overloads are used, so an error opening or advancing the iterator ends the
// loop and yields false instead of throwing.
bool TreeHasTrueType(const std::string& Dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    // Lowercases the extension one byte at a time; the cast to unsigned char keeps tolower defined
    // for bytes above 127.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A directory whose name ends in .ttf does not count, which is why is_regular_file is checked.
    if (ext == ".ttf" && it->is_regular_file()) return true;
  }
  return false;
}

TEST(qdShellAPI, ShellFolderValueNames) {
  // Ids 16 and 27 expect the same names as 0 and 4. Ids with no name of their own (1, 99 and -1)
  // fall back to Desktop.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "Desktop"},    {16, "Desktop"},  {2, "Programs"}, {4, "PrintHood"}, {27, "PrintHood"}, {5, "Personal"},
      {6, "Favorites"},  {7, "Startup"},   {8, "Recent"},   {9, "SendTo"},    {11, "Start Menu"}, {19, "NetHood"},
      {20, "Fonts"},     {21, "Templates"}, {26, "AppData"}, {32, "Cache"},   {33, "Cookies"},    {34, "History"},
      {1, "Desktop"},    {99, "Desktop"},  {-1, "Desktop"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(GetShellFolderValueName(id), name) << id;
}

// Runs against the real system, so it needs a font folder that exists and has a TrueType file
// somewhere below it.
TEST(qdShellAPI, FontsFolderHoldsTrueTypeFiles) {
  std::string path;
  ASSERT_TRUE(GetSpecialFolderPath(CSIDL_FONTS, path));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), '/');
  // Looks at the character before the final slash, so a path ending in a doubled "//" fails.
  EXPECT_NE(path.substr(0, path.size() - 1).back(), '/');
  EXPECT_TRUE(DirectoryExists(path));
  EXPECT_TRUE(TreeHasTrueType(path)) << path;
  EXPECT_FALSE(GetFontConfigDirs().empty());
}

// Temporary folders, removed at the end.
class TempTree : public ::testing::Test {
protected:
  // mkdtemp overwrites the XXXXXX suffix in place and creates a uniquely named directory, so tmpl
  // must be a writable buffer and Base takes the rewritten string. A nullptr means the directory
  // was not made, and the test stops.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qd_folders_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    Base = tmpl;
  }
  void TearDown() override { fs::remove_all(Base); }
  // Make creates Rel and any missing parents under Base and returns the joined path without a
  // trailing slash. Write creates only the parent folders, then writes Text to the file, replacing
  // earlier content.
  std::string Make(const std::string& Rel) {
    fs::create_directories(Base + "/" + Rel);
    return Base + "/" + Rel;
  }
  void Write(const std::string& Rel, const std::string& Text) {
    fs::create_directories(fs::path(Base + "/" + Rel).parent_path());
    std::ofstream(Base + "/" + Rel) << Text;
  }
  std::string Base;
};

TEST_F(TempTree, TrueTypeFolderIsTheFirstWhoseTreeHoldsOne) {
  std::string empty = Make("empty");
  std::string decoy = Make("decoy/fake.ttf");  // a folder with a .ttf name
  Write("decoy/readme.txt", "x");
  std::string real = Make("real");
  Write("real/deep/er/Font.TTF", "x");
  std::string second = Make("second");
  Write("second/a.ttf", "x");
  // The missing path is skipped, empty holds nothing, and decoy holds only a folder named fake.ttf
  // and a .txt file. So real wins over second, even though its only font lies three levels down
  // with an upper-case extension. The slash given after real does not appear in the result.
  EXPECT_EQ(FindTrueTypeFolder({Base + "/missing", empty, decoy, real + "/", second}), real);
  // No matching folder and an empty list both give the empty string.
  EXPECT_EQ(FindTrueTypeFolder({empty, decoy}), "");
  EXPECT_EQ(FindTrueTypeFolder({}), "");
}

// Sets environment variables for one test and puts them back afterwards.
class XDGFolders : public TempTree {
protected:
  // Each variable is saved as an optional, so one that was unset is restored as unset instead of
  // as an empty value. Unsetting them keeps the host's XDG settings out of the expected paths.
  void SetUp() override {
    TempTree::SetUp();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* old = std::getenv(v);
      Saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    Home = Make("home");
    setenv("HOME", Home.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : Saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    TempTree::TearDown();
  }
  static std::string Folder(int32_t Id) {
    std::string p = "unchanged";
    return GetSpecialFolderPath(Id, p) ? p : "<none:" + p + ">";
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
  std::string Home;
};

TEST_F(XDGFolders, DefaultsUnderHome) {
  Make("home/Desktop");
  Make("home/Documents");
  Make("home/.config");
  Make("home/.local/share");
  // The defaults resolve only because the matching folders were just made under the fake HOME; the
  // profile folder is HOME itself.
  EXPECT_EQ(Folder(CSIDL_DESKTOP), Home + "/Desktop/");
  EXPECT_EQ(Folder(CSIDL_DESKTOPDIRECTORY), Home + "/Desktop/");
  EXPECT_EQ(Folder(CSIDL_PERSONAL), Home + "/Documents/");
  EXPECT_EQ(Folder(CSIDL_APPDATA), Home + "/.config/");
  EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA), Home + "/.local/share/");
  EXPECT_EQ(Folder(CSIDL_PROFILE), Home + "/");
  EXPECT_EQ(Folder(CSIDL_TEMPLATES), "<none:>");       // the folder does not exist
  EXPECT_EQ(Folder(CSIDL_INTERNET_CACHE), "<none:>");
  EXPECT_EQ(Folder(2), "<none:>");                       // no counterpart here
  EXPECT_EQ(Folder(99), "<none:>");
  EXPECT_EQ(GetXDGUserDir("MUSIC"), Home + "/Music");   // existence is not checked here
  EXPECT_EQ(GetXDGUserDir("UNKNOWN"), "");

  // A HOME with a trailing separator gives one separator, not two.
  setenv("HOME", (Home + "/").c_str(), 1);
  EXPECT_EQ(Folder(CSIDL_PROFILE), Home + "/");
  EXPECT_EQ(Folder(CSIDL_DESKTOP), Home + "/Desktop/");

  // Without HOME, neither the profile nor any folder built from it resolves.
  unsetenv("HOME");
  EXPECT_EQ(Folder(CSIDL_DESKTOP), "<none:>");
  EXPECT_EQ(Folder(CSIDL_PROFILE), "<none:>");
}

// Tests what the user-dirs.dirs parser accepts: a leading-space line with a CRLF ending is still
// read, an absolute path is taken as it stands, and "$HOMEWORK/x" is not read as a path under
// $HOME, so MUSIC keeps its default.
TEST_F(XDGFolders, UserDirsFileAndBaseVariables) {
  std::string config = Make("cfg");
  std::string docs = Make("elsewhere/docs");
  Make("home/Schreibtisch");
  Make("home/Templates");
  Make("home/Bilder");
  Write("cfg/user-dirs.dirs",
        "# written by a tool\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "  XDG_DOCUMENTS_DIR=\"" + docs + "\"\r\n"
        "XDG_TEMPLATES_DIR=unquoted\n"          // not understood: the default stays
        "XDG_PICTURES_DIR=\"relative/path\"\n"  // neither absolute nor under $HOME
        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"   // the last valid entry wins
        "XDG_MUSIC_DIR=\"$HOMEWORK/x\"\n");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(Folder(CSIDL_DESKTOP), Home + "/Schreibtisch/");
  EXPECT_EQ(Folder(CSIDL_PERSONAL), docs + "/");
  // Templates keeps its default because the unquoted entry was rejected and Home/Templates exists.
  EXPECT_EQ(Folder(CSIDL_TEMPLATES), Home + "/Templates/");
  EXPECT_EQ(Folder(CSIDL_MYPICTURES), Home + "/Bilder/");
  EXPECT_EQ(GetXDGUserDir("MUSIC"), Home + "/Music");
  EXPECT_EQ(Folder(CSIDL_APPDATA), config + "/");

  std::string data = Make("data");
  std::string cache = Make("cache");
  // XDG_DATA_HOME and XDG_CACHE_HOME redirect the local application data folder and the internet
  // cache folder, which were both unresolved in the default test.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA), data + "/");
  EXPECT_EQ(Folder(CSIDL_INTERNET_CACHE), cache + "/");

  // A relative XDG_CONFIG_HOME is ignored: the file under ~/.config counts.
  Write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Templates\"\n");
  setenv("XDG_CONFIG_HOME", "cfg", 1);
  // Desktop now comes from ~/.config/user-dirs.dirs, which names Templates, so the relative cfg
  // folder's file plays no part.
  EXPECT_EQ(Folder(CSIDL_DESKTOP), Home + "/Templates/");
  EXPECT_EQ(Folder(CSIDL_APPDATA), Home + "/.config/");
}

}  // namespace
