// The exporter base: the safe file save, the save bracket and its
// end-of-export notice, progress, error exits and the glyph-outline sink.

#include "export/Larkspan.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "drawing/CADImage.h"
#include "export/SimpleExport.h"
#include "foundation/qdConsts.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

using test::FolderEntries;
using test::ReadFile;

QD_DECLARE_EXCEPTION(ETestBodyError, Exception);
QD_DECLARE_EXCEPTION(ETestWriterError, Exception);

// Writes 4 KB, then returns or raises.
class TTestExporter : public TqdLarkspan {
public:
  // Keeps its own pointer to the image so GetConverter can return null when the exporter is built
  // without one, which the tests with nullptr rely on.
  explicit TTestExporter(TqdCADImage* AImage) : TqdLarkspan(AImage), Image(AImage) {}
  bool Fail = false;
  bool OwnErrors = false;
  // With no image there is no converter, so a notice's Source comes out as 0, as the persistence
  // test checks.
  TqdDXFConverter* GetConverter() const override { return Image ? Image->GetConverter() : nullptr; }
  // OwnErrors chooses the class that RaiseIf and RaiseIfFmt throw: off gives the base class's
  // choice, on gives ETestWriterError.
  const TqdExceptionClass& GetExceptionClass() const override {
    return OwnErrors ? ExceptionClassOf<ETestWriterError>("ETestWriterError") : TqdLarkspan::GetExceptionClass();
  }
  using TqdLarkspan::DoProgress;
  // 4096 bytes cycling through A to Z, so index 27 holds 'B'; it is four times the 1024-byte file
  // size limit of the SmallFileSizeLimit case, so that write must be refused.
  static std::string Body() {
    std::string S(4096, '\0');
    for (std::size_t I = 0; I < S.size(); ++I) S[I] = static_cast<char>('A' + I % 26);
    return S;
  }

protected:
  // The whole body is written before the throw, so a failing save has already produced 4096 bytes;
  // the tests check that the old target survives anyway and that the stream still holds all 4096.
  void SaveToStreamCustom(TStream& Stream) override {
    Stream.WriteString(Body());
    if (Fail) throw ETestBodyError("the body failed");
  }

private:
  TqdCADImage* Image;
};

// The inner scope closes the stream so the bytes are flushed before the mode is set; a failed
// ASSERT returns only from this helper.
void WriteFile(const std::string& Name, const std::string& Bytes, mode_t Mode) {
  {
    std::ofstream F(Name, std::ios::binary);
    F << Bytes;
  }
  ASSERT_EQ(::chmod(Name.c_str(), Mode), 0);
}

// Keeps the permission bits together with setuid, setgid and sticky, and gives 0 when stat fails,
// as it does for a missing file.
mode_t ModeOf(const std::string& Name) {
  struct stat St {};
  return ::stat(Name.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0;
}

enum class TEnv { Plain, MissingFolder, ReadOnlyFolder, SmallFileSizeLimit };

struct TSaveCase {
  const char* Name;
  TEnv Env;
  bool TargetExists;
  mode_t TargetMode;
  bool BodyFails;
  // For the read-only case the expected error assumes the child cannot write, which is why
  // SaveInChild drops root privileges.
  const char* Expected;  // "ok" or the class of the expected error
  mode_t ExpectedMode;   // after a success
};

// 0664 for a new file is 0666 with the child's umask 002 applied; ExpectedMode is 0 and unused for
// every failing case.
const TSaveCase SaveCases[] = {
    {"FailingBodyKeepsTheOldFile", TEnv::Plain, true, 0604, true, "ETestBodyError", 0},
    {"SuccessKeepsTheTargetsMode", TEnv::Plain, true, 0640, false, "ok", 0640},
    {"NewFileGetsTheUmaskNotTheTemporaryMode", TEnv::Plain, false, 0, false, "ok", 0664},
    {"MissingFolderCreatesNothing", TEnv::MissingFolder, false, 0, false, "EFCreateError", 0},
    {"ReadOnlyFolderKeepsTheTarget", TEnv::ReadOnlyFolder, true, 0644, false, "EFCreateError", 0},
    {"WriteRefusedAtCloseKeepsTheTarget", TEnv::SmallFileSizeLimit, true, 0644, false, "EWriteError", 0},
};

// Names the case in test listings (not its bytes).
void PrintTo(const TSaveCase& C, std::ostream* Os) { *Os << C.Name; }

class SaveToFileCase : public ::testing::TestWithParam<TSaveCase> {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so Tmpl must be a writable array.
    char Tmpl[] = "/tmp/qd_export_XXXXXX";
    ASSERT_NE(::mkdtemp(Tmpl), nullptr);
    Root = Tmpl;
    // Reachable by the unprivileged user of the read-only case.
    ASSERT_EQ(::chmod(Root.c_str(), 0755), 0);
    Folder = Root + "/out";
    ASSERT_EQ(::mkdir(Folder.c_str(), 0755), 0);
  }
  // The folder is made writable again first, since a failing test may stop before restoring it and
  // unlink would then fail.
  void TearDown() override {
    ::chmod(Folder.c_str(), 0755);
    for (const std::string& N : FolderEntries(Folder)) ::unlink((Folder + "/" + N).c_str());
    ::rmdir(Folder.c_str());
    ::rmdir(Root.c_str());
  }

  // Runs the save in a child process (the limits and the user it may need
  // must not reach the test program) and returns "ok" or "<error class>:
  // <message>".
  std::string SaveInChild(const std::string& Target, const TSaveCase& C) {
    return test::RunInChild([&]() -> std::string {
      ::umask(002);
      // Only root needs the drop; 65534 is used for both group and user, and the group is set
      // first because after setresuid the process may no longer change it.
      if (C.Env == TEnv::ReadOnlyFolder && ::geteuid() == 0) {
        // A privileged process writes into any folder: drop to nobody.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return "setresuid failed";
      }
      if (C.Env == TEnv::SmallFileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit L{};
        ::getrlimit(RLIMIT_FSIZE, &L);
        // Only the soft limit is lowered, to 1024 bytes, below the 4096-byte body.
        L.rlim_cur = 1024;
        ::setrlimit(RLIMIT_FSIZE, &L);
      }
      // Only the body's own error is caught here; any other error is left for RunInChild to turn
      // into its "<class>: <message>" text.
      try {
        TTestExporter E(nullptr);
        E.Fail = C.BodyFails;
        E.SaveToFile(Target);
        return "ok";
      } catch (const ETestBodyError& X) {
        return std::string("ETestBodyError: ") + X.what();
      }
    });
  }

  std::string Root, Folder;
};

TEST_P(SaveToFileCase, Table) {
  const TSaveCase& C = GetParam();
  const std::string Old = "the previous contents\n";
  std::string Target = Folder + "/drawing.dxf";
  // The extra folder level does not exist, so creating the target must fail without creating the
  // folder.
  if (C.Env == TEnv::MissingFolder) Target = Folder + "/missing/drawing.dxf";
  if (C.TargetExists) WriteFile(Target, Old, C.TargetMode);
  // The folder is made read-only after the target is written, so the old file is in place before
  // the save is attempted.
  if (C.Env == TEnv::ReadOnlyFolder) {
    ASSERT_EQ(::chmod(Folder.c_str(), 0555), 0);
  }

  std::string Result = SaveInChild(Target, C);
  ::chmod(Folder.c_str(), 0755);

  // "ok" has no colon, so find gives npos and substr keeps the whole string; "EWriteError: ..."
  // gives "EWriteError".
  std::string Kind = Result.substr(0, Result.find(':'));
  EXPECT_EQ(Kind, C.Expected) << Result;
  if (std::string(C.Expected) == "ok") {
    EXPECT_EQ(ReadFile(Target), TTestExporter::Body());
    EXPECT_EQ(ModeOf(Target), C.ExpectedMode);
  } else if (C.TargetExists) {
    EXPECT_EQ(ReadFile(Target), Old);
    EXPECT_EQ(ModeOf(Target), C.TargetMode);
  }
  if (std::string(C.Expected) == "EFCreateError") {
    EXPECT_NE(Result.find("Cannot create file"), std::string::npos);
  }
  // Nothing else is left in the folder: no temporary file, no created folder.
  std::set<std::string> Expected;
  // The target is expected only if it existed before or the save succeeded, so a leftover
  // temporary file or created folder makes the sets differ.
  if (C.TargetExists || std::string(C.Expected) == "ok") {
    Expected.insert("drawing.dxf");
  }
  EXPECT_EQ(FolderEntries(Folder), Expected);
}

// The case names become the test names, so each must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(Larkspan, SaveToFileCase, ::testing::ValuesIn(SaveCases),
                         [](const ::testing::TestParamInfo<TSaveCase>& I) { return std::string(I.param.Name); });

// ---------------------------------------------------------------- the save bracket

class TRecordingListener : public IqdLogListener {
public:
  // Holds a reference, so the vector must outlive the listener.
  explicit TRecordingListener(std::vector<TqdLogParam>& AOut) : Out(AOut) {}
  void Notify(const TqdLogParam& Param) override { Out.push_back(Param); }

private:
  std::vector<TqdLogParam>& Out;
};

// Pushes at construction and pops at destruction, which assumes no other listener is added or
// removed in between.
class ListenerScope {
public:
  explicit ListenerScope(std::vector<TqdLogParam>& Out) {
    LogListeners.push_back(std::make_unique<TRecordingListener>(Out));
  }
  ~ListenerScope() { LogListeners.pop_back(); }
};

TEST(LarkspanSaveToStream, FailingBodySendsOneNoticeAndTheExceptionArrivesUnchanged) {
  TqdCADImage Image;
  TTestExporter E(&Image);
  E.Fail = true;
  std::vector<TqdLogParam> Notices;
  ListenerScope Scope(Notices);
  TMemoryStream Stream;
  try {
    E.SaveToStream(Stream);
    FAIL() << "no exception";
  } catch (const ETestBodyError& X) {
    EXPECT_STREQ(X.what(), "the body failed");
  }
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_EQ(Notices[0].Kind, 2);
  // The whole address of the document, not its low half.
  EXPECT_EQ(Notices[0].Source, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Image.GetConverter())));
  // Value carries only the low 32 bits of the stream's address, read as a signed number.
  EXPECT_EQ(Notices[0].Value, static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Stream))));
  EXPECT_TRUE(Notices[0].Text.empty());
  // The notice is sent even though the body threw, and the bytes written before the throw stay in
  // the stream.
  EXPECT_EQ(Stream.GetSize(), 4096);
}

TEST(LarkspanSaveToStream, StreamPersistenceInterface) {
  TTestExporter E(nullptr);
  IStreamPersist& Persist = E;
  TMemoryStream Stream(std::vector<uint8_t>{1, 2, 3});
  // LoadFromStream does nothing here: neither the position nor the size of the stream changes.
  EXPECT_NO_THROW(Persist.LoadFromStream(Stream));
  EXPECT_EQ(Stream.GetPosition(), 0);
  EXPECT_EQ(Stream.GetSize(), 3);
  std::vector<TqdLogParam> Notices;
  ListenerScope Scope(Notices);
  TMemoryStream Out;
  Persist.SaveToStream(Out);
  EXPECT_EQ(Out.GetSize(), 4096);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_EQ(Notices[0].Source, 0u);  // the base exports no document
}

TEST(LarkspanProgress, HandlerGetsZeroRectangleAndEmptyMessage) {
  TTestExporter E(nullptr);
  // Without a handler DoProgress returns without doing anything.
  EXPECT_NO_THROW(E.DoProgress(TProgressStage::Starting, 0));  // no handler: nothing
  int Calls = 0;
  // The handler receives the exporter as sender, the given stage and percent, no redraw request,
  // an all-zero rectangle and an empty message.
  E.OnProgress = [&](TObject* Sender, TProgressStage Stage, uint8_t Percent, bool RedrawNow, const TRect& R,
                     const std::string& Msg) {
    ++Calls;
    EXPECT_EQ(Sender, &E);
    EXPECT_EQ(Stage, TProgressStage::Running);
    EXPECT_EQ(Percent, 42);
    EXPECT_FALSE(RedrawNow);
    EXPECT_EQ(R.Left, 0);
    EXPECT_EQ(R.Top, 0);
    EXPECT_EQ(R.Right, 0);
    EXPECT_EQ(R.Bottom, 0);
    EXPECT_TRUE(Msg.empty());
  };
  E.DoProgress(TProgressStage::Running, 42);
  EXPECT_EQ(Calls, 1);
}

TEST(LarkspanErrors, RaiseIfUsesTheWritersExceptionClass) {
  TTestExporter E(nullptr);
  // A false condition neither formats nor throws.
  EXPECT_NO_THROW(E.RaiseIf(false, "never"));
  EXPECT_NO_THROW(E.RaiseIfFmt(false, "%d", {int64_t{1}}));
  try {
    E.RaiseIf(true, "plain");
    FAIL();
  } catch (const ETestWriterError&) {
    FAIL() << "the base class raises Exception";
  } catch (const Exception& X) {
    EXPECT_STREQ(X.what(), "plain");
  }
  E.OwnErrors = true;
  try {
    // Each specifier is formatted from its own argument: %04X of 255 gives 00FF, %.2f of 2.5 gives
    // 2.50, and %% gives a single %.
    E.RaiseIfFmt(true, "Bad %s at %d (0x%04X), %.2f%%", {std::string("entity"), int64_t{12}, int64_t{255}, 2.5});
    FAIL();
  } catch (const ETestWriterError& X) {
    EXPECT_STREQ(X.what(), "Bad entity at 12 (0x00FF), 2.50%");
  }
}

TEST(LarkspanErrors, FormatRefusesMissingAndMismatchedArguments) {
  // Too few arguments, a string for %d and an unknown specifier all raise EConvertError, while %s
  // accepts numbers.
  EXPECT_THROW(FormatMessage("%d and %d", {int64_t{1}}), EConvertError);
  EXPECT_THROW(FormatMessage("%d", {std::string("x")}), EConvertError);
  EXPECT_THROW(FormatMessage("%q", {int64_t{1}}), EConvertError);
  EXPECT_EQ(FormatMessage("%s|%s", {int64_t{-3}, 0.5}), "-3|0.5");
}

// ---------------------------------------------------------------- glyph outlines

class TRecordingExport : public TqdSimpleExport {
public:
  TRecordingExport() : TqdSimpleExport(nullptr) {}
  std::vector<std::string> Calls;
  const TPoint* LastPoints = nullptr;
  const int32_t* LastCounts = nullptr;
  int32_t LastCount = -1;
  void SetFillColor(int32_t Color) override { Calls.push_back("SetFillColor " + std::to_string(Color)); }
  // 0x123456 is 1193046 in decimal, the value the adapter test expects to be passed to
  // SetFillColor.
  int32_t GetFillColor() const override { return 0x123456; }
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override {
    Calls.push_back("DrawPolyPolygon");
    // Records the pointers themselves so the test can check that the adapter passes the caller's
    // arrays through unchanged.
    LastPoints = Points, LastCounts = Counts, LastCount = Count;
  }
  void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override {
    Calls.push_back("DrawPolyPolyline");
    LastPoints = Points, LastCounts = Counts, LastCount = Count;
  }

protected:
  void SaveToStreamCustom(TStream&) override {}
};

TEST(LarkspanExportAdapter, PassesOutlinesToTheExporter) {
  TRecordingExport Rec;
  // ExportAdapter is shared, so the test sets its Exporter and clears it again at the end.
  TqdExportAdapter& A = ExportAdapter;
  A.Exporter = &Rec;
  const TPoint Points[] = {{0, 0}, {10, 0}, {10, 10}, {20, 20}, {30, 20}, {30, 30}};
  const int32_t Counts[] = {3, 3};

  // A count of 0 reaches the exporter with neither call.
  A.PolyPolygon(Points, Counts, 0);
  A.PolyPolyline(Points, Counts, 0);
  EXPECT_TRUE(Rec.Calls.empty());

  A.PolyPolygon(Points, Counts, 2);
  // A polygon first sets the exporter's own fill color, then draws; a polyline only draws.
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"SetFillColor 1193046", "DrawPolyPolygon"}));
  EXPECT_EQ(Rec.LastPoints, Points);
  EXPECT_EQ(Rec.LastCounts, Counts);
  EXPECT_EQ(Rec.LastCount, 2);

  Rec.Calls.clear();
  A.PolyPolyline(Points, Counts, 2);
  EXPECT_EQ(Rec.Calls, (std::vector<std::string>{"DrawPolyPolyline"}));
  EXPECT_EQ(Rec.LastCount, 2);
  // Cleared so the shared adapter keeps no pointer to this local exporter once it is destroyed.
  A.Exporter = nullptr;
}

}  // namespace
}  // namespace qd
