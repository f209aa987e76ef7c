#pragma once
// The PDF writer: a drawing as a PDF 1.4 file with one page per chosen
// layout, drawn by the simple export pipeline.
//
//   TpdfStream    the bytes of one stream object, deflated (zlib, level 4)
//                 as they arrive, so that a large page never sits in memory
//                 uncompressed.  A stream longer than one chunk (1 MiB) is
//                 deflated on several threads, chunk by chunk, each chunk
//                 primed with the 32 KiB before it; the bytes depend on the
//                 chunks only, never on the threads.
//   TpdfStrings   a list of text lines that can divert the lines of one
//                 stream object into a TpdfStream.
//   TqdPDFExport  the writer: catalog, page tree, information dictionary,
//                 pages with their content streams, the shared resources,
//                 image objects, the cross-reference table and the trailer.
//
// Object numbers: 1 catalog, 2 page tree, 3 information, 2i + 4 the page
// and 2i + 5 the content stream of page i, 2P + 4 the resources shared by
// the P pages, 2P + 5 + k the k-th image.  P is the number of layouts the
// pass draws, taken from the one list of chosen layouts.  Numbers are
// written with two decimals and "." whatever the locale.

#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "export/SimpleExport.h"

namespace qd {

class TpdfStream {
public:
  TpdfStream();
  ~TpdfStream();
  TpdfStream(const TpdfStream&) = delete;
  TpdfStream& operator=(const TpdfStream&) = delete;

  // Starts a new stream (the previous one, if any, is dropped).
  void Begin();
  void Append(const void* Data, std::size_t Count);
  void Append(std::string_view S) { Append(S.data(), S.size()); }
  // Finishes the zlib stream and moves its bytes into Out.  A zlib failure
  // raises Exception "Compression error".
  void Finish(std::string& Out);
  // Bytes appended since Begin.
  uint64_t GetSize() const noexcept { return Size; }

private:
  // Hands the pending chunk to a deflating thread (Last: the final chunk,
  // deflated here when nothing is in flight).
  void Submit(bool Last);
  // Appends the deflated chunks in order until at most Keep are in flight.
  void Collect(std::size_t Keep);
  void Drop() noexcept;
  std::string Pending;     // the chunk being filled
  std::string Dictionary;  // the last 32 KiB before Pending
  std::deque<std::future<std::string>> InFlight;
  std::string Compressed;  // zlib header and the deflated chunks so far
  uint32_t Adler = 1;      // Adler-32 of the bytes appended
  uint64_t Size = 0;
  bool Open = false;
};

class TpdfStrings {
public:
  // Without an open stream: one more line.  With one: S and CR LF are
  // appended to the stream.  Returns the line count.
  int32_t Add(std::string_view S);
  // Appends raw bytes to the open stream.
  void AddBytes(const void* Data, std::size_t Count) { Stream.Append(Data, Count); }
  // Adds a placeholder (for /Filter and /Length), ">>" and "stream", and
  // diverts the lines that follow into the stream.
  void BeginStream();
  // Compresses the stream into one data line, fills the placeholder and
  // adds "endstream" and "endobj".
  void EndStream();
  // Inserts a line before Index (the placeholder moves down with it).
  void Insert(int32_t Index, std::string S);
  void Set(int32_t Index, std::string S) { Lines[std::size_t(Index)] = std::move(S); }
  void Clear();
  bool StreamOpen() const noexcept { return StreamLine > 0; }
  int32_t GetCount() const noexcept { return int32_t(Lines.size()); }
  const std::string& Get(int32_t Index) const { return Lines[std::size_t(Index)]; }
  // True for a line of stream bytes (never an object header).
  bool IsData(int32_t Index) const { return Data[std::size_t(Index)] != 0; }

private:
  std::vector<std::string> Lines;
  std::vector<uint8_t> Data;
  int32_t StreamLine = 0;
  TpdfStream Stream;
};

class TqdPDFExport : public TqdSimpleExport {
  QD_CLASS(TqdPDFExport)
public:
  // The simple export's construction, then every layout becomes a page
  // and the copy measures in points.
  explicit TqdPDFExport(TqdCADImage* Image);
  ~TqdPDFExport() override;

  void ApplyParams(const TqdExportParams& Params) override;

  // ---- settings
  double GetUnit() const noexcept { return Unit; }
  void SetUnit(double Value) noexcept { Unit = Value; }
  double GetPageWidth() const noexcept { return PageWidth; }
  void SetPageWidth(double Value) noexcept { PageWidth = Value; }
  double GetPageHeight() const noexcept { return PageHeight; }
  void SetPageHeight(double Value) noexcept { PageHeight = Value; }
  // Left, top, right, bottom (millimetres).
  void SetMargins(double Left, double Top, double Right, double Bottom) noexcept;
  std::string Title = "Layout";
  std::string Author = "the Larkspan CAD library";
  std::string Creator = "PDF writer of the Larkspan CAD library";
  std::string Producer = "PDF writer of the Larkspan CAD library";
  std::string Subject;
  std::string Keywords;

  // ---- primitives
  void DrawPolyline(const TPoint* Points, int32_t Count) override;
  void DrawPolygon(const TPoint* Points, int32_t Count) override;
  void DrawPolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  void DrawPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  void FillRects(const TRect* Rects, int32_t Count) override;
  void ClipRects(const TRect* Rects, int32_t Count) override;
  void SaveState() override;
  void RestoreState() override;
  void SetStrokeColor(int32_t Color) override;
  void SetFillColor(int32_t Color) override;
  // An image object placed into R; nothing for images under 6 pixels a
  // side, too large metafiles and formats without samples.
  void DrawImage(const TRect& R, const TGraphic* Graphic) override;
  // An upright image goes to DrawImage; a rotated, sheared or mirrored one
  // is placed by the matrix of its corners.
  void DrawImageCorners(const TPoint& P0, const TPoint& P1, const TPoint& P2, const TPoint& P3,
                        const TGraphic* Graphic) override;

  void GetPageRect(TRect& R) override;
  double GetUnitScale() const override;
  bool IsFlipY() const override { return true; }
  void BeginPage(int32_t Index) override;
  void EndPage(int32_t Index) override;

  // A PDF text string: ASCII as a literal with "\", "(" and ")" escaped
  // (and CR, LF as \r, \n); anything else as UTF-16BE hex with the
  // byte-order mark.
  static std::string TextString(const std::string& Utf8);

protected:
  void SaveToStreamCustom(TStream& Stream) override;

private:
  // Writes the placement and the image object of samples already checked.
  void WriteImage(const TDib& Dib, const double Matrix[6]);
  // The width when it differs from the last one written, then the points
  // ("m", "l"; a repeated point of a path of more than two is left out).
  void Path(const TPoint* Points, int32_t Count);
  // One "re" line per rectangle; one colour line with Operator.
  void RectLines(const TRect* Rects, int32_t Count);
  void ColorLine(int32_t Color, const char* Operator);
  // Line pieces: a number with two decimals, an integer, text.
  std::string& Num(double V);
  std::string& Int(int64_t V);
  std::string& Txt(std::string_view S);
  void Emit(TpdfStrings& List);

  TpdfStrings Head;
  TpdfStrings Resources;
  TpdfStrings Tail;
  int32_t ImageCount = 0;
  int32_t PageCount = 0;
  double Unit = 0.025;
  double CurPageWidth = 210.0;
  double CurPageHeight = 297.0;
  double PageWidth = 210.0;
  double PageHeight = 297.0;
  double Margins[4] = {5.0, 5.0, 5.0, 5.0};
  double LineWidth = -1.0;
  // The index of the current page object's /Contents line in Head.
  int32_t ContentsLine = 0;
  std::string Line;  // the line being built (kept to avoid churn)
  // What each open "q" saved of the writer's colours and width.
  struct TSavedState {
    int32_t Stroke, Fill;
    double Width;
  };
  std::vector<TSavedState> States;
};

}  // namespace qd
