/*
 * Runs the outside checkers for SVG and HP-GL/2 output and reads the results back as pixels or
 * counts. SVG files go through xmllint and rsvg-convert. The PNGs they produce are read into a
 * TDib, where the colour tests feed CountPixels and InkBox. THPGLReader walks an HP-GL/2 file with
 * a single cursor Pos: first the PJL head, then the body, stepping into Pcl for each raster block,
 * and it records per-page counts and framing problems in one THPGLFile. HPGLFills reads the same
 * bytes more loosely, command by command, to get the filled rings, while HPGLProblems renders each
 * page with hp2xx.
 */
#include "PlotFileTestSupport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "DXFTestSupport.h"
#include "PDFTestSupport.h"
#include "platform/Png.h"

namespace qd::test {

// ---------------------------------------------------------------- SVG

std::string MissingSVGTools() {
  std::string Missing;
  // "command -v" exits non-zero for a name it cannot find, and a comma goes only between names, so
  // with both absent the result is "xmllint, rsvg-convert".
  for (const char* Tool : {"xmllint", "rsvg-convert"})
    if (RunTool(std::string("command -v ") + Tool).Status != 0) Missing += std::string(Missing.empty() ? "" : ", ") + Tool;
  return Missing;
}

std::string SVGProblems(const std::string& Path, const std::string& Bytes, const std::string& Png, int32_t Width) {
  WriteFile(Path, Bytes);
  std::string Problems;
  const TToolResult Lint = RunTool("xmllint --noout --nonet '" + Path + "'");
  // Output with a zero status still counts as a problem, since with --noout a valid file prints
  // nothing.
  if (Lint.Status != 0 || !Lint.Output.empty()) Problems += "xmllint: " + Lint.Output + "; ";
  const TToolResult Render =
      RunTool("rsvg-convert -w " + std::to_string(Width) + " -o '" + Png + "' '" + Path + "'");
  if (Render.Status != 0 || !Render.Output.empty()) Problems += "rsvg-convert: " + Render.Output + "; ";
  return Problems;
}

TDib ReadPngFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // An absent or empty file and an undecodable one both give an empty TDib, so callers test
  // GetWidth() == 0, as HPGLProblems does.
  if (Bytes.empty()) return TDib();
  try {
    return DecodePng(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  } catch (const std::exception&) {
    return TDib();
  }
}

namespace {
// Shift 16 gives red, 8 green and 0 blue; for example, 0xFFC03020 with Shift 16 gives 0xC0.
int32_t Channel(uint32_t ARGB, int Shift) { return int32_t((ARGB >> Shift) & 0xFF); }
}  // namespace

// Alpha below 0x20 counts as white whatever the colour, so 0x10000000 is white; otherwise every
// channel must be above 0xE0.
bool IsWhite(uint32_t ARGB) {
  // A transparent pixel shows the white page.
  return (ARGB >> 24) < 0x20 || (Channel(ARGB, 16) > 0xE0 && Channel(ARGB, 8) > 0xE0 && Channel(ARGB, 0) > 0xE0);
}
// These need alpha above 0x80, the named channel above 0xB0 and the other two below 0x60:
// 0xFFFF4040 is red, but 0xFFFF8080 is none of the colours.
bool IsRed(uint32_t ARGB) {
  return (ARGB >> 24) > 0x80 && Channel(ARGB, 16) > 0xB0 && Channel(ARGB, 8) < 0x60 && Channel(ARGB, 0) < 0x60;
}
bool IsGreen(uint32_t ARGB) {
  return (ARGB >> 24) > 0x80 && Channel(ARGB, 16) < 0x60 && Channel(ARGB, 8) > 0xB0 && Channel(ARGB, 0) < 0x60;
}
bool IsBlue(uint32_t ARGB) {
  return (ARGB >> 24) > 0x80 && Channel(ARGB, 16) < 0x60 && Channel(ARGB, 8) < 0x60 && Channel(ARGB, 0) > 0xB0;
}

int64_t CountPixels(const TDib& Dib, bool (*Is)(uint32_t)) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y)
    for (int32_t X = 0; X < Dib.GetWidth(); ++X) N += Is(Dib.GetPixel(X, Y)) ? 1 : 0;
  return N;
}

TPixelBox InkBox(const TDib& Dib) {
  // The box starts inverted (Left at the width, Right at -1), so a picture with no ink keeps Right
  // < Left.
  TPixelBox B{Dib.GetWidth(), Dib.GetHeight(), -1, -1};
  for (int32_t Y = 0; Y < Dib.GetHeight(); ++Y)
    for (int32_t X = 0; X < Dib.GetWidth(); ++X) {
      if (IsWhite(Dib.GetPixel(X, Y))) continue;
      B.Left = std::min(B.Left, X);
      B.Top = std::min(B.Top, Y);
      B.Right = std::max(B.Right, X);
      B.Bottom = std::max(B.Bottom, Y);
    }
  return B;
}

// ---------------------------------------------------------------- HP-GL/2

namespace {

constexpr char ESC = '\x1B';

// Holds a reference to Bytes, so the string must outlive the reader; Pos only moves forward, and
// every Problem records the Pos where it was found.
class THPGLReader {
public:
  explicit THPGLReader(const std::string& ABytes) : Bytes(ABytes) {}

  THPGLFile Read() {
    Head();
    // The body is read only after a sound head, so a bad head yields a file with no pages.
    if (F.Problems.empty()) Body();
    return F;
  }

private:
  void Problem(const std::string& S) {
    // Appending stops once Problems reaches 2000 characters, so a badly broken file does not pile
    // up thousands of entries.
    if (F.Problems.size() < 2000) F.Problems += S + " at " + std::to_string(Pos) + "; ";
  }
  bool Take(const std::string& S) {
    // Take advances Pos only on an exact match and leaves it unchanged otherwise.
    if (Bytes.compare(Pos, S.size(), S) != 0) return false;
    Pos += S.size();
    return true;
  }

  // The PJL job head and the switch to HP-GL/2.
  void Head() {
    if (!Take(std::string(1, ESC) + "%-12345X")) return Problem("no universal exit at the start");
    const char* Lines[] = {"@PJL SET RESOLUTION = 300\r\n", "@PJL SET ORIENTATION = LANDSCAPE\r\n",
                           "@PJL ENTER LANGUAGE = HPGL2\r\n"};
    for (const char* L : Lines)
      if (!Take(L)) return Problem(std::string("expected ") + L);
    if (!Take(std::string(1, ESC) + "%1B\r\n")) return Problem("no switch to HP-GL/2");
  }

  // Reads an optional sign and then digits: "+12;" gives 12 with Pos left on ';'. A lone sign or
  // no digit gives Ok false, though the sign is still consumed.
  int64_t Number(bool& Ok) {
    const std::size_t Start = Pos;
    if (Pos < Bytes.size() && (Bytes[Pos] == '-' || Bytes[Pos] == '+')) ++Pos;
    while (Pos < Bytes.size() && std::isdigit(static_cast<unsigned char>(Bytes[Pos]))) ++Pos;
    Ok = Pos > Start && std::isdigit(static_cast<unsigned char>(Bytes[Pos - 1]));
    if (!Ok) return 0;
    // (from_chars reads the digits only; strtoll under the sanitizers
    // measures the rest of the file at every number.)
    const std::size_t From = Start + (Bytes[Start] == '+' ? 1 : 0);
    int64_t V = 0;
    Ok = std::from_chars(Bytes.data() + From, Bytes.data() + Pos, V).ec == std::errc();
    return V;
  }

  // Needs at least one page, and Body adds the first one before reading any command.
  THPGLPage& Page() { return F.Pages.back(); }

  void Point(int64_t X, int64_t Y) {
    THPGLPage& P = Page();
    P.MinX = std::min(P.MinX, X);
    P.MaxX = std::max(P.MaxX, X);
    P.MinY = std::min(P.MinY, Y);
    P.MaxY = std::max(P.MaxY, Y);
    ++P.Points;
  }

  void Body() {
    // The page count ends up as the number of PG commands plus one.
    F.Pages.emplace_back();
    bool Ended = false, LastWasPG = false, AfterRaster = false;
    int64_t InPolygon = -1;  // the points of the open polygon buffer, -1 when none is open
    while (Pos < Bytes.size() && !Ended) {
      const char C = Bytes[Pos];
      if (C == '\r' || C == '\n') {
        ++Pos;
        continue;
      }
      if (C == ESC) {
        if (Take(std::string(1, ESC) + "%-12345X")) {
          Ended = true;
          if (!Take("\r\n")) Problem("no CR LF after the job end");
          if (Pos != Bytes.size()) Problem("bytes after the job end");
          if (LastWasPG) Problem("\"PG;\" after the last page");
          if (InPolygon >= 0) Problem("polygon mode not left");
          break;
        }
        // Inside HP-GL/2 an escape is either the job end above or ESC%1A, which enters PCL until
        // ESC%1B.
        if (!Take(std::string(1, ESC) + "%1A")) return Problem("unknown escape in HP-GL/2");
        if (!Pcl()) return;
        AfterRaster = true;
        continue;
      }
      // A command is two upper-case letters, followed by numbers separated by optional commas up
      // to ';'.
      if (!std::isupper(static_cast<unsigned char>(C)) || Pos + 1 >= Bytes.size() ||
          !std::isupper(static_cast<unsigned char>(Bytes[Pos + 1])))
        return Problem("no command");
      const std::string Name = Bytes.substr(Pos, 2);
      Pos += 2;
      std::vector<int64_t> Args;
      while (Pos < Bytes.size() && Bytes[Pos] != ';') {
        bool Ok = false;
        Args.push_back(Number(Ok));
        if (!Ok) return Problem("bad parameter of " + Name);
        if (Pos < Bytes.size() && Bytes[Pos] == ',') ++Pos;
      }
      if (!Take(";")) return Problem("no ';' after " + Name);
      // Only a PG immediately before the job end is flagged, because it would leave an empty
      // trailing page.
      LastWasPG = Name == "PG";
      if (Name == "PG") {
        if (InPolygon >= 0) Problem("PG in polygon mode");
        F.Pages.emplace_back();
        AfterRaster = false;
      } else if (Name == "PU" || Name == "PD" || Name == "PA" || Name == "RA") {
        // Coordinates come in X,Y pairs, and each pair widens the page box; only PU and PD points
        // count toward the open polygon buffer.
        if (Args.size() % 2 != 0) return Problem("odd coordinates of " + Name);
        for (std::size_t I = 0; I < Args.size(); I += 2) {
          Point(Args[I], Args[I + 1]);
          if (InPolygon >= 0 && (Name == "PU" || Name == "PD")) ++InPolygon;
          if (Name == "PD") {
            ++Page().Strokes;
            if (AfterRaster) ++Page().StrokesAfterRaster;
          }
        }
        if (Name == "RA") ++Page().Rectangles;
      } else if (Name == "PM") {
        // A PM without an argument acts as PM0. PM1 is accepted only inside an open buffer, and
        // PM2 closes the buffer and records its point count.
        const int64_t Mode = Args.empty() ? 0 : Args[0];
        if (Mode == 0) {
          if (InPolygon >= 0) Problem("PM0 in polygon mode");
          InPolygon = 0;
        } else if (Mode == 2) {
          if (InPolygon < 0) Problem("PM2 outside polygon mode");
          // When PM2 arrives with no open buffer, InPolygon is -1, so 0 is recorded instead.
          Page().PolygonPoints.push_back(std::max<int64_t>(InPolygon, 0));
          InPolygon = -1;
        } else if (Mode != 1 || InPolygon < 0) {
          Problem("PM" + std::to_string(Mode) + " outside polygon mode");
        }
      } else if (Name == "FP") {
        ++Page().Polygons;
      } else if (Name == "PC") {
        if (Args.size() != 4 || Args[0] != 1) return Problem("PC not of pen 1 with three values");
        for (int I = 1; I < 4; ++I)
          if (Args[std::size_t(I)] < 0 || Args[std::size_t(I)] > 255) return Problem("PC value out of range");
        // Packs pen 1's colour, so PC1,255,128,0 gives 0xFF8000; any command not handled above is
        // skipped.
        F.PenColors.push_back(uint32_t(Args[1] << 16 | Args[2] << 8 | Args[3]));
      }
    }
    if (!Ended) Problem("no job end");
  }

  // PCL from ESC%1A to ESC%1B: raster escapes with their data.
  bool Pcl() {
    THPGLRaster R;
    bool Open = false;
    while (Pos < Bytes.size()) {
      // The comma operator records the problem and still returns false.
      if (Bytes[Pos] != ESC) return Problem("text in PCL"), false;
      ++Pos;
      if (Take("%1B")) return true;
      // Fewer than two bytes after ESC ends the loop, and that is reported as no return to
      // HP-GL/2.
      if (Pos + 1 >= Bytes.size()) break;
      const char Parameterized = Bytes[Pos++];
      const char Group = Bytes[Pos++];
      if (Parameterized < 0x21 || Parameterized > 0x2F || Group < 0x60 || Group > 0x7E)
        return Problem("bad PCL escape"), false;
      // Value and parameter pairs; a lower-case parameter continues.
      for (;;) {
        bool Ok = false;
        const int64_t Value = Number(Ok);
        if (Pos >= Bytes.size()) return Problem("PCL escape cut"), false;
        const char P = Bytes[Pos++];
        const char Upper = char(std::toupper(static_cast<unsigned char>(P)));
        const std::string Key = std::string(1, Parameterized) + Group + Upper;
        if (Upper == 'W') {
          // A W parameter is followed by Value bytes of data, which must fit in what is left of
          // the file; each ESC*b#W row should carry 4 bytes per pixel of the ESC*r#S width.
          if (!Ok || Value < 0 || Pos + std::size_t(Value) > Bytes.size()) return Problem("bad data length"), false;
          if (Key == "*bW") {
            ++R.Rows;
            if (Value != 4 * int64_t(R.Width)) ++R.BadRows;
          }
          Pos += std::size_t(Value);
        } else if (Key == "*rS") {
          R.Width = int32_t(Value);
        } else if (Key == "*rT") {
          R.Height = int32_t(Value);
        } else if (Key == "*rA") {
          Open = true;
        } else if (Key == "*rC") {
          if (!Open) Problem("raster end without start");
          Page().Rasters.push_back(R);
          R = THPGLRaster{};
          Open = false;
        }
        if (!std::islower(static_cast<unsigned char>(P))) break;
      }
    }
    Problem("no return to HP-GL/2");
    return false;
  }

  const std::string& Bytes;
  std::size_t Pos = 0;
  THPGLFile F;
};

}  // namespace

// The temporary reader lives until Read returns, and its THPGLFile is returned by value.
THPGLFile ReadHPGL(const std::string& Bytes) { return THPGLReader(Bytes).Read(); }

TRings RingsOf(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  TRings Rings;
  for (int32_t I = 0; I < Count; ++I) {
    // Each ring takes the next Counts[I] points: Counts {4, 3} gives points 0 to 3 and then 4 to
    // 6.
    const int32_t N = std::max(Counts[I], 0);
    Rings.emplace_back(Points, Points + N);
    Points += N;
  }
  return Rings;
}

std::vector<TRings> HPGLFills(const std::string& Bytes, std::string* Problems) {
  std::vector<TRings> Out;
  TRings Polygon;
  bool InPolygon = false, White = false;
  TPoint Pen{};
  std::size_t Pos = 0;
  while (Pos < Bytes.size()) {
    // Splits only at ';', CR and LF and does not step over PCL blocks, so this reading suits the
    // plain commands.
    std::size_t End = Bytes.find_first_of(";\r\n", Pos);
    if (End == std::string::npos) End = Bytes.size();
    const std::string C = Bytes.substr(Pos, End - Pos);
    Pos = End + 1;
    if (C.size() < 2) continue;
    const std::string Name = C.substr(0, 2);
    // The command's numbers (separated by anything but digits and '-').
    std::vector<int64_t> V;
    // Any byte that does not start a number is skipped, so "PC1,255,255,255" gives four numbers;
    // '+' is skipped as well.
    for (const char* P = C.data() + 2; P < C.data() + C.size();) {
      int64_t N = 0;
      const auto R = std::from_chars(P, C.data() + C.size(), N);
      if (R.ec == std::errc()) {
        V.push_back(N);
        P = R.ptr;
      } else {
        ++P;
      }
    }
    if (Name == "PC" && V.size() == 4) {
      White = V[1] == 255 && V[2] == 255 && V[3] == 255;
    } else if ((Name == "PU" || Name == "PD") && V.size() == 2) {
      Pen = TPoint{int32_t(V[0]), int32_t(V[1])};
      if (!InPolygon) continue;
      // Each PU starts a new ring, and so does a PD when no ring is open yet.
      if (Name == "PU" || Polygon.empty()) Polygon.emplace_back();
      Polygon.back().push_back(Pen);
    } else if (Name == "PM") {
      // Only PM0 clears the buffer. PM2 leaves it intact for the FP that follows, and PM1 changes
      // nothing here.
      if (V.size() == 1 && V[0] == 0) {
        InPolygon = true;
        Polygon.clear();
      } else if (V.size() == 1 && V[0] == 2) {
        InPolygon = false;
      }
    } else if (Name == "FP") {
      // In HP-GL/2, FP0 or FP without an argument is the odd-even rule, so any other value is
      // reported.
      if (!V.empty() && V[0] != 0 && Problems != nullptr) *Problems += "FP" + std::to_string(V[0]) + " not even-odd; ";
      // A white fill is dropped, but its buffer is still cleared.
      if (!White) Out.push_back(Polygon);
      Polygon.clear();
    } else if (Name == "RA" && V.size() == 2 && !White) {
      // RA fills from the pen to (x, y): with the pen at (10, 20), RA30,40 gives (10,20), (30,20),
      // (30,40), (10,40).
      Out.push_back({{Pen, {int32_t(V[0]), Pen.Y}, {int32_t(V[0]), int32_t(V[1])}, {Pen.X, int32_t(V[1])}}});
    }
  }
  return Out;
}

std::string HPGLProblems(const std::string& Path, const std::string& Bytes, int32_t Pages,
                         const std::string& PngStem) {
  WriteFile(Path, Bytes);
  std::string Problems;
  // Captures the count that hp2xx prints after "Unexpected event(s):".
  const std::regex Unexpected(R"(Unexpected event\(s\):\s*(\d+))");
  for (int32_t N = 1; N <= Pages; ++N) {
    const std::string Page = std::to_string(N);
    const std::string Png = PngStem + "-" + Page + ".png";
    const TToolResult R = RunTool("hp2xx -m png -P " + Page + ":" + Page + " -f '" + Png + "' '" + Path + "'");
    if (R.Status != 0) Problems += "hp2xx page " + Page + " failed: " + R.Output + "; ";
    // hp2xx reports the events of each page it reads.
    int32_t Counts = 0;
    for (auto It = std::sregex_iterator(R.Output.begin(), R.Output.end(), Unexpected); It != std::sregex_iterator();
         ++It, ++Counts)
      if ((*It)[1] != "0") Problems += "hp2xx page " + Page + ": " + (*It)[1].str() + " unexpected events; ";
    // A run that prints no event count is treated as a failure too, not as a clean page.
    if (Counts == 0) Problems += "hp2xx page " + Page + " gave no event count; ";
    // A later page goes to <name>.<page - 1>.png.
    if (N > 1) {
      // Page 3 of stem "out" comes out as "out-3.2.png" and is renamed to "out-3.png"; if the
      // rename fails, the PNG check below still catches the missing file.
      const std::string Numbered = PngStem + "-" + Page + "." + std::to_string(N - 1) + ".png";
      std::rename(Numbered.c_str(), Png.c_str());
    }
    if (ReadPngFile(Png).GetWidth() == 0) Problems += "no PNG of page " + Page + "; ";
  }
  return Problems;
}

}  // namespace qd::test
