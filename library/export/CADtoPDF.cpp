/*
 * Writes a drawing as a PDF 1.4 file built in three line lists: Head holds the catalog, page tree,
 * info and each page with its content stream, Resources holds the one shared resource object, and
 * Tail holds the cross-reference table and trailer. Objects are numbered as follows: 1 is the
 * catalog, 2 the page tree, 3 the info, 2I+4 page I, 2I+5 its content and 2P+4 the resources.
 * SaveToStreamCustom writes the fixed objects and then runs the drawing pass. In that pass
 * BeginPage opens a content stream, GetPageRect inserts the MediaBox, the drawing methods append
 * operators, and EndPage closes the stream. Each content stream goes through TpdfStream, which
 * deflates 1 MiB chunks on worker threads and joins them into one zlib stream. The xref offsets
 * are computed afterwards from the line lengths.
 */
#include "export/CADtoPDF.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "foundation/qdConsts.h"
#include "platform/CodePages.h"
#include "platform/Numbers.h"

namespace qd {

QD_CLASS_INFO(TqdPDFExport, TqdSimpleExport)

namespace {

constexpr double MillimetresPerPoint = 0.3527777777777778;  // 25.4 / 72
constexpr double PointsPerMillimetre = 2.834645669291339;   // 72 / 25.4
constexpr const char* CRLF = "\r\n";

// The deflate level.  Measured on the content of a page of 1,000,000
// entities (100 MB of operators, one thread): level 9 takes 17 s for
// 18.5 MB, level 6 3.6 s for 18.6 MB, level 4 1.0 s for 19.3 MB, level 1
// 0.9 s for 23 MB.  Level 4 costs about what level 1 does and keeps the
// file within 5 % of level 9's.
constexpr int DeflateLevel = 4;

// Pending bytes are deflated once they reach this size.
constexpr std::size_t DeflateChunk = std::size_t(1) << 20;
// The deflate window: each chunk is primed with this much of what precedes it.
constexpr std::size_t DeflateWindow = std::size_t(1) << 15;

[[noreturn]] void CompressionError() { throw Exception("Compression error"); }

// Chunk as raw deflate data at DeflateLevel (window 15 bits, memory level 8,
// default strategy), primed with Dictionary.  A chunk but the last ends on
// a byte boundary with an empty stored block (a sync flush), so that the
// chunks' outputs join into one deflate stream.
std::string DeflateChunkBytes(const std::string& Chunk, const std::string& Dictionary, bool Last) {
  z_stream Z{};
  // A window of -15 gives raw deflate with no zlib header or trailer, because TpdfStream writes
  // the header and the Adler-32 itself.
  if (deflateInit2(&Z, DeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) CompressionError();
  // The guard frees the deflate state on every exit, including the throws from CompressionError.
  struct TEnd {
    z_stream* Z;
    ~TEnd() { deflateEnd(Z); }
  } EndGuard{&Z};
  // Priming a chunk with the last 32 KiB of the bytes before it lets back-references reach across
  // the chunk border, so the joined stream decodes as if it had been deflated in one go.
  if (!Dictionary.empty() &&
      deflateSetDictionary(&Z, reinterpret_cast<const Bytef*>(Dictionary.data()), uInt(Dictionary.size())) != Z_OK)
    CompressionError();
  std::string Out;
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Chunk.data()));
  Z.avail_in = uInt(Chunk.size());
  const int Flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const std::size_t Used = Out.size();
    // The room is the bound for the remaining input plus a margin for the flush marker, and at
    // least 4 KiB, so one pass usually takes the whole chunk.
    const std::size_t Room = std::max<std::size_t>(deflateBound(&Z, Z.avail_in) + 64, 1 << 12);
    Out.resize(Used + Room);
    Z.next_out = reinterpret_cast<Bytef*>(Out.data() + Used);
    Z.avail_out = uInt(Room);
    const int R = deflate(&Z, Flush);
    // Out is trimmed to the bytes deflate actually wrote.
    Out.resize(Used + (Room - Z.avail_out));
    // Z_BUF_ERROR only means no progress was possible, so the loop goes round again with fresh
    // room.
    if (R < 0 && R != Z_BUF_ERROR) CompressionError();
    // A sync flush is complete once all input is used and the output still had room; Z_FINISH is
    // complete only at Z_STREAM_END.
    if (Last ? R == Z_STREAM_END : (Z.avail_in == 0 && Z.avail_out != 0)) break;
  }
  return Out;
}

// Chunks deflated at once: one per processor, at least one.
std::size_t DeflateThreads() {
  // hardware_concurrency may return 0, and the clamp turns that into one thread; the count is
  // capped at 16.
  const unsigned N = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(N, 1, 16);
}

}  // namespace

// ---------------------------------------------------------------- TpdfStream

TpdfStream::TpdfStream() = default;

TpdfStream::~TpdfStream() { Drop(); }

void TpdfStream::Drop() noexcept {
  // A future of std::async waits for its thread when destroyed.
  InFlight.clear();
  Open = false;
}

void TpdfStream::Begin() {
  Drop();
  Pending.clear();
  Dictionary.clear();
  Compressed.clear();
  // The zlib header: deflate, 32 KiB window, no dictionary, the "fast"
  // level class of levels 2 to 5 (0x785E is a multiple of 31).
  Compressed.push_back(char(0x78));
  Compressed.push_back(char(0x5E));
  // adler32(0, nullptr, 0) gives the initial value. The checksum covers the uncompressed bytes of
  // all chunks and is appended by Finish.
  Adler = uint32_t(adler32(0, nullptr, 0));
  Size = 0;
  Open = true;
}

void TpdfStream::Append(const void* Data, std::size_t Count) {
  if (Count == 0) return;
  // Appending before Begin, or after Finish, throws.
  if (!Open) CompressionError();
  // Chunks stay near DeflateChunk bytes whatever one call brings, so that
  // zlib's 32-bit counts always hold them.
  const char* P = static_cast<const char*>(Data);
  Size += Count;
  while (Count > 0) {
    // Take fills Pending up to DeflateChunk. For example, with 1,048,000 bytes pending and 5,000
    // given, Take is 576, the full chunk is submitted, and the other 4,424 bytes start the next
    // chunk. The inner min keeps Take at least 1, so the loop always advances.
    const std::size_t Take = std::min(Count, DeflateChunk - std::min(Pending.size(), DeflateChunk - 1));
    Pending.append(P, Take);
    P += Take;
    Count -= Take;
    if (Pending.size() >= DeflateChunk) Submit(false);
  }
}

void TpdfStream::Submit(bool Last) {
  // The checksum is updated in submission order, which is stream order, before Pending is moved
  // away.
  Adler = uint32_t(adler32(Adler, reinterpret_cast<const Bytef*>(Pending.data()), uInt(Pending.size())));
  std::string Next;
  // The last 32 KiB of this chunk is copied before the move, to become the next chunk's
  // dictionary.
  const std::size_t Keep = std::min(Pending.size(), DeflateWindow);
  if (!Last) Next.assign(Pending, Pending.size() - Keep, Keep);
  // When a single chunk holds the whole stream, it is deflated on this thread.
  if (Last && InFlight.empty()) {
    // One chunk, or the last one with nothing pending: no thread needed.
    Compressed += DeflateChunkBytes(Pending, Dictionary, true);
  } else {
    // Waiting until at most N-1 tasks remain caps the running tasks at N and appends finished
    // output in chunk order.
    Collect(DeflateThreads() - 1);
    // The task owns its chunk and dictionary by move, so later Appends cannot touch them.
    InFlight.push_back(std::async(std::launch::async, [Chunk = std::move(Pending), Dict = std::move(Dictionary),
                                                       Last]() { return DeflateChunkBytes(Chunk, Dict, Last); }));
  }
  // A moved-from string has unspecified contents, so Pending is reset explicitly.
  Pending = std::string();
  Pending.reserve(Last ? 0 : DeflateChunk + (1 << 16));
  // After the last chunk Next is empty, leaving no dictionary behind.
  Dictionary = std::move(Next);
}

// Results are taken oldest first. get() rethrows an exception raised inside a task.
void TpdfStream::Collect(std::size_t Keep) {
  while (InFlight.size() > Keep) {
    std::string Part = InFlight.front().get();
    InFlight.pop_front();
    Compressed += Part;
  }
}

void TpdfStream::Finish(std::string& Out) {
  if (!Open) CompressionError();
  // On a failure the stream is closed and the other tasks are drained before the exception
  // propagates.
  try {
    Submit(true);
    Collect(0);
  } catch (...) {
    Drop();
    throw;
  }
  // The Adler-32 goes out big-endian, most significant byte first, after the final deflate block.
  for (int Shift = 24; Shift >= 0; Shift -= 8) Compressed.push_back(char((Adler >> Shift) & 0xFF));
  Open = false;
  Out.swap(Compressed);
  Out.shrink_to_fit();
  Compressed = std::string();
  Pending = std::string();
  Dictionary = std::string();
}

// ---------------------------------------------------------------- TpdfStrings

int32_t TpdfStrings::Add(std::string_view S) {
  // While a stream is open, lines go into the deflated stream with CR LF and Lines does not grow.
  if (StreamLine > 0) {
    Stream.Append(S);
    Stream.Append(CRLF, 2);
  } else {
    Lines.emplace_back(S);
    // Data flag 0 marks a text line; 1 marks the compressed bytes, which the xref scan skips.
    Data.push_back(0);
  }
  return GetCount();
}

void TpdfStrings::BeginStream() {
  const int32_t Placeholder = GetCount();
  // This empty line holds the place of the /Filter /Length entry, whose length is known only once
  // EndStream has the compressed size.
  Add("");
  Add(">>");
  Add("stream");
  StreamLine = Placeholder;
  Stream.Begin();
}

void TpdfStrings::EndStream() {
  std::string Bytes;
  Stream.Finish(Bytes);
  const int32_t Placeholder = StreamLine;
  StreamLine = 0;
  // /Length is the compressed byte count, not counting the CR LF that follows the data on output.
  Lines[std::size_t(Placeholder)] = "/Filter /FlateDecode /Length " + std::to_string(Bytes.size());
  Lines.push_back(std::move(Bytes));
  Data.push_back(1);
  Add("endstream");
  Add("endobj");
}

void TpdfStrings::Insert(int32_t Index, std::string S) {
  Lines.insert(Lines.begin() + Index, std::move(S));
  Data.insert(Data.begin() + Index, 0);
  // Inserting at or before the placeholder moves it down one line. GetPageRect inserts the
  // MediaBox while a stream is open.
  if (StreamLine > 0 && Index <= StreamLine) ++StreamLine;
}

void TpdfStrings::Clear() {
  Lines.clear();
  Data.clear();
  StreamLine = 0;
}

// ---------------------------------------------------------------- TqdPDFExport

TqdPDFExport::TqdPDFExport(TqdCADImage* Source) : TqdSimpleExport(Source) {
  // The base could not ask this class for its unit while it was being
  // constructed.
  Image->SetMillimetresPerPixel(GetUnitScale());
  LayoutMode = 3;
}

TqdPDFExport::~TqdPDFExport() = default;

// One point is 25.4/72 mm.
double TqdPDFExport::GetUnitScale() const { return MillimetresPerPoint; }

void TqdPDFExport::SetMargins(double Left, double Top, double Right, double Bottom) noexcept {
  Margins[0] = Left;
  Margins[1] = Top;
  Margins[2] = Right;
  Margins[3] = Bottom;
}

void TqdPDFExport::ApplyParams(const TqdExportParams& Params) {
  TqdSimpleExport::ApplyParams(Params);
  PageWidth = Params.PageWidth;
  PageHeight = Params.PageHeight;
  // The single margin parameter applies to all four sides.
  SetMargins(Params.Margin, Params.Margin, Params.Margin, Params.Margin);
  Unit = Params.PDFUnit;
  Title = Params.Title;
  Author = Params.Author;
  Subject = Params.Subject;
  Keywords = Params.Keywords;
  UsePlotSettings = Params.UsePlotSettings;
}

// ---------------------------------------------------------------- text pieces

std::string& TqdPDFExport::Num(double V) {
  char Buf[64];
  // Adding 0.0 turns a negative zero into zero.
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V + 0.0, std::chars_format::fixed, 2);
  if (R.ec != std::errc()) {
    // to_chars fails only when the fixed form needs more than 64 characters (magnitudes of about
    // 1e62 and above); such numbers are written as 0.00.
    Line += "0.00";
  } else {
    std::string_view S(Buf, std::size_t(R.ptr - Buf));
    // A small negative such as -0.001 rounds to "-0.00", which is written as 0.00.
    if (S == "-0.00") S = "0.00";
    Line += S;
  }
  return Line;
}

std::string& TqdPDFExport::Int(int64_t V) {
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  Line.append(Buf, R.ptr);
  return Line;
}

std::string& TqdPDFExport::Txt(std::string_view S) {
  Line += S;
  return Line;
}

void TqdPDFExport::Emit(TpdfStrings& List) {
  List.Add(Line);
  Line.clear();
}

// Builds a PDF text string. Pure ASCII becomes an escaped literal; anything else becomes UTF-16
// hex with the FEFF byte-order mark, e.g. "é" becomes <FEFF00E9>.
std::string TqdPDFExport::TextString(const std::string& Utf8) {
  bool Ascii = true;
  for (unsigned char C : Utf8)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  std::string Out;
  if (Ascii) {
    Out.reserve(Utf8.size() + 2);
    Out += '(';
    for (char C : Utf8) {
      // Backslash and parentheses are escaped so the literal's nesting holds, and CR and LF are
      // escaped so each entry stays on one line.
      if (C == '\\' || C == '(' || C == ')') {
        Out += '\\';
        Out += C;
      } else if (C == '\r') {
        Out += "\\r";
      } else if (C == '\n') {
        Out += "\\n";
      } else {
        Out += C;
      }
    }
    Out += ')';
    return Out;
  }
  static const char Hex[] = "0123456789ABCDEF";
  const std::u16string Wide = UTF8ToUTF16(Utf8);
  Out.reserve(Wide.size() * 4 + 6);
  Out += "<FEFF";
  for (char16_t C : Wide) {
    const unsigned V = unsigned(C);
    Out += Hex[(V >> 12) & 15];
    Out += Hex[(V >> 8) & 15];
    Out += Hex[(V >> 4) & 15];
    Out += Hex[V & 15];
  }
  Out += '>';
  return Out;
}

// ---------------------------------------------------------------- the file

void TqdPDFExport::SaveToStreamCustom(TStream& Stream) {
  Head.Clear();
  Resources.Clear();
  Tail.Clear();
  ImageCount = 0;
  // The page count is the number of layouts the pass will draw.
  PageCount = int32_t(ChosenLayouts().size());
  if (PageCount == 0)
    RaiseIfFmt(true, "The PDF file would have no page: no layout is chosen by layout mode %d with layout name \"%s\"",
               {int64_t(LayoutMode), LayoutName});
  const int32_t P = PageCount;

  Head.Add("%PDF-1.4");
  for (const char* S : {"1 0 obj", "<< /Type /Catalog", "/Pages 2 0 R", ">>", "endobj", "2 0 obj", "<< /Type /Pages",
                        "/Kids"})
    Head.Add(S);
  // For two pages this gives "[4 0 R 6 0 R]".
  Txt("[");
  for (int32_t I = 0; I < P; ++I) {
    if (I > 0) Txt(" ");
    Int(2 * int64_t(I) + 4);
    Txt(" 0 R");
  }
  Txt("]");
  Emit(Head);
  Txt("/Count ");
  Int(P);
  Emit(Head);
  Head.Add(">>");
  Head.Add("endobj");

  Head.Add("3 0 obj");
  Head.Add("<<");
  const std::pair<const char*, const std::string*> Info[] = {{"/Title", &Title},       {"/Author", &Author},
                                                              {"/Creator", &Creator},   {"/Producer", &Producer},
                                                              {"/Subject", &Subject},   {"/Keywords", &Keywords}};
  // An empty value is written as "()".
  for (const auto& [Key, Value] : Info) Head.Add(std::string(Key) + TextString(*Value));
  Head.Add(">>");
  Head.Add("endobj");

  // The resource object follows the last content object, e.g. object 8 after objects 4 to 7 for
  // two pages.
  Int(2 * int64_t(P) + 4);
  Txt(" 0 obj");
  Emit(Resources);
  Resources.Add("<<");
  Resources.Add("/XObject");
  Resources.Add("<<");

  {
    // The separator stays '.' for the whole drawing pass and is restored when the guard ends.
    TDecimalSeparatorGuard Dot('.');
    // The drawing pass: its page and drawing calls land in the methods below and append to Head.
    TqdSimpleExport::SaveToStreamCustom(Stream);
  }

  Resources.Add(">>");
  Resources.Add(">>");
  Resources.Add("endobj");

  // Cross-reference table: one entry per object header, by offset.
  Tail.Add("xref");
  // This placeholder receives the "0 N" subsection line once the object count is known.
  const int32_t SizeLine = Tail.GetCount();
  Tail.Add("");
  Tail.Add("0000000000 65535 f");
  std::vector<uint64_t> Offsets;
  uint64_t Offset = 0;
  for (TpdfStrings* List : {&Head, &Resources, &Tail}) {
    // Only the lines before the placeholder count in Tail, i.e. "xref", so the final Offset is
    // where "xref" starts, as startxref requires.
    const int32_t N = List == &Tail ? SizeLine - 1 : List->GetCount();
    for (int32_t I = 0; I < N; ++I) {
      const std::string& S = List->Get(I);
      // An object header is a text line ending " 0 obj". Each line adds its length plus CR LF,
      // matching the write loop below.
      if (!List->IsData(I) && S.size() > 6 && S.compare(S.size() - 6, 6, " 0 obj") == 0) Offsets.push_back(Offset);
      Offset += S.size() + 2;
    }
  }
  const uint64_t XrefOffset = Offset;
  char Entry[32];
  for (uint64_t O : Offsets) {
    // Each entry has a zero-padded 10-digit offset and generation 00000; with CR LF it is 20
    // bytes.
    std::snprintf(Entry, sizeof Entry, "%.10llu 00000 n", static_cast<unsigned long long>(O));
    Tail.Add(Entry);
  }
  // The count includes the free entry 0.
  Tail.Set(SizeLine, "0 " + std::to_string(Offsets.size() + 1));
  Tail.Add("trailer");
  Tail.Add("<< /Size " + std::to_string(Offsets.size() + 1));
  Tail.Add("/Root 1 0 R");
  Tail.Add("/Info 3 0 R");
  Tail.Add(">>");
  Tail.Add("startxref");
  Tail.Add(std::to_string(XrefOffset));

  std::string Out;
  for (TpdfStrings* List : {&Head, &Resources, &Tail}) {
    for (int32_t I = 0; I < List->GetCount(); ++I) {
      const std::string& S = List->Get(I);
      // A line longer than a chunk (compressed stream data) is written directly, after flushing
      // the buffer to keep the order.
      if (S.size() > DeflateChunk) {
        if (!Out.empty()) Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
        Out.clear();
        Stream.WriteBuffer(S.data(), int64_t(S.size()));
        Stream.WriteBuffer(CRLF, 2);
        continue;
      }
      Out += S;
      Out += CRLF;
      if (Out.size() >= DeflateChunk) {
        Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
        Out.clear();
      }
    }
  }
  // The file ends at %%EOF with no line break.
  Out += "%%EOF";
  Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
  Head.Clear();
  Resources.Clear();
  Tail.Clear();
}

// ---------------------------------------------------------------- pages

void TqdPDFExport::BeginPage(int32_t Index) {
  TqdDXFLayout* Layout = Image->GetCurrentLayout();
  CurPageWidth = PageWidth;
  CurPageHeight = PageHeight;
  // The layout's paper replaces the default size; width and height swap when PlotRotation is 1 or
  // 3.
  if (UsePlotSettings && Layout != nullptr && Layout->HasPaperSize()) {
    const TqdPlotSettingsData& D = *Layout->GetPlotSettings()->GetData();
    const bool Turned = D.PlotRotation == 1 || D.PlotRotation == 3;
    CurPageWidth = Turned ? D.PaperHeight : D.PaperWidth;
    CurPageHeight = Turned ? D.PaperWidth : D.PaperHeight;
  }
  // Page Index gets object 2*Index+4 and its content 2*Index+5, e.g. page 0 gets 4 and 5.
  Int(2 * int64_t(Index) + 4);
  Txt(" 0 obj");
  Emit(Head);
  Head.Add("<< /Type /Page");
  Head.Add("/Parent 2 0 R");
  // GetPageRect inserts the MediaBox at this line, before /Contents.
  ContentsLine = Head.GetCount();
  Txt("/Contents ");
  Int(2 * int64_t(Index) + 5);
  Txt(" 0 R");
  Emit(Head);
  Txt("/Resources ");
  Int(2 * int64_t(PageCount) + 4);
  Txt(" 0 R");
  Emit(Head);
  Head.Add(">>");
  Head.Add("endobj");
  Int(2 * int64_t(Index) + 5);
  Txt(" 0 obj");
  Emit(Head);
  Head.Add("<<");
  // A width of -1 matches no real width, so the first path of each stream writes its "w".
  LineWidth = -1;
  States.clear();
  Head.BeginStream();
  const int32_t Background = Image->GetBackgroundColor();
  // The background is painted unless it is white with a zero high byte. The rectangle is the page
  // in drawing units, e.g. 210 mm at Unit 1 is 595 units.
  if ((Background & 0xFFFFFF) != 0xFFFFFF || (uint32_t(Background) >> 24) != 0) {
    SetFillColor(Background & 0xFFFFFF);
    const TRect Page{0, 0, int32_t(Round(CurPageWidth / MillimetresPerPoint / Unit)),
                     int32_t(Round(CurPageHeight / MillimetresPerPoint / Unit))};
    FillRects(&Page, 1);
  }
}

void TqdPDFExport::EndPage(int32_t) {
  // A page ends with the graphics state it started with.
  for (; !States.empty(); States.pop_back()) Head.Add("Q");
  Head.EndStream();
}

void TqdPDFExport::GetPageRect(TRect& R) {
  const double W = CurPageWidth, H = CurPageHeight;
  Scale = PointsPerMillimetre;
  double M[4] = {Margins[0], Margins[1], Margins[2], Margins[3]};
  TFRect Box;
  if (Image->GetClippingRect() != nullptr)
    GetExtents(Box);
  else
    Image->GetDrawingBox(Box);
  // Plot settings drop the margins.
  if (Image->GetUsePlotSettings()) M[0] = M[1] = M[2] = M[3] = 0;
  const double D = Box.Bottom() - Box.Top();
  // Ratio is the width over the height of the box; a box of zero height counts as square.
  const double Ratio = D != 0 ? (Box.Right() - Box.Left()) / std::abs(D) : 1.0;
  // FitTo sets PageSize to a length in drawing units and lets the base compute R for it.
  auto FitTo = [&](double Length) {
    PageSize = int32_t(std::clamp<int64_t>(Round(Length / Unit), 0, MaxIntCoordinate));
    TqdSimpleExport::GetPageRect(R);
  };
  const double HorizontalRoom = W - std::abs(M[0] + M[2]);
  const double VerticalRoom = H - std::abs(M[1] + M[3]);
  // The test H*Ratio > W/Ratio is equivalent to Ratio² > W/H. For A4 portrait (210 x 297) and a
  // 2:1 drawing, 594 > 105, so the width is fitted first; if the resulting height exceeds the
  // page, the height is fitted instead.
  if (H * Ratio > W / Ratio) {
    FitTo(HorizontalRoom);
    if (double(R.Bottom - R.Top) * Unit * MillimetresPerPoint > H) FitTo(VerticalRoom);
  } else {
    FitTo(VerticalRoom);
    if (double(R.Right - R.Left) * Unit * MillimetresPerPoint > W) FitTo(HorizontalRoom);
  }
  if (!Image->GetUsePlotSettings()) {
    // Dx and Dy move R's centre onto the page centre, and each side is clamped to the coordinate
    // range.
    const int64_t Dx = Round(W / MillimetresPerPoint / Unit / 2) - Round((double(R.Left) + R.Right) / 2);
    const int64_t Dy = Round(H / MillimetresPerPoint / Unit / 2) - Round((double(R.Top) + R.Bottom) / 2);
    auto Shift = [](int32_t V, int64_t By) {
      return int32_t(std::clamp<int64_t>(V + By, -int64_t(MaxIntCoordinate), MaxIntCoordinate));
    };
    R = TRect{Shift(R.Left, Dx), Shift(R.Top, Dy), Shift(R.Right, Dx), Shift(R.Bottom, Dy)};
  }
  // The MediaBox is in points, e.g. 210 mm gives 595.28.
  Txt("/MediaBox [0 0 ");
  Num(W / MillimetresPerPoint);
  Txt(" ");
  Num(H / MillimetresPerPoint);
  Txt("]");
  Head.Insert(ContentsLine, Line);
  Line.clear();
  // ContentsLine moves past the inserted line so it keeps pointing at /Contents.
  ++ContentsLine;
}

// ---------------------------------------------------------------- content operators

void TqdPDFExport::Path(const TPoint* Points, int32_t Count) {
  // The width goes out only when it changes: a "w" for every path (and a
  // "0 w" after it) made a third of a large page's content.
  const double Width = GetPenWidth();
  // The width is compared exactly; any difference writes a new "w".
  if (Width != LineWidth) {
    Num(Width);
    Txt(" w");
    Emit(Head);
    LineWidth = Width;
  }
  const TPoint* Last = nullptr;
  for (int32_t I = 0; I < Count; ++I) {
    const TPoint& P = Points[I];
    // Repeated points are skipped only in paths of more than two points; a two-point path keeps
    // both.
    if (Count > 2 && Last != nullptr && Last->X == P.X && Last->Y == P.Y) continue;
    Num(P.X * Unit);
    Txt(" ");
    Num(P.Y * Unit);
    Txt(Last == nullptr ? " m" : " l");
    Emit(Head);
    Last = &P;
  }
}

void TqdPDFExport::DrawPolyline(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0 || !Head.StreamOpen()) return;
  Path(Points, Count);
  Head.Add("S");
}

void TqdPDFExport::DrawPolygon(const TPoint* Points, int32_t Count) {
  if (Points == nullptr || Count <= 0 || !Head.StreamOpen()) return;
  Path(Points, Count);
  Head.Add("f");
}

void TqdPDFExport::DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr) return;
  for (int32_t I = 0; I < Count; ++I) {
    DrawPolyline(Points, Counts[I]);
    // Negative counts advance no points, and DrawPolyline ignores them.
    Points += std::max(Counts[I], 0);
  }
}

void TqdPDFExport::DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Points == nullptr || Counts == nullptr || !Head.StreamOpen()) return;
  bool Any = false;
  // Each ring is closed with "h", and one "f*" fills all rings with the even-odd rule; empty rings
  // are skipped.
  for (int32_t I = 0; I < Count; ++I) {
    if (Counts[I] <= 0) continue;
    Path(Points, Counts[I]);
    Head.Add("h");
    Points += Counts[I];
    Any = true;
  }
  if (!Any) return;
  Head.Add("f*");
}

void TqdPDFExport::RectLines(const TRect* Rects, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) {
    const TRect& R = Rects[I];
    Num(R.Left * Unit);
    Txt(" ");
    Num(R.Top * Unit);
    Txt(" ");
    // Width and height are computed in double so large coordinates cannot overflow int32.
    Num((double(R.Right) - R.Left) * Unit);
    Txt(" ");
    Num((double(R.Bottom) - R.Top) * Unit);
    Txt(" re");
    Emit(Head);
  }
}

void TqdPDFExport::FillRects(const TRect* Rects, int32_t Count) {
  if (Rects == nullptr || Count <= 0 || !Head.StreamOpen()) return;
  RectLines(Rects, Count);
  Head.Add("f");
}

void TqdPDFExport::ClipRects(const TRect* Rects, int32_t Count) {
  if (Rects == nullptr || Count <= 0 || !Head.StreamOpen()) return;
  RectLines(Rects, Count);
  // "W n" clips to the union of the rectangles without painting them; the clip lasts until the
  // enclosing "Q".
  Head.Add("W n");
}

// "Q" brings back the colours and width of its "q": the writer's record of
// them follows, so that a colour set inside is sent again after it.
void TqdPDFExport::SaveState() {
  if (!Head.StreamOpen()) return;
  Head.Add("q");
  States.push_back({StrokeColor, FillColor, LineWidth});
}

void TqdPDFExport::RestoreState() {
  // A restore without a save writes nothing, keeping q and Q balanced.
  if (!Head.StreamOpen() || States.empty()) return;
  Head.Add("Q");
  StrokeColor = States.back().Stroke;
  FillColor = States.back().Fill;
  LineWidth = States.back().Width;
  States.pop_back();
}

void TqdPDFExport::ColorLine(int32_t Color, const char* Operator) {
  if (!Head.StreamOpen()) return;
  // Red is the low byte of $00BBGGRR.
  Num((Color & 0xFF) / 255.0);
  Txt(" ");
  Num(((Color >> 8) & 0xFF) / 255.0);
  Txt(" ");
  Num(((Color >> 16) & 0xFF) / 255.0);
  Txt(Operator);
  Emit(Head);
}

void TqdPDFExport::SetStrokeColor(int32_t Color) { ColorLine(Color, " RG"); }

void TqdPDFExport::SetFillColor(int32_t Color) { ColorLine(Color, " rg"); }

}  // namespace qd
