// The scripts that run programs on a virtual X display (tools/
// virtual_display.sh and tools/librecad_open.sh), run with stand-ins for
// xvfb-run, LibreCAD and the window tools: a run whose program cannot
// connect to the display is made again, and a display number whose lock
// file is taken does not use up one of the tries.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

// A folder of its own with a bin/ folder of stand-ins ahead of PATH.
//
// xvfb-run notes each display number it is given in "displays" and runs
// the command with DISPLAY set, except that it fails (as a server that
// cannot start does) as often as "xvfb-fails" says.  librecad notes each
// start in "starts"; it says it cannot connect to the display (as Qt says
// it, on its error output) as often as "refusals" says, else it traces a
// file read whole and waits to be ended.  xdotool finds no window and
// import leaves an empty picture.
class VirtualDisplay : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "qd_display_XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Base = Template;
    fs::create_directories(Base + "/bin");
    fs::create_directories(Base + "/locks");
    Tool("xvfb-run", R"SH(#!/bin/bash
S=$(dirname "$0")/..
N=$2
shift 4
echo "$N" >>"$S/displays"
F=$(cat "$S/xvfb-fails" 2>/dev/null || echo 0)
if [ "$F" -gt 0 ]; then
  echo $((F - 1)) >"$S/xvfb-fails"
  echo "xvfb-run: error: Xvfb failed to start" >&2
  exit 1
fi
DISPLAY=":$N" exec "$@"
)SH");
    Tool("librecad", R"SH(#!/bin/bash
S=$(dirname "$0")/..
echo start >>"$S/starts"
R=$(cat "$S/refusals" 2>/dev/null || echo 0)
if [ "$R" -gt 0 ]; then
  echo $((R - 1)) >"$S/refusals"
  echo "qt.qpa.xcb: could not connect to display $DISPLAY" >&2
  exit 134
fi
echo "fileImport: reading file: OK"
echo "main: loading files: OK"
exec sleep 60
)SH");
    Tool("xdotool", "#!/bin/bash\nexit 1\n");
    Tool("import", "#!/bin/bash\n: >\"${@: -1}\"\n");
  }
  void TearDown() override { fs::remove_all(Base); }

  void Tool(const std::string& Name, const std::string& Text) {
    const std::string Path = Base + "/bin/" + Name;
    std::ofstream(Path) << Text;
    fs::permissions(Path, fs::perms::owner_all);
  }
  void Set(const std::string& Name, int Value) { std::ofstream(Base + "/" + Name) << Value << "\n"; }
  std::vector<std::string> Lines(const std::string& Name) const {
    std::vector<std::string> L;
    std::istringstream S(test::ReadFile(Base + "/" + Name));
    for (std::string Line; std::getline(S, Line);) L.push_back(Line);
    return L;
  }
  // Runs Script with bash, the stand-ins first on PATH and the lock files
  // in our own folder.
  test::TToolResult Run(const std::string& Script) const {
    return test::RunTool("cd " + test::ShellQuoted(Base) + " && PATH=" + test::ShellQuoted(Base + "/bin") +
                         ":$PATH QD_X_LOCK_DIR=" + test::ShellQuoted(Base + "/locks") + " bash -c " +
                         test::ShellQuoted(Script) + " 2>&1");
  }

  std::string Base;
};

TEST_F(VirtualDisplay, ALibreCADRunThatCannotConnectIsMadeAgainAndReportsEachFileOnce) {
  const std::string Drawing = Base + "/drawing.dxf";
  std::ofstream(Drawing) << "0\nEOF\n";
  const std::string Other = Base + "/other.dxf";
  std::ofstream(Other) << "0\nEOF\n";
  // The first start of the first run cannot connect; the second run reads
  // both files.
  Set("refusals", 1);
  const test::TToolResult R = Run("bash " + test::ShellQuoted(std::string(QD_SOURCE_DIR) + "/tools/librecad_open.sh") +
                                  " out " + test::ShellQuoted(Drawing) + " " + test::ShellQuoted(Other));
  EXPECT_EQ(R.Status, 0) << R.Output;
  EXPECT_EQ(Lines("displays").size(), 2u) << R.Output;
  EXPECT_EQ(Lines("starts").size(), 3u) << R.Output;
  int Ok = 0, Failed = 0;
  std::istringstream S(R.Output);
  for (std::string Line; std::getline(S, Line);) {
    Ok += Line.rfind("OK ", 0) == 0;
    Failed += Line.rfind("FAIL ", 0) == 0;
  }
  EXPECT_EQ(Ok, 2) << R.Output;
  EXPECT_EQ(Failed, 0) << R.Output;
  EXPECT_NE(R.Output.find("could not connect to display"), std::string::npos) << R.Output;
}

TEST_F(VirtualDisplay, NumbersWhoseLockFileIsTakenUseUpNoTry) {
  // The numbers the script takes after a given seed, from a run whose
  // server never starts (five tries; the pauses between them are left
  // out); then a run after the same seed with the first four of them
  // locked and a server that fails once.
  const std::string Script = "source " + test::ShellQuoted(std::string(QD_SOURCE_DIR) + "/tools/virtual_display.sh") +
                             R"SH(
sleep() { :; }
echo 5 >xvfb-fails
RANDOM=4242
on_virtual_display 8x8x24 true && exit 10
[ "$(wc -l <displays)" = 5 ] || exit 11
for N in $(head -4 displays); do : >"locks/.X$N-lock"; done
mv displays first-displays
echo 1 >xvfb-fails
RANDOM=4242
on_virtual_display 8x8x24 true || exit 12
)SH";
  const test::TToolResult R = Run(Script);
  ASSERT_EQ(R.Status, 0) << R.Output;
  const std::vector<std::string> First = Lines("first-displays"), Then = Lines("displays");
  ASSERT_EQ(First.size(), 5u);
  ASSERT_EQ(Then.size(), 2u) << "the server that failed once and the one that ran";
  EXPECT_EQ(Then[0], First[4]);
  for (size_t I = 0; I < 4; ++I) EXPECT_NE(Then[1], First[I]);
}

}  // namespace
}  // namespace qd
