// Every metafile of the test data converted to R14 and R2000 DXF and read
// back by ezdxf: no audit errors, entity counts that follow the source
// records, and the mapping-mode family drawn as one picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "FerrowinTestSupport.h"
#include "PyxmorePlayer.h"
#include "platform/Fonts.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/TextOut.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

namespace fs = std::filesystem;

// What the source records promise.
struct TRecordCounts {
  int Texts = 0;     // EXTTEXTOUTW with characters
  int Arcs = 0;      // ARC, CHORD, PIE, ARCTO, ANGLEARC
  int Beziers = 0;   // the POLYBEZIER family
};

TRecordCounts CountRecords(const TMetafile& M) {
  TRecordCounts C;
  M.WalkRecords([&](const TEmfRecord& R) {
    switch (R.Type) {
      case EMR_EXTTEXTOUTW:
        if (R.Size >= 56 && R.U32(44) > 0 && (R.U32(52) & ETO_GLYPH_INDEX) == 0) ++C.Texts;
        break;
      case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: case EMR_ANGLEARC: ++C.Arcs; break;
      case EMR_POLYBEZIER: case EMR_POLYBEZIERTO: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO16: ++C.Beziers; break;
      default: break;
    }
  });
  return C;
}

struct TConverted {
  std::string Source, Dxf;
  TRecordCounts Records;
};

// Converts the files of a test-data folder; WMF files are taken once the
// metafile class reads them.
void ConvertFolder(const std::string& Folder, const std::string& OutDir, std::vector<TConverted>& Out,
                   std::vector<std::string>& Refused) {
  std::vector<fs::path> Files;
  for (const auto& Entry : fs::directory_iterator(std::string(QD_TESTDATA_DIR) + "/" + Folder)) Files.push_back(Entry.path());
  std::sort(Files.begin(), Files.end());
  for (const fs::path& F : Files) {
    TMetafile M;
    try {
      M.LoadFromFile(F.string());
    } catch (const Exception& X) {
      Refused.push_back(F.filename().string() + ": " + X.what());
      continue;
    }
    for (uint8_t Version : {uint8_t(0), uint8_t(1)}) {
      TqdPyxmore E;
      E.Version = Version;
      E.LoadFromMetafile(M);
      const std::string Name = OutDir + "/" + F.filename().string() + (Version == 0 ? ".r14.dxf" : ".r2000.dxf");
      E.SaveToFile(Name);
      Out.push_back({F.filename().string(), Name, CountRecords(M)});
    }
  }
}

TEST(FerrowinConversion, TestDataConvertsToDXFThatEzdxfReads) {
  const std::string OutDir = test::OutputDir() + "/ferrowin-conversions";
  fs::create_directories(OutDir);
  std::vector<TConverted> Done;
  std::vector<std::string> EmfRefused, WmfRefused;
  ConvertFolder("emf", OutDir, Done, EmfRefused);
  EXPECT_TRUE(EmfRefused.empty()) << EmfRefused.front();
  const size_t EmfCount = Done.size();
  ConvertFolder("wmf", OutDir, Done, WmfRefused);
  if (Done.size() == EmfCount)
    std::cout << "[ note ] the metafile class reads no WMF file yet: " << WmfRefused.size() << " left out\n";
  else
    EXPECT_TRUE(WmfRefused.empty()) << WmfRefused.front();
  ASSERT_GE(EmfCount, 34u);

  std::string Files;
  for (const TConverted& C : Done) Files += "    r'" + C.Dxf + "',\n";
  int Status = 0;
  const auto Output = test::RunPython(test::EzdxfScript(R"(
import collections
files = [
)" + Files + R"(]
for f in files:
    doc = ezdxf.readfile(f)
    auditor = doc.audit()
    counts = collections.Counter(e.dxftype() for e in doc.modelspace())
    print('FILE', f, len(auditor.errors), ' '.join('%s=%d' % kv for kv in sorted(counts.items())))
    for e in auditor.errors[:3]:
        print('  error', e.message)

# The mapping-mode family: the lines of each, put into the unit box of their
# extents, against those of the text-mode file.
def shape(f):
    doc = ezdxf.readfile(f)
    pts = []
    for e in doc.modelspace().query('LINE'):
        pts += [(e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y)]
    xs = [p[0] for p in pts]; ys = [p[1] for p in pts]
    w = max(xs) - min(xs); h = max(ys) - min(ys)
    return [((x - min(xs)) / w, (y - min(ys)) / h) for x, y in pts]
family = [f for f in files if '/test_mm_' in f and f.endswith('.r14.dxf')]
ref = shape([f for f in family if 'test_mm_text' in f][0])
for f in family:
    s = shape(f)
    worst = max(max(abs(a[0] - b[0]), abs(a[1] - b[1])) for a, b in zip(s, ref)) if len(s) == len(ref) else 9
    print('SHAPE', f, len(s), '%.5f' % worst)
)"),
                                     &Status);
  ASSERT_TRUE(Output.has_value());
  if (Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Output;

  std::map<std::string, std::map<std::string, int>> Counts;
  std::map<std::string, int> Errors;
  int Shapes = 0;
  std::istringstream In(*Output);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Tag, File;
    L >> Tag >> File;
    if (Tag == "FILE") {
      L >> Errors[File];
      std::string KV;
      while (L >> KV) Counts[File][KV.substr(0, KV.find('='))] = std::stoi(KV.substr(KV.find('=') + 1));
    } else if (Tag == "SHAPE") {
      int Points = 0;
      double Worst = 9;
      L >> Points >> Worst;
      EXPECT_GT(Points, 0) << File;
      EXPECT_LT(Worst, 0.02) << File << " is not the text-mode picture up to scale and place";
      ++Shapes;
    }
  }
  EXPECT_EQ(Shapes, 8) << *Output;
  for (const TConverted& C : Done) {
    SCOPED_TRACE(C.Dxf);
    ASSERT_TRUE(Errors.count(C.Dxf)) << *Output;
    EXPECT_EQ(Errors[C.Dxf], 0) << *Output;
    auto& N = Counts[C.Dxf];
    const int Texts = N["TEXT"] + N["MTEXT"];
    EXPECT_LE(Texts, C.Records.Texts);
    if (C.Source == "libemf2svg-test-001.emf") {
      EXPECT_EQ(Texts, 30);
    }
    if (C.Records.Arcs == 0) {
      EXPECT_EQ(N["ARC"], 0);
    }
    if (C.Records.Beziers == 0) {
      EXPECT_EQ(N["SPLINE"], 0);
    } else {
      EXPECT_GT(N["SPLINE"], 0);
    }
  }
}

// Our pictures (LibreCAD) beside the references' (emf2svg-conv, wmf2svg),
// both cropped to their ink: where the reference has ink, ours has too
// (within 2% of the size), at ten places a file.  Fonts and fills differ
// between the readers (LibreCAD draws white fills black and texts in its
// own font), so the check is taken over all files; the contact sheet
// shows each pair.  A suite of its own: CTest runs it beside the other
// conversion checks (each starts LibreCAD per file).
TEST(FerrowinPictures, MatchTheReferencesInk) {
  const std::string OutDir = test::OutputDir() + "/ferrowin-pictures";
  fs::remove_all(OutDir);
  fs::create_directories(OutDir);
  std::string Args;
  int Files = 0;
  for (const char* Folder : {"emf", "wmf"}) {
    std::vector<fs::path> Sources;
    for (const auto& Entry : fs::directory_iterator(std::string(QD_TESTDATA_DIR) + "/" + Folder))
      Sources.push_back(Entry.path());
    std::sort(Sources.begin(), Sources.end());
    for (const fs::path& F : Sources) {
      TqdPyxmore E;
      E.LoadFromFile(F.string());
      const std::string Name = F.filename().string();
      const std::string Dxf = OutDir + "/" + Name + ".dxf";
      E.SaveToFile(Dxf);
      // wmf2svg refuses this one: the EMF of the same picture stands in.
      const std::string Source = Name == "test_libuemf_ref.wmf"
                                     ? std::string(QD_TESTDATA_DIR) + "/emf/test_libuemf_ref.emf"
                                     : F.string();
      Args += "'" + Name + "=" + Dxf + "=" + Source + "', ";
      ++Files;
    }
  }
  std::ifstream Script(std::string(QD_SOURCE_DIR) + "/apps/ferrowin/tests/pictures.py");
  std::string Body((std::istreambuf_iterator<char>(Script)), std::istreambuf_iterator<char>());
  Body.replace(Body.find("sys.exit(main())"), 16,
               "sys.argv = ['pictures.py', r'" + OutDir + "', " + Args + "]\n    sys.exit(main())");
  int Status = 0;
  const auto Output = test::RunPython(Body, &Status);
  ASSERT_TRUE(Output.has_value());
  if (Status == 3) GTEST_SKIP() << *Output;
  ASSERT_EQ(Status, 0) << *Output;
  std::istringstream In(*Output);
  std::string Tag, Name;
  int Hits = 0, Total = 0, Pictures = 0;
  while (In >> Tag >> Name) {
    if (Tag == "PICTURE" && In >> Hits) {
      Total += Hits;
      ++Pictures;
    }
  }
  EXPECT_EQ(Pictures, Files) << *Output;
  EXPECT_GE(Total, Pictures * 10 * 85 / 100) << *Output;
  EXPECT_TRUE(fs::exists(OutDir + "/contact.png"));
  std::cout << *Output;
}

// A gray picture of pdftoppm's (binary PGM, 8 bits).
struct TGrayPicture {
  int Width = 0, Height = 0;
  std::string Pixels;
  int At(int X, int Y) const { return uint8_t(Pixels[size_t(Y) * size_t(Width) + size_t(X)]); }
};

TGrayPicture ReadPgm(const std::string& Bytes) {
  TGrayPicture P;
  std::istringstream In(Bytes);
  std::string Magic;
  int Max = 0;
  In >> Magic >> P.Width >> P.Height >> Max;
  if (Magic != "P5" || Max != 255 || P.Width <= 0 || P.Height <= 0) return {};
  In.get();
  const size_t Size = size_t(P.Width) * size_t(P.Height);
  const size_t At = size_t(In.tellg());
  if (Bytes.size() < At + Size) return {};
  P.Pixels = Bytes.substr(At, Size);
  return P;
}

// A chart on a near-white background (cream, and a light blue-grey panel,
// whose nearest palette entry is 7) with black labels on both.  The fills
// keep their true colour beside colour 7, so that on a white page they
// stay light (LibreCAD's print to PDF) and the labels stay readable; the
// labels keep black's rule (colour 7 alone).
TEST(FerrowinConversion, NearWhiteBackgroundsKeepTheirTrueColourUnderBlackLabels) {
  constexpr TColor Cream = 0xF0FBFF;     // #FFFBF0
  constexpr TColor BlueGrey = 0xF8E5E5;  // #E5E5F8
  struct TLabel {
    int32_t X, Y;
    const char* Text;
  };
  constexpr int32_t LabelHeight = 20;
  const TLabel Labels[] = {{20, 14, "Sales"}, {300, 14, "2026"}, {80, 100, "North"}, {80, 180, "South"}};
  TMetafile M;
  {
    TMetafileCanvas C(M);
    C.SelectPen(MakePen(TPenStyle::Null, 0, 0));
    C.SelectBrush(TBrush{TBrushStyle::Solid, Cream, THatchStyle::Horizontal});
    C.Rectangle(0, 0, 400, 300);
    C.SelectBrush(TBrush{TBrushStyle::Solid, BlueGrey, THatchStyle::Horizontal});
    C.Rectangle(50, 70, 350, 250);
    C.SetBkMode(TBkMode::Transparent);
    C.SetTextColor(0);
    C.SetTextAlign(taLeft | taTop);
    TLogFont LF;
    LF.lfHeight = -LabelHeight;
    LF.lfWeight = 700;
    LF.lfFaceName = "Liberation Sans";
    const TFontHandle Font = CreateFontIndirect(LF);
    ASSERT_TRUE(Font);
    for (const TLabel& L : Labels) ExtTextOut(C, *Font, L.X, L.Y, 0, nullptr, std::string_view(L.Text));
    C.Close();
  }
  const std::string OutDir = test::OutputDir() + "/ferrowin-nearwhite";
  fs::remove_all(OutDir);
  fs::create_directories(OutDir);
  std::string Files;
  for (uint8_t Version : {uint8_t(0), uint8_t(1)}) {
    TqdPyxmore E;
    E.Version = Version;
    E.LoadFromMetafile(M);
    const std::string Name = OutDir + (Version == 0 ? "/chart.r14.dxf" : "/chart.r2000.dxf");
    E.SaveToFile(Name);
    Files += "    r'" + Name + "',\n";
  }

  // What ezdxf reads: per entity its type, colour number and true colour.
  int Status = 0;
  const auto Output = test::RunPython(test::EzdxfScript(R"(
for f in [
)" + Files + R"(]:
    doc = ezdxf.readfile(f)
    assert len(doc.audit().errors) == 0, f
    for e in doc.modelspace():
        tc = e.dxf.get('true_color')
        print(f.split('.')[-2], e.dxftype(), e.dxf.color, '-' if tc is None else '%06X' % tc)
)"),
                                     &Status);
  ASSERT_TRUE(Output.has_value());
  if (Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Output;
  std::map<std::string, std::multiset<std::string>> Read;  // per version
  std::istringstream In(*Output);
  for (std::string Version, Type, Color, True; In >> Version >> Type >> Color >> True;)
    Read[Version].insert(Type + " " + Color + " " + True);
  for (const char* Version : {"r14", "r2000"}) {
    SCOPED_TRACE(Version);
    const std::multiset<std::string>& R = Read[Version];
    EXPECT_EQ(R.count("HATCH 7 FFFBF0"), 1u) << *Output;
    EXPECT_EQ(R.count("HATCH 7 E5E5F8"), 1u) << *Output;
    size_t Texts = 0;
    for (const std::string& Entry : R)
      if (Entry.rfind("TEXT", 0) == 0 || Entry.rfind("MTEXT", 0) == 0) {
        ++Texts;
        EXPECT_TRUE(Entry == "TEXT 7 -" || Entry == "MTEXT 7 -") << Entry;
      }
    EXPECT_EQ(Texts, std::size(Labels)) << *Output;
  }

  // LibreCAD prints the drawing on a white page.
  if (test::RunTool("command -v librecad && command -v pdftoppm").Status != 0)
    GTEST_SKIP() << "LibreCAD or pdftoppm is not installed";
  const std::string Dxf = OutDir + "/chart.r2000.dxf", Pdf = OutDir + "/chart.r2000.pdf";
  const test::TToolResult Print = test::RunTool("cd " + test::ShellQuoted(OutDir) +
                                                " && QT_QPA_PLATFORM=offscreen timeout 600 librecad dxf2pdf -a " +
                                                test::ShellQuoted(Dxf));
  ASSERT_TRUE(fs::exists(Pdf)) << Print.Output;
  const test::TToolResult Render = test::RunTool("pdftoppm -gray -r 72 -singlefile " + test::ShellQuoted(Pdf) + " " +
                                                 test::ShellQuoted(OutDir + "/chart"));
  ASSERT_EQ(Render.Status, 0) << Render.Output;
  test::RunTool("pdftoppm -png -r 72 -singlefile " + test::ShellQuoted(Pdf) + " " + test::ShellQuoted(OutDir + "/chart"));
  const TGrayPicture Page = ReadPgm(test::ReadFile(OutDir + "/chart.pgm"));
  ASSERT_GT(Page.Width, 0);
  // The picture: the box of every pixel darker than the page.
  int Left = Page.Width, Top = Page.Height, Right = -1, Bottom = -1;
  for (int Y = 0; Y < Page.Height; ++Y)
    for (int X = 0; X < Page.Width; ++X)
      if (Page.At(X, Y) < 254) {
        Left = std::min(Left, X);
        Right = std::max(Right, X);
        Top = std::min(Top, Y);
        Bottom = std::max(Bottom, Y);
      }
  ASSERT_GT(Right - Left, 100) << "nothing printed";
  const double SX = (Right - Left + 1) / 400.0, SY = (Bottom - Top + 1) / 300.0;
  EXPECT_NEAR(SX, SY, 0.02 * SX) << "the picture is the background's 400 x 300 box";
  // Mean and dark pixels (below 100) of a box of the metafile's units.
  auto Measure = [&](double L, double T, double R, double B, int& Dark) {
    double Sum = 0;
    int N = 0;
    Dark = 0;
    for (int Y = Top + int(T * SY); Y <= std::min(Bottom, Top + int(B * SY)); ++Y)
      for (int X = Left + int(L * SX); X <= std::min(Right, Left + int(R * SX)); ++X) {
        Sum += Page.At(X, Y);
        Dark += Page.At(X, Y) < 100;
        ++N;
      }
    return N == 0 ? 0.0 : Sum / N;
  };
  int Dark = 0;
  // The backgrounds, away from the labels: their own light greys.
  EXPECT_GT(Measure(10, 220, 45, 290, Dark), 245) << "cream";
  EXPECT_EQ(Dark, 0);
  const double Panel = Measure(200, 100, 340, 240, Dark);
  EXPECT_GT(Panel, 215) << "light blue-grey";
  EXPECT_LT(Panel, 245) << "light blue-grey";
  EXPECT_EQ(Dark, 0);
  // Each label: dark strokes at its place (LibreCAD draws texts in a thin
  // stroke font: a twenty-fifth of the box or more) on a light ground.
  for (const TLabel& L : Labels) {
    const double Mean = Measure(L.X, L.Y, L.X + 2.5 * LabelHeight, L.Y + LabelHeight, Dark);
    const int Pixels = int(2.5 * LabelHeight * SX) * int(LabelHeight * SY);
    EXPECT_GT(Dark, Pixels / 25) << L.Text;
    EXPECT_GT(Mean, 128) << L.Text << ": a label is strokes on a light ground";
  }
}

// Damaged files: each one is refused with a message naming the fault, or
// converts into a file ezdxf reads.
TEST(FerrowinConversion, CorruptedMetafilesAreRefusedOrConverted) {
  const std::string OutDir = test::OutputDir() + "/ferrowin-corrupted";
  fs::create_directories(OutDir);
  int Refused = 0;
  std::string Files;
  for (const auto& Entry : fs::directory_iterator(std::string(QD_TESTDATA_DIR) + "/emf-corrupted")) {
    if (Entry.path().extension() != ".emf") continue;
    SCOPED_TRACE(Entry.path().filename().string());
    try {
      TqdPyxmore E;
      E.LoadFromFile(Entry.path().string());
      const std::string Name = OutDir + "/" + Entry.path().filename().string() + ".dxf";
      E.SaveToFile(Name);
      Files += "    r'" + Name + "',\n";
    } catch (const Exception& X) {
      ++Refused;
      EXPECT_GT(std::string(X.what()).size(), 20u) << X.what();
    }
  }
  EXPECT_GT(Refused, 0);
  if (Files.empty()) return;
  int Status = 0;
  const auto Output = test::RunPython(test::EzdxfScript("for f in [\n" + Files + "]:\n"
                                                        "    print(len(ezdxf.readfile(f).audit().errors))\n"),
                                      &Status);
  ASSERT_TRUE(Output.has_value());
  if (Status == 3) GTEST_SKIP() << "ezdxf is not installed";
  ASSERT_EQ(Status, 0) << *Output;
  std::istringstream In(*Output);
  int Errors = 0;
  for (int N = 0; In >> N;) Errors += N;
  EXPECT_EQ(Errors, 0) << *Output;
}

}  // namespace
}  // namespace qd
