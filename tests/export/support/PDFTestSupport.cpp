/*
 * Checks the PDF exporter's output with external programs and with a direct reading of the
 * cross-reference table. SavePDF collects the exporter's bytes, and PDFProblems writes them to a
 * path and returns one line per failing check, or an empty string when all pass. PDFInfo, QdfText
 * and PageContents read pdfinfo and qpdf output. RenderPage rasterises a page with pdftoppm into a
 * TRendered whose pixels At, IsReddish, IsBluish and CountPixels inspect. MissingPDFTools lets a
 * test learn first which programs are absent.
 */
#include "PDFTestSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "DXFTestSupport.h"
#include "platform/Streams.h"

namespace qd::test {

std::string MissingPDFTools() {
  std::string Missing;
  for (const char* Tool : {"qpdf", "gs", "mutool", "pdftoppm", "pdfinfo", "pdfimages"})
    if (RunTool(std::string("command -v ") + Tool).Status != 0) Missing += std::string(Missing.empty() ? "" : ", ") + Tool;
  return Missing;
}

TqdDXFLayout* AddLayout(TqdCADImage& Image, const std::string& Name) {
  auto Layout = std::make_unique<TqdDXFLayout>();
  Layout->SetName(Name);
  TqdDXFLayout* Raw = Layout.get();
  Image.GetConverter()->Loads(Raw);
  Image.GetConverter()->AppendLayout(Layout.release());
  return Raw;
}

std::string SavePDF(TqdLarkspan& Exporter) {
  TMemoryStream Stream;
  Exporter.SaveToStream(Stream);
  const auto& Data = Stream.Bytes();
  return std::string(reinterpret_cast<const char*>(Data.data()), Data.size());
}

std::string XrefProblems(const std::string& Bytes) {
  std::ostringstream Out;
  // "%%EOF" must be the last five bytes, so a line break after it is reported.
  if (Bytes.size() < 5 || Bytes.compare(Bytes.size() - 5, 5, "%%EOF") != 0) Out << "no %%EOF at the end; ";
  // rfind takes the last startxref. Start + 11 skips its nine letters and CR LF, and stoull reads
  // the offset up to the next non-digit, throwing when there is none.
  const std::size_t Start = Bytes.rfind("startxref\r\n");
  if (Start == std::string::npos) return Out.str() + "no startxref";
  const uint64_t Xref = std::stoull(Bytes.substr(Start + 11));
  // std::string::compare throws std::out_of_range if Xref lies past the end of Bytes.
  if (Bytes.compare(Xref, 6, "xref\r\n") != 0) return Out.str() + "startxref does not point at xref";
  std::size_t Pos = Xref + 6;
  const std::size_t LineEnd = Bytes.find("\r\n", Pos);
  std::istringstream Sub(Bytes.substr(Pos, LineEnd - Pos));
  int64_t First = -1, Count = -1;
  Sub >> First >> Count;
  if (First != 0 || Count <= 0) return Out.str() + "bad subsection line";
  Pos = LineEnd + 2;
  // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, a
  // type letter and CR LF at bytes 18 and 19.
  for (int64_t I = 0; I < Count; ++I, Pos += 20) {
    const std::string Entry = Bytes.substr(Pos, 20);
    if (Entry.size() != 20 || Entry.compare(18, 2, "\r\n") != 0) {
      Out << "entry " << I << " is not 20 bytes with CR LF; ";
      continue;
    }
    if (I == 0) {
      if (Entry != "0000000000 65535 f\r\n") Out << "entry 0 is not the free head; ";
      continue;
    }
    const uint64_t Offset = std::stoull(Entry.substr(0, 10));
    // For example, entry 3 with offset 1234 needs "3 0 obj\r\n" at byte 1234 and a '\n' at byte
    // 1233.
    const std::string Header = std::to_string(I) + " 0 obj\r\n";
    if (Bytes.compare(Offset, Header.size(), Header) != 0 || (Offset > 0 && Bytes[Offset - 1] != '\n'))
      Out << "entry " << I << " does not point at its object; ";
  }
  // /Size is looked for after the table, in the trailer, and must equal the entry count.
  const std::size_t SizePos = Bytes.find("/Size ", Pos);
  if (SizePos == std::string::npos || std::stoll(Bytes.substr(SizePos + 6)) != Count) Out << "/Size differs from the entries; ";
  return Out.str();
}

std::string PDFProblems(const std::string& Path, const std::string& Bytes) {
  WriteFile(Path, Bytes);
  std::ostringstream Out;
  if (std::string X = XrefProblems(Bytes); !X.empty()) Out << "xref: " << X << "\n";
  const TToolResult Q = RunTool("qpdf --check '" + Path + "'");
  // qpdf must print its clean-file message and no WARNING, even when it exits with status 0.
  if (Q.Status != 0 || Q.Output.find("No syntax or stream encoding errors found") == std::string::npos ||
      Q.Output.find("WARNING") != std::string::npos)
    Out << "qpdf --check (" << Q.Status << "): " << Q.Output << "\n";
  const TToolResult G = RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + Path + "'");
  if (G.Status != 0 || !G.Output.empty()) Out << "gs (" << G.Status << "): " << G.Output << "\n";
  // The PNG files are deleted only when drawing succeeds, because of &&. The pattern matches
  // Path.mu1.png, Path.mu2.png and so on.
  const TToolResult M = RunTool("mutool draw -q -r 36 -o '" + Path + ".mu%d.png' '" + Path + "' && rm -f '" + Path + ".mu'*.png");
  // A MuPDF built without colour management says so on every run; that is
  // about the program, not the file.
  std::string MuOutput = M.Output;
  for (const std::string Note : {"warning: ICC support is not available\n"})
    for (std::size_t At; (At = MuOutput.find(Note)) != std::string::npos;) MuOutput.erase(At, Note.size());
  if (M.Status != 0 || !MuOutput.empty()) Out << "mutool draw (" << M.Status << "): " << MuOutput << "\n";
  const TToolResult T = RunTool("pdftoppm -r 36 -png '" + Path + "' '" + Path + ".pp' && rm -f '" + Path + ".pp'*.png");
  if (T.Status != 0 || !T.Output.empty()) Out << "pdftoppm (" << T.Status << "): " << T.Output << "\n";
  return Out.str();
}

std::map<std::string, std::string> PDFInfo(const std::string& Path) {
  std::map<std::string, std::string> Fields;
  std::istringstream In(RunTool("pdfinfo '" + Path + "'").Output);
  std::string Line;
  // Splits at the first colon and drops the spaces after it, so "Pages:   3" gives Fields["Pages"]
  // = "3". A value that has a colon of its own keeps it.
  while (std::getline(In, Line)) {
    const std::size_t Colon = Line.find(':');
    if (Colon == std::string::npos) continue;
    std::size_t V = Colon + 1;
    while (V < Line.size() && Line[V] == ' ') ++V;
    Fields[Line.substr(0, Colon)] = Line.substr(V);
  }
  return Fields;
}

std::string QdfText(const std::string& Path) {
  const std::string Out = Path + ".qdf";
  // The QDF copy is written next to Path, read in full and removed. If qpdf fails, the text is
  // empty.
  RunTool("qpdf --qdf --object-streams=disable '" + Path + "' '" + Out + "'");
  std::ifstream In(Out, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  std::remove(Out.c_str());
  return S.str();
}

std::vector<std::vector<std::string>> PageContents(const std::string& Path) {
  // qpdf --qdf marks each page's contents with "%% Contents for page N".
  const std::string Text = QdfText(Path);
  std::vector<std::vector<std::string>> Pages;
  std::size_t Pos = 0;
  while ((Pos = Text.find("%% Contents for page ", Pos)) != std::string::npos) {
    const std::size_t Begin = Text.find("stream\n", Pos);
    const std::size_t End = Text.find("endstream", Begin);
    if (Begin == std::string::npos || End == std::string::npos) break;
    std::vector<std::string> Lines;
    // Begin + 7 skips "stream\n". CRs are stripped and blank lines dropped, and the next search
    // starts at this page's endstream.
    std::istringstream In(Text.substr(Begin + 7, End - Begin - 7));
    std::string L;
    while (std::getline(In, L)) {
      if (!L.empty() && L.back() == '\r') L.pop_back();
      if (!L.empty()) Lines.push_back(L);
    }
    Pages.push_back(std::move(Lines));
    Pos = End;
  }
  return Pages;
}

uint32_t TRendered::At(int32_t X, int32_t Y) const {
  // Rows are packed three bytes per pixel with no bounds check; for Width 100, (2, 1) reads bytes
  // 306 to 308.
  const std::size_t I = (std::size_t(Y) * std::size_t(Width) + std::size_t(X)) * 3;
  return (uint32_t(Rgb[I]) << 16) | (uint32_t(Rgb[I + 1]) << 8) | Rgb[I + 2];
}

bool IsReddish(uint32_t Rgb) {
  // Red must beat both green and blue by more than 60, so 0xC83232 (200, 50, 50) counts.
  const int R = int(Rgb >> 16), G = int((Rgb >> 8) & 0xFF), B = int(Rgb & 0xFF);
  return R > G + 60 && R > B + 60;
}
bool IsBluish(uint32_t Rgb) {
  const int R = int(Rgb >> 16), G = int((Rgb >> 8) & 0xFF), B = int(Rgb & 0xFF);
  return B > R + 60 && B > G + 60;
}

int64_t CountPixels(const TRendered& R, bool (*Is)(uint32_t)) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < R.Height; ++Y)
    for (int32_t X = 0; X < R.Width; ++X)
      if (Is(R.At(X, Y))) ++N;
  return N;
}

TRendered RenderPage(const std::string& Path, int32_t Page, int32_t Dpi, const std::string& PngCopy) {
  TRendered R;
  const std::string Base = Path + ".render";
  const std::string P = std::to_string(Page);
  // -singlefile names the output Base.ppm with no page suffix. PngCopy, when given, gets a second
  // rendering as PNG.
  RunTool("pdftoppm -r " + std::to_string(Dpi) + " -f " + P + " -l " + P + " -singlefile '" + Path + "' '" + Base + "'");
  if (!PngCopy.empty())
    RunTool("pdftoppm -r " + std::to_string(Dpi) + " -f " + P + " -l " + P + " -singlefile -png '" + Path + "' '" +
            PngCopy + "'");
  std::ifstream In(Base + ".ppm", std::ios::binary);
  std::string Magic;
  int32_t Max = 0;
  // Reads the P6 header of magic, width, height and maximum, and In.get() consumes the single
  // whitespace before the binary samples. A missing file leaves Magic empty, so an empty TRendered
  // is returned.
  In >> Magic >> R.Width >> R.Height >> Max;
  In.get();
  if (Magic != "P6" || R.Width <= 0 || R.Height <= 0) return TRendered{};
  R.Rgb.resize(std::size_t(R.Width) * std::size_t(R.Height) * 3);
  In.read(reinterpret_cast<char*>(R.Rgb.data()), std::streamsize(R.Rgb.size()));
  std::remove((Base + ".ppm").c_str());
  return R;
}

}  // namespace qd::test
