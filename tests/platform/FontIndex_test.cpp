#include "platform/FontIndex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Fonts.h"
#include "platform/Paths.h"
#include "platform/SpecialFolders.h"
#include "platform/support/FileTestSupport.h"
#include "platform/support/FontTestSupport.h"
#include "platform/support/FreshProcess.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

const std::string LiberationDir = "/usr/share/fonts/truetype/liberation2/";
const std::string DejaVuDir = "/usr/share/fonts/truetype/dejavu/";

// The questions a load asks of the font layer.
struct TAsk {
  const char* Face;
  int32_t Weight;
  bool Italic;
  uint8_t Charset;
  uint8_t PitchAndFamily;
};
constexpr TAsk Asks[] = {
    {"Liberation Sans", 400, false, DEFAULT_CHARSET, 0},
    {"Liberation Serif", 700, true, DEFAULT_CHARSET, 0},
    {"Arial", 700, false, ANSI_CHARSET, 0},                    // a substitute
    {"Liberation Mono Bold", 400, false, DEFAULT_CHARSET, 0},  // a full name
    {"No Such Family", 400, false, DEFAULT_CHARSET, FF_ROMAN}, // missing: the family's default
    {"MS Gothic", 400, true, SHIFTJIS_CHARSET, 0},             // its substitutes missing too
    {"DejaVu Sans", 400, false, DEFAULT_CHARSET, 0},
};

TFontHandle Make(const char* Face, int32_t Weight = 400, bool Italic = false, uint8_t Charset = DEFAULT_CHARSET,
                 uint8_t PitchAndFamily = 0) {
  TLogFont LF;
  LF.lfFaceName = Face;
  LF.lfHeight = -100;
  LF.lfWeight = Weight;
  LF.lfItalic = Italic;
  LF.lfCharSet = Charset;
  LF.lfPitchAndFamily = PitchAndFamily;
  return CreateFontIndirect(LF);
}

// Everything the font layer answered, one line each: the installed faces
// (every field), the font folders and the face each question got.
std::string Answers() {
  std::ostringstream S;
  for (const TFontFaceInfo& F : EnumFontFaces())
    S << "face " << F.Family << '|' << F.Style << '|' << F.FullName << '|' << F.FilePath << '|' << F.FaceIndex << '|'
      << F.Weight << '|' << F.Italic << F.FixedPitch << F.Scalable << int(F.Format) << '\n';
  for (const std::string& D : GetFontConfigDirs()) S << "dir " << D << '\n';
  for (const TAsk& A : Asks) {
    S << A.Face << ' ' << A.Weight << ' ' << A.Italic << " -> ";
    if (const TFontHandle H = Make(A.Face, A.Weight, A.Italic, A.Charset, A.PitchAndFamily))
      S << H->GetFamilyName() << '|' << H->GetFilePath() << '|' << H->GetFaceIndex() << '|' << H->IsSubstituted()
        << '|' << H->GetTextMetrics().tmWeight << '\n';
    else
      S << "none\n";
  }
  return S.str();
}

// The end of a step of a fresh process: 0, or 1 with the reason on stderr.
int Check(bool Ok, const std::string& What) {
  if (!Ok) std::fprintf(stderr, "%s\n", What.c_str());
  return Ok ? 0 : 1;
}

// A step that writes the answers to Out, where fontconfig must (or must
// not) have been started to give them.
int AnswerStep(const std::string& Out, bool FontconfigExpected) {
  if (test::FontconfigLoaded()) return Check(false, "the process was not fresh");
  test::WriteBytes(Out, Answers());
  return Check(test::FontconfigLoaded() == FontconfigExpected,
               FontconfigExpected ? "fontconfig was not asked" : "fontconfig was started on a warm index");
}

void UseCacheAndTestFonts(const std::string& Cache) {
  setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
  test::UseTestFonts();
}

// The same in a fresh process that uses the test fonts and the cache
// folder Cache, and sets Variable to Value when one is given.
void AnswerInFreshProcess(const std::string& Cache, const std::string& Out, bool FontconfigExpected,
                          const char* Variable = nullptr, const std::string& Value = {}) {
  QD_IN_FRESH_PROCESS({
    UseCacheAndTestFonts(Cache);
    if (Variable != nullptr) setenv(Variable, Value.c_str(), 1);
    return AnswerStep(Out, FontconfigExpected);
  });
}

std::string IndexIn(const std::string& Cache) { return Cache + "/larkspan/fonts.index"; }

bool IndexFileParses(const std::string& Cache) {
  TFontIndex I;
  return TFontIndex::Parse(test::ReadFile(IndexIn(Cache)), I);
}

// What a command writes to its standard output ("" when it cannot run).
std::string CommandOutput(const std::string& Command) {
  std::string Out;
  if (FILE* P = ::popen(Command.c_str(), "r")) {
    char Buf[4096];
    for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, P)) > 0;) Out.append(Buf, N);
    ::pclose(P);
  }
  return Out;
}

bool HaveFontconfigTools() {
  return CommandOutput("command -v fc-list && command -v fc-match").find("fc-match") != std::string::npos;
}

// fontconfig's own answers, from its tools under this process's environment.
std::string FcMatchFile(const std::string& Pattern) {
  return CommandOutput("fc-match -f '%{file}' '" + Pattern + "' 2>/dev/null");
}
std::set<std::string> FcListFiles() {
  std::set<std::string> Files;
  std::istringstream S(CommandOutput("fc-list -f '%{file}\\n' 2>/dev/null"));
  for (std::string Line; std::getline(S, Line);)
    if (!Line.empty()) Files.insert(Line);
  return Files;
}
std::set<std::string> OurFiles() {
  std::set<std::string> Files;
  for (const TFontFaceInfo& F : EnumFontFaces()) Files.insert(F.FilePath);
  return Files;
}
std::string Joined(const std::set<std::string>& Items) {
  std::string S;
  for (const std::string& I : Items) S += I + ";";
  return S;
}

// A fresh process that blocks is ended by this alarm instead of hanging the
// test (the process then dies of the signal, which fails the step).
constexpr unsigned HangGuardSeconds = 30;

// ---------------------------------------------------------------------------
// Whole processes

TEST(FontIndexProcesses, AWarmIndexAnswersAsFontconfigDidWithoutStartingIt) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache");
  AnswerInFreshProcess(Cache, T.Path("cold.txt"), true);
  ASSERT_TRUE(IndexFileParses(Cache));
  AnswerInFreshProcess(Cache, T.Path("warm.txt"), false);
  const std::string Cold = test::ReadFile(T.Path("cold.txt"));
  EXPECT_EQ(test::ReadFile(T.Path("warm.txt")), Cold);
  EXPECT_NE(Cold.find("Arial 700 0 -> Liberation Sans|" + LiberationDir + "LiberationSans-Bold.ttf|0|1|700"),
            std::string::npos)
      << Cold;
  EXPECT_NE(Cold.find("dir /usr/share/fonts/truetype/dejavu"), std::string::npos) << Cold;

  // A question the index does not hold yet is asked of fontconfig once and
  // kept for the next process; the fonts folder is answered from the index.
  for (const bool Warm : {false, true}) {
    QD_IN_FRESH_PROCESS({
      UseCacheAndTestFonts(Cache);
      const TFontHandle H = Make("DejaVu Serif", 700);
      std::string Fonts;
      GetSystemSpecialFolder(CSIDL_FONTS, Fonts);
      return Check(H != nullptr && H->GetFamilyName() == "DejaVu Serif" && !Fonts.empty() &&
                       test::FontconfigLoaded() != Warm,
                   "DejaVu Serif, warm " + std::to_string(Warm) + ", fonts folder " + Fonts);
    });
  }
}

TEST(FontIndexProcesses, AFontAddedToOrRemovedFromAFolderIsSeenByTheNextProcess) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Fonts = T.Path("fonts"), Sub = T.Path("fonts/more");
  // A configuration of its own: one font folder with one face in a subfolder.
  test::WriteBytes(T.Path("fonts.conf"), "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + Fonts +
                                             "</dir>\n  <cachedir>" + T.Path("fccache") +
                                             "</cachedir>\n</fontconfig>\n");
  fs::create_directories(Sub);
  // fontconfig's cache folder made beforehand: fontconfig making it while
  // it reads the fonts would change the stamped folder of the
  // configuration file meanwhile, and that process would save nothing.
  fs::create_directories(T.Path("fccache"));
  fs::copy_file(LiberationDir + "LiberationSans-Regular.ttf", Sub + "/LiberationSans-Regular.ttf",
                fs::copy_options::skip_existing);
  const auto Step = [&](bool DejaVuInstalled, bool FontconfigExpected) {
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    setenv("FONTCONFIG_FILE", T.Path("fonts.conf").c_str(), 1);
    if (test::FontconfigLoaded()) return Check(false, "the process was not fresh");
    std::string Families;
    for (const TFontFaceInfo& F : EnumFontFaces()) Families += F.Family + ";";
    const TFontHandle H = Make("DejaVu Sans");
    const std::string Got = H ? H->GetFamilyName() : "none";
    const std::string Want = DejaVuInstalled ? "DejaVu Sans" : "Liberation Sans";
    const std::string WantFamilies = DejaVuInstalled ? "DejaVu Sans;Liberation Sans;" : "Liberation Sans;";
    return Check(Families == WantFamilies && Got == Want && test::FontconfigLoaded() == FontconfigExpected,
                 "families " + Families + ", DejaVu Sans gave " + Got + ", fontconfig " +
                     std::to_string(test::FontconfigLoaded()));
  };
  QD_IN_FRESH_PROCESS({ return Step(false, true); });
  QD_IN_FRESH_PROCESS({ return Step(false, false); });
  fs::copy_file(DejaVuDir + "DejaVuSans.ttf", Sub + "/DejaVuSans.ttf", fs::copy_options::skip_existing);
  QD_IN_FRESH_PROCESS({ return Step(true, true); });
  QD_IN_FRESH_PROCESS({ return Step(true, false); });
  fs::remove(Sub + "/DejaVuSans.ttf");
  QD_IN_FRESH_PROCESS({ return Step(false, true); });
}

// Not a regular file where the index belongs: the first font question
// neither waits on it nor reads through it, answers as fontconfig does and
// puts a regular index in its place (a link is replaced, its target left
// alone).
TEST(FontIndexProcesses, AFifoOrLinkInPlaceOfTheIndexIsNoIndex) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache");
  AnswerInFreshProcess(Cache, T.Path("cold.txt"), true);
  if (!fs::exists(T.Path("good.index"))) fs::copy_file(IndexIn(Cache), T.Path("good.index"));
  const std::string Good = test::ReadFile(T.Path("good.index"));
  ASSERT_TRUE(fs::is_regular_file(T.Path("good.index")));
  const struct {
    const char* Name;
    const char* Fifo;      // a FIFO made here, or nullptr
    const char* LinkTo;    // the index a link to this, or nullptr
  } Cases[] = {
      {"a FIFO", "cache/larkspan/fonts.index", nullptr},
      {"a link to a FIFO", "pipe", "pipe"},
      {"a link to a whole index", nullptr, "good.index"},
      {"a link to nowhere", nullptr, "nowhere"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Made by the fresh process itself: a process of a later case runs the
    // test again up to its own step, and must find the files each step
    // left, never a FIFO that reading would wait on.
    QD_IN_FRESH_PROCESS({
      ::alarm(HangGuardSeconds);
      fs::remove(IndexIn(Cache));
      if (C.Fifo != nullptr && !fs::exists(T.Path(C.Fifo)) && ::mkfifo(T.Path(C.Fifo).c_str(), 0644) != 0)
        return Check(false, "no FIFO");
      if (C.LinkTo != nullptr) fs::create_symlink(T.Path(C.LinkTo), IndexIn(Cache));
      UseCacheAndTestFonts(Cache);
      return AnswerStep(T.Path("after.txt"), true);
    });
    EXPECT_EQ(test::ReadFile(T.Path("after.txt")), test::ReadFile(T.Path("cold.txt")));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(IndexIn(Cache))));
    EXPECT_TRUE(IndexFileParses(Cache));
    EXPECT_EQ(test::ReadFile(T.Path("good.index")), Good);
    if (C.Fifo != nullptr && C.LinkTo != nullptr) {
      EXPECT_TRUE(fs::is_fifo(T.Path(C.Fifo)));
    }
  }
}

// The file reader itself, on each kind of file that is not a regular one.
TEST(FontIndexProcesses, ReadCacheFileReadsOnlyARegularFileAndNeverWaits) {
  test::TSharedScratch T;
  test::WriteBytes(T.Path("file"), "bytes");
  if (!fs::exists(T.Path("pipe"))) {
    ASSERT_EQ(::mkfifo(T.Path("pipe").c_str(), 0644), 0);
  }
  fs::create_directories(T.Path("folder"));
  for (const char* Link : {"link-to-file", "link-to-pipe"})
    if (!fs::is_symlink(T.Path(Link)))
      fs::create_symlink(T.Path(std::string(Link) == "link-to-file" ? "file" : "pipe"), T.Path(Link));
  const struct {
    std::string Path;
    bool Read;
  } Cases[] = {
      {T.Path("file"), true},           {T.Path("pipe"), false},  {T.Path("link-to-pipe"), false},
      {T.Path("link-to-file"), false},  {T.Path("folder"), false}, {"/dev/zero", false},
      {T.Path("missing"), false},
  };
  QD_IN_FRESH_PROCESS({
    ::alarm(HangGuardSeconds);
    int Wrong = 0;
    for (const auto& C : Cases) {
      std::string Bytes = "left over";
      const bool Read = ReadCacheFile(C.Path, 1024, Bytes);
      if (Read != C.Read || Bytes != (C.Read ? "bytes" : "")) {
        std::fprintf(stderr, "%s: read %d, %zu bytes\n", C.Path.c_str(), int(Read), Bytes.size());
        ++Wrong;
      }
    }
    return Wrong == 0 ? 0 : 1;
  });
}

// fontconfig prefers, among the faces a pattern allows, those that cover
// the language of the locale; a process under another locale must get its
// own locale's face, not the one a process before it saved.  The
// configuration leaves no family of the substitution table, so "Arial"
// ends at "sans-serif", whose face is a Latin one under C and a CJK one
// under a Japanese locale.
const std::string Wqy = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
const std::string Serif = LiberationDir + "LiberationSerif-Regular.ttf";

// The configuration of the locale tests, written to Config: the Latin
// face first for sans-serif, the CJK face after it.
void WriteLocaleConfig(const std::string& Config) {
  test::WriteBytes(Config, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + LiberationDir + "</dir>\n  <dir>" +
                               ExtractFileDir(Wqy) + "</dir>\n  <selectfont>\n    <rejectfont><glob>" +
                               LiberationDir + "*</glob></rejectfont>\n    <acceptfont><glob>" + Serif +
                               "</glob></acceptfont>\n  </selectfont>\n  <alias>\n    <family>sans-serif</family>\n"
                               "    <prefer><family>Liberation Serif</family><family>WenQuanYi Zen Hei</family></prefer>\n"
                               "  </alias>\n</fontconfig>\n");
}

// Sets the locale variables fontconfig reads: these, and no others.
void SetLocale(const std::vector<std::pair<const char*, const char*>>& Variables) {
  for (const char* V : {"FC_LANG", "LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(V);
  for (const auto& [Name, Value] : Variables) setenv(Name, Value, 1);
}

// fontconfig's face for the question "Arial" (weight 400) ends at in the
// locale tests.
std::string FcMatchSansSerif(bool Italic) {
  return FcMatchFile(std::string("sans-serif:weight=80:slant=") + (Italic ? "100" : "0") + ":scalable=True");
}

TEST(FontIndexProcesses, EachLocaleGetsFontconfigsMatchForIt) {
  if (!fs::exists(Wqy) || !fs::exists(Serif)) GTEST_SKIP() << "needs " << Wqy << " and " << Serif;
  if (!HaveFontconfigTools()) GTEST_SKIP() << "needs fc-match";
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Config = T.Path("conf/fonts.conf");
  WriteLocaleConfig(Config);
  const struct {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Variables;
    const char* Want;  // the face file fontconfig must give
    int Fontconfig;    // 1: asked, 0: answered from the index, -1: either
  } Steps[] = {
      {"Japanese", {{"LANG", "ja_JP.UTF-8"}}, "wqy", 1},
      {"C after Japanese", {{"LANG", "C"}}, "Serif", 1},
      {"Japanese again", {{"LANG", "ja_JP.UTF-8"}}, "wqy", 0},
      {"C again", {{"LANG", "C"}}, "Serif", 0},
      {"LC_ALL before LANG", {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, "Serif", -1},
      {"LC_CTYPE before LANG", {{"LC_CTYPE", "ja_JP.UTF-8"}, {"LANG", "C"}}, "wqy", -1},
      {"FC_LANG before all", {{"FC_LANG", "ja"}, {"LC_ALL", "C"}}, "wqy", -1},
      {"LC_CTYPE naming no language", {{"LC_CTYPE", "UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, "Serif", -1},
      {"no locale", {}, "Serif", -1},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Name);
    QD_IN_FRESH_PROCESS({
      setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
      setenv("FONTCONFIG_FILE", Config.c_str(), 1);
      SetLocale(S.Variables);
      if (test::FontconfigLoaded()) return Check(false, "the process was not fresh");
      const TFontHandle H = Make("Arial");
      const std::string Got = H ? H->GetFilePath() : "none";
      const bool Asked = test::FontconfigLoaded();
      const std::string Fontconfig = FcMatchSansSerif(false);
      const std::string Want = std::string(S.Want) == "wqy" ? Wqy : Serif;
      return Check(Got == Fontconfig && Got == Want && (S.Fontconfig < 0 || Asked == (S.Fontconfig == 1)),
                   "got " + Got + ", fc-match " + Fontconfig + ", fontconfig asked " + std::to_string(Asked));
    });
  }
}

// A process answered from the index under one locale that then changes
// its locale and asks a new question: fontconfig, started only now, reads
// the new locale, so its answer is not the first locale's and must not be
// kept under it.
TEST(FontIndexProcesses, ALocaleChangedWithinAProcessKeepsNoAnswerUnderTheFirst) {
  if (!fs::exists(Wqy) || !fs::exists(Serif)) GTEST_SKIP() << "needs " << Wqy << " and " << Serif;
  if (!HaveFontconfigTools()) GTEST_SKIP() << "needs fc-match";
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Config = T.Path("conf/fonts.conf");
  WriteLocaleConfig(Config);
  const auto Use = [&] {
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    setenv("FONTCONFIG_FILE", Config.c_str(), 1);
    SetLocale({{"LANG", "ja_JP.UTF-8"}});
  };
  for (const bool Changes : {false, true}) {
    QD_IN_FRESH_PROCESS({
      Use();
      const TFontHandle H = Make("Arial");
      if (!Changes) return Check(H != nullptr, "no face");
      if (test::FontconfigLoaded()) return Check(false, "fontconfig was started on a warm index");
      SetLocale({{"LANG", "C"}});
      const TFontHandle Italic = Make("Arial", 400, true);
      const std::string Got = Italic ? Italic->GetFilePath() : "none", Want = FcMatchSansSerif(true);
      return Check(Got == Want && Got == Serif, "italic under C gave " + Got + ", fc-match " + Want);
    });
  }
  QD_IN_FRESH_PROCESS({
    Use();
    const TFontHandle Italic = Make("Arial", 400, true);
    const std::string Got = Italic ? Italic->GetFilePath() : "none", Want = FcMatchSansSerif(true);
    return Check(Got == Want && Got == Wqy, "italic under Japanese gave " + Got + ", fc-match " + Want);
  });
}

// A font copied into a configured folder after fontconfig has read the
// folder, before the answers are stamped: that process's answers lack the
// font while the folder's time already has it.  They must not be saved,
// so that the next process lists what fc-list lists.
std::string CopyWhileScanningTo;  // the file the scan hook makes
void CopyAFontWhileScanning() {
  fs::copy_file(DejaVuDir + "DejaVuSans.ttf", CopyWhileScanningTo, fs::copy_options::skip_existing);
}

TEST(FontIndexProcesses, AFolderChangedWhileFontconfigReadsItIsNoticedByTheNextProcess) {
  if (!HaveFontconfigTools()) GTEST_SKIP() << "needs fc-list";
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Fonts = T.Path("fonts"), Config = T.Path("conf/fonts.conf");
  test::WriteBytes(Config, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + Fonts + "</dir>\n  <cachedir>" +
                               T.Path("fccache") + "</cachedir>\n</fontconfig>\n");
  fs::create_directories(Fonts + "/more");
  fs::create_directories(T.Path("fccache"));
  fs::copy_file(LiberationDir + "LiberationSans-Regular.ttf", Fonts + "/LiberationSans-Regular.ttf",
                fs::copy_options::skip_existing);
  const std::string Added = Fonts + "/more/DejaVuSans.ttf";
  const auto Use = [&] {
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    setenv("FONTCONFIG_FILE", Config.c_str(), 1);
  };
  QD_IN_FRESH_PROCESS({
    Use();
    CopyWhileScanningTo = Added;
    SetFontScanHook(&CopyAFontWhileScanning);
    (void)EnumFontFaces();
    return Check(fs::exists(Added), "the scan hook was not called");
  });
  for (const bool Warm : {false, true}) {
    SCOPED_TRACE(Warm ? "the process after" : "the next process");
    QD_IN_FRESH_PROCESS({
      Use();
      const std::set<std::string> Ours = OurFiles(), Theirs = FcListFiles();
      return Check(Ours == Theirs && Ours.count(Added) == 1 && (!Warm || !test::FontconfigLoaded()),
                   "ours " + Joined(Ours) + " fc-list " + Joined(Theirs));
    });
  }
}

// A font folder reached through a link: fontconfig reads it, so the stamp
// taken before fontconfig reads must hold it too (else no index is ever
// saved), and a font added there is seen by the next process.
TEST(FontIndexProcesses, AFolderReachedThroughALinkIsStampedToo) {
  if (!HaveFontconfigTools()) GTEST_SKIP() << "needs fc-list";
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Fonts = T.Path("fonts"), Elsewhere = T.Path("elsewhere");
  const std::string Config = T.Path("conf/fonts.conf");
  test::WriteBytes(Config, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + Fonts + "</dir>\n  <cachedir>" +
                               T.Path("fccache") + "</cachedir>\n</fontconfig>\n");
  fs::create_directories(Fonts);
  fs::create_directories(Elsewhere);
  fs::create_directories(T.Path("fccache"));
  if (!fs::is_symlink(Fonts + "/linked")) fs::create_directory_symlink(Elsewhere, Fonts + "/linked");
  fs::copy_file(LiberationDir + "LiberationSans-Regular.ttf", Elsewhere + "/LiberationSans-Regular.ttf",
                fs::copy_options::skip_existing);
  const auto Step = [&](size_t Faces, bool Warm) {
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    setenv("FONTCONFIG_FILE", Config.c_str(), 1);
    const std::set<std::string> Ours = OurFiles(), Theirs = FcListFiles();
    return Check(Ours == Theirs && Ours.size() == Faces && test::FontconfigLoaded() != Warm,
                 "ours " + Joined(Ours) + " fc-list " + Joined(Theirs) + ", fontconfig " +
                     std::to_string(test::FontconfigLoaded()));
  };
  QD_IN_FRESH_PROCESS({ return Step(1, false); });
  QD_IN_FRESH_PROCESS({ return Step(1, true); });
  fs::copy_file(DejaVuDir + "DejaVuSans.ttf", Elsewhere + "/DejaVuSans.ttf", fs::copy_options::skip_existing);
  QD_IN_FRESH_PROCESS({ return Step(2, false); });
  QD_IN_FRESH_PROCESS({ return Step(2, true); });
}

// A font folder tree larger than the stamp's walk reads (here a bound of
// two entries, which the top folder's font and subfolder use up): the
// folders below the cut are not stamped, so no index is saved, and a font
// copied into such a folder is seen by the next process.  Under the usual
// bound the same tree is walked whole and saved.
TEST(FontIndexProcesses, AFolderWalkCutShortSavesNoIndexAndAFontAddedBelowTheCutIsSeen) {
  if (!HaveFontconfigTools()) GTEST_SKIP() << "needs fc-list";
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache"), Fonts = T.Path("fonts"), Config = T.Path("conf/fonts.conf");
  test::WriteBytes(Config, "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + Fonts + "</dir>\n  <cachedir>" +
                               T.Path("fccache") + "</cachedir>\n</fontconfig>\n");
  fs::create_directories(Fonts + "/more/below");
  fs::create_directories(T.Path("fccache"));
  fs::copy_file(LiberationDir + "LiberationSans-Regular.ttf", Fonts + "/LiberationSans-Regular.ttf",
                fs::copy_options::skip_existing);
  const std::string Added = Fonts + "/more/below/DejaVuSans.ttf";
  const auto Use = [&] {
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    setenv("FONTCONFIG_FILE", Config.c_str(), 1);
  };
  const auto Step = [&](size_t Faces) {
    Use();
    SetFontFolderWalkLimit(2);
    const std::set<std::string> Ours = OurFiles(), Theirs = FcListFiles();
    return Check(Ours == Theirs && Ours.size() == Faces && !fs::exists(IndexIn(Cache)),
                 "ours " + Joined(Ours) + " fc-list " + Joined(Theirs) + ", index saved " +
                     std::to_string(fs::exists(IndexIn(Cache))));
  };
  QD_IN_FRESH_PROCESS({ return Step(1); });
  QD_IN_FRESH_PROCESS({ return Step(1); });
  fs::copy_file(DejaVuDir + "DejaVuSans.ttf", Added, fs::copy_options::skip_existing);
  QD_IN_FRESH_PROCESS({ return Step(2); });
  QD_IN_FRESH_PROCESS({
    Use();
    const size_t Faces = OurFiles().size();
    return Check(Faces == 2 && fs::exists(IndexIn(Cache)), "under the usual bound: " + std::to_string(Faces) +
                                                               " faces, index saved " +
                                                               std::to_string(fs::exists(IndexIn(Cache))));
  });
}

TEST(FontIndexProcesses, AChangedVariableSetsTheIndexAside) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache");
  AnswerInFreshProcess(Cache, T.Path("cold.txt"), true);
  struct TCase {
    const char* Variable;
    std::string Value;
  };
  const TCase Cases[] = {
      {"XDG_DATA_HOME", T.Path("data")},     {"XDG_CONFIG_HOME", T.Path("config")},
      {"FONTCONFIG_PATH", T.Path("fcpath")}, {"HOME", T.Path("home")},
      {"XDG_DATA_DIRS", T.Path("dirs")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Variable);
    AnswerInFreshProcess(Cache, T.Path(std::string(C.Variable) + ".txt"), true, C.Variable, C.Value);
    EXPECT_EQ(test::ReadFile(T.Path(std::string(C.Variable) + ".txt")), test::ReadFile(T.Path("cold.txt")));
  }
}

TEST(FontIndexProcesses, ABadIndexFileIsIgnoredAndWrittenAnew) {
  constexpr char Magic[8] = {'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'};
  test::TSharedScratch T;
  const std::string Cache = T.Path("cache");
  AnswerInFreshProcess(Cache, T.Path("cold.txt"), true);
  // The good file, kept once (a fresh process runs this again).
  if (!fs::exists(T.Path("good.index"))) fs::copy_file(IndexIn(Cache), T.Path("good.index"));
  const std::string Good = test::ReadFile(T.Path("good.index"));
  ASSERT_GT(Good.size(), 100u);
  std::string Garbage(Good.size(), '\0');
  for (size_t I = 0; I < Garbage.size(); ++I) Garbage[I] = static_cast<char>(I * 131 + 7);
  std::string Flipped = Good;
  Flipped[Flipped.size() / 2] ^= 0x20;
  // A whole frame around a body whose first count (the variables) is far
  // beyond its bytes.
  const std::string HugeCount = FrameCacheFile(Magic, FontIndexFormat, "\xff\xff\xff\x7f");
  // The good body in the frame of the format before: such a file may hold
  // an index of a tree that was not stamped whole.
  std::string_view GoodBody;
  ASSERT_TRUE(UnframeCacheFile(Good, Magic, FontIndexFormat, GoodBody));
  const std::string Earlier = FrameCacheFile(Magic, FontIndexFormat - 1, GoodBody);
  struct TCase {
    const char* Name;
    std::string Bytes;
    uintmax_t ExtendTo = 0;  // then made this long (with zeros)
  };
  const TCase Cases[] = {
      {"empty", ""},
      {"truncated", Good.substr(0, Good.size() / 2)},
      {"garbage", Garbage},
      {"one byte changed", Flipped},
      {"a count beyond its bytes", HugeCount},
      {"the format before", Earlier},
      {"larger than 16 MB", Good, MaxFontCacheFileSize + 1},  // last: the others need not read it
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    test::WriteBytes(IndexIn(Cache), C.Bytes);
    if (C.ExtendTo != 0) fs::resize_file(IndexIn(Cache), C.ExtendTo);
    AnswerInFreshProcess(Cache, T.Path("after.txt"), true);
    EXPECT_EQ(test::ReadFile(T.Path("after.txt")), test::ReadFile(T.Path("cold.txt")));
    EXPECT_TRUE(IndexFileParses(Cache));
  }
}

// A step with the test fonts and the cache folder Cache, which cannot be
// written: the answers come all the same, and none is kept in a file.
int AnswerWithoutCache(const std::string& Cache) {
  test::UseTestFonts();
  setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
  const TFontHandle H = Make("Arial");
  return Check(!EnumFontFaces().empty() && H != nullptr && H->GetFamilyName() == "Liberation Sans" &&
                   GetFontIndexStamp() == 0,
               "answers without a cache folder in " + Cache);
}

TEST(FontIndexProcesses, ACacheFolderThatCannotBeMadeIsNotUsed) {
  test::TSharedScratch T;
  // A file stands in the place of the cache's own folder.
  test::WriteBytes(T.Path("blocked/larkspan"), "not a folder");
  QD_IN_FRESH_PROCESS({ return AnswerWithoutCache(T.Path("blocked")); });
  EXPECT_EQ(test::FolderEntries(T.Path("blocked")), std::set<std::string>{"larkspan"});
  EXPECT_EQ(test::ReadFile(T.Path("blocked/larkspan")), "not a folder");
}

// Sets or clears the immutable flag of a folder (nothing can be made in it,
// also by root); false when the file system or the process cannot.
bool SetImmutable(const std::string& Folder, bool On) {
  const int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return false;
  int Flags = 0;
  bool Ok = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
  if (Ok) {
    Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
    Ok = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
  }
  ::close(Fd);
  return Ok;
}

// The cache's own folder exists but nothing can be made in it: without
// write permission for a user other than root, as an immutable folder for
// root (whom permissions do not bind).
TEST(FontIndexProcesses, ACacheFolderWhereNothingCanBeMadeIsNotUsed) {
  test::TSharedScratch T;
  const std::string Cache = T.Path("readonly"), Folder = Cache + "/larkspan";
  fs::create_directories(Folder);
  const bool Root = ::geteuid() == 0;
  if (Root) {
    if (!SetImmutable(Folder, true)) GTEST_SKIP() << "running as root on a file system without immutable folders";
  } else {
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  QD_IN_FRESH_PROCESS({ return AnswerWithoutCache(Cache); });
  EXPECT_TRUE(test::FolderEntries(Folder).empty());
  if (Root) {
    EXPECT_TRUE(SetImmutable(Folder, false));
  } else {
    fs::permissions(Folder, fs::perms::owner_all);
  }
}

// ---------------------------------------------------------------------------
// The file in this process

TFontIndex SampleIndex() {
  TFontIndex I;
  I.Variables = {{"HOME", true, "/home/someone"}, {"FONTCONFIG_FILE", false, ""}};
  I.Paths = {{"/etc/fonts", TFontStampEntry::Folder, 1700000000123456789, 4096},
             {"/nowhere", TFontStampEntry::Absent, 0, 0}};
  TFontFaceInfo F;
  F.Family = "Liberation Sans";
  F.Style = "Bold Italic";
  F.FullName = "Liberation Sans Bold Italic";
  F.FilePath = LiberationDir + "LiberationSans-BoldItalic.ttf";
  F.FaceIndex = 0;
  F.Weight = 700;
  F.Italic = true;
  F.Scalable = true;
  F.Format = TFontFormat::TrueType;
  I.Faces = {F};
  I.Dirs = {"/usr/share/fonts", "/usr/share/fonts/truetype"};
  I.Matches[{"Liberation Sans", 700, true, false, "", false, ""}] = {true, F};
  I.Matches[{"sans-serif", 400, false, true, "ja", true, ""}] = {false, {}};
  I.Matches[{"sans-serif", 400, false, false, "", true, "LANG=ja_JP.UTF-8"}] = {true, F};
  return I;
}

bool SameIndex(const TFontIndex& A, const TFontIndex& B) {
  const auto SameFace = [](const TFontFaceInfo& X, const TFontFaceInfo& Y) {
    return std::tie(X.Family, X.Style, X.FullName, X.FilePath, X.FaceIndex, X.Weight, X.Italic, X.FixedPitch,
                    X.Scalable, X.Format) == std::tie(Y.Family, Y.Style, Y.FullName, Y.FilePath, Y.FaceIndex, Y.Weight,
                                                      Y.Italic, Y.FixedPitch, Y.Scalable, Y.Format);
  };
  if (A.Variables != B.Variables || A.Paths != B.Paths || A.Dirs != B.Dirs || A.Faces.size() != B.Faces.size() ||
      A.Matches.size() != B.Matches.size())
    return false;
  for (size_t I = 0; I < A.Faces.size(); ++I)
    if (!SameFace(A.Faces[I], B.Faces[I])) return false;
  for (auto It = A.Matches.begin(), Jt = B.Matches.begin(); It != A.Matches.end(); ++It, ++Jt)
    if (!(It->first == Jt->first) || It->second.Found != Jt->second.Found || !SameFace(It->second.Face, Jt->second.Face))
      return false;
  return true;
}

TEST(FontIndex, ReadsBackWhatItWroteAndRefusesEveryCutOfIt) {
  const TFontIndex I = SampleIndex();
  const std::string Bytes = I.Serialize();
  TFontIndex Back;
  ASSERT_TRUE(TFontIndex::Parse(Bytes, Back));
  EXPECT_TRUE(SameIndex(I, Back));
  EXPECT_EQ(I.StampHash(), Back.StampHash());
  for (size_t N = 0; N < Bytes.size(); ++N) EXPECT_FALSE(TFontIndex::Parse(Bytes.substr(0, N), Back)) << N;
  EXPECT_FALSE(TFontIndex::Parse(Bytes + '\0', Back));
}

// Bodies framed whole (right length and checksum) whose contents are wrong.
// A body: the variables, paths, faces, folders and matches, each a count
// (4 bytes, little-endian) and its items; a string is its length and bytes.
TEST(FontIndex, RefusesBodiesWithCountsOrValuesOutOfBounds) {
  const std::string Zero4("\0\0\0\0", 4);
  const auto Frame = [](const std::string& Body) {
    return FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, FontIndexFormat, Body);
  };
  TFontIndex Out;
  ASSERT_TRUE(TFontIndex::Parse(Frame(Zero4 + Zero4 + Zero4 + Zero4 + Zero4), Out));  // an empty index
  const struct {
    const char* Name;
    std::string Body;
  } Cases[] = {
      {"variables beyond the bytes", std::string("\x10\0\0\0", 4) + Zero4 + Zero4 + Zero4 + Zero4},
      {"a folder's string beyond the bytes",
       Zero4 + Zero4 + Zero4 + std::string("\1\0\0\0", 4) + std::string("\xff\xff\0\0", 4) + "ab" + Zero4},
      {"a path of an unknown kind",
       Zero4 + std::string("\1\0\0\0", 4) + std::string("\1\0\0\0", 4) + "/" + "\x07" + std::string(16, '\0') +
           Zero4 + Zero4 + Zero4},
      {"a flag that is neither 0 nor 1",
       std::string("\1\0\0\0", 4) + std::string("\1\0\0\0", 4) + "H" + "\x02" + Zero4 + Zero4 + Zero4 + Zero4 + Zero4},
      {"bytes after the last section", Zero4 + Zero4 + Zero4 + Zero4 + Zero4 + "x"},
      {"a section missing", Zero4 + Zero4 + Zero4 + Zero4},
  };
  for (const auto& C : Cases) EXPECT_FALSE(TFontIndex::Parse(Frame(C.Body), Out)) << C.Name;
  // The frame itself: another kind or format, a wrong length.
  const std::string Good = Frame(Zero4 + Zero4 + Zero4 + Zero4 + Zero4);
  EXPECT_FALSE(TFontIndex::Parse(FrameCacheFile({'L', 'K', 'F', 'T', 'A', 'B', 'L', 'E'}, 1, Good.substr(28)), Out));
  // Format 1 held no default language in its matches; format 2 may hold
  // the answers of a tree that was not stamped whole.
  for (const uint32_t Other : {1u, 2u, 4u})
    EXPECT_FALSE(TFontIndex::Parse(FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, Other, Good.substr(28)), Out));
}

TEST(FontIndex, TheStampNoticesAChangedPathOrVariable) {
  test::TSharedScratch T;
  const std::string File = T.Path("fonts.conf"), Later = T.Path("later");
  test::WriteBytes(File, "<fontconfig/>");
  TFontIndex I;
  I.Variables = TFontIndex::CurrentVariables();
  I.StampPaths({File, Later, T.Root(), File});
  ASSERT_EQ(I.Paths.size(), 3u);  // each once, sorted
  EXPECT_TRUE(std::is_sorted(I.Paths.begin(), I.Paths.end(),
                             [](const TFontStampEntry& A, const TFontStampEntry& B) { return A.Path < B.Path; }));
  EXPECT_TRUE(I.StampHolds());
  const uint64_t Hash = I.StampHash();

  // The file's time moved by one nanosecond.
  struct stat St{};
  ASSERT_EQ(::stat(File.c_str(), &St), 0);
  timespec Times[2] = {St.st_atim, St.st_mtim};
  Times[1].tv_nsec = (Times[1].tv_nsec + 1) % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);
  EXPECT_FALSE(I.StampHolds());
  I.StampPaths({File, Later, T.Root()});
  EXPECT_TRUE(I.StampHolds());
  EXPECT_NE(I.StampHash(), Hash);

  // A path that was absent appears.
  fs::create_directories(Later);
  EXPECT_FALSE(I.StampHolds());
  I.StampPaths({File, Later, T.Root()});
  EXPECT_TRUE(I.StampHolds());

  // A variable is set.
  I.Variables[0].Set = !I.Variables[0].Set;
  EXPECT_FALSE(I.StampHolds());
}

}  // namespace
}  // namespace qd
