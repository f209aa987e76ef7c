/*
 * Checks DXF files against LibreCAD in two ways. OpenInLibreCAD runs a shell script over all files
 * at once and turns its "OK " and "FAIL " lines into a result. PrintWithLibreCAD has LibreCAD
 * print every file to PDF in one run, then renders each PDF with pdftoppm and measures the box
 * around its dark pixels. Both build their shell commands from ShellQuoted pieces and run them
 * through RunTool. Both return Ran false when a tool is missing, so the caller can skip.
 */
#include "platform/support/LibreCADCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/support/FileTestSupport.h"

namespace qd::test {

TLibreCADResult OpenInLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder) {
  TLibreCADResult R;
  // The script takes the output folder first and then every file, each quoted on its own.
  std::string Command =
      "bash " + ShellQuoted(std::string(QD_SOURCE_DIR) + "/tools/librecad_open.sh") + " " + ShellQuoted(OutFolder);
  for (const std::string& F : Files) Command += " " + ShellQuoted(F);
  const TToolResult Run = RunTool(Command);
  R.Output = Run.Output;
  // Exit code 77: a tool is missing.
  if (Run.Status == 77) return R;
  R.Ran = true;
  std::istringstream Lines(R.Output);
  std::string Line;
  // Counts the files the script answered for, so a run that breaks off still fails: with 3 files
  // and only "OK a" and "FAIL b" printed, Reported is 2 and the "reported 2 of 3 files" failure is
  // added.
  std::size_t Reported = 0;
  while (std::getline(Lines, Line)) {
    // rfind with position 0 only tests for the prefix, so "FAIL " lines land in Failures and are
    // also counted by the next line.
    if (Line.rfind("FAIL ", 0) == 0) R.Failures.push_back(Line);
    if (Line.rfind("FAIL ", 0) == 0 || Line.rfind("OK ", 0) == 0) ++Reported;
  }
  // A file the script gave no line for (it broke off) fails too.
  if (Reported < Files.size()) R.Failures.push_back("the script reported " + std::to_string(Reported) + " of " +
                                                    std::to_string(Files.size()) + " files");
  return R;
}

namespace {

// Page of Pdf rendered by pdftoppm in grey (PGM) at 30 dots per inch, the
// ink box measured; a PNG copy for people to look at.
void MeasurePage(const std::string& Pdf, const std::string& Png, TLibreCADPage& Page) {
  // With -singlefile pdftoppm adds the extension itself, so the grey page lands at Base + ".pgm"
  // and the PNG at Png + ".png".
  const std::string Base = Pdf + ".page";
  RunTool("pdftoppm -r 30 -gray -singlefile " + ShellQuoted(Pdf) + " " + ShellQuoted(Base));
  RunTool("pdftoppm -r 30 -png -singlefile " + ShellQuoted(Pdf) + " " + ShellQuoted(Png));
  std::ifstream In(Base + ".pgm", std::ios::binary);
  std::string Magic;
  int32_t Max = 0;
  // Reads the PGM header, which is the magic, width, height and largest value.
  In >> Magic >> Page.Width >> Page.Height >> Max;
  // Skips the single whitespace byte between the header and the binary pixels.
  In.get();
  // Only 8-bit binary grey (P5, largest value 255) is measured; anything else leaves Printed
  // false.
  if (!In || Magic != "P5" || Page.Width <= 0 || Page.Height <= 0 || Max != 255) return;
  std::vector<uint8_t> Pixels(std::size_t(Page.Width) * std::size_t(Page.Height));
  In.read(reinterpret_cast<char*>(Pixels.data()), std::streamsize(Pixels.size()));
  if (!In) return;
  std::filesystem::remove(Base + ".pgm");
  Page.Printed = true;
  // The box starts out inverted (left at Width, top at Height, right and bottom at -1), so the
  // first ink pixel's min and max set all four edges.
  Page.InkLeft = Page.Width;
  Page.InkTop = Page.Height;
  for (int32_t Y = 0; Y < Page.Height; ++Y)
    for (int32_t X = 0; X < Page.Width; ++X) {
      // Grey 224 or lighter counts as paper; only darker pixels are ink.
      if (Pixels[std::size_t(Y) * std::size_t(Page.Width) + std::size_t(X)] >= 224) continue;
      ++Page.InkPixels;
      Page.InkLeft = std::min(Page.InkLeft, X);
      Page.InkRight = std::max(Page.InkRight, X);
      Page.InkTop = std::min(Page.InkTop, Y);
      Page.InkBottom = std::max(Page.InkBottom, Y);
    }
  // An inkless page gets right < left again, so InkWidthShare gives (-1 - 0 + 1) / Width = 0.
  if (Page.InkPixels == 0) {
    Page.InkLeft = Page.InkTop = 0;
    Page.InkRight = Page.InkBottom = -1;
  }
}

}  // namespace

// Also needs timeout; if any of the three tools is not found by command -v, Ran stays false.
TLibreCADPrint PrintWithLibreCAD(const std::vector<std::string>& Files, const std::string& OutFolder) {
  TLibreCADPrint R;
  for (const char* Tool : {"librecad", "pdftoppm", "timeout"})
    if (RunTool(std::string("command -v ") + Tool).Status != 0) return R;
  R.Ran = true;
  std::filesystem::create_directories(OutFolder);
  // LibreCAD keeps its settings in the home folder: a folder of our own
  // keeps the user's settings out of the test and the test's out of them.
  const std::string Home = OutFolder + "/librecad_home";
  std::filesystem::create_directories(Home);
  // timeout caps the whole print at 600 seconds, and the offscreen Qt platform lets LibreCAD run
  // without a display.
  std::string Command = "HOME=" + ShellQuoted(Home) + " XDG_RUNTIME_DIR=" + ShellQuoted(Home) +
                        " QT_QPA_PLATFORM=offscreen timeout 600 librecad dxf2pdf -a -t " + ShellQuoted(OutFolder);
  for (const std::string& F : Files) {
    const std::string Pdf = OutFolder + "/" + std::filesystem::path(F).stem().string() + ".pdf";
    // Removes the PDF from an earlier run, so only a PDF written now can be measured.
    std::filesystem::remove(Pdf);
    Command += " " + ShellQuoted(F);
  }
  // The exit status is not used: a file counts as printed only if its PDF exists afterwards.
  R.Output = RunTool(Command).Output;
  for (const std::string& F : Files) {
    TLibreCADPage Page;
    Page.File = F;
    const std::string Stem = std::filesystem::path(F).stem().string();
    const std::string Pdf = OutFolder + "/" + Stem + ".pdf";
    if (std::filesystem::exists(Pdf)) MeasurePage(Pdf, OutFolder + "/" + Stem + "_librecad_page", Page);
    // A file without a PDF is still added (Printed false), so Pages stays one per file in the
    // order given.
    R.Pages.push_back(Page);
  }
  return R;
}

}  // namespace qd::test
