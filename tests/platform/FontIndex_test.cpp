#include "platform/FontIndex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  const std::string HugeCount = FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, 1, "\xff\xff\xff\x7f");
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

TEST(FontIndexProcesses, ACacheFolderThatCannotBeWrittenIsNotUsed) {
  test::TSharedScratch T;
  // The cache's own folder cannot be made: a file stands in its place.
  test::WriteBytes(T.Path("blocked/larkspan"), "not a folder");
  const auto Answers = [](const std::string& Cache) {
    test::UseTestFonts();
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    const TFontHandle H = Make("Arial");
    return Check(!EnumFontFaces().empty() && H != nullptr && H->GetFamilyName() == "Liberation Sans" &&
                     GetFontIndexStamp() == 0,
                 "answers without a cache folder in " + Cache);
  };
  QD_IN_FRESH_PROCESS({ return Answers(T.Path("blocked")); });
  EXPECT_EQ(test::FolderEntries(T.Path("blocked")), std::set<std::string>{"larkspan"});
  EXPECT_EQ(test::ReadFile(T.Path("blocked/larkspan")), "not a folder");

  // A folder without write permission (which binds only a user other than
  // root).
  if (::geteuid() != 0) {
    fs::create_directories(T.Path("readonly"));
    fs::permissions(T.Path("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    QD_IN_FRESH_PROCESS({ return Answers(T.Path("readonly")); });
    EXPECT_TRUE(test::FolderEntries(T.Path("readonly")).empty());
    fs::permissions(T.Path("readonly"), fs::perms::owner_all);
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
  I.Matches[{"Liberation Sans", 700, true, false, "", false}] = {true, F};
  I.Matches[{"sans-serif", 400, false, true, "ja", true}] = {false, {}};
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
    return FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, 1, Body);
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
  EXPECT_FALSE(TFontIndex::Parse(FrameCacheFile({'L', 'K', 'F', 'O', 'N', 'T', 'I', 'X'}, 2, Good.substr(28)), Out));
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
